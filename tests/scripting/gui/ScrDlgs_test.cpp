// The script class "FileDialog" through the program's own file dialog, and
// the print service printing into a PDF file.
#include "scripting/gui/ScrDlgs.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "kernel/gui/prtQtPrinter.h"
#include "platform/FileNames.h"
#include "scripting/prtScript.h"
#include "tests/scripting/gui/GuiScriptTest.h"

namespace vo::test {
namespace {

// Fixture that announces the "FileDialog" class to the script manager and gives each test a
// directory of its own. The dialog is a real Qt one, so tests that execute it pass a partner that
// presses keys while the script's step is blocked in the modal loop.
class FileDialogScriptTest : public GuiScriptTest {
protected:
    void SetUp() override {
        GuiScriptTest::SetUp();
        Manager->AnnounceScriptClass("FileDialog", &Dialogs, 1);
        // The process id and the test name keep test processes running at the same time out of
        // each other's directories.
        Dir = std::filesystem::temp_directory_path() /
            ("vo-scrdlgs-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override {
        // The base goes first: it settles the event loop and purges the release pool, and only
        // after that can the object count be expected to reach zero.
        GuiScriptTest::TearDown();
        EXPECT_EQ(Dialogs.ObjectCount(), 0u);
        std::filesystem::remove_all(Dir);
    }
    // Like RunTask, but defines "preset" as a path inside Dir. The name is added after the start
    // and before RunUntil turns the event loop that drives the script, so it is there when the
    // script looks it up.
    std::unique_ptr<TScriptTask> RunWithDir(const std::string& Text, const std::function<void()>& Partner = {}) {
        auto task = StartTask(Text);
        auto* global = static_cast<TSLDictionary*>(SLContextImpl(task->GetContext()).DictStack().GetObjAtIndex(0));
        global->AddObject("preset", MakeRef<TSLString>(RealPathToStored(Dir / "preset.txt")).Get());
        EXPECT_TRUE(RunUntil([&] { return !task->GetRunning(); }, Partner));
        return task;
    }
    // Null until a file dialog is visible; partners run on every timer tick and have to check for
    // that.
    static QFileDialog* Shown() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }

    TFileDlgScriptClass Dialogs;
    std::filesystem::path Dir;
};

TEST_F(FileDialogScriptTest, FilterTitleAndTypes) {
    // Type 2 is refused, and the handler's message is the only thing left on the stack. AddFilter
    // takes the pattern before the description, while Filter() lists the description first.
    auto task = RunTask(
        "[B 2 FileDialog] [B /Msg get] tryexcept 0 FileDialog /d exch def "
        "'*.txt' 'Text files (*.txt)' d.AddFilter '*.*' 'All files (*.*)' d.AddFilter 'Pick' d.SetTitle");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'invalid FileDialog type'");
    TFileDlgScriptObject* obj = Dialogs.ObjectOf(1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->Filter(), "Text files (*.txt)|*.txt|All files (*.*)|*.*");
    EXPECT_EQ(obj->Dialog()->acceptMode(), QFileDialog::AcceptOpen);
    // The first task is replaced only after the second has finished, so the new dialog gets number
    // 2. Clear empties the file name, filter and default extension but leaves the title.
    task = RunTask("1 FileDialog /d exch def 'T' d.SetTitle '*.a' 'A' d.AddFilter 'a' d.SetDefExt 'n' d.SetFileName "
                   "d.Clear d.GetFileName");
    TFileDlgScriptObject* save = Dialogs.ObjectOf(2);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(Results(*task), "''");
    EXPECT_EQ(save->Title(), "T");
    EXPECT_EQ(save->Filter(), "");
    EXPECT_EQ(save->DefExt(), "");
    EXPECT_EQ(save->Dialog()->acceptMode(), QFileDialog::AcceptSave);
}

TEST_F(FileDialogScriptTest, CancelKeepsThePresetName) {
    QString title;
    QStringList filters;
    auto task = RunWithDir(
        "0 FileDialog /d exch def preset d.SetFileName 'Open it' d.SetTitle "
        "'*.txt;*.log' 'Texts' d.AddFilter d.Execute d.GetFileName preset eq",
        [&] {
            if (QFileDialog* d = Shown()) {
                // Title and filters are copied before Escape, which ends the dialog. The script
                // then leaves 0 from Execute and #1 from the comparison, printed bottom first as
                // "0 #1".
                title = d->windowTitle();
                filters = d->nameFilters();
                QTest::keyClick(d, Qt::Key_Escape);
            }
        });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "0 #1");
    EXPECT_EQ(title, "Open it");
    EXPECT_EQ(filters, QStringList{"Texts (*.txt *.log)"});
}

TEST_F(FileDialogScriptTest, ATypedNameGetsTheDefaultExtension) {
    auto task = RunWithDir("1 FileDialog /d exch def preset d.SetFileName 'txt' d.SetDefExt d.Execute d.GetFileName",
                           [&] {
                               if (QFileDialog* d = Shown()) {
                                   auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
                                   // A failed ASSERT here leaves only the lambda, not the test.
                                   ASSERT_NE(edit, nullptr);
                                   // "out" has no extension, so 'txt' is appended, and the preset
                                   // has put the dialog in Dir: the result is Dir/out.txt.
                                   edit->setText("out");
                                   QTest::keyClick(edit, Qt::Key_Return);
                               }
                           });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "1 '" + RealPathToStored(Dir / "out.txt") + "'");
}

TEST_F(FileDialogScriptTest, PrintServiceWritesAPdfOfTheExpectedPages) {
    const std::filesystem::path pdf = Dir / "script.pdf";
    TPLPdfPrinter printer(QString::fromStdString(pdf.string()), 300);
    TPrintScriptClass prints(&printer);
    Manager->AnnounceScriptClass("PrintService", &prints, 1);
    // Sections 0 and 2 take the header and footer, section 1 the body. The loop's pop drops the
    // counter, and 150 lines with breaks are enough to overflow one page.
    auto task = RunTask(
        "PrintService /p exch def p.CreateDoc pop 'Arial' 400 17 p.CreateFont /bi exch def "
        "0 p.SetSection bi p.SetFont 'Header' p.AddText 2 p.SetSection 'Footer' p.AddText 1 p.SetSection "
        "1 1 150 [B pop 'Body line' p.AddText p.AddBreak] for p.BeginPrint p.FinishPrint");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    TPrintScriptObject* obj = prints.ObjectOf(1);
    ASSERT_NE(obj, nullptr);
    const int pages = obj->Document()->GetPageCount();
    EXPECT_GE(pages, 2);
    std::ifstream in(pdf, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    // [^s] skips the "/Type /Pages" tree nodes, so only single pages are counted.
    const std::regex page("/Type\\s*/Page[^s]");
    EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()), pages);
    // The script's objects have to go while prints and printer still exist; both are locals and
    // are gone before TearDown purges.
    task.reset();
    Purge();
}

} // namespace
} // namespace vo::test
