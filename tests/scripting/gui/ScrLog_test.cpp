// The script class "LogMemo" through its real window: lines and the last
// line, font styles and colours in plain and rich mode, the getters after
// "Close", and the rules of closing the window while its script runs.
#include "scripting/gui/ScrLog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>

#include "tests/scripting/gui/GuiScriptTest.h"
#include "tests/support/ScriptedPrompt.h"

namespace vo::test {
namespace {

// Drives the log window through scripts and checks the text, the styles and the lifetime of the
// window. A script's memo object and its window can end apart: "Close" takes the window from the
// object, while a shown window can outlive the object. The tests therefore watch windows through
// QPointer, and release a run with task.reset(), Purge and Settle, in that order, before they look
// at what is left. Prompt records the questions the window asks, so a test can also show that none
// was asked.
class LogMemoScriptTest : public GuiScriptTest {
protected:
    void SetUp() override {
        GuiScriptTest::SetUp();
        Manager->AnnounceScriptClass("LogMemo", &Memos, 1);
    }
    void TearDown() override {
        GuiScriptTest::TearDown();
        EXPECT_EQ(Memos.ObjectCount(), 0u);
    }
    // nullptr has two meanings: no such object yet, or an object whose window the script has
    // closed.
    TScrLogForm* Window(int32_t Handle = 1) {
        TLogMemoScriptObject* obj = Memos.ObjectOf(Handle);
        return obj ? obj->Form() : nullptr;
    }

    TLogMemoScriptClass Memos;
    TScriptedPromptScope Prompt;
};

TEST_F(LogMemoScriptTest, LinesStylesAndSizes) {
    auto task = RunTask(
        "LogMemo /m exch def m.GetCaption 'Mine' m.SetCaption m.GetCaption "
        "'ub' m.SetFontStyle m.GetFontStyle 'xsIb' m.SetFontStyle m.GetFontStyle '' m.SetFontStyle m.GetFontStyle "
        "17 m.SetFontSize m.GetFontSize 400 300 m.SetSize m.GetSize 20 10 m.SetPosition m.GetPosition "
        "'first' m.AddToLine 'two' m.Log ' more' m.AddToLine 'three' m.Log "
        "true m.ShowStatusBar 'status' m.SetStatusMsg true m.ShowProgressPanel 'Reading' m.SetActionText "
        "40 m.SetProgress");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    // Height and top end up on top.
    EXPECT_EQ(Results(*task), "'Script window' 'Mine' 'BU' 'BIS' '' 17 400 300 20 10");
    TScrLogForm* w = Window();
    ASSERT_NE(w, nullptr);
    // AddToLine on an empty memo starts the first line, otherwise it extends the last one. Log
    // starts a new line: "first", then "two" extended by " more", then "three".
    EXPECT_EQ(w->Text(), "first\ntwo more\nthree");
    EXPECT_FALSE(w->isVisible());
    // The window was never shown, so isVisible() would be false for its parts as well. isHidden()
    // tells whether the part itself is switched off.
    EXPECT_FALSE(w->StatusBar->isHidden());
    EXPECT_EQ(w->StatusPanel->text(), "status");
    EXPECT_FALSE(w->ProgressPanel->isHidden());
    EXPECT_EQ(w->ActionLabel->text(), "Reading");
    EXPECT_EQ(w->ProgressBar->value(), 40);
}

// The window is read by a person: letters code page 1252 lacks, as a UTF-8
// script writes them, are shown as the letters, also one cut from its word.
TEST_F(LogMemoScriptTest, LettersOutsideTheCodePageAreShownAsTheLetters) {
    const std::string privod = "'" + KeptLiteral("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xBE\xD0\xB4") + "'"; // Привод
    auto task = RunTask("LogMemo /m exch def " + privod + " m.SetCaption " + privod + " m.Log " + privod +
                        " 0 1 getsubstr m.Log true m.ShowStatusBar " + privod + " m.SetStatusMsg true "
                                                                                "m.ShowProgressPanel " +
                        privod + " m.SetActionText");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    TScrLogForm* w = Window();
    ASSERT_NE(w, nullptr);
    const QString word = QString::fromUtf8("Привод");
    EXPECT_EQ(w->windowTitle(), word);
    // "0 1 getsubstr" cuts one character, which is two bytes in UTF-8; a cut by bytes would leave
    // half a letter.
    EXPECT_EQ(w->Text(), word + "\n" + QString::fromUtf8("П"));
    EXPECT_EQ(w->StatusPanel->text(), word);
    EXPECT_EQ(w->ActionLabel->text(), word);
}

TEST_F(LogMemoScriptTest, RichTextKeepsTheColourOfWhatStandsOnTheLine) {
    // Colours are numbers with red in the lowest byte: 255 is red, 16711680 (FF0000 hex) blue and
    // 32768 (008000 hex) a green of 128.
    auto task = RunTask(
        "LogMemo /m exch def true m.SetUseRichEdit 255 m.SetFontColor 'red line' m.Log "
        "16711680 m.SetFontColor ' blue' m.AddToLine m.GetFontColor 32768 m.SetFontColor 'green' m.Log");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "16711680");
    TScrLogForm* w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->UseRichEdit());
    EXPECT_EQ(w->Text(), "red line blue\ngreen");
    auto colourAt = [&](int Pos) {
        QTextCursor c(w->RichMemo->document());
        c.setPosition(Pos + 1); // the format of the character before the cursor
        return c.charFormat().foreground().color();
    };
    // "red line" fills positions 0 to 7, " blue" 8 to 12, the line break 13, and "green" starts at
    // 14. Position 7 shows that the text added later did not recolour what stood before it.
    EXPECT_EQ(colourAt(0), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(7), QColor(255, 0, 0));
    EXPECT_EQ(colourAt(9), QColor(0, 0, 255));
    EXPECT_EQ(colourAt(14), QColor(0, 128, 0));
}

TEST_F(LogMemoScriptTest, AfterCloseTheMethodsPopAndTheGettersGiveNothing) {
    auto task = RunTask(
        "LogMemo /m exch def m.Show m.Close 'x' m.Log 'y' m.SetCaption 1 2 m.SetSize "
        "m.GetCaption m.GetFontName m.GetFontSize m.GetFontStyle m.GetSize m.GetPosition m.GetFontColor");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    // The getters' values alone, bottom first, with two zeros each for size and position. Had Log,
    // SetCaption or SetSize left an argument behind, it would stand here too.
    EXPECT_EQ(Results(*task), "'' '' 0 '' 0 0 0 0 0");
    EXPECT_EQ(Window(), nullptr);
    // Unlike a close by the user, the script's own "Close" asks nothing, though the script is
    // still running.
    EXPECT_EQ(Prompt.Count(), 0u);
}

TEST_F(LogMemoScriptTest, ClosingWhileTheScriptRunsIsRefused) {
    QPointer<TScrLogForm> window;
    bool tried = false;
    // The gate opens only after the attempt to close, so the script is certainly still running
    // when the window is told to close.
    GateOpen = [&] { return tried; };
    auto task = RunTask("LogMemo /m exch def m.Show gate 'done' m.Log", [&] {
        TScrLogForm* w = Window();
        if (tried || !w || !w->isVisible()) return;
        window = w;
        w->close();
        tried = true;
        EXPECT_TRUE(w->isVisible());
    });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"A script is still running, please wait!"});
    ASSERT_TRUE(window);
    // The object goes with the run's context; its window stays on screen
    // with what the script logged until the user closes it.
    task.reset();
    Purge();
    Settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Text(), "done");
    // Forgets the first refusal, so that the last count covers only the close after the script has
    // gone.
    Prompt.Clear();
    window->close();
    Settle();
    EXPECT_FALSE(window);
    EXPECT_EQ(Prompt.Count(), 0u);
}

TEST_F(LogMemoScriptTest, AWindowNeverShownGoesWithItsScript) {
    auto task = RunTask("LogMemo /m exch def 'unseen' m.Log");
    // A QPointer turns null when the window is destroyed, which a plain pointer could not show.
    QPointer<TScrLogForm> window = Window();
    ASSERT_TRUE(window);
    task.reset();
    Purge();
    Settle();
    EXPECT_FALSE(window);
}

TEST_F(LogMemoScriptTest, RemainOutlivesTheRunAndThenClosesFreely) {
    auto task = RunTask("LogMemo /m exch def m.Show 'kept' m.Log m.Remain");
    QPointer<TScrLogForm> window = Window();
    ASSERT_TRUE(window);
    task.reset();
    Purge();
    Settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Text(), "kept");
    // The run is gone by now, so the window closes without the question.
    window->close();
    Settle();
    EXPECT_FALSE(window);
    EXPECT_EQ(Prompt.Count(), 0u);
}

TEST_F(LogMemoScriptTest, AbortOnCloseEndsTheScriptEvenWhileItWaits) {
    GateOpen = [] { return false; }; // waits until the end of time
    auto task = RunTask("LogMemo /m exch def true m.AbortScriptOnWindowClose m.Show gate 'after'", [&] {
        TScrLogForm* w = Window();
        // Once closed the window is no longer visible, so later calls do nothing.
        if (w && w->isVisible()) w->close();
    });
    EXPECT_EQ(task->Result, 1);
    EXPECT_NE(task->GetErrorMsg().find("script task aborted"), std::string::npos) << task->GetErrorMsg();
    EXPECT_EQ(Prompt.Count(), 0u);
    // The task is still held, and with it the object. Here the window is only hidden, whereas
    // after the script's "Close" the object has none.
    ASSERT_NE(Window(), nullptr);
    EXPECT_FALSE(Window()->isVisible());
}

} // namespace
} // namespace vo::test
