// Task kernel: scheduling order, waits on signals and semaphores, the task
// state machine and its errors, timers, and races with the timer thread.
#include "kernel/MxTLib20.h"
#include "platform/Exception.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vo;
using namespace std::chrono_literals;

namespace {

// A task that records each step's execute info and runs a script of actions,
// one per step.
struct ScriptedTask {
    ScriptedTask(TMxScheduler& s, const char* caption) : Task(s, caption) {
        Task.SetOnExecute([this](TMxTask& t) {
            Infos.push_back(t.ExecuteInfo());
            if (Steps.size() > Step)
                Steps[Step++](t);
        });
    }
    TMxTask Task;
    std::vector<std::function<void(TMxTask&)>> Steps;
    size_t Step = 0;
    std::vector<TMxExecuteInfo> Infos;
};

class MainScheduler : public vo::test::MainSchedulerFixture {};

// ------------------------------------------------------------ scheduling

TEST_F(MainScheduler, EqualPriorityTasksAlternateAndPriorityZeroStarvesThem) {
    std::string order;
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B");
    a.SetOnExecute([&](TMxTask&) { order += 'a'; });
    b.SetOnExecute([&](TMxTask&) { order += 'b'; });
    a.Start();
    b.Start();
    for (int i = 0; i < 6; ++i)
        Pump.Step();
    EXPECT_EQ(order, "ababab");

    TMxTask hog(*Scheduler, "Hog");
    int hogSteps = 0;
    hog.SetOnExecute([&](TMxTask&) { ++hogSteps; });
    hog.SetPriority(0);
    hog.Start();
    order.clear();
    for (int i = 0; i < 20; ++i)
        Pump.Step();
    EXPECT_EQ(hogSteps, 20);
    EXPECT_EQ(order, "");

    hog.Terminate();
    Pump.Step();
    Pump.Step();
    EXPECT_EQ(order, "ab");
}

TEST_F(MainScheduler, WakeUpIsPostedOnlyWhenTheReadyCountLeavesZero) {
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B");
    a.SetOnExecute([](TMxTask& t) { t.Terminate(); });
    b.SetOnExecute([](TMxTask& t) { t.Terminate(); });
    const auto before = Pump.WakeUpCount();
    a.Start();
    b.Start();
    EXPECT_EQ(Pump.WakeUpCount(), before + 1);
    EXPECT_FALSE(Pump.Step()); // b still ready
    EXPECT_TRUE(Pump.Step()); // none ready: the loop may sleep
    a.Start();
    EXPECT_EQ(Pump.WakeUpCount(), before + 2);
    Pump.RunPending();
}

TEST_F(MainScheduler, NestedIdleCallDuringAStepDoesNothing) {
    int steps = 0, nested = 0;
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B");
    a.SetOnExecute([&](TMxTask&) {
        ++steps;
        bool done = false;
        Scheduler->AppIdleExecute(done); // as a message box would pump
        EXPECT_FALSE(done);
    });
    b.SetOnExecute([&](TMxTask&) { ++nested; });
    a.Start();
    b.Start();
    Pump.Step();
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(nested, 0);
}

TEST_F(MainScheduler, CreateMainUsesTheMainSchedulerAndASecondOneIsRefused) {
    auto t = TMxTask::CreateMain("Main");
    EXPECT_EQ(&t->Scheduler(), Scheduler);
    EXPECT_EQ(test::ExceptionText([&] { MxCreateMainScheduler(Pump); }),
              "MxCreateMainScheduler: main scheduler already created");
}

TEST(MainSchedulerMissing, CreateMainRaises) {
    ASSERT_EQ(MxScheduler(), nullptr);
    EXPECT_EQ(test::ExceptionText([] { TMxTask t("x"); }), "Main Scheduler not created!");
}

// ------------------------------------------------------------ state machine and errors

TEST_F(MainScheduler, StateErrorsCarryTheirTexts) {
    vo::test::CapturedTrace trace;
    TMxTask t(*Scheduler, "Worker");
    EXPECT_EQ(t.State(), tsCreated);
    EXPECT_EQ(t.Priority(), 2);
    EXPECT_EQ(test::ExceptionText([&] { t.Terminate(); }), "Task Terminate Error: Actual State = Created");
    EXPECT_EQ(test::ExceptionText([&] { t.SetPriority(5); }), "Invalid Priority Value");
    EXPECT_EQ(test::ExceptionText([&] { t.Sleep(10); }), "Task Sleep Error");
    EXPECT_TRUE(trace.Contains("[0000] ***INFO: Task Sleep Error"));
    t.Kill(); // created: unchanged
    EXPECT_EQ(t.State(), tsCreated);

    t.Start();
    EXPECT_EQ(test::ExceptionText([&] { t.Start(); }), "Can not start task");
    EXPECT_EQ(test::ExceptionText([&] { t.SetPriority(1); }), "Task Set Priority Error");
    t.Terminate();
    EXPECT_EQ(t.State(), tsTerminated);
    EXPECT_EQ(test::ExceptionText([&] { t.Terminate(); }), "Task Terminate Error: Actual State = Terminated");
    t.Kill(); // terminated: unchanged
    t.SetPriority(4);
    t.Start(); // a terminated task starts again
    EXPECT_TRUE(t.IsReady());
    EXPECT_EQ(Scheduler->TaskCount(), 1);
}

TEST_F(MainScheduler, WaitingOnASecondControlWhileSuspendedIsRefused) {
    TMxSignal s1, s2;
    TMxTask t(*Scheduler, "Twice");
    t.Start();
    t.WaitFor(s1, MxInfinite);
    EXPECT_EQ(test::ExceptionText([&] { t.WaitFor(s2, MxInfinite); }), "Task Suspend Error! Actual State = Suspended Twice");
    EXPECT_EQ(s1.WaitingCount(), 1);
    EXPECT_EQ(s2.WaitingCount(), 0);
}

TEST_F(MainScheduler, StepExceptionsAreLoggedWithTheCaptionAndTheSchedulerGoesOn) {
    vo::test::CapturedTrace trace;
    int other = 0;
    TMxTask bad(*Scheduler, "Bad"), worse(*Scheduler, "Worse"), good(*Scheduler, "Good");
    bad.SetOnExecute([](TMxTask&) { throw Exception("it failed"); });
    worse.SetOnExecute([](TMxTask&) { throw std::logic_error("not ours"); });
    good.SetOnExecute([&](TMxTask&) { ++other; });
    bad.Start();
    worse.Start();
    good.Start();
    for (int i = 0; i < 6; ++i)
        Pump.Step();
    EXPECT_EQ(other, 2);
    EXPECT_TRUE(bad.IsReady()); // stays in whatever state its handler left it
    EXPECT_FALSE(bad.IsActive());
    EXPECT_TRUE(trace.Contains("[0000] ***INFO: it failed - Bad"));
    EXPECT_TRUE(trace.Contains("[0002] ***ERROR: not ours - Worse"));
}

TEST_F(MainScheduler, SignalsAreHandedToOnSignalBeforeTheStep) {
    std::string log;
    TMxTask t(*Scheduler, "Sig");
    t.SetOnSignal([&](TMxTask& s) { log += "signal(" + std::to_string(s.Signal.count()) + ")"; });
    t.SetOnExecute([&](TMxTask&) { log += "step"; });
    t.Signal.set(7);
    t.Signal.set(255);
    t.Start();
    Pump.Step();
    Pump.Step();
    EXPECT_EQ(log, "signal(2)stepstep");
}

// ------------------------------------------------------------ signals

TEST_F(MainScheduler, SignalWaitsDecideAtOnceOrSuspend) {
    TMxSignal signal;
    ScriptedTask t(*Scheduler, "T");
    t.Steps = {
        [&](TMxTask& x) { x.WaitFor(signal, MxNoWait); },
        [&](TMxTask& x) { x.WaitFor(signal, MxInfinite); },
        [&](TMxTask& x) { x.Terminate(); },
    };
    t.Task.Start();
    Pump.Step();
    EXPECT_TRUE(t.Task.IsReady());
    EXPECT_EQ(t.Task.ExecuteInfo(), eiUnavailable);
    Pump.Step();
    EXPECT_EQ(t.Task.State(), tsSuspended);
    EXPECT_EQ(t.Task.Suspender(), &signal);
    EXPECT_FALSE(t.Task.Timer().Pending()); // no time limit, no timer
    EXPECT_TRUE(Pump.Step()); // nothing ready
    signal.SetReady(true);
    Pump.RunPending();
    ASSERT_EQ(t.Infos.size(), 3u);
    EXPECT_EQ(t.Infos[2], eiSuccess);
}

TEST_F(MainScheduler, SetReadyResumesAllWaitersInOrderAndStaysReady) {
    TMxSignal signal;
    std::string order;
    std::vector<std::unique_ptr<TMxTask>> tasks;
    for (char c : std::string("xyz")) {
        auto t = std::make_unique<TMxTask>(*Scheduler, std::string(1, c));
        t->SetOnExecute([&signal, &order, c, first = true](TMxTask& self) mutable {
            if (first) {
                first = false;
                self.WaitFor(signal, MxInfinite);
                return;
            }
            order += c;
            order += self.ExecuteInfo() == eiSuccess ? "+" : "-";
            self.Terminate();
        });
        tasks.push_back(std::move(t));
    }
    for (auto& t : tasks)
        t->Start();
    Pump.RunPending();
    EXPECT_EQ(signal.WaitingCount(), 3);
    signal.SetReady(true);
    Pump.RunPending();
    EXPECT_EQ(order, "x+y+z+");

    // A fourth waiter continues at once until the signal is cleared.
    TMxTask fourth(*Scheduler, "w");
    fourth.Start();
    fourth.WaitFor(signal, 1000);
    EXPECT_TRUE(fourth.IsReady());
    EXPECT_EQ(fourth.ExecuteInfo(), eiSuccess);
    signal.SetReady(false);
    fourth.WaitFor(signal, MxInfinite);
    EXPECT_EQ(fourth.State(), tsSuspended);
}

TEST_F(MainScheduler, DestroyedOrResetSignalResumesWaitersWithReset) {
    auto signal = std::make_unique<TMxSignal>();
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B");
    a.Start();
    b.Start();
    a.WaitFor(*signal, 100000);
    b.WaitFor(*signal, MxInfinite);
    signal.reset();
    EXPECT_TRUE(a.IsReady());
    EXPECT_TRUE(b.IsReady());
    EXPECT_EQ(a.ExecuteInfo(), eiReset);
    EXPECT_EQ(b.ExecuteInfo(), eiReset);
    EXPECT_FALSE(a.Timer().Pending());

    TMxSignal other;
    a.WaitFor(other, MxInfinite);
    other.Reset();
    EXPECT_EQ(a.ExecuteInfo(), eiReset);
    EXPECT_EQ(other.WaitingCount(), 0);
}

TEST_F(MainScheduler, ReleaseTaskAbortsTheWaitAndRefusesATaskThatDoesNotWait) {
    TMxSignal signal;
    TMxTask t(*Scheduler, "T");
    t.Start();
    EXPECT_EQ(test::ExceptionText([&] { signal.ReleaseTask(t); }), "Release Task Error");
    t.WaitFor(signal, MxInfinite);
    signal.ReleaseTask(t);
    EXPECT_TRUE(t.IsReady());
    EXPECT_EQ(t.ExecuteInfo(), eiAbort);
}

TEST_F(MainScheduler, WaitTimesOutWithTimeoutAndCallsTheHook) {
    TMxSignal signal;
    std::atomic<int> timeouts{0};
    ScriptedTask t(*Scheduler, "T");
    t.Task.SetOnTimeout([&](TMxTask&) { ++timeouts; });
    t.Steps = {
        [&](TMxTask& x) { x.WaitFor(signal, 20); },
        [&](TMxTask& x) { x.WaitFor(signal, 0); }, // 0 ms: times out at once
        [&](TMxTask& x) { x.Terminate(); },
    };
    t.Task.Start();
    ASSERT_TRUE(RunUntil([&] { return t.Task.State() == tsTerminated; }));
    ASSERT_EQ(t.Infos.size(), 3u);
    EXPECT_EQ(t.Infos[1], eiTimeout);
    EXPECT_EQ(t.Infos[2], eiTimeout);
    EXPECT_EQ(timeouts.load(), 2);
    EXPECT_EQ(signal.WaitingCount(), 0);
}

TEST_F(MainScheduler, TimeoutArgumentUsesTheLowThirtyTwoBits) {
    EXPECT_EQ(MxWaitInterval(MxInfinite), 0x7FFFFFFF);
    EXPECT_EQ(MxWaitInterval(0x100000014LL), 20); // low 32 bits
    EXPECT_EQ(MxWaitInterval(-5), 0); // a negative time limit is due at once
    TMxSignal signal;
    TMxTask t(*Scheduler, "T");
    t.Start();
    t.WaitFor(signal, 0x17FFFFFFFLL); // low 32 bits = 0x7FFFFFFF: no limit
    EXPECT_EQ(t.State(), tsSuspended);
    EXPECT_FALSE(t.Timer().Pending());
}

// ------------------------------------------------------------ semaphores

TEST_F(MainScheduler, SemaphoreOwnershipPassesToTheNextWaiter) {
    vo::test::CapturedTrace trace;
    TMxSemaphore sem;
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B"), c(*Scheduler, "C");
    a.Start();
    b.Start();
    c.Start();
    a.WaitFor(sem, MxInfinite);
    EXPECT_TRUE(a.IsReady());
    EXPECT_EQ(a.ExecuteInfo(), eiSuccess);
    EXPECT_TRUE(sem.IsOwner(a));
    b.WaitFor(sem, MxNoWait);
    EXPECT_EQ(b.ExecuteInfo(), eiUnavailable);
    b.WaitFor(sem, MxInfinite);
    c.WaitFor(sem, MxInfinite);
    EXPECT_EQ(b.State(), tsSuspended);

    EXPECT_EQ(test::ExceptionText([&] { sem.Release(c); }), "Semaphore Release Error");
    EXPECT_TRUE(trace.Contains("***INFO: Semaphore Release Error"));
    EXPECT_TRUE(sem.IsOwner(a));

    sem.Release(a);
    EXPECT_TRUE(sem.IsOwner(b));
    EXPECT_TRUE(b.IsReady());
    EXPECT_EQ(b.ExecuteInfo(), eiSuccess);
    EXPECT_EQ(c.State(), tsSuspended);
    sem.Release(b);
    EXPECT_TRUE(sem.IsOwner(c));
    sem.Release(c);
    EXPECT_EQ(sem.Owner(), nullptr);
}

TEST_F(MainScheduler, SemaphoreWaiterThatTimesOutDoesNotOwnIt) {
    TMxSemaphore sem;
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B");
    a.Start();
    b.Start();
    a.WaitFor(sem, MxInfinite);
    b.WaitFor(sem, 10);
    ASSERT_TRUE(RunUntil([&] { return b.IsReady(); }));
    EXPECT_EQ(b.ExecuteInfo(), eiTimeout);
    sem.Release(a);
    EXPECT_EQ(sem.Owner(), nullptr);
}

// ------------------------------------------------------------ sleeping, killing, terminating

TEST_F(MainScheduler, SleepResumesWithSuccessAfterTheTime) {
    ScriptedTask t(*Scheduler, "Sleeper");
    int64_t slept = 0, start = 0;
    t.Steps = {
        [&](TMxTask& x) { start = MyGetTickCount(); x.Sleep(30); },
        [&](TMxTask& x) { slept = MyGetTickCount() - start; x.Terminate(); },
    };
    t.Task.Start();
    Pump.Step();
    EXPECT_EQ(t.Task.State(), tsSuspended);
    EXPECT_EQ(t.Task.Suspender(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return t.Task.State() == tsTerminated; }));
    EXPECT_EQ(t.Infos.back(), eiSuccess);
    EXPECT_GE(slept, 29);
}

TEST_F(MainScheduler, TerminateOrKillOfAWaitingTaskLeavesTheControl) {
    TMxSignal signal;
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B"), c(*Scheduler, "C");
    for (auto* t : {&a, &b, &c}) {
        t->Start();
        t->WaitFor(signal, 60000);
    }
    b.Terminate();
    EXPECT_EQ(b.State(), tsTerminated);
    EXPECT_FALSE(b.Timer().Pending());
    c.Kill();
    EXPECT_EQ(c.State(), tsTerminated);
    EXPECT_EQ(c.ExecuteInfo(), eiAbort);
    EXPECT_EQ(signal.WaitingCount(), 1);
    signal.SetReady(true);
    EXPECT_TRUE(a.IsReady());
    EXPECT_EQ(b.State(), tsTerminated); // not resumed by the signal
    EXPECT_EQ(c.State(), tsTerminated);
    EXPECT_EQ(Scheduler->TaskCount(), 1);
}

TEST_F(MainScheduler, KilledOrTerminatedSleeperStaysTerminatedAfterItsTimeWouldHaveEnded) {
    TMxTask a(*Scheduler, "A"), b(*Scheduler, "B");
    a.Start();
    b.Start();
    a.Sleep(10);
    b.Sleep(10);
    a.Kill();
    b.Terminate();
    EXPECT_EQ(a.State(), tsTerminated);
    EXPECT_EQ(b.State(), tsTerminated);
    EXPECT_FALSE(a.Timer().Pending());
    // A probe that sleeps longer: once it has run, the times of A and B are
    // past and any wake-up of theirs has been handled.
    auto sleepPast = [&](int32_t Ms) {
        bool ran = false;
        TMxTask probe(*Scheduler, "Probe");
        probe.SetOnExecute([&](TMxTask& t) {
            ran = true;
            t.Terminate();
        });
        probe.Start();
        probe.Sleep(Ms);
        ASSERT_TRUE(RunUntil([&] { return ran; }));
        Pump.RunPending();
    };
    sleepPast(40);
    EXPECT_EQ(a.State(), tsTerminated);
    EXPECT_EQ(b.State(), tsTerminated);
    EXPECT_EQ(Scheduler->TaskCount(), 0);

    // Destroying a sleeping task is safe as well.
    {
        TMxTask c(*Scheduler, "C");
        c.Start();
        c.Sleep(5);
    }
    sleepPast(20);
    EXPECT_EQ(Scheduler->TaskCount(), 0);
}

TEST_F(MainScheduler, DestroyingAWaitingTaskUnlinksIt) {
    TMxSignal signal;
    TMxTask a(*Scheduler, "A");
    a.Start();
    a.WaitFor(signal, MxInfinite);
    {
        TMxTask b(*Scheduler, "B");
        b.Start();
        b.WaitFor(signal, 5);
    }
    EXPECT_EQ(signal.WaitingCount(), 1);
    signal.SetReady(true);
    EXPECT_TRUE(a.IsReady());
}

TEST_F(MainScheduler, ATaskMayFreeItselfFromItsOwnStep) {
    auto owned = std::make_unique<TMxTask>(*Scheduler, "AutoFree");
    TMxTask other(*Scheduler, "Other");
    int otherSteps = 0;
    other.SetOnExecute([&](TMxTask&) { ++otherSteps; });
    owned->SetOnExecute([&](TMxTask&) { owned.reset(); });
    owned->Start();
    other.Start();
    Pump.Step();
    EXPECT_EQ(owned, nullptr);
    Pump.Step();
    Pump.Step();
    EXPECT_EQ(otherSteps, 2);
    EXPECT_EQ(Scheduler->TaskCount(), 1);
}

// ------------------------------------------------------------ threaded scheduler

TEST(ThreadedScheduler, DestroyingATaskOnAnotherThreadWaitsForItsRunningStep) {
    auto sched = TMxScheduler::CreateThreaded("Destroy");
    std::atomic<bool> inside{false}, finished{false};
    auto task = std::make_unique<TMxTask>(*sched, "Busy");
    task->SetOnExecute([&](TMxTask& t) {
        inside = true;
        // The test's thread destroys the task meanwhile: the kill comes
        // first, then the destructor waits for this step, which still ends
        // normally.
        EXPECT_TRUE(vo::test::Eventually([&] { return t.State() == tsTerminated; }));
        finished = true;
    });
    task->Start();
    while (!inside)
        std::this_thread::sleep_for(1ms);
    task.reset();
    EXPECT_TRUE(finished);
}

struct WaitOnce {
    std::atomic<int> Phase{0};
    std::atomic<TMxExecuteInfo> Info{eiAbort};
    void Attach(TMxTask& task, TMxTaskControl& control, int64_t timeout) {
        task.SetOnExecute([this, &control, timeout](TMxTask& t) {
            if (Phase == 0) {
                Phase = 1;
                t.WaitFor(control, timeout);
            } else if (Phase == 1) {
                Info = t.ExecuteInfo();
                Phase = 2;
                t.Terminate();
            }
        });
    }
    bool WaitDone() {
        vo::test::Eventually([&] { return Phase == 2; });
        return Phase == 2;
    }
};

TEST(ThreadedScheduler, WaitResultsAcrossThreads) {
    auto sched = TMxScheduler::CreateThreaded("TestSched");
    EXPECT_TRUE(sched->IsThreaded());

    // Set from another thread: eiSuccess.
    {
        TMxSignal signal;
        WaitOnce w;
        TMxTask task(*sched, "Waiter");
        w.Attach(task, signal, MxInfinite);
        task.Start();
        while (signal.WaitingCount() == 0)
            std::this_thread::sleep_for(1ms);
        std::thread([&] { signal.SetReady(true); }).join();
        ASSERT_TRUE(w.WaitDone());
        EXPECT_EQ(w.Info.load(), eiSuccess);
    }
    // Not ready, no wait: eiUnavailable.
    {
        TMxSignal signal;
        WaitOnce w;
        TMxTask task(*sched, "NoWait");
        w.Attach(task, signal, MxNoWait);
        task.Start();
        ASSERT_TRUE(w.WaitDone());
        EXPECT_EQ(w.Info.load(), eiUnavailable);
    }
    // Destroyed while waited on: eiReset.
    {
        auto signal = std::make_unique<TMxSignal>();
        WaitOnce w;
        TMxTask task(*sched, "Reset");
        w.Attach(task, *signal, MxInfinite);
        task.Start();
        while (signal->WaitingCount() == 0)
            std::this_thread::sleep_for(1ms);
        signal.reset();
        ASSERT_TRUE(w.WaitDone());
        EXPECT_EQ(w.Info.load(), eiReset);
    }
}

TEST(ThreadedScheduler, TheThreadSleepsWhileNothingIsReady) {
    auto sched = TMxScheduler::CreateThreaded();
    std::atomic<int> steps{0};
    TMxTask t(*sched, "Once");
    t.SetOnExecute([&](TMxTask& x) {
        ++steps;
        x.Sleep(MxInfinite);
    });
    t.Start();
    while (steps == 0)
        std::this_thread::sleep_for(1ms);
    // A probe on the same thread that sleeps 30 ms: once it ran, the thread
    // has been through its waits for that long.
    std::atomic<bool> probed{false};
    {
        TMxTask probe(*sched, "Probe");
        int probeSteps = 0;
        probe.SetOnExecute([&](TMxTask& x) {
            if (++probeSteps == 1) {
                x.Sleep(30);
                return;
            }
            probed = true;
            x.Sleep(MxInfinite);
        });
        probe.Start();
        vo::test::Eventually([&] { return probed.load(); });
        ASSERT_TRUE(probed);
    }
    EXPECT_EQ(steps.load(), 1);
    EXPECT_EQ(sched->TaskCount(), 0);
}

// A wake-up that arrives late (the sender deferred it) after the thread
// had already found the task on its own, run it, and seen it wait again,
// leaves the thread's event set with nothing ready: the thread must sleep
// on, not return from its wait again and again with a processor busy.
TEST(ThreadedScheduler, ALateWakeUpLeavesNoBusyThread) {
    auto sched = TMxScheduler::CreateThreaded("LateWake");
    auto until = [](const std::function<bool()>& Pred) { return vo::test::Eventually(Pred); };
    TMxSignal signal;
    std::atomic<int> steps{0};
    std::atomic<bool> hold{true};
    TMxTask task(*sched, "Waiter");
    task.SetOnExecute([&](TMxTask& t) {
        signal.SetReady(false);
        t.WaitFor(signal, MxInfinite);
        // The first step stays on the thread after its wait is registered:
        // the thread is awake when the task is made ready again.
        if (++steps == 1)
            while (hold) std::this_thread::sleep_for(100us);
    });
    task.Start();
    ASSERT_TRUE(until([&] { return steps == 1; }));
    {
        TMxDeferWakeUps late; // the wake-up goes out when this scope ends
        signal.SetReady(true);
        hold = false;
        // The awake thread finds the task without the wake-up and runs step 2,
        // which waits again.
        ASSERT_TRUE(until([&] { return steps == 2 && sched->TaskCount() == 0; }));
    }
    ASSERT_TRUE(until([&] { return sched->Sleeps() > 0; }));
    std::this_thread::sleep_for(20ms);
    const uint64_t sleeps = sched->Sleeps();
    std::this_thread::sleep_for(20ms); // a busy thread would wake thousands of times meanwhile
    EXPECT_LE(sched->Sleeps() - sleeps, 1u);
    signal.SetReady(true);
    ASSERT_TRUE(until([&] { return steps == 3; }));
}

// Many short waits whose time-outs race with the releases from another
// thread: every wait must end exactly once and the timer thread must live on.
TEST(ThreadedScheduler, LateTimeoutsNeverResumeTwice) {
    auto sched = TMxScheduler::CreateThreaded("Race");
    TMxSignal signal;
    std::atomic<int> waits{0}, resumes{0}, timeouts{0};
    std::atomic<bool> stop{false};
    TMxTask t(*sched, "Racer");
    bool waiting = false;
    t.SetOnExecute([&](TMxTask& x) {
        if (waiting) {
            ++resumes;
            if (x.ExecuteInfo() == eiTimeout)
                ++timeouts;
        }
        if (stop) {
            waiting = false;
            x.Terminate();
            return;
        }
        ++waits;
        waiting = true;
        x.WaitFor(signal, 1);
    });
    t.Start();
    std::thread releaser([&] {
        while (!stop) {
            signal.SetReady(true);
            signal.SetReady(false);
            std::this_thread::yield();
        }
    });
    // The race runs a while, and at least a dozen waits however seldom the
    // racer gets a turn.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(vo::test::Eventually([&] { return waits.load() > 10; }));
    stop = true;
    releaser.join();
    signal.SetReady(true);
    vo::test::Eventually([&] { return t.State() == tsTerminated; });
    ASSERT_EQ(t.State(), tsTerminated);
    EXPECT_EQ(waits.load(), resumes.load());
    EXPECT_GT(waits.load(), 10);

    // The timer thread is still serving.
    std::atomic<bool> fired{false};
    TMxTimer probe;
    probe.SetOnExpiration([&] { fired = true; });
    probe.Initialize(1, false, true);
    vo::test::Eventually([&] { return fired.load(); });
    EXPECT_TRUE(fired);
}

// Sleepers killed from another thread around the moment their sleep ends.
TEST(ThreadedScheduler, KillRacingWithTheWakeUp) {
    auto sched = TMxScheduler::CreateThreaded("KillRace");
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> steps{0};
        TMxTask t(*sched, "Sleeper");
        t.SetOnExecute([&](TMxTask& x) {
            if (++steps == 1)
                x.Sleep(round % 3);
        });
        t.Start();
        while (steps == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::this_thread::sleep_for(std::chrono::microseconds(round * 7 % 1500));
        t.Kill();
        ASSERT_EQ(t.State(), tsTerminated);
        while (t.IsActive()) // a step already running on the scheduler thread ends normally
            std::this_thread::yield();
        const int seen = steps;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        EXPECT_EQ(t.State(), tsTerminated);
        EXPECT_EQ(steps.load(), seen);
    }
    EXPECT_EQ(sched->TaskCount(), 0);
}

// ------------------------------------------------------------ timers

TEST(Timers, EqualExpiryFiresInInsertionOrderEarlierFirst) {
    TMxTimerQueue queue("TestTimers");
    std::mutex m;
    std::vector<int> fired;
    std::vector<std::unique_ptr<TMxTimer>> timers;
    for (int i = 0; i < 20; ++i) {
        auto t = std::make_unique<TMxTimer>(&queue);
        t->SetOnExpiration([&, i] {
            std::lock_guard<std::mutex> l(m);
            fired.push_back(i);
        });
        timers.push_back(std::move(t));
    }
    auto early = std::make_unique<TMxTimer>(&queue);
    early->SetOnExpiration([&] {
        std::lock_guard<std::mutex> l(m);
        fired.push_back(-1);
    });
    for (auto& t : timers)
        t->Initialize(40, false, true);
    early->Initialize(10, false, true);
    int equal = 0;
    for (size_t i = 1; i < timers.size(); ++i)
        equal += timers[i]->ExpirationTime() == timers[i - 1]->ExpirationTime();
    EXPECT_GT(equal, 0) << "no two timers got the same expiration time";
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> l(m);
            if (fired.size() == 21)
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(fired.size(), 21u);
    EXPECT_EQ(fired[0], -1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fired[static_cast<size_t>(i) + 1], i);
}

TEST(Timers, AnEarlierTimerWakesTheQueueALaterOneWaitsItsTurn) {
    // The queue's thread sleeps until its head expires; a new head that
    // expires sooner must end that sleep, one that expires later (after the
    // old head was stopped) must still fire when its own time comes.
    TMxTimerQueue queue("TestTimers");
    std::atomic<bool> longFired{false}, shortFired{false}, laterFired{false};
    TMxTimer longTimer(&queue), shortTimer(&queue), laterTimer(&queue);
    longTimer.SetOnExpiration([&] { longFired = true; });
    shortTimer.SetOnExpiration([&] { shortFired = true; });
    laterTimer.SetOnExpiration([&] { laterFired = true; });
    // (Far beyond the wait below: only a wake-up by the short one ends the
    // queue's sleep in time.)
    longTimer.Initialize(600000, false, true);
    std::this_thread::sleep_for(20ms); // the thread is likely asleep on the long one
    shortTimer.Initialize(20, false, true);
    EXPECT_TRUE(vo::test::Eventually([&] { return shortFired.load(); }));

    // Head stopped, a later one armed: no wake-up needed, yet it fires.
    shortTimer.Initialize(30, false, true);
    std::this_thread::sleep_for(5ms);
    shortTimer.StopAndWait();
    shortFired = false; // (it may have fired before the stop on a slow machine)
    laterTimer.Initialize(80, false, true);
    EXPECT_TRUE(vo::test::Eventually([&] { return laterFired.load(); }));
    EXPECT_FALSE(shortFired.load());
    EXPECT_FALSE(longFired.load());
    longTimer.Stop();
}

TEST(Timers, CyclicPeriodIsIntervalPlusHandlerTime) {
    // Each period counts from the end of the last handler: a firing never
    // comes sooner than the interval after the handler before it ended. (A
    // busy machine only makes the periods longer; how much longer is no
    // matter for a test.)
    TMxTimerQueue queue("Cyclic");
    std::mutex m;
    std::vector<int64_t> at, done;
    TMxTimer timer(&queue);
    timer.SetOnExpiration([&] {
        {
            std::lock_guard<std::mutex> l(m);
            at.push_back(MyGetTickCount());
        }
        std::this_thread::sleep_for(30ms);
        std::lock_guard<std::mutex> l(m);
        done.push_back(MyGetTickCount());
    });
    timer.Initialize(100, true, true);
    EXPECT_TRUE(timer.Cyclic());
    EXPECT_TRUE(vo::test::Eventually([&] {
        std::lock_guard<std::mutex> l(m);
        return at.size() >= 5;
    }));
    timer.StopAndWait();
    std::lock_guard<std::mutex> l(m);
    ASSERT_GE(at.size(), 5u);
    for (size_t i = 1; i < at.size() && i < done.size() + 1; ++i) {
        EXPECT_GE(at[i] - done[i - 1], 100) << "firing " << i;
        EXPECT_GE(at[i] - at[i - 1], 130) << "firing " << i;
    }
}

TEST(Timers, StopRemainingAndRestart) {
    TMxTimerQueue queue("Stop");
    std::atomic<int> fired{0};
    TMxTimer timer(&queue);
    timer.SetOnExpiration([&] { ++fired; });
    timer.Initialize(10000, false, false);
    EXPECT_FALSE(timer.Pending());
    timer.Start();
    EXPECT_TRUE(timer.Pending());
    EXPECT_GT(timer.Remaining(), 9000);
    EXPECT_EQ(queue.Count(), 1u);
    timer.Stop();
    EXPECT_FALSE(timer.Pending());
    EXPECT_EQ(queue.Count(), 0u);
    timer.Initialize(1, false, true);
    vo::test::Eventually([&] { return fired != 0; });
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(timer.Remaining(), 0);
}

// A queue on a manual clock: timers expire when the clock is advanced past
// them, in order, and never by themselves; a task's wait on such a queue
// times out the same way.
TEST(Timers, AQueueOnAManualClockExpiresOnlyWhenTheClockMoves) {
    TMxManualClock clock(1000);
    TMxTimerQueue queue("Manual", &clock);
    EXPECT_EQ(queue.NowMs(), 1000);
    std::mutex m;
    std::vector<int> fired;
    TMxTimer a(&queue), b(&queue);
    a.SetOnExpiration([&] {
        std::lock_guard lock(m);
        fired.push_back(1);
    });
    b.SetOnExpiration([&] {
        std::lock_guard lock(m);
        fired.push_back(2);
    });
    a.Initialize(300, false, true);
    b.Initialize(100, false, true);
    EXPECT_EQ(a.Remaining(), 300);
    EXPECT_EQ(a.ExpirationTime(), 1300);
    const auto count = [&] {
        std::lock_guard lock(m);
        return fired.size();
    };
    std::this_thread::sleep_for(20ms); // real time passing changes nothing
    EXPECT_EQ(count(), 0u);
    clock.Advance(99);
    EXPECT_EQ(b.Remaining(), 1);
    clock.Advance(1);
    ASSERT_TRUE(vo::test::Eventually([&] { return count() == 1; }));
    EXPECT_TRUE(a.Pending());
    EXPECT_EQ(a.Remaining(), 200);
    clock.Advance(1000); // both past: fired in order
    ASSERT_TRUE(vo::test::Eventually([&] { return count() == 2; }));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(fired, (std::vector<int>{2, 1}));
    }
    // A timer due at once on a manual clock fires without an advance.
    a.Initialize(0, false, true);
    ASSERT_TRUE(vo::test::Eventually([&] { return count() == 3; }));

    // A task whose timers are on the queue: its wait ends by time-out only
    // after the advance, with eiTimeout.
    auto sched = TMxScheduler::CreateThreaded("ManualSched");
    TMxSignal signal;
    WaitOnce w;
    TMxTask task(*sched, "ManualWaiter", queue);
    w.Attach(task, signal, 500);
    task.Start();
    ASSERT_TRUE(vo::test::Eventually([&] { return task.Timer().Pending(); }));
    EXPECT_EQ(task.Timer().Remaining(), 500);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(w.Phase.load(), 1);
    clock.Advance(500);
    ASSERT_TRUE(w.WaitDone());
    EXPECT_EQ(w.Info.load(), eiTimeout);
    EXPECT_EQ(&task.Timer().Queue(), &queue);
}

TEST(Timers, HandlerFailuresStopsAndSelfDestructionKeepTheThreadAlive) {
    vo::test::CapturedTrace trace;
    TMxTimerQueue queue("Robust");
    std::atomic<int> cyclicFires{0};
    std::atomic<bool> after{false};

    TMxTimer thrower(&queue);
    thrower.SetOnExpiration([] { throw std::runtime_error("handler broke"); });
    thrower.Initialize(1, false, true);

    TMxTimer selfStopper(&queue);
    selfStopper.SetOnExpiration([&] {
        ++cyclicFires;
        selfStopper.Stop(); // a cyclic timer stopped by its own handler stays stopped
    });
    selfStopper.Initialize(2, true, true);

    auto* selfDestroyer = new TMxTimer(&queue);
    selfDestroyer->SetOnExpiration([selfDestroyer] { delete selfDestroyer; });
    selfDestroyer->Initialize(3, false, true);

    TMxTimer last(&queue);
    last.SetOnExpiration([&] { after = true; });
    last.Initialize(20, false, true);
    vo::test::Eventually([&] { return after.load(); });
    EXPECT_TRUE(after);
    // Ten more periods of the stopped cyclic timer, seen through a probe.
    std::atomic<bool> probed{false};
    TMxTimer probe(&queue);
    probe.SetOnExpiration([&] { probed = true; });
    probe.Initialize(20, false, true);
    vo::test::Eventually([&] { return probed.load(); });
    ASSERT_TRUE(probed);
    EXPECT_EQ(cyclicFires.load(), 1);
    EXPECT_FALSE(selfStopper.Pending());
    EXPECT_TRUE(trace.Contains("***ERROR: MxTimerQueue: timer expiration failed: handler broke"));
}

TEST(Timers, DestroyingATimerWaitsForItsRunningExpiration) {
    TMxTimerQueue queue("Wait");
    std::atomic<bool> inside{false}, finished{false};
    auto timer = std::make_unique<TMxTimer>(&queue);
    timer->SetOnExpiration([&] {
        inside = true;
        std::this_thread::sleep_for(30ms);
        finished = true;
    });
    timer->Initialize(1, false, true);
    while (!inside)
        std::this_thread::sleep_for(1ms);
    timer.reset();
    EXPECT_TRUE(finished);
}

TEST(Timers, TheProgramTimerQueueThreadIsNamed) {
    EXPECT_EQ(MxTimerQueue().ThreadName(), "MxTimerQueue");
    std::string name;
    std::atomic<bool> done{false};
    TMxTimer t;
    t.SetOnExpiration([&] {
        name = GetCurrentThreadName();
        done = true;
    });
    t.Initialize(0, false, true);
    vo::test::Eventually([&] { return done.load(); });
    ASSERT_TRUE(done);
    EXPECT_EQ(name, "MxTimerQueue");
}

} // namespace

namespace {

class MainSchedulerWakeUp : public vo::test::MainSchedulerFixture {};

// A main-scheduler task resumed from another thread wakes the sleeping loop.
TEST_F(MainSchedulerWakeUp, SignalFromAnotherThreadWakesTheHeadlessLoop) {
    TMxSignal signal;
    ScriptedTask t(*Scheduler, "GuiSide");
    t.Steps = {
        [&](TMxTask& x) { x.WaitFor(signal, MxInfinite); },
        [&](TMxTask& x) { x.Terminate(); },
    };
    t.Task.Start();
    Pump.RunPending();
    ASSERT_EQ(t.Task.State(), tsSuspended);
    const auto before = Pump.WakeUpCount();
    std::thread server([&] { signal.SetReady(true); });
    ASSERT_TRUE(Pump.WaitForWakeUp(vo::test::HangLimit));
    server.join();
    EXPECT_EQ(Pump.WakeUpCount(), before + 1);
    ASSERT_TRUE(RunUntil([&] { return t.Task.State() == tsTerminated; }));
    EXPECT_EQ(t.Infos.back(), eiSuccess);
}

} // namespace

// ------------------------------------------------------------ modal waits

// A step that asks the user spins a modal loop (here: the pump, as a box's
// loop would); the other tasks run on inside it and the asking step is never
// entered a second time.
TEST_F(MainScheduler, AStepWaitingForAnAnswerLetsOtherTasksRunAndIsNotReentered) {
    int askerSteps = 0, otherSteps = 0, asking = 0;
    bool answered = false;
    TMxTask other(*Scheduler, "Other"), asker(*Scheduler, "Asker");
    other.SetOnExecute([&](TMxTask&) { ++otherSteps; });
    asker.SetOnExecute([&](TMxTask& t) {
        ++askerSteps;
        ++asking;
        EXPECT_EQ(asking, 1) << "the asking step was entered again";
        if (askerSteps == 1) {
            TMxModalWait wait;
            EXPECT_EQ(wait.Task(), &t);
            const int before = otherSteps;
            EXPECT_TRUE(RunUntil([&] { return otherSteps >= before + 20; }));
            wait.End();
            answered = true;
        }
        --asking;
    });
    asker.Start();
    other.Start();
    ASSERT_TRUE(RunUntil([&] { return answered && askerSteps >= 3; }));
    EXPECT_EQ(asker.State(), tsReady); // back in its list after the answer
}

// The asking task may already wait when it asks; its wait ends during the box
// but it only runs again after the answer, with that wait's result.
TEST_F(MainScheduler, AWaitThatEndsWhileTheBoxIsOpenResumesTheAskerAfterTheAnswer) {
    TMxSignal signal;
    std::vector<TMxExecuteInfo> infos;
    bool inBox = false;
    TMxTask setter(*Scheduler, "Setter"), asker(*Scheduler, "Asker");
    setter.SetOnExecute([&](TMxTask& t) {
        signal.SetReady(true);
        t.Terminate();
    });
    asker.SetOnExecute([&](TMxTask& t) {
        infos.push_back(t.ExecuteInfo());
        EXPECT_FALSE(inBox);
        if (infos.size() == 1) {
            t.WaitFor(signal, MxInfinite);
            inBox = true;
            TMxModalWait wait;
            EXPECT_TRUE(RunUntil([&] { return setter.State() == tsTerminated; }));
            for (int i = 0; i < 5; ++i)
                Pump.Step();
            inBox = false;
            wait.End();
        }
    });
    asker.Start(); // first: its step begins the wait and asks
    setter.Start();
    ASSERT_TRUE(RunUntil([&] { return infos.size() >= 2; }));
    EXPECT_EQ(infos[1], eiSuccess);
}

// A task destroyed while its step waits for an answer (its device was closed)
// is not touched again: the step unwinds and the scheduler goes on.
TEST_F(MainScheduler, ATaskDestroyedWhileItsStepWaitsForAnAnswerUnwindsQuietly) {
    vo::test::CapturedTrace trace;
    auto asker = std::make_unique<TMxTask>(*Scheduler, "Asker");
    bool afterAnswer = false, unwound = false;
    int otherSteps = 0;
    TMxTask killer(*Scheduler, "Killer"), other(*Scheduler, "Other");
    killer.SetOnExecute([&](TMxTask& t) {
        asker.reset();
        t.Terminate();
    });
    other.SetOnExecute([&](TMxTask&) { ++otherSteps; });
    asker->SetOnExecute([&](TMxTask&) {
        // The handler goes with its task: from the box on, only what is on
        // the stack may be used.
        auto& self = asker;
        bool& after = afterAnswer;
        THeadlessPump& pump = Pump;
        struct Mark {
            bool& B;
            ~Mark() { B = true; }
        } mark{unwound};
        TMxModalWait wait;
        EXPECT_TRUE(pump.RunUntil([&self] { return !self; }, vo::test::HangLimit));
        wait.End();
        after = true;
    });
    asker->Start();
    killer.Start();
    other.Start();
    Pump.Step(); // the asker's step: the killer runs inside its box
    EXPECT_FALSE(asker);
    EXPECT_FALSE(afterAnswer);
    EXPECT_TRUE(unwound);
    const int before = otherSteps;
    EXPECT_TRUE(RunUntil([&] { return otherSteps >= before + 3; }));
    EXPECT_FALSE(trace.Contains("unknown exception"));
}
