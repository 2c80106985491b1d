/*
 * Reads a drive's log ring and its operating-hour counter with a state machine on a work task.
 * Execute starts the step named by WorkState_ and puts the task to sleep on WorkSignal; the answer
 * of the actor, the script task or the variable client moves the state on and wakes it. A log read
 * asks for the ring's content, runs the reader script, asks for the content again and then
 * converts the entries. CycleDone and CycleFailed end a cycle: both return to ssReady, close the
 * open update and let a waiting export go on.
 */
#include "diagnostics/msLogSrv.h"

#include "comm/OvraClnt.h"
#include "comm/OvraResults.h"
#include "comm/QpCustom.h"
#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "diagnostics/msMsgDef.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/ExeCtrl.h"
#include "kernel/ModTree.h"
#include "kernel/MxTLib20.h"
#include "parameters/ParSrv.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Sto.h"

#include <cinttypes>
#include <cstdio>

namespace vo {

using enum TLogWorkState;

namespace {

// How long the task sleeps between two counter polls, or between two looks for clients, unless a
// wake ends the sleep earlier.
constexpr int64_t PollInterval = 1000;

// These words name the failed step in the log line written by CycleFailed.
const char* StepName(TLogWorkState S) {
    switch (S) {
    case ssReadVerInfo: return "04 01";
    case ssRamInfo: return "04 02";
    case ssRamContInfoMsg: return "04 03";
    case ssReadMsg: return "reader script";
    case ssCheckPtrPos: return "04 03 after the read";
    default: return "log";
    }
}

} // namespace

// ------------------------------------------------------------------ service

TLogService::TLogService(TDevice& AOwner, TSLDictionary* AProfDict, const TLogServiceNames& ANames,
                         TApplicationViewFactory* View)
    : TDeviceService(AOwner, AProfDict), Names(ANames), WorkSignal(std::make_unique<TMxSignal>()) {
    CreateServiceModel(Names.ImageIndex, View);

    WorkTask = std::make_unique<TMxTask>(Names.Task);
    WorkTask->SetOnExecute([this](TMxTask& Sender) { Execute(Sender); });
    FServiceProvider = std::make_unique<TServiceProvider>(this, Names.Provider);
    // The collected update flags stay set until the provider reports its pass as done.
    FServiceProvider->SetOnUpdateDone([this](TObject*) { FUpdateRequest = 0; });
    if (TOvraClient* client = OvraClient()) {
        Actor = &client->GetActor();
        Actor->SetName(Names.Actor);
    }
}

TLogService::~TLogService() {
    // The task goes first, so that Execute cannot start another step on members that are being
    // torn down.
    WorkTask.reset();
    *FAlive = false;
    // The handlers of the actor and the script task capture this, so they are taken off before the
    // actor is given back and a running script is aborted.
    if (Actor) {
        Actor->SetOnResponse(nullptr);
        Actor->OvraClient().ReleaseActor(*Actor);
    }
    if (ScriptTask) {
        ScriptTask->OnResponse = nullptr;
        if (ScriptTask->GetRunning()) ScriptTask->Abort();
    }
    FVariableClient.reset();
    // An update still open gets its EndOfUpdate while the provider exists, which keeps the begin
    // and end calls paired.
    if (FUpdateOpen) FServiceProvider->EndOfUpdate();
    FServiceProvider.reset();
    if (FModel) {
        if (FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        FModel->SetData(nullptr);
        FModel->Release();
        FModel = nullptr;
    }
}

TDataInterface* TLogService::GetDataInterface() { return &DataIntf(); }

void TLogService::Fail(const MyAnsiString& Reason) {
    LogError(MyAnsiString("couldn't start ") + Names.Log + " service: " + Reason);
    SetServiceStatus(dsError);
}

// Set WorkState_ before calling this: the woken task acts on whatever state it finds.
void TLogService::Wake() { WorkSignal->SetReady(true); }

// Call this before sending a request. The signal is reset first, so an answer that arrives while
// the request is still being sent sets it again and the wake is not lost.
void TLogService::Arm(TMxTask& Sender) {
    WorkSignal->SetReady(false);
    Sender.WaitFor(*WorkSignal, MxInfinite);
}

// FUpdateOpen makes opening and closing repeatable. A failure during start-up, for example, calls
// CloseUpdate although no update was opened, and nothing happens.
void TLogService::OpenUpdate() {
    if (FUpdateOpen) return;
    FUpdateOpen = true;
    FServiceProvider->BeginUpdate();
}

void TLogService::CloseUpdate() {
    if (!FUpdateOpen) return;
    FUpdateOpen = false;
    FServiceProvider->EndOfUpdate();
}

// ------------------------------------------------------------------ start and stop

void TLogService::StartUp(bool& Wait) {
    // Start-up takes several calls. The first one, in dsStopped, looks up the needed services and
    // moves to dsStarting; later calls return without a change of status until the module service
    // and the other services have started.
    TDevice& d = Owner();
    if (FServiceStatus == dsStopped) {
        if (FModel && !FModel->Parent()) d.Model().AddChild(*FModel);
        // ShutDown removed this handler, so a restart has to set it again.
        WorkTask->SetOnExecute([this](TMxTask& Sender) { Execute(Sender); });
        if (FindServices())
            SetServiceStatus(dsStarting);
        else
            SetServiceStatus(dsError);
        return;
    }
    if (FServiceStatus != dsStarting) return;
    Starting();
    if (FModuleService->ServiceStatus() != dsStarted) return;
    // A service the module service reports as inactive ends as dsDisabled with its model hidden,
    // before any patterns, client or task are set up.
    if (!FModuleService->IsServiceActive(Name(), true)) {
        WorkState_ = ssReady;
        SetServiceStatus(dsDisabled);
        if (FModel) FModel->Hide();
        return;
    }
    if (!ServicesStarted()) return;
    CreatePatterns();
    StartVariableClient();
    BuildSources();
    // The task is started once. A later start-up finds FTaskStarted set and merely wakes it.
    if (!FTaskStarted) {
        FTaskStarted = true;
        WorkTask->Start();
    }
    // With an online drive the status stays dsStarting until the version and ring replies are in;
    // TakeReply then sets dsStarted, or CycleFailed sets dsError. Any other device has no drive to
    // ask and counts as started at once.
    if (d.DeviceType() == dtOnline) {
        Wait = true;
        WorkState_ = ssReadVerInfo;
    } else {
        WorkState_ = ssReady;
        SetServiceStatus(dsStarted);
    }
    Wake();
}

void TLogService::StartVariableClient() {
    if (FVariableClient) return;
    FVariableClient = std::make_unique<TServiceClient>();
    FVariableClient->SetOnUpdate([this](TServiceClient& C) { VariableClientUpdate(C); });
    FVariableClient->SetOnExecute([this](TServiceClient& C) { VariableClientExecute(C); });
    FVariableClient->Connect(FVariableService->Provider());
}

void TLogService::ShutDown(bool& Wait) {
    Wait = false;
    if (FServiceStatus == dsStarted) {
        if (FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        SetServiceStatus(dsStopped);
        // Without a handler the task carries out no further steps.
        WorkTask->SetOnExecute(nullptr);
    }
    if (FVariableClient && FVariableClient->GetConnected()) FVariableClient->Disconnect();
}

void TLogService::Kill() { SetServiceStatus(dsStopped); }

// ------------------------------------------------------------------ requests

void TLogService::ReadLog() {
    if (Owner().DeviceType() != dtOnline || FServiceStatus != dsStarted || !FTaskStarted) return;
    // A cycle or a counter poll is under way, so the wish is noted and taken up in ssReady. It is
    // a single flag: three calls during one cycle lead to one further read.
    if (WorkState_ != ssReady) {
        PendingRequest |= prReadMessages;
        return;
    }
    // The size is fixed for the whole cycle, so the entry size check, the script and the skip
    // count work with the same figure.
    BufferSize = BufSize;
    WorkState_ = ssRamContInfoMsg;
    Wake();
}

// ------------------------------------------------------------------ work task

void TLogService::Execute(TMxTask& Sender) {
    // Each pass does one step and returns. What a step throws while being started ends the cycle
    // through CycleFailed instead of leaving the task.
    try {
        switch (WorkState_) {
        case ssReadVerInfo:
            Arm(Sender);
            Request(LogVersionInfo);
            return;
        case ssRamInfo:
            Arm(Sender);
            Request(LogRamInfo);
            return;
        case ssRamContInfoMsg:
            Arm(Sender);
            // The update opened here spans the whole read; the script and pointer steps run inside
            // it, and CycleDone or CycleFailed closes it.
            OpenUpdate();
            Request(LogContentInfo);
            return;
        case ssReadMsg:
            Arm(Sender);
            StartScript();
            return;
        case ssCheckPtrPos:
            // The drive may add entries while the script reads, so the ring's pointer is fetched a
            // second time.
            Arm(Sender);
            Request(LogContentInfo);
            return;
        case ssReqReadTimerVars:
            Arm(Sender);
            OpenUpdate();
            FVariableClient->Request();
            return;
        case ssReadTimerVars:
            // Reached after the counter was delivered or found missing. Going to ssReady with a
            // timed wait puts the pause between two polls; a ReadLog call cuts it short.
            WorkSignal->SetReady(false);
            WorkState_ = ssReady;
            Sender.WaitFor(*WorkSignal, PollInterval);
            return;
        case ssReady:
            if (PendingRequest & prReadMessages) {
                // Cleared before the cycle starts, so a request made during that cycle sets the
                // flag anew and is not swallowed.
                PendingRequest &= static_cast<std::uint8_t>(~prReadMessages);
                BufferSize = BufSize;
                WorkState_ = ssRamContInfoMsg;
                // The signal is already set when the wait begins, so the next pass follows at once
                // with the new state.
                Wake();
                Sender.WaitFor(*WorkSignal, MxInfinite);
                return;
            }
            WorkSignal->SetReady(false);
            // The counter is polled only while the provider has clients and the variable service
            // is connected. Otherwise the old text is dropped, so that no stale time stays on
            // display, and the task looks again after the interval.
            if (FServiceStatus == dsStarted && FServiceProvider->GetClientCount() > 0 &&
                Owner().DeviceType() == dtOnline && FVariableClient && FVariableClient->GetConnected()) {
                WorkState_ = ssReqReadTimerVars;
                Wake();
                Sender.WaitFor(*WorkSignal, MxInfinite);
                return;
            }
            FOperatingHourCounterStr.clear();
            Sender.WaitFor(*WorkSignal, PollInterval);
            return;
        }
    } catch (const std::exception& e) {
        CycleFailed(StepName(WorkState_), e.what());
    }
}

void TLogService::Request(std::uint8_t SubCommand) {
    TCustomPattern* pattern = Pattern();
    // Execute catches this and reports it as the failure of the current step.
    if (!pattern || !Actor) throw Exception("the device has no log telegram");
    Actor->Clear();
    Actor->SetOnResponse([this](TOvraActor& A) { ActorResponse(A); });
    pattern->Put(*Actor, MyAnsiString(1, static_cast<char>(SubCommand)), 0);
    Actor->Execute();
}

void TLogService::ActorResponse(TOvraActor& A) {
    // Kept because TakeReply may already have moved WorkState_ on when something throws; the
    // message then still names the step that was asked.
    const TLogWorkState step = WorkState_;
    try {
        A.Reset();
        const std::uint8_t result = A.GetResult();
        if (result != 0) {
            // The bare number goes to the log and the readable message to the user: result 5 is
            // logged as "Actor Result = 5", while FReadFailure gets the text for 5.
            CycleFailed(StepName(step), "Actor Result = " + std::to_string(result), GetOvraErrorMessage(result));
            return;
        }
        TakeReply(Pattern()->GetResponse(A));
        Wake();
    } catch (const std::exception& e) {
        CycleFailed(StepName(step), e.what());
    }
}

void TLogService::TakeReply(const MyAnsiString& R) {
    switch (WorkState_) {
    case ssReadVerInfo: {
        const TLogVersionReply v = LogDecodeVersion(R);
        FServiceVersion = v.Version;
        ItemSize_ = v.ItemSize;
        WorkState_ = ssRamInfo;
        return;
    }
    case ssRamInfo:
        // Without an Ovra service the address fields are taken as 4 bytes wide.
        TakeRamInfo(R, FOvraService ? FOvraService->AddrFieldSize() : 4);
        WorkState_ = ssReady;
        SetServiceStatus(dsStarted);
        return;
    case ssRamContInfoMsg: {
        const TLogContent c = LogDecodeContent(R, ErrorLog());
        PtrToNextItem = c.PtrToNextItem;
        NumberOfItems = c.NumberOfItems;
        // A ring that cannot hold one entry has nothing to read (and no
        // count of entries to divide by).
        if (ItemSize_ <= 0 || ItemSize_ > BufferSize)
            throw Exception("entry size " + std::to_string(ItemSize_) + " does not fit the ring of " +
                            std::to_string(BufferSize) + " bytes");
        WorkState_ = ssReadMsg;
        return;
    }
    case ssCheckPtrPos: {
        // This pointer and the one read before the script both go into the skip count, because the
        // ring may have moved on in between.
        NewPtrPos = LogDecodeContent(R, ErrorLog(), true).PtrToNextItem;
        // Taken out of the member, so the entries live until they are converted and are then
        // released.
        TRef<TSLDictionary> dict = std::move(MessageDict);
        // An earlier failure text stays up during a new read and goes once the script and the
        // second pointer query have succeeded.
        FReadFailure.clear();
        if (dict)
            if (auto* arr = dynamic_cast<TSLArray*>(dict->FindObjWithName("MsgArray")))
                ConvertEntries(*arr, LogSkipCount(NewPtrPos, PtrToNextItem, NumberOfItems, BufferSize, ItemSize_));
        CycleDone();
        return;
    }
    default: WorkState_ = ssReady; return;
    }
}

void TLogService::CycleDone() {
    // The flag is added before the update is closed, so the pass that follows already carries it.
    // The export continues last, when the new entries are in place.
    AddUpdate(urListView);
    WorkState_ = ssReady;
    CloseUpdate();
    ContinueExecCtrl();
    Wake();
}

void TLogService::CycleFailed(const MyAnsiString& Step, const MyAnsiString& Why, const MyAnsiString& Words) {
    LogError(MyAnsiString(ClassName()) + ": " + Names.Log + " log, " + Step + ": " + Why);
    // Must be worked out before WorkState_ is overwritten below. A failure in the two start-up
    // steps makes the service dsError; a later one leaves it started, so the log can be read
    // again.
    const bool starting = WorkState_ == ssReadVerInfo || WorkState_ == ssRamInfo;
    // The counter's poll reads no log.
    if (WorkState_ != ssReqReadTimerVars && WorkState_ != ssReadTimerVars) FReadFailure = Words.empty() ? Why : Words;
    MessageDict.Reset();
    WorkState_ = ssReady;
    AddUpdate(urListView | urOperatingHourCounter);
    CloseUpdate();
    if (starting && FServiceStatus == dsStarting) SetServiceStatus(dsError);
    // An export waiting for this read has to go on after a failure too, or it would wait without
    // end.
    ContinueExecCtrl();
    Wake();
}

void TLogService::ContinueExecCtrl() {
    // The pointer is cleared before Continue, so a call of DataExecute from within it can store a
    // new control without losing it. A control that no longer waits for this interface is left
    // alone.
    TExecuteControl* c = std::exchange(CurrentExecCtrl, nullptr);
    if (c && c->Status() == 1 && c->WaitingObject() == &DataIntf()) c->Continue(&DataIntf());
}

// ------------------------------------------------------------------ reader script

void TLogService::StartScript() {
    TStorageManager* storage = StorageManager();
    if (!storage) throw Exception("no storage manager");
    // The script task is created on the first read and reused; automatic freeing is off so that it
    // outlasts a run.
    if (!ScriptTask) {
        ScriptTask = storage->CreateScriptTask();
        ScriptTask->SetAutoFree(false);
        // The handler holds a weak reference, so a response that comes after the service is gone
        // does not touch it.
        std::weak_ptr<bool> alive = FAlive;
        ScriptTask->OnResponse = [this, alive](TScriptTaskInterface& Task) {
            if (!alive.expired()) ScriptTaskResponse(Task);
        };
    }
    TSLStorageObject* obj = storage->GetObject(MsgReaderScript, saRead, false);
    auto* block = obj ? dynamic_cast<TSLBlock*>(obj->GetData()) : nullptr;
    if (!block) throw Exception(MyAnsiString(MsgReaderScript) + " is no script");
    TSLContext* context = storage->CreateContext(false);
    ScriptTask->SetContext(context);
    context->SetScriptName("fdfd");
    ScriptTask->SetDebug(false);
    ScriptTask->SetScript(block);
    // The keys are the script's interface and must match the names it reads. Pointer and entry
    // count come from the content query just before this step.
    TRef<TSLDictionary> par = MakeRef<TSLDictionary>();
    par->SetObjWithName("DeviceName", MakeRef<TSLString>(Owner().Name()).Get());
    par->SetObjWithName("BufferStartAddr", MakeRef<TSLLongint>(BufStartAddr).Get());
    par->SetObjWithName("BufferSize", MakeRef<TSLLongint>(BufferSize).Get());
    par->SetObjWithName("NumberOfMsg", MakeRef<TSLLongint>(NumberOfItems).Get());
    par->SetObjWithName("MsgSize", MakeRef<TSLLongint>(ItemSize_).Get());
    par->SetObjWithName("PtrToNextMsg", MakeRef<TSLLongint>(PtrToNextItem).Get());
    par->SetObjWithName("ServiceVersion", MakeRef<TSLLongint>(FServiceVersion).Get());
    ScriptTask->PushParameter(par.Get());
    ScriptTask->Start();
}

void TLogService::ScriptTaskResponse(TScriptTaskInterface& Task) {
    // A response outside ssReadMsg belongs to a cycle that has already ended and must not disturb
    // the current state.
    if (WorkState_ != ssReadMsg) return;
    if (Task.Result != 0) {
        CycleFailed(StepName(ssReadMsg), Task.GetErrorMsg());
        return;
    }
    try {
        TRef<TSLObject> result = Task.PopResult();
        auto* dict = dynamic_cast<TSLDictionary*>(result.Get());
        if (!dict) throw Exception("the script returned no dictionary");
        // A block read of the ring that failed: the script hands its result
        // on, and the user learns what the drive (or the link) did.
        if (dict->GetNameExists("ReadResult"))
            if (const auto code = dict->GetIntWithName("ReadResult"); code != 0) {
                CycleFailed(StepName(ssReadMsg), "reading the log failed with result " + std::to_string(code),
                            GetOvraErrorMessage(static_cast<int>(code)));
                return;
            }
        // The member takes its own reference, as result gives up its one at the end of the block.
        // Conversion waits until the second pointer is known.
        MessageDict = TRef<TSLDictionary>(dict);
    } catch (const std::exception& e) {
        CycleFailed(StepName(ssReadMsg), e.what());
        return;
    }
    WorkState_ = ssCheckPtrPos;
    Wake();
}

// ------------------------------------------------------------------ operating-hour counter

void TLogService::VariableClientExecute(TServiceClient& Client) {
    // The client's turn may come after the state has moved on, for instance after a failure; it is
    // then given back unused.
    if (WorkState_ != ssReqReadTimerVars) {
        Client.Release();
        return;
    }
    TVariableService& vs = *FVariableService;
    // The first identifier wins and the second is tried when the first is unknown.
    // VariableClientUpdate has to look up the same pairs in the same order.
    auto find = [&](const char* A, const char* B) {
        TVarItem* v = vs.FindVariable(A);
        return v ? v : vs.FindVariable(B);
    };
    TVarItem* hours = find("6080", "336");
    TVarItem* ms = find("6081", "337");
    if (!hours && !ms) {
        // Nothing to read: no batch, and no update pass to wait for.
        Client.Release();
        FOperatingHourCounterStr.clear();
        AddUpdate(urOperatingHourCounter);
        WorkState_ = ssReadTimerVars;
        CloseUpdate();
        Wake();
        return;
    }
    try {
        // The reads are gathered between the prepare and execute calls and go out as one batch.
        // One missing variable does not stop the request, but the text then stays empty.
        vs.PrepareValueRequest();
        if (hours) hours->RequestRead();
        if (ms) ms->RequestRead();
        vs.ExecuteValueRequest();
        WorkState_ = ssReadTimerVars;
    } catch (const std::exception& e) {
        Client.Release();
        CycleFailed("operating-hour counter", e.what());
        return;
    }
    Client.Release();
}

void TLogService::VariableClientUpdate(TServiceClient& Client) {
    // An update outside ssReadTimerVars does not answer this service's request and is ignored.
    if (&Client != FVariableClient.get() || WorkState_ != ssReadTimerVars) return;
    TVariableService& vs = *FVariableService;
    TVarItem* hours = vs.FindVariable("6080");
    if (!hours) hours = vs.FindVariable("336");
    TVarItem* ms = vs.FindVariable("6081");
    if (!ms) ms = vs.FindVariable("337");
    FOperatingHourCounterStr.clear();
    // Hours and milliseconds make sense only together, so one invalid value leaves the text empty.
    if (hours && ms && hours->CheckFlag(vfValid) && ms->CheckFlag(vfValid)) {
        try {
            const std::uint64_t h = std::stoull(hours->GetRawDataStr("DEC"));
            const std::uint64_t m = std::stoull(ms->GetRawDataStr("DEC"));
            char buf[48];
            // Hours are padded to six digits and the milliseconds split into minutes and seconds:
            // 1234 h and 754000 ms give 12 minutes and a rest of 34000 ms, thus "001234:12:34".
            std::snprintf(buf, sizeof buf, "%06" PRIu64 ":%02u:%02u", h, static_cast<unsigned>(m / 60000),
                          static_cast<unsigned>((m % 60000) / 1000));
            FOperatingHourCounterStr = buf;
        } catch (const std::exception&) {
            // std::stoull throws on text without a number or out of range; the counter then shows
            // nothing.
            FOperatingHourCounterStr.clear();
        }
    }
    // WorkState_ stays ssReadTimerVars here, which makes the woken task take its pause before the
    // next poll.
    AddUpdate(urOperatingHourCounter);
    CloseUpdate();
    Wake();
}

// ------------------------------------------------------------------ data interface

void TLogService::DataExecute(TExecuteControl& ExecCtrl, TLogDataIntf& Intf) {
    CurrentExecCtrl = &ExecCtrl;
    auto* item = dynamic_cast<TDataItem*>(ExecCtrl.Data());
    switch (ExecCtrl.Command()) {
    case 2:
        // An export takes two passes. With status 0 it starts a fresh read, waits for the end of
        // the cycle and sets status 1; the next pass writes the data. Where no read is possible it
        // does not wait and exports the entries at hand.
        if (ExecCtrl.Status() == 0) {
            if (Owner().DeviceType() == dtOnline && FServiceStatus == dsStarted && FTaskStarted) {
                ReadLog();
                ExecCtrl.Wait(&Intf);
            }
            ExecCtrl.SetStatus(1);
            return;
        }
        CurrentExecCtrl = nullptr;
        ExecCtrl.SetStatus(0);
        if (item && item->DataDict()) {
            TRef<TSLDictionary> data = MakeRef<TSLDictionary>();
            ExportToDict(*data);
            // An earlier "Data" entry is removed first, so a repeated export replaces it.
            if (item->DataDict()->GetNameExists("Data")) item->DataDict()->DelObjWithName("Data");
            item->DataDict()->SetObjWithName("Data", data.Get());
        }
        return;
    case 3:
        CurrentExecCtrl = nullptr;
        // Import is limited to an offline device, matching the permission set in TLogDataIntf; on
        // other devices the command does nothing.
        if (ExecCtrl.Status() == 0 && Owner().DeviceType() == dtOffline && item && item->DataDict())
            ImportFromDict(*item->DataDict());
        return;
    default: CurrentExecCtrl = nullptr; return;
    }
}

TLogDataIntf::TLogDataIntf(TLogService& AOwner, const char* ATypeName, const char* ADataName, int AImageIndex)
    : FOwner(AOwner), FTypeName(ATypeName), FDataName(ADataName) {
    SetCaption(ATypeName);
    SetImageIndex(AImageIndex);
    SetImportPermission(ipOffline);
}

MyAnsiString TLogDataIntf::GetTypeName(int AIndex) {
    // The interface offers a single data type, so 0 is the one valid index.
    if (AIndex != 0) throw Exception("index out of bounds");
    return FTypeName;
}

void TLogDataIntf::Execute(TExecuteControl& ExecCtrl) { FOwner.DataExecute(ExecCtrl, *this); }

void TLogDataIntf::GetDataInfo(int, TDataItem& ADataItem) {
    ADataItem.SetTypeName(FTypeName);
    ADataItem.SetVersion(1);
    ADataItem.SetDataName(FDataName);
    ADataItem.SetDataPath(FTypeName);
}

} // namespace vo
