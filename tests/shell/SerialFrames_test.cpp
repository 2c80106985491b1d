// The serial test tool's checksums over the usual check text "123456789"
// with the three start values, and the frames sent and logged.
#include "shell/SerialFrames.h"

#include "kernel/HexBytes.h"
#include "kernel/functions.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// Checks the checksum functions against fixed results, then the frame builder that puts such a
// checksum before a frame's last byte and into its log text.
TEST(SerialFrames, ChecksumsOfTheCheckText) {
    const struct {
        const char* Type;
        std::uint16_t Start;
        // For Add the digits' codes 0x31 to 0x39 sum to 477, which is 0x1DD.
        std::uint16_t Expected;
    } cases[] = {
        {"Add", 0x0, 0x1DD},
        {"CRC-CCITT (OLD)", 0x0, 0x2189},
        {"CRC-CCITT (OLD)", 0xFFFF, 0x6F91},
        {"CRC-CCITT (OLD)", 0x1D0F, 0x5604},
        {"CRC-CCITT ", 0x0, 0x31C3},
        {"CRC-CCITT ", 0xFFFF, 0x29B1},
        {"CRC-CCITT ", 0x1D0F, 0xE5CC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckSum(CheckSumTypeOf(c.Type), "123456789", c.Start), c.Expected) << c.Type << " " << c.Start;
    EXPECT_EQ(CheckSumTypeOf("CRC-CCITT"), TCheckSumType::csNone) << "the caption ends in a blank";
}

TEST(SerialFrames, FramesSentAndLogged) {
    // Only the bytes between the first and last are summed: 0x10 + 0x20 = 0x30, sent low byte
    // first as 30 00.
    TTxFrame f = MakeTxFrame("02 10 20 03", TCheckSumType::csAdd, 0);
    EXPECT_EQ(HexOfBytes(f.Bytes), "02 10 20 30 00 03 ");
    EXPECT_EQ(f.LogText, "02 10 20 03 CRC: 0x30");
    f = MakeTxFrame("02 03", TCheckSumType::csCrcCcitt, 0x1D0F);
    EXPECT_EQ(HexOfBytes(f.Bytes), "02 0F 1D 03 ") << "nothing between the delimiters: the start value";
    EXPECT_EQ(f.LogText, "02 03 CRC: 0x1D0F");
    // Without a checksum type the bytes go out unchanged and the log gets no CRC part.
    f = MakeTxFrame("41 42", TCheckSumType::csNone, 0);
    EXPECT_EQ(f.Bytes, "AB");
    EXPECT_EQ(f.LogText, "41 42");
    // Blank input gives no frame, not even a lone checksum.
    for (TCheckSumType t : {TCheckSumType::csNone, TCheckSumType::csAdd, TCheckSumType::csCrcCcitt})
        EXPECT_TRUE(MakeTxFrame("  ", t, 0).Bytes.empty());
}

} // namespace
} // namespace vo
