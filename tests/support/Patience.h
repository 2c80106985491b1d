#pragma once
// How long a test waits for something that must happen. Tests run beside
// builds and other suites on busy machines, where a process may not be
// scheduled for seconds: a wait for an outcome ends early only when the
// outcome is there, and its limit is one that only a hang reaches. (A test
// that means to see something *not* happen waits a short, fixed while; a
// slow machine only makes such a test weaker, never fail.)
#include <chrono>
#include <functional>
#include <thread>

namespace vo::test {

// The limit of every wait for an outcome.
inline constexpr std::chrono::milliseconds HangLimit{60000};

// Polls Pred from this thread (no event loop runs) until it holds; false
// only after Limit.
inline bool Eventually(const std::function<bool()>& Pred, std::chrono::milliseconds Limit = HangLimit) {
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (!Pred()) {
        if (std::chrono::steady_clock::now() > end)
            return Pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vo::test
