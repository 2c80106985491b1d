// The script debugger model: what a debug run tells its window, step by
// step, and the breakpoints the user toggles.
#include <string>
#include <vector>

#include "scripting/ScrModel.h"
#include "scripting/ScrTaImp.h"
#include "tests/storagelib/ScriptTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// The state's numeric value is the index into the table, with no range check, so the names must
// stay in the order of the enum's values. A state inserted in the middle needs its name at the
// same place, or every later one is recorded under a wrong name.
const char* StateName(TScrMdlState S) {
    static const char* names[] = {"Clear", "AddFile", "WaitForStep", "StepDone", "RefreshDbgViews",
                                  "Run", "RunDone", "WaitForKey", "Select", "Deselect",
                                  "Disable", "DeselectBreak", "SelectBreak", "Status"};
    return names[static_cast<int>(S)];
}

// A debugger window that writes down every change it is told of.
class TRecordingView : public TScriptDebuggerView {
public:
    void SetModel(TScrModel* Model) override { FModel = Model; }
    // Details are read from the model while it notifies, since the next change may overwrite them.
    // A marked token is recorded as position and length, so a three-letter token at 8 gives
    // "Select 8,3".
    void ScrModelChange(TScrModel& Sender) override {
        std::string e = StateName(Sender.State());
        switch (Sender.State()) {
        case smsAddFile: e += " " + Sender.FileList().back(); break;
        case smsSelectNextInstruction: {
            const TTextSelection& s = Sender.GetScrSel(Sender.StorageID())->NISel();
            e += " " + std::to_string(s.Pos) + "," + std::to_string(s.Len);
            break;
        }
        // Both cases read the selection through BrkIndex, so a breakpoint being removed must still
        // be in the list when smsDeselectBreak is told.
        case smsSelectBreak:
        case smsDeselectBreak: {
            const TTextSelection& s = Sender.GetScrSel(Sender.StorageID())->GetBrkSel(Sender.BrkIndex());
            e += " " + std::to_string(s.Pos) + "," + std::to_string(s.Len);
            break;
        }
        case smsSetStatusLine: e += " " + Sender.StatusLine(); break;
        default: break;
        }
        Events.push_back(e);
    }
    // Leaves Events empty, so each expectation sees just what happened since the previous call.
    std::vector<std::string> Take() { return std::exchange(Events, {}); }

    TScrModel* FModel = nullptr;
    std::vector<std::string> Events;
};

// Stored texts end their lines with CR LF.
std::string Lines(std::string_view Text) {
    // Adds a CR before each LF without looking at what precedes it, so the input must use bare LF;
    // a CR LF would come out as CR CR LF.
    std::string out;
    for (char c : Text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class ScriptDebuggerTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        MxCreateMainScheduler(Pump);
        // The window is a member of the fixture, so whoever gets this pointer must not delete it.
        SetScriptDebuggerViewFactory([this] { return &View; });
    }
    // The task goes first and the release pool is emptied while the scheduler still exists; only
    // then are the scheduler and the base fixture taken down.
    void TearDown() override {
        SetScriptDebuggerViewFactory({});
        Task.reset();
        PurgeAutoReleasePool();
        MxFreeMainScheduler();
        ScriptTest::TearDown();
    }

    // A debug task of the stored text Name, started; returns once it waits
    // for the first key (the first token marked).
    void StartDebug(const char* Name, const std::string& Text) {
        Mem->Texts[Name] = Lines(Text);
        Source = Text; // positions count a line break as one character
        // On a second call within a test the new task is built before the assignment destroys the
        // old one, so both exist for a moment.
        Task = std::make_unique<TScriptTask>(nullptr, &Tasks);
        Task->SetDebug(true);
        Task->LoadScript(Name);
        Task->Start();
        Settle();
    }
    // Runs the main scheduler until nothing is ready.
    void Settle() {
        Pump.RunPending(10000);
        // The predicate never turns true, so this waits out its 5 ms and lets work that becomes
        // ready in that time run; the last call drains what is left.
        Pump.RunUntil([] { return false; }, 5ms);
        Pump.RunPending(10000);
    }
    // The selection text of the first occurrence of Token at or after From.
    std::string At(const std::string& Token, std::size_t From = 0) const {
        const std::size_t pos = Source.find(Token, From);
        return std::to_string(pos) + "," + std::to_string(Token.size());
    }
    // Needs a task made by StartDebug: Task is dereferenced and the cast is unchecked.
    TScrModel& Model() { return static_cast<TScriptDebugger*>(Task->GetScriptDebugger())->Model(); }

    THeadlessPump Pump;
    TScriptTaskManager Tasks;
    TRecordingView View;
    std::unique_ptr<TScriptTask> Task;
    std::string Source;
};

TEST_F(ScriptDebuggerTest, ADebugRunTellsItsWindowEveryStep) {
    StartDebug("dbg.sct", "[B 1 2\n add ]");
    uint16_t id = 0;
    ASSERT_TRUE(Manager->GetStorageIDManager().NameExist("mem\\dbg.sct", id));
    EXPECT_EQ(View.FModel, &Model());
    // The first stop is on the token 1, at "3,1", not on the opening bracket.
    EXPECT_EQ(View.Take(), (std::vector<std::string>{"Clear", "AddFile mem\\dbg.sct", "WaitForKey", "Select " + At("1"), "StepDone"}));
    EXPECT_EQ(Model().StorageID(), id);
    EXPECT_EQ(Task->GetScriptState(), scStepInto);

    Task->StepInto();
    Settle();
    EXPECT_EQ(View.Take(), (std::vector<std::string>{"WaitForStep", "Deselect", "Select " + At("2"), "StepDone"}));
    Task->StepInto();
    Settle();
    EXPECT_EQ(View.Take(), (std::vector<std::string>{"WaitForStep", "Deselect", "Select " + At("add"), "StepDone"}));
    Task->StepInto();
    Settle();
    // The step that executes add has no next token to mark, so no Deselect or Select follows; the
    // run ends instead.
    EXPECT_EQ(View.Take(),
              (std::vector<std::string>{"WaitForStep", "RunDone", "Status Script Finished!", "Disable"}));
    EXPECT_FALSE(Task->GetRunning());
    EXPECT_EQ(Task->Result, 0);
    EXPECT_EQ(Model().GetScrSel(id)->NISel().UserData, 2); // greyed
    EXPECT_EQ(W(Task->PopResult().Get()), "3");
    // A command after the end changes nothing.
    Task->StepInto();
    Settle();
    EXPECT_TRUE(View.Take().empty());
    EXPECT_FALSE(Task->GetRunning());

    // Freed, the task leaves no display handler behind: a run of another task
    // that meets a flagged token goes through.
    Task.reset();
    // The window must not keep a pointer to a model that died with its task.
    EXPECT_EQ(View.FModel, nullptr);
    EXPECT_FALSE(static_cast<bool>(Interp->DbgDisplayEvent()));
}

TEST_F(ScriptDebuggerTest, StepOverRunsThroughACallAndStepIntoEntersIt) {
    const std::string text = "[B /p [P [A] /r 1 2 add def [A /r] ] def\n p 5 ]";
    // The limits enclose the procedure's statements, "/r 1 2 add def". Here they are 12 and 27, so
    // a token marked from 13 to 26 means the call was entered.
    const std::size_t bodyFrom = text.find("[A]") + 3, bodyTo = text.find(" [A /r]");
    for (const bool over : {true, false}) {
        SCOPED_TRACE(over ? "StepOver" : "StepInto");
        StartDebug("step.sct", text);
        bool entered = false;
        // The cap of 50 steps turns a run that never ends into a failed check below instead of a
        // hang.
        for (int steps = 0; Task->GetRunning() && steps < 50; ++steps) {
            for (const std::string& e : View.Take()) {
                // The trailing space keeps "SelectBreak" out. From "Select 16,1" the number is
                // parsed starting at character 7 and stops at the comma, giving 16.
                if (e.rfind("Select ", 0) != 0) continue;
                const std::size_t pos = std::stoul(e.substr(7));
                if (pos > bodyFrom && pos < bodyTo) entered = true;
            }
            if (over)
                Task->StepOver();
            else
                Task->StepInto();
            Settle();
        }
        EXPECT_FALSE(Task->GetRunning());
        EXPECT_EQ(entered, !over);
        EXPECT_EQ(Task->Result, 0) << Task->GetErrorMsg();
        // Results pop in reverse order: the 5 pushed last, then the 3 that p returned.
        EXPECT_EQ(W(Task->PopResult().Get()), "5");
        EXPECT_EQ(W(Task->PopResult().Get()), "3");
    }
}

TEST_F(ScriptDebuggerTest, AFailureMarksItsTokenAndShowsTheErrorAsStatus) {
    StartDebug("bad.sct", "[B 1\n nosuch ]");
    View.Take();
    Task->Run();
    Settle();
    EXPECT_EQ(View.Take(),
              (std::vector<std::string>{"Run", "Deselect", "Select " + At("nosuch"), "RefreshDbgViews",
                                        "Status [bad.sct, 2] Runtime error: object with name 'nosuch' not found"}));
    EXPECT_EQ(Task->Result, 1);
}

TEST_F(ScriptDebuggerTest, TheModelNotifiesChangesOnlyAndAddsUnseenScripts) {
    TScrModel model;
    std::vector<std::string> seen;
    model.SetOnChange([&](TScrModel& M) { seen.push_back(StateName(M.State())); });
    model.WaitForKey();
    model.WaitForKey();
    model.SetStatusLine("a");
    model.SetStatusLine("a");
    // A repeated state is told once, but a status line is told each time, even with the same text.
    EXPECT_EQ(seen, (std::vector<std::string>{"WaitForKey", "Status", "Status"}));

    const uint16_t id = Manager->GetStorageIDManager().CreateStorageID("dir\\other.sct");
    seen.clear();
    model.SelectNextInstruction(id, 4, 3);
    // The file is announced before the mark, so a window knows the script by the time it must show
    // a selection in it.
    EXPECT_EQ(seen, (std::vector<std::string>{"AddFile", "Select"}));
    EXPECT_EQ(model.FileList(), (std::vector<MyAnsiString>{"dir\\other.sct"}));
    model.AddScript("dir\\other.sct", id); // listed already
    EXPECT_EQ(model.ScrSelList().size(), 1u);
    // An id nobody knows marks nothing.
    model.SelectNextInstruction(999, 1, 1);
    EXPECT_EQ(model.FileList().size(), 1u);

    TScriptSelection sel(id);
    sel.AddBreak(10, 3, id);
    // The breakpoint at 10 with length 3 covers 10 to 12. Position 13 is just past it and raises,
    // while 12 still finds it.
    EXPECT_THROW_MSG(sel.DelBreakAtPos(13), Exception, "TScriptSelection.DelBreakAtPos: no selection at pos: 13 found");
    sel.DelBreakAtPos(12);
    EXPECT_EQ(sel.GetBrkCount(), 0);
}

TEST_F(ScriptDebuggerTest, ToggleBreakSetsAndRemovesAndABreakpointStopsTheRun) {
    const std::string text = "[B 1 2 add\n 'mul in a string' pop\n 3 4 mul ]";
    StartDebug("brk.sct", text);
    uint16_t id = 0;
    ASSERT_TRUE(Manager->GetStorageIDManager().NameExist("mem\\brk.sct", id));
    View.Take();
    // The search starts after the 4 because the string literal holds an earlier "mul" at 13; the
    // operator is at 39.
    const std::size_t mulPos = Source.find("mul", Source.find("4"));

    // Inside a string literal: nothing.
    Model().ToggleBreak(id, static_cast<int32_t>(Source.find("in a")));
    EXPECT_TRUE(View.Take().empty());
    // Twice at the same place: set, then removed.
    Model().ToggleBreak(id, static_cast<int32_t>(mulPos + 1));
    Model().ToggleBreak(id, static_cast<int32_t>(mulPos));
    EXPECT_EQ(View.Take(), (std::vector<std::string>{"SelectBreak " + At("mul", mulPos), "DeselectBreak " + At("mul", mulPos)}));
    EXPECT_EQ(Model().GetScrSel(id)->GetBrkCount(), 0);

    // Set: the run stops before the token, Run goes on to the end.
    Model().ToggleBreak(id, static_cast<int32_t>(mulPos));
    View.Take();
    Task->Run();
    Settle();
    EXPECT_EQ(View.Take(), (std::vector<std::string>{"Run", "Deselect", "Select " + At("mul", mulPos), "StepDone"}));
    EXPECT_TRUE(Task->GetRunning());
    // To the window a breakpoint looks like a finished step; the context's state tells them apart.
    EXPECT_EQ(SLContextImpl(Task->GetContext()).GetState(), isBreakpoint);
    Task->Run();
    Settle();
    EXPECT_FALSE(Task->GetRunning());
    EXPECT_EQ(W(Task->PopResult().Get()), "12");

    // The next run of the script stops there again.
    Task->Start();
    Settle();
    // Start waits at the first token again, so Run is needed to reach the breakpoint.
    Task->Run();
    Settle();
    EXPECT_TRUE(Task->GetRunning());
    EXPECT_EQ(SLContextImpl(Task->GetContext()).GetState(), isBreakpoint);
    Task->Abort();
    Settle();
    EXPECT_EQ(Task->GetErrorMsg(), "script task aborted");

    // A run without the debugger ignores the flag.
    auto plain = std::make_unique<TScriptTask>(nullptr, &Tasks);
    // Sharing the script object, instead of loading the text again, makes this run meet the very
    // token that was flagged.
    plain->SetScript(Task->GetScript());
    plain->SetContext(TRef<TSLContext>(Manager->CreateContext(false)).Get());
    plain->Start();
    // A task halted at the flag would stay running and fail here once the limit passes.
    ASSERT_TRUE(Pump.RunUntil([&] { return !plain->GetRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(plain->Result, 0) << plain->GetErrorMsg();
}

} // namespace
} // namespace vo::test
