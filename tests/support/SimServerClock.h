#pragma once
// One time for a simulated drive and the server's answer timers.
//
// A test that moves two clocks one after the other races the threads that
// react to the first: a request the server sends at the end of a wait may
// reach the drive at its old time (its delayed answer comes due with an
// earlier one), or an answer the drive sends at its new time may let the
// server arm its next wait on the old time (the second advance cuts it
// short). Here the drive reads the server's manual clock itself: one advance
// moves both at once.
//
// Header only: it needs the kernel and the simulator.
#include "kernel/MxTLib20.h"
#include "tools/drivesim/SimClock.h"
#include "tools/drivesim/SimRunner.h"

#include <cstdint>

namespace vo::test {

class SimServerClock : public SimClock {
public:
    explicit SimServerClock(TMxManualClock& Clock) : FClock(Clock) {}
    int64_t NowMs() const override { return FClock.NowMs(); }
    bool IsManual() const override { return true; }
    // Moves the server's timers and the drive on by Ms.
    void Advance(int64_t Ms) {
        FClock.Advance(Ms);
        WakeAll();
    }

private:
    TMxManualClock& FClock;
};

// The drive has written every frame due by the clock's time (a stopped drive
// owes nothing): only then may a test move the clock, or the time overtakes
// an answer due but not yet written by the simulator's thread.
inline bool DueWritten(const SimRunner& Runner, const SimClock& Clock) {
    return !Runner.Running() || Runner.Idle(Clock.NowMs());
}

} // namespace vo::test
