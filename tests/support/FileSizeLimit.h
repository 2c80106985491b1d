#pragma once
// A disk that fills up, for a test of this process alone and without root:
// while the object lives, this process may not make any regular file larger
// than Bytes (RLIMIT_FSIZE). A write past that fails with EFBIG ("File too
// large") instead of the signal that would end the process. No device of
// the machine is used, so nothing a test does can damage one, and tests
// that run at the same time do not meet. Restore before checking: a check
// that fails writes to stdout, which may be a file beyond the limit.
#include <csignal>

#include <sys/resource.h>

namespace vo::test {

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        FSet = ::getrlimit(RLIMIT_FSIZE, &FOld) == 0;
        if (FSet) {
            struct rlimit limit = FOld;
            limit.rlim_cur = Bytes;
            FSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~TFileSizeLimit() { Restore(); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    // Whether the limit holds (the system took it).
    bool Set() const noexcept { return FSet; }
    // Lifts the limit now (again: nothing).
    void Restore() noexcept {
        if (FSet)
            (void)::setrlimit(RLIMIT_FSIZE, &FOld);
        FSet = false;
        if (FOldHandler != SIG_ERR) {
            std::signal(SIGXFSZ, FOldHandler);
            FOldHandler = SIG_ERR;
        }
    }

private:
    struct rlimit FOld {};
    bool FSet = false;
    void (*FOldHandler)(int) = SIG_ERR;
};

} // namespace vo::test
