#pragma once
// TCommDriver: a byte-level driver of one serial port for scripts and the
// serial test tool. It knows no telegram framing: the caller sends raw bytes
// and arms a receiver that collects incoming bytes into the caller's buffer
// until a stop condition holds (a given character, a character out of a set,
// or a byte count); then the trigger event fires.
//
// The driver reads only while a receiver is armed. After a trigger (and right
// after Open) the first byte that arrives is kept as the pending byte and the
// port stops reading; the next receiver processes that byte first, except
// WaitForChar, which drops it.
//
// Threads: the port's receive handler, and with it the stop conditions and
// OnTrigger, run on the thread of the thread manager given at creation (the
// "CommPortManager" thread). Arming runs on the caller's thread. All receive
// state (pending byte, buffer position and count, condition) is guarded by
// one lock, which is also held while OnTrigger runs: a handler must only
// record the trigger and hand its work over (TTriggerHandOver, ComMan.h); it
// may call the driver again on the same thread (the lock is recursive).
#include "platform/AnsiString.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vo {

class TCommPort;
class TThreadManager;

enum TStopCondition : uint8_t { scNoCondition = 0,
                                scSingleChar = 1,
                                scCharSet = 2,
                                scCharCount = 3 };

// The parity the driver's callers use; the port keeps its own code (0 none,
// 1 odd, 2 even).
enum TCommParity : uint8_t { cpNone = 0,
                             cpEven = 1,
                             cpOdd = 2 };

// A set of 8-bit characters: bit n for character n.
using TCharSet = std::bitset<256>;

class TCommDriver {
public:
    using TNotifyEvent = std::function<void(TCommDriver& Sender)>;
    static const char* ClassName() noexcept { return "TCommDriver"; }

    // "Internal Error: ThreadManager not assigned" without a thread manager.
    // The port starts as "COM1", 9600 baud, 8 data bits, no parity, one stop
    // bit.
    explicit TCommDriver(TThreadManager* AThreadManager);
    // Closes the port; no trigger fires after it.
    ~TCommDriver();
    TCommDriver(const TCommDriver&) = delete;
    TCommDriver& operator=(const TCommDriver&) = delete;

    // Settings, used by the next Open. Every setter raises "TCommDriver:
    // configuration not allowed when port is open" while the port is open.
    MyAnsiString GetPortIdent() const;
    void SetPortIdent(const MyAnsiString& Value);
    uint32_t GetBaudRate() const;
    void SetBaudRate(uint32_t Value);
    // "Internal Error: unknown parity type" when the port holds another code.
    TCommParity GetParity() const;
    // A value outside the type changes nothing.
    void SetParity(TCommParity Value);
    uint8_t GetDataBits() const;
    void SetDataBits(uint8_t Value);
    // The port's stop-bit code: 0 one, 1 one and a half, 2 two.
    uint8_t GetStopBits() const;
    void SetStopBits(uint8_t Value);

    // Opens the port paused, nothing pending (errors of the port raise and
    // leave it closed).
    void Open();
    // Closes the port; a receiver armed before is dropped.
    void Close();
    bool IsOpen() const;

    // Arm the receiver. BufPtr nullptr: bytes are not stored (and not
    // counted). With a buffer, at most MaxCount bytes are written into it
    // from its start; reaching MaxCount fires the trigger with stop character
    // 0, and a MaxCount of 0 or less fires it at once. A stop character is
    // never stored.
    void WaitForChar(char* BufPtr, char AChar, int32_t MaxCount);
    void WaitForCharSet(char* BufPtr, const TCharSet& ACharSet, int32_t MaxCount);
    void WaitForCharCount(char* BufPtr, int32_t MaxCount);
    // Arms no condition without a buffer: the receiver runs and drops every
    // byte.
    void ResetReceiver();

    // Queues a copy of the bytes and returns at once; the caller's memory is
    // free again on return. "TRsPort.SendBuffer: an error occured!" when the
    // port refuses them.
    void SendBuffer(const void* BufPtr, int32_t ByteCount);

    void SetOnTrigger(TNotifyEvent Handler);
    // The port with its settings (its own parity code).
    const TCommPort& CommPort() const noexcept { return *FCommPort; }

    // The receiver's state (read under its lock).
    int32_t GetRxBufCount() const;
    char GetLastStopChar() const;
    TStopCondition GetStopCondition() const;
    bool GetPaused() const;
    bool GetDataReady() const;

private:
    void CheckClosed() const;
    void InitReceiver(char* BufPtr, int32_t MaxCount, TStopCondition Condition, const TCharSet* CharSet, char StopChar);
    void CommPortReceive(const MyAnsiString& Data, uint8_t& NextSize, bool& Stopped);
    void ProcessDataChar();
    void TriggerStopCondition(char Character);

    std::unique_ptr<TCommPort> FCommPort;
    TThreadManager* FThreadManager;
    mutable std::recursive_mutex FInitReceiverLock; // everything below
    TNotifyEvent FOnTrigger;
    char* FRxBufPtr = nullptr;
    int32_t FRxBufCount = 0;
    int32_t FMaxRxBufCount = 0;
    bool FRecording = false;
    bool FPaused = true;
    bool FDataReady = false;
    char FDataChar = 0;
    TStopCondition FStopCondition = scNoCondition;
    char FStopChar = 0;
    TCharSet FStopCharSet;
    char FLastStopChar = 0;
};

} // namespace vo
