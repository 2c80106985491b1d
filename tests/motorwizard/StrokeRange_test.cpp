// Placing the slider: position limits, the four distances, the range and
// initial position checks with their texts, the family variants and the
// distance editing, against hand-computed placements.
#include <gtest/gtest.h>

#include "tests/motorwizard/ProcFixture.h"

namespace vo::test {
namespace {

// A tenth of a micrometre in metres, the step the cases use at a limit: 0.4 of it still counts as
// equal to home, while a whole one past the slider home's maximum already counts as outside.
constexpr double Increment = 1e-7;

// Puts one known placement into the loaded parameters and gathers the error flags, so that a test
// sets just what differs from the sample. Lengths are in metres. Load has to run before Placement,
// since it brings in the parameters and values that Placement writes to.
class StrokeTest : public ProcTest {
protected:
    // Home 0, initial 10 mm, slider home 50 mm (allowed 10 .. 170), stroke
    // 160, zero 90, slider 300, stator 150.
    void Placement(std::int64_t mode) {
        // The looping tests call this once per case to put back what the previous run changed, so
        // a case's own values must be set after it, or they are overwritten here.
        Set("HomeConf_HomePosition", 0);
        Set("InitialPosConf_Position", 0.010);
        Set("HomeConf_SliderHomePosition", 0.050);
        // These bounds matter beyond the range check: the family variants derive the position
        // limits from them, and the range texts of DistanceA and DistanceB are made from them.
        D("HomeConf_SliderHomePosition").FMinValue = 0.010;
        D("HomeConf_SliderHomePosition").FMaxValue = 0.170;
        Set("Maximal_Stroke", 0.160);
        Set("Zero_Position", 0.090);
        Set("Slider_Length", 0.300);
        Set("Complete_Stator_Length", 0.150);
        SetEnum("Home_Mode", mode);
    }
    // The order is part of the expected lists: slider home, A, B, lower and upper limit, initial
    // position, C, D. A change here has to be carried into the lists the tests compare with.
    std::vector<bool> Flags() {
        return {D("HomeConf_SliderHomePosition").FErrorFlag,
                V("DistanceA").FErrorFlag,
                V("DistanceB").FErrorFlag,
                D("Minimal_Position").FErrorFlag,
                D("Maximal_Position").FErrorFlag,
                D("InitialPosConf_Position").FErrorFlag,
                V("DistanceC").FErrorFlag,
                V("DistanceD").FErrorFlag};
    }
};

TEST_F(StrokeTest, LimitsAndDistancesOfTheSamplePlacement) {
    Load();
    Placement(1);
    man.RunProcedure("CalculateStrokeRange");
    // Home minus half the stroke plus zero position minus slider home: 0 - 80 + 90 - 50 = -40 mm.
    // The upper limit adds the half stroke instead: 0 + 80 + 90 - 50 = 120 mm.
    EXPECT_NEAR(D("Minimal_Position").FRuleValue, -0.040, 1e-12);
    EXPECT_NEAR(D("Maximal_Position").FRuleValue, 0.120, 1e-12);
    EXPECT_NEAR(D("Maximal_Position").FTreeValue, 0.120, 1e-12);
    EXPECT_EQ(D("Maximal_Position").FDefaultValue, 0); // proposing leaves the default
    // A is the slider home itself, and B is what the slider has left beyond the stator: 300 - 150
    // - 50 = 100 mm. C and D are the same pair at the initial position: 50 + 10 = 60 mm and 300 -
    // 150 - 60 = 90 mm.
    EXPECT_NEAR(V("DistanceA").FValue, 0.050, 1e-12);
    EXPECT_NEAR(V("DistanceB").FValue, 0.100, 1e-12);
    EXPECT_NEAR(V("DistanceC").FValue, 0.060, 1e-12);
    EXPECT_NEAR(V("DistanceD").FValue, 0.090, 1e-12);
    EXPECT_EQ(Flags(), std::vector<bool>(8, false));
}

// Mode 1 wants the initial position above home, mode 2 below it, and a fraction of an increment is
// not enough in either direction. Mode 0 asks just for the limits, -40 to 120 mm in this
// placement.
TEST_F(StrokeTest, InitialPositionChecks) {
    Load();
    struct Case {
        const char* name;
        std::int64_t mode;
        double ip;
        const char* text; // nullptr: no error
    };
    const Case cases[] = {
        {"mode 1 above home", 1, 0.010, nullptr},
        {"mode 2 above home", 2, 0.010, "InitPosErrorMechStopPos"},
        {"mode 2 below home", 2, -0.010, nullptr},
        {"mode 1 within an increment of home", 1, 0.4 * Increment, "InitPosErrorMechStopNeg"},
        {"mode 2 within an increment of home", 2, -0.4 * Increment, "InitPosErrorMechStopPos"},
        {"mode 0 anywhere inside", 0, 0.0, nullptr},
        {"outside the limits", 1, 0.121, "InitPosError"},
        {"below the limits", 0, -0.041, "InitPosError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placement(c.mode);
        Set("InitialPosConf_Position", c.ip);
        // A marker: an error replaces it, while a passing run must leave a comment that is not one
        // of its own complaints. The flags carry over from case to case, so a passing case after a
        // failing one also shows that they are cleared.
        D("InitialPosConf_Position").FInfoText = "old";
        man.RunProcedure("CalculateStrokeRange");
        const bool error = c.text != nullptr;
        EXPECT_EQ(D("InitialPosConf_Position").FErrorFlag, error);
        EXPECT_EQ(D("InitialPosConf_Position").FInfoText, error ? LangText(c.text) : MyAnsiString("old"));
        // C and D are derived from the initial position, so they share its flag. The slider home
        // is inside its range in these cases and must not be blamed.
        EXPECT_EQ(V("DistanceC").FErrorFlag, error);
        EXPECT_EQ(V("DistanceD").FErrorFlag, error);
        EXPECT_FALSE(D("HomeConf_SliderHomePosition").FErrorFlag);
    }
}

// Once the initial position passes, the complaint it had goes with its error
// flag (the row must not keep saying what is wrong); another comment stays.
TEST_F(StrokeTest, APassingInitialPositionDropsItsOldComplaint) {
    Load();
    Placement(2);
    // 10 mm is above home, which mode 2 refuses; this run leaves the complaint that the next one
    // has to remove.
    Set("InitialPosConf_Position", 0.010);
    man.RunProcedure("CalculateStrokeRange");
    ASSERT_EQ(D("InitialPosConf_Position").FInfoText, LangText("InitPosErrorMechStopPos"));
    Set("InitialPosConf_Position", -0.010);
    man.RunProcedure("CalculateStrokeRange");
    EXPECT_FALSE(D("InitialPosConf_Position").FErrorFlag);
    EXPECT_EQ(D("InitialPosConf_Position").FInfoText, "");

    // 121 mm is past the 120 mm limit and also on the wrong side of home for mode 2. The text
    // expected is the one for the limits, so that check takes precedence.
    Set("InitialPosConf_Position", 0.121);
    man.RunProcedure("CalculateStrokeRange");
    ASSERT_EQ(D("InitialPosConf_Position").FInfoText, LangText("InitPosError"));
    Set("HomeConf_SliderHomePosition", 1.0); // out of its range: the position is not judged
    man.RunProcedure("CalculateStrokeRange");
    EXPECT_FALSE(D("InitialPosConf_Position").FErrorFlag);
    EXPECT_EQ(D("InitialPosConf_Position").FInfoText, "");
}

TEST_F(StrokeTest, SliderHomeOneIncrementOverItsRange) {
    Load();
    Placement(1);
    Set("HomeConf_SliderHomePosition", 0.170 + Increment);
    // Set beforehand to show that the run clears it: with the slider home out of range, the limits
    // mean nothing and the initial position is not judged against them.
    D("InitialPosConf_Position").FErrorFlag = true;
    man.RunProcedure("CalculateStrokeRange");
    EXPECT_EQ(Flags(), (std::vector<bool>{true, true, true, true, true, false, true, true}));
    // DistanceA has the slider home's own range. For DistanceB the ends swap, because a larger A
    // leaves a smaller B: 300 - 150 - 170 = -20 mm and 300 - 150 - 10 = 140 mm.
    EXPECT_EQ(V("DistanceA").FInfoText, LangText("Range_Error") + "10 mm .. 170 mm");
    EXPECT_EQ(V("DistanceB").FInfoText, LangText("Range_Error") + "-20 mm .. 140 mm");

    // Back inside: flags and range texts go.
    Set("HomeConf_SliderHomePosition", 0.100);
    // At 100 mm the limits become -90 and 70 mm, so the initial position of 10 mm passes as well
    // and no flag is left.
    man.RunProcedure("CalculateStrokeRange");
    EXPECT_EQ(Flags(), std::vector<bool>(8, false));
    EXPECT_EQ(V("DistanceA").FInfoText, "");
    EXPECT_EQ(V("DistanceB").FInfoText, "");
}

TEST_F(StrokeTest, WithoutDistanceDTheDistancesAreLeft) {
    Load({"DistanceD"});
    Placement(2);
    Set("DistanceA", 0.7);
    man.RunProcedure("CalculateStrokeRange");
    // Not the 50 mm that the slider home would give: with one distance lacking, A is not written
    // either. The limits and the initial position check do not depend on the distances and still
    // run.
    EXPECT_EQ(V("DistanceA").FValue, 0.7);
    EXPECT_NEAR(D("Minimal_Position").FRuleValue, -0.040, 1e-12);
    EXPECT_TRUE(D("InitialPosConf_Position").FErrorFlag);
    EXPECT_TRUE(man.ErrorLines().empty());
}

TEST_F(StrokeTest, InitializingProposesOnlyRecommendations) {
    Load();
    Placement(1);
    // A value the calculation would not give, so that an overwritten tree value shows.
    D("Minimal_Position").FTreeValue = 0.5;
    D("Maximal_Position").FTreeValue = 0.5;
    man.SetInitializing(true);
    man.RunProcedure("CalculateStrokeRange");
    EXPECT_EQ(D("Minimal_Position").FTreeValue, 0.5);
    EXPECT_EQ(D("Maximal_Position").FTreeValue, 0.5);
    EXPECT_NEAR(D("Maximal_Position").FRuleValue, 0.120, 1e-12);
}

TEST_F(StrokeTest, DistanceEditing) {
    Load();
    struct Case {
        const char* procedure;
        const char* distance;
        double value, sliderHome;
    };
    // Setting A makes it the slider home; setting B solves for it, slider - stator - B. The
    // LinRotG2 variant takes the moved part's length instead: 400 - 150 - 40 = 210 mm, which is
    // proposed as it is although the maximum is 170 mm.
    const Case cases[] = {
        {"SetDistanceA", "DistanceA", 0.030, 0.030},
        {"SetDistanceB", "DistanceB", 0.040, 0.110}, // 300 - 150 - 40
        {"SetDistanceA_Brenno", "DistanceA", 0.020, 0.020},
        {"SetDistanceAK52", "DistanceA", 0.060, 0.060},
        {"SetDistanceBK52", "DistanceB", 0.040, 0.110},
        {"SetDistanceALinRotG2", "DistanceA", 0.025, 0.025},
        {"SetDistanceBLinRotG2", "DistanceB", 0.040, 0.210}, // moved part 400
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        Placement(1);
        Set("MovedPart_Length", 0.400);
        Set(c.distance, c.value);
        man.RunProcedure(c.procedure);
        EXPECT_NEAR(D("HomeConf_SliderHomePosition").FRuleValue, c.sliderHome, 1e-12);
        // The range calculation followed: A shows the new slider home.
        EXPECT_NEAR(V("DistanceA").FValue, c.sliderHome, 1e-12);
    }
}

TEST_F(StrokeTest, FamilyLimitsComeFromTheSliderHomeRange) {
    Load();
    struct Case {
        const char* procedure;
        std::int64_t slider;
        double sliderLength; // after the run
        double distanceB;
    };
    // The upper 16 bits of the slider value select the length: with 65535 there, the moved part's
    // 400 mm is copied into Slider_Length and B becomes 400 - 150 - 50 = 200 mm. The LinRotG2
    // variant reckons B with the moved part too but leaves Slider_Length at 300 mm.
    const Case cases[] = {
        {"CalculateStrokeRangeK52", (std::int64_t{1} << 16) | 3, 0.300, 0.100},
        {"CalculateStrokeRangeK52", (std::int64_t{65535} << 16) | 3, 0.400, 0.200},
        {"CalculateStrokeRangeLinRotG2", 0, 0.300, 0.200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        Placement(1);
        Set("HomeConf_HomePosition", 0.005);
        Set("InitialPosConf_Position", 0.010);
        Set("MovedPart_Length", 0.400);
        SetEnum("Slider", c.slider);
        Set("Zero_Position", 5); // not used
        man.RunProcedure(c.procedure);
        // 5 - (50 - 10) and 5 + (170 - 50)
        EXPECT_NEAR(D("Minimal_Position").FRuleValue, -0.035, 1e-12);
        EXPECT_NEAR(D("Maximal_Position").FRuleValue, 0.125, 1e-12);
        EXPECT_NEAR(V("Slider_Length").FValue, c.sliderLength, 1e-12);
        EXPECT_NEAR(V("DistanceB").FValue, c.distanceB, 1e-12);
    }
}

// Counts how often page 8 is initialised and otherwise behaves like the plain fake dialog, whose
// handlers for the page are kept apart from InitPage.
struct PageDialog : FakeDialog {
    int homing3 = 0;
    TWizardPageHandlers PageHandlers(int Page) override {
        TWizardPageHandlers h = FakeDialog::PageHandlers(Page);
        if (Page == 8)
            h.InitPage = [this] { ++homing3; };
        return h;
    }
};

TEST_F(StrokeTest, BrennoMeasuresFromTheStatorAndRefreshesPageEight) {
    PageDialog pages;
    // The procedure reaches the page through the manager's dialog, so the counting one must be in
    // place before it runs.
    man.SetDialog(&pages);
    Load();
    Placement(1);
    Set("Stator_Length", 0.100);
    man.RunProcedure("CalculateStrokeRange_Brenno");
    // The Brenno variant subtracts Stator_Length, 300 - 100 - 50 = 150 mm; with
    // Complete_Stator_Length it would be 100 mm. The limits stay those of the sample.
    EXPECT_NEAR(V("DistanceB").FValue, 0.150, 1e-12);
    EXPECT_NEAR(D("Maximal_Position").FRuleValue, 0.120, 1e-12);
    EXPECT_EQ(pages.homing3, 1);
    // The local dialog ends with this test body, before the fixture's manager does, so the manager
    // must not keep pointing at it.
    man.SetDialog(&dialog);
}

TEST_F(StrokeTest, ModuleStrokeRangeByHomingMode) {
    Load();
    struct Case {
        std::int64_t mode;
        double shp, hp, ip;
        bool error;
    };
    // Mode 1 homes at the negative end: home is minus the gap, -3 mm, and the initial position 0.
    // Mode 2 homes at the positive end: 200 + 4 = 204 mm, with the initial position at the nominal
    // stroke. Both therefore start on the side of home that their mode asks for.
    const Case cases[] = {
        {1, 0.020, -0.003, 0.0, false},
        {2, 0.140, 0.204, 0.200, false},
        {0, 0.050, 0.001, 0.002, true}, // unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Placement(c.mode);
        Set("HomeConf_HomePosition", 0.001);
        Set("InitialPosConf_Position", 0.002);
        Set("GuideUnit_SliderHomePosNegative", 0.020);
        Set("GuideUnit_SliderHomeGapNegative", 0.003);
        Set("GuideUnit_SliderHomePosPositive", 0.140);
        Set("GuideUnit_SliderHomeGapPositive", 0.004);
        Set("GuideUnit_NominalStroke", 0.200);
        E("Home_Mode").FInfoText = "old";
        man.RunProcedure("CalculateModuleStrokeRange");
        EXPECT_NEAR(D("HomeConf_SliderHomePosition").FRuleValue, c.shp, 1e-12);
        EXPECT_NEAR(D("HomeConf_HomePosition").FRuleValue, c.hp, 1e-12);
        EXPECT_NEAR(D("InitialPosConf_Position").FRuleValue, c.ip, 1e-12);
        if (!c.error) {
            EXPECT_NEAR(D("HomeConf_HomePosition").FTreeValue, c.hp, 1e-12);
        }
        for (const char* n : {"HomeConf_SliderHomePosition", "HomeConf_HomePosition", "InitialPosConf_Position",
                              "Home_Mode"})
            EXPECT_EQ(man.GetWizParWithName(n)->FErrorFlag, c.error) << n;
        // The old comment goes in the failing case too; there the flags alone mark the four
        // parameters.
        EXPECT_EQ(E("Home_Mode").FInfoText, "");
        // The limits are worked out from the values as they stand after the rule, in mode 0 as
        // well. Mode 1 gives -3 - 80 + 90 - 20 = -13 mm, mode 2 gives 204 - 80 + 90 - 140 = 74 mm.
        EXPECT_NEAR(D("Minimal_Position").FRuleValue, c.hp - 0.080 + 0.090 - c.shp, 1e-12);
        EXPECT_NEAR(D("Maximal_Position").FRuleValue, c.hp + 0.080 + 0.090 - c.shp, 1e-12);
    }
}

} // namespace
} // namespace vo::test
