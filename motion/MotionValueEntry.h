#pragma once
// Checks of a motion-command value typed by the user in one of its three
// notations: decimal, hexadecimal ("7FFFh", sign-extended by the type) and
// scaled (a number and the unit's caption, divided by the 16-bit scale),
// each followed by the range check of the value's type. A failed check
// carries the text to show.
#include "motion/ControlPanelMan.h"
#include "platform/AnsiString.h"

#include <cstdint>
#include <optional>

namespace vo {

class TDeviceUnit;
enum class TUnitSystem : std::uint8_t;

// The checked value, or the message of the failed check.
struct TValueEntry {
    std::optional<std::int64_t> Value;
    MyAnsiString Message;
    bool Ok() const { return Value.has_value(); }
};

// Smallest and largest value of a type; Message the out-of-range text
// ("Value out of Range (16 bit signed integer range)!").
struct TParTypeRange {
    std::int64_t Min;
    std::int64_t Max;
    const char* Message;
};
TParTypeRange ParTypeRange(TParType Type);

TValueEntry CheckDecEntry(TParType Type, const MyAnsiString& Text);
// Leading blanks and tabs and a trailing "h" or "H" are dropped; an empty
// text fails with "Invalid in Hex Value!". A value wider than the type is
// out of range rather than wrapped into it.
TValueEntry CheckHexEntry(TParType Type, const MyAnsiString& Text);
// The leading run of "-", "." and digits is the number, the rest (blanks
// around it dropped) must be empty or Unit's caption in US. The raw value is the
// number in Unit divided by Scale (truncating; Scale 0 counts as 1).
TValueEntry CheckScaledEntry(TParType Type, const MyAnsiString& Text, const TDeviceUnit& Unit, TUnitSystem US,
                             std::int64_t Scale);

// Raw * Scale in Unit and US, a blank and the unit's caption (no blank
// without a caption).
MyAnsiString ScaledValueText(const TDeviceUnit& Unit, TUnitSystem US, std::int64_t Raw, std::int64_t Scale);

} // namespace vo
