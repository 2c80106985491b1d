/*
 * Exercises a service provider that gives its connected clients turns one after another, runs
 * update passes over them and executes announced jobs. A client requests a turn, and its execute
 * handler is then called step by step until it waits or releases; a wait ends through Continue or
 * a timer. Requests, updates and jobs are queued and run while the test pumps the main scheduler
 * through RunUntil, Settle or Pump.Step, so checks made before pumping see the queued state.
 * Handlers leave their traces in counters or in the shared event list, whose order shows what ran
 * before what.
 */
#include "kernel/CsServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/Patience.h"

using namespace vo;
using namespace std::chrono_literals;

namespace {

using test::ExpectError;

class Services : public test::MainSchedulerFixture {
protected:
    // Runs scheduler steps until nothing is ready (bounded).
    void Settle() { Pump.RunPending(10000); }
    // Filled by the handlers in the order they run; whole lists are compared, so a call too many
    // fails as well as one out of order.
    std::vector<std::string> Events;
};

// Reports its own destruction through a flag of the test, since the job itself cannot be asked
// once the provider has freed it. The flag must outlive the job.
struct CountingJob : TServiceJob {
    explicit CountingJob(bool& destroyed) : Destroyed(destroyed) {}
    ~CountingJob() override { Destroyed = true; }
    bool& Destroyed;
};

} // namespace

TEST_F(Services, ClientsTakeTurns) {
    TServiceProvider p(nullptr, "Parameter Service");
    // Created with a null first argument, the provider gives itself as its data.
    EXPECT_EQ(p.Data(), &p);
    TServiceClient a, b;
    int aCalls = 0, bCalls = 0;
    // The first two calls neither wait nor release, so the turn stays with this client and the
    // handler is called again; the third call ends it.
    a.SetOnExecute([&](TServiceClient& c) {
        ++aCalls;
        if (aCalls == 3) c.Release();
    });
    b.SetOnExecute([&](TServiceClient& c) {
        ++bCalls;
        EXPECT_EQ(aCalls, 3); // only after the first released
        c.Release();
    });
    a.Connect(p);
    b.Connect(p);
    EXPECT_EQ(p.GetClientCount(), 2);
    a.Request();
    b.Request();
    // Nothing has been pumped yet, so the request is still waiting in the queue.
    EXPECT_TRUE(a.RequestPending());
    ASSERT_TRUE(RunUntil([&] { return bCalls == 1; }));
    Settle();
    EXPECT_EQ(aCalls, 3); // called at every step while it neither waits nor releases
    EXPECT_EQ(bCalls, 1);
    EXPECT_FALSE(a.RequestPending());
    EXPECT_FALSE(b.RequestPending());
    EXPECT_EQ(p.Status(), psIdle);
    EXPECT_EQ(p.CurrentClient(), nullptr);
}

TEST_F(Services, CurrentClientIsCalledAtEveryStep) {
    TServiceProvider p(nullptr, "Status Service");
    TServiceClient a;
    int calls = 0;
    a.SetOnExecute([&](TServiceClient&) { ++calls; });
    a.Connect(p);
    a.Request();
    ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
    // One call for each step: the one already made plus ten gives 11.
    for (int i = 0; i < 10; ++i) Pump.Step();
    EXPECT_EQ(calls, 11);
    // A turn can also be ended from outside the handler; the count must then stand still.
    a.Release();
    Settle();
    EXPECT_EQ(calls, 11);
}

TEST_F(Services, WaitTimesOutAndCallsAgain) {
    // The wait runs out on the test's clock: not a millisecond early, and
    // then at once, however busy the machine.
    TMxManualClock clock;
    // This provider gets a timer queue of its own on the manual clock, so the 100 ms pass only
    // through Advance.
    TMxTimerQueue timers("WaitTimers", &clock);
    TServiceProvider p(*Scheduler, nullptr, "Variable Service", &timers);
    TServiceClient a;
    int calls = 0;
    a.SetOnExecute([&](TServiceClient& c) {
        if (++calls == 1)
            c.Wait(100);
        else
            c.Release();
    });
    a.Connect(p);
    a.Request();
    ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
    Settle();
    EXPECT_EQ(p.Status(), psWaitClient);
    clock.Advance(99);
    // The condition is never true, so this pumps for 20 ms of real time and gives a timer that
    // fires too early, at 99 of 100 ms, the chance to show.
    RunUntil([] { return false; }, 20ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.Status(), psWaitClient);
    clock.Advance(1);
    ASSERT_TRUE(RunUntil([&] { return calls == 2; }));
    Settle();
    EXPECT_EQ(p.Status(), psIdle);
}

// The usual turn of a view: wait without limit for an operation, which ends
// with NotifyCurrentClient; the view continues, asks for an update and releases.
TEST_F(Services, TypicalTurnWithNotify) {
    TServiceProvider p(nullptr, "Parameter Service");
    TServiceClient view;
    int step = 0, updates = 0;
    // Stands for the finished operation; only its address matters, to see that the sender reaches
    // the handler unchanged.
    TObject operation;
    view.SetOnExecute([&](TServiceClient& c) {
        if (step++ == 0) {
            c.Wait(0x7FFFFFFF);
            Events.push_back("started");
        } else {
            Events.push_back("finished");
            // Must come before Release: afterwards the client no longer holds the turn, and asking
            // for an update would raise an exception.
            c.RequestUpdate();
            c.Release();
        }
    });
    view.SetOnNotify([&](TObject* sender) {
        EXPECT_EQ(sender, &operation);
        Events.push_back("notified");
        // Continue ends the wait but does not call the execute handler from here; that happens at
        // a later step, which is why "notified" precedes "finished".
        view.Continue();
    });
    view.SetOnUpdate([&](TServiceClient&) { ++updates; });
    view.Connect(p);
    view.Request();
    ASSERT_TRUE(RunUntil([&] { return step == 1; }));
    Settle();
    EXPECT_EQ(step, 1); // the wait does not end by itself within this test
    p.NotifyCurrentClient(&operation);
    ASSERT_TRUE(RunUntil([&] { return updates == 1; }));
    EXPECT_EQ(Events, (std::vector<std::string>{"started", "notified", "finished"}));
    p.NotifyCurrentClient(&operation); // no current client: nothing
    EXPECT_EQ(Events.size(), 3u);
}

TEST_F(Services, NestedUpdateBracketsGiveOnePass) {
    test::CapturedTrace trace;
    TServiceProvider p(nullptr, "Curve Service");
    TServiceClient a, b, c;
    for (auto [cl, name] : {std::pair<TServiceClient*, const char*>{&a, "a"}, {&b, "b"}, {&c, "c"}}) {
        cl->SetOnUpdate([this, n = std::string(name)](TServiceClient&) { Events.push_back("update " + n); });
        cl->Connect(p);
    }
    int done = 0;
    p.SetOnUpdateDone([&](TObject* sender) {
        EXPECT_EQ(sender, &p);
        ++done;
        Events.push_back("done");
    });
    p.BeginUpdate();
    p.BeginUpdate();
    // Two brackets are open and one is closed: the counter drops from 2 to 1 and no pass may start
    // yet.
    p.EndOfUpdate();
    Settle();
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(p.UpdateLockCounter(), 1);
    p.EndOfUpdate();
    Settle();
    // Clients are updated in reverse order of connecting, and the done handler comes once after
    // the last of them.
    EXPECT_EQ(Events, (std::vector<std::string>{"update c", "update b", "update a", "done"}));
    EXPECT_FALSE(p.UpdateRequested());

    // Without a matching BeginUpdate: a log line with the counter 0, and a pass all the same.
    Events.clear();
    p.EndOfUpdate();
    Settle();
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(trace.Contains("***INFO: Curve Service: 0 End of Update"));

    // Brackets opened by update handlers during a pass do not count and raise no second pass.
    a.SetOnUpdate([&](TServiceClient&) {
        p.BeginUpdate();
        p.EndOfUpdate();
    });
    p.BeginUpdate();
    p.EndOfUpdate();
    Settle();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(p.UpdateLockCounter(), 0);
    EXPECT_TRUE(trace.Contains("***INFO: Curve Service: 0 Begin of Update"));
}

// An update pass asked for by the current client, or by brackets closed during
// its turn, runs after the turn and before the next queued request.
TEST_F(Services, UpdatePassComesBeforeQueuedRequests) {
    TServiceProvider p(nullptr, "Oscilloscope Service");
    TServiceClient a, b, other;
    a.SetOnExecute([&](TServiceClient& c) {
        Events.push_back("a");
        // Queued before the update is asked for, and still b's turn has to come after the pass.
        b.Request();
        p.BeginUpdate();
        p.BeginUpdate();
        p.EndOfUpdate();
        p.EndOfUpdate();
        // The closed brackets and this request fall together into one pass.
        c.RequestUpdate();
        c.Release();
    });
    b.SetOnExecute([&](TServiceClient& c) {
        Events.push_back("b");
        c.Release();
    });
    a.SetOnUpdate([&](TServiceClient&) { Events.push_back("update a"); });
    b.SetOnUpdate([&](TServiceClient&) { Events.push_back("update b"); });
    other.SetOnUpdate([&](TServiceClient&) { Events.push_back("update other"); });
    a.Connect(p);
    b.Connect(p);
    other.Connect(p);
    a.Request();
    ASSERT_TRUE(RunUntil([&] { return Events.size() == 5; }));
    // Pumps on after the fifth event, so that a second pass would lengthen the list and fail the
    // comparison.
    Settle();
    EXPECT_EQ(Events, (std::vector<std::string>{"a", "update other", "update b", "update a", "b"}));
}

TEST_F(Services, PooledClientsAreReused) {
    TServiceProvider p(nullptr, "Module Service");
    int calls = 0;
    // The pool hands out a client that is already connected and has its request queued. Releasing
    // the turn returns it to the pool, which keeps the object alive, so the pointer may still be
    // read below.
    TServiceClient* first = p.RequestClient([&](TServiceClient& c) {
        ++calls;
        c.Release();
    });
    EXPECT_EQ(first->ClientPool(), &ServiceClientPool());
    EXPECT_TRUE(first->GetConnected());
    // Set just so that the return to the pool has something to clear; a handler left over would
    // otherwise be called for the next user.
    first->SetOnUpdate([](TServiceClient&) {});
    first->SetOnNotify([](TObject*) {});
    ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
    // Back in the pool: disconnected, handlers cleared.
    EXPECT_FALSE(first->GetConnected());
    EXPECT_EQ(first->ClientPool(), nullptr);
    EXPECT_FALSE(first->OnExecute());
    EXPECT_FALSE(first->OnUpdate());
    EXPECT_FALSE(first->OnNotify());
    EXPECT_EQ(p.GetClientCount(), 0);

    TServiceClient* second = p.RequestClient([&](TServiceClient& c) {
        calls += 10;
        c.Release();
    });
    // The same object is handed out again, and the new handler takes the count from 1 to 11.
    EXPECT_EQ(second, first);
    ASSERT_TRUE(RunUntil([&] { return calls == 11; }));

    TServiceClientPool otherPool;
    TServiceClient* foreign = otherPool.GetServiceClient();
    // A client goes back only to the pool that gave it out; the refusal leaves it with its own
    // pool, which takes it below.
    ExpectError([&] { ServiceClientPool().PutServiceClient(*foreign); },
                "TServiceClientPool.PutServiceClient: client not from this pool");
    TServiceClient own;
    ExpectError([&] { otherPool.PutServiceClient(own); }, "TServiceClientPool.PutServiceClient: client not from this pool");
    otherPool.PutServiceClient(*foreign);
    // A second return would put it into the pool twice.
    ExpectError([&] { otherPool.PutServiceClient(*foreign); },
                "TServiceClientPool.PutServiceClient: client not from this pool");
    EXPECT_EQ(otherPool.FreeCount(), 1u);
}

TEST_F(Services, Jobs) {
    TServiceProvider p(nullptr, "Command Table Service");

    // The provider handler takes the job: the job's own handler is not called.
    bool destroyed1 = false, ownCalled = false;
    auto job1 = std::make_unique<CountingJob>(destroyed1);
    job1->FOnExecute = [&](TServiceJob&, bool&) { ownCalled = true; };
    job1->FInfoTag = 1;
    p.SetOnExecuteJob([&](TServiceJob& j, bool& freeJob) {
        Events.push_back("provider " + std::to_string(j.FInfoTag));
        // Job 1 is marked to be freed, which ends its handling here. Job 2 leaves the flag alone
        // and so goes on to its own handler.
        if (j.FInfoTag == 1) freeJob = true;
    });
    // Ownership moves to the provider side with the announcement; from here the test knows of the
    // job's end only through the flag.
    TServiceJob::Announce(std::move(job1), p);
    Settle();
    EXPECT_TRUE(destroyed1);
    EXPECT_FALSE(ownCalled);

    // Otherwise the job's handler runs too and may keep the job by clearing FreeJob.
    bool destroyed2 = false;
    auto job2 = std::make_unique<CountingJob>(destroyed2);
    job2->FInfoTag = 2;
    int runs = 0;
    job2->FOnExecute = [&](TServiceJob&, bool& freeJob) {
        ++runs;
        // The first run keeps the job (1 >= 2 is false), the second lets it be freed.
        freeJob = runs >= 2;
    };
    // The reference is good while the job is kept; after the second run below it dangles and must
    // not be used.
    TServiceJob& kept = TServiceJob::Announce(std::move(job2), p);
    ExpectError([&] { kept.Announce(p); }, "TServiceProvider.JobExecute: request already pending");
    Settle();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(destroyed2);
    EXPECT_FALSE(kept.RequestPending());
    kept.Announce(p); // announced again
    Settle();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(destroyed2);

    // A job owned by its caller is never freed by the provider, and withdraws when destroyed.
    p.SetOnExecuteJob(nullptr);
    TServiceJob local;
    int localRuns = 0;
    // Leaves the flag untouched, and still the job on the stack is not deleted, because it was
    // announced without handing over ownership.
    local.FOnExecute = [&](TServiceJob&, bool&) { ++localRuns; };
    local.Announce(p);
    Settle();
    EXPECT_EQ(localRuns, 1);
    {
        TServiceJob gone;
        gone.FOnExecute = [&](TServiceJob&, bool&) { ADD_FAILURE() << "withdrawn job ran"; };
        gone.Announce(p);
        EXPECT_EQ(p.RequestCount(), 1u);
    }
    EXPECT_EQ(p.RequestCount(), 0u);
    Settle();
    // Job 2 appears twice because it was announced twice; the local jobs are missing because the
    // provider's handler had been removed by then.
    EXPECT_EQ(Events, (std::vector<std::string>{"provider 1", "provider 2", "provider 2"}));
}

TEST_F(Services, HandlerExceptionsAreShownAndTheProviderGoesOn) {
    test::TScriptedPromptScope prompt;
    TServiceProvider p(nullptr, "Error Service");
    TServiceClient a, b;
    int aCalls = 0;
    a.SetOnExecute([&](TServiceClient& c) {
        // A throw does not end the turn: the client is called again, and the second call releases.
        if (++aCalls == 1) throw Exception("execute failed");
        c.Release();
    });
    // The user reads what is beside the message too.
    a.SetOnUpdate([](TServiceClient&) { throw Exception("update failed", "the value is unknown"); });
    bool bUpdated = false;
    b.SetOnUpdate([&](TServiceClient&) { bUpdated = true; });
    // An exception of the standard library, not derived from the program's own class, has to be
    // shown as well.
    p.SetOnUpdateDone([](TObject*) { throw std::runtime_error("done failed"); });
    // The order matters: the client connected last is updated first, so a fails before b is
    // reached and b's update proves that the pass went on.
    b.Connect(p);
    a.Connect(p);
    a.Request();
    ASSERT_TRUE(RunUntil([&] { return aCalls == 2; }));
    p.BeginUpdate();
    p.EndOfUpdate();
    TServiceJob job;
    job.FOnExecute = [](TServiceJob&, bool&) { throw Exception("job failed"); };
    job.Announce(p);
    // Set after the announcement but before pumping, and still used, since the handler is looked
    // up when the job runs. Its failure does not keep the job's own handler from running, so both
    // messages appear.
    p.SetOnExecuteJob([](TServiceJob&, bool&) { throw Exception("provider job failed"); });
    Settle();
    EXPECT_TRUE(bUpdated); // the pass went on after a's failure
    // The update pass comes before the job, and the second text of an exception is shown in
    // parentheses behind the first.
    EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"execute failed", "update failed (the value is unknown)", "done failed", "provider job failed", "job failed"}));
    for (const auto& r : prompt.Requests()) EXPECT_EQ(r.Kind, TMsgDlgType::mtError);
    EXPECT_EQ(p.Status(), psIdle);
    EXPECT_FALSE(job.RequestPending());
}

TEST_F(Services, Misuse) {
    TServiceProvider p(nullptr, "Unit Service"), q(nullptr, "Other");
    TServiceClient a, b, loose;
    a.Connect(p);
    b.Connect(p);
    // Despite the name the table holds three kinds of misuse: a client without a provider, one
    // connected twice, and one that is connected but does not have the turn. The prefix of the
    // message tells whether the client or the provider refuses.
    const std::pair<std::function<void()>, std::string> notConnected[] = {
        {[&] { loose.Request(); }, "TServiceClient.Request: client isn't connected"},
        {[&] { loose.Wait(1); }, "TServiceClient.Wait: client isn't connected"},
        {[&] { loose.Continue(); }, "TServiceClient.Continue: client isn't connected"},
        {[&] { loose.Release(); }, "TServiceClient.Release: client isn't connected"},
        {[&] { loose.RequestUpdate(); }, "TServiceClient.RequestUpdate: client isn't connected"},
        {[&] { a.Connect(q); }, "TServiceClient.Connect: client already connected"},
        {[&] { p.ClientConnect(a); }, "TServiceProvider.ClientConnect: client already connected"},
        {[&] { a.Wait(1); }, "TServiceProvider.ClientWait: client isn't current client"},
        {[&] { a.Continue(); }, "TServiceProvider.ClientContinue: client isn't current client"},
        {[&] { a.RequestUpdate(); }, "TServiceProvider.ClientUpdateRequest: client isn't current client"},
    };
    for (const auto& [op, text] : notConnected) ExpectError(op, text);
    loose.Disconnect(); // nothing

    bool tried = false;
    // Tries the calls from inside the turn: there is no wait to continue, the running turn still
    // counts as a pending request, and a wait cannot be started within a wait.
    a.SetOnExecute([&](TServiceClient& c) {
        if (tried) return;
        tried = true;
        ExpectError([&] { c.Continue(); }, "TServiceProvider.ClientContinue: wrong state for this operation");
        ExpectError([&] { c.Request(); }, "TServiceProvider.ClientRequest: request already pending");
        c.Wait(0x7FFFFFFF);
        ExpectError([&] { c.Wait(5); }, "TServiceProvider.ClientWait: wrong state for this operation");
    });
    a.Request();
    // Queued behind a, which then waits without end, so b is certain to be still in the queue when
    // it is released below.
    b.Request();
    ExpectError([&] { b.Request(); }, "TServiceProvider.ClientRequest: request already pending");
    ASSERT_TRUE(RunUntil([&] { return tried; }));
    Settle();
    EXPECT_EQ(p.Status(), psWaitClient);

    // Releasing the queued one withdraws it; disconnecting the waiting one ends its turn.
    b.Release();
    EXPECT_FALSE(b.RequestPending());
    a.Disconnect();
    EXPECT_FALSE(a.GetConnected());
    EXPECT_EQ(p.Status(), psIdle);
    // Withdrawing its request did not disconnect b; only a has gone.
    EXPECT_EQ(p.GetClientCount(), 1);
    Settle();
}

// A wait timer that expires after the client continued (and waits again) must
// not end the new wait.
TEST_F(Services, LateWaitTimerChangesNothing) {
    TServiceProvider p(nullptr, "Device Manager");
    TServiceClient a;
    int calls = 0;
    a.SetOnExecute([&](TServiceClient& c) {
        ++calls;
        if (calls == 1) {
            c.Wait(30);
            c.Continue(); // at once: the 30 ms timer is stale
        } else if (calls == 2) {
            c.Wait(0x7FFFFFFF);
        }
    });
    a.Connect(p);
    a.Request();
    ASSERT_TRUE(RunUntil([&] { return calls == 2; }));
    // Pumps for 150 ms of real time, well past the 30 ms of the first timer, so a stale expiry
    // would show as a third call.
    RunUntil([] { return false; }, 150ms);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(p.Status(), psWaitClient);

    // Released while waiting: the timer does not bring the provider back to a client.
    a.Release();
    a.SetOnExecute([&](TServiceClient& c) {
        ++calls;
        c.Wait(20);
        c.Release();
    });
    a.Request();
    ASSERT_TRUE(RunUntil([&] { return calls == 3; }));
    RunUntil([] { return false; }, 100ms);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(p.Status(), psIdle);
    EXPECT_EQ(p.CurrentClient(), nullptr);
}

// Waits whose timers race with Continue from the GUI side: every turn ends,
// and the provider never runs a client step without a current client.
TEST_F(Services, WaitTimerRacesWithContinue) {
    TServiceProvider p(nullptr, "Race");
    TServiceClient a;
    int turns = 0, calls = 0;
    bool waiting = false;
    // A turn takes two calls: the first starts a wait of 1 ms, the second ends the turn and queues
    // the next. Release has to precede Request, which is refused while the turn lasts.
    a.SetOnExecute([&](TServiceClient& c) {
        ++calls;
        if (waiting) {
            waiting = false;
            ++turns;
            c.Release();
            c.Request();
            return;
        }
        waiting = true;
        c.Wait(1);
    });
    a.SetOnNotify([&](TObject*) {
        // The timer may have ended the wait already, and Continue outside a wait raises an
        // exception.
        if (p.Status() == psWaitClient) a.Continue();
    });
    a.Connect(p);
    a.Request();
    while (turns < 300) {
        // The second condition is needed because the last turn can end while this pumps.
        ASSERT_TRUE(RunUntil([&] { return p.Status() == psWaitClient || turns >= 300; }, vo::test::HangLimit)) << turns;
        // After an odd number of turns the wait is cut short by hand, racing with its timer; after
        // an even number the timer is left to end it.
        if (turns % 2) p.NotifyCurrentClient(nullptr);
        Pump.Step();
    }
    // The last turn queued another request, so the client is withdrawn before the provider goes
    // away.
    a.Release();
    Settle();
    EXPECT_GE(calls, 600);
}

TEST_F(Services, DestroyedProviderLeavesClientsUnconnected) {
    // Declared outside the block so that both outlive the provider and can be examined after it is
    // gone.
    TServiceClient a;
    TServiceJob job;
    {
        TServiceProvider p(nullptr, "Gone");
        a.Connect(p);
        a.SetOnExecute([](TServiceClient& c) { c.Wait(0x7FFFFFFF); });
        a.Request();
        ASSERT_TRUE(RunUntil([&] { return p.Status() == psWaitClient; }));
        // Not pumped any more, so the provider is destroyed with a waiting client and a queued job
        // at once.
        job.Announce(p);
    }
    EXPECT_FALSE(a.GetConnected());
    EXPECT_FALSE(a.RequestPending());
    EXPECT_FALSE(job.RequestPending());
    EXPECT_EQ(job.ServiceProvider(), nullptr);
    // Gives a step or timer left behind by the destroyed provider the chance to run and show
    // itself.
    Settle();
}
