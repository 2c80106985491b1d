// The composition root: port drivers in order, the serial baud rate, the
// developer start, the pattern classes, the service classes and managers at
// their steps, and the settings it cannot do without.
#include "devices/VelInit.h"

#include "comm/OvraClnt.h"
#include "comm/OvraServ.h"
#include "comm/PortDrv.h"
#include "comm/QpRegister.h"
#include "comm/RsDrv.h"
#include "devices/ComProbe.h"
#include "devices/LoginDlg.h"
#include "devices/OvraIntf.h"
#include "kernel/LanguageMan.h"
#include "kernel/PrgObjs.h"
#include "platform/ComPorts.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "storagelib/PrgParams.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Arc.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Pty.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TtyInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace vo {
namespace {

// A port driver that only names itself.
class TNamedDriver : public TPortDriver {
public:
    // The type text is all the driver carries; the digits in OQP1 and OQP2 are not set here, since
    // both of those drivers are made with plain "OQP".
    explicit TNamedDriver(const char* Type) : TPortDriver(1) { SetPortType(Type); }
    // The message is ignored and 0 returned, as these tests look at which drivers get registered
    // and not at traffic.
    uint8_t Send(int32_t, const MyAnsiString&) override { return 0; }
};

// A program-wide registry entry for the test's lifetime.
class TScopedSetting {
public:
    // An entry already at the path is removed first, so the registry holds just this text
    // afterwards. The earlier value is not kept: when a test opens a second scope on
    // "COMMUNICATION", the fixture's entry is gone for good.
    TScopedSetting(TProgramRegistry& R, const char* Path, const char* Text) : FR(R), FPath(Path) {
        if (FR.GetRegData()->FindObjWithName(Path))
            FR.RemoveObject(Path);
        TRef<TSLObject> obj = SLDecodeString(Text);
        FR.AddObject(Path, obj.Get());
    }
    // The entry is looked up before removal because a test may have taken it out itself, as
    // MissingSettings does, or an inner scope on the same path may have removed it already.
    ~TScopedSetting() {
        if (FR.GetRegData()->FindObjWithName(FPath))
            FR.RemoveObject(FPath);
    }

private:
    TProgramRegistry& FR;
    std::string FPath;
};

// Gives -1 for a null pointer as well as for an object that is no number, so a missing key shows
// up as a failed comparison and not as a crash.
int64_t TextOfInt(TSLObject* O) {
    auto* n = dynamic_cast<TSLNumber*>(O);
    return n ? n->GetLongintValue() : -1;
}

// Runs each test against program-wide state: the probe table, the program parameters, the program
// type and the registries. The members are built before SetUp, so the "Devices" and
// "COMMUNICATION" entries are in place by the time a test body constructs a TVelkorCommander,
// which reads its settings and calls the hooks during construction.
class VelInitTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        MxEnsureMessaging();
        std::filesystem::create_directories(EmptyDevDir);
        // Puts the test's own table in place of the current one, so the serial ports of the
        // machine running the tests cannot show up in the expected port lists.
        Previous = SetComProbeTable(&Ports);
        ReadProgramParameters(std::vector<std::string>{});
        // The program type is global and TearDown does not reset it, so a test that follows a
        // developer start depends on this line.
        SetOvraProgramType(0);
        Hooks.WorkDir = RealPathToStored(VO_SOURCE_DATA_DIR) + "\\";
    }
    void TearDown() override {
        // Must happen here, while Ports still exists: the members are destroyed after TearDown,
        // and the global table pointer would otherwise point to a dead object.
        SetComProbeTable(Previous);
        ReadProgramParameters(std::vector<std::string>{});
        MainSchedulerFixture::TearDown();
    }
    // The registered port names in order.
    static std::vector<MyAnsiString> PortNames(TOvraServer& S) {
        // The index order is the order of registration, which is what the tests compare.
        std::vector<MyAnsiString> out;
        for (int i = 0; i < S.GetPortCount(); ++i)
            out.push_back(S.GetPortName(i));
        return out;
    }
    // Each hook but the ETH one writes a line to Log, so a test can check the order of the calls,
    // the arguments and whether a CAN configuration was passed. A null Config is logged as "CAN
    // defaults".
    void WithDrivers() {
        Hooks.CreateQp1Driver = [this](int32_t Port, uint32_t Baud) {
            Log.push_back("OQP COM" + std::to_string(Port) + " " + std::to_string(Baud));
            return std::make_shared<TNamedDriver>("OQP");
        };
        Hooks.CreateCANDriver = [this](TSLDictionary* Config) {
            Log.push_back(Config ? "CAN configured" : "CAN defaults");
            return std::make_shared<TNamedDriver>("CAN");
        };
        Hooks.CreateETHDriver = [] { return std::make_shared<TNamedDriver>("ETH"); };
    }

    // Has to stay declared before Ports, whose initializer reads it; members are initialized in
    // the order of declaration.
    std::string EmptyDevDir = ::testing::TempDir() + "/velinit-dev";
    ComPortTable Ports{EmptyDevDir};
    ComPortTable* Previous = nullptr;
    TVelInitHooks Hooks;
    std::vector<std::string> Log;
    test::TScriptedPromptScope Prompt;
    // A commander refuses to start without "Devices", so even the tests that do not care about
    // profiles need this minimal entry.
    TScopedSetting Devices{ProgramRegistry(), "Devices", "[D /Profiles [D ] ]"};
    TScopedSetting Communication{ProgramRegistry(), "COMMUNICATION", "[D ]"};
};

TEST_F(VelInitTest, PortDriversInTheirOrder) {
    WithDrivers();
    TScopedSetting can{CANDriverConfigRegistry(), "CANDriverConfig", "[D /BaudRate 500 ]"};
    {
        TVelkorCommander c(Hooks);
        EXPECT_EQ(PortNames(c.Server()), (std::vector<MyAnsiString>{"OQP1", "OQP2", "CAN", "ETH"}));
        EXPECT_EQ(OvraServer(), &c.Server());
    }
    // The global pointer is cleared with the commander, so the second one below starts from a
    // clean state.
    EXPECT_EQ(OvraServer(), nullptr);
    test::Pty com3, com7;
    Ports.Map("COM3", com3.slavePath());
    Ports.Map("COM7", com7.slavePath());
    // COM9 is mapped to a path that does not exist, so it must be missing from the list below.
    Ports.Map("COM9", EmptyDevDir + "/gone");
    TVelkorCommander c(Hooks);
    EXPECT_EQ(PortNames(c.Server()), (std::vector<MyAnsiString>{"COM3", "COM7", "OQP1", "OQP2", "CAN", "ETH"}));
    // The port number counts the registered serial drivers and is not the number in the name: COM3
    // gets 1 and COM7 gets 2.
    for (const auto& [name, nr] : {std::pair{"COM3", 1}, std::pair{"COM7", 2}}) {
        auto rs = std::dynamic_pointer_cast<TRsDriver>(c.Server().GetPortDriver(name));
        ASSERT_TRUE(rs) << name;
        EXPECT_EQ(rs->PortNr(), nr);
        EXPECT_EQ(rs->DefaultBaudRate(), 38400u);
    }
    EXPECT_EQ(c.Server().GetPortType("COM7"), "RS");
    // Log is not emptied between the two commanders, so it holds the same three lines twice. The
    // serial ports of the second start add nothing, and neither does ETH, whose hook does not log.
    EXPECT_EQ(Log, (std::vector<std::string>{"OQP COM1 9600", "OQP COM2 9600", "CAN configured", "OQP COM1 9600", "OQP COM2 9600", "CAN configured"}));
}

// The start registers a driver for every port that exists and is free, and
// the login list offers those ports, without changing any device: each
// line keeps its settings (an ordinary terminal's, 115200 baud, cooked,
// with echo) and the bytes waiting in its queue, whether it is offered or
// held by another program (a lock on it), which keeps it out of both until
// it lets go.
TEST_F(VelInitTest, TheStartAndTheLoginListChangeNoDevice) {
    WithDrivers();
    test::TTempFolder dev("velinit-ports");
    test::Pty adapter, uart;
    std::filesystem::create_symlink(adapter.slavePath(), dev / "ttyUSB0");
    std::filesystem::create_symlink(uart.slavePath(), dev / "ttyS0");
    ComPortTable table(dev.Path().string(), (dev / "sys").string());
    SetComProbeTable(&table);
    for (test::Pty* p : {&adapter, &uart}) {
        // The terminal is set up before the write, because in cooked mode input becomes readable
        // only by whole lines. The text "queued" and its newline make the 7 bytes waited for
        // below.
        test::MakeCookedTerminal(p->slavePath(), B115200);
        p->write("queued\n");
        ASSERT_TRUE(test::WaitForTtyInput(p->slavePath(), 7));
    }
    const int holder = ::open(uart.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, so it conflicts with a lock tried through
    // another open of the device even within this one process. That lets the test play the other
    // program.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Both states are taken after the queue is filled and the lock is held, so a later difference
    // can only come from the start or the list.
    const test::TTtyState adapterBefore = test::TtyStateOf(adapter.slavePath());
    const test::TTtyState uartBefore = test::TtyStateOf(uart.slavePath());
    {
        TVelkorCommander c(Hooks);
        // The adapter behind ttyUSB0 is COM1 and the locked ttyS0 would be COM2, so only COM1 is
        // registered.
        EXPECT_EQ(PortNames(c.Server()), (std::vector<MyAnsiString>{"COM1", "OQP1", "OQP2", "CAN", "ETH"}));
        EXPECT_EQ(RefreshLoginPorts(c.Server()), (std::vector<MyAnsiString>{"COM1"}));
        EXPECT_EQ(test::TtyStateOf(adapter.slavePath()), adapterBefore);
        EXPECT_EQ(test::TtyStateOf(uart.slavePath()), uartBefore);
        // Let go of: offered at the next showing of the login list.
        ::close(holder);
        // Closing the holder's only descriptor dropped its lock. COM2 now appears although the
        // commander started without a driver for it, so the list comes from a fresh probe and not
        // from the registered drivers.
        EXPECT_EQ(RefreshLoginPorts(c.Server()), (std::vector<MyAnsiString>{"COM1", "COM2"}));
        EXPECT_EQ(test::TtyStateOf(adapter.slavePath()), adapterBefore);
        EXPECT_EQ(test::TtyStateOf(uart.slavePath()), uartBefore);
    }
    // The local table dies at the end of this test, before TearDown runs, so the global pointer is
    // moved back to the fixture's table first.
    SetComProbeTable(&Ports);
}

// A device file the switch -COMPORTS names with letters code page 1252
// lacks is that file: the port opens and gets its driver; a missing one is
// told with its name as written.
TEST_F(VelInitTest, AMappedDeviceFileWithLettersOutsideTheCodePageOpens) {
    WithDrivers();
    test::Pty pty;
    const std::string link = EmptyDevDir + "/\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82"; // порт
    const std::string missing = EmptyDevDir + "/\xD0\xBD\xD0\xB5\xD1\x82"; // нет
    // The folder lies at a fixed place under the temporary directory, and a link left by an
    // aborted run would make create_symlink fail.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.slavePath(), link);
    ReadProgramParameters(std::vector<std::string>{"-COMPORTS:COM3=" + link + ",COM4=" + missing});
    auto* value = dynamic_cast<TSLString*>(ProgParamDict()->FindObjWithName("COMPORTS"));
    ASSERT_NE(value, nullptr);
    // Only the mapping that fails is reported, as a pair of port name and message; COM3 is applied
    // although COM4 in the same switch has a problem.
    const auto problems = ApplyComPortMapping(MyAnsiString(value->GetStringValue()));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].first, "COM4");
    // Converting the message back gives the exact UTF-8 path, so letters outside the code page
    // have to survive the stored form without loss.
    EXPECT_EQ(Cp1252ToUtf8(problems[0].second), "COM4 (" + missing + ") does not exist - is the adapter plugged in?");
    EXPECT_TRUE(ComPortCanOpen("COM3"));
    TVelkorCommander c(Hooks);
    EXPECT_EQ(PortNames(c.Server()).front(), "COM3");
    std::filesystem::remove(link);
}

TEST_F(VelInitTest, TheSettingsWinOverTheSwitch) {
    // The order of precedence is the setting, then a usable switch, then 38400. With the switch at
    // 115200, a setting of 57600 gives 57600 and an empty "COMMUNICATION" gives 115200. A null
    // Switch stands for a start without arguments.
    struct TCase {
        const char* Switch;
        const char* Communication;
        uint32_t Baud;
    } cases[] = {
        {"-QP2BAUD:115200", "[D /QP2BAUD 57600 ]", 57600},
        {"-QP2BAUD:115200", "[D ]", 115200},
        {nullptr, "[D ]", 38400},
        {nullptr, "[D /QP2BAUD 19200 ]", 19200},
        // A switch that holds no baud rate (told at the start) is left unused.
        {"-QP2BAUD:fast", "[D ]", 38400},
        {"-QP2BAUD:0", "[D ]", 38400},
        {"-QP2BAUD:-9600", "[D /QP2BAUD 19200 ]", 19200},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Communication);
        ReadProgramParameters(t.Switch ? std::vector<std::string>{t.Switch} : std::vector<std::string>{});
        // Replaces the fixture's empty entry and has to come before the commander, which picks its
        // baud rate while it is constructed.
        TScopedSetting communication{ProgramRegistry(), "COMMUNICATION", t.Communication};
        TVelkorCommander c(Hooks);
        EXPECT_EQ(c.BaudRate(), t.Baud);
    }
}

TEST_F(VelInitTest, DeveloperStartAndPatternClasses) {
    for (const char* arg : {"develop", "DEVELOP"}) {
        // Reset in each round, or the 1 left by the first spelling would let the second pass
        // without being recognized.
        SetOvraProgramType(0);
        ReadProgramParameters(std::vector<std::string>{arg, "-QP2BAUD:9600"});
        TVelkorCommander c(Hooks);
        EXPECT_EQ(OvraProgramType(), 1) << arg;
    }
    // Only the first argument starts for development (the start tells a
    // later DEVELOP as left unused).
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-QP2BAUD:9600", "DEVELOP"},
                                                 std::vector<std::string>{"", "-NoLogin", "develop"}}) {
        SetOvraProgramType(0);
        ReadProgramParameters(args);
        // In the second argument list the empty string still takes the first place, so "develop"
        // in third place does not count.
        TVelkorCommander c(Hooks);
        EXPECT_EQ(OvraProgramType(), 0) << args.back();
    }
    SetOvraProgramType(0);
    ReadProgramParameters(std::vector<std::string>{"-NoLogin", "Axis.vkc"});
    TVelkorCommander c(Hooks);
    EXPECT_EQ(OvraProgramType(), 0);
    // An ASSERT, because the loop below would ask for patterns that do not exist if the count were
    // lower.
    ASSERT_EQ(c.Client().PatternCount(), 19);
    // Pattern ids start at 1 and this list at 0, so id 1 is compared with classes[0] and id 19
    // with classes[18]. Comparing addresses checks that it is the same class object, not an equal
    // one.
    const auto classes = OvraPatternClasses();
    for (uint8_t id = 1; id <= 19; ++id)
        EXPECT_EQ(&c.Client().GetOvraPattern(id), classes[id - 1]);
    EXPECT_EQ(OvraClient(), &c.Client());
    EXPECT_EQ(DeviceManager(), &c.Devices());
    TObjectRegistryItem& item = ObjectRegistryManager().GetObject("OvraInterfaceFactory");
    EXPECT_EQ(item.Version(), 1);
    EXPECT_EQ(item.Revision(), 0);
    EXPECT_EQ(item.Item<TOvraInterfaceFactory>(), OvraInterfaceFactory());
    EXPECT_FALSE(LangText("Login_Password").empty());
}

TEST_F(VelInitTest, ServiceClassesAndManagersJoinAtTheirSteps) {
    const char* services[] = {"ModuleService", "StatusService", "ParameterService", "OsciService",
                              "LoaderService", "VariableService", "UnitService", "MessagesService",
                              "ErrorsService", "ControlPanelService", "CommandTableService", "CurveService"};
    // The factories return null, which is enough here: the test asks only whether a class is
    // registered under its name and creates no device.
    for (const char* s : services)
        Hooks.ServiceClasses[s] = [](TDevice&, TSLDictionary*) -> std::unique_ptr<TDeviceService> { return nullptr; };
    // Builds a hook that logs its name with the number of classes registered so far out of
    // CurveService and UnitService, or -1 when there is no device manager yet. The number shows
    // where the class registrations fall between the manager steps.
    auto step = [this](const char* Name) {
        return [this, Name] {
            const int registered = DeviceManager() ? static_cast<int>(DeviceManager()->ServiceClassExists("CurveService")) +
                    static_cast<int>(DeviceManager()->ServiceClassExists("UnitService"))
                                                   : -1;
            Log.push_back(std::string(Name) + " " + std::to_string(registered));
        };
    };
    TScopedSetting osci{ProgramRegistry(), "OsciDummy", "[D ]"};
    // The pointer leads into the registry entry made just above, so that entry has to exist first
    // and to outlive the commander. It does, as locals are destroyed in reverse order.
    Hooks.OscilloscopeSettings = DictionaryAtPath(ProgramRegistry().GetRegData(), "OsciDummy");
    Hooks.InitOsciManager = [this](TSLDictionary* Settings) { Log.push_back(Settings ? "Osci settings" : "Osci"); };
    Hooks.InitVariableManager = [this](TSLDictionary* Variable) {
        Log.push_back(Variable ? "Variable settings" : "Variable");
        throw Exception("broken variable settings"); // swallowed
    };
    // Comparing addresses shows that the global device manager is already set when the views are
    // initialized.
    Hooks.InitDeviceViews = [this](TDeviceManager& M) {
        Log.push_back(std::string("Views ") + (DeviceManager() == &M ? "1" : "0"));
    };
    Hooks.InitDataObjectManagers = step("DataObjects");
    Hooks.InitUnitManager = step("Units");
    Hooks.InitCurveManager = step("Curves");
    Hooks.InitMotWizardManager = step("MotWizard");
    Hooks.CreateParameterManager = step("Parameters");
    Hooks.InitParameterManager = [this](TSLDictionary*) {
        Log.push_back("Parameter settings");
        throw Exception("broken parameter settings"); // swallowed
    };
    TScopedSetting parameter{ProgramRegistry(), "Parameter", "[D ]"};
    TVelkorCommander c(Hooks);
    for (const char* s : services)
        EXPECT_TRUE(c.Devices().ServiceClassExists(s)) << s;
    // No hook supplies this class, so the commander registers it itself.
    EXPECT_TRUE(c.Devices().ServiceClassExists("OvraService"));
    // UnitService appears between DataObjects (0) and Units (1), CurveService between Units and
    // Curves (2). "Variable" has no suffix because no such settings were passed. The lines after
    // it show that the exception thrown there did not stop the start.
    EXPECT_EQ(Log, (std::vector<std::string>{"Views 1", "Osci settings", "Variable", "DataObjects 0", "Units 1", "Curves 2", "MotWizard 2", "Parameters 2", "Parameter settings"}));
}

TEST_F(VelInitTest, MissingSettings) {
    WithDrivers();
    test::CapturedTrace trace;
    {
        // A first start: no view settings, no "COMMUNICATION".
        ProgramRegistry().RemoveObject("COMMUNICATION");
        TVelkorCommander c(Hooks);
        EXPECT_EQ(c.BaudRate(), 38400u);
    }
    // Checked before the failing start below, so the log holds the lines of one commander only. A
    // missing CAN configuration reaches the hook as null.
    EXPECT_EQ(Log, (std::vector<std::string>{"OQP COM1 9600", "OQP COM2 9600", "CAN defaults"}));
    EXPECT_TRUE(trace.Contains("***WARNING: the view settings (ViewConfig.ini) hold no \"CANDriverConfig\""));
    EXPECT_TRUE(trace.Contains("***WARNING: the settings (VelCmdr.ini) hold no \"COMMUNICATION\""));

    // Unlike the two settings above, which cost only a warning, a missing "Devices" ends the start
    // with an exception.
    ProgramRegistry().RemoveObject("Devices");
    test::ExpectError([&] { TVelkorCommander c(Hooks); },
                      "InitVelkorCommander: the settings file VelCmdr.ini holds no \"Devices\"; the installation is "
                      "incomplete");
    // A constructor that throws does not get its destructor run, so this checks that no half-built
    // server or client stays reachable through the globals.
    EXPECT_EQ(OvraServer(), nullptr);
    EXPECT_EQ(OvraClient(), nullptr);
}

// The program as it starts: its folder built from data/ (the program archive,
// the language texts) with a user's ViewConfig.ini.
TEST_F(VelInitTest, AProgramFolderBuiltFromData) {
    namespace fs = std::filesystem;
    // Its own folder: copies of this program may run at the same time.
    const fs::path dir = fs::path(::testing::TempDir()) / ("velinit-program-" + std::to_string(::getpid()));
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir / "LanguageDef");
    fs::copy_file(fs::path(VO_PROGRAM_DIR) / "Archives.sla", dir / "Archives.sla");
    fs::copy_file(fs::path(VO_SOURCE_DATA_DIR) / "LanguageDef" / "LanguageDef.csv", dir / "LanguageDef" / "LanguageDef.csv");
    // The stream is a temporary and is closed at the end of the statement, so the text is on disk
    // before the registries read it.
    std::ofstream(dir / "ViewConfig.ini") << "[D /LoginConfig [D /PortName 'ETH' /UserName 'SERVICE' ] "
                                             "/CANDriverConfig [D /BaudRate 500 ] ]";
    WithDrivers();
    TSLDictionary* canConfig = nullptr;
    // Replaces the CAN hook set by WithDrivers, so it has to come after that call; it keeps the
    // dictionary for the checks below.
    Hooks.CreateCANDriver = [&](TSLDictionary* Config) {
        canConfig = Config;
        return std::make_shared<TNamedDriver>("CAN");
    };
    test::CapturedTrace trace;
    {
        // Declared before the commander, so the storage is still there while the commander is
        // being destroyed.
        TStorageManager storage(RealPathToStored(dir.string()) + "\\");
        storage.AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        storage.AnnounceStoragePlugin(std::make_unique<TArchiveStoragePlugin>(), true);
        ProgramRegistry().ReadFromFile("archive://Archives\\Config\\VelCmdr.ini");
        // Two registries read the same file, each for its own part: one is asked for
        // CANDriverConfig, the other for LoginConfig.
        CANDriverConfigRegistry().ReadFromFile("ViewConfig.ini");
        LoginConfigRegistry().ReadFromFile("ViewConfig.ini");
        Hooks.WorkDir = RealPathToStored(dir.string()) + "\\";
        TVelkorCommander c(Hooks);
        ASSERT_NE(canConfig, nullptr);
        EXPECT_EQ(TextOfInt(canConfig->FindObjWithName("BaudRate")), 500);
        EXPECT_EQ(c.BaudRate(), 38400u);
        // The fixture's "Devices" entry has an empty Profiles dictionary, so this profile does not
        // come from there.
        EXPECT_NE(DictionaryAtPath(c.Devices().ProfDict(), "Profiles\\VelkorOnline"), nullptr);
        EXPECT_NE(DictionaryAtPath(ProgramRegistry().GetRegData(), "Login"), nullptr);
        EXPECT_EQ(LoginConfigRegistry().GetStrKey("LoginConfig\\PortName"), "ETH");
        EXPECT_EQ(LangText("Login_Password"), "Password");
    }
    PurgeAutoReleasePool();
    // The counterpart to MissingSettings: with a complete program folder, the start has nothing to
    // warn about.
    EXPECT_FALSE(trace.Contains("***WARNING"));
    // This registry outlives the test, and an entry left in it would turn the "CAN defaults" that
    // MissingSettings expects into "CAN configured".
    CANDriverConfigRegistry().RemoveObject("CANDriverConfig");
    fs::remove_all(dir);
}

} // namespace
} // namespace vo
