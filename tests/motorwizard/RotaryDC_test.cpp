// Rotary EC motors (external sensor per revolution, measured feedback
// period), the count direction, DC motors and the pages of linear-rotary
// motors, against hand-computed cases; the aborted divisions; and the
// registry's names, each of which now runs a body.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/motorwizard/ProcFixture.h"

namespace vo::test {
namespace {

// Runs registered calculation procedures by name and compares the items they leave behind with
// worked numbers. RotaryTest seeds motor data into items that live as long as one test, so the
// case loops seed again before a run and then override single inputs. Outputs are checked in
// layers: the recommendation (FRuleValue), the drive's value (FTreeValue), error flag, info text
// and the recorded dialog refreshes. The later fixtures start the wizard from a definition
// instead, first a generated one for page visibility, then the sample motor, where entered values
// reach the same procedures through the rules.
constexpr double Pi = std::numbers::pi;
// Compared as a whole with FInfoText, so a changed wording of the abort message fails these cases.
const char* const Aborted = "Calculation aborted (division by zero)!";

// The seeding helpers put 0.125 into results before a run. The value is exact in binary and no
// calculation here yields it, so a result still equal to 0.125 was not written. Call a helper
// first and apply a case's own inputs after it, or the helper overwrites them.
class RotaryTest : public ProcTest {
protected:
    // The sample EC motor: 4096 counts of 1.2207 um per revolution, four
    // pole pairs, 3 ohm and 4 mH phase to phase, 0.0005 V s/rad.
    void ECMotor() {
        // One revolution is 4096 x 1.2207 um = 4.9999872 mm, which four pole pairs divide into
        // periods of 1.2499968 mm.
        Set("ExtSensor_CountsPerRev", 4096);
        Set("ExtSensor_Resolution", 1.2207e-6);
        Set("NoOfPolePairs", 4);
        Set("PhasePhase_Resistance", 3.0);
        Set("PhasePhase_Inductance", 0.004);
        Set("BEMFConstant", 0.0005);
        // Mode 0 leaves SSI_Resolution alone; in the cases below mode 4 is the one that computes
        // it.
        SetEnum("PosRec_Mode", 0);
        // Flags and texts are reset along with the values, since an aborted case would otherwise
        // leak its error into the next one.
        for (const char* n : {"Com_PeriodLength", "MotSen_Resolution", "MotSen_Hall_Distance_Err", "Force_Constant",
                              "SSI_Resolution"}) {
            D(n).FRuleValue = D(n).FTreeValue = 0.125;
            D(n).FErrorFlag = false;
            D(n).FInfoText.clear();
        }
        // This one is a wizard value with a single FValue, not a parameter with separate
        // recommendation and drive value, so it needs its own reset.
        V("LinBEMFConstant").FValue = 0.125;
        V("LinBEMFConstant").FErrorFlag = false;
        V("LinBEMFConstant").FInfoText.clear();
        // The sample gives a force constant of about 8.49, so a maximum of 10 keeps the too-high
        // check quiet until a case lowers it.
        D("Force_Constant").FMaxValue = 10;
        // Refreshes accumulate in the fake dialog; clearing them here lets a case compare the
        // exact list of its own run.
        dialog.refreshes.clear();
    }
    // The sample DC motor: 80 degrees winding limit at 40 degrees around
    // it, 2 ohm, 2 A nominal, 1 kg, 5000 counts of 1 um, four pole pairs.
    void DCMotor() {
        // Both temperatures are in kelvin: 353.15 - 313.15 = 40 K of permitted rise.
        Set("TempModelPar_MaxWindingTemp", 353.15);
        Set("TempModelPar_EnvironmentTemp", 313.15);
        Set("Coil_Resistance", 2);
        Set("Nominal_Current", 2);
        Set("Motor_Mass", 1);
        // 5000 x 1 um makes 5 mm per revolution, so four pole pairs give a period of 1.25 mm.
        Set("ExtSensor_CountsPerRev", 5000);
        Set("ExtSensor_Resolution", 1e-6);
        Set("NoOfPolePairs", 4);
        Set("BEMFConstant", 0.0005);
        // Flags, info texts, the period and the refresh list are not reset here; tests that depend
        // on them do that themselves or call ECMotor first.
        D("Force_Constant").FRuleValue = D("Force_Constant").FTreeValue = 0.125;
    }
    // A unit of its own for the back EMF constant and the force constant.
    void ForceUnits() {
        // The two units differ in their step, 0.001 against 0.01, so the same number shows as
        // 8.485 in one message and 8.49 in the other.
        tree.Unit(2, 1e-3, "Vs/m", 1e-3);
        tree.Unit(3, 1e-2, "N/A", 1e-2);
        V("LinBEMFConstant").FUUID = 2;
        D("Force_Constant").FUUID = 3;
    }
};

TEST_F(RotaryTest, EveryRegisteredNameRunsABody) {
    // The order matters: the loop compares names by index, and the two entries without a body have
    // to stay at the end for the i < 36 check.
    const char* const names[] = {
        "CalculateMotorProperty", "CalculateMotorPropertyK52", "CalculateMotorPropertyTolvar",
        "CalculateMotorPropertyLinRot", "CalculateMotorPropertyLinRotG2", "CalculateStrokeRangeLinRotG2",
        "CalculateMotorProperty_Brenno", "BuildModuleActuatorName", "CalculateCableResistance",
        "CalculateCableResistance_Brenno", "CalculateFFValues", "CalculateFFValues_Brenno",
        "CalculateControlParameters", "CalculateControlParameters_Brenno", "ChangeExtSensorType", "SetDistanceA",
        "SetDistanceB", "SetDistanceAK52", "SetDistanceBK52", "SetDistanceALinRotG2", "SetDistanceBLinRotG2",
        "SetDistanceA_Brenno", "SetDistanceB_Brenno", "CalculateStrokeRange", "CalculateStrokeRangeK52",
        "CalculateModuleStrokeRange", "CalculateStrokeRange_Brenno", "CalculateECMotorTypeAProperty",
        "CalculateECMotorTypeBProperty", "Calculate3PhCableResistance", "ChangeECMotorCountDirection",
        "SetExtSensor_Resolution2", "SetFBOnX3PeriodLength", "LinRotUpdatePageVisibility", "CalculateDCMotorProperty",
        "Calculate1PhCableResistance", "CalculateDCMotForceConstant", "CalculateDCMotTempModelPar"};
    // An ASSERT, so that a shorter registry ends the test before the loop asks for an index beyond
    // it.
    ASSERT_EQ(man.GetProcedureCount(), 38);
    for (int i = 0; i < 38; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(man.GetProcedureName(i), names[i]);
        // The last two do nothing on purpose.
        EXPECT_EQ(man.ProcedureHasBody(names[i]), i < 36);
    }
    // Lookup ignores letter case, as definition files may spell a procedure differently.
    EXPECT_TRUE(man.ProcedureHasBody("SETEXTSENSOR_RESOLUTION2"));
}

TEST_F(RotaryTest, TypeAFromCountsResolutionAndPolePairs) {
    Load();
    struct Case {
        const char* name;
        double polePairs;
        std::int64_t posRecMode, ssiBits;
        double period, ssi;
    };
    const double r2 = 0.0049999872; // 4096 x 1.2207e-6
    // Pole pairs are rounded half to even before the division: 2.5 gives 2 and a period of
    // 0.0049999872 / 2 = 0.0024999936, while 3.5 gives 4. The SSI step is the revolution divided
    // by 2^bits, with the bit count taken modulo 32: 44 counts as 12, and 0.0049999872 / 4096 =
    // 1.2207 um. With 31 bits the divisor is 2^31, which a signed 32-bit shift would turn
    // negative.
    const Case cases[] = {
        {"four pole pairs", 4, 0, 12, 0.0012499968, 0.125},
        {"2.5 rounds to 2", 2.5, 0, 12, 0.0024999936, 0.125},
        {"3.5 rounds to 4", 3.5, 0, 12, 0.0012499968, 0.125},
        {"SSI with 12 bits", 4, 4, 12, 0.0012499968, 0.0000012207},
        {"SSI with 44 bits counts 12", 4, 4, 44, 0.0012499968, 0.0000012207},
        {"SSI with 31 bits stays positive", 4, 4, 31, 0.0012499968, 2.32830047607421875e-12},
        {"mode 3 is no SSI", 4, 3, 12, 0.0012499968, 0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ECMotor();
        Set("NoOfPolePairs", c.polePairs);
        SetEnum("PosRec_Mode", c.posRecMode);
        SetEnum("SSI_PositionBits", c.ssiBits);
        man.RunProcedure("CalculateECMotorTypeAProperty");
        // Phase-to-phase values cover two windings in series, so the coil gets half: 3 ohm becomes
        // 1.5 ohm, and 4 mH becomes 2 mH.
        EXPECT_DOUBLE_EQ(D("Coil_Resistance").FRuleValue, 1.5);
        EXPECT_DOUBLE_EQ(D("Coil_Inductivity").FTreeValue, 0.002);
        EXPECT_NEAR(V("ExtSensor_Resolution2").FValue, r2, 1e-18);
        // The phase search limits follow from the revolution: three revolutions of travel, 3 x
        // 0.0049999872, and a tenth of one for the speed.
        EXPECT_NEAR(D("PhaseSearch_MaxPos").FRuleValue, 0.0149999616, 1e-17);
        EXPECT_NEAR(D("PhaseSearch_MaxSpeed").FTreeValue, 0.00049999872, 1e-18);
        // The tolerance is relative because the expected steps run from 0.125 down to about
        // 2.3e-12, where a fixed tolerance would suit one end and not the other.
        EXPECT_NEAR(D("SSI_Resolution").FRuleValue, c.ssi, c.ssi * 1e-12);
        EXPECT_NEAR(D("Com_PeriodLength").FRuleValue, c.period, 1e-18);
        EXPECT_NEAR(D("Com_PeriodLength").FTreeValue, c.period, 1e-18);
        EXPECT_EQ(D("Com_PeriodLength").FDefaultValue, 0); // set, not recommended
        // A quarter of the period, here 0.0003124992 for four pole pairs; the Hall error below is
        // a twelfth, 0.0001041664.
        EXPECT_NEAR(D("MotSen_Resolution").FRuleValue, c.period / 4, 1e-18);
        EXPECT_NEAR(D("MotSen_Hall_Distance_Err").FRuleValue, c.period / 12, 1e-18);
        // sqrt(2) x 60 x 0.0005 / 0.0049999872
        EXPECT_NEAR(D("Force_Constant").FRuleValue, 8.48530309661449762, 1e-12);
        // The linear back EMF constant and the force constant come out as the same number; they
        // differ in the unit they are shown in.
        EXPECT_NEAR(V("LinBEMFConstant").FValue, 8.48530309661449762, 1e-12);
        EXPECT_FALSE(D("Force_Constant").FErrorFlag);
        EXPECT_FALSE(D("Com_PeriodLength").FErrorFlag);
        EXPECT_EQ(dialog.refreshes, std::vector<std::string>{"page 11"});
    }
    EXPECT_TRUE(man.ErrorLines().empty());
}

// The period can fail in two ways. Without pole pairs the division itself is aborted and the old
// recommendation of 0.125 stays. With pole pairs but too short a revolution, the small or zero
// period is still written as the recommendation and flagged as zero. Both ways end in the same
// state for what depends on it: the force constant is aborted, and the sensor values are left
// untouched.
TEST_F(RotaryTest, TypeAPeriodThatIsNoIncrementAborts) {
    Load();
    struct Case {
        const char* name;
        double counts, polePairs;
        const char* periodText;
        double period; // the period's recommendation afterwards
    };
    // In the last case both operands are zero; the zero divisor decides, so the text is the abort
    // message and not the one about a zero value.
    const Case cases[] = {
        // 1 x 0.1 um / 4 is a quarter of the drive's increment.
        {"period under one increment", 1, 4, "Value must not be zero!", 0.1e-6 / 4},
        {"no counts", 0, 4, "Value must not be zero!", 0},
        {"no pole pairs", 4096, 0, Aborted, 0.125},
        {"0.4 pole pairs round to none", 4096, 0.4, Aborted, 0.125},
        {"nothing at all", 0, 0, Aborted, 0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ECMotor();
        Set("ExtSensor_CountsPerRev", c.counts);
        // At 0.1 um per count, a single count per revolution leaves 0.1 um / 4 = 0.025 um for a
        // period.
        Set("ExtSensor_Resolution", 1e-7);
        Set("NoOfPolePairs", c.polePairs);
        man.RunProcedure("CalculateECMotorTypeAProperty");
        EXPECT_TRUE(D("Com_PeriodLength").FErrorFlag);
        EXPECT_EQ(D("Com_PeriodLength").FInfoText, c.periodText);
        EXPECT_DOUBLE_EQ(D("Com_PeriodLength").FRuleValue, c.period);
        // A division by zero must not reach the drive's value as infinity or NaN.
        EXPECT_TRUE(std::isfinite(D("Com_PeriodLength").FTreeValue));
        // An abort clears the recommendation to 0 but leaves the drive's value at the seeded
        // 0.125, so a failed calculation does not overwrite the setting in use.
        EXPECT_EQ(D("Force_Constant").FRuleValue, 0);
        EXPECT_EQ(D("Force_Constant").FTreeValue, 0.125);
        EXPECT_TRUE(D("Force_Constant").FErrorFlag);
        EXPECT_EQ(D("Force_Constant").FInfoText, Aborted);
        EXPECT_EQ(V("LinBEMFConstant").FValue, 0);
        EXPECT_TRUE(V("LinBEMFConstant").FErrorFlag);
        EXPECT_EQ(V("LinBEMFConstant").FInfoText, Aborted);
        // These are derived from the period, so they keep their seeds when the period fails.
        EXPECT_EQ(D("MotSen_Resolution").FRuleValue, 0.125);
        EXPECT_EQ(D("MotSen_Hall_Distance_Err").FRuleValue, 0.125);
        EXPECT_EQ(dialog.refreshes, std::vector<std::string>{"page 11"});
    }
    // A later good calculation clears every flag again.
    ECMotor();
    // ECMotor has just cleared the flags, so they are raised by hand here; otherwise the checks
    // below would pass even if the procedure never cleared anything.
    D("Com_PeriodLength").FErrorFlag = D("Force_Constant").FErrorFlag = V("LinBEMFConstant").FErrorFlag = true;
    man.RunProcedure("CalculateECMotorTypeAProperty");
    EXPECT_FALSE(D("Com_PeriodLength").FErrorFlag);
    EXPECT_FALSE(D("Force_Constant").FErrorFlag);
    EXPECT_FALSE(V("LinBEMFConstant").FErrorFlag);
}

// The check is inclusive: a force constant equal to the maximum already counts as too high. Its
// message names the limit, not the calculated value, once in the unit of the back EMF constant and
// once in that of the force constant.
TEST_F(RotaryTest, BackEMFTooHighForTheForceConstantsMaximum) {
    Load();
    ForceUnits();
    ECMotor();
    man.RunProcedure("CalculateECMotorTypeAProperty");
    // Taken from a real run instead of the literal, because the first case needs a maximum that
    // equals the result to the last bit.
    const double kf = D("Force_Constant").FRuleValue;
    ASSERT_NEAR(kf, 8.48530309661449762, 1e-12);
    struct Case {
        const char* name;
        double max;
        bool high;
        const char *linText, *fcText;
    };
    // The limit is rounded to the step of its unit: 8.48530 reads 8.485 at 0.001 and 8.49 at 0.01.
    // A whole number such as 8 appears without decimals.
    const Case cases[] = {
        {"at the maximum", kf, true, "8.485 Vs/m", "8.49 N/A"},
        {"maximum 8", 8, true, "8 Vs/m", "8 N/A"},
        {"under the maximum", 10, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ECMotor();
        // Has to follow ECMotor, which puts the maximum back to 10.
        D("Force_Constant").FMaxValue = c.max;
        man.RunProcedure("CalculateECMotorTypeAProperty");
        EXPECT_EQ(D("Force_Constant").FErrorFlag, c.high);
        EXPECT_EQ(V("LinBEMFConstant").FErrorFlag, c.high);
        EXPECT_EQ(V("LinBEMFConstant").FInfoText, c.high ? LangTextFmt("BackEMFTooHigh", {c.linText}) : "");
        EXPECT_EQ(D("Force_Constant").FInfoText, c.high ? LangTextFmt("BackEMFTooHigh", {c.fcText}) : "");
        // The values are set all the same.
        EXPECT_NEAR(D("Force_Constant").FTreeValue, 8.48530309661449762, 1e-12);
        EXPECT_NEAR(D("MotSen_Resolution").FRuleValue, 0.0003124992, 1e-18);
    }
    // Proves that the language text really includes its argument; without that, the comparisons
    // above could match two messages that both lack the number.
    EXPECT_NE(LangTextFmt("BackEMFTooHigh", {"8 N/A"}).find("8 N/A"), std::string::npos);
}

TEST_F(RotaryTest, TypeBFromTheFeedbackPeriod) {
    Load();
    struct Case {
        const char* name;
        bool initializing;
        double angle, hall;
    };
    // The Hall error is the period times angle / 360, so 60 degrees give a sixth: 0.002 / 6. The
    // second case repeats the numbers to show that initializing changes only what reaches the
    // drive.
    const Case cases[] = {
        {"hall angle 60 degrees", false, 60, 0.002 / 6},
        {"while initializing", true, 60, 0.002 / 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ECMotor();
        // A smaller constant than the sample's: with 0.0005 and a 2 mm period the force constant
        // would be about 21.2, above the maximum of 10.
        Set("BEMFConstant", 0.0001);
        Set("MotSen_Hall_Distance_Err_Angle", c.angle);
        // Sets the recommendation the procedure reads. The drive's value stays at the 0.125 seeded
        // by ECMotor, which is how the check below can tell whether the procedure copied it over.
        Set("Com_PeriodLength", 0.002);
        man.SetInitializing(c.initializing);
        man.RunProcedure("CalculateECMotorTypeBProperty");
        const double kept = 0.125;
        EXPECT_EQ(D("Com_PeriodLength").FTreeValue, c.initializing ? kept : 0.002);
        // The reverse of the feedback entry: period times pole pairs, 0.002 x 4 = 0.008.
        EXPECT_DOUBLE_EQ(V("FBOnX3PeriodLength").FValue, 0.008);
        // sqrt(2) x 60 x 0.0001 / 0.002
        EXPECT_NEAR(D("Force_Constant").FRuleValue, 4.24264068711928515, 1e-12);
        EXPECT_EQ(D("Force_Constant").FTreeValue, c.initializing ? kept : D("Force_Constant").FRuleValue);
        EXPECT_DOUBLE_EQ(D("MotSen_Resolution").FRuleValue, 0.0005);
        EXPECT_NEAR(D("MotSen_Hall_Distance_Err").FRuleValue, c.hall, 1e-18);
        EXPECT_EQ(D("SSI_Resolution").FRuleValue, kept); // no sensor steps
        EXPECT_EQ(dialog.refreshes, std::vector<std::string>{"page 12"});
    }
}

TEST_F(RotaryTest, TypeBWithoutHallAngleTakesATwelfth) {
    // The named item is left out of the loaded set, so the procedure has to treat the Hall angle
    // as optional.
    Load({"MotSen_Hall_Distance_Err_Angle"});
    ECMotor();
    Set("Com_PeriodLength", 0.003);
    man.RunProcedure("CalculateECMotorTypeBProperty");
    // 0.003 / 12 = 0.00025, the same fraction that 30 of 360 degrees would give. The empty log
    // below shows that the absent angle is not reported as an error.
    EXPECT_DOUBLE_EQ(D("MotSen_Hall_Distance_Err").FRuleValue, 0.00025);
    EXPECT_TRUE(man.ErrorLines().empty());
}

TEST_F(RotaryTest, FeedbackPeriodEntry) {
    Load();
    struct Case {
        const char* name;
        double polePairs, period;
        bool aborted;
    };
    // The entered 0.008 is divided by the rounded pole pairs: 0.008 / 4 = 0.002, and 2.5 pairs
    // count as 2, giving 0.004. Zero pairs abort and leave the seeded period.
    const Case cases[] = {
        {"four pole pairs", 4, 0.002, false},
        {"2.5 rounds to 2", 2.5, 0.004, false},
        {"no pole pairs", 0, 0.125, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ECMotor();
        Set("BEMFConstant", 0.0001);
        Set("MotSen_Hall_Distance_Err_Angle", 90);
        Set("NoOfPolePairs", c.polePairs);
        V("FBOnX3PeriodLength").FValue = 0.008;
        man.RunProcedure("SetFBOnX3PeriodLength");
        // A quarter of the entered feedback period whatever the number of pole pairs, so it is
        // written even in the aborted case.
        EXPECT_DOUBLE_EQ(D("Maximal_Feedback_Difference").FRuleValue, 0.002);
        EXPECT_DOUBLE_EQ(D("Com_PeriodLength").FRuleValue, c.period);
        EXPECT_DOUBLE_EQ(D("Com_PeriodLength").FTreeValue, c.period);
        EXPECT_EQ(D("Com_PeriodLength").FErrorFlag, c.aborted);
        EXPECT_EQ(D("Force_Constant").FInfoText, c.aborted ? Aborted : "");
        EXPECT_EQ(D("Com_PeriodLength").FInfoText, c.aborted ? Aborted : "");
        // With 90 degrees set, the Hall error is 90 / 360 of the period; after an abort it keeps
        // its seed.
        EXPECT_DOUBLE_EQ(D("MotSen_Hall_Distance_Err").FRuleValue, c.aborted ? 0.125 : c.period / 4);
        // The entry must survive its own calculation. With 2.5 pole pairs, 0.004 x 2 returns
        // 0.008, whereas multiplying by the unrounded 2.5 would change what the user typed to
        // 0.01.
        EXPECT_DOUBLE_EQ(V("FBOnX3PeriodLength").FValue, 0.008);
        EXPECT_EQ(dialog.refreshes, std::vector<std::string>{"page 12"});
    }
}

TEST_F(RotaryTest, CountDirectionMirrorsThePhaseAngle) {
    Load();
    struct Case {
        const char* name;
        double angle, max;
        bool initializing, changeActuator;
        double result;
    };
    // The new angle is 2 pi minus the old one, and a result outside the range from 0 to the
    // maximum becomes 0. For 0 rad the result is 2 pi = 6.28319: above a maximum of 6.28 it falls
    // to 0, but it stays when the maximum is 2 pi itself. For 7 rad it would be -0.717, so 0
    // again.
    const Case cases[] = {
        {"1 rad", 1.0, 2 * Pi, false, false, 5.28318530717958623},
        {"0 rad is 2 pi, above a lower maximum", 0, 6.28, false, false, 0},
        {"0 rad is 2 pi, the maximum itself", 0, 2 * Pi, false, false, 2 * Pi},
        {"above 2 pi turns negative", 7, 10, false, false, 0},
        {"while initializing", 1.0, 2 * Pi, true, false, 1.0},
        {"while the actuator changes", 1.0, 2 * Pi, false, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D("Com_PhaseAngle").FRuleValue = D("Com_PhaseAngle").FTreeValue = c.angle;
        D("Com_PhaseAngle").FMaxValue = c.max;
        // Either flag alone blocks the mirroring, as a definition being loaded must not flip an
        // angle already set. Both are written in each pass so that none carries over.
        man.SetInitializing(c.initializing);
        man.SetChangeActuator(c.changeActuator);
        man.RunProcedure("ChangeECMotorCountDirection");
        EXPECT_NEAR(D("Com_PhaseAngle").FRuleValue, c.result, 1e-15);
        EXPECT_NEAR(D("Com_PhaseAngle").FTreeValue, c.result, 1e-15);
    }
    man.SetChangeActuator(false);
}

TEST_F(RotaryTest, DCMotorThermalModelAndForceConstant) {
    Load();
    struct Case {
        const char* name;
        double nominal, bemf, polePairs;
        bool initializing;
        double rth, fc, period;
    };
    // Zero inputs act separately here. Without nominal current the thermal resistances become 0
    // instead of infinite, without back EMF the old force constant stays, and without pole pairs
    // only the period is aborted. That last point differs from the EC type A procedure, where a
    // failed period also aborts the force constant.
    const Case cases[] = {
        // (80 - 40) K / (2 ohm x (2 A)^2) = 5 K/W; sqrt(2) x 60 x 0.0005 / 0.005
        {"sample", 2, 0.0005, 4, false, 5, 8.48528137423857029, 0.00125},
        {"no back EMF keeps the force constant", 2, 0, 4, false, 5, 0.125, 0.00125},
        {"no nominal current", 0, 0.0005, 4, false, 0, 8.48528137423857029, 0.00125},
        {"no pole pairs", 2, 0.0005, 0, false, 5, 8.48528137423857029, 0.125},
        {"while initializing", 2, 0.0005, 4, true, 5, 8.48528137423857029, 0.00125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DCMotor();
        Set("Nominal_Current", c.nominal);
        Set("BEMFConstant", c.bemf);
        Set("NoOfPolePairs", c.polePairs);
        // DCMotor does not seed the period, so the value of the previous case would otherwise hide
        // whether this run wrote it.
        D("Com_PeriodLength").FRuleValue = D("Com_PeriodLength").FTreeValue = 0.125;
        D("TempModelPar_CWinding").FTreeValue = 0.125;
        man.SetInitializing(c.initializing);
        man.RunProcedure("CalculateDCMotorProperty");
        EXPECT_DOUBLE_EQ(V("ExtSensor_Resolution2").FValue, 0.005);
        // The total resistance is split 10, 10 and 80 percent over the three stages: 5 K/W gives
        // 0.5, 0.5 and 4, which add up to the total again.
        EXPECT_NEAR(D("TempModelPar_RWOutHousing").FRuleValue, c.rth / 10, 1e-12);
        EXPECT_NEAR(D("TempModelPar_RHousingMounting").FRuleValue, c.rth / 10, 1e-12);
        EXPECT_NEAR(D("TempModelPar_RMountingEnvironment").FRuleValue, c.rth * 0.8, 1e-12);
        // The heat capacities depend on the mass and not on the current, so they hold in all
        // cases; the winding gets half of the total, housing and mounting a quarter each.
        EXPECT_DOUBLE_EQ(D("TempModelPar_CWinding").FRuleValue, 96.25);
        EXPECT_DOUBLE_EQ(D("TempModelPar_CHousing").FRuleValue, 48.125);
        EXPECT_DOUBLE_EQ(D("TempModelPar_CMounting").FRuleValue, 48.125);
        EXPECT_EQ(D("TempModelPar_CWinding").FTreeValue, c.initializing ? 0.125 : 96.25);
        EXPECT_EQ(D("TempModelPar_CWinding").FDefaultValue, 0);
        EXPECT_NEAR(D("Force_Constant").FRuleValue, c.fc, 1e-12);
        EXPECT_DOUBLE_EQ(D("Com_PeriodLength").FRuleValue, c.period);
        EXPECT_EQ(D("Com_PeriodLength").FErrorFlag, c.polePairs == 0);
        EXPECT_EQ(D("Com_PeriodLength").FInfoText, c.polePairs == 0 ? Aborted : "");
    }
}

TEST_F(RotaryTest, DistancePerRevolutionEntry) {
    Load();
    struct Case {
        const char* name;
        std::int32_t type;
        double counts, resolution;
        std::vector<std::string> refreshes;
        double period;
    };
    // The resolution is the entered distance divided by the counts, 0.005 / 5000 = 1 um. Types 6
    // and 11 then run their own motor calculation, which sets the period to 0.00125; another type
    // stops after the resolution. For type 6 the inner calculation refreshes page 11 before the
    // final refresh of all. Without counts the division is aborted and no motor calculation
    // follows.
    const Case cases[] = {
        {"EC type A", 6, 5000, 1e-6, {"page 11", "all"}, 0.00125},
        {"DC motor", 11, 5000, 1e-6, {"all"}, 0.00125},
        {"other actuator", 0, 5000, 1e-6, {"all"}, 0.125},
        {"no counts", 6, 0, 0.125, {"all"}, 0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both helpers are needed, in this order: ECMotor resets period, flags and refreshes, then
        // DCMotor replaces the sensor data with 5000 counts of 1 um.
        ECMotor();
        DCMotor();
        I("Actuator_Type").FValue = c.type;
        Set("ExtSensor_CountsPerRev", c.counts);
        // Overwrites the 1 um just seeded, so that finding 1 um afterwards proves it was
        // calculated.
        D("ExtSensor_Resolution").FRuleValue = 0.125;
        V("ExtSensor_Resolution2").FValue = 0.005;
        man.RunProcedure("SetExtSensor_Resolution2");
        EXPECT_DOUBLE_EQ(D("ExtSensor_Resolution").FRuleValue, c.resolution);
        EXPECT_EQ(D("ExtSensor_Resolution").FErrorFlag, c.counts == 0);
        EXPECT_EQ(D("ExtSensor_Resolution").FInfoText, c.counts == 0 ? Aborted : "");
        EXPECT_DOUBLE_EQ(V("ExtSensor_Resolution2").FValue, 0.005);
        EXPECT_DOUBLE_EQ(D("Com_PeriodLength").FRuleValue, c.period);
        EXPECT_EQ(dialog.refreshes, c.refreshes);
    }
}

TEST_F(RotaryTest, MissingItemLogsOneLineAndChangesNothing) {
    // BEMFConstant is absent while both helpers below still set it, so Set has to accept a name
    // that is not loaded.
    Load({"BEMFConstant", "TempModelPar_CMounting", "Com_PhaseAngle"});
    ECMotor();
    DCMotor();
    struct Case {
        const char *proc, *item;
    };
    // The DC procedure lacks two items here, yet it reports one line, naming BEMFConstant: it
    // stops at the first item it cannot find.
    const Case cases[] = {
        {"CalculateECMotorTypeAProperty", "BEMFConstant"},
        {"CalculateECMotorTypeBProperty", "BEMFConstant"},
        {"SetFBOnX3PeriodLength", "BEMFConstant"},
        {"CalculateDCMotorProperty", "BEMFConstant"},
        {"ChangeECMotorCountDirection", "Com_PhaseAngle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proc);
        // The log grows over the loop, so the check is on one more line than before and not on a
        // total.
        const std::size_t before = man.ErrorLines().size();
        man.RunProcedure(c.proc);
        ASSERT_EQ(man.ErrorLines().size(), before + 1);
        const MyAnsiString& line = man.ErrorLines().back();
        // rfind with position 0 matches at the start of the line only, so the line must begin with
        // the procedure's name.
        EXPECT_EQ(line.rfind(c.proc, 0), 0u) << line;
        EXPECT_NE(line.find(c.item), std::string::npos) << line;
    }
    // Still DCMotor's 2 ohm and not the 1.5 that type A would derive from 3 ohm, which shows that
    // items are looked up before the first one is written.
    EXPECT_EQ(D("Coil_Resistance").FRuleValue, 2);
    EXPECT_EQ(D("Com_PeriodLength").FRuleValue, 0.125);
    EXPECT_EQ(D("TempModelPar_CWinding").FRuleValue, 0);
    EXPECT_TRUE(dialog.refreshes.empty());
}

// Pages of a linear-rotary motor: homing (6) and rotary homing (13) go
// when the position is recovered at power-up (mode 3).
class LinRotPagesTest : public WizardTest {
protected:
    // The string under 6220 selects the definition by name, so it has to match the ABC.adf that
    // File writes.
    void SetUp() override {
        WizardTest::SetUp();
        tree.String(6220, "ABC");
    }
    // Builds a definition with the given page entries and starts the wizard on it. Without the
    // mode parameter the procedure finds nothing to decide on. Initializing is switched off and
    // the refreshes are dropped afterwards, so a test sees only what its own steps cause.
    void File(const std::string& pages, bool withMode = true) {
        const std::string mode = withMode ? "[D /Type 'ENUM' /Name 'PosRec_Mode' /TreeUPID 7001 /DefValueIfNotInTree 0"
                                            " /ENumDef [A [D /Value 0 /OnSelect [A ]] [D /Value 3 /OnSelect [A ]] ]"
                                            " /OnChange [A [D /Name 'LinRotUpdatePageVisibility' ] ] ]"
                                          : "";
        Adf("ABC.adf", "/MCParameters [A " + mode + " [D /Type 'DOUBLE' /Name 'Len' /TreeUPID 7002 ] ] /WizardPages [A " + pages + "]");
        ASSERT_TRUE(Start());
        man.SetInitializing(false);
        dialog.refreshes.clear();
    }
    static std::string Page(int id, const std::string& more = "") {
        return "[D /PageID " + std::to_string(id) + " " + more + " /PageInfo [A ] ]";
    }
    // Page ids in list order, so a comparison covers both visibility and order.
    std::vector<int> Shown() const {
        std::vector<int> pages;
        for (int i = 0; i < man.GetPageCount(); ++i) pages.push_back(man.GetWizardPage(i).FPage);
        return pages;
    }
    // Calls the procedure directly instead of through the parameter's OnChange rule, so one call
    // is exactly one run.
    void Mode(std::int64_t m) {
        E("PosRec_Mode").FRuleValue = m;
        man.RunProcedure("LinRotUpdatePageVisibility");
    }
};

TEST_F(LinRotPagesTest, ModeThreeHidesTheHomingPagesOnce) {
    File(Page(11) + Page(12) + Page(6) + Page(13));
    struct Step {
        std::int64_t mode;
        std::vector<int> shown;
        std::size_t refreshes;
    };
    // The steps build on each other and the refresh counts are totals: repeating mode 3 leaves the
    // count at 1, and only a list that really changed adds another.
    const Step steps[] = {
        {0, {11, 12, 6, 13}, 0}, // already shown
        {3, {11, 12}, 1},
        {3, {11, 12}, 1}, // no change, no refresh
        {1, {11, 12, 6, 13}, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        Mode(s.mode);
        EXPECT_EQ(Shown(), s.shown);
        EXPECT_EQ(dialog.refreshes, std::vector<std::string>(s.refreshes, "all"));
    }
}

TEST_F(LinRotPagesTest, RebuildKeepsTheFileOrderAndTheCurrentPage) {
    // Page 13 first and page 7 hidden (its parameter is missing): the
    // positions are neither dense nor at the end.
    File(Page(13) + Page(11) + Page(7, "/VisibleIfParsExisting [A 'Nothing' ]") + Page(6) + Page(12));
    ASSERT_EQ(Shown(), (std::vector<int>{13, 11, 6, 12}));
    // Index 3 is page 12 in the full list, but after pages 13 and 6 go it is index 1. The current
    // page therefore has to be followed by its id, as the old index would lie past the end.
    man.SetPageIndex(3); // page 12
    Mode(3);
    EXPECT_EQ(Shown(), (std::vector<int>{11, 12}));
    EXPECT_EQ(man.GetWizardPage(man.PageIndex()).FPage, 12);
    Mode(0);
    EXPECT_EQ(Shown(), (std::vector<int>{13, 11, 6, 12}));
    EXPECT_EQ(man.GetWizardPage(man.PageIndex()).FPage, 12);
    // On a page that goes, the index stays within the list.
    man.SetPageIndex(3);
    man.SelectPreviousPage(); // page 6
    Mode(3);
    // When the current page itself disappears, the test asks only for a valid index and leaves
    // open which page becomes current.
    EXPECT_LT(man.PageIndex(), man.GetPageCount());
}

// Leaving mode 3 restores homing pages from what the file lists; page 13 is not listed here, so
// only page 6 returns.
TEST_F(LinRotPagesTest, PageTheFileDoesNotListIsNotAdded) {
    File(Page(11) + Page(6));
    Mode(3);
    EXPECT_EQ(Shown(), std::vector<int>{11});
    Mode(0);
    EXPECT_EQ(Shown(), (std::vector<int>{11, 6}));
}

TEST_F(LinRotPagesTest, WithoutRecoveryModeNothingHappens) {
    File(Page(11) + Page(6) + Page(13), false);
    man.RunProcedure("LinRotUpdatePageVisibility");
    EXPECT_EQ(Shown(), (std::vector<int>{11, 6, 13}));
    EXPECT_TRUE(dialog.refreshes.empty());
    // An absent mode parameter is accepted silently, unlike the rotary procedures, which log a
    // line for a required item.
    EXPECT_TRUE(man.ErrorLines().empty());
}

// The sample EC motor of data/Motors on a drive that has its parameters:
// the rules run the procedures when the user enters values.
class SampleECMotorTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        man.SetMotorsFolder(DataDir() + "/Motors");
        tree.String(6220, "EC-4022");
        tree.Unit(1, 1e-7, "mm", 1e-4); // positions: 0.1 um per increment
        tree.Unit(3, 1e-2, "N/A", 1e-2);
        // Gives the drive the whole block of parameters, all at 0, so that a later nonzero drive
        // value must come from a procedure.
        for (std::int32_t upid = 4300; upid <= 4313; ++upid) tree.Integer(upid, 0);
        // Ties the lengths to the position unit. Type A compares the period with one increment of
        // the drive, so the unit affects whether the calculation succeeds.
        for (std::int32_t upid : {4301, 4306, 4307, 4308, 4309, 4310}) tree.pars.at(upid)->uuid = 1;
        tree.pars.at(4305)->uuid = 3;
    }
    std::vector<int> Shown() const {
        std::vector<int> pages;
        for (int i = 0; i < man.GetPageCount(); ++i) pages.push_back(man.GetWizardPage(i).FPage);
        return pages;
    }
    TWizValDouble& V(const char* n) { return dynamic_cast<TWizValDouble&>(*man.GetWizValWithName(n)); }
};

TEST_F(SampleECMotorTest, RulesRunTheRotaryProcedures) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(man.ADFName(), "EC-4022");
    EXPECT_TRUE(man.ErrorLines().empty());
    EXPECT_EQ(Shown(), (std::vector<int>{9, 11, 6, 13}));
    // The start recommends from the file's encoder and leaves the drive.
    EXPECT_NEAR(D("Com_PeriodLength").FRuleValue, 0.0012499968, 1e-18);
    EXPECT_EQ(D("Com_PeriodLength").FTreeValue, 0);
    EXPECT_DOUBLE_EQ(D("Coil_Resistance").FRuleValue, 0.6);
    // sqrt(2) x 60 x 0.005 / 0.0049999872
    EXPECT_NEAR(D("Force_Constant").FRuleValue, 84.8530309661449763, 1e-10);
    EXPECT_FALSE(D("Force_Constant").FErrorFlag);
    // From here on the rules may also write the drive's values, as they do when the user makes an
    // entry.
    man.SetInitializing(false);
    dialog.refreshes.clear();

    // A 4 mm spindle: 4 mm / 4096 counts per count.
    V("ExtSensor_Resolution2").FValue = 0.004;
    // One entry sets off the whole chain: resolution 0.004 / 4096, then type A with period 0.004 /
    // 4 and sensor step 0.001 / 4.
    man.ValueChange("ExtSensor_Resolution2");
    EXPECT_DOUBLE_EQ(D("ExtSensor_Resolution").FTreeValue, 9.765625e-7);
    EXPECT_DOUBLE_EQ(D("Com_PeriodLength").FTreeValue, 0.001);
    EXPECT_DOUBLE_EQ(D("MotSen_Resolution").FTreeValue, 0.00025);
    EXPECT_NEAR(D("Force_Constant").FTreeValue, 106.066017177982129, 1e-10); // sqrt(2) x 60 x 0.005 / 0.004
    // Page 11 comes from the type A calculation run inside the entry's procedure, the full refresh
    // from the entry itself.
    EXPECT_EQ(dialog.refreshes, (std::vector<std::string>{"page 11", "all"}));

    // The other counting direction mirrors the commutation angle.
    D("Com_PhaseAngle").FRuleValue = 1.0;
    E("ExtSensor_Direction").FRuleValue = 1;
    // Selecting the entry leads by rule to the count direction procedure, which turns 1 rad into 2
    // pi - 1.
    man.ParameterChange("ExtSensor_Direction");
    EXPECT_NEAR(D("Com_PhaseAngle").FTreeValue, 5.28318530717958623, 1e-15);

    // Absolute position at power-up: no homing pages.
    E("PosRec_Mode").FRuleValue = 3;
    man.ParameterChange("PosRec_Mode");
    EXPECT_EQ(Shown(), (std::vector<int>{9, 11}));
    EXPECT_TRUE(man.ErrorLines().empty());
}

} // namespace
} // namespace vo::test
