/*
 * Turns one request frame into the drive's answer frame and the delay that goes with it. Answer
 * checks frame size and login first, then hands the frame to a handler installed with SetHandler
 * or, failing that, to the built-in switch in Dispatch. The command methods check lengths before
 * they read fields, take A() bytes for an address and D() bytes for a word, and build their answer
 * with Reply. Memory telegrams share the region rules in ReadMemory and WriteMemory, and both
 * parameter write telegrams share WriteParameter. Commands act on the one drive_ object, so what a
 * telegram changes there is what the next one finds.
 */
#include "tools/drivesim/SimProtocol.h"

#include "tools/drivesim/SimCtrlPanel.h"

#include "platform/UdpSocket.h"

#include <algorithm>

namespace vo {

namespace {

// Whom the drive holds a login for. On Ethernet that is the sender's IP
// address: the program's endpoint listens on a port of the system's choice,
// which may change when it is closed and opened again (a login the program
// refuses itself, for a wrong password, is closed without a logout), so the
// same computer logs in again from another port.
std::string LoginOwner(const std::string& master) {
    // The cut is made at the last colon, and only when the text before it parses as an IP address.
    // Any other master name is returned whole, even if it contains a colon. The parsed number
    // itself is not used.
    const auto colon = master.rfind(':');
    uint32_t address = 0;
    if (colon != std::string::npos && UdpParseAddress(master.substr(0, colon), address)) return master.substr(0, colon);
    return master;
}

} // namespace

namespace {

// The cast keeps values from 80h up positive where char is signed. There is no bounds check, so
// callers must test the frame length first.
uint8_t Byte(std::string_view s, size_t i) { return uint8_t(s[i]); }

} // namespace

SimProtocol::SimProtocol(SimDrive drive) : drive_(std::move(drive)) {}

// An answer is the echoed command, the status (0 for success) and then the data. Data is appended
// whatever the status is, so a caller that reports an error must pass it empty.
SimBytes SimProtocol::Reply(uint8_t command, uint8_t status, std::string_view data) {
    SimBytes out;
    out.reserve(2 + data.size());
    out.push_back(char(command));
    out.push_back(char(status));
    out.append(data);
    return out;
}

// Installing a second handler for a command replaces the first. A handler also takes over the
// access rule: even for 01h and 05h, its own access value then decides whether the login check
// applies.
void SimProtocol::SetHandler(uint8_t command, Handler handler, Access access) {
    handlers_[command] = Entry{std::move(handler), access};
}

// From then on Dispatch answers the command again, or reports it as unknown if the switch has no
// case for it.
void SimProtocol::RemoveHandler(uint8_t command) { handlers_.erase(command); }

// No value means the drive stays silent, as for an empty frame or an empty reply from a handler.
// The checks run in a fixed order: size, another master's login, missing login. The first one that
// fails gives the status.
std::optional<SimAnswer> SimProtocol::Answer(std::string_view frame, const SimContext& ctx) {
    if (frame.empty()) return std::nullopt;
    const uint8_t cmd = Byte(frame, 0);
    const auto& codes = drive_.Codes();
    const size_t maxBuf = drive_.Identity().maxBufferSize;

    auto custom = handlers_.find(cmd);
    // Login, and discovery or blink (0x05), reach the drive whoever holds it.
    bool open = custom != handlers_.end() ? custom->second.access == Access::Anyone : (cmd == 0x01 || cmd == 0x05);

    SimBytes reply;
    if (frame.size() > maxBuf) {
        reply = Reply(cmd, codes.badRequest);
    } else if (!open && drive_.Owner() && *drive_.Owner() != LoginOwner(ctx.master)) {
        // The comparison uses LoginOwner, the same form Login stores, so a master that comes back
        // from another port is still recognised as the owner.
        reply = Reply(cmd, codes.anotherMaster);
    } else if (!open && cmd != 0x02 && !drive_.Owner() && drive_.RequireLogin()) {
        // Logout (02h) is excepted, so with nobody logged in it still gets its normal answer.
        // While another master holds the drive, the branch above has already refused it.
        reply = Reply(cmd, codes.notLoggedIn);
    } else if (custom != handlers_.end()) {
        // Observers see the frame before the handler changes the drive. Frames refused by the
        // checks above do not reach them.
        for (const auto& o : observers_) o(drive_, ctx, frame);
        reply = custom->second.handler(drive_, ctx, frame);
        if (reply.empty()) return std::nullopt;
    } else {
        for (const auto& o : observers_) o(drive_, ctx, frame);
        reply = Dispatch(cmd, frame, ctx);
        // Discover uses the empty reply to stay silent when another group is addressed.
        if (reply.empty()) return std::nullopt;
    }
    // The drive never sends more than its buffer holds (the discovery answer
    // is no telegram answer and has its own fixed size).
    bool discovery = cmd == 0x05 && custom == handlers_.end() && reply.size() > 2;
    // Only the answer is replaced here; whatever the command did to the drive stays done. A blink
    // answer has just 2 bytes, which is how the size test above tells it from a discovery answer
    // with the same command byte.
    if (reply.size() > maxBuf && !discovery) reply = Reply(cmd, codes.badRequest);

    // Transmission time counts request and answer together, and only when a time per byte is set.
    // It is added to the command's own delay.
    const int64_t line = lineNsPerByte_ > 0 ? LineMsOf(frame.size(), reply.size()) : 0;
    return SimAnswer{std::move(reply), DelayOf(cmd) + line};
}

// Telegrams that differ only in the memory they address share a method and a flag: 11h and 12h,
// 30h and 36h, 31h and 32h. Those methods take the command from the frame again so that the answer
// echoes the right one.
SimBytes SimProtocol::Dispatch(uint8_t cmd, std::string_view req, const SimContext& ctx) {
    switch (cmd) {
    case 0x01: return Login(req, ctx);
    case 0x02: return Logout(req, ctx);
    case 0x03: return Status(req, ctx);
    case 0x05: return Blink(req, ctx);
    case 0x10: return GetWord(req);
    case 0x11: return SetWord(req, false);
    case 0x12: return SetWord(req, true);
    case 0x13: return MaskWord(req);
    case 0x15: return GetParBlock(req);
    case 0x16: return SetParBlock(req);
    case 0x20: return Start(req, ctx);
    case 0x21: return Stop(req, ctx);
    case 0x22: return Reset(req, ctx);
    case 0x23: return EraseSector(req, ctx);
    case 0x25: return FindInfo(req);
    case 0x26: return FirstEmpty(req);
    case 0x27: return EraseAll(req, ctx);
    case 0x30: return GetBlock(req, false);
    case 0x31: return SetBlock(req, false);
    case 0x32: return SetBlock(req, true);
    case 0x33: return CopyToFlash(req);
    case 0x34: return GetString(req);
    case 0x35: return SetString(req);
    case 0x36: return GetBlock(req, true);
    case 0x37: return SetBlock(req, true); // the drive decrypts; the simulator stores the bytes as sent
    case 0x88: return GetPar(req, ctx);
    case 0x89: return SetPar(req, ctx);
    case 0x90:
    case 0x94: return SubCommand(cmd, req, ctx);
    default: return Reply(cmd, drive_.Codes().unknownCommand);
    }
}

// ---------------------------------------------------------------- memory access

uint8_t SimProtocol::ReadMemory(uint32_t address, size_t count, bool flashOnly, SimBytes& out) {
    SimRegion* r = drive_.RegionFor(address, count);
    if (!r || (flashOnly && r->kind != SimRegionKind::Flash)) return drive_.Codes().addressError;
    // The output is filled only on success, so callers can pass it to Reply together with an error
    // status and send no data.
    out = drive_.Peek(address, count);
    return 0;
}

// Returns the status for the answer, 0 when the bytes were stored. The flag must match the kind of
// region: a RAM write to flash is refused, and so is a flash write to RAM. All checks come before
// the Poke, so a refused write changes nothing.
uint8_t SimProtocol::WriteMemory(uint32_t address, std::string_view data, bool flash) {
    SimRegion* r = drive_.RegionFor(address, data.size());
    if (!r) return drive_.Codes().addressError;
    if (flash) {
        if (r->kind != SimRegionKind::Flash) return drive_.Codes().addressError;
        // Flash must be erased over the whole length of the data, so a second write to the same
        // place needs an erase telegram first, unless the drive is set to allow overwriting.
        if (!drive_.FlashOverwrite() && !drive_.IsErased(address, data.size())) return drive_.Codes().flashNotErased;
    } else if (r->kind != SimRegionKind::Ram) {
        return drive_.Codes().addressError;
    }
    drive_.Poke(address, data);
    return 0;
}

// ---------------------------------------------------------------- commands

SimBytes SimProtocol::Login(std::string_view req, const SimContext& ctx) {
    const auto& codes = drive_.Codes();
    // The password is the rest of the frame, 0 to 16 bytes.
    if (req.size() > 1 + 16) return Reply(0x01, codes.badRequest);
    // Needed here as well, because Answer lets 01h through whoever holds the drive. The owner
    // itself may log in again.
    if (drive_.Owner() && *drive_.Owner() != LoginOwner(ctx.master)) return Reply(0x01, codes.anotherMaster);
    drive_.SetOwner(LoginOwner(ctx.master));
    drive_.SetLastLoginPassword(SimBytes(req.substr(1)));
    drive_.Record("login", ctx.nowMs);

    const auto& id = drive_.Identity();
    SimBytes data;
    data.push_back(char(id.protocolVersion));
    data.push_back(char(id.addrFieldSize));
    data.push_back(char(id.dataFieldSize));
    data.push_back(char(id.addrIncrement));
    data.push_back(char(id.maxBufferSize));
    data += SimLE(id.processorType, 2);
    data += SimLE(id.deviceType, 2);
    data += SimLE(id.deviceVersion, 2);
    data += SimLE(id.flashType, 2);
    // This field is as wide as the address size sent in the second data byte, so the name behind
    // it moves with that size. With 4-byte addresses the data is 5 + 8 + 4 + 16 = 33 bytes.
    data += SimLE(id.flashBaseAddr, id.addrFieldSize);
    SimBytes name = id.deviceString;
    // Cut or padded, so the name field always has 16 bytes.
    name.resize(16, '\0');
    data += name;
    return Reply(0x01, 0, data);
}

SimBytes SimProtocol::Logout(std::string_view req, const SimContext& ctx) {
    if (req.size() != 1) return Reply(0x02, drive_.Codes().badRequest);
    // A logout without a login also succeeds, but leaves no record.
    if (drive_.Owner()) {
        drive_.SetOwner(std::nullopt);
        drive_.Record("logout", ctx.nowMs);
    }
    return Reply(0x02, 0);
}

SimBytes SimProtocol::Status(std::string_view req, const SimContext& ctx) {
    // The byte after the command must be present, but its value is not looked at.
    if (req.size() != 2) return Reply(0x03, drive_.Codes().badRequest);
    const auto& id = drive_.Identity();
    SimBytes data = SimLE(drive_.StatusWord(ctx.nowMs), 2);
    data += SimLE(id.serNbrLow, 2);
    data += SimLE(id.serNbrHigh, 2);
    data += SimLE(id.partNbr, 2);
    return Reply(0x03, 0, data);
}

SimBytes SimProtocol::Blink(std::string_view req, const SimContext& ctx) {
    // 05, group (2 bytes), 01 = blink, 00 = discovery. Other lengths blink too
    // (the blink telegram is a free custom frame).
    if (req.size() == 4 && Byte(req, 3) == 0x00) return Discover(req, ctx);
    drive_.Record("blink", ctx.nowMs);
    return Reply(0x05, 0);
}

SimBytes SimProtocol::Discover(std::string_view req, const SimContext& ctx) {
    const auto& id = drive_.Identity();
    uint16_t group = uint16_t(SimGetLE(req, 1, 2));
    // Group FFFFh addresses every drive, any other number only the drives of that group.
    if (group != 0xFFFF && group != id.group) return {}; // not addressed: silent
    // A drive held by another master still answers in full; only the status byte tells that it is
    // taken.
    bool taken = drive_.Owner() && *drive_.Owner() != LoginOwner(ctx.master);
    // The name is the RAM value of parameter 7070h, else of 03E8h, else the device string. What
    // counts is that the parameter exists: an empty value does not lead on to the next choice.
    SimBytes name;
    if (const SimParameter* p = drive_.FindParameter(0x7070))
        name = p->ram;
    else if (const SimParameter* p = drive_.FindParameter(0x03E8))
        name = p->ram;
    else
        name = id.deviceString;
    name.resize(32, '\0');
    SimBytes release = id.releaseText;
    release.resize(32, '\0');
    SimBytes typeText = id.deviceString;
    typeText.resize(16, '\0');

    // The layout is fixed: 2 + 1 + 2 + 32 + 6 + 32 + 2 + 2 + 16 = 95 bytes, whatever the lengths
    // of the texts.
    SimBytes out;
    out.push_back(char(0x05));
    out.push_back(char(taken ? drive_.Codes().anotherMaster : 0x00));
    out.push_back(id.discoveryProtocol);
    out += SimLE(id.group, 2);
    out += name;
    // The 48-bit MAC goes out lowest byte first, in a 4-byte and a 2-byte part: AABBCCDDEEFFh is
    // sent as FF EE DD CC BB AA.
    out += SimLE(uint32_t(id.macId), 4) + SimLE(uint32_t(id.macId >> 32), 2);
    out += release;
    out += SimLE(drive_.StatusWord(ctx.nowMs), 2);
    out += SimLE(id.deviceType, 2);
    out += typeText;
    drive_.Record("discover", ctx.nowMs);
    return out;
}

SimBytes SimProtocol::GetWord(std::string_view req) {
    if (req.size() != 1 + A()) return Reply(0x10, drive_.Codes().badRequest);
    SimBytes data;
    uint8_t st = ReadMemory(SimGetLE(req, 1, A()), D(), false, data);
    return Reply(0x10, st, data);
}

SimBytes SimProtocol::SetWord(std::string_view req, bool flash) {
    uint8_t cmd = Byte(req, 0);
    if (req.size() != 1 + A() + D()) return Reply(cmd, drive_.Codes().badRequest);
    return Reply(cmd, WriteMemory(SimGetLE(req, 1, A()), req.substr(1 + A(), D()), flash));
}

SimBytes SimProtocol::MaskWord(std::string_view req) {
    if (req.size() != 1 + A() + 2 * D()) return Reply(0x13, drive_.Codes().badRequest);
    uint32_t addr = SimGetLE(req, 1, A());
    std::string_view mask = req.substr(1 + A(), D());
    std::string_view value = req.substr(1 + A() + D(), D());
    SimBytes old;
    if (uint8_t st = ReadMemory(addr, D(), false, old)) return Reply(0x13, st);
    // Bits set in the mask come from the new value, the others keep their old state. With old 5Ah,
    // mask 0Fh and value 33h the result is 50h | 03h = 53h.
    for (size_t i = 0; i < D(); ++i)
        old[i] = char((uint8_t(old[i]) & ~uint8_t(mask[i])) | (uint8_t(value[i]) & uint8_t(mask[i])));
    // Written as RAM, so a flash address is refused here although the read above accepted it.
    return Reply(0x13, WriteMemory(addr, old, false));
}

SimBytes SimProtocol::Start(std::string_view req, const SimContext& ctx) {
    const auto& codes = drive_.Codes();
    bool withAddress = req.size() == 1 + A();
    if (req.size() != 1 && !withAddress) return Reply(0x20, codes.badRequest);
    const auto& inst = drive_.Instances();
    bool present = std::any_of(inst.begin(), inst.end(), [](const SimInstance& i) { return i.present; });
    // Only a start without an address needs an instance that is present; with an address the
    // firmware check is skipped.
    if (!withAddress && !present) return Reply(0x20, codes.noFirmware);
    drive_.SetRunning(true);
    // The drive counts as running at once, and the start delay is kept beside that as an end time.
    drive_.SetStartingUntil(ctx.nowMs + drive_.StartDelayMs());
    drive_.Record("start", ctx.nowMs, withAddress ? SimGetLE(req, 1, A()) : 0);
    return Reply(0x20, 0);
}

SimBytes SimProtocol::Stop(std::string_view req, const SimContext& ctx) {
    if (req.size() != 1) return Reply(0x21, drive_.Codes().badRequest);
    // In this mode the answer reports success while the firmware keeps running; only the record
    // tells the difference.
    if (drive_.StopIgnored()) {
        drive_.Record("stop ignored", ctx.nowMs);
        return Reply(0x21, 0);
    }
    drive_.SetRunning(false);
    // Also ends a start delay that has not run out yet.
    drive_.SetStartingUntil(0);
    drive_.Record("stop", ctx.nowMs);
    return Reply(0x21, 0);
}

// Both frame lengths do the same work. The extra byte of the longer one only goes into the record.
SimBytes SimProtocol::Reset(std::string_view req, const SimContext& ctx) {
    if (req.size() != 1 && req.size() != 2) return Reply(0x22, drive_.Codes().badRequest);
    drive_.SetRunning(false);
    drive_.SetStartingUntil(0);
    // The curve area comes back from its flash copy.
    for (const SimRegion& region : drive_.Regions())
        if (region.flashCopy && !region.savedBytes.empty()) drive_.Poke(region.base, region.savedBytes);
    if (req.size() == 1)
        drive_.Record("reset", ctx.nowMs);
    else
        drive_.Record("reboot", ctx.nowMs, Byte(req, 1));
    // Like after power-up, the firmware starts again by itself.
    const auto& inst = drive_.Instances();
    if (drive_.AutoStart() &&
        std::any_of(inst.begin(), inst.end(), [](const SimInstance& i) { return i.present; })) {
        // Comes after the saved regions are restored, and sets the same running state and start
        // delay as the start telegram.
        drive_.SetRunning(true);
        drive_.SetStartingUntil(ctx.nowMs + drive_.StartDelayMs());
        drive_.Record("autostart", ctx.nowMs);
    }
    return Reply(0x22, 0);
}

SimBytes SimProtocol::EraseSector(std::string_view req, const SimContext& ctx) {
    const auto& codes = drive_.Codes();
    if (req.size() != 1 + A()) return Reply(0x23, codes.badRequest);
    uint32_t addr = SimGetLE(req, 1, A());
    SimRegion* r = drive_.FindRegion(addr);
    if (!r || r->kind != SimRegionKind::Flash) return Reply(0x23, codes.addressError);
    // A region without a sector size is erased as one sector.
    uint32_t sector = r->sectorSize ? r->sectorSize : r->size;
    // Sectors are counted from the region's base, not from address 0. With base 8000h, sector 400h
    // and address 8510h, the offset 510h rounds down to 400h and the erase starts at 8400h.
    uint32_t first = r->base + (addr - r->base) / sector * sector;
    // The last sector may be cut short by the end of the region.
    uint32_t count = std::min(sector, r->End() - first);
    size_t bpa = drive_.BytesPerAddress();
    // Addresses are turned into byte positions here: with 2 bytes per address, an offset of 400h
    // starts at byte 800h.
    std::fill_n(r->bytes.begin() + std::ptrdiff_t(size_t(first - r->base) * bpa), size_t(count) * bpa, '\xFF');
    drive_.Record("erase sector", ctx.nowMs, first);
    return Reply(0x23, 0);
}

SimBytes SimProtocol::FindInfo(std::string_view req) {
    const auto& codes = drive_.Codes();
    if (req.size() != 1 + A() + 1) return Reply(0x25, codes.badRequest);
    const SimInfoNode* n = drive_.FindInfoNode(SimGetLE(req, 1, A()), Byte(req, 1 + A()));
    // This status is the answer to a search without a result, not a sign of a bad frame.
    if (!n) return Reply(0x25, codes.noMoreNodes);
    SimBytes data = SimLE(n->address, A());
    data.push_back(char(n->type));
    data += SimLE(n->size, 2);
    return Reply(0x25, 0, data);
}

SimBytes SimProtocol::FirstEmpty(std::string_view req) {
    // The lowest address from which the flash is erased up to the end address
    // (exclusive); the end address itself when the last word is in use.
    const auto& codes = drive_.Codes();
    if (req.size() != 1 + 2 * A()) return Reply(0x26, codes.badRequest);
    uint32_t start = SimGetLE(req, 1, A());
    uint32_t end = SimGetLE(req, 1 + A(), A());
    // An empty or reversed range is refused, so the walk below starts at least one address above
    // the start.
    if (end <= start) return Reply(0x26, codes.badRequest);
    SimRegion* r = drive_.FindRegion(start);
    if (!r || r->kind != SimRegionKind::Flash || end > r->End()) return Reply(0x26, codes.addressError);
    size_t bpa = drive_.BytesPerAddress();
    // This is an exclusive end that moves down while the address just below it is erased. For 100h
    // to 110h with 107h the last address in use, it stops at 108h; if all is erased, it reaches
    // the start.
    uint32_t a = end;
    while (a > start && drive_.IsErased(a - 1, bpa)) --a;
    return Reply(0x26, 0, SimLE(a, A()));
}

SimBytes SimProtocol::EraseAll(std::string_view req, const SimContext& ctx) {
    if (req.size() != 1) return Reply(0x27, drive_.Codes().badRequest);
    for (const auto& region : drive_.Regions()) {
        if (region.kind != SimRegionKind::Flash) continue;
        // The loop sees the regions as const, so the base address is looked up again to get one
        // that can be written.
        SimRegion* r = drive_.FindRegion(region.base);
        std::fill(r->bytes.begin(), r->bytes.end(), '\xFF');
    }
    drive_.Record("erase all", ctx.nowMs);
    return Reply(0x27, 0);
}

SimBytes SimProtocol::GetBlock(std::string_view req, bool flashOnly) {
    uint8_t cmd = Byte(req, 0);
    if (req.size() != 1 + A() + 1) return Reply(cmd, drive_.Codes().badRequest);
    size_t count = Byte(req, 1 + A());
    // The answer carries 2 bytes before the data, so a buffer of 252 bytes allows 250. This is
    // tested before the address, so too large a count gives badRequest wherever it points.
    if (2 + count > drive_.Identity().maxBufferSize) return Reply(cmd, drive_.Codes().badRequest);
    SimBytes data;
    uint8_t st = ReadMemory(SimGetLE(req, 1, A()), count, flashOnly, data);
    return Reply(cmd, st, data);
}

SimBytes SimProtocol::SetBlock(std::string_view req, bool flash) {
    uint8_t cmd = Byte(req, 0);
    if (req.size() < 1 + A()) return Reply(cmd, drive_.Codes().badRequest);
    // There is no count field: everything after the address is data.
    return Reply(cmd, WriteMemory(SimGetLE(req, 1, A()), req.substr(1 + A()), flash));
}

SimBytes SimProtocol::CopyToFlash(std::string_view req) {
    const auto& codes = drive_.Codes();
    if (req.size() != 1 + 2 * A() + 2) return Reply(0x33, codes.badRequest);
    uint32_t ram = SimGetLE(req, 1, A());
    uint32_t flash = SimGetLE(req, 1 + A(), A());
    // The count has 2 bytes and no data travels in the frame, so one telegram can copy more than a
    // frame could hold.
    size_t count = SimGetLE(req, 1 + 2 * A(), 2);
    SimRegion* src = drive_.RegionFor(ram, count);
    if (!src || src->kind != SimRegionKind::Ram) return Reply(0x33, codes.addressError);
    // The target passes the same checks as any flash write, including the erased test.
    return Reply(0x33, WriteMemory(flash, drive_.Peek(ram, count), true));
}

SimBytes SimProtocol::GetString(std::string_view req) {
    const auto& codes = drive_.Codes();
    // The byte between the address and the count must be 0.
    if (req.size() != 1 + A() + 2 || Byte(req, 1 + A()) != 0) return Reply(0x34, codes.badRequest);
    size_t count = Byte(req, 2 + A());
    if (2 + count > drive_.Identity().maxBufferSize) return Reply(0x34, codes.badRequest);
    SimBytes data;
    // Exactly the requested number of bytes comes back; the read does not stop at a terminating
    // zero.
    uint8_t st = ReadMemory(SimGetLE(req, 1, A()), count, false, data);
    return Reply(0x34, st, data);
}

SimBytes SimProtocol::SetString(std::string_view req) {
    // Address, the text, a terminating 0x00; the terminator is stored too.
    const auto& codes = drive_.Codes();
    // The shortest valid text is the terminator alone, which stores an empty string.
    if (req.size() < 1 + A() + 1 || req.back() != '\0') return Reply(0x35, codes.badRequest);
    return Reply(0x35, WriteMemory(SimGetLE(req, 1, A()), req.substr(1 + A()), false));
}

// ---------------------------------------------------------------- parameters

void SimStepAfterRead(SimParameter& p) {
    // Counters and ramps move on with every read; the RAM value wraps at its width.
    if (p.step == 0 || p.ram.empty() || p.ram.size() > 8) return;
    // The value is put together lowest byte first in 64 bits, hence the limit of 8 bytes. Writing
    // back only the parameter's own bytes makes it wrap: a one-byte FEh with step 3 becomes 101h
    // and is stored as 01h.
    uint64_t v = 0;
    for (size_t i = p.ram.size(); i-- > 0;) v = (v << 8) | uint8_t(p.ram[i]);
    v += uint64_t(p.step);
    for (size_t i = 0; i < p.ram.size(); ++i, v >>= 8) p.ram[i] = char(v & 0xFF);
}

// Sub-command 0 writes ROM, 1 RAM and 2 both. Returns the status for the answer; nothing is stored
// until all checks have passed, and the first failing one decides the status.
uint8_t SimProtocol::WriteParameter(uint8_t sub, uint16_t upid, std::string_view value) {
    const auto& codes = drive_.Codes();
    if (sub > 2) return codes.unknownCommand;
    SimParameter* p = drive_.FindParameter(upid);
    if (!p) return codes.unknownUpid;
    if (!p->writable) return codes.readOnly;
    // Sub-command 2 needs both rights; if one is missing, neither copy is written.
    if ((sub != 1 && !p->romWritable) || (sub != 0 && !p->ramWritable)) return codes.readOnly;
    // While the firmware runs, only live parameters can be written, and this holds for the ROM
    // copy too.
    if (drive_.Running() && !p->live) return codes.notLive;
    if (value.size() > p->size) return codes.badRequest;
    SimBytes v(value);
    // Short values are filled up with zero bytes at the end: 05 for a 4-byte parameter is stored
    // as 05 00 00 00, and an empty value stores zeros.
    v.resize(p->size, '\0');
    if (sub == 0 || sub == 2) p->rom = v;
    if (sub == 1 || sub == 2) p->ram = v;
    // Must follow the RAM store, so that the control panel finds the new value. A write to ROM
    // alone does not call it.
    if (sub == 1 || sub == 2) SimControlPanelAfterWrite(drive_, upid);
    return 0;
}

SimBytes SimProtocol::GetPar(std::string_view req, const SimContext& ctx) {
    const auto& codes = drive_.Codes();
    if (req.size() < 2) return Reply(0x88, codes.badRequest);
    uint8_t sub = Byte(req, 1);
    if (sub == 0x10) { // tree name of a firmware instance
        if (req.size() != 3 || Byte(req, 2) > 2) return Reply(0x88, codes.badRequest);
        // Instance numbers 0 to 2 are accepted, so the drive must keep three entries even for
        // instances that are not present.
        SimBytes name = drive_.Instances()[Byte(req, 2)].treeName;
        // Cut before the length is taken, so that the one-byte length and the text agree.
        if (name.size() > 250) name.resize(250);
        return Reply(0x88, 0, SimBytes(1, char(name.size())) + name);
    }
    if (sub > 1) return Reply(0x88, codes.unknownCommand);
    if (req.size() != 4) return Reply(0x88, codes.badRequest);
    SimParameter* p = drive_.FindParameter(uint16_t(SimGetLE(req, 2, 2)));
    if (!p) return Reply(0x88, codes.unknownUpid);
    SimBytes v = sub == 0 ? p->rom : p->ram;
    // Strings of 0x3x drives come in a fixed field, longer than the text.
    if (p->text && drive_.Generation() == 3) v.resize(SimTextField3x, '\0');
    // The answer was copied before this step, so it carries the value from before the move. The
    // RAM value moves on even when ROM was read.
    SimStepAfterRead(*p);
    return Reply(0x88, 0, v);
}

SimBytes SimProtocol::SetPar(std::string_view req, const SimContext& ctx) {
    const auto& codes = drive_.Codes();
    if (req.size() < 2) return Reply(0x89, codes.badRequest);
    uint8_t sub = Byte(req, 1);
    switch (sub) {
    case 0x00:
    case 0x01:
    case 0x02:
        if (req.size() < 4) return Reply(0x89, codes.badRequest);
        return Reply(0x89, WriteParameter(sub, uint16_t(SimGetLE(req, 2, 2)), req.substr(4)));
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09: {
        // Indexed with the sub-command minus 6, so the order must follow 06h to 09h.
        static const char* names[] = {"clear instance parameters", "update upid list",
                                      "set instance defaults", "clear instance"};
        if (req.size() != 3 || Byte(req, 2) > 2) return Reply(0x89, codes.badRequest);
        const uint8_t instance = Byte(req, 2);
        if (sub == 0x08) {
            // The instance's parameters get their factory values in RAM and
            // ROM; only with the firmware stopped, only for an instance the
            // drive has.
            if (!drive_.Instances()[instance].present) return Reply(0x89, codes.badRequest);
            if (drive_.Running()) return Reply(0x89, codes.notLive);
            drive_.SetInstanceDefaults(instance);
        }
        // For 06h, 07h and 09h this record is the only effect; just 08h changes parameters.
        drive_.Record(names[sub - 6], ctx.nowMs, instance);
        return Reply(0x89, 0, SimBytes(1, '\0'));
    }
    case 0x0A:
        if (req.size() != 2) return Reply(0x89, codes.badRequest);
        // The telegram is only recorded; no region or parameter is changed here.
        drive_.Record("erase memory", ctx.nowMs);
        return Reply(0x89, 0, SimBytes(1, '\0'));
    default:
        return Reply(0x89, codes.unknownCommand);
    }
}

SimBytes SimProtocol::GetParBlock(std::string_view req) {
    // Sub-command, UPID, and optionally the number of bytes wanted; the value
    // is cut or padded with zero bytes to that number.
    const auto& codes = drive_.Codes();
    if (drive_.Generation() != 4) return Reply(0x15, codes.unknownCommand);
    if (req.size() != 4 && req.size() != 5) return Reply(0x15, codes.badRequest);
    uint8_t sub = Byte(req, 1);
    if (sub > 1) return Reply(0x15, codes.unknownCommand);
    SimParameter* p = drive_.FindParameter(uint16_t(SimGetLE(req, 2, 2)));
    if (!p) return Reply(0x15, codes.unknownUpid);
    SimBytes v = sub == 0 ? p->rom : p->ram;
    SimStepAfterRead(*p);
    if (req.size() == 5) v.resize(Byte(req, 4), '\0');
    // Checked after the cut, so a value too long for the buffer can still be read in part by
    // asking for fewer bytes.
    if (2 + v.size() > drive_.Identity().maxBufferSize) return Reply(0x15, codes.badRequest);
    return Reply(0x15, 0, v);
}

SimBytes SimProtocol::SetParBlock(std::string_view req) {
    const auto& codes = drive_.Codes();
    if (drive_.Generation() != 4) return Reply(0x16, codes.unknownCommand);
    if (req.size() < 4) return Reply(0x16, codes.badRequest);
    const uint16_t upid = uint16_t(SimGetLE(req, 2, 2));
    // WriteParameter refuses anything longer than the parameter: for a 16-byte text sent as 17
    // bytes with a final zero, dropping that zero is what lets the write pass.
    std::string_view value = req.substr(4);
    // A text as long as the value may still carry its terminating NUL.
    if (const SimParameter* p = drive_.FindParameter(upid); p && value.size() == p->size + 1u && value.back() == '\0')
        value.remove_suffix(1);
    // The sub-command is passed on as it is; WriteParameter refuses values above 2.
    return Reply(0x16, WriteParameter(Byte(req, 1), upid, value));
}

SimBytes SimProtocol::SubCommand(uint8_t cmd, std::string_view req, const SimContext& ctx) {
    const auto& codes = drive_.Codes();
    if (req.size() != 2) return Reply(cmd, codes.badRequest);
    uint8_t sub = Byte(req, 1);
    // Saves the regions that have a flash copy, except command tables. Reset restores regions from
    // these copies, so changes made after the last save are lost then.
    if (cmd == 0x90 && sub == 0x0D) {
        for (const SimRegion& region : drive_.Regions())
            if (region.flashCopy && !region.commandTable) drive_.SaveRegionCopy(region.name);
        drive_.Record("curve save", ctx.nowMs);
        return Reply(cmd, 0, SimBytes(1, '\0'));
    }
    // The counterpart for command tables, which the curve save leaves out.
    if (cmd == 0x94 && sub == 0x08) {
        for (const SimRegion& region : drive_.Regions())
            if (region.commandTable) drive_.SaveRegionCopy(region.name);
        drive_.Record("table save", ctx.nowMs);
        return Reply(cmd, 0, SimBytes(1, '\0'));
    }
    return Reply(cmd, codes.unknownCommand);
}

} // namespace vo
