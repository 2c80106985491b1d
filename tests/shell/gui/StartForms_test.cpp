// What the program builds of its windows at start: until the first project
// tree window has painted its first frame no other window exists, and once
// the start has settled the other windows are still made only when first
// needed. One start per process: the composition lives until the process
// ends.
#include "shell/gui/Main.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtViews.h"
#include "shell/StartHooks.h"
#include "shell/gui/ModApp.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vo {
namespace {

std::string Demangled(const char* Name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(Name, nullptr, nullptr, &status), std::free);
    return status == 0 && d ? std::string(d.get()) : std::string(Name);
}

// The windows that exist besides the project tree window, the popups of its
// own menus and the hidden holder of the view docked in it: class and object
// name of each.
std::vector<std::string> OtherWindows(const TTreeAppForm* Main) {
    auto* view = dynamic_cast<TQtApplicationView*>(Main->CurrentView());
    std::vector<std::string> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QWidget* p = w;
        while (p && p != Main)
            p = p->parentWidget();
        if (!p && !(view && w == view->Form()))
            out.push_back(Demangled(typeid(*w).name()) + " '" + w->objectName().toStdString() + "'");
    }
    return out;
}

TEST(ProgramStartWindows, NoOtherWindowIsMadeBeforeItIsNeeded) {
    const test::TTempFolder temp("startforms");
    const std::filesystem::path& root = temp.Path();
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-NoAuto"});
    // The first window's texts wait for the start-up work of Qt: the hook
    // comes once, while the window is being made.
    int hooked = 0;
    bool hookedWhileMade = false;
    TMainForm* main = nullptr;
    o.BeforeFirstWindow = [&] {
        ++hooked;
        hookedWhileMade = main && main->Commanders().empty();
    };

    // What exists when the first window has painted, before the work that
    // waits for that.
    bool firstFrame = false;
    bool afterFirstFrame = false;
    std::vector<std::string> atFirstFrame;
    auto after = ShellStartHooks().AfterFirstFrame;
    ShellStartHooks().AfterFirstFrame = [&, after] {
        firstFrame = true;
        if (main && !main->Commanders().empty())
            atFirstFrame = OtherWindows(main->Commanders().front());
        if (after)
            after();
        afterFirstFrame = true;
    };
    int exitCode = -1;
    {
        TMainForm form(o);
        main = &form;
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return afterFirstFrame; }));
        ASSERT_EQ(form.Commanders().size(), 1u);
        TTreeAppForm* window = form.Commanders().front();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(atFirstFrame, std::vector<std::string>{});
        EXPECT_EQ(hooked, 1);
        EXPECT_TRUE(hookedWhileMade);
        // The start's remaining steps (the View menu's list, the start
        // scripts, the device-opening task's first step) make none either.
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(OtherWindows(window), std::vector<std::string>{});
        EXPECT_TRUE(prompt.Texts().empty());

        window->close(); // no drive: no question
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
        main = nullptr;
    }
    ShellStartHooks().AfterFirstFrame = after;
    EXPECT_TRUE(firstFrame);
    EXPECT_EQ(exitCode, 0);
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
