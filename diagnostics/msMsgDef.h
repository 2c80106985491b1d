#pragma once
// What the drive's message and error logs share: the log-buffer telegram
// (command 04h) and the decoders of its replies, the entry conversions
// (drive time, calendar time, caption placeholders, "<UPID>" markers in
// help texts) and the skip count of entries the drive overwrote while the
// ring was being read.
//
// Reply data are what the custom telegram hands over (the bytes after the
// command echo and the result byte), unsigned little-endian:
//   04 01  version (1 byte), entry size (1 byte)
//   04 02  message ring start (A bytes), size (2), error ring start (A
//          bytes), size (2); A = the drive's address field size
//   04 03  message pointer (2), message count (2), error pointer (2), error
//          count (2)
// A reply too short for the values read raises an Exception.
#include "platform/AnsiString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vo {

class TBasicOvraService;
class TCustomPattern;
class TSLArray;
class TSLDictionary;

inline constexpr std::uint8_t LogCommand = 0x04;
inline constexpr std::uint8_t LogVersionInfo = 0x01, LogRamInfo = 0x02, LogContentInfo = 0x03;

// The log telegram of a device's "OvraService" (the message service's
// pattern holder).
struct TMsgSrvCollection {
    explicit TMsgSrvCollection(TBasicOvraService& AOvraService);
    ~TMsgSrvCollection();
    TMsgSrvCollection(const TMsgSrvCollection&) = delete;
    TMsgSrvCollection& operator=(const TMsgSrvCollection&) = delete;

    std::unique_ptr<TCustomPattern> FRequest;
};

// ------------------------------------------------------------------ replies

struct TLogVersionReply {
    std::int32_t Version = 0;
    std::int32_t ItemSize = 0; // bytes per entry
};
TLogVersionReply LogDecodeVersion(std::string_view R);

struct TLogRing {
    std::int64_t StartAddr = 0; // drive address
    std::int64_t Size = 0; // bytes
};
// The message ring (Errors false) or the error ring.
TLogRing LogDecodeRamInfo(std::string_view R, int AddrFieldSize, bool Errors);

struct TLogContent {
    std::int32_t PtrToNextItem = 0; // byte offset in the ring
    std::int32_t NumberOfItems = 0;
};
// Only the pointer is needed after a read (PointerOnly).
TLogContent LogDecodeContent(std::string_view R, bool Errors, bool PointerOnly = false);

// ------------------------------------------------------------------ conversions

// Drive time: hours "%6.6u", ":", minutes, ":", seconds, ".", milliseconds
// ("000001:02:03.004" for 3,723,004 ms). The hours take more digits when
// larger, so the texts sort in time order.
MyAnsiString ConvertTimeToStr(std::uint64_t Ms);

// The drive time of an entry in milliseconds: (TimeHigh × 65536 +
// TimeMidHigh) hours plus TimeMidLow × 65536 + TimeLow. A missing key raises.
std::uint64_t LogEntryTimeMs(const TSLDictionary& Entry);

// Unix seconds as the program's date and time text with seconds
// (SLDateTimeText; no time-zone shift).
MyAnsiString LogCalendarText(std::int64_t UnixSeconds);

// The calendar time of an entry: empty unless it holds "RealTimeLow" and
// "RealTimeHigh" that are neither both FFFFh nor both 0; then RealTimeHigh ×
// 65536 + RealTimeLow + "UTCTimeOffset" hours (which must then be there).
MyAnsiString LogEntryCalendarText(const TSLDictionary& Entry);

// The caption with its placeholders "#index,n,mode,...#" filled from the
// entry's extra values: "DEC" the value in decimal, "HEX" "$" and at least
// four upper-case hexadecimal digits, any other mode (or a mode without a
// comma after it) nothing. Index and second field must be decimal numbers,
// and an inserted index must lie inside ExtArray (nil: no extra values);
// else an Exception. A "#" without its closing "#" is copied as it stands.
MyAnsiString LogSubstituteCaption(const MyAnsiString& Caption, const TSLArray* ExtArray);

// Finds the replacement of a "<UPID>" marker for a master UPID: the UPID
// text and " (caption)" of the parameter or variable, or nothing.
using TUPIDMarkerLookup = std::function<std::optional<MyAnsiString>(std::int32_t MasterUPID)>;
// Replaces every "<UPID>" and the five decimal digits after it by the
// lookup's text; without one only "<UPID>" goes. Digits that are no number
// raise an Exception.
MyAnsiString LogReplaceUPIDMarkers(MyAnsiString Text, const TUPIDMarkerLookup& Lookup);

// How many of the oldest entries of a read the drive may have overwritten
// while the ring was read: with Diff = NewPtr - Ptr, 0 when the pointer did
// not move, else the entries it moved by (Diff div ItemSize, or (Diff +
// BufferSize) div ItemSize when it wrapped) plus NumberOfItems minus the
// entries the ring holds; never negative. ItemSize must be positive.
int LogSkipCount(std::int64_t NewPtr, std::int64_t Ptr, std::int64_t NumberOfItems, std::int64_t BufferSize,
                 std::int64_t ItemSize);

} // namespace vo
