/*
 * Holds the set-up of an oscilloscope recording and of its display, and moves both to and from
 * storage dictionaries. Loading goes through TDictReader, which keeps a field's value when its key
 * is absent and throws when the kind is wrong; saving goes through the Put functions, which reuse
 * entries already there. TGeneralSettings owns the channel and trigger settings and derives the
 * sample timing from recording time, increment and sample count. ActivateSettings must be given
 * the increment time before the edited set-up becomes the active one, since the timing is rounded
 * to whole increments.
 */
#include "diagnostics/osOscSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>
#include <string>

#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

// The values combine as bits: 17 is 16 (rising) with 1 (falling), 12 is 8 (greater) with 4
// (equal), and 6 is 2 (less) with 4. The stored trigger event is such a value, not a position in
// the table.
const TTrigEvent TrigIntEvent[8] = {
    {16, "Rising edge"},
    {1, "Falling edge"},
    {17, "Any edge"},
    {8, "Greater than"},
    {2, "Less than"},
    {12, "Greater or equal"},
    {6, "Less or equal"},
    {4, "Equal"},
};
// The edge values are those of TrigIntEvent; 64 and 32 occur only here, so the variable's type
// must be known before a value can be turned into its caption.
const TTrigEvent TrigBitEvent[5] = {
    {16, "Rising edge"},
    {1, "Falling edge"},
    {17, "Any edge"},
    {64, "True"},
    {32, "False"},
};

namespace {

// Typed reads of a settings dictionary: a key that is absent leaves the field
// alone, a value of another kind raises an error naming the class and the key.
class TDictReader {
public:
    // Keeps a reference to the dictionary and the bare pointer to the owner's name, so both must
    // outlive the reader.
    TDictReader(const TSLDictionary& Dict, const char* Owner) : D(Dict), FOwner(Owner) {}

    bool Has(std::string_view Key) const { return D.GetIndexOfName(Key) >= 0; }
    TSLObject* Get(std::string_view Key) const {
        const int i = D.GetIndexOfName(Key);
        return i < 0 ? nullptr : D.GetObjAtIndex(i);
    }

    void Int(std::string_view Key, std::int32_t& Out) const {
        if (Has(Key)) Out = static_cast<std::int32_t>(Integer(Key, INT32_MIN, INT32_MAX));
    }
    // 32-bit unsigned; a negative value stands for its 32-bit pattern.
    void UInt(std::string_view Key, std::uint32_t& Out) const {
        // The lower limit is that of a signed number, so a stored -1 is accepted and becomes
        // 4294967295, while 4294967295 itself is read unchanged.
        if (Has(Key)) Out = static_cast<std::uint32_t>(Integer(Key, INT32_MIN, UINT32_MAX));
    }
    void Float(std::string_view Key, double& Out) const {
        if (!Has(Key)) return;
        auto* n = dynamic_cast<TSLNumber*>(Get(Key));
        if (!n) Fail(Key, "a number");
        Out = n->GetDoubleValue();
    }
    void Bool(std::string_view Key, bool& Out) const {
        if (!Has(Key)) return;
        auto* b = dynamic_cast<TSLBoolean*>(Get(Key));
        if (!b) Fail(Key, "a boolean");
        Out = b->GetBooleanValue();
    }
    // Returns whether the key was there, so that a caller can tell an absent text from an empty
    // one and skip its interpretation.
    bool Str(std::string_view Key, MyAnsiString& Out) const {
        if (!Has(Key)) return false;
        auto* s = dynamic_cast<TSLString*>(Get(Key));
        if (!s) Fail(Key, "a string");
        Out = s->GetStringValue();
        return true;
    }
    void Unit(std::string_view Key, TUnitStr& Out) const {
        MyAnsiString s;
        if (Str(Key, s)) Out = s;
    }
    // The array under Key, nil when absent.
    TSLArray* Array(std::string_view Key) const {
        if (!Has(Key)) return nullptr;
        auto* a = dynamic_cast<TSLArray*>(Get(Key));
        if (!a) Fail(Key, "an array");
        return a;
    }
    // The dictionary under Key, nil when absent.
    TSLDictionary* Dict(std::string_view Key) const {
        if (!Has(Key)) return nullptr;
        auto* d = dynamic_cast<TSLDictionary*>(Get(Key));
        if (!d) Fail(Key, "a dictionary");
        return d;
    }
    // Element Index of an array under Key, which must be a dictionary.
    TSLDictionary* Element(std::string_view Key, TSLArray& Arr, int Index) const {
        auto* d = dynamic_cast<TSLDictionary*>(Arr.GetObjAtIndex(Index));
        // The index goes into the message, for example 'Channels[2]', to show which entry of the
        // array is at fault.
        if (!d) Fail(std::string(Key) + "[" + std::to_string(Index) + "]", "a dictionary");
        return d;
    }

private:
    // Accepts a stored integer or a double with a whole value, so 100.0 reads as 100 and 100.5
    // raises an error. The limits are those of the caller's target type, which makes its narrowing
    // cast lossless apart from the sign pattern in UInt.
    std::int64_t Integer(std::string_view Key, std::int64_t Min, std::int64_t Max) const {
        TSLObject* obj = Get(Key);
        std::int64_t v = 0;
        if (auto* l = dynamic_cast<TSLLongint*>(obj)) {
            v = l->GetLongintValue();
        } else if (auto* d = dynamic_cast<TSLDouble*>(obj)) {
            const double x = d->GetDoubleValue();
            // Written as a negated condition so that NaN, which fails each comparison, is rejected
            // too. The range is tested before the cast because converting a double that does not
            // fit is undefined.
            if (!(x == std::trunc(x) && x >= static_cast<double>(Min) && x <= static_cast<double>(Max)))
                Fail(Key, "an integer");
            v = static_cast<std::int64_t>(x);
        } else {
            Fail(Key, "an integer");
        }
        if (v < Min || v > Max)
            throw Exception(std::string(FOwner) + ".Create: value " + std::to_string(v) + " of '" + std::string(Key) +
                            "' out of range");
        return v;
    }
    [[noreturn]] void Fail(std::string_view Key, const char* Kind) const {
        throw Exception(std::string(FOwner) + ".Create: '" + std::string(Key) + "' must be " + Kind);
    }

    const TSLDictionary& D;
    const char* FOwner;
};

// Writes a value under Key: in place when a value of the same kind is there,
// else as a new entry (a value of another kind is dropped first).
template <class T>
T* Replaceable(TSLDictionary& D, std::string_view Key) {
    // Gives the entry under Key when it has type T. Null means the caller has to add one: either
    // the key was absent, or its entry was of another kind and has just been deleted.
    const int i = D.GetIndexOfName(Key);
    if (i < 0) return nullptr;
    if (auto* v = dynamic_cast<T*>(D.GetObjAtIndex(i))) return v;
    D.DelObjWithName(Key);
    return nullptr;
}
void PutInt(TSLDictionary& D, std::string_view Key, std::int64_t V) {
    // Changing the existing object in place means that whoever else holds it sees the new value as
    // well.
    if (auto* o = Replaceable<TSLLongint>(D, Key)) return o->SetLongintValue(V);
    D.SetObjWithName(Key, MakeRef<TSLLongint>(V).Get());
}
void PutFloat(TSLDictionary& D, std::string_view Key, double V) {
    if (auto* o = Replaceable<TSLDouble>(D, Key)) return o->SetDoubleValue(V);
    D.SetObjWithName(Key, MakeRef<TSLDouble>(V).Get());
}
void PutBool(TSLDictionary& D, std::string_view Key, bool V) {
    if (auto* o = Replaceable<TSLBoolean>(D, Key)) return o->SetBooleanValue(V);
    D.SetObjWithName(Key, MakeRef<TSLBoolean>(V).Get());
}
void PutStr(TSLDictionary& D, std::string_view Key, std::string_view V) {
    if (auto* o = Replaceable<TSLString>(D, Key)) return o->SetStringValue(V);
    D.SetObjWithName(Key, MakeRef<TSLString>(V).Get());
}
// The composite of class T under Key, reused when present, else added.
template <class T>
T& PutComposite(TSLDictionary& D, std::string_view Key) {
    if (auto* o = Replaceable<T>(D, Key)) return *o;
    TRef<T> fresh = MakeRef<T>();
    D.SetObjWithName(Key, fresh.Get());
    // The local reference ends here; the result stays valid because the dictionary holds the
    // object.
    return *fresh;
}

// The keys a channel and a trigger share: the variable they watch. Addr is
// the field stored under "VarRamAddr".
template <class TSettings>
void ReadVariable(const TDictReader& R, TSettings& S, std::uint32_t TSettings::*Addr) {
    R.Str("DirName", S.FDirName);
    R.Str("VarName", S.FVarName);
    R.Int("VarUPID", S.FVarUPID);
    // The address field has a different name in channels and triggers, hence the member pointer;
    // the stored key is the same for both.
    R.UInt("VarRamAddr", S.*Addr);
    R.Float("VarScale", S.FVarScale);
    R.Float("VarOffset", S.FVarOffset);
    R.Unit("VarUnit", S.FVarUnit);
    R.Int("VarType", S.FVarType);
    R.Int("BitValue", S.FBitValue);
}
template <class TSettings>
void WriteVariable(TSLDictionary& D, const TSettings& S, std::uint32_t TSettings::*Addr) {
    PutStr(D, "DirName", S.FDirName);
    PutStr(D, "VarName", S.FVarName);
    // Written as a positive 64-bit number, so addresses from 2147483648 upwards keep their value,
    // and UInt reads them back.
    PutInt(D, "VarRamAddr", S.*Addr);
    PutInt(D, "VarUPID", S.FVarUPID);
    PutFloat(D, "VarScale", S.FVarScale);
    PutFloat(D, "VarOffset", S.FVarOffset);
    PutStr(D, "VarUnit", S.FVarUnit.Str());
    PutInt(D, "VarType", S.FVarType);
    PutInt(D, "BitValue", S.FBitValue);
}

// The settings under Key as an array of dictionaries, one per item; the
// array there is reused.
template <class TSettings>
void WriteList(TSLDictionary& D, std::string_view Key, const std::vector<std::unique_ptr<TSettings>>& List) {
    TSLArray& items = PutComposite<TSLArray>(D, Key);
    // The array object is kept but its elements are rebuilt, so the saved list has exactly as many
    // entries as List, in the same order.
    items.Clear();
    for (const auto& item : List) {
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        item->SaveToDict(*d);
        items.AddObject(d.Get());
    }
}
// Calls Add with the settings read from each dictionary of the array under Key.
template <class TSettings, class TAdd>
void ReadList(const TDictReader& R, std::string_view Key, TAdd&& Add) {
    // An absent array adds nothing. An element that is not a dictionary throws, after the elements
    // before it have already been added.
    if (TSLArray* items = R.Array(Key))
        for (int i = 0; i < items->GetCount(); ++i) Add(TSettings(R.Element(Key, *items, i)));
}

// The position of a text is the number held in FAcqMode; the same goes for TrigCondText and
// FTrigCond. Reordering either table would change the meaning of stored set-ups.
const char* const AcqModeText[] = {"SingleShot", "Continuous"};
const char* const TrigCondText[] = {"None", "TrigA", "TrigB", "TrigAAndB", "TrigAOrB"};

// Changes only a to z, independent of the locale, for comparing keywords without regard to case.
MyAnsiString UpperAscii(std::string_view S) {
    MyAnsiString u(S);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Nearest integer, halves to even, held in 32 bits (NaN gives 0).
std::int32_t RoundInt32(double X) {
    if (std::isnan(X)) return 0;
    const double r = std::nearbyint(X);
    // Values beyond the range, infinities included, are held at the limits, since casting them
    // would be undefined.
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(r);
}

// The number of samples the timing works with: never below 2.
std::int32_t SampleCount(std::int32_t N) { return std::max<std::int32_t>(N, 2); }

// NaN and infinity fail as well as zero and negative values, so the timing functions can divide by
// the increment.
bool ValidIncrTime(double T) { return std::isfinite(T) && T > 0.0; }

} // namespace

bool osvt::IsInteger(std::int32_t Type) noexcept {
    switch (Type) {
    case SInt16:
    case UInt16:
    case SInt32:
    case UInt32:
    case SInt48:
    case UInt48:
    case SInt8:
    case UInt8:
        return true;
    default:
        return false;
    }
}

// --- TChannelSettings ------------------------------------------------------

TChannelSettings::TChannelSettings(const TSLDictionary* Dict) {
    if (!Dict) return;
    const TDictReader r(*Dict, "TChannelSettings");
    r.Bool("ChannelOn", FChannelOn);
    r.Bool("Enabled", FEnabled);
    ReadVariable(r, *this, &TChannelSettings::FVarRamAddr);
    r.Int("VarSize", FVarSize);
}

void TChannelSettings::SaveToDict(TSLDictionary& Dict) const {
    PutBool(Dict, "Enabled", FEnabled);
    PutBool(Dict, "ChannelOn", FChannelOn);
    WriteVariable(Dict, *this, &TChannelSettings::FVarRamAddr);
    PutInt(Dict, "VarSize", FVarSize);
}

// --- TTriggerSettings ------------------------------------------------------

TTriggerSettings::TTriggerSettings(const TSLDictionary* Dict) {
    if (!Dict) return;
    const TDictReader r(*Dict, "TTriggerSettings");
    r.Bool("TriggerOn", FTriggerOn);
    ReadVariable(r, *this, &TTriggerSettings::FVarAddress);
    r.Float("Level", FVarValue);
    r.Int("VarSize", FVarSize);
    r.Int("TrigEvent", FTrigEvent);
}

void TTriggerSettings::SaveToDict(TSLDictionary& Dict) const {
    PutBool(Dict, "TriggerOn", FTriggerOn);
    WriteVariable(Dict, *this, &TTriggerSettings::FVarAddress);
    PutInt(Dict, "TrigEvent", FTrigEvent);
    PutInt(Dict, "VarSize", FVarSize);
    PutFloat(Dict, "Level", FVarValue);
}

// The variable's type picks the table, then the event value picks the caption. 64 gives "True" for
// a Bool variable but an empty text for an integer one, as does a type that neither table covers.
MyAnsiString TTriggerSettings::GetTrigEventStr() const {
    const auto find = [this](const auto& Table) -> MyAnsiString {
        for (const TTrigEvent& e : Table)
            if (e.Value == FTrigEvent) return e.Caption;
        return {};
    };
    if (osvt::IsInteger(FVarType) || FVarType == osvt::FloatIEEE754) return find(TrigIntEvent);
    if (FVarType == osvt::Bool16 || FVarType == osvt::Bool) return find(TrigBitEvent);
    return {};
}

// --- TGeneralSettings ------------------------------------------------------

TGeneralSettings::TGeneralSettings(const TSLDictionary* Dict) {
    if (!Dict) {
        // Without a dictionary the set-up starts with eight channels and two triggers; with one,
        // the numbers come from its arrays.
        for (int i = 0; i < 8; ++i) AddChannelSettings(TChannelSettings());
        for (int i = 0; i < 2; ++i) AddTriggerSettings(TTriggerSettings());
        return;
    }
    try {
        ReadFrom(*Dict);
    } catch (const std::exception& e) {
        // A failed read is shown instead of thrown, so the constructor still completes. ReadFrom
        // assigns field by field, so the plain values it had already set are replaced by the
        // defaults.
        ShowErrorMessage(ExplainedText(e));
        SetDefaults();
    }
}

TGeneralSettings::~TGeneralSettings() = default;

void TGeneralSettings::ReadFrom(const TSLDictionary& Dict) {
    const TDictReader r(Dict, "TGeneralSettings");
    r.Str("RecTimeDispUnit", FRecTimeDispUnit);
    r.Float("RecTime", FRecordingTime);
    MyAnsiString text;
    if (r.Str("AcqMode", text)) {
        // An unknown text leaves the mode as it was. This comparison is case-sensitive, unlike the
        // one for the trigger condition below.
        for (std::int32_t m = 0; m < 2; ++m)
            if (text == AcqModeText[m]) FAcqMode = m;
    }
    r.Bool("ShowResult", FShowResult);
    r.Int("NrOfSamples", FNrOfSamples);
    // At least two samples are needed, because the timing divides by the number of samples less
    // one.
    FNrOfSamples = SampleCount(FNrOfSamples);
    r.Bool("Pretrigger", FPretrigger);
    r.Int("PretValue", FPretValue);
    r.Bool("Delay", FDelay);
    r.Float("DelValue", FDelValue);
    // Read into a local first, so that a zero, negative or non-finite stored value leaves the
    // current increment in place.
    double incrTime = FIncrTime;
    r.Float("IncrTime", incrTime);
    if (ValidIncrTime(incrTime)) FIncrTime = incrTime;
    r.Str("DelTimeDispUnit", FDelTimeDispUnit);
    if (r.Str("TrigCond", text)) {
        const MyAnsiString upper = UpperAscii(text);
        for (std::int32_t c = 0; c < 5; ++c)
            if (upper == UpperAscii(TrigCondText[c])) FTrigCond = c;
    }
    ReadList<TChannelSettings>(r, "Channels", [this](TChannelSettings S) { AddChannelSettings(std::move(S)); });
    ReadList<TTriggerSettings>(r, "Triggers", [this](TTriggerSettings S) { AddTriggerSettings(std::move(S)); });
}

void TGeneralSettings::SetDefaults() {
    FRecordingTime = 1.0;
    FRecTimeDispUnit = "ms";
    FAcqMode = amSingleShot;
    FShowResult = false;
    FNrOfSamples = 100;
    FIncrTime = 1.0;
    FNrOfIncr = 0;
    FPretrigger = false;
    FPretValue = 10;
    FDelay = false;
    FDelValue = 100.0;
    FDelTimeDispUnit = "s";
    FTrigCond = tcNone;
    FAdvRecTimeUnit = "s";
}

void TGeneralSettings::SaveDataToDict(TSLDictionary& Dict) const {
    PutStr(Dict, "RecTimeDispUnit", FRecTimeDispUnit);
    PutFloat(Dict, "RecTime", FRecordingTime);
    // The mode is an index into the text table, so it is checked first; for another value the
    // entry in Dict is left as it is.
    if (FAcqMode == amSingleShot || FAcqMode == amContinuous) PutStr(Dict, "AcqMode", AcqModeText[FAcqMode]);
    PutBool(Dict, "ShowResult", FShowResult);
    PutInt(Dict, "NrOfSamples", FNrOfSamples);
    PutBool(Dict, "Pretrigger", FPretrigger);
    PutInt(Dict, "PretValue", FPretValue);
    PutBool(Dict, "Delay", FDelay);
    PutFloat(Dict, "DelValue", FDelValue);
    PutFloat(Dict, "IncrTime", FIncrTime);
    PutStr(Dict, "DelTimeDispUnit", FDelTimeDispUnit);
    if (FTrigCond >= tcNone && FTrigCond <= tcTrigAOrB) PutStr(Dict, "TrigCond", TrigCondText[FTrigCond]);
    WriteList(Dict, "Channels", ChanSetLst);
    WriteList(Dict, "Triggers", TrigSetLst);
}

void TGeneralSettings::SetProperties(const TGeneralSettings& GenSet) {
    if (&GenSet == this) return;
    FAcqMode = GenSet.FAcqMode;
    FShowResult = GenSet.FShowResult;
    FNrOfSamples = GenSet.FNrOfSamples;
    FIncrTime = GenSet.FIncrTime;
    FPretrigger = GenSet.FPretrigger;
    FPretValue = GenSet.FPretValue;
    FDelay = GenSet.FDelay;
    FDelValue = GenSet.FDelValue;
    FDelTimeDispUnit = GenSet.FDelTimeDispUnit;
    FTrigCond = GenSet.FTrigCond;
    FNrOfIncr = GenSet.FNrOfIncr;
    FRecordingTime = GenSet.FRecordingTime;
    FRecTimeDispUnit = GenSet.FRecTimeDispUnit;
    FAdvRecTimeUnit = GenSet.FAdvRecTimeUnit;
    // Copies only the channels both sides have and never changes the length of the list; surplus
    // channels here keep their settings. The triggers below follow the same rule.
    const std::size_t channels = std::min(ChanSetLst.size(), GenSet.ChanSetLst.size());
    for (std::size_t i = 0; i < channels; ++i) *ChanSetLst[i] = *GenSet.ChanSetLst[i];
    const std::size_t triggers = std::min(TrigSetLst.size(), GenSet.TrigSetLst.size());
    for (std::size_t i = 0; i < triggers; ++i) *TrigSetLst[i] = *GenSet.TrigSetLst[i];
}

TChannelSettings& TGeneralSettings::AddChannelSettings(TChannelSettings ChanSet) {
    // Each entry is allocated on its own, so the returned reference stays valid when the list
    // grows later.
    ChanSetLst.push_back(std::make_unique<TChannelSettings>(std::move(ChanSet)));
    return *ChanSetLst.back();
}

TTriggerSettings& TGeneralSettings::AddTriggerSettings(TTriggerSettings TrigSet) {
    TrigSetLst.push_back(std::make_unique<TTriggerSettings>(std::move(TrigSet)));
    return *TrigSetLst.back();
}

TChannelSettings& TGeneralSettings::GetChannelSettings(int Index) {
    // Shares the bounds check of the const version; the cast only restores the write access this
    // object already gives.
    return const_cast<TChannelSettings&>(std::as_const(*this).GetChannelSettings(Index));
}

const TChannelSettings& TGeneralSettings::GetChannelSettings(int Index) const {
    if (Index < 0 || Index >= GetChanSetCount())
        throw Exception("TGeneralSettings.GetChannelSettings: index " + std::to_string(Index) + " out of bounds");
    return *ChanSetLst[static_cast<std::size_t>(Index)];
}

TTriggerSettings& TGeneralSettings::GetTriggerSettings(int Index) {
    return const_cast<TTriggerSettings&>(std::as_const(*this).GetTriggerSettings(Index));
}

const TTriggerSettings& TGeneralSettings::GetTriggerSettings(int Index) const {
    if (Index < 0 || Index >= GetTrigSetCount())
        throw Exception("TGeneralSettings.GetTriggerSettings: index " + std::to_string(Index) + " out of bounds");
    return *TrigSetLst[static_cast<std::size_t>(Index)];
}

std::int32_t TGeneralSettings::GetSamplePeriods() const { return RoundInt32(GetSamplePeriodsUnbounded()); }

double TGeneralSettings::GetSamplePeriodsUnbounded() const {
    if (!ValidIncrTime(FIncrTime)) return 0.0;
    // The number of increments in one sample period. With recording time 1, increment 0.001 and
    // 100 samples, 1 / (0.001 * 99) = 10.1 gives 10. A recording too short for half an increment
    // per period gives 0.
    return std::nearbyint(FRecordingTime / (FIncrTime * (SampleCount(FNrOfSamples) - 1)));
}

double TGeneralSettings::GetSampleTime() const {
    // Uses the rounded number of increments, so the example of 10 increments of 0.001 gives a
    // sample period of 0.01.
    return ValidIncrTime(FIncrTime) ? GetSamplePeriods() * FIncrTime : 0.0;
}

std::int32_t TGeneralSettings::GetDelayPeriods() const { return RoundInt32(GetDelayPeriodsUnbounded()); }

// The delay in sample periods, negative when recording begins before the trigger. At a sample
// period of 0.01 with 100 samples, a pretrigger of 10 percent is 10 periods; without a delay the
// result is -10. With a delay of 100, which is 10000 periods, it is 9990.
double TGeneralSettings::GetDelayPeriodsUnbounded() const {
    const double sampleTime = GetSampleTime();
    // The sample time is 0 when the increment is invalid or the recording too short, so the
    // divisions below must not be reached.
    if (!(sampleTime > 0.0) || !std::isfinite(sampleTime)) return 0.0;
    const double before =
        FPretrigger ? sampleTime * std::nearbyint(static_cast<double>(FPretValue) * SampleCount(FNrOfSamples) / 100.0)
                    : 0.0;
    const double after = FDelay ? std::nearbyint(FDelValue / sampleTime) * sampleTime : 0.0;
    return std::nearbyint((after - before) / sampleTime);
}

// For the example of -10 periods of 0.01 the recording starts at -0.1, relative to the trigger.
double TGeneralSettings::GetStartTime() const { return GetDelayPeriods() * GetSampleTime(); }

// Takes the edited set-up over as the active one and fits its recording time to the increment. An
// invalid increment returns false before either object is touched.
bool ActivateSettings(TGeneralSettings& Edited, TGeneralSettings& Active, double IncrTime) {
    if (!ValidIncrTime(IncrTime)) return false;
    // Set before the copy, so that both set-ups carry the same increment. The later adjustments
    // are made to Active only, and Edited keeps the recording time that was entered.
    Edited.SetIncrTime(IncrTime);
    Active.SetProperties(Edited);
    Active.SetNrOfSamples(SampleCount(Active.NrOfSamples()));
    // N samples span N - 1 sample periods; the recording time becomes a
    // whole number of them.
    const double steps = (Active.NrOfSamples() - 1) * IncrTime;
    // With increment 0.001, 100 samples and recording time 1, steps is 0.099 and 1 / 0.099 rounds
    // to 10, so the recording time becomes 0.99. The minimum of 1 keeps a very short recording
    // from shrinking to zero.
    Active.SetNrOfIncr(std::max<std::int32_t>(RoundInt32(Active.RecordingTime() / steps), 1));
    Active.SetRecordingTime(steps * Active.NrOfIncr());
    return true;
}

// --- TAxisDisplayInfo ------------------------------------------------------

TAxisDisplayInfo::TAxisDisplayInfo(const TSLDictionary* Dict) { SetPropertiesWithDict(Dict); }

void TAxisDisplayInfo::SetPropertiesWithDict(const TSLDictionary* Dict) {
    if (!Dict) return;
    // Read into a copy, so that a value of the wrong kind changes nothing.
    TAxisDisplayInfo read = *this;
    const TDictReader r(*Dict, "TAxisDisplayInfo");
    r.Bool("Visible", read.FVisible);
    r.Int("Color", read.FColor);
    r.Float("DivWidth", read.FDivWidth);
    r.Float("Offset", read.FOffset);
    r.Str("DispUnit", read.FDispUnit);
    *this = std::move(read);
}

void TAxisDisplayInfo::SaveDataToDict(TSLDictionary& Dict) const {
    PutInt(Dict, "Color", FColor);
    PutFloat(Dict, "DivWidth", FDivWidth);
    PutFloat(Dict, "Offset", FOffset);
    PutStr(Dict, "DispUnit", FDispUnit);
    PutBool(Dict, "Visible", FVisible);
}

void TAxisDisplayInfo::SetProperties(const TAxisDisplayInfo* AxDisInfo) {
    // A null source leaves the settings unchanged.
    if (AxDisInfo && AxDisInfo != this) *this = *AxDisInfo;
}

void TAxisDisplayInfo::SetDefault() { *this = TAxisDisplayInfo(); }

// --- TDisplaySettings ------------------------------------------------------

std::int32_t DefaultChannelColor(int Channel) noexcept {
    // blue, orange, green, red, purple, brown, pink, cyan
    static constexpr std::int32_t Colors[TDisplaySettings::YAxes] = {0xB4771F, 0x0E7FFF, 0x2CA02C, 0x2827D6,
                                                                     0xBD6794, 0x4B568C, 0xC277E3, 0xCFBE17};
    // The unsigned cast and the remainder keep the index inside the table for a negative channel
    // too; channels beyond the last colour start again at the first.
    return Colors[static_cast<unsigned>(Channel) % TDisplaySettings::YAxes];
}

TDisplaySettings::TDisplaySettings(const TSLDictionary* Dict) {
    // Set before the dictionary is read, so an axis whose element has no "Color" keeps its
    // channel's default.
    for (int i = 0; i < YAxes; ++i) FAxisDisInfoList[static_cast<std::size_t>(i)].FColor = DefaultChannelColor(i);
    if (Dict) {
        const TDictReader r(*Dict, "TDisplaySettings");
        FAxisXDisInfo = TAxisDisplayInfo(r.Dict("AxisXInfo"));
        // Axes without an element keep their defaults, and elements beyond the last axis are
        // ignored.
        if (TSLArray* axes = r.Array("DisplayInfoArr"))
            for (int i = 0; i < axes->GetCount() && i < YAxes; ++i)
                FAxisDisInfoList[static_cast<std::size_t>(i)].SetPropertiesWithDict(r.Element("DisplayInfoArr", *axes, i));
    }
}

void TDisplaySettings::SaveDataToDict(TSLDictionary& Dict) const {
    FAxisXDisInfo.SaveDataToDict(PutComposite<TSLDictionary>(Dict, "AxisXInfo"));
    TSLArray& axes = PutComposite<TSLArray>(Dict, "DisplayInfoArr");
    for (int i = 0; i < YAxisCount(); ++i) {
        // Existing elements are updated in place, unlike the channel list of the general settings,
        // so keys that are not written here survive. Only a missing element or one of another kind
        // is replaced.
        auto* element = i < axes.GetCount() ? dynamic_cast<TSLDictionary*>(axes.GetObjAtIndex(i)) : nullptr;
        if (!element) {
            TRef<TSLDictionary> fresh = MakeRef<TSLDictionary>();
            if (i < axes.GetCount())
                axes.SetObjAtIndex(i, fresh.Get());
            else
                axes.AddObject(fresh.Get());
            // Stays usable after the local reference ends, because the array holds the new
            // dictionary.
            element = fresh.Get();
        }
        FAxisDisInfoList[static_cast<std::size_t>(i)].SaveDataToDict(*element);
    }
}

void TDisplaySettings::SetProperties(const TDisplaySettings& DisSet) {
    if (&DisSet == this) return;
    FBackGroundColor = DisSet.FBackGroundColor;
    FAxisXDisInfo.SetProperties(&DisSet.FAxisXDisInfo);
    for (std::size_t i = 0; i < FAxisDisInfoList.size(); ++i) FAxisDisInfoList[i].SetProperties(&DisSet.FAxisDisInfoList[i]);
}

TAxisDisplayInfo& TDisplaySettings::GetAxisDisInfoAt(int Index) {
    return const_cast<TAxisDisplayInfo&>(std::as_const(*this).GetAxisDisInfoAt(Index));
}

const TAxisDisplayInfo& TDisplaySettings::GetAxisDisInfoAt(int Index) const {
    if (Index < 0 || Index >= YAxisCount())
        throw Exception("TDisplaySettings.GetAxisDisInfoAt: index " + std::to_string(Index) + " out of bounds");
    return FAxisDisInfoList[static_cast<std::size_t>(Index)];
}

} // namespace vo
