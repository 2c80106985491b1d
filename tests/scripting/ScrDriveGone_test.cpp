// Script objects made for a drive that is logged out afterwards: every call
// of every script class that binds a drive, taken from the script class
// registry with each of its methods, is told in the one text, sends
// nothing and does not crash; a script that waits for the drive when it
// goes is told at once; a drive logged in again under the same name is
// another drive.
#include "devices/DriveHandle.h"
#include "devices/LoadSrv.h"
#include "devices/StatSrv.h"
#include "scripting/ScrDrive.h"
#include "scripting/ScrOvra.h"
#include "storagelib/SL20Cla.h"
#include "storagelib/SL20Sto.h"
#include "tests/scripting/FlashLoadFixture.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vo::test {
namespace {

class DriveGoneScriptTest : public ScriptDriveTest {
protected:
    size_t CountFramesStartingWith(const std::string& Head) const {
        size_t n = 0;
        for (const std::string& f : FramesIn())
            n += f.rfind(Head, 0) == 0;
        return n;
    }
    // How many answers the drive has sent that a delay fault held back.
    size_t DelayedAnswers() const {
        size_t n = 0;
        for (const SimTranscriptEntry& e : Runner->Transcript().Entries())
            n += e.direction == SimDirection::Out && e.note.find("delay") != std::string::npos;
        return n;
    }
    void RegisterServices() override {
        ScriptDriveTest::RegisterServices();
        Manager->RegisterServiceClass("LoaderService", DeviceServiceClass<TLoaderService>());
    }
    // Runs Text on Task (its context, and the objects it defined, stay).
    void RunOn(TScriptTask& Task, std::string_view Text) {
        Task.SetScript(SLCast<TSLBlock>(SLDecodeString("[B " + std::string(Text) + " ]").Get()));
        Task.Start();
        EXPECT_TRUE(RunUntil([&] { return !Task.GetRunning(); }, vo::test::HangLimit)) << Text;
    }
    // The value on top of Task's operand stack, in the text notation.
    static std::string Top(TScriptTaskInterface& Task) {
        TStackInterface& ops = *Task.GetContext()->OperandStackInterface();
        return ops.GetCount() > 0 ? W(ops.GetObjAtIndex(0)) : "(empty)";
    }
    // A script text's string literal of S.
    static std::string Quoted(const std::string& S) {
        std::string out = "'";
        for (char c : S) {
            if (c == '\'' || c == '@') out += '@';
            out += c;
        }
        return out + "'";
    }
    // File > Logout: the drive's services shut down, the device destroyed.
    void Logout(TDevice& D) {
        ASSERT_TRUE(Stop(D));
        Manager->DestroyDevice(D);
    }
    // The drive's status menu's offline: the drive logged out, its device an
    // offline configuration.
    void GoOffline(TDevice& D) {
        Status(D).GoOffline();
        ASSERT_TRUE(RunUntil([&] { return D.DeviceType() == dtOffline && D.State() == dstStarted; }, vo::test::HangLimit));
    }
    // The frames the drive received from Since up to the login of the next
    // device (a barrier: the drive takes its frames in order, so whatever a
    // call sent before came before it); logs in that device.
    std::vector<std::string> FramesBeforeNextLogin(size_t Since) {
        TDevice& next = NewDevice();
        EXPECT_TRUE(Start(next));
        std::vector<std::string> out;
        const auto all = FramesIn();
        for (size_t i = Since; i < all.size() && all[i].rfind("01", 0) != 0; ++i)
            out.push_back(all[i]);
        return out;
    }
};

// ---------------------------------------------------------------- the sweep

// What the sweep leaves out, and why. A class: every object of it reaches
// no drive; a method: what it does is not the drive's.
struct TLeftOut {
    const char* Class;
    const char* Method; // nullptr: the whole class
    const char* Why;
    bool OfflineOnly = false; // left out only where the drive goes offline
};

const TLeftOut LeftOut[] = {
    {"ArchiveManager", nullptr, "archive files of the storage library: no drive"},
    {"StorageObjectManager", nullptr, "stored objects of the storage library: no drive"},
    {"Comm", nullptr, "a serial port of its own, byte by byte: no drive"},
    {"CANComPort", nullptr, "a raw port of the CAN manager: no drive"},
    {"ETHComPort", nullptr, "a UDP port of its own: no drive"},
    {"LogFile", nullptr, "a text file: no drive"},
    {"Timer", nullptr, "a millisecond deadline: no drive"},
    {"EventDispatcher", nullptr, "form events recorded and played: no drive"},
    {"PrintService", nullptr, "a print document: no drive"},
    // (Registered by the GUI only: not in this registry.)
    {"Form", nullptr, "a dialog window of the script: no drive"},
    {"FileDialog", nullptr, "the open or save dialog: no drive"},
    {"LogMemo", nullptr, "the script's output window: no drive"},
    {"Device", "CreateDevice", "makes a device of its own and binds the object to it anew"},
    {"Device", "AssignDevice", "binds the object anew, to the device of the name given"},
    {"Device", "GetDeviceCount", "the device manager's count, not the assigned drive's"},
    {"Device", "GetDeviceNames", "the device manager's names, not the assigned drive's"},
    {"Device", "GetPortCount", "the communication server's ports, not the drive's"},
    {"Device", "GetPortNames", "the communication server's ports, not the drive's"},
    {"Device", "GetPortType", "the communication server's ports, not the drive's"},
    {"ParameterService", "Connect", "binds the object anew, to the drive of the name given"},
    {"ParameterService", "Disconnect", "lets the drive go; sends nothing"},
    {"UnitService", "Connect", "binds the object anew, to the drive of the name given"},
    {"UnitService", "Disconnect", "lets the drive go; sends nothing"},
    {"Device", nullptr, "works on the device entry: an offline configuration stays a device until it is destroyed",
     true},
    {"ModuleService", nullptr, "names its drive at each call: the offline configuration of that name takes the load",
     true},
};

// Where the drive goes: destroyed (File > Logout), or logged out to offline.
enum class TGoing { Destroyed,
                    Offline };

class DriveGoneSweepTest : public DriveGoneScriptTest, public ::testing::WithParamInterface<TGoing> {
protected:
    const TLeftOut* LeftOutRow(const std::string& Class, const char* Method) const {
        for (const TLeftOut& row : LeftOut) {
            if (row.OfflineOnly && GetParam() != TGoing::Offline) continue;
            if (Class != row.Class) continue;
            if (!row.Method || (Method && std::string(Method) == row.Method)) return &row;
        }
        return nullptr;
    }
};

// Every script class of the registry that binds a drive, with each of its
// methods: an object made against the drive (and bound to it as the class
// binds), the drive logged out, then the method called with nothing on the
// stack (the drive's check comes before any argument is taken).
TEST_P(DriveGoneSweepTest, EveryCallOfEveryDriveObjectIsToldAndSendsNothing) {
    struct TCall {
        std::string Class, Method, Object;
        int32_t Id;
        TDriveScriptClassBase* Base;
    };
    std::vector<TCall> calls;
    std::vector<std::string> swept, leftOut;
    std::string make;
    TSLDictionary& registry = *Storage->GetScriptClassDict();
    ASSERT_GT(registry.GetCount(), 0);
    for (int i = 0; i < registry.GetCount(); ++i) {
        const std::string name = registry.GetNameAtIndex(i);
        auto* factory = dynamic_cast<TSLScriptClassFactory*>(registry.GetObjAtIndex(i));
        ASSERT_NE(factory, nullptr) << name;
        TScriptClass* cls = factory->ScriptClass();
        auto* base = dynamic_cast<TDriveScriptClassBase*>(cls);
        if (const TLeftOut* row = LeftOutRow(name, nullptr)) {
            leftOut.push_back(name + ": " + row->Why);
            continue;
        }
        if (!base) {
            ADD_FAILURE() << "the script class " << name
                          << " binds no drive the sweep knows of: make it a TDriveScriptClass, or name it in the "
                             "table of what the sweep leaves out, with the reason";
            continue;
        }
        EXPECT_EQ(std::string(base->ScriptName()), name) << "the class names its calls by another name";
        swept.push_back(name);
        for (int32_t id = 0;; ++id) {
            const std::string method = cls->GetMethodName(id);
            if (method.empty()) break;
            if (const TLeftOut* row = LeftOutRow(name, method.c_str())) {
                leftOut.push_back(name + "." + method + ": " + row->Why);
                continue;
            }
            const std::string object = "o" + std::to_string(calls.size());
            calls.push_back({name, method, object, id, base});
            switch (base->DriveBinding()) {
            case TScriptDriveBinding::MadeFor: make += " 'BOX1' " + name + " /" + object + " exch def"; break;
            case TScriptDriveBinding::BoundByMethod:
                make += " " + name + " /" + object + " exch def 'BOX1' " + object + "." + std::string(base->BindMethod());
                break;
            case TScriptDriveBinding::NamedPerCall: make += " " + name + " /" + object + " exch def"; break;
            }
        }
    }
    for (const char* must : {"OvraInterface", "BlockReader", "FlashBlockReader", "BlockWriter", "FlashLoader", "Device",
                             "ParameterService", "UnitService"}) {
        if (GetParam() == TGoing::Destroyed || std::string(must) != "Device") {
            EXPECT_NE(std::find(swept.begin(), swept.end(), must), swept.end()) << must << " is not swept";
        }
    }

    auto task = std::make_unique<TScriptTask>();
    task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
    RunOn(*task, make);
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();

    if (GetParam() == TGoing::Destroyed)
        ASSERT_NO_FATAL_FAILURE(Logout(*Device));
    else
        ASSERT_NO_FATAL_FAILURE(GoOffline(*Device));
    const size_t mark = FramesIn().size();

    for (const TCall& c : calls) {
        const std::string call = c.Class + "." + c.Method;
        const std::string one = "BOX1 was logged out: " + call + " was not done";
        std::string expected = one;
        std::string text = "[B " + c.Object + "." + c.Method + " ] [B /Msg get ] tryexcept";
        if (c.Base->DriveBinding() == TScriptDriveBinding::NamedPerCall) {
            // The drive's name is among the call's arguments (the first
            // pushed, whichever is taken as the drive's).
            text = "'BOX1' 'BOX1' 'BOX1' 'BOX1' " + text;
            expected = "TDeviceManager.GetDevice: device with name 'BOX1' not found";
        } else if (const MyAnsiString own = c.Base->DriveFailureText(c.Id); !own.empty()) {
            expected = own + " (" + one + ")";
        }
        RunOn(*task, text);
        EXPECT_EQ(task->Result, 0) << call << ": " << task->GetErrorMsg();
        EXPECT_EQ(Top(*task), Quoted(expected)) << call;
    }
    EXPECT_EQ(FramesBeforeNextLogin(mark), std::vector<std::string>{}) << "sent after the logout";
    task.reset();

    std::string covered;
    for (const TCall& c : calls) covered += "\n  " + c.Class + "." + c.Method;
    RecordProperty("swept", covered);
    std::string out;
    for (const auto& l : leftOut) out += "\n  " + l;
    RecordProperty("left_out", out);
}

INSTANTIATE_TEST_SUITE_P(Going, DriveGoneSweepTest, ::testing::Values(TGoing::Destroyed, TGoing::Offline),
                         [](const auto& Info) { return Info.param == TGoing::Destroyed ? "Destroyed" : "Offline"; });

// ---------------------------------------------------------------- cases

// The script of the issue: a read, the drive destroyed by the script, a
// read again inside tryexcept.
TEST_F(DriveGoneScriptTest, AReadAfterTheDriveWasDestroyedIsToldAndCaught) {
    auto task = Run("'BOX1' OvraInterface /o exch def 256 o.ReadMemory o.GetResult "
                    "Device /d exch def 'BOX1' d.AssignDevice d.DestroyDevice "
                    "[B 256 o.ReadMemory o.GetResult ] [B /Msg get ] tryexcept");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "0 'BOX1 was logged out: OvraInterface.ReadMemory was not done'");
    // Uncaught, the same words end the run.
    ASSERT_TRUE(Start(NewDevice()));
    auto uncaught = Run("'BOX2' OvraInterface /o exch def 'BOX2' Device /d exch def 'BOX2' d.AssignDevice "
                        "d.DestroyDevice 256 o.ReadMemory");
    EXPECT_EQ(uncaught->Result, 1);
    EXPECT_NE(uncaught->GetErrorMsg().find("Runtime error: BOX2 was logged out: OvraInterface.ReadMemory was not done"),
              std::string::npos)
        << uncaught->GetErrorMsg();
}

// A script that waits for the drive's answer (or for its turn at a
// service, or for its job) when the drive goes is told at once, and the
// answer that comes later reaches nothing: the actor goes back to the pool.
TEST_F(DriveGoneScriptTest, AWaitForTheDriveEndsToldWhenItGoes) {
    struct TCase {
        const char* Fault;
        const char* Frame; // the request whose answer is held back
        const char* Script;
        const char* Told;
        bool Destroy; // else offline
    };
    // (Last the drives destroyed at once, without their shut-down.)
    const TCase cases[] = {
        {"cmd=10 times=1 delay=2000", "10 00 01 00 00", "'@' OvraInterface /o exch def [B 256 o.ReadMemory 'after' log ]",
         "@ was logged out: OvraInterface.ReadMemory was not done", false},
        {"cmd=31 times=1 delay=2000", "31 00 02 00 00 34 12",
         "'@' BlockWriter /o exch def [B 512 '3412' false o.WriteBlock 'after' log ]",
         "TBlockWriter.Put: device is not online (@ was logged out: BlockWriter.WriteBlock was not done)", false},
        {"cmd=88 times=1 delay=2000", "88 00 34 12",
         "ParameterService /o exch def '@' o.Connect [B o.PrepareUpdate 4660 o.UpdateParameter o.ExecuteUpdate 'after' "
         "log ]",
         "@ was logged out: ParameterService.ExecuteUpdate was not done", false},
        {"cmd=10 times=1 delay=2000", "10 00 01 00 00", "'@' OvraInterface /o exch def [B 256 o.ReadMemory 'after' log ]",
         "@ was logged out: OvraInterface.ReadMemory was not done", true},
        {"cmd=30 times=1 delay=2000", "30 00 02 00 00 02", "'@' BlockReader /o exch def [B 512 1 o.ReadBlock 'after' log ]",
         "TBlockReader.Put: device is not online (@ was logged out: BlockReader.ReadBlock was not done)", true},
        {"cmd=88 times=1 delay=2000", "88 00 34 12",
         "ParameterService /o exch def '@' o.Connect [B o.PrepareUpdate 4660 o.UpdateParameter o.ExecuteUpdate 'after' "
         "log ]",
         "@ was logged out: ParameterService.ExecuteUpdate was not done", true},
    };
    // (The fixture's device goes first: each case has a drive of its own.)
    ASSERT_NO_FATAL_FAILURE(Logout(*Device));
    Device = nullptr;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        PurgeAutoReleasePool();
        const size_t pooled = Client->PooledActorCount();
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        // No status read is due behind the held answer (the drive answers
        // in order): the logout goes at once.
        ASSERT_TRUE(HoldStatusPoll(d));
        const size_t delayed = DelayedAnswers();
        const std::string name = d.Name();
        auto named = [&](std::string Text) {
            for (size_t at; (at = Text.find('@')) != std::string::npos;) Text.replace(at, 1, name);
            return Text;
        };
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Fault);
        const size_t before = FramesIn().size();
        auto task = StartTask(named(c.Script) + " [B /Msg get ] tryexcept");
        ASSERT_TRUE(RunUntil(
            [&] {
                const auto all = FramesIn();
                for (size_t i = before; i < all.size(); ++i)
                    if (all[i].rfind(c.Frame, 0) == 0) return true;
                return false;
            },
            vo::test::HangLimit));
        if (c.Destroy)
            Manager->DestroyDevice(d); // at once, as at the end of the program: the answer is still due
        else
            Status(d).GoOffline();
        ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
        EXPECT_EQ(DelayedAnswers(), delayed) << "told before the answer came";
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), Quoted(named(c.Told)));
        EXPECT_FALSE(Trace.Contains("after"));
        task.reset();
        if (c.Destroy)
            continue; // (its services went unstopped, with their own requests)
        // The answer comes later and reaches nothing: the actor goes back
        // to the pool.
        ASSERT_TRUE(RunUntil([&] { return DelayedAnswers() > delayed; }, vo::test::HangLimit));
        ASSERT_TRUE(RunUntil([&] { return d.DeviceType() == dtOffline && d.State() == dstStarted; }, vo::test::HangLimit));
        Manager->DestroyDevice(d); // (an offline configuration sends nothing)
        ASSERT_TRUE(RunUntil(
            [&] {
                PurgeAutoReleasePool();
                return Client->PooledActorCount() >= pooled;
            },
            vo::test::HangLimit))
            << "the actor is back once answered: " << Client->PooledActorCount() << " of " << pooled;
    }
    Runner->Faults().Clear();
}

// A job prepared and not executed when the drive goes offline is
// discarded while the service is still there: the offline configuration's
// service is free for the next client, and the object says that its drive
// was logged out.
TEST_F(DriveGoneScriptTest, AJobPreparedIsDiscardedWhenTheDriveGoesOffline) {
    auto task = std::make_unique<TScriptTask>();
    task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
    RunOn(*task, "ParameterService /p exch def 'BOX1' p.Connect p.PrepareModify 4660 '100000010' p.SetParameterValue");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    TParameterService& service = Params(*Device);
    ASSERT_NE(service.Provider().CurrentClient(), nullptr);
    ASSERT_NO_FATAL_FAILURE(GoOffline(*Device));
    EXPECT_EQ(service.Provider().CurrentClient(), nullptr) << "the turn is given back";
    RunOn(*task, "[B p.ExecuteModify ] [B /Msg get ] tryexcept");
    EXPECT_EQ(Top(*task), "'BOX1 was logged out: ParameterService.ExecuteModify was not done'");
    for (const std::string& f : FramesIn())
        EXPECT_NE(f.rfind("89 02 34 12", 0), 0u) << "the write went: " << f;
    // The offline configuration's service serves the next client; the
    // object itself binds anew by name.
    RunOn(*task, "'BOX1' p.Connect p.PrepareUpdate p.DiscardUpdate p.Disconnect");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
}

// A drive logged in again under the same name is another drive: what was
// made for the old one keeps raising; what names the drive anew finds the
// new one.
TEST_F(DriveGoneScriptTest, ADriveLoggedInAgainUnderTheSameNameIsAnotherDrive) {
    auto task = std::make_unique<TScriptTask>();
    task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
    RunOn(*task, "'BOX1' OvraInterface /o exch def ParameterService /p exch def 'BOX1' p.Connect "
                 "Device /d exch def 'BOX1' d.AssignDevice");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    ASSERT_NO_FATAL_FAILURE(Logout(*Device));
    TDevice& again = Manager->CreateDevice("BOX1", "VelkorOnline");
    again.SetStrVar("PortName", "COM7");
    again.SetStrVar("UserName", "USER");
    again.SetStrVar("Password", "user");
    again.CreateServices();
    ASSERT_TRUE(Start(again));
    Poke(0x100, MyAnsiString("\x34\x12"));
    RunOn(*task, "[B 256 o.ReadMemory ] [B /Msg get ] tryexcept [B 4660 p.GetIntValue ] [B /Msg get ] tryexcept "
                 "[B 'DeviceName' d.GetDeviceVar ] [B /Msg get ] tryexcept");
    EXPECT_EQ(Results(*task), "'BOX1 was logged out: OvraInterface.ReadMemory was not done' "
                              "'BOX1 was logged out: ParameterService.GetIntValue was not done' "
                              "'Device not assigned (BOX1 was logged out: Device.GetDeviceVar was not done)'");
    RunOn(*task, "pop pop pop 'BOX1' OvraInterface /o exch def 256 o.ReadMemory o.GetData 'BOX1' d.AssignDevice "
                 "'DeviceName' d.GetDeviceVar");
    EXPECT_EQ(Results(*task), "4660 'BOX1'");
}

// A firmware load under way when its drive is logged out stops at its next
// step; the script that waits for it is told in the one text, and what the
// flash holds.
TEST_F(DriveGoneScriptTest, ALoadCutOffByTheLogoutSaysWhatTheFlashHolds) {
    TTempFolder folder;
    std::string file = Upper(FlashBase);
    for (uint32_t k = 0; k < 16; ++k) file += Data(FlashBase + 20 * k, Pattern(static_cast<int>(k)));
    file += End;
    folder.Write("fw.h86", file);
    Runner->WithDrive([](SimDrive& d) {
        d.SetRunning(true);
        return 0;
    });
    Runner->Faults().Add("cmd=32 times=0 delay=200");
    auto task = StartTask("'BOX1' FlashLoader /fl exch def '" + RealPathToStored(folder.Path() / "fw.h86") +
                          "' fl.CheckFile fl.StopFirmware [B fl.Load 'loaded' ] [B /Msg get ] tryexcept");
    ASSERT_TRUE(RunUntil([&] { return CountFramesStartingWith("32 ") > 0; }, vo::test::HangLimit));
    Status(*Device).GoOffline();
    // A write the drive had not answered when its port closed ends when
    // the server's wait for it runs out (on the test's clock).
    ASSERT_TRUE(RunUntil(
        [&] {
            AnswerTime.Clock.Advance(500);
            return !task->GetRunning();
        },
        vo::test::HangLimit));
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    const std::string told = Top(*task);
    const std::string head = "'BOX1 was logged out: FlashLoader.Load was not done. The flash of the drive holds ";
    EXPECT_EQ(told.substr(0, head.size()), head) << told;
    EXPECT_NE(told.find("load the file again before the drive is restarted.'"), std::string::npos) << told;
    EXPECT_EQ(Results(*task).substr(0, 6), "'' '' ") << "checked and stopped before";
    Runner->Faults().Clear();
}

} // namespace
} // namespace vo::test
