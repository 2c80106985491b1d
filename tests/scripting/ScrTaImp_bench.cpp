// The cost of a native wait in a script task: 10,000 waits, each continued
// at once by another main-scheduler task, next to 10,000 bare signal round
// trips between two main-scheduler tasks. Goal: the script's waits take at
// most twice as long as the bare round trips.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "kernel/MxTLib20.h"
#include "platform/MainLoop.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/BenchReport.h"

using namespace vo;

namespace {

// Both benchmarks drive the main scheduler through a headless pump and do Rounds steps per
// iteration, so their times can be compared directly. In the first, a script repeats a native that
// puts its context into a wait and hands it to a second task, which continues it. In the second,
// two tasks only wake each other by signals. Each benchmark builds its TEnvironment before its
// tasks, because they need the scheduler it creates.
constexpr int Rounds = 10000;

// A main-scheduler task that continues whatever context asked it to.
class TContinuer {
public:
    TContinuer() : FTask(TMxTask::CreateMain("Continuer")) {
        FTask->SetOnExecute([this](TMxTask& T) {
            // Cleared before the work: an Ask that comes during Continue then leaves the signal
            // ready, and the wait below ends at once instead of missing it.
            FSignal.SetReady(false);
            // The slot is emptied before Continue, so a request stored meanwhile is not wiped; a
            // run without a request finds null.
            if (TContextInterface* ctx = std::exchange(FWaiting, nullptr)) ctx->Continue(this);
            T.WaitFor(FSignal, MxInfinite);
        });
        FTask->Start();
    }
    // There is one slot: a second Ask before the task has run replaces the first context. One
    // script waiting at a time keeps within this.
    void Ask(TContextInterface& Ctx) {
        FWaiting = &Ctx;
        FSignal.SetReady(true);
    }

private:
    std::unique_ptr<TMxTask> FTask;
    TMxSignal FSignal;
    TContextInterface* FWaiting = nullptr;
};

// "await": waits without time-out and asks the continuer for the answer.
class TAwait : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TAwait, TSLInternalProcedure)
public:
    explicit TAwait(TContinuer& Continuer) : FContinuer(Continuer) {}
    void Execute(TSLContext* Context) override {
        TContextInterface& ci = *Context->ContextInterface();
        ci.Wait(this, 0x7FFFFFFF);
        // Asked only after Wait, so that the context is already waiting when it is continued.
        FContinuer.Ask(ci);
    }

private:
    TContinuer& FContinuer;
};

struct TEnvironment {
    TEnvironment() {
        MxCreateMainScheduler(Pump);
        Manager = std::make_unique<TStorageManager>("C:\\prog\\");
        SLInstallScriptEngine(*Manager);
    }
    // The manager is reset by hand because members are destroyed only after this body, when the
    // scheduler is already gone.
    ~TEnvironment() {
        Manager.reset();
        PurgeAutoReleasePool();
        MxFreeMainScheduler();
    }
    THeadlessPump Pump;
    std::unique_ptr<TStorageManager> Manager;
};

void BM_NativeWaitsContinuedByAnotherTask(benchmark::State& State) {
    TEnvironment env;
    TScriptTaskManager tasks;
    TContinuer continuer;
    TScriptTask task(nullptr, &tasks);
    TRef<TSLObject> block = SLDecodeString("[B " + std::to_string(Rounds) + " [B await] repeat ]");
    task.SetScript(SLCast<TSLBlock>(block.Get()));
    TRef<TSLDictionary> natives = MakeRef<TSLDictionary>();
    natives->AddObject("await", MakeRef<TAwait>(continuer).Get());
    for (auto _ : State) {
        task.SetContext(TRef<TSLContext>(env.Manager->CreateContext(false)).Get());
        SLContextImpl(task.GetContext()).AddDict(natives.Get());
        task.Start();
        env.Pump.RunUntil([&] { return !task.GetRunning(); }, std::chrono::minutes(1));
        if (task.Result != 0) State.SkipWithError(task.GetErrorMsg().c_str());
    }
    State.SetItemsProcessed(State.iterations() * Rounds);
}
BENCHMARK(BM_NativeWaitsContinuedByAnotherTask)->Unit(benchmark::kMillisecond);

void BM_BareSignalRoundTripsBetweenTwoTasks(benchmark::State& State) {
    TEnvironment env;
    TMxSignal pingSignal, pongSignal;
    int left = 0;
    auto ping = TMxTask::CreateMain("Ping");
    auto pong = TMxTask::CreateMain("Pong");
    ping->SetOnExecute([&](TMxTask& T) {
        pingSignal.SetReady(false);
        if (left > 0) {
            // Counted when the ping is sent, so left reaches 0 while the last answer is still due.
            --left;
            pongSignal.SetReady(true);
        }
        T.WaitFor(pingSignal, MxInfinite);
    });
    pong->SetOnExecute([&](TMxTask& T) {
        pongSignal.SetReady(false);
        pingSignal.SetReady(true);
        T.WaitFor(pongSignal, MxInfinite);
    });
    ping->Start();
    pong->Start();
    // Lets the first runs settle: pong's first run already signals ping, which finds left at 0 and
    // sends nothing.
    env.Pump.RunPending(100);
    for (auto _ : State) {
        left = Rounds;
        pingSignal.SetReady(true);
        // With left at 0, both signals must also be down: pong has then answered the last ping and
        // ping has taken the answer, so no wake-up leaks into the next iteration.
        env.Pump.RunUntil([&] { return left == 0 && !pingSignal.Ready() && !pongSignal.Ready(); },
                          std::chrono::minutes(1));
    }
    State.SetItemsProcessed(State.iterations() * Rounds);
}
BENCHMARK(BM_BareSignalRoundTripsBetweenTwoTasks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return vo::test::RunWithRatios(argc, argv,
                                   {{"10,000 native waits in a script", "BM_NativeWaitsContinuedByAnotherTask",
                                     "BM_BareSignalRoundTripsBetweenTwoTasks", "bare signal round trips", "<= 2"}});
}
