// The device-opening task's rules without windows: device names, the
// offline login to configuration files, and the end of the program with the
// drives it shuts down (its time limits on a clock of the test's own).
#include "shell/MainTask.h"

#include "kernel/MD5Generator.h"
#include "shell/ShellSettings.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/ExpectError.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/TestShell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace vo {
namespace {

class MainTaskNames : public test::MainSchedulerFixture {};

TEST_F(MainTaskNames, TheSmallestFreeBoxNumber) {
    TRef<TSLObject> o = SLDecodeString("[D /Profiles [D /P [D /DeviceType 'Online' /Services [A ] ] ] ]");
    TDeviceManager m(dynamic_cast<TSLDictionary*>(o.Get()));
    EXPECT_EQ(TMainTask::NewDeviceName(m), "BOX1");
    m.CreateDevice("BOX1", "P");
    m.CreateDevice("BOX3", "P");
    EXPECT_EQ(TMainTask::NewDeviceName(m), "BOX2");
}

class OfflineLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::path(::testing::TempDir()) / ("offline-login-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        Storage = std::make_unique<TStorageManager>(RealPathToStored(Dir) + "\\");
        Storage->AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        Shell.developerDigest = MD5Value("dev-secret");
        Shell.companyInfo["HomePage"] = "www.velkor.example";
    }
    void TearDown() override {
        Storage.reset();
        PurgeAutoReleasePool();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    MyAnsiString File(const std::string& Info) {
        const fs::path p = Dir / ("cfg" + std::to_string(++N) + ".vkc");
        std::ofstream(p) << "[D /Info [D " << Info << " ] ]\n";
        return RealPathToStored(p);
    }

    fs::path Dir;
    std::unique_ptr<TStorageManager> Storage;
    test::TestShell Shell;
    int N = 0;
};

TEST_F(OfflineLoginTest, UserLevels) {
    struct TCase {
        const char* Info;
        const char* User;
        const char* Password;
        const char* Refusal; // nullptr: passes
    } cases[] = {
        {"/Version 3 /L1PW 'abc'", "USER", "abc", nullptr},
        {"/Version 3 /L1PW 'abc'", "user", "abc", nullptr},
        {"/Version 3 /L1PW 'abc'", "USER", "x", "Wrong password!"},
        {"/Version 3", "USER", "", nullptr}, // no L1PW: only the empty password
        {"/Version 3", "USER", "abc", "Wrong password!"},
        {"/Version 3 /L2PW 'def'", "SERVICE", "def", nullptr},
        {"/Version 3 /L2PW 'def'", "SERVICE", "abc", "Wrong password!"},
        {"/Version 3 /L1PW 'abc'", "gUeSt", "anything", nullptr},
        {"/Version 3", "DEVELOPER", "dev-secret", nullptr},
        {"/Version 3", "DEVELOPER", "guess", "Wrong password!"},
        {"/Version 3", "ADMIN", "", "Unknown login ID!"},
        {"/Version 2", "GUEST", "",
         "Login aborted!\r Old configuration format version! This configuration cannot be opened!"},
        {"/Version 4", "GUEST", "",
         "Login aborted!\r Unknown configuration format version! This configuration cannot be opened!"},
        {"/Version 4 /FirmwareRelease 'VX41 R9.0'", "GUEST", "",
         "Login aborted!\rThis configuration was set up with the software version: VX41 R9.0 and cannot be "
         "opened.\rPlease update Velkor-Ovra available from www.velkor.example."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Info) + " " + c.User + "/" + c.Password);
        const MyAnsiString f = File(c.Info);
        if (c.Refusal)
            test::ExpectError([&] { TMainTask::CheckOfflineLogin(f, c.User, c.Password); }, c.Refusal);
        else
            EXPECT_NO_THROW(TMainTask::CheckOfflineLogin(f, c.User, c.Password));
    }
}

// An empty file, or one without "Info", is said to be so, not an old version.
TEST_F(OfflineLoginTest, AnEmptyFileIsNoOldOne) {
    for (const char* text : {"", "   \r\n", "[D ]"}) {
        SCOPED_TRACE(text);
        const fs::path p = Dir / ("empty" + std::to_string(++N) + ".vkc");
        std::ofstream(p) << text;
        const MyAnsiString f = RealPathToStored(p);
        test::ExpectError([&] { TMainTask::CheckOfflineLogin(f, "GUEST", ""); },
                          "Login aborted!\r The configuration file '" + f + "' is empty!");
    }
}

// A file of another kind says that it is no configuration, and where the
// reader stopped; it is neither empty nor an old configuration.
TEST_F(OfflineLoginTest, AFileOfAnotherKindIsNoConfiguration) {
    const struct {
        const char* Text;
        const char* Why;
    } cases[] = {
        {"Notes for the service visit\nbring the cable\n", " (line 1: only one root object is allowed)"},
        {"[D /Info [D /Version 3 ] ]\n\n[D /Info [D /Version 3 ] ]\n", " (line 3: only one root object is allowed)"},
        {"[D /Data 1 ]", " (it has no \"Info\")"},
        {"[D /Info [D /Type 'Velkor workspace' /Version 3 ] ]", " (it is a \"Velkor workspace\")"},
        {"[A 1 2 ]", " (it holds no dictionary)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const fs::path p = Dir / ("notes" + std::to_string(++N) + ".vkc");
        std::ofstream(p) << c.Text;
        const MyAnsiString f = RealPathToStored(p);
        test::ExpectError([&] { TMainTask::CheckOfflineLogin(f, "GUEST", ""); },
                          "Login aborted!\r '" + DisplayPath(f) + "' is not a configuration file" + c.Why);
    }
}

// A service of the test's drives. "Stop" in its profile says how it shuts
// down: "now", "never" (it stays stopping for good) or "answer" (it stops
// when the test answers, as a connection stops once the drive has answered
// its logout).
class TTestService : public TDeviceService {
public:
    TTestService(TDevice& AOwner, TSLDictionary* AProfDict)
        : TDeviceService(AOwner, AProfDict), FStop(AProfDict->GetStrWithName("Stop")) {}
    void StartUp(bool&) override { SetServiceStatus(dsStarted); }
    void ShutDown(bool& Wait) override {
        ++ShutDowns;
        if (FStop == "now") {
            SetServiceStatus(dsStopped);
            LoggedOut += Name() == "OvraService";
            return;
        }
        if (ServiceStatus() != dsStopping)
            SetServiceStatus(dsStopping);
        Wait = true;
    }
    void Kill() override {}
    void Answer() { SetServiceStatus(dsStopped); }
    int ShutDowns = 0;
    // The connections that logged out at once, of all drives.
    static inline int LoggedOut = 0;

private:
    MyAnsiString FStop;
};

class TClosingView : public TMainTaskView {
public:
    void InitLoginDialog() override {}
    void ResetLoginDialog() override {}
    bool ShowLoginDialog(const MyAnsiString&, const MyAnsiString&) override { return false; }
    TLoginAnswers LoginAnswers() override { return {}; }
    void PostShowLoginInfo() override {}
    void EnableLoginInfoClose() override {}
    void CloseLoginInfo() override {}
    void CloseMainForm() override { ++Closes; }
    int Closes = 0;
};

// The drives: "Quick" shuts down at once; "Busy" has a service that never
// stops, and a connection that logs out once the test answers ("Busy") or
// never ("Mute"). Each drive's connection is its "OvraService".
constexpr const char* ShutDownRegistry = R"(
[D /Devices [D /Profiles [D
    /Quick [D /DeviceType 'Online' /Services [A [D /Name 'OvraService' /Profile 'Services\Now' ]
                                                 [D /Name 'Work' /Profile 'Services\Now' ] ] ]
    /Busy [D /DeviceType 'Online' /Services [A [D /Name 'OvraService' /Profile 'Services\Answer' ]
                                                [D /Name 'Work' /Profile 'Services\Never' ] ] ]
    /Mute [D /DeviceType 'Online' /Services [A [D /Name 'OvraService' /Profile 'Services\Never' ]
                                                [D /Name 'Work' /Profile 'Services\Never' ] ] ] ] ]
   /Services [D /Now [D /Name 'Test' /Stop 'now' ] /Answer [D /Name 'Test' /Stop 'answer' ]
                /Never [D /Name 'Test' /Stop 'never' ] ] ]
)";

class ShutDownTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Registry = SLDecodeString(ShutDownRegistry);
        auto* root = dynamic_cast<TSLDictionary*>(Registry.Get());
        ASSERT_NE(root, nullptr);
        Devices = std::make_unique<TDeviceManager>(DictionaryAtPath(root, "Devices"),
                                                   [root](const MyAnsiString& Path) { return DictionaryAtPath(root, Path); });
        Devices->RegisterServiceClass("Test", DeviceServiceClass<TTestService>());
        SetDeviceManager(Devices.get());
    }
    void TearDown() override {
        Task.reset();
        SetDeviceManager(nullptr);
        Devices.reset();
        MainSchedulerFixture::TearDown();
    }
    // A started drive of that profile.
    TDevice& Started(const MyAnsiString& Name, const MyAnsiString& Profile) {
        TDevice& d = Devices->CreateDevice(Name, Profile);
        d.CreateServices();
        d.StartUpServices(nullptr);
        EXPECT_TRUE(RunUntil([&] { return d.State() == dstStarted; }));
        return d;
    }
    static TTestService& Connection(TDevice& D) { return *D.FindService<TTestService>("OvraService"); }
    // The program's last window closes.
    void CloseTheLastWindow() {
        Task = std::make_unique<TMainTask>(View, Settings, &Timers);
        Task->WindowCount = [this] { return Windows; };
        ASSERT_TRUE(RunUntil([&] { return Task->State() == stReady; }));
        Windows = 0;
        Task->Signal();
    }

    TRef<TSLObject> Registry;
    std::unique_ptr<TDeviceManager> Devices;
    test::TestShell Shell;
    TShellSettings Settings;
    TClosingView View;
    // The time limits run on this clock only: the test moves it.
    TMxManualClock Clock;
    TMxTimerQueue Timers{"ShutDownTimers", &Clock};
    std::size_t Windows = 1;
    std::unique_ptr<TMainTask> Task;
};

TEST_F(ShutDownTest, DrivesThatShutDownInTimeAreLoggedOutAndTheProgramEnds) {
    test::CapturedTrace trace;
    Started("BOX1", "Quick");
    Started("BOX2", "Quick");
    TTestService::LoggedOut = 0;
    CloseTheLastWindow();
    // Woken by the drives alone: the clock never moves.
    ASSERT_TRUE(RunUntil([&] { return View.Closes > 0; }));
    EXPECT_EQ(TTestService::LoggedOut, 2);
    for (int i = 0; i < Devices->GetDeviceCount(); ++i)
        EXPECT_EQ(Devices->GetDeviceAtIndex(i).State(), dstStopped) << "shut down (and going)";
    EXPECT_FALSE(trace.Contains("before every drive has shut down"));
    EXPECT_EQ(Task->State(), stReady);
}

// A drive whose service never stops: after ShutDownLimit on the test's
// clock its connection is logged out directly. The program then ends when
// that logout is answered, or after LogoutLimit more when it never is.
TEST_F(ShutDownTest, ADriveThatNeverStopsEndsByTheDeadlines) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "logout answered" : "logout never answered");
        test::CapturedTrace trace;
        Started("BOX1", "Quick");
        TDevice& busy = Started("BOX2", answered ? "Busy" : "Mute");
        TTestService& connection = Connection(busy);
        View.Closes = 0;
        Windows = 1;
        CloseTheLastWindow();
        // The quick drive goes; the busy one keeps the program waiting.
        ASSERT_TRUE(RunUntil([&] { return Task->State() == stShutDownWait && Devices->GetDeviceCount() == 1 &&
                                       busy.State() == dstStopping; }));
        EXPECT_EQ(View.Closes, 0);
        EXPECT_EQ(connection.ShutDowns, 0) << "the connection is the last service to stop";

        Clock.Advance(ShutDownLimit.Milliseconds());
        ASSERT_TRUE(RunUntil([&] { return Task->State() == stShutDownLogoutWait; }));
        EXPECT_EQ(connection.ShutDowns, 1);
        EXPECT_EQ(connection.ServiceStatus(), dsStopping);
        EXPECT_TRUE(trace.Contains("The drive BOX2 is logged out before its services have stopped."));
        EXPECT_EQ(View.Closes, 0);

        if (answered)
            connection.Answer();
        else
            Clock.Advance(LogoutLimit.Milliseconds());
        ASSERT_TRUE(RunUntil([&] { return View.Closes > 0; }));
        EXPECT_TRUE(trace.Contains("The program ends before every drive has shut down."));
        EXPECT_EQ(Task->State(), stReady);
        Task.reset();
        Devices->DestroyDevice(busy);
    }
}

} // namespace
} // namespace vo
