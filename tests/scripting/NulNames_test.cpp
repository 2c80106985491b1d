// A name that holds a NUL, on every road of a script to a file or a device:
// the system would end the name at the NUL and act on what the part before
// it names (delete it, write over it, load it into the drive). Every road
// refuses it as it refuses a name it cannot use, nothing on the disk
// changes and nothing goes to the drive.
#include "devices/ConfXfer.h"
#include "devices/ModulSrv.h"
#include "platform/FileNames.h"
#include "scripting/ComMan.h"
#include "scripting/ScrDrive.h"
#include "storagelib/SL20Cla.h"
#include "tests/scripting/FlashLoadFixture.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/FileWatch.h"
#include "tests/support/NulNames.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

class NulNameScriptTest : public FlashLoadTest {
protected:
    void SetUp() override {
        FlashLoadTest::SetUp();
        if (HasFatalFailure())
            return;
        SetCommPortManager(&Ports);
        fs::copy_file(fs::path(VO_SOURCE_DIR) / "tests/data/VX41-Parameters.vkc", Folder.Path() / "ok8.vkc");
        // A firmware image the drive's flash takes (one record at its start).
        Folder.Write("k64.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End);
        Folder.Write("keep.cfg", "[D /k 2 ]");
        Folder.Write("victim.txt", "line\r\n");
        Folder.Write("obj.stx", "[D /x 5 ]");
        Folder.Write("lib.so", "no library");
        fs::create_directories(Folder.Path() / "emptydir");
    }

    // The script text of the name of a file in Folder with a NUL and After
    // behind it.
    std::string In(const std::string& Name, const std::string& After = ".bak") const {
        return NulNameLiteral(RealPathToStored(Folder.Path() / Name), After);
    }
    // Runs Script to its end: the stack, or "error: " and the failure, and
    // what the user was told meanwhile.
    std::string Outcome(const std::string& Script) {
        const std::size_t told = Prompt.Texts().size();
        auto task = Run(Script);
        // (A load the script started ends after the script.)
        RunUntil([&] { return Device->FindService<TModuleService>("ModuleService")->ConfigTransfer().Busy() == false; },
                 vo::test::HangLimit);
        std::string out = task->Result != 0 ? "error: " + std::string(task->GetErrorMsg()) : Results(*task);
        for (std::size_t i = told; i < Prompt.Texts().size(); ++i)
            out += "\n" + std::string(Prompt.Texts()[i]);
        return out;
    }

    void TearDown() override {
        SetCommPortManager(nullptr);
        FlashLoadTest::TearDown();
    }

    TCommPortManager Ports;
};

// The roads of the issue and their neighbours, each with its answer: the
// import reads no configuration (nothing is written into the drive), the
// loader checks no image (and so loads none), a log and a library are not
// opened, the device path of a serial port opens no device.
TEST_F(NulNameScriptTest, EveryFileRoadRefusesTheNameAndNamesIt) {
    const std::string device = "'" + std::string(Device->Name()) + "' ";
    // Each answer names the name with its NUL shown and says why.
    const std::string why = "<NUL>.bak' holds a NUL character (00h)";
    const struct {
        std::string Script;
        std::string Outcome; // the answer's start (the stack, or "error: " and the failure)
        std::string Said; // a part of it or of what the user was told
    } cases[] = {
        {"Device /d exch def " + device + "d.AssignDevice " + In("ok8.vkc") + " d.LoadConfiguration", "#0",
         "ok8.vkc<NUL>.bak' could not be read (TStorageManager.GetObject: object with name '"},
        {"Device /d exch def " + device + "d.AssignDevice " + In("ok8.vkc") + " d.LoadConfiguration", "#0", why},
        {"ModuleService /m exch def " + device + In("ok8.vkc") + " m.LoadVKCFile", "", why},
        // (The answer is a string: its apostrophes are written "@'".)
        {device + "FlashLoader /fl exch def " + In("k64.h86") + " fl.CheckFile", "'the file @'",
         "<NUL>.bak@' holds a NUL character (00h)"},
        {device + "FlashLoader /fl exch def " + In("k64.h86") + " fl.CheckFile pop fl.Load",
         "error: Runtime error: TFlashLoaderScriptClass.Load: no checked file to load", ""},
        {"LogFile /l exch def " + In("keep.cfg", ".log") + " 1 l.Open", "error: Runtime error: File couldn't be created",
         "keep.cfg<NUL>.log' holds a NUL character (00h)"},
        {"LogFile /l exch def " + In("victim.txt") + " 0 l.Open", "error: Runtime error: TSLCharFile error: File '", why},
        {"LogFile /l exch def " + In("victim.txt") + " 2 l.Open", "error: Runtime error: TSLCharFile error: File '", why},
        {In("lib.so", "") + " loadclass", "error: Runtime error: LoadScriptClass: DLL with name '",
         "lib.so<NUL>' holds a NUL character (00h)"},
        {In("keep.cfg") + " [D /a 1 ] saveobj", "error: Runtime error: TStorageManager.CreateObject: could not create", why},
        {In("obj.stx") + " loadobj", "error: Runtime error: TStorageManager.GetObject: object with name '", why},
        {In("victim.txt") + " deletefile", "#0", ""},
        {In("emptydir") + " removedir", "#0", ""},
        {In("victim.txt") + " '" + RealPathToStored(Folder.Path() / "moved.txt") + "' renamefile", "#0", ""},
        {In("victim.txt") + " fileexist", "#0", ""},
        // A serial port named by its device's path (a device of the folder's
        // own: the part before the NUL names a plain file).
        {"Comm /c exch def " + NulNameLiteral((Folder.Path() / "victim.txt").string(), "") + " 9600 c.Open",
         "error: Runtime error: Port ", "victim.txt<NUL> cannot be a device: the name"},
    };
    const auto before = FolderState(Folder.Path());
    TFileWatch watch(Folder.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        Mark = FramesIn().size();
        const std::string outcome = Outcome(c.Script);
        EXPECT_EQ(outcome.rfind(c.Outcome, 0), 0u) << outcome;
        EXPECT_NE(outcome.find(c.Said), std::string::npos) << outcome;
        EXPECT_EQ(outcome.find('\0'), std::string::npos) << "the NUL is shown, not passed on";
        EXPECT_EQ(NewRequests(), std::vector<std::string>{}) << "nothing goes to the drive";
        EXPECT_EQ(watch.Take(), std::vector<std::string>{});
    }
    EXPECT_EQ(FolderState(Folder.Path()), before);
}

// Every method of every script class of the registry that binds no drive,
// given names that hold a NUL where it takes operands (any list of up to
// three names and integers, as the System sweep of the storage library
// gives them): none opens, reads, writes, makes, removes or moves the file
// or folder the part before the NUL names. (A class that binds a drive, and
// a port class, takes its names on the roads of the table above; a sweep of
// its methods with any integers would send any command on the wire or wait
// for an answer.) A class added later is in the sweep.
TEST_F(NulNameScriptTest, NoScriptClassActsOnTheFileBeforeANul) {
    Folder.Write("f", "[D /a 1 ]");
    std::filesystem::create_directories(Folder.Path() / "d");
    // The ports: they send what a method gives them on a wire.
    static constexpr std::string_view WireClasses[] = {"Comm", "CANComPort", "ETHComPort"};
    std::vector<std::string> methods, drives, wires;
    TSLDictionary& registry = *Storage->GetScriptClassDict();
    for (int i = 0; i < registry.GetCount(); ++i) {
        const std::string name = registry.GetNameAtIndex(i);
        auto* factory = dynamic_cast<TSLScriptClassFactory*>(registry.GetObjAtIndex(i));
        ASSERT_NE(factory, nullptr) << name;
        if (dynamic_cast<TDriveScriptClassBase*>(factory->ScriptClass())) {
            drives.push_back(name);
            continue;
        }
        if (std::find(std::begin(WireClasses), std::end(WireClasses), name) != std::end(WireClasses)) {
            wires.push_back(name);
            continue;
        }
        for (int32_t id = 0; !factory->ScriptClass()->GetMethodName(id).empty(); ++id)
            methods.push_back(name + " /o exch def o." + std::string(factory->ScriptClass()->GetMethodName(id)));
    }
    EXPECT_GT(methods.size(), 50u);
    for (const char* drive : {"Device", "ModuleService", "FlashLoader"})
        EXPECT_NE(std::find(drives.begin(), drives.end(), drive), drives.end()) << drive << " is in the table above";
    EXPECT_EQ(wires.size(), std::size(WireClasses)) << "a port class left the registry";
    const auto before = FolderState(Folder.Path());
    TFileWatch watch(Folder.Path());
    for (const char* victim : {"f", "d"}) {
        const std::string name = In(victim, ".x");
        for (const std::string& method : methods)
            for (const std::string& operands : NulNameOperandLists(name)) {
                const std::string script = "[B " + operands + " " + method + " ] [B pop ] tryexcept";
                Run(script);
                const std::vector<std::string> events = watch.Take();
                EXPECT_TRUE(events.empty()) << script << ": " << ::testing::PrintToString(events);
            }
    }
    EXPECT_EQ(FolderState(Folder.Path()), before);
}

} // namespace
} // namespace vo::test
