// Visibility flags: loading, equations, the calculation order, the bit
// stack, and the service's visibility pass over nodes and model items.
#include "parameters/VisCtrl.h"

#include "kernel/ModTree.h"
#include "tests/parameters/ParTestUtil.h"
#include "tests/support/KernelFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using test::ExpectError;
using test::TTestBoolParameter;

TRef<TSLDictionary> VisCtrlDict(const MyAnsiString& Text) {
    // As the callers dereference the result, the text has to decode to a dictionary; anything else
    // gives a null reference.
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o.Get()));
}

// "VisibilityFlags" of a module: entries "B:name", "I:name" or
// "C:name=op op op".
TRef<TSLDictionary> Flags(const std::vector<MyAnsiString>& Entries) {
    // The entry "C:A3=C2 !" becomes [D /Type 'C' /Name 'A3' /Equation [A 'C2' '!' ] ], while
    // "B:B1" gets no Equation key at all.
    MyAnsiString text = "[D /VisibilityFlags [A ";
    for (const MyAnsiString& e : Entries) {
        const auto colon = e.find(':');
        const auto eq = e.find('=');
        const MyAnsiString type = e.substr(0, colon);
        // Without an equals sign the count is npos and the name runs to the end of the entry;
        // otherwise eq - colon - 1 leaves out both separators.
        const MyAnsiString name = e.substr(colon + 1, eq == MyAnsiString::npos ? MyAnsiString::npos : eq - colon - 1);
        text += "[D /Type '" + type + "' /Name '" + name + "'";
        if (eq != MyAnsiString::npos) {
            text += " /Equation [A";
            MyAnsiString rest = e.substr(eq + 1);
            std::size_t at = 0;
            // Cuts the equation at single spaces. For the last token end is the length of the
            // text, so at moves past it and the loop stops. Two spaces in a row would yield an
            // empty token.
            while (at < rest.size()) {
                auto end = rest.find(' ', at);
                if (end == MyAnsiString::npos)
                    end = rest.size();
                text += " '" + rest.substr(at, end - at) + "'";
                at = end + 1;
            }
            text += " ]";
        }
        text += " ] ";
    }
    return VisCtrlDict(text + "] ]");
}

TEST(VisibilityFlags, EquationsEvaluate) {
    TVisibilityController c;
    // Equations are postfix: operands are pushed, & is and, # is or, ! negates the top. With FlagA
    // true and FlagB false, "FlagA FlagB & !" goes from false to true.
    c.LoadFlags(*Flags({"B:FlagA", "B:FlagB", "C:NotBoth=FlagA FlagB & !", "C:Either=FlagA FlagB #", "C:Same=FlagA FlagA &"}));
    const struct {
        bool A, B, NotBoth, Either;
    } cases[] = {{true, false, true, true}, {true, true, false, true}, {false, false, true, false}};
    for (const auto& k : cases) {
        // The inputs are set between PrepareCalculation and ExecuteCalculation; the computed flags
        // are valid only after the latter.
        c.PrepareCalculation();
        // Flags are found whatever the case of the name, here and in equations.
        c.GetFlag("flaga").SetValue(k.A);
        c.GetFlag("FlagB").SetValue(k.B);
        c.ExecuteCalculation();
        EXPECT_EQ(c.GetFlag("NotBoth").Value(), k.NotBoth);
        EXPECT_EQ(c.GetFlag("Either").Value(), k.Either);
        EXPECT_EQ(c.GetFlag("Same").Value(), k.A);
    }
    // The equation names FlagA twice, but the flag is held once as an operand.
    EXPECT_EQ(c.GetFlag("Same").OperandCount(), 1);
    // The name comes back as it was loaded, not as it was asked for; a null pointer gives an empty
    // text.
    EXPECT_EQ(c.GetNameOfFlag(&c.GetFlag("either")), "Either");
    EXPECT_EQ(c.GetNameOfFlag(nullptr), "");
}

// Steps follow the operands whatever the names; evaluation goes by step.
TEST(VisibilityFlags, CalculationOrder) {
    TVisibilityController c;
    // A3 is listed before C2, on which it depends, so operands need not be defined earlier in the
    // list. B1 has no equation and gets step 0, C2 builds on it with 1, and A3 on C2 with 2.
    c.LoadFlags(*Flags({"B:B1", "C:A3=C2 !", "C:C2=B1"}));
    EXPECT_EQ(c.GetFlag("B1").CalcStep(), 0);
    EXPECT_EQ(c.GetFlag("C2").CalcStep(), 1);
    EXPECT_EQ(c.GetFlag("A3").CalcStep(), 2);
    EXPECT_EQ(c.LastCalcStep(), 2);
    c.GetFlag("B1").SetValue(true);
    // B1 true makes C2 true and so A3 false. Computed in the order of the list, A3 would still see
    // C2 as false and come out true.
    c.ExecuteCalculation();
    EXPECT_TRUE(c.GetFlag("C2").Value());
    EXPECT_FALSE(c.GetFlag("A3").Value()); // A3 saw C2 after it was computed

    // snapshots tell whether anything changed
    c.CreateSnapshot();
    EXPECT_TRUE(c.CompareSnapshot());
    // Setting an input is enough to differ from the snapshot; no calculation is needed in between.
    c.GetFlag("B1").SetValue(false);
    EXPECT_FALSE(c.CompareSnapshot());
}

TEST(VisibilityFlags, LoadErrors) {
    // All of these fail in LoadFlags, before any calculation. A flag that names itself counts as a
    // circle just as a pair does, and duplicate names are compared without case.
    const struct {
        std::vector<MyAnsiString> Entries;
        const char* Error;
    } cases[] = {
        {{"C:C1=C2", "C:C2=C1"}, "TVisibilityController.SetupCalcOrder: circular references"},
        {{"C:Self=Self !"}, "TVisibilityController.SetupCalcOrder: circular references"},
        {{"B:Flag", "B:flag"}, "TVisibilityController.LoadFlags: visibility flag with name 'flag' already exists"},
        {{"X:Flag"}, "unknow visibility flag type 'X' for 'Flag'"},
        {{"B:Flag", "C:E=Flag ?"}, "undefined command token: ?"},
        {{"B:A", "C:E=A"}, "undefined command token: A"}, // one-character names are no operands
        {{"C:E=Missing"}, "visibility flag with name 'Missing' not found"},
    };
    for (const auto& k : cases) {
        // Each case gets a fresh controller, so that nothing from a failed load reaches the next
        // one.
        TVisibilityController c;
        ExpectError([&] { c.LoadFlags(*Flags(k.Entries)); }, k.Error);
    }
    // an import of a flag no module defined is only logged
    {
        TVisibilityController c;
        // The unknown import creates no flag and does not stop the load: Y, which follows it, is
        // the one flag counted.
        c.LoadFlags(*Flags({"I:X", "B:Y"}));
        EXPECT_EQ(c.GetFlagCount(), 1);
        EXPECT_EQ(c.FindFlag("X"), nullptr);
    }
    // a later module imports the flags of an earlier one
    TVisibilityController c;
    c.LoadFlags(*Flags({"B:Base"}));
    // The import finds Base despite the different case and adds nothing, where a second "B:" entry
    // of that name would be an error. Derived can then use a flag of the earlier module, and the
    // count is 2.
    c.LoadFlags(*Flags({"I:base", "C:Derived=Base !"}));
    EXPECT_EQ(c.GetFlagCount(), 2);
    c.LoadFlags(*VisCtrlDict("[D /Other 1 ]"));
    EXPECT_EQ(c.GetFlagCount(), 2);
}

TEST(VisibilityFlags, EvaluationErrors) {
    // These equations load without complaint, as their tokens are all known; the fault shows only
    // when they run. Exactly one value must be left at the end: "FA FB" leaves two, while # lacks
    // one operand or both.
    const struct {
        const char* Equation;
        const char* Error;
    } cases[] = {
        {"C:E=FA FB", "TVisibilityFlag.Calculate: error in equation"},
        {"C:E=FA #", "TBitStack.Pop: stack underflow"},
        {"C:E=#", "TBitStack.Pop: stack underflow"},
    };
    for (const auto& k : cases) {
        TVisibilityController c;
        c.LoadFlags(*Flags({"B:FA", "B:FB", k.Equation}));
        ExpectError([&] { c.ExecuteCalculation(); }, k.Error);
    }
}

TEST(VisibilityFlags, StackHoldsThirtyOneValues) {
    TBitStack s;
    // Pushes 0, 1, 0 and so on; the last, for i = 30, is 0. Popping 0 after the refused push of 1
    // shows that the overflow left the stack as it was.
    for (int i = 0; i < 31; ++i) s.Push(static_cast<std::uint8_t>(i & 1));
    EXPECT_EQ(s.Count(), 31);
    ExpectError([&] { s.Push(1); }, "TBitStack.Push: stack overflow");
    EXPECT_EQ(s.Pop(), 0);

    // an equation that needs 31 values at once evaluates; 32 overflow
    for (int n : {31, 32}) {
        // All operands come first, so n values are on the stack before the first &. Each & turns
        // two values into one, hence n - 1 operators leave a single result.
        MyAnsiString eq = "C:E=";
        for (int i = 0; i < n; ++i) eq += "FA ";
        for (int i = 1; i < n; ++i) eq += i + 1 < n ? "& " : "&";
        TVisibilityController c;
        c.LoadFlags(*Flags({"B:FA", eq}));
        c.GetFlag("FA").SetValue(true);
        if (n == 31) {
            c.ExecuteCalculation();
            EXPECT_TRUE(c.GetFlag("E").Value());
        } else {
            ExpectError([&] { c.ExecuteCalculation(); }, "TBitStack.Push: stack overflow");
        }
    }
}

// ------------------------------------------------------------------ visibility pass

class VisibilityPassTest : public test::ParameterFixture {
protected:
    static MyAnsiString Dir(int UPID, int Level, const char* Caption, int Permission, const char* Flag = "") {
        // The values are UPID, level, caption, permission bits, a constant 0 and the name of the
        // flag that governs the node; an empty name means no flag.
        return "[R @Directory [A " + std::to_string(UPID) + " " + std::to_string(Level) + " '" + Caption + "' " +
            std::to_string(Permission) + " 0 '" + Flag + "' ] ]";
    }
    static MyAnsiString Bool(int UPID, int Level, const char* Caption, const char* Flags, const char* Use = "") {
        // Flags is pasted into an array as it stands, so it must bring its own quotes, as in
        // "'Expert'", and may list several names. Use is quoted here. The permission 85 is 0x55.
        return "[R @TestBool [A " + std::to_string(UPID) + " " + std::to_string(Level) + " '" + Caption + "' 85 5 '" + Use +
            "' [A " + Flags + " ] ] ]";
    }
    // Loads the flags and builds the tree: the first row defines the
    // directory type, the second the Boolean type.
    std::vector<TParameter*> Build(const std::vector<MyAnsiString>& FlagEntries, const std::vector<MyAnsiString>& Rows) {
        // The flags are loaded before the tree because its rows refer to them by name.
        Service().VisibilityController().LoadFlags(*Flags(FlagEntries));
        // These two definition rows take indexes 0 and 1 of the result, so the first of the
        // caller's rows is at index 2.
        MyAnsiString text = "[A [R " + MyAnsiString(test::DirDef) + " [A 65535 1 'Defs' 85 0 '' ] ] [R " + test::BoolDef +
            " [A 9 2 'defbool' 85 5 '' [A ] ] ]";
        for (const auto& r : Rows) text += " " + r;
        return BuildTree(text + " ]");
    }
};

TEST_F(VisibilityPassTest, FlagsFromBooleansGovernNodes) {
    auto n = Build({"B:Expert", "C:Simple=Expert !"},
                   {Bool(10, 1, "expert mode", "'Expert'"), Dir(11, 1, "Expert", 0x55, "Expert"), Dir(12, 1, "Simple", 0x55, "Simple"),
                    Dir(13, 1, "Always", 0x55)});
    auto& expert = dynamic_cast<TTestBoolParameter&>(*n[2]);
    // Naming a flag in its list marks the Boolean as a source for the visibility pass.
    EXPECT_TRUE(expert.GetAttrFlag(AttrVFlagSource));
    TParameterService& s = Service();

    s.UpdateVisibility(); // the switch is not read yet: it sets nothing
    // With the switch unread Expert stays false, which hides its directory, and Simple, its
    // negation, is true. The directory without a flag stays visible in either case.
    EXPECT_FALSE(n[3]->GetAttrFlag(AttrVisible));
    EXPECT_TRUE(n[4]->GetAttrFlag(AttrVisible));
    EXPECT_TRUE(n[5]->GetAttrFlag(AttrVisible));

    // Committing a value does not move any node by itself; the next UpdateVisibility takes it up.
    expert.Commit(true);
    s.UpdateVisibility();
    EXPECT_TRUE(n[3]->GetAttrFlag(AttrVisible));
    EXPECT_FALSE(n[4]->GetAttrFlag(AttrVisible));
    EXPECT_TRUE(s.VisibilityController().GetFlag("Expert").Value());

    expert.Commit(false); // flags are computed from false on every pass
    s.UpdateVisibility();
    EXPECT_FALSE(n[3]->GetAttrFlag(AttrVisible));
    EXPECT_TRUE(n[4]->GetAttrFlag(AttrVisible));
}

// The user level decides which directories the project tree shows, and with
// which permissions.
TEST_F(VisibilityPassTest, ModelItemsByUserLevel) {
    auto n = Build({}, {Dir(1, 1, "UserOnly", 0x03), Dir(2, 1, "ServiceRead", 0x04), Dir(3, 2, "Nested", 0x08), Dir(4, 1, "DevOnly", 0x30), Dir(5, 1, "Guest", 0x40)});
    TParameterService& s = Service();
    // The cast is to a reference, so an index that is not a directory throws instead of giving
    // null. That is why index 1, the Boolean definition, is missing from the table below.
    auto model = [&](int i) -> TModelItem& { return dynamic_cast<TGenericDirParameter&>(*n[static_cast<std::size_t>(i)]).Model(); };
    EXPECT_FALSE(model(4).GetVisible()); // a nested directory starts hidden
    // Hidden beforehand, so that the pass has to show the root itself.
    s.TreeRoot().Model().Hide();

    s.UpdateVisibility(); // SERVICE: mask 0x0C
    EXPECT_TRUE(s.TreeRoot().Model().GetVisible());
    // An item is shown when its permission shares a bit with the mask 0x0C. The definition
    // directory has 85, or 0x55, and shares 0x04; 0x03, 0x30 and 0x40 share none.
    const struct {
        int Node;
        bool Shown;
    } shown[] = {{0, true}, {2, false}, {3, true}, {4, true}, {5, false}, {6, false}};
    for (const auto& k : shown) EXPECT_EQ(model(k.Node).GetVisible(), k.Shown) << n[static_cast<std::size_t>(k.Node)]->Caption();
    // Within the service bits 0x04 grants reading and 0x08 writing, and either one is enough to
    // show the item.
    EXPECT_EQ(model(3).Permission().Read, TUserTypeSet{utService});
    EXPECT_EQ(model(4).Permission().Write, TUserTypeSet{utService});
    EXPECT_EQ(model(3).UserType(), TUserTypeSet{utService});

    // The pass reads the user name anew, so a change takes effect with the next UpdateVisibility:
    // 0x30 appears for DEVELOPER and 0x04 disappears.
    Device().SetStrVar("UserName", "DEVELOPER");
    s.UpdateVisibility();
    EXPECT_TRUE(model(5).GetVisible());
    EXPECT_FALSE(model(3).GetVisible());
    EXPECT_EQ(model(5).UserType(), TUserTypeSet{utDevelop});

    Device().SetStrVar("UserName", "USER");
    s.UpdateVisibility();
    EXPECT_TRUE(model(2).GetVisible());
    EXPECT_FALSE(model(5).GetVisible());
}

// For GUEST the root follows the switch 3274 when the drive has it, and is
// left alone otherwise.
TEST_F(VisibilityPassTest, GuestRootFollowsItsSwitch) {
    Device().SetStrVar("UserName", "GUEST");
    auto n = Build({}, {Dir(1, 1, "Guest", 0x40)});
    TParameterService& s = Service();
    TModelItem& root = s.TreeRoot().Model();
    // The root is tried both hidden and shown; only if each state survives a pass is it really
    // left alone.
    root.Hide();
    s.UpdateVisibility();
    EXPECT_FALSE(root.GetVisible());
    root.Show();
    s.UpdateVisibility();
    EXPECT_TRUE(root.GetVisible());
    EXPECT_TRUE(dynamic_cast<TGenericDirParameter&>(*n[2]).Model().GetVisible());

    // The switch is added to the tree that already exists. This is a separate text, so it carries
    // the Boolean definition again, and the switch is the last node it yields.
    auto more = BuildTree("[A [R " + MyAnsiString(test::BoolDef) + " [A 3274 1 'guest view' 85 5 '' [A ] ] ] ]", "");
    auto& guestView = dynamic_cast<TTestBoolParameter&>(*more.back());
    s.UpdateVisibility(); // not read yet
    // Once the switch exists it governs the root even while unread, and an unread switch counts as
    // off: the root, shown until now, is hidden.
    EXPECT_FALSE(root.GetVisible());
    guestView.Commit(true);
    s.UpdateVisibility();
    EXPECT_TRUE(root.GetVisible());
    guestView.Commit(false);
    s.UpdateVisibility();
    EXPECT_FALSE(root.GetVisible());
}

// An equation error ends the pass and leaves no update bracket open.
TEST_F(VisibilityPassTest, EquationErrorsEndThePass) {
    // "FA FB" has no operator and leaves two values. It passes the load, so the error arises in
    // the middle of UpdateVisibility.
    auto n = Build({"B:FA", "B:FB", "C:Bad=FA FB"}, {Bool(10, 1, "a", "'FA'")});
    dynamic_cast<TTestBoolParameter&>(*n[2]).Commit(true);
    // The exception reaches the caller, so the counter below is read after the pass has been
    // unwound.
    ExpectError([&] { Service().UpdateVisibility(); }, "TVisibilityFlag.Calculate: error in equation");
    EXPECT_EQ(FManager->ModelManager().UpdateCounter(), 0); // no bracket left open
}

} // namespace
} // namespace vo
