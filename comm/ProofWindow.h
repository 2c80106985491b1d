#pragma once
// The proof of a device's answers by count. Answers carry nothing that tells
// which request they answer; what this unit relies on instead:
// - the drive answers a device's requests in the order it received them;
// - a direct serial line delivers frames in order and never copies them;
// - a network link (or any link once it delivered a surplus answer) may
//   lose, copy, delay or reorder frames, but at most one such fault touches
//   one proof window, and a copied or delayed frame comes within
//   ProofCopyHorizonMs of its original.
//
// TProofWindow: from a window's first request to its closing barrier's
// answer, every frame received that echoes the command of one of the
// window's records is counted, taken or not, whatever its status and size.
// A record takes one answer (the first that fits after its request was
// written). The window is proven when every other frame echoing a command C
// is byte-equal to the answer of every record of C the window sent before
// the frame came (with one record of C: its answer; after an opening
// barrier's answer inside the window, only the records sent since: every
// answer of those before had come), and is no answer of a request that
// changes the drive (a write or a command: such a request may have reached
// the drive twice, so the window's changes go again). No answer is ever
// chosen or dropped by its bytes otherwise.
//
// TBarrierTags: a barrier's answer is told from every other barrier's sent
// within the horizon by its length: the shortest length not used within the
// horizon and not still owed an answer; once none is left, by a pair of
// lengths (two reads in turn) of which the same holds (the least recently
// used length once all were), never one a record of the window asks. A barrier is owed an answer
// until its own or a later barrier's answer came (the drive answers in
// order), so that a drive that stalls longer than the horizon and then
// answers everything sent meanwhile meets no tag twice.
//
// TCopyDelay: the delay of the copies a device can name (copies of its
// barriers' answers, which no request shares), in time and in answers: a
// copy that came only after later answers of the drive (a link that sends
// it along with a later datagram) is not put off by a wait, only by more
// answers. So a link that copies every answer gets, after each window, a
// wait that long and that many barriers of their own (settling barriers),
// and its copies fall between windows.
#include "platform/AnsiString.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace vo {

// How long after its original a copied or delayed frame may still come.
inline constexpr int64_t ProofCopyHorizonMs = 10000;
// The longest wait after a window for the copies of a link that copies.
inline constexpr int64_t ProofCopyWaitMaxMs = 250;
// The most settling barriers after a window: copies that come later than
// that many answers are timed only.
inline constexpr int32_t ProofCopyLagMax = 3;
// Answers in a row without a copy after which a device that met copies
// neither waits nor sends settling barriers any more.
inline constexpr uint64_t ProofCopyCleanRun = 16;

// Whether Request reads only (its effect on the drive is none): such a
// request is taken in order on a serial line that never copied.
bool RequestOnlyReads(const MyAnsiString& Request);
// Whether Frame answers a request that changes what the drive holds, so
// that the request reaching the drive twice may undo a later one: not a
// read, nor a login (logging in again leaves the drive as it was), nor a
// refusal (the drive kept what it held).
bool AnswersAChange(const MyAnsiString& Frame);

// The checks of the rule, each of which a proof relies on; tests turn one
// off to show that the rule fails without it.
struct TProofGuards {
    // A surplus frame is a copy only when byte-equal to every answer its
    // command took in the window (off: to the latest one's alone).
    bool Shift = true;
    // A surplus answer of a request that changes the drive never passes
    // for a copy (off: it does when byte-equal).
    bool RequestCopy = true;
    // A frame that came after an opening barrier's answer is judged against
    // the records sent after that barrier only (off: against every record
    // of its command sent before it).
    bool Drained = true;
};

class TProofWindow {
public:
    void SetGuards(TProofGuards Guards) { FGuards = Guards; }
    // Opens a window (whatever was counted before is forgotten).
    void Open();
    void Close();
    bool IsOpen() const { return FOpen; }

    // Stamps order what happened (LinkStamp): a record's first send, a
    // surplus frame, a barrier's answer; they may come in any order of
    // calls.
    // A record of the window goes out for the first time.
    void AddRecord(const MyAnsiString& Request, uint64_t Stamp);
    // The record added last went again (its first send went unanswered).
    void SentAgain();
    // The answer taken for the record added last.
    void Taken(const MyAnsiString& Answer);
    // A frame received while the window is open and not taken for an answer.
    void Surplus(const MyAnsiString& Frame, uint64_t Stamp);
    // A barrier inside the window was answered at Stamp: every answer of a
    // request sent before it had come by then (the drive answers in order),
    // so no answer shifts across it.
    void Drained(uint64_t Stamp);

    size_t Records() const { return FRecords.size(); }
    // Nothing came beside the answers taken that echoes the command of a
    // record sent before it but a copy of the answers every such record
    // took (since the last barrier answered inside the window before it),
    // of a request that only reads (a record left unanswered fails on its
    // own).
    bool Proven() const;
    // Answers beyond one per record; copies set aside of the answers of
    // records sent once (for a record sent again, such a frame may be its
    // late answer).
    size_t Extra() const;
    size_t Copies() const;
    // The answers the link brought too many: the copies set aside and the
    // extra frames, less Late, the late answers of sends still owed that
    // came meanwhile (each is explained by its send, whichever record took
    // the bytes: a status read that took an owed answer of the same bytes
    // leaves its own over, which is no copy).
    size_t Doubled(uint64_t Late) const;
    // Surplus answers of requests that change the drive (a write, a
    // command), whatever window's: the link may have repeated a request.
    size_t Changes() const;

private:
    struct TEntry {
        uint8_t Command = 0;
        uint64_t Sent = 0;
        bool Answered = false;
        MyAnsiString Answer;
        bool Again = false;
    };
    struct TFrame {
        MyAnsiString Frame;
        uint64_t Stamp = 0;
    };
    // Surplus frames counted: extra ones, copies, answers of changes.
    struct TCount {
        size_t Extra = 0;
        size_t Copies = 0;
        size_t Changes = 0;
    };
    TCount Count() const;
    bool LastEqual(const TFrame& F) const;
    TProofGuards FGuards;
    bool FOpen = false;
    std::vector<TEntry> FRecords;
    std::vector<TFrame> FSurplus;
    std::vector<uint64_t> FDrained; // the answers of barriers inside the window
};

class TBarrierTags {
public:
    // Count lengths Unit, 2 Unit, ... Count Unit bytes are available.
    void Configure(int32_t Unit, int32_t Count);
    int32_t Count() const { return static_cast<int32_t>(FLastUse.size()); }
    // The length of the next barrier sent at NowMs, not one in Excluded
    // (the lengths a record of the window asks of the same command); -1
    // when none is left.
    int32_t Next(int64_t NowMs, const std::vector<int32_t>& Excluded);
    // The tag of the next barrier at NowMs: one length while one is left
    // that was not used within the horizon nor is owed an answer; else a
    // pair of lengths (two flash reads sent in turn, the barrier answered
    // when both answers came in order): a pair not used within the horizon
    // nor owed, of the shortest lengths. A stale answer of one half cannot
    // pass for the barrier's: the other half's answer proves that the
    // drive answered everything before (and one fault is all a window
    // meets). Second is 0 for a single length; First -1 when none is left.
    struct TTag {
        int32_t First = -1;
        int32_t Second = 0;
    };
    TTag NextTag(int64_t NowMs, const std::vector<int32_t>& Excluded);
    // The answer of the barrier of Length came: it and every barrier sent
    // before it are owed nothing more (a pair: its second length).
    void Answered(int32_t Length);
    // Barriers whose tag had been used within the horizon before, or was
    // still owed an answer.
    uint64_t Reused() const { return FReused; }
    // Off: every barrier takes the shortest length allowed, whenever the
    // last one went (for tests that show what the check guards).
    void SetTagCheck(bool On) { FTagCheck = On; }
    // Off: once no single length is fresh, the one unused longest goes
    // again instead of a pair (for tests that show what pairs guard).
    void SetPairCheck(bool On) { FPairCheck = On; }
    // Off: a tag still owed an answer goes again once the horizon passed
    // (for tests that show what that check guards).
    void SetOwedCheck(bool On) { FOwedCheck = On; }

private:
    // Whether the barrier sent as the LastSend-th is owed an answer still.
    bool Owed(uint64_t LastSend) const { return FOwedCheck && LastSend > FAnsweredUpTo; }
    bool FTagCheck = true;
    bool FPairCheck = true;
    bool FOwedCheck = true;
    int32_t FUnit = 1;
    std::vector<int64_t> FLastUse; // per length; INT64_MIN: never
    std::vector<uint64_t> FLastSend; // per length: the number of its last send
    // The pairs of lengths by growing length in bytes, and per pair when it
    // went last and the number of that send.
    struct TPair {
        int32_t First = 0;
        int32_t Second = 0;
        int64_t LastUse = 0;
        uint64_t LastSend = 0; // 0: never sent
    };
    void MakePairs();
    std::vector<TPair> FPairs; // made when first needed
    std::deque<size_t> FPairsUsed; // in the order they went
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> FPairsFree; // the shortest on top
    uint64_t FSends = 0;
    uint64_t FAnsweredUpTo = 0; // sends up to this number are owed nothing
    uint64_t FReused = 0;
};

class TCopyDelay {
public:
    // An answer was taken at NowMs (every answer counts, in order); Named:
    // a barrier's (no other request has its bytes), else a record's, whose
    // copies are timed only up to the longest wait (a late answer may have
    // its bytes; measuring more only waits longer). Settling: a
    // settling barrier's, whose copies are told but measure nothing (they
    // come after the window's own).
    // Request: a record's request (empty for a barrier's).
    void BarrierAnswered(const MyAnsiString& Answer, int64_t NowMs, bool Named = true, bool Settling = false,
                         const MyAnsiString& Request = {});
    // Request was written to the drive: a record answered lately with these
    // request bytes is asked again. Once an answer was taken for that send,
    // a frame with the older answer's bytes may be the drive's own answer
    // to it (the one taken being a copy of another answer), not a copy:
    // it is not timed (a true copy still is where its original is the
    // latest answer with its bytes).
    void Sent(const MyAnsiString& Request);
    // A surplus frame came at NowMs: true when it is a copy of a barrier's
    // answer (its delay is measured, as that of a record's copy).
    // InLaterWait: it came while a later request waited for its answer.
    bool Surplus(const MyAnsiString& Frame, int64_t NowMs, bool InLaterWait = false);
    // How long to wait after a window: the longest delay of the copies
    // measured lately and a margin, bounded; 0 while none was timed.
    int64_t WaitMs() const;
    // How many settling barriers go after a window's closing barrier: the
    // most answers a named copy came after lately (once the wait did not
    // already explain it), at most ProofCopyLagMax; 0 while none did.
    int32_t SettlingBarriers() const;
    int64_t Measured() const;

private:
    struct TSeen {
        MyAnsiString Answer;
        int64_t At = 0;
        uint64_t AnswerNo = 0; // answers taken before it
        bool Named = true;
        bool Settling = false;
        MyAnsiString Request; // a record's
        uint64_t AskedAgainAt = UINT64_MAX; // answers taken when its request went again
    };
    struct TMeasure {
        int64_t Delay = -1; // -1: not timed
        int32_t Lag = 0;
    };
    void Measure(TMeasure M);
    std::deque<TSeen> FRecent;
    std::deque<TMeasure> FMeasures; // the latest copies measured
    uint64_t FAnswers = 0;
    uint64_t FMeasuredAt = 0; // answers taken when the latest copy was measured
};

} // namespace vo
