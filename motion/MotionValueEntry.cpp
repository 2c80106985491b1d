/*
 * Turns typed text into a raw 64-bit value or a message. Each check first parses, through the
 * converters of TControlPanelManager or through the unit, and then hands the number to one shared
 * range test, with an Exception from the parser becoming the message. ScaledValueText goes the
 * other way, from the raw value to the shown text, and nothing is kept between calls.
 */
#include "motion/MotionValueEntry.h"

#include "parameters/UniSrv.h"
#include "platform/Exception.h"

namespace vo {

namespace {

TValueEntry Fail(MyAnsiString Message) { return TValueEntry{std::nullopt, std::move(Message)}; }

TValueEntry InRange(TParType Type, std::int64_t Value) {
    const TParTypeRange r = ParTypeRange(Type);
    if (Value < r.Min || Value > r.Max) return Fail(r.Message);
    return TValueEntry{Value, {}};
}

MyAnsiString TrimLeft(const MyAnsiString& S) {
    const std::size_t at = S.find_first_not_of(" \t");
    return at == MyAnsiString::npos ? MyAnsiString() : S.substr(at);
}

MyAnsiString TrimRight(const MyAnsiString& S) {
    const std::size_t at = S.find_last_not_of(" \t");
    return at == MyAnsiString::npos ? MyAnsiString() : S.substr(0, at + 1);
}

} // namespace

TParTypeRange ParTypeRange(TParType Type) {
    switch (Type) {
    case TParType::SInt32: return {-2147483648LL, 2147483647LL, "Value out of Range (32 bit signed integer range)!"};
    case TParType::UInt32: return {0, 4294967295LL, "Value out of Range (32 bit unsigned integer range)!"};
    case TParType::SInt16: return {-32768, 32767, "Value out of Range (16 bit signed integer range)!"};
    case TParType::Uint16: break;
    }
    // Serves Uint16 and also a value outside the enumeration, so the function cannot end without a
    // range.
    return {0, 65535, "Value out of Range (16 bit unsigned integer range)!"};
}

TValueEntry CheckDecEntry(TParType Type, const MyAnsiString& Text) {
    try {
        return InRange(Type, TControlPanelManager::DecStrToInt64(Type, Text));
    } catch (const Exception& E) {
        return Fail(E.what());
    }
}

TValueEntry CheckHexEntry(TParType Type, const MyAnsiString& Text) {
    MyAnsiString s = TrimLeft(Text);
    if (s.empty()) return Fail("Invalid in Hex Value!");
    if (s.back() == 'h' || s.back() == 'H') s.pop_back();
    try {
        // "7FFFh" reaches the parser as "$7FFF". A lone "h" passes the empty test above and leaves
        // only "$", which is the parser's to judge.
        return InRange(Type, TControlPanelManager::HexStrToInt64(Type, "$" + s));
    } catch (const Exception& E) {
        return Fail(E.what());
    }
}

TValueEntry CheckScaledEntry(TParType Type, const MyAnsiString& Text, const TDeviceUnit& Unit, TUnitSystem US,
                             std::int64_t Scale) {
    const MyAnsiString s = TrimLeft(Text);
    // "-12.5 mm" splits into "-12.5" and "mm". The scan only collects characters, so whether "1-2"
    // is a number is decided by ValStrToInt.
    std::size_t n = 0;
    while (n < s.size() && (s[n] == '-' || s[n] == '.' || (s[n] >= '0' && s[n] <= '9'))) ++n;
    const MyAnsiString number = s.substr(0, n);
    const MyAnsiString unitText = TrimRight(TrimLeft(s.substr(n)));
    // Text without a digit in front is no number at all, whatever follows.
    if (number.find_first_of("0123456789") == MyAnsiString::npos)
        return Fail("'" + s + "' is not a number!");
    try {
        const MyAnsiString caption = Unit.GetUnitCaption(US);
        // A number alone is taken in the shown unit, as in the command table
        // and the parameter view.
        if (!unitText.empty() && unitText != caption)
            return Fail("Wrong Unit! Unit '" + caption + "' expected, but '" + unitText + "' found!");
        const std::int64_t raw = Unit.ValStrToInt(number, US);
        // The range is tested after the division, since the quotient is what is returned: raw 25
        // at scale 10 gives 2, raw -25 gives -2.
        return InRange(Type, raw / (Scale != 0 ? Scale : 1));
    } catch (const Exception& E) {
        return Fail(E.what());
    }
}

MyAnsiString ScaledValueText(const TDeviceUnit& Unit, TUnitSystem US, std::int64_t Raw, std::int64_t Scale) {
    const MyAnsiString caption = Unit.GetUnitCaption(US);
    // Reverses the division in CheckScaledEntry without the lost remainder: a raw 25 kept as 2 at
    // scale 10 comes back as 20.
    const MyAnsiString value = Unit.IntToValStr(US, Raw * Scale);
    return caption.empty() ? value : value + " " + caption;
}

} // namespace vo
