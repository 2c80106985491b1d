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
#include "comm/AnswerRule.h"
#include "comm/PortDrv.h"
#include "kernel/Debug.h"
#include "kernel/MxMLib20.h"
#include "kernel/MxTLib20.h"
#include "platform/AnsiString.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vo {

// Result codes of the device driver (their words: comm/OvraResults).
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
    // surplus answer, counted and dropped. Rule tells which frames can be
    // the request's answer (nullptr: any). Raises
    // "<class>.AssignCurrentService: current service is already assigned"
    // while a code is assigned.
    void AssignCurrentService(TMxQueue& Queue, uint8_t ServiceId, const TAnswerRule* Rule = nullptr);
    // The holding actor took Frame as the answer to the request written
    // last: further frames of its command are surplus answers. Barrier: the
    // request was the barrier; Unanswered of its sends are still owed an
    // answer (the drive answers in order: the answer taken was the first
    // send's), and nothing older is: the device is back in step, unless
    // something irregular came after the answer.
    // True when Frame has the bytes of the answer taken last on the device
    // (and is no barrier's): it may be that answer's copy, come after this
    // request was written. Until the next barrier's answer, a whole answer
    // to this request coming on top then shows that an answer came twice.
    bool AnswerTaken(const MyAnsiString& Frame, bool Barrier = false, int32_t Unanswered = 0);
    // The holding actor received Frame for its request but cannot take it
    // (Misfit: not the request's echo with a status, or not fitting it), or
    // threw it away unread: a surplus answer as well.
    void AnswerDiscarded(const MyAnsiString& Frame, bool Misfit = false);
    // Raises "<class>.ReleaseCurrentService: wrong current service queue"
    // when Queue is not the assigned one.
    void ReleaseCurrentService(TMxQueue& Queue);

    // The holding actor's request was answered "wait longer": while it
    // waits, one status read of another actor may go out beside it (a drive
    // reads its status out while it works on such a request), so that the
    // status poll goes on. Ends when the holder releases its command.
    void LendForStatus();
    // Routes the next frame of ServiceId received after OutputBeside to
    // Queue: a status read beside the request that waits. False (nothing
    // assigned) unless such a request waits, no other read is beside it and
    // ServiceId is not its command.
    bool AssignBeside(TMxQueue& Queue, uint8_t ServiceId);
    // Sends the beside read's frame (the semaphore's owner is the waiting
    // actor): 0x90 without port driver, else the port driver's result.
    uint8_t OutputBeside(const MyAnsiString& Msg);
    // Ends the beside read of Queue: Answered, its answer was taken; else
    // it may still come, and the device is out of step.
    void ReleaseBeside(TMxQueue& Queue, bool Answered);
    // The assigned command code, -1 when none.
    int32_t CurrentServiceIdent() const;

    // Sends one frame: 0x90 without port driver, 0x91 when Sender does not
    // own the semaphore, ModifyOutput's result when it handles the frame,
    // else the port driver's result. Exceptions of the port driver pass on.
    uint8_t Output(TMxTask& Sender, const MyAnsiString& Msg);
    // The input event given to the port driver; Received is the frame's
    // LinkStamp (0: now).
    void InputEvent(int32_t PortIndex, const MyAnsiString& Frame, uint64_t Received = 0);

    // Whether the device is out of step: something irregular happened since
    // the last barrier's answer (a request unanswered, a surplus answer, a
    // frame that fits no request, "wait longer"), so an answer to an earlier
    // request may still come. The next request must wait for a barrier.
    bool OutOfStep() const;
    // Something irregular happened (the holding actor's time-out, misfit,
    // "wait longer"; a record ended on a careful device).
    void MarkOutOfStep();
    // Sends whose answers have not come yet, as far as known.
    int64_t OwedAnswers() const;
    // A barrier sent when FramesReceived() was ReceivedAtSend got no answer:
    // unless a frame came since, the drive is quiet until its next frame (a
    // barrier then waits one time-out only, not for the answers owed).
    void MarkQuiet(uint64_t ReceivedAtSend);
    bool Quiet() const { return FQuiet.load(); }
    // Whether a barrier can be sent to the drive (the port driver's
    // AnswersBarrier; false without a port driver).
    bool BarrierPossible() const;
    // Whether the drive or link has doubled an answer on this device: from
    // then on every record leaves the device out of step, so that each
    // request is sent in step (behind a barrier) and a later copy of an
    // answer is never taken for it.
    bool Careful() const { return FCareful.load(); }

    // Surplus answers so far: frames of a request's command that were not
    // taken for its answer because they came before it was written, after
    // its answer was taken, after the command was released, or did not fit
    // it.
    uint64_t SurplusAnswers() const { return FSurplus.load(); }
    // Those of them that fit and came when no answer was owed: answers the
    // drive or link sent twice.
    uint64_t DoubledAnswers() const { return FDoubled.load(); }

    // True (with the count) when there are doubled answers not reported yet
    // and the last report is ten seconds old or there was none; the report
    // counts as made.
    bool DoubledReportDue(uint64_t& Count);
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
    // Writes a request (Beside: the status read beside a waiting one) and
    // notes when it went, so that only what comes after can be its answer.
    uint8_t Write(TPortDriver& Port, const MyAnsiString& Msg, bool Beside);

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
    // A status read may go beside the holder's request (LendForStatus), and
    // the one that does: its command, queue, when it was written and
    // whether its answer is still to be routed.
    bool FLent = false;
    int32_t FBesideIdent = -1;
    TMxQueue* FBesideQueue = nullptr;
    uint64_t FBesideWrittenAt = 0;
    bool FBesideOutstanding = false;
    // The request written last, its rule, and the commands asked since the
    // last barrier's answer (a frame of one of them that is no awaited
    // answer is a surplus answer).
    int32_t FLastCommand = -1;
    MyAnsiString FLastRequest;
    const TAnswerRule* FLastRule = nullptr;
    const TAnswerRule* FRule = nullptr; // of the assigned command
    std::bitset<256> FAsked;
    // Per command: sends whose answers have not come (a fitting surplus
    // answer then is a late one, not a doubled one), and the last two
    // answers taken (a surplus answer is one sent twice when it equals the
    // last, or when the last equals the one before: a copy taken).
    std::array<int32_t, 256> FOwed{};
    std::array<MyAnsiString, 256> FLastTaken;
    std::array<MyAnsiString, 256> FTakenBefore;
    // The answer taken last on the device, of any command, barriers too.
    MyAnsiString FLastAnswer;
    // Since the last barrier's answer: the requests whose answers, taken,
    // had the bytes of the answer taken just before (see AnswerTaken).
    struct TSuspect {
        MyAnsiString Request;
        const TAnswerRule* Rule = nullptr;
    };
    std::vector<TSuspect> FSuspects;
    // Irregular events so far, and their count when the last barrier's
    // answer was routed / taken: out of step while they differ.
    uint64_t FIrregular = 0;
    uint64_t FIrregularAtRouted = 0;
    uint64_t FInStepAt = 0;
    // Under FLock.
    void CountSurplus(const MyAnsiString& Frame, bool Misfit);
    std::atomic<uint64_t> FSurplus{0};
    std::atomic<uint64_t> FDoubled{0};
    std::atomic<bool> FCareful{false};
    std::atomic<bool> FQuiet{false}; // set and cleared under FLock
    uint64_t FDoubledReported = 0; // under FLock
    int64_t FDoubledReportedAt = 0;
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
