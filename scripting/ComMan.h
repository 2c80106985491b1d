#pragma once
// The serial-port manager of the script ports: one thread manager, whose
// thread "CommPortManager" serves the ports of every TCommDriver it makes;
// and the hand-over that carries a port's trigger from the thread it fires on
// to the main scheduler.
//
// A trigger of a raw port (serial, CAN, Ethernet) fires on a worker thread,
// while the script it ends waits on the GUI thread, where its time-out is
// handled too. The worker therefore never touches the script: it only
// records the trigger and sets a signal (TTriggerHandOver::Post), and a
// main-scheduler task of the hand-over calls the receiver's handler at its
// next turn. So the trigger and the time-out of a wait are both handled on
// the GUI thread, one after the other, and the first decides.
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace vo {

class TCommDriver;
class TContextInterface;
class TSLContextImplementation;
class TMxTask;
class TMxSignal;
class TThreadManager;

class TCommPortManager {
public:
    // Creates the thread manager and names its thread "CommPortManager".
    TCommPortManager();
    // Frees the thread manager (the drivers made here must be gone).
    ~TCommPortManager();
    TCommPortManager(const TCommPortManager&) = delete;
    TCommPortManager& operator=(const TCommPortManager&) = delete;

    // A new driver on the manager's thread manager; the caller owns it.
    std::unique_ptr<TCommDriver> CreateCommDriver();
    TThreadManager& ThreadManager() { return *FThreadManager; }

private:
    std::unique_ptr<TThreadManager> FThreadManager;
};

// The program's manager (nullptr until the shell made it at start-up).
TCommPortManager* CommPortManager() noexcept;
void SetCommPortManager(TCommPortManager* Manager) noexcept;
// Makes the program's manager once (the shell's script installation); it
// lives until the process ends.
TCommPortManager& InstallCommPortManager();

// Carries triggers from any thread to the main scheduler. Post records a
// trigger and sets the hand-over's signal; its task then calls Handler on the
// main scheduler, once for all the triggers posted since the last call.
class TTriggerHandOver {
public:
    using THandler = std::function<void()>;

    // The task "<Caption>" on the main scheduler; "Main Scheduler not
    // created!" without one. OnIdle, when given, is called on the main
    // scheduler whenever IdleInterval milliseconds pass without a trigger.
    TTriggerHandOver(MyAnsiString Caption, THandler Handler, THandler OnIdle = {}, int64_t IdleInterval = 0);
    // Handler is not called once it returns. The trigger's source must be
    // stopped before (no Post during or after destruction).
    ~TTriggerHandOver();
    TTriggerHandOver(const TTriggerHandOver&) = delete;
    TTriggerHandOver& operator=(const TTriggerHandOver&) = delete;

    // Any thread.
    void Post();
    // Drops a trigger posted but not yet handled (main scheduler's thread).
    void Cancel();
    bool Pending() const;

private:
    void Step(TMxTask& Sender);

    THandler FHandler;
    THandler FOnIdle;
    int64_t FIdleInterval;
    mutable std::mutex FLock;
    bool FPending = false;
    std::unique_ptr<TMxSignal> FSignal;
    std::unique_ptr<TMxTask> FTask;
};

// The wait of a script port object ("Comm", "CANComPort", "ETHComPort"): one
// at a time, ended by the object's trigger or by its time-out, whichever the
// main scheduler handles first; the other has no effect.
//
// First phase (the method's user value 0): Begin stores the context, clears
// the expired flag, sets the user value 1 and suspends the script. The
// trigger (Trigger, any thread) is handed over; on the main scheduler it
// continues the context with the user value 2, unless the time-out has
// resumed it already (then the context runs the method again with the user
// value 1). Second phase: End with the user value seen.
//
// A trigger handled while no wait runs is remembered: the next wait ends at
// once (an answer that comes between a send and the wait for it is not lost).
// Forget drops what is remembered and what is still on its way.
//
// The waiting context is held by a counted reference until the wait ends, so
// a trigger never reaches a freed context (an object may outlive the script
// that waits on it). A context that nothing else holds any more (its script
// was aborted during the wait and dropped) is let go: the wait is over.
class TPortWait {
public:
    // Caption: the hand-over task's. Sender: what the script waits for.
    TPortWait(MyAnsiString Caption, void* Sender);
    // Lets the waiting context go.
    ~TPortWait();
    TPortWait(const TPortWait&) = delete;
    TPortWait& operator=(const TPortWait&) = delete;

    // Raises "<Method>: a wait is already in progress" while one runs.
    void CheckIdle(std::string_view Method) const;
    // Main scheduler's thread.
    void Forget();
    // Timeout in milliseconds; 0 waits without limit.
    void Begin(TContextInterface& Ctx, int64_t Timeout);
    // The source's trigger; any thread.
    void Trigger() { FHandOver.Post(); }
    // Second phase: true when the time-out ended the wait (user value 1).
    bool End(TContextInterface& Ctx);

    bool Waiting() const noexcept { return FWaitCtx != nullptr; }
    // The last wait ended by its time-out.
    bool Expired() const noexcept { return FWaitExp; }

    // How often a wait looks whether its context was dropped.
    static constexpr int64_t OrphanCheckInterval = 1000;

private:
    void Deliver();
    void CheckOrphan();
    void Let();

    void* FSender;
    TContextInterface* FWaitCtx = nullptr; // the waiting script, nil when no wait runs
    TRef<TSLContextImplementation> FWaitRef; // holds it while the wait runs
    bool FWaitExp = false;
    bool FArrived = false; // a trigger came while no wait ran
    TTriggerHandOver FHandOver;
};

// Whether the script context behind Ctx still waits (it may have been resumed
// by its time-out meanwhile). The context interfaces of the interpreter know;
// any other one counts as waiting.
bool ContextWaits(TContextInterface& Ctx);

} // namespace vo
