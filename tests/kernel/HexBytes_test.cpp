/*
 * Checks the hex helpers against the C library where it can: HexText against printf and
 * HexDigitValue against strtol, with tables and literals for the remaining cases.
 */
#include "kernel/HexBytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vo {
namespace {

TEST(HexText, WritesAsPrintfZeroPaddedUpperCase) {
    const struct {
        std::uint64_t Value;
        int Digits;
        const char* Text;
    } cases[] = {
        {0x1F, 4, "001F"},
        {0x12345, 4, "12345"}, // a wider value is never cut
        {0, 0, "0"},
        {0, 1, "0"},
        {0, 3, "000"},
        {0xABCDEF, 1, "ABCDEF"},
        {0xA, -2, "A"},
        {0xFFFFFFFFFFFFFFFFull, 2, "FFFFFFFFFFFFFFFF"},
        {0x7, 20, "00000000000000000007"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexText(c.Value, c.Digits), c.Text) << c.Value << " in " << c.Digits;
    for (const unsigned v : {0u, 1u, 0xFu, 0x10u, 0xFFFFu, 0x80000000u, 0xFFFFFFFFu})
        for (const int digits : {0, 1, 2, 4, 8, 9}) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%0*X", digits, v);
            EXPECT_EQ(HexText(v, digits), buf);
        }
}

TEST(HexText, BytesAsDigitPairs) {
    EXPECT_EQ(HexOfBytes("\xA5\x03"), "A5 03 ");
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    EXPECT_EQ(HexOfBytes(std::string("\x00\xff", 2)), "00 FF ");
    EXPECT_EQ(HexOfBytes(std::string("\x0A\xFF\x00", 3), ""), "0AFF00");
    EXPECT_EQ(HexOfBytes(""), "");
    // Each byte becomes two digits and a blank, so 300 bytes give 900 characters.
    EXPECT_EQ(HexOfBytes(std::string(300, '\x11')).size(), 900u); // longer than 255: nothing cut
}

TEST(HexText, DigitValuesOfEveryCharacter) {
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const char text[2] = {c, 0};
        char* end = nullptr;
        const long expected = std::strtol(text, &end, 16);
        // strtol leaves end at the start when it converts nothing, so blanks, signs and the zero
        // character count as no digit.
        const bool digit = i != 0 && end == text + 1 && std::isxdigit(i);
        EXPECT_EQ(HexDigitValue(c), digit ? static_cast<int>(expected) : -1) << i;
    }
}

} // namespace
} // namespace vo
