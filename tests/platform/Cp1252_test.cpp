// Code page 1252 <-> UTF-8.
#include "platform/Cp1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

using namespace vo;

namespace {

TEST(Cp1252, HighRangeTableAgainstKnownCodePoints) {
    struct Case {
        unsigned char Byte;
        char32_t Cp;
    };
    const Case cases[] = {
        {0x80, 0x20AC},
        {0x82, 0x201A},
        {0x83, 0x0192},
        {0x84, 0x201E},
        {0x85, 0x2026},
        {0x86, 0x2020},
        {0x87, 0x2021},
        {0x88, 0x02C6},
        {0x89, 0x2030},
        {0x8A, 0x0160},
        {0x8B, 0x2039},
        {0x8C, 0x0152},
        {0x8E, 0x017D},
        {0x91, 0x2018},
        {0x92, 0x2019},
        {0x93, 0x201C},
        {0x94, 0x201D},
        {0x95, 0x2022},
        {0x96, 0x2013},
        {0x97, 0x2014},
        {0x98, 0x02DC},
        {0x99, 0x2122},
        {0x9A, 0x0161},
        {0x9B, 0x203A},
        {0x9C, 0x0153},
        {0x9E, 0x017E},
        {0x9F, 0x0178},
        // undefined in the code page: the C1 control of the same number
        {0x81, 0x0081},
        {0x8D, 0x008D},
        {0x8F, 0x008F},
        {0x90, 0x0090},
        {0x9D, 0x009D},
        // Latin-1 range and ASCII are identity
        {0x41, 0x41},
        {0xA0, 0xA0},
        {0xE4, 0xE4},
        {0xFF, 0xFF},
        {0x00, 0x00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUnicode(c.Byte), c.Cp) << std::hex << int(c.Byte);
        unsigned char back = 0;
        ASSERT_TRUE(UnicodeToCp1252(c.Cp, back)) << std::hex << int(c.Byte);
        EXPECT_EQ(back, c.Byte);
    }
}

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_TRUE(IsCp1252Representable(utf8));
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Cp1252, Utf8Encoding) {
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC"); // euro sign
    EXPECT_EQ(Cp1252ToUtf8("Gr\xFC\xDF"), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(Cp1252ToUtf8("Archives\\Config.sla"), "Archives\\Config.sla");
    EXPECT_EQ(Utf8ToCp1252("Archives/Config.sla"), "Archives/Config.sla");
    EXPECT_EQ(Cp1252ToUtf8(""), "");
    EXPECT_EQ(Utf8ToCp1252(""), "");
    EXPECT_EQ(Utf8ToCp1252("\xE2\x80\x9E"
                           "x"),
              "\x84x"); // low double quote
}

TEST(Cp1252, UnmappableAndMalformedInputBecomesReplacement) {
    EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD"
                           "b"),
              "a?b"); // CJK character
    EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80"), "?"); // emoji
    EXPECT_EQ(Utf8ToCp1252("\xC2\x80"), "?"); // U+0080 has no byte (0x80 is the euro)
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?"); // truncated sequence
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??"); // overlong encoding
    EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80", '_'), "___"); // surrogate
    EXPECT_FALSE(IsCp1252Representable("\xE4\xB8\xAD"));
}

// A character code page 1252 lacks, where it must be kept (a file name),
// travels as 0x81 and its UTF-8 bytes and comes back as itself; a byte string
// that merely looks alike stays the bytes it is.
TEST(Cp1252, KeptCharactersComeBackAsThemselves) {
    const std::string name = "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.h86"; // прошивка.h86
    const MyAnsiString kept = Utf8ToCp1252Kept(name);
    EXPECT_EQ(kept.substr(0, 3), "\x81\xD0\xBF");
    EXPECT_EQ(Cp1252ToUtf8(kept), name);
    EXPECT_EQ(WithoutKeptCharacters(kept), "????????.h86");
    struct TCase {
        const char* Name;
        std::string Utf8;
        std::string Kept;
    };
    const TCase cases[] = {
        {"Latin-1 stays one byte", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "Gr\xFC\xDF \x80"},
        {"CJK", "a\xE4\xB8\xAD"
                "b",
         "a\x81\xE4\xB8\xAD"
         "b"},
        {"emoji", "\xF0\x9F\x98\x80", "\x81\xF0\x9F\x98\x80"},
        {"U+0081 is kept, never the start of a kept character", "\xC2\x81", "\x81\xC2\x81"},
        {"a byte that is no UTF-8 is kept as itself", "a\xC3", "a\x81\xED\xB3\x83"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Utf8ToCp1252Kept(c.Utf8), c.Kept);
        EXPECT_EQ(Cp1252ToFileName(c.Kept), c.Utf8);
    }
    // 0x81 before bytes that keep no character (one code page 1252 has, or no
    // UTF-8 at all) is the undefined byte as always; shown and read back it
    // is the kept U+0081, so that it can never join the bytes after it.
    for (const std::string& bytes : {std::string("\x81\xC3\xA9"), std::string("\x81\x82"), std::string("\x81"),
                                     std::string("x\x81\xD0")}) {
        EXPECT_EQ(KeptCharacterLength(bytes, bytes.find('\x81')), 0u);
        EXPECT_EQ(Utf8ToCp1252Kept(Cp1252ToUtf8(bytes)), KeptFormOfBytes(bytes));
        EXPECT_EQ(Cp1252ToUtf8(KeptFormOfBytes(bytes)), Cp1252ToUtf8(bytes));
    }
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252Kept(Cp1252ToUtf8(all)), KeptFormOfBytes(all));
    // A byte of a name that is no UTF-8 shows as U+FFFD but names its file.
    EXPECT_EQ(Cp1252ToUtf8(Utf8ToCp1252Kept("a\xFF")), "a\xEF\xBF\xBD");
    EXPECT_EQ(Cp1252ToFileName(Utf8ToCp1252Kept("a\xFF")), "a\xFF");
}

// What leaves for a drive or a file's text: "?" for each kept character,
// whole or cut short, the byte 0x81 for U+0081; bytes that merely look like
// a kept character cut short (0x81 and a complete character code page 1252
// has) stay as they are.
TEST(Cp1252, WhatCodePage1252GivesOfKeptCharacters) {
    struct TCase {
        const char* Name;
        std::string Kept;
        std::string Plain;
    };
    const TCase cases[] = {
        {"whole", Utf8ToCp1252Kept("\xD0\x96\xD1\x83\xD0\xBA"), "???"}, // Жук
        {"cut by the end", "\x81\xD0", "?"},
        {"cut by the end, two bytes of three", "a\x81\xE4\xB8", "a?"},
        {"cut by a letter", "\x81\xD0"
                            "1",
         "?1"},
        {"cut, then a whole one", "\x81\xD0 \x81\xD0\x9C", "? ?"},
        {"U+0081", Utf8ToCp1252Kept("x\xC2\x81y"), "x\x81y"},
        {"a byte of a name that is no UTF-8", Utf8ToCp1252Kept("\xFF"), "?"},
        {"0x81 before a character code page 1252 has", "\x81\xC3\xA9", "\x81\xC3\xA9"},
        {"0x81 before ASCII", "\x81"
                              "A",
         "\x81"
         "A"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WithoutKeptCharacters(c.Kept), c.Plain);
    }
}

// Every name a folder can hold, any bytes but "/" and NUL, U+0081 and names
// that are no UTF-8 included, maps to a string of its own, and that string
// back to the name: a listed name never stands for another file. The names
// are drawn from the bytes that make such mix-ups (0x81, U+0081's C2 81, the
// bytes of Cyrillic letters and of a kept byte, stray continuation bytes).
TEST(Cp1252, EveryNameOnTheDiskMapsToItsOwnStringAndBack) {
    const std::string pieces[] = {"\xC2\x81", "\x81", "\xD0", "\xB6", "\xD0\xB6", "\xC3\x90\xC2\xB6", "\xED\xB2\x80",
                                  "\xED", "\xB3", "\xFF", "a", ".", "\xE4\xB8\xAD", "\xC3\xA9",
                                  "?", "\x9C", "\xF0\x9F\x98\x80"};
    std::mt19937 random(20261216);
    std::map<MyAnsiString, std::string> seen;
    for (int n = 0; n < 20000; ++n) {
        std::string name;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k)
            name += pieces[random() % std::size(pieces)];
        if (n % 3 == 0) {
            for (int k = 0; k < 3; ++k)
                name.push_back(static_cast<char>(1 + random() % 255));
            std::replace(name.begin(), name.end(), '/', '_');
        }
        const MyAnsiString stored = Utf8ToCp1252Kept(name);
        ASSERT_EQ(Cp1252ToFileName(stored), name) << ::testing::PrintToString(name);
        const auto [at, added] = seen.emplace(stored, name);
        ASSERT_TRUE(added || at->second == name)
            << ::testing::PrintToString(name) << " and " << ::testing::PrintToString(at->second);
    }
    // The name that was listed as "ж.txt": U+0081 before Ð and ¶, whose
    // code page 1252 bytes D0 B6 are ж's UTF-8.
    const std::string lookalike = "\xC2\x81\xC3\x90\xC2\xB6.txt";
    const std::string zhe = "\xD0\xB6.txt";
    EXPECT_NE(Utf8ToCp1252Kept(lookalike), Utf8ToCp1252Kept(zhe));
    EXPECT_EQ(Cp1252ToFileName(Utf8ToCp1252Kept(lookalike)), lookalike);
    EXPECT_EQ(Cp1252ToUtf8(Utf8ToCp1252Kept(lookalike)), lookalike);
}

TEST(Cp1252, CaseInsensitiveComparison) {
    EXPECT_TRUE(Cp1252SameText("Archives\\Config", "ARCHIVES\\config"));
    EXPECT_TRUE(Cp1252SameText("\xE4\xF6\xFC", "\xC4\xD6\xDC")); // umlauts
    EXPECT_TRUE(Cp1252SameText("\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"));
    EXPECT_FALSE(Cp1252SameText("\xF7", "\xD7")); // division and multiplication signs
    EXPECT_FALSE(Cp1252SameText("abc", "abcd"));
    // Kept characters compare by their bytes: К (D0 9A) and Њ (D0 8A) differ
    // only where the upper case of code page 1252 would join them.
    EXPECT_FALSE(Cp1252SameText("\x81\xD0\x9A.txt", "\x81\xD0\x8A.txt"));
    EXPECT_TRUE(Cp1252SameText("\x81\xD0\x9A.txt", "\x81\xD0\x9A.TXT"));
    EXPECT_FALSE(Cp1252SameText("\x81\xD0\x9A", "\x81\xF0\x9A")); // 0xF0 is the upper case of 0xD0
    // The key meets exactly where the comparison does.
    const std::pair<const char*, const char*> pairs[] = {
        {"Archives\\Config", "ARCHIVES\\config"}, {"\xE4\xF6\xFC", "\xC4\xD6\xDC"}, {"\x81\xD0\x9A.txt", "\x81\xD0\x8A.txt"}, {"\x81\xD0\x9A.txt", "\x81\xD0\x9A.TXT"}, {"\x81\xD0\x9A", "\x81\xF0\x9A"}, {"abc", "abcd"}};
    for (const auto& [a, b] : pairs)
        EXPECT_EQ(Cp1252SameTextKey(a) == Cp1252SameTextKey(b), Cp1252SameText(a, b)) << a << " / " << b;
}

} // namespace
