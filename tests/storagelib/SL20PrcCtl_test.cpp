// Built-in control flow, exception and wait procedures.
#include <string>
#include <vector>

#include "ScriptTestUtil.h"
#include "storagelib/SL20PrcCtl.h"

namespace vo::test {
namespace {

class ControlTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A call returns only when the script finishes or waits, however
        // slow the machine: no time slice ends it before.
        Interp->TimeSlice = 600000;
    }
    struct TCase {
        const char* Script;
        const char* Result; // the stack, or the message that ends the run
    };
    void Check(std::initializer_list<TCase> Cases) {
        for (const TCase& c : Cases) {
            SCOPED_TRACE(c.Script);
            EXPECT_EQ(Run(c.Script), c.Result);
        }
    }
    void CheckErrors(std::initializer_list<TCase> Cases) {
        for (const TCase& c : Cases) {
            SCOPED_TRACE(c.Script);
            EXPECT_EQ(RunError(c.Script), c.Result);
        }
    }
};

TEST_F(ControlTest, ConditionalsAndCase) {
    Check({
        {"true [B 1] if false [B 2] if", "1"},
        {"true [B 1] [B 2] ifelse false [B 1] [B 2] ifelse", "1 2"},
        // a procedure handed to "if" runs as a plain block
        {"true [P [A] 5 [A] ] if", "[A ] 5 [A ]"},
        // the execution stack grows while finished frames wait for reuse
        {"/d [P [A /n] true [B true [B] if] if n 0 gt [B /r n 1 sub d 1 add def] [B /r 0 def] ifelse [A /r] ] def 70 d", "70"},
        {"2 [B 1 [B 'A'] 2 [B 'B']] [B 'default'] case", "'B'"},
        {"3 [B 1 [B 'A'] 2 [B 'B']] [B 'default'] case", "'default'"},
        {"/two 2 def 2 [B 1 [B 'A'] two [B 'B']] [B 'd'] case", "'B'"},
        {"'b' [B 'a' [B 1] 'b' [B 2]] [B 0] case", "2"},
        {"'B' [B 'b' [B 2]] [B 0] case", "0"}, // strings compare with case
        {"5 [B 5] [B 'd'] case", "'d'"}, // an odd last element is ignored
        {"/x 5 def /x exec /p [B 1 2 add] def /p exec [B 7] exec", "5 3 7"},
    });
    CheckErrors({
        {"1 [B 1] if", "Invalid class typecast (if: the second operand is an integer, where a boolean is needed)"},
        {"2 [B 'x' [B 1]] [B 0] case", "Invalid class typecast (case: a value is not of the kind the word takes)"},
        {"2 [B 2 5] [B 0] case", "Invalid class typecast (case: a value is not of the kind the word takes)"},
        {"true [B] [B] case", "Procedure 'TSLCaseProcedure' doesn't work on object with class TSLBoolean (case: the third operand is a boolean, where an integer or a string is needed)"},
        {"5 exec", "Procedure 'TSLExecProcedure' doesn't work on object with class TSLLongint (exec: the top operand is an integer, where a name, a block or a procedure is needed)"},
        {"/nothing exec", "object with name 'nothing' not found"},
    });
    RunError("1 [B 1] if");
    EXPECT_EQ(Stack(), "1 [B 1 ]");
}

// A block that logs its end; "probe" inside it logs the run and how often
// the block is held while it runs.
class TWatchedBlock : public TSLBlock {
    VO_REFOBJ_CLASS(TWatchedBlock, TSLBlock)
public:
    TWatchedBlock(std::vector<std::string>& ALog, std::string AName) : Log(ALog), Name(std::move(AName)) {
        SetObjAtIndex(0, MakeRef<TSLIdent>("probe", true).Get());
    }
    ~TWatchedBlock() override { Log.push_back("free " + Name); }
    std::vector<std::string>& Log;
    const std::string Name;
};

// Pushes a new watched block that only the operand stack holds.
class TPushWatched : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TPushWatched, TSLInternalProcedure)
public:
    TPushWatched(std::vector<std::string>& ALog, std::string AName) : Log(ALog), Name(std::move(AName)) {}
    void Execute(TSLContext* Context) override { SLPushOperand(Context, MakeRef<TWatchedBlock>(Log, Name)); }
    std::vector<std::string>& Log;
    const std::string Name;
};

class TProbe : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TProbe, TSLInternalProcedure)
public:
    explicit TProbe(std::vector<std::string>& ALog) : Log(ALog) {}
    void Execute(TSLContext* Context) override {
        auto* frame = dynamic_cast<TSLBlockTokenizer*>(SLContextImpl(Context).TopTokenizer());
        auto* block = frame ? dynamic_cast<TWatchedBlock*>(frame->TokenArray.Get()) : nullptr;
        Log.push_back(block ? "run " + block->Name + " held " + std::to_string(block->GetRefCount()) : "no block");
    }
    std::vector<std::string>& Log;
};

// Branch blocks that only the operand stack holds: the chosen one lives
// until its frame ends, held by the frame alone; the other goes at once. A
// context's first branch makes a new frame, later ones reuse finished ones.
TEST_F(ControlTest, TheChosenBlockLivesThroughItsFrameTheOtherGoesAtOnce) {
    struct TLogCase {
        const char* Script;
        std::vector<std::string> Log;
    };
    const TLogCase cases[] = {
        {"true a b ifelse", {"free b", "run a held 1", "free a"}},
        {"false a b ifelse", {"free a", "run b held 1", "free b"}},
        {"true a if", {"run a held 1", "free a"}},
        {"false a if", {"free a"}},
        {"true [B] if true a b ifelse", {"free b", "run a held 1", "free a"}},
        {"true [B] if false a b ifelse", {"free a", "run b held 1", "free b"}},
        {"true [B] if true a if 'next'", {"run a held 1", "free a"}},
        // held elsewhere as well (by a dictionary, twice by the stack)
        {"true [B] if /k a def true currentdict /k get b ifelse false b currentdict /k get ifelse",
         {"free b", "run a held 2", "free b", "run a held 2"}},
        {"true [B] if /k a def true currentdict /k get currentdict /k get ifelse", {"run a held 2"}},
    };
    for (const TLogCase& c : cases) {
        SCOPED_TRACE(c.Script);
        std::vector<std::string> log;
        TRef<TSLObject> block = SLDecodeString("[B " + std::string(c.Script) + " ]");
        NewContext();
        auto* global = static_cast<TSLDictionary*>(Ctx->DictStack().GetObjAtIndex(0));
        global->AddObject("a", MakeRef<TPushWatched>(log, "a").Get());
        global->AddObject("b", MakeRef<TPushWatched>(log, "b").Get());
        global->AddObject("probe", MakeRef<TProbe>(log).Get());
        Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
        try {
            RunToEnd();
        } catch (const Exception& e) {
            ADD_FAILURE() << e.what() << " with " << Stack();
        }
        EXPECT_EQ(log, c.Log);
        Ctx.Reset(); // (the log outlives every block)
    }
}

TEST_F(ControlTest, ExitsLeaveTheirBlockLoopOrProcedure) {
    Check({
        {"1 true [B 2 exitblock 3] if 4", "1 2 4"},
        {"0 [B 1 add dup 5 eq [B exitloop] if] loop", "5"},
        // exitblock in a loop's body leaves the loop
        {"0 [B 1 add exitblock] loop", "1"},
        {"/p [P [A] /r 1 def 1 1 10 [B /r exch def r 4 eq [B exitproc] if] for /r 0 def [A /r] ] def p", "4"},
        // an exit leaving a procedure takes its local dictionary along
        {"/p [P [A] /loc 5 def exitloop [A] ] def [B p] loop /loc gknown", "#0"},
    });
    CheckErrors({
        {"[B exitloop] [B 'caught'] tryexcept", "exitloop called without enclosing loop"},
        {"true [B exitproc] if", "exitproc called without enclosing procedure"},
    });
    EXPECT_EQ(Ctx->ExecutionStack().GetCount(), 0); // every frame, the try's included, is gone
}

TEST_F(ControlTest, ExitsRunTheFinallyBlocksOfTheTryBlocksTheyLeave) {
    Check({
        {"/f 0 def 1 1 3 [B [B exitloop] [B /f f 1 add def] tryfinally] for f", "1 1"},
        {"/p [P [A] /r 1 def [B exitproc] [B /r 2 def] tryfinally /r 3 def [A /r] ] def p", "2"},
        {"[B 1 exitblock 2] [B 'fin'] tryfinally", "1 'fin'"},
        // nested finally blocks run from the inside out, each once
        {"/s '' def [B [B [B exitloop] [B /s s 'a' add def] tryfinally] [B /s s 'b' add def] tryfinally] loop s",
         "'ab'"},
        // an exit from inside a finally block does not run that block again
        {"/n 0 def [B [B 1 pop] [B /n n 1 add def exitloop] tryfinally] loop n", "1"},
        // a handler block left by an exit is simply left
        {"/n 0 def [B [B 'e' raisese] [B pop /n n 1 add def exitloop] tryexcept] loop n", "1"},
        // the finally block runs before the procedure's results are taken
        {"/p [P [A] /r 0 def [B [B exitproc] [B /r r 1 add def] tryfinally] loop [A /r] ] def p", "1"},
    });
}

TEST_F(ControlTest, RaiseFindsTheNearestTryAndRestoresItsStackDepths) {
    Check({
        {"1 2 [B 3 4 /Msg 'abc' 1 cdict raise] [B] tryexcept", "1 2 [D /Msg 'abc' ]"},
        {"[B /Msg 'm' /Code 7 2 cdict raise] [B /Code get] tryexcept", "7"},
        {"[B [B 'in' raisese] [B raise] tryexcept] [B /Msg get] tryexcept", "'in'"},
        {"/p [P [A] /loc 1 def 'e' raisese [A] ] def [B p] [B pop] tryexcept /loc gknown", "#0"},
        {"[B 'a' raise] [B] tryexcept", "'a'"},
        {"[B 'x' raisese 'not reached'] [B /Msg get] tryexcept 'next'", "'x' 'next'"},
    });
    Run("[B 1 dict begin 2 dict begin 'x' raisese] [B pop] tryexcept");
    EXPECT_EQ(Ctx->DictStack().GetCount(), 3);
    CheckErrors({
        {"'abc' raise", "abc"},
        {"5 raise", "exception object is not a dictionary"},
        {"/x 1 1 cdict raise", "exception object is not a dictionary"},
        {"/Msg 5 1 cdict raise", "Invalid class typecast"},
        {"5 raisese", "Invalid class typecast (raisese: the top operand is an integer, where a string is needed)"},
        {"[B 'first' raisese] [B pop 'second' raisese] tryexcept", "second"},
    });
    // The failure token is the raising name.
    RunError("1 'boom' raisese");
    EXPECT_EQ(W(Ctx->GetExceptToken()), "raisese");
}

TEST_F(ControlTest, WaitSuspendsTheRunAndTestReExecutesItselfThroughThreeWaits) {
    Start("5 100 wait 6");
    EXPECT_FALSE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Ctx->GetState(), isWaiting);
    EXPECT_EQ(Ctx->Timeout(), 100);
    Ctx->Resume(nullptr);
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    EXPECT_EQ(Stack(), "5 6");

    Start("test 'end'");
    std::vector<int32_t> timeouts;
    while (!Interp->Run(Ctx.Get())) {
        ASSERT_EQ(Ctx->GetState(), isWaiting);
        timeouts.push_back(Ctx->Timeout());
        Ctx->Resume(nullptr);
    }
    EXPECT_EQ(timeouts, (std::vector<int32_t>{100, 200, 300}));
    EXPECT_EQ(Stack(), "100 200 300 'end'");

    EXPECT_EQ(RunError("1.5 wait"), "Invalid class typecast (wait: the top operand is a real, where an integer is needed)");
}

TEST_F(ControlTest, AbortWithoutAScriptTaskEndsTheRun) {
    EXPECT_EQ(RunError("1 [B abort] [B 'caught'] tryexcept 2"), "script task aborted");
    EXPECT_EQ(Stack(), "1");
}

} // namespace
} // namespace vo::test
