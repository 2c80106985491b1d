/*
 * Turns raw drive bytes and project records into the values, texts and tree nodes that the
 * concrete parameter types build on. Read answers pass through a length check into a little-endian
 * number, while requests are built the other way round, from a sub-command and a UPID. Integer
 * nodes send every display mode through one formatter, which takes the value, unit and width as
 * arguments, so it also serves values that are not the node's own. Boolean nodes collect
 * visibility flags at construction and raise them later on request. Directory nodes each own a
 * model item that mirrors the parameter tree and carries the access rights.
 */
#include "parameters/PtGen.h"

#include "comm/WriteJournal.h"
#include "kernel/Debug.h"

#include "kernel/HexBytes.h"
#include "kernel/ModTree.h"
#include "kernel/ShellServices.h"
#include "kernel/functions.h"
#include "parameters/ParMan.h"
#include "parameters/ParSrv.h"
#include "parameters/UniSrv.h"
#include "parameters/VisCtrl.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Rec.h"

#include <cstdio>
#include <string>

namespace vo {

namespace {

// Changes only the letters a to z, whatever the locale; other bytes stay as they are. The text is
// taken by value, so the caller's copy keeps its case.
MyAnsiString AsciiUpper(MyAnsiString S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return S;
}

} // namespace

// ------------------------------------------------------------------ telegram bytes

int ParReadSubCommand(std::uint16_t AddrUsage) noexcept {
    // The order decides when both read bits are set: ROM wins and RAM is not looked at.
    if (AddrUsage & AddrRomRead)
        return 0x00;
    if (AddrUsage & AddrRamRead)
        return 0x01;
    return -1;
}

int ParWriteSubCommand(std::uint16_t AddrUsage) noexcept {
    const bool rom = AddrUsage & AddrRomWrite;
    const bool ram = AddrUsage & AddrRamWrite;
    // The combined case has to come first, since either single test below would also match it and
    // write to one memory only.
    if (rom && ram)
        return 0x02;
    if (rom)
        return 0x00;
    if (ram)
        return 0x01;
    return -1;
}

MyAnsiString ParUPIDRequest(int SubCommand, std::int32_t UPID) {
    MyAnsiString bytes;
    bytes += static_cast<char>(SubCommand & 0xFF);
    // Only the low 16 bits of the UPID travel. Sub-command 1 with UPID 0x1234 gives the bytes 01
    // 34 12.
    ParAppendLE(bytes, static_cast<std::uint32_t>(UPID), 2);
    return bytes;
}

void ParAppendLE(MyAnsiString& Bytes, std::uint64_t Value, std::size_t Count) {
    // Count may be at most 8, because a shift by 64 or more bits is undefined.
    for (std::size_t i = 0; i < Count; ++i) Bytes += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

std::uint64_t ParReadLE(const MyAnsiString& Bytes, std::size_t Count) noexcept {
    std::uint64_t v = 0;
    // The cast to unsigned char keeps a byte of 0x80 or above from being sign-extended, which
    // would set all the higher bits of the result. The bytes 34 12 give 0x1234.
    for (std::size_t i = 0; i < Count && i < Bytes.size(); ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(Bytes[i])) << (8 * i);
    return v;
}

MyAnsiString ParShortAnswerText(std::size_t Answered, std::size_t Width) {
    return "the drive answered " + std::to_string(Answered) + (Answered == 1 ? " byte" : " bytes") +
        ", the description says " + std::to_string(Width);
}

bool ParValueFromAnswer(const MyAnsiString& Answer, std::size_t Width, std::uint64_t& Value) noexcept {
    // The length is tested first because ParReadLE fills missing bytes with zeros, so a short
    // answer would look like a real, smaller value. On failure Value is left untouched.
    if (Answer.size() < Width)
        return false;
    Value = ParReadLE(Answer, Width);
    return true;
}

MyAnsiString ParTextFromAnswer(const MyAnsiString& Answer) {
    // The cut comes before the search, so a NUL after the 64th character has no effect. Without a
    // NUL, find gives npos and the whole cut text is returned.
    const MyAnsiString text = Answer.substr(0, 64);
    return text.substr(0, text.find('\0'));
}

// ------------------------------------------------------------------ integers

TGenericIntParameter::TGenericIntParameter(TParameterService& AOwner, TSLRecord* ARecord) : TParameter(AOwner, ARecord) {
    if (!ARecord)
        return;
    if (ARecord->NameExists("AdditionalFunction")) {
        const MyAnsiString function = AsciiUpper(ARecord->GetStrWithName("AdditionalFunction"));
        // RAMWRITEUPID counts as a UPID too, so it sets both flags.
        FIsUPID = function == "UPID" || function == "RAMWRITEUPID";
        FIsRamWriteUPID = function == "RAMWRITEUPID";
        static const MyAnsiString scaled = "UPIDSCALE:";
        // A text shorter than the prefix simply compares unequal. "UPIDSCALE:123" matches, and the
        // 123 after the colon becomes the master UPID.
        FIsUPIDScaled = function.compare(0, scaled.size(), scaled) == 0;
        if (FIsUPIDScaled)
            FUPIDScaleUPID = StrToInt(function.substr(scaled.size()));
    }
    FUUID = static_cast<std::int32_t>(ARecord->GetIntWithName("UUID"));
    // Without a unit service the pointer stays null, and Unit() answers with the identity unit.
    if (TUnitService* units = AOwner.UnitService())
        FDeviceUnit = units->GetUnitWithUUID(FUUID);
}

const TDeviceUnit& TGenericIntParameter::Unit() const {
    return FDeviceUnit ? *FDeviceUnit : IdentityDeviceUnit();
}

MyAnsiString TGenericIntParameter::HexText(std::int64_t Value, int Width) {
    auto b = static_cast<std::uint32_t>(Value);
    // Adding 2 to the power of the width's bits wraps the 32-bit number back into the width. For
    // -1 in one byte, 0xFFFFFFFF + 0x100 wraps to 0xFF, giving "FFh"; without it the text would
    // have eight digits. Width 4 needs no correction.
    if (Value < 0) {
        if (Width == 1)
            b += 0x100u;
        else if (Width == 2)
            b += 0x10000u;
    }
    return vo::HexText(b, 2 * Width) + "h";
}

void TGenericIntParameter::GetScaledValue(TValueRec& V, TUnitSystem US, const MyAnsiString& DisplayMode) const {
    V.UnitStr.clear();
    // GetIntValue is called only for a known mode, so any other mode does not touch the value at
    // all.
    if (DisplayMode == "SCALED" || DisplayMode == "HEX" || DisplayMode == "DEC" || DisplayMode == "BIN" ||
        DisplayMode == "ASCII")
        ValueText(V, GetIntValue(), US, DisplayMode);
}

void TGenericIntParameter::ValueText(TValueRec& V, std::int64_t Value, TUnitSystem US,
                                     const MyAnsiString& DisplayMode) const {
    IntValueText(V, Value, US, DisplayMode, Unit(), FSize);
}

void IntValueText(TValueRec& V, std::int64_t Value, TUnitSystem US, const MyAnsiString& DisplayMode,
                  const TDeviceUnit& Unit, std::int32_t Size) {
    V.UnitStr.clear();
    if (DisplayMode == "SCALED") {
        V.ValueStr = Unit.IntToValStr(US, Value);
        if (V.ValueStr.size() > ValueStrMax)
            V.ValueStr.resize(ValueStrMax);
        V.UnitStr.assign(Unit.GetUnitCaption(US), 0, UnitStrMax);
    } else if (DisplayMode == "HEX") {
        V.ValueStr = TGenericIntParameter::HexText(Value, Size);
    } else if (DisplayMode == "DEC") {
        V.ValueStr = std::to_string(Value);
    } else if (DisplayMode == "BIN") {
        V.ValueStr = IntToBinary(Value, Size);
    } else if (DisplayMode == "ASCII") {
        const std::int64_t v = Value;
        // Any size other than 1 or 2 is shown as four bytes. With size 2, 0x4142 becomes "AB".
        const int bytes = Size == 1 || Size == 2 ? Size : 4;
        MyAnsiString text;
        for (int i = bytes - 1; i >= 0; --i) text += static_cast<char>((v >> (8 * i)) & 0xFF);
        // A zero or control byte would be drawn as a box in lists and on paper.
        V.ValueStr = PrintableBytes(text);
    }
}

MyAnsiString TGenericIntParameter::GetRawDataStr(const MyAnsiString& DisplayMode) const {
    if (DisplayMode == "HEX")
        return HexText(GetIntValue(), FSize);
    if (DisplayMode == "DEC")
        return std::to_string(GetIntValue());
    return {};
}

double TGenericIntParameter::GetBaseScaledValue() const {
    return Unit().IntToVal(usSI, GetIntValue());
}

void TGenericIntParameter::GetUnit(double& Scale, MyAnsiString& AUnit, TUnitSystem US) const {
    const TUnitInfo info = Unit().GetUnitInfo(US);
    Scale = info.Scale;
    AUnit = info.Caption.substr(0, UnitStrMax);
}

// The result refers either to the member or to Room, so the caller must keep Room alive as long as
// it uses the reference.
const MyAnsiString& TGenericIntParameter::GetDisplayMode(MyAnsiString& Room) const {
    if (!FIsUPID)
        return FDisplayMode;
    Room = ShellServices().UPIDDispMode();
    return Room;
}

// The limit and default queries from here on raise until a derived integer type overrides them.
void TGenericIntParameter::GetMinValueStr(TValueRec&, TUnitSystem, const MyAnsiString&) const { throw EAbstractError(); }
void TGenericIntParameter::GetMaxValueStr(TValueRec&, TUnitSystem, const MyAnsiString&) const { throw EAbstractError(); }
double TGenericIntParameter::GetDefaultValueDouble(TUnitSystem) const { throw EAbstractError(); }
double TGenericIntParameter::GetMinValueDouble(TUnitSystem) const { throw EAbstractError(); }
double TGenericIntParameter::GetMaxValueDouble(TUnitSystem) const { throw EAbstractError(); }
std::int64_t TGenericIntParameter::GetMinValueInt() const { throw EAbstractError(); }
std::int64_t TGenericIntParameter::GetMaxValueInt() const { throw EAbstractError(); }
std::int64_t TGenericIntParameter::GetDefaultValue() const { throw EAbstractError(); }
std::int64_t TGenericIntParameter::MinLimit() const { throw EAbstractError(); }
std::int64_t TGenericIntParameter::MaxLimit() const { throw EAbstractError(); }

// ------------------------------------------------------------------ Booleans

TGenericBoolParameter::TGenericBoolParameter(TParameterService& AOwner, TSLRecord* ARecord) : TParameter(AOwner, ARecord) {
    if (!ARecord)
        return;
    auto* flags = dynamic_cast<TSLArray*>(ARecord->GetObjWithName("SetVFlag"));
    // The cast gives null for an entry that is not an array, and construction then fails. An empty
    // array is accepted.
    if (!flags)
        throw EInvalidCast();
    for (int i = 0; i < flags->GetCount(); ++i) {
        const MyAnsiString name = flags->GetStrAtIndex(i);
        if (TVisibilityFlag* f = AOwner.VisibilityController().FindFlag(name))
            FSetVFlagList.push_back(f);
        else
            LogWarning("parameter '" + Caption() + "': visibility flag with name '" + name +
                       "' not found; the parameter sets nothing in its place");
    }
    // Only names that were found count: if every name is unknown, the node does not become a flag
    // source.
    if (!FSetVFlagList.empty())
        SetAttrFlag(AttrVFlagSource);
}

void TGenericBoolParameter::GetScaledValue(TValueRec& V, TUnitSystem, const MyAnsiString&) const {
    V.ValueStr = GetBoolValue() ? "True" : "False";
    V.UnitStr.clear();
}

TParameter::TDriveValueWords TGenericBoolParameter::DriveValueWords() const {
    // The function captures nothing, so it stays usable after the node is gone.
    return [](const MyAnsiString& Bytes, TUnitSystem) -> MyAnsiString {
        if (Bytes.empty())
            return RedoValueText(Bytes);
        // One non-zero byte anywhere is enough for true: 00 01 reads "True", 00 00 reads "False".
        const bool set = Bytes.find_first_not_of('\0') != MyAnsiString::npos;
        return set ? "True" : "False";
    };
}

void TGenericBoolParameter::SetScaledValue(const MyAnsiString& Text, TUnitSystem, const MyAnsiString&) {
    const MyAnsiString upper = AsciiUpper(Text);
    if (upper == "TRUE" || upper == "1" || upper == "ON")
        SetBoolValue(true);
    else if (upper == "FALSE" || upper == "0" || upper == "OFF")
        SetBoolValue(false);
    else
        throw Exception("invalid boolean parameter" + upper);
}

void TGenericBoolParameter::UpdateSetVFlags() {
    // A false or invalid node leaves its flags alone instead of clearing them, so a flag shared by
    // several nodes is raised if one of them is true.
    if (FSetVFlagList.empty() || !GetValid() || !GetBoolValue())
        return;
    for (TVisibilityFlag* f : FSetVFlagList) f->SetValue(true);
}

// ------------------------------------------------------------------ strings

void TGenericStrParameter::GetScaledValue(TValueRec& V, TUnitSystem, const MyAnsiString&) const {
    V.ValueStr = GetStrValue().substr(0, ValueStrMax);
    V.UnitStr.clear();
}

void TGenericStrParameter::SetScaledValue(const MyAnsiString& Text, TUnitSystem, const MyAnsiString&) {
    SetStrValue(Text);
}

MyAnsiString DriveTextWords(const MyAnsiString& Bytes) {
    if (Bytes.empty())
        return RedoValueText(Bytes);
    // The cut at the first zero byte comes before PrintableBytes, so the terminator and what
    // follows it do not show up as "[00h]". Bytes starting with zero give an empty pair of quotes.
    return "'" + PrintableBytes(Bytes.substr(0, Bytes.find('\0'))) + "'";
}

TParameter::TDriveValueWords TGenericStrParameter::DriveValueWords() const {
    return [](const MyAnsiString& Bytes, TUnitSystem) { return DriveTextWords(Bytes); };
}

// ------------------------------------------------------------------ directories

TGenericDirParameter::TGenericDirParameter(TParameterService& AOwner, TSLRecord* ARecord) : TParameter(AOwner, ARecord) {
    FModel = &TModelItem::Create(AOwner.ModelManager(), this);
    FModel->SetCaption(FCaption);
    FModel->SetView(ParameterManager().ModelView());
    // Must come after the model item is created, since it writes through FModel.
    ChangePermission();
}

TGenericDirParameter::~TGenericDirParameter() {
    if (FModel) {
        // The item's link to this node is cut before the release, so an item still held elsewhere
        // does not point to a destroyed node.
        FModel->SetData(nullptr);
        FModel->Release();
    }
}

TParameter& TGenericDirParameter::AddChild(std::unique_ptr<TParameter> P) {
    // The base takes over the node first; P is empty after the move, so the work below uses the
    // returned reference.
    TParameter& child = TParameter::AddChild(std::move(P));
    // Only directories have a model item, so other children appear in the parameter tree alone.
    if (auto* dir = dynamic_cast<TGenericDirParameter*>(&child)) {
        dir->FModel->Hide();
        FModel->AddChild(*dir->FModel);
    }
    return child;
}

void TGenericDirParameter::ChangePermission() {
    const MyAnsiString user = AsciiUpper(FOwner->Owner().GetStrVar("UserName"));
    // The name is compared without regard to case; any other name, even an empty one, gets the
    // service level.
    FModel->SetUserType(user == "DEVELOPER" ? TUserTypeSet{utDevelop} : TUserTypeSet{utService});
    TUserTypeSet read, write;
    // Each level has its own bit and none implies another. If only the 0x04 test succeeds, the
    // read set holds utService alone.
    if (CanRead(0x01))
        read = read + TUserTypeSet{utRead1, utRead2, utUser1, utUser2};
    if (CanRead(0x04))
        read.Include(utService);
    if (CanRead(0x10))
        read.Include(utDevelop);
    if (CanWrite(0x02))
        write = write + TUserTypeSet{utRead1, utRead2, utUser1, utUser2};
    if (CanWrite(0x08))
        write.Include(utService);
    if (CanWrite(0x20))
        write.Include(utDevelop);
    // Both sets are handed over even when empty, which is how a directory without rights is
    // expressed.
    FModel->SetPermission(ptRead, read);
    FModel->SetPermission(ptWrite, write);
}

} // namespace vo
