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
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vo {
namespace {

// The open dialog's start folder: a folder that is missing (the program
// folder's "Configurations\GR3" on a fresh installation) starts the dialog
// in the nearest folder that exists, not in another one with the missing
// folder's name typed as the file name.
TEST(FileDialogs, StartInTheNearestFolderThatExists) {
    const fs::path root = fs::temp_directory_path() / ("vo-dialog-start-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Configurations");
    std::ofstream(root / "file.txt") << "x";
    struct Case {
        fs::path Dir, Expected;
    } cases[] = {
        {root / "Configurations", root / "Configurations"},
        {root / "Configurations" / "GR3", root / "Configurations"},
        {root / "Missing" / "GR3", root},
        {root / "file.txt" / "GR3", root},
        {fs::path(), fs::path()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogStartFolder(c.Dir), c.Expected) << c.Dir;
    fs::remove_all(root);
}

TEST(MainFormNoForm, AFinishedRunLogsItsDriveOutBeforeItEnds) {
    const fs::path root = fs::temp_directory_path() / ("vo-noform-exit-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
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
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
} // namespace vo
