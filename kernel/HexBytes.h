#pragma once
// Hexadecimal text, in one place: the digits and their values, a number in
// so many digits ("%0*X"), bytes as digit pairs, and bytes typed by a person,
// read strictly: groups of one or two hex digits separated by blanks or
// commas ("88 0 ff" gives 88 00 FF). A group that is no such byte ("zz",
// "123", "0x12") raises EConvertError naming it, and so does a text of more
// than MaxBytes bytes: nothing is guessed (the lenient BufToStr of
// kernel/functions reads "zz 01" as 01).
#include "platform/AnsiString.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vo {

// The upper-case hexadecimal digits, by value.
inline constexpr char HexFigures[] = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int HexDigitValue(char C) noexcept {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

// Value in upper-case hexadecimal digits, zero-padded to at least Digits, as
// "%0*X" writes it: at least one digit, and every digit a larger value needs
// (HexText(0x1F, 4) is "001F", HexText(0x12345, 4) "12345").
MyAnsiString HexText(std::uint64_t Value, int Digits = 1);

// Each byte as two upper-case hexadecimal digits followed by After
// ("A5 03 " with the default blank, "A503" with "").
MyAnsiString HexOfBytes(std::string_view Bytes, std::string_view After = " ");

MyAnsiString HexBytesOf(const MyAnsiString& S, std::size_t MaxBytes = 255);

} // namespace vo
