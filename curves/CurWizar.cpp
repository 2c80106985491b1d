/*
 * Turns parameter texts into the set points of a motion profile. A generator first loads its entry
 * from the types dictionary, which fixes the number and order of its parameters and information
 * values. DataCheck then converts the texts to SI values and lets the subclass derive its profile
 * constants, which stay in member variables. CalcSetpoints later evaluates the profile from those
 * members alone, so it depends on a check having run before. Unit lookups share one process-wide
 * table of definitions, which decides whether a device's unit or the curve definition applies.
 */
#include "curves/CurWizar.h"

#include <map>

#include <cmath>
#include <limits>
#include <numbers>

#include "curves/Curve.h"
#include "kernel/UserPrompt.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

namespace vo {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr const char* RangeError = "Range Error!\r\r";

// A null object fails the cast too, so a missing and a wrongly typed entry raise the same error.
const TSLDictionary& AsDictionary(TSLObject* Obj) {
    auto* d = dynamic_cast<TSLDictionary*>(Obj);
    if (!d) throw EInvalidCast();
    return *d;
}

const TSLArray& AsArray(TSLObject* Obj) {
    auto* a = dynamic_cast<TSLArray*>(Obj);
    if (!a) throw EInvalidCast();
    return *a;
}

double Number(const TSLDictionary& d, const char* Name) {
    return SLCast<TSLNumber>(d.GetObjWithName(Name))->GetDoubleValue();
}

double Sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// X of point i of N over the length X.
inline double XAt(double X, std::int32_t i, std::int32_t N) {
    // N points span N - 1 intervals, so both ends are sampled: X = 2 with N = 5 gives 0, 0.5, 1,
    // 1.5 and 2. A single point sits at 0, which also avoids dividing by zero.
    return N > 1 ? X * static_cast<double>(i) / static_cast<double>(N - 1) : 0.0;
}

} // namespace

namespace {

std::map<std::int32_t, TDeviceUnit>& CurveUnitDefinitions() {
    static std::map<std::int32_t, TDeviceUnit> units;
    return units;
}

} // namespace

// Fills a local map and swaps it in at the end, so a bad entry raises and leaves the earlier
// definitions untouched. Null Units clears the table, and of two entries with the same UUID the
// later one wins.
void SetCurveUnitDefinitions(const TSLArray* Units) {
    std::map<std::int32_t, TDeviceUnit> read;
    for (int i = 0; Units && i < Units->GetCount(); ++i) {
        const auto* d = dynamic_cast<const TSLDictionary*>(Units->GetObjAtIndex(i));
        if (!d)
            throw Exception("CurveUnits: entry " + std::to_string(i) + " is no dictionary");
        TDeviceUnit u(*d);
        read.insert_or_assign(u.UUID(), std::move(u));
    }
    CurveUnitDefinitions() = std::move(read);
}

// The pointer refers into the shared map and is valid until the next SetCurveUnitDefinitions.
const TDeviceUnit* CurveUnitDefinition(std::int32_t UUID) {
    const auto& units = CurveUnitDefinitions();
    const auto it = units.find(UUID);
    return it == units.end() ? nullptr : &it->second;
}

// Quantities are compared by their SI captions: a device unit in "m" against a definition in "s"
// yields the definition. Without a definition the device unit is returned as it is, even when it
// is null.
const TDeviceUnit* CurveUnitOfKind(const TDeviceUnit* DeviceUnit, std::int32_t UUID) {
    const TDeviceUnit* definition = CurveUnitDefinition(UUID);
    if (!definition)
        return DeviceUnit;
    if (DeviceUnit && DeviceUnit->GetUnitCaption(usSI) == definition->GetUnitCaption(usSI))
        return DeviceUnit;
    return definition;
}

const TDeviceUnit* TUnitServiceUnits::GetUnitWithUUID(std::int32_t UUID) const {
    return CurveUnitOfKind(FService.GetUnitWithUUID(UUID), UUID);
}

// With null Units the curve definitions are not consulted either; the result is the identity unit
// at once.
const TDeviceUnit& CurveUnit(const TCurveUnits* Units, std::int32_t UUID) {
    const TDeviceUnit* u = Units ? Units->GetUnitWithUUID(UUID) : nullptr;
    return u ? *u : IdentityDeviceUnit();
}

// nearbyint follows the current rounding mode; in the default mode 2.5 becomes 2 and 3.5 becomes
// 4.
double Nearest(double Value) { return std::nearbyint(Value); }

// ------------------------------------------------------------------ base

TCurveWizard::TCurveWizard(const MyAnsiString& FileName, const MyAnsiString& WizardName) : FWizardName(WizardName) {
    try {
        TStorageManager* m = StorageManager();
        // A virtual call inside a base constructor resolves to the base class, so this message
        // names TCurveWizard whichever subclass is being built.
        if (!m) throw Exception(MyAnsiString(ClassName()) + ".CreateNew: no storage manager");
        TRef<TSLStorageObject> o = m->GetObject(FileName, saRead);
        o->Read();
        TRef<TSLObject> data = o->GetData();
        LoadEntry(AsDictionary(data.Get()), WizardName);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

TCurveWizard::TCurveWizard(const TSLDictionary* File, const MyAnsiString& WizardName) : FWizardName(WizardName) {
    // Silent on purpose of the null contract: LoadCurveManager has already shown the read error
    // once for all generators.
    if (!File) return;
    try {
        LoadEntry(*File, WizardName);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

// The position of a parameter in the file is a contract: the Check methods read parameters by
// index through P and write results by index through SetInfo. Reordering "Parameters" or
// "UserInfo" in the file would therefore swap their meaning without an error.
void TCurveWizard::LoadEntry(const TSLDictionary& File, const MyAnsiString& WizardName) {
    const TSLArray& entries = AsArray(File.GetObjWithName("WizardTypeArray"));
    for (int i = 0; i < entries.GetCount(); ++i) {
        const TSLDictionary& e = AsDictionary(entries.GetObjAtIndex(i));
        // The scan does not stop at a match, so a later entry with the same name replaces the
        // earlier one; that is why both lists are cleared below.
        if (e.GetStrWithName("Name") != WizardName) continue;
        FWizardName = e.GetStrWithName("Name");
        FWizardCaption = e.GetStrWithName("Caption");
        // An ID of 3 gives 3 * 256 + 1 = 769, the number TSineWizard::GetWizardType returns.
        FWizardType = static_cast<std::int32_t>(e.GetIntWithName("ID") * 256 + 1);
        FWizardParameters.clear();
        FInfoValues.clear();
        const TSLArray& pars = AsArray(e.GetObjWithName("Parameters"));
        for (int k = 0; k < pars.GetCount(); ++k) {
            const TSLDictionary& p = AsDictionary(pars.GetObjAtIndex(k));
            TWizardPar w;
            w.Name = p.GetStrWithName("Name");
            w.Caption = p.GetStrWithName("Caption");
            w.ParUUID = static_cast<std::int32_t>(p.GetIntWithName("ParUUID"));
            w.DefaultValue = Number(p, "DefaultValue");
            w.MinValue = Number(p, "MinValue");
            w.MaxValue = Number(p, "MaxValue");
            FWizardParameters.push_back(std::move(w));
        }
        const TSLArray& infos = AsArray(e.GetObjWithName("UserInfo"));
        for (int k = 0; k < infos.GetCount(); ++k) {
            const TSLDictionary& p = AsDictionary(infos.GetObjAtIndex(k));
            TInfoValue v;
            v.Name = p.GetStrWithName("Name");
            v.Caption = p.GetStrWithName("Caption");
            v.ParUUID = static_cast<std::int32_t>(p.GetIntWithName("ParUUID"));
            FInfoValues.push_back(std::move(v));
        }
    }
}

MyAnsiString TCurveWizard::GetParCaption(int i) const {
    const TWizardPar* p = GetPar(i);
    return p ? p->Caption : MyAnsiString();
}
MyAnsiString TCurveWizard::GetInfoValueCaption(int i) const {
    return i >= 0 && i < GetNoOfInfoValues() ? FInfoValues[static_cast<std::size_t>(i)].Caption : MyAnsiString();
}
std::int32_t TCurveWizard::GetParUUID(int i) const {
    const TWizardPar* p = GetPar(i);
    return p ? p->ParUUID : 0;
}
std::int32_t TCurveWizard::GetInfoValueUUID(int i) const {
    return i >= 0 && i < GetNoOfInfoValues() ? FInfoValues[static_cast<std::size_t>(i)].ParUUID : 0;
}
double TCurveWizard::GetParDefaultValue(int i) const {
    const TWizardPar* p = GetPar(i);
    return p ? p->DefaultValue : 0.0;
}
double TCurveWizard::GetParSIValue(int i) const {
    const TWizardPar* p = GetPar(i);
    return p ? p->Value : 0.0;
}
double TCurveWizard::GetInfoSIValue(int i) const {
    return i >= 0 && i < GetNoOfInfoValues() ? FInfoValues[static_cast<std::size_t>(i)].Value : 0.0;
}
// Bounds check shared by the parameter getters, and so by P. The pointer goes stale when the
// parameter list is reloaded or replaced.
const TWizardPar* TCurveWizard::GetPar(int i) const {
    return i >= 0 && i < GetNoOfWizardPars() ? &FWizardParameters[static_cast<std::size_t>(i)] : nullptr;
}

// An index beyond the loaded list is ignored, so a generator without an entry can still run its
// Check.
void TCurveWizard::SetInfo(int i, double Value) {
    if (i >= 0 && i < GetNoOfInfoValues()) FInfoValues[static_cast<std::size_t>(i)].Value = Value;
}

// A duration of 1.5 s gives 1500 intervals and so 1501 points. The limits are applied while the
// value is still a double, because converting a double beyond the int32 range is undefined. Max is
// applied last and wins over the minimum of 2.
std::int32_t TCurveWizard::Proposal(double Duration, std::int32_t Max) {
    double n = Nearest(Duration / 0.001) + 1.0;
    if (n < 2.0) n = 2.0;
    if (n > static_cast<double>(Max)) n = static_cast<double>(Max);
    return static_cast<std::int32_t>(n);
}

// Floating-point division by zero yields infinity or NaN instead of raising, so the Check methods
// pass their quotients through here to turn a zero divisor into an error.
void TCurveWizard::RequireFinite(std::initializer_list<double> Values) {
    for (double v : Values)
        if (!std::isfinite(v)) throw Exception("Invalid floating point operation");
}

void TCurveWizard::RequirePositive(std::initializer_list<int> Pars) const {
    // Written as !(x > 0) so that NaN is rejected along with zero and negative values.
    for (int i : Pars)
        if (!(P(i) > 0)) throw Exception(MyAnsiString(RangeError) + GetParCaption(i) + " must be greater than zero!");
}

void TCurveWizard::CheckParameters(const std::vector<MyAnsiString>& Texts, const TCurveUnits* Units) {
    const TUnitSystem us = UnitManager().GetUnitSystem();
    for (int i = 0; i < GetNoOfWizardPars(); ++i) {
        TWizardPar& p = FWizardParameters[static_cast<std::size_t>(i)];
        const TDeviceUnit& unit = CurveUnit(Units, p.ParUUID);
        // Missing texts are replaced by empty ones and surplus texts are ignored.
        const MyAnsiString text = i < static_cast<int>(Texts.size()) ? Texts[static_cast<std::size_t>(i)] : "";
        // Going through the raw integer snaps the entry to the unit's resolution, so the stored
        // value can differ slightly from the typed one.
        const double v = unit.IntToVal(usSI, unit.ValStrToInt(text, us));
        // Values within a billionth of a raw step of a limit are on it.
        const double tol = 1e-9 * std::fabs(unit.IntToVal(usSI, 1) - unit.IntToVal(usSI, 0));
        // The difference of two raw steps cancels any offset of the unit: with a step of 0.001 the
        // tolerance is 1e-12, enough to absorb rounding at a limit but far less than one step.
        if (v < p.MinValue - tol || v > p.MaxValue + tol) {
            const MyAnsiString caption = unit.GetUnitCaption(us);
            throw Exception("Parameter '" + p.Caption + "' out of Range!\r\rMinimal Value: " +
                            unit.IntToValStr(us, unit.ValToInt(usSI, p.MinValue)) + " " + caption +
                            "\rMaximal Value: " + unit.IntToValStr(us, unit.ValToInt(usSI, p.MaxValue)) + " " +
                            caption + "\r");
        }
        // Stored parameter by parameter, so an error at the third one leaves the first two with
        // their new values.
        p.Value = v;
    }
}

bool TCurveWizard::DataCheck(const std::vector<MyAnsiString>& FParEditList, const TCurveUnits* UnitService,
                             std::int32_t MaxNumOfPoints) {
    try {
        // Must run before Check, which reads the converted values through P.
        CheckParameters(FParEditList, UnitService);
        Check(UnitService, MaxNumOfPoints);
        // Catches what a generator did not test itself, such as the quotient in
        // TStandstillPosIncWizard::Check.
        RequireFinite({FXLength});
        for (const TInfoValue& v : FInfoValues) RequireFinite({v.Value});
        return true;
    } catch (const std::exception& e) {
        MessageDlg(e.what(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return false;
    }
}

void TCurveWizard::Check(const TCurveUnits*, std::int32_t) {}

// Reached only by a generator that does not override it; there is no default profile.
void TCurveWizard::CalcPoints(std::int32_t, std::vector<double>&) const {
    throw Exception(MyAnsiString(ClassName()) + ".CalcSetPoints");
}

// Clearing the buffer and returning early for counts of zero or less lets the CalcPoints overrides
// assume an empty Out and N >= 1.
void TCurveWizard::CalcSIPoints(std::int32_t NoOfSetPoints, std::vector<double>& Out) const {
    Out.clear();
    if (NoOfSetPoints <= 0) return;
    Out.reserve(static_cast<std::size_t>(NoOfSetPoints));
    CalcPoints(NoOfSetPoints, Out);
}

std::vector<double> TCurveWizard::CalcSIPoints(std::int32_t NoOfSetPoints) const {
    std::vector<double> out;
    CalcSIPoints(NoOfSetPoints, out);
    return out;
}

void TCurveWizard::CalcSetpoints(std::int32_t NoOfSetPoints, TCurve& Curve) {
    // One buffer for every calculation: a fresh one of a long curve costs
    // more in page faults than the formula does.
    thread_local std::vector<double> points;
    // The points are complete before the curve is touched, so an error in the calculation leaves
    // the curve as it was.
    CalcSIPoints(NoOfSetPoints, points);
    Curve.ReplaceSIData(points);
}

// ------------------------------------------------------------------ sine

void TSineWizard::Check(const TCurveUnits*, std::int32_t Max) {
    const double T = P(0);
    StartPoint = P(1);
    EndPoint = P(2);
    const double d = EndPoint - StartPoint;
    // The slope of the half sine wave peaks at mid-stroke with Pi * d / (2 * T), and the
    // acceleration peaks at the ends with that value times Pi / T. For d = 2 and T = 1 this gives
    // about 3.14 and 9.87. The velocity keeps the sign of the stroke, the acceleration is a
    // magnitude.
    const double v = Pi * d / (2 * T);
    SetInfo(0, d);
    SetInfo(1, v);
    SetInfo(2, std::fabs(v) * Pi / T);
    RequireFinite({v, std::fabs(v) * Pi / T});
    SetXLength(T);
    SetNoOfSetPointsProposal(Proposal(T, Max));
}

void TSinPosIncWizard::Check(const TCurveUnits*, std::int32_t Max) {
    const double n = P(0), L = P(1);
    StartPoint = P(2);
    EndPoint = P(3);
    // L / n is the time the master needs for the length: 360 at a speed of 180 takes 2 s.
    // Velocity, acceleration and the point count use this time, while the X length remains L. The
    // inherited CalcPoints works unchanged because it depends only on the point index.
    const double t = L / n, d = EndPoint - StartPoint, v = Pi * d / (2 * t);
    SetInfo(0, t);
    SetInfo(1, d);
    SetInfo(2, v);
    SetInfo(3, std::fabs(v) * Pi / t);
    RequireFinite({t, v, std::fabs(v) * Pi / t});
    SetXLength(L);
    SetNoOfSetPointsProposal(Proposal(t, Max));
}

void TSineWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    const double d = EndPoint - StartPoint;
    // The phase runs from -Pi/2 to Pi/2, so the sine goes from -1 to 1 and the curve from start to
    // end. With one point k is 0 and the result is StartPoint.
    const double k = N > 1 ? Pi / static_cast<double>(N - 1) : 0.0;
    for (std::int32_t i = 0; i < N; ++i)
        Out.push_back(StartPoint + (d / 2) * (1 + std::sin(k * static_cast<double>(i) - Pi / 2)));
}

// ------------------------------------------------------------------ point to point

void TPToPWizard::Check(const TCurveUnits* Units, std::int32_t Max) {
    StartPoint = P(0);
    EndPoint = P(1);
    MaxVel = P(2);
    StartAcc = P(3);
    EndDec = P(4);
    if (StartPoint == EndPoint) throw Exception(MyAnsiString(RangeError) + "Stroke must not be zero!");
    RequirePositive({2, 3, 4});
    const double v = MaxVel, a = StartAcc, b = EndDec, D = std::fabs(EndPoint - StartPoint);
    // Distance needed to reach MaxVel. It keeps this value even when the velocity is not reached;
    // CalcPoints uses it only in the constant phase, which is then empty.
    s_a = v * v / (2 * a);
    const double s_b = v * v / (2 * b);
    // If both ramps fit into the stroke there is a constant phase: D = 10, v = 2, a = 1, b = 2
    // gives ramps of 2 and 1, t_c = 7 / 2 = 3.5 and T = 2 + 1 + 3.5 = 6.5. Otherwise the peak is
    // lowered until the ramps just meet: D = 3 and v = 5 with the same a and b gives v_c = 2, t_a
    // = 2 and T = 3.
    if (s_a + s_b < D) {
        v_c = v;
        t_a = v / a;
        t_c = (D - s_a - s_b) / v;
        T = t_a + v / b + t_c;
    } else {
        v_c = std::sqrt(D * 2 * a / (a / b + 1));
        t_a = std::sqrt(2 * D / ((a / b + 1) * a));
        t_c = 0;
        T = std::sqrt(2 * D * (a / b + 1) / a);
    }
    RequireFinite({s_a, v_c, t_a, t_c, T});
    const TDeviceUnit& unit = CurveUnit(Units, GetInfoValueUUID(0));
    const std::int64_t raw = unit.ValToInt(usSI, T);
    // The duration has to fit a signed 32-bit raw value; with a raw step of 0.001 s that is about
    // 2147483 s.
    if (raw > std::numeric_limits<std::int32_t>::max()) {
        const TUnitSystem us = UnitManager().GetUnitSystem();
        throw Exception("Curve lenght " + unit.IntToValStr(us, unit.ValToInt(usSI, unit.IntToVal(usSI, raw))) +
                        " " + unit.GetUnitCaption(us) +
                        ". Curve is too slow! Please change velocity, acceleration  or the stroke!");
    }
    SetInfo(0, T);
    SetInfo(1, EndPoint - StartPoint);
    SetInfo(2, Sign(EndPoint - StartPoint) * v_c);
    SetXLength(T);
    SetNoOfSetPointsProposal(Proposal(T, Max));
}

// The braking phase is computed backwards from T, so the curve closes on EndPoint without carrying
// over rounding errors from the earlier phases.
void TPToPWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    const double sg = Sign(EndPoint - StartPoint);
    for (std::int32_t i = 0; i < N; ++i) {
        const double t = XAt(T, i, N);
        if (t < t_a)
            Out.push_back(StartPoint + sg * (StartAcc / 2) * t * t);
        else if (t < t_a + t_c)
            Out.push_back(StartPoint + sg * (s_a + v_c * (t - t_a)));
        else
            Out.push_back(EndPoint - sg * (EndDec / 2) * (T - t) * (T - t));
    }
}

// ------------------------------------------------------------------ minimum jerk

void TMinJerkWizard::Check(const TCurveUnits*, std::int32_t Max) {
    CurveLength = P(0);
    StartPoint = P(1);
    EndPoint = P(2);
    const double T = CurveLength, d = EndPoint - StartPoint;
    SetInfo(0, d);
    // Four quarters of constant jerk with the signs +, -, -, + give the peaks 2d/T, 8d/T² and
    // 32d/T³. For d = 1 and T = 2 these are 1, 2 and 4.
    SetInfo(1, 2 * d / T);
    SetInfo(2, 8 * std::fabs(d) / (T * T));
    SetInfo(3, 32 * std::fabs(d) / (T * T * T));
    RequireFinite({2 * d / T, 8 * std::fabs(d) / (T * T), 32 * std::fabs(d) / (T * T * T)});
    SetXLength(T);
    SetNoOfSetPointsProposal(Proposal(T, Max));
}

void TMinJerkPosIncWizard::Check(const TCurveUnits*, std::int32_t Max) {
    const double n = P(0);
    CurveLength = P(1);
    StartPoint = P(2);
    EndPoint = P(3);
    // The information values are per time and use t, but CurveLength stays in master units. The
    // inherited CalcPoints accepts that because its shape depends only on the ratio of position to
    // length.
    const double t = CurveLength / n, d = EndPoint - StartPoint;
    SetInfo(0, t);
    SetInfo(1, d);
    SetInfo(2, 2 * d / t);
    SetInfo(3, 8 * std::fabs(d) / (t * t));
    SetInfo(4, 32 * std::fabs(d) / (t * t * t));
    RequireFinite({t, 2 * d / t, 8 * std::fabs(d) / (t * t), 32 * std::fabs(d) / (t * t * t)});
    SetXLength(CurveLength);
    SetNoOfSetPointsProposal(Proposal(t, Max));
}

void TMinJerkWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    const double T = CurveLength, d = EndPoint - StartPoint, D = std::fabs(d), sg = Sign(d);
    // A and V are the acceleration and velocity at the first quarter point, where the jerk changes
    // sign.
    const double j = 32 * D / (T * T * T), tau = T / 4, A = 8 * D / (T * T), V = D / T;
    const double j6 = j / 6;
    // Each outer quarter covers one twelfth of the stroke: a move from 0 to 12 has P1 = 1 and P3 =
    // 11, and passes 6 at half time.
    const double P1 = StartPoint + sg * j6 * tau * tau * tau;
    const double P3 = EndPoint - sg * j6 * tau * tau * tau;
    for (std::int32_t i = 0; i < N; ++i) {
        const double t = XAt(T, i, N);
        if (t < tau) {
            Out.push_back(StartPoint + sg * j6 * t * t * t);
        } else if (t < T / 2) {
            const double u = t - tau;
            Out.push_back(P1 + sg * (V * u + (A / 2) * u * u - j6 * u * u * u));
        } else if (t < 3 * T / 4) {
            // The second half mirrors the first: u counts back from the phase's end, and the
            // distance is taken off P3.
            const double u = 3 * T / 4 - t;
            Out.push_back(P3 - sg * (V * u + (A / 2) * u * u - j6 * u * u * u));
        } else {
            const double u = T - t;
            Out.push_back(EndPoint - sg * j6 * u * u * u);
        }
    }
}

// ------------------------------------------------------------------ jerk limited

void TLimitJerkWizard::Check(const TCurveUnits*, std::int32_t Max) {
    StartPoint = P(0);
    EndPoint = P(1);
    v_Max = P(2);
    a_Acc = P(3);
    a_Dec = P(4);
    r = P(5);
    if (StartPoint == EndPoint) throw Exception(MyAnsiString(RangeError) + "Stroke must not be zero!");
    RequirePositive({2, 3, 4, 5});
    const double d = EndPoint - StartPoint;
    S = std::fabs(d);
    Sgn = d >= 0 ? 1 : -1;
    a_n = a_Acc < a_Dec ? a_Acc : a_Dec;
    a_x = a_Acc > a_Dec ? a_Acc : a_Dec;
    // Peak velocity the stroke allows if neither ramp reaches its acceleration limit. For r = 1
    // and S = 2 it is 1.
    v_G1 = std::pow(r * r * S / 2, 2.0 / 3.0) / r;
    const double g2 = std::sqrt(a_n * a_n + 4 * std::sqrt(2.0) * r * std::sqrt(S * a_n)) - a_n;
    // The same if only the ramp with the smaller limit reaches it, as the root of the stroke
    // equation in sqrt(v).
    v_G2 = g2 * g2 / (4 * r);
    const double C = std::sqrt((8 * S * r * r + a_x * a_x * a_n + a_n * a_n * a_x) * a_n * a_x * (a_x + a_n));
    // The same if both ramps reach their limits, as the positive root of a quadratic in v.
    v_G3 = (C - a_n * a_x * (a_n + a_x)) / (2 * r * (a_n + a_x));
    v_Limit1 = a_n * a_n / r;
    v_Limit2 = a_x * a_x / r;
    // v_Limit1 and v_Limit2 are the velocities at which a ramp just touches the smaller and the
    // larger acceleration limit. Each candidate is valid only below its bound, so the order of the
    // tests matters.
    v_G = v_G1 < v_Limit1 ? v_G1 : (v_G2 < v_Limit2 ? v_G2 : v_G3);
    v_P = v_G < v_Max ? v_G : v_Max;
    auto stroke = [&](double a) {
        // Distance of one ramp up to v_P. The first form is for a ramp that never reaches a, the
        // second includes a stretch of constant acceleration.
        return a * a / r > v_P ? std::pow(r * v_P, 1.5) / (r * r) : (v_P * v_P * r + a * a * v_P) / (2 * r * a);
    };
    s_Acc = stroke(a_Acc);
    s_Dec = stroke(a_Dec);
    // Set to exactly 0 when v_Max is not reached, so that no rounding remainder becomes a constant
    // phase.
    s_Con = v_Max > v_G ? 0.0 : S - s_Acc - s_Dec;
    a_G = std::sqrt(r * v_P);
    a_P1 = a_G < a_Acc ? a_G : a_Acc;
    a_P2 = a_G < a_Dec ? a_G : a_Dec;
    // The times are cumulative phase ends. With r = 1, S = 5, v_Max = 1 and large acceleration
    // limits, v_P = 1, each ramp covers 1 and s_Con is 3, so the ends are 1, 1, 2, 5, 6, 6 and 7.
    // When a ramp stays below its limit, its constant-acceleration phase has no length, as between
    // t1 and t2 here.
    t1 = a_P1 / r;
    t2 = v_P / a_P1;
    t3 = a_P1 / r + t2;
    t4 = s_Con / v_P + t3;
    t5 = a_P2 / r + t4;
    t6 = v_P / a_P2 + t4;
    t7 = a_P2 / r + t6;
    CurveLength = t7;
    RequireFinite({v_G, v_P, s_Acc, s_Dec, s_Con, a_P1, a_P2, t1, t2, t3, t4, t5, t6, t7});
    SetInfo(0, t7);
    SetInfo(1, d);
    SetInfo(2, Sgn * v_P);
    SetInfo(3, a_P1);
    SetInfo(4, a_P2);
    SetXLength(t7);
    SetNoOfSetPointsProposal(Proposal(t7, Max));
}

void TLimitJerkWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    // The phases are evaluated as an unsigned distance from 0 to S; the direction is applied once,
    // when the point is stored.
    const double s1 = r * t1 * t1 * t1 / 6;
    const double s4 = s_Acc + s_Con;
    const double s5 = (t5 - t4) * v_P + s4 - r * (t5 - t4) * (t5 - t4) * (t5 - t4) / 6;
    // t7 - t6 equals t5 - t4, both a_P2 / r, so this is the velocity left after the first braking
    // phase.
    const double v5 = v_P - r * (t7 - t6) * (t7 - t6) / 2;
    for (std::int32_t i = 0; i < N; ++i) {
        const double t = XAt(t7, i, N);
        double s;
        if (t < t1)
            s = r * t * t * t / 6;
        else if (t < t2)
            s = s1 + (r * t1 * t1 / 2) * (t - t1) + (a_Acc / 2) * (t - t1) * (t - t1);
        else if (t < t3)
            s = s_Acc - v_P * (t3 - t) + r * (t3 - t) * (t3 - t) * (t3 - t) / 6;
        else if (t < t4)
            s = s_Acc + v_P * (t - t3);
        else if (t < t5)
            s = s4 + v_P * (t - t4) - r * (t - t4) * (t - t4) * (t - t4) / 6;
        else if (t < t6)
            s = s5 + v5 * (t - t5) - (a_Dec / 2) * (t - t5) * (t - t5);
        else
            s = S - r * (t7 - t) * (t7 - t) * (t7 - t) / 6;
        Out.push_back(StartPoint + Sgn * s);
    }
}

// ------------------------------------------------------------------ standstill and manual

void TStandstillWizard::Check(const TCurveUnits*, std::int32_t) {
    SetXLength(P(0));
    StandstillPoint = P(1);
    // Two points describe a constant, so the allowed maximum is not consulted.
    SetNoOfSetPointsProposal(2);
}

void TStandstillPosIncWizard::Check(const TCurveUnits*, std::int32_t) {
    SetXLength(P(1));
    StandstillPoint = P(2);
    SetInfo(0, P(1) / P(0));
    SetNoOfSetPointsProposal(2);
}

void TStandstillWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    // Assigning instead of appending is equivalent here because CalcSIPoints hands over an empty
    // buffer.
    Out.assign(static_cast<std::size_t>(N), StandstillPoint);
}

void TStandstillWizard::CalcSetpoints(std::int32_t NoOfSetPoints, TCurve& Curve) {
    Curve.ReplaceSIData(NoOfSetPoints, StandstillPoint);
}

void TManualWizard::Check(const TCurveUnits*, std::int32_t) {
    // Also used by the master-position variant, whose length must therefore be parameter 0 as
    // well.
    SetXLength(P(0));
    SetNoOfSetPointsProposal(2);
}

void TManualWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    Out.assign(static_cast<std::size_t>(N), 0.0);
}

void TManualWizard::CalcSetpoints(std::int32_t NoOfSetPoints, TCurve& Curve) { Curve.ReplaceSIData(NoOfSetPoints, 0.0); }

// ------------------------------------------------------------------ cams over master position

void TVALengthPosIncWizard::Check(const TCurveUnits*, std::int32_t Max) {
    NomEncSpeed = P(0);
    StartPoint = P(1);
    EndPoint = P(2);
    AccLength = P(3);
    ProportionalLength = P(4);
    DecLength = P(5);
    RequirePositive({0, 3, 5});
    const double n = NomEncSpeed, La = AccLength, Lp = ProportionalLength, Ld = DecLength;
    // D is the length that would cover the stroke at full slope, as each ramp counts half. La =
    // 100, Lp = 200, Ld = 100 gives L = 400 and D = 300; with d = 30 and n = 200 the move takes 2
    // s, the velocity is 20 and the acceleration 40. Lp may be zero, since nothing divides by it
    // alone.
    const double L = La + Lp + Ld, D = La / 2 + Lp + Ld / 2, t = L / n, d = EndPoint - StartPoint;
    SetInfo(0, d);
    SetInfo(1, t);
    SetInfo(2, L);
    SetInfo(3, n * n * d / (D * La));
    SetInfo(4, n * d / D);
    SetInfo(5, n * n * d / (D * Ld));
    RequireFinite({t, d / D, n * n * d / (D * La), n * n * d / (D * Ld)});
    SetXLength(L);
    SetNoOfSetPointsProposal(Proposal(t, Max));
}

void TVALengthPosIncWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    const double La = AccLength, Lp = ProportionalLength, Ld = DecLength;
    const double L = La + Lp + Ld, D = La / 2 + Lp + Ld / 2, k = (EndPoint - StartPoint) / D;
    // End of the acceleration phase: half its length at full slope, 5 in the example of Check.
    const double P1 = StartPoint + (La / 2) * k;
    for (std::int32_t i = 0; i < N; ++i) {
        const double x = XAt(L, i, N);
        if (x < La)
            Out.push_back(StartPoint + (x * x / (2 * La)) * k);
        else if (x < La + Lp)
            Out.push_back(P1 + (x - La) * k);
        else
            Out.push_back(EndPoint - ((L - x) * (L - x) / (2 * Ld)) * k);
    }
}

void TConvSyncPosIncWizard::Check(const TCurveUnits*, std::int32_t Max) {
    NomEncSpeed = P(0);
    ConvVelocity = P(1);
    StartPoint = P(2);
    EndPoint = P(3);
    AccStroke = P(4);
    DecStroke = P(5);
    RequirePositive({0, 1, 4, 5});
    const double n = NomEncSpeed, w = ConvVelocity, Sa = AccStroke, Sd = DecStroke;
    const double d = EndPoint - StartPoint, D = std::fabs(d), sg = Sign(d);
    // Strokes that sum to the whole stroke within rounding leave no constant phase.
    if (Sa + Sd > D * (1 + 1e-12))
        throw Exception(MyAnsiString(RangeError) + GetParCaption(4) + " + " + GetParCaption(5) +
                        " has to be less than the desired stroke!");
    // The tolerance above can let the remainder come out slightly negative, hence the lower bound
    // of 0.
    const double s_c = std::max(0.0, D - Sa - Sd);
    const double acc = sg * w * w / (2 * Sa), dec = sg * w * w / (2 * Sd);
    const double t_a = 2 * Sa / w, t_d = 2 * Sd / w, t_c = s_c / w;
    RequireFinite({acc, dec, t_a, t_d, t_c, t_a * n, t_d * n, t_c * n});
    // The phase lengths are rounded to whole numbers one by one, so their sum can differ from the
    // exact length. For w = 2, Sa = Sd = 1, d = 5 and n = 101 the phases are 101, 101 and 151.5,
    // which rounds to 152; L is 354 instead of 353.5. CalcPoints absorbs the difference in the
    // deceleration.
    const double L_c = Nearest(t_c * n), L_a = Nearest(t_a * n), L_d = Nearest(t_d * n);
    const double L = Nearest(L_a + L_d + L_c);
    // Short phases can all round to 0, which would leave no cam.
    if (!(L > 0)) throw Exception(MyAnsiString(RangeError) + "Cam Length must be greater than zero!");
    const double t = L / n;
    SetInfo(0, d);
    SetInfo(1, t);
    SetInfo(2, L);
    SetInfo(3, L_a);
    SetInfo(4, L_d);
    SetInfo(5, acc);
    SetInfo(6, dec);
    CamLength = L;
    SetXLength(L);
    SetNoOfSetPointsProposal(Proposal(t, Max));
}

void TConvSyncPosIncWizard::CalcPoints(std::int32_t N, std::vector<double>& Out) const {
    // The deceleration is refitted on copies so that every run gives the same points.
    const double n = NomEncSpeed, L = CamLength, Sa = AccStroke;
    const double sg = Sign(EndPoint - StartPoint);
    double w = ConvVelocity, Sd = DecStroke;
    const double x_a = 2 * Sa * n / w;
    double x_d = 2 * Sd * n / w;
    bool decelerating = false;
    // Acceleration and constant phase follow the entered velocity exactly. The first sample at or
    // beyond L - x_d starts the deceleration and refits it once; the flag keeps later samples on
    // the refitted parabola.
    for (std::int32_t i = 0; i < N; ++i) {
        const double x = XAt(L, i, N);
        if (!decelerating && x < x_a) {
            Out.push_back(StartPoint + sg * (x * x / (4 * Sa)) * (w / n) * (w / n));
        } else if (!decelerating && x < L - x_d) {
            Out.push_back(StartPoint + sg * Sa + sg * (x - x_a) * w / n);
        } else if (!decelerating) {
            decelerating = true;
            const double y = StartPoint + sg * Sa + sg * (x - x_a) * ConvVelocity / n;
            x_d = L - x;
            // The distance actually left. In the example of Check, a sample at x = 253 has y of
            // about 4.01, so Sd is about 0.99 instead of 1.
            Sd = sg * (EndPoint - y);
            // No length or no distance left: this point and the remaining ones are EndPoint, and
            // Sd = 0 marks that state while avoiding a division by zero below.
            if (x_d <= 0 || Sd == 0) {
                Out.push_back(EndPoint);
                Sd = 0;
                continue;
            }
            // Chosen so that the parabola passes through y at this sample and reaches EndPoint
            // with zero slope at L; the example gives about 1.98 instead of 2.
            w = 2 * Sd * n / x_d;
            Out.push_back(y);
        } else if (Sd == 0) {
            Out.push_back(EndPoint);
        } else {
            Out.push_back(EndPoint - sg * ((L - x) * (L - x) / (4 * Sd)) * (w / n) * (w / n));
        }
    }
}

} // namespace vo
