// The program's oscilloscope defaults: "Save Color Set" in the settings
// dialog reaches the main form, which writes
// "OscilloscopeSettings\DefaultSettings" into the user's view settings at
// exit. (Without the change the main form hands nothing to the settings,
// which then leave the section as it was: see the settings' own tests.)
#include "shell/gui/Main.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/gui/osSetDlg.h"
#include "diagnostics/osOscMan.h"
#include "shell/gui/ModApp.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace vo {
namespace {


// Runs the program without a drive; Between runs while it is up.
std::string RunProgram(const fs::path& Root, const std::function<void()>& Between) {
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, Root, {"-NoAuto"});
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        EXPECT_TRUE(form.FormCreate());
        EXPECT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1; }));
        Between();
        if (!form.Commanders().empty()) form.Commanders().front()->close();
        EXPECT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    PurgeAutoReleasePool();
    return test::ReadText(Root / "config" / "Velkor" / "Velkor-Ovra - 4.2" / "ViewConfig.ini");
}

TEST(OsciDefaults, SaveColorSetIsWrittenAtExit) {
    const test::TTempFolder temp("oscidefaults");
    const std::filesystem::path& root = temp.Path();

    const std::string changed = RunProgram(root, [] {
        EXPECT_FALSE(OsciManager().DefaultSettingsModifiedByUser());
        TOsciSetView dlg;
        dlg.ShowPages(false, true);
        dlg.show();
        QTest::mouseClick(dlg.findChild<QPushButton*>("SaveColorBtn"), Qt::LeftButton);
        dlg.reject();
        EXPECT_TRUE(OsciManager().DefaultSettingsModifiedByUser());
    });
    const std::size_t section = changed.find("/OscilloscopeSettings");
    ASSERT_NE(section, std::string::npos) << changed;
    const std::size_t defaults = changed.find("/DefaultSettings", section);
    ASSERT_NE(defaults, std::string::npos);
    EXPECT_NE(changed.find("/GeneralSettings", defaults), std::string::npos) << changed;
    EXPECT_NE(changed.find("/DisplaySettings", defaults), std::string::npos) << changed;
}

} // namespace
} // namespace vo
