/*
 * Moves trace lines from whichever thread produces them into a bounded queue that a reader drains.
 * DebugMessage tests the enabled flag, the sink pointer and the filter, then formats the line and
 * appends it. Those two settings are atomics, so logging does not touch the mutex that guards
 * registrations and group states. Component setters and the pending-lines callback run only after
 * the lock involved is released. The free log functions reach the manager through one global
 * pointer.
 */
#include "kernel/Debug.h"

#include "platform/Time.h"

#include <chrono>
#include <cstdio>

namespace vo {

// ---------------------------------------------------------------- sink

TDebugLineSink::TDebugLineSink(size_t Capacity) : FCapacity(Capacity ? Capacity : 1) {}

void TDebugLineSink::Append(MyAnsiString Line) {
    // Copied under the lock but called after it: a callback that went straight to Drain would
    // otherwise lock FMutex twice on one thread.
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Makes room before the push, so the size never passes FCapacity. With capacity 3 and a,
        // b, c pending, appending d leaves b, c, d and adds 1 to FDropped.
        if (FLines.size() >= FCapacity) {
            FLines.pop_front();
            ++FDropped;
        }
        FLines.push_back(std::move(Line));
        // With a capacity above 1, a size of 1 here means the queue was empty, so a burst of lines
        // gives one notification until the next Drain.
        if (FLines.size() == 1)
            notify = FNotify;
    }
    FCond.notify_all();
    if (notify)
        notify();
}

std::vector<MyAnsiString> TDebugLineSink::Drain() {
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<MyAnsiString> out(std::make_move_iterator(FLines.begin()), std::make_move_iterator(FLines.end()));
    // Moving the strings out leaves their emptied shells in the deque, so it still has to be
    // cleared.
    FLines.clear();
    return out;
}

size_t TDebugLineSink::Pending() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FLines.size();
}

uint64_t TDebugLineSink::Dropped() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FDropped;
}

void TDebugLineSink::SetOnLinesPending(std::function<void()> Notify) {
    std::lock_guard<std::mutex> lock(FMutex);
    FNotify = std::move(Notify);
}

bool TDebugLineSink::WaitForLines(size_t Count, int64_t TimeoutMs) {
    std::unique_lock<std::mutex> lock(FMutex);
    // The condition is tested before sleeping, so lines already pending return true at once. A
    // Count above FCapacity can only time out and return false.
    return FCond.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return FLines.size() >= Count; });
}

// ---------------------------------------------------------------- manager

TDebugManager::TDebugManager() = default;

// Keeps Group - 1 within the eight entries of FEnabled.
static bool ValidGroup(uint8_t Group) { return Group >= 1 && Group <= 8; }

void TDebugManager::Assign(uint8_t Group, TSetDebugHandler PSetDebugHandler) {
    if (!ValidGroup(Group))
        return;
    bool enabled;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FList.push_back({Group, PSetDebugHandler});
        // Read in the same locked section as the registration: an Enable on another thread either
        // finds the new entry in FList or has already set the flag seen here, so the component
        // gets its handler either way.
        enabled = FEnabled[Group - 1];
    }
    if (enabled && PSetDebugHandler)
        PSetDebugHandler(GroupMessage(Group));
}

void TDebugManager::Enable(uint8_t Group) {
    if (!ValidGroup(Group))
        return;
    // The setters are copied so that they run unlocked; one that calls Assign or IsEnabled neither
    // deadlocks nor disturbs the loop over FList.
    std::vector<TSetDebugHandler> targets;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FEnabled[Group - 1] = true;
        for (const auto& n : FList)
            if (n.Group == Group)
                targets.push_back(n.SetDebugHandler);
    }
    for (auto& t : targets)
        if (t)
            t(GroupMessage(Group));
}

void TDebugManager::Disable(uint8_t Group) {
    if (!ValidGroup(Group))
        return;
    std::vector<TSetDebugHandler> targets;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FEnabled[Group - 1] = false;
        for (const auto& n : FList)
            if (n.Group == Group)
                targets.push_back(n.SetDebugHandler);
    }
    for (auto& t : targets)
        if (t)
            t(TDebugHandler{});
}

bool TDebugManager::IsEnabled(uint8_t Group) const {
    if (!ValidGroup(Group))
        return false;
    std::lock_guard<std::mutex> lock(FMutex);
    return FEnabled[Group - 1];
}

TDebugHandler TDebugManager::GroupMessage(uint8_t Group) {
    // The handler keeps a plain pointer to the manager, so it must not be called once the manager
    // is gone.
    return [this, Group](uint16_t Code, const MyAnsiString& Text) { DebugMessage(Group, Code, Text); };
}

void TDebugManager::DebugMessage(uint8_t /*Group*/, uint16_t Code, const MyAnsiString& Text) {
    try {
        if (!FDebugingEnabled.load())
            return;
        TDebugLineSink* memo = FDebugMemo.load();
        if (!memo)
            return;
        // faNone is dropped as well as faDeny: a code that no rule decides is not written.
        if (FFilter.Filter(Code) != faAllow)
            return;
        char head[16];
        // Code 0x0103 gives "[0103] ", seven characters and the terminator, which fits the 16
        // bytes.
        std::snprintf(head, sizeof head, "[%.4X] ", static_cast<unsigned>(Code));
        memo->Append(head + Text);
    } catch (...) {
        // a trace line never disturbs its caller
    }
}

// The three levels pass the same flag, sink and filter tests as telegram traces, so a rule that
// denies code 2 also hides errors.
void TDebugManager::LogInfo(const MyAnsiString& Msg) { DebugMessage(0, 0, "***INFO: " + Msg); }
void TDebugManager::LogWarning(const MyAnsiString& Msg) { DebugMessage(0, 1, "***WARNING: " + Msg); }
void TDebugManager::LogError(const MyAnsiString& Msg) { DebugMessage(0, 2, "***ERROR: " + Msg); }

// ---------------------------------------------------------------- globals

namespace {
std::atomic<TDebugManager*> GDebugManager{nullptr};
// Taken when the unit is initialised, at program start.
const int64_t GStartMicroseconds = SteadyMicroseconds();
} // namespace

TDebugManager* DebugManager() noexcept { return GDebugManager.load(); }
void SetDebugManager(TDebugManager* Manager) noexcept { GDebugManager.store(Manager); }

void LogInfo(const MyAnsiString& Text) {
    // The pointer is loaded once, so the null test and the call use the same manager.
    if (auto* m = DebugManager())
        m->LogInfo(Text);
}

void LogWarning(const MyAnsiString& Text) {
    if (auto* m = DebugManager())
        m->LogWarning(Text);
}

void LogError(const MyAnsiString& Text) {
    if (auto* m = DebugManager())
        m->LogError(Text);
}

MyAnsiString FormatSecondsFromStart(int64_t Microseconds) {
    char buf[64];
    // 1234567 microseconds become 1.234567 seconds and print as 1.235 after five spaces.
    std::snprintf(buf, sizeof buf, "%10.3f", static_cast<double>(Microseconds) / 1e6);
    return buf;
}

MyAnsiString MillisecondsFromStart() {
    return FormatSecondsFromStart(SteadyMicroseconds() - GStartMicroseconds);
}

} // namespace vo
