// Finding documents and firmware files in folders next to the program: the
// "All Documents" tree (a folder with PDFs hides its subfolders, "."
// folders are skipped, any case of ".pdf"), a manual by name, the places of
// the firmware files a configuration backup names, and the reference files.
#include "shell/DocSearch.h"

#include "platform/FileNames.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vo {
namespace {

class DocSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::path(::testing::TempDir()) /
            ("docsearch-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        fs::create_directories(Root);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    void Touch(const fs::path& Rel) {
        fs::create_directories((Root / Rel).parent_path());
        std::ofstream(Root / Rel) << "x";
    }
    MyAnsiString Stored(const fs::path& Rel = {}) const {
        MyAnsiString s = RealPathToStored(Root / Rel);
        while (!s.empty() && s.back() == '\\') s.pop_back();
        return s;
    }
    static std::vector<std::string> Flat(const std::vector<TDocumentEntry>& Docs) {
        std::vector<std::string> out;
        for (const TDocumentEntry& d : Docs) {
            std::string s;
            for (const MyAnsiString& f : d.Folders) s += f + "/";
            out.push_back(s + d.FileName);
        }
        return out;
    }
    fs::path Root;
};

TEST_F(DocSearchTest, AllDocumentsMirrorTheFoldersWithTheirPDFs) {
    Touch("A/B/c.pdf");
    Touch("A/B/notes.txt");
    Touch("A/d.PDF.txt");
    Touch("Z/Manual.PDF");
    Touch("Z/deeper/hidden.pdf"); // Z has a PDF: its subfolders are not searched
    Touch(".x/secret.pdf");
    Touch("A/.svn/old.pdf");
    EXPECT_EQ(Flat(SearchPDFDocuments(Stored(), "*.pdf")),
              (std::vector<std::string>{"A/B/c.pdf", "Z/Manual.PDF"}));

    // A PDF lying in the folder itself: the only folder searched.
    Touch("a.pdf");
    EXPECT_EQ(Flat(SearchPDFDocuments(Stored() + "\\", "*.pdf")), (std::vector<std::string>{"a.pdf"}));
    EXPECT_TRUE(SearchPDFDocuments(Stored("missing"), "*.pdf").empty());
}

TEST_F(DocSearchTest, AManualByNameAndFirmwareFilesByPlace) {
    Touch("A/B/c.pdf");
    Touch(".x/c.pdf");
    Touch("B/C.PDF");
    // Depth first in name order: A before B.
    EXPECT_EQ(SearchFileWithName(Stored(), "c.pdf"), Stored("A/B") + "\\c.pdf");
    EXPECT_EQ(SearchFileWithName(Stored("B"), "c.pdf"), Stored("B") + "\\C.PDF");
    EXPECT_EQ(SearchFileWithName(Stored(), "none.pdf"), "");

    // A configuration backup naming four files, three of them present once.
    Touch("Firmware/os1.hx2");
    Touch("Firmware/Motion/mc1.hx2");
    Touch("Firmware/Motion/mctree.hx2");
    Touch("Firmware/.old/app.hx2");
    TRef<TSLObject> backup = SLDecodeString("[D /Info [D /Software [D"
                                            " /OS_Info [D /SoftwareName 'os1' /TreeName '' ]"
                                            " /MC_Info [D /SoftwareName 'mc1' /TreeName 'mctree' ]"
                                            " /INTF_Info [D ]"
                                            " /APP_Info [D /SoftwareName 'app' ] ] ] ]");
    const std::vector<MyAnsiString> names = BackupSoftwareNames(*dynamic_cast<TSLDictionary*>(backup.Get()));
    EXPECT_EQ(names, (std::vector<MyAnsiString>{"os1.hx2", "mc1.hx2", "mctree.hx2", "app.hx2"}));
    std::vector<MyAnsiString> found;
    for (const MyAnsiString& n : names)
        for (const MyAnsiString& p : SearchFileLocation(Stored("Firmware"), n)) found.push_back(p);
    EXPECT_EQ(found, (std::vector<MyAnsiString>{Stored("Firmware") + "\\os1.hx2", Stored("Firmware/Motion") + "\\mc1.hx2", Stored("Firmware/Motion") + "\\mctree.hx2"}));

    // A backup without a layer entry raises the storage library's error.
    TRef<TSLObject> broken = SLDecodeString("[D /Info [D /Software [D /OS_Info [D ] ] ] ]");
    EXPECT_ANY_THROW(BackupSoftwareNames(*dynamic_cast<TSLDictionary*>(broken.Get())));
}

TEST(ReferenceFiles, ErrorListsAndMotionCommands) {
    const TFirmwareLayer& mc = FirmwareLayers()[1];
    EXPECT_EQ(mc.Bit, 2);
    EXPECT_EQ(mc.TreeNameUPID, 0x053C);
    EXPECT_EQ(ErrorListFile("D:\\data\\", mc, true, "VxMotion"), MyAnsiString("D:\\data\\DOC\\RefDoc\\Errors_VxMotion.htm"));
    EXPECT_EQ(ErrorListFile("D:\\data\\", mc, true, ""), std::nullopt) << "an empty tree name writes no list";
    EXPECT_EQ(ErrorListFile("D:\\data", mc, false, ""), MyAnsiString("D:\\data\\DOC\\RefDoc\\MCErrors.htm"));
    EXPECT_EQ(MotionCmdListFile("D:\\data\\"), "D:\\data\\DOC\\RefDoc\\MotionCmdList.htm");
    // The parameter reference: the tree's name, else the layer's default.
    EXPECT_EQ(ReferenceFile("D:\\data\\", mc, "VxMotion"), "D:\\data\\DOC\\RefDoc\\VxMotion.htm");
    EXPECT_EQ(ReferenceFile("D:\\data", mc, ""), "D:\\data\\DOC\\RefDoc\\MCTree.htm");
    const std::pair<int, int> masks[] = {{3, 3}, {7, 12}, {15, 48}, {0, 64}, {1, 64}};
    for (const auto& [level, mask] : masks) EXPECT_EQ(ReferencePermission(level), mask) << level;
}

} // namespace
} // namespace vo
