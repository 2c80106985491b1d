// What the start did not take from the user's view settings (misspelt keys
// of any section, a value none of the allowed ones) is shown in the project
// tree window where the user sees it: above the docked view, which brings a
// status bar of its own in place of the window's, whole and with the file
// to mend, until the user closes it. One start per process: the composition
// lives until the process ends.
#include "shell/gui/Main.h"

#include "kernel/UserPrompt.h"
#include "platform/FileNames.h"
#include "shell/StartHooks.h"
#include "shell/gui/ModApp.h"
#include "storagelib/RefObj.h"
#include "tests/shell/gui/NoticeChecks.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vo {
namespace {

// The texts the window shows now: its visible labels and notices and the
// lines of its visible status bars.
std::vector<std::string> VisibleTexts(QWidget& Window) {
    std::vector<std::string> out;
    for (QLabel* l : Window.findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty())
            out.push_back(l->text().toStdString());
    for (TNoticeText* t : Window.findChildren<TNoticeText*>())
        if (t->isVisible() && !t->text().isEmpty())
            out.push_back(t->text().toStdString());
    for (QStatusBar* s : Window.findChildren<QStatusBar*>())
        if (s->isVisible() && !s->currentMessage().isEmpty())
            out.push_back(s->currentMessage().toStdString());
    return out;
}

bool Shows(const std::vector<std::string>& Texts, const std::string& Part) {
    return std::any_of(Texts.begin(), Texts.end(),
                       [&Part](const std::string& T) { return T.find(Part) != std::string::npos; });
}

TEST(SettingsNotice, MisspeltKeysAreShownAboveTheViewUntilClosed) {
    const test::TTempFolder temp("settingsnotice");
    const std::filesystem::path& root = temp.Path();
    test::WriteViewConfig(root, {{"/UPIDDispMode 'HEX'", "/UPIDDispNode 'HEX'"}, {"/RawDataDispMode 'HEX'", "/RawDataDispMode 'HEY'"}, {"/InstUserName 'USER'", "/InstUserNaie 'USER'"},
                                 // Values that a reader or a dialog would take or refuse later
                                 // without naming the file.
                                 {"/RecTime 1.0", "/RecTime -5.0"},
                                 {"/AxisXInfo [D /Color 0 /DivWidth 0.1", "/AxisXInfo [D /Color 0 /DivWidth 0.0"},
                                 {"/InstPortName 'COM1'", "/InstPortName 'COM0'"}});
    const std::string file =
        DisplayPath(RealPathToStored(root / "config" / "Velkor" / "Velkor-Ovra - 4.2" / "ViewConfig.ini"));
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-NoAuto"});
    bool afterFirstFrame = false;
    auto after = ShellStartHooks().AfterFirstFrame;
    ShellStartHooks().AfterFirstFrame = [&, after] {
        if (after)
            after();
        afterFirstFrame = true;
    };
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return afterFirstFrame && form.MainTask().State() == stReady; }));
        ASSERT_EQ(form.Commanders().size(), 1u);
        TTreeAppForm& w = *form.Commanders().front();
        ASSERT_TRUE(test::WaitForWindowExposed(&w));
        // The root's view is docked (with its status bar in place of the
        // window's) once the first frame is painted.
        ASSERT_TRUE(test::WaitFor([&] { return w.CurrentView() != nullptr; }));
        QCoreApplication::processEvents();

        const std::vector<std::string> texts = VisibleTexts(w);
        for (const std::string& part : {"'" + file + "'", std::string("section 'ViewConfig' holds the unknown key 'UPIDDispNode'"),
                                        std::string("section 'InstallConfig' holds the unknown key 'InstUserNaie'"),
                                        std::string("'RawDataDispMode' holds 'HEY', which is none of 'HEX', 'DEC'; 'HEX' is used"),
                                        std::string("the key 'RecTime' in 'DefaultSettings\\GeneralSettings' holds '-5', which is not above 0; 1 is used"),
                                        std::string("the key 'DivWidth' in 'DefaultSettings\\DisplaySettings\\AxisXInfo' holds '0', which is not above 0; 1 is used"),
                                        std::string("the key 'InstPortName' holds 'COM0', which is no port of the login dialog")})
            EXPECT_TRUE(Shows(texts, part)) << part;
        EXPECT_TRUE(prompt.Texts().empty()); // no box: nothing to answer

        // In the notices' place above the views, which scrolls what is
        // longer than it by lines: in whole lines from its first, its close
        // button in sight, the place inside the window.
        ASSERT_NE(w.MessageNoticeText, nullptr);
        test::ExpectNoticeInSight(w, *w.MessageNoticeText, w.MessageNoticeCloseBtn);
        EXPECT_EQ(w.MessageNoticeText->FirstLineShown(), 0);
        EXPECT_TRUE(w.Panel->isVisible());

        // The user closes it; the window's later passes do not bring it back.
        ASSERT_NE(w.MessageNoticeCloseBtn, nullptr);
        EXPECT_TRUE(w.MessageNoticeCloseBtn->isVisible());
        QTest::mouseClick(w.MessageNoticeCloseBtn, Qt::LeftButton);
        QTest::qWait(400);
        EXPECT_FALSE(Shows(VisibleTexts(w), "UPIDDispNode"));
        EXPECT_FALSE(w.MessageNotice->isVisible());

        w.close(); // no drive: no question
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    ShellStartHooks().AfterFirstFrame = after;
    EXPECT_EQ(exitCode, 0);
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
