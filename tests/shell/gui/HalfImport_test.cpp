// An import that a stalling drive cuts off, in the program started for real
// with a simulated drive on a pseudo-terminal as COM7 and the control panel
// open: the drive holds the answer to the write of 1403h back (and every
// answer after it: a drive answers in order), the write fails, the drive is
// shown lost, and only then does the test let the drive answer again. The
// hold is on the drive's own clock, which moves only when the test moves it:
// however slowly the machine runs, the drive stays silent until the program
// has given up on it. Afterwards the panel shows the drive again (the
// parameters the import left without a value are read once the drive
// answers), what it could not show meanwhile was told exactly once, the same
// import again puts the configuration in, a reboot brings no chain of boxes
// and the window closes.
//
// Every box is the program's own (the Qt user prompt, the selection of the
// configuration items, the box with the import log), answered through its
// buttons as it shows.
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
#include "kernel/gui/QtUserPrompt.h"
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
#include "tools/drivesim/SimClock.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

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

// The program's boxes, answered through their buttons as they show: a filter
// on the application sees each window show, and the button is pressed from
// the event loop that runs next (a modal box's own). A message box takes Yes
// while answers of Yes are owed, otherwise its default button, the one
// Return takes (OK for a message); the selection of configuration items
// takes OK (every item); the box with an import's log is closed. What each
// box said is kept.
class TProgramBoxes : public QObject {
public:
    TProgramBoxes() { QApplication::instance()->installEventFilter(this); }
    ~TProgramBoxes() override { QApplication::instance()->removeEventFilter(this); }
    TProgramBoxes(const TProgramBoxes&) = delete;
    TProgramBoxes& operator=(const TProgramBoxes&) = delete;

    void AnswerYes() { ++FYes; }
    int YesOwed() const { return FYes; }
    void Clear() {
        Messages.clear();
        ImportEnds.clear();
    }
    // The message boxes shown that say Part.
    size_t Told(const std::string& Part) const {
        return static_cast<size_t>(std::count_if(Messages.begin(), Messages.end(), [&](const std::string& M) {
            return M.find(Part) != std::string::npos;
        }));
    }

    std::vector<std::string> Messages; // the message boxes' texts, in order
    std::vector<std::string> ImportEnds; // the messages beside an import's log
    size_t Selections = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(Watched);
            if (w->isWindow())
                Shown(*w);
        }
        return false;
    }

private:
    void Shown(QWidget& W) {
        if (auto* box = qobject_cast<QMessageBox*>(&W)) {
            Messages.push_back(FromQt(box->text()));
            QAbstractButton* press = box->defaultButton();
            if (!press && box->buttons().size() == 1)
                press = box->buttons().front();
            if (FYes > 0) {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "&Yes") {
                        press = b;
                        --FYes;
                        break;
                    }
            }
            EXPECT_NE(press, nullptr) << "a box without a button to take: " << Messages.back();
            Press(press);
        } else if (auto* f = qobject_cast<TModCheckForm*>(&W)) {
            ++Selections;
            Press(f->OkButton);
        } else if (auto* f = qobject_cast<TShowWarnForm*>(&W)) {
            ImportEnds.push_back(FromQt(f->MsgLabel->text()));
            Press(f->CloseBtn);
        }
    }
    static void Press(QAbstractButton* B) {
        if (B)
            QMetaObject::invokeMethod(
                B, [B] { QTest::mouseClick(B, Qt::LeftButton); }, Qt::QueuedConnection);
    }

    int FYes = 0;
};

// The texts the window's labels show now.
std::vector<std::string> ShownLabelTexts(QWidget& W) {
    std::vector<std::string> out;
    for (const QLabel* l : W.findChildren<QLabel*>())
        if (l->isVisible())
            out.push_back(FromQt(l->text()));
    return out;
}

std::string AllShown(QWidget& W) {
    std::string all;
    for (const std::string& t : ShownLabelTexts(W))
        all += t + " | ";
    return all;
}

size_t CountOf(const std::vector<std::string>& Texts, const std::string& Text) {
    return static_cast<size_t>(std::count(Texts.begin(), Texts.end(), Text));
}

// What the control panel's notice (its label "Notice") says; "" while it is
// hidden or not there.
std::string PanelNotice(QWidget& W) {
    const auto* notice = W.findChild<QLabel*>("Notice");
    return notice && notice->isVisible() ? FromQt(notice->text()) : std::string();
}

TEST(HalfImport, ThePanelComesBackAndTheSameImportRepairsTheDrive) {
    const test::TTempFolder folder("halfimport");
    const fs::path& root = folder.Path();
    fs::create_directories(root / "files");
    // The drive's time moves only when the test moves it.
    const auto driveClock = std::make_shared<SimManualClock>();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"), driveClock);
    runner.WithDrive([](SimDrive& d) {
        d.SetRunning(true);
        return 0;
    });
    SimPtyTransport line(runner);
    runner.Start();

    // Only what would reach no box lands here (nothing should).
    test::TScriptedPrompt standIn;
    TQtUserPrompt programBoxes;
    int exitCode = -1;
    TMainFormOptions o = test::ProgramStart(standIn, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        const TUserPromptScope realBoxes(programBoxes);
        TProgramBoxes boxes;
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

        // The drive's own configuration, exported.
        saveAnswer = RealPathToStored(root / "files" / "vx41.vkc");
        run(A::Export);
        ASSERT_TRUE(test::WaitFor([&] { return fs::exists(root / "files" / "vx41.vkc") && transfer.ExecuteCommand() == ecIdle; }));
        EXPECT_EQ(boxes.Selections, 1u);
        ASSERT_TRUE(test::WaitFor([&] { return !boxes.Messages.empty(); }));
        EXPECT_EQ(boxes.Messages.size(), 1u) << ::testing::PrintToString(boxes.Messages);
        EXPECT_EQ(boxes.Told("The configuration was saved to"), 1u) << ::testing::PrintToString(boxes.Messages);
        boxes.Clear();

        // The control panel open, showing the drive.
        const MyAnsiString top = "Project:\\\\" + box.Model().Caption();
        window.SetPathStr(top + "\\Control Panel");
        const std::string notValid = TControlPanelService::SourceNotValidText;
        const auto shown = [&] {
            const std::vector<std::string> texts = ShownLabelTexts(window);
            return CountOf(texts, "Online") == 1 && CountOf(texts, "......Digital Input X4.5 (inverted)") == 1 &&
                CountOf(texts, notValid) == 0;
        };
        ASSERT_TRUE(test::WaitFor(shown)) << AllShown(window);
        EXPECT_EQ(boxes.Messages, std::vector<std::string>{}) << "no box before the import";

        // The import, Yes to stopping the firmware; the drive holds its
        // answer to the write of 1403h back until the test lets it go on.
        const int64_t hold = 15000;
        runner.Faults().Add("cmd=89 upid=1403 delay=" + std::to_string(hold));
        boxes.Clear();
        boxes.AnswerYes();
        const size_t mark = runner.Transcript().Entries().size();
        openAnswer = saveAnswer;
        run(A::Import);
        // The program gives up on the write: the import ends, cut off at
        // 1403h, and the silent drive is shown lost.
        ASSERT_TRUE(test::WaitFor([&] { return !boxes.ImportEnds.empty() && transfer.ExecuteCommand() == ecIdle; }));
        EXPECT_EQ(boxes.YesOwed(), 0) << "the stop was asked";
        EXPECT_TRUE(transfer.ImportAborted());
        ASSERT_EQ(boxes.ImportEnds.size(), 1u);
        EXPECT_NE(boxes.ImportEnds[0].find("UPID 1403h"), std::string::npos) << boxes.ImportEnds[0];
        // Meanwhile the panel shows "Parameter not valid" where its picture
        // depends on the parameters the import left without a value (their
        // reads fail while the drive is lost), and tells why in a box.
        ASSERT_TRUE(test::WaitFor([&] {
            return box.DeviceType() == dtConnectionLost && CountOf(ShownLabelTexts(window), notValid) > 0;
        })) << AllShown(window);
        EXPECT_FALSE(runner.Idle(hold)) << "the drive still holds its answers back";

        // The drive answers again: the held answer and every one behind it.
        driveClock->Advance(hold);

        // Once the drive answers again the panel shows it again: the
        // parameters the import left without a value are read, the fix copy
        // mask of bit 0 (13ECh) among them.
        ASSERT_TRUE(test::WaitFor([&] { return status.GetOnline() && box.DeviceType() == dtOnline; }));
        ASSERT_TRUE(test::WaitFor([&] { return parameters.ReadsOwed().empty() && panel.NotValidParameters().empty(); }));
        EXPECT_GE(RequestsFrom(runner, "88 00 EC 13", mark), 1u);
        // Firmware stopped by the import: the panel says so, not "No Response".
        ASSERT_TRUE(test::WaitFor([&] {
            const std::vector<std::string> texts = ShownLabelTexts(window);
            return CountOf(texts, "Online") == 1 && CountOf(texts, notValid) == 0 &&
                CountOf(texts, "Warning: No Response") == 0 && PanelNotice(window) == "Firmware Stopped!";
        })) << AllShown(window);
        // What it could not show meanwhile was told exactly once (not again
        // at each new picture, nor once the drive answered), naming the
        // drive, the parameter and why.
        EXPECT_EQ(boxes.Told(ParameterNotValidText), 1u) << ::testing::PrintToString(boxes.Messages);
        for (const std::string& t : boxes.Messages) {
            if (t.find(ParameterNotValidText) != std::string::npos) {
                EXPECT_NE(t.find("COM7: parameter '"), std::string::npos) << t;
            }
        }

        // The same import again puts the whole configuration in.
        boxes.Clear();
        run(A::Import);
        // Its end: the message of success, or the box with its log.
        ASSERT_TRUE(test::WaitFor([&] {
            return (!boxes.Messages.empty() || !boxes.ImportEnds.empty()) && transfer.ExecuteCommand() == ecIdle;
        }));
        EXPECT_TRUE(transfer.ActionSuccess()) << (boxes.ImportEnds.empty() ? "" : boxes.ImportEnds[0]);
        EXPECT_FALSE(transfer.ImportAborted());
        EXPECT_EQ(boxes.Told(ParameterNotValidText), 0u);

        // A reboot: the drive comes back running, the panel reads it, and no
        // box follows another.
        boxes.Clear();
        boxes.AnswerYes();
        const auto autostarts = [&] { return runner.WithDrive([](SimDrive& d) { return d.EventCount("autostart"); }); };
        const size_t startsBefore = autostarts();
        run(A::Reboot);
        // The drive starts its firmware again by itself; the start takes its
        // time on the drive's clock.
        ASSERT_TRUE(test::WaitFor([&] { return autostarts() == startsBefore + 1; }));
        EXPECT_EQ(RequestsFrom(runner, "22"), 1u);
        driveClock->Advance(runner.WithDrive([](SimDrive& d) { return d.StartDelayMs(); }));
        ASSERT_TRUE(test::WaitFor([&] { return status.GetOnline() && status.GetRunning() && panel.AllVariablesValid(); }));
        ASSERT_TRUE(test::WaitFor(shown)) << AllShown(window);
        const size_t cycles = RequestsFrom(runner, "88 01 71 17");
        ASSERT_TRUE(test::WaitFor([&] { return RequestsFrom(runner, "88 01 71 17") >= cycles + 3; })) << "three more cycles";
        EXPECT_EQ(boxes.Messages.size(), 1u) << "the question alone: " << ::testing::PrintToString(boxes.Messages);
        EXPECT_EQ(boxes.YesOwed(), 0);

        // The window closes, and the program ends.
        boxes.Clear();
        boxes.AnswerYes();
        window.close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    EXPECT_EQ(standIn.Texts(), std::vector<MyAnsiString>{}) << "every box was the program's own";
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
