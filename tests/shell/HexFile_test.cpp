// Reading Intel HEX records: data at their addresses, the extended address
// moving the following data, the end record, and the format errors (no end
// record, lower-case digits, a wrong checksum or byte count, blanks, two
// line feeds, unknown record types).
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
