// "Open Login..." and "Save Login..." in the running program: a workspace
// with the drive on COM7 (a pseudo-terminal) and the drive at 127.0.0.5
// opens both; saving lists them in order, "IPAddress" only for the Ethernet
// drive; after both are logged out the saved file opens both again; an
// unreadable file names itself and opens nothing.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "comm/ETHdrv.h"
#include "devices/DevMan.h"
#include "platform/FileNames.h"
#include "shell/WorkSpace.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimUdp.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

// Both simulated drives load the same drive file, so their workspace entries differ only in how
// the drive is reached. The steps form one chain: the save needs the two drives opened from the
// hand-written file, the second opening needs the saved file, and the last check counts the drives
// that opening left.
TEST(WorkSpaceLogin, OpensSavesAndOpensAgain) {
    const test::TTempFolder temp("workspace");
    const std::filesystem::path& root = temp.Path();
    fs::create_directories(root);
    SimRunner serial(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(serial);
    serial.Start();
    SimRunner eth(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    // Held by pointer so that the transport can be destroyed before its runner is stopped at the
    // end.
    auto udp = std::make_unique<SimUdpTransport>(eth, "127.0.0.5", 0);
    eth.Start();
    // The port is read from the transport, so this has to follow its construction.
    TScopedEthDrivePort drivePort(udp->Port());

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        // The form lives in this inner block, so it is gone before the transports and runners it
        // talks to are shut down.
        TMainForm form(o);
        form.OnTerminate = [](int) {};
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& w = *form.Commanders().front();
        TDeviceManager& devices = *DeviceManager();
        // The dialog handlers capture these by reference: setting one before a call picks the
        // file, and an empty one makes the handler return false.
        MyAnsiString openAnswer, saveAnswer;
        std::vector<TOpenDialogRequest> opened;
        form.OnOpenDialog = [&](TOpenDialogRequest& R) {
            // Copied before the file name is filled in, so the checks below see the request as the
            // program made it.
            opened.push_back(R);
            R.FileName = openAnswer;
            return !openAnswer.empty();
        };
        form.OnSaveDialog = [&](TSaveDialogRequest& R) {
            R.FileName = saveAnswer;
            return !saveAnswer.empty();
        };
        auto onlineCount = [&] {
            int n = 0;
            // Adds 1 only for a drive that is both online and started; one still starting counts
            // 0.
            for (int i = 0; i < devices.GetDeviceCount(); ++i)
                n += devices.GetDeviceAtIndex(i).DeviceType() == dtOnline && devices.GetDeviceAtIndex(i).State() == dstStarted;
            return n;
        };

        // No online drive: "Save Login..." is off; both stay invisible, so
        // their effects are reached through the window's operations.
        w.UpdateActions();
        EXPECT_FALSE(ActionRule(A::SaveWorkSpace, w.State()).Enabled);
        EXPECT_TRUE(ActionRule(A::OpenWorkSpace, w.State()).Enabled);
        EXPECT_FALSE(w.Action(A::SaveWorkSpace)->isVisible());
        EXPECT_FALSE(w.Action(A::OpenWorkSpace)->isVisible());

        // A hand-written workspace of another type and version still opens.
        const fs::path first = root / "first.vkw";
        std::ofstream(first) << "[D /Info [D /Type 'Other' /Version 9 ] /Devices [A "
                                "[D /PortName 'COM7' /UserName 'USER' /Password 'user' ] "
                                "[D /PortName 'ETH' /IPAddress 2130706437 /UserName 'USER' /Password 'user' ] ] ]\n";
        openAnswer = RealPathToStored(first);
        w.OpenWorkSpaceFile();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].Filter, "Velkor Workspace (*.vkw)|*.vkw");
        EXPECT_FALSE(opened[0].ConfigDir);
        // The ready state alone proves nothing, since it already held before the opening; the
        // count shows that both drives came up.
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && onlineCount() == 2; }, 20000))
            << MainStateText(form.MainTask().State()) << " " << devices.GetDeviceCount();

        // Saved: two entries in order, "IPAddress" only for ETH.
        const fs::path saved = root / "saved.vkw";
        saveAnswer = RealPathToStored(saved);
        ASSERT_TRUE(ActionRule(A::SaveWorkSpace, w.State()).Enabled);
        w.SaveWorkSpaceFile();
        // The entries below are plain pointers into this list, which must stay in scope while they
        // are used.
        TRef<TSLArray> list = ReadWorkSpace(saveAnswer);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->GetCount(), 2);
        auto* e0 = dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(0));
        auto* e1 = dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(1));
        ASSERT_TRUE(e0 && e1);
        EXPECT_EQ(e0->GetStrWithName("PortName"), "COM7");
        EXPECT_FALSE(e0->NameExists("IPAddress"));
        EXPECT_FALSE(e0->NameExists("DevMACID"));
        EXPECT_EQ(e1->GetStrWithName("PortName"), "ETH");
        EXPECT_EQ(e1->GetIntWithName("IPAddress"), 2130706437);
        EXPECT_FALSE(e1->NameExists("DevMACID"));
        EXPECT_EQ(e1->GetStrWithName("UserName"), "USER");
        EXPECT_EQ(e1->GetStrWithName("Password"), "user");
        // An exact match with mode 0600: a single group or other bit fails it. The file holds the
        // password checked above.
        EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

        // Both logged out, then the saved file opens both again.
        while (devices.GetDeviceCount() > 0) {
            const int before = devices.GetDeviceCount();
            const MyAnsiString name = devices.GetDeviceAtIndex(0).Name();
            w.SetPathStr("Project:\\\\" + devices.GetDevice(name).Model().Caption());
            // Logout is triggered in the window, so the window must first have taken this drive as
            // its global device.
            ASSERT_TRUE(test::WaitFor([&] { return w.GlobalDevice() == &devices.GetDevice(name); }));
            ASSERT_TRUE(test::WaitFor([&] {
                // Refreshed on each poll, so that the enabled state read next is current.
                w.UpdateActions();
                return w.Action(A::Logout)->isEnabled();
            }));
            w.Action(A::Logout)->trigger();
            // Waiting for the count to drop, from 2 to 1 and then to 0, keeps the next round from
            // picking the same drive at index 0.
            ASSERT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == before - 1; }));
        }
        openAnswer = saveAnswer;
        w.OpenWorkSpaceFile();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && onlineCount() == 2; }, 20000));

        // A file that cannot be read names itself; nothing opens.
        const fs::path bad = root / "bad.vkw";
        // Info is a string here, where the first file has a dictionary.
        std::ofstream(bad) << "[D /Info 'x' /Devices [A ] ]\n";
        openAnswer = RealPathToStored(bad);
        // Earlier messages are not cleared, so exactly one more is expected, and it must be there
        // when the call returns.
        const std::size_t asked = prompt.Texts().size();
        w.OpenWorkSpaceFile();
        ASSERT_EQ(prompt.Texts().size(), asked + 1);
        EXPECT_NE(prompt.Texts().back().find(openAnswer), std::string::npos) << prompt.Texts().back();
        // The two drives opened before are still there.
        EXPECT_EQ(devices.GetDeviceCount(), 2);
    }
    // The transport was built on the runner, so it goes first.
    udp.reset();
    eth.Stop();
    serial.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
