// Pure integer code: procedures and loop bodies that only compute integers
// give what their tokens give (stacks, objects, failures), follow every
// change of their code and names, and leave the slice and the deep
// recursions to the tokens.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ScriptTestUtil.h"
#include "storagelib/SL20DbgHlp.h"
#include "storagelib/SL20PrcCnv.h"
#include "storagelib/SL20Pure.h"

namespace vo::test {
namespace {

constexpr const char* Fib =
    "/fib [P [A /n] n 2 lt [B /r n def] [B /r n 1 sub fib n 2 sub fib add def] ifelse [A /r]] def ";

class PureCodeTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Interp->TimeSlice = 600000;
    }
    void TearDown() override {
        // Handles a script made with objtoint keep their objects for good.
        Ctx.Reset();
        SLObjectHandles().Clear();
        ScriptTest::TearDown();
    }

    // The stack Text leaves, or its failure's message.
    std::string Outcome(std::string_view Text) {
        Start(Text);
        try {
            RunToEnd();
        } catch (const Exception& e) {
            return std::string("failed: ") + e.what();
        }
        return Stack();
    }
    // The same with the tokens run one by one (a debugger hook keeps the
    // run off its plain loop, where pure code runs).
    std::string TokenOutcome(std::string_view Text) {
        Interp->SetDbgDisplayEvent([](TSLObject*) {});
        std::string out = Outcome(Text);
        Interp->SetDbgDisplayEvent(nullptr);
        return out;
    }
    // Whether the procedure named Name (in Global) is pure as names resolve
    // now.
    bool PureProc(std::string_view Name) {
        return Ctx->PureCode().IsPure(*SLCast<TSLArray>(Global(Name)), false);
    }
    // Starts Text and runs it to its end in slices (as the interpreter's
    // settings give them), calling BetweenSlices after each slice but the
    // last; the number of slices before the last.
    int RunSliced(std::string_view Text, const std::function<void(int)>& BetweenSlices = nullptr) {
        Start(Text);
        int calls = 0;
        while (!Interp->Run(Ctx.Get())) {
            ++calls;
            if (BetweenSlices) BetweenSlices(calls);
        }
        return calls;
    }
    // The same for the loop body named Name.
    bool PureBody(std::string_view Name) {
        return Ctx->PureCode().IsPure(*SLCast<TSLArray>(Global(Name)), true);
    }
    // The stack Text leaves and the top dictionary (its names as spelt, in
    // their order), or its failure's message; Tokens: run one by one.
    std::string Leaves(std::string_view Text, bool Tokens = false) {
        const std::string stack = Tokens ? TokenOutcome(Text) : Outcome(Text);
        return stack + " | " + W(Ctx->DictStack().GetObjAtIndex(0));
    }
    // A script with the stack its tokens leave (nullptr: a failure).
    struct TTokensCase {
        std::string Script;
        const char* Stack;
    };
    // Each case's script leaves its stack run by its tokens, and the same
    // stack and top dictionary run as a plain run does.
    void ExpectAsTokens(std::span<const TTokensCase> Cases) {
        for (const TTokensCase& c : Cases) {
            SCOPED_TRACE(c.Script);
            const std::string tokens = Leaves(c.Script, true);
            EXPECT_EQ(Leaves(c.Script), tokens);
            if (c.Stack)
                EXPECT_EQ(tokens.substr(0, tokens.find(" |")), c.Stack) << tokens;
            else
                EXPECT_EQ(tokens.rfind("failed: ", 0), 0u) << tokens;
        }
    }
};

TEST_F(PureCodeTest, ScriptsGiveWhatTheirTokensGive) {
    const std::string fib(Fib);
    const std::string scripts[] = {
        fib + "20 fib",
        fib + "0 fib 1 fib 2 fib",
        "0 1 1 1000 [B add] for",
        "0 1000 -3 1 [B sub] for",
        "0 1 1 0 [B add] for",
        "0 1 1 100 [B 3 mul exch 2 sub add] for",
        "1 2 1 1 5 [B pop exch] for",
        "7 1 1 3 [B pop] for",
        "/k 3 def 0 1 1 10 [B k mul add] for",
        "0 1 1 10 [B 1 add add] for",
        "1 1 1 30 [B mul] for",
        // Around the ends of the 64-bit range: wrapping, and a loop value
        // past the range ends the loop.
        "0 9223372036854775806 1 9223372036854775807 [B add] for",
        "/inc [P [A /x] /r x 1 add def [A /r]] def 9223372036854775807 inc",
        // Orderings compare as reals.
        "/lt2 [P [A /a /b] /r 0 def a b lt [B /r 1 def] if [A /r]] def 9007199254740993 9007199254740992 lt2",
        "/sq [P [A /x] /r x x mul def [A /r]] def 0 1 1 10 [B sq add] for",
        "/even [P [A /n] n 0 le [B /r 1 def] [B /r n 1 sub odd def] ifelse [A /r]] def "
        "/odd [P [A /n] n 0 le [B /r 0 def] [B /r n 1 sub even def] ifelse [A /r]] def 10 even 7 even",
        "/two [P [A /a /b] /r b a sub def [A /r]] def 3 10 two",
        "/drop [P [A /a] /r 1 def 5 6 pop a [A /r]] def 9 drop",
        "/g [P [A /x] /r x 1 add def [A /r]] def /f [P [A /x] /r x g def [A /r]] def 1 f "
        "/g [P [A /x] /r x 10 add def [A /r]] def 1 f",
        // Not pure: a real, a string, a result missing, a name of a caller's.
        "/f [P [A /n] /r n 1 add def [A /r]] def 1.5 f",
        "/f [P [A /n] /r n 1 add def [A /r]] def 'a' f",
        "/f [P [A /n] n 0 gt [B /r n def] if [A /r]] def 0 f",
        "/f [P [A /n] n 5 lt [B /r n def] if [A /r]] def 0 1 1 10 [B f add] for",
        "/n 7 def /g [P [A] /r n def [A /r]] def /f [P [A /n] /r g def [A /r]] def 5 f g",
        "0.5 1 1 3 [B add] for",
    };
    for (const std::string& s : scripts) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Outcome(s), TokenOutcome(s));
    }
    EXPECT_EQ(Outcome(fib + "20 fib"), "6765");
    EXPECT_EQ(Outcome("0 1 1 1000 [B add] for"), "500500");
}

TEST_F(PureCodeTest, StackWordsAroundTheResultGiveWhatTheirTokensGive) {
    // Each script with the outcome its tokens give.
    const struct {
        const char* Script;
        const char* Outcome;
    } cases[] = {
        // The result taken from the stack after the branches, and the
        // stack's own way of writing fib.
        {"/fib [P [A /n] n 2 lt [B n] [B n 1 sub fib n 2 sub fib add] ifelse /r exch def [A /r]] def 20 fib 1 fib",
         "6765 1"},
        {"/fib [P [A /n] n dup 2 lt [B] [B dup 1 sub fib exch 2 sub fib add] ifelse /r exch def [A /r]] def 20 fib",
         "6765"},
        {"/f [P [A /a] a /r exch def [A /r]] def 4 f", "4"},
        {"/f [P [A /a /b] a b /r exch def pop [A /r]] def 4 5 f", "5"},
        {"/f [P [A /a] /r a 3 exch pop def [A /r]] def 4 f", "3"},
        {"/f [P [A /a] a a 2 lt [B 1 add] if /r exch def [A /r]] def 1 f 7 f", "2 7"},
        // A key where a value belongs: def refuses what is not a name.
        {"/f [P [A /a] /r a exch def [A /r]] def 4 f", nullptr},
        {"1 2 [B /f [P [A /a] /r a exch def [A /r]] def 4 f] [B pop 9] tryexcept", "1 2 9"},
        // dup and index copy values; a copy of the key is no value.
        {"0 1 1 100 [B dup mul add] for", "338350"},
        {"0 0 1 1 100 [B add exch 1 add exch] for", "100 5050"},
        {"0 1 1 10 [B 1 index add exch pop] for", "55"},
        {"0 1 1 10 [B exch 1 add sub] for", "5"},
        {"0 1 1 10 [B dup 1 sub mul add] for", "330"},
        {"0 1 1 10 [B dup 5 lt [B 2 mul] if add] for", "65"},
        {"5 0 1 1 4 [B 2 index mul add] for", "5 50"},
        {"/f [P [A /a /b] /r a b 1 index 1 index sub mul exch pop def [A /r]] def 7 3 f", "12"},
        {"/f [P [A /a] /r a 0 index add def [A /r]] def 5 f", "10"},
        {"/f [P [A /a] /r a 1 index pop def [A /r]] def 5 f", "5"},
        {"/f [P [A /a] /r a dup lt [B 1] [B 0] ifelse def [A /r]] def 5 f", "0"},
        {"/f [P [A /a] a 2 lt dup [B pop 1 2 lt] if pop /r a def [A /r]] def 1 f 5 f", "1 5"},
        // Too deep: the failure of the tokens, and in a try block the
        // stack as it was when the block began.
        {"/f [P [A /a] /r a 5 index def [A /r]] def 1 2 f", nullptr},
        {"1 2 [B /f [P [A /a] /r a 5 index def [A /r]] def 3 f] [B pop 9] tryexcept", "1 2 9"},
        {"/f [P [A /a] /r a -1 index def [A /r]] def 1 2 f", nullptr},
        {"1 1 1 3 [B 4 index add] for", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        const std::string tokens = TokenOutcome(c.Script);
        EXPECT_EQ(Outcome(c.Script), tokens);
        if (c.Outcome)
            EXPECT_EQ(tokens, c.Outcome);
        else
            EXPECT_EQ(tokens.rfind("failed: ", 0), 0u) << tokens;
    }
    Outcome("/fib [P [A /n] n 2 lt [B n] [B n 1 sub fib n 2 sub fib add] ifelse /r exch def [A /r]] def "
            "/sfib [P [A /n] n dup 2 lt [B] [B dup 1 sub sfib exch 2 sub sfib add] ifelse /r exch def [A /r]] def "
            "/ix [P [A /a /b] /r a b 1 index add exch pop def [A /r]] def "
            "/keyix [P [A /a] /r a 1 index pop def [A /r]] def");
    EXPECT_TRUE(PureProc("fib"));
    EXPECT_TRUE(PureProc("sfib"));
    EXPECT_TRUE(PureProc("ix"));
    EXPECT_FALSE(PureProc("keyix")); // it copies the key
}

TEST_F(PureCodeTest, CopiesAreNewObjectsAndTheirDepthIsReadWhenRun) {
    Start("/v 12345 def /keep [P [A /x] x /r exch def [A /r]] def /copy [P [A /x] x dup /r exch def pop [A /r]] def "
          "/copy1 [P [A /x] x 0 index /r exch def pop [A /r]] def v keep v copy v copy1");
    RunToEnd();
    ASSERT_TRUE(PureProc("keep") && PureProc("copy") && PureProc("copy1"));
    EXPECT_EQ(Stack(), "12345 12345 12345");
    EXPECT_EQ(Ctx->OperandStack().At(2), Global("v"));
    EXPECT_NE(Ctx->OperandStack().At(1), Global("v"));
    EXPECT_NE(Ctx->OperandStack().At(0), Global("v"));
    // The depth of index changed in place (the array stays as it was).
    const std::string script = "/f [P [A /a /b] /r a b 1 index add exch pop def [A /r]] def 3 4 f "
                               "currentdict /f get 4 get 0 assign pop 3 4 f";
    EXPECT_EQ(Outcome(script), "7 8");
    EXPECT_EQ(TokenOutcome(script), "7 8");
}

TEST_F(PureCodeTest, OnlyIntegerCodeWithoutForeignNamesIsPure) {
    Outcome(std::string(Fib) +
            "/real [P [A /x] /r x 1.5 add def [A /r]] def "
            "/deep [P [A /x] /r x real def [A /r]] def "
            "/n 7 def /g [P [A] /r n def [A /r]] def /f [P [A /n] /r g def [A /r]] def "
            "/two [P [A /a /a] /r a def [A /r]] def "
            "/none [P [A /x] x pop [A /r]] def");
    EXPECT_TRUE(PureProc("fib"));
    EXPECT_FALSE(PureProc("real"));
    EXPECT_FALSE(PureProc("deep")); // calls one that is not
    EXPECT_TRUE(PureProc("g")); // alone, n is a global
    EXPECT_FALSE(PureProc("f")); // but its callee sees f's parameter n
    EXPECT_FALSE(PureProc("two")); // a parameter named twice
    EXPECT_FALSE(PureProc("none")); // a way through it leaves r undefined
}

TEST_F(PureCodeTest, ValuesPassedThroughAreTheObjectsThemselves) {
    Start("/id [P [A /x] /r x def [A /r]] def /five [P [A] /r 5 def [A /r]] def /v 12345 def v id five");
    RunToEnd();
    ASSERT_TRUE(PureProc("id"));
    EXPECT_EQ(Ctx->OperandStack().At(1), Global("v"));
    EXPECT_EQ(Ctx->OperandStack().At(0), SLCast<TSLArray>(Global("five"))->GetObjAtIndex(2));
    // So assigning to what came back assigns to the literal of the code,
    // and the next call delivers the new value.
    EXPECT_EQ(Outcome("/five [P [A] /r 5 def [A /r]] def five 7 assign pop five"), "7");
    EXPECT_EQ(Outcome("/one [P [A] /r 1 def [A /r]] def 0 1 1 3 [B pop pop one] for 9 assign pop one"), "9");
}

TEST_F(PureCodeTest, CodeFollowsChangesOfItsArraysAndNames) {
    // A built-in bound anew, then a literal of the code changed in place.
    const std::string script = "/f [P [A /x] /r x 1 add def [A /r]] def 5 f "
                               "/add [P [A /a /b] /r a b sub def [A /r]] def 5 f "
                               "currentdict /f get 3 2 put 5 f";
    EXPECT_EQ(Outcome(script), "6 4 3");
    EXPECT_EQ(Outcome(script), TokenOutcome(script));
}

TEST_F(PureCodeTest, ALongCallYieldsAtTheEndOfItsSlicesAndGoesOn) {
    // Slices of so many checks: a slice ends inside the call on any
    // machine, however busy (a 1 ms slice may not end before the call does
    // when the timer's thread waits for a turn).
    Interp->TimeSlice = 1;
    Interp->SliceChecks = 64;
    Start(std::string(Fib) + "27 fib 0 1 1 3000000 [B add] for");
    bool suspended = false;
    int calls = 0;
    while (!Interp->Run(Ctx.Get())) {
        ++calls;
        const TSLTokenizer* top = Ctx->TopTokenizer();
        suspended |= top && top->ClassType().InheritsFrom(TSLPureFrame::ClassInfo);
    }
    EXPECT_TRUE(suspended);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(Stack(), "196418 4500001500000");
}

TEST_F(PureCodeTest, ALoopOfManyPassesStopsBetweenTwoAtTheEndOfItsSlice) {
    // (Slices of so many checks, as above.) A body of more than one
    // built-in, and one that calls, each slice ending between two passes.
    Interp->TimeSlice = 1;
    Interp->SliceChecks = 16;
    const std::string scripts[] = {
        "0 0 1 1 300000 [B add exch 1 add exch] for",
        "/inc [P [A /x] /r x 1 add def [A /r]] def 0 0 1 1 100000 [B add exch inc exch] for",
    };
    for (const std::string& s : scripts) {
        SCOPED_TRACE(s);
        EXPECT_GT(RunSliced(s), 2);
        const std::string sliced = Stack();
        Interp->SliceChecks = -1;
        EXPECT_EQ(sliced, TokenOutcome(s));
        Interp->SliceChecks = 16;
    }
    EXPECT_EQ(Outcome(scripts[0]), "300000 45000150000");
}

TEST_F(PureCodeTest, ACallGoingOnOverSlicesEndsAsItsTokensWould) {
    // (Stopped inside a call of another procedure.)
    const std::string script = std::string(Fib) + "/g [P [A /n] /r n fib def [A /r]] def 25 g";
    // Slices of 16 checks each until one ends inside the call (the call
    // alone takes some 240 of them; a slice of 1 ms may not end before the
    // call does on a busy machine), then the fixture's long slice again.
    const auto startSuspended = [&] {
        Interp->SliceChecks = 16;
        Start(script);
        bool suspended = false;
        while (!suspended && !Interp->Run(Ctx.Get())) {
            const TSLTokenizer* top = Ctx->TopTokenizer();
            suspended = top && top->ClassType().InheritsFrom(TSLPureFrame::ClassInfo);
        }
        Interp->SliceChecks = -1;
        return suspended;
    };
    // Stepping on: the call is one token.
    ASSERT_TRUE(startSuspended());
    Interp->SetDbgDisplayEvent([](TSLObject*) {});
    while (!Interp->StepInto(Ctx.Get())) {
    }
    Interp->SetDbgDisplayEvent(nullptr);
    EXPECT_EQ(Stack(), "75025");
    // A name bound anew meanwhile (as by another script): the call runs as
    // its tokens, all of it under the new binding.
    ASSERT_TRUE(startSuspended());
    static_cast<TSLDictionary*>(Ctx->DictStack().At(0))
        ->SetObjWithName("add", SLDecodeString("[P [A /a /b] /r a b sub def [A /r]]").Get());
    RunToEnd();
    const std::string changed = Stack();
    EXPECT_EQ(changed, Outcome("/add [P [A /a /b] /r a b sub def [A /r]] def " + script));
    // Its frame dropped (as by an abort): the context takes the next script.
    ASSERT_TRUE(startSuspended());
    Ctx->ExecutionStack().Clear();
    Ctx->OperandStack().Clear();
    EXPECT_TRUE(Interp->Run(Ctx.Get()));
    Ctx->PushBlock(SLCast<TSLBlock>(SLDecodeString("[B 20 fib]").Get()));
    RunToEnd();
    EXPECT_EQ(Stack(), "6765");
}

TEST_F(PureCodeTest, LoopsThatDefineNamesLeaveWhatTheirTokensLeave) {
    const std::string down = "/down [P [A /n] n 0 gt [B /r n 1 sub down def] [B /r 0 def] ifelse [A /r]] def ";
    const TTokensCase cases[] = {
        {"/s 0 def 1 1 10 [B s add /s exch def] for s", "55"},
        {"/sum 0 def 1 1 10 [B /i exch def /sum sum i add def] for sum i", "55 10"},
        // Entries before and after keep their places; a redefined one
        // moves to the end, in the order of the last definitions.
        {"/a 1 def /s 0 def /b 2 def 1 1 3 [B s add /s exch def] for", ""},
        {"1 1 3 [B /j exch def /k j def /j 0 def] for j k", "0 3"},
        // Definitions in branches: the order of the last ones as run.
        {"/a 0 def /b 0 def 1 1 10 [B dup 5 lt [B /a exch def] [B /b exch def] ifelse] for a b", "4 10"},
        {"/a 0 def /b 0 def 1 1 10 [B dup 5 gt [B /a exch def] [B /b exch def] ifelse] for a b", "10 5"},
        // Defined in the top dictionary, read from a lower one first.
        {"/s 100 def 5 dict begin 1 1 3 [B s add /s exch def] for s currentdict /s known end s", "106 #1 100"},
        // Another spelling of the name: the entry takes the def's.
        {"/S 0 def 1 1 3 [B s add /s exch def] for S", "6"},
        {"/S 0 def 1 1 3 [B s add /S exch def /s S def] for s", "6"},
        // Read only after its definition: need not exist before.
        {"1 1 3 [B /t exch def t t mul pop] for t", "3"},
        // Read before: undefined, or not an integer.
        {"1 1 3 [B t add /t exch def] for", nullptr},
        {"/s 0.5 def 1 1 3 [B s add /s exch def] for s", "6.5r"},
        // In a procedure: into its local dictionary.
        {"/f [P [A /n] /r 0 def 1 1 n [B r add /r exch def] for [A /r]] def 4 f 5 f", "10 15"},
        // A name the code reached reads: a callee, or a built-in defined
        // anew.
        {"/get1 [P [A] /r s def [A /r]] def /s 0 def 1 1 5 [B pop get1 1 add /s exch def] for s", "5"},
        {"7 1 1 3 [B 0 lt [B 9 add] if /if 5 def] for", "7 #0 [B 9 add ] 5 #0 [B 9 add ] 5"},
        // A pass given up to its tokens (its call nests too deep) after
        // one made as code: that pass's definitions made once.
        {down + "/c 0 def 1 1 3 [B c 1 add /c exch def dup 1 gt [B 5000 mul] if down pop] for c", "3"},
        // The values themselves, and the loop values' own.
        {"/v 12345 def 1 1 3 [B pop /w v def] for", ""},
        // A body that names its loop value first and calls (its passes run
        // one by one).
        {"/inc [P [A /x] /r x 1 add def [A /r]] def /s 0 def 1 1 10 [B /i exch def /s s i inc add def] for s i",
         "65 10"},
    };
    ExpectAsTokens(cases);
    EXPECT_EQ(Leaves("/a 1 def /s 0 def /b 2 def 1 1 3 [B s add /s exch def] for"), " | [D:Global /a 1 /b 2 /s 6 ]");
    EXPECT_EQ(Leaves("/S 0 def 1 1 3 [B s add /s exch def] for"), " | [D:Global /s 6 ]");
    Outcome("/v 12345 def 1 1 3 [B pop /w v def] for");
    EXPECT_EQ(Global("w"), Global("v"));
}

TEST_F(PureCodeTest, AValueUnderSeveralNamesIsOneObjectAsItsTokensLeaveIt) {
    // A value a pass defines under two names, or leaves under a name and
    // on the stack, is one object there: "assign" through one place is
    // seen through the other, and objtoint gives one handle. Copies and
    // values worked out anew stay objects of their own.
    const std::string id = "/id [P [A /x] /r x def [A /r]] def ";
    const TTokensCase cases[] = {
        // A name defined from another, and a chain of them.
        {"/s 0 def 1 1 3 [B s add /s exch def /t s def] for s 99 assign pop t", "99"},
        {"/a 0 def 1 1 3 [B /a exch def /b a def /c b def] for c 5 assign pop a b", "5 5"},
        {"1 1 3 [B /j exch def /k j def /j 0 def /j k def] for j objtoint k objtoint eq", "#1"},
        // The loop value under two names, through the stack, left on the
        // stack as well, and passed through a call.
        {"1 1 3 [B /j exch def /k j def] for j 99 assign pop k", "99"},
        {"1 1 3 [B /j exch def j /k exch def] for j 99 assign pop k", "99"},
        {"0 1 1 3 [B /j exch def pop j] for 99 assign pop j", "99"},
        {"0 1 1 3 [B exch pop /j exch def j] for 99 assign pop j", "99"},
        {"0 1 1 3 [B /j exch def pop j /k j def] for k 99 assign pop j", "99 99"},
        {"0 0 1 1 3 [B /j exch def pop pop j j] for 99 assign pop", "99"},
        {id + "1 1 3 [B /j exch def j id /k exch def] for j 99 assign pop k", "99"},
        // Kept beside a value worked out from it, or moved below another.
        {"1 1 3 [B /j exch def /k j dup 1 add pop def] for j 99 assign pop k", "99"},
        {"1 1 3 [B /j exch def 0 j exch pop /k exch def] for j 99 assign pop k", "99"},
        // Defined from the other in a branch: in the last pass, or in an
        // earlier one (the other defined anew since).
        {"1 1 4 [B /j exch def j 2 gt [B /k j def] if] for j 99 assign pop k", "99"},
        {"1 1 4 [B /j exch def j 2 lt [B /k j def] if] for j 99 assign pop k", "1"},
        // Seen by objtoint: one handle for the two names.
        {"/s 0 def 1 1 3 [B s add /s exch def /t s def] for s objtoint t objtoint eq", "#1"},
        {"1 1 3 [B /j exch def /k j def] for j objtoint k objtoint eq", "#1"},
        // Copies, and values worked out anew, are objects of their own.
        {"1 1 3 [B /j exch def /k j 0 add def] for j 99 assign pop k", "3"},
        {"1 1 3 [B dup /j exch def /k exch def] for j 99 assign pop k", "3"},
        {"/s 0 def 1 1 3 [B s add /s exch def /t s def /s s 0 add def] for s 99 assign pop t", "6"},
        // Names read from a lower dictionary, defined in the top one.
        {"/s 0 def 5 dict begin 1 1 3 [B s add /s exch def /t s def] for s 99 assign pop t end s", "99 0"},
        {"/s 5 def 5 dict begin 1 1 3 [B pop /t s def] for t 99 assign pop end s", "99"},
        // In a procedure: its local dictionary; and a pure procedure's
        // result that is its parameter.
        {"/p [P [A] /s 0 def 1 1 4 [B s add /s exch def /t s def] for s 77 assign pop /r t def [A /r]] def p", "77"},
        {id + "/v 5 def v id 9 assign pop v", "9"},
        // An object a handle holds keeps its value when the loop leaves a
        // new one in its place on the stack.
        {"5 1 add objtoint dup inttoobj 1 1 3 [B add] for exch inttoobj", "12 6"},
    };
    ExpectAsTokens(cases);
    // The bodies above run as code of their own (the cases try that code,
    // not the tokens).
    Outcome(id + "/named [B s add /s exch def /t s def] def /chain [B /a exch def /b a def /c b def] def "
                 "/two [B /j exch def /k j def] def /through [B /j exch def j /k exch def] def "
                 "/left [B /j exch def pop j /k j def] def /called [B /j exch def j id /k exch def] def "
                 "/branch [B /j exch def j 2 gt [B /k j def] if] def");
    for (const char* body : {"named", "chain", "two", "through", "left", "called", "branch"}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(PureBody(body));
    }
}

TEST_F(PureCodeTest, AValueWorkedOutCarriesNoDebugRecord) {
    // A literal read with its place in the text, left alone on the stack
    // (its array holds another now), and a loop's sum in its place: a new
    // value, without the literal's record, as the tokens leave it.
    const char* script = "/a [A 5] def a 0 get a 0 0 put 1 1 3 [B add] for";
    for (const bool tokens : {false, true}) {
        SCOPED_TRACE(tokens ? "tokens" : "code");
        if (tokens) Interp->SetDbgDisplayEvent([](TSLObject*) {});
        Start(script, true);
        RunToEnd();
        Interp->SetDbgDisplayEvent(nullptr);
        EXPECT_EQ(Stack(), "11");
        EXPECT_EQ(GetDbgLine(Ctx->OperandStack().At(0)), "");
    }
    // (The literal did carry one.)
    Start("[A 5] 0 get", true);
    RunToEnd();
    EXPECT_EQ(GetDbgLine(Ctx->OperandStack().At(0)), "1");
}

TEST_F(PureCodeTest, LoopBodiesThatDefineNamesArePureUnlessOtherCodeReadsThem) {
    Outcome("/s 0 def /get1 [P [A] /r s def [A /r]] def "
            "/sum [B s add /s exch def] def /named [B /i exch def /sum sum i add def] def "
            "/branches [B dup 5 lt [B /a exch def] [B /b exch def] ifelse] def "
            "/callee [B pop get1 1 add /s exch def] def /shadow [B 0 lt [B 9 add] if /if 5 def] def "
            "/twice [B s add /S exch def /s S def] def "
            "/down [P [A /n] n 0 gt [B /r n 1 sub down def] [B /r 0 def] ifelse [A /r]] def "
            "/deep [B s 1 add /s exch def dup 1 gt [B 5000 mul] if down pop] def");
    EXPECT_TRUE(PureBody("deep"));
    EXPECT_TRUE(PureBody("sum"));
    EXPECT_TRUE(PureBody("named"));
    EXPECT_TRUE(PureBody("branches"));
    EXPECT_FALSE(PureBody("callee")); // get1 reads s
    EXPECT_FALSE(PureBody("shadow")); // if is used, then defined
    EXPECT_FALSE(PureBody("twice")); // each def spells s anew
}

TEST_F(PureCodeTest, ALoopThatDefinesNamesHasThemDefinedAtTheEndOfEachSlice) {
    // (Slices of so many checks, as above.) A body that runs as code to
    // the end of its passes, and one that calls.
    Interp->TimeSlice = 1;
    Interp->SliceChecks = 16;
    const std::string scripts[] = {
        "/s 0 def 1 1 300000 [B s add /s exch def] for s",
        "/inc [P [A /x] /r x 1 add def [A /r]] def /s 0 def 1 1 100000 [B s add inc /s exch def] for s",
        // (Two names of one object, stopped between two passes.)
        "/s 0 def 1 1 300000 [B s add /s exch def /t s def] for s 7 assign pop t",
    };
    for (const std::string& s : scripts) {
        SCOPED_TRACE(s);
        const int calls = RunSliced(s, [&](int Slices) {
            // Between two slices, the passes made so far have defined s.
            auto* loop = dynamic_cast<TSLForTokenizer*>(Ctx->TopTokenizer());
            if (!loop || Slices > 3) return;
            int64_t expected = 0;
            for (int64_t i = 1; i < loop->IntActual; ++i) expected += i + (s.find("inc") != std::string::npos ? 1 : 0);
            ASSERT_TRUE(Global("s"));
            EXPECT_EQ(W(Global("s")), std::to_string(expected));
        });
        EXPECT_GT(calls, 2);
        const std::string sliced = Stack() + " | " + W(Ctx->DictStack().GetObjAtIndex(0));
        Interp->SliceChecks = -1;
        EXPECT_EQ(sliced, Leaves(s, true));
        Interp->SliceChecks = 16;
    }
}

TEST_F(PureCodeTest, RecursionsDeeperThanPureCodeNestsRunAsTokens) {
    const std::string down = "/down [P [A /n] n 0 gt [B /r n 1 sub down def] [B /r 0 def] ifelse [A /r]] def ";
    EXPECT_EQ(Outcome(down + "20000 down"), "0");
    EXPECT_EQ(Outcome(down + "0 1 1 3 [B pop 5000 down add] for"), "0");
    // The limits of the stacks still end an endless one (checked after
    // each slice).
    Interp->TimeSlice = 1;
    Interp->MaxFrames = 1000;
    EXPECT_EQ(Outcome("/f [P [A /n] /r n 1 add f def [A /r]] def 0 f"),
              "failed: execution stack overflow: more than 1000 frames");
}

} // namespace
} // namespace vo::test
