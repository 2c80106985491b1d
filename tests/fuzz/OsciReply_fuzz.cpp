// Fuzz target of the oscilloscope's reply decoders and its ring unwrap. The
// first byte chooses the decoder (and its variant), the rest is the reply
// data as the drive sends it. Every decoder either refuses short data with
// an Exception or gives values within their ranges; the unwrap fails exactly
// when the oldest position lies beyond the sampled size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/osOscSrv.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace vo;

// The full form needs 8 bytes, the short one 4, and the decoder must switch from refusing to
// accepting exactly there.
void Description(std::string_view R, bool Full) {
    TOsciDescription d;
    try {
        d = OsciDecodeDescription(R, 4, Full);
    } catch (const Exception&) {
        if (R.size() >= (Full ? 8u : 4u)) fuzz::Fail("description refused", std::to_string(R.size()));
        // After a refusal d holds no decoded values, so the range checks must not run on it.
        return;
    }
    if (R.size() < (Full ? 8u : 4u)) fuzz::Fail("short description taken", std::to_string(R.size()));
    // Written as a negated comparison so that a NaN, which compares false with everything, fails
    // too.
    if (!(d.IncrTime >= 0.0) || d.IncrTime > 4.3) fuzz::Fail("increment time", std::to_string(d.IncrTime));
    if (d.ChanCount < 0 || d.ChanCount > OsciMaxChannels || d.TrigChanCount < 0 ||
        d.TrigChanCount > OsciMaxTriggers || d.MaxBufSize < 0 || d.MaxBufSize > 0xFFFF)
        fuzz::Fail("counts", std::to_string(d.ChanCount) + " " + std::to_string(d.TrigChanCount));
}

// Each channel takes 2 bytes, so three channels need 6. The result must have exactly Count
// entries, each an unsigned 16-bit value.
void Channels(std::string_view R, int Count) {
    try {
        const auto u = OsciDecodeChannelUPIDs(R, Count);
        if (static_cast<int>(u.size()) != Count || R.size() < 2u * static_cast<unsigned>(Count))
            fuzz::Fail("channel count", std::to_string(u.size()));
        for (std::int32_t v : u)
            if (v < 0 || v > 0xFFFF) fuzz::Fail("channel UPID", std::to_string(v));
    } catch (const Exception&) {
        if (R.size() >= 2u * static_cast<unsigned>(Count)) fuzz::Fail("channels refused", std::to_string(R.size()));
    }
}

void Sampling(std::string_view R, bool Wide) {
    try {
        const TOsciSamplingMode m = OsciDecodeSamplingMode(R, Wide);
        // Only the narrow form has ranges to check: the delay is a signed 16-bit value, the sample
        // period an unsigned one.
        if (!Wide && (m.DelayPeriods < -32768 || m.DelayPeriods > 32767 || m.SamplePeriods > 0xFFFF || m.SamplePeriods < 0))
            fuzz::Fail("narrow periods", std::to_string(m.SamplePeriods) + " " + std::to_string(m.DelayPeriods));
    } catch (const Exception&) {
        if (R.size() >= (Wide ? 8u : 4u)) fuzz::Fail("sampling mode refused", std::to_string(R.size()));
    }
}

// Each trigger takes 8 bytes, so two need 16. The flags must fit one byte and the UPID two.
void Triggers(std::string_view R, int Count) {
    try {
        const auto t = OsciDecodeTriggers(R, Count);
        if (static_cast<int>(t.size()) != Count || R.size() < 8u * static_cast<unsigned>(Count))
            fuzz::Fail("trigger count", std::to_string(t.size()));
        for (const auto& x : t)
            if (x.Flags < 0 || x.Flags > 0xFF || x.UPID < 0 || x.UPID > 0xFFFF) fuzz::Fail("trigger", "");
    } catch (const Exception&) {
        if (R.size() >= 8u * static_cast<unsigned>(Count)) fuzz::Fail("triggers refused", std::to_string(R.size()));
    }
}

// The version passed decides the width: 0x34 reads 4 bytes, 0x22 reads 2, and the narrow result
// must stay within a signed 16-bit value.
void TriggerPos(std::string_view R, bool V34) {
    try {
        const std::int32_t p = OsciDecodeTriggerPos(R, V34 ? 0x34 : 0x22);
        if (!V34 && (p < -32768 || p > 32767)) fuzz::Fail("narrow trigger position", std::to_string(p));
    } catch (const Exception&) {
        if (R.size() >= (V34 ? 4u : 2u)) fuzz::Fail("trigger position refused", std::to_string(R.size()));
    }
}

// The first four bytes set the parameters, the rest is the ring data, which may be empty. first
// runs over 0..69 and sampled over 1..70, so both outcomes are reached. The bytes 1, 9, 5, 4 give
// varSize 2, n 10, first 5 and sampled 5.
void Unwrap(std::string_view R) {
    if (R.size() < 4) return;
    const int varSize = 1 + static_cast<unsigned char>(R[0]) % 4;
    const int n = 1 + static_cast<unsigned char>(R[1]) % 64;
    const int first = static_cast<unsigned char>(R[2]) % 70;
    const int sampled = 1 + static_cast<unsigned char>(R[3]) % 70;
    TChanData ch;
    try {
        OsciUnwrapRing(R.substr(4), varSize, n, first, sampled, ch);
    } catch (const Exception&) {
        // The expected outcome depends on these two values alone, not on n or the length of the
        // data. first equal to sampled must still be accepted.
        if (first <= sampled) fuzz::Fail("unwrap refused", std::to_string(first) + " " + std::to_string(sampled));
        return;
    }
    if (first > sampled) fuzz::Fail("unwrap took a first position beyond the sampled size", "");
    // The result must hold sampled values, even where sampled is larger than n or the data is
    // short.
    if (ch.GetNumberOfValues() != sampled) fuzz::Fail("unwrap size", std::to_string(ch.GetNumberOfValues()));
}

} // namespace

// The selector modulo 6 chooses the decoder, while bit 4 or the whole upper half sets its variant.
// 0x13 is 19, so 19 % 6 = 1 takes Channels with 1 + 1 = 2 channels; 0x12 takes Description in its
// full form. Empty input has no selector and leaves first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    const std::string_view r(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    const unsigned sel = Data[0];
    switch (sel % 6) {
    case 0: Description(r, (sel & 0x10) != 0); break;
    case 1: Channels(r, 1 + static_cast<int>(sel >> 4) % 8); break;
    case 2: Sampling(r, (sel & 0x10) != 0); break;
    case 3: Triggers(r, 1 + static_cast<int>(sel >> 4) % 2); break;
    case 4: TriggerPos(r, (sel & 0x10) != 0); break;
    default: Unwrap(r); break;
    }
    return 0;
}
