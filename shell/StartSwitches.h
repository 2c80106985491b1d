#pragma once
// The program's command line checked before anything starts: switches
// "-Name" or "-Name:value" (names in any letter case), "DEVELOP" as the first
// plain argument, and a lone configuration file (".vkc") as the only plain
// argument. Qt's own options are Qt's; empty arguments (a shell variable left
// empty) are skipped. Every mistake is one text for the user, naming what was
// given and, where it is plain, what was meant; a command line with mistakes
// does not start the program.
#include "platform/AnsiString.h"

#include <string>
#include <vector>

namespace vo {

// The command line split into Qt's standard options (as Qt reads them, with
// their values: "-platform offscreen", "-style fusion", "-style=fusion",
// "-display :1", "-reverse", ...; also written with "--") and the program's
// own arguments, each in their order. Empty arguments are in neither.
struct TCommandLine {
    std::vector<std::string> Program;
    std::vector<std::string> Qt;
};
TCommandLine SplitQtOptions(const std::vector<std::string>& Args);
// True when Options (Qt's, from SplitQtOptions) choose the display
// themselves ("-platform" or "-display").
bool QtOptionsChooseDisplay(const std::vector<std::string>& Options);

// The mistakes of Args (the program's arguments without the program; empty
// arguments are skipped), in the order of the arguments; empty when it can
// start:
// - a switch the program does not know ("-Foo", "--script=FILE"), with the
//   switch meant when it is plain ("did you mean -script:FILE?");
// - a switch that needs a value given without one ("-script", "-script:",
//   "-script FILE"), and one that takes none given with one ("-NoForm:yes");
// - a "-COMPORTS" entry that is not COMn=PATH with n from 1 to 256, or that
//   gives no path ("COM1="), a "-QP2BAUD" that is no whole number above 0;
// - a configuration file (-VKC or the lone argument) that does not exist, or
//   one given to a run without window, which opens none;
// - a plain argument the program does not take.
// A switch given again is no mistake here: the command line's reading
// reports it and keeps the first (see PrgParams.h); its later occurrences
// are not looked at.
// Files named by the switches are looked up from the current folder.
std::vector<MyAnsiString> SwitchMistakes(const std::vector<std::string>& Args);

} // namespace vo
