/*
 * Simulates a drive's oscilloscope: requests choose channels, triggers, sample count and timing, a
 * start request arms the recording, and samples go into one ring per channel in drive memory.
 * There is no timer: Get, Set and Act each call Advance first, which works through the ticks that
 * have come due, tests the triggers and stores samples. Generated sources are evaluated at the
 * time of the tick, while parameters and memory are read as they stand when Advance runs. Start
 * lays out the rings from the channel modes and the sample count, so these have to be set before
 * it.
 */
#include "tools/drivesim/SimOsci.h"

#include "tools/drivesim/SimProtocol.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace vo {

namespace {

constexpr uint8_t CmdGet = 0x84, CmdSet = 0x85, CmdAct = 0x86;
constexpr uint8_t ResTooLarge = 0xA4, ResPretrigger = 0xA5;

uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// The signed value of the low `bytes` bytes.
int64_t SignExtend(uint64_t v, int bytes) {
    // Widths of 0 or of 8 and more bytes pass the value through, because the shifts below would
    // not be valid for them. One byte FFh gives 255 - 256 = -1.
    if (bytes <= 0 || bytes >= 8) return static_cast<int64_t>(v);
    const int bits = bytes * 8;
    v &= (uint64_t{1} << bits) - 1;
    if (v & (uint64_t{1} << (bits - 1))) return static_cast<int64_t>(v) - (int64_t{1} << bits);
    return static_cast<int64_t>(v);
}

// Bytes of a size code 1 << bytes (2, 4, 16); 32 is a 4-byte float; 1 a bit.
int CodeBytes(uint8_t code) {
    switch (code) {
    case 1: return 1;
    case 2: return 1;
    case 4: return 2;
    case 16: return 4;
    case 32: return 4;
    default: return 0;
    }
}

} // namespace

int64_t SimOsciSource::ValueAt(int64_t timeUs) const {
    const int64_t period = periodUs > 0 ? periodUs : 1;
    // The second modulo brings a negative time into the range 0 to period - 1: time -1 with period
    // 10 has phase 9.
    const int64_t phase = ((timeUs % period) + period) % period;
    switch (kind) {
    case Kind::Sine:
        return std::llround(static_cast<double>(amplitude) *
                            std::sin(2.0 * std::numbers::pi * static_cast<double>(phase) / static_cast<double>(period)));
    case Kind::Ramp: return amplitude * phase / period;
    case Kind::Square: return phase < period / 2 ? amplitude : -amplitude;
    case Kind::Counter: return timeUs / period;
    }
    return 0;
}

int SimOscilloscope::Channel::Bytes() const {
    // The low seven bits of the mode are the size code and the top bit is ignored here, so 84h
    // takes 2 bytes just as 04h does.
    return mode == 0 ? 0 : CodeBytes(static_cast<uint8_t>(mode & 0x7F));
}

int SimOscilloscope::OnBytes() const {
    int n = 0;
    for (int c = 0; c < config_.channels && c < 8; ++c) n += chans_[c].Bytes();
    return n;
}

// Start checks again here, because channel modes may have changed since Set checked the sample
// count. Channels of 2 and 4 bytes take 6 bytes a tick, so 200 samples need 1200; a 1024-byte
// buffer refuses them and, from version 32h on, data carries the largest count that fits, 1024 / 6
// = 170.
uint8_t SimOscilloscope::CheckFit(SimBytes& data) const {
    const int on = OnBytes();
    if (on > 0 && static_cast<uint64_t>(on) * samples_ > config_.bufferBytes) {
        if (config_.version >= 0x32) data = SimLE(config_.bufferBytes / static_cast<uint32_t>(on), 2);
        return ResTooLarge;
    }
    if (delayPeriods_ < 0 && -static_cast<int64_t>(delayPeriods_) > samples_) return ResPretrigger;
    return 0;
}

int64_t SimOscilloscope::SourceValue(SimDrive& drive, bool byUpid, uint16_t upid, uint32_t address, int bytes,
                                     int64_t timeUs) const {
    // A configured source takes precedence over the drive's parameter of the same UPID. A
    // parameter is read from RAM at its own width, up to 4 bytes, and the bytes argument plays no
    // part; an unknown UPID reads 0.
    if (byUpid) {
        if (auto it = config_.sources.find(upid); it != config_.sources.end()) return it->second.ValueAt(timeUs);
        if (const SimParameter* p = drive.FindParameter(upid))
            return SignExtend(SimGetLE(p->ram, 0, std::min<size_t>(p->ram.size(), 4)),
                              static_cast<int>(std::min<size_t>(p->ram.size(), 4)));
        return 0;
    }
    const uint32_t bpa = drive.BytesPerAddress();
    // Memory is read in whole addresses, so the length is rounded up: one byte on a drive with two
    // bytes per address reads two and uses the first.
    const size_t count = static_cast<size_t>((bytes + bpa - 1) / bpa * bpa);
    if (!drive.RegionFor(address, count)) return 0;
    return SignExtend(SimGetLE(drive.Peek(address, count), 0, static_cast<size_t>(bytes)), bytes);
}

bool SimOscilloscope::Fires(SimDrive& drive, Trigger& t, int64_t timeUs) {
    const bool isFloat = t.sizeCode == 32;
    const bool isBit = t.sizeCode == 1;
    const int bytes = t.byUpid ? 4 : std::max(1, CodeBytes(t.sizeCode));
    const int64_t raw = SourceValue(drive, t.byUpid, t.upid, t.address, bytes, timeUs);
    double cur = static_cast<double>(raw), level = static_cast<double>(t.level);
    if (isFloat) {
        cur = std::bit_cast<float>(static_cast<uint32_t>(raw));
        level = std::bit_cast<float>(t.rawLevel);
    }
    // For a bit variable the level is the mask of the bits to test.
    const bool bit = isBit ? (raw & t.level) != 0 : raw != 0;
    const double prev = static_cast<double>(t.last);
    const bool havePrev = t.haveLast;
    t.last = raw;
    t.haveLast = true;
    // Each low event bit is a condition of its own, and one that holds is enough. Bits 01h and 10h
    // are the falling and rising crossings: with an integer level of 100, going from 90 to 100
    // fires 10h, staying at 100 does not. Both need a previous value, so the first look after a
    // start cannot fire them.
    const uint8_t ev = t.event & 0x7F;
    if ((ev & 0x01) && havePrev && prev > level && cur <= level) return true;
    if ((ev & 0x02) && cur < level) return true;
    if ((ev & 0x04) && cur == level) return true;
    if ((ev & 0x08) && cur > level) return true;
    if ((ev & 0x10) && havePrev && prev < level && cur >= level) return true;
    if ((ev & 0x20) && !bit) return true;
    if ((ev & 0x40) && bit) return true;
    return false;
}

bool SimOscilloscope::TriggerNow(SimDrive& drive, int64_t timeUs) {
    // Condition 5 triggers without looking at the triggers. 0 needs one of the enabled triggers,
    // any other value needs all of them.
    if (condition_ == 5) return true;
    bool any = false, all = true, armed = false;
    for (int i = 0; i < config_.triggers && i < 2; ++i) {
        Trigger& t = trigs_[i];
        if ((t.event & 0x80) == 0) continue;
        armed = true;
        // Each enabled trigger is evaluated even when the result is already settled, because Fires
        // also keeps the value for the next crossing test.
        const bool f = Fires(drive, t, timeUs);
        any = any || f;
        all = all && f;
    }
    // With no trigger enabled, all would still be true and would fire at once.
    if (!armed) return false;
    return condition_ == 0 ? any : all;
}

void SimOscilloscope::Store(SimDrive& drive, int64_t timeUs) {
    const uint32_t bpa = drive.BytesPerAddress();
    // The channels share one slot number per tick. written_ goes on counting past samples_, from
    // which Advance works out where the oldest sample lies.
    const int64_t pos = samples_ ? written_ % samples_ : 0;
    for (int c = 0; c < config_.channels && c < 8; ++c) {
        const Channel& ch = chans_[c];
        const int bytes = ch.Bytes();
        if (bytes == 0) continue;
        const int64_t v = SourceValue(drive, ch.byUpid, ch.upid, ch.address, bytes, timeUs);
        const uint64_t byteOffset = static_cast<uint64_t>(pos) * static_cast<uint64_t>(bytes);
        // The ring of a channel starts on an address; a sample may start
        // inside one when an address holds more than a byte.
        const uint32_t addr = ch.bufferAddress + static_cast<uint32_t>(byteOffset / bpa);
        const size_t skip = static_cast<size_t>(byteOffset % bpa);
        const size_t span = (skip + static_cast<size_t>(bytes) + bpa - 1) / bpa * bpa;
        // The cell is read, patched and written back, so a neighbouring sample in the same address
        // survives. With 1-byte samples and two bytes per address, slot 5 is the second byte of
        // the third address.
        SimBytes cell = drive.Peek(addr, span);
        const SimBytes le = SimLE(static_cast<uint32_t>(v), static_cast<size_t>(bytes));
        cell.replace(skip, le.size(), le);
        drive.Poke(addr, cell);
    }
    ++written_;
}

void SimOscilloscope::Advance(SimDrive& drive, int64_t nowUs) {
    // Tick times are computed from the arming time, so they do not drift with the moments at which
    // requests come. One call may work off many ticks, and it ends early when the recording
    // completes.
    while (running_ && periodUs_ > 0 && armUs_ + tick_ * periodUs_ <= nowUs) {
        const int64_t t = armUs_ + tick_ * periodUs_;
        const int64_t pre = delayPeriods_ < 0 ? -static_cast<int64_t>(delayPeriods_) : 0;
        bool justTriggered = false;
        // A pretrigger first fills its samples; the trigger is looked at after.
        const bool watch = !triggered_ && (delayPeriods_ >= 0 || written_ >= pre);
        if (watch && TriggerNow(drive, t)) {
            triggered_ = justTriggered = true;
            trigTick_ = tick_;
            trigTimeUs_ = t;
            status_ = StArmed | StTriggered;
            drive.Record("osci-trigger", t / 1000, static_cast<uint32_t>(t));
        }
        // With a pretrigger each tick from arming on is stored. Otherwise storing starts
        // delayPeriods_ ticks after the trigger: delay 3 and a trigger at tick 10 make tick 13 the
        // first sample.
        const bool store = delayPeriods_ < 0 || (triggered_ && tick_ >= trigTick_ + delayPeriods_);
        if (store) {
            Store(drive, t);
            if (triggered_) ++afterTrigger_;
        }
        (void)justTriggered;
        ++tick_;
        // The trigger tick counts as the first of these. With 100 samples and delay -30, 70 are
        // needed: a trigger at tick 60 ends the recording after tick 129, with 130 samples
        // written.
        const int64_t need = delayPeriods_ < 0 ? samples_ - pre : samples_;
        if (triggered_ && afterTrigger_ >= need) {
            running_ = false;
            status_ = StHeld;
            sampled_ = static_cast<uint16_t>(std::min<int64_t>(written_, samples_));
            // Once the ring is full, the next slot to write holds the oldest sample: 130 written
            // into 100 slots gives 30.
            first_ = static_cast<uint16_t>(written_ >= samples_ && samples_ ? written_ % samples_ : 0);
            // Counted from the oldest sample: delay -30 gives 30. A positive delay gives a
            // negative position, as the trigger came before the first sample.
            trigPos_ = -delayPeriods_;
        }
    }
}

SimBytes SimOscilloscope::Get(SimDrive& drive, const SimContext& ctx, std::string_view req) {
    const auto& codes = drive.Codes();
    // Brings the status and the results up to the clock, so polling alone moves a recording
    // forward.
    Advance(drive, ctx.nowMs * 1000);
    if (req.size() < 2) return SimProtocol::Reply(CmdGet, codes.badRequest);
    const uint8_t sub = Byte(req, 1);
    const size_t pw = WidePeriods() ? 4 : 2;
    switch (sub) {
    case 0x01: return SimProtocol::Reply(CmdGet, 0, SimLE(condition_, 2));
    case 0x02:
        return SimProtocol::Reply(CmdGet, 0,
                                  SimLE(static_cast<uint32_t>(samplePeriods_), pw) +
                                      SimLE(static_cast<uint32_t>(delayPeriods_), pw));
    case 0x03: return SimProtocol::Reply(CmdGet, 0, SimLE(samples_, 2));
    case 0x20: return SimProtocol::Reply(CmdGet, 0, SimLE(status_, 2));
    case 0x21:
        return SimProtocol::Reply(CmdGet, 0,
                                  SimLE(config_.incrementNs, 4) + SimLE(config_.bufferBytes, 2) +
                                      SimLE(config_.channels, 1) + SimLE(config_.triggers, 1));
    case 0x22: return SimProtocol::Reply(CmdGet, 0, SimLE(config_.version, 2));
    case 0x23: return SimProtocol::Reply(CmdGet, 0, SimLE(first_, 2));
    case 0x24:
        return SimProtocol::Reply(CmdGet, 0, SimLE(static_cast<uint32_t>(trigPos_), config_.version == 0x34 ? 4 : 2));
    case 0x25: return SimProtocol::Reply(CmdGet, 0, SimLE(sampled_, 2));
    case 0x26: return SimProtocol::Reply(CmdGet, 0, SimLE(zeroFrequency ? 0 : config_.incrementNs, 4));
    case 0x42: {
        if (req.size() != 3) return SimProtocol::Reply(CmdGet, codes.badRequest);
        SimBytes out;
        // The answer leaves no gaps: mask 05h gives four bytes, channel 0 and then channel 2.
        // FFFFh stands for a channel that is off or reads an address.
        for (int c = 0; c < config_.channels && c < 8; ++c)
            if (Byte(req, 2) & (1 << c))
                out += SimLE(chans_[c].mode != 0 && chans_[c].byUpid ? chans_[c].upid : 0xFFFF, 2);
        return SimProtocol::Reply(CmdGet, 0, out);
    }
    case 0x60: {
        if (req.size() != 3 || Byte(req, 2) >= config_.channels) return SimProtocol::Reply(CmdGet, codes.badRequest);
        return SimProtocol::Reply(CmdGet, 0, SimLE(chans_[Byte(req, 2)].bufferAddress, drive.Identity().addrFieldSize));
    }
    case 0x81: {
        if (req.size() != 3) return SimProtocol::Reply(CmdGet, codes.badRequest);
        SimBytes out;
        for (int i = 0; i < config_.triggers && i < 2; ++i) {
            if (!(Byte(req, 2) & (1 << i))) continue;
            const Trigger& t = trigs_[i];
            const bool on = (t.event & 0x80) != 0;
            // Eight bytes per trigger. A disabled one shows event 0 and UPID FFFFh but still its
            // level.
            out += SimLE(on ? t.event : 0, 1) + SimLE(0, 1) + SimLE(on && t.byUpid ? t.upid : 0xFFFF, 2) +
                SimLE(t.rawLevel, 4);
        }
        return SimProtocol::Reply(CmdGet, 0, out);
    }
    default: return SimProtocol::Reply(CmdGet, codes.unknownCommand);
    }
}

SimBytes SimOscilloscope::Set(SimDrive& drive, const SimContext& ctx, std::string_view req) {
    const auto& codes = drive.Codes();
    // Ticks already due are worked off with the old settings before the request changes them.
    Advance(drive, ctx.nowMs * 1000);
    if (req.size() < 2) return SimProtocol::Reply(CmdSet, codes.badRequest);
    const uint8_t sub = Byte(req, 1);
    const size_t pw = WidePeriods() ? 4 : 2;
    const size_t ab = static_cast<size_t>(AddrBytes());
    switch (sub) {
    case 0x01:
        if (req.size() != 3) return SimProtocol::Reply(CmdSet, codes.badRequest);
        condition_ = Byte(req, 2);
        return SimProtocol::Reply(CmdSet, 0);
    case 0x02: {
        if (req.size() != 2 + 2 * pw) return SimProtocol::Reply(CmdSet, codes.badRequest);
        const auto sp = static_cast<int32_t>(SignExtend(SimGetLE(req, 2, pw), static_cast<int>(pw)));
        const auto dp = static_cast<int32_t>(SignExtend(SimGetLE(req, 2 + pw, pw), static_cast<int>(pw)));
        if (sp < 1) return SimProtocol::Reply(CmdSet, codes.badRequest);
        samplePeriods_ = sp;
        delayPeriods_ = dp;
        return SimProtocol::Reply(CmdSet, 0);
    }
    case 0x03: {
        if (req.size() != 4) return SimProtocol::Reply(CmdSet, codes.badRequest);
        const auto n = static_cast<uint16_t>(SimGetLE(req, 2, 2));
        const int on = OnBytes();
        if (on > 0 && static_cast<uint64_t>(on) * n > config_.bufferBytes)
            return SimProtocol::Reply(CmdSet, ResTooLarge,
                                      config_.version >= 0x32 ? SimLE(config_.bufferBytes / static_cast<uint32_t>(on), 2)
                                                              : SimBytes());
        if (n < 2) return SimProtocol::Reply(CmdSet, codes.badRequest);
        samples_ = n;
        return SimProtocol::Reply(CmdSet, 0);
    }
    case 0x40: {
        if (req.size() != 4) return SimProtocol::Reply(CmdSet, codes.badRequest);
        const uint8_t mode = Byte(req, 3);
        // 80h is refused too, since its size code is 0, so a channel that is on has a width.
        if (mode != 0 && CodeBytes(static_cast<uint8_t>(mode & 0x7F)) == 0)
            return SimProtocol::Reply(CmdSet, codes.badRequest);
        for (int c = 0; c < config_.channels && c < 8; ++c)
            if (Byte(req, 2) & (1 << c)) chans_[c].mode = mode;
        return SimProtocol::Reply(CmdSet, 0);
    }
    case 0x41:
    case 0x42: {
        // The address form ends with one more byte, which has to be there but is not read.
        const size_t want = sub == 0x41 ? 3 + ab + 1 : 5;
        if (req.size() != want || Byte(req, 2) >= config_.channels) return SimProtocol::Reply(CmdSet, codes.badRequest);
        Channel& ch = chans_[Byte(req, 2)];
        ch.byUpid = sub == 0x42;
        if (ch.byUpid)
            ch.upid = static_cast<uint16_t>(SimGetLE(req, 3, 2));
        else
            ch.address = SimGetLE(req, 3, ab);
        return SimProtocol::Reply(CmdSet, 0);
    }
    case 0x80:
    case 0x81: {
        if (req.size() < 4 || Byte(req, 2) >= config_.triggers) return SimProtocol::Reply(CmdSet, codes.badRequest);
        // Built aside and stored only at the end, so a refused request leaves the old trigger in
        // place.
        Trigger t;
        t.event = Byte(req, 3);
        size_t at = 4;
        if (sub == 0x80) {
            if (req.size() < 5 + ab) return SimProtocol::Reply(CmdSet, codes.badRequest);
            t.byUpid = false;
            t.sizeCode = Byte(req, 4);
            t.address = SimGetLE(req, 5, ab);
            at = 5 + ab;
        } else {
            if (req.size() < 6) return SimProtocol::Reply(CmdSet, codes.badRequest);
            t.upid = static_cast<uint16_t>(SimGetLE(req, 4, 2));
            at = 6;
        }
        // The rest of the request is the level, 0 to 4 bytes, and its length decides the sign: the
        // bytes 9Ch FFh give -100 in level and FF9Ch in rawLevel.
        const size_t lb = req.size() - at;
        if (lb > 4) return SimProtocol::Reply(CmdSet, codes.badRequest);
        t.rawLevel = lb ? SimGetLE(req, at, lb) : 0;
        t.level = SignExtend(t.rawLevel, static_cast<int>(lb));
        if (lb == 4 && sub == 0x81) {
            // A 4-byte level of a float variable is taken as it stands.
            t.sizeCode = 0;
        }
        trigs_[Byte(req, 2)] = t;
        return SimProtocol::Reply(CmdSet, 0);
    }
    default: return SimProtocol::Reply(CmdSet, codes.unknownCommand);
    }
}

SimBytes SimOscilloscope::Act(SimDrive& drive, const SimContext& ctx, std::string_view req) {
    const auto& codes = drive.Codes();
    Advance(drive, ctx.nowMs * 1000);
    if (req.size() != 2) return SimProtocol::Reply(CmdAct, codes.badRequest);
    switch (Byte(req, 1)) {
    case 0x00: {
        SimBytes data;
        // Checked before the recording state is touched, so a refused start leaves a finished
        // recording readable.
        if (const uint8_t r = CheckFit(data)) return SimProtocol::Reply(CmdAct, r, data);
        // Each channel that is on gets its ring, one after the other.
        const uint32_t bpa = drive.BytesPerAddress();
        uint32_t offset = 0;
        for (int c = 0; c < config_.channels && c < 8; ++c) {
            Channel& ch = chans_[c];
            ch.bufferAddress = config_.bufferAddress + offset / bpa;
            const uint32_t bytes = static_cast<uint32_t>(ch.Bytes()) * samples_;
            // Rounded up so that the next ring starts on an address: three 1-byte samples with two
            // bytes per address take 4 bytes.
            offset += (bytes + bpa - 1) / bpa * bpa;
        }
        // A value left from the previous recording could otherwise pass for a crossing on the
        // first tick.
        for (Trigger& t : trigs_) t.haveLast = false;
        running_ = true;
        triggered_ = false;
        armUs_ = ctx.nowMs * 1000;
        // 20 periods of 50000 ns make 1000 us. A result below 1 us is raised to 1, because Advance
        // does not run with a period of 0.
        periodUs_ = static_cast<int64_t>(samplePeriods_) * config_.incrementNs / 1000;
        if (periodUs_ < 1) periodUs_ = 1;
        tick_ = trigTick_ = written_ = afterTrigger_ = 0;
        first_ = sampled_ = 0;
        trigPos_ = 0;
        status_ = StArmed;
        drive.Record("osci-arm", ctx.nowMs);
        // Runs tick 0 at once, so condition 5 without a pretrigger triggers within this request.
        Advance(drive, ctx.nowMs * 1000);
        return SimProtocol::Reply(CmdAct, 0);
    }
    case 0x01:
        running_ = triggered_ = false;
        status_ = 0;
        first_ = sampled_ = 0;
        trigPos_ = 0;
        return SimProtocol::Reply(CmdAct, 0);
    case 0x03:
        // Only a running recording loses its status; a finished one stays held and keeps its
        // results, which the stop request above would clear.
        if (running_) status_ = 0;
        running_ = false;
        drive.Record("osci-abort", ctx.nowMs);
        return SimProtocol::Reply(CmdAct, 0);
    default: return SimProtocol::Reply(CmdAct, codes.unknownCommand);
    }
}

void SimInstallOscilloscope(SimProtocol& protocol, std::shared_ptr<SimOscilloscope> osci) {
    // The three handlers share one object, so what Set changes is what Act starts and Get reports.
    protocol.SetHandler(CmdGet, [osci](SimDrive& d, const SimContext& c, std::string_view r) { return osci->Get(d, c, r); });
    protocol.SetHandler(CmdSet, [osci](SimDrive& d, const SimContext& c, std::string_view r) { return osci->Set(d, c, r); });
    protocol.SetHandler(CmdAct, [osci](SimDrive& d, const SimContext& c, std::string_view r) { return osci->Act(d, c, r); });
}

} // namespace vo
