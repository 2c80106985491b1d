#include "platform/EndingSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace vo {

namespace {

int GPipe[2] = {-1, -1};

extern "C" void OnEndingSignal(int Signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(Signal);
    // A full pipe holds a signal already: nothing is lost that matters.
    [[maybe_unused]] const ssize_t n = ::write(GPipe[1], &byte, 1);
    errno = saved;
}

extern "C" void OnBrokenPipe(int) {}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

int CatchEndingSignals() {
    if (GPipe[0] >= 0)
        return GPipe[0];
    if (::pipe2(GPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction a {};
    a.sa_handler = OnEndingSignal;
    sigemptyset(&a.sa_mask);
    // Once: the next one of its kind takes the default action at once.
    a.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : EndingSignals) {
        // A signal the starter chose to ignore (nohup's SIGHUP) stays ignored.
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &a, nullptr);
    }
    return GPipe[0];
}

int TakeEndingSignal() {
    if (GPipe[0] < 0)
        return 0;
    unsigned char byte = 0;
    return ::read(GPipe[0], &byte, 1) == 1 ? byte : 0;
}

std::string EndingSignalName(int Signal) {
    switch (Signal) {
    case SIGINT: return "Ctrl+C (SIGINT)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(Signal);
    }
}

void EndBySignal(int Signal) {
    struct sigaction a {};
    a.sa_handler = SIG_DFL;
    sigemptyset(&a.sa_mask);
    ::sigaction(Signal, &a, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, Signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(Signal);
    // A signal whose default action does not end the process.
    std::_Exit(128 + Signal);
}

void IgnoreBrokenPipes() {
    struct sigaction a {};
    a.sa_handler = OnBrokenPipe;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &a, nullptr);
}

} // namespace vo
