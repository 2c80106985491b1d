/*
 * Turns the values of an oscilloscope set-up into the byte strings sent for it, and finds the
 * first value that does not fit its field. The telegram builders put a command byte and an index
 * in front and append fields made by OsciLE. That function cuts a number to its low bytes without
 * complaint, so OsciSetupFieldError has to pass the set-up first. Builder and check share
 * OsciTriggerArmed, so they agree on which triggers count.
 */
#include "diagnostics/osSetTgm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "diagnostics/osSetRules.h"

namespace vo {

MyAnsiString OsciBytes(std::initializer_list<int> List) {
    MyAnsiString s;
    for (int b : List) s.push_back(static_cast<char>(b & 0xFF));
    return s;
}

MyAnsiString OsciLE(std::uint64_t Value, int Count) {
    MyAnsiString s;
    // OsciLE(1234h, 2) gives 34h, 12h. The test on i keeps the shift below 64, from where on it is
    // undefined.
    for (int i = 0; i < Count; ++i) s.push_back(static_cast<char>(i < 8 ? (Value >> (8 * i)) & 0xFF : 0));
    return s;
}

namespace {

// The level as the integer it goes out as; one outside the 64-bit range
// (refused before sending) as 0.
std::int64_t LevelInt(double Raw) {
    // The range is tested before the cast, because converting a double outside it is undefined.
    // The cast cuts towards zero: -2.7 becomes -2.
    return std::isfinite(Raw) && std::fabs(Raw) < 9.2e18 ? static_cast<std::int64_t>(Raw) : 0;
}

MyAnsiString HexText(std::uint64_t Value, int Digits) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llXh", Digits, static_cast<unsigned long long>(Value));
    return buf;
}

MyAnsiString TriggerName(int Index) { return Index == 0 ? "Trigger A" : Index == 1 ? "Trigger B"
                                                                                   : "Trigger " + std::to_string(Index + 1); }

// "<Who>: the UPID ... of <Var> does not fit its telegram field (at most
// FFFFh)", or empty. -1 is the drive's FFFFh, "no UPID".
MyAnsiString UPIDError(const MyAnsiString& Who, const MyAnsiString& Var, std::int32_t UPID) {
    if (UPID >= -1 && UPID <= 0xFFFF) return {};
    return Who + ": the UPID " + std::to_string(UPID) + " of " + Var +
        " does not fit its telegram field (at most FFFFh)";
}

MyAnsiString AddressError(const MyAnsiString& Who, const MyAnsiString& Var, std::uint32_t Address,
                          std::int32_t OsciVersion) {
    const int bytes = OsciAddressFieldBytes(OsciVersion);
    // A field of four bytes holds any 32-bit address, and leaving here first keeps the shift below
    // 32. Two bytes give the limit 10000h - 1 = FFFFh.
    if (bytes >= 4 || Address <= (1u << (8 * bytes)) - 1) return {};
    return Who + ": the RAM address " + HexText(Address, 2 * bytes) + " of " + Var +
        " does not fit its telegram field (at most " + HexText((1u << (8 * bytes)) - 1, 2 * bytes) + ")";
}

} // namespace

bool OsciTriggerArmed(const TGeneralSettings& Settings, int Index) {
    const std::int32_t c = Settings.TrigCond();
    // The combined conditions do not look at the index; tcTrigA admits index 0 alone and tcTrigB
    // index 1.
    const bool used = c == tcTrigAAndB || c == tcTrigAOrB || (c == tcTrigA && Index == 0) || (c == tcTrigB && Index == 1);
    const TTriggerSettings& t = Settings.GetTriggerSettings(Index);
    return used && t.FTriggerOn && !t.FVarName.empty();
}

MyAnsiString OsciTriggerTelegram(const TGeneralSettings& Settings, int Index, std::int32_t OsciVersion) {
    if (!OsciTriggerArmed(Settings, Index)) return OsciBytes({0x81, Index, 0, 0, 0});
    const TTriggerSettings& t = Settings.GetTriggerSettings(Index);
    const int ev = (t.FTrigEvent + 0x80) & 0xFF;
    const int size = t.FVarSize;
    // Undoes offset and scale: value 25, offset 5 and scale 0.5 give 40. A scale of 0 gives 0
    // instead of a division by zero.
    const double y = t.FVarScale != 0.0 ? (t.FVarValue - t.FVarOffset) / t.FVarScale : 0.0;
    // A negative level keeps its two's complement bytes through the unsigned cast: -2 in two bytes
    // is FEh, FFh.
    const MyAnsiString L = OsciLE(static_cast<std::uint64_t>(LevelInt(OsciTriggerLevelRaw(t, t.FVarValue))), size);
    // The float's bit pattern is cut into bytes, not its number: 1.0 is 3F800000h and goes out in
    // four bytes as 00h, 00h, 80h, 3Fh.
    const MyAnsiString F = OsciLE(std::bit_cast<std::uint32_t>(static_cast<float>(y)), size);
    const MyAnsiString A = OsciLE(t.FVarAddress, OsciAddressFieldBytes(OsciVersion));
    const MyAnsiString U = OsciLE(static_cast<std::uint32_t>(t.FVarUPID), 2);
    // One bit at the position of the size: 2 bytes give 04h, 4 bytes 10h. The clamp keeps the
    // shift count valid.
    const int sizeCode = (1 << std::clamp(size, 0, 8)) & 0xFF;
    if (t.FVarSourceType == 1) {
        if (t.FVarType == osvt::Bool16) return OsciBytes({0x80, Index, ev, 0x01}) + A + OsciBytes({t.FBitValue});
        // A float takes the next higher bit: 4 bytes give 20h, where an integer has 10h. In other
        // versions it falls through to the integer form below.
        if (t.FVarType == osvt::FloatIEEE754 && (OsciVersion == 0x33 || OsciVersion == 0x34))
            return OsciBytes({0x80, Index, ev, (1 << std::clamp(size + 1, 0, 8)) & 0xFF}) + A + F;
        return OsciBytes({0x80, Index, ev, sizeCode}) + A + L;
    }
    if (t.FVarType == osvt::Bool) return OsciBytes({0x81, Index, ev}) + U;
    if (t.FVarType == osvt::FloatIEEE754) return OsciBytes({0x81, Index, ev}) + U + F;
    return OsciBytes({0x81, Index, ev}) + U + L;
}

MyAnsiString OsciChannelAddrTelegram(const TChannelSettings& Channel, int Index, std::int32_t OsciVersion) {
    // Source type 0 is a UPID here and any other an address, whereas the trigger telegram tests
    // for 1. OsciSetupFieldError makes the same two distinctions and has to change with them.
    if (Channel.FVarSourceType == 0) return OsciBytes({0x42, Index}) + OsciLE(static_cast<std::uint32_t>(Channel.FVarUPID), 2);
    return OsciBytes({0x41, Index}) + OsciLE(Channel.FVarRamAddr, OsciAddressFieldBytes(OsciVersion)) + OsciBytes({0x00});
}

MyAnsiString OsciSetupFieldError(const TGeneralSettings& Settings, std::int32_t OsciVersion, int Triggers,
                                 int Channels) {
    const TGeneralSettings& s = Settings;
    if (s.NrOfSamples() > OsciMaxNrOfSamples || s.NrOfSamples() < 0) return OsciMaxNrOfSamplesText();
    const double maxPeriods = OsciMaxSamplePeriods(OsciVersion);
    // The negated comparison refuses a NaN as well.
    if (!(s.GetSamplePeriodsUnbounded() <= maxPeriods))
        return OsciMaxSamplePeriodText(OsciNumberText(maxPeriods * s.IncrTime()), "s");
    const double delay = s.GetDelayPeriodsUnbounded();
    if (delay < OsciMinDelayPeriods(OsciVersion))
        return OsciPretriggerRangeText(OsciMaxPretrigger(s.NrOfSamples(), OsciVersion));
    if (delay > OsciMaxDelayPeriods(OsciVersion)) {
        // The delay's samples less those of a pretrigger give the field's value.
        const double before =
            s.Pretrigger() ? std::nearbyint(s.PretValue() * std::max(s.NrOfSamples(), 2) / 100.0) : 0.0;
        // The pretrigger's samples are added back to the field's limit: 1000 samples with 20 %
        // give before = 200.
        return OsciMaxDelayText(OsciNumberText((OsciMaxDelayPeriods(OsciVersion) + before) * s.GetSampleTime()), "s");
    }
    if (s.TrigCond() != tcNone)
        for (int i = 0; i < std::min(Triggers, s.GetTrigSetCount()); ++i) {
            // An unarmed trigger goes out with zeros, so its stored address, UPID and level do not
            // matter.
            if (!OsciTriggerArmed(s, i)) continue;
            const TTriggerSettings& t = s.GetTriggerSettings(i);
            const MyAnsiString var = OsciVarTitle(t);
            MyAnsiString e = t.FVarSourceType == 1 ? AddressError(TriggerName(i), var, t.FVarAddress, OsciVersion)
                                                   : UPIDError(TriggerName(i), var, t.FVarUPID);
            if (!e.empty()) return e;
            if (e = OsciTriggerLevelError(t, t.FVarValue, OsciVersion); !e.empty()) return TriggerName(i) + ": " + e;
        }
    for (int c = 0; c < std::min(Channels, s.GetChanSetCount()); ++c) {
        const TChannelSettings& ch = s.GetChannelSettings(c);
        if (!ch.FChannelOn || ch.FVarName.empty()) continue;
        const MyAnsiString who = "Channel " + std::to_string(c + 1);
        const MyAnsiString var = !ch.FVarCaption.empty() ? ch.FVarCaption : ch.FVarName;
        const MyAnsiString e = ch.FVarSourceType == 0 ? UPIDError(who, var, ch.FVarUPID)
                                                      : AddressError(who, var, ch.FVarRamAddr, OsciVersion);
        if (!e.empty()) return e;
    }
    return {};
}

} // namespace vo
