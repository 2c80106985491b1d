// The program's script classes and "loadclass": classes of a shared library
// built for the tests, their objects, methods, errors and a wait that the
// library answers from a thread of its own.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/FileNames.h"
#include "scripting/ScrDllAbi.h"
#include "scripting/ScrMan.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Cla.h"
#include "tests/storagelib/ScriptTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// The test library's counters (through a load of our own).
class TLibraryProbe {
public:
    // Opening the same path again yields the library the program loads, not a second copy, so the
    // counters read here are the ones its objects change. The probe also keeps the library mapped,
    // and the counters readable, after the tasks are gone.
    explicit TLibraryProbe(const std::string& Path) : FHandle(dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        Call("ScrTestReset");
    }
    ~TLibraryProbe() {
        if (FHandle) dlclose(FHandle);
    }
    int32_t Call(const char* Name) const {
        auto fn = reinterpret_cast<int32_t (*)()>(dlsym(FHandle, Name));
        return fn ? fn() : -99;
    }
    int32_t Live() const { return Call("ScrTestLiveObjects"); }

private:
    void* FHandle;
};

// A class that takes a name before the library's.
class TPlaceholderClass : public TScriptClass {
public:
    int32_t CreateObject(TContextInterface&) override { return 1; }
    void DestroyObject(int32_t) override {}
    void ExecuteMethod(int32_t, int32_t, TContextInterface&) override {}
    MyAnsiString GetMethodName(int32_t) override { return {}; }
};

class ScriptClassTest : public ScriptTest {
protected:
    // The base fixture comes first because it provides Manager. LibDir ends in a backslash so that
    // a bare file name such as 'ScrTest_full.so' can be appended to it when a script names a
    // library.
    void SetUp() override {
        ScriptTest::SetUp();
        MxCreateMainScheduler(Pump);
        Manager->AnnounceScriptTaskFactory(std::make_unique<TScriptTaskFactory>(nullptr, &Tasks));
        RegisterScriptClasses(*Manager);
        LibDir = RealPathToStored(std::filesystem::path(SCRDLL_DIR)) + "\\";
        Manager->AnnounceClasspath(LibDir);
    }
    void TearDown() override {
        // Objects still waiting in the pool are released while the scheduler and the base
        // fixture's manager exist.
        PurgeAutoReleasePool();
        MxFreeMainScheduler();
        ScriptTest::TearDown();
    }

    // Runs Text as a script task to its end (the scheduler pumped).
    std::unique_ptr<TScriptTask> RunTask(std::string_view Text) {
        auto task = std::make_unique<TScriptTask>(nullptr, &Tasks);
        TRef<TSLObject> block = SLDecodeString("[B " + std::string(Text) + " ]");
        task->SetScript(SLCast<TSLBlock>(block.Get()));
        task->SetContext(TRef<TSLContext>(Manager->CreateContext(false)).Get());
        task->Start();
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns one. After a timeout the caller therefore still gets the task,
        // unfinished.
        EXPECT_TRUE(Pump.RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
        return task;
    }
    static std::string Results(TScriptTaskInterface& Task) {
        std::string out;
        TStackInterface& ops = *Task.GetContext()->OperandStackInterface();
        // Index 0 is the top of the stack, so counting down lists the results in the order the
        // script pushed them.
        for (int i = ops.GetCount() - 1; i >= 0; --i) out += (out.empty() ? "" : " ") + W(ops.GetObjAtIndex(i));
        return out;
    }
    static TSLObject* GlobalOf(TScriptTaskInterface& Task, const char* Name) {
        // Index 0 is the top dictionary, where the script's def put its names; the task must still
        // hold its context.
        auto* top = static_cast<TSLDictionary*>(SLContextImpl(Task.GetContext()).DictStack().GetObjAtIndex(0));
        return top->FindObjWithName(Name);
    }
    static std::string LibPath(const char* Kind) { return std::string(SCRDLL_DIR) + "/ScrTest_" + Kind + ".so"; }

    THeadlessPump Pump;
    TScriptTaskManager Tasks;
    MyAnsiString LibDir;
};

TEST_F(ScriptClassTest, RegistrationAnnouncesLoadclassAndTheClassesInTheirOrder) {
    EXPECT_TRUE(Manager->GetSystemDict()->GetNameExists("loadclass"));
    TSLDictionary& create = *Manager->GetScriptClassDict();
    const int archive = create.GetIndexOfName("ArchiveManager");
    const int storage = create.GetIndexOfName("StorageObjectManager");
    ASSERT_GE(archive, 0);
    EXPECT_GT(storage, archive);
    EXPECT_EQ(SLCast<TSLScriptClassFactory>(create.GetObjWithName("StorageObjectManager"))->ClassVersion(), 1);
    // The small classes in their rows; the GUI's classes only once a GUI
    // has set them.
    std::vector<int> order;
    for (const char* name : {"Device", "LogFile", "ParameterService", "Timer", "UnitService", "EventDispatcher",
                             "PrintService"})
        order.push_back(create.GetIndexOfName(name));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // A missing name has a negative index. With the first index at least 0 and the row sorted, no
    // later name can be missing either, so the two checks together prove that all seven are there.
    EXPECT_GE(order.front(), 0);
    EXPECT_LT(create.GetIndexOfName("Form"), 0);
    EXPECT_LT(create.GetIndexOfName("LogMemo"), 0);
}

TEST_F(ScriptClassTest, LibraryObjectsRunMethodsAndWaitForTheLibrarysThread) {
    TLibraryProbe probe(LibPath("full"));
    const int32_t liveBefore = probe.Live();
    // 5 and 7 add up to 12, and twice 21 is 42. The second greeting is shorter than the first and
    // must come back without the first one's tail. WaitAsync suspends the script until the
    // library's thread answers with 'continued'.
    auto task = RunTask(
        "'ScrTest_full.so' loadclass DllCounter /c exch def "
        "5 c.Add 7 c.Add c.Get 'Alice' c.Greet 'Al' c.Greet 20 c.WaitAsync "
        "DllEcho /e exch def 21 e.Twice");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "12 'Hello, Alice' 'Hello, Al' 'continued' 42");
    EXPECT_EQ(probe.Call("ScrTestContinueResult"), VO_SCR_OK);
    // The script has ended, but its context still holds c and e, so two objects live on. They go
    // only once the tasks are reset and the pool is purged below.
    EXPECT_EQ(probe.Live(), liveBefore + 2);
    // Loaded twice: every name is known, nothing is announced again.
    auto again = RunTask("'ScrTest_full.so' loadclass DllEcho /e exch def 4 e.Twice");
    EXPECT_EQ(Results(*again), "8");
    task.reset();
    again.reset();
    PurgeAutoReleasePool();
    EXPECT_EQ(probe.Live(), liveBefore);
}

TEST_F(ScriptClassTest, TwoObjectsAreIndependentAndDroppingOneDestroysOnlyIt) {
    TLibraryProbe probe(LibPath("full"));
    const int32_t liveBefore = probe.Live();
    // Defining /a as 0 drops the script's hold on the first object, which must be destroyed while
    // the task still exists; b still answers 2 afterwards.
    auto task = RunTask(
        "'ScrTest_full.so' loadclass DllCounter /a exch def DllCounter /b exch def "
        "1 a.Add 2 b.Add a.Get b.Get /a 0 def b.Get");
    EXPECT_EQ(Results(*task), "1 2 2");
    EXPECT_EQ(probe.Live(), liveBefore + 1);
    const int32_t b = SLCast<TSLClass>(GlobalOf(*task, "b"))->ScrObjHandle();
    EXPECT_NE(probe.Call("ScrTestLastDestroyed"), b);
    // A positive handle shows that an object was destroyed at all; the check above shows that it
    // was not b.
    EXPECT_GT(probe.Call("ScrTestLastDestroyed"), 0);
}

TEST_F(ScriptClassTest, ANameAlreadyAnnouncedIsSkippedAndTheNextClassStillComes) {
    TPlaceholderClass placeholder;
    Manager->AnnounceScriptClass("DllCounter", &placeholder, 1);
    LoadScriptClasses(*Manager, "ScrTest_full.so");
    // Compared by address: the earlier announcement must stand and not be replaced by the
    // library's class of the same name. The script below uses DllEcho without loadclass, so that
    // class comes from the call above.
    EXPECT_EQ(SLCast<TSLScriptClassFactory>(Manager->GetScriptClassDict()->GetObjWithName("DllCounter"))->ScriptClass(),
              &placeholder);
    auto task = RunTask("DllEcho /e exch def 5 e.Twice");
    EXPECT_EQ(Results(*task), "10");
}

TEST_F(ScriptClassTest, MethodErrorsBecomeScriptExceptions) {
    // Each tryexcept runs its first block and, on an exception, the second, which leaves the
    // message on the stack. Exactly four results also show that the 5 and the 'x' of the failed
    // calls do not stay behind.
    auto task = RunTask(
        "'ScrTest_full.so' loadclass DllCounter /c exch def "
        "[B c.Fail] [B /Msg get] tryexcept "
        "[B 5 c.PopWrong] [B /Msg get] tryexcept "
        "[B 'x' c.Add] [B /Msg get] tryexcept "
        "'still here'");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    // The script catches the fixed text of a wrong operand.
    EXPECT_EQ(Results(*task), "'counter failed' 'Invalid class typecast' 'Invalid class typecast' 'still here'");
    auto failing = RunTask("'ScrTest_full.so' loadclass DllCounter /c exch def c.Fail");
    EXPECT_EQ(failing->Result, 1);
    EXPECT_EQ(failing->GetErrorMsg(), "Runtime error: counter failed");
    // Uncaught, the report names the method and the kinds beside it.
    auto wrong = RunTask("'ScrTest_full.so' loadclass DllCounter /c exch def 5 c.PopWrong");
    EXPECT_EQ(wrong->Result, 1);
    EXPECT_EQ(wrong->GetErrorMsg(),
              "Runtime error: Invalid class typecast (c.PopWrong: the top operand is an integer, where a string is needed)");
}

TEST_F(ScriptClassTest, LoadErrorsNameTheLibraryAndReachTheScript) {
    // The process id keeps test runs at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vo_scrman_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "NotALibrary.so") << "plain text\n";
    Manager->AnnounceClasspath(RealPathToStored(dir) + "\\");
    const MyAnsiString textFile = RealPathToStored(dir) + "\\NotALibrary.so";
    // Each case fails one step later than the one before: the file is not found, is found but
    // cannot be loaded, loads but lacks GetClassName, or gets past that and lacks ExecuteMethod.
    struct TCase {
        const char* Name;
        std::string Error;
    } cases[] = {
        {"x.so", "LoadScriptClass: DLL with name 'x.so' not found"},
        {"NotALibrary.so", "LoadScriptClass: Unable to load DLL with name '" + textFile + "'"},
        {"ScrTest_noexports.so", "LoadScriptClass: Unable to find function 'GetClassName' in DLL with name '" + LibDir + "ScrTest_noexports.so'"},
        {"ScrTest_noexecute.so", "TDLLScriptClass.Create: function with name 'ExecuteMethod' in DLL '" + LibDir + "ScrTest_noexecute.so' not found"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto task = RunTask("[B '" + std::string(c.Name) + "' loadclass] [B /Msg get] tryexcept");
        EXPECT_EQ(SLCast<TSLString>(task->PopResult().Get())->GetStringValue(), c.Error);
    }
    EXPECT_FALSE(Manager->ScriptClassExists("DllCounter"));
    std::filesystem::remove_all(dir);
}

TEST_F(ScriptClassTest, ALateAnswerAfterAnAbortReachesNoFreedContext) {
    TLibraryProbe probe(LibPath("full"));
    const int32_t liveBefore = probe.Live();
    // Built by hand, because RunTask would pump until the task ends and this one stays waiting.
    auto task = std::make_unique<TScriptTask>(nullptr, &Tasks);
    // The library answers only when the test lets it, after the task is gone.
    TRef<TSLObject> block = SLDecodeString("[B 'ScrTest_full.so' loadclass DllCounter /c exch def -1 c.WaitAsync ]");
    task->SetScript(SLCast<TSLBlock>(block.Get()));
    task->SetContext(TRef<TSLContext>(Manager->CreateContext(false)).Get());
    task->Start();
    // The abort has to come while the library still owes an answer; before this state the script
    // may not have reached WaitAsync.
    ASSERT_TRUE(Pump.RunUntil(
        [&] { return task->GetContext() && SLContextImpl(task->GetContext()).GetState() == isWaiting; }, vo::test::HangLimit));
    task->Abort();
    ASSERT_TRUE(Pump.RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(task->GetErrorMsg(), "script task aborted");
    task.reset(); // the task and its hold on the context go
    block.Reset();
    // From here the library answers a wait whose task is gone, and that late call must still
    // return VO_SCR_OK to it.
    probe.Call("ScrTestRelease");
    ASSERT_TRUE(Pump.RunUntil([&] { return probe.Call("ScrTestContinueResult") == VO_SCR_OK; }, vo::test::HangLimit));
    // The answer is handed over and dropped; then the object goes with its context.
    EXPECT_TRUE(Pump.RunUntil(
        [&] {
            // Purged on each turn, since the last release may come from work the pump does in
            // between.
            PurgeAutoReleasePool();
            return probe.Live() == liveBefore;
        },
        vo::test::HangLimit));
}

} // namespace
} // namespace vo::test
