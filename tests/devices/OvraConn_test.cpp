// The connection service: a device created from the program's profiles opens
// its port through the communication server, logs in to a drive, identifies
// it, checks the user and starts; it logs out and closes at the end. End to
// end over a pseudo-terminal to the drive simulator (RS232 driver), and
// against a scripted server for the answers no drive gives.
#include "devices/OvraConn.h"

#include "comm/CANdrv.h"
#include "comm/ETHdrv.h"
#include "comm/OvraActr.h"
#include "comm/OvraResults.h"
#include "comm/OvraServ.h"
#include "comm/QpRegister.h"
#include "comm/RsDrv.h"
#include "devices/LoadSrv.h"
#include "devices/LoginDlg.h"
#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "devices/StatSrv.h"
#include "kernel/LanguageMan.h"
#include "kernel/functions.h"
#include "kernel/MD5Generator.h"
#include "kernel/UserPrompt.h"
#include "platform/CanAdapter.h"
#include "platform/ComPorts.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arc.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SimComLink.h"
#include "tests/support/TestShell.h"
#include "tools/drivesim/SimCan.h"
#include "tools/drivesim/SimClock.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimUdp.h"

#include "parameters/ParSrv.h"
#include "parameters/varService.h"
#include "parameters/UniSrv.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

using namespace std::chrono_literals;

// The developer password of the tests; the shell holds its digest.
constexpr const char* DeveloperPassword = "velkor-develop";

// Turns hexadecimal text into raw bytes, so telegrams in the tests read as on the wire: "15 00"
// gives two bytes, and adding "user" to it makes a frame of six.
MyAnsiString Bytes(std::string_view Hex) {
    return SimHex(Hex);
}

// The program configuration as the program reads it: from the archive built
// out of data/ at build time.
TRef<TSLDictionary> LoadProgramConfig() {
    // Declared outside the inner block, because the dictionary has to outlive the storage manager
    // that reads it.
    TRef<TSLDictionary> config;
    {
        TStorageManager m(RealPathToStored(VO_PROGRAM_DIR) + "\\");
        m.AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        m.AnnounceStoragePlugin(std::make_unique<TArchiveStoragePlugin>(), true);
        TSLStorageObject* o = m.GetObject("archive://Archives\\Config\\VelCmdr.ini");
        // The reference is taken while the storage manager still exists. If the stored object is
        // no dictionary, the cast gives null, and SetUp stops the test at its check of Config.
        config = TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o->GetData()));
    }
    // The pool is emptied after the storage manager has gone. The dictionary survives this because
    // config holds its own reference to it.
    PurgeAutoReleasePool();
    return config;
}

// The texts are loaded once per process, by the first test that gets here; later tests return at
// once. The flag is set before the loading, so a load that fails is not tried again, and its
// failure is reported in that first test.
void LoadLanguageFileOnce() {
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    // Catches what the loading would show to the user, so that a complaint about the language file
    // becomes a failed expectation.
    test::TScriptedPromptScope prompt;
    LanguageManager().InitWithFile(SimDataDir() + "/../LanguageDef/LanguageDef.csv");
    EXPECT_TRUE(prompt.Texts().empty());
}

// The device side: the program's profiles, the device manager with the
// connection service registered, a test shell, a scripted prompt and a trace.
class ConnectionTestBase : public test::MainSchedulerFixture {
protected:
    // The order counts: messaging and texts come first, then the shell's facts, then the
    // configuration, and last the device manager, whose constructor already takes the "Devices"
    // dictionary out of Config. Derived fixtures call this before they build a server or a client.
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        MxEnsureMessaging();
        LoadLanguageFileOnce();
        Shell.developerDigest = MD5Value(DeveloperPassword);
        // The version and the home page return in the text for a drive whose firmware is not
        // supported, so the expected texts further down depend on these two values.
        Shell.productInfo["ProgramVersionCaption"] = "4.2";
        Shell.companyInfo["HomePage"] = "www.velkor.example";
        Config = LoadProgramConfig();
        ASSERT_TRUE(Config);
        // The lambda below keeps this bare pointer. It stays valid as long as Config lives, and
        // Config outlives Manager: TearDown resets the manager first, and Config is declared
        // before it.
        TSLDictionary* root = Config.Get();
        // The second argument resolves paths from the root of the configuration, while the first
        // hands over the "Devices" branch alone.
        Manager = std::make_unique<TDeviceManager>(DictionaryAtPath(root, "Devices"),
                                                   [root](const MyAnsiString& Path) { return DictionaryAtPath(root, Path); });
        // Only the connection service gets its class here, which is enough for most tests. The
        // test of the profiles registers the classes of the other services itself.
        Manager->RegisterServiceClass("OvraService", DeviceServiceClass<TBasicOvraService>());
    }
    // The devices go with their manager while the scheduler still exists. The base class ends its
    // part only afterwards.
    void TearDown() override {
        Manager.reset();
        MainSchedulerFixture::TearDown();
    }

    // Each device gets a name of its own: the counter is raised before use, so a test's first
    // device is BOX1, its second BOX2. One test expects these names in its output. Services are
    // created here but not started, so a test can still set LoginData, the MAC-ID or the IP
    // address before it calls Start.
    TDevice& NewDevice(const char* Profile = "VelkorOnline", const char* User = "USER", const char* Password = "user",
                       const char* Port = "COM7") {
        TDevice& d = Manager->CreateDevice("BOX" + std::to_string(++DeviceCount), Profile);
        d.SetStrVar("PortName", Port);
        d.SetStrVar("UserName", User);
        d.SetStrVar("Password", Password);
        d.CreateServices();
        return d;
    }
    // Needs a device whose services have been created; the result of FindService is dereferenced
    // without a check.
    static TBasicOvraService& Ovra(TDevice& D) { return *D.FindService<TBasicOvraService>("OvraService"); }

    // Starts the device and runs until its response (Serve is called at
    // every turn).
    bool Start(TDevice& D) {
        // Reset first, or the response of an earlier start or stop would end the wait at once. A
        // true result says only that the response came. Whether the device started or went into
        // error is in State, which the callers check.
        Responses = 0;
        D.StartUpServices([this](TDevice&) { ++Responses; });
        return Run([&] { return Responses > 0; });
    }
    // The counterpart of Start, with the same counter, so a start and a stop of one test cannot be
    // waited for at the same time.
    bool Stop(TDevice& D) {
        Responses = 0;
        D.ShutDownServices([this](TDevice&) { ++Responses; });
        return Run([&] { return Responses > 0; });
    }
    // Does nothing where a real server answers. The fixture with the scripted server overrides it
    // to answer the queued messages, since no other code would do so while the test waits.
    virtual void Serve() {}
    // Turns the scheduler until Pred holds or the time is up, and returns false in the second
    // case. Serve runs before Pred on each turn, so Pred sees the effect of messages just taken
    // from the queues.
    bool Run(const std::function<bool()>& Pred, std::chrono::milliseconds Timeout = vo::test::HangLimit) {
        return RunUntil(
            [&] {
                Serve();
                return Pred();
            },
            Timeout);
    }
    // The predicate stays false, so the whole time is used up. Tests call this before they check
    // that something did not happen, such as a telegram or a second close.
    void Settle(std::chrono::milliseconds For = 100ms) {
        Run([] { return false; }, For);
    }

    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
    test::CapturedTrace Trace;
    // Has to stay declared before Manager, which works on a bare pointer into it and so must be
    // destroyed first.
    TRef<TSLDictionary> Config;
    std::unique_ptr<TDeviceManager> Manager;
    // Counts the responses of a start, a stop or a change to offline. Whoever triggers one of
    // these sets it to 0 first.
    int Responses = 0;
    int DeviceCount = 0;
};

// ------------------------------------------------------------------ profiles

// Stands in for the oscilloscope service, whose class lives in a higher folder.
class TOsciServiceStub : public TDeviceService {
public:
    using TDeviceService::TDeviceService;
    // The final status is set within the call, so a device is not kept waiting for this service,
    // neither at its start nor at its stop.
    void StartUp(bool&) override { SetServiceStatus(dsStarted); }
    void ShutDown(bool&) override { SetServiceStatus(dsStopped); }
    void Kill() override {}
};

// Creates a device from each profile and checks which services it gets and in which order.
// Positions are computed from the kind of profile, so a service added to a profile shifts the sums
// below and has to be entered there.
TEST_F(ConnectionTestBase, TheProgramArchiveHoldsTheDeviceProfiles) {
    const struct {
        const char* Profile;
        TDeviceType Type;
    } cases[] = {{"VelkorOnline", dtOnline}, {"VelkorInstallETH", dtOnline}, {"VelkorOffline", dtOffline}, {"VelkorArchive", dtArchive}};
    // The names must match those in the profiles. One stub class can serve several of them, since
    // the names and captions checked below differ from service to service although the class is
    // the same.
    Manager->RegisterServiceClass("ModuleService", DeviceServiceClass<TModuleService>());
    Manager->RegisterServiceClass("StatusService", DeviceServiceClass<TStatusService>());
    Manager->RegisterServiceClass("LoaderService", DeviceServiceClass<TLoaderService>());
    Manager->RegisterServiceClass("UnitService", DeviceServiceClass<TUnitService>());
    Manager->RegisterServiceClass("ParameterService", DeviceServiceClass<TParameterService>());
    Manager->RegisterServiceClass("VariableService", DeviceServiceClass<TVariableService>());
    Manager->RegisterServiceClass("OsciService", DeviceServiceClass<TOsciServiceStub>());
    Manager->RegisterServiceClass("MessagesService", DeviceServiceClass<TOsciServiceStub>());
    Manager->RegisterServiceClass("ErrorsService", DeviceServiceClass<TOsciServiceStub>());
    Manager->RegisterServiceClass("CurveService", DeviceServiceClass<TOsciServiceStub>());
    Manager->RegisterServiceClass("ControlPanelService", DeviceServiceClass<TOsciServiceStub>());
    Manager->RegisterServiceClass("CommandTableService", DeviceServiceClass<TOsciServiceStub>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Profile);
        TDevice& d = NewDevice(c.Profile);
        EXPECT_EQ(d.DeviceType(), c.Type);
        // Online profiles carry the loader; all but the installation profile
        // carry the units and parameters.
        const bool loader = c.Type == dtOnline;
        // True for the online, offline and archive profiles. The oscilloscope and the two logs
        // follow the same rule, so osci below is set from this value.
        const bool parameters = MyAnsiString(c.Profile) != "VelkorInstallETH";
        // The online and offline profiles carry the variables next to last.
        const bool variables = MyAnsiString(c.Profile) == "VelkorOnline" || MyAnsiString(c.Profile) == "VelkorOffline";
        // All but the installation profile carry the oscilloscope with the
        // message and error logs after it, the online and offline profiles
        // the curves last.
        const bool osci = parameters;
        const int logs = osci ? 2 : 0;
        const bool curves = variables;
        // The control panel and the command table stand between the logs
        // and the curves.
        const int motion = curves ? 2 : 0;
        // Three services are in each profile, the rest depends on the flags. The online profile
        // gives 3+1+2+1+1+2+2+1 = 13, the offline one 12 without the loader, the archive 3+2+1+2 =
        // 8 and the installation profile 3+1 = 4. A wrong count ends the test here, before the
        // indexes below could miss.
        ASSERT_EQ(d.GetServiceCount(), 3 + (loader ? 1 : 0) + (parameters ? 2 : 0) + (variables ? 1 : 0) + (osci ? 1 : 0) + logs + motion + (curves ? 1 : 0));
        // Counted back from the end: the online profile gives 13-1-2-2-1 = 7, with the logs at 8
        // and 9, the control panel at 10, the command table at 11 and the curves at 12. The
        // archive gives 8-1-2 = 5. Without an oscilloscope the value is not used as its position.
        const int osciAt = d.GetServiceCount() - 1 - logs - motion - (curves ? 1 : 0);
        if (osci) {
            EXPECT_EQ(d.GetServiceWithIndex(osciAt).Name(), "OsciService");
            EXPECT_EQ(d.GetServiceWithIndex(osciAt).Caption(), "Oscilloscopes");
            EXPECT_EQ(d.GetServiceWithIndex(osciAt + 1).Caption(), "Messages");
            EXPECT_EQ(d.GetServiceWithIndex(osciAt + 2).Caption(), "Errors");
        }
        if (curves) {
            EXPECT_EQ(d.GetServiceWithIndex(d.GetServiceCount() - 3).Name(), "ControlPanelService");
            EXPECT_EQ(d.GetServiceWithIndex(d.GetServiceCount() - 2).Name(), "CommandTableService");
            EXPECT_EQ(d.GetServiceWithIndex(d.GetServiceCount() - 2).Caption(), "Command Table");
            EXPECT_EQ(d.GetServiceWithIndex(d.GetServiceCount() - 1).Name(), "CurveService");
            EXPECT_EQ(d.GetServiceWithIndex(d.GetServiceCount() - 1).Caption(), "Curves");
        }
        // The place just before the oscilloscope, 6 in the online profile. It is read only when
        // the profile has variables, and such a profile has an oscilloscope too.
        const int lastButOsci = osciAt - (osci ? 1 : 0);
        // Index 3 follows the three services common to the profiles. The loader, if present, takes
        // it and moves the units to 4 and the parameters to 5; otherwise these stand at 3 and 4.
        int next = 3;
        if (loader) {
            EXPECT_EQ(d.GetServiceWithIndex(next++).Name(), "LoaderService");
        }
        if (parameters) {
            EXPECT_EQ(d.GetServiceWithIndex(next).Name(), "UnitService");
            EXPECT_EQ(d.GetServiceWithIndex(next + 1).Name(), "ParameterService");
            EXPECT_EQ(d.GetServiceWithIndex(next + 1).Caption(), "Parameters");
        }
        if (variables) {
            EXPECT_EQ(d.GetServiceWithIndex(lastButOsci).Name(), "VariableService");
            EXPECT_EQ(d.GetServiceWithIndex(lastButOsci).Caption(), "Variables");
        }
        EXPECT_EQ(d.GetServiceWithIndex(1).Name(), "ModuleService");
        EXPECT_EQ(d.GetServiceWithIndex(2).Name(), "StatusService");
        EXPECT_EQ(d.GetServiceWithIndex(0).Name(), "OvraService");
        EXPECT_EQ(d.GetServiceWithIndex(0).Caption(), "Drive Connection");
        EXPECT_NE(dynamic_cast<TBasicOvraService*>(&d.GetServiceWithIndex(0)), nullptr);
        EXPECT_FALSE(d.PropList().GetInfoStr("English").empty());
    }
    EXPECT_TRUE(Trace.Lines().empty() || !Trace.Contains("***ERROR"));
    EXPECT_NE(Config->FindObjWithName("COMMUNICATION"), nullptr);
}

TEST_F(ConnectionTestBase, OfflineAndArchiveDevicesStartWithoutATelegram) {
    // No server at all: a message to it would fail.
    for (const char* profile : {"VelkorOffline", "VelkorArchive"}) {
        SCOPED_TRACE(profile);
        TDevice& d = NewDevice(profile);
        // The device has the port name COM7 from NewDevice, but its type decides: the service
        // reports itself started without opening a port, which the check of PortOpenSuccess below
        // confirms.
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstStarted);
        EXPECT_EQ(Ovra(d).ServiceStatus(), dsStarted);
        EXPECT_FALSE(Ovra(d).PortOpenSuccess());
        ASSERT_TRUE(Stop(d));
        EXPECT_EQ(d.State(), dstStopped);
        EXPECT_EQ(Ovra(d).ServiceStatus(), dsStopped);
    }
    EXPECT_TRUE(Prompt.Texts().empty());
}

// ------------------------------------------------------------------ over RS232 to the simulator

// The server with an RS232 driver for "COM7"; Attach puts a simulated drive
// behind it on a pseudo-terminal.
class PtyConnectionTest : public ConnectionTestBase, protected test::SimComLink {
protected:
    void SetUp() override {
        ConnectionTestBase::SetUp();
        // Set before OpenLink, so that the link is opened with the answer timers on the test's
        // clock.
        ManualAnswerTime = &AnswerTime;
        // A fatal failure inside OpenLink would by itself only leave OpenLink. The macro makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(OpenLink());
    }
    // The devices are destroyed while the server and the line still exist, because a device
    // destroyed without a stop still has its port to close. The base class then finds Manager
    // already empty.
    void TearDown() override {
        Manager.reset();
        CloseLink();
        ConnectionTestBase::TearDown();
    }


    // Copies the frames the drive received, seen from the drive: In is what the program sent.
    // Taking a copy lets a test keep the list while the runner goes on.
    std::vector<MyAnsiString> FramesIn() const {
        std::vector<MyAnsiString> out;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            out.push_back(f);
        return out;
    }
    // The frames without the barrier that proves each login's answer (a
    // flash read right after the login; its tag depends on the drive), each
    // of which must be there.
    std::vector<MyAnsiString> FramesInWithoutLoginBarriers() const {
        // For example, the frames 01, 36..., 30... come out as 01, 30..., with afterLogin carrying
        // the fact from one frame to the next.
        std::vector<MyAnsiString> out;
        bool afterLogin = false;
        for (const auto& f : FramesIn()) {
            if (afterLogin) {
                EXPECT_TRUE(!f.empty() && static_cast<uint8_t>(f[0]) == 0x36) << "no barrier after the login";
                afterLogin = false;
                // Only a true barrier is left out. Another frame in this place has already been
                // reported, and it stays in the list so that the comparison in the test shows it
                // too.
                if (!f.empty() && static_cast<uint8_t>(f[0]) == 0x36)
                    continue;
            }
            // A login telegram is the single byte 01. A longer frame that begins with 01 does not
            // count as one.
            afterLogin = f == MyAnsiString(1, '\x01');
            out.push_back(f);
        }
        return out;
    }
    bool PortClosed() {
        // The close can come after the device has given its response, so this waits until the
        // server has no handle for COM7, which it reports as a negative number. Other ports are
        // not looked at.
        return Run([&] { return Server->GetDeviceHandle("COM7") < 0; }, vo::test::HangLimit);
    }

    // The driver does not wait after opening the port while the fixture lives, which keeps the
    // many logins here short.
    TScopedTimeOverride OpenDelay{RsDriverOpenDelay, 0};
    // The answer timers run on the test's clock: an answer is never late on
    // a loaded machine (the tests count the telegrams the drive saw), and
    // the wait for a withheld one ends at once.
    test::TServerAnswerTime AnswerTime;
};

// One drive and user with what the login must yield. ReleaseRead and PasswordRead are the expected
// telegrams in hexadecimal; the first depends on the drive's generation, the second on the user's
// level too, as the two vx41 cases show with 44 and 48. A is compared with the address field size.
struct TGenerationCase {
    const char* File;
    const char* User;
    const char* Password;
    uint8_t Protocol;
    uint8_t A;
    uint8_t MaxBuffer;
    const char* ReleaseRead;
    const char* PasswordRead;
    const char* ReleaseText;
    const char* DeviceString;
    bool BlockUPID;
};

class GenerationTest : public PtyConnectionTest, public ::testing::WithParamInterface<TGenerationCase> {};

TEST_P(GenerationTest, LogsInIdentifiesChecksTheUserAndLogsOut) {
    const TGenerationCase& c = GetParam();
    // The program under test knows nothing of the file chosen here. It has to find the protocol,
    // the field sizes and the texts from the answers of the drive alone.
    Attach(c.File);
    TDevice& d = NewDevice("VelkorOnline", c.User, c.Password);
    TBasicOvraService& ovra = Ovra(d);
    ASSERT_TRUE(Start(d));
    // If the device is in error, the text shown to the user is put into the failure message,
    // because it holds the reason.
    ASSERT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
    EXPECT_EQ(ovra.ServiceStatus(), dsStarted);
    EXPECT_TRUE(Prompt.Texts().empty());

    // Login, release text, password of the user's level.
    EXPECT_EQ(FramesInWithoutLoginBarriers(), (std::vector<MyAnsiString>{Bytes("01"), Bytes(c.ReleaseRead), Bytes(c.PasswordRead)}));
    EXPECT_TRUE(ovra.DeviceOnline());
    EXPECT_GE(ovra.PortHandle(), 0);
    EXPECT_EQ(ovra.ProtocolVersion(), c.Protocol);
    EXPECT_EQ(ovra.AddrFieldSize(), c.A);
    EXPECT_EQ(ovra.DataFieldSize(), 2);
    EXPECT_EQ(ovra.MaxBufferSize(), c.MaxBuffer);
    EXPECT_EQ(ovra.DeviceString(), c.DeviceString);
    EXPECT_EQ(ovra.ReleaseInfo(), c.ReleaseText);
    EXPECT_EQ(ovra.GetStrVar("OvraVersion"), std::to_string(c.Protocol));
    EXPECT_EQ(ovra.GetStrVar("MaxBufferSize"), std::to_string(c.MaxBuffer));
    // The drive's command table.
    EXPECT_EQ(ovra.GetBlockUPID() != nullptr, c.BlockUPID);
    EXPECT_EQ(ovra.SetFlashWord()->OvraId(), 0x12);

    // The patterns shape telegrams with the drive's facts.
    TOvraActorLease actor(*Client);
    // The pattern comes from the login, so a right answer here proves that the address size and
    // the data size were taken over: 4 and 2 on the vx41, 3 and 2 on the vx31 and the vx20.
    ovra.GetMemoryWord()->Put(*actor, 0x100, 7);
    bool answered = false;
    // Set before Execute, so that the answer cannot come before there is someone to note it. The
    // flag is captured by reference and the wait below stays in the same scope.
    actor->SetOnResponse([&](TOvraActor&) { answered = true; });
    actor->Execute();
    ASSERT_TRUE(Run([&] { return answered; }));
    EXPECT_EQ(actor->GetResult(), 0);
    EXPECT_EQ(ovra.GetMemoryWord()->GetData(*actor), 0x1234);

    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_EQ(ovra.ServiceStatus(), dsStopped);
    EXPECT_FALSE(ovra.DeviceOnline());
    // The logout is the last telegram. Closing the port afterwards sends the drive nothing more.
    EXPECT_EQ(FramesIn().back(), Bytes("02"));
    EXPECT_TRUE(PortClosed());
    // Asks the drive itself: a logout that was sent but not accepted would leave an owner behind,
    // which a closed port alone would not show.
    Runner->WithDrive([](SimDrive& drive) { EXPECT_FALSE(drive.Owner().has_value()); });
}

INSTANTIATE_TEST_SUITE_P(
    Drives, GenerationTest,
    ::testing::Values(
        TGenerationCase{"vx41.drive", "USER", "user", 0x41, 4, 255, "30 30 08 30 00 20", "15 00 44 70 10",
                        "VX41 R1.02 2024-05-01", "VX41-SIM", true},
        TGenerationCase{"vx41.drive", "service", "service", 0x41, 4, 255, "30 30 08 30 00 20", "15 00 48 70 10",
                        "VX41 R1.02 2024-05-01", "VX41-SIM", true},
        TGenerationCase{"vx31.drive", "USER", "user", 0x31, 3, 128, "30 48 1F 00 20", "88 00 C0 0C", "VX31 R2.05",
                        "VX31-SIM", false},
        TGenerationCase{"vx20.drive", "SERVICE", "service", 0x20, 3, 64, "30 48 07 20 20", "88 00 C5 0C", "VX20 R1.07",
                        "VX20-SIM", false}),
    [](const ::testing::TestParamInfo<TGenerationCase>& i) {
        // The file's first four letters and the user in capitals, for example vx41_USER. The user
        // is needed because two cases share one drive file, and the test names must differ and
        // consist of letters, digits and underscores.
        return std::string(i.param.File).substr(0, 4) + "_" + UpperCaseText(i.param.User);
    });

TEST_F(PtyConnectionTest, GuestAndDeveloperSendNoPasswordTelegram) {
    Attach("vx41.drive");
    // An empty user name is taken like GUEST: its password is not looked at, and the start
    // succeeds. The developer's password is checked within the program, against the digest in the
    // shell, so no telegram is needed for it either.
    for (const auto& [user, password] : {std::pair{"GUEST", ""}, std::pair{"", "x"}, std::pair{"DEVELOPER", DeveloperPassword}}) {
        SCOPED_TRACE(user);
        TDevice& d = NewDevice("VelkorOnline", user, password);
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstStarted);
        ASSERT_TRUE(Stop(d));
        // Waits for the close, since the next round opens the same port again.
        EXPECT_TRUE(PortClosed());
    }
    // One round is login, release read and logout. Three users make nine telegrams, with no frame
    // beginning with 15 among them.
    std::vector<MyAnsiString> oneLogin = {Bytes("01"), Bytes("30 30 08 30 00 20"), Bytes("02")};
    std::vector<MyAnsiString> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), oneLogin.begin(), oneLogin.end());
    EXPECT_EQ(FramesInWithoutLoginBarriers(), expected);
    EXPECT_TRUE(Trace.Contains("***INFO: Logout Device")); // for the developer
    EXPECT_TRUE(Prompt.Texts().empty());
}

// The user name is checked before the port is opened. The text shows it in capitals, ADMIN for
// Admin. Since no port was opened, there is nothing to close and the service stays in dsError,
// unlike in the refusals that come after the opening, where it ends in dsStopped.
TEST_F(PtyConnectionTest, AnUnknownUserIsRefusedBeforeAnyTelegram) {
    Attach("vx41.drive");
    TDevice& d = NewDevice("VelkorOnline", "Admin", "x");
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"COM7: Unknown user name 'ADMIN'!"});
    // Gives a telegram sent late the time to arrive, so that the empty list below means something.
    Settle();
    EXPECT_TRUE(FramesIn().empty());
    EXPECT_EQ(Ovra(d).ServiceStatus(), dsError);
    EXPECT_FALSE(Ovra(d).PortOpenSuccess());
}

// Prepare changes the drive before it is attached. Text gives the message without the port in
// front. It is a function because the table is built before SetUp has loaded the language file, so
// the texts can be looked up only when the test runs.
struct TRefusalCase {
    const char* Name;
    std::function<void(SimDriveDescription&)> Prepare;
    const char* User;
    const char* Password;
    std::function<MyAnsiString()> Text;
};

class RefusalTest : public PtyConnectionTest, public ::testing::WithParamInterface<TRefusalCase> {};

// The path shared by the refusals after the port was opened: the device goes into error, one
// message appears, the port is closed, and a stop and a destroy still work.
TEST_P(RefusalTest, LeavesThePortClosedAndTheDeviceInError) {
    const TRefusalCase& c = GetParam();
    SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
    c.Prepare(drive);
    Attach(std::move(drive));
    TDevice& d = NewDevice("VelkorOnline", c.User, c.Password);
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    const MyAnsiString text = c.Text();
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(PortClosed());
    // The service ends in dsStopped once it has closed the port, while the device stays in
    // dstError. This can come after the start's response, hence the wait.
    ASSERT_TRUE(Run([&] { return Ovra(d).ServiceStatus() == dsStopped; }));
    // (The box says where the drive was looked for.)
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"COM7: " + text});
    // The service keeps the text without the port; the port is put in front only for the message
    // and the trace.
    EXPECT_EQ(Ovra(d).WorkErrMsg(), text);
    // The first 20 characters are enough to recognise the text in the trace. A shorter one, such
    // as "Wrong password!" with 15, is compared whole, as substr stops at the end.
    EXPECT_TRUE(Trace.Contains("***ERROR: COM7: " + text.substr(0, 20)));
    // The device can be stopped and freed afterwards.
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    Manager->DestroyDevice(d);
}

// Reads the identity, changes the copy and writes it back, so a case names the one field it alters
// and the others stay as the drive file gives them.
void SetIdentity(SimDriveDescription& D, const std::function<void(SimIdentity&)>& Change) {
    SimIdentity id = D.drive.Identity();
    Change(id);
    D.drive.SetIdentity(id);
}

// The cases cover the login in turn: another owner, an unknown protocol, a wrong password, then an
// answer missing or malformed at each telegram. Numbers in a text come from the fault: truncate=12
// leads to "frame of 12 bytes", and the data size set to 0 returns as "data field size 0".
INSTANTIATE_TEST_SUITE_P(
    Drives, RefusalTest,
    ::testing::Values(
        TRefusalCase{"AnotherMaster", [](SimDriveDescription& D) { D.drive.SetOwner("other"); }, "USER", "user",
                     [] { return MyAnsiString("Login aborted! Another instance is already logged into this drive!"); }},
        TRefusalCase{"Protocol43",
                     [](SimDriveDescription& D) { SetIdentity(D, [](SimIdentity& id) { id.protocolVersion = 0x43; }); },
                     "USER", "user", [] { return MyAnsiString("0x43: Unknown ovra protocol version!"); }},
        TRefusalCase{"WrongPassword", [](SimDriveDescription&) {}, "USER", "resu",
                     [] { return MyAnsiString("Wrong password!"); }},
        TRefusalCase{"WrongDeveloperPassword", [](SimDriveDescription&) {}, "DEVELOPER", "user",
                     [] { return MyAnsiString("Wrong password!"); }},
        TRefusalCase{"NoAnswer", [](SimDriveDescription& D) { D.faults.push_back(SimFaultRule::Parse("cmd=01 times=0 drop")); },
                     "USER", "user", [] { return LangText("DeviceTimeOutStrRS"); }},
        // The drive answered the login: one request left unanswered after it
        // is named, with no word of cables.
        TRefusalCase{"ReleaseInfoUnanswered",
                     [](SimDriveDescription& D) { D.faults.push_back(SimFaultRule::Parse("cmd=30 addr=300830 times=0 drop")); },
                     "USER", "user",
                     [] {
                         // The rule drops the read at one address only, so the login and its
                         // barrier pass and the message can say that the drive did answer.
                         return MyAnsiString("The drive answered the login but not the read of its release information "
                                             "(Time out: No response from drive). The login was stopped.");
                     }},
        TRefusalCase{"PasswordUnanswered", [](SimDriveDescription& D) { D.faults.push_back(SimFaultRule::Parse("cmd=15 times=0 drop")); },
                     "USER", "user",
                     [] {
                         return MyAnsiString("The drive answered the login but not the read of the user's password "
                                             "(Time out: No response from drive). The login was stopped.");
                     }},
        // The drive answered the login but not the flash read that confirms
        // it: said as such, not as a cable that may be wrong.
        TRefusalCase{"FlashReadUnanswered", [](SimDriveDescription& D) { D.faults.push_back(SimFaultRule::Parse("cmd=36 times=0 drop")); },
                     "USER", "user",
                     [] {
                         // Here the login answer arrives but the 36 read after it does not.
                         // Without this text of its own the user would get the general one for a
                         // silent drive, and look for a fault in the cable.
                         return MyAnsiString("The drive answered the login, but not the read of its flash memory that "
                                             "the program sends after each answer to make sure the answer is the "
                                             "drive's own (Time out: No response from drive to the flash read that "
                                             "confirms its answer (B8h)). The cable and the port are right: the drive "
                                             "does not allow that read, or it stopped answering. The login was stopped.");
                     }},
        TRefusalCase{"ShortAnswer",
                     [](SimDriveDescription& D) { D.faults.push_back(SimFaultRule::Parse("cmd=01 times=0 truncate=12")); },
                     "USER", "user", [] { return MyAnsiString("Invalid login answer: frame of 12 bytes is too short!"); }},
        TRefusalCase{"DataSize0",
                     [](SimDriveDescription& D) { SetIdentity(D, [](SimIdentity& id) { id.dataFieldSize = 0; }); }, "USER",
                     "user", [] { return MyAnsiString("Invalid login answer: data field size 0 (1 to 4 expected)!"); }},
        TRefusalCase{"AddressSize2",
                     [](SimDriveDescription& D) { SetIdentity(D, [](SimIdentity& id) { id.addrFieldSize = 2; }); }, "USER",
                     "user", [] { return MyAnsiString("Invalid login answer: address field size 2 (3 or 4 expected)!"); }},
        TRefusalCase{"UnknownPasswordParameter",
                     [](SimDriveDescription& D) { D.faults.push_back(SimFaultRule::Parse("cmd=15 status=C0")); }, "USER",
                     "user", [] { return MyAnsiString("Velkor-Ovra 4.2 does not support the firmware of this drive "
                                                      "(VX41 R1.02 2024-05-01).\rPlease update the program: www.velkor.example"); }}),
    [](const ::testing::TestParamInfo<TRefusalCase>& i) { return std::string(i.param.Name); });

TEST_F(PtyConnectionTest, TheLoginDialogNamesTheDriveThatHoldsAPort) {
    Attach("vx41.drive");
    // Puts the previous manager back when the test is left, also by a failed ASSERT. This happens
    // before TearDown frees Manager, so the global pointer does not outlive the object it was set
    // to.
    struct TRestore {
        TDeviceManager* Previous;
        ~TRestore() { SetDeviceManager(Previous); }
    } restore{DeviceManager()};
    // LoginPortHolder and LoginCloseCheck are given no manager, only a port or an address; they
    // look for the devices in the global one.
    SetDeviceManager(Manager.get());
    TDevice& d = NewDevice();
    EXPECT_EQ(LoginPortHolder("COM7"), "") << "a device not started holds nothing";
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstStarted);
    const MyAnsiString name = d.DisplayName();
    // The case of the port name does not matter: "com7" finds the device on "COM7".
    EXPECT_EQ(LoginPortHolder("com7"), name);
    EXPECT_EQ(LoginPortHolder("COM8"), "");
    struct TCase {
        const char* Port;
        const char* Message; // nullptr: accepted
    };
    // Has to live through the loop, because the case below keeps only a pointer into it.
    const std::string held = "COM7 is used by the drive " + name + ". Log it out or choose another port.";
    for (const TCase& c : {TCase{"", "Choose a port."}, TCase{"COM7", held.c_str()}, TCase{"COM8", nullptr}}) {
        SCOPED_TRACE(c.Port);
        const TLoginCheck check = LoginCloseCheck("USER", "", ifRS232, 0, c.Port);
        EXPECT_EQ(check.Accept, c.Message == nullptr);
        EXPECT_EQ(check.Message, c.Message ? c.Message : "");
    }
    // Other interfaces need no port.
    EXPECT_TRUE(LoginCloseCheck("USER", "", ifCAN, 0, "").Accept);
    // The port is free again after the stop, although the device still exists in the manager.
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(LoginPortHolder("COM7"), "");
}

// Logging in twice to one drive says that the drive is logged in already,
// and as which device: in the login dialog for an Ethernet address, and at
// the start for a device that got past it (a workspace, a second port name
// for the same drive), instead of the server's "port ... is occupied".
TEST_F(PtyConnectionTest, ASecondLoginToOneDriveSaysItIsLoggedInAlready) {
    Attach("vx41.drive");
    struct TRestore {
        TDeviceManager* Previous;
        ~TRestore() { SetDeviceManager(Previous); }
    } restore{DeviceManager()};
    SetDeviceManager(Manager.get());
    TDevice& first = NewDevice();
    // The device still runs over the COM7 line, its port name. The interface type and the address
    // are set so that the dialog's check by IP address finds it, without an Ethernet driver.
    first.SetInterfaceType(ifEthernet);
    first.SetDeviceIP(0x7F00005B); // 127.0.0.91
    ASSERT_TRUE(Start(first));
    ASSERT_EQ(first.State(), dstStarted);
    const MyAnsiString name = first.DisplayName();
    const TLoginCheck check = LoginCloseCheck("USER", "", ifEthernet, 0x7F00005B);
    EXPECT_FALSE(check.Accept);
    EXPECT_EQ(check.Message, "The drive at 127.0.0.91 is already logged in as " + name + ". Log it out first, or work with it.");
    // A neighbouring address is accepted, so the check compares the full address and does not
    // refuse Ethernet as such.
    EXPECT_TRUE(LoginCloseCheck("USER", "", ifEthernet, 0x7F00005C).Accept);

    // This device has not gone through the dialog's check and names the same port. Its start has
    // to find out by itself that the drive is in use, and must leave the first device running, as
    // the last lines check.
    TDevice& second = NewDevice();
    ASSERT_TRUE(Start(second));
    EXPECT_EQ(second.State(), dstError);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "The drive on COM7 is already logged in (\"" + first.GetModelCaption() + "\")!\rLog that device out before you log in to this drive again.");
    EXPECT_EQ(first.State(), dstStarted);
    ASSERT_TRUE(Stop(first));
}

TEST_F(PtyConnectionTest, AConnectionLostDeviceIsClosedWithoutLogout) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    // Marks the connection as lost while the line in fact still works. So the missing 02 below
    // comes from the device's state and not from a line that could carry no telegram.
    d.ChangeToConnectionLost(nullptr);
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_TRUE(PortClosed());
    for (const auto& f : FramesIn())
        EXPECT_NE(f, Bytes("02"));
}

// Going offline closes the port but leaves the device started with what it learnt from the drive,
// such as the protocol version. The flag decides only whether a logout is sent before the close.
TEST_F(PtyConnectionTest, GoingOfflineLogsOutOnRequestAndKeepsTheFacts) {
    Attach("vx41.drive");
    for (bool logout : {true, false}) {
        SCOPED_TRACE(logout);
        // Both rounds use one runner. Without this the frames of the first round, its logout among
        // them, would count in the second.
        Runner->Transcript().Clear();
        TDevice& d = NewDevice();
        d.SetCaption("Axis");
        ASSERT_TRUE(Start(d));
        Responses = 0;
        // Start and Stop cannot be used for this step, so the counter is handled here in the same
        // way: set to 0, raised by the response, then waited for.
        d.ChangeToOffline([this](TDevice&) { ++Responses; }, logout);
        ASSERT_TRUE(Run([&] { return Responses > 0; }));
        EXPECT_EQ(d.State(), dstStarted);
        EXPECT_EQ(d.DeviceType(), dtOffline);
        EXPECT_EQ(d.Model().Caption(), "Axis offline (USER)");
        EXPECT_EQ(Ovra(d).ServiceStatus(), dsStarted);
        EXPECT_FALSE(Ovra(d).DeviceOnline());
        EXPECT_EQ(Ovra(d).ProtocolVersion(), 0x41);
        EXPECT_TRUE(PortClosed());
        const std::vector<MyAnsiString> frames = FramesIn();
        EXPECT_EQ(frames.back() == Bytes("02"), logout);
        // Offline now: stopping sends nothing.
        const size_t before = frames.size();
        // The frames counted before this stop already include a logout if there was one, so an
        // equal count afterwards proves that stopping sent none.
        ASSERT_TRUE(Stop(d));
        EXPECT_EQ(FramesIn().size(), before);
        if (!logout) // the drive still counts us as its master
            Runner->WithDrive([](SimDrive& drive) { drive.SetOwner(std::nullopt); });
        Manager->DestroyDevice(d);
    }
}

TEST_F(PtyConnectionTest, UnsolicitedFramesReachTheListenersOfTheirCommand) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    std::vector<MyAnsiString> got, other;
    // Listens for frames that begin with 77. The 5 is the listener's own number: it comes back as
    // Info with each message, which lets one handler serve several listeners.
    TOvraListener listener(0x77, 5);
    listener.SetOnMessage([&](const MyAnsiString& Data, int32_t Info) {
        EXPECT_EQ(Info, 5);
        got.push_back(Data);
    });
    TOvraListener stranger(0x78);
    stranger.SetOnMessage([&](const MyAnsiString& Data, int32_t) { other.push_back(Data); });
    listener.Connect(Ovra(d));
    stranger.Connect(Ovra(d));
    // The first byte selects the listener, and the frame is handed on whole with that byte
    // included. The listener for 78 must stay silent.
    Line->SendUnsolicited(Bytes("77 01 02 03"));
    ASSERT_TRUE(Run([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<MyAnsiString>{Bytes("77 01 02 03")});
    EXPECT_TRUE(other.empty());
    ASSERT_TRUE(Stop(d));
}

TEST_F(PtyConnectionTest, AGoneDeviceClosesItsPortAndItsTasksEnd) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    ASSERT_GE(Server->GetDeviceHandle("COM7"), 0);
    Manager->DestroyDevice(d); // without a shutdown
    EXPECT_TRUE(PortClosed());
    // Lets what is left of the device's tasks run to its end while the server and the line still
    // exist. There is nothing to compare; a task that still used the device would show here.
    Settle();
}

// The drive's login answer is held on a clock of the test's until the
// device is gone (on the real clock a starved test could miss the login's
// wait and wait for it in vain).
TEST_F(PtyConnectionTest, AGoneDeviceDuringItsLoginLeavesNothingOpen) {
    SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
    // The answer is due 300 ms after the login, on the clock below. That clock moves only by the
    // Advance further down, by just this amount.
    drive.faults.push_back(SimFaultRule::Parse("cmd=01 delay=300"));
    const auto driveTime = std::make_shared<SimManualClock>();
    Attach(std::move(drive), driveTime);
    TDevice& d = NewDevice();
    // Called directly and not through Start, which would wait for a response that cannot come
    // while the answer is held back.
    d.StartUpServices(nullptr);
    // The device must be destroyed in exactly this state, with the login sent and its answer
    // outstanding. Destroyed earlier, it might have sent nothing.
    ASSERT_TRUE(Run([&] { return Ovra(d).WorkState() == TOvraWorkState::stWaitForLogin; }));
    Manager->DestroyDevice(d);
    EXPECT_TRUE(PortClosed());
    driveTime->Advance(300); // the late answer: it finds no service (or no line)
    // Makes sure the drive has dealt with everything due by the new time, so that the late answer
    // is really out before the program gets its time to react.
    ASSERT_TRUE(test::Eventually([&] { return Runner->Idle(driveTime->NowMs()); }));
    Settle(500ms);
}

// The patterns are made from the facts of a login, so each login makes new ones. Code that keeps a
// pointer to a pattern has to fetch it again after a new start.
TEST_F(PtyConnectionTest, ALoginAgainReplacesThePatterns) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    // Kept for the comparison only. It must not be read after the second start, when the service
    // has replaced the pattern.
    const TOvraPattern* first = Ovra(d).GetMemoryWord();
    ASSERT_TRUE(Stop(d));
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_NE(Ovra(d).GetMemoryWord(), first);
    ASSERT_TRUE(Stop(d));
    size_t logins = 0;
    for (const auto& f : FramesIn())
        logins += f == Bytes("01");
    EXPECT_EQ(logins, 2u);
}

TEST_F(PtyConnectionTest, LoginDataStandsInForTheLoginTelegram) {
    Attach("vx41.drive");
    TDevice& d = Manager->CreateDevice("BOX", "VelkorOnline");
    d.SetStrVar("PortName", "COM7");
    d.SetStrVar("UserName", "GUEST");
    // Four bytes: 04 is the address size, 02 the data size, 01 the address increment and FF the
    // buffer size, 255. They take the place of the drive's answer. The protocol version then reads
    // 0x20 although the attached drive speaks 0x41, since the drive was not asked.
    d.SetStrVar("LoginData", "040201FF");
    d.CreateServices();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    TBasicOvraService& ovra = Ovra(d);
    EXPECT_EQ(ovra.ProtocolVersion(), 0x20);
    EXPECT_EQ(ovra.AddrFieldSize(), 4);
    EXPECT_EQ(ovra.DataFieldSize(), 2);
    EXPECT_EQ(ovra.AddrIncrement(), 1);
    EXPECT_EQ(ovra.MaxBufferSize(), 255);
    EXPECT_TRUE(ovra.DeviceOnline());
    EXPECT_EQ(ovra.GetBlockUPID(), nullptr); // the table of the new service stays
    EXPECT_TRUE(FramesIn().empty());
    // The port is opened all the same; only the telegrams are left out, so the stop has a port to
    // close.
    ASSERT_GE(Server->GetDeviceHandle("COM7"), 0);
    ASSERT_TRUE(Stop(d));
    EXPECT_TRUE(PortClosed());
}

TEST_F(PtyConnectionTest, LoginDataThatIsNoHexadecimalIsAnError) {
    Attach("vx41.drive");
    // One case for each way to be wrong: letters that are no hexadecimal digits, two bytes where
    // four are needed, an address size of 2 where 3 or 4 is allowed, and a data size of 0 where 1
    // to 4 is allowed.
    for (const char* data : {"04xx01FF", "0402", "02020140", "04000140"}) {
        SCOPED_TRACE(data);
        // The prompt collects over the whole test, so each round empties it before it counts one
        // message.
        Prompt.Clear();
        TDevice& d = NewDevice("VelkorOnline", "GUEST", "");
        d.SetStrVar("LoginData", data);
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstError);
        ASSERT_EQ(Prompt.Texts().size(), 1u);
        // A search backwards from position 0 can match only at the start, so this asks whether the
        // text begins with these words. What follows them may differ from case to case.
        EXPECT_EQ(Prompt.Texts()[0].rfind("COM7: Invalid LoginData", 0), 0u) << Prompt.Texts()[0];
        EXPECT_TRUE(PortClosed());
    }
}

// ------------------------------------------------------------------ against a scripted server

// Queues at the server's nodes; every message is answered by Answer (an
// empty body: no answer).
class TScriptedServer {
public:
    // What one message held. Info is the number by which the answer is chosen. Fields holds the
    // command and the parameters; for a raw telegram these are "FF" and the port handle, and the
    // telegram itself is in Frame. For a command record Frame stays empty.
    struct TSeen {
        uint8_t Info = 0;
        std::vector<MyAnsiString> Fields; // command first
        MyAnsiString Frame; // of a request record
    };

    // The queues take the addresses at which the connection service expects the real server, so
    // the service needs no setting to talk to this one.
    TScriptedServer() {
        Requests.LogOnAt(OvraServerIdent);
        Commands.LogOnAt(OvraServerCommandIdent);
    }
    // Frees messages that came after the last Serve; taken out of a queue, they belong to the one
    // who took them.
    ~TScriptedServer() {
        for (TMxQueue* q : {&Requests, &Commands})
            while (TMxMessage* m = q->GetMessage())
                TMxMessage::Free(m);
    }

    // Empties both queues, notes each message in Seen, asks Answer for the reply and sends it. It
    // runs only when called, from Run by way of the fixture, so requests wait while the test does
    // something else.
    void Serve() {
        for (TMxQueue* q : {&Requests, &Commands}) {
            while (TMxMessage* raw = q->GetMessage()) {
                // Takes over the message, so it is freed on each way out of this round, also when
                // there is no answer and the loop goes on.
                TMxMessagePtr m(raw);
                TSeen seen;
                seen.Info = m->Info;
                TMessageReader r;
                r.SetItem(m.get());
                seen.Fields.push_back(r.GetCommand());
                // The two queues carry records of different form. A request has a number and then
                // a byte string, and they must be read in this order because the reader moves
                // forward.
                if (q == &Requests) {
                    seen.Fields.push_back(MsgIntToText(MsgGetInt(r)));
                    seen.Frame = MsgGetStr(r);
                } else {
                    // An empty parameter ends the list, as that is also what the reader gives when
                    // there are no more.
                    for (MyAnsiString p = r.GetParameter(); !p.empty(); p = r.GetParameter())
                        seen.Fields.push_back(p);
                }
                // The reader lets go of the message here, before m frees it at the end of the
                // round.
                r.SetItem(nullptr);
                // Noted before the answer is made, so a message left without an answer is still in
                // Seen and can be counted.
                Seen.push_back(seen);
                const MyAnsiString body = Answer ? Answer(seen) : MyAnsiString();
                if (body.empty())
                    continue;
                TMxMessage* reply = TMxMessage::Create();
                reply->SetText(body);
                // The reply goes back to whoever sent the request. The service can so be told
                // apart from others without its queue being known here.
                reply->SetReceiverFromSender(*m);
                q->SendMessage(reply);
            }
        }
    }

    // Counts by the command name, which suits "OpenDevice" and "CloseDevice". Raw telegrams all
    // carry "FF" and are told apart by Info or Frame instead.
    size_t Count(const MyAnsiString& Command) const {
        size_t n = 0;
        for (const auto& s : Seen)
            n += s.Fields[0] == Command;
        return n;
    }

    // Builds the record with the program's own writer and returns its text, for example
    // "OpenDevice", "OK", "3" for an opened port with handle 3. The first field is required: at()
    // throws on an empty list.
    static MyAnsiString Body(const std::vector<MyAnsiString>& Fields) {
        TMessageWriter w;
        w.CreateMessage();
        w.PutCommand(Fields.at(0));
        for (size_t i = 1; i < Fields.size(); ++i)
            w.PutParameter(Fields[i]);
        TMxMessagePtr m(w.GetItem());
        return m->GetText();
    }
    // The reply record of a raw telegram: the result and, with it, the frame.
    static MyAnsiString Raw(uint8_t Result, const MyAnsiString& Frame = {}) {
        TMessageWriter w;
        w.CreateMessage();
        w.PutCommand("FF");
        MsgPutInt(w, Result);
        // A frame belongs to results below 0x80 and to 0xA4. For others, such as 0xB2, the record
        // ends after the result, and a frame passed in would be left out.
        if (Result < 0x80 || Result == 0xA4)
            MsgPutStr(w, Frame);
        TMxMessagePtr m(w.GetItem());
        return m->GetText();
    }

    // Chosen by the test and asked once for each message. If it is not set, or returns an empty
    // text, the sender gets no reply and its request stays pending.
    std::function<MyAnsiString(const TSeen&)> Answer;
    // Grows through the whole test. Tests that count within a loop clear it at the start of each
    // round.
    std::vector<TSeen> Seen;

private:
    TMxQueue Requests;
    TMxQueue Commands;
};

// A login answer: protocol, A = 4, D = 2, increment 1, buffer 255, types,
// flash base, device string.
MyAnsiString LoginAnswer(uint8_t Protocol = 0x41) {
    MyAnsiString f = Bytes("01 00");
    // Only the protocol varies. The numbers after it are low byte first: 10 04 is the device type
    // 0x0410, 02 01 the version 0x0102 and 00 00 00 01 the flash base 0x01000000.
    f.push_back(static_cast<char>(Protocol));
    f += Bytes("04 02 01 FF 21 00 10 04 02 01 03 00 00 00 00 01");
    MyAnsiString name = "FAKE";
    // The device string has a fixed width of 16 bytes, filled with zeros. With the 19 bytes before
    // it the frame has 35.
    name.resize(16, '\0');
    return f + name;
}

// Brings an answer to its fixed size. The release answer has 34 bytes, 2 of head and 32 of text;
// the password answer has 18, 2 and 16. A Head longer than Size would be cut.
MyAnsiString Padded(const MyAnsiString& Head, size_t Size, char Fill) {
    MyAnsiString s = Head;
    s.resize(Size, Fill);
    return s;
}

class ScriptedConnectionTest : public ConnectionTestBase {
protected:
    void SetUp() override {
        ConnectionTestBase::SetUp();
        // Made after the base class has set up messaging, which the queues need in order to log
        // on.
        Fake = std::make_unique<TScriptedServer>();
        // A drive that answers everything well, unless a test says otherwise.
        Fake->Answer = [this](const TScriptedServer::TSeen& s) -> MyAnsiString {
            // A test's own answer goes before the standard one for the same Info. The others stay
            // as below, so a test states just the step that goes wrong.
            if (auto it = Override.find(s.Info); it != Override.end())
                return it->second(s);
            switch (s.Info) {
            // The 3 is the port handle. The service must give it back in each later message, which
            // the test of the messages checks.
            case OvraMsgInfo::OpenDevice: return TScriptedServer::Body({"OpenDevice", "OK", "3"});
            case OvraMsgInfo::CloseDevice: return TScriptedServer::Body({"CloseDevice", "OK"});
            case OvraMsgInfo::LoginDevice: return TScriptedServer::Raw(0, LoginAnswer());
            case OvraMsgInfo::LogoutDevice: return TScriptedServer::Raw(0, Bytes("02 00"));
            case OvraMsgInfo::ReadReleaseInfo: return TScriptedServer::Raw(0, Padded(Bytes("30 00") + "REL1", 34, ' '));
            // Holds the password that NewDevice uses by default, so a device created without
            // further arguments can log in.
            case OvraMsgInfo::ReadPassword: return TScriptedServer::Raw(0, Padded(Bytes("15 00") + "user", 18, '\0'));
            default: return {};
            }
        };
    }
    void TearDown() override {
        // Devices destroyed here can still send messages to the server. The Serve that follows
        // takes them out before the queues go, and the queues go before the base class ends
        // messaging.
        Manager.reset();
        Fake->Serve();
        Fake.reset();
        ConnectionTestBase::TearDown();
    }
    void Serve() override { Fake->Serve(); }

    std::unique_ptr<TScriptedServer> Fake;
    // Keyed by the Info of the message. An entry stays until it is replaced or cleared, also from
    // one round of a loop to the next.
    std::map<uint8_t, std::function<MyAnsiString(const TScriptedServer::TSeen&)>> Override;
};

TEST_F(ScriptedConnectionTest, TheMessagesOfAStartAndAStop) {
    TDevice& d = NewDevice();
    d.SetDeviceMACID(9);
    d.SetDeviceIP(0x0A000001);
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(Ovra(d).PortHandle(), 3);
    ASSERT_TRUE(Stop(d));
    // Open, login, release, password, logout, close. The flash read that the simulator sees after
    // a login is not among them: the connection service does not ask for it, so it must come from
    // below, on the server's side.
    ASSERT_EQ(Fake->Seen.size(), 6u);
    const auto& s = Fake->Seen;
    // The IP address travels as a hexadecimal number without a leading zero, hence seven digits
    // here, while the MAC-ID is written as 9.
    EXPECT_EQ(s[0].Fields, (std::vector<MyAnsiString>{"OpenDevice", "COM7", "9", "A000001", "5"}));
    EXPECT_EQ(s[0].Info, 1);
    const std::pair<uint8_t, const char*> requests[] = {{3, "01"}, {7, "30 30 08 30 00 20"}, {6, "15 00 44 70 10"}, {4, "02"}};
    // Message 0 is the open and message 5 the close, so the four telegrams stand at 1 to 4. Each
    // carries the handle 3 from the answer to the open.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i + 1].Info, requests[i].first);
        EXPECT_EQ(s[i + 1].Fields, (std::vector<MyAnsiString>{"FF", "3"}));
        EXPECT_EQ(s[i + 1].Frame, Bytes(requests[i].second));
    }
    EXPECT_EQ(s[5].Fields, (std::vector<MyAnsiString>{"CloseDevice", "3"}));
    EXPECT_EQ(Ovra(d).ReleaseInfo(), "REL1");
    EXPECT_EQ(Ovra(d).Password(), "user");
    // The variables hold decimal text, whatever form the number had on the wire; the protocol 0x41
    // reads "65" below.
    EXPECT_EQ(Ovra(d).GetStrVar("FlashBaseAddr"), std::to_string(0x01000000));
    EXPECT_EQ(Ovra(d).GetStrVar("DeviceType"), std::to_string(0x0410));
    EXPECT_EQ(Ovra(d).GetStrVar("OvraVersion"), "65");
    EXPECT_EQ(Ovra(d).DeviceString(), "FAKE");
}

TEST_F(ScriptedConnectionTest, ReleaseTextAndPasswordAreCutAsTheDriveSendsThem) {
    Override[OvraMsgInfo::ReadReleaseInfo] = [](const auto&) {
        MyAnsiString text = "ABCD   ";
        // Seven characters, ten bytes of FF and two spaces, then spaces up to the full size. The
        // expected "ABCD" shows that blanks and FF bytes at the end are cut off, also when they
        // are mixed.
        text += std::string(10, '\xFF');
        text += "  ";
        return TScriptedServer::Raw(0, Padded(Bytes("30 00") + text, 34, ' '));
    };
    Override[OvraMsgInfo::ReadPassword] = [](const auto&) {
        return TScriptedServer::Raw(0, Padded(Bytes("15 00") + "abc", 18, '\0'));
    };
    TDevice& d = NewDevice("VelkorOnline", "USER", "abc");
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(Ovra(d).ReleaseInfo(), "ABCD");
    EXPECT_EQ(Ovra(d).Password(), "abc");
}

// With an old protocol or over a gateway port the login alone has to do: neither the release text
// nor the password is read, although the user is USER. The gateway is known by its port name in
// capitals or small letters, and there the protocol does not matter.
TEST_F(ScriptedConnectionTest, OldProtocolsAndTheGatewayNeedNoReleaseText) {
    struct Case {
        uint8_t Protocol;
        const char* Port;
    } cases[] = {{0x02, "COM7"}, {0x41, "OQP1"}, {0x30, "oqp2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Port);
        Fake->Seen.clear();
        Override[OvraMsgInfo::LoginDevice] = [&c](const auto&) { return TScriptedServer::Raw(0, LoginAnswer(c.Protocol)); };
        TDevice& d = NewDevice("VelkorOnline", "USER", "user", c.Port);
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstStarted);
        // The count is taken before the stop, which adds its own messages.
        EXPECT_EQ(Fake->Seen.size(), 2u); // open and login
        ASSERT_TRUE(Stop(d));
    }
}

// The refusal needs all three together: the installation profile, the port ETH in any case of
// letters, and a user below SERVICE. The last two cases each change one of them and start.
TEST_F(ScriptedConnectionTest, TheInstallationProfileTakesOnlyServiceAndDeveloperOverEthernet) {
    struct Case {
        const char* Profile;
        const char* Port;
        const char* User;
        const char* Password;
        bool Started;
    } cases[] = {
        {"VelkorInstallETH", "ETH", "USER", "user", false},
        {"VelkorInstallETH", "eth", "GUEST", "", false},
        {"VelkorInstallETH", "ETH", "SERVICE", "user", true},
        {"VelkorInstallETH", "ETH", "DEVELOPER", DeveloperPassword, true},
        {"VelkorInstallETH", "COM7", "USER", "user", true},
        {"VelkorOnline", "ETH", "USER", "user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Profile) + " " + c.Port + " " + c.User);
        Prompt.Clear();
        TDevice& d = NewDevice(c.Profile, c.User, c.Password, c.Port);
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), c.Started ? dstStarted : dstError);
        if (!c.Started) {
            // The device was given no IP address, so the text shows the one made of zeros.
            EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"IP Address: 0.0.0.0: Wrong user name!"});
        }
        // Refused or started, the service has to end its work and be ready for the next order, not
        // stay in the middle of a login.
        ASSERT_TRUE(Run([&] { return Ovra(d).WorkState() == TOvraWorkState::stReady; }));
    }
}

TEST_F(ScriptedConnectionTest, ErrorTextsOfFailedTelegramsByPortAndResult) {
    // One telegram fails per case, and the same result can mean different things. 0xB2 at the
    // login asks for the cables of that port, but after an answered login it names the request.
    // 0xC0 at the login is a plain device error, but at the password read it means that the
    // firmware is not supported.
    struct Case {
        uint8_t Info;
        uint8_t Result;
        const char* Port;
        std::function<MyAnsiString()> Text;
    } cases[] = {
        {OvraMsgInfo::LoginDevice, 0xB2, "COM7", [] { return LangText("DeviceTimeOutStrRS"); }},
        {OvraMsgInfo::LoginDevice, 0xB2, "CAN", [] { return LangText("DeviceTimeOutStrCAN"); }},
        {OvraMsgInfo::LoginDevice, 0xB2, "ETH", [] { return LangText("DeviceTimeOutStrETH"); }},
        // After an answered login, no answer is the one request's on every port.
        {OvraMsgInfo::ReadReleaseInfo, 0xB2, "CAN", [] { return LangTextFmt("LoginNoAnswerReleaseInfo", {"Time out: No response from drive"}); }},
        {OvraMsgInfo::ReadReleaseInfo, 0xB2, "COM7", [] { return LangTextFmt("LoginNoAnswerReleaseInfo", {"Time out: No response from drive"}); }},
        {OvraMsgInfo::ReadPassword, 0xB2, "ETH", [] { return LangTextFmt("LoginNoAnswerPassword", {"Time out: No response from drive"}); }},
        // A barrier after the answer left unanswered: no word of cables either.
        {OvraMsgInfo::LoginDevice, 0xB8, "COM7", [] { return LangTextFmt("LoginUnconfirmed", {GetOvraErrorMessage(0xB8)}); }},
        {OvraMsgInfo::ReadPassword, 0xB8, "ETH", [] { return LangTextFmt("LoginNoAnswerPassword", {GetOvraErrorMessage(0xB8)}); }},
        {OvraMsgInfo::LoginDevice, 0xB3, "ETH",
         [] { return MyAnsiString("Login aborted! Another instance is already logged into this drive!"); }},
        {OvraMsgInfo::LoginDevice, 0xC5, "COM7", [] { return MyAnsiString("Device error: C5!\r"); }},
        {OvraMsgInfo::LoginDevice, 0xC0, "COM7", [] { return MyAnsiString("Device error: C0!\r"); }},
        {OvraMsgInfo::ReadReleaseInfo, 0x8F, "CAN", [] { return "Device error: 8F!\r" + LangText("CANDeviceError"); }},
        {OvraMsgInfo::ReadPassword, 0xC0, "COM7",
         [] {
             // The version and the home page come from the shell, REL1 from the release answer
             // read just before. So this text can be given only after the release has been read.
             return MyAnsiString("Velkor-Ovra 4.2 does not support the firmware of this drive (REL1).\r"
                                 "Please update the program: www.velkor.example");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Info) + " " + std::to_string(c.Result) + " " + c.Port);
        // Takes the fault of the previous case away, so that the telegrams before the failing one
        // are answered well again.
        Override.clear();
        Override[c.Info] = [&c](const auto&) { return TScriptedServer::Raw(c.Result); };
        Prompt.Clear();
        Fake->Seen.clear();
        TDevice& d = NewDevice("VelkorOnline", "USER", "user", c.Port);
        // Both numbers are set in each case, and the port decides which of them the message shows:
        // the MAC-ID for CAN, the IP address for ETH, neither for COM7.
        d.SetDeviceMACID(5);
        d.SetDeviceIP(0x7F000036);
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstError);
        ASSERT_TRUE(Run([&] { return Ovra(d).ServiceStatus() == dsStopped; }));
        // The box says where the drive was looked for.
        const std::string port = c.Port;
        const MyAnsiString where = port == "CAN" ? "ID 5 on CAN: " : port == "ETH" ? "IP Address: 127.0.0.54: "
                                                                                   : "COM7: ";
        EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{where + c.Text()});
        // The port was opened, so a failure at any of these telegrams has to close it, and only
        // once.
        EXPECT_EQ(Fake->Count("CloseDevice"), 1u);
    }
    EXPECT_TRUE(Trace.Contains("***INFO: Error in OvraService.Work"));
}

// Without a window a failed login is a line on stderr that names the drive
// as every other line there does; a port's own words that name the port
// first get the drive in its place.
TEST_F(ScriptedConnectionTest, WithoutAWindowAFailedLoginNamesItsDrive) {
    // Fault installs the wrong answer and Line gives the expected output without the "[Error] " in
    // front. The lines hold the device names BOX1 to BOX3, so the order of the cases matters.
    struct TCase {
        const char* Port;
        std::function<void()> Fault;
        std::function<MyAnsiString()> Line;
    };
    const TCase cases[] = {
        {"COM7",
         [this] { Override[OvraMsgInfo::LoginDevice] = [](const auto&) { return TScriptedServer::Raw(0xB2); }; },
         [] { return "BOX1 on COM7: " + LangText("DeviceTimeOutStrRS"); }},
        {"ETH",
         [this] { Override[OvraMsgInfo::LoginDevice] = [](const auto&) { return TScriptedServer::Raw(0xB2); }; },
         [] { return "BOX2, IP: 127.0.0.54: " + LangText("DeviceTimeOutStrETH"); }},
        {"COM7",
         [this] {
             // The server's text already begins with the port. In the line "BOX3 on COM7: port not
             // found" the device takes the place of that beginning, so the port is not named
             // twice.
             Override[OvraMsgInfo::OpenDevice] = [](const auto&) {
                 return TScriptedServer::Body({"OpenDevice", "ERROR", "COM7: port not found"});
             };
         },
         [] { return MyAnsiString("BOX3 on COM7: port not found"); }},
    };
    // Without a prompt the texts go to stderr. The previous one is kept and set again at the end,
    // because the fixture's Prompt still expects to be in use.
    TUserPrompt* window = SetUserPrompt(nullptr);
    for (const TCase& c : cases) {
        Override.clear();
        c.Fault();
        TDevice& d = NewDevice("VelkorOnline", "USER", "user", c.Port);
        d.SetDeviceIP(0x7F000036);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Start(d));
        // A line can be written after the start's response, so the capture goes on for a while
        // before it is read.
        Settle();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.State(), dstError);
        EXPECT_NE(err.find("[Error] " + c.Line() + "\n"), std::string::npos) << err;
        EXPECT_EQ(Ovra(d).WorkErrMsg().find("BOX"), std::string::npos) << "the text itself stays the drive's own";
    }
    SetUserPrompt(window);
}

TEST_F(ScriptedConnectionTest, APortTheServerCannotOpenIsNotClosed) {
    Override[OvraMsgInfo::OpenDevice] = [](const auto&) {
        return TScriptedServer::Body({"OpenDevice", "ERROR", "COM7: port not found"});
    };
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    Settle();
    // The text comes from the server with the port in it, and the service does not put the port in
    // front a second time.
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"COM7: port not found"});
    // An open that failed gave no handle, so there is nothing to close. That is also why the
    // service stays in dsError and does not go on to dsStopped.
    EXPECT_EQ(Fake->Count("CloseDevice"), 0u);
    EXPECT_EQ(Ovra(d).ServiceStatus(), dsError);
}

// A device whose login failed at its port (a script keeps it until it
// destroys it) holds no port: the login dialog does not send the user to log
// it out, and says why the port itself failed.
TEST_F(ScriptedConnectionTest, ADeviceThatCouldNotOpenItsPortHoldsNone) {
    Override[OvraMsgInfo::OpenDevice] = [](const auto&) {
        return TScriptedServer::Body({"OpenDevice", "ERROR", "COM7: port not found"});
    };
    struct TRestore {
        TDeviceManager* Previous;
        ~TRestore() { SetDeviceManager(Previous); }
    } restore{DeviceManager()};
    SetDeviceManager(Manager.get());
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstError);
    Settle();
    // The device exists and has COM7 as its port name, but that is not enough to hold the port, so
    // the dialog accepts it below and a new attempt can be made.
    EXPECT_EQ(LoginPortHolder("COM7"), "");
    EXPECT_TRUE(LoginCloseCheck("USER", "", ifRS232, 0, "COM7").Accept);
}

TEST_F(ScriptedConnectionTest, MalformedRepliesAreErrorsNotCrashes) {
    struct Case {
        // Where Text is null, only the number of messages is checked, not the wording. This is the
        // answer with a good result and no frame at all.
        const char* Name;
        std::function<MyAnsiString(const TScriptedServer::TSeen&)> Reply;
        const char* Text;
    } cases[] = {
        {"ServerError", [](const auto&) { return TScriptedServer::Body({"ERROR", "bad record"}); },
         "COM7: Communication server error: bad record"},
        {"NoFrame", [](const auto&) { return TScriptedServer::Body({"FF", "0"}); }, nullptr},
        {"EmptyFrame", [](const auto&) { return TScriptedServer::Raw(0, ""); },
         "COM7: Invalid login answer: frame of 0 bytes is too short!"},
        {"NoDeviceString", [](const auto&) { return TScriptedServer::Raw(0, LoginAnswer().substr(0, 25)); },
         "COM7: Invalid login answer: frame of 25 bytes is too short!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Replaced in each round, while the answers to the open and the close stay good, so the
        // service can always reach dsStopped.
        Override[OvraMsgInfo::LoginDevice] = c.Reply;
        Prompt.Clear();
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstError);
        // Lets the close finish, since the next round opens the same port with a new device.
        ASSERT_TRUE(Run([&] { return Ovra(d).ServiceStatus() == dsStopped; }));
        ASSERT_EQ(Prompt.Texts().size(), 1u);
        if (c.Text) {
            EXPECT_EQ(Prompt.Texts()[0], c.Text);
        }
        EXPECT_FALSE(Ovra(d).DeviceOnline());
    }
}

TEST_F(ScriptedConnectionTest, ShortPasswordAndReleaseAnswersAreRefused) {
    // Six bytes where 18 are needed. The text in them equals the expected password, so the refusal
    // comes from the length and not from a comparison.
    Override[OvraMsgInfo::ReadPassword] = [](const auto&) { return TScriptedServer::Raw(0, Bytes("15 00") + "user"); };
    TDevice& d = NewDevice("VelkorOnline", "USER", "user");
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"COM7: Invalid password answer: frame of 6 bytes is too short!"});

    // Brings the good password answer back. The next device logs in as GUEST, which leaves the
    // release answer, 3 bytes of 34, as the one thing that can fail.
    Override.clear();
    Override[OvraMsgInfo::ReadReleaseInfo] = [](const auto&) { return TScriptedServer::Raw(0, Bytes("30 00") + "R"); };
    Prompt.Clear();
    TDevice& e = NewDevice("VelkorOnline", "GUEST", "");
    ASSERT_TRUE(Start(e));
    EXPECT_EQ(e.State(), dstError);
    EXPECT_EQ(Prompt.Texts(),
              std::vector<MyAnsiString>{"COM7: Invalid release information: frame of 3 bytes is too short!"});
}

TEST_F(ScriptedConnectionTest, ACloseThatKeepsFailingIsNotRepeatedForever) {
    // The login fails first, which makes the service close the port, and then the close fails as
    // well. Both errors are to be shown, but the second must not start another close.
    Override[OvraMsgInfo::LoginDevice] = [](const auto&) { return TScriptedServer::Raw(0xB2); };
    Override[OvraMsgInfo::CloseDevice] = [](const auto&) {
        return TScriptedServer::Body({"CloseDevice", "ERROR", "port is stuck"});
    };
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    // The close and its error may come after the start's response.
    ASSERT_TRUE(Run([&] { return Prompt.Texts().size() >= 2; }));
    Settle(300ms);
    // The login error, then one close and its error: nothing more.
    EXPECT_EQ(Fake->Count("CloseDevice"), 1u);
    EXPECT_EQ(Prompt.Texts(),
              (std::vector<MyAnsiString>{"COM7: " + LangText("DeviceTimeOutStrRS"), "COM7: CloseDevice: port is stuck"}));
    // The service has ended its work but keeps dsError, because the port was not closed. After a
    // close that succeeds it would be dsStopped.
    EXPECT_EQ(Ovra(d).WorkState(), TOvraWorkState::stReady);
    EXPECT_EQ(Ovra(d).ServiceStatus(), dsError);
    // The stop does not try again.
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_EQ(Ovra(d).ServiceStatus(), dsStopped);
    EXPECT_EQ(Fake->Count("CloseDevice"), 1u);
    EXPECT_EQ(Prompt.Texts().size(), 2u);
}

TEST_F(ScriptedConnectionTest, ACloseThatFailsAtTheStopEndsTheStop) {
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    // Set after the start, so the failure belongs to the stop. The user is told of it, and the
    // device still ends in dstStopped, since a stop that waited for the port would not end.
    Override[OvraMsgInfo::CloseDevice] = [](const auto&) {
        return TScriptedServer::Body({"CloseDevice", "ERROR", "port is stuck"});
    };
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_EQ(Ovra(d).ServiceStatus(), dsStopped);
    EXPECT_EQ(Fake->Count("CloseDevice"), 1u);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"COM7: CloseDevice: port is stuck"});
}

TEST_F(ScriptedConnectionTest, StoppingWhileTheCloseAfterAnErrorIsUnderWay) {
    // The close after the error gets no answer until the test gives it.
    Override[OvraMsgInfo::LoginDevice] = [](const auto&) { return TScriptedServer::Raw(0xB3); };
    Override[OvraMsgInfo::CloseDevice] = [](const auto&) { return MyAnsiString(); };
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstError);
    ASSERT_TRUE(Run([&] { return Fake->Count("CloseDevice") == 1; }));
    Responses = 0;
    // Called directly and not through Stop, because no response is expected yet: the stop has to
    // wait for the close already sent.
    d.ShutDownServices([this](TDevice&) { ++Responses; });
    Settle();
    EXPECT_EQ(Responses, 0);
    EXPECT_EQ(Ovra(d).ServiceStatus(), dsStopping);
    // The answer to the pending close ends the stop.
    TMxQueue hand;
    hand.LogOn(0);
    TMxMessage* m = TMxMessage::Create();
    m->SetText(TScriptedServer::Body({"CloseDevice", "OK"}));
    // Addressed to the service's own queue, with the Info of the close, by which the service knows
    // which request is answered. It is built by hand because the scripted server has already taken
    // the request and let it go.
    m->SetReceiver(Ovra(d).QueueIdent(), 0, OvraMsgInfo::CloseDevice);
    hand.SendMessage(m);
    ASSERT_TRUE(Run([&] { return Responses > 0; }));
    EXPECT_EQ(d.State(), dstStopped);
    EXPECT_EQ(Ovra(d).ServiceStatus(), dsStopped);
    // No logout on a port that was being closed, and no second close.
    for (const auto& s : Fake->Seen)
        EXPECT_NE(s.Frame, Bytes("02"));
    EXPECT_EQ(Fake->Count("CloseDevice"), 1u);
}

TEST_F(ScriptedConnectionTest, KillIsNotImplemented) {
    TDevice& d = NewDevice();
    test::ExpectError([&] { Ovra(d).Kill(); }, "kill not implemented");
}

// ------------------------------------------------------------------ helpers

// ------------------------------------------------------------------ over Ethernet and CAN to the simulator

// The server with the "ETH" and "CAN" drivers; VX-41 drives on UDP at
// 127.0.0.5 and 127.0.0.6 (a port of the test's own) and on a virtual CAN bus
// at MAC-ID 3.
class NetworkConnectionTest : public ConnectionTestBase {
protected:
    void SetUp() override {
        ConnectionTestBase::SetUp();
        for (auto* r : {&Runner5, &Runner6, &RunnerCan})
            *r = std::make_unique<SimRunner>(SimLoadDrive(SimDataDir() + "/vx41.drive"));
        // Port 0 lets the system choose a free port. The second drive takes the same number on its
        // own address, because the driver is given a single drive port for all drives.
        Udp5 = std::make_unique<SimUdpTransport>(*Runner5, "127.0.0.5", 0);
        Udp6 = std::make_unique<SimUdpTransport>(*Runner6, "127.0.0.6", Udp5->Port());
        // The driver asks for its adapter library by name and gets a virtual bus. The bus name
        // after the colon must be the one given to the simulated drive's transport below.
        CanMapLibrary("canusb.dll", "virtual:devices-test");
        Can = std::make_unique<SimCanTransport>(*RunnerCan, "devices-test");
        for (auto* r : {&Runner5, &Runner6, &RunnerCan})
            (*r)->Start();
        // Tells the Ethernet driver which port the drives have in this test, so it has to follow
        // the choice made for the first transport.
        DrivePort = std::make_unique<TScopedEthDrivePort>(Udp5->Port());
        Server = std::make_unique<TOvraServer>(&AnswerTime.Timers);
        // Watches the runners, so that the wait for an answer lost on its way is ended on the
        // test's clock, which would otherwise stand still.
        LostAnswers = std::make_unique<test::TLostAnswerExpiry>(AnswerTime, *Server);
        for (auto* r : {&Runner5, &Runner6, &RunnerCan})
            LostAnswers->Watch(**r);
        SetOvraServer(Server.get());
        Eth = std::make_shared<TETHDriver>();
        ASSERT_TRUE(Server->AddPortDriver("ETH", Eth));
        ASSERT_TRUE(Server->AddPortDriver("CAN", std::make_shared<TCANDriver>()));
        Client = std::make_unique<TOvraClient>();
        // The patterns have to be known to the client before the first device uses it for a login.
        RegisterOvraPatterns(*Client);
        SetOvraClient(Client.get());
    }
    // Takes down in reverse: the devices first, while the server can still close their ports, then
    // the client and the server, each taken out of its global place before it is freed. The
    // transports go before the runners, to which they hold references.
    void TearDown() override {
        Manager.reset();
        SetOvraClient(nullptr);
        Client.reset();
        SetOvraServer(nullptr);
        LostAnswers.reset();
        Server.reset();
        Eth.reset();
        Udp5.reset();
        Udp6.reset();
        Can.reset();
        Runner5.reset();
        Runner6.reset();
        RunnerCan.reset();
        CanMapLibrary("canusb.dll", "");
        ConnectionTestBase::TearDown();
    }
    // Reads one word through the device's own pattern, so the device must have logged in before.
    // It waits for the answer and keeps the low 16 bits.
    uint16_t ReadWord(TDevice& D, uint32_t Address) {
        TOvraActorLease actor(*Client);
        Ovra(D).GetMemoryWord()->Put(*actor, Address, 7);
        bool answered = false;
        actor->SetOnResponse([&](TOvraActor&) { answered = true; });
        actor->Execute();
        EXPECT_TRUE(Run([&] { return answered; }));
        EXPECT_EQ(actor->GetResult(), 0);
        return static_cast<uint16_t>(Ovra(D).GetMemoryWord()->GetData(*actor));
    }

    // The driver closes its port at once when the last drive has gone, so the tests can wait for
    // the close without a pause.
    TScopedTimeOverride CloseDelay{EthDriverCloseDelay, 0};
    // Answers are never late; a lost one (a datagram on loopback) ends its
    // wait at once.
    test::TServerAnswerTime AnswerTime;
    std::unique_ptr<SimRunner> Runner5, Runner6, RunnerCan;
    std::unique_ptr<SimUdpTransport> Udp5, Udp6;
    std::unique_ptr<SimCanTransport> Can;
    std::unique_ptr<TScopedEthDrivePort> DrivePort;
    std::unique_ptr<TOvraServer> Server;
    std::unique_ptr<test::TLostAnswerExpiry> LostAnswers;
    // Shared with the server; the test keeps its own reference to ask for the positions of the
    // drives and the state of the port.
    std::shared_ptr<TETHDriver> Eth;
    std::unique_ptr<TOvraClient> Client;
};

TEST_F(NetworkConnectionTest, AWrongPasswordOverEthernetLeavesTheDriveToTheNextLogin) {
    // The refused login is closed without a logout; the next one comes from
    // the program's endpoint opened again, on another local port.
    std::vector<std::string> masters;
    for (const char* password : {"resu", "user"}) {
        SCOPED_TRACE(password);
        Prompt.Clear();
        TDevice& d = NewDevice("VelkorOnline", "USER", password, "ETH");
        d.SetDeviceIP(IPStrToInt("127.0.0.5"));
        ASSERT_TRUE(Start(d));
        if (MyAnsiString(password) == "resu") {
            EXPECT_EQ(d.State(), dstError);
            EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"IP Address: 127.0.0.5: Wrong password!"});
            Manager->DestroyDevice(d);
            // The second login has to come from a newly opened port. If the first were still open,
            // both would use one local port, and the comparison at the end would fail.
            ASSERT_TRUE(Run([&] { return !Eth->PortIsOpen(); }, vo::test::HangLimit));
        } else {
            EXPECT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
            EXPECT_TRUE(Prompt.Texts().empty());
        }
    }
    for (const SimTranscriptEntry& e : Runner5->Transcript().Entries())
        if (e.direction == SimDirection::In && !e.frame.empty() && e.frame[0] == 0x01)
            masters.push_back(e.master);
    // The transcript notes for each frame who sent it. One login per round is expected, and the
    // drive, still owned by the first sender, has accepted the second.
    ASSERT_EQ(masters.size(), 2u);
    EXPECT_NE(masters[0], masters[1]) << "both logins came from one local port";
}

TEST_F(NetworkConnectionTest, TwoDrivesOverEthernetAndTheirPositions) {
    TDevice& first = NewDevice("VelkorOnline", "USER", "user", "ETH");
    first.SetDeviceIP(IPStrToInt("127.0.0.5"));
    TDevice& second = NewDevice("VelkorOnline", "USER", "user", "ETH");
    second.SetDeviceIP(IPStrToInt("127.0.0.6"));
    ASSERT_TRUE(Start(first));
    ASSERT_EQ(first.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
    ASSERT_TRUE(Start(second));
    ASSERT_EQ(second.State(), dstStarted);
    // Positions are given in the order of the logins, 0 and 1. The server numbers the drives on
    // one port this way, so they change when a drive leaves.
    EXPECT_EQ(Eth->GetSlaveIndex(IPStrToInt("127.0.0.5")), 0);
    EXPECT_EQ(Eth->GetSlaveIndex(IPStrToInt("127.0.0.6")), 1);
    EXPECT_EQ(Ovra(second).DeviceString(), "VX41-SIM");
    // The low byte comes first in the drive's memory, so 66 55 reads as 0x5566 below. Only the
    // second drive gets this value, which shows later that the right one is asked.
    Runner6->WithDrive([](SimDrive& d) { d.Poke(0x100, SimHex("66 55")); });

    ASSERT_TRUE(Stop(first));
    EXPECT_EQ(first.State(), dstStopped);
    ASSERT_TRUE(Run([&] { return Eth->GetSlaveIndex(IPStrToInt("127.0.0.5")) < 0; }, vo::test::HangLimit));
    // The second drive moves from 1 to 0 when the first has gone. The read below proves that its
    // device still reaches it after the move, over the port that stayed open.
    EXPECT_EQ(Eth->GetSlaveIndex(IPStrToInt("127.0.0.6")), 0);
    EXPECT_TRUE(Eth->PortIsOpen());
    EXPECT_EQ(ReadWord(second, 0x100), 0x5566);

    ASSERT_TRUE(Stop(second));
    ASSERT_TRUE(Run([&] { return !Eth->PortIsOpen(); }, vo::test::HangLimit));
    // A local port of 0 means that there is none; the driver gives it up with the last drive.
    EXPECT_EQ(Eth->LocalPort(), 0);
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(NetworkConnectionTest, ADriveOverCanAtMacId3) {
    TDevice& d = NewDevice("VelkorOnline", "SERVICE", "service", "CAN");
    d.SetDeviceMACID(3);
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
    EXPECT_EQ(Ovra(d).ProtocolVersion(), 0x41);
    EXPECT_EQ(Ovra(d).MaxBufferSize(), 255);
    // The drive's own view of who is logged in: its owner is named by the bus and not by a network
    // address.
    RunnerCan->WithDrive([](SimDrive& drive) { EXPECT_EQ(drive.Owner(), std::optional<std::string>("can:255")); });
    EXPECT_EQ(ReadWord(d, 0x0000), 0);
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
}

// The password read depends on the generation and the level: 0x20 and 0x31 use 88 with C0 for USER
// and C5 for SERVICE, 0x40 to 0x42 use 15 with 44 and 48.
TEST(OvraConnFrames, PasswordAndReleaseReadsByGeneration) {
    EXPECT_EQ(OvraPasswordFrame("USER", 0x20), Bytes("88 00 C0 0C"));
    EXPECT_EQ(OvraPasswordFrame("SERVICE", 0x31), Bytes("88 00 C5 0C"));
    EXPECT_EQ(OvraPasswordFrame("USER", 0x42), Bytes("15 00 44 70 10"));
    EXPECT_EQ(OvraPasswordFrame("SERVICE", 0x40), Bytes("15 00 48 70 10"));
    // An empty frame says that no telegram is needed. An unknown protocol is an error instead, as
    // the next line shows with 0x02, which is accepted for a login but has no password to read.
    EXPECT_EQ(OvraPasswordFrame("GUEST", 0x41), "");
    test::ExpectError([&] { OvraPasswordFrame("USER", 0x02); }, "0x02: unknown protocol version!");
    EXPECT_EQ(OvraReleaseInfoFrame(0x41, 4), Bytes("30 30 08 30 00 20"));
    // With four address bytes the frame is one byte longer than with three, here by the A2. A size
    // that is neither gives an empty frame below.
    EXPECT_EQ(OvraReleaseInfoFrame(0x31, 4), Bytes("30 48 1F 00 A2 20"));
    EXPECT_EQ(OvraReleaseInfoFrame(0x31, 3), Bytes("30 48 1F 00 20"));
    EXPECT_EQ(OvraReleaseInfoFrame(0x02, 3), Bytes("30 48 07 20 20"));
    EXPECT_EQ(OvraReleaseInfoFrame(0x41, 2), "");
    // The accepted versions are single values and not a range: 0x21 passes and 0x22 does not, 0x42
    // passes and 0x43 does not.
    for (int v : {0x02, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41, 0x42})
        EXPECT_TRUE(OvraProtocolAccepted(static_cast<uint8_t>(v))) << v;
    for (int v : {0x00, 0x01, 0x22, 0x32, 0x43, 0x50})
        EXPECT_FALSE(OvraProtocolAccepted(static_cast<uint8_t>(v))) << v;
}

TEST(OvraConnFrames, LoginAnswersWithEitherAddressSize) {
    TOvraLoginFacts f = OvraDecodeLoginAnswer(LoginAnswer());
    EXPECT_EQ(f.ProtocolVersion, 0x41);
    EXPECT_EQ(f.AddrFieldSize, 4);
    EXPECT_EQ(f.DataFieldSize, 2);
    EXPECT_EQ(f.AddrIncrement, 1);
    EXPECT_EQ(f.MaxBufferSize, 255);
    EXPECT_EQ(f.ProcessorType, 0x21);
    EXPECT_EQ(f.DeviceType, 0x0410);
    EXPECT_EQ(f.DeviceVersion, 0x0102);
    EXPECT_EQ(f.FlashType, 3);
    EXPECT_EQ(f.FlashBaseAddr, 0x01000000);
    EXPECT_EQ(f.DeviceString, "FAKE");
    // With three address bytes the device string starts one byte earlier.
    MyAnsiString three = Bytes("01 00 31 03 02 01 80 11 00 10 03 05 02 02 00 00 00 08") + Padded("VX31", 16, '\0');
    // Here the flash base is 00 00 08, low byte first, so 0x080000. The device string starts at
    // byte 18 instead of 19, and the frame has 34 bytes.
    f = OvraDecodeLoginAnswer(three);
    EXPECT_EQ(f.FlashBaseAddr, 0x080000);
    EXPECT_EQ(f.DeviceString, "VX31");
    // One byte less, 33 instead of 34, is already refused, so the needed length follows the
    // address size and is not fixed at 35.
    EXPECT_THROW(OvraDecodeLoginAnswer(three.substr(0, three.size() - 1)), EOvraLoginAnswer);
}

} // namespace
} // namespace vo
