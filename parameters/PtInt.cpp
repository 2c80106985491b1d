/*
 * Implements the integer parameter once as a template over its stored type and instantiates it for
 * six widths and signs. An entry passes from SetScaledValue through the parser of its display mode
 * and the type's range to SetIntValue, which checks the limits and fills TempCache. RequestModify
 * sends TempCache, and ProcessModify moves it to DataCache through CopyTempToData once the write
 * is accepted. A read takes the same last step: ProcessUpdate fills TempCache from the answer and
 * commits it at once. The value getters read DataCache and raise until a first commit has set
 * AttrValid.
 */
#include "parameters/PtInt.h"

#include "comm/OvraClnt.h"
#include "comm/WriteJournal.h"
#include "kernel/Debug.h"
#include "kernel/PropList.h"
#include "kernel/functions.h"
#include "parameters/ParSrv.h"
#include "parameters/UniSrv.h"
#include "storagelib/SL20Rec.h"

#include <limits>
#include <string>
#include <type_traits>

namespace vo {

namespace {

// "$…" or "0x…" (after blanks and a sign): a hexadecimal text.
bool IsHexText(const MyAnsiString& Text) {
    // The sign is skipped so that "-$10" counts as hexadecimal like "$10". Every index is tested
    // against the size first, so an empty or all-blank text gives false.
    std::size_t i = 0;
    while (i < Text.size() && Text[i] == ' ') ++i;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
        ++i;
    if (i < Text.size() && Text[i] == '$')
        return true;
    // Two characters must be left: a lone "0" is a decimal zero, and the size test keeps Text[i +
    // 1] inside the string.
    return i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X');
}

MyAnsiString RangeMessage(const char* TypeStr) {
    return MyAnsiString("Value out of range of ") + TypeStr + " type!";
}

} // namespace

// AClassName is kept as a bare pointer, so it must outlive the object; the constructors below pass
// string literals. Without a record the limits and the default stay 0, and SetIntValue then
// accepts 0 alone.
template <class T>
TIntParameterOf<T>::TIntParameterOf(TParameterService& AOwner, TSLRecord* ARecord, const char* AClassName,
                                    const char* ATypeStr)
    : TGenericIntParameter(AOwner, ARecord), FClassName(AClassName) {
    FSize = static_cast<std::int32_t>(sizeof(T));
    FTypeStr = ATypeStr;
    EnsurePropList().SetObjType(MyAnsiString(ATypeStr) + " Parameter");
    AddStrProperty("Name", 1);
    AddStrProperty("UPID", 2);
    if (!ARecord)
        return;
    // Stored cut to the width: the low bytes are kept.
    FMinValue = static_cast<T>(ARecord->GetIntWithName("MinValue"));
    // The cast wraps modulo the width: a stored 65535 becomes -1 in an SInt16 parameter and stays
    // 65535 in a UInt16 one.
    FMaxValue = static_cast<T>(ARecord->GetIntWithName("MaxValue"));
    FDefaultValue = static_cast<T>(ARecord->GetIntWithName("DefValue"));
}

// Guards the getters. It tests the valid attribute and not the value, because a DataCache of 0 may
// be a real reading or just the initial state.
template <class T>
void TIntParameterOf<T>::CheckValid() const {
    if (!GetValid())
        RaiseNotValid();
}

template <class T>
std::int64_t TIntParameterOf<T>::GetIntValue() const {
    CheckValid();
    return DataCache;
}

template <class T>
double TIntParameterOf<T>::GetValue(TUnitSystem US) const {
    CheckValid();
    return Unit().IntToVal(US, DataCache);
}

// Default and limits come from the record, yet this getter and the four after it raise while no
// value has been committed. GetDefaultValue, MinLimit and MaxLimit return the same numbers as
// integers without that check.
template <class T>
double TIntParameterOf<T>::GetDefaultValueDouble(TUnitSystem US) const {
    CheckValid();
    return Unit().IntToVal(US, FDefaultValue);
}

template <class T>
double TIntParameterOf<T>::GetMinValueDouble(TUnitSystem US) const {
    CheckValid();
    return Unit().IntToVal(US, FMinValue);
}

template <class T>
double TIntParameterOf<T>::GetMaxValueDouble(TUnitSystem US) const {
    CheckValid();
    return Unit().IntToVal(US, FMaxValue);
}

template <class T>
std::int64_t TIntParameterOf<T>::GetMinValueInt() const {
    CheckValid();
    return FMinValue;
}

template <class T>
std::int64_t TIntParameterOf<T>::GetMaxValueInt() const {
    CheckValid();
    return FMaxValue;
}

// Changes the pending value only; DataCache and the attributes wait for CopyTempToData. US serves
// just the wording of the two errors, since Value is already the raw integer.
template <class T>
void TIntParameterOf<T>::SetIntValue(TUnitSystem US, std::int64_t Value) {
    const TDeviceUnit& unit = Unit();
    // Both comparisons are made in 64 bits, before the cast: 256 for a UInt8 is refused as too big
    // instead of wrapping to 0. Past them Value lies between two numbers of type T, so the cast
    // loses nothing.
    if (Value < static_cast<std::int64_t>(FMinValue))
        throw EParameterMinValueError("Value is too small. The minimum is " + unit.IntToValStr(US, FMinValue) + " " +
                                      unit.GetUnitCaption(US));
    if (Value > static_cast<std::int64_t>(FMaxValue))
        throw EParameterMaxValueError("Value is too big. The maximum is " + unit.IntToValStr(US, FMaxValue) + " " +
                                      unit.GetUnitCaption(US));
    TempCache = static_cast<T>(Value);
}

// Returns 64 bits so that a number too large for T reaches the caller's range check unchanged.
template <class T>
std::int64_t TIntParameterOf<T>::ParseInteger(const MyAnsiString& Text) const {
    // The upper half of the unsigned 32-bit range, such as 4294967295, does not fit a signed
    // 32-bit integer, hence the 64-bit parser.
    if constexpr (std::is_same_v<T, std::uint32_t>) {
        return StrToInt64(Text);
    } else if constexpr (std::is_signed_v<T> && sizeof(T) < 4) {
        const std::int32_t v = StrToInt(Text);
        // A hexadecimal text is the value's bit pattern: $FF enters -1. A
        // decimal text must already lie in the type's range.
        if (IsHexText(Text))
            return static_cast<T>(v);
        // Not cast: "200" for an SInt8 comes back as 200 and fails the range check in
        // SetScaledValue, where a cast would have turned it into -56.
        return v;
    } else {
        return StrToInt(Text);
    }
}

// Each mode only produces raw; the checks after the branches are common to all of them. An
// exception anywhere leaves TempCache untouched, because SetIntValue assigns it last.
template <class T>
void TIntParameterOf<T>::SetScaledValue(const MyAnsiString& Text, TUnitSystem US, const MyAnsiString& DisplayMode) {
    std::int64_t raw = 0;
    if (DisplayMode == "SCALED") {
        raw = Unit().ValStrToInt(Text, US);
    } else if (DisplayMode == "DEC" || DisplayMode == "HEX") {
        raw = ParseInteger(Text);
    } else if (DisplayMode == "BIN") {
        raw = BinaryToInt(Text);
    } else if (DisplayMode == "ASCII" && std::is_same_v<T, std::uint32_t>) {
        // Bytes without a picture are shown, and may be typed, as "[00h]".
        const MyAnsiString bytes = BytesFromPrintable(Text);
        // A byte beyond FSize would also make the shift below negative, which is undefined in C++.
        if (bytes.size() > static_cast<std::size_t>(FSize))
            throw Exception("String too long! Maximal MyAnsiString length is " + std::to_string(FSize));
        // The first character takes the highest byte and missing ones leave zeros at the low end:
        // "AB" gives 0x41420000. The sum is built in 64 bits, so a first byte of 0x80 or more does
        // not turn it negative.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            raw += static_cast<std::int64_t>(static_cast<unsigned char>(bytes[i])) << ((FSize - 1 - static_cast<int>(i)) * 8);
    } else {
        throw Exception(MyAnsiString(FTypeStr) + " parameters take no entry in display mode '" + DisplayMode + "'");
    }
    // The limits lie within the type's range, so SetIntValue would refuse these values too.
    // Testing here first names the type in the message: 300 for a UInt8 is out of range of the
    // type, whatever its maximum.
    if (raw < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        raw > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        throw Exception(RangeMessage(FTypeStr.c_str()));
    SetIntValue(US, raw);
}

template <class T>
void TIntParameterOf<T>::LimitText(TValueRec& V, T Value, TUnitSystem US, const MyAnsiString& DisplayMode) const {
    V.UnitStr.clear();
    if (DisplayMode == "SCALED") {
        V.ValueStr = Unit().IntToValStr(US, Value).substr(0, ValueStrMax);
        V.UnitStr = Unit().GetUnitCaption(US).substr(0, UnitStrMax);
    } else if (DisplayMode == "HEX") {
        V.ValueStr = HexText(Value, FSize);
    } else if (DisplayMode == "DEC") {
        V.ValueStr = std::to_string(static_cast<std::int64_t>(Value));
    } else if (DisplayMode == "BIN") {
        V.ValueStr = IntToBinary(Value, FSize);
    }
}

template <class T>
TParameter::TDriveValueWords TIntParameterOf<T>::DriveValueWords() const {
    // Unit, size and display mode are captured by value and "this" is not, so the function does
    // not depend on this object afterwards. It keeps the display mode that was set when it was
    // made.
    return [unit = Unit(), size = FSize, mode = GetDisplayModeStr()](const MyAnsiString& Bytes, TUnitSystem US) {
        if (Bytes.empty())
            return RedoValueText(Bytes);
        TValueRec v;
        // The cast restores the sign from the bit pattern: the byte 0xFF becomes -1 for an SInt8
        // and 255 for a UInt8.
        IntValueText(v, static_cast<T>(ParReadLE(Bytes, sizeof(T))), US, mode, unit, size);
        return v.UnitStr.empty() ? v.ValueStr : v.ValueStr + " " + v.UnitStr;
    };
}

template <class T>
void TIntParameterOf<T>::GetDefaultStr(TValueRec& V, TUnitSystem US, const MyAnsiString& DisplayMode) const {
    LimitText(V, FDefaultValue, US, DisplayMode);
}

template <class T>
void TIntParameterOf<T>::GetMinValueStr(TValueRec& V, TUnitSystem US, const MyAnsiString& DisplayMode) const {
    LimitText(V, FMinValue, US, DisplayMode);
}

template <class T>
void TIntParameterOf<T>::GetMaxValueStr(TValueRec& V, TUnitSystem US, const MyAnsiString& DisplayMode) const {
    LimitText(V, FMaxValue, US, DisplayMode);
}

// Goes through the limit check, so a default outside the limits raises before anything is
// committed. Nothing is sent from here.
template <class T>
void TIntParameterOf<T>::SetDefaultValue(TUnitSystem US) {
    SetIntValue(US, FDefaultValue);
    CopyTempToData();
}

template <class T>
void TIntParameterOf<T>::CopyTempToData() {
    // The validity test matters for a first value equal to the initial 0: without it the early
    // return would leave the parameter not valid.
    if (TempCache == DataCache && GetValid())
        return;
    DataCache = TempCache;
    SetAttrFlag(AttrChanged | AttrValid);
}

template <class T>
void TIntParameterOf<T>::RequestUpdate(TOvraActor&, TBasicOvraService&, TParameterResponse Response) {
    // A negative subcommand ends the request here: nothing is sent and Response is not called.
    const int sub = ParReadSubCommand(FAddrUsage);
    if (sub < 0)
        return;
    // Any size is the answer: a longer one gives its first bytes, a shorter
    // one fails the read in words naming both sizes (ProcessUpdate).
    FOwner->GetRequest(ParUPIDRequest(sub, FUPID), std::move(Response));
}

// Returns false only for an answer too short for the type. A failed request, or a parameter
// without a read flag, returns true and changes nothing.
template <class T>
bool TIntParameterOf<T>::ProcessUpdate(TOvraActor& Actor, TBasicOvraService&) {
    if (!(FAddrUsage & (AddrRomRead | AddrRamRead)) || Actor.GetResult() != 0)
        return true;
    const MyAnsiString answer = FOwner->GetResponse(Actor);
    std::uint64_t value = 0;
    if (!ParValueFromAnswer(answer, sizeof(T), value)) {
        // An answer too short carries no value: the old one and its
        // validity stay.
        FOwner->AnswerCarriesNoValue(ParShortAnswerText(answer.size(), sizeof(T)));
        LogWarning(MyAnsiString(ClassName()) + ".ProcessUpdate: UPID " + UPIDText(FUPID) + ": " +
                   ParShortAnswerText(answer.size(), sizeof(T)));
        return false;
    }
    // A successful read also replaces an entry that was still pending.
    TempCache = static_cast<T>(value);
    CopyTempToData();
    return true;
}

template <class T>
void TIntParameterOf<T>::RequestModify(TOvraActor&, TBasicOvraService&, TParameterResponse Response) {
    const int sub = ParWriteSubCommand(FAddrUsage);
    if (sub < 0)
        return;
    MyAnsiString bytes = ParUPIDRequest(sub, FUPID);
    // The cast to the unsigned type of the same width stops sign extension when the value is
    // widened: -2 of an SInt16 goes out as 0xFFFE.
    ParAppendLE(bytes, static_cast<std::make_unsigned_t<T>>(TempCache), sizeof(T));
    FOwner->SetRequest(bytes, std::move(Response));
}

// Kind 1 commits only with a write flag and a result of 0, Kind 2 commits without looking at the
// actor, and another Kind leaves the value pending.
template <class T>
void TIntParameterOf<T>::ProcessModify(TOvraActor& Actor, TBasicOvraService&, int Kind) {
    if (Kind == 1) {
        if ((FAddrUsage & (AddrRomWrite | AddrRamWrite)) && Actor.GetResult() == 0)
            CopyTempToData();
    } else if (Kind == 2) {
        CopyTempToData();
    }
}

// The member bodies exist only in this source, and the header declares these six instantiations
// extern. A further type needs a line in both places, or its users fail to link.
template class TIntParameterOf<std::uint8_t>;
template class TIntParameterOf<std::int8_t>;
template class TIntParameterOf<std::uint16_t>;
template class TIntParameterOf<std::int16_t>;
template class TIntParameterOf<std::uint32_t>;
template class TIntParameterOf<std::int32_t>;

TUInt8Parameter::TUInt8Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TIntParameterOf(AOwner, ARecord, "TUInt8Parameter", "UInt8") {}
TSInt8Parameter::TSInt8Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TIntParameterOf(AOwner, ARecord, "TSInt8Parameter", "SInt8") {}
TUInt16Parameter::TUInt16Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TIntParameterOf(AOwner, ARecord, "TUInt16Parameter", "UInt16") {}
TSInt16Parameter::TSInt16Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TIntParameterOf(AOwner, ARecord, "TSInt16Parameter", "SInt16") {}
TUInt32Parameter::TUInt32Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TIntParameterOf(AOwner, ARecord, "TUInt32Parameter", "UInt32") {}
TSInt32Parameter::TSInt32Parameter(TParameterService& AOwner, TSLRecord* ARecord)
    : TIntParameterOf(AOwner, ARecord, "TSInt32Parameter", "SInt32") {}

} // namespace vo
