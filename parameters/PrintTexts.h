#pragma once
// Texts the printouts of parameters and variables share: a text for the
// print library's word splitter, and the footer's date and time.
#include "platform/AnsiString.h"

namespace vo {

// S with its backslashes doubled: the print library's word splitter keeps
// them as they are.
MyAnsiString PrintText(const MyAnsiString& S);

// The printouts' footer: the program's date and time text of now
// (SLDateTimeText).
MyAnsiString PrintFooterText();

} // namespace vo
