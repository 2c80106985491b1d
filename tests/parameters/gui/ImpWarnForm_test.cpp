// The import log window through its widgets (offscreen): rows only after
// UpdateAll with their icons, saving through the shared save dialog, Close.
#include "parameters/gui/ImpWarnForm.h"

#include "kernel/PrgVars.h"
#include "platform/FileNames.h"
#include "storagelib/SL20PrcFil.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/ProgramPictures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"

#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo {
namespace {

class ImpWarnFormTest : public ::testing::Test {
protected:
    test::TestShell Shell;
    test::TProgramPictures Pictures{Shell};
    test::TScriptedPromptScope Prompt;
    test::TTempFolder Temp;
};

TEST_F(ImpWarnFormTest, RowsAppearOnlyAfterUpdateAll) {
    TImpWarnForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Parameter Import Log");
    EXPECT_EQ(form.ListView1->headerItem()->text(0), "Parameter UPID");
    EXPECT_EQ(form.ListView1->headerItem()->text(2), "Warning");
    form.Add(iwInfo, "Setup\\Acceleration", 0x100E, "Maximal value has changed!");
    form.Add(iwWarning, "Setup\\Legacy Option", 0x12, "Parameter does not exist in the destination system!");
    form.Add(iwChange, "Setup\\Jerk Limit", 0x12345, "set to default");
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 0);
    form.UpdateAll();
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(form.ListView1->topLevelItem(0)->text(0), "100Eh");
    EXPECT_EQ(form.ListView1->topLevelItem(0)->text(1), "Setup\\Acceleration");
    EXPECT_EQ(form.ListView1->topLevelItem(1)->text(0), "0012h");
    EXPECT_EQ(form.ListView1->topLevelItem(2)->text(0), "12345h");
    EXPECT_EQ(form.ListView1->topLevelItem(2)->text(2), "set to default");
    EXPECT_EQ(TImpWarnForm::RowImage(*form.ListView1, 0), 116);
    EXPECT_EQ(TImpWarnForm::RowImage(*form.ListView1, 1), 115);
    EXPECT_EQ(TImpWarnForm::RowImage(*form.ListView1, 2), 117);
    // Each kind shows its picture of the shared list.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(form.ListView1->topLevelItem(row)->icon(0).cacheKey(),
                  Pictures.List().Icon(TImpWarnForm::RowImage(*form.ListView1, row)).cacheKey());
    EXPECT_FALSE(form.ListView1->topLevelItem(0)->icon(0).isNull());

    // Cleared entries: the rows stay until the next UpdateAll.
    form.Clear();
    EXPECT_EQ(form.MsgCount(), 0);
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 3);
    form.UpdateAll();
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 0);
}

TEST_F(ImpWarnFormTest, SaveWarningsAsksForTheFileAndCloseHides) {
    TImpWarnForm form;
    form.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&form));
    // The close button sits at the middle of its panel.
    EXPECT_EQ(form.Button1->x(), form.Panel1->x() + form.Panel1->width() / 2);
    EXPECT_EQ(form.Button1->text(), "Close");
    form.AFileName = "drive.vkc";
    form.Add(iwChange, "P", 0x0A1F, "m");
    const std::filesystem::path file = Temp.Path() / "saved.log";
    Shell.saveDialogAnswer = RealPathToStored(file);
    QWidget* button = form.ToolBar1->widgetForAction(form.ToolButton1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(form.ToolButton1->text(), "Save Warnings");
    EXPECT_EQ(form.ToolButton1->toolTip(), "Save Import Warnings");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(Shell.saveDialogs.size(), 1u);
    EXPECT_EQ(Shell.saveDialogs[0].Filter, "Import warnings(*.log)|*.log");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Configuration File Name: drive.vkc\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("\r\nChange,0A1Fh, P, m\r\n"), std::string::npos) << text.str();
    EXPECT_EQ(form.AFileName, RealPathToStored(file));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

// The automatic log goes into LOG of the data folder. A folder LOG that
// cannot be made is the reason told (not the missing file it leads to), and
// the paths are the system's own.
TEST_F(ImpWarnFormTest, AnAutomaticLogWhoseFolderCannotBeMadeSaysWhy) {
    const std::filesystem::path data = Temp.Path() / "data";
    std::filesystem::create_directories(data);
    std::ofstream(data / "LOG") << "a file where the folder belongs";
    const MyAnsiString before = UserDataDir();
    SetUserDataDir(RealPathToStored(data) + "\\");
    TImpWarnLog log;
    log.AFileName = "drive.vkc";
    log.Add(iwWarning, "P", 0x12, "m");
    log.SaveWarnings(false);
    SetUserDataDir(before);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    const MyAnsiString text = Prompt.Texts()[0];
    EXPECT_EQ(text.rfind("The import log '" + (data / "LOG" / "ImpLog_").string(), 0), 0u) << text;
    EXPECT_NE(text.find("could not be written (the folder '" + (data / "LOG").string() + "' could not be made: "),
              MyAnsiString::npos)
        << text;
    EXPECT_EQ(text.find('\\'), MyAnsiString::npos) << text;
    EXPECT_EQ(text.find("No such file"), MyAnsiString::npos) << text;
    EXPECT_EQ(log.AFileName, "drive.vkc") << "no log was written";
}

TEST_F(ImpWarnFormTest, TheInstalledFormIsTheProgramsImportLog) {
    TImportWarnings* before = ImportWarnings();
    // Installed at start, the window is made when an import first asks for
    // the log, and only once.
    InstallImpWarnForm();
    EXPECT_EQ(ImpWarnForm(), nullptr);
    TImportWarnings* log = ImportWarnings();
    ASSERT_NE(ImpWarnForm(), nullptr);
    EXPECT_EQ(log, ImpWarnForm());
    log->Add(iwWarning, "P", 0x12, "m");
    EXPECT_EQ(ImportWarnings(), ImpWarnForm());
    EXPECT_EQ(ImportWarnings()->MsgCount(), 1);
    InstallImpWarnForm();
    EXPECT_EQ(ImportWarnings(), ImpWarnForm());
    EXPECT_EQ(ImportWarnings()->MsgCount(), 1);
    // A log installed later replaces a window not yet made.
    delete ImpWarnForm();
    EXPECT_EQ(ImpWarnForm(), nullptr);
    InstallImpWarnForm();
    TImpWarnLog other;
    SetImportWarnings(&other);
    EXPECT_EQ(ImportWarnings(), &other);
    EXPECT_EQ(ImpWarnForm(), nullptr);
    SetImportWarnings(before);
}

} // namespace
} // namespace vo
