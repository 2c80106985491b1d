// Fuzz target of the drive logs' decoders: the replies to the log telegram
// 04h and the conversions of a log entry (drive and calendar time, caption
// placeholders, "<UPID>" markers, the skip count). The first byte chooses
// the decoder and its variant, the rest is the data. Decoders refuse short
// data with an Exception and give values within their ranges; conversions
// raise nothing but the system's Exception.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "diagnostics/erErrDef.h"
#include "diagnostics/msMsgDef.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace vo;

// Gives the 16-bit word at word index I, low byte first: the bytes 34 12 read as 0x1234. An index
// past the end, or one whose high byte is missing, gives 0, so callers may ask for words the input
// does not have.
std::uint32_t Word(std::string_view R, std::size_t I) {
    return I * 2 + 1 < R.size()
        ? static_cast<std::uint8_t>(R[I * 2]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(R[I * 2 + 1])) << 8
        : 0;
}

// Variant bit 0 picks an address width of 3 or 4 bytes, bit 1 the reply with the error log, and
// the bits above, modulo 3, the decoder. Each case pins the exact length limit from both sides:
// taking a shorter reply fails, and so does refusing one that is long enough.
void Replies(std::uint8_t Variant, std::string_view R) {
    const int a = 3 + (Variant & 1);
    const bool errors = (Variant & 2) != 0;
    switch ((Variant >> 2) % 3) {
    case 0:
        try {
            const TLogVersionReply v = LogDecodeVersion(R);
            if (R.size() < 2 || v.Version > 255 || v.ItemSize > 255) fuzz::Fail("version", std::to_string(R.size()));
        } catch (const Exception&) {
            if (R.size() >= 2) fuzz::Fail("version refused", std::to_string(R.size()));
        }
        return;
    case 1: {
        // A ring takes an address of a bytes and a size of 2. With errors the reply holds two such
        // blocks, so a = 3 needs 10 bytes instead of 5.
        const std::size_t need = static_cast<std::size_t>(errors ? 2 * a + 4 : a + 2);
        try {
            const TLogRing ring = LogDecodeRamInfo(R, a, errors);
            // The shift is done in 64 bits because a = 4 puts the limit at 2^32, beyond a 32-bit
            // int.
            if (R.size() < need || ring.Size < 0 || ring.Size > 0xFFFF || ring.StartAddr < 0 ||
                ring.StartAddr >= (std::int64_t{1} << (8 * a)))
                fuzz::Fail("ring", std::to_string(R.size()));
            // Positions count from 1. With errors the expected ring is the second block, so a + 3
            // steps over the a + 2 bytes of the first. The address must be read before the size,
            // as the second read goes on from where pos was left.
            int pos = errors ? a + 3 : 1;
            if (StrToVal64(R, pos, a) != ring.StartAddr || StrToVal64(R, pos, 2) != ring.Size)
                fuzz::Fail("64-bit reader disagrees", std::to_string(R.size()));
        } catch (const Exception&) {
            if (R.size() >= need) fuzz::Fail("ring refused", std::to_string(R.size()));
        }
        return;
    }
    default: {
        const std::size_t need = errors ? 8 : 4;
        try {
            const TLogContent c = LogDecodeContent(R, errors);
            if (R.size() < need || c.PtrToNextItem > 0xFFFF || c.NumberOfItems > 0xFFFF || c.PtrToNextItem < 0)
                fuzz::Fail("content", std::to_string(R.size()));
        } catch (const Exception&) {
            if (R.size() >= need) fuzz::Fail("content refused", std::to_string(R.size()));
        }
        return;
    }
    }
}

// Builds a log entry from up to seven words and compares both time conversions with values worked
// out here from the same words.
void Entry(std::string_view R) {
    static const char* const keys[] = {"TimeLow", "TimeMidLow", "TimeMidHigh", "TimeHigh",
                                       "RealTimeLow", "RealTimeHigh", "UTCTimeOffset"};
    TRef<TSLDictionary> e = MakeRef<TSLDictionary>();
    const std::size_t words = R.size() / 2;
    // Only words that are wholly present are stored, so short input leaves the later keys out of
    // the dictionary. That is how the refusals below are reached.
    for (std::size_t i = 0; i < 7 && i < words; ++i) {
        std::int64_t v = Word(R, i);
        // The offset is cut to a signed byte, so the word 0x00FF becomes -1.
        if (i == 6) v = static_cast<std::int8_t>(v & 0xFF);
        e->SetObjWithName(keys[i], MakeRef<TSLLongint>(v).Get());
    }
    try {
        const std::uint64_t ms = LogEntryTimeMs(*e);
        if (words < 4) fuzz::Fail("time without its words", std::to_string(words));
        // The upper two words count hours, the lower two milliseconds. The words 5, 1, 2, 0 give 2
        // * 3600000 + 65536 + 5 = 7265541. The hours are widened first, since their product does
        // not fit 32 bits.
        const std::uint64_t want =
            (std::uint64_t{Word(R, 3)} * 65536 + Word(R, 2)) * 3600000 + std::uint64_t{Word(R, 1)} * 65536 + Word(R, 0);
        if (ms != want) fuzz::Fail("drive time", std::to_string(ms));
        const MyAnsiString text = ConvertTimeToStr(ms);
        unsigned long long h = 0;
        unsigned m = 0, s = 0, z = 0;
        // Reading the text back must give the same milliseconds: 7265541 is 2 h, 1 min, 5 s and
        // 541 ms.
        if (std::sscanf(text.c_str(), "%llu:%u:%u.%u", &h, &m, &s, &z) != 4 || h * 3600000 + m * 60000 + s * 1000 + z != ms)
            fuzz::Fail("time text", text);
    } catch (const Exception&) {
        if (words >= 4) fuzz::Fail("time refused", std::to_string(words));
    }
    try {
        const MyAnsiString cal = LogEntryCalendarText(*e);
        if (!cal.empty() && cal.size() < 19) fuzz::Fail("calendar text", cal);
        // An empty text is accepted with any number of words, but a filled one needs all seven,
        // the offset included.
        if (!cal.empty() && words < 7) fuzz::Fail("calendar without offset", cal);
    } catch (const Exception&) {
        if (words >= 7) fuzz::Fail("calendar refused", std::to_string(words));
    }
}

// The first zero byte splits the input: the caption stands before it, the signed 16-bit values for
// its placeholders after it. "A#", 00, FE FF gives the caption "A#" and the single value -2.
void Caption(std::string_view R) {
    const std::size_t cut = R.find('\0');
    const MyAnsiString caption(R.substr(0, cut));
    TRef<TSLArray> ext = MakeRef<TSLArray>();
    // Without a zero byte the whole input is caption and the list stays empty. The test is needed
    // because npos + 1 wraps to 0, which would read the caption's own bytes as values.
    if (cut != std::string_view::npos)
        for (std::size_t i = 0; i < (R.size() - cut - 1) / 2; ++i)
            ext->AddObject(MakeRef<TSLLongint>(static_cast<std::int16_t>(Word(R.substr(cut + 1), i))).Get());
    try {
        const MyAnsiString out = LogSubstituteCaption(caption, ext.Get());
        // Only a caption without '#' has a known result, itself; with one, both a text and a
        // refusal are accepted.
        if (caption.find('#') == MyAnsiString::npos && out != caption) fuzz::Fail("caption without placeholder", out);
    } catch (const Exception&) {
        if (caption.find('#') == MyAnsiString::npos) fuzz::Fail("caption without placeholder refused", caption);
    }
    try {
        const MyAnsiString out = LogReplaceUPIDMarkers(caption, [](std::int32_t Upid) -> std::optional<MyAnsiString> {
            // Odd numbers have no name and even ones do, so markers with and without a known name
            // are both tried.
            if (Upid % 2) return std::nullopt;
            return "P" + std::to_string(Upid);
        });
        if (caption.find("<UPID>") == MyAnsiString::npos && out != caption) fuzz::Fail("text without marker", out);
    } catch (const Exception&) {
        if (caption.find("<UPID>") == MyAnsiString::npos) fuzz::Fail("text without marker refused", caption);
    }
}

// The item size is kept to 0..255, so 0 comes up often, also for input under ten bytes, where the
// fifth word reads as 0. A size of 0 must be refused and any other accepted.
void Skip(std::string_view R) {
    const std::int64_t item = Word(R, 4) % 256;
    try {
        const int a = LogSkipCount(Word(R, 0), Word(R, 1), Word(R, 2), Word(R, 3), item);
        if (item <= 0 || a < 0) fuzz::Fail("skip count", std::to_string(a));
        if (Word(R, 0) == Word(R, 1) && a != 0) fuzz::Fail("skip without a move", std::to_string(a));
    } catch (const Exception&) {
        if (item > 0) fuzz::Fail("skip refused", std::to_string(item));
    }
}

} // namespace

// The low two bits of the first byte choose the test and the upper six go to Replies as its
// variant. 0x1C gives Replies with variant 7: 4-byte addresses, with errors, ring decoder, so 12
// bytes are needed. Empty input must leave first, as there is no selector and Size - 1 would wrap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) return 0;
    const std::string_view r(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    switch (Data[0] % 4) {
    case 0: Replies(static_cast<std::uint8_t>(Data[0] >> 2), r); break;
    case 1: Entry(r); break;
    case 2: Caption(r); break;
    default: Skip(r); break;
    }
    return 0;
}
