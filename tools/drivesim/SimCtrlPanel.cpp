/*
 * Works out what a simulated drive changes by itself after a parameter write.
 * SimControlPanelAfterWrite expects the new value to be in the parameter's ram already and picks
 * one of three paths: control word and drive state, motion command, or the combined word in 6068.
 * The state lives in the drive's parameters, none of it here. A motion command can write a
 * parameter and so enter the same function again.
 */
#include "tools/drivesim/SimCtrlPanel.h"

namespace vo {

namespace {

// Reads little-endian. A parameter that is missing, empty or longer than 8 bytes gives 0, the same
// as a stored zero.
int64_t Get(SimDrive& D, uint16_t Upid, bool Signed = false) {
    const SimParameter* p = D.FindParameter(Upid);
    if (!p || p->ram.empty() || p->ram.size() > 8) return 0;
    uint64_t v = 0;
    for (size_t i = p->ram.size(); i-- > 0;) v = (v << 8) | uint8_t(p->ram[i]);
    // Extends the sign: the two bytes FE FF give 0xFFFE, which becomes -2.
    if (Signed && p->ram.size() < 8 && (v >> (8 * p->ram.size() - 1)) & 1) v |= ~0ULL << (8 * p->ram.size());
    return int64_t(v);
}

// Keeps the parameter's size: high bytes that do not fit are cut off, and a missing parameter is
// ignored.
void Set(SimDrive& D, uint16_t Upid, int64_t Value) {
    SimParameter* p = D.FindParameter(Upid);
    if (!p) return;
    uint64_t v = uint64_t(Value);
    for (size_t i = 0; i < p->ram.size(); ++i, v >>= 8) p->ram[i] = char(v & 0xFF);
}

// Control word bits.
constexpr int64_t kSwitchOn = 1 << 0, kVoltageEnable = 1 << 1, kEnableOperation = 1 << 4, kErrorAck = 1 << 7,
                  kJogPlus = 1 << 8, kJogMinus = 1 << 9, kHome = 1 << 11;
// Status word bits.
constexpr int64_t kStOperationEnabled = 1 << 0, kStSwitchOnActive = 1 << 1, kStEnableOperation = 1 << 2,
                  kStError = 1 << 3, kStVoltageEnable = 1 << 4, kStSwitchOnLocked = 1 << 6,
                  kStInTarget = 1 << 10, kStHomed = 1 << 11, kStMotionActive = 1 << 13;
// Main states (high byte of 6006).
constexpr int64_t kSwitchOnDisabled = 1, kReadyToSwitchOn = 2, kError = 4, kReadyToOperate = 6,
                  kOperationEnabled = 8, kJoggingPlus = 16, kJoggingMinus = 17;

bool OperationEnabled(SimDrive& D) {
    // A drive without 6006 has no state to check and counts as enabled.
    if (!D.FindParameter(6006)) return true;
    const int64_t main = (Get(D, 6006) >> 8) & 0xFF;
    return main == kOperationEnabled;
}

// The drive state after the control word changed (Previous: the word before).
void FollowControlWord(SimDrive& D, int64_t Previous) {
    const int64_t c = Get(D, 6000);
    int64_t status = Get(D, 6005);
    const int64_t mainBefore = (Get(D, 6006) >> 8) & 0xFF;
    // Only the rising edge acknowledges, so a bit held at 1 does not clear a later error.
    if ((c & kErrorAck) && !(Previous & kErrorAck)) status &= ~kStError;
    const bool error = mainBefore == kError && (status & kStError);
    int64_t main;
    // The order sets the priority: an error first, then the lowest enabling step that is missing,
    // then jogging, with plus before minus. Control word 0x13 gives state 8, 0x03 gives 6 and
    // 0x113 gives 16.
    if (error)
        main = kError;
    else if (!(c & kVoltageEnable))
        main = kSwitchOnDisabled;
    else if (!(c & kSwitchOn))
        main = kReadyToSwitchOn;
    else if (!(c & kEnableOperation))
        main = kReadyToOperate;
    else if (c & kJogPlus)
        main = kJoggingPlus;
    else if (c & kJogMinus)
        main = kJoggingMinus;
    else
        main = kOperationEnabled;
    const bool enabled = main == kOperationEnabled || main == kJoggingPlus || main == kJoggingMinus;
    // Homing needs a rising edge in an enabled state and finishes at once, with 6007 and 6008 at
    // zero.
    if (enabled && (c & kHome) && !(Previous & kHome)) {
        Set(D, 6007, 0);
        Set(D, 6008, 0);
        status |= kStHomed;
    }
    const auto bit = [&status](int64_t Bit, bool On) { status = On ? (status | Bit) : (status & ~Bit); };
    bit(kStOperationEnabled, enabled);
    bit(kStSwitchOnActive, (c & kSwitchOn) && (c & kVoltageEnable) && !error);
    bit(kStEnableOperation, (c & kEnableOperation) != 0);
    bit(kStVoltageEnable, (c & kVoltageEnable) != 0);
    bit(kStSwitchOnLocked, main == kSwitchOnDisabled);
    const bool jogging = main == kJoggingPlus || main == kJoggingMinus;
    // These two bits change here only while jogging or on leaving it, so motion started by a
    // command outlasts other control word changes while enabled.
    if (jogging || (mainBefore == kJoggingPlus || mainBefore == kJoggingMinus)) {
        bit(kStMotionActive, jogging);
        bit(kStInTarget, !jogging);
    }
    if (!enabled) {
        bit(kStMotionActive, false);
        bit(kStInTarget, true);
    }
    Set(D, 6005, status);
    // The low byte survives only within the same main state: 0x0805 stays as it is in state 8 and
    // becomes 0x0600 on a change to 6.
    Set(D, 6006, (main << 8) | (main == mainBefore ? Get(D, 6006) & 0xFF : 0));
}

// Both values take the target in one step, so the move is over when this returns.
void MoveTo(SimDrive& D, int64_t Target) {
    Set(D, 6008, Target);
    Set(D, 6007, Target);
    int64_t status = Get(D, 6005);
    status |= kStInTarget;
    Set(D, 6005, status);
}

// Parameters are little-endian, and bytes past the end of Pars read as 0. Master and Sub pairs not
// listed are ignored.
void RunMotionCommand(SimDrive& D, int64_t Master, int64_t Sub, const SimBytes& Pars) {
    const auto bytes = [&](size_t Offset, size_t Count, bool Signed) {
        uint64_t v = 0;
        for (size_t b = Count; b-- > 0;) v = (v << 8) | (Offset + b < Pars.size() ? uint8_t(Pars[Offset + b]) : 0);
        if (Signed && Count < 8 && (v >> (8 * Count - 1)) & 1) v |= ~0ULL << (8 * Count);
        return int64_t(v);
    };
    const bool enabled = OperationEnabled(D);
    if (Master == 0x01 && Sub == 1) {
        // Relative to 6008, not 6007: with 6008 at 100, a distance of -30 leads to 70.
        if (enabled) MoveTo(D, Get(D, 6008, true) + bytes(0, 4, true));
    } else if (Master == 0x01 && Sub == 0) {
        if (enabled) MoveTo(D, bytes(0, 4, true));
    } else if (Master == 0x0A && Sub == 1) {
        if (enabled) MoveTo(D, bytes(0, 2, true));
    } else if (Master == 0x02 && Sub == 0) {
        const auto upid = uint16_t(bytes(0, 2, false));
        // 6048 is left out because writing it could start another command from inside this one.
        if (upid != 6048 && D.FindParameter(upid)) {
            Set(D, upid, bytes(2, 4, true));
            SimControlPanelAfterWrite(D, upid);
        }
    } else if (Master == 0x02 && Sub == 1) {
        // Replaces the parameter word that was copied to 6051 before the command ran.
        Set(D, 6051, Get(D, uint16_t(bytes(0, 2, false))));
    } else if (Master == 0x04 && Sub == 0) {
        Set(D, 6008, Get(D, 6007, true));
        Set(D, 6005, (Get(D, 6005) & ~kStMotionActive) | kStInTarget);
    } else if (Master == 0x12 && Sub == 3) {
        if (enabled) Set(D, 6005, (Get(D, 6005) | kStMotionActive) & ~kStInTarget);
    }
}

} // namespace

void SimControlPanelAfterWrite(SimDrive& Drive, uint16_t Upid) {
    if (!Drive.FindParameter(6000) || !Drive.FindParameter(6049)) return;
    if (Upid == 6001 || Upid == 6002 || Upid == 6004) {
        // Read before 6000 is rebuilt, since FollowControlWord finds rising edges by comparing the
        // two.
        const int64_t before = Get(Drive, 6000);
        const int64_t mask = Get(Drive, 6001);
        // Mask bits set to 1 take 6004, the others 6002: mask 0xF0 with 0x10 and 0x03 gives 0x13.
        Set(Drive, 6000, (Get(Drive, 6004) & mask) | (Get(Drive, 6002) & ~mask));
        if (Drive.FindParameter(6005) && Drive.FindParameter(6006)) FollowControlWord(Drive, before);
    } else if (Upid == 6048) {
        const SimParameter* h = Drive.FindParameter(6048);
        const bool wide = h->ram.size() >= 4;
        const int64_t t = wide ? 0xFF : 0xF;
        const int64_t header = Get(Drive, 6048);
        // The low bits act as a command count. If they match 6049 nothing runs, so repeating a
        // command needs a new count.
        if ((header & t) == (Get(Drive, 6049) & t)) return;
        Set(Drive, 6049, header);
        const SimParameter* data = Drive.FindParameter(6100);
        // A copy, so a command that writes 6100 does not change its own parameters.
        const SimBytes bytes = data ? data->ram : SimBytes();
        const auto word = [&](size_t k) {
            uint32_t w = 0;
            for (size_t b = 4; b-- > 0;) w = (w << 8) | (4 * k + b < bytes.size() ? uint8_t(bytes[4 * k + b]) : 0);
            return w;
        };
        for (uint16_t k = 0; k < 8; ++k) Set(Drive, uint16_t(6050 + k), word(k));
        // Wide 0x01010005 and narrow 0x0115 both mean master 1, sub 1, count 5.
        const int64_t ids = wide ? (header >> 16) & 0xFFFF : (header >> 4) & 0xFFF;
        const int64_t master = wide ? (ids >> 8) & 0xFF : (ids >> 4) & 0xFF;
        const int64_t sub = wide ? ids & 0xFF : ids & 0xF;
        RunMotionCommand(Drive, master, sub, bytes);
    } else if (Upid >= 6061 && Upid <= 6066) {
        // Each half takes the bits of its third parameter where its mask is 1 and those of its
        // first elsewhere.
        const int64_t in = (Get(Drive, 6061) & ~Get(Drive, 6062)) | (Get(Drive, 6063) & Get(Drive, 6062));
        const int64_t out = (Get(Drive, 6064) & ~Get(Drive, 6065)) | (Get(Drive, 6066) & Get(Drive, 6065));
        Set(Drive, 6068, in | out);
    }
}

} // namespace vo
