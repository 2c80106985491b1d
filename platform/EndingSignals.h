#pragma once
// The signals that end the program from outside, caught so that it ends
// told: Ctrl+C (SIGINT), SIGTERM and SIGHUP only write their number into a
// pipe that the GUI thread watches (an async-signal-safe write, nothing
// else); the GUI thread then says what work they cut short and ends the
// program by the signal (EndBySignal), so its exit status is the one a shell
// shows for it (130 for Ctrl+C). Each is caught once: a second one of the
// same kind ends the program at once by its default action, also while the
// GUI thread is busy.
//
// A write to a closed pipe or socket (a standard output piped into "head"
// that has ended) raises SIGPIPE, which would end the program between two
// drive requests: it is caught and does nothing, so that the write fails
// with EPIPE and its writer decides.
//
// The handlers are reset by exec: a program the process starts gets the
// default actions, not an ignored SIGPIPE.
#include <string>

namespace vo {

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (once per process;
// later calls return the same pipe) and returns the read end of the pipe,
// readable once one of them came (non-blocking).
int CatchEndingSignals();
// The number of the signal that came since the last call; 0 when none.
int TakeEndingSignal();
// The signal as a user knows it: "Ctrl+C (SIGINT)", "SIGTERM", "SIGHUP".
std::string EndingSignalName(int Signal);
// Ends the process by Signal's default action.
[[noreturn]] void EndBySignal(int Signal);

// SIGPIPE does nothing: writes to a closed pipe fail with EPIPE.
void IgnoreBrokenPipes();

} // namespace vo
