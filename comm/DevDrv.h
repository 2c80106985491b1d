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
#include "comm/ProofWindow.h"
#include "comm/PortDrv.h"
#include "comm/WriteJournal.h"
#include "kernel/Debug.h"
#include "kernel/MxMLib20.h"
#include "kernel/MxTLib20.h"
#include "platform/AnsiString.h"

#include <atomic>
#include <deque>
#include <functional>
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

// The least time between two sends to a drive shown lost (its probes).
inline constexpr int64_t LostDriveProbeSpacingMs = 1000;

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
    // surplus answer. Raises "<class>.AssignCurrentService: current service
    // is already assigned" while a code is assigned.
    void AssignCurrentService(TMxQueue& Queue, uint8_t ServiceId);
    // Raises "<class>.ReleaseCurrentService: wrong current service queue"
    // when Queue is not the assigned one.
    void ReleaseCurrentService(TMxQueue& Queue);
    // The assigned command code, -1 when none.
    int32_t CurrentServiceIdent() const;

    // The holding actor took Frame as the answer to the request written
    // last, whose answer Fit tells. True when the answer is suspect: it has
    // the bytes of the answer taken just before it on the device, which
    // answered another request (a copy of that answer would look so).
    // Stamp: the frame's (its copies are timed from when it came).
    bool AnswerTaken(const MyAnsiString& Frame, const TAnswerFit& Fit, uint64_t Stamp = 0);
    // The holding actor took the answer to a barrier: a drive that answers in
    // order owes no answer to a request written before it, and the device
    // is in step unless something irregular came after the answer.
    // Settling: a settling barrier's (its copies measure nothing). False
    // when Frame answers the first read of a barrier of two (a pair of
    // tags): the barrier is answered once its second read's answer came,
    // and NextBarrier gives that read next. Stamp: as for AnswerTaken.
    bool BarrierAnswered(const MyAnsiString& Frame, bool Settling = false, uint64_t Stamp = 0);
    // The holding actor received Frame (at Stamp) but does not take it: a
    // surplus answer as well.
    void AnswerDiscarded(const MyAnsiString& Frame, uint64_t Stamp);
    // A send of Fit's request got no answer in time: the answer may still
    // come, late (the device is out of step).
    void SendUnanswered(const TAnswerFit& Fit);
    // The holding actor stopped waiting for the answer of a send of Fit's
    // request by itself (a failure of its own, not the time-out): the
    // answer, when it comes, is that send's, neither missing nor one no
    // request took (the device is out of step until a barrier's answer).
    void SendAbandoned(const TAnswerFit& Fit);

    // The barrier to send now: a flash block read at the drive's flash base
    // whose length names it among the barriers of the copy horizon (the
    // least recently used of every length the drive's buffer allows:
    // TBarrierTags), so that no late or copied answer of an earlier one
    // passes for it; or the status read while the drive's login answer is
    // not known. Fit is what its answer must be.
    // Excluded: lengths a flash read of the window asks (the barrier never
    // fits a record of its own window).
    MyAnsiString NextBarrier(TAnswerFit& Fit, const std::vector<int32_t>& Excluded = {});
    // Whether a barrier can be sent to the drive (the port driver's
    // AnswersBarrier; false without a port driver).
    bool BarrierPossible() const;

    // A proof window of the holding actor: from OpenWindow on, every surplus
    // frame is kept with its stamp until taken (TakeWindowFrames), so that
    // the actor counts it (TProofWindow); CloseWindow ends it.
    struct TStampedFrame {
        MyAnsiString Frame;
        uint64_t Stamp = 0;
    };
    void OpenWindow();
    std::vector<TStampedFrame> TakeWindowFrames();
    void CloseWindow();
    // The clock of the answer waits (the holding actor's): the copies of
    // barrier answers are timed on it.
    void UseClock(std::function<int64_t()> NowMs);
    // The holding actor's wait for an answer: how long the drive may take
    // to answer (so may it to a copy of a request: TWriteJournal).
    void UseAnswerTime(int64_t AnswerMs);
    // The wait a "wait longer" answer asks for: its third byte in units of
    // ServerActorWaitLongerUnit, or ServerActorWaitLongerDefault.
    static int64_t WaitLongerMs(const MyAnsiString& Frame);
    // A "wait longer" answer came for the holding actor's request (a
    // surplus one is seen here): a copy of a request of its command may be
    // answered that much later.
    void WaitLongerTaken(const MyAnsiString& Frame);
    // How long the holding actor waits after a window for the copies of a
    // link that copies answers (TCopyDelay); 0 while none was measured.
    int64_t CopyWaitMs() const;
    // The barriers the holding actor sends after a window, after the wait,
    // for copies that come along with later answers (TCopyDelay); 0 while
    // none came so.
    int32_t SettlingBarriers() const;
    // A window met Count copies of answers it took, or answers of its
    // commands beside those taken: told as doubled.
    void CopiesMet(size_t Count);
    // Barriers sent whose tag had been used within the copy horizon.
    uint64_t BarrierTagsReused() const;

    // The holding actor's request was answered "wait longer": while it
    // waits, one status read of another actor may go out beside it (a drive
    // reads its status out while it works on such a request), so that the
    // status poll goes on. Ends when the holder releases its command.
    // AfterSilence: lent because the holder's request follows a send left
    // unanswered; a status read beside it that meets silence too tells the
    // drive silent at once (BesideAfterSilence) instead of waiting in line.
    void LendForStatus(bool AfterSilence = false);
    // Whether the status read beside the holder went out while the holder
    // met silence (LendForStatus(true)).
    bool BesideAfterSilence() const;
    // Task waits for the device with a status read (Waits), or no longer: a
    // request answered "wait longer" meanwhile ends its wait for the
    // semaphore (eiAbort), so that the read goes beside it.
    void AwaitStatus(TMxTask& Task, bool Waits);
    // Task waits for the device with a status read of ServiceId, unless the
    // device is lent for such a read already (false: nothing waits, the read
    // goes beside). The check, the registration and the wait are one step
    // under the lock LendForStatus takes, so a lend cannot fall between them
    // and leave the read in line behind every try of the holder.
    bool AwaitDeviceForStatus(TMxTask& Task, uint8_t ServiceId);
    // Routes the next frame of ServiceId received after OutputBeside to
    // Queue: a status read beside the request that waits. False (nothing
    // assigned) unless such a request waits, no other read is beside it and
    // ServiceId is not its command.
    bool AssignBeside(TMxQueue& Queue, uint8_t ServiceId);
    // Sends the beside read's frame (the semaphore's owner is the waiting
    // actor): 0x90 without port driver, else the port driver's result.
    uint8_t OutputBeside(const MyAnsiString& Msg);
    // Ends the beside read of Queue: Answered, its answer was taken; else
    // it may still come (late), and the device is out of step.
    void ReleaseBeside(TMxQueue& Queue, bool Answered);

    // Sends one frame: 0x90 without port driver, 0x91 when Sender does not
    // own the semaphore, ModifyOutput's result when it handles the frame,
    // else the port driver's result. Exceptions of the port driver pass on.
    uint8_t Output(TMxTask& Sender, const MyAnsiString& Msg);
    // The input event given to the port driver; Received is the frame's
    // LinkStamp (0: now).
    void InputEvent(int32_t PortIndex, const MyAnsiString& Frame, uint64_t Received = 0);

    // Whether the device is out of step: something irregular happened since
    // the last barrier's answer (a request unanswered, a surplus answer, a
    // frame that fits no request), so an answer to an earlier request may
    // still come. The next request must wait for a barrier.
    bool OutOfStep() const;
    void MarkOutOfStep();
    // Sends that went unanswered since the last barrier's answer: their
    // answers may still come before the next barrier's.
    int64_t OwedAnswers() const;
    // A barrier or status read sent when FramesReceived() was ReceivedAtSend
    // got no answer: unless a frame came since, the drive is quiet until its
    // next frame (a barrier then waits one time-out only).
    void MarkQuiet(uint64_t ReceivedAtSend);
    bool Quiet() const { return FQuiet.load(); }
    // The drive is shown lost (its status polls went unanswered): only its
    // probes go to it, each alone, without barrier or proof window (their
    // answers would come late with the rest when it answers again), at most
    // one send every LostDriveProbeSpacingMs.
    void SetShownLost(bool Value);
    bool ShownLost() const { return FShownLost.load(); }
    // How long until the next send to a drive shown lost may go (0: now).
    int64_t ProbeDueInMs() const;
    // Whether every message to the device is proven: a network link (UDP,
    // CAN), or any link once it delivered a surplus answer (a frame of an
    // asked command that no request took) that no send still owed explains:
    // that stays while it is open. The late answers of a drive that stalled
    // (sends owed, answered in order) make it careful only until they are
    // drained and ProofCopyCleanRun answers in a row came in step again.
    bool Careful() const;
    // Whether the link may bring a request to the drive twice: a network
    // link, or one that delivered an answer no send explains.
    bool MayCopy() const;

    // What the device met so far: frames sent and received, surplus answers
    // (frames of an asked command not taken for an answer), those of them
    // that were late answers to sends still owed, answers sent twice, sends
    // that went unanswered while the drive was not shown lost and whose
    // answer has not come since, and surplus answers of writes and commands
    // not late. One snapshot: the counts of one frame are all in or all out.
    struct TAnswerCounts {
        uint64_t FramesSent = 0;
        uint64_t FramesReceived = 0;
        uint64_t Surplus = 0;
        uint64_t Late = 0;
        uint64_t Doubled = 0;
        uint64_t Missing = 0;
        uint64_t Changes = 0; // surplus answers of writes and commands, late ones not
        // Of the late answers, those received before the program gave up
        // waiting for them (LinkStamp): the program's own delay.
        uint64_t HeldUp = 0;
        // Whole surplus answers that no send owed explains and that are no
        // copy of a barrier's answer (a window may still call them copies).
        uint64_t Unexplained = 0;
        // Answers taken that would fit a send whose answer was missing then:
        // had that answer come late (a second fault in the window), it
        // could have taken the place of the one taken.
        uint64_t StandIns = 0;
        // Of Changes, those that came while a proof window was open: the
        // window counts each as an answer too many (Doubled) as well.
        uint64_t WindowedChanges = 0;
        // Of the late answers, those of sends the program stopped waiting
        // for by itself (SendAbandoned): its own failure, not the link's.
        uint64_t Abandoned = 0;
    };
    TAnswerCounts Counts() const;
    uint64_t DoubledAnswers() const { return FDoubled.load(); }
    // Answers of a write or a command that no send explains: the link may
    // have repeated such a request.
    uint64_t RepeatedChanges() const { return FChanges.load(); }
    // Surplus answers of a change that the drive took (status 0), late
    // ones too: each may be that of a request the link brought again.
    uint64_t ChangeAnswers() const { return FChangeAnswers.load(); }

    // The writes of the copy time (TWriteJournal), so that what a copied
    // request undid is read back and written again. The holding actor
    // tells each send of a request that changes the drive (Id: the
    // record's, StartsAction: never written again) and each record's
    // outcome once it is proven or final.
    void WriteSent(uint64_t Id, const MyAnsiString& Request, bool StartsAction);
    void WriteResolved(uint64_t Id, TWriteJournal::TOutcome Outcome);
    void WriteReadBack(uint64_t Id, uint64_t ReadStamp);
    // A write read back holding another value ended failed and was told
    // (TWriteJournal::HeldOther).
    void WriteHeldOther(uint64_t Id, const std::vector<MyAnsiString>& Held);
    // A parameter read was answered (TWriteJournal::ValueRead).
    void ValueRead(const MyAnsiString& Read, const MyAnsiString& Answer);
    // A surplus answer of a change came: what to read back (and write
    // again where the drive lost it) before the next window. RedoDue reads
    // a flag only.
    bool RedoDue() const { return FRedoDue.load(std::memory_order_acquire); }
    std::vector<TWriteJournal::TRedo> TakeRedo();
    void RedoEnded();
    // Whether a write of a redo piece's place went since the redo was taken
    // (TWriteJournal::WrittenSince).
    bool RedoPlaceWrittenSince(const TRedoPlace& Place) const;
    // Whether a setting of a redo goes again, its areas together, at the
    // moment of writing (TWriteJournal::Restore), and the lines that tell
    // what it came to; a setting's caption.
    TWriteJournal::TRestore Restore(uint16_t Upid, const std::vector<TWriteJournal::TAreaRead>& Reads,
                                    int64_t CopiesFromMs) const;
    std::vector<MyAnsiString> RestoreLines(uint16_t Upid, const std::vector<TWriteJournal::TRestore::TArea>& Areas,
                                           int32_t Sends, uint8_t Result) const;
    std::optional<MyAnsiString> SettingCaption(uint16_t Upid) const;
    // Whether Request writes a variable (TWriteJournal::WritesVariable).
    bool WritesVariable(const MyAnsiString& Request) const;
    // Whether a write read back holding another value goes again, and the
    // line that tells one that does not (TWriteJournal::SendAgain).
    TWriteJournal::TAgain SendAgain(uint64_t Id, const MyAnsiString& Write, const std::vector<MyAnsiString>& Held,
                                    uint8_t Refusal) const;
    MyAnsiString NotSentAgainLine(const MyAnsiString& Write, const MyAnsiString& Held, const MyAnsiString& Why,
                                  bool Acts) const;
    // The line of a write sent again over an older value (TWriteJournal::SentOverLine).
    MyAnsiString SentOverLine(const MyAnsiString& Write, const MyAnsiString& Held, uint8_t Result) const;
    // Whether a refusal in a write's window may be another request's copied
    // answer (TWriteJournal::RefusalMayBeAnothers).
    bool RefusalMayBeAnothers(uint64_t Id, const MyAnsiString& Write) const;
    // What tells the drive's settings from its variables (none: nothing is
    // written again by a redo).
    void UseSettings(TSettingCaption Settings);
    // The captions of the drive's variables, to name them in its notices.
    void UseVariables(TSettingCaption Variables);
    // A parameter's value as the parameter view shows it, for its notices
    // (TWriteJournal::SetValueWords, ValueWords).
    void UseValueWords(TWriteJournal::TParameterWords Words);
    TValueWords ValueWords(std::optional<uint16_t> Upid) const;
    // The widths the login answer told (what a write's read-back needs).
    TDriveWidths Widths() const;
    // What a redo did, for the drive's notice: written again, or what
    // cannot be and what the drive holds. Lines since the Seen-th (Seen
    // becomes the count); at most the latest few are kept.
    // Unexplained: a line of a redo after an answer no request explains
    // (else a write's own line, which names its cause itself: one not sent
    // again).
    void TellRedo(const MyAnsiString& Line, bool Unexplained = true);
    std::vector<MyAnsiString> RedoLines(uint64_t& Seen) const;
    struct TToldLine {
        MyAnsiString Text;
        bool Unexplained = true;
    };
    std::vector<TToldLine> ToldLines(uint64_t& Seen) const;
    uint64_t FramesReceived() const { return FFramesReceived.load(); }

    std::shared_ptr<TPortDriver> PortDriver() const;
    int32_t PortIndex() const { return FPortIndex; }
    const TMxSemaphore& DeviceSemaphore() const { return Semaphore; }

    virtual const char* ClassName() const { return "TDeviceDriver"; }

private:
    // Bytes from HiddenFrom on are written as "**" (passwords).
    void Trace(bool Sent, const MyAnsiString& Frame, size_t HiddenFrom);
    // Writes a request (Beside: the status read beside a waiting one) and
    // notes when it went, so that only what comes after can be its answer.
    uint8_t Write(TPortDriver& Port, const MyAnsiString& Msg, bool Beside);
    // Under FLock: a frame of an asked command that no request takes.
    void Surplus(const MyAnsiString& Frame, uint64_t Stamp);
    // Under FLock: when the frame of Stamp came off the link, for one handed
    // to an actor's queue (Now() for any other: it is judged as it comes).
    int64_t ArrivedAt(uint64_t Stamp) const;
    // Under FLock: the clock's time (0 without one).
    int64_t Now() const;
    // Under FLock: a send whose answer may still come, late; GaveUpAt is
    // the LinkStamp when its wait ended. AfterHolder: a status read beside
    // the holder's request, written after that request, which still waits:
    // its answer comes after the holder's, so the holder's answer (a
    // barrier's too) leaves it owed.
    // Abandoned: the program stopped waiting by itself (SendAbandoned).
    void Owe(const TAnswerFit& Fit, uint64_t GaveUpAt, bool AfterHolder = false, bool Abandoned = false);
    // An answer of a request sent was taken: the journal's queue (under FLock).
    void QueueAnswered();

    mutable std::mutex FLock; // everything below that is not atomic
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
    // Routing: the assigned command and its queue, when its request was
    // written (a LinkStamp; 0 while none was) and whether its answer is
    // still to come; the commands ever asked (a frame of one of them that
    // no request takes is a surplus answer, never the drive's own message).
    int32_t FCurrentServiceIdent = -1;
    TMxQueue* CurrentServiceQueue = nullptr;
    uint64_t FWrittenAt = 0;
    bool FOutstanding = false;
    std::bitset<256> FAsked;
    // The status read beside a request that waits after "wait longer", and
    // the tasks that wait for the device with a status read.
    bool FLent = false;
    bool FLentAfterSilence = false;
    bool FBesideAfterSilence = false;
    std::vector<TMxTask*> FStatusWaiters;
    int32_t FBesideIdent = -1;
    TMxQueue* FBesideQueue = nullptr;
    uint64_t FBesideWrittenAt = 0;
    bool FBesideOutstanding = false;
    // Status reads beside the holder's request that went unanswered while
    // that request still waited: the holder's answer proves nothing of
    // them (the device stays out of step, they stay owed past a barrier's
    // answer); the next request written after them does.
    int64_t FOwedAfterHolder = 0;
    // The answer taken last and the request it answered (suspect answers).
    MyAnsiString FLastAnswer;
    MyAnsiString FLastAnswerRequest;
    // Sends not answered in time, oldest first: a surplus answer that fits
    // one of them is late, not sent twice.
    struct TOwedSend {
        TAnswerFit Fit;
        uint64_t GaveUpAt = 0;
        bool Missing = false; // counted in FMissing
        bool Abandoned = false; // SendAbandoned
        uint64_t TakenAt = 0; // FAnswersTaken when it was owed
        uint64_t BarrierAt = 0; // FBarriersAnswered when it was owed
    };
    std::deque<TOwedSend> FOwed; // the latest OwedSends
    // Older sends still owed, as runs of equal sends in the order sent.
    struct TOwedRun {
        TAnswerFit Fit;
        bool Missing = false;
        bool Abandoned = false;
        uint64_t Count = 0;
    };
    std::deque<TOwedRun> FOwedRuns;
    // Under FLock: the oldest send owed that Frame fits leaves the sends
    // owed (Send: it; a run's has no GaveUpAt); false when none fits.
    bool TakeOwed(const MyAnsiString& Frame, TOwedSend& Send);
    // MayCopy, under FLock.
    bool MayCopyLocked() const;
    // Under FLock: whether Frame, taken for Request's answer, fits a send
    // whose answer went missing, other than one of Request left unanswered
    // right before (a try of the same record: its answer answers Request as
    // well), and on a line that keeps the order, other than one a barrier's
    // answer came after (its answer can come no more).
    bool FitsMissing(const MyAnsiString& Frame, const MyAnsiString& Request) const;
    uint64_t FAnswersTaken = 0;
    uint64_t FBarriersAnswered = 0;
    int64_t FOwedSinceBarrier = 0;
    bool FWindowOpen = false;
    std::vector<TStampedFrame> FWindowFrames;
    // The frames handed to an actor's queue lately: their stamps and when
    // they came. A copy that came right behind its original waits in the
    // queue until the actor gets to it; its delay is the link's, counted to
    // when it came, not the program's time in taking it.
    struct TArrival {
        uint64_t Stamp = 0;
        int64_t AtMs = 0;
    };
    std::deque<TArrival> FArrivals;
    std::function<int64_t()> FClock;
    TCopyDelay FCopyDelay;
    TBarrierTags FTags;
    // The second length of a barrier of two reads (0: none), and whether
    // that read went.
    int32_t FPairSecond = 0;
    bool FPairSecondSent = false;
    std::atomic<uint64_t> FBarriersSent{0}; // flash reads of barriers
    // The drive's login answer as far as a barrier needs it, and the
    // barriers sent so far.
    struct TBarrierFacts {
        uint8_t AddrSize = 0;
        uint8_t DataSize = 0;
        uint8_t AddrIncrement = 0;
        uint8_t MaxBuffer = 0;
        uint32_t FlashBase = 0;
    };
    // The journal's own lock (never FLock inside it).
    int64_t JournalNow() const;
    mutable std::mutex FJournalLock;
    TWriteJournal FJournal;
    std::deque<TToldLine> FRedoLines; // the latest; FRedoLinesTold of them in all
    uint64_t FRedoLinesTold = 0;
    TBarrierFacts FBarrierFacts;
    // Irregular events so far, and their count when the last barrier's
    // answer was routed / taken: out of step while they differ.
    uint64_t FIrregular = 0;
    uint64_t FIrregularAtRouted = 0;
    uint64_t FInStepAt = 0;
    std::atomic<uint64_t> FSurplus{0};
    std::atomic<uint64_t> FLate{0};
    std::atomic<uint64_t> FDoubled{0};
    std::atomic<uint64_t> FMissing{0};
    std::atomic<uint64_t> FChanges{0};
    std::atomic<uint64_t> FWindowedChanges{0};
    std::atomic<uint64_t> FChangeAnswers{0};
    std::atomic<bool> FRedoDue{false}; // FJournal.RedoDue(), set under FJournalLock
    std::atomic<int64_t> FAnswerMs{-1}; // told to FJournal (UseAnswerTime)
    std::atomic<uint64_t> FHeldUp{0};
    std::atomic<uint64_t> FAbandoned{0};
    std::atomic<uint64_t> FUnexplained{0};
    std::atomic<uint64_t> FStandIns{0};
    std::atomic<bool> FCareful{false};
    std::atomic<bool> FCarefulAfterLate{false}; // late answers of a stall, until answers come in step
    uint64_t FCleanRun = 0; // answers taken in step in a row
    std::atomic<bool> FQuiet{false}; // set and cleared under FLock
    std::atomic<bool> FShownLost{false};
    bool FProbeSent = false; // a send went while shown lost, at FProbeSentAt
    int64_t FProbeSentAt = 0;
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
