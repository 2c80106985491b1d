/*
 * Turns the texts typed into the oscilloscope settings fields into checked values, and works out
 * which sections, variables, conditions and events can be chosen. A field method of TOsciSetRules
 * parses the text, converts it to seconds where a unit applies, compares it with the limit for the
 * oscilloscope version and only then writes to the settings. The readers report bad input by
 * throwing; the field methods catch that and return a refused result with the text to show. All
 * times are held in seconds, and units matter just at the edges. The rules object keeps references
 * to the settings and units, so both must outlive it.
 */
#include "diagnostics/osSetRules.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parameters/UniMan.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Cp1252.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

namespace {

MyAnsiString Trimmed(const MyAnsiString& Text) {
    const auto b = Text.find_first_not_of(" \t");
    // A text of blanks and tabs alone must leave here, because the substr below would otherwise be
    // asked to start at npos.
    if (b == MyAnsiString::npos) return {};
    const auto e = Text.find_last_not_of(" \t");
    return Text.substr(b, e - b + 1);
}

// %0.8g of the C library.
MyAnsiString G8(double Value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.8g", Value);
    return buf;
}

// The braces fill Ok, Message and Text by position, so this depends on the order of the fields in
// TOsciFieldResult.
TOsciFieldResult Refused(const MyAnsiString& Message, const MyAnsiString& Text) { return {false, Message, Text}; }

constexpr std::int32_t OsciVersionIEEETrigger = 0x32; // IEEE triggers above this
constexpr std::int32_t OsciVersionLongDelay = 0x34; // 32-bit delays from this on

// Types not listed here count as unsigned when a level's integer range is worked out.
bool SignedType(std::int32_t Type) {
    return Type == osvt::SInt8 || Type == osvt::SInt16 || Type == osvt::SInt32 || Type == osvt::SInt48;
}

// Whether a trigger's level goes out as an integer of its variable's size.
bool LevelSentAsInteger(const TTriggerSettings& T, std::int32_t OsciVersion) {
    // The excluded types depend on the source. For source type 1, which TakeCommon sets for
    // user-defined variables, Bool16 is excluded at every version and IEEE floats at 33h and 34h.
    if (T.FVarSourceType == 1)
        return T.FVarType != osvt::Bool16 &&
            !(T.FVarType == osvt::FloatIEEE754 && (OsciVersion == 0x33 || OsciVersion == 0x34));
    // For the other sources Bool and IEEE floats are excluded whatever the version.
    return T.FVarType != osvt::Bool && T.FVarType != osvt::FloatIEEE754;
}

} // namespace

// Four bytes apply to versions 32h, 33h and 34h; all others, higher ones included, give 2. The
// sample period and delay limits below follow from this result.
int OsciPeriodFieldBytes(std::int32_t OsciVersion) noexcept { return OsciVersion >= 0x32 && OsciVersion <= 0x34 ? 4 : 2; }

// The shift leaves the high hex digit of a two-digit version: 34h gives 3 and so 4 bytes, 21h
// gives 2 and so 3 bytes.
int OsciAddressFieldBytes(std::int32_t OsciVersion) noexcept { return (OsciVersion >> 4) == 3 ? 4 : 3; }

double OsciMaxSamplePeriods(std::int32_t OsciVersion) noexcept {
    // The 2-byte period is counted as unsigned, up to 2^16 - 1, while the 4-byte one stops at the
    // signed maximum 2^31 - 1.
    return OsciPeriodFieldBytes(OsciVersion) == 4 ? 2147483647.0 : 65535.0;
}

double OsciMinDelayPeriods(std::int32_t OsciVersion) noexcept {
    // Returned as a double so that OsciMaxPretrigger can negate it; 2147483648 would not fit a
    // 32-bit integer.
    return OsciPeriodFieldBytes(OsciVersion) == 4 ? -2147483648.0 : -32768.0;
}

double OsciMaxDelayPeriods(std::int32_t OsciVersion) noexcept {
    return OsciPeriodFieldBytes(OsciVersion) == 4 ? 2147483647.0 : 32767.0;
}

// Counts down from 100 percent until the rounded number of pretrigger samples fits. With 65535
// samples and a 2-byte field, 51 percent is 33423 samples and too many, while 50 percent is
// 32767.5, rounds to 32768 and just fits. With a 4-byte field 100 percent fits at once.
std::int32_t OsciMaxPretrigger(std::int32_t NrOfSamples, std::int32_t OsciVersion) {
    const double n = std::max(NrOfSamples, 2);
    std::int32_t p = 100;
    while (p > 0 && std::nearbyint(p * n / 100.0) > -OsciMinDelayPeriods(OsciVersion)) --p;
    return p;
}

std::optional<TOsciLevelRange> OsciTriggerLevelRange(const TTriggerSettings& Trigger, std::int32_t OsciVersion) {
    const int size = Trigger.FVarSize;
    // A scale of 0 would map every integer to the offset, so it gives no range, and a size of 0 or
    // less has no integers to span.
    if (!LevelSentAsInteger(Trigger, OsciVersion) || size <= 0 || size >= 8 || Trigger.FVarScale == 0.0)
        return std::nullopt;
    // The number of values the size can hold. For size 2 it is 65536, giving -32768 to 32767 for a
    // signed type and 0 to 65535 for an unsigned one.
    const double span = std::ldexp(1.0, 8 * size);
    const double lo = SignedType(Trigger.FVarType) ? -span / 2 : 0.0;
    const double hi = SignedType(Trigger.FVarType) ? span / 2 - 1 : span - 1;
    const double a = Trigger.FVarOffset + Trigger.FVarScale * lo;
    const double b = Trigger.FVarOffset + Trigger.FVarScale * hi;
    // A negative scale turns the smallest integer into the highest level, hence the ordering by
    // min and max. A signed 2-byte variable with scale 0.1 and offset 0 gives -3276.8 to 3276.7.
    return TOsciLevelRange{std::min(a, b), std::max(a, b)};
}

double OsciTriggerLevelRaw(const TTriggerSettings& Trigger, double Level) {
    return Trigger.FVarScale != 0.0 ? std::nearbyint((Level - Trigger.FVarOffset) / Trigger.FVarScale) : 0.0;
}

MyAnsiString OsciTriggerLevelError(const TTriggerSettings& Trigger, double Level, std::int32_t OsciVersion) {
    const auto range = OsciTriggerLevelRange(Trigger, OsciVersion);
    // Without a range there is nothing to check against, so any level passes.
    if (!range) return {};
    const int size = Trigger.FVarSize;
    const double span = std::ldexp(1.0, 8 * size);
    const double lo = SignedType(Trigger.FVarType) ? -span / 2 : 0.0;
    const double hi = SignedType(Trigger.FVarType) ? span / 2 - 1 : span - 1;
    // The check is made on the rounded integer and not on the physical range in the message. With
    // scale 0.1, offset 0 and a signed 2-byte variable, 3276.74 rounds to 32767 and passes, though
    // the message would name 3276.7 as the limit; 3276.76 rounds to 32768 and is refused.
    const double raw = OsciTriggerLevelRaw(Trigger, Level);
    if (std::isfinite(raw) && raw >= lo && raw <= hi) return {};
    const MyAnsiString unit = Trigger.FVarUnit.Str();
    return "The trigger level must be between " + OsciNumberText(range->Low) + " and " + OsciNumberText(range->High) +
        (unit.empty() ? MyAnsiString() : " " + unit);
}

MyAnsiString OsciMaxNrOfSamplesText() {
    return "The maximal number of samples is " + std::to_string(OsciMaxNrOfSamples) + ".";
}

MyAnsiString OsciMaxSamplePeriodText(const MyAnsiString& Value, const MyAnsiString& Unit) {
    return "The maximal sample period is " + Value + " " + Unit;
}

MyAnsiString OsciPretriggerRangeText(std::int32_t MaxPercent) {
    return "Pretrigger value must be between 0 and " + std::to_string(MaxPercent) + " %";
}

MyAnsiString OsciMaxDelayText(const MyAnsiString& Value, const MyAnsiString& Unit) {
    return "Delay value to big! Maximal value: " + Value + " " + Unit;
}

MyAnsiString OsciNumberText(double Value) {
    if (!std::isfinite(Value)) return G8(Value);
    // Fixed notation writes out all digits: the largest double has 309 before the point, which
    // with sign, point, eight decimals and the terminator still fits.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.8f", Value);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zeros are stripped first and the point after them, so 100.00000000 becomes "100." and
    // then "100"; the point keeps the zeros of the whole number from being stripped.
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative value such as -1e-9 prints as -0.00000000 and would otherwise show as "-0".
    if (s == "-0") s = "0";
    return s;
}

double OsciReadNumber(const MyAnsiString& Text) {
    const MyAnsiString t = Trimmed(Text);
    // strtod also accepts words such as "inf" and "nan" and hexadecimal numbers; limiting the
    // characters beforehand keeps them out.
    const bool plain = !t.empty() && t.find_first_not_of("0123456789.eE+-") == MyAnsiString::npos;
    if (plain) {
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        // The whole text must have been consumed, which refuses "1-2" or "1e", and the result must
        // be finite, which refuses "1e999".
        if (end == t.c_str() + t.size() && std::isfinite(v)) return v;
    }
    throw Exception("'" + Text + "' is not a valid floating point value");
}

std::int32_t OsciReadInteger(const MyAnsiString& Text) {
    const MyAnsiString t = Trimmed(Text);
    if (!t.empty() && t.find_first_not_of("0123456789+-") == MyAnsiString::npos) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        // errno shows values beyond long long, which strtoll clamps instead of failing; the
        // comparisons then narrow the rest to 32 bits. errno has to be cleared before the call
        // because strtoll does not reset it.
        if (end == t.c_str() + t.size() && errno == 0 && v >= INT32_MIN && v <= INT32_MAX)
            return static_cast<std::int32_t>(v);
    }
    throw Exception("'" + Text + "' is not a valid integer value");
}

// --- TOsciTimeUnits ----------------------------------------------------------

std::vector<MyAnsiString> TOsciTimeUnits::Names() const {
    std::vector<MyAnsiString> r;
    // Without a time base seconds are the one choice, in line with the conversions below, which
    // then pass values through unchanged.
    if (!FTimeBase) return {"s"};
    for (int i = 0; i < FTimeBase->GetCount(); ++i)
        if (!FTimeBase->GetUnitAtIndex(i).Name().empty()) r.push_back(FTimeBase->GetUnitAtIndex(i).Name());
    return r;
}

// Inverse of FromSeconds for the same unit. Field methods convert on reading and convert back for
// the text they show, so both must treat an unknown unit alike.
double TOsciTimeUnits::ToSeconds(double Value, const MyAnsiString& Unit) const {
    const TDisplayUnit* u = FTimeBase ? FTimeBase->GetUnitWithName(Unit) : nullptr;
    return u ? u->SelfToBase(Value) : Value;
}

double TOsciTimeUnits::FromSeconds(double Seconds, const MyAnsiString& Unit) const {
    const TDisplayUnit* u = FTimeBase ? FTimeBase->GetUnitWithName(Unit) : nullptr;
    return u ? u->BaseToSelf(Seconds) : Seconds;
}

// --- TOsciSetRules -----------------------------------------------------------

double TOsciSetRules::SampleSpan() const {
    // This is also the shortest recording time, one increment per sample period. It is 0 for a
    // single sample, so callers test it before dividing.
    return static_cast<double>(FSettings.NrOfSamples() - 1) * FSettings.IncrTime();
}

MyAnsiString TOsciSetRules::RecTimeText(const MyAnsiString& Unit) const {
    return OsciNumberText(FUnits.FromSeconds(FSettings.RecordingTime(), Unit));
}

MyAnsiString TOsciSetRules::SamplePeriodText(const MyAnsiString& Unit) const {
    // N samples enclose N - 1 periods; a single sample has none and shows 0 instead of dividing by
    // zero.
    const int n = FSettings.NrOfSamples() - 1;
    return OsciNumberText(FUnits.FromSeconds(n > 0 ? FSettings.RecordingTime() / n : 0.0, Unit));
}

MyAnsiString TOsciSetRules::DelayText(const MyAnsiString& Unit) const {
    return OsciNumberText(FUnits.FromSeconds(FSettings.DelValue(), Unit));
}

TOsciFieldResult TOsciSetRules::RecordingTime(const MyAnsiString& Text, const MyAnsiString& Unit,
                                              std::int32_t OsciVersion) {
    const double span = SampleSpan();
    try {
        const double a = FUnits.ToSeconds(OsciReadNumber(Text), Unit);
        double rec = a;
        if (span > 0) {
            // A multiple begun by more than a tenth counts whole; a smaller
            // rest is kept as entered.
            double k = a / span;
            // With 101 samples and an increment of 0.001 s the span is 0.1 s: 0.25 s is 2.5 spans
            // and becomes 0.3 s, while 0.205 s is 2.05 spans and stays. An entry of 0.05 s is half
            // a span and is raised to 0.1 s.
            if (k - std::floor(k) > 0.1) k = std::floor(k) + 1;
            rec = k * span;
        }
        // After the rounding above, entries of at most a tenth of a span are still below it and
        // end here. The second test matters when the span is 0, where a zero or negative time
        // would pass the first.
        if (rec < span || !(rec > 0))
            throw ERecTimeTooLow("Recording time must be greater than " +
                                 G8(FUnits.FromSeconds(span, Unit)) + " " + Unit);
        const double maxPeriods = OsciMaxSamplePeriods(OsciVersion);
        // The recording time divided by the span is the sample period in increments. For a span of
        // 0.1 s and a 2-byte field the longest time is 6553.5 s. This refusal leaves the settings
        // as they were.
        if (span > 0 && std::nearbyint(rec / span) > maxPeriods)
            return Refused("The maximal recording time is " +
                               OsciNumberText(FUnits.FromSeconds(maxPeriods * span, Unit)) + " " + Unit,
                           RecTimeText(Unit));
        FSettings.SetRecordingTime(rec);
        return {true, {}, RecTimeText(Unit)};
    } catch (const ERecTimeTooLow& e) {
        // The minimum is stored before RecTimeText runs, so the field shows the value the settings
        // now hold. This handler must stand before the one for Exception, its base class, which
        // changes nothing.
        if (span > 0) FSettings.SetRecordingTime(span);
        return Refused(e.what(), RecTimeText(Unit));
    } catch (const Exception& e) {
        return Refused(e.what(), RecTimeText(Unit));
    }
}

TOsciFieldResult TOsciSetRules::SamplePeriod(const MyAnsiString& Text, const MyAnsiString& Unit,
                                             std::int32_t OsciVersion) {
    const double incr = FSettings.IncrTime();
    const int n = FSettings.NrOfSamples() - 1;
    try {
        const double a = FUnits.ToSeconds(OsciReadNumber(Text), Unit);
        if (a < incr) {
            // A period below one increment is refused, yet the settings move to the minimum, and
            // the returned text shows it. The check precedes the rounding, so 0.9 of an increment
            // is refused and not rounded up to one.
            FSettings.SetRecordingTime(n * incr);
            return Refused("The minimal sample period is " + OsciNumberText(FUnits.FromSeconds(incr, Unit)) + " " +
                               Unit,
                           SamplePeriodText(Unit));
        }
        const double maxPeriods = OsciMaxSamplePeriods(OsciVersion);
        if (incr > 0 && std::nearbyint(a / incr) > maxPeriods)
            return Refused(
                OsciMaxSamplePeriodText(OsciNumberText(FUnits.FromSeconds(maxPeriods * incr, Unit)), Unit),
                SamplePeriodText(Unit));
        // With an increment of 0.001 s an entry of 0.0027 s becomes 3 increments, 0.003 s. An
        // increment of 0 cannot be divided by, so the entry is then taken unrounded.
        const double period = incr > 0 ? std::nearbyint(a / incr) * incr : a;
        // The period itself is not stored; it is held as the recording time over N - 1 periods,
        // and SamplePeriodText derives it again from there.
        FSettings.SetRecordingTime(n * period);
        return {true, {}, SamplePeriodText(Unit)};
    } catch (const Exception& e) {
        return Refused(e.what(), SamplePeriodText(Unit));
    }
}

TOsciFieldResult TOsciSetRules::NrOfSamples(const MyAnsiString& Text) {
    const std::int32_t old = FSettings.NrOfSamples();
    // Scales the recording time so that the sample period stays: going from 101 to 201 samples
    // turns 0.2 s into 0.2 / 100 * 200 = 0.4 s. With an old number of 1 or less there is no period
    // to keep, and the recording time is left alone.
    auto apply = [&](std::int32_t n) {
        if (old > 1) FSettings.SetRecordingTime(FSettings.RecordingTime() / (old - 1) * (n - 1));
        FSettings.SetNrOfSamples(n);
    };
    try {
        const std::int32_t n = OsciReadInteger(Text);
        // An unchanged number returns early, so leaving the field does not send the recording time
        // through the division and multiplication again.
        if (n == old) return {true, {}, std::to_string(n)};
        if (n < 2) {
            // Too few samples are refused but 2 is still applied, whereas too many leave the old
            // number in place.
            apply(2);
            return Refused("The minimal number of samples is 2.", "2");
        }
        if (n > OsciMaxNrOfSamples) return Refused(OsciMaxNrOfSamplesText(), std::to_string(old));
        apply(n);
        return {true, {}, std::to_string(n)};
    } catch (const Exception& e) {
        return Refused(e.what(), std::to_string(old));
    }
}

TOsciFieldResult TOsciSetRules::Pretrigger(const MyAnsiString& Text, std::int32_t OsciVersion) {
    // Taken before any change, as both refusals show the unchanged value.
    const MyAnsiString current = std::to_string(FSettings.PretValue());
    try {
        const std::int32_t v = OsciReadInteger(Text);
        // The upper limit depends on the number of samples now in the settings, so the same
        // percentage can be accepted for a short recording and refused for a long one.
        const std::int32_t max = OsciMaxPretrigger(FSettings.NrOfSamples(), OsciVersion);
        if (v < 0 || v > max) return Refused(OsciPretriggerRangeText(max), current);
        FSettings.SetPretValue(v);
        return {true, {}, std::to_string(v)};
    } catch (const Exception& e) {
        return Refused(e.what(), current);
    }
}

TOsciFieldResult TOsciSetRules::Delay(const MyAnsiString& Text, const MyAnsiString& Unit, std::int32_t OsciVersion) {
    const double incr = FSettings.IncrTime();
    try {
        const double a = FUnits.ToSeconds(OsciReadNumber(Text), Unit);
        if (a < 0) return Refused("Delay must be positiv!", DelayText(Unit));
        const double limit = OsciVersion >= OsciVersionLongDelay ? 2147483647.0 : 32767.0;
        // The delay is counted in increments, not sample periods. With an increment of 0.001 s and
        // the limit of 32767 the longest delay is 32.767 s. An increment of 0 makes the delay 0.
        const double n = incr > 0 ? std::nearbyint(a / incr) : 0.0;
        if (n > limit)
            return Refused(OsciMaxDelayText(OsciNumberText(FUnits.FromSeconds(limit * incr, Unit)), Unit), DelayText(Unit));
        FSettings.SetDelValue(n * incr);
        return {true, {}, DelayText(Unit)};
    } catch (const Exception& e) {
        return Refused(e.what(), DelayText(Unit));
    }
}

TOsciFieldResult TOsciSetRules::Level(TTriggerSettings& Trigger, const MyAnsiString& Text, std::int32_t OsciVersion) {
    try {
        const double level = OsciReadNumber(Text);
        if (const MyAnsiString e = OsciTriggerLevelError(Trigger, level, OsciVersion); !e.empty())
            return Refused(e, OsciNumberText(Trigger.FVarValue));
        // The level is kept as entered, not rounded to the integer it was checked as.
        Trigger.FVarValue = level;
        return {true, {}, OsciNumberText(Trigger.FVarValue)};
    } catch (const Exception& e) {
        return Refused(e.what(), OsciNumberText(Trigger.FVarValue));
    }
}

TOsciFieldResult OsciAxisValue(double& Value, const MyAnsiString& Text, const TOsciTimeUnits& Units,
                               const MyAnsiString& Unit) {
    // Reads Value through the reference each time it is called, so it gives the new value after
    // the assignment and the old one in the handler.
    auto shown = [&] { return OsciNumberText(Unit.empty() ? Value : Units.FromSeconds(Value, Unit)); };
    try {
        const double v = OsciReadNumber(Text);
        // Reached only once the text has been read, since OsciReadNumber throws before Value is
        // touched.
        Value = Unit.empty() ? v : Units.ToSeconds(v, Unit);
        return {true, {}, shown()};
    } catch (const Exception& e) {
        return Refused(e.what(), shown());
    }
}

// --- offered choices ---------------------------------------------------------

std::int32_t OsciVarTypeCode(const MyAnsiString& TypeName) {
    static const struct {
        const char* Name;
        std::int32_t Code;
    } Codes[] = {{"SINT16", osvt::SInt16}, {"UINT16", osvt::UInt16}, {"SINT32", osvt::SInt32}, {"UINT32", osvt::UInt32}, {"SINT48", osvt::SInt48}, {"UINT48", osvt::UInt48}, {"BOOL16", osvt::Bool16}, {"STRING", osvt::String}, {"VELFLOAT", osvt::VelFloat}, {"BOOL", osvt::Bool}, {"SINT8", osvt::SInt8}, {"UINT8", osvt::UInt8}, {"ENUMDIR16", osvt::EnumDir16}, {"ENUMCHILD16", osvt::EnumChild16}, {"ENUMDIR8", osvt::EnumDir8}, {"ENUMCHILD8", osvt::EnumChild8}, {"FLOATIEEE754", osvt::FloatIEEE754}};
    // The comparison below is exact, so names in the table must be in upper case for any spelling
    // of the case to match.
    const MyAnsiString upper = Cp1252UpperCase(TypeName);
    for (const auto& c : Codes)
        if (upper == c.Name) return c.Code;
    return osvt::Unknown;
}

// The 48-bit, string and enumeration types have codes in the table above but are not offered.
bool OsciChannelTypeOffered(std::int32_t Type) noexcept {
    switch (Type) {
    case osvt::SInt16:
    case osvt::UInt16:
    case osvt::SInt32:
    case osvt::UInt32:
    case osvt::Bool16:
    case osvt::VelFloat:
    case osvt::Bool:
    case osvt::SInt8:
    case osvt::UInt8:
    case osvt::FloatIEEE754: return true;
    default: return false;
    }
}

bool OsciTriggerTypeOffered(std::int32_t Type, std::int32_t OsciVersion) noexcept {
    // VELFLOAT and IEEE floats must be decided before falling back to the channel list, which
    // accepts both at any version.
    if (Type == osvt::VelFloat) return false;
    if (Type == osvt::FloatIEEE754) return OsciVersion > OsciVersionIEEETrigger;
    return OsciChannelTypeOffered(Type);
}

std::vector<TVarItem*> OsciOfferedVariables(const TVariableService& Vars, const TDirItem& Dir, bool Trigger,
                                            std::int32_t OsciVersion) {
    std::vector<TVarItem*> r;
    const std::uint8_t read = Vars.GetPermissionRead();
    for (int i = 0; i < Dir.GetCount(); ++i) {
        TVarItem& v = Dir.GetVarItem(i);
        // One permission bit shared with the reader's mask is enough. The result holds pointers to
        // the section's items, not copies.
        if (v.CheckFlag(vfDeleted) || (v.Permission() & read) == 0) continue;
        const std::int32_t type = OsciVarTypeCode(v.VarType());
        if (Trigger ? OsciTriggerTypeOffered(type, OsciVersion) : OsciChannelTypeOffered(type)) r.push_back(&v);
    }
    return r;
}

std::vector<TDirItem*> OsciOfferedSections(const TVariableService& Vars, bool Trigger, std::int32_t OsciVersion) {
    std::vector<TDirItem*> r;
    const std::uint8_t read = Vars.GetPermissionRead();
    for (int i = 0; i < Vars.DirCount(); ++i) {
        TDirItem& d = Vars.GetDirItem(i);
        if ((d.Permission() & read) == 0) continue;
        // A section is judged by the same filter that later fills its variable list, so a section
        // offered here has something to choose for the same arguments.
        if (!OsciOfferedVariables(Vars, d, Trigger, OsciVersion).empty()) r.push_back(&d);
    }
    return r;
}

std::vector<MyAnsiString> OsciTriggerConditions(int TrigChanCount) {
    if (TrigChanCount <= 0) return {"None"};
    if (TrigChanCount == 1) return {"None", "A"};
    // Two or more trigger channels give the same choices, as conditions combine A and B at most.
    return {"None", "A", "B", "A and B", "A or B"};
}

// Must stay in step with OsciTriggerTypeOffered: each type offered there gets Value or Bit here,
// and the version test for IEEE floats is the same.
TOsciEventKind OsciEventKind(std::int32_t Type, std::int32_t OsciVersion) noexcept {
    switch (Type) {
    case osvt::SInt16:
    case osvt::UInt16:
    case osvt::SInt32:
    case osvt::UInt32:
    case osvt::SInt8:
    case osvt::UInt8: return TOsciEventKind::Value;
    case osvt::FloatIEEE754: return OsciVersion > OsciVersionIEEETrigger ? TOsciEventKind::Value : TOsciEventKind::None;
    case osvt::Bool16:
    case osvt::Bool: return TOsciEventKind::Bit;
    default: return TOsciEventKind::None;
    }
}

std::vector<TTrigEvent> OsciEvents(TOsciEventKind Kind) {
    switch (Kind) {
    case TOsciEventKind::Value: return {std::begin(TrigIntEvent), std::end(TrigIntEvent)};
    case TOsciEventKind::Bit: return {std::begin(TrigBitEvent), std::end(TrigBitEvent)};
    default: return {};
    }
}

namespace {

// In place when the entry holds an integer, keeping the entries' order.
void PutColor(TSLDictionary& D, std::int32_t Color) {
    if (auto* v = dynamic_cast<TSLLongint*>(D.FindObjWithName("Color"))) return v->SetLongintValue(Color);
    // An entry of another type cannot take the integer, so it is removed before a new one is set
    // under the name. Without any entry the new one is simply added.
    if (D.GetNameExists("Color")) D.DelObjWithName("Color");
    D.SetObjWithName("Color", MakeRef<TSLLongint>(Color).Get());
}

} // namespace

void OsciSaveColorSet(TSLDictionary& Defaults, const TDisplaySettings& Display) {
    auto* disp = dynamic_cast<TSLDictionary*>(Defaults.FindObjWithName("DisplaySettings"));
    if (!disp) return;
    // The X axis is written only when it already has a colour entry; the Y axes below get one
    // added if it is missing.
    if (auto* x = dynamic_cast<TSLDictionary*>(disp->FindObjWithName("AxisXInfo")); x && x->GetNameExists("Color"))
        PutColor(*x, Display.FAxisXDisInfo.FColor);
    // Element i belongs to Y axis i. The loop ends at the shorter of the two lists, and an element
    // that is not a dictionary is skipped without shifting the colours after it.
    if (auto* arr = dynamic_cast<TSLArray*>(disp->FindObjWithName("DisplayInfoArr")))
        for (int i = 0; i < arr->GetCount() && i < Display.YAxisCount(); ++i)
            if (auto* y = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i)))
                PutColor(*y, Display.GetAxisDisInfoAt(i).FColor);
}

MyAnsiString OsciLevelCaption(const MyAnsiString& Unit) { return Unit.empty() ? "Value " : "Value [" + Unit + "]"; }

namespace {

// A template, so that channel and trigger settings are filled by the same code through their
// equally named fields; what differs, the address, is left to the callers.
template <class TSettings>
void TakeCommon(TSettings& S, const TDirItem& Dir, const TVarItem& V) {
    S.FDirName = Dir.Name();
    S.FDirCaption = Dir.Caption();
    S.FVarName = V.GetVarName();
    // This value selects the rule in LevelSentAsInteger and decides whether a channel gets an
    // address.
    S.FVarSourceType = V.SourceType() == vstUserDefined ? 1 : 0;
    S.FVarCaption = V.Caption();
    S.FVarUPID = V.DeviceUPID();
    S.FVarScale = V.GetScale();
    S.FVarOffset = V.GetOffset();
    S.FVarUnit = TUnitStr(V.GetUnitStr());
    S.FVarType = OsciVarTypeCode(V.VarType());
    S.FBitValue = V.BitAddr();
    // Only the low byte of the size is kept, so 260 would become 4.
    S.FVarSize = V.GetDataSize() & 0xFF;
}

} // namespace

void OsciTakeVariable(TChannelSettings& Chan, const TDirItem& Dir, const TVarItem& Var) {
    TakeCommon(Chan, Dir, Var);
    // Depends on TakeCommon having set the source type just before. Other sources get 0, which
    // also clears the address of a variable chosen earlier.
    Chan.FVarRamAddr = Chan.FVarSourceType == 1 ? Var.Address() : 0;
}

void OsciTakeVariable(TTriggerSettings& Trig, const TDirItem& Dir, const TVarItem& Var) {
    TakeCommon(Trig, Dir, Var);
    // A trigger takes the address whatever the source. Its level in FVarValue is not touched here.
    Trig.FVarAddress = Var.Address();
}

} // namespace vo
