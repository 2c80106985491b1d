/*
 * Keeps the state of a simulated drive, from identity and memory to parameters, info nodes and
 * events, and adds helpers for little-endian bytes, hex text and packed floats. The identity
 * governs much of the rest: it sets how many bytes an address holds, where the release text lies
 * and which UPIDs carry the passwords, so SetIdentity has to bring memory and parameters back in
 * step. Memory access finds the region first and then turns the address into a byte offset within
 * it. Peek and Poke throw outside memory, while the Find methods return nullptr when nothing
 * matches.
 */
#include "tools/drivesim/SimDrive.h"

#include <cmath>

#include "platform/Exception.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vo {

namespace {

constexpr size_t kReleaseTextSize = 32;
constexpr size_t kPasswordSize = 16;

std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

} // namespace

uint32_t SimVelFloat(double value) {
    // Zero has no leading one to normalise, and infinities and NaN have no packed form, so these
    // give 0.
    if (value == 0 || !std::isfinite(value)) return 0;
    int x = 0;
    const double f = std::frexp(std::fabs(value), &x); // |value| = f * 2^x, f in [0.5, 1)
    // 1.0 splits into 0.5 * 2^1 and packs as 0x00008000; -3 splits into 0.75 * 2^2 and packs as
    // 0x8001C000. The exponent is stored less one because the mantissa's top bit then stands for 1
    // instead of 0.5.
    const uint32_t mantissa = uint32_t(f * 65536.0) & 0xFFFF;
    const uint32_t exponent = uint32_t(uint8_t(int8_t(x - 1)));
    return (value < 0 ? 0x80000000u : 0) | (exponent << 16) | mantissa;
}

SimBytes SimLE(uint32_t value, size_t width) {
    SimBytes out;
    // 0x1234 in 2 bytes gives 34 12. Bytes past the fourth are 0, because shifting a 32-bit value
    // by 32 or more is undefined.
    for (size_t i = 0; i < width; ++i)
        out.push_back(static_cast<char>(i < 4 ? (value >> (8 * i)) & 0xFF : 0));
    return out;
}

uint32_t SimGetLE(std::string_view bytes, size_t offset, size_t width) {
    uint32_t v = 0;
    // Bytes beyond the end of the input count as 0, so a lone byte 34 read with width 2 gives
    // 0x34. The uint8_t cast stops a byte from 0x80 up from being sign-extended over the higher
    // ones.
    for (size_t i = 0; i < width && i < 4; ++i)
        if (offset + i < bytes.size())
            v |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
    return v;
}

SimBytes SimHex(std::string_view hex) {
    SimBytes out;
    int nibbles = 0;
    unsigned cur = 0;
    for (char c : hex) {
        // Separators are skipped even between the two digits of a byte.
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ':')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            throw Exception(std::string("SimHex: not a hexadecimal digit: '") + c + "'");
        cur = cur * 16 + unsigned(v);
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(cur));
            cur = 0;
            nibbles = 0;
        }
    }
    if (nibbles != 0)
        throw Exception("SimHex: odd number of hexadecimal digits");
    return out;
}

std::string SimToHex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        uint8_t b = uint8_t(bytes[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

SimDrive::SimDrive(SimIdentity identity) {
    SetIdentity(identity);
}

void SimDrive::SetIdentity(const SimIdentity& identity) {
    // Read before identity_ changes, since MovePasswords needs the generation whose UPIDs are to
    // be cleared.
    uint8_t oldGeneration = Generation();
    identity_ = identity;
    for (auto& r : regions_) // keep the memory in step with a changed word width
        r.bytes.resize(size_t(r.size) * BytesPerAddress(), r.kind == SimRegionKind::Flash ? '\xFF' : '\0');
    if (identity_.deviceString.size() > 16) identity_.deviceString.resize(16);
    if (identity_.releaseText.size() > kReleaseTextSize) identity_.releaseText.resize(kReleaseTextSize);
    MovePasswords(oldGeneration);
    PlaceReleaseText();
}

uint8_t SimDrive::Generation() const {
    uint8_t hi = identity_.protocolVersion >> 4;
    if (hi == 0) return 2; // the oldest drives (0x02) speak the 0x2x table
    return hi;
}

uint32_t SimDrive::BytesPerAddress() const {
    // SetIdentity does not call Validate, so zero fields can get here; they count as 1 byte
    // instead of causing a division by zero.
    if (identity_.addrIncrement == 0 || identity_.dataFieldSize == 0) return 1;
    uint32_t bpa = identity_.dataFieldSize / identity_.addrIncrement;
    return bpa == 0 ? 1 : bpa;
}

uint32_t SimDrive::AddressMask() const {
    // A field of 3 bytes gives 0xFFFFFF; 4 bytes are handled apart because shifting a 32-bit value
    // by 32 is undefined.
    return identity_.addrFieldSize >= 4 ? 0xFFFFFFFFu : ((1u << (8 * identity_.addrFieldSize)) - 1);
}

uint32_t SimDrive::ReleaseTextAddress() const {
    uint32_t addr;
    switch (identity_.protocolVersion >> 4) {
    case 3: addr = 0xA2001F48u; break;
    case 4: addr = 0x300830u; break;
    default: addr = 0x200748u; break;
    }
    // With a 3-byte address field 0xA2001F48 becomes 0x001F48.
    return addr & AddressMask();
}

// The buffer limit comes to 2 + 5 + 8 + 4 + 16 = 35 bytes with a 4-byte address field and to 34
// with a 3-byte one.
void SimDrive::Validate() const {
    const auto& id = identity_;
    if (id.addrFieldSize < 3 || id.addrFieldSize > 4)
        throw Exception("SimDrive.Validate: address field size must be 3 or 4");
    if (id.dataFieldSize == 0 || id.dataFieldSize > 4)
        throw Exception("SimDrive.Validate: data field size must be 1 to 4");
    if (id.addrIncrement == 0 || id.dataFieldSize % id.addrIncrement != 0)
        throw Exception("SimDrive.Validate: the data field size must be a multiple of the address increment");
    // The login answer itself must fit into the buffer.
    if (id.maxBufferSize < 2 + 5 + 8 + id.addrFieldSize + 16)
        throw Exception("SimDrive.Validate: maximum buffer size too small for the login answer");
}

// ---------------------------------------------------------------- memory

SimRegion& SimDrive::AddRegion(std::string name, SimRegionKind kind, uint32_t base, uint32_t size,
                               uint32_t sectorSize) {
    if (size == 0)
        throw Exception("SimDrive.AddRegion: region " + name + " is empty");
    // The sum is taken in 64 bits so that it cannot wrap, and the last address is what must fit:
    // with 3-byte addresses, base 0xFFFF00 and size 0x100 end at 0x1000000, yet the last address
    // 0xFFFFFF is still allowed.
    uint64_t end = uint64_t(base) + size;
    if (end - 1 > AddressMask())
        throw Exception("SimDrive.AddRegion: region " + name + " does not fit the address field");
    // The drive's own release-text region gives way to a described one.
    regions_.erase(std::remove_if(regions_.begin(), regions_.end(),
                                  [&](const SimRegion& r) { return r.synthetic && base < r.End() && r.base < end; }),
                   regions_.end());
    for (const auto& r : regions_) {
        if (base < r.End() && r.base < end)
            throw Exception("SimDrive.AddRegion: region " + name + " overlaps region " + r.name);
    }
    SimRegion r;
    r.name = std::move(name);
    r.kind = kind;
    r.base = base;
    r.size = size;
    r.sectorSize = sectorSize;
    r.bytes.assign(size_t(size) * BytesPerAddress(), kind == SimRegionKind::Flash ? '\xFF' : '\0');
    regions_.push_back(std::move(r));
    // The new region may have displaced the drive's own one or may now cover the text's address,
    // so the text is placed again.
    PlaceReleaseText();
    // Looked up afresh, because PlaceReleaseText can erase or append regions and so move the
    // vector's elements. The reference holds until the list next changes.
    return *FindRegion(base);
}

SimRegion* SimDrive::FindRegion(uint32_t address) {
    return const_cast<SimRegion*>(static_cast<const SimDrive*>(this)->FindRegion(address));
}

const SimRegion* SimDrive::FindRegion(uint32_t address) const {
    for (const auto& r : regions_)
        if (address >= r.base && address < r.End()) return &r;
    return nullptr;
}

// A range that runs on into a neighbouring region is refused too. With 2 bytes per address, a
// region of 4 addresses at 0x100 holds 8 bytes; address 0x102 is offset 4, so 4 bytes fit there
// and 5 do not.
SimRegion* SimDrive::RegionFor(uint32_t address, size_t count) {
    SimRegion* r = FindRegion(address);
    if (!r) return nullptr;
    uint64_t offset = uint64_t(address - r->base) * BytesPerAddress();
    if (offset + count > r->bytes.size()) return nullptr;
    return r;
}

SimBytes SimDrive::Peek(uint32_t address, size_t count) const {
    const SimRegion* r = FindRegion(address);
    uint64_t offset = r ? uint64_t(address - r->base) * BytesPerAddress() : 0;
    if (!r || offset + count > r->bytes.size())
        throw Exception("SimDrive.Peek: " + std::to_string(count) + " bytes at " + Hex32(address) +
                        " are outside memory");
    return r->bytes.substr(size_t(offset), count);
}

void SimDrive::Poke(uint32_t address, std::string_view bytes) {
    SimRegion* r = RegionFor(address, bytes.size());
    if (!r)
        throw Exception("SimDrive.Poke: " + std::to_string(bytes.size()) + " bytes at " + Hex32(address) +
                        " are outside memory");
    size_t offset = size_t(address - r->base) * BytesPerAddress();
    std::copy(bytes.begin(), bytes.end(), r->bytes.begin() + std::ptrdiff_t(offset));
}

// Names are not checked for duplicates, so more than one region may be saved; an unknown name does
// nothing.
void SimDrive::SaveRegionCopy(const std::string& name) {
    for (SimRegion& r : regions_)
        if (r.name == name) r.savedBytes = r.bytes;
}

bool SimDrive::IsErased(uint32_t address, size_t count) const {
    SimBytes b = Peek(address, count);
    return std::all_of(b.begin(), b.end(), [](char c) { return uint8_t(c) == 0xFF; });
}

void SimDrive::PlaceReleaseText() {
    // The release text lives in memory at the generation's address. A drive
    // description that has no memory there gets a small region of its own.
    uint32_t addr = ReleaseTextAddress();
    uint32_t bpa = BytesPerAddress();
    // Rounded up: 32 bytes take 16 addresses of 2 bytes, or 11 of 3 bytes.
    uint32_t addresses = uint32_t((kReleaseTextSize + bpa - 1) / bpa);
    SimBytes text = identity_.releaseText;
    text.resize(kReleaseTextSize, '\0');

    // Drop an earlier own region that no longer sits at the right place.
    regions_.erase(std::remove_if(regions_.begin(), regions_.end(),
                                  [&](const SimRegion& r) {
                                      return r.synthetic && (r.base != addr || r.size != addresses);
                                  }),
                   regions_.end());
    // A region that holds the whole text takes it, be it a described one or the drive's own from
    // an earlier call. Poke writes over flash as well.
    if (RegionFor(addr, kReleaseTextSize)) {
        Poke(addr, text);
        return;
    }
    if (FindRegion(addr)) return; // a region ends within the text: leave it, reads fail there
    // A region that starts shortly above addr would overlap the new one, so in that case none is
    // made.
    uint64_t end = uint64_t(addr) + addresses;
    for (const auto& r : regions_)
        if (addr < r.End() && r.base < end) return;
    SimRegion r;
    r.name = "release";
    r.synthetic = true;
    r.kind = SimRegionKind::Ram;
    r.base = addr;
    r.size = addresses;
    r.bytes.assign(size_t(addresses) * bpa, '\0');
    std::copy(text.begin(), text.end(), r.bytes.begin());
    regions_.push_back(std::move(r));
}

// ---------------------------------------------------------------- parameters

SimParameter& SimDrive::SetParameter(uint16_t upid, uint8_t size, std::string_view value, bool writable) {
    if (value.size() > size)
        throw Exception("SimDrive.SetParameter: value of UPID " + Hex32(upid) + " longer than its size");
    // A new entry replaces the old one whole, so the write flags, step, instance and factory value
    // return to their defaults and callers set them afterwards through the returned reference.
    // That reference stays valid while the entry exists, as map nodes do not move.
    SimParameter p;
    p.upid = upid;
    p.size = size;
    p.ram = SimBytes(value);
    p.ram.resize(size, '\0');
    p.rom = p.ram;
    p.writable = writable;
    return parameters_[upid] = std::move(p);
}

// Parameters with instance -1 match no argument, and those with an empty factory value keep what
// they hold.
void SimDrive::SetInstanceDefaults(uint8_t instance) {
    for (auto& [upid, p] : parameters_)
        if (p.instance == int(instance) && !p.factory.empty()) {
            p.ram = p.factory;
            p.rom = p.factory;
        }
}

SimParameter* SimDrive::FindParameter(uint16_t upid) {
    auto it = parameters_.find(upid);
    return it == parameters_.end() ? nullptr : &it->second;
}

const SimParameter* SimDrive::FindParameter(uint16_t upid) const {
    auto it = parameters_.find(upid);
    return it == parameters_.end() ? nullptr : &it->second;
}

// Generation 4 has UPIDs of its own, and the others share one pair. nullopt tells the callers to
// make no parameter for the level.
std::optional<uint16_t> SimDrive::PasswordUpid(uint8_t generation, SimUserLevel level) {
    bool gen4 = generation == 4;
    switch (level) {
    case SimUserLevel::User: return gen4 ? uint16_t(0x7044) : uint16_t(0x0CC0);
    case SimUserLevel::Service: return gen4 ? uint16_t(0x7048) : uint16_t(0x0CC5);
    default: return std::nullopt;
    }
}

// The password is kept twice: cut to 16 bytes but unpadded in passwords_, and padded with zeros in
// the parameter. A level without a UPID is kept in passwords_ alone.
void SimDrive::SetPassword(SimUserLevel level, std::string_view password) {
    SimBytes pw(password.substr(0, kPasswordSize));
    passwords_[level] = pw;
    if (auto upid = PasswordUpid(Generation(), level))
        SetParameter(*upid, kPasswordSize, pw, true);
}

SimBytes SimDrive::Password(SimUserLevel level) const {
    auto it = passwords_.find(level);
    return it == passwords_.end() ? SimBytes() : it->second;
}

// The values come from passwords_ and not from the old parameters. Generations 2 and 3 share their
// UPIDs, so between these two the entries are just made anew.
void SimDrive::MovePasswords(uint8_t oldGeneration) {
    uint8_t newGeneration = Generation();
    if (oldGeneration == newGeneration) return;
    for (auto& [level, pw] : passwords_) {
        if (auto old = PasswordUpid(oldGeneration, level)) parameters_.erase(*old);
    }
    for (auto& [level, pw] : passwords_) {
        if (auto upid = PasswordUpid(newGeneration, level)) SetParameter(*upid, kPasswordSize, pw, true);
    }
}

// ---------------------------------------------------------------- info nodes

void SimDrive::AddInfoNode(uint32_t address, uint8_t type, std::string_view bytes,
                           std::optional<uint16_t> announcedSize) {
    if (bytes.size() > 0xFFFF)
        throw Exception("SimDrive.AddInfoNode: node too large");
    // Done first, so that bytes outside memory throw before the node enters the list.
    Poke(address, bytes);
    nodes_.push_back(SimInfoNode{address, type, announcedSize.value_or(uint16_t(bytes.size()))});
    // FindInfoNode takes the first match and relies on this order; nodes at the same address stay
    // in the order they were added.
    std::stable_sort(nodes_.begin(), nodes_.end(),
                     [](const SimInfoNode& a, const SimInfoNode& b) { return a.address < b.address; });
}

// The address is inclusive, so to step on to the next node a caller passes one above the address
// found. The pointer holds until the next AddInfoNode.
const SimInfoNode* SimDrive::FindInfoNode(uint32_t address, uint8_t type) const {
    for (const auto& n : nodes_)
        if (n.address >= address && n.type == type) return &n;
    return nullptr;
}

// ---------------------------------------------------------------- firmware

uint16_t SimDrive::StatusWord(int64_t nowMs) const {
    // A running drive with instances 0 and 2 present and 2 stopped gives 0xC029. While starting it
    // gives 0x8428, because bit 14 and the instances' run bits stay clear until the clock reaches
    // startingUntil_.
    uint16_t w = 0x8000;
    bool starting = nowMs < startingUntil_;
    if (running_ && !starting) w |= 0x4000;
    if (controllerError_) w |= 0x2000;
    if (starting) w |= 0x0400;
    for (int i = 0; i < 3; ++i) {
        if (instances_[size_t(i)].present) {
            w |= uint16_t(0x08 << i);
            if (running_ && !starting && !instances_[size_t(i)].stopped) w |= uint16_t(1 << i);
        }
    }
    return w;
}

// ---------------------------------------------------------------- events

void SimDrive::Record(std::string name, int64_t timeMs, uint32_t arg) {
    events_.push_back(SimEvent{std::move(name), timeMs, arg});
}

// Names must match exactly, case included; an unknown name gives 0.
size_t SimDrive::EventCount(std::string_view name) const {
    return size_t(std::count_if(events_.begin(), events_.end(),
                                [&](const SimEvent& e) { return e.name == name; }));
}

} // namespace vo
