// The motor calculations against hand-computed motors: strokes, zero
// position, force constants, home position limits and the motor's name; the
// registry's names and the handling of a file that lacks an item.
#include <gtest/gtest.h>

#include "tests/motorwizard/ProcFixture.h"

namespace vo::test {
namespace {

// Motor fills inputs only, so a test with several cases calls it again before each one to undo
// that case's changes. It leaves Slider_Direction, the bearing, the moved part and
// Stator_SensorPosition alone; a test that needs those sets them itself.
class MotorTest : public ProcTest {
protected:
    // The sample motor: slider 300 mm (active 250, end pieces 20, pole
    // pitch 30), stator active 90, end piece 15, sensor 10, 5 N per pitch.
    void Motor() {
        // Lengths are in metres. Load must have run before, since the names are looked up in the
        // loaded file.
        Set("Slider_Length", 0.300);
        Set("Slider_ActiveLength", 0.250);
        Set("Slider_EndPieceLength", 0.020);
        Set("Slider_PolePitch", 0.030);
        Set("Stator_ActiveLength", 0.090);
        Set("Stator_EndPieceLength", 0.015);
        Set("Stator_SensorLength", 0.010);
        Set("Motor_FactorPerPolePitch", 5);
        // Agrees with the stator's pieces, 90 + 2 x 15 = 120 mm, but is not derived from them:
        // changing Stator_ActiveLength leaves it as it is.
        Set("Stator_Length", 0.120);
        Set("Stator_Mass", 1.5);
        T("Motor_PreName").FValue = "LM01-";
        T("Motor_Name_SD_Extension").FValue = "-SD";
        T("Motor_Name_Extension").FValue = "/X";
    }
};

// FMethod tells which body an alias leads to.
TEST_F(MotorTest, AliasesRunTheSameBodiesAndTheLastTwoNothing) {
    Load();
    EXPECT_EQ(man.FindProcedure("SETDISTANCEA_BRENNO")->FMethod, "SetDistanceA");
    EXPECT_EQ(man.FindProcedure("setdistanceb_brenno")->FMethod, "SetDistanceB");
    Set("Slider_Length", 0.300);
    Set("Complete_Stator_Length", 0.150);
    // 300 - 150 - 40 leaves the 110 mm expected below.
    Set("DistanceB", 0.040);
    man.RunProcedure("SetDistanceB_Brenno");
    EXPECT_NEAR(D("HomeConf_SliderHomePosition").FRuleValue, 0.110, 1e-12);
    // The inputs are filled so that the zero force and the empty name show that neither run
    // calculates anything.
    Motor();
    man.RunProcedure("CalculateDCMotForceConstant");
    man.RunProcedure("CalculateDCMotTempModelPar");
    EXPECT_EQ(D("Force_Constant").FRuleValue, 0);
    EXPECT_EQ(T("Motor_Name").FValue, "");
}

// The strokes are 250 - 90 - 10 = 150 mm and 250 - 90 = 160 mm. The force is 90 / 30 = 3 pole
// pitches times 5 N = 15 N, and at the edge 15 x (1 - 10 / 180), about 14.17 N. Only the zero
// position and the limits around it depend on the direction.
TEST_F(MotorTest, SampleMotorByDirection) {
    Load();
    struct Case {
        std::int64_t direction;
        double zero;
    };
    // The zeros differ by 10 mm, as do the slider's inactive ends: 20 mm on one side and 300 - 250
    // - 20 = 30 mm on the other.
    for (const Case c : {Case{0, 0.090}, Case{1, 0.080}}) {
        SCOPED_TRACE(c.direction);
        Motor();
        SetEnum("Slider_Direction", c.direction);
        // The odd spelling checks that the lookup ignores case.
        man.RunProcedure("calculateMOTORproperty");
        EXPECT_NEAR(D("Zero_Position").FRuleValue, c.zero, 1e-12);
        EXPECT_NEAR(D("Zero_Position").FTreeValue, c.zero, 1e-12);
        // Outside initialization a result must reach the recommended, the default and the tree
        // value alike.
        for (const auto& [name, value] : {std::pair{"Shortened_Stroke", 0.150}, std::pair{"Maximal_Stroke", 0.160},
                                          std::pair{"Force_Constant", 15.0},
                                          std::pair{"EdgeForce_Constant", 15.0 * (1 - 0.010 / 0.180)}}) {
            EXPECT_NEAR(D(name).FRuleValue, value, 1e-12) << name;
            EXPECT_NEAR(D(name).FDefaultValue, value, 1e-12) << name;
            EXPECT_NEAR(D(name).FTreeValue, value, 1e-12) << name;
        }
        EXPECT_NEAR(V("RelativeEdgeForce").FValue, 1 - 0.010 / 0.180, 1e-12);
        // Half the maximal stroke lies on each side of zero: 10 to 170 mm for direction 0, 0 to
        // 160 mm for direction 1.
        EXPECT_DOUBLE_EQ(D("HomeConf_SliderHomePosition").FMinValue, c.zero - 0.080);
        EXPECT_DOUBLE_EQ(D("HomeConf_SliderHomePosition").FMaxValue, c.zero + 0.080);
        EXPECT_EQ(T("Motor_Name").FValue, "LM01-150x160-SD/X");
        // Without bearings the complete stator equals the bare one.
        EXPECT_DOUBLE_EQ(V("Complete_Stator_Length").FValue, 0.120);
        EXPECT_DOUBLE_EQ(V("Complete_Stator_EndPieceLength").FValue, 0.015);
        EXPECT_DOUBLE_EQ(V("Complete_Stator_Mass").FValue, 1.5);
    }
    EXPECT_TRUE(man.ErrorLines().empty());
}

// The checks use EXPECT_EQ because EXPECT_DOUBLE_EQ accepts four units in the last place and would
// let the unrounded lower limit pass.
TEST_F(MotorTest, LimitsAreRoundedToTenToTheMinusTen) {
    Load();
    Motor();
    man.RunProcedure("CalculateMotorProperty");
    // 0.09 - 0.08 is 0.009999999999999995 in doubles.
    EXPECT_EQ(D("HomeConf_SliderHomePosition").FMinValue, 0.010);
    EXPECT_EQ(D("HomeConf_SliderHomePosition").FMaxValue, 0.170);
}

TEST_F(MotorTest, EdgeCasesOfTheModel) {
    Load();
    // Stator active and sensor longer than the slider's active part.
    Motor();
    // 245 + 10 = 255 mm exceeds the active 250 mm, so the force counts only 250 - 10 = 240 mm: 8
    // pole pitches times 5 N give 40 N.
    Set("Stator_ActiveLength", 0.245);
    man.RunProcedure("CalculateMotorProperty");
    EXPECT_NEAR(D("Force_Constant").FRuleValue, 0.240 / 0.030 * 5, 1e-9);

    // No pole pitch: no force at all, and no division by zero.
    Motor();
    // The run above left a force of 40 N, so the zero expected below must be written by this run
    // and cannot be a leftover.
    Set("Slider_PolePitch", 0);
    man.RunProcedure("CalculateMotorProperty");
    EXPECT_EQ(D("Force_Constant").FRuleValue, 0);
    EXPECT_EQ(D("EdgeForce_Constant").FRuleValue, 0);
    EXPECT_EQ(V("RelativeEdgeForce").FValue, 0);

    // Direction 2 keeps the recommended zero and copies it to the default.
    Motor();
    SetEnum("Slider_Direction", 2);
    // Here the recommended value is an input. 33 mm is neither 90 nor 80 mm, so a calculated zero
    // would show.
    D("Zero_Position").FRuleValue = 0.033;
    man.RunProcedure("CalculateMotorProperty");
    EXPECT_EQ(D("Zero_Position").FRuleValue, 0.033);
    EXPECT_EQ(D("Zero_Position").FDefaultValue, 0.033);
    EXPECT_EQ(D("Zero_Position").FTreeValue, 0.033);
}

TEST_F(MotorTest, InitializingKeepsTheDriveValues) {
    Load();
    Motor();
    const char* const names[] = {"Zero_Position", "Shortened_Stroke", "Maximal_Stroke", "Force_Constant",
                                 "EdgeForce_Constant"};
    // None of the sample motor's results is 0.5, so it marks a value the run did not touch.
    for (const char* n : names) D(n).FTreeValue = 0.5;
    // Has to follow Load, which ends by switching initializing off.
    man.SetInitializing(true);
    man.RunProcedure("CalculateMotorProperty");
    for (const char* n : names) {
        EXPECT_EQ(D(n).FTreeValue, 0.5) << n;
        EXPECT_NE(D(n).FRuleValue, 0.5) << n;
        EXPECT_EQ(D(n).FDefaultValue, D(n).FRuleValue) << n;
    }
}

// The 5 mm offset costs twice its length, 160 - 2 x 5 = 150 mm, while the shortened stroke stays
// at 150 mm.
TEST_F(MotorTest, SensorPositionShortensTheMaximalStroke) {
    Load();
    Motor();
    Set("Stator_SensorPosition", 0.005);
    man.RunProcedure("CalculateMotorProperty");
    EXPECT_NEAR(D("Maximal_Stroke").FRuleValue, 0.150, 1e-12);
    EXPECT_EQ(T("Motor_Name").FValue, "LM01-150x150-SD/X");
}

// Without this item the result is the same as with an offset of zero, and nothing is logged. Other
// items are required, see MissingItemLogsOneLineAndChangesNothing.
TEST_F(MotorTest, SensorPositionMayBeMissing) {
    Load({"Stator_SensorPosition"});
    Motor();
    man.RunProcedure("CalculateMotorProperty");
    EXPECT_NEAR(D("Maximal_Stroke").FRuleValue, 0.160, 1e-12);
    EXPECT_TRUE(man.ErrorLines().empty());
}

TEST_F(MotorTest, TolvarBearings) {
    Load();
    struct Case {
        const char* name;
        // ss is expected for both strokes. csl is the stator with a bearing at each end: 120 + 2 x
        // 10 = 140 mm, or 120 - 2 x 10 = 100 mm for the negative bearing.
        double bearing, sliderLength, ss, zero, csl;
        const char* motorName;
    };
    // The expected zeros equal the 10 mm weld length plus half the stroke: 10 + 70, 10 + 75 and 10
    // + 0 mm. The name carries the bearing as -L10 only where it is positive.
    const Case cases[] = {
        // 300 - 140 - 2 x 10 = 140 is below the bearing-less 150.
        {"bearing", 0.010, 0.300, 0.140, 0.080, 0.140, "LM01-140x140-SD-L10/X"},
        // 300 - 100 - 20 = 180: the bearing-less 150 is the smaller bound.
        {"negative", -0.010, 0.300, 0.150, 0.085, 0.100, "LM01-150x150-SD/X"},
        // 150 - 140 - 20 < 0: no stroke.
        {"too short", 0.010, 0.150, 0.0, 0.010, 0.140, "LM01-0x0-SD-L10/X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Motor();
        // Comes after Motor, which would put the length back to 300 mm.
        Set("Slider_Length", c.sliderLength);
        Set("Slider_EndPieceWeldLength", 0.010);
        Set("BearingLength", c.bearing);
        Set("BearingMass", 0.25);
        SetEnum("Slider_Direction", 1);
        man.RunProcedure("CalculateMotorPropertyTolvar");
        EXPECT_NEAR(V("Complete_Stator_Length").FValue, c.csl, 1e-12);
        EXPECT_NEAR(V("Complete_Stator_EndPieceLength").FValue, 0.015 + c.bearing, 1e-12);
        // Both bearings add their mass even when their length is negative.
        EXPECT_NEAR(V("Complete_Stator_Mass").FValue, 1.5 + 2 * 0.25, 1e-12);
        EXPECT_NEAR(D("Shortened_Stroke").FRuleValue, c.ss, 1e-12);
        EXPECT_NEAR(D("Maximal_Stroke").FRuleValue, c.ss, 1e-12);
        EXPECT_NEAR(D("Zero_Position").FRuleValue, c.zero, 1e-12);
        EXPECT_EQ(T("Motor_Name").FValue, c.motorName);
    }
}

// At length 0 the strokes differ again, 150 and 160 mm, whereas the bearing cases above give one
// value for both.
TEST_F(MotorTest, TolvarWithoutBearingIsTheModelWithTheCompleteEndPiece) {
    Load();
    Motor();
    Set("BearingLength", 0);
    man.RunProcedure("CalculateMotorPropertyTolvar");
    EXPECT_NEAR(D("Zero_Position").FRuleValue, 0.090, 1e-12);
    EXPECT_NEAR(D("Maximal_Stroke").FRuleValue, 0.160, 1e-12);
    EXPECT_EQ(T("Motor_Name").FValue, "LM01-150x160-SD/X");
}

TEST_F(MotorTest, LinRotReadsTheStrokesAndRecommendsNeither) {
    Load();
    Motor();
    // Recommended and default values differ on purpose, so the name shows which was read: 120 can
    // come only from the default of Shortened_Stroke.
    D("Shortened_Stroke").FRuleValue = 0.150;
    D("Shortened_Stroke").FDefaultValue = 0.120;
    D("Maximal_Stroke").FRuleValue = 0.160;
    D("Maximal_Stroke").FDefaultValue = 0.7;
    D("Zero_Position").FRuleValue = 0.4;
    man.RunProcedure("CalculateMotorPropertyLinRot");
    EXPECT_EQ(D("Shortened_Stroke").FDefaultValue, 0.120);
    EXPECT_EQ(D("Maximal_Stroke").FDefaultValue, 0.7);
    EXPECT_EQ(D("Zero_Position").FRuleValue, 0.4);
    // 10.0 is the limit Load writes into the file, so finding it here means the run left the limit
    // alone.
    EXPECT_EQ(D("HomeConf_SliderHomePosition").FMaxValue, 10.0);
    EXPECT_NEAR(D("Force_Constant").FRuleValue, 15, 1e-12);
    EXPECT_NEAR(D("EdgeForce_Constant").FRuleValue, 15 * (1 - 0.010 / 0.180), 1e-12);
    EXPECT_EQ(T("Motor_Name").FValue, "LM01-120x120-SD/X");
}

TEST_F(MotorTest, LinRotG2TakesTheMovedPartAndLeavesTheLimits) {
    Load();
    Motor();
    // The moved part is 100 mm longer than the slider, and the zero moves by the same 100 mm, from
    // 90 to 190 mm.
    Set("MovedPart_Length", 0.400);
    man.RunProcedure("CalculateMotorPropertyLinRotG2");
    EXPECT_NEAR(D("Zero_Position").FRuleValue, 0.190, 1e-12);
    EXPECT_EQ(D("HomeConf_SliderHomePosition").FMaxValue, 10.0);
    EXPECT_EQ(T("Motor_Name").FValue, "LM01-150x160-SD/X");
}

TEST_F(MotorTest, BrennoCentresTheSlider) {
    Load();
    Set("Slider_Length", 0.300);
    Set("Stator_Length", 0.120);
    // The stroke is an input here: the zero is (300 - 120) / 2 = 90 mm, and 80 mm to either side
    // gives the limits 10 and 170 mm.
    Set("Maximal_Stroke", 0.160);
    T("Motor_PreName").FValue = "B-";
    T("Slider_Name").FValue = "S300";
    man.RunProcedure("CalculateMotorProperty_Brenno");
    EXPECT_NEAR(D("Zero_Position").FRuleValue, 0.090, 1e-12);
    EXPECT_EQ(D("HomeConf_SliderHomePosition").FMinValue, 0.010);
    EXPECT_EQ(D("HomeConf_SliderHomePosition").FMaxValue, 0.170);
    EXPECT_EQ(T("Motor_Name").FValue, "B-S300");
}

TEST_F(MotorTest, K52BySliderSubIdentifier) {
    Load();
    struct Case {
        std::int64_t slider;
        double sl;
    };
    // The sub-identifier sits above the low 16 bits of Slider. 65535 selects the moved part's
    // length and mass, 1 keeps the slider's own; the low part is 3 in both cases.
    for (const Case c : {Case{(std::int64_t{65535} << 16) | 3, 0.400}, Case{(std::int64_t{1} << 16) | 3, 0.300}}) {
        SCOPED_TRACE(c.slider);
        // Set anew for each case because the run overwrites the slider's length and mass;
        // otherwise the second case would start from 400 mm.
        Set("Slider_Length", 0.300);
        Set("Slider_Mass", 0.9);
        Set("MovedPart_Length", 0.400);
        Set("MovedPart_Mass", 1.2);
        Set("Stator_Length", 0.120);
        Set("Stator_Mass", 1.5);
        Set("Force_Scale_Factor", 1.5);
        Set("Force_Constant_Standard_Slider", 10);
        Set("MinDistanceFront_SliderEnd_StatorEnd", 0.010);
        Set("MinDistanceBack_SliderEnd_StatorEnd", 0.020);
        SetEnum("Slider", c.slider);
        man.RunProcedure("CalculateMotorPropertyK52");
        EXPECT_DOUBLE_EQ(V("Slider_Length").FValue, c.sl);
        EXPECT_DOUBLE_EQ(V("Slider_Mass").FValue, c.sl == 0.400 ? 1.2 : 0.9);
        EXPECT_DOUBLE_EQ(D("Force_Constant").FRuleValue, 15);
        // The stator and both minimum distances come off the length: 400 - 120 - 30 = 250 mm, or
        // 150 mm for the shorter slider. The home range starts at the front distance, so it ends
        // at 260 or 160 mm.
        const double ss = c.sl - 0.120 - 0.030;
        EXPECT_NEAR(D("Shortened_Stroke").FRuleValue, ss, 1e-12);
        EXPECT_NEAR(D("Maximal_Stroke").FDefaultValue, ss, 1e-12);
        EXPECT_DOUBLE_EQ(D("HomeConf_SliderHomePosition").FMinValue, 0.010);
        EXPECT_NEAR(D("HomeConf_SliderHomePosition").FMaxValue, 0.010 + ss, 1e-12);
        EXPECT_DOUBLE_EQ(V("Complete_Stator_Mass").FValue, 1.5);
    }
}

TEST_F(MotorTest, ModuleName) {
    Load();
    T("Module_Base_Name").FValue = "Base";
    T("Module_Name_Extension").FValue = "Ext";
    T("Motor_Name_Extension").FValue = "-HC";
    // The slash is put in by the procedure; the motor's extension follows without a separator.
    man.RunProcedure("BuildModuleActuatorName");
    EXPECT_EQ(T("Module_Name").FValue, "Base/Ext-HC");
}

TEST_F(MotorTest, MissingItemLogsOneLineAndChangesNothing) {
    // Two items are missing, yet one line is expected, naming the sensor length. Shortened_Stroke
    // is in the file and must still be 0, so no result may be written before the missing item is
    // noticed.
    Load({"Stator_SensorLength", "Maximal_Stroke"});
    Motor();
    man.RunProcedure("CalculateMotorProperty");
    ASSERT_EQ(man.ErrorLines().size(), 1u);
    EXPECT_NE(man.ErrorLines()[0].find("CalculateMotorProperty"), std::string::npos);
    EXPECT_NE(man.ErrorLines()[0].find("Stator_SensorLength"), std::string::npos);
    EXPECT_EQ(D("Shortened_Stroke").FRuleValue, 0);
    EXPECT_EQ(V("Complete_Stator_Length").FValue, 0);
    EXPECT_EQ(T("Motor_Name").FValue, "");
}

} // namespace
} // namespace vo::test
