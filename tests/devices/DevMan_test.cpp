// The device manager, devices and the device-service base: registries,
// creation from profiles, the work task's start, stop and offline passes,
// string variables, permissions and captions.
#include "devices/DevMan.h"
#include "devices/DevWatch.h"
#include "devices/SrvNeeds.h"

#include "kernel/CsServices.h"
#include "kernel/PropItms.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Elm.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::CapturedTrace;

// A service whose turns are scripted by the test. Without a script, StartUp
// starts it at once and ShutDown stops it at once.
class TFakeService : public TDeviceService {
public:
    using TTurn = std::function<void(TFakeService& Self, bool& Wait)>;

    // Alive is shared by all tests in the process. A test that expects an exact count relies on
    // earlier fixtures having destroyed their services.
    TFakeService(TDevice& AOwner, TSLDictionary* AProfDict) : TDeviceService(AOwner, AProfDict) { ++Alive; }
    ~TFakeService() override { --Alive; }

    // The counter goes up before the script runs, so a script can branch on its own call number: a
    // count of 1 means this is the first turn. With a script set, nothing here changes the status,
    // so the script has to do it or the service stays where it was.
    void StartUp(bool& Wait) override {
        ++StartCalls;
        if (OnStartUp)
            OnStartUp(*this, Wait);
        else
            SetServiceStatus(dsStarted);
    }
    void ShutDown(bool& Wait) override {
        ++ShutDownCalls;
        if (OnShutDown)
            OnShutDown(*this, Wait);
        else
            SetServiceStatus(dsStopped);
    }
    void Kill() override {}
    // There is no default status change here, unlike in StartUp and ShutDown. An unscripted
    // service keeps its status, so a started one has finished its part of going offline after a
    // single turn.
    void ChangeToOffline(bool& Wait) override {
        ++OfflineCalls;
        if (OnOffline)
            OnOffline(*this, Wait);
    }
    // For a name other than "Own", Value and Found stay as the caller passed them. Setting Found
    // is what marks the name as answered.
    void DoGetStrVar(const MyAnsiString& VarName, MyAnsiString& Value, bool& Found) override {
        if (VarName == "Own") {
            Value = "mine";
            Found = true;
        }
    }
    void SetMinRead(int32_t V) { FMinReadPermission = V; }
    // A test that looks at Model() calls this first.
    void MakeNode() { CreateServiceModel(0, nullptr); }
    TModelItem* Model() const { return FModel; }
    void SetStatus(TDeviceServiceStatus V) { SetServiceStatus(V); }
    void SetMinWrite(int32_t V) { FMinWritePermission = V; }

    // Scripts are set after CreateServices, because the services don't exist before it. A script
    // that captures locals of a test by reference is valid only while the test body runs, whereas
    // the service can live on until TearDown resets the manager.
    TTurn OnStartUp, OnShutDown, OnOffline;
    int StartCalls = 0, ShutDownCalls = 0, OfflineCalls = 0;
    static inline int Alive = 0;
};

// The program registry of the tests: device profiles under
// "Devices\Profiles", service profiles under "Services".
constexpr const char* Registry = R"(
[D /Devices [D /Profiles [D
    /Online [D /DeviceType 'Online' /DevVars [D /PortName 'COM1' /UserName 'user' ]
               /HelpTextDict [D /English 'A drive' /Deutsch '' ]
               /Services [A [D /Name 'OvraService' /Profile 'Services\Fake' ]
                            [D /Name 'ModuleService' /Profile 'Services\Fake' ]
                            [D /Name 'UnitService' /Profile 'Services\Fake' ]
                            [D /Name 'ParameterService' /Profile 'Services\Fake' ] ] ]
    /Full [D /DeviceType 'Online' /DevVars [D /PortName 'COM1' /UserName 'user' ]
             /Services [A [D /Name 'OvraService' /Profile 'Services\Fake' ]
                          [D /Name 'ModuleService' /Profile 'Services\Fake' ]
                          [D /Name 'StatusService' /Profile 'Services\Fake' ]
                          [D /Name 'UnitService' /Profile 'Services\Fake' ]
                          [D /Name 'ParameterService' /Profile 'Services\Fake' ] ] ]
    /Nodes [D /DeviceType 'Online' /DevVars [D /PortName 'COM1' /UserName 'user' ]
              /Services [A [D /Name 'Shown' /Profile 'Services\Shown' ]
                           [D /Name 'Hidden' /Profile 'Services\Fake' ] ] ]
    /Offline [D /DeviceType 'Offline' ]
    /Archive [D /DeviceType 'Archive' ]
    /Odd [D /DeviceType 'online' ]
    /Empty [D ]
    /Broken [D /DeviceType 'Online'
               /Services [A [D /Name 'First' /Profile 'Services\Fake' ]
                            [D /Name 'Unknown' /Profile 'Services\Nobody' ]
                            [D /Name 'NoProfile' /Profile 'Services\Missing' ]
                            [D /Name 'first' /Profile 'Services\Fake' ]
                            42
                            [D /Name 'Last' /Profile 'Services\Fake' ] ] ]
] ]
  /Services [D /Fake [D /Name 'FakeService' /Caption 'Fake service' /HelpTextDict [D /English 'Fakes a service' ] ]
               /Shown [D /Name 'FakeService' /Caption 'Shown service' /Visible #1 ]
               /Nobody [D /Name 'NotRegistered' ] ]
]
)";

// Each test decodes the registry text afresh and gets its own manager, so devices and registered
// classes don't carry over from one test to the next. The device's work runs in scheduler turns,
// so a test has to pump through RunUntil, Start, Stop or Settle before it can see the result of a
// request.
class DevManTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Root = SLDecodeString(Registry);
        // The manager and its path function below use this raw pointer. It stays valid because
        // Root holds the decoded tree for the life of the fixture.
        auto* root = dynamic_cast<TSLDictionary*>(Root.Get());
        ASSERT_NE(root, nullptr);
        // The first argument is the dictionary that contains "Profiles". The second turns a path
        // from a service entry, such as 'Services\Fake', into its profile dictionary. A manager
        // built without it looks the paths up in the program registry instead.
        Manager = std::make_unique<TDeviceManager>(DictionaryAtPath(root, "Devices"),
                                                   [root](const MyAnsiString& Path) { return DictionaryAtPath(root, Path); });
        // The name has to match /Name in the service profile, not the name in the device's own
        // list. Entries such as 'UnitService' and 'OvraService' all lead to this one class through
        // 'Services\Fake'.
        Manager->RegisterServiceClass("FakeService", DeviceServiceClass<TFakeService>());
    }
    // The manager goes before the base fixture is torn down, because its devices and their
    // services can still own tasks that belong to the scheduler.
    void TearDown() override {
        Manager.reset();
        MainSchedulerFixture::TearDown();
    }

    // The result of the lookup is dereferenced unchecked, so CreateServices must already have made
    // a TFakeService under this name.
    TFakeService& Fake(TDevice& D, const char* Name) { return *D.FindService<TFakeService>(Name); }

    // Runs the start and waits for its response.
    bool Start(TDevice& D) {
        // Without the reset, a response counted in an earlier run would end the wait at once. A
        // true result only says that the response came: the device may have ended in error, so
        // callers check State() themselves.
        Responses = 0;
        D.StartUpServices([this](TDevice&) { ++Responses; });
        return RunUntil([&] { return Responses > 0; }, vo::test::HangLimit);
    }
    // As with Start, true means that the response arrived, not that each service stopped. A
    // service that ignores its turns still lets the device finish.
    bool Stop(TDevice& D) {
        Responses = 0;
        D.ShutDownServices([this](TDevice&) { ++Responses; });
        return RunUntil([&] { return Responses > 0; }, vo::test::HangLimit);
    }
    // Lets the scheduler run a few turns with nothing to wait for.
    void Settle() {
        // The condition is never met, so each call runs the scheduler for the full 50 ms. Tests
        // use it to show that something does not happen, such as a second response or another
        // turn.
        Pump.RunUntil([] { return false; }, 50ms);
    }

    // Declared before Manager, so it is also destroyed after it, and the dictionaries the manager
    // refers to outlive it.
    TRef<TSLObject> Root;
    std::unique_ptr<TDeviceManager> Manager;
    // Start and Stop reset this. A test that calls the device directly has to count from the
    // initial 0 or reset it itself.
    int Responses = 0;
};

// ------------------------------------------------------------------ registries

TEST_F(DevManTest, ServiceClassesAreRegisteredOnceByName) {
    // The name differs from the registered one only in case and is still a duplicate. The message
    // quotes the name as the caller wrote it.
    test::ExpectError([&] { Manager->RegisterServiceClass("fakeservice", DeviceServiceClass<TFakeService>()); }, "TDeviceManager.RegisterDeviceService: service with name 'fakeservice' already registered");
    EXPECT_TRUE(Manager->ServiceClassExists("FAKESERVICE"));
    test::ExpectError([&] { Manager->GetServiceClass("StatusService"); }, "TDeviceManager.GetServiceClass: a service with name 'StatusService' ist not registered");
}

TEST_F(DevManTest, CreateDeviceRefusesDuplicatesAndUnknownProfiles) {
    // The "Online" profile lists four services, yet the device starts with none: CreateDevice
    // takes over the type and the variables, and the services come with a separate call to
    // CreateServices.
    TDevice& d = Manager->CreateDevice("BOX1", "Online");
    EXPECT_EQ(d.ProfileName(), "Online");
    EXPECT_EQ(d.DeviceType(), dtOnline);
    EXPECT_EQ(d.State(), dstStopped);
    // No services, not in the tree.
    EXPECT_EQ(d.GetServiceCount(), 0);
    EXPECT_EQ(Manager->ModelManager().Root().GetChildCount(), 0);
    EXPECT_EQ(d.Model().Caption(), "BOX1");
    EXPECT_EQ(d.Model().ImageIndex(), 87);

    // "box1" collides with "BOX1" because device names are compared without case. In the second
    // case the device name is free and the profile is what fails.
    struct Case {
        const char* Name;
        const char* Profile;
        const char* Error;
    } cases[] = {
        {"box1", "Online", "TDeviceManager.CreateDevice: device with name 'box1' already exists"},
        {"BOX2", "Nope", "TDeviceManager.CreateDevice: profile with name 'Nope' doesn't exist"},
    };
    for (const auto& c : cases) {
        test::ExpectError([&] { Manager->CreateDevice(c.Name, c.Profile); }, c.Error);
    }
    // The refused calls left no half-made device behind in the list.
    EXPECT_EQ(Manager->GetDeviceCount(), 1);

    // The dictionary is declared before the manager that reads it, so it outlives that manager. It
    // has no "Profiles" entry at all, which gives a different error from an unknown profile name.
    TRef<TSLObject> noProfiles = SLDecodeString("[D /Other [D ] ]");
    TDeviceManager bare(dynamic_cast<TSLDictionary*>(noProfiles.Get()));
    test::ExpectError([&] { bare.CreateDevice("X", "Online"); }, "TDeviceManager.CreateDevice: no device profiles defined in registry");
}

TEST_F(DevManTest, DeviceTypeFromTheProfileIsComparedExactly) {
    // 'Odd' spells its type 'online' in lower case and 'Empty' has no type. Both give dtUnknown
    // and not an error, so a misspelt type in a profile shows up only in the device's type.
    const std::pair<const char*, TDeviceType> cases[] = {
        {"Online", dtOnline}, {"Offline", dtOffline}, {"Archive", dtArchive}, {"Odd", dtUnknown}, {"Empty", dtUnknown}};
    // Each device takes the name of its profile, so the lookups below can find it. Those use lower
    // case, which works for device names although it doesn't for the type text.
    for (const auto& [profile, type] : cases)
        EXPECT_EQ(Manager->CreateDevice(profile, profile).DeviceType(), type) << profile;
    EXPECT_EQ(Manager->GetDevice("online").PropList().ObjType(), "Drive (Online)");
    EXPECT_EQ(Manager->GetDevice("offline").PropList().ObjType(), "Offline Drive Configuration");
    // One of the five devices has the type dtOnline, and that is enough.
    EXPECT_TRUE(Manager->GetDeviceOnlineExists());
}

TEST_F(DevManTest, LookupsByNameAndIndex) {
    Manager->CreateDevice("A", "Offline");
    TDevice& b = Manager->CreateDevice("B", "Online");
    b.CreateServices();
    EXPECT_EQ(&Manager->GetDeviceAtIndex(1), &b);
    // Comparing addresses shows that both ways lead to the same service object, whatever the case
    // of the names.
    EXPECT_EQ(&Manager->GetService("b", "unitservice"), &b.GetService("UnitService"));
    EXPECT_TRUE(Manager->ServiceExists("B", "ModuleService"));
    // A missing device makes ServiceExists answer false, whereas GetService raises an error for
    // the same names.
    EXPECT_FALSE(Manager->ServiceExists("C", "ModuleService"));
    EXPECT_FALSE(Manager->ServiceExists("B", "CurveService"));

    // Two devices exist, so index 2 is the first one past the end and -1 the first one before the
    // start. GetService for device "C" complains about the device and not the service, because the
    // device is looked up first. CreateService gets a null profile, which doesn't matter here
    // since the duplicate name is refused.
    const std::pair<std::function<void()>, const char*> errors[] = {
        {[&] { Manager->GetDevice("C"); }, "TDeviceManager.GetDevice: device with name 'C' not found"},
        {[&] { Manager->GetDeviceAtIndex(2); }, "TDeviceManager.GetDeviceAtIndex: index out of bounds"},
        {[&] { Manager->GetDeviceAtIndex(-1); }, "TDeviceManager.GetDeviceAtIndex: index out of bounds"},
        {[&] { Manager->GetService("B", "CurveService"); }, "TDevice.GetService: service with name 'CurveService' not found"},
        {[&] { Manager->GetService("C", "X"); }, "TDeviceManager.GetDevice: device with name 'C' not found"},
        {[&] { b.CreateService("unitSERVICE", nullptr); },
         "TDevice.CreateService: device 'B' has already a service with name 'unitSERVICE'"},
    };
    for (const auto& error : errors) {
        const std::function<void()>& call = error.first;
        test::ExpectError([&] { call(); }, error.second);
    }
}

TEST_F(DevManTest, ServicesAreCreatedInProfileOrderAndBadEntriesLeftOut) {
    CapturedTrace trace;
    // The profile has six entries. 'Unknown' leads to a class that isn't registered, 'NoProfile'
    // to a path that doesn't exist, 'first' repeats 'First' in another case, and 42 is no
    // dictionary. That leaves 'First' and 'Last'.
    TDevice& d = Manager->CreateDevice("BOX", "Broken");
    d.CreateServices();
    ASSERT_EQ(d.GetServiceCount(), 2);
    EXPECT_EQ(d.GetServiceWithIndex(0).Name(), "First");
    // Entries that were left out take no index: 'Last' is the sixth entry of the profile but the
    // second service.
    EXPECT_EQ(d.GetServiceWithIndex(1).Name(), "Last");
    // The service's name comes from the device profile's entry, its caption from the service
    // profile the entry points to.
    EXPECT_EQ(d.GetServiceWithIndex(0).Caption(), "Fake service");
    EXPECT_EQ(d.GetServiceWithIndex(0).ServiceStatus(), dsStopped);
    // Each bad entry leaves a line in the trace instead of an exception, so one of them can't keep
    // the others from being created. The capture has to exist before CreateServices to see these
    // lines.
    EXPECT_TRUE(trace.Contains("a service with name 'NotRegistered' ist not registered"));
    EXPECT_TRUE(trace.Contains("no service profile at 'Services\\Missing'"));
    EXPECT_TRUE(trace.Contains("device 'BOX' has already a service with name 'first'"));
    EXPECT_TRUE(trace.Contains("is no dictionary"));
}

TEST_F(DevManTest, ServiceProfilesComeFromTheProgramRegistryByDefault) {
    CapturedTrace trace;
    // This manager shares the device profiles but gets no path function, so service paths are
    // resolved in the program registry.
    TDeviceManager bare(Manager->ProfDict());
    // Service classes belong to one manager, so the registration made in SetUp doesn't count for
    // this one.
    bare.RegisterServiceClass("FakeService", DeviceServiceClass<TFakeService>());
    TDevice& none = bare.CreateDevice("NONE", "Online");
    none.CreateServices(); // the registry has no "Services" yet
    EXPECT_EQ(none.GetServiceCount(), 0);
    EXPECT_TRUE(trace.Contains("Services\\Fake"));

    TRef<TSLObject> services = SLDecodeString("[D /Fake [D /Name 'FakeService' /Caption 'From the registry' ] ]");
    // The services are looked up when CreateServices runs, not when the manager is made. The same
    // manager that found nothing for "NONE" now finds the profile for "BOX".
    ProgramRegistry().AddObject("Services", services.Get());
    TDevice& d = bare.CreateDevice("BOX", "Online");
    d.CreateServices();
    // The program registry is shared beyond this test. The entry is removed before the first
    // ASSERT that follows, because a failing ASSERT leaves the function and would leave the entry
    // behind for other tests.
    ProgramRegistry().RemoveObject("Services");
    ASSERT_EQ(d.GetServiceCount(), 4);
    EXPECT_EQ(d.GetServiceWithIndex(0).Caption(), "From the registry");
}

// ------------------------------------------------------------------ starting

TEST_F(DevManTest, ADeviceWithoutServicesStarts) {
    TDevice& d = Manager->CreateDevice("BOX", "Offline");
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    Settle();
    // The response is counted again after some idle turns, to show that a finished start doesn't
    // answer twice.
    EXPECT_EQ(Responses, 1);
}

TEST_F(DevManTest, ServicesStartInOrderAndTheResponseComesOnce) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    std::vector<std::string> order;
    for (int i = 0; i < d.GetServiceCount(); ++i) {
        auto& s = dynamic_cast<TFakeService&>(d.GetServiceWithIndex(i));
        // The script replaces the default behaviour, so it has to set dsStarted itself as well as
        // note the order.
        s.OnStartUp = [&order](TFakeService& self, bool&) {
            order.push_back(self.Name());
            self.SetServiceStatus(dsStarted);
        };
    }
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(order, (std::vector<std::string>{"OvraService", "ModuleService", "UnitService", "ParameterService"}));
    Settle();
    EXPECT_EQ(Responses, 1);
    EXPECT_EQ(d.GetStrVar("DeviceStatus"), "Started");
    // The error is raised in the call itself, before any scheduler turn. A device that is already
    // started takes no second start.
    test::ExpectError([&] { d.StartUpServices(nullptr); }, "TDevice.StartupServices: device not ready");
}

TEST_F(DevManTest, AServiceThatNeverStartsGetsOneTurnPerPassThenError) {
    CapturedTrace trace;
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    // The script neither changes the status nor asks to wait. The device therefore goes on to the
    // next service and comes back to this one in the next pass, until the passes run out.
    Fake(d, "UnitService").OnStartUp = [](TFakeService&, bool&) {};
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    // Four services: 4 + 2 passes.
    EXPECT_EQ(Fake(d, "UnitService").StartCalls, 6);
    // A service that reached dsStarted in the first pass gets no turn in the five passes after it.
    EXPECT_EQ(Fake(d, "OvraService").StartCalls, 1);
    // The script left the service at dsStopped, so the error status comes from the device once the
    // last pass is over. The device itself still counts as started, because this service isn't one
    // that stops the start.
    EXPECT_EQ(Fake(d, "UnitService").ServiceStatus(), dsError);
    EXPECT_EQ(Fake(d, "ModuleService").ServiceStatus(), dsStarted);
    EXPECT_TRUE(trace.Contains("***ERROR: Service UnitService not started!"));
}

TEST_F(DevManTest, AServiceThatNeedsALaterOneStartsInTheNextPass) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    // The module service waits for the unit service, which comes after it.
    TFakeService& unit = Fake(d, "UnitService");
    // In the first pass the module service has its turn while the unit service is still stopped,
    // and does nothing. The unit service starts later in that pass. In the second pass the module
    // service finds it started and follows, which makes the two calls checked below.
    Fake(d, "ModuleService").OnStartUp = [&unit](TFakeService& self, bool&) {
        if (unit.ServiceStatus() == dsStarted)
            self.SetServiceStatus(dsStarted);
    };
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(Fake(d, "ModuleService").StartCalls, 2);
    EXPECT_EQ(Fake(d, "ModuleService").ServiceStatus(), dsStarted);
}

TEST_F(DevManTest, AWaitingServiceHoldsTheStartUntilItsStatusChanges) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    TFakeService& ovra = Fake(d, "OvraService");
    // Setting Wait holds the whole start at this service: the device gives no further turns until
    // the status of this service changes.
    ovra.OnStartUp = [](TFakeService& self, bool& Wait) {
        self.SetServiceStatus(dsStarting);
        Wait = true;
    };
    // Start() can't be used here, since it waits for a response that comes only after the test
    // itself has set the awaited status.
    d.StartUpServices([this](TDevice&) { ++Responses; });
    ASSERT_TRUE(RunUntil([&] { return ovra.StartCalls == 1; }, vo::test::HangLimit));
    Settle();
    EXPECT_EQ(d.State(), dstStarting);
    // Still one call after idle turns: a waiting device sleeps and doesn't poll the service.
    EXPECT_EQ(ovra.StartCalls, 1);
    EXPECT_EQ(Fake(d, "ModuleService").StartCalls, 0);
    // A status change of another service does not wake the device.
    Fake(d, "UnitService").SetServiceStatus(dsStopped);
    Settle();
    EXPECT_EQ(Fake(d, "ModuleService").StartCalls, 0);
    ovra.SetServiceStatus(dsStarted);
    ASSERT_TRUE(RunUntil([&] { return Responses == 1; }, vo::test::HangLimit));
    EXPECT_EQ(d.State(), dstStarted);
    // The change woke the device, and since the service was then started it got no second turn.
    EXPECT_EQ(ovra.StartCalls, 1);
}

TEST_F(DevManTest, OnlyTheConnectionModuleStatusAndParameterServicesStopTheStart) {
    // This has to match the order in the "Full" profile, because the checks for later services go
    // by index.
    const char* order[] = {"OvraService", "ModuleService", "StatusService", "UnitService", "ParameterService"};
    constexpr int count = 5;
    for (int failing = 0; failing < count; ++failing) {
        SCOPED_TRACE(order[failing]);
        // The devices of all rounds stay in the same manager, so each needs a name of its own. The
        // name of the failing service serves for that.
        TDevice& d = Manager->CreateDevice(order[failing], "Full");
        d.CreateServices();
        // The service fails while the device waits for it (a telegram answer).
        TFakeService& bad = Fake(d, order[failing]);
        bad.OnStartUp = [](TFakeService& self, bool& Wait) {
            self.SetServiceStatus(dsStarting);
            Wait = true;
        };
        // The five devices share this counter, so it has to start from zero in each round.
        Responses = 0;
        d.StartUpServices([this](TDevice&) { ++Responses; });
        ASSERT_TRUE(RunUntil([&] { return bad.StartCalls == 1; }, vo::test::HangLimit));
        Settle();
        // The failure comes from outside the service's turn, while the device is asleep. The
        // status change is what wakes it to look at the result.
        bad.SetServiceStatus(dsError);
        ASSERT_TRUE(RunUntil([&] { return Responses > 0; }, vo::test::HangLimit));
        // Index 3 is UnitService, the one service of the five whose failure lets the start go on.
        // With it failing, ParameterService still gets its turn and the device ends started. With
        // ModuleService failing, for example, the three services behind it get none.
        const bool critical = failing != 3;
        EXPECT_EQ(d.State(), critical ? dstError : dstStarted);
        EXPECT_EQ(d.GetStrVar("DeviceStatus"), critical ? "Error" : "Started");
        // Services after a critical failure get no turn; after another one they do.
        for (int later = failing + 1; later < count; ++later)
            EXPECT_EQ(Fake(d, order[later]).StartCalls, critical ? 0 : 1) << order[later];
        Settle();
        EXPECT_EQ(Responses, 1);
    }
}

// A service that waits for a neighbour does not stay "Starting" for good
// when the start ends: behind a failed parameter service it ends in error
// with the reason; after a failed ordinary neighbour it says which one.
TEST_F(DevManTest, ServicesWaitingForAFailedNeighbourEndInErrorWithTheReason) {
    const struct {
        const char* Failing;
        TDeviceState End;
        const char* Reason;
    } cases[] = {
        {"ParameterService", dstError, "couldn't start UnitService: ParameterService did not start"},
        {"StatusService", dstError, "couldn't start UnitService: StatusService did not start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Failing);
        CapturedTrace trace;
        TDevice& d = Manager->CreateDevice(c.Failing, "Full");
        d.CreateServices();
        // The unit service waits for the parameter and status services, as
        // the control panel and command table services do for theirs.
        TFakeService& waiting = Fake(d, "UnitService");
        // The first turn only moves the service to dsStarting, without asking to wait, so the pass
        // goes on. Later turns test the neighbours. A service left in dsStarting like this is what
        // the end of the start has to clear up.
        waiting.OnStartUp = [&d](TFakeService& self, bool&) {
            if (self.ServiceStatus() == dsStopped) {
                self.SetServiceStatus(dsStarting);
                return;
            }
            if (NeededServicesStarted(self, {&d.GetService("ParameterService"), &d.GetService("StatusService")}))
                self.SetServiceStatus(dsStarted);
        };
        // The failing one gets its answer late: the waiting one has had its
        // first turn by then.
        TFakeService& bad = Fake(d, c.Failing);
        // The first turn passes by and the second one holds the device. With ParameterService
        // failing, the first pass puts both services into dsStarting. In the second pass the unit
        // service finds its neighbour not ready, and then the parameter service waits.
        // StatusService stands before the unit service, so there the device stops ahead of the
        // unit service's second turn.
        bad.OnStartUp = [](TFakeService& self, bool& Wait) {
            if (self.ServiceStatus() == dsStopped) {
                self.SetServiceStatus(dsStarting);
                return;
            }
            Wait = true;
        };
        Responses = 0;
        d.StartUpServices([this](TDevice&) { ++Responses; });
        // The second call means that the device has reached the waiting turn, so the error set
        // below arrives while it sleeps.
        ASSERT_TRUE(RunUntil([&] { return bad.StartCalls == 2; }, vo::test::HangLimit));
        EXPECT_EQ(waiting.ServiceStatus(), dsStarting);
        bad.SetServiceStatus(dsError);
        ASSERT_TRUE(RunUntil([&] { return Responses > 0; }, vo::test::HangLimit));
        EXPECT_EQ(d.State(), c.End);
        EXPECT_EQ(waiting.ServiceStatus(), dsError);
        EXPECT_EQ(waiting.GetStrVar("ServiceStatus"), "Error");
        EXPECT_TRUE(trace.Contains(c.Reason));
    }
}

// A neighbour in error, or disabled, that is not one whose failure ends the
// start: the waiting service fails at its next turn, naming it.
TEST_F(DevManTest, AServiceFailsAtOnceWhenItsNeighbourCannotStart) {
    for (TDeviceServiceStatus neighbour : {dsError, dsDisabled}) {
        SCOPED_TRACE(neighbour);
        CapturedTrace trace;
        // The number of the status serves as the device name, which keeps the two devices of the
        // loop apart.
        TDevice& d = Manager->CreateDevice(std::to_string(neighbour), "Full");
        d.CreateServices();
        // The neighbour settles in its own turn and asks for no wait. It stands before
        // ParameterService, so its final status is already known when that one has its first turn.
        Fake(d, "UnitService").OnStartUp = [neighbour](TFakeService& self, bool&) { self.SetServiceStatus(neighbour); };
        TFakeService& waiting = Fake(d, "ParameterService");
        // The script has no branch for a failure. NeededServicesStarted returns false, logs the
        // reason and puts the service into dsError, which is why one turn is enough. A service
        // merely left stopped would have been given a turn in each pass.
        waiting.OnStartUp = [&d](TFakeService& self, bool&) {
            if (NeededServicesStarted(self, {&d.GetService("UnitService")}))
                self.SetServiceStatus(dsStarted);
        };
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(waiting.StartCalls, 1);
        EXPECT_EQ(waiting.ServiceStatus(), dsError);
        EXPECT_TRUE(trace.Contains(neighbour == dsError ? "couldn't start ParameterService: UnitService did not start"
                                                        : "couldn't start ParameterService: UnitService is disabled"));
    }
}

TEST_F(DevManTest, AServiceThatRaisesInStartUpFailsAndIsLogged) {
    CapturedTrace trace;
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    // The device catches the exception, sets the service to dsError and logs the text. An
    // exception here has the same effect as any other failure of this service, so the device still
    // starts.
    Fake(d, "UnitService").OnStartUp = [](TFakeService&, bool&) { throw Exception("no unit file"); };
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
    EXPECT_EQ(Fake(d, "UnitService").ServiceStatus(), dsError);
    EXPECT_TRUE(trace.Contains("***ERROR: couldn't start UnitService: no unit file"));
}

TEST_F(DevManTest, AWrongServiceStateIsReportedWithoutSpinning) {
    CapturedTrace trace;
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    TFakeService& unit = Fake(d, "UnitService");
    // dsStopping is a status that the start doesn't expect from a service. The device reports it
    // and then sleeps as if it were waiting, leaving its own state at dstStarting.
    unit.OnStartUp = [](TFakeService& self, bool&) { self.SetServiceStatus(dsStopping); };
    d.StartUpServices([this](TDevice&) { ++Responses; });
    ASSERT_TRUE(RunUntil([&] { return trace.Contains("TDevice.Work: wrong service state - DeviceManager"); }, vo::test::HangLimit));
    Settle();
    // A device that kept trying would add a line at every turn, so exactly one line after idle
    // turns shows that it has gone to sleep.
    int reports = 0;
    for (const auto& l : trace.Lines())
        reports += l.find("wrong service state") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(d.State(), dstStarting);
    // The device goes on once the service's status changes.
    unit.SetServiceStatus(dsStarted);
    ASSERT_TRUE(RunUntil([&] { return Responses == 1; }, vo::test::HangLimit));
    EXPECT_EQ(d.State(), dstStarted);
}

TEST_F(DevManTest, DeveloperStartsAreLogged) {
    CapturedTrace trace;
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    // The user name decides whether each service is logged, and it has to be set before the start.
    // The lines use the caption from the service profile, which all four services share.
    d.SetStrVar("UserName", "developer");
    d.CreateServices();
    ASSERT_TRUE(Start(d));
    EXPECT_TRUE(trace.Contains("***INFO: Starting Fake service"));
    ASSERT_TRUE(Stop(d));
    EXPECT_TRUE(trace.Contains("Started"));
    EXPECT_TRUE(trace.Contains("***INFO: Stopping Fake service"));
}

// ------------------------------------------------------------------ stopping and offline

TEST_F(DevManTest, ServicesStopLastFirstUntilBelowStarted) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    // A device that is already stopped refuses the request at once, in the call itself.
    test::ExpectError([&] { d.ShutDownServices(nullptr); }, "TDevice.ShutDownServices: device not ready");
    ASSERT_TRUE(Start(d));
    std::vector<std::string> order;
    for (int i = 0; i < d.GetServiceCount(); ++i)
        dynamic_cast<TFakeService&>(d.GetServiceWithIndex(i)).OnShutDown = [&order](TFakeService& self, bool& Wait) {
            order.push_back(self.Name());
            // The module service needs three turns. The first sets dsStopping and holds the pass,
            // the second sets it without waiting so that the pass moves on to OvraService, and the
            // third, in the next pass, stops it.
            if (self.Name() == "ModuleService" && self.ShutDownCalls == 1) {
                self.SetServiceStatus(dsStopping); // asks to wait, stops on the next turn
                Wait = true;
                return;
            }
            if (self.Name() == "ModuleService" && self.ShutDownCalls == 2) {
                self.SetServiceStatus(dsStopping); // does not finish: next pass
                return;
            }
            self.SetServiceStatus(dsStopped);
        };
    Responses = 0;
    d.ShutDownServices([this](TDevice&) { ++Responses; });
    ASSERT_TRUE(RunUntil([&] { return Fake(d, "ModuleService").ShutDownCalls == 1; }, vo::test::HangLimit));
    Settle();
    EXPECT_EQ(d.State(), dstStopping);
    // The service is already in dsStopping. Setting the same status again still counts as a change
    // and wakes the device.
    Fake(d, "ModuleService").SetServiceStatus(dsStopping); // the awaited event
    ASSERT_TRUE(RunUntil([&] { return Responses == 1; }, vo::test::HangLimit));
    EXPECT_EQ(d.State(), dstStopped);
    // First pass, from the last service to the first: ParameterService, UnitService, ModuleService
    // twice because of its wait, OvraService. Second pass: only ModuleService isn't stopped yet
    // and gets a turn.
    EXPECT_EQ(order, (std::vector<std::string>{"ParameterService", "UnitService", "ModuleService", "ModuleService", "OvraService", "ModuleService"}));
    for (int i = 0; i < d.GetServiceCount(); ++i)
        EXPECT_EQ(d.GetServiceWithIndex(i).ServiceStatus(), dsStopped);
    // A stopped device starts again.
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(d.State(), dstStarted);
}

TEST_F(DevManTest, AServiceThatNeverStopsEndsAfterTheLastPass) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    ASSERT_TRUE(Start(d));
    Fake(d, "UnitService").OnShutDown = [](TFakeService&, bool&) {};
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(d.State(), dstStopped);
    // The limit is the same as for a start: four services plus two make six passes, with one turn
    // in each.
    EXPECT_EQ(Fake(d, "UnitService").ShutDownCalls, 6);
    // A failed stop is treated differently from a failed start: the service keeps its status and
    // isn't set to dsError, although the device reports dstStopped.
    EXPECT_EQ(Fake(d, "UnitService").ServiceStatus(), dsStarted);
}

TEST_F(DevManTest, GoingOfflineWalksTheServicesBackToStarted) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.SetCaption("Axis");
    d.CreateServices();
    // Going offline needs a started device, since its services have to be there to take part.
    test::ExpectError([&] { d.ChangeToOffline(nullptr, true); }, "TDevice.ChangeToOffline: device not ready");
    ASSERT_TRUE(Start(d));
    TFakeService& ovra = Fake(d, "OvraService");
    // Logs out first (asks to wait), then has nothing more to do.
    ovra.OnOffline = [](TFakeService& self, bool& Wait) {
        if (self.OfflineCalls == 1) {
            self.SetServiceStatus(dsGoingOffline);
            Wait = true;
        }
    };
    Responses = 0;
    // The second argument is what SendLogout() reports afterwards, so a service can ask the device
    // whether to log out. The type and the caption change in this call; only the services' turns
    // are left to the scheduler.
    d.ChangeToOffline([this](TDevice&) { ++Responses; }, true);
    EXPECT_TRUE(d.SendLogout());
    EXPECT_EQ(d.DeviceType(), dtOffline);
    EXPECT_EQ(d.Model().Caption(), "Axis offline (USER)");
    ASSERT_TRUE(RunUntil([&] { return Fake(d, "UnitService").OfflineCalls == 1; }, vo::test::HangLimit));
    Settle();
    // OvraService set dsGoingOffline and asked to wait, and that keeps the device in this state
    // until the test releases it.
    EXPECT_EQ(d.State(), dstGoingOffline);
    EXPECT_EQ(Fake(d, "UnitService").OfflineCalls, 1);
    ovra.SetServiceStatus(dsStarted);
    ASSERT_TRUE(RunUntil([&] { return Responses == 1; }, vo::test::HangLimit));
    EXPECT_EQ(d.State(), dstStarted);
    // Unlike in a start, the service gets another turn after its wait. It does nothing in that
    // turn and is still at dsStarted, which tells the device that it has finished.
    EXPECT_EQ(ovra.OfflineCalls, 2);
}

TEST_F(DevManTest, ConnectionLostAndRecoveredOnlyFromStartedOrError) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    // This message also names the current state, which the one for recovery below doesn't.
    test::ExpectError([&] { d.ChangeToConnectionLost(nullptr); }, "TDevice.ChangeToConnectionLost: device not ready (Stopped)");
    test::ExpectError([&] { d.ChangeToConnectionRecovered(nullptr); }, "TDevice.ChangeToConnectionRecovered: device not ready");
    ASSERT_TRUE(Start(d));
    // The type changes within the call, so no scheduler turn is needed before checking it. A null
    // response is accepted, and the device's state stays at dstStarted throughout.
    d.ChangeToConnectionLost(nullptr);
    EXPECT_EQ(d.DeviceType(), dtConnectionLost);
    EXPECT_EQ(d.GetStrVar("DeviceType"), "Connection Lost");
    d.ChangeToConnectionRecovered(nullptr);
    EXPECT_EQ(d.DeviceType(), dtOnline);
    EXPECT_EQ(d.State(), dstStarted);
}

// Another drive answering in place of the device's (nobody chose what to
// do): the mark holds the drive's requests back. A device still starting
// keeps its type, a started one is shown lost (not silent: the status poll
// still reaches a drive); the drive going silent or answering again as
// itself ends the mark.
TEST_F(DevManTest, ADriveChangedIsMarkedAndShownLostOnceStarted) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.SetDeviceType(dtOnline);
    d.ChangeToDriveChanged();
    EXPECT_TRUE(d.DriveChanged());
    EXPECT_EQ(d.DeviceType(), dtOnline) << "not started: the type stays";
    d.EndDriveChanged();
    EXPECT_FALSE(d.DriveChanged());

    ASSERT_TRUE(Start(d));
    // The two ways out of the mark differ in the type they leave behind. Both must clear the mark,
    // or the drive's requests would stay held back.
    const struct {
        const char* Name;
        std::function<void()> End;
        TDeviceType Type;
    } ends[] = {
        {"the original drive answers", [&] { d.ChangeToConnectionRecovered(nullptr); }, dtOnline},
        {"the drive goes silent", [&] { d.ChangeToConnectionLost(nullptr); }, dtConnectionLost},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.Name);
        d.ChangeToDriveChanged();
        EXPECT_TRUE(d.DriveChanged());
        EXPECT_EQ(d.DeviceType(), dtConnectionLost);
        // The type dtConnectionLost alone doesn't mean a silent drive. Code that wants to know
        // whether a drive still answers has to ask DriveSilent().
        EXPECT_FALSE(d.DriveSilent());
        e.End();
        EXPECT_FALSE(d.DriveChanged());
        EXPECT_EQ(d.DeviceType(), e.Type);
        // Brings the device back to dtOnline after the round that ended in dtConnectionLost, so
        // that each round starts from the same type.
        d.ChangeToConnectionRecovered(nullptr);
    }
}

// ------------------------------------------------------------------ destruction

TEST_F(DevManTest, ADeviceDestroyedInItsResponseTakesItsServicesAndNodeAlong) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    // CreateDevice doesn't put the node into the tree, so the test does. Otherwise the empty root
    // at the end would prove nothing.
    Manager->ModelManager().Root().AddChild(d.Model());
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(TFakeService::Alive, 4);
    bool destroyed = false;
    // The device is destroyed while its own response procedure is still running, so the device
    // must not touch its members after this call returns. For the same reason the test uses only
    // the manager from here on, as d no longer refers to a live object.
    d.ShutDownServices([&](TDevice& Device) {
        Manager->DestroyDevice(Device);
        destroyed = true;
    });
    ASSERT_TRUE(RunUntil([&] { return destroyed; }, vo::test::HangLimit));
    EXPECT_EQ(TFakeService::Alive, 0);
    EXPECT_EQ(Manager->GetDeviceCount(), 0);
    EXPECT_TRUE(Manager->UpdateRequest);
    EXPECT_EQ(Manager->ModelManager().Root().GetChildCount(), 0);
    Settle(); // the released node is freed by the next refresh
}

// A watch wakes its waiter once, at the next change of any device: a
// service's status, the end of a shut-down (without a response procedure
// too), a device's destruction. One watch per key; a cancelled one stays
// silent.
TEST_F(DevManTest, AWatchWakesAtTheNextChangeOfAnyDevice) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    ASSERT_TRUE(Start(d));
    int wakes = 0, replaced = 0;

    // The key is the address of the fixture. The second call uses the same key and replaces the
    // first watch, so `replaced` must stay at 0.
    WatchNextDeviceChange(this, [&] { ++replaced; });
    WatchNextDeviceChange(this, [&] { ++wakes; });
    Settle();
    EXPECT_EQ(wakes, 0) << "nothing changed";
    // The service already has this status; setting it again still counts as a change. The waiter
    // runs within the call, without a scheduler turn in between.
    Fake(d, "UnitService").SetStatus(dsStarted);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(replaced, 0) << "one watch per key";
    Fake(d, "UnitService").SetStatus(dsStarted);
    EXPECT_EQ(wakes, 1) << "once";

    // A shut-down without a response procedure: the device's own end of it
    // (after its last service has stopped) is a change.
    Fake(d, "OvraService").OnShutDown = [](TFakeService& Self, bool& Wait) {
        Self.SetStatus(dsStopping);
        Wait = true;
    };
    d.ShutDownServices(nullptr);
    ASSERT_TRUE(RunUntil([&] { return Fake(d, "OvraService").ShutDownCalls == 1; }));
    Fake(d, "OvraService").SetStatus(dsStopped);
    // The watch is set after the service's own change and before the device has run again. What it
    // catches is therefore the device's change to dstStopped, not that of OvraService.
    WatchNextDeviceChange(this, [&] { ++wakes; });
    ASSERT_TRUE(RunUntil([&] { return d.State() == dstStopped; }));
    EXPECT_EQ(wakes, 2);

    WatchNextDeviceChange(this, [&] { ++wakes; });
    // The watch fires within this call. After it, d refers to a destroyed device and must not be
    // used.
    Manager->DestroyDevice(d);
    EXPECT_EQ(wakes, 3) << "its end is a change";

    WatchNextDeviceChange(this, [&] { ++wakes; });
    // Starting the second device changes four services, so a watch still in place would fire.
    // Cancelling also means that no waiter is left holding references to the locals of this test.
    CancelDeviceWatch(this);
    TDevice& other = Manager->CreateDevice("BOX2", "Online");
    other.CreateServices();
    ASSERT_TRUE(Start(other));
    EXPECT_EQ(wakes, 3) << "cancelled";
}

// A service with its own task, like the connection service: the task must
// end with the service.
class TTaskService : public TDeviceService {
public:
    // The task starts in the constructor, so it may run long before StartUp. Steps is ready by
    // then, because member initialisers run before the constructor body.
    TTaskService(TDevice& AOwner, TSLDictionary* AProfDict) : TDeviceService(AOwner, AProfDict) {
        Task = std::make_unique<TMxTask>("TaskService");
        Task->SetOnExecute([this](TMxTask& Sender) {
            ++*Steps;
            Sender.Sleep(1);
        });
        Task->Start();
    }
    void StartUp(bool&) override { SetServiceStatus(dsStarted); }
    void ShutDown(bool&) override { SetServiceStatus(dsStopped); }
    void Kill() override {}
    // Shared, so that a test can go on reading the count after the service is gone. It is declared
    // before Task and therefore destroyed after it, which matters because the task's procedure
    // reaches the counter through the service.
    std::shared_ptr<int> Steps = std::make_shared<int>(0);
    std::unique_ptr<TMxTask> Task;
};

TEST_F(DevManTest, TheTasksOfAServiceEndWithItsDevice) {
    Manager->RegisterServiceClass("TaskService", DeviceServiceClass<TTaskService>());
    TDevice& d = Manager->CreateDevice("BOX", "Empty");
    // The service is made by hand, since the "Empty" profile lists none. The class is chosen by
    // the "Name" in this dictionary, while "Tasks" is the name the service has in the device.
    TRef<TSLDictionary> profile = MakeRef<TSLDictionary>();
    profile->AddObject("Name", MakeRef<TSLString>("TaskService").Get());
    auto& service = dynamic_cast<TTaskService&>(d.CreateService("Tasks", profile.Get()));
    std::shared_ptr<int> steps = service.Steps;
    // Waits for several steps, so that the later comparison is made against a task that was really
    // running.
    ASSERT_TRUE(RunUntil([&] { return *steps > 2; }, vo::test::HangLimit));
    Manager->DestroyDevice(d);
    // Read after the destruction has returned. Any later step, which would run on a destroyed
    // service, would show as a difference after Settle.
    const int after = *steps;
    Settle();
    EXPECT_EQ(*steps, after);
}

TEST_F(DevManTest, DestroyingAnUnknownDeviceIsIgnored) {
    TDevice& d = Manager->CreateDevice("BOX", "Offline");
    // This manager shares the profiles but doesn't have the device in its list. The device stays
    // with its own manager, and no update is requested because nothing changed.
    TDeviceManager other(Manager->ProfDict());
    other.DestroyDevice(d);
    EXPECT_EQ(Manager->GetDeviceCount(), 1);
    EXPECT_FALSE(other.UpdateRequest);
}

// ------------------------------------------------------------------ variables, permissions, captions

TEST_F(DevManTest, StringVariablesAndWhatTheDeviceAnswersItself) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    EXPECT_EQ(d.GetStrVar("PortName"), "COM1");
    EXPECT_EQ(d.GetStrVar("UserName"), "USER"); // kept in upper case
    EXPECT_EQ(d.GetStrVar("DeviceName"), "BOX");
    EXPECT_EQ(d.GetStrVar("DeviceStatus"), "Stopped");
    EXPECT_EQ(d.GetStrVar("DeviceType"), "Online");
    EXPECT_EQ(d.GetStrVar("ConfigFile"), "");
    // A value that was set takes precedence over what the device would answer itself. Variable
    // names are compared without case, so "devicetype" replaces the answer to "DeviceType".
    d.SetStrVar("DeviceName", "Axis 1");
    d.SetStrVar("devicetype", "Mine");
    d.SetStrVar("Password", "Secret");
    d.SetStrVar("PASSWORD", "Secret2");
    EXPECT_EQ(d.GetStrVar("DeviceName"), "Axis 1");
    EXPECT_EQ(d.GetStrVar("DeviceType"), "Mine");
    EXPECT_EQ(d.GetStrVar("password"), "Secret2"); // passwords keep their case
    EXPECT_EQ(d.Model().GetStrVar("DeviceName"), "Axis 1");

    TDevice& offline = Manager->CreateDevice("OFF", "Empty");
    EXPECT_EQ(offline.GetStrVar("DeviceType"), "Unknown");

    d.CreateServices();
    TDeviceService& s = d.GetService("UnitService");
    EXPECT_EQ(s.GetStrVar("ServiceStatus"), "Stopped");
    EXPECT_EQ(s.GetStrVar("ServiceName"), "UnitService");
    // The service answers with the name the device was created under, although the device's own
    // variable now says "Axis 1". The two can differ.
    EXPECT_EQ(s.GetStrVar("DeviceName"), "BOX");
    EXPECT_EQ(s.GetStrVar("Own"), "mine");
    // A name that nobody answers gives an empty text and no error.
    EXPECT_EQ(s.GetStrVar("Other"), "");
    // dsDisabled and dsGoingOffline have no text of their own and are reported as "Unknown".
    const std::pair<TDeviceServiceStatus, const char*> states[] = {
        {dsStarting, "Starting"}, {dsStarted, "Started"}, {dsStopping, "Stopping"}, {dsError, "Error"}, {dsDisabled, "Unknown"}, {dsGoingOffline, "Unknown"}};
    for (const auto& [status, text] : states) {
        s.SetServiceStatus(status);
        EXPECT_EQ(s.GetStrVar("ServiceStatus"), text);
    }
}

TEST_F(DevManTest, PermissionsFollowTheUserName) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.CreateServices();
    TFakeService& s = Fake(d, "UnitService");
    // The limits fall on the levels of the users below: USER with 3 reaches the read limit but not
    // the write limit of 7, which SERVICE just reaches.
    s.SetMinRead(3);
    s.SetMinWrite(7);
    const struct {
        const char* User;
        int32_t Permission;
        bool Read, Write;
    } cases[] = {
        {"GUEST", 1, false, false},
        {"User", 3, true, false},
        {"Service", 7, true, true},
        {"DEVELOPER", 15, true, true},
        {"", 0, false, false},
        {"ADMIN", 0, false, false},
        {" USER", 0, false, false},
    };
    // The permission follows the current user name, so a change takes effect without creating the
    // device anew. Case doesn't matter, but a leading blank does: " USER" is an unknown user, and
    // such a user gets 0, less than GUEST.
    for (const auto& c : cases) {
        d.SetStrVar("UserName", c.User);
        EXPECT_EQ(d.GetUserPermission(), c.Permission) << c.User;
        EXPECT_EQ(s.GetHasReadPermission(), c.Read) << c.User;
        EXPECT_EQ(s.GetHasWritePermission(), c.Write) << c.User;
    }
}

// After a user switch a node shows by the user's permission, but one hidden
// by design (the profile does not show it, the service disabled or failed)
// stays hidden whatever the user may do.
TEST_F(DevManTest, NodeVisibilityForTheUserKeepsNodesHiddenByDesign) {
    TDevice& d = Manager->CreateDevice("BOX", "Nodes");
    d.CreateServices();
    TFakeService& shown = Fake(d, "Shown");
    TFakeService& hidden = Fake(d, "Hidden");
    // A node's first visibility comes from the service profile: 'Services\Shown' has /Visible #1,
    // whereas 'Services\Fake' has no such entry and its node starts hidden.
    shown.MakeNode();
    hidden.MakeNode();
    ASSERT_NE(shown.Model(), nullptr);
    EXPECT_TRUE(shown.Model()->GetVisible());
    EXPECT_FALSE(hidden.Model()->GetVisible());
    shown.SetMinRead(3);
    shown.SetMinWrite(3);
    // Even GUEST reaches a limit of 1, so when this node stays hidden in every case, the profile
    // is the reason and not the permission.
    hidden.SetMinRead(1);
    shown.SetStatus(dsStarted);
    hidden.SetStatus(dsStarted);
    // The rows with USER keep the permission sufficient and vary the status: dsDisabled and
    // dsError hide the node, dsStarting doesn't. The GUEST row does the opposite and fails on the
    // read limit of 3.
    const struct {
        const char* User;
        TDeviceServiceStatus Status;
        bool Shown;
    } cases[] = {
        {"GUEST", dsStarted, false},
        {"USER", dsStarted, true},
        {"DEVELOPER", dsStarted, true},
        {"USER", dsDisabled, false},
        {"USER", dsError, false},
        {"USER", dsStarting, true},
    };
    for (const auto& c : cases) {
        d.SetStrVar("UserName", c.User);
        shown.SetStatus(c.Status);
        EXPECT_EQ(shown.GetNodeVisibleForUser(), c.Shown) << c.User << " " << int(c.Status);
        EXPECT_FALSE(hidden.GetNodeVisibleForUser()) << c.User << ": the profile hides it";
    }
}

TEST_F(DevManTest, ModelCaptionsByTypeAndInterface) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    d.SetStrVar("UserName", "service");
    Manager->SetDeviceCaption("box", "Axis");
    EXPECT_EQ(d.Caption(), "Axis");
    EXPECT_EQ(d.Model().Caption(), "Axis on COM1 (SERVICE)");
    // The interface decides which place the caption names: the port alone, an ID together with the
    // port, or an IP address in place of the port. The text is put together on request, so these
    // setters need no further call.
    d.SetInterfaceType(ifCAN);
    d.SetDeviceMACID(12);
    d.SetStrVar("PortName", "CAN");
    EXPECT_EQ(d.GetModelCaption(), "Axis, ID 12 on CAN (SERVICE)");
    d.SetInterfaceType(ifEthernet);
    // The address is held with its first part in the highest byte: 0xC0 gives 192 and 0x0A gives
    // 10. As a signed 32-bit number it is negative, so code that takes it apart must not let the
    // sign spread into the parts.
    d.SetDeviceIP(static_cast<int32_t>(0xC0A8010A));
    EXPECT_EQ(d.GetModelCaption(), "Axis, IP: 192.168.1.10 (SERVICE)");
    // Without an interface an online device has no caption for its node, even though its own
    // caption is still "Axis".
    d.SetInterfaceType(ifOffline);
    EXPECT_EQ(d.GetModelCaption(), "");
    d.SetDeviceType(dtArchive);
    EXPECT_EQ(d.GetModelCaption(), "");
    test::ExpectError([&] { Manager->SetDeviceCaption("NOBOX", "x"); }, "TDeviceManager.ChangeDeviceName: device with name 'NOBOX' not found");
    // The property "Name" shows the caption.
    EXPECT_EQ(d.PropList().GetItemWithName("Name").GetValue(&d), "Axis");
    EXPECT_TRUE(d.PropList().GetItemWithName("Name").GetReadOnly());
    EXPECT_EQ(d.PropList().GetInfoStr("English"), "A drive");
    EXPECT_EQ(d.PropList().GetNoOfInfoStr(), 1); // the empty German text is skipped
}

// A drive named where its caption is missing (made by a script, or lost):
// a UDP drive by its address, not only by the port "ETH".
TEST_F(DevManTest, ADriveWithoutCaptionIsNamedWithItsPlace) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    struct TCase {
        TInterfaceType Interface;
        const char* Port;
        const char* Named;
    };
    // Address and ID are set once for all cases, so each row shows which of them the interface and
    // port select. The row with ifOffline and port "ETH" is named by its address, so the port name
    // counts there too. With neither, only the device name is left.
    d.SetDeviceIP(static_cast<int32_t>(0x7F000005));
    d.SetDeviceMACID(3);
    for (const TCase& c : {TCase{ifRS232, "COM7", "BOX on COM7"}, TCase{ifEthernet, "ETH", "BOX, IP: 127.0.0.5"},
                           TCase{ifOffline, "ETH", "BOX, IP: 127.0.0.5"}, TCase{ifCAN, "CAN", "BOX, ID 3 on CAN"},
                           TCase{ifOffline, "", "BOX"}}) {
        d.SetInterfaceType(c.Interface);
        d.SetStrVar("PortName", c.Port);
        EXPECT_EQ(DriveNameAndPlace(d), c.Named) << c.Port;
    }
}

TEST_F(DevManTest, OfflineCaptionsAreMadeUnique) {
    TDevice& a = Manager->CreateDevice("A", "Offline");
    TDevice& b = Manager->CreateDevice("B", "Offline");
    TDevice& c = Manager->CreateDevice("C", "Offline");
    TDevice& online = Manager->CreateDevice("D", "Online");
    Manager->SetDeviceCaption("A", "Axis");
    // A already has this caption. The check for duplicates applies to offline devices, so D gets
    // it unchanged.
    Manager->SetDeviceCaption("D", "Axis");
    EXPECT_EQ(online.Caption(), "Axis"); // online devices keep theirs
    Manager->SetDeviceCaption("C", "Axis(1)");
    // B: "Axis" is taken by A, then "Axis(1)" by C, which stands later.
    Manager->SetDeviceCaption("B", "Axis");
    EXPECT_EQ(a.Caption(), "Axis");
    // The suffix is added to the whole text that was taken and isn't counted up: "Axis" becomes
    // "Axis(1)", and since C has that one, "Axis(1)(1)". The search has to start again after each
    // change, or a device already passed over could still collide.
    EXPECT_EQ(b.Caption(), "Axis(1)(1)");
    EXPECT_EQ(c.Caption(), "Axis(1)");
    // The brackets are empty because the "Offline" profile sets no user name.
    EXPECT_EQ(b.Model().Caption(), "Axis(1)(1) offline ()");
}

TEST_F(DevManTest, ClientsOfDevicesAndServices) {
    TDevice& d = Manager->CreateDevice("BOX", "Online");
    TDeviceClient& client = d.GetDeviceClient();
    // Built directly and not through CreateDevice, so it isn't in the manager's list. It only
    // serves as a device to which the client doesn't belong.
    TDevice other(*Manager, "OTHER", nullptr);
    test::ExpectError([&] { other.ClientRequest(client); }, "TDevice.ClientRequest: sender isn't client of this device");
    client.Release();
    EXPECT_TRUE(d.ClientReleaseRequest());
    // The client object can still be asked after its release; it has merely lost its device. That
    // is what makes the second Release below a call without effect.
    EXPECT_EQ(client.Device(), nullptr);
    client.Release(); // forgotten: nothing happens

    d.CreateServices();
    TDeviceService& s = d.GetService("UnitService");
    int notified = 0;
    TDeviceServiceClient& c1 = s.CreateServiceClient();
    TDeviceServiceClient& c2 = s.CreateServiceClient();
    // The handler of the first client releases the second while NotifyClients is still going
    // through the clients. The second must then be skipped, which is why the count ends at 1 and
    // not 2. NotifyClients has to allow for its list changing during the loop.
    c1.SetOnNotify([&](TDeviceService& Service) {
        EXPECT_EQ(&Service, &s);
        ++notified;
        c2.Release(); // releasing another client from a handler is safe
    });
    c2.SetOnNotify([&](TDeviceService&) { ++notified; });
    s.NotifyClients();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(s.GetClientCount(), 1);
    c1.Release();
    EXPECT_EQ(s.GetClientCount(), 0);
}

} // namespace
} // namespace vo
