// The motion-command catalogue: the reader of both format versions against
// the sample catalogues and small fixtures, the item rules, and the helpers
// of the control panel manager (header texts, sizes, packing, unpacking,
// hexadecimal and operation-state texts).
#include "motion/ControlPanelMan.h"

#include "platform/FileNames.h"
#include "tests/support/DataDir.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Parameter 1377 as the shell would show it in "HEX" or "DEC".
TMotionCmdUPIDLookup Lookup(bool Hex = true) {
    // Hex is captured by value because the returned function is called after Lookup has ended.
    return [Hex](std::int32_t Upid) -> std::optional<MyAnsiString> {
        if (Upid == 1377) return MyAnsiString(Hex ? "0561h" : "1377") + " (MC SW Tree ID)";
        // With no text for a parameter the reader leaves its number in the item, as ItemRules
        // checks with 99999.
        return std::nullopt;
    };
}

// The closing backslash is needed because the catalogue appends the file name directly to the
// folder.
MyAnsiString DataMCDir() { return RealPathToStored(fs::path(DataDir()) / "MCData") + "\\"; }

// A folder of the test's own, as the program names a folder.
class TempDir : public test::TTempFolder {
public:
    TempDir() : TTempFolder("mc") {}
    MyAnsiString Stored() const { return RealPathToStored(Path()) + "\\"; }
};

// A version 7 file with the given header items and command lines.
std::string V7(const std::string& Header, const std::vector<std::string>& Lines,
               const std::string& First = "filetype;motioncmdlist", const std::string& Version = "7") {
    std::string s = First + "\r\nFormatVersion;" + Version + "\r\nnot read;;\r\n" + Header + "\r\n";
    for (const auto& l : Lines) s += l + "\r\n";
    return s;
}

std::vector<std::string> Captions(const std::vector<TMotionCmd*>* L) {
    std::vector<std::string> out;
    // The catalogue returns a null list for a category index out of range; it becomes an empty
    // result here instead of a crash.
    if (L)
        for (const TMotionCmd* c : *L) out.push_back(c->Caption());
    return out;
}

TEST(MotionCmdCatalogue, SampleVersion7Catalogue) {
    TScriptedPromptScope prompt;
    TMotionCmdCatalogue cat;
    // With an empty file list the reader finds the version 7 sample in the folder by itself. The
    // scripted prompt collects the messages shown meanwhile, so a count of 0 means that the sample
    // was read without complaint.
    ASSERT_TRUE(cat.InitCmdList(DataMCDir(), {}, Lookup()));
    EXPECT_EQ(prompt.Count(), 0u);
    EXPECT_EQ(cat.ActualVersion(), 7);
    ASSERT_EQ(cat.GetNoOfCPCategories(), 2); // "MOTION" is "Motion"; "Unused" is gone
    EXPECT_EQ(cat.GetCPCategoryCaption(0), "Motion");
    EXPECT_EQ(cat.GetCPCategoryCaption(1), "Parameter");
    // One index past the last category gives an empty caption and a null list, not an exception.
    EXPECT_EQ(cat.GetCPCategoryCaption(2), "");
    EXPECT_EQ(cat.GetMotionCmdListOfCPCategory(2), nullptr);
    EXPECT_EQ(Captions(cat.GetMotionCmdListOfCPCategory(0)),
              (std::vector<std::string>{"Increment Position", "Absolute Position", "Scaled Move 16", "Stop"}));
    // Two categories come from the sample, the third is "Custom", which the catalogue adds at the
    // end.
    ASSERT_EQ(cat.GetNoOfCTCategories(), 3);
    EXPECT_EQ(Captions(cat.GetMotionCmdListOfCTCategory(0)),
              (std::vector<std::string>{"Increment Position", "Absolute Position", "Scaled Move 16",
                                        "Run Table Entry", "Stop"}));
    EXPECT_EQ(cat.GetCTCategoryCaption(2), "Custom");

    const TMotionCmd* inc = cat.GetMotionCmdWithID(1, 1);
    ASSERT_NE(inc, nullptr);
    EXPECT_EQ(inc->Caption(), "Increment Position");
    ASSERT_EQ(inc->ParCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // The parameters follow the two header bytes without gaps, at 2, 6, 10 and 14. The last
        // one ends at 14 + 4 = 18, the size expected below.
        EXPECT_EQ(inc->Par(i).FByteOffset, 2 + 4 * i);
        EXPECT_EQ(inc->Par(i).FParType, TParType::SInt32);
    }
    EXPECT_EQ(inc->GetByteSize(), 18);
    // The x stands for the count nibble, which is not part of the command's identity: master ID
    // 01, sub ID 1, then the count.
    EXPECT_EQ(cat.GetHeaderValStr(*inc), "011xh");
    // The parameter number in the description has been replaced by the text of the lookup, here
    // its hexadecimal form.
    EXPECT_EQ(inc->PropList().GetInfoStr("English"),
              "Moves the demand position by the increment, relative to the last target.\rSee 0561h (MC SW Tree ID).");
    EXPECT_EQ(inc->PropList().GetInfoStr("Deutsch"), "Bewegt die Sollposition um das Inkrement.");

    const TMotionCmd* scaled = cat.GetMotionCmdWithID(0x0A, 1);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(cat.GetHeaderValStr(*scaled), "0A1xh");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scaled->Par(i).FUUID, -1 - i);

    const TMotionCmd* write = cat.GetMotionCmdWithID(2, 0);
    ASSERT_NE(write, nullptr);
    EXPECT_TRUE(write->Par(0).FIsUPID && write->Par(0).FIsRamWriteUPID && !write->Par(0).FIsRamReadUPID);
    EXPECT_EQ(write->Par(0).FParType, TParType::Uint16);
    EXPECT_EQ(write->Par(0).FDefaultDispMode, TDispMode::HEX);
    EXPECT_TRUE(write->Par(1).FIsUPIDParScaled);
    EXPECT_EQ(write->Par(1).FUPIDScaleMasterPar, 1);
    EXPECT_EQ(write->Par(1).FDefaultDispMode, TDispMode::DEC);
    EXPECT_TRUE(cat.GetMotionCmdWithID(2, 1)->Par(0).FIsUPID);

    const TMotionCmd* entry = cat.GetMotionCmdWithID(3, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->Par(0).FIsEntryID);
    EXPECT_TRUE(entry->DisableSeqEntry());

    const TMotionCmd* stop = cat.GetMotionCmdWithID(4, 0);
    ASSERT_NE(stop, nullptr);
    // Without parameters just the two header bytes remain, and the parameter list is shown as
    // dashes instead of an empty text.
    EXPECT_EQ(stop->GetByteSize(), 2);
    EXPECT_EQ(stop->GetParListString(), "---");
    EXPECT_EQ(stop->GetStrVarProp(2), "04h");
    EXPECT_EQ(cat.GetMotionCmdWithID(9, 9), nullptr);
}

TEST(MotionCmdCatalogue, CustomCommandEndsTheTableCategories) {
    TScriptedPromptScope prompt;
    TMotionCmdCatalogue cat;
    ASSERT_TRUE(cat.InitCmdList(DataMCDir(), {}, Lookup()));
    const TMotionCmd* custom = cat.CustomMotionCmd();
    ASSERT_NE(custom, nullptr);
    // The custom command is looked up in the last table category, so its place does not depend on
    // how many categories the files bring.
    EXPECT_EQ(Captions(cat.GetMotionCmdListOfCTCategory(cat.GetNoOfCTCategories() - 1)),
              std::vector<std::string>{"Custom"});
    // -1 marks a command without IDs of its own; the search by IDs further down does not find it
    // either.
    EXPECT_EQ(custom->MasterID(), -1);
    EXPECT_EQ(custom->SubID(), -1);
    // Eight parameters of four bytes cover 32 parameter bytes. The captions count from the first
    // parameter byte and the offsets from the header: bytes 31..28 start at 28 + 2 = 30.
    ASSERT_EQ(custom->ParCount(), 8);
    EXPECT_EQ(custom->Par(0).FCaption, "Par Byte 3..0");
    EXPECT_EQ(custom->Par(0).FByteOffset, 2);
    EXPECT_EQ(custom->Par(7).FCaption, "Par Byte 31..28");
    EXPECT_EQ(custom->Par(7).FByteOffset, 30);
    EXPECT_EQ(custom->Par(7).FDefaultDispMode, TDispMode::HEX);
    EXPECT_EQ(cat.GetMotionCmdWithID(-1, -1), nullptr); // not in the command list
    EXPECT_EQ(custom->PropList().GetNoOfInfoStr(), 2);
}

TEST(MotionCmdCatalogue, SampleVersion8Catalogue) {
    TScriptedPromptScope prompt;
    TMotionCmdCatalogue cat;
    ASSERT_TRUE(cat.InitCmdList(DataMCDir(), {"MotionCmdListV8.csv"}, Lookup()));
    EXPECT_EQ(prompt.Count(), 0u);
    EXPECT_EQ(cat.ActualVersion(), 8);
    // In the 32-bit header the IDs take the upper 16 bits and the count the lowest 8. The bits 8
    // to 15 belong to neither mask, which is why the header text has 00 between the IDs and the
    // two x.
    EXPECT_EQ(cat.Layout().HeaderSize, 32);
    EXPECT_EQ(cat.Layout().IDMask(), 0xFFFF0000u);
    EXPECT_EQ(cat.Layout().ToggleMask(), 0xFFu);
    const TMotionCmd* vel = cat.GetMotionCmdWithID(0x12, 3);
    ASSERT_NE(vel, nullptr);
    EXPECT_EQ(cat.GetHeaderValStr(*vel), "120300xxh");
    EXPECT_EQ(vel->GetStrVarProp(3), "3h");
}

TEST(MotionCmdCatalogue, FileErrorsEndOnlyThatFile) {
    const std::string header = "Category:Motion;CP;CT;Seq;Master;Sub;Name;Description:English";
    const std::string ok1 = "X;X;X;;1;1;One;;;;;;;English one";
    const std::string ok2 = "X;X;X;;1;2;Two;;;;;;;English two";
    // Text is the content of a.csv, Message a part of the expected prompt, and Commands what must
    // have been read from a.csv before the error.
    struct Case {
        const char* Name;
        std::string Text;
        std::string Message; // "" = no message
        std::vector<std::string> Commands;
    };
    const std::vector<Case> cases = {
        {"lower case words", V7(header, {ok1}), "", {"One"}},
        {"wrong file type", V7(header, {ok1}, "FileType;CurveList"), "Wrong File Format", {}},
        {"wrong version word", "FileType;MotionCmdList\r\nVersion;7\r\n", "Wrong File Format", {}},
        {"version 9", V7(header, {ok1}, "FileType;MotionCmdList", "9"), "Incompatible File Format Version", {}},
        {"bad integer in line 7", V7(header, {ok1, ok2, "X;X;X;;1x;3;Three"}), "line 7", {"One", "Two"}},
        {"empty command line", V7(header, {ok1, ""}), "line 6", {"One"}},
        // Files cut short: the commands before the cut are read, and the
        // message names the file and the line.
        {"cut in a command", V7(header, {ok1}) + ok2.substr(0, 12), "a.csv, line 6: the file ends inside this line", {"One"}},
        {"cut in the header line", V7(header, {}).substr(0, 60), "a.csv, line 4: the file ends inside this line", {}},
        {"cut before the header line", "FileType;MotionCmdList\r\nFormatVersion;7\r\nnot read;;\r\n", "a.csv: the file ends at line 3, before its header line 4", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        dir.Write("a.csv", c.Text);
        // A correct second file shows that an error in a.csv does not stop the reading of the
        // list.
        dir.Write("b.csv", V7(header, {"X;X;X;;5;0;Next"}));
        TScriptedPromptScope prompt;
        TMotionCmdCatalogue cat;
        // The result is true even for a damaged file; the error is seen in the prompt alone.
        ASSERT_TRUE(cat.InitCmdList(dir.Stored(), {"a.csv", "b.csv"}, Lookup()));
        std::vector<std::string> cmds;
        for (const auto& m : cat.MotionCmdList()) cmds.push_back(m->Caption());
        std::vector<std::string> expected = c.Commands;
        expected.push_back("Next"); // the next file is read in every case
        EXPECT_EQ(cmds, expected);
        if (c.Message.empty()) {
            EXPECT_EQ(prompt.Count(), 0u);
        } else {
            ASSERT_EQ(prompt.Count(), 1u);
            // The message is searched for within the prompt, since the cases give just its
            // significant part.
            EXPECT_NE(prompt.Texts()[0].find(c.Message), MyAnsiString::npos) << prompt.Texts()[0];
        }
    }
}

TEST(MotionCmdCatalogue, MissingFileIsNamed) {
    TempDir dir;
    TScriptedPromptScope prompt;
    TMotionCmdCatalogue cat;
    // A file that does not exist is reported but is no failure of the whole call, and the custom
    // category is still there afterwards.
    ASSERT_TRUE(cat.InitCmdList(dir.Stored(), {"gone.csv"}, Lookup()));
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Texts()[0], dir.Stored() + "gone.csv does not exist!");
    EXPECT_EQ(cat.GetNoOfCPCategories(), 0);
    EXPECT_EQ(cat.GetNoOfCTCategories(), 1); // "Custom"
}

TEST(MotionCmdCatalogue, LanguagesStopAtTheFirstEmptyHeaderItem) {
    TempDir dir;
    dir.Write("a.csv", V7("Category:A;CP;CT;Seq;M;S;N;Description:English;;Description:Deutsch", {"X;X;X;;1;1;One;;;;;en;;de"}));
    TScriptedPromptScope prompt;
    TMotionCmdCatalogue cat;
    ASSERT_TRUE(cat.InitCmdList(dir.Stored(), {"a.csv"}, Lookup()));
    // The item after the English description is empty, so the German one behind it is not reached.
    // ColIndex counts from 0: seven items stand before the description.
    ASSERT_EQ(cat.LanguageList().size(), 1u);
    EXPECT_EQ(cat.LanguageList()[0].Language, "English");
    EXPECT_EQ(cat.LanguageList()[0].ColIndex, 7);
}

TEST(MotionCmdCatalogue, ItemRules) {
    struct Case {
        const char* Line;
        bool Hex;
        const char* Item;
        const char* Rest;
    };
    // The two characters \c stand for a comma within an item. The <UPID> mark and the digits after
    // it are replaced by the lookup's text, with leading zeros ignored, and the text behind them
    // is kept. An unknown number loses just the mark.
    const Case cases[] = {
        {"a\\cb;rest", true, "a,b", "rest"},
        {"no separator", true, "no separator", ""},
        {";x", true, "", "x"},
        {"<UPID>01377 is it;", true, "0561h (MC SW Tree ID) is it", ""},
        {"<UPID>01377", false, "1377 (MC SW Tree ID)", ""},
        {"<UPID>99999;", true, "99999", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        MyAnsiString line = c.Line;
        // The call removes the item and its separator from line, so repeated calls walk through a
        // whole line. Without a separator the rest is empty.
        EXPECT_EQ(GetNextCSVItem(line, Lookup(c.Hex)), c.Item);
        EXPECT_EQ(line, c.Rest);
    }
    // The number after the mark has to be decimal; 0x377 is not taken as hexadecimal but throws.
    MyAnsiString bad = "<UPID>0x377";
    EXPECT_ANY_THROW(GetNextCSVItem(bad, Lookup()));
}

TEST(ControlPanelManager, SizesOfCommands) {
    TMotionCmd cmd;
    EXPECT_EQ(cmd.GetByteSize(), 2);
    // Builds a parameter and hands its ownership to the command, which appends it to its list.
    auto add = [&](int Off, TParType T) {
        auto p = std::make_unique<TMotionCmdPar>();
        p->FByteOffset = Off;
        p->FParType = T;
        p->FCaption = "P" + std::to_string(Off);
        cmd.AddPar(std::move(p));
    };
    add(2, TParType::SInt32);
    EXPECT_EQ(cmd.GetByteSize(), 6);
    // On its own this parameter would make the size 10 + 4 = 14. The next one is added last and
    // ends at 6 + 2 = 8, so 8 is expected.
    add(10, TParType::UInt32);
    add(6, TParType::SInt16); // the last parameter counts, not the furthest
    EXPECT_EQ(cmd.GetByteSize(), 8);
    EXPECT_EQ(cmd.GetParListString(), "P2, P10, P6");
}

TEST(ControlPanelManager, PackingAndUnpacking) {
    TMotionCmdPar p16;
    p16.FParType = TParType::SInt16;
    p16.FByteOffset = 2;
    // The offset 2 of the parameter is position 0 of the result, because the header is not part of
    // it. -2 is FFFEh, stored low byte first, and the six bytes no parameter fills are blanks, not
    // zeros.
    EXPECT_EQ(TControlPanelManager::CreateMotionCmdParRawDataStr({TMotionCmdParValue(&p16, -2)}, 8),
              MyAnsiString("\xFE\xFF      ", 8));

    // Neither parameter sets a type, so this also relies on the default being four bytes wide:
    // 100000 is 000186A0h and 10000 is 00002710h.
    TMotionCmdPar a, b;
    a.FByteOffset = 2;
    b.FByteOffset = 6;
    EXPECT_EQ(TControlPanelManager::CreateMotionCmdParRawDataStr(
                  {TMotionCmdParValue(&a, 100000), TMotionCmdParValue(&b, 10000)}, 8),
              MyAnsiString("\xA0\x86\x01\x00\x10\x27\x00\x00", 8));
    // A value beyond the length is cut, never written past the result.
    const MyAnsiString cut = TControlPanelManager::CreateMotionCmdParRawDataStr(
        {TMotionCmdParValue(&a, 0x04030201), TMotionCmdParValue(&b, -1)}, 6);
    // Six bytes hold the first value completely and two bytes of the second.
    EXPECT_EQ(cut, MyAnsiString("\x01\x02\x03\x04\xFF\xFF", 6));
    EXPECT_EQ(TControlPanelManager::CreateMotionCmdParRawDataStr({}, 4), "    ");

    // The lengths are given explicitly because a zero byte would otherwise end the text. Positions
    // in these strings count from 1.
    const MyAnsiString s1("\xFF\x7F", 2), s2("\x00\x80", 2), s4("\x00\x00\x00\x80", 4);
    EXPECT_EQ(TControlPanelManager::RawDataStrToSInt16Val(s1, 1), 32767);
    EXPECT_EQ(TControlPanelManager::RawDataStrToSInt16Val(s2, 1), -32768);
    EXPECT_EQ(TControlPanelManager::RawDataStrToUInt16Val(s2, 1), 32768);
    EXPECT_EQ(TControlPanelManager::RawDataStrToSInt32Val(s4, 1), -2147483648LL);
    EXPECT_EQ(TControlPanelManager::RawDataStrToUInt32Val(s4, 1), 2147483648LL);
    // The low byte is the last one of the string, 80h, and the missing high byte counts as 0.
    EXPECT_EQ(TControlPanelManager::RawDataStrToUInt16Val(s4, 4), 0x80); // beyond S reads 0
}

TEST(ControlPanelManager, Texts) {
    EXPECT_EQ(TControlPanelManager::GetHexString(TParType::SInt16, -1), "FFFFh");
    EXPECT_EQ(TControlPanelManager::GetHexString(TParType::SInt32, 0x1234), "00001234h");
    // The text has the width of the type, so higher digits are dropped: 12345h becomes 2345h.
    EXPECT_EQ(TControlPanelManager::GetHexString(TParType::Uint16, 0x12345), "2345h");
    // The state is in the high byte of the word. A state without a name is shown as its decimal
    // number: 15h gives 21.
    EXPECT_EQ(TControlPanelManager::GetOpStateString(0x0800), "Operation Enabled");
    EXPECT_EQ(TControlPanelManager::GetOpStateString(0x0700), "7");
    EXPECT_EQ(TControlPanelManager::GetOpStateString(0x1500), "21");
    EXPECT_EQ(TControlPanelManager::GetOpStateString(0x0000), "Not Ready to Switch On");
    EXPECT_EQ(TControlPanelManager::GetOpStateString(0x1400), "Special Mode");
    // The sign bit of the type is applied: 65534 - 65536 = -2. As Uint16 the same digits stay
    // positive.
    EXPECT_EQ(TControlPanelManager::HexStrToInt64(TParType::SInt16, "$FFFE"), -2);
    EXPECT_EQ(TControlPanelManager::HexStrToInt64(TParType::Uint16, "$FFFE"), 0xFFFE);
    EXPECT_EQ(TControlPanelManager::HexStrToInt64(TParType::SInt32, "$80000000"), -2147483648LL);
    // wider than the type: no sign bit, the value stays out of range
    EXPECT_EQ(TControlPanelManager::HexStrToInt64(TParType::SInt16, "$18000"), 0x18000);
    EXPECT_EQ(TControlPanelManager::HexStrToInt64(TParType::SInt32, "$180000000"), 0x180000000LL);
    EXPECT_EQ(TControlPanelManager::DecStrToInt64(TParType::SInt32, "-12"), -12);
}

} // namespace
} // namespace vo::test
