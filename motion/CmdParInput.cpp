/*
 * Converts between the text of a command parameter and its raw integer value. ReadCmdParInput
 * picks hexadecimal, decimal or scaled reading from the format, and both paths end in
 * CheckIntRange, so a value is returned only if it fits the parameter's type. Values travel as
 * 64-bit integers, which hold the limits of the signed and unsigned 32-bit types alike.
 * CmdParValueText goes the other way, and the range messages use the same unit formatting as the
 * scaled display.
 */
#include "motion/CmdParInput.h"

#include "kernel/LanguageMan.h"
#include "parameters/UniSrv.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace vo {

namespace {

MyAnsiString TrimLeft(const MyAnsiString& S) {
    std::size_t i = 0;
    while (i < S.size() && (S[i] == ' ' || S[i] == '\t')) ++i;
    return S.substr(i);
}

MyAnsiString TrimRight(const MyAnsiString& S) {
    std::size_t n = S.size();
    while (n > 0 && (S[n - 1] == ' ' || S[n - 1] == '\t')) --n;
    return S.substr(0, n);
}

bool IsSigned(TParType T) { return T == TParType::SInt32 || T == TParType::SInt16; }

// The largest bit pattern of the type, signed or not; hexadecimal input is compared with it before
// any sign is applied.
std::uint64_t WidthMask(TParType T) {
    return T == TParType::SInt16 || T == TParType::Uint16 ? 0xFFFFu : 0xFFFFFFFFu;
}

MyAnsiString UnitCaption(const TCmdParInputFormat& F) {
    return F.Unit ? F.Unit->GetUnitCaption(F.US) : MyAnsiString();
}

// Without a unit the raw number stands alone; without a caption no trailing blank is added.
MyAnsiString ScaledText(std::int64_t Raw, const TCmdParInputFormat& F) {
    const MyAnsiString caption = UnitCaption(F);
    const MyAnsiString value = F.Unit ? F.Unit->IntToValStr(F.US, Raw) : MyAnsiString(std::to_string(Raw));
    return caption.empty() ? value : value + " " + caption;
}

// Builds the message in the notation the user types in: hexadecimal limits for HEX, otherwise
// numbers as the format displays them.
[[noreturn]] void RangeError(const TCmdParInputFormat& F) {
    const std::int64_t lo = ParTypeMin(F.Type);
    const std::int64_t hi = ParTypeMax(F.Type);
    if (F.Kind == TDispMode::HEX)
        throw ECmdParInputError(LangTextFmt("HexDataRangeError", {TControlPanelManager::GetHexString(F.Type, lo), TControlPanelManager::GetHexString(F.Type, hi), ParTypeName(F.Type)}));
    // Decimal input is raw; only scaled input is shown through the unit.
    TCmdParInputFormat shown = F;
    if (F.Kind != TDispMode::SCALED) shown.Unit = nullptr;
    MyAnsiString max = ScaledText(hi, shown);
    // The plus sign marks a signed type, so SInt16 in DEC reads from -32768 to +32767.
    if (IsSigned(F.Type)) max = "+" + max;
    // The last argument is the text of raw value 1, the smallest step that can be entered.
    throw ECmdParInputError(
        LangTextFmt("DataRangeError", {ScaledText(lo, shown), max, ParTypeName(F.Type), ScaledText(1, shown)}));
}

} // namespace

MyAnsiString ParTypeName(TParType Type) {
    switch (Type) {
    case TParType::SInt32: return "32 Bit Signed Integer";
    case TParType::UInt32: return "32 Bit Unsigned Integer";
    case TParType::SInt16: return "16 Bit Signed Integer";
    case TParType::Uint16: return "16 Bit Unsigned Integer";
    }
    return "";
}

// Both unsigned types fall into the default and start at 0.
std::int64_t ParTypeMin(TParType Type) {
    switch (Type) {
    case TParType::SInt32: return std::numeric_limits<std::int32_t>::min();
    case TParType::SInt16: return std::numeric_limits<std::int16_t>::min();
    default: return 0;
    }
}

std::int64_t ParTypeMax(TParType Type) {
    switch (Type) {
    case TParType::SInt32: return std::numeric_limits<std::int32_t>::max();
    case TParType::UInt32: return std::numeric_limits<std::uint32_t>::max();
    case TParType::SInt16: return std::numeric_limits<std::int16_t>::max();
    case TParType::Uint16: return std::numeric_limits<std::uint16_t>::max();
    }
    return 0;
}

void CheckIntRange(std::int64_t Value, const TCmdParInputFormat& Format) {
    if (Value < ParTypeMin(Format.Type) || Value > ParTypeMax(Format.Type)) RangeError(Format);
}

std::int64_t ReadCmdParInput(const MyAnsiString& Text, const TCmdParInputFormat& Format) {
    MyAnsiString s = TrimLeft(Text);
    if (Format.Kind == TDispMode::HEX) {
        s = TrimRight(s);
        if (s.empty()) throw ECmdParInputError(LangText("InvalidHexValue"));
        // One trailing h is accepted as a hexadecimal mark; a lone "h" leaves no digits and is
        // rejected below.
        if (s.back() == 'h' || s.back() == 'H') s.pop_back();
        // Sixteen digits fill 64 bits exactly, so the stoull below cannot overflow, and the digit
        // test keeps out signs and prefixes it would accept.
        if (s.empty() || s.size() > 16 ||
            !std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            throw EConvertError("'" + Text + "' is not a valid integer value");
        // Digits beyond the type's width are out of range, not cut off and
        // sign-extended into a value that would pass.
        const std::uint64_t raw = std::stoull(s, nullptr, 16);
        // For a 16-bit type FFFF passes here, while 1FFFF raises the range message.
        if (raw > WidthMask(Format.Type)) RangeError(Format);
        const std::int64_t v = TControlPanelManager::HexStrToInt64(Format.Type, "$" + s);
        CheckIntRange(v, Format);
        return v;
    }
    // Splits the text at the first character that cannot belong to a number: "12.5 mm" gives
    // "12.5" and "mm". A misplaced sign or point stays in the number part and is left to the
    // conversion.
    std::size_t n = 0;
    while (n < s.size() && (s[n] == '-' || s[n] == '.' || (s[n] >= '0' && s[n] <= '9'))) ++n;
    const MyAnsiString number = s.substr(0, n);
    const MyAnsiString unit = TrimRight(TrimLeft(s.substr(n)));
    // Text without a digit in front is no number, whatever unit follows.
    if (number.find_first_of("0123456789") == MyAnsiString::npos)
        throw ECmdParInputError("'" + TrimRight(s) + "' is not a number!");
    std::int64_t v = 0;
    if (Format.Kind == TDispMode::SCALED && Format.Unit) {
        const MyAnsiString caption = UnitCaption(Format);
        // The unit may be omitted, but if typed it must equal the caption exactly, including upper
        // and lower case.
        if (!unit.empty() && unit != caption)
            throw ECmdParInputError(LangTextFmt("WrongPhysicalUnit", {caption, unit}));
        v = Format.Unit->ValStrToInt(number, Format.US);
    } else {
        // Raw input has no unit, so any text after the number is an error; the empty expected
        // caption says so in the message.
        if (!unit.empty()) throw ECmdParInputError(LangTextFmt("WrongPhysicalUnit", {MyAnsiString(), unit}));
        try {
            v = TControlPanelManager::DecStrToInt64(Format.Type, number);
        } catch (const EConvertError&) {
            // A decimal number with a fraction is rounded like a scaled one.
            v = IdentityDeviceUnit().ValStrToInt(number, Format.US);
        }
    }
    // Needed for scaled and rounded values too, as their conversion is not told the parameter's
    // type.
    CheckIntRange(v, Format);
    return v;
}

MyAnsiString CmdParValueText(std::int64_t Value, const TCmdParInputFormat& Format) {
    switch (Format.Kind) {
    case TDispMode::HEX: return TControlPanelManager::GetHexString(Format.Type, Value);
    case TDispMode::DEC: return std::to_string(Value);
    case TDispMode::SCALED: return ScaledText(Value, Format);
    }
    return "";
}

// UUID 0 needs no lookup and works even when FindUnit is empty; for another UUID an empty FindUnit
// counts as no unit and gives 0.
std::int64_t CmdParDefaultValue(const MyAnsiString& Text, std::int32_t UUID, const TCmdParUnitLookup& FindUnit) {
    const TDeviceUnit* unit = UUID == 0 ? &IdentityDeviceUnit() : FindUnit ? FindUnit(UUID)
                                                                           : nullptr;
    return unit ? unit->ValStrToInt(Text, TUnitSystem::usSI) : 0;
}

} // namespace vo
