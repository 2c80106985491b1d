// The command the control panel sends: selection by category, index and
// header, defaults, reading back, the count-nibble rule, the jog command's
// parameter image, and the bits of IO force requests.
#include "motion/ControlPanelSel.h"

#include "kernel/functions.h"
#include "platform/FileNames.h"
#include "tests/support/DataDir.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vo::test {
namespace {

// Gives each test a fresh selection on the sample catalogue. The messages are checked during the
// reading, so a damaged sample stops the test before its body runs.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        TScriptedPromptScope prompt;
        ASSERT_TRUE(Cat.InitCmdList(RealPathToStored(std::filesystem::path(DataDir()) / "MCData") + "\\", {},
                                    [](std::int32_t) { return std::nullopt; }));
        ASSERT_EQ(prompt.Count(), 0u);
    }
    // Cat has to stand before Sel, which is constructed with it. At that time the catalogue is
    // still empty; SetUp fills it later, and Sel finds the commands because it works on this same
    // object.
    TMotionCmdCatalogue Cat;
    // Defaults as plain integers: the sample's "0" and "1".
    TMotionCmdSelection Sel{Cat, [](const TMotionCmdPar& P) { return StrToInt64(P.FDefaultValueStr); }};
};

TEST_F(SelectionTest, CategoryAndIndexSelectCommandsWithDefaults) {
    Sel.SetNewCategoryIndex(0);
    EXPECT_EQ(Sel.MotionCmd()->Caption(), "Increment Position");
    // Master ID 01, sub ID 1 and the count nibble 0.
    EXPECT_EQ(Sel.MotionCmdHeader(), 0x0110);
    EXPECT_EQ(Sel.MotionCmdParValueList().size(), 4u);
    // 13h is masked with the toggle bits to 3, so the sub ID in the next nibble is not disturbed.
    Sel.SetNewMotionCmdCountNibble(0x13); // only the toggle bits take it
    EXPECT_EQ(Sel.MotionCmdHeader(), 0x0113);
    Sel.SetNewMotionCmdIndex(3);
    EXPECT_EQ(Sel.MotionCmd()->Caption(), "Stop");
    EXPECT_EQ(Sel.MotionCmdHeader(), 0x0403); // the count nibble stays
    EXPECT_TRUE(Sel.MotionCmdParValueList().empty());
    EXPECT_EQ(Sel.GetMotionCmdCaption(), "040xh: Stop");
    EXPECT_EQ(Sel.GetMotionCmdMasterID(), 4);
    EXPECT_EQ(Sel.GetMotionCmdSubID(), 0);
    // "Stop" is in the "Parameter" category too: the header keeps it.
    Sel.SetNewCategoryIndex(1);
    // The same command has index 3 in the first category and 2 in this one, so the index is
    // searched anew from the header.
    EXPECT_EQ(Sel.MotionCmdIndex(), 2);
    EXPECT_EQ(Sel.MotionCmd()->Caption(), "Stop");
    EXPECT_ANY_THROW(Sel.SetNewMotionCmdIndex(7));
}

TEST_F(SelectionTest, ReadingBackFindsTheCommandAnywhere) {
    Sel.SetNewCategoryIndex(0);
    const MyAnsiString raw("\x34\x12\x78\x56\x00\x00", 6);
    // The header 0215h has the IDs 2 and 1 and the count 5. The command is not in the selected
    // category, so the category changes with it. The parameter takes the two bytes 34h 12h as
    // 1234h; the bytes after them are not used.
    Sel.InitMotionCmdAfterRead(0x0215, raw); // "Read Parameter RAM" of "Parameter"
    EXPECT_EQ(Sel.CategoryIndex(), 1);
    EXPECT_EQ(Sel.MotionCmdIndex(), 1);
    EXPECT_EQ(Sel.MotionCmd()->Caption(), "Read Parameter RAM");
    ASSERT_EQ(Sel.MotionCmdParValueList().size(), 1u);
    EXPECT_EQ(Sel.MotionCmdParValueList()[0].FActInt64Value, 0x1234);

    // A table-only command: found in the catalogue, no control-panel index.
    Sel.InitMotionCmdAfterRead(0x0301, MyAnsiString("\x05\x00", 2));
    EXPECT_EQ(Sel.MotionCmdIndex(), -1);
    EXPECT_EQ(Sel.MotionCmd()->Caption(), "Run Table Entry");
    EXPECT_EQ(Sel.MotionCmdParValueList()[0].FActInt64Value, 5);

    // No command has these IDs. The 32 bytes are then shown through the eight parameters of the
    // custom command, and four bytes of FFh read as the signed value -1.
    Sel.InitMotionCmdAfterRead(0x0992, MyAnsiString(32, '\xFF'));
    EXPECT_EQ(Sel.MotionCmd(), nullptr);
    EXPECT_EQ(Sel.GetMotionCmdCaption(), "Unknown Command Type");
    ASSERT_EQ(Sel.MotionCmdParValueList().size(), 8u);
    EXPECT_EQ(Sel.MotionCmdParValueList()[7].FMotionCmdPar->FCaption, "Par Byte 31..28");
    EXPECT_EQ(Sel.MotionCmdParValueList()[7].FActInt64Value, -1);
}

TEST_F(SelectionTest, SameIDsKeepTheValues) {
    Sel.SetNewCategoryIndex(0);
    Sel.SetMotionCmdParInt64Value(0, 42);
    // The IDs are still 1 and 1, so the command is not selected again and the 42 survives. The
    // next header changes the sub ID to 0, which brings the defaults back.
    Sel.SetMotionCmdHeaderIntValue(0x0117); // only the count nibble differs
    EXPECT_EQ(Sel.MotionCmdParValueList()[0].FActInt64Value, 42);
    Sel.SetMotionCmdHeaderIntValue(0x0107); // "Absolute Position"
    EXPECT_EQ(Sel.MotionCmd()->Caption(), "Absolute Position");
    EXPECT_EQ(Sel.MotionCmdParValueList()[0].FActInt64Value, 0);
    // Four values have the indices 0 to 3.
    EXPECT_ANY_THROW(Sel.SetMotionCmdParInt64Value(4, 1));
}

TEST_F(SelectionTest, CountNibbleRule) {
    Sel.SetNewCategoryIndex(0);
    Sel.SetNewMotionCmdCountNibble(5);
    MyAnsiString warning;
    // The drive's header already has the count 5 that is to be sent, so there is no header to send
    // but a warning.
    EXPECT_EQ(Sel.HeaderToSend(0x0415, false, &warning), std::nullopt);
    EXPECT_EQ(warning.rfind("Count Nibble not changed !\r\rThe actual Count Nibble value is 5h. ", 0), 0u) << warning;
    // The count 6 in the drive differs from the chosen 5, so the selection's own header goes out
    // unchanged.
    EXPECT_EQ(Sel.HeaderToSend(0x0416, false, &warning), 0x0115);
    EXPECT_EQ(Sel.HeaderToSend(0x041F, true, &warning), 0x0110); // Fh + 1 wraps to 0
    // With true the count is taken from the drive's header and raised by one, 3 + 1 = 4, and the
    // chosen 5 is not used.
    EXPECT_EQ(Sel.HeaderToSend(0x0413, true, &warning), 0x0114);
    EXPECT_EQ(Sel.HeaderWriteText(0x0110), "$110");
    // The text has at least two digits and no further leading zeros.
    EXPECT_EQ(Sel.HeaderWriteText(0x5), "$05");
}

TEST_F(SelectionTest, JogCommandImage) {
    Sel.SetNewCategoryIndex(1);
    // The header comes before the values, because selecting another command sets the defaults
    // again. It also moves the selection from the second category to the first.
    Sel.SetMotionCmdHeaderIntValue(0x0110);
    const std::int64_t values[] = {100000, 10000, 100000, 100000};
    for (int i = 0; i < 4; ++i) Sel.SetMotionCmdParInt64Value(i, values[i]);
    EXPECT_EQ(Sel.CategoryIndex(), 0);
    // Four values of four bytes, low byte first, fill half of the 32 bytes; the rest are blanks.
    const MyAnsiString expected = MyAnsiString("\xA0\x86\x01\x00\x10\x27\x00\x00\xA0\x86\x01\x00\xA0\x86\x01\x00", 16) +
        MyAnsiString(16, ' ');
    EXPECT_EQ(TControlPanelManager::CreateMotionCmdParRawDataStr(Sel.MotionCmdParValueList(), 32), expected);
}

TEST(IOForceBit, Lines) {
    struct Case {
        int Tree, Lines, Index;
        std::int32_t OutMask;
        std::optional<std::uint32_t> Bit;
        bool Output;
    };
    // The bit is a mask, not a bit number. The first line of tree 2 becomes an output when its bit
    // 100h is in OutMask, while some lines are outputs even with an empty mask. An index equal to
    // the number of lines, no lines at all or the tree 7 give no result.
    const Case cases[] = {
        {16, 12, 7, 0, 0x02, true}, // "X14.5 "
        {16, 12, 0, 0, 0x01, false}, // "X14.14"
        {17, 12, 11, 0, 0x20, true}, // "X14.7 "
        {2, 9, 0, 0, 0x100, false}, // "X4.11 "
        {2, 9, 0, 0x100, 0x100, true},
        {4, 10, 9, 0, 0x01, false}, // "X4.3"
        {2, 9, 9, 0, std::nullopt, false},
        {2, 0, 0, 0, std::nullopt, false},
        {7, 12, 0, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Tree) + "/" + std::to_string(c.Index));
        const auto r = IOForceBit(c.Tree, c.Lines, c.Index, c.OutMask);
        // This must stop the test on a mismatch, since the expected bit is read below without a
        // further check.
        ASSERT_EQ(r.has_value(), c.Bit.has_value());
        if (r) {
            EXPECT_EQ(r->Bit, *c.Bit);
            EXPECT_EQ(r->Output, c.Output);
        }
    }
}

} // namespace
} // namespace vo::test
