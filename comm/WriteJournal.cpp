#include "comm/WriteJournal.h"

#include "comm/ProofWindow.h"
#include "kernel/HexBytes.h"

#include <algorithm>
#include <cstdio>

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
        E.Bytes = w.substr(1 + a);
        return true;
    case 0x89:
    case 0x16:
        if (!ParameterWrite(w))
            return false;
        for (uint8_t area : AreasOf(Byte(w, 1)))
            E.Keys.push_back({static_cast<uint16_t>(LittleEndian(w, 2, 2)), area});
        E.Bytes = w.substr(4);
        return true;
    default: return false;
    }
}

void TWriteJournal::Sent(uint64_t Id, const MyAnsiString& Request, int64_t NowMs, bool StartsAction) {
    if (!RequestChangesDrive(Request))
        return;
    Prune(NowMs);
    const uint64_t order = ++FOrder;
    // A record sent again: its latest send counts (a copy of it may come
    // that much later).
    for (TEvent& e : FEvents)
        if (e.Id == Id && e.Request == Request) {
            e.SentMs = NowMs;
            e.Order = order;
            e.State = TState::Pending;
            for (uint64_t i = 0; e.Memory && i < e.Bytes.size(); ++i)
                FMemory[e.First + i].TouchedMs = NowMs;
            for (const TParamKey& k : e.Keys)
                FParams[k].TouchedMs = NowMs;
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
        for (uint64_t i = 0; e.Memory && i < e.Bytes.size(); ++i)
            FMemory[e.First + i].TouchedMs = NowMs;
        for (const TParamKey& k : e.Keys)
            FParams[k].TouchedMs = NowMs;
    }
    FEvents.push_back(std::move(e));
}

void TWriteJournal::Resolved(uint64_t Id, TOutcome Outcome) {
    for (TEvent& e : FEvents) {
        if (e.Id != Id || e.State != TState::Pending)
            continue;
        e.State = Outcome == TOutcome::Done ? TState::Accepted
            : Outcome == TOutcome::Refused  ? TState::Refused
                                            : TState::Unknown;
        if (e.State == TState::Refused)
            continue;
        const bool known = e.State == TState::Accepted;
        for (uint64_t i = 0; e.Memory && i < e.Bytes.size(); ++i) {
            TByte& b = FMemory[e.First + i];
            if (b.Order <= e.Order) {
                b.Known = known;
                b.Value = static_cast<uint8_t>(e.Bytes[i]);
                b.Order = e.Order;
            }
        }
        for (const TParamKey& k : e.Keys) {
            TParam& p = FParams[k];
            if (p.Order <= e.Order) {
                p.Known = known;
                p.Value = e.Bytes;
                p.Command = e.Command;
                p.Order = e.Order;
            }
        }
    }
}

void TWriteJournal::ReadBack(uint64_t Id, uint64_t ReadStamp) {
    const auto read = std::find_if(FEvents.begin(), FEvents.end(), [&](const TEvent& E) { return E.Id == Id; });
    if (read == FEvents.end())
        return;
    const auto covered = [&](const TEvent& E) {
        if (E.Memory)
            return read->Memory && read->First <= E.First && E.First + E.Bytes.size() <= read->First + read->Bytes.size();
        return !E.Keys.empty() && std::all_of(E.Keys.begin(), E.Keys.end(), [&](const TParamKey& K) {
            return std::find(read->Keys.begin(), read->Keys.end(), K) != read->Keys.end();
        });
    };
    std::erase_if(FRecheck, [&](const TRecheck& R) {
        const auto e = std::find_if(FEvents.begin(), FEvents.end(), [&](const TEvent& E) { return E.Id == R.Id; });
        return R.AskedStamp < ReadStamp && e != FEvents.end() && covered(*e);
    });
}

void TWriteJournal::ChangeAnswered(const MyAnsiString& Answer, int64_t NowMs, uint64_t Stamp) {
    if (Answer.empty())
        return;
    FTriggers.push_back({Byte(Answer, 0), NowMs, Stamp});
}

void TWriteJournal::Prune(int64_t NowMs) {
    // An answer that waits for a write still open stays due for twice the
    // copy time at most.
    std::erase_if(FTriggers, [&](const TTrigger& t) { return t.AtMs < NowMs - 2 * ProofCopyHorizonMs; });
    // What went before the copy time of the earliest answer still due (or
    // of now) can come no more; nor can a copy undo a value no write
    // touched within it.
    int64_t from = NowMs;
    for (const TTrigger& t : FTriggers)
        from = std::min(from, t.AtMs);
    const int64_t horizon = from - ProofCopyHorizonMs;
    while (!FEvents.empty() && FEvents.front().SentMs < horizon && FEvents.front().State != TState::Pending)
        FEvents.pop_front();
    // The values are looked through once a second at most (a download
    // writes many blocks a second, each of many bytes).
    if (NowMs - FValuesPrunedMs < 1000 && NowMs >= FValuesPrunedMs)
        return;
    FValuesPrunedMs = NowMs;
    std::erase_if(FMemory, [&](const auto& b) { return b.second.TouchedMs < horizon; });
    std::erase_if(FParams, [&](const auto& p) { return p.second.TouchedMs < horizon; });
}

bool TWriteJournal::MeetsPending(const TEvent& E) const {
    for (const TEvent& o : FEvents) {
        if (o.State != TState::Pending)
            continue;
        if (E.Memory && o.Memory && o.First < E.First + E.Bytes.size() && E.First < o.First + o.Bytes.size())
            return true;
        for (const TParamKey& k : E.Keys)
            if (std::find(o.Keys.begin(), o.Keys.end(), k) != o.Keys.end())
                return true;
    }
    return false;
}

MyAnsiString TWriteJournal::Describe(const TEvent& E) const {
    const MyAnsiString& r = E.Request;
    const size_t a = FWidths.AddrSize;
    const auto address = [&] { return r.size() > a ? Hex(LittleEndian(r, 1, std::min<size_t>(a, 4))) : MyAnsiString(); };
    const MyAnsiString code = " (" + Hex(E.Command) + ")";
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
    case 0x11:
    case 0x31:
    case 0x35: return "the write of word " + address() + " that starts an action" + code;
    case 0x89:
    case 0x16:
        if (ParameterWrite(r))
            return "the write of parameter " + Hex(LittleEndian(r, 2, 2)) + " that starts an action" + code;
        return "the parameter command " + (r.size() > 1 ? Hex(Byte(r, 1)) : MyAnsiString("?")) + code;
    default: return "the command" + code;
    }
}

bool TWriteJournal::RedoDue() const {
    if (!FTriggers.empty())
        return true;
    for (const TRecheck& r : FRecheck) {
        const auto e = std::find_if(FEvents.begin(), FEvents.end(), [&](const TEvent& E) { return E.Id == r.Id; });
        if (e == FEvents.end() || !MeetsPending(*e))
            return true;
    }
    return false;
}

std::vector<TWriteJournal::TRedo> TWriteJournal::TakeRedo(int64_t NowMs) {
    Prune(NowMs);
    std::vector<TRedo> out;
    // The writes a surplus answer may have repeated: those of its command
    // sent within the copy time before it came (a copy of a request sent
    // before cannot come now), and those left for their own outcome before.
    // (Each with the latest surplus answer that asked for it.)
    std::vector<std::pair<const TEvent*, uint64_t>> suspects;
    const auto suspect = [&](const TEvent& E, uint64_t Asked) {
        const auto s = std::find_if(suspects.begin(), suspects.end(), [&](const auto& S) { return S.first == &E; });
        if (s == suspects.end())
            suspects.emplace_back(&E, Asked);
        else
            s->second = std::max(s->second, Asked);
    };
    for (const TTrigger& t : FTriggers)
        for (const TEvent& e : FEvents)
            if (e.Command == t.Command && e.SentMs >= t.AtMs - ProofCopyHorizonMs && e.SentMs <= t.AtMs)
                suspect(e, t.Stamp);
    for (const TRecheck& r : FRecheck)
        for (const TEvent& e : FEvents)
            if (e.Id == r.Id)
                suspect(e, r.AskedStamp);
    FTriggers.clear();
    FRecheck.clear();
    // The bytes and parameters to read back; what cannot go again, named.
    std::map<uint64_t, bool> bytes;
    std::vector<TParamKey> params;
    std::vector<const TEvent*> named;
    for (const auto& [ep, asked] : suspects) {
        const TEvent& e = *ep;
        const bool redoable = !e.StartsAction && RequestMayRepeat(e.Request) && (e.Memory || !e.Keys.empty());
        if (!redoable) {
            named.push_back(&e);
            continue;
        }
        if (MeetsPending(e)) {
            // Decided by that write's own read-back; looked at again once
            // it is resolved.
            FRecheck.push_back({e.Id, asked});
            continue;
        }
        // A copy of it writes its bytes again: only where they differ from
        // what the drive should hold does it undo anything.
        for (uint64_t i = 0; e.Memory && i < e.Bytes.size(); ++i) {
            const auto b = FMemory.find(e.First + i);
            if (b != FMemory.end() && b->second.Known && b->second.Value != static_cast<uint8_t>(e.Bytes[i]))
                for (uint64_t k = 0; k < e.Bytes.size(); ++k)
                    bytes[e.First + k] = true;
        }
        for (const TParamKey& k : e.Keys) {
            const auto p = FParams.find(k);
            if (p != FParams.end() && p->second.Known &&
                WithoutTrailingZeros(p->second.Value) != WithoutTrailingZeros(e.Bytes) &&
                std::find(params.begin(), params.end(), k) == params.end())
                params.push_back(k);
        }
    }

    // Memory: runs of bytes whose value is known, in pieces a block write
    // and a block read both carry, each starting at an address.
    const TDriveWidths& w = FWidths;
    const size_t a = w.AddrSize, d = w.DataSize;
    const uint64_t bpa = w.BytesPerAddress();
    const size_t most = std::max<size_t>(d, ((w.MaxBuffer - 1u - a) / d) * d);
    for (auto it = bytes.begin(); it != bytes.end();) {
        const auto known = [&](uint64_t B) {
            const auto m = FMemory.find(B);
            return bytes.count(B) && m != FMemory.end() && m->second.Known;
        };
        if (!known(it->first) || it->first % bpa != 0) {
            ++it;
            continue;
        }
        const uint64_t first = it->first;
        uint64_t end = first;
        while (end - first < most && known(end))
            ++end;
        MyAnsiString value;
        for (uint64_t b = first; b < end; ++b)
            value += static_cast<char>(FMemory[b].Value);
        const auto address = static_cast<uint32_t>(first / bpa);
        TRedo r;
        r.Write = MyAnsiString(1, value.size() == d ? '\x11' : '\x31') + LittleEndianBytes(address, a) + value;
        r.Checks = WriteChecks(r.Write, w);
        r.What = (value.size() == d ? "word " : "the block at ") + Hex(address);
        if (!r.Checks.empty())
            out.push_back(std::move(r));
        it = bytes.lower_bound(end);
    }
    for (const TParamKey& k : params) {
        const TParam& p = FParams[k];
        TRedo r;
        r.Write = MyAnsiString(1, static_cast<char>(p.Command)) + static_cast<char>(k.second) +
            LittleEndianBytes(k.first, 2) + p.Value;
        r.Checks = WriteChecks(r.Write, w);
        r.What = "parameter " + Hex(k.first) + (k.second == 0 ? " (ROM)" : " (RAM)");
        out.push_back(std::move(r));
    }
    // What cannot be written again: named, with a read that shows what the
    // drive holds where there is one.
    for (const TEvent* e : named) {
        TRedo r;
        r.What = Describe(*e);
        if (e->Memory || !e->Keys.empty()) {
            r.Checks = WriteChecks(e->Request, w);
        } else if (e->Request.size() >= 1 + a && (e->Command == 0x13 || e->Command == 0x12)) {
            // A masked or flash word: the word it wrote.
            TWriteCheck c;
            c.Read = MyAnsiString(1, e->Command == 0x12 ? '\x36' : '\x10') + e->Request.substr(1, a);
            if (e->Command == 0x12)
                c.Read += static_cast<char>(d);
            c.Size = {static_cast<int32_t>(d), static_cast<int32_t>(d)};
            r.Checks.push_back(c);
        } else if ((e->Request.size() > 1 + a && (e->Command == 0x32 || e->Command == 0x37)) ||
                   (e->Request.size() == 1 + a && e->Command == 0x23)) {
            // A flash block, or an erased sector: its first bytes.
            const size_t n = e->Command == 0x23 ? 2 * d : std::min<size_t>(e->Request.size() - 1 - a, w.MaxBuffer - 2u);
            TWriteCheck c;
            c.Read = MyAnsiString(1, '\x36') + e->Request.substr(1, a) + static_cast<char>(n);
            c.Size = {static_cast<int32_t>(n), static_cast<int32_t>(n)};
            r.Checks.push_back(c);
        }
        out.push_back(std::move(r));
    }
    return out;
}

MyAnsiString RedoValueText(const MyAnsiString& Data) {
    return Data.empty() ? MyAnsiString("no value") : ValueText(Data);
}

} // namespace vo
