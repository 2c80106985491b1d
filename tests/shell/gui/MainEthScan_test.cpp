// The Ethernet discovery of the program started for real, against simulated
// drives on 127.0.0.5 ... .8 (a port of the test's own) and the loopback as
// the only interface: the requests by group, replies in address order with
// their states, a late reply, a short one, blinking the ticked drives and
// "Login All".
// The program listens for replies a fixed while: the test makes it long,
// so that a starved machine still gets every reply in, and the late drive
// runs on a clock of the test's that moves only once the discovery is
// over, so that its reply comes after the program stopped listening
// however slowly the machine runs.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "comm/ETHdrv.h"
#include "devices/DevMan.h"
#include "devices/gui/ETHLogin.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "shell/IPUtilities.h"
#include "shell/MainTask.h"
#include "shell/gui/Adapter.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimClock.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimUdp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace vo {
namespace {

// A simulated drive at 127.0.0.N with its discovery listener.
struct TEthDrive {
    TEthDrive(const char* Address, uint16_t Port, std::shared_ptr<SimClock> Clock = nullptr)
        : Runner(SimLoadDrive(SimDataDir() + "/vx41.drive"), std::move(Clock)), Udp(std::make_unique<SimUdpTransport>(Runner, Address, Port)),
          Discovery(std::make_unique<SimUdpDiscovery>(Runner, *Udp)) {
        Runner.Start();
    }
    ~TEthDrive() {
        Discovery.reset();
        Udp.reset();
        Runner.Stop();
    }
    size_t Events(const char* Name) {
        return Runner.WithDrive([Name](SimDrive& d) { return d.EventCount(Name); });
    }
    // The discovery requests the drive heard, as hex text.
    std::vector<SimBytes> Requests() {
        std::vector<SimBytes> out;
        for (const SimBytes& f : Runner.Transcript().Frames(SimDirection::In))
            if (!f.empty() && f[0] == 0x05)
                out.push_back(f);
        return out;
    }
    SimRunner Runner;
    std::unique_ptr<SimUdpTransport> Udp;
    std::unique_ptr<SimUdpDiscovery> Discovery;
};

// Answers the adapter dialog once: one group or all.
void AnswerAdapter(TMainForm& Form, std::optional<int> Group) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&Form, Group, timer] {
        TAdapterForm& f = Form.AdapterForm();
        if (!f.isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        if (Group) {
            f.OnlyOneRadio->setChecked(true);
            f.GroupNumberSpin->setValue(*Group);
        } else {
            f.AllGroupsRadio->setChecked(true);
        }
        QTest::mouseClick(f.Button1, Qt::LeftButton);
    });
    timer->start();
}

// Answers the next showing of the Ethernet login window with Act.
void AnswerETHLogin(TMainForm& Form, std::function<void(TETHLoginForm&)> Act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&Form, Act, timer] {
        // Modal: the window also shows, without waiting, while drives blink.
        TETHLoginForm& f = Form.ETHLoginForm();
        if (!f.isVisible() || QApplication::activeModalWidget() != &f)
            return;
        timer->stop();
        timer->deleteLater();
        Act(f);
    });
    timer->start();
}

std::vector<int> VisibleLines(TETHLoginForm& F) {
    std::vector<int> out;
    for (int i = 0; i < F.GetNumOfLines(); ++i)
        if (F.GetLine(i).Visible())
            out.push_back(i);
    return out;
}

TEST(MainFormEthScan, DiscoversBlinksAndLogsIn) {
    const test::TTempFolder temp("ethscan");
    const std::filesystem::path& root = temp.Path();
    // The loopback is the one interface: broadcasts stay on this machine.
    SetAdapterSource([](std::string*) { return std::vector<TIPv4Address>{{"lo", 0x7F000001, 0xFF000000}}; });
    TEthDrive d5("127.0.0.5", 0);
    const uint16_t port = d5.Udp->Port();
    const auto lateClock = std::make_shared<SimManualClock>();
    TEthDrive d6("127.0.0.6", port), d7("127.0.0.7", port), d8("127.0.0.8", port, lateClock);
    TScopedEthDrivePort drivePort(port);
    TScopedTimeOverride closeDelay(EthDriverCloseDelay, 0);
    TScopedTimeOverride listen(EthScanWait, 2000);
    // .6 is held by another program, .7 answers only the first 37 bytes,
    // .8 answers after the program stopped listening (800 ms of its clock,
    // moved once the login window shows the drives found).
    d6.Runner.WithDrive([](SimDrive& d) { d.SetOwner(std::string("127.0.0.9:4000")); });
    d7.Runner.Faults().Add("cmd=05 times=0 truncate=37");
    d8.Runner.Faults().Add("cmd=05 times=0 delay=800");

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [](int) {};
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm* window = form.Commanders().front();
        TDeviceManager& devices = *DeviceManager();
        auto ready = [&] { return test::WaitFor([&] { return form.MainTask().State() == stReady; }); };
        auto scan = [&] {
            window->UpdateActions();
            ASSERT_TRUE(window->Action(TTreeAction::ETHScanning)->isEnabled());
            window->Action(TTreeAction::ETHScanning)->trigger();
        };

        // Group 300: nobody of that group, so nobody answers.
        AnswerAdapter(form, 300);
        scan();
        ASSERT_TRUE(ready());
        ASSERT_FALSE(prompt.Texts().empty());
        EXPECT_EQ(prompt.Texts().back(), LangText("NoDeviceScanningETH"));
        ASSERT_TRUE(test::WaitFor([&] { return !d5.Requests().empty(); }));
        EXPECT_EQ(d5.Requests().back(), SimHex("05 2C 01 00"));
        EXPECT_EQ(form.AdapterForm().AdapterCbo->currentText(), "lo - 127.0.0.1");
        // The choice is kept for the next start.
        EXPECT_EQ(LoginConfigRegistry().GetStrKey("LoginConfig\\InterfaceName"), "lo - 127.0.0.1");
        EXPECT_EQ(LoginConfigRegistry().GetIntKey("LoginConfig\\GroupSelEnabled"), 1);
        EXPECT_EQ(LoginConfigRegistry().GetIntKey("LoginConfig\\GroupNumber"), 300);
        {
            TAdapterForm fresh;
            fresh.UpdateAdapterList();
            EXPECT_TRUE(fresh.OnlyOneRadio->isChecked());
            EXPECT_EQ(fresh.GroupNumberSpin->value(), 300);
            EXPECT_EQ(fresh.AdapterCbo->currentText(), "lo - 127.0.0.1");
        }

        // All groups: .5 ready (green), .6 taken (red), .7 without its
        // later fields; .8 too late. Tick .5, type a user, blink.
        std::vector<MyAnsiString> addresses;
        std::vector<uint32_t> colours;
        int image7 = 0;
        AnswerAdapter(form, std::nullopt);
        QString userAfterBlink;
        bool checkable6 = true;
        std::function<void(TETHLoginForm&)> loginAll = [&](TETHLoginForm& f) {
            // The lines are as the user left them; "Login All" skips the red one.
            if (f.GetNumOfLines() > 0)
                userAfterBlink = f.GetLine(0).UserIDEdt->text();
            if (f.GetNumOfLines() > 1)
                checkable6 = f.GetLine(1).LoginChk->isEnabled();
            for (int i : VisibleLines(f)) {
                f.GetLine(i).UserIDEdt->setText("USER");
                f.GetLine(i).PasswordEdt->setText("user");
            }
            QTest::mouseClick(f.LoginAllBtn, Qt::LeftButton);
        };
        std::vector<uint32_t> shading;
        int shownWhileBlinking = 0;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            TETHLoginForm& f = form.ETHLoginForm();
            if (f.isVisible() && QApplication::activeModalWidget() != &f && !VisibleLines(f).empty())
                ++shownWhileBlinking;
        });
        watch.start();
        AnswerETHLogin(form, [&](TETHLoginForm& f) {
            lateClock->Advance(800); // the discovery is over: .8's reply comes now
            for (int i : VisibleLines(f)) {
                shading.push_back(static_cast<uint32_t>(f.GetLine(i).Panel->palette().color(QPalette::Window).rgb() & 0xFFFFFF));
                addresses.push_back(f.GetLine(i).IPLbl->text().toStdString());
                colours.push_back(static_cast<uint32_t>(f.GetLine(i).ChkPnl->palette().color(QPalette::Window).rgb() & 0xFFFFFF));
            }
            if (f.GetNumOfLines() >= 3)
                image7 = f.GetLine(2).ImageIndex();
            f.GetLine(0).LoginChk->setChecked(true);
            f.GetLine(0).UserIDEdt->setText("typed");
            QTest::mouseClick(f.BlinkSelectedBtn, Qt::LeftButton);
            AnswerETHLogin(form, loginAll);
        });
        scan();
        ASSERT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == 2 && form.MainTask().State() == stReady; }))
            << MainStateText(form.MainTask().State());
        // Group 300, all groups, then the blink to .5 alone.
        EXPECT_EQ(d5.Requests(), (std::vector<SimBytes>{SimHex("05 2C 01 00"), SimHex("05 FF FF 00"), SimHex("05 FF FF 01")}));
        EXPECT_EQ(addresses, (std::vector<MyAnsiString>{"127.0.0.5", "127.0.0.6", "127.0.0.7"}));
        EXPECT_EQ(colours, (std::vector<uint32_t>{0x008000, 0xFF0000, 0x008000}));
        // Silver for even lines, button face for odd ones.
        EXPECT_EQ(shading, (std::vector<uint32_t>{0xC0C0C0, 0xF0F0F0, 0xC0C0C0}));
        // While .5 blinked the window stayed on screen with its lines.
        EXPECT_GT(shownWhileBlinking, 0);
        watch.stop();
        EXPECT_EQ(image7, -1);
        EXPECT_EQ(d5.Events("blink"), 1u);
        EXPECT_EQ(d6.Events("blink") + d7.Events("blink") + d8.Events("blink"), 0u);
        EXPECT_EQ(userAfterBlink, "typed");
        EXPECT_FALSE(checkable6);
        ASSERT_TRUE(test::WaitFor([&] {
            return devices.DeviceExists("BOX1") && devices.GetDevice("BOX1").State() == dstStarted &&
                devices.DeviceExists("BOX2") && devices.GetDevice("BOX2").State() == dstStarted;
        }));
        EXPECT_EQ(devices.GetDevice("BOX1").DeviceIP(), 0x7F000005);
        EXPECT_EQ(devices.GetDevice("BOX2").DeviceIP(), 0x7F000007);
        EXPECT_EQ(devices.GetDevice("BOX1").Model().Caption(), "VX41 axis 1, IP: 127.0.0.5 (USER)");
        EXPECT_EQ(d8.Events("login"), 0u);
        EXPECT_EQ(d6.Events("login"), 0u);
        // .8 did reply, too late.
        EXPECT_TRUE(d8.Runner.Transcript().WaitForFrames(SimDirection::Out, 1, test::HangLimit));
    }
    PurgeAutoReleasePool();
    SetAdapterSource(nullptr);
}

} // namespace
} // namespace vo
