#include "kernel/gui/GuardedApp.h"

#include "kernel/UserPrompt.h"

#include <cstdio>
#include <exception>

namespace vo {

TGuardedApplication::TGuardedApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
    MyAnsiString text;
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        // The message with what it needs beside it ("Parameter not valid"
        // names the drive, the parameter and why).
        text = *E.what() ? MyAnsiString(ExplainedText(E)) : MyAnsiString(UnexpectedErrorText);
    } catch (...) {
        text = UnexpectedErrorText;
    }
    WriteMessageLine("velkor-ovra: " + text);
    // A box that does not wait: the event that failed may be one of many
    // (a paint, a timer) and must not open a modal loop inside it.
    try {
        ShowErrorNotice(text);
    } catch (...) {
    }
    return false;
}

} // namespace vo
