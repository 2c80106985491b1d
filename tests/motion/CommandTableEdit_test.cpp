// The command table window's rules without widgets against the sample
// catalogue: the permission mask, entered parameter values (hexadecimal,
// decimal, scaled with units) and their messages, the editor's remarks, the
// reset of values scaled by a changed UPID, the sequenced-entry rules, the
// list rows and status texts, and the printout on the recording canvas.
#include "motion/CommandTableEdit.h"

#include "kernel/LanguageMan.h"
#include "kernel/prtPCtx.h"
#include "motion/CommandTableSrv.h"
#include "parameters/UniSrv.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/support/DataDir.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Does nothing once the text HexDataRangeError is found, so each test that compares message
// wording can call it first, in whatever order the tests run, and the CSV is read only when that
// text is still missing.
void LoadTexts() {
    if (!LanguageManager().Find("HexDataRangeError"))
        LanguageManager().InitWithFile(RealPathToStored(fs::path(DataDir()) / "LanguageDef" / "LanguageDef.csv"));
}

// A length unit: raw 1 = 0.001 mm (metric), 1 um (SI).
TDeviceUnit MakeUnit() {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->SetIntWithName("UUID", 5);
    d->SetStrWithName("UnitName", "Position");
    // The prefix is joined to each suffix, giving keys such as SICaption, MetricOffset and
    // ImperialScale. The scales must describe one and the same length: 25400 raw is 25400 um, 25.4
    // mm or 1 in.
    for (auto [sys, cap, scale] : {std::tuple{"SI", "um", 1.0}, std::tuple{"Metric", "mm", 0.001},
                                   std::tuple{"Imperial", "in", 0.001 / 25.4}}) {
        d->SetStrWithName(std::string(sys) + "Caption", cap);
        d->SetObjWithName(std::string(sys) + "Offset", MakeRef<TSLDouble>(0.0).Get());
        d->SetObjWithName(std::string(sys) + "Scale", MakeRef<TSLDouble>(scale).Get());
    }
    return TDeviceUnit(*d);
}

// The second argument comes back only for users without a mask of their own. For 1, 3, 7 and 15
// the result replaces it rather than being combined with it: user 7 gets 0Ch although 77h lacks
// bit 08h.
TEST(CommandTableEdit, PermissionMaskFollowsTheUser) {
    const struct {
        int User;
        int Mask;
    } cases[] = {{1, 0x40}, {3, 0x03}, {7, 0x0C}, {15, 0x30}, {0, 0x77}, {2, 0x77}, {31, 0x77}};
    for (const auto& c : cases) EXPECT_EQ(CommandTablePermission(c.User, 0x77), c.Mask) << c.User;
}

TEST(CmdParInput, HexadecimalInputIsSignExtendedAndRangeChecked) {
    LoadTexts();
    // The three formats differ only in the type, which alone decides width and sign of the digits.
    // Hexadecimal input needs no unit, hence the null pointer.
    const TCmdParInputFormat s16{TDispMode::HEX, TParType::SInt16, nullptr, TUnitSystem::usMetric};
    const TCmdParInputFormat u16{TDispMode::HEX, TParType::Uint16, nullptr, TUnitSystem::usMetric};
    const TCmdParInputFormat s32{TDispMode::HEX, TParType::SInt32, nullptr, TUnitSystem::usMetric};
    // The same digits give different values by type: FFFF is 65535 as Uint16, but 65535 - 65536 =
    // -1 as SInt16, and 8000 becomes 32768 - 65536 = -32768. Leading blanks and a closing h or H
    // are accepted.
    const struct {
        const char* Text;
        const TCmdParInputFormat* F;
        std::int64_t Want;
    } ok[] = {{"1A", &s16, 26}, {"FFFF", &s16, -1}, {"  7FFFh", &s16, 32767}, {"8000", &s16, -32768}, {"ffffH", &u16, 65535}, {"FFFFFFFF", &s32, -1}, {"0", &s32, 0}};
    for (const auto& c : ok) EXPECT_EQ(ReadCmdParInput(c.Text, *c.F), c.Want) << c.Text;
    const MyAnsiString range = "Value out of Range! Allowed range: 8000h .. 7FFFh (16 Bit Signed Integer).";
    // 10000h needs 17 bits, so it fails for a 16-bit type. In the next case, 18000h cut to 16 bits
    // would be 8000h, which is a valid -32768.
    ExpectError<ECmdParInputError>([&] { ReadCmdParInput("10000", s16); }, range);
    // Digits beyond the width are refused, not cut and sign-extended into range.
    ExpectError<ECmdParInputError>([&] { ReadCmdParInput("18000", s16); }, range);
    // Blank input has its own message, while text that holds something other than hexadecimal
    // digits raises EConvertError. A lone h belongs to the second kind, because no digit is left
    // beside the suffix. Callers have to expect both exception types.
    ExpectError<ECmdParInputError>([&] { ReadCmdParInput(" ", s16); }, "Invalid Hex Value!");
    EXPECT_THROW(ReadCmdParInput("12G4", s16), EConvertError);
    EXPECT_THROW(ReadCmdParInput("h", s16), EConvertError);
}

TEST(CmdParInput, ScaledInputTakesTheUnitCaptionAndNoOther) {
    LoadTexts();
    const TDeviceUnit mm = MakeUnit();
    // The format refers to the unit by address, so mm has to outlive it.
    const TCmdParInputFormat pos{TDispMode::SCALED, TParType::SInt32, &mm, TUnitSystem::usMetric};
    // Scaled input is divided by the unit's scale: 12.5 / 0.001 = 12500 raw. The caption may be
    // left out, as the next case shows with -0.25 giving -250.
    EXPECT_EQ(ReadCmdParInput("12.5 mm", pos), 12500);
    EXPECT_EQ(ReadCmdParInput("\t-0.25", pos), -250);
    EXPECT_EQ(CmdParValueText(12500, pos), "12.5 mm");
    ExpectError<ECmdParInputError>([&] { ReadCmdParInput("5 cm", pos); },
                                   "Wrong Unit! Unit 'mm' expected, but 'cm' found!");
    // No digit in front: no number, not a wrong unit.
    ExpectError<ECmdParInputError>([&] { ReadCmdParInput("abc", pos); }, "'abc' is not a number!");
    // The message quotes the input without its outer blanks. A sign alone does not count as a
    // number, even with the right caption behind it.
    ExpectError<ECmdParInputError>([&] { ReadCmdParInput(" - mm", pos); }, "'- mm' is not a number!");
    // 3000000 mm would be 3000000000 raw, above the 32-bit maximum of 2147483647. The limits in
    // the message are the raw ones times the scale, so they read in the unit the user typed.
    ExpectError<ECmdParInputError>(
        [&] { ReadCmdParInput("3000000 mm", pos); },
        "Value out of Range! Allowed range: -2147483.648 mm .. +2147483.647 mm (32 Bit Signed Integer, "
        "resolution: 0.001 mm).");
    // Decimal input is raw: the unit plays no part.
    const TCmdParInputFormat dec{TDispMode::DEC, TParType::Uint16, &mm, TUnitSystem::usMetric};
    EXPECT_EQ(ReadCmdParInput("65535", dec), 65535);
    ExpectError<ECmdParInputError>([&] { ReadCmdParInput("-1", dec); },
                                   "Value out of Range! Allowed range: 0 .. 65535 (16 Bit Unsigned Integer, "
                                   "resolution: 1).");
}

// The sample catalogue and a table of 100 slots over it.
struct Sample {
    // EXPECT is used here because the ASSERT macros return from the function and cannot be used in
    // a constructor. A catalogue that fails to load is therefore reported, but the test goes on.
    Sample() : Table(100) {
        TScriptedPromptScope prompt;
        const MyAnsiString dir = RealPathToStored(fs::path(DataDir()) / "MCData") + "\\";
        EXPECT_TRUE(Cat.InitCmdList(dir, {}, [](std::int32_t) { return std::optional<MyAnsiString>(); }));
        Table.SetCatalogue(&Cat);
        // The table's own lookup knows just 1584h. It is separate from the editor's FindUPID,
        // which a test has to set itself, and it is the reason 4444h is listed as unknown.
        Table.FindUPIDTarget = [](std::int32_t Upid, std::uint8_t) -> std::optional<TCTUPIDTarget> {
            if (Upid == 0x1584) return TCTUPIDTarget{"Firmware State", true, false};
            return std::nullopt;
        };
    }
    const TMotionCmd* Cmd(int Master, int Sub) const { return Table.GetCTMotionCmdWithID(Master, Sub); }
    // Builds one value for each parameter of the command, in order. Values missing from V become 0
    // and surplus ones are ignored: with four parameters, {10, 20} gives 10, 20, 0, 0. Each entry
    // points at a parameter of C, and C is used without a null check.
    TMotionCmdParValueList Values(const TMotionCmd* C, std::initializer_list<std::int64_t> V) const {
        TMotionCmdParValueList l;
        auto it = V.begin();
        for (int i = 0; i < C->ParCount(); ++i) l.emplace_back(&C->Par(i), it != V.end() ? *it++ : 0);
        return l;
    }
    // Declared before Table, so it is destroyed after it; Table was handed its address.
    TMotionCmdCatalogue Cat;
    TCommandTable Table;
};

// What the editor's lookups know: 1584h a parameter, 2001h a boolean
// variable in a section, 3000h a variable without section.
TCTUPIDInfoLookup FakeDevice() {
    return [](std::int32_t Upid, std::uint8_t Permission) -> std::optional<TCTUPIDInfo> {
        // At least one of the two lowest permission bits is needed before a UPID is known at all.
        // A mask of 40h has neither, so even 1584h is then reported as unknown.
        if ((Permission & 0x03) == 0) return std::nullopt;
        TCTUPIDInfo i;
        // A field left unset keeps its default, and the tests depend on that: 4000h sets neither
        // ListAllChoices nor MatchLow16, so its remark is shortened and its value is compared in
        // full.
        switch (Upid) {
        case 0x1584:
            i.ParentCaption = "Firmware";
            i.Caption = "Firmware State";
            i.IsInteger = true;
            i.DispMode = TDispMode::HEX;
            return i;
        case 0x2001:
            i.IsVariable = true;
            i.ParentCaption = "Drive State";
            i.Caption = "Enabled";
            i.IsBoolean = true;
            return i;
        case 0x3000:
            i.IsVariable = true;
            i.Caption = "Loose";
            return i;
        case 0x4000: // a 16-bit radio group
            i.Caption = "Mode";
            i.IsChoice = true;
            i.Choices = {{0, "Off"}, {1, "On"}, {2, "Auto"}};
            return i;
        case 0x4001: // a bit radio group
            i.Caption = "Bits";
            i.IsChoice = true;
            i.ListAllChoices = true;
            i.Choices = {{1, "A"}, {2, "B"}, {4, "C"}};
            return i;
        case 0x4002: // an enumeration variable
            i.IsVariable = true;
            i.Caption = "Kind";
            i.IsChoice = true;
            i.MatchLow16 = true;
            i.Choices = {{5, "Five"}, {6, "Six"}};
            return i;
        default: return std::nullopt;
        }
    };
}

TEST(CommandTableEdit, UPIDRowsShowWhatTheyNameAndResetScaledValues) {
    Sample s;
    TCommandTableEditor e(s.Table);
    // Has to be set before parameters are entered, since both the remarks and the format of a
    // value scaled by a UPID come from this lookup.
    e.FindUPID = FakeDevice();
    e.SetEditTableEntryIndex(4);
    e.PrepareNewEntry();
    e.SelectCommand(s.Cmd(2, 0)); // Write Parameter RAM: UPID, Value scaled by it
    ASSERT_EQ(e.ParCount(), 2);
    // Rows count from 1, the value list from 0: row 2 on screen is element 1 of
    // MotionCmdParValueList.
    EXPECT_EQ(e.FirstUPIDRow(), 1);
    e.CheckParameter(1, "1584");
    EXPECT_EQ(e.ParValueText(1), "1584h");
    EXPECT_EQ(e.ParRemark(1), "=> Parameter ...\\Firmware\\Firmware State");
    // The value follows the named parameter's display mode and type.
    e.CheckParameter(2, "FFFF");
    // The value stays 65535 and is shown with eight digits, so it is not sign-extended from 16
    // bits as the SInt16 format would do.
    EXPECT_EQ(e.MotionCmdParValueList()[1].FActInt64Value, 0xFFFF);
    EXPECT_EQ(e.ParValueText(2), "0000FFFFh");
    EXPECT_EQ(e.ParRemark(2), "");
    // Re-entering the same UPID keeps the value; another one zeroes it.
    e.CheckParameter(1, "1584h");
    EXPECT_EQ(e.MotionCmdParValueList()[1].FActInt64Value, 0xFFFF);
    e.CheckParameter(1, "2001");
    EXPECT_EQ(e.MotionCmdParValueList()[1].FActInt64Value, 0);
    EXPECT_EQ(e.ParRemark(1), "=> Variable ...\\Drive State\\Enabled");
    e.CheckParameter(2, "1");
    EXPECT_EQ(e.ParRemark(2), "=True (0=False, 1=True)");
    // Applies here because 2001h brings no display mode of its own. It changes the numbers in the
    // remark too, and it is independent of UPIDDispMode, which governs the UPID row.
    e.RawDataDispMode = "HEX";
    EXPECT_EQ(e.ParValueText(2), "00000001h");
    EXPECT_EQ(e.ParRemark(2), "=True (00000000h=False, 00000001h=True)");
    // Setting the UPID directly follows the same rule as typing it: the 1 entered for 2001h is
    // dropped.
    e.SetUPID(1, 0x3000);
    EXPECT_EQ(e.MotionCmdParValueList()[1].FActInt64Value, 0);
    EXPECT_EQ(e.ParRemark(1), "=> Variable ...\\Loose");
    e.UPIDDispMode = "DEC";
    EXPECT_EQ(e.ParValueText(1), "12288");
    e.SetUPID(1, 0x7777);
    EXPECT_EQ(e.ParRemark(1), "=> Unknown UPID!");
    // Choices: two and "etc." of a group, all of a bit group; enumeration
    // variables match the value's low 16 bits.
    e.RawDataDispMode = "DEC";
    // 10004h and 10006h tell the two comparisons apart. For 4001h the whole value counts, so
    // 10004h matches nothing although its low half is 4. For 4002h only the low half counts, so
    // 10006h is Six.
    const struct {
        std::int32_t Upid;
        std::int64_t Value;
        const char* Remark;
    } choices[] = {{0x4000, 2, "=Auto (0=Off, 1=On, etc.)"},
                   {0x4000, 7, "=> Unknown selection! (0=Off, 1=On, etc.)"},
                   {0x4001, 4, "=C (1=A, 2=B, 4=C)"},
                   {0x4001, 0x10004, "=> Unknown selection! (1=A, 2=B, 4=C)"},
                   {0x4002, 0x10006, "=Six (5=Five, 6=Six)"}};
    for (const auto& c : choices) {
        // The UPID has to come first, since changing it zeroes the value that is written below.
        e.SetUPID(1, c.Upid);
        TMotionCmdParValueList values = e.MotionCmdParValueList();
        values[1].FActInt64Value = c.Value;
        e.SetMotionCmdParValueList(values);
        EXPECT_EQ(e.ParRemark(2), c.Remark) << c.Upid << " " << c.Value;
    }
    // A refused input changes nothing.
    e.SetUPID(1, 0x1584);
    e.CheckParameter(2, "5");
    // 70000 does not fit 16 bits, whether read as decimal or hexadecimal. The check comes before
    // the UPID is stored, so the dependent value is not reset either.
    EXPECT_THROW(e.CheckParameter(1, "70000"), ECmdParInputError);
    EXPECT_EQ(e.MotionCmdParValueList()[0].FActInt64Value, 0x1584);
    EXPECT_EQ(e.MotionCmdParValueList()[1].FActInt64Value, 5);
    // Without read permission nothing is known.
    e.SetPermission(0x40);
    EXPECT_EQ(e.ParRemark(1), "=> Unknown UPID!");
}

TEST(CommandTableEdit, EntryNumbersAndSequencedEntries) {
    Sample s;
    const TMotionCmd* inc = s.Cmd(1, 1);
    // Slot 6 is an occupied target in the middle of the table and slot 100 is the last one.
    // Between them they cover existing, empty and wrap-around targets.
    s.Table.SetTableEntryData(6, "Jog B", inc, s.Values(inc, {}), -1);
    s.Table.SetTableEntryData(100, "Last", inc, s.Values(inc, {}), 0);
    TCommandTableEditor e(s.Table);
    e.SetEditTableEntryIndex(3);
    e.PrepareNewEntry();
    e.SelectCommand(s.Cmd(3, 0)); // Run Table Entry: an entry number, no sequenced entry
    ASSERT_TRUE(e.SeqEntryForbidden());
    const struct {
        const char* Text;
        const char* Remark;
    } rows[] = {{"6", " ( => Jog B)"}, {"7", "=> Entry doesn't exists yet!"}, {"0", "=> Invalid ID!"}, {"101", "=> Invalid ID!"}};
    // None of these inputs is refused: an empty slot or a number outside 1 to 100 is still
    // accepted by CheckParameter, and only the remark tells the user about it.
    for (const auto& r : rows) {
        e.CheckParameter(1, r.Text);
        EXPECT_EQ(e.ParRemark(1), r.Remark) << r.Text;
    }
    // A forbidding command never shows the box and applies -1.
    e.SetNextSeqCmdID(6);
    EXPECT_FALSE(e.SeqEntryShown());
    e.SeqCheckBoxClicked(true);
    EXPECT_EQ(e.NextSeqCmdID(), 6);
    e.Apply();
    EXPECT_EQ(s.Table.GetCommandTableEntry(3).FNextSeqCmdID, -1);

    // Sequenced entry of an ordinary command.
    e.LoadFromSlot(100);
    EXPECT_EQ(e.NextSeqCmdID(), 0);
    EXPECT_FALSE(e.SeqEntryShown());
    EXPECT_EQ(e.SeqEntryNameText(), "Entry doesn't exist yet!");
    e.SeqCheckBoxClicked(true); // beyond the last slot: the first
    EXPECT_EQ(e.NextSeqCmdID(), 1);
    e.LoadFromSlot(6);
    e.SeqCheckBoxClicked(true);
    // Checking the box proposes the slot after the edited one, 6 + 1 = 7, whether or not that slot
    // is filled.
    EXPECT_EQ(e.NextSeqCmdID(), 7);
    EXPECT_EQ(e.SeqEntryNameText(), "Entry doesn't exist yet!");
    e.SetSeqEntryText(" 100 ");
    EXPECT_TRUE(e.SeqEntryShown());
    EXPECT_EQ(e.SeqEntryNameText(), "( => Last)");
    e.SetSeqEntryText("-1");
    EXPECT_FALSE(e.SeqEntryShown());
    for (const char* bad : {"-2", "101"}) {
        // A known number is set before each attempt, so that the check after it proves the refused
        // text left it alone.
        e.SetNextSeqCmdID(5);
        ExpectError<Exception>([&] { e.SetSeqEntryText(bad); }, "Value out of range! Allowed range: -1 .. 100.");
        EXPECT_EQ(e.NextSeqCmdID(), 5);
    }
    EXPECT_THROW(e.SetSeqEntryText("x"), EConvertError);
    e.SeqCheckBoxClicked(false);
    EXPECT_EQ(e.NextSeqCmdID(), -1);
}

TEST(CommandTableEdit, ListRowsAndStatusTexts) {
    Sample s;
    const TMotionCmd* inc = s.Cmd(1, 1);
    const TMotionCmd* write = s.Cmd(2, 0);
    // Slot 9 is empty, which makes the sequenced entry a warning in the list. Slot 2 below points
    // at slot 6, which is filled, and gets no warning.
    s.Table.SetTableEntryData(1, "Inc", inc, s.Values(inc, {10, 20, 30, 40}), 9);
    s.Table.SetTableEntryData(2, "Poke", write, s.Values(write, {0x4444, 1}), 6);
    s.Table.SetTableEntryData(6, "Jog B", inc, s.Values(inc, {}), 0);
    TMotionCmdParValueList raw = s.Values(s.Table.CustomMotionCmd(), {});
    s.Table.SetCustomCmdTableEntryData(7, "", 0x7F, 3, raw, -1);

    const TCTListRow r1 = CommandTableListRow(s.Table, 1, 3);
    EXPECT_EQ(r1[0].Text, "1");
    EXPECT_EQ(r1[1].Text, "Inc");
    EXPECT_EQ(r1[2].Text, "Increment Position");
    EXPECT_EQ(r1[3].Text, "Pos: 10");
    EXPECT_EQ(r1[6].Text, "Dec: 40");
    // The command has four parameters, in columns 3 to 6; the parameter columns after them stay
    // blank. The sequenced entry has its fixed place in column 11.
    EXPECT_EQ(r1[7].Text, "");
    EXPECT_EQ(r1[11].Text, "9 (Not existing)");
    EXPECT_TRUE(r1[11].Warning);
    const TCTListRow r2 = CommandTableListRow(s.Table, 2, 3);
    EXPECT_EQ(r2[3].Text, "UPID: 4444h Unknown!");
    // The warning belongs to the cell with the unknown UPID alone. The value beside it, in column
    // 4, is not marked.
    EXPECT_TRUE(r2[3].Warning);
    EXPECT_FALSE(r2[4].Warning);
    EXPECT_EQ(r2[11].Text, "6 (Jog B)");
    EXPECT_FALSE(r2[11].Warning);
    // A sequenced entry of 0 is listed as None, not as a missing slot.
    EXPECT_EQ(CommandTableListRow(s.Table, 6, 3)[11].Text, "None");
    EXPECT_EQ(CommandTableListRow(s.Table, 7, 3)[2].Text, "Unknown Command: 7F3xh");
    const TCTListRow empty = CommandTableListRow(s.Table, 8, 3);
    EXPECT_EQ(empty[0].Text, "8");
    // Starts at column 1 because an empty slot still shows its number.
    for (int c = 1; c < CTListColumns; ++c) EXPECT_TRUE(empty[static_cast<std::size_t>(c)].Text.empty());

    EXPECT_EQ(SelectionStatusText(1, 5, 100), "5/100");
    EXPECT_EQ(SelectionStatusText(2, 5, 100), "2 selected");
    EXPECT_EQ(SelectionStatusText(0, 5, 100), "");
    EXPECT_EQ(WaitingSelectionText(s.Table), "");
    // A selection is built between Begin and one of the two End calls, and the End call decides
    // whether it waits for copy or cut. The second Begin discards the first selection, so the
    // later text counts 1 entry and not 3.
    s.Table.BeginMultiSelection();
    s.Table.AddToMultiSelection(1);
    s.Table.AddToMultiSelection(2);
    s.Table.EndMultiSelectionForCopy();
    EXPECT_EQ(WaitingSelectionText(s.Table),
              "2 entries ready for copy/paste. Please select beginning of paste range.");
    s.Table.BeginMultiSelection();
    s.Table.AddToMultiSelection(6);
    s.Table.EndMultiSelectionForCut();
    EXPECT_EQ(WaitingSelectionText(s.Table), "1 entry ready for cut/paste. Please select paste position.");
}

TEST(CommandTableEdit, PrintoutHasOneRowPerEntryWithPaddedCells) {
    Sample s;
    const TMotionCmd* inc = s.Cmd(1, 1);
    s.Table.SetTableEntryData(2, "Inc", inc, s.Values(inc, {10, 20, 30, 40}), 5);
    s.Table.SetTableEntryData(5, "", s.Cmd(4, 0), {}, -1);
    TFakePrinter printer;
    {
        TPLRef<TPLDocument> doc = MakePL<TPLDocument>();
        TPLPrintContext ctx(printer);
        ctx.Setup(100);
        ctx.BeginPrint();
        // The document needs the context and the page size before the first Render, and that
        // Render has to precede the building of the table, which is laid out with its
        // measurements.
        ctx.SetDocument(doc.get());
        doc->SetWidth(ctx.PageSize().X);
        doc->SetHeight(ctx.PageSize().Y);
        ctx.Render();
        BuildCommandTablePrint(*doc, s.Table, "BOX1", 3);
        ctx.FinishPrint();
        // Detaches the document before the block ends, so the context no longer refers to it when
        // both are destroyed.
        ctx.SetDocument(nullptr);
    }
    ASSERT_EQ(printer.PrintedPages(), 1);
    const auto& texts = printer.Paper.Texts;
    // Returns the first recorded text that matches. When there is none it records a failure and
    // returns an empty entry instead of null, so the checks below can follow the pointer without
    // crashing.
    auto find = [&](const std::string& Str) {
        for (const auto& t : texts)
            if (t.Str == Str) return &t;
        ADD_FAILURE() << "no text " << Str;
        static const TRecordingCanvas::Text none{};
        return &none;
    };
    EXPECT_TRUE(find("BOX1 - Command Table")->Font.Styles.Contains(fsBold));
    const auto* id = find("ID");
    EXPECT_TRUE(id->Font.Styles.Contains(fsBold));
    // Columns 800, 3000 and 10000 hundredths of a millimetre at 600 dpi.
    auto px = [](int Hundredths) { return Hundredths * 600 / 2540; };
    // Column starts add up: 800, then 800 + 3000 = 3800, then 3800 + 10000 = 13800. px cuts the
    // fraction, 188.97 to 188 for the first, and the tolerance of 2 pixels absorbs that.
    EXPECT_NEAR(find("Name")->X - id->X, px(800), 2);
    EXPECT_NEAR(find("Command")->X - id->X, px(3800), 2);
    EXPECT_NEAR(find("Sequenced Entry")->X - id->X, px(13800), 2);
    const auto* cmd = find("Increment Position");
    EXPECT_FALSE(cmd->Font.Styles.Contains(fsBold));
    const auto* first = find("  Position Increment: 10");
    const auto* last = find("  Deceleration: 40");
    EXPECT_GT(first->Y, cmd->Y);
    // Slot 5 exists but has an empty name, hence the empty brackets. The text shares the command's
    // line, not one of the parameter lines below it.
    EXPECT_EQ(find("5 ()")->Y, cmd->Y);
    // Each short cell carries one blank line per parameter line.
    std::vector<int> blanks;
    // Only blanks left of the Name column count, which limits the search to the ID column. They
    // are collected in drawing order, so with four parameters blanks 0 and 3 line up with the
    // first and last parameter.
    for (const auto& t : texts)
        if (t.Str == " " && t.X < find("Name")->X) blanks.push_back(t.Y);
    ASSERT_GE(blanks.size(), 4u);
    EXPECT_EQ(blanks[0], first->Y);
    EXPECT_EQ(blanks[3], last->Y);
    // The second row: an empty name prints as a blank, the stop has no lines.
    const auto* stop = find("Stop");
    // The next row starts below the last parameter line of the row before, so a row is as high as
    // its tallest cell.
    EXPECT_GT(stop->Y, last->Y);
    EXPECT_EQ(find("None")->Y, stop->Y);
}

} // namespace
} // namespace vo::test
