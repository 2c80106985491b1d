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
// Answers carry nothing that tells which request they answer. An answer is
// taken only when it came after its request was written and fits it (a
// block answer brings exactly the bytes asked for); anything else is a
// surplus answer, dropped while the wait goes on within the time-out.
//
// A block transfer is a message whose records are all block reads or writes
// of one device. It ends at its first failed record: the records after it
// are not sent (OvraResTransferEnded). After its last answer the actor
// waits a little (the settle time) with the device held: a doubled answer
// taken for a request shows as that request's real answer coming in on top,
// with other bytes (TDeviceDriver::ConflictingAnswers). While the device has
// had surplus answers lately, every record settles, longer. A transfer that
// saw a conflicting answer is executed again, up to
// ServerActorTransferAttempts times; after that its records fail with
// OvraResDoubledAnswers. So a transfer gives the drive's bytes or fails.
//
// A drive that left a request unanswered after every send and sent nothing
// meanwhile is silent: until the drive sends again, every record is sent
// once (whether it was asked for before or after the silence was found: it
// gives "no answer" either way, or the drive's answer). Every unanswered
// record waits out the answers it still owes, also when the drive sent
// nothing meanwhile: a drive busy for longer than the tries answers late. A
// refusal or any other frame is no silence.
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

// Result codes of the server actor.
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
// The drive or link doubles answers: no answer of the transfer could be
// trusted, again and again (the program's own result).
inline constexpr uint8_t OvraResDoubledAnswers = 0xB7;

// The commands of block reads: get memory / flash block.
inline constexpr bool IsBlockReadCommand(uint8_t Command) {
    return Command == 0x30 || Command == 0x36;
}
// The commands of block transfers: the block reads, set memory / flash /
// encrypted flash block.
inline constexpr bool IsBlockCommand(uint8_t Command) {
    return IsBlockReadCommand(Command) || Command == 0x31 || Command == 0x32 || Command == 0x37;
}
// Whether Answer can be the answer to Request: a block read answered with
// status 0 brings exactly as many data bytes as asked (the request's last
// byte); every other answer fits.
bool AnswerFitsRequest(const MyAnsiString& Request, const MyAnsiString& Answer);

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
// After a record that was sent more often than it was answered, the wait for
// each answer still owed (a late answer of an earlier send): answers carry
// nothing that tells which request they answer, so one that came only now
// would otherwise be taken for the next request of the same command. It is
// longer than the answer time-out: the owed answers follow one another as far
// apart as the sends did.
inline TTimeConstant ServerActorLateAnswerWait{"ServerActor.LateAnswerWait", 3000};
// The settle time after the last answer of a block transfer: at least this,
// and at least twice the longest time an answer of the transfer took (a
// doubled answer taken for the last request is followed by the real answer
// within about the drive's answer time).
inline TTimeConstant ServerActorSettleFloor{"ServerActor.SettleFloor", 2};
// While the device has had surplus answers lately (within
// ServerActorDoubledMemory), every record of a transfer settles, for at
// least this long: a double then comes while its original is the answer last
// taken, and is dropped as a plain double.
inline TTimeConstant ServerActorDoubledSettle{"ServerActor.DoubledSettle", 50};
inline TTimeConstant ServerActorDoubledMemory{"ServerActor.DoubledMemory", 30000};
// Executions of a block transfer that met conflicting answers, at most.
inline constexpr int32_t ServerActorTransferAttempts = 3;

// What a timed wait of an actor waits for, as told to its wait watcher.
enum TAnswerWaitKind : uint8_t {
    awAnswer, // the answer to a send (or, after "wait longer", still to it)
    awLateAnswers // the answers still owed after the record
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
        asLateAnswers = 6, // wait out the answers still owed, dropping them
        asSettle = 7 // after a block transfer's last answer, with the device held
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
    // Late answers dropped while waiting them out, so far.
    uint64_t LateAnswersDropped() const { return FLateDropped.load(); }

private:
    struct TRecord {
        uint8_t Pattern = 0;
        int32_t Device = 0;
        MyAnsiString Frame;
        uint8_t Result = 0;
        MyAnsiString Answer;
    };

    void StepIdle();
    void StepReply();
    void StepNextRecord();
    void StepSend();
    void StepReceive();
    void StepRecordDone();
    void StepLateAnswers();
    void StepSettle();
    // Reads every record of the request message; a record that cannot be
    // read ends them (FReadError).
    void ReadRecords();
    // No answer to the current send: send again, or end the record.
    void MissedAnswer();
    // To asRecordDone, or first to asLateAnswers while answers are owed.
    void EndRecord();
    // Ends the message with "ERROR" and Text after the records executed.
    void EndWithError(const MyAnsiString& Text);
    // After a settle: on to the next record, or at the transfer's end
    // answered; executed again or failed after conflicting answers.
    void EndSettle();
    void WriteReply();
    int64_t NowMs() const;
    // Waits for the input queue up to Ms and tells the watcher.
    void WaitForAnswer(TAnswerWaitKind Kind, int64_t Ms);

    std::atomic<uint8_t> FState{asIdle};
    TMxQueue& RequestQueue;
    TOvraDeviceList& OvraDeviceList;
    TMessageReader MessageReader;
    TMessageWriter MessageWriter;
    TMxQueue FInputQueue; // not logged on: the device driver puts into it
    TOvraDevicePtr CurrentDevice;
    int32_t CurrentService = -1; // the assigned command code, -1 when none
    uint8_t Pattern = 0;
    int32_t Device = 0;
    uint8_t Service = 0;
    uint8_t OvraRes = 0;
    MyAnsiString SendBuffer;
    MyAnsiString ReceiveBuffer;
    int32_t NumberOfTries = 0;
    int32_t AnswersSeen = 0; // frames of the record's command taken from the input queue (not "wait longer")
    int32_t AnswersOwed = 0; // in asLateAnswers
    int32_t MaxTries = ServerActorMaxTries; // of the current record
    uint64_t SurplusAtRecord = 0; // the device's counts at the record's first send
    uint64_t ReceivedAtRecord = 0;
    int64_t SentAtMs = 0; // the current send, on the actor's clock
    int64_t DeadlineMs = 0; // end of the current wait for an answer
    // The request message's records, the current one, and a record that
    // could not be read (its error text).
    std::vector<TRecord> Records;
    size_t Index = 0;
    bool ReadFailed = false;
    MyAnsiString ReadError;
    // Block transfer state.
    bool Transfer = false;
    bool TransferFailed = false;
    int32_t Attempt = 1;
    uint64_t ConflictsAtStart = 0;
    int64_t LongestAnswerMs = 0;
    std::atomic<uint64_t> FRecordsDone{0};
    std::atomic<uint64_t> FLateDropped{0};
    std::mutex FWatcherLock;
    std::shared_ptr<const TAnswerWaitWatcher> FWatcher;
    std::unique_ptr<TMxTask> FTask; // last: destroyed first
};

} // namespace vo
