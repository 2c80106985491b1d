// A mistaken switch in a start with a window is told in a box (and on
// stderr) and the start ends with the exit code of a failed start, before
// any window opens or anything is read; a value the program does not use
// is not in the box.
#include "shell/gui/Main.h"

#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vo {
namespace {

TEST(SwitchMistakeBox, AMistakenSwitchIsToldInABoxAndNothingStarts) {
    const test::TTempFolder folder("switchbox");
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, folder.Path(), {"-NoAuto", "-COMPORTS:COM0=/x", "--script=a.sct"});
    {
        TMainForm form(o);
        EXPECT_FALSE(form.FormCreate());
        EXPECT_EQ(form.ExitCode(), ExitStartFailed);
        EXPECT_TRUE(form.Commanders().empty());
    }
    ASSERT_EQ(prompt.Count(), 1u);
    const TPromptRequest box = prompt.Requests().front();
    EXPECT_EQ(box.Kind, TMsgDlgType::mtError);
    // The value the program does not use is told on stderr only; the box
    // holds what ended the start.
    EXPECT_EQ(box.Text,
              "The switch '--script=a.sct' is unknown; did you mean -script:a.sct?\r\r"
              "velkor-ovra --help lists the switches.");
    // Nothing was read or made: no user folders.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "data"));
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
