/*
 * Checks the program-wide access to the shell, its neutral answers while no shell is installed,
 * and the helper that opens a written document. Constructing a test shell installs it, and the end
 * of its scope brings back the one before, so what ShellServices() returns follows the nesting of
 * the blocks. The tests set fields of the shell to steer its answers and read back the calls it
 * recorded.
 */
#include "kernel/ShellServices.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/ScriptedPrompt.h"
#include "../support/TestShell.h"
#include "platform/FileNames.h"

namespace vo {
namespace {

TEST(ShellServicesTest, NeutralInstanceAnswersUntilOneIsInstalledAndAfterItIsGone) {
    EXPECT_EQ(ShellServices().InfoSysLang(), "English");
    EXPECT_EQ(ShellServices().GetProductInfoStr("ProgramName"), "");
    EXPECT_EQ(ShellServices().ImageList(), nullptr);
    EXPECT_EQ(ShellServices().OvraProgramType(), 0);
    EXPECT_EQ(ShellServices().UPIDDispMode(), "HEX");
    EXPECT_EQ(ShellServices().RawDataDispMode(), "HEX");
    EXPECT_EQ(ShellServices().RelParFilterMode(), "Disabled");
    {
        test::TestShell outer;
        outer.lang = "Deutsch";
        EXPECT_EQ(&ShellServices(), &outer);
        {
            test::TestShell inner;
            inner.lang = "Francais";
            EXPECT_EQ(ShellServices().InfoSysLang(), "Francais");
            EXPECT_EQ(ShellServices().GetProductInfoStr("ProgramName"), "Velkor-Ovra");
        }
        EXPECT_EQ(ShellServices().InfoSysLang(), "Deutsch") << "the inner one restored the outer one";
        ShellServices().StartScanning();
        // The outer shell must receive this call with its argument unchanged, which also shows
        // that the inner shell is no longer reached.
        ShellServices().BlinkETH(0x0A000001);
        EXPECT_EQ(outer.scans, 1);
        ASSERT_EQ(outer.blinks.size(), 1u);
        EXPECT_EQ(outer.blinks[0], 0x0A000001);
    }
    EXPECT_EQ(ShellServices().InfoSysLang(), "English");
    // Nobody answers the dialog without a shell.
    EXPECT_EQ(ShellServices().ShowConnectionLost("gone"), TConnectionLostAnswer::Unanswered);
}

// A written document that nothing opens is not lost from sight: the box
// says where the file is. One that opens needs no box.
TEST(ShellServicesTest, AWrittenDocumentNothingOpensIsNamedToTheUser) {
    test::TestShell shell;
    test::TScriptedPromptScope prompt;
    const MyAnsiString file = RealPathToStored(std::filesystem::temp_directory_path() / "MotionCmdList.htm");
    OpenWrittenDocument(file);
    EXPECT_EQ(shell.openedDocuments, std::vector<MyAnsiString>{file});
    EXPECT_EQ(prompt.Count(), 0u);
    // From here the shell reports that it could not open the document, so the same call must now
    // bring up the box.
    shell.openDocumentAnswer = false;
    OpenWrittenDocument(file);
    ASSERT_EQ(prompt.Count(), 1u);
    const TPromptRequest r = prompt.Requests()[0];
    EXPECT_EQ(r.Kind, TMsgDlgType::mtInformation);
    // The box has to show the path in the file system's own form, although the helper was given
    // the stored form.
    EXPECT_NE(r.Text.find((std::filesystem::temp_directory_path() / "MotionCmdList.htm").string()), std::string::npos)
        << r.Text;
    EXPECT_NE(r.Text.find("No program is registered"), std::string::npos) << r.Text;
}

struct Window : TShellWindow {
    explicit Window(MyAnsiString c) : caption(std::move(c)) {}
    MyAnsiString caption;
    MyAnsiString GetCaption() const override { return caption; }
    void SetCaption(const MyAnsiString& c) override { caption = c; }
};

TEST(ShellServicesTest, TestShellKeepsWindowCaptionsUnique) {
    test::TestShell shell;
    Window a("Project"), b("Project"), c("Project");
    ShellServices().RegisterWindow(a);
    ShellServices().RegisterWindow(b);
    ShellServices().RegisterWindow(c);
    EXPECT_EQ(a.caption, "Project");
    EXPECT_EQ(b.caption, "Project_1");
    EXPECT_EQ(c.caption, "Project_2");
    // This frees "Project_1" while "Project" and "Project_2" stay in use. The next window gets the
    // freed caption, so the suffix is the lowest free number and not a running counter.
    ShellServices().UnregisterWindow(b);
    Window d("Project");
    ShellServices().RegisterWindow(d);
    EXPECT_EQ(d.caption, "Project_1");
    EXPECT_EQ(shell.windows.size(), 3u);
}

} // namespace
} // namespace vo
