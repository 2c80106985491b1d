#pragma once
// Bytes typed by a person as hexadecimal, read strictly: groups of one or two
// hex digits separated by blanks or commas ("88 0 ff" gives 88 00 FF). A
// group that is no such byte ("zz", "123", "0x12") raises EConvertError
// naming it, and so does a text of more than MaxBytes bytes: nothing is
// guessed (the lenient BufToStr of kernel/functions reads "zz 01" as 01).
#include "platform/AnsiString.h"

#include <cstddef>

namespace vo {

MyAnsiString HexBytesOf(const MyAnsiString& S, std::size_t MaxBytes = 255);

} // namespace vo
