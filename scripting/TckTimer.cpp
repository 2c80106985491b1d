/*
 * Runs a script's timer calls: the class hands its clock to each timer it makes, and the method
 * number picks start, expiry test or time left, with argument and result passed through the script
 * context.
 */
#include "scripting/TckTimer.h"

#include "kernel/MxTLib20.h"

namespace vo {

void TTickTimer::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: Start(Ctx.PopLongint()); return;
    case 1: Ctx.PushBoolean(IsExpired()); return;
    case 2: Ctx.PushLongint(TicksToGo()); return;
    default: return;
    }
}

TTimerScriptClass::TTimerScriptClass(TTickClock Clock) : TNativeScriptClass("Timer"), FClock(std::move(Clock)) {
    // Calling an empty std::function throws, so the default must be in place before NewObject
    // copies the clock into a timer.
    if (!FClock) FClock = [] { return MyGetTickCount(); };
}

MyAnsiString TTimerScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"Start", "IsExpired", "TicksToGo"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

std::unique_ptr<TTickTimer> TTimerScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TTickTimer>(FClock);
}

TTimerScriptClass& TimerScriptClass() {
    static TTimerScriptClass cls;
    return cls;
}

} // namespace vo
