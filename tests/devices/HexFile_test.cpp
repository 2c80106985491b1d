// Reading Intel HEX records: data at their addresses, the extended address
// moving the following data, the end record, and the format errors (no end
// record, lower-case digits, a wrong checksum or byte count, blanks, two
// line feeds, unknown record types); a whole file checked for a load into
// flash (addresses inside it, whole data words, the sectors it touches) and
// what it says about the files it refuses.
#include "devices/HexFile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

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
    // The last line without a line end (as some editors save a file), in
    // both readers.
    THexReader noLineEnd(Rec("0300100001020A") + ":00000001FF");
    EXPECT_EQ(noLineEnd.Next(), hrData);
    EXPECT_EQ(noLineEnd.Next(), hrEnd);
    EXPECT_EQ(noLineEnd.TrailingText(), "");
    THexImage image;
    TFlashArea all;
    all.Size = 0x10000;
    EXPECT_EQ(ReadHexImage(Rec("0400100001020A0B") + ":00000001FF", all, image), "");
    EXPECT_EQ(image.ByteCount, 4u);
    // A record cut off at the end of the file is none.
    THexReader cut(Rec("0300100001020A") + ":0300200001");
    EXPECT_EQ(cut.Next(), hrData);
    EXPECT_EQ(cut.Next(), hrFormatError);
    EXPECT_EQ(cut.ErrorText(), "line 2: the record is cut off");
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

TEST(HexImage, AWholeFileWithTheSectorsItTouches) {
    // Records at 0x1000 (2 words) and 0x107F (2 words: over a sector
    // border), a line-feed-only line end in between.
    std::string text = Rec("04100000A1A2A3A4") + Rec("04107F00B1B2B3B4") + Rec("00000001");
    text.replace(text.find("\r\n"), 2, "\n");
    THexImage image;
    EXPECT_EQ(ReadHexImage(text, Area(), image), "");
    ASSERT_EQ(image.Records.size(), 2u);
    EXPECT_EQ(image.Records[1].Address, 0x107Fu);
    EXPECT_EQ(image.Records[1].Line, 2);
    EXPECT_EQ(image.Records[1].Bytes, "\xB1\xB2\xB3\xB4");
    EXPECT_EQ(image.ByteCount, 8u);
    EXPECT_EQ(image.Sectors, (std::vector<std::uint32_t>{0x1000, 0x1040, 0x1080}));
    EXPECT_FALSE(image.UnitsShown) << "records with a gap between them";
}

TEST(HexImage, WhatIsRefusedAndWhy) {
    std::string badSum = Rec("04100000A1A2A3A4");
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const std::string end = Rec("00000001");
    const struct {
        const char* Name;
        std::string Text;
        const char* Why;
    } cases[] = {
        {"kind", Rec("0400000600000000") + end, "line 1: records of kind 06 cannot be loaded (only kinds 00 to 05)"},
        {"start record size", Rec("020000050000") + end, "line 1: a start address record must hold 4 bytes"},
        {"checksum 2", Rec("02100000A1A2") + badSum + end, "line 2: the checksum is wrong"},
        {"below", Rec("020FFF00A1A2") + end, "line 1: address 00000FFFh is outside the drive's flash (00001000h to 000010FFh, one address per 2-byte word)"},
        // A record that starts inside and runs past the end names the first
        // address outside, not its start.
        {"over the end", Rec("0410FF00A1A2A3A4") + end,
         "line 1: the record at 000010FFh runs past the end of the drive's flash: address 00001100h is outside it "
         "(00001000h to 000010FFh, one address per 2-byte word)"},
        {"far over the end", Rec("0C10FC00A1A2A3A4A5A6A7A8A9AAABAC") + end,
         "line 1: the record at 000010FCh runs past the end of the drive's flash: address 00001100h is outside it "
         "(00001000h to 000010FFh, one address per 2-byte word)"},
        {"upper address", Rec("020000040001") + Rec("02100000A1A2") + end,
         "line 2: address 00011000h is outside the drive's flash (00001000h to 000010FFh, one address per 2-byte "
         "word)"},
        {"half a word", Rec("03100000A1A2A3") + end, "line 1: 3 bytes are no whole 2-byte words of the drive"},
        {"no data", end, "the file holds no data"},
        {"no end", Rec("02100000A1A2"), "line 2: the file ends before its end record"},
        {"empty", "", "line 1: the file is empty"},
        {"not a digit", ":02100000G1A2" + Rec("02100000A1A2").substr(13), "line 1: 'G' is not a hexadecimal digit"},
        // Records that fill the same words: the later line is named, in
        // file order, whichever lies lower.
        {"overlap", Rec("08100000A1A2A3A4A5A6A7A8") + Rec("04100200B1B2B3B4") + end,
         "line 2: words 00001002h to 00001003h are written by line 1 already"},
        {"overlap below", Rec("04100200B1B2B3B4") + Rec("08100000A1A2A3A4A5A6A7A8") + end,
         "line 2: words 00001002h to 00001003h are written by line 1 already"},
        {"same record twice", Rec("04100000B1B2B3B4") + Rec("02104000C1C2") + Rec("04100000B1B2B3B4") + end,
         "line 3: words 00001000h to 00001001h are written by line 1 already"},
        // Addresses in bytes, as objcopy writes them: 16 bytes a record.
        {"byte addresses",
         Rec("10100000000102030405060708090A0B0C0D0E0F") + Rec("10101000101112131415161718191A1B1C1D1E1F") +
             Rec("04102000A1A2A3A4") + end,
         "line 2: the file counts its addresses in bytes (the record starts 16 addresses after line 1, which holds "
         "16 bytes: 8 words would stay empty after every record); a file for the drive must have one address per "
         "2-byte word"},
        {"data after the end", Rec("02100000A1A2") + end + Rec("02100100B1B2"),
         "line 3: ':' after the end record of line 2 (nothing may follow the end record)"},
        {"data after blank lines", Rec("02100000A1A2") + end + "\r\n\r\nx",
         "line 5: 'x' after the end record of line 2 (nothing may follow the end record)"},
        {"blank line", Rec("02100000A1A2") + "\r\n" + end, "line 2: an empty line"},
        {"garbage", "x" + end, "line 1: 'x' where a record must start with ':'"},
        {"count", Rec("03100000A1A2") + end, "line 1: the byte count 3 does not match the record's length"},
    };
    for (const auto& c : cases) {
        THexImage image;
        EXPECT_EQ(ReadHexImage(c.Text, Area(), image), c.Why) << c.Name;
        EXPECT_TRUE(image.Records.empty()) << c.Name;
    }
    // The strict reader of the loader test form keeps refusing lower-case
    // digits and start address records.
    EXPECT_EQ(THexReader(":02100000a1a2" + Rec("02100000A1A2").substr(13)).Next(), hrFormatError);
    EXPECT_EQ(THexReader(Rec("0400000500001000")).Next(), hrFormatError);
    THexImage image;
    TFlashArea unknown = Area();
    unknown.Size = 0;
    EXPECT_EQ(ReadHexImage(Rec("02100000A1A2") + end, unknown, image), "the drive's flash is unknown");
}

} // namespace
} // namespace vo

namespace vo {
namespace {

// Files as common tools write them are taken: lower-case digits, segment
// and start address records, line feeds alone, blank lines after the end.
// The one made by objcopy (GNU objcopy 2.40: objcopy -I binary -O ihex
// --change-addresses 0x01000000 --set-start 0x01000000 of 16 bytes) is a
// single record and so fits the drive's words.
TEST(HexImage, FilesAsCommonToolsWriteThem) {
    TFlashArea drive;
    drive.Start = 0x01000000;
    drive.Size = 0x40000;
    drive.SectorSize = 0x1000;
    const std::string objcopy16 = ":020000040100F9\n"
                                  ":1000000003080D12171C21262B30353A3F44494E68\n"
                                  ":0400000502000000F5\n"
                                  ":00000001FF\n";
    THexImage image;
    ASSERT_EQ(ReadHexImage(objcopy16, drive, image), "");
    ASSERT_EQ(image.Records.size(), 1u);
    EXPECT_EQ(image.Records[0].Address, 0x01000000u);
    EXPECT_EQ(image.Records[0].Bytes.size(), 16u);
    EXPECT_EQ(image.Sectors, (std::vector<std::uint32_t>{0x01000000}));
    EXPECT_FALSE(image.UnitsShown) << "one record cannot show its address units";

    std::string lower = objcopy16;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    THexImage same;
    ASSERT_EQ(ReadHexImage(lower + "\n\n", drive, same), "");
    EXPECT_EQ(same.Records[0].Bytes, image.Records[0].Bytes);

    // The same 40 bytes objcopy writes in three records, byte addressed:
    // refused at the second record.
    const std::string objcopy40 = ":020000040100F9\n"
                                  ":1000000001080F161D242B323940474E555C636A98\n"
                                  ":1000100071787F868D949BA2A9B0B7BEC5CCD3DA88\n"
                                  ":08002000E1E8EFF6FD040B120C\n"
                                  ":0400000502000000F5\n"
                                  ":00000001FF\n";
    EXPECT_EQ(ReadHexImage(objcopy40, drive, image).substr(0, 51), "line 3: the file counts its addresses in bytes (the");
    EXPECT_TRUE(image.Records.empty());

    // A segment address record (02) and a start address record (03); words
    // that follow each other, and a record in the next sector.
    const std::string words = Rec("020000020100") + Rec("0400000300001000") +
        Rec("10000000000102030405060708090A0B0C0D0E0F") + Rec("10000800101112131415161718191A1B1C1D1E1F") +
        Rec("02004000C1C2") + Rec("00000001");
    ASSERT_EQ(ReadHexImage(words, Area(), image), "");
    ASSERT_EQ(image.Records.size(), 3u);
    EXPECT_EQ(image.Records[0].Address, 0x1000u) << "segment 0100h: 1000h on";
    EXPECT_EQ(image.Records[1].Address, 0x1008u);
    EXPECT_TRUE(image.UnitsShown) << "line 4 follows line 3 in words";
    EXPECT_EQ(image.ByteCount, 34u);
    EXPECT_EQ(image.Sectors, (std::vector<std::uint32_t>{0x1000, 0x1040}));
}

} // namespace
} // namespace vo
