// A script's text with a letter code page 1252 lacks never reaches a drive
// as "?": every method of every script class that reaches a drive, taken
// from the script class registry, is handed such a text for each string it
// takes, one at a time: nothing of it reaches the drive, and every road that
// sends a script's text to a drive refuses it in the one text. (Where the
// text is a name the call looks up, it is not found; a parameter's value is
// refused by the parameter, whose cases are the parameter service's.)
#include "devices/LoadSrv.h"
#include "parameters/PtStr.h"
#include "platform/Cp1252.h"
#include "scripting/ScrDrive.h"
#include "storagelib/SL20Cla.h"
#include "storagelib/SL20Sto.h"
#include "tests/scripting/ScrDriveFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vo::test {
namespace {

// "M", two Cyrillic letters, "r": code page 1252 gives "M??r".
const std::string LackingUtf8 = "M\xD0\x96\xD0\xAF"
                                "r";

// A context that answers a method's pops without a script: every string is
// the drive's name but the one the probe aims at, which is the text with
// the letters; an integer is 2, a Boolean false. It records whether the
// method took the text.
class TProbeContext final : public TContextInterface {
public:
    explicit TProbeContext(std::string AKept) : FKept(std::move(AKept)) {}

    // The next call: the Target-th string popped (from 0) is the text;
    // -1: none is.
    void Aim(int Target) {
        FTarget = Target;
        StringPops = 0;
        TookText = false;
        UserValue = 0;
    }

    int StringPops = 0;
    bool TookText = false;
    int32_t UserValue = 0;

    void SetUserValue(int32_t Value) override { UserValue = Value; }
    int32_t GetUserValue() override { return UserValue; }
    void PushLongint(int64_t) override {}
    void PushDouble(double) override {}
    void PushString(std::string_view) override {}
    void PushKeptString(std::string_view) override {}
    void PushIdent(std::string_view) override {}
    void PushBoolean(bool) override {}
    int64_t PopLongint() override { return 2; }
    double PopDouble() override { return 2; }
    MyAnsiString PopString() override { return Next(false); }
    bool PopBoolean() override { return false; }
    MyAnsiString PopKeptString() override { return Next(true); }
    bool CheckLongint() override { return false; }
    bool CheckDouble() override { return false; }
    bool CheckString() override { return true; }
    bool CheckBoolean() override { return false; }
    void Wait(void*, int32_t) override {}
    void Continue(void*) override {}
    void ExecuteName(std::string_view) override {}
    MyAnsiString PopIdent() override { return "x"; }

private:
    MyAnsiString Next(bool Kept) {
        if (StringPops++ != FTarget)
            return "BOX1";
        TookText = true;
        return Kept ? FKept : WithoutKeptCharacters(FKept);
    }
    std::string FKept;
    int FTarget = -1;
};

class DriveTextSweepTest : public ScriptDriveTest {
protected:
    void RegisterServices() override {
        ScriptDriveTest::RegisterServices();
        Manager->RegisterServiceClass("LoaderService", DeviceServiceClass<TLoaderService>());
    }
};

TEST_F(DriveTextSweepTest, EveryStringOfEveryDriveMethodWithALetterTheDriveLacksIsRefused) {
    const std::string kept = Utf8ToCp1252Kept(LackingUtf8);
    TProbeContext probe(kept);
    struct TClass {
        std::string Name;
        TScriptClass* Cls;
        TDriveScriptClassBase* Base;
    };
    std::vector<TClass> classes;
    TSLDictionary& registry = *Storage->GetScriptClassDict();
    for (int i = 0; i < registry.GetCount(); ++i) {
        auto* factory = dynamic_cast<TSLScriptClassFactory*>(registry.GetObjAtIndex(i));
        ASSERT_NE(factory, nullptr);
        if (auto* base = dynamic_cast<TDriveScriptClassBase*>(factory->ScriptClass()))
            classes.push_back({registry.GetNameAtIndex(i), factory->ScriptClass(), base});
    }
    for (const char* must : {"OvraInterface", "BlockReader", "FlashBlockReader", "BlockWriter", "Device",
                             "ParameterService", "UnitService", "ModuleService", "FlashLoader"})
        EXPECT_TRUE(std::any_of(classes.begin(), classes.end(), [&](const TClass& C) { return C.Name == must; }))
            << must << " is not swept";

    // Runs a call: the text it raised, "" for none. (A method that waits
    // for the drive raises at its wait, which needs a script's context,
    // once it has sent what it sends.)
    const auto run = [&](TScriptClass& Cls, int32_t Handle, int32_t Id) -> std::string {
        try {
            Cls.ExecuteMethod(Handle, Id, probe);
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    struct TCall {
        const TClass* Class;
        int32_t Id;
        std::string Name;
    };
    std::vector<TCall> calls;
    for (const TClass& c : classes)
        for (int32_t id = 0;; ++id) {
            const std::string method = c.Cls->GetMethodName(id);
            if (method.empty())
                break;
            if (c.Name + "." + method != "Device.CreateDevice") // (makes a device of its own; its password is a case of its own)
                calls.push_back({&c, id, c.Name + "." + method});
        }
    // (Last the one that shuts the drive down.)
    std::stable_partition(calls.begin(), calls.end(), [](const TCall& C) { return C.Name != "Device.DestroyDevice"; });

    const size_t mark = FramesIn().size();
    std::string refused, other;
    for (const TCall& call : calls) {
        const TClass& c = *call.Class;
        const std::string method = c.Cls->GetMethodName(call.Id);
        for (int target = 0; target < 8; ++target) {
            probe.Aim(-1);
            const int32_t handle = c.Cls->CreateObject(probe);
            if (c.Base->DriveBinding() == TScriptDriveBinding::BoundByMethod) {
                int32_t bind = 0;
                while (c.Cls->GetMethodName(bind) != c.Base->BindMethod())
                    ++bind;
                ASSERT_EQ(run(*c.Cls, handle, bind), "") << call.Name;
            }
            probe.Aim(target);
            const std::string raised = run(*c.Cls, handle, call.Id);
            c.Cls->DestroyObject(handle);
            // (What the call sent has been answered before the next: the
            // drive answers in order, and no call finds the link busy.)
            if (call.Name != "Device.DestroyDevice") {
                auto barrier = Run("'BOX1' OvraInterface /o exch def 256 o.ReadMemory");
                ASSERT_EQ(barrier->Result, 0) << call.Name << ": " << barrier->GetErrorMsg();
            }
            EXPECT_EQ(raised.find("was logged out"), std::string::npos) << call.Name << ": " << raised;
            if (!probe.TookText)
                break; // (it takes fewer strings)
            if (raised == UnstorableEntryText) {
                refused += " " + call.Name;
                continue;
            }
            // Otherwise the text was a name the call looks up (a device's
            // variable, a port, a file) or the object was not ready for the
            // call: what went out is below.
            other += "\n  " + call.Name + ": " + (raised.empty() ? "(nothing raised)" : raised);
        }
    }
    for (const char* must : {"OvraInterface.DeviceLogin", "OvraInterface.SetParWithUPID", "OvraInterface.GetParWithUPID",
                             "OvraInterface.SetBlockUPID", "OvraInterface.GetBlockUPID", "OvraInterface.BlinkDevice",
                             "BlockWriter.PutBinData", "BlockWriter.PutData", "BlockWriter.WriteBlock"})
        EXPECT_NE(refused.find(std::string(" ") + must), std::string::npos) << must << " was not refused";
    // Nothing of the text reached the drive, neither as "?" nor as the
    // letters' own bytes.
    const auto frames = FramesIn();
    for (size_t i = mark; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].find("4D 3F 3F 72"), std::string::npos) << frames[i];
        EXPECT_EQ(frames[i].find("D0 96"), std::string::npos) << frames[i];
    }
    RecordProperty("refused", refused);
    RecordProperty("raised_otherwise", other);
}

} // namespace
} // namespace vo::test
