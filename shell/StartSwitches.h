#pragma once
// The program's command line checked before anything starts: switches
// "-Name" or "-Name:value" (names in any letter case), "DEVELOP" as the first
// plain argument, and a lone configuration file (".vkc") as the only plain
// argument. Every mistake is one text for the user, naming what was given and,
// where it is plain, what was meant; a command line with mistakes does not
// start the program.
#include "platform/AnsiString.h"

#include <string>
#include <vector>

namespace vo {

// The mistakes of Args (the command line without the program; an empty
// argument ends it), in the order of the arguments; empty when it can start:
// - a switch the program does not know ("-Foo", "--script=FILE"), with the
//   switch meant when it is plain ("did you mean -script:FILE?");
// - a switch that needs a value given without one ("-script", "-script:",
//   "-script FILE");
// - a switch given twice;
// - a "-COMPORTS" entry that is not COMn=PATH with n from 1 to 256, a
//   "-QP2BAUD" that is no whole number;
// - a configuration file (-VKC or the lone argument) that does not exist, or
//   one given to a run without window, which opens none;
// - a plain argument the program does not take.
// Files named by the switches are looked up from the current folder.
std::vector<MyAnsiString> SwitchMistakes(const std::vector<std::string>& Args);

} // namespace vo
