#include "parameters/ParDat.h"

#include "comm/ServActr.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "parameters/DefPars.h"
#include "parameters/ImpWarn.h"
#include "parameters/ParSrv.h"
#include "parameters/PtClass.h"
#include "parameters/PtEnum.h"
#include "parameters/PtGen.h"
#include "parameters/PtRadio.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20Sto.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <string>
#include <utility>

namespace vo {

namespace {

constexpr const char* EntryName = "ParameterTreeData";

// Import log texts.
constexpr const char* MsgMissing = "Parameter does not exist in the destination system!";
constexpr const char* MsgDefaultDiffers = "Parameter was set to default value in the source system. The default "
                                          "value in the destination system is not the same! This will impact the pvl "
                                          "list.";
constexpr const char* MsgMinChanged = "Minimal value has changed!";
constexpr const char* MsgMaxChanged = "Maximal value has changed!";
constexpr const char* MsgTooSmall = ImpMsgTooSmall;
constexpr const char* MsgTooBig = ImpMsgTooBig;
constexpr const char* MsgUnitChanged = "Unit changed!";
constexpr const char* MsgNoChild = ImpMsgNoChild;
constexpr const char* MsgReadOnlySame = "The parameter is read only in the destination system!";
constexpr const char* MsgReadOnlyDiffers = "The parameter is read only in the destination system! The value in the "
                                           "source and destination system are different!";
constexpr const char* MsgNotInSource = "The parameter exists in the destination system but not in the source "
                                       "system. The parameter has been set to default!";

// How the write that ended an import failed: the drive refused it, the
// drive did not answer (the value may have gone in), it was never sent (the
// link was lost), its answer could not be confirmed among answers the link
// doubled (the value may have gone in), or it was read back holding
// another value and not sent again (no refusal either).
enum class TImportEnd : std::uint8_t { Refused,
                                       Unanswered,
                                       NotSent,
                                       Unconfirmed,
                                       HeldOther };

TImportEnd ImportEndOf(std::uint8_t Result) {
    if (OvraResUnanswered(Result))
        return TImportEnd::Unanswered;
    if (OvraResNotSent(Result))
        return TImportEnd::NotSent;
    if (Result == OvraResHeldOther)
        return TImportEnd::HeldOther;
    if (OvraResWriteUnknown(Result))
        return TImportEnd::Unconfirmed;
    return TImportEnd::Refused;
}

// Holds: what the write put into the parameter ("12.5, the configuration's
// value"); the configuration's value where it is not known.
MyAnsiString WrittenBeforeText(std::uint8_t Result, const MyAnsiString& Holds) {
    static const char* const at[] = {"a refused parameter", "a parameter the drive did not answer",
                                     "a parameter that could not be sent",
                                     "a parameter whose write could not be confirmed",
                                     "a parameter whose write was not sent again"};
    return MyAnsiString("Written into the drive before the import ended at ") +
        at[static_cast<int>(ImportEndOf(Result))] + ": the drive holds " +
        (Holds.empty() ? MyAnsiString("the configuration's value") : Holds) + ".";
}

// What became of the write that ended the import, in a sentence.
MyAnsiString ImportEndWords(const TParameterFailure& F) {
    const MyAnsiString words = ParameterResultText(F.Result);
    switch (ImportEndOf(F.Result)) {
    case TImportEnd::Unanswered: return "The drive did not answer the write: " + words + ". The value may or may not have gone in.";
    case TImportEnd::NotSent: return "The value was not sent: " + words + ".";
    case TImportEnd::Unconfirmed: return "The write could not be confirmed: " + words + ". The value may or may not have gone in.";
    case TImportEnd::HeldOther: return "The write was not sent again: " + HeldOtherFailureText(F) + ".";
    case TImportEnd::Refused: break;
    }
    return "The drive refused the value: " + words + ".";
}

MyAnsiString ImportRefusalText(const TParameterFailure& F) {
    return ImportEndWords(F) + " The import ended here: nothing after this parameter was written.";
}

// An entry of the log of the import into Device.
void Log(const TDevice& Device, std::int32_t Type, const MyAnsiString& Path, std::int32_t UPID,
         const MyAnsiString& Msg) {
    if (TImportWarnings* w = ImportWarnings(Device))
        w->Add(Type, Path, UPID, Msg);
}

// The parameters that tell which drive this is and what the window shows for
// it: its name (also the device's caption) and its MC tree ID (which IO
// panel and pages belong to it).
constexpr std::int32_t DeviceNameUPID = 1000;

bool IsIdentity(const TParameter& P) {
    return P.MasterUPID() == DeviceNameUPID || P.MasterUPID() == DriveStateUPID;
}

// An import that changes an online drive's identity says so in the import
// log and in the result message: two drives of one name in the tree are
// easily mixed up, and another tree ID changes what the window shows. The
// words; "" when it stays.
MyAnsiString IdentityChangeText(const TParameter& P, const MyAnsiString& Before, const MyAnsiString& After) {
    if (Before == After)
        return {};
    const MyAnsiString what = P.MasterUPID() == DriveStateUPID ? "MC tree ID (" + P.Caption() + ")" : P.Caption();
    MyAnsiString text = "The import changes the drive's " + what + " from '" + Before + "' to '" + After + "'.";
    if (P.MasterUPID() == DriveStateUPID)
        text += " What the window shows for the drive (its IO panel, for one) follows the new ID.";
    return text;
}

bool IsChoiceChild(const TParameter& P) {
    return dynamic_cast<const TEnumChild8Parameter*>(&P) || dynamic_cast<const TEnumChild16Parameter*>(&P) ||
        dynamic_cast<const TEnumChild32Parameter*>(&P) || dynamic_cast<const TRadioChildParameter*>(&P) ||
        dynamic_cast<const TRadioChild32Parameter*>(&P) || dynamic_cast<const TRadioChildBitParameter*>(&P);
}

MyAnsiString ScaledValue(const TParameter& P) {
    TValueRec v;
    P.GetScaledValue(v, usSI, "SCALED");
    return v.ValueStr;
}

MyAnsiString DefaultText(const TParameter& P) {
    TValueRec v;
    P.GetDefaultStr(v, usSI, "SCALED");
    return v.ValueStr;
}

bool IsUPIDValued(const TParameter* P) {
    const auto* i = dynamic_cast<const TGenericIntParameter*>(P);
    return i && i->IsUPID();
}

// The variable service of the parameter service's device (nullptr: none).
TVariableService* Variables(const TParameterService& S) {
    return S.Owner().FindService<TVariableService>("VariableService");
}

// A variable of the module descriptions by its master UPID.
TVarItem* FindVarWithMasterUPID(const TVariableService& V, std::int32_t AUPID) {
    for (int d = 0; d < V.DirCount(); ++d) {
        const TDirItem& dir = V.GetDirItem(d);
        if (dir.UserDefined())
            continue;
        for (int i = 0; i < dir.GetCount(); ++i)
            if (dir.GetVarItem(i).MasterUPID() == AUPID)
                return &dir.GetVarItem(i);
    }
    return nullptr;
}

// A decimal UPID text; false when the text is none.
bool DecimalUPID(const MyAnsiString& Text, std::int32_t& Value) {
    try {
        Value = StrToInt(Text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The class a destination parameter belongs to: its nearest class
// directory, else its level-1 directory.
TParameter* ClassOf(TParameter& P) {
    if (TParameter* c = P.GetClassRoot())
        return c;
    TParameter* p = &P;
    while (p->Parent() && p->Level() > 1) p = p->Parent();
    return p->Level() == 1 ? p : nullptr;
}

} // namespace

TParameterTreeData::TParameterTreeData() : FServiceClient(std::make_unique<TServiceClient>()) {
    FRecDef = MakeRef<TSLDictionary>();
    FRecDef->SetIntWithName("Attribute", 0);
    FRecDef->SetStrWithName("Caption", "");
    FRecDef->SetStrWithName("Data", "");
    FRecDef->SetStrWithName("Default", "");
    FRecDef->SetStrWithName("Max", "");
    FRecDef->SetStrWithName("Min", "");
    FRecDef->SetIntWithName("UPID", 0);
    FRecDef->SetIntWithName("UUID", -1);
    FRecDef->SetIdent("ParameterData");
    FServiceClient->SetOnExecute([this](TServiceClient& C) { Work(C); });
    FServiceClient->SetOnNotify([this](TObject*) { ServiceClientNotify(); });
}

TParameterTreeData::~TParameterTreeData() {
    FState = TParameterTreeDataState::stReady;
    FServiceClient.reset();
}

void TParameterTreeData::RecoverLostService() {
    // The provider disconnects its clients when its service goes: the
    // operation cannot go on.
    if (FState != TParameterTreeDataState::stReady && !FServiceClient->GetConnected()) {
        FState = TParameterTreeDataState::stReady;
        FParameterService = nullptr;
        WorkStep = 0;
        RespProc = nullptr;
    }
}

void TParameterTreeData::ForgetService(const TParameterService& AService) {
    if (FParameterService != &AService)
        return;
    if (FServiceClient->GetConnected())
        FServiceClient->Disconnect();
    RecoverLostService();
    FParameterService = nullptr;
}

void TParameterTreeData::CheckReady(const char* Operation) {
    RecoverLostService();
    if (FState != TParameterTreeDataState::stReady)
        throw Exception(MyAnsiString(ClassName()) + Operation);
}

void TParameterTreeData::Clear() {
    RecoverLostService();
    if (FState != TParameterTreeDataState::stReady)
        throw Exception(MyAnsiString(ClassName()) + ".Clear: is not allowed in this state");
    FDataList.clear();
    FTreeName.clear();
}

TParameterDataItem& TParameterTreeData::AddParameter(std::int32_t AUPID, const MyAnsiString& ATreeName) {
    if (FTreeName.empty())
        FTreeName = ATreeName;
    else if (FTreeName != ATreeName)
        throw Exception("Parameter ......");
    TParameterDataItem& item = FDataList.emplace_back();
    item.UPID = AUPID;
    return item;
}

// ------------------------------------------------------------------ operations

void TParameterTreeData::GetData(TParameterService& Service, TParameter& Root, TParameterTreeDataResponse Response) {
    CheckReady(".GetData: wrong state");
    FParameterService = &Service;
    Clear();
    WorkRoot = &Root;
    RespProc = std::move(Response);
    FLastError.clear();
    FUnread.clear();
    Root.ForEach(
        [this](TParameter& P, bool&) {
            if (P.GetValid() && !IsChoiceChild(P))
                AddParameter(P.MasterUPID(), P.GetTree()).Caption = P.GetPath();
        },
        false);
    FServiceClient->Connect(Service.Provider());
    FState = TParameterTreeDataState::stGet;
    WorkStep = 0;
    FServiceClient->Request();
}

void TParameterTreeData::PutData(TParameterService& Service, TParameterTreeDataResponse Response, TParameter* AClass) {
    CheckReady(".GetData: wrong state");
    FParameterService = &Service;
    RespProc = std::move(Response);
    FPutClass = AClass;
    FLastError.clear();
    FPending.clear();
    // (Kept over the classes of one import: a refusal in a later class
    // names what the earlier ones wrote.)
    if (Service.ImportWritten().empty())
        FWrittenAs.clear();
    FServiceClient->Connect(Service.Provider());
    FState = TParameterTreeDataState::stPut;
    WorkStep = 0;
    FServiceClient->Request();
}

void TParameterTreeData::Work(TServiceClient& Client) {
    try {
        switch (FState) {
        case TParameterTreeDataState::stGet:
            if (WorkStep == 0) {
                WorkStep = 1;
                UpdateParameters(Client);
            } else {
                ReadParameterData();
                FState = TParameterTreeDataState::stReady;
            }
            break;
        case TParameterTreeDataState::stPut:
            if (WorkStep == 0) {
                WorkStep = 1;
                WriteParameters(Client);
            } else if (WorkStep == 1 && FParameterService->ImportRefused().Node) {
                WorkStep = 2;
                FlushLog(true);
                ReportRefusal();
                // A drive being logged out is read no more: what was
                // written holds the file's values.
                if (FParameterService->ImportRefused().Result != OvraResLoggedOut)
                    ReadBack(Client);
                else
                    FState = TParameterTreeDataState::stReady;
            } else {
                FlushLog(false);
                FState = TParameterTreeDataState::stReady;
            }
            break;
        default: Finish(); break;
        }
    } catch (const std::exception& e) {
        Fail(Client, e.what());
    }
}

void TParameterTreeData::Fail(TServiceClient& Client, const MyAnsiString& Error) {
    TParameterService& s = *FParameterService;
    // (Several drives may import at once: the line names its drive.)
    LogError(MyAnsiString(ClassName()) + ": " + DriveMessageName(s.Owner()) + ": " + Error);
    if (FLastError.empty())
        FLastError = Error;
    TServiceProvider& provider = s.Provider();
    auto resume = [&] {
        if (provider.CurrentClient() == &Client && provider.Status() == psWaitClient)
            Client.Continue();
    };
    resume();
    // A modify this operation prepared is executed (what was queued is
    // written), a read pass given up, so that the service is ready again;
    // then the operation ends.
    if (FPrepared && s.State() == TParameterServiceState::stModify) {
        FPrepared = false;
        try {
            WorkStep = 1;
            Client.Wait(INT32_MAX);
            s.ExecuteModify(Client);
            return;
        } catch (const std::exception& e) {
            LogError(MyAnsiString(ClassName()) + ": " + DriveMessageName(s.Owner()) + ": " + e.what());
            resume();
        }
        try {
            s.DiscardModify(Client);
        } catch (const std::exception&) {
        }
    } else if (FUpdatePrepared && s.State() == TParameterServiceState::stUpdate) {
        try {
            s.DiscardUpdate(Client);
        } catch (const std::exception&) {
        }
    }
    FPrepared = false;
    FUpdatePrepared = false;
    // What was not written is not told as written.
    FlushLog(true);
    FState = TParameterTreeDataState::stReady;
}

void TParameterTreeData::FlushLog(bool CutOff) {
    std::vector<TPendingEntry> pending = std::move(FPending);
    FPending.clear();
    if (!FParameterService || pending.empty())
        return;
    TParameterService& s = *FParameterService;
    const std::vector<TParameter*>& written = s.ImportWritten();
    auto* modules = s.Owner().FindService<TModuleService>("ModuleService");
    for (const TPendingEntry& e : pending) {
        // The refused write (or the one cut off) has its own entry; the rest
        // after it were not sent.
        if (CutOff && e.Writes && std::find(written.begin(), written.end(), e.Writes) == written.end())
            continue;
        Log(s.Owner(), e.Type, e.Path, e.UPID, e.Msg);
        if (e.Note && modules)
            modules->AddImportNote(e.Msg);
    }
}

void TParameterTreeData::Finish() {
    TParameterTreeDataResponse response = std::move(RespProc);
    RespProc = nullptr;
    FServiceClient->Disconnect();
    WorkStep = 0;
    WorkRoot = nullptr;
    FPutClass = nullptr;
    FPrepared = false;
    FUpdatePrepared = false;
    if (response)
        response(*this);
}

void TParameterTreeData::ServiceClientNotify() {
    if (FParameterService && FParameterService->Provider().CurrentClient() == FServiceClient.get() &&
        FParameterService->Provider().Status() == psWaitClient)
        FServiceClient->Continue();
}

void TParameterTreeData::UpdateParameters(TServiceClient& Client) {
    TParameterService& s = *FParameterService;
    s.PrepareUpdate(Client);
    FUpdatePrepared = true;
    for (const TParameterDataItem& item : FDataList)
        if (TParameter* p = s.FindParameter(item.UPID); p && !p->GetValid())
            p->Update(Client);
    Client.Wait(INT32_MAX);
    s.ExecuteUpdate(Client);
    FUpdatePrepared = false;
}

// The drive refused a write of the import, which ended it there: the log
// names the refused parameter with the drive's reason and every parameter
// written before it (those hold the file's values now), and the module
// service keeps the reason for the user's message.
void TParameterTreeData::ReportRefusal() {
    TParameterService& s = *FParameterService;
    const TParameterFailure& refused = s.ImportRefused();
    const MyAnsiString reason = ImportRefusalText(refused);
    Log(s.Owner(), iwWarning, refused.Node->GetPath(), refused.Node->UPID(), reason);
    for (TParameter* p : s.ImportWritten()) {
        const auto as = FWrittenAs.find(p);
        Log(s.Owner(), iwChange, p->GetPath(), p->UPID(),
            WrittenBeforeText(refused.Result, as == FWrittenAs.end() ? MyAnsiString() : as->second));
    }
    auto* modules = s.Owner().FindService<TModuleService>("ModuleService");
    // The log lists each parameter written before: the classes need no
    // summary of their own.
    if (modules)
        modules->ForgetImportWrittenParts();
    if (modules && modules->ImportAbortReason().empty()) {
        static const char* const how[] = {"The drive refused the parameter '",
                                          "The drive did not answer the write of the parameter '",
                                          "The write of the parameter '", "The write of the parameter '",
                                          "The write of the parameter '"};
        static const char* const happened[] = {"", "", " was not sent", " could not be confirmed", " was not sent again"};
        static const char* const which[] = {"refused", "unanswered", "unsent", "unconfirmed", "same"};
        const TImportEnd end = ImportEndOf(refused.Result);
        const auto at = static_cast<int>(end);
        const MyAnsiString why = end == TImportEnd::HeldOther ? HeldOtherFailureText(refused)
                                                              : ParameterResultText(refused.Result);
        modules->ExplainImportAbort(how[at] + refused.Node->GetPath() + "' (UPID " +
                                    TParameter::UPIDText(refused.Node->UPID()) + ")" + happened[at] + ": " + why +
                                    ".\r" + std::to_string(s.ImportWritten().size()) +
                                    (s.ImportWritten().size() == 1 ? " parameter was" : " parameters were") +
                                    " written before; the import log lists them. Nothing after the " + which[at] +
                                    " parameter was written.");
    }
}

// After an import that ended part-way the views show what the drive holds:
// the refused parameter and those written before it are read again.
void TParameterTreeData::ReadBack(TServiceClient& Client) {
    TParameterService& s = *FParameterService;
    s.PrepareUpdate(Client);
    FUpdatePrepared = true;
    std::vector<TParameter*> nodes = s.ImportWritten();
    nodes.push_back(s.ImportRefused().Node);
    for (TParameter* p : nodes)
        if (p->UPID() <= PseudoUPID) {
            p->Invalidate(Client);
            p->Update(Client);
        }
    Client.Wait(INT32_MAX);
    s.ExecuteUpdate(Client);
    FUpdatePrepared = false;
}

void TParameterTreeData::ReadParameterData() {
    TParameterService& s = *FParameterService;
    std::vector<TParameterDataItem> read;
    read.reserve(FDataList.size());
    for (TParameterDataItem& item : FDataList) {
        TParameter* p = s.FindParameter(item.UPID);
        try {
            if (!p)
                throw Exception("the parameter does not exist");
            if (!p->GetValid())
                p->RaiseNotValid(); // why it holds no value, beside the message
            TParameterDataItem v = item;
            v.Data = ScaledValue(*p);
            v.Default = DefaultText(*p);
            if (const auto* i = dynamic_cast<const TGenericIntParameter*>(p)) {
                TValueRec r;
                i->GetMinValueStr(r, usSI, "SCALED");
                v.Min = r.ValueStr;
                i->GetMaxValueStr(r, usSI, "SCALED");
                v.Max = r.ValueStr;
                v.UUID = i->UUID();
            }
            v.Attribute = p->AddrUsage();
            read.push_back(std::move(v));
        } catch (const std::exception& e) {
            FUnread.push_back(item.Caption + " (" + std::to_string(item.UPID) + "): " + ExplainedText(e));
        }
    }
    FDataList = std::move(read);
    if (!FUnread.empty()) {
        MyAnsiString text = "These parameters could not be read and are left out:";
        for (const MyAnsiString& u : FUnread) text += "\r" + u;
        LogWarning(text);
        ShowMessage(text);
    }
}

bool TParameterTreeData::InClass(const TParameter& P, const std::vector<TParameter*>& Classes) const {
    for (const TParameter* p = &P; p; p = p->Parent())
        if (std::find(Classes.begin(), Classes.end(), p) != Classes.end())
            return true;
    return false;
}

void TParameterTreeData::WriteParameters(TServiceClient& Client) {
    TParameterService& s = *FParameterService;
    TDevice& device = s.Owner();
    const bool offline = device.DeviceType() == dtOffline;
    const int permission = device.GetUserPermission();
    FPrepared = false;
    // The entries wait for the end of the writes (FlushLog).
    const auto log = [this](std::int32_t Type, const MyAnsiString& Path, std::int32_t UPID, const MyAnsiString& Msg,
                            const TParameter* Writes = nullptr, bool Note = false) {
        FPending.push_back({Type, Path, UPID, Msg, Writes, Note});
    };
    auto prepare = [&] {
        if (!FPrepared) {
            s.PrepareModify(Client);
            FPrepared = true;
        }
    };

    // The classes whose parameters the source must have.
    std::vector<TParameter*> classes;
    if (FPutClass) {
        classes.push_back(FPutClass);
    } else {
        for (const TParameterDataItem& item : FDataList)
            if (TParameter* node = s.FindParameter(item.UPID))
                if (TParameter* c = ClassOf(*node); c && std::find(classes.begin(), classes.end(), c) == classes.end())
                    classes.push_back(c);
    }

    // 1. Destination candidates: ROM-writable parameters of those classes in
    // a tree compatible with the source's, by master UPID in list order.
    std::vector<std::pair<MyAnsiString, TParameter*>> candidates;
    std::unordered_map<MyAnsiString, std::size_t> candidateAt; // key -> index in candidates
    std::unordered_map<MyAnsiString, bool> treeFits;
    for (int i = 0; i < s.GetParameterCount(); ++i) {
        const TParameterService::TListEntry& e = s.GetParameterEntry(i);
        // Choice children hold no value of their own: their directory does.
        if (e.Key == "_ROOT" || !e.Node || !(e.Node->AddrUsage() & AddrRomWrite) || IsChoiceChild(*e.Node))
            continue;
        std::int32_t key = 0;
        if (!DecimalUPID(e.Key, key) || key > PseudoUPID || candidateAt.count(e.Key))
            continue;
        const MyAnsiString tree = e.Node->GetTree();
        auto fits = treeFits.find(tree);
        if (fits == treeFits.end()) {
            bool newer = false;
            bool compatible = false;
            try {
                compatible = AreTreesCompatible(tree, FTreeName, permission, newer);
            } catch (const std::exception&) {
            }
            fits = treeFits.emplace(tree, compatible).first;
        }
        if (!fits->second || !InClass(*e.Node, classes))
            continue;
        candidateAt.emplace(e.Key, candidates.size());
        candidates.emplace_back(e.Key, e.Node);
    }

    // 2. The stored items.
    for (const TParameterDataItem& item : FDataList) {
        TParameter* node = s.FindParameter(item.UPID);
        if (auto c = candidateAt.find(std::to_string(item.UPID)); c != candidateAt.end())
            candidates[c->second].second = nullptr; // the source has it
        if (!node) {
            if (item.Attribute & AddrRomWrite)
                log(iwWarning, item.Caption, item.UPID, MsgMissing);
            continue;
        }
        try {
            const MyAnsiString path = node->GetPath();
            const std::int32_t upid = node->UPID();
            if (upid <= PseudoUPID && (offline || (node->AddrUsage() & AddrRomWrite))) {
                // A value the drive cannot hold as the file has it (too
                // long, letters code page 1252 lacks, a NUL inside) is not
                // written: the log says why, and the import is not whole.
                if (const MyAnsiString refusal = TextRefusal(*node, {item.Data, item.LettersReplaced});
                    !refusal.empty()) {
                    log(iwWarning, path, upid, refusal);
                    continue;
                }
                prepare();
                MyAnsiString value = item.Data.substr(0, 64);
                // Why the value written is not the configuration's.
                MyAnsiString changed;
                if (item.Default == item.Data && item.Data != DefaultText(*node))
                    log(iwWarning, path, upid, MsgDefaultDiffers);
                if (auto* ip = dynamic_cast<TGenericIntParameter*>(node)) {
                    // The limits also of a value not known now (a write of an
                    // earlier import that got no answer): writing it is what
                    // makes it known again, and repairs a drive that import
                    // left half-way.
                    const std::int64_t min = ip->MinLimit();
                    const std::int64_t max = ip->MaxLimit();
                    const TDeviceUnit& unit = ip->Unit();
                    const std::int64_t srcMin = unit.ValStrToInt(item.Min, usSI);
                    const std::int64_t srcMax = unit.ValStrToInt(item.Max, usSI);
                    const std::int64_t srcValue = unit.ValStrToInt(item.Data, usSI);
                    if (srcMin != min)
                        log(iwInfo, path, upid, MsgMinChanged);
                    if (srcMax != max)
                        log(iwInfo, path, upid, MsgMaxChanged);
                    if (srcValue < min) {
                        log(iwChange, path, upid, MsgTooSmall, node);
                        value = unit.IntToValStr(usSI, min);
                        changed = ", its minimal value (the configuration's is below it)";
                    } else if (srcValue > max) {
                        log(iwChange, path, upid, MsgTooBig, node);
                        value = unit.IntToValStr(usSI, max);
                        changed = ", its maximal value (the configuration's is above it)";
                    }
                    if (ip->UUID() != item.UUID)
                        log(iwInfo, path, upid, MsgUnitChanged);
                } else if (auto* r16 = dynamic_cast<TRadioDir16Parameter*>(node)) {
                    std::vector<TRadioChildParameter*> children;
                    r16->GetChildList(children);
                    if (std::none_of(children.begin(), children.end(),
                                     [&](const TParameter* c) { return std::to_string(c->GetChildValue()) == value; })) {
                        log(iwChange, path, upid, MsgNoChild, node);
                        value = std::to_string(r16->DefaultValue());
                        changed = ", its default (the configuration's choice does not exist in it)";
                    }
                } else if (auto* r32 = dynamic_cast<TRadioDir32Parameter*>(node)) {
                    std::vector<TRadioChild32Parameter*> children;
                    r32->GetChildList(children);
                    if (std::none_of(children.begin(), children.end(),
                                     [&](const TParameter* c) { return std::to_string(c->GetChildValue()) == value; })) {
                        log(iwChange, path, upid, MsgNoChild, node);
                        value = std::to_string(r32->DefaultValue());
                        changed = ", its default (the configuration's choice does not exist in it)";
                    }
                }
                if (!offline && IsIdentity(*node) && node->GetValid())
                    if (const MyAnsiString note = IdentityChangeText(*node, ScaledValue(*node), value); !note.empty())
                        log(iwChange, node->GetPath(), node->UPID(), note, node, true);
                node->SetScaledValue(value, usSI, "SCALED");
                node->Modify(Client);
                FWrittenAs[node] = value + (changed.empty() ? MyAnsiString(", the configuration's value") : changed);
            } else if (!offline && !(node->AddrUsage() & AddrRomWrite) && (item.Attribute & AddrRomWrite)) {
                log(item.Data == DefaultText(*node) ? iwInfo : iwWarning, path, upid,
                    item.Data == DefaultText(*node) ? MsgReadOnlySame : MsgReadOnlyDiffers);
            }
        } catch (const std::exception& e) {
            const MyAnsiString msg = "can't set parameter '" + node->Caption() + "': " + e.what();
            LogError(msg);
            // The user sees in the import log that this value did not reach the drive.
            log(iwWarning, node->GetPath(), node->UPID(), msg);
        }
    }

    // 3. Destination parameters the source did not have: their defaults. An
    // error ends this step; what is queued is still written.
    try {
        if (std::any_of(candidates.begin(), candidates.end(), [](const auto& c) { return c.second != nullptr; }))
            prepare();
        for (const auto& [key, node] : candidates) {
            if (!node)
                continue;
            node->SetDefaultValue(UnitManager().GetUnitSystem());
            node->Modify(Client);
            FWrittenAs[node] = DefaultText(*node) + ", its default (the configuration has no value for it)";
            log(iwChange, node->GetPath(), node->UPID(), MsgNotInSource, node);
        }
    } catch (const std::exception& e) {
        const MyAnsiString msg = MyAnsiString("can't set the defaults: ") + e.what();
        LogError(msg);
        FLastError = msg;
    }

    // 4. One modify pass; the service's notify continues the client.
    if (FPrepared) {
        Client.Wait(INT32_MAX);
        s.ExecuteModify(Client);
        FPrepared = false;
    }
}

// ------------------------------------------------------------------ dictionary

void TParameterTreeData::WriteToDict(TSLDictionary& Dict) {
    TRef<TSLDictionary> entry = MakeRef<TSLDictionary>();
    TRef<TSLArray> array = MakeRef<TSLArray>();
    for (const TParameterDataItem& item : FDataList) {
        if (item.UPID > PseudoUPID)
            continue;
        MyAnsiString data = item.Data;
        TParameterService* s = FParameterService;
        std::int32_t target = 0;
        if (s && IsUPIDValued(s->FindParameter(item.UPID)) && DecimalUPID(item.Data, target)) {
            if (TParameter* p = s->FindParameterWithDeviceUPID(target))
                data = std::to_string(p->MasterUPID());
            else if (TVariableService* v = Variables(*s))
                if (TVarItem* var = v->FindVarWithDeviceUPID(target))
                    data = std::to_string(var->MasterUPID());
        }
        TRef<TSLRecord> r = MakeRef<TSLRecord>(FRecDef.Get());
        r->SetIntWithName("Attribute", item.Attribute);
        r->SetStrWithName("Caption", item.Caption);
        r->SetStrWithName("Data", data);
        r->SetStrWithName("Default", item.Default);
        r->SetStrWithName("Min", item.Min);
        r->SetStrWithName("Max", item.Max);
        r->SetIntWithName("UPID", item.UPID);
        r->SetIntWithName("UUID", item.UUID);
        array->AddObject(r.Get());
    }
    entry->SetObjWithName("DataArray", array.Get());
    entry->SetStrWithName("TreeName", FTreeName);
    Dict.SetObjWithName(EntryName, entry.Get());
}

void TParameterTreeData::ReadFromDict(TParameterService* AService, const TSLNamedCollection& Dict) {
    if (AService)
        FParameterService = AService;
    const auto* entry = SLCast<TSLNamedCollection>(Dict.GetObjWithName(EntryName));
    const MyAnsiString tree = entry->GetStrWithName("TreeName");
    const auto* array = SLCast<TSLArray>(entry->GetObjWithName("DataArray"));
    Clear();
    TParameterService* s = FParameterService;
    for (int i = 0; i < array->GetCount(); ++i) {
        const auto* r = SLCast<TSLNamedCollection>(array->GetObjAtIndex(i));
        const auto upid = static_cast<std::int32_t>(r->GetIntWithName("UPID"));
        TParameterDataItem& item = AddParameter(upid, tree);
        item.Caption = r->GetStrWithName("Caption");
        // A value is bytes as the drive keeps them; a string of the file that
        // keeps letters code page 1252 lacks gives what code page 1252 gives.
        const auto* data = SLCast<TSLString>(r->GetObjWithName("Data"));
        item.Data = data->GetCp1252Value();
        item.LettersReplaced = data->HasKeptLetters() && !IsCp1252Representable(Cp1252ToUtf8(data->GetStringValue()));
        std::int32_t master = 0;
        if (s && IsUPIDValued(s->FindParameter(upid)) && DecimalUPID(item.Data, master)) {
            TVariableService* v = Variables(*s);
            if (TParameter* p = s->FindParameter(master))
                item.Data = std::to_string(p->UPID());
            else if (TVarItem* var = v ? FindVarWithMasterUPID(*v, master) : nullptr)
                item.Data = std::to_string(var->DeviceUPID());
            else
                item.Data = "0";
        }
        item.Default = r->GetStrWithName("Default");
        item.Min = r->GetStrWithName("Min");
        item.Max = r->GetStrWithName("Max");
        item.Attribute = static_cast<std::int32_t>(r->GetIntWithName("Attribute"));
        item.UUID = static_cast<std::int32_t>(r->GetIntWithName("UUID"));
    }
}

void TParameterTreeData::SaveToFile(const MyAnsiString& FileName) {
    TRef<TSLDictionary> dict = MakeRef<TSLDictionary>();
    WriteToDict(*dict);
    TStorageManager* storage = StorageManager();
    if (!storage)
        throw Exception("no storage manager");
    TSLStorageObject* object = storage->CreateObject(FileName);
    object->SetData(dict.Get());
    object->Write();
}

void TParameterTreeData::LoadFromFile(const MyAnsiString& FileName, TParameterService* AService) {
    TStorageManager* storage = StorageManager();
    if (!storage)
        throw Exception("no storage manager");
    TSLStorageObject* object = storage->GetObject(FileName, saRead);
    TRef<TSLObject> data(object->GetData());
    ReadFromDict(AService, *SLCast<TSLDictionary>(data.Get()));
}

namespace {
TParameterTreeData* TheTreeData = nullptr;
} // namespace

TParameterTreeData& ParameterTreeData() {
    if (!TheTreeData)
        TheTreeData = new TParameterTreeData;
    return *TheTreeData;
}

TParameterTreeData* ParameterTreeDataIfMade() { return TheTreeData; }

} // namespace vo
