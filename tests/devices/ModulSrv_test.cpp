// The module service: the description search over folders, and a device that
// logs in to a simulated drive (RS232 over a pseudo-terminal), walks its info
// nodes, finds its module descriptions in data/Firmware and starts; fallback
// matches and missing descriptions ask the user; offline configurations from
// a file and from the offline wizard.
#include "devices/ModulSrv.h"

#include "devices/ConfWiz.h"
#include "devices/ExeInfNd.h"
#include "kernel/ModTree.h"
#include "storagelib/SL20Arr.h"
#include "tests/support/DeviceFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::TTempFolder;

// ------------------------------------------------------------------ search

struct TSearchCase {
    // Becomes the last part of the test's name through the generator at the end of the table, so
    // it must be unique there and hold only letters, digits and underscores, as GoogleTest
    // demands.
    const char* Name;
    std::vector<std::string> Files; // below the folder
    const char* Tree;
    TMatchKind Kind;
    const char* Found; // relative to the folder, "" for none
};

class SearchTest : public ::testing::TestWithParam<TSearchCase> {};

// Each case gets a temporary folder of its own, so the files of one case can't satisfy the search
// of another. The text written to them is a bare empty dictionary: the result is judged by kind
// and file name alone.
TEST_P(SearchTest, FindsTheDescriptionOfATree) {
    const TSearchCase& c = GetParam();
    TTempFolder dir;
    for (const auto& f : c.Files)
        dir.Write(f, "[D ]");
    // Built after the files are written, so that they are there whenever it lists the folder.
    const TDescriptionFolder folder(dir.Path());
    const TDescriptionMatch m = SearchModuleDescription(folder, c.Tree);
    EXPECT_EQ(m.Kind, c.Kind);
    // Looks at the first character: an empty Found is the case without a match, where the file
    // name has to come back empty as well.
    if (*c.Found) {
        // The match names its file in stored form, with backslashes below the folder, while the
        // cases are written with slashes. "Other/Deeper/VxIntf_Std_V1S1.IN2" is therefore expected
        // as the folder's stored path followed by "\Other\Deeper\VxIntf_Std_V1S1.IN2".
        MyAnsiString want = RealPathToStored(dir.Path()) + "\\" + c.Found;
        for (auto& ch : want)
            if (ch == '/')
                ch = '\\';
        EXPECT_EQ(m.FileName, want);
    } else {
        EXPECT_EQ(m.FileName, "");
    }
}

// The rewrites can combine: IntfTr7300CmdTabIO_Std_V1S0_B1 loses its 7300 and then its beta part,
// which leaves IntfTrCmdTabIO_Std_V1S0, and the file with _B2 is taken as a fallback.
// VxMotion_QTR2_V1S2_B9 becomes VxMotion_S2_V1S2 and so finds the _B1 file. The cases without a
// match are limits: VxMotion_Other.IN2 does not serve VxMotion_Other_V1S3 although its name begins
// alike, and a tree name without an underscore must not match whatever file is there.
INSTANTIATE_TEST_SUITE_P(
    Trees, SearchTest,
    ::testing::Values(
        TSearchCase{"Exact", {"VxMotion_Std_V1S1.IN2", "VxMotion_Std_V1S2.IN2", "VxMotion_Std_V1S2_B1.IN2"}, "VxMotion_Std_V1S2", TMatchKind::mkExact, "VxMotion_Std_V1S2.IN2"},
        TSearchCase{"ExactWithoutRegardToCase", {"vxmotion_std_v1s2.in2"}, "VxMotion_Std_V1S2", TMatchKind::mkExact, "vxmotion_std_v1s2.in2"},
        TSearchCase{"SecondName", {"ApplTrDorvan_Std_V1S2.IN2"}, "ApplTr7300Dorvan_Std_V1S2", TMatchKind::mkExact, "ApplTrDorvan_Std_V1S2.IN2"},
        TSearchCase{"SecondNameMasterSlave", {"ApTrMasterSlave_Std_V2S0.IN2"}, "ApplTr7300MasterSlave_Std_V2S0", TMatchKind::mkExact, "ApTrMasterSlave_Std_V2S0.IN2"},
        TSearchCase{"SecondNameCmdTabIO", {"IntfTrCmdTabIO_Std_V1S0_B2.IN2"}, "IntfTr7300CmdTabIO_Std_V1S0_B1", TMatchKind::mkFallback, "IntfTrCmdTabIO_Std_V1S0_B2.IN2"},
        TSearchCase{"Fallback1OtherBeta", {"VxMotion_Std_V1S2_B3.IN2"}, "VxMotion_Std_V1S2_B7", TMatchKind::mkFallback, "VxMotion_Std_V1S2_B3.IN2"},
        TSearchCase{"Fallback1EmptyBeta", {"VxOS_Std_V1S0_R1.IN2"}, "VxOS_Std_V1S0_", TMatchKind::mkFallback, "VxOS_Std_V1S0_R1.IN2"},
        TSearchCase{"Fallback2Qtr", {"VxMotion_S2_V1S2_B1.IN2"}, "VxMotion_QTR2_V1S2_B9", TMatchKind::mkFallback, "VxMotion_S2_V1S2_B1.IN2"},
        TSearchCase{"Fallback2M7300x", {"VxMotion_K40x_V1S2_B1.IN2"}, "VxMotion_M7300x_V1S2_B9", TMatchKind::mkFallback, "VxMotion_K40x_V1S2_B1.IN2"},
        TSearchCase{"Fallback2M7300Kept", {"VxMotion_K40_V1S2_B1.IN2", "VxMotion_M7300_V1S2_B1.IN2"}, "VxMotion_M7300_V1S2_B9", TMatchKind::mkFallback, "VxMotion_M7300_V1S2_B1.IN2"},
        TSearchCase{"Fallback2Empty", {"VxMotion_R7300_V1S2_B1.IN2"}, "VxMotion__V1S2_B9", TMatchKind::mkFallback, "VxMotion_R7300_V1S2_B1.IN2"},
        TSearchCase{"Subfolder", {"Other/Deeper/VxIntf_Std_V1S1.IN2", "Other/readme.txt"}, "VxIntf_Std_V1S1", TMatchKind::mkExact, "Other/Deeper/VxIntf_Std_V1S1.IN2"},
        TSearchCase{"FolderBeforeSubfolders", {"A/VxIntf_Std_V1S1.IN2", "VxIntf_Std_V1S1.IN2"}, "VxIntf_Std_V1S1", TMatchKind::mkExact, "VxIntf_Std_V1S1.IN2"},
        TSearchCase{"FirstBySortedName", {"VxMotion_Std_V1S2_C1.IN2", "VxMotion_Std_V1S2_A1.IN2", "VxMotion_Std_V1S2_b1.IN2"}, "VxMotion_Std_V1S2_Z", TMatchKind::mkFallback, "VxMotion_Std_V1S2_A1.IN2"},
        TSearchCase{"HiddenFolderSkipped", {".svn/VxIntf_Std_V1S1.IN2"}, "VxIntf_Std_V1S1", TMatchKind::mkNone, ""},
        // Without beta information the first fallback drops the version.
        TSearchCase{"OtherVersionWithoutBeta", {"VxMotion_Std_V1S2.IN2"}, "VxMotion_Std_V1S3", TMatchKind::mkFallback, "VxMotion_Std_V1S2.IN2"},
        TSearchCase{"Missing", {"VxMotion_Std_V1S2.IN2", "VxMotion_Other.IN2"}, "VxMotion_Other_V1S3", TMatchKind::mkNone, ""},
        TSearchCase{"NoUnderscore", {"Plain_X.IN2"}, "Plain", TMatchKind::mkNone, ""}),
    [](const ::testing::TestParamInfo<TSearchCase>& i) { return std::string(i.param.Name); });

// The name rewrites by themselves, without a folder. The fallback cases of the search build on
// these results, so a change here also changes which files are offered for a tree.
TEST(TreeNameTest, Rewrites) {
    EXPECT_EQ(SecondTreeName("ApplTr7300Dorvan_X_V1S2"), "ApplTrDorvan_X_V1S2");
    // The part after 7300 has to be a known word as a whole: Dorvan is rewritten, DorvanPlus stays
    // as it is.
    EXPECT_EQ(SecondTreeName("ApplTr7300DorvanPlus_X_V1S2"), "ApplTr7300DorvanPlus_X_V1S2");
    EXPECT_EQ(ClearBetaInfo("A_B_V1S2_B1"), "A_B_V1S2");
    // Without an underscore there is no part to cut off, and the result is empty instead of the
    // name itself.
    EXPECT_EQ(ClearBetaInfo("NoPart"), "");
    // The number behind QTR is carried over whole, so QTR10 gives S10 and not S1.
    EXPECT_EQ(ClearBetaAndSubInfo("A_QTR10_V1S2_B1"), "A_S10_V1S2");
    // What stands before M7300 in the part is dropped and what follows is kept: xM7300y gives
    // K40y. A part that is M7300 and nothing else stays unchanged, as the next line checks.
    EXPECT_EQ(ClearBetaAndSubInfo("A_xM7300y_V1S2"), "A_K40y_V1S2");
    EXPECT_EQ(ClearBetaAndSubInfo("A_M7300_V1S2"), "A_M7300_V1S2");
    // An empty second part is filled in with R7300, so a name with two underscores in a row can
    // still find a description.
    EXPECT_EQ(ClearBetaAndSubInfo("A__V1S2"), "A_R7300_V1S2");
    // With only two parts the version is taken as empty, but its underscore is still written,
    // hence the one at the end.
    EXPECT_EQ(ClearBetaAndSubInfo("A_B"), "A_B_");
}

// ------------------------------------------------------------------ online

class ModuleServiceTest : public test::DeviceTestBase {};

// Both trees of this drive have a description of exactly their name, so the start must go through
// without a question or a message to the user. The later checks rely on that start and on the
// contents of the sample descriptions in the data folder, and have to be changed together with
// them.
TEST_F(ModuleServiceTest, AnOnlineDriveKnowsItsFirmware) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
    EXPECT_TRUE(Question.Asked.empty());
    EXPECT_TRUE(Prompt.Texts().empty());
    TModuleService& m = Modules(d);
    EXPECT_EQ(m.ServiceStatus(), dsStarted);

    // The walk: find from 0, read the node in one block, find on from the
    // node's address + 1. (The login is a command: the barrier read at the
    // flash base after it proves its answer; reads on a serial line that
    // never copied are taken in order.)
    const std::vector<std::string> expected = {
        "01", "36 00 00 00 01 (tag)", "30 30 08 30 00 20", "15 00 44 70 10",
        "25 00 00 00 00 00", "30 00 80 00 00 8A", // the program node (138 bytes)
        "25 01 80 00 00 00", "30 80 80 00 00 8A", // VxMotion
        "25 81 80 00 00 00", "30 00 81 00 00 8A", // VxIntf
        "25 01 81 00 00 00", // none further: refused, and
        "36 00 00 00 01 (tag)"}; // the refusal proven
    std::vector<std::string> frames = FramesIn();
    ASSERT_GE(frames.size(), expected.size());
    // Only the start of the traffic is fixed. What follows the walk, such as the telegrams of the
    // status service, is cut off before the comparison. The size check above is needed first,
    // since resize would otherwise fill up a short list with empty frames.
    frames.resize(expected.size());
    for (auto& f : frames)
        if (f.rfind("36 00 00 00 01 ", 0) == 0)
            f = "36 00 00 00 01 (tag)"; // a barrier's length: one not used lately

    EXPECT_EQ(frames, expected);

    EXPECT_EQ(LoginInfo.Lines,
              (std::vector<MyAnsiString>{"Search for parameter trees in the drive.", "Parameter tree found: VxMotion_Std_V1S2.IN2",
                                         "Parameter tree found: VxIntf_Std_V1S1.IN2", "",
                                         "Search disk for the requested in2 files: ", "in2 file found: VxMotion_Std_V1S2.IN2",
                                         "in2 file found: VxIntf_Std_V1S1.IN2"}));

    // The modules stand in the order of the walk: VxMotion from the node at 8080h is module 0,
    // VxIntf from 8100h is module 1.
    ASSERT_EQ(m.GetModuleCount(), 2);
    EXPECT_EQ(m.GetModule(0).FName, "VxMotion_Std_V1S2");
    EXPECT_EQ(m.GetModule(0).FTreeLevel, 2);
    EXPECT_EQ(m.GetModule(0).FTreeID, 4097);
    EXPECT_EQ(m.GetModule(1).FBaseName, "VxIntf");
    EXPECT_NE(m.GetModuleFileName(1).find("\\Firmware\\Interface\\VxIntf_Std_V1S1.IN2"), MyAnsiString::npos);
    EXPECT_NE(m.MCModuleInfo(), nullptr);
    EXPECT_NE(m.IntfModuleInfo(), nullptr);
    // The drive has no node for an operating system tree, so this stays null in a start that
    // succeeded. Callers must allow for it.
    EXPECT_EQ(m.OSModuleInfo(), nullptr);

    // Facts of the descriptions.
    ASSERT_NE(m.OsciInfo(), nullptr);
    // Gives -999 both for a missing entry and for one that is not a number, because the cast
    // yields null in either case. A missing fact thus shows up as a failed comparison and not as a
    // crash.
    auto num = [](TSLDictionary* D, const char* K) {
        auto* n = dynamic_cast<TSLNumber*>(D->FindObjWithName(K));
        return n ? n->GetLongintValue() : -999;
    };
    EXPECT_EQ(num(m.OsciInfo(), "NumberOfSampling"), 1000);
    EXPECT_NE(m.OsciInfo()->FindObjWithName("Ch_2_Var"), nullptr);
    EXPECT_NE(m.OsciInfo()->FindObjWithName("Trig_1_Dir"), nullptr);
    EXPECT_EQ(m.OsciInfo()->FindObjWithName("Ch_4_Var"), nullptr);
    EXPECT_EQ(num(m.CurveInfo(), "MaxNumberOfCurves"), 100);
    EXPECT_EQ(num(m.CurveInfo(), "CurveBlockStartAddr"), 0x400000);
    EXPECT_EQ(num(m.CurveInfo(), "CurveOffsetPtrSize"), 400);
    EXPECT_EQ(num(m.CurveInfo(), "CurvesBlockSize"), 65680);
    EXPECT_EQ(num(m.CurveInfo(), "ProposalCurveLength"), 1001);
    EXPECT_EQ(m.NumOfCmdTabEntries(), 100);
    EXPECT_EQ(m.StartAddrOfCmdTabEntries(), 0x410000);
    EXPECT_EQ(m.CmdTabEraseFlash(), 3);
    // StatusService counts as active even when false is passed, whereas for CurveService the
    // result is whichever value is passed as the second argument.
    EXPECT_TRUE(m.IsServiceActive("StatusService", false));
    EXPECT_FALSE(m.IsServiceActive("CurveService", false));
    EXPECT_TRUE(m.IsServiceActive("CurveService", true));
    ASSERT_EQ(m.GetNumberOfDocuments(), 2);
    EXPECT_EQ(m.GetDocAtIndex(1), "VxIntf_Std_V1S1 IO Manual.pdf");
    ASSERT_EQ(m.GetNumberOfMotioncmdListFiles(), 1);
    EXPECT_EQ(m.GetMotionCmdListFileName(0), "MCData\\MotionCmdList.csv");
    // The value is kept as decimal text: 16777472 is 01000100h, which is 100h above the flash base
    // the barrier reads use.
    EXPECT_EQ(m.GetStrVar("ProgramStartAddr"), "16777472");

    // The status service read the drive's state: online, two instances.
    EXPECT_EQ(Status(d).ServiceStatus(), dsStarted);
    EXPECT_EQ(Status(d).MainState(), 0x8018);
    EXPECT_EQ(d.Model().ImageIndex(), ImageStopped);

    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    // The service object outlives the stop, but what it gathered from the descriptions does not: a
    // pointer taken from OsciInfo must not be kept over a stop.
    EXPECT_EQ(m.OsciInfo(), nullptr);
}

// A third node, at 8200h behind the two of the drive, names the interface tree once more. The
// second mention is reported to the user and left out of the list, but the start still succeeds.
TEST_F(ModuleServiceTest, TwoNodesOfOneTreeGiveOneModule) {
    SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
    SimNodeFields f;
    f.fileType = 5;
    f.fileSubType = 4;
    f.completeName = "VxIntf_Std_V1S1";
    drive.drive.AddInfoNode(0x8200, 0, SimBuildInfoNode(f, 0x41, 2));
    Attach(std::move(drive));
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(Modules(d).GetModuleCount(), 2);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"VxIntf_Std_V1S1 already exists in the module list"});
}

// A Firmware folder of the test's own, with descriptions named after the
// drive's trees as the case needs them.
class FirmwareFolderTest : public test::DeviceTestBase {
protected:
    // The work folder is set after the base's SetUp, so this test's folder is the one that holds
    // when a device starts. Descriptions are looked up in its Firmware subfolder, which is where
    // Describe writes.
    void SetUp() override {
        DeviceTestBase::SetUp();
        SetWorkDir(RealPathToStored(Dir.Path()));
    }
    // Writes the least a module needs here, its tree level. The tests use 2 for the motion tree
    // and 3 for the interface.
    void Describe(const std::string& Rel, int Level) {
        Dir.Write("Firmware/" + Rel, "[D /ModuleInfo [D /TreeLevel " + std::to_string(Level) + " ] ]");
    }
    // vx41 with its trees renamed.
    void AttachWithTrees(const char* Motion, const char* Intf) {
        SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
        // Overwrites the two tree nodes at their own addresses, so the walk goes as before and
        // only meets other names. The program node at 8000h is left alone, which is why the
        // questions still name the release VX41 R1.02.
        for (auto [addr, name, sub] : {std::tuple{0x8080u, Motion, 2}, std::tuple{0x8100u, Intf, 3}}) {
            SimNodeFields f;
            f.fileType = 5;
            f.fileSubType = uint16_t(sub);
            f.completeName = name;
            drive.drive.Poke(addr, SimBuildInfoNode(f, 0x41, 2));
        }
        Attach(std::move(drive));
    }
    TTempFolder Dir;
};

// One tree differs from its description in the beta part only (B7 in the drive, B1 on disk), the
// other matches exactly. The start then hangs on the user's answer, and both answers are tried on
// a fresh drive and device.
TEST_F(FirmwareFolderTest, FallbackMatchesAskTheUser) {
    Describe("VxMotion_Std_V1S2_B1.IN2", 2);
    Describe("VxIntf_Std_V1S1.IN2", 3);
    for (TModalResult answer : {mrYes, mrNo}) {
        SCOPED_TRACE(answer);
        AttachWithTrees("VxMotion_Std_V1S2_B7", "VxIntf_Std_V1S1");
        Question.Asked.clear();
        Question.Answers = {answer};
        LoginInfo.Lines.clear();
        TDevice& d = NewDevice();
        // True in both rounds, also when the user declines and the device ends in dstError. It
        // does not tell that the start succeeded, so the state has to be checked separately.
        ASSERT_TRUE(Start(d));
        ASSERT_EQ(Question.Asked.size(), 1u);
        const TLoginQuestion& q = Question.Asked[0];
        EXPECT_TRUE(q.YesVisible);
        EXPECT_EQ(q.Message, LangTextFmt("NotExactINIFile", {"Velkor-Ovra", "VX41 R1.02 2024-05-01", "www.velkor.example"}));
        EXPECT_NE(q.Message.find("VX41 R1.02"), MyAnsiString::npos);
        // The details list every tree of the drive and every description found, including the pair
        // that matches exactly, so the user can compare the two lists.
        EXPECT_EQ(q.Details, LangText("TreesOnController") + "\r VxMotion_Std_V1S2_B7\r VxIntf_Std_V1S1\r\r" + LangText("AvailableTrees") + "\r VxMotion_Std_V1S2_B1.IN2\r VxIntf_Std_V1S1.IN2\r\r");
        EXPECT_NE(std::find(LoginInfo.Lines.begin(), LoginInfo.Lines.end(), "Compatible in2 file found: VxMotion_Std_V1S2_B1.IN2"),
                  LoginInfo.Lines.end());
        EXPECT_EQ(d.State(), answer == mrYes ? dstStarted : dstError);
        EXPECT_EQ(Modules(d).ServiceStatus(), answer == mrYes ? dsStarted : dsError);
        ASSERT_TRUE(Stop(d));
        // The device goes first, then the line and the runner, so that nothing is left of this
        // round when the next one attaches its own drive.
        Manager->DestroyDevice(d);
        Line.reset();
        Runner.reset();
    }
}

TEST_F(FirmwareFolderTest, AMissingDescriptionIsToldAndStopsTheStart) {
    Describe("VxMotion_Std_V1S2_B1.IN2", 2);
    AttachWithTrees("VxMotion_Std_V1S2_B7", "VxIntf_Std_V9S9");
    // The prepared answer is Yes, yet the start must fail: with a description missing, Yes is not
    // even offered. The missing interface also outweighs the motion tree's fallback match, so
    // there is one question and not two.
    Question.Answers = {mrYes};
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(Question.Asked.size(), 1u);
    EXPECT_FALSE(Question.Asked[0].YesVisible);
    EXPECT_EQ(Question.Asked[0].NoCaption, "OK");
    EXPECT_EQ(Question.Asked[0].Message,
              LangTextFmt("UnknownFirmware", {"Velkor-Ovra", "VX41 R1.02 2024-05-01", "www.velkor.example"}));
    EXPECT_EQ(d.State(), dstError);
    // The trees read from the drive stay in the list although one has no description. This differs
    // from a description that can't be read, which leaves the list empty.
    EXPECT_EQ(Modules(d).GetModuleCount(), 2);
}

TEST_F(FirmwareFolderTest, AnUnreadableDescriptionLeavesNoModules) {
    // The closing bracket of the outer dictionary is missing. The name matches exactly, so the
    // search succeeds and the failure comes only when the file is loaded.
    Dir.Write("Firmware/VxMotion_Std_V1S2.IN2", "[D /ModuleInfo [D /TreeLevel 2 ]");
    Describe("VxIntf_Std_V1S1.IN2", 3);
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    EXPECT_EQ(Modules(d).GetModuleCount(), 0);
    EXPECT_TRUE(Trace.Contains("couldn't load module 'VxMotion_Std_V1S2'"));
    // The user is told which file is broken, and where.
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    const std::string text = Prompt.Texts()[0];
    EXPECT_NE(text.find("The module description '"), std::string::npos) << text;
    EXPECT_NE(text.find("VxMotion_Std_V1S2.IN2, 1] Syntax error"), std::string::npos) << text;
}

// Both descriptions give NumberOfSampling, with 10 and 20. Neither value wins: the module loaded
// second, VxIntf, is refused, and the whole start with it. A fact of this kind may stand in only
// one of a device's descriptions.
TEST_F(FirmwareFolderTest, ACopiedFactTwiceIsALoadError) {
    Dir.Write("Firmware/VxMotion_Std_V1S2.IN2", "[D /InstanceInfoDict [D /NumberOfSampling 10 ] ]");
    Dir.Write("Firmware/VxIntf_Std_V1S1.IN2", "[D /InstanceInfoDict [D /NumberOfSampling 20 ] ]");
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    EXPECT_TRUE(Trace.Contains("couldn't load module 'VxIntf_Std_V1S1'"));
}

// ------------------------------------------------------------------ offline

class OfflineTest : public test::DeviceTestBase {
protected:
    // The configuration's name has to be set before the start, so the device is returned not yet
    // started. The name is either a file's path in stored form or the word CREATEOFFLINE, which
    // takes the trees from the wizard.
    TDevice& Offline(const MyAnsiString& ConfigFile) {
        TDevice& d = NewDevice("VelkorOffline");
        d.SetStrVar("ConfigFile", ConfigFile);
        return d;
    }
    TTempFolder Dir;
    MyAnsiString Write(const std::string& Name, const std::string& Text) {
        Dir.Write(Name, Text);
        return RealPathToStored(Dir.Path() / Name);
    }
};

TEST_F(OfflineTest, AConfigurationFileNamesTheTrees) {
    TDevice& d = Offline(RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
    TModuleService& m = Modules(d);
    ASSERT_EQ(m.GetModuleCount(), 2);
    EXPECT_EQ(m.GetModule(1).FName, "VxIntf_Std_V1S1");
    EXPECT_EQ(m.FirmwareRelease(), "VX41 R1.02 2024-05-01");
    // Set from the drive in an online start. Here no drive is read, so the variable comes back
    // empty, while the firmware release is known from the file.
    EXPECT_EQ(m.GetStrVar("ProgramStartAddr"), "");
    // No telegram: the status service starts offline.
    EXPECT_EQ(Status(d).ServiceStatus(), dsStarted);
    EXPECT_FALSE(Status(d).GetOnline());
}

// Of the format versions tried only 3 is accepted: 2 is refused as old and 4 as unknown. The other
// cases are files that have no version to judge, from a missing dictionary to plain text, and each
// must give one message that fits its damage.
TEST_F(OfflineTest, FormatVersionsAndDamagedFilesAreRefused) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"[D /Info [D /Version 2 ] ]", "Old configuration format version! This configuration cannot be imported!"},
        {"[D /Info [D /Version 4 ] ]", "Unknown configuration format version! This configuration cannot be imported!"},
        {"[D /Info 'x' ]", "is not a configuration file (it has no \"Info\")"},
        {"[A 1 2 ]", "is not a configuration file (it holds no dictionary)"},
        {"[D /Info [D /Version 'three' ] ]", "has no configuration format version"},
        {"[D /Info [D", "is not a configuration file (line 1: "},
        {"Notes, not a configuration", "is not a configuration file (line 1: only one root object is allowed)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Prompt.Clear();
        // Every case gets a file name of its own, c1.vkc to c7.vkc, so none can be answered with
        // what was read under the same name before.
        TDevice& d = Offline(Write("c" + std::to_string(++n) + ".vkc", c.Text));
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstError);
        ASSERT_EQ(Prompt.Texts().size(), 1u);
        // Only a part of the message is compared, as several of these texts are the end of a
        // longer sentence.
        EXPECT_NE(Prompt.Texts()[0].find(c.Message), MyAnsiString::npos) << Prompt.Texts()[0];
    }
    // Version 3 without trees: nothing could be described.
    TDevice& d = Offline(Write("empty.vkc", "[D /Info [D /Version 3 ] ]"));
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    // The questions are not cleared in this test, so a count of one also shows that none of the
    // refused files before led to a question.
    ASSERT_EQ(Question.Asked.size(), 1u);
    EXPECT_FALSE(Question.Asked[0].YesVisible);
}

TEST_F(OfflineTest, TheWizardsTreesStartAfterConsent) {
    TStorageManager& sm = *Storage;
    auto* script = dynamic_cast<TSLDictionary*>(sm.GetObject(RealPathToStored(DataPath("Firmware/VxFirmware.stx")))->GetData());
    ASSERT_NE(script, nullptr);
    ConfWizard().Initialize(dynamic_cast<TSLBlock*>(script->FindObjWithName("Init")), 3);
    // The names are built from the current selection, so this has to follow Initialize, and is
    // called again below after the interface is changed.
    ConfWizard().BuildNames();
    // The operating system, the motion tree and the interface.
    ASSERT_EQ(ConfWizard().GetNumberOfIniFile(), 3);
    // The version appears only in the message for missing descriptions, as "Velkor-Ovra 4.2". The
    // question for consent names the product without it.
    Shell.productInfo["ProgramVersionCaption"] = "4.2";
    for (TModalResult answer : {mrYes, mrNo}) {
        SCOPED_TRACE(answer);
        Question.Asked.clear();
        Question.Answers = {answer};
        TDevice& d = Offline("CREATEOFFLINE");
        ASSERT_TRUE(Start(d));
        ASSERT_EQ(Question.Asked.size(), 1u);
        EXPECT_EQ(Question.Asked[0].Message, LangTextFmt("NotExactINIFileOffline", {"VX41 R1.02", "Velkor-Ovra"}));
        EXPECT_EQ(Question.Asked[0].Details.substr(0, LangText("TreesInConfig").size()), LangText("TreesInConfig"));
        EXPECT_EQ(d.State(), answer == mrYes ? dstStarted : dstError);
        if (answer == mrYes) {
            EXPECT_NE(Modules(d).OSModuleInfo(), nullptr);
            EXPECT_NE(Modules(d).MCModuleInfo(), nullptr);
            EXPECT_NE(Modules(d).IntfModuleInfo(), nullptr);
        }
    }
    // A tree the wizard names without a description.
    ConfWizard().SelectInterface(-1);
    ConfWizard().BuildNames();
    // Nothing was written to this folder, so no description can be found there and the start must
    // end with the message for unknown firmware.
    SetWorkDir(RealPathToStored(Dir.Path()));
    Question.Asked.clear();
    TDevice& d = Offline("CREATEOFFLINE");
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    ASSERT_EQ(Question.Asked.size(), 1u);
    EXPECT_EQ(Question.Asked[0].Message,
              LangTextFmt("UnknownFirmwareOffline", {"VX41 R1.02", "Velkor-Ovra 4.2", "www.velkor.example"}));
    PurgeAutoReleasePool();
}

// A sample module description that has units defines every unit its own
// integer rows name: a row whose unit is missing shows its value without a
// unit (the control panel's positions, say). Descriptions without units of
// their own (interface, OS) take those of the motion tree.
TEST(SampleModuleDescriptions, ATreeWithUnitsDefinesTheUnitsItsRowsName) {
    const std::regex unitDef("/UUID (\\d+) /UnitName");
    // A row is a format word, a quoted text, the unit's number and three further numbers. In 'DEC'
    // 'x' 12 -100 100 0.1 the captured unit is 12.
    const std::regex integerRow("'(?:SCALED|DEC|HEX|BIN|ASCII)' '[^']*' (\\d+) -?[\\d.]+ -?[\\d.]+ -?[\\d.]+");
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(VO_DATA_DIR) / "Firmware")) {
        if (entry.path().extension() != ".IN2")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::set<std::string> units;
        // The iterators point into text and unitDef, so both must be named objects that live as
        // long as the loop. The numbers are kept as text and compared as such.
        for (std::sregex_iterator m(text.begin(), text.end(), unitDef), end; m != end; ++m) units.insert((*m)[1]);
        if (units.empty())
            continue;
        ++checked;
        for (std::sregex_iterator m(text.begin(), text.end(), integerRow), end; m != end; ++m) {
            // Unit 0 stands for a row without a unit and needs no definition.
            if ((*m)[1] != "0") {
                EXPECT_TRUE(units.count((*m)[1])) << entry.path().filename() << ": unit " << (*m)[1] << " in " << m->str();
            }
        }
    }
    // Without this the test would pass with nothing checked, for example if the folder were empty
    // or the pattern for units no longer matched the files.
    EXPECT_GE(checked, 3) << "VxMotion_Std_V1S2, VxMotion_S2_V1S2_R1 and VxMotion_Std_V1S3 have units";
}

} // namespace
} // namespace vo
