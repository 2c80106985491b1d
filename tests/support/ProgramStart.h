#pragma once
// Starting the program's main form in a GUI test: the whole composition with
// a scripted user prompt, the program folder of the build (or a fixture
// folder) and the user's data and settings folders below a test folder; and
// pumping Qt's events until something observable happens.
#include "devices/gui/CmdStart.h"
#include "kernel/gui/TIP4Edit.h"
#include "kernel/UserPrompt.h"
#include "platform/FileNames.h"
#include "shell/StartHooks.h"
#include "shell/app/Composition.h"
#include "shell/gui/Main.h"
#include "tests/support/EventWait.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/Patience.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <chrono>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vo::test {

// Processes events until Pred holds; false after Ms milliseconds.
inline bool WaitFor(const std::function<bool()>& Pred, int Ms = static_cast<int>(vo::test::HangLimit.count())) {
    return ProcessEventsUntil(Pred, std::chrono::milliseconds(Ms));
}

// Fills the login dialog for a serial login once it shows and presses OK
// (the dialog is made when the first login asks for it).
inline void AnswerLoginDialog(const char* Port, const char* User, const char* Password) {
    // Polls for the dialog, then answers it; while it stays open (a refusal
    // the prompt answered, say the port still held by a drive that is being
    // logged out) it is answered again. Ends once the dialog has closed, or
    // after the hang limit without one.
    auto* timer = new QTimer;
    timer->setInterval(20);
    const auto since = std::chrono::steady_clock::now();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [=] {
        TDeviceLoginDialog* d = DeviceLoginDialog();
        if (!d || !d->isVisible()) {
            if (*answered || std::chrono::steady_clock::now() - since > vo::test::HangLimit) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        *answered = true;
        d->RS232Radio->click();
        // The dialog lists the ports that open when it shows; one not listed
        // then never comes while it stays open: it is cancelled, so that the
        // login fails instead of being refused again and again.
        const int port = d->CbRSPort->findText(Port);
        if (port < 0) {
            std::fprintf(stderr, "AnswerLoginDialog: %s is not listed, the login is cancelled\n", Port);
            d->reject();
            return;
        }
        d->CbRSPort->setCurrentIndex(port);
        d->UserEdt->setText(User);
        d->PasswordEdt->setText(Password);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    timer->start();
}

// Fills the login dialog for a login over Ethernet at Ip (host order) as
// USER once it shows and presses OK; ends once the dialog has closed.
inline void AnswerEthLoginDialog(int32_t Ip) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [=] {
        TDeviceLoginDialog* d = DeviceLoginDialog();
        if (!d || !d->isVisible()) {
            if (*answered) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        *answered = true;
        QTest::mouseClick(d->ETHRadio, Qt::LeftButton);
        d->IP4Edit->SetIPValue(Ip);
        d->UserEdt->setText("USER");
        d->PasswordEdt->setText("user");
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    timer->start();
}

// Installs the program's parts with Prompt answering every message, and the
// options of a start with Args: user folders "data" and "config" below Root.
inline TMainFormOptions ProgramStart(TScriptedPrompt& Prompt, const std::filesystem::path& Root,
                                     std::vector<std::string> Args,
                                     const std::filesystem::path& ProgramDir = VO_PROGRAM_DIR) {
    InstallProgramParts();
    auto install = ShellStartHooks().InstallDialogs;
    ShellStartHooks().InstallDialogs = [install, &Prompt] {
        install();
        SetUserPrompt(&Prompt);
    };
    TMainFormOptions o;
    o.WorkDir = RealPathToStored(ProgramDir) + "\\";
    o.Args = std::move(Args);
    o.DataHome = Root / "data";
    o.ConfigHome = Root / "config";
    // A check for updates reaches no other host: a loopback port where no
    // server listens, unless the test gives its own server.
    o.UpdateURL = "http://127.0.0.1:1/";
    return o;
}

// The user's view settings below Root (as ProgramStart places them): the
// program's template with each From replaced by its To.
inline void WriteViewConfig(const std::filesystem::path& Root,
                            const std::vector<std::pair<std::string, std::string>>& Changes,
                            const std::filesystem::path& ProgramDir = VO_PROGRAM_DIR) {
    const std::filesystem::path config = Root / "config" / "Velkor" / "Velkor-Ovra - 4.2";
    std::filesystem::create_directories(config);
    std::ifstream in(ProgramDir / "ViewConfig.ini", std::ios::binary);
    std::string ini{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& [from, to] : Changes) {
        const std::size_t at = ini.find(from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the view settings hold no " << from;
            continue;
        }
        ini.replace(at, from.size(), to);
    }
    std::ofstream(config / "ViewConfig.ini", std::ios::binary) << ini;
}

} // namespace vo::test
