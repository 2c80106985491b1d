/*
 * Moves drive frames over a serial line in both directions. Send wraps a payload with RsFrame and
 * writes it under FRsLock. On the way in, Receiver runs on the reading thread, stamps each read
 * and feeds the state machine, whose frame handler puts a message into the queue behind FRxTarget;
 * RxStep takes it out on the scheduler's side and hands it to Input. The reading side does not
 * take FRsLock, so FRxTarget is atomic and must be set before the port opens and cleared after it
 * closes.
 */
#include "comm/RsDrv.h"

#include "comm/OvraServ.h"
#include "kernel/Debug.h"
#include "platform/Exception.h"

#include <chrono>
#include <string>
#include <thread>

namespace vo {

uint8_t RsChecksum(const MyAnsiString& Data) {
    // The sum wraps at 256: bytes 0xFF and 0x02 give 0x01.
    uint8_t sum = 0;
    for (const char c : Data)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum;
}

// A payload of 0x01 0x02 becomes 0xA5 0x02 0x03 0x01 0x02: start, length, sum, payload.
MyAnsiString RsFrame(const MyAnsiString& Payload) {
    if (Payload.size() > RsMaxPayload)
        throw Exception("RsFrame: payload of " + std::to_string(Payload.size()) + " bytes is longer than 255");
    MyAnsiString frame;
    frame.reserve(Payload.size() + 3);
    frame.push_back(static_cast<char>(RsFrameStart));
    frame.push_back(static_cast<char>(Payload.size()));
    frame.push_back(static_cast<char>(RsChecksum(Payload)));
    frame += Payload;
    return frame;
}

// ------------------------------------------------------------------ receiver

void TRsReceiver::Reset() {
    RxState = stWaitForHeader1;
    RxBuffer.clear();
    RxDataSize = 0;
    RxCheckSum = 0;
}

// Judges the collected payload by its sum and reports it. The payload is swapped out and the state
// reset before a handler runs, so the receiver is already waiting for the next frame start by
// then.
void TRsReceiver::Complete() {
    const uint8_t computed = RsChecksum(RxBuffer);
    MyAnsiString payload;
    payload.swap(RxBuffer);
    const uint8_t received = RxCheckSum;
    Reset();
    if (computed == received) {
        if (FOnFrame)
            FOnFrame(payload);
    } else if (FOnChecksumError) {
        FOnChecksumError(received, computed);
    }
}

uint8_t TRsReceiver::Receive(const MyAnsiString& Data, int64_t NowMs) {
    // An empty piece only asks how many bytes are wanted; it neither checks the gap nor renews
    // FLastByte.
    if (Data.empty())
        return RxState == stWaitForOvraFrame ? static_cast<uint8_t>(RxDataSize - RxBuffer.size()) : 1;

    // A frame whose bytes stopped coming is given up: the byte that comes now
    // starts over, looking for a frame start.
    if (RxState != stWaitForHeader1 && FGap > 0 && NowMs - FLastByte > FGap) {
        // In the header states the enum value equals the header bytes already taken, for example 2
        // in stWaitForHeader3. In the payload state it is the 3 header bytes plus what RxBuffer
        // holds.
        const size_t dropped = (RxState == stWaitForOvraFrame ? 3 : static_cast<size_t>(RxState)) + RxBuffer.size();
        Reset();
        if (FOnBroken)
            FOnBroken(dropped);
    }
    FLastByte = NowMs;

    size_t i = 0;
    while (i < Data.size()) {
        const auto b = static_cast<uint8_t>(Data[i]);
        switch (RxState) {
        case stWaitForHeader1:
            // Any other byte is skipped, which is how the receiver finds its way back after noise
            // or a dropped frame.
            if (b == RsFrameStart)
                RxState = stWaitForHeader2;
            ++i;
            break;
        case stWaitForHeader2:
            RxDataSize = b;
            RxState = stWaitForHeader3;
            ++i;
            break;
        case stWaitForHeader3:
            RxCheckSum = b;
            RxBuffer.clear();
            ++i;
            RxState = stWaitForOvraFrame;
            // Completed here because no payload byte will follow to trigger it; its sum must be 0
            // to match.
            if (RxDataSize == 0)
                Complete(); // an empty frame; the next byte is not part of it
            break;
        case stWaitForOvraID:
        case stWaitForOvraFrame: {
            const size_t missing = RxDataSize - RxBuffer.size();
            // Takes no more than this frame still needs, so the rest of the piece goes through the
            // loop as the next frame. With 10 bytes missing and 14 at hand, 10 are taken and 4
            // remain.
            const size_t take = std::min(missing, Data.size() - i);
            RxBuffer.append(Data, i, take);
            i += take;
            if (RxBuffer.size() == RxDataSize)
                Complete();
            break;
        }
        }
    }
    if (RxState == stWaitForOvraFrame)
        return static_cast<uint8_t>(RxDataSize - RxBuffer.size());
    return 1;
}

// ------------------------------------------------------------------ driver

TRsDriver::TRsDriver(int32_t PortNr, uint32_t BaudRate, MyAnsiString APortName)
    : TPortDriver(1), FPortNr(PortNr), FDefaultBaudRate(BaudRate), FFixedName(std::move(APortName)),
      FBaudRate(BaudRate) {
    SetPortType("RS");
}

// An exception must not leave a destructor, so a failure while closing is only logged. The
// qualified call names this class's Close, as virtual dispatch would not go further down here
// anyway.
TRsDriver::~TRsDriver() {
    try {
        TRsDriver::Close();
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString(e.what()) + " - TRsDriver.Destroy");
    }
}

uint32_t TRsDriver::BaudRate() const {
    std::lock_guard lock(FRsLock);
    return FBaudRate;
}

MyAnsiString TRsDriver::OpenedName() const {
    std::lock_guard lock(FRsLock);
    return FOpenedName;
}

bool TRsDriver::SetBaudRate(uint32_t BaudRate) {
    std::lock_guard lock(FRsLock);
    FBaudRate = BaudRate;
    return true;
}

// The first name that is not empty wins: the fixed name, the server's list entry, the driver's own
// port name, and last "COM" plus the number. The list counts from 0 and FPortNr from 1, so port 3
// asks for entry 2 and ends as "COM3".
MyAnsiString TRsDriver::ResolvePortName() {
    if (!FFixedName.empty())
        return FFixedName;
    if (TOvraServer* server = OvraServer()) {
        MyAnsiString name = server->GetPortName(FPortNr - 1);
        if (!name.empty())
            return name;
    }
    MyAnsiString name = PortName();
    if (!name.empty())
        return name;
    return "COM" + std::to_string(FPortNr);
}

void TRsDriver::Open(TMxScheduler& AScheduler, TThreadManager& AThreadManager) {
    if (PortIsOpen())
        return;
    const MyAnsiString name = ResolvePortName();

    auto queue = std::make_unique<TMxQueue>();
    auto port = std::make_unique<TCommPort>();
    port->SetPortName(name);
    {
        std::lock_guard lock(FRsLock);
        port->SetBaud(FBaudRate);
    }
    // The receiver is reset and given its handlers before OpenPort, because bytes may arrive on
    // the other thread as soon as the port is open.
    FReceiver.Reset();
    FReceiver.SetGap(RsDriverResyncGap.Milliseconds());
    FReceiver.SetOnFrame([this](const MyAnsiString& Payload) {
        ++FFramesReceived;
        TMxMessage* msg = TMxMessage::Create();
        // Received when its first byte was read; the next frame starts in
        // this read at the earliest.
        msg->SetText(Payload);
        // The first frame completed in a read may have begun in an earlier one and carries that
        // older stamp. Frames after it in the same read began in this read, so the stamp moves on
        // to FReadStamp.
        msg->Stamp = FFrameStamp;
        FFrameStamp = FReadStamp;
        if (TMxQueue* q = FRxTarget.load())
            q->PutMessage(msg);
        else
            TMxMessage::Free(msg);
    });
    // The name is captured by value, since the handler outlives this call's local variable.
    FReceiver.SetOnChecksumError([this, name](uint8_t Received, uint8_t Computed) {
        ++FChecksumErrors;
        LogInfo(name + ": Check sum error! " + std::to_string(Received) + "(" + std::to_string(Computed) + ")");
    });
    FReceiver.SetOnBroken([this, name](size_t Bytes) {
        ++FBrokenFrames;
        LogInfo(name + ": incomplete frame dropped after a pause (" + std::to_string(Bytes) + " bytes)");
    });
    FRxTarget.store(queue.get());
    port->SetOnReceive([this](const MyAnsiString& Data, uint8_t& NextSize, bool& Stop) { Receiver(Data, NextSize, Stop); });
    try {
        port->OpenPort(AThreadManager);
    } catch (const std::exception& e) {
        // The queue is still owned by this function and dies with the throw, so the pointer to it
        // must go first.
        FRxTarget.store(nullptr);
        throw Exception(e.what(), ExplanationOf(e));
    }

    {
        // Members are filled in only after the port has opened, so a failed opening leaves them as
        // they were.
        std::lock_guard lock(FRsLock);
        FOpenedName = name;
        CommPort = std::move(port);
        RxQueue = std::move(queue);
    }
    TPortDriver::Open(AScheduler, AThreadManager);

    if (const int64_t delay = RsDriverOpenDelay.Milliseconds(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    auto task = std::make_unique<TMxTask>(AScheduler, "RSDriver.Open");
    task->SetOnExecute([this](TMxTask& Sender) { RxStep(Sender); });
    task->Start();
    std::lock_guard lock(FRsLock);
    RxTask = std::move(task);
}

// Takes the objects out of the members under the lock, then takes them down in a fixed order.
// Calling it with nothing open finds null pointers and just restores the default baud rate.
void TRsDriver::ReleaseMedium() {
    std::unique_ptr<TCommPort> port;
    std::unique_ptr<TMxTask> task;
    std::unique_ptr<TMxQueue> queue;
    {
        std::lock_guard lock(FRsLock);
        port = std::move(CommPort);
        task = std::move(RxTask);
        queue = std::move(RxQueue);
        FBaudRate = FDefaultBaudRate;
    }
    // Outside the lock: closing waits for a reception in progress, freeing
    // the task for a step in progress.
    if (port)
        port->ClosePort();
    // Cleared only after the port is closed, so frames completed during closing still find the
    // queue.
    FRxTarget.store(nullptr);
    port.reset();
    // The task goes before the queue, because RxStep works with a raw pointer to the queue.
    task.reset();
    queue.reset(); // gives frames not yet taken back to the pool
}

void TRsDriver::Close() {
    ReleaseMedium();
    TPortDriver::Close();
}

uint8_t TRsDriver::Send(int32_t /*PortIndex*/, const MyAnsiString& Msg) {
    // Checked before RsFrame, which would throw for this length; the caller gets a result code
    // instead. OpenedName takes FRsLock itself, so it must not be called once the lock below is
    // held.
    if (Msg.size() > RsMaxPayload) {
        LogInfo(OpenedName() + ": frame of " + std::to_string(Msg.size()) + " bytes is too long for the RS232 link");
        return OvraResSendFailed;
    }
    const MyAnsiString frame = RsFrame(Msg);
    // Held during the write, so ReleaseMedium cannot take the port away in the middle of it and
    // two senders cannot mix their frames.
    std::lock_guard lock(FRsLock);
    if (!CommPort)
        return OvraResSendFailed;
    try {
        CommPort->Send(frame);
    } catch (const std::exception&) {
        return OvraResSendFailed;
    }
    return 0;
}

void TRsDriver::Receiver(const MyAnsiString& Data, uint8_t& NextSize, bool& /*Stop*/) {
    // Bytes read together were received together: a frame that starts in
    // this read (another one's doubled answer, say) was received before any
    // request written after the read began.
    FReadStamp = LinkStamp();
    // Set only between frames; a frame already under way keeps the stamp of the read it began in.
    if (FReceiver.State() == TRsReceiver::stWaitForHeader1)
        FFrameStamp = FReadStamp;
    FReceiver.Receive(Data, SteadyMilliseconds());
    // The receiver takes pieces of any size and the driver never stops the
    // port: ask for as much as a read may bring, so a whole frame (or
    // several) comes in one call instead of one per header byte.
    NextSize = static_cast<uint8_t>(RsMaxPayload);
}

// One step of the receive task: passes on at most one frame, then waits on the queue. The lock
// covers only the fetching of the pointer, so Input runs without it and can lead to a Send.
void TRsDriver::RxStep(TMxTask& Sender) {
    TMxQueue* queue;
    {
        std::lock_guard lock(FRsLock);
        queue = RxQueue.get();
    }
    if (!queue)
        return; // closing
    if (TMxMessage* msg = queue->GetMessage()) {
        // Text and stamp are copied out first, because the message is given back before Input
        // runs.
        const MyAnsiString frame = msg->GetText();
        const uint64_t received = msg->Stamp;
        TMxMessage::Free(msg);
        Input(0, frame, received);
    }
    Sender.WaitFor(*queue, MxInfinite);
}

} // namespace vo
