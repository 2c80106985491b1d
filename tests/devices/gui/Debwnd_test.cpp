// The debug window through its widgets (offscreen): trace lines from any
// thread in order, the status rules, saving, moving the caret.
#include "devices/gui/Debwnd.h"

#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/EventWait.h"
#include "tests/support/Patience.h"

#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace vo {
namespace {

// Runs TDebugWindow against a TDebugManager owned by the fixture. SetUp installs the manager
// globally before a test builds its window, because the window is given no manager and finds it
// there. Logged text passes from the manager into the window's memo only while GUI events are
// processed, so the tests wait with Until before reading Lines(). Each window is local to its test
// body and is therefore gone before TearDown clears the global pointer and the manager is
// destroyed.
class DebugWindowTest : public ::testing::Test {
protected:
    void SetUp() override { SetDebugManager(&Manager); }
    void TearDown() override { SetDebugManager(nullptr); }
    // Processes GUI events until Pred holds (at most 10 s).
    static bool Until(const std::function<bool()>& Pred) {
        return vo::test::ProcessEventsUntil(Pred, vo::test::HangLimit, 5);
    }

    TDebugManager Manager;
    test::TScriptedPromptScope Prompt;
};

TEST_F(DebugWindowTest, TraceLinesArriveInOrderFromAnyThread) {
    Manager.SetDebugingEnabled(true);
    LogInfo("before the window"); // kept nowhere
    EXPECT_EQ(Manager.DebugMemo(), nullptr);
    TDebugWindow w;
    EXPECT_NE(Manager.DebugMemo(), nullptr);
    EXPECT_EQ(w.Lines(), QStringList{"Debug Window"});
    std::thread server([] {
        for (int i = 0; i < 500; ++i)
            LogWarning("line " + std::to_string(i));
    });
    // Joining before the last call fixes the order: all 500 lines are logged before the error.
    server.join();
    LogError("last");
    ASSERT_TRUE(Until([&] { return w.Lines().size() == 502; }));
    const QStringList lines = w.Lines();
    EXPECT_EQ(lines[1], "[0001] ***WARNING: line 0");
    // The bracketed number is no line counter: it is still 1 on the thread's 500th line and 2 on
    // the main thread's line.
    EXPECT_EQ(lines[500], "[0001] ***WARNING: line 499");
    EXPECT_EQ(lines[501], "[0002] ***ERROR: last");
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    EXPECT_TRUE(w.DebugOutput1->toPlainText().isEmpty());
}

TEST_F(DebugWindowTest, TheCheckBoxSwitchesDebugging) {
    TDebugWindow w;
    w.show();
    EXPECT_FALSE(w.CheckBox1->isChecked());
    LogInfo("not shown");
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    EXPECT_TRUE(Manager.DebugingEnabled());
    LogInfo("shown");
    ASSERT_TRUE(Until([&] { return w.Lines().size() == 2; }));
    // The text is checked as well as the count, since "not shown" would also have made two lines.
    EXPECT_EQ(w.Lines()[1], "[0000] ***INFO: shown");
    int breaks = 0;
    Manager.SetDoBreak([&] { ++breaks; });
    QTest::mouseClick(w.BreakBtn, Qt::LeftButton);
    EXPECT_EQ(breaks, 1);
}

TEST_F(DebugWindowTest, FilterTwiceReturnsTheStatusRulesToDeny) {
    TDebugWindow w;
    // A new manager denies 0x0103. The first click must allow it and the second deny it again, so
    // the button toggles.
    EXPECT_EQ(Manager.Filter().Filter(0x0103), faDeny);
    QTest::mouseClick(w.BtFilter, Qt::LeftButton);
    EXPECT_EQ(Manager.Filter().Filter(0x0103), faAllow);
    EXPECT_EQ(Manager.Filter().Filter(0x0203), faAllow);
    QTest::mouseClick(w.BtFilter, Qt::LeftButton);
    EXPECT_EQ(Manager.Filter().Filter(0x0103), faDeny);
    QTest::mouseClick(w.Button7, Qt::LeftButton);
    EXPECT_EQ(Manager.Filter().Filter(0x0203), faAllow);
}

TEST_F(DebugWindowTest, SaveWritesTheLines) {
    Manager.SetDebugingEnabled(true);
    TDebugWindow w;
    LogInfo("Drehzahl \xFC"); // an 8-bit character stays one byte
    ASSERT_TRUE(Until([&] { return w.Lines().size() == 2; }));
    const QString file = QString::fromStdString(::testing::TempDir()) + "/trace";
    // Replacing the question keeps a modal file dialog from opening. The name has no extension;
    // the window adds ".txt".
    w.AskSaveFileName = [&] { return file; };
    QTest::mouseClick(w.BtSave, Qt::LeftButton);
    QFile in(file + ".txt");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll().toStdString(), "Debug Window\n[0000] ***INFO: Drehzahl \xFC\n");
    w.AskSaveFileName = [] { return QString(); }; // cancelled: nothing happens
    QTest::mouseClick(w.BtSave, Qt::LeftButton);
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(DebugWindowTest, TopAndBottom) {
    TDebugWindow w;
    QTest::mouseClick(w.Button4, Qt::LeftButton);
    EXPECT_EQ(w.DebugOutput1->textCursor().blockNumber(), 0);
    // Appending directly to the widget needs no wait. The heading is block 0, so "c" becomes block
    // 3.
    w.DebugOutput1->appendPlainText("a\nb\nc");
    QTest::mouseClick(w.Button4, Qt::LeftButton);
    EXPECT_EQ(w.DebugOutput1->textCursor().blockNumber(), 3);
    EXPECT_EQ(w.DebugOutput1->textCursor().positionInBlock(), 0);
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    EXPECT_EQ(w.DebugOutput1->textCursor().blockNumber(), 0);
}

} // namespace
} // namespace vo
