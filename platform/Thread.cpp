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

TEvent::TEvent(bool ManualReset, bool InitialState) : FSet(InitialState ? 1u : 0u), FManualReset(ManualReset) {}

void TEvent::SetEvent() {
    if (FSet.exchange(1) == 1)
        return; // already set: whoever sleeps was woken by the first set
    // Pairs with the waiter's count before it sleeps: either the waiter sees
    // the set word and does not sleep, or the count is seen here.
    if (FWaiters.load() > 0)
        FutexWake(FSet, FManualReset ? INT32_MAX : 1);
}

void TEvent::ResetEvent() {
    FSet.store(0);
}

bool TEvent::IsSet() const {
    return FSet.load() == 1;
}

bool TEvent::WaitFor(int64_t Milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Milliseconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        if (FManualReset) {
            if (FSet.load() == 1)
                return true;
        } else {
            uint32_t set = 1;
            if (FSet.compare_exchange_strong(set, 0))
                return true;
        }
        int64_t left = -1;
        if (Milliseconds >= 0) {
            const auto now = Clock::now();
            if (now >= deadline)
                return false;
            left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        }
        FWaiters.fetch_add(1);
        FutexWait(FSet, 0, left);
        FWaiters.fetch_sub(1);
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
