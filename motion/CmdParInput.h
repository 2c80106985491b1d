#pragma once
// What the user types for the value of a motion-command parameter: the text
// read as hexadecimal, decimal or a physical value with its unit caption,
// checked against the range of the parameter's type. Errors raise
// ECmdParInputError with the language texts "InvalidHexValue",
// "WrongPhysicalUnit", "HexDataRangeError" and "DataRangeError"; a text that
// is no number raises EConvertError.
#include "motion/ControlPanelMan.h"
#include "parameters/DatTypes.h"
#include "platform/Exception.h"

#include <cstdint>
#include <functional>

namespace vo {

class TDeviceUnit;

class ECmdParInputError : public Exception {
public:
    using Exception::Exception;
};

// How a value is entered: its display kind, its type and its unit (null:
// none) in a unit system. Only SCALED input goes through the unit; DEC and
// HEX are raw values.
struct TCmdParInputFormat {
    TDispMode Kind = TDispMode::DEC;
    TParType Type = TParType::SInt32;
    const TDeviceUnit* Unit = nullptr;
    TUnitSystem US = TUnitSystem::usSI;
};

// "32 Bit Signed Integer", "32 Bit Unsigned Integer", "16 Bit Signed
// Integer", "16 Bit Unsigned Integer".
MyAnsiString ParTypeName(TParType Type);
// The smallest and largest value of the type.
std::int64_t ParTypeMin(TParType Type);
std::int64_t ParTypeMax(TParType Type);

// The raw value of an entered text (see above).
std::int64_t ReadCmdParInput(const MyAnsiString& Text, const TCmdParInputFormat& Format);
// Raises the range message of the format when Value lies outside its type.
void CheckIntRange(std::int64_t Value, const TCmdParInputFormat& Format);
// The value as the format shows it: HEX by GetHexString of the type, DEC in
// decimal, SCALED through the unit with a blank and the unit caption (when
// it has one).
MyAnsiString CmdParValueText(std::int64_t Value, const TCmdParInputFormat& Format);

// The device unit of a unit UUID; null: the device has none.
using TCmdParUnitLookup = std::function<const TDeviceUnit*(std::int32_t UUID)>;
// The raw value of a parameter's default value text for a unit UUID of 0 or
// more: the text read as a physical value in SI units through the unit of the
// UUID (UUID 0: a plain count). A UUID the device has no unit for gives 0; a
// text that is no number raises EConvertError.
std::int64_t CmdParDefaultValue(const MyAnsiString& Text, std::int32_t UUID, const TCmdParUnitLookup& FindUnit);

} // namespace vo
