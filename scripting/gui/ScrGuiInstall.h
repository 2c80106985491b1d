#pragma once
// What the script runtime's GUI adds to the program: the classes "FileDialog",
// "Form" and "LogMemo" (before the shell registers the script classes), the
// script debugger's windows and the alert sound of a failed script.
namespace vo {

void InstallScriptGui();

} // namespace vo
