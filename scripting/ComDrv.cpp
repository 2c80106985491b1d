#include "scripting/ComDrv.h"

#include "comm/CommPort.h"
#include "kernel/ThrdMan.h"
#include "platform/Exception.h"

#include <algorithm>
#include <string>

namespace vo {

TCommDriver::TCommDriver(TThreadManager* AThreadManager) : FThreadManager(AThreadManager) {
    if (!AThreadManager) throw Exception("Internal Error: ThreadManager not assigned");
    FCommPort = std::make_unique<TCommPort>();
    FCommPort->SetOnReceive(
        [this](const MyAnsiString& Data, uint8_t& NextSize, bool& Stopped) { CommPortReceive(Data, NextSize, Stopped); });
}

TCommDriver::~TCommDriver() {
    // The port first: after ClosePort no reception runs, so nothing reaches
    // the rest of the driver while it goes.
    try {
        FCommPort->ClosePort();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- settings

void TCommDriver::CheckClosed() const {
    if (IsOpen()) throw Exception(std::string(ClassName()) + ": configuration not allowed when port is open");
}

MyAnsiString TCommDriver::GetPortIdent() const { return FCommPort->PortName(); }

void TCommDriver::SetPortIdent(const MyAnsiString& Value) {
    CheckClosed();
    FCommPort->SetPortName(Value);
}

uint32_t TCommDriver::GetBaudRate() const { return FCommPort->Baud(); }

void TCommDriver::SetBaudRate(uint32_t Value) {
    CheckClosed();
    FCommPort->SetBaud(Value);
}

TCommParity TCommDriver::GetParity() const {
    switch (FCommPort->Parity()) {
    case 0: return cpNone;
    case 1: return cpOdd;
    case 2: return cpEven;
    default: throw Exception("Internal Error: unknown parity type");
    }
}

void TCommDriver::SetParity(TCommParity Value) {
    CheckClosed();
    switch (Value) {
    case cpNone: FCommPort->SetParity(0); break;
    case cpEven: FCommPort->SetParity(2); break;
    case cpOdd: FCommPort->SetParity(1); break;
    default: break;
    }
}

uint8_t TCommDriver::GetDataBits() const { return FCommPort->DataBits(); }

void TCommDriver::SetDataBits(uint8_t Value) {
    CheckClosed();
    FCommPort->SetDataBits(Value);
}

uint8_t TCommDriver::GetStopBits() const { return FCommPort->StopBits(); }

void TCommDriver::SetStopBits(uint8_t Value) {
    CheckClosed();
    FCommPort->SetStopBits(Value);
}

// ---------------------------------------------------------------- port

void TCommDriver::Open() {
    {
        std::lock_guard lock(FInitReceiverLock);
        FPaused = true;
        FDataReady = false;
        FRecording = false;
        FRxBufPtr = nullptr;
        FRxBufCount = 0;
        FStopCondition = scNoCondition;
    }
    FCommPort->OpenPort(*FThreadManager);
}

void TCommDriver::Close() {
    // Not under the lock: closing waits for a reception in progress, which
    // holds it.
    FCommPort->ClosePort();
    std::lock_guard lock(FInitReceiverLock);
    FPaused = true;
    FDataReady = false;
    FRecording = false;
    FRxBufPtr = nullptr;
    FStopCondition = scNoCondition;
}

bool TCommDriver::IsOpen() const { return FCommPort->IsOpen(); }

void TCommDriver::SendBuffer(const void* BufPtr, int32_t ByteCount) { FCommPort->SendBuffer(BufPtr, ByteCount); }

void TCommDriver::SetOnTrigger(TNotifyEvent Handler) {
    std::lock_guard lock(FInitReceiverLock);
    FOnTrigger = std::move(Handler);
}

// ---------------------------------------------------------------- receiver

void TCommDriver::WaitForChar(char* BufPtr, char AChar, int32_t MaxCount) {
    std::lock_guard lock(FInitReceiverLock);
    FDataReady = false; // a byte that came while paused is not part of this wait
    InitReceiver(BufPtr, MaxCount, scSingleChar, nullptr, AChar);
}

void TCommDriver::WaitForCharSet(char* BufPtr, const TCharSet& ACharSet, int32_t MaxCount) {
    InitReceiver(BufPtr, MaxCount, scCharSet, &ACharSet, 0);
}

void TCommDriver::WaitForCharCount(char* BufPtr, int32_t MaxCount) {
    InitReceiver(BufPtr, MaxCount, scCharCount, nullptr, 0);
}

void TCommDriver::ResetReceiver() { InitReceiver(nullptr, 0, scNoCondition, nullptr, 0); }

void TCommDriver::InitReceiver(char* BufPtr, int32_t MaxCount, TStopCondition Condition, const TCharSet* CharSet,
                               char StopChar) {
    bool goOn = false;
    {
        std::lock_guard lock(FInitReceiverLock);
        FStopCondition = Condition;
        FRxBufPtr = BufPtr;
        FRxBufCount = 0;
        FMaxRxBufCount = MaxCount;
        FStopChar = StopChar;
        if (CharSet)
            FStopCharSet = *CharSet;
        else
            FStopCharSet.reset();
        FRecording = BufPtr != nullptr;
        FPaused = false;
        if (FRecording && MaxCount <= 0) {
            // Nothing fits: the wait is over before it began.
            TriggerStopCondition(0);
        } else {
            if (FDataReady) ProcessDataChar();
            goOn = !FPaused;
        }
    }
    // Outside the lock; a stop the receiver asks for meanwhile is cancelled
    // by the port, and one asked for later is right (the trigger fired).
    if (goOn && IsOpen()) FCommPort->Start();
}

void TCommDriver::CommPortReceive(const MyAnsiString& Data, uint8_t& NextSize, bool& Stopped) {
    std::lock_guard lock(FInitReceiverLock);
    for (const char c : Data) {
        // A second byte while paused would replace the pending one; the port
        // hands over one byte per call, or the rest of a count, whose last
        // byte ends the wait, so it does not come to that.
        FDataChar = c;
        FDataReady = true;
        if (!FPaused) ProcessDataChar();
    }
    // A count to reach takes the rest of it in one read; any other wait
    // looks at each byte before the next is taken from the port.
    NextSize = 1;
    if (!FPaused && FRecording && FStopCondition == scCharCount && FRxBufCount < FMaxRxBufCount)
        NextSize = static_cast<uint8_t>(std::min<int32_t>(255, FMaxRxBufCount - FRxBufCount));
    if (FPaused) Stopped = true;
}

void TCommDriver::ProcessDataChar() {
    bool due = false;
    char stopChar = 0;
    switch (FStopCondition) {
    case scSingleChar:
        if (FDataChar == FStopChar) {
            due = true;
            stopChar = FDataChar;
        }
        break;
    case scCharSet:
        if (FStopCharSet.test(static_cast<uint8_t>(FDataChar))) {
            due = true;
            stopChar = FDataChar;
        }
        break;
    case scNoCondition:
    case scCharCount: break;
    default: FDataReady = false; throw Exception("Internal Error: undefined stop condition");
    }
    if (FRecording && !due && FRxBufPtr) {
        if (FRxBufCount < FMaxRxBufCount) {
            *FRxBufPtr++ = FDataChar;
            ++FRxBufCount;
        }
        if (FRxBufCount >= FMaxRxBufCount) {
            due = true;
            stopChar = 0;
        }
    }
    FDataReady = false;
    if (due) TriggerStopCondition(stopChar);
}

void TCommDriver::TriggerStopCondition(char Character) {
    FPaused = true;
    if (FStopCondition == scNoCondition) return;
    FLastStopChar = Character;
    FRecording = false;
    FStopCondition = scNoCondition;
    if (FOnTrigger) FOnTrigger(*this);
}

int32_t TCommDriver::GetRxBufCount() const {
    std::lock_guard lock(FInitReceiverLock);
    return FRxBufCount;
}

char TCommDriver::GetLastStopChar() const {
    std::lock_guard lock(FInitReceiverLock);
    return FLastStopChar;
}

TStopCondition TCommDriver::GetStopCondition() const {
    std::lock_guard lock(FInitReceiverLock);
    return FStopCondition;
}

bool TCommDriver::GetPaused() const {
    std::lock_guard lock(FInitReceiverLock);
    return FPaused;
}

bool TCommDriver::GetDataReady() const {
    std::lock_guard lock(FInitReceiverLock);
    return FDataReady;
}

} // namespace vo
