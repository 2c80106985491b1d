#pragma once
// The wait of a script-class method for an answer that comes later (a drive
// operation, a provider's turn, a device's start).
//
// The method starts its operation and lets the script sleep through Wait;
// the operation's answer calls Continue. The waiting context is held by
// reference until the answer comes, so an answer never reaches a freed
// context; and it continues the context only while the run that waited still
// waits: after an abort (or when the run has ended otherwise) the answer is
// dropped. Main scheduler (GUI thread) only.
#include "storagelib/RefObj.h"

#include <cstdint>

namespace vo {

class TContextInterface;
class TSLContextImplementation;
class TScriptTaskInterface;

class TScriptWaiter {
public:
    TScriptWaiter();
    ~TScriptWaiter();
    TScriptWaiter(const TScriptWaiter&) = delete;
    TScriptWaiter& operator=(const TScriptWaiter&) = delete;

    // Ctx.Wait(Sender, Timeout in ms; none by default), and remembers the
    // waiting run. A run whose time-out ran out enters its method again
    // without a Continue.
    void Wait(TContextInterface& Ctx, void* Sender, int32_t Timeout = -1);
    // The answer: true when the remembered run still waited and has been
    // continued; false when there was no wait or the run is over (the answer
    // is then dropped). The reference on the context goes either way.
    bool Continue(void* Sender);
    // Whether the remembered run still waits (false without a wait).
    bool Live() const;
    bool Pending() const noexcept { return static_cast<bool>(FContext); }

private:
    void Drop();

    TRef<TSLContextImplementation> FContext;
    TScriptTaskInterface* FTask = nullptr;
};

} // namespace vo
