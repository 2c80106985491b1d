#include "comm/WriteJournal.h"

#include "comm/OvraResults.h"
#include "comm/ProofWindow.h"
#include "kernel/HexBytes.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vo {

namespace {

uint8_t Byte(const MyAnsiString& S, size_t I) {
    return static_cast<uint8_t>(S[I]);
}

uint32_t LittleEndian(const MyAnsiString& S, size_t At, size_t Count) {
    uint32_t v = 0;
    for (size_t i = Count; i-- > 0;)
        v = (v << 8) | Byte(S, At + i);
    return v;
}

MyAnsiString LittleEndianBytes(uint32_t V, size_t Count) {
    MyAnsiString s;
    for (size_t i = 0; i < Count; ++i)
        s += static_cast<char>((V >> (8 * i)) & 0xFF);
    return s;
}

MyAnsiString WithoutTrailingZeros(MyAnsiString S) {
    while (!S.empty() && S.back() == '\0')
        S.pop_back();
    return S;
}

// A hexadecimal text as the program writes addresses and values: "100h".
MyAnsiString Hex(uint32_t V) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%Xh", V);
    return buf;
}

// The drive's motion command interface: a write of its header variable runs
// the command its parameter image holds, which may set other variables by
// itself (the run mode).
constexpr uint16_t MotionCommandHeader = 6048, MotionCommandParameters = 6100;

// The value of a word or parameter as a number where it is one (up to four
// bytes, little-endian), else its first bytes.
MyAnsiString ValueText(const MyAnsiString& Bytes) {
    if (Bytes.size() <= 4)
        return Hex(LittleEndian(Bytes, 0, Bytes.size()));
    constexpr size_t shown = 8;
    MyAnsiString s = HexOfBytes(Bytes.substr(0, shown));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return Bytes.size() > shown ? s + " ..." : s;
}

// Whether the drive's answer "done" of Size bytes may be that of Request:
// of the parameter commands (89h), a write's answer is its command and
// status, a command's (06h-0Ah: defaults, clears, the UPID list, an erase)
// carries a byte more.
bool MayAnswer(const MyAnsiString& Request, size_t Size) {
    if (Request.size() < 2 || Byte(Request, 0) != 0x89 || Size < 2)
        return true;
    const uint8_t sub = Byte(Request, 1);
    return sub >= 0x06 && sub <= 0x0A ? Size == 3 : Size == 2;
}

// A parameter write by UPID: 89h or 16h, the sub-command (0 ROM, 1 RAM, 2
// both), the UPID, the value.
bool ParameterWrite(const MyAnsiString& W) {
    if (W.size() < 4)
        return false;
    const uint8_t c = Byte(W, 0);
    return (c == 0x89 || c == 0x16) && Byte(W, 1) <= 0x02;
}

std::vector<uint8_t> AreasOf(uint8_t Sub) {
    if (Sub == 0x02)
        return {0x00, 0x01};
    return {Sub};
}

// The read of one area of a parameter, as the write's command reads it.
TWriteCheck ParameterCheck(uint8_t WriteCommand, uint8_t Area, uint16_t Upid, const MyAnsiString& Value) {
    TWriteCheck c;
    c.Padded = true;
    c.Expected = Value;
    const MyAnsiString key = MyAnsiString(1, static_cast<char>(Area)) + LittleEndianBytes(Upid, 2);
    if (WriteCommand == 0x16 && Value.size() <= 0xFF) {
        // A block of a parameter: read as many bytes as were written.
        c.Read = MyAnsiString(1, '\x15') + key + static_cast<char>(Value.size());
        c.Size = {static_cast<int32_t>(Value.size()), static_cast<int32_t>(Value.size())};
    } else {
        c.Read = MyAnsiString(1, '\x88') + key;
    }
    return c;
}

} // namespace

uint32_t TDriveWidths::BytesPerAddress() const {
    if (AddrIncrement == 0 || DataSize == 0)
        return 1;
    return std::max<uint32_t>(1, DataSize / AddrIncrement);
}

bool TWriteCheck::Holds(const MyAnsiString& Answer) const {
    if (Answer.size() < 2 || Read.empty() || Answer[0] != Read[0] || Answer[1] != 0)
        return false;
    const MyAnsiString data = Answer.substr(2);
    if (!Padded)
        return data == Expected;
    return WithoutTrailingZeros(data) == WithoutTrailingZeros(Expected);
}

bool RequestChangesDrive(const MyAnsiString& Request) {
    if (Request.empty() || RequestOnlyReads(Request))
        return false;
    const uint8_t c = Byte(Request, 0);
    return c != 0x01 && c != 0x02;
}

std::vector<TWriteCheck> WriteChecks(const MyAnsiString& Write, const TDriveWidths& W) {
    std::vector<TWriteCheck> out;
    if (Write.empty() || !W.Known())
        return out;
    const size_t a = W.AddrSize, d = W.DataSize;
    const MyAnsiString address = Write.substr(1, a);
    switch (Byte(Write, 0)) {
    case 0x11: // memory word: address, one data word
        if (Write.size() == 1 + a + d) {
            TWriteCheck c;
            c.Read = MyAnsiString(1, '\x10') + address;
            c.Size = {static_cast<int32_t>(d), static_cast<int32_t>(d)};
            c.Expected = Write.substr(1 + a);
            out.push_back(c);
        }
        break;
    case 0x31: { // memory block: address, bytes
        const size_t n = Write.size() > 1 + a ? Write.size() - 1 - a : 0;
        if (n >= 1 && n + 2 <= W.MaxBuffer) {
            TWriteCheck c;
            c.Read = MyAnsiString(1, '\x30') + address + static_cast<char>(n);
            c.Size = {static_cast<int32_t>(n), static_cast<int32_t>(n)};
            c.Expected = Write.substr(1 + a);
            out.push_back(c);
        }
        break;
    }
    case 0x35: { // memory string: address, the text, a zero byte (the drive keeps it too)
        const size_t n = Write.size() > 1 + a ? Write.size() - 1 - a : 0;
        if (n >= 1 && n + 2 <= W.MaxBuffer && Write.back() == '\0') {
            TWriteCheck c;
            c.Read = MyAnsiString(1, '\x34') + address + '\0' + static_cast<char>(n);
            c.Size = {static_cast<int32_t>(n), static_cast<int32_t>(n)};
            c.Expected = Write.substr(1 + a);
            out.push_back(c);
        }
        break;
    }
    case 0x89:
    case 0x16:
        if (ParameterWrite(Write)) {
            const auto upid = static_cast<uint16_t>(LittleEndian(Write, 2, 2));
            for (uint8_t area : AreasOf(Byte(Write, 1)))
                out.push_back(ParameterCheck(Byte(Write, 0), area, upid, Write.substr(4)));
        }
        break;
    default: break;
    }
    return out;
}

bool TWriteJournal::Targets(TEvent& E) const {
    const MyAnsiString& w = E.Request;
    if (!FWidths.Known())
        return false;
    const size_t a = FWidths.AddrSize;
    const uint64_t bpa = FWidths.BytesPerAddress();
    switch (E.Command) {
    case 0x11:
    case 0x31:
    case 0x35:
        if (w.size() <= 1 + a || (E.Command == 0x11 && w.size() != 1 + a + FWidths.DataSize))
            return false;
        E.Memory = true;
        E.First = static_cast<uint64_t>(LittleEndian(w, 1, a)) * bpa;
        E.DataAt = 1 + a;
        E.Size = w.size() - E.DataAt;
        return true;
    case 0x89:
    case 0x16:
        if (!ParameterWrite(w))
            return false;
        for (uint8_t area : AreasOf(Byte(w, 1)))
            E.Keys.push_back({static_cast<uint16_t>(LittleEndian(w, 2, 2)), area});
        E.DataAt = 4;
        E.Size = w.size() - 4;
        return true;
    default: return false;
    }
}

std::optional<MyAnsiString> TWriteJournal::SettingCaption(uint16_t Upid) const {
    std::optional<MyAnsiString> caption = FSettings ? FSettings(Upid) : std::nullopt;
    if (!caption && !FGuards.SettingsOnly)
        caption = MyAnsiString();
    return caption;
}

bool TWriteJournal::WritesVariable(const MyAnsiString& Request) const {
    return ParameterWrite(Request) && !SettingCaption(static_cast<uint16_t>(LittleEndian(Request, 2, 2)));
}

TWriteJournal::TAgain TWriteJournal::SendAgain(uint64_t Id, const MyAnsiString& Write,
                                               const std::vector<MyAnsiString>& Held, uint8_t Refusal) const {
    TAgain r;
    if (Refusal != 0) {
        // Its answer in its window was the drive's refusal: the drive kept
        // what it held, which the read shows (a copy of another write's
        // refusal taken in its place leaves the drive holding this one's
        // value: that write is done, never here).
        r.Step = TAgain::TStep::Refused;
        return r;
    }
    const TEvent* mine = Find(Id);
    if (mine && Superseded(*mine)) {
        r.Step = TAgain::TStep::Superseded;
        return r;
    }
    const bool startsAction = mine && mine->StartsAction;
    r.Acts = startsAction || WritesVariable(Write);
    if (!FGuards.ExplainedOnly) {
        r.Step = r.Acts ? TAgain::TStep::Fail : TAgain::TStep::Send;
        return r;
    }
    if (startsAction) {
        r.Why = "its value starts an action on the drive, which may have run: the program never writes it again by "
                "itself";
        return r;
    }
    if (!ParameterWrite(Write)) {
        r.Why = "a memory word, block or string is never written again by the program itself";
        return r;
    }
    const auto upid = static_cast<uint16_t>(LittleEndian(Write, 2, 2));
    if (!SettingCaption(upid)) {
        r.Why = "it is a variable, whose write may start an action on the drive, and that action may have run: the "
                "program never writes a variable again by itself";
        return r;
    }
    if (!mine) {
        r.Why = "no write of it is known any more";
        return r;
    }
    const std::vector<uint8_t> areas = AreasOf(Byte(Write, 1));
    const auto newer = [&](const TParamKey& K) {
        if (const auto p = FParams.find(K); p != FParams.end())
            for (uint64_t id : p->second)
                if (const TEvent* o = Find(id); o && o->Id > Id && o->State != TState::Refused)
                    return true;
        return false;
    };
    // Each area holds its value, or a newer write of it went (that one
    // decides there); one that does neither has the value its own writes
    // explain, or the write fails.
    bool anyNewer = false;
    std::vector<size_t> open;
    for (size_t i = 0; i < areas.size(); ++i) {
        const MyAnsiString held = WithoutTrailingZeros(i < Held.size() ? Held[i] : MyAnsiString());
        if (newer({upid, areas[i]}))
            anyNewer = true;
        else if (held != WithoutTrailingZeros(mine->Data()))
            open.push_back(i);
    }
    if (open.empty()) {
        r.Step = TAgain::TStep::Superseded;
        return r;
    }
    if (anyNewer) {
        r.Why = "a newer write of it went to its other area, which sending it again would undo";
        return r;
    }
    for (size_t i : open) {
        // Its write lost (the drive holds the value before it), or a copy
        // of an older write of it came after it.
        r.Why = Unexplained({upid, areas[i]}, WithoutTrailingZeros(i < Held.size() ? Held[i] : MyAnsiString()), *mine,
                            mine->SentMs - ProofCopyHorizonMs, true);
        if (!r.Why.empty())
            return r;
    }
    r.Step = TAgain::TStep::Send;
    return r;
}

bool TWriteJournal::RefusalMayBeAnothers(uint64_t Id, const MyAnsiString& Write) const {
    if (Write.empty())
        return false;
    const TEvent* mine = Find(Id);
    const uint8_t command = Byte(Write, 0);
    // A refused request kept: sent within the reach of a copy of it. An
    // identical one was refused for what this one is: the drive answers
    // this one the same.
    return std::any_of(FEvents.begin(), FEvents.end(), [&](const auto& Entry) {
        const TEvent& e = Entry.second;
        return e.Id != Id && e.State == TState::Refused && e.Command == command && e.Request != Write &&
            (!mine || e.Order < mine->Order);
    });
}

bool TWriteJournal::Superseded(const TEvent& Mine) const {
    const auto newer = [&](const TEvent& O) { return O.Id > Mine.Id && O.State != TState::Refused; };
    if (Mine.Memory) {
        // Every byte it wrote written by a newer write.
        std::vector<bool> covered(Mine.Size, false);
        ForOverlapping(Mine.First, Mine.Size, [&](const TEvent& O) {
            if (!newer(O))
                return;
            const uint64_t from = std::max(O.First, Mine.First), to = std::min(O.First + O.Size, Mine.First + Mine.Size);
            for (uint64_t b = from; b < to; ++b)
                covered[b - Mine.First] = true;
        });
        return std::all_of(covered.begin(), covered.end(), [](bool B) { return B; });
    }
    if (Mine.Keys.empty())
        return false;
    return std::all_of(Mine.Keys.begin(), Mine.Keys.end(), [&](const TParamKey& K) {
        const auto p = FParams.find(K);
        return p != FParams.end() && std::any_of(p->second.begin(), p->second.end(), [&](uint64_t Id) {
                   const TEvent* o = Find(Id);
                   return o && newer(*o);
               });
    });
}

MyAnsiString TWriteJournal::Unexplained(const TParamKey& K, const MyAnsiString& Held, const TEvent& Mine,
                                        int64_t FromMs, bool LastBefore) const {
    const TEvent* older = nullptr;
    const TEvent* before = nullptr;
    if (const auto p = FParams.find(K); p != FParams.end())
        for (uint64_t id : p->second) {
            const TEvent* o = Find(id);
            if (!o || o->Order >= Mine.Order || o->Id == Mine.Id || o->State == TState::Refused)
                continue;
            if (!before || o->Order > before->Order)
                before = o;
            if (o->SentMs >= FromMs && WithoutTrailingZeros(o->Data()) == Held && (!older || o->Order > older->Order))
                older = o;
        }
    if (LastBefore && before && WithoutTrailingZeros(before->Data()) == Held)
        older = before;
    if (!older && !FGuards.OlderValue)
        older = &Mine;
    if (!older)
        return "another writer or the drive itself set it: no write of this program within the copy time wrote that "
               "value";
    if (FSelfChangedAt > older->Order && FGuards.NothingSince)
        return ChangedSince(older->Order) + " went to the drive since that write, and it may change values by itself";
    return {};
}

MyAnsiString TWriteJournal::WritePlace(const MyAnsiString& Write, TValueWords& Words) const {
    const size_t a = FWidths.AddrSize;
    const uint8_t c = Write.empty() ? 0 : Byte(Write, 0);
    if (ParameterWrite(Write)) {
        const auto upid = static_cast<uint16_t>(LittleEndian(Write, 2, 2));
        Words = ValueWords(upid);
        return ParamName(upid, Byte(Write, 1));
    }
    if ((c == 0x11 || c == 0x31 || c == 0x35) && a >= 1 && Write.size() > 1 + a)
        return MemoryName(c, LittleEndian(Write, 1, std::min<size_t>(a, 4)));
    return "the write (" + Hex(c) + ")";
}

MyAnsiString TWriteJournal::NotSentAgainLine(const MyAnsiString& Write, const MyAnsiString& Held, const MyAnsiString& Why,
                                             bool Acts) const {
    const MyAnsiString written = WrittenData(Write, FWidths);
    TValueWords words;
    const MyAnsiString place = WritePlace(Write, words);
    const auto value = [&](const MyAnsiString& Bytes) { return words ? words(Bytes) : RedoValueText(Bytes); };
    // A write that may have started something: what the drive did is to
    // be looked at before it goes again, not the value alone.
    return place + ": its answer came among answers the link doubled, and " + HeldOtherText(value(Held), value(written)) +
        (Why.empty() ? MyAnsiString() : "; " + Why) + ". The write was not sent again and failed: " +
        (Acts ? "check what the drive did before writing it again." : "check the value.");
}

MyAnsiString TWriteJournal::SentOverLine(const MyAnsiString& Write, const MyAnsiString& Held, uint8_t Result) const {
    TValueWords words;
    const MyAnsiString place = WritePlace(Write, words);
    const auto value = [&](const MyAnsiString& Bytes) { return words ? words(Bytes) : RedoValueText(Bytes); };
    const MyAnsiString held = value(Held), written = value(WrittenData(Write, FWidths));
    const MyAnsiString head =
        place + " held " + held + ", the value of an older write of it, after its write's answer came among answers the link doubled; ";
    if (Result == 0)
        // Another writer who set exactly that older value cannot be told
        // from a lost write or a copy: its value was written over.
        return head + "written again: " + written + ". If another writer had set " + held + ", its value was written over.";
    return head + "writing " + written + " again failed (" + Hex(Result) + "): check it.";
}

bool TWriteJournal::OwedAnswered(const MyAnsiString& Answer, int64_t NowMs, uint64_t Stamp) {
    if (Answer.empty())
        return false;
    const uint8_t command = Byte(Answer, 0);
    const int64_t from = CopiedSince(command, NowMs);
    bool later = false;
    for (const auto& entry : FEvents) {
        // A named reference, not a structured binding: the lambda below
        // captures it.
        const TEvent& e = entry.second;
        if (later)
            break;
        if (e.Command != command || e.SentMs < from || !MayAnswer(e.Request, Answer.size()))
            continue;
        if (e.Memory)
            ForOverlapping(e.First, e.Size, [&](const TEvent& O) { later = later || O.Order > e.Order; });
        for (const TParamKey& k : e.Keys)
            if (const auto p = FParams.find(k); p != FParams.end())
                for (uint64_t oid : p->second)
                    if (const TEvent* o = Find(oid); o && o->Order > e.Order)
                        later = true;
    }
    if (later)
        ChangeAnswered(Answer, NowMs, Stamp);
    return later;
}

size_t TWriteJournal::KnownValues() const {
    return FMemory.size() + FParams.size();
}

const TWriteJournal::TEvent* TWriteJournal::Find(uint64_t Id) const {
    const auto e = FEvents.find(Id);
    return e == FEvents.end() ? nullptr : &e->second;
}

template <class F>
void TWriteJournal::ForOverlapping(uint64_t First, size_t Size, F&& Each) const {
    // A write kept is FLongest bytes at most: one that overlaps begins no
    // further before First.
    const uint64_t from = First > FLongest ? First - FLongest : 0;
    for (auto it = FMemory.lower_bound(from); it != FMemory.end() && it->first < First + Size; ++it) {
        const TEvent* o = Find(it->second);
        if (o && o->First + o->Size > First)
            Each(*o);
    }
}

void TWriteJournal::Sent(uint64_t Id, const MyAnsiString& Request, int64_t NowMs, bool StartsAction) {
    const bool login = !Request.empty() && Byte(Request, 0) == 0x01;
    if (!login && !RequestChangesDrive(Request))
        return;
    Prune(NowMs);
    const uint64_t order = ++FOrder;
    if (login || Id == 0) {
        FSelfChangedAt = order;
        FUnkept = {order, login ? MyAnsiString("a login") : RequestName(Request)};
        return;
    }
    // A record sent again: its latest send counts (a copy of it may come
    // that much later).
    if (const auto again = FEvents.find(Id); again != FEvents.end() && again->second.Request == Request) {
        TEvent& e = again->second;
        e.SentMs = NowMs;
        e.Order = order;
        e.State = TState::Pending;
        if (e.SelfChanging)
            FSelfChangedAt = order;
        return;
    }
    TEvent e;
    e.Id = Id;
    e.Order = order;
    e.Request = Request;
    e.SentMs = NowMs;
    e.StartsAction = StartsAction;
    e.Command = Byte(Request, 0);
    if (Targets(e)) {
        if (e.Memory) {
            FMemory.emplace(e.First, Id);
            FLongest = std::max(FLongest, e.Size);
        }
        for (const TParamKey& k : e.Keys)
            FParams[k].push_back(Id);
        // A write of a setting changes that setting alone.
        e.SelfChanging = e.Keys.empty() || !SettingCaption(e.Keys.front().first);
    }
    if (e.SelfChanging)
        FSelfChangedAt = order;
    FEvents.insert_or_assign(Id, std::move(e));
}

void TWriteJournal::Resolved(uint64_t Id, TOutcome Outcome) {
    const auto e = FEvents.find(Id);
    if (e == FEvents.end() || e->second.State != TState::Pending)
        return;
    e->second.State = Outcome == TOutcome::Done ? TState::Accepted
        : Outcome == TOutcome::Refused          ? TState::Refused
                                                : TState::Unknown;
}

void TWriteJournal::ReadBack(uint64_t Id, uint64_t ReadStamp) {
    const TEvent* read = Find(Id);
    if (!read)
        return;
    const auto covered = [&](const TEvent& E) {
        if (E.Memory)
            return read->Memory && read->First <= E.First && E.First + E.Size <= read->First + read->Size;
        return !E.Keys.empty() && std::all_of(E.Keys.begin(), E.Keys.end(), [&](const TParamKey& K) {
            return std::find(read->Keys.begin(), read->Keys.end(), K) != read->Keys.end();
        });
    };
    std::erase_if(FRecheck, [&](const TRecheck& R) {
        const TEvent* e = Find(R.Id);
        return R.AskedStamp < ReadStamp && e && covered(*e);
    });
}

void TWriteJournal::ChangeAnswered(const MyAnsiString& Answer, int64_t NowMs, uint64_t Stamp) {
    if (Answer.empty())
        return;
    FTriggers.push_back({Byte(Answer, 0), NowMs, Stamp, Answer.size()});
}

void TWriteJournal::Forget(const TEvent& E) {
    if (E.Memory) {
        for (auto [it, end] = FMemory.equal_range(E.First); it != end; ++it)
            if (it->second == E.Id) {
                FMemory.erase(it);
                break;
            }
    }
    for (const TParamKey& k : E.Keys) {
        const auto p = FParams.find(k);
        if (p == FParams.end())
            continue;
        std::erase(p->second, E.Id);
        if (p->second.empty()) {
            FParams.erase(p);
            FReads.erase(k);
        }
    }
}

void TWriteJournal::SetAnswerTimes(int64_t AnswerMs, int64_t LagMs) {
    FAnswerMs = std::max<int64_t>(0, AnswerMs);
    FLagMs = std::max<int64_t>(0, LagMs);
}

void TWriteJournal::WaitLonger(uint8_t Command, int64_t NowMs, int64_t WaitMs) {
    FWaitLonger.push_back({Command, NowMs, std::max<int64_t>(0, WaitMs)});
}

int64_t TWriteJournal::CopiedSince(uint8_t Command, int64_t AtMs) const {
    // The answer taken at AtMs came up to the program's lag before; the
    // drive sent it up to its answer time after the copy reached it. Where
    // it followed a "wait longer" of its command within the wait that one
    // asked for, the copy reached the drive before that one came (each
    // such answer in turn).
    int64_t answered = AtMs;
    for (bool again = true; again;) {
        again = false;
        for (const TWaitLonger& w : FWaitLonger)
            if (w.Command == Command && w.AtMs < answered && answered <= w.AtMs + w.WaitMs + FLagMs) {
                answered = w.AtMs;
                again = true;
            }
    }
    return QueueReach(answered);
}

int64_t TWriteJournal::QueueReach(int64_t AnsweredMs) const {
    // A copy that reached the drive within the copy time after its
    // original was answered at most the drive's answer time after the
    // drive ended what it owed then: after the answer of every request
    // sent before the copy came. An answer taken at AnsweredMs may be one
    // of a copy that came behind any request sent before it whose own
    // answer came at most the answer time and the lag before it (or is
    // still owed): such a copy came after that request, within the copy
    // time of its original.
    int64_t reach = AnsweredMs - ProofCopyHorizonMs - FAnswerMs - FLagMs;
    const int64_t behind = AnsweredMs - FAnswerMs - FLagMs;
    for (const TQueued& q : FQueue)
        if (q.SentMs < AnsweredMs && q.AnsweredMs >= behind) {
            reach = std::min(reach, q.SentMs - ProofCopyHorizonMs);
            break; // the requests are in the order they went
        }
    return reach;
}

void TWriteJournal::QueueSent(int64_t NowMs) {
    FQueue.push_back({NowMs});
    // What went before the reach of any copy's answer taken from now on
    // can be met no more (the whole copy time and more back, and never
    // a request still owed); a queue of more requests than that is cut.
    constexpr size_t kept = 4096;
    const int64_t old = NowMs - 3 * ProofCopyHorizonMs - 2 * FAnswerMs - 2 * FLagMs;
    while (FQueue.size() > kept || (FQueueOpen > 0 && FQueue.front().AnsweredMs < old)) {
        FQueue.pop_front();
        if (FQueueOpen > 0)
            --FQueueOpen;
    }
}

void TWriteJournal::QueueAnswered(int64_t NowMs, size_t StillOwed) {
    // The drive answers in order: every request sent before the one
    // answered is answered (or its answer lost) by now.
    const size_t end = FQueue.size() - std::min(StillOwed, FQueue.size());
    for (; FQueueOpen < end; ++FQueueOpen)
        FQueue[FQueueOpen].AnsweredMs = NowMs;
}

void TWriteJournal::Prune(int64_t NowMs) {
    // An answer that waits for a write still open stays due for twice the
    // copy time at most; so does a redo taken that was never ended.
    std::erase_if(FTriggers, [&](const TTrigger& t) { return t.AtMs < NowMs - 2 * ProofCopyHorizonMs; });
    if (FOpenRedo && FOpenRedo->TakenMs < NowMs - 2 * ProofCopyHorizonMs)
        FOpenRedo.reset();
    // The writes are looked through once a second at most (a download
    // sends many a second); what went before the reach of the earliest
    // answer still due (or of one taken now) can come no more.
    if (NowMs - FPrunedMs < 1000 && NowMs >= FPrunedMs)
        return;
    FPrunedMs = NowMs;
    int64_t horizon = NowMs;
    for (const TTrigger& t : FTriggers)
        horizon = std::min(horizon, CopiedSince(t.Command, t.AtMs));
    for (const TRecheck& r : FRecheck)
        horizon = std::min(horizon, r.FromMs);
    if (FOpenRedo)
        horizon = std::min(horizon, FOpenRedo->FromMs);
    // An answer taken from now on: after a "wait longer" still running,
    // its reach goes back to that one's.
    for (const TWaitLonger& w : FWaitLonger)
        if (w.AtMs + w.WaitMs + FLagMs >= NowMs)
            horizon = std::min(horizon, CopiedSince(w.Command, w.AtMs));
    // An answer taken from now on: as far back as the queue still owed.
    horizon = std::min(horizon, QueueReach(NowMs));
    std::erase_if(FWaitLonger, [&](const TWaitLonger& w) {
        return w.AtMs + w.WaitMs + FLagMs < NowMs - 2 * ProofCopyHorizonMs;
    });
    for (auto it = FEvents.begin(); it != FEvents.end();) {
        if (it->second.SentMs < horizon && it->second.State != TState::Pending) {
            Forget(it->second);
            it = FEvents.erase(it);
        } else {
            ++it;
        }
    }
    if (FMemory.empty())
        FLongest = 0;
}

void TWriteJournal::RedoEnded() {
    FOpenRedo.reset();
}

bool TWriteJournal::MeetsPending(const TEvent& E) const {
    bool open = false;
    if (E.Memory)
        ForOverlapping(E.First, E.Size, [&](const TEvent& O) { open = open || O.State == TState::Pending; });
    for (const TParamKey& k : E.Keys)
        if (const auto p = FParams.find(k); p != FParams.end())
            for (uint64_t id : p->second)
                if (const TEvent* o = Find(id); o && o->State == TState::Pending)
                    open = true;
    return open;
}

MyAnsiString TWriteJournal::ParamName(uint16_t Upid, uint8_t Areas) const {
    const MyAnsiString area = Areas == 0 ? "ROM" : Areas == 1 ? "RAM"
                                                              : "ROM and RAM";
    if (const std::optional<MyAnsiString> caption = SettingCaption(Upid); caption && !caption->empty())
        return "parameter " + *caption + " (" + Hex(Upid) + ", " + area + ")";
    if (const std::optional<MyAnsiString> caption = FVariables ? FVariables(Upid) : std::nullopt;
        caption && !caption->empty())
        return "variable " + *caption + " (" + Hex(Upid) + ", " + area + ")";
    return "parameter " + Hex(Upid) + " (" + area + ")";
}

MyAnsiString TWriteJournal::MemoryName(uint8_t Command, uint64_t Address) {
    const MyAnsiString address = Hex(Address);
    return Command == 0x11 ? "word " + address : Command == 0x35 ? "the string at " + address
                                                                 : "the block at " + address;
}

MyAnsiString TWriteJournal::Name(const TEvent& E) const {
    const MyAnsiString& r = E.Request;
    const size_t a = FWidths.AddrSize;
    const auto address = [&] { return r.size() > a ? Hex(LittleEndian(r, 1, std::min<size_t>(a, 4))) : MyAnsiString(); };
    const MyAnsiString code = " (" + Hex(E.Command) + ")";
    if (E.Memory)
        return "a write of " + MemoryName(E.Command, E.First / FWidths.BytesPerAddress());
    if (!E.Keys.empty())
        return "a write of " + ParamName(E.Keys.front().first, r.size() > 1 ? Byte(r, 1) : 0);
    switch (E.Command) {
    case 0x12: return "the flash word written at " + address() + code;
    case 0x13: return "the masked write of word " + address() + code;
    case 0x20: return "a start of the firmware" + code;
    case 0x21: return "a stop of the firmware" + code;
    case 0x22: return (r.size() > 1 ? MyAnsiString("a reboot of the drive") : MyAnsiString("a reset of the drive")) + code;
    case 0x23: return "the flash erase of the sector at " + address() + code;
    case 0x27: return "the erase of the whole flash" + code;
    case 0x32:
    case 0x37: return "the flash block written at " + address() + code;
    case 0x33: return "the copy of memory into the flash" + code;
    case 0x89:
    case 0x16: {
        // The parameter commands: a sub-command, an instance.
        const uint8_t sub = r.size() > 1 ? Byte(r, 1) : 0;
        const MyAnsiString of = r.size() > 2 ? " of instance " + std::to_string(Byte(r, 2)) : MyAnsiString();
        const MyAnsiString codes = " (" + Hex(E.Command) + " " + Hex(sub) + ")";
        switch (r.size() > 1 ? sub : 0xFF) {
        case 0x06: return "the command that clears the parameters" + of + codes;
        case 0x07: return "the update of the UPID list" + codes;
        case 0x08: return "the defaults command" + of + codes;
        case 0x09: return "the command that clears everything" + of + codes;
        case 0x0A: return "the memory erase" + codes;
        default: return "the parameter command " + (r.size() > 1 ? Hex(sub) : MyAnsiString("?")) + code;
        }
    }
    default: return "the command" + code;
    }
}

MyAnsiString TWriteJournal::RequestName(const MyAnsiString& Request) const {
    TEvent e;
    e.Request = Request;
    e.Command = Request.empty() ? 0 : Byte(Request, 0);
    Targets(e);
    return Name(e);
}

MyAnsiString TWriteJournal::Describe(const TEvent& E) const {
    // A write of a value named here is one that starts an action (the
    // others are read back as values).
    const MyAnsiString code = " (" + Hex(E.Command) + ")";
    if (E.Memory)
        return "the write of " +
            (E.Command == 0x11 ? MemoryName(E.Command, E.First / FWidths.BytesPerAddress())
                               : "the block at " + Hex(static_cast<uint32_t>(E.First / FWidths.BytesPerAddress()))) +
            " that starts an action" + code;
    if (!E.Keys.empty())
        return "the write of " + ParamName(E.Keys.front().first, Byte(E.Request, 1)) + " that starts an action" + code;
    return Name(E);
}

bool TWriteJournal::MaySetParameters(const TEvent& E) {
    // A write of a variable (a motion command's), a parameter command (the
    // defaults, a clear), a start, stop, reset or reboot; not a write of
    // memory or the flash.
    if (!E.SelfChanging || E.Memory)
        return false;
    if (!E.Keys.empty())
        return true;
    switch (E.Command) {
    case 0x89:
    case 0x16:
    case 0x20:
    case 0x21:
    case 0x22: return true;
    default: return false;
    }
}

void TWriteJournal::ValueRead(const MyAnsiString& Read, const MyAnsiString& Answer) {
    // A parameter by UPID (88h, the area, the UPID), answered with status 0.
    if (Read.size() != 4 || Byte(Read, 0) != 0x88 || Byte(Read, 1) > 0x01 || Answer.size() <= 2 || Answer[1] != 0)
        return;
    const TParamKey k{static_cast<uint16_t>(LittleEndian(Read, 2, 2)), Byte(Read, 1)};
    if (FParams.find(k) == FParams.end())
        return; // not written within the copy time
    FReads[k] = {FOrder, Answer.substr(2)};
}

std::optional<MyAnsiString> TWriteJournal::ReadOther(const TParamKey& K) const {
    const auto read = FReads.find(K);
    const auto p = FParams.find(K);
    if (read == FReads.end() || p == FParams.end())
        return std::nullopt;
    const TEvent* last = nullptr;
    for (uint64_t id : p->second)
        if (const TEvent* o = Find(id); o && o->State != TState::Refused && (!last || o->Order > last->Order))
            last = o;
    // Read after that write (nothing of it sent since), another value.
    if (!last || read->second.Order < last->Order ||
        WithoutTrailingZeros(read->second.Data) == WithoutTrailingZeros(last->Data()))
        return std::nullopt;
    return read->second.Data;
}

void TWriteJournal::HeldOther(uint64_t Id, const std::vector<MyAnsiString>& Held) {
    const auto e = FEvents.find(Id);
    if (e == FEvents.end())
        return;
    e->second.ToldHeld.clear();
    for (const MyAnsiString& h : Held)
        e->second.ToldHeld.push_back(h);
}

TValueWords TWriteJournal::ValueWords(std::optional<uint16_t> Upid) const {
    if (!Upid || !FValueWords)
        return nullptr;
    // Asked when the line is made: the parameter's display mode and unit
    // then.
    return [words = FValueWords, upid = *Upid](const MyAnsiString& Bytes) {
        std::optional<MyAnsiString> text = words(upid, Bytes);
        return text ? *text : RedoValueText(Bytes);
    };
}

MyAnsiString TWriteJournal::ChangedSince(uint64_t Order) const {
    // The first request after Order that may change values by itself.
    const TEvent* first = nullptr;
    for (const auto& entry : FEvents) {
        const TEvent& e = entry.second;
        if (e.SelfChanging && e.Order > Order && (!first || e.Order < first->Order))
            first = &e;
    }
    if (FUnkept.Order > Order && (!first || FUnkept.Order < first->Order))
        return FUnkept.Name;
    return first ? Name(*first) : MyAnsiString("a request that may change values by itself");
}

bool TWriteJournal::RedoDue() const {
    if (!FTriggers.empty())
        return true;
    for (const TRecheck& r : FRecheck) {
        const TEvent* e = Find(r.Id);
        if (!e || !MeetsPending(*e))
            return true;
    }
    return false;
}

namespace {

// Words and blocks a redo reads back at most (each a read on the line).
constexpr size_t RedoReadsAtMost = 16;

bool IsFlashWrite(uint8_t Command) {
    return Command == 0x12 || Command == 0x32 || Command == 0x37;
}

} // namespace

std::vector<TWriteJournal::TRedo> TWriteJournal::TakeRedo(int64_t NowMs) {
    Prune(NowMs);
    std::vector<TRedo> out;
    // The writes a surplus answer may have repeated: those of its command
    // sent within its reach (CopiedSince: a copy of a request sent before
    // cannot have been answered then), and those left for their own
    // outcome before. (Each with the latest surplus answer that asked for
    // it, and the earliest send any of them reaches.)
    struct TSuspect {
        uint64_t Asked = 0;
        int64_t AskedMs = 0;
        int64_t FromMs = INT64_MAX;
    };
    std::map<uint64_t, TSuspect> suspects; // by id
    const auto suspect = [&](uint64_t Id, uint64_t Asked, int64_t AskedMs, int64_t FromMs) {
        TSuspect& s = suspects[Id];
        s.Asked = std::max(s.Asked, Asked);
        s.AskedMs = std::max(s.AskedMs, AskedMs);
        s.FromMs = std::min(s.FromMs, FromMs);
    };
    for (const TTrigger& t : FTriggers) {
        const int64_t from = CopiedSince(t.Command, t.AtMs);
        for (const auto& [id, e] : FEvents)
            if (e.Command == t.Command && e.SentMs >= from && e.SentMs <= t.AtMs && MayAnswer(e.Request, t.Size))
                suspect(id, t.Stamp, t.AtMs, from);
    }
    for (const TRecheck& r : FRecheck)
        if (Find(r.Id))
            suspect(r.Id, r.AskedStamp, r.AskedMs, r.FromMs);
    FTriggers.clear();
    FRecheck.clear();
    // Until the redo ends, its decisions see the writes it reaches.
    for (const auto& [id, s] : suspects)
        FOpenRedo = TOpenRedo{std::min(s.FromMs, FOpenRedo ? FOpenRedo->FromMs : INT64_MAX), NowMs};

    const TDriveWidths& w = FWidths;
    const size_t a = w.AddrSize, d = w.DataSize;
    const uint64_t bpa = w.BytesPerAddress();
    // Each place once: the memory ranges and parameters in doubt.
    struct TRange {
        bool Text = false; // a string
        int64_t FromMs = 0; // from when a copy may have come
    };
    std::map<std::pair<uint64_t, size_t>, TRange> ranges;
    std::map<TParamKey, int64_t> params; // with the earliest time a copy may have come from
    struct TFlash {
        size_t Count = 0;
        uint32_t Low = UINT32_MAX, High = 0;
    } flash;
    for (const auto& [id, s] : suspects) {
        const TEvent& e = FEvents.at(id);
        const bool value = (e.Memory || !e.Keys.empty()) && !e.StartsAction && RequestMayRepeat(e.Request);
        if (!value) {
            if (IsFlashWrite(e.Command) && e.Request.size() > a) {
                // A read cannot tell a flash write executed twice from
                // once: counted, nothing read.
                const uint32_t at = LittleEndian(e.Request, 1, std::min<size_t>(a, 4));
                ++flash.Count;
                flash.Low = std::min(flash.Low, at);
                flash.High = std::max(flash.High, at);
                continue;
            }
            TRedo r;
            r.What = Describe(e);
            if (e.Memory || !e.Keys.empty()) {
                r.Checks = WriteChecks(e.Request, w);
            } else if (e.Request.size() >= 1 + a && e.Command == 0x13) {
                // A masked word: the word it wrote.
                TWriteCheck c;
                c.Read = MyAnsiString(1, '\x10') + e.Request.substr(1, a);
                c.Size = {static_cast<int32_t>(d), static_cast<int32_t>(d)};
                r.Checks.push_back(c);
            } else if (e.Request.size() == 1 + a && e.Command == 0x23) {
                // An erased sector: its first words.
                const size_t n = 2 * d;
                TWriteCheck c;
                c.Read = MyAnsiString(1, '\x36') + e.Request.substr(1, a) + static_cast<char>(n);
                c.Size = {static_cast<int32_t>(n), static_cast<int32_t>(n)};
                r.Checks.push_back(c);
            }
            out.push_back(std::move(r));
            continue;
        }
        if (MeetsPending(e) && (FGuards.NoneOpen || e.Memory)) {
            // Decided by that write's own read-back; looked at again once
            // it is resolved.
            FRecheck.push_back({id, s.Asked, s.AskedMs, s.FromMs});
            continue;
        }
        // A copy of it writes its bytes again: only where a later write
        // wrote other bytes does it undo anything.
        if (e.Memory) {
            bool differs = false;
            ForOverlapping(e.First, e.Size, [&](const TEvent& O) {
                if (differs || O.Order <= e.Order || O.State == TState::Refused)
                    return;
                const uint64_t from = std::max(O.First, e.First), to = std::min(O.First + O.Size, e.First + e.Size);
                for (uint64_t b = from; b < to && !differs; ++b)
                    differs = O.Byte(b - O.First) != e.Byte(b - e.First);
            });
            if (differs) {
                const auto [it, fresh] =
                    ranges.emplace(std::make_pair(e.First, e.Size), TRange{e.Command == 0x35, s.FromMs});
                if (!fresh)
                    it->second.FromMs = std::min(it->second.FromMs, s.FromMs);
            }
        }
        for (const TParamKey& k : e.Keys) {
            const auto p = FParams.find(k);
            if (p == FParams.end())
                continue;
            const MyAnsiString mine = WithoutTrailingZeros(e.Data());
            bool undoes = false;
            for (uint64_t oid : p->second) {
                const TEvent* o = Find(oid);
                if (o && o->Order > e.Order && o->State != TState::Refused && WithoutTrailingZeros(o->Data()) != mine) {
                    undoes = true;
                    break;
                }
            }
            // Or a read after its last write found another value there (the
            // drive's own, after the defaults command or a motion command):
            // a copy of that write brings it back.
            // Or a parameter command after it set every parameter (the
            // defaults): a copy of it brings its value back over that.
            undoes = undoes || ReadOther(k).has_value() || SetAfter(e) != nullptr;
            if (undoes) {
                const auto [it, fresh] = params.emplace(k, s.FromMs);
                if (!fresh)
                    it->second = std::min(it->second, s.FromMs);
            }
        }
    }

    // Memory is never written again: read back and told, each range as
    // written (a word as a word), with the value the writes since left;
    // beyond the first few (a download written twice), told in one
    // sentence without reads.
    size_t read = 0;
    struct TMore {
        size_t Count = 0;
        uint32_t Low = UINT32_MAX, High = 0;
    } more;
    for (const auto& [range, kind] : ranges) {
        const auto [first, size] = range;
        const bool text = kind.Text;
        if (read == RedoReadsAtMost) {
            const auto address = static_cast<uint32_t>(first / bpa);
            ++more.Count;
            more.Low = std::min(more.Low, address);
            more.High = std::max(more.High, address);
            continue;
        }
        ++read;
        MyAnsiString last(size, '\0');
        bool known = true;
        std::vector<const TEvent*> writes;
        ForOverlapping(first, size, [&](const TEvent& O) {
            if (O.State != TState::Refused)
                writes.push_back(&O);
        });
        std::sort(writes.begin(), writes.end(), [](const TEvent* x, const TEvent* y) { return x->Order < y->Order; });
        std::vector<bool> set(size, false);
        for (const TEvent* o : writes) {
            const uint64_t from = std::max(o->First, first), to = std::min(o->First + o->Size, first + size);
            for (uint64_t b = from; b < to; ++b) {
                last[b - first] = static_cast<char>(o->Byte(b - o->First));
                set[b - first] = true;
            }
            if (o->State == TState::Unknown && from < to)
                known = false;
        }
        known = known && std::all_of(set.begin(), set.end(), [](bool B) { return B; });
        const auto address = static_cast<uint32_t>(first / bpa);
        TRedo r;
        r.Place.First = first;
        r.Place.Size = size;
        const char command = text ? '\x35' : size == d ? '\x11'
                                                       : '\x31';
        r.Checks = WriteChecks(MyAnsiString(1, command) + LittleEndianBytes(address, a) + last, w);
        r.What = MemoryName(static_cast<uint8_t>(command), address);
        r.Value = true;
        if (known)
            r.Last = last;
        else if (std::all_of(set.begin(), set.end(), [](bool B) { return B; }))
            r.Sent = last;
        // The values a copy of an older write of the same range brings
        // back, and what the last one's failure told.
        for (const TEvent* o : writes)
            if (o != writes.back() && o->First == first && o->Size == size && o->SentMs >= kind.FromMs)
                r.Facts.Older.push_back(o->Data());
        if (!writes.empty() && writes.back()->First == first && writes.back()->Size == size &&
            !writes.back()->ToldHeld.empty())
            r.Facts.ToldHeld = writes.back()->ToldHeld.front();
        out.push_back(std::move(r));
    }
    if (more.Count > 0) {
        TRedo r;
        // The first ones read back are named only where they differ: this
        // sentence says what was done for all of them.
        r.Told = std::to_string(read + more.Count) + " words and blocks written lately may have been changed by a " +
            "copy of an older write; the first " + std::to_string(read) + " were read back (those that differ are " +
            "named), the other " + std::to_string(more.Count) + ", at " + Hex(more.Low) + " to " + Hex(more.High) +
            ", are neither read back nor written again: check them.";
        out.push_back(std::move(r));
    }
    // Parameters: a setting may go again (Restore decides for its areas
    // together when their checks came); a variable is told, each area.
    // The check reads what the last write of an area would show.
    const auto lastWriteOf = [&](const TParamKey& K) {
        const TEvent* last = nullptr;
        for (uint64_t id : FParams.at(K))
            if (const TEvent* o = Find(id); o && o->State != TState::Refused && (!last || o->Order > last->Order))
                last = o;
        return last;
    };
    const auto writeOf = [&](const TParamKey& K, uint8_t Areas) {
        const TEvent* last = lastWriteOf(K);
        return MyAnsiString(1, static_cast<char>(last ? last->Command : 0x89)) + static_cast<char>(Areas) +
            LittleEndianBytes(K.first, 2) + (last ? last->Data() : MyAnsiString());
    };
    std::map<uint16_t, size_t> settings; // UPID -> its piece in out
    for (const auto& [k, from] : params) {
        const bool setting = SettingCaption(k.first).has_value();
        if (const auto piece = settings.find(k.first); setting && piece != settings.end()) {
            // Its other area: judged with the first.
            TRedo& r = out[piece->second];
            r.Areas.push_back(k.second);
            r.CopiesFromMs = std::min(r.CopiesFromMs, from);
            r.What = ParamName(k.first, 2);
            r.Write = writeOf({k.first, r.Areas.front()}, 2);
            for (TWriteCheck& c : WriteChecks(writeOf(k, k.second), w))
                r.Checks.push_back(std::move(c));
            for (MyAnsiString& v : ParamFacts(k, from).Older)
                r.Facts.Older.push_back(std::move(v));
            continue;
        }
        TRedo r;
        r.What = ParamName(k.first, k.second);
        r.Value = true;
        r.Upid = k.first;
        r.Areas = {k.second};
        r.CopiesFromMs = from;
        const TEvent* lastWrite = lastWriteOf(k);
        r.Last = RestoreArea(k.first, k.second, MyAnsiString(), from, nullptr).Last;
        const MyAnsiString write = writeOf(k, k.second);
        r.Checks = WriteChecks(write, w);
        if (r.Last.empty() && lastWrite && lastWrite->State != TState::Accepted)
            r.Sent = lastWrite->Data();
        if (setting) {
            r.Write = write;
            settings.emplace(k.first, out.size());
            // Where its read fails: its values' words and the older values a
            // copy could bring back (what its areas hold is judged when both
            // were read, in Restore).
            r.Facts.Upid = k.first;
            r.Facts.Older = ParamFacts(k, from).Older;
        } else {
            // A variable's area, told alone: what a copy can have done there
            // (a setting's areas: when Restore judges them).
            r.Facts = ParamFacts(k, from);
        }
        out.push_back(std::move(r));
    }
    if (flash.Count > 0) {
        TRedo r;
        r.Told = flash.Count == 1
            ? "the flash write at " + Hex(flash.Low) +
                " may have been executed again by a request the link brought twice; a read cannot show it, so it "
                "is neither read back nor sent again."
            : std::to_string(flash.Count) + " flash writes at " + Hex(flash.Low) + " to " + Hex(flash.High) +
                " may have been executed again by a request the link brought twice; a read cannot show it, so none "
                "is read back or sent again.";
        out.push_back(std::move(r));
    }
    for (TRedo& r : out) {
        r.Place.TakenAt = FOrder;
        if (!r.Areas.empty()) {
            r.Place.Upid = r.Upid;
            r.Place.Areas = r.Areas;
        }
    }
    return out;
}

bool TWriteJournal::WrittenSince(const TRedoPlace& Place) const {
    for (const auto& [id, e] : FEvents) {
        if (e.Order <= Place.TakenAt || e.State == TState::Refused)
            continue;
        if (Place.Size > 0 && e.Memory && e.First < Place.First + Place.Size && Place.First < e.First + e.Size)
            return true;
        for (const TParamKey& k : e.Keys)
            if (k.first == Place.Upid && std::find(Place.Areas.begin(), Place.Areas.end(), k.second) != Place.Areas.end())
                return true;
    }
    return false;
}

TRedoFacts TWriteJournal::ParamFacts(const TParamKey& K, int64_t FromMs) const {
    TRedoFacts f;
    f.Upid = K.first;
    const auto p = FParams.find(K);
    if (p == FParams.end())
        return f;
    const TEvent* last = nullptr;
    for (uint64_t id : p->second)
        if (const TEvent* o = Find(id); o && o->State != TState::Refused && (!last || o->Order > last->Order))
            last = o;
    if (!last)
        return f;
    for (uint64_t id : p->second)
        if (const TEvent* o = Find(id); o && o->Order < last->Order && o->State != TState::Refused && o->SentMs >= FromMs)
            f.Older.push_back(o->Data());
    f.ReadBetween = ReadOther(K);
    // The request between that write and that read which may have set the
    // value read (the defaults command, a motion command's header): the
    // latest.
    uint64_t changedAt = 0;
    for (const auto& [oid, o] : FEvents)
        if (f.ReadBetween && o.Order > last->Order && o.Order <= FReads.at(K).Order && MaySetParameters(o) &&
            (f.ChangedBy.empty() || o.Order > changedAt)) {
            f.ChangedBy = Name(o);
            changedAt = o.Order;
        }
    if (!f.ReadBetween) {
        bool surely = true;
        if (const TEvent* command = SetAfter(*last, &surely)) {
            f.SetBy = Name(*command);
            f.MaySet = !surely;
        }
    }
    const auto key = std::find(last->Keys.begin(), last->Keys.end(), K);
    if (const auto i = static_cast<size_t>(key - last->Keys.begin()); i < last->ToldHeld.size())
        f.ToldHeld = last->ToldHeld[i];
    return f;
}

const TWriteJournal::TEvent* TWriteJournal::SetAfter(const TEvent& Last, bool* Surely) const {
    if (Surely)
        *Surely = true;
    if (Last.Keys.empty())
        return nullptr;
    const uint16_t upid = Last.Keys.front().first;
    // The parameter commands set the instance's parameters, not the
    // drive's variables; a motion command may set a variable by itself
    // (the run mode), never the parameter image it runs from, nor a setting.
    const bool variable = !SettingCaption(upid) && FVariables && FVariables(upid);
    const bool byMotion = upid != MotionCommandHeader && upid != MotionCommandParameters && !SettingCaption(upid);
    const TEvent* latest = nullptr;
    bool surely = true;
    for (const auto& [id, o] : FEvents) {
        if (o.Order <= Last.Order || o.State == TState::Refused || o.Memory || (latest && o.Order < latest->Order))
            continue;
        if (!o.Keys.empty()) {
            // A motion command: a write of its header, or another write that
            // starts an action (a control word).
            if (byMotion && o.Keys.front().first != upid &&
                (o.StartsAction || o.Keys.front().first == MotionCommandHeader)) {
                latest = &o;
                surely = false;
            }
            continue;
        }
        if (variable || (o.Command != 0x89 && o.Command != 0x16) || o.Request.size() < 2)
            continue;
        // The parameter commands that set every parameter of the instance:
        // clear its parameters, its defaults, clear everything.
        const uint8_t sub = Byte(o.Request, 1);
        if (sub == 0x06 || sub == 0x08 || sub == 0x09) {
            latest = &o;
            surely = true;
        }
    }
    if (Surely)
        *Surely = surely;
    return latest;
}

TWriteJournal::TRestore::TArea TWriteJournal::RestoreArea(uint16_t Upid, uint8_t Area, const MyAnsiString& Held,
                                                          int64_t CopiesFromMs, const TEvent** Last) const {
    TRestore::TArea r;
    r.Area = Area;
    r.Held = Held;
    const auto p = FParams.find({Upid, Area});
    if (p == FParams.end()) {
        r.Why = "no write of it is known any more";
        return r;
    }
    const TEvent* last = nullptr;
    for (uint64_t id : p->second) {
        const TEvent* o = Find(id);
        if (!o)
            continue;
        if (o->State == TState::Pending && FGuards.NoneOpen) {
            r.Step = TRestore::TStep::Open;
            return r;
        }
        if (o->State != TState::Refused && (FGuards.NoneOpen || o->State != TState::Pending) &&
            (!last || o->Order > last->Order))
            last = o;
    }
    if (!last || last->State != TState::Accepted) {
        r.Why = OutcomeNotKnown;
        return r;
    }
    r.Last = last->Data();
    if (Last)
        *Last = last;
    const MyAnsiString held = WithoutTrailingZeros(Held);
    if (held == WithoutTrailingZeros(r.Last)) {
        r.Step = TRestore::TStep::Holds;
        return r;
    }
    // Exactly the value of an older write of it this device sent within the
    // copy time: the one whose copy may have come.
    if (!SettingCaption(Upid)) {
        r.Why = "it is no setting";
        return r;
    }
    r.Why = Unexplained({Upid, Area}, held, *last, CopiesFromMs, false);
    if (r.Why.empty())
        r.Step = TRestore::TStep::Write;
    return r;
}

TWriteJournal::TRestore TWriteJournal::Restore(uint16_t Upid, const std::vector<TAreaRead>& Reads,
                                               int64_t CopiesFromMs) const {
    TRestore r;
    std::vector<uint8_t> commands;
    for (const TAreaRead& a : Reads) {
        const TEvent* last = nullptr;
        r.Areas.push_back(RestoreArea(Upid, a.Area, a.Held, CopiesFromMs, &last));
        r.Areas.back().Facts = ParamFacts({Upid, a.Area}, CopiesFromMs);
        if (a.Queued && r.Areas.back().Step == TRestore::TStep::Write)
            r.Areas.back().Step = TRestore::TStep::Open; // the user's newer write goes anyway
        commands.push_back(last ? last->Command : 0);
    }
    // The areas to write: one request where their last values and commands
    // agree (both areas at once), else one each.
    std::vector<size_t> write;
    for (size_t i = 0; i < r.Areas.size(); ++i)
        if (r.Areas[i].Step == TRestore::TStep::Write)
            write.push_back(i);
    const auto request = [&](size_t I, uint8_t Areas) {
        return MyAnsiString(1, static_cast<char>(commands[I])) + static_cast<char>(Areas) + LittleEndianBytes(Upid, 2) +
            r.Areas[I].Last;
    };
    if (write.size() == 2 && r.Areas[write[0]].Last == r.Areas[write[1]].Last && commands[write[0]] == commands[write[1]])
        r.Writes.push_back(request(write[0], 0x02));
    else
        for (size_t i : write)
            r.Writes.push_back(request(i, r.Areas[i].Area));
    return r;
}

std::vector<MyAnsiString> TWriteJournal::RestoreLines(uint16_t Upid, const std::vector<TRestore::TArea>& Areas,
                                                      int32_t Sends, uint8_t Result) const {
    using S = TRestore::TStep;
    // Per area what the redo did: written again, or told (nothing to tell
    // where it holds the last value or an open write decides).
    std::vector<TRedoOutcome> told;
    for (const TRestore::TArea& a : Areas) {
        if (a.Step == S::Holds && !a.Facts.ReadBetween && a.Facts.SetBy.empty())
            continue;
        if (a.Step == S::Open)
            continue;
        TRedoOutcome o;
        o.What = ParamName(Upid, a.Area);
        o.Held = a.Held;
        o.Last = a.Last;
        o.Value = true;
        o.Facts = a.Facts;
        if (a.Step == S::Write) {
            o.Sends = Sends;
            o.Result = Result;
        } else {
            o.Why = a.Why;
        }
        told.push_back(std::move(o));
    }
    const TValueWords words = ValueWords(Upid);
    std::vector<MyAnsiString> lines;
    if (told.size() == 2) {
        // Both areas alike: one line.
        TRedoOutcome both[2] = {told[0], told[1]};
        both[0].What = both[1].What = ParamName(Upid, 2);
        if (const MyAnsiString line = RedoLine(both[0], words); line == RedoLine(both[1], words)) {
            told = {both[0]};
        }
    }
    for (const TRedoOutcome& o : told)
        if (MyAnsiString line = RedoLine(o, words); !line.empty())
            lines.push_back(std::move(line));
    // One area written again and the other not: they differ now.
    const auto written = [&](const TRestore::TArea& A) { return A.Step == S::Write; };
    if (Areas.size() == 2 && written(Areas[0]) != written(Areas[1]) &&
        (Areas[0].Step == S::Tell || Areas[1].Step == S::Tell)) {
        const auto value = [&](const MyAnsiString& Bytes) { return words ? words(Bytes) : RedoValueText(Bytes); };
        const auto holds = [&](const TRestore::TArea& A) {
            if (A.Step != S::Write)
                return value(A.Held);
            return Sends > 0 && Result == 0 ? value(A.Last) : MyAnsiString("a value not known");
        };
        const auto name = [](const TRestore::TArea& A) { return MyAnsiString(A.Area == 0 ? "ROM" : "RAM"); };
        lines.push_back(ParamName(Upid, 2) + ": its areas now differ: " + name(Areas[0]) + " holds " + holds(Areas[0]) +
                        ", " + name(Areas[1]) + " holds " + holds(Areas[1]) + "; check them.");
    }
    return lines;
}

MyAnsiString RedoLine(const TRedoOutcome& O, const TValueWords& Words) {
    if (!O.Told.empty())
        return O.Told;
    if (O.What.empty())
        return {};
    const auto value = [&](const MyAnsiString& Bytes) { return Words ? Words(Bytes) : ValueText(Bytes); };
    // The last value written, or the one sent whose outcome is not known.
    MyAnsiString last = "the last value written is not known";
    if (!O.Last.empty())
        last = "the last value written was " + value(O.Last);
    else if (!O.Sent.empty())
        last = "the program sent " + value(O.Sent) + " last, and whether the drive took that write is not known";
    const MyAnsiString lastValue = O.Last.empty() ? MyAnsiString("not known") : value(O.Last);
    if (!O.Value)
        return O.What + " may have been executed again by a request the link brought twice; it is not sent again" +
            (O.Held.empty() ? MyAnsiString(".") : "; the drive now holds " + value(O.Held) + ".");
    if (O.ReadFailed) {
        // What cannot be read is not known: a copy is named only with the
        // values of older writes of it that one could have brought back.
        std::vector<MyAnsiString> seen{WithoutTrailingZeros(!O.Last.empty() ? O.Last : O.Sent)};
        MyAnsiString olders;
        for (const MyAnsiString& v : O.Facts.Older)
            if (std::find(seen.begin(), seen.end(), WithoutTrailingZeros(v)) == seen.end()) {
                seen.push_back(WithoutTrailingZeros(v));
                olders += (olders.empty() ? "" : " or ") + value(v);
            }
        return O.What + " could not be read back after an answer came that no request explains (" + Hex(O.Result) +
            "); " + last +
            (olders.empty() ? MyAnsiString()
                            : ", and a copy of an older write of it may have set it back to " + olders) +
            ": check it.";
    }
    if (O.Sends > 0 && O.Result == 0)
        // Another writer who set exactly that older value cannot be told
        // from the copy: its value was written over.
        return O.What + " held " + value(O.Held) +
            ", the value of an older write of it, after an answer came that no request explains; written again: " +
            lastValue + ". If another writer had set " + value(O.Held) + ", its value was written over.";
    if (O.Sends > 0)
        return O.What + " held " + value(O.Held) + ", the value of an older write of it; writing " + lastValue +
            " again failed (" + Hex(O.Result) + "): check it.";
    if (O.Held.empty())
        return {};
    const MyAnsiString held = WithoutTrailingZeros(O.Held);
    // Its failed write's line told this value already.
    if (O.Facts.ToldHeld && WithoutTrailingZeros(*O.Facts.ToldHeld) == held)
        return {};
    const MyAnsiString ours = !O.Last.empty() ? O.Last : O.Sent;
    if (!ours.empty() && held == WithoutTrailingZeros(ours)) {
        // The value written last: quiet, unless a read after that write
        // found another value there (the drive's own after a request that
        // sets values by itself, or another writer's): then something set
        // the written value back, a copy of that write or another writer.
        if (!O.Facts.ReadBetween && O.Facts.SetBy.empty())
            return {};
        // (Where nothing read it after the command, the value the command
        // set is not known.)
        const MyAnsiString between = O.Facts.ReadBetween
            ? "a read after that write found " + value(*O.Facts.ReadBetween) +
                (O.Facts.ChangedBy.empty() ? MyAnsiString() : " (" + O.Facts.ChangedBy + " went to the drive between)")
            : O.Facts.SetBy + " went to the drive after that write and " +
                (O.Facts.MaySet ? "may set it by itself" : "sets it by itself") + " (to a value not read)";
        return O.What + ": the drive holds " + value(O.Held) + ", the value this program wrote last, though " +
            between + "; a copy of that write, or another writer, may have set it back; it is not written again: " +
            "check it.";
    }
    // A copy brings back only a value of this program's own older writes:
    // any other is another writer's or the drive's own, and no copy is
    // blamed for it.
    const bool older = std::any_of(O.Facts.Older.begin(), O.Facts.Older.end(),
                                   [&](const MyAnsiString& V) { return WithoutTrailingZeros(V) == held; });
    if (!older)
        return {};
    const bool sentUnknown = O.Last.empty() && !O.Sent.empty();
    const MyAnsiString why = O.Why.empty() || (sentUnknown && O.Why == OutcomeNotKnown) ? MyAnsiString()
                                                                                        : " (" + O.Why + ")";
    return O.What + ": the drive holds " + value(O.Held) + ", the value of an older write of it; " + last +
        "; a copy of that older request, or another writer, may have set it back" + why + "; it is not written again.";
}

MyAnsiString WrittenData(const MyAnsiString& Write, const TDriveWidths& Widths) {
    const size_t a = Widths.AddrSize;
    const uint8_t c = Write.empty() ? 0 : Byte(Write, 0);
    if (ParameterWrite(Write))
        return Write.substr(4);
    if ((c == 0x11 || c == 0x31 || c == 0x35) && a >= 1 && Write.size() > 1 + a)
        return Write.substr(1 + a);
    return {};
}

MyAnsiString RedoValueText(const MyAnsiString& Data) {
    return Data.empty() ? MyAnsiString("no value") : ValueText(Data);
}

} // namespace vo
