#pragma once
// SimLogs: the drive's message and error logs. Two rings of fixed-size
// entries in drive RAM, in the entry layout of data/drivesim/README.md, and
// the log-buffer telegram 04h that tells the program where they are:
//   04 01  log service version (1 byte), entry size in bytes (1 byte)
//   04 02  message ring start address (A bytes), its size in bytes (2),
//          error ring start address (A bytes), its size in bytes (2)
//   04 03  message ring pointer to the next entry (2 bytes, a byte offset
//          into the ring), number of message entries (2), the same two of
//          the error ring
// A ring holds size / entry size entries; once full, a new entry overwrites
// the oldest. Entries come from the drive file, from a test, or are
// appended when a block read of a ring has been asked for n times (so that
// the pointer moves while the program reads the ring).
//
// The drive's operating-hour counter: reads of the parameters at
// hoursUpid and msUpid answer the hours and the milliseconds within the
// hour of the simulator's clock plus operatingMs.
#include "tools/drivesim/SimDrive.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vo {

class SimProtocol;
struct SimContext;

struct SimLogEntry {
    uint16_t id = 0; // the source ID
    uint32_t value = 0; // message value or error code
    uint64_t timeMs = 0; // drive time
    std::optional<uint32_t> realTime; // calendar time, Unix seconds
    int8_t utcOffset = 0; // hours
    std::vector<int16_t> ext; // extra values
};

enum class SimLogRing : uint8_t { Messages,
                                  Errors };

struct SimLogConfig {
    uint8_t version = 4;
    uint8_t entrySize = 32; // bytes
    uint32_t msgAddress = 0; // drive addresses
    uint32_t msgBytes = 0;
    uint32_t errAddress = 0;
    uint32_t errBytes = 0;
    uint16_t hoursUpid = 0; // 0: no counter
    uint16_t msUpid = 0;
    int64_t operatingMs = 0; // the counter's reading at simulator time 0
    std::vector<SimLogEntry> messages; // oldest first
    std::vector<SimLogEntry> errors;
};

class SimLogs {
public:
    explicit SimLogs(SimLogConfig config) : config_(std::move(config)) {}

    const SimLogConfig& Config() const { return config_; }
    // Writes the configured entries into the drive's rings (once, before
    // the drive answers).
    void Init(SimDrive& drive);

    // The bytes of an entry in the layout (Size bytes).
    static SimBytes Encode(const SimLogEntry& entry, size_t size);

    void Append(SimDrive& drive, SimLogRing ring, const SimLogEntry& entry);
    // Appends entries when the Nth block read (counted from now) of a ring
    // arrives, before it is answered.
    void AppendAtBlockRead(SimLogRing ring, int n, std::vector<SimLogEntry> entries);
    // Empties a ring (pointer 0, no entries).
    void Clear(SimDrive& drive, SimLogRing ring);

    uint32_t Pointer(SimLogRing ring) const { return State(ring).ptr; }
    uint32_t Count(SimLogRing ring) const { return State(ring).count; }
    uint32_t Capacity(SimLogRing ring) const;
    // Block reads of the ring seen so far.
    int BlockReads(SimLogRing ring) const { return State(ring).reads; }

    SimBytes Answer(SimDrive& drive, std::string_view request);
    // Sees every request before it is answered.
    void Observe(SimDrive& drive, const SimContext& ctx, std::string_view request);

private:
    struct RingState {
        uint32_t ptr = 0;
        uint32_t count = 0;
        int reads = 0;
        int appendAt = 0; // 0: nothing pending
        std::vector<SimLogEntry> pending;
    };
    RingState& State(SimLogRing ring) { return ring == SimLogRing::Messages ? msg_ : err_; }
    const RingState& State(SimLogRing ring) const { return ring == SimLogRing::Messages ? msg_ : err_; }
    uint32_t Address(SimLogRing ring) const {
        return ring == SimLogRing::Messages ? config_.msgAddress : config_.errAddress;
    }
    uint32_t Bytes(SimLogRing ring) const { return ring == SimLogRing::Messages ? config_.msgBytes : config_.errBytes; }

    SimLogConfig config_;
    RingState msg_, err_;
    bool initialised_ = false;
};

// Parses one entry of a drive file: "id=4096 value=1 ms=3723004 real=65536
// utc=1 ext=7,-3" (every field optional, numbers decimal or 0x...). Throws
// vo::Exception naming the fault.
SimLogEntry SimParseLogEntry(std::string_view text);

// Installs the telegram 04h and the observer of block reads and counter
// reads on the protocol engine.
void SimInstallLogs(SimProtocol& protocol, std::shared_ptr<SimLogs> logs);

} // namespace vo
