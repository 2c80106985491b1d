#pragma once
// SimOsci: the drive's software oscilloscope. It answers the get (84h), set
// (85h) and act (86h) telegrams: it keeps the set-up it was given, and once
// armed it samples its channels on the simulator's clock, every sample
// periods × increment time, into a ring of N samples per channel in drive
// RAM, where the program reads them back with block reads.
//
// Channels sample a drive variable by UPID or by RAM address. A UPID named
// in the drive file's [osci_source] sections gives a signal over simulated
// time (sine, ramp, square, counter); any other UPID gives its parameter
// value. Triggers compare a source with a level (events 1 falling edge,
// 2 less, 4 equal, 8 greater, 16 rising edge, 32 false, 64 true); the
// condition byte 5 starts at once, 0 takes either armed trigger, 4 needs
// every armed trigger.
//
// Status word: bit 1 armed, bit 2 triggered and sampling; bits 0 and 3 a
// recording held after it is complete (the drive keeps it across logins).
#include "tools/drivesim/SimDrive.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

namespace vo {

class SimProtocol;
struct SimContext;

struct SimOsciSource {
    enum class Kind { Sine,
                      Ramp,
                      Square,
                      Counter };
    Kind kind = Kind::Counter;
    int64_t amplitude = 1000;
    int64_t periodUs = 1000;
    // The value at a time in microseconds of the simulator's clock.
    int64_t ValueAt(int64_t timeUs) const;
};

struct SimOsciConfig {
    uint16_t version = 0x34;
    uint32_t incrementNs = 100000; // the drive's base increment time
    uint32_t bufferBytes = 8192; // reported as 2 bytes
    uint8_t channels = 4;
    uint8_t triggers = 2;
    uint32_t bufferAddress = 0; // first RAM address of the sample buffer
    std::map<uint16_t, SimOsciSource> sources; // by device UPID
};

class SimOscilloscope {
public:
    static constexpr uint16_t StArmed = 0x02, StTriggered = 0x04, StHeld = 0x09;

    explicit SimOscilloscope(SimOsciConfig config) : config_(std::move(config)) {}

    const SimOsciConfig& Config() const { return config_; }
    uint16_t Status() const { return status_; }
    // 84 26 answers 0 while set.
    bool zeroFrequency = false;
    // The time of the trigger sample in microseconds, once triggered.
    int64_t TriggerTimeUs() const { return trigTimeUs_; }
    // The sample period in microseconds of the last arm.
    int64_t PeriodUs() const { return periodUs_; }

    // The answer frames of the three telegrams.
    SimBytes Get(SimDrive& drive, const SimContext& ctx, std::string_view req);
    SimBytes Set(SimDrive& drive, const SimContext& ctx, std::string_view req);
    SimBytes Act(SimDrive& drive, const SimContext& ctx, std::string_view req);

    // Takes the samples due up to a time (microseconds).
    void Advance(SimDrive& drive, int64_t nowUs);

private:
    struct Channel {
        uint8_t mode = 0; // 0 off, 80h + (1 << bytes)
        bool byUpid = true;
        uint16_t upid = 0xFFFF;
        uint32_t address = 0;
        uint32_t bufferAddress = 0;
        int Bytes() const;
    };
    struct Trigger {
        uint8_t event = 0; // 0: not armed
        bool byUpid = true;
        uint16_t upid = 0xFFFF;
        uint32_t address = 0;
        uint8_t sizeCode = 0;
        int64_t level = 0;
        uint32_t rawLevel = 0;
        bool haveLast = false;
        int64_t last = 0;
    };

    int AddrBytes() const { return config_.version >= 0x30 ? 4 : 3; }
    bool WidePeriods() const { return config_.version >= 0x32; }
    int OnBytes() const;
    int64_t SourceValue(SimDrive& drive, bool byUpid, uint16_t upid, uint32_t address, int bytes,
                        int64_t timeUs) const;
    bool Fires(SimDrive& drive, Trigger& t, int64_t timeUs);
    bool TriggerNow(SimDrive& drive, int64_t timeUs);
    void Store(SimDrive& drive, int64_t timeUs);
    // A4h (with the largest N) or A5h when the set-up does not fit; 0 else.
    uint8_t CheckFit(SimBytes& data) const;

    SimOsciConfig config_;
    std::array<Channel, 8> chans_{};
    std::array<Trigger, 2> trigs_{};
    uint8_t condition_ = 5;
    int32_t samplePeriods_ = 1;
    int32_t delayPeriods_ = 0;
    uint16_t samples_ = 100;
    uint16_t status_ = 0;
    // The running recording.
    bool running_ = false;
    bool triggered_ = false;
    int64_t armUs_ = 0;
    int64_t periodUs_ = 0;
    int64_t tick_ = 0; // next sample
    int64_t trigTick_ = 0;
    int64_t trigTimeUs_ = 0;
    int64_t written_ = 0; // samples stored
    int64_t afterTrigger_ = 0; // samples stored from the trigger on
    uint16_t first_ = 0, sampled_ = 0;
    int32_t trigPos_ = 0;
};

// Installs the three telegrams on the protocol engine.
void SimInstallOscilloscope(SimProtocol& protocol, std::shared_ptr<SimOscilloscope> osci);

} // namespace vo
