#include "scripting/ScrWait.h"

#include "kernel/MxTLib20.h"
#include "platform/Exception.h"
#include "storagelib/SL20Exe.h"

namespace vo {

TScriptWaiter::TScriptWaiter() = default;
TScriptWaiter::~TScriptWaiter() { Drop(); }

void TScriptWaiter::Drop() {
    // The last reference would free the context, its objects and perhaps the
    // owner of this waiter while its handler still runs: it goes with the
    // pool's next purge.
    if (TSLContextImplementation* c = FContext.Detach())
        c->AutoRelease();
    FTask = nullptr;
}

void TScriptWaiter::Wait(TContextInterface& Ctx, void* Sender, int32_t Timeout) {
    auto* impl = dynamic_cast<TContextInterfaceImplementation*>(&Ctx);
    if (!impl)
        throw Exception("TScriptWaiter.Wait: context of another kind");
    Ctx.Wait(Sender, Timeout < 0 ? static_cast<int32_t>(MxInfinite) : Timeout);
    Drop();
    FContext = TRef<TSLContextImplementation>(impl->Context());
    FTask = impl->Context()->ScriptTask();
}

bool TScriptWaiter::Live() const {
    // An aborted or finished run leaves its task (the context may still show
    // the wait it was left in).
    return FContext && FContext->GetState() == isWaiting && FContext->ScriptTask() == FTask;
}

bool TScriptWaiter::Continue(void* Sender) {
    if (!FContext)
        return false;
    const bool live = Live();
    TRef<TSLContextImplementation> keep = FContext;
    Drop();
    if (live)
        keep->Continue(Sender);
    // (keep's reference is the one taken here; the waiter's went to the pool.)
    return live;
}

} // namespace vo
