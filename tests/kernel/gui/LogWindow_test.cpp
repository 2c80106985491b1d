// Log windows through their real widgets (offscreen): messages by handle,
// hidden handles ignored, the abort button, closing by the user, the
// centred button.
#include "kernel/gui/LogWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vo {
namespace {

int argc = 1;
char arg0[] = "LogWindow_test";
char* argv[] = {arg0, nullptr};

class LogWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { App = new QApplication(argc, argv); }
    static void TearDownTestSuite() {
        delete App;
        App = nullptr;
    }
    void SetUp() override {
        InstallQtLogWindows(Manager);
        Manager.SetOnRegWnd([this](TShellWindow& W) { Registered.push_back(W.GetCaption()); });
        Manager.SetOnUnregWnd([this](TShellWindow& W) { Unregistered.push_back(W.GetCaption()); });
    }
    TLogWindow& Qt(int Handle) {
        TLogWindow* w = QtLogWindow(Manager.Window(Handle));
        EXPECT_NE(w, nullptr);
        return *w;
    }

    static QApplication* App;
    std::vector<MyAnsiString> Registered, Unregistered; // before the manager, which reports at its end
    TLogWindowManager Manager;
};
QApplication* LogWindowTest::App = nullptr;

TEST_F(LogWindowTest, TwoWindowsGetTheirOwnMessages) {
    std::vector<int> aborts;
    const int a = Manager.ShowLogWindow("Save Configuration", [&](int H) { aborts.push_back(H); });
    const int b = Manager.ShowLogWindow("Load Configuration", nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Registered, (std::vector<MyAnsiString>{"Save Configuration", "Load Configuration"}));
    Manager.PrintMessage(a, "one");
    Manager.PrintMessage(b, "two");
    Manager.PrintMessage(a, "three");
    EXPECT_EQ(Qt(a).OutMemo->toPlainText(), "one\nthree");
    EXPECT_EQ(Qt(b).OutMemo->toPlainText(), "two");
    EXPECT_TRUE(Qt(a).isVisible());
    EXPECT_EQ(Qt(a).windowTitle(), "Save Configuration");

    // Abort twice: twice called, the window stays.
    QTest::mouseClick(Qt(a).BtAbort, Qt::LeftButton);
    QTest::mouseClick(Qt(a).BtAbort, Qt::LeftButton);
    EXPECT_EQ(aborts, (std::vector<int>{a, a}));
    EXPECT_EQ(Manager.WindowCount(), 2);

    // A hidden handle is ignored.
    Manager.HideLogWindow(a);
    EXPECT_EQ(Unregistered, std::vector<MyAnsiString>{"Save Configuration"});
    EXPECT_EQ(Manager.Window(a), nullptr);
    Manager.PrintMessage(a, "lost");
    Manager.HideLogWindow(a);
    EXPECT_EQ(Unregistered.size(), 1u);
    Manager.PrintMessage(b, "four");
    EXPECT_EQ(Qt(b).OutMemo->toPlainText(), "two\nfour");
}

TEST_F(LogWindowTest, ClosingByTheUserUnlistsTheWindow) {
    const int h = Manager.ShowLogWindow("Import", nullptr);
    Qt(h).close();
    QApplication::processEvents();
    EXPECT_EQ(Manager.Window(h), nullptr);
    EXPECT_EQ(Unregistered, std::vector<MyAnsiString>{"Import"});
}

TEST_F(LogWindowTest, TheAbortButtonStaysCentred) {
    const int h = Manager.ShowLogWindow("X", nullptr);
    Manager.PrintMessage(h, "shown");
    TLogWindow& w = Qt(h);
    for (int width : {300, 517, 800}) {
        w.resize(width, 200);
        QApplication::processEvents();
        EXPECT_EQ(w.BtAbort->x(), w.Panel->width() / 2 - w.BtAbort->width() / 2);
    }
}

// The work that asks for a window asks its questions first: the window is
// not an empty one behind those boxes at the screen's corner. It shows with
// its first line, in front of the window the user works in and centred
// over it, and goes with it.
TEST_F(LogWindowTest, AWindowShowsWithItsFirstLineOverTheWorkWindow) {
    auto* work = new QMainWindow;
    work->setGeometry(200, 150, 900, 700);
    work->show();
    work->activateWindow();
    QApplication::processEvents();
    const int h = Manager.ShowLogWindow("Save", nullptr);
    TLogWindow& w = Qt(h);
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible()) << "nothing to show yet";

    Manager.PrintMessage(h, "Get Parameter Data Motor");
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isWindow());
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_EQ(w.windowHandle()->transientParent(), work->windowHandle()) << "kept in front of its window";
    const QPoint off = w.geometry().center() - work->geometry().center();
    EXPECT_LE(off.manhattanLength(), 40) << off.x() << "," << off.y();
    EXPECT_EQ(w.OutMemo->toPlainText(), "Get Parameter Data Motor");

    // The window it showed over goes first: the log window goes on.
    delete work;
    QApplication::processEvents();
    Manager.PrintMessage(h, "after");
    Manager.HideLogWindow(h);
    EXPECT_EQ(Manager.Window(h), nullptr);
}

TEST(MemoryLogWindowTest, WithoutAGuiWindowsKeepTheirLines) {
    TLogWindowManager m;
    const int h = m.ShowLogWindow("Headless", nullptr);
    m.PrintMessage(h, "a");
    auto* w = dynamic_cast<TMemoryLogWindow*>(m.Window(h));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Lines(), std::vector<MyAnsiString>{"a"});
    EXPECT_EQ(w->GetCaption(), "Headless");
}

} // namespace
} // namespace vo
