// The CAN scan and login of the program started for real, reaching a
// simulated drive through the CAN bus the simulator shares over loopback UDP
// (its hub, as "drivesim --can" runs it; the program's backend "udp:<port>").
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "comm/CANdrv.h"
#include "comm/OvraServ.h"
#include "devices/DevMan.h"
#include "devices/gui/CANLogin.h"
#include "devices/gui/CANScanning.h"
#include "kernel/ModTree.h"
#include "platform/CanAdapter.h"
#include "platform/CanUdpLink.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimCan.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimRunner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace vo {
namespace {

TEST(MainFormCanScan, ReachesTheSimulatorsBusOverItsHub) {
    const test::TTempFolder temp("canscan-udp");
    const std::filesystem::path& root = temp.Path();
    // The simulator's side: a drive at 3 on a bus of its own, and the hub.
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    auto can = std::make_unique<SimCanTransport>(runner, "sim-side", 3);
    runner.Start();
    std::unique_ptr<TCanBusUdpLink> hub = TCanBusUdpLink::Hub("sim-side", 0);
    CanMapLibrary("canusb.dll", "udp:" + std::to_string(hub->Port()));

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [](int) {};
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm* window = form.Commanders().front();
        TDeviceManager& devices = *DeviceManager();
        auto driver = std::dynamic_pointer_cast<TCANDriver>(OvraServer()->GetPortDriver("CAN"));
        ASSERT_NE(driver, nullptr);
        driver->SetOvraMasterMACID(255);

        // The login window: user and password of the one drive, then "Login All".
        bool answered = false;
        MyAnsiString seen;
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [&form, &answered, &seen, timer] {
            TCANLoginForm& f = form.CANLoginForm();
            if (!f.isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            for (int i = 0; i < f.GetNumOfLines(); ++i) {
                TCANLoginLine& l = f.GetLine(i);
                if (!l.Visible())
                    continue;
                seen += l.MACIDLbl->text().toStdString() + " " + l.DeviceNameLbl->text().toStdString() + ";";
                l.UserIDEdt->setText("USER");
                l.PasswordEdt->setText("user");
            }
            answered = true;
            QTest::mouseClick(f.LoginAllBtn, Qt::LeftButton);
        });
        timer->start();
        window->UpdateActions();
        ASSERT_TRUE(window->Action(TTreeAction::Scanning)->isEnabled());
        window->Action(TTreeAction::Scanning)->trigger();
        ASSERT_TRUE(test::WaitFor([&] {
            return answered && devices.GetDeviceCount() == 1 && form.MainTask().State() == stReady;
        })) << form.ScanForm().Memo1->toPlainText().toStdString();
        EXPECT_EQ(seen, "3 VX41 axis 1;");
        ASSERT_TRUE(test::WaitFor([&] { return devices.GetDevice("BOX1").State() == dstStarted; }));
        EXPECT_EQ(devices.GetDevice("BOX1").Model().Caption(), "VX41 axis 1, ID 3 on CAN (USER)");
        EXPECT_GE(hub->Peers(), 1u);
        EXPECT_TRUE(prompt.Texts().empty()) << prompt.Texts().front();
    }
    PurgeAutoReleasePool();
    CanMapLibrary("canusb.dll", "");
    can.reset();
    runner.Stop();
}

} // namespace
} // namespace vo
