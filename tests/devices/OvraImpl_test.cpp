// The device interface: every operation sends its one telegram to a drive
// (the simulator behind a pseudo-terminal) and delivers the answer through
// OnResponse; one operation at a time.
#include "devices/OvraImpl.h"

#include "comm/OvraServ.h"
#include "comm/QpRegister.h"
#include "comm/RsDrv.h"
#include "comm/ServActr.h"
#include "devices/QsBasic.h"
#include "kernel/HexBytes.h"
#include "kernel/PrgObjs.h"
#include "platform/ComPorts.h"
#include "platform/Time.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SimComLink.h"
#include "tests/support/TestShell.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

using namespace std::chrono_literals;

// Checks the device interface end to end: a call on the interface becomes a frame, the simulated
// drive answers it, and the callback then finds the result in Error, Data, Address or DataStr.
// SetUp builds the link, the manager and the factory in that order; a test then calls Online for a
// logged-in device before it creates an interface by the device's name. Call runs one operation
// and returns the first frame the drive received for it, so tests compare bytes and results side
// by side. Frame counts taken from the transcript separate an operation's traffic from that of the
// login before it.
constexpr const char* Profiles = "[D /Profiles [D /Drive [D /DeviceType 'Online' /Services [A [D /Name 'OvraService' "
                                 "/Profile 'Ovra' ] ] ] ] /Ovra [D /Name 'OvraService' /Caption 'Drive Connection' ] ]";

// A logged-in device on "COM7" with a simulated drive behind it.
class OvraInterfaceTest : public test::MainSchedulerFixture, protected test::SimComLink {
protected:
    // The scheduler and messaging come first because the link and the login run on them. The
    // service name given to RegisterServiceClass has to match the /Name in Profiles, and Online
    // looks the service up by the same string.
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        MxEnsureMessaging();
        ManualAnswerTime = &AnswerTime;
        ASSERT_NO_FATAL_FAILURE(OpenLink());
        Registry = SLDecodeString(Profiles);
        // A plain pointer into the tree that Registry holds. The manager's path lookup captures
        // it, so Registry has to outlive Manager.
        auto* root = dynamic_cast<TSLDictionary*>(Registry.Get());
        Manager = std::make_unique<TDeviceManager>(
            DictionaryAtPath(root, ""), [root](const MyAnsiString& Path) { return DictionaryAtPath(root, Path); });
        Manager->RegisterServiceClass("OvraService", DeviceServiceClass<TBasicOvraService>());
        Factory = std::make_unique<TOvraInterfaceFactoryImplementation>(Manager.get());
    }
    // Takes things down in reverse order: the factory was built on a raw pointer to the manager,
    // so it goes first, and the link closes before the scheduler stops.
    void TearDown() override {
        Factory.reset();
        Manager.reset();
        CloseLink();
        MainSchedulerFixture::TearDown();
    }

    // Attaches the drive, creates the device "BOX1" and logs in.
    TBasicOvraService& Online(const char* File = "vx41.drive") {
        // The drive must be on the line before the services start, since the login needs its
        // answers.
        Attach(File);
        // "Drive" picks the /Drive profile, whose service list names the connection service. The
        // port and the user are set as variables before the services are created and started.
        TDevice& d = Manager->CreateDevice("BOX1", "Drive");
        d.SetStrVar("PortName", "COM7");
        d.SetStrVar("UserName", "USER");
        d.SetStrVar("Password", "user");
        d.CreateServices();
        bool done = false;
        d.StartUpServices([&](TDevice&) { done = true; });
        // Start-up reports through its callback, so the scheduler has to run until the callback
        // has set done.
        EXPECT_TRUE(RunUntil([&] { return done; }, vo::test::HangLimit));
        // If the login fails, the text of the first prompt is added to the test's message, as it
        // may tell the reason.
        EXPECT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
        // Remembers how many frames the login cost, so that a test can count its own traffic from
        // there.
        Logins = Runner->Transcript().Frames(SimDirection::In).size();
        return *d.FindService<TBasicOvraService>("OvraService");
    }

    // Runs Op on the interface and waits for its answer; the frame the drive
    // received (not the status read that may follow an answer just like the
    // one before it).
    MyAnsiString Call(TOvraInterface& I, const std::function<void(TOvraInterface&)>& Op) {
        // The handler refers to this local counter, so it fits this one call; the next Call
        // installs its own handler before it starts anything.
        int answers = 0;
        I.SetOnResponse([&](TOvraInterface&) { ++answers; });
        // Has to be read before Op runs, because this count is also the index of the first new
        // frame. With 5 frames so far, the operation's telegram is frames[5].
        const size_t before = Runner->Transcript().Frames(SimDirection::In).size();
        Op(I);
        // Waits for at least one answer; the next check then fails if two were delivered in the
        // same stretch. An answer given inside Op itself also ends the wait at once.
        EXPECT_TRUE(RunUntil([&] { return answers > 0; }, vo::test::HangLimit));
        EXPECT_EQ(answers, 1);
        // The operation's telegram is the first it sent (a barrier read of
        // the server's may follow it).
        auto frames = Runner->Transcript().Frames(SimDirection::In);
        // An operation may be answered without any telegram. The text in brackets stands for that
        // case and is compared literally by the test for older drives.
        return frames.size() > before ? MyAnsiString(frames[before]) : MyAnsiString("(nothing sent)");
    }

    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
    TScopedTimeOverride OpenDelay{RsDriverOpenDelay, 0};
    // The answer timers run on the test's clock; only a lost answer times
    // out.
    test::TServerAnswerTime AnswerTime;
    // Declared before Manager and Factory, since members are destroyed in reverse order and both
    // depend on what comes before them.
    TRef<TSLObject> Registry;
    std::unique_ptr<TDeviceManager> Manager;
    std::unique_ptr<TOvraInterfaceFactoryImplementation> Factory;
    size_t Logins = 0;
};

// One row of the operation table. Frame is hex text that SimHex turns into bytes, and Check may
// stay empty where an operation stores nothing worth testing.
struct TOpCase {
    const char* Name;
    std::function<void(TOvraInterface&)> Op;
    const char* Frame; // what the drive receives
    uint8_t Error;
    std::function<void(TOvraInterface&)> Check; // the value stored
};

// All rows run on one interface and one drive, so their order is part of the test. A field that an
// operation does not set keeps its value from an earlier row, and some checks rely on exactly
// that.
TEST_F(OvraInterfaceTest, EveryOperationSendsItsTelegramAndDeliversTheAnswer) {
    TBasicOvraService& ovra = Online();
    // The operations after the reboot need a stopped firmware: this drive
    // does not start it again by itself.
    Runner->WithDrive([](SimDrive& d) { d.SetAutoStart(false); });
    TOvraInterface& i = Factory->CreateOvraInterface("BOX1");
    // Numbers travel low byte first after the command byte. CopyRamToFlash(0x100, 0x01000100, 4)
    // gives 33, then 00 01 00 00 for the source, 00 01 00 01 for the target and 04 00 for the
    // count. GetFirstEmptyAddr expects an address just above that target, so it has to stay behind
    // the erase and copy rows.
    const std::vector<TOpCase> cases = {
        {"ReadMemory", [](auto& I) { I.ReadMemory(0x100); }, "10 00 01 00 00", 0,
         [](auto& I) {
             // The word comes from the simulated drive's memory at 0x100, while Address repeats
             // the argument of the call.
             EXPECT_EQ(I.Data(), 0x1234);
             EXPECT_EQ(I.Address(), 0x100);
         }},
        {"WriteMemory", [](auto& I) { I.WriteMemory(0x200, 0x55AA); }, "11 00 02 00 00 AA 55", 0,
         [](auto& I) {
             // A write leaves both of its arguments readable in the interface, although the answer
             // has only to confirm it.
             EXPECT_EQ(I.Address(), 0x200);
             EXPECT_EQ(I.Data(), 0x55AA);
         }},
        {"WriteFlash", [](auto& I) { I.WriteFlash(0x01000010, 0x1234); }, "12 10 00 00 01 34 12", 0,
         [](auto& I) { EXPECT_EQ(I.Address(), 0x01000010); }},
        {"StartProgram", [](auto& I) { I.StartProgram(); }, "20", 0, {}},
        {"StopProgram", [](auto& I) { I.StopProgram(); }, "21", 0, {}},
        {"OldStartProgram", [](auto& I) { I.OldStartProgram(0x01000100); }, "20 00 01 00 01", 0,
         [](auto& I) { EXPECT_EQ(I.Address(), 0x01000010); }}, // unchanged since WriteFlash
        {"EraseFlash", [](auto& I) { I.EraseFlash(0x01001000); }, "23 00 10 00 01", 0,
         [](auto& I) { EXPECT_EQ(I.Address(), 0x01001000); }},
        {"EraseFlashAll", [](auto& I) { I.EraseFlashAll(); }, "27", 0, {}},
        {"ResetDevice", [](auto& I) { I.ResetDevice(); }, "22", 0, {}},
        {"RebootDevice", [](auto& I) { I.RebootDevice(1); }, "22 01", 0, {}},
        {"CopyRamToFlash", [](auto& I) { I.CopyRamToFlash(0x100, 0x01000100, 4); }, "33 00 01 00 00 00 01 00 01 04 00", 0, {}},
        {"GetFirstEmptyAddr", [](auto& I) { I.GetFirstEmptyAddr(0x01000000, 0x01001000); },
         "26 00 00 00 01 00 10 00 01", 0, [](auto& I) { EXPECT_EQ(I.Data(), 0x01000102); }},
        {"BlinkDevice", [](auto& I) { I.BlinkDevice(SimHex("01 00 01")); }, "05 01 00 01", 0, {}},
        {"SetParWithUPID", [](auto& I) { I.SetParWithUPID(SimHex("01 00 10 22 11")); }, "89 01 00 10 22 11", 0, {}},
        {"GetParWithUPID", [](auto& I) { I.GetParWithUPID(SimHex("01 00 10")); }, "88 01 00 10", 0,
         [](auto& I) { EXPECT_EQ(I.DataStr(), SimHex("22 11")); }},
        {"SetBlockUPID", [](auto& I) { I.SetBlockUPID(SimHex("01 00 10 33 44")); }, "16 01 00 10 33 44", 0, {}},
        {"GetBlockUPID", [](auto& I) { I.GetBlockUPID(SimHex("01 00 10")); }, "15 01 00 10", 0,
         [](auto& I) { EXPECT_EQ(I.DataStr(), SimHex("22 11")); }}, // left from GetParWithUPID
        {"ClearInstancePar", [](auto& I) { I.ClearInstancePar(1); }, "89 06 01", 0, {}},
        {"ClearInstanceAll", [](auto& I) { I.ClearInstanceAll(1); }, "89 09 01", 0, {}},
        {"SetInstanceDefPar", [](auto& I) { I.SetInstanceDefPar(0); }, "89 08 00", 0, {}},
        {"GetInstanceTreeName", [](auto& I) { I.GetInstanceTreeName(1); }, "88 10 01", 0,
         [](auto& I) { EXPECT_EQ(I.DataStr(), "VxIntf_Std_V1S1"); }},
        {"UpdateUPIDList", [](auto& I) { I.UpdateUPIDList(); }, "89 07 00", 0, {}},
        {"EraseMemory", [](auto& I) { I.EraseMemory(); }, "89 0A", 0, {}},
        {"CurveSaveRamToFlash", [](auto& I) { I.CurveSaveRamToFlash(); }, "90 0D", 0, {}},
        {"CTSaveRamToFlash", [](auto& I) { I.CTSaveRamToFlash(); }, "94 08", 0, {}},
        {"DeviceLogin", [](auto& I) { I.DeviceLogin("pw"); }, "01 70 77", 0, {}},
        {"DeviceLogout", [](auto& I) { I.DeviceLogout(); }, "02", 0, {}},
    };
    // Guards against a row lost by accident; a new operation needs a new row and a higher number
    // here.
    ASSERT_EQ(cases.size(), 27u);
    for (const TOpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both sides pass through HexOfBytes, so a mismatch prints as readable hex instead of raw
        // bytes.
        EXPECT_EQ(HexOfBytes(Call(i, c.Op)), HexOfBytes(SimHex(c.Frame)));
        EXPECT_EQ(i.Error(), c.Error);
        // State belongs to the implementation class, hence the cast. The interface must be idle
        // after each answer, or the next row would be refused as not ready.
        EXPECT_EQ(dynamic_cast<TOvraInterfaceImplementation&>(i).State(), TOvraInterfaceState::stIdle);
        // Rows with {} hold an empty function, and calling one would throw.
        if (c.Check)
            c.Check(i);
    }
    (void)ovra;
    Factory->ReleaseOvraInterface(i);
    // Releasing the interface must also take it off the factory's count.
    EXPECT_EQ(Factory->InterfaceCount(), 0u);
}

TEST_F(OvraInterfaceTest, OneOperationAtATime) {
    Online();
    TOvraInterface& i = Factory->CreateOvraInterface("BOX1");
    int answers = 0;
    i.SetOnResponse([&](TOvraInterface&) { ++answers; });
    // The scheduler does not run between this call and the refused ones, so the read is still
    // waiting for its answer when they are tried.
    i.ReadMemory(0x100);
    test::ExpectError([&] { i.WriteMemory(0x100, 1); }, "OvraInterface.WriteMemory: interface not ready");
    // The message says LoginDevice although the method is called DeviceLogin; the expected text
    // follows the message.
    test::ExpectError([&] { i.DeviceLogin("x"); }, "OvraInterface.LoginDevice: interface not ready");
    test::ExpectError([&] { i.CTSaveRamToFlash(); }, "OvraInterface.CTSaveRamToFlash: interface not ready");
    ASSERT_TRUE(RunUntil([&] { return answers == 1; }));
    // The refused write carried the value 1, so 0x1234 also shows that it left the interface's
    // data alone.
    EXPECT_EQ(i.Data(), 0x1234);
    // Nothing of the refused operations reached the drive.
    EXPECT_EQ(Runner->Transcript().Frames(SimDirection::In).size(), Logins + 1);
    i.WriteMemory(0x100, 7); // idle again
    ASSERT_TRUE(RunUntil([&] { return answers == 2; }));
    EXPECT_EQ(i.Error(), 0);
}

TEST_F(OvraInterfaceTest, ASilentDriveEndsWithTheTimeOutResult) {
    Online();
    // The rule matches command 10, the memory read, and drops it three times. The write further
    // down goes out as command 11 and is therefore answered.
    Runner->Faults().Add("cmd=10 drop times=3");
    TOvraInterface& i = Factory->CreateOvraInterface("BOX1");
    Call(i, [](TOvraInterface& I) { I.ReadMemory(0x100); });
    EXPECT_EQ(i.Error(), 0xB2);
    // A time-out has to free the interface just as an answer does, otherwise the write below would
    // be refused.
    EXPECT_EQ(dynamic_cast<TOvraInterfaceImplementation&>(i).State(), TOvraInterfaceState::stIdle);
    Call(i, [](TOvraInterface& I) { I.WriteMemory(0x100, 1); });
    EXPECT_EQ(i.Error(), 0);
}

TEST_F(OvraInterfaceTest, LoginFactsChangeOnlyOnSuccess) {
    TBasicOvraService& ovra = Online();
    TOvraLoginFacts facts = ovra.LoginFacts();
    // Sets values that differ from what this drive reports, so that a change made by the login can
    // be seen. The login telegram carries only the password and no address, so the altered address
    // size cannot spoil it.
    facts.AddrFieldSize = 3;
    facts.MaxBufferSize = 77;
    facts.FlashBaseAddr = 0;
    ovra.SetLoginFacts(facts);
    TOvraInterface& i = Factory->CreateOvraInterface("BOX1");
    Call(i, [](TOvraInterface& I) { I.DeviceLogin("pw"); });
    ASSERT_EQ(i.Error(), 0);
    EXPECT_EQ(ovra.AddrFieldSize(), 4);
    EXPECT_EQ(ovra.FlashBaseAddr(), 0x01000000);
    EXPECT_EQ(ovra.MaxBufferSize(), 77); // not taken from the answer

    // From here the drive answers a login with status B3, which must reach Error unchanged.
    Runner->Faults().Add("cmd=01 status=B3");
    facts = ovra.LoginFacts();
    // Back to 3, because the successful login has just set it to 4; a refused login must leave the
    // 3 in place.
    facts.AddrFieldSize = 3;
    ovra.SetLoginFacts(facts);
    Call(i, [](TOvraInterface& I) { I.DeviceLogin("pw"); });
    EXPECT_EQ(i.Error(), 0xB3);
    EXPECT_EQ(ovra.AddrFieldSize(), 3);
}

// Here the operation ends inside the program: no frame goes out, yet the answer still arrives
// through the callback exactly once, so callers need no special path.
TEST_F(OvraInterfaceTest, BlockTransfersByUPIDEndWithAnErrorOnOlderDrives) {
    Online("vx31.drive");
    TOvraInterface& i = Factory->CreateOvraInterface("BOX1");
    for (const auto& op : std::vector<std::function<void(TOvraInterface&)>>{
             [](TOvraInterface& I) { I.GetBlockUPID(SimHex("01 00 10")); },
             [](TOvraInterface& I) { I.SetBlockUPID(SimHex("01 00 10 01 00")); }}) {
        EXPECT_EQ(Call(i, op), "(nothing sent)");
        EXPECT_EQ(i.Error(), OvraResNotSupported);
        EXPECT_EQ(dynamic_cast<TOvraInterfaceImplementation&>(i).State(), TOvraInterfaceState::stIdle);
    }
    // An ordinary read shows that the refused transfers left the interface usable.
    Call(i, [](TOvraInterface& I) { I.ReadMemory(0x100); });
    EXPECT_EQ(i.Error(), 0);
}

TEST_F(OvraInterfaceTest, TheFactoryWantsADeviceWithAConnectionService) {
    test::ExpectError([&] { Factory->CreateOvraInterface("NOBOX"); },
                      "TDeviceManager.GetDevice: device with name 'NOBOX' not found");
    // A failed creation must leave no entry behind.
    EXPECT_EQ(Factory->InterfaceCount(), 0u);
}

TEST(OvraInterfaceServer, RegistersTheFactory) {
    // Has to run before the lookup, which expects the factory to be registered under this name.
    InitOvraInterfaceServer();
    TObjectRegistryItem& item = ObjectRegistryManager().GetObject("OvraInterfaceFactory");
    EXPECT_EQ(item.Type(), "OvraInterfaceFactory");
    EXPECT_EQ(item.Version(), 1);
    EXPECT_EQ(item.Revision(), 0);
    // The registry and the global function must hand out the same object. The last check rules out
    // that they agree merely because both are null.
    EXPECT_EQ(item.Item<TOvraInterfaceFactory>(), OvraInterfaceFactory());
    EXPECT_NE(OvraInterfaceFactory(), nullptr);
}

} // namespace
} // namespace vo
