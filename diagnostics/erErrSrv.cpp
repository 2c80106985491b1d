/*
 * Turns the raw log entries of a device into a list of errors with source, caption and help texts,
 * and writes an HTML reference from the same definitions. BuildSources collects the definitions
 * from the modules, and Init searches them by source ID and code, so errors converted before that
 * get no texts. ConvertErr fills the list from a read and ImportFromDict from a stored item; both
 * finish each error with ReplaceMasterUPID. FindServices has to succeed first, since BuildSources
 * and ServicesStarted use the pointers it stores without a test.
 */
#include "diagnostics/erErrSrv.h"

#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "diagnostics/erErrDef.h"
#include "diagnostics/msMsgSrv.h"
#include "kernel/Debug.h"
#include "kernel/PropItms.h"
#include "kernel/ShellServices.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/UniSrv.h"
#include "parameters/varService.h"
#include "platform/Exception.h"
#include "platform/ReplaceFile.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20PrcFil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace vo {

namespace {

const TLogServiceNames ErrorNames{"errors", "ErrorService", "Error Service", "Error Service Actor", 107};

// Anything but a string object under Key reads as empty text, so callers cannot tell a missing
// entry from an empty one.
MyAnsiString Str(const TSLDictionary& D, std::string_view Key) {
    auto* s = dynamic_cast<TSLString*>(D.FindObjWithName(Key));
    return s ? MyAnsiString(s->GetStringValue()) : MyAnsiString();
}

// The empty optional keeps "no number here" apart from a stored 0. Comparing it with a code is
// then false, so a record without a "Value" does not match code 0.
std::optional<std::int64_t> Int(const TSLDictionary& D, std::string_view Key) {
    auto* v = dynamic_cast<TSLLongint*>(D.FindObjWithName(Key));
    if (!v) return std::nullopt;
    return v->GetLongintValue();
}

bool IsEnumDefinition(const TSLObject* Def) {
    auto* d = dynamic_cast<const TSLDictionary*>(Def);
    if (!d) return false;
    const auto t = Int(*d, "MSGType");
    return t && *t == 13;
}

// The records of the definitions of type 13 at the start of Arr, by
// definition: Visit(record) returns true to stop the whole walk.
void ForEachDefinition(const TSLArray* Arr, const std::function<bool(const TSLArray& Records)>& Visit) {
    for (int i = 0; Arr && i < Arr->GetCount(); ++i) {
        TSLObject* def = Arr->GetObjAtIndex(i);
        // The first element of another kind ends the walk instead of being skipped: with types 13,
        // 13, 5, 13 only the first two are visited. A definition without an "EnumChildArray" is
        // passed over and the walk goes on.
        if (!IsEnumDefinition(def)) return;
        // The static_cast relies on IsEnumDefinition having just proved that def is a dictionary.
        if (auto* recs = dynamic_cast<TSLArray*>(static_cast<TSLDictionary*>(def)->FindObjWithName("EnumChildArray")))
            if (Visit(*recs)) return;
    }
}

// Changes only a to z, independent of the locale; other bytes, such as accented letters, stay as
// they are.
MyAnsiString UpperAscii(MyAnsiString S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return S;
}

} // namespace

// ------------------------------------------------------------------ source

TErrorSource::TErrorSource(const TSLDictionary& Dict) {
    FName = Str(Dict, "Name");
    FCaption = Str(Dict, "Caption");
    // A source without an ID gets 0 and so stays out of the HTML tables, which take only IDs from
    // 1000h up.
    FSourceID = static_cast<std::int32_t>(Int(Dict, "SourceID").value_or(0));
    if (auto* arr = dynamic_cast<TSLArray*>(Dict.FindObjWithName("MsgArr"))) {
        // CopyRef's result is held as a plain TSLObject, so the cast back to an array depends on
        // it having the same class as arr.
        TRef<TSLObject> copy = arr->CopyRef();
        FErrArr = TRef<TSLArray>(static_cast<TSLArray*>(copy.Get()));
    }
}

TErrorSource::~TErrorSource() = default;

// A source whose dictionary had no "MsgArr" array holds a null reference and counts as empty.
int TErrorSource::Count() const { return FErrArr ? FErrArr->GetCount() : 0; }

TSLDictionary& TErrorSource::Errors(int Index) const {
    // Count() is 0 for a null array, so the index test also keeps FErrArr from being dereferenced
    // then. An element that is not a dictionary raises the same exception as a bad index.
    auto* d = Index >= 0 && Index < Count() ? dynamic_cast<TSLDictionary*>(FErrArr->GetObjAtIndex(Index)) : nullptr;
    if (!d) throw Exception(MyAnsiString(ClassName()) + ".Messages: Index out of bound.");
    return *d;
}

// ------------------------------------------------------------------ error

TError::TError() {
    FPropList.SetObjType("Error");
    // The getter captures nothing and works on the object handed to it, so one function serves the
    // three properties; the ident alone selects the text.
    auto getter = [](TObject* AObj, int AId) {
        auto* e = dynamic_cast<TError*>(AObj);
        return e ? e->GetStrVarProp(AId) : MyAnsiString();
    };
    // The last argument has to match a case of GetStrVarProp: 3 is the code, 1 the caption, 2 the
    // source. The idents do not follow the order of the properties.
    FPropList.Add<TStringProperty>("Error Code").Setup(getter, nullptr, 3);
    FPropList.Add<TStringProperty>("Error Message").Setup(getter, nullptr, 1);
    FPropList.Add<TStringProperty>("Source").Setup(getter, nullptr, 2);
}

TError::~TError() = default;

MyAnsiString TError::CodeText(std::int64_t Code) {
    char buf[32];
    // Narrowing to 32 unsigned bits first keeps a negative code at eight digits: -1 becomes
    // FFFFFFFFh, not sixteen digits. Four digits are a minimum, so larger codes are not cut.
    std::snprintf(buf, sizeof buf, "%04llXh", static_cast<unsigned long long>(static_cast<std::uint32_t>(Code)));
    return buf;
}

MyAnsiString TError::GetStrVarProp(int AIdent) const {
    switch (AIdent) {
    case 1: return FErrCaption;
    case 2: return FSourceCaption;
    case 3: return CodeText(FErrorCode);
    default: return {};
    }
}

void TError::SetInfoStrings(const TSLDictionary* Conf) {
    // Cleared before Conf is looked at, so an error filled a second time keeps no help text of its
    // former code, even when Conf is null.
    FPropList.ClearInfoStringList();
    auto* help = Conf ? dynamic_cast<TSLDictionary*>(Conf->FindObjWithName("HelpTextDict")) : nullptr;
    // The name of each entry is its language: ReplaceMasterUPID later fetches the texts by that
    // key.
    for (int i = 0; help && i < help->GetCount(); ++i) {
        auto* text = dynamic_cast<TSLString*>(help->GetObjAtIndex(i));
        if (text && !text->GetStringValue().empty())
            FPropList.AddInfoStringListItem(help->GetNameAtIndex(i), MyAnsiString(text->GetStringValue()));
    }
}

// ------------------------------------------------------------------ service

TErrorsService::TErrorsService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TLogService(AOwner, AProfDict, ErrorNames, ErrorsManager().ModelView()),
      FDataInterface(std::make_unique<TErrorDataIntf>(*this)) {}

TErrorsService::~TErrorsService() = default;

// Tests existence by name first, so that the log can tell a missing service from one of the wrong
// class. Only the first missing service of the table is logged. "OvraService" is not required
// here; Starting looks for it.
bool TErrorsService::FindServices() {
    TDevice& d = Owner();
    const struct {
        const char* Name;
        const char* Line;
    } needed[] = {
        {"ParameterService", "couldn't start errors service: parameter service does not exist"},
        {"ModuleService", "couldn't start errors service: module service not found"},
        {"UnitService", "couldn't start errors service: unit service not found"},
        {"VariableService", "couldn't start Errors service: variable service does not exist"},
    };
    for (const auto& n : needed)
        if (!d.ServiceExists(n.Name)) {
            LogError(n.Line);
            return false;
        }
    FParameterService = d.FindService<TParameterService>("ParameterService");
    FModuleService = d.FindService<TModuleService>("ModuleService");
    FUnitService = d.FindService<TUnitService>("UnitService");
    FVariableService = d.FindService<TVariableService>("VariableService");
    // The names exist at this point, so a null pointer is reported as a service of another class.
    if (!FParameterService || !FModuleService || !FUnitService || !FVariableService) {
        LogError("couldn't start errors service: a required service is of another class");
        return false;
    }
    return true;
}

void TErrorsService::Starting() {
    // A repeated start keeps the existing request pattern.
    if (FErrSrvCollection) return;
    FOvraService = Owner().FindService<TBasicOvraService>("OvraService");
    // Without the service no collection is made, and Pattern() then returns null.
    if (FOvraService) FErrSrvCollection = std::make_unique<TErrSrvCollection>(*FOvraService);
}

// Asks the variable service alone. FindServices must have returned true before, as the pointer is
// not tested.
bool TErrorsService::ServicesStarted() const { return FVariableService->ServiceStatus() == dsStarted; }

TCustomPattern* TErrorsService::Pattern() const {
    return FErrSrvCollection ? FErrSrvCollection->FRequest.get() : nullptr;
}

void TErrorsService::BuildSources() {
    // Rebuilds from nothing, in module order. That order matters because Init and GetErrRecFromErr
    // take the first source that matches. References handed out by SourceAtIndex end here.
    ErrSourceList.clear();
    for (int i = 0; i < FModuleService->GetModuleCount(); ++i) {
        TSLDictionary* data = FModuleService->GetModule(i).GetData();
        auto* arr = data ? dynamic_cast<TSLArray*>(data->FindObjWithName("MessageSources")) : nullptr;
        for (int k = 0; arr && k < arr->GetCount(); ++k)
            if (auto* src = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(k)))
                ErrSourceList.push_back(std::make_unique<TErrorSource>(*src));
    }
}

void TErrorsService::TakeRamInfo(const MyAnsiString& R, int AddrFieldSize) {
    // Positions are 1-based and the first AddrFieldSize + 2 bytes are skipped. With a field size
    // of 4 the address is read from bytes 7 to 10 and the size from bytes 11 and 12, as StrToVal64
    // moves pos on.
    int pos = AddrFieldSize + 3;
    const std::int64_t start = StrToVal64(R, pos, AddrFieldSize);
    const std::int64_t size = StrToVal64(R, pos, 2);
    // Stored only after both values were decoded: a reply that is too short raises above and
    // leaves the former address and size in place.
    BufStartAddr = start;
    // A read takes the low 32 bits of the size.
    BufSize = static_cast<std::uint32_t>(size);
}

TErrorSource& TErrorsService::SourceAtIndex(int Index) const {
    if (Index < 0 || Index >= SourceCount())
        throw Exception(MyAnsiString(ClassName()) + ".SourceAtIndex: Index out of bound.");
    return *ErrSourceList[static_cast<std::size_t>(Index)];
}

TError& TErrorsService::ErrAtIndex(int Index) const {
    if (Index < 0 || Index >= ErrCount()) throw Exception(MyAnsiString(ClassName()) + ".ErrAtIndex: Index out of bound.");
    // The error belongs to the list; the reference ends with the next ConvertErr, import or clear.
    return *ErrList[static_cast<std::size_t>(Index)];
}

// Drops the errors without announcing it. ClearErrorsList and ImportFromDict therefore enclose the
// call in OpenUpdate and CloseUpdate and add urListView themselves.
void TErrorsService::ClearList() { ErrList.clear(); }

void TErrorsService::ClearErrorsList() {
    if (WorkState() != TLogWorkState::ssReady) return;
    OpenUpdate();
    ClearList();
    AddUpdate(urListView);
    CloseUpdate();
}

void TErrorsService::Init(TError& AError, std::int32_t AErrorCode, std::int32_t ASourceID,
                          const MyAnsiString& ATimeStr) const {
    AError.FErrorCode = AErrorCode;
    AError.FSourceID = ASourceID;
    AError.FErrTime = ATimeStr;
    const TSLDictionary* found = nullptr;
    const TErrorSource* source = nullptr;
    // The first source with the ID is the only one searched; a later source with the same ID is
    // not tried when the code is missing from this one.
    for (const auto& s : ErrSourceList)
        if (s->FSourceID == ASourceID) {
            source = s.get();
            break;
        }
    if (source)
        ForEachDefinition(source->FErrArr.Get(), [&](const TSLArray& Recs) {
            for (int k = 0; k < Recs.GetCount(); ++k)
                if (auto* rec = dynamic_cast<TSLDictionary*>(Recs.GetObjAtIndex(k)))
                    if (Int(*rec, "Value") == AErrorCode) {
                        found = rec;
                        // True ends the whole walk, so the first record with the code wins over
                        // later definitions too.
                        return true;
                    }
            return false;
        });
    // A record can only be found through a source, so source needs no test of its own here.
    if (found) {
        AError.FErrCaption = Str(*found, "Caption");
        AError.FSourceCaption = source->FCaption;
        AError.SetInfoStrings(found);
    } else {
        // AError may have been filled before, so its old texts are removed. The source caption is
        // emptied as well, even if the source itself was known.
        AError.FSourceCaption.clear();
        AError.FErrCaption.clear();
        AError.SetInfoStrings(nullptr);
    }
    ReplaceMasterUPID(AError);
}

void TErrorsService::ReplaceMasterUPID(TError& Error) const {
    // Built once and used for the help texts of all languages of this error.
    const TUPIDMarkerLookup lookup = MasterUPIDLookup(FParameterService, FVariableService);
    TPropertyList& props = Error.FPropList;
    for (int i = 0; i < props.GetNoOfInfoStr(); ++i) {
        const MyAnsiString language = props.GetLanguageWithIndex(i);
        // Each language is handled on its own: a text whose markers cannot be replaced keeps them
        // and is logged, and the remaining languages are still processed.
        try {
            props.ReplaceInfoStr(language, LogReplaceUPIDMarkers(props.GetInfoStr(language), lookup));
        } catch (const std::exception& e) {
            LogWarning(MyAnsiString(ClassName()) + ": help text of error " + TError::CodeText(Error.FErrorCode) +
                       " kept as it is: " + e.what());
        }
    }
}

void TErrorsService::ConvertErr(TSLArray& MsgArray, int Skip) {
    std::vector<std::unique_ptr<TError>> list;
    // Runs backwards because the read delivers the oldest entry first. With five entries and Skip
    // 2 it takes indices 4, 3 and 2; the test against 0 also ends the loop for a negative Skip.
    for (int i = MsgArray.GetCount() - 1; i >= Skip && i >= 0; --i) {
        // The try encloses a single entry, so a damaged one costs only itself and not the whole
        // read.
        try {
            auto* entry = dynamic_cast<TSLDictionary*>(MsgArray.GetObjAtIndex(i));
            if (!entry) throw Exception("not a dictionary");
            const auto code = static_cast<std::int32_t>(entry->GetIntWithName("MsgValue"));
            const auto id = static_cast<std::int32_t>(entry->GetIntWithName("ID"));
            MyAnsiString time = ConvertTimeToStr(LogEntryTimeMs(*entry));
            // Entries with a UTC offset get their calendar time in brackets after the converted
            // time; an empty calendar text adds nothing.
            if (entry->GetNameExists("UTCTimeOffset")) {
                const MyAnsiString real = LogEntryCalendarText(*entry);
                if (!real.empty()) time += " (" + real + ")";
            }
            auto e = std::make_unique<TError>();
            Init(*e, code, id, time);
            list.push_back(std::move(e));
        } catch (const std::exception& e) {
            LogWarning(MyAnsiString(ClassName()) + ": entry " + std::to_string(i) + " of the error log skipped: " +
                       e.what());
        }
    }
    // The old list stays complete until this move. Skipped entries do not prevent it, so a read in
    // which no entry could be converted leaves an empty list.
    ErrList = std::move(list);
}

// Help texts are not written. ImportFromDict looks them up again from the captions, which makes
// "Source" and "Caption" necessary for more than display.
void TErrorsService::ExportToDict(TSLDictionary& Dict) const {
    TRef<TSLArray> arr = MakeRef<TSLArray>();
    for (const auto& e : ErrList) {
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        d->SetObjWithName("Time", MakeRef<TSLString>(e->FErrTime).Get());
        d->SetObjWithName("Source", MakeRef<TSLString>(e->FSourceCaption).Get());
        d->SetObjWithName("Caption", MakeRef<TSLString>(e->FErrCaption).Get());
        d->SetObjWithName("ErrorCode", MakeRef<TSLLongint>(e->FErrorCode).Get());
        d->SetObjWithName("SourceID", MakeRef<TSLLongint>(e->FSourceID).Get());
        arr->AddObject(d.Get());
    }
    // An array from an earlier export is removed first, so the dictionary holds one "ErrArray".
    // ImportFromDict expects it one level down, under "Data".
    if (Dict.GetNameExists("ErrArray")) Dict.DelObjWithName("ErrArray");
    Dict.SetObjWithName("ErrArray", arr.Get());
}

// Matches by the captions of source and error, not by ID and code. If a caption differs from the
// loaded definitions, for example in another language, the result is null and the error gets no
// help text.
const TSLDictionary* TErrorsService::GetErrRecFromErr(const TError& E) const {
    auto src = std::find_if(ErrSourceList.begin(), ErrSourceList.end(),
                            [&](const std::unique_ptr<TErrorSource>& S) { return S->FCaption == E.FSourceCaption; });
    if (src == ErrSourceList.end()) return nullptr;
    const TSLDictionary* found = nullptr;
    ForEachDefinition((*src)->FErrArr.Get(), [&](const TSLArray& Recs) {
        for (int k = 0; k < Recs.GetCount(); ++k)
            if (auto* rec = dynamic_cast<TSLDictionary*>(Recs.GetObjAtIndex(k)); rec && Str(*rec, "Caption") == E.FErrCaption) {
                found = rec;
                break;
            }
        // False lets the walk go on after a match, as the break leaves only the inner loop. With
        // matches in several definitions the last definition counts, and within it the first
        // record.
        return false;
    });
    return found;
}

void TErrorsService::ImportFromDict(TSLDictionary& Dict) {
    OpenUpdate();
    // The list is emptied before the item is examined, so an item without "Data" or "ErrArray"
    // leaves no errors.
    ClearList();
    auto* data = dynamic_cast<TSLDictionary*>(Dict.FindObjWithName("Data"));
    auto* arr = data ? dynamic_cast<TSLArray*>(data->FindObjWithName("ErrArray")) : nullptr;
    for (int i = 0; arr && i < arr->GetCount(); ++i) {
        auto* d = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i));
        if (!d) continue;
        auto e = std::make_unique<TError>();
        e->FErrTime = Str(*d, "Time");
        e->FSourceCaption = Str(*d, "Source");
        e->FErrCaption = Str(*d, "Caption");
        e->FErrorCode = static_cast<std::int32_t>(Int(*d, "ErrorCode").value_or(0));
        e->FSourceID = static_cast<std::int32_t>(Int(*d, "SourceID").value_or(0));
        // Needs the two captions set above, since the search goes by them. Code and source ID play
        // no part in it.
        e->SetInfoStrings(GetErrRecFromErr(*e));
        ReplaceMasterUPID(*e);
        ErrList.push_back(std::move(e));
    }
    AddUpdate(urListView);
    CloseUpdate();
}

// ------------------------------------------------------------------ HTML reference

void TErrorsService::AddErrorTable(MyAnsiString& Out, int First, int Last) const {
    const auto line = [&](std::string_view L) {
        Out += L;
        Out += "\r\n";
    };
    line("");
    line("<table BORDER CELLSPACING=0 CELLPADDING=5 WIDTH=600>");
    line("<tr>");
    line("<td WIDTH=\"10%\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">Error Code</font></b></td>");
    line("<td WIDTH=\"30%\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">Error Message</font></b></td>");
    line("<td WIDTH=\"60%\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">Description</font></b></td>");
    line("</tr>");
    line("");
    const MyAnsiString language = ShellServices().InfoSysLang();
    // Both bounds belong to the range: 00h to AFh tries 176 codes. Rows come out in code order,
    // whatever the order of the definitions.
    for (int c = First; c <= Last; ++c) {
        const TSLDictionary* found = nullptr;
        for (const auto& s : ErrSourceList) {
            // Only sources with IDs from 1000h up contribute to the tables.
            if (s->FSourceID < 0x1000) continue;
            ForEachDefinition(s->FErrArr.Get(), [&](const TSLArray& Recs) {
                for (int k = 0; k < Recs.GetCount(); ++k) {
                    auto* rec = dynamic_cast<TSLDictionary*>(Recs.GetObjAtIndex(k));
                    if (!rec) continue;
                    // A record without a "Classification" is accepted; one that has it must say
                    // "ERROR" in any mix of upper and lower case.
                    if (rec->GetNameExists("Classification") && UpperAscii(Str(*rec, "Classification")) != "ERROR")
                        continue;
                    if (Int(*rec, "Value") == c) {
                        found = rec;
                        return true;
                    }
                }
                return false;
            });
            // The first source that defines the code supplies the row, so a code appears at most
            // once in a table.
            if (found) break;
        }
        // Codes without a definition get no row.
        if (!found) continue;
        // A temporary error carries the help texts through the marker replacement, so neither the
        // definition record nor the error list is changed.
        TError scratch;
        scratch.FErrorCode = c;
        scratch.SetInfoStrings(found);
        ReplaceMasterUPID(scratch);
        line("<tr>");
        line("<td VALIGN=\"TOP\">" + TError::CodeText(c) + "</td>");
        line("<td VALIGN=\"TOP\">" + Str(*found, "Caption") + "</td>");
        line("<td VALIGN=\"TOP\">" + scratch.FPropList.GetHtmlInfoStr(language) + "</td>");
        line("</tr>");
    }
    line("");
    line("</table>");
    line("");
}

MyAnsiString TErrorsService::HtmlErrorListDoc(TParameterService* AParameterService, std::int32_t FirmwareLayers) const {
    MyAnsiString out;
    const auto line = [&](std::string_view L) {
        out += L;
        out += "\r\n";
    };
    line("<html>");
    line("<head>");
    line("<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">");
    line("<title>Error Object Reference Documentation</title>");
    line("</head>");
    line("<body>");
    line("");
    line("");
    line("<p><h1>Error Object Reference Documentation</h1></p>");
    line("");
    // Without a parameter service the layer names cannot be fetched, and the document ends after
    // its main heading.
    if (AParameterService) {
        const struct {
            int Bit, Upid, First, Last;
        } layers[] = {{2, 1340, 0x00, 0xAF}, {4, 1380, 0xC0, 0xDF}, {8, 1420, 0xE0, 0xFF}};
        for (const auto& l : layers) {
            // The bits are tested one by one: a value of 10 (2 + 8) gives the sections for 00h to
            // AFh and E0h to FFh, in table order.
            if (!(FirmwareLayers & l.Bit)) continue;
            TParameter* p = AParameterService->FindParameter(l.Upid);
            line("");
            // The layer's name as the drive gives it; its caption while the
            // parameter holds no value.
            const MyAnsiString name = p ? KnownStrValue(p).value_or(p->Caption()) : MyAnsiString();
            line("<p><h2>Errors of " + name + ":</h2></p>");
            line("");
            AddErrorTable(out, l.First, l.Last);
        }
    }
    line("</body>");
    line("</html>");
    return out;
}

void TErrorsService::CreateHtmlErrorListDoc(const MyAnsiString& FileName, TParameterService* AParameterService,
                                            std::int32_t FirmwareLayers) const {
    // The text is complete before the file is touched, so an exception while building it leaves an
    // existing file as it was.
    const MyAnsiString text = HtmlErrorListDoc(AParameterService, FirmwareLayers);
    // A nonzero result is an error number and is raised as an exception; zero means success.
    if (const int error = ReplaceFileContent(StoredPathToRealPath(FileName), text))
        throw SLInOutErrorFromErrno(error);
}

// ------------------------------------------------------------------ manager

TErrorsManager& ErrorsManager() {
    // Created on the first call and shared by the whole program. TErrorsService passes ModelView()
    // to its base while being constructed, so the view factory has to be set earlier to arrive
    // there.
    static TErrorsManager manager;
    return manager;
}

} // namespace vo
