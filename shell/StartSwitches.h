#pragma once
// The program's command line checked before anything starts: switches
// "-Name" or "-Name:value" (names in any letter case), "DEVELOP" as the first
// argument, and a lone configuration file (".vkc") as the only plain
// argument. Qt's own options are Qt's; empty arguments (a shell variable left
// empty) are skipped. Every mistake is one text for the user, naming what was
// given and, where it is plain, what was meant; a command line with mistakes
// does not start the program. A value the program does not use is told and
// the program starts.
#include "platform/AnsiString.h"

#include <string>
#include <vector>

namespace vo {

// The command line split into Qt's standard options (as Qt reads them, with
// their values: "-platform offscreen", "-style fusion", "-style=fusion",
// "-display :1", "-reverse", ...; also written with "--") and the program's
// own arguments, each in their order. Empty arguments are in neither.
// QtMistakes: an option that needs a value given last, without one (it
// ends the start); QtNotes: an option that took a switch of the program as
// its value ("-style -NoForm"), which the program then does not see.
struct TCommandLine {
    std::vector<std::string> Program;
    std::vector<std::string> Qt;
    std::vector<MyAnsiString> QtMistakes;
    std::vector<MyAnsiString> QtNotes;
};
TCommandLine SplitQtOptions(const std::vector<std::string>& Args);
// True when Options (Qt's, from SplitQtOptions) choose the display
// themselves ("-platform" or "-display").
bool QtOptionsChooseDisplay(const std::vector<std::string>& Options);
// The "-platform" or "-display" options of Options with their values, as
// given ("-platform nosuch"); empty when there are none.
MyAnsiString QtDisplayOptionsText(const std::vector<std::string>& Options);

// The command line checked before the start (Args: the program's arguments
// without the program; empty arguments are skipped).
// Mistakes end the start, in the order of the arguments:
// - a switch the program does not know ("-Foo", "--script=FILE"), with the
//   switch meant when it is plain ("did you mean -script:FILE?");
// - a switch that needs a value given without one ("-script", "-script:",
//   "-script FILE");
// - a configuration file (-VKC or the lone argument) that does not exist, or
//   one given to a run without window, which opens none;
// - a plain argument the program does not take;
// - in a run without window (-NoForm anywhere), a "-COMPORTS" entry that
//   maps nothing: one that is not COMn=PATH with n from 1 to 256, or one
//   that gives no path ("COM1=").
// Notes are told and the start goes on: every "-Name:value" is kept as
// given, and a value the program does not use is named with what the
// program does instead:
// - a value given to a switch that takes none ("-NoForm:yes" counts as
//   -NoForm);
// - with a window, a "-COMPORTS" entry that maps nothing (the port it is
//   meant for has no device in the run; one meant for no port maps
//   nothing); a port named twice or more (the last entry maps it);
// - a "-QP2BAUD" that is no whole number above 0 (the baud rate stays);
// - "DEVELOP" after the first argument, given again or after a switch:
//   only the first argument starts for development, so it is left unused
//   (told once, with whether the start is for development);
// - "-COMPORTS" or "-QP2BAUD" without a value, unless a plain argument
//   follows it (meant as its value: a mistake).
// A switch given again is no mistake here: the command line's reading
// reports it and keeps the first (see PrgParams.h); its later occurrences
// are not looked at.
// Files named by the switches are looked up from the current folder.
struct TSwitchCheck {
    std::vector<MyAnsiString> Mistakes;
    std::vector<MyAnsiString> Notes;
};
TSwitchCheck CheckSwitches(const std::vector<std::string>& Args);
// The mistakes of CheckSwitches alone: empty when the program can start.
std::vector<MyAnsiString> SwitchMistakes(const std::vector<std::string>& Args);

} // namespace vo
