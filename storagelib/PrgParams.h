#pragma once
// The command line as two containers the program queries by name: the
// dictionary of switches ("-Name" or "-Name:value"; key the name without "-",
// value the text after the first ":" or empty) and the array of plain
// arguments, both in command-line order. A switch given twice (in any letter
// case) is reported to the user as
// "Error: Command Line Parameter Duplication of '-%s'"; the first one keeps
// its value and the start goes on. Empty arguments are skipped.
#include <string>
#include <vector>

#include "platform/AnsiString.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"

namespace vo {

// The text that tells a switch given twice: "Error: Command Line Parameter
// Duplication of '-%s'" with Name as the repeated argument writes it.
inline MyAnsiString DuplicateSwitchText(const MyAnsiString& Name) {
    return "Error: Command Line Parameter Duplication of '-" + Name + "'";
}

// The switches and the plain arguments of the last ReadProgramParameters
// (empty containers before it).
TSLDictionary* ProgParamDict();
TSLArray* ProgParamArray();
// The first argument of the last ReadProgramParameters as given, a switch
// or a plain one ("" before it or without arguments): "DEVELOP" starts for
// development only there.
const MyAnsiString& ProgParamFirstArgument();

// Replaces both containers with new ones filled from Args (the arguments
// after the program path, UTF-8, already split). An argument that cannot be
// taken is shown to the user in a message box and skipped.
void ReadProgramParameters(const std::vector<std::string>& Args);
// The same from main's arguments (argv[0], the program, is skipped).
void ReadProgramParameters(int argc, const char* const* argv);
// The same from the running process's own command line.
void ReadProgramParameters();

} // namespace vo
