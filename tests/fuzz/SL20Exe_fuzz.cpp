// Fuzz target of the interpreter: any input is read as the body of a block
// and run for a bounded time, once in plain runs (the interpreter's fast
// path) and once token by token (its plain steps); when both end within
// their budgets they must end alike: the same failure text, or the same
// operand stack and top dictionary, down to which of their places hold one
// object (what "assign" through one place shows through the others). No
// crash, no hang, no size that ends the process.
//
// The names that reach outside the process (files, folders, dialogs, stored
// objects, class loading) and those whose results depend on the clock are
// taken out of the System dictionary, so no input touches the machine's
// files. The size limits are lowered to what the fuzzer's memory allows.
//
// Reference cycles a script makes (a dictionary holding itself) are the
// language's business: those still reachable from the context are broken
// after each input, and leak checking is off for this target, because a
// cycle the script dropped can be reached by nobody.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storagelib/RefObj.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20StStrm.h"
#include "storagelib/SL20Sto.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// libFuzzer's own leak check off (a flag given on the command line wins).
extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    static std::vector<char*> args;
    static char noLeaks[] = "-detect_leaks=0";
    args.assign(*Argv, *Argv + *Argc);
    args.insert(args.begin() + (args.empty() ? 0 : 1), noLeaks);
    args.push_back(nullptr);
    *Argc = static_cast<int>(args.size()) - 1;
    *Argv = args.data();
    return 0;
}

namespace {

using namespace vo;

// Names taken out of the System dictionary.
constexpr const char* RemovedNames[] = {
    // files, folders and stored objects
    "chdir", "createdir", "deletefile", "directoryexists", "fileexist", "filegetattr", "filesearch",
    "forcedirectories", "getcurrentdir", "getdir", "getdircontents", "removedir", "renamefile", "setcurrentdir",
    "loadobj", "loadstoobj", "saveobj", "import",
    // dialogs and sounds
    "msgdlg", "beep",
    // the clock and the program-wide object handles: the two runs of an
    // input must see the same values
    "date", "time", "datetime", "objtoint", "inttoobj"};

// Budgets per input: plain runs of 1 ms slices, steps of the step-by-step
// run.
constexpr int PlainCalls = 20;
constexpr int Steps = 20000;

struct TEnvironment {
    TEnvironment() {
        Manager = std::make_unique<TStorageManager>("C:\\fuzz\\");
        Interp = SLInstallScriptEngine(*Manager);
        Interp->TimeSlice = 1;
        // Stacks and sizes small enough for the fuzzer's memory, large
        // enough for every ordinary script.
        Interp->MaxFrames = 2000;
        Interp->MaxOperands = 200000;
        Interp->MaxDicts = 4000; // (a call pushes a frame and a dictionary)
        SLSizeLimits().MaxCapacity = 1 << 16;
        SLSizeLimits().MaxStringLength = 1 << 22;
        TSLDictionary& system = *Manager->GetSystemDict();
        for (const char* name : RemovedNames)
            if (system.GetNameExists(name)) system.DelObjWithName(name);
    }
    std::unique_ptr<TStorageManager> Manager;
    TSLInterpreter* Interp = nullptr;
};

TEnvironment& Env() {
    static TEnvironment env;
    return env;
}

// A bounded description of a value: classes, contents and names, at most a
// few levels and bytes (values may be deep or large). An object met before
// in the same description is told by the number of its first meeting
// (Seen), so cycles and shared objects show.
void Describe(std::string& Out, TSLObject* Obj, std::unordered_map<TSLObject*, std::size_t>& Seen, int Depth) {
    if (Out.size() > 4096) return;
    if (!Obj) {
        Out += "nil ";
        return;
    }
    if (const auto it = Seen.find(Obj); it != Seen.end()) {
        Out += "=" + std::to_string(it->second) + " ";
        return;
    }
    Seen.emplace(Obj, Seen.size());
    Out += Obj->ClassName();
    Out += Obj->GetExecutable() ? "x" : "-";
    if (dynamic_cast<TSLComposite*>(Obj)) {
        if (Depth > 32) {
            Out += "@ ";
            return;
        }
        Out += "[";
        if (auto* r = dynamic_cast<TSLRecord*>(Obj)) {
            Describe(Out, r->GetData(), Seen, Depth + 1);
        } else if (auto* d = dynamic_cast<TSLDictionary*>(Obj)) {
            for (int i = 0; i < d->GetCount() && Out.size() <= 4096; ++i) {
                Out += "/" + d->GetNameAtIndex(i) + " ";
                Describe(Out, d->GetObjAtIndex(i), Seen, Depth + 1);
            }
        } else if (auto* col = dynamic_cast<TSLCollection*>(Obj)) {
            for (int i = 0; i < col->GetCount() && Out.size() <= 4096; ++i)
                Describe(Out, col->GetObjAtIndex(i), Seen, Depth + 1);
        }
        Out += "] ";
        return;
    }
    if (auto* n = dynamic_cast<TSLLongint*>(Obj)) Out += std::to_string(n->GetLongintValue());
    if (auto* f = dynamic_cast<TSLDouble*>(Obj)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%a", f->GetDoubleValue());
        Out += buf;
    }
    if (auto* t = dynamic_cast<TSLString*>(Obj)) Out += "'" + MyAnsiString(t->GetStringValue().substr(0, 64)) + "'";
    if (auto* b = dynamic_cast<TSLBoolean*>(Obj)) Out += b->GetBooleanValue() ? "#1" : "#0";
    if (auto* id = dynamic_cast<TSLIdent*>(Obj)) Out += id->GetIdentValue();
    Out += " ";
}

enum class TMode { Plain,
                   Steps };

struct TOutcome {
    bool Ended = false; // within the budget
    bool Failed = false;
    std::string Text; // the failure's text, or the operand stack and the top dictionary
    bool StackOverflow = false;
};

// Runs Script in a new context of the environment; what it ended with. The
// values the run leaves are emptied of their cycles afterwards.
TOutcome Run(TSLBlock* Script, TMode Mode) {
    TEnvironment& env = Env();
    TRef<TSLContextImplementation> c(&SLContextImpl(env.Manager->CreateContext(false)));
    TOutcome out;
    try {
        c->PushBlock(Script);
        for (int n = 0; n < (Mode == TMode::Plain ? PlainCalls : Steps); ++n) {
            if (c->GetState() == isWaiting) c->Resume(nullptr); // a wait ends at once, as by its time-out
            if (Mode == TMode::Plain ? env.Interp->Run(c.Get()) : env.Interp->StepInto(c.Get())) {
                out.Ended = true;
                break;
            }
        }
    } catch (const Exception& e) {
        out.Ended = true;
        out.Failed = true;
        out.Text = e.what();
        out.StackOverflow = out.Text.find("stack overflow") != std::string::npos;
    }
    if (out.Ended && !out.Failed) {
        std::unordered_map<TSLObject*, std::size_t> seen;
        TSLContextStack& ops = c->OperandStack();
        for (int i = ops.Count() - 1; i >= 0; --i) Describe(out.Text, ops.At(i), seen, 0);
        out.Text += "| ";
        Describe(out.Text, c->DictStack().Items().back().Get(), seen, 0);
    }
    // Every cycle still reachable from the context is broken; the System and
    // Create dictionaries at the bottom of the dictionary stack are shared
    // by all contexts and stay.
    std::vector<TRef<TSLObject>> roots;
    for (const TRef<TSLObject>& v : c->OperandStack().Items()) roots.emplace_back(v);
    const TSLObjectList& dicts = c->DictStack().Items();
    const TSLObject* system = env.Manager->GetSystemDict();
    const TSLObject* create = dicts.size() > 1 ? dicts[1].Get() : nullptr;
    for (const TRef<TSLObject>& d : dicts)
        if (d.Get() != system && d.Get() != create) roots.emplace_back(d);
    TSLDictionary& spaces = c->NameSpaceDict();
    for (int i = 0; i < spaces.GetCount(); ++i) {
        TSLObject* ns = spaces.GetObjAtIndex(i);
        if (ns != system && ns != create) roots.emplace_back(ns);
    }
    c.Reset();
    for (const TRef<TSLObject>& r : roots) SLBreakReferenceCycles(r.Get());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace vo;
    Env();
    const std::string text = "[B\n" + std::string(reinterpret_cast<const char*>(Data), Size) + "\n]";
    // Odd sizes with debug records: frames then take their slower paths.
    const bool debug = Size % 2 == 1;
    TOutcome outcomes[2];
    for (const TMode mode : {TMode::Plain, TMode::Steps}) {
        // Each run its own script: breaking the cycles of one run may empty
        // the script's own composites.
        TRef<TSLObject> script;
        try {
            script = fuzz::ReadText(text, debug);
        } catch (const Exception&) {
            return 0;
        }
        outcomes[static_cast<int>(mode)] = Run(SLCast<TSLBlock>(script.Get()), mode);
        SLBreakReferenceCycles(script.Get());
    }
    PurgeAutoReleasePool();
    const TOutcome& plain = outcomes[0];
    const TOutcome& steps = outcomes[1];
    // A stack overflow is found after a slice in plain runs, after the step
    // in steps: a run that passes a limit for a moment may fail in one and
    // not in the other.
    if (plain.Ended && steps.Ended && !plain.StackOverflow && !steps.StackOverflow &&
        (plain.Failed != steps.Failed || plain.Text != steps.Text))
        fuzz::Fail("plain runs and steps end differently",
                   text + "\n--- plain " + (plain.Failed ? "failed: " : "ended: ") + plain.Text + "\n--- steps " +
                       (steps.Failed ? "failed: " : "ended: ") + steps.Text);
    return 0;
}
