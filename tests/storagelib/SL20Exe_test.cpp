// The interpreter and its contexts: time slices, states, waiting and
// re-execution, failure mapping, name resolution, the context interface and
// the debugger hooks.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ios>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ScriptTestUtil.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20Exe.h"

namespace vo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Natives of the tests, added to a context's Global dictionary.
class TCountingWait : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TCountingWait, TSLInternalProcedure)
public:
    void Execute(TSLContext* Context) override {
        ++Calls;
        Context->ContextInterface()->SetUserValue(UserValue);
        Context->ContextInterface()->Wait(this, 250);
    }
    int Calls = 0;
    int32_t UserValue = 0;
};

// Waits for an outside completion (user value 1), then pushes what came.
class TAwaitResult : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TAwaitResult, TSLInternalProcedure)
public:
    void Execute(TSLContext* Context) override {
        TContextInterface& ci = *Context->ContextInterface();
        ++Calls;
        if (ci.GetUserValue() == 0) {
            ci.SetUserValue(1);
            ci.Wait(this, 5000);
            return;
        }
        ci.SetUserValue(0);
        ci.PushString(Result.empty() ? "no result" : Result);
    }
    int Calls = 0;
    std::string Result;
};

// Works in steps with the help of the script: pushes 'a', has "helper" run,
// then pushes 'c'.
class TStepper : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TStepper, TSLInternalProcedure)
public:
    void Execute(TSLContext* Context) override {
        TContextInterface& ci = *Context->ContextInterface();
        ++Calls;
        if (ci.GetUserValue() == 0) {
            ci.PushString("a");
            if (SetFirst) ci.SetUserValue(1);
            ci.ExecuteName("helper");
            if (!SetFirst) ci.SetUserValue(1); // too late: the helper's frame is on top now
            return;
        }
        ci.PushString("c");
        ci.SetUserValue(0);
    }
    int Calls = 0;
    bool SetFirst = true;
};

class TFailing : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TFailing, TSLInternalProcedure)
public:
    void Execute(TSLContext*) override { throw Exception("native failed"); }
};

// Fails with an exception of the language's library, as a native that reads
// files through it may.
class TLibraryFailing : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TLibraryFailing, TSLInternalProcedure)
public:
    std::function<void()> Throw;
    void Execute(TSLContext*) override { Throw(); }
};

// Fails as the platform does when memory cannot be had; with Mapped true
// while an earlier failure is still on its way to a handler.
class TOutOfMemory : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TOutOfMemory, TSLInternalProcedure)
public:
    void Execute(TSLContext* Context) override {
        if (Mapped) SLContextImpl(Context).SetExceptionMapped(true);
        if (TooLong) throw std::length_error("vector::reserve");
        throw std::bad_alloc();
    }
    bool Mapped = false;
    bool TooLong = false;
};

// Keeps the frame it runs in (the tokenizer on top of the execution stack).
class TFrameKeeper : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TFrameKeeper, TSLInternalProcedure)
public:
    void Execute(TSLContext* Context) override { Kept.emplace_back(SLContextImpl(Context).TopTokenizer()); }
    std::vector<TRef<TSLTokenizer>> Kept;
};

// Keeps the dictionary on top of the dictionary stack (a call's own while
// the call runs).
class TDictKeeper : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TDictKeeper, TSLInternalProcedure)
public:
    void Execute(TSLContext* Context) override {
        Kept.emplace_back(static_cast<TSLDictionary*>(SLContextImpl(Context).DictStack().At(0)));
    }
    std::vector<TRef<TSLDictionary>> Kept;
};

// Notes the program-wide count of references each time it runs.
class TRefCountMark : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TRefCountMark, TSLInternalProcedure)
public:
    void Execute(TSLContext*) override { Counts.push_back(RefObjManager().GetRefCount()); }
    std::vector<int32_t> Counts;
};

// Two names of Length letters and digits, both starting with Prefix, that
// differ but hash alike (SLHashName): only their spelling tells them apart.
// (Found among names made up at random: some two of a few hundred thousand
// share their hash.)
std::pair<std::string, std::string> NamesOfOneHash(const std::string& Prefix, std::size_t Length) {
    static constexpr char Symbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(Length);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Symbols - 2);
    std::unordered_map<uint32_t, std::string> seen;
    std::string name = Prefix;
    name.resize(Length);
    for (int tries = 0; tries < 4000000; ++tries) {
        for (std::size_t k = Prefix.size(); k < Length; ++k) name[k] = Symbols[pick(random)];
        const auto [it, added] = seen.emplace(SLHashName(name), name);
        if (!added && it->second != name) return {it->second, name};
    }
    return {};
}

class InterpreterTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A call returns only when the script finishes, waits or stops, however
        // slow the machine; the tests of time slices set their own.
        Interp->TimeSlice = 600000;
    }
    template <class T>
    T* AddNative(TSLContextImplementation& C, const char* Name) {
        TRef<T> p = MakeRef<T>();
        auto* global = static_cast<TSLDictionary*>(C.DictStack().GetObjAtIndex(0));
        global->AddObject(Name, p.Get());
        return p.Get();
    }
    TSLContextImplementation& StartWith(std::string_view Text, std::function<void(TSLContextImplementation&)> Setup) {
        TRef<TSLObject> block = SLDecodeString("[B " + std::string(Text) + " ]");
        NewContext();
        Setup(*Ctx);
        Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
        return *Ctx;
    }
};

TEST_F(InterpreterTest, AScriptOfOneLiteralFinishesInTheFirstCallAndLeavesTheLiteral) {
    Start("42");
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Ctx->GetState(), isFinished);
    EXPECT_EQ(Stack(), "42");
    // A finished context takes the next script.
    Ctx->PushBlock(SLCast<TSLBlock>(SLDecodeString("[B 1 2 add]").Get()));
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Stack(), "42 3");
}

TEST_F(InterpreterTest, AnEndlessLoopReturnsAfterItsTimeSliceAndTheNextCallGoesOn) {
    Interp->TimeSlice = TSLInterpreter::TimeSliceDefault;
    Start("/n 0 def [B /n n 1 add def] loop");
    const auto t0 = Clock::now();
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    const auto used = Clock::now() - t0;
    EXPECT_EQ(Ctx->GetState(), isWaitZero);
    // Ten steps of the millisecond tick: at least 9 ms of real time.
    EXPECT_GE(used, std::chrono::milliseconds(9));
    // (On a busy machine that slice may have ended before the body ran once.
    // Slices of a thousand steps each show the progress on any machine.)
    Interp->SliceChecks = 1000;
    const auto n = [&] { return SLCast<TSLLongint>(Global("n"))->GetLongintValue(); };
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    const int64_t after1 = n();
    EXPECT_GT(after1, 0);
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Ctx->GetState(), isWaitZero);
    EXPECT_GT(n(), after1);
}

TEST_F(InterpreterTest, AnEndlessRecursionReturnsAfterItsTimeSlice) {
    // Nothing in the procedure's body but a push, an operand-only built-in
    // and the call itself. (Slices of a thousand steps.)
    Interp->SliceChecks = 1000;
    Start("/f [P [A] 1 pop f [A]] def f");
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Ctx->GetState(), isWaitZero);
    const int depth = Ctx->ExecutionStack().GetCount();
    EXPECT_GT(depth, 1);
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_GT(Ctx->ExecutionStack().GetCount(), depth);
}

TEST_F(InterpreterTest, ARunSplitIntoManySlicesLosesAndRepeatsNoToken) {
    // (Slices of 100 checks: the loop's passes check about once per
    // thousand, so the run takes several slices on any machine.)
    Interp->SliceChecks = 100;
    Start("0 1 1 400000 [B add] for");
    const int calls = RunToEnd();
    EXPECT_GT(calls, 1);
    EXPECT_EQ(Stack(), "80000200000");
}

// Finished frames are reused by later calls, but only those nothing else
// holds: a frame kept by native code keeps its procedure or block.
TEST_F(InterpreterTest, AFinishedFrameSomebodyStillHoldsIsNotReused) {
    TFrameKeeper* keeper = nullptr;
    StartWith("/p [P [A /n] keep [A /n]] def /q [P [A] /r 3 def [A /r]] def 5 p [B keep] exec q true [B 2] if q",
              [&](TSLContextImplementation& C) { keeper = AddNative<TFrameKeeper>(C, "keep"); });
    RunToEnd();
    EXPECT_EQ(Stack(), "5 3 2 3");
    ASSERT_EQ(keeper->Kept.size(), 2u);
    auto* proc = dynamic_cast<TSLProcTokenizer*>(keeper->Kept[0].Get());
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->TokenArray.Get(), Global("p"));
    EXPECT_TRUE(proc->Finished());
    auto* block = dynamic_cast<TSLBlockTokenizer*>(keeper->Kept[1].Get());
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->TokenArray.Get(), nullptr);
    EXPECT_EQ(W(block->TokenArray.Get()), "[B keep ]");
}

TEST_F(InterpreterTest, CallsInTheWrongStateAreRefused) {
    Start("1");
    EXPECT_THROW_MSG(Ctx->PushBlock(SLCast<TSLBlock>(SLDecodeString("[B 2]").Get())), Exception,
                     "PushBlock is only allowed in finished or idle state");
    EXPECT_THROW_MSG(Ctx->Continue(nullptr), Exception, "continue called while not in wait state");
    EXPECT_THROW_MSG(Ctx->Resume(nullptr), Exception, "resume called while not in wait state");
    EXPECT_THROW_MSG(Ctx->ResumeAfterBreakpoint(nullptr), Exception, "resume called while not in wait state");
    Ctx->Wait(nullptr, 10);
    EXPECT_THROW_MSG(Ctx->Wait(nullptr, 10), Exception, "wait called while in wait state");
    EXPECT_THROW_MSG(Interp->Run(Ctx.Get()), Exception, "interpreter called in wait state");
    Ctx->Resume(nullptr);
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_THROW_MSG(Interp->Run(Ctx.Get()), Exception, "interpreter called in finished state");

    TRef<TSLContext> idle(Manager->CreateContext(false));
    EXPECT_THROW_MSG(Interp->Run(idle.Get()), Exception, "interpreter called in idle state");
    EXPECT_EQ(idle->GetState(), isIdle);
}

TEST_F(InterpreterTest, ANativeThatWaitsWithUserValueZeroIsPassedAfterItsTimeOut) {
    TCountingWait* w = nullptr;
    StartWith("1 cwait 2", [&](TSLContextImplementation& C) { w = AddNative<TCountingWait>(C, "cwait"); });
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Ctx->GetState(), isWaiting);
    EXPECT_EQ(Ctx->Timeout(), 250);
    bool resumed = false;
    Ctx->SetOnResume([&](TSLContext* Sender) { resumed = Sender == Ctx.Get(); });
    Ctx->Resume(nullptr);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(Ctx->GetState(), isContinuing);
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(w->Calls, 1);
    EXPECT_EQ(Stack(), "1 2");
    // The time-out of each call starts at "no wait".
    EXPECT_EQ(Ctx->Timeout(), 2147483647);
}

TEST_F(InterpreterTest, ANativeWaitingWithAUserValueRunsAgainWhenContinued) {
    TAwaitResult* await = nullptr;
    StartWith("await 'after'", [&](TSLContextImplementation& C) { await = AddNative<TAwaitResult>(C, "await"); });
    int continued = 0;
    Ctx->SetOnContinue([&](TSLContext*) { ++continued; });
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Ctx->GetState(), isWaiting);
    await->Result = "answer";
    Ctx->Continue(await);
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(await->Calls, 2);
    EXPECT_EQ(Stack(), "'answer' 'after'");
}

TEST_F(InterpreterTest, ANativeScheduledAgainByItsUserValueRunsAfterTheNamedObject) {
    TStepper* s = nullptr;
    StartWith("/helper [B 'b'] def step 'd'", [&](TSLContextImplementation& C) { s = AddNative<TStepper>(C, "step"); });
    RunToEnd();
    EXPECT_EQ(Stack(), "'a' 'b' 'c' 'd'");
    EXPECT_EQ(s->Calls, 2);

    // The user value set after ExecuteName lands on the named object's frame,
    // which then delivers nothing: neither the helper nor the native runs.
    StartWith("/helper [B 'b'] def step 'd'", [&](TSLContextImplementation& C) {
        s = AddNative<TStepper>(C, "step");
        s->SetFirst = false;
    });
    RunToEnd();
    EXPECT_EQ(Stack(), "'a' 'd'");
    EXPECT_EQ(s->Calls, 1);
}

TEST_F(InterpreterTest, EveryNativeFailureOfARunIsCatchableNotOnlyTheFirst) {
    // 1 'x' add fails in the native (the operands are left for the cleanup).
    StartWith("0 [B 1 'x' add] [B /Msg get] tryexcept "
              "[B 2 'y' add] [B /Msg get] tryexcept "
              "[B fail] [B /Msg get] tryexcept 3",
              [&](TSLContextImplementation& C) { AddNative<TFailing>(C, "fail"); });
    RunToEnd();
    // (The script catches the fixed text; the explanation is the report's.)
    EXPECT_EQ(Stack(), "0 'Invalid class typecast' 'Invalid class typecast' 'native failed' 3");
}

TEST_F(InterpreterTest, EveryLibraryFailureOfANativeIsCaughtAndNamesTheWord) {
    struct TCase {
        const char* What;
        std::function<void()> Throw;
        std::string Msg;
    } cases[] = {
        {"file system",
         [] {
             throw std::filesystem::filesystem_error("cannot open", std::filesystem::path("/data/fw.h86"),
                                                     std::make_error_code(std::errc::is_a_directory));
         },
         "lib.Read: @'/data/fw.h86@': Is a directory"}, // (a quote in a string is written @')
        {"stream", [] { throw std::ios_base::failure("basic_filebuf::underflow error reading the file"); },
         "lib.Read: basic_filebuf::underflow error reading the file: iostream error"},
        {"range", [] { throw std::out_of_range("vector::_M_range_check"); }, "lib.Read: vector::_M_range_check"},
        {"memory", [] { throw std::bad_alloc(); }, "Out of memory"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        StartWith("1 [B 2 lib.Read 3] [B /Msg get] tryexcept 4", [&](TSLContextImplementation& C) {
            TRef<TSLDictionary> lib = MakeRef<TSLDictionary>();
            TRef<TLibraryFailing> native = MakeRef<TLibraryFailing>();
            native->Throw = c.Throw;
            lib->AddObject("Read", native.Get());
            static_cast<TSLDictionary*>(C.DictStack().GetObjAtIndex(0))->AddObject("lib", lib.Get());
        });
        RunToEnd();
        EXPECT_EQ(Stack(), "1 '" + c.Msg + "' 4");
    }
}

TEST_F(InterpreterTest, AnUncaughtNativeFailureEndsTheRunAtTheFailingName) {
    StartWith("1 2 fail 3", [&](TSLContextImplementation& C) { AddNative<TFailing>(C, "fail"); });
    EXPECT_THROW_MSG(RunToEnd(), Exception, "native failed");
    ASSERT_NE(Ctx->GetExceptToken(), nullptr);
    EXPECT_EQ(W(Ctx->GetExceptToken()), "fail");
    // The stacks stay as they were at the failure.
    EXPECT_EQ(Stack(), "1 2");
    Ctx->Reset();
    EXPECT_EQ(Ctx->GetExceptToken(), nullptr);
    EXPECT_FALSE(Ctx->ExceptionMapped());
}

TEST_F(InterpreterTest, AnUndefinedNameEndsTheRunEvenInsideATryBlock) {
    EXPECT_EQ(RunError("[B 1 nosuchname] [B 'caught'] tryexcept"), "object with name 'nosuchname' not found");
    EXPECT_EQ(W(Ctx->GetUnresolvedToken()), "nosuchname");
}

TEST_F(InterpreterTest, MemoryThatCannotBeHadFailsWithOutOfMemory) {
    // A native failure like any other: a try block catches it.
    StartWith("[B oom] [B /Msg get] tryexcept [B toolong] [B /Msg get] tryexcept 1 oom 2", [&](TSLContextImplementation& C) {
        AddNative<TOutOfMemory>(C, "oom");
        AddNative<TOutOfMemory>(C, "toolong")->TooLong = true;
    });
    EXPECT_THROW_MSG(RunToEnd(), Exception, "Out of memory");
    EXPECT_EQ(Stack(), "'Out of memory' 'Out of memory' 1");
    EXPECT_EQ(W(Ctx->GetExceptToken()), "oom");
    // Not turned into a script exception: it ends the run with the same text.
    StartWith("1 oom 2", [&](TSLContextImplementation& C) { AddNative<TOutOfMemory>(C, "oom")->Mapped = true; });
    EXPECT_THROW_MSG(RunToEnd(), Exception, "Out of memory");
}

TEST_F(InterpreterTest, SizesBeyondThePlatformAreRefusedNotCutTo32Bits) {
    const TErrorCase failures[] = {
        {"2000000000 dict pop", "TSLDictionary.SetCapacity: capacity (2000000000) out of bounds (dict: TSLDictionary is the program's name for a dictionary)"},
        // (Cut to its low 32 bits it would be 5 or 705032704.)
        {"4294967301 dict", "TSLDictionary.SetCapacity: capacity (4294967301) out of bounds (dict: TSLDictionary is the program's name for a dictionary)"},
        {"5000000000 dict", "TSLDictionary.SetCapacity: capacity (5000000000) out of bounds (dict: TSLDictionary is the program's name for a dictionary)"},
        {"'x' 4294967301 ' ' pad", "pad: width (4294967301) out of bounds"},
        {"'x' 4294967301 ' ' padr", "padr: width (4294967301) out of bounds"},
        // A count the stack cannot give fails before room is reserved for it.
        {"1 2 2000000000 carr", "TSLStack.ObjectAtIndex: no object to fetch at index -1999999998 (carr: too few operands: at least 2000000001 are needed, the operand stack holds 3)"},
        {"/k 1 2147483647 cdict", "TSLStack.ObjectAtIndex: no object to fetch at index -2147483645 (cdict: too few operands: at least 2147483648 are needed, the operand stack holds 3)"},
    };
    ExpectErrors(failures);
    const TStackCase cases[] = {
        // The language's error: a try block catches it.
        {"[B 2000000000 dict] [B /Msg get] tryexcept", "'TSLDictionary.SetCapacity: capacity (2000000000) out of bounds'"},
        // Below 0 nothing changes.
        {"-5000000000 dict count 'ab' -4294967295 '.' pad", "0 'ab'"},
    };
    ExpectStacks(cases);
}

TEST_F(InterpreterTest, AValueNestedDeeperThanTheStackIsRefusedWhereItIsWalkedAndFreedInALoop) {
    // 100000 arrays one in the other: freeing them one in the other (as each
    // case's context is freed) would overflow the stack.
    const std::string build = "0 1 1 100000 [B pop 1 carr] for ";
    const std::string copy = build + "[B dup] [B /Msg get] tryexcept exch pop", compare = build + build + "eq";
    EXPECT_EQ(RunError(compare), "composites nested too deeply");
    const TStackCase cases[] = {
        {copy.c_str(), "'composites nested too deeply'"},
        // As deep as the reader reads: copied and compared.
        {"0 1 1 1999 [B pop 1 carr] for dup dup eq exch pop", "#1"},
    };
    ExpectStacks(cases);
    // Nor is it written.
    Start(build);
    RunToEnd();
    EXPECT_THROW_MSG(SLEncodeToString(Ctx->OperandStack().At(0)), Exception, "composites nested too deeply");
}

TEST_F(InterpreterTest, StacksBeyondTheirLimitsEndTheRunEvenInsideATryBlock) {
    // (The stacks are checked after each slice.)
    Interp->TimeSlice = 1;
    {
        SCOPED_TRACE("the program's limits");
        EXPECT_EQ(RunError("/f [P [A] f [A]] def f"), "execution stack overflow: more than 100000 frames");
        EXPECT_GT(Ctx->ExecutionStack().Count(), TSLInterpreter::MaxFramesDefault);
    }
    // (A call pushes a frame and a dictionary.)
    Interp->MaxFrames = 50;
    Interp->MaxOperands = 1000;
    Interp->MaxDicts = 100;
    const TErrorCase failures[] = {
        {"/f [P [A] f [A]] def [B f] [B 'caught'] tryexcept", "execution stack overflow: more than 50 frames"},
        {"/f [P [A n] n 1 add f [A]] def 0 f", "execution stack overflow: more than 50 frames"},
        {"/b [B 1 pop b] def b", "execution stack overflow: more than 50 frames"},
        {"[B 1] loop", "operand stack overflow: more than 1000 values"},
        {"[B currentdict begin] loop", "dictionary stack overflow: more than 100 dictionaries"},
    };
    ExpectErrors(failures);
    // Step by step each call checks.
    Start("/f [P [A] f [A]] def f");
    try {
        for (int i = 0; i < 1000; ++i) Interp->StepInto(Ctx.Get());
        ADD_FAILURE() << "no stack overflow";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "execution stack overflow: more than 50 frames");
        EXPECT_EQ(Ctx->ExecutionStack().Count(), 51);
    }
}

TEST_F(InterpreterTest, NamesAreFoundCaseInsensitivelyTheTopmostDictionaryFirst) {
    EXPECT_EQ(Run("1 2 ADD 3 4 Add"), "3 7");
    // A definition in Global shadows the built-in; "System:add" still reaches it.
    EXPECT_EQ(Run("/add 5 def add 1 2 System:add"), "5 3");
    // A local dictionary above Global shadows Global.
    EXPECT_EQ(Run("/x 1 def 1 dict begin /X 2 def x end x"), "2 1");
}

// A name token remembers what it resolved to; every change that could alter
// the resolution must show on the token's very next use.
TEST_F(InterpreterTest, ANameTokenSeesEveryChangeOfItsResolutionAtItsNextUse) {
    // "add" redefined inside the loop: the second pass multiplies.
    EXPECT_EQ(Run("0 1 1 4 [B add /add [B mul] def] for"), "24");
    // ... also under another letter case, and through "undef" and "put".
    EXPECT_EQ(Run("/p [B 2 3 add] def p /ADD [B mul] def p currentdict /add undef currentdict /add [B sub] put p"),
              "5 6 -1");
    // A dictionary pushed and popped between two uses of the same token.
    EXPECT_EQ(Run("/x 1 def /d 1 dict def d /x 2 put /p [B x] def p d begin p end p"), "1 2 1");
    // A name defined above a cached binding shadows it at once.
    EXPECT_EQ(Run("/p [B x] def /x 1 def p 1 dict begin p /x 3 def p end p"), "1 1 3 1");
    // Replaced in the top dictionary, then removed from it: the lower one
    // shows again.
    EXPECT_EQ(Run("/d 1 dict def d /x 7 put /x 1 def /p [B x] def d begin p /x 2 def p currentdict /x undef p end"),
              "7 2 1");
    // "undef" of a cached name: the next use fails.
    EXPECT_EQ(RunError("/x 1 def /p [B x] def p currentdict /x undef p"), "object with name 'x' not found");
    EXPECT_EQ(Stack(), "1");
}

// A name last found in the top dictionary is looked for there first, at the
// same place, once calls have pushed and popped dictionaries in between.
TEST_F(InterpreterTest, ANameFoundInTheTopDictionaryIsTakenFromTheCurrentTopOnly) {
    // Each call's parameter, also after the calls it made.
    EXPECT_EQ(Run("/f [P [A /n] n 0 gt [B /r n 1 sub f 10 mul n add def] [B /r 0 def] ifelse [A /r] ] def 3 f"),
              "123");
    // Another name at that place in the next top dictionary: the one below.
    EXPECT_EQ(Run("/x 5 def /p [B x] def 1 dict begin /x 1 def p end 1 dict begin /y 2 def p end"), "1 5");
    // The name at that place under another letter case.
    EXPECT_EQ(Run("/p [B x] def 1 dict begin /x 1 def p end 1 dict begin /X 4 def p end"), "1 4");
    // Entries before it removed, another name now at its place.
    EXPECT_EQ(Run("1 dict begin /a 0 def /y 2 def /p [B y] def p currentdict /a undef /z 3 def p end"), "2 2");
    // A parameter removed inside its call: the global of that name shows.
    EXPECT_EQ(Run("/n 7 def /q [P [A /n] /a n def currentdict /n undef /b n def [A /a /b] ] def 1 q"), "1 7");
    // Removed from the top dictionary with nothing below: the next use fails.
    EXPECT_EQ(RunError("/q [P [A /m] m currentdict /m undef m [A] ] def 1 q"), "object with name 'm' not found");
}

// A name found again at its place in the top dictionary is taken only when
// the entry there is that name: another name of the same hash and length
// is not, whether the names are short, of exactly 8 bytes, alike in their
// first 8 bytes, or kept outside their entry; one in another letter case
// is.
TEST_F(InterpreterTest, AnotherNameOfTheSameHashAtTheSamePlaceIsNotTaken) {
    for (const auto& [prefix, length] : {std::pair<std::string, std::size_t>{"q", 6}, {"q", 8}, {"qabcdefg", 16}, {"q", 20}}) {
        const auto [a, b] = NamesOfOneHash(prefix, length);
        ASSERT_FALSE(a.empty());
        ASSERT_NE(a, b);
        ASSERT_EQ(SLHashName(a), SLHashName(b));
        SCOPED_TRACE(a + " " + b);
        std::string upper = a;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Dictionaries begun and ended between the uses of one token.
        EXPECT_EQ(Run("/" + a + " 5 def /p [B " + a + "] def 1 dict begin /" + a + " 1 def p end 1 dict begin /" + b +
                      " 2 def p end 1 dict begin /" + upper + " 3 def p end"),
                  "1 5 3");
        // Calls, their dictionaries reused: the parameter of the first, then
        // the other name in the same place, then the first again.
        const std::string calls = "/p [B " + a + "] def /f [P [A /" + a + "] /r p def [A /r] ] def /g [P [A /" + b +
            "] /r p def [A /r] ] def ";
        EXPECT_EQ(Run("/" + a + " 5 def " + calls + "1 f 2 g 3 f"), "1 5 3");
        // With nothing of that name below, the other name fails the lookup.
        EXPECT_EQ(RunError(calls + "1 f 2 g"), "object with name '" + a + "' not found");
    }
}

// A parameter shadows a global of its name only while its call runs, call
// after call and at every depth of a recursion.
TEST_F(InterpreterTest, AParameterShadowsAGlobalOfItsNameOnlyInItsOwnCall) {
    const TStackCase cases[] = {
        {"/n 100 def /p [B n] def /f [P [A /n] /r p def [A /r] ] def 1 f p 2 f p", "1 100 2 100"},
        {"/n 100 def /f [P [A /n] n 0 gt [B /r n 1 sub f n 10 mul add def] [B /r 0 def] ifelse [A /r] ] def 3 f n",
         "60 100"},
        // A procedure that names the global as its parameter only sometimes.
        {"/x 100 def /f [P [A /x] /r x def [A /r] ] def /g [P [A /y] /r x y add def [A /r] ] def 1 f 2 g 3 f 4 g",
         "1 102 3 104"},
        // More than one parameter, in and out of a recursion.
        {"/a 7 def /f [P [A /a /b /n] n 0 gt [B /r b a n 1 sub f def] [B /r a def] ifelse [A /r] ] def "
         "1 2 3 f 1 2 0 f a 1 2 4 f",
         "2 1 7 1"},
        // None: a call without parameters sees those of the call it runs in.
        {"/a 7 def /z [P [A] /r a def [A /r] ] def /s [P [A /a] /r z def [A /r] ] def 1 s z 2 s", "1 7 2"},
    };
    ExpectStacks(cases);
}

// Recursive calls of several parameters leave every value with exactly its
// holders, and the program-wide count of references where it was.
TEST_F(InterpreterTest, RecursiveCallsOfSeveralParametersLeaveEveryValueWithItsHolders) {
    TRefCountMark* mark = nullptr;
    StartWith("/v [A 1] def /w [A 2] def "
              "/f [P [A /a /b /n] n 0 gt [B /r b a n 1 sub f def] [B /r a def] ifelse [A /r] ] def "
              "w v 6 f pop mark v w 3 f pop mark v w 0 f pop mark v w 5 f v w 4 f",
              [&](TSLContextImplementation& C) { mark = AddNative<TRefCountMark>(C, "mark"); });
    RunToEnd();
    EXPECT_EQ(Stack(), "[A 2 ] [A 1 ]");
    ASSERT_EQ(mark->Counts.size(), 3u);
    EXPECT_EQ(mark->Counts[1], mark->Counts[0]);
    EXPECT_EQ(mark->Counts[2], mark->Counts[0]);
    // The globals, and the stack once each.
    EXPECT_EQ(Global("v")->GetRefCount(), 2);
    EXPECT_EQ(Global("w")->GetRefCount(), 2);
}

// Calls reuse the dictionaries of finished calls; each call still starts with
// only its own parameters.
TEST_F(InterpreterTest, EachCallStartsWithOnlyItsParametersInItsDictionary) {
    // Parameters in their order, call after call.
    EXPECT_EQ(Run("/s [P [A /a /b] /r a b sub def [A /r] ] def 5 3 s 10 4 s"), "2 6");
    // The same names in another order.
    EXPECT_EQ(Run("/s [P [A /a /b] /r a b sub def [A /r] ] def /t [P [A /b /a] /r a b sub def [A /r] ] def "
                  "5 3 s 5 3 t 5 3 s"),
              "2 -2 2");
    // A name the last call defined is gone.
    EXPECT_EQ(Run("/x 9 def /u [P [A /a] /r x def a 0 gt [B /x a def] [B] ifelse [A /r] ] def 1 u 0 u"), "9 9");
    // Too few operands for a reused dictionary fails as a new one does.
    EXPECT_EQ(RunError("/s [P [A /a /b] /r a b sub def [A /r] ] def 5 3 s pop 1 s"),
              "TSLStack.ObjectAtIndex: no object to fetch at index -1 (too few operands for the procedure: its 2 parameters need 2 values, the operand stack holds 1)");
}

// A call reuses the dictionary of the last one only when it can tell the
// parameters' names are still the same ones, whatever changed in between.
TEST_F(InterpreterTest, AReusedDictionaryFollowsEveryChangeOfTheParameters) {
    const TStackCase cases[] = {
        // The parameter list replaced by a script between calls: the old
        // name is no parameter any more.
        {"/a 100 def /p [P [A /a] /r a def [A /r] ] def 5 p currentdict /p get 0 get 0 /x put 7 p", "5 100"},
        // The same name in another letter case, and a procedure with the
        // first parameter of the last one and another before it.
        {"/p [P [A /a] /r a 1 add def [A /r] ] def /q [P [A /A] /r A 2 add def [A /r] ] def 1 p 1 q 1 p", "2 3 2"},
        {"/s [P [A /a] /r a def [A /r] ] def /t [P [A /b /a] /r a b sub def [A /r] ] def 1 s 5 3 t 2 s", "1 -2 2"},
        // None, after calls with some.
        {"/s [P [A /a] /r a def [A /r] ] def /z [P [A] /r 0 def [A /r] ] def 4 s z 6 s z", "4 0 6 0"},
        // Names beyond the handful a dictionary scans: it has an index.
        {"/p [P [A /a] /b 1 def /c 2 def /d 3 def /e 4 def /f 5 def /g 6 def /h 7 def /i 8 def /j 9 def "
         "[A /a /j] ] def 1 p 2 p",
         "1 9 2 9"},
        {"/p [P [A /a /b /c /d /e /f /g /h /i /j] /r a j sub def [A /r] ] def 1 2 3 4 5 6 7 8 9 10 p "
         "11 2 3 4 5 6 7 8 9 20 p",
         "-9 -9"},
    };
    ExpectStacks(cases);
    // A parameter's name token renamed between calls.
    Start("/a 100 def /p [P [A /a] /r a def [A /r] ] def 5 p");
    RunToEnd();
    auto* params = SLCast<TSLArray>(SLCast<TSLArray>(Global("p"))->GetObjAtIndex(0));
    static_cast<TSLIdent*>(params->GetObjAtIndex(0))->SetIdentValue("x");
    Ctx->PushBlock(SLCast<TSLBlock>(SLDecodeString("[B 7 p ]").Get()));
    RunToEnd();
    EXPECT_EQ(Stack(), "5 100");
}

// The end of a call finds its results wherever the body left them, also
// where the last call of the frame did not.
TEST_F(InterpreterTest, AReusedDictionaryDeliversTheResultsOfEachCall) {
    const TStackCase cases[] = {
        {"/p [P [A /c] c [B /x 1 def /r 2 def] [B /r 3 def /x 4 def] ifelse [A /r /x] ] def true p false p true p",
         "2 1 3 4 2 1"},
        // A parameter, a result named twice, a result in another letter case.
        {"/h [P [A /n] [A /n /n] ] def 1 h 2 h", "1 1 2 2"},
        {"/p [P [A] /R 1 def [A /r] ] def /q [P [A] /r 2 def [A /R] ] def p q p", "1 2 1"},
        // More results than places are remembered.
        {"/p [P [A /v] /a v def /b 2 def /c 3 def /d 4 def /e 5 def [A /e /d /c /b /a] ] def 1 p 6 p",
         "5 4 3 2 1 5 4 3 2 6"},
        // What the body left goes.
        {"/p [P [A /v] 1 2 3 /r v def [A /r] ] def 9 p 8 p", "9 8"},
        // The result list changed by a script between calls.
        {"/p [P [A] /a 1 def /b 2 def [A /a] ] def p currentdict /p get 7 get 0 /b put p", "1 2"},
    };
    ExpectStacks(cases);
    // A result the call did not define fails as it does without a reused
    // dictionary.
    EXPECT_EQ(RunError("/p [P [A /c] c [B /r 1 def] if [A /r] ] def true p false p"),
              "TSLDictionary error: no object named r");
    EXPECT_EQ(Stack(), "1");
}

// Parameters, locals and results keep exactly their holders over calls
// that end the common way, and the program-wide count of references
// comes back to where it was.
TEST_F(InterpreterTest, ACallLeavesEveryValueWithExactlyItsHolders) {
    TRefCountMark* mark = nullptr;
    StartWith("/v [A 1] def /w [A 2] def /p [P [A /a /b] /c a def w [A /c /b /c] ] def /q [P [A /a] [A /a] ] def "
              "v w p q mark pop pop pop v w p q mark pop pop pop mark v w p pop pop pop mark",
              [&](TSLContextImplementation& C) { mark = AddNative<TRefCountMark>(C, "mark"); });
    RunToEnd();
    EXPECT_EQ(Stack(), "");
    EXPECT_EQ(Global("v")->GetRefCount(), 1);
    EXPECT_EQ(Global("w")->GetRefCount(), 1);
    ASSERT_EQ(mark->Counts.size(), 4u);
    EXPECT_EQ(mark->Counts[1], mark->Counts[0]);
    EXPECT_EQ(mark->Counts[3], mark->Counts[2]);
    // While the results are on the stack.
    Start("/v [A 1] def /w [A 2] def /p [P [A /a /b] /c a def w [A /c /b /c] ] def v w p 3 p");
    RunToEnd();
    EXPECT_EQ(Stack(), "[A 1 ] [A 2 ] [A 1 ] 3 [A 1 ]");
    EXPECT_EQ(Global("v")->GetRefCount(), 4);
    EXPECT_EQ(Global("w")->GetRefCount(), 2);
}

// A call whose last action defines its one result ends without the entry
// being made; what it leaves is what the definition, the frames' ends and
// the call's end leave.
TEST_F(InterpreterTest, ACallEndingInTheDefinitionOfItsResultDeliversItExactly) {
    // (A call's dictionary is reused from the second call on.)
    const TStackCase cases[] = {
        // In the body itself, after leftovers, from a branch in a block, and
        // the definition in line of a branch at the body's end.
        {"/p [P [A /n] /r n 1 add def [A /r] ] def 4 p 5 p", "5 6"},
        {"/p [P [A /n] 7 8 /r n def [A /r] ] def 4 p 5 p", "4 5"},
        {"/p [P [A /n] n 0 gt [B 9 /r n 2 mul def] if [A /r] ] def 3 p 4 p", "6 8"},
        {"/p [P [A /n] n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def 1 p 3 p", "1 0"},
        {"/p [P [A /n] 7 pop n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def 1 p 3 p 0 p", "1 0 0"},
        // Not the call's end: more follows the branch, or the block.
        {"/p [P [A /n] n 0 gt [B /r n def] if /r r 1 add def [A /r] ] def 3 p 4 p", "4 5"},
        {"/p [P [A /n] n 2 lt [B /r n def] [B /r 0 def] ifelse 5 pop [A /r] ] def 1 p 0 p", "1 0"},
        {"/p [P [A /n] n 0 gt [B 9 /r n 2 mul def] if /r r 1 add def [A /r] ] def 3 p 4 p", "7 9"},
        {"/p [P [A /n] n 0 gt [B 9 /r n def] if 5 pop [A /r] ] def 3 p 4 p", "3 4"},
        // The result under another spelling, defined before, a parameter,
        // one of two results.
        {"/p [P [A /n] /R n def [A /r] ] def 4 p 5 p", "4 5"},
        {"/p [P [A /n] /r 1 def /r n def [A /r] ] def 4 p 5 p", "4 5"},
        {"/p [P [A /r] /r r 1 add def [A /r] ] def 4 p 6 p", "5 7"},
        {"/p [P [A /n] /a 2 def /r n def [A /r /a] ] def 4 p 5 p", "4 2 5 2"},
        // A global of the result's name is what it was after the call.
        {"/r 5 def /p [P [A /n] /r n def [A /r] ] def r 3 p r /r 6 def r 4 p r", "5 3 5 6 4 6"},
        // The dictionary kept by the script (one of an earlier call) holds
        // the entry.
        {"/keep [A] def /p [P [A /n /k] k [B keep currentdict add] if /r n def [A /r] ] def "
         "1 false p 2 false p 3 true p keep 0 get /r get",
         "1 2 3 3"},
        {"/keep [A] def /p [P [A /n /k] k [B keep currentdict add] if /r n 1 add def [A /r] ] def "
         "1 false p 2 false p 3 true p keep 0 get /r get",
         "2 3 4 4"},
    };
    ExpectStacks(cases);
    // A branch that defines nothing leaves the result missing.
    EXPECT_EQ(RunError("/p [P [A /n] n 2 lt [B /r n def] if [A /r] ] def 1 p 5 p"),
              "TSLDictionary error: no object named r");
    EXPECT_EQ(Stack(), "1");
}

// The same keeps every value's holders and the program-wide count.
TEST_F(InterpreterTest, ACallEndingInTheDefinitionOfItsResultKeepsCounts) {
    TRefCountMark* mark = nullptr;
    StartWith("/v [A 1] def /p [P [A /a] 1 2 /r a def [A /r] ] def "
              "/q [P [A /a /n] n 2 lt [B /r a def] [B /r v def] ifelse [A /r] ] def /s [P [A /a] /r a def [A /r] ] def "
              "v p pop mark v p pop mark v 1 q pop mark v 1 q pop mark v 5 q pop mark v 5 q pop mark "
              "v s pop mark v s pop mark v p v 1 q v 5 q v s",
              [&](TSLContextImplementation& C) { mark = AddNative<TRefCountMark>(C, "mark"); });
    RunToEnd();
    EXPECT_EQ(Stack(), "[A 1 ] [A 1 ] [A 1 ] [A 1 ]");
    EXPECT_EQ(Global("v")->GetRefCount(), 5);
    // (The first call of each kind may leave spares for the next.)
    ASSERT_EQ(mark->Counts.size(), 8u);
    for (std::size_t k = 1; k < mark->Counts.size(); k += 2) EXPECT_EQ(mark->Counts[k], mark->Counts[k - 1]) << k;
}

// A procedure whose body only defines its one result (from a parameter or
// a value, maybe chosen by a parameter compared with an integer) delivers
// what its tokens deliver, also after the procedure, its blocks or the
// names it uses changed.
TEST_F(InterpreterTest, AProcedureThatOnlyDefinesItsResultDeliversWhatItsTokensDo) {
#define GUARD "/p [P [A /n] n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def "
    const TStackCase cases[] = {
        {"/p [P [A /n] /r n def [A /r] ] def 4 p 5 p", "4 5"},
        {"/g 7 def /p [P [A /a /b] /r g def [A /r] ] def 1 2 p 3 4 p", "7 7"},
        {"/p [P [A /a /b] a 2 lt [B /r b def] if [A /r] ] def 1 8 p 0 9 p", "8 9"},
        {GUARD "1 p 5 p 0 p", "1 0 0"},
        // A parameter in another letter case is the parameter.
        {"/p [P [A /n] /r N def [A /r] ] def 4 p 5 p", "4 5"},
        // The procedure, its literal, a block or a name of it changed
        // between calls, the procedure replaced, the comparison redefined.
        {GUARD "1 p currentdict /p get 4 [B /r 9 def] put 1 p", "1 9"},
        {GUARD "3 p currentdict /p get 2 5 put 3 p", "0 3"},
        {GUARD "1 p currentdict /p get 4 get 1 /m put 1 p", "1 /m"},
        {GUARD "1 p /p [P [A /n] /r 6 def [A /r] ] def 1 p", "1 6"},
        {GUARD "5 p /lt [P [A /a /b] /r true def [A /r] ] def 5 p", "0 5"},
        {GUARD "5 p currentdict /p get 0 [A /m] put /n 1 def 5 p", "0 1"},
    };
#undef GUARD
    ExpectStacks(cases);
    // Names of the body that are parameters are the parameters' values.
    EXPECT_EQ(RunError("/p [P [A /lt] lt 2 lt [B /r 1 def] [B /r 0 def] ifelse [A /r] ] def 1 p 1 p"),
              "Invalid class typecast (ifelse: the third operand is an integer, where a boolean is needed)");
    EXPECT_EQ(RunError("/p [P [A /n /ifelse] n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def 1 2 p 1 2 p"),
              "TSLDictionary error: no object named r");
    EXPECT_EQ(RunError("/p [P [A /n /def] /r n def [A /r] ] def 1 2 p 1 2 p"), "TSLDictionary error: no object named r");
}

// Such a procedure changed between calls by native code (nothing else runs
// in between) is run as it is now: a name renamed, a literal or a block
// replaced, a block's element replaced.
TEST_F(InterpreterTest, AProcedureThatOnlyDefinesItsResultSeesEveryChange) {
    TRef<TSLObject> block = SLDecodeString("[B /p [P [A /n] n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def ]");
    auto* proc = SLCast<TSLProcedure>(SLCast<TSLBlock>(block.Get())->GetObjAtIndex(1));
    auto* yes = SLCast<TSLBlock>(proc->GetObjAtIndex(4));
    // (The objects replaced stay alive: what was found in them must not be
    // used any more.)
    TRef<TSLObject> oldLiteral(proc->GetObjAtIndex(2)), oldYes(yes);
    TRef<TSLObject> call = SLDecodeString("[B 1 p 1 p ]");
    NewContext();
    auto* global = static_cast<TSLDictionary*>(Ctx->DictStack().GetObjAtIndex(0));
    global->AddObject("m", MakeRef<TSLLongint>(8).Get());
    Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
    RunToEnd();
    const std::function<void()> changes[] = {
        [&] { static_cast<TSLIdent*>(yes->GetObjAtIndex(1))->SetIdentValue("m"); },
        [&] { static_cast<TSLIdent*>(proc->GetObjAtIndex(3))->SetIdentValue("gt"); },
        [&] { static_cast<TSLIdent*>(proc->GetObjAtIndex(3))->SetIdentValue("lt"); },
        [&] { proc->SetObjAtIndex(2, MakeRef<TSLLongint>(0).Get()); },
        [&] { proc->SetObjAtIndex(2, MakeRef<TSLLongint>(2).Get()); },
        [&] { yes->GetObjAtIndex(1)->SetExecutable(false); },
        [&] { yes->SetObjAtIndex(1, MakeRef<TSLLongint>(5).Get()); },
        [&] { proc->SetObjAtIndex(4, SLDecodeString("[B /r 6 def ]").Get()); },
        [&] { static_cast<TSLIdent*>(proc->GetObjAtIndex(1))->SetExecutable(false); },
    };
    for (const auto& change : changes) {
        Ctx->PushBlock(SLCast<TSLBlock>(call.Get()));
        RunToEnd();
        change();
    }
    Ctx->PushBlock(SLCast<TSLBlock>(call.Get()));
    try {
        RunToEnd();
    } catch (const Exception&) {
    }
    // n, then m; 1 > 2 chooses 0; 1 < 2 chooses m again; 1 < 0 chooses 0;
    // m again; the literal name m; the literal 5; the new block's 6; the
    // literal name n pushed and the comparison failing on it.
    EXPECT_EQ(Stack(), "1 1 8 8 0 0 8 8 0 0 8 8 /m /m 5 5 6 6 /n 2");
}

// A dictionary the script kept hold of stays as the call left it; the next
// call gets one of its own.
TEST_F(InterpreterTest, ADictionaryAScriptHoldsIsNotReused) {
    TDictKeeper* keeper = nullptr;
    StartWith("/v [A 1] def /p [P [A /a] /b v def keepdict [A /b /a] ] def 5 p 7 p",
              [&](TSLContextImplementation& C) { keeper = AddNative<TDictKeeper>(C, "keepdict"); });
    RunToEnd();
    EXPECT_EQ(Stack(), "[A 1 ] 5 [A 1 ] 7");
    ASSERT_EQ(keeper->Kept.size(), 2u);
    EXPECT_NE(keeper->Kept[0].Get(), keeper->Kept[1].Get());
    for (int k = 0; k < 2; ++k) {
        TSLDictionary& d = *keeper->Kept[static_cast<std::size_t>(k)];
        EXPECT_EQ(d.GetRefCount(), 1);
        ASSERT_EQ(d.GetCount(), 2);
        EXPECT_EQ(W(d.GetObjWithName("a")), k == 0 ? "5" : "7");
        EXPECT_EQ(d.GetObjWithName("b"), Global("v"));
    }
    EXPECT_EQ(Global("v")->GetRefCount(), 5);
}

TEST_F(InterpreterTest, ARenamedNameTokenResolvesItsNewName) {
    TRef<TSLObject> block = SLDecodeString("[B a ]");
    auto* token = static_cast<TSLIdent*>(SLCast<TSLBlock>(block.Get())->GetObjAtIndex(0));
    NewContext();
    auto* global = static_cast<TSLDictionary*>(Ctx->DictStack().GetObjAtIndex(0));
    global->AddObject("a", MakeRef<TSLLongint>(1).Get());
    global->AddObject("b", MakeRef<TSLLongint>(2).Get());
    for (const char* name : {"a", "b", "a"}) {
        token->SetIdentValue(name);
        Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
        RunToEnd();
    }
    EXPECT_EQ(Stack(), "1 2 1");
}

// A token renamed to a path no longer takes the top dictionary's entry at the
// place its old name had, even when that entry is spelt like the path.
TEST_F(InterpreterTest, ATokenRenamedToAPathResolvesThePath) {
    TRef<TSLObject> block = SLDecodeString("[B a ]");
    auto* token = static_cast<TSLIdent*>(SLCast<TSLBlock>(block.Get())->GetObjAtIndex(0));
    NewContext();
    auto* global = static_cast<TSLDictionary*>(Ctx->DictStack().GetObjAtIndex(0));
    TRef<TSLDictionary> top = MakeRef<TSLDictionary>();
    top->AddObject("a", MakeRef<TSLLongint>(1).Get());
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->AddObject("b", MakeRef<TSLLongint>(2).Get());
    global->AddObject("d", d.Get());
    Ctx->DictStack().Push(top.Get());
    Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
    RunToEnd();
    // The first entry of the top dictionary is now "d.b" itself.
    top->DelObjWithName("a");
    top->AddObject("d.b", MakeRef<TSLLongint>(3).Get());
    token->SetIdentValue("d.b");
    Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
    RunToEnd();
    EXPECT_EQ(Stack(), "1 2");
}

// Name tokens share the entries of a cache: tokens beyond its size, and a
// loop body of more names than it holds, still see every change at once.
TEST_F(InterpreterTest, MoreNameTokensThanTheCacheHoldsResolveExactly) {
    constexpr int Names = static_cast<int>(TSLIdent::NameCacheSlots) + 100;
    std::string defs, uses;
    for (int i = 0; i < Names; ++i) {
        defs += "/v" + std::to_string(i) + " " + std::to_string(i) + " def ";
        uses += "v" + std::to_string(i) + " add ";
    }
    const int sum = Names * (Names - 1) / 2;
    // Three passes; before the last, every tenth name is raised by 1000 inside
    // the body (a "def" per name, after its use).
    std::string raise;
    for (int i = 0; i < Names; i += 10) raise += "/v" + std::to_string(i) + " v" + std::to_string(i) + " 1000 add def ";
    const std::string script = defs + "0 0 1 2 [B 2 eq [B " + raise + "] [B] ifelse 0 " + uses + "add ] for";
    const int raised = ((Names + 9) / 10) * 1000;
    EXPECT_EQ(Run(script), std::to_string(3 * sum + raised));
}

// Contexts with their own dictionaries share a block; each sees its own.
TEST_F(InterpreterTest, ANameLiteralAndIntegerOperationGiveWhatTheThreeTokensGive) {
    // "1 2 add pop 1 2 lt pop" leaves the context a spare integer and a spare
    // boolean, so that the operations after it are worked out in one step.
    constexpr const char* Warm = "1 2 add pop 1 2 lt pop ";
    const TStackCase cases[] = {
        {"/n 5 def n 2 sub n 2 add n 3 mul", "3 7 15"},
        {"/n 5 def n 7 lt n 5 le n 5 gt n 4 ge", "#1 #1 #0 #1"},
        {"/n 9223372036854775807 def n 1 add", "-9223372036854775808"},
        {"/n -9223372036854775808 def n 1 sub n -1 mul", "9223372036854775807 -9223372036854775808"},
        // Compared as reals, as the built-ins compare them.
        {"/n 9007199254740993 def n 9007199254740992 gt n 9007199254740992 le", "#0 #1"},
        // A procedure's parameter, and a redefined operation.
        {"/f [P [A /n] /a n 1 sub def /b n 2 lt def [A /a /b]] def 5 f 1 f", "4 #0 0 #1"},
        {"/n 5 def /sub [B add] def n 1 sub", "6"},
        {"/n 5 def [D /sub [B mul]] begin n 3 sub end n 3 sub", "15 2"},
        // A real or another value, and a real literal, take the usual way.
        {"/n 5.5 def n 2 sub /n 5 def n 2.5 add", "3.5r 7.5r"},
    };
    for (const TStackCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Run(c.Script), c.Stack); // (no spares: one by one)
        EXPECT_EQ(Run(std::string(Warm) + c.Script), c.Stack);
    }
}

TEST_F(InterpreterTest, AnIntegerOperationInOneStepLeavesCountsAndFailuresAsTheTokensDo) {
    // The operands keep exactly their holders; the result is the spare.
    Start("1 2 add pop /n 5 def /k 0 def 0 1 9 [B pop /k n 1 sub def ] for");
    RunToEnd();
    ASSERT_EQ(Stack(), "");
    EXPECT_EQ(Global("n")->GetRefCount(), 1);
    EXPECT_EQ(Global("k")->GetRefCount(), 1);
    EXPECT_EQ(W(Global("k")), "4");
    // A name that cannot be found fails where it stands, the two values
    // pushed before it.
    EXPECT_EQ(RunError("1 2 add pop /n 5 def n 1 nosuch"), "object with name 'nosuch' not found");
    EXPECT_EQ(Stack(), "5 1");
}

TEST_F(InterpreterTest, ABranchOfLiteralBlocksRunsAsItsTokensRunIt) {
    const TStackCase cases[] = {
        {"true [B 1] [B 2] ifelse false [B 1] [B 2] ifelse", "1 2"},
        {"true [B 1] if false [B 2] if 3", "1 3"},
        {"/n 5 def n 7 lt [B 1] [B 2] ifelse n 7 gt [B 3] if", "1"},
        // The chosen block's frame stands below the caller's next token.
        {"/f [P [A /n] n 2 lt [B /r n def] [B /r n 1 sub f n 2 sub f add def] ifelse [A /r]] def 10 f", "55"},
        {"true [B 1 true [B 2] [B 3] ifelse] [B 4] ifelse", "1 2"},
        // A block of just "/key name def" (the common end of a branch).
        {"/n 7 def /r 1 def true [B /r n def] [B /r 0 def] ifelse r false [B /r 5 def] [B /r n def] ifelse r",
         "7 7"},
        {"/n 7 def n 9 lt [B /r n def] if r /def [B pop pop 3] def true [B /r n def] if", "7 3"},
        // Redefined branches, and conditions of other kinds.
        {"/ifelse [B pop pop pop 9] def true [B 1] [B 2] ifelse", "9"},
        {"/if [B pop pop 8] def true [B 1] if", "8"},
        // A comparison and a branch right after it, and what only looks so.
        {"/n 5 def /ifelse [B pop pop pop 9] def n 7 lt [B 1] [B 2] ifelse", "9"},
        {"/n 5 def n 7 lt [B 1] exec n 3 lt [B 1] [B 2] 3", "#1 1 #0 [B 1 ] [B 2 ] 3"},
        {"/n 5 def n 7 sub [B 1] [B 2]", "-2 [B 1 ] [B 2 ]"},
    };
    ExpectStacks(cases);
    const TErrorCase failures[] = {
        {"1 [B 1] [B 2] ifelse", "Invalid class typecast (ifelse: the third operand is an integer, where a boolean is needed)"},
        {"true [B 1] [B 2] if", "Invalid class typecast (if: the second operand is a block, where a boolean is needed)"},
        {"true [B 1] [B 2] nosuch", "object with name 'nosuch' not found"},
    };
    ExpectErrors(failures);
    EXPECT_EQ(Stack(), "#1 [B 1 ] [B 2 ]");
}

TEST_F(InterpreterTest, ABranchInOneStepLeavesCountsAsItsTokensDo) {
    // The blocks stay held by the body alone, the condition goes back to
    // the spares it came from, and the frame stands where the built-in left
    // it when the chosen block fails.
    Start("1 2 lt pop /b [B 0 1 9 [B pop 1 2 lt [B ] [B ] ifelse 2 1 lt [B ] if ] for ] def b");
    RunToEnd();
    EXPECT_EQ(Stack(), "");
    auto* outer = SLCast<TSLArray>(Global("b"));
    auto* loop = SLCast<TSLArray>(outer->GetObjAtIndex(3));
    for (int k : {4, 5, 10}) EXPECT_EQ(loop->GetObjAtIndex(k)->GetRefCount(), 1) << k;
    // The same after a comparison of a name's value: the condition never
    // needs the stack, and the spare it stands for stays where it was.
    Start("1 2 lt pop /k 1 def /b [B 0 1 9 [B pop k 2 lt [B ] [B ] ifelse k 0 lt [B ] if ] for ] def b 1 2 lt");
    RunToEnd();
    EXPECT_EQ(Stack(), "#1");
    outer = SLCast<TSLArray>(Global("b"));
    loop = SLCast<TSLArray>(outer->GetObjAtIndex(3));
    for (int k : {4, 5, 10}) EXPECT_EQ(loop->GetObjAtIndex(k)->GetRefCount(), 1) << k;
    EXPECT_EQ(RunError("true [B nosuch] [B 2] ifelse"), "object with name 'nosuch' not found");
}

TEST_F(InterpreterTest, AKeyANameAndDefDefineAsTheirTokensDo) {
    const TStackCase cases[] = {
        {"/n 7 def /r 5 def /r n def r n", "7 7"},
        {"/n 7 def /r n def /r n def r", "7"},
        {"/f [P [A /n] /r n def /r n def [A /r]] def 4 f", "4"},
        // A name of a procedure runs it; a redefined def runs instead.
        {"/p [P [A] /x 1 def [A /x]] def /r p def r", "1"},
        {"/n 7 def /def [B pop pop 3] def /r n def", "3"},
        {"/n 7 def [D] begin /r n def r end", "7"},
    };
    ExpectStacks(cases);
    EXPECT_EQ(RunError("/n 7 def /r nosuch def"), "object with name 'nosuch' not found");
    EXPECT_EQ(Stack(), "/r");
    // The value is held by both entries; the value replaced goes.
    Start("/n 7 def /r 1 2 add def /r n def");
    RunToEnd();
    EXPECT_EQ(Global("r"), Global("n"));
    EXPECT_EQ(Global("n")->GetRefCount(), 2);
}

TEST_F(InterpreterTest, ContextsRunningOneBlockResolveItsNamesInTheirOwnDictionaries) {
    TRef<TSLObject> block = SLDecodeString("[B x ]");
    std::string seen;
    for (const int value : {1, 2, 1}) {
        NewContext();
        static_cast<TSLDictionary*>(Ctx->DictStack().GetObjAtIndex(0))
            ->AddObject("x", MakeRef<TSLLongint>(value).Get());
        Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
        RunToEnd();
        seen += Stack();
    }
    EXPECT_EQ(seen, "121");
}

TEST_F(InterpreterTest, NamespacesAliasesAndPathsResolveToTheirDictionaries) {
    Run("'lib' cnamespace /lib:v 7 def /L 'lib' def "
        "/outer 1 dict def outer begin /inner 1 dict def end "
        "/Global:outer.inner.c 3 def /num 5 def");
    TSLContextImplementation& C = *Ctx;
    TSLDictionary* parent = nullptr;
    struct TCase {
        const char* Name;
        const char* Value; // nil: not found
        const char* ParentIdent; // the dictionary Parent names ("" nil, "lib" the namespace)
    } cases[] = {
        {"lib:v", "7", "lib"},
        {"LIB:V", "7", "lib"},
        {"L:v", "7", "lib"}, // the string entry L names the namespace
        {"nons:v", nullptr, ""}, // neither a namespace nor an alias
        {"num:v", nullptr, ""}, // an entry that is no string is no alias
        {"outer.inner.c", "3", "inner"},
        {"outer.inner.missing", nullptr, "inner"}, // the dictionary "missing" would go into
        {"outer.missing.c", nullptr, ""},
        {"num.x", nullptr, ""}, // a path through a value that is no dictionary
        {"lib:missing", nullptr, "lib"},
    };
    TSLDictionary* inner = SLCast<TSLDictionary>(SLCast<TSLDictionary>(Global("outer"))->GetObjWithName("inner"));
    TSLDictionary* lib = C.FindNamespace("lib");
    ASSERT_NE(lib, nullptr);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSLObject* found = C.Resolve(c.Name, parent);
        if (c.Value) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(W(found), c.Value);
        } else {
            EXPECT_EQ(found, nullptr);
        }
        const std::string want = c.ParentIdent;
        if (want.empty()) {
            EXPECT_EQ(parent, nullptr);
        } else if (want == "lib") {
            EXPECT_EQ(parent, lib);
        } else {
            EXPECT_EQ(parent, inner);
        }
    }
    EXPECT_THROW_MSG(C.ResolveName("lib:nothing"), Exception, "object with name 'lib:nothing' not found");
    // "a" is no namespace: the definition fails as a script error.
    EXPECT_EQ(RunError("/a 1 dict def /a:b 0 def"), "namespace 'a:b' not found");
}

TEST_F(InterpreterTest, TheContextInterfacePushesAndPopsExactKinds) {
    TSLContextImplementation& C = NewContext();
    TContextInterface& ci = *C.ContextInterface();
    EXPECT_FALSE(ci.CheckLongint());
    EXPECT_THROW_MSG(ci.PopString(), ESLOperandError, "TSLStack.ObjectAtIndex: no object to fetch at index -1");
    ci.PushLongint(7);
    EXPECT_TRUE(ci.CheckLongint());
    EXPECT_FALSE(ci.CheckDouble());
    EXPECT_THROW_MSG(ci.PopDouble(), EInvalidCast, "Invalid class typecast");
    EXPECT_THROW(ci.PopString(), EInvalidCast);
    EXPECT_EQ(C.OperandStack().GetCount(), 1); // nothing removed by a refused pop
    EXPECT_EQ(ci.PopLongint(), 7);
    ci.PushDouble(1.5);
    EXPECT_THROW(ci.PopLongint(), EInvalidCast);
    EXPECT_TRUE(ci.CheckDouble());
    EXPECT_EQ(ci.PopDouble(), 1.5);
    ci.PushString("s");
    ci.PushBoolean(true);
    ci.PushIdent("name");
    EXPECT_TRUE(C.OperandStack().GetObjAtIndex(0)->GetExecutable());
    EXPECT_EQ(ci.PopIdent(), "name");
    EXPECT_TRUE(ci.CheckBoolean());
    EXPECT_TRUE(ci.PopBoolean());
    EXPECT_TRUE(ci.CheckString());
    EXPECT_EQ(ci.PopString(), "s");
    EXPECT_THROW(ci.PopLongint(), Exception); // empty stack
    // The user value belongs to the top frame; without one it reads 0.
    ci.SetUserValue(5);
    EXPECT_EQ(ci.GetUserValue(), 0);
}

TEST_F(InterpreterTest, TheStacksRefuseValuesOfTheWrongClass) {
    TSLContextImplementation& C = NewContext();
    TRef<TSLLongint> n = MakeRef<TSLLongint>(1);
    EXPECT_THROW(C.DictStackInterface()->Push(n.Get()), EInvalidCast);
    EXPECT_THROW(C.ExecutionStackInterface()->Push(n.Get()), EInvalidCast);
    EXPECT_THROW(C.AddDict(nullptr), EInvalidCast);
    EXPECT_EQ(C.DictStack().GetCount(), 3);
    EXPECT_THROW(C.AddNamedDict("System", MakeRef<TSLDictionary>().Get()), Exception); // a namespace name twice
    EXPECT_EQ(C.DictStack().GetCount(), 3);
}

TEST_F(InterpreterTest, StepIntoStopsAfterEveryTokenAndShowsIt) {
    Start("1 2 add");
    std::vector<std::string> shown;
    Interp->SetDbgDisplayEvent([&](TSLObject* Obj) { shown.push_back(Obj ? W(Obj) : "nil"); });
    int calls = 0;
    while (!Interp->StepInto(Ctx.Get())) ++calls;
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "add"}));
    EXPECT_EQ(Stack(), "3");
}

// A plain run may push a loop's value without showing it as a token; a step
// through the same loop afterwards shows every value.
TEST_F(InterpreterTest, StepIntoAfterAPlainRunShowsEveryLoopValue) {
    StartWith("0 1 1 3 [B add cwait] for", [&](TSLContextImplementation& C) { AddNative<TCountingWait>(C, "cwait"); });
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Stack(), "1");
    std::vector<std::string> shown;
    Interp->SetDbgDisplayEvent([&](TSLObject* Obj) { shown.push_back(Obj ? W(Obj) : "nil"); });
    for (int steps = 0; steps < 100; ++steps) {
        if (Ctx->GetState() == isWaiting) Ctx->Resume(nullptr);
        if (Interp->StepInto(Ctx.Get())) break;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"2", "add", "cwait", "cwait", "3", "add", "cwait", "cwait"}));
    EXPECT_EQ(Stack(), "6");
}

TEST_F(InterpreterTest, StepIntoShowsEveryValueForallDelivers) {
    Start("[A 7 /x] [B pop] forall 9");
    std::vector<std::string> shown;
    Interp->SetDbgDisplayEvent([&](TSLObject* Obj) { shown.push_back(Obj ? W(Obj) : "nil"); });
    while (!Interp->StepInto(Ctx.Get())) {
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"nil", "nil", "forall", "7", "pop", "/x", "pop", "9"}));
    EXPECT_EQ(Stack(), "9");
}

TEST_F(InterpreterTest, StepOverRunsACalledProcedureAsOneStep) {
    Start("/p [P [A ] 1 2 3 add add [A ] ] def p 4", false);
    std::vector<std::string> shown;
    Interp->SetDbgDisplayEvent([&](TSLObject* Obj) { shown.push_back(Obj ? W(Obj) : "nil"); });
    std::vector<std::string> stacks;
    while (!Interp->StepOver(Ctx.Get())) stacks.push_back(Stack());
    // /p, the procedure, def, then the call of p as one step (its body's
    // values are discarded), then 4.
    ASSERT_EQ(stacks.size(), 5u);
    EXPECT_EQ(stacks[1], "/p");
    EXPECT_EQ(stacks[3], "");
    EXPECT_EQ(stacks[4], "");
    EXPECT_EQ(shown.back(), "4");
    EXPECT_EQ(Stack(), "4");
}

// A plain run takes the tokens of bodies and loops in one go; stepping takes
// them one at a time. Both must end alike, also when a script changes the
// body it runs (ahead of the current token, the current token itself, a
// loop's body between passes), leaves a loop or procedure early, or fails.
TEST_F(InterpreterTest, APlainRunAndAStepThroughEndAlike) {
    const char* scripts[] = {
        "/b [B currentdict /b get 6 10 put 1 2] def b",
        "/b [B currentdict /b get 5 /x put 7] def b b",
        "/body [B currentdict /body get 0 2 put add] def 0 1 1 3 currentdict /body get for",
        "/body [B dup 2 eq [B currentdict /body get 1 99 put] if add] def 0 1 1 4 currentdict /body get for",
        "/r 0 def 1 1 5 [B dup 3 eq [B exitloop] if /r exch def] for r",
        "/p [P [A /n] 1 1 9 [B n add dup 20 gt [B exitproc] if] for [A /n] ] def 3 p",
        "/f [P [A /n] n 2 lt [B /r n def] [B /r n 1 sub f n 2 sub f add def] ifelse [A /r] ] def 10 f",
        "/x 1 def 0 1 1 3 [B x add /x 10 def] for",
        "1 1 1 4 [B add /add [B mul] def] for",
        "/f [B 1] def 0 1 1 3 [B f add add currentdict /f undef /f [B 2] def] for",
        "1 2 [B nosuchname] exec 3",
        "0 1 1 3 [B 'a' add] for",
        "/p [P [A /a /b] a b sub [A ] ] def 5 2 p 1 p",
        // Built-ins that work on operands only, and what can follow them: a
        // failure of their own, of the next name, of the call's end; the
        // body lengthened by "add"; a raise caught by a handler.
        "/p [P [A] 1 2 add 3 lt [A /r] ] def p",
        "/p [P [A /n] n 'x' sub [A ] ] def 4 p",
        "1 2 [B add 5 exch pop nosuchname] exec",
        "/b [B 1 2 add currentdict /b get 9 add 4 mul] def b",
        "0 1 1 5 [B 1 add 2 mul 3 exch sub] for",
        "0 1 1 3 [B 'a' exch sub] for",
        "0 [B 1 'x' add] [B /Msg get] tryexcept 7 3 gt",
        "/q [B 1 ge] def 0 1 1 4 [B q pop] for",
        // def and a branch without a frame of its own, and what can follow
        // them: a failure of def itself (raised or scheduled), of the next
        // name, of a branch that chose nothing.
        "/p [P [A] /r 1 def 5 1 def [A /r] ] def p",
        "/p [P [A] /r 1 def /nosuch:x 1 def 2 [A /r] ] def p",
        "/p [P [A /n] n 2 lt [B /r n def] [B /r 0 def] ifelse nosuch [A /r] ] def 1 p",
        "/p [P [A /n] n 2 lt [B /r n def] if n 0 gt [B /r 2 def] if r nosuch [A ] ] def 5 p",
        "/p [P [A /n] n 2 lt [B /r n def] if r [A ] ] def 5 p",
        "/n 1 def n 2 lt [B nosuch] [B 2] ifelse",
        "/n 1 def n 2 gt [B 1] [B n 'x' add] ifelse",
        "/p [P [A /n] n 2 lt [B 1] [B n 1 sub p n 2 sub p add] ifelse [A ] ] def 6 p",
        // A call ended by the definition of its result, and one whose
        // branch defines nothing.
        "/p [P [A /n] 1 2 /r n 1 add def [A /r] ] def 4 p",
        "/p [P [A /n] n 2 lt [B /r n def] if [A /r] ] def 1 p 5 p",
        "/p [P [A /n] n 0 gt [B /r n nosuch def] if [A /r] ] def 1 p",
        "/p [P [A /n] 7 pop n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def 1 p 3 p 1 p",
        // A call's end failing after a literal, a name of a value, a
        // built-in, an early exit or a block.
        "/p [P [A /n /def] /r n def [A /r] ] def 1 2 p 1 2 p",
        "/p [P [A /n /ifelse] n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def 1 2 p 1 2 p",
        "/p [P [A] 1 2 [A /r] ] def p",
        "/p [P [A] 1 2 add [A /r] ] def p",
        "/p [P [A] 1 exitproc 2 [A /r] ] def p",
        "/p [P [A] 1 true [B exitproc] if 2 [A /r] ] def p",
        "/p [P [A /n] n [A /r] ] def 1 p",
        "/p [P [A /n] n 0 gt [B 5] if [A /r] ] def 1 p",
        // Procedures that only define their result, and ones that look so
        // but whose names are their parameters.
        "/p [P [A /n] n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def 1 p 5 p 1 p",
        "/p [P [A /n] n 2 lt [B /r n def] if [A /r] ] def 1 p 5 p",
        "/p [P [A /n /r] /r n def [A /r] ] def 1 2 p 1 2 p",
        "/p [P [A /n] /r nosuch def [A /r] ] def 1 p",
        "/p [P [A /n] n 2 lt [B /r n def] [B /r 0 def] ifelse [A /r] ] def 'a' p",
    };
    const auto outcome = [&](bool Step) {
        std::string result;
        try {
            if (Step) {
                Interp->SetDbgDisplayEvent([](TSLObject*) {});
                for (int steps = 0; steps < 100000 && !Interp->StepInto(Ctx.Get()); ++steps) {
                }
            } else {
                Interp->SetDbgDisplayEvent(nullptr);
                RunToEnd();
            }
        } catch (const Exception& e) {
            result = std::string("failed: ") + e.what() + " at ";
            TSLObject* where = Ctx->GetExceptToken() ? Ctx->GetExceptToken() : Ctx->GetUnresolvedToken();
            result += where ? W(where) : "nil";
            result += " with ";
        }
        Interp->SetDbgDisplayEvent(nullptr);
        return result + Stack();
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        Start(script);
        const std::string plain = outcome(false);
        Start(script);
        EXPECT_EQ(outcome(true), plain);
    }
}

// A call whose end fails (a result not defined) fails at the last token
// its frame fetched: the body's last one, or the exit that ended it early.
TEST_F(InterpreterTest, ACallsEndFailsAtTheLastTokenItsFrameFetched) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p [P [A] 1 2 [A /r] ] def p", "2"},
        {"/p [P [A /n] n [A /r] ] def 1 p", "n"},
        {"/p [P [A] 1 2 add [A /r] ] def p", "add"},
        {"/p [P [A /n] n 0 gt [B 5] if [A /r] ] def 1 p", "if"},
        {"/p [P [A] 1 exitproc 2 [A /r] ] def p", "exitproc"},
        {"/p [P [A] 1 true [B exitproc] if 2 [A /r] ] def p", "if"},
        {"/p [P [A] [A /r] ] def p", "nil"},
    };
    for (const auto& [script, where] : cases) {
        SCOPED_TRACE(script);
        EXPECT_EQ(RunError(script), "TSLDictionary error: no object named r");
        TSLObject* token = Ctx->GetUnresolvedToken();
        EXPECT_EQ(token ? W(token) : "nil", where);
    }
}

TEST_F(InterpreterTest, ABreakpointStopsTheRunBeforeTheMarkedName) {
    Start("1 2 add 3", /*Debug=*/true);
    auto* block = SLCast<TSLBlock>(static_cast<TSLBlockTokenizer*>(Ctx->TopTokenizer())->TokenArray.Get());
    ASSERT_NE(block->GetObjAtIndex(2)->GetDbgInfo(), nullptr);
    block->GetObjAtIndex(2)->GetDbgInfo()->SetBreakpoint(true);
    std::vector<std::string> shown;
    // Without the debugger's hook breakpoints are not checked.
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Stack(), "3 3");

    Start("1 2 add 3", true);
    block = SLCast<TSLBlock>(static_cast<TSLBlockTokenizer*>(Ctx->TopTokenizer())->TokenArray.Get());
    block->GetObjAtIndex(2)->GetDbgInfo()->SetBreakpoint(true);
    Interp->SetDbgDisplayEvent([&](TSLObject* Obj) { shown.push_back(Obj ? W(Obj) : "nil"); });
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Ctx->GetState(), isBreakpoint);
    EXPECT_EQ(Stack(), "1 2");
    EXPECT_EQ(shown, std::vector<std::string>{"add"});
    EXPECT_FALSE(Interp->Run(Ctx.Get())); // held at the breakpoint
    Ctx->ResumeAfterBreakpoint(nullptr);
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Stack(), "3 3");
}

TEST_F(InterpreterTest, TheStorageManagerMakesContextsWithTheStandardDictionaries) {
    TSLContextImplementation& C = NewContext();
    ASSERT_EQ(C.DictStack().GetCount(), 3);
    EXPECT_EQ(C.DictStack().GetObjAtIndex(2), Manager->GetSystemDict());
    EXPECT_EQ(C.DictStack().GetObjAtIndex(1), Manager->GetScriptClassDict());
    EXPECT_EQ(C.FindNamespace("global"), C.DictStack().GetObjAtIndex(0));
    EXPECT_EQ(&SLInterpreter(*Manager), Interp);
    EXPECT_EQ(C.GetState(), isIdle);
    EXPECT_FALSE(Interp->GetContextDebug(&C));
    C.SetDebug(true);
    EXPECT_TRUE(Interp->GetContextDebug(&C));
}

} // namespace
} // namespace vo::test
