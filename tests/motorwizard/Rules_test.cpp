// The rule engine: assignments of "OnSelect" entries (nested ones complete
// first), case-wise assignments by a selector, "OnChange" procedures by
// name, what FInitializing keeps, and rule chains that lead back.
#include <gtest/gtest.h>

#include "tests/motorwizard/WizFakes.h"
#include "tests/support/ExpectError.h"

namespace vo::test {
namespace {

// Feeds small definition texts to the wizard and checks how a changed item spreads through its
// rules. A change looks up the selected enum entry, applies its assignments, which may trigger
// rules of the assigned items in turn, and then runs the procedures named under OnChange.
// RulesTest replaces two procedures with recorders, so the order and number of runs can be read
// from ff and control. The remaining tests use definitions of their own, for a rule chain that
// leads back to its start and for finding items by name.
const char* const RulesFile =
    "/WizardValues [A [D /Type 'DOUBLE' /Name 'Sel' /Value 2.5 ] [D /Type 'INTEGER' /Name 'Count' /Value 4 ]"
    "  [D /Type 'STRING' /Name 'Label' /Value 'x' ]"
    "  [D /Type 'DOUBLE' /Name 'Mass' /OnChange [A [D /Name 'CalculateFFValues_Brenno' ] ] ] ]"
    "/MCParameters [A"
    "  [D /Type 'ENUM' /Name 'Outer' /TreeUPID 9 /DefValueIfNotInTree 0 /ENumDef [A [D /Value 0 /OnSelect [A ]]"
    "     [D /Value 1 /OnSelect [A [D /Name 'Inner' /Value 5 ] [D /Name 'Len' /Value 0.5 ] [D /Name 'Nobody' /Value 1 ] ] ] ] ]"
    "  [D /Type 'ENUM' /Name 'Inner' /TreeUPID 10 /DefValueIfNotInTree 0 /ENumDef [A [D /Value 0 /OnSelect [A ]]"
    "     [D /Value 5 /OnSelect [A [D /Name 'Len' /Value 0.2 ] [D /Name 'Label' /Value 'inner' ] [D /Name 'Count' /Value 9 ] ] ] ] ]"
    "  [D /Type 'DOUBLE' /Name 'Len' /TreeUPID 4200 /DefValue 0.1 /OnChange [A [D /Name 'calculateffvalues' ] ] ]"
    "  [D /Type 'ENUM' /Name 'Mode' /TreeUPID 11 /DefValueIfNotInTree 0 /ENumDef [A [D /Value 0 /OnSelect [A ]]"
    "     [D /Value 1 /OnSelect [A ] /OnSelectCaseInt [A [D /CaseVar 'Sel' /CaseArr [A"
    "        [D /CaseValue 2 /Name 'Label' /Value 'two' ] [D /CaseValue 3 /Name 'Label' /Value 'three' ]"
    "        [D /CaseValue 4 /Name 'Label' /Value 'four' ] [D /CaseValue 2 /Name 'Len' /Value 0.7 ] ] ] ] ] ] ]"
    "  [D /Type 'ENUM' /Name 'Lost' /TreeUPID 12 /DefValueIfNotInTree 9 /OnChange [A [D /Name 'CalculateControlParameters' ] ]"
    "     /ENumDef [A [D /Value 1 /OnSelect [A ]] ] ]"
    "  [D /Type 'ENUM' /Name 'Bad' /TreeUPID 13 /DefValueIfNotInTree 0 /ENumDef [A"
    "     [D /Value 1 /OnSelect [A ] /OnSelectCaseInt [A [D /CaseVar 'Count' /CaseArr [A ] ] ] ] ] ]"
    "  [D /Type 'ENUM' /Name 'NoSelect' /TreeUPID 14 /DefValueIfNotInTree 0 /ENumDef [A [D /Value 1 ] ] ] ]";

// Each entry of ff is the recommendation of Len at the moment the procedure ran, so the list shows
// the order of assignments and not just the final value.
class RulesTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        tree.String(6220, "ABC");
        tree.Integer(4200, 0);
        Adf("ABC.adf", RulesFile);
        // Installed before Start, because starting already applies rules and runs procedures. What
        // that recorded is dropped afterwards.
        man.SetProcedureMethod("CalculateFFValues", [this] { ff.push_back(D("Len").FRuleValue); });
        man.SetProcedureMethod("CalculateControlParameters", [this] { ++control; });
        ASSERT_TRUE(Start());
        ff.clear();
        control = 0;
    }
    MyAnsiString Label() { return dynamic_cast<TWizValString&>(*man.GetWizValWithName("Label")).FValue; }
    TWizValDouble& Sel() { return dynamic_cast<TWizValDouble&>(*man.GetWizValWithName("Sel")); }

    std::vector<double> ff;
    int control = 0;
};

// Outer assigns Inner = 5, whose own entry sets Len to 0.2 before Outer goes on to set it to 0.5.
// Hence ff holds 0.2, then 0.5, and the outer assignment wins.
TEST_F(RulesTest, NestedSelectionCompletesBeforeTheOuterNextItem) {
    E("Outer").FRuleValue = 1;
    man.ParameterChange("Outer");
    EXPECT_EQ(E("Inner").FRuleValue, 5);
    EXPECT_EQ(Label(), "inner");
    EXPECT_EQ(ff, (std::vector<double>{0.2, 0.5}));
    EXPECT_EQ(D("Len").FRuleValue, 0.5);
    // An INTEGER value is not assigned; an unknown name is ignored.
    EXPECT_EQ(dynamic_cast<TWizValInteger&>(*man.GetWizValWithName("Count")).FValue, 4);
}

TEST_F(RulesTest, InitializingMovesDefaultAndRecommendationOnly) {
    man.SetInitializing(true);
    E("Outer").FRuleValue = 1;
    man.ParameterChange("Outer");
    EXPECT_EQ(D("Len").FDefaultValue, 0.5);
    EXPECT_EQ(D("Len").FRuleValue, 0.5);
    // The drive's value stays at the 0 it was read with, although the same rule has already moved
    // the default and the recommendation.
    EXPECT_EQ(D("Len").FTreeValue, 0.0);
    EXPECT_EQ(E("Inner").FTreeValue, 0);

    man.SetInitializing(false);
    // Outer already holds 1, yet the change is applied again in full: rules run on the call and do
    // not compare with the former value.
    man.ParameterChange("Outer");
    EXPECT_EQ(D("Len").FTreeValue, 0.5);
    EXPECT_EQ(E("Inner").FTreeValue, 5);
}

TEST_F(RulesTest, SelectorIsRoundedHalfToEvenAndEveryMatchingCaseApplies) {
    struct Case {
        double sel;
        const char* label;
        double len;
    };
    // 2.5 rounds to 2 and 3.5 to 4, half to even, while 3.49 gives 3. Value 2 occurs twice in the
    // case list, so both the label and Len = 0.7 are assigned. For -7 no case matches and the
    // items keep their values.
    for (const Case& c : {Case{2.5, "two", 0.7}, Case{3.5, "four", 0.1}, Case{3.49, "three", 0.1}, Case{-7, "x", 0.1}}) {
        SCOPED_TRACE(c.sel);
        // Restored for each selector, since a case without a match must show the untouched values
        // and not those of the pass before.
        dynamic_cast<TWizValString&>(*man.GetWizValWithName("Label")).FValue = "x";
        D("Len").FRuleValue = 0.1;
        Sel().FValue = c.sel;
        E("Mode").FRuleValue = 1;
        man.ParameterChange("Mode");
        EXPECT_EQ(Label(), c.label);
        EXPECT_EQ(D("Len").FRuleValue, c.len);
    }
}

TEST_F(RulesTest, NoMatchingEntryRunsNoProcedure) {
    // Lost starts at 9, which its enum list does not contain, so even its OnChange procedure is
    // skipped. Once the value is 1, an entry matches and the procedure runs, although that entry
    // assigns nothing.
    man.ParameterChange("Lost");
    EXPECT_EQ(control, 0);
    E("Lost").FRuleValue = 1;
    man.ParameterChange("Lost");
    EXPECT_EQ(control, 1);
}

TEST_F(RulesTest, ProceduresAreFoundByNameAndAliasesRunTheSameMethod) {
    D("Len").FRuleValue = 0.3;
    // Mass names the _Brenno variant, which shares the method of CalculateFFValues and so reaches
    // the recorder.
    man.ValueChange("Mass");
    EXPECT_EQ(ff, std::vector<double>{0.3});
    // An unknown item, a procedure without a body and an unknown procedure are all ignored without
    // an exception, and ff keeps its single entry.
    man.ValueChange("Nothing");
    man.RunProcedure("CalculateDCMotForceConstant");
    man.RunProcedure("NoSuchProcedure");
    EXPECT_EQ(ff.size(), 1u);
    ASSERT_NE(man.FindProcedure("calculatecontrolparameters_brenno"), nullptr);
    EXPECT_EQ(man.FindProcedure("CalculateControlParameters_Brenno")->FMethod, "CalculateControlParameters");
}

TEST_F(RulesTest, ErrorsOfTheFileReachTheCaller) {
    // The selector Count is an INTEGER value where a DOUBLE is expected, so the cast throws, even
    // though the case list is empty.
    E("Bad").FRuleValue = 1;
    ExpectError([&] { man.ParameterChange("Bad"); }, "Invalid class typecast");
    // An entry may have an empty OnSelect list but not lack it altogether.
    E("NoSelect").FRuleValue = 1;
    ExpectError([&] { man.ParameterChange("NoSelect"); }, "TSLDictionary error: no object named OnSelect");
}

TEST_F(WizardTest, RuleChainThatLeadsBackIsNotEnteredAgain) {
    tree.String(6220, "ABC");
    Adf("ABC.adf", "/MCParameters [A"
                   " [D /Type 'ENUM' /Name 'CycA' /TreeUPID 9 /DefValueIfNotInTree 1 /ENumDef [A"
                   "   [D /Value 1 /OnSelect [A [D /Name 'CycB' /Value 1 ] ] ] ] ]"
                   " [D /Type 'ENUM' /Name 'CycB' /TreeUPID 10 /DefValueIfNotInTree 1 /ENumDef [A"
                   "   [D /Value 1 /OnSelect [A [D /Name 'CycA' /Value 1 ] ] ] ] ] ]");
    // Both enums start at 1 and assign each other, so Start itself enters the loop. That it
    // returns at all shows the chain is cut; it still succeeds, and the first log line names the
    // item that was about to be entered again.
    ASSERT_TRUE(Start());
    ASSERT_FALSE(man.ErrorLines().empty());
    EXPECT_NE(man.ErrorLines()[0].find("\"CycA\""), std::string::npos);
}

// Items are found by name without regard to letter case (accented letters
// too), the first of two items of one name wins, and a definition loaded
// later replaces every name of the one before.
class WizardNamesTest : public WizardTest {};

TEST_F(WizardNamesTest, FoundWithoutCaseFirstWinsAndReplacedByTheNextFile) {
    tree.String(6220, "ABC");
    // The bytes e4 and c4 are the small and capital a with diaeresis in Latin-1. Folding case must
    // pair them with each other but not with a plain a, so the two values stay distinct items.
    Adf("ABC.adf", "/WizardValues [A [D /Type 'DOUBLE' /Name 'M\xe4ss' /Value 1.5 ] [D /Type 'DOUBLE' /Name 'MASS' /Value 2.5 ] ]"
                   "/MCParameters [A [D /Type 'STRING' /Name 'Label' /TreeUPID 6220 /DefValue 'a' ]"
                   "  [D /Type 'STRING' /Name 'label' /TreeUPID 6220 /DefValue 'b' ] ]");
    ASSERT_TRUE(Start());
    ASSERT_NE(man.GetWizValWithName("M\xc4SS"), nullptr);
    EXPECT_EQ(dynamic_cast<TWizValDouble&>(*man.GetWizValWithName("M\xc4SS")).FValue, 1.5);
    EXPECT_EQ(dynamic_cast<TWizValDouble&>(*man.GetWizValWithName("mass")).FValue, 2.5);
    // The second item of the same name is kept in the list and counted; it is only out of reach by
    // name.
    ASSERT_EQ(man.GetWizParCount(), 2);
    EXPECT_EQ(man.GetWizParWithName("LABEL"), &man.GetWizParAtIndex(0));
    EXPECT_EQ(man.GetWizParWithName("Nobody"), nullptr);

    // Changing the selecting string and starting again loads the other definition. It has no
    // wizard values at all, so the old ones must disappear without being replaced.
    tree.String(6220, "XYZ");
    Adf("XYZ.adf", "/MCParameters [A [D /Type 'STRING' /Name 'Other' /TreeUPID 6220 /DefValue 'c' ] ]");
    ASSERT_TRUE(Start());
    EXPECT_EQ(man.GetWizParWithName("Label"), nullptr);
    EXPECT_EQ(man.GetWizValWithName("Mass"), nullptr);
    EXPECT_EQ(man.GetWizParWithName("other"), &man.GetWizParAtIndex(0));
}

} // namespace
} // namespace vo::test
