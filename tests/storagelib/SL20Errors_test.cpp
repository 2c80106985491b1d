// The errors a script meets: the fixed text is what a try block catches (the
// "Msg" of the exception dictionary); the report of a run that ends with the
// error carries the same text and, beside it, the explanation in the
// script's own terms.
#include "ScriptTestUtil.h"

namespace vo::test {
namespace {

class ScriptErrorTextTest : public ScriptTest {
protected:
    // The message a try block around Script receives.
    std::string Caught(std::string_view Script) {
        Start("[B " + std::string(Script) + " ] [B /Msg get] tryexcept");
        RunToEnd();
        TSLStack& ops = Ctx->OperandStack();
        if (ops.GetCount() == 0) return "(nothing caught)";
        auto* s = dynamic_cast<TSLString*>(ops.GetObjAtIndex(0));
        return s ? std::string(s->GetStringValue()) : "(no string: " + W(ops.GetObjAtIndex(0)) + ")";
    }
};

TEST_F(ScriptErrorTextTest, ATryBlockCatchesTheFixedTextAndTheReportPutsTheExplanationBesideIt) {
    struct TCase {
        const char* Script;
        const char* Caught; // what tryexcept receives
        const char* Explanation; // beside it in the report of an uncaught run
    } cases[] = {
        // The class check of a built-in.
        {"2 3 exp", "Invalid class typecast", "exp: the top operand is an integer, where a real is needed"},
        {"1 [B 1] if", "Invalid class typecast", "if: the second operand is an integer, where a boolean is needed"},
        {"'s' 7 assign", "Invalid class typecast", "assign: a value is not of the kind the word takes"},
        // The dispatch of a polymorphic built-in.
        {"true 2 add", "Procedure 'TSLAddProcedure' doesn't work on object with class TSLBoolean",
         "add: the second operand is a boolean, where an integer, a real, a string or an array is needed"},
        {"1 count", "Procedure 'TSLCountProcedure' doesn't work on object with class TSLLongint",
         "count: the top operand is an integer, where an array or a dictionary is needed"},
        // The operand stack's own error when it is too short (the array
        // position asked for: count - 1 - depth).
        {"ln", "TSLStack.ObjectAtIndex: no object to fetch at index -1",
         "ln: too few operands: an operand is needed, the operand stack is empty"},
        {"1 2 5 index", "TSLStack.ObjectAtIndex: no object to fetch at index -1",
         "index: too few operands: at least 4 are needed, the operand stack holds 3"},
        // A text of the library, which says it all: no explanation.
        {"10 37 cvrs", "IntToStrBaseX: Base must between 2 and 36", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Caught(c.Script), c.Caught);
        const std::string report = *c.Explanation ? std::string(c.Caught) + " (" + c.Explanation + ")" : c.Caught;
        EXPECT_EQ(RunError(c.Script), report);
    }
}

TEST_F(ScriptErrorTextTest, TheExplanationStaysWithItsExceptionOnly) {
    // Re-raised by the script: still the native failure, still explained.
    EXPECT_EQ(RunError("[B true 2 add] [B raise] tryexcept"),
              "Procedure 'TSLAddProcedure' doesn't work on object with class TSLBoolean (add: the second operand is "
              "a boolean, where an integer, a real, a string or an array is needed)");
    // Through a finally block as well.
    EXPECT_EQ(RunError("[B 1 'x' add] [B 5] tryfinally"),
              "Invalid class typecast (add: the top operand is a string, where an integer or a real is needed)");
    // A script's own exception with the same text after a caught failure is
    // the script's: nothing beside it.
    EXPECT_EQ(RunError("[B 1 'x' add] [B pop] tryexcept 'Invalid class typecast' raisese"),
              "Invalid class typecast");
}

TEST_F(ScriptErrorTextTest, AProcedureCalledWithTooFewOperandsFailsWithTheStacksTextUncaught) {
    // A failure while fetching: no try block takes it.
    EXPECT_EQ(RunError("/s [P [A /a /b] /r a b sub def [A /r] ] def [B 1 s] [B 'caught'] tryexcept"),
              "TSLStack.ObjectAtIndex: no object to fetch at index -1 (too few operands for the procedure: its 2 "
              "parameters need 2 values, the operand stack holds 1)");
}

} // namespace
} // namespace vo::test
