// The status service against a simulated drive (RS232 over a
// pseudo-terminal, poll interval lowered): the status word and the node's
// image, a drive that stops answering and comes back, a swapped drive, the
// start, stop and blink requests, setup scripts, a status answer the drive
// ends with 0xEC, and a link that sends answers twice told to the user.
#include "devices/StatSrv.h"

#include "comm/OvraServ.h"
#include "comm/ServActr.h"
#include "comm/WriteJournal.h"
#include "kernel/ModTree.h"
#include "kernel/MxTLib20.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

    // Two status reads unanswered, with nothing else coming from the drive:
    // it is shown lost (a third send would only wait longer).
    Runner->Faults().Add("cmd=03 times=2 drop");
    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtConnectionLost; }));
    EXPECT_FALSE(s.GetOnline());
    EXPECT_TRUE(s.GetCommWarning());
    EXPECT_FALSE(s.GetCommError());
    EXPECT_EQ(d.Model().ImageIndex(), ImageNoConnection);
    // The lines name the drive with its port.
    ASSERT_FALSE(Shell.connectionChanges.empty());
    EXPECT_EQ(Shell.connectionChanges.back(),
              std::make_pair(DriveMessageName(d) +
                                 ": Connection to the drive lost (Time out: No response from drive): reads and "
                                 "writes fail until the drive answers again.",
                             true));

    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtOnline; }));
    EXPECT_EQ(s.MainState(), 0x8018);
    EXPECT_EQ(d.Model().ImageIndex(), ImageStopped);
    EXPECT_EQ(Shell.connectionChanges.back(), std::make_pair(DriveMessageName(d) + ": The drive answers again.", false));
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
        // Every read is sent twice: nothing at all comes from the drive
        // between its sends (a silent drive is told within two waits). The
        // drive answers the barrier before each later read, so that one is
        // sent again.
        EXPECT_EQ(CountFrames("03 00") - before, size_t(2 * StatusServiceLoginReads));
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

// Without a window nobody answers the question about a changed drive: the
// device is shown lost and its requests are held back (they fail, naming
// the changed drive), nobody is asked again while the other drive answers,
// and the original drive's answer brings the device back, still logged in.
TEST_F(StatusServiceTest, ASwappedDriveNobodyChoseForIsShownLostUntilTheOriginalAnswers) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    Shell.connectionLostAnswer = TConnectionLostAnswer::Unanswered;
    // (The identity is the first regular status answer's.)
    ASSERT_TRUE(Until([&] { return s.DeviceInfoValid(); }));
    Runner->Faults().Add("cmd=03 times=0 swapid");
    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtConnectionLost; }));
    const auto reads = s.StatusReadCount();
    ASSERT_TRUE(Until([&] { return s.StatusReadCount() >= reads + 3; }));
    EXPECT_TRUE(d.DriveChanged());
    EXPECT_EQ(Ovra(d).LinkLostResult(), OvraResDriveChanged);
    EXPECT_FALSE(s.GetOnline());
    EXPECT_TRUE(s.GetCommError());
    EXPECT_EQ(d.Model().ImageIndex(), ImageNoConnection);
    EXPECT_EQ(d.GetStrVar("DeviceStatus"), "Connection Lost");
    EXPECT_EQ(Shell.connectionLostMessages,
              std::vector<MyAnsiString>{"COM7: Device has changed! Please reconnect the original device."});
    const std::vector<std::pair<MyAnsiString, bool>> told{
        {DriveMessageName(d) + ansi::Fmt(": Another drive answers in place of the drive logged in (serial number %u "
                                         "%u, part number %u): reads and writes fail until the original drive "
                                         "answers again.",
                                         0xFFFF ^ 0x3039, 0xFFFF ^ 0x0001, 0xFFFF ^ 0x1041),
         true}};
    EXPECT_EQ(Shell.connectionChanges, told);

    Runner->Faults().Clear();
    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtOnline; }));
    EXPECT_FALSE(d.DriveChanged());
    EXPECT_EQ(s.MainState(), 0x8018);
    EXPECT_EQ(d.Model().ImageIndex(), ImageStopped);
    EXPECT_EQ(Shell.connectionChanges.back(),
              std::make_pair(DriveMessageName(d) + ": The original drive answers again.", false));
    EXPECT_TRUE(Ovra(d).DeviceOnline());
    EXPECT_EQ(CountFrames("02"), 0u) << "no logout";
    EXPECT_EQ(Shell.connectionLostMessages.size(), 1u);
}

// The drive named in front of a message about it, by how it is reached;
// one without a port (made by a script, offline) by its name, never a bare
// ": " ("Parameter not valid (: parameter ...)").
TEST_F(StatusServiceTest, DrivePrefixNamesTheDriveAlsoWithoutAPort) {
    struct Case {
        const char* Port;
        TInterfaceType Kind;
        const char* Prefix;
    };
    const Case cases[] = {
        {"COM7", ifRS232, "COM7: "},
        {"CAN", ifCAN, "ID 5 on CAN: "},
        {"ETH", ifEthernet, "IP Address: 10.0.0.5: "},
        {"", ifRS232, "PORTLESS: "},
        {"", ifOffline, "PORTLESS: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Prefix);
        TDevice& d = Manager->CreateDevice("PORTLESS", "VelkorOnline");
        d.SetStrVar("PortName", c.Port);
        d.SetInterfaceType(c.Kind);
        d.SetDeviceMACID(5);
        d.SetDeviceIP(IPStrToInt("10.0.0.5"));
        EXPECT_EQ(DrivePrefix(d), c.Prefix);
        Manager->DestroyDevice(d);
    }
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

// Each kind of fault is told on its own: a kind met for the first time at
// once, whatever was told before; the same kind again only after a quiet
// time. An answer gone missing
// waits until the device is in step again (it may still come late, and is
// then told as late) or for the hold time; an answer no request took waits
// one report, and is a copy once the link was told to double answers.
TEST(LinkFaultNotices, EachKindToldWhenFirstMet) {
    struct TStep {
        bool Fresh; // a new drive: nothing told yet
        TLinkFaultNotices::TCounts Counts; // doubled, repeated, missing, surplus, late
        int64_t Now;
        bool InStep;
        bool Doubled, Repeated, Irregular; // told now
        const char* What;
    };
    const TStep steps[] = {
        {true, {0, 0, 0, 0, 0}, 0, true, false, false, false, "nothing yet"},
        {false, {1, 0, 0, 0, 0}, 100, true, true, false, false, "the first copy"},
        {false, {1, 1, 0, 0, 0}, 200, true, false, true, false, "a write repeated, within the quiet time"},
        {false, {1, 2, 0, 0, 0}, 300, true, false, false, false, "another one within the quiet time: counted"},
        {false, {4, 2, 0, 0, 0}, 400, true, false, false, false, "more copies: quiet"},
        {false, {4, 2, 1, 0, 0}, 500, false, false, false, false, "missing, the device out of step"},
        {false, {4, 2, 1, 0, 0}, 900, true, false, false, true, "missing, in step: a new kind"},
        {false, {4, 2, 1, 3, 0}, 1000, true, false, false, false, "surplus answers are the copies told"},
        {false, {4, 2, 1, 3, 2}, 1100, true, false, false, true, "late answers: a new kind"},
        {false, {4, 2, 1, 3, 3}, 1200, true, false, false, false, "more late ones: quiet"},
        {false, {4, 2, 2, 3, 3}, 1300, false, false, false, false, "another missing, out of step"},
        {false, {4, 2, 1, 3, 4}, 1400, true, false, false, false, "it came late: told already"},
        {false, {4, 2, 1, 3, 5}, 61400, true, false, false, true, "late again after the quiet time"},
        {false, {4, 3, 1, 3, 5}, 61500, true, true, true, false, "a write no request explains after the quiet time"},

        {true, {0, 0, 0, 1, 0}, 0, true, false, false, false, "a surplus answer waits a report"},
        {false, {0, 0, 0, 1, 0}, 500, true, false, false, true, "then it is told"},
        {false, {0, 0, 1, 1, 0}, 600, false, false, false, false, "missing, out of step"},
        {false, {0, 0, 1, 1, 0}, 10599, false, false, false, false, "still within the hold time"},
        {false, {0, 0, 1, 1, 0}, 10600, false, false, false, true, "the hold time is over"},
        {false, {1, 0, 1, 1, 0}, 10700, true, true, false, false, "the first copy: a new kind"},

        {true, {0, 0, 1, 0, 0}, 0, false, false, false, false, "missing"},
        {false, {0, 0, 0, 0, 1}, 500, true, false, false, true, "its late answer: told as late only"},

        {true, {0, 0, 0, 0, 3}, 0, true, false, false, true, "answers late"},
        {false, {0, 0, 1, 0, 3}, 100, true, false, false, true, "one missing, in step: told at once"},
        {false, {0, 0, 0, 0, 4}, 200, true, false, false, true, "it came late after all, within the quiet time: told again, without the loss"},
        {false, {0, 0, 0, 0, 5}, 300, true, false, false, false, "more late ones: quiet"},
    };
    std::unique_ptr<TLinkFaultNotices> notices;
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.What);
        if (s.Fresh)
            notices = std::make_unique<TLinkFaultNotices>();
        const TLinkFaultNotices::TDue due = notices->Report(s.Counts, s.Now, 60000, s.InStep, 10000);
        EXPECT_EQ(due.Doubled, s.Doubled);
        EXPECT_EQ(due.Repeated, s.Repeated);
        EXPECT_EQ(due.Irregular, s.Irregular);
    }
    // The last told: four answers late, none missing.
    EXPECT_EQ(notices->Told().Missing, 0u);
    EXPECT_EQ(notices->Told().Late, 4u);
}

// The last report before the drive is left (a stop, a logout, the end of a
// run) tells what still waits: an answer no request took that would wait
// one report more, an answer gone missing within its hold time.
TEST(LinkFaultNotices, TheFinalReportTellsWhatWaits) {
    const struct {
        const char* What;
        TLinkFaultNotices::TCounts Counts; // doubled, repeated, missing, surplus, late
    } cases[] = {
        {"an answer no request took, counted since the last report", {0, 0, 0, 1, 0}},
        {"an answer gone missing, the device out of step, within the hold time", {0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TLinkFaultNotices waits, final;
        EXPECT_FALSE(waits.Report(c.Counts, 100, 60000, false, 10000).Irregular) << "waits while polls go on";
        EXPECT_TRUE(final.Report(c.Counts, 100, 60000, false, 10000, true).Irregular);
        EXPECT_EQ(final.Told().Missing, c.Counts.Missing);
    }
}

// Every notice of a link fault says what was seen and what the program did,
// in whole sentences: an answer no request explains (a copied answer or a
// request executed again give one alike), a flash write in doubt, a place
// whose last write's outcome is not known, a variable by its caption, many
// blocks, a single answer too many, answers gone missing, and the line that
// ties a new name to the one told before.
TEST_F(StatusServiceTest, EveryNoticeSaysWhatHappenedInWholeSentences) {
    TDevice& d = Online();
    const MyAnsiString name = DriveNameAndPlace(d);
    const MyAnsiString seen = name + ": an answer came that no request explains; a copied answer gives one, and so "
                                     "does a request the link brought to the drive again.";
    // What the journal of a device tells after such an answer, for writes
    // sent before it.
    const auto redone = [&](const std::vector<std::pair<MyAnsiString, TWriteJournal::TOutcome>>& Writes,
                            const MyAnsiString& Answer, const MyAnsiString& Held = MyAnsiString("\x01\x00", 2)) {
        TWriteJournal j;
        j.SetWidths(TDriveWidths{4, 2, 1, 255});
        j.SetVariables(
            [](uint16_t Upid) { return Upid == 0x17A0 ? std::optional<MyAnsiString>("Run Mode") : std::nullopt; });
        uint64_t id = 0;
        for (const auto& [frame, outcome] : Writes) {
            ++id;
            j.Sent(id, frame, 1000 + static_cast<int64_t>(id));
            j.Resolved(id, outcome);
        }
        j.ChangeAnswered(Answer, 1500);
        std::vector<MyAnsiString> lines;
        for (const TWriteJournal::TRedo& r : j.TakeRedo(1500)) {
            TRedoOutcome o;
            o.What = r.What;
            o.Told = r.Told;
            o.Last = r.Last;
            o.Sent = r.Sent;
            o.Value = r.Value;
            o.Facts = r.Facts;
            o.Held = Held; // as read back
            lines.push_back(RedoLine(o));
        }
        return RedoneWritesNotice(d, lines);
    };
    using O = TWriteJournal::TOutcome;
    const auto word = [](int Value) { return MyAnsiString("\x11\x00\x01\x00\x00", 5) + static_cast<char>(Value) + '\0'; };
    std::vector<std::pair<MyAnsiString, O>> blocks;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 40; ++i)
            blocks.emplace_back(MyAnsiString("\x31", 1) + static_cast<char>(i * 4) + MyAnsiString("\0\0\0", 3) +
                                    static_cast<char>(pass) + '\x01' + static_cast<char>(pass) + '\x02',
                                O::Done);
    const struct {
        const char* What;
        std::function<MyAnsiString()> Text;
        MyAnsiString Expected;
    } cases[] = {
        {"an answer no request explains: a word read back holding another value",
         [&] { return redone({{word(1), O::Done}, {word(2), O::Done}}, MyAnsiString("\x11\x00", 2)); },
         seen + " Word 100h: the drive holds 1h, the value of an older write of it; the last value written was 2h; a "
                "copy of that older request, or another writer, may have set it back; it is not written again."},
        {"a word holding a value no write of the program's wrote: another writer's or the drive's own, not told",
         [&] {
             return redone({{word(1), O::Done}, {word(2), O::Done}}, MyAnsiString("\x11\x00", 2),
                           MyAnsiString("\x07\x00", 2));
         },
         ""},
        {"the last write's outcome not known: the value sent is named",
         [&] { return redone({{word(1), O::Done}, {word(2), O::Unknown}}, MyAnsiString("\x11\x00", 2)); },
         seen + " Word 100h: the drive holds 1h, the value of an older write of it; the program sent 2h last, and "
                "whether the drive took that write is not known; a copy of that older request, or another writer, may "
                "have set it back; it is not written again."},
        {"a variable read back: named by the module description's caption",
         [&] {
             return redone({{MyAnsiString("\x89\x01\xA0\x17\x01\x00", 6), O::Done},
                            {MyAnsiString("\x89\x01\xA0\x17\x02\x00", 6), O::Done}},
                           MyAnsiString("\x89\x00", 2));
         },
         seen + " Variable Run Mode (17A0h, RAM): the drive holds 1h, the value of an older write of it; the last value "
                "written was 2h; a copy of that older request, or another writer, may have set it back; it is not "
                "written again."},
        {"a write not sent again names its own cause, ahead of what a redo found",
         [&] {
             return RedoneWritesNotice(d, {"word 102h: the drive holds 1h, the value of an older write of it."},
                                       {"word 100h: its answer came among answers the link doubled. The write was "
                                        "not sent again and failed: check the value."});
         },
         name + ": Word 100h: its answer came among answers the link doubled. The write was not sent again and "
                "failed: check the value. An answer came that no request explains; a copied answer gives one, and so "
                "does a request the link brought to the drive again. Word 102h: the drive holds 1h, the value of an "
                "older write of it."},
        {"the same sentence twice (two motion command headers alike, two redos): told once",
         [&] {
             const MyAnsiString header = "the write of variable PC Motion Command Header (17A0h, RAM) that starts an "
                                         "action (89h) may have been executed again by a request the link brought "
                                         "twice; it is not sent again.";
             return RedoneWritesNotice(d, {header, header});
         },
         seen + " The write of variable PC Motion Command Header (17A0h, RAM) that starts an action (89h) may have "
                "been executed again by a request the link brought twice; it is not sent again."},
        {"a flash write in doubt: nothing read back",
         [&] { return redone({{MyAnsiString("\x32\x00\x00\x01\x00\x01\x02", 7), O::Done}}, MyAnsiString("\x32\x00", 2)); },
         seen + " The flash write at 10000h may have been executed again by a request the link brought twice; a read "
                "cannot show it, so it is neither read back nor sent again."},
        {"many blocks: the last sentence says what was done with all of them",
         [&] {
             const MyAnsiString all = redone(blocks, MyAnsiString("\x31\x00", 2));
             const size_t last = all.rfind(". ");
             return all.substr(0, seen.size()) + all.substr(last + 1);
         },
         seen + " 40 words and blocks written lately may have been changed by a copy of an older write; the first 16 "
                "were read back (those that differ are named), the other 24, at 40h to 9Ch, are neither read back "
                "nor written again: check them."},
        {"a single answer too many",
         [&] { return IrregularAnswersNotice(d, 0, 1, 0); },
         name + ": 1 answer of the drive came that no request took (so far). From now on every value of the drive "
                "is proven by a barrier read after its requests (slower). A link that loses, delays or copies frames "
                "does this."},
        {"a single answer gone missing",
         [&] { return IrregularAnswersNotice(d, 1, 0, 0); },
         name + ": 1 answer of the drive went missing (so far). If the link also put an older answer of the same kind "
                "in a lost one's place, which no rule can tell, values read around then may be wrong and should be "
                "read again. A link that loses, delays or copies frames does this."},
        {"answers missing and too many: values may be wrong",
         [&] { return IrregularAnswersNotice(d, 2, 3, 0); },
         name + ": 2 answers of the drive went missing and 3 answers came that no request took (so far). A copied "
                "answer may have taken the place of one that went missing: values read around then may be wrong "
                "and should be read again. A drive that stalls or a link that loses, delays or copies frames does "
                "this; if it goes on, check the cable, a gateway or the network."},
        {"answers late after a stall, in order: what was seen, and no value blamed",
         [&] { return IrregularAnswersNotice(d, 0, 0, 3, false, true); },
         name + ": 3 answers of the drive came late (so far), after the program had given up waiting for them. A "
                "drive busy with a long task or a link that delays frames does this."},
        {"an answer gone missing may have come late in the place of a later one",
         [&] { return IrregularAnswersNotice(d, 1, 0, 1, false, true); },
         name + ": 1 answer of the drive went missing (so far). An answer that went missing may have come late in "
                "the place of a later one of the same kind: values read around then may be wrong and should be read "
                "again. 1 answer of the drive came late (so far), after the program had given up waiting for it. A "
                "drive that stalls or a link that loses, delays or copies frames does this; if it goes on, check the "
                "cable, a gateway or the network."},
        {"a link that doubles answers, after an answer of a write no request explains",
         [&] { return DoubledAnswersNotice(d, true); },
         name + ": the drive or its link sends answers twice. Every value of it is now proven by a barrier read "
                "after its requests, and after each answer the program waits for the copies to pass until 16 "
                "answers in a row came without one, which makes the work with it slower. Reads that met a copy are "
                "executed again, and writes that met one are read back (done where the drive holds the value "
                "written); a transfer that can neither be repeated nor read back (a command, a flash write) fails "
                "with \"the drive or link doubles answers: no answer of the transfer could be trusted (B7h)\". An "
                "answer of a write or a command came that no request explains: a copied answer gives one, and so "
                "does a request the link brought to the drive twice, which undoes a later write if it came after "
                "it. The program reads back what it wrote lately and tells what the drive holds; it writes a "
                "setting again only where the drive holds the value of an older write of it that this program "
                "sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const MyAnsiString text = c.Text();
        EXPECT_EQ(text, c.Expected);
        // Every sentence starts upper case.
        for (size_t at = text.find(". "); at != MyAnsiString::npos; at = text.find(". ", at + 1))
            EXPECT_TRUE(at + 2 < text.size() && !(text[at + 2] >= 'a' && text[at + 2] <= 'z')) << text.substr(at);
    }
    ASSERT_TRUE(Stop(d));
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
                  "after its requests, and after each answer the program waits for the copies to pass until 16 "
                  "answers in a row came without one, which makes the work with it slower. Reads that met a copy "
                  "are executed again, and writes that met one are read back (done where the drive holds the value "
                  "written); a transfer that can neither be repeated nor read back (a command, a flash write) fails "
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
    // One copy is one answer, also where it lands in the barrier's window
    // after the blink.
    EXPECT_NE(err.find("[Warning] " + DriveMessageName(d) + ": the link doubles answers: 1 answer so far came "
                                                            "twice or too many;"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" 1 answer of a write or a command came that no request explains (so far): a copied answer "
                       "gives one, and so does a request the link brought to the drive again."),
              std::string::npos)
        << err;
}

// One copy of a block write's answer, coming at once, lands in the write's
// own proof window: the window counts it as an answer too many and the
// device as an answer of a write no request explains. It is one answer.
TEST_F(StatusServiceTest, OneCopyOfABlockWritesAnswerIsCountedOnce) {
    TDevice& d = Online();
    ASSERT_TRUE(HoldStatusPoll(d));
    const auto counts = [&] {
        TDeviceDriver::TAnswerCounts all;
        for (const auto& dev : Server->DeviceList().Devices()) {
            const TDeviceDriver::TAnswerCounts c = dev->Counts();
            all.Doubled += c.Doubled;
            all.Changes += c.Changes;
        }
        return all;
    };
    Runner->Faults().Add("cmd=31 times=1 duplicate=0");
    TOvraActorLease writer(*Client);
    bool done = false;
    writer->SetOnResponse([&](TOvraActor& A) {
        A.Reset();
        done = true;
    });
    Ovra(d).SetMemoryBlock()->Put(*writer, 0x100, MyAnsiString("\x01\x00\x02\x00", 4), 0);
    writer->Execute();
    ASSERT_TRUE(Until([&] { return done && counts().Changes > 0; }));
    EXPECT_EQ(counts().Changes, 1u);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Stop(d));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Warning] " + DriveMessageName(d) + ": the link doubles answers: 1 answer so far came "
                                                            "twice or too many;"),
              std::string::npos)
        << err;
}

// An answer no request took that came after the last poll is told when the
// drive is left, though while polls go on it would wait a report more (a
// window may still call it a copy): a script that ends right after it hears
// of it.
TEST_F(StatusServiceTest, AnAnswerNoRequestTookAfterTheLastPollIsToldAtTheStop) {
    TDevice& d = Online();
    ASSERT_TRUE(HoldStatusPoll(d));
    const auto unexplained = [&] {
        uint64_t n = 0;
        for (const auto& dev : Server->DeviceList().Devices())
            n += dev->Counts().Unexplained;
        return n;
    };
    // A word read whose answer comes again 50 ms later, after the read.
    Runner->Faults().Add("cmd=10 times=1 duplicate=50");
    TOvraActorLease reader(*Client);
    bool done = false;
    reader->SetOnResponse([&](TOvraActor& A) {
        A.Reset();
        done = true;
    });
    Ovra(d).GetMemoryWord()->Put(*reader, 0x100, 0);
    reader->Execute();
    ASSERT_TRUE(Until([&] { return done && unexplained() > 0; }));
    EXPECT_TRUE(Shell.driveNotices.empty());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Stop(d));
    const std::string err = testing::internal::GetCapturedStderr();
    const MyAnsiString told = ": 1 answer of the drive came that no request took (so far).";
    ASSERT_EQ(Shell.driveNotices.size(), 1u);
    EXPECT_EQ(Shell.driveNotices[0].second.rfind(DriveNameAndPlace(d) + told, 0), 0u) << Shell.driveNotices[0].second;
    EXPECT_NE(err.find("[Warning] " + DriveMessageName(d) + told), std::string::npos) << err;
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
                  ": 1 answer of the drive went missing (so far). If the link also put an older answer of the same "
                  "kind in a lost one's place, which no rule can tell, values read around then may be wrong and "
                  "should be read again. A link that loses, delays or copies frames does this.");
    EXPECT_EQ(Prompt.Count(), 0u);
    EXPECT_EQ(d.DeviceType(), dtOnline);
    // Polls answered since: no new notice.
    const uint64_t answers = Runner->Transcript().Frames(SimDirection::Out).size();
    ASSERT_TRUE(Until([&] { return Runner->Transcript().Frames(SimDirection::Out).size() >= answers + 3; }));
    EXPECT_EQ(Shell.driveNotices.size(), 1u);
    ASSERT_TRUE(Stop(d));
}

// Copies that came during the login named the drive before its name was
// read ("BOX1 on COM7"): once the name is known, the notice names it; the
// lines on stderr keep the one name they began with, and need no line that
// ties two names.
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
    EXPECT_EQ(DriveMessageName(d), before);
    EXPECT_NE(err.find("[Warning] " + before + ": the link doubles answers: "), std::string::npos) << err;
    EXPECT_EQ(err.find("Gantry X"), std::string::npos) << err;
    // Told once: the name does not change again.
    const std::size_t notices = Shell.driveNotices.size();
    ASSERT_TRUE(Until([&] { return Status(d).WorkState() == TStatusService::TWorkState::wsReady; }));
    EXPECT_EQ(Shell.driveNotices.size(), notices);
    ASSERT_TRUE(Stop(d));
}

// An answer of a write no request explains is told when first met, on
// stderr and in the log as its own line and in the notice; more of them
// within the quiet time are counted and told with the count after it.
TEST_F(StatusServiceTest, AnAnswerOfAWriteNoRequestExplainsIsToldOnceThenAsACount) {
    TDevice& d = Online();
    TStatusService& s = Status(d);
    const auto repeated = [&] {
        uint64_t n = 0;
        for (const auto& dev : Server->DeviceList().Devices())
            n += dev->RepeatedChanges();
        return n;
    };
    const std::string line = " answers of writes or commands came that no request explains (so far)";
    // Each blink's answer comes again 50 ms later, after the window that
    // proved the blink: an answer of a command no request explains.
    Runner->Faults().Add("cmd=05 times=0 duplicate=50");
    testing::internal::CaptureStderr();
    s.BlinkDevice();
    ASSERT_TRUE(Until([&] { return repeated() == 1 && !DoubledNotices().empty(); }));
    s.BlinkDevice();
    ASSERT_TRUE(Until([&] { return repeated() == 2 && s.WorkState() == TStatusService::TWorkState::wsReady; }));
    const std::size_t polls = Runner->Transcript().Frames(SimDirection::Out).size();
    ASSERT_TRUE(Until([&] { return Runner->Transcript().Frames(SimDirection::Out).size() >= polls + 3; }));
    {
        TScopedTimeOverride quiet(StatusServiceDoubledQuietTime, 0);
        s.BlinkDevice();
        ASSERT_TRUE(Until([&] { return repeated() == 3; }));
        ASSERT_TRUE(Stop(d));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" 1 answer of a write or a command came that no request explains (so far): a copied answer "
                       "gives one, and so does a request the link brought to the drive again."),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find(" 2" + line), std::string::npos) << "told within the quiet time:\n"
                                                        << err;
    EXPECT_NE(err.find(" 3" + line + ": a copied answer gives one, and so does a request the link brought to the "
                                     "drive again."),
              std::string::npos)
        << err;
    EXPECT_NE(Shell.driveNotices.back().second.find("An answer of a write or a command came that no request explains"),
              MyAnsiString::npos);
}

// An answer gone missing is told when the device is in step again, and the
// notice follows the drive when it is renamed (as an import that writes the
// drive's name does); stderr, which named it otherwise, is told nothing new.
TEST_F(StatusServiceTest, TheNoticeFollowsARenamedDrive) {
    TDevice& d = Online();
    Runner->Faults().Add("cmd=03 from=2 times=1 drop");
    ASSERT_TRUE(Until([&] { return !Shell.driveNotices.empty(); }));
    const MyAnsiString before = DriveNameAndPlace(d);
    EXPECT_EQ(Shell.driveNotices.back().second.rfind(before + ": 1 answer of the drive went missing", 0), 0u)
        << Shell.driveNotices.back().second;
    testing::internal::CaptureStderr();
    Manager->SetDeviceCaption(d.Name(), "Gantry X");
    ASSERT_NE(DriveNameAndPlace(d), before);
    const bool renamed = Until([&] { return Shell.driveNotices.back().second.rfind(DriveNameAndPlace(d) + ": ", 0) == 0; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(renamed) << Shell.driveNotices.back().second;
    EXPECT_EQ(err.find("Gantry X"), std::string::npos) << err;
    ASSERT_TRUE(Stop(d));
}

// A drive on Ethernet that answers its status reads but not the barrier
// reads that prove them (after the login) is told in those words at once,
// not as a connection lost; the notice goes when it answers them again.
TEST_F(StatusServiceTest, ADriveThatLeavesTheBarrierReadsUnansweredIsToldSo) {
    AttachUdp(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    const int rule = Runner->Faults().Add("cmd=36 times=0 drop");
    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtConnectionLost; }));
    ASSERT_FALSE(Shell.connectionChanges.empty());
    const MyAnsiString said = Shell.connectionChanges.back().first;
    EXPECT_EQ(said, DriveMessageName(d) + ": The drive answers, but not the read of its flash memory that the program sends after each "
                                          "answer to make sure the answer is the drive's own (Time out: No response from drive to the flash "
                                          "read that confirms its answer (B8h)). The cable and the port are right: the drive does not allow "
                                          "that read, or it stopped answering. Reads and writes fail until it answers that read again.");
    ASSERT_FALSE(Shell.driveNotices.empty());
    EXPECT_EQ(Shell.driveNotices.back().second, said);
    Runner->Faults().Remove(rule);
    ASSERT_TRUE(Until([&] { return d.DeviceType() == dtOnline; }));
    ASSERT_TRUE(Until([&] { return Status(d).WorkState() == TStatusService::TWorkState::wsReady; }));
    EXPECT_EQ(Shell.driveNotices.back().second.find("not the read of its flash memory"), MyAnsiString::npos)
        << "the notice says it no more";
    ASSERT_TRUE(Stop(d));
}

} // namespace
} // namespace vo
