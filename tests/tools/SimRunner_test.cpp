// The simulator at work on its own thread, reached through the in-process
// link: answers at their due time, every fault rule end to end, the
// transcript. A manual clock stands in for seconds of waiting.
#include "tools/drivesim/SimRunner.h"
#include "platform/Exception.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace vo {
namespace {

using namespace std::chrono_literals;

SimDrive TestDrive() {
    SimIdentity id;
    id.protocolVersion = 0x41;
    id.addrFieldSize = 4;
    id.dataFieldSize = 2;
    id.deviceString = "RUNNER";
    SimDrive d(id);
    d.AddRegion("RAM", SimRegionKind::Ram, 0, 0x1000);
    d.Poke(0x100, SimHex("34 12"));
    d.SetRequireLogin(false);
    return d;
}

// The master's end of an in-process link: collects what the drive sends.
class Master {
public:
    explicit Master(SimRunner& runner, std::string name = "inproc") : link_(runner, "inproc", std::move(name)) {
        // The sink runs on the simulator's thread.
        link_.SetSink([this](std::string_view frame) {
            std::lock_guard lock(mutex_);
            frames_.emplace_back(frame);
            cv_.notify_all();
        });
    }
    void Send(const char* hex) { link_.Send(SimHex(hex)); }
    // The next frame the drive sent, as hex; "" when none came in time.
    std::string Next(std::chrono::milliseconds timeout = vo::test::HangLimit) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return !frames_.empty(); })) return "";
        std::string f = SimToHex(frames_.front());
        frames_.pop_front();
        return f;
    }
    bool Quiet(std::chrono::milliseconds time = 50ms) { return Next(time).empty(); }
    SimFrameLink& Link() { return link_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<SimBytes> frames_;
    SimFrameLink link_; // last: it goes first, before what its sink uses
};

struct ManualRig {
    std::shared_ptr<SimManualClock> clock = std::make_shared<SimManualClock>();
    SimRunner runner{TestDrive(), clock};
    Master master{runner};
    ManualRig() { runner.Start(); }
    // Waits until the runner has taken the n-th request in.
    void Arrived(size_t n) {
        ASSERT_TRUE(runner.Transcript().WaitForFrames(SimDirection::In, n, vo::test::HangLimit));
    }
};

TEST(SimRunner, AnswersThroughTheInProcessLinkAndRecordsBothWays) {
    SimRunner runner(TestDrive());
    Master m(runner);
    runner.Start();
    m.Send("10 00 01 00 00");
    EXPECT_EQ(m.Next(), "10 00 34 12");
    m.Send("02");
    EXPECT_EQ(m.Next(), "02 00");
    auto t = runner.Transcript().Entries();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].direction, SimDirection::In);
    EXPECT_EQ(t[0].medium, "inproc");
    EXPECT_EQ(t[0].master, "inproc");
    EXPECT_EQ(t[0].frame, SimHex("10 00 01 00 00"));
    EXPECT_EQ(t[1].direction, SimDirection::Out);
    EXPECT_EQ(t[1].frame, SimHex("10 00 34 12"));
    EXPECT_LE(t[0].timeMs, t[1].timeMs);
    EXPECT_EQ(runner.Transcript().Frames(SimDirection::Out).back(), SimHex("02 00"));
    EXPECT_NE(t[1].Format().find("inproc <- 10 00 34 12"), std::string::npos);
}

TEST(SimRunner, DelayBeyondTheTimeOutWithoutWaitingForIt) {
    ManualRig rig;
    rig.runner.Faults().Add("cmd=10 delay=2500");
    rig.master.Send("10 00 01 00 00");
    rig.Arrived(1);
    rig.clock->Advance(1999);
    EXPECT_TRUE(rig.master.Quiet());
    rig.clock->Advance(501);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    auto out = rig.runner.Transcript().Entries().back();
    EXPECT_EQ(out.timeMs, 2500);
    EXPECT_EQ(out.note, "delay");
}

TEST(SimRunner, WaitLongerThenTheAnswer) {
    ManualRig rig;
    rig.runner.Faults().Add("cmd=10 waitlonger=5,every=4000");
    rig.runner.Faults().Add("cmd=10 from=2 waitlonger,every=26000");
    rig.master.Send("10 00 01 00 00");
    EXPECT_EQ(rig.master.Next(), "10 01 05");
    EXPECT_TRUE(rig.master.Quiet());
    rig.clock->Advance(4000);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");

    rig.master.Send("10 00 01 00 00"); // the second one: the short form
    EXPECT_EQ(rig.master.Next(), "10 01");
    rig.clock->Advance(25999);
    EXPECT_TRUE(rig.master.Quiet());
    rig.clock->Advance(1);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
}

TEST(SimRunner, DroppedAnswerStillCarriesTheRequestOut) {
    ManualRig rig;
    rig.runner.Faults().Add("cmd=11 drop");
    rig.runner.Faults().Add("cmd=11 from=2 noexec drop");
    rig.master.Send("11 00 02 00 00 AA 55");
    rig.master.Send("11 00 03 00 00 AA 55");
    rig.master.Send("03 00");
    EXPECT_EQ(rig.master.Next().substr(0, 5), "03 00");
    EXPECT_TRUE(rig.master.Quiet());
    rig.runner.WithDrive([](SimDrive& d) {
        EXPECT_EQ(d.Peek(0x200, 2), SimHex("AA 55")); // the first write happened
        EXPECT_EQ(d.Peek(0x300, 2), SimHex("00 00")); // the second was never heard
    });
    auto t = rig.runner.Transcript().Entries();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[1].direction, SimDirection::Withheld);
    EXPECT_EQ(t[1].frame, SimHex("11 00"));
    EXPECT_NE(t[2].note.find("not executed"), std::string::npos);
}

// Another master sets a parameter right after a request of the master
// under test: the drive's answer to that request stays as it was.
TEST(SimRunner, AnotherWriterSetsAParameterRightAfterTheRequest) {
    ManualRig rig;
    rig.runner.WithDrive([](SimDrive& d) { d.SetParameter(0x1000, 2, SimHex("C4 09")); });
    rig.runner.Faults().Add("cmd=89 upid=1000 from=2 times=1 otherwriter=1000:611E");
    EXPECT_EQ(SimFaultRule::Parse("cmd=89 otherwriter=1000:611E").Describe(), "cmd=89 otherwriter=1000:61 1E");
    rig.master.Send("89 02 00 10 E8 03");
    EXPECT_EQ(rig.master.Next(), "89 00");
    rig.master.Send("89 02 00 10 D0 07");
    EXPECT_EQ(rig.master.Next(), "89 00");
    rig.master.Send("88 00 00 10");
    EXPECT_EQ(rig.master.Next(), "88 00 61 1E");
    rig.master.Send("88 01 00 10");
    EXPECT_EQ(rig.master.Next(), "88 00 61 1E");
    EXPECT_THROW(SimFaultRule::Parse("otherwriter=1000"), Exception);
}

// The request's entry tells what the fault plan did to its answer, as the
// master meets it: on the in-process link no check sum travels, so a wrong
// one changes nothing there.
TEST(SimRunner, TheRequestsEntryTellsWhatTheFaultsDid) {
    using E = SimFaultEffect;
    struct Case {
        const char* rules; // separated by "|"
        SimFaultEffect effects;
        bool withheld; // the master gets no answer it can take
    } const cases[] = {
        {"cmd=03 drop", E::Dropped, true},
        {"cmd=03 noexec drop", E::Dropped, true},
        {"cmd=03 echo=13", E::Misechoed, true},
        {"cmd=03 hangup", E::HungUp, true},
        {"cmd=03 delay=100", E::Delayed, false},
        {"cmd=03 waitlonger=1,every=100", E::Delayed, false},
        {"cmd=03 delay=100|cmd=03 drop", E::Dropped, true},
        {"cmd=03 badsum", E::None, false},
        {"cmd=03 status=B3", E::None, false},
        {"cmd=03 duplicate", E::None, false},
        {"cmd=03 truncate=1", E::Reshaped | E::EchoOnly, true}, // the bare echo
        {"cmd=03 append=EE", E::Reshaped, false},
        {"cmd=10 drop", E::None, false}, // another command's rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        ManualRig rig;
        std::stringstream rules(c.rules);
        for (std::string rule; std::getline(rules, rule, '|');) rig.runner.Faults().Add(rule);
        rig.master.Send("03 00");
        rig.Arrived(1);
        const SimTranscriptEntry in = rig.runner.Transcript().Entries().front();
        ASSERT_EQ(in.direction, SimDirection::In);
        EXPECT_EQ(int(in.faults), int(c.effects));
        EXPECT_EQ(SimHasEffect(in.faults, SimAnswerWithheld), c.withheld);
    }
}

TEST(SimRunner, DuplicatesUnsolicitedFramesEchoTruncationAndStatus) {
    ManualRig rig;
    auto& faults = rig.runner.Faults();
    faults.Add("cmd=10 duplicate=100");
    faults.Add("cmd=30 unsolicited=04:01:02,before");
    faults.Add("cmd=03 echo=13");
    faults.Add("cmd=05 truncate=1");
    faults.Add("cmd=11 status=B3");
    faults.Add("cmd=21 status=EC");
    rig.master.Send("10 00 01 00 00");
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    rig.clock->Advance(100);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    rig.master.Send("30 00 01 00 00 02");
    EXPECT_EQ(rig.master.Next(), "04 01 02");
    EXPECT_EQ(rig.master.Next(), "30 00 34 12");
    rig.master.Send("03 00");
    EXPECT_EQ(rig.master.Next().substr(0, 5), "13 00");
    rig.master.Send("05 FF FF 01");
    EXPECT_EQ(rig.master.Next(), "05");
    rig.master.Send("11 00 01 00 00 00 00");
    EXPECT_EQ(rig.master.Next(), "11 B3");
    rig.master.Send("21");
    EXPECT_EQ(rig.master.Next(), "21 EC");
    rig.runner.WithDrive([](SimDrive& d) {
        EXPECT_EQ(d.Peek(0x100, 2), SimHex("34 12")); // the refused write did nothing
        EXPECT_EQ(d.EventCount("stop"), 0u);
    });
}

TEST(SimRunner, DriveSendsOnItsOwn) {
    ManualRig rig;
    rig.runner.SendUnsolicited(rig.master.Link(), "inproc", SimHex("04 00 01"), 300);
    EXPECT_TRUE(rig.master.Quiet());
    rig.clock->Advance(300);
    EXPECT_EQ(rig.master.Next(), "04 00 01");
    EXPECT_EQ(rig.runner.Transcript().Entries().back().note, "unsolicited");
}

TEST(SimRunner, AnswersInOrderBehindADelayedOne) {
    ManualRig rig;
    rig.runner.Faults().Add("cmd=10 delay=10");
    rig.master.Send("10 00 01 00 00");
    rig.master.Send("03 00");
    rig.Arrived(2);
    // The drive answers in order: the status request, though quick, is
    // answered only after the delayed word.
    EXPECT_TRUE(rig.master.Quiet());
    rig.clock->Advance(10);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    EXPECT_EQ(rig.master.Next().substr(0, 5), "03 00");
}

// The link's faults hold nothing back: a copy comes at its own time, after
// answers of later requests; a frame delayed on the link is overtaken.
TEST(SimRunner, LinkFaultsLetLaterAnswersOvertake) {
    ManualRig rig;
    rig.runner.Faults().Add("cmd=10 times=1 duplicate=60");
    rig.master.Send("10 00 01 00 00");
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    rig.master.Send("02");
    EXPECT_EQ(rig.master.Next(), "02 00"); // not behind the copy
    rig.clock->Advance(60);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");

    // A copy placed after the second later answer.
    rig.runner.Faults().Add("cmd=10 times=1 duplicate,after=2");
    rig.master.Send("10 00 01 00 00");
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    rig.master.Send("02");
    EXPECT_EQ(rig.master.Next(), "02 00");
    EXPECT_TRUE(rig.master.Quiet());
    rig.master.Send("03 00");
    EXPECT_EQ(rig.master.Next().substr(0, 5), "03 00");
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");

    // An answer held on the link until after the next one; and one 30 ms
    // late on the link, overtaken by the next request's answer.
    rig.runner.Faults().Add("cmd=10 times=1 linkdelay,after=1");
    rig.master.Send("10 00 01 00 00");
    rig.Arrived(6);
    EXPECT_TRUE(rig.master.Quiet());
    rig.master.Send("02");
    EXPECT_EQ(rig.master.Next(), "02 00");
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    rig.runner.Faults().Add("cmd=10 times=1 linkdelay=30");
    rig.master.Send("10 00 01 00 00");
    rig.master.Send("02");
    EXPECT_EQ(rig.master.Next(), "02 00");
    rig.clock->Advance(30);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    EXPECT_TRUE(rig.master.Quiet());
}

// A copy or a frame delayed on the link lands inside a later request's wait:
// after that request came in and right before its answer (or a time before
// it, but never before the request). The transcript shows where.
TEST(SimRunner, LinkFaultsLandInsideALaterRequestsWait) {
    struct Case {
        const char* rule;
        int64_t busyMs; // how long the drive works on the second request (02)
        // The transcript: ">" a request, "<" a frame out at its time, each
        // with its command byte.
        const char* expected;
    } const cases[] = {
        {"cmd=10 times=1 duplicate,before=1", 0, ">10 <10@0 >02 <10@0 <02@0"},
        {"cmd=10 times=1 duplicate,before=2", 0, ">10 <10@0 >02 <02@0 >03 <10@0 <03@0"},
        {"cmd=10 times=1 duplicate=5,repeat=2,before=1", 20, ">10 <10@0 >02 <10@10 <10@15 <02@20"},
        {"cmd=10 times=1 duplicate=50,before=1", 20, ">10 <10@0 >02 <10@0 <02@20"}, // not before the request
        {"cmd=10 times=1 linkdelay,before=1", 0, ">10 >02 <10@0 <02@0"},
        {"cmd=10 times=1 linkdelay=5,before=1", 20, ">10 >02 <10@15 <02@20"},
        {"cmd=10 times=1 linkdelay,before=2", 20, ">10 >02 <02@20 >03 <10@20 <03@20"},
        // As ever: after the later answer.
        {"cmd=10 times=1 duplicate,after=1", 0, ">10 <10@0 >02 <02@0 <10@0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ManualRig rig;
        rig.runner.Faults().Add(c.rule);
        rig.runner.WithProtocol([&](SimProtocol& p) { p.SetDelay(0x02, c.busyMs); });
        const bool third = std::string(c.expected).find(">03") != std::string::npos;
        size_t sent = 0;
        // Each request once the drive has written all that is due.
        auto send = [&](const char* hex) {
            rig.master.Send(hex);
            rig.Arrived(++sent);
            ASSERT_TRUE(vo::test::Eventually([&] { return rig.runner.Idle(rig.clock->NowMs()); }));
        };
        send("10 00 01 00 00");
        send("02");
        for (int64_t t = 0; t < c.busyMs; ++t) {
            rig.clock->Advance(1);
            ASSERT_TRUE(vo::test::Eventually([&] { return rig.runner.Idle(rig.clock->NowMs()); }));
        }
        if (third) send("03 00");
        std::string got;
        for (const SimTranscriptEntry& e : rig.runner.Transcript().Entries()) {
            char entry[32];
            if (e.direction == SimDirection::In)
                std::snprintf(entry, sizeof entry, ">%02X", unsigned(uint8_t(e.frame[0])));
            else
                std::snprintf(entry, sizeof entry, "<%02X@%lld", unsigned(uint8_t(e.frame[0])), (long long)e.timeMs);
            got += (got.empty() ? "" : " ") + std::string(entry);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Idle: nothing taken in unprocessed and nothing due unwritten, also while
// the simulator's thread is slow to write.
TEST(SimRunner, IdleOnlyOnceEveryDueFrameIsWritten) {
    ManualRig rig;
    std::mutex gate;
    std::unique_lock held(gate);
    rig.runner.SetBeforeWrite([&] { std::lock_guard pass(gate); });
    rig.runner.Faults().Add("cmd=10 delay=5");
    EXPECT_TRUE(rig.runner.Idle(rig.clock->NowMs()));
    rig.master.Send("10 00 01 00 00");
    rig.Arrived(1);
    EXPECT_TRUE(rig.runner.Idle(rig.clock->NowMs() + 4));
    EXPECT_FALSE(rig.runner.Idle(rig.clock->NowMs() + 5));
    EXPECT_EQ(rig.runner.NextDueMs(), rig.clock->NowMs() + 5);
    rig.clock->Advance(5);
    EXPECT_TRUE(rig.master.Quiet()); // held in the write hook
    EXPECT_FALSE(rig.runner.Idle(rig.clock->NowMs()));
    held.unlock();
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    EXPECT_TRUE(vo::test::Eventually([&] { return rig.runner.Idle(rig.clock->NowMs()); }));
    EXPECT_EQ(rig.runner.NextDueMs(), INT64_MAX);
}

TEST(SimRunner, ReadsItsStatusOutWhileItWorksAfterWaitLonger) {
    ManualRig rig;
    rig.runner.Faults().Add("cmd=10 times=1 waitlonger=5,every=4000");
    rig.master.Send("10 00 01 00 00");
    EXPECT_EQ(rig.master.Next(), "10 01 05");
    // Working on the word read, the drive answers a status read at once...
    rig.master.Send("03 00");
    EXPECT_EQ(rig.master.Next().substr(0, 5), "03 00");
    // ...but any other request only after the word.
    rig.master.Send("10 00 01 00 00");
    rig.Arrived(3);
    EXPECT_TRUE(rig.master.Quiet());
    rig.clock->Advance(4000);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    // The work done, a status read is in order again.
    rig.runner.Faults().Add("cmd=10 delay=10");
    rig.master.Send("10 00 01 00 00");
    rig.master.Send("03 00");
    rig.Arrived(5);
    EXPECT_TRUE(rig.master.Quiet());
    rig.clock->Advance(10);
    EXPECT_EQ(rig.master.Next(), "10 00 34 12");
    EXPECT_EQ(rig.master.Next().substr(0, 5), "03 00");
}

TEST(SimRunner, DetachedLinkGetsNothingMore) {
    auto clock = std::make_shared<SimManualClock>();
    SimRunner runner(TestDrive(), clock);
    runner.Start();
    Master stays(runner, "a");
    {
        Master leaves(runner, "b");
        runner.Faults().Add("delay=100 times=0");
        leaves.Send("03 00");
        ASSERT_TRUE(runner.Transcript().WaitForFrames(SimDirection::In, 1, vo::test::HangLimit));
    } // the link goes before its answer is due
    stays.Send("03 00");
    ASSERT_TRUE(runner.Transcript().WaitForFrames(SimDirection::In, 2, vo::test::HangLimit));
    clock->Advance(100);
    EXPECT_EQ(stays.Next().substr(0, 5), "03 00");
    EXPECT_TRUE(stays.Quiet());
    EXPECT_EQ(runner.Transcript().Frames(SimDirection::Out).size(), 1u);
}

TEST(SimRunner, DescriptionBringsItsDelaysAndFaults) {
    auto clock = std::make_shared<SimManualClock>();
    SimRunner runner(SimParseDrive(R"(
        [identity]
        require_login = no
        [delays]
        default = 5
        0x27 = 3000
        [faults]
        rule = cmd=03 status=EC
    )"),
                     clock);
    Master m(runner);
    runner.Start();
    m.Send("03 00");
    EXPECT_TRUE(m.Quiet());
    clock->Advance(5);
    EXPECT_EQ(m.Next(), "03 EC");
    m.Send("27");
    ASSERT_TRUE(runner.Transcript().WaitForFrames(SimDirection::In, 2, vo::test::HangLimit));
    clock->Advance(2999);
    EXPECT_TRUE(m.Quiet());
    clock->Advance(1);
    EXPECT_EQ(m.Next(), "27 00");
}

TEST(SimTranscript, KeepsTheNewestEntriesWhenCapped) {
    SimTranscript t;
    t.SetCapacity(10);
    for (int i = 0; i < 100; ++i) t.Add(SimTranscriptEntry{i, "m", SimDirection::In, "x", SimBytes(1, char(i)), {}, {}});
    auto e = t.Entries();
    EXPECT_GE(e.size(), 10u);
    EXPECT_LE(e.size(), 12u);
    EXPECT_EQ(e.back().timeMs, 99);
    EXPECT_EQ(e.front().timeMs, 100 - int64_t(e.size()));
}

TEST(SimRunner, ManyMastersOnManyThreads) {
    // Each master logs in in turn; the drive serves one owner at a time, so
    // requests of the others are refused with 0xB3 and none is lost.
    SimDrive d = TestDrive();
    d.SetRequireLogin(true);
    SimRunner runner(std::move(d));
    runner.Start();
    constexpr int kThreads = 4, kRequests = 50;
    std::vector<std::unique_ptr<Master>> masters;
    for (int i = 0; i < kThreads; ++i) masters.push_back(std::make_unique<Master>(runner, "m" + std::to_string(i)));
    std::vector<int> answered(kThreads), refused(kThreads), ownerRefused(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < kRequests; ++k) {
                masters[size_t(i)]->Send("01");
                std::string login = masters[size_t(i)]->Next();
                masters[size_t(i)]->Send("10 00 01 00 00");
                std::string word = masters[size_t(i)]->Next();
                bool owner = login.substr(0, 5) == "01 00";
                if (word == "10 00 34 12")
                    ++answered[size_t(i)];
                else if (word == "10 B3" || word == "10 C5")
                    ++refused[size_t(i)];
                if (owner && word != "10 00 34 12") ++ownerRefused[size_t(i)];
                if (owner) {
                    masters[size_t(i)]->Send("02");
                    masters[size_t(i)]->Next();
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(answered[size_t(i)] + refused[size_t(i)], kRequests) << i;
        EXPECT_EQ(ownerRefused[size_t(i)], 0) << i;
    }
    runner.Stop();
}

} // namespace
} // namespace vo
