/*
 * Drives an idle handler on the calling thread and sleeps on one event between calls that report
 * no more work. Posting a wake-up counts it and sets that event, which ends the sleep early.
 */
#include "platform/MainLoop.h"

#include <algorithm>

namespace vo {

void THeadlessPump::SetIdleHandler(TIdleHandler Handler) {
    FHandler = std::move(Handler);
}

void THeadlessPump::PostWakeUp() {
    FWakeUps.fetch_add(1);
    FWoken.SetEvent();
}

bool THeadlessPump::Step() {
    // Reset before the handler runs, so that a wake-up posted while it works stays set and the
    // next wait returns at once.
    FWoken.ResetEvent();
    bool done = true;
    if (FHandler)
        FHandler(done);
    return done;
}

bool THeadlessPump::RunUntil(const std::function<bool()>& Pred, std::chrono::milliseconds Timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + Timeout;
    for (;;) {
        if (Pred())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return Pred();
        bool done = Step();
        if (done && !Pred()) {
            // Nothing ready: sleep like a message loop until a wake-up arrives.
            // A short cap keeps predicates on outside state responsive.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            // Rounded up above, so 0.4 ms left waits 1 ms instead of spinning on zero; 200 ms left
            // waits 5.
            FWoken.WaitFor(std::min<int64_t>(left.count(), 5));
        }
    }
}

uint64_t THeadlessPump::RunPending(uint64_t MaxSteps) {
    uint64_t n = 0;
    while (n < MaxSteps) {
        ++n;
        if (Step())
            break;
    }
    return n;
}

uint64_t THeadlessPump::WakeUpCount() const {
    return FWakeUps.load();
}

bool THeadlessPump::WaitForWakeUp(std::chrono::milliseconds Timeout) {
    return FWoken.WaitFor(std::max<int64_t>(Timeout.count(), 0));
}

} // namespace vo
