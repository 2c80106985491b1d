// The motor wizard's calculation procedures: the data of a linear motor from
// the geometry of its slider and stator, the position limits and distances
// that follow from where the user places the slider, cables, feed-forward
// and control values, and the data of rotary EC and DC motors.
//
// Each procedure first finds every item it needs; when the definition file
// lacks one, a single error line names procedure and item and nothing
// changes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "devices/ParInfo.h"
#include "kernel/LanguageMan.h"
#include "platform/Exception.h"
#include "motorwizard/MotWizMan.h"
#include "motorwizard/WizTree.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"

namespace vo {

// Finds the items of one procedure run; the first missing one is reported.
class TProcItems {
public:
    // The procedure's name is kept as a pointer, not copied, so it has to outlive this object.
    TProcItems(TMotWizManager& M, const char* Proc) : FMan(M), FProc(Proc) {}

    // To be asked after the last required lookup and before any item is dereferenced: the lookups
    // return nullptr for a missing item and go on, so a procedure can list all it needs without a
    // test after each.
    bool Ok() const noexcept { return FOk; }

    TWizParDouble* ParD(const char* Name) { return Need<TWizParDouble>(FMan.GetWizParWithName(Name), Name); }
    TWizParEnum* ParE(const char* Name) { return Need<TWizParEnum>(FMan.GetWizParWithName(Name), Name); }
    TWizValDouble* ValD(const char* Name) { return Need<TWizValDouble>(FMan.GetWizValWithName(Name), Name); }
    TWizValString* ValS(const char* Name) { return Need<TWizValString>(FMan.GetWizValWithName(Name), Name); }
    TWizValInteger* ValI(const char* Name) { return Need<TWizValInteger>(FMan.GetWizValWithName(Name), Name); }
    // Several items of one kind, found in the order named.
    template <class... N>
    std::array<TWizParDouble*, sizeof...(N)> ParDs(N... Names) {
        // A braced list is evaluated from left to right, so the item reported as missing is the
        // first in the order named.
        return {ParD(Names)...};
    }
    template <class... N>
    std::array<TWizValDouble*, sizeof...(N)> ValDs(N... Names) {
        return {ValD(Names)...};
    }
    // Items the procedure can do without: nullptr when absent.
    TWizValDouble* OptValD(const char* Name) { return dynamic_cast<TWizValDouble*>(FMan.GetWizValWithName(Name)); }
    // Leaves FOk alone and reports nothing. An item of another class counts as absent, so the
    // caller must test the pointer.
    TWizParEnum* OptParE(const char* Name) { return dynamic_cast<TWizParEnum*>(FMan.GetWizParWithName(Name)); }

private:
    template <class T, class Item>
    T* Need(Item* I, const char* Name) {
        // The cast gives nullptr for a null pointer as well as for an item of another class, so
        // both cases are handled as missing.
        T* t = dynamic_cast<T*>(I);
        // FOk drops at the first miss and is not set again, which keeps the report to one line per
        // run however many items are lacking.
        if (!t && FOk) {
            FOk = false;
            FMan.Error(MyAnsiString(FProc) + ": the definition file has no fitting item \"" + Name +
                       "\"; nothing is calculated");
        }
        return t;
    }

    TMotWizManager& FMan;
    const char* FProc;
    bool FOk = true;
};

namespace {

// Rounded to the nearest multiple of 10^-10, a half to the even one.
double Round10(double V) { return std::nearbyint(V * 1e10) / 1e10; }

// The low 32 bits of an enumeration's recommended value.
std::int32_t Low32(const TWizParEnum& E) { return static_cast<std::int32_t>(E.FRuleValue & 0xFFFFFFFF); }

// Bits 16..31 all set: a slider of user-defined length.
bool UserDefinedSlider(const TWizParEnum& Slider) { return ((Slider.FRuleValue >> 16) & 0xFFFF) == 0xFFFF; }

} // namespace

// Ties the names a definition file can call to the methods. Two names share
// Calculate3PhCableResistance, so an error line caused by "CalculateCableResistance_Brenno"
// carries the name of the shared method.
void TMotWizManager::RegisterProcedures() {
    const std::pair<const char*, void (TMotWizManager::*)()> bodies[] = {
        {"CalculateMotorProperty", &TMotWizManager::CalculateMotorProperty},
        {"CalculateMotorPropertyTolvar", &TMotWizManager::CalculateMotorPropertyTolvar},
        {"CalculateMotorPropertyLinRot", &TMotWizManager::CalculateMotorPropertyLinRot},
        {"CalculateMotorPropertyLinRotG2", &TMotWizManager::CalculateMotorPropertyLinRotG2},
        {"CalculateMotorProperty_Brenno", &TMotWizManager::CalculateMotorPropertyBrenno},
        {"CalculateMotorPropertyK52", &TMotWizManager::CalculateMotorPropertyK52},
        {"BuildModuleActuatorName", &TMotWizManager::BuildModuleActuatorName},
        {"CalculateStrokeRange", &TMotWizManager::CalculateStrokeRange},
        {"CalculateStrokeRange_Brenno", &TMotWizManager::CalculateStrokeRangeBrenno},
        {"CalculateStrokeRangeK52", &TMotWizManager::CalculateStrokeRangeK52},
        {"CalculateStrokeRangeLinRotG2", &TMotWizManager::CalculateStrokeRangeLinRotG2},
        {"CalculateModuleStrokeRange", &TMotWizManager::CalculateModuleStrokeRange},
        {"SetDistanceA", &TMotWizManager::SetDistanceA},
        {"SetDistanceB", &TMotWizManager::SetDistanceB},
        {"SetDistanceAK52", &TMotWizManager::SetDistanceAK52},
        {"SetDistanceBK52", &TMotWizManager::SetDistanceBK52},
        {"SetDistanceALinRotG2", &TMotWizManager::SetDistanceALinRotG2},
        {"SetDistanceBLinRotG2", &TMotWizManager::SetDistanceBLinRotG2},
        {"CalculateCableResistance", &TMotWizManager::CalculateCableResistance},
        {"CalculateCableResistance_Brenno", &TMotWizManager::Calculate3PhCableResistance},
        {"Calculate3PhCableResistance", &TMotWizManager::Calculate3PhCableResistance},
        {"Calculate1PhCableResistance", &TMotWizManager::Calculate1PhCableResistance},
        {"CalculateFFValues", &TMotWizManager::CalculateFFValues},
        {"CalculateControlParameters", &TMotWizManager::CalculateControlParameters},
        {"ChangeExtSensorType", &TMotWizManager::ChangeExtSensorType},
        {"CalculateECMotorTypeAProperty", &TMotWizManager::CalculateECMotorTypeAProperty},
        {"CalculateECMotorTypeBProperty", &TMotWizManager::CalculateECMotorTypeBProperty},
        {"ChangeECMotorCountDirection", &TMotWizManager::ChangeECMotorCountDirection},
        {"SetExtSensor_Resolution2", &TMotWizManager::SetExtSensorResolution2},
        {"SetFBOnX3PeriodLength", &TMotWizManager::SetFBOnX3PeriodLength},
        {"LinRotUpdatePageVisibility", &TMotWizManager::LinRotUpdatePageVisibility},
        {"CalculateDCMotorProperty", &TMotWizManager::CalculateDCMotorProperty},
    };
    // The member pointer is copied into the lambda because the table is local and gone after this
    // call. The manager itself is captured as a plain pointer, so the entries can be called only
    // while it lives.
    for (const auto& [name, method] : bodies) SetProcedureMethod(name, [this, m = method] { (this->*m)(); });
}

namespace {

// Recommended, default and (outside the start) drive value.
void Recommend(TWizParDouble& P, double X, bool Initializing) {
    // During the start the drive value is left as it was read, so opening the wizard does not
    // replace what the drive holds with a calculated value.
    P.FRuleValue = X;
    P.FDefaultValue = X;
    if (!Initializing)
        P.FTreeValue = X;
}

// Recommended and (outside the start) drive value; the default stays.
void Propose(TWizParDouble& P, double X, bool Initializing) {
    // For values whose default must survive a recalculation. ChangeExtSensorType depends on this:
    // it goes back to FDefaultValue after an earlier call has proposed 0.
    P.FRuleValue = X;
    if (!Initializing)
        P.FTreeValue = X;
}

// V in the drive unit's integer, shown in the metric system.
MyAnsiString MetricText(const TDeviceUnit& U, double V) { return U.IntToValStr(usMetric, U.ValToInt(usSI, V)); }

// The motor model's geometry inputs.
struct TMotorGeometry {
    TWizValDouble *SL, *SAL, *SEPL, *PP, *TAL, *TEPL, *TSL, *F, *StatorLength, *StatorMass;
    TWizValDouble *CompleteLength, *CompleteEndPiece, *CompleteMass, *RelEdge;
    TWizValString *PreName, *SDExt, *Ext, *Name;
    TWizParEnum* Direction;
    TWizParDouble *Zero, *SS, *MS, *FC, *EFC, *Home;
    TWizValDouble* TSP; // optional

    // Gathers pointers and nothing more; they may be nullptr until the caller has asked Ok(), so
    // none of the methods below may run before that. The lookups follow the order in which the
    // members are declared, which decides the item reported first.
    explicit TMotorGeometry(TProcItems& I)
        : SL(I.ValD("Slider_Length")), SAL(I.ValD("Slider_ActiveLength")), SEPL(I.ValD("Slider_EndPieceLength")),
          PP(I.ValD("Slider_PolePitch")), TAL(I.ValD("Stator_ActiveLength")), TEPL(I.ValD("Stator_EndPieceLength")),
          TSL(I.ValD("Stator_SensorLength")), F(I.ValD("Motor_FactorPerPolePitch")),
          StatorLength(I.ValD("Stator_Length")), StatorMass(I.ValD("Stator_Mass")),
          CompleteLength(I.ValD("Complete_Stator_Length")), CompleteEndPiece(I.ValD("Complete_Stator_EndPieceLength")),
          CompleteMass(I.ValD("Complete_Stator_Mass")), RelEdge(I.ValD("RelativeEdgeForce")),
          PreName(I.ValS("Motor_PreName")), SDExt(I.ValS("Motor_Name_SD_Extension")), Ext(I.ValS("Motor_Name_Extension")),
          Name(I.ValS("Motor_Name")), Direction(I.ParE("Slider_Direction")), Zero(I.ParD("Zero_Position")),
          SS(I.ParD("Shortened_Stroke")), MS(I.ParD("Maximal_Stroke")), FC(I.ParD("Force_Constant")),
          EFC(I.ParD("EdgeForce_Constant")), Home(I.ParD("HomeConf_SliderHomePosition")),
          TSP(I.OptValD("Stator_SensorPosition")) {}

    // A file without a sensor position is calculated as if it were 0.
    double Tsp() const { return TSP ? TSP->FValue : 0.0; }
    // The complete stator is the stator itself.
    void PlainStator() const {
        // The stroke ranges and the feed-forward values read the complete stator's items, so these
        // must be filled even when nothing is mounted on the stator.
        CompleteLength->FValue = StatorLength->FValue;
        CompleteEndPiece->FValue = TEPL->FValue;
        CompleteMass->FValue = StatorMass->FValue;
    }
    // The effective active length.
    double ActiveLength() const {
        // If the stator's active part and sensor together are longer than the slider's active
        // length, just the slider's part less the sensor counts. With SAL 0.20, TSL 0.03 and TAL
        // 0.18 the sum 0.21 exceeds 0.20 and the result is 0.17; with TAL 0.15 it is 0.15.
        return TAL->FValue + TSL->FValue > SAL->FValue ? SAL->FValue - TSL->FValue : TAL->FValue;
    }
};

// Force constant, edge force constant and the relative edge force from the
// strokes SS and MS.
void ForceConstants(TMotorGeometry& G, double AL, double SS, double MS, bool Initializing) {
    // The force constant is the factor per pole pitch times the number of pole pitches in AL. A
    // pole pitch or active length of 0 gives 0 instead of a division by zero.
    const double pp = G.PP->FValue;
    const double fc = pp > 0 ? AL / pp * G.F->FValue : 0.0;
    Recommend(*G.FC, fc, Initializing);
    // The edge constant drops with the difference of the strokes: AL 0.2, MS 0.10 and SS 0.06 give
    // 1 - 0.04 / 0.4 = 0.9 of the force constant. Equal strokes give the full constant. SS and MS
    // must therefore be final before this call.
    const double efc = AL > 0 ? (1 - (MS - SS) / (2 * AL)) * fc : 0.0;
    Recommend(*G.EFC, efc, Initializing);
    G.RelEdge->FValue = fc > 0 ? efc / fc : 0.0;
}

// The zero position by the slider's direction, with the slider length SL and
// the stator end piece TEPL.
void ZeroPosition(TMotorGeometry& G, double SL, double TEPL, bool Initializing) {
    const double sal = G.SAL->FValue, sepl = G.SEPL->FValue;
    // Example with SAL 0.20, sensor 0.03, stator 0.15, slider end piece 0.01, TEPL 0.02 and SL
    // 0.30: the centre is 0.19, so direction 0 gives 0.30 - 0.01 - 0.02 - 0.19 = 0.08 and
    // direction 1 gives 0.20 + 0.01 - 0.02 - 0.19 = 0.
    const double centre = (sal + G.TSL->FValue + G.TAL->FValue) / 2;
    switch (Low32(*G.Direction)) {
    case 0:
        G.Zero->FRuleValue = (SL - sepl - TEPL) - centre;
        break;
    case 1:
        G.Zero->FRuleValue = (sal + sepl - TEPL) - centre;
        break;
    default:
        break;
    }
    // Any other direction keeps the zero position's present recommendation, which is then copied
    // to the default and, outside the start, to the drive value.
    Recommend(*G.Zero, G.Zero->FRuleValue, Initializing);
}

// Prefix + stroke "x" stroke (metric texts of the unit U) + the
// extensions, Middle between them.
MyAnsiString MotorName(const TMotorGeometry& G, const TDeviceUnit& U, double First, double Second,
                       const MyAnsiString& Middle = {}) {
    // The texts are metric whatever unit system the user has chosen, so a motor keeps one name in
    // all of them.
    return G.PreName->FValue + MetricText(U, First) + "x" + MetricText(U, Second) + G.SDExt->FValue + Middle +
        G.Ext->FValue;
}

// Reads the recommendations of zero position and maximal stroke, so both must be set first. Zero
// 0.08 with a stroke of 0.10 gives the limits 0.03 and 0.13; the rounding removes the tiny
// remainders of the floating-point sums. The stroke range check later tests the slider's home
// position against these limits.
void HomeLimits(TMotorGeometry& G) {
    const double z = G.Zero->FRuleValue, ms = G.MS->FRuleValue;
    G.Home->FMinValue = Round10(z - ms / 2);
    G.Home->FMaxValue = Round10(z + ms / 2);
}

} // namespace

void TMotWizManager::CalculateMotorProperty() {
    TProcItems items(*this, "CalculateMotorProperty");
    TMotorGeometry g(items);
    if (!items.Ok())
        return;
    // The order of the steps matters: the strokes go into the force constants, and zero position
    // and maximal stroke into the home limits. The name comes last because it reads the defaults
    // that Recommend has just set.
    g.PlainStator();
    const double al = g.ActiveLength();
    ZeroPosition(g, g.SL->FValue, g.TEPL->FValue, FInitializing);
    // SAL 0.20 less sensor 0.03 and stator 0.15 gives 0.02; the absolute value also covers a
    // stator that is longer than the slider's active part.
    const double ss = std::fabs(g.SAL->FValue - g.TSL->FValue - g.TAL->FValue);
    Recommend(*g.SS, ss, FInitializing);
    // Three pole pitches and twice the sensor position are lost: 0.20 - 3 * 0.02 - 2 * 0.005 =
    // 0.13.
    const double ms = g.SAL->FValue - 3 * g.PP->FValue - 2 * g.Tsp();
    Recommend(*g.MS, ms, FInitializing);
    ForceConstants(g, al, ss, ms, FInitializing);
    HomeLimits(g);
    // The shortened stroke's unit also formats the maximal stroke in the name.
    const TDeviceUnit& u = *FindUnit(g.SS->FUUID);
    g.Name->FValue = MotorName(g, u, g.SS->FDefaultValue, g.MS->FDefaultValue);
}

void TMotWizManager::CalculateMotorPropertyTolvar() {
    TProcItems items(*this, "CalculateMotorPropertyTolvar");
    TMotorGeometry g(items);
    TWizValDouble* sewl = items.ValD("Slider_EndPieceWeldLength");
    TWizParDouble* bearing = items.ParD("BearingLength");
    TWizParDouble* bearingMass = items.ParD("BearingMass");
    if (!items.Ok())
        return;
    const double bl = bearing->FRuleValue;
    // A bearing length other than 0 stands for a bearing at both ends: the complete length and
    // mass grow by two bearings, the end piece by one. A stator of 0.26 with bearings of 0.02
    // becomes 0.30 long.
    if (bl != 0) {
        g.CompleteLength->FValue = g.StatorLength->FValue + 2 * bl;
        g.CompleteEndPiece->FValue = g.TEPL->FValue + bl;
        g.CompleteMass->FValue = g.StatorMass->FValue + 2 * bearingMass->FRuleValue;
    } else {
        g.PlainStator();
    }
    const double csl = g.CompleteLength->FValue, csepl = g.CompleteEndPiece->FValue;
    const double al = g.ActiveLength();
    double ss = std::fabs(g.SAL->FValue - g.TSL->FValue - g.TAL->FValue);
    double ms = g.SAL->FValue - 3 * g.PP->FValue - 2 * g.Tsp();
    if (bl != 0) {
        // With bearings the slider must also not be pulled in beyond its weld seams. SL 0.40,
        // complete stator 0.30 and weld length 0.01 leave 0.08, so a stroke of 0.10 is cut to
        // 0.08. A slider too short for any stroke gives 0, not a negative value. Both strokes are
        // then equal, so the edge force constant equals the force constant.
        ss = std::max(0.0, std::min(ss, g.SL->FValue - csl - 2 * sewl->FValue));
        ms = ss;
    }
    Recommend(*g.SS, ss, FInitializing);
    Recommend(*g.MS, ms, FInitializing);
    // This choice makes the lower home limit equal to the weld length: with a stroke of 0.08 and a
    // weld length of 0.01 the zero position is 0.05, and HomeLimits sets 0.01 to 0.09.
    if (bl != 0)
        Recommend(*g.Zero, ss / 2 + sewl->FValue, FInitializing);
    else
        ZeroPosition(g, g.SL->FValue, csepl, FInitializing);
    ForceConstants(g, al, ss, ms, FInitializing);
    HomeLimits(g);
    const TDeviceUnit& u = *FindUnit(g.SS->FUUID);
    // With bearings both strokes are the same, so the name repeats the shortened one and adds "-L"
    // with the bearing length.
    if (bl > 0)
        g.Name->FValue = MotorName(g, u, g.SS->FDefaultValue, g.SS->FDefaultValue, "-L" + MetricText(u, bl));
    else
        g.Name->FValue = MotorName(g, u, g.SS->FDefaultValue, g.MS->FDefaultValue);
}

void TMotWizManager::CalculateMotorPropertyLinRot() {
    TProcItems items(*this, "CalculateMotorPropertyLinRot");
    TMotorGeometry g(items);
    if (!items.Ok())
        return;
    g.PlainStator();
    // The strokes are inputs here: neither they nor the zero position or the home limits are
    // calculated, so the force constants follow whatever the items recommend at present.
    ForceConstants(g, g.ActiveLength(), g.SS->FRuleValue, g.MS->FRuleValue, FInitializing);
    const TDeviceUnit& u = *FindUnit(g.SS->FUUID);
    g.Name->FValue = MotorName(g, u, g.SS->FDefaultValue, g.SS->FDefaultValue);
}

void TMotWizManager::CalculateMotorPropertyLinRotG2() {
    TProcItems items(*this, "CalculateMotorPropertyLinRotG2");
    TMotorGeometry g(items);
    TWizParDouble* moved = items.ParD("MovedPart_Length");
    if (!items.Ok())
        return;
    g.PlainStator();
    const double al = g.ActiveLength();
    // The moved part's length takes the place of the slider length in the zero position. Unlike
    // CalculateMotorProperty, this method leaves the limits of the slider's home position alone;
    // CalculateStrokeRangeLinRotG2 uses them as they stand.
    ZeroPosition(g, moved->FRuleValue, g.TEPL->FValue, FInitializing);
    const double ss = std::fabs(g.SAL->FValue - g.TSL->FValue - g.TAL->FValue);
    Recommend(*g.SS, ss, FInitializing);
    const double ms = g.SAL->FValue - 3 * g.PP->FValue - 2 * g.Tsp();
    Recommend(*g.MS, ms, FInitializing);
    ForceConstants(g, al, ss, ms, FInitializing);
    const TDeviceUnit& u = *FindUnit(g.SS->FUUID);
    g.Name->FValue = MotorName(g, u, g.SS->FDefaultValue, g.MS->FDefaultValue);
}

void TMotWizManager::CalculateMotorPropertyBrenno() {
    TProcItems items(*this, "CalculateMotorProperty_Brenno");
    const auto [sl, stator] = items.ValDs("Slider_Length", "Stator_Length");
    const auto [zero, ms, home] = items.ParDs("Zero_Position", "Maximal_Stroke", "HomeConf_SliderHomePosition");
    TWizValString* pre = items.ValS("Motor_PreName");
    TWizValString* slider = items.ValS("Slider_Name");
    TWizValString* name = items.ValS("Motor_Name");
    if (!items.Ok())
        return;
    // The slider is centred in the stator: lengths of 0.30 and 0.20 give 0.05. The maximal stroke
    // is an input here and spreads evenly around that point to form the home limits.
    Recommend(*zero, (sl->FValue - stator->FValue) / 2, FInitializing);
    home->FMinValue = Round10(zero->FRuleValue - ms->FRuleValue / 2);
    home->FMaxValue = Round10(zero->FRuleValue + ms->FRuleValue / 2);
    name->FValue = pre->FValue + slider->FValue;
}

void TMotWizManager::CalculateMotorPropertyK52() {
    TProcItems items(*this, "CalculateMotorPropertyK52");
    TWizParEnum* slider = items.ParE("Slider");
    const auto [sliderLength, statorLength, statorMass] = items.ValDs("Slider_Length", "Stator_Length", "Stator_Mass");
    const auto [completeLength, completeMass] = items.ValDs("Complete_Stator_Length", "Complete_Stator_Mass");
    const auto [scale, standard] = items.ValDs("Force_Scale_Factor", "Force_Constant_Standard_Slider");
    const auto [front, back] =
        items.ValDs("MinDistanceFront_SliderEnd_StatorEnd", "MinDistanceBack_SliderEnd_StatorEnd");
    const auto [fc, ss, ms, home] =
        items.ParDs("Force_Constant", "Shortened_Stroke", "Maximal_Stroke", "HomeConf_SliderHomePosition");
    // Ok() has not been asked yet, so the slider can still be nullptr. The moved part's items are
    // looked up only for a slider of user-defined length, which lets a file with fixed sliders do
    // without them.
    const bool userLength = slider && UserDefinedSlider(*slider);
    TWizParDouble* moved = userLength ? items.ParD("MovedPart_Length") : nullptr;
    TWizValDouble* sliderMass = userLength ? items.ValD("Slider_Mass") : nullptr;
    TWizParDouble* movedMass = userLength ? items.ParD("MovedPart_Mass") : nullptr;
    if (!items.Ok())
        return;
    double sl = sliderLength->FValue;
    if (userLength) {
        sl = moved->FRuleValue;
        // Length and mass are written back to the slider's items because other procedures read
        // them there, CalculateFFValues for instance the mass.
        sliderLength->FValue = sl;
        sliderMass->FValue = movedMass->FRuleValue;
    }
    completeLength->FValue = statorLength->FValue;
    completeMass->FValue = statorMass->FValue;
    Recommend(*fc, scale->FValue * standard->FValue, FInitializing);
    // The stroke is the difference in length less the distance to keep at each end: lengths 0.50
    // and 0.30 with 0.01 in front and 0.02 at the back leave 0.17. The home position may then lie
    // between 0.01 and 0.18. Both strokes get this same value.
    const double stroke = std::fabs(sl - completeLength->FValue) - (front->FValue + back->FValue);
    Recommend(*ss, stroke, FInitializing);
    Recommend(*ms, stroke, FInitializing);
    home->FMinValue = front->FValue;
    home->FMaxValue = front->FValue + stroke;
}

void TMotWizManager::BuildModuleActuatorName() {
    TProcItems items(*this, "BuildModuleActuatorName");
    TWizValString* name = items.ValS("Module_Name");
    TWizValString* base = items.ValS("Module_Base_Name");
    TWizValString* ext = items.ValS("Module_Name_Extension");
    TWizValString* motorExt = items.ValS("Motor_Name_Extension");
    if (!items.Ok())
        return;
    // Base "A", extension "B" and motor extension "C" give "A/BC"; the motor's extension follows
    // without a separator.
    name->FValue = base->FValue + "/" + ext->FValue + motorExt->FValue;
}

namespace {

// The items every stroke range calculation reads and writes.
struct TStrokeItems {
    TWizParDouble *HP, *IP, *SHP, *MinPos, *MaxPos;
    TWizParEnum* Mode;
    TWizValDouble *A, *B, *C, *D; // all four or none

    explicit TStrokeItems(TProcItems& I)
        : HP(I.ParD("HomeConf_HomePosition")), IP(I.ParD("InitialPosConf_Position")),
          SHP(I.ParD("HomeConf_SliderHomePosition")), MinPos(I.ParD("Minimal_Position")),
          MaxPos(I.ParD("Maximal_Position")), Mode(I.ParE("Home_Mode")), A(I.OptValD("DistanceA")),
          B(I.OptValD("DistanceB")), C(I.OptValD("DistanceC")), D(I.OptValD("DistanceD")) {
        // One missing distance drops all four, so StrokeRange may test a single pointer before it
        // uses the others.
        if (!A || !B || !C || !D)
            A = B = C = D = nullptr;
    }
};

// "Range_Error" and the two drive integers in the current unit system.
MyAnsiString RangeText(const TDeviceUnit& U, std::int64_t A, std::int64_t B) {
    // Unlike the motor's name, this text follows the unit system chosen by the user, since it is
    // meant to be compared with the entry on screen.
    const TUnitSystem us = UnitManager().GetUnitSystem();
    const MyAnsiString caption = U.GetUnitCaption(us);
    return LangText("Range_Error") + U.IntToValStr(us, A) + " " + caption + " .. " + U.IntToValStr(us, B) + " " +
        caption;
}

// The range check of the slider home position, the distances, the new
// position limits MinPos and MaxPos and the initial position's check.
void StrokeRange(TStrokeItems& S, const TDeviceUnit& U, bool Initializing, double SL, double CSL, double MinPos,
                 double MaxPos) {
    // All checks compare the drive's integers, not the doubles, so a difference too small for the
    // drive's unit does not count as a violation. The limits of the slider's home position must be
    // up to date before this call.
    auto toInt = [&U](double V) { return U.ValToInt(usSI, V); };
    const double shp = S.SHP->FRuleValue;
    const std::int64_t shpInt = toInt(shp), lo = toInt(S.SHP->FMinValue), hi = toInt(S.SHP->FMaxValue);
    const bool e = shpInt > hi || shpInt < lo;
    S.SHP->FErrorFlag = e;

    const double ip = S.IP->FRuleValue, hp = S.HP->FRuleValue;
    if (S.A) {
        // A + B and C + D both equal SL - CSL: A and B describe the home position, C and D the
        // initial one. With SL 0.50, CSL 0.30, slider home 0.05, home 0 and initial 0.02, the four
        // are 0.05, 0.15, 0.07 and 0.13.
        S.A->FValue = shp;
        S.B->FValue = SL - CSL - shp;
        S.C->FValue = ip - hp + shp;
        S.D->FValue = SL - S.C->FValue - CSL;
        S.A->FErrorFlag = e;
        S.B->FErrorFlag = e;
        if (e) {
            S.A->FInfoText = RangeText(U, lo, hi);
            // B runs against A, so its lower bound comes from the home position's maximum. Home
            // limits 0.01 to 0.18 with a length difference of 0.20 give 0.02 to 0.19 for B.
            S.B->FInfoText = RangeText(U, toInt(SL - CSL - S.SHP->FMaxValue), toInt(SL - CSL - S.SHP->FMinValue));
        } else {
            S.A->FInfoText.clear();
            S.B->FInfoText.clear();
        }
    }

    // The position limits are set even when the home position is out of range; the flags below
    // then mark them as not usable.
    Propose(*S.MinPos, MinPos, Initializing);
    Propose(*S.MaxPos, MaxPos, Initializing);
    S.MinPos->FErrorFlag = e;
    S.MaxPos->FErrorFlag = e;

    const std::int64_t ipInt = toInt(ip), hpInt = toInt(hp);
    // A position that passes drops this check's own complaint; any other
    // comment on it stays.
    auto clearOwnText = [&] {
        for (const char* key : {"InitPosError", "InitPosErrorMechStopNeg", "InitPosErrorMechStopPos"})
            if (S.IP->FInfoText == LangText(key))
                S.IP->FInfoText.clear();
    };
    // Holds for the first two branches: a bad home position or an initial position outside the
    // limits also marks C and D. Only the last branch replaces it with its own result.
    bool distanceError = true;
    // Limits taken from a bad home position say nothing about the initial position, so that is not
    // judged and an earlier complaint about it goes.
    if (e) {
        S.IP->FErrorFlag = false;
        // A position equal to a limit passes.
        clearOwnText();
    } else if (ipInt < toInt(MinPos) || ipInt > toInt(MaxPos)) {
        S.IP->FErrorFlag = true;
        S.IP->FInfoText = LangText("InitPosError");
    } else {
        const char* text = nullptr;
        // In mode 1 the initial position must lie above the home position, in mode 2 below it.
        // Equal positions fail in both: home 0 and initial 0 in mode 1 give the error. Other modes
        // ask for nothing here.
        switch (Low32(*S.Mode)) {
        case 1:
            if (!(ipInt > hpInt))
                text = "InitPosErrorMechStopNeg";
            break;
        case 2:
            if (!(ipInt < hpInt))
                text = "InitPosErrorMechStopPos";
            break;
        default:
            break;
        }
        S.IP->FErrorFlag = text != nullptr;
        if (text)
            S.IP->FInfoText = LangText(text);
        else
            clearOwnText();
        distanceError = S.IP->FErrorFlag;
    }
    if (S.C) {
        S.C->FErrorFlag = distanceError;
        S.D->FErrorFlag = distanceError;
    }
}

} // namespace

// The model's limits: the maximal stroke around the zero position, moved by
// the slider's home position; StatorLength names the stator's length.
bool TMotWizManager::CentredStrokeRange(const char* Proc, const char* StatorLength) {
    // Returns false when an item is missing, so that a caller with follow-up work can skip it.
    TProcItems items(*this, Proc);
    TStrokeItems s(items);
    TWizParDouble* ms = items.ParD("Maximal_Stroke");
    TWizParDouble* zero = items.ParD("Zero_Position");
    TWizValDouble* sl = items.ValD("Slider_Length");
    TWizValDouble* stator = items.ValD(StatorLength);
    if (!items.Ok())
        return false;
    // The result is the home position plus the way left to each home limit. With home 0, zero
    // 0.08, slider home 0.05 and stroke 0.10 the shift is 0.03 and the range -0.02 to 0.08, which
    // is as far as 0.05 is from 0.03 and 0.13.
    const double hp = s.HP->FRuleValue, shift = zero->FRuleValue - s.SHP->FRuleValue, half = ms->FRuleValue / 2;
    StrokeRange(s, *FindUnit(s.SHP->FUUID), FInitializing, sl->FValue, stator->FValue, (hp - half) + shift,
                (hp + half) + shift);
    return true;
}

// Measures against the complete stator, so the motor property calculation has to fill that item
// first.
void TMotWizManager::CalculateStrokeRange() { CentredStrokeRange("CalculateStrokeRange", "Complete_Stator_Length"); }

void TMotWizManager::CalculateStrokeRangeBrenno() {
    // With an item missing nothing has changed, so the page is not refreshed either.
    if (!CentredStrokeRange("CalculateStrokeRange_Brenno", "Stator_Length"))
        return;
    // Page 8 shows the home and initial positions.
    if (const TPageHandler& refresh = GetCompletePage(8).InitPage)
        refresh();
}

void TMotWizManager::CalculateStrokeRangeK52() {
    TProcItems items(*this, "CalculateStrokeRangeK52");
    TStrokeItems s(items);
    TWizParEnum* slider = items.ParE("Slider");
    TWizValDouble* sl = items.ValD("Slider_Length");
    TWizValDouble* csl = items.ValD("Complete_Stator_Length");
    const bool userLength = slider && UserDefinedSlider(*slider);
    TWizParDouble* moved = userLength ? items.ParD("MovedPart_Length") : nullptr;
    if (!items.Ok())
        return;
    // The same replacement as in CalculateMotorPropertyK52, repeated here so that the distances
    // follow a changed moved part without a run of that method. The home limits are taken as they
    // stand.
    if (userLength)
        sl->FValue = moved->FRuleValue;
    // The limits are the ways from the slider's home position to its own limits, laid around the
    // home position: slider home 0.05 within 0.01 to 0.18 and home 0 give -0.04 to 0.13.
    const double hp = s.HP->FRuleValue, shp = s.SHP->FRuleValue;
    StrokeRange(s, *FindUnit(s.SHP->FUUID), FInitializing, sl->FValue, csl->FValue, hp - (shp - s.SHP->FMinValue),
                hp + (s.SHP->FMaxValue - shp));
}

void TMotWizManager::CalculateStrokeRangeLinRotG2() {
    TProcItems items(*this, "CalculateStrokeRangeLinRotG2");
    TStrokeItems s(items);
    TWizParDouble* moved = items.ParD("MovedPart_Length");
    TWizValDouble* csl = items.ValD("Complete_Stator_Length");
    if (!items.Ok())
        return;
    // The same limits as in the K52 calculation, but the length is always that of the moved part,
    // and Slider_Length is neither needed nor written.
    const double hp = s.HP->FRuleValue, shp = s.SHP->FRuleValue;
    StrokeRange(s, *FindUnit(s.SHP->FUUID), FInitializing, moved->FRuleValue, csl->FValue,
                hp + s.SHP->FMinValue - shp, hp + s.SHP->FMaxValue - shp);
}

void TMotWizManager::CalculateModuleStrokeRange() {
    TProcItems items(*this, "CalculateModuleStrokeRange");
    const auto [posNeg, gapNeg] = items.ValDs("GuideUnit_SliderHomePosNegative", "GuideUnit_SliderHomeGapNegative");
    const auto [posPos, gapPos] = items.ValDs("GuideUnit_SliderHomePosPositive", "GuideUnit_SliderHomeGapPositive");
    TWizValDouble* nominal = items.ValD("GuideUnit_NominalStroke");
    TWizParEnum* mode = items.ParE("Home_Mode");
    const auto [shp, hp, ip] =
        items.ParDs("HomeConf_SliderHomePosition", "HomeConf_HomePosition", "InitialPosConf_Position");
    const auto [ms, zero] = items.ParDs("Maximal_Stroke", "Zero_Position");
    const auto [minPos, maxPos] = items.ParDs("Minimal_Position", "Maximal_Position");
    if (!items.Ok())
        return;
    // Modes 1 and 2 home at the negative and the positive end of the guide unit, where all three
    // positions are known and need no entry by the user.
    const std::int32_t m = Low32(*mode);
    if (m == 1 || m == 2) {
        // Position 0 is the negative end of the nominal stroke. With a stroke of 0.10 and gaps of
        // 0.002, mode 1 sets home to -0.002 and the initial position to 0, mode 2 sets home to
        // 0.102 and the initial position to 0.10.
        if (m == 1) {
            shp->FRuleValue = posNeg->FValue;
            hp->FRuleValue = -gapNeg->FValue;
            ip->FRuleValue = 0;
        } else {
            shp->FRuleValue = posPos->FValue;
            hp->FRuleValue = gapPos->FValue + nominal->FValue;
            ip->FRuleValue = nominal->FValue;
        }
        // Defaults stay as they are; the drive values follow only outside the start. Flags left by
        // an earlier unsupported mode are cleared.
        for (TWizParDouble* p : {shp, hp, ip}) {
            p->FErrorFlag = false;
            if (!FInitializing)
                p->FTreeValue = p->FRuleValue;
        }
        mode->FErrorFlag = false;
    } else {
        // For other modes the positions keep their values and are flagged together with the mode.
        // The limits below are still calculated from them.
        for (TWizParDouble* p : {shp, hp, ip}) p->FErrorFlag = true;
        mode->FErrorFlag = true;
    }
    mode->FInfoText.clear();
    // The same formula as in CentredStrokeRange, but without its range checks and without touching
    // the distances.
    const double shift = zero->FRuleValue - shp->FRuleValue, half = ms->FRuleValue / 2;
    Propose(*minPos, (hp->FRuleValue - half) + shift, FInitializing);
    Propose(*maxPos, (hp->FRuleValue + half) + shift, FInitializing);
}

// Distance A is the slider's home position; the stroke range follows it.
void TMotWizManager::ProposeHomeFromDistanceA(const char* Proc, void (TMotWizManager::*StrokeRange)()) {
    // The home position must be proposed before the stroke range runs, because that writes all
    // distances anew from it, A included, and sets the error flags. Proc names the procedure in
    // the error line.
    TProcItems items(*this, Proc);
    TWizValDouble* a = items.ValD("DistanceA");
    TWizParDouble* shp = items.ParD("HomeConf_SliderHomePosition");
    if (!items.Ok())
        return;
    Propose(*shp, a->FValue, FInitializing);
    (this->*StrokeRange)();
}

void TMotWizManager::SetDistanceA() { ProposeHomeFromDistanceA("SetDistanceA", &TMotWizManager::CalculateStrokeRange); }

void TMotWizManager::SetDistanceB() {
    TProcItems items(*this, "SetDistanceB");
    TWizValDouble* b = items.ValD("DistanceB");
    TWizValDouble* sl = items.ValD("Slider_Length");
    TWizValDouble* csl = items.ValD("Complete_Stator_Length");
    TWizParDouble* shp = items.ParD("HomeConf_SliderHomePosition");
    if (!items.Ok())
        return;
    // Solves B = slider length - stator length - home position for the home position: 0.50 - 0.30
    // - 0.15 = 0.05. CalculateStrokeRange then works out B from it again and arrives at the value
    // entered.
    Propose(*shp, sl->FValue - csl->FValue - b->FValue, FInitializing);
    CalculateStrokeRange();
}

void TMotWizManager::SetDistanceAK52() { ProposeHomeFromDistanceA("SetDistanceAK52", &TMotWizManager::CalculateStrokeRangeK52); }

void TMotWizManager::SetDistanceBK52() {
    TProcItems items(*this, "SetDistanceBK52");
    TWizValDouble* b = items.ValD("DistanceB");
    TWizParEnum* slider = items.ParE("Slider");
    TWizValDouble* sl = items.ValD("Slider_Length");
    TWizValDouble* csl = items.ValD("Complete_Stator_Length");
    TWizParDouble* shp = items.ParD("HomeConf_SliderHomePosition");
    const bool userLength = slider && UserDefinedSlider(*slider);
    TWizParDouble* moved = userLength ? items.ParD("MovedPart_Length") : nullptr;
    if (!items.Ok())
        return;
    // Must be the length that CalculateStrokeRangeK52 will use; with another one, the distance B
    // entered by the user would come back changed.
    const double length = userLength ? moved->FRuleValue : sl->FValue;
    Propose(*shp, length - csl->FValue - b->FValue, FInitializing);
    CalculateStrokeRangeK52();
}

void TMotWizManager::SetDistanceALinRotG2() { ProposeHomeFromDistanceA("SetDistanceALinRotG2", &TMotWizManager::CalculateStrokeRangeLinRotG2); }

void TMotWizManager::SetDistanceBLinRotG2() {
    TProcItems items(*this, "SetDistanceBLinRotG2");
    TWizValDouble* b = items.ValD("DistanceB");
    TWizParDouble* moved = items.ParD("MovedPart_Length");
    TWizValDouble* csl = items.ValD("Complete_Stator_Length");
    TWizParDouble* shp = items.ParD("HomeConf_SliderHomePosition");
    if (!items.Ok())
        return;
    // The G2 motors measure with the moved part's length here too, in step with
    // CalculateStrokeRangeLinRotG2.
    Propose(*shp, moved->FRuleValue - csl->FValue - b->FValue, FInitializing);
    CalculateStrokeRangeLinRotG2();
}

void TMotWizManager::CableResistance(const char* Proc, bool ReadPhases) {
    TProcItems items(*this, Proc);
    // Without ReadPhases the phase item is not looked up, so a file need not have it, and the
    // factor below stays 1.
    TWizParEnum* phases = ReadPhases ? items.ParE("Com_NumberOfPhases") : nullptr;
    struct TCable {
        TWizParEnum* Type;
        TWizParDouble* Length;
        TWizValDouble *Generic, *Own;
    };
    const TCable cables[] = {
        {items.ParE("Cable1_Type"), items.ParD("Cable1_Length"), items.ValD("Cable1_Resistivity_Gen"),
         items.ValD("Cable1_Resistivity")},
        {items.ParE("Cable2_Type"), items.ParD("Cable2_Length"), items.ValD("Cable2_Resistivity_Gen"),
         items.ValD("Cable2_Resistivity")},
    };
    TWizParDouble* coil = items.ParD("Coil_Resistance");
    TWizParDouble* ext = items.ParD("Ext_Cable_Resistance");
    TWizValDouble* total = items.ValD("Total_Resistance");
    if (!items.Ok())
        return;
    // One- and two-phase motors: the current goes out and back.
    double k = 1;
    if (phases) {
        const std::int32_t n = Low32(*phases);
        // Example: 5 m of cable at 0.04 per metre count as 0.4 with one or two phases and as 0.2
        // with any other number.
        if (n == 1 || n == 2)
            k = 2;
    }
    double r = 0;
    for (const TCable& c : cables) {
        // Type 0 adds nothing, type 1 uses the generic resistivity and any other type the cable's
        // own. Each cable decides for itself, so the two can differ.
        const std::int32_t type = Low32(*c.Type);
        if (type == 1)
            r += k * c.Length->FRuleValue * c.Generic->FValue;
        else if (type != 0)
            r += k * c.Length->FRuleValue * c.Own->FValue;
    }
    Recommend(*ext, r, FInitializing);
    // The coil's resistance goes into the total alone; the external resistance recommended above
    // covers just the cables.
    total->FValue = r + coil->FRuleValue;
}

void TMotWizManager::CalculateCableResistance() { CableResistance("CalculateCableResistance", true); }

void TMotWizManager::Calculate3PhCableResistance() { CableResistance("Calculate3PhCableResistance", false); }

void TMotWizManager::Calculate1PhCableResistance() {
    TProcItems items(*this, "Calculate1PhCableResistance");
    TWizParDouble* l1 = items.ParD("Cable1_Length");
    TWizParDouble* l2 = items.ParD("Cable2_Length");
    TWizValDouble* g1 = items.ValD("Cable1_Resistivity_Gen");
    TWizValDouble* g2 = items.ValD("Cable2_Resistivity_Gen");
    TWizParDouble* coil = items.ParD("Coil_Resistance");
    TWizParDouble* ext = items.ParD("Ext_Cable_Resistance");
    TWizValDouble* total = items.ValD("Total_Resistance");
    if (!items.Ok())
        return;
    // The cable types are not asked for: both lengths count with the generic resistivity, so a
    // length of 0 is what takes a cable out of the sum.
    const double r = l1->FRuleValue * g1->FValue + l2->FRuleValue * g2->FValue;
    Recommend(*ext, r, FInitializing);
    total->FValue = r + coil->FRuleValue;
}

namespace {

constexpr double Gravity = 9.8064;

} // namespace

// Limit is written only on success. On failure the error line is already out, so the caller just
// returns.
bool TMotWizManager::ControllerCurrentLimit(const char* Proc, double& Limit) {
    TWizTreePar* p = FTree ? FTree->FindParameter(4100) : nullptr;
    if (!p) {
        Error(MyAnsiString(Proc) + ": the drive has no controller current limit (4100); nothing is calculated");
        return false;
    }
    // A parameter can exist while its value is not known; the limit is not read then, since the
    // checks built on it would mean nothing.
    if (!p->HoldsValue()) {
        Error(MyAnsiString(Proc) + ": the controller current limit (4100) of the drive is not known (" +
              ExplainedText(ParameterNotValidText, p->NotValidText()) + "); nothing is calculated");
        return false;
    }
    Limit = p->ValueSI();
    return true;
}

void TMotWizManager::CalculateFFValues() {
    TProcItems items(*this, "CalculateFFValues");
    TWizParEnum* movePart = items.ParE("Move_Part");
    const auto [sliderMass, statorMass] = items.ValDs("Slider_Mass", "Complete_Stator_Mass");
    TWizValDouble* flange = items.OptValD("Flange_Mass");
    TWizValDouble* guideSlider = items.OptValD("GuideUnit_SliderMass");
    TWizValDouble* guideStator = items.OptValD("GuideUnit_StatorMass");
    const auto [additional, fcPar, cf] = items.ParDs("Additional_Mass", "Force_Constant", "Constant_Force");
    TWizParEnum* direction = items.ParE("Force_Direction");
    const auto [viscous, dry, orientation, maxCurrent] =
        items.ParDs("Viscous_Friction", "Dry_Friction", "Orientation", "Maximal_Current");
    const auto [motorMass, movedMass] = items.ValDs("TotalMoved_Motor_Mass", "TotalMoved_Mass");
    const auto [gravitation, signedForce, sumForces] =
        items.ValDs("GravitaionForce", "SignedExtConstForce", "SumOfConstForces");
    const auto [ffConst, ffFriction, ffDamping, ffAcceleration] =
        items.ParDs("FF_ConstForce_SetA", "FF_Friction_SetA", "FF_Damping_SetA", "FF_Acceleration_SetA");
    double controller = 0;
    // The drive is asked only once all items are there, so a run reports either a missing item or
    // the missing limit, not both.
    if (!items.Ok() || !ControllerCurrentLimit("CalculateFFValues", controller))
        return;
    auto opt = [](const TWizValDouble* V) { return V ? V->FValue : 0.0; };
    double mm = 0;
    // Flange and guide unit are optional and count as 0 when the file lacks them. Any other choice
    // leaves the motor's share at 0, so only the additional mass is moved.
    switch (Low32(*movePart)) {
    case 0:
        mm = sliderMass->FValue + opt(guideSlider);
        break;
    case 1:
        mm = statorMass->FValue + opt(guideStator);
        break;
    case 2:
        mm = statorMass->FValue + opt(flange);
        break;
    default:
        break;
    }
    const double tm = mm + additional->FRuleValue;
    motorMass->FValue = mm;
    movedMass->FValue = tm;
    const double sinTheta = std::sin(orientation->FRuleValue);
    // Any direction other than 0 counts the constant force as positive.
    const double s = direction->FRuleValue != 0 ? 1.0 : -1.0;
    gravitation->FValue = sinTheta * (-tm * Gravity);
    signedForce->FValue = s * cf->FRuleValue;
    sumForces->FValue = s * cf->FRuleValue - sinTheta * Gravity * tm;
    const double fc = fcPar->FRuleValue;
    // The current that holds against the sum of constant forces, hence the opposite sign to
    // SumOfConstForces. With 2 kg, a sine of 1, no external force and 40 N/A it is 19.6128 / 40,
    // about 0.49 A. A force constant of 0 gives 0.
    const double ff = fc > 0 ? (sinTheta * Gravity * tm - s * cf->FRuleValue) / fc : 0.0;
    Propose(*ffConst, ff, FInitializing);
    const double m = maxCurrent->FRuleValue;
    // The controller's limit is tested first, so its text is shown when the motor's limit is
    // exceeded as well. Both signs are compared because the current can be negative. The value
    // stays proposed in either case.
    if (ff > controller || -ff > controller) {
        ffConst->FInfoText = LangText("ConstantCurrent_over_ControllerMax");
        ffConst->FErrorFlag = true;
    } else if (ff > m || -ff > m) {
        ffConst->FInfoText = LangText("ConstantCurrent_over_MotorMax");
        ffConst->FErrorFlag = true;
    } else {
        ffConst->FInfoText = LangText("Meaning_of_FF_Constant_Force");
        ffConst->FErrorFlag = false;
    }
    // Friction, damping and mass turn into currents through the same division, and like the
    // constant force they become 0 when there is no force constant.
    const auto perForceConstant = [fc](double X) { return fc > 0 ? X / fc : 0.0; };
    Propose(*ffFriction, perForceConstant(dry->FRuleValue), FInitializing);
    ffFriction->FInfoText = LangText("Meaning_of_FF_Friction");
    Propose(*ffDamping, perForceConstant(viscous->FRuleValue), FInitializing);
    ffDamping->FInfoText = LangText("Meaning_of_FF_Damping");
    Propose(*ffAcceleration, perForceConstant(tm), FInitializing);
    ffAcceleration->FInfoText = LangText("Meaning_of_FF_Acceleration");
    // This item is optional and written only when the drive has the parameter, so its absence
    // causes no error line.
    if (auto* load = dynamic_cast<TWizParDouble*>(GetWizParWithName("Total_Load_Mass")); load && load->FFoundInTree)
        Propose(*load, tm, FInitializing);
}

void TMotWizManager::CalculateControlParameters() {
    TProcItems items(*this, "CalculateControlParameters");
    TWizParDouble* maxCurrent = items.ParD("Maximal_Current");
    TWizParDouble* integrator = items.ParD("IntegratorLimit_SetA");
    TWizParDouble* currentSetA = items.ParD("MaxCurrent_SetA");
    double c = 0;
    if (!items.Ok() || !ControllerCurrentLimit("CalculateControlParameters", c))
        return;
    // The cap comes first because everything below uses the capped value; it applies to the
    // recommendation even during the start.
    if (maxCurrent->FRuleValue > maxCurrent->FMaxValue)
        maxCurrent->FRuleValue = maxCurrent->FMaxValue;
    const double m = maxCurrent->FRuleValue;
    // The smaller of motor and controller limit: a controller of 8 A and a motor of 10 A give 8
    // for integrator and current limit, while the motor's own maximal current stays 10.
    const double l = c >= m ? m : c;
    integrator->FRuleValue = l;
    currentSetA->FRuleValue = l;
    if (!FInitializing) {
        maxCurrent->FTreeValue = m;
        integrator->FTreeValue = l;
        currentSetA->FTreeValue = l;
    }
}

void TMotWizManager::ChangeExtSensorType() {
    auto* deadBand = dynamic_cast<TWizParDouble*>(GetWizParWithName("NoiseDeadBandSetA"));
    // During the start, or on a drive without the dead band, there is nothing to adjust. The test
    // stands before the lookup of the other items so that such a drive gets no error line about
    // them.
    if (FInitializing || !deadBand || !deadBand->FFoundInTree)
        return;
    TProcItems items(*this, "ChangeExtSensorType");
    TWizParEnum* type = items.ParE("ExtSensor_Type");
    TWizParDouble* resolution = items.ParD("ExtSensor_Resolution");
    if (!items.Ok())
        return;
    const std::int64_t t = type->FRuleValue;
    // Type 0 brings back the dead band's default and leaves the resolution alone. Every other type
    // switches the dead band off and sets a resolution, 0.25 mm for type 2 and 1 µm for the rest.
    if (t == 0) {
        Propose(*deadBand, deadBand->FDefaultValue, FInitializing);
        return;
    }
    Propose(*deadBand, 0, FInitializing);
    Propose(*resolution, t == 2 ? 0.00025 : 0.000001, FInitializing);
}

// ---- Rotary EC and DC motors ----------------------------------------------

namespace {

const char* const DivisionByZero = "Calculation aborted (division by zero)!";

// The motor's pole pairs: the nearest integer, a half to the even one.
double PolePairs(const TWizParDouble& P) { return std::nearbyint(P.FRuleValue); }

// The items the EC motor calculations share.
struct TECItems {
    TWizValDouble *PhaseR, *PhaseL, *BEMF, *LinBEMF;
    TWizParDouble *CoilR, *CoilL, *PolePairs, *Period, *FC, *SensorRes, *HallErr;

    // One coil is half of what is measured between two phases.
    void CoilFromPhases(bool Initializing) const {
        Propose(*CoilR, PhaseR->FValue / 2, Initializing);
        Propose(*CoilL, PhaseL->FValue / 2, Initializing);
    }

    // As in TMotorGeometry, the pointers may be nullptr until Ok() has been asked, so
    // CoilFromPhases must wait for that.
    explicit TECItems(TProcItems& I)
        : PhaseR(I.ValD("PhasePhase_Resistance")), PhaseL(I.ValD("PhasePhase_Inductance")),
          BEMF(I.ValD("BEMFConstant")), LinBEMF(I.ValD("LinBEMFConstant")), CoilR(I.ParD("Coil_Resistance")),
          CoilL(I.ParD("Coil_Inductivity")), PolePairs(I.ParD("NoOfPolePairs")), Period(I.ParD("Com_PeriodLength")),
          FC(I.ParD("Force_Constant")), SensorRes(I.ParD("MotSen_Resolution")),
          HallErr(I.ParD("MotSen_Hall_Distance_Err")) {}
};

// Counts and metres per count of the external sensor, and the distance per
// motor revolution they make.
struct TRevolution {
    // Update goes from counts and resolution to the distance: 4000 counts of 0.000001 make 0.004
    // per revolution. SetExtSensorResolution2 goes the other way, from an entered distance to the
    // resolution.
    TWizParDouble *Counts, *Resolution;
    TWizValDouble* Distance;

    explicit TRevolution(TProcItems& I)
        : Counts(I.ParD("ExtSensor_CountsPerRev")), Resolution(I.ParD("ExtSensor_Resolution")),
          Distance(I.ValD("ExtSensor_Resolution2")) {}
    // Sets and returns the distance per revolution.
    double Update() const { return Distance->FValue = Counts->FRuleValue * Resolution->FRuleValue; }
};

// The force constant and the back EMF constant cannot be computed: both are
// flagged and the force constant's recommendation becomes 0.
void AbortForce(TECItems& E) {
    // Default and drive value stay untouched; only the recommendation is withdrawn.
    E.FC->FRuleValue = 0;
    E.FC->FErrorFlag = true;
    E.FC->FInfoText = DivisionByZero;
    E.LinBEMF->FValue = 0;
    E.LinBEMF->FErrorFlag = true;
    E.LinBEMF->FInfoText = DivisionByZero;
}

// The commutation period could not be computed (no pole pairs): the period
// keeps its values and the force calculation is aborted.
void AbortPeriod(TECItems& E) {
    E.Period->FErrorFlag = true;
    E.Period->FInfoText = DivisionByZero;
    AbortForce(E);
}

// "BackEMFTooHigh" with Max shown in the unit U of the current unit system.
MyAnsiString BackEMFTooHigh(const TDeviceUnit& U, double Max) {
    const TUnitSystem us = UnitManager().GetUnitSystem();
    return LangTextFmt("BackEMFTooHigh", {U.IntToValStr(us, U.ValToInt(usSI, Max)) + " " + U.GetUnitCaption(us)});
}

// From the commutation period PL (already set): the period's check, then
// the force constant from the back EMF over Distance (metres per motor
// revolution), the sensor resolution and the hall distance error.
void ECForceConstant(const TMotWizManager& M, TECItems& E, double PL, double Distance, double HallErr) {
    // Tested in the drive's integer: a period that is positive but too small for the unit would
    // reach the drive as 0, so it is refused like a true 0.
    if (M.FindUnit(E.Period->FUUID)->ValToInt(usSI, PL) == 0) {
        E.Period->FErrorFlag = true;
        E.Period->FInfoText = "Value must not be zero!";
        AbortForce(E);
        return;
    }
    // The period is good, so a complaint from an earlier run has to go.
    E.Period->FErrorFlag = false;
    E.Period->FInfoText.clear();
    // With a back EMF constant of 0.001 and a distance of 0.04 this is 1.4142 * 60 * 0.001 / 0.04,
    // about 2.12. A distance of 0 gives infinity, or not-a-number if the constant is 0 too; the
    // test below catches both.
    const double kf = std::numbers::sqrt2 * 60 * E.BEMF->FValue / Distance;
    if (!std::isfinite(kf)) {
        AbortForce(E);
        return;
    }
    E.LinBEMF->FValue = kf;
    Propose(*E.FC, kf, M.Initializing());
    const double max = E.FC->FMaxValue;
    // Reaching the maximum already counts as too high. The value is proposed all the same, and
    // both items are flagged, each with the limit written in its own unit. Below the maximum,
    // flags and texts are cleared.
    const bool high = kf >= max;
    E.LinBEMF->FErrorFlag = high;
    E.FC->FErrorFlag = high;
    E.LinBEMF->FInfoText = high ? BackEMFTooHigh(*M.FindUnit(E.LinBEMF->FUUID), max) : MyAnsiString();
    E.FC->FInfoText = high ? BackEMFTooHigh(*M.FindUnit(E.FC->FUUID), max) : MyAnsiString();
    // A quarter of the period: 0.01 gives a resolution of 0.0025. This and the hall error are
    // reached only with a usable force constant, so after an abort both keep their values.
    Propose(*E.SensorRes, PL / 4, M.Initializing());
    Propose(*E.HallErr, HallErr, M.Initializing());
}

} // namespace

void TMotWizManager::UpdatePageVisibility(int Page) {
    // A page without a handler is left as it is.
    if (const TPageHandler& update = GetCompletePage(Page).UpdateVisibility)
        update();
}

void TMotWizManager::CalculateECMotorTypeAProperty() {
    TProcItems items(*this, "CalculateECMotorTypeAProperty");
    TECItems e(items);
    const TRevolution rev(items);
    TWizParDouble* searchPos = items.ParD("PhaseSearch_MaxPos");
    TWizParDouble* searchSpeed = items.ParD("PhaseSearch_MaxSpeed");
    TWizParEnum* posRec = items.OptParE("PosRec_Mode");
    // The two SSI items are required only in mode 4; with any other mode, or no mode item at all,
    // the file can do without them.
    const bool ssi = posRec && posRec->FRuleValue == 4;
    TWizParDouble* ssiRes = ssi ? items.ParD("SSI_Resolution") : nullptr;
    TWizParEnum* ssiBits = ssi ? items.ParE("SSI_PositionBits") : nullptr;
    if (!items.Ok())
        return;
    e.CoilFromPhases(FInitializing);
    // Has to come first: search limits, commutation period and SSI resolution are all built on
    // this distance.
    const double r2 = rev.Update();
    // With 12 bits and 0.04096 per revolution one increment is 0.04096 / 4096 = 0.00001. The
    // unsigned remainder keeps the exponent between 0 and 31 whatever the item holds.
    if (ssi) // one SSI increment: 2^bits per revolution
        Propose(*ssiRes, std::ldexp(r2, -static_cast<int>(static_cast<std::uint32_t>(Low32(*ssiBits)) % 32)),
                FInitializing);
    Propose(*searchPos, 3 * r2, FInitializing);
    Propose(*searchSpeed, r2 / 10, FInitializing);
    // 0.04 per revolution with 4 pole pairs gives a period of 0.01. With 0 pole pairs the result
    // is not finite; the period then keeps its value and the force constant is withdrawn.
    const double pl = r2 / PolePairs(*e.PolePairs);
    if (!std::isfinite(pl)) {
        AbortPeriod(e);
    } else {
        Propose(*e.Period, pl, FInitializing);
        ECForceConstant(*this, e, pl, r2, pl / 12);
    }
    // Runs after an abort too, since the flags may have changed either way.
    UpdatePageVisibility(11);
}

void TMotWizManager::CalculateECMotorTypeBProperty() {
    TProcItems items(*this, "CalculateECMotorTypeBProperty");
    TECItems e(items);
    TWizValDouble* fbPeriod = items.ValD("FBOnX3PeriodLength");
    TWizValDouble* hallAngle = items.OptValD("MotSen_Hall_Distance_Err_Angle");
    if (!items.Ok())
        return;
    e.CoilFromPhases(FInitializing);
    // For this type the period is an input. Proposing its own recommendation carries it over to
    // the drive value, which SetFBOnX3PeriodLength relies on, as it sets the recommendation alone.
    const double pl = e.Period->FRuleValue;
    Propose(*e.Period, pl, FInitializing);
    fbPeriod->FValue = PolePairs(*e.PolePairs) * pl;
    // The period also serves as the distance for the force constant. The hall error is given as an
    // angle of the period, and without that item it is a twelfth, the same as an angle of 30
    // degrees.
    ECForceConstant(*this, e, pl, pl, hallAngle ? pl * hallAngle->FValue / 360 : pl / 12);
    UpdatePageVisibility(12);
}

void TMotWizManager::ChangeECMotorCountDirection() {
    // The angle is mirrored, so a second call undoes the first. Calls that do not come from the
    // user changing the direction must therefore not get through.
    if (FInitializing || FChangeActuator)
        return;
    TProcItems items(*this, "ChangeECMotorCountDirection");
    TWizParDouble* angle = items.ParD("Com_PhaseAngle");
    if (!items.Ok())
        return;
    // A quarter turn becomes three quarters. An angle of 0 becomes a full turn, and where that
    // exceeds the maximum it wraps to 0.
    double x = 2 * std::numbers::pi - angle->FRuleValue;
    if (x > angle->FMaxValue || x < 0)
        x = 0;
    Propose(*angle, x, FInitializing);
}

void TMotWizManager::SetExtSensorResolution2() {
    TProcItems items(*this, "SetExtSensor_Resolution2");
    const TRevolution rev(items);
    TWizValInteger* type = items.ValI("Actuator_Type");
    if (!items.Ok())
        return;
    TWizParDouble* resolution = rev.Resolution;
    // The reverse of TRevolution::Update. Counts of 0 give infinity or not-a-number, which the
    // test below turns into an error.
    const double r = rev.Distance->FValue / rev.Counts->FRuleValue;
    if (std::isfinite(r)) {
        resolution->FErrorFlag = false;
        resolution->FInfoText.clear();
        // The resolution must be proposed before the motor calculation, which works out the
        // distance again from counts and resolution and would otherwise overwrite the user's entry
        // with the old one.
        Propose(*resolution, r, FInitializing);
        if (type->FValue == 6)
            CalculateECMotorTypeAProperty();
        else if (type->FValue == 11)
            CalculateDCMotorProperty();
    } else {
        // No counts per revolution: the entry is kept and nothing follows.
        resolution->FErrorFlag = true;
        resolution->FInfoText = DivisionByZero;
    }
    // The flags and values change in both branches, so the refresh stands outside them; there may
    // be no dialog.
    if (FDialog)
        FDialog->UpdateAll();
}

void TMotWizManager::SetFBOnX3PeriodLength() {
    TProcItems items(*this, "SetFBOnX3PeriodLength");
    TECItems e(items);
    TWizValDouble* fbPeriod = items.ValD("FBOnX3PeriodLength");
    TWizParDouble* maxDifference = items.ParD("Maximal_Feedback_Difference");
    if (!items.Ok())
        return;
    const double pl = fbPeriod->FValue / PolePairs(*e.PolePairs);
    // Depends on the entered length alone, so it is set even when the pole pairs are 0 and the
    // period cannot be calculated.
    Propose(*maxDifference, fbPeriod->FValue / 4, FInitializing);
    if (!std::isfinite(pl)) {
        AbortPeriod(e);
        // The normal path updates the page inside CalculateECMotorTypeBProperty, which this early
        // return does not reach.
        UpdatePageVisibility(12);
        return;
    }
    // CalculateECMotorTypeBProperty takes the period from here, passes it on to the drive value
    // and multiplies it by the pole pairs again, which gives back the length entered.
    e.Period->FRuleValue = pl;
    CalculateECMotorTypeBProperty();
}

void TMotWizManager::CalculateDCMotorProperty() {
    TProcItems items(*this, "CalculateDCMotorProperty");
    const TRevolution rev(items);
    const auto [polePairs, period] = items.ParDs("NoOfPolePairs", "Com_PeriodLength");
    TWizValDouble* bemf = items.ValD("BEMFConstant");
    TWizParDouble* fc = items.ParD("Force_Constant");
    const auto [maxTemp, envTemp] = items.ParDs("TempModelPar_MaxWindingTemp", "TempModelPar_EnvironmentTemp");
    const auto [coil, nominal, mass] = items.ParDs("Coil_Resistance", "Nominal_Current", "Motor_Mass");
    // The thermal model's three stages: resistances and capacities.
    const auto [rWinding, rHousing, rMounting] = items.ParDs(
        "TempModelPar_RWOutHousing", "TempModelPar_RHousingMounting", "TempModelPar_RMountingEnvironment");
    const auto [cWinding, cHousing, cMounting] =
        items.ParDs("TempModelPar_CWinding", "TempModelPar_CHousing", "TempModelPar_CMounting");
    if (!items.Ok())
        return;
    const double r2 = rev.Update();
    const double pl = r2 / PolePairs(*polePairs);
    // Without pole pairs only the period is flagged and keeps its values. The force constant and
    // the thermal model do not need it and are still calculated.
    if (std::isfinite(pl)) {
        period->FErrorFlag = false;
        period->FInfoText.clear();
        Propose(*period, pl, FInitializing);
    } else {
        period->FErrorFlag = true;
        period->FInfoText = DivisionByZero;
    }
    // With a constant or distance of 0 the force constant keeps its present value instead of being
    // flagged as for the EC motors.
    if (bemf->FValue != 0 && r2 != 0)
        Propose(*fc, std::numbers::sqrt2 * 60 * bemf->FValue / r2, FInitializing);
    // Thermal resistance from the winding's heating at nominal current,
    // split 1/10, 1/10 and 4/5 over the three stages.
    const double r = coil->FRuleValue, i = nominal->FRuleValue;
    // Temperature rise over heating power: 100 K with 2 ohms and 5 A is 100 / 50 = 2, split into
    // 0.2, 0.2 and 1.6. No resistance or no current gives 0.
    double rth = r != 0 && i != 0 ? (maxTemp->FRuleValue - envTemp->FRuleValue) / (r * i * i) : 0.0;
    if (!std::isfinite(rth))
        rth = 0;
    Propose(*rWinding, rth / 10, FInitializing);
    Propose(*rHousing, rth / 10, FInitializing);
    Propose(*rMounting, rth * 4 / 5, FInitializing);
    // Heat capacity of the copper winding (a quarter of the mass, 385 J/(kg K)).
    const double cw = mass->FRuleValue / 4 * 385;
    // A motor of 0.4 kg has 0.1 kg of winding and so 38.5 J/K; housing and mounting get half of
    // that each, 19.25.
    Propose(*cWinding, cw, FInitializing);
    Propose(*cHousing, cw / 2, FInitializing);
    Propose(*cMounting, cw / 2, FInitializing);
}

// ---- Pages of linear-rotary motors ----------------------------------------

void TMotWizManager::LinRotUpdatePageVisibility() {
    // The mode is optional here: without it the pages stay as they are and no error is reported.
    auto* mode = dynamic_cast<TWizParEnum*>(GetWizParWithName("PosRec_Mode"));
    if (!mode)
        return;
    // Position recovery mode 3 needs no homing: pages 6 and 13 go.
    TWizardPage& homing = GetCompletePage(6);
    TWizardPage& rotHoming = GetCompletePage(13);
    const bool show = mode->FRuleValue != 3;
    // The list is rebuilt only if at least one of the two pages is not yet in the wanted state,
    // which saves a refresh of the dialog at every call.
    const bool change = show ? (!homing.FVisible || !rotHoming.FVisible) : (homing.FVisible || rotHoming.FVisible);
    if (!change)
        return;
    homing.FVisible = show;
    rotHoming.FVisible = show;
    // The visible pages of the file in the file's order; the current page
    // stays current when it is still shown.
    const TWizardPage* current = GetPageCount() > 0 ? ActualWizardPageList[static_cast<std::size_t>(
                                                          std::clamp(FPageIndex, 0, GetPageCount() - 1))]
                                                    : nullptr;
    // The current page was remembered above, before the list is emptied. The pointer stays valid
    // because the complete list owns the pages and is not changed.
    ActualWizardPageList.clear();
    for (const auto& p : CompleteWizardPageList)
        if (p->FVisible && p->FPagePos >= 0)
            ActualWizardPageList.push_back(p.get());
    // A stable sort keeps pages with equal positions in the order of the complete list.
    std::stable_sort(ActualWizardPageList.begin(), ActualWizardPageList.end(),
                     [](const TWizardPage* A, const TWizardPage* B) { return A->FPagePos < B->FPagePos; });
    const auto it = std::find(ActualWizardPageList.begin(), ActualWizardPageList.end(), current);
    // If the current page has gone, the old index is clamped to the new list: index 5 with four
    // pages left becomes 3. The inner maximum keeps the upper bound at 0 for an empty list, since
    // std::clamp needs bounds in the right order.
    if (it != ActualWizardPageList.end())
        FPageIndex = static_cast<std::int32_t>(it - ActualWizardPageList.begin());
    else
        FPageIndex = std::clamp(FPageIndex, 0, std::max(GetPageCount() - 1, 0));
    if (FDialog)
        FDialog->UpdateAll();
}

} // namespace vo
