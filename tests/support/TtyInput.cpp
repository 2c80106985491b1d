/*
 * Looks at a terminal device from outside, by path, and sets one up in line mode. Each function
 * opens a descriptor of its own, makes its terminal calls and closes it again, so nothing is held
 * between calls and the descriptors of the code under test stay untouched. Failures to open, query
 * or apply are thrown with the path and the system's message. WaitForTtyInput builds on
 * TtyInputPending by polling it.
 */
#include "tests/support/TtyInput.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vo::test {

std::size_t TtyInputPending(const std::string& Path) {
    // A descriptor of its own: the queue belongs to the device, not to the
    // descriptor, and opening it without reading takes nothing away.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("TtyInputPending: " + Path + ": " + std::strerror(errno));
    int n = 0;
    const int rc = ::ioctl(fd, FIONREAD, &n);
    // Kept before close, which may overwrite errno and so falsify the message below.
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("TtyInputPending: " + Path + ": " + std::strerror(err));
    return n > 0 ? static_cast<std::size_t>(n) : 0u;
}

TTtyState TtyStateOf(const std::string& Path) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a carrier.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("TtyStateOf: " + Path + ": " + std::strerror(errno));
    termios t{};
    const int rc = ::tcgetattr(fd, &t);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("TtyStateOf: " + Path + ": " + std::strerror(err));
    TTtyState state;
    // The fields one by one (the structure's padding is no setting).
    const auto add = [&](const void* Field, std::size_t Size) {
        // Raw bytes in a fixed order, so two snapshots with the same settings compare equal.
        state.Settings.append(static_cast<const char*>(Field), Size);
    };
    add(&t.c_iflag, sizeof t.c_iflag);
    add(&t.c_oflag, sizeof t.c_oflag);
    add(&t.c_cflag, sizeof t.c_cflag);
    add(&t.c_lflag, sizeof t.c_lflag);
    add(t.c_cc, sizeof t.c_cc);
    const speed_t in = ::cfgetispeed(&t), out = ::cfgetospeed(&t);
    add(&in, sizeof in);
    add(&out, sizeof out);
    // Counted through a second descriptor, after the settings were read: the two are not one
    // atomic snapshot.
    state.Pending = TtyInputPending(Path);
    return state;
}

void MakeCookedTerminal(const std::string& Path, unsigned Baud) {
    const int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("MakeCookedTerminal: " + Path + ": " + std::strerror(errno));
    termios t{};
    ::tcgetattr(fd, &t);
    // Flags are only added, the others stay as they were. With these, a typed carriage return is
    // read as a newline and echoed as carriage return plus newline, and input is handed over by
    // lines.
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    ::cfsetispeed(&t, static_cast<speed_t>(Baud));
    ::cfsetospeed(&t, static_cast<speed_t>(Baud));
    const int rc = ::tcsetattr(fd, TCSANOW, &t);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("MakeCookedTerminal: " + Path + ": " + std::strerror(err));
}

bool WaitForTtyInput(const std::string& Path, std::size_t N, std::chrono::milliseconds Timeout) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    // The queue is looked at before the clock, so a zero Timeout still checks once and N = 0
    // succeeds at once. An error from TtyInputPending ends the wait as an exception.
    while (TtyInputPending(Path) < N) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vo::test
