// The System dictionary and the polymorphic dispatch of native procedures.
#include "ScriptTestUtil.h"
#include "storagelib/SL20Prc.h"
#include "storagelib/SL20PrcCol.h"
#include "storagelib/SL20PrcNum.h"

namespace vo::test {
namespace {

using SystemDictTest = ScriptTest;

// Compares the name table with the dictionary's entries index by index. The spot checks on the
// table itself pin its order, because the loop further down would still pass if table and
// dictionary were reordered together.
TEST_F(SystemDictTest, HoldsTheBuiltInsInTheirOrderThenTrueAndFalseThenAnnouncedOnes) {
    const auto& names = SLSystemProcedureNames();
    EXPECT_EQ(names.front(), "abort");
    EXPECT_EQ(names.back(), "xor");
    EXPECT_EQ(names[9], "case");
    EXPECT_EQ(names[11], "cdict"); // the order is not alphabetical here
    EXPECT_EQ(names[79], "le");

    TRef<TSLInternalProcedure> loadclass = MakeRef<TSLAddProcedure>(); // any procedure object
    // Announced before the dictionary is fetched; its entry is expected last, after false.
    Manager->AnnounceSystemProcedure("loadclass", loadclass.Get());

    TSLDictionary& sys = *Manager->GetSystemDict();
    // Every built-in of the table, in table order, then true and false.
    const int n = sys.GetCount();
    // The three extra entries are true, false and loadclass. This has to be an ASSERT: with a
    // larger count the loop below would index past the end of names.
    ASSERT_EQ(n, static_cast<int>(names.size()) + 3);
    for (int i = 0; i < n - 3; ++i) {
        const MyAnsiString name = sys.GetNameAtIndex(i);
        EXPECT_EQ(name, names[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(sys.GetObjAtIndex(i)->GetExecutable()) << name;
        EXPECT_TRUE(sys.GetObjAtIndex(i)->InheritsFrom(TSLInternalProcedure::ClassInfo)) << name;
    }
    EXPECT_EQ(sys.GetNameAtIndex(n - 3), "true");
    EXPECT_EQ(sys.GetNameAtIndex(n - 2), "false");
    EXPECT_EQ(sys.GetNameAtIndex(n - 1), "loadclass");
    // The names alone would not reveal swapped values, so the two booleans are read as well.
    EXPECT_TRUE(SLCast<TSLBoolean>(sys.GetObjAtIndex(n - 3))->GetBooleanValue());
    EXPECT_FALSE(SLCast<TSLBoolean>(sys.GetObjAtIndex(n - 2))->GetBooleanValue());

    // Each built-in is created once per dictionary; "ADD" finds "add".
    EXPECT_EQ(sys.FindObjWithName("ADD"), sys.FindObjWithName("add"));
    // An unknown name yields null rather than an exception.
    EXPECT_EQ(SLCreateSystemProcedure("nosuch"), nullptr);
    EXPECT_NE(SLCreateSystemProcedure("for"), nullptr);
}

// Runs each script and compares the printed stack, bottom first: a trailing r marks a real, and #1
// and #0 are true and false. So 7 2 add prints 9, but 7 2.0 add prints 9r. 'abc' 'ABD' lt gives
// #1, which shows that string order ignores case, since by character code 'a' (97) comes after 'A'
// (65).
TEST_F(SystemDictTest, PolymorphicProceduresDispatchOnTheOperandClassAtTheirDepth) {
    struct TCase {
        const char* Script;
        const char* Stack;
    } cases[] = {
        {"7 2 add", "9"},
        {"7 2.0 add", "9r"},
        {"2.5 1 add", "3.5r"},
        {"'ab' 'cd' add", "'abcd'"},
        {"/a [A 1] def a /x add a", "[A 1 /x ]"}, // the array takes b itself; nothing is pushed
        {"9223372036854775807 1 add", "-9223372036854775808"},
        {"[S 1 2 3] count", "3"}, // a stack is an array
        {"/d 1 dict def d /a 1 put d count", "1"},
        {"1 2 [A 10 20] 1 get", "1 2 20"},
        {"5 /v 1 dict def v /k 3 put v /k get", "5 3"},
        {"[B 1] exec [P [A] [A] ] exec", "1"},
        {"2 [A 'a' 'b'] exch [A 'x'] 'y' [A] 3 carr", "[A 'a' 'b' ] 2 [A [A 'x' ] 'y' [A ] ]"},
        {"/Msg 'm' /n 2 2 cdict dup /n get", "[D /Msg 'm' /n 2 ] 2"},
        {"1 2 lt 2 1 lt 1 2.0 lt 'abc' 'ABD' lt 2 2 le 3 2 gt 2 2 ge", "#1 #0 #1 #1 #1 #1 #1"},
        {"5.7 5 eq 5 5.7 eq 'a' 'a' ne", "#1 #0 #0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Run(c.Script), c.Stack);
    }
    // Failures come from different stages. In true 2 add no handler accepts the boolean below the
    // top, so dispatch itself refuses. In 1 'x' add the integer below the top is accepted, and the
    // cast of the top operand fails instead, with another message.
    struct TFail {
        const char* Script;
        const char* Message;
    } failures[] = {
        {"true 2 add", "Procedure 'TSLAddProcedure' doesn't work on object with class TSLBoolean (add: the second operand is a boolean, where an integer, a real, a string or an array is needed)"},
        {"1 count", "Procedure 'TSLCountProcedure' doesn't work on object with class TSLLongint (count: the top operand is an integer, where an array or a dictionary is needed)"},
        {"1 2 'x' put", "Procedure 'TSLPutProcedure' doesn't work on object with class TSLLongint (put: the third operand is an integer, where an array, a dictionary or a record is needed)"},
        {"1 'x' add", "Invalid class typecast (add: the top operand is a string, where an integer or a real is needed)"},
        {"'1' 2 lt", "Invalid class typecast (lt: the second operand is a string, where an integer or a real is needed)"},
        {"add", "TSLStack.ObjectAtIndex: no object to fetch at index -2 (add: too few operands: at least 2 are needed, the operand stack is empty)"}, // the stack's own error
    };
    for (const TFail& f : failures) {
        SCOPED_TRACE(f.Script);
        EXPECT_EQ(RunError(f.Script), f.Message);
    }
    // A refused class check leaves the operands where they were.
    RunError("true 2 add");
    EXPECT_EQ(Stack(), "#1 2");
}

// Registers Count handlers for the same class and depth, by default one more than the table holds.
// Repeated registrations are not merged: with Count at 7, the procedure count is 7.
class TTooMany : public TSLPolymorphProcedure {
    VO_REFOBJ_CLASS(TTooMany, TSLPolymorphProcedure)
public:
    void Handler(TSLContext*) {}
    // Must be set before the first Execute, as RegisterProcedures reads it then.
    int Count = 8;

protected:
    void RegisterProcedures() override {
        for (int i = 0; i < Count; ++i) Register(&TTooMany::Handler, TSLLongint::ClassInfo, 0);
    }
};

// Leaves RegisterProcedures as inherited, so Execute ends in the base class's error, which names
// this class.
class TUnregistered : public TSLPolymorphProcedure {
    VO_REFOBJ_CLASS(TUnregistered, TSLPolymorphProcedure)
};

TEST_F(SystemDictTest, TheDispatchTableHasSevenEntriesAndEverySubclassFillsIt) {
    NewContext();
    // Gives the seven-entry run an integer on top of the stack, matching the class and depth 0
    // that the handlers are registered for.
    Ctx->ContextInterface()->PushLongint(1);
    TRef<TTooMany> many = MakeRef<TTooMany>();
    EXPECT_THROW_MSG(many->Execute(Ctx.Get()), Exception, "Procedure array has only 7 entries");
    // A new object, so the full table starts without entries from the failed run.
    many = MakeRef<TTooMany>();
    many->Count = 7;
    many->Execute(Ctx.Get());
    EXPECT_EQ(many->GetProcedureCount(), 7);
    TRef<TUnregistered> none = MakeRef<TUnregistered>();
    EXPECT_THROW_MSG(none->Execute(Ctx.Get()), Exception, "TUnregistered.RegisterProcedures not overwritten");
}

TEST_F(SystemDictTest, ABuiltInCanBeShadowedAndIsStillReachableThroughItsNamespace) {
    // The shadowing pop leaves 1 in place and pushes 'mine'; System:pop then removes the 2. Had
    // the built-in run both times, the stack would end empty.
    EXPECT_EQ(Run("/pop [B 'mine'] def 1 pop 2 System:pop"), "1 'mine'");
}

// A dictionary of another class: it counts the entries added through its
// own SetObjWithName.
class TCountingDict : public TSLDictionary {
    VO_REFOBJ_CLASS(TCountingDict, TSLDictionary)
public:
    void SetObjWithName(std::string_view AName, TSLObject* Obj) override {
        // Counts calls, not distinct names, so redefining a name adds one more.
        ++Added;
        TSLDictionary::SetObjWithName(AName, Obj);
    }
    int Added = 0;
};
// Differs from its base in class identity alone, which is what an exact class test must notice.
class TSubBoolean : public TSLBoolean {
    VO_REFOBJ_CLASS(TSubBoolean, TSLBoolean)
};

TEST_F(SystemDictTest, QuickExactClassTestsNeverTakeASubclassForItsBase) {
    // Asked again and again, a subclass never passes for its base.
    TRef<TSubBoolean> sub = MakeRef<TSubBoolean>();
    TRef<TSLBoolean> plain = MakeRef<TSLBoolean>();
    // The second pass repeats the questions, so an answer remembered from the first pass would
    // show if it were wrong.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_FALSE(SLIsBoolean(sub.Get()));
        EXPECT_TRUE(SLIsBoolean(plain.Get()));
    }
    // def and put into a dictionary subclass go through its own methods on
    // every pass, also after plain dictionaries took the quick ways.
    for (int pass = 0; pass < 2; ++pass) {
        // Created inside the loop so that Added starts from 0 in both passes.
        TRef<TCountingDict> dict = MakeRef<TCountingDict>();
        Start("3 dict begin /x 0 def end cd /c 3 put cd begin /a 1 def /b 2 def /a 4 def a b c end");
        // Binds cd after Start has set up the context and before RunToEnd, because the script
        // looks the name up while it runs.
        static_cast<TSLDictionary*>(Ctx->DictStackInterface()->GetObjAtIndex(0))->Define("cd", SLHashName("cd"), dict.Get());
        RunToEnd();
        EXPECT_EQ(Stack(), "4 2 3");
        // The four are /c by put, then /a, /b and /a again by def; the dictionary ends with three
        // names. A shortcut around the override would lower the count while the stack still read 4
        // 2 3.
        EXPECT_EQ(dict->Added, 4);
    }
}

} // namespace
} // namespace vo::test
