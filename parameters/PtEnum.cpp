/*
 * Implements choices: a directory node holds a number from the drive, and each child node stands
 * for one possible value. Two templates carry the behaviour for several base classes and value
 * widths, and the enumerator classes mostly add names and options. A child passes its requests and
 * its validity to the parent. An edit waits in TempCache, goes out through RequestModify and
 * reaches DataCache through CopyTempToData once the drive has accepted it, or at once offline. The
 * selected child is not stored but looked up from DataCache on each call.
 */
#include "parameters/PtEnum.h"

#include "comm/OvraClnt.h"
#include "comm/WriteJournal.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "kernel/ModTree.h"
#include "kernel/PropList.h"
#include "kernel/functions.h"
#include "parameters/ParSrv.h"
#include "parameters/PtInt.h"
#include "parameters/PtRadio.h"
#include "platform/Exception.h"
#include "storagelib/SL20Rec.h"

#include <limits>
#include <string>
#include <type_traits>

namespace vo {

namespace {

// Value's bit pattern in upper-case hexadecimal, at least Digits digits,
// and "h".
template <class T>
MyAnsiString ChoiceHex(T Value, int Digits) {
    // The unsigned type of the same width keeps the bit pattern: an int32_t of -1 is handed on as
    // 0xFFFFFFFF.
    return HexText(static_cast<std::make_unsigned_t<T>>(Value), Digits) + "h";
}

// Other serves the modes besides "HEX" and "DEC"; a child passes its caption there. With four
// digits the value 10 becomes "000Ah" in "HEX" and "10" in "DEC".
template <class T>
MyAnsiString ChoiceText(T Value, const MyAnsiString& DisplayMode, int Digits, const MyAnsiString& Other) {
    if (DisplayMode == "HEX")
        return ChoiceHex(Value, Digits);
    if (DisplayMode == "DEC")
        return std::to_string(static_cast<std::int64_t>(Value));
    return Other;
}

} // namespace

// ------------------------------------------------------------------ children

template <class Base, class T>
TChoiceChildOf<Base, T>::TChoiceChildOf(TParameterService& AOwner, TSLRecord* ARecord, const TChoiceNames& ANames)
    : Base(AOwner, ARecord), FNames(ANames) {
    this->FTypeStr = ANames.TypeStr;
    // The number is cut to the width of T: 256 in a one-byte child becomes 0.
    if (ARecord)
        FChildValue = static_cast<T>(ARecord->GetIntWithName("ChildValue"));
    this->EnsurePropList().SetObjType(ANames.ObjType);
    this->AddStrProperty("Child Name", 1);
    this->AddStrProperty("Child Value", 4);
    this->AddStrProperty("Parent Name", 5);
    this->AddStrProperty("Parent UPID", 3);
}

// The value lives in the parent, so a read asked of one child refreshes the whole choice. A child
// without a parent ignores the call.
template <class Base, class T>
void TChoiceChildOf<Base, T>::Update(TServiceClient& Client) {
    if (this->FParent)
        this->FParent->Update(Client);
}

// What goes out is the parent's pending value. Calling this does not select the child; the parent
// must have been given the value before.
template <class Base, class T>
void TChoiceChildOf<Base, T>::Modify(TServiceClient& Client) {
    if (this->FParent)
        this->FParent->Modify(Client);
}

template <class Base, class T>
void TChoiceChildOf<Base, T>::Invalidate(TServiceClient& Client) {
    if (this->FParent)
        this->FParent->Invalidate(Client);
}

template <class Base, class T>
MyAnsiString TChoiceChildOf<Base, T>::GetChildValueStr(const MyAnsiString& DisplayMode) const {
    return ChoiceText(FChildValue, DisplayMode, FNames.HexDigits, this->FCaption);
}

// The parent is the node that is read and written, so the mark has to stand there as well. This
// relies on the child being linked already, which holds after the tree build.
template <class Base, class T>
void TChoiceChildOf<Base, T>::Initialize(bool Online) {
    if (Online && this->GetAttrFlag(AttrVFlagSource) && this->FParent)
        this->FParent->SetAttrFlag(AttrVFlagSource);
}

// The child's own AttrValid bit is not looked at, and a child without a parent is not valid.
template <class Base, class T>
bool TChoiceChildOf<Base, T>::GetValid() const {
    return this->FParent && this->FParent->GetValid();
}

// ------------------------------------------------------------------ directories

template <class Base, class T, class Child>
TChoiceDirOf<Base, T, Child>::TChoiceDirOf(TParameterService& AOwner, TSLRecord* ARecord, const TChoiceNames& ANames,
                                           bool ADefaultOptional, bool AEmptyTextIgnored)
    : Base(AOwner, ARecord), FNames(ANames), FEmptyTextIgnored(AEmptyTextIgnored) {
    this->FTypeStr = ANames.TypeStr;
    this->EnsurePropList().SetObjType(ANames.ObjType);
    this->AddStrProperty("Name", 1);
    this->AddStrProperty("UPID", 2);
    // With ADefaultOptional a record lacking "DefValue" leaves FDefaultValue at its initial value;
    // otherwise the field is read without asking whether it exists.
    if (ARecord && (!ADefaultOptional || ARecord->NameExists("DefValue")))
        FDefaultValue = static_cast<T>(ARecord->GetIntWithName("DefValue"));
}

template <class Base, class T, class Child>
T TChoiceDirOf<Base, T, Child>::GetValue() const {
    if (!this->GetValid())
        this->RaiseNotValid();
    return DataCache;
}

// The first matching child wins when two share a value, and a value no child stands for gives
// nullptr. Both sides are compared as 64-bit numbers, so differing widths do not matter. On a node
// that is not valid GetValue raises as soon as a child of the right type is met.
template <class Base, class T, class Child>
Child* TChoiceDirOf<Base, T, Child>::GetSelectedChild() const {
    for (TParameter* p = this->FChild; p; p = p->Next())
        if (auto* c = dynamic_cast<Child*>(p); c && static_cast<std::int64_t>(c->ChildValue()) == static_cast<std::int64_t>(GetValue()))
            return c;
    return nullptr;
}

// Works from the description's default, so unlike GetSelectedChild it also serves a node that was
// never read.
template <class Base, class T, class Child>
Child* TChoiceDirOf<Base, T, Child>::GetDefaultChild() const {
    for (TParameter* p = this->FChild; p; p = p->Next())
        if (auto* c = dynamic_cast<Child*>(p); c && static_cast<std::int64_t>(c->ChildValue()) == static_cast<std::int64_t>(FDefaultValue))
            return c;
    return nullptr;
}

// Children of other types are left out. The pointers are borrowed: they end with the subtree.
template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::GetChildList(std::vector<Child*>& List) const {
    List.clear();
    for (TParameter* p = this->FChild; p; p = p->Next())
        if (auto* c = dynamic_cast<Child*>(p))
            List.push_back(c);
}

template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::GetScaledValue(TValueRec& V, TUnitSystem, const MyAnsiString&) const {
    V.ValueStr = std::to_string(static_cast<std::int64_t>(GetValue()));
    V.UnitStr.clear();
}

// The returned function captures nothing, as its width is fixed by T, so it stays usable after the
// node is destroyed.
template <class Base, class T, class Child>
typename Base::TDriveValueWords TChoiceDirOf<Base, T, Child>::DriveValueWords() const {
    return [](const MyAnsiString& Bytes, TUnitSystem) {
        if (Bytes.empty())
            return RedoValueText(Bytes);
        // The cast to T restores the sign: FF FF FF FF shows as -1 for int32_t, and FF FF as 65535
        // for uint16_t.
        return std::to_string(static_cast<std::int64_t>(static_cast<T>(ParReadLE(Bytes, sizeof(T)))));
    };
}

template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::SetScaledValue(const MyAnsiString& Text, TUnitSystem, const MyAnsiString&) {
    if (Text.empty() && FEmptyTextIgnored)
        return;
    const std::int64_t v = StrToInt(Text);
    // Either reading of the family's width: its signed or its unsigned range.
    using S = std::make_signed_t<T>;
    using U = std::make_unsigned_t<T>;
    // A two-byte choice takes -32768 to 65535: -1 is stored as 65535, while 65536 raises before
    // the pending value is touched.
    if (v < static_cast<std::int64_t>(std::numeric_limits<S>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<U>::max()))
        throw Exception(MyAnsiString("Value out of range of ") + FNames.TypeStr + " type!");
    SetValue(static_cast<T>(v));
}

template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::GetDefaultStr(TValueRec& V, TUnitSystem, const MyAnsiString&) const {
    V.ValueStr = std::to_string(static_cast<std::int64_t>(FDefaultValue));
    V.UnitStr.clear();
}

template <class Base, class T, class Child>
MyAnsiString TChoiceDirOf<Base, T, Child>::GetRawDataStr(const MyAnsiString& DisplayMode) const {
    // Tested before the value is fetched, so other modes need no valid node.
    if (DisplayMode != "HEX" && DisplayMode != "DEC")
        return {};
    return ChoiceText(GetValue(), DisplayMode, FNames.HexDigits, {});
}

// The value is reduced to the width of T: 65537 arrives as 1 in a two-byte choice, so the range is
// the caller's to keep.
template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::SetIntValue(TUnitSystem, std::int64_t Value) {
    SetValue(static_cast<T>(Value));
}

// Changes only the cache and sends no telegram; the node becomes valid even if the drive was never
// read.
template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::SetDefaultValue(TUnitSystem) {
    SetValue(FDefaultValue);
    CopyTempToData();
}

template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::CopyTempToData() {
    // A node that is not valid passes even with equal caches, since a first read of 0 may match
    // DataCache and must still set AttrValid. On a valid node an equal value leaves AttrChanged as
    // it is.
    if (TempCache == DataCache && this->GetValid())
        return;
    DataCache = TempCache;
    this->SetAttrFlag(AttrChanged | AttrValid);
}

template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::RequestUpdate(TOvraActor&, TBasicOvraService&, TParameterResponse Response) {
    // Below 0 there is no read to send, and Response is dropped.
    const int sub = ParReadSubCommand(this->FAddrUsage);
    if (sub >= 0)
        this->FOwner->GetRequest(ParUPIDRequest(sub, this->FUPID), std::move(Response)); // any size (ProcessUpdate)
}

template <class Base, class T, class Child>
bool TChoiceDirOf<Base, T, Child>::ProcessUpdate(TOvraActor& Actor, TBasicOvraService&) {
    // True here does not mean that a value was stored, only that no successful answer lacked one.
    if (ParReadSubCommand(this->FAddrUsage) < 0 || Actor.GetResult() != 0)
        return true;
    const MyAnsiString answer = this->FOwner->GetResponse(Actor);
    std::uint64_t value = 0;
    // A refused answer leaves both caches unchanged, and the false result reports the failed read.
    if (!ParValueFromAnswer(answer, sizeof(T), value)) {
        this->FOwner->AnswerCarriesNoValue(ParShortAnswerText(answer.size(), sizeof(T)));
        LogWarning(MyAnsiString(ClassName()) + ".ProcessUpdate: UPID " + TParameter::UPIDText(this->FUPID) + ": " +
                   ParShortAnswerText(answer.size(), sizeof(T)));
        return false;
    }
    // The answer passes through TempCache, so a read replaces an edit that was still pending.
    TempCache = static_cast<T>(value);
    CopyTempToData();
    return true;
}

template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::RequestModify(TOvraActor&, TBasicOvraService&, TParameterResponse Response) {
    const int sub = ParWriteSubCommand(this->FAddrUsage);
    if (sub < 0)
        return;
    MyAnsiString bytes = ParUPIDRequest(sub, this->FUPID);
    // The low byte goes first: 0x0102 in a two-byte choice is sent as 02 01. The unsigned cast
    // keeps a negative value from being widened with sign bits.
    ParAppendLE(bytes, static_cast<std::make_unsigned_t<T>>(TempCache), sizeof(T));
    this->FOwner->SetRequest(bytes, std::move(Response));
}

template <class Base, class T, class Child>
void TChoiceDirOf<Base, T, Child>::ProcessModify(TOvraActor& Actor, TBasicOvraService&, int Kind) {
    // After a failed write the edit stays in TempCache while getters keep giving the old
    // DataCache.
    if ((Kind == 1 && ParWriteSubCommand(this->FAddrUsage) >= 0 && Actor.GetResult() == 0) || Kind == 2)
        CopyTempToData();
}

// The template bodies stand in this source file, so each combination used elsewhere must be
// instantiated here; a new one without its line fails at link time.
template class TChoiceChildOf<TParameter, std::uint16_t>;
template class TChoiceChildOf<TParameter, std::uint8_t>;
template class TChoiceChildOf<TGenericBoolParameter, std::uint16_t>;
template class TChoiceChildOf<TGenericBoolParameter, std::int32_t>;
template class TChoiceChildOf<TGenericBoolParameter, std::uint8_t>;
template class TChoiceDirOf<TParameter, std::uint16_t, TEnumChild16Parameter>;
template class TChoiceDirOf<TParameter, std::uint8_t, TEnumChild8Parameter>;
// T sets the width: this directory reads, writes and range-checks two bytes.
template class TChoiceDirOf<TParameter, std::uint16_t, TEnumChild32Parameter>;
template class TChoiceDirOf<TGenericDirParameter, std::uint16_t, TRadioChildParameter>;
template class TChoiceDirOf<TGenericDirParameter, std::int32_t, TRadioChild32Parameter>;
template class TChoiceDirOf<TGenericDirParameter, std::uint16_t, TRadioChildBitParameter>;

// ------------------------------------------------------------------ enumerators

TEnumChild16Parameter::TEnumChild16Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceChildOf(AOwner, ARecord, {"TEnumChild16Parameter", "UInt16", "EnumChild16", 4}) {}
TEnumChild8Parameter::TEnumChild8Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceChildOf(AOwner, ARecord, {"TEnumChild8Parameter", "UInt8", "UInt8 EnumChild", 2}) {}
TEnumChild32Parameter::TEnumChild32Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceChildOf(AOwner, ARecord, {"TEnumChild32Parameter", "UInt32", "EnumChild32", 4}) {}

// The closing false reads "DefValue" unconditionally; the true lets an empty entered text leave
// the pending value alone.
TEnumDir16Parameter::TEnumDir16Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceDirOf(AOwner, ARecord, {"TEnumDir16Parameter", "UInt16 Enumerator", "UInt16 Enumerator Parameter", 4}, false, true) {}
TEnumDir8Parameter::TEnumDir8Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceDirOf(AOwner, ARecord, {"TEnumDir8Parameter", "UInt8 Enumerator", "UInt8 Enumerator Parameter", 2}, false, true) {}
// Here the first true allows a record without "DefValue".
TEnumDir32Parameter::TEnumDir32Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TChoiceDirOf(AOwner, ARecord, {"TEnumDir32Parameter", "UInt32 Enumerator", "UInt32 Enumerator Parameter", 4}, true, true) {}

MyAnsiString TEnumDir16Parameter::SelectedEntryCaption() const {
    // Asked first because GetSelectedChild can raise on a node that is not valid, whereas this
    // caption is simply empty then.
    if (!GetValid())
        return {};
    const TEnumChild16Parameter* child = GetSelectedChild();
    return child ? child->Caption() : MyAnsiString();
}

} // namespace vo
