#pragma once
// A real line's answer times on the simulated drive: 22 ms for a 252-byte
// block and 2 ms for a parameter, word or block-of-parameters read, as a
// 115,200-baud line has them. The time the drive spends answering (the sum
// of the delays its requests met) is the floor of the line-time benchmarks.
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimTranscript.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace vo::test {

inline const std::map<uint8_t, int64_t>& LineTimeDelays() {
    static const std::map<uint8_t, int64_t> delays = {{0x30, 22}, {0x88, 2}, {0x10, 2}, {0x15, 2}};
    return delays;
}

// Gives the drive the line's answer times.
inline void SetLineTimes(SimDriveDescription& Drive) {
    for (const auto& [cmd, ms] : LineTimeDelays())
        Drive.delays[cmd] = ms;
}

// The drive's answer time of the requests it received from the From-th on.
inline double LineAnswerMs(const SimTranscript& Transcript, size_t From) {
    const auto frames = Transcript.Frames(SimDirection::In);
    double ms = 0;
    for (size_t i = From; i < frames.size(); ++i)
        if (!frames[i].empty())
            if (auto it = LineTimeDelays().find(static_cast<uint8_t>(frames[i][0])); it != LineTimeDelays().end())
                ms += static_cast<double>(it->second);
    return ms;
}

} // namespace vo::test
