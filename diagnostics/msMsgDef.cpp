/*
 * Turns raw log replies and log entries into numbers and display text for the two log services.
 * The reply decoders walk a byte string through ReplyValue, which checks the length and moves a
 * 1-based position on, so the order of the reads is the layout of the telegram. The entry
 * conversions read named values from a dictionary, and the text functions parse their embedded
 * numbers through Decimal. Nothing is kept between calls, and malformed input ends in an Exception
 * instead of a partial result. LogSkipCount combines the ring pointer decoded before a read with
 * the one decoded after it.
 */
#include "diagnostics/msMsgDef.h"

#include "comm/QpCustom.h"
#include "devices/QsBasic.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20PrcFil.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace vo {

namespace {

// Pos is 1-based and moves on by Len only after the length check has passed. The lowest byte comes
// first: bytes 34h 12h give 1234h.
std::uint64_t ReplyValue(std::string_view R, int& Pos, int Len) {
    // Pos < 1 is tested first because Pos - 1 would otherwise wrap to a huge unsigned value.
    if (Pos < 1 || static_cast<std::size_t>(Pos) - 1 + static_cast<std::size_t>(Len) > R.size())
        throw Exception("log reply of " + std::to_string(R.size()) + " bytes too short for " + std::to_string(Len) +
                        " bytes at position " + std::to_string(Pos));
    std::uint64_t v = 0;
    for (int k = 0; k < Len && k < 8; ++k)
        v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(R[static_cast<std::size_t>(Pos - 1 + k)])) << (8 * k);
    Pos += Len;
    return v;
}

std::int64_t IntAt(const TSLDictionary& D, std::string_view Key) { return D.GetIntWithName(Key); }

// Accepts one leading sign but not a sign alone, so the conversion that follows has at least one
// digit to work on.
bool Digits(std::string_view S) {
    if (S.empty()) return false;
    std::size_t i = S[0] == '-' || S[0] == '+' ? 1 : 0;
    if (i == S.size()) return false;
    for (; i < S.size(); ++i)
        if (S[i] < '0' || S[i] > '9') return false;
    return true;
}

std::int64_t Decimal(std::string_view S, std::string_view What) {
    // Blanks around a field are allowed, as the number conversion allows them.
    while (!S.empty() && S.front() == ' ') S.remove_prefix(1);
    while (!S.empty() && S.back() == ' ') S.remove_suffix(1);
    // Eighteen characters, sign included, stay below the 64-bit limit of about 9.2e18, so stoll
    // cannot overflow.
    if (!Digits(S) || S.size() > 18) throw Exception("'" + std::string(S) + "' is not a valid integer value (" + std::string(What) + ")");
    return std::stoll(std::string(S));
}

} // namespace

TMsgSrvCollection::TMsgSrvCollection(TBasicOvraService& AOvraService)
    : FRequest(std::make_unique<TCustomPattern>(&AOvraService, LogCommand)) {}

// Defined here because the header only forward-declares TCustomPattern, and unique_ptr needs the
// complete type to delete it.
TMsgSrvCollection::~TMsgSrvCollection() = default;

TLogVersionReply LogDecodeVersion(std::string_view R) {
    int pos = 1;
    TLogVersionReply out;
    out.Version = static_cast<std::int32_t>(ReplyValue(R, pos, 1));
    out.ItemSize = static_cast<std::int32_t>(ReplyValue(R, pos, 1));
    return out;
}

TLogRing LogDecodeRamInfo(std::string_view R, int AddrFieldSize, bool Errors) {
    if (AddrFieldSize < 1 || AddrFieldSize > 8) throw Exception("log reply: address size " + std::to_string(AddrFieldSize));
    // The error ring follows the message ring's address and 2-byte size. With 4-byte addresses it
    // starts at position 7, so 12 bytes are needed.
    int pos = Errors ? AddrFieldSize + 3 : 1;
    TLogRing out;
    out.StartAddr = static_cast<std::int64_t>(ReplyValue(R, pos, AddrFieldSize));
    out.Size = static_cast<std::int64_t>(ReplyValue(R, pos, 2));
    return out;
}

TLogContent LogDecodeContent(std::string_view R, bool Errors, bool PointerOnly) {
    int pos = Errors ? 5 : 1;
    TLogContent out;
    out.PtrToNextItem = static_cast<std::int32_t>(ReplyValue(R, pos, 2));
    // With PointerOnly the count stays 0 and the reply may end after the pointer.
    if (!PointerOnly) out.NumberOfItems = static_cast<std::int32_t>(ReplyValue(R, pos, 2));
    return out;
}

MyAnsiString ConvertTimeToStr(std::uint64_t Ms) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%06" PRIu64 ":%02u:%02u.%03u", Ms / 3600000,
                  static_cast<unsigned>((Ms % 3600000) / 60000), static_cast<unsigned>((Ms % 60000) / 1000),
                  static_cast<unsigned>(Ms % 1000));
    return buf;
}

std::uint64_t LogEntryTimeMs(const TSLDictionary& Entry) {
    // The mask undoes sign extension: a word stored as -1 counts as 65535.
    const auto word = [&](std::string_view Key) { return static_cast<std::uint64_t>(IntAt(Entry, Key)) & 0xFFFF; };
    const std::uint64_t low = word("TimeLow"), midLow = word("TimeMidLow"), midHigh = word("TimeMidHigh"),
                        high = word("TimeHigh");
    return (high * 65536 + midHigh) * 3600000 + midLow * 65536 + low;
}

MyAnsiString LogCalendarText(std::int64_t UnixSeconds) {
    using namespace std::chrono;
    const sys_seconds t{seconds{UnixSeconds}};
    // Floor, not truncation, keeps times before 1970 on the right day: -1 gives 23:59:59 on 31
    // December 1969.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{t - day};
    TSLDateTime dt;
    dt.Local.tm_year = static_cast<int>(ymd.year()) - 1900;
    dt.Local.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    dt.Local.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    dt.Local.tm_hour = static_cast<int>(hms.hours().count());
    dt.Local.tm_min = static_cast<int>(hms.minutes().count());
    dt.Local.tm_sec = static_cast<int>(hms.seconds().count());
    dt.Local.tm_wday = static_cast<int>(weekday{day}.c_encoding());
    return SLDateTimeText(dt, true);
}

MyAnsiString LogEntryCalendarText(const TSLDictionary& Entry) {
    if (!Entry.GetNameExists("RealTimeLow") || !Entry.GetNameExists("RealTimeHigh")) return {};
    const std::int64_t low = IntAt(Entry, "RealTimeLow") & 0xFFFF, high = IntAt(Entry, "RealTimeHigh") & 0xFFFF;
    if ((low == 0xFFFF && high == 0xFFFF) || (low == 0 && high == 0)) return {};
    // The offset is read only after the checks above, so an entry without a clock time does not
    // need that key. High 1, low 0 and offset 2 give 65536 + 7200 = 72736 s, which is 20:12:16 on
    // 1 January 1970.
    return LogCalendarText(high * 65536 + low + IntAt(Entry, "UTCTimeOffset") * 3600);
}

// Copies the text between placeholders and appends the values in turn. "Value #0,4,HEX,x#" with
// extra value 255 becomes "Value $00FF".
MyAnsiString LogSubstituteCaption(const MyAnsiString& Caption, const TSLArray* ExtArray) {
    if (Caption.find('#') == MyAnsiString::npos) return Caption;
    MyAnsiString out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = Caption.find('#', pos);
        if (open == MyAnsiString::npos) break;
        const std::size_t close = Caption.find('#', open + 1);
        if (close == MyAnsiString::npos) break;
        out.append(Caption, pos, open - pos);
        const std::string_view ph = std::string_view(Caption).substr(open + 1, close - open - 1);
        // Moved on before the fields are judged, so a placeholder skipped by continue below
        // vanishes from the text.
        pos = close + 1;
        // Fields: index, a number, the display mode (only when a comma
        // follows it), then fields without meaning here.
        std::vector<std::string_view> fields;
        for (std::size_t p = 0;;) {
            const std::size_t c = ph.find(',', p);
            fields.push_back(ph.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p));
            if (c == std::string_view::npos) break;
            p = c + 1;
        }
        // Checked even when nothing will be inserted, so an empty placeholder "##" raises.
        const std::int64_t index = Decimal(fields[0], "placeholder index");
        if (fields.size() > 1) Decimal(fields[1], "placeholder field 2");
        // A mode counts only with a comma after it, which makes at least four fields: "#0,4,DEC#"
        // inserts nothing.
        if (fields.size() < 4) continue;
        const std::string_view mode = fields[2];
        if (mode != "DEC" && mode != "HEX") continue;
        if (!ExtArray || index < 0 || index >= ExtArray->GetCount())
            throw Exception("placeholder index " + std::to_string(index) + " outside the extra values (" +
                            std::to_string(ExtArray ? ExtArray->GetCount() : 0) + ")");
        const std::int64_t v = ExtArray->GetIntAtIndex(static_cast<int>(index));
        char buf[40];
        if (mode == "DEC")
            std::snprintf(buf, sizeof buf, "%" PRId64, v);
        else
            std::snprintf(buf, sizeof buf, "$%04" PRIX64, static_cast<std::uint64_t>(v));
        out += buf;
    }
    // Also copies an unclosed "#", because pos still stands behind the last complete placeholder.
    out.append(Caption, pos, MyAnsiString::npos);
    return out;
}

MyAnsiString LogReplaceUPIDMarkers(MyAnsiString Text, const TUPIDMarkerLookup& Lookup) {
    static constexpr std::string_view Marker = "<UPID>";
    std::size_t from = 0;
    for (std::size_t at = Text.find(Marker, from); at != MyAnsiString::npos; at = Text.find(Marker, from)) {
        // At the end of the text this may be shorter than five characters, hence digits.size() in
        // the replacement below.
        const MyAnsiString digits = Text.substr(at + Marker.size(), 5);
        const std::int32_t upid = static_cast<std::int32_t>(Decimal(digits, "UPID marker"));
        std::optional<MyAnsiString> repl = Lookup ? Lookup(upid) : std::nullopt;
        if (repl) {
            Text.replace(at, Marker.size() + digits.size(), *repl);
            // The search resumes behind the inserted text, so a marker inside a replacement is not
            // expanded again and cannot loop forever.
            from = at + repl->size();
        } else {
            Text.erase(at, Marker.size());
            from = at;
        }
    }
    return Text;
}

// Both pointers are byte offsets in the same ring. Pointer 100 moving to 40 in a 200-byte ring of
// 20-byte entries gives (-60 + 200) / 20 = 7 entries written. With 9 entries present and room for
// 10, 7 + 9 - 10 = 6 are skipped.
int LogSkipCount(std::int64_t NewPtr, std::int64_t Ptr, std::int64_t NumberOfItems, std::int64_t BufferSize,
                 std::int64_t ItemSize) {
    if (ItemSize <= 0) throw Exception("log entry size " + std::to_string(ItemSize));
    const std::int64_t diff = NewPtr - Ptr;
    // A pointer that went round exactly once looks the same as one that did not move, and also
    // gives 0.
    if (diff == 0) return 0;
    const std::int64_t moved = diff > 0 ? diff / ItemSize : (diff + BufferSize) / ItemSize;
    const std::int64_t a = moved + NumberOfItems - BufferSize / ItemSize;
    // Negative means the new entries still fitted into free space, so nothing read was
    // overwritten.
    return a < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(a, 0x7FFFFFFF));
}

} // namespace vo
