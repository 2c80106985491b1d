/*
 * Assembles the text of a definition file from string pieces and starts the wizard on it, so that
 * a test can call the dialog's rules without a window. Entry and EnumDef build the choices,
 * LinearFile joins them with the parameters, values and pages and registers the matching drive
 * parameters, and Load writes the result and starts. SetUp has to add the units before that,
 * because shown values are converted through them. The unit system is shared program state: SetUp
 * switches it to metric and TearDown puts the former one back.
 */
#pragma once
// A linear motor's definition file with the items the dialog's pages show,
// on a fake drive whose lengths count 1 um per increment and show in mm
// (metric system), masses in g, angles in 0.001 degree.
#include <cmath>
#include <numbers>
#include <string>

#include "motorwizard/WizDialogRules.h"
#include "parameters/UniMan.h"
#include "tests/motorwizard/WizFakes.h"

namespace vo::test {

// A unit with its own captions and scales in the three systems.
inline void AddUnit(FakeTree& Tree, std::int32_t UUID, double SIScale, const char* Metric, double MetricScale,
                    const char* Imperial, double ImperialScale) {
    // The scales say how much one raw increment is worth in a system, so a value goes from SI to
    // raw and from there to the shown unit. With SIScale 1e-6 and MetricScale 1e-3, 0.2 m is
    // 200000 increments and shows as 200.
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->SetIntWithName("UUID", UUID);
    d->SetStrWithName("UnitName", "U" + std::to_string(UUID));
    d->SetStrWithName("SICaption", "si");
    d->SetFloatWithName("SIScale", SIScale);
    // The offsets are zero in the three systems, so conversion is a plain factor and raw 0 shows
    // as 0.
    d->SetFloatWithName("SIOffset", 0);
    d->SetStrWithName("MetricCaption", Metric);
    d->SetFloatWithName("MetricScale", MetricScale);
    d->SetFloatWithName("MetricOffset", 0);
    d->SetStrWithName("ImperialCaption", Imperial);
    d->SetFloatWithName("ImperialScale", ImperialScale);
    d->SetFloatWithName("ImperialOffset", 0);
    // emplace leaves an existing key as it is, so without the erase a unit already registered
    // under this number would stay in force.
    Tree.units.erase(UUID);
    Tree.units.emplace(UUID, TDeviceUnit(*d));
}

// The leading space is needed: callers append this directly to a number such as "/DefValue -1",
// and the key would otherwise run into it.
inline std::string EnumDef(const std::string& Values) { return " /ENumDef [A " + Values + "] "; }
// Entry(1, "Bearing") gives "[D /Value 1 /Caption 'Bearing' /OnSelect [A ] ] ". The OnSelect list
// is empty, so the choice sets nothing else; a choice that does is written out by hand, as ST 300
// is below. More goes inside the same dictionary, after the list.
inline std::string Entry(int Value, const std::string& Caption, const std::string& More = "") {
    return "[D /Value " + std::to_string(Value) + " /Caption '" + Caption + "' /OnSelect [A ] " + More + "] ";
}

// Pages 0 to 8 of a linear motor.
inline const char* LinearPages = R"(
/WizardPages [A
  [D /PageID 0 /PageInfo [A [D /Name 'Stator_Name'] [D /Name 'Complete_Stator_Length'] [D /Name 'Slider_Name']
                            [D /Name 'Slider_Length' /Visible 'Only_On_Error'] [D /Name 'Motor_Name' /Visible 'Not_On_Error']
                            [D /Name 'Maximal_Stroke' /CapitalLetters #1 /Tabs 2] [D /Name 'Spare']
                            [D /Name 'Cable1_Length' /VisEnuParName 'Cable1_Type' /VisEnuParValue 1]
                            [D /Name 'NoiseDeadBandSetA'] [D /Name 'Slider_Direction'] [D /Name 'Hidden' /Visible 'Never'] ] ]
  [D /PageID 1 /PageInfo [A ] ]
  [D /PageID 2 /PageInfo [A [D /Name 'Cable1_Type'] ] ]
  [D /PageID 3 /PageInfo [A ] ]
  [D /PageID 4 /PageInfo [A ] ]
  [D /PageID 5 /PageInfo [A [D /Name 'NoiseDeadBandSetA'] ] ]
  [D /PageID 6 /PageInfo [A ] ]
  [D /PageID 7 /PageInfo [A ] ]
  [D /PageID 8 /PageInfo [A ] ]
]
)";

// Holds the drive, the units and the file for tests of the dialog's rules. A test calls Load first
// and then changes flags and values directly through the accessors, without going through a page.
class DialogRulesTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // Read before the switch below; the unit manager outlives the test, and a system left
        // changed would alter what later tests see.
        savedSystem = UnitManager().GetUnitSystem();
        UnitManager().SetUnitSystem(usMetric);
        // The same name as the LIN.adf that Load writes; the two have to be changed together.
        tree.String(6220, "LIN");
        // An inch is 0.0254 m, so one increment is 1e-6 / 0.0254 inch and 25400 of them show as 1.
        AddUnit(tree, 2, 1e-6, "mm", 1e-3, "in", 1e-6 / 0.0254); // lengths, 1 um
        // The SI mass is the kilogram, so 1.5 is 1500 increments and shows as 1500 g.
        AddUnit(tree, 3, 1e-3, "g", 1, "lb", 1 / 453.59237); // masses, 1 g
        // The SI value is in radians: 90 degrees is pi / 2, or 90000 increments. The caption is
        // the degree sign as a single byte, not as UTF-8.
        AddUnit(tree, 6, std::numbers::pi / 180 / 1000, "\xB0", 1e-3, "\xB0", 1e-3); // angles, 0.001 degree
        // Ten times finer than the lengths, since dead bands are a few micrometres: 3e-6 m is 30
        // increments and shows as 3 um. The imperial system shows micrometres too.
        AddUnit(tree, 8, 1e-7, "um", 0.1, "um", 0.1); // dead band, 0.1 um
    }
    // GoogleTest also runs this after a failed assertion in the test body, so the former system
    // comes back in that case too.
    void TearDown() override { UnitManager().SetUnitSystem(savedSystem); }

    // The drive counts in integers, so what the file calls DOUBLE is an integer parameter here
    // with a unit. The SI limits are made so wide that the file's /MinValue and /MaxValue are the
    // tighter ones, such as 0 to 0.5 m for BearingLength. The reference lets a caller adjust the
    // parameter further.
    FakePar& Double(std::int32_t upid, std::int32_t uuid) {
        FakePar& p = tree.Integer(upid, 0);
        p.uuid = uuid;
        p.maxSI = 1e6;
        p.minSI = -1e6;
        return p;
    }
    // The linear file; More joins the parameters.
    std::string LinearFile(const std::string& More = "", int ActuatorType = 0, const std::string& Pages = LinearPages,
                           const std::string& MoreValues = "") {
        // This covers the /TreeUPID numbers used below except 4399: Spare stays without a
        // parameter on the drive, which the tests of missing units and hidden rows rely on.
        // Numbers without an entry below, such as 4321, are free for parameters passed in More.
        for (int u = 4300; u <= 4330; ++u) tree.Integer(u, 0);
        // Lengths get unit 2, masses 3, the angle 6 and the dead band 8. The parameters in the
        // file name no unit and take it from here, whereas the wizard values have no drive
        // parameter and carry a /UUID of their own. A new parameter shown with a unit needs a line
        // here.
        Double(4304, 2);
        Double(4305, 3);
        Double(4306, 2);
        Double(4307, 2);
        Double(4308, 2);
        Double(4312, 2);
        Double(4315, 2);
        Double(4318, 6);
        Double(4319, 8);
        Double(4329, 3);
        // The slider is 215 mm and the stator 200 mm, so 15 mm are left over; the bearing cases
        // are chosen around that difference and change with it.
        const std::string vals =
            "[D /Type 'INTEGER' /Name 'Actuator_Type' /Value " + std::to_string(ActuatorType) + " ]"
                                                                                                "[D /Type 'STRING' /Name 'Stator_Name' /Caption 'Stator name' /Value 'ST' ]"
                                                                                                "[D /Type 'STRING' /Name 'Stator_ArtNr' /Caption 'Stator article' ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'Complete_Stator_Length' /Caption 'Stator length' /Value 0.2 /UUID 2 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'Complete_Stator_Mass' /Value 1.0 /UUID 3 ]"
                                                                                                "[D /Type 'STRING' /Name 'Slider_Name' /Caption 'Slider name' /Value 'SL' ]"
                                                                                                "[D /Type 'STRING' /Name 'Slider_ArtNr' ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'Slider_Length' /Caption 'Slider length' /Value 0.215 /UUID 2 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'Slider_Mass' /Value 0.5 /UUID 3 ]"
                                                                                                "[D /Type 'STRING' /Name 'Motor_Name' /Caption 'Motor name' /Value 'LM' ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'RelativeEdgeForce' /Value 1.0 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'TotalMoved_Motor_Mass' /Value 0.5 /UUID 3 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'DistanceA' /Value 0.01 /UUID 2 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'DistanceB' /Value 0.02 /UUID 2 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'P_GainSoft' /Value 1.5 ] [D /Type 'DOUBLE' /Name 'D_GainSoft' /Value 2.5 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'I_GainSoft' /Value 3.5 ] [D /Type 'DOUBLE' /Name 'P_GainStiff' /Value 10.0 ]"
                                                                                                "[D /Type 'DOUBLE' /Name 'D_GainStiff' /Value 20.0 ] [D /Type 'DOUBLE' /Name 'I_GainStiff' /Value 30.0 ]";
        // The stator, the slider and its direction start at -1, a value that none of their entries
        // has, so nothing is chosen after loading. The slider value -65529 is 0xFFFF0007 in 32
        // bits: 0xFFFF in the upper half marks a slider of the user's own, and the lower half is 7
        // as in the catalogue entry.
        const std::string pars =
            "[D /Type 'ENUM' /Name 'StatorSubType' /TreeUPID 4300 /Caption 'Stator' /DefValue -1" +
            EnumDef(Entry(1, "ST 200") +
                    "[D /Value 2 /Caption 'ST 300' /OnSelect [A [D /Name 'Complete_Stator_Length' /Value 0.3 ] ] ] ") +
            "]"
            "[D /Type 'ENUM' /Name 'Slider' /TreeUPID 4301 /DefValue -1" +
            EnumDef(Entry(7, "SL 215") + Entry(-65529, "User slider")) + "]"
                                                                         "[D /Type 'ENUM' /Name 'Slider_Direction' /TreeUPID 4302 /Caption 'Direction' /DefValue -1" +
            EnumDef(Entry(0, "Regular") + Entry(1, "Reversed")) + "]"
                                                                  "[D /Type 'ENUM' /Name 'BearingType' /TreeUPID 4303 /DefValue 0" +
            EnumDef(Entry(0, "None") + Entry(1, "Bearing")) + "]"
                                                              "[D /Type 'DOUBLE' /Name 'BearingLength' /TreeUPID 4304 /MinValue 0.0 /MaxValue 0.5 ]"
                                                              "[D /Type 'DOUBLE' /Name 'BearingMass' /TreeUPID 4305 /MinValue 0.0 /MaxValue 10.0 ]"
                                                              "[D /Type 'DOUBLE' /Name 'Maximal_Stroke' /Caption 'Maximal stroke' /TreeUPID 4306 /DefValue 0.1 ]"
                                                              "[D /Type 'DOUBLE' /Name 'Shortened_Stroke' /TreeUPID 4307 ]"
                                                              "[D /Type 'DOUBLE' /Name 'Zero_Position' /TreeUPID 4308 ]"
                                                              "[D /Type 'DOUBLE' /Name 'Force_Constant' /TreeUPID 4309 /DefValue 10.0 ]"
                                                              "[D /Type 'ENUM' /Name 'Cable1_Type' /TreeUPID 4310 /DefValue 0" +
            EnumDef(Entry(0, "None") + Entry(1, "Custom") + Entry(2, "Standard")) + "]"
                                                                                    "[D /Type 'ENUM' /Name 'Cable1_Section' /TreeUPID 4311 /DefValue 0" +
            EnumDef(Entry(0, "0.5 mm2") + Entry(1, "1.0 mm2")) + "]"
                                                                 "[D /Type 'DOUBLE' /Name 'Cable1_Length' /Caption 'Cable length' /TreeUPID 4312 /DefValue 1.0 ]"
                                                                 "[D /Type 'ENUM' /Name 'ExtSensor_Type' /TreeUPID 4313 /DefValue 0" +
            EnumDef(Entry(0, "None") + Entry(1, "AB") + Entry(2, "SinCos") + Entry(4, "ABZ") + Entry(7, "Pulse")) + "]"
                                                                                                                    "[D /Type 'ENUM' /Name 'ExtSensor_Direction' /TreeUPID 4314 /DefValue 0" +
            EnumDef(Entry(0, "Positive") + Entry(1, "Negative")) + "]"
                                                                   "[D /Type 'DOUBLE' /Name 'ExtSensor_Resolution' /TreeUPID 4315 /DefValue 1.0e-6 ]"
                                                                   "[D /Type 'ENUM' /Name 'Move_Part' /TreeUPID 4317 /DefValue 0" +
            EnumDef(Entry(0, "Slider") + Entry(1, "Stator")) + "]"
                                                               "[D /Type 'DOUBLE' /Name 'Orientation' /TreeUPID 4318 /MinValue -1.6 /MaxValue 1.6 ]"
                                                               "[D /Type 'DOUBLE' /Name 'NoiseDeadBandSetA' /Caption 'Dead band' /TreeUPID 4319 /DefValue 2.0e-6 ]"
                                                               "[D /Type 'ENUM' /Name 'Flange' /TreeUPID 4320 /DefValue 0" +
            EnumDef(Entry(0, "None") + Entry(1, "Flange A", "/Description 'a 10 mm plate'")) + "]"
                                                                                               "[D /Type 'DOUBLE' /Name 'Additional_Mass' /TreeUPID 4329 /MinValue 0.0 /MaxValue 100.0 ]"
                                                                                               "[D /Type 'DOUBLE' /Name 'Spare' /Caption 'Spare' /TreeUPID 4399 /DefValue 1.0 ]" +
            More;
        // More ends up inside the parameter list and MoreValues inside the value list, so both
        // must be complete "[D ... ]" entries. Pages is a whole section and replaces the default
        // one.
        return "/MCParameters [A " + pars + "] /WizardValues [A " + vals + MoreValues + "]" + Pages;
    }
    void Load(const std::string& More = "", int ActuatorType = 0, const std::string& Pages = LinearPages,
              const std::string& MoreValues = "") {
        Adf("LIN.adf", LinearFile(More, ActuatorType, Pages, MoreValues));
        // ASSERT_TRUE returns from the function it stands in, which is why Load has no return
        // value.
        ASSERT_TRUE(Start());
    }
    // The cast is to a reference, so asking for a value under the wrong type throws std::bad_cast
    // instead of misreading it. The name has to be one from the file's /WizardValues.
    TWizValDouble& V(const char* n) { return dynamic_cast<TWizValDouble&>(*man.GetWizValWithName(n)); }
    TWizValString& T(const char* n) { return dynamic_cast<TWizValString&>(*man.GetWizValWithName(n)); }
    TWizValInteger& I(const char* n) { return dynamic_cast<TWizValInteger&>(*man.GetWizValWithName(n)); }

    // Filled in SetUp and read in TearDown; the initial value is just a placeholder until then.
    TUnitSystem savedSystem = usSI;
};

} // namespace vo::test
