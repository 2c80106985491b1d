// The folder a file dialog of the main form opens in.
#include "shell/gui/Main.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vo {
namespace {

// The open dialog's start folder: a folder that is missing (the program
// folder's "Configurations\GR3" on a fresh installation) starts the dialog
// in the nearest folder that exists, not in another one with the missing
// folder's name typed as the file name.
TEST(FileDialogs, StartInTheNearestFolderThatExists) {
    const test::TTempFolder folder("dialog-start");
    const fs::path& root = folder.Path();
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
}

} // namespace
} // namespace vo
