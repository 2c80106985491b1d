// An import that a stalling drive cuts off, in the program started for real
// with a simulated drive on a pseudo-terminal as COM7 and the control panel
// open: the drive holds the answer to the write of 1403h back for 15 s (and
// every answer after it: a drive answers in order), the write fails, the
// drive is shown lost and answers again. Afterwards the panel shows the
// drive again (the parameters the import left without a value are read once
// the drive answers), what it could not show meanwhile was told once, the
// same import again puts the configuration in, a reboot brings no chain of
// boxes and the window closes.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "devices/gui/mdChkFrm.h"
#include "kernel/LanguageMan.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/ShowWarn.h"
#include "motion/ControlPanelSrv.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "platform/FileNames.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

// The requests the drive got that start with Prefix (hexadecimal text),
// from entry From of its transcript on.
size_t RequestsFrom(SimRunner& R, const std::string& Prefix, size_t From = 0) {
    size_t n = 0;
    const auto entries = R.Transcript().Entries();
    for (size_t i = From; i < entries.size(); ++i)
        if (entries[i].direction == SimDirection::In && SimToHex(entries[i].frame).rfind(Prefix, 0) == 0)
            ++n;
    return n;
}

// Takes every item the configuration transfers offer.
class TEveryItemTaken {
public:
    TEveryItemTaken() {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            if (auto* f = qobject_cast<TModCheckForm*>(QApplication::activeModalWidget()))
                QTest::mouseClick(f->OkButton, Qt::LeftButton);
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

// Closes every box of an import's end with its log (TShowWarnForm) and
// keeps its message.
class TImportEndBoxes {
public:
    TImportEndBoxes() {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto* f = qobject_cast<TShowWarnForm*>(QApplication::activeModalWidget())) {
                Messages.push_back(FromQt(f->MsgLabel->text()));
                QTest::mouseClick(f->CloseBtn, Qt::LeftButton);
            }
        });
        FTimer.start();
    }
    std::vector<std::string> Messages;

private:
    QTimer FTimer;
};

// The texts the window's labels show now.
std::vector<std::string> ShownLabelTexts(QWidget& W) {
    std::vector<std::string> out;
    for (const QLabel* l : W.findChildren<QLabel*>())
        if (l->isVisible())
            out.push_back(FromQt(l->text()));
    return out;
}

size_t CountOf(const std::vector<std::string>& Texts, const std::string& Text) {
    return static_cast<size_t>(std::count(Texts.begin(), Texts.end(), Text));
}

size_t NotValidBoxes(const test::TScriptedPrompt& Prompt) {
    size_t n = 0;
    for (const MyAnsiString& t : Prompt.Texts())
        n += t.find(ParameterNotValidText) != MyAnsiString::npos;
    return n;
}

TEST(HalfImport, ThePanelComesBackAndTheSameImportRepairsTheDrive) {
    const test::TTempFolder folder("halfimport");
    const fs::path& root = folder.Path();
    fs::create_directories(root / "files");
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    runner.WithDrive([](SimDrive& d) {
        d.SetRunning(true);
        return 0;
    });
    SimPtyTransport line(runner);
    runner.Start();

    test::TScriptedPrompt prompt;
    int exitCode = -1;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& window = *form.Commanders().front();
        window.resize(1400, 1000);
        TDeviceManager& devices = *DeviceManager();
        MyAnsiString openAnswer, saveAnswer;
        form.OnOpenDialog = [&](TOpenDialogRequest& R) {
            R.FileName = openAnswer;
            return !openAnswer.empty();
        };
        form.OnSaveDialog = [&](TSaveDialogRequest& R) {
            R.FileName = saveAnswer;
            return !saveAnswer.empty();
        };
        auto run = [&](A Id) {
            window.UpdateActions();
            EXPECT_TRUE(window.Action(Id)->isEnabled()) << TreeActionDef(Id).Name;
            window.Action(Id)->trigger();
        };

        test::AnswerLoginDialog("COM7", "USER", "user");
        window.Action(A::Login)->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }));
        ASSERT_TRUE(test::WaitFor([&] { return window.GlobalDevice() != nullptr; }));
        TDevice& box = *window.GlobalDevice();
        auto& status = *box.FindService<TStatusService>("StatusService");
        auto& parameters = *box.FindService<TParameterService>("ParameterService");
        auto& panel = *box.FindService<TControlPanelService>("ControlPanelService");
        ASSERT_TRUE(test::WaitFor([&] { return status.GetOnline() && status.GetRunning(); }));
        TConfigTransfer& transfer = box.FindService<TModuleService>("ModuleService")->ConfigTransfer();
        TEveryItemTaken selection;
        TImportEndBoxes importEnds;

        // The drive's own configuration, exported.
        saveAnswer = RealPathToStored(root / "files" / "vx41.vkc");
        run(A::Export);
        ASSERT_TRUE(test::WaitFor([&] { return fs::exists(root / "files" / "vx41.vkc") && transfer.ExecuteCommand() == ecIdle; }));

        // The control panel open, showing the drive.
        const MyAnsiString top = "Project:\\\\" + box.Model().Caption();
        window.SetPathStr(top + "\\Control Panel");
        const std::string notValid = TControlPanelService::SourceNotValidText;
        const auto shown = [&] {
            const std::vector<std::string> texts = ShownLabelTexts(window);
            return CountOf(texts, "Online") == 1 && CountOf(texts, "......Digital Input X4.5 (inverted)") == 1 &&
                CountOf(texts, notValid) == 0;
        };
        ASSERT_TRUE(test::WaitFor(shown));

        // The import, Yes to stopping the firmware; the drive stalls on the
        // write of 1403h for 15 s.
        runner.Faults().Add("cmd=89 upid=1403 delay=15000");
        prompt.Clear();
        prompt.Answer(mrYes);
        const size_t mark = runner.Transcript().Entries().size();
        openAnswer = saveAnswer;
        run(A::Import);
        ASSERT_TRUE(test::WaitFor([&] { return !importEnds.Messages.empty() && transfer.ExecuteCommand() == ecIdle; }));
        EXPECT_TRUE(transfer.ImportAborted());
        ASSERT_EQ(importEnds.Messages.size(), 1u);
        EXPECT_NE(importEnds.Messages[0].find("UPID 1403h"), std::string::npos) << importEnds.Messages[0];

        // Once the drive answers again the panel shows it again: the
        // parameters the import left without a value are read, the fix copy
        // mask of bit 0 (13ECh) among them.
        ASSERT_TRUE(test::WaitFor([&] { return status.GetOnline() && box.DeviceType() == dtOnline; }));
        ASSERT_TRUE(test::WaitFor([&] { return parameters.ReadsOwed().empty() && panel.NotValidParameters().empty(); }));
        EXPECT_GE(RequestsFrom(runner, "88 00 EC 13", mark), 1u);
        // Firmware stopped by the import: the panel says so, not "No Response".
        ASSERT_TRUE(test::WaitFor([&] {
            const std::vector<std::string> texts = ShownLabelTexts(window);
            return CountOf(texts, "Online") == 1 && CountOf(texts, notValid) == 0 && CountOf(texts, "Warning: No Response") == 0;
        })) <<
            [&] {
                std::string all;
                for (const std::string& t : ShownLabelTexts(window)) all += t + " | ";
                return all;
            }();
        // What it could not show meanwhile was told at most once, naming the
        // drive, the parameter and why.
        EXPECT_LE(NotValidBoxes(prompt), 1u);
        for (const MyAnsiString& t : prompt.Texts()) {
            if (t.find(ParameterNotValidText) != MyAnsiString::npos) {
                EXPECT_NE(t.find("COM7: parameter '"), MyAnsiString::npos) << t;
            }
        }

        // The same import again puts the whole configuration in.
        prompt.Clear();
        importEnds.Messages.clear();
        run(A::Import);
        // Its end: the message of success, or the box with its log.
        ASSERT_TRUE(test::WaitFor([&] {
            return (!prompt.Texts().empty() || !importEnds.Messages.empty()) && transfer.ExecuteCommand() == ecIdle;
        }));
        EXPECT_TRUE(transfer.ActionSuccess()) << (importEnds.Messages.empty() ? "" : importEnds.Messages[0]);
        EXPECT_FALSE(transfer.ImportAborted());
        EXPECT_EQ(NotValidBoxes(prompt), 0u);

        // A reboot: the drive comes back running, the panel reads it, and no
        // box follows another.
        prompt.Clear();
        prompt.Answer(mrYes);
        run(A::Reboot);
        ASSERT_TRUE(test::WaitFor([&] { return RequestsFrom(runner, "22") == 1; }));
        runner.WithDrive([](SimDrive& d) {
            d.SetRunning(true);
            return 0;
        });
        ASSERT_TRUE(test::WaitFor([&] { return status.GetOnline() && status.GetRunning() && panel.AllVariablesValid(); }));
        ASSERT_TRUE(test::WaitFor(shown));
        const size_t cycles = RequestsFrom(runner, "88 01 71 17");
        ASSERT_TRUE(test::WaitFor([&] { return RequestsFrom(runner, "88 01 71 17") >= cycles + 3; })) << "three more cycles";
        EXPECT_EQ(prompt.Texts().size(), 1u) << "the question alone";
        EXPECT_EQ(NotValidBoxes(prompt), 0u);

        // The window closes, and the program ends.
        prompt.Answer(mrYes);
        window.close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
