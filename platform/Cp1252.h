#pragma once
// Code page 1252 <-> UTF-8 at the GUI and file-name boundary. The model keeps
// MyAnsiString (CP1252 bytes); Qt and the file system speak UTF-8.
//
// The five bytes that code page 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same number, as Windows
// maps them, so every byte string survives a round trip.
//
// A character code page 1252 lacks can still be kept in a MyAnsiString where
// losing it would change what the text names (a file name the user typed or
// chose, a script's text): the byte 0x81 followed by the character's UTF-8
// bytes (a "kept character"). Cp1252ToUtf8 gives the character back, so a
// kept name reaches the file system, the window and the terminal as the user
// gave it. Every byte string survives Cp1252ToUtf8 and then Utf8ToCp1252Kept;
// UTF-8 text survives the other way round unless it holds the control
// character U+0081 right before a character code page 1252 lacks.
#include "platform/AnsiString.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

// The Unicode code point of a CP1252 byte.
char32_t Cp1252ToUnicode(unsigned char Byte) noexcept;
// The CP1252 byte of a code point; false when code page 1252 has none.
bool UnicodeToCp1252(char32_t CodePoint, unsigned char& Byte) noexcept;

// Kept characters become the characters they keep.
std::string Cp1252ToUtf8(std::string_view Text);
// Characters without a CP1252 byte, and malformed UTF-8, become Replacement.
MyAnsiString Utf8ToCp1252(std::string_view Text, char Replacement = '?');
// Characters without a CP1252 byte are kept (see above); malformed UTF-8
// becomes Replacement.
MyAnsiString Utf8ToCp1252Kept(std::string_view Text, char Replacement = '?');
// The length of the kept character at Text[At] (0x81 and its UTF-8 bytes);
// 0 when none starts there.
std::size_t KeptCharacterLength(std::string_view Text, std::size_t At) noexcept;
// Text with each kept character replaced by Replacement: what a file in code
// page 1252 can hold of it.
MyAnsiString WithoutKeptCharacters(std::string_view Text, char Replacement = '?');
// True when Text converts without replacements.
bool IsCp1252Representable(std::string_view Utf8Text);

// The text of a file a user wrote, which may be UTF-8 (a text editor's file
// on Linux) or code page 1252 (a file of this program or from Windows):
// nullopt when Bytes holds no byte above 0x7F, or one that is no part of
// well-formed UTF-8 (then the bytes are code page 1252 as they stand);
// otherwise Bytes read as UTF-8 in code page 1252, a leading byte-order mark
// left out and a character code page 1252 lacks kept (a script's file name
// names the file the user wrote). Line breaks and ASCII stay where they are,
// so lines count the same.
std::optional<MyAnsiString> Utf8FileTextToCp1252(std::string_view Bytes);

// Upper case of a CP1252 byte (letters of code page 1252, as file names on
// Windows compare): a-z, the accented letters 0xE0-0xFE (not 0xF7), and
// 0x9A/0x9C/0x9E/0xFF to 0x8A/0x8C/0x8E/0x9F.
unsigned char Cp1252UpperCase(unsigned char Byte) noexcept;
MyAnsiString Cp1252UpperCase(std::string_view Text);
// Case-insensitive equality of two CP1252 strings; kept characters compare
// exactly.
bool Cp1252SameText(std::string_view A, std::string_view B) noexcept;

} // namespace vo
