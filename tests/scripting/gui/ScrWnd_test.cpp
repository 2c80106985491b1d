// The script debugger window on a debug run: its tab and caption, the next
// token in bold, stepping, a breakpoint set at the caret and run to, the
// greyed end, the views panel, and closing the window during the run.
#include "scripting/gui/ScrWnd.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include "tests/scripting/gui/GuiScriptTest.h"
#include "tests/support/QtWaits.h"

namespace vo::test {
namespace {

class DebuggerWindowTest : public GuiScriptTest {
protected:
    void SetUp() override {
        GuiScriptTest::SetUp();
        SetScriptDebuggerViewFactory([this]() -> TScriptDebuggerView* {
            Views.push_back(std::make_unique<TScrView>());
            return Views.back().get();
        });
        TScrView::SetSourceReader([this](const MyAnsiString& Name) {
            const auto it = Mem->Texts.find(Name.substr(Name.find('\\') + 1));
            return it == Mem->Texts.end() ? MyAnsiString() : it->second;
        });
    }
    void TearDown() override {
        Task.reset();
        Purge();
        Views.clear();
        SetScriptDebuggerViewFactory({});
        TScrView::SetSourceReader({});
        GuiScriptTest::TearDown();
    }
    void StartDebug(const char* Name, const std::string& Text) {
        Mem->Texts[Name] = Text;
        Source = Text;
        Task = std::make_unique<TScriptTask>(nullptr, &Tasks);
        Task->SetDebug(true);
        Task->LoadScript(Name);
        Task->Start();
        ASSERT_TRUE(RunUntil([&] { return View() && View()->RunAct->isEnabled(); }));
    }
    TScrView* View() const { return Views.empty() ? nullptr : Views.back().get(); }
    QTextEdit* Editor() const { return qobject_cast<QTextEdit*>(View()->ScriptPgCtrl->currentWidget()); }
    QTextCharFormat FormatAt(int Pos) const {
        QTextCursor c(Editor()->document());
        c.setPosition(Pos + 1);
        return c.charFormat();
    }
    int Pos(const std::string& Token) const { return static_cast<int>(Source.find(Token)); }
    // The first run of characters of the editor for which Is holds: its
    // place and its text (line breaks as "\n"); -1 when there is none.
    std::pair<int, QString> Run(const std::function<bool(int)>& Is) const {
        const QString text = Editor()->toPlainText();
        int begin = 0;
        while (begin < text.size() && !Is(begin)) ++begin;
        if (begin == text.size()) return {-1, {}};
        int end = begin;
        while (end < text.size() && Is(end)) ++end;
        return {begin, text.mid(begin, end - begin)};
    }
    std::pair<int, QString> BoldRun() const {
        return Run([&](int P) { return FormatAt(P).fontWeight() == QFont::Bold; });
    }
    // A key to the window; waits until the run waits for the next command.
    void Key(Qt::Key K) {
        QTest::keyClick(View(), K);
        RunUntil([&] { return !Task->GetRunning() || View()->RunAct->isEnabled(); });
    }

    std::vector<std::unique_ptr<TScrView>> Views;
    std::unique_ptr<TScriptTask> Task;
    std::string Source;
};

TEST_F(DebuggerWindowTest, StepsBreaksRunsAndGreysTheEnd) {
    StartDebug("x.sct", "[B 1 2\n add\n 3 mul ]");
    TScrView* v = View();
    v->show();
    v->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(v));
    EXPECT_EQ(v->windowTitle(), "ScriptDebugger - [x.sct]");
    ASSERT_EQ(v->ScriptPgCtrl->count(), 1);
    EXPECT_EQ(v->ScriptPgCtrl->tabText(0), "x.sct");
    EXPECT_EQ(FormatAt(Pos("1")).fontWeight(), QFont::Bold);

    Key(Qt::Key_F7);
    EXPECT_NE(FormatAt(Pos("1")).fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(Pos("2")).fontWeight(), QFont::Bold);

    QTextCursor caret(Editor()->document());
    caret.setPosition(Pos("mul") + 1);
    Editor()->setTextCursor(caret);
    Key(Qt::Key_F5);
    EXPECT_EQ(FormatAt(Pos("mul")).foreground().color(), QColor(Qt::red));

    Key(Qt::Key_F9);
    ASSERT_TRUE(Task->GetRunning());
    EXPECT_EQ(FormatAt(Pos("mul")).fontWeight(), QFont::Bold);
    EXPECT_NE(FormatAt(Pos("add")).fontWeight(), QFont::Bold);
    // The operand stack shows what the script has computed so far.
    ASSERT_EQ(v->OpStkView->topLevelItemCount(), 2);

    Key(Qt::Key_F9);
    ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
    EXPECT_EQ(Task->Result, 0) << Task->GetErrorMsg();
    EXPECT_EQ(FormatAt(Pos("mul")).foreground().color(), v->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_FALSE(v->RunAct->isEnabled());
}

// A run to the end greys the last token it executed, not the one it began
// at; in a text with CR LF line ends every kind of token (here a number) is
// marked where the window shows it.
TEST_F(DebuggerWindowTest, ARunToTheEndGreysItsLastToken) {
    StartDebug("r.sct", "[B 1 2\n add\n 3 mul ]");
    TScrView* v = View();
    v->show();
    v->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(v));
    const QColor grey = v->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(FormatAt(Pos("1")).fontWeight(), QFont::Bold);
    Key(Qt::Key_F9);
    ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
    EXPECT_EQ(Task->Result, 0) << Task->GetErrorMsg();
    EXPECT_EQ(FormatAt(Pos("mul")).foreground().color(), grey);
    EXPECT_NE(FormatAt(Pos("1")).foreground().color(), grey);
    EXPECT_NE(FormatAt(Pos("1")).fontWeight(), QFont::Bold);
}

TEST_F(DebuggerWindowTest, CrLfTextsAreMarkedWhereTheWindowShowsThem) {
    StartDebug("c.sct", "[B 1 2\r\n add\r\n 3 mul ]");
    Source = "[B 1 2\n add\n 3 mul ]"; // as the window shows it
    View()->show();
    View()->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(View()));
    // Each step waits until the mark has moved on.
    for (const char* next : {"2", "add", "3"}) {
        Key(Qt::Key_F7);
        ASSERT_TRUE(RunUntil([&] { return FormatAt(Pos(next)).fontWeight() == QFont::Bold; })) << next;
    }
    EXPECT_NE(FormatAt(Pos("add")).fontWeight(), QFont::Bold);
    Key(Qt::Key_F9);
    ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
    EXPECT_EQ(FormatAt(Pos("mul")).foreground().color(), View()->palette().color(QPalette::Disabled, QPalette::Text));
}

// The mark covers the whole token where the window shows it, a string with
// both its quotes, whatever the line ends before or inside it: CR LF, a CR
// alone, CR CR LF. A breakpoint set at the caret covers its name likewise.
TEST_F(DebuggerWindowTest, MarksCoverWholeTokensWhateverTheLineEnds) {
    struct Case {
        const char* Name;
        std::string Text;
        std::vector<std::string> Marks; // each step's mark, in the order of the text
    };
    const Case cases[] = {
        {"crlf.sct", "[B 1\r\n 'two' pop\r\n 'x' pop ]", {"1", "'two'", "pop", "'x'", "pop"}},
        // An escaped quote inside; two quotes in a row end one string and
        // begin the next.
        {"quotes.sct", "[B 1\r\n 'it@'s' pop\r\n 'a''b' pop pop ]", {"1", "'it@'s'", "pop", "'a'", "'b'", "pop", "pop"}},
        {"cr.sct", "[B 1\r 'two' pop\r 'x' pop ]", {"1", "'two'", "pop", "'x'", "pop"}},
        {"crcrlf.sct", "[B 1\r\r\n 'two' pop\r\r\n 'x' pop ]", {"1", "'two'", "pop", "'x'", "pop"}},
        {"lines.sct", "[B 1\r\n 'one\r\ntwo' pop 'x' pop ]", {"1", "'one\ntwo'", "pop", "'x'", "pop"}},
        // Letters code page 1252 lacks, one beyond the first plane (two
        // places in the window), as a UTF-8 file's text reads.
        {"cyr.sct", "[B '\x81\xD0\xB6\x81\xF0\x9F\x98\x80' pop\r\n '\x81\xD0\xB6x' pop ]", {"'\xD0\xB6\xF0\x9F\x98\x80'", "pop", "'\xD0\xB6x'", "pop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartDebug(c.Name, c.Text);
        View()->show();
        const QString shown = Editor()->toPlainText();
        int from = 0;
        for (std::size_t i = 0; i < c.Marks.size(); ++i) {
            const int at = shown.indexOf(QString::fromStdString(c.Marks[i]), from);
            ASSERT_GE(at, 0) << c.Marks[i];
            from = at + 1;
            ASSERT_TRUE(RunUntil([&] { return BoldRun().first == at; })) << c.Marks[i] << " at " << BoldRun().first;
            EXPECT_EQ(BoldRun().second.toStdString(), c.Marks[i]);
            if (i + 1 < c.Marks.size()) Key(Qt::Key_F7);
        }
        if (std::string_view(c.Name) == "cr.sct") {
            // The second "pop", after two lone CRs.
            QTextCursor caret(Editor()->document());
            caret.setPosition(shown.lastIndexOf("pop") + 1);
            Editor()->setTextCursor(caret);
            Key(Qt::Key_F5);
            EXPECT_EQ(Run([&](int P) { return FormatAt(P).foreground().color() == QColor(Qt::red); }).second, "pop");
        }
        Key(Qt::Key_F9);
        ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
        EXPECT_EQ(Task->Result, 0) << Task->GetErrorMsg();
    }
}

TEST_F(DebuggerWindowTest, TheCheckedViewsShareThePanel) {
    StartDebug("v.sct", "[B 1 2 add ]");
    TScrView* v = View();
    v->resize(782, 586);
    v->show();
    QCoreApplication::processEvents();
    // "Operand Stack" and "Dict Stack" at first.
    EXPECT_TRUE(v->OpStkView->isVisibleTo(v));
    EXPECT_TRUE(v->DictStkView->isVisibleTo(v));
    EXPECT_TRUE(v->DbgViewControls[1]->isVisibleTo(v));
    v->ViewItems[1]->trigger();
    EXPECT_FALSE(v->DictStkView->isVisibleTo(v));
    for (std::size_t tag = 1; tag < 9; ++tag) EXPECT_FALSE(v->DbgViewControls[tag]->isVisibleTo(v)) << tag;
    EXPECT_EQ(v->OpStkView->geometry().right() + 1, v->DbgViews->width());
    // None at all: nothing shows, and nothing fails.
    v->ViewItems[0]->trigger();
    for (QWidget* w : v->DbgViewControls) EXPECT_FALSE(w->isVisibleTo(v));
    v->ViewItems[4]->trigger();
    ASSERT_EQ(v->VarView->topLevelItemCount(), 2);
    EXPECT_EQ(v->VarView->topLevelItem(0)->text(0), "ObjectCount");
}

// The run opens the window in front with its views laid out and filled, no
// View item touched; a breakpoint where no name is says so.
TEST_F(DebuggerWindowTest, TheRunShowsTheWindowInFrontWithItsViewsFilled) {
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(&other));
    StartDebug("f.sct", "[B 'some text' 1 pop ]");
    TScrView* v = View();
    ASSERT_TRUE(v->isVisible());
    EXPECT_TRUE(vo::test::WaitForWindowActive(v));
    QCoreApplication::processEvents();
    const int panel = v->DbgViews->width();
    EXPECT_GT(panel, 300);
    EXPECT_GT(v->OpStkView->width(), panel / 3);
    EXPECT_GT(v->DictStkView->width(), panel / 3);
    EXPECT_GT(v->OpStkView->height(), 20);
    EXPECT_GT(v->DictStkView->topLevelItemCount(), 0) << "the dictionary stack is shown from the start";

    QTextCursor caret(Editor()->document());
    caret.setPosition(Pos("text"));
    Editor()->setTextCursor(caret);
    Key(Qt::Key_F5);
    EXPECT_EQ(v->StatusPanel->text(), NoBreakpointHereText);
    EXPECT_NE(FormatAt(Pos("text")).foreground().color(), QColor(Qt::red));
}

// The dictionary stack lists each dictionary by its name and size with its
// entries under it: the script's own (the top one) open from the start, the
// program's below it closed. What the user opens or closes stays so from
// step to step.
TEST_F(DebuggerWindowTest, TheDictionaryStackShowsEachDictionarysEntries) {
    StartDebug("d.sct", "[B /n 5 def /inner [D /a 1 ] def 1 pop 2 pop 3 pop ]");
    TScrView* v = View();
    v->show();
    v->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(v));
    QTreeWidget* t = v->DictStkView;
    auto entry = [](QTreeWidgetItem* Parent, const char* Name) -> QTreeWidgetItem* {
        for (int i = 0; Parent && i < Parent->childCount(); ++i)
            if (Parent->child(i)->text(0).startsWith(QString(Name) + ": ")) return Parent->child(i);
        return nullptr;
    };
    ASSERT_EQ(t->topLevelItemCount(), 3);
    // (No script class is announced here: "Create" is empty and written whole.)
    const char* const names[] = {"0: Dictionary Global (", "1: [D:Create ]", "2: Dictionary System ("};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(t->topLevelItem(i)->text(0).startsWith(names[i])) << t->topLevelItem(i)->text(0).toStdString();
        EXPECT_EQ(t->topLevelItem(i)->childCount() > 0, i != 1) << i;
        EXPECT_EQ(t->topLevelItem(i)->isExpanded(), i == 0) << i;
    }
    EXPECT_NE(entry(t->topLevelItem(0), "log"), nullptr);
    EXPECT_NE(entry(t->topLevelItem(2), "add"), nullptr);

    for (int i = 0; i < 10 && !entry(t->topLevelItem(0), "inner"); ++i) Key(Qt::Key_F7);
    QTreeWidgetItem* top = t->topLevelItem(0);
    EXPECT_TRUE(top->text(0).startsWith("0: Dictionary Global (3 entries)")) << top->text(0).toStdString();
    ASSERT_NE(entry(top, "n"), nullptr);
    EXPECT_EQ(entry(top, "n")->text(0), "n: 5");
    QTreeWidgetItem* inner = entry(top, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->text(0), "inner: [D /a 1 ]");
    ASSERT_EQ(inner->childCount(), 1);
    EXPECT_EQ(inner->child(0)->text(0), "a: 1");
    EXPECT_FALSE(inner->isExpanded());

    // Opened with the keyboard, it stays open at the next step; the top
    // dictionary closed stays closed.
    t->setFocus();
    t->setCurrentItem(inner);
    QTest::keyClick(t, Qt::Key_Right);
    ASSERT_TRUE(inner->isExpanded());
    Key(Qt::Key_F7);
    ASSERT_TRUE(entry(t->topLevelItem(0), "inner"));
    EXPECT_TRUE(entry(t->topLevelItem(0), "inner")->isExpanded()) << "a step closed what the user opened";
    t->setCurrentItem(t->topLevelItem(0));
    QTest::keyClick(t, Qt::Key_Left);
    ASSERT_FALSE(t->topLevelItem(0)->isExpanded());
    Key(Qt::Key_F7);
    EXPECT_FALSE(t->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(entry(t->topLevelItem(0), "inner")->isExpanded());

    Key(Qt::Key_F9);
    ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
    EXPECT_EQ(Task->Result, 0) << Task->GetErrorMsg();
}

// Aborted from the task manager while it waits for a step: the window says
// so, greys the token it stood at and offers no more steps.
TEST_F(DebuggerWindowTest, AnAbortedRunEndsInTheWindow) {
    StartDebug("a.sct", "[B 1 'two' pop ]");
    TScrView* v = View();
    v->show();
    v->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(v));
    Key(Qt::Key_F7);
    ASSERT_TRUE(RunUntil([&] { return BoldRun().second == "'two'"; }));
    Task->Abort();
    ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
    EXPECT_EQ(Task->Result, 1);
    EXPECT_EQ(v->StatusPanel->text(), ScriptAbortedStatus);
    EXPECT_EQ(FormatAt(Pos("'two'")).foreground().color(), v->palette().color(QPalette::Disabled, QPalette::Text));
    for (QAction* a : {v->RunAct, v->StepIntoAct, v->StepOverAct}) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

// A failure that names a file names it in the status line as the user
// knows it, not in its stored form.
TEST_F(DebuggerWindowTest, TheStatusLineNamesFilesByTheirPaths) {
    StartDebug("p.sct", "[B '\\tmp\\no such folder\\x.stx' loadobj ]");
    View()->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(View()));
    Key(Qt::Key_F9);
    ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
    EXPECT_EQ(View()->StatusPanel->text().toStdString(),
              "[p.sct, 1] Runtime error: TStorageManager.GetObject: object with name '/tmp/no such folder/x.stx' not "
              "found (loadobj: TStorageManager is the program's name for the storage of named objects)");
}

TEST_F(DebuggerWindowTest, ClosingTheWindowAbortsTheRun) {
    StartDebug("c.sct", "[B 1 2 add ]");
    View()->close();
    ASSERT_TRUE(RunUntil([&] { return !Task->GetRunning(); }));
    EXPECT_EQ(Task->Result, 1);
    EXPECT_NE(Task->GetErrorMsg().find("script task aborted"), std::string::npos) << Task->GetErrorMsg();
}

TEST_F(DebuggerWindowTest, TheWindowOutlivesItsDebuggerAndIgnoresCommands) {
    StartDebug("o.sct", "[B 1 ]");
    TScrView* v = View();
    Task.reset();
    Purge();
    EXPECT_EQ(v->Model(), nullptr);
    v->RunAct->trigger();
    v->ToggleBreakAct->trigger();
    v->close();
}

} // namespace
} // namespace vo::test
