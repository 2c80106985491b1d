#pragma once
// The device driver: the server-side object of one opened drive. It binds the
// drive to one index of one port driver, owns the semaphore that serialises
// the server actors on the drive, hands frames to the port driver and routes
// the frames that come back: to the server actor that waits for that command
// code, or else to the drive's default queue on the GUI side. It also writes
// the communication trace (debug group 1). The trace never shows a
// password: the bytes of a login telegram after its command, the value of a
// password parameter written and the value in the answer to a password read
// are written as "**".
//
// Threads: everything runs on the communication server's thread, except the
// trace switch (the debug manager calls SetDebugHandler from the GUI thread);
// the routing fields and the trace handler are guarded all the same, so a
// port driver may deliver frames from another thread.
#include "comm/PortDrv.h"
#include "kernel/Debug.h"
#include "kernel/MxMLib20.h"
#include "kernel/MxTLib20.h"
#include "platform/AnsiString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vo {

// Result codes of the device driver.
inline constexpr uint8_t OvraResNoPortDriver = 0x90; // the device has no port driver
inline constexpr uint8_t OvraResNotOwner = 0x91; // the sender does not own the device
inline constexpr uint8_t OvraResOffLine = 0xA0; // device off-line: only the login may pass

// The parameters that hold the drive's user-level passwords, by their UPID:
// 0CC0h and 0CC5h (the master UPIDs, and the device UPIDs of 2x and 3x
// drives), the device UPIDs 7044h and 7048h on 4x drives. Their values are
// never shown in a trace or a printout.
bool IsPasswordUPID(int32_t UPID);

class TDeviceDriver {
public:
    // Binds PortIndex at PortDriver (Assign) and keeps the port driver only
    // when that succeeds (otherwise every Output gives 0x90). MainQueue is
    // the server's request queue, through whose node frames that answer no
    // request are sent to the default queue (nullptr: such frames are
    // dropped).
    TDeviceDriver(std::shared_ptr<TPortDriver> PortDriver, int32_t PortIndex, TMxQueue* MainQueue);
    // Detaches from the port driver (when not done yet).
    virtual ~TDeviceDriver();
    TDeviceDriver(const TDeviceDriver&) = delete;
    TDeviceDriver& operator=(const TDeviceDriver&) = delete;

    // Called before each frame is sent: may change the frame, or set Handled
    // and return a result instead of sending. The base passes everything.
    virtual uint8_t ModifyOutput(MyAnsiString& Frame, bool& Handled);
    // Called for each received frame before it is routed: may change it, or
    // set Handled to drop it. The base does nothing.
    virtual void ModifyInput(MyAnsiString& Frame, bool& Handled);

    // Unbinds the index at the port driver and closes it (a driver that
    // still serves other devices stays open); afterwards every Output gives
    // 0x90. Called when the device is closed, even while an actor still
    // holds the device.
    void Detach();

    // Sets or clears (empty handler) the trace handler. With a Gate, a frame
    // is traced only while the gate's manager writes lines anywhere
    // (TDebugManager::WantsLines); without one, every frame is traced.
    void SetDebugHandler(TDebugHandler DebugHandler, const TDebugManager* Gate = nullptr);
    void SetDefaultQueue(uint16_t Ident, uint8_t Domain, uint8_t Info);

    // Lets Sender wait (from its step) for the semaphore for at most Timeout ms.
    void ObtainDevice(TMxTask& Sender, int64_t Timeout);
    // 0x91 when Sender does not own the semaphore; else releases it, 0.
    uint8_t ReleaseDevice(TMxTask& Sender);
    bool IsOwner(const TMxTask& Sender) const { return Semaphore.IsOwner(Sender); }

    // Routes frames whose first byte is ServiceId to Queue, once a request
    // has been written (Output) and until its answer was taken
    // (AnswerTaken): a frame received before the last request was written,
    // or after its answer was taken, is never taken for an answer: it is a
    // surplus answer (a late or doubled answer of an earlier request),
    // counted and dropped. Raises
    // "<class>.AssignCurrentService: current service is already assigned"
    // while a code is assigned.
    void AssignCurrentService(TMxQueue& Queue, uint8_t ServiceId);
    // The holding actor took Frame as the answer to the request written
    // last: further frames of its command are surplus answers.
    void AnswerTaken(const MyAnsiString& Frame);
    // The holding actor received Frame for its request but cannot take it
    // (Misfit: it does not fit the request, so it cannot be any request's
    // answer that was displaced), or threw it away unread: a surplus answer
    // as well.
    void AnswerDiscarded(const MyAnsiString& Frame, bool Misfit = false);
    // The holding actor waits for late answers of its request's earlier
    // sends: frames of its command are routed to it again.
    void AwaitLateAnswers();
    // Raises "<class>.ReleaseCurrentService: wrong current service queue"
    // when Queue is not the assigned one.
    void ReleaseCurrentService(TMxQueue& Queue);
    // The assigned command code, -1 when none.
    int32_t CurrentServiceIdent() const;

    // Sends one frame: 0x90 without port driver, 0x91 when Sender does not
    // own the semaphore, ModifyOutput's result when it handles the frame,
    // else the port driver's result. Exceptions of the port driver pass on.
    uint8_t Output(TMxTask& Sender, const MyAnsiString& Msg);
    // The input event given to the port driver; Received is the frame's
    // LinkStamp (0: now).
    void InputEvent(int32_t PortIndex, const MyAnsiString& Frame, uint64_t Received = 0);

    // Surplus answers so far: frames of a request's command that were not
    // taken for its answer because they came before it was written, after
    // its answer was taken, after the command was released, or did not fit
    // it. Each is a late or doubled answer.
    uint64_t SurplusAnswers() const { return FSurplus.load(); }
    // Those of them whose bytes differ from the answer last taken for their
    // command: if such a frame is a request's real answer, the answer taken
    // for that request was another one's (a doubled answer came first).
    uint64_t ConflictingAnswers() const { return FConflicts.load(); }
    // Whether a surplus answer came within the last AWhileMs milliseconds.
    bool SurplusWithin(int64_t AWhileMs) const;

    // A device whose drive left a request unanswered after every send, and
    // sent nothing at all meanwhile, is silent: its LinkStamp at that moment
    // (0: not silent). Any frame from the drive ends the silence. MarkSilent
    // marks it unless a frame came since FramesReceived() was ReceivedBefore,
    // also one that comes while it marks.
    void MarkSilent(uint64_t ReceivedBefore);
    uint64_t SilentSince() const { return FSilentSince.load(); }

    // True (with the count) when there are surplus answers not reported yet
    // and the last report is ten seconds old or there was none; the report
    // counts as made.
    bool SurplusReportDue(uint64_t& Count);
    // Frames handed to the port driver and frames received, so far.
    uint64_t FramesSent() const { return FFramesSent.load(); }
    uint64_t FramesReceived() const { return FFramesReceived.load(); }

    std::shared_ptr<TPortDriver> PortDriver() const;
    int32_t PortIndex() const { return FPortIndex; }
    TMxSemaphore& DeviceSemaphore() { return Semaphore; }

    virtual const char* ClassName() const { return "TDeviceDriver"; }

private:
    // Bytes from HiddenFrom on are written as "**" (passwords).
    void Trace(bool Sent, const MyAnsiString& Frame, size_t HiddenFrom);

    mutable std::mutex FLock; // routing fields, default queue, trace handler, port driver
    bool DefaultQueueAssigned = false;
    uint16_t DefQueueIdent = 0;
    uint8_t DefQueueDomain = 0;
    uint8_t DefQueueInfo = 0;
    std::shared_ptr<TPortDriver> FPortDriver;
    int32_t FPortIndex;
    TMxQueue* FMainQueue;
    TDebugHandler FDebugHandler;
    // Read without the lock: a frame nobody traces costs a flag test only.
    std::atomic<bool> FTraceOn{false}; // FDebugHandler is set
    std::atomic<const TDebugManager*> FTraceGate{nullptr};
    // The command code of the last request when it read a password (its
    // answer's value is hidden in the trace), else -1.
    std::atomic<int> FPasswordAnswer{-1};
    TMxSemaphore Semaphore;
    int32_t FCurrentServiceIdent = -1;
    TMxQueue* CurrentServiceQueue = nullptr;
    // The LinkStamp taken as the current request was written; 0 while none
    // was written since the code was assigned.
    uint64_t FWrittenAt = 0;
    // A request was written and its answer not taken yet.
    bool FOutstanding = false;
    // The command of the request written last (-1: none), and per command
    // the answer taken last (surplus frames are compared with it).
    int32_t FLastCommand = -1;
    MyAnsiString FLastRequest; // the request written last
    MyAnsiString FLastAnswers[256];
    // Under FLock.
    void CountSurplus(const MyAnsiString& Frame, bool Misfit = false);
    std::atomic<uint64_t> FSurplus{0};
    std::atomic<uint64_t> FConflicts{0};
    std::atomic<int64_t> FLastSurplusAt{0}; // steady milliseconds, 0: never
    std::atomic<uint64_t> FSilentSince{0};
    uint64_t FSurplusReported = 0; // under FLock
    int64_t FSurplusReportedAt = 0;
    std::atomic<uint64_t> FFramesSent{0};
    std::atomic<uint64_t> FFramesReceived{0};
};

// The trace text of a frame by port type: "(<time>) - COM1 OUT: 10 01 00 ",
// "(<time>) - CAN (5) - IN: ...", "(<time>) - ETH (10.0.0.5) - OUT: ...".
// At most the first 255 bytes are written; those from HiddenFrom on as "**"
// (a password's bytes: the frame's length stays visible).
MyAnsiString DeviceTraceText(const MyAnsiString& Time, const MyAnsiString& PortType,
                             const MyAnsiString& PortName, int32_t PortIndex, bool Sent,
                             const MyAnsiString& Frame, size_t HiddenFrom = MyAnsiString::npos);

} // namespace vo
