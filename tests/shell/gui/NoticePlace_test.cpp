// The project window's notices and the controls of a drive's view, in the
// program started for real with the simulated drive vx41 on a
// pseudo-terminal as COM7 and its control panel docked: while the pointer
// rests on "Auto Increment Count Nibble", a link that copies answers brings
// the drive's notice, the notice grows by a line, the message notice comes,
// the drive stops answering and answers again, and the notices are closed;
// through all of it the control under the pointer stays the same, and the
// click there does what it was aimed at and writes nothing to the drive.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "devices/DevMan.h"
#include "devices/StatSrv.h"
#include "kernel/gui/QtText.h"
#include "motion/ControlPanelSrv.h"
#include "motion/gui/ControlPanelView.h"
#include "storagelib/RefObj.h"
#include "tests/shell/gui/NoticeChecks.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

using A = TTreeAction;

// The requests the drive got that start with Prefix (hexadecimal text),
// from entry From of its transcript on.
size_t RequestsSince(SimRunner& R, const std::string& Prefix, size_t From) {
    size_t n = 0;
    const auto entries = R.Transcript().Entries();
    for (size_t i = From; i < entries.size(); ++i)
        if (entries[i].direction == SimDirection::In && SimToHex(entries[i].frame).rfind(Prefix, 0) == 0)
            ++n;
    return n;
}

// What a layout that a change asked for does, done.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

TEST(NoticePlace, NoticesThatComeOrGrowMoveNoControlOfTheView) {
    const test::TTempFolder folder("noticeplace");
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    runner.WithDrive([](SimDrive& d) { // the panel offers its commands
        d.SetRunning(true);
        return 0;
    });
    SimPtyTransport line(runner);
    runner.Start();

    test::TScriptedPrompt prompt;
    int exitCode = -1;
    TMainFormOptions o =
        test::ProgramStart(prompt, folder.Path(), {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& window = *form.Commanders().front();
        window.resize(1200, 900);
        ASSERT_TRUE(test::WaitForWindowExposed(&window));
        TDeviceManager& devices = *DeviceManager();

        test::AnswerLoginDialog("COM7", "USER", "user");
        window.Action(A::Login)->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }));
        ASSERT_TRUE(test::WaitFor([&] { return window.GlobalDevice() != nullptr; }));
        TDevice& box = *window.GlobalDevice();
        auto& status = *box.FindService<TStatusService>("StatusService");
        ASSERT_TRUE(test::WaitFor([&] { return status.GetOnline() && status.GetRunning(); }));

        // The control panel docked, "Auto Increment Count Nibble" offered.
        window.SetPathStr("Project:\\\\" + box.Model().Caption() + "\\Control Panel");
        TControlPanelForm* panel = nullptr;
        ASSERT_TRUE(test::WaitFor([&] {
            panel = dynamic_cast<TControlPanelForm*>(window.CurrentView());
            return panel && panel->AutoIncUnChecked->Label()->isVisible() && panel->OverrideLabel->isVisible();
        }));
        QLabel& target = *panel->AutoIncUnChecked->Label();
        Settle();
        panel->ScrollBox->ensureWidgetVisible(&target);
        Settle();
        const QPoint at = target.mapTo(&window, target.rect().center());
        const QPoint placed = target.mapTo(&window, QPoint(0, 0));
        QTest::mouseMove(&window, at);
        ASSERT_EQ(window.childAt(at), &target)
            << "window " << window.width() << "x" << window.height() << ", at " << at.x() << "," << at.y();
        // The control under the pointer, after What, is the one it rested on,
        // where it was (while the drive is lost the panel hides it: then it
        // is only where it was).
        const auto stillUnder = [&](const char* What) {
            Settle();
            if (target.isVisible()) {
                EXPECT_EQ(window.childAt(at), &target) << What;
            }
            EXPECT_EQ(target.mapTo(&window, QPoint(0, 0)), placed) << What;
        };
        const size_t mark = runner.Transcript().Entries().size();

        // A link that copies the answers of the panel's reads: the drive's
        // notice comes.
        const int copies = runner.Faults().Add("cmd=88 times=0 duplicate=0");
        const auto notice = [&] { return window.DriveNoticeOf(box.Name()); };
        ASSERT_TRUE(test::WaitFor([&] { return notice().Row && notice().Row->isVisible(); }));
        runner.Faults().Remove(copies);
        stillUnder("the drive's notice came");
        const QString told = notice().Text->text();
        EXPECT_NE(FromQt(told).find("sends answers twice"), std::string::npos) << FromQt(told);
        // In sight in its place, which is above the views and keeps its
        // height; a notice longer than the place scrolls in it by lines.
        TNoticeArea& place = *window.NoticeArea;
        const int height = place.height();
        test::ExpectNoticeInSight(window, *notice().Text, notice().CloseBtn);

        // It grows by a line, and by many: what came is in sight, in whole
        // lines, the close button too.
        window.ShowDriveNotice(box.Name(), FromQt(told) + "\nOne line more.");
        stillUnder("the drive's notice grew by a line");
        test::ExpectNoticeInSight(window, *notice().Text, notice().CloseBtn);
        const QString many = told + "\n" + told + "\nThe last of many lines.";
        window.ShowDriveNotice(box.Name(), FromQt(many));
        stillUnder("the drive's notice grew by many lines");
        test::ExpectNoticeInSight(window, *notice().Text, notice().CloseBtn);
        EXPECT_EQ(place.height(), height);

        // The message notice comes beside it.
        window.ShowMessageLines("Read this:", {"the first line", "the second line"});
        stillUnder("the message notice came");
        EXPECT_TRUE(window.MessageNotice->isVisible());

        // The drive stops answering, and answers again.
        const int silent = runner.Faults().Add("times=0 drop");
        ASSERT_TRUE(test::WaitFor([&] { return box.DeviceType() == dtConnectionLost; }));
        window.UpdateActions();
        EXPECT_FALSE(window.LostDriveNotice->isHidden());
        stillUnder("the drive was shown lost");
        runner.Faults().Remove(silent);
        ASSERT_TRUE(test::WaitFor([&] { return box.DeviceType() == dtOnline; }));
        window.UpdateActions();
        EXPECT_TRUE(window.LostDriveNotice->isHidden());
        ASSERT_TRUE(test::WaitFor([&] { return target.isVisible(); })) << "the panel offers it again";
        stillUnder("the drive answered again");

        // The notices closed.
        QTest::mouseClick(notice().CloseBtn, Qt::LeftButton);
        QTest::mouseClick(window.MessageNoticeCloseBtn, Qt::LeftButton);
        EXPECT_EQ(notice().Row, nullptr);
        EXPECT_FALSE(window.MessageNotice->isVisible());
        stillUnder("the notices were closed");
        EXPECT_EQ(place.height(), height);

        // The click lands where it was aimed: the count nibble counts on,
        // the override stays off, and nothing is written to the drive.
        auto& cp = *box.FindService<TControlPanelService>("ControlPanelService");
        ASSERT_FALSE(cp.AutoIncCountNibble());
        QWidget* hit = window.childAt(at);
        ASSERT_NE(hit, nullptr);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&window, at));
        EXPECT_TRUE(cp.AutoIncCountNibble());
        EXPECT_FALSE(cp.GetMotionCmdOverrideFlag());
        const size_t cycles = RequestsSince(runner, "88", mark);
        ASSERT_TRUE(test::WaitFor([&] { return RequestsSince(runner, "88", mark) >= cycles + 3; }));
        EXPECT_EQ(RequestsSince(runner, "89", mark), 0u) << "no write";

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
