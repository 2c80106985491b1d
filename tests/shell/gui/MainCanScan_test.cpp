// The CAN scan of the program started for real, with simulated drives as
// nodes of a virtual CAN bus: an adapter that is not there, an empty bus, a
// drive logged in by the scan, then three more found around it (never probed
// at its id or the master's), the login window, Abort, "Login All", a name in
// two frames and a drive that never tells its name.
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
#include "storagelib/RefObj.h"
#include "tests/support/Patience.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimCan.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimRunner.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace vo {
namespace {

const char* const Bus = "scan-test";

// A simulated drive on the bus at one id.
struct TCanDrive {
    TCanDrive(const char* File, uint8_t Id)
        : Runner(SimLoadDrive(SimDataDir() + "/" + File)), Can(std::make_unique<SimCanTransport>(Runner, Bus, Id)) {
        Runner.Start();
    }
    ~TCanDrive() {
        Can.reset();
        Runner.Stop();
    }
    void Name(const char* Text) {
        Runner.WithDrive([Text](SimDrive& d) {
            SimBytes v(Text);
            v.resize(32, '\0');
            d.FindParameter(0x7070)->ram = v;
            d.FindParameter(0x7070)->rom = v;
        });
    }
    SimRunner Runner;
    std::unique_ptr<SimCanTransport> Can;
};

// Every frame on the bus: who sent a probe to whom.
class TBusSpy {
public:
    TBusSpy() : FNode(TVirtualCanBus::Get(Bus)->NewNode("spy")) {
        CANPC_RESSOURCES r;
        FNode->INIPC_initialize_board(&r);
        FNode->CANPC_set_acceptance(0, 0, 0, 0);
        FNode->CANPC_start_chip();
    }
    // The ids the master (255) sent a probe to since the last call.
    std::set<int> Probed() {
        std::set<int> out;
        PARAM_STRUCT p;
        while (int32_t kind = FNode->CANPC_read_ac(&p)) {
            const auto ident = static_cast<uint32_t>(p.Ident);
            if (kind == CanItemXtdData && CanIdentSender(ident) == 255 && p.DataLength == 2 && p.RcvData[0] == 1 &&
                p.RcvData[1] == 0)
                out.insert(CanIdentReceiver(ident));
        }
        return out;
    }

private:
    std::unique_ptr<TVirtualCanNode> FNode;
};

std::vector<MyAnsiString> ScanLines(TMainForm& Form) {
    std::vector<MyAnsiString> out;
    for (const QString& l : Form.ScanForm().Memo1->toPlainText().split('\n'))
        out.push_back(l.toStdString());
    return out;
}

bool HasLine(const std::vector<MyAnsiString>& Lines, const MyAnsiString& L) {
    return std::find(Lines.begin(), Lines.end(), L) != Lines.end();
}

// Answers the CAN login window once it shows: fills every visible line's
// user and password, ticks the lines of Ticked, notes the lines it saw and
// presses the button.
struct TLoginAnswer {
    std::vector<std::pair<MyAnsiString, MyAnsiString>> Seen; // id, name
    bool Answered = false;
};
void AnswerCANLogin(TMainForm& Form, TLoginAnswer& Out, bool Abort) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&Form, &Out, Abort, timer] {
        TCANLoginForm& f = Form.CANLoginForm();
        if (!f.isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        for (int i = 0; i < f.GetNumOfLines(); ++i) {
            TCANLoginLine& l = f.GetLine(i);
            if (!l.Visible())
                continue;
            Out.Seen.emplace_back(l.MACIDLbl->text().toStdString(), l.DeviceNameLbl->text().toStdString());
            l.UserIDEdt->setText("USER");
            l.PasswordEdt->setText("user");
        }
        Out.Answered = true;
        QTest::mouseClick(Abort ? f.AbortBtn : f.LoginAllBtn, Qt::LeftButton);
    });
    timer->start();
}

std::set<MyAnsiString> Captions(TDeviceManager& M) {
    std::set<MyAnsiString> out;
    for (int i = 0; i < M.GetDeviceCount(); ++i)
        out.insert(M.GetDeviceAtIndex(i).Model().Caption());
    return out;
}

TEST(MainFormCanScan, FindsNamesAndLogsInDrivesOnTheBus) {
    const test::TTempFolder temp("canscan");
    const std::filesystem::path& root = temp.Path();
    CanMapLibrary("canusb.dll", std::string("virtual:") + Bus);
    TScopedTimeOverride gap(CanProbeGap, 1);
    TScopedTimeOverride last(CanProbeLastGap, 5);
    TScopedTimeOverride pause(CanLoginPause, 20);
    TScopedTimeOverride nameGap(CanNameGap, 5);
    // The names are awaited until all have come (only a drive that never
    // answers reaches the time-out); a name in two frames is whole unless
    // its second frame comes more than the settle time after its first.
    TScopedTimeOverride names(CanNameTimeout, test::HangLimit.count());
    TScopedTimeOverride settle(CanNameSettle, 1500);
    std::shared_ptr<TVirtualCanBus> bus = TVirtualCanBus::Get(Bus);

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
        // The program is node 255 of the bus (its settings say 0).
        driver->SetOvraMasterMACID(255);
        auto scan = [&] {
            window->UpdateActions();
            ASSERT_TRUE(window->Action(TTreeAction::Scanning)->isEnabled());
            window->Action(TTreeAction::Scanning)->trigger();
            ASSERT_NE(form.MainTask().State(), stReady);
        };
        auto ready = [&] { return test::WaitFor([&] { return form.MainTask().State() == stReady; }); };
        // What a failed wait names: the opening task's state, every device
        // (its id, state and type), the ids the driver holds, the scan
        // window's lines and the boxes told.
        auto now = [&] {
            std::string out = "opening task in state " + std::to_string(static_cast<int>(form.MainTask().State())) +
                (form.MainTask().State() == stReady ? " (ready)" : "") + "; " +
                std::to_string(devices.GetDeviceCount()) + " devices:";
            for (int i = 0; i < devices.GetDeviceCount(); ++i) {
                TDevice& d = devices.GetDeviceAtIndex(i);
                out += " " + d.Name() + " (id " + std::to_string(d.DeviceMACID()) + ", state " +
                    std::to_string(static_cast<int>(d.State())) + ", type " +
                    std::to_string(static_cast<int>(d.DeviceType())) + ")";
            }
            out += "; the CAN driver holds " + std::to_string(driver->NoOfSlaves()) + " ids; the scan window:";
            for (const MyAnsiString& l : ScanLines(form))
                if (!l.empty())
                    out += " \"" + l + "\"";
            out += "; boxes told:";
            for (const MyAnsiString& t : prompt.Texts())
                out += " \"" + t + "\"";
            return out;
        };

        // No adapter: said at once, the port is not left open.
        bus->SetResult("INIPC_initialize_board", CanResNoDevice);
        scan();
        ASSERT_TRUE(ready()) << now();
        EXPECT_TRUE(HasLine(ScanLines(form), "CANusb board not connected!"));
        EXPECT_FALSE(driver->PortIsOpen());
        bus->ClearResults();

        // Nobody on the bus.
        scan();
        ASSERT_TRUE(ready()) << now();
        EXPECT_TRUE(HasLine(ScanLines(form), "No device found!"));
        EXPECT_EQ(driver->NoOfSlaves(), 0);
        EXPECT_FALSE(driver->PortIsOpen());

        // A drive that another master holds refuses the probe: not listed,
        // but the scan window says why.
        {
            TCanDrive held("vx41.drive", 5);
            held.Runner.WithDrive([](SimDrive& d) { d.SetOwner("another master"); });
            scan();
            ASSERT_TRUE(ready()) << now();
            EXPECT_TRUE(HasLine(ScanLines(form), "Device with ID: 5: another instance is logged into this drive!"));
            EXPECT_TRUE(HasLine(ScanLines(form), "No device found!"));
            EXPECT_EQ(devices.GetDeviceCount(), 0);
        }

        // One drive at 3, logged in through the scan.
        auto at3 = std::make_unique<TCanDrive>("vx41.drive", 3);
        {
            TLoginAnswer answer;
            AnswerCANLogin(form, answer, false);
            scan();
            // The scan ends once its logins have ended, whatever their outcome.
            ASSERT_TRUE(test::WaitFor([&] { return answer.Answered && form.MainTask().State() == stReady; }))
                << "the login window " << (answer.Answered ? "answered" : "never shown")
                << ", the scan never ended: " << now();
            ASSERT_EQ(devices.GetDeviceCount(), 1) << now();
            ASSERT_EQ(answer.Seen.size(), 1u);
            EXPECT_EQ(answer.Seen[0].first, "3");
            EXPECT_EQ(answer.Seen[0].second, "VX41 axis 1");
            ASSERT_TRUE(test::WaitFor([&] { return devices.GetDevice("BOX1").State() == dstStarted; })) << now();
            // Named after the drive's own name (UPID 1000) once started.
            EXPECT_EQ(devices.GetDevice("BOX1").Model().Caption(), "VX41 axis 1, ID 3 on CAN (USER)");
            EXPECT_EQ(driver->NoOfSlaves(), 1);
        }

        // Three more: 7 and 100 of the 0x4x family, 12 of the 0x3x one.
        TCanDrive at7("vx41.drive", 7), at100("vx41.drive", 100), at12("vx31.drive", 12);
        at7.Name("Axis seven");
        at100.Name("Axis hundred");
        TBusSpy spy;
        {
            TLoginAnswer answer;
            AnswerCANLogin(form, answer, true);
            scan();
            ASSERT_TRUE(test::WaitFor([&] { return answer.Answered; })) << "the login window never shown: " << now();
            ASSERT_TRUE(ready()) << now();
            // The open drive and the master are never probed, every other id is.
            const std::set<int> probed = spy.Probed();
            EXPECT_EQ(probed.size(), 254u);
            EXPECT_FALSE(probed.count(3));
            EXPECT_FALSE(probed.count(255));
            EXPECT_TRUE(probed.count(0) && probed.count(254));
            EXPECT_TRUE(HasLine(ScanLines(form), "Device with ID: 7 found!"));
            // Sorted by the ids as text of two digits at least.
            ASSERT_EQ(answer.Seen.size(), 3u);
            EXPECT_EQ(answer.Seen[0], (std::pair<MyAnsiString, MyAnsiString>{"7", "Axis seven"}));
            EXPECT_EQ(answer.Seen[1], (std::pair<MyAnsiString, MyAnsiString>{"100", "Axis hundred"}));
            EXPECT_EQ(answer.Seen[2].first, "12");
            EXPECT_EQ(answer.Seen[2].second, "VX31 axis");
            // Abort frees every probed id; the open drive keeps its own.
            EXPECT_EQ(driver->NoOfSlaves(), 1);
            EXPECT_EQ(devices.GetDeviceCount(), 1);
        }

        // "Login All", the name of 100 coming in two frames.
        at100.Runner.Faults().Add("cmd=15 split=6");
        {
            TLoginAnswer answer;
            AnswerCANLogin(form, answer, false);
            scan();
            ASSERT_TRUE(test::WaitFor([&] { return answer.Answered && form.MainTask().State() == stReady; }))
                << "the login window " << (answer.Answered ? "answered" : "never shown")
                << ", the scan's \"Login All\" never ended: " << now();
            ASSERT_EQ(devices.GetDeviceCount(), 4) << "\"Login All\" to three more drives: " << now();
            ASSERT_EQ(answer.Seen.size(), 3u);
            EXPECT_EQ(answer.Seen[1].second, "Axis hundred");
            ASSERT_TRUE(test::WaitFor([&] {
                for (const char* n : {"BOX2", "BOX3", "BOX4"})
                    if (!devices.DeviceExists(n) || devices.GetDevice(n).State() != dstStarted)
                        return false;
                return true;
            })) << "the three drives started: "
                << now();
            EXPECT_EQ(Captions(devices),
                      (std::set<MyAnsiString>{"VX41 axis 1, ID 3 on CAN (USER)", "VX41 axis 1, ID 7 on CAN (USER)",
                                              "VX41 axis 1, ID 100 on CAN (USER)", "VX31 axis, ID 12 on CAN (USER)"}));
            EXPECT_EQ(devices.GetDevice("BOX2").DeviceMACID(), 7);
            EXPECT_EQ(devices.GetDevice("BOX3").DeviceMACID(), 100);
            EXPECT_EQ(devices.GetDevice("BOX4").DeviceMACID(), 12);
            EXPECT_EQ(devices.ModelManager().Root().GetChildCount(), 4);
            EXPECT_EQ(driver->NoOfSlaves(), 4);
        }

        // A drive that never tells its name: the time-out, and its id freed.
        {
            TScopedTimeOverride shortNames(CanNameTimeout, 200);
            TCanDrive silent("vx41.drive", 20);
            silent.Runner.Faults().Add("cmd=15 times=0 drop");
            scan();
            ASSERT_TRUE(ready()) << now();
            EXPECT_TRUE(HasLine(ScanLines(form), "Time out: No response from devices!"));
            EXPECT_EQ(driver->NoOfSlaves(), 4);
            EXPECT_EQ(devices.GetDeviceCount(), 4);
        }
        EXPECT_TRUE(prompt.Texts().empty()) << prompt.Texts().front();
    }
    PurgeAutoReleasePool();
    CanMapLibrary("canusb.dll", "");
}

} // namespace
} // namespace vo
