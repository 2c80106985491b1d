/*
 * Keeps one curve as a header dictionary and a run of set points stored as raw 32-bit integers,
 * which units found through the header's UUIDs turn into SI values and back. The points have two
 * forms: a flat vector, used while FFlat is set, and an array of number objects, which lags behind
 * the vector while FDataStale is set. Bulk changes go to the vector and mark the array stale;
 * reading through Data() brings the array up to date first. A curve starts blank or from stored
 * dictionaries, and can leave as dictionaries, as byte blocks or as text lines appended to a file.
 * The point count also stands in the header, so code that changes the number of points must write
 * it there too.
 */
#include "curves/Curve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "curves/CurWizar.h"
#include "curves/ocCCrMan.h"
#include "kernel/HexBytes.h"
#include "kernel/ModTree.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Stk.h"

namespace vo {

namespace {

// The keys count from 1 but the index from 0, so index 0 is WizardPar1 and index 6 is WizardPar7.
constexpr const char* ParNames[7] = {"WizardPar1", "WizardPar2", "WizardPar3", "WizardPar4",
                                     "WizardPar5", "WizardPar6", "WizardPar7"};

// Raises instead of limiting: 2147483647 passes, 2147483648 throws. Callers therefore never store
// a silently altered value.
std::int32_t ClampToInt32(std::int64_t v) {
    if (v > INT32_MAX || v < INT32_MIN) throw EConvertError("TCurve: value out of the 32-bit range");
    return static_cast<std::int32_t>(v);
}

MyAnsiString CurveClassName() { return "TCurve"; }

std::unique_ptr<TZezDataObject> OpenCurve(TSLDictionary& Info, TSLDictionary& Data) {
    return TCurve::CreateOpen(Info, Data);
}

const TZezDataTypeClass CurveClass{&TCurve::ObjectTypeName, &OpenCurve};

} // namespace

// Shared by both ways of making a curve. It sets neither FInfo nor FData, so the caller has to
// assign both before using a method that reads the header or the points.
TCurve::TCurve(TOpenKey, TModelManager* AModels) : TZezDataObject(AModels) {
    ModifiedIndex = 27;
    NoModifiedIndex = 18;
    if (CurveManager()) FModel->SetView(CurveManager()->ModelView());
}

TCurve::TCurve(TModelManager* AModels) : TCurve(TOpenKey{}, AModels) {
    FModel->SetImageIndex(18);
    FData = MakeRef<TSLArray>();
    InitInfo();
    SetVersion(3);
}

TCurve::~TCurve() = default;

// CreateOpen adds only Downloaded to a stored header that lacks it; the other entries are used as
// they were stored.
void TCurve::InitInfo() {
    FInfo = MakeRef<TSLDictionary>();
    TSLDictionary& i = *FInfo;
    for (const char* n : {"DataOffset", "ObjType", "NoOfSetPoints", "DataTypeSize"}) i.SetIntWithName(n, 0);
    i.SetStrWithName("CurveName", "");
    for (const char* n : {"ID", "XLength", "XDimUUID", "YDimUUID", "WizardType"}) i.SetIntWithName(n, 0);
    for (const char* n : ParNames) i.SetIntWithName(n, 0);
    i.SetBoolWithName("Downloaded", false);
}

// Without a curve manager the version is -1 and opening always fails. The curve keeps the very
// Info and Data objects it gets from ObjData and makes no copies here, so adding Downloaded below
// changes that same dictionary.
std::unique_ptr<TCurve> TCurve::CreateOpen(TSLDictionary& ObjInfo, TSLDictionary& ObjData, TModelManager* AModels) {
    const std::int32_t version = CurveManager() ? CurveManager()->ActualVersion() : -1;
    TSLObject* v = ObjInfo.FindObjWithName("Version");
    // A missing entry and one that is not a number both end as a null n, and are refused together
    // with a wrong version.
    auto* n = dynamic_cast<TSLNumber*>(v);
    if (!n || version < 0 || n->GetLongintValue() != version)
        throw Exception(CurveClassName() + ".CreateOpen: unknown type or version!");
    auto* info = dynamic_cast<TSLDictionary*>(ObjData.GetObjWithName("Info"));
    auto* data = dynamic_cast<TSLArray*>(ObjData.GetObjWithName("Data"));
    // (A stack is an array counted from its top: its points would not keep
    // their order through the curve's changes.)
    if (!info || !data || data->InheritsFrom(TSLStack::ClassInfo)) throw EInvalidCast();
    std::unique_ptr<TCurve> c(new TCurve(TOpenKey{}, AModels));
    c->FInfo = info;
    c->FData = data;
    // Must come after FData is assigned, since it reads that array to decide which form the points
    // take.
    c->TakePoints();
    if (!info->NameExists("Downloaded")) info->SetBoolWithName("Downloaded", false);
    c->SetVersion(version);
    c->SetName(c->GetCurveName());
    return c;
}

const TZezDataTypeClass& TCurve::DataTypeClass() { return CurveClass; }

void TCurve::SaveInfoToDict(TSLDictionary& ObjInfo) const {
    ObjInfo.SetIntWithName("Type", 0);
    // CreateOpen takes this back only while the manager's ActualVersion is 3 as well.
    ObjInfo.SetIntWithName("Version", 3);
    ObjInfo.SetStrWithName("Name", GetCurveName());
}

// Goes through Data() and not FData, so that changes still waiting in the vector reach the array
// before it is copied.
void TCurve::SaveDataToDict(TSLDictionary& ObjData) const {
    ObjData.SetObjWithName("Info", FInfo->CopyDictionary());
    ObjData.SetObjWithName("Data", Data().CopyArray());
}

// ------------------------------------------------------------------ header

std::int32_t TCurve::Int(const char* Name) const { return static_cast<std::int32_t>(FInfo->GetIntWithName(Name)); }
// Writes the header entry and nothing more; marking the curve as modified is left to callers such
// as SetID and SetXLength.
void TCurve::SetInt(const char* Name, std::int64_t Value) { FInfo->SetIntWithName(Name, Value); }

MyAnsiString TCurve::GetCurveName() const { return FInfo->GetStrWithName("CurveName"); }
void TCurve::SetCurveName(const MyAnsiString& v) { FInfo->SetStrWithName("CurveName", v); }
bool TCurve::GetDownloaded() const { return FInfo->GetBoolWithName("Downloaded"); }
void TCurve::SetDownloaded(bool v) { FInfo->SetBoolWithName("Downloaded", v); }

void TCurve::SetID(std::int32_t v) {
    if (GetID() == v) return;
    SetInt("ID", v);
    SetModified(true);
}

// The unit is looked up by the current UUID on each call, and raw values carry no unit of their
// own. The UUID must therefore be in the header before a value is converted for storing.
const TDeviceUnit& TCurve::XUnit() const { return CurveUnit(FUnits, GetXDimUUID()); }
const TDeviceUnit& TCurve::YUnit() const { return CurveUnit(FUnits, GetYDimUUID()); }

std::int32_t TCurve::ToRaw(const TDeviceUnit& Unit, double Value) const {
    return ClampToInt32(Unit.ValToInt(usSI, Value));
}

double TCurve::GetXLength() const { return XUnit().IntToVal(usSI, Int("XLength")); }

// Compares raw values, so a change smaller than one raw step counts as none and does not mark the
// curve modified. With a scale of 0.001 and no offset, 1.2 and 1.2001 both give 1200.
void TCurve::SetXLength(double Value) {
    const std::int32_t raw = ToRaw(XUnit(), Value);
    if (raw == Int("XLength")) return;
    SetInt("XLength", raw);
    SetModified(true);
}

// An index outside 0 to 6 reads as 0, and the setter below ignores it; neither raises.
std::int32_t TCurve::GetWizardParIntValue(int Index) const {
    return Index >= 0 && Index < 7 ? Int(ParNames[Index]) : 0;
}

void TCurve::SetWizardParIntValue(int Index, std::int32_t Value) {
    if (Index >= 0 && Index < 7) SetInt(ParNames[Index], Value);
}

// Found is false when there is no manager or it has no wizard of the header's type. The returned
// unit is then only a placeholder for UUID 0, and callers treat the parameter as a plain number.
const TDeviceUnit& TCurve::WizardParUnit(int Index, bool& Found) const {
    TCurveWizard* w = CurveManager() ? CurveManager()->GetWizardOfType(GetWizardType()) : nullptr;
    Found = w != nullptr;
    return CurveUnit(FUnits, w ? w->GetParUUID(Index) : 0);
}

double TCurve::GetWizardParSIValue(int Index) const {
    bool found = false;
    const TDeviceUnit& u = WizardParUnit(Index, found);
    const std::int32_t raw = GetWizardParIntValue(Index);
    return found ? u.IntToVal(usSI, raw) : static_cast<double>(raw);
}

// Mirrors GetWizardParSIValue: with no wizard, 12.0 is stored as 12 and read back as 12.0. The
// unit depends on the wizard type, so that type has to be set first.
void TCurve::SetWizardParSIValue(int Index, double Value) {
    bool found = false;
    const TDeviceUnit& u = WizardParUnit(Index, found);
    SetWizardParIntValue(Index, found ? ToRaw(u, Value) : ClampToInt32(static_cast<std::int64_t>(Nearest(Value))));
}

// n points enclose n - 1 steps: 5 points over a length of 2.0 lie 0.5 apart. Fewer than two points
// have no step, so this raises.
double TCurve::GetCurveResolution() const {
    const std::int32_t n = GetNoOfSetPoints();
    if (n < 2) throw Exception("Invalid curve");
    return GetXLength() / static_cast<double>(n - 1);
}

MyAnsiString TCurve::GetWizardCaption() const {
    return CurveManager() ? CurveManager()->GetWizardCaption(GetWizardType()) : MyAnsiString("Unknown");
}

MyAnsiString TCurve::GetYDimUnitCaption(TUnitSystem US) const { return YUnit().GetUnitCaption(US); }

std::int32_t TCurve::GetManualWizardType() const {
    return CurveManager() ? CurveManager()->GetManualWizardTypeOfCurve(GetCurveType()) : 0;
}

void TCurve::ChangeToManual() {
    // The type goes first because the next line picks the unit of parameter 0 by it.
    SetWizardType(GetManualWizardType());
    SetWizardParSIValue(0, GetXLength());
    for (int i = 1; i < 7; ++i) SetWizardParIntValue(i, 0);
}

// ------------------------------------------------------------------ set points

int TCurve::PointCount() const { return FFlat ? static_cast<int>(FPoints.size()) : FData->GetCount(); }

// Does no range check of its own; callers make sure that Index lies below PointCount().
std::int32_t TCurve::RawPoint(int Index) const {
    if (FFlat) return FPoints[static_cast<std::size_t>(Index)];
    return static_cast<std::int32_t>(SLCast<TSLNumber>(FData->GetObjAtIndex(Index))->GetLongintValue());
}

// Chooses the form of the points, all or nothing: a single element that is missing, shared, of
// another kind or too wide leaves the whole curve in array form. In flat form both copies agree at
// this point, so the array is not stale.
void TCurve::TakePoints() {
    const TSLArray& a = *FData;
    const int n = a.GetCount();
    FPoints.resize(static_cast<std::size_t>(n));
    FFlat = true;
    FDataStale = false;
    for (int i = 0; i < n; ++i) {
        const TSLObject* o = a.UncheckedAt(i);
        // an element held twice would change at both places when written
        if (!o || !o->HasTrait(TSLObject::slLongint) || o->GetRefCount() != 1) {
            FFlat = false;
            break;
        }
        const std::int64_t v = static_cast<const TSLLongint*>(o)->GetLongintValue();
        // Such a number would lose its upper bits in the vector, so the array keeps it.
        if (v < INT32_MIN || v > INT32_MAX) {
            FFlat = false;
            break;
        }
        FPoints[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
    // Swapping with an empty temporary gives the memory back, which clear() would not do.
    if (!FFlat) std::vector<std::int32_t>().swap(FPoints);
}

// Call it once FPoints holds the complete new content. It also turns a curve in array form into a
// flat one, since the old array elements no longer count.
void TCurve::PointsReplaced() {
    FFlat = true;
    FDataStale = true;
    if (FData->GetRefCount() > 1) SyncData(); // somebody else reads this very array
}

// Brings the array in line with the vector, changing the same array object and reusing its
// elements. With 5 old and 3 new points it cuts to 3 and rewrites them; with 3 old and 5 new it
// rewrites 3 and appends 2. An element that others hold is replaced, so they keep their old value.
void TCurve::SyncData() const {
    if (!FFlat || !FDataStale) return;
    TSLArray& a = *FData;
    const int n = static_cast<int>(FPoints.size());
    if (a.GetCount() > n) a.SetCount(n);
    a.SetCapacity(n);
    const int kept = a.GetCount();
    for (int i = 0; i < kept; ++i) {
        const std::int32_t v = FPoints[static_cast<std::size_t>(i)];
        TSLObject* old = a.UncheckedAt(i);
        // a point object nobody else holds takes the new value in place
        if (old && old->GetRefCount() == 1 && old->HasTrait(TSLObject::slLongint))
            static_cast<TSLLongint*>(old)->TSLLongint::SetLongintValue(v);
        else
            a.SetObjAtIndex(i, new TSLLongint(v));
    }
    for (int i = kept; i < n; ++i) a.InsObjAtIndex(i, new TSLLongint(FPoints[static_cast<std::size_t>(i)]));
    FDataStale = false;
}

// After this call single-point edits are written to both forms. A bulk change makes the array
// stale again until the next call, unless somebody else holds a reference to it.
const TSLArray& TCurve::Data() const {
    SyncData();
    return *FData;
}

// Checks against both counts because they can differ: InitCurve writes the header's count before
// points exist.
void TCurve::CheckIndex(int Index, const char* Method) const {
    if (Index < 0 || Index >= GetNoOfSetPoints() || Index >= PointCount())
        throw Exception(CurveClassName() + "." + Method + ": index out of bounds.");
}

std::int32_t TCurve::GetDataInt(int Index) const {
    CheckIndex(Index, "GetData");
    return RawPoint(Index);
}

// Does not mark the curve modified, unlike SetDataSI.
void TCurve::SetDataInt(int Index, std::int32_t Value) {
    CheckIndex(Index, "SetData");
    if (FFlat) FPoints[static_cast<std::size_t>(Index)] = Value;
    // The array is written when it is the only form or in step with the vector. While it is stale,
    // SyncData will fill it in later.
    if (!FFlat || !FDataStale) SLCast<TSLNumber>(FData->GetObjAtIndex(Index))->SetLongintValue(Value);
}

double TCurve::GetDataSI(int Index) const { return YUnit().IntToVal(usSI, GetDataInt(Index)); }

void TCurve::SetDataSI(int Index, double Value) {
    // Comes before the conversion, so that a bad index is reported ahead of a value that does not
    // fit.
    CheckIndex(Index, "SetData");
    SetDataInt(Index, ToRaw(YUnit(), Value));
    SetModified(true);
}

void TCurve::AddNewIntData(std::int32_t Value) { InsertNewIntData(PointCount(), Value); }
void TCurve::AddNewSIData(double Value) { AddNewIntData(ToRaw(YUnit(), Value)); }

namespace {

// The raw integer nearest to a quotient, halves to even, as ValToInt rounds
// in the default rounding mode: adding and taking away 1.5 * 2^52 leaves no
// fraction bits. Exact for |Q| < 2^51, far beyond the 32-bit range; larger
// quotients stay large.
inline double RoundedRaw(double Q) {
    // The half in 1.5 keeps the sum between 2^52 and 2^53 for negative quotients as well, where
    // doubles are whole numbers: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. The brackets below are
    // essential, and so is a build that does not let floating-point terms be regrouped.
    constexpr double Magic = 6755399441055744.0;
    return (Q + Magic) - Magic;
}

// Raises as a single point's conversion would for the first value in Values
// that has no 32-bit raw value in Unit.
[[noreturn]] void RaiseFirstUnfit(const TDeviceUnit& Unit, const std::vector<double>& Values) {
    for (const double v : Values) ClampToInt32(Unit.ValToInt(usSI, v));
    throw EConvertError("TCurve: value out of the 32-bit range"); // not reached: one of them raises
}

// The raw values of Values in Unit into Out (resized to fit); raises, Out
// unspecified, when one has no 32-bit raw value. A unit that cannot convert
// raises for no values as well.
void ConvertRaw(const TDeviceUnit& Unit, const std::vector<double>& Values, std::vector<std::int32_t>& Out) {
    ClampToInt32(Unit.ValToInt(usSI, 0.0));
    const TUnitInfo si = Unit.GetUnitInfo(usSI);
    // A raw value is (SI - Offset) / Scale: with offset 0 and scale 0.5, 3.2 becomes 6.4 and then
    // 6.
    const double offset = si.Offset, scale = si.Scale;
    const std::size_t n = Values.size();
    Out.resize(n);
    const double* in = Values.data();
    std::int32_t* out = Out.data();
    bool allFit = true; // no call and no branch in the loop
    for (std::size_t i = 0; i < n; ++i) {
        const double r = RoundedRaw((in[i] - offset) / scale);
        // Tests the rounded number: 2147483647.4 rounds to 2147483647 and fits, while 2147483647.5
        // rounds to 2147483648 and does not.
        const bool fits = (r >= -2147483648.0) & (r <= 2147483647.0); // false for NaN
        allFit &= fits;
        // Converting a double outside the integer's range is undefined, so 0 stands in for it; the
        // raise below then discards the whole result.
        out[i] = static_cast<std::int32_t>(fits ? r : 0.0);
    }
    if (!allFit) RaiseFirstUnfit(Unit, Values);
}

// The converted values before they become the points (the points stay as
// they were when one does not convert); its buffer is swapped with the
// curve's, so long curves reuse their memory.
std::vector<std::int32_t>& SpareRaw() {
    // One buffer per thread, shared by the curves used on it. Its content lasts only until the
    // next conversion, and after a swap it holds a curve's former points.
    thread_local std::vector<std::int32_t> spare;
    return spare;
}

void FillRaw(std::vector<std::int32_t>& Out, std::size_t Count, std::int32_t Value) {
    Out.resize(Count);
    std::int32_t* p = Out.data();
    if (Value == 0) {
        // An empty vector may have a null data pointer, which memset must not be given even for
        // zero bytes.
        if (Count > 0) std::memset(p, 0, Count * sizeof *p);
        return;
    }
    const std::int32_t four[4] = {Value, Value, Value, Value};
    std::size_t i = 0;
    // Copies blocks of four and leaves the rest to the next loop: for 10 points, two blocks cover
    // 8 and the loop writes the last 2.
    for (; i + 4 <= Count; i += 4) std::memcpy(p + i, four, sizeof four);
    for (; i < Count; ++i) p[i] = Value;
}

} // namespace

void TCurve::AddNewSIData(const std::vector<double>& Values) {
    const TDeviceUnit& y = YUnit();
    std::vector<std::int32_t>& raw = SpareRaw();
    // Converts all values before the first one is added, so a value that does not fit leaves the
    // curve as it was.
    ConvertRaw(y, Values, raw);
    if (FFlat) {
        FPoints.insert(FPoints.end(), raw.begin(), raw.end());
        PointsReplaced();
    } else {
        // A curve in array form stays in it here, because its existing elements may not fit the
        // vector.
        TSLArray& a = *FData;
        a.SetCapacity(a.GetCount() + static_cast<int>(raw.size()));
        for (const std::int32_t r : raw) a.InsObjAtIndex(a.GetCount(), new TSLLongint(r));
    }
    SetNoOfSetPoints(PointCount());
    SetModified(true);
}

void TCurve::ReplaceSIData(const std::vector<double>& Values) {
    std::vector<std::int32_t>& raw = SpareRaw();
    ConvertRaw(YUnit(), Values, raw); // raises before the first point changes
    FPoints.swap(raw);
    // From here on the curve is flat, even if it was in array form before.
    PointsReplaced();
    SetNoOfSetPoints(PointCount());
    if (!Values.empty()) SetModified(true);
}

// A negative Count is taken as 0. Value is converted only when there is a point to hold it, and
// before FillRaw, so a failing conversion leaves the points untouched.
void TCurve::ReplaceSIData(std::int32_t Count, double Value) {
    const TDeviceUnit& y = YUnit();
    ToRaw(y, 0.0); // raises for a unit that cannot convert
    const std::int32_t raw = Count > 0 ? ToRaw(y, Value) : 0;
    FillRaw(FPoints, static_cast<std::size_t>(std::max(Count, 0)), raw);
    PointsReplaced();
    SetNoOfSetPoints(PointCount());
    if (Count > 0) SetModified(true);
}

// Index may equal the count, which appends. The check stands here because a stale array is not
// touched and could not refuse the index; the message names the array's class and method all the
// same.
void TCurve::InsertNewIntData(int Index, std::int32_t Value) {
    const int n = PointCount();
    if (Index < 0 || Index > n)
        throw Exception(std::string(FData->ClassName()) + ".InsObjAtIndex: index (" + std::to_string(Index) +
                        ") out of bounds (" + std::to_string(n) + ")");
    if (FFlat) FPoints.insert(FPoints.begin() + Index, Value);
    // Skipped while the array is stale: its indexes no longer match the vector's, and SyncData
    // rewrites it as a whole.
    if (!FFlat || !FDataStale) FData->InsObjAtIndex(Index, new TSLLongint(Value));
    SetNoOfSetPoints(PointCount());
    SetModified(true);
}

void TCurve::InsertNewSIData(int Index, double Value) { InsertNewIntData(Index, ToRaw(YUnit(), Value)); }

// Unlike inserting, an index equal to the count is refused, as there is no point there to remove.
void TCurve::RemoveDataAtIndex(int Index) {
    const int n = PointCount();
    if (Index < 0 || Index >= n)
        throw Exception(std::string(FData->ClassName()) + ".DelObjAtIndex: index (" + std::to_string(Index) +
                        ") out of bounds (" + std::to_string(n) + ")");
    if (FFlat) FPoints.erase(FPoints.begin() + Index);
    if (!FFlat || !FDataStale) FData->DelObjAtIndex(Index);
    SetNoOfSetPoints(PointCount());
    SetModified(true);
}

// Sets the header's count to 0 along with the points, but does not mark the curve modified itself.
void TCurve::ClearDataArray() {
    FPoints.clear();
    PointsReplaced();
    SetNoOfSetPoints(0);
}

std::int32_t TCurve::GetStartPointInt() const { return GetDataInt(0); }

// Takes the last point by the number actually held and not by the header's count. An empty curve
// raises the same message as GetStartPointInt.
std::int32_t TCurve::GetEndPointInt() const {
    const int n = PointCount();
    if (n == 0) throw Exception(CurveClassName() + ".GetData: index out of bounds.");
    return RawPoint(n - 1);
}

// Gives both results in SI units. An empty curve raises at the first point, before either result
// is assigned.
void TCurve::GetMaxMin(double& MaxValue, double& MinValue) const {
    MaxValue = MinValue = GetDataSI(0);
    for (int i = 1; i < GetNoOfSetPoints(); ++i) {
        const double v = GetDataSI(i);
        if (v > MaxValue)
            MaxValue = v;
        else if (v < MinValue)
            MinValue = v;
    }
}

MyAnsiString TCurve::GetDataString(int Index, TUnitSystem US) const {
    // Checked here first so that the message names GetDataString; the later check would name
    // GetData.
    CheckIndex(Index, "GetDataString");
    const TDeviceUnit& y = YUnit();
    return y.IntToValStr(US, y.ValToInt(usSI, GetDataSI(Index)));
}

// ------------------------------------------------------------------ building

void TCurve::InitCurve(TCurveWizard& AWizard, std::int32_t ACurveID, std::int32_t ANoOfSetPoints,
                       std::int32_t AXYDimCode, std::int32_t AXDimUUID, std::int32_t AYDimUUID, bool CalcNew) {
    SetDataOffset(InfoBlockSize);
    // The dimension code goes into the high byte above a low byte of 3: code 2 gives 515, which
    // InfoBlock writes as the bytes 03 02.
    SetObjType(AXYDimCode * 256 + 3);
    SetNoOfSetPoints(ANoOfSetPoints);
    SetID(ACurveID);
    SetCurveName(GetName());
    // Both UUIDs precede the length, which is converted with the X unit. Likewise the wizard type
    // precedes the parameters, whose units depend on it.
    SetXDimUUID(AXDimUUID);
    SetYDimUUID(AYDimUUID);
    SetXLength(AWizard.XLength());
    SetWizardType(AWizard.WizardType());
    int i = 0;
    // The same i runs through both loops: with 3 wizard parameters, 0 to 2 are copied and 3 to 6
    // are set to 0, so no old value remains.
    for (; i < AWizard.GetNoOfWizardPars() && i < 7; ++i) SetWizardParSIValue(i, AWizard.GetParSIValue(i));
    for (; i < 7; ++i) SetWizardParIntValue(i, 0);
    // For "FromFile..." nothing is calculated, so the points have to come from elsewhere. Until
    // then the header can announce more points than exist, and CheckIndex refuses those.
    if (CalcNew && AWizard.WizardCaption() != "FromFile...") AWizard.CalcSetpoints(GetNoOfSetPoints(), *this);
}

// Prepares the header only and copies no points. The proposed count stands until a method that
// adds or replaces points writes the real one over it.
void TCurve::InitJoinCurve(const TCurve& SourceCurve, std::int32_t NoOfSetPointsProposal, double NewXLength) {
    SetDataOffset(SourceCurve.GetDataOffset());
    SetObjType(SourceCurve.GetObjType());
    SetDataTypeSize(SourceCurve.GetDataTypeSize());
    SetXDimUUID(SourceCurve.GetXDimUUID());
    SetYDimUUID(SourceCurve.GetYDimUUID());
    SetNoOfSetPoints(NoOfSetPointsProposal);
    SetID(1);
    SetName("Joined Curve");
    SetCurveName("Joined Curve");
    SetXLength(NewXLength);
    // Comes before parameter 0 is set, because that value is converted with the unit of this
    // wizard type.
    SetWizardType(SourceCurve.GetManualWizardType());
    SetWizardParSIValue(0, NewXLength);
    for (int i = 1; i < 7; ++i) SetWizardParIntValue(i, 0);
}

// ------------------------------------------------------------------ interpolation

double TCurve::GetInterpolatedValue(double ActualX) const {
    const std::int32_t n = GetNoOfSetPoints();
    // The position counted in steps between points: with 5 points, length 2.0 and X 0.75 it is 4 *
    // 0.75 / 2 = 1.5, halfway between points 1 and 2.
    const double p = static_cast<double>(n - 1) * ActualX / GetXLength();
    const double i = std::trunc(p);
    // The negated comparison also catches NaN, as from 0 / 0 with a zero length. It returns the
    // last point for positions at or past the end, so that k + 1 below stays within the points.
    if (!(i < static_cast<double>(n - 1))) return GetDataSI(n - 1);
    const int k = static_cast<int>(i);
    const double a = GetDataSI(k), b = GetDataSI(k + 1);
    return a + (b - a) * (p - i);
}

std::int32_t TCurve::GetInterpolatedIntValue(double ActualX) const {
    const std::int32_t n = GetNoOfSetPoints();
    const double p = static_cast<double>(n - 1) * ActualX / GetXLength();
    const double i = std::trunc(p);
    if (!(i < static_cast<double>(n - 1))) return GetDataInt(n - 1);
    const int k = static_cast<int>(i);
    // Held as doubles because the difference of two 32-bit values can need 33 bits. Only the final
    // result is rounded.
    const double a = GetDataInt(k), b = GetDataInt(k + 1);
    return static_cast<std::int32_t>(Nearest(a + (b - a) * (p - i)));
}

// ------------------------------------------------------------------ drive blocks and export

namespace {
// Writes the low byte first and drops what does not fit in Bytes: 258 in two bytes becomes 02 01,
// and -1 fills its bytes with FF.
template <std::size_t N>
void Put(std::array<std::uint8_t, N>& b, std::size_t At, std::int64_t v, int Bytes) {
    for (int k = 0; k < Bytes; ++k) b[At + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}
} // namespace

std::array<std::uint8_t, TCurve::InfoBlockSize> TCurve::InfoBlock() const {
    // Starts zeroed, so the gaps and the rest of a short name read as 0. A longer name is cut, and
    // MaxNameBytes must not exceed 22 or the name would run into the ID at byte 30. The last
    // parameter ends at byte 69.
    std::array<std::uint8_t, InfoBlockSize> b{};
    const TSLDictionary& i = *FInfo;
    Put(b, 0, i.GetIntWithName("DataOffset"), 2);
    Put(b, 2, i.GetIntWithName("ObjType"), 2);
    Put(b, 4, i.GetIntWithName("NoOfSetPoints"), 2);
    Put(b, 6, i.GetIntWithName("DataTypeSize"), 2);
    const MyAnsiString name = GetCurveName();
    for (std::size_t k = 0; k < name.size() && k < MaxNameBytes; ++k) b[8 + k] = static_cast<std::uint8_t>(name[k]);
    Put(b, 30, i.GetIntWithName("ID"), 2);
    Put(b, 32, i.GetIntWithName("XLength"), 4);
    Put(b, 36, i.GetIntWithName("XDimUUID"), 2);
    Put(b, 38, i.GetIntWithName("YDimUUID"), 2);
    Put(b, 40, i.GetIntWithName("WizardType"), 2);
    for (int k = 0; k < 7; ++k) Put(b, 42 + 4 * static_cast<std::size_t>(k), i.GetIntWithName(ParNames[k]), 4);
    return b;
}

// Follows the header's count and element size, giving an empty block if either is not positive. A
// count above the points actually held raises in GetDataInt.
std::vector<std::uint8_t> TCurve::DataBlock() const {
    const int n = GetNoOfSetPoints(), size = GetDataTypeSize();
    std::vector<std::uint8_t> b;
    if (n <= 0 || size <= 0) return b;
    b.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(size));
    for (int i = 0; i < n; ++i) {
        const std::int64_t v = GetDataInt(i);
        // Low byte first: -2 in two bytes gives FE FF. From the ninth byte on the sign is filled
        // in by hand, because shifting a 64-bit value by 64 or more is undefined.
        for (int k = 0; k < size; ++k) b.push_back(static_cast<std::uint8_t>(k < 8 ? v >> (8 * k) : (v < 0 ? 0xFF : 0)));
    }
    return b;
}

namespace {
void HexLines(const std::uint8_t* p, std::size_t n, std::vector<MyAnsiString>& Out) {
    for (std::size_t at = 0; at < n; at += 4) {
        // The four bytes as one little-endian word, missing ones 0.
        std::uint32_t word = 0;
        // The bytes 01 02 03 04 give the word 04030201, and a last group of only 01 02 gives
        // 00000201.
        for (std::size_t k = 0; k < 4 && at + k < n; ++k) word |= static_cast<std::uint32_t>(p[at + k]) << (8 * k);
        Out.push_back(HexText(word, 8) + "h");
    }
}
} // namespace

std::vector<MyAnsiString> TCurve::RawDataLines() const {
    const auto info = InfoBlock();
    const auto data = DataBlock();
    std::vector<MyAnsiString> l;
    // The blank line sets this object apart from what the file already holds, as the text is
    // appended.
    l.emplace_back("");
    l.emplace_back("@StartObject,Curve");
    l.push_back("@CurveName," + GetCurveName());
    l.push_back("@CurveID," + std::to_string(GetID()));
    l.push_back("@InfoBlockByteSize," + std::to_string(GetDataOffset()));
    // Widened before multiplying so the product is not limited to 32 bits. For a positive count
    // and size it equals the length of the data block.
    l.push_back("@DataBlockByteSize," +
                std::to_string(static_cast<std::int64_t>(GetNoOfSetPoints()) * GetDataTypeSize()));
    l.emplace_back("@StartInfo");
    l.emplace_back("@Value");
    HexLines(info.data(), info.size(), l);
    l.emplace_back("@EndInfo");
    l.emplace_back("@StartData");
    l.emplace_back("@Value");
    HexLines(data.data(), data.size(), l);
    l.emplace_back("@EndData");
    l.emplace_back("@EndObject");
    return l;
}

// ShownName is used only in messages and falls back to FileName. All lines are built before the
// first is written, so a curve whose points cannot be read adds nothing to the file.
void TCurve::WriteRawDataToFile(const MyAnsiString& FileName, const MyAnsiString& ShownName) const {
    const MyAnsiString& shown = ShownName.empty() ? FileName : ShownName;
    const std::filesystem::path path = StoredPathToRealPath(FileName);
    // Opening for appending would create a missing file, so its absence has to be noticed here.
    if (!std::filesystem::is_regular_file(path))
        throw Exception("I/O error: file '" + shown + "' not found");
    // Binary mode keeps the explicit "\r\n" as it is; text mode on Windows would write an extra
    // "\r".
    std::ofstream f(path, std::ios::binary | std::ios::app);
    if (!f) throw Exception("I/O error: cannot open '" + shown + "' for appending");
    for (const MyAnsiString& line : RawDataLines()) {
        f << line << "\r\n";
        if (!f) throw Exception("I/O error: cannot write '" + shown + "'");
    }
}

} // namespace vo
