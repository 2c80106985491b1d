// Fuzz target of the write journal (comm/WriteJournal): the drive's answers
// it reads (surplus answers of changes, the answers of a write's checks)
// and the requests it takes apart. The first input byte chooses the widths
// (bits 0..1: A = 1 to 4, bits 2..3: D = 1 to 4, bit 4: two words an
// address); then each step is a kind byte, a length byte and that many
// bytes: a request sent (0), its outcome (1), a surplus answer of a change
// or (odd length) the late answer of an owed send (2), the redo taken and
// each of its checks given these bytes as an answer (3), or the checks of
// these bytes as a write, and whether the last write read back holding
// them goes again (4).
//
// Whatever the bytes: a piece of a redo that writes again has a check of
// it, every check read fits the drive's buffer, and a check never holds on
// an answer of another command or a status other than 0.
#include "comm/WriteJournal.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vo;

void CheckChecks(const std::vector<TWriteCheck>& Checks, const TDriveWidths& W, const MyAnsiString& Answer) {
    for (const TWriteCheck& c : Checks) {
        if (c.Read.empty() || c.Read.size() > W.MaxBuffer)
            vo::fuzz::Fail("a check's read does not fit the drive's buffer", c.Read);
        const bool holds = c.Holds(Answer);
        if (holds && (Answer.size() < 2 || Answer[0] != c.Read[0] || Answer[1] != 0))
            vo::fuzz::Fail("a check holds on an answer that is no value", Answer);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1)
        return 0;
    const TDriveWidths w{static_cast<uint8_t>(1 + (Data[0] & 3)), static_cast<uint8_t>(1 + (Data[0] >> 2 & 3)),
                         static_cast<uint8_t>(Data[0] & 0x10 ? 2 : 1), 64};
    TWriteJournal j;
    j.SetWidths(w);
    // Every second UPID a setting, so that both ways are met.
    j.SetSettings([](uint16_t Upid) -> std::optional<MyAnsiString> {
        return Upid % 2 == 0 ? std::optional<MyAnsiString>("setting") : std::nullopt;
    });
    int64_t now = 0;
    uint64_t id = 0;
    for (size_t at = 1; at + 2 <= Size;) {
        const uint8_t kind = Data[at] % 5, length = Data[at + 1];
        at += 2;
        const size_t n = std::min<size_t>(length, Size - at);
        const MyAnsiString bytes(reinterpret_cast<const char*>(Data + at), n);
        at += n;
        now += 7;
        switch (kind) {
        case 0: j.Sent(++id, bytes, now, length & 1); break;
        case 1:
            j.Resolved(id - (length & 3), static_cast<TWriteJournal::TOutcome>(length % 3));
            break;
        case 2:
            if (length & 1)
                (void)j.OwedAnswered(bytes, now);
            else
                j.ChangeAnswered(bytes, now);
            break;
        case 3:
            for (const TWriteJournal::TRedo& r : j.TakeRedo(now)) {
                if (!r.Write.empty() && r.Checks.empty())
                    vo::fuzz::Fail("a piece of a redo writes again without a check", r.Write);
                CheckChecks(r.Checks, w, bytes);
                (void)RedoValueText(bytes);
                // What the drive answered to a setting's checks decides
                // whether it goes again, its areas together: a write only
                // with a check, of the last value written, of the areas
                // judged Write and no others.
                if (!r.Write.empty()) {
                    std::vector<TWriteJournal::TAreaRead> reads;
                    for (uint8_t area : r.Areas)
                        reads.push_back({area, bytes, (length & 2) != 0});
                    const TWriteJournal::TRestore s = j.Restore(r.Upid, reads, r.CopiesFromMs);
                    size_t toWrite = 0;
                    for (const auto& a : s.Areas)
                        toWrite += a.Step == TWriteJournal::TRestore::TStep::Write;
                    size_t written = 0;
                    for (const MyAnsiString& write : s.Writes) {
                        if (write.size() < 4)
                            vo::fuzz::Fail("a setting goes again without its value", write);
                        const auto sub = static_cast<uint8_t>(write[1]);
                        written += sub == 0x02 ? 2 : 1;
                        for (const auto& a : s.Areas)
                            if ((sub == 0x02 || sub == a.Area) && (a.Step != TWriteJournal::TRestore::TStep::Write || write.substr(4) != a.Last))
                                vo::fuzz::Fail("a setting goes again to an area not judged so, or with another value "
                                               "than the last written",
                                               write);
                    }
                    if (written != toWrite)
                        vo::fuzz::Fail("a setting's areas judged to go again are not all written once", r.Write);
                    (void)j.RestoreLines(r.Upid, s.Areas, length & 1, bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]));
                }
                TRedoOutcome o;
                o.What = r.What;
                o.Told = r.Told;
                o.Last = r.Last;
                o.Held = RedoValueText(bytes);
                o.Value = r.Value;
                (void)RedoLine(o);
            }
            break;
        default: {
            CheckChecks(WriteChecks(bytes, w), w, bytes);
            // The last write read back holding these bytes: a memory write
            // never goes again by the program itself.
            const TWriteJournal::TAgain a = j.SendAgain(id, bytes, {bytes}, length & 1 ? 0xC4 : 0);
            if ((length & 1) && a.Step != TWriteJournal::TAgain::TStep::Refused)
                vo::fuzz::Fail("a write the drive refused in its window ends otherwise", bytes);
            const uint8_t c = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
            if (a.Step == TWriteJournal::TAgain::TStep::Send && (c == 0x11 || c == 0x31 || c == 0x35))
                vo::fuzz::Fail("a memory write goes again", bytes);
            (void)j.NotSentAgainLine(bytes, bytes, a.Why);
            break;
        }
        }
    }
    return 0;
}
