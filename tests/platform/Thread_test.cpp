// Platform threads, events, thread names, time constants, eventfd events and
// the headless main loop.
#include "platform/FdEvent.h"
#include "platform/MainLoop.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace vo;
using namespace std::chrono_literals;

namespace {

// The constructor takes the reset mode first (true for manual) and the initial state second, so
// autoEv starts out set and its first wait succeeds at once. A wait of 0 polls without sleeping.
TEST(Event, AutoResetLetsOneWaiterThroughManualResetStaysSet) {
    TEvent autoEv(false, true);
    EXPECT_TRUE(autoEv.WaitFor(0));
    EXPECT_FALSE(autoEv.WaitFor(0)); // reset by the first wait
    TEvent manual(true, false);
    EXPECT_FALSE(manual.WaitFor(10));
    manual.SetEvent();
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.WaitFor(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.IsSet());
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait) {
    TEvent ev(false, false);
    std::thread t([&] {
        // The pause makes it likely that the main thread is already waiting. If it is not, the
        // event stays set until the wait comes, so either order passes.
        std::this_thread::sleep_for(10ms);
        ev.SetEvent();
    });
    EXPECT_TRUE(ev.WaitFor(TEvent::Infinite));
    t.join();
}

TEST(Event, HandOversBetweenTwoThreadsLoseNoWakeUp) {
    // Ping-pong through two auto-reset events: a wake-up lost between the
    // set and the sleep would stall a round for the whole time limit.
    TEvent ping(false, false), pong(false, false);
    constexpr int Rounds = 20000;
    // Both threads count their time-outs here, hence the atomic.
    std::atomic<int> missed{0};
    std::thread other([&] {
        for (int i = 0; i < Rounds; ++i) {
            if (!ping.WaitFor(vo::test::HangLimit.count()))
                ++missed;
            pong.SetEvent();
        }
    });
    // The strict alternation matters: an auto-reset event does not count its sets, so each side
    // sets again only after the other has answered. After a time-out both loops still go on to
    // their last round, so the join returns.
    for (int i = 0; i < Rounds; ++i) {
        ping.SetEvent();
        if (!pong.WaitFor(vo::test::HangLimit.count()))
            ++missed;
    }
    other.join();
    EXPECT_EQ(missed.load(), 0);
}

TEST(Event, ManualResetWakesEveryWaiterAndTimedWaitsExpire) {
    TEvent ev(true, false);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (ev.WaitFor(vo::test::HangLimit.count()))
                ++through;
        });
    // Gives the four threads time to fall asleep. One that comes late still passes, because
    // nothing resets the event.
    std::this_thread::sleep_for(20ms);
    ev.SetEvent();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(through.load(), 4);

    TEvent never(false, false);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(never.WaitFor(30));
    // Only the lower bound is checked, as a busy machine may wake the thread much later.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
}

class NamedThread : public TThread {
public:
    // Waits here and not in a base class, because Execute uses the fields below, which are gone
    // once this destructor has finished.
    ~NamedThread() override { WaitFor(); }
    // Not atomic: the test reads it only after WaitFor, when the thread has ended.
    std::string Seen;
    std::atomic<bool> SawTerminate{false};

protected:
    void Execute() override {
        SetCurrentThreadName("AVeryLongThreadNameIndeed");
        Seen = GetCurrentThreadName();
        while (!Terminated())
            std::this_thread::sleep_for(1ms);
        SawTerminate = true;
    }
};

TEST(Thread, RunsAfterStartIsNamedAndEndsOnTerminate) {
    NamedThread t;
    EXPECT_FALSE(t.Started());
    t.Start();
    // May come before Execute has begun. The body must run all the same, or Seen would stay empty.
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    EXPECT_TRUE(t.SawTerminate);
    EXPECT_EQ(t.Seen, "AVeryLongThread"); // the system keeps 15 bytes
}

class Throwing : public TThread {
public:
    ~Throwing() override { WaitFor(); }

protected:
    void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, AnEscapingExceptionEndsOnlyThatThread) {
    Throwing t;
    t.Start();
    t.WaitFor();
    // Must stop the test when null, since rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(FdEvent, SetResetAndPoll) {
    TFdEvent ev;
    EXPECT_FALSE(ev.WaitFor(0));
    ev.SetEvent();
    ev.SetEvent();
    EXPECT_TRUE(ev.WaitFor(0));
    // Still set after the successful wait above: waiting does not consume this event, only
    // ResetEvent does, and it returns whether there was anything to clear.
    EXPECT_TRUE(ev.ResetEvent());
    EXPECT_FALSE(ev.ResetEvent()); // two sets count as one
    EXPECT_FALSE(ev.WaitFor(0));
}

TEST(TimeConstant, OverrideIsScopedAndFoundByName) {
    // Static, so that the object outlives the test and a pointer got from Find stays valid.
    static TTimeConstant replyTimeout("Test.ReplyTimeout", 5000);
    EXPECT_EQ(replyTimeout.Milliseconds(), 5000);
    {
        TScopedTimeOverride fast(replyTimeout, 20);
        EXPECT_EQ(replyTimeout.Milliseconds(), 20);
        EXPECT_EQ(TTimeConstant::Find("Test.ReplyTimeout"), &replyTimeout);
    }
    EXPECT_EQ(replyTimeout.Milliseconds(), 5000);
    // An override without a scope lasts until RestoreAll puts the default back.
    replyTimeout.Override(1);
    TTimeConstant::RestoreAll();
    EXPECT_EQ(replyTimeout.Milliseconds(), 5000);
    EXPECT_EQ(TTimeConstant::Find("no such constant"), nullptr);
}

TEST(SteadyTime, MillisecondsAdvance) {
    // Milliseconds, as the standard steady clock measures the same span
    // around them (however long the machine keeps this thread waiting).
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t a = SteadyMilliseconds();
    std::this_thread::sleep_for(20ms);
    const int64_t b = SteadyMilliseconds();
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_GE(b - a, 19);
    // The extra 1 allows for rounding: readings at 10.9 and 31.0 ms cut down to 10 and 31 are 21
    // apart, while the 20.1 ms between them cast to 20.
    EXPECT_LE(b - a, std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count() + 1);
}

TEST(HeadlessPump, StepsRunTheIdleHandlerAndWakeUpsEndTheSleep) {
    THeadlessPump pump;
    EXPECT_TRUE(pump.Step()); // no handler: nothing to do
    int calls = 0;
    // Reports done as false, false, then true, so RunPending counts three steps, the finishing one
    // included.
    pump.SetIdleHandler([&](bool& done) { done = ++calls >= 3; });
    EXPECT_EQ(pump.RunPending(), 3u);

    std::atomic<bool> flag{false};
    std::thread t([&] {
        std::this_thread::sleep_for(10ms);
        // Set before the wake-up is posted, so that the woken loop finds its condition true.
        flag = true;
        pump.PostWakeUp();
    });
    EXPECT_TRUE(pump.RunUntil([&] { return flag.load(); }, vo::test::HangLimit));
    // RunUntil may see the flag before the wake-up is posted, so the count is read only after the
    // join.
    t.join();
    EXPECT_EQ(pump.WakeUpCount(), 1u);
    EXPECT_FALSE(pump.RunUntil([] { return false; }, 10ms));
}

} // namespace
