#pragma once
// The server actors: tasks of the server's scheduler that execute request
// messages. An actor takes one request message at a time from the server's
// request queue, executes its telegram records one after the other (obtain the
// device, send the frame, wait for the answer, send again, wait longer when
// the drive asks for it) and sends one reply message back to the sender.
//
// Request message: records of
//   command field  pattern id (hexadecimal, 1..255; echoed as an opaque tag)
//   parameter      device handle (hexadecimal)
//   parameters     the frame: byte count, then one parameter per byte
// An empty command field, or pattern id 0, ends the records.
//
// Reply message (to the request's sender, with the request's info code): per
// executed record the pattern id (upper-case hexadecimal), the result byte and,
// for results up to 0x7F and for 0xA4, the drive's answer frame. A record that
// cannot be read (a field that is no hexadecimal number, a missing field, an
// empty frame) ends the reply with the command field "ERROR" and the error
// text as its parameter; the records before it are answered normally and the
// records after it are not executed.
//
// Answers carry nothing that tells which request they answer. One rule
// matches them, resting on the drive answering its requests in order:
// - An answer is taken only when it came after its request was written, has
//   the request's command and fits it as the request's pattern says
//   (TAnswerRule: a block read brings exactly the bytes asked); anything else
//   is a surplus answer, dropped while the wait goes on.
// - Anything irregular (a send unanswered, a surplus answer, a frame that
//   fits nothing) puts the device out of step: an answer to an earlier
//   request may still come. Before the next request to such a device the
//   actor sends a barrier, the status read, sent once, whose answer no
//   other request's can be taken for; frames are dropped until it is in.
//   Then no earlier answer can come any more, without a guessed wait. A
//   barrier left unanswered ends the record with no answer (B2h), the
//   record's own request not sent; a status read is its own barrier. The
//   barrier waits one time-out for itself and one for each answer still
//   owed (at most the tries); on a quiet drive (a barrier or status read
//   left unanswered, nothing received since) one, and a status read goes
//   once.
// - An answer sent twice is a fitting surplus answer when none is owed
//   that has the bytes of the answer taken last (or that answer the bytes
//   of the one before: a copy was taken); late, cut or split answers and
//   "wait longer" are irregular only.
// - A device whose drive or link has sent an answer twice is careful from
//   then on: every record leaves it out of step, so that every request goes
//   out behind a barrier and a copy that comes later is dropped.
// - A message of several records sent while the device was not careful
//   closes with a barrier, and so does a message of one record whose
//   answer has the bytes of the answer taken just before it on the device
//   (a copy comes right after its original): a copy taken for one of them
//   shows as a real answer coming before the barrier's.
// - A message during which an answer came twice, with a record sent while
//   the device was not careful, may hold an answer taken from a copy: it is
//   executed again when every record may be repeated (reads, writes of
//   values), else every record fails at once with B7h (commands, flash
//   writes: never repeated).
// - A request answered "wait longer" keeps the device, but lends it to one
//   status read at a time: the drive reads its status out while it works,
//   so the status poll goes on. The waiting request's answer has its own
//   command and still goes to it alone. A status read the drive leaves
//   unanswered then waits for the device as any request (the drive may
//   answer it late: the device is out of step).
//
// A block transfer is a message whose records are all of block patterns and
// one device. It ends at its first failed record: the records after it
// are not sent (OvraResTransferEnded).
#include "comm/OvraDev.h"
#include "kernel/MsgTools.h"
#include "kernel/MxMLib20.h"
#include "kernel/MxTLib20.h"
#include "platform/Time.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vo {

// Result codes of the server actor (their words: comm/OvraResults).
inline constexpr uint8_t OvraResNoDevice = 0xB0; // no open device has the record's handle
inline constexpr uint8_t OvraResNoAnswer = 0xB2; // no answer after the last send
inline constexpr uint8_t OvraResBookkeeping = 0xBF; // a device still held, or none held
inline constexpr uint8_t OvraResWaitLonger = 0x01; // drive status: the drive needs longer
inline constexpr uint8_t OvraResWithData = 0xA4; // drive status that comes with data
// Nothing was sent: the device's connection to its drive is lost (the
// program's own result, never on the wire).
inline constexpr uint8_t OvraResLinkLost = 0xB4;
// Nothing was sent: the write of a parameter that is not live was cancelled
// because the firmware runs and was not to be stopped (the program's own).
inline constexpr uint8_t OvraResWriteCancelled = 0xB5;

// Nothing was sent: an earlier block of the same transfer failed.
inline constexpr uint8_t OvraResTransferEnded = 0xB6;
// The drive or link doubles answers: an answer to the message may have been
// another request's, and the message may not be executed again, or was,
// with the same outcome (the program's own result).
inline constexpr uint8_t OvraResDoubledAnswers = 0xB7;

// Whether a request may have reached the drive although no answer came: no
// answer after the last send, or a send the medium broke off part-way (the
// link ended under it). What such a request changed on the drive is unknown.
inline constexpr bool OvraResUnanswered(uint8_t Result) {
    return Result == OvraResNoAnswer || Result == OvraResSendFailed;
}

// Whether the program itself stopped the request before it went out (no
// port, no device, not logged in, the connection lost): the drive has not
// seen it. Every other failure is an answer of the drive, or unanswered.
inline constexpr bool OvraResNotSent(uint8_t Result) {
    switch (Result) {
    case OvraResIndexOutOfRange:
    case OvraResPortNotOpen:
    case OvraResNoPortDriver:
    case OvraResNotOwner:
    case OvraResOffLine:
    case OvraResNoDevice:
    case OvraResBookkeeping:
    case OvraResLinkLost:
    case OvraResWriteCancelled:
    case OvraResTransferEnded: return true;
    default: return false;
    }
}

// Time constants of a record. They count on the clock of the actor's timer
// queue: the program's real one, or a test's manual clock, on which a wait
// for an answer ends only when the test advances the clock past it.
inline TTimeConstant ServerActorAnswerTimeout{"ServerActor.AnswerTimeout", 2000};
// The wait after a "wait longer" answer without its third byte.
inline TTimeConstant ServerActorWaitLongerDefault{"ServerActor.WaitLongerDefault", 25000};
// One unit of the third byte of a "wait longer" answer (a second).
inline TTimeConstant ServerActorWaitLongerUnit{"ServerActor.WaitLongerUnit", 1000};
// Sends of one record.
inline constexpr int32_t ServerActorMaxTries = 3;
// Executions of a message that met doubled answers, at most.
inline constexpr int32_t ServerActorMessageAttempts = 3;

// What a timed wait of an actor waits for, as told to its wait watcher.
enum TAnswerWaitKind : uint8_t {
    awAnswer, // the answer to a send (or, after "wait longer", still to it)
    awBarrier // the answer to a barrier
};
// Told on the server's scheduler thread right after an actor has begun a
// timed wait (a frame already waiting ends it at once). Tests that move the
// answer clock so end the waits they mean to end as soon as they begin,
// without looking for them. The watcher runs on the server's thread: it may
// look at the actors, but must not wait for anything the server does.
using TAnswerWaitWatcher = std::function<void(TAnswerWaitKind Kind)>;

// The command field of the reply to a message that cannot be read.
inline constexpr const char* OvraReplyError = "ERROR";

class TServerActor {
public:
    // The step states.
    enum : uint8_t {
        asIdle = 0, // wait for / take a request message
        asReply = 1, // send the reply
        asNextRecord = 2,
        asSend = 3,
        asReceive = 4,
        asRecordDone = 5,
        asBeside = 6 // a status read beside a request that waits after "wait longer"
    };

    // Creates the reader, the writer and the input queue, and the task
    // "ServerActor.Create" on AScheduler, started. Its waits for answers are
    // timed by AAnswerTimers (nullptr: the program's timer queue).
    TServerActor(TMxQueue& ARequestQueue, TOvraDeviceList& AOvraDeviceList, TMxScheduler& AScheduler,
                 TMxTimerQueue* AAnswerTimers = nullptr);
    // Stops the task, releases a device still held and gives the messages in
    // hand back to the pool.
    ~TServerActor();
    TServerActor(const TServerActor&) = delete;
    TServerActor& operator=(const TServerActor&) = delete;

    // The task's step (one state per step).
    void Execute(TMxTask& Sender);

    // 0xBF when a device is already held; 0xB0 when no open device has the
    // handle; otherwise the device becomes current and the task waits (from
    // its step) for the device's semaphore; 0.
    uint8_t ObtainDevice(int32_t AIndex);
    // Releases the current device's semaphore, if any, and forgets it.
    void ReleaseCurrentDevice();
    // 0xBF without a current device; else routes ServiceId's frames of the
    // device to the input queue; 0.
    uint8_t AssignService(uint8_t ServiceId);
    void ReleaseCurrentService();
    // 0xBF without a current device; else the device's Output result.
    uint8_t SendBufferToCurrentDevice();
    // One frame from the input queue into ReceiveBuffer (empty when none).
    void ReceiveBufferFromInputQueue();
    // Gives every frame left in the input queue back to the pool (those for
    // the current device count as its surplus answers).
    void DiscardInputQueue();

    // Whom to tell of each timed wait armed from now on (empty: nobody). Any
    // thread; a call of the former watcher may still be under way.
    void WatchAnswerWaits(TAnswerWaitWatcher Watcher);

    uint8_t State() const { return FState.load(); }
    TMxTask& Task() { return *FTask; }
    TMxQueue& InputQueue() { return FInputQueue; }
    // Records finished by this actor so far (any result).
    uint64_t RecordsDone() const { return FRecordsDone.load(); }
    // Barriers sent so far.
    uint64_t BarriersSent() const { return FBarriers.load(); }

private:
    struct TRecord {
        uint8_t Pattern = 0;
        int32_t Device = 0;
        MyAnsiString Frame;
        const TAnswerRule* Rule = nullptr; // the pattern's
        uint8_t Result = 0;
        MyAnsiString Answer;
    };

    void StepIdle();
    void StepReply();
    void StepNextRecord();
    void StepSend();
    void StepReceive();
    void StepRecordDone();
    void StepBeside();
    // A status read for a device whose holder waits after "wait longer":
    // sent at once beside it. False when it cannot go so.
    bool SendBeside(const TRecord& R);
    // The beside read ended: Answered or not.
    void EndBeside(bool Answered);
    // Reads every record of the request message; a record that cannot be
    // read ends them (FReadError).
    void ReadRecords();
    // No answer to the current send: send again, or end the record.
    void MissedAnswer();
    // An answer taken, or the record's sends used up.
    void EndRecord();
    // Ends the message with "ERROR" and Text after the records executed.
    void EndWithError(const MyAnsiString& Text);
    // After the last record: the reply, or the message again, or B7h.
    void EndMessage();
    void WriteReply();
    int64_t NowMs() const;
    // Waits for the input queue up to Ms and tells the watcher.
    void WaitForAnswer(TAnswerWaitKind Kind, int64_t Ms);
    // Whether Frame can be the answer to the current send.
    bool AnswersSend(const MyAnsiString& Frame) const;

    std::atomic<uint8_t> FState{asIdle};
    TMxQueue& RequestQueue;
    TOvraDeviceList& OvraDeviceList;
    TMessageReader MessageReader;
    TMessageWriter MessageWriter;
    TMxQueue FInputQueue; // not logged on: the device driver puts into it
    TOvraDevicePtr CurrentDevice;
    TOvraDevicePtr Beside; // the device of a status read sent beside its holder's request
    int32_t CurrentService = -1; // the assigned command code, -1 when none
    uint8_t Pattern = 0;
    int32_t Device = 0;
    uint8_t Service = 0;
    uint8_t OvraRes = 0;
    MyAnsiString SendBuffer;
    MyAnsiString ReceiveBuffer;
    int32_t NumberOfTries = 0;
    int32_t MaxTries = ServerActorMaxTries; // of the current send
    int64_t DeadlineMs = 0; // end of the current wait for an answer
    const TAnswerRule* Rule = nullptr; // of the current send
    // The current send is the barrier before the record's request.
    bool InBarrier = false;
    bool Guarded = false; // the record's request goes out in step, known
    // The request message's records, the current one, and a record that
    // could not be read (its error text).
    std::vector<TRecord> Records;
    size_t Index = 0;
    bool ReadFailed = false;
    MyAnsiString ReadError;
    // Block transfer state.
    bool Transfer = false;
    bool TransferFailed = false;
    // Per device of the message: its doubled answers at the message's start
    // and whether a record went to it unguarded.
    struct TDeviceMark {
        TOvraDevicePtr Dev;
        int32_t Device = 0; // its handle
        uint64_t DoubledAtStart = 0;
        bool Unguarded = false;
        bool Checked = false; // the message's closing barrier was answered
        bool Suspect = false; // an answer just like the one before was taken
    };
    std::vector<TDeviceMark> Marks;
    // The current send is the closing barrier of a message of several
    // records sent unguarded, for Marks[FinalMark].
    bool FinalBarrier = false;
    size_t FinalMark = 0;
    uint64_t ReceivedAtSend = 0; // the device's frames when the barrier went
    int32_t Attempt = 1;
    std::atomic<uint64_t> FRecordsDone{0};
    std::atomic<uint64_t> FBarriers{0};
    std::mutex FWatcherLock;
    std::shared_ptr<const TAnswerWaitWatcher> FWatcher;
    std::unique_ptr<TMxTask> FTask; // last: destroyed first
};

} // namespace vo
