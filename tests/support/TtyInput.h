#pragma once
// The input queue of a terminal device, as a test sees it from outside the
// port under test: bytes that reached the device and that nobody read yet.
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include "tests/support/Patience.h"

namespace vo::test {

// The number of bytes waiting to be read on the terminal device at Path;
// raises std::runtime_error when it cannot be opened.
std::size_t TtyInputPending(const std::string& Path);

// What a terminal device keeps between its users: its line settings
// (termios: modes, control characters, speeds) and the bytes waiting in its
// input queue. Read from outside through a descriptor of its own, which
// changes neither.
struct TTtyState {
    std::string Settings; // the termios bytes
    std::size_t Pending = 0;
    friend bool operator==(const TTtyState&, const TTtyState&) = default;
};
TTtyState TtyStateOf(const std::string& Path);
// (A failure shows the settings in hexadecimal and the bytes waiting.)
inline void PrintTo(const TTtyState& S, std::ostream* Os) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (const char c : S.Settings)
        *Os << Digits[(c >> 4) & 15] << Digits[c & 15];
    *Os << ", " << S.Pending << " bytes waiting";
}
// Sets the line of the device at Path as an ordinary terminal has it: at
// Baud (a termios speed constant, B115200), canonical, with echo.
void MakeCookedTerminal(const std::string& Path, unsigned Baud);

// Waits until at least N bytes wait on the device at Path; false after the
// time-out.
bool WaitForTtyInput(const std::string& Path, std::size_t N, std::chrono::milliseconds Timeout = vo::test::HangLimit);

} // namespace vo::test
