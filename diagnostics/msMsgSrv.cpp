/*
 * Turns raw drive log entries into a readable message list ordered by time text. BuildSources
 * first caches the message sources of all modules; ConvertMsg then matches an entry's ID to a
 * source and its value to enumeration records, and Insert files the finished message in MsgList.
 * Export writes that list as plain text, so import has to find help texts again by caption instead
 * of by ID. FindServices must have returned true before the started check, the pattern creation or
 * the source build run, because these use the service pointers unchecked.
 */
#include "diagnostics/msMsgSrv.h"

#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "diagnostics/msMsgDef.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/PropItms.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <algorithm>
#include <string>

namespace vo {

namespace {

const TLogServiceNames MessageNames{"messages", "MessageService", "Message Service", "Messages Service Actor", 58};

// A missing key and a value of another type both give an empty string, so callers cannot tell
// absent from empty.
MyAnsiString Str(const TSLDictionary& D, std::string_view Key) {
    auto* s = dynamic_cast<TSLString*>(D.FindObjWithName(Key));
    return s ? MyAnsiString(s->GetStringValue()) : MyAnsiString();
}

// Also accepts a null Def: the cast then yields null and the answer is false. A true result proves
// that Def is a dictionary, which the callers rely on for their static_cast.
bool IsEnumDefinition(const TSLObject* Def) {
    auto* d = dynamic_cast<const TSLDictionary*>(Def);
    if (!d) return false;
    auto* t = dynamic_cast<TSLLongint*>(d->FindObjWithName("MSGType"));
    return t && t->GetLongintValue() == 13;
}

} // namespace

// ------------------------------------------------------------------ helpers

void ForEachEnumRecord(const TSLArray* MsgArr, const std::function<bool(const TSLDictionary& Rec)>& Visit) {
    if (!MsgArr) return;
    for (int i = 0; i < MsgArr->GetCount(); ++i) {
        TSLObject* def = MsgArr->GetObjAtIndex(i);
        // Ends the whole walk instead of skipping one definition: with the types 13, 13, 5, 13
        // only the records of the first two are visited.
        if (!IsEnumDefinition(def)) return;
        auto* recs = dynamic_cast<TSLArray*>(static_cast<TSLDictionary*>(def)->FindObjWithName("EnumChildArray"));
        // A definition of the right type without records is merely passed over; the ones after it
        // still count.
        if (!recs) continue;
        for (int k = 0; k < recs->GetCount(); ++k)
            if (auto* rec = dynamic_cast<TSLDictionary*>(recs->GetObjAtIndex(k)))
                if (!Visit(*rec)) return;
    }
}

// The returned function holds the two raw pointers, so it must not be used after either service is
// gone. Either pointer may be null, which just drops that step. A parameter wins over a variable
// of the same number, and variables are searched by the decimal text, 1234 as "1234".
TUPIDMarkerLookup MasterUPIDLookup(TParameterService* Parameters, TVariableService* Variables) {
    return [Parameters, Variables](std::int32_t Upid) -> std::optional<MyAnsiString> {
        if (Parameters)
            if (TParameter* p = Parameters->FindParameter(Upid))
                return p->GetStrVarProp(2) + " (" + p->Caption() + ")";
        if (Variables)
            if (TVarItem* v = Variables->FindVariable(std::to_string(Upid)))
                return v->GetStrVarProp(14) + " (" + v->Caption() + ")";
        return std::nullopt;
    };
}

// ------------------------------------------------------------------ source

TMessageSource::TMessageSource(const TSLDictionary& Dict) {
    FName = Str(Dict, "Name");
    FCaption = Str(Dict, "Caption");
    if (auto* id = dynamic_cast<TSLLongint*>(Dict.FindObjWithName("SourceID")))
        FSourceID = static_cast<std::int32_t>(id->GetLongintValue());
    if (auto* arr = dynamic_cast<TSLArray*>(Dict.FindObjWithName("MsgArr"))) {
        TRef<TSLObject> copy = arr->CopyRef();
        // The static_cast is enough because the copy is made from an object already proven to be
        // an array.
        FMsgArr = TRef<TSLArray>(static_cast<TSLArray*>(copy.Get()));
    }
}

TMessageSource::~TMessageSource() = default;

// Zero without an array, which lets index checks built on it cover the null case too.
int TMessageSource::Count() const { return FMsgArr ? FMsgArr->GetCount() : 0; }

TSLDictionary& TMessageSource::Messages(int Index) const {
    // Without definitions Count() is 0, so every index fails here before FMsgArr is dereferenced.
    if (Index < 0 || Index >= Count()) throw Exception(MyAnsiString(ClassName()) + ".Messages: Index out of bound.");
    auto* d = dynamic_cast<TSLDictionary*>(FMsgArr->GetObjAtIndex(Index));
    // An element that is not a dictionary is reported with the same text as a bad index.
    if (!d) throw Exception(MyAnsiString(ClassName()) + ".Messages: Index out of bound.");
    return *d;
}

// ------------------------------------------------------------------ message

TMessage::TMessage() {
    FPropList.SetObjType("Message");
    // The captions are still empty at this point; the getter fetches them from the object at the
    // time of the call, so later changes show. The numbers 1 and 2 given to Setup must match the
    // cases in GetStrVarProp.
    auto getter = [](TObject* AObj, int AId) {
        auto* m = dynamic_cast<TMessage*>(AObj);
        return m ? m->GetStrVarProp(AId) : MyAnsiString();
    };
    FPropList.Add<TStringProperty>("Msg Text").Setup(getter, nullptr, 1);
    FPropList.Add<TStringProperty>("Msg Source").Setup(getter, nullptr, 2);
}

TMessage::~TMessage() = default;

MyAnsiString TMessage::GetStrVarProp(int AIdent) const {
    switch (AIdent) {
    case 1: return FMsgCaption;
    case 2: return FSourceCaption;
    default: return {};
    }
}

void TMessage::SetInfoStrings(const TSLDictionary* Conf, const TUPIDMarkerLookup& Lookup) {
    // Null is an ordinary case: ImportFromDict passes on the null of a message whose record was
    // not found.
    if (!Conf) return;
    auto* help = dynamic_cast<TSLDictionary*>(Conf->FindObjWithName("HelpTextDict"));
    if (!help) return;
    for (int i = 0; i < help->GetCount(); ++i) {
        auto* text = dynamic_cast<TSLString*>(help->GetObjAtIndex(i));
        if (!text || text->GetStringValue().empty()) continue;
        // The key in the dictionary becomes the name of the text. If a marker makes the
        // replacement throw, the texts added before it stay in the list.
        FPropList.AddInfoStringListItem(help->GetNameAtIndex(i), LogReplaceUPIDMarkers(MyAnsiString(text->GetStringValue()), Lookup));
    }
}

// ------------------------------------------------------------------ service

TMessagesService::TMessagesService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TLogService(AOwner, AProfDict, MessageNames, MessagesManager().ModelView()),
      FDataInterface(std::make_unique<TMessageDataIntf>(*this)) {}

TMessagesService::~TMessagesService() = default;

// All five lookups run before the test, so after a failure some pointers may be set and others
// null. Only a true result allows their use.
bool TMessagesService::FindServices() {
    TDevice& d = Owner();
    FOvraService = d.FindService<TBasicOvraService>("OvraService");
    FModuleService = d.FindService<TModuleService>("ModuleService");
    FUnitService = d.FindService<TUnitService>("UnitService");
    FParameterService = d.FindService<TParameterService>("ParameterService");
    FVariableService = d.FindService<TVariableService>("VariableService");
    if (FOvraService && FModuleService && FUnitService && FParameterService && FVariableService) return true;
    LogError("couldn't start messages service: a required service is missing");
    return false;
}

// Dereferences the pointers directly and so needs a successful FindServices. The module and
// parameter services have to exist, but their status is not asked for.
bool TMessagesService::ServicesStarted() const {
    return FOvraService->ServiceStatus() == dsStarted && FUnitService->ServiceStatus() == dsStarted &&
        FVariableService->ServiceStatus() == dsStarted;
}

// Null until CreatePatterns has run; the collection keeps ownership of the request.
TCustomPattern* TMessagesService::Pattern() const {
    return FMsgSrvCollection ? FMsgSrvCollection->FRequest.get() : nullptr;
}

void TMessagesService::CreatePatterns() {
    // A repeated call keeps the existing collection, so a pointer handed out by Pattern() stays
    // valid.
    if (!FMsgSrvCollection) FMsgSrvCollection = std::make_unique<TMsgSrvCollection>(*FOvraService);
}

void TMessagesService::BuildSources() {
    // Starting from empty keeps a rebuild from doubling the sources. It also destroys their
    // definitions, so record pointers from GetMsgRecFromMsg end here. Sources follow module order,
    // and the searches take the first match: if two modules use the same SourceID, the earlier
    // module wins.
    MsgSourceList.clear();
    for (int i = 0; i < FModuleService->GetModuleCount(); ++i) {
        TSLDictionary* data = FModuleService->GetModule(i).GetData();
        auto* arr = data ? dynamic_cast<TSLArray*>(data->FindObjWithName("MessageSources")) : nullptr;
        if (!arr) continue;
        for (int k = 0; k < arr->GetCount(); ++k)
            if (auto* src = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(k)))
                MsgSourceList.push_back(std::make_unique<TMessageSource>(*src));
    }
}

void TMessagesService::TakeRamInfo(const MyAnsiString& R, int AddrFieldSize) {
    const TLogRing ring = LogDecodeRamInfo(R, AddrFieldSize, false);
    BufStartAddr = static_cast<std::int32_t>(ring.StartAddr);
    BufSize = static_cast<std::int32_t>(ring.Size);
}

TMessageSource& TMessagesService::SourceAtIndex(int Index) const {
    // The check is made on the signed value, since -1 cast to size_t would become a huge index.
    if (Index < 0 || Index >= SourceCount())
        throw Exception(MyAnsiString(ClassName()) + ".SourceAtIndex: Index out of bound.");
    return *MsgSourceList[static_cast<std::size_t>(Index)];
}

TMessage& TMessagesService::MsgAtIndex(int Index) const {
    if (Index < 0 || Index >= MsgCount()) throw Exception(MyAnsiString(ClassName()) + ".MsgAtIndex: Index out of bound.");
    return *MsgList[static_cast<std::size_t>(Index)];
}

// Destroys the messages, so references obtained from MsgAtIndex are dangling afterwards. It
// announces nothing itself; its callers in this class wrap it in an update.
void TMessagesService::ClearList() { MsgList.clear(); }

void TMessagesService::ClearMessagesList() {
    // In any other work state the call returns silently and the list stays as it was.
    if (WorkState() != TLogWorkState::ssReady) return;
    OpenUpdate();
    ClearList();
    AddUpdate(urListView);
    CloseUpdate();
}

bool TMessagesService::MsgAlreadyExists(const TMessage& M) const {
    // The list is sorted by time: only the messages of the same time count.
    auto first = std::lower_bound(MsgList.begin(), MsgList.end(), M.FMsgTime,
                                  [](const std::unique_ptr<TMessage>& O, const MyAnsiString& T) { return O->FMsgTime < T; });
    // Stops at the first other time. The calendar text and help texts take no part in the
    // comparison.
    for (auto it = first; it != MsgList.end() && (*it)->FMsgTime == M.FMsgTime; ++it)
        if ((*it)->FSourceCaption == M.FSourceCaption && (*it)->FMsgCaption == M.FMsgCaption) return true;
    return false;
}

// Both binary searches compare the times as text, so the list must only be filled through here.
// upper_bound places a message behind those of equal time, which lets an exported list keep its
// order when it is imported again.
void TMessagesService::Insert(std::unique_ptr<TMessage> M) {
    auto at = std::upper_bound(MsgList.begin(), MsgList.end(), M->FMsgTime,
                               [](const MyAnsiString& T, const std::unique_ptr<TMessage>& O) { return T < O->FMsgTime; });
    MsgList.insert(at, std::move(M));
}

void TMessagesService::ConvertMsg(TSLArray& MsgArray, int Skip) {
    const TUPIDMarkerLookup lookup = MasterUPIDLookup(FParameterService, FVariableService);
    // Runs from the last entry down to Skip: with 5 entries and Skip 3 it converts index 4, then
    // 3. The test against 0 covers a negative Skip.
    for (int i = MsgArray.GetCount() - 1; i >= Skip && i >= 0; --i) {
        // The try block sits inside the loop so that a failure costs one entry only. The message
        // joins the list as the last step, so a half-built one is simply freed.
        try {
            auto* entry = dynamic_cast<TSLDictionary*>(MsgArray.GetObjAtIndex(i));
            if (!entry) throw Exception("not a dictionary");
            const std::int64_t id = entry->GetIntWithName("ID");
            auto src = std::find_if(MsgSourceList.begin(), MsgSourceList.end(),
                                    [&](const std::unique_ptr<TMessageSource>& S) { return S->FSourceID == id; });
            // An unknown source drops the entry without a warning, unlike a conversion error.
            if (src == MsgSourceList.end()) continue;
            auto m = std::make_unique<TMessage>();
            m->FSourceCaption = (*src)->FCaption;
            m->FMsgTime = ConvertTimeToStr(LogEntryTimeMs(*entry));
            m->FMsgRealTime = LogEntryCalendarText(*entry);
            const std::int64_t value = entry->GetIntWithName("MsgValue");
            // Null when the entry has no "ExtArray"; the caption substitution is then called with
            // null.
            const auto* ext = dynamic_cast<TSLArray*>(entry->FindObjWithName("ExtArray"));
            // The visitor returns true in every case, so all matching records contribute: two
            // records of value 5 with the captions "Hot" and "Slow" give "Hot, Slow". Without a
            // match the message is still listed, with an empty text.
            ForEachEnumRecord((*src)->FMsgArr.Get(), [&](const TSLDictionary& Rec) {
                auto* v = dynamic_cast<TSLLongint*>(Rec.FindObjWithName("Value"));
                if (!v || v->GetLongintValue() != value) return true;
                m->SetInfoStrings(&Rec, lookup);
                const MyAnsiString caption = LogSubstituteCaption(Str(Rec, "Caption"), ext);
                // Tests the text collected so far, not a record count, so an empty first caption
                // leaves no leading comma.
                if (!m->FMsgCaption.empty()) m->FMsgCaption += ", ";
                m->FMsgCaption += caption;
                return true;
            });
            // Must come after the records are applied, because the finished text is part of the
            // comparison.
            if (!MsgAlreadyExists(*m)) Insert(std::move(m));
        } catch (const std::exception& e) {
            LogWarning(MyAnsiString(ClassName()) + ": entry " + std::to_string(i) + " of the message log skipped: " +
                       e.what());
        }
    }
}

// Stores the resolved texts only. The calendar text and the help texts are left out; import looks
// the latter up again.
void TMessagesService::ExportToDict(TSLDictionary& Dict) const {
    TRef<TSLArray> arr = MakeRef<TSLArray>();
    for (const auto& m : MsgList) {
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        d->SetObjWithName("Time", MakeRef<TSLString>(m->FMsgTime).Get());
        d->SetObjWithName("Source", MakeRef<TSLString>(m->FSourceCaption).Get());
        d->SetObjWithName("Caption", MakeRef<TSLString>(m->FMsgCaption).Get());
        arr->AddObject(d.Get());
    }
    // An earlier list under this key is removed first, so the new one replaces it.
    if (Dict.GetNameExists("MsgArray")) Dict.DelObjWithName("MsgArray");
    Dict.SetObjWithName("MsgArray", arr.Get());
}

// Finds a record only if the whole message text equals one record's raw caption, before any
// placeholder is filled. The result points into the source's definitions and is not owned by the
// caller.
const TSLDictionary* TMessagesService::GetMsgRecFromMsg(const TMessage& M) const {
    auto src = std::find_if(MsgSourceList.begin(), MsgSourceList.end(),
                            [&](const std::unique_ptr<TMessageSource>& S) { return S->FCaption == M.FSourceCaption; });
    if (src == MsgSourceList.end()) return nullptr;
    const TSLDictionary* found = nullptr;
    const TSLArray* defs = (*src)->FMsgArr.Get();
    for (int i = 0; defs && i < defs->GetCount(); ++i) {
        TSLObject* def = defs->GetObjAtIndex(i);
        if (!IsEnumDefinition(def)) break;
        auto* recs = dynamic_cast<TSLArray*>(static_cast<TSLDictionary*>(def)->FindObjWithName("EnumChildArray"));
        for (int k = 0; recs && k < recs->GetCount(); ++k) {
            auto* rec = dynamic_cast<TSLDictionary*>(recs->GetObjAtIndex(k));
            if (rec && Str(*rec, "Caption") == M.FMsgCaption) {
                found = rec;
                // Leaves only the inner loop: within a definition the first match counts, but a
                // match in a later definition replaces it.
                break;
            }
        }
    }
    return found;
}

void TMessagesService::ImportFromDict(TSLDictionary& Dict) {
    OpenUpdate();
    // Cleared before the data is looked at, so an item without "Data" or "MsgArray" leaves an
    // empty list.
    ClearList();
    auto* data = dynamic_cast<TSLDictionary*>(Dict.FindObjWithName("Data"));
    auto* arr = data ? dynamic_cast<TSLArray*>(data->FindObjWithName("MsgArray")) : nullptr;
    const TUPIDMarkerLookup lookup = MasterUPIDLookup(FParameterService, FVariableService);
    for (int i = 0; arr && i < arr->GetCount(); ++i) {
        auto* e = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i));
        if (!e) continue;
        auto m = std::make_unique<TMessage>();
        m->FMsgTime = Str(*e, "Time");
        m->FSourceCaption = Str(*e, "Source");
        m->FMsgCaption = Str(*e, "Caption");
        // A failing help text costs only the help texts; the message itself is still inserted,
        // whereas ConvertMsg drops the entry.
        try {
            m->SetInfoStrings(GetMsgRecFromMsg(*m), lookup);
        } catch (const std::exception& ex) {
            LogWarning(MyAnsiString(ClassName()) + ": help texts of a loaded message: " + ex.what());
        }
        // No duplicate check here, so equal messages in the file all appear in the list.
        Insert(std::move(m));
    }
    AddUpdate(urListView);
    CloseUpdate();
}

// ------------------------------------------------------------------ manager

TMessagesManager& MessagesManager() {
    // Created on first use and shared by all services. The service constructor passes on the view
    // factory set at that moment, so SetModelView belongs before the services are built.
    static TMessagesManager manager;
    return manager;
}

} // namespace vo
