// The proof of answers by count (comm/ProofWindow), driven alone through a
// scripted drive and link. The drive has memory: reads give what it holds
// (the values of a window's last two records repeat, the others differ),
// writes change it, one address refuses writes. It answers in the order it
// received its requests. The link puts one fault on one frame: an answer
// lost, copied or delayed, a request lost or copied, the copy or the
// delayed frame landing at every later place (before or after the drive's
// answer to each of the next sends); and the frames that follow an answer
// the requester took come either before its next send or after it. The
// requester follows the server actor's steps: the first answer that fits
// is taken, an unanswered send goes again (three sends), a barrier of a tag
// of its own closes each window, an unproven window is executed again
// record by record (at most three executions) or fails whole when it holds
// a command; a write of such a window is read back instead (done where the
// drive holds its value, else written again, three sends at most), and a
// window of reads and writes in which the answer of a change came that no
// request took goes again. Each such answer has the requester read back,
// before its next window and once more at the end, the writes of the copy
// time (comm/WriteJournal) and write again what the drive lost. No clock
// is read: time is the count of sends (ten milliseconds each).
#include "comm/ProofWindow.h"
#include "comm/WriteJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vo {
namespace {

enum class TKind : uint8_t { Param,
                             Word,
                             Block,
                             Write,
                             Refused,
                             Command };
constexpr TKind AllKinds[] = {TKind::Param, TKind::Word, TKind::Block, TKind::Write, TKind::Refused, TKind::Command};

MyAnsiString Bytes(std::initializer_list<int> B) {
    MyAnsiString s;
    for (int b : B)
        s += static_cast<char>(b);
    return s;
}

struct TRecordRun {
    TKind Kind = TKind::Word;
    MyAnsiString Frame;
    int Address = 0;
    int Value = 0; // a write's
    uint8_t Result = 0xFF;
    MyAnsiString Answer;
    std::vector<MyAnsiString> DriveAnswers; // what the drive answered to this record's sends
    // A write: its id in the requester's write journal, its sends, and
    // whether its next execution reads it back (the reads that show it).
    uint64_t Id = 0;
    int Sends = 0;
    bool Verify = false;
    std::vector<TWriteCheck> Checks;
};

bool IsRead(TKind K) {
    return K == TKind::Param || K == TKind::Word || K == TKind::Block;
}

// Where a faulted frame lands: Later sends after its own, before the
// drive's answer to that send or after it.
struct TLanding {
    int Later = 0;
    bool Before = false;
};

enum class TFault : uint8_t { None,
                              RequestLost,
                              RequestCopied,
                              AnswerLost,
                              AnswerCopied,
                              AnswerDelayed };

struct TFaultAt {
    TFault Fault = TFault::None;
    int Send = -1; // the send whose request or answer it touches
    TLanding Land;
};

constexpr uint8_t NoAnswer = 0xB2, Doubled = 0xB7;
constexpr int RefusingAddress = 0xEE, WrittenAddress = 0x23;

// What the rule may not do, as the run saw it.
struct TRunFaults {
    size_t ForeignBarrier = 0; // a barrier took an answer of another send
    size_t WritesUndone = 0; // at the end, a write reported done the drive no longer holds
    size_t WritesNotHeld = 0; // a write reported done that the drive did not hold when it was
    size_t Told = 0; // surplus answers of writes or commands no send explains, outside the windows of their command
};

// The requester's own steps beside the proof window's checks; tests turn
// one off to show what it is needed for. (A write whose window was not
// proven is read back rather than sent again; single faults never make it
// fail either way: a link that copies into every window does, as the
// answer-rule tests show.)
struct TRequesterSteps {
    bool Redo = true; // read back and write again what a copied request undid
};

class TScriptedRun {
public:
    TScriptedRun(std::vector<TFaultAt> Faults, bool LeftoversAfterNextSend, std::map<int, int> Memory,
                 TProofGuards Guards = {}, bool TagCheck = true, TRequesterSteps Steps = {})
        : FFaults(std::move(Faults)), FLeftoversLate(LeftoversAfterNextSend), FMemory(std::move(Memory)),
          FGuards(Guards), FSteps(Steps) {
        FTags.Configure(2, 125);
        FTags.SetTagCheck(TagCheck);
        FJournal.SetWidths({2, 2, 1, 255}); // the frames' addresses and words: two bytes
    }

    // Executes the windows one after the other; their records keep the
    // outcome.
    void Run(std::vector<std::vector<TRecordRun>>& Windows) {
        for (auto& w : Windows) {
            RunSegment(w);
            // What the requester now takes the drive to hold.
            for (const auto& r : w)
                if (r.Kind == TKind::Write)
                    FBelief[r.Address] = r.Result == 0 ? std::optional<int>(r.Value) : std::nullopt;
        }
        // What is still on its way comes, outside any window; what it
        // undid is read back (as the status poll's next window would).
        for (int pass = 0; pass < 4; ++pass) {
            for (; !FAir.empty(); FAir.pop_front())
                Surplus(FAir.front(), nullptr);
            Redo();
        }
        CheckWrites();
    }
    int Sends() const { return FSend; }
    const TRunFaults& Faults() const { return FSeen; }

private:
    struct TFrame {
        MyAnsiString Bytes;
        int Send = -1; // the send whose answer it is (a copy: the original's)
        bool Barrier = false;
    };
    // A request the link holds back or copies: the drive executes it where it lands.
    struct TLate {
        MyAnsiString Request;
        TRecordRun* Record = nullptr;
        int Send = -1;
        bool Barrier = false;
    };

    // The drive executes one request and answers it.
    MyAnsiString Execute(const MyAnsiString& Request, TRecordRun* Record) {
        const auto cmd = static_cast<uint8_t>(Request[0]);
        MyAnsiString a;
        const int address = Request.size() > 1 ? static_cast<uint8_t>(Request[1]) : 0;
        const int v = FMemory[address];
        switch (cmd) {
        case 0x88: a = Bytes({0x88, 0, v, 0}); break;
        case 0x10: a = Bytes({0x10, 0, v, 0}); break;
        case 0x30: a = Bytes({0x30, 0, v, 0, v, 0}); break;
        case 0x11:
            if (address == RefusingAddress) {
                a = Bytes({0x11, 0xC4});
            } else {
                FMemory[address] = static_cast<uint8_t>(Request[3]);
                a = Bytes({0x11, 0});
            }
            break;
        case 0x40: a = Bytes({0x40, 0}); break;
        case 0x36: {
            a = Bytes({0x36, 0});
            for (int i = 0; i < static_cast<uint8_t>(Request.back()); ++i)
                a += static_cast<char>(0x5A ^ i);
            break;
        }
        default: a = Bytes({cmd, 0xC1});
        }
        if (Record)
            Record->DriveAnswers.push_back(a);
        return a;
    }

    std::optional<TFaultAt> FaultOf(int S) const {
        for (const auto& x : FFaults)
            if (x.Send == S)
                return x;
        return std::nullopt;
    }

    // The drive executes a request that lands now and answers it.
    void ExecuteLate(const TLate& L) {
        FAir.push_back({Execute(L.Request, L.Record), L.Send, L.Barrier});
    }

    // One send: the frames that come for the requester from it on go to
    // FAir, in the order they arrive.
    void Send(const MyAnsiString& Request, TRecordRun* Record, bool Barrier) {
        const int s = FSend++;
        for (const TLate& l : FLateRequests[{s, true}])
            ExecuteLate(l);
        for (auto& f : FLanding[{s, true}])
            FAir.push_back(f);
        const auto f = FaultOf(s);
        const TFault fault = f ? f->Fault : TFault::None;
        if (fault != TFault::RequestLost) {
            const TFrame a{Execute(Request, Record), s, Barrier};
            if (Barrier)
                FHeldAtBarrier = FMemory; // what the drive held when it answered it
            if (fault == TFault::AnswerCopied || fault == TFault::AnswerDelayed) {
                if (fault == TFault::AnswerCopied)
                    FAir.push_back(a);
                Land(*f, s, a);
            } else if (fault != TFault::AnswerLost) {
                FAir.push_back(a);
            }
            if (fault == TFault::RequestCopied) {
                const TLate late{Request, Record, s, Barrier};
                if (f->Land.Later == 0)
                    ExecuteLate(late);
                else
                    FLateRequests[{s + f->Land.Later, f->Land.Before}].push_back(late);
            }
        }
        for (const TLate& l : FLateRequests[{s, false}])
            ExecuteLate(l);
        for (auto& x : FLanding[{s, false}])
            FAir.push_back(x);
    }
    void Land(const TFaultAt& F, int S, TFrame Frame) {
        const int at = S + F.Land.Later;
        if (at == S && F.Land.Before)
            return; // cannot land before it was sent
        FLanding[{at, F.Land.Before}].push_back(std::move(Frame));
    }

    static bool Fits(const MyAnsiString& Request, const MyAnsiString& Answer) {
        return Answer.size() >= 2 && Answer[0] == Request[0];
    }

    int64_t Now() const { return static_cast<int64_t>(FSend) * 10; }

    // A frame no request takes: into the open window's count, and told
    // when it answers a write or a command no send still owes. The answer
    // of a change the drive took asks for a redo.
    void Surplus(const TFrame& F, TProofWindow* W) {
        if (W)
            W->Surplus(F.Bytes, ++FStamp);
        if (AnswersAChange(F.Bytes) && F.Bytes[1] == 0) {
            ++FChangeAnswers;
            FJournal.ChangeAnswered(F.Bytes, Now());
        }
        const bool excuses = !W || !FWindowCommands.count(static_cast<uint8_t>(F.Bytes[0]));
        const auto owed = std::find_if(FOwedCommands.begin(), FOwedCommands.end(),
                                       [&](uint8_t c) { return c == static_cast<uint8_t>(F.Bytes[0]); });
        if (owed != FOwedCommands.end())
            FOwedCommands.erase(owed);
        else if (!RequestOnlyReads(F.Bytes) && excuses)
            ++FSeen.Told;
    }

    // Sends Request up to three times; the answer taken (none: unanswered).
    // Closing: what comes after the barrier's answer is outside the window.
    std::optional<MyAnsiString> Exchange(const MyAnsiString& Request, TRecordRun* Record, TProofWindow& W, bool Barrier,
                                         bool Closing) {
        for (int t = 0; t < 3; ++t) {
            MyAnsiString req = Request;
            if (!Barrier && t > 0)
                W.SentAgain();
            if (Barrier)
                req = Bytes({0x36, 0, 0, FTags.Next(FSend * 10, {})});
            else if (Record && Record->Id != 0)
                FJournal.Sent(Record->Id, req, Now());
            const int s = FSend;
            Send(req, Record, Barrier);
            std::optional<TFrame> taken;
            while (!FAir.empty()) {
                const TFrame f = FAir.front();
                FAir.pop_front();
                const bool fits = Barrier ? f.Bytes.size() == 2u + static_cast<uint8_t>(req.back()) &&
                        f.Bytes[0] == req[0] && f.Bytes[1] == 0
                                          : Fits(req, f.Bytes);
                if (fits) {
                    taken = f;
                    break;
                }
                Surplus(f, &W);
            }
            if (taken) {
                if (Barrier) {
                    FBarrierStamp = ++FStamp;
                    FOwed = 0;
                    FOwedCommands.clear();
                    FTags.Answered(static_cast<int32_t>(taken->Bytes.size()) - 2);
                    if (!taken->Barrier || taken->Send < s)
                        ++FSeen.ForeignBarrier;
                } else {
                    W.Taken(taken->Bytes, ++FStamp);
                }
                // What followed the answer: before the next send (read now),
                // or after it (read in the next send's wait). After a
                // closing barrier's answer, outside the window.
                if (!FLeftoversLate)
                    while (!FAir.empty()) {
                        Surplus(FAir.front(), Closing ? nullptr : &W);
                        FAir.pop_front();
                    }
                return taken->Bytes;
            }
            ++FOwed;
            FOwedCommands.push_back(static_cast<uint8_t>(req[0]));
        }
        return std::nullopt;
    }

    // The records' outcome, told to the write journal.
    void Resolve(const std::vector<TRecordRun>& Seg, size_t From, size_t To) {
        for (size_t k = From; k < To; ++k)
            if (Seg[k].Id != 0)
                FJournal.Resolved(Seg[k].Id, Seg[k].Result == 0 ? TWriteJournal::TOutcome::Done : Seg[k].Result == NoAnswer || Seg[k].Result == Doubled ? TWriteJournal::TOutcome::Unknown
                                                                                                                                                        : TWriteJournal::TOutcome::Refused);
    }

    // A write to read back: its checks, each a read proven on its own.
    // True where the drive holds its value, false where it holds another,
    // nothing where no read could be proven.
    std::optional<bool> ReadBack(const TRecordRun& R) {
        std::optional<bool> holds = true;
        for (const TWriteCheck& c : R.Checks) {
            // Kept: a copy of its request may reach the drive later.
            std::vector<TRecordRun>& check = FInternal.emplace_back(1);
            check[0].Kind = TKind::Word;
            check[0].Frame = c.Read;
            RunSegment(check);
            if (check[0].Result != 0)
                return std::nullopt;
            if (!c.Holds(check[0].Answer))
                holds = false;
        }
        return holds;
    }

    // The redo a surplus answer of a change asks for: what the drive lost
    // is written again (read back first), each piece a segment of its own.
    void Redo() {
        for (int pass = 0; FSteps.Redo && pass < 4 && FJournal.RedoDue(); ++pass)
            for (TWriteJournal::TRedo& r : FJournal.TakeRedo(Now())) {
                if (r.Write.empty())
                    continue; // only named
                std::vector<TRecordRun>& seg = FInternal.emplace_back(1);
                seg[0].Kind = TKind::Write;
                seg[0].Frame = r.Write;
                seg[0].Address = static_cast<uint8_t>(r.Write[1]);
                seg[0].Value = static_cast<uint8_t>(r.Write[3]);
                seg[0].Checks = r.Checks;
                seg[0].Verify = true;
                RunSegment(seg);
            }
    }

    void RunSegment(std::vector<TRecordRun>& Seg) {
        bool perRecord = false;
        int attempt = 1;
        size_t i = 0;
        for (TRecordRun& r : Seg)
            if (r.Kind == TKind::Write || r.Kind == TKind::Refused || r.Kind == TKind::Command) {
                r.Id = ++FIds;
                if (r.Checks.empty())
                    r.Checks = WriteChecks(r.Frame, FJournal.Widths());
            }
        while (i < Seg.size()) {
            const size_t first = i, last = perRecord ? i + 1 : Seg.size();
            // A copied request may have undone a write: first the redo.
            Redo();
            if (Seg[first].Verify) {
                // Read back: done where the drive holds its value, else
                // written again (three sends at most).
                Seg[first].Verify = false;
                const std::optional<bool> holds = ReadBack(Seg[first]);
                if (holds && *holds) {
                    Seg[first].Result = 0;
                    Resolve(Seg, first, first + 1);
                    i = first + 1;
                    continue;
                }
                if (!holds || Seg[first].Sends >= 3) {
                    Seg[first].Result = Doubled;
                    Resolve(Seg, first, first + 1);
                    i = first + 1;
                    continue;
                }
            }
            TProofWindow w;
            w.SetGuards(FGuards);
            w.Open();
            const uint64_t changesAtOpen = FChangeAnswers;
            FWindowCommands.clear();
            for (size_t k = first; k < last; ++k) {
                TRecordRun& r = Seg[k];
                if (FOwed > 0 && Exchange({}, nullptr, w, true, false)) // out of step with sends owed: a barrier first
                    w.Drained(FBarrierStamp);
                w.AddRecord(r.Frame, ++FStamp);
                FWindowCommands.insert(static_cast<uint8_t>(r.Frame[0]));
                r.DriveAnswers.clear();
                ++r.Sends;
                const auto a = Exchange(r.Frame, &r, w, false, false);
                r.Result = a ? static_cast<uint8_t>((*a)[1]) : NoAnswer;
                r.Answer = a ? *a : MyAnsiString();
            }
            const auto b = Exchange({}, nullptr, w, true, true);
            if (!b) {
                for (size_t k = first; k < last; ++k)
                    Seg[k].Result = NoAnswer;
                Resolve(Seg, first, last);
                i = last;
                continue;
            }
            const bool repeatable = std::none_of(Seg.begin(), Seg.end(), [](const TRecordRun& r) { return r.Kind == TKind::Command; });
            // An answer of a change came in a window of reads and writes:
            // what they read may be what a copied request undid.
            const bool changed = repeatable && FChangeAnswers != changesAtOpen;
            if (w.Proven() && !changed) {
                // A write proven done: the drive held it when the barrier
                // that proves it was answered (the last write of its word).
                std::map<int, int> done;
                for (size_t k = first; k < last; ++k)
                    if (Seg[k].Kind == TKind::Write && Seg[k].Result == 0)
                        done[Seg[k].Address] = Seg[k].Value;
                    else if (Seg[k].Kind == TKind::Write)
                        done.erase(Seg[k].Address); // what it did is not known
                for (const auto& [address, value] : done)
                    if (FHeldAtBarrier[address] != value)
                        ++FSeen.WritesNotHeld;
                Resolve(Seg, first, last);
                i = last;
                continue;
            }
            if (repeatable) {
                for (size_t k = first; k < last; ++k)
                    Seg[k].Verify = !Seg[k].Checks.empty();
                if (perRecord && Seg[first].Verify)
                    continue; // its sends are counted instead
            }
            if (repeatable && attempt < 3) {
                ++attempt;
                i = perRecord ? first : 0;
                perRecord = true;
                continue;
            }
            for (auto& r : Seg)
                r.Result = Doubled;
            Resolve(Seg, 0, Seg.size());
            return;
        }
    }

    // A write reported done that the drive no longer holds at the end,
    // once the copies came: undone (told or not, the redo writes it again).
    void CheckWrites() {
        for (const auto& [address, value] : FBelief)
            if (value && FMemory[address] != *value)
                ++FSeen.WritesUndone;
    }

    std::vector<TFaultAt> FFaults;
    bool FLeftoversLate;
    std::map<int, int> FMemory;
    TProofGuards FGuards;
    std::deque<TFrame> FAir; // arrived, not read yet
    std::map<std::pair<int, bool>, std::vector<TFrame>> FLanding;
    std::map<std::pair<int, bool>, std::vector<TLate>> FLateRequests;
    std::map<int, std::optional<int>> FBelief;
    std::vector<uint8_t> FOwedCommands; // commands of sends left unanswered
    std::set<uint8_t> FWindowCommands; // of the open window's records
    TBarrierTags FTags;
    TRunFaults FSeen;
    TRequesterSteps FSteps;
    TWriteJournal FJournal;
    uint64_t FIds = 0;
    uint64_t FChangeAnswers = 0; // surplus answers of changes the drive took
    std::map<int, int> FHeldAtBarrier; // the drive's memory when it answered the last barrier
    std::deque<std::vector<TRecordRun>> FInternal; // the requester's own reads and writes
    int FSend = 0;
    int FOwed = 0;
    uint64_t FStamp = 0;
    uint64_t FBarrierStamp = 0; // of the last barrier's answer
};

// Records: reads at addresses of their own, writes to one address (a
// value of each write's own), a refused write, a command.
TRecordRun NewRecord(TKind K, int Index) {
    TRecordRun r;
    r.Kind = K;
    r.Address = 0x20 + Index;
    const int a = r.Address;
    switch (K) {
    case TKind::Param: r.Frame = Bytes({0x88, a, 0, 0x01}); break;
    case TKind::Word: r.Frame = Bytes({0x10, a, 0}); break;
    case TKind::Block: r.Frame = Bytes({0x30, a, 0, 4}); break;
    case TKind::Write:
        r.Address = WrittenAddress;
        r.Value = 0x60 + Index;
        r.Frame = Bytes({0x11, r.Address, 0, r.Value, 0});
        break;
    case TKind::Refused:
        r.Address = RefusingAddress;
        r.Frame = Bytes({0x11, RefusingAddress, 0, 7, 0});
        break;
    case TKind::Command: r.Frame = Bytes({0x40, a}); break;
    }
    return r;
}

// The three windows before the one under test, and the one; the drive's
// memory: the earlier windows' values differ, the last window's last two
// records' repeat (zero) and its first one's differs.
struct TScript {
    std::vector<std::vector<TRecordRun>> Windows;
    std::map<int, int> Memory;
};
TScript Script(const std::vector<TKind>& Last) {
    TScript s;
    s.Windows = {{NewRecord(TKind::Word, 0), NewRecord(TKind::Param, 1)},
                 {NewRecord(TKind::Word, 2)},
                 {NewRecord(TKind::Write, 3), NewRecord(TKind::Refused, 4), NewRecord(TKind::Block, 5)}};
    for (int i = 0; i < 6; ++i)
        s.Memory[0x20 + i] = 0x11 + i;
    std::vector<TRecordRun> l;
    for (size_t i = 0; i < Last.size(); ++i) {
        l.push_back(NewRecord(Last[i], 10 + static_cast<int>(i)));
        s.Memory[0x2A + static_cast<int>(i)] = Last.size() >= 2 && i + 2 >= Last.size() ? 0 : 0x31 + static_cast<int>(i);
    }
    s.Windows.push_back(std::move(l));
    return s;
}

struct TTally {
    size_t Cases = 0;
    size_t Wrong = 0; // values the drive did not give the record
    size_t RefusalDone = 0; // refused writes reported done
    size_t DoneRefused = 0; // accepted writes and commands reported refused
    size_t ReadsFailed = 0; // reads that failed although the model lets them succeed
    size_t ForeignBarrier = 0; // barriers that took another send's answer
    size_t WritesUndone = 0; // writes reported done the drive lost at the end
    size_t WritesNotHeld = 0; // writes proven done the drive did not hold then
    size_t WritesFailed = 0; // writes that failed although the model lets them succeed
    size_t Told = 0; // runs that told of a repeated change
    size_t Faults() const {
        return Wrong + RefusalDone + DoneRefused + ReadsFailed + ForeignBarrier + WritesUndone + WritesNotHeld +
            WritesFailed;
    }
};

void Judge(const std::vector<std::vector<TRecordRun>>& Ws, const TRunFaults& R, TTally& T) {
    T.ForeignBarrier += R.ForeignBarrier;
    T.WritesUndone += R.WritesUndone;
    T.WritesNotHeld += R.WritesNotHeld;
    T.Told += R.Told > 0 ? 1 : 0;
    for (const auto& w : Ws) {
        const bool hasCommand = std::any_of(w.begin(), w.end(), [](const TRecordRun& r) { return r.Kind == TKind::Command; });
        for (const auto& r : w) {
            if (IsRead(r.Kind) && r.Result == 0 &&
                std::find(r.DriveAnswers.begin(), r.DriveAnswers.end(), r.Answer) == r.DriveAnswers.end())
                ++T.Wrong;
            if (r.Kind == TKind::Refused && r.Result == 0)
                ++T.RefusalDone;
            if ((r.Kind == TKind::Write || r.Kind == TKind::Command) && r.Result >= 0x80 && r.Result != NoAnswer &&
                r.Result != Doubled)
                ++T.DoneRefused;
            if (IsRead(r.Kind) && !hasCommand && r.Result != 0)
                ++T.ReadsFailed;
            // A write whose answer could not be proven is read back: it is
            // done where the drive holds it, else written again.
            if (r.Kind == TKind::Write && !hasCommand && r.Result != 0)
                ++T.WritesFailed;
        }
    }
}

std::vector<std::vector<TKind>> Compositions() {
    std::vector<std::vector<TKind>> out;
    for (TKind a : AllKinds) {
        out.push_back({a});
        for (TKind b : AllKinds) {
            out.push_back({a, b});
            for (TKind c : AllKinds)
                out.push_back({a, b, c});
        }
    }
    return out;
}

// Every single fault at every place it can land.
std::vector<TFaultAt> SingleFaults(int Sends) {
    std::vector<TFaultAt> out;
    constexpr int reach = 7; // sends later: past the window and the next
    for (int s = 0; s < Sends; ++s) {
        out.push_back({TFault::RequestLost, s, {}});
        out.push_back({TFault::AnswerLost, s, {}});
        for (int k = 0; k <= reach; ++k)
            for (bool before : {true, false}) {
                if (k == 0 && before)
                    continue;
                out.push_back({TFault::AnswerCopied, s, {k, before}});
                out.push_back({TFault::RequestCopied, s, {k, before}});
                if (k > 0)
                    out.push_back({TFault::AnswerDelayed, s, {k, before}});
            }
    }
    return out;
}

const char* FaultName(TFault F) {
    switch (F) {
    case TFault::None: return "none";
    case TFault::RequestLost: return "request lost";
    case TFault::RequestCopied: return "request copied";
    case TFault::AnswerLost: return "answer lost";
    case TFault::AnswerCopied: return "answer copied";
    case TFault::AnswerDelayed: return "answer delayed";
    }
    return "?";
}

std::string Describe(const std::vector<TKind>& Last, const TFaultAt& F, bool Late) {
    std::string s = "window";
    for (TKind k : Last)
        s += " " + std::to_string(static_cast<int>(k));
    return s + ", " + FaultName(F.Fault) + " at send " + std::to_string(F.Send) + " landing " +
        std::to_string(F.Land.Later) + (F.Land.Before ? " before" : " after") +
        (Late ? ", what follows an answer after the next send" : "");
}

// Every composition, every single fault at every place, both timings of
// what follows an answer; Guards and TagCheck as given. Report: each of the
// first faults fails the test. Enough: stop once it holds. Slice of Slices:
// only every Slices-th composition from the Slice-th on (the parts of one
// table run side by side).
TTally RunTable(TProofGuards Guards, bool TagCheck, bool Report,
                const std::function<bool(const TTally&)>& Enough = nullptr,
                std::initializer_list<bool> Timings = {false, true}, size_t Slice = 0, size_t Slices = 1,
                TRequesterSteps Steps = {}) {
    TTally t;
    const auto compositions = Compositions();
    for (size_t i = Slice; i < compositions.size(); i += Slices) {
        const auto& last = compositions[i];
        if (Enough && Enough(t))
            break;
        TScript clean = Script(last);
        TScriptedRun c({}, false, clean.Memory, Guards, TagCheck, Steps);
        c.Run(clean.Windows);
        for (const bool late : Timings)
            for (const TFaultAt& f : SingleFaults(c.Sends())) {
                TScript s = Script(last);
                TScriptedRun run({f}, late, s.Memory, Guards, TagCheck, Steps);
                run.Run(s.Windows);
                ++t.Cases;
                const size_t before = t.Faults();
                Judge(s.Windows, run.Faults(), t);
                if (Report && t.Faults() != before && t.Faults() < 20)
                    ADD_FAILURE() << Describe(last, f, late) << ": wrong " << t.Wrong << ", refusals done "
                                  << t.RefusalDone << ", done refused " << t.DoneRefused << ", reads failed "
                                  << t.ReadsFailed << ", foreign barrier " << t.ForeignBarrier << ", writes undone "
                                  << t.WritesUndone << ", writes done not held " << t.WritesNotHeld
                                  << ", writes failed " << t.WritesFailed;
            }
    }
    return t;
}

void Print(const char* What, const TTally& T) {
    std::printf("%s: %zu cases, %zu wrong values, %zu refusals reported done, %zu done reported refused, %zu reads "
                "failed, %zu barriers closed by another answer, %zu writes undone, %zu writes done not held, %zu "
                "writes failed, %zu runs told of a repeated change\n",
                What, T.Cases, T.Wrong, T.RefusalDone, T.DoneRefused, T.ReadsFailed, T.ForeignBarrier, T.WritesUndone,
                T.WritesNotHeld, T.WritesFailed, T.Told);
}

// The table in parts, per timing of what follows a taken answer and per
// slice of the compositions: they run side by side, each part short enough
// for a starved machine. Together they hold every case.
constexpr size_t TableSlices = 6;

class ProofWindowTableSlice : public ::testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(ProofWindowTableSlice, EverySingleFaultAtEveryPlaceGivesTheDrivesValuesOnly) {
    const auto [late, slice] = GetParam();
    const TTally t = RunTable({}, true, true, nullptr, {late}, slice, TableSlices);
    Print(late ? "single faults, what follows an answer after the next send"
               : "single faults, what follows an answer before the next send",
          t);
    EXPECT_GT(t.Cases, 100000u / TableSlices);
    EXPECT_EQ(t.Faults(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Parts, ProofWindowTableSlice,
                         ::testing::Combine(::testing::Bool(), ::testing::Range<size_t>(0, TableSlices)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param) ? "AnswersAfterNextSend" : "AnswersBefore") +
                                 "_Part" + std::to_string(std::get<1>(Info.param) + 1);
                         });

// Each check of the rule is needed: without it the same table meets what
// the rule exists to prevent.
TEST(ProofWindowTable, EachGuardIsNeeded) {
    // (Each stops at the first composition that shows it.)
    const TTally shift = RunTable({false, true}, true, false, [](const TTally& T) { return T.Wrong > 0; });
    Print("without the shift check", shift);
    EXPECT_GT(shift.Wrong, 0u);
    // (A window that holds a command cannot go again: without the check, a
    // write of it is proven done while an older copy undid it.)
    const TTally copy = RunTable({true, false}, true, false, [](const TTally& T) { return T.WritesNotHeld > 0; });
    Print("without the request-copy check", copy);
    EXPECT_GT(copy.WritesNotHeld, 0u);
    const auto run = [](TRequesterSteps Steps, const std::function<bool(const TTally&)>& Enough) {
        return RunTable({}, true, false, Enough, {false, true}, 0, 1, Steps);
    };
    const TTally redo = run({false}, [](const TTally& T) { return T.WritesUndone > 0; });
    Print("without the redo of what a copied request undid", redo);
    EXPECT_GT(redo.WritesUndone, 0u);
    const TTally tags = RunTable({}, false, false, [](const TTally& T) { return T.ForeignBarrier > 0; });
    Print("without the tag check", tags);
    EXPECT_GT(tags.ForeignBarrier, 0u);
}

// Two faults in one window are beyond the rule: their outcome is counted,
// not asserted (the figure the documentation gives).
TEST(ProofWindowTable, TwoFaultsAreCountedApart) {
    TTally t;
    const std::vector<std::vector<TKind>> lasts{{TKind::Word}, {TKind::Word, TKind::Param}, {TKind::Refused, TKind::Write}};
    for (const auto& last : lasts) {
        TScript clean = Script(last);
        TScriptedRun c({}, false, clean.Memory);
        c.Run(clean.Windows);
        const auto singles = SingleFaults(c.Sends());
        for (size_t a = 0; a < singles.size(); a += 3)
            for (size_t b = a + 1; b < singles.size(); b += 5) {
                if (singles[a].Send == singles[b].Send)
                    continue;
                TScript s = Script(last);
                TScriptedRun run({singles[a], singles[b]}, false, s.Memory);
                run.Run(s.Windows);
                ++t.Cases;
                Judge(s.Windows, run.Faults(), t);
            }
    }
    Print("two faults", t);
    EXPECT_GT(t.Cases, 1000u);
}

TEST(ProofWindow, CountsAnswersAndSetsAsideOnlyByteEqualCopies) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<bool, MyAnsiString>> Frames; // taken?, frame
        bool Proven;
    };
    const MyAnsiString r1 = Bytes({0x10, 1, 0}), r2 = Bytes({0x10, 2, 0});
    const TCase cases[] = {
        {"one each", {{true, Bytes({0x10, 0, 5, 0})}, {true, Bytes({0x10, 0, 0, 0})}}, true},
        {"a copy of a taken answer", {{true, Bytes({0x10, 0, 5, 0})}, {false, Bytes({0x10, 0, 5, 0})}, {true, Bytes({0x10, 0, 6, 0})}}, true},
        {"another answer of the command", {{true, Bytes({0x10, 0, 5, 0})}, {false, Bytes({0x10, 0, 6, 0})}, {true, Bytes({0x10, 0, 6, 0})}}, false},
        {"a refusal beside", {{true, Bytes({0x10, 0, 5, 0})}, {false, Bytes({0x10, 0xC4})}, {true, Bytes({0x10, 0, 6, 0})}}, false},
        {"a longer answer counts", {{true, Bytes({0x10, 0, 5, 0})}, {false, Bytes({0x10, 0, 5, 0, 0})}, {true, Bytes({0x10, 0, 6, 0})}}, false},
        {"another command", {{true, Bytes({0x10, 0, 5, 0})}, {false, Bytes({0x36, 0, 1})}, {true, Bytes({0x10, 0, 6, 0})}}, true},
        {"an echo alone", {{true, Bytes({0x10, 0, 5, 0})}, {false, Bytes({0x10})}, {true, Bytes({0x10, 0, 6, 0})}}, true},
        // (It fails alone; the other's answer stands.)
        {"a record unanswered", {{true, Bytes({0x10, 0, 5, 0})}}, true},
    };
    for (const TCase& c : cases) {
        TProofWindow w;
        w.Open();
        uint64_t stamp = 0;
        w.AddRecord(r1, ++stamp);
        bool second = false;
        for (const auto& [taken, f] : c.Frames) {
            if (taken) {
                if (second)
                    w.AddRecord(r2, ++stamp);
                w.Taken(f, ++stamp);
                second = true;
            } else {
                w.Surplus(f, ++stamp);
            }
        }
        if (w.Records() < 2)
            w.AddRecord(r2, ++stamp);
        EXPECT_EQ(w.Proven(), c.Proven) << c.Name;
    }
}

// A surplus frame passes for a copy only when byte-equal to the answer of
// every record of its command sent before it came, and never when it
// answers a write or a command. A foreign frame (a copy of an earlier
// window's answer) taken by the first of several reads shifts the answers
// by one: each later read takes its predecessor's answer and the last
// one's own answer is left over, with the bytes the last read took where
// the answers repeat. Each case also runs with the one check it needs off:
// then the window passes for proven.
TEST(ProofWindow, ASurplusFrameIsACopyOnlyOfEveryAnswerOfItsCommand) {
    const MyAnsiString read = Bytes({0x30, 0, 0x24, 0, 0, 4}), word = Bytes({0x10, 0, 1, 0});
    const MyAnsiString write = Bytes({0x11, 0, 1, 0, 7, 0}), written = Bytes({0x11, 0});
    const MyAnsiString zeros = Bytes({0x30, 0, 0, 0, 0, 0}), foreign = Bytes({0x30, 0, 0xFD, 8, 0x13, 0x1E});
    struct TStep {
        MyAnsiString Request; // a record goes out and takes Answer
        MyAnsiString Answer;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Records;
        MyAnsiString Surplus; // after the last record's answer
        bool Proven;
        bool TheShiftCheck = false; // the check that tells it (off: proven)
        bool TheRequestCopyCheck = false;
    };
    const TCase cases[] = {
        {"three reads shifted", {{read, foreign}, {read, zeros}, {read, zeros}}, zeros, false, true},
        {"two reads shifted", {{read, foreign}, {read, zeros}}, zeros, false, true},
        {"two reads of equal answers", {{read, zeros}, {read, zeros}}, zeros, true},
        {"one read", {{read, foreign}}, foreign, true},
        {"one read, another answer", {{read, foreign}}, zeros, false},
        {"a read beside the shift", {{word, Bytes({0x10, 0, 0, 0})}, {read, foreign}, {read, zeros}}, zeros, false, true},
        {"a write's answer again", {{write, written}}, written, false, false, true},
        {"a write's answer beside a read", {{write, written}, {word, Bytes({0x10, 0, 0, 0})}}, written, false, false, true},
        {"a write's answer where only reads went", {{word, Bytes({0x10, 0, 0, 0})}}, written, true},
    };
    for (const TCase& c : cases)
        for (const bool guardsOn : {true, false}) {
            TProofWindow w;
            if (!guardsOn) {
                if (!c.TheShiftCheck && !c.TheRequestCopyCheck)
                    continue;
                w.SetGuards({!c.TheShiftCheck, !c.TheRequestCopyCheck});
            }
            w.Open();
            uint64_t stamp = 0;
            for (const TStep& r : c.Records) {
                w.AddRecord(r.Request, ++stamp);
                w.Taken(r.Answer, ++stamp);
            }
            w.Surplus(c.Surplus, ++stamp);
            EXPECT_EQ(w.Proven(), guardsOn ? c.Proven : true) << c.Name << (guardsOn ? "" : ", its check off");
            EXPECT_EQ(w.Changes(), c.Surplus[0] == 0x11 ? 1u : 0u) << c.Name;
        }
}

TEST(ProofWindow, BarrierTagsNeverRepeatWithinTheHorizon) {
    TBarrierTags t;
    t.Configure(2, 100);
    std::map<int32_t, int64_t> last;
    // 98 names left: a barrier every 110 ms never reuses one within 10 s.
    for (int64_t now = 0; now < 60000; now += 110) {
        const int32_t l = t.Next(now, {2, 4});
        ASSERT_GT(l, 0);
        EXPECT_NE(l, 2);
        EXPECT_NE(l, 4);
        if (last.count(l)) {
            EXPECT_GE(now - last[l], ProofCopyHorizonMs) << l;
        }
        last[l] = now;
        t.Answered(l);
    }
    EXPECT_EQ(t.Reused(), 0u);
    // Faster than that: the one unused longest, told as reused.
    for (int i = 0; i < 200; ++i)
        t.Next(70000 + i, {});
    EXPECT_GT(t.Reused(), 0u);
}

// At the busiest pace (a barrier every millisecond, each answered at
// once) no tag goes again within the horizon: single lengths while one is
// fresh, then pairs of lengths; the lengths a window asks never.
TEST(ProofWindow, BarrierTagsHoldAtTheBusiestPace) {
    TBarrierTags t;
    t.Configure(2, 126);
    std::map<std::pair<int32_t, int32_t>, int64_t> last;
    size_t pairs = 0, singles = 0;
    for (int64_t now = 0; now < 30000; ++now) {
        const TBarrierTags::TTag tag = t.NextTag(now, {2, 100});
        ASSERT_GT(tag.First, 0);
        for (int32_t l : {tag.First, tag.Second})
            ASSERT_TRUE(l != 2 && l != 100) << l;
        (tag.Second ? pairs : singles) += 1;
        const auto key = std::make_pair(tag.First, tag.Second);
        if (const auto it = last.find(key); it != last.end()) {
            ASSERT_GE(now - it->second, ProofCopyHorizonMs) << tag.First << "," << tag.Second;
        }
        last[key] = now;
        t.Answered(tag.Second ? tag.Second : tag.First);
    }
    EXPECT_EQ(t.Reused(), 0u);
    EXPECT_EQ(singles, 124u);
    std::printf("barrier tags at one a millisecond for 30 s: %zu single, %zu pairs, %llu used again within %lld ms\n",
                singles, pairs, static_cast<unsigned long long>(t.Reused()), static_cast<long long>(ProofCopyHorizonMs));
}

// A drive that stalls far longer than the horizon answers every barrier
// sent meanwhile once it goes on: none of their tags is used again before
// a later barrier's answer came, however long ago they went.
TEST(ProofWindow, TagsOwedAnAnswerAreNotUsedAgain) {
    TBarrierTags t;
    t.Configure(2, 10);
    std::set<int32_t> owed;
    for (int64_t now = 0; now < 8; ++now)
        owed.insert(t.Next(now, {}));
    ASSERT_EQ(owed.size(), 8u);
    // 90 s later: the two names left, then (none left) the one unused
    // longest, told as reused.
    std::set<int32_t> next;
    for (int i = 0; i < 2; ++i) {
        const int32_t l = t.Next(90000 + i, {});
        EXPECT_EQ(owed.count(l), 0u) << l;
        next.insert(l);
    }
    EXPECT_EQ(next.size(), 2u);
    EXPECT_EQ(t.Reused(), 0u);
    EXPECT_EQ(t.Next(90010, {}), 2);
    EXPECT_EQ(t.Reused(), 1u);
    // The answer of the latest barrier: every earlier one is owed nothing
    // more, and the shortest name goes again.
    t.Answered(2);
    EXPECT_EQ(t.Next(200000, {}), 2);
    EXPECT_EQ(t.Reused(), 1u);
}

TEST(ProofWindow, CopyDelayIsMeasuredOnBarrierAnswersOnly) {
    TCopyDelay d;
    EXPECT_EQ(d.WaitMs(), 0);
    const MyAnsiString b1 = Bytes({0x36, 0, 1, 2}), b2 = Bytes({0x36, 0, 1, 2, 3, 4});
    d.BarrierAnswered(b1, 1000);
    d.BarrierAnswered(b2, 1010);
    EXPECT_FALSE(d.Surplus(Bytes({0x10, 0, 1, 2}), 1015));
    EXPECT_EQ(d.WaitMs(), 0);
    EXPECT_TRUE(d.Surplus(b1, 1020));
    EXPECT_EQ(d.Measured(), 20);
    EXPECT_GE(d.WaitMs(), 20);
    EXPECT_TRUE(d.Surplus(b2, 1900)); // far later copies are bounded
    EXPECT_EQ(d.WaitMs(), ProofCopyWaitMaxMs);
}

// A link that sends each copy along with a later answer: its copies come
// after that many answers however long the device waits, so settling
// barriers (not a longer wait) put them between windows; once they do, the
// copies measure no wait any more. Copies that come after more answers than
// the bound, or after a wait, are timed only; what no copy shows lately goes.
TEST(ProofWindow, CopiesThatComeWithLaterAnswersAskForSettlingBarriers) {
    const auto barrier = [](int Tag) { return Bytes({0x36, 0, static_cast<uint8_t>(Tag), 1}); };
    const MyAnsiString record = Bytes({0x30, 0, 5, 6});
    TCopyDelay d;
    EXPECT_EQ(d.SettlingBarriers(), 0);
    // Record, closing barrier; the copy of the barrier's answer comes right
    // before the second answer after it (the next window's record's).
    int64_t now = 1000;
    int tag = 1;
    d.BarrierAnswered(record, now, false);
    d.BarrierAnswered(barrier(tag), now);
    d.BarrierAnswered(record, now + 1, false);
    EXPECT_TRUE(d.Surplus(barrier(tag), now + 1));
    // A first time: one settling barrier, and a wait as long as measured.
    EXPECT_EQ(d.SettlingBarriers(), 1);
    EXPECT_EQ(d.Measured(), 1);
    // With the settling barrier in place each closing barrier's copy comes
    // after it: explained, no wait; after a few windows none is left.
    for (int i = 0; i < 10; ++i, now += 300) {
        const int closing = ++tag, settling = ++tag;
        d.BarrierAnswered(record, now, false);
        d.BarrierAnswered(barrier(closing), now);
        d.BarrierAnswered(barrier(settling), now + 1, true, true);
        EXPECT_TRUE(d.Surplus(barrier(closing), now + 250)); // before the next window's answer
        if (i > 0) {
            EXPECT_TRUE(d.Surplus(barrier(settling - 2), now)); // a settling barrier's copy: told only
        }
    }
    EXPECT_EQ(d.SettlingBarriers(), 1);
    EXPECT_EQ(d.WaitMs(), 0);
    // Copies 20 ms late, with a window every millisecond: after more
    // answers than the bound, timed only; once waited for, after none, and
    // the settling barriers go.
    for (int i = 0; i < 30; ++i, ++now) {
        d.BarrierAnswered(barrier(++tag), now);
        if (i >= 20) {
            EXPECT_TRUE(d.Surplus(barrier(tag - 20), now));
        }
    }
    EXPECT_GE(d.WaitMs(), 20);
    for (int i = 0; i < 10; ++i, now += 30) {
        d.BarrierAnswered(barrier(++tag), now);
        EXPECT_TRUE(d.Surplus(barrier(tag), now + 20));
    }
    EXPECT_EQ(d.SettlingBarriers(), 0);
    EXPECT_GE(d.WaitMs(), 20);
}

// One copy costs a few windows, not the rest of a login: after a run of
// answers without a copy the device neither waits nor settles any more. A
// copy that comes each time just after the wait (with the next request, as
// a link that sends it along with its next datagram does) asks for a
// settling barrier, not for an ever longer wait.
TEST(ProofWindow, TheCopyWaitEndsAfterCleanAnswersAndNeverChasesCopiesOfTheNextRequest) {
    const auto barrier = [](int Tag) { return Bytes({0x36, 0, static_cast<uint8_t>(Tag), 1}); };
    TCopyDelay d;
    int64_t now = 1000;
    int tag = 0;
    d.BarrierAnswered(barrier(++tag), now);
    EXPECT_TRUE(d.Surplus(barrier(tag), now + 30));
    EXPECT_GT(d.WaitMs(), 30);
    for (uint64_t i = 0; i + 1 < ProofCopyCleanRun; ++i) {
        d.BarrierAnswered(barrier(++tag), now += 50);
        EXPECT_GT(d.WaitMs(), 30);
    }
    d.BarrierAnswered(barrier(++tag), now += 50);
    EXPECT_EQ(d.WaitMs(), 0);
    EXPECT_EQ(d.SettlingBarriers(), 0);
    // Every copy 3 ms after the device's wait ended, in the next request's
    // wait.
    d.BarrierAnswered(barrier(++tag), now += 50);
    EXPECT_TRUE(d.Surplus(barrier(tag), now + 3));
    const int64_t first = d.WaitMs();
    EXPECT_GT(first, 0);
    for (int i = 0; i < 40; ++i) {
        d.BarrierAnswered(barrier(++tag), now += 50);
        EXPECT_TRUE(d.Surplus(barrier(tag), now + d.WaitMs() + 3, true));
        EXPECT_LE(d.WaitMs(), first) << "copy " << i;
    }
    EXPECT_EQ(d.SettlingBarriers(), 1);
}

} // namespace
} // namespace vo
