/*
 * Builds a drive's parameter tree from its module descriptions, keeps the UPID indexes over it and
 * decides which nodes are visible. Once the four required services run, StartUp requests the
 * internal client, whose states lead through init script, tree building and preload to the started
 * status; waits between these steps end through notifications that continue the client. Queued
 * scripts run one at a time, each response starting the next. Lists, indexes and the work list
 * hold bare pointers to nodes the tree owns, so a node that goes must first leave them through
 * ForgetParameter.
 */
#include "parameters/ParSrv.h"

#include "comm/OvraClnt.h"
#include "comm/QpCustom.h"
#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "devices/StatSrv.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "kernel/LoginPrompts.h"
#include "kernel/ModTree.h"
#include "kernel/PropList.h"
#include "kernel/UserPrompt.h"
#include "parameters/ParDat.h"
#include "parameters/ParDatIntf.h"
#include "parameters/ParMan.h"
#include "parameters/ParSettings.h"
#include "parameters/PtClass.h"
#include "parameters/PtDir.h"
#include "parameters/PtGen.h"
#include "parameters/PtRoot.h"
#include "parameters/UniSrv.h"
#include "parameters/VisCtrl.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20Sto.h"

#include <cstdlib>
#include <map>

#include <algorithm>
#include <exception>
#include <string>

namespace vo {

namespace {

// The maximum number of rounds of the visibility calculation.
constexpr int MaxVisibilityRounds = 20;

} // namespace

TParameterService::TParameterService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict),
      FServiceProvider(std::make_unique<TServiceProvider>(this, "Parameter Service")),
      FVisibilityController(std::make_unique<TVisibilityController>()) {
    FTreeRoot = std::make_unique<TRootDirParameter>(*this);
    TModelItem& model = FTreeRoot->Model();
    MyAnsiString caption;
    bool visible = false;
    if (AProfDict) {
        // Without a dictionary, or with a key missing, the root gets an empty caption and starts
        // hidden. UpdateVisibility may show it later.
        if (AProfDict->NameExists("Caption"))
            caption = AProfDict->GetStrWithName("Caption");
        if (AProfDict->NameExists("Visible"))
            visible = AProfDict->GetBoolWithName("Visible");
    }
    model.SetCaption(caption);
    model.SetVisible(visible);
    AOwner.Model().AddChild(model);
    FDataInterface = std::make_unique<TParameterDataInterface>(*this);
    FDataInterface->SetImageIndex(model.ImageIndex());

    // The change flags stay set until the provider reports the update done, so that clients can
    // read them while they are being updated.
    FServiceProvider->SetOnUpdateDone([this](TObject*) {
        LogInfo("ProviderUpdateDone");
        FTreeChanged = FFlagChanged = FDataChanged = false;
    });
    FServiceProvider->SetOnExecuteJob([](TServiceJob& Job, bool&) {
        if (Job.FInfoTag != 0)
            LogWarning("undefined job info tag in TParameterService.ProviderExecuteJob");
    });
    FInternalClient = std::make_unique<TServiceClient>();
    FInternalClient->SetOnExecute([this](TServiceClient& Client) { InternalClientExecute(Client); });
    FInternalClient->SetOnNotify([this](TObject*) { InternalClientNotify(); });
    FInternalClient->Connect(*FServiceProvider);
    FOwedReadClient = std::make_unique<TServiceClient>();
    FOwedReadClient->SetOnExecute([this](TServiceClient& Client) { OwedReadExecute(Client); });
    FOwedReadClient->SetOnNotify([this](TObject*) {
        // Continues the client only while it has the turn and is waiting. A notification that
        // comes after its turn has ended would otherwise disturb another client.
        if (FServiceProvider->CurrentClient() == FOwedReadClient.get() && FServiceProvider->Status() == psWaitClient)
            FOwedReadClient->Continue();
    });
    FOwedReadClient->Connect(*FServiceProvider);

    if (TOvraClient* client = OvraClient()) {
        Actor = &client->GetActor();
        Actor->SetName("Parameter Service Actor");
    }
    if (TStorageManager* storage = StorageManager()) {
        try {
            FScriptTask = storage->CreateScriptTask();
            FScriptTask->SetContext(storage->CreateContext(false));
            FScriptTask->SetAutoFree(false);
            // The response captures a weak reference to FAlive, which the destructor resets. A
            // script that answers after this service has gone finds it expired and leaves the
            // service alone.
            std::weak_ptr<bool> alive = FAlive;
            FScriptTask->OnResponse = [this, alive](TScriptTaskInterface&) {
                if (!alive.expired())
                    ScriptTaskFinished();
            };
        } catch (const std::exception& e) {
            // Without script tasks the queue is skipped (logged when it runs).
            FScriptTask.reset();
            LogWarning(MyAnsiString("TParameterService: no script task: ") + e.what());
        }
    }
}

// Callbacks are cut off before the tree they work on is freed: first the alive flag and the
// responses of script tasks and actor, then the clients, then the tree. The lists hold bare
// pointers and are cleared after it, so nothing may dereference their entries once FTreeRoot is
// reset.
TParameterService::~TParameterService() {
    if (TParameterTreeData* data = ParameterTreeDataIfMade())
        data->ForgetService(*this);
    FDataInterface.reset();
    FAlive.reset();
    if (FScriptTask)
        FScriptTask->OnResponse = nullptr;
    if (ScriptTask)
        ScriptTask->OnResponse = nullptr;
    // The actor was borrowed from the communication client and goes back to it, not to delete. Its
    // response is removed first because it may refer to this service.
    if (Actor) {
        Actor->SetOnResponse(nullptr);
        Actor->OvraClient().ReleaseActor(*Actor);
        Actor = nullptr;
    }
    FStatusClient.reset();
    FAnswerClient.reset();
    FOwedReadClient.reset();
    FInternalClient.reset();
    FDestroying = true;
    FTreeRoot.reset();
    FParameterList.clear();
    FDevParameterList.clear();
    FClassList.clear();
    ParameterWorkList.clear();
}

void TParameterService::Initialize() {
    FOnLine = FOwner->DeviceType() == dtOnline;
}

// Meant to be called again until the service has started. The call from dsStopped looks the
// services up and goes straight on; while one of them is not yet started, calls return with Wait
// false. The call that finds all four started requests the internal client, and Wait is true from
// then on until the client's last step clears SetServiceStatusRequest.
void TParameterService::StartUp(bool& Wait) {
    Wait = false;
    if (FServiceStatus == dsStopped) {
        FOvraService = FOwner->FindService<TBasicOvraService>("OvraService");
        FModuleService = FOwner->FindService<TModuleService>("ModuleService");
        FUnitService = FOwner->FindService<TUnitService>("UnitService");
        FStatusService = FOwner->FindService<TStatusService>("StatusService");
        // All four are required, and one missing ends the start in dsError. StartUp does nothing
        // in that status; ShutDown sets it back to dsStopped, from where a new start looks the
        // services up again.
        if (!FOvraService || !FModuleService || !FUnitService || !FStatusService) {
            LogError("couldn't start parameter service: a required service is missing");
            SetServiceStatus(dsError);
            return;
        }
        if (FOnLine) {
            FParServiceCollection = std::make_unique<TParameterServiceCollection>();
            FRequestPattern = nullptr;
            FParServiceCollection->Create(*FOvraService, FOvraService->ProtocolVersion());
            // The collection was just filled for the drive's protocol version. One without a get
            // request cannot read a parameter, so the start ends here instead of failing at the
            // first read. Offline the whole step is skipped.
            if (!FParServiceCollection->FGetRequest) {
                LogError("couldn't start parameter service: the drive's protocol version " +
                         HexText(FOvraService->ProtocolVersion(), 2) + "h has no parameter telegrams");
                SetServiceStatus(dsError);
                return;
            }
        }
        SetServiceStatus(dsStarting);
    }
    if (FServiceStatus != dsStarting)
        return;
    if (FOvraService->ServiceStatus() != dsStarted || FModuleService->ServiceStatus() != dsStarted ||
        FUnitService->ServiceStatus() != dsStarted || FStatusService->ServiceStatus() != dsStarted)
        return;
    if (SetServiceStatusRequest) {
        Wait = true; // the internal client is at work
        return;
    }
    if (!FStatusClient) {
        FStatusClient = std::make_unique<TServiceClient>();
        FStatusClient->SetOnUpdate([this](TServiceClient&) { StatusClientUpdate(); });
    }
    // The state is reset before the request, so that the client's turn begins with the init script
    // even after an earlier start was given up midway.
    FInternalClientState = TInternalClientState::icsStart;
    FInternalClient->Request();
    Wait = true;
    SetServiceStatusRequest = true;
}

// The completion of the start's waiting steps: ExecuteScripts and RebuildParameterTree get it as
// their notification, and the client itself has it as OnNotify. It acts only on a client that has
// the turn and waits, so a completion that comes at another time has no effect.
void TParameterService::InternalClientNotify() {
    if (FServiceProvider->CurrentClient() == FInternalClient.get() && FServiceProvider->Status() == psWaitClient)
        FInternalClient->Continue();
}

// A state machine that does one step per call. Each step sets the state of the next one before it
// starts its work, so a continuation made from inside the work already lands in the right case.
// The order is script, trees, preload, end of the start, and then idle, where the client gives up
// its turn.
void TParameterService::InternalClientExecute(TServiceClient& Client) {
    switch (FInternalClientState) {
    case TInternalClientState::icsStart: {
        FInternalClientState = TInternalClientState::icsNodes;
        // The init script: the script objects of this device's services.
        const MyAnsiString name = FOwner->Name();
        // For a device named Drive1 the text begins [B  /DeviceName 'Drive1' def and goes on to
        // create and connect a ParameterService and a UnitService. If it cannot be decoded, that
        // is logged and the start goes on without it.
        const MyAnsiString text = "[B  /DeviceName '" + name + "' def" + "  /ParSrv Create:ParameterService def" +
            "  DeviceName ParSrv.Connect" + "  /UniSrv Create:UnitService def" + "  DeviceName UniSrv.Connect" + "]";
        if (TStorageManager* storage = StorageManager()) {
            try {
                TRef<TSLObject> block = storage->DecodeStringToObject(text);
                if (auto* b = dynamic_cast<TSLBlock*>(block.Get()))
                    QueueScript(b);
            } catch (const std::exception& e) {
                LogWarning(MyAnsiString("TParameterService: init script: ") + e.what());
            }
        }
        // The wait must be entered before the scripts start. With an empty queue ExecuteNextScript
        // calls the notification at once, and InternalClientNotify continues only a client that is
        // already waiting; in the other order that call would be lost and the start would hang.
        Client.Wait(0x7FFFFFFF);
        ExecuteScripts([this] { InternalClientNotify(); });
        break;
    }
    case TInternalClientState::icsNodes:
        FInternalClientState = TInternalClientState::icsTrees;
        Client.Wait(0x7FFFFFFF);
        RebuildParameterTree([this] { InternalClientNotify(); });
        break;
    case TInternalClientState::icsTrees:
        FInternalClientState = TInternalClientState::icsPreload;
        Client.Wait(0x7FFFFFFF);
        // The status turns to dsError before the exception goes on. StartUp then returns without
        // waiting, and ShutDown can release the client and reset the start.
        try {
            LoadPreloadParameters();
        } catch (...) {
            SetServiceStatus(dsError);
            throw;
        }
        break;
    case TInternalClientState::icsPreload:
        FInternalClientState = TInternalClientState::icsIdle;
        if (SetServiceStatusRequest) {
            if (FServiceStatus == dsStarting) {
                // A GUEST sees the tree only when the drive's switch allows it.
                if (FOwner->GetUserPermission() == 1)
                    if (auto* guestView = dynamic_cast<TGenericBoolParameter*>(FindParameter(3274)))
                        FTreeRoot->Model().SetVisible(guestView->GetValid() && guestView->GetBoolValue());
                SetServiceStatus(dsStarted);
                if (FOnLine && FStatusService) {
                    // The client is made once and only connected again at a later start, since
                    // ShutDown disconnects it without freeing it. From here on the status
                    // service's updates reach DriveAnswers.
                    if (!FAnswerClient) {
                        FAnswerClient = std::make_unique<TServiceClient>();
                        FAnswerClient->SetOnUpdate([this](TServiceClient&) { DriveAnswers(); });
                    }
                    if (!FAnswerClient->GetConnected())
                        FAnswerClient->Connect(FStatusService->Provider());
                }
            }
            SetServiceStatusRequest = false;
        }
        break;
    case TInternalClientState::icsIdle:
        // The update is requested while the client still has its turn; Release then lets the
        // provider go on to the next client.
        Client.RequestUpdate();
        Client.Release();
        break;
    }
}

// A start that failed or is under way is given up at once. A started service first waits for a
// telegram that is out: the call then returns with Wait true and the status unchanged, and has to
// be repeated. In other statuses nothing happens.
void TParameterService::ShutDown(bool& Wait) {
    Wait = false;
    if (FServiceStatus == dsError || FServiceStatus == dsStarting) {
        // A failed or unfinished start: the internal client gives up its turn.
        if (FInternalClient->RequestPending())
            FInternalClient->Release();
        FInternalClientState = TInternalClientState::icsIdle;
        SetServiceStatusRequest = false;
        SetServiceStatus(dsStopped);
        return;
    }
    if (FServiceStatus != dsStarted)
        return;
    if (LeaveAfterThePass(Wait))
        return;
    if (FAnswerClient && FAnswerClient->GetConnected())
        FAnswerClient->Disconnect();
    if (FOwedReadClient->RequestPending())
        FOwedReadClient->Release();
    FOwedReadOut = false;
    // The port handle is the key of the published captions and is read from FOvraService, so they
    // are forgotten before the pointer is cleared below.
    if (FOnLine && FOvraService)
        ParameterTreeSettings()->Forget(FOvraService->PortHandle());
    if (FOnLine)
        FOvraService = nullptr;
    SetServiceStatus(dsStopped);
    // Only the root's model item is detached here. The nodes, lists and indexes stay until the
    // destructor.
    TModelItem& model = FTreeRoot->Model();
    if (model.Parent())
        model.Parent()->RemoveChild(model);
}

// Waits for an outstanding telegram just as ShutDown does, but leaves the service status, the
// clients and the published captions as they are.
void TParameterService::ChangeToOffline(bool& Wait) {
    Wait = false;
    if (FServiceStatus == dsStarted)
        LeaveAfterThePass(Wait);
}

// True tells the caller to stop and come back later, with Wait and FLeaveWaits set. False lets it
// go on leaving.
bool TParameterService::LeaveAfterThePass(bool& Wait) {
    // The answer of the telegram out is awaited: the drive may carry the
    // request out, and what it did is then known. The pass sends nothing
    // after it (the device leaves: CutOffPass).
    if (PassTelegramOut()) {
        Wait = true;
        FLeaveWaits = true;
        return true;
    }
    // A pass that waits for the firmware to stop ends now: nothing of it
    // was sent.
    if (FNeedToStop)
        CutOffPass();
    return false;
}

void TParameterService::Kill() {}

// ------------------------------------------------------------------ lists

void TParameterService::AddToParameterList(const MyAnsiString& Key, TParameter& P) {
    // The position is taken before the push, so with five entries in the list a new key gets 5,
    // where its entry then lands. try_emplace keeps an existing key's position: look-ups give the
    // node added first, and later nodes with the same key are reached only by walking the list.
    FParameterIndex.try_emplace(Key, FParameterList.size());
    FParameterList.push_back({Key, &P});
}

void TParameterService::AddToDevParameterList(const MyAnsiString& Key, TParameter& P) {
    FDevParameterIndex.try_emplace(Key, FDevParameterList.size());
    FDevParameterList.push_back({Key, &P});
}

namespace {

// Removes P's entries and renews the index of first entries when any went.
void Forget(std::vector<TParameterService::TListEntry>& List, std::unordered_map<MyAnsiString, std::size_t>& Index,
            const TParameter& P) {
    bool removed = false;
    // Goes from back to front, so that erasing an entry does not shift those still to be examined.
    // P may stand in the list under several keys.
    for (std::size_t i = List.size(); i-- > 0;)
        if (List[i].Node == &P) {
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    if (!removed)
        return;
    // Erasing moves the later entries, so stored positions would be wrong. With keys 7, 9, 7 and
    // the first entry gone, the list is 9, 7 and the rebuilt index leads key 7 to position 1, the
    // node that was hidden behind the first.
    Index.clear();
    for (std::size_t i = 0; i < List.size(); ++i) Index.try_emplace(List[i].Key, i);
}

} // namespace

// Has to run before P is freed, because these containers and FSearchedParameter hold bare
// pointers. For a node that is in none of them it changes nothing.
void TParameterService::ForgetParameter(const TParameter& P) {
    Forget(FParameterList, FParameterIndex, P);
    Forget(FDevParameterList, FDevParameterIndex, P);
    std::erase(ParameterWorkList, &P);
    std::erase(FClassList, &P);
    if (FSearchedParameter == &P)
        FSearchedParameter = nullptr;
}

const TParameterService::TListEntry& TParameterService::GetDevParameterEntry(int Index) const {
    // The range check is at(): a negative Index turns into a huge size_t and throws
    // std::out_of_range like one past the end.
    return FDevParameterList.at(static_cast<std::size_t>(Index));
}

TParameter* TParameterService::FindParameterWithKey(const MyAnsiString& Key) const {
    auto it = FParameterIndex.find(Key);
    return it == FParameterIndex.end() ? nullptr : FParameterList[it->second].Node;
}

// The lists' keys are text, so the number is looked up in its plain decimal form: 3274 finds the
// key "3274", but not one stored with leading zeros.
TParameter* TParameterService::FindParameter(std::int32_t AMasterUPID) const {
    return FindParameterWithKey(std::to_string(AMasterUPID));
}

namespace {

// A parameter as a configuration file's header reads it, looked up again at
// every read so that a rebuilt tree is never read through a stale node.
class TConfigParameterView : public TConfigParameter {
public:
    TConfigParameterView(const TParameterService& AService, std::int32_t AUPID) : FService(AService), FUPID(AUPID) {}
    MyAnsiString GetStrValue() override { return Node().GetStrValue(); }
    int64_t GetIntValue() override { return Node().GetIntValue(); }
    bool GetValid() override { return Node().GetValid(); }
    MyAnsiString NotValidText() override { return Node().GetValid() ? MyAnsiString() : Node().NotValidText(); }

private:
    const TParameter& Node() const {
        const TParameter* p = FService.FindParameter(FUPID);
        if (!p)
            throw Exception("parameter " + std::to_string(FUPID) + " does not exist");
        return *p;
    }
    const TParameterService& FService;
    std::int32_t FUPID;
};

} // namespace

// The view is made once per UPID and stays owned by the service, so callers may keep the pointer
// while the tree changes. Existence is tested here only at the moment of the call; when the
// parameter has gone later, the view's value reads throw.
TConfigParameter* TParameterService::FindConfigParameter(std::int32_t UPID) {
    if (!FindParameter(UPID))
        return nullptr;
    std::unique_ptr<TConfigParameter>& view = FConfigParameters[UPID];
    if (!view)
        view = std::make_unique<TConfigParameterView>(*this, UPID);
    return view.get();
}

TParameter* TParameterService::FindParameterWithDeviceUPID(std::int32_t AUPID) const {
    // Searches the list of device UPIDs, whereas FindParameter uses that of the master UPIDs. The
    // two numbers of a node may differ, so the look-ups are not interchangeable.
    auto it = FDevParameterIndex.find(std::to_string(AUPID));
    return it == FDevParameterIndex.end() ? nullptr : FDevParameterList[it->second].Node;
}

TDataInterface* TParameterService::GetDataInterface() { return FDataInterface.get(); }

void TParameterService::ForEachParameter(const TParameterCallBack& CallBack) {
    FTreeRoot->ForEach(CallBack, false);
}

// Starts from scratch over the whole list, so it can run again after each module's tree. A node's
// index is its position in load order, and only directories at level 1 become class roots.
void TParameterService::IndexParameters() {
    FClassList.clear();
    for (std::size_t i = 0; i < FParameterList.size(); ++i) {
        TParameter* p = FParameterList[i].Node;
        p->SetIndex(static_cast<std::int32_t>(i));
        if (p->Level() != 1)
            continue;
        if (auto* dir = dynamic_cast<TDirectoryParameter*>(p))
            FClassList.push_back(dir);
    }
}

// Throws for an index outside 0 to GetClassCount() - 1, whereas GetTreeName answers a bad index
// with an empty text.
TDirectoryParameter& TParameterService::GetClassRoot(int AIndex) const {
    if (AIndex < 0 || AIndex >= GetClassCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetClassRoot: index out of bounds");
    return *FClassList[static_cast<std::size_t>(AIndex)];
}

TDirectoryParameter* TParameterService::FindClassRoot(const MyAnsiString& AName) const {
    for (TDirectoryParameter* d : FClassList)
        if (d->Caption() == AName)
            return d;
    return nullptr;
}

MyAnsiString TParameterService::GetTreeName(int Index) const {
    if (Index < 0 || Index >= GetTreeCount())
        return {};
    return FTreeList[static_cast<std::size_t>(Index)];
}

// Looked up on first use, so that it also works before StartUp has set the pointer. While the
// service is missing, each call searches again.
TUnitService* TParameterService::UnitService() const {
    if (!FUnitService)
        FUnitService = FOwner->FindService<TUnitService>("UnitService");
    return FUnitService;
}

TModelManager& TParameterService::ModelManager() const {
    return FOwner->Owner().ModelManager();
}

// ------------------------------------------------------------------ visibility

std::uint8_t TParameterService::UserMask() const {
    // The permission is compared as a whole value, not bit by bit: 3, 7 and 15 have masks of their
    // own, and anything else, 1 or 5 for example, is treated as a guest.
    switch (FOwner->GetUserPermission()) {
    case 3: return UserMaskUser;
    case 7: return UserMaskService;
    case 15: return UserMaskDeveloper;
    default: return UserMaskGuest;
    }
}

// The attribute is set first and cleared only when the node has a flag whose value is false, so a
// node without a flag is visible.
void TParameterService::SetParameterVisibility(TParameter& P) {
    P.SetAttrFlag(AttrVisible);
    if (P.UseVFlag() && !P.UseVFlag()->Value())
        P.ClrAttrFlag(AttrVisible);
}

void TParameterService::SetVisibilityFlags(TParameter& P) {
    if (auto* b = dynamic_cast<TGenericBoolParameter*>(&P))
        b->UpdateSetVFlags();
}

namespace {

// Carries the user's rights into the model items of the directories. One common bit is enough to
// show an item: permission 6 with mask 2 gives 2 and shows it, with mask 8 it gives 0 and hides
// it. A child that is no TGenericDirParameter is skipped together with everything below it.
void UpdateModelTree(TParameter& Dir, std::uint8_t Mask) {
    for (TParameter* p = Dir.Child(); p; p = p->Next()) {
        auto* dir = dynamic_cast<TGenericDirParameter*>(p);
        if (!dir)
            continue;
        // Comes before the test below, so that the mask is applied to the permission as this call
        // leaves it.
        dir->ChangePermission();
        dir->Model().SetVisible((dir->Permission() & Mask) != 0);
        UpdateModelTree(*dir, Mask);
    }
}

} // namespace

// Flags decide which nodes are visible, and Boolean nodes in turn set flags, so one pass may not
// be enough. A round takes a snapshot of the flags, sets the nodes' visibility from them, lets the
// Boolean nodes set theirs and calculates; rounds repeat until the flags equal the snapshot. Only
// then are the model items touched.
void TParameterService::UpdateVisibility() {
    TVisibilityController& flags = *FVisibilityController;
    flags.PrepareCalculation();
    const std::uint8_t mask = UserMask();
    // Only the Boolean nodes set flags: the first round's walk over the tree
    // collects them in tree order, later rounds go through them alone.
    std::vector<TGenericBoolParameter*> setters;
    int round = 0;
    do {
        flags.CreateSnapshot();
        // Flags that keep switching each other would never settle. The count is raised before the
        // test, so 20 rounds can run in full and the start of the 21st throws, leaving the model
        // items unchanged.
        if (++round > MaxVisibilityRounds)
            throw Exception("Visibility update needs to many recursions!");
        if (round == 1)
            ForEachParameter([&](TParameter& P, bool&) {
                SetParameterVisibility(P);
                if (auto* b = dynamic_cast<TGenericBoolParameter*>(&P))
                    setters.push_back(b);
            });
        else
            ForEachParameter([this](TParameter& P, bool&) { SetParameterVisibility(P); });
        // Runs after the walk has finished, so that in one round all nodes get their visibility
        // from the same state of the flags, wherever the Boolean nodes stand in the tree.
        for (TGenericBoolParameter* b : setters) b->UpdateSetVFlags();
        flags.ExecuteCalculation();
    } while (!flags.CompareSnapshot());

    TModelManager& models = ModelManager();
    // Groups the changes of the model items into one update. BeginUpdate needs its EndOfUpdate on
    // the error path too, which is why the exception is caught and passed on.
    models.BeginUpdate();
    try {
        TModelItem& root = FTreeRoot->Model();
        if (FOwner->GetUserPermission() != 1) {
            root.Show();
        } else if (TParameter* guestView = FindParameter(3274)) {
            // An unread switch grants nothing.
            root.SetVisible(guestView->GetValid() && guestView->GetBoolValue());
        }
        UpdateModelTree(*FTreeRoot, mask);
    } catch (...) {
        models.EndOfUpdate();
        throw;
    }
    models.EndOfUpdate();
}

// ------------------------------------------------------------------ queueing

void TParameterService::CheckClient(TServiceClient& Client, const char* Operation) const {
    // The provider serves one client at a time. Demanding the current one keeps a client from
    // putting nodes into the work list during another's turn.
    if (FServiceProvider->CurrentClient() != &Client)
        throw Exception(MyAnsiString(ClassName()) + "." + Operation + ": caller isn't the current client");
}

void TParameterService::CheckState(TParameterServiceState Required, const char* Operation) const {
    if (FState != Required)
        throw Exception(MyAnsiString(ClassName()) + "." + Operation + ": not allowed in current state");
}

// Queues a read only for a value that is not valid; who wants a fresh value of a valid node calls
// ParameterInvalidate first. AttrReadQueued keeps a node that is asked for twice from entering the
// work list twice.
void TParameterService::ParameterUpdate(TParameter& P, TServiceClient& Client) {
    CheckClient(Client, "ParameterUpdate");
    CheckState(TParameterServiceState::stUpdate, "ParameterUpdate");
    if (P.GetValid() || P.GetAttrFlag(AttrReadQueued))
        return;
    P.SetAttrFlag(AttrReadQueued);
    ParameterWorkList.push_back(&P);
}

// In contrast to ParameterUpdate, validity does not matter here: a node is queued for writing
// unless it already waits for that.
void TParameterService::ParameterModify(TParameter& P, TServiceClient& Client) {
    CheckClient(Client, "ParameterModify");
    CheckState(TParameterServiceState::stModify, "ParameterModify");
    if (P.GetAttrFlag(AttrWriteQueued))
        return;
    P.SetAttrFlag(AttrWriteQueued);
    ParameterWorkList.push_back(&P);
}

// Only marks the value and queues nothing, so a ParameterUpdate has to follow to read it. It needs
// the client's turn but no particular state.
void TParameterService::ParameterInvalidate(TParameter& P, TServiceClient& Client) {
    CheckClient(Client, "ParameterInvalidate");
    P.ClrAttrFlag(AttrValid);
    P.SetNotValidCause("it is being read from the drive again");
}

} // namespace vo

namespace vo {

// ------------------------------------------------------------------ tree building

void TParameterService::RebuildParameterTree(std::function<void()> ANotification) {
    // Loads all modules, publishes their captions, initializes the nodes and then runs the queued
    // scripts, all within one model update. ANotification comes when the script queue is empty,
    // which may be before this method returns, so a caller has to be ready for it beforehand.
    TModelManager& models = ModelManager();
    models.BeginUpdate();
    try {
        // A module beyond the list of file names gets an empty name, and LoadTree's error text
        // then leaves the file out.
        if (FModuleService)
            for (int i = 0; i < FModuleService->GetModuleCount(); ++i)
                LoadTree(FModuleService->GetModule(i),
                         i < FModuleService->GetModuleFileCount() ? FModuleService->GetModuleFileName(i) : MyAnsiString());
        FTreeChanged = true;
        PublishSettings();
        const bool online = FOnLine;
        // A second walk instead of a call at loading: by now the nodes of all modules exist, so a
        // node can find one from a later module.
        ForEachParameter([online](TParameter& P, bool&) { P.Initialize(online); });
        ExecuteScripts(std::move(ANotification));
    } catch (...) {
        models.EndOfUpdate();
        throw;
    }
    models.EndOfUpdate();
}

void TParameterService::PublishSettings() {
    // The drive's settings: every parameter of the trees by its device UPID
    // (a redo of the server writes nothing else again).
    if (!FOnLine || !FOvraService)
        return;
    std::map<uint16_t, TParameterTreeSettings::TSetting> captions;
    // Directories are left out. Of several nodes with one device UPID the first is published, the
    // same one FindParameterWithDeviceUPID gives.
    for (const TListEntry& e : FDevParameterList) {
        if (!e.Node || dynamic_cast<TDirectoryParameter*>(e.Node))
            continue;
        char* end = nullptr;
        // The whole key must be a number from 1 to 65535. "1203" passes; "12a" stops at the
        // letter, and an empty key gives 0, so both are skipped.
        const long upid = std::strtol(e.Key.c_str(), &end, 10);
        if (end && *end == '\0' && upid > 0 && upid <= 0xFFFF)
            captions.try_emplace(static_cast<uint16_t>(upid),
                                 TParameterTreeSettings::TSetting{e.Node->Caption(), e.Node->DriveValueWords()});
    }
    // An empty map is published too, since it replaces what the handle may still have from before.
    ParameterTreeSettings()->Publish(FOvraService->PortHandle(), std::move(captions));
    // The module descriptions' variables by their captions ("Run Mode"):
    // the device names them so in what it tells of them.
    std::map<uint16_t, MyAnsiString> variables;
    for (int m = 0; FModuleService && m < FModuleService->GetModuleCount(); ++m) {
        TSLDictionary* data = FModuleService->GetModule(m).GetData();
        // A missing array or one of another type leaves rows null, and the loop below then makes
        // no pass. Variables are optional, so neither is reported.
        auto* rows = data && data->NameExists("VariableArray")
            ? dynamic_cast<TSLArray*>(data->GetObjWithName("VariableArray"))
            : nullptr;
        for (int r = 0; rows && r < rows->GetCount(); ++r) {
            const auto* row = dynamic_cast<TSLRecord*>(rows->GetObjAtIndex(r));
            if (!row || !row->GetNameExists("UPID") || !row->GetNameExists("Caption"))
                continue;
            // Read in 64 bits and tested before it is narrowed: 70000 cut to 16 bits would be 4464
            // and would name the wrong variable.
            const std::int64_t upid = row->GetIntWithName("UPID");
            const MyAnsiString caption = row->GetStrWithName("Caption");
            if (upid > 0 && upid <= 0xFFFF && !caption.empty())
                variables.try_emplace(static_cast<uint16_t>(upid), caption);
        }
    }
    ParameterTreeSettings()->PublishVariables(FOvraService->PortHandle(), std::move(variables));
}

// A broken description does not stop the start: the error is logged and shown, and the next module
// is loaded. A module without data only has its name passed to AddTree.
void TParameterService::LoadTree(TModuleItem& AModule, const MyAnsiString& AFile) {
    AddTree(AModule.FName);
    TSLDictionary* data = AModule.GetData();
    if (!data)
        return;
    // Must precede LoadParameters, which notes size() - 1 of this list for each new node and so
    // ties the node to this file.
    FDescriptionFiles.push_back(AFile);
    // Names the step at work for the error text, for example "(visibility flags)". With null the
    // brackets are left out.
    const char* part = "Units";
    try {
        if (TUnitService* units = UnitService())
            units->Init(*data);
        part = "visibility flags";
        FVisibilityController->LoadFlags(*data);
        part = nullptr; // the records name their own place
        LoadParameters(*data);
    } catch (const std::exception& e) {
        // The user learns which file is broken and where, not only what the
        // reader tripped over.
        const MyAnsiString file = AFile.empty() ? MyAnsiString() : "'" + DisplayPath(AFile) + "' ";
        const MyAnsiString text = "The module description " + file + "of the module '" + AModule.FName +
            "' is broken" + (part ? MyAnsiString(" (") + part + ")" : MyAnsiString()) + ": " + e.what();
        LogError(text);
        ShowErrorMessage(text);
    }
    // Also runs after a failed load: the nodes placed before the broken record stay in the tree
    // and need their index and class roots.
    IndexParameters();
}

MyAnsiString TParameterService::DescriptionOf(const TParameter& ANode) const {
    // An empty result may mean a node without a noted description or one whose module had no file
    // name.
    const auto it = FNodeDescription.find(&ANode);
    return it == FNodeDescription.end() ? MyAnsiString() : FDescriptionFiles[it->second];
}

namespace {

// Room for More further entries in a UPID list and its index; at least
// doubled whenever it grows, so that many small modules still cost only
// amortised constant time per entry.
void MakeRoom(std::vector<TParameterService::TListEntry>& List, std::unordered_map<MyAnsiString, std::size_t>& Index,
              std::size_t More) {
    const std::size_t wanted = List.size() + More;
    if (wanted > List.capacity())
        List.reserve(std::max(wanted, 2 * List.capacity()));
    const std::size_t keys = Index.size() + More;
    // The index grows only when the new keys would exceed its load limit. With a limit of 1, 128
    // buckets and 120 keys, 10 more make 130, and room for 240 is reserved.
    if (static_cast<float>(keys) > Index.max_load_factor() * static_cast<float>(Index.bucket_count()))
        Index.reserve(std::max(keys, 2 * Index.size()));
}

} // namespace

void TParameterService::LoadParameters(const TSLDictionary& AData) {
    // A description without the array is a module without parameters, not an error. An entry of
    // that name that is no array throws, and LoadTree reports it.
    if (!AData.NameExists("ParameterArray"))
        return;
    auto* records = dynamic_cast<TSLArray*>(AData.GetObjWithName("ParameterArray"));
    if (!records)
        throw EInvalidCast();
    // Every record makes at least one entry in each UPID list: room for them
    // all at once instead of growing the lists and their indexes step by step.
    const std::size_t more = static_cast<std::size_t>(std::max(records->GetCount(), 0));
    MakeRoom(FParameterList, FParameterIndex, more);
    MakeRoom(FDevParameterList, FDevParameterIndex, more);
    TParameterManager& classes = ParameterManager();
    // The node placed last. The records give the tree in depth-first order, each with its level
    // only, so the parent of a record is found from this node.
    TParameter* at = FTreeRoot.get();
    const bool described = !FDescriptionFiles.empty();
    for (int i = 0; i < records->GetCount(); ++i) {
        auto* rec = dynamic_cast<TSLRecord*>(records->GetObjAtIndex(i));
        try {
            if (!rec)
                throw EInvalidCast();
            const TParameterClass& cls = classes.GetParameterClass(rec->GetTypeName());
            // The level is checked before the node exists: a node that cannot
            // be placed never enters the UPID lists.
            const std::int64_t level = rec->GetIntWithName("Level");
            // A record may lie at most one level below the one before it. After a node at level 2,
            // level 3 is accepted, while 4 is refused because it would have no parent.
            if (level <= 0 || level > 255 || level >= at->Level() + 2)
                throw Exception(MyAnsiString(ClassName()) + ".LoadTree: can't insert parameter '" +
                                rec->GetStrWithName("Caption") + "' at level " + std::to_string(level));
            std::unique_ptr<TParameter> node = cls.Create(*this, rec);
            if (described)
                FNodeDescription[node.get()] = FDescriptionFiles.size() - 1;
            while (at->Level() >= level && at->Parent()) at = at->Parent();
            // The loop above has climbed to the nearest node with a lower level, which is the
            // parent. After a node at level 3, a record of level 2 climbs past levels 3 and 2 and
            // becomes a child of the level 1 node.
            at = &at->AddChild(std::move(node));
        } catch (const std::exception& e) {
            MyAnsiString caption;
            try {
                if (rec && rec->NameExists("Caption"))
                    caption = " ('" + rec->GetStrWithName("Caption") + "')";
            } catch (const std::exception&) {
                caption.clear(); // a caption of another kind: the number says enough
            }
            // Records are counted from 1 in the text, so index 0 is reported as record 1. The
            // exception ends the loading of this description, and the records after the broken one
            // are not read.
            throw Exception("ParameterArray, record " + std::to_string(i + 1) + caption + ": " + e.what());
        }
    }
}

// ------------------------------------------------------------------ script queue

void TParameterService::QueueScript(TSLBlock* ABlock) {
    // Starts nothing. The block runs with the next ExecuteScripts, or still in the current run
    // when one is going on, as ExecuteNextScript reads the queue's size again at each step.
    FScriptQueue.emplace_back(ABlock);
}

// Sets the notification and starts at the head of the queue, so a new run must wait for the
// notification of the one before. The internal client's states keep to this.
void TParameterService::ExecuteScripts(std::function<void()> ANotification) {
    FScriptExecutedNotification = std::move(ANotification);
    FScriptExecutionIndex = 0;
    ExecuteNextScript();
}

void TParameterService::ExecuteNextScript() {
    while (FScriptExecutionIndex < FScriptQueue.size()) {
        // The index moves on before the script starts. A script that cannot be started is
        // therefore logged and passed over, not tried again.
        TSLBlock* block = FScriptQueue[FScriptExecutionIndex++].Get();
        if (!FScriptTask) {
            LogWarning("TParameterService: no script task, a queued script is skipped");
            continue;
        }
        try {
            FScriptTask->SetScript(block);
            FScriptTask->Start();
            return; // ScriptTaskFinished goes on
        } catch (const std::exception& e) {
            LogWarning(MyAnsiString("TParameterService: queued script: ") + e.what());
        }
    }
    // The queue is cleared and the notification taken out of its member before it is called,
    // because it may lead to another ExecuteScripts. Clearing afterwards would throw away what
    // that run has queued and its notification.
    FScriptQueue.clear();
    FScriptExecutionIndex = 0;
    if (auto notification = std::exchange(FScriptExecutedNotification, nullptr))
        notification();
}

// A script that failed is only logged and the next one starts all the same, so that the
// notification still comes and whoever waits for it goes on.
void TParameterService::ScriptTaskFinished() {
    if (FScriptTask && FScriptTask->Result != 0)
        LogWarning("TParameterService: queued script failed: " + FScriptTask->GetErrorMsg());
    ExecuteNextScript();
}

// ------------------------------------------------------------------ look-ups

namespace {

MyAnsiString UpperAscii(MyAnsiString S) {
    // Only the letters a to z are changed, whatever the locale. Other bytes, umlauts for instance,
    // stay as they are and match only in the same case.
    for (char& c : S)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return S;
}

} // namespace

TParameter* TParameterService::FindNextWithCaption(const TParameter* P, const MyAnsiString& AText) const {
    // Without P the search begins at the first entry, otherwise just after P. It does not wrap
    // round at the end.
    std::size_t start = 0;
    if (P) {
        auto it = FDevParameterIndex.find(std::to_string(P->UPID()));
        if (it == FDevParameterIndex.end())
            return nullptr;
        // P's own entry among those with its key.
        std::size_t i = it->second;
        while (i < FDevParameterList.size() && FDevParameterList[i].Node != P) ++i;
        // The index gives the first entry with P's key and the loop walks on to P itself. If P is
        // not found, start lies beyond the end and the result is nullptr.
        start = i + 1;
    }
    // An empty text is contained in every caption, so it gives simply the next entry.
    const MyAnsiString text = UpperAscii(AText);
    for (std::size_t i = start; i < FDevParameterList.size(); ++i)
        if (UpperAscii(FDevParameterList[i].Node->Caption()).find(text) != MyAnsiString::npos)
            return FDevParameterList[i].Node;
    return nullptr;
}

TParameter* TParameterService::FindPreviousWithCaption(const TParameter* P, const MyAnsiString& AText) const {
    std::size_t end = FDevParameterList.size();
    if (P) {
        // A P that is not in the list leaves end at 0, and nothing is searched. Without P the
        // search starts from the last entry.
        end = 0;
        for (std::size_t i = 0; i < FDevParameterList.size(); ++i)
            if (FDevParameterList[i].Node == P) {
                end = i;
                break;
            }
    }
    const MyAnsiString text = UpperAscii(AText);
    // The test lowers i before the body uses it: with P at position 3, entries 2, 1 and 0 are
    // tried.
    for (std::size_t i = end; i-- > 0;)
        if (UpperAscii(FDevParameterList[i].Node->Caption()).find(text) != MyAnsiString::npos)
            return FDevParameterList[i].Node;
    return nullptr;
}

std::vector<std::pair<MyAnsiString, TParameter*>> TParameterService::GetClassList() const {
    std::vector<std::pair<MyAnsiString, TParameter*>> out;
    // Chooses by type alone, at whatever level the node lies, and so can differ from FClassList,
    // which holds the directories of level 1.
    for (const TListEntry& e : FParameterList)
        if (dynamic_cast<TClassDirParameter*>(e.Node))
            out.emplace_back(e.Node->Caption(), e.Node);
    return out;
}

void TParameterService::DefaultParameters(std::int32_t ASelInstances, bool ADebug) {
    // Does nothing, and tells nothing, unless the service is ready and online. As the state stays
    // stDefaultPars until the script answers, a second call in the meantime ends here too.
    if (FState != TParameterServiceState::stReady || !FOnLine)
        return;
    TStorageManager* storage = StorageManager();
    if (!storage)
        return;
    FState = TParameterServiceState::stDefaultPars;
    try {
        // The task and its response are made once and used again for later calls, while each run
        // gets a context of its own.
        if (!ScriptTask) {
            ScriptTask = storage->CreateScriptTask();
            std::weak_ptr<bool> alive = FAlive;
            ScriptTask->OnResponse = [this, alive](TScriptTaskInterface& Task) {
                // The alive test has to come first: once it has expired, reading FState would
                // reach into a freed service. An answer that comes in another state is dropped.
                if (alive.expired() || FState != TParameterServiceState::stDefaultPars)
                    return;
                FState = TParameterServiceState::stReady;
                if (Task.Result != 0) {
                    // What went wrong, in the script's words, without its
                    // "DefaultParameters: " prefix.
                    MyAnsiString why = Task.GetErrorMsg();
                    static const MyAnsiString prefix = "DefaultParameters: ";
                    // Cuts everything up to the end of the prefix, so "DefaultParameters: no
                    // answer" is shown as "no answer". A text without the prefix is shown whole.
                    if (const std::size_t at = why.find(prefix); at != MyAnsiString::npos)
                        why = why.substr(at + prefix.size());
                    MessageDlg(MyAnsiString("An error occured during the default parameter procedure!") +
                                   (why.empty() ? MyAnsiString() : "\r" + why),
                               TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
                } else {
                    MessageDlg("The parameters on the drive have been defaulted. Please log out and log in again in "
                               "order to see the changes!",
                               TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
                }
            };
        }
        TSLContext* context = storage->CreateContext(false);
        context->SetScriptName("fdfd");
        ScriptTask->SetContext(context);
        ScriptTask->SetDebug(ADebug);
        ScriptTask->LoadScript(DefaultParametersScript);
        // The parameters follow LoadScript and are handed over in a fixed order, the device's name
        // and then the instances, which must agree with what the script takes.
        ScriptTask->PushParameter(MakeRef<TSLString>(FOwner->Name()).Get());
        ScriptTask->PushParameter(MakeRef<TSLLongint>(ASelInstances).Get());
        ScriptTask->Start();
    } catch (...) {
        // No response comes for a script that was not started. Without this reset the state would
        // stay stDefaultPars and later calls would return at the first test.
        FState = TParameterServiceState::stReady;
        throw;
    }
}

// Replaces references to master UPIDs in the nodes' info texts, in every language, by the device's
// own UPID text and the caption. It looks the targets up with FindParameter, so the trees must be
// loaded before.
void TParameterService::ReplaceMasterUPID() {
    static const MyAnsiString tag = "<UPID>";
    ForEachParameter([this](TParameter& P, bool&) {
        TPropertyList* props = P.PropList();
        if (!props)
            return;
        for (int i = 0; i < props->GetNoOfInfoStr(); ++i) {
            const MyAnsiString language = props->GetLanguageWithIndex(i);
            const MyAnsiString old = props->GetInfoStr(language);
            MyAnsiString text = old;
            for (std::size_t at = text.find(tag); at != MyAnsiString::npos; at = text.find(tag)) {
                // Exactly five digits must follow the tag, so 3274 is written 03274; stoi drops
                // the leading zero before the look-up. A text that ends earlier gives fewer
                // characters and fails the size test. Then, or when the parameter is unknown, only
                // the tag goes and the characters after it stay.
                const MyAnsiString digits = text.substr(at + tag.size(), 5);
                bool number = digits.size() == 5;
                for (char c : digits) number = number && c >= '0' && c <= '9';
                if (!number) {
                    text.erase(at, tag.size());
                    continue;
                }
                if (TParameter* found = FindParameter(std::stoi(digits)))
                    text.replace(at, tag.size() + 5, TParameter::UPIDText(found->UPID()) + " (" + found->Caption() + ")");
                else
                    text.erase(at, tag.size());
            }
            // Texts without a tag are not written back.
            if (text != old)
                props->ReplaceInfoStr(language, text);
        }
    });
}

} // namespace vo
