/*
 * Checks and converts what a user types for a drive parameter, and keeps a list model of one
 * parameter directory in step with its service. Show connects a service client and asks for a
 * rebuild; requests gather in FRequests, and the service's callbacks run them in
 * ServiceClientExecute, with FState telling a started pass from an idle one. A typed value goes
 * from ActEnterExecute through ConvertParameterEntry to ModifyParameterValue, which only stores
 * it; DoModifyParameter applies it in a later turn. Changed data returns through
 * ServiceClientUpdate to RefreshListView. Parameters, directory and device are borrowed pointers,
 * so code that may run after a logout goes through Service(), Directory() and Device(), which then
 * give null.
 */
#include "parameters/ParView2.h"

#include "comm/ServActr.h"
#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "kernel/DriveQuestion.h"
#include "kernel/AnsiFormat.h"
#include "kernel/AnsiText.h"
#include "kernel/CsServices.h"
#include "kernel/HexBytes.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "kernel/prtPCtx.h"
#include "parameters/DefPars.h"
#include "parameters/ParMan.h"
#include "parameters/ParPrt.h"
#include "parameters/PtRoot.h"
#include "parameters/ParSrv.h"
#include "parameters/PtBool.h"
#include "parameters/PtEnum.h"
#include "parameters/PtGen.h"
#include "parameters/PtRadio.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vo {

namespace {

// The largest 32-bit signed value, passed to Client.Wait by the update, save and modify passes.
constexpr std::int32_t LongestWait = 0x7FFFFFFF;

// Column indexes of the cells.
enum : std::size_t { colName,
                     colValue,
                     colRaw,
                     colUPID,
                     colType,
                     colScale,
                     colOffset,
                     colMin,
                     colMax,
                     colDefault,
                     colAttr };

// Compares the exact class name, so a derived class reporting another name does not match, unlike
// the dynamic_cast tests below.
bool ClassIs(const TParameter& P, std::initializer_list<const char*> Names) {
    for (const char* n : Names)
        if (std::strcmp(P.ClassName(), n) == 0)
            return true;
    return false;
}

// Derived classes count too. The three types have no common test here, so a new kind of radio
// child must be added to this list.
bool IsRadioChild(const TParameter& P) {
    return dynamic_cast<const TRadioChildParameter*>(&P) || dynamic_cast<const TRadioChild32Parameter*>(&P) ||
        dynamic_cast<const TRadioChildBitParameter*>(&P);
}
bool IsRadioDir(const TParameter& P) {
    return dynamic_cast<const TRadioDir16Parameter*>(&P) || dynamic_cast<const TRadioDir32Parameter*>(&P) ||
        dynamic_cast<const TRadioDirBitParameter*>(&P);
}
bool IsBoolParameter(const TParameter& P) { return dynamic_cast<const TBoolParameter*>(&P) != nullptr; }
// ConvertHex uses this to decide whether a high bit means a negative value.
bool IsSignedInteger(const TParameter& P) { return ClassIs(P, {"TSInt8Parameter", "TSInt16Parameter", "TSInt32Parameter"}); }

// What the list needs of an enumerator or radio directory.
struct TChoice {
    // While false, P was no choice and the other fields hold only their defaults.
    bool IsDir = false;
    const TParameter* Selected = nullptr; // the child of the value (none while invalid)
    const TParameter* Default = nullptr; // the child of the default value
    std::int64_t DefaultValue = 0;
    std::vector<const TParameter*> Children; // every choice, in tree order
};

// Fills C when P is a D and returns true; otherwise C stays untouched, which lets ChoiceOf chain
// the attempts with ||.
template <class D>
bool TryChoice(const TParameter& P, TChoice& C) {
    const auto* d = dynamic_cast<const D*>(&P);
    if (!d)
        return false;
    C.IsDir = true;
    C.Default = d->GetDefaultChild();
    C.DefaultValue = d->DefaultValue();
    // Selected stays null while the value is invalid, so users of TChoice must test it before
    // reading through it.
    if (d->GetValid())
        C.Selected = d->GetSelectedChild();
    // Each directory class fills a vector of its own child type, so the element type is derived
    // from what GetSelectedChild returns; the pointers are then copied as plain TParameter
    // pointers.
    std::vector<std::remove_const_t<std::remove_pointer_t<decltype(d->GetSelectedChild())>>*> children;
    d->GetChildList(children);
    C.Children.assign(children.begin(), children.end());
    return true;
}

// What the value field of a choice shows: what its row shows, the chosen
// child by the directory's display mode ("Linear Motor", "0001h").
MyAnsiString ChoiceFieldText(const TParameter& P, const TChoice& C) {
    // Cut to 64 characters; empty when no child is selected.
    return C.Selected ? C.Selected->GetChildValueStr(P.GetDisplayModeStr()).substr(0, 64) : MyAnsiString();
}

// The chain stops at the first directory type that fits. With none, the result has IsDir false,
// which callers use as the test for a choice.
TChoice ChoiceOf(const TParameter& P) {
    TChoice c;
    TryChoice<TEnumDir8Parameter>(P, c) || TryChoice<TEnumDir16Parameter>(P, c) || TryChoice<TEnumDir32Parameter>(P, c) ||
        TryChoice<TRadioDir16Parameter>(P, c) || TryChoice<TRadioDir32Parameter>(P, c) || TryChoice<TRadioDirBitParameter>(P, c);
    return c;
}

// "12.5" with unit "mm" gives "12.5 mm"; without a unit no blank is appended.
MyAnsiString ValueWithUnit(const TValueRec& V) {
    return V.UnitStr.empty() ? V.ValueStr : V.ValueStr + " " + V.UnitStr;
}

// Removes blanks and tabs only. The trailing loop stops at b, so a text of nothing but blanks
// gives an empty result instead of running past the start.
MyAnsiString TrimBlanks(const MyAnsiString& S, bool Leading, bool Trailing) {
    std::size_t b = 0, e = S.size();
    if (Leading)
        while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
    if (Trailing)
        while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
    return S.substr(b, e - b);
}

// The UPID cell text of one UPID.
MyAnsiString UPIDCell(const TParameter& P, bool Both) {
    // With Both set, a UPID that differs from its master is followed by the master's in
    // parentheses.
    MyAnsiString s = TParameter::UPIDText(P.UPID());
    if (Both && P.UPID() != P.MasterUPID())
        s += " (" + TParameter::UPIDText(P.MasterUPID()) + ")";
    return s;
}

// An error raised by an entry check: its text is shown, the field gets Field.
struct TEntryRefusal {
    MyAnsiString Message;
    MyAnsiString Field;
};

// Takes "1F", "1Fh" and "$1F" alike. Text receives the bit pattern as "$" and hex digits, while
// the returned value carries the sign for the limit check: "FFh" on a TSInt8Parameter gives Text
// "$FF" and the value -1.
std::int64_t ConvertHex(const TGenericIntParameter& P, const MyAnsiString& FieldText, MyAnsiString& Text) {
    MyAnsiString s = TrimBlanks(FieldText, true, true);
    // Must come before s.back(), which is undefined on an empty string. A lone "h" gets past this
    // and becomes "$", left to StrToInt64.
    if (s.empty())
        throw Exception("Invalid Hexadecimal Value!");
    if (s.back() == 'h' || s.back() == 'H')
        s.pop_back();
    // StrToInt64 needs the "$" to read the digits as hexadecimal; without it "10" would be ten,
    // not sixteen.
    if (s.empty() || s[0] != '$')
        s = "$" + s;
    std::int64_t value = StrToInt64(s);
    struct TWidth {
        std::int64_t Max;
        int Digits;
        const char* Error;
    };
    // A size other than 1 or 2 is treated as 32 bits.
    const TWidth w = P.Size() == 1 ? TWidth{0xFF, 2, "Value out of 8 bit integer range!"}
        : P.Size() == 2            ? TWidth{0xFFFF, 4, "Value out of 16 bit integer range!"}
                                   : TWidth{0xFFFFFFFFll, 8, "Value out of 32 bit integer range!"};
    // The range is that of the unsigned pattern, tested before the sign is folded in, so a signed
    // 8-bit parameter takes FFh but not a negative hex text.
    if (value < 0 || value > w.Max)
        throw Exception(w.Error);
    Text = "$" + HexText(static_cast<std::uint64_t>(value), w.Digits);
    // The sign bit is half the range: for 16 bits (0xFFFF + 1) / 2 = 0x8000. An entry of 8000h on
    // a signed type becomes 32768 - 65536 = -32768, while 7FFFh stays 32767.
    const std::int64_t signBit = (w.Max + 1) / 2;
    if (IsSignedInteger(P) && (value & signBit))
        value -= w.Max + 1;
    return value;
}

// Packs up to four characters most significant first (the 32-bit unsigned
// type's own "ASCII" entry).
std::int64_t ConvertAscii(const TGenericIntParameter& P, const MyAnsiString& FieldText) {
    // Other classes are refused by an exception, which ConvertIntegerEntry turns into the message
    // shown to the user.
    if (!ClassIs(P, {"TUInt32Parameter"}))
        throw Exception(P.TypeStr() + " parameters take no entry in display mode 'ASCII'");
    // Bytes without a picture are shown, and may be typed, as "[00h]".
    const MyAnsiString bytes = BytesFromPrintable(FieldText);
    // This limit also keeps the shift count in the loop below from going negative.
    if (bytes.size() > static_cast<std::size_t>(P.Size()))
        throw Exception("String too long! Maximal MyAnsiString length is " + std::to_string(P.Size()));
    // Short text is left-aligned: with a size of 4, "AB" gives 0x41 shifted by 24 plus 0x42
    // shifted by 16, that is 0x41420000. Empty text gives 0. The cast to unsigned char keeps bytes
    // above 7Fh from being added as negative numbers.
    std::int64_t raw = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        raw += static_cast<std::int64_t>(static_cast<unsigned char>(bytes[i])) << ((P.Size() - 1 - static_cast<int>(i)) * 8);
    return raw;
}

// Checks an entry in the parameter's current display mode. The number is worked out only to
// compare it with the limits; what is handed on is r.Text, which DoModifyParameter later passes to
// SetScaledValue. Failures come back as a message with a text for the field, not as exceptions.
TParEntry ConvertIntegerEntry(const TGenericIntParameter& P, const MyAnsiString& FieldText, TUnitSystem US) {
    TParEntry r;
    try {
        // The limits also of a value not known now: entering one is how it is
        // made known again.
        const std::int64_t minValue = P.MinLimit();
        const std::int64_t maxValue = P.MaxLimit();
        const MyAnsiString mode = P.GetDisplayModeStr();
        std::int64_t value = 0;
        if (mode == "SCALED") {
            const MyAnsiString s = TrimBlanks(FieldText, true, false);
            // Splits off the leading run of digits, minus signs and points: "12.5 mm" gives "12.5"
            // and "mm". A comma ends the number, so "1,5" leaves ",5" to be judged as a unit. The
            // unit may be left out, but one that is typed must equal the expected caption exactly,
            // letter case included.
            std::size_t n = 0;
            while (n < s.size() && (s[n] == '-' || s[n] == '.' || (s[n] >= '0' && s[n] <= '9'))) ++n;
            const MyAnsiString number = s.substr(0, n);
            const MyAnsiString unit = TrimBlanks(s.substr(n), true, true);
            const MyAnsiString expected = P.Unit().GetUnitCaption(US);
            if (!unit.empty() && unit != expected) {
                r.Message = "Wrong Unit! Unit '" + expected + "' expected, but '" + unit + "' found!";
                r.FieldText = ParViewFieldText(P, US);
                return r;
            }
            value = P.Unit().ValStrToInt(number, US);
            // Only the number is passed on; the unit has done its work once it has been compared.
            r.Text = number;
        } else if (mode == "DEC") {
            value = StrToInt64(FieldText);
            r.Text = FieldText;
        } else if (mode == "HEX") {
            value = ConvertHex(P, FieldText, r.Text);
        } else if (mode == "BIN") {
            value = BinaryToInt(FieldText);
            r.Text = FieldText;
        } else if (mode == "ASCII") {
            value = ConvertAscii(P, FieldText);
            r.Text = FieldText;
        } else {
            throw Exception(P.TypeStr() + " parameters take no entry in display mode '" + mode + "'");
        }
        // A value outside the limits is refused with the limit named, and
        // the limit is offered in the field (selected), ready to be taken
        // with Enter or typed over.
        TValueRec limit;
        // With a maximum of 100 mm, an entry of 150 is refused and the field is given "100 mm".
        // Text is cleared so that a refused entry carries nothing that could be written.
        if (value > maxValue) {
            P.GetMaxValueStr(limit, US, mode);
            r.Message = "Value is too big. The maximum is " + ValueWithUnit(limit);
            r.FieldText = ValueWithUnit(limit);
            r.Text.clear();
            return r;
        }
        if (value < minValue) {
            P.GetMinValueStr(limit, US, mode);
            r.Message = "Value is too small. The minimum is " + ValueWithUnit(limit);
            r.FieldText = ValueWithUnit(limit);
            r.Text.clear();
            return r;
        }
        r.Accepted = true;
    } catch (const std::exception& e) {
        // Starts from an empty result, because r.Text may already be filled when a later step such
        // as GetMaxValueStr throws.
        r = {};
        r.Message = ExplainedText(e);
        r.FieldText = ParViewFieldText(P, US);
    }
    return r;
}

// The words a Boolean takes; the text passed on is what was typed, so that
// FALSE clears and TRUE sets (an empty text would toggle). A radio choice
// is chosen by Enter on the text its field shows.
TParEntry ConvertBooleanEntry(const TParameter& P, const MyAnsiString& FieldText, TUnitSystem US) {
    TParEntry r;
    const MyAnsiString text = TrimBlanks(FieldText, true, true);
    const MyAnsiString shown = ParViewFieldText(P, US);
    // Tested before the words below: if the field shows "FALSE" for a radio child, Enter on that
    // unchanged text means choosing the child, not clearing it. Other text on a radio child still
    // goes through the word list.
    if (IsRadioChild(P) && (text.empty() || text == shown)) {
        r.Accepted = true;
        r.Text = "TRUE";
        return r;
    }
    const MyAnsiString upper = UpperCaseText(text);
    // The comparison ignores letter case, but r.Text keeps the spelling typed, so "on" is accepted
    // and passed on as "on".
    for (const char* word : {"TRUE", "1", "ON", "FALSE", "0", "OFF"})
        if (upper == word) {
            r.Accepted = true;
            r.Text = text;
            return r;
        }
    // An empty entry for a Boolean that is no radio child matches no word and ends here. Toggling
    // goes through EditSelectedParameterValue instead.
    r.Message = "Invalid Boolean Value! TRUE or FALSE expected, but '" + text + "' found!";
    r.FieldText = shown;
    return r;
}

} // namespace

const std::array<const char*, ParViewColumnCount>& ParViewColumnCaptions() {
    // The order must follow the column enumeration above, since cells and captions are matched by
    // index alone: colUPID is 3, and so is "UPID". Being static, the array can be returned by
    // reference.
    static const std::array<const char*, ParViewColumnCount> captions{
        "Name", "Value", "Raw Data", "UPID", "Type", "Scale", "Offset", "Min", "Max", "Default", "Attr."};
    return captions;
}

// Letter case is ignored, and a name not listed here, an empty one included, gets the guest mask.
// The result decides which rows BuildListView lists and which values can be entered.
std::uint8_t ParViewPermission(const MyAnsiString& UserName) {
    const MyAnsiString u = UpperCaseText(UserName);
    if (u == "DEVELOPER")
        return UserMaskDeveloper;
    if (u == "SERVICE")
        return UserMaskService;
    if (u == "USER")
        return UserMaskUser;
    return UserMaskGuest;
}

// "RW" or "R" tells what the given permission may do. For a developer the parameter's own
// permission bits follow in parentheses, whoever else they apply to.
MyAnsiString ParViewAttrText(const TParameter& P, std::uint8_t Permission, bool Developer) {
    MyAnsiString s = P.CanWrite(Permission) ? "RW" : "R";
    if (!Developer)
        return s;
    const std::uint8_t bits = P.Permission();
    s += " (";
    // Only the first bit that matches is named, once for reading and once for writing. Bits 0x16
    // contain 0x04, 0x10 and 0x02, and give "(SRUW)": SR is found before DR, and UW is the first
    // write bit. With no matching bit that half stays empty.
    for (auto [bit, name] : {std::pair{0x40, "GR"}, {0x01, "UR"}, {0x04, "SR"}, {0x10, "DR"}})
        if (bits & bit) {
            s += name;
            break;
        }
    for (auto [bit, name] : {std::pair{0x02, "UW"}, {0x08, "SW"}, {0x20, "DW"}})
        if (bits & bit) {
            s += name;
            break;
        }
    return s + ")";
}

// Gives an empty text when the value cannot be formatted. ConvertIntegerEntry calls this inside
// its own catch block, so a standard exception must not leave here.
MyAnsiString ParViewFieldText(const TParameter& P, TUnitSystem US) {
    try {
        TValueRec v;
        P.GetScaledValue(v, US, P.GetDisplayModeStr());
        return ValueWithUnit(v);
    } catch (const std::exception&) {
        return {};
    }
}

// Decides whether an entry is acceptable and which text to write for it, without changing the
// parameter. The tests run in order: refusal of the text itself, integer, Boolean, choice, then
// the rest.
TParEntry ConvertParameterEntry(const TParameter& P, const TDriveText& Entry, TUnitSystem US) {
    TParEntry r;
    // A text refused as such is never parsed; the field goes back to the parameter's present
    // value.
    if (MyAnsiString refusal = TextRefusal(P, Entry); !refusal.empty()) {
        r.Message = std::move(refusal);
        r.FieldText = ParViewFieldText(P, US);
        return r;
    }
    const MyAnsiString& FieldText = Entry.FBytes;
    if (P.IsInteger())
        if (const auto* ip = dynamic_cast<const TGenericIntParameter*>(&P))
            return ConvertIntegerEntry(*ip, FieldText, US);
    if (P.IsBoolean())
        return ConvertBooleanEntry(P, FieldText, US);
    if (const TChoice choice = ChoiceOf(P); choice.IsDir) {
        // A choice is taken by the text its row shows (its field shows the
        // same), in any case of letters, or by the number of the choice.
        const MyAnsiString text = TrimBlanks(FieldText, true, true);
        const MyAnsiString mode = P.GetDisplayModeStr();
        // The first child whose row text or caption matches wins, and its number is what gets
        // written: if "Linear Motor" has the value 2, typing "linear motor" gives r.Text "2".
        for (const TParameter* c : choice.Children)
            if (ansi::SameText(text, c->GetChildValueStr(mode)) || ansi::SameText(text, c->Caption())) {
                r.Accepted = true;
                r.Text = std::to_string(c->GetChildValue());
                return r;
            }
        // No name matched, so the text must be a number. The parsed result is dropped; the call
        // serves only as a test, and the text itself is passed on.
        try {
            StrToInt(text);
        } catch (const std::exception&) {
            MyAnsiString names;
            // Builds the list for the message: three children read "'A', 'B' or 'C'", and a single
            // one just "'A'".
            for (std::size_t k = 0; k < choice.Children.size(); ++k)
                names += MyAnsiString(k == 0 ? "" : k + 1 == choice.Children.size() ? " or "
                                                                                    : ", ") +
                    "'" +
                    choice.Children[k]->GetChildValueStr(mode) + "'";
            r.Message = "Invalid choice! " + (names.empty() ? MyAnsiString("A number") : names) + " expected, but '" +
                text + "' found!";
            r.FieldText = ChoiceFieldText(P, choice);
            return r;
        }
        r.Accepted = true;
        r.Text = text;
        return r;
    }
    // Strings pass their bytes on as typed, blanks at the ends included. Types not handled above
    // are accepted with an empty Text.
    r.Accepted = true;
    if (P.IsString())
        r.Text = FieldText;
    return r;
}

// One handler shared by all views. It is empty until somebody assigns it, and UPIDBrowserExecute
// then does nothing.
TUPIDBrowseEvent& UPIDBrowser() {
    static TUPIDBrowseEvent browser;
    return browser;
}

// ------------------------------------------------------------------ TParViewModel

TParViewModel::TParViewModel() : FServiceClient(std::make_unique<TParameterClient>()) {
    // The callbacks capture this, and the client is owned by this object, so a model must stay at
    // its address for as long as it lives.
    FServiceClient->SetOnExecute([this](TServiceClient& C) { ServiceClientExecute(C); });
    FServiceClient->SetOnUpdate([this](TServiceClient&) { ServiceClientUpdate(); });
    FServiceClient->SetOnNotify([this](TObject*) { ServiceClientNotify(); });
}

// Only ends the connection; unlike Hide it does not call OnRowsChanged.
TParViewModel::~TParViewModel() {
    if (FServiceClient->GetConnected())
        FServiceClient->Disconnect();
}

void TParViewModel::Create(const TParameterManager& AManager) { FServiceClient->CopySettings(AManager); }

TUnitSystem TParViewModel::UnitSystem() const { return UnitManager().GetUnitSystem(); }

bool TParViewModel::Developer() const { return UpperCaseText(FUserName) == "DEVELOPER"; }

// Points the model at a directory and the service and device above it. User, permission and
// pointers are set before Connect and AnnounceRequest, because the callbacks these can lead to
// read them.
void TParViewModel::Show(TGenericDirParameter& ADirectory, const MyAnsiString& AUserName) {
    FUserName = AUserName;
    FPermission = ParViewPermission(AUserName);
    FDirectoryParameter = &ADirectory;
    FParameterService = &ADirectory.Owner();
    FDevice = &FParameterService->Owner();
    FUPIDDispMode = ShellServices().UPIDDispMode();
    FRawDataDispMode = ShellServices().RawDataDispMode();
    // Forgetting the earlier rows makes BuildListView reset its count of read rounds when it next
    // lists any.
    FRetryRows.clear();
    FState = TParViewState::stIdle;
    if (!FServiceClient->GetConnected())
        FServiceClient->Connect(FParameterService->Provider());
    AnnounceRequest(pvrRebuild);
}

// Drops what is pending or half typed before leaving the service, so a change not yet applied is
// not written. Calling it again does no harm to the state: the disconnect is guarded and the rest
// is already cleared.
void TParViewModel::Hide() {
    FRequests.Clear();
    FModifyParameter = nullptr;
    FTypedParameter = nullptr;
    FTypedText.clear();
    FModifyValue.clear();
    FModifyInt.reset();
    if (FServiceClient->GetConnected())
        FServiceClient->Disconnect();
    FState = TParViewState::stIdle;
    FParameterService = nullptr;
    FDirectoryParameter = nullptr;
    FDevice = nullptr;
    // The rows hold raw parameter pointers, so they must go together with the service pointer. The
    // call to OnRowsChanged then lets the view drop its own copy.
    FRows.clear();
    FRetryRows.clear();
    FSelected = -1;
    if (OnRowsChanged)
        OnRowsChanged(true);
}

// A service pointer that is still set while the client is no longer connected means the service
// went away under the view. The stored pointers must not be followed then. After Hide this is
// false, but the pointers themselves are null.
bool TParViewModel::ServiceGone() const { return FParameterService && !FServiceClient->GetConnected(); }

// This and the next two accessors give null once the service is gone, where the plain fields would
// still hold the old address.
TParameterService* TParViewModel::Service() const { return ServiceGone() ? nullptr : FParameterService; }

TGenericDirParameter* TParViewModel::Directory() const { return ServiceGone() ? nullptr : FDirectoryParameter; }

TDevice* TParViewModel::Device() const { return ServiceGone() ? nullptr : FDevice; }

// The flag is kept even without a connection or with a request already pending. Several flags can
// thus share one request, and ServiceClientExecute works through them.
void TParViewModel::AnnounceRequest(TRequestFlag Flag) {
    FRequests.Include(Flag);
    if (FServiceClient->GetConnected() && !FServiceClient->RequestPending())
        FServiceClient->Request();
}

// ------------------------------------------------------------------ service protocol

void TParViewModel::ServiceClientExecute(TServiceClient& Client) {
    try {
        // A pass takes two calls: the first, in the idle state, starts the work and sets FState;
        // the next one closes it further down. Rebuild comes first because an update walks FRows,
        // which must match the present tree. A rebuild leaves FState idle, so the following call
        // picks the next flag or releases the turn.
        if (FState == TParViewState::stIdle) {
            if (FRequests.Contains(pvrRebuild)) {
                BuildListView();
            } else if (FRequests.Contains(pvrUpdate)) {
                // The state is set before the work starts because ServiceClientNotify ignores
                // notifications while idle, and the work includes a Wait that needs Continue.
                FState = TParViewState::stUpdate;
                UpdateParameters(Client);
            } else if (FRequests.Contains(pvrModify)) {
                FState = TParViewState::stModify;
                DoModifyParameter(Client);
            } else if (FRequests.Contains(pvrSave)) {
                FState = TParViewState::stSave;
                SaveParameter(Client);
            } else {
                Client.Release();
            }
            return;
        }
        // Remembered now, since FState is reset before it is needed. Write results are reported
        // only after the state is idle again, as the report may open a message box.
        const bool modified = FState == TParViewState::stModify;
        Client.RequestUpdate();
        FState = TParViewState::stIdle;
        if (modified) {
            EndTypedValue();
            ReportWriteFailures();
        }
    } catch (const std::exception& e) {
        // The turn must end: a handler that raised again and again would hold
        // the service for ever.
        FRequests.Clear();
        FState = TParViewState::stIdle;
        EndTypedValue();
        // Releases only a turn this client really holds, and does so before the message appears,
        // so that the service is not kept waiting for the user to answer.
        if (Client.ServiceProvider() && Client.ServiceProvider()->CurrentClient() == &Client)
            Client.Release();
        ShowErrorMessage(ExplainedText(e));
    }
}

void TParViewModel::ServiceClientNotify() {
    if (FState == TParViewState::stIdle)
        return;
    TServiceProvider* provider = FServiceClient->ServiceProvider();
    // Continues only when the provider is waiting for this very client; other notifications are
    // ignored.
    if (provider && provider->CurrentClient() == FServiceClient.get() && provider->Status() == psWaitClient)
        FServiceClient->Continue();
}

void TParViewModel::ServiceClientUpdate() {
    if (!FParameterService)
        return;
    // A change of the tree, of flags or of the searched parameter can alter which rows exist or
    // what their fixed cells say, so everything is built anew. Changed data alone needs only the
    // value cells. Both can apply in one call.
    if (FParameterService->TreeChanged() || FParameterService->SearchedParameter() || FParameterService->FlagChanged())
        AnnounceRequest(pvrRebuild);
    if (FParameterService->DataChanged())
        RefreshListView();
}

void TParViewModel::UpdateParameters(TServiceClient& Client) {
    FParameterService->PrepareUpdate(Client);
    for (const TParViewRow& row : FRows) {
        TParameter* p = row.Parameter;
        // Parameters with a UPID in this range are read themselves. A radio child outside it has
        // its value in its parent, so the parent is invalidated and read instead. Invalidating
        // first keeps the old value from passing for the new one.
        if (p->UPID() >= 1 && p->UPID() <= PseudoUPID) {
            p->Invalidate(Client);
            p->Update(Client);
        } else if (IsRadioChild(*p) && p->Parent()) {
            p->Parent()->Invalidate(Client);
            p->Parent()->Update(Client);
        }
    }
    Client.Wait(LongestWait);
    // Taken off before the pass runs, so that an update asked for meanwhile is kept for another
    // turn. The save and modify passes do the same with their flags.
    FRequests.Exclude(pvrUpdate);
    FParameterService->ExecuteUpdate(Client);
    Client.RequestUpdate();
}

void TParViewModel::SaveParameter(TServiceClient& Client) {
    // The save follows the same path as an update: prepare, wait, execute, then RequestUpdate;
    // ServiceClientExecute ends the pass on its next call.
    FParameterService->PrepareSave(Client);
    FRequests.Exclude(pvrSave);
    Client.Wait(LongestWait);
    FParameterService->ExecuteSave(Client);
    Client.RequestUpdate();
}

void TParViewModel::DoModifyParameter(TServiceClient& Client) {
    Client.Wait(LongestWait);
    FParameterService->PrepareModify(Client);
    FRequests.Exclude(pvrModify);
    if (TParameter* p = FModifyParameter) {
        try {
            // A stored number takes precedence over the text. Otherwise an empty text on a Boolean
            // turns its value over, so True becomes False, and any other text is set in the
            // parameter's display mode.
            if (FModifyInt)
                p->SetIntValue(UnitSystem(), *FModifyInt);
            else if (p->IsBoolean() && FModifyValue.empty() && !p->GetValid())
                // A value not known cannot be turned over (nothing is
                // written): True or False must be given.
                throw Exception(ParameterNotValidText, p->NotValidText());
            else if (p->IsBoolean() && FModifyValue.empty())
                p->SetBoolValue(!p->GetBoolValue());
            else
                p->SetScaledValue(FModifyValue, UnitSystem(), p->GetDisplayModeStr());
            // Reached only when the value could be set. After an exception the message is shown
            // and the pass still runs to its end, so the service's turn is not left open.
            p->Modify(Client);
        } catch (const std::exception& e) {
            ShowErrorMessage(ExplainedText(e));
        }
    }
    // Cleared after a failure too: ModifyParameterValue refuses every new change while
    // FModifyParameter is set.
    FModifyParameter = nullptr;
    FModifyValue.clear();
    FModifyInt.reset();
    FParameterService->ExecuteModify(Client);
    Client.RequestUpdate();
}

// Until this runs, ValueEdit shows the text typed rather than the value from before the write.
void TParViewModel::EndTypedValue() {
    if (!FTypedParameter)
        return;
    // Must be cleared before OnValueEdit, or a handler that asks ValueEdit would get the typed
    // text again.
    FTypedParameter = nullptr;
    FTypedText.clear();
    if (OnValueEdit && FSelected >= 0)
        OnValueEdit(); // the value the drive holds now
}

void TParViewModel::ReportWriteFailures() {
    if (!FParameterService || FParameterService->WriteFailures().empty())
        return;
    // One line per failed write, in the words a script's job is told.
    MyAnsiString text;
    bool unknown = false;
    for (const TParameterFailure& f : FParameterService->WriteFailures()) {
        if (f.Result == OvraResWriteCancelled)
            continue; // the user's own answer to the stop question
        MyAnsiString line = ParameterFailureText(f, true);
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which letters above 7Fh can be in a signed char.
        if (!line.empty())
            line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        text += (text.empty() ? "" : "\n") + line;
        // The value is unknown: the rows read it again, afresh.
        unknown = unknown || f.Unanswered() || f.Result == OvraResDoubledAnswers || f.Result == OvraResHeldOther;
    }
    // Empty when every failure was a cancelled write; no box is opened then.
    if (text.empty())
        return;
    if (unknown) {
        // The rows show the values unknown before the box tells it (and read
        // them again), not the old ones behind it.
        FUpdateRetries = 0;
        // With the count back at zero, rows that had used up their read rounds are read again.
        RefreshListView();
    }
    // With other drives in the project: which drive's writes failed.
    MessageDlg(DriveQuestionPrefix(Device()) + text, TMsgDlgType::mtError,
               {TMsgDlgBtn::mbOK});
}

// ------------------------------------------------------------------ rows

void TParViewModel::BuildListView() {
    // Taken off before the test below, so that a rebuild that finds no directory does not stay
    // pending.
    FRequests.Exclude(pvrRebuild);
    if (!Directory())
        return;
    // A searched parameter takes precedence over the present selection. The selection is carried
    // over by UPID, read here while the old rows still exist, because its row number may change.
    TParameter* searched = FParameterService->SearchedParameter();
    const TParameter* keep = searched ? searched : SelectedParameter();
    const std::int32_t keepUPID = keep ? keep->UPID() : -1;

    std::vector<TParViewRow> rows;
    int selected = -1;
    const bool filterOff = ShellServices().RelParFilterMode() == "Disabled";
    FDirectoryParameter->ForEachChild([&](TParameter& P, bool&) {
        // Switching the filter off brings back parameters marked as not visible, but never those
        // the user may not read.
        if (!(P.GetVisible() || filterOff) || !P.CanRead(FPermission))
            return;
        TParViewRow row;
        row.Parameter = &P;
        // Radio directories are left out of this branch: they carry a value and get a full row
        // like an enumerator.
        if (P.IsDirectory() && !IsRadioDir(P)) {
            row.Directory = true;
            row.Cells[colName] = P.Caption();
            if (const auto* dir = dynamic_cast<const TGenericDirParameter*>(&P))
                row.Image = dir->Model().ImageIndex();
        } else {
            SetupListItem(row);
            // The row is not appended yet, so the present size is its index. The first match wins,
            // and directories are not selected this way.
            if (!P.IsDirectory() && selected < 0 && P.UPID() == keepUPID)
                selected = static_cast<int>(rows.size());
            // The search is over once its target is listed. Left set, it would make
            // ServiceClientUpdate ask for a rebuild each time; a target not listed here stays set.
            if (&P == searched)
                FParameterService->SetSearchedParameter(nullptr);
        }
        rows.push_back(std::move(row));
    });
    std::vector<TParameter*> listed;
    listed.reserve(rows.size());
    for (const TParViewRow& r : rows) listed.push_back(r.Parameter);
    // Another set of rows starts its read rounds afresh; the same rows again
    // (a rebuild after each pass that changed values) keep counting, so that
    // rows that never become valid are not read for ever.
    if (listed != FRetryRows) {
        FRetryRows = std::move(listed);
        FUpdateRetries = 0;
    }
    // Rows and selection are replaced together, because FSelected is an index into FRows.
    FRows = std::move(rows);
    FSelected = selected;
    if (OnRowsChanged)
        OnRowsChanged(true);
    // SetupListItem filled only the fixed columns; value and raw data are added here.
    // OnRowsChanged gets true for a new set of rows and false when only cells changed.
    RefreshListView();
}

void TParViewModel::RefreshListView() {
    if (!Directory())
        return;
    bool invalid = false;
    for (TParViewRow& row : FRows) {
        if (row.Directory)
            continue;
        UpdateListItem(row);
        // One invalid row is enough to ask for a round, and UpdateParameters then reads all rows
        // again.
        if (!row.Parameter->GetValid())
            invalid = true;
    }
    if (OnRowsChanged)
        OnRowsChanged(false);
    if (OnValueEdit && FSelected >= 0)
        OnValueEdit();
    // One read round per retry: a round already asked for is not counted again.
    if (invalid && FUpdateRetries < 3 && !FRequests.Contains(pvrUpdate) && FState != TParViewState::stUpdate) {
        // Counts 0, 1 and 2 each lead to a round; at 3 the rows stay at "***" until the count is
        // reset by another set of rows or by a write of unknown outcome.
        ++FUpdateRetries;
        AnnounceRequest(pvrUpdate);
    }
}

// Fills the cells that do not depend on the current value. All cells are emptied first, so
// UpdateListItem must follow to bring back value and raw data.
void TParViewModel::SetupListItem(TParViewRow& Row) const {
    TParameter& p = *Row.Parameter;
    const TUnitSystem us = UnitSystem();
    auto& c = Row.Cells;
    c.fill({});
    c[colName] = p.Caption();
    const bool both = FDevice && FDevice->GetUserPermission() == 15;
    // UPIDs above PseudoUPID are not shown. A radio child shows its parent's instead, and other
    // such rows leave the cell empty.
    if (p.UPID() > PseudoUPID) {
        if (IsRadioChild(p) && p.Parent())
            c[colUPID] = UPIDCell(*p.Parent(), both);
    } else {
        c[colUPID] = UPIDCell(p, both);
    }
    c[colType] = p.TypeStr();
    try {
        if (const auto* ip = p.IsInteger() ? dynamic_cast<const TGenericIntParameter*>(&p) : nullptr) {
            const TDeviceUnit* unit = &ip->Unit();
            // The unit is borrowed in two steps: the parameter found under UPIDScaleUPID holds a
            // device UPID, and the parameter with that UPID lends its unit. If a step fails, the
            // parameter's own unit stays. This affects only Scale and Offset; the limits and the
            // default are still formatted by the parameter itself.
            if (ip->IsUPIDScaled() && FParameterService) {
                const auto* ref = dynamic_cast<const TGenericIntParameter*>(FParameterService->FindParameter(ip->UPIDScaleUPID()));
                if (ref && ref->IsUPID() && ref->GetValid()) {
                    const auto named = ref->GetIntValue();
                    if (const auto* lender = dynamic_cast<const TGenericIntParameter*>(
                            FParameterService->FindParameterWithDeviceUPID(static_cast<std::int32_t>(named))))
                        unit = &lender->Unit();
                }
            }
            const TUnitInfo info = unit->GetUnitInfo(us);
            c[colScale] = FloatToStrGeneral(info.Scale, 15) + " " + info.Caption;
            c[colOffset] = FloatToStrGeneral(info.Offset, 15) + " " + info.Caption;
            const MyAnsiString mode = p.GetDisplayModeStr();
            TValueRec v;
            ip->GetMinValueStr(v, us, mode);
            c[colMin] = v.ValueStr + " " + v.UnitStr;
            ip->GetMaxValueStr(v, us, mode);
            c[colMax] = v.ValueStr + " " + v.UnitStr;
            ip->GetDefaultStr(v, us, mode);
            c[colDefault] = v.ValueStr + " " + v.UnitStr;
        } else if (const auto* sp = dynamic_cast<const TStringParameter*>(&p)) {
            c[colMax] = std::to_string(sp->MaxSize()) + " AnsiCharacters";
            TValueRec v;
            sp->GetDefaultStr(v, us, p.GetDisplayModeStr());
            c[colDefault] = KeptFormOfBytes(v.ValueStr);
        } else if (const auto* bp = dynamic_cast<const TBoolParameter*>(&p)) {
            c[colDefault] = bp->DefaultValue() ? "True" : "False";
        } else if (IsRadioChild(p) && p.Parent()) {
            // Marks the one child that is the parent's default. The default is kept in 64 bits and
            // is narrowed to the 32 bits compared here.
            if (p.GetChildValue() == static_cast<std::int32_t>(ChoiceOf(*p.Parent()).DefaultValue))
                c[colDefault] = "X";
        } else if (const TChoice choice = ChoiceOf(p); choice.IsDir && choice.Default) {
            c[colDefault] = choice.Default->GetChildValueStr(p.GetDisplayModeStr());
        }
    } catch (const std::exception&) {
        // A type without limits or default texts leaves those cells empty.
    }
    // Set after the try block, so these hold even when a limit or default text could not be had.
    c[colAttr] = ParViewAttrText(p, FPermission, Developer());
    Row.Dimmed = !p.CanWrite(FPermission);
    Row.Image = piNone;
}

void TParViewModel::UpdateListItem(TParViewRow& Row) const {
    TParameter& p = *Row.Parameter;
    auto& c = Row.Cells;
    // An unknown value is shown as "***". A directory without a valid value keeps the cells and
    // image it has.
    if (!p.GetValid()) {
        if (!p.IsDirectory()) {
            c[colValue] = "***";
            c[colRaw] = "***";
            Row.Image = piNone;
        }
        return;
    }
    const TUnitSystem us = UnitSystem();
    const MyAnsiString rawMode = ShellServices().RawDataDispMode();
    try {
        const bool live = (p.AddrUsage() & AddrLive) != 0;
        if (IsRadioDir(p)) {
            if (const auto* dir = dynamic_cast<const TGenericDirParameter*>(&p))
                Row.Image = dir->Model().ImageIndex();
        } else if (IsRadioChild(p)) {
            // Whether a radio child is live depends on its parent, because that is where the value
            // lies.
            const bool parentLive = p.Parent() && (p.Parent()->AddrUsage() & AddrLive);
            const bool set = p.GetBoolValue();
            Row.Image = parentLive ? (set ? piLiveRadioSet : piLiveRadioClear) : (set ? piRadioSet : piRadioClear);
        } else if (IsBoolParameter(p)) {
            const bool set = p.GetBoolValue();
            Row.Image = live ? (set ? piLiveBoolSet : piLiveBoolClear) : (set ? piBoolSet : piBoolClear);
        } else {
            Row.Image = live ? piLive : piNone;
        }

        TValueRec v;
        // A radio child is formatted in its parent's display mode, so that siblings look alike; in
        // SCALED mode it reads "On" or "Off".
        if (IsRadioChild(p) && p.Parent()) {
            const MyAnsiString mode = p.Parent()->GetDisplayModeStr();
            if (mode == "SCALED")
                v.ValueStr = p.GetBoolValue() ? "On" : "Off";
            else
                p.GetScaledValue(v, us, mode);
        } else if (const TChoice choice = ChoiceOf(p); choice.IsDir) {
            // A valid value that belongs to no child is shown as its decimal number, cut to 64
            // characters.
            v.ValueStr = choice.Selected ? ChoiceFieldText(p, choice) : p.GetRawDataStr("DEC").substr(0, 64);
        } else {
            p.GetScaledValue(v, us, p.GetDisplayModeStr());
        }

        const auto* ip = p.IsInteger() ? dynamic_cast<const TGenericIntParameter*>(&p) : nullptr;
        // A parameter holding a UPID also shows the name it refers to, and one scaled by another
        // parameter adds the value in that unit. The IsUPID test comes first, so a parameter that
        // is both is shown as a reference.
        if (ip && ip->IsUPID())
            c[colValue] = v.ValueStr + " " + GetUPIDInfo(ip->IsRamWriteUPID(), ip->GetIntValue());
        else if (ip && ip->IsUPIDScaled())
            c[colValue] = v.ValueStr + " " + v.UnitStr + GetUPIDScaledValueInfo(*ip);
        else if (p.IsString() || dynamic_cast<const TCapDirParameter*>(&p))
            c[colValue] = KeptFormOfBytes(v.ValueStr) + " "; // (what the form shows: see the header)
        else
            c[colValue] = v.ValueStr + " " + v.UnitStr;
        // For a radio child the raw data is the number it stands for, not whether it is set.
        c[colRaw] = IsRadioChild(p) ? p.GetChildValueStr(rawMode) : p.GetRawDataStr(rawMode);
    } catch (const std::exception&) {
        // Both cells are marked, as the value cell may already hold new text when the raw data
        // fails.
        c[colValue] = "***";
        c[colRaw] = "***";
    }
}

MyAnsiString TParViewModel::GetUPIDInfo(bool RamWrite, std::int64_t Value) const {
    // Zero counts as no reference and adds nothing.
    if (Value == 0)
        return {};
    // The range is tested before the cast, because a larger number cut to 32 bits could name a
    // different parameter.
    if (FParameterService && Value > 0 && Value <= 0x7FFFFFFF) {
        const TParameter* p = FParameterService->FindParameterWithDeviceUPID(static_cast<std::int32_t>(Value));
        if (p && p->CanRead(FPermission)) {
            MyAnsiString s = "(" + p->Caption() + ")";
            // A target that must be writable but is not reads "=> Not writable! (Name)".
            if (RamWrite && !(p->AddrUsage() & AddrRamWrite))
                s = "=> Not writable! " + s;
            return s;
        }
    }
    // Also the answer for a parameter that exists but that this user may not read.
    return "=> unknown!";
}

// Gives an addition such as " (= 12.5 mm)": the same raw integer, converted with the unit of the
// parameter that the reference names. The result is empty when a step of that look-up fails.
MyAnsiString TParViewModel::GetUPIDScaledValueInfo(const TGenericIntParameter& P) const {
    if (!FParameterService)
        return {};
    const auto* ref = dynamic_cast<const TGenericIntParameter*>(FParameterService->FindParameter(P.UPIDScaleUPID()));
    if (!ref || !ref->IsUPID() || !ref->GetValid())
        return {};
    const auto* item = dynamic_cast<const TGenericIntParameter*>(
        FParameterService->FindParameterWithDeviceUPID(static_cast<std::int32_t>(ref->GetIntValue())));
    // Only a parameter shown scaled itself has a unit worth repeating; in HEX or DEC mode nothing
    // is added.
    if (!item || item->GetDisplayModeStr() != "SCALED")
        return {};
    const TUnitSystem us = UnitSystem();
    MyAnsiString s = " (= " + item->Unit().IntToValStr(us, P.GetIntValue());
    const MyAnsiString caption = item->Unit().GetUnitCaption(us);
    if (!caption.empty())
        s += " " + caption;
    return s + ")";
}

// ------------------------------------------------------------------ selection and entry

void TParViewModel::SetSelected(int Index) {
    // An index outside the rows becomes -1, which means no selection throughout this class.
    FSelected = Index >= 0 && Index < static_cast<int>(FRows.size()) ? Index : -1;
}

TParameter* TParViewModel::SelectedParameter() const {
    // The rows still hold pointers into the service that has gone, so none is handed out.
    if (ServiceGone())
        return nullptr;
    return FSelected >= 0 && FSelected < static_cast<int>(FRows.size()) ? FRows[static_cast<std::size_t>(FSelected)].Parameter : nullptr;
}

TParValueEdit TParViewModel::ValueEdit() const {
    TParValueEdit e;
    const TParameter* p = SelectedParameter();
    // A radio directory's row carries a value as an enumerator's does: its
    // field shows the number of the chosen child and takes another.
    if (!p || (p->IsDirectory() && !IsRadioDir(*p)))
        return e;
    const TChoice choice = ChoiceOf(*p);
    // While a write is under way the typed text is shown, so the field does not fall back to the
    // old value. Text leaves here in kept form, and ActEnterExecute turns it back with
    // DriveTextOfKept.
    e.Text = KeptFormOfBytes(p == FTypedParameter ? FTypedText
                                 : choice.IsDir   ? ChoiceFieldText(*p, choice)
                                                  : ParViewFieldText(*p, UnitSystem()));
    e.Enabled = p->CanWrite(FPermission);
    e.StatusPath = "Path:\\\\" + p->GetPath();
    const auto* ip = p->IsInteger() ? dynamic_cast<const TGenericIntParameter*>(p) : nullptr;
    e.BrowserVisible = ip && ip->IsUPID();
    return e;
}

// Returns the text the field is to show next, with true when the entry was refused.
TParFieldReply TParViewModel::ActEnterExecute(const MyAnsiString& KeptFieldText) {
    TParameter* p = SelectedParameter();
    if (p && p->CanWrite(FPermission)) {
        const TDriveText text = DriveTextOfKept(KeptFieldText);
        const TParEntry entry = ConvertParameterEntry(*p, text, UnitSystem());
        if (!entry.Accepted) {
            // With other drives in the project: which drive's value it is.
            ShowErrorMessage(DriveQuestionPrefix(Device()) + entry.Message);
            // Letters the drive cannot keep stay as typed, to be mended.
            return {text.FLettersLacking ? KeptFieldText : KeptFormOfBytes(entry.FieldText), true};
        }
        // The typed text is held only if the change was stored; ValueEdit then returns it until
        // EndTypedValue drops it. If another change is still waiting, the field shows the present
        // value again.
        if (ModifyParameterValue(*p, entry.Text)) {
            FTypedParameter = p;
            FTypedText = text.FBytes;
        }
    }
    return {ValueEdit().Text, false};
}

bool TParViewModel::ModifyParameterValue(TParameter& P, const MyAnsiString& Value) {
    // One change at a time: a second is refused until DoModifyParameter has taken the first.
    if (FModifyParameter || !Device() || !P.CanWrite(FPermission))
        return false;
    // A lost link needs no check here: the write's pass goes through the one
    // gate, which sends nothing and answers B4h, and the pass's report says
    // the value was not written and why.
    FModifyParameter = &P;
    FModifyValue = Value;
    FModifyInt.reset();
    AnnounceRequest(pvrModify);
    return true;
}

bool TParViewModel::ModifyParameterInt(TParameter& P, std::int64_t Value) {
    if (!ModifyParameterValue(P, {}))
        return false;
    // Must follow the call above, which resets FModifyInt. It relies on the write running in a
    // later turn, for until this line the stored change is an empty text.
    FModifyInt = Value;
    return true;
}

TParEditAction TParViewModel::EditSelectedParameterValue() {
    TParameter* p = SelectedParameter();
    if (!p)
        return TParEditAction::eaNone;
    // Radio directories count here too: activating one opens it, while its value is entered
    // through the field.
    if (p->IsDirectory()) {
        if (OnNavigate)
            OnNavigate(NavigationPath(*p));
        return TParEditAction::eaGoToDirectory;
    }
    if (!p->CanWrite(FPermission))
        return TParEditAction::eaNone;
    // The empty text asks DoModifyParameter to turn the value over. A radio child that reports
    // itself as Boolean goes the same way.
    if (p->IsBoolean()) {
        ModifyParameterValue(*p, {});
        return TParEditAction::eaToggle;
    }
    return TParEditAction::eaFocusField;
}

bool TParViewModel::UPIDBrowserExecute() {
    TParameter* p = SelectedParameter();
    const auto* ip = p && p->IsInteger() ? dynamic_cast<const TGenericIntParameter*>(p) : nullptr;
    if (!ip || !ip->IsUPID() || !FDevice || !UPIDBrowser())
        return false;
    std::int32_t current = 0;
    try {
        // The browser starts at the low 16 bits of the present value, or at 0 when there is none
        // to read.
        current = static_cast<std::int32_t>(ip->GetIntValue() & 0xFFFF);
    } catch (const std::exception&) {
    }
    // The browser's loop runs every other task: the drive (with p) may be
    // logged out meanwhile, or the view may show another one.
    const TDriveHandle asked(*FDevice);
    // Kept for comparison afterwards, since the field may point at another service by the time the
    // browser returns.
    TParameterService* service = FParameterService;
    const std::int32_t chosen = UPIDBrowser()(current, *FDevice);
    if (chosen < 0)
        return false;
    // p must not be touched before both tests are passed: first that the drive still exists, then
    // that the view still shows the same drive and service.
    if (asked.Gone()) {
        TellLoggedOut("Nothing was written", "the UPID browser");
        return false;
    }
    if (!Device() || Device() != asked.Device() || Service() != service)
        return false; // the view shows another drive now
    return ModifyParameterInt(*p, chosen);
}

bool TParViewModel::ActUpdateEnabled() const {
    // Device() comes first because FDevice may only be followed while the service is still there.
    return Device() && FDevice->DeviceType() == dtOnline && !FServiceClient->RequestPending();
}

bool TParViewModel::CheckDisplayModes() {
    const MyAnsiString upid = ShellServices().UPIDDispMode();
    const MyAnsiString raw = ShellServices().RawDataDispMode();
    // Returns whether a mode has changed. A full rebuild is needed then, because the UPID cells
    // are written by SetupListItem, which a refresh does not call.
    if (upid == FUPIDDispMode && raw == FRawDataDispMode)
        return false;
    FUPIDDispMode = upid;
    FRawDataDispMode = raw;
    if (FDirectoryParameter)
        AnnounceRequest(pvrRebuild);
    return true;
}

// No value when the service is gone, the parameter does not exist, it has not been read, or
// reading it throws.
std::optional<std::int64_t> TParViewModel::DriveState() const {
    const TParameter* p = Service() ? FParameterService->FindParameter(DriveStateUPID) : nullptr;
    if (!p || !p->GetValid())
        return std::nullopt;
    try {
        return p->GetIntValue();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Tests the same conditions as DefParsActDisabledReason, whose text is empty exactly when this is
// true; a condition added to one belongs in the other.
bool TParViewModel::DefParsActEnabled() const {
    const std::optional<std::int64_t> state = DriveState();
    return state && !DefParsStateRefused(*state) && Device() && FDevice->DeviceType() == dtOnline &&
        !FServiceClient->RequestPending();
}

MyAnsiString TParViewModel::DefParsActDisabledReason() const {
    if (!Device() || !Service())
        return "no drive";
    if (FDevice->DeviceType() != dtOnline)
        return "only for a drive that is online";
    const std::optional<std::int64_t> state = DriveState();
    // Two cases lack a state: the parameter exists but holds no valid value, or the drive has no
    // such parameter.
    if (!state) {
        const TParameter* p = FParameterService->FindParameter(DriveStateUPID);
        return p ? "the drive's state (parameter 0561h) has not been read" : "the drive's firmware has no drive state parameter (0561h)";
    }
    // Only the low byte is named in the text, so a value of 0x0104 reads as 4.
    if (DefParsStateRefused(*state))
        return "the drive's state (parameter 0561h) is " + std::to_string(*state & 0xFF) +
            ", which refuses it (states 2, 4, 16 and 17)";
    if (FServiceClient->RequestPending())
        return "a parameter request is under way";
    return "";
}

// A Boolean or radio child stands for its parent, which is where the wizard's list is looked for.
// Null when there is no parent or no such list.
TParameter* TParViewModel::WizardStart() const {
    TParameter* p = SelectedParameter();
    if (p && dynamic_cast<const TGenericBoolParameter*>(p))
        p = p->Parent();
    return p && p->HasWizardUPIDList() ? p : nullptr;
}

void TParViewModel::ActionExecuteFilePrint(TParameterTreePrint& Writer) {
    try {
        if (!Device() || !Service())
            return;
        if (!FDirectoryParameter)
            return;
        // What is printed is asked first; the printer is chosen for a
        // printout the user wants.
        const bool root = FDirectoryParameter == &FParameterService->TreeRoot();
        const MyAnsiString question = root ? "Do you want to print the whole parameters configuration?"
                                           : "Do you want to print the selected parameters directory?";
        // Each dialog's loop runs every other task: the drive may be logged
        // out meanwhile (Device() and Directory() are then null) or the view
        // may show another one.
        const TDriveHandle asked(*FDevice);
        // Taken in advance, because the name can no longer be read from a drive that has been
        // logged out.
        const MyAnsiString drive = DriveNameAndPlace(*FDevice);
        // To be called after every dialog and before FDevice or the directory is used again. It
        // tells the user about a logout, but stays silent when the view has merely moved to
        // another drive.
        const auto stillShown = [this, &asked, &drive] {
            if (asked.Gone()) {
                TellLoggedOut("The parameters of " + drive + " were not printed");
                return false;
            }
            return Device() && Directory() && Device() == asked.Device(); // else it shows another drive now
        };
        if (MessageDlg(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes ||
            !stillShown())
            return;
        TPLPrinter& printer = Printer();
        // The drive is checked again once the printer is chosen, since this dialog may have been
        // open just as long as the question.
        if (!printer.PrintDialog(FDevice->Caption() + "/Parameters") || !stillShown())
            return;
        Writer.SetDeviceName(FDevice->Name());
        Writer.SetIncludeRoot(false);
        Writer.SetPermission(FPermission);
        Writer.Execute(1, FDirectoryParameter);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

MyAnsiString TParViewModel::NavigationPath(const TParameter& P) const {
    // Gives "Project:", two backslashes, the model caption, then "\Parameters\" and the
    // parameter's path. Without a device the caption is left empty.
    return "Project:\\\\" + (Device() ? FDevice->GetModelCaption() : MyAnsiString()) + "\\Parameters\\" + P.GetPath();
}

void TParViewModel::SetParameterFocus(TParameter& P) {
    // The tree's move may hide this view (and show another): the service is
    // kept here, not read from the view afterwards.
    TParameterService* service = Service();
    if (!service)
        return;
    // Set before navigating, so that the view that opens can already find its target.
    // BuildListView selects the parameter and clears the search; until then ServiceClientUpdate
    // keeps asking for a rebuild.
    service->SetSearchedParameter(&P);
    if (OnNavigate)
        OnNavigate(NavigationPath(P));
    service->Provider().BeginUpdate();
    service->Provider().EndOfUpdate();
}

} // namespace vo
