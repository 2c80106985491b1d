#include "comm/DevDrv.h"

#include "comm/QpGetStat.h"
#include "comm/ServActr.h"
#include "kernel/HexBytes.h"
#include "kernel/functions.h"
#include "platform/Exception.h"
#include "platform/Time.h"

#include <algorithm>
#include <utility>

namespace vo {

bool IsPasswordUPID(int32_t UPID) {
    return UPID == 0x0CC0 || UPID == 0x0CC5 || UPID == 0x7044 || UPID == 0x7048;
}

namespace {

uint16_t FrameUPID(const MyAnsiString& Frame) {
    return static_cast<uint16_t>(static_cast<uint8_t>(Frame[2]) | static_cast<uint8_t>(Frame[3]) << 8);
}

// A parameter read (88h, or 15h on 4x drives: command, ROM/RAM, UPID) of a
// password: the value bytes of its answer are the password.
bool ReadsPassword(const MyAnsiString& Frame) {
    if (Frame.size() < 4)
        return false;
    const auto command = static_cast<uint8_t>(Frame[0]);
    return (command == 0x88 || command == 0x15) && static_cast<uint8_t>(Frame[1]) <= 1 &&
        IsPasswordUPID(FrameUPID(Frame));
}

// Where the secret bytes of a request begin: after the command of a login
// (01h and the password), after the UPID of a parameter write (89h, or 16h
// on 4x drives) of a password; npos for any other request.
size_t SecretRequestBytes(const MyAnsiString& Frame) {
    if (Frame.empty())
        return MyAnsiString::npos;
    const auto command = static_cast<uint8_t>(Frame[0]);
    if (command == 0x01)
        return 1;
    if ((command == 0x89 || command == 0x16) && Frame.size() > 4 && static_cast<uint8_t>(Frame[1]) <= 2 &&
        IsPasswordUPID(FrameUPID(Frame)))
        return 4;
    return MyAnsiString::npos;
}

} // namespace

TDeviceDriver::TDeviceDriver(std::shared_ptr<TPortDriver> PortDriver, int32_t PortIndex, TMxQueue* MainQueue)
    : FPortIndex(PortIndex), FMainQueue(MainQueue) {
    if (PortDriver) {
        const uint8_t res = PortDriver->Assign(
            PortIndex,
            [this](int32_t Index, const MyAnsiString& Frame, uint64_t Received) { InputEvent(Index, Frame, Received); },
            [](int32_t, uint8_t) {});
        if (res == 0)
            FPortDriver = std::move(PortDriver);
    }
}

TDeviceDriver::~TDeviceDriver() {
    try {
        Detach();
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString(ClassName()) + ".Destroy: " + e.what());
    }
}

uint8_t TDeviceDriver::ModifyOutput(MyAnsiString&, bool& Handled) {
    Handled = false;
    return 0;
}

void TDeviceDriver::ModifyInput(MyAnsiString&, bool&) {}

void TDeviceDriver::Detach() {
    std::shared_ptr<TPortDriver> port;
    {
        std::lock_guard lock(FLock);
        port = std::move(FPortDriver);
        FPortDriver.reset();
    }
    if (!port)
        return;
    // What the barriers met, for whoever reads the log (tools/link-faults.sh).
    if (const uint64_t sent = FBarriersSent.load(); sent > 0)
        LogInfo(MyAnsiString(ClassName()) + ": barrier reads sent: " + std::to_string(sent) +
                ", on a tag used again within the copy horizon: " + std::to_string(BarrierTagsReused()));
    // Not under FLock: the port driver holds its own lock while it delivers
    // a frame to InputEvent, which takes FLock.
    port->Assign(FPortIndex, nullptr, nullptr);
    port->Close();
}

void TDeviceDriver::SetDebugHandler(TDebugHandler DebugHandler, const TDebugManager* Gate) {
    std::lock_guard lock(FLock);
    FDebugHandler = std::move(DebugHandler);
    FTraceGate.store(Gate);
    FTraceOn.store(static_cast<bool>(FDebugHandler));
}

void TDeviceDriver::SetDefaultQueue(uint16_t Ident, uint8_t Domain, uint8_t Info) {
    std::lock_guard lock(FLock);
    DefQueueIdent = Ident;
    DefQueueDomain = Domain;
    DefQueueInfo = Info;
    DefaultQueueAssigned = true;
}

void TDeviceDriver::ObtainDevice(TMxTask& Sender, int64_t Timeout) {
    Sender.WaitFor(Semaphore, Timeout);
}

uint8_t TDeviceDriver::ReleaseDevice(TMxTask& Sender) {
    if (!Semaphore.IsOwner(Sender))
        return OvraResNotOwner;
    Semaphore.Release(Sender);
    return 0;
}

void TDeviceDriver::AssignCurrentService(TMxQueue& Queue, uint8_t ServiceId) {
    std::lock_guard lock(FLock);
    if (FCurrentServiceIdent != -1)
        throw Exception(MyAnsiString(ClassName()) + ".AssignCurrentService: current service is already assigned");
    FCurrentServiceIdent = ServiceId;
    CurrentServiceQueue = &Queue;
    FWrittenAt = 0;
    FOutstanding = false;
    FLent = false;
}

void TDeviceDriver::ReleaseCurrentService(TMxQueue& Queue) {
    std::lock_guard lock(FLock);
    if (CurrentServiceQueue != &Queue)
        throw Exception(MyAnsiString(ClassName()) + ".ReleaseCurrentService: wrong current service queue");
    FCurrentServiceIdent = -1;
    CurrentServiceQueue = nullptr;
    FWrittenAt = 0;
    FOutstanding = false;
    FLent = false;
}

int32_t TDeviceDriver::CurrentServiceIdent() const {
    std::lock_guard lock(FLock);
    return FCurrentServiceIdent;
}

namespace {

// The sends still owed an answer a device remembers one by one (with the
// time it gave up on each); older ones are kept as runs of equal requests,
// at most OwedRuns of them: a drive that stalls for minutes is owed one
// run of status reads, whatever their number.
constexpr size_t OwedSends = 32;
constexpr size_t OwedRuns = 256;

bool SameFit(const TAnswerFit& A, const TAnswerFit& B) {
    return A.Request == B.Request && A.Rule == B.Rule && A.Data.Min == B.Data.Min && A.Data.Max == B.Data.Max;
}

} // namespace

int64_t TDeviceDriver::Now() const {
    return FClock ? FClock() : 0;
}

bool TDeviceDriver::AnswerTaken(const MyAnsiString& Frame, const TAnswerFit& Fit, uint64_t Stamp) {
    std::lock_guard lock(FLock);
    FOutstanding = false;
    const bool suspect = Frame == FLastAnswer && Fit.Request != FLastAnswerRequest;
    FLastAnswer = Frame;
    FLastAnswerRequest = Fit.Request;
    QueueAnswered();
    if (FitsMissing(Frame, Fit.Request))
        ++FStandIns;
    ++FAnswersTaken;
    // Answers taken in step (nothing irregular since a barrier's answer):
    // after a stall's late answers, enough of them end the care.
    if (FIrregular == FInStepAt && ++FCleanRun >= ProofCopyCleanRun)
        FCarefulAfterLate.store(false);
    FCopyDelay.BarrierAnswered(Frame, ArrivedAt(Stamp), false, false, Fit.Request); // its copies are timed too
    // A login answer (command, status 0, protocol version, address size A,
    // data size D, increment, buffer size, four words, flash base in A
    // bytes) tells what a barrier may read.
    if (!Fit.Request.empty() && static_cast<uint8_t>(Fit.Request[0]) == 0x01 && Frame.size() >= 15 &&
        Frame[1] == 0) {
        const auto a = static_cast<uint8_t>(Frame[3]);
        if (a >= 1 && a <= 4 && Frame.size() >= 15u + a) {
            TBarrierFacts facts;
            facts.AddrSize = a;
            facts.DataSize = static_cast<uint8_t>(Frame[4]);
            facts.AddrIncrement = static_cast<uint8_t>(Frame[5]);
            facts.MaxBuffer = static_cast<uint8_t>(Frame[6]);
            for (uint8_t i = 0; i < a; ++i)
                facts.FlashBase |= static_cast<uint32_t>(static_cast<uint8_t>(Frame[15 + i])) << (8 * i);
            FBarrierFacts = facts;
            std::lock_guard journal(FJournalLock);
            FJournal.SetWidths({facts.AddrSize, facts.DataSize, facts.AddrIncrement, facts.MaxBuffer});
        }
    }
    return suspect;
}

bool TDeviceDriver::BarrierAnswered(const MyAnsiString& Frame, bool Settling, uint64_t Stamp) {
    std::lock_guard lock(FLock);
    FOutstanding = false;
    QueueAnswered();
    FCopyDelay.BarrierAnswered(Frame, ArrivedAt(Stamp), true, Settling);
    if (FPairSecond > 0 && !FPairSecondSent)
        return false; // the first of a pair: its second read goes next
    // A copy delivered in order of an answer taken before came before this
    // answer: the next read's answer is suspect by its own bytes no more.
    FLastAnswer.clear();
    FLastAnswerRequest.clear();
    if (Frame.size() >= 2 && static_cast<uint8_t>(Frame[0]) == 0x36)
        FTags.Answered(static_cast<int32_t>(Frame.size()) - 2); // a flash read's data: its tag
    FInStepAt = FIrregularAtRouted;
    FOwedSinceBarrier = FOwedAfterHolder;
    ++FBarriersAnswered;
    FPairSecond = 0;
    FPairSecondSent = false;
    return true;
}

void TDeviceDriver::QueueAnswered() {
    // (Under FLock.) A status read sent beside the request is still owed.
    std::lock_guard journal(FJournalLock);
    FJournal.QueueAnswered(Now(), FBesideOutstanding ? 1 : 0);
}

int64_t TDeviceDriver::ArrivedAt(uint64_t Stamp) const {
    if (Stamp != 0)
        for (auto it = FArrivals.rbegin(); it != FArrivals.rend(); ++it)
            if (it->Stamp == Stamp)
                return it->AtMs;
    return Now();
}

void TDeviceDriver::AnswerDiscarded(const MyAnsiString& Frame, uint64_t Stamp) {
    std::lock_guard lock(FLock);
    Surplus(Frame, Stamp);
}

void TDeviceDriver::SendUnanswered(const TAnswerFit& Fit) {
    std::lock_guard lock(FLock);
    Owe(Fit, LinkStamp());
    // A barrier sent again goes under a new tag: a pair begins anew.
    FPairSecond = 0;
    FPairSecondSent = false;
}

void TDeviceDriver::SendAbandoned(const TAnswerFit& Fit) {
    std::lock_guard lock(FLock);
    Owe(Fit, LinkStamp(), false, true);
    FOutstanding = false;
}

void TDeviceDriver::Owe(const TAnswerFit& Fit, uint64_t GaveUpAt, bool AfterHolder, bool Abandoned) {
    ++FIrregular;
    FCleanRun = 0;
    // A lost drive's probes go unanswered by design; so may the first
    // requests before the drive ever answered (a drive or a relay not up
    // yet, an address still unreachable): the link's faults count from
    // its first frame on. A send the program stopped waiting for by
    // itself is no fault of the link.
    const bool missing = !Abandoned && !FShownLost.load() && FFramesReceived.load() > 0;
    if (missing)
        ++FMissing;
    ++FOwedSinceBarrier;
    FOwed.push_back({Fit, GaveUpAt, missing, Abandoned, FAnswersTaken, FBarriersAnswered});
    if (AfterHolder)
        ++FOwedAfterHolder;
    if (FOwed.size() <= OwedSends)
        return;
    // The oldest goes into the runs: its answer, when it comes, is late
    // (long after the program gave up on it).
    const TOwedSend oldest = std::move(FOwed.front());
    FOwed.pop_front();
    if (!FOwedRuns.empty() && FOwedRuns.back().Missing == oldest.Missing &&
        FOwedRuns.back().Abandoned == oldest.Abandoned && SameFit(FOwedRuns.back().Fit, oldest.Fit)) {
        ++FOwedRuns.back().Count;
        return;
    }
    FOwedRuns.push_back({oldest.Fit, oldest.Missing, oldest.Abandoned, 1});
    if (FOwedRuns.size() > OwedRuns)
        FOwedRuns.pop_front(); // its answers no longer come: they stay missing
}

bool TDeviceDriver::TakeOwed(const MyAnsiString& Frame, TOwedSend& Send) {
    // The drive answers in order: the oldest send the frame fits.
    const auto run = std::find_if(FOwedRuns.begin(), FOwedRuns.end(), [&](const TOwedRun& r) { return r.Fit.Fits(Frame); });
    if (run != FOwedRuns.end()) {
        Send = {run->Fit, 0, run->Missing, run->Abandoned};
        if (--run->Count == 0)
            FOwedRuns.erase(run);
        return true;
    }
    const auto owed = std::find_if(FOwed.begin(), FOwed.end(), [&](const TOwedSend& o) { return o.Fit.Fits(Frame); });
    if (owed == FOwed.end())
        return false;
    Send = *owed;
    FOwed.erase(owed);
    return true;
}

bool TDeviceDriver::FitsMissing(const MyAnsiString& Frame, const MyAnsiString& Request) const {
    if (FMissing.load() == 0)
        return false;
    // A serial line that never delivered a surplus answer keeps the order:
    // an answer owed from before a barrier's answer comes no more.
    const bool reorders =
        FCareful.load() || (FPortDriver && (FPortDriver->PortType() == "ETH" || FPortDriver->PortType() == "CAN"));
    if (!reorders)
        return std::any_of(FOwed.begin(), FOwed.end(), [&](const TOwedSend& o) {
            const bool retried = o.TakenAt == FAnswersTaken && o.Fit.Request == Request;
            return o.Missing && !retried && o.BarrierAt == FBarriersAnswered && o.Fit.Fits(Frame);
        });
    for (const TOwedRun& r : FOwedRuns)
        if (r.Missing && r.Fit.Fits(Frame))
            return true;
    return std::any_of(FOwed.begin(), FOwed.end(), [&](const TOwedSend& o) {
        const bool retried = o.TakenAt == FAnswersTaken && o.Fit.Request == Request;
        return o.Missing && !retried && o.Fit.Fits(Frame);
    });
}

void TDeviceDriver::Surplus(const MyAnsiString& Frame, uint64_t Stamp) {
    ++FSurplus;
    ++FIrregular;
    FCleanRun = 0;
    if (FWindowOpen)
        FWindowFrames.push_back({Frame, Stamp});
    // An echo alone, "wait longer": irregular, but no answer. The answer of
    // what asked to wait (a copy of a request too) may come that much later.
    if (Frame.size() < 2)
        return;
    if (static_cast<uint8_t>(Frame[1]) == OvraResWaitLonger) {
        std::lock_guard journal(FJournalLock);
        FJournal.WaitLonger(static_cast<uint8_t>(Frame[0]), Now(), WaitLongerMs(Frame));
        return;
    }
    // The answer of a change the drive took (a late one of an owed send
    // too): what an open window's reads read may have been changed by it.
    const bool change = AnswersAChange(Frame) && static_cast<uint8_t>(Frame[1]) == 0;
    if (change)
        ++FChangeAnswers;
    if (FCopyDelay.Surplus(Frame, ArrivedAt(Stamp), FOutstanding && FWrittenAt != 0 && Stamp > FWrittenAt)) {
        // A copy of a barrier's answer (its delay is measured): from now on
        // every message is proven.
        FCareful.store(true);
        ++FDoubled;
        return;
    }
    // The answer to a send still owed one comes late: no longer missing.
    if (TOwedSend send; TakeOwed(Frame, send)) {
        ++FLate;
        if (send.Missing && FMissing.load() > 0)
            --FMissing;
        if (send.Abandoned) {
            // The program stopped waiting for it by itself: the drive and
            // the link did their part.
            ++FAbandoned;
            return;
        }
        if (Stamp != 0 && Stamp < send.GaveUpAt) {
            // It had come off the link before the program gave up waiting for
            // it: the program took it late (short of processor time), the
            // drive and the link were in time.
            ++FHeldUp;
            return;
        }
        // A drive that stalled answers what it owes in order; until that is
        // drained and answers came in step again, every message is proven.
        FCarefulAfterLate.store(true);
        // A link that may hold back or copy a request: the late answer of
        // an owed change after a later write of a place it wrote before may
        // be a request executed again after that write, and puts it in
        // doubt as a copy's answer does. (A serial line delays no request:
        // there it stays a late answer.)
        if (change && MayCopyLocked()) {
            std::lock_guard journal(FJournalLock);
            if (FJournal.OwedAnswered(Frame, Now(), Stamp))
                FRedoDue.store(true, std::memory_order_release);
        }
        return;
    }
    // A whole answer no send explains: from now on every message is proven.
    FCareful.store(true);
    ++FUnexplained;
    // An answer of a write or a command that no send explains: the link may
    // have brought the request to the drive twice, and a copy that came
    // after a later request undid what that one did. Inside a proof window
    // the window's changes go again; whatever else it undid is told.
    if (AnswersAChange(Frame)) {
        ++FChanges;
        if (FWindowOpen)
            ++FWindowedChanges;
    }
    // Only such an answer (never the late one of a send still owed) shows
    // that a request of its command may have reached the drive once more
    // than sent, after a later write: what the device wrote within the
    // copy time is looked at before its next window (TWriteJournal).
    if (change) {
        std::lock_guard journal(FJournalLock);
        FJournal.ChangeAnswered(Frame, Now(), Stamp);
        FRedoDue.store(true, std::memory_order_release);
    }
}

MyAnsiString TDeviceDriver::NextBarrier(TAnswerFit& Fit, const std::vector<int32_t>& Excluded) {
    std::lock_guard lock(FLock);
    const TBarrierFacts& f = FBarrierFacts;
    const int32_t d = std::max<int32_t>(f.DataSize, 1);
    const int32_t lengths = (static_cast<int32_t>(f.MaxBuffer) - 2) / d;
    FTags.Configure(d, std::min<int32_t>(lengths, 255 / d));
    // Read flash at its base: harmless, and answered by every drive that
    // logged in. The second read of a pair after its first one's answer.
    int32_t length = -1;
    if (FPairSecond > 0 && !FPairSecondSent) {
        length = FPairSecond;
        FPairSecondSent = true;
    } else if (f.AddrSize != 0) {
        const TBarrierTags::TTag tag = FTags.NextTag(Now(), Excluded);
        length = tag.First;
        FPairSecond = tag.Second;
        FPairSecondSent = false;
    }
    if (length < 1) {
        Fit = TAnswerFit{TGetStatusPattern::BarrierFrame(), nullptr, {}};
        return Fit.Request;
    }
    ++FBarriersSent;
    MyAnsiString frame(1, '\x36');
    for (uint8_t i = 0; i < f.AddrSize; ++i)
        frame += static_cast<char>((f.FlashBase >> (8 * i)) & 0xFF);
    frame += static_cast<char>(length);
    Fit = TAnswerFit{frame, nullptr, {length, length}};
    return frame;
}

// The journal has a lock of its own: its work never holds up the frames
// the device routes under FLock.
int64_t TDeviceDriver::JournalNow() const {
    std::lock_guard lock(FLock);
    return Now();
}

void TDeviceDriver::WriteSent(uint64_t Id, const MyAnsiString& Request, bool StartsAction) {
    const int64_t now = JournalNow();
    std::lock_guard lock(FJournalLock);
    FJournal.Sent(Id, Request, now, StartsAction);
    FRedoDue.store(FJournal.RedoDue(), std::memory_order_release);
}

void TDeviceDriver::WriteResolved(uint64_t Id, TWriteJournal::TOutcome Outcome) {
    std::lock_guard lock(FJournalLock);
    FJournal.Resolved(Id, Outcome);
    FRedoDue.store(FJournal.RedoDue(), std::memory_order_release);
}

void TDeviceDriver::WriteReadBack(uint64_t Id, uint64_t ReadStamp) {
    std::lock_guard lock(FJournalLock);
    FJournal.ReadBack(Id, ReadStamp);
    FRedoDue.store(FJournal.RedoDue(), std::memory_order_release);
}

void TDeviceDriver::WriteHeldOther(uint64_t Id, const std::vector<MyAnsiString>& Held) {
    std::lock_guard lock(FJournalLock);
    FJournal.HeldOther(Id, Held);
}

void TDeviceDriver::ValueRead(const MyAnsiString& Read, const MyAnsiString& Answer) {
    std::lock_guard lock(FJournalLock);
    FJournal.ValueRead(Read, Answer);
}

std::vector<TWriteJournal::TRedo> TDeviceDriver::TakeRedo() {
    const int64_t now = JournalNow();
    std::lock_guard lock(FJournalLock);
    std::vector<TWriteJournal::TRedo> redo = FJournal.TakeRedo(now);
    FRedoDue.store(FJournal.RedoDue(), std::memory_order_release);
    return redo;
}

bool TDeviceDriver::RedoPlaceWrittenSince(const TRedoPlace& Place) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.WrittenSince(Place);
}

void TDeviceDriver::RedoEnded() {
    std::lock_guard lock(FJournalLock);
    FJournal.RedoEnded();
}

TWriteJournal::TRestore TDeviceDriver::Restore(uint16_t Upid, const std::vector<TWriteJournal::TAreaRead>& Reads,
                                               int64_t CopiesFromMs) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.Restore(Upid, Reads, CopiesFromMs);
}

std::vector<MyAnsiString> TDeviceDriver::RestoreLines(uint16_t Upid,
                                                      const std::vector<TWriteJournal::TRestore::TArea>& Areas,
                                                      int32_t Sends, uint8_t Result) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.RestoreLines(Upid, Areas, Sends, Result);
}

std::optional<MyAnsiString> TDeviceDriver::SettingCaption(uint16_t Upid) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.SettingCaption(Upid);
}

bool TDeviceDriver::WritesVariable(const MyAnsiString& Request) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.WritesVariable(Request);
}

TWriteJournal::TAgain TDeviceDriver::SendAgain(uint64_t Id, const MyAnsiString& Write,
                                               const std::vector<MyAnsiString>& Held, uint8_t Refusal) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.SendAgain(Id, Write, Held, Refusal);
}

MyAnsiString TDeviceDriver::SentOverLine(const MyAnsiString& Write, const MyAnsiString& Held, uint8_t Result) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.SentOverLine(Write, Held, Result);
}

bool TDeviceDriver::RefusalMayBeAnothers(uint64_t Id, const MyAnsiString& Write) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.RefusalMayBeAnothers(Id, Write);
}

MyAnsiString TDeviceDriver::NotSentAgainLine(const MyAnsiString& Write, const MyAnsiString& Held,
                                             const MyAnsiString& Why, bool Acts) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.NotSentAgainLine(Write, Held, Why, Acts);
}

void TDeviceDriver::UseSettings(TSettingCaption Settings) {
    std::lock_guard lock(FJournalLock);
    FJournal.SetSettings(std::move(Settings));
}

void TDeviceDriver::UseVariables(TSettingCaption Variables) {
    std::lock_guard lock(FJournalLock);
    FJournal.SetVariables(std::move(Variables));
}

void TDeviceDriver::UseValueWords(TWriteJournal::TParameterWords Words) {
    std::lock_guard lock(FJournalLock);
    FJournal.SetValueWords(std::move(Words));
}

TValueWords TDeviceDriver::ValueWords(std::optional<uint16_t> Upid) const {
    std::lock_guard lock(FJournalLock);
    return FJournal.ValueWords(Upid);
}

TDriveWidths TDeviceDriver::Widths() const {
    std::lock_guard lock(FJournalLock);
    return FJournal.Widths();
}

void TDeviceDriver::TellRedo(const MyAnsiString& Line, bool Unexplained) {
    std::lock_guard lock(FLock);
    constexpr size_t kept = 32;
    if (FRedoLines.size() >= kept)
        FRedoLines.pop_front();
    FRedoLines.push_back({Line, Unexplained});
    ++FRedoLinesTold;
}

std::vector<TDeviceDriver::TToldLine> TDeviceDriver::ToldLines(uint64_t& Seen) const {
    std::lock_guard lock(FLock);
    std::vector<TToldLine> lines;
    const uint64_t first = FRedoLinesTold - FRedoLines.size();
    for (uint64_t i = std::max(Seen, first); i < FRedoLinesTold; ++i)
        lines.push_back(FRedoLines[static_cast<size_t>(i - first)]);
    Seen = FRedoLinesTold;
    return lines;
}

std::vector<MyAnsiString> TDeviceDriver::RedoLines(uint64_t& Seen) const {
    std::vector<MyAnsiString> lines;
    for (TToldLine& l : ToldLines(Seen))
        lines.push_back(std::move(l.Text));
    return lines;
}

void TDeviceDriver::OpenWindow() {
    std::lock_guard lock(FLock);
    FWindowOpen = true;
    FWindowFrames.clear();
}

std::vector<TDeviceDriver::TStampedFrame> TDeviceDriver::TakeWindowFrames() {
    std::lock_guard lock(FLock);
    return std::exchange(FWindowFrames, {});
}

void TDeviceDriver::CloseWindow() {
    std::lock_guard lock(FLock);
    FWindowOpen = false;
    FWindowFrames.clear();
}

void TDeviceDriver::UseClock(std::function<int64_t()> NowMs) {
    std::lock_guard lock(FLock);
    FClock = std::move(NowMs);
}

void TDeviceDriver::UseAnswerTime(int64_t AnswerMs) {
    // Every segment tells it: the journal's lock only when it changed.
    if (FAnswerMs.exchange(AnswerMs) == AnswerMs)
        return;
    std::lock_guard journal(FJournalLock);
    FJournal.SetAnswerTimes(AnswerMs, CopyAnswerLagMs);
}

int64_t TDeviceDriver::WaitLongerMs(const MyAnsiString& Frame) {
    return Frame.size() > 2 ? static_cast<uint8_t>(Frame[2]) * ServerActorWaitLongerUnit.Milliseconds()
                            : ServerActorWaitLongerDefault.Milliseconds();
}

void TDeviceDriver::WaitLongerTaken(const MyAnsiString& Frame) {
    const int64_t now = JournalNow(), wait = WaitLongerMs(Frame);
    std::lock_guard lock(FJournalLock);
    FJournal.WaitLonger(static_cast<uint8_t>(Frame[0]), now, wait);
}

int64_t TDeviceDriver::CopyWaitMs() const {
    std::lock_guard lock(FLock);
    return FCopyDelay.WaitMs();
}

int32_t TDeviceDriver::SettlingBarriers() const {
    std::lock_guard lock(FLock);
    return FCopyDelay.SettlingBarriers();
}

void TDeviceDriver::CopiesMet(size_t Count) {
    FDoubled.fetch_add(Count);
}

uint64_t TDeviceDriver::BarrierTagsReused() const {
    std::lock_guard lock(FLock);
    return FTags.Reused();
}

void TDeviceDriver::SetShownLost(bool Value) {
    std::lock_guard lock(FLock);
    FShownLost.store(Value);
    FProbeSent = false;
}

int64_t TDeviceDriver::ProbeDueInMs() const {
    std::lock_guard lock(FLock);
    if (!FShownLost.load() || !FProbeSent)
        return 0;
    return std::max<int64_t>(0, FProbeSentAt + LostDriveProbeSpacingMs - Now());
}

bool TDeviceDriver::Careful() const {
    return FCarefulAfterLate.load() || MayCopy();
}

bool TDeviceDriver::MayCopy() const {
    std::lock_guard lock(FLock);
    return MayCopyLocked();
}

bool TDeviceDriver::MayCopyLocked() const {
    if (FCareful.load())
        return true;
    return FPortDriver && (FPortDriver->PortType() == "ETH" || FPortDriver->PortType() == "CAN");
}

void TDeviceDriver::LendForStatus(bool AfterSilence) {
    std::vector<TMxTask*> waiting;
    {
        std::lock_guard lock(FLock);
        if (FCurrentServiceIdent == -1)
            return;
        FLent = true;
        FLentAfterSilence = AfterSilence;
        waiting = FStatusWaiters;
    }
    // A status read that already waits for the device may go beside now.
    for (TMxTask* t : waiting)
        try {
            Semaphore.ReleaseTask(*t);
        } catch (const std::exception&) {
            // It no longer waits (it got the device meanwhile).
        }
}

void TDeviceDriver::AwaitStatus(TMxTask& Task, bool Waits) {
    std::lock_guard lock(FLock);
    std::erase(FStatusWaiters, &Task);
    if (Waits)
        FStatusWaiters.push_back(&Task);
}

bool TDeviceDriver::AwaitDeviceForStatus(TMxTask& Task, uint8_t ServiceId) {
    std::lock_guard lock(FLock);
    if (FLent && FBesideIdent == -1 && FCurrentServiceIdent != ServiceId)
        return false;
    std::erase(FStatusWaiters, &Task);
    FStatusWaiters.push_back(&Task);
    Task.WaitFor(Semaphore, MxInfinite);
    return true;
}

bool TDeviceDriver::AssignBeside(TMxQueue& Queue, uint8_t ServiceId) {
    std::lock_guard lock(FLock);
    if (!FLent || FBesideIdent != -1 || FCurrentServiceIdent == ServiceId)
        return false;
    FBesideIdent = ServiceId;
    FBesideAfterSilence = FLentAfterSilence;
    FBesideQueue = &Queue;
    FBesideWrittenAt = 0;
    FBesideOutstanding = false;
    return true;
}

bool TDeviceDriver::BesideAfterSilence() const {
    std::lock_guard lock(FLock);
    return FBesideIdent != -1 && FBesideAfterSilence;
}

uint8_t TDeviceDriver::OutputBeside(const MyAnsiString& Msg) {
    std::shared_ptr<TPortDriver> port = PortDriver();
    if (!port)
        return OvraResNoPortDriver;
    return Write(*port, Msg, true);
}

void TDeviceDriver::ReleaseBeside(TMxQueue& Queue, bool Answered) {
    std::lock_guard lock(FLock);
    if (FBesideQueue != &Queue)
        return;
    const bool sent = FBesideWrittenAt != 0;
    // Written after the holder's request, which still waits: the drive
    // answers in order, so its answer comes after the holder's.
    const bool afterHolder = sent && FOutstanding && FWrittenAt != 0 && FBesideWrittenAt > FWrittenAt;
    FBesideIdent = -1;
    FBesideQueue = nullptr;
    FBesideWrittenAt = 0;
    FBesideOutstanding = false;
    if (!Answered && sent) {
        // Its answer may still come, late.
        Owe(TAnswerFit{TGetStatusPattern::BarrierFrame(), nullptr, {}}, LinkStamp(), afterHolder);
    }
}

bool TDeviceDriver::OutOfStep() const {
    std::lock_guard lock(FLock);
    return FIrregular != FInStepAt;
}

void TDeviceDriver::MarkOutOfStep() {
    std::lock_guard lock(FLock);
    ++FIrregular;
    FCleanRun = 0;
}

bool TDeviceDriver::BarrierPossible() const {
    const std::shared_ptr<TPortDriver> port = PortDriver();
    return port && port->AnswersBarrier();
}

int64_t TDeviceDriver::OwedAnswers() const {
    std::lock_guard lock(FLock);
    return FOwedSinceBarrier;
}

void TDeviceDriver::MarkQuiet(uint64_t ReceivedAtSend) {
    // Under the lock that InputEvent counts and clears under: a frame that
    // came since the send, or comes now, leaves the drive not quiet.
    std::lock_guard lock(FLock);
    if (FFramesReceived.load() == ReceivedAtSend)
        FQuiet.store(true);
}

TDeviceDriver::TAnswerCounts TDeviceDriver::Counts() const {
    std::lock_guard lock(FLock);
    return {FFramesSent.load(), FFramesReceived.load(), FSurplus.load(), FLate.load(), FDoubled.load(),
            FMissing.load(), FChanges.load(), FHeldUp.load(), FUnexplained.load(), FStandIns.load(),
            FWindowedChanges.load(), FAbandoned.load()};
}

std::shared_ptr<TPortDriver> TDeviceDriver::PortDriver() const {
    std::lock_guard lock(FLock);
    return FPortDriver;
}

uint8_t TDeviceDriver::Output(TMxTask& Sender, const MyAnsiString& Msg) {
    std::shared_ptr<TPortDriver> port = PortDriver();
    if (!port)
        return OvraResNoPortDriver;
    if (!Semaphore.IsOwner(Sender))
        return OvraResNotOwner;
    return Write(*port, Msg, false);
}

uint8_t TDeviceDriver::Write(TPortDriver& Port, const MyAnsiString& Msg, bool Beside) {
    MyAnsiString frame = Msg;
    bool handled = false;
    const uint8_t modified = ModifyOutput(frame, handled);
    if (handled)
        return modified;
    // Known before the frame goes out: its answer may come back at once.
    if (!Beside)
        FPasswordAnswer.store(ReadsPassword(frame) ? static_cast<uint8_t>(frame[0]) : -1);
    // Frames that arrived but were not read yet are older than this request.
    Port.TakeWaitingFrames(FPortIndex);
    {
        // Taken before the write: whatever is received from here on may be
        // the answer; what was received before cannot be.
        std::lock_guard lock(FLock);
        const uint64_t stamp = LinkStamp();
        if (Beside) {
            FBesideWrittenAt = stamp;
            FBesideOutstanding = true;
        } else {
            FWrittenAt = stamp;
            FOutstanding = true;
            FCopyDelay.Sent(frame);
            // Its answer comes after those of the reads beside the request
            // before it.
            FOwedAfterHolder = 0;
        }
        FAsked.set(static_cast<uint8_t>(frame[0]));
        {
            // The drive's queue: a copy that comes behind this request is
            // answered after it.
            std::lock_guard journal(FJournalLock);
            FJournal.QueueSent(Now());
        }
        if (FShownLost.load()) {
            FProbeSent = true;
            FProbeSentAt = Now();
        }
    }
    ++FFramesSent;
    const uint8_t result = Port.Output(FPortIndex, frame);
    Trace(true, frame, Beside ? MyAnsiString::npos : SecretRequestBytes(frame));
    return result;
}

void TDeviceDriver::InputEvent(int32_t PortIndex, const MyAnsiString& Frame, uint64_t Received) {
    if (Received == 0)
        Received = LinkStamp();
    MyAnsiString frame = Frame;
    bool handled = false;
    ModifyInput(frame, handled);
    if (!handled && !frame.empty()) {
        TMxMsgAddr def{};
        uint8_t defInfo = 0;
        bool toDefault = false;
        {
            std::lock_guard lock(FLock);
            const int32_t command = static_cast<uint8_t>(frame[0]);
            TMxQueue* actorQueue = nullptr;
            if (FBesideIdent == command && FBesideQueue && FBesideOutstanding && Received > FBesideWrittenAt) {
                // The answer to the status read beside a waiting request:
                // one frame, whatever it is (the reader judges it).
                actorQueue = FBesideQueue;
                FBesideOutstanding = false;
            } else if (FCurrentServiceIdent == command && CurrentServiceQueue && FOutstanding && FWrittenAt != 0 &&
                       Received > FWrittenAt) {
                actorQueue = CurrentServiceQueue;
                // A read beside the request, written after it and owed,
                // answers after this answer: the device is not in step yet.
                FIrregularAtRouted = FOwedAfterHolder > 0 ? FInStepAt : FIrregular;
            } else if (FCurrentServiceIdent == command || FAsked.test(static_cast<size_t>(command))) {
                // Received before its request went out, after its answer
                // was taken, or after the command was released: a late or
                // doubled answer, never a request's answer.
                Surplus(frame, Received);
            } else if (DefaultQueueAssigned && FMainQueue) {
                def = {DefQueueIdent, DefQueueDomain};
                defInfo = DefQueueInfo;
                toDefault = true;
            }
            if (actorQueue) {
                constexpr size_t arrivalsKept = 64;
                if (FArrivals.size() >= arrivalsKept)
                    FArrivals.pop_front();
                FArrivals.push_back({Received, Now()});
                // Under FLock, so that the actor cannot release the code and
                // go away between the test and the hand-over.
                TMxMessage* msg = TMxMessage::Create();
                msg->SetText(frame);
                msg->Stamp = Received;
                actorQueue->PutMessage(msg);
            }
        }
        if (toDefault) {
            TMxMessage* msg = TMxMessage::Create();
            msg->SetText(frame);
            msg->SetReceiver(def.Ident, def.Domain, defInfo);
            try {
                if (FMainQueue->LoggedOn()) {
                    FMainQueue->SendMessage(msg); // an undeliverable message goes back to the pool
                } else {
                    TMxMessage::Free(msg);
                }
            } catch (const std::exception& e) {
                LogInfo(MyAnsiString(ClassName()) + ".Input: " + e.what());
            }
        }
    }
    (void)PortIndex;
    {
        // Counted once it is where it goes: whoever sees the count sees the
        // frame queued or judged.
        std::lock_guard lock(FLock);
        ++FFramesReceived;
        FQuiet.store(false);
    }
    if (!frame.empty()) {
        // The answer to a password read: its echo and status stay readable.
        const bool secret = FPasswordAnswer.load() == static_cast<uint8_t>(frame[0]);
        Trace(false, frame, secret ? 2 : MyAnsiString::npos);
    }
}

void TDeviceDriver::Trace(bool Sent, const MyAnsiString& Frame, size_t HiddenFrom) {
    if (!FTraceOn.load(std::memory_order_relaxed))
        return;
    if (const TDebugManager* gate = FTraceGate.load(std::memory_order_relaxed); gate && !gate->WantsLines())
        return; // the line would go nowhere: no text is made
    TDebugHandler handler;
    std::shared_ptr<TPortDriver> port;
    {
        std::lock_guard lock(FLock);
        if (!FDebugHandler || !FPortDriver)
            return;
        handler = FDebugHandler;
        port = FPortDriver;
    }
    const TPortDriver& Port = *port;
    const uint16_t code = static_cast<uint16_t>((Sent ? 0x100 : 0x200) +
                                                (Frame.empty() ? 0 : static_cast<uint8_t>(Frame[0])));
    try {
        handler(code, DeviceTraceText(MillisecondsFromStart(), Port.PortType(), Port.PortName(), FPortIndex, Sent, Frame, HiddenFrom));
    } catch (...) {
        // Tracing never disturbs the traffic.
    }
}

MyAnsiString DeviceTraceText(const MyAnsiString& Time, const MyAnsiString& PortType, const MyAnsiString& PortName,
                             int32_t PortIndex, bool Sent, const MyAnsiString& Frame, size_t HiddenFrom) {
    MyAnsiString bytes = HexOfBytes(Frame.substr(0, 255));
    // Each byte is two digits and a blank; a hidden byte shows as "**".
    for (size_t i = HiddenFrom; i < bytes.size() / 3; ++i)
        bytes.replace(3 * i, 2, "**");
    const char* dir = Sent ? "OUT: " : "IN: ";
    if (PortType == "ETH")
        return "(" + Time + ") - ETH (" + IntToIPStr(PortIndex) + ") - " + dir + bytes;
    if (PortType == "CAN")
        return "(" + Time + ") - CAN (" + std::to_string(PortIndex) + ") - " + dir + bytes;
    return "(" + Time + ") - " + PortName + " " + dir + bytes;
}

} // namespace vo
