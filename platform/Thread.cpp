#include "platform/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <ctime>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace vo {

void SetCurrentThreadName(const std::string& Name) {
    // The kernel keeps 16 bytes including the terminating zero.
    std::string n = Name.substr(0, 15);
    pthread_setname_np(pthread_self(), n.c_str());
}

std::string GetCurrentThreadName() {
    char buf[32] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0)
        return {};
    return buf;
}

void SetCurrentThreadPriorityOffset(int Offset) {
    // On Linux the nice value of a normal thread can be set per thread id.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    int cur = ::getpriority(PRIO_PROCESS, tid);
    if (errno != 0)
        return;
    (void)::setpriority(PRIO_PROCESS, tid, cur + Offset);
}

// ---------------------------------------------------------------- TEvent

namespace {

// Sleeps while *Word holds Expected, at most Ms milliseconds (negative: no
// limit). Returns on a wake-up, a change, a signal or the time-out alike:
// the caller looks at the word again.
void FutexWait(std::atomic<uint32_t>& Word, uint32_t Expected, int64_t Ms) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    timespec ts{};
    timespec* timeout = nullptr;
    if (Ms >= 0) {
        ts.tv_sec = static_cast<time_t>(Ms / 1000);
        ts.tv_nsec = static_cast<long>((Ms % 1000) * 1000000);
        timeout = &ts;
    }
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAIT_PRIVATE, Expected, timeout, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& Word, int Count) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Word), FUTEX_WAKE_PRIVATE, Count, nullptr, nullptr, 0);
}

} // namespace

namespace {
constexpr uint32_t EventSet = 1;
constexpr uint32_t EventSleeper = 2;
} // namespace

TEvent::TEvent(bool ManualReset, bool InitialState)
    : FState(InitialState ? EventSet : 0u), FManualReset(ManualReset) {}

void TEvent::SetEvent() {
    const uint32_t before = FState.fetch_or(EventSet);
    if ((before & EventSet) == 0 && before >= EventSleeper)
        FutexWake(FState, FManualReset ? INT32_MAX : 1);
}

void TEvent::ResetEvent() {
    FState.fetch_and(~EventSet);
}

bool TEvent::IsSet() const {
    return (FState.load() & EventSet) != 0;
}

bool TEvent::WaitFor(int64_t Milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Milliseconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        uint32_t cur = FState.load();
        if (cur & EventSet) {
            if (FManualReset || FState.compare_exchange_weak(cur, cur & ~EventSet))
                return true;
            continue;
        }
        int64_t left = -1;
        if (Milliseconds >= 0) {
            const auto now = Clock::now();
            if (now >= deadline)
                return false;
            left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        }
        // Counted as a sleeper first: a set from here on either is seen in
        // the word (no sleep) or sees the count (and wakes the sleeper).
        cur = FState.fetch_add(EventSleeper) + EventSleeper;
        if ((cur & EventSet) == 0)
            FutexWait(FState, cur, left);
        FState.fetch_sub(EventSleeper);
    }
}

// ---------------------------------------------------------------- TThread

TThread::TThread() = default;

TThread::~TThread() {
    Terminate();
    if (FThread.joinable() && FThread.get_id() == std::this_thread::get_id())
        FThread.detach(); // destroyed from its own thread: nothing to wait for
    else
        WaitFor();
}

void TThread::Start() {
    if (FStarted)
        return;
    FStarted = true;
    FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
    FThreadId.store(std::this_thread::get_id());
    try {
        Execute();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread '%s' ended by an exception: %s\n", GetCurrentThreadName().c_str(), e.what());
        std::lock_guard<std::mutex> lock(FFatalMutex);
        FFatal = std::current_exception();
    } catch (...) {
        std::fprintf(stderr, "thread '%s' ended by an unknown exception\n", GetCurrentThreadName().c_str());
        std::lock_guard<std::mutex> lock(FFatalMutex);
        FFatal = std::current_exception();
    }
    FFinished.store(true);
}

void TThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

bool TThread::IsCurrentThread() const {
    return FThreadId.load() == std::this_thread::get_id();
}

void TThread::RenameThread(const std::string& Name) {
    if (FStarted && !FFinished.load() && FThread.joinable())
        pthread_setname_np(FThread.native_handle(), Name.substr(0, 15).c_str());
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> lock(FFatalMutex);
    return FFatal;
}

} // namespace vo
