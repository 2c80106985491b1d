// The choices of the raw data export: the tree a drive's services give,
// what a press on each kind of entry changes up and down the tree, and the
// raw data file written from them.
#include "shell/RawDataTree.h"

#include "devices/DataIntf.h"
#include "parameters/ParPrt.h"
#include "parameters/PtInt.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/ReplaceFile.h"
#include "tests/parameters/ParTestUtil.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vo {
namespace {

// "Text=state" of every node in pre-order.
std::string Dump(const TRawDataTree& T) {
    std::string out;
    std::function<void(const TRawDataNode&)> walk = [&](const TRawDataNode& N) {
        out += (out.empty() ? "" : " ") + N.Text + "=" + std::to_string(N.State);
        for (const auto& c : N.Children) walk(*c);
    };
    walk(*T.Root());
    return out;
}

TEST(RawDataTree, InitialChoices) {
    TRawDataTree t;
    t.Init(true, {"H1 (ID 3)"}, {"D1 (ID 1)", "D2 (ID 2)"}, true);
    EXPECT_EQ(Dump(t), "Export Raw Data=1 Parameters=1 All Parameters=3 Changed Parameters Only=4 Curves=1 Help Curves=2 "
                       "H1 (ID 3)=2 Download Curves=1 D1 (ID 1)=1 D2 (ID 2)=1 Command Table Entries=1");
    EXPECT_TRUE(t.GetExportRawData() && t.GetExportParameters() && t.GetExportParametersAll() && t.GetExportCurves() &&
                t.GetExportCommandTable());
    EXPECT_FALSE(t.GetExportHelpCurveWithIndex(0));
    EXPECT_TRUE(t.GetExportDownloadCurveWithIndex(1));
    EXPECT_FALSE(t.GetExportDownloadCurveWithIndex(2));

    // Only help curves: "Curves" starts unchecked; no curves, no node.
    t.Init(true, {"H1 (ID 3)"}, {}, false);
    EXPECT_EQ(Dump(t), "Export Raw Data=1 Parameters=1 All Parameters=3 Changed Parameters Only=4 Curves=2 Help Curves=2 H1 (ID 3)=2");
    t.Init(false, {}, {}, false);
    EXPECT_EQ(Dump(t), "Export Raw Data=1 Parameters=0 All Parameters=3 Changed Parameters Only=4");
    EXPECT_FALSE(t.GetExportCurves());
    EXPECT_FALSE(t.GetExportParameters());
    EXPECT_EQ(t.Press(*t.Find("Parameters")), "Unknown state index!");
    EXPECT_EQ(Dump(t), "Export Raw Data=1 Parameters=0 All Parameters=3 Changed Parameters Only=4");
}

TEST(RawDataTree, PressesOnBoxesAndRadioButtons) {
    TRawDataTree t;
    t.Init(true, {"H1 (ID 3)"}, {"D1 (ID 1)"}, true);
    // Unchecking "Parameters" turns both radio buttons off; checking it
    // again selects "All Parameters".
    EXPECT_EQ(t.Press(*t.Find("Parameters")), "");
    EXPECT_EQ(t.Find("All Parameters")->State, rsUnselected);
    EXPECT_EQ(t.Find("Changed Parameters Only")->State, rsUnselected);
    EXPECT_TRUE(t.GetExportRawData()) << "other children are still checked";
    t.Press(*t.Find("Parameters"));
    EXPECT_EQ(t.Find("All Parameters")->State, rsSelected);
    EXPECT_EQ(t.Find("Changed Parameters Only")->State, rsUnselected);

    // A selected radio button: nothing.
    t.Press(*t.Find("All Parameters"));
    EXPECT_TRUE(t.GetExportParametersAll());

    // Unchecking every child of the root unchecks the root.
    t.Press(*t.Find("Parameters"));
    t.Press(*t.Find("Curves"));
    EXPECT_EQ(t.Find("D1 (ID 1)")->State, rsUnchecked) << "passed down";
    EXPECT_TRUE(t.GetExportRawData());
    t.Press(*t.Find("Command Table Entries"));
    EXPECT_FALSE(t.GetExportRawData());

    // "Changed Parameters Only" checks "Parameters" and the root.
    t.Press(*t.Find("Changed Parameters Only"));
    EXPECT_EQ(Dump(t), "Export Raw Data=1 Parameters=1 All Parameters=4 Changed Parameters Only=3 Curves=2 Help Curves=2 "
                       "H1 (ID 3)=2 Download Curves=2 D1 (ID 1)=2 Command Table Entries=2");
    EXPECT_FALSE(t.GetExportParametersAll());

    // A curve checks its ancestors; unchecking the last checked curve of a
    // branch unchecks the branch up to the first ancestor with another
    // checked child.
    t.Press(*t.Find("H1 (ID 3)"));
    EXPECT_EQ(t.Find("Help Curves")->State, rsChecked);
    EXPECT_EQ(t.Find("Curves")->State, rsChecked);
    EXPECT_TRUE(t.GetExportHelpCurveWithIndex(0));
    t.Press(*t.Find("H1 (ID 3)"));
    EXPECT_EQ(t.Find("Help Curves")->State, rsUnchecked);
    EXPECT_EQ(t.Find("Curves")->State, rsUnchecked);
    EXPECT_EQ(t.Root()->State, rsChecked) << "Parameters is still checked";

    // Checking the root passes down three levels.
    t.Press(*t.Find("Parameters"));
    EXPECT_FALSE(t.GetExportRawData());
    t.Press(*t.Root());
    EXPECT_EQ(Dump(t), "Export Raw Data=1 Parameters=1 All Parameters=3 Changed Parameters Only=4 Curves=1 Help Curves=1 "
                       "H1 (ID 3)=1 Download Curves=1 D1 (ID 1)=1 Command Table Entries=1");
}

} // namespace
} // namespace vo

namespace vo {
namespace {

// Curves and a command table that append one line per block; a curve
// listed in Fail raises instead.
class TLineCurves : public TCurveDownloadState {
public:
    int GetNumberOfHelpCurves() override { return 2; }
    int GetNumberOfDownloadCurves() override { return 2; }
    bool GetDownloadDone() override { return true; }
    bool AreIDUnique() override { return true; }
    MyAnsiString GetCurveName(bool Help, int Index) override { return (Help ? "H" : "D") + std::to_string(Index); }
    int32_t GetID(bool, int Index) override { return Index; }
    void WriteRawDataToFile(bool Help, int Index, const MyAnsiString& FileName, const MyAnsiString& ShownName) override {
        const MyAnsiString name = GetCurveName(Help, Index);
        if (name == Fail)
            throw Exception("I/O error: cannot write '" + ShownName + "'");
        std::ofstream(StoredPathToRealPath(FileName), std::ios::binary | std::ios::app) << "@StartObject,Curve," << name << "\r\n";
    }
    MyAnsiString Fail;
};

class TLineCommands : public TCommandTableSaveCheck {
public:
    bool SaveAbortCheck() override { return true; }
    bool GetEnabled() const override { return true; }
    bool GetCmdsExistingOnPC() const override { return true; }
    void WriteRawDataToFile(const MyAnsiString& FileName, const MyAnsiString&) const override {
        std::ofstream(StoredPathToRealPath(FileName), std::ios::binary | std::ios::app) << "@StartObject,CommandTableEntry\r\n";
    }
};

TEST(RawDataFile, HeaderCurvesInOrderCommandTableAndFailures) {
    const fs::path file = fs::path(::testing::TempDir()) / ("rawdata-" + std::to_string(::getpid()) + ".pvl");
    const MyAnsiString stored = RealPathToStored(file);
    auto read = [&] {
        std::ifstream f(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(f), {}};
    };
    TLineCurves curves;
    TLineCommands commands;
    TRawDataTree t;
    t.Init(false, {"H0 (ID 0)", "H1 (ID 1)"}, {"D0 (ID 0)", "D1 (ID 1)"}, true);
    t.Press(*t.Find("H1 (ID 1)"));
    t.Press(*t.Find("D0 (ID 0)"));
    std::ofstream(file) << "old content\r\n";
    WriteRawDataFile(stored, t, nullptr, &curves, &commands);
    EXPECT_EQ(read(), "@FileType,PVL\r\n@FormatVersion,1\r\n@StartObject,Curve,H1\r\n@StartObject,Curve,D1\r\n"
                      "@StartObject,CommandTableEntry\r\n");

    // A failure on the way leaves the file of before whole (the parts go to
    // a temporary that replaces it only when all are in), and no temporary.
    const std::string before = read();
    curves.Fail = "D1";
    try {
        WriteRawDataFile(stored, t, nullptr, &curves, &commands);
        ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
        // The message names the file the user chose, never the hidden
        // temporary (a full disk on the way).
        EXPECT_EQ(std::string(E.what()), "I/O error: cannot write '" + file.string() + "'");
    }
    EXPECT_EQ(read(), before);
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_NE(e.path().filename().string().rfind("." + file.filename().string() + ".new-", 0), 0u) << e.path();
    // The file holds the drive's passwords with the parameters: its owner's.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Curves unchecked: none written.
    t.Press(*t.Find("Curves"));
    WriteRawDataFile(stored, t, nullptr, &curves, &commands);
    EXPECT_EQ(read(), "@FileType,PVL\r\n@FormatVersion,1\r\n@StartObject,CommandTableEntry\r\n");
    fs::remove(file);
}

TEST(RawDataFile, AKillOnTheWayLeavesAtMostOneTemporary) {
    // A process killed while the file is made leaves the temporaries that
    // exist at that moment. A child process ends at the first replacement
    // that would rename its temporary, as a kill there would.
    const fs::path folder = fs::path(::testing::TempDir()) / ("rawkill-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "export.pvl";
    std::ofstream(file) << "old content\r\n";
    TLineCurves curves;
    TLineCommands commands;
    TRawDataTree t;
    t.Init(false, {"H0 (ID 0)"}, {"D0 (ID 0)"}, true);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplaceFileFaults().BeforeRename = []() noexcept { ::_exit(0); };
        try {
            WriteRawDataFile(RealPathToStored(file), t, nullptr, &curves, &commands);
        } catch (...) {
        }
        ::_exit(1); // the export never reached a rename
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the export never reached a rename";
    int temporaries = 0;
    std::string content;
    std::string names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != file.filename()) {
            ++temporaries;
            names += e.path().filename().string() + " ";
            std::ifstream f(e.path(), std::ios::binary);
            content = std::string{std::istreambuf_iterator<char>(f), {}};
        }
    EXPECT_EQ(temporaries, 1) << names;
    // It holds every part written, the old file is whole.
    EXPECT_EQ(content, "@FileType,PVL\r\n@FormatVersion,1\r\n@StartObject,Curve,D0\r\n@StartObject,CommandTableEntry\r\n");
    std::ifstream old(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old content\r\n");
    fs::remove_all(folder);
}

// The parameters go through the program's writer, set up for the export
// only: whether the export ends well or fails after the parameters, the
// writer's fields are as they were before, and a failure names the file the
// user chose, never the temporary.
class RawDataParametersTest : public test::ParameterFixture {
protected:
    void SetUp() override {
        ParameterFixture::SetUp();
        Classes.RegisterParameterClass(ParameterClass<TSInt32Parameter>(), "SInt32");
        const std::vector<TParameter*> nodes = BuildTree(
            MyAnsiString("[A [R ") + test::DirDef + " [A 256 1 'Motor' 85 0 '' ] ]" +
            " [R [D:SInt32 /UPID 0 /DEVICE_UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 /UseVFlag '' "
            "/DisplayMode '' /UUID 0 /MinValue 0 /MaxValue 0 /DefValue 0 ] [A 291 291 2 'Current' 255 15 '' 'DEC' 0 -100 100 0 ] ] ]");
        ASSERT_EQ(nodes.size(), 2u);
        TParameter& current = *nodes[1];
        current.SetScaledValue("-2", usSI, "DEC");
        current.CopyTempToData();
        ASSERT_TRUE(current.GetValid());
        File = fs::path(::testing::TempDir()) / ("rawparams-" + std::to_string(::getpid()) + ".pvl");
        std::ofstream(File, std::ios::binary) << "old content\r\n";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(File, ec);
        ParameterFixture::TearDown();
    }
    std::string Read() const {
        std::ifstream f(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    fs::path File;
};

// The export writes with settings of its own: whatever another document
// left on the program's writer (a list type that would make the file anew,
// another file, a user level) neither reaches the export nor is changed by it.
TEST_F(RawDataParametersTest, TheWriterIsLeftAsItWasAndFailuresNameTheChosenFile) {
    TParameterTreePrint& writer = ParameterTreePrint();
    // Put back as found when the test ends, for the tests after this one.
    struct TAsFound {
        TParameterTreePrint& W;
        MyAnsiString DeviceName = W.DeviceName(), ShownName = W.ShownName(), ListFileType = W.ListFileType();
        std::uint8_t Permission = W.Permission();
        bool IncludeRoot = W.IncludeRoot();
        fs::path FileName = W.FileName();
        std::int32_t FirmwareLayers = W.FirmwareLayers();
        ~TAsFound() {
            W.SetDeviceName(DeviceName);
            W.SetShownName(ShownName);
            W.SetListFileType(ListFileType);
            W.SetPermission(Permission);
            W.SetIncludeRoot(IncludeRoot);
            W.SetFileName(FileName);
            W.SetFirmwareLayers(FirmwareLayers);
        }
    } const asFound{writer};
    writer.SetDeviceName("OTHER");
    writer.SetPermission(0x10);
    writer.SetIncludeRoot(true);
    writer.SetFileName("/somewhere/reference.html");
    writer.SetShownName("C:\\Other\\reference.html");
    writer.SetListFileType("UPID_LIST");
    writer.SetFirmwareLayers(4);
    auto expectUntouched = [&] {
        EXPECT_EQ(writer.DeviceName(), "OTHER");
        EXPECT_EQ(writer.Permission(), 0x10);
        EXPECT_TRUE(writer.IncludeRoot());
        EXPECT_EQ(writer.FileName(), fs::path("/somewhere/reference.html"));
        EXPECT_EQ(writer.ShownName(), "C:\\Other\\reference.html");
        EXPECT_EQ(writer.ListFileType(), "UPID_LIST");
        EXPECT_EQ(writer.FirmwareLayers(), 4);
    };
    TLineCurves curves;
    TRawDataTree t;
    t.Init(true, {}, {"D0 (ID 0)", "D1 (ID 1)"}, false);

    WriteRawDataFile(RealPathToStored(File), t, &Service(), &curves, nullptr);
    const std::string whole = Read();
    EXPECT_EQ(whole, "@FileType,PVL\r\n@FormatVersion,1\r\n@StartData\r\n"
                     "@Col1:UPID,@Col2:Value,@Col3:Access Code,@Col4:Caption,@Col5:ScaledValue Unit\r\n"
                     "0123h,FFFFFFFEh,000Fh,Motor\\Current,-2 \r\n@EndData\r\n@EndObject\r\n\r\n"
                     "@StartObject,Curve,D0\r\n@StartObject,Curve,D1\r\n");
    expectUntouched();

    // A part after the parameters fails.
    curves.Fail = "D1";
    test::ExpectError<Exception>([&] { WriteRawDataFile(RealPathToStored(File), t, &Service(), &curves, nullptr); },
                                 "I/O error: cannot write '" + File.string() + "'");
    EXPECT_EQ(Read(), whole);
    expectUntouched();
    for (const auto& e : fs::directory_iterator(File.parent_path()))
        EXPECT_NE(e.path().filename().string().rfind("." + File.filename().string() + ".new-", 0), 0u) << e.path();
}

} // namespace
} // namespace vo
