// The status service against a simulated drive (RS232 over a
// pseudo-terminal, poll interval lowered): the status word and the node's
// image, a drive that stops answering and comes back, a swapped drive, the
// start, stop and blink requests, setup scripts, a status answer the drive
// ends with 0xEC, and a link that sends answers twice told to the user.
#include "devices/StatSrv.h"

#include "comm/OvraServ.h"
#include "comm/ServActr.h"
#include "kernel/ModTree.h"
#include "kernel/MxTLib20.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vo {
namespace {

using namespace std::chrono_literals;

class StatusServiceTest : public test::DeviceTestBase {
protected:
    TDevice& Online(SimDriveDescription Drive) {
        Attach(std::move(Drive));
        TDevice& d = NewDevice();
        EXPECT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstStarted);
        return d;
    }
    TDevice& Online() { return Online(SimLoadDrive(SimDataDir() + "/vx41.drive")); }
    bool Until(const std::function<bool()>& Pred) { return RunUntil(Pred, vo::test::HangLimit); }
    // The notices that tell a doubling link. On a slow machine the first
    // copies can be told before as answers no request took: copies that
    // came outside a window, which only a later window calls copies.
    std::vector<std::pair<MyAnsiString, MyAnsiString>> DoubledNotices() const {
        std::vector<std::pair<MyAnsiString, MyAnsiString>> out;
        for (const auto& n : Shell.driveNotices)
            if (n.second.find(": the drive or its link sends answers twice.") != MyAnsiString::npos)
                out.push_back(n);
        return out;
    }

    TScopedTimeOverride Poll{StatusServicePollInterval, 100};
};

TEST_F(StatusServiceTest, ASilentDriveIsLostAndRecovered) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    EXPECT_EQ(s.MainState(), 0x8018);
    EXPECT_TRUE(s.GetOnline());
    EXPECT_TRUE(s.GetInstancePresent(0));
    EXPECT_TRUE(s.GetInstancePresent(1));
    EXPECT_FALSE(s.GetInstancePresent(2));
    EXPECT_FALSE(s.GetInstancePresent(3));
    EXPECT_EQ(d.Model().ImageIndex(), ImageStopped);

    Runner->Faults().Add("cmd=03 times=3 drop");
    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtConnectionLost; }));
    EXPECT_FALSE(s.GetOnline());
    EXPECT_TRUE(s.GetCommWarning());
    EXPECT_FALSE(s.GetCommError());
    EXPECT_EQ(d.Model().ImageIndex(), ImageNoConnection);

    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtOnline; }));
    EXPECT_EQ(s.MainState(), 0x8018);
    EXPECT_EQ(d.Model().ImageIndex(), ImageStopped);
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
}

// The start reads the status word before the device goes on. A drive that
// misses one read (all its tries) is read again and starts; one that never
// answers ends the start in the device's error state after a bounded number
// of reads, with a message that names the drive and the reason, and is not
// polled afterwards.
TEST_F(StatusServiceTest, AStartWhoseStatusReadsGetNoAnswer) {
    Attach(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    {
        SCOPED_TRACE("the first read's tries are lost");
        Runner->Faults().Add(ansi::Fmt("cmd=03 times=%d drop", ServerActorMaxTries));
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstStarted);
        EXPECT_EQ(Status(d).ServiceStatus(), dsStarted);
        EXPECT_EQ(Status(d).MainState(), 0x8018);
        EXPECT_EQ(Prompt.Count(), 0u);
        ASSERT_TRUE(Stop(d));
        Runner->Faults().Clear();
    }
    {
        SCOPED_TRACE("no status answer at all");
        Runner->Faults().Add("cmd=03 times=0 drop");
        const size_t before = CountFrames("03 00");
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstError);
        EXPECT_EQ(Status(d).ServiceStatus(), dsError);
        // Every read is sent three times: the drive answers the barrier
        // before each later one, so it is not silent.
        EXPECT_EQ(CountFrames("03 00") - before, size_t(ServerActorMaxTries * StatusServiceLoginReads));
        const std::string text =
            "COM7: The drive does not answer its status request (Time out: No response from drive); the drive "
            "cannot be used.";
        ASSERT_EQ(Prompt.Count(), 1u);
        EXPECT_EQ(Prompt.Texts()[0], text);
        EXPECT_TRUE(Trace.Contains(text));
        EXPECT_EQ(d.Model().ImageIndex(), ImageNoConnection);
        // No poll follows a failed start.
        const size_t polls = CountFrames("03 00");
        Settle(500ms);
        EXPECT_EQ(CountFrames("03 00"), polls);
        ASSERT_TRUE(Stop(d));
        EXPECT_EQ(d.State(), dstStopped);
        EXPECT_EQ(Status(d).ServiceStatus(), dsStopped);
    }
}

TEST_F(StatusServiceTest, ASwappedDriveAsksToReconnect) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    Shell.connectionLostAnswer = TConnectionLostAnswer::Retry;
    Runner->Faults().Add("cmd=03 from=2 times=0 swapid");
    ASSERT_TRUE(Until([&] { return Shell.connectionLostMessages.size() >= 2; }));
    EXPECT_EQ(Shell.connectionLostMessages[0], "COM7: Device has changed! Please reconnect the original device.");
    EXPECT_TRUE(Trace.Contains(ansi::Fmt("%u %u %u", 0xFFFF ^ 0x3039, 0xFFFF ^ 0x0001, 0xFFFF ^ 0x1041)));
    EXPECT_EQ(d.State(), dstStarted);

    // Going offline without logout.
    Shell.connectionLostAnswer = TConnectionLostAnswer::GoOffline;
    ASSERT_TRUE(Until([&] { return s.MainState() == 0 && s.WorkState() == TStatusService::TWorkState::wsReady &&
                                !Ovra(d).DeviceOnline(); }));
    Settle(100ms);
    EXPECT_EQ(CountFrames("02"), 0u);
    EXPECT_EQ(d.Model().ImageIndex(), ImageOffline);
    // The device, now offline, still stops.
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_EQ(s.ServiceStatus(), dsStopped);
}

TEST_F(StatusServiceTest, StartStopAndBlink) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    std::vector<int> images;
    s.StartDevice();
    ASSERT_TRUE(Until([&] {
        if (images.empty() || images.back() != d.Model().ImageIndex())
            images.push_back(d.Model().ImageIndex());
        return s.GetRunning();
    }));
    EXPECT_EQ(CountFrames("20"), 1u);
    EXPECT_EQ(images, (std::vector<int>{ImageStopped, ImageStarting, ImageRunning}));

    // The stop answer clears the running bit before the next status answer
    // (none comes while the poll is held).
    ASSERT_TRUE(HoldStatusPoll(d));
    s.StopDevice();
    ASSERT_TRUE(Until([&] { return !s.GetRunning(); }));
    // (A command is proven by the barrier read after it, at the flash base.)
    {
        const auto in = FramesIn();
        const auto last = std::find_if(in.rbegin(), in.rend(), [](const auto& f) { return f.rfind("36 ", 0) != 0; });
        ASSERT_NE(last, in.rend());
        EXPECT_EQ(*last, "21");
    }

    s.BlinkDevice();
    ASSERT_TRUE(Until([&] { return CountFrames("05 FF FF 01") == 1; }));
    Settle(300ms);
    EXPECT_EQ(CountFrames("05 FF FF 01"), 1u);
    Runner->WithDrive([](SimDrive& drive) { EXPECT_EQ(drive.EventCount("blink"), 1u); });
}

TEST_F(StatusServiceTest, NoStartWithoutExecutableFirmware) {
    SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
    for (auto& i : drive.drive.Instances())
        i.present = false;
    SimNodeFields f; // the program node becomes a node of another kind
    f.fileType = 9;
    drive.drive.Poke(0x8000, SimBuildInfoNode(f, 0x41, 2));
    TDevice& d = Online(std::move(drive));
    EXPECT_EQ(Modules(d).GetStrVar("ProgramStartAddr"), "");
    Status(d).StartDevice();
    ASSERT_TRUE(Until([&] { return Prompt.Count() == 1; }));
    EXPECT_EQ(Prompt.Texts()[0], LangText("StatusSrv_No_Firmware"));
    EXPECT_TRUE(Trace.Contains("There is not executable firmware on the drive!"));
    Settle(300ms);
    EXPECT_EQ(CountFrames("20"), 0u);
    EXPECT_EQ(Prompt.Count(), 1u);
}

// A second drive on COM8 beside the one on COM7.
class TwoDrivesStatusTest : public StatusServiceTest {
protected:
    void SetUp() override {
        StatusServiceTest::SetUp();
        Runner2 = std::make_unique<SimRunner>(SimLoadDrive(SimDataDir() + "/vx41.drive"));
        Line2 = std::make_unique<SimPtyTransport>(*Runner2);
        Runner2->Start();
        ComPortTable::Instance().Map("COM8", Line2->SlavePath());
        ASSERT_TRUE(Server->AddPortDriver("COM8", std::make_shared<TRsDriver>(2, 38400)));
    }
    void TearDown() override {
        Manager.reset();
        CloseLink();
        Line2.reset();
        Runner2.reset();
        ComPortTable::Instance().Unmap("COM8");
        StatusServiceTest::TearDown();
    }
    size_t Polls2() const {
        size_t n = 0;
        for (const auto& f : Runner2->Transcript().Frames(SimDirection::In))
            n += SimToHex(f) == "03 00";
        return n;
    }
    std::unique_ptr<SimRunner> Runner2;
    std::unique_ptr<SimPtyTransport> Line2;
};

// A box that a service's step raises is open while the user reads it: the
// asking service waits for the answer, every other drive goes on being polled.
TEST_F(TwoDrivesStatusTest, ABoxFromOneDrivesServiceKeepsTheOtherDrivePolled) {
    SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
    for (auto& i : drive.drive.Instances())
        i.present = false;
    SimNodeFields f;
    f.fileType = 9;
    drive.drive.Poke(0x8000, SimBuildInfoNode(f, 0x41, 2));
    TDevice& first = Online(std::move(drive));
    TDevice& second = NewDevice();
    second.SetStrVar("PortName", "COM8");
    ASSERT_TRUE(Start(second));
    ASSERT_EQ(second.State(), dstStarted);

    // Stands for the window's box: its modal loop runs until the other drive
    // was polled a few times more.
    struct TModalBox : TUserPrompt {
        TModalResult Prompt(const TPromptRequest& R) override {
            Texts.push_back(R.Text);
            TMxModalWait wait;
            AskedFromStep = wait.Task() != nullptr;
            PolledMeanwhile = RunWhileOpen();
            wait.End();
            return mrOk;
        }
        std::function<bool()> RunWhileOpen;
        std::vector<MyAnsiString> Texts;
        bool AskedFromStep = false, PolledMeanwhile = false;
    } box;
    box.RunWhileOpen = [this] {
        const size_t polls = Polls2();
        return RunUntil([&] { return Polls2() >= polls + 3; }, vo::test::HangLimit);
    };
    TUserPromptScope scope(box);
    Status(first).StartDevice();
    ASSERT_TRUE(Until([&] { return box.Texts.size() == 1; }));
    EXPECT_EQ(box.Texts[0], LangText("StatusSrv_No_Firmware"));
    EXPECT_TRUE(box.AskedFromStep);
    EXPECT_TRUE(box.PolledMeanwhile) << "the other drive was not polled while the box was open";
    // The first drive's service goes on after the answer.
    const size_t polls = CountFrames("03 00");
    EXPECT_TRUE(Until([&] { return CountFrames("03 00") > polls + 2; }));
    EXPECT_EQ(box.Texts.size(), 1u);
}

TEST_F(StatusServiceTest, SetupRunsTheLoadScriptAndRefusesOtherFiles) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    // The script refuses the kind before it reaches the drive; it says so.
    s.SetupDevice("Firmware\\x.gr3", false);
    ASSERT_TRUE(Until([&] { return !s.SetupRequest() && Prompt.Count() == 1; }));
    EXPECT_TRUE(Trace.Contains("Load: Firmware\\x.gr3 into " + DriveNameAndPlace(d)));
    EXPECT_EQ(Prompt.Texts()[0], "x.gr3 was not loaded into " + DriveNameAndPlace(d) + ": Velkor-Ovra cannot load .GR3 files into a drive, only Intel HEX files (.h86). "
                                                                                       "Nothing was sent to the drive.");

    s.SetupDevice("x.txt", false);
    const size_t polls = CountFrames("03 00");
    ASSERT_TRUE(Until([&] { return CountFrames("03 00") > polls + 2; }));
    EXPECT_FALSE(s.SetupRequest());
    size_t refusals = 0;
    for (const auto& l : Trace.Lines())
        refusals += l.find("TStatusService.Setup: unknown file extension .TXT") != std::string::npos;
    EXPECT_EQ(refusals, 1u);
}

TEST_F(StatusServiceTest, AStopWhileARequestIsOutWaitsForItsAnswer) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    Runner->Faults().Add("cmd=03 times=1 delay=300");
    ASSERT_TRUE(Until([&] { return s.WorkState() == TStatusService::TWorkState::wsWait; }));
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_EQ(s.ServiceStatus(), dsStopped);
}

TEST_F(StatusServiceTest, AnAnswerEndedWithECKeepsThePollingGoing) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    Runner->Faults().Add("cmd=03 times=1 status=EC");
    const size_t polls = CountFrames("03 00");
    ASSERT_TRUE(Until([&] { return CountFrames("03 00") > polls + 2; }));
    EXPECT_EQ(d.DeviceType(), dtOnline);
    EXPECT_EQ(s.MainState(), 0x8018);
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_EQ(s.ServiceStatus(), dsStopped);
}

// A link that doubles answers is shown to the user at its first doubled
// answer, with the drive's name and what it means, and again only after it
// has doubled none for the quiet time: a link that goes on doubling does not
// bring the notice back each time the user closes it.
TEST(DoubledAnswersNotice, FirstThenOnlyAfterAQuietTime) {
    struct TStep {
        uint64_t Count;
        int64_t Now;
        bool Due;
    };
    const TStep steps[] = {
        {0, 0, false}, // none yet
        {1, 100, true}, // the first
        {1, 500, false}, // no new one
        {4, 30000, false}, // more within the quiet time after the last
        {9, 89000, false}, // 59 s after the last: still not quiet
        {9, 500000, false}, // quiet for long, but nothing new
        {10, 500000, true}, // the first after a quiet time
        {11, 500001, false},
        {12, 560001, true}, // exactly the quiet time
    };
    TDoubledAnswersNotice notice;
    for (const TStep& s : steps)
        EXPECT_EQ(notice.Due(s.Count, s.Now, 60000), s.Due) << s.Count << " at " << s.Now;
}

TEST_F(StatusServiceTest, ALinkThatDoublesAnswersIsToldToTheUser) {
    TDevice& d = Online();
    const auto doubled = [&] {
        uint64_t n = 0;
        for (const auto& dev : Server->DeviceList().Devices())
            n += dev->DoubledAnswers();
        return n;
    };
    EXPECT_TRUE(Shell.driveNotices.empty());
    Runner->Faults().Add("cmd=03 from=2 times=0 duplicate=1");
    ASSERT_TRUE(Until([&] { return !DoubledNotices().empty(); }));
    ASSERT_EQ(DoubledNotices().size(), 1u);
    EXPECT_EQ(DoubledNotices()[0].first, d.Name());
    EXPECT_EQ(DoubledNotices()[0].second,
              DriveNameAndPlace(d) +
                  ": the drive or its link sends answers twice. Every value of it is now proven by a barrier read "
                  "after its requests, and the program waits for the copies to pass after each answer, which "
                  "makes the work with it slower, for as long as it is logged in. Reads and writes that met a "
                  "copy are executed again; a transfer that cannot be repeated (a command, a flash write) fails "
                  "with \"the drive or link doubles answers: no answer of the transfer could be trusted (B7h)\".");
    // The link goes on doubling: no new notice.
    const uint64_t seen = doubled();
    const std::size_t notices = Shell.driveNotices.size();
    ASSERT_TRUE(Until([&] { return doubled() >= seen + 3 && Status(d).WorkState() == TStatusService::TWorkState::wsReady; }));
    EXPECT_EQ(Shell.driveNotices.size(), notices);
    // Once the quiet time has passed, the next doubled answer tells again.
    TScopedTimeOverride quiet(StatusServiceDoubledQuietTime, 0);
    ASSERT_TRUE(Until([&] { return DoubledNotices().size() >= 2; }));
    EXPECT_EQ(DoubledNotices()[1], DoubledNotices()[0]);
    EXPECT_EQ(Prompt.Count(), 0u); // no box
    ASSERT_TRUE(Stop(d));
}

// Copies that came after the last poll are told when the drive stops: a
// program that ends right after them does not leave them untold. (The copy
// here is of a command's answer, outside any window.)
TEST_F(StatusServiceTest, ADoublingAfterTheLastPollIsToldAtTheStop) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    const auto counted = [&] {
        uint64_t n = 0;
        for (const auto& dev : Server->DeviceList().Devices())
            n += dev->DoubledAnswers() + dev->RepeatedChanges();
        return n;
    };
    ASSERT_TRUE(HoldStatusPoll(d));
    Runner->Faults().Add("cmd=05 times=1 duplicate=50");
    s.BlinkDevice();
    ASSERT_TRUE(Until([&] { return counted() > 0 && s.WorkState() == TStatusService::TWorkState::wsReady; }));
    EXPECT_TRUE(Shell.driveNotices.empty());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Stop(d));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(Shell.driveNotices.size(), 1u);
    EXPECT_EQ(Shell.driveNotices[0].first, d.Name());
    // (The copy counts once more where it lands in the barrier's window
    // after the blink: "1 answer" or "2 answers" so far.)
    EXPECT_NE(err.find("[Warning] " + DriveNameAndPlace(d) + ": the link doubles answers: "), std::string::npos) << err;
    EXPECT_NE(err.find(" A write may have been repeated by the link: 1 answer of a write or a command came that no "
                       "request explains."),
              std::string::npos)
        << err;
}

// An answer that went missing is told too, even where the second try read
// the right status: with the counts, without a box, and not as a link that
// doubles answers; once only while nothing new goes wrong.
TEST_F(StatusServiceTest, AnAnswerThatWentMissingIsToldToTheUser) {
    TDevice& d = Online();
    EXPECT_TRUE(Shell.driveNotices.empty());
    Runner->Faults().Add("cmd=03 from=2 times=1 drop");
    ASSERT_TRUE(Until([&] { return !Shell.driveNotices.empty(); }));
    ASSERT_EQ(Shell.driveNotices.size(), 1u);
    EXPECT_EQ(Shell.driveNotices[0].first, d.Name());
    EXPECT_EQ(Shell.driveNotices[0].second,
              DriveNameAndPlace(d) +
                  ": 1 answer of the drive went missing and 0 answers came that no request took (so far). The "
                  "reads and writes that met them were executed again or failed. A drive that stalls or a link "
                  "that loses, delays or copies frames does this; if it goes on, check the cable, a gateway or "
                  "the network.");
    EXPECT_EQ(Prompt.Count(), 0u);
    EXPECT_EQ(d.DeviceType(), dtOnline);
    // Polls answered since: no new notice.
    const uint64_t answers = Runner->Transcript().Frames(SimDirection::Out).size();
    ASSERT_TRUE(Until([&] { return Runner->Transcript().Frames(SimDirection::Out).size() >= answers + 3; }));
    EXPECT_EQ(Shell.driveNotices.size(), 1u);
    ASSERT_TRUE(Stop(d));
}

// Copies that came during the login named the drive before its name was
// read ("BOX1 on COM7"): once the name is known, the notice names it, and so
// does a line on stderr that ties it to the name used there before.
TEST_F(StatusServiceTest, ADoublingToldBeforeTheDrivesNameIsToldAgainByItsName) {
    TDevice& d = Online();
    const MyAnsiString before = DriveNameAndPlace(d);
    Runner->Faults().Add("cmd=03 from=2 times=0 duplicate=1");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Until([&] { return !DoubledNotices().empty(); }));
    // The name the drive reports from now on (as a login reads it).
    d.SetCaption("Gantry X");
    ASSERT_NE(DriveNameAndPlace(d), before);
    ASSERT_TRUE(Until([&] { return DoubledNotices().size() >= 2; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Shell.driveNotices.back().first, d.Name());
    EXPECT_EQ(Shell.driveNotices.back().second.rfind(DriveNameAndPlace(d) + ": the drive or its link sends answers twice.", 0), 0u)
        << Shell.driveNotices.back().second;
    EXPECT_NE(err.find("[Warning] " + before + ": the link doubles answers: "), std::string::npos) << err;
    EXPECT_NE(err.find("[Warning] " + DriveNameAndPlace(d) + " (" + before + " above): the link doubles answers;"),
              std::string::npos)
        << err;
    // Told once: the name does not change again.
    const std::size_t notices = Shell.driveNotices.size();
    ASSERT_TRUE(Until([&] { return Status(d).WorkState() == TStatusService::TWorkState::wsReady; }));
    EXPECT_EQ(Shell.driveNotices.size(), notices);
    ASSERT_TRUE(Stop(d));
}

} // namespace
} // namespace vo
