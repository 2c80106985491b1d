// The UPID browser's and search dialog's texts and entries without a drive:
// access texts, UPID texts by display mode, the user mask, and the typed
// UPIDs with their refusals in both modes.
#include "parameters/UPIDBrowse.h"

#include "tests/support/TestShell.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// Checks free functions that turn access bits and UPIDs into text, map a device permission to a
// mask, and parse typed UPIDs. IntToUPIDStr takes its number format from the shell's display mode,
// so that test needs a TestShell, while SearchUPIDText and the two parsers are told the format by
// an argument. The parsers return an entry with an accepted flag, a value and a message, and the
// message is empty on success.
TEST(UPIDBrowseTest, AccessTextsNameROMThenRAMThenLive) {
    // The rows fix the bits: 0x01 RAM read, 0x02 RAM write, 0x04 ROM read, 0x08 ROM write, 0x100
    // live. So 0x0105 is ROM R, RAM R and live. The live suffix keeps its leading blank even when
    // it stands alone, and -1 gives no text although all its bits are set.
    const struct {
        std::int32_t Usage;
        const char* Text;
    } cases[] = {
        {0x0003, "RAM RW"},
        {0x000C, "ROM RW"},
        {0x0105, "ROM R, RAM R (Live)"},
        {0x010F, "ROM RW, RAM RW (Live)"},
        {0x0001, "RAM R"},
        {0x0008, "ROM W"},
        {0x0100, " (Live)"},
        {0, ""},
        {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToAccessStr(c.Usage), c.Text) << c.Usage;
}

TEST(UPIDBrowseTest, UPIDTextsFollowTheDisplayModeWithinTheRange) {
    test::TestShell shell;
    shell.SetUPIDDispMode("HEX");
    EXPECT_EQ(IntToUPIDStr(0x0100), "0100h");
    EXPECT_EQ(IntToUPIDStr(0xFFFF), "FFFFh");
    // Zero has no text, like values above 0xFFFF or below 0, although the parsers below accept a
    // typed 0.
    EXPECT_EQ(IntToUPIDStr(0), "");
    EXPECT_EQ(IntToUPIDStr(0x10000), "");
    EXPECT_EQ(IntToUPIDStr(-1), "");
    shell.SetUPIDDispMode("DEC");
    EXPECT_EQ(IntToUPIDStr(0x0100), "256");
    // The flag decides here, not the shell: true gives hexadecimal even though the mode is now
    // DEC.
    EXPECT_EQ(SearchUPIDText(0x0100, true), "0100h");
    EXPECT_EQ(SearchUPIDText(0x0100, false), "256");
}

TEST(UPIDBrowseTest, UserMaskFromTheDevicePermission) {
    // Each starting mask differs from the expected one, so a result that merely kept the old mask
    // would fail here.
    EXPECT_EQ(BrowserPermission(1, 0x03), 0x40);
    EXPECT_EQ(BrowserPermission(3, 0x40), 0x03);
    EXPECT_EQ(BrowserPermission(7, 0x40), 0x0C);
    EXPECT_EQ(BrowserPermission(15, 0x40), 0x30);
    EXPECT_EQ(BrowserPermission(0, 0x0C), 0x0C) << "another value keeps the mask";
    EXPECT_EQ(BrowserPermission(5, 0x30), 0x30);
}

// Texts are compared exactly, including the two blanks before FFFFh. The browser uses this text in
// decimal mode too.
constexpr const char* HexRange = "Value out of range! UPID must be between 0 and  FFFFh!";

TEST(UPIDBrowseTest, TypedUPIDsOfTheBrowser) {
    // Hexadecimal entries may have a leading $ or a trailing h in either case, with blanks and
    // tabs around them. A lone "h" has no digits and is invalid, whereas $FFFFFFFF is well formed
    // but out of range, not taken as -1.
    const struct {
        const char* Text;
        bool Hex;
        std::int32_t Value; // -1: refused
        const char* Message;
    } cases[] = {
        {"1a2bh", true, 0x1A2B, ""},
        {"1A2B", true, 0x1A2B, ""},
        {"$1A2B", true, 0x1A2B, ""},
        {" \t1A2BH \t", true, 0x1A2B, ""},
        {"0", true, 0, ""},
        {"FFFF", true, 0xFFFF, ""},
        {"10000", true, -1, HexRange},
        {"$FFFFFFFF", true, -1, HexRange},
        {"", true, -1, "Invalid Hexadecimal Value!"},
        {"  ", true, -1, "Invalid Hexadecimal Value!"},
        {"h", true, -1, "Invalid Hexadecimal Value!"},
        {"12G4", true, -1, "Invalid Hexadecimal Value!"},
        {"6699", false, 6699, ""},
        {" 42\t", false, 42, ""},
        {"65536", false, -1, HexRange},
        {"-1", false, -1, HexRange},
        {"", false, -1, "Invalid Decimal Value!"},
        {"1A", false, -1, "Invalid Decimal Value!"},
    };
    for (const auto& c : cases) {
        const TUPIDEntry e = ParseBrowserUPID(c.Text, c.Hex);
        EXPECT_EQ(e.Accepted, c.Value >= 0) << c.Text;
        // The -1 in the table only marks a refusal, so the value is compared for accepted entries
        // alone.
        if (c.Value >= 0) {
            EXPECT_EQ(e.Value, c.Value) << c.Text;
        }
        EXPECT_EQ(e.Message, c.Message) << c.Text;
    }
}

TEST(UPIDBrowseTest, TypedUPIDsOfTheSearchDialog) {
    // Unlike the browser, the search dialog names the limit as 65535 when a decimal entry is out
    // of range; its hexadecimal refusals read the same.
    const struct {
        const char* Text;
        bool Hex;
        std::int32_t Value;
        const char* Message;
    } cases[] = {
        {"0100h", true, 0x0100, ""},
        {"10000", true, -1, HexRange},
        {"", true, -1, "Invalid Hexadecimal Value!"},
        {"65535", false, 65535, ""},
        {"65536", false, -1, "Value out of range! UPID must be between 0 and 65535!"},
        {"-5", false, -1, "Value out of range! UPID must be between 0 and 65535!"},
        {"", false, -1, "Invalid Decimal Value!"},
        {"abc", false, -1, "Invalid Decimal Value!"},
    };
    for (const auto& c : cases) {
        const TUPIDEntry e = ParseSearchUPID(c.Text, c.Hex);
        EXPECT_EQ(e.Accepted, c.Value >= 0) << c.Text;
        if (c.Value >= 0) {
            EXPECT_EQ(e.Value, c.Value) << c.Text;
        }
        EXPECT_EQ(e.Message, c.Message) << c.Text;
    }
}

} // namespace
} // namespace vo
