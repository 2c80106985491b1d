// The device script classes run as script tasks: a device created from a
// profile and started over a pseudo-terminal to the simulated drive, its
// variables, the server's ports, destruction, configuration loads, and the
// errors of a missing or second device.
#include "scripting/ScrDev.h"

#include "comm/RsDrv.h"
#include "devices/ConfXfer.h"
#include "devices/ModulSrv.h"
#include "kernel/LanguageMan.h"
#include "parameters/PtStr.h"
#include "platform/FileNames.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Patience.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vo::test {
namespace {

using namespace std::chrono_literals;

TEST(ScriptIPAddress, DottedOrDecimal) {
    EXPECT_EQ(ScriptIPAddress("192.168.0.7"), static_cast<int32_t>(0xC0A80007));
    EXPECT_EQ(ScriptIPAddress("3232235527"), static_cast<int32_t>(0xC0A80007));
    EXPECT_EQ(ScriptIPAddress("7"), 7);
    EXPECT_THROW(ScriptIPAddress("192.168.x.7"), EConvertError);
    EXPECT_THROW(ScriptIPAddress("abc"), EConvertError);
}

class DeviceScriptTest : public ScriptDriveTest {
protected:
    DeviceScriptTest() { WithDevice = false; }

    // A configuration file of the tests' data as an ordinary path and as a
    // stored name.
    static std::string VkcPath(const char* Name = "VX41-Parameters.vkc") {
        return std::string(VO_SOURCE_DIR) + "/tests/data/" + Name;
    }
    static std::string Vkc(const char* Name = "VX41-Parameters.vkc") { return RealPathToStored(VkcPath(Name)); }
    static constexpr const char* Create =
        "Device /d exch def "
        "'PortName' 'COM7' 'UserName' 'USER' 'Password' 'user' 'BaudRate' '57600' 'IPAddress' '192.168.0.7' "
        "'DeviceMACID' '17' 6 'BOX1' 'VelkorOnline' d.CreateDevice ";
};

TEST_F(DeviceScriptTest, CreateDeviceReturnsOnceStarted) {
    auto task = Run(std::string(Create) + "'DeviceStatus' d.GetDeviceVar 'PortName' d.GetDeviceVar "
                                          "'OvraService' 'ServiceStatus' d.GetServiceVar d.GetDeviceCount 0 "
                                          "d.GetDeviceNames d.GetServiceCount 0 d.GetServiceNames");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'Started' 'COM7' 'Started' 1 'BOX1' " + std::to_string(Manager->GetDevice("BOX1").GetServiceCount()) + " '" + Manager->GetDevice("BOX1").GetServiceWithIndex(0).Name() + "'");
    TDevice& d = Manager->GetDevice("BOX1");
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(d.DeviceIP(), static_cast<int32_t>(0xC0A80007));
    EXPECT_EQ(d.DeviceMACID(), 17);
    EXPECT_EQ(d.GetStrVar("DeviceMACID"), "") << "a device fact, not a variable";
    EXPECT_EQ(d.Model().Parent(), &Manager->ModelManager().Root()) << "the device joins the project tree";
    auto* rs = dynamic_cast<TRsDriver*>(Server->GetPortDriver("COM7").get());
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->BaudRate(), 57600u);
    // The server's ports as the script sees them.
    EXPECT_EQ(Eval("Device /d exch def d.GetPortCount 0 d.GetPortNames 'COM7' d.GetPortType 'COM99' d.GetPortType"),
              "1 'COM7' '" + Server->GetPortType("COM7") + "' ''");
}

// A drive made by a script is named as one logged in from the window: by
// its address on Ethernet and CAN, by its port on a serial line.
TEST_F(DeviceScriptTest, TheMediumFollowsThePort) {
    const struct {
        const char* Port;
        TInterfaceType Interface;
    } cases[] = {{"COM7", ifRS232}, {"eth", ifEthernet}, {"CAN", ifCAN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Port);
        // (Only COM7 has a drive: the others fail their login.)
        auto task = Run(std::string("Device /d exch def [B 'PortName' '") + c.Port +
                        "' 'UserName' 'USER' 'Password' 'user' 'IPAddress' '192.168.0.7' 'DeviceMACID' '17' 5 'BOX1' "
                        "'VelkorOnline' d.CreateDevice ] [B pop ] tryexcept");
        ASSERT_TRUE(Manager->DeviceExists("BOX1"));
        TDevice& d = Manager->GetDevice("BOX1");
        EXPECT_EQ(d.InterfaceType(), c.Interface);
        if (c.Interface == ifEthernet) {
            d.SetCaption("Gantry");
            EXPECT_EQ(d.GetModelCaption(), "Gantry, IP: 192.168.0.7 (USER)");
        }
        Eval("Device /d exch def 'BOX1' d.AssignDevice d.DestroyDevice");
        ASSERT_FALSE(Manager->DeviceExists("BOX1"));
    }
}

// A password goes to the drive in the login: one with a letter code page
// 1252 lacks is refused in the words of a parameter's text before the
// device starts, and nothing reaches the drive.
TEST_F(DeviceScriptTest, APasswordWithALetterTheDriveLacksIsRefused) {
    EXPECT_EQ(Eval("Device /d exch def [B 'PortName' 'COM7' 'Password' '" +
                   KeptLiteral("us\xD0\xB5r") + "' 2 'BOX1' 'VelkorOnline' d.CreateDevice 'went on' ] "
                                                "[B /Msg get ] tryexcept"),
              "'" + std::string(UnstorableEntryText) + "'");
    ASSERT_TRUE(Manager->DeviceExists("BOX1"));
    EXPECT_NE(Manager->GetDevice("BOX1").State(), dstStarted);
    EXPECT_EQ(NewFrames(), std::vector<std::string>{});
}

TEST_F(DeviceScriptTest, ASecondDeviceDestructionAndTheUnassignedObject) {
    auto task = Run(std::string(Create) + "[B 0 'BOX2' 'VelkorOnline' d.CreateDevice] [B /Msg get] tryexcept "
                                          "d.DestroyDevice d.GetDeviceCount "
                                          "[B 'DeviceStatus' d.GetDeviceVar] [B /Msg get] tryexcept");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'Device already assigned' 0 'Device not assigned'");
    EXPECT_FALSE(Manager->DeviceExists("BOX2")) << "a refused creation creates nothing";
    EXPECT_FALSE(Manager->DeviceExists("BOX1"));
    EXPECT_EQ(Manager->ModelManager().Root().GetChildCount(), 0);

    // Every method that needs a device says so, the same way.
    for (const char* call : {"d.DestroyDevice", "'X' d.GetDeviceVar", "'OvraService' 'X' d.GetServiceVar",
                             "d.GetServiceCount", "0 d.GetServiceNames", "'x.vkc' d.LoadConfiguration"}) {
        EXPECT_EQ(Eval(std::string("Device /d exch def [B ") + call + "] [B /Msg get] tryexcept"),
                  "'Device not assigned'")
            << call;
    }
}

TEST_F(DeviceScriptTest, AssignDeviceAndAnUnknownName) {
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(Eval("Device /d exch def [B 'X' d.AssignDevice] [B /Msg get] tryexcept "
                   "'BOX1' d.AssignDevice 'DeviceStatus' d.GetDeviceVar "
                   "[B 'NoSuch' 'X' d.GetServiceVar] [B /Msg get] tryexcept"),
              "'TDeviceManager.GetDevice: device with name @'X@' not found' 'Started' "
              "'TDevice.GetService: service with name @'NoSuch@' not found'");
    // A device that goes away meanwhile is no longer assigned, and the
    // object says why: the object survives the run (held by the test) and
    // is asked again.
    auto task = Run("Device /d exch def 'BOX1' d.AssignDevice");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    ASSERT_TRUE(Stop(d));
    Manager->DestroyDevice(d);
    task->SetScript(SLCast<TSLBlock>(SLDecodeString("[B [B d.GetServiceCount] [B /Msg get] tryexcept ]").Get()));
    task->Start();
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(Results(*task), "'Device not assigned (BOX1 was logged out: Device.GetServiceCount was not done)'");
}

TEST_F(DeviceScriptTest, CreateDeviceWithoutPairsAndWithAnUnknownProfile) {
    // The profile alone: no port, so the connection cannot start; the script
    // still goes on once the device has reported.
    auto task = Run("Device /d exch def 0 'BOX1' 'VelkorOnline' d.CreateDevice 'DeviceStatus' d.GetDeviceVar");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'Error'");
    auto bad = Run("Device /d exch def [B 0 'BOX9' 'NoProfile' d.CreateDevice] [B /Msg get] tryexcept");
    ASSERT_EQ(bad->Result, 0) << bad->GetErrorMsg();
    EXPECT_NE(Results(*bad).find("NoProfile"), std::string::npos) << Results(*bad);
}

TEST_F(DeviceScriptTest, LoadConfigurationWaitsForTheLoadOrRefusesAtOnce) {
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(Eval("Device /d exch def 'BOX1' d.AssignDevice '" + Vkc() + "' d.LoadConfiguration"),
              "#1");
    TConfigTransfer& transfer = Modules(d).ConfigTransfer();
    EXPECT_EQ(transfer.ExecuteCommand(), ecIdle);
    // Not everything of the file went in (an item of a type the program has
    // no interface for): false.
    EXPECT_EQ(Eval("Device /d exch def 'BOX1' d.AssignDevice '" + Vkc("VX41-Mixed.vkc") + "' d.LoadConfiguration"),
              "#0");
    // A load that cannot be read ends with false.
    EXPECT_EQ(Eval("Device /d exch def 'BOX1' d.AssignDevice '" + Vkc("NoSuch.vkc") + "' d.LoadConfiguration"),
              "#0");
    // Busy with another load: false at once, without waiting for it, and
    // the user hears why.
    transfer.LoadAll(Vkc());
    ASSERT_NE(transfer.ExecuteCommand(), ecIdle);
    Prompt.Clear();
    EXPECT_EQ(Eval("Device /d exch def 'BOX1' d.AssignDevice '" + Vkc() + "' d.LoadConfiguration"),
              "#0");
    EXPECT_NE(transfer.ExecuteCommand(), ecIdle) << "answered before the other load ended";
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_NE(Prompt.Texts().back().find("another import or export of the drive runs"), MyAnsiString::npos)
        << Prompt.Texts().back();
    ASSERT_TRUE(RunUntil([&] { return transfer.ExecuteCommand() == ecIdle; }, vo::test::HangLimit));
    // Not started: false at once.
    ASSERT_TRUE(Stop(d));
    Prompt.Clear();
    EXPECT_EQ(Eval("Device /d exch def 'BOX1' d.AssignDevice '" + Vkc() + "' d.LoadConfiguration"),
              "#0");
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_NE(Prompt.Texts().back().find("the device has not started"), MyAnsiString::npos) << Prompt.Texts().back();
}

// A file is named either way: the stored form with backslashes or an
// ordinary path.
TEST_F(DeviceScriptTest, LoadConfigurationTakesAnOrdinaryPath) {
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    const std::string plain = VkcPath();
    ASSERT_EQ(plain.rfind('/', 0), 0u) << plain;
    EXPECT_EQ(Eval("Device /d exch def 'BOX1' d.AssignDevice '" + plain + "' d.LoadConfiguration"), "#1");
    EXPECT_EQ(Eval("Device /d exch def 'BOX1' d.AssignDevice '" + Vkc() + "' d.LoadConfiguration"), "#1");
}

// While the script's own ParameterService holds the parameter service's
// turn, the import could never write: the load fails at once and names
// what holds the turn; once the job is ended it goes through.
TEST_F(DeviceScriptTest, LoadConfigurationWhileTheScriptHoldsTheParameterService) {
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    const std::string load = "Device /d exch def 'BOX1' d.AssignDevice [B '" + Vkc() +
        "' d.LoadConfiguration] [B /Msg get] tryexcept ";
    struct TCase {
        const char* Name;
        const char* Before;
        const char* Holder;
    } cases[] = {
        {"PrepareUpdate alone", "p.PrepareUpdate ", "(PrepareUpdate without ExecuteUpdate or DiscardUpdate)"},
        {"a caught failure of UpdateParameter", "p.PrepareUpdate [B 7777777 p.UpdateParameter] [B pop] tryexcept ",
         "(PrepareUpdate without ExecuteUpdate or DiscardUpdate)"},
        {"PrepareModify alone", "p.PrepareModify ", "(PrepareModify without ExecuteModify or DiscardModify)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string result = Eval("ParameterService /p exch def 'BOX1' p.Connect " + std::string(c.Before) + load +
                                        "p.Disconnect");
        EXPECT_NE(result.find("LoadConfiguration: a script@'s ParameterService holds the turn of the parameter "
                              "service " +
                              std::string(c.Holder)),
                  std::string::npos)
            << result;
    }
    EXPECT_EQ(Eval("ParameterService /p exch def 'BOX1' p.Connect p.PrepareUpdate p.DiscardUpdate " + load +
                   "p.Disconnect"),
              "#1");
}

TEST_F(DeviceScriptTest, LoadVKCFileReturnsBeforeTheLoad) {
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    TConfigTransfer& transfer = Modules(d).ConfigTransfer();
    auto task = Run("ModuleService /m exch def 'BOX1' '" + Vkc() + "' m.LoadVKCFile");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(transfer.ExecuteCommand(), ecLoad) << "the script ended while the load runs";
    EXPECT_EQ(transfer.FileName(), Vkc());
    ASSERT_TRUE(RunUntil([&] { return transfer.ExecuteCommand() == ecIdle; }, vo::test::HangLimit));
    EXPECT_TRUE(transfer.ActionSuccess());
    // The end message names the file: the script may have started others.
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_EQ(Prompt.Texts().back().rfind(LangText("ImportSuccessfully") + "\r" + DisplayPath(Vkc()), 0), 0u)
        << Prompt.Texts().back();
    EXPECT_EQ(Eval("ModuleService /m exch def [B 'X' 'a.vkc' m.LoadVKCFile] [B /Msg get] tryexcept"),
              "'TDeviceManager.GetDevice: device with name @'X@' not found'");
}

// An import LoadVKCFile started, cut off by a logout (or by taking the
// drive offline) at several points: before its first write, and while the
// drive answers the 1st, 7th and 40th write (or, on a busy machine, the
// one after it: the loop may take an answer and send the next write before
// the test looks). The write in hand is answered; nothing more is written,
// and the logout comes after it; the import's error says that it was cut
// off, how many parameters went and that nothing after them did; the run
// that started it hears of the failure. Under the sanitizers, wherever the
// cut falls.
TEST_F(DeviceScriptTest, AnImportCutOffByALogoutEndsToldAndWritesNothingAfterIt) {
    const struct {
        const char* Name;
        std::size_t At; // the writes the drive received when the cut comes
        bool Offline; // the drive is taken offline instead of logged out
    } cases[] = {{"before the first write", 0, false},
                 {"at the first write", 1, false},
                 {"at the 7th write", 7, false},
                 {"at the 40th write", 40, false},
                 {"taken offline at the 7th write", 7, true}};
    auto isWrite = [](const std::string& F) { return F.rfind("89 ", 0) == 0 || F.rfind("16 ", 0) == 0; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        const std::size_t mark = FramesIn().size();
        auto since = [&] {
            const auto all = FramesIn();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
        };
        auto writes = [&] {
            const auto frames = since();
            return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), isWrite));
        };
        Prompt.Clear();
        Shell.scriptWorkFailures = 0;
        auto task = Run("ModuleService /m exch def '" + d.Name() + "' '" + Vkc("VX41-Mixed.vkc") + "' m.LoadVKCFile");
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        // The drive has received the write: its answer is not taken yet.
        ASSERT_TRUE(RunUntil([&] { return writes() >= c.At; }, vo::test::HangLimit));
        // The drive's writes at the cut; one more may be on its way to it.
        const std::size_t received = writes();
        int ended = 0;
        if (c.Offline)
            d.ChangeToOffline([&](TDevice&) { ++ended; }, true);
        else
            d.ShutDownServices([&](TDevice&) { ++ended; });
        ASSERT_TRUE(RunUntil([&] { return ended > 0; }, vo::test::HangLimit));
        EXPECT_FALSE(Modules(d).TransferRunning());
        const std::size_t went = writes();
        EXPECT_LE(went, received + 1) << "written after the cut";
        const auto frames = since();
        const auto logout = std::find(frames.begin(), frames.end(), "02");
        ASSERT_NE(logout, frames.end()) << "no logout";
        EXPECT_EQ(std::find_if(logout, frames.end(), isWrite), frames.end()) << "written after the logout";
        EXPECT_EQ(Shell.scriptWorkFailures, 1);
        const auto texts = Prompt.Texts();
        ASSERT_FALSE(texts.empty());
        const MyAnsiString& said = texts.back();
        EXPECT_NE(said.find("Error by configuration download!\rThe import was cut off: "), MyAnsiString::npos) << said;
        EXPECT_NE(said.find(c.Offline ? " was taken offline while it ran." : " was logged out while it ran."),
                  MyAnsiString::npos)
            << said;
        if (went > 0) {
            const std::string told = std::to_string(went) + (went == 1 ? " parameter was" : " parameters were") +
                " written before; the import log lists them. Nothing after the unsent parameter was written.";
            EXPECT_NE(said.find("was not sent: the drive was logged out: nothing was sent (BBh).\r" + told),
                      MyAnsiString::npos)
                << said;
        }
        if (c.Offline) {
            ASSERT_TRUE(Stop(d));
        }
        Manager->DestroyDevice(d);
    }
}

// Abort while the device starts: the start goes on and the device joins the
// tree; the script's context is not continued.
TEST_F(DeviceScriptTest, AbortWhileTheDeviceStarts) {
    auto task = StartTask(std::string(Create) + "'after' log");
    ASSERT_TRUE(RunUntil([&] { return Manager->DeviceExists("BOX1"); }, vo::test::HangLimit));
    task->Abort();
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(task->Result, 1);
    task.reset();
    PurgeAutoReleasePool();
    TDevice& d = Manager->GetDevice("BOX1");
    ASSERT_TRUE(RunUntil([&] { return d.State() == dstStarted; }, vo::test::HangLimit));
    Settle(100ms);
    PurgeAutoReleasePool();
    EXPECT_FALSE(Trace.Contains("after"));
    EXPECT_EQ(d.Model().Parent(), &Manager->ModelManager().Root());
}

} // namespace
} // namespace vo::test
