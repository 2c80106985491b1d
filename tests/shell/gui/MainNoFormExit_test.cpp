// The program started for real without a window (-NoForm) with a script
// that logs in to a simulated drive on COM7: when the script has ended the
// program logs the drive out and closes it before it ends, so that the
// drive takes the next master at once. One start per process: the
// composition lives until the process ends.
#include "shell/gui/Main.h"

#include "devices/DevMan.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vo {
namespace {

TEST(MainFormNoForm, AFinishedRunLogsItsDriveOutBeforeItEnds) {
    const test::TTempFolder folder("noform-exit");
    const fs::path& root = folder.Path();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(runner);
    runner.Start();
    const fs::path script = root / "login.sct";
    std::ofstream(script) << "[B\n  Device /d exch def\n"
                             "  'PortName' 'COM7' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' "
                             "d.CreateDevice\n]\n";

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(
        prompt, root, {"-NoForm", "-NoAuto", "-COMPORTS:COM7=" + line.SlavePath(), "-script:" + script.string()});
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
        EXPECT_EQ(exitCode, 0);
        for (const MyAnsiString& t : prompt.Texts()) ADD_FAILURE() << t;
    }
    EXPECT_EQ(runner.WithDrive([](SimDrive& D) { return D.EventCount("login"); }), 1u);
    // The last telegram the drive received is the logout, and it holds no
    // master any more: another one is let in.
    const std::vector<SimBytes> in = runner.Transcript().Frames(SimDirection::In);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(SimToHex(in.back()), "02");
    EXPECT_EQ(runner.WithDrive([](SimDrive& D) { return D.EventCount("logout"); }), 1u);
    EXPECT_FALSE(runner.WithDrive([](SimDrive& D) { return D.Owner().has_value(); }));
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
