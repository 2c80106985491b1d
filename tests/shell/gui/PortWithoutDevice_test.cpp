// A start with a window whose -COMPORTS entry maps nothing ("COM1=", as a
// shell variable left empty gives) goes on: the window tells it above its
// views, and COM1 has no device in the run: it is not the machine's first
// serial device, the login dialog does not offer it, and a serial login
// without a port names why COM1 is missing. One start per process: the
// composition lives until the process ends.
#include "shell/gui/Main.h"

#include "devices/gui/CmdStart.h"
#include "platform/ComPorts.h"
#include "shell/StartHooks.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/NoticeArea.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vo {
namespace {

TEST(PortWithoutDevice, AMappingThatMapsNothingIsToldAndLeavesThePortWithoutDevice) {
    const test::TTempFolder temp("portwithoutdevice");
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, temp.Path(), {"-NoAuto", "-COMPORTS:COM1="});
    bool afterFirstFrame = false;
    auto after = ShellStartHooks().AfterFirstFrame;
    ShellStartHooks().AfterFirstFrame = [&, after] {
        if (after)
            after();
        afterFirstFrame = true;
    };
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return afterFirstFrame && form.MainTask().State() == stReady; }));
        ASSERT_EQ(form.Commanders().size(), 1u);
        TTreeAppForm& w = *form.Commanders().front();

        // Told where the user looks, not only on stderr.
        ASSERT_NE(w.MessageNoticeText, nullptr);
        EXPECT_TRUE(w.MessageNotice->isVisible());
        const std::string notice = w.MessageNoticeText->text().toStdString();
        EXPECT_NE(notice.find("Not used of the command line:"), std::string::npos) << notice;
        EXPECT_NE(notice.find("The switch -COMPORTS gives COM1 no device file ('COM1='): COM1 has no device in "
                              "this run (a login on it fails)"),
                  std::string::npos)
            << notice;
        EXPECT_TRUE(prompt.Texts().empty()); // nothing to answer at the start

        // No fall back to the machine's serial devices.
        EXPECT_EQ(ComPortTable::Instance().DevicePath("COM1"), std::nullopt);
        const MyAnsiString why = "COM1 has no device: the port mapping (-COMPORTS) gives it none ('COM1=')";
        EXPECT_EQ(ComPortTable::Instance().WithoutDevice("COM1"), why);

        // The login dialog does not offer COM1, and says why.
        bool checked = false;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(test::WaitFor([] { return DeviceLoginDialog() && DeviceLoginDialog()->isVisible(); }));
            TDeviceLoginDialog* d = DeviceLoginDialog();
            d->RS232Radio->click();
            EXPECT_EQ(d->CbRSPort->findText("COM1"), -1);
            d->CbRSPort->setCurrentIndex(-1);
            d->UserEdt->setText("USER");
            d->PasswordEdt->setText("user");
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            d->reject();
            checked = true;
        });
        w.Action(TTreeAction::Login)->trigger();
        ASSERT_TRUE(test::WaitFor([&] {
            return checked && form.MainTask().State() == stReady && !DeviceLoginDialog()->isVisible();
        }));
        ASSERT_EQ(prompt.Texts().size(), 1u);
        EXPECT_NE(prompt.Texts().front().find("Choose a port."), std::string::npos) << prompt.Texts().front();
        EXPECT_NE(prompt.Texts().front().find(why), std::string::npos) << prompt.Texts().front();

        w.close(); // no drive: no question
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    ShellStartHooks().AfterFirstFrame = after;
    EXPECT_EQ(exitCode, 0);
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
