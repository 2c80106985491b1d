/*
 * Runs the connected clients' transfers one after another as a state machine on a work task.
 * Execute marks a client as waiting and raises WorkSignal; Step then makes it current and calls
 * its callback repeatedly, turning the request it leaves into plug-in calls. Plug-ins answer by
 * raising WorkSignal, and Step reads their flags. Success and failure both pass through stCurDone
 * to stReady, which completes the run's result and calls OnRunEnd. FWorkState holds the service's
 * side of a run and FClientState the client's. A client has to connect before Execute and to
 * select a plug-in before it hands over data.
 */
#include "devices/LoadSrv.h"

#include "devices/LoadAct.h"
#include "devices/LoadMem.h"
#include "devices/QsBasic.h"
#include "kernel/Debug.h"
#include "kernel/MxTLib20.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vo {

namespace {

// Why a run under way when its service stopped ended.
constexpr const char* StoppedText = "the device's loader service stopped";

TLoaderDialogFactory& DialogFactory() {
    static TLoaderDialogFactory factory;
    return factory;
}

MyAnsiString Upper(MyAnsiString S) {
    for (char& c : S)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

} // namespace

// Hands back the former factory so the caller can restore it. A dialog already made stays in use,
// as the factory is asked only when there is none.
TLoaderDialogFactory SetLoaderDialogFactory(TLoaderDialogFactory Factory) {
    TLoaderDialogFactory before = std::move(DialogFactory());
    DialogFactory() = std::move(Factory);
    return before;
}

// ------------------------------------------------------------------ client

TLoaderClient::~TLoaderClient() {
    if (FLoaderService && FClientState == lcsReady) {
        try {
            Disconnect();
        } catch (const std::exception&) {
        }
    }
}

void TLoaderClient::Fail(const char* Operation, const char* What) const {
    throw Exception(MyAnsiString(ClassName()) + "." + Operation + ": " + What);
}

void TLoaderClient::RequireConnected(const char* Operation) const {
    if (!FLoaderService)
        Fail(Operation, "not connected to loader service");
}

void TLoaderClient::Connect(TLoaderService& ALoaderService) {
    if (FLoaderService)
        Fail("Connect", "already connected");
    ALoaderService.ClientAction(*this, TLoaderService::caConnect);
}

void TLoaderClient::Disconnect() {
    RequireConnected("Disconnect");
    FLoaderService->ClientAction(*this, TLoaderService::caDisconnect);
}

void TLoaderClient::Execute(TLoaderCallback Callback) {
    RequireConnected("Execute");
    FLoaderService->ClientAction(*this, TLoaderService::caExecute);
    // Stored after caExecute has accepted the run, so an Execute in the wrong state throws and
    // leaves the callback of the run in progress unchanged.
    FLoaderCallback = std::move(Callback);
}

void TLoaderClient::Wait() {
    RequireConnected("Wait");
    FLoaderService->ClientAction(*this, TLoaderService::caWait);
}

void TLoaderClient::Continue() {
    RequireConnected("Continue");
    FLoaderService->ClientAction(*this, TLoaderService::caContinue);
}

void TLoaderClient::Command(const char* Operation, TLoaderClientRequest Request) {
    if (!FInCallback)
        Fail(Operation, "command is only allowed in callback method");
    if (FLoaderClientRequest != lcrNone)
        Fail(Operation, "only one command allowed in callback method");
    FLoaderClientRequest = Request;
}

void TLoaderClient::PluginData(int32_t Address, void* Data, int32_t Size, bool Flush) {
    // Command throws before the fields are touched if a request is already noted. The bytes are
    // not copied here, so they must stay valid while the plug-in works on them.
    Command("SetData", lcrData);
    FDataAddress = Address;
    FDataPointer = Data;
    FDataSize = Size;
    FDataFlush = Flush;
}

void TLoaderClient::Finish() { Command("Finish", lcrFinish); }
void TLoaderClient::Abort() { Command("Abort", lcrAbort); }
void TLoaderClient::Skip() { Command("Skip", lcrSkip); }

// lcsCurrent implies a connected service, so FLoaderService needs no check of its own. After Wait
// the state is lcsCurWait, and the calls that use this check throw until Continue.
void TLoaderClient::RequireCurrent(const char* Operation) const {
    if (FClientState != lcsCurrent)
        throw Exception(MyAnsiString(ClassName()) + "." + Operation + ": not current client");
}

void TLoaderClient::SetPlugin(const MyAnsiString& PluginName) {
    RequireCurrent("SetPlugin");
    // ClientAction takes just the client and an action number, so arguments travel in the client's
    // fields.
    FPluginName = PluginName;
    FLoaderService->ClientAction(*this, TLoaderService::caSetPlugin);
}

void TLoaderClient::SetActionText(const MyAnsiString& Msg) {
    RequireCurrent("SetActionText");
    FActionText = Msg;
    FLoaderService->ClientAction(*this, TLoaderService::caSetActionText);
}

void TLoaderClient::SetProgress(int32_t Value) {
    RequireCurrent("SetProgress");
    FProgress = Value;
    FLoaderService->ClientAction(*this, TLoaderService::caSetProgress);
}

void TLoaderClient::AddLogText(const MyAnsiString& Msg) {
    RequireCurrent("AddLogText");
    FLogText = Msg;
    FLoaderService->ClientAction(*this, TLoaderService::caAddLogText);
}

// ------------------------------------------------------------------ service

TLoaderService::TLoaderService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict), WorkSignal(std::make_unique<TMxSignal>()) {
    WorkTask = std::make_unique<TMxTask>("LoaderService.Create");
    WorkTask->SetOnExecute([this](TMxTask& Sender) { Work(Sender); });
    WorkTask->Start();
}

TLoaderService::~TLoaderService() {
    // The task ends first, so that no Step runs while the lists are taken apart.
    WorkTask.reset();
    TLoaderClient* current = FCurrentClient;
    std::vector<TLoaderClient*> waiting;
    for (TLoaderClient* c : ClientList) {
        if (c == current || c->FClientState == lcsReqWait)
            waiting.push_back(c);
        c->FLoaderService = nullptr;
        c->FClientState = lcsIdle;
    }
    ClientList.clear();
    // What the drive had confirmed, and the block still under way.
    if (current && FCurrentPlugin)
        current->FRunConfirmed = FCurrentPlugin->Confirmed();
    FCurrentClient = nullptr;
    // FreePlugins does nothing while a plug-in is selected, so the pointer is cleared first, after
    // its confirmed bytes were taken.
    FCurrentPlugin = nullptr;
    FreePlugins();
    FStoppedPlugins.clear();
    // A run that was under way or asked for ends here, failed.
    for (TLoaderClient* c : waiting) {
        c->FRunFailed = true;
        if (c->FRunError.empty())
            c->FRunError = "the device's loader service went away";
        if (auto onEnd = c->OnRunEnd)
            onEnd(*c);
    }
}

void TLoaderService::Fail(const char* What) const { throw Exception(MyAnsiString(ClassName()) + What); }

// Each call goes one step further: dsStopped looks up the OvraService, dsStarting returns
// unchanged until that service has started. With the device offline the service starts without
// plug-ins, and SetPlugin then throws.
void TLoaderService::StartUp(bool& Wait) {
    switch (ServiceStatus()) {
    case dsStopped:
        FOvraService = Owner().FindService<TBasicOvraService>("OvraService");
        if (!FOvraService) {
            LogError("couldn't start loader service: OvraService is missing");
            SetServiceStatus(dsError);
            return;
        }
        SetServiceStatus(dsStarting);
        break;
    case dsStarting:
        if (FOvraService->ServiceStatus() != dsStarted)
            return;
        // AddPlugin throws on a name it already has, so a former start's plug-ins must be gone.
        FreePlugins();
        if (FOvraService->DeviceOnline()) {
            AddPlugin("WriteMemory", std::make_unique<TMemoryWriterPlugin>(*FOvraService, false, false));
            AddPlugin("WriteFlash", std::make_unique<TMemoryWriterPlugin>(*FOvraService, true, false));
            AddPlugin("WriteFlashEnc", std::make_unique<TMemoryWriterPlugin>(*FOvraService, true, true));
            AddPlugin("ReadMemory", std::make_unique<TMemoryReaderPlugin>(*FOvraService));
            AddPlugin("OvraCommand", std::make_unique<TOvraCommandPlugin>(*FOvraService));
        }
        SetServiceStatus(dsStarted);
        break;
    default: break;
    }
    (void)Wait;
}

void TLoaderService::ShutDown(bool& Wait) {
    (void)Wait;
    Kill();
}

void TLoaderService::Kill() {
    if (FCurrentClient) {
        // A run under way keeps its plug-ins until it has ended: they hold
        // what the drive confirmed, and a block under way answers into
        // them. The run hands them nothing more; a later start makes
        // others.
        FRunStopped = true;
        // Moving the unique_ptr leaves the object where it is, so FCurrentPlugin stays valid. The
        // emptied PluginList lets a restart add the same names while the run is still ending.
        for (auto& [name, plugin] : PluginList)
            FStoppedPlugins.push_back(std::move(plugin));
        PluginList.clear();
    } else {
        FCurrentPlugin = nullptr;
        FreePlugins();
    }
    SetServiceStatus(dsStopped);
}

void TLoaderService::FreePlugins() {
    if (FCurrentPlugin)
        return;
    PluginList.clear();
}

void TLoaderService::AddPlugin(const MyAnsiString& Name, std::unique_ptr<TLoaderPlugin> Plugin) {
    // Names are stored and sought in upper case, so "writeflash" finds WriteFlash.
    if (!PluginList.emplace(Upper(Name), std::move(Plugin)).second)
        Fail((".AddPlugin: plugin " + Name + " already exists").c_str());
}

TLoaderPlugin* TLoaderService::FindPlugin(const MyAnsiString& Name) const {
    auto it = PluginList.find(Upper(Name));
    return it == PluginList.end() ? nullptr : it->second.get();
}

void TLoaderService::SetClientState(TLoaderClient& Client, TLoaderClientState State) {
    if (Client.FLoaderService != this)
        throw Exception(MyAnsiString(Client.ClassName()) + ".SetClientState");
    Client.FClientState = State;
}

// Client calls reach the service through here. A client goes from lcsIdle to lcsReady and, on
// Execute, to lcsReqWait; Step makes it lcsCurrent, and Wait and Continue switch between that and
// lcsCurWait. A call in the wrong state throws before anything is changed.
void TLoaderService::ClientAction(TLoaderClient& Client, int Action) {
    auto require = [&](TLoaderClientState S) {
        if (Client.FClientState != S)
            Fail(": client state error");
    };
    switch (Action) {
    case caConnect:
        require(lcsIdle);
        ClientList.push_back(&Client);
        Client.FLoaderService = this;
        SetClientState(Client, lcsReady);
        break;
    case caDisconnect:
        require(lcsReady);
        SetClientState(Client, lcsIdle);
        ClientList.erase(std::remove(ClientList.begin(), ClientList.end(), &Client), ClientList.end());
        Client.FLoaderService = nullptr;
        break;
    case caExecute:
        require(lcsReady);
        Client.FRunFailed = false;
        Client.FRunError.clear();
        Client.FRunResult = 0;
        Client.FRunBlockAddress = 0;
        Client.FRunBlockSize = 0;
        Client.FRunBlockDone = 0;
        Client.FRunConfirmed = {};
        SetClientState(Client, lcsReqWait);
        WorkSignal->SetReady(true);
        FErrorMessage = "*** ERROR ***";
        break;
    case caContinue:
        require(lcsCurWait);
        // Both sides must be waiting. Step moves FWorkState on after the callback has returned, so
        // Continue in the same callback as Wait throws.
        if (FWorkState != stCurWait)
            Fail(": service state error");
        SetClientState(Client, lcsCurrent);
        WorkSignal->SetReady(true);
        break;
    case caSetActionText:
        if (&Client == FCurrentClient && FLoaderDialog)
            FLoaderDialog->SetActionText(Client.FActionText);
        break;
    case caSetProgress:
        if (&Client == FCurrentClient && FLoaderDialog)
            FLoaderDialog->SetProgress(Client.FProgress);
        break;
    case caAddLogText:
        if (&Client == FCurrentClient && FLoaderDialog)
            FLoaderDialog->AddLogText(Client.FLogText);
        break;
    case caSetPlugin:
        require(lcsCurrent);
        if (FWorkState != stCurrent)
            Fail(": work state error");
        SetCurrentPlugin(Client.FPluginName);
        break;
    case caWait:
        require(lcsCurrent);
        if (FWorkState != stCurrent)
            Fail(": service state error");
        // FWorkState follows after the callback, so a client may still hand over data in the same
        // callback.
        SetClientState(Client, lcsCurWait);
        break;
    default: Fail(".ClientAction: unknown action");
    }
}

void TLoaderService::SetCurrentPlugin(const MyAnsiString& Name) {
    if (FRunStopped)
        throw Exception(StoppedText);
    // Collected bytes belong to the plug-in they were given to; they must be flushed before
    // another is chosen, or they would stay behind in it.
    if (FCurrentPlugin && FCurrentPlugin->OpenFlag())
        throw Exception(MyAnsiString(ClassName()) + ".SetCurrentPlugin: plugin " + FCurrentPlugin->ClassName() +
                        " contains unprocessed data");
    TLoaderPlugin* p = FindPlugin(Name);
    if (!p)
        throw Exception(MyAnsiString(ClassName()) + ".SetCurrentPlugin: plugin " + Name + " not found");
    FCurrentPlugin = p;
    // The mark may stem from an earlier run, and FRunConfirmed must not report that.
    p->ResetConfirmed();
}

// The answer only wakes the task; what it means is read from the plug-in's flags in Step.
void TLoaderService::PluginResponse(TLoaderPlugin&) { WorkSignal->SetReady(true); }

void TLoaderService::Error(const char* Text) {
    FErrorMessage = Text;
    FWorkState = stCurError;
    MyAnsiString why = Text;
    if (FCurrentPlugin && FCurrentPlugin->ErrorFlag() && !FCurrentPlugin->ErrorMsg().empty())
        why = FCurrentPlugin->ErrorMsg();
    RunFailed(why);
}

// Makes a log sentence of the plug-in's message: "writing the block" becomes "Writing the block",
// with a full stop at the end.
MyAnsiString TLoaderService::PluginFailure() const {
    MyAnsiString why = FCurrentPlugin ? FCurrentPlugin->ErrorMsg() : MyAnsiString();
    if (why.empty())
        return "The transfer failed; the plug-in " +
            MyAnsiString(FCurrentPlugin ? FCurrentPlugin->ClassName() : "of the loader") + " gave no reason.";
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    return why + ".";
}

void TLoaderService::PluginError() {
    // Taken now, as FCurrentPlugin is already cleared when stReady logs it. If the log holds 4
    // lines here, FLogAtFailure is 5, the count after the error line; a line the client adds makes
    // it 6 and suppresses this text.
    FPluginFailure = PluginFailure();
    // (The error step adds the error's line; the reason comes after it.)
    FLogAtFailure = FLoaderDialog ? FLoaderDialog->Log().size() + 1 : 0;
    FErrorMessage = "*** ERROR: plugin error ***";
    FWorkState = stCurError;
    RunFailed(FCurrentPlugin && !FCurrentPlugin->ErrorMsg().empty() ? FCurrentPlugin->ErrorMsg()
                                                                    : MyAnsiString("plugin error"));
}

void TLoaderService::RunFailed(const MyAnsiString& Text) {
    // The first failure counts; later ones leave the fields as they are. Result and block come
    // from the plug-in if it raised ErrorFlag, and are 0 for a client's or the service's error.
    if (FCurrentClient && !FCurrentClient->FRunFailed) {
        FCurrentClient->FRunFailed = true;
        FCurrentClient->FRunError = Text;
        const bool plugin = FCurrentPlugin && FCurrentPlugin->ErrorFlag();
        FCurrentClient->FRunResult = plugin ? FCurrentPlugin->ErrorResult() : 0;
        FCurrentClient->FRunBlockAddress = plugin ? FCurrentPlugin->ErrorAddress() : 0;
        FCurrentClient->FRunBlockSize = plugin ? FCurrentPlugin->ErrorSize() : 0;
        FCurrentClient->FRunBlockDone = plugin ? FCurrentPlugin->ErrorDone() : 0;
        FCurrentClient->FRunBlockMayHoldMore = plugin && FCurrentPlugin->ErrorMayHoldMore();
    }
}

void TLoaderService::ShowLoaderDialog() {
    if (!FCurrentClient)
        Fail(".ShowLoaderDialog: no current client");
    if (!FLoaderDialog) {
        FLoaderDialog = DialogFactory() ? DialogFactory()() : nullptr;
        if (!FLoaderDialog)
            FLoaderDialog = std::make_unique<TLoaderDialog>();
        FLoaderDialog->SetOnButtonClick([this] { ButtonClick(); });
    }
    FLoaderDialog->SetCaption(FCurrentClient->Caption());
    FLoaderDialog->SetActionText("");
    FLoaderDialog->ClearLogText();
    FLoaderDialog->SetProgress(0);
    FLoaderDialog->SetButtonText("Abort");
    FLoaderDialog->Show();
}

// During a run a click just sets FAbortRequest. Step does not look at it, so ending the run is up
// to the client's callback.
void TLoaderService::ButtonClick() {
    if (FCurrentClient)
        FCurrentClient->FAbortRequest = true;
    else if (FLoaderDialog)
        FLoaderDialog->Hide();
}

// Takes one step and waits for WorkSignal. While the signal stays ready the next step follows at
// once; Step lowers it when there is nothing to do until a client or plug-in acts.
void TLoaderService::Work(TMxTask& Sender) {
    try {
        Step();
    } catch (const std::exception& e) {
        // Wrong use by a client inside its callback ends its run.
        LogError(MyAnsiString(ClassName()) + ".Work: " + e.what());
        // An exception from an OnRunEnd handler finds FCurrentClient already null and is just
        // logged.
        if (FCurrentClient && FWorkState != stReady) {
            if (FCurrentClient->FClientState == lcsCurWait)
                FCurrentClient->FClientState = lcsCurrent;
            FErrorMessage = "*** ERROR: " + ExplainedText(e) + " ***";
            FWorkState = stCurError;
            RunFailed(e.what());
        }
        if (FCurrentClient)
            FCurrentClient->FInCallback = false;
    }
    Sender.WaitFor(*WorkSignal, MxInfinite);
}

void TLoaderService::Step() {
    switch (FWorkState) {
    case stReady: {
        if (FCurrentClient) {
            if (FCurrentClient->FClientState != lcsCurrent)
                Fail(".StopCurrentClient: client state error");
            TLoaderClient& ended = *FCurrentClient;
            // Ready before OnRunEnd, so the handler may call Execute or Disconnect.
            SetClientState(ended, lcsReady);
            ended.FRunConfirmed = FCurrentPlugin ? FCurrentPlugin->Confirmed() : TLoaderConfirmed();
            FCurrentClient = nullptr;
            // Cleared before FStoppedPlugins, which may own the plug-in this points to.
            FCurrentPlugin = nullptr;
            // (A service stopped during the run: its plug-ins go now.)
            FStoppedPlugins.clear();
            FRunStopped = false;
            if (FLoaderDialog)
                FLoaderDialog->SetButtonText("Close");
            // Emptied in the same move, so the next run does not log this run's failure.
            const MyAnsiString failure = std::exchange(FPluginFailure, MyAnsiString());
            // (A copy: the handler may free the client.)
            if (auto onEnd = ended.OnRunEnd)
                onEnd(ended);
            // Why the plug-in failed, unless the client told something
            // since (its own words for it).
            if (FLoaderDialog && !failure.empty() && FLoaderDialog->Log().size() == FLogAtFailure)
                FLoaderDialog->AddLogText(failure);
        }
        // Looked up after the handler, which may have changed ClientList. Waiting clients are
        // served in the order they connected, not in that of their Execute calls.
        auto it = std::find_if(ClientList.begin(), ClientList.end(),
                               [](TLoaderClient* c) { return c->FClientState == lcsReqWait; });
        if (it == ClientList.end()) {
            WorkSignal->SetReady(false);
            return;
        }
        FCurrentClient = *it;
        SetClientState(*FCurrentClient, lcsCurrent);
        FCurrentClient->FAbortRequest = false;
        // Set before the dialog is made, so that an exception there fails this run in Work.
        FWorkState = stCurrent;
        ShowLoaderDialog();
        return;
    }
    case stCurrent: {
        TLoaderClient& c = *FCurrentClient;
        c.FLoaderClientRequest = lcrNone;
        if (!c.FLoaderCallback)
            Fail(".ExecuteLoaderCallback: not assigned");
        c.FInCallback = true;
        try {
            c.FLoaderCallback(c);
        } catch (...) {
            c.FInCallback = false;
            throw;
        }
        c.FInCallback = false;
        switch (c.FLoaderClientRequest) {
        case lcrNone:
            // After Wait no request is needed; without it the run fails here.
            if (c.FClientState == lcsCurrent)
                Error("*** ERROR: missing client action ***");
            break;
        case lcrData:
            if (FRunStopped) {
                // Stopped (the drive logged out, taken offline): nothing
                // more goes to the drive.
                FErrorMessage = "*** ERROR: " + MyAnsiString(StoppedText) + " ***";
                FWorkState = stCurError;
                RunFailed(StoppedText);
                break;
            }
            if (!FCurrentPlugin) {
                Error("*** ERROR: no plugin selected ***");
                break;
            }
            // A plug-in closes itself after a flush or a full block, so one run may open it many
            // times.
            if (!FCurrentPlugin->OpenFlag())
                FCurrentPlugin->Open([this](TLoaderPlugin& P) { PluginResponse(P); });
            FCurrentPlugin->Data(c.FDataAddress, c.FDataPointer, c.FDataSize, c.FDataFlush);
            // Bytes that were just collected leave the plug-in idle; FWorkState then stays
            // stCurrent and the callback is asked for more.
            if (FCurrentPlugin->ErrorFlag())
                PluginError();
            else if (FCurrentPlugin->BusyFlag())
                FWorkState = stCurWait;
            break;
        case lcrFinish:
        case lcrAbort: {
            const bool abort = c.FLoaderClientRequest == lcrAbort;
            if (c.FClientState != lcsCurrent)
                throw Exception(abort ? "Don't use Wait and Abort together!" : "Don't use Wait and Finish together!");
            // Finish sends the bytes collected so far, Abort drops them. The block this starts is
            // waited for in stCurDone.
            if (FCurrentPlugin && !FCurrentPlugin->BusyFlag())
                FCurrentPlugin->Close(abort);
            FWorkState = stCurDone;
            break;
        }
        // Skip does nothing else: the callback is called again at the next step.
        case lcrSkip:
            if (c.FClientState != lcsCurrent)
                Error("*** ERROR: skip not allowed in this state ***");
            break;
        }
        if (c.FClientState == lcsCurWait && FWorkState == stCurrent)
            FWorkState = stCurWait;
        return;
    }
    case stCurWait:
        // Two things can hold the run here, the client's Wait and a busy plug-in, and both must be
        // over. A Continue during a transfer therefore does not bring the callback back early.
        if (FCurrentClient->FClientState != lcsCurWait) {
            if (FCurrentPlugin && FCurrentPlugin->ErrorFlag())
                PluginError();
            else if (!FCurrentPlugin || !FCurrentPlugin->BusyFlag())
                FWorkState = stCurrent;
        }
        if (FWorkState == stCurWait)
            WorkSignal->SetReady(false);
        return;
    case stCurDone:
        // FCurrentPlugin may not be let go while a block is under way, since its answer still
        // comes into it.
        if (FCurrentPlugin && FCurrentPlugin->BusyFlag()) {
            WorkSignal->SetReady(false);
            return;
        }
        // The last block of a finished run may still have failed.
        if (FCurrentPlugin && FCurrentPlugin->ErrorFlag() && FCurrentClient && !FCurrentClient->FRunFailed) {
            if (FLoaderDialog) FLoaderDialog->AddLogText("*** ERROR: plugin error ***");
            FPluginFailure = PluginFailure();
            // The error line is already in the log here, so unlike in PluginError nothing is added
            // to the count.
            FLogAtFailure = FLoaderDialog ? FLoaderDialog->Log().size() : 0;
            RunFailed(FCurrentPlugin->ErrorMsg().empty() ? MyAnsiString("plugin error") : FCurrentPlugin->ErrorMsg());
        }
        FWorkState = stReady;
        return;
    case stCurError:
        if (FLoaderDialog && !FErrorMessage.empty())
            FLoaderDialog->AddLogText(FErrorMessage);
        FWorkState = stCurDone;
        // stReady accepts lcsCurrent alone, so a pending Wait is lifted.
        if (FCurrentClient && FCurrentClient->FClientState == lcsCurWait)
            SetClientState(*FCurrentClient, lcsCurrent);
        // Drops collected bytes. A busy plug-in is left to stCurDone, as its Close would throw.
        if (FCurrentPlugin && FCurrentPlugin->OpenFlag() && !FCurrentPlugin->BusyFlag())
            FCurrentPlugin->Close(true);
        return;
    }
}

} // namespace vo
