// The oscilloscope service over a pseudo-terminal to the simulated drive:
// login and read-back, the set-up telegrams, polling and the ring upload,
// continuous mode, aborts and the drive's refusals; the ring unwrap on its
// own.
#include "tests/diagnostics/OsciFixture.h"

#include "tests/support/ExpectError.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vo::test {
namespace {

// ------------------------------------------------------------------ ring

TEST(OsciRingTest, UnwrapPutsTheOldestSampleFirst) {
    // Ten 16-bit entries holding their own index.
    MyAnsiString ring;
    for (int i = 0; i < 10; ++i) ring += MyAnsiString{static_cast<char>(i), '\0'};
    const struct {
        int First, Sampled;
        std::vector<int> Want;
    } cases[] = {
        {3, 10, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2}},
        {0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {9, 10, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        TChanData ch;
        OsciUnwrapRing(ring, 2, 10, c.First, c.Sampled, ch);
        ASSERT_EQ(ch.GetNumberOfValues(), c.Sampled) << c.First;
        for (int j = 0; j < c.Sampled; ++j) EXPECT_EQ(ch.DataArray.Data()[j], c.Want[j]) << c.First << " " << j;
    }
    // A first position beyond the sampled size has no place in the ring.
    TChanData ch;
    EXPECT_ANY_THROW(OsciUnwrapRing(ring, 2, 10, 8, 4, ch));
}

TEST(OsciRingTest, FourByteSamplesAreLittleEndian) {
    TChanData ch;
    OsciUnwrapRing(MyAnsiString("\x78\x56\x34\x12\xFF\xFF\xFF\xFF", 8), 4, 2, 1, 2, ch);
    EXPECT_EQ(ch.DataArray.Data()[0], -1);
    EXPECT_EQ(ch.DataArray.Data()[1], 0x12345678);
}

// ------------------------------------------------------------------ login

using OsciLoginTest = OsciTestBase;

TEST_F(OsciLoginTest, OlderVersionStartsWithoutReadBack) {
    AttachManual("vx20.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    EXPECT_EQ(s.ServiceStatus(), dsStarted);
    EXPECT_EQ(OsciFrames(), (std::vector<std::string>{"84 22", "84 21"}));
    EXPECT_EQ(s.OsciProtVersion(), 0x13);
    EXPECT_NEAR(s.GetIncrTime(), 312.4e-6, 1e-12);
    EXPECT_EQ(s.GetTotBufSize(), 2048);
    EXPECT_EQ(s.GetNumOfChan(), 4);
    EXPECT_EQ(s.GetNumOfTrigChan(), 2);
    EXPECT_EQ(s.GetAddrRes(), 3);
    ASSERT_EQ(s.GetClientsCount(), 1);
    EXPECT_EQ(s.GetClient(0).Name(), "Default");
    EXPECT_EQ(s.WorkState(), TOsciWorkState::stReady);
}

TEST_F(OsciLoginTest, FreshDriveStopsAfterTheChannelReadBack) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    EXPECT_EQ(s.ServiceStatus(), dsStarted);
    EXPECT_EQ(OsciFrames(), (std::vector<std::string>{"84 22", "84 21", "84 42 0F"}));
    ASSERT_EQ(s.GetClientsCount(), 1);
    // The module facts went into the program-wide defaults the item is built from.
    EXPECT_EQ(s.GetClient(0).GeneralSettings().NrOfSamples(), 1000);
    auto* gen = dynamic_cast<TSLDictionary*>(OsciManager().ActiveSettings().FindObjWithName("GeneralSettings"));
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(dynamic_cast<TSLLongint*>(gen->FindObjWithName("NrOfSamples"))->GetLongintValue(), 1000);
    EXPECT_TRUE(s.Model()->GetVisible());
    EXPECT_EQ(s.Model()->Caption(), "Oscilloscopes");
}

TEST_F(OsciLoginTest, UnknownVersionDisablesTheService) {
    AttachManual("vx41.drive", [](SimOsciConfig& c) { c.version = 0x35; });
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    EXPECT_EQ(s.ServiceStatus(), dsDisabled);
    EXPECT_FALSE(s.Model()->GetVisible());
    EXPECT_TRUE(Trace.Contains("Unknown oscilloscope version (35)! The oscilloscope service can not be started!"));
    EXPECT_EQ(d.State(), dstStarted);
}

TEST_F(OsciLoginTest, NoAnswerAtLoginIsAnErrorOfThisServiceOnly) {
    AttachManual("vx41.drive");
    Runner->Faults().Add(SimFaultRule::Parse("cmd=84 times=0 drop"));
    TDevice& d = Online();
    EXPECT_EQ(Osc(d).ServiceStatus(), dsError);
    EXPECT_EQ(Vars(d).ServiceStatus(), dsStarted);
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(Prompt.Texts(),
              std::vector<MyAnsiString>{"The oscilloscope service could not start: Time out: No response from drive"});
}

TEST_F(OsciLoginTest, ADriveWithoutOscilloscopeIsNamedInWords) {
    AttachManual("vx41.drive");
    Runner->Faults().Add(SimFaultRule::Parse("cmd=84 times=0 status=C1"));
    TDevice& d = Online();
    EXPECT_EQ(Osc(d).ServiceStatus(), dsError);
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(Prompt.Texts(),
              std::vector<MyAnsiString>{"The oscilloscope service could not start: the drive has no oscilloscope"});
}

TEST_F(OsciLoginTest, ZeroIncrementTimeEndsTheLogin) {
    AttachManual("vx41.drive", [](SimOsciConfig& c) { c.incrementNs = 0; });
    TDevice& d = Online();
    EXPECT_EQ(Osc(d).ServiceStatus(), dsStarted);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"Invalid response from drive! (FOsciDescr.IncrTime = 0)"});
    EXPECT_EQ(OsciFrames(), (std::vector<std::string>{"84 22", "84 21"}));
}

TEST_F(OsciLoginTest, TooManyChannelsAreClampedWithAWarning) {
    AttachManual("vx41.drive", [](SimOsciConfig& c) {
        c.channels = 12;
        c.triggers = 3;
    });
    TDevice& d = Online();
    EXPECT_EQ(Osc(d).GetNumOfChan(), 8);
    EXPECT_EQ(Osc(d).GetNumOfTrigChan(), 2);
    EXPECT_TRUE(Trace.Contains("the drive reports 12 channels and 3 trigger channels; 8 and 2 are used"));
    EXPECT_EQ(OsciFrames(), (std::vector<std::string>{"84 22", "84 21", "84 42 FF"}));
}

// ------------------------------------------------------------------ recording

class OsciRecordTest : public OsciTestBase {
protected:
    // Starts the item and records its notify actions and status texts.
    void Watch(TOsciClient& Item) {
        Item.SetOnNotifyAction([this](TOsciClient&, int A) { Notified.push_back(A); });
    }
    void NoteStatus(const TOsciClient& Item) {
        if (Statuses.empty() || Statuses.back() != Item.StatusInfo()) Statuses.push_back(Item.StatusInfo());
    }
    bool UntilNoting(const TOsciClient& Item, const std::function<bool()>& Pred) {
        return RunUntil(
            [&] {
                NoteStatus(Item);
                return Pred();
            },
            vo::test::HangLimit);
    }
    bool Sent(const std::string& Frame, std::size_t From) {
        const auto f = OsciFrames(From);
        return std::find(f.begin(), f.end(), Frame) != f.end();
    }
    int64_t TriggerUs() {
        return Runner->WithDrive([&](SimDrive&) { return Osci->TriggerTimeUs(); });
    }

    std::vector<int> Notified;
    std::vector<MyAnsiString> Statuses;
};

TEST_F(OsciRecordTest, PretriggerRecordingIsWrittenPolledAndUploaded) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    TOsciClient& item = s.AddClient("Trace", RecordingSetup(100, "0.05", 10, "TrigA").Get(), false);
    Watch(item);
    const std::size_t mark = FramesIn().size();
    item.Start();
    EXPECT_EQ(item.StatusInfo(), "Waiting for oscilloscope service");
    ASSERT_TRUE(UntilNoting(item, [&] { return Sent("86 00", mark); }));
    EXPECT_EQ(OsciFrames(mark),
              (std::vector<std::string>{"86 01", "84 21", "85 02 05 00 00 00 F6 FF FF FF", "85 03 64 00", "85 01 04",
                                        "85 81 00 90 71 20 00 00 00 00", "85 81 01 00 00 00", "85 40 01 84",
                                        "85 42 00 0B 20", "85 40 02 90", "85 42 01 71 20", "85 40 04 00",
                                        "85 40 08 00", "86 00"}));
    // The sine crosses 0 upwards at 20 ms; the pretrigger is full long before.
    Clock->Advance(25);
    ASSERT_TRUE(UntilNoting(item, [&] { return item.StatusInfo() == "Sampling..."; }));
    Clock->Advance(50);
    ASSERT_TRUE(UntilNoting(item, [&] { return !Notified.empty() && Notified.back() == 2; }));
    ASSERT_TRUE(UntilNoting(item, [&] { return s.CurrentClient() == nullptr; }));
    NoteStatus(item);

    // After the set-up: polls, then the read-back of the finished recording.
    const auto all = OsciFrames(mark);
    const auto arm = std::find(all.begin(), all.end(), "86 00");
    std::vector<std::string> after(arm + 1, all.end());
    while (!after.empty() && after.front() == "84 20") after.erase(after.begin());
    ASSERT_GE(after.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 12),
              (std::vector<std::string>{"84 03", "84 02", "84 01", "84 20", "84 26", "84 60 00", "84 60 01",
                                        "84 60 02", "84 60 03", "84 23", "84 24", "84 25"}));
    // Then the block reads of the two channels that are on, nothing else.
    std::vector<std::string> reads(after.begin() + 12, after.end());
    EXPECT_GE(reads.size(), 2u);
    for (const std::string& r : reads) EXPECT_EQ(r.substr(0, 2), "30") << r;

    EXPECT_EQ(Notified, (std::vector<int>{0, 2}));
    EXPECT_EQ(Statuses, (std::vector<MyAnsiString>{"Waiting for oscilloscope service", "Waiting for trigger", "Sampling...", "Read data channel 1", "Read data channel 2", "Ready"}))
        << "the statuses seen (a fast upload may hide channel 1)";
    EXPECT_TRUE(item.ValidData());
    EXPECT_EQ(item.ClientState(), TClientState::csReady);

    // The recording file holds the time recorded: 99 periods of 0.5 ms.
    {
        const TRef<TSLDictionary> file = item.RecordingDict();
        auto* gen = dynamic_cast<TSLDictionary*>(file->FindObjWithName("GeneralSettings"));
        ASSERT_NE(gen, nullptr);
        auto* rec = dynamic_cast<TSLDouble*>(gen->FindObjWithName("RecTime"));
        ASSERT_NE(rec, nullptr);
        EXPECT_NEAR(rec->GetDoubleValue(), 0.0495, 1e-12);
    }
    // Sample i was taken (i - 10) sample periods after the trigger.
    const int64_t trig = TriggerUs();
    EXPECT_EQ(trig, 20000);
    EXPECT_NEAR(item.StartTime(), -10 * 500e-6, 1e-12);
    const SimOsciSource ramp = Osci->Config().sources.at(0x200B), sine = Osci->Config().sources.at(0x2071);
    ASSERT_EQ(item.GetChannel(0).GetNumberOfValues(), 100);
    ASSERT_EQ(item.GetChannel(1).GetNumberOfValues(), 100);
    for (int i = 0; i < 100; ++i) {
        const int64_t t = trig + (i - 10) * 500;
        EXPECT_EQ(item.GetChannel(0).DataArray.Data()[i], static_cast<int32_t>(ramp.ValueAt(t) & 0xFFFF)) << i;
        EXPECT_EQ(item.GetChannel(1).DataArray.Data()[i], static_cast<int32_t>(sine.ValueAt(t))) << i;
    }
    EXPECT_EQ(item.GetChannel(1).DataArray.Data()[10], 0) << "the trigger sample";

    // A new login reads the set-up back and uploads the held recording into
    // an item of its own, also when the service already has items.
    const std::vector<int32_t> kept(item.GetChannel(1).DataArray.Data(), item.GetChannel(1).DataArray.Data() + 100);
    ASSERT_TRUE(Stop(d));
    const std::size_t relogin = FramesIn().size();
    TDevice& d2 = NewDevice();
    TOsciService& s2 = Osc(d2);
    s2.AddClient("Mine", nullptr, false);
    ASSERT_TRUE(Start(d2));
    ASSERT_TRUE(Until([&] { return s2.ServiceStatus() == dsStarted && s2.CurrentClient() == nullptr; }));
    EXPECT_EQ(s2.GetClientsCount(), 2);
    const int readOut = s2.GetClientIndex("Read out");
    ASSERT_EQ(readOut, 1);
    EXPECT_FALSE(s2.GetClient(0).ValidData());
    TOsciClient& back = s2.GetClient(readOut);
    EXPECT_TRUE(back.ValidData());
    EXPECT_TRUE(back.FitOnShow()) << "its window opens fitted";
    EXPECT_TRUE(back.GeneralSettings().Pretrigger());
    EXPECT_EQ(back.GeneralSettings().PretValue(), 10);
    EXPECT_EQ(back.GeneralSettings().NrOfSamples(), 100);
    // 100 samples 5 increments apart span 99 x 5 increments of 0.1 ms.
    EXPECT_NEAR(back.GeneralSettings().RecordingTime(), 0.0495, 1e-12);
    EXPECT_NEAR(back.ActGeneralSettings().RecordingTime(), 0.0495, 1e-12);
    EXPECT_EQ(back.ActGeneralSettings().GetSamplePeriods(), 5);
    EXPECT_EQ(back.GeneralSettings().TrigCond(), tcTrigA);
    ASSERT_EQ(back.GetChannel(1).GetNumberOfValues(), 100);
    EXPECT_EQ(std::vector<int32_t>(back.GetChannel(1).DataArray.Data(), back.GetChannel(1).DataArray.Data() + 100),
              kept);
    EXPECT_TRUE(Sent("84 81 03", relogin));
}

TEST_F(OsciRecordTest, TheUploadTakesTheDrivesSamplesOrNone) {
    // The samples come through the block reader: a doubled block answer
    // must not become the next channel's samples, and a block answer of
    // another length than asked is dropped and the block asked again; when
    // every answer is of another length there are no samples at all.
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    const SimOsciSource ramp = Osci->Config().sources.at(0x200B), sine = Osci->Config().sources.at(0x2071);
    const struct {
        const char* Rule;
        bool Valid;
    } cases[] = {{"cmd=30 duplicate", true}, {"cmd=30 append=EE", true}, {"cmd=30 times=0 append=EE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rule);
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Rule); // the first channel's block
        Prompt.Clear();
        Notified.clear();
        TOsciClient& item = s.AddClient(c.Rule, RecordingSetup(100, "0.05", 10, "TrigA").Get(), false);
        Watch(item);
        const std::size_t mark = FramesIn().size();
        item.Start();
        ASSERT_TRUE(Until([&] { return Sent("86 00", mark); }));
        Clock->Advance(75);
        ASSERT_TRUE(Until([&] { return !Notified.empty() && s.CurrentClient() == nullptr; }));
        EXPECT_EQ(item.ValidData(), c.Valid);
        if (!c.Valid) {
            // Dropped as not fitting, on every try: no answer.
            EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"TOsciService.BlockReader: Result = 178"});
            continue;
        }
        EXPECT_TRUE(Prompt.Texts().empty());
        const int64_t trig = TriggerUs();
        ASSERT_EQ(item.GetChannel(0).GetNumberOfValues(), 100);
        ASSERT_EQ(item.GetChannel(1).GetNumberOfValues(), 100);
        for (int i = 0; i < 100; ++i) {
            const int64_t t = trig + (i - 10) * 500;
            EXPECT_EQ(item.GetChannel(0).DataArray.Data()[i], static_cast<int32_t>(ramp.ValueAt(t) & 0xFFFF)) << i;
            EXPECT_EQ(item.GetChannel(1).DataArray.Data()[i], static_cast<int32_t>(sine.ValueAt(t))) << i;
        }
    }
}

TEST_F(OsciRecordTest, NoTriggerAndContinuousModeRearmOnly) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    TOsciClient& item = s.AddClient("Free", RecordingSetup(20, "0.0019", -1, "None", "Continuous").Get(), false);
    Watch(item);
    const std::size_t mark = FramesIn().size();
    item.Start();
    ASSERT_TRUE(Until([&] { return Sent("86 00", mark); }));
    const auto setup = OsciFrames(mark);
    EXPECT_TRUE(std::find(setup.begin(), setup.end(), "85 01 05") != setup.end());
    for (const std::string& f : setup) EXPECT_NE(f.substr(0, 5), "85 81") << f;
    EXPECT_TRUE(s.ContinuousMode());
    // Two recordings, each re-armed with the act telegram alone.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(Until([&] {
            const auto f = OsciFrames(mark);
            return std::count(f.begin(), f.end(), "86 00") == round;
        }));
        Clock->Advance(5);
        ASSERT_TRUE(Until([&] { return std::count(Notified.begin(), Notified.end(), 2) == round; }))
            << round << ::testing::PrintToString(OsciFrames(mark));
    }
    ASSERT_TRUE(Until([&] {
        const auto f = OsciFrames(mark);
        return std::count(f.begin(), f.end(), "86 00") == 3;
    }));
    const auto f = OsciFrames(mark);
    EXPECT_EQ(std::count(f.begin(), f.end(), "86 01"), 1);
    EXPECT_EQ(std::count(f.begin(), f.end(), "85 01 05"), 1);
    EXPECT_EQ(s.CurrentClient(), &item);
    EXPECT_EQ(item.StatusInfo(), "Waiting for trigger");
    // Stop lets the running recording finish; then the item is released.
    item.Stop();
    Clock->Advance(5);
    ASSERT_TRUE(Until([&] { return std::count(Notified.begin(), Notified.end(), 2) == 3; }));
    ASSERT_TRUE(Until([&] { return s.CurrentClient() == nullptr; }));
    EXPECT_EQ(std::count(Notified.begin(), Notified.end(), 2), 3);
    EXPECT_EQ(item.StatusInfo(), "Ready");
    EXPECT_EQ(item.ClientState(), TClientState::csReady);
}

TEST_F(OsciRecordTest, AbortsIdleRunningAndWaiting) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    // Idle: the act telegram alone.
    std::size_t mark = FramesIn().size();
    s.Abort();
    ASSERT_TRUE(Until([&] { return Sent("86 03", mark); }));
    ASSERT_TRUE(Until([&] { return s.WorkState() == TOsciWorkState::stReady; }));
    EXPECT_EQ(OsciFrames(mark), std::vector<std::string>{"86 03"});

    // A recording waiting for its trigger ends without data.
    TOsciClient& a = s.AddClient("A", RecordingSetup(100, "0.05", 10, "TrigA").Get(), false);
    TOsciClient& b = s.AddClient("B", RecordingSetup(100, "0.05", 10, "TrigA").Get(), false);
    Watch(a);
    std::vector<int> bNotified;
    b.SetOnNotifyAction([&](TOsciClient&, int A) { bNotified.push_back(A); });
    a.Start();
    ASSERT_TRUE(Until([&] { return Sent("86 00", mark); }));
    b.Start();
    EXPECT_EQ(b.StatusInfo(), "Waiting for oscilloscope service");
    // B waits for its turn and leaves quietly.
    mark = FramesIn().size();
    b.Abort();
    ASSERT_TRUE(Until([&] { return b.StatusInfo() == "Ready"; }));
    EXPECT_EQ(bNotified, std::vector<int>{1});
    EXPECT_FALSE(b.RequestFlag());
    Settle(std::chrono::milliseconds(50));
    for (const std::string& f : OsciFrames(mark)) EXPECT_EQ(f, "84 20") << "only the polls of A";
    // A is current: the drive is told to stop, and without a recording the
    // item ends without data.
    a.Abort();
    ASSERT_TRUE(Until([&] { return s.CurrentClient() == nullptr; }));
    EXPECT_TRUE(Sent("86 03", mark));
    EXPECT_EQ(Notified, (std::vector<int>{0, 1}));
    EXPECT_EQ(a.StatusInfo(), "Ready");
    EXPECT_FALSE(a.ValidData());
}

// An abort while the drive samples ends the recording and gives the
// service free for the next start.
TEST_F(OsciRecordTest, AnAbortWhileSamplingFreesTheServiceForTheNextStart) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    TOsciClient& a = s.AddClient("A", RecordingSetup(100, "0.05", -1, "None").Get(), false);
    a.Start();
    ASSERT_TRUE(UntilNoting(a, [&] { return a.StatusInfo() == "Sampling..."; }));
    a.Abort();
    ASSERT_TRUE(UntilNoting(a, [&] {
        Clock->Advance(1);
        return a.ClientState() == TClientState::csReady && s.CurrentClient() == nullptr;
    })) << a.StatusInfo()
        << " state " << static_cast<int>(a.ClientState()) << " current " << (s.CurrentClient() ? s.CurrentClient()->Name() : MyAnsiString("none"));
    EXPECT_NO_THROW(a.Start());
    ASSERT_TRUE(UntilNoting(a, [&] {
        Clock->Advance(5);
        return a.ClientState() == TClientState::csReady && a.ValidData();
    }));
}

// An abort right after the start, before the service has taken the item:
// the item ends, and the service does not keep it as its current item.
TEST_F(OsciRecordTest, AnAbortBeforeTheServicesTurnLeavesTheServiceFree) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    TOsciClient& a = s.AddClient("A", RecordingSetup(100, "0.05", -1, "None").Get(), false);
    a.Start();
    a.Abort();
    ASSERT_TRUE(UntilNoting(a, [&] { return a.ClientState() == TClientState::csReady && s.CurrentClient() == nullptr; }))
        << a.StatusInfo() << " state " << static_cast<int>(a.ClientState()) << " current "
        << (s.CurrentClient() ? s.CurrentClient()->Name() : MyAnsiString("none"));
    EXPECT_NO_THROW(a.Start());
    ASSERT_TRUE(UntilNoting(a, [&] {
        Clock->Advance(5);
        return a.ClientState() == TClientState::csReady && a.ValidData();
    }));
}

// A logout while a recording runs (its trigger awaited and polled, or the
// recording read back) ends it and lets the drive go: the device stops,
// the item ends without data, and nothing follows the logout telegram.
class OsciLogoutTest : public OsciRecordTest {
protected:
    // Runs: the drive's clock moves on (the trigger comes, the recording
    // ends); Fault holds an answer back a while; Reached: a frame the
    // recording has sent when the logout begins.
    void LogOutWhenReached(bool Runs, const char* Fault, const char* Reached) {
        AttachManual("vx41.drive");
        TDevice& d = Online();
        TOsciService& s = Osc(d);
        TOsciClient& item = s.AddClient("Trace", RecordingSetup(100, "0.05", 10, "TrigA").Get(), false);
        const std::size_t mark = FramesIn().size();
        item.Start();
        ASSERT_TRUE(Until([&] { return Sent("86 00", mark); }));
        if (*Fault) Runner->Faults().Add(SimFaultRule::Parse(Fault));
        ASSERT_TRUE(Until([&] {
            if (Runs) Clock->Advance(1);
            const auto f = FramesIn();
            return std::any_of(f.begin() + std::ptrdiff_t(mark), f.end(),
                               [&](const std::string& F) { return F.rfind(Reached, 0) == 0; });
        }));
        // The drive's time goes on as before (an answer held back comes).
        int stopped = 0;
        d.ShutDownServices([&](TDevice&) { ++stopped; });
        ASSERT_TRUE(Until([&] {
            if (Runs) Clock->Advance(1);
            return stopped > 0;
        })) << "the logout did not end";
        EXPECT_EQ(s.ServiceStatus(), dsStopped);
        EXPECT_FALSE(item.ValidData());
        const auto all = FramesIn();
        const auto logout = std::find(all.begin() + std::ptrdiff_t(mark), all.end(), "02");
        ASSERT_NE(logout, all.end()) << "the logout telegram went";
        EXPECT_EQ(all.end() - logout, 1) << "sent after the logout: " << all.back();
    }
};

TEST_F(OsciLogoutTest, AwaitingTheTrigger) { LogOutWhenReached(false, "", "84 20"); }
TEST_F(OsciLogoutTest, ReadingTheRecordingBack) { LogOutWhenReached(true, "cmd=30 times=1 delay=300", "30 "); }

TEST_F(OsciRecordTest, AServiceFreedWhileATelegramIsOutIgnoresItsAnswer) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciClient& item = Osc(d).AddClient("T", RecordingSetup(100, "0.05", 10, "TrigA").Get(), false);
    const std::size_t mark = FramesIn().size();
    item.Start();
    ASSERT_TRUE(Until([&] { return Sent("86 00", mark); }));
    // The next status request is answered only when the clock moves on.
    Runner->Faults().Add(SimFaultRule::Parse("cmd=84 times=0 delay=50"));
    const std::size_t polls = OsciFrames(mark).size();
    ASSERT_TRUE(Until([&] { return OsciFrames(mark).size() > polls; }));
    const std::size_t answers = Runner->Transcript().Frames(SimDirection::Out).size();
    Manager.reset();
    Clock->Advance(100);
    // The answer comes back to an actor whose owner is gone.
    ASSERT_TRUE(Until([&] { return Runner->Transcript().Frames(SimDirection::Out).size() > answers; }));
    Settle(std::chrono::milliseconds(300));
}

// A recording the drive refuses (or answers badly) shows Text, ends the item
// without data and leaves the service ready.
class OsciRefusalTest : public OsciRecordTest {
protected:
    void ExpectRefusal(int N, int Pretrigger, bool ZeroFrequency, const char* Text) {
        AttachManual("vx41.drive", [](SimOsciConfig& o) { o.bufferBytes = 6144; });
        TDevice& d = Online();
        TOsciService& s = Osc(d);
        Runner->WithDrive([&](SimDrive&) { return Osci->zeroFrequency = ZeroFrequency; });
        TOsciClient& item = s.AddClient("T", RecordingSetup(N, "0.05", Pretrigger, "TrigA").Get(), false);
        Watch(item);
        Prompt.Clear();
        item.Start();
        if (ZeroFrequency) {
            ASSERT_TRUE(Until([&] { return Sent("86 00", 0); }));
            Clock->Advance(100);
        }
        ASSERT_TRUE(Until([&] { return !Notified.empty() && s.CurrentClient() == nullptr; }));
        EXPECT_EQ(Notified, (std::vector<int>{0, 1}));
        EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{Text});
        EXPECT_EQ(item.StatusInfo(), "Ready");
        EXPECT_FALSE(item.ValidData());
        ASSERT_TRUE(Until([&] { return s.WorkState() == TOsciWorkState::stReady; }));
    }
};

TEST_F(OsciRefusalTest, TooManySamplesForTheBuffer) {
    // 2 + 4 bytes per sample in 6144 bytes: at most 1024 samples.
    ExpectRefusal(2000, 10, false, "Error: Sampling size too large. The maximal sampling size is: 1024");
    // The drive now knows the channels: the sample count itself is refused.
    TOsciService& s = Osc(Manager->GetDeviceAtIndex(0));
    Notified.clear();
    Prompt.Clear();
    const std::size_t mark = FramesIn().size();
    s.GetClient(s.GetClientIndex("T")).Start();
    ASSERT_TRUE(Until([&] { return !Notified.empty() && s.CurrentClient() == nullptr; }));
    EXPECT_EQ(Prompt.Texts(),
              std::vector<MyAnsiString>{"Error: Sampling size too large. The maximal sampling size is: 1024"});
    const auto f = OsciFrames(mark);
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[3], "85 03 D0 07");
    EXPECT_EQ(std::count(f.begin(), f.end(), "86 00"), 0) << "the rest of the set-up is not sent";
}

TEST_F(OsciRefusalTest, OlderDrivesComputeTheLargestSampleCount) {
    // A 22h drive sends no number with A4h; RAM-address channels of user
    // variables, addressed in three bytes.
    AttachManual("vx31.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    EXPECT_EQ(OsciFrames(), (std::vector<std::string>{"84 22", "84 21", "84 42 0F"}));
    TDirItem& user = *Vars(d).FindDir("User Defined");
    std::string chans;
    for (std::uint32_t addr : {0x100u, 0x102u}) {
        TVarItem& v = user.CreateVar("", "Word", "UInt16", -1, vstUserDefined);
        v.SetAddress(addr);
        chans += "[D /DirName 'User Defined' /VarName '" + v.GetVarName() + "' /ChannelOn #1 ] ";
    }
    TOsciClient& item = s.AddClient(
        "Ram", OsciDict("[D /GeneralSettings [D /NrOfSamples 2000 /RecTime 1.0 /TrigCond 'None' /Channels [A " + chans + "] ] ]").Get(),
        false);
    Watch(item);
    const std::size_t mark = FramesIn().size();
    item.Start();
    ASSERT_TRUE(Until([&] { return !Notified.empty() && Notified.back() == 1 && s.CurrentClient() == nullptr; }));
    EXPECT_EQ(Prompt.Texts(),
              std::vector<MyAnsiString>{"Error: Sampling size too large. The maximal sampling size is: 1024"});
    const auto f = OsciFrames(mark);
    for (const char* want : {"85 40 01 84", "85 41 00 00 01 00 00", "85 40 02 84", "85 41 01 02 01 00 00", "86 00"})
        EXPECT_NE(std::find(f.begin(), f.end(), want), f.end()) << want;
}

TEST_F(OsciRefusalTest, PretriggerAboveTheSampleCount) {
    ExpectRefusal(100, 150, false, "Error: Pretrigger value too large.");
}

// A set-up value its telegram field cannot hold is refused before anything
// is sent, and the item can record once it fits.
TEST_F(OsciRefusalTest, ValuesTheFieldsCannotHoldAreRefusedBeforeSending) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    TOsciClient& item = s.AddClient("T", RecordingSetup(70000, "0.05", -1, "TrigA").Get(), false);
    Watch(item);
    Prompt.Clear();
    const std::size_t mark = FramesIn().size();
    item.Start();
    ASSERT_TRUE(Until([&] { return !Notified.empty() && s.CurrentClient() == nullptr; }));
    EXPECT_EQ(Notified, (std::vector<int>{0, 1}));
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The maximal number of samples is 65535."});
    EXPECT_EQ(item.StatusInfo(), "Ready");
    EXPECT_EQ(OsciFrames(mark), std::vector<std::string>{});
    ASSERT_TRUE(Until([&] { return s.WorkState() == TOsciWorkState::stReady; }));

    item.GeneralSettings().SetNrOfSamples(100);
    Notified.clear();
    item.Start();
    ASSERT_TRUE(Until([&] { return Sent("86 00", mark); }));
    EXPECT_EQ(OsciFrames(mark).at(3), "85 03 64 00");
    s.Abort();
    ASSERT_TRUE(Until([&] { return s.CurrentClient() == nullptr && s.WorkState() == TOsciWorkState::stReady; }));
}

TEST_F(OsciRefusalTest, ZeroSampleFrequencyAfterTheRecording) {
    ExpectRefusal(100, 10, true, "Invalid response from drive! (FOsciDescr.IncrTime = 0)");
}

} // namespace
} // namespace vo::test
