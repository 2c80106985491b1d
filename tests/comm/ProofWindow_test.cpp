// The proof of answers by count (comm/ProofWindow), driven alone through a
// scripted drive and link. The drive has memory: reads give what it holds
// (the values of a window's last two records repeat, the others differ),
// writes change it, one address refuses writes. It answers in the order it
// received its requests, at once, after the requester's wait (a slow
// drive), or after a stall longer than the horizon. The link puts one
// fault on one frame: an answer lost, copied or
// delayed, a request lost or copied, the copy or the delayed frame landing
// at every later place (before a later send is written, after it before
// the drive's answer, or after that answer); and the frames that follow an
// answer the requester took come either before its next send or after it.
// The requester follows the server actor's steps with the real tags
// (TBarrierTags, few lengths: pairs of lengths soon): the first answer that
// fits is taken, an unanswered send goes again (three sends), a barrier of
// a tag of its own (one read, or two in turn) closes each window and opens
// the next record's where sends are owed, an unproven window is executed
// again record by record (each record three times in all) or fails whole
// when it holds a command; a write of such a window is read back instead
// (done where the drive holds its value, else written again, three sends
// at most), and a window of reads and writes in which the answer of a
// change came that no request took goes again. Each such answer has the
// requester read back, before its next window and once more at the end,
// the writes of the copy time (comm/WriteJournal) and write again what the
// drive lost. No clock is read: time is the count of sends.
#include "comm/ProofWindow.h"
#include "comm/WriteJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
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
    int Executions = 0; // of its window (the first one's and each again)
    int Attempts = 1; // executions counted against the bound
    // A write: its id in the requester's write journal, its sends, and
    // whether its next execution reads it back (the reads that show it).
    uint64_t Id = 0;
    int Sends = 0;
    bool Verify = false;
    std::vector<TWriteCheck> Checks;
    bool Internal = false; // the requester's own (a redo's)
    bool OtherWriterAfter = false; // the other writer sets the shared setting some sends after its first send
    // Its place is changed by someone else (TDriveTime::InWindow) right
    // after its first send, inside its window; ChangedByOther once done.
    bool ChangedAfter = false;
    bool ChangedByOther = false;
};

bool IsRead(TKind K) {
    return K == TKind::Param || K == TKind::Word || K == TKind::Block;
}

// Where a faulted frame lands: Later sends after its own, and there in
// the gap before that send is written (after the wait of the send before
// it ended: nobody takes it), after it was written and before the drive's
// answer to it, or after that answer.
enum class TWhen : uint8_t { Gap,
                             BeforeAnswer,
                             AfterAnswer };
struct TLanding {
    int Later = 0;
    TWhen When = TWhen::AfterAnswer;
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

constexpr uint8_t NoAnswer = 0xB2, Doubled = 0xB7, HeldOther = 0xBA;
constexpr int RefusingAddress = 0xEE, WrittenAddress = 0x23;
// Beside the written setting, the drive has: a word that acts on each
// write (a command header: every execution counts), a run mode that a
// command sets by itself, a setting a defaults command sets back, and a
// setting another writer sets. Words and parameters share the addresses
// (a parameter's UPID is its address).
constexpr int ActionAddress = 0x48, RunModeAddress = 0x2F, DefaultedAddress = 0x24, SharedAddress = 0x25;
constexpr int RunModeByCommand = 5, DefaultValue = 50, OtherWritersValue = 9;
constexpr int SharedOlderValue = 1; // the older of this program's two writes of the shared setting

// The drive's memory (and what was written where): a value per address
// (a byte), zero where nothing was written. A plain array: a run copies it
// at every barrier, and a table runs hundreds of thousands.
using TMemory = std::array<int, 256>;

bool IsSetting(int Address) {
    return Address == WrittenAddress || Address == DefaultedAddress || Address == SharedAddress;
}

// A parameter write to the drive's RAM by UPID.
MyAnsiString SetFrame(int Address, int Value) {
    MyAnsiString s;
    for (int b : {0x89, 0x01, Address, 0, Value, 0})
        s += static_cast<char>(b);
    return s;
}

// What the rule may not do, as the run saw it.
struct TRunFaults {
    size_t ForeignBarrier = 0; // a barrier took no answer of its own sends
    size_t WritesUndone = 0; // at the end, a write reported done the drive no longer holds
    size_t WritesNotHeld = 0; // a write reported done that the drive did not hold when it was
    size_t Told = 0; // surplus answers of writes or commands no send explains, outside the windows of their command
    uint64_t TagsReused = 0; // barriers whose tag was used within the horizon (the rule's premise broken)
    size_t PairBarriers = 0; // barriers of two reads answered
    int MostBarrierSends = 0; // the most reads one barrier sent
    // Writes on the wire whose value is not the last one written to that
    // place at that moment (by the program's user, the other writer or the
    // drive itself), and the requester's own writes of anything but a
    // setting.
    size_t Unrequested = 0;
};

// The rule's checks as a run uses them (tests turn one off).
struct TRuleSetup {
    TProofGuards Guards;
    bool TagCheck = true;
    bool PairCheck = true;
    bool OwedCheck = true;
    // The requester's own step beside the window's checks: read back and
    // write again what a copied request undid. (A write whose window was
    // not proven is read back rather than sent again; single faults never
    // make it fail either way: a link that copies into every window does,
    // as the answer-rule tests show.)
    bool Redo = true;
    // The conditions of writing a setting again, and whether only an answer
    // that no send explains (never the late answer of an owed send) asks
    // for a redo.
    TRedoGuards RedoGuards;
    bool OnlyUnexplainedAnswers = true;
    // A serial line: it holds back no request, and a late answer of an owed
    // send stays a late answer.
    bool Serial = false;
};

// The drive's flash reads give as many lengths as its buffer allows: few
// here, so that a run soon meets pairs of lengths, and a send takes a
// second, so that lengths are fresh again ten sends after their last use.
constexpr int32_t TagUnit = 2, TagCount = 3;
constexpr int64_t MsPerSend = 1000;

// How the drive takes its time; it still answers in order.
struct TDriveTime {
    // The first send of every record (in each execution) answered only
    // after the requester's wait, landing at the next send so.
    std::optional<TWhen> Slow;
    // A stall: the sends from StallFrom on, StallSends of them, answered
    // only when the send after them goes, before its own answer.
    int StallFrom = -1;
    int StallSends = 0;
    int32_t Tags = TagCount; // the lengths its buffer allows
    // The link loses the answer of every barrier's second read (of a pair
    // of lengths): beyond the one fault of the model, but no window may
    // wait for its barrier without end.
    bool SecondReadsLost = false;
    // The other writer sets the shared setting to the older of this
    // program's values (a link that copies cannot be told from it: only
    // where no link fault comes, as for a slow drive), right after the
    // window of this program's writes of it.
    bool OtherWriterOlderValue = false;
    // Inside the window of the last window's last write of the written
    // setting, right after its first send: nobody, another writer (a value
    // this program never wrote), or the drive itself (its own value, as a
    // drive that limits a setting sets it).
    enum class TInWindow : uint8_t { Nobody,
                                     OtherWriter,
                                     Drive };
    TInWindow InWindow = TInWindow::Nobody;
};

class TScriptedRun {
public:
    TScriptedRun(std::vector<TFaultAt> Faults, bool LeftoversAfterNextSend, const TMemory& Memory,
                 TRuleSetup Setup = {}, TDriveTime Drive = {})
        : FFaults(std::move(Faults)), FLeftoversLate(LeftoversAfterNextSend), FMemory(Memory),
          FGuards(Setup.Guards), FDrive(Drive), FRedo(Setup.Redo), FOnlyUnexplained(Setup.OnlyUnexplainedAnswers), FSerial(Setup.Serial) {
        FTags.Configure(TagUnit, Drive.Tags);
        FTags.SetTagCheck(Setup.TagCheck);
        FTags.SetPairCheck(Setup.PairCheck);
        FTags.SetOwedCheck(Setup.OwedCheck);
        FJournal.SetWidths({2, 2, 1, 255}); // the frames' addresses and words: two bytes
        FJournal.SetGuards(Setup.RedoGuards);
        FJournal.SetSettings([](uint16_t Upid) -> std::optional<MyAnsiString> {
            return IsSetting(Upid) ? std::optional<MyAnsiString>("setting") : std::nullopt;
        });
        FLastWritten = FMemory;
    }

    // Executes the windows one after the other; their records keep the
    // outcome.
    void Run(std::vector<std::vector<TRecordRun>>& Windows) {
        for (auto& w : Windows) {
            RunSegment(w);
            if (std::any_of(w.begin(), w.end(), [](const TRecordRun& R) { return R.OtherWriterAfter; }))
                FOtherWriterAt = FSharedSentAt;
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
        FSeen.TagsReused = FTags.Reused();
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
    using TPlace = std::pair<int, TWhen>;

    // The drive executes one request and answers it.
    MyAnsiString Execute(const MyAnsiString& Request, TRecordRun* Record) {
        const auto cmd = static_cast<uint8_t>(Request[0]);
        MyAnsiString a;
        const int address = Request.size() > 1 ? static_cast<uint8_t>(Request[1]) : 0;
        const int v = FMemory[address];
        switch (cmd) {
        case 0x88: a = Bytes({0x88, 0, FMemory[static_cast<uint8_t>(Request[2])], 0}); break;
        case 0x89:
            if (static_cast<uint8_t>(Request[1]) > 0x02) {
                // Defaults: the drive sets the setting back by itself.
                FMemory[DefaultedAddress] = DefaultValue;
                FLastWritten[DefaultedAddress] = DefaultValue;
            } else {
                FMemory[static_cast<uint8_t>(Request[2])] = static_cast<uint8_t>(Request[4]);
            }
            a = Bytes({0x89, 0});
            break;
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
        case 0x40:
            // A command: the drive sets its run mode by itself.
            FMemory[RunModeAddress] = RunModeByCommand;
            FLastWritten[RunModeAddress] = RunModeByCommand;
            a = Bytes({0x40, 0});
            break;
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

    // The drive executes a request that lands now; its answer.
    TFrame ExecuteLate(const TLate& L) {
        // A copy of an older write that lands after someone else set the
        // place inside the window undoes that value unseen (no rule can
        // tell it was there): from then on the user's last value there is
        // as good as any.
        if (FActed && L.Request.size() >= 5 && static_cast<uint8_t>(L.Request[0]) == 0x89 &&
            static_cast<uint8_t>(L.Request[2]) == FActRecord->Address)
            FLastWritten[FActRecord->Address] = FActRecord->Value;
        return {Execute(L.Request, L.Record), L.Send, L.Barrier};
    }

    // What is due at a place (nothing: an empty list), without making an
    // entry for it.
    template <class T>
    static const std::vector<T>& DueAt(const std::map<TPlace, std::vector<T>>& Due, TPlace At) {
        static const std::vector<T> none;
        const auto it = Due.find(At);
        return it == Due.end() ? none : it->second;
    }

    // What lands in the gap before send S is written: nobody takes it.
    void ArriveBefore(int S, TProofWindow& W) {
        for (const TLate& l : DueAt(FLateRequests, {S, TWhen::Gap}))
            Surplus(ExecuteLate(l), &W);
        for (const TFrame& f : DueAt(FLanding, {S, TWhen::Gap}))
            Surplus(f, &W);
    }

    // One send: the frames that come for the requester from it on go to
    // FAir, in the order they arrive. FirstTry: a record's first send.
    void Send(const MyAnsiString& Request, TRecordRun* Record, bool Barrier, bool FirstTry) {
        const int s = FSend++;
        // The other writer, once the window of the shared setting's writes
        // ended: past the reach of every copy of them.
        // (Never between a redo's check and its write: no rule can see a
        // value set there.)
        if (FOtherWriterAt >= 0 && !FInRedo && s >= FOtherWriterAt + (FDrive.OtherWriterOlderValue ? 1 : 8)) {
            const int v = FDrive.OtherWriterOlderValue ? SharedOlderValue : OtherWritersValue;
            FMemory[SharedAddress] = v;
            FLastWritten[SharedAddress] = v;
            FOtherWriterAt = -1;
        }
        if (FActAt >= 0 && s >= FActAt && !FInRedo) {
            // Someone else sets the write's place inside its window.
            const int v = FDrive.InWindow == TDriveTime::TInWindow::OtherWriter ? OtherWritersValue : DefaultValue;
            FMemory[FActRecord->Address] = v;
            FLastWritten[FActRecord->Address] = v;
            FActRecord->ChangedByOther = true;
            FActed = true;
            FActAt = -1;
        }
        if (s == FDrive.StallFrom + FDrive.StallSends) // the stall ends: what it held comes, in order
            for (; !FStalled.empty(); FStalled.pop_front())
                FAir.push_back(FStalled.front());
        for (const TLate& l : DueAt(FLateRequests, {s, TWhen::BeforeAnswer}))
            FAir.push_back(ExecuteLate(l));
        for (const TFrame& f : DueAt(FLanding, {s, TWhen::BeforeAnswer}))
            FAir.push_back(f);
        const auto f = FaultOf(s);
        const TFault fault = f ? f->Fault : TFault::None;
        if (fault != TFault::RequestLost) {
            const TFrame a{Execute(Request, Record), s, Barrier};
            if (Barrier)
                FHeldAtBarrier = FMemory; // what the drive held when it answered it
            if (s >= FDrive.StallFrom && s < FDrive.StallFrom + FDrive.StallSends) {
                FStalled.push_back(a);
            } else if (FDrive.Slow && Record && FirstTry) {
                Land({fault, s, {1, *FDrive.Slow}}, s, a); // after the requester's wait
            } else if (fault == TFault::AnswerCopied || fault == TFault::AnswerDelayed) {
                if (fault == TFault::AnswerCopied)
                    FAir.push_back(a);
                Land(*f, s, a);
            } else if (fault != TFault::AnswerLost) {
                FAir.push_back(a);
            }
            if (fault == TFault::RequestCopied) {
                const TLate late{Request, Record, s, Barrier};
                if (f->Land.Later == 0)
                    FAir.push_back(ExecuteLate(late));
                else
                    FLateRequests[{s + f->Land.Later, f->Land.When}].push_back(late);
            }
        }
        for (const TLate& l : DueAt(FLateRequests, {s, TWhen::AfterAnswer}))
            FAir.push_back(ExecuteLate(l));
        for (const TFrame& x : DueAt(FLanding, {s, TWhen::AfterAnswer}))
            FAir.push_back(x);
    }
    void Land(const TFaultAt& F, int S, TFrame Frame) {
        const int at = S + F.Land.Later;
        if (at == S && F.Land.When != TWhen::AfterAnswer)
            return; // cannot land before it was sent
        FLanding[{at, F.Land.When}].push_back(std::move(Frame));
    }

    int64_t Now() const { return static_cast<int64_t>(FSend) * MsPerSend; }

    // A frame no request takes: into the open window's count, and told
    // when it answers a write or a command no send still owes. The answer
    // of a change the drive took asks for a redo.
    void Surplus(const TFrame& F, TProofWindow* W) {
        if (W)
            W->Surplus(F.Bytes, ++FStamp);
        const bool change = AnswersAChange(F.Bytes) && F.Bytes[1] == 0;
        if (change)
            ++FChangeAnswers;
        const bool excuses = !W || !FWindowCommands.count(static_cast<uint8_t>(F.Bytes[0]));
        const auto owed = std::find_if(FOwedCommands.begin(), FOwedCommands.end(),
                                       [&](uint8_t c) { return c == static_cast<uint8_t>(F.Bytes[0]); });
        // An answer no send explains asks for a redo; on a link that may
        // hold back a request (not a serial line) so does the late answer
        // of an owed send after a later write of a place written before.
        if (change && (owed == FOwedCommands.end() || !FOnlyUnexplained))
            FJournal.ChangeAnswered(F.Bytes, Now());
        else if (change && !FSerial)
            FJournal.OwedAnswered(F.Bytes, Now());
        if (owed != FOwedCommands.end())
            FOwedCommands.erase(owed);
        else if (!RequestOnlyReads(F.Bytes) && excuses)
            ++FSeen.Told;
    }

    // Whatever followed a taken answer: read before the next send, or
    // after it (then it stays on its way). InWindow: before the window's
    // end (the closing barrier's answer).
    void Leftovers(TProofWindow& W, bool InWindow) {
        if (FLeftoversLate)
            return;
        for (; !FAir.empty(); FAir.pop_front())
            Surplus(FAir.front(), InWindow ? &W : nullptr);
    }

    // One send of Request and the wait for its answer: the first frame
    // that fits is taken (none: unanswered). Before it is written, what
    // lands in the gap before it comes, and then Written runs (a record's
    // first send is added to the window there).
    std::optional<TFrame> SendOnce(const MyAnsiString& Request, TRecordRun* Record, TProofWindow& W, bool Barrier,
                                   bool FirstTry, const std::function<bool(const MyAnsiString&)>& Fits,
                                   const std::function<void()>& Written = nullptr) {
        ArriveBefore(FSend, W);
        if (Written)
            Written();
        Send(Request, Record, Barrier, FirstTry);
        while (!FAir.empty()) {
            const TFrame f = FAir.front();
            FAir.pop_front();
            if (Fits(f.Bytes))
                return f;
            Surplus(f, &W);
        }
        FOwedCommands.push_back(static_cast<uint8_t>(Request[0]));
        ++FOwed;
        return std::nullopt;
    }

    // A write goes on the wire: its value must be the last one written to
    // its place (the user's first send of a write makes it so), and the
    // requester writes nothing but a setting by itself.
    void Written(const TRecordRun& R) {
        const MyAnsiString& f = R.Frame;
        const auto c = static_cast<uint8_t>(f[0]);
        int place = -1, value = 0;
        if (c == 0x89 && f.size() >= 5 && static_cast<uint8_t>(f[1]) <= 0x02) {
            place = static_cast<uint8_t>(f[2]);
            value = static_cast<uint8_t>(f[4]);
        } else if (c == 0x11 && f.size() >= 4) {
            place = static_cast<uint8_t>(f[1]);
            value = static_cast<uint8_t>(f[3]);
        }
        if (place < 0)
            return;
        if (place == SharedAddress)
            FSharedSentAt = FSend;
        // (The tries of its first execution for an answer that did not
        // come are the user's request still: a value set meanwhile is
        // written over as by a write that came later.)
        if (!R.Internal && R.Executions == 1)
            FLastWritten[place] = value;
        else if ((R.Internal && !IsSetting(place)) || FLastWritten[place] != value)
            ++FSeen.Unrequested;
    }

    // A record, sent up to three times; the answer taken (none: unanswered).
    std::optional<MyAnsiString> Ask(TRecordRun& R, TProofWindow& W) {
        const auto fits = [&](const MyAnsiString& A) { return A.size() >= 2 && A[0] == R.Frame[0]; };
        for (int t = 0; t < 3; ++t) {
            if (t > 0)
                W.SentAgain();
            if (R.Id != 0)
                FJournal.Sent(R.Id, R.Frame, Now());
            if (t == 0 && R.Executions == 1 && R.ChangedAfter && FDrive.InWindow != TDriveTime::TInWindow::Nobody) {
                FActAt = FSend + 1;
                FActRecord = &R;
            }
            Written(R);
            const auto taken = SendOnce(R.Frame, &R, W, false, t == 0, fits, [&] {
                if (t > 0)
                    return;
                W.AddRecord(R.Frame, ++FStamp); // before its first write
                FWindowCommands.insert(static_cast<uint8_t>(R.Frame[0]));
            });
            if (taken) {
                W.Taken(taken->Bytes);
                Leftovers(W, true);
                return taken->Bytes;
            }
        }
        return std::nullopt;
    }

    // A barrier, as the server sends it: a flash read of a fresh tag, one
    // length or a pair (two reads in turn: the second goes once the first
    // one's answer came, and is the barrier's answer). A send left
    // unanswered goes again under a new tag, three sends; a pair's two
    // reads are one send. It proves the drive answered
    // every earlier request when one of its reads took an answer of its
    // own sends. Closing: what comes after its answer is outside the
    // window.
    bool Barrier(TProofWindow& W, bool Closing) {
        const int first = FSend;
        bool own = false;
        int32_t second = 0;
        for (int t = 0; t < 3;) {
            int32_t length = second;
            const bool pairFirst = second == 0;
            if (pairFirst) {
                const TBarrierTags::TTag tag = FTags.NextTag(FSend * MsPerSend, {});
                length = tag.First;
                second = tag.Second;
            } else {
                second = 0;
            }
            const MyAnsiString req = Bytes({0x36, 0, 0, length});
            const auto fits = [&](const MyAnsiString& A) {
                return A.size() == 2u + static_cast<size_t>(length) && A[0] == req[0] && A[1] == 0;
            };
            ++t;
            FSeen.MostBarrierSends = std::max(FSeen.MostBarrierSends, FSend + 1 - first);
            if (!pairFirst && FDrive.SecondReadsLost)
                FFaults.push_back({TFault::AnswerLost, FSend, {}});
            const auto taken = SendOnce(req, nullptr, W, true, false, fits);
            if (!taken) {
                second = 0; // a new tag
                continue;
            }
            own = own || (taken->Barrier && taken->Send >= first);
            if (second > 0) {
                --t; // its second read: the same send
                Leftovers(W, true);
                continue;
            }
            FBarrierStamp = ++FStamp;
            FOwed = 0;
            FOwedCommands.clear();
            FTags.Answered(length);
            if (!pairFirst)
                ++FSeen.PairBarriers;
            if (!own)
                ++FSeen.ForeignBarrier;
            Leftovers(W, !Closing);
            return true;
        }
        return false;
    }

    // The records' outcome, told to the write journal.
    void Resolve(const std::vector<TRecordRun>& Seg, size_t From, size_t To) {
        for (size_t k = From; k < To; ++k) {
            if (Seg[k].Id == 0)
                continue;
            const uint8_t r = Seg[k].Result;
            FJournal.Resolved(Seg[k].Id, r == 0 ? TWriteJournal::TOutcome::Done : r == NoAnswer || r == Doubled || r == HeldOther ? TWriteJournal::TOutcome::Unknown
                                                                                                                                  : TWriteJournal::TOutcome::Refused);
        }
    }

    // A write to read back: its checks, each a read proven on its own.
    // True where the drive holds its value, false where it holds another,
    // nothing where no read could be proven.
    std::optional<bool> ReadBack(const TRecordRun& R, MyAnsiString* Held = nullptr,
                                 std::vector<MyAnsiString>* Each = nullptr) {
        std::optional<bool> holds = true;
        for (const TWriteCheck& c : R.Checks) {
            // Kept: a copy of its request may reach the drive later.
            std::vector<TRecordRun>& check = FInternal.emplace_back(1);
            check[0].Kind = TKind::Word;
            check[0].Frame = c.Read;
            RunSegment(check);
            if (check[0].Result != 0)
                return std::nullopt;
            if (Held && Held->empty())
                *Held = check[0].Answer.substr(2);
            if (Each)
                Each->push_back(check[0].Answer.substr(2));
            if (!c.Holds(check[0].Answer))
                holds = false;
        }
        return holds;
    }

    // The redo a surplus answer of a change asks for: what the drive lost
    // is written again (read back first), each piece a segment of its own.
    // A setting goes again only where its check shows what Restore allows
    // (with the last value written, taken then); what is only told is
    // noted (its check reads are left out: they change nothing).
    void Redo() {
        const bool outer = !FInRedo;
        FInRedo = true;
        RedoPasses();
        if (outer)
            FInRedo = false;
    }
    void RedoPasses() {
        for (int pass = 0; FRedo && pass < 4 && FJournal.RedoDue(); ++pass)
            for (TWriteJournal::TRedo& r : FJournal.TakeRedo(Now())) {
                if (r.Write.empty()) {
                    if (!r.Checks.empty() && r.Checks.front().Read.size() >= 3)
                        FToldPlaces.insert(static_cast<uint8_t>(
                            r.Checks.front().Read[static_cast<uint8_t>(r.Checks.front().Read[0]) == 0x88 ? 2 : 1]));
                    continue;
                }
                TRecordRun check;
                check.Checks = r.Checks;
                std::vector<MyAnsiString> held;
                if (!ReadBack(check, nullptr, &held)) {
                    FToldPlaces.insert(r.Upid);
                    continue;
                }
                std::vector<TWriteJournal::TAreaRead> reads;
                for (size_t a = 0; a < r.Areas.size() && a < held.size(); ++a)
                    reads.push_back({r.Areas[a], held[a]});
                const TWriteJournal::TRestore step = FJournal.Restore(r.Upid, reads, r.CopiesFromMs);
                for (const auto& a : step.Areas)
                    if (a.Step == TWriteJournal::TRestore::TStep::Tell)
                        FToldPlaces.insert(r.Upid);
                for (const MyAnsiString& write : step.Writes) {
                    std::vector<TRecordRun>& seg = FInternal.emplace_back(1);
                    seg[0].Kind = TKind::Write;
                    seg[0].Internal = true;
                    seg[0].Frame = write;
                    seg[0].Address = static_cast<uint8_t>(write[2]);
                    seg[0].Value = static_cast<uint8_t>(write[4]);
                    RunSegment(seg);
                }
            }
    }

    // A segment: one window of its records; unproven, each record in a
    // window of its own, every record executed three times at most; then
    // the window's record fails alone (a segment with a command fails
    // whole at once). A write of a window that goes again is read back
    // first instead: done where the drive holds its value, else sent
    // again, three sends at most.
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
                Seg[first].Verify = false;
                std::vector<MyAnsiString> held;
                const std::optional<bool> holds = ReadBack(Seg[first], nullptr, &held);
                if (!holds || *holds || Seg[first].Internal) {
                    Seg[first].Result = holds && *holds ? 0 : Doubled;
                    Resolve(Seg, first, first + 1);
                    i = first + 1;
                    continue;
                }
                // Another value: the journal's one decision, as for the
                // server (a refusal taken in its window stands, a newer
                // write decides).
                const uint8_t taken = Seg[first].Answer.size() >= 2 ? static_cast<uint8_t>(Seg[first].Answer[1]) : 0;
                const uint8_t refusal = taken >= 0xC0 && taken <= 0xCF ? taken : 0;
                using A = TWriteJournal::TAgain::TStep;
                const TWriteJournal::TAgain again = FJournal.SendAgain(Seg[first].Id, Seg[first].Frame, held, refusal);
                if (again.Step != A::Send || Seg[first].Sends >= 3) {
                    Seg[first].Result = again.Step == A::Superseded ? 0
                        : again.Step == A::Refused                  ? refusal
                        : again.Step == A::Send                     ? Doubled
                                                                    : HeldOther;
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
                if (FOwed > 0) { // out of step with sends owed: a barrier first
                    if (!Barrier(w, false)) {
                        r.Result = NoAnswer; // not sent
                        r.Answer.clear();
                        continue;
                    }
                    w.Drained(FBarrierStamp);
                }
                r.DriveAnswers.clear();
                ++r.Executions;
                ++r.Sends;
                const auto a = Ask(r, w);
                r.Result = a ? static_cast<uint8_t>((*a)[1]) : NoAnswer;
                r.Answer = a ? *a : MyAnsiString();
            }
            if (!Barrier(w, true)) {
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
                    if (Seg[k].Kind == TKind::Write && Seg[k].Result == 0 && !Seg[k].ChangedByOther)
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
            int& executions = perRecord ? Seg[first].Attempts : attempt;
            if (repeatable && executions < 3) {
                ++executions;
                if (!perRecord)
                    for (auto& r : Seg)
                        r.Attempts = executions;
                i = perRecord ? first : 0;
                perRecord = true;
                continue;
            }
            if (repeatable && perRecord) {
                Seg[first].Result = Doubled;
                Resolve(Seg, first, first + 1);
                i = last;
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
            if (address == WrittenAddress && value && FMemory[address] != *value && !FToldPlaces.count(address) &&
                !FActed)
                ++FSeen.WritesUndone;
    }

    std::vector<TFaultAt> FFaults;
    bool FLeftoversLate;
    TMemory FMemory;
    TProofGuards FGuards;
    TDriveTime FDrive;
    std::deque<TFrame> FAir; // arrived, not read yet
    std::deque<TFrame> FStalled; // answers a stalled drive holds
    std::map<TPlace, std::vector<TFrame>> FLanding;
    std::map<TPlace, std::vector<TLate>> FLateRequests;
    std::map<int, std::optional<int>> FBelief;
    std::vector<uint8_t> FOwedCommands; // commands of sends left unanswered
    std::set<uint8_t> FWindowCommands; // of the open window's records sent so far
    TBarrierTags FTags;
    TRunFaults FSeen;
    bool FRedo;
    bool FOnlyUnexplained;
    bool FSerial;
    TWriteJournal FJournal;
    TMemory FLastWritten; // the last value written to each place (by anyone but the link)
    std::set<int> FToldPlaces; // places a redo told of rather than wrote
    int FOtherWriterAt = -1; // the send after which the other writer acts
    // The send at which someone else sets FActRecord's place inside its
    // window, and whether it did.
    int FActAt = -1;
    TRecordRun* FActRecord = nullptr;
    bool FActed = false;
    int FSharedSentAt = -1; // the last send of a write of the shared setting
    bool FInRedo = false;
    uint64_t FIds = 0;
    uint64_t FChangeAnswers = 0; // surplus answers of changes the drive took
    TMemory FHeldAtBarrier{}; // the drive's memory when it answered the last barrier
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
    case TKind::Param: r.Frame = Bytes({0x88, 0x01, a, 0}); break;
    case TKind::Word: r.Frame = Bytes({0x10, a, 0}); break;
    case TKind::Block: r.Frame = Bytes({0x30, a, 0, 4}); break;
    case TKind::Write:
        r.Address = WrittenAddress;
        r.Value = 0x60 + Index;
        r.Frame = SetFrame(r.Address, r.Value);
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
    TMemory Memory{};
};
// A write of another place than the written setting.
TRecordRun PlaceWrite(int Address, int Value) {
    TRecordRun r;
    r.Kind = TKind::Write;
    r.Address = Address;
    r.Value = Value;
    r.Frame = SetFrame(Address, Value);
    return r;
}

TRecordRun CommandRecord(MyAnsiString Frame) {
    TRecordRun r;
    r.Kind = TKind::Command;
    r.Frame = std::move(Frame);
    return r;
}

// Beside: with the windows of the places beside the written setting.
TScript Script(const std::vector<TKind>& Last, bool Beside = true) {
    TScript s;
    // The action word written twice, the defaulted setting twice (the
    // older value its default), the run mode, then defaults and a command
    // (the drive sets the setting back and its run mode by itself); the
    // shared setting twice, which the other writer sets later.
    TRecordRun shared = PlaceWrite(SharedAddress, 2);
    shared.OtherWriterAfter = true;
    s.Windows = {{NewRecord(TKind::Word, 0), NewRecord(TKind::Param, 1)},
                 {NewRecord(TKind::Word, 2)},
                 {NewRecord(TKind::Write, 3), NewRecord(TKind::Refused, 4), NewRecord(TKind::Block, 5)},
                 {PlaceWrite(ActionAddress, 0x11), PlaceWrite(DefaultedAddress, DefaultValue)},
                 {PlaceWrite(ActionAddress, 0x12), PlaceWrite(DefaultedAddress, 122), PlaceWrite(RunModeAddress, 2)},
                 {CommandRecord(Bytes({0x89, 0x05, 0, 0})), CommandRecord(Bytes({0x40, 0x30}))},
                 {PlaceWrite(SharedAddress, SharedOlderValue), std::move(shared)}};
    if (!Beside)
        s.Windows.resize(3);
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

// The action word written twice, each in a window of its own, and nothing
// that changes values by itself after them: a copy of the older write that
// lands after the newer one's window leaves the drive with the older value,
// which only a write of the program's own could change again.
TScript VariableWrittenTwice(const std::vector<TKind>& Last) {
    TScript s = Script(Last, false);
    s.Windows.insert(s.Windows.end() - 1, {{PlaceWrite(ActionAddress, 0x11)}, {PlaceWrite(ActionAddress, 0x12)}});
    return s;
}

struct TTally {
    size_t Cases = 0;
    size_t Wrong = 0; // values the drive did not give the record
    size_t RefusalDone = 0; // refused writes reported done
    size_t DoneRefused = 0; // accepted writes and commands reported refused
    size_t ReadsFailed = 0; // reads that failed although the model lets them succeed
    size_t ForeignBarrier = 0; // barriers that took no answer of their own sends
    size_t WritesUndone = 0; // writes reported done the drive lost at the end
    size_t WritesNotHeld = 0; // writes proven done the drive did not hold then
    size_t WritesFailed = 0; // writes that failed although the model lets them succeed
    size_t TagsReused = 0; // runs that used a tag again within the horizon: beyond the rule's premise
    size_t Told = 0; // runs that told of a repeated change
    size_t PairBarriers = 0; // barriers of two reads
    size_t ReadWindowsAgain = 0; // windows of reads alone executed more than once
    size_t Unrequested = 0; // writes on the wire of a value nobody wrote last there, or of no setting by the program itself
    size_t HeldOther = 0; // writes read back holding a value they were not sent again over (not a fault)
    size_t Faults() const {
        return Wrong + RefusalDone + DoneRefused + ReadsFailed + ForeignBarrier + WritesUndone + WritesNotHeld +
            WritesFailed + TagsReused + Unrequested;
    }
    size_t Failed() const { return ReadsFailed + WritesFailed; } // what a stall leaves unanswered
};

void Judge(const std::vector<std::vector<TRecordRun>>& Ws, const TRunFaults& R, TTally& T) {
    T.ForeignBarrier += R.ForeignBarrier;
    T.WritesUndone += R.WritesUndone;
    T.WritesNotHeld += R.WritesNotHeld;
    T.Unrequested += R.Unrequested;
    T.TagsReused += R.TagsReused > 0 ? 1 : 0;
    T.Told += R.Told > 0 ? 1 : 0;
    T.PairBarriers += R.PairBarriers;
    for (const auto& w : Ws) {
        const bool hasCommand = std::any_of(w.begin(), w.end(), [](const TRecordRun& r) { return r.Kind == TKind::Command; });
        const bool reads = std::all_of(w.begin(), w.end(), [](const TRecordRun& r) { return IsRead(r.Kind); });
        if (reads && std::any_of(w.begin(), w.end(), [](const TRecordRun& r) { return r.Executions > 1; }))
            ++T.ReadWindowsAgain;
        for (const auto& r : w) {
            if (IsRead(r.Kind) && r.Result == 0 &&
                std::find(r.DriveAnswers.begin(), r.DriveAnswers.end(), r.Answer) == r.DriveAnswers.end())
                ++T.Wrong;
            if (r.Kind == TKind::Refused && r.Result == 0)
                ++T.RefusalDone;
            if ((r.Kind == TKind::Write || r.Kind == TKind::Command) && r.Result >= 0x80 && r.Result != NoAnswer &&
                r.Result != Doubled && r.Result != HeldOther)
                ++T.DoneRefused;
            if (IsRead(r.Kind) && !hasCommand && r.Result != 0)
                ++T.ReadsFailed;
            // A write whose answer could not be proven is read back: it is
            // done where the drive holds it, else written again.
            // It fails where the drive held another value its program's
            // own writes do not explain (or one that a request changing
            // values by itself went after): that value is told.
            if (r.Kind == TKind::Write && r.Result == HeldOther)
                ++T.HeldOther;
            else if (r.Kind == TKind::Write && !hasCommand && r.Result != 0)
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
            for (TWhen when : {TWhen::Gap, TWhen::BeforeAnswer, TWhen::AfterAnswer}) {
                if (k == 0 && when != TWhen::AfterAnswer)
                    continue;
                out.push_back({TFault::AnswerCopied, s, {k, when}});
                out.push_back({TFault::RequestCopied, s, {k, when}});
                if (k > 0)
                    out.push_back({TFault::AnswerDelayed, s, {k, when}});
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

const char* WhenName(TWhen W) {
    switch (W) {
    case TWhen::Gap: return "before it is written";
    case TWhen::BeforeAnswer: return "before its answer";
    case TWhen::AfterAnswer: return "after its answer";
    }
    return "?";
}

std::string Describe(const std::vector<TKind>& Last, const TFaultAt& F, bool Late) {
    std::string s = "window";
    for (TKind k : Last)
        s += " " + std::to_string(static_cast<int>(k));
    return s + ", " + FaultName(F.Fault) + " at send " + std::to_string(F.Send) + " landing " +
        std::to_string(F.Land.Later) + " sends later " + WhenName(F.Land.When) +
        (Late ? ", what follows an answer after the next send" : "");
}

void ReportFault(const std::string& What, const TTally& T) {
    ADD_FAILURE() << What << ": wrong " << T.Wrong << ", refusals done " << T.RefusalDone << ", done refused "
                  << T.DoneRefused << ", reads failed " << T.ReadsFailed << ", foreign barrier " << T.ForeignBarrier
                  << ", writes undone " << T.WritesUndone << ", writes done not held " << T.WritesNotHeld
                  << ", writes failed " << T.WritesFailed << ", tags reused " << T.TagsReused
                  << ", read windows again " << T.ReadWindowsAgain << ", unrequested writes " << T.Unrequested;
}

// Every composition, every single fault at every place, both timings of
// what follows an answer; the rule's checks as Setup has them. Report: each
// of the first faults fails the test. Enough: stop once it holds. Slice of
// Slices: only every Slices-th composition from the Slice-th on (the parts
// of one table run side by side).
TTally RunTable(TRuleSetup Setup, bool Report, const std::function<bool(const TTally&)>& Enough = nullptr,
                std::initializer_list<bool> Timings = {false, true}, size_t Slice = 0, size_t Slices = 1,
                const std::function<bool(const std::vector<TKind>&)>& Only = nullptr,
                TScript (*Make)(const std::vector<TKind>&) = nullptr, TDriveTime Drive = {}) {
    TTally t;
    const auto script = [&](const std::vector<TKind>& Last) {
        TScript s = Make ? Make(Last) : Script(Last);
        // Someone else acts inside the window of the last write of the
        // window under test.
        auto& under = s.Windows.back();
        const auto w = std::find_if(under.rbegin(), under.rend(), [](const TRecordRun& R) { return R.Kind == TKind::Write; });
        if (w != under.rend())
            w->ChangedAfter = true;
        return s;
    };
    const auto compositions = Compositions();
    for (size_t i = Slice; i < compositions.size(); i += Slices) {
        const auto& last = compositions[i];
        if (Enough && Enough(t))
            break;
        if (Only && !Only(last))
            continue;
        TScript clean = script(last);
        TScriptedRun c({}, false, clean.Memory, Setup, Drive);
        c.Run(clean.Windows);
        for (const bool late : Timings)
            for (const TFaultAt& f : SingleFaults(c.Sends())) {
                TScript s = script(last);
                TScriptedRun run({f}, late, s.Memory, Setup, Drive);
                run.Run(s.Windows);
                ++t.Cases;
                const size_t before = t.Faults();
                Judge(s.Windows, run.Faults(), t);
                if (Report && t.Faults() != before && t.Faults() < 20)
                    ReportFault(Describe(last, f, late), t);
            }
    }
    return t;
}

// A drive slower than the requester's wait and a link without faults:
// every composition, the first send of every record answered after the
// wait (before the send again is written, or after it), both timings of
// what follows an answer. Nothing is wrong, and a window of reads is
// executed once: the second answer of a record sent twice is its own.
// (A write or a command answered twice cannot be told from one the link
// brought twice: such a window goes again, or fails.)
TTally RunSlowTable(TRuleSetup Setup, bool Report, const std::function<bool(const TTally&)>& Enough = nullptr,
                    bool OtherWriterOlderValue = false) {
    TTally t;
    for (const auto& last : Compositions())
        for (const TWhen when : {TWhen::Gap, TWhen::BeforeAnswer})
            for (const bool late : {false, true}) {
                if (Enough && Enough(t))
                    return t;
                TScript s = Script(last);
                TDriveTime slow{when};
                slow.OtherWriterOlderValue = OtherWriterOlderValue;
                TScriptedRun run({}, late, s.Memory, Setup, slow);
                run.Run(s.Windows);
                ++t.Cases;
                const size_t before = t.Faults() + t.ReadWindowsAgain;
                Judge(s.Windows, run.Faults(), t);
                if (Report && t.Faults() + t.ReadWindowsAgain != before && t.Faults() + t.ReadWindowsAgain < 20)
                    ReportFault(Describe(last, {TFault::None, -1, {1, when}}, late), t);
            }
    return t;
}

// A drive that stalls longer than the horizon (twelve sends, a second
// each) and then answers everything it was sent meanwhile, a link without
// faults, more lengths than sends in the stall: every composition, the
// stall from every send of the clean run on, both timings of what follows
// an answer. Requests in the stall fail; no value is wrong, and no
// barrier takes an answer of an older one whose tag the stall made old.
TTally RunStallTable(TRuleSetup Setup, bool Report, const std::function<bool(const TTally&)>& Enough = nullptr) {
    TTally t;
    for (const auto& last : Compositions()) {
        TScript clean = Script(last);
        TScriptedRun c({}, false, clean.Memory, Setup);
        c.Run(clean.Windows);
        for (int from = 0; from < c.Sends(); ++from)
            for (const bool late : {false, true}) {
                if (Enough && Enough(t))
                    return t;
                TScript s = Script(last);
                TDriveTime stall;
                stall.StallFrom = from;
                stall.StallSends = 12;
                stall.Tags = 40;
                TScriptedRun run({}, late, s.Memory, Setup, stall);
                run.Run(s.Windows);
                ++t.Cases;
                const size_t before = t.Faults() - t.Failed();
                Judge(s.Windows, run.Faults(), t);
                if (Report && t.Faults() - t.Failed() != before && t.Faults() - t.Failed() < 20)
                    ReportFault("stall from send " + std::to_string(from) + (late ? ", late" : ""), t);
            }
    }
    return t;
}

void Print(const char* What, const TTally& T);

// A slow drive, and the other writer setting the shared setting to the
// older of this program's values: only late answers of sends still owed
// could start a redo, and they must not.
TTally RunSlowTableWithOtherWriter(TRuleSetup Setup, bool Report, const std::function<bool(const TTally&)>& Enough = nullptr) {
    return RunSlowTable(Setup, Report, Enough, true);
}

// A variable a copy of its older write set back after its newer write's
// window: told, never written by the program itself.
TEST(ProofWindowTable, AVariableACopySetBackIsNeverWrittenAgain) {
    // (Every fourth composition of the window under test: the places
    // beside are the point here.)
    const TTally t = RunTable({}, true, nullptr, {false, true}, 0, 4, nullptr, VariableWrittenTwice);
    Print("a variable written twice", t);
    EXPECT_EQ(t.Unrequested, 0u);
    EXPECT_EQ(t.Faults() - t.Failed(), 0u);
}

// Another writer, or the drive itself, sets the written setting inside the
// window of its write: where a fault leaves that window unproven, the
// write read back holds a value the program's own writes do not explain
// (or one a request that changes values by itself may have set): it fails
// with that value told, and is never written over it.
TEST(ProofWindowTable, AValueSetInsideAnUnprovenWindowIsNeverWrittenOver) {
    for (const auto who : {TDriveTime::TInWindow::OtherWriter, TDriveTime::TInWindow::Drive}) {
        TDriveTime drive;
        drive.InWindow = who;
        // (Every third composition that holds a write.)
        const TTally t = RunTable(
            {}, true, nullptr, {false, true}, 0, 3,
            [](const std::vector<TKind>& Last) { return std::find(Last.begin(), Last.end(), TKind::Write) != Last.end(); },
            nullptr, drive);
        Print(who == TDriveTime::TInWindow::OtherWriter ? "another writer inside the window"
                                                        : "the drive itself inside the window",
              t);
        EXPECT_GT(t.Cases, 1000u);
        EXPECT_EQ(t.Unrequested, 0u);
        EXPECT_EQ(t.Faults(), 0u);
    }
}

TEST(ProofWindowTable, LateAnswersOfASlowDriveStartNoRedo) {
    const TTally t = RunSlowTableWithOtherWriter({}, true);
    Print("a drive slower than the wait, another writer", t);
    EXPECT_EQ(t.Faults(), 0u);
}

void Print(const char* What, const TTally& T) {
    std::printf("%s: %zu cases, %zu wrong values, %zu refusals reported done, %zu done reported refused, %zu reads "
                "failed, %zu barriers closed by another answer, %zu writes undone, %zu writes done not held, %zu "
                "writes failed, %zu runs with a tag used again, %zu read windows executed again, %zu runs told of a "
                "repeated change, %zu barriers of two reads, %zu unrequested writes, %zu writes failed holding another "
                "value\n",
                What, T.Cases, T.Wrong, T.RefusalDone, T.DoneRefused, T.ReadsFailed, T.ForeignBarrier, T.WritesUndone,
                T.WritesNotHeld, T.WritesFailed, T.TagsReused, T.ReadWindowsAgain, T.Told, T.PairBarriers,
                T.Unrequested, T.HeldOther);
}

// The table in parts, per timing of what follows a taken answer and per
// slice of the compositions: they run side by side, each part short enough
// for a starved machine. Together they hold every case.
constexpr size_t TableSlices = 6;

class ProofWindowTableSlice : public ::testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(ProofWindowTableSlice, EverySingleFaultAtEveryPlaceGivesTheDrivesValuesOnly) {
    const auto [late, slice] = GetParam();
    const TTally t = RunTable({}, true, nullptr, {late}, slice, TableSlices);
    Print(late ? "single faults, what follows an answer after the next send"
               : "single faults, what follows an answer before the next send",
          t);
    EXPECT_GT(t.Cases, 100000u / TableSlices);
    EXPECT_GT(t.PairBarriers, t.Cases / 2);
    EXPECT_EQ(t.Faults(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Parts, ProofWindowTableSlice,
                         ::testing::Combine(::testing::Bool(), ::testing::Range<size_t>(0, TableSlices)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param) ? "AnswersAfterNextSend" : "AnswersBefore") +
                                 "_Part" + std::to_string(std::get<1>(Info.param) + 1);
                         });

TEST(ProofWindowTable, ASlowDriveGivesItsValuesAndCostsNoReadWindowAgain) {
    const TTally t = RunSlowTable({}, true);
    Print("a drive slower than the wait", t);
    EXPECT_EQ(t.Faults(), 0u);
    EXPECT_EQ(t.ReadWindowsAgain, 0u);
}

// A link that loses the answer of every pair's second read: each barrier
// of pairs ends after three sends (six reads), and its window fails (its
// reads and writes fail, none is reported done); no
// barrier goes on until the pairs of lengths run out (with a drive's many
// lengths, without end), and no value is wrong.
TEST(ProofWindowTable, ABarrierWhosePairsLoseTheirSecondReadEnds) {
    TTally t;
    int most = 0;
    for (const auto& last : Compositions()) {
        // (Without the places beside: their windows' barriers would use
        // the few lengths up within the horizon, beyond the rule's premise.)
        TScript s = Script(last, false);
        TDriveTime link;
        link.SecondReadsLost = true;
        TScriptedRun run({}, false, s.Memory, {}, link);
        run.Run(s.Windows);
        ++t.Cases;
        most = std::max(most, run.Faults().MostBarrierSends);
        Judge(s.Windows, run.Faults(), t);
    }
    Print("every pair's second read lost", t);
    EXPECT_LE(most, 2 * 3);
    EXPECT_GT(most, 3); // barriers of pairs were met
    EXPECT_GT(t.ReadsFailed, 0u); // windows whose barrier was of pairs
    EXPECT_EQ(t.Faults() - t.Failed(), 0u); // what such windows held failed, nothing else
}

TEST(ProofWindowTable, ADriveStalledBeyondTheHorizonGivesItsValues) {
    const TTally t = RunStallTable({}, true);
    Print("a drive stalled beyond the horizon", t);
    EXPECT_GT(t.ReadsFailed, 0u); // the stall's
    EXPECT_EQ(t.Faults() - t.Failed(), 0u);
}

// Each check of the rule is needed: without it the same table meets what
// the rule exists to prevent.
// (One case per guard: the cases run side by side, each short enough for
// a starved machine.)
constexpr size_t GuardCount = 11;

class ProofWindowGuard : public ::testing::TestWithParam<size_t> {};

TEST_P(ProofWindowGuard, EachGuardIsNeeded) {
    using TRun = TTally (*)(TRuleSetup, bool, const std::function<bool(const TTally&)>&);
    const auto faults = [](TRuleSetup S, bool R, const std::function<bool(const TTally&)>& E) { return RunTable(S, R, E); };
    struct TGuardOff {
        const char* Name;
        void (*Off)(TRuleSetup&);
        TRun Table; // the table that meets what the guard prevents
        size_t (*Shows)(const TTally&);
    };
    const TGuardOff guards[] = {
        {"the shift check", [](TRuleSetup& S) { S.Guards.Shift = false; }, faults,
         [](const TTally& T) { return T.Wrong; }},
        // (A window that holds a command cannot go again: without the
        // check, a write of it is proven done while an older copy undid it.)
        {"the request-copy check", [](TRuleSetup& S) { S.Guards.RequestCopy = false; },
         [](TRuleSetup S, bool R, const std::function<bool(const TTally&)>& E) {
             // (Among the windows that hold a write and a command.)
             return RunTable(S, R, E, {false, true}, 0, 1, [](const std::vector<TKind>& Last) {
                 const auto has = [&](TKind K) { return std::find(Last.begin(), Last.end(), K) != Last.end(); };
                 return has(TKind::Write) && has(TKind::Command);
             });
         },
         [](const TTally& T) { return T.WritesNotHeld; }},
        {"the redo of what a copied request undid", [](TRuleSetup& S) { S.Redo = false; }, faults,
         [](const TTally& T) { return T.WritesUndone; }},
        {"the tag check", [](TRuleSetup& S) { S.TagCheck = false; }, faults,
         [](const TTally& T) { return T.ForeignBarrier + T.Wrong; }},
        {"pairs of lengths", [](TRuleSetup& S) { S.PairCheck = false; }, faults,
         [](const TTally& T) { return T.ForeignBarrier + T.Wrong; }},
        {"the opening barrier's drain", [](TRuleSetup& S) { S.Guards.Drained = false; },
         [](TRuleSetup S, bool R, const std::function<bool(const TTally&)>& E) { return RunSlowTable(S, R, E); },
         [](const TTally& T) { return T.ReadWindowsAgain; }},
        {"the check of tags owed an answer", [](TRuleSetup& S) { S.OwedCheck = false; },
         [](TRuleSetup S, bool R, const std::function<bool(const TTally&)>& E) { return RunStallTable(S, R, E); },
         [](const TTally& T) { return T.ForeignBarrier + T.Wrong; }},
        // The program writes by itself only a setting a copy provably undid.
        {"a redo of settings only", [](TRuleSetup& S) { S.RedoGuards.SettingsOnly = false; },
         [](TRuleSetup S, bool R, const std::function<bool(const TTally&)>& E) {
             // (In the windows beside, a command always goes after the
             // variable's newer write: nothing could be restored.)
             return RunTable(S, R, E, {false, true}, 0, 1, nullptr, VariableWrittenTwice);
         },
         [](const TTally& T) { return T.Unrequested; }},
        {"a redo only where the drive holds an older value of this program's",
         [](TRuleSetup& S) { S.RedoGuards.OlderValue = false; }, faults, [](const TTally& T) { return T.Unrequested; }},
        {"a redo only where nothing that changes values by itself went since",
         [](TRuleSetup& S) { S.RedoGuards.NothingSince = false; }, faults,
         [](const TTally& T) { return T.Unrequested; }},
        // A write read back holding another value goes again only where
        // this program's own writes explain that value.
        {"a write sent again only where this program's writes explain the value",
         [](TRuleSetup& S) { S.RedoGuards.ExplainedOnly = false; },
         [](TRuleSetup S, bool R, const std::function<bool(const TTally&)>& E) {
             TDriveTime drive;
             drive.InWindow = TDriveTime::TInWindow::OtherWriter;
             return RunTable(S, R, E, {false, true}, 0, 1, nullptr, nullptr, drive);
         },
         [](const TTally& T) { return T.Unrequested; }},
        // (That no redo goes while a write of it is open is shown by the
        // journal's own test: here a redo always comes between segments.)
        // (That a redo starts only on an answer no send explains is shown
        // by the device's own test: in this table no case met a late
        // answer that alone would start a harmful redo.)
    };
    static_assert(sizeof(guards) / sizeof(guards[0]) == GuardCount);
    const TGuardOff& g = guards[GetParam()];
    TRuleSetup setup;
    g.Off(setup);
    // (It stops at the first composition that shows it.)
    const TTally t = g.Table(setup, false, [&](const TTally& T) { return g.Shows(T) > 0; });
    Print(("without " + std::string(g.Name)).c_str(), t);
    EXPECT_GT(g.Shows(t), 0u) << "without " << g.Name;
}

INSTANTIATE_TEST_SUITE_P(Guards, ProofWindowGuard, ::testing::Range<size_t>(0, GuardCount));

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
        for (size_t a = 0; a < singles.size(); a += 5)
            for (size_t b = a + 1; b < singles.size(); b += 8) {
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
                w.Taken(f);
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

// The answers the link brought too many, less the late answers of sends
// still owed. Status answers have the same bytes: a status read sent once
// that took the late answer of an earlier one, still owed, leaves its own
// answer over, byte-equal to the one it took; the owed send explains it,
// and a link that copied nothing is not told to double answers.
TEST(ProofWindow, AnAnswerAnOwedSendExplainsIsNoCopy) {
    const MyAnsiString status = Bytes({0x03, 0}), word = Bytes({0x10, 0, 1, 0});
    const MyAnsiString answer = Bytes({0x03, 0, 0x18, 0x80}), other = Bytes({0x03, 0, 0x18, 0xC0});
    struct TCase {
        const char* Name;
        std::vector<MyAnsiString> Surplus; // after the status read's answer
        uint64_t Late; // late answers of owed sends meanwhile
        size_t Doubled;
    };
    const TCase cases[] = {
        {"its own answer, left over behind an owed one", {answer}, 1, 0},
        {"a copy, nothing owed", {answer}, 0, 1},
        {"a copy beside an owed answer", {answer, answer}, 1, 1},
        {"another status word, owed", {other}, 1, 0},
        {"another status word, nothing owed", {other}, 0, 1},
        {"a frame of a command the window did not send", {word}, 0, 0},
    };
    for (const TCase& c : cases) {
        TProofWindow w;
        w.Open();
        uint64_t stamp = 0;
        w.AddRecord(status, ++stamp);
        w.Taken(answer);
        for (const MyAnsiString& f : c.Surplus)
            w.Surplus(f, ++stamp);
        EXPECT_EQ(w.Doubled(c.Late), c.Doubled) << c.Name;
    }
}

// A surplus frame passes for a copy only when byte-equal to the answer of
// every record of its command sent before it came, and never when it
// answers a write or a command. A foreign frame (a copy of an earlier
// window's answer) taken by the first of several reads shifts the answers
// by one: each later read takes its predecessor's answer and the last
// one's own answer is left over, with the bytes the last read took where
// the answers repeat. After a barrier answered inside the window (an
// opening one: sends were owed), the records before it are no longer
// judged: every answer of theirs had come. Each case also runs with the
// one check that tells it off: then its outcome turns.
TEST(ProofWindow, ASurplusFrameIsACopyOnlyOfEveryAnswerOfItsCommand) {
    const MyAnsiString read = Bytes({0x30, 0, 0x24, 0, 0, 4}), word = Bytes({0x10, 0, 1, 0});
    const MyAnsiString write = Bytes({0x11, 0, 1, 0, 7, 0}), written = Bytes({0x11, 0});
    const MyAnsiString zeros = Bytes({0x30, 0, 0, 0, 0, 0}), foreign = Bytes({0x30, 0, 0xFD, 8, 0x13, 0x1E});
    struct TStep {
        MyAnsiString Request; // a record goes out and takes Answer
        MyAnsiString Answer;
        bool Again = false; // sent twice (its first send went unanswered)
        bool BarrierBefore = false; // a barrier inside the window was answered before it went
    };
    enum class TCheck : uint8_t { None,
                                  Shift,
                                  RequestCopy,
                                  Drained };
    struct TCase {
        const char* Name;
        std::vector<TStep> Records;
        MyAnsiString Surplus; // after the last record's answer
        bool Proven;
        TCheck Tells = TCheck::None; // the check that tells it (off: the outcome turns)
    };
    const TCase cases[] = {
        {"three reads shifted", {{read, foreign}, {read, zeros}, {read, zeros}}, zeros, false, TCheck::Shift},
        {"two reads shifted", {{read, foreign}, {read, zeros}}, zeros, false, TCheck::Shift},
        {"two reads of equal answers", {{read, zeros}, {read, zeros}}, zeros, true},
        {"one read", {{read, foreign}}, foreign, true},
        {"one read, another answer", {{read, foreign}}, zeros, false},
        {"a read beside the shift", {{word, Bytes({0x10, 0, 0, 0})}, {read, foreign}, {read, zeros}}, zeros, false, TCheck::Shift},
        {"a write's answer again", {{write, written}}, written, false, TCheck::RequestCopy},
        {"a write's answer beside a read", {{write, written}, {word, Bytes({0x10, 0, 0, 0})}}, written, false, TCheck::RequestCopy},
        {"a write's answer where only reads went", {{word, Bytes({0x10, 0, 0, 0})}}, written, true},
        // A slow drive: each read answered only after its wait, taking its
        // first send's answer; the second one comes after the barrier that
        // the next read went behind.
        {"a read sent again behind a barrier", {{read, foreign, true}, {read, zeros, true, true}}, zeros, true, TCheck::Drained},
        {"an earlier read's bytes behind a barrier", {{read, foreign, true}, {read, zeros, true, true}}, foreign, false},
    };
    for (const TCase& c : cases)
        for (const bool guardsOn : {true, false}) {
            TProofWindow w;
            if (!guardsOn) {
                if (c.Tells == TCheck::None)
                    continue;
                w.SetGuards({c.Tells != TCheck::Shift, c.Tells != TCheck::RequestCopy, c.Tells != TCheck::Drained});
            }
            w.Open();
            uint64_t stamp = 0;
            for (const TStep& r : c.Records) {
                if (r.BarrierBefore)
                    w.Drained(++stamp);
                w.AddRecord(r.Request, ++stamp);
                if (r.Again)
                    w.SentAgain();
                w.Taken(r.Answer);
            }
            w.Surplus(c.Surplus, ++stamp);
            EXPECT_EQ(w.Proven(), guardsOn ? c.Proven : !c.Proven) << c.Name << (guardsOn ? "" : ", its check off");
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

// A record's request that goes again (its window executed again) gets an
// answer with the same bytes as its first. Where that send took another
// frame first (a copy of another answer), the drive's own answer comes as a
// surplus: it is no copy, and timing it would make every later window wait
// a whole window's time. Every other frame with a record answer's bytes is
// still timed as a copy.
TEST(ProofWindow, TheOwnAnswerOfARequestSentAgainIsNotTimedAsACopy) {
    const MyAnsiString request = Bytes({0x30, 0, 0x10, 3}), answer = Bytes({0x30, 0, 7, 8, 9});
    const MyAnsiString other = Bytes({0x30, 0, 0x20, 3}), otherAnswer = Bytes({0x30, 0, 1, 2, 3});
    enum class TAfter {
        SentAgainAndTookAnotherFrame, // the frame: the own answer of the send again
        SentAgainStillWaiting, // the frame came in that send's wait: may be a copy
        AnotherRequestAnswered, // nothing asked for these bytes again
        SentAgainAndTookTheSameBytes, // the frame: a copy of the latest answer
    };
    struct TCase {
        const char* Name;
        TAfter After;
        int64_t Measured; // -1: not timed
    };
    const TCase cases[] = {
        {"sent again, another frame taken", TAfter::SentAgainAndTookAnotherFrame, -1},
        {"sent again, its answer not taken yet", TAfter::SentAgainStillWaiting, 80},
        {"another request answered", TAfter::AnotherRequestAnswered, 80},
        {"sent again, the same bytes taken", TAfter::SentAgainAndTookTheSameBytes, 20},
    };
    for (const TCase& c : cases) {
        TCopyDelay d;
        d.Sent(request);
        d.BarrierAnswered(answer, 1000, false, false, request);
        switch (c.After) {
        case TAfter::SentAgainAndTookAnotherFrame:
            d.Sent(request);
            d.BarrierAnswered(otherAnswer, 1050, false, false, request);
            break;
        case TAfter::SentAgainStillWaiting:
            d.Sent(request);
            break;
        case TAfter::AnotherRequestAnswered:
            d.Sent(other);
            d.BarrierAnswered(otherAnswer, 1050, false, false, other);
            break;
        case TAfter::SentAgainAndTookTheSameBytes:
            d.Sent(request);
            d.BarrierAnswered(answer, 1060, false, false, request);
            break;
        }
        EXPECT_FALSE(d.Surplus(answer, 1080)) << c.Name; // a record's bytes: never named
        EXPECT_EQ(d.Measured(), c.Measured) << c.Name;
    }
    // A barrier's answer is named whatever went since: its copies are timed.
    TCopyDelay d;
    const MyAnsiString barrier = Bytes({0x36, 4, 0}), barrierAnswer = Bytes({0x36, 0, 1, 2, 3, 4});
    d.Sent(barrier);
    d.BarrierAnswered(barrierAnswer, 1000);
    d.Sent(barrier);
    d.BarrierAnswered(otherAnswer, 1050, false, false, barrier);
    EXPECT_TRUE(d.Surplus(barrierAnswer, 1080));
    EXPECT_EQ(d.Measured(), 80);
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
