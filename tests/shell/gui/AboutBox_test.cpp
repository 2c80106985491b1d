// The about box and the release-information window through their widgets:
// the texts from the vendor information, the contacts' lines, the logo by
// company ID, the text files of the program folder (missing: empty, no
// message), the pictures (a damaged one shows none), the home page, and OK
// and Escape closing the release window too.
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "shell/AboutInfo.h"
#include "shell/ShellSettings.h"
#include "shell/gui/AboutBox.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/PrgView.h"
#include "kernel/PrgObjs.h"
#include "shell/gui/VerInfoForm.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "tests/support/DataDir.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace vo {
namespace {

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::path(::testing::TempDir()) /
            ("aboutbox-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        fs::create_directories(Root / "Pictures");
        for (const char* p : {"About.jpg", "Logo.jpg"})
            fs::copy_file(fs::path(test::DataDir()) / "Pictures" / p, Root / "Pictures" / p);
        S.WorkDir = RealPathToStored(Root) + "\\";
        Vendor(1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    void Vendor(int CompanyID) {
        Keep = SLDecodeString(
            "[D /CompanyInfos [D /CompanyID " + std::to_string(CompanyID) +
            " /HomePage 'www.velkor.example' /Contacts [A [A 'Support' 'mail a' '1' ] [A 'Sales' 'mail c' '2' ] ] ]"
            " /ProductInfos [D /ProgramName 'Velkor-Ovra' /ProgramVersionCaption '4.2' /CopyrightText '(c) us' ] ]");
        auto* d = dynamic_cast<TSLDictionary*>(Keep.Get());
        S.CompanyInfo = dynamic_cast<TSLDictionary*>(d->FindObjWithName("CompanyInfos"));
        S.ProductInfo = dynamic_cast<TSLDictionary*>(d->FindObjWithName("ProductInfos"));
    }
    static QStringList Lines(const QPlainTextEdit& M) { return M.toPlainText().split('\n'); }

    fs::path Root;
    TShellSettings S;
    TRef<TSLObject> Keep;
    test::TScriptedPromptScope Prompt;
};

TEST_F(AboutBoxTest, TextsContactsPicturesAndTheAgreement) {
    TVersionInfoForm info(S);
    TAboutBoxForm box(S, info);
    box.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&box));
    EXPECT_EQ(box.windowTitle().toStdString(), "About ");
    EXPECT_EQ(box.ProgramLbl->text().toStdString(), "Velkor-Ovra - 4.2");
    EXPECT_EQ(box.HomeLbl->text().toStdString(), "www.velkor.example");
    EXPECT_EQ(box.CopyrightLbl->text().toStdString(), "(c) us");
    // Two contacts of three strings: eight lines (the memo's last line is the
    // empty one after the second contact).
    EXPECT_EQ(Lines(*box.ContactsMemo), (QStringList{"Support", "mail a", "1", "", "Sales", "mail c", "2", ""}));
    EXPECT_TRUE(box.VelkorImage->isVisible());
    EXPECT_FALSE(box.Image1->pixmap().isNull());
    EXPECT_FALSE(box.VelkorImage->pixmap().isNull());
    // No agreement file: an empty memo and no message.
    EXPECT_TRUE(box.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(Prompt.Count(), 0u);
    box.close();

    // The agreement as it stands (code page 1252), a company ID other than 1,
    // and a damaged picture.
    std::ofstream(Root / "brask_ag_eula.txt", std::ios::binary) << "First line\r\nZ\xFCrich\r\n";
    std::string jpeg;
    {
        std::ifstream in(Root / "Pictures" / "About.jpg", std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(Root / "Pictures" / "About.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    Vendor(2);
    box.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&box));
    EXPECT_EQ(Lines(*box.Memo1), (QStringList{"First line", QString::fromUtf8("Z\u00FCrich")}));
    EXPECT_FALSE(box.VelkorImage->isVisible());
    EXPECT_TRUE(box.Image1->pixmap().isNull());
    EXPECT_EQ(Prompt.Count(), 0u);
}

// Opened from the modal about box, the release information comes above it and
// takes the input (it is not left behind, blocked by the box).
TEST_F(AboutBoxTest, ReleaseInfoFromTheModalBoxComesAboveIt) {
    std::ofstream(Root / "ReleaseInfo.txt") << "Release 4.2\n";
    TVersionInfoForm info(S);
    TAboutBoxForm box(S, info);
    bool onTop = false;
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(box.Button3, Qt::LeftButton);
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&info));
        onTop = QApplication::activeModalWidget() == &info;
        info.close();
        box.accept();
    });
    box.exec();
    EXPECT_TRUE(onTop);
}

TEST_F(AboutBoxTest, ReleaseInfoOpensBesideAndClosesWithTheBox) {
    std::ofstream(Root / "ReleaseInfo.txt") << "Release 4.2\nFixed things\n";
    TVersionInfoForm info(S);
    TAboutBoxForm box(S, info);
    std::vector<MyAnsiString> opened;
    auto keep = HomePageOpener();
    HomePageOpener() = [&](const MyAnsiString& Url) {
        opened.push_back(Url);
        return true;
    };
    for (bool escape : {true, false}) {
        box.show();
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&box));
        QTest::mouseClick(box.Button3, Qt::LeftButton);
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&info));
        EXPECT_EQ(info.windowTitle().toStdString(), "Release Info");
        EXPECT_EQ(Lines(*info.Memo1), (QStringList{"Release 4.2", "Fixed things"}));
        // The OK button sits in the middle of its panel.
        EXPECT_LE(std::abs(info.Button1->geometry().center().x() - info.Panel1->width() / 2), 1);
        if (escape)
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            QTest::mouseClick(box.Button1, Qt::LeftButton);
        EXPECT_FALSE(box.isVisible());
        EXPECT_FALSE(info.isVisible());
    }
    box.show();
    QTest::mouseClick(box.Button2, Qt::LeftButton);
    QTest::mouseClick(box.HomeLbl, Qt::LeftButton);
    HomePageOpener() = keep;
    EXPECT_EQ(opened.size(), 2u);
    box.close();
}

TEST(ProgramViewer, ListsTheObjectRegistryEachTimeItShows) {
    static int object = 0;
    TObjectRegistryManager& reg = ObjectRegistryManager();
    if (!reg.ObjectExists("ViewerTestObject"))
        reg.RegisterObject(&object, "ViewerTestObject", "TestType", 3, 14);
    TProgramViewer v;
    v.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&v));
    ASSERT_EQ(v.ObjListView->topLevelItemCount(), reg.GetCount());
    const QTreeWidgetItem* last = v.ObjListView->topLevelItem(reg.GetCount() - 1);
    EXPECT_EQ(last->text(0).toStdString(), reg.GetRegItem(reg.GetCount() - 1).Name());
    const int row = [&] {
        for (int i = 0; i < reg.GetCount(); ++i)
            if (reg.GetRegItem(i).Name() == "ViewerTestObject")
                return i;
        return -1;
    }();
    ASSERT_GE(row, 0);
    const QTreeWidgetItem* item = v.ObjListView->topLevelItem(row);
    EXPECT_EQ(item->text(1).toStdString(), "TestType");
    EXPECT_EQ(item->text(2).toStdString(), "3");
    EXPECT_EQ(item->text(3).toStdString(), "14");
    EXPECT_EQ(v.PageControl1->tabText(0).toStdString(), "Objects");
}

TEST(AboutInfo, ReadingTextFiles) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("abouttext-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    EXPECT_TRUE(ReadTextFileLines(RealPathToStored(dir / "none.txt")).Lines.empty());
    EXPECT_TRUE(ReadTextFileLines(RealPathToStored(dir / "none.txt")).Error.empty());
    // A folder in place of the file reads as no file.
    fs::create_directories(dir / "ReleaseInfo.txt");
    TShellSettings s;
    s.WorkDir = RealPathToStored(dir) + "\\";
    EXPECT_TRUE(ReadTextFileLines(ReleaseInfoFile(s)).Lines.empty());
    EXPECT_EQ(AgreementFile(s), RealPathToStored(dir) + "\\brask_ag_eula.txt");
    fs::remove_all(dir);
}

// The shipped vendor file: "@" starts an escape in the notation, so the
// e-mail addresses of the contacts must be written with "@@".
TEST(AboutInfo, ShippedContactsShowTheirMailAddresses) {
    std::ifstream in(test::DataDir() + "/Archives/Config/VendorInfo.stx", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TRef<TSLObject> v = SLDecodeString(text);
    auto* root = dynamic_cast<TSLDictionary*>(v.Get());
    ASSERT_NE(root, nullptr);
    auto* company = dynamic_cast<TSLDictionary*>(root->GetObjWithName("CompanyInfos"));
    ASSERT_NE(company, nullptr);
    auto* contacts = dynamic_cast<TSLArray*>(company->GetObjWithName("Contacts"));
    ASSERT_NE(contacts, nullptr);
    std::vector<std::string> mails;
    for (int i = 0; i < contacts->GetCount(); ++i)
        mails.emplace_back(dynamic_cast<TSLArray&>(*contacts->GetObjAtIndex(i)).GetStrAtIndex(1));
    EXPECT_EQ(mails, (std::vector<std::string>{"support@velkor.example", "sales@velkor.example"}));
}

} // namespace
} // namespace vo
