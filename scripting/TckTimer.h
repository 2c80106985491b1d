#pragma once
// The script class "Timer": a millisecond deadline on the program's
// millisecond clock.
//
// Methods (arguments popped in this order):
//   0 "Start"      milliseconds   deadline := now + milliseconds
//   1 "IsExpired"              -> now is strictly later than the deadline
//   2 "TicksToGo"              -> deadline - now (negative after expiry)
// A timer never started has the deadline 0 and is expired.
#include <cstdint>
#include <functional>
#include <memory>

#include "storagelib/SL20Cla.h"

namespace vo {

// The clock of the timers: milliseconds, never going back.
using TTickClock = std::function<int64_t()>;

class TTickTimer {
public:
    explicit TTickTimer(TTickClock Clock) : FClock(std::move(Clock)) {}

    void Start(int64_t Milliseconds) { EndTime = FClock() + Milliseconds; }
    bool IsExpired() const { return FClock() > EndTime; }
    int64_t TicksToGo() const { return EndTime - FClock(); }
    void Execute(int32_t Id, TContextInterface& Ctx);

    int64_t EndTime = 0;

private:
    TTickClock FClock;
};

class TTimerScriptClass final : public TNativeScriptClass<TTickTimer> {
public:
    // Clock empty: the program's millisecond clock (MyGetTickCount).
    explicit TTimerScriptClass(TTickClock Clock = {});
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TTickTimer> NewObject(TContextInterface& Ctx) override;
    void Execute(TTickTimer& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }

private:
    TTickClock FClock;
};

TTimerScriptClass& TimerScriptClass();

} // namespace vo
