#pragma once
// The serial test tool's frames, without widgets: the checksums of its
// "Check Sum" types over the bytes between a frame's first and last byte,
// and the bytes sent with the text logged for them.
#include "platform/AnsiString.h"

#include <cstdint>

namespace vo {

enum class TCheckSumType : std::uint8_t { csNone,
                                          csAdd, // "Add": the sum modulo 0x10000
                                          csCrcCcittOld, // "CRC-CCITT (OLD)": reflected 0x1021 (0x8408)
                                          csCrcCcitt }; // "CRC-CCITT ": 0x1021, most significant bit first

// The type of a "Type:" caption; csNone for any other.
TCheckSumType CheckSumTypeOf(const MyAnsiString& Caption);

// The checksum of Bytes from Start (no final inversion).
std::uint16_t CheckSum(TCheckSumType Type, const MyAnsiString& Bytes, std::uint16_t Start);

struct TTxFrame {
    MyAnsiString Bytes; // to send ("" sends nothing)
    MyAnsiString LogText; // after "Tx: "
};
// The frame of the data field's text: without a checksum its bytes as they
// are; with one, the checksum of the bytes between the first and the last
// goes, low byte first, before the last byte, and the log text gets " CRC:
// 0x" and the checksum (two digits at least for "Add" and "CRC-CCITT (OLD)",
// four for "CRC-CCITT "). A field without bytes sends nothing.
TTxFrame MakeTxFrame(const MyAnsiString& DataText, TCheckSumType Type, std::uint16_t Start);

} // namespace vo
