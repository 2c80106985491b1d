// Script objects made for a drive that is logged out afterwards: every call
// of every script class that binds a drive, taken from the script class
// registry with each of its methods, is told in the one text, sends
// nothing and does not crash, also while the logout is under way; a call
// running when the logout begins, wherever in the call it lands, is told
// the same, and no frame follows the logout telegram; a script that waits
// for the drive when it goes is told at once; a drive logged in again
// under the same name is another drive.
#include "comm/OvraActr.h"
#include "devices/DriveHandle.h"
#include "devices/FlashLoad.h"
#include "devices/LoadSrv.h"
#include "devices/StatSrv.h"
#include "kernel/MxTLib20.h"
#include "parameters/ParSrv.h"
#include "platform/FileNames.h"
#include "platform/Time.h"
#include "scripting/ScrDrive.h"
#include "scripting/ScrOvra.h"
#include "storagelib/SL20Cla.h"
#include "storagelib/SL20Sto.h"
#include "tests/scripting/FlashLoadFixture.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimClock.h"
#include "tools/drivesim/SimDriveFile.h"

#include <algorithm>
#include <cstdio>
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
    // Text with each '@' the drive's name.
    static std::string Named(std::string Text, const std::string& Drive) {
        for (size_t at; (at = Text.find('@')) != std::string::npos;) Text.replace(at, 1, Drive);
        return Text;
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
    // Left out only where the device stays while the calls are made (the
    // drive gone offline, or its logout under way).
    bool DeviceStays = false;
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

// Where the drive goes: destroyed (File > Logout), logged out to offline, or
// its logout begun and under way while the calls are made (its services
// shutting down, the logout telegram going, the device freed only after).
enum class TGoing { Destroyed,
                    Offline,
                    Begun };

class DriveGoneSweepTest : public DriveGoneScriptTest, public ::testing::WithParamInterface<TGoing> {
protected:
    const TLeftOut* LeftOutRow(const std::string& Class, const char* Method) const {
        for (const TLeftOut& row : LeftOut) {
            if (row.DeviceStays && GetParam() == TGoing::Destroyed) continue;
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

    // Nothing of the program's own is due either: every frame after the
    // mark is the logout's.
    ASSERT_TRUE(HoldStatusPoll(*Device));
    const size_t mark = FramesIn().size();
    int stopped = 0;
    if (GetParam() == TGoing::Destroyed)
        ASSERT_NO_FATAL_FAILURE(Logout(*Device));
    else if (GetParam() == TGoing::Offline)
        ASSERT_NO_FATAL_FAILURE(GoOffline(*Device));
    else
        Device->ShutDownServices([&](TDevice&) { ++stopped; });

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
    if (GetParam() == TGoing::Begun) {
        ASSERT_TRUE(RunUntil([&] { return stopped > 0; }, vo::test::HangLimit));
        Manager->DestroyDevice(*Device);
    }
    EXPECT_EQ(FramesBeforeNextLogin(mark), std::vector<std::string>{"02"}) << "sent after the logout began";
    task.reset();

    std::string covered;
    for (const TCall& c : calls) covered += "\n  " + c.Class + "." + c.Method;
    RecordProperty("swept", covered);
    std::string out;
    for (const auto& l : leftOut) out += "\n  " + l;
    RecordProperty("left_out", out);
}

INSTANTIATE_TEST_SUITE_P(Going, DriveGoneSweepTest, ::testing::Values(TGoing::Destroyed, TGoing::Offline, TGoing::Begun),
                         [](const auto& Info) {
                             return Info.param == TGoing::Destroyed ? "Destroyed"
                                 : Info.param == TGoing::Offline    ? "Offline"
                                                                    : "Begun";
                         });

// ---------------------------------------------------------------- over time

// A call of each class that sends, running when the logout begins: the
// logout lands at every step of it, before its first request and while the
// answer to each of its telegrams is awaited (the telegrams after it would
// follow once that answer is in: between two telegrams of a block). A call
// that sends nothing (the unit service's look-ups) has the one step before
// it. The calls that only prepare (getters, a job prepared) are told before
// they could send: the sweep above, with the logout under way.
struct TRunningCall {
    const char* Class;
    const char* Method; // the call that waits for the drive
    const char* Make; // makes o ('@': the drive's name, '#': the firmware file's)
    const char* Call; // on o
    const char* First; // the first method of Call that reaches the drive
    const char* Commands; // the command bytes of its telegrams ("": it sends none)
    const char* Done; // what the call leaves on the stack when nothing cuts it off (nullptr: not looked at)
    int Group; // the share of the sweep it is in
};

std::string HexText(size_t Bytes) {
    std::string out;
    for (size_t i = 0; i < Bytes; ++i) out += "0123456789abcdef"[i % 16], out += "0123456789abcdef"[(i * 7) % 16];
    return out;
}

const std::string BlockHex = HexText(600); // three telegrams of the drive's 255-byte buffer

// The shares of the sweep: the drive's memory read and written by
// OvraInterface and the readers; the writer and the services; the firmware
// load.
enum TCallGroup { cgMemory,
                  cgServices,
                  cgLoad,
                  cgAll };

const TRunningCall RunningCalls[] = {
    {"OvraInterface", "ReadMemory", "'@' OvraInterface /o exch def", "256 o.ReadMemory", "ReadMemory", "10", nullptr,
     cgMemory},
    {"OvraInterface", "WriteMemory", "'@' OvraInterface /o exch def", "258 4660 o.WriteMemory", "WriteMemory", "11",
     nullptr, cgMemory},
    {"BlockReader", "ReadBlock", "'@' BlockReader /o exch def", "1024 300 o.ReadBlock", "ReadBlock", "30", nullptr,
     cgMemory},
    // (Not at the flash's first address: the server's barriers read there.)
    {"FlashBlockReader", "ReadFlashBlock", "'@' FlashBlockReader /o exch def", "16777472 300 o.ReadFlashBlock",
     "ReadFlashBlock", "36", nullptr, cgMemory},
    {"FlashBlockReader", "Execute", "'@' FlashBlockReader /o exch def 16777472 600 o.Setup", "o.Execute", "Execute",
     "36", nullptr, cgMemory},
    {"BlockWriter", "WriteBlock", "'@' BlockWriter /o exch def", nullptr, "WriteBlock", "31", nullptr, cgServices},
    {"BlockWriter", "Execute", "'@' BlockWriter /o exch def", nullptr, "Put", "31", nullptr, cgServices},
    {"ParameterService", "ExecuteUpdate", "ParameterService /o exch def '@' o.Connect",
     "o.PrepareUpdate 4660 o.UpdateParameter o.ExecuteUpdate", "PrepareUpdate", "88", nullptr, cgServices},
    {"ParameterService", "ExecuteModify", "ParameterService /o exch def '@' o.Connect",
     "o.PrepareModify 4660 '100000010' o.SetParameterValue o.ExecuteModify", "PrepareModify", "89", nullptr,
     cgServices},
    {"UnitService", "GetScale", "UnitService /o exch def '@' o.Connect", "'SI' 2 o.GetScale", "GetScale", "", nullptr,
     cgServices},
    {"UnitService", "GetOffset", "UnitService /o exch def '@' o.Connect", "'Imperial' 2 o.GetOffset", "GetOffset", "",
     nullptr, cgServices},
    {"UnitService", "GetCaption", "UnitService /o exch def '@' o.Connect", "2 o.GetCaption", "GetCaption", "",
     "'Position'", cgServices},
    {"UnitService", "GetBaseUnit", "UnitService /o exch def '@' o.Connect", "2 o.GetBaseUnit", "GetBaseUnit", "",
     nullptr, cgServices},
    {"UnitService", "GetSize", "UnitService /o exch def '@' o.Connect", "2 o.GetSize", "GetSize", "", nullptr,
     cgServices},
    // The erase, the writes and the read back of a file of 320 bytes.
    {"FlashLoader", "Load", "'@' FlashLoader /o exch def '#' o.CheckFile pop", "o.Load o.GetResult", "Load",
     "23 27 30 32 36 37", "0", cgLoad},
};

std::string CallText(const TRunningCall& C) {
    if (C.Call) return C.Call;
    if (std::string(C.Method) == "WriteBlock") return "1024 '" + BlockHex + "' false o.WriteBlock";
    return "1024 false o.Put '" + BlockHex + "' o.PutData o.Execute";
}

// The command byte of a frame, and whether it is one of Commands.
bool OneOf(const std::string& Frame, const std::string& Commands) {
    if (Frame.size() < 2) return false;
    for (size_t at = 0; at + 2 <= Commands.size(); at += 3)
        if (Frame.compare(0, 2, Commands, at, 2) == 0) return true;
    return false;
}

// A telegram of a block (30, 31, 32, 36, 37: its address in the four bytes
// after the command, low byte first).
std::string BlockAddress(const std::string& Frame) {
    static const char* const block[] = {"30", "31", "32", "36", "37"};
    if (Frame.size() < 14 || std::none_of(std::begin(block), std::end(block), [&](const char* c) {
            return Frame.compare(0, 2, c) == 0;
        }))
        return {};
    return Frame.substr(12, 2) + Frame.substr(9, 2) + Frame.substr(6, 2) + Frame.substr(3, 2);
}

// The drive's rule that holds back the answer to the Step-th of Telegrams
// (the frames of a call run to its end): the same command (at the same
// address, for a block), the how-many-th of them.
std::string HoldRule(const std::vector<std::string>& Telegrams, size_t Step, int64_t Ms) {
    const std::string& f = Telegrams[Step - 1];
    const std::string address = BlockAddress(f);
    size_t nth = 0;
    for (size_t i = 0; i < Step; ++i)
        nth += Telegrams[i].compare(0, 2, f, 0, 2) == 0 && BlockAddress(Telegrams[i]) == address;
    return "cmd=" + f.substr(0, 2) + (address.empty() ? "" : " addr=" + address) + " from=" + std::to_string(nth) +
        " times=1 delay=" + std::to_string(Ms);
}

// How the logout comes (File > Logout, or the status menu's offline), the
// medium the drive is on, and the calls swept.
struct TSpanCase {
    TGoing Going;
    bool Udp;
    TCallGroup Calls = cgAll;
};

class LogoutSpanTest : public DriveGoneScriptTest, public ::testing::WithParamInterface<TSpanCase> {
protected:
    void SetUp() override {
        DriveGoneScriptTest::SetUp();
        if (HasFatalFailure()) return;
        // The load's file, and a drive whose firmware is stopped: a load is
        // refused under a running firmware.
        std::string file = Upper(FlashBase);
        for (uint32_t k = 0; k < 8; ++k) file += Data(FlashBase + 20 * k, Pattern(static_cast<int>(k)));
        Folder.Write("fw.h86", file + End);
        Runner->WithDrive([](SimDrive& d) {
            d.SetRunning(false);
            return 0;
        });
    }
    void AttachDrive() override {
        if (GetParam().Udp)
            AttachUdp("vx41.drive");
        else
            DriveGoneScriptTest::AttachDrive();
    }
    // Text with '@' the drive's name and '#' the load's file.
    std::string Made(const std::string& Text, const std::string& Drive) const {
        std::string out = Named(Text, Drive);
        const std::string file = RealPathToStored(Folder.Path() / "fw.h86");
        for (size_t at; (at = out.find('#')) != std::string::npos;) out.replace(at, 1, file);
        return out;
    }
    // What a call of Class.Method whose drive Drive went is told.
    std::string Told(const std::string& Class, const std::string& Method, const std::string& Drive) {
        auto* factory = dynamic_cast<TSLScriptClassFactory*>(Storage->GetScriptClassDict()->FindObjWithName(Class));
        EXPECT_NE(factory, nullptr) << Class;
        if (!factory) return {};
        TScriptClass* cls = factory->ScriptClass();
        auto* base = dynamic_cast<TDriveScriptClassBase*>(cls);
        const std::string one = Drive + " was logged out: " + Class + "." + Method + " was not done";
        for (int32_t id = 0; base; ++id) {
            const std::string name = cls->GetMethodName(id);
            if (name.empty()) break;
            if (name != Method) continue;
            const MyAnsiString own = base->DriveFailureText(id);
            return own.empty() ? one : std::string(own) + " (" + one + ")";
        }
        ADD_FAILURE() << Class << "." << Method << " is no method";
        return one;
    }
    // The frames of telegrams of Commands since Since (the server's barriers
    // left out).
    std::vector<std::string> TelegramsOf(const std::string& Commands, size_t Since) const {
        std::vector<std::string> out;
        const auto all = FramesIn();
        for (size_t i = Since; i < all.size(); ++i)
            if (OneOf(all[i], Commands) && all[i].rfind("36 00 00 00 01 ", 0) != 0) out.push_back(all[i]);
        return out;
    }
    // Begins the drive's logout as the program does: File > Logout (its
    // services shut down, then the device is freed), or the status menu's
    // offline. Done: the logout has ended.
    void BeginLogout(TDevice& D, int& Done) {
        if (GetParam().Going == TGoing::Offline) {
            // The status service takes the device offline at its next step.
            Status(D).GoOffline();
            EXPECT_TRUE(RunUntil([&] { return D.DeviceType() == dtOffline; }, vo::test::HangLimit));
            ++Done; // (ended once the device shows offline)
        } else {
            D.ShutDownServices([&Done](TDevice&) { ++Done; });
        }
    }
    bool EndLogout(TDevice& D, const int& Done) {
        if (GetParam().Going == TGoing::Offline)
            return RunUntil([&] { return D.DeviceType() == dtOffline && D.State() == dstStarted; }, vo::test::HangLimit);
        if (!RunUntil([&] { return Done > 0; }, vo::test::HangLimit)) return false;
        Manager->DestroyDevice(D);
        return true;
    }
    // The frames the drive received from Since to the next device's login
    // (which it logs in: the drive takes its frames in order, so whatever
    // went before came before it), cut at the logout telegram: those before
    // it and those after it.
    struct TAroundLogout {
        bool Logout = false;
        std::vector<std::string> Before, After;
    };
    TAroundLogout AroundLogout(size_t Since) {
        TAroundLogout out;
        const size_t logins = CountFramesStartingWith("01");
        TDevice& next = NewDevice();
        EXPECT_TRUE(Start(next));
        EXPECT_GT(CountFramesStartingWith("01"), logins);
        const auto all = FramesIn();
        for (size_t i = Since; i < all.size() && all[i].rfind("01", 0) != 0; ++i) {
            if (out.Logout)
                out.After.push_back(all[i]);
            else if (all[i] == "02")
                out.Logout = true;
            else
                out.Before.push_back(all[i]);
        }
        EXPECT_NO_FATAL_FAILURE(Logout(next));
        return out;
    }

    TTempFolder Folder;
    // Over a link that may copy requests the load waits before it reads
    // back: briefly here.
    TScopedTimeOverride CopyWait{FlashLoadCopyTime, 50};
};

TEST_P(LogoutSpanTest, NothingFollowsTheLogoutTelegramWhereverTheLogoutLandsInACall) {
    ASSERT_NO_FATAL_FAILURE(Logout(*Device));
    Device = nullptr;
    std::string counts;
    for (const TRunningCall& c : RunningCalls) {
        if (c.Group != GetParam().Calls) continue;
        const std::string call = std::string(c.Class) + "." + c.Method;
        // The telegrams the call sends when nothing cuts it off.
        std::vector<std::string> telegrams;
        {
            SCOPED_TRACE(call + " run to its end");
            PurgeAutoReleasePool();
            TDevice& d = NewDevice();
            ASSERT_TRUE(Start(d));
            ASSERT_TRUE(HoldStatusPoll(d));
            const std::string name = d.Name();
            const size_t before = FramesIn().size();
            auto task = Run(Made(c.Make, name) + " " + CallText(c));
            ASSERT_EQ(task->Result, 0) << call << ": " << task->GetErrorMsg();
            if (c.Done) {
                EXPECT_EQ(Results(*task), c.Done);
            }
            telegrams = TelegramsOf(c.Commands, before);
            EXPECT_EQ(telegrams.empty(), *c.Commands == '\0') << call;
            ASSERT_NO_FATAL_FAILURE(Logout(d));
        }
        for (size_t step = 0; step <= telegrams.size(); ++step) {
            const std::string where = step == 0 ? "before its first request"
                                                : "while the answer to telegram " + std::to_string(step) + " of " +
                    std::to_string(telegrams.size()) + " (" + telegrams[step - 1].substr(0, 2) + ") is awaited";
            SCOPED_TRACE(call + ", the logout " + where);
            PurgeAutoReleasePool();
            TDevice& d = NewDevice();
            ASSERT_TRUE(Start(d));
            ASSERT_TRUE(HoldStatusPoll(d));
            const std::string name = d.Name();
            auto task = std::make_unique<TScriptTask>();
            task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
            RunOn(*task, Made(c.Make, name));
            ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
            const size_t before = FramesIn().size();
            const std::string text = "[B " + CallText(c) + " 'after' log ] [B /Msg get ] tryexcept";
            int done = 0;
            std::string told;
            if (step == 0) {
                BeginLogout(d, done);
                RunOn(*task, text);
                told = Told(c.Class, c.First, name);
            } else {
                Runner->Faults().Clear();
                Runner->Faults().Add(HoldRule(telegrams, step, 800));
                task->SetScript(SLCast<TSLBlock>(SLDecodeString("[B " + text + " ]").Get()));
                task->Start();
                ASSERT_TRUE(RunUntil([&] { return TelegramsOf(c.Commands, before).size() >= step; }, vo::test::HangLimit));
                EXPECT_EQ(TelegramsOf(c.Commands, before)[step - 1], telegrams[step - 1]) << "another telegram";
                BeginLogout(d, done);
                ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
                told = Told(c.Class, c.Method, name);
            }
            EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
            const std::string top = Top(*task);
            if (std::string(c.Class) == "FlashLoader" && step > 0) {
                // A load cut off says what the flash holds after the one text.
                const std::string head = Quoted(told).substr(0, Quoted(told).size() - 1) + ". ";
                EXPECT_EQ(top.substr(0, head.size()), head);
            } else {
                EXPECT_EQ(top, Quoted(told));
            }
            EXPECT_FALSE(Trace.Contains("after"));
            task.reset();
            ASSERT_TRUE(EndLogout(d, done));
            Runner->Faults().Clear();
            const TAroundLogout frames = AroundLogout(before);
            EXPECT_TRUE(frames.Logout) << "no logout telegram";
            EXPECT_EQ(frames.After, std::vector<std::string>{}) << "frames after the logout telegram";
            if (step == 0) {
                // Not even a barrier of the server: nothing went.
                EXPECT_EQ(frames.Before, std::vector<std::string>{}) << "requests after the logout began";
            }
            counts += "\n  " + call + ", " + where + ": " + std::to_string(frames.After.size()) + " after 02";
        }
    }
    RecordProperty("frames_after_logout", counts);
    std::printf("Frames after the logout telegram:%s\n", counts.c_str());
}

// A script that calls the drive in a loop when the logout begins (the
// first call that meets it ends the loop): its last call is told in the
// one text, and nothing follows the logout telegram, neither of the loop
// nor of the program.
class LogoutLoopTest : public LogoutSpanTest {};

TEST_P(LogoutLoopTest, ALoopOfCallsEndsToldAndNothingFollowsTheLogoutTelegram) {
    ASSERT_NO_FATAL_FAILURE(Logout(*Device));
    Device = nullptr;
    const struct {
        const char* Class;
        const char* Method;
        const char* Loop; // on o
        const char* Command;
    } loops[] = {{"OvraInterface", "WriteMemory", "258 4660 o.WriteMemory", "11"},
                 {"OvraInterface", "ReadMemory", "256 o.ReadMemory", "10"},
                 {"BlockReader", "ReadBlock", "1024 300 o.ReadBlock", "30"}};
    for (const auto& l : loops) {
        const std::string call = std::string(l.Class) + "." + l.Method;
        SCOPED_TRACE(call);
        PurgeAutoReleasePool();
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        const std::string name = d.Name();
        const size_t before = FramesIn().size();
        auto task = StartTask("'" + name + "' " + l.Class + " /o exch def [B [B " + l.Loop +
                              " ] loop ] [B /Msg get ] tryexcept");
        ASSERT_TRUE(RunUntil([&] { return TelegramsOf(l.Command, before).size() >= 5; }, vo::test::HangLimit));
        int done = 0;
        BeginLogout(d, done);
        // The logout runs to its end (the device freed) whatever the loop
        // does meanwhile.
        ASSERT_TRUE(EndLogout(d, done));
        ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Top(*task), Quoted(Told(l.Class, l.Method, name)));
        task.reset();
        const TAroundLogout frames = AroundLogout(before);
        EXPECT_TRUE(frames.Logout) << "no logout telegram";
        EXPECT_EQ(frames.After.size(), 0u)
            << "frames after the logout telegram, the first: " << (frames.After.empty() ? "" : frames.After[0]);
        std::printf("%s in a loop: %zu frames after 02\n", call.c_str(), frames.After.size());
    }
}

std::string SpanCaseName(const TSpanCase& C) {
    static const char* const calls[] = {"Memory", "Services", "Load", ""};
    return std::string(C.Going == TGoing::Destroyed ? "Logout" : "Offline") + (C.Udp ? "OverUdp" : "OverRs232") +
        calls[C.Calls];
}

std::vector<TSpanCase> SpanCases(bool ByGroup) {
    std::vector<TSpanCase> out;
    for (const TCallGroup g : ByGroup ? std::vector{cgMemory, cgServices, cgLoad} : std::vector{cgAll})
        for (const bool udp : {false, true})
            for (const TGoing going : {TGoing::Destroyed, TGoing::Offline}) out.push_back({going, udp, g});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Going, LogoutSpanTest, ::testing::ValuesIn(SpanCases(true)),
                         [](const auto& Info) { return SpanCaseName(Info.param); });
INSTANTIATE_TEST_SUITE_P(Going, LogoutLoopTest, ::testing::ValuesIn(SpanCases(false)),
                         [](const auto& Info) { return SpanCaseName(Info.param); });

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
    // Nothing of the load followed the logout telegram.
    ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtOffline && Device->State() == dstStarted; },
                         vo::test::HangLimit));
    const auto all = FramesIn();
    const auto logout = std::find(all.begin(), all.end(), "02");
    ASSERT_NE(logout, all.end()) << "no logout telegram";
    EXPECT_EQ(FramesBeforeNextLogin(static_cast<size_t>(logout - all.begin()) + 1), std::vector<std::string>{});
}


// The drive's clock stands until the test moves it: an answer a fault
// delays is held back until then, however long the program takes.
class HeldAnswerTest : public DriveGoneScriptTest {
protected:
    void AttachDrive() override { Attach(SimLoadDrive(SimDataDir() + "/vx41.drive"), DriveClock); }
    std::shared_ptr<SimManualClock> DriveClock = std::make_shared<SimManualClock>();
    TTempFolder Folder;
    // The status is read often: the stop is seen soon.
    TScopedTimeOverride FastPoll{StatusServicePollInterval, 20};
};

// A load cut off by File > Logout at a known telegram: the drive holds the
// answer to that write back, the logout begins meanwhile, then the drive
// answers. The script is told the bytes the drive had written and
// confirmed, and those are in its flash.
TEST_F(HeldAnswerTest, ALoadCutOffByTheLogoutNamesTheBytesTheDriveConfirmed) {
    std::string file = Upper(FlashBase);
    std::string bytes;
    for (uint32_t k = 0; k < 40; ++k) {
        file += Data(FlashBase + 20 * k, Pattern(static_cast<int>(k)));
        bytes += Pattern(static_cast<int>(k));
    }
    Folder.Write("fw.h86", file + End);
    const size_t telegram = static_cast<size_t>(Ovra(*Device).SetFlashBlock()->GetMaxSize());
    ASSERT_GT(bytes.size(), 5 * telegram) << "the file spans the writes the cases land at";
    ASSERT_NO_FATAL_FAILURE(Logout(*Device));
    Device = nullptr;
    constexpr int64_t hold = 60000;
    // The logout lands while the answer to the Held-th write is awaited.
    for (const size_t held : {1u, 2u, 5u}) {
        SCOPED_TRACE("the logout while the answer to write " + std::to_string(held) + " is held back");
        PurgeAutoReleasePool();
        Runner->WithDrive([](SimDrive& d) {
            d.SetRunning(true);
            return 0;
        });
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        const std::string name = d.Name();
        // (Each case writes the flash anew: what an earlier one left is erased.)
        Runner->Faults().Add("cmd=32 from=" + std::to_string(held) + " times=1 delay=" + std::to_string(hold));
        const size_t before = FramesIn().size();
        auto task = StartTask("'" + name + "' FlashLoader /fl exch def '" + RealPathToStored(Folder.Path() / "fw.h86") +
                              "' fl.CheckFile fl.StopFirmware [B fl.Load 'loaded' ] [B /Msg get ] tryexcept");
        // The writes the drive received, and the bytes they carried (after
        // the command and the four bytes of the address).
        const auto writes = [&] {
            std::vector<std::string> out;
            const auto all = FramesIn();
            for (size_t i = before; i < all.size(); ++i)
                if (all[i].rfind("32 ", 0) == 0) out.push_back(all[i]);
            return out;
        };
        const auto carried = [](const std::vector<std::string>& Frames) {
            size_t n = 0;
            for (const std::string& f : Frames) n += (f.size() + 1) / 3 - 5;
            return n;
        };
        ASSERT_TRUE(RunUntil([&] { return writes().size() == held; }, vo::test::HangLimit));
        int stopped = 0;
        const size_t atLogout = FramesIn().size();
        d.ShutDownServices([&](TDevice&) { ++stopped; });
        // The script is told once the load has ended, which waits for the
        // write's answer: the drive gives it, then answers the logout.
        EXPECT_TRUE(task->GetRunning());
        DriveClock->Advance(hold);
        ASSERT_TRUE(RunUntil([&] { return !task->GetRunning() && stopped > 0; }, vo::test::HangLimit));
        Manager->DestroyDevice(d);
        Runner->Faults().Clear();
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        const std::string told = Results(*task);
        const std::string head = "'' '' '" + name +
            " was logged out: FlashLoader.Load was not done. The flash of the drive holds the first ";
        ASSERT_EQ(told.substr(0, head.size()), head) << told;
        const size_t written = std::stoul(told.substr(head.size()));
        EXPECT_NE(told.find(" of the file@'s 1600 bytes"), std::string::npos) << told;
        // Once the logout began only its telegram reached the drive, after
        // the one flash read that proves the held write's answer its own
        // (it belongs to the write on the wire): the writes queued behind
        // the held one (the telegrams of a block go to the server together)
        // were not sent. Every write the drive received it answered, and
        // those are the bytes named.
        const auto all = FramesIn();
        const std::vector<std::string> afterLogout(all.begin() + static_cast<std::ptrdiff_t>(atLogout), all.end());
        ASSERT_EQ(afterLogout.size(), 2u) << "sent after the logout began: " << ::testing::PrintToString(afterLogout);
        EXPECT_EQ(afterLogout[0].rfind("36 ", 0), 0u) << afterLogout[0];
        EXPECT_EQ(afterLogout[1], "02");
        const std::vector<std::string> sent = writes();
        EXPECT_EQ(sent.size(), held);
        EXPECT_EQ(written, carried(sent)) << told;
        EXPECT_LT(written, bytes.size()) << told;
        std::printf("The logout at write %zu: %zu writes, %zu bytes named\n", held, sent.size(), written);
        EXPECT_EQ(Peek(FlashBase, written), MyAnsiString(bytes.substr(0, written))) << "told as in the flash";
    }
}


// While the logout runs (a parameter write on the wire keeps the parameter
// service from stopping until the drive answers it), the status service
// goes on with its reads, and each is held back: the drive is still shown as
// its last status read said, not as one that stopped answering, and no read
// reaches it.
TEST_F(HeldAnswerTest, TheDriveIsShownAsItWasWhileTheLogoutHoldsTheStatusReadsBack) {
    TStatusService& s = Status(*Device);
    ASSERT_TRUE(RunUntil([&] { return s.GetOnline() && s.StatusAnswerCount() > 0; }, vo::test::HangLimit));
    // The status service reads only when the test asks it to: none of its
    // reads is under way when the logout begins (a read asked while the
    // write is on the wire would go beside it, before the logout).
    constexpr int64_t idle = 24 * 3600 * 1000;
    TScopedTimeOverride polls{StatusServicePollInterval, idle};
    ASSERT_TRUE(RunUntil([&] {
        const TMxTimer& wait = s.WorkTask().Timer();
        return s.WorkState() == TStatusService::TWorkState::wsReady && wait.Pending() && wait.Interval() == idle;
    },
                         vo::test::HangLimit));
    // The write reaches the drive, and its answer waits.
    constexpr int64_t hold = 60000;
    Runner->Faults().Add("cmd=89 times=1 delay=" + std::to_string(hold));
    const size_t mark = FramesIn().size();
    const auto count = [](const std::vector<std::string>& Frames, const char* Command) {
        return std::count_if(Frames.begin(), Frames.end(), [&](const std::string& f) { return f.rfind(Command, 0) == 0; });
    };
    auto task = StartTask("ParameterService /p exch def 'BOX1' p.Connect [B p.PrepareModify 4660 '100000010' "
                          "p.SetParameterValue p.ExecuteModify 'after' log ] [B /Msg get ] tryexcept");
    ASSERT_TRUE(RunUntil([&] {
        const auto all = FramesIn();
        return count(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()), "89") > 0;
    },
                         vo::test::HangLimit));
    ASSERT_EQ(s.WorkState(), TStatusService::TWorkState::wsReady);
    const uint64_t asked = s.StatusAnswerCount();
    const int32_t shown = s.MainState();
    const size_t atLogout = FramesIn().size();
    int stopped = 0;
    Device->ShutDownServices([&](TDevice&) { ++stopped; });
    const uint64_t heldBack = s.StatusReadsHeldBack();
    for (uint64_t k = 1; k <= 3; ++k) {
        s.Signal(); // the next poll
        ASSERT_TRUE(RunUntil([&] { return s.StatusReadsHeldBack() >= heldBack + k; }, vo::test::HangLimit))
            << "the status service reads on while the logout runs: read " << k;
        EXPECT_EQ(s.MainState(), shown) << "shown as a drive that stopped answering";
        EXPECT_TRUE(s.GetOnline());
        EXPECT_EQ(stopped, 0);
    }
    EXPECT_EQ(s.StatusAnswerCount(), asked);
    DriveClock->Advance(hold);
    ASSERT_TRUE(RunUntil([&] { return stopped > 0 && !task->GetRunning(); }, vo::test::HangLimit));
    Manager->DestroyDevice(*Device);
    Device = nullptr;
    Runner->Faults().Clear();
    EXPECT_EQ(Results(*task), "'BOX1 was logged out: ParameterService.ExecuteModify was not done'");
    // After the write's answer, the read that proves it the write's own
    // (36h), then the logout telegram.
    std::vector<std::string> frames = FramesBeforeNextLogin(atLogout);
    ASSERT_FALSE(frames.empty());
    if (frames.front().rfind("36 ", 0) == 0)
        frames.erase(frames.begin());
    EXPECT_EQ(frames, std::vector<std::string>{"02"}) << "sent after the logout began";
}

// A request that waits at the communication server for the drive (behind a
// status read whose answer the drive holds back) when the logout begins
// goes no more: once the read is answered, the logout telegram is the only
// frame, and the script that asked is told in the one wording.
TEST_F(HeldAnswerTest, ARequestQueuedAtTheServerWhenTheLogoutBeginsIsNotSent) {
    TStatusService& s = Status(*Device);
    ASSERT_TRUE(RunUntil([&] { return s.GetOnline() && s.StatusAnswerCount() > 0; }, vo::test::HangLimit));
    constexpr int64_t hold = 60000;
    Runner->Faults().Add("cmd=03 times=1 delay=" + std::to_string(hold));
    const size_t mark = FramesIn().size();
    ASSERT_TRUE(RunUntil([&] {
        const auto all = FramesIn();
        return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end(), [](const std::string& f) { return f.rfind("03", 0) == 0; });
    },
                         vo::test::HangLimit));
    auto task = StartTask("ParameterService /p exch def 'BOX1' p.Connect [B p.PrepareModify 4660 '100000010' "
                          "p.SetParameterValue p.ExecuteModify 'after' log ] [B /Msg get ] tryexcept");
    // The parameter service's request has gone to the server, which keeps
    // it until the drive answers the read.
    TParameterService& parameters = Params(*Device);
    ASSERT_TRUE(RunUntil([&] {
        return parameters.State() == TParameterServiceState::stModify && parameters.GetActor() && parameters.GetActor()->GetBusy();
    },
                         vo::test::HangLimit));
    const size_t atLogout = FramesIn().size();
    int stopped = 0;
    Device->ShutDownServices([&](TDevice&) { ++stopped; });
    DriveClock->Advance(hold);
    ASSERT_TRUE(RunUntil([&] { return stopped > 0 && !task->GetRunning(); }, vo::test::HangLimit));
    Manager->DestroyDevice(*Device);
    Device = nullptr;
    Runner->Faults().Clear();
    EXPECT_EQ(Results(*task), "'BOX1 was logged out: ParameterService.ExecuteModify was not done'");
    EXPECT_EQ(FramesBeforeNextLogin(atLogout), std::vector<std::string>{"02"}) << "sent after the logout began";
}

} // namespace
} // namespace vo::test
