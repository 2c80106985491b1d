// Round trips of a 10-byte telegram through a pseudo-terminal whose other end
// echoes everything: once through TCommPort (write queue, thread-manager
// reception, receive event) and once with bare write/poll/read on the slave,
// the floor the port layer is measured against.
#include "comm/CommPort.h"

#include "kernel/ThrdMan.h"
#include "platform/ComPorts.h"
#include "tests/support/Pty.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Echoes every byte the slave side sends back to it.
class Echo {
public:
    explicit Echo(vo::test::Pty& Pty) : FPty(Pty), FThread([this](std::stop_token st) { Run(st); }) {}

private:
    void Run(std::stop_token st) {
        char buf[4096];
        while (!st.stop_requested()) {
            pollfd p{FPty.masterFd(), POLLIN, 0};
            // The 20 ms timeout bounds how long destruction takes: the stop request does not wake
            // poll, so the loop sees it only after poll returns.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            ssize_t r = ::read(FPty.masterFd(), buf, sizeof buf);
            if (r > 0)
                FPty.write(std::string_view(buf, static_cast<std::size_t>(r)));
        }
    }
    vo::test::Pty& FPty;
    // Declared last so that FPty is bound before the thread starts to use it. On destruction the
    // jthread requests the stop and joins.
    std::jthread FThread;
};

// The explicit length keeps the zero bytes; built from the pointer alone, the string would end
// after A5 07.
const std::string Telegram("\xA5\x07\x00\x10\x34\x12\x00\x00\x00\x00", 10);

void BM_BarePtyEcho(benchmark::State& state) {
    vo::test::Pty pty;
    int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("cannot open the slave");
        return;
    }
    Echo echo(pty);
    char buf[64];
    for (auto _ : state) {
        if (::write(fd, Telegram.data(), Telegram.size()) != static_cast<ssize_t>(Telegram.size())) {
            state.SkipWithError("write failed");
            break;
        }
        std::size_t got = 0;
        // The echo may come back in pieces, so bytes are counted until a whole telegram has
        // returned.
        while (got < Telegram.size()) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0)
                got += static_cast<std::size_t>(r);
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
// Much of a round trip is spent waiting on another thread, which this thread's CPU time would not
// show.
BENCHMARK(BM_BarePtyEcho)->UseRealTime();

void BM_CommPortEcho(benchmark::State& state) {
    vo::test::Pty pty;
    vo::ComPortTable::Instance().Map("COM255", pty.slavePath());
    vo::TThreadManager manager;
    vo::TCommPort port;
    port.SetPortName("COM255");
    std::mutex m;
    std::condition_variable cv;
    std::size_t received = 0;
    // A framing receiver asks for the rest of the telegram after its first byte.
    port.SetOnReceive([&](const vo::MyAnsiString& data, uint8_t& next, bool&) {
        std::lock_guard<std::mutex> l(m);
        received += data.size();
        // After the first byte, 1 % 10 = 1 and the receiver asks for the other 9. At 10 the
        // remainder is 0 and next stays as it was passed in.
        std::size_t inTelegram = received % Telegram.size();
        if (inTelegram != 0)
            next = static_cast<uint8_t>(Telegram.size() - inTelegram);
        cv.notify_one();
    });
    port.OpenPort(manager);
    Echo echo(pty);
    // A running total, as received is never reset: the third round waits for 30 bytes.
    std::size_t expected = 0;
    for (auto _ : state) {
        expected += Telegram.size();
        port.Send(Telegram);
        std::unique_lock<std::mutex> l(m);
        // The predicate is checked under the lock before sleeping, so an echo that arrives before
        // the wait is not missed.
        cv.wait(l, [&] { return received >= expected; });
    }
    // The receive event uses m, cv and received by reference, and they are destroyed before port,
    // so reception has to end here.
    port.ClosePort();
    vo::ComPortTable::Instance().Unmap("COM255");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommPortEcho)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vo::test::RunWithRatios(argc, argv,
                                   {{"10-byte echo through the port", "BM_CommPortEcho", "BM_BarePtyEcho", "bare pty echo", "-"}});
}
