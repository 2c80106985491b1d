/*
 * Keeps one drive variable as little-endian bytes in a cache and translates between those bytes,
 * display text and numbers. Text entered through SetValueStr passes DispToBin, which may raise,
 * and then SetDataCache, which fits or checks the length before SetRawDataCache marks the value
 * valid; GetValueStr goes back through BinToDisp. The constructors build up a record template and
 * a property list, from which NewConfig makes configuration records and the property editor
 * reaches the fields by numeric ident. SetConfig clears the old configuration before it reads the
 * new one, because clearing also drops the valid flag. Changes run inside TUpdate brackets on the
 * shared owner, and CreateVarItem picks the class from the type name.
 */
#include "parameters/varItem.h"

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "kernel/AnsiFormat.h"
#include "kernel/HexBytes.h"
#include "kernel/PropItms.h"
#include "kernel/PropList.h"
#include "kernel/ShellServices.h"
#include "kernel/functions.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/VelFloat.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Rec.h"

namespace vo {

namespace {

constexpr const char* DataLengthTooBig = "Data length to big for this data type";

MyAnsiString Dec(std::int64_t V) { return std::to_string(V); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A text of blanks alone comes out empty: b runs to the end and e then stops at b.
MyAnsiString TrimBlanks(const MyAnsiString& S) {
    std::size_t b = 0, e = S.size();
    while (b < e && IsBlank(S[b])) ++b;
    while (e > b && IsBlank(S[e - 1])) --e;
    return S.substr(b, e - b);
}

// Only the ASCII letters change, one character for one, so the length stays the same and offsets
// into the result also fit the original text.
MyAnsiString Upper(MyAnsiString S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return S;
}

// The first N bytes (fewer when S is shorter) as an unsigned little-endian value.
std::uint64_t LeValue(const MyAnsiString& S, int N) {
    std::uint64_t v = 0;
    const int n = std::min<int>(N, static_cast<int>(S.size()));
    // Folding starts at the highest index so that byte 0 ends up lowest: the bytes 34 12 give
    // 0x1234.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(S[static_cast<std::size_t>(i)]);
    return v;
}

// Flipping the sign bit and subtracting it again carries it through the upper bits. With 8 bits,
// 0xFE becomes 0x7E and then -2, while 0x7F becomes 0xFF and then 127 again. 64 bits return early,
// since a shift by the full width is undefined.
std::int64_t SignExtend(std::uint64_t V, int Bits) {
    if (Bits >= 64) return static_cast<std::int64_t>(V);
    const std::uint64_t sign = std::uint64_t{1} << (Bits - 1);
    const std::uint64_t mask = (std::uint64_t{1} << Bits) - 1;
    V &= mask;
    return static_cast<std::int64_t>((V ^ sign) - sign);
}

// Eight bytes are a case of their own because shifting a 64-bit value by 64 is undefined. Two
// bytes give 0xFFFF.
std::uint64_t WidthMask(int Bytes) {
    return Bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * Bytes)) - 1;
}

// A hexadecimal entry: blanks and tabs around it dropped, an empty text
// refused, a last "h"/"H" dropped, read with a "$" in front.
std::int64_t ReadHexEntry(const MyAnsiString& S) {
    MyAnsiString t = TrimBlanks(S);
    if (t.empty()) throw EConvertError("Invalid Hexadecimal Value!");
    if (t.back() == 'h' || t.back() == 'H') t.pop_back();
    // A "$" the user typed is kept and not doubled, so "1Fh", "1F" and "$1F" all reach StrToInt64
    // as "$1F".
    if (t.empty() || t.front() != '$') t.insert(0, "$");
    return StrToInt64(t);
}

[[noreturn]] void RangeError(int Bytes) {
    throw EConvertError("Value out of " + std::to_string(8 * Bytes) + " bit integer range!");
}

// Nearest integer, halves to even; a result outside 64 bits is refused.
std::int64_t RoundToInt64(double V) {
    const double r = std::nearbyint(V);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The upper bound is exclusive because 2^63 itself does not fit, and the largest
    // 64-bit integer has no exact double.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EConvertError("'" + FloatToStrGeneral(V) + "' is not a valid integer value");
    return static_cast<std::int64_t>(r);
}

// Strict hexadecimal digits of an address text.
std::uint64_t ParseAddrHex(const MyAnsiString& S, std::uint64_t Max) {
    const auto bad = [&] { return EConvertError("'" + S + "' is not a valid integer value"); };
    // Sixteen digits fill the 64-bit accumulator exactly; a longer text would shift its leading
    // digits out unnoticed and could then pass the test against Max.
    if (S.empty() || S.size() > 16) throw bad();
    std::uint64_t v = 0;
    for (char c : S) {
        const int d = HexDigitValue(c);
        if (d < 0)
            throw bad();
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    if (v > Max) throw bad();
    return v;
}

// The configuration readers ask this first, so that a field absent from the record leaves the
// member as it was.
bool Has(const TSLNamedCollection& Conf, const char* Name) { return Conf.GetIndexOfName(Name) >= 0; }

MyAnsiString ZeroBytes(int N) { return MyAnsiString(static_cast<std::size_t>(N), '\0'); }

} // namespace

// ================================================================== TVarItem

TVarItem::TVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : FVarSourceType(ASourceType), FRecDef(MakeRef<TSLDictionary>()),
      FPropList(std::make_unique<TPropertyList>()), FOwner(&AOwner), FParent(AParent) {
    SetFlag(vfCreated);
    SetFlag(vfVisible);
    // These fields are the template from which NewConfig creates its records; derived constructors
    // add their own, such as "Scale" or "MaxSize". The numbers for UPID and UUID start at -1, the
    // same mark ClearConfig uses for "none".
    TSLDictionary& d = *FRecDef;
    const auto str = [&](const char* Name) { d.SetObjWithName(Name, MakeRef<TSLString>("").Get()); };
    const auto num = [&](const char* Name, std::int64_t V) { d.SetObjWithName(Name, MakeRef<TSLLongint>(V).Get()); };
    str("Name");
    str("Address");
    str("Caption");
    str("Data");
    str("VarType");
    str("DisplayMode");
    num("Permission", 0);
    num("AddrUsage", 0);
    num("UPID", -1);
    num("UUID", -1);
    num("MaxValue", 0);
    num("MinValue", 0);
    num("DefValue", 0);

    const bool user = FVarSourceType == vstUserDefined;
    // The number after the name is the ident that the property hands back to GetStrVarProp and
    // SetStrVarProp, so it has to match a case label there. Name and address can be edited for a
    // user-defined variable only.
    AddStrProperty("Name", 2, user);
    if (user)
        AddStrProperty("Address (HEX)", 1, true);
    else
        AddStrProperty("UPID", 14, false);
}

TVarItem::~TVarItem() = default;

// Called from the derived constructors, after the base constructor has created FRecDef and
// FPropList. It sets the type name in the item and in the record template together. Where a
// derived class calls it again, as TBool16VarItem does after TBoolVarItem, the later call wins.
void TVarItem::InitType(const char* AVarType, int ALength, int ADataDefault, const char* AObjType) {
    FVarType = AVarType;
    FRecDef->SetIdent(AVarType);
    SetDataLength(ALength);
    // A type that passes 0 keeps the empty "Data" default of the base constructor.
    if (ADataDefault > 0) FRecDef->SetStrWithName("Data", ZeroBytes(ADataDefault));
    FPropList->SetObjType(AObjType);
}

// The record fields exist for all source types, but the editable properties only for user-defined
// variables: a vstSystem variable takes scale, offset and unit from its device unit, so an edit
// would have no effect there.
void TVarItem::AddScaleFields() {
    FRecDef->SetObjWithName("Offset", MakeRef<TSLDouble>(0.0).Get());
    FRecDef->SetObjWithName("Scale", MakeRef<TSLDouble>(1.0).Get());
    FRecDef->SetObjWithName("UnitStr", MakeRef<TSLString>("").Get());
    if (FVarSourceType != vstUserDefined) return;
    AddDblProperty("Offset", 5, true);
    AddDblProperty("Scale", 4, true);
    AddStrProperty("UnitStr", 6, true);
    AddStrProperty("DisplayMode", 13, true);
    TPropertyItem& mode = FPropList->GetItemWithName("DisplayMode");
    mode.SetViewer("COMBO");
    // BinToDisp and DispToBin compare FDisplayMode with these exact upper-case words; a word added
    // here needs a branch in both.
    mode.SetComboListStr("SCALED,DEC,HEX,BIN");
}

// A property that is not writable gets an empty setter. The callbacks cast without a check, so the
// object passed to them must be a TVarItem.
void TVarItem::AddStrProperty(const MyAnsiString& AName, int AIdent, bool AWritable) {
    TSetString set;
    if (AWritable)
        set = [](TObject* O, int Id, const MyAnsiString& V) { static_cast<TVarItem*>(O)->SetStrVarProp(Id, V); };
    FPropList->Add<TStringProperty>(AName).Setup(
        [](TObject* O, int Id) { return static_cast<TVarItem*>(O)->GetStrVarProp(Id); }, std::move(set), AIdent);
}

void TVarItem::AddDblProperty(const MyAnsiString& AName, int AIdent, bool AWritable) {
    TSetDouble set;
    if (AWritable) set = [](TObject* O, int Id, double V) { static_cast<TVarItem*>(O)->SetDblVarProp(Id, V); };
    FPropList->Add<TDoubleProperty>(AName).Setup(
        [](TObject* O, int Id) { return static_cast<TVarItem*>(O)->GetDblVarProp(Id); }, std::move(set), AIdent);
}

void TVarItem::AddIntProperty(const MyAnsiString& AName, int AIdent, bool AWritable) {
    TSetLongint set;
    if (AWritable)
        set = [](TObject* O, int Id, std::int32_t V) { static_cast<TVarItem*>(O)->SetIntVarProp(Id, V); };
    FPropList->Add<TLongintProperty>(AName).Setup(
        [](TObject* O, int Id) { return static_cast<TVarItem*>(O)->GetIntVarProp(Id); }, std::move(set), AIdent);
}

// An empty result can mean that no valid value is cached, not just that the value is an empty
// string.
MyAnsiString TVarItem::GetValueStr() const { return CheckFlag(vfValid) ? BinToDisp(FData) : MyAnsiString(); }

// DispToBin runs first, so a text it refuses leaves the cache untouched. Only the cache changes
// here; sending the value to the drive is asked for separately through RequestWrite.
void TVarItem::SetValueStr(const MyAnsiString& Value) { SetDataCache(DispToBin(Value)); }

// These defaults raise, so a derived class that is displayed or edited has to override them.
// GetRawDataStr merely returns an empty text.
MyAnsiString TVarItem::BinToDisp(const MyAnsiString&) const { throw EAbstractError(); }
MyAnsiString TVarItem::DispToBin(const MyAnsiString&) const { throw EAbstractError(); }
std::int64_t TVarItem::BinToInt(const MyAnsiString&) const { throw EAbstractError(); }
MyAnsiString TVarItem::GetRawDataStr(const MyAnsiString&) const { return {}; }

// Stores the bytes as they come, without fitting their length, so callers adjust or check it
// first. New data also ends a failed-read state, which keeps vfValid and vfReadFailed from being
// set together here.
void TVarItem::SetRawDataCache(const MyAnsiString& S) {
    TUpdate update(*FOwner);
    FData = S;
    SetFlag(vfChanged);
    SetFlag(vfValid);
    ClearFlag(vfReadFailed);
}

void TVarItem::SetDataCache(const MyAnsiString& S) {
    // The cache keeps the data length: longer bytes are cut, shorter ones
    // (a value in fewer little-endian bytes) are zero-extended, so that one
    // short answer cannot shrink the variable for good.
    MyAnsiString data = S.substr(0, FSize);
    // With a data length of 2, the single byte 05 becomes 05 00, and four bytes are cut to the
    // first two.
    data.resize(FSize, '\0');
    // Equal bytes are skipped only when they are already valid. After ClearConfig the old bytes
    // are still in FData, and the same data must get through to set vfValid again.
    if (data == FData && CheckFlag(vfValid)) return;
    SetRawDataCache(data);
}

// FSize holds 8 bits, so the length has to be within 0 to 255 for FSize and the size of FData to
// agree. Resizing keeps the leading bytes and fills new ones with zero.
void TVarItem::SetDataLength(int ALength) {
    FSize = static_cast<std::uint8_t>(ALength);
    FData.resize(static_cast<std::size_t>(std::max(ALength, 0)), '\0');
}

int TVarItem::GetDataSize() const {
    // A string reports its configured maximum, not the bytes held, because
    // TStringVarItem::SetDataCache accepts shorter data without padding it.
    if (Cp1252UpperCase(FVarType) == "STRING") return FMaxSize & 0xFF;
    return static_cast<int>(FData.size());
}

// Flags are bit positions, not masks: flag 3 sets 0x0008. Numbers outside 0 to 15 are ignored here
// and in ClearFlag, and CheckFlag answers false for them.
void TVarItem::SetFlag(int AFlag) noexcept {
    if (AFlag >= 0 && AFlag <= 15) FFlagSet = static_cast<std::uint16_t>(FFlagSet | (1u << AFlag));
}

void TVarItem::ClearFlag(int AFlag) noexcept {
    if (AFlag >= 0 && AFlag <= 15) FFlagSet = static_cast<std::uint16_t>(FFlagSet & ~(1u << AFlag));
}

bool TVarItem::CheckFlag(int AFlag) const noexcept {
    return AFlag >= 0 && AFlag <= 15 && (FFlagSet & (1u << AFlag)) != 0;
}

// The change is reported even when the new caption equals the old one. SetAddress and SetBitAddr
// follow the same pattern: open the bracket, store, mark vfModified, tell the owner.
void TVarItem::SetCaption(const MyAnsiString& Value) {
    TUpdate update(*FOwner);
    FCaption = Value;
    SetFlag(vfModified);
    FOwner->AddChangeInfo(vciModified);
}

void TVarItem::SetAddress(std::uint32_t Value) {
    TUpdate update(*FOwner);
    FAddress = Value;
    SetFlag(vfModified);
    FOwner->AddChangeInfo(vciModified);
}

void TVarItem::SetBitAddr(std::uint8_t Value) {
    TUpdate update(*FOwner);
    FBitAddr = Value;
    SetFlag(vfModified);
    FOwner->AddChangeInfo(vciModified);
}

// The upper word appears only when it is needed: 0x1234 gives "1234" and 0x12345 gives
// "0001:2345". A Bool16 adds its bit as a hexadecimal digit, so bit 10 ends in ".A".
MyAnsiString TVarItem::GetAddrStr() const {
    MyAnsiString r = HexText(FAddress & 0xFFFF, 4);
    if (FAddress > 0xFFFF) r = HexText(FAddress >> 16, 4) + ":" + r;
    if (Cp1252UpperCase(FVarType) == "BOOL16") r += "." + HexText(FBitAddr, 1);
    return r;
}

// Reads what GetAddrStr writes: "0001:2345.A" gives address 0x12345 and bit 10. The colon is
// simply removed, so the part after it needs its four digits. A text without a dot sets the bit to
// 0, and one without an address part sets the address to 0.
void TVarItem::SetAddrStr(const MyAnsiString& Value) {
    MyAnsiString t = Value;
    if (const auto colon = t.find(':'); colon != MyAnsiString::npos) t.erase(colon, 1);
    std::uint8_t bit = 0;
    if (const auto dot = t.find('.'); dot != MyAnsiString::npos) {
        bit = static_cast<std::uint8_t>(ParseAddrHex(t.substr(dot + 1), 0xFF));
        t.erase(dot);
    }
    const auto address = t.empty() ? 0u : static_cast<std::uint32_t>(ParseAddrHex(t, 0xFFFFFFFF));
    // Parsing is finished before the bracket opens, so a malformed text changes neither the bit
    // nor the address. The bracket spans both setters, which open their own inside it.
    TUpdate update(*FOwner);
    SetBitAddr(bit);
    SetAddress(address);
}

// A user-defined variable has no name of its own and gets one from caption, decimal address and
// bit: "Speed" at 0x1234, bit 0, is "Speed_4660_0".
MyAnsiString TVarItem::GetVarName() const {
    if (FVarSourceType == vstUserDefined) return FCaption + "_" + Dec(FAddress) + "_" + Dec(FBitAddr);
    return FName;
}

// The unit is looked up on each call and not kept. Callers must expect nullptr, either because the
// variable is not a vstSystem one or because the owner finds no unit for FUUID.
TDeviceUnit* TVarItem::GetDevUnit() const {
    return FVarSourceType == vstSystem ? FOwner->GetUnitWithUUID(FUUID) : nullptr;
}

// For a vstSystem variable the result follows the unit system currently selected. Without a unit,
// scale 1 and offset 0 leave the number unchanged.
double TVarItem::GetScale() const {
    if (FVarSourceType != vstSystem) return FScale;
    const TDeviceUnit* unit = GetDevUnit();
    return unit ? unit->GetUnitInfo(UnitManager().GetUnitSystem()).Scale : 1.0;
}

double TVarItem::GetOffset() const {
    if (FVarSourceType != vstSystem) return FOffset;
    const TDeviceUnit* unit = GetDevUnit();
    return unit ? unit->GetUnitInfo(UnitManager().GetUnitSystem()).Offset : 0.0;
}

MyAnsiString TVarItem::GetUnitStr() const {
    if (FVarSourceType != vstSystem) return FUnitStr;
    const TDeviceUnit* unit = GetDevUnit();
    return unit ? unit->GetUnitCaption(UnitManager().GetUnitSystem()).substr(0, UnitStrMax) : MyAnsiString();
}

// Refused while the owner's update is running, and before anything is marked, so a refused request
// leaves no flag behind. Owner and parent are told as well as the item, which lets them see that
// something below them is waiting. RequestWrite works the same way with vfWriteReq.
void TVarItem::RequestRead() {
    if (FOwner->GetUpdateRunning()) throw Exception("internal error");
    FOwner->SetUpdateRequest();
    if (FParent) FParent->SetUpdateRequest();
    SetFlag(vfReadReq);
}

void TVarItem::RequestWrite() {
    if (FOwner->GetUpdateRunning()) throw Exception("internal error");
    FOwner->SetUpdateRequest();
    if (FParent) FParent->SetUpdateRequest();
    SetFlag(vfWriteReq);
}

// Only marks the item and informs the owner; the object is not freed here, so pointers to it stay
// usable after this call.
void TVarItem::Delete() {
    TUpdate update(*FOwner);
    SetFlag(vfDeleted);
    FOwner->AddChangeInfo(vciDeleted);
}

// First step of the SetConfig methods, so that fields missing from the new record do not keep old
// captions, addresses or UPIDs. The bytes in FData stay but no longer count as valid. The master
// UPID, scale, offset and unit text are not reset.
void TVarItem::ClearConfig() {
    SetCaption("");
    SetAddress(0);
    SetBitAddr(0);
    FUUID = -1;
    FDeviceUPID = -1;
    ClearFlag(vfValid);
    ClearFlag(vfBoolean);
}

TRef<TSLRecord> TVarItem::GetConfig() const { return nullptr; }

void TVarItem::SetConfig(const TSLNamedCollection&) { throw EAbstractError(); }

// Fills in what the types have in common; the GetConfig overrides add their own fields to the
// record returned. A user-defined variable is identified by its address text, the others by their
// device UPID.
TRef<TSLRecord> TVarItem::NewConfig() const {
    TRef<TSLRecord> r = MakeRef<TSLRecord>(FRecDef.Get());
    r->SetStrWithName("VarType", FVarType);
    r->SetStrWithName("Caption", FCaption);
    r->SetIntWithName("Permission", FPermission);
    r->SetStrWithName("Data", FData);
    if (FVarSourceType == vstUserDefined)
        r->SetStrWithName("Address", GetAddrStr());
    else
        r->SetIntWithName("UPID", FDeviceUPID);
    return r;
}

// The two switches let a type leave out the display mode or the data; a Bool, for instance, takes
// data only when user-defined. SetDataCache fits or checks the bytes against the current length,
// so that has to be set before this call. "VarType" replaces only the name, not the class or the
// length.
void TVarItem::ReadCommonConfig(const TSLNamedCollection& Conf, bool ADisplayMode, bool AData) {
    if (Has(Conf, "Caption")) SetCaption(Conf.GetStrWithName("Caption"));
    if (ADisplayMode && Has(Conf, "DisplayMode")) FDisplayMode = Conf.GetStrWithName("DisplayMode");
    if (Has(Conf, "AddrUsage")) FAddrUsage = static_cast<std::uint16_t>(Conf.GetIntWithName("AddrUsage"));
    if (Has(Conf, "Permission")) FPermission = static_cast<std::uint8_t>(Conf.GetIntWithName("Permission"));
    if (AData && Has(Conf, "Data")) SetDataCache(Conf.GetStrWithName("Data"));
    if (Has(Conf, "VarType")) FVarType = Conf.GetStrWithName("VarType");
}

void TVarItem::ReadAddressConfig(const TSLNamedCollection& Conf) {
    if (FVarSourceType == vstUserDefined) {
        if (Has(Conf, "Address")) SetAddrStr(Conf.GetStrWithName("Address"));
        return;
    }
    const auto upid = static_cast<std::int32_t>(Conf.GetIntWithName("UPID"));
    // "UPID" is the master number. "DEVICE_UPID", when present, is the number on this drive: UPID
    // 100 with DEVICE_UPID 250 gives master 100 and device 250, while without it both are 100.
    FDeviceUPID =
        Has(Conf, "DEVICE_UPID") ? static_cast<std::int32_t>(Conf.GetIntWithName("DEVICE_UPID")) : upid;
    FMasterUPID = upid;
}

void TVarItem::SetInfoStrings(const TSLNamedCollection& Conf) {
    if (!Has(Conf, "HelpTextDict")) return;
    // An entry of another kind under this name is ignored, and empty texts are left out of the
    // property list.
    const auto* texts = dynamic_cast<const TSLNamedCollection*>(Conf.GetObjWithName("HelpTextDict"));
    if (!texts) return;
    for (int i = 0; i < texts->GetCount(); ++i) {
        const MyAnsiString text = texts->GetStrAtIndex(i);
        if (!text.empty()) FPropList->AddInfoStringListItem(texts->GetNameAtIndex(i), text);
    }
}

// An ident means the same here as in the double and integer variants below, so one field can be
// offered as any of these property types. Unknown idents give an empty text or 0.
MyAnsiString TVarItem::GetStrVarProp(int Ident) const {
    switch (Ident) {
    case 1: return GetAddrStr();
    case 2: return FCaption;
    case 3: return GetValueStr();
    case 4: return PropFloatToStr(GetScale());
    case 5: return PropFloatToStr(GetOffset());
    case 6: return GetUnitStr();
    case 10: return Dec(FMaxSize);
    case 13: return FDisplayMode;
    case 14:
        if (ShellServices().UPIDDispMode() == "HEX")
            return HexText(static_cast<std::uint32_t>(FDeviceUPID), 4) + "h";
        return Dec(FDeviceUPID);
    default: return {};
    }
}

// Idents without a case, such as 14 for the UPID, are ignored. The conversions in cases 1, 3, 4, 5
// and 10 run before their field is stored, so a text they refuse leaves that field unchanged.
void TVarItem::SetStrVarProp(int Ident, const MyAnsiString& Value) {
    TUpdate update(*FOwner);
    switch (Ident) {
    case 1: SetAddrStr(Value); break;
    case 2: SetCaption(Value); break;
    case 3: SetValueStr(Value); break;
    case 4: FScale = PropStrToFloat(Value); break;
    case 5: FOffset = PropStrToFloat(Value); break;
    case 6: FUnitStr = Value.substr(0, UnitStrMax); break;
    case 10: FMaxSize = PropStrToInt(Value); break;
    case 13: FDisplayMode = Value; break;
    default: break;
    }
}

double TVarItem::GetDblVarProp(int Ident) const {
    switch (Ident) {
    case 4: return GetScale();
    case 5: return GetOffset();
    case 10: return FMaxSize;
    default: return 0.0;
    }
}

void TVarItem::SetDblVarProp(int Ident, double Value) {
    TUpdate update(*FOwner);
    switch (Ident) {
    case 4: FScale = Value; break;
    case 5: FOffset = Value; break;
    case 10: FMaxSize = static_cast<std::int32_t>(RoundToInt64(Value)); break;
    default: break;
    }
}

// Scale and offset come from the item's own fields here, not from the unit, and are rounded with
// halves to even: 2.5 reads as 2.
std::int32_t TVarItem::GetIntVarProp(int Ident) const {
    switch (Ident) {
    case 4: return static_cast<std::int32_t>(RoundToInt64(FScale));
    case 5: return static_cast<std::int32_t>(RoundToInt64(FOffset));
    case 10: return FMaxSize;
    default: return 0;
    }
}

void TVarItem::SetIntVarProp(int Ident, std::int32_t Value) {
    TUpdate update(*FOwner);
    switch (Ident) {
    case 4: FScale = Value; break;
    case 5: FOffset = Value; break;
    case 10: FMaxSize = Value; break;
    default: break;
    }
}

// ================================================================== TIntVarItem

TIntVarItem::TIntVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TVarItem(AOwner, AParent, ASourceType) {
    AddScaleFields();
}

// A user-defined raw value of 10 with scale 0.5 and offset 2 shows as 7. A vstSystem variable
// whose unit is not found gives an empty text rather than an unscaled number that could be
// mistaken for a physical one.
MyAnsiString TIntVarItem::ScaledText(std::int64_t V) const {
    MyAnsiString text;
    if (FVarSourceType == vstSystem) {
        const TDeviceUnit* unit = GetDevUnit();
        if (!unit) return {};
        text = unit->IntToValStr(UnitManager().GetUnitSystem(), V);
    } else {
        text = FloatToStrGeneral(FScale * static_cast<double>(V) + FOffset);
    }
    const MyAnsiString unitText = GetUnitStr();
    if (!unitText.empty()) text += " " + unitText;
    return text;
}

// The inverse of ScaledText. WholeText means that all of S must be the number, as the 48-bit types
// require; otherwise the leading run of digits, '-' and '.' is the number and the remainder is
// taken as the unit.
std::int64_t TIntVarItem::ScaledToInt(const MyAnsiString& S, bool WholeText) const {
    const auto split = [](const MyAnsiString& T, MyAnsiString& Rest) {
        std::size_t i = 0;
        while (i < T.size() && (T[i] == '-' || T[i] == '.' || (T[i] >= '0' && T[i] <= '9'))) ++i;
        Rest = T.substr(i);
        return T.substr(0, i);
    };
    MyAnsiString rest;
    if (FVarSourceType != vstSystem) {
        const MyAnsiString number = WholeText ? S : split(S, rest);
        // "7" with scale 0.5 and offset 2 gives (7 - 2) / 0.5 = 10. A scale of 0 yields infinity
        // or NaN, which RoundToInt64 refuses.
        return RoundToInt64((PropStrToFloat(number) - FOffset) / FScale);
    }
    const TDeviceUnit* unit = GetDevUnit();
    if (!unit) throw EConvertError("Unit not found!");
    const TUnitSystem us = UnitManager().GetUnitSystem();
    if (WholeText) return unit->ValToInt(us, PropStrToFloat(S));
    MyAnsiString t = S;
    t.erase(0, t.find_first_not_of(" \t") == MyAnsiString::npos ? t.size() : t.find_first_not_of(" \t"));
    const MyAnsiString number = split(t, rest);
    rest = TrimBlanks(rest);
    const MyAnsiString caption = GetUnitStr();
    // The unit may be left out, but one that is typed must equal the current caption exactly,
    // including case. This stops a value meant for another unit from being scaled with the wrong
    // factor.
    if (!rest.empty() && rest != caption)
        throw EConvertError("Wrong Unit! Unit '" + caption + "' expected, but '" + rest + "' found!");
    return unit->ValStrToInt(number, us);
}

MyAnsiString TIntVarItem::BinToDisp(const MyAnsiString& S) const {
    const std::int64_t v = BinToInt(S);
    if (FDisplayMode == "SCALED") return ScaledText(v);
    // The mask removes the sign-extended upper bits, so -2 in an SInt16 shows as "FFFEh".
    if (FDisplayMode == "HEX") return HexText(static_cast<std::uint64_t>(v) & WidthMask(FSize), 2 * FSize) + "h";
    if (FDisplayMode == "DEC") return Dec(v);
    if (FDisplayMode == "BIN") return IntToBinary(v, FSize);
    return {};
}

MyAnsiString TIntVarItem::DispToBin(const MyAnsiString& S) const {
    std::int64_t r = 0;
    if (FDisplayMode == "SCALED") {
        r = ScaledToInt(S, false);
    } else if (FDisplayMode == "DEC") {
        r = StrToInt64(S);
    } else if (FDisplayMode == "HEX") {
        r = ReadHexEntry(S);
        const std::uint64_t mask = WidthMask(FSize);
        // Tested against the unsigned width first, because a hexadecimal entry is a bit pattern.
        // For an SInt16 "FFFEh" is 65534, which passes and then becomes -2; without the sign
        // extension the maximum of 32767 below would refuse it.
        if (r < 0 || static_cast<std::uint64_t>(r) > mask) RangeError(FSize);
        if (IsSigned()) r = SignExtend(static_cast<std::uint64_t>(r), 8 * FSize);
    } else if (FDisplayMode == "BIN") {
        r = BinaryToInt(S);
    }
    // The limits are those of the type's width, and the message shows them in the current display
    // mode, so in SCALED mode the user reads the physical maximum.
    if (r > GetMaxValue())
        throw EConvertError("Value is too big! The maximum is " + BinToDisp(ValueToData(GetMaxValue(), FSize)));
    if (r < GetMinValue())
        throw EConvertError("Value is too small The minimum is " + BinToDisp(ValueToData(GetMinValue(), FSize)));
    return ValueToData(r, FSize);
}

// "---" stands for a missing value. Only HEX and DEC have a raw form; other modes give an empty
// text.
MyAnsiString TIntVarItem::GetRawDataStr(const MyAnsiString& ADisplayMode) const {
    if (!CheckFlag(vfValid)) return "---";
    if (ADisplayMode == "HEX")
        return HexText(static_cast<std::uint64_t>(BinToInt(FData)) & WidthMask(FSize), 2 * FSize) + "h";
    if (ADisplayMode == "DEC") return Dec(BinToInt(FData));
    return {};
}

std::int64_t TIntVarItem::GetMaxValue() const { throw EAbstractError(); }
std::int64_t TIntVarItem::GetMinValue() const { throw EAbstractError(); }

// An invalid value and a missing unit both give 0.0, so a caller that has to tell them from a real
// zero must check vfValid and the unit itself. US matters only for vstSystem variables; for the
// others GetFloatValue and GetSIValue agree.
double TIntVarItem::PhysicalValue(TUnitSystem US) const {
    if (!CheckFlag(vfValid)) return 0.0;
    const std::int64_t v = BinToInt(FData);
    if (FVarSourceType != vstSystem) return FScale * static_cast<double>(v) + FOffset;
    const TDeviceUnit* unit = GetDevUnit();
    return unit ? unit->IntToVal(US, v) : 0.0;
}

double TIntVarItem::GetFloatValue() const { return PhysicalValue(UnitManager().GetUnitSystem()); }
double TIntVarItem::GetSIValue() const { return PhysicalValue(usSI); }

TRef<TSLRecord> TIntVarItem::GetConfig() const {
    TRef<TSLRecord> r = NewConfig();
    r->SetStrWithName("DisplayMode", FDisplayMode);
    r->SetIntWithName("AddrUsage", FAddrUsage);
    // Writes the item's own scale and offset, not those GetScale and GetOffset derive from the
    // unit, so the record does not depend on the selected unit system.
    r->SetFloatWithName("Scale", FScale);
    r->SetFloatWithName("Offset", FOffset);
    r->SetStrWithName("UnitStr", FUnitStr);
    if (FVarSourceType != vstUserDefined) {
        r->SetIntWithName("UUID", FUUID);
        r->SetIntWithName("MinValue", FMinValue);
        r->SetIntWithName("MaxValue", FMaxValue);
        r->SetIntWithName("DefValue", FDefaultValue);
    }
    return r;
}

void TIntVarItem::SetConfig(const TSLNamedCollection& Conf) {
    TUpdate update(*FOwner);
    // Has to come before the reading: it zeroes the address and drops vfValid, which
    // ReadAddressConfig and the data in ReadCommonConfig then set anew.
    ClearConfig();
    ReadCommonConfig(Conf, true, true);
    FIsUPIDScaled = false;
    if (Has(Conf, "AdditionalFunction")) {
        const MyAnsiString function = Conf.GetStrWithName("AdditionalFunction");
        static const MyAnsiString prefix = "UPIDSCALE:";
        // The prefix is matched without regard to case, but the number is cut from the original
        // text at the same offset. "UpidScale:1234" stores 1234; without the prefix FIsUPIDScaled
        // stays false.
        if (Upper(function).starts_with(prefix)) {
            FUPIDScaleUPID = StrToInt(function.substr(prefix.size()));
            FIsUPIDScaled = true;
        }
    }
    ReadAddressConfig(Conf);
    if (FVarSourceType == vstSystem) {
        const auto get = [&](const char* Name, std::int32_t& Field) {
            if (Has(Conf, Name)) Field = static_cast<std::int32_t>(Conf.GetIntWithName(Name));
        };
        get("DefValue", FDefaultValue);
        get("MinValue", FMinValue);
        get("MaxValue", FMaxValue);
        get("UUID", FUUID);
    } else if (FVarSourceType == vstUserDefined) {
        if (Has(Conf, "Scale")) FScale = GetNumberWithName(Conf, "Scale");
        if (Has(Conf, "Offset")) FOffset = GetNumberWithName(Conf, "Offset");
        if (Has(Conf, "UnitStr")) FUnitStr = Conf.GetStrWithName("UnitStr").substr(0, UnitStrMax);
    }
}

// ------------------------------------------------------------------ fixed widths

template <int Bytes, bool Signed>
TFixedIntVarItem<Bytes, Signed>::TFixedIntVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent,
                                                  TVarSourceType ASourceType)
    : TIntVarItem(AOwner, AParent, ASourceType) {
    // Indexed by signedness and byte count. The empty entries at 0 and 3 are widths for which no
    // instance exists below.
    static const char* const names[2][5] = {{"", "UInt8", "UInt16", "", "UInt32"}, {"", "SInt8", "SInt16", "", "SInt32"}};
    const char* name = names[Signed ? 1 : 0][Bytes];
    InitType(name, Bytes, Bytes == 4 ? 4 : 0, (MyAnsiString(name) + " Variable").c_str());
}

template <int Bytes, bool Signed>
std::int64_t TFixedIntVarItem<Bytes, Signed>::BinToInt(const MyAnsiString& S) const {
    // Missing upper bytes count as zero, so the single byte FF read as an SInt16 is 255, not -1.
    const std::uint64_t v = LeValue(S, Bytes);
    return Signed ? SignExtend(v, 8 * Bytes) : static_cast<std::int64_t>(v);
}

template <int Bytes, bool Signed>
std::int64_t TFixedIntVarItem<Bytes, Signed>::GetMaxValue() const {
    // Calculated in 64 bits so that the unsigned 4-byte maximum, 4294967295, fits. Two bytes give
    // 32767 signed and 65535 unsigned.
    return Signed ? (std::int64_t{1} << (8 * Bytes - 1)) - 1 : (std::int64_t{1} << (8 * Bytes)) - 1;
}

template <int Bytes, bool Signed>
std::int64_t TFixedIntVarItem<Bytes, Signed>::GetMinValue() const {
    return Signed ? -(std::int64_t{1} << (8 * Bytes - 1)) : 0;
}

// The template's members are defined in this source file, so another width or signedness used
// elsewhere must be instantiated here as well, or linking fails.
template class TFixedIntVarItem<1, false>;
template class TFixedIntVarItem<1, true>;
template class TFixedIntVarItem<2, false>;
template class TFixedIntVarItem<2, true>;
template class TFixedIntVarItem<4, false>;
template class TFixedIntVarItem<4, true>;

// ------------------------------------------------------------------ 48 bits

T48BitVarItem::T48BitVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TIntVarItem(AOwner, AParent, ASourceType) {}

// Six bytes of FF are -1 for the signed type and 2^48 - 1 for the unsigned one.
std::int64_t T48BitVarItem::BinToInt(const MyAnsiString& S) const {
    const std::uint64_t v = LeValue(S, 6);
    return IsSigned() ? SignExtend(v, 48) : static_cast<std::int64_t>(v);
}

MyAnsiString T48BitVarItem::DispToBin(const MyAnsiString& S) const {
    std::int64_t r = 0;
    if (FDisplayMode == "SCALED") {
        // The whole text must be a number here; a unit after it is not split off as it is in the
        // narrower types.
        r = ScaledToInt(S, true);
    } else if (FDisplayMode == "HEX") {
        // 48 bits need at most twelve hexadecimal digits, and the limit leaves room for one more
        // character. The binary branch allows one digit per bit.
        if (S.size() > 13) throw EConvertError(DataLengthTooBig);
        r = StrToInt64(S);
    } else if (FDisplayMode == "DEC") {
        r = StrToInt64(S);
    } else if (FDisplayMode == "BIN") {
        if (S.size() > 48) throw EConvertError(DataLengthTooBig);
        r = BinaryToInt(S);
    }
    constexpr std::int64_t two48 = std::int64_t{1} << 48;
    if (IsSigned()) {
        // Checked before the folding below: 2^48 + 5 would otherwise lose 2^48 and be accepted as
        // 5.
        if (r >= two48) throw EConvertError("Value to big for this data type");
        // Entries with bit 47 set are taken as two's complement patterns, so 2^48 - 2 is stored as
        // -2. This holds for all display modes, not just HEX.
        if (r >= two48 / 2) r -= two48;
    }
    if (r > GetMaxValue()) throw EConvertError(MyAnsiString(ClassName()) + ".DefaultDispStrToInt: value too big");
    if (r < GetMinValue()) throw EConvertError(MyAnsiString(ClassName()) + ".DefaultDispStrToInt: value too small");
    return ValueToData(r, 6);
}

TUInt48VarItem::TUInt48VarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : T48BitVarItem(AOwner, AParent, ASourceType) {
    InitType("UInt48", 6, 6, "UInt48 Variable");
}

TSInt48VarItem::TSInt48VarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : T48BitVarItem(AOwner, AParent, ASourceType) {
    InitType("SInt48", 6, 6, "SInt48 Variable");
}

// ================================================================== floats

TFloatVarItemBase::TFloatVarItemBase(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TIntVarItem(AOwner, AParent, ASourceType) {}

// This is the bit pattern read as a signed 32-bit integer, not the float's numeric value; the raw
// display modes build on it.
std::int64_t TFloatVarItemBase::BinToInt(const MyAnsiString& S) const { return SignExtend(LeValue(S, 4), 32); }

// The full 64-bit limits mean that no integer range applies to a float; raw entries are held to 32
// bits by RawEntry instead.
std::int64_t TFloatVarItemBase::GetMaxValue() const { return std::numeric_limits<std::int64_t>::max(); }
std::int64_t TFloatVarItemBase::GetMinValue() const { return std::numeric_limits<std::int64_t>::min(); }

MyAnsiString TFloatVarItemBase::GetRawDataStr(const MyAnsiString& ADisplayMode) const {
    if (!CheckFlag(vfValid)) return "---";
    // Reads the pattern unsigned, unlike RawText: the IEEE pattern BF800000 (-1.0) gives
    // 3212836864 here in DEC mode and -1082130432 there.
    const std::uint64_t w = LeValue(FData, 4);
    if (ADisplayMode == "HEX") return HexText(w, 8) + "h";
    if (ADisplayMode == "DEC") return Dec(static_cast<std::int64_t>(w));
    return {};
}

MyAnsiString TFloatVarItemBase::RawText(const MyAnsiString& S) const {
    const std::int64_t w = BinToInt(S);
    // The cast drops the sign-extended upper half, so a negative pattern keeps its eight digits.
    if (FDisplayMode == "HEX") return HexText(static_cast<std::uint32_t>(w), 8) + "h";
    if (FDisplayMode == "DEC") return Dec(w);
    if (FDisplayMode == "BIN") return IntToBinary(w, 4);
    return {};
}

// Turns a typed bit pattern into bytes without scaling. AIEEE selects the more lenient hexadecimal
// reading and the signed upper limit for DEC and BIN. "BF800000h" has the nine characters allowed
// and fits only because the limit for HEX stays at 0xFFFFFFFF.
MyAnsiString TFloatVarItemBase::RawEntry(const MyAnsiString& S, bool AIEEE) const {
    std::int64_t r = 0;
    // A hexadecimal pattern may use all 32 bits; a decimal or binary one of a
    // float shown signed may also be entered signed.
    std::int64_t max = 0xFFFFFFFF;
    if (FDisplayMode == "HEX") {
        if (S.size() > 9) throw EConvertError(DataLengthTooBig);
        r = AIEEE ? ReadHexEntry(S) : StrToInt64(S);
    } else if (FDisplayMode == "DEC") {
        r = StrToInt64(S);
        if (AIEEE) max = 2147483647;
    } else if (FDisplayMode == "BIN") {
        if (S.size() > 32) throw EConvertError(DataLengthTooBig);
        r = BinaryToInt(S);
        if (AIEEE) max = 2147483647;
    }
    if (r > max) throw EConvertError(MyAnsiString(ClassName()) + ".DefaultDispStrToInt: value too big");
    if (r < -2147483648LL) throw EConvertError(MyAnsiString(ClassName()) + ".DefaultDispStrToInt: value too small");
    return ValueToData(r, 4);
}

TVelFloat32VarItem::TVelFloat32VarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TFloatVarItemBase(AOwner, AParent, ASourceType) {
    InitType("VelFloat", 4, 4, "VelFloat Variable");
}

MyAnsiString TVelFloat32VarItem::BinToDisp(const MyAnsiString& S) const {
    if (FDisplayMode != "SCALED") return RawText(S);
    const auto w = static_cast<std::uint32_t>(LeValue(S, 4));
    // Tests bit 15 of the little-endian word, the top bit of the second byte. When it is clear the
    // text is "0.0" and VelFloatToDouble is not asked.
    if ((w & 0x8000u) == 0) return "0.0";
    return FloatToStrGeneral(VelFloatToDouble(w));
}

MyAnsiString TVelFloat32VarItem::DispToBin(const MyAnsiString& S) const {
    if (FDisplayMode != "SCALED") return RawEntry(S, false);
    // Neither scale nor offset takes part, matching BinToDisp, which shows the converted number as
    // it is.
    return ValueToData(DoubleToVelFloat(PropStrToFloat(S)), 4);
}

double TVelFloat32VarItem::GetFloatValue() const {
    return VelFloatToDouble(static_cast<std::uint32_t>(LeValue(FData, 4)));
}

TFloat32VarItem::TFloat32VarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TFloatVarItemBase(AOwner, AParent, ASourceType) {
    InitType("FloatIEEE754", 4, 4, "Float_IEEE_754 Variable");
}

MyAnsiString TFloat32VarItem::BinToDisp(const MyAnsiString& S) const {
    if (FDisplayMode != "SCALED") return RawText(S);
    // The bits are reinterpreted, not converted: the bytes 00 00 C0 3F are 1.5, and with scale 2
    // and offset 1 the text is "4".
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(LeValue(S, 4)));
    MyAnsiString text = FloatToStrGeneral(static_cast<double>(x) * GetScale() + GetOffset());
    const MyAnsiString unit = GetUnitStr();
    if (!unit.empty()) text += " " + unit;
    return text;
}

MyAnsiString TFloat32VarItem::DispToBin(const MyAnsiString& S) const {
    if (FDisplayMode != "SCALED") return RawEntry(S, true);
    const float v = static_cast<float>(PropStrToFloat(S));
    // Undoes the scaling of BinToDisp: 4 with offset 1 and scale 2 gives 1.5. The division is done
    // in double and rounded to float only once, at the end.
    const float raw = static_cast<float>((static_cast<double>(v) - GetOffset()) / GetScale());
    return ValueToData(std::bit_cast<std::uint32_t>(raw), 4);
}

double TFloat32VarItem::GetFloatValue() const {
    // Gives the number as the drive holds it; scale and offset are applied only in the display
    // text.
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(LeValue(FData, 4))));
}

// ================================================================== enumerators

TEnumChildVarItem::TEnumChildVarItem(TEnumDirVarItem& AParent, const MyAnsiString& AName, std::int32_t AChildValue,
                                     std::uint8_t APermission)
    : FEnumParent(&AParent), FChildName(AName), FChildValue(AChildValue), FPermission(APermission) {}

// The parent's width sets the number of digits: the value 5 is "0005h" under a 2-byte parent and
// "05h" under a 1-byte one. TEnumDirVarItem::DispToBin compares its entry with this text, so both
// must format alike.
MyAnsiString TEnumChildVarItem::GetChildValueStr(const MyAnsiString& ADisplayMode) const {
    if (ADisplayMode == "HEX") return HexText(static_cast<std::uint32_t>(FChildValue), 2 * FEnumParent->Bytes()) + "h";
    if (ADisplayMode == "DEC") return Dec(FChildValue);
    return FChildName;
}

TEnumDirVarItem::TEnumDirVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType,
                                 int ABytes)
    : TVarItem(AOwner, AParent, ASourceType), FBytes(ABytes) {}

TEnumDirVarItem::~TEnumDirVarItem() = default;

TEnumChildVarItem& TEnumDirVarItem::AddChild(const MyAnsiString& AName, std::int32_t AChildValue,
                                             std::uint8_t APermission) {
    // The child is allocated separately, so the reference returned stays valid when the vector
    // grows. Duplicate names or values are not rejected; the lookups take the child added first.
    FChildren.push_back(std::make_unique<TEnumChildVarItem>(*this, AName, AChildValue, APermission));
    return *FChildren.back();
}

std::int64_t TEnumDirVarItem::BinToInt(const MyAnsiString& S) const {
    return static_cast<std::int64_t>(LeValue(S, FBytes));
}

MyAnsiString TEnumDirVarItem::BinToDisp(const MyAnsiString& S) const {
    const std::int64_t v = BinToInt(S);
    if (FDisplayMode == "SCALED") {
        for (const auto& child : FChildren)
            if (child->ChildValue() == v) return child->ChildName();
        // A value without a matching child is shown as its number, so an unexpected answer from
        // the drive stays visible.
        return Dec(v);
    }
    if (FDisplayMode == "HEX") return HexText(static_cast<std::uint64_t>(v), 2 * FBytes) + "h";
    if (FDisplayMode == "DEC") return Dec(v);
    if (FDisplayMode == "BIN") return IntToBinary(v, FBytes);
    return {};
}

// Only values that belong to a child can be entered. The text is first brought into the form the
// children use, then compared without regard to ASCII case: in an EnumDir16 on HEX, "5" becomes
// "0005h" and in DEC "007" becomes "7".
MyAnsiString TEnumDirVarItem::DispToBin(const MyAnsiString& S) const {
    if (FChildren.empty()) throw EConvertError("No Child Found!");
    MyAnsiString text;
    if (FDisplayMode == "SCALED") {
        text = S;
    } else if (FDisplayMode == "DEC") {
        text = Dec(StrToInt64(S));
    } else if (FDisplayMode == "HEX") {
        const std::int64_t v = ReadHexEntry(S);
        if (v < 0 || static_cast<std::uint64_t>(v) > WidthMask(FBytes)) RangeError(FBytes);
        text = HexText(static_cast<std::uint64_t>(v), 2 * FBytes) + "h";
    }
    const MyAnsiString wanted = Upper(text);
    for (const auto& child : FChildren)
        if (Upper(child->GetChildValueStr(FDisplayMode)) == wanted) return ValueToData(child->ChildValue(), FBytes);
    throw EConvertError("No Valid Child Found!");
}

MyAnsiString TEnumDirVarItem::GetRawDataStr(const MyAnsiString& ADisplayMode) const {
    if (!CheckFlag(vfValid)) return "---";
    const std::int64_t v = BinToInt(FData);
    if (ADisplayMode == "HEX") return HexText(static_cast<std::uint64_t>(v), 2 * FBytes) + "h";
    if (ADisplayMode == "DEC") return Dec(v);
    return {};
}

TRef<TSLRecord> TEnumDirVarItem::GetConfig() const {
    TRef<TSLRecord> r = NewConfig();
    r->SetStrWithName("DisplayMode", FDisplayMode);
    r->SetIntWithName("AddrUsage", FAddrUsage);
    return r;
}

void TEnumDirVarItem::SetConfig(const TSLNamedCollection& Conf) {
    TUpdate update(*FOwner);
    ClearConfig();
    // Data is taken from the record only for a user-defined variable; any other has no valid value
    // after this until data reaches its cache. The children are left alone.
    ReadCommonConfig(Conf, true, FVarSourceType == vstUserDefined);
    ReadAddressConfig(Conf);
    if (FVarSourceType == vstSystem && Has(Conf, "DefValue"))
        FDefaultValue = static_cast<std::int32_t>(Conf.GetIntWithName("DefValue"));
}

TEnumDir16VarItem::TEnumDir16VarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TEnumDirVarItem(AOwner, AParent, ASourceType, 2) {
    InitType("EnumDir16", 2, 0, "EnumDir16 Variable");
}

TEnumDir8VarItem::TEnumDir8VarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TEnumDirVarItem(AOwner, AParent, ASourceType, 1) {
    InitType("EnumDir8", 1, 0, "EnumDir8 Variable");
}

// ================================================================== booleans

TBoolVarItem::TBoolVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TVarItem(AOwner, AParent, ASourceType) {
    InitType("Bool", 2, 2, "Boolean Variable");
}

// Looks at the first byte only, so bits 8 and above read as false, as does empty data. With bit
// address 3, the byte 08 is true.
bool TBoolVarItem::BitSet(const MyAnsiString& S) const {
    return FBitAddr < 8 && !S.empty() && ((static_cast<unsigned char>(S[0]) >> FBitAddr) & 1u) != 0;
}

MyAnsiString TBoolVarItem::BinToDisp(const MyAnsiString& S) const { return BitSet(S) ? "TRUE" : "FALSE"; }

// "TRUE" in any case sets the addressed bit and any other text counts as false without an error.
// The remaining bits of the word become 0: bit 3 gives 08 00. The limit of 16 keeps the shift
// inside the two bytes.
MyAnsiString TBoolVarItem::DispToBin(const MyAnsiString& S) const {
    const bool set = Upper(S) == "TRUE" && FBitAddr < 16;
    return ValueToData(set ? std::int64_t{1} << FBitAddr : 0, 2);
}

MyAnsiString TBoolVarItem::GetRawDataStr(const MyAnsiString& ADisplayMode) const {
    if (!CheckFlag(vfValid)) return "---";
    // Any bit set in the word counts, not just the addressed one.
    const bool set = LeValue(FData, 2) != 0;
    if (ADisplayMode == "HEX") return set ? "1h" : "0h";
    if (ADisplayMode == "DEC") return set ? "1" : "0";
    return {};
}

TRef<TSLRecord> TBoolVarItem::GetConfig() const {
    TRef<TSLRecord> r = NewConfig();
    r->SetIntWithName("AddrUsage", FAddrUsage);
    return r;
}

void TBoolVarItem::SetConfig(const TSLNamedCollection& Conf) {
    TUpdate update(*FOwner);
    ClearConfig();
    ReadCommonConfig(Conf, false, FVarSourceType == vstUserDefined);
    // Must follow ClearConfig, which clears this flag.
    SetFlag(vfBoolean);
    ReadAddressConfig(Conf);
}

TBool16VarItem::TBool16VarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TBoolVarItem(AOwner, AParent, ASourceType) {
    InitType("Bool16", 2, 2, "Boolean Variable");
}

bool TBool16VarItem::BitSet(const MyAnsiString& S) const {
    // Covers both bytes, so bit 10 is found in the second one; the byte order is settled by
    // LeValue.
    return FBitAddr < 16 && ((LeValue(S, 2) >> FBitAddr) & 1u) != 0;
}

MyAnsiString TBool16VarItem::GetRawDataStr(const MyAnsiString&) const { return {}; }

TRef<TSLRecord> TBool16VarItem::GetConfig() const { return NewConfig(); }

void TBool16VarItem::SetConfig(const TSLNamedCollection& Conf) {
    TUpdate update(*FOwner);
    ClearConfig();
    // Takes the record's data for all source types, where TBoolVarItem does so only for
    // user-defined ones.
    ReadCommonConfig(Conf, false, true);
    SetFlag(vfBoolean);
    ReadAddressConfig(Conf);
}

// ================================================================== strings

TStringVarItem::TStringVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType)
    : TVarItem(AOwner, AParent, ASourceType) {
    // The cache starts with length 0 and gets its real length from "MaxSize" in SetConfig; the 8
    // applies only to the defaults in the record template.
    InitType("String", 0, 8, "String Variable");
    FRecDef->SetObjWithName("MaxSize", MakeRef<TSLLongint>(8).Get());
    AddIntProperty("MaxSize", 10, FVarSourceType == vstUserDefined);
}

MyAnsiString TStringVarItem::BinToDisp(const MyAnsiString&) const {
    // Shows the cached bytes whatever argument is passed, up to the first zero byte. Without one
    // find returns npos and the whole text is used, cut to the maximum size.
    MyAnsiString r = FData.substr(0, FData.find('\0'));
    return r.substr(0, static_cast<std::size_t>(std::max(FMaxSize, 0)));
}

MyAnsiString TStringVarItem::DispToBin(const MyAnsiString& S) const {
    const auto n = static_cast<std::size_t>(std::max(FMaxSize, 0));
    // The result has exactly MaxSize bytes: with 4, "AB" becomes 41 42 00 00. A text that fills
    // all of them has no terminating zero, which BinToDisp allows for.
    MyAnsiString r = S.substr(0, n);
    r.resize(n, '\0');
    return r;
}

void TStringVarItem::SetDataCache(const MyAnsiString& S) {
    // Unlike the base method, data that is too long raises an error instead of being cut, and
    // shorter data is stored without padding.
    if (static_cast<std::int64_t>(S.size()) > FMaxSize) throw Exception("internal error: data size error");
    if (S == FData && CheckFlag(vfValid)) return;
    SetRawDataCache(S);
}

TRef<TSLRecord> TStringVarItem::GetConfig() const {
    TRef<TSLRecord> r = NewConfig();
    r->SetIntWithName("MaxSize", FMaxSize);
    return r;
}

void TStringVarItem::SetConfig(const TSLNamedCollection& Conf) {
    const std::int64_t maxSize = Conf.GetIntWithName("MaxSize");
    // Checked before anything changes, so a refused record leaves the item as it was. 255 is the
    // most that FSize and GetDataSize can express in 8 bits.
    if (maxSize < 0 || maxSize > 255)
        throw EConvertError("TStringVarItem.SetConfig: MaxSize " + Dec(maxSize) + " is not within 0 to 255");
    TUpdate update(*FOwner);
    // The maximum has to be in place before ReadCommonConfig, whose data goes through SetDataCache
    // and is measured against it.
    FMaxSize = static_cast<std::int32_t>(maxSize);
    SetDataLength(FMaxSize);
    ClearConfig();
    ReadCommonConfig(Conf, false, true);
    ReadAddressConfig(Conf);
}

// ================================================================== registry

namespace {

// Gives the different constructors one common function signature, so that their addresses can
// stand in the constant table below.
template <class T>
std::unique_ptr<TVarItem> MakeVarItem(TVarItemOwner& AOwner, TVarItemParent* AParent, TVarSourceType ASourceType) {
    return std::make_unique<T>(AOwner, AParent, ASourceType);
}

// Each name here has to equal the one the class passes to InitType: that name is written as
// "VarType" and is what CreateVarItem needs to build the same class again.
constexpr TVarItemType VarItemTypeTable[] = {
    {"EnumDir16", &MakeVarItem<TEnumDir16VarItem>},
    {"EnumDir8", &MakeVarItem<TEnumDir8VarItem>},
    {"UInt8", &MakeVarItem<TUInt8VarItem>},
    {"SInt8", &MakeVarItem<TSInt8VarItem>},
    {"UInt16", &MakeVarItem<TUInt16VarItem>},
    {"SInt16", &MakeVarItem<TSInt16VarItem>},
    {"UInt32", &MakeVarItem<TUInt32VarItem>},
    {"SInt32", &MakeVarItem<TSInt32VarItem>},
    {"UInt48", &MakeVarItem<TUInt48VarItem>},
    {"SInt48", &MakeVarItem<TSInt48VarItem>},
    {"VelFloat", &MakeVarItem<TVelFloat32VarItem>},
    {"FloatIEEE754", &MakeVarItem<TFloat32VarItem>},
    {"Bool", &MakeVarItem<TBoolVarItem>},
    {"Bool16", &MakeVarItem<TBool16VarItem>},
    {"String", &MakeVarItem<TStringVarItem>},
};

} // namespace

std::span<const TVarItemType> VarItemTypes() { return VarItemTypeTable; }

// Names are compared exactly, including case, so "uint16" finds nothing. An unknown name returns
// nullptr rather than raising, and the caller must test for it. The caller owns the new item,
// while the item keeps a plain pointer to AOwner, which has to outlive it.
std::unique_ptr<TVarItem> CreateVarItem(const MyAnsiString& ATypeName, TVarItemOwner& AOwner,
                                        TVarItemParent* AParent, TVarSourceType ASourceType) {
    for (const TVarItemType& t : VarItemTypeTable)
        if (ATypeName == t.Name)
            return t.Create(AOwner, AParent, ASourceType);
    return nullptr;
}

} // namespace vo
