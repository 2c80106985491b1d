// The automatic login at start ("AUTOLOGIN" with "Auto" true): "Box1" on the
// stored port, captioned "Box1 on COM7", without the login information
// window. One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"

#include "devices/DevMan.h"
#include "devices/gui/CmdStart.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "kernel/PrgObjs.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/LoginInfo.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "shell/StartHooks.h"
#include "shell/app/Composition.h"
#include "shell/gui/ModApp.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace vo {
namespace {


TEST(MainFormAutoLogin, OpensBox1OnTheStoredPort) {
    const test::TTempFolder folder("mainauto");
    const fs::path& root = folder.Path();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(runner);
    runner.Start();

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [](int) {};
        ASSERT_TRUE(form.FormCreate());
        // The settings as a program configuration with an automatic login
        // would give them (read before the task's first step).
        TRef<TSLObject> autoLogin = SLDecodeString("[D /Auto #1 /Profile 'VelkorOnline' /ComPort 'COM7' /Password 'user' ]");
        TShellSettings settings = form.Settings();
        settings.AutoLogin = dynamic_cast<TSLDictionary*>(autoLogin.Get());
        form.SetSettings(settings);
        bool infoShown = false;
        TDeviceManager& devices = *DeviceManager();
        ASSERT_TRUE(test::WaitFor([&] {
            infoShown |= form.LoginInfoFormVisible();
            return devices.DeviceExists("Box1") && form.MainTask().State() == stReady &&
                devices.ModelManager().Root().GetChildCount() == 1;
        })) << MainStateText(form.MainTask().State());
        EXPECT_FALSE(infoShown);
        // The drive's device-name parameter names the device.
        EXPECT_EQ(devices.GetDevice("Box1").Model().Caption(), "VX41 axis 1 on COM7 (USER)");
        EXPECT_EQ(devices.GetDevice("Box1").State(), dstStarted);
        EXPECT_TRUE(prompt.Texts().empty());
    }
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
