#include "scripting/ComMan.h"

#include "kernel/MxTLib20.h"
#include "kernel/ThrdMan.h"
#include "platform/Exception.h"
#include "scripting/ComDrv.h"
#include "storagelib/SL20Exe.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace vo {

// ---------------------------------------------------------------- manager

TCommPortManager::TCommPortManager() : FThreadManager(std::make_unique<TThreadManager>()) {
    FThreadManager->SetThreadName("CommPortManager");
}

TCommPortManager::~TCommPortManager() = default;

std::unique_ptr<TCommDriver> TCommPortManager::CreateCommDriver() {
    return std::make_unique<TCommDriver>(FThreadManager.get());
}

namespace {
std::atomic<TCommPortManager*> GCommPortManager{nullptr};
} // namespace

TCommPortManager* CommPortManager() noexcept { return GCommPortManager.load(); }

void SetCommPortManager(TCommPortManager* Manager) noexcept { GCommPortManager.store(Manager); }

TCommPortManager& InstallCommPortManager() {
    static TCommPortManager manager;
    SetCommPortManager(&manager);
    return manager;
}

// ---------------------------------------------------------------- hand-over

TTriggerHandOver::TTriggerHandOver(MyAnsiString Caption, THandler Handler, THandler OnIdle, int64_t IdleInterval)
    : FHandler(std::move(Handler)), FOnIdle(std::move(OnIdle)), FIdleInterval(IdleInterval),
      FSignal(std::make_unique<TMxSignal>()) {
    FTask = TMxTask::CreateMain(std::move(Caption));
    FTask->SetOnExecute([this](TMxTask& Sender) { Step(Sender); });
    FTask->Start();
}

TTriggerHandOver::~TTriggerHandOver() {
    // The task before the signal it waits on.
    FTask.reset();
    FSignal.reset();
}

void TTriggerHandOver::Post() {
    {
        std::lock_guard lock(FLock);
        FPending = true;
    }
    // After the flag: a step that cleared the signal before sees the flag, or
    // runs again.
    FSignal->SetReady(true);
}

void TTriggerHandOver::Cancel() {
    std::lock_guard lock(FLock);
    FPending = false;
}

bool TTriggerHandOver::Pending() const {
    std::lock_guard lock(FLock);
    return FPending;
}

void TTriggerHandOver::Step(TMxTask& Sender) {
    const bool idle = Sender.ExecuteInfo() == eiTimeout;
    FSignal->SetReady(false);
    bool pending;
    {
        std::lock_guard lock(FLock);
        pending = FPending;
        FPending = false;
    }
    // Wait armed first: the handler may free the hand-over (and with it
    // itself, so it runs as a copy).
    Sender.WaitFor(*FSignal, FOnIdle && FIdleInterval > 0 ? FIdleInterval : MxInfinite);
    if (pending && FHandler) {
        const THandler handler = FHandler;
        handler();
    } else if (idle && !pending && FOnIdle) {
        const THandler handler = FOnIdle;
        handler();
    }
}

// ---------------------------------------------------------------- port waits

TPortWait::TPortWait(MyAnsiString Caption, void* Sender)
    : FSender(Sender),
      FHandOver(
          std::move(Caption), [this] { Deliver(); }, [this] { CheckOrphan(); }, OrphanCheckInterval) {}

TPortWait::~TPortWait() { Let(); }

void TPortWait::Let() {
    FWaitCtx = nullptr;
    // Through the pool: the last reference would free the context (and with
    // it, maybe, this object) while the caller still runs.
    if (TSLContextImplementation* ctx = FWaitRef.Detach()) ctx->AutoRelease();
}

void TPortWait::CheckOrphan() {
    if (FWaitRef && FWaitRef->GetRefCount() == 1) Let();
}

void TPortWait::CheckIdle(std::string_view Method) const {
    if (FWaitCtx) throw Exception(std::string(Method) + ": a wait is already in progress");
}

void TPortWait::Forget() {
    FHandOver.Cancel();
    FArrived = false;
}

void TPortWait::Begin(TContextInterface& Ctx, int64_t Timeout) {
    Let();
    FWaitCtx = &Ctx;
    if (auto* impl = dynamic_cast<TContextInterfaceImplementation*>(&Ctx))
        FWaitRef = TRef<TSLContextImplementation>(impl->Context());
    FWaitExp = false;
    Ctx.SetUserValue(1);
    const int64_t limit = Timeout == 0 || Timeout > MxInfinite ? MxInfinite : std::max<int64_t>(Timeout, 0);
    Ctx.Wait(FSender, static_cast<int32_t>(limit));
    if (std::exchange(FArrived, false)) FHandOver.Post();
}

bool TPortWait::End(TContextInterface& Ctx) {
    const bool expired = Ctx.GetUserValue() == 1;
    Let();
    FWaitExp = expired;
    Ctx.SetUserValue(0);
    return expired;
}

void TPortWait::Deliver() {
    // No wait, or the time-out came first (the context runs the second phase
    // by itself): kept for the next wait.
    if (!FWaitCtx || !ContextWaits(*FWaitCtx)) {
        FArrived = true;
        return;
    }
    TContextInterface* ctx = FWaitCtx;
    // Held until the continuation is made; let go through the pool after.
    TRef<TSLContextImplementation> keep = std::move(FWaitRef);
    FWaitCtx = nullptr;
    ctx->SetUserValue(2);
    ctx->Continue(FSender);
    if (TSLContextImplementation* c = keep.Detach()) c->AutoRelease();
}

// ---------------------------------------------------------------- contexts

bool ContextWaits(TContextInterface& Ctx) {
    if (auto* impl = dynamic_cast<TContextInterfaceImplementation*>(&Ctx))
        return impl->Context() && impl->Context()->GetState() == isWaiting;
    return true;
}

} // namespace vo
