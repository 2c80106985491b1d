/*
 * Implements the two parameters that hold text, the string and the caption directory, on shared
 * functions working on a TParameterText. A new text goes into TempCache, is sent by WriteText and
 * reaches DataCache through CommitText when TextWritten finds the write accepted; TextAnswer
 * commits a text read from the drive directly. The form of a telegram depends on the drive's
 * protocol generation. Texts from outside are meant to be tested with TextRefusal first, because
 * the setters do not refuse: they cut at ParTextMax.
 */
#include "parameters/PtStr.h"

#include "comm/OvraClnt.h"
#include "devices/QsBasic.h"
#include "kernel/ModTree.h"
#include "kernel/PropList.h"
#include "parameters/ParSrv.h"
#include "parameters/PtInt.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Rec.h"

#include <algorithm>

namespace vo {

namespace {

// The device name is the string of this master UPID.
constexpr std::int32_t DeviceNameUPID = 1000;

// The caption directory cuts its default here. The string keeps it whole, and both DefaultText and
// SetStrValue cut it when it is used.
void ReadText(TParameterText& T, TSLRecord* ARecord, bool CutDefault) {
    if (!ARecord)
        return;
    T.FDefaultValue = ARecord->GetStrWithName("DefValue");
    if (CutDefault)
        T.FDefaultValue = T.FDefaultValue.substr(0, ParTextMax);
    T.FMaxSize = static_cast<std::uint8_t>(ARecord->GetIntWithName("MaxSize"));
}

// Returns a reference into T, valid as long as T lives and its text is not changed; the
// GetStrValue methods copy it.
const MyAnsiString& CommittedText(const TParameter& P, const TParameterText& T) {
    if (!P.GetValid())
        P.RaiseNotValid();
    return T.DataCache;
}

void DefaultText(const TParameterText& T, TValueRec& V) {
    V.ValueStr = T.FDefaultValue.substr(0, ParTextMax);
    V.UnitStr.clear();
}

// An unchanged text sets no AttrChanged, except while the parameter is not valid: then even an
// empty text must pass, or an empty string read from the drive would never become valid.
void CommitText(TParameter& P, TParameterText& T) {
    if (T.TempCache == T.DataCache && P.GetValid())
        return;
    T.DataCache = T.TempCache;
    P.SetAttrFlag(AttrChanged | AttrValid);
}

// The protocol generation (high nibble) of the drive; 0 when text
// telegrams have no form on it.
int TextGeneration(const TBasicOvraService& Service) {
    // A version of 0x42 gives generation 4, and 0x51 gives 5, which is outside the range and
    // becomes 0.
    const int generation = Service.ProtocolVersion() >> 4;
    return generation >= 2 && generation <= 4 ? generation : 0;
}

// Generation 4 reads through a block request, generations 2 and 3 through the plain one. Without a
// read subcommand or a known generation nothing is sent and Response is not called.
void RequestText(TParameter& P, const TParameterText& T, TBasicOvraService& Service, bool SizeByte,
                 TParameterResponse Response) {
    const int sub = ParReadSubCommand(P.AddrUsage());
    const int generation = TextGeneration(Service);
    if (sub < 0 || generation == 0)
        return;
    MyAnsiString bytes = ParUPIDRequest(sub, P.UPID());
    if (generation == 4) {
        // Only the string parameter asks for this byte, which tells the drive the text's maximum
        // size; the caption directory's request ends after the UPID.
        if (SizeByte)
            bytes += static_cast<char>(T.FMaxSize);
        P.Owner().ReadBlockUPID(bytes, std::move(Response));
    } else {
        P.Owner().GetRequest(bytes, std::move(Response));
    }
}

void WriteText(TParameter& P, const TParameterText& T, TBasicOvraService& Service, TParameterResponse Response) {
    const int sub = ParWriteSubCommand(P.AddrUsage());
    const int generation = TextGeneration(Service);
    if (sub < 0 || generation == 0)
        return;
    // Never more than the drive keeps.
    const MyAnsiString text = T.TempCache.substr(0, std::min<std::size_t>(ParTextMax, T.FMaxSize));
    MyAnsiString bytes = ParUPIDRequest(sub, P.UPID()) + text;
    if (generation == 4) {
        // A text shorter than the drive's room gets a closing NUL, a full one has no place for it.
        // With FMaxSize 8, "ABC" goes out as four bytes and "ABCDEFGH" as eight. Generations 2 and
        // 3 send the bare text.
        if (text.size() < T.FMaxSize)
            bytes += '\0';
        P.Owner().WriteBlockUPID(bytes, std::move(Response));
    } else {
        P.Owner().SetRequest(bytes, std::move(Response));
    }
}

// The device-name string renames its device when the text differs from the
// device's caption.
void RenameDevice(const TParameter& P, const MyAnsiString& Text) {
    // The type test excludes a caption directory that has the same master UPID.
    if (P.MasterUPID() != DeviceNameUPID || !dynamic_cast<const TStringParameter*>(&P))
        return;
    TDevice& device = P.Owner().Owner();
    if (device.Caption() != Text)
        device.Owner().SetDeviceCaption(device.Name(), Text);
}

// A failed request, or a parameter without a read flag, leaves both texts alone. Otherwise the
// answer also replaces a text still pending.
void TextAnswer(TParameter& P, TParameterText& T, TOvraActor& Actor) {
    if (!(P.AddrUsage() & (AddrRomRead | AddrRamRead)) || Actor.GetResult() != 0)
        return;
    const MyAnsiString text = ParTextFromAnswer(P.Owner().GetResponse(Actor));
    T.TempCache = text;
    // Runs before the commit and even when the text equals the committed one, since the device's
    // caption may differ from it. If renaming raises, the commit is skipped.
    RenameDevice(P, text);
    CommitText(P, T);
}

// Kind 1 needs a write flag and a result of 0, while Kind 2 counts as accepted without asking the
// actor.
void TextWritten(TParameter& P, TParameterText& T, TOvraActor& Actor, int Kind) {
    const bool accepted =
        (Kind == 1 && (P.AddrUsage() & (AddrRomWrite | AddrRamWrite)) && Actor.GetResult() == 0) || Kind == 2;
    if (!accepted)
        return;
    RenameDevice(P, T.TempCache);
    CommitText(P, T);
}

} // namespace

// ------------------------------------------------------------------ what a text parameter takes

TDriveText DriveTextOfKept(std::string_view KeptText) {
    // Refuses nothing itself: it separates the bytes from the kept characters and sets a flag,
    // which TextRefusal turns into a message.
    TDriveText t;
    t.FBytes = WithoutKeptCharacters(KeptText);
    // A kept U+0081 is the byte 0x81, which code page 1252 has; any other
    // kept character (a letter, a byte of a name that is no UTF-8) is not.
    t.FLettersLacking = HasKeptCharacters(KeptText) && !IsCp1252Representable(Cp1252ToUtf8(KeptText));
    return t;
}

// Returns nullopt for a parameter that is neither a string nor a caption directory. That differs
// from a room of 0, which admits the empty text only.
std::optional<std::size_t> TextRoom(const TParameter& P) {
    const TParameterText* text = nullptr;
    if (const auto* sp = dynamic_cast<const TStringParameter*>(&P))
        text = &sp->Text();
    else if (const auto* cp = dynamic_cast<const TCapDirParameter*>(&P))
        text = &cp->Text();
    if (!text)
        return std::nullopt;
    // The pending text holds no more than ParTextMax: a longer one would be
    // cut there, whatever the drive keeps.
    return std::min<std::size_t>(text->FMaxSize, ParTextMax);
}

// Returns the reason for refusing, or an empty string when the text may be set. The order counts:
// lacking letters are refused for every kind of parameter, NUL and length are tested for text
// parameters only.
MyAnsiString TextRefusal(const TParameter& P, const TDriveText& Text) {
    if (Text.FLettersLacking)
        return UnstorableEntryText;
    const std::optional<std::size_t> room = TextRoom(P);
    if (!room)
        return {};
    // WriteText ends a short text with a NUL, so one inside the text would look like its end.
    if (Text.FBytes.find('\0') != MyAnsiString::npos)
        return TextWithNulText;
    // A text that exactly fills the room passes: with a room of 16, 16 characters are taken and 17
    // refused.
    if (Text.FBytes.size() > *room)
        return MyAnsiString(TextTooLongText) + " " + P.Caption() + " keeps " + std::to_string(*room) +
            " characters, the text has " + std::to_string(Text.FBytes.size()) + ": nothing was written.";
    return {};
}

// ------------------------------------------------------------------ string

TStringParameter::TStringParameter(TParameterService& AOwner, TSLRecord* ARecord) : TGenericStrParameter(AOwner, ARecord) {
    FTypeStr = "String";
    EnsurePropList().SetObjType("String Parameter");
    AddStrProperty("Name", 1);
    AddStrProperty("UPID", 2);
    ReadText(FText, ARecord, false);
}

MyAnsiString TStringParameter::GetStrValue() const { return CommittedText(*this, FText); }

// The value is bytes as the drive keeps them: a value the drive gave goes
// back byte for byte. A text that keeps letters code page 1252 lacks (a
// script's string, a field, a file's string) is refused where it comes in
// (TextRefusal): here 0x81 and the bytes after it are bytes like any other.
void TStringParameter::SetStrValue(const MyAnsiString& Value) { FText.TempCache = Value.substr(0, ParTextMax); }

void TStringParameter::GetDefaultStr(TValueRec& V, TUnitSystem, const MyAnsiString&) const { DefaultText(FText, V); }

// Commits the default locally: no request is sent and the device is not renamed, which happens
// only on a read or an accepted write.
void TStringParameter::SetDefaultValue(TUnitSystem) {
    SetStrValue(FText.FDefaultValue);
    CopyTempToData();
}

void TStringParameter::CopyTempToData() { CommitText(*this, FText); }

void TStringParameter::RequestUpdate(TOvraActor&, TBasicOvraService& Service, TParameterResponse Response) {
    RequestText(*this, FText, Service, true, std::move(Response));
}

// Always true: unlike the integers, a text has no answer length that counts as too short here.
bool TStringParameter::ProcessUpdate(TOvraActor& Actor, TBasicOvraService&) {
    TextAnswer(*this, FText, Actor);
    return true;
}

void TStringParameter::RequestModify(TOvraActor&, TBasicOvraService& Service, TParameterResponse Response) {
    WriteText(*this, FText, Service, std::move(Response));
}

void TStringParameter::ProcessModify(TOvraActor& Actor, TBasicOvraService&, int Kind) {
    TextWritten(*this, FText, Actor, Kind);
}

// ------------------------------------------------------------------ caption directory

TCapDirParameter::TCapDirParameter(TParameterService& AOwner, TSLRecord* ARecord) : TGenericDirParameter(AOwner, ARecord) {
    FTypeStr = "CapDir";
    EnsurePropList().SetObjType("CapDir Parameter");
    AddStrProperty("Name", 1);
    AddStrProperty("UPID", 2);
    FModel->SetImageIndex(21);
    FModel->SetFlag(mfAllowEdit, true);
    // True cuts the default to ParTextMax already on loading.
    ReadText(FText, ARecord, true);
}

MyAnsiString TCapDirParameter::GetStrValue() const { return CommittedText(*this, FText); }

// (Bytes, as the string parameter's.)
void TCapDirParameter::SetStrValue(const MyAnsiString& Value) { FText.TempCache = Value.substr(0, ParTextMax); }

// Raises through GetStrValue while no text has been committed. Unit system and display mode have
// no effect on a text.
void TCapDirParameter::GetScaledValue(TValueRec& V, TUnitSystem, const MyAnsiString&) const {
    V.ValueStr = GetStrValue().substr(0, ParTextMax);
    V.UnitStr.clear();
}

TParameter::TDriveValueWords TCapDirParameter::DriveValueWords() const {
    // Captures nothing, so the function stays usable independently of this parameter.
    return [](const MyAnsiString& Bytes, TUnitSystem) { return DriveTextWords(Bytes); };
}

void TCapDirParameter::SetScaledValue(const MyAnsiString& Text, TUnitSystem, const MyAnsiString&) { SetStrValue(Text); }

void TCapDirParameter::GetDefaultStr(TValueRec& V, TUnitSystem, const MyAnsiString&) const { DefaultText(FText, V); }

// As for the string: SetStrValue cuts and fills the pending text, then the commit makes it the
// value without a request.
void TCapDirParameter::SetDefaultValue(TUnitSystem) {
    SetStrValue(FText.FDefaultValue);
    CopyTempToData();
}

void TCapDirParameter::CopyTempToData() { CommitText(*this, FText); }

void TCapDirParameter::RequestUpdate(TOvraActor&, TBasicOvraService& Service, TParameterResponse Response) {
    // False leaves out the size byte that the string parameter sends to a generation 4 drive.
    RequestText(*this, FText, Service, false, std::move(Response));
}

bool TCapDirParameter::ProcessUpdate(TOvraActor& Actor, TBasicOvraService&) {
    TextAnswer(*this, FText, Actor);
    return true;
}

void TCapDirParameter::RequestModify(TOvraActor&, TBasicOvraService& Service, TParameterResponse Response) {
    WriteText(*this, FText, Service, std::move(Response));
}

void TCapDirParameter::ProcessModify(TOvraActor& Actor, TBasicOvraService&, int Kind) {
    TextWritten(*this, FText, Actor, Kind);
}

} // namespace vo
