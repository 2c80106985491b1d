// The first start's licence refused: no window comes, the program ends and
// the licence stays unaccepted; while the question is up the program does
// not end for want of a window (the other tasks run on meanwhile). A test
// program of its own: one program start per process.
#include "shell/gui/Main.h"

#include "shell/gui/License.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vo {
namespace {


TEST(FirstStartRefused, RefusedLicenceEndsTheProgramWithoutWindow) {
    const test::TTempFolder temp("firststart-no");
    const std::filesystem::path& root = temp.Path();
    const fs::path config = root / "config" / "Velkor" / "Velkor-Ovra - 4.2";
    fs::create_directories(config);
    std::string ini = test::ReadText(fs::path(VO_PROGRAM_DIR) / "ViewConfig.ini");
    const std::size_t at = ini.find("/LICOK 1");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 8, "/LICOK 0");
    std::ofstream(config / "ViewConfig.ini", std::ios::binary) << ini;

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-NoAuto"});
    int exitCode = -1;
    QElapsedTimer open;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* l = qobject_cast<TLicenseForm*>(QApplication::activeModalWidget());
        if (!l)
            return;
        if (!open.isValid())
            open.start();
        // The program has not ended while the question is up.
        if (open.elapsed() < 300) {
            EXPECT_EQ(exitCode, -1);
            return;
        }
        l->reject();
    });
    answer.start();
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
        EXPECT_TRUE(open.isValid());
        EXPECT_EQ(form.NumberOfCommander(), 0);
        EXPECT_EQ(form.Settings().LicenseValue, 0);
    }
    answer.stop();
    EXPECT_NE(test::ReadText(config / "ViewConfig.ini").find("/LICOK 0"), std::string::npos);
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
