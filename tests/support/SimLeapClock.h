#pragma once
// A simulated drive's time that follows real time and that a test moves on
// at once: a stall of the drive (a fault rule's delay) lasts until the test
// has seen what it waits for, and then ends, instead of after a fixed real
// time that a loaded machine may take longer to reach than the stall
// lasts, or not.
//
// Header only: it needs the simulator.
#include "tools/drivesim/SimClock.h"

#include <atomic>
#include <cstdint>

namespace vo::test {

class SimLeapClock : public SimClock {
public:
    int64_t NowMs() const override { return FReal.NowMs() + FAhead.load(); }
    // Moves the drive's time on by Ms: whatever was due within them is due
    // now (the drive writes it at once).
    void Leap(int64_t Ms) {
        FAhead += Ms;
        WakeAll();
    }

private:
    SimSteadyClock FReal;
    std::atomic<int64_t> FAhead{0};
};

} // namespace vo::test
