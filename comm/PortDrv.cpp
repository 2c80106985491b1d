/*
 * Keeps two parallel tables of callbacks, one entry per device index, and routes traffic between a
 * medium and its devices. Output checks the open flag and passes a request to the subclass's Send;
 * Input goes the other way and calls the event stored for the index. Assign does not look at the
 * open flag, and both Open and Close empty the tables, so a binding lasts only when it is made
 * after Open. Both tables must have the same length at all times, because a size check on the
 * input table also covers the error table.
 */
#include "comm/PortDrv.h"

namespace vo {

// A negative count becomes 0, with which Assign refuses every index.
TPortDriver::TPortDriver(int32_t APortCount) : FPortCount(APortCount < 0 ? 0 : APortCount) {}

TPortDriver::~TPortDriver() {
    TPortDriver::Close();
}

void TPortDriver::Open(TMxScheduler& AScheduler, TThreadManager& AThreadManager) {
    std::lock_guard lock(FLock);
    if (FPortIsOpen.load())
        return;
    FScheduler = &AScheduler;
    FThreadManager = &AThreadManager;
    PInpEventArray.clear();
    PErrEventArray.clear();
    FPortIsOpen.store(true);
}

void TPortDriver::Close() {
    std::lock_guard lock(FLock);
    if (!FPortIsOpen.load())
        return;
    FPortIsOpen.store(false);
    PInpEventArray.clear();
    PErrEventArray.clear();
    // The thread manager pointer stays, so ThreadManager() still returns the last one after
    // closing.
    FScheduler = nullptr;
}

uint8_t TPortDriver::Assign(int32_t PortIndex, TInpEvent OnInput, TErrEvent OnError) {
    std::lock_guard lock(FLock);
    const bool eth = IsEth();
    if (PortIndex < 0 || (!eth && PortIndex >= FPortCount))
        return OvraResIndexOutOfRange;
    // Ethernet positions are slave positions, bounded by the table size too.
    if (PortIndex >= FPortCount)
        return OvraResIndexOutOfRange;
    const auto idx = static_cast<size_t>(PortIndex);

    if (OnInput) {
        if (idx < PInpEventArray.size() && PInpEventArray[idx]) {
            if (FPortType == "CAN" && PortIndex == 0) {
                // The CAN scan rebinds index 0 for every probe.
                PInpEventArray[idx] = std::move(OnInput);
                // The result is nonzero although the new pair is already in effect, so a caller
                // must not take it for a refusal.
                PErrEventArray[idx] = std::move(OnError);
                return OvraResReplaced;
            }
            return OvraResIndexBound;
        }
        if (idx >= PInpEventArray.size()) {
            // Entries in between stay empty: binding index 4 in an empty table makes five entries,
            // of which 0 to 3 count as unbound.
            PInpEventArray.resize(idx + 1);
            PErrEventArray.resize(idx + 1);
        }
        PInpEventArray[idx] = std::move(OnInput);
        PErrEventArray[idx] = std::move(OnError);
        return 0;
    }

    // Unbinding an index that was never reached counts as success.
    if (idx >= PInpEventArray.size())
        return 0;
    // With 0, 1 and 2 bound, unbinding 1 puts the former entry 2 at index 1, and its frames must
    // then arrive under 1. The last position has no successors, so clearing it is enough.
    if (eth && PortIndex != FPortCount - 1) {
        // The entries keep the order of the Ethernet driver's slave list: the
        // later ones move down by one and the last position becomes free.
        PInpEventArray.erase(PInpEventArray.begin() + PortIndex);
        PErrEventArray.erase(PErrEventArray.begin() + PortIndex);
    } else {
        PInpEventArray[idx] = nullptr;
        PErrEventArray[idx] = nullptr;
    }
    // Trailing unbound entries are not kept.
    while (!PInpEventArray.empty() && !PInpEventArray.back()) {
        PInpEventArray.pop_back();
        PErrEventArray.pop_back();
    }
    return 0;
}

bool TPortDriver::IsBound(int32_t PortIndex) const {
    std::lock_guard lock(FLock);
    if (PortIndex < 0)
        return false;
    const auto idx = static_cast<size_t>(PortIndex);
    return idx < PInpEventArray.size() && static_cast<bool>(PInpEventArray[idx]);
}

bool TPortDriver::SetBaudRate(uint32_t) {
    return false;
}

uint8_t TPortDriver::Output(int32_t PortIndex, const MyAnsiString& Msg) {
    if (!FPortIsOpen.load())
        return OvraResPortNotOpen;
    // For "ETH" even a negative index passes through here, so Send has to cope with it.
    if (!IsEth() && (PortIndex < 0 || PortIndex >= FPortCount))
        return OvraResIndexOutOfRange;
    return Send(PortIndex, Msg);
}

uint64_t LinkStamp() noexcept {
    static std::atomic<uint64_t> stamp{0};
    // fetch_add returns the old value, so the first stamp is 1 and 0 stays free to mean "not
    // stamped".
    return stamp.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void TPortDriver::Input(int32_t PortIndex, const MyAnsiString& Msg, uint64_t Received) {
    // Stamped before the lock is taken, so that time spent waiting for it cannot give the frame a
    // later number than necessary.
    if (Received == 0)
        Received = LinkStamp();
    std::lock_guard lock(FLock);
    if (PortIndex < 0 || PortIndex >= FPortCount)
        return;
    const auto idx = static_cast<size_t>(PortIndex);
    if (idx >= PInpEventArray.size() || !PInpEventArray[idx])
        return;
    // Called under the lock: an unbinding on another thread waits for it.
    PInpEventArray[idx](PortIndex, Msg, Received);
}

MyAnsiString TPortDriver::PortName() const {
    std::lock_guard lock(FLock);
    return FPortName;
}

void TPortDriver::SetPortName(const MyAnsiString& Name) {
    std::lock_guard lock(FLock);
    FPortName = Name;
}

TMxScheduler* TPortDriver::Scheduler() const {
    std::lock_guard lock(FLock);
    return FScheduler;
}

TThreadManager* TPortDriver::ThreadManager() const {
    std::lock_guard lock(FLock);
    return FThreadManager;
}

} // namespace vo
