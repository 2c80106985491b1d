// The parameter value list and the UPID list, byte for byte: which values
// are written in either mode, the texts of each kind, strings in pieces
// (and the state parameter's shift), blocks and their heads, invalid values
// and files that cannot be written.
#include "parameters/ParInit.h"
#include "parameters/ParPrt.h"
#include "parameters/PtEnum.h"
#include "parameters/PtInt.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "platform/FileNames.h"

#include "tests/parameters/ParTestUtil.h"
#include "tests/support/ExpectError.h"
#include "tests/support/TestShell.h"

#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace vo {
namespace {

constexpr const char* Int32Def = "[D:SInt32 /UPID 0 /DEVICE_UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 "
                                 "/UseVFlag '' /DisplayMode '' /UUID 0 /MinValue 0 /MaxValue 0 /DefValue 0 ]";
constexpr const char* Int16Def = "[D:UInt16 /UPID 0 /DEVICE_UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 "
                                 "/UseVFlag '' /UUID 0 /MinValue 0 /MaxValue 0 /DefValue 0 ]";
constexpr const char* ListBaseKeys = "/UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 /UseVFlag ''";

// Motor (0x0100): Current (master 0x1123, device 0x0123, unit "A", ROM
// writable, -2 after Set), Speed (0x0124, RAM only), Name (String of 10 at
// 0x0200, default ABCDX), Mode (enumerator, default 1, children 1 and 2).
// Idle (0x0101): Gain (0x0301, at its default 5), State (1377, RAM only).
class ParListTest : public test::ParameterFixture {
protected:
    void SetUp() override {
        ParameterFixture::SetUp();
        Classes.RegisterParameterClass(ParameterClass<TSInt32Parameter>(), "SInt32");
        Classes.RegisterParameterClass(ParameterClass<TUInt16Parameter>(), "UInt16");
        Classes.RegisterParameterClass(ParameterClass<TStringParameter>(), "String");
        Classes.RegisterParameterClass(ParameterClass<TEnumDir16Parameter>(), "EnumDir16");
        Classes.RegisterParameterClass(ParameterClass<TEnumChild16Parameter>(), "EnumChild16");
        UnitManager().SetUnitSystem(usSI);
        InitUnits("[A 5 'cur' 'A' 0.0 1.0 'A' 0.0 1.0 'A' 0.0 1.0 ]");
        Nodes = BuildTree(MyAnsiString("[A [R ") + test::DirDef + " [A 256 1 'Motor' 85 0 '' ] ]" + " [R " + Int32Def +
                          " [A 4387 291 2 'Current' 255 15 '' 'SCALED' 5 -100 100 0 ] ]" + " [R @SInt32 [A 292 292 2 'Speed' 255 3 '' 'DEC' 5 -100 100 0 ] ]" +
                          " [R [D:String " + ListBaseKeys + " /DefValue '' /MaxSize 0 ] [A 512 2 'Name' 255 15 '' 'ABCDX' 10 ] ]" +
                          " [R [D:EnumDir16 " + ListBaseKeys + " /DefValue 0 ] [A 768 2 'Mode' 255 15 '' 1 ] ]" +
                          " [R [D:EnumChild16 /UPID 65535 /Level 3 /Caption '' /Permission 255 /AddrUsage 0 /UseVFlag '' /ChildValue 0 ] "
                          "[A 65535 3 'Off' 255 0 '' 1 ] ]" +
                          " [R @EnumChild16 [A 65535 3 'On' 255 0 '' 2 ] ]" + " [R @Directory [A 257 1 'Idle' 85 0 '' ] ]" +
                          " [R @SInt32 [A 769 769 2 'Gain' 255 15 '' 'SCALED' 5 -100 100 5 ] ]" + " [R " + Int16Def +
                          " [A 1377 1377 2 'State' 255 1 '' 0 0 65535 0 ] ] ]");
        Set("Current", "-2");
        Set("Speed", "-2");
        Set("Name", "ABCDE");
        Set("Mode", "1");
        Set("Gain", "5");
        Set("State", "0");
        File = std::filesystem::path(::testing::TempDir()) / ("parlist_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pvl");
    }
    void TearDown() override {
        std::filesystem::remove(File);
        ParameterFixture::TearDown();
    }
    TParameter& Node(const MyAnsiString& Caption) {
        for (TParameter* p : Nodes)
            if (p->Caption() == Caption)
                return *p;
        ADD_FAILURE() << Caption;
        return *Nodes.front();
    }
    void Set(const MyAnsiString& Caption, const MyAnsiString& Value) {
        TParameter& p = Node(Caption);
        if (dynamic_cast<TStringParameter*>(&p))
            p.SetStrValue(Value);
        else
            p.SetScaledValue(Value, usSI, "DEC");
        p.CopyTempToData();
        ASSERT_TRUE(p.GetValid()) << Caption;
    }
    std::string Read() const {
        std::ifstream f(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The value list of Mode (1 changes, 2 all) in a new file.
    std::string ValueList(std::uint8_t Mode) {
        TParameterTreePrint::CreateListFile(File, "PVL");
        Writer.SetFileName(File);
        Writer.SaveParametersOf(Service(), Mode);
        return Read();
    }
    std::string UPIDList() {
        TParameterTreePrint::CreateListFile(File, "UPID_LIST");
        Writer.SetFileName(File);
        Writer.CreateUPIDList(Service());
        return Read();
    }

    std::vector<TParameter*> Nodes;
    std::filesystem::path File;
    TParameterTreePrint Writer;
};

constexpr const char* ValueHead = "@FileType,PVL\r\n@FormatVersion,1\r\n";
constexpr const char* ValueCols = "@StartData\r\n@Col1:UPID,@Col2:Value,@Col3:Access Code,@Col4:Caption,@Col5:ScaledValue Unit\r\n";
constexpr const char* BlockEnd = "@EndData\r\n@EndObject\r\n\r\n";

TEST_F(ParListTest, ChangesModeWritesOnlyChangedRomValues) {
    // Speed is not ROM writable; Mode and the Idle block are at their
    // defaults; of Name only the second piece differs.
    EXPECT_EQ(ValueList(1), std::string(ValueHead) + ValueCols + "0123h,FFFFFFFEh,000Fh,Motor\\Current,-2 A\r\n" + "0202h,00000045h,000Fh,Motor\\Name_2,E\r\n" + BlockEnd);
    // The state parameter at 16 (or 17) starts the pieces at the text's UPID.
    for (const char* state : {"16", "273"}) {
        Set("State", state);
        const std::string text = ValueList(1);
        EXPECT_NE(text.find("\r\n0201h,00000045h,000Fh,Motor\\Name_2,E\r\n"), std::string::npos) << state;
    }
    Set("State", "18");
    EXPECT_NE(ValueList(1).find("\r\n0202h,"), std::string::npos);
}

TEST_F(ParListTest, AllModeWritesEveryRomValueAndEveryPiece) {
    Set("Mode", "2");
    EXPECT_EQ(ValueList(2), std::string(ValueHead) + ValueCols + "0123h,FFFFFFFEh,000Fh,Motor\\Current,-2 A\r\n" + "0201h,44434241h,000Fh,Motor\\Name_1,ABCD\r\n" + "0202h,00000045h,000Fh,Motor\\Name_2,E\r\n" + "0203h,00000000h,000Fh,Motor\\Name_3,\r\n" + "0300h,00000002h,000Fh,Motor\\Mode,On\r\n" + BlockEnd + ValueCols + "0301h,00000005h,000Fh,Idle\\Gain,5 A\r\n" + BlockEnd);
}

TEST_F(ParListTest, UPIDListHasEveryValueAndEveryPieceWithoutVariables) {
    EXPECT_EQ(UPIDList(), "@FileType,UPID_LIST\r\n@FormatVersion,1\r\n"
                          "@StartData\r\n@Col1:UPID,@Col2:MasterUPID,@Col3:Path\r\n"
                          "0123h,1123h,Motor\\Current\r\n"
                          "0124h,0124h,Motor\\Speed\r\n"
                          "0201h,0201h,Motor\\Name\r\n"
                          "0202h,0202h,Motor\\Name\r\n"
                          "0203h,0203h,Motor\\Name\r\n"
                          "0300h,0300h,Motor\\Mode\r\n"
                          "@EndData\r\n@EndObject\r\n\r\n"
                          "@StartData\r\n@Col1:UPID,@Col2:MasterUPID,@Col3:Path\r\n"
                          "0301h,0301h,Idle\\Gain\r\n"
                          "0561h,0561h,Idle\\State\r\n"
                          "@EndData\r\n@EndObject\r\n\r\n");
    Set("State", "17");
    const std::string shifted = UPIDList();
    EXPECT_NE(shifted.find("\r\n0200h,0201h,Motor\\Name\r\n0201h,0202h,Motor\\Name\r\n0202h,0203h,Motor\\Name\r\n"), std::string::npos);
}

// An integer whose value is a UPID shows it in the program-wide UPID display
// mode, whatever its own; the others keep theirs.
TEST_F(ParListTest, UPIDValueShowsInTheProgramsUPIDMode) {
    test::TestShell shell;
    const auto refs = BuildTree(MyAnsiString("[A [R ") + test::DirDef + " [A 258 1 'Refs' 85 0 '' ] ]" + " [R [D:SInt32 " + ListBaseKeys +
                                    " /DisplayMode '' /UUID 0 /MinValue 0 /MaxValue 0 /DefValue 0 /AdditionalFunction '' ]"
                                    " [A 1024 2 'Target' 255 15 '' 'SCALED' 5 0 65535 0 'UPID' ] ] ]",
                                "Tree-2");
    TParameter& target = *refs.back();
    target.SetScaledValue("291", usSI, "DEC");
    target.CopyTempToData();
    const struct {
        const char* Mode;
        const char* Shown;
    } cases[] = {{"HEX", "00000123h "}, {"DEC", "291 "}};
    for (const auto& c : cases) {
        shell.SetUPIDDispMode(c.Mode);
        const std::string text = ValueList(1);
        EXPECT_NE(text.find(std::string("\r\n0400h,00000123h,000Fh,Refs\\Target,") + c.Shown + "\r\n"), std::string::npos) << c.Mode << text;
        EXPECT_NE(text.find("\r\n0123h,FFFFFFFEh,000Fh,Motor\\Current,-2 A\r\n"), std::string::npos) << c.Mode;
    }
}

// Characters packed into an integer (display mode ASCII): the list holds
// the text; the "[00h]" picture of a byte is for the screen and paper only.
TEST_F(ParListTest, PackedCharactersAreTheirTextInTheList) {
    Classes.RegisterParameterClass(ParameterClass<TUInt32Parameter>(), "UInt32");
    const auto tags = BuildTree(MyAnsiString("[A [R ") + test::DirDef + " [A 259 1 'Tags' 85 0 '' ] ]" +
                                    " [R [D:UInt32 /UPID 0 /DEVICE_UPID 0 /Level 1 /Caption '' /Permission 255 "
                                    "/AddrUsage 15 /UseVFlag '' /DisplayMode '' /UUID 0 /MinValue 0 /MaxValue 0 /DefValue 0 ]"
                                    " [A 1280 1280 2 'Tag' 255 15 '' 'ASCII' 5 0 4294967295 0 ] ] ]",
                                "Tree-3");
    TParameter& tag = *tags.back();
    const struct {
        const char* Value; // decimal
        const char* Screen;
        const char* Listed;
    } cases[] = {
        {"0", "[00h][00h][00h][00h]", "0500h,00000000h,000Fh,Tags\\Tag,\r\n"}, // an empty text: an empty field
        {"1094844416", "AB[00h][00h]", "0500h,41420000h,000Fh,Tags\\Tag,AB\r\n"},
        {"1094861634", "ABCB", "0500h,41424342h,000Fh,Tags\\Tag,ABCB\r\n"},
        {"1090584576", "A[01h][00h][00h]", "0500h,41010000h,000Fh,Tags\\Tag,A[01h]\r\n"}, // another control byte keeps its picture
    };
    for (const auto& c : cases) {
        tag.SetScaledValue(c.Value, usSI, "DEC");
        tag.CopyTempToData();
        TValueRec shown;
        tag.GetScaledValue(shown, usSI, "ASCII");
        EXPECT_EQ(shown.ValueStr, c.Screen);
        const std::string list = ValueList(2);
        EXPECT_NE(list.find(std::string("\r\n") + c.Listed), std::string::npos) << c.Value << "\n"
                                                                                << list;
        EXPECT_EQ(list.find("[00h]"), std::string::npos) << c.Value;
    }
}

// A value that was never read is skipped: the rest of the list, the block's
// end and the file stay whole.
TEST_F(ParListTest, InvalidValueIsSkippedAndTheListEnds) {
    Node("Current").ClrAttrFlag(AttrValid);
    EXPECT_EQ(ValueList(1), std::string(ValueHead) + ValueCols + "0202h,00000045h,000Fh,Motor\\Name_2,E\r\n" + BlockEnd);
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
    // The state parameter of the pieces cannot be read: the error reaches
    // the caller, the file keeps what was written and is closed.
    Node("State").ClrAttrFlag(AttrValid);
    TParameterTreePrint::CreateListFile(File, "UPID_LIST");
    Writer.SetFileName(File);
    test::ExpectError<Exception>([&] { Writer.CreateUPIDList(Service()); }, "Parameter not valid");
    EXPECT_EQ(Read(), "@FileType,UPID_LIST\r\n@FormatVersion,1\r\n"
                      "@StartData\r\n@Col1:UPID,@Col2:MasterUPID,@Col3:Path\r\n"
                      "0123h,1123h,Motor\\Current\r\n"
                      "0124h,0124h,Motor\\Speed\r\n");
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
}

TEST_F(ParListTest, MissingOrUnwritableFileIsAnError) {
    Writer.SetFileName(File);
    // The lists append to a file the caller made: a missing one is not made.
    test::ExpectError([&] { Writer.SaveParametersOf(Service(), 2); }, "File not found: " + RealPathToStored(File));
    test::ExpectError([&] { Writer.CreateUPIDList(Service()); }, "File not found: " + RealPathToStored(File));
    EXPECT_FALSE(std::filesystem::exists(File));
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
    EXPECT_THROW(TParameterTreePrint::CreateListFile(File / "sub" / "x.pvl", "PVL"), Exception);
}

// A disk that takes nothing: the error reaches the caller even when the
// whole list is shorter than a buffer, and the writer is ready again.
TEST_F(ParListTest, FullDiskIsAnError) {
    const std::filesystem::path full = "/dev/full";
    if (!std::filesystem::exists(full))
        GTEST_SKIP() << "no " << full;
    Writer.SetFileName(full);
    const std::string error = "Cannot write file " + RealPathToStored(full) + ": No space left on device";
    test::ExpectError([&] { Writer.SaveParametersOf(Service(), 2); }, error);
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
    test::ExpectError([&] { Writer.CreateUPIDList(Service()); }, error);
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
    // Where the file stands in for the one the user chose, errors name that.
    Writer.SetShownName("C:\\Lists\\chosen.pvl");
    test::ExpectError([&] { Writer.SaveParametersOf(Service(), 2); },
                      "Cannot write file C:\\Lists\\chosen.pvl: No space left on device");
    test::ExpectError([&] { TParameterTreePrint::AppendListHead(full, "PVL", Writer.ShownName()); },
                      "Cannot write file C:\\Lists\\chosen.pvl: No space left on device");
}

// A list made whole by the writer (the file type set) replaces the old file
// only once it is complete: an error on the way, a full disk or a kill before
// the rename leave the old file as it was. The value list holds the drive's
// passwords: its file is its owner's only.
TEST_F(ParListTest, AListMadeWholeReplacesTheOldFileOnlyWhenComplete) {
    {
        std::ofstream(File, std::ios::binary) << "old";
    }
    std::filesystem::permissions(File, std::filesystem::perms(0644));
    Writer.SetFileName(File);
    Writer.SetListFileType("PVL");
    Writer.SaveParametersOf(Service(), 2);
    EXPECT_EQ(Read().rfind(std::string(ValueHead) + ValueCols + "0123h,", 0), 0u) << Read();
    EXPECT_EQ(std::filesystem::status(File).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(Writer.ListFileType().empty()) << "for one list only";
    const std::string whole = Read();

    // A value that cannot be read ends the list with an error: the old file
    // stays.
    Node("State").ClrAttrFlag(AttrValid);
    Writer.SetListFileType("UPID_LIST");
    test::ExpectError<Exception>([&] { Writer.CreateUPIDList(Service()); }, "Parameter not valid");
    EXPECT_EQ(Read(), whole);
    Set("State", "0");
    // A full disk, and a kill before the rename.
    ReplaceFileFaults().WriteLimit = 40;
    Writer.SetListFileType("PVL");
    test::ExpectError([&] { Writer.SaveParametersOf(Service(), 1); },
                      "Cannot write file " + RealPathToStored(File) + ": No space left on device");
    ReplaceFileFaults() = {};
    EXPECT_EQ(Read(), whole);
    ReplaceFileFaults().StopBeforeRename = true;
    Writer.SetListFileType("PVL");
    EXPECT_THROW(Writer.SaveParametersOf(Service(), 1), Exception);
    ReplaceFileFaults() = {};
    EXPECT_EQ(Read(), whole);
    EXPECT_EQ(Writer.State(), TTreePrintState::stReady);
}

// A text read from the drive comes padded with NUL bytes: the list holds
// the text up to the first of them.
TEST_F(ParListTest, ATextEndsAtItsFirstNulByte) {
    Set("Name", MyAnsiString("AB\0\0\0\0\0", 7));
    const std::string list = ValueList(2);
    EXPECT_EQ(list.find('\0'), std::string::npos);
    EXPECT_NE(list.find("0201h,00004241h,000Fh,Motor\\Name_1,AB\r\n0202h,00000000h,000Fh,Motor\\Name_2,\r\n"),
              std::string::npos)
        << list;
}

} // namespace
} // namespace vo
