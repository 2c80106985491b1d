/*
 * Simulates a drive's message and error logs as two rings of fixed-size entries in drive memory.
 * Append encodes an entry, writes it at the ring's byte pointer and moves the pointer on; Answer
 * reports the layout, addresses, pointers and counts. Observe counts block reads that start in a
 * ring, which can release entries held back for that moment, and refreshes the operating-hour
 * parameters. Append, Answer and Observe call Init themselves, so the configured entries go in
 * first.
 */
#include "tools/drivesim/SimLogs.h"

#include "tools/drivesim/SimProtocol.h"

#include "platform/Exception.h"

#include <charconv>
#include <string>

namespace vo {

namespace {

constexpr uint8_t CmdLog = 0x04, CmdGetBlock = 0x30, CmdGetPar = 0x88, CmdGetParBlock = 0x15;
constexpr int64_t MsPerHour = 3600000;

uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Bytes past the end of out are dropped, so a small entry size cuts a field instead of writing
// outside the buffer.
void PutLE(SimBytes& out, size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width && at + i < out.size(); ++i) out[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The sign comes off before the 0x prefix is looked for, so -0x10 gives -16. The whole text has to
// be used up: 12a and an empty value both throw.
int64_t ParseNumber(std::string_view s, std::string_view field) {
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty())
        throw Exception("log entry: '" + std::string(field) + "' is no number");
    return neg ? -v : v;
}

} // namespace

SimBytes SimLogs::Encode(const SimLogEntry& e, size_t size) {
    SimBytes out(size, '\0');
    PutLE(out, 0, e.id, 2);
    PutLE(out, 2, e.value, 4);
    // Drive time is stored as whole hours plus the milliseconds in the hour, each as two 16-bit
    // words, low word first. 3723004 ms is 1 hour and 123004 ms (1E07Ch), so bytes 6 to 9 hold
    // E07Ch and 0001h, and bytes 10 to 13 hold 0001h and 0000h.
    const uint64_t hours = e.timeMs / MsPerHour;
    const uint64_t inHour = e.timeMs % MsPerHour;
    PutLE(out, 6, uint32_t(inHour & 0xFFFF), 2);
    PutLE(out, 8, uint32_t(inHour >> 16), 2);
    PutLE(out, 10, uint32_t(hours & 0xFFFF), 2);
    PutLE(out, 12, uint32_t((hours >> 16) & 0xFFFF), 2);
    size_t ext = 14;
    if (size >= 20) {
        // Entries of 20 bytes and more carry the calendar time; FFFFh twice
        // means none.
        const uint32_t real = e.realTime ? *e.realTime : 0xFFFFFFFFu;
        PutLE(out, 14, real & 0xFFFF, 2);
        PutLE(out, 16, real >> 16, 2);
        out[18] = char(e.utcOffset);
        ext = 20;
    }
    // An extra value is written only when both its bytes fit; the rest are dropped without an
    // error. A 32-byte entry has room for six from byte 20, an 18-byte entry for two from byte 14.
    for (size_t k = 0; k < e.ext.size() && ext + 2 * k + 1 < size; ++k)
        PutLE(out, ext + 2 * k, uint16_t(e.ext[k]), 2);
    return out;
}

uint32_t SimLogs::Capacity(SimLogRing ring) const {
    // A remainder too small for an entry stays unused: 100 bytes hold three 32-byte entries.
    return config_.entrySize ? Bytes(ring) / config_.entrySize : 0;
}

void SimLogs::Init(SimDrive& drive) {
    if (initialised_) return;
    // Set before the loops, because Append calls Init while the flag is false and the two would
    // call each other without end.
    initialised_ = true;
    for (const auto& e : config_.messages) Append(drive, SimLogRing::Messages, e);
    for (const auto& e : config_.errors) Append(drive, SimLogRing::Errors, e);
}

void SimLogs::Append(SimDrive& drive, SimLogRing ring, const SimLogEntry& entry) {
    if (!initialised_) Init(drive);
    const uint32_t cap = Capacity(ring);
    if (cap == 0) return;
    RingState& s = State(ring);
    const uint32_t bpa = drive.BytesPerAddress();
    drive.Poke(Address(ring) + s.ptr / bpa, Encode(entry, config_.entrySize));
    // The pointer wraps after the last whole entry, not at the ring's byte size: with three
    // 32-byte entries it goes 0, 32, 64, 0.
    s.ptr = (s.ptr + config_.entrySize) % (cap * config_.entrySize);
    if (s.count < cap) ++s.count;
}

void SimLogs::AppendAtBlockRead(SimLogRing ring, int n, std::vector<SimLogEntry> entries) {
    RingState& s = State(ring);
    // Kept as an absolute read number, so n = 1 means the next block read; n has to be at least 1,
    // since Observe compares after counting. A second call replaces entries still waiting for that
    // ring.
    s.appendAt = s.reads + n;
    s.pending = std::move(entries);
}

void SimLogs::Clear(SimDrive& drive, SimLogRing ring) {
    RingState& s = State(ring);
    s.ptr = 0;
    s.count = 0;
    drive.Poke(Address(ring), SimBytes(Bytes(ring) / drive.BytesPerAddress() * drive.BytesPerAddress(), '\0'));
}

SimBytes SimLogs::Answer(SimDrive& drive, std::string_view req) {
    Init(drive);
    const auto& codes = drive.Codes();
    if (req.size() != 2) return SimProtocol::Reply(CmdLog, codes.badRequest);
    const size_t a = drive.Identity().addrFieldSize;
    SimBytes data;
    switch (Byte(req, 1)) {
    case 0x01:
        data.push_back(char(config_.version));
        data.push_back(char(config_.entrySize));
        break;
    case 0x02:
        data += SimLE(config_.msgAddress, a);
        data += SimLE(config_.msgBytes, 2);
        data += SimLE(config_.errAddress, a);
        data += SimLE(config_.errBytes, 2);
        break;
    case 0x03:
        data += SimLE(msg_.ptr, 2);
        data += SimLE(msg_.count, 2);
        data += SimLE(err_.ptr, 2);
        data += SimLE(err_.count, 2);
        break;
    default: return SimProtocol::Reply(CmdLog, codes.unknownCommand);
    }
    return SimProtocol::Reply(CmdLog, 0, data);
}

void SimLogs::Observe(SimDrive& drive, const SimContext& ctx, std::string_view req) {
    if (req.empty()) return;
    Init(drive);
    const uint8_t cmd = Byte(req, 0);
    if (cmd == CmdGetBlock) {
        const size_t a = drive.Identity().addrFieldSize;
        if (req.size() != 1 + a + 1) return;
        const uint32_t address = SimGetLE(req, 1, a);
        const uint32_t bpa = drive.BytesPerAddress();
        for (SimLogRing ring : {SimLogRing::Messages, SimLogRing::Errors}) {
            const uint32_t first = Address(ring), end = first + Bytes(ring) / bpa;
            // Only the start address decides: a read that begins before the ring and runs into it
            // is not counted.
            if (address < first || address >= end) continue;
            RingState& s = State(ring);
            ++s.reads;
            if (s.appendAt != 0 && s.reads == s.appendAt) {
                s.appendAt = 0;
                std::vector<SimLogEntry> pending = std::move(s.pending);
                s.pending.clear();
                for (const auto& e : pending) Append(drive, ring, e);
            }
        }
        return;
    }
    if ((cmd == CmdGetPar || cmd == CmdGetParBlock) && req.size() >= 4 && config_.hoursUpid != 0) {
        const uint16_t upid = uint16_t(SimGetLE(req, 2, 2));
        if (upid != config_.hoursUpid && upid != config_.msUpid) return;
        const int64_t now = config_.operatingMs + ctx.nowMs;
        const uint32_t v = upid == config_.hoursUpid ? uint32_t(now / MsPerHour) : uint32_t(now % MsPerHour);
        SimParameter* p = drive.FindParameter(upid);
        if (!p) p = &drive.SetParameter(upid, 4, {}, false);
        SimBytes bytes = SimLE(v, p->size);
        // RAM and ROM get the same value, so the counter reads alike from either. With operatingMs
        // 3600000 and the clock at 5000 ms, the hours are 1 and the milliseconds 5000.
        p->ram = bytes;
        p->rom = bytes;
    }
}

SimLogEntry SimParseLogEntry(std::string_view text) {
    SimLogEntry e;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos >= text.size()) break;
        size_t end = text.find_first_of(" \t", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view field = text.substr(pos, end - pos);
        pos = end;
        const size_t eq = field.find('=');
        if (eq == std::string_view::npos) throw Exception("log entry: '" + std::string(field) + "' is no key=value");
        const std::string_view key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "id")
            e.id = uint16_t(ParseNumber(value, field));
        else if (key == "value")
            e.value = uint32_t(ParseNumber(value, field));
        else if (key == "ms")
            e.timeMs = uint64_t(ParseNumber(value, field));
        else if (key == "real")
            e.realTime = uint32_t(ParseNumber(value, field));
        else if (key == "utc")
            e.utcOffset = int8_t(ParseNumber(value, field));
        else if (key == "ext") {
            size_t p = 0;
            // p may equal the length, so that an empty item after a trailing comma is still parsed
            // and throws, as an empty list does.
            while (p <= value.size()) {
                size_t c = value.find(',', p);
                if (c == std::string_view::npos) c = value.size();
                e.ext.push_back(int16_t(ParseNumber(value.substr(p, c - p), field)));
                p = c + 1;
            }
        } else
            throw Exception("log entry: unknown field '" + std::string(key) + "'");
    }
    return e;
}

void SimInstallLogs(SimProtocol& protocol, std::shared_ptr<SimLogs> logs) {
    // Both lambdas hold the shared pointer, which keeps the logs alive as long as the protocol
    // keeps either of them.
    protocol.SetHandler(CmdLog, [logs](SimDrive& d, const SimContext&, std::string_view r) { return logs->Answer(d, r); });
    protocol.AddObserver([logs](SimDrive& d, const SimContext& c, std::string_view r) { logs->Observe(d, c, r); });
}

} // namespace vo
