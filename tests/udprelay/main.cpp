// udprelay: the test support's UDP relay as a program.
//
//   udprelay LISTEN_ADDR[:PORT] DRIVE_ADDR:PORT [RULE]...
//
// Listens at LISTEN_ADDR (loopback) on PORT (default: one of the system's
// choice; the program sends to its drives' port 20000), prints
// "LISTEN_ADDR:PORT" on its first line, and forwards datagrams between the
// program and the drive at DRIVE_ADDR:PORT with the relay's rules (see
// tests/support/UdpRelay.h), e.g. "copy=5 times=0", "from=7 hold,after=1" or
// "copy,before=1 times=0" (every answer copied into the next request's wait;
// with "hold=5 times=0", "copy=2,before=1 times=0" 2 ms ahead of its answer),
// until interrupted; then prints how many datagrams it took in, sent on and
// copied.
#include "tests/support/UdpRelay.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {
volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: udprelay LISTEN_ADDR[:PORT] DRIVE_ADDR:PORT [RULE]...\n"
                   "rule: [way=todrive|fromdrive] [cmd=HEX] [from=N] [times=N] ACTION\n"
                   "  copy[=MS][,after=K]  the datagram, and a copy MS later (or right after the K-th\n"
                   "                       later datagram the same way, MS after it)\n"
                   "  copy[=MS],before=K   the datagram, and a copy MS ahead of the K-th later one (an\n"
                   "                       answer's copy inside a later request's wait), not before\n"
                   "                       that one came: give the drive an answer time with\n"
                   "                       \"hold=MS times=0\" for room ahead of its answers\n"
                   "  hold[=MS][,after=K]  the datagram itself MS late (or right after the K-th later one)\n"
                   "  hold[=MS],before=K   the datagram itself MS ahead of the K-th later one\n"
                   "  cmd=HEX              only datagrams whose first byte (the command) is HEX\n"
                   "A later datagram is one the relay sends on (after=) or takes in (before=);\n"
                   "copies do not count. e.g. \"hold=5 times=0\" \"copy=2,before=1 times=0\";\n"
                   "\"way=todrive cmd=11 from=3 times=1 copy,after=2\" (a request copied toward the drive).\n",
                   stderr);
        return 2;
    }
    try {
        const std::string listen = argv[1], drive = argv[2];
        const auto colon = drive.rfind(':');
        if (colon == std::string::npos)
            throw std::runtime_error("the drive is ADDR:PORT");
        const auto at = listen.rfind(':');
        const std::string listenAddress = listen.substr(0, at);
        vo::test::TUdpRelay relay(listenAddress, drive.substr(0, colon),
                                  static_cast<uint16_t>(std::stoul(drive.substr(colon + 1))), nullptr,
                                  at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoul(listen.substr(at + 1))));
        for (int i = 3; i < argc; ++i)
            relay.Add(argv[i]);
        std::printf("%s:%u\n", listenAddress.c_str(), unsigned(relay.Port()));
        std::fflush(stdout);
        signal(SIGINT, OnSignal);
        signal(SIGTERM, OnSignal);
        while (!gStop)
            pause();
        using W = vo::test::TRelayWay;
        std::fprintf(stderr, "udprelay: to the drive %zu in, %zu out; from the drive %zu in, %zu out; %zu copies\n",
                     relay.Received(W::ToDrive), relay.Sent(W::ToDrive), relay.Received(W::FromDrive),
                     relay.Sent(W::FromDrive), relay.Copies());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "udprelay: %s\n", e.what());
        return 2;
    }
    return 0;
}
