// The program started from a fixture folder whose settings name no window
// ("ViewInfo" without "Name") and ask for an automatic login, with the
// command-line word "develop": it logs that it started for development,
// skips the automatic login, opens no window and ends with exit code 0.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"

#include "curves/CurWizar.h"
#include "curves/ocCCrMan.h"
#include "devices/DevMan.h"
#include "devices/VelInit.h"
#include "kernel/Debug.h"
#include "parameters/ParMan.h"
#include "parameters/varService.h"
#include "platform/FileNames.h"
#include "shell/StartHooks.h"
#include "shell/app/Composition.h"
#include "storagelib/RefObj.h"
#include "tests/support/DataDir.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/slarc/SlArc.h"

#include <QApplication>
#include <QTest>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace vo {
namespace {


void Replace(std::string& Text, const std::string& From, const std::string& To) {
    const std::size_t at = Text.find(From);
    ASSERT_NE(at, std::string::npos) << From;
    Text.replace(at, From.size(), To);
}

// A program folder like the build's, with the program configuration edited.
fs::path MakeProgramFolder(const fs::path& Root) {
    const fs::path program = Root / "program";
    const fs::path sources = Root / "archive";
    fs::create_directories(program);
    fs::copy(fs::path(test::DataDir()) / "Archives", sources, fs::copy_options::recursive);
    std::string ini = test::ReadText(sources / "Config" / "VelCmdr.ini");
    Replace(ini, "/Name 'Velkor-Ovra'", "");
    Replace(ini, "/Auto #0", "/Auto #1");
    std::ofstream(sources / "Config" / "VelCmdr.ini", std::ios::binary | std::ios::trunc) << ini;
    slarc::TOptions a;
    a.Output = (program / "Archives.sla").string();
    a.Root = sources.string();
    a.Inputs = {sources.string()};
    slarc::WriteArchive(a);
    for (const char* entry : {"LanguageDef", "Firmware", "ViewConfig.ini", "PackInst.sla"})
        fs::create_symlink(fs::path(VO_PROGRAM_DIR) / entry, program / entry);
    return program;
}

TEST(MainFormStart, DevelopWithoutWindowNameSkipsAutoLoginAndEnds) {
    const test::TTempFolder temp("maindevelop");
    const std::filesystem::path& root = temp.Path();
    const fs::path program = MakeProgramFolder(root);
    // Archives below the current folder win over the program's: work from
    // one that has none.
    const fs::path before = fs::current_path();
    fs::current_path(root);

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"develop", "-NoAuto", "-Debug"}, program);
    // The composition's steps, each with the service classes registered by
    // then: every service joins at its own step, between the managers.
    std::vector<std::string> steps;
    auto registered = [] {
        std::string out;
        for (const char* s : {"ParameterService", "LoaderService", "VariableService", "UnitService"})
            if (DeviceManager() && DeviceManager()->ServiceClassExists(s))
                out += std::string(" ") + s;
        return out;
    };
    TVelInitHooks& hooks = VelInitHooks();
    auto watch = [&](std::function<void()>& Hook, const char* Name) {
        Hook = [inner = Hook, Name, &steps, registered] {
            steps.push_back(Name + registered());
            if (inner)
                inner();
        };
    };
    hooks.InitVariableManager = [inner = hooks.InitVariableManager, &steps, registered](TSLDictionary* Variable) {
        steps.push_back("Variables" + registered());
        inner(Variable);
    };
    watch(hooks.InitDataObjectManagers, "DataObjects");
    watch(hooks.InitUnitManager, "Units");
    watch(hooks.InitCurveManager, "Curves");
    watch(hooks.CreateParameterManager, "Parameters");
    TDebugLineSink log;
    std::vector<MyAnsiString> lines;
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        // "-Debug" turns on the extended debug information, with which the
        // View menu offers the script task manager (the menu is built by a
        // program task, later).
        const std::string variable = " ParameterService LoaderService VariableService";
        EXPECT_EQ(steps, (std::vector<std::string>{"Variables" + variable, "DataObjects" + variable, "Units" + variable + " UnitService", "Curves" + variable + " UnitService", "Parameters" + variable + " UnitService"}));
        EXPECT_EQ(VariableManager().GetClassCount(), 15);
        EXPECT_EQ(ParameterManager().GetClassCount(), 23);
        // The curve generators in their registration order.
        ASSERT_NE(CurveManager(), nullptr);
        std::vector<MyAnsiString> wizards;
        for (int i = 0; i < CurveManager()->GetWizardCount(); ++i)
            wizards.push_back(CurveManager()->GetWizard(i).WizardName());
        EXPECT_EQ(wizards, (std::vector<MyAnsiString>{"SinPosTime", "VAPosTime", "MinJerkPosTime", "LimitJerkPosTime", "StandstillPosTime", "FromFileTime", "ManualTime", "SinPosInc", "MinJerkPosInc", "StandstillPosInc", "VALengthPosInc", "ConvSyncPosInc", "FromFileInc", "ManualInc"}));
        // The log is watched from before the first step of the main task.
        DebugManager()->SetDebugMemo(&log);
        DebugManager()->SetDebugingEnabled(true);
        ASSERT_TRUE(test::WaitFor([&] {
            for (MyAnsiString& l : log.Drain())
                lines.push_back(std::move(l));
            return exitCode != -1;
        })) << MainStateText(form.MainTask().State())
            << ", windows: " << form.WindowCaptions().size() << (form.WindowCaptions().empty() ? "" : form.WindowCaptions().front())
            << ", devices: " << DeviceManager()->GetDeviceCount() << ", " << lines.size() << " lines logged";
        DebugManager()->SetDebugMemo(nullptr);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(form.NumberOfCommander(), 0);
        EXPECT_TRUE(form.WindowCaptions().empty());
        // The automatic login of the settings was not made.
        EXPECT_EQ(DeviceManager()->GetDeviceCount(), 0);
        EXPECT_EQ(form.MainTask().State(), stReady);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const MyAnsiString& L) { return L.find("Started as DEVELOP") != MyAnsiString::npos; }))
            << lines.size() << " lines logged";
        EXPECT_TRUE(prompt.Texts().empty()) << prompt.Texts().front();

        EXPECT_TRUE(DebugManager()->ExtendedDebugInfo);
        const TMenuList& view = form.ViewMenuList();
        ASSERT_GE(view.Count(), 3);
        // The serial test tool comes first.
        EXPECT_EQ(view.Item(0).Caption, "&VelRS Test Tool");
        view.OnMenuClick()(view.Item(0).Object);
        const QWidgetList tools = QApplication::topLevelWidgets();
        EXPECT_TRUE(std::any_of(tools.begin(), tools.end(), [](QWidget* W) {
            return W->isVisible() && W->windowTitle() == "VelRS Test Tool";
        }));
        // With Shift held any entry shows the developer test window.
        QTest::keyPress(tools.front(), Qt::Key_Shift, Qt::ShiftModifier);
        view.OnMenuClick()(view.Item(0).Object);
        QTest::keyRelease(tools.front(), Qt::Key_Shift, Qt::NoModifier);
        const QWidgetList withShift = QApplication::topLevelWidgets();
        EXPECT_TRUE(std::any_of(withShift.begin(), withShift.end(), [](QWidget* W) {
            return W->isVisible() && W->windowTitle() == "Test Window";
        }));
        const TMenuListItem& last = view.Item(view.Count() - 1);
        EXPECT_EQ(last.Caption, "&Script task manager");
        view.OnMenuClick()(last.Object);
        const QWidgetList shown = QApplication::topLevelWidgets();
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](QWidget* W) {
            return W->isVisible() && W->windowTitle() == "Script task manager";
        }));
    }
    PurgeAutoReleasePool();
    fs::current_path(before);
}

} // namespace
} // namespace vo
