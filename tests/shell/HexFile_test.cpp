// Reading Intel HEX records: data at their addresses, the extended address
// moving the following data, the end record, and the format errors (no end
// record, lower-case digits, a wrong checksum or byte count, blanks, two
// line feeds, unknown record types); a whole file checked for a load into
// flash (addresses inside it, whole data words, the sectors it touches) and
// what it says about the files it refuses.
#include "shell/HexFile.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// ":" + record + its checksum + CR LF.
std::string Rec(const std::string& Body) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < Body.size(); i += 2) sum += static_cast<unsigned>(std::stoul(Body.substr(i, 2), nullptr, 16));
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return ":" + Body + cs + "\r\n";
}

TEST(HexFile, DataAddressesAndTheEnd) {
    THexReader r(Rec("0300100001020A") + Rec("020000040001") + Rec("02002000AABB") + Rec("00000001"));
    ASSERT_EQ(r.Next(), hrData);
    EXPECT_EQ(r.Address(), 0x0010u);
    EXPECT_EQ(r.Buffer(), std::string("\x01\x02\x0A", 3));
    ASSERT_EQ(r.Next(), hrAddress);
    ASSERT_EQ(r.Next(), hrData);
    EXPECT_EQ(r.Address(), 0x10020u) << "0x10000 plus the record's address";
    EXPECT_EQ(r.Buffer(), "\xAA\xBB");
    EXPECT_EQ(r.Next(), hrEnd);
    EXPECT_EQ(r.Count(), r.Size() - 1) << "the line feed after the end record is not read";
    // The well-known record of the format's description.
    EXPECT_EQ(THexReader(":0300300002337A1E\r\n").Next(), hrData);
}

TEST(HexFile, FormatErrors) {
    const std::string good = Rec("0300100001020A");
    std::string lower = good;
    lower[11] = 'a';
    lower[12] = 'a';
    std::string badSum = good;
    badSum[good.size() - 3] = badSum[good.size() - 3] == '0' ? '1' : '0';
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"no end record", good},
        {"empty file", ""},
        {"lower-case digit", lower + Rec("00000001")},
        {"wrong checksum", badSum + Rec("00000001")},
        {"byte count too large", Rec("0400100001020A") + Rec("00000001")},
        {"blank in a record", ":03 00100001020A00\r\n"},
        {"two line feeds", good + "\n" + Rec("00000001")},
        {"short record", ":0000\r\n"},
        {"unknown type", Rec("00000005") + Rec("00000001")},
        {"cut in a record", ":0300100001"},
    };
    for (const auto& c : cases) {
        THexReader r(c.Text);
        THexResult res;
        int guard = 0;
        do res = r.Next();
        while ((res == hrData || res == hrAddress) && ++guard < 10);
        EXPECT_EQ(res, hrFormatError) << c.Name;
    }
}

} // namespace
} // namespace vo

namespace vo {
namespace {

// A flash of 0x100 words from 0x1000, sectors of 0x40 words, 2-byte words.
TFlashArea Area() {
    TFlashArea a;
    a.Start = 0x1000;
    a.Size = 0x100;
    a.SectorSize = 0x40;
    return a;
}

std::string Rec2(const std::string& Body) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < Body.size(); i += 2) sum += static_cast<unsigned>(std::stoul(Body.substr(i, 2), nullptr, 16));
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return ":" + Body + cs + "\r\n";
}

TEST(HexImage, AWholeFileWithTheSectorsItTouches) {
    // Records at 0x1000 (2 words) and 0x107F (2 words: over a sector
    // border), a line-feed-only line end in between.
    std::string text = Rec2("04100000A1A2A3A4") + Rec2("04107F00B1B2B3B4") + Rec2("00000001");
    text.replace(text.find("\r\n"), 2, "\n");
    THexImage image;
    EXPECT_EQ(ReadHexImage(text, Area(), image), "");
    ASSERT_EQ(image.Records.size(), 2u);
    EXPECT_EQ(image.Records[1].Address, 0x107Fu);
    EXPECT_EQ(image.Records[1].Line, 2);
    EXPECT_EQ(image.Records[1].Bytes, "\xB1\xB2\xB3\xB4");
    EXPECT_EQ(image.ByteCount, 8u);
    EXPECT_EQ(image.Sectors, (std::vector<std::uint32_t>{0x1000, 0x1040, 0x1080}));
}

TEST(HexImage, WhatIsRefusedAndWhy) {
    std::string badSum = Rec2("04100000A1A2A3A4");
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const std::string end = Rec2("00000001");
    const struct {
        const char* Name;
        std::string Text;
        const char* Why;
    } cases[] = {
        {"kind", Rec2("0400000500000000") + end,
         "line 1: records of kind 05 cannot be loaded (only data, end and extended address records, kinds 00, 01 and "
         "04)"},
        {"checksum 2", Rec2("02100000A1A2") + badSum + end, "line 2: the checksum is wrong"},
        {"below", Rec2("020FFF00A1A2") + end, "line 1: address 00000FFFh is outside the drive's flash (00001000h to 000010FFh)"},
        {"over the end", Rec2("0410FF00A1A2A3A4") + end,
         "line 1: address 000010FFh is outside the drive's flash (00001000h to 000010FFh)"},
        {"upper address", Rec2("020000040001") + Rec2("02100000A1A2") + end,
         "line 2: address 00011000h is outside the drive's flash (00001000h to 000010FFh)"},
        {"half a word", Rec2("03100000A1A2A3") + end, "line 1: 3 bytes are no whole 2-byte words of the drive"},
        {"no data", end, "the file holds no data"},
        {"no end", Rec2("02100000A1A2"), "line 2: the file ends before its end record"},
        {"empty", "", "line 1: the file is empty"},
        {"lower case", ":02100000a1a2" + Rec2("02100000A1A2").substr(13), "line 1: 'a' is not an upper-case hexadecimal digit"},
        {"blank line", Rec2("02100000A1A2") + "\r\n" + end, "line 2: an empty line"},
        {"garbage", "x" + end, "line 1: 'x' where a record must start with ':'"},
        {"count", Rec2("03100000A1A2") + end, "line 1: the byte count 3 does not match the record's length"},
    };
    for (const auto& c : cases) {
        THexImage image;
        EXPECT_EQ(ReadHexImage(c.Text, Area(), image), c.Why) << c.Name;
        EXPECT_TRUE(image.Records.empty()) << c.Name;
    }
    THexImage image;
    TFlashArea unknown = Area();
    unknown.Size = 0;
    EXPECT_EQ(ReadHexImage(Rec2("02100000A1A2") + end, unknown, image), "the drive's flash is unknown");
}

} // namespace
} // namespace vo
