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
// chose, a name listed from a folder, a script's text): the byte 0x81
// followed by the character's UTF-8 bytes (a "kept character"). Two more
// kept forms make every name on the disk a string of its own:
// - the control character U+0081, which code page 1252 writes as the byte
//   0x81, is kept as 0x81 C2 81 (a lone 0x81 right before bytes that read as
//   a kept character would join them into one);
// - a byte 0x80..0xFF of a name that is no UTF-8 is kept as 0x81 and the
//   lone surrogate U+DC80..U+DCFF in UTF-8's form (ED B2 80 .. ED B3 BF),
//   which no UTF-8 text holds.
// Any other 0x81 is the byte 0x81 (U+0081), as in every code page 1252 text.
//
// Where a kept character may go (ARCHITECTURE.md, "Code page 1252 inside"):
// - to the file system, as what it keeps (Cp1252ToFileName);
// - to the window and the terminal, as the letter (Cp1252ToUtf8; a byte of a
//   name that is no UTF-8 shows as U+FFFD);
// - everywhere else (a drive, a file's text) as what code page 1252 gives of
//   it (WithoutKeptCharacters): "?", or 0x81 for U+0081.
// Every name on the disk maps to a string of its own and back:
// Cp1252ToFileName(Utf8ToCp1252Kept(Name)) == Name for any bytes.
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

// For the window and the terminal: kept characters become the characters
// they keep (a byte of a name that is no UTF-8 becomes U+FFFD).
std::string Cp1252ToUtf8(std::string_view Text);
// For the file system: the same, except that a kept byte of a name that is no
// UTF-8 is that byte again (the name the disk has).
std::string Cp1252ToFileName(std::string_view Text);
// Characters without a CP1252 byte, and malformed UTF-8, become Replacement.
MyAnsiString Utf8ToCp1252(std::string_view Text, char Replacement = '?');
// Characters without a CP1252 byte, U+0081 and the bytes of malformed UTF-8
// are kept (see above): any bytes, a name on the disk above all, come back
// from Cp1252ToFileName as they were.
MyAnsiString Utf8ToCp1252Kept(std::string_view Text);
// The length of the kept character at Text[At] (0x81 and the bytes it
// keeps); 0 when none starts there.
std::size_t KeptCharacterLength(std::string_view Text, std::size_t At) noexcept;
// What code page 1252 gives of a text with kept characters (a drive's
// string, a file's text): each kept character becomes Replacement (U+0081
// the byte 0x81), and so does a kept character cut short by the end of the
// text or by a byte that cannot go on with it (0x81 and the start of a
// character's UTF-8 bytes).
MyAnsiString WithoutKeptCharacters(std::string_view Text, char Replacement = '?');
// Bytes that are code page 1252 as they stand (each 0x81 the byte of U+0081,
// whatever follows it) in the kept form: each 0x81 becomes the kept U+0081,
// so that joined to a text with kept characters they keep their meaning.
MyAnsiString KeptFormOfBytes(std::string_view Text);
// Whether Text holds a kept character.
bool HasKeptCharacters(std::string_view Text) noexcept;
// Text (with kept characters) as characters: a kept character is one, each
// other byte one. The number of them; the byte offset where character Index
// starts (Text's size for an index at or past the end).
std::size_t KeptCharacterCount(std::string_view Text) noexcept;
std::size_t KeptCharacterOffset(std::string_view Text, std::size_t Index) noexcept;
// Text in the kept form: each 0x81 that starts no kept character becomes the
// kept U+0081; kept characters stay.
MyAnsiString KeptFormOfText(std::string_view Text);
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
// The key under which names Cp1252SameText finds equal meet: the upper
// case of each code page 1252 letter, a kept character as it is.
MyAnsiString Cp1252SameTextKey(std::string_view Text);

} // namespace vo
