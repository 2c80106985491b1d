/*
 * Moves drive frames between one UDP socket and the slaves bound by address. A datagram goes from
 * ReadDatagrams through UDPRead into its slave's queue; the slave's task then calls SlaveInput,
 * which hands it to the base under the slave's current position. The trigger event branches off in
 * UDPRead, by way of FTriggerQueue and TriggerStep when that queue exists. Where locks nest,
 * FEndpointLock is taken before FRxLock and FLock before FSlaveLock; new code has to keep that
 * order.
 */
#include "comm/ETHdrv.h"

#include "kernel/Debug.h"
#include "kernel/functions.h"
#include "platform/Exception.h"
#include "platform/UdpSocket.h"

#include <chrono>
#include <thread>

namespace vo {

namespace {

std::atomic<uint16_t> GEthDrivePort{20000};

// Puts the sender's address in front of the data, most significant byte first, so that one message
// text carries both: 0xC0A80105 becomes C0 A8 01 05. TriggerStep takes the two apart again.
MyAnsiString PackTrigger(const MyAnsiString& Data, int32_t FromIP) {
    MyAnsiString s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(FromIP) >> (24 - 8 * i)) & 0xFF);
    return s + Data;
}

} // namespace

uint16_t EthDrivePort() noexcept {
    return GEthDrivePort.load();
}

void SetEthDrivePort(uint16_t Port) noexcept {
    GEthDrivePort.store(Port);
}

// ------------------------------------------------------------------ slave

TETHSlave::TETHSlave(TETHDriver& Driver, int32_t DeviceIP, TMxScheduler& Scheduler)
    : TPortSlave(Scheduler, "ETHSlave.Create", [&Driver, DeviceIP](const MyAnsiString& Frame, uint64_t Received) { Driver.SlaveInput(DeviceIP, Frame, Received); }),
      FDeviceIP(DeviceIP) {}

// ------------------------------------------------------------------ driver

TETHDriver::TETHDriver() : TPortDriver(65535) {
    SetPortType("ETH");
}

// The slaves are moved out of the list first and stopped without FSlaveLock, because a step still
// running may need that lock in GetSlaveIndex. Datagrams arriving meanwhile find an empty list.
// SwitchOff does nothing for a driver that was not opened, and calling the base's Close directly
// avoids the closing pause.
TETHDriver::~TETHDriver() {
    std::vector<std::unique_ptr<TETHSlave>> slaves;
    {
        std::lock_guard lock(FSlaveLock);
        slaves.swap(ETHSlaves);
    }
    for (auto& s : slaves)
        s->Stop();
    slaves.clear();
    SwitchOff();
    TPortDriver::Close();
}

void TETHDriver::SetOnTrigger(TTriggerEvent Handler) {
    std::lock_guard lock(FMessageLock);
    FOnTrigger = std::move(Handler);
}

MyAnsiString TETHDriver::MessageStr() const {
    std::lock_guard lock(FMessageLock);
    return FMessageStr;
}

uint16_t TETHDriver::LocalPort() const {
    std::lock_guard lock(const_cast<std::mutex&>(FEndpointLock));
    return FIDUdpServer ? FIDUdpServer->LocalPort() : 0;
}

int32_t TETHDriver::NoOfSlaves() const {
    std::lock_guard lock(FSlaveLock);
    return static_cast<int32_t>(ETHSlaves.size());
}

// The position holds only as long as the caller keeps FLock, as Assign and SlaveInput do; without
// it an unbinding may shift the list right after the return.
int32_t TETHDriver::GetSlaveIndex(int32_t PortIndex) const {
    std::lock_guard lock(FSlaveLock);
    for (size_t i = 0; i < ETHSlaves.size(); ++i)
        if (ETHSlaves[i]->DeviceIP() == PortIndex)
            return static_cast<int32_t>(i);
    return -1;
}

bool TETHDriver::IsBound(int32_t PortIndex) const {
    return GetSlaveIndex(PortIndex) >= 0;
}

void TETHDriver::SwitchOn(TThreadManager& AThreadManager) {
    std::lock_guard lock(FEndpointLock);
    auto socket = std::make_unique<TUdpSocket>();
    socket->Open();
    TThreadClient* client = AThreadManager.NewThreadClient();
    client->SetOnEvent([this](TThreadClient&) { ReadDatagrams(); });
    // Attached after the handler is set, so the first event already finds it. An event that comes
    // before FIDUdpServer is set below makes ReadDatagrams return at once.
    client->AttachWaitHandle(socket->Handle());
    bool trigger;
    {
        std::lock_guard ml(FMessageLock);
        // Looked at only here: a handler set after opening gets no queue or task, and UDPRead
        // calls it on the receiving thread.
        trigger = static_cast<bool>(FOnTrigger);
    }
    if (trigger && MxScheduler()) {
        FTriggerQueue = std::make_unique<TMxQueue>();
        FTriggerTask = std::make_unique<TMxTask>(*MxScheduler(), "ETHDriver.Trigger");
        FTriggerTask->SetOnExecute([this](TMxTask& Sender) { TriggerStep(Sender); });
        FTriggerTask->Start();
        // Published before the socket is, so that the first datagram read already takes the way
        // through the queue.
        FTriggerTarget.store(FTriggerQueue.get());
    }
    std::lock_guard rl(FRxLock);
    FIDUdpServer = std::move(socket);
    FClient = client;
}

// Takes everything out of the members under the lock and destroys it after releasing the lock,
// since freeing the task waits for a running step, whose handler may call Send or LocalPort and so
// need FEndpointLock. With nothing switched on it has no effect, which lets the failure paths of
// both Open methods call it at any stage.
void TETHDriver::SwitchOff() {
    std::unique_ptr<TUdpSocket> socket;
    std::unique_ptr<TMxTask> task;
    std::unique_ptr<TMxQueue> queue;
    std::unique_ptr<TThreadManager> own;
    {
        std::lock_guard lock(FEndpointLock);
        if (FClient) {
            TThreadManager* owner = FClient->Owner();
            FClient->SetOnEvent(nullptr); // waits for a reception in progress
            FClient->Release();
            FClient = nullptr;
            owner->WaitUntilSettled(2000); // no poll on the socket any more
        }
        FTriggerTarget.store(nullptr);
        {
            // Releasing the client does not stop a read begun by TakeWaitingFrames; this lock
            // waits for that one too.
            std::lock_guard rl(FRxLock);
            socket = std::move(FIDUdpServer);
        }
        task = std::move(FTriggerTask);
        queue = std::move(FTriggerQueue);
        own = std::move(FOwnThreadManager);
    }
    // The task goes before the queue it waits on, and the driver's own thread manager goes last,
    // after the client and the socket it served.
    task.reset();
    queue.reset();
    socket.reset();
    own.reset();
}

void TETHDriver::Open(TMxScheduler& AScheduler, TThreadManager& AThreadManager) {
    if (PortIsOpen())
        return;
    FWithoutScheduler.store(false);
    try {
        SwitchOn(AThreadManager);
    } catch (const std::exception& e) {
        SwitchOff();
        throw Exception(e.what(), ExplanationOf(e));
    }
    TPortDriver::Open(AScheduler, AThreadManager);
}

void TETHDriver::Open() {
    if (PortIsOpen())
        return;
    try {
        auto own = std::make_unique<TThreadManager>();
        TThreadManager& tm = *own;
        {
            std::lock_guard lock(FEndpointLock);
            // Stored before SwitchOn, so that SwitchOff also frees the manager when switching on
            // fails.
            FOwnThreadManager = std::move(own);
        }
        SwitchOn(tm);
        // The base's Open wants a scheduler, so all drivers opened this way share this idle one;
        // FWithoutScheduler makes Assign refuse to put a receive task on it.
        static TMxScheduler NoScheduler; // never runs a step
        FWithoutScheduler.store(true);
        TPortDriver::Open(NoScheduler, tm);
    } catch (const std::exception& e) {
        SwitchOff();
        throw Exception(e.what(), ExplanationOf(e));
    }
}

void TETHDriver::Close() {
    if (!PortIsOpen() || NoOfSlaves() > 0)
        return;
    SwitchOff();
    // Blocks the calling thread; a constant of 0 skips the pause.
    if (const int64_t delay = EthDriverCloseDelay.Milliseconds(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    TPortDriver::Close();
}

// FLock is held while the base's table and the slave list change, so SlaveInput cannot see them
// out of step. With slaves A, B and C, unbinding B clears entry 1 and moves C from position 2 to
// 1. Binding an address twice gives OvraResIndexBound; unbinding an unknown one gives 0.
uint8_t TETHDriver::Assign(int32_t APortIndex, TInpEvent OnInput, TErrEvent OnError) {
    // Recorded before any check, so LastPortIndex also names an address that was refused.
    FPortIndex.store(APortIndex);
    std::unique_ptr<TETHSlave> gone;
    {
        std::lock_guard lock(FLock);
        if (OnInput) {
            if (IsBound(APortIndex))
                return OvraResIndexBound;
            TMxScheduler* scheduler = Scheduler();
            if (!scheduler || FWithoutScheduler.load())
                throw Exception("ETHDriver.Assign: no scheduler for the receive task of " + IntToIPStr(APortIndex));
            // The number of slaves is the next free position: with three bound, the new one gets
            // entry 3 and push_back puts its slave at 3. The slave is listed only after the base
            // has accepted, so its first frame finds the handlers in place.
            const uint8_t res = TPortDriver::Assign(NoOfSlaves(), std::move(OnInput), std::move(OnError));
            if (res == 0) {
                auto slave = std::make_unique<TETHSlave>(*this, APortIndex, *scheduler);
                std::lock_guard sl(FSlaveLock);
                ETHSlaves.push_back(std::move(slave));
            }
            return res;
        }
        const int32_t index = GetSlaveIndex(APortIndex);
        if (index < 0)
            return 0;
        TPortDriver::Assign(index, nullptr, nullptr);
        std::lock_guard sl(FSlaveLock);
        gone = std::move(ETHSlaves[static_cast<size_t>(index)]);
        ETHSlaves.erase(ETHSlaves.begin() + index);
    }
    // Outside the lock: freeing the task waits for a step in progress, which
    // may wait for the lock.
    gone->Stop();
    gone.reset();
    return 0;
}

// Holding FEndpointLock keeps SwitchOff from taking the socket away during the send. A failure is
// logged and returned, not raised; 0 means only that the socket took the datagram, not that the
// drive received it.
uint8_t TETHDriver::Send(int32_t PortIndex, const MyAnsiString& Msg) {
    std::lock_guard lock(FEndpointLock);
    if (!FIDUdpServer)
        return OvraResSendFailed;
    try {
        FIDUdpServer->SendTo(static_cast<uint32_t>(PortIndex), EthDrivePort(), Msg);
    } catch (const std::exception& e) {
        LogInfo(FName + ": " + e.what() + " (" + IntToIPStr(PortIndex) + ")");
        return OvraResSendFailed;
    }
    return 0;
}

// All drives share the one socket, so the index makes no difference.
void TETHDriver::TakeWaitingFrames(int32_t /*PortIndex*/) {
    ReadDatagrams();
}

void TETHDriver::ReadDatagrams() {
    std::lock_guard rl(FRxLock);
    if (!FIDUdpServer)
        return;
    MyAnsiString data;
    uint32_t address = 0;
    uint16_t port = 0;
    // Datagrams that were waiting together were received together: one
    // stamp for them, taken before any of them is handed on.
    const uint64_t received = LinkStamp();
    while (FIDUdpServer->ReceiveFrom(data, address, port))
        UDPRead(data, static_cast<int32_t>(address), received);
}

// A datagram from an unbound address still updates MessageStr and fires the trigger; it just
// reaches no slave. The handler is copied so that it runs without FMessageLock and may itself call
// MessageStr or SetOnTrigger.
void TETHDriver::UDPRead(const MyAnsiString& Data, int32_t FromIP, uint64_t Received) {
    TTriggerEvent trigger;
    {
        std::lock_guard lock(FMessageLock);
        FMessageStr = Data;
        trigger = FOnTrigger;
    }
    {
        std::lock_guard lock(FSlaveLock);
        for (auto& slave : ETHSlaves)
            if (slave->DeviceIP() == FromIP) {
                // Put runs under FSlaveLock, so Assign cannot take the slave out and free it
                // meanwhile. The search can stop here because Assign binds an address only once.
                slave->Put(Data, Received);
                break;
            }
    }
    if (!trigger)
        return;
    if (TMxQueue* q = FTriggerTarget.load()) {
        TMxMessage* msg = TMxMessage::Create();
        msg->SetText(PackTrigger(Data, FromIP));
        q->PutMessage(msg);
    } else {
        trigger(*this, Data, FromIP);
    }
}

// Handles at most one message per step and then waits on the queue again. The handler is fetched
// anew, so one replaced since the datagram arrived is called in its new form.
void TETHDriver::TriggerStep(TMxTask& Sender) {
    TMxQueue* queue = FTriggerTarget.load();
    if (!queue)
        return;
    if (TMxMessage* msg = queue->GetMessage()) {
        const MyAnsiString packed = msg->GetText();
        TMxMessage::Free(msg);
        TTriggerEvent trigger;
        {
            std::lock_guard lock(FMessageLock);
            trigger = FOnTrigger;
        }
        // The first four bytes are the address from PackTrigger; C0 A8 01 05 is shifted back
        // together to 0xC0A80105.
        if (trigger && packed.size() >= 4) {
            uint32_t ip = 0;
            for (int i = 0; i < 4; ++i)
                ip = (ip << 8) | static_cast<uint8_t>(packed[static_cast<size_t>(i)]);
            trigger(*this, packed.substr(4), static_cast<int32_t>(ip));
        }
    }
    Sender.WaitFor(*queue, MxInfinite);
}

// The lock spans the lookup and Input, so the position cannot shift between them. A frame still
// queued for an address unbound meanwhile is dropped.
void TETHDriver::SlaveInput(int32_t DeviceIP, const MyAnsiString& Frame, uint64_t Received) {
    std::lock_guard lock(FLock);
    const int32_t index = GetSlaveIndex(DeviceIP);
    if (index >= 0)
        Input(index, Frame, Received);
}

} // namespace vo
