// What the project window tells of a drive's link, in the program started
// for real with a simulated drive on a pseudo-terminal as COM7 (and one on
// Ethernet): a drive that stops answering is shown lost after two answer
// waits, whether no view reads it or the variables view reads it in a cycle;
// a write the link may have repeated is told whenever one comes, also after
// the user closed the notice; the late answers of a drive that stalled are
// told as late, not as answers gone missing (the drive's clock ends its
// stall once the program has given up waiting), and the notice follows the
// drive when it is renamed; a drive on Ethernet that answers everything but
// the barrier reads is told in words that say so. Every notice shows whole.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "comm/ETHdrv.h"
#include "comm/OvraServ.h"
#include "devices/ComProbe.h"
#include "devices/DevMan.h"
#include "devices/QsBasic.h"
#include "kernel/CsServices.h"
#include "kernel/ModTree.h"
#include "devices/StatSrv.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/TIP4Edit.h"
#include "parameters/gui/varViewer.h"
#include "parameters/varService.h"
#include "parameters/varView.h"
#include "storagelib/RefObj.h"
#include "tests/shell/gui/NoticeChecks.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SimLeapClock.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimUdp.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace vo {
namespace {

using A = TTreeAction;
using Clock = std::chrono::steady_clock;

// The frames Runner received from entry From on, as hexadecimal texts.
std::vector<std::string> FramesSince(SimRunner& Runner, size_t From) {
    std::vector<std::string> out;
    const auto entries = Runner.Transcript().Entries();
    for (size_t i = From; i < entries.size(); ++i)
        if (entries[i].direction == SimDirection::In)
            out.push_back(SimToHex(entries[i].frame));
    return out;
}

TEST(LinkNotices, TheWindowTellsWhatTheLinkDid) {
    const test::TTempFolder folder("linknotices");
    const auto driveTime = std::make_shared<test::SimLeapClock>();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"), driveTime);
    SimPtyTransport line(runner);
    runner.Start();
    SimRunner ethRunner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimUdpTransport udp(ethRunner, "127.0.0.64", 0);
    ethRunner.Start();
    TScopedEthDrivePort drivePort(udp.Port());

    test::TScriptedPrompt prompt;
    int exitCode = -1;
    TMainFormOptions o = test::ProgramStart(prompt, folder.Path(), {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& w = *form.Commanders().front();
        ASSERT_TRUE(test::WaitForWindowExposed(&w));
        TDeviceManager& devices = *DeviceManager();
        const auto login = [&](int32_t Ip) -> TDevice* {
            const int before = devices.GetDeviceCount();
            if (Ip != 0)
                test::AnswerEthLoginDialog(Ip);
            else if (!test::WaitFor([] { return ComPortCanOpen("COM7"); }))
                return nullptr;
            else
                test::AnswerLoginDialog("COM7", "USER", "user");
            w.Action(A::Login)->trigger();
            if (!test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == before + 1; }))
                return nullptr;
            TDevice& d = devices.GetDeviceAtIndex(before);
            if (!test::WaitFor([&] {
                    return d.State() == dstStarted && d.FindService<TStatusService>("StatusService")->GetOnline();
                }))
                return nullptr;
            return &d;
        };
        // The notice of the drive logged in first (on COM7): a notice of its
        // own, whatever other drive's notice shows.
        TDevice* d = nullptr;
        const auto noticeOf = [&](const TDevice* D) {
            return D ? w.DriveNoticeOf(D->Name()) : TNoticeArea::TNotice{};
        };
        const auto textOf = [&](const TDevice* D) {
            const TNoticeArea::TNotice n = noticeOf(D);
            return n.Row && n.Row->isVisible() ? FromQt(n.Text->text()) : std::string();
        };
        const auto noticeText = [&] { return textOf(d); };
        // The notice shows in the notices' place (which scrolls what is
        // longer than it by lines), in whole lines with its close button in
        // sight, the place inside the window.
        const auto noticeWhole = [&](const TDevice* D = nullptr) {
            QCoreApplication::processEvents();
            if (!D)
                D = d;
            const TNoticeArea::TNotice n = noticeOf(D);
            ASSERT_NE(n.Row, nullptr);
            test::ExpectNoticeInSight(w, *n.Text, n.CloseBtn);
        };
        // Stops the drive answering; returns once the window shows it lost,
        // with the sends left unanswered before the verdict (a probe of the
        // drive shown lost, which follows the verdict at once, is none),
        // the frames the drive received till the verdict was seen, and the
        // seconds from the first of them to the verdict, on the drive's
        // clock, with when each of them came (the answer waits run on the
        // link's clock between the sends; the rest after the last send is
        // the program acting on the silence, which a machine short of
        // processor time makes longer).
        // The server's device of a drive: its link's counts.
        const auto linkOf = [](TDevice& D) {
            return OvraServer()->DeviceList().DeviceWithIndex(
                D.FindService<TBasicOvraService>("OvraService")->PortHandle());
        };
        const auto stopDrive = [&](SimRunner& R, TDevice& D, uint64_t& Unanswered, std::vector<std::string>& Frames,
                                   double& Seconds, std::string& Timeline) {
            const size_t mark = R.Transcript().Entries().size();
            const TOvraDevicePtr driver = linkOf(D);
            if (!driver)
                return false;
            const uint64_t missing = driver->Counts().Missing;
            const int rule = R.Faults().Add("times=0 drop");
            const bool shown = test::WaitFor([&] { return driver->ShownLost(); });
            const int64_t verdict = R.NowMs();
            Unanswered = driver->Counts().Missing - missing;
            Frames = FramesSince(R, mark);
            int64_t first = -1;
            Timeline.clear();
            const auto entries = R.Transcript().Entries();
            for (size_t i = mark; i < entries.size(); ++i)
                if (entries[i].direction == SimDirection::In) {
                    if (first < 0)
                        first = entries[i].timeMs;
                    char at[64];
                    std::snprintf(at, sizeof at, "%s%s at %.2f s", Timeline.empty() ? "" : ", ",
                                  SimToHex(entries[i].frame).c_str(),
                                  static_cast<double>(entries[i].timeMs - first) / 1000.0);
                    Timeline += at;
                }
            Seconds = static_cast<double>(verdict - (first < 0 ? verdict : first)) / 1000.0;
            const bool lost = shown && test::WaitFor([&] { return D.DeviceType() == dtConnectionLost; });
            R.Faults().Remove(rule);
            return lost && test::WaitFor([&] { return D.DeviceType() == dtOnline; });
        };

        d = login(0);
        ASSERT_NE(d, nullptr);
        TStatusService& status = *d->FindService<TStatusService>("StatusService");
        // Whether no change is still to come that sends the window to
        // another page: the tree follows the model, and the device
        // manager's change (a login, a rename), after which the window goes
        // to the selected drive's first page, has reached the window.
        const auto settled = [&] {
            TModelManager& model = devices.ModelManager();
            const TServiceProvider& manager = devices.Provider();
            return !model.Modifying() && !model.Updating() && manager.Status() == psIdle &&
                !manager.UpdateRequested() && manager.UpdateLockCounter() == 0;
        };
        // Shows the drive's page Page once the window has settled.
        const auto goTo = [&](const char* Page) {
            const MyAnsiString path = "Project:\\\\" + d->Model().Caption() + "\\" + Page;
            EXPECT_TRUE(test::WaitFor([&] {
                const bool still = settled();
                if (still && w.PathStr() != path)
                    w.SetPathStr(path);
                return still && w.PathStr() == path;
            })) << w.PathStr();
        };

        // Shows the variables of the drive's motion section; returns the
        // view once it shows them with the drive online and the window
        // settled (no change still to come that may show another page), so
        // that what the test turns on there stays on.
        const auto varsView = [&]() -> TVarAppViewForm* {
            const MyAnsiString path = "Project:\\\\" + d->Model().Caption() + "\\Variables\\Motion";
            TVarAppViewForm* v = nullptr;
            const bool shown = test::WaitFor([&] {
                const bool still = settled();
                if (still && w.PathStr() != path)
                    w.SetPathStr(path);
                v = dynamic_cast<TVarAppViewForm*>(w.CurrentView());
                return still && v && w.PathStr() == path && v->ViewModel().Section() &&
                    v->ViewModel().WorkState() == TVarWorkState::wsShow && v->ViewModel().Online();
            });
            EXPECT_TRUE(shown) << w.PathStr();
            return shown ? v : nullptr;
        };
        // What the window shows of the variables view, for a failure.
        const auto varsState = [&] {
            auto* v = dynamic_cast<TVarAppViewForm*>(w.CurrentView());
            std::string out = "page " + w.PathStr() + ", drive " + DeviceTypeText(d->DeviceType());
            if (!v)
                return out + ", no variables view";
            const TVarViewModel& m = v->ViewModel();
            out += ", cyclic " + std::string(m.Cyclic() ? "on" : "off") + ", section " +
                (m.Section() ? "shown" : "none") + " (" + std::to_string(m.Rows().Count()) + " rows), worker " +
                (m.WorkState() == TVarWorkState::wsShow ? "serving" : "idle") + ", view state " +
                std::to_string(static_cast<int>(m.Status())) + ", its request " +
                (m.Client().RequestPending() ? "pending" : "none");
            if (const TVariableService* s = m.Service())
                out += ", service " + std::string(ServiceStatusText(s->ServiceStatus())) + ", its provider state " +
                    std::to_string(static_cast<int>(s->Provider().Status())) + " with " +
                    std::to_string(s->Provider().RequestCount()) + " requests";
            return out + (settled() ? "" : ", a change of the window still to come");
        };
        // The drive stalls on a read (ten minutes of its time) until the
        // program has given up waiting for the answer; then its time leaps
        // over the rest of the stall and it answers everything it owes: the
        // late answers are told as late.
        auto* vars = varsView();
        ASSERT_NE(vars, nullptr);
        const TOvraDevicePtr link = linkOf(*d);
        ASSERT_TRUE(link);
        const uint64_t missing = link->Counts().Missing;
        constexpr int64_t stall = 600000;
        runner.Faults().Add("cmd=88 times=1 delay=" + std::to_string(stall));
        vars->CyclicAct->setChecked(true);
        ASSERT_TRUE(test::WaitFor([&] { return link->Counts().Missing > missing; }))
            << "the program never gave up waiting for the answer of the stalled read: " << varsState();
        driveTime->Leap(stall);
        ASSERT_TRUE(test::WaitFor([&] { return noticeText().find(" came late") != std::string::npos; }))
            << "the stall's late answers were not told as late: the notice reads \"" << noticeText() << "\"";
        vars->CyclicAct->setChecked(false);
        noticeWhole();
        {
            const std::string text = noticeText();
            EXPECT_EQ(text.find("went missing"), std::string::npos) << text;
            EXPECT_EQ(text.find("cable"), std::string::npos) << text;
        }
        // Renamed (as an import that writes its name does): the notice
        // names it so.
        const MyAnsiString before = DriveNameAndPlace(*d);
        devices.SetDeviceCaption(d->Name(), "Gantry X");
        ASSERT_NE(DriveNameAndPlace(*d), before);
        EXPECT_TRUE(test::WaitFor([&] { return noticeText().find(DriveNameAndPlace(*d) + ": ") != std::string::npos; }))
            << noticeText();
        goTo("Parameters");

        // An answer of a write no request explains: an answer of the blink
        // came twice. Told in the notice, and again after the quiet time at
        // the next one, after the user closed it.
        const int copies = runner.Faults().Add("cmd=05 times=0 duplicate=50");
        status.BlinkDevice();
        const std::string repeated = "An answer of a write or a command came that no request explains";
        ASSERT_TRUE(test::WaitFor([&] { return noticeText().find(repeated) != std::string::npos; })) << noticeText();
        noticeWhole();
        EXPECT_EQ(noticeText().rfind(DriveNameAndPlace(*d) + ": ", 0), 0u) << noticeText();
        QTest::mouseClick(noticeOf(d).CloseBtn, Qt::LeftButton);
        ASSERT_TRUE(noticeText().empty());
        {
            TScopedTimeOverride quiet(StatusServiceDoubledQuietTime, 0);
            status.BlinkDevice();
            EXPECT_TRUE(test::WaitFor([&] { return noticeText().find(repeated) != std::string::npos; }))
                << "told again after the quiet time";
        }
        runner.Faults().Remove(copies);
        QTest::mouseClick(noticeOf(d).CloseBtn, Qt::LeftButton);

        // A drive that stops answering while no view reads it: the status
        // read that meets silence twice ends the wait (two answer waits,
        // not three).
        goTo("Parameters");
        ASSERT_TRUE(test::WaitFor([&] { return w.GlobalDevice() == d; }));
        std::vector<std::string> frames;
        double seconds = 0;
        std::string timeline;
        uint64_t unanswered = 0;
        ASSERT_TRUE(stopDrive(runner, *d, unanswered, frames, seconds, timeline));
        std::printf("no view reading: shown lost %.2f s after the drive stopped answering (%s)\n", seconds,
                    timeline.c_str());
        const auto joined = [](const std::vector<std::string>& Frames) {
            std::string out;
            for (const std::string& f : Frames)
                out += f + "; ";
            return out;
        };
        EXPECT_EQ(unanswered, 2u) << joined(frames);
        for (const std::string& f : frames)
            EXPECT_EQ(f, "03 00") << "only the status poll reads the drive";

        // The same while the variables view reads in a cycle (every read
        // proven now: the link copied): the verdict after two answer waits
        // whoever meets the silence first, the status poll beside a read or
        // in hand.
        vars = varsView();
        ASSERT_NE(vars, nullptr);
        vars->CyclicAct->setChecked(true);
        const size_t cycling = runner.Transcript().Entries().size();
        ASSERT_TRUE(test::WaitFor([&] {
            for (const std::string& f : FramesSince(runner, cycling))
                if (f.rfind("88 ", 0) == 0)
                    return true;
            return false;
        })) << "the cyclic reads did not begin: "
            << varsState();
        ASSERT_TRUE(stopDrive(runner, *d, unanswered, frames, seconds, timeline));
        std::printf("variables read in a cycle: shown lost %.2f s after the drive stopped answering (%s)\n", seconds,
                    timeline.c_str());
        // Two waits: a send, and its next with the status read beside it;
        // or the status read in hand, twice.
        EXPECT_LE(unanswered, 3u) << joined(frames);
        vars->CyclicAct->setChecked(false);
        goTo("Parameters");

        // On Ethernet, a drive that answers everything but the barrier reads
        // after the login: told as such, in the window's notice of that
        // drive.
        TDevice* e = login(static_cast<int32_t>(0x7F000040));
        ASSERT_NE(e, nullptr);
        const int barriers = ethRunner.Faults().Add("cmd=36 times=0 drop");
        const auto t0 = Clock::now();
        ASSERT_TRUE(test::WaitFor([&] {
            return e->DeviceType() == dtConnectionLost &&
                textOf(e).find("not the read of its flash memory") != std::string::npos;
        })) << textOf(e);
        std::printf("barrier reads unanswered: told %.2f s after\n",
                    std::chrono::duration<double>(Clock::now() - t0).count());
        noticeWhole(e);
        const std::string unconfirmed = textOf(e);
        EXPECT_EQ(unconfirmed.rfind(DriveNameAndPlace(*e) + ": The drive answers, but not the read of its flash memory", 0),
                  0u)
            << unconfirmed;
        EXPECT_EQ(unconfirmed.find(DriveNameAndPlace(*d)), std::string::npos) << "the other drive's in its own";

        // The first drive's link copies again: its notice comes beside the
        // second drive's, each with its own close button and scroll bar, and
        // closing one leaves the other as it was.
        {
            const int again = runner.Faults().Add("cmd=05 times=0 duplicate=50");
            TScopedTimeOverride quiet(StatusServiceDoubledQuietTime, 0);
            status.BlinkDevice();
            ASSERT_TRUE(test::WaitFor([&] { return noticeText().find(repeated) != std::string::npos; }))
                << noticeText();
            runner.Faults().Remove(again);
        }
        QCoreApplication::processEvents();
        const TNoticeArea::TNotice ofD = noticeOf(d), ofE = noticeOf(e);
        ASSERT_NE(ofD.Row, ofE.Row);
        EXPECT_NE(ofD.CloseBtn, ofE.CloseBtn);
        EXPECT_EQ(noticeText().rfind(DriveNameAndPlace(*d) + ": ", 0), 0u) << noticeText();
        EXPECT_EQ(noticeText().find(DriveNameAndPlace(*e)), std::string::npos) << noticeText();
        noticeWhole(d);
        noticeWhole(e);
        QTest::mouseClick(ofD.CloseBtn, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(noticeText().empty());
        EXPECT_EQ(textOf(e), unconfirmed) << "closing one drive's notice closed another's";
        noticeWhole(e);

        ethRunner.Faults().Remove(barriers);
        ASSERT_TRUE(test::WaitFor([&] { return e->DeviceType() == dtOnline; }));
        EXPECT_EQ(textOf(e).find("not the read of its flash memory"), std::string::npos) << "gone once it answers";

        prompt.Answer(mrYes);
        prompt.Answer(mrYes);
        w.close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    EXPECT_EQ(exitCode, 0);
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
