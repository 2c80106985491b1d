/*
 * Builds a definition file from lists of item names, starts the wizard on it and gives tests short
 * access to its items. A test calls Load first, fills the inputs with Set and SetEnum, runs a
 * procedure through man and reads the results from the same items. The lists decide which names
 * exist and with which type, so a procedure that reads a further item needs its name here. The
 * unit system is state shared beyond the fixture, so it is saved before each test and restored
 * afterwards.
 */
#pragma once
// A definition file with every item the calculation procedures read,
// on a fake drive whose positions count 0.1 um per increment and show in mm
// (metric system).
#include <algorithm>
#include <string>
#include <vector>

#include "parameters/UniMan.h"
#include "tests/motorwizard/WizFakes.h"

namespace vo::test {

// Each starts at 0.0 with unit 1. Set looks among the values before the parameters, so a name
// belongs in one list only.
inline const std::vector<std::string> ProcDoubleValues = {
    "Slider_Length", "Slider_ActiveLength", "Slider_EndPieceLength", "Slider_PolePitch", "Stator_ActiveLength",
    "Stator_EndPieceLength", "Stator_SensorLength", "Motor_FactorPerPolePitch", "Stator_Length", "Stator_Mass",
    "Complete_Stator_Length", "Complete_Stator_EndPieceLength", "Complete_Stator_Mass", "RelativeEdgeForce",
    "Slider_EndPieceWeldLength", "Slider_Mass", "Force_Scale_Factor", "Force_Constant_Standard_Slider",
    "MinDistanceFront_SliderEnd_StatorEnd", "MinDistanceBack_SliderEnd_StatorEnd", "DistanceA", "DistanceB",
    "DistanceC", "DistanceD", "GuideUnit_SliderHomePosNegative", "GuideUnit_SliderHomeGapNegative",
    "GuideUnit_SliderHomePosPositive", "GuideUnit_SliderHomeGapPositive", "GuideUnit_NominalStroke", "Stator_SensorPosition", "Cable1_Resistivity", "Cable2_Resistivity", "Cable1_Resistivity_Gen", "Cable2_Resistivity_Gen", "Total_Resistance", "Flange_Mass", "GuideUnit_SliderMass", "GuideUnit_StatorMass", "TotalMoved_Motor_Mass", "TotalMoved_Mass", "GravitaionForce", "SignedExtConstForce", "SumOfConstForces",
    "PhasePhase_Resistance", "PhasePhase_Inductance", "ExtSensor_Resolution2", "BEMFConstant", "LinBEMFConstant",
    "FBOnX3PeriodLength", "MotSen_Hall_Distance_Err_Angle"};
inline const std::vector<std::string> ProcIntValues = {"Actuator_Type"};
inline const std::vector<std::string> ProcStringValues = {
    "Motor_PreName", "Motor_Name_SD_Extension", "Motor_Name_Extension", "Motor_Name", "Slider_Name",
    "Module_Name", "Module_Base_Name", "Module_Name_Extension"};
// These are parameters backed by a tree node, with limits and with recommended, default and tree
// values.
inline const std::vector<std::string> ProcDoublePars = {
    "Zero_Position", "Shortened_Stroke", "Maximal_Stroke", "Force_Constant", "EdgeForce_Constant",
    "HomeConf_SliderHomePosition", "BearingLength", "BearingMass", "MovedPart_Length", "MovedPart_Mass",
    "HomeConf_HomePosition", "InitialPosConf_Position", "Minimal_Position", "Maximal_Position", "Cable1_Length", "Cable2_Length", "Coil_Resistance", "Ext_Cable_Resistance", "Additional_Mass", "Constant_Force", "Viscous_Friction", "Dry_Friction", "Orientation", "Maximal_Current", "FF_ConstForce_SetA", "FF_Friction_SetA", "FF_Damping_SetA", "FF_Acceleration_SetA", "Total_Load_Mass", "IntegratorLimit_SetA", "MaxCurrent_SetA", "NoiseDeadBandSetA", "ExtSensor_Resolution",
    "Coil_Inductivity", "ExtSensor_CountsPerRev", "NoOfPolePairs", "SSI_Resolution", "PhaseSearch_MaxPos",
    "PhaseSearch_MaxSpeed", "Com_PeriodLength", "MotSen_Resolution", "MotSen_Hall_Distance_Err", "Com_PhaseAngle",
    "Maximal_Feedback_Difference", "Nominal_Current", "Motor_Mass", "TempModelPar_MaxWindingTemp",
    "TempModelPar_EnvironmentTemp", "TempModelPar_RWOutHousing", "TempModelPar_RHousingMounting",
    "TempModelPar_RMountingEnvironment", "TempModelPar_CWinding", "TempModelPar_CHousing", "TempModelPar_CMounting"};
// Each is declared with the single entry 0, yet tests put other numbers, such as direction 2,
// straight into FRuleValue.
inline const std::vector<std::string> ProcEnumPars = {"Slider_Direction", "Slider", "Home_Mode", "Cable1_Type", "Cable2_Type", "Com_NumberOfPhases", "Move_Part", "Force_Direction", "ExtSensor_Type", "PosRec_Mode", "SSI_PositionBits"};

class ProcTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // Must be read before the switch to metric, or TearDown would restore the wrong system.
        savedSystem = UnitManager().GetUnitSystem();
        UnitManager().SetUnitSystem(usMetric);
        // The same ABC names the file that Load writes.
        tree.String(6220, "ABC");
        // 1e-7 m and 1e-4 mm are the same step: 0.150 m is 1,500,000 increments and shows as 150
        // mm.
        tree.Unit(1, 1e-7, "mm", 1e-4);
    }
    void TearDown() override { UnitManager().SetUnitSystem(savedSystem); }

    // Loads the file without the items named in Omit and leaves the start.
    void Load(const std::vector<std::string>& Omit = {}) {
        auto kept = [&Omit](const std::string& n) { return std::find(Omit.begin(), Omit.end(), n) == Omit.end(); };
        std::string pars, vals;
        int upid = 5000;
        for (const auto& n : ProcDoublePars) {
            // Counts omitted names too, so leaving one out does not shift the numbers of the other
            // DOUBLE parameters.
            ++upid;
            if (!kept(n))
                continue;
            // Unit 1 is the one declared in SetUp. The limits of -10 and 10 lie far outside the
            // sample motor's home range, so tests can recognize a limit that was never
            // recalculated.
            tree.Integer(upid, 0).uuid = 1;
            pars += "[D /Type 'DOUBLE' /Name '" + n + "' /TreeUPID " + std::to_string(upid) +
                " /MinValue -10.0 /MaxValue 10.0 ]\n";
        }
        // Numbering goes on from the last DOUBLE, plus 1000: with 54 of those and nothing omitted,
        // the ENUMs get 6055 to 6065, clear of node 6220 from SetUp.
        for (const auto& n : ProcEnumPars)
            if (kept(n))
                pars += "[D /Type 'ENUM' /Name '" + n + "' /TreeUPID " + std::to_string(++upid + 1000) +
                    " /ENumDef [A [D /Value 0 /Caption 'A' /OnSelect [A ]] ] ]\n";
        for (const auto& n : ProcDoubleValues)
            if (kept(n))
                vals += "[D /Type 'DOUBLE' /Name '" + n + "' /Value 0.0 /UUID 1 ]\n";
        for (const auto& n : ProcStringValues)
            if (kept(n))
                vals += "[D /Type 'STRING' /Name '" + n + "' /Value '' ]\n";
        for (const auto& n : ProcIntValues)
            if (kept(n))
                vals += "[D /Type 'INTEGER' /Name '" + n + "' /Value 0 ]\n";
        Adf("ABC.adf", "/MCParameters [A " + pars + "] /WizardValues [A " + vals + "]");
        // ASSERT_TRUE returns from Load on failure, which is why Load must return void; the test
        // body itself still goes on.
        ASSERT_TRUE(Start());
        // While initializing is on, results do not reach FTreeValue, which SampleMotorByDirection
        // checks.
        man.SetInitializing(false);
    }

    // The reference casts throw std::bad_cast if the item has another type.
    TWizValDouble& V(const char* n) { return dynamic_cast<TWizValDouble&>(*man.GetWizValWithName(n)); }
    TWizValString& T(const char* n) { return dynamic_cast<TWizValString&>(*man.GetWizValWithName(n)); }
    TWizValInteger& I(const char* n) { return dynamic_cast<TWizValInteger&>(*man.GetWizValWithName(n)); }
    // A value's value or a parameter's recommended value (items the file
    // lacks are passed over).
    void Set(const char* n, double x) {
        // The pointer cast gives null for a missing item or another type, so the parameters are
        // tried next. Motor relies on this when Load has omitted one of its items.
        if (auto* v = dynamic_cast<TWizValDouble*>(man.GetWizValWithName(n)))
            v->FValue = x;
        else if (man.GetWizParExists(n))
            D(n).FRuleValue = x;
    }
    // Takes 64 bits because a packed Slider such as 65535 x 65536 + 3 = 4294901763 does not fit a
    // signed 32-bit number.
    void SetEnum(const char* n, std::int64_t x) { E(n).FRuleValue = x; }

    TUnitSystem savedSystem = usSI;
};

} // namespace vo::test
