#include "comm/ProofWindow.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vo {

bool RequestOnlyReads(const MyAnsiString& Request) {
    if (Request.empty())
        return false;
    switch (static_cast<uint8_t>(Request[0])) {
    case 0x03: // status
    case 0x04: // the message and error logs' facts
    case 0x10: // memory word
    case 0x15: // parameters by UPID as a block
    case 0x25: // find info node
    case 0x26: // first empty flash address
    case 0x30: // memory block
    case 0x34: // memory string
    case 0x36: // flash block
    case 0x84: // the oscilloscope's settings and state ("get")
    case 0x88: return true; // parameter by UPID
    default: return false;
    }
}

bool AnswersAChange(const MyAnsiString& Frame) {
    if (Frame.empty() || static_cast<uint8_t>(Frame[0]) == 0x01 || RequestOnlyReads(Frame))
        return false;
    // A refusal (a drive status of 80h and above but A4h, which comes with
    // data) tells that the request left the drive as it was: executed once
    // more, it undid nothing. Its copy passes for a copy as a read's does.
    const auto status = Frame.size() >= 2 ? static_cast<uint8_t>(Frame[1]) : 0;
    return status < 0x80 || status == 0xA4;
}

void TProofWindow::Drained(uint64_t Stamp) {
    if (FOpen)
        FDrained.push_back(Stamp);
}

void TProofWindow::Open() {
    FOpen = true;
    FRecords.clear();
    FSurplus.clear();
    FDrained.clear();
}

void TProofWindow::Close() {
    FOpen = false;
    FRecords.clear();
    FSurplus.clear();
    FDrained.clear();
}

void TProofWindow::AddRecord(const MyAnsiString& Request, uint64_t Stamp) {
    if (!FOpen || Request.empty())
        return;
    FRecords.push_back({static_cast<uint8_t>(Request[0]), Stamp, false, {}, false});
}

void TProofWindow::SentAgain() {
    if (FOpen && !FRecords.empty())
        FRecords.back().Again = true;
}

void TProofWindow::Taken(const MyAnsiString& Answer) {
    if (!FOpen || FRecords.empty())
        return;
    TEntry& e = FRecords.back();
    e.Answered = true;
    e.Answer = Answer;
}

void TProofWindow::Surplus(const MyAnsiString& Frame, uint64_t Stamp) {
    if (FOpen && Frame.size() >= 2) // an echo alone answers nothing
        FSurplus.push_back({Frame, Stamp});
}

TProofWindow::TCount TProofWindow::Count() const {
    TCount n;
    for (const TFrame& f : FSurplus) {
        const auto command = static_cast<uint8_t>(f.Frame[0]);
        // An answer of a request that changes the drive, no request took:
        // the request may have reached the drive twice (a copy on the link),
        // and a copy that came late undoes what the drive did meanwhile.
        const bool changes = AnswersAChange(f.Frame);
        // The records of the command sent before the frame came: a frame
        // that came before any was sent cannot be an answer of the window
        // (it was never taken for one).
        // Records sent before a barrier answered before the frame came are
        // not among them: their answers had all come.
        uint64_t drained = 0;
        for (uint64_t d : FDrained)
            if (d < f.Stamp)
                drained = std::max(drained, d);
        bool any = false, equal = true, again = false;
        for (const TEntry& e : FRecords) {
            if (e.Command != command || e.Sent >= f.Stamp || (FGuards.Drained && e.Sent < drained))
                continue;
            any = true;
            again = again || e.Again;
            // Byte-equal to what each of them took. One record's answer
            // alone proves nothing where two or more were sent: a foreign
            // frame taken by the first shifts the answers by one (each
            // later record takes its predecessor's), and the last one's own
            // answer is left over with the bytes the last took. (A frame
            // with a record's bytes that came before the record took them
            // came between its sends, unrouted: its own answer, late, or a
            // frame with its value. Had it come while the record waited, it
            // would have been taken.)
            if (!e.Answered || e.Answer != f.Frame)
                equal = false;
        }
        if (changes)
            ++n.Changes;
        if (!any)
            continue;
        if (changes && FGuards.RequestCopy)
            ++n.Extra; // the window's changes go again
        else if (equal || (!FGuards.Shift && LastEqual(f)))
            n.Copies += again ? 0 : 1; // for a record sent again: maybe its late answer
        else
            ++n.Extra;
    }
    return n;
}

bool TProofWindow::LastEqual(const TFrame& F) const {
    // The latest record of the command alone (a check that lets a shift by
    // one pass where answers repeat; for tests of the rule only).
    const auto command = static_cast<uint8_t>(F.Frame[0]);
    const auto latest = std::find_if(FRecords.rbegin(), FRecords.rend(),
                                     [&](const TEntry& e) { return e.Command == command && e.Sent < F.Stamp; });
    return latest != FRecords.rend() && latest->Answered && latest->Answer == F.Frame;
}

size_t TProofWindow::Extra() const {
    return Count().Extra;
}

size_t TProofWindow::Copies() const {
    return Count().Copies;
}

size_t TProofWindow::Doubled(uint64_t Late) const {
    const TCount n = Count();
    const uint64_t surplus = n.Copies + n.Extra;
    return static_cast<size_t>(surplus > Late ? surplus - Late : 0);
}

size_t TProofWindow::Changes() const {
    return Count().Changes;
}

bool TProofWindow::Proven() const {
    // A record left unanswered fails on its own; its answer, had it come
    // late and been taken by a later record, leaves that record's own one
    // over (the drive answers in order). A record takes one answer: the
    // first that fits after its request was written; any other frame of
    // its command is a surplus frame, counted here.
    return FOpen && Extra() == 0;
}

void TBarrierTags::Configure(int32_t Unit, int32_t Count) {
    FUnit = std::max<int32_t>(Unit, 1);
    const auto n = static_cast<size_t>(std::max<int32_t>(Count, 0));
    if (FLastUse.size() != n) {
        FLastUse.assign(n, std::numeric_limits<int64_t>::min());
        FLastSend.assign(n, 0);
        FPairs.clear();
        FPairsUsed.clear();
        FPairsFree = {};
    }
}

void TBarrierTags::MakePairs() {
    // Once, when the single lengths ran out first.
    const auto n = static_cast<int32_t>(FLastUse.size());
    for (int32_t a = 1; a <= n; ++a)
        for (int32_t b = 1; b <= n; ++b)
            if (a != b)
                FPairs.push_back({FUnit * a, FUnit * b, 0, 0});
    // The fewest bytes first (a barrier costs its bytes on a slow line).
    std::stable_sort(FPairs.begin(), FPairs.end(),
                     [](const TPair& x, const TPair& y) { return x.First + x.Second < y.First + y.Second; });
    for (size_t i = 0; i < FPairs.size(); ++i)
        FPairsFree.push(i);
}

TBarrierTags::TTag TBarrierTags::NextTag(int64_t NowMs, const std::vector<int32_t>& Excluded) {
    constexpr int64_t never = std::numeric_limits<int64_t>::min();
    const auto excluded = [&](int32_t Length) {
        return std::find(Excluded.begin(), Excluded.end(), Length) != Excluded.end();
    };
    if (FTagCheck) {
        // A single length that is fresh.
        for (size_t i = 0; i < FLastUse.size(); ++i) {
            const int32_t length = FUnit * static_cast<int32_t>(i + 1);
            if (excluded(length))
                continue;
            if (FLastUse[i] == never || (NowMs - FLastUse[i] >= ProofCopyHorizonMs && !Owed(FLastSend[i])))
                return {Next(NowMs, Excluded), 0};
        }
        if (!FPairCheck)
            return {Next(NowMs, Excluded), 0};
        if (FPairs.empty())
            MakePairs();
        // A fresh pair, the shortest: pairs used within the horizon or
        // still owed wait in the order they went, and come back once
        // neither holds (the oldest first: it is the first to be fresh).
        while (!FPairsUsed.empty()) {
            const TPair& p = FPairs[FPairsUsed.front()];
            if (NowMs - p.LastUse < ProofCopyHorizonMs || Owed(p.LastSend))
                break;
            FPairsFree.push(FPairsUsed.front());
            FPairsUsed.pop_front();
        }
        std::vector<size_t> skipped;
        std::optional<size_t> chosen;
        while (!FPairsFree.empty() && !chosen) {
            const size_t i = FPairsFree.top();
            FPairsFree.pop();
            if (excluded(FPairs[i].First) || excluded(FPairs[i].Second))
                skipped.push_back(i);
            else
                chosen = i;
        }
        for (size_t i : skipped)
            FPairsFree.push(i);
        if (chosen) {
            TPair& p = FPairs[*chosen];
            p.LastUse = NowMs;
            p.LastSend = ++FSends;
            FPairsUsed.push_back(*chosen);
            // Each length's own use too: a single barrier of one of them
            // must not meet this pair's answer.
            for (int32_t l : {p.First, p.Second}) {
                FLastSend[static_cast<size_t>(l / FUnit - 1)] = FSends;
                FLastUse[static_cast<size_t>(l / FUnit - 1)] = NowMs;
            }
            return {p.First, p.Second};
        }
    }
    return {Next(NowMs, Excluded), 0};
}

int32_t TBarrierTags::Next(int64_t NowMs, const std::vector<int32_t>& Excluded) {
    constexpr int64_t never = std::numeric_limits<int64_t>::min();
    const auto owed = [&](size_t i) { return Owed(FLastSend[i]); };
    // The shortest length neither used within the horizon nor owed an
    // answer (a barrier costs its bytes on a slow line); when every one
    // was, the one unused longest, one not owed first.
    int32_t best = -1;
    for (size_t i = 0; i < FLastUse.size(); ++i) {
        const int32_t length = FUnit * static_cast<int32_t>(i + 1);
        if (std::find(Excluded.begin(), Excluded.end(), length) != Excluded.end())
            continue;
        if (!FTagCheck || FLastUse[i] == never || (NowMs - FLastUse[i] >= ProofCopyHorizonMs && !owed(i))) {
            best = static_cast<int32_t>(i);
            break;
        }
        const auto b = static_cast<size_t>(best);
        if (best < 0 || (owed(b) && !owed(i)) || (owed(b) == owed(i) && FLastUse[i] < FLastUse[b]))
            best = static_cast<int32_t>(i);
    }
    if (best < 0)
        return -1;
    const auto b = static_cast<size_t>(best);
    int64_t& last = FLastUse[b];
    if (last != never && (NowMs - last < ProofCopyHorizonMs || owed(b)))
        ++FReused;
    last = NowMs;
    FLastSend[b] = ++FSends;
    return FUnit * (best + 1);
}

void TBarrierTags::Answered(int32_t Length) {
    if (Length < FUnit || Length % FUnit != 0)
        return;
    const auto i = static_cast<size_t>(Length / FUnit - 1);
    if (i < FLastSend.size())
        FAnsweredUpTo = std::max(FAnsweredUpTo, FLastSend[i]);
}

void TCopyDelay::Sent(const MyAnsiString& Request) {
    for (TSeen& s : FRecent)
        if (!s.Named && s.AskedAgainAt == UINT64_MAX && s.Request == Request)
            s.AskedAgainAt = FAnswers;
}

void TCopyDelay::BarrierAnswered(const MyAnsiString& Answer, int64_t NowMs, bool Named, bool Settling,
                                 const MyAnsiString& Request) {
    while (!FRecent.empty() && NowMs - FRecent.front().At > ProofCopyHorizonMs)
        FRecent.pop_front();
    constexpr size_t kept = 64;
    if (FRecent.size() >= kept)
        FRecent.pop_front();
    FRecent.push_back({Answer, NowMs, FAnswers, Named, Settling, Named ? MyAnsiString() : Request});
    ++FAnswers;
    // A run of answers without a copy: the link copies no more (or copied
    // once), and the device is back at its clean pace.
    if (!FMeasures.empty() && FAnswers - FMeasuredAt >= ProofCopyCleanRun)
        FMeasures.clear();
}

void TCopyDelay::Measure(TMeasure M) {
    // The latest few: a wait or settling barriers in place change what
    // later copies show, and what no longer shows goes.
    constexpr size_t kept = 8;
    if (FMeasures.size() >= kept)
        FMeasures.pop_front();
    FMeasures.push_back(M);
    FMeasuredAt = FAnswers;
}

bool TCopyDelay::Surplus(const MyAnsiString& Frame, int64_t NowMs, bool InLaterWait) {
    // The latest answer with these bytes: the copy's original. One older
    // than the horizon has no copy coming: such a frame is a late answer of
    // the same bytes (a drive that stalled).
    for (auto it = FRecent.rbegin(); it != FRecent.rend() && NowMs - it->At <= ProofCopyHorizonMs; ++it)
        if (it->Answer == Frame) {
            const int64_t delay = NowMs - it->At;
            // Answers taken after the original (the original itself not).
            const auto lag = static_cast<int64_t>(FAnswers - it->AnswerNo - 1);
            if (delay < 0 || it->Settling)
                return it->Named;
            // Its request went again and that send took an answer before
            // this frame came: the frame may be the drive's own answer to
            // it, with the same bytes as before, not a copy.
            if (!it->Named && it->AskedAgainAt < FAnswers)
                return false;
            // A record's copy is timed only up to the longest wait (a late
            // answer may have its bytes).
            if (delay > (it->Named ? ProofCopyHorizonMs : ProofCopyWaitMaxMs))
                return it->Named;
            // A copy later than the wait, after no more answers than
            // settling barriers went, is explained by them: nothing to wait
            // for. One after more (up to the bound) asks for that many; it
            // and one within the wait or after no answer are timed.
            const int64_t wait = WaitMs();
            if (wait > 0 && delay >= wait && lag == 0 && InLaterWait)
                // After the wait, in the wait of a later request, before its
                // answer: it came with that request, not by time (a longer
                // wait would only be overtaken again, at the pace of
                // whoever sends the next request). A settling barrier takes
                // it; the wait stays.
                Measure({-1, 1});
            else if (lag > 0 && lag <= SettlingBarriers() && delay > wait)
                Measure({-1, static_cast<int32_t>(lag)});
            else
                Measure({delay, lag <= ProofCopyLagMax && delay > wait ? static_cast<int32_t>(lag) : 0});
            return it->Named;
        }
    return false;
}

int64_t TCopyDelay::Measured() const {
    int64_t longest = -1;
    for (const TMeasure& m : FMeasures)
        longest = std::max(longest, m.Delay);
    return longest;
}

int64_t TCopyDelay::WaitMs() const {
    // Copies that came with their originals need no pause (nor does a
    // clock that did not move while they came).
    const int64_t measured = Measured();
    if (measured <= 0)
        return 0;
    // A margin for copies a little later than those measured so far.
    return std::min<int64_t>(measured + measured / 4 + 2, ProofCopyWaitMaxMs);
}

int32_t TCopyDelay::SettlingBarriers() const {
    int32_t most = 0;
    for (const TMeasure& m : FMeasures)
        most = std::max(most, m.Lag);
    return std::min(most, ProofCopyLagMax);
}

} // namespace vo
