// The documents of the logged-in sample drive vx41: value lists in the
// writer's turn (actions 3 and 4) with the module heads of their blocks, the
// UPID list with its system variables, and the HTML reference of the motion
// layer (action 5) against its golden file, opened in the desktop's handler.
#include "parameters/ParPrt.h"
#include "parameters/UniMan.h"
#include "tests/parameters/VarServiceFixture.h"
#include "tests/support/DataDir.h"
#include "platform/FileNames.h"
#include "tests/support/TestShell.h"
#include "tests/support/Patience.h"

#include "tests/support/HtmlCheck.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace vo {
namespace {


class ParDocsTest : public test::VarServiceTestBase {
protected:
    void SetUp() override {
        VarServiceTestBase::SetUp();
        SetDeviceManager(Manager.get());
        UnitManager().SetUnitSystem(usSI);
        File = std::filesystem::path(::testing::TempDir()) /
            ("pardocs_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        std::filesystem::remove(File);
        VarServiceTestBase::TearDown();
    }
    TDevice& Drive() {
        Attach("vx41.drive");
        return LoggedIn();
    }
    // Runs Action of the writer in its client's turn until it let go.
    bool Run(TParameterTreePrint& W, TDevice& D, std::uint8_t Action) {
        W.SetDeviceName(D.Name());
        W.SetFileName(File);
        if (!W.Execute(Action, nullptr))
            return false;
        return RunUntil([&] { return W.State() == TTreePrintState::stReady && !W.Client().GetConnected(); },
                        vo::test::HangLimit);
    }

    std::filesystem::path File;
    test::TestShell Shell;
};

TEST_F(ParDocsTest, ValueListsInTheWritersTurn) {
    TDevice& d = Drive();
    TParameterTreePrint w;
    TParameterTreePrint::CreateListFile(File, "PVL");
    ASSERT_TRUE(Run(w, d, 4));
    const std::string all = test::ReadText(File);
    EXPECT_EQ(all.rfind("@FileType,PVL\r\n@FormatVersion,1\r\n\r\n@StartObject,Parameter\r\n@TreeFileName,", 0), 0u) << all;
    EXPECT_NE(all.find("\r\n@TreeLayer,"), std::string::npos);
    EXPECT_NE(all.find("\r\n@StartData\r\n@Col1:UPID,@Col2:Value,@Col3:Access Code,@Col4:Caption,@Col5:ScaledValue Unit\r\n"),
              std::string::npos);
    const std::string end = "\r\n@EndData\r\n@EndObject\r\n\r\n";
    EXPECT_EQ(all.substr(all.size() - end.size()), end);
    // Every line ends in CR LF.
    for (std::size_t at = all.find('\n'); at != std::string::npos; at = all.find('\n', at + 1)) ASSERT_EQ(all[at - 1], '\r');

    // Changes only: a subset of the lines of all values.
    TParameterTreePrint::CreateListFile(File, "PVL");
    ASSERT_TRUE(Run(w, d, 3));
    const std::string changes = test::ReadText(File);
    EXPECT_LT(changes.size(), all.size());
    std::size_t from = 0;
    for (std::size_t at = changes.find("\r\n", from); at != std::string::npos; from = at + 2, at = changes.find("\r\n", from)) {
        const std::string line = changes.substr(from, at - from + 2);
        EXPECT_NE(all.find(line), std::string::npos) << line;
    }
    EXPECT_FALSE(Shell.openedDocuments.size());
}

TEST_F(ParDocsTest, UPIDListListsSystemVariables) {
    TDevice& d = Drive();
    TParameterTreePrint w;
    TParameterTreePrint::CreateListFile(File, "UPID_LIST");
    w.SetFileName(File);
    w.CreateUPIDList(Params(d));
    const std::string list = test::ReadText(File);
    const std::size_t vars = list.find("\r\n\r\n@StartObject,Variable\r\n@StartData\r\n@Col1:UPID,@Col2:MasterUPID,@Col3:Path\r\n");
    ASSERT_NE(vars, std::string::npos) << list;
    const std::string end = "\r\n@EndData\r\n@EndObject\r\n\r\n";
    EXPECT_EQ(list.substr(list.size() - end.size()), end);
    // One line per system variable: section caption and variable caption.
    TVariableService& v = Vars(d);
    int expected = 0;
    for (int s = 0; s < v.DirCount(); ++s)
        for (int i = 0; i < v.GetDirItem(s).GetCount(); ++i)
            if (v.GetDirItem(s).GetVarItem(i).SourceType() == vstSystem) {
                ++expected;
                const TVarItem& item = v.GetDirItem(s).GetVarItem(i);
                EXPECT_NE(list.find("," + v.GetDirItem(s).Caption() + "\\" + item.Caption() + "\r\n", vars), std::string::npos)
                    << item.Caption();
            }
    EXPECT_GT(expected, 0);
}

TEST_F(ParDocsTest, ReferenceOfTheMotionLayerMatchesItsGoldenFile) {
    TDevice& d = Drive();
    TParameterTreePrint w;
    w.SetPermission(0x03);
    w.SetFirmwareLayers(2);
    ASSERT_TRUE(Run(w, d, 5));
    ASSERT_EQ(Shell.openedDocuments.size(), 1u);
    EXPECT_EQ(StoredPathToRealPath(Shell.openedDocuments[0]), File);
    const std::string doc = test::ReadText(File);
    const std::string golden = test::ReadText(test::DataDir() + "/test-config/ParameterReference/MCLayer.htm");
    if (const char* out = std::getenv("VO_WRITE_GOLDEN"))
        std::ofstream(out, std::ios::binary) << doc;
    EXPECT_EQ(doc, golden);
    EXPECT_EQ(test::HtmlProblems(doc), std::vector<std::string>{});

    // Every layer, parameters and variables, for the highest user: well formed.
    TParameterTreePrint all;
    all.SetPermission(0xFF);
    all.SetFirmwareLayers(1 | 2 | 4 | 8);
    ASSERT_TRUE(Run(all, d, 5));
    const std::string whole = test::ReadText(File);
    EXPECT_GT(whole.size(), doc.size());
    EXPECT_EQ(test::HtmlProblems(whole), std::vector<std::string>{});
}

} // namespace
} // namespace vo
