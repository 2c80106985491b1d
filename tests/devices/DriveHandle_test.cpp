// The drive handle: what reaches a drive from outside the device manager
// knows when the drive went (its device destroyed, or its drive logged out
// to offline), says so in one text, and tells its holder once, while the
// services are still there but no longer reached.
#include "devices/DriveHandle.h"

#include "devices/DevMan.h"
#include "kernel/DriveQuestion.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/ExpectError.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Patience.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vo {
namespace {

// A service that starts, stops and goes offline at once, and counts the
// services alive.
class TGoneTestService : public TDeviceService {
public:
    TGoneTestService(TDevice& AOwner, TSLDictionary* AProfDict) : TDeviceService(AOwner, AProfDict) { ++Alive; }
    ~TGoneTestService() override { --Alive; }
    void StartUp(bool&) override { SetServiceStatus(dsStarted); }
    void ShutDown(bool&) override { SetServiceStatus(dsStopped); }
    void Kill() override {}
    static inline int Alive = 0;
};

constexpr const char* GoneRegistry = R"(
[D /Devices [D /Profiles [D
    /Online [D /DeviceType 'Online' /Services [A [D /Name 'OvraService' /Profile 'Services\Plain' ]
                                                 [D /Name 'StatusService' /Profile 'Services\Plain' ] ] ]
    /Offline [D /DeviceType 'Offline' /Services [A [D /Name 'OvraService' /Profile 'Services\Plain' ] ] ]
] ]
  /Services [D /Plain [D /Name 'GoneTestService' ] ]
]
)";

class DriveHandleTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Root = SLDecodeString(GoneRegistry);
        auto* root = dynamic_cast<TSLDictionary*>(Root.Get());
        ASSERT_NE(root, nullptr);
        Manager = std::make_unique<TDeviceManager>(DictionaryAtPath(root, "Devices"),
                                                   [root](const MyAnsiString& Path) { return DictionaryAtPath(root, Path); });
        Manager->RegisterServiceClass("GoneTestService", DeviceServiceClass<TGoneTestService>());
    }
    void TearDown() override {
        Manager.reset();
        MainSchedulerFixture::TearDown();
    }
    TDevice& Started(const char* Name, const char* Profile = "Online") {
        TDevice& d = Manager->CreateDevice(Name, Profile);
        d.CreateServices();
        int responses = 0;
        d.StartUpServices([&](TDevice&) { ++responses; });
        EXPECT_TRUE(RunUntil([&] { return responses > 0; }, vo::test::HangLimit));
        return d;
    }
    void Offline(TDevice& D) {
        int responses = 0;
        D.ChangeToOffline([&](TDevice&) { ++responses; }, false);
        EXPECT_TRUE(RunUntil([&] { return responses > 0; }, vo::test::HangLimit));
    }

    TRef<TSLObject> Root;
    std::unique_ptr<TDeviceManager> Manager;
};

TEST_F(DriveHandleTest, ADestroyedDriveIsToldOnceInOneTextWhileItsServicesAreStillThere) {
    TDevice& d = Started("BOX1");
    TDriveHandle h(d);
    EXPECT_TRUE(h.Bound());
    EXPECT_FALSE(h.Gone());
    EXPECT_EQ(h.Device(), &d);
    EXPECT_EQ(&h.Reach("OvraInterface.ReadMemory"), &d);
    EXPECT_EQ(&h.Service<TGoneTestService>("OvraService", "X.Y"), d.FindService<TGoneTestService>("OvraService"));
    test::ExpectError([&] { h.Service<TGoneTestService>("LoaderService", "X.Y"); },
                      "TDevice.GetService: service with name 'LoaderService' not found");

    int calls = 0, aliveThen = -1;
    bool goneThen = false;
    h.SetOnGone([&] {
        ++calls;
        aliveThen = TGoneTestService::Alive;
        goneThen = h.Gone() && !h.Device();
    });
    const int alive = TGoneTestService::Alive;
    Manager->DestroyDevice(d);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(aliveThen, alive) << "the services are freed after the handles were told";
    EXPECT_TRUE(goneThen) << "nothing reaches the device from the handler";
    EXPECT_TRUE(h.Gone());
    EXPECT_EQ(h.Device(), nullptr);
    EXPECT_EQ(h.DriveName(), "BOX1");
    const std::string text = "BOX1 was logged out: OvraInterface.ReadMemory was not done";
    test::ExpectError<EDriveGone>([&] { h.Reach("OvraInterface.ReadMemory"); }, text);
    test::ExpectError<EDriveGone>([&] { h.Service<TGoneTestService>("OvraService", "OvraInterface.ReadMemory"); }, text);
    EXPECT_EQ(h.NotDoneText("OvraInterface.ReadMemory"), text);

    // A drive logged in again under the same name is another drive: the
    // handle stays gone until bound anew.
    TDevice& again = Started("BOX1");
    EXPECT_TRUE(h.Gone());
    h.Bind(again);
    EXPECT_EQ(&h.Reach("X.Y"), &again);
    Manager->DestroyDevice(again);
    EXPECT_EQ(calls, 2) << "the handler stays with the handle";
}

// The windows of a drive close at its logout, each saying so: the user gets
// one box that names them all, not one box stacked on another.
TEST_F(DriveHandleTest, WhatClosesWithADriveIsToldInOneBox) {
    test::TScriptedPromptScope prompt;
    TDevice& d = Started("BOX1");
    TDriveHandle graph(d), values(d);
    graph.SetOnGone([] { TellLoggedOut("The graph window of the curve \"Lift\" of BOX1 closes", "it"); });
    values.SetOnGone([] { TellLoggedOut("The values window of the curve \"Lift\" of BOX1 closes", "it"); });
    Manager->DestroyDevice(d);
    EXPECT_EQ(prompt.Texts(),
              std::vector<MyAnsiString>{"The graph window of the curve \"Lift\" of BOX1 closes: the drive was logged out "
                                        "while it was open.\rThe values window of the curve \"Lift\" of BOX1 closes: the "
                                        "drive was logged out while it was open."});
}

TEST_F(DriveHandleTest, TheTextsOfACallNotDone) {
    EXPECT_EQ(DriveLoggedOutText("BOX1", "BlockReader.GetData"), "BOX1 was logged out: BlockReader.GetData was not done");
    EXPECT_EQ(DriveLoggedOutText("BOX1", "BlockReader.ReadBlock", "TBlockReader.Put: device is not online"),
              "TBlockReader.Put: device is not online (BOX1 was logged out: BlockReader.ReadBlock was not done)");
    EXPECT_EQ(DriveLoggedOutText("BOX1", "X.Y", ""), "BOX1 was logged out: X.Y was not done");
    TDriveHandle none;
    EXPECT_FALSE(none.Bound());
    EXPECT_FALSE(none.Gone());
    EXPECT_EQ(none.Device(), nullptr);
    test::ExpectError([&] { none.Reach("UnitService.GetScale"); }, "UnitService.GetScale: no drive");
}

// An online drive changed to offline is logged out: a handle of its drive
// goes, one of the device entry (TDriveEnd::Destroyed) stays until the
// device is destroyed, and so does one bound to the offline configuration.
TEST_F(DriveHandleTest, ALogoutToOfflineEndsTheDrivesHandlesButNotTheDevicesEntry) {
    TDevice& d = Started("BOX1");
    TDriveHandle drive(d), entry(d, TDriveEnd::Destroyed);
    std::vector<std::string> told;
    drive.SetOnGone([&] { told.push_back("drive"); });
    entry.SetOnGone([&] { told.push_back("entry"); });
    Offline(d);
    EXPECT_EQ(told, std::vector<std::string>{"drive"});
    EXPECT_TRUE(drive.Gone());
    EXPECT_FALSE(entry.Gone());
    EXPECT_EQ(entry.Device(), &d);
    test::ExpectError<EDriveGone>([&] { drive.Reach("ParameterService.GetIntValue"); },
                                  "BOX1 was logged out: ParameterService.GetIntValue was not done");

    TDriveHandle config(d); // bound to the offline configuration
    TDriveHandle plain;
    plain.Bind(Started("BOX2", "Offline"));
    int configTold = 0;
    config.SetOnGone([&] { ++configTold; });
    EXPECT_FALSE(config.Gone());
    Manager->DestroyDevice(d);
    EXPECT_EQ(told, (std::vector<std::string>{"drive", "entry"})) << "told once each";
    EXPECT_EQ(configTold, 1);
    EXPECT_TRUE(entry.Gone());
    EXPECT_TRUE(config.Gone());
    EXPECT_FALSE(plain.Gone());
}

// A logout is a span: it begins when the drive's services begin to shut
// down, and the device is freed after they stopped. The drive's handles
// go at its first moment, before any service stopped (so before the
// logout telegram the connection sends at its end), and one bound while
// it runs is gone from the start; the device entry's go when it is freed.
// An offline configuration shut down has no drive to log out of.
TEST_F(DriveHandleTest, ALogoutBeginsWhenTheServicesBeginToShutDown) {
    TDevice& d = Started("BOX1");
    TDriveHandle drive(d), entry(d, TDriveEnd::Destroyed);
    std::vector<std::string> told;
    auto stoppedServices = [&] {
        int n = 0;
        for (int i = 0; i < d.GetServiceCount(); ++i) n += d.GetServiceWithIndex(i).ServiceStatus() == dsStopped;
        return n;
    };
    drive.SetOnGone([&] { told.push_back("drive, " + std::to_string(stoppedServices()) + " stopped"); });
    entry.SetOnGone([&] { told.push_back("entry"); });
    int responses = 0;
    d.ShutDownServices([&](TDevice&) { ++responses; });
    EXPECT_TRUE(d.Leaving());
    EXPECT_EQ(told, std::vector<std::string>{"drive, 0 stopped"});
    EXPECT_TRUE(drive.Gone());
    EXPECT_FALSE(entry.Gone());
    test::ExpectError<EDriveGone>([&] { drive.Reach("OvraInterface.WriteMemory"); },
                                  "BOX1 was logged out: OvraInterface.WriteMemory was not done");
    TDriveHandle late(d), lateEntry(d, TDriveEnd::Destroyed);
    int lateTold = 0;
    late.SetOnGone([&] { ++lateTold; });
    EXPECT_TRUE(late.Gone()) << "bound while the logout runs";
    EXPECT_EQ(late.Device(), nullptr);
    EXPECT_EQ(lateEntry.Device(), &d);
    ASSERT_TRUE(RunUntil([&] { return responses > 0; }, vo::test::HangLimit));
    EXPECT_EQ(told.size(), 1u);
    Manager->DestroyDevice(d);
    EXPECT_EQ(told, (std::vector<std::string>{"drive, 0 stopped", "entry"})) << "told once each";
    EXPECT_EQ(lateTold, 1);
    EXPECT_TRUE(lateEntry.Gone());

    TDevice& config = Started("BOX2", "Offline");
    TDriveHandle plain(config);
    responses = 0;
    config.ShutDownServices([&](TDevice&) { ++responses; });
    EXPECT_FALSE(plain.Gone()) << "an offline configuration goes when it is freed";
    ASSERT_TRUE(RunUntil([&] { return responses > 0; }, vo::test::HangLimit));
    Manager->DestroyDevice(config);
    EXPECT_TRUE(plain.Gone());
}

// A handler may destroy handles (its own, and one not told yet, whose
// handler then is not called), clear or bind them anew; a handle cleared
// or destroyed before is not told.
TEST_F(DriveHandleTest, HandlersMayDestroyAndBindHandles) {
    TDevice& d = Started("BOX1");
    TDevice& other = Started("BOX2");
    auto first = std::make_unique<TDriveHandle>(d);
    auto second = std::make_unique<TDriveHandle>(d);
    TDriveHandle third(d), cleared(d), moved(d);
    std::vector<std::string> told;
    first->SetOnGone([&] {
        told.push_back("first");
        second.reset();
        first.reset();
    });
    second->SetOnGone([&] { told.push_back("second"); });
    third.SetOnGone([&] { told.push_back("third"); });
    cleared.SetOnGone([&] { told.push_back("cleared"); });
    cleared.Clear();
    EXPECT_FALSE(cleared.Bound());
    moved.SetOnGone([&] {
        told.push_back("moved");
        moved.Bind(other);
    });
    {
        TDriveHandle dropped(d);
        dropped.SetOnGone([&] { told.push_back("dropped"); });
    }
    Manager->DestroyDevice(d);
    EXPECT_EQ(told, (std::vector<std::string>{"first", "third", "moved"}));
    EXPECT_FALSE(moved.Gone());
    EXPECT_EQ(moved.Device(), &other);
    Manager->DestroyDevice(other);
    EXPECT_EQ(told.back(), "moved") << "bound anew, told anew";
    EXPECT_EQ(told.size(), 4u);
}

} // namespace
} // namespace vo
