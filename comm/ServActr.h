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
// Answers carry nothing that tells which request they answer. The link model:
// a drive answers the requests of one device in the order it received them
// (the one exception: a status read beside a request it answered "wait
// longer"); the link may lose, cut, split, copy or delay any single frame,
// and a copied or delayed frame may come after later ones. On it:
// - Fit: an answer is taken only when it came after its request was written,
//   echoes its command and fits it (TAnswerFit: the data size the record
//   tells, a block read exactly the bytes asked); anything else is a surplus
//   answer, dropped.
// - Barrier: a request whose answer nothing else can pass for (a flash read
//   whose length, or pair of lengths read in turn, is a tag of its own:
//   TDeviceDriver::NextBarrier, TBarrierTags; before the login answer is
//   known, a status read). Once its answer is in, the drive owes no answer
//   to a request written before it. A refusal is its answer too: it has no
//   tag, so a copy of an earlier refusal of a flash read can end a window
//   early (that copy is the window's one fault). A device out of step (a
//   send unanswered, a surplus answer) gets one before its next request.
// - Proof: the records of one device in a message (a segment) hold the
//   device from the first request to the closing barrier's answer. Between
//   the two, a proof window (TProofWindow), every frame of a record's
//   command that no record took is counted: the window is proven when each
//   such frame is byte-equal to the answer of every record of its command
//   sent before it came (since the last opening barrier's answer before
//   it) and answers no write or command. A record left unanswered fails
//   alone. Unproven, the segment is executed again, each record in a
//   window of its own, when every record may be repeated
//   (RequestMayRepeat); a record is executed ServerActorMessageAttempts
//   times at most (the segment's first execution counts), then fails with
//   B7h; a segment that may not be repeated fails whole with B7h. A
//   closing barrier left unanswered (three sends, each under a new tag)
//   fails the values with B8h.
// - Which segments are proven: on a careful device (a network link, or one
//   that met a surplus answer) every record; else every write, command and
//   refusal, and a read whose answer has the bytes of the answer taken just
//   before it on the device for another request. Other reads on a serial
//   line that never copied are taken in order, unproven.
// - Settle: a device that met copies waits their delay after each window
//   (TCopyDelay); one whose copies came only along with later answers
//   sends that many settling barriers after it and proves each record in
//   a window of its own; ProofCopyCleanRun answers without a copy end both.
// - Wait longer: a request the drive answered "wait longer" keeps the
//   device, but one status read at a time goes out beside it. So does a
//   send that follows one left unanswered; a status read beside it that
//   meets silence too ends with B2h at once, so that the status poll tells
//   a silent drive within two waits. A status read beside takes the first
//   status frame that comes after it was written, unproven: on a link that
//   copies, the copy of an earlier status answer can be it.
// - Lost: a drive shown lost gets its status probes alone (and the login and
//   logout), one a second at most; other records are not sent (B4h) or not
//   sent again (B2h), and a window opened before fails (B8h). A probe
//   answered while the drive owes answers is proven by a barrier after it.
// - Logout: from the moment the program begins to log out of a drive
//   (TOvraDevice::LoggingOut), none of its records still queued goes out
//   (BBh; a write sent in an execution before and not proven: B2h), only
//   the logout telegram. A request already on the wire is still waited for,
//   and the barrier that proves its answer still goes.
//
// A block transfer is a message whose records are all of block patterns and
// one device. It ends at its first failed record: the records after it
// are not sent (OvraResTransferEnded).
#include "comm/OvraDev.h"
#include "comm/ProofWindow.h"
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
// Nothing was sent: another drive answers in place of the drive the device
// logged into, and nobody chose to go on with it (a run without window): the
// program's own result, never on the wire.
inline constexpr uint8_t OvraResDriveChanged = 0xB9;
// Nothing was sent: the write of a parameter that is not live was cancelled
// because the firmware runs and was not to be stopped (the program's own).
inline constexpr uint8_t OvraResWriteCancelled = 0xB5;

// Nothing was sent: an earlier block of the same transfer failed.
inline constexpr uint8_t OvraResTransferEnded = 0xB6;
// Nothing was sent: the program logs out of the drive (or takes it
// offline), and work under way sends nothing more after the request in
// hand (the program's own result, never on the wire).
inline constexpr uint8_t OvraResLoggedOut = 0xBB;
// The drive answered, but not the barrier (a flash read) after the answer,
// so the answer could not be confirmed as its own: its value is not given
// (the program's own result).
inline constexpr uint8_t OvraResUnconfirmed = 0xB8;
// The drive or link doubles answers: an answer to the message may have been
// another request's, and the message may not be executed again, or was,
// with the same outcome (the program's own result).
inline constexpr uint8_t OvraResDoubledAnswers = 0xB7;
// A write whose answer met doubled answers was read back and the drive
// holds another value that the program's own writes do not explain (or
// the write may not go again): it was not sent again (the program's own
// result). What the drive holds is told in the drive's notice.
inline constexpr uint8_t OvraResHeldOther = 0xBA;

// Whether a request may have reached the drive although no answer came: no
// answer after the last send, a send the medium broke off part-way (the
// link ended under it), or an answer the barrier after it could not confirm.
// What such a request changed on the drive is unknown.
inline constexpr bool OvraResUnanswered(uint8_t Result) {
    return Result == OvraResNoAnswer || Result == OvraResSendFailed || Result == OvraResUnconfirmed;
}

// Whether what a write did on the drive is unknown: unanswered, or answered
// only among answers that could not be told from copies (the link may have
// carried the request twice), or read back then holding another value:
// the value is read again, never taken as refused.
inline constexpr bool OvraResWriteUnknown(uint8_t Result) {
    return OvraResUnanswered(Result) || Result == OvraResDoubledAnswers || Result == OvraResHeldOther;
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
    case OvraResDriveChanged:
    case OvraResWriteCancelled:
    case OvraResTransferEnded:
    case OvraResLoggedOut: return true;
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
// Executions of a segment whose answers could not be proven, at most.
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
        asBeside = 6, // a status read beside a request that waits after "wait longer"
        asSettle = 7, // the copies of a link that copies pass before the next window
        asProbe = 8 // a drive shown lost: the time before its next probe passes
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
    // StatusRead: a status read alone, which may go beside a request
    // answered "wait longer" while it waits.
    uint8_t ObtainDevice(int32_t AIndex, bool StatusRead = false);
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
    // While a watcher of answer waits is installed: the request whose answer
    // the actor's latest timed wait waits for (a send's or a barrier's, a
    // status read's beside a request), known before the wait is armed; empty
    // for a wait for time alone (asSettle, asProbe), or without a watcher.
    // Any thread: the watcher tells by it which wait belongs to which
    // request.
    MyAnsiString AwaitedRequest() const;
    TMxTask& Task() { return *FTask; }
    const TMxQueue& InputQueue() const { return FInputQueue; }
    // Puts a frame into the input queue, as the link's receiver does.
    void PutInput(TMxMessage* Msg) { FInputQueue.PutMessage(Msg); }
    // What the actor did so far: records finished (any result), barriers
    // sent, segments executed again.
    struct TActorCounts {
        uint64_t Records = 0;
        uint64_t Barriers = 0;
        uint64_t Repeats = 0;
    };
    TActorCounts Counts() const { return {FRecordsDone.load(), FBarriers.load(), FRepeats.load()}; }

private:
    struct TRecord {
        uint8_t Pattern = 0;
        int32_t Device = 0;
        MyAnsiString Frame;
        const TAnswerRule* Rule = nullptr; // the pattern's
        // Of the answer's data, as the record tells it: the client judges
        // it (a longer parameter answer gives its first bytes, a shorter
        // one fails by both sizes); any size of the record's command is an
        // answer to take and to count.
        TAnswerDataSize Size;
        uint8_t Result = 0;
        MyAnsiString Answer;
        bool Suspect = false; // its answer had the bytes of the one before
        bool Answered = false; // it took an answer of the drive (any status)
        uint64_t AnswerStamp = 0; // when its answer came (LinkStamp)
        bool Owed = false; // a probe sent while the drive owed answers: proven after it
        int32_t Attempts = 1; // its executions: its segment's, then those of its window of its own
        // A request that changes the drive: its id in the device's write
        // journal (0 until its first send); never written again by a redo
        // (the request says so: its value starts an action).
        uint64_t Id = 0;
        bool StartsAction = false;
        // A write whose answer could not be proven is read back rather than
        // sent again (Verify): its checks go as records of their own right
        // before it (ChecksPut of them); where the drive holds what it
        // wrote, it is done, else it goes again (Sends: its own sends, at
        // most ServerActorMessageAttempts).
        bool Verify = false;
        size_t ChecksPut = 0;
        int32_t Sends = 0;
        // The status of a refusal of its command that came in its unproven
        // window and no record took (0: none): its answer, where its
        // read-back shows the drive did not take it.
        uint8_t RefusedInWindow = 0;
        // Put by the actor itself: a check's read, or a piece of a redo
        // (NameOnly: what cannot be written again, only read). No reply
        // record.
        bool Internal = false;
        bool NameOnly = false;
        // Of a write and of the actor's own records only (most records have
        // none): its checks; what a redo's piece is (for the drive's
        // notice) and what the drive held where it differed.
        struct TReadBack {
            std::vector<TWriteCheck> Checks;
            MyAnsiString What;
            MyAnsiString Held;
            // A redo's piece: the last value written to it (empty: not
            // known), a sentence told as it is (nothing read for it), why a
            // setting was not written again; a setting's UPID, area and
            // from when a copy may have come (TWriteJournal::Restore).
            MyAnsiString Last;
            MyAnsiString Sent; // a last write's value whose outcome is not known
            MyAnsiString Told;
            MyAnsiString Why;
            bool Value = false; // a word, block or parameter (else a command)
            bool Setting = false;
            bool ReadFailed = false;
            uint16_t Upid = 0;
            std::vector<uint8_t> Areas; // a setting's areas in doubt, one check each
            int64_t CopiesFromMs = 0;
            // What the setting's areas came to, decided together.
            std::vector<TWriteJournal::TRestore::TArea> Restored;
            // A write that ends OvraResHeldOther: the data the read that
            // differed found and the data written, for its client.
            MyAnsiString HeldData;
            MyAnsiString WrittenData;
            // A write sent again by the program itself over the value of an
            // older write of it (another writer's cannot be told from it):
            // that value, told with the write's outcome.
            MyAnsiString SentOver;
            // What a redo knows of its piece's place (TRedoFacts), and where
            // that is.
            TRedoFacts Facts;
            TRedoPlace Place;
        };
        std::unique_ptr<TReadBack> Back;
        TReadBack& ReadBack() {
            if (!Back)
                Back = std::make_unique<TReadBack>();
            return *Back;
        }
        bool HasChecks() const { return Back && !Back->Checks.empty(); }
        TAnswerFit Fit() const { return {Frame, Rule, {}}; }
        bool HasValue() const { return (Result <= 0x7F || Result == OvraResWithData) && !Answer.empty(); }
    };
    // What the current send is.
    enum class TPhase : uint8_t { Record,
                                  Opening,
                                  Closing,
                                  Settling }; // a barrier after a window, for late copies
    // How the current segment is proven: not at all (no barrier possible),
    // in order (a serial line that never copied: only what needs proof),
    // the whole segment in one window, or each record in a window of its own.
    enum class TProof : uint8_t { Unset,
                                  None,
                                  InOrder,
                                  Whole,
                                  PerRecord };

    void StepIdle();
    void StepReply();
    void StepNextRecord();
    void StepSend();
    void StepReceive();
    void StepBeside();
    void StepSettle();
    void StepProbe();
    // Waits the copy delay the device measured before the next send.
    // The wait after a window (or between records) for a link's copies;
    // after a window also its settling barriers.
    void Settle(bool WithBarriers);
    void EndSettling();
    // Whether the open window's records must be proven by a closing barrier.
    bool WindowNeedsProof();
    // The lengths of the flash reads among the window's records (and the
    // record about to go): no barrier may have one of them.
    std::vector<int32_t> BarrierExclusions() const;
    // A status read for a device whose holder waits after "wait longer":
    // sent at once beside it. False when it cannot go so.
    bool SendBeside(const TRecord& R);
    bool BesideUnsent = false; // the last SendBeside was lent the device but its send failed
    // The beside read ended: Answered or not.
    void EndBeside(bool Answered);
    // The device logs out and the record may not go: it ends without a
    // send (at the start of its segment, or before its first send).
    static bool HeldForLogout(const TOvraDevice& Device, const TRecord& R);
    // Reads every record of the request message; a record that cannot be
    // read ends them (ReadError).
    void ReadRecords();
    // No answer to the current send: send again, or end the send.
    void MissedAnswer();
    // The current record ends with OvraRes (and ReceiveBuffer).
    void EndRecord();
    // The closing barrier goes out next.
    void StartClosing();
    // Surplus frames of the window so far go to its count (closing: only
    // those up to the barrier's answer at BarrierStamp).
    void DrainWindow(uint64_t BarrierStamp, bool Closing);
    // The closing barrier's answer is in: are the window's values proven?
    void EvaluateWindow();
    // The window's values cannot be given: Result for each instead.
    void FailWindow(uint8_t Result);
    // The segment's answers could not be proven: again, or B7h.
    void Unproven(bool WholeSegment);
    // Before a record goes out: the device's redo (when no window is open)
    // and a write's checks go first; a write whose checks were read ends
    // without a send where the drive holds its value. False when the step
    // is done (the record ended without a send).
    bool PrepareRecord();
    // Its steps: the redo's records before the current one (PutRedo); a
    // write's checks, each a read of its own, before it (PutChecks); what
    // the checks read, as they leave the records (TakeChecks); and what
    // becomes of a piece of a redo only named (EndNamed), a setting of a
    // redo (RestoreSetting) and a write read back (JudgeReadBack). The
    // record ends without a send with Result (EndUnsent) or the drive's
    // refusal (EndRefused). Each returns false when the record ended.
    struct TCheckReads {
        bool Known = true; // every check read a value
        bool Holds = true; // every check read the value written
        bool PlaceRefused = false; // the drive refused every read of the place
        uint8_t Refusal = 0; // its status then
        MyAnsiString HeldAnswer; // the answer that differed first, or one that held
        std::vector<MyAnsiString> Data; // each check's data
        uint64_t Stamp = UINT64_MAX; // when the first answer came (LinkStamp)
    };
    void PutRedo();
    // Whether the record at I is a record whose checks were put, or one of
    // its checks after the first: nothing may be put between them (its
    // checks are the ChecksPut records right before it).
    bool AfterItsChecksBegan(size_t I) const;
    // The actor stops waiting for the answer of its send by itself (a step
    // that failed, the actor's end): the device owes that answer to it.
    void AbandonSend();
    void PutChecks();
    TCheckReads TakeChecks();
    bool EndUnsent(uint8_t Result);
    bool EndRefused(uint8_t Refusal);
    bool EndNamed(const TCheckReads& R);
    bool RestoreSetting(const TCheckReads& R);
    bool JudgeReadBack(const TCheckReads& R);
    // Whether a record queued after the current one (of the user, to the
    // same device) writes that parameter: a redo of it is left to it.
    bool QueuedWriteOf(uint16_t Upid, uint8_t Area) const;
    // Puts Recs before Records[At] (no window may hold Records[At] yet).
    void InsertRecords(size_t At, std::vector<TRecord> Recs);
    // The records From..To have their outcome: told to the device's write
    // journal.
    void ResolveWrites(size_t From, size_t To);
    // The redo records of the segment are done: what they did goes to the
    // device's notice lines, and they leave the records.
    void EndRedo();
    void CloseWindow();
    // Releases the segment's device.
    void EndSegment();
    // Ends the message with "ERROR" and Text after the records executed.
    void EndWithError(const MyAnsiString& Text);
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
    TOvraDevicePtr CurrentDevice; // held for the whole segment
    TOvraDevicePtr Beside; // the device of a status read sent beside its holder's request
    int32_t CurrentService = -1; // the assigned command code, -1 when none
    uint8_t Service = 0;
    uint8_t OvraRes = 0;
    MyAnsiString SendBuffer;
    TAnswerFit SendFit; // of the current send
    MyAnsiString ReceiveBuffer;
    uint64_t ReceiveStamp = 0;
    int32_t NumberOfTries = 0;
    int32_t MaxTries = ServerActorMaxTries; // of the current send
    int64_t DeadlineMs = 0; // end of the current wait for an answer
    // The current send went out and its answer is awaited (not yet taken,
    // nor owed after a time-out).
    bool Awaiting = false;
    uint64_t ReceivedAtSend = 0; // the device's frames when the send went
    uint64_t ReceivedAtFirstSend = 0; // and when its first send went
    TPhase Phase = TPhase::Record;
    // The request message's records, the current one, and a record that
    // could not be read (its error text).
    std::vector<TRecord> Records;
    size_t Index = 0;
    bool ReadFailed = false;
    MyAnsiString ReadError;
    // Block transfer state.
    bool Transfer = false;
    bool TransferFailed = false;
    // The segment: its records, how it is proven, its executions.
    size_t SegStart = 0;
    size_t SegEnd = 0;
    TProof Proof = TProof::Unset;
    int32_t Attempt = 1;
    // The proof window: open, its first record, its count.
    bool WindowOpen = false;
    size_t WindowFirst = 0;
    TProofWindow Window;
    uint64_t WindowLateAt = 0; // the device's late answers when it opened
    uint64_t WindowChangesAt = 0; // the device's surplus answers of changes when it opened
    std::vector<MyAnsiString> WindowRefusals; // refusals in the window that no record took
    bool ProbeWindow = false; // the open window is a probe's, sent while the drive is shown lost
    uint64_t BesideReceivedAtSend = 0; // the device's frames when the beside read went
    bool Settled = false; // the copy delay passed before the next send
    int32_t SettleLeft = 0; // settling barriers still to send
    std::atomic<uint64_t> FRecordsDone{0};
    std::atomic<uint64_t> FBarriers{0};
    std::atomic<uint64_t> FRepeats{0};
    mutable std::mutex FWatcherLock;
    std::shared_ptr<const TAnswerWaitWatcher> FWatcher;
    MyAnsiString FAwaited; // under FWatcherLock
    std::unique_ptr<TMxTask> FTask; // last: destroyed first
};

} // namespace vo
