/*
 * Implements the radio children and the three directories they belong to. A child stores no state
 * of its own choice: it compares its FChildValue with the directory's committed value, and
 * choosing it hands FChildValue to the directory as the new pending value. A child therefore turns
 * true only after the directory has committed, not at the moment it is set.
 */
#include "parameters/PtRadio.h"

#include "kernel/ModTree.h"
#include "parameters/PtInt.h"
#include "platform/Exception.h"

namespace vo {

namespace {

constexpr int RadioImageIndex = 23;

} // namespace

template <class T>
TRadioChildOf<T>::TRadioChildOf(TParameterService& AOwner, TSLRecord* ARecord, const TChoiceNames& ANames,
                                bool AOnlySelectedText)
    : TChoiceChildOf<TGenericBoolParameter, T>(AOwner, ARecord, ANames), FOnlySelectedText(AOnlySelectedText) {}

// Needs a directory with a valid value. A child without a directory raises, while SetBoolValue on
// such a child does nothing.
template <class T>
bool TRadioChildOf<T>::GetBoolValue() const {
    if (!this->FParent)
        this->RaiseNotValid();
    // Compared in 64 bits, so a word of 257 does not match a bit child of value 1.
    return this->FParent->GetIntValue() == static_cast<std::int64_t>(this->FChildValue);
}

template <class T>
void TRadioChildOf<T>::SetBoolValue(bool Value) {
    if (Value && this->FParent)
        this->FParent->SetIntValue(usSI, this->FChildValue);
}

template <class T>
void TRadioChildOf<T>::GetScaledValue(TValueRec& V, TUnitSystem, const MyAnsiString& DisplayMode) const {
    // The order of the test matters: when the text is always shown, GetBoolValue is not called,
    // and the text is available even while the directory has no valid value.
    V.ValueStr = !FOnlySelectedText || GetBoolValue() ? this->GetChildValueStr(DisplayMode) : MyAnsiString();
    V.UnitStr.clear();
}

template class TRadioChildOf<std::uint16_t>;
template class TRadioChildOf<std::int32_t>;
template class TRadioChildOf<std::uint8_t>;

TRadioChildParameter::TRadioChildParameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TRadioChildOf(AOwner, ARecord, {"TRadioChildParameter", "UInt16", "UInt16 RadioChild", 4}, false) {}
TRadioChild32Parameter::TRadioChild32Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TRadioChildOf(AOwner, ARecord, {"TRadioChild32Parameter", "UInt32", "UInt32 RadioChild", 4}, false) {}
// The last argument makes this child show its text only while selected; the two wider children
// always show theirs.
TRadioChildBitParameter::TRadioChildBitParameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TRadioChildOf(AOwner, ARecord, {"TRadioChildBitParameter", "Bit", "Bit RadioChild", 1}, true) {}

TRadioDir16Parameter::TRadioDir16Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceDirOf(AOwner, ARecord, {"TRadioDir16Parameter", "UInt16", "UInt16 RadioDir Parameter", 4}, false, true) {
    FModel->SetImageIndex(RadioImageIndex);
}
TRadioDir32Parameter::TRadioDir32Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceDirOf(AOwner, ARecord, {"TRadioDir32Parameter", "UInt32", "UInt32 RadioDir Parameter", 4}, false, true) {
    FModel->SetImageIndex(RadioImageIndex);
}
TRadioDirBitParameter::TRadioDirBitParameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceDirOf(AOwner, ARecord, {"TRadioDirBitParameter", "Bit", "Bit RadioDir Parameter", 1}, false, false) {
    FModel->SetImageIndex(RadioImageIndex);
}

namespace {

// Value is 0 or 1 from both callers, so its decimal digit is also its hexadecimal one.
MyAnsiString BitValueStr(const TRadioDirBitParameter& Dir, std::uint8_t Value, const MyAnsiString& DisplayMode) {
    if (DisplayMode == "HEX")
        return std::to_string(Value) + "h";
    if (DisplayMode != "SCALED")
        return std::to_string(Value);
    std::vector<TRadioChildBitParameter*> children;
    Dir.GetChildList(children);
    MyAnsiString caption = "Bit Cleared";
    // The loop runs on after a match, so among children sharing the value the later one in the
    // list gives the caption.
    for (const TRadioChildBitParameter* c : children)
        if (c->ChildValue() == Value)
            caption = c->Caption();
    return caption;
}

} // namespace

MyAnsiString TRadioDirBitParameter::GetBitSetValueStr(const MyAnsiString& DisplayMode) const {
    return BitValueStr(*this, 1, DisplayMode);
}

MyAnsiString TRadioDirBitParameter::GetBitClearedValueStr(const MyAnsiString& DisplayMode) const {
    return BitValueStr(*this, 0, DisplayMode);
}

} // namespace vo
