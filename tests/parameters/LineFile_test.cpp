// The buffered line file of the parameter documents: number pieces, lines
// that span the buffer's blocks, what stays in the file after an error, and
// files that cannot be opened or written.
#include "parameters/LineFile.h"
#include "platform/FileNames.h"
#include "platform/ReplaceFile.h"

#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace vo {
namespace {

TEST(NumText, DecimalAndPaddedHexadecimal) {
    const TNumText texts[] = {TNumText::Dec(0), TNumText::Dec(-2), TNumText::Dec(std::numeric_limits<std::int64_t>::min()),
                              TNumText::Hex(0, 4), TNumText::Hex(0x1ABCD, 4), TNumText::Hex(0xB, 1),
                              TNumText::Hex(0, 0), TNumText::Hex(0xFFFFFFFFFFFFFFFEu, 8), TNumText::Hex(0x45, 8)};
    const char* expected[] = {"0", "-2", "-9223372036854775808", "0000", "1ABCD", "B", "0", "FFFFFFFFFFFFFFFE", "00000045"};
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(std::string_view(texts[i]), expected[i]) << i;
}

class LineFileTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(File); }
    std::string Read() const {
        std::ifstream f(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::filesystem::path File = std::filesystem::path(::testing::TempDir()) /
        ("linefile_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// The hexadecimal piece written straight into a line follows the "%4.4x"
// rule (upper case) for every width, at the digit boundaries and across
// the range.
TEST_F(LineFileTest, HexPiecesFollowThePaddedRule) {
    std::vector<std::uint32_t> values = {0, 1, 9, 10, 15, 16, 0xFF, 0x100, 0xFFFF, 0x10000, 0xABCDEF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (int bit = 0; bit < 32; ++bit) {
        values.push_back(std::uint32_t{1} << bit);
        values.push_back((std::uint32_t{1} << bit) - 1);
    }
    for (std::uint32_t v = 1; v != 0 && v < 0xF0000000u; v = v * 7 + 3) values.push_back(v);
    std::string expected;
    TLineFile f;
    f.Open(File, false);
    for (int digits = 0; digits <= 9; ++digits)
        for (const std::uint32_t v : values) {
            f.Line(THex32{v, digits}, "h");
            char text[16];
            std::snprintf(text, sizeof text, "%0*XH", digits < 1 ? 1 : digits > 8 ? 8
                                                                                  : digits,
                          v);
            text[std::strlen(text) - 1] = 'h';
            expected += text;
            expected += "\r\n";
        }
    f.Close();
    EXPECT_EQ(Read(), expected);
}

// Texts of every length up to beyond the short ones, as strings, views and
// literals, each between neighbours that show a copy going too far.
TEST_F(LineFileTest, TextPiecesOfEverySizeComeOutWhole) {
    std::string expected;
    TLineFile f;
    f.Open(File, false);
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + (i * 7 + size) % 26);
        f.Line("<", text, "|", std::string_view(text), "|", text.c_str(), ">");
        expected += "<" + text + "|" + text + "|" + text + ">\r\n";
    }
    f.Close();
    EXPECT_EQ(Read(), expected);
}

// Many lines and one longer than a block come out whole and in order, and
// appending keeps what the file held.
TEST_F(LineFileTest, LinesSpanningBlocksStayWhole) {
    std::string expected = "head\r\n";
    {
        TLineFile f;
        f.Open(File, false);
        f.Line("head");
        f.Close();
    }
    TLineFile f;
    f.Open(File, true);
    for (int i = 0; i < 20000; ++i) {
        f.Line("line ", TNumText::Dec(i), ",", TNumText::Hex(static_cast<std::uint64_t>(i), 4), "h");
        expected += "line " + std::to_string(i) + "," + std::string(std::string_view(TNumText::Hex(static_cast<std::uint64_t>(i), 4))) + "h\r\n";
    }
    const std::string longLine(200000, 'x');
    f.Line(longLine, std::string_view());
    f.Line("");
    expected += longLine + "\r\n\r\n";
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(Read(), expected);
}

// A created file replaces the old one only when it is closed whole: after
// an error (Abandon), a full disk or a kill before the rename the old file
// stays as it was. Of an appended file the ended lines stay, also those of a
// block already written, and a line cut short by the error does not.
TEST_F(LineFileTest, AnUnfinishedFileLeavesTheOldOneWhole) {
    {
        std::ofstream(File, std::ios::binary) << "old\r\n";
    }
    const auto temporaries = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(File.parent_path()))
            n += e.path().filename().string().rfind("." + File.filename().string() + ".new-", 0) == 0;
        return n;
    };
    {
        TLineFile f;
        f.Open(File, false);
        for (int i = 0; i < 40000; ++i) // more than a block
            f.Line("value ", TNumText::Dec(i));
        f.Abandon();
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_EQ(Read(), "old\r\n");
    {
        TLineFile f; // its end abandons it as well
        f.Open(File, false);
        f.Line("one");
    }
    EXPECT_EQ(Read(), "old\r\n");
    // A full disk, in a block on the way and at the end.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{300000}}) {
        ReplaceFileFaults().WriteLimit = limit;
        TLineFile f;
        f.Open(File, false);
        const auto write = [&] {
            for (int i = 0; i < 40000; ++i) f.Line("value ", TNumText::Dec(i));
            f.Close();
        };
        test::ExpectError(write, "Cannot write file " + RealPathToStored(File) + ": No space left on device");
        f.Abandon(); // (the way out after an error)
        ReplaceFileFaults() = {};
        EXPECT_EQ(Read(), "old\r\n") << limit;
        EXPECT_EQ(temporaries(), 0);
    }
    // A kill between the write and the rename leaves a temporary, which the
    // next file written in the folder removes.
    {
        ReplaceFileFaults().StopBeforeRename = true;
        TLineFile f;
        f.Open(File, false);
        f.Line("new");
        EXPECT_THROW(f.Close(), Exception);
        ReplaceFileFaults() = {};
        EXPECT_EQ(Read(), "old\r\n");
        EXPECT_EQ(temporaries(), 1);
    }
    {
        TLineFile f;
        f.Open(File, false);
        f.Line("new");
        f.Close();
    }
    EXPECT_EQ(Read(), "new\r\n");
    EXPECT_EQ(temporaries(), 0);

    std::string expected = "new\r\n";
    {
        TLineFile f;
        f.Open(File, true);
        for (int i = 0; i < 40000; ++i) { // more than a block
            f.Line("value ", TNumText::Dec(i));
            expected += "value " + std::to_string(i) + "\r\n";
        }
        f.Add("cut ", "short");
        f.Abandon();
    }
    EXPECT_EQ(Read(), expected);
}

TEST_F(LineFileTest, UnopenableOrFullFileIsAnError) {
    TLineFile f;
    const std::filesystem::path missing = File / "sub" / "x.txt";
    test::ExpectError([&] { f.Open(missing, false); },
                      "Cannot open file " + RealPathToStored(missing) + ": No such file or directory");
    EXPECT_FALSE(f.IsOpen());
    // Appending needs the file: a missing one is reported and not made; one
    // that cannot be opened for writing (a folder) is another error.
    test::ExpectError([&] { f.Open(File, true); }, "File not found: " + RealPathToStored(File));
    EXPECT_FALSE(f.IsOpen());
    // Opened under the name of the file it stands in for: errors name that.
    test::ExpectError([&] { f.Open(File, true, fsPublic, "chosen.pvl"); }, "File not found: chosen.pvl");
    EXPECT_FALSE(std::filesystem::exists(File));
    const std::filesystem::path folder = ::testing::TempDir();
    test::ExpectError([&] { f.Open(folder, true); }, "Cannot open file " + RealPathToStored(folder) + ": Is a directory");
    const std::filesystem::path full = "/dev/full";
    if (!std::filesystem::exists(full))
        GTEST_SKIP() << "no " << full;
    // A few bytes that a buffer would hold until the end.
    f.Open(full, true);
    f.Line("short");
    test::ExpectError([&] { f.Close(); }, "Cannot write file " + RealPathToStored(full) + ": No space left on device");
    EXPECT_FALSE(f.IsOpen());
    f.Open(full, true, fsPublic, "chosen.pvl");
    f.Line("short");
    test::ExpectError([&] { f.Close(); }, "Cannot write file chosen.pvl: No space left on device");
    // A block's worth fails while the lines are given.
    f.Open(full, true);
    test::ExpectError(
        [&] {
            for (int i = 0; i < 100000; ++i) f.Line("a line of text");
        },
        "Cannot write file " + RealPathToStored(full) + ": No space left on device");
    f.Abandon();
}

} // namespace
} // namespace vo
