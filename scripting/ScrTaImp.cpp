/*
 * Runs a script block in steps of an Mx task, with or without a debugger, and keeps a list of such
 * tasks that listeners can follow. Start, Abort and the step commands only set ScriptState and
 * make ScriptSignal ready; the work is done in Work, which picks one branch per step by that
 * state. A plain run goes from scStartRun through scRun and scFinished to Report, which returns to
 * scIdle; an error goes through Fail to scAborted and the same Report. Start needs a script and a
 * context, set by LoadScript or the setters. Script output goes to one program-wide console sink.
 */
#include "scripting/ScrTaImp.h"

#include <algorithm>
#include <string>

#include "kernel/Debug.h"
#include "platform/FileNames.h"
#include "scripting/ScrModel.h"
#include "storagelib/SL20Dbg.h"
#include "storagelib/SL20DbgHlp.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Prc.h"

namespace vo {

namespace {

// Held in a function so that it exists at first use, whatever the order of static initialisation.
// Empty until SetScriptErrorBeep fills it, which is why Fail tests it before the call.
std::function<void()>& ErrorBeep() {
    static std::function<void()> beep;
    return beep;
}

[[noreturn]] void Raise(const char* Method, const char* Text) {
    throw Exception(std::string(TScriptTask::ClassName()) + "." + Method + ": " + Text);
}

// The task whose display handler an interpreter holds (the last debug slice's).
struct TDisplayHolder {
    TSLInterpreter* Interpreter = nullptr;
    TScriptTask* Task = nullptr;
};
// Holds plain pointers, so it must not outlive what it names: RemoveDisplay clears it while its
// task still holds a reference to the interpreter, and ExecRun clears it when a run without
// debugger takes the handler off.
TDisplayHolder DisplayHolder;

} // namespace

void SetScriptErrorBeep(std::function<void()> Beep) { ErrorBeep() = std::move(Beep); }

// ---------------------------------------------------------------- TScriptTask

TScriptTask::TScriptTask(TSLInterpreter* Interpreter, TScriptTaskManager* Manager)
    : ScriptTask(TMxTask::CreateMain("ScriptTask")) {
    Init(Interpreter, Manager);
}

TScriptTask::TScriptTask(TMxScheduler& Scheduler, TSLInterpreter* Interpreter, TScriptTaskManager* Manager)
    : ScriptTask(std::make_unique<TMxTask>(Scheduler, "ScriptTask")) {
    Init(Interpreter, Manager);
}

// Shared by both constructors. Without a manager the program-wide one is used; the manager is kept
// as a plain pointer and told again in the destructor, so it must outlive the task.
void TScriptTask::Init(TSLInterpreter* Interpreter, TScriptTaskManager* Manager) {
    FInterpreter = TRef<TSLInterpreter>(Interpreter);
    FManager = Manager ? Manager : &ScriptTaskManager();
    // A shared cell with the task's address: the display handler holds it weakly and finds it
    // expired once the task is gone.
    FSelf = std::make_shared<TScriptTask*>(this);
    // The first step finds the task idle and lets it sleep on its signal.
    ScriptTask->SetOnExecute([this](TMxTask&) { Work(); });
    ScriptTask->Start();
    FTaskID = FManager->AnnounceCreation(*this);
}

// The order matters. The flag behind FDestroyed is set first, so that a Work or Report further up
// the stack, whose handler frees the task, returns without touching members. Display handler and
// context callback both lead back to this object and are taken off before the references go. The
// manager's listeners are called last and must not throw out of a destructor.
TScriptTask::~TScriptTask() {
    if (FDestroyed) *FDestroyed = true;
    // The Mx task first, so that no step of it runs any more.
    ScriptTask.reset();
    RemoveDisplay();
    FSelf.reset();
    FScriptDebugger.reset();
    Detach();
    FContext.Reset();
    FScript.Reset();
    FManager->AnnounceDestruction(*this);
}

void TScriptTask::Detach() {
    if (!FContext) return;
    FContext->SetOnContinue(nullptr);
    // The link is cleared only if it still names this task; a context that another task has taken
    // over keeps its new link.
    if (auto* c = dynamic_cast<TSLContextImplementation*>(FContext.Get()); c && c->ScriptTask() == this)
        c->SetScriptTask(nullptr);
}

// The interpreter is looked up at first need when none was given to the constructor, and then
// kept. Start calls this early, so that a missing storage manager raises to the caller instead of
// ending the run inside a step.
TSLInterpreter& TScriptTask::Interpreter() {
    if (!FInterpreter) {
        TStorageManager* manager = StorageManager();
        if (!manager) Raise("Start", "no storage manager");
        FInterpreter = TRef<TSLInterpreter>(&SLInterpreter(*manager));
    }
    return *FInterpreter;
}

TSLContextImplementation& TScriptTask::Ctx() { return SLContextImpl(FContext.Get()); }

void TScriptTask::SetScript(TSLBlock* Value) { FScript = TRef<TSLBlock>(Value); }

// Hooks the context's continue event to this task, so that the answer to a waiting native wakes
// it. The former context is detached first, as its event would go on calling into this task.
void TScriptTask::SetContext(TSLContext* Value) {
    if (Value == FContext.Get()) return;
    Detach();
    FContext = TRef<TSLContext>(Value);
    if (FContext) FContext->SetOnContinue([this](TSLContext* Sender) { Continue(Sender); });
}

void TScriptTask::Clear() {
    // The interpreter must not lose the context it runs.
    if (GetRunning()) Raise("Clear", "script task running");
    Detach();
    FContext.Reset();
    FScript.Reset();
    FErrorMsg.clear();
}

void TScriptTask::PushParameter(TSLObject* Par) {
    if (!FContext) Raise("PushParameter", "Context not initialized");
    FContext->OperandStackInterface()->Push(Par);
}

// The reference is taken before the pop: once off the stack, the object might have no other owner.
TRef<TSLObject> TScriptTask::PopResult() {
    if (!FContext) Raise("PopResult", "Context not initialized");
    TStackInterface& ops = *FContext->OperandStackInterface();
    TRef<TSLObject> top(ops.GetObjAtIndex(0));
    ops.Pop(false);
    return top;
}

// Whatever can fail comes before the two setters, so a missing or wrong object leaves the former
// script and context in place. The stored object stays referenced until SetScript holds the block
// itself.
void TScriptTask::LoadScript(const MyAnsiString& Name) {
    TStorageManager* manager = StorageManager();
    if (!manager) Raise("LoadScript", "no storage manager");
    TRef<TSLStorageObject> stored(manager->GetObject(Name, saRead, FDebug || ReadPositions));
    TSLObject* data = stored->GetData();
    if (!data || !data->InheritsFrom(TSLBlock::ClassInfo))
        throw Exception(std::string(ClassName()) + ".LoadScript: '" + Name + "' is not a script block");
    TRef<TSLContext> context(manager->CreateContext(false));
    SetScript(static_cast<TSLBlock*>(data));
    SetContext(context.Get());
    context->SetScriptName(Name);
}

// Only prepares the run and wakes the task; the first token is executed in a later step. It is
// allowed from scIdle alone, which Report sets before it calls OnResponse, so a response handler
// may start the task again.
void TScriptTask::Start() {
    if (ScriptState != scIdle) Raise("Start", "script task not idle");
    if (!FScript) Raise("Start", "no script");
    if (!FContext) Raise("Start", "Context not initialized");
    Interpreter(); // made before the run begins
    TSLContextImplementation& c = Ctx();
    c.PushBlock(FScript.Get());
    c.Reset();
    Aborted = false;
    auto* top = static_cast<TSLDictionary*>(c.DictStack().GetObjAtIndex(0));
    // A "log" already defined in this dictionary is kept, so a context used for a second run gets
    // no second entry.
    if (!top->GetNameExists("log")) top->AddObject("log", MakeRef<TSLScriptLogProcedure>().Get());
    c.SetScriptTask(this);
    if (FDebug) {
        InstallDisplay();
        if (!FScriptDebugger) FScriptDebugger = TScriptDebuggerFactory().CreateScriptDebugger();
        FScriptDebugger->SetContext(&c);
        c.SetDebug(true);
        FScriptDebugger->Clear();
        // Forgets the mark of the former run. MarkInDebugger skips a mark equal to FMarked, so a
        // leftover one would suppress the same token in this run.
        FMarked = {};
        uint16_t id = 0;
        TStorageManager* manager = StorageManager();
        if (manager && !c.ScriptName().empty() && manager->GetStorageIDManager().NameExist(c.ScriptName(), id))
            FScriptDebugger->AddScript(c.ScriptName(), id);
        else if (const TDbgInfo* info = GetDbgInfo(FScript.Get()); manager && info && info->GetStorageID() != 0)
            // Read under another name (a plug-in's complete name): the name
            // its storage id was given.
            FScriptDebugger->AddScript(
                manager->GetStorageIDManager().GetIDInfo(info->GetStorageID()).Name, info->GetStorageID());
        FScriptDebugger->WaitForKey();
        FScriptDebugger->SetScriptTask(this);
        ScriptState = scStartStepInto;
    } else {
        c.SetDebug(false);
        ScriptState = scStartRun;
    }
    // Ends the endless sleep of the idle branch in Work. The state is already set by now, and the
    // woken step chooses its branch by it.
    ScriptSignal.SetReady(true);
}

// Marks the run as aborted; Work reports it in a later step. A run already in scFinished or
// scAborted is left alone, so a result that waits to be reported isn't turned into an abort.
void TScriptTask::Abort() {
    switch (ScriptState) {
    case scStartRun:
    case scStartStepInto:
    case scRun:
    case scStepInto:
    case scStepOver:
        ScriptState = scAborted;
        FErrorMsg = "script task aborted";
        Aborted = true;
        // Woken in every case: a task that sleeps without time-out (waiting
        // for a native, at a breakpoint, between steps) sees it at once, and
        // one that is due anyway loses nothing.
        ScriptSignal.SetReady(true);
        break;
    default:
        break;
    }
}

bool TScriptTask::InRunState() const noexcept {
    return ScriptState == scRun || ScriptState == scStepInto || ScriptState == scStepOver;
}

// An answer that arrives after the run has ended or been aborted is ignored here.
void TScriptTask::Continue(void*) {
    if (InRunState()) ScriptSignal.SetReady(true);
}

// The new state becomes the Mode of the next ExecRun. If a native is still waiting, the wake-up
// doesn't cut its wait short: ExecRun sleeps again for the rest, and the step is done afterwards.
void TScriptTask::StepInto() {
    if (!InRunState()) return;
    ScriptState = scStepInto;
    ScriptSignal.SetReady(true);
    if (FScriptDebugger) FScriptDebugger->WaitForStep();
}

void TScriptTask::StepOver() {
    if (!InRunState()) return;
    ScriptState = scStepOver;
    ScriptSignal.SetReady(true);
    if (FScriptDebugger) FScriptDebugger->WaitForStep();
}

void TScriptTask::Run() {
    if (!InRunState()) return;
    ScriptState = scRun;
    ScriptSignal.SetReady(true);
    if (FScriptDebugger) FScriptDebugger->Run();
}

void TScriptTask::Work() {
    try {
        switch (ScriptState) {
        case scIdle:
            ScriptSignal.SetReady(false);
            ScriptTask->WaitFor(ScriptSignal, MxInfinite);
            break;
        case scStartRun:
        case scStartStepInto: {
            // Switched before OnStart is called, so a handler that aborts the run has its
            // scAborted kept for the next step.
            ScriptState = ScriptState == scStartRun ? scRun : scStepInto;
            if (OnStart) {
                bool destroyed = false;
                // A flag on the stack, which the destructor sets if the handler frees the task.
                // The handler is called through a copy, because freeing the task or assigning
                // OnStart would destroy the function object while it runs.
                FDestroyed = &destroyed;
                const auto handler = OnStart;
                handler(*this);
                if (destroyed) return;
                FDestroyed = nullptr;
            }
            break;
        }
        case scRun:
        case scStepInto:
        case scStepOver:
            ExecRun(ScriptState);
            break;
        case scFinished:
            Report(0);
            break;
        case scAborted:
            Report(1);
            break;
        }
    } catch (const std::exception& e) {
        FDestroyed = nullptr;
        Fail(e);
    }
}

// Runs the jobs left for the end of the run and returns the result, which a failing job turns from
// 0 into 1. Example: with AResult 0 and two jobs that throw "x" and "y", the first sets FErrorMsg
// to "Runtime error: x", with the script's name in front if it has one, and the second appends ";
// at the end of the script: y". A failure doesn't keep the later jobs from running.
uint8_t TScriptTask::EndRunWork(uint8_t AResult) {
    std::vector<std::function<void()>> work;
    // Swapped out first: a job that registers another one changes the member list, not the one
    // being walked, and no job runs twice.
    work.swap(FRunEndWork);
    for (const auto& job : work) {
        if (!job) continue;
        try {
            job();
        } catch (const std::exception& e) {
            const MyAnsiString text = SLReportText(e);
            if (AResult == 0) {
                const MyAnsiString file = FContext ? NamePart(FContext->ScriptName()) : MyAnsiString();
                FErrorMsg = (file.empty() ? "" : "[" + file + "] ") + "Runtime error: " + text;
                AResult = 1;
            } else {
                FErrorMsg += "; at the end of the script: " + text;
            }
            LogError(FErrorMsg);
        }
    }
    return AResult;
}

// Ends a run: end work, result, debugger display, then OnResponse. After a runtime error neither
// debugger branch applies, since AResult is 1 and Aborted is false, so the error text Fail put in
// the status line stays.
void TScriptTask::Report(uint8_t AResult) {
    AResult = EndRunWork(AResult);
    Result = AResult;
    // Idle before the handler is called, or a Start from within OnResponse would raise "script
    // task not idle".
    ScriptState = scIdle;
    if (auto* c = dynamic_cast<TSLContextImplementation*>(FContext.Get()); c && c->ScriptTask() == this)
        c->SetScriptTask(nullptr);
    const bool autoFree = FAutoFree;
    if (FDebug && FScriptDebugger && AResult == 0) {
        // The mark goes to the last token the run executed (a run to the
        // end leaves it where the run began), which is then greyed.
        if (auto* c = dynamic_cast<TSLContextImplementation*>(FContext.Get()))
            MarkInDebugger(c->GetLastShownToken());
        FScriptDebugger->SetStatusLine("Script Finished!");
        FScriptDebugger->DeselectNextInstruction();
    } else if (FDebug && FScriptDebugger && Aborted) {
        // Aborted from outside the debugger (task manager, closing the
        // window): the window must not go on offering steps of a run that
        // is over, with its next token still marked.
        FScriptDebugger->RunDone();
        FScriptDebugger->SetStatusLine(ScriptAbortedStatus);
        FScriptDebugger->DeselectNextInstruction();
    }
    if (OnResponse) {
        // The handler may free the task (unless it frees itself) or start it
        // again.
        bool destroyed = false;
        FDestroyed = &destroyed;
        const auto handler = OnResponse;
        try {
            handler(*this);
        } catch (const std::exception& e) {
            LogError(std::string(ClassName()) + ".OnResponse: " + e.what());
        }
        // The task is gone: no member may be read from here on, which is why the flag is a local.
        if (destroyed) return;
        FDestroyed = nullptr;
    }
    // A task that the handler started again is no longer idle and is not freed under its new run.
    if (autoFree && ScriptState == scIdle) DoAutoFree();
}

// One slice of the run: settles a breakpoint or wait left from the last slice, lets the
// interpreter go on in the given mode, then sleeps as the context's state asks.
void TScriptTask::ExecRun(TScriptState Mode) {
    TSLContextImplementation& c = Ctx();
    if (c.GetState() == isBreakpoint) c.ResumeAfterBreakpoint(this);
    if (c.GetState() == isWaiting) {
        // Still waiting means that no answer came. Example: a wait of 500 ms begun at tick 10000
        // sets FWaitUntil to 10500; a step command at 10200 leaves a rest of 300, and the task
        // sleeps for that. With FWaitUntil at -1 it sleeps without end again. After a time-out, or
        // with no rest left, Resume lets the script go on.
        if (ScriptTask->ExecuteInfo() != eiTimeout && FWaitUntil >= 0) {
            const int64_t rest = FWaitUntil - MyGetTickCount();
            if (rest > 0) {
                // Woken (by a debugger command) before the native's wait
                // ended without an answer: the rest of the wait.
                ScriptSignal.SetReady(false);
                ScriptTask->WaitFor(ScriptSignal, rest);
                return;
            }
        } else if (ScriptTask->ExecuteInfo() != eiTimeout) {
            ScriptSignal.SetReady(false);
            ScriptTask->WaitFor(ScriptSignal, MxInfinite);
            return;
        }
        c.Resume(this);
        if (Mode == scStepInto && FScriptDebugger) FScriptDebugger->StepDone();
    }
    TSLInterpreter& interpreter = Interpreter();
    // Installed anew in each debug slice: tasks can share one interpreter, which has one display
    // handler, and the tokens must reach the task that is running now.
    if (FDebug)
        InstallDisplay();
    else if (interpreter.DbgDisplayEvent()) {
        // A run without the debugger never stops at breakpoints and tells no
        // debugger of its tokens.
        interpreter.SetDbgDisplayEvent(nullptr);
        if (DisplayHolder.Interpreter == &interpreter) DisplayHolder = {};
    }
    bool done = false;
    switch (Mode) {
    case scRun: done = interpreter.Run(&c); break;
    case scStepInto: done = interpreter.StepInto(&c); break;
    case scStepOver: done = interpreter.StepOver(&c); break;
    default: Raise("ExecRun", "internal error");
    }
    // The script aborted itself: reported at the next step, whatever it
    // began after the abort.
    if (ScriptState == scAborted) return;
    if (done) {
        if (FDebug && FScriptDebugger) FScriptDebugger->RunDone();
        ScriptState = scFinished;
        return;
    }
    ScriptSignal.SetReady(false);
    switch (c.GetState()) {
    case isExecuting:
    case isBreakpoint:
        ScriptTask->WaitFor(ScriptSignal, MxInfinite);
        if (FDebug && FScriptDebugger) FScriptDebugger->StepDone();
        break;
    case isWaiting: {
        const int32_t timeout = std::max<int32_t>(c.Timeout(), 0);
        // A negative time-out counts as 0 and ends at once; -1 marks a wait without end, for which
        // no rest can be worked out.
        FWaitUntil = timeout >= MxInfinite ? -1 : MyGetTickCount() + timeout;
        ScriptTask->WaitFor(ScriptSignal, timeout);
        break;
    }
    case isWaitZero:
        ScriptTask->WaitFor(ScriptSignal, 0);
        break;
    default:
        throw Exception("invalid interpreter state");
    }
}

// Turns an exception of a step into the run's error message, of the form "[file, line] Runtime
// error: ..." when the failing token has a known place. The exception token is preferred to the
// unresolved one. Only the state is set here; Report is called by the next step that finds
// scAborted.
void TScriptTask::Fail(const std::exception& E) {
    ScriptState = scAborted;
    MyAnsiString text = "Runtime error: internal error";
    try {
        auto* c = dynamic_cast<TSLContextImplementation*>(FContext.Get());
        TSLObject* where = nullptr;
        if (c) where = c->GetExceptToken() ? c->GetExceptToken() : c->GetUnresolvedToken();
        const MyAnsiString file = GetDbgFile(where);
        if (!file.empty()) {
            text = "[" + file + ", " + GetDbgLine(where) + "] Runtime error: ";
            if (FDebug && FScriptDebugger) {
                // Cleared so that MarkInDebugger selects the token even if it was the last one
                // marked.
                FMarked = {};
                MarkInDebugger(where);
                FScriptDebugger->RefreshDbgViews();
            }
        } else {
            text = "Runtime error: ";
        }
        text += SLReportText(E);
    } catch (const std::exception&) {
    }
    FErrorMsg = text;
    LogError(text);
    if (FDebug && FScriptDebugger) {
        try {
            FScriptDebugger->SetStatusLine(text);
        } catch (const std::exception&) {
        }
    }
    if (ErrorBeep()) ErrorBeep()();
}

// Called by the interpreter through the handler from InstallDisplay. A token without debug
// information, or with position 0, has no place to show, so the selection is removed.
void TScriptTask::DbgEvent(TSLObject* Token) {
    if (!FScriptDebugger) return;
    const TDbgInfo* info = GetDbgInfo(Token);
    if (info && info->GetTokPos() != 0) {
        FMarked = {info->GetStorageID(), info->GetTokPos(), info->GetTokLength()};
        FScriptDebugger->SelectNextInstruction(FMarked.ID, FMarked.Pos, FMarked.Len);
    } else {
        FScriptDebugger->DeselectNextInstruction();
    }
}

void TScriptTask::MarkInDebugger(const TSLObject* Token) {
    const TDbgInfo* info = GetDbgInfo(Token);
    if (!FScriptDebugger || !info) return;
    const TMark mark{info->GetStorageID(), info->GetTokPos(), info->GetTokLength()};
    if (mark == FMarked) return; // marked already: nothing changes on screen
    FMarked = mark;
    FScriptDebugger->SelectNextInstruction(mark.ID, mark.Pos, mark.Len);
}

void TScriptTask::InstallDisplay() {
    TSLInterpreter& interpreter = Interpreter();
    std::weak_ptr<TScriptTask*> self = FSelf;
    // Captures the weak pointer and not the task, because the interpreter may keep the handler
    // longer than the task lives.
    interpreter.SetDbgDisplayEvent([self](TSLObject* Token) {
        if (const auto task = self.lock()) (*task)->DbgEvent(Token);
    });
    DisplayHolder = {&interpreter, this};
}

void TScriptTask::RemoveDisplay() {
    // Another debug task may have installed its own handler since, and that one must stay.
    if (DisplayHolder.Task == this) {
        DisplayHolder.Interpreter->SetDbgDisplayEvent(nullptr);
        DisplayHolder = {};
    }
}

// Hands ownership of the task to a pooled object that deletes it, so an auto-free task must have
// been made with new and must have no other owner left.
void TScriptTask::DoAutoFree() {
    // Freed by the pool's next purge, after this step has returned.
    (void)NewRefObj<TAutoFree>(true, std::unique_ptr<TScriptTaskInterface>(this));
}

// ---------------------------------------------------------------- factory and "log"

TScriptTaskFactory::TScriptTaskFactory(TSLInterpreter* Interpreter, TScriptTaskManager* Manager)
    : FInterpreter(Interpreter), FManager(Manager) {}

std::unique_ptr<TScriptTaskInterface> TScriptTaskFactory::CreateScriptTask() {
    return std::make_unique<TScriptTask>(FInterpreter.Get(), FManager);
}

namespace {

// Ending a line is put off until the next one begins. Example: ScriptConsoleLine "a", then "b",
// ScriptConsoleAppend "c" and ScriptConsoleFinish send "a", "\nb", "c" and "\n", which reads as
// the lines "a" and "bc".
struct TScriptConsole {
    std::function<void(const MyAnsiString&)> Sink;
    bool Open = false; // the last line is not ended yet
};
TScriptConsole& Console() {
    static TScriptConsole console;
    return console;
}

} // namespace

void SetScriptConsole(std::function<void(const MyAnsiString& Text)> Sink) {
    Console().Sink = std::move(Sink);
    // A new sink starts on a fresh line and gets no line end that belonged to the former one.
    Console().Open = false;
}

void ScriptConsoleLine(const MyAnsiString& Text) {
    TScriptConsole& c = Console();
    if (!c.Sink) return;
    c.Sink(c.Open ? "\n" + Text : Text);
    c.Open = true;
}

void ScriptConsoleAppend(const MyAnsiString& Text) {
    TScriptConsole& c = Console();
    if (!c.Sink) return;
    c.Sink(Text);
    c.Open = true;
}

// Ends the open line, if there is one; a second call in a row sends nothing.
void ScriptConsoleFinish() {
    TScriptConsole& c = Console();
    if (c.Sink && c.Open) c.Sink("\n");
    c.Open = false;
}

namespace {
bool NoUser = false;
} // namespace

void SetNoUserAtScreen(bool Value) {
    NoUser = Value;
}

bool NoUserAtScreen() {
    return NoUser;
}

MyAnsiString NoUserText(const MyAnsiString& Method) {
    return Method + ": nobody can answer: the program runs without windows";
}

void TSLScriptLogProcedure::Execute(TSLContext* Context) {
    // (Read by a person, in the window and on the terminal: the letters
    // code page 1252 lacks as they are.)
    const MyAnsiString text = Context->ContextInterface()->PopKeptString();
    LogInfo(text);
    ScriptConsoleLine(text);
}

// ---------------------------------------------------------------- TScriptTaskManager

int32_t TScriptTaskManager::AnnounceCreation(TScriptTask& Item) {
    // Listeners are told while the task is already in the list but its number is not yet handed
    // out. Destruction leaves the counter alone, so a later task doesn't get the number of one
    // that has gone.
    TaskList.push_back(&Item);
    Notify();
    return ++FTaskIDCount;
}

void TScriptTaskManager::AnnounceDestruction(TScriptTask& Item) {
    // Removed before Notify, so that listeners no longer find the dying task in the list. A task
    // that isn't listed still causes a notification.
    const auto it = std::find(TaskList.begin(), TaskList.end(), &Item);
    if (it != TaskList.end()) TaskList.erase(it);
    Notify();
}

TScriptTask& TScriptTaskManager::GetTask(int32_t Index) const {
    if (Index < 0 || Index >= GetCount())
        throw Exception("TScriptTaskManager.GetTask: index " + std::to_string(Index) + " out of range");
    return *TaskList[static_cast<std::size_t>(Index)];
}

int32_t TScriptTaskManager::IndexOf(const TScriptTaskInterface* Task) const {
    for (std::size_t i = 0; i < TaskList.size(); ++i)
        if (TaskList[i] == Task) return static_cast<int32_t>(i);
    return -1;
}

int32_t TScriptTaskManager::GetCountRunning() const {
    return static_cast<int32_t>(std::count_if(TaskList.begin(), TaskList.end(), [](TScriptTask* t) {
        return t->GetRunning();
    }));
}

// The returned token is what RemoveOnChangeListener needs, as function objects can't be compared
// with each other. An unknown token is ignored there.
int32_t TScriptTaskManager::AddOnChangeListener(TOnChangeEvent OnChangeEvent) {
    FOnChangeListenerList.push_back({++FNextToken, std::move(OnChangeEvent)});
    return FNextToken;
}

void TScriptTaskManager::RemoveOnChangeListener(int32_t Token) {
    const auto it = std::find_if(FOnChangeListenerList.begin(), FOnChangeListenerList.end(),
                                 [Token](const TOnChangeEventClass& L) { return L.Token == Token; });
    if (it != FOnChangeListenerList.end()) FOnChangeListenerList.erase(it);
}

void TScriptTaskManager::Notify() {
    // A listener may add or remove listeners: the list as it was.
    const std::vector<TOnChangeEventClass> listeners = FOnChangeListenerList;
    for (const TOnChangeEventClass& l : listeners)
        if (l.OnChangeEvent) l.OnChangeEvent(*this);
}

TScriptTaskManager& ScriptTaskManager() {
    static TScriptTaskManager manager;
    return manager;
}

} // namespace vo
