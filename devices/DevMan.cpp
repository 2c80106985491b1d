/*
 * Keeps a list of drives and takes the services of a drive through start, stop and the change to
 * offline, one service at a time. The calls that begin such a change check the device's state,
 * store a response procedure and raise a signal; the device's work task then runs one step of a
 * state machine per turn. A service reports back through its status, which wakes the task when the
 * device is busy with that service. The manager builds devices from profile dictionaries and
 * services from registered classes. One-shot watches, guarded by their own lock, learn of changes.
 */
#include "devices/DevMan.h"

#include "devices/DevWatch.h"
#include "devices/DriveHandle.h"
#include "kernel/AnsiText.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/PropItms.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Elm.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace vo {

namespace {

// Not owned. The manager's destructor resets it if it still points to that manager, so
// DeviceManager() then returns null instead of a dangling pointer.
TDeviceManager* GDeviceManager = nullptr;

// Format must hold exactly one %s, as A is passed on as a C string.
MyAnsiString Msg(const char* Format, const MyAnsiString& A) {
    return ansi::Fmt(Format, A.c_str());
}

// Here Format needs two %s, filled with A and then B.
MyAnsiString Msg(const char* Format, const MyAnsiString& A, const MyAnsiString& B) {
    return ansi::Fmt(Format, A.c_str(), B.c_str());
}

// A string entry of a dictionary ("" when missing or not a string).
MyAnsiString StrEntry(TSLDictionary* Dict, std::string_view Name) {
    // Null is accepted so that lookups can be chained: a dictionary missing further up ends as ""
    // here.
    if (!Dict)
        return {};
    if (auto* s = dynamic_cast<TSLString*>(Dict->FindObjWithName(Name)))
        return MyAnsiString(s->GetStringValue());
    return {};
}

// Null means either that the name is missing or that its entry is no dictionary; callers cannot
// tell the two apart.
TSLDictionary* DictEntry(TSLDictionary* Dict, std::string_view Name) {
    return Dict ? dynamic_cast<TSLDictionary*>(Dict->FindObjWithName(Name)) : nullptr;
}

// The info texts of a "HelpTextDict" (language -> text); empty texts are
// skipped.
void AddHelpTexts(TPropertyList& List, TSLDictionary* Dict) {
    TSLDictionary* help = DictEntry(Dict, "HelpTextDict");
    if (!help)
        return;
    for (int i = 0; i < help->GetCount(); ++i) {
        auto* s = dynamic_cast<TSLString*>(help->GetObjAtIndex(i));
        if (s && !s->GetStringValue().empty())
            List.AddInfoStringListItem(help->GetNameAtIndex(i), MyAnsiString(s->GetStringValue()));
    }
}

// The read-only property "Name" (ident 2) of a device or a service, read
// through the owner's GetStrVarProp, then the info texts of the profile's
// "HelpTextDict".
template <class TOwner>
void AddNameAndHelp(TPropertyList& List, TSLDictionary* Dict) {
    List.Add<TStringProperty>("Name").Setup(
        [](TObject* AObj, int AId) -> MyAnsiString {
            auto* owner = dynamic_cast<TOwner*>(AObj);
            return owner ? owner->GetStrVarProp(AId) : MyAnsiString();
        },
        nullptr, 2);
    AddHelpTexts(List, Dict);
}

// A device cannot work without these: the error of one of them ends its
// start. The status service fails when the drive does not answer its status
// requests (or a service it needs is missing); without it the parameter
// service would wait for it, and every telegram of the start would queue
// behind the unanswered polls.
bool IsCriticalService(const MyAnsiString& Name) {
    return ansi::SameText(Name, "OvraService") || ansi::SameText(Name, "ModuleService") ||
        ansi::SameText(Name, "StatusService") || ansi::SameText(Name, "ParameterService");
}

} // namespace

TDeviceManager* DeviceManager() noexcept {
    return GDeviceManager;
}

void SetDeviceManager(TDeviceManager* Manager) noexcept {
    GDeviceManager = Manager;
}

// dstGoingOffline and dstDestroyed have no case and give "Unknown", so this is also what the
// variable "DeviceStatus" reads while a device goes offline.
const char* DeviceStateText(TDeviceState State) {
    switch (State) {
    case dstStopped: return "Stopped";
    case dstStarting: return "Starting";
    case dstStarted: return "Started";
    case dstStopping: return "Stopping";
    case dstError: return "Error";
    default: return "Unknown";
    }
}

const char* DeviceTypeText(TDeviceType Type) {
    switch (Type) {
    case dtOnline: return "Online";
    case dtOffline: return "Offline";
    case dtArchive: return "Archive";
    case dtConnectionLost: return "Connection Lost";
    default: return "Unknown";
    }
}

// dsDisabled and dsGoingOffline give "Unknown", which GetStrVar passes on for the variable
// "ServiceStatus".
const char* ServiceStatusText(TDeviceServiceStatus Status) {
    switch (Status) {
    case dsStopped: return "Stopped";
    case dsStarting: return "Starting";
    case dsStarted: return "Started";
    case dsStopping: return "Stopping";
    case dsError: return "Error";
    default: return "Unknown";
    }
}

MyAnsiString UpperCaseText(const MyAnsiString& Text) {
    MyAnsiString out(Text);
    // The cast to unsigned char keeps characters above 127 from reaching UpCase as negative
    // numbers where char is signed.
    for (char& c : out)
        c = static_cast<char>(ansi::UpCase(static_cast<unsigned char>(c)));
    return out;
}

// Each level contains the bits of the levels below it (1, 3, 7, 15), and the callers here compare
// with >=. For example "service" gives 7, which passes a minimum of 3 but not one of 15. The case
// of the name does not matter; an unknown name gives 0.
int32_t UserPermission(const MyAnsiString& UserName) {
    const MyAnsiString user = UpperCaseText(UserName);
    if (user == "GUEST")
        return 1;
    if (user == "USER")
        return 3;
    if (user == "SERVICE")
        return 7;
    if (user == "DEVELOPER")
        return 15;
    return 0;
}

// Follows the parts of a path separated by backslashes, one dictionary level per part. For "A\B"
// the first turn looks up "A" and sets start to 2; the second finds no further separator, looks up
// "B" and leaves the loop. A part that is missing or no dictionary makes the result null.
TSLDictionary* DictionaryAtPath(TSLDictionary* Root, const MyAnsiString& Path) {
    TSLDictionary* dict = Root;
    size_t start = 0;
    while (dict) {
        const size_t end = Path.find('\\', start);
        const std::string_view part = std::string_view(Path).substr(start, end == MyAnsiString::npos ? MyAnsiString::npos : end - start);
        // Empty parts are passed over: a leading, doubled or trailing backslash changes nothing,
        // and an empty path returns Root itself.
        if (!part.empty())
            dict = dynamic_cast<TSLDictionary*>(dict->FindObjWithName(part));
        if (end == MyAnsiString::npos)
            break;
        start = end + 1;
    }
    return dict;
}

// ------------------------------------------------------------------ service clients

void TDeviceServiceClient::Notify() {
    if (FOnNotify && FOwner)
        FOnNotify(*FOwner);
}

void TDeviceServiceClient::Release() {
    if (FOwner)
        FOwner->ReleaseClient(*this); // frees this object
}

// ------------------------------------------------------------------ services

void TDeviceService::CreateServiceModel(int ImageIndex, TApplicationViewFactory* View) {
    FModel = &TModelItem::Create(FOwner->Owner().ModelManager(), this);
    MyAnsiString caption;
    bool visible = false;
    if (FProfDict) {
        if (auto* c = dynamic_cast<TSLString*>(FProfDict->FindObjWithName("Caption")))
            caption = c->GetStringValue();
        // Without a boolean "Visible" in the profile the item stays hidden.
        if (auto* v = dynamic_cast<TSLBoolean*>(FProfDict->FindObjWithName("Visible")))
            visible = v->GetBooleanValue();
    }
    FModel->SetCaption(caption);
    FModel->SetVisible(visible);
    // Remembered apart from the model's own flag, so that GetNodeVisibleForUser keeps an item
    // hidden that the profile hides, whatever the user may read or write.
    FShownByDesign = visible;
    FModel->SetImageIndex(ImageIndex);
    FModel->SetView(View);
    FOwner->Model().AddChild(*FModel);
}

TDeviceService::TDeviceService(TDevice& AOwner, TSLDictionary* AProfDict) : FOwner(&AOwner), FProfDict(AProfDict) {
    if (FProfDict && FProfDict->GetNameExists("Caption"))
        FCaption = StrEntry(FProfDict, "Caption");
    FPropList.SetObjType("Service");
    AddNameAndHelp<TDeviceService>(FPropList, FProfDict);
}

TDeviceService::~TDeviceService() {
    // Clients still registered are let go; they must not call back.
    for (auto& client : FClientList)
        client->SetOnNotify(nullptr);
    FClientList.clear();
}

// The base class knows no variables of its own: the found flag stays false and GetStrVar goes on
// to its built-in names.
void TDeviceService::DoGetStrVar(const MyAnsiString&, MyAnsiString&, bool&) {
}

// Nothing to wait for in the base class, so StepGoingOffline moves on to the next service in the
// same step.
void TDeviceService::ChangeToOffline(bool& Wait) {
    Wait = false;
}

// DoGetStrVar is asked first, so a derived class can add variables and also replace the built-in
// ones below. An unknown name gives "", which looks the same as a variable that is empty.
MyAnsiString TDeviceService::GetStrVar(const MyAnsiString& VarName) {
    MyAnsiString value;
    bool found = false;
    DoGetStrVar(VarName, value, found);
    if (found)
        return value;
    if (ansi::SameText(VarName, "ServiceStatus"))
        return ServiceStatusText(FServiceStatus);
    if (ansi::SameText(VarName, "ServiceName"))
        return FName;
    if (ansi::SameText(VarName, "DeviceName"))
        return FOwner->Name();
    return {};
}

// The status is stored before the callback runs, because the device reads it back in
// ServiceStatusChange and again in its next step.
void TDeviceService::SetServiceStatus(TDeviceServiceStatus Value) {
    FServiceStatus = Value;
    if (FOnServiceStatusChange)
        FOnServiceStatusChange(*this);
}

bool TDeviceService::GetHasReadPermission() const {
    return FOwner->GetUserPermission() >= FMinReadPermission;
}

// Either permission is enough to show the node, but a service that is disabled or in error stays
// hidden for all users.
bool TDeviceService::GetNodeVisibleForUser() const {
    if (!FShownByDesign || FServiceStatus == dsDisabled || FServiceStatus == dsError)
        return false;
    return GetHasReadPermission() || GetHasWritePermission();
}

bool TDeviceService::GetHasWritePermission() const {
    return FOwner->GetUserPermission() >= FMinWritePermission;
}

// The service owns the client. The reference holds until the client's Release or the end of the
// service, whichever comes first.
TDeviceServiceClient& TDeviceService::CreateServiceClient() {
    FClientList.push_back(std::make_unique<TDeviceServiceClient>(*this));
    return *FClientList.back();
}

void TDeviceService::ReleaseClient(TDeviceServiceClient& Item) {
    // Clients are told apart by address; one that is not in the list is left alone.
    auto it = std::find_if(FClientList.begin(), FClientList.end(), [&](const auto& c) { return c.get() == &Item; });
    if (it != FClientList.end())
        FClientList.erase(it);
}

void TDeviceService::NotifyClients() {
    // A client may release itself in its handler: walk a snapshot.
    std::vector<TDeviceServiceClient*> clients;
    for (auto& c : FClientList)
        clients.push_back(c.get());
    for (TDeviceServiceClient* c : clients) {
        // The snapshot holds plain pointers, and a handler may have released a client further on.
        // The pointer is only compared with the live list, not followed, until the client is known
        // to be there still.
        const bool still = std::any_of(FClientList.begin(), FClientList.end(), [&](const auto& x) { return x.get() == c; });
        if (still)
            c->Notify();
    }
}

// Ident 2 is the property "Name" that AddNameAndHelp registers; other idents give "".
MyAnsiString TDeviceService::GetStrVarProp(int Ident) const {
    return Ident == 2 ? FCaption : MyAnsiString();
}

// Logs the reason before the status changes, so that the log explains the error before the device
// reacts to it. An empty Reason leaves out the colon as well.
void TDeviceService::StartFailed(const MyAnsiString& Reason) {
    LogError("couldn't start " + FName + (Reason.empty() ? MyAnsiString() : ": " + Reason));
    SetServiceStatus(dsError);
}

// ------------------------------------------------------------------ device clients

void TDeviceClient::Release() {
    // FDevice is cleared before the request goes out, which makes a second Release do nothing.
    if (!FDevice)
        return;
    TDevice* device = FDevice;
    FDevice = nullptr;
    device->ClientRequest(*this);
}

// ------------------------------------------------------------------ devices

bool TDevice::SameName(const MyAnsiString& A, const MyAnsiString& B) {
    return ansi::SameText(A, B);
}

TDevice::TDevice(TDeviceManager& AOwner, MyAnsiString AName, TSLDictionary* AProfDict)
    : FOwner(&AOwner), FName(std::move(AName)), FProfDict(AProfDict) {
    FDriveAnchor = NewDriveAnchor(*this);
    // The three names are compared exactly, case included. With other text, or none, FDeviceType
    // keeps the value it was initialised with.
    const MyAnsiString type = StrEntry(FProfDict, "DeviceType");
    if (type == "Online")
        FDeviceType = dtOnline;
    else if (type == "Offline")
        FDeviceType = dtOffline;
    else if (type == "Archive")
        FDeviceType = dtArchive;

    FModel = &TModelItem::Create(FOwner->ModelManager(), this);
    FModel->SetCaption(FName);
    FModel->SetImageIndex(87);
    // The handler captures this device, so the destructor takes it off the model again before it
    // releases the model.
    FModel->SetOnGetStrVar([this](const MyAnsiString& AVarName, MyAnsiString& AValue) { AValue = GetStrVar(AVarName); });
    FModel->SetView(FOwner->DeviceInfoFormFactory());

    FWorkTask = std::make_unique<TMxTask>("DeviceManager");
    FWorkTask->SetOnExecute([this](TMxTask& Sender) { Work(Sender); });
    FWorkTask->Start();

    FVarDict = MakeRef<TSLDictionary>();
    // The variables of the profile go through SetStrVar, which upper-cases "UserName" and puts new
    // strings into FVarDict. Later changes of a variable therefore do not write back into the
    // profile.
    if (TSLDictionary* vars = DictEntry(FProfDict, "DevVars"))
        for (int i = 0; i < vars->GetCount(); ++i)
            if (auto* s = dynamic_cast<TSLString*>(vars->GetObjAtIndex(i)))
                SetStrVar(vars->GetNameAtIndex(i), MyAnsiString(s->GetStringValue()));

    // Needs FDeviceType, so it has to follow the evaluation of the profile above.
    FPropList.SetObjType(FDeviceType == dtOnline ? "Drive (Online)" : "Offline Drive Configuration");
    AddNameAndHelp<TDevice>(FPropList, FProfDict);
}

TDevice::~TDevice() {
    // Its handles first, while everything is still there: none reaches the
    // device any more, and their holders let go of it (a service client
    // disconnects from its service).
    DriveGoing(*FDriveAnchor, true);
    // The work task first: no step of it runs on a half-destroyed device.
    FWorkTask.reset();
    FState = dstDestroyed;
    // A response still pending is dropped: nobody is called back about a device that is being
    // destroyed.
    FRespProc = nullptr;
    FCurrentService = nullptr;
    // The services go last first, each ending its own tasks.
    while (!ServiceList.empty()) {
        // Taken off before the service is freed, so that a status change during its end does not
        // call into a device that is half gone.
        ServiceList.back().second->FOnServiceStatusChange = nullptr;
        ServiceList.pop_back();
    }
    ClientList.clear();
    if (FModel) {
        // The model item may have other users after the release, so both ways back to this device
        // are cut first.
        FModel->SetOnGetStrVar(nullptr);
        FModel->SetData(nullptr);
        FModel->Release();
        FModel = nullptr;
    }
}

void TDevice::CreateServices() {
    auto* services = FProfDict ? dynamic_cast<TSLArray*>(FProfDict->FindObjWithName("Services")) : nullptr;
    if (!services)
        return;
    // Services are created in the order of the profile. That is also the order in which they
    // start; stopping and going offline run through the list backwards.
    for (int i = 0; i < services->GetCount(); ++i) {
        // Each entry has its own try block: a bad entry, an unknown class or a missing profile is
        // logged, and the remaining services are still created.
        try {
            auto* entry = dynamic_cast<TSLDictionary*>(services->GetObjAtIndex(i));
            if (!entry)
                throw Exception(ansi::Fmt("TDevice.CreateServices: entry %d of the services of device '%s' is no dictionary", i,
                                          FName.c_str()));
            const MyAnsiString name = entry->GetStrWithName("Name");
            const MyAnsiString path = entry->GetStrWithName("Profile");
            CreateService(name, FOwner->LookupProfile(path));
        } catch (const std::exception& e) {
            LogError(e.what());
        }
    }
}

TDeviceService& TDevice::CreateService(const MyAnsiString& AName, TSLDictionary* AProfDict) {
    if (ServiceExists(AName))
        throw Exception(Msg("TDevice.CreateService: device '%s' has already a service with name '%s'", FName, AName));
    // Two names are at work: the "Name" entry of the service's profile selects the class, while
    // AName is what the service is called within this device.
    const TDeviceServiceClass& cls = FOwner->GetServiceClass(StrEntry(AProfDict, "Name"));
    std::unique_ptr<TDeviceService> service = cls(*this, AProfDict);
    if (!service)
        throw Exception(Msg("TDevice.CreateService: the class of service '%s' created nothing", AName));
    // Set before Initialize, so that the service already knows its name there.
    service->FName = AName;
    service->Initialize();
    // Connected only after Initialize, so status changes made in there do not reach the device.
    // The list comes last: if Initialize throws, the service is freed and the device keeps no
    // trace of it.
    service->FOnServiceStatusChange = [this](TDeviceService& Sender) { ServiceStatusChange(Sender); };
    ServiceList.emplace_back(AName, std::move(service));
    return *ServiceList.back().second;
}

// Names are compared without regard to case. A missing service raises an exception; ask
// ServiceExists first where that is a normal case.
TDeviceService& TDevice::GetService(const MyAnsiString& AServiceName) const {
    for (const auto& [name, service] : ServiceList)
        if (SameName(name, AServiceName))
            return *service;
    throw Exception(Msg("TDevice.GetService: service with name '%s' not found", AServiceName));
}

bool TDevice::ServiceExists(const MyAnsiString& AServiceName) const {
    return std::any_of(ServiceList.begin(), ServiceList.end(), [&](const auto& s) { return SameName(s.first, AServiceName); });
}

TDeviceService& TDevice::GetServiceWithIndex(int Index) const {
    if (Index < 0 || Index >= GetServiceCount())
        throw Exception(ansi::Fmt("TDevice.GetServiceWithIndex: index %d out of bounds", Index));
    return *ServiceList[static_cast<size_t>(Index)].second;
}

std::vector<MyAnsiString> TDevice::UnsavedWork() const {
    std::vector<MyAnsiString> out;
    for (const auto& [name, service] : ServiceList) {
        std::vector<MyAnsiString> w = service->UnsavedWork();
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

// The plain comparison works because SetStrVar stores "UserName" in upper case.
bool TDevice::IsDeveloper() const {
    return GetStrVar("UserName") == "DEVELOPER";
}

// Only prepares the start and returns; the work task does the rest, and RespProc is called once
// the device is started or in error. A device in dstError is refused here: it has to go through
// ShutDownServices first to get back to dstStopped.
void TDevice::StartUpServices(TDeviceResponse RespProc) {
    if (FState != dstStopped)
        throw Exception("TDevice.StartupServices: device not ready");
    FRespProc = std::move(RespProc);
    FCurrentServiceIndex = 0;
    FCurrentService = nullptr;
    RetryCounter = 0;
    RetryRequest = false;
    FState = dstStarting;
    // Raised last, when the fields the step reads are all set.
    FWorkSignal.SetReady(true);
}

// Also accepts a device whose start failed, so that the services which did start are stopped
// again. RespProc is called from the step in dstStopped.
void TDevice::ShutDownServices(TDeviceResponse RespProc) {
    if (FState != dstStarted && FState != dstError)
        throw Exception("TDevice.ShutDownServices: device not ready");
    FRespProc = std::move(RespProc);
    // Begins with the last service, so that services go down in the reverse order of their start.
    // Without services this is -1, and the first step finds the pass complete.
    FCurrentServiceIndex = GetServiceCount() - 1;
    FCurrentService = nullptr;
    RetryCounter = 0;
    RetryRequest = false;
    if (IsDeveloper())
        LogInfo(MyAnsiString("ShutDownServices: leaving the state ") + DeviceStateText(FState));
    // An offline or archive device has no login to end; a device whose connection is lost still
    // counts as logged in.
    const bool loggedIn = FDeviceType != dtOffline && FDeviceType != dtArchive;
    FState = dstStopping;
    FWorkSignal.SetReady(true);
    for (auto& [name, service] : ServiceList)
        service->LogoutBegins();
    // The logout begins here, not when the device is freed: from now on no
    // request of the drive's services or of a handle's holder goes out
    // (Leaving: the actors hold them back), and what a
    // script or window holds of the drive lets go of it now.
    if (loggedIn)
        DriveShuttingDown(*FDriveAnchor);
}

void TDevice::ChangeToOffline(TDeviceResponse RespProc, bool ASendLogout) {
    if (FState != dstStarted && FState != dstError)
        throw Exception("TDevice.ChangeToOffline: device not ready");
    FSendLogout = ASendLogout;
    FRespProc = std::move(RespProc);
    // Read before FDeviceType is overwritten in the next statement, otherwise it would always be
    // false.
    const bool loggedIn = FDeviceType != dtOffline && FDeviceType != dtArchive;
    FDeviceType = dtOffline;
    // Refreshes the caption, and has to follow the new type: both the comparison with other
    // offline devices and the text "offline" depend on it.
    FOwner->ChangeToOffline(*this);
    FCurrentServiceIndex = GetServiceCount() - 1;
    FCurrentService = nullptr;
    RetryCounter = 0;
    // The state ends as dstStarted again once StepGoingOffline has passed all services, and
    // RespProc is called from there.
    FState = dstGoingOffline;
    FWorkSignal.SetReady(true);
    for (auto& [name, service] : ServiceList)
        service->LogoutBegins();
    // The drive is logged out from here on: what a script or window holds of
    // it lets go of it now, before its services go offline.
    if (loggedIn)
        DriveGoing(*FDriveAnchor, false);
}

void TDevice::ChangeToConnectionLost(TDeviceResponse, bool ADriveSilent) {
    // Only a device that is started or in error can lose its connection. Its state stays as it is;
    // the loss shows in FDeviceType alone, and GetStrVar combines both for "DeviceStatus". The
    // response parameter is not used.
    if (FState != dstStarted && FState != dstError) {
        const char* state = FState == dstStopped ? "Stopped"
            : FState == dstStarting              ? "Starting"
            : FState == dstStopping              ? "Stopping"
            : FState == dstDestroyed             ? "Destroyed"
                                                 : "GoingOffline";
        throw Exception(ansi::Fmt("TDevice.ChangeToConnectionLost: device not ready (%s)", state));
    }
    FDeviceType = dtConnectionLost;
    FDriveSilent = ADriveSilent;
    FDriveChanged = false; // what answers now is unknown
    FWorkSignal.SetReady(true);
}

void TDevice::ChangeToConnectionRecovered(TDeviceResponse) {
    // Same states as for the loss of the connection. Setting dtOnline is enough for "DeviceStatus"
    // to read "Started" again, since FState was not touched by the loss.
    if (FState != dstStarted && FState != dstError)
        throw Exception("TDevice.ChangeToConnectionRecovered: device not ready");
    FDeviceType = dtOnline;
    FDriveChanged = false;
    FWorkSignal.SetReady(true);
}

void TDevice::ChangeToDriveChanged() {
    // Noted in any state and without an exception, unlike ChangeToConnectionLost; the type changes
    // only for a device that is started or in error. FDriveSilent is false here because something
    // does answer. Both the loss and the recovery of the connection clear the flag.
    FDriveChanged = true;
    if (FState != dstStarted && FState != dstError)
        return;
    FDeviceType = dtConnectionLost;
    FDriveSilent = false;
    FWorkSignal.SetReady(true);
}

void TDevice::SetStrVar(const MyAnsiString& AName, const MyAnsiString& Value) {
    // Stored in upper case, which IsDeveloper relies on.
    const MyAnsiString value = ansi::SameText(AName, "UserName") ? UpperCaseText(Value) : Value;
    // An existing string is changed in place. An entry of another type cannot take the value, so
    // it is removed and replaced by a string.
    if (auto* s = dynamic_cast<TSLString*>(FVarDict->FindObjWithName(AName))) {
        s->SetStringValue(value);
        return;
    }
    if (FVarDict->GetNameExists(AName))
        FVarDict->RemoveObject(AName);
    FVarDict->AddObject(AName, MakeRef<TSLString>(value).Get());
}

// Stored variables come first: one set under the name "DeviceStatus", for example, hides the
// computed text. An unknown name gives "".
MyAnsiString TDevice::GetStrVar(const MyAnsiString& AName) const {
    if (FVarDict)
        if (auto* s = dynamic_cast<TSLString*>(FVarDict->FindObjWithName(AName)))
            return MyAnsiString(s->GetStringValue());
    if (ansi::SameText(AName, "DeviceName"))
        return FName;
    if (ansi::SameText(AName, "DeviceStatus")) {
        // A started device whose drive stopped answering is not "Started":
        // whoever asks (a script that goes on with the drive) learns of it.
        if (FState == dstStarted && FDeviceType == dtConnectionLost)
            return DeviceTypeText(dtConnectionLost);
        return DeviceStateText(FState);
    }
    if (ansi::SameText(AName, "DeviceType"))
        return DeviceTypeText(FDeviceType);
    return {};
}

int32_t TDevice::GetUserPermission() const {
    return UserPermission(GetStrVar("UserName"));
}

// Builds the caption from the type and the interface. A device with caption "Axis" and ID 5 on
// port "CAN1" for user "USER" reads "Axis, ID 5 on CAN1 (USER)". Archive devices and lost
// connections give "", on which DriveNameAndPlace relies to choose its other text.
MyAnsiString TDevice::GetModelCaption() const {
    const MyAnsiString user = " (" + GetStrVar("UserName") + ")";
    switch (FDeviceType) {
    case dtOnline:
        switch (FInterfaceType) {
        case ifRS232: return FCaption + " on " + GetStrVar("PortName") + user;
        case ifCAN: return FCaption + ", ID " + std::to_string(FDeviceMACID) + " on " + GetStrVar("PortName") + user;
        case ifEthernet: return FCaption + ", IP: " + IntToIPStr(FDeviceIP) + user;
        default: return {};
        }
    case dtOffline: return FCaption + " offline" + user;
    default: return {};
    }
}

MyAnsiString TDevice::GetStrVarProp(int Ident) const {
    return Ident == 2 ? FCaption : MyAnsiString();
}

void TDevice::ServiceStatusChange(TDeviceService& Sender) {
    // Only the service the step is working on wakes the task; the others are looked at when their
    // turn comes.
    if ((FState == dstStarting || FState == dstStopping || FState == dstGoingOffline) && &Sender == FCurrentService)
        FWorkSignal.SetReady(true);
    // A critical service that fails after its turn ends the start now, not
    // when the service at work gives up too.
    else if (FState == dstStarting && Sender.ServiceStatus() == dsError && IsCriticalService(Sender.Name()))
        FWorkSignal.SetReady(true);
    // Told for each status change, whether or not it moved the device on.
    DevicesChanged();
}

void TDevice::EndStartAt(TDeviceService& Failed) {
    // Set before the neighbours fail: their status changes come back through ServiceStatusChange,
    // which would otherwise still treat the device as starting.
    FState = dstError;
    FCurrentService = nullptr;
    // A service still waiting for its neighbours would wait for good; it
    // ends in error and says why.
    for (auto& [name, other] : ServiceList)
        if (other.get() != &Failed && other->ServiceStatus() == dsStarting)
            other->StartFailed(Failed.Name() + " did not start");
    // The response comes with the next step (dstError delivers it).
    FWorkSignal.SetReady(true);
}

TDeviceClient& TDevice::GetDeviceClient() {
    ClientList.push_back(std::make_unique<TDeviceClient>(*this));
    return *ClientList.back();
}

// Does not free the client. It sets a flag and wakes the task, so the sender is still valid when
// Release returns.
void TDevice::ClientRequest(TDeviceClient& Sender) {
    const bool known = std::any_of(ClientList.begin(), ClientList.end(), [&](const auto& c) { return c.get() == &Sender; });
    if (!known)
        throw Exception("TDevice.ClientRequest: sender isn't client of this device");
    FClientReleaseRequest = true;
    FWorkSignal.SetReady(true);
}

void TDevice::Respond() {
    // Moved out and cleared before the call, so that the procedure can begin the next change with
    // a response of its own and no response is delivered twice.
    TDeviceResponse proc = std::move(FRespProc);
    FRespProc = nullptr;
    if (!proc)
        return;
    try {
        proc(*this); // may free the device: nothing of it is touched afterwards
    } catch (const std::exception& e) {
        LogError(MyAnsiString("TDevice.Work: response procedure failed: ") + e.what());
    }
}

void TDevice::Work(TMxTask& Sender) {
    // Kept to notice a change of state: the watches are told once per change and not at every
    // turn.
    const TDeviceState before = FState;
    bool gone = false;
    try {
        gone = WorkStep();
    } catch (...) {
        // The condition that raised stays until a service changes its
        // status: wait for that instead of raising at every turn.
        FWorkSignal.SetReady(false);
        Sender.WaitFor(FWorkSignal, MxInfinite);
        throw;
    }
    if (gone) {
        // The response procedure may have freed the device (and this task).
        DevicesChanged();
        return;
    }
    if (FState != before)
        DevicesChanged();
    // The wait ends at once while the signal is still raised. That is how the steps follow each
    // other without a pause; a step that has to wait for a service lowers the signal.
    if (FState != dstDestroyed)
        Sender.WaitFor(FWorkSignal, MxInfinite);
}

// Runs one step of the current state. The result is true only when a response procedure was
// called, after which the caller must not touch the device.
bool TDevice::WorkStep() {
    switch (FState) {
    case dstStarting: StepStarting(); break;
    case dstStarted:
        FWorkSignal.SetReady(false);
        if (FRespProc) {
            // Wait first: the procedure may free the device and its task.
            FWorkTask->WaitFor(FWorkSignal, MxInfinite);
            Respond();
            return true;
        }
        break;
    case dstStopping: StepStopping(); break;
    case dstStopped:
    case dstError:
        FWorkSignal.SetReady(false);
        // Stopped and failed devices end here alike, so the receiver has to look at the state to
        // learn how the change went.
        if (FRespProc) {
            FWorkTask->WaitFor(FWorkSignal, MxInfinite);
            Respond();
            return true;
        }
        break;
    case dstGoingOffline: StepGoingOffline(); break;
    case dstDestroyed: break;
    }
    return false;
}

void TDevice::StepStarting() {
    const int32_t count = GetServiceCount();
    // Looks back at the services already passed, since one of them may have failed after its turn.
    // Only critical ones end the start.
    for (int32_t i = 0; i < std::min(FCurrentServiceIndex, count); ++i) {
        auto& [name, service] = ServiceList[static_cast<size_t>(i)];
        if (service->ServiceStatus() == dsError && IsCriticalService(name)) {
            EndStartAt(*service);
            return;
        }
    }
    if (FCurrentServiceIndex < count) {
        TDeviceService& service = *ServiceList[static_cast<size_t>(FCurrentServiceIndex)].second;
        FCurrentService = &service;
        switch (service.ServiceStatus()) {
        case dsStopped:
        case dsStarting: {
            // Any call of StartUp asks for one more pass. The start is complete only after a pass
            // that found nothing left to start, or when the retries are used up.
            RetryRequest = true;
            bool wait = false;
            try {
                service.StartUp(wait);
            } catch (const std::exception& e) {
                // A service that raised will not report anything more, so there is nothing to wait
                // for: it goes into error and the pass goes on.
                wait = false;
                service.StartFailed(e.what());
            }
            if (IsDeveloper())
                LogInfo("Starting " + service.DisplayName());
            if (wait) {
                // The index stays where it is. When the status of this service changes, the same
                // service is looked at again; if it is still dsStarting, StartUp is called once
                // more, so it must bear repeated calls.
                FWorkSignal.SetReady(false);
            } else {
                ++FCurrentServiceIndex;
                FCurrentService = nullptr;
            }
            break;
        }
        case dsStarted:
        case dsDisabled: ++FCurrentServiceIndex; break;
        case dsError:
            if (IsCriticalService(service.Name())) {
                EndStartAt(service);
            } else {
                // A service that is not critical may fail without ending the start; the device
                // then runs without it.
                ++FCurrentServiceIndex;
                FWorkSignal.SetReady(true);
            }
            break;
        case dsStopping:
        case dsGoingOffline: throw Exception("TDevice.Work: wrong service state");
        }
        return;
    }
    // A pass is complete.
    FCurrentService = nullptr;
    FCurrentServiceIndex = 0;
    // RetryRequest tells whether the pass called StartUp at all. The counter limits the passes:
    // with 2 services it goes from 0 to 3, which makes at most 4 passes. Repeating them lets a
    // service start that needed one further down the list.
    if (RetryRequest && RetryCounter <= count) {
        ++RetryCounter;
        RetryRequest = false;
        return;
    }
    // The retries are over. What is neither started nor disabled is put into error, so that no
    // service stays in dsStarting in a started device.
    for (auto& [name, service] : ServiceList) {
        const TDeviceServiceStatus s = service->ServiceStatus();
        if (s != dsStarted && s != dsDisabled) {
            service->SetServiceStatus(dsError);
            LogError("Service " + name + " not started!");
        }
    }
    FState = dstStarted;
}

void TDevice::StepStopping() {
    const int32_t count = GetServiceCount();
    // The index ran below the first service, so a pass is complete. As with the start, passes are
    // repeated while ShutDown was called in the last one, up to the same limit; after that the
    // device counts as stopped, whatever its services say.
    if (FCurrentServiceIndex < 0) {
        FCurrentService = nullptr;
        FCurrentServiceIndex = count - 1;
        if (RetryRequest && RetryCounter <= count) {
            ++RetryCounter;
            RetryRequest = false;
        } else {
            FState = dstStopped;
        }
        return;
    }
    TDeviceService& service = *ServiceList[static_cast<size_t>(FCurrentServiceIndex)].second;
    FCurrentService = &service;
    const TDeviceServiceStatus s = service.ServiceStatus();
    // Relies on the order in which TDeviceServiceStatus declares its values: those before
    // dsStarted have nothing to shut down. A new value has to be placed with this in mind, here
    // and in StepGoingOffline.
    if (s < dsStarted) {
        --FCurrentServiceIndex;
        return;
    }
    if (s == dsGoingOffline)
        throw Exception("TDevice.Work: wrong service state");
    RetryRequest = true;
    bool wait = false;
    try {
        service.ShutDown(wait);
    } catch (const std::exception& e) {
        // A failing service must not hold up the logout: the error is logged and the turn passes
        // to the service before it.
        wait = false;
        LogError("couldn't stop " + service.Name() + ": " + e.what());
    }
    if (IsDeveloper())
        LogInfo("Stopping " + service.DisplayName());
    if (wait)
        FWorkSignal.SetReady(false);
    else
        --FCurrentServiceIndex;
}

void TDevice::StepGoingOffline() {
    // One pass is enough here, there are no retries. The device ends as dstStarted, now with the
    // type dtOffline, and the next step delivers the response.
    if (FCurrentServiceIndex < 0) {
        FCurrentService = nullptr;
        FState = dstStarted;
        return;
    }
    TDeviceService& service = *ServiceList[static_cast<size_t>(FCurrentServiceIndex)].second;
    FCurrentService = &service;
    const TDeviceServiceStatus s = service.ServiceStatus();
    if (s < dsStarted) {
        --FCurrentServiceIndex;
        return;
    }
    if (s == dsGoingOffline) {
        // Looked at again once its status changes.
        FWorkSignal.SetReady(false);
        return;
    }
    bool wait = false;
    try {
        service.ChangeToOffline(wait);
    } catch (const std::exception& e) {
        wait = false;
        LogError("couldn't take " + service.Name() + " offline: " + e.what());
    }
    if (wait)
        FWorkSignal.SetReady(false);
    else
        --FCurrentServiceIndex;
}

// ------------------------------------------------------------------ manager

TDeviceManager::TDeviceManager(TSLDictionary* AProfDict, TRegistryLookup Lookup)
    : FProfDict(AProfDict), FLookup(std::move(Lookup)) {
    FDevManProvider = std::make_unique<TServiceProvider>(nullptr, "Device Manager");
    FModelManager = std::make_unique<TModelManager>();
    TModelItem& root = FModelManager->Root();
    root.SetCaption("Project");
    root.SetImageIndex(13);
    root.SetUserType(AllUsers);
}

TDeviceManager::~TDeviceManager() {
    // The devices go while the manager still exists, because each refers to it and to its models.
    // The one created last goes first.
    while (!DeviceList.empty())
        DeviceList.pop_back();
    // Another manager may have been set in the meantime; it must stay in place.
    if (GDeviceManager == this)
        GDeviceManager = nullptr;
}

void TDeviceManager::SetProjectInfoFormFactory(TApplicationViewFactory* Value) {
    FProjectInfoFormFactory = Value;
    FModelManager->Root().SetView(Value);
}

void TDeviceManager::RegisterServiceClass(const MyAnsiString& AName, TDeviceServiceClass AClass) {
    // Keeps the list sorted by name without regard to case. The lower bound is the first entry not
    // less than AName, so a duplicate can only be at that position.
    auto it = std::lower_bound(ServiceClassList.begin(), ServiceClassList.end(), AName,
                               [](const auto& e, const MyAnsiString& n) { return ansi::CompareText(e.first, n) < 0; });
    if (it != ServiceClassList.end() && ansi::SameText(it->first, AName))
        throw Exception(Msg("TDeviceManager.RegisterDeviceService: service with name '%s' already registered", AName));
    ServiceClassList.emplace(it, AName, std::move(AClass));
}

// The reference points into the list of classes. An unknown name raises an exception, which
// CreateServices logs for the service concerned.
const TDeviceServiceClass& TDeviceManager::GetServiceClass(const MyAnsiString& AName) const {
    for (const auto& [name, cls] : ServiceClassList)
        if (ansi::SameText(name, AName))
            return cls;
    throw Exception(Msg("TDeviceManager.GetServiceClass: a service with name '%s' ist not registered", AName));
}

bool TDeviceManager::ServiceClassExists(const MyAnsiString& AName) const {
    return std::any_of(ServiceClassList.begin(), ServiceClassList.end(),
                       [&](const auto& e) { return ansi::SameText(e.first, AName); });
}

// Gives -1 for an unknown name, which the callers test for.
int TDeviceManager::IndexOfDevice(const MyAnsiString& AName) const {
    for (size_t i = 0; i < DeviceList.size(); ++i)
        if (ansi::SameText(DeviceList[i].first, AName))
            return static_cast<int>(i);
    return -1;
}

// Only builds the device from its entry under "Profiles". Its services are neither created nor
// started here: CreateServices and StartUpServices follow as calls of their own.
TDevice& TDeviceManager::CreateDevice(const MyAnsiString& AName, const MyAnsiString& AProfile) {
    if (IndexOfDevice(AName) >= 0)
        throw Exception(Msg("TDeviceManager.CreateDevice: device with name '%s' already exists", AName));
    TSLDictionary* profiles = DictEntry(FProfDict, "Profiles");
    if (!profiles)
        throw Exception("TDeviceManager.CreateDevice: no device profiles defined in registry");
    TSLDictionary* profile = DictEntry(profiles, AProfile);
    if (!profile)
        throw Exception(Msg("TDeviceManager.CreateDevice: profile with name '%s' doesn't exist", AProfile));
    auto device = std::make_unique<TDevice>(*this, AName, profile);
    device->FProfileName = AProfile;
    DeviceList.emplace_back(AName, std::move(device));
    return *DeviceList.back().second;
}

// A device that is not in the list is ignored, so calling this twice for one device is only a
// matter of the address. The reference is invalid once the call returns.
void TDeviceManager::DestroyDevice(TDevice& ADevice) {
    auto it = std::find_if(DeviceList.begin(), DeviceList.end(), [&](const auto& d) { return d.second.get() == &ADevice; });
    if (it == DeviceList.end())
        return;
    FDevManProvider->BeginUpdate();
    // Taken out of the list before it is freed, so that a lookup by name during its destruction no
    // longer finds it.
    std::unique_ptr<TDevice> device = std::move(it->second);
    DeviceList.erase(it);
    TModelItem& root = FModelManager->Root();
    // The model item leaves the tree while it still exists; the destructor of the device releases
    // it.
    if (root.IndexOfChild(device->Model()) >= 0)
        root.RemoveChild(device->Model());
    device.reset();
    UpdateRequest = true;
    FDevManProvider->EndOfUpdate();
    DevicesChanged();
}

TDevice& TDeviceManager::GetDevice(const MyAnsiString& ADeviceName) const {
    const int i = IndexOfDevice(ADeviceName);
    if (i < 0)
        throw Exception(Msg("TDeviceManager.GetDevice: device with name '%s' not found", ADeviceName));
    return *DeviceList[static_cast<size_t>(i)].second;
}

bool TDeviceManager::DeviceExists(const MyAnsiString& ADeviceName) const {
    return IndexOfDevice(ADeviceName) >= 0;
}

TDevice& TDeviceManager::GetDeviceAtIndex(int Index) const {
    if (Index < 0 || Index >= GetDeviceCount())
        throw Exception("TDeviceManager.GetDeviceAtIndex: index out of bounds");
    return *DeviceList[static_cast<size_t>(Index)].second;
}

TDeviceService& TDeviceManager::GetService(const MyAnsiString& ADeviceName, const MyAnsiString& AServiceName) const {
    return GetDevice(ADeviceName).GetService(AServiceName);
}

// Unlike GetService, an unknown device is not an error here but simply gives false.
bool TDeviceManager::ServiceExists(const MyAnsiString& ADeviceName, const MyAnsiString& AServiceName) const {
    const int i = IndexOfDevice(ADeviceName);
    return i >= 0 && DeviceList[static_cast<size_t>(i)].second->ServiceExists(AServiceName);
}

bool TDeviceManager::GetDeviceOnlineExists() const {
    return std::any_of(DeviceList.begin(), DeviceList.end(), [](const auto& d) { return d.second->DeviceType() == dtOnline; });
}

void TDeviceManager::SetDeviceCaption(const MyAnsiString& DeviceName, const MyAnsiString& DeviceCaption) {
    // Each BeginUpdate needs its EndOfUpdate, also when an exception leaves the function; hence
    // the handler below that ends the update and raises again.
    FDevManProvider->BeginUpdate();
    try {
        const int index = IndexOfDevice(DeviceName);
        if (index < 0)
            throw Exception(Msg("TDeviceManager.ChangeDeviceName: device with name '%s' not found", DeviceName));
        TDevice& device = *DeviceList[static_cast<size_t>(index)].second;
        MyAnsiString caption = DeviceCaption;
        if (device.DeviceType() == dtOffline)
            for (const auto& [name, other] : DeviceList)
                if (other.get() != &device && other->DeviceType() == dtOffline && other->Caption() == caption)
                    caption += "(1)";
        // Has to be set first, since GetModelCaption builds its text from it.
        device.FCaption = caption;
        device.Model().SetCaption(device.GetModelCaption());
    } catch (...) {
        FDevManProvider->EndOfUpdate();
        throw;
    }
    FDevManProvider->EndOfUpdate();
}

void TDeviceManager::ChangeToOffline(TDevice& ADevice) {
    // Sets the caption the device already has, to run it through the rules for offline devices and
    // to renew the text of the model item.
    SetDeviceCaption(ADevice.Name(), ADevice.Caption());
}

TSLDictionary* TDeviceManager::LookupProfile(const MyAnsiString& Path) const {
    // A lookup passed to the constructor takes the place of the program registry entirely; the
    // registry is not asked as well when that lookup finds nothing.
    TSLDictionary* dict = FLookup ? FLookup(Path) : ProgramRegistry().GetDictKey(Path);
    if (!dict)
        throw Exception(Msg("TDeviceManager.LookupProfile: no service profile at '%s'", Path));
    return dict;
}

// ------------------------------------------------------------------ watches

namespace {

std::mutex WatchLock;
// Callers must hold WatchLock. The list is created at first use and never freed, so it is not
// destroyed at program end while something may still use it.
std::vector<std::pair<const void*, std::function<void()>>>& Watches() {
    static auto* w = new std::vector<std::pair<const void*, std::function<void()>>>();
    return *w;
}

} // namespace

// Holds one watch per key: setting it again replaces the procedure instead of adding a second
// call. A watch serves for one change only and has to be set anew afterwards.
void WatchNextDeviceChange(const void* Key, std::function<void()> Proc) {
    std::lock_guard lock(WatchLock);
    for (auto& [key, proc] : Watches())
        if (key == Key) {
            proc = std::move(Proc);
            return;
        }
    Watches().emplace_back(Key, std::move(Proc));
}

void CancelDeviceWatch(const void* Key) {
    std::lock_guard lock(WatchLock);
    // Removes only watches still in the list. One that a running DevicesChanged has already taken
    // out is called all the same.
    std::erase_if(Watches(), [Key](const auto& w) { return w.first == Key; });
}

void DevicesChanged() {
    std::vector<std::pair<const void*, std::function<void()>>> due;
    {
        std::lock_guard lock(WatchLock);
        if (Watches().empty())
            return;
        // Empties the shared list in one go. A watch set by a procedure below lands in the new
        // list and waits for the next change, so it cannot keep this loop running.
        due.swap(Watches());
    }
    // Outside the lock: a watch may set the next one.
    for (auto& [key, proc] : due) {
        // One failing watch does not keep the others from being called.
        try {
            proc();
        } catch (const std::exception& e) {
            LogError(MyAnsiString("A watch of the devices failed: ") + e.what());
        }
    }
}

// Takes the model caption and cuts off the user at its end. "Axis on COM1 (USER)" has 19
// characters and " (USER)" has 7, so 12 remain: "Axis on COM1".
MyAnsiString DriveNameAndPlace(const TDevice& Device) {
    MyAnsiString label = Device.GetModelCaption();
    const MyAnsiString user = " (" + Device.GetStrVar("UserName") + ")";
    if (label.size() >= user.size() && label.compare(label.size() - user.size(), user.size(), user) == 0)
        label.resize(label.size() - user.size());
    // Both are tested because a device without a caption can still have a label, such as " on
    // COM1", which names no drive.
    if (!label.empty() && !Device.Caption().empty())
        return label;
    // No caption yet, or a drive whose connection is lost: its name and port,
    // with the address that tells it from the others on that port.
    return Device.DisplayName() + DrivePlace(Device);
}

MyAnsiString DriveMessageName(const TDevice& Device) {
    return Device.Name() + DrivePlace(Device);
}

// Starts with its own separator, so that callers append it directly to a name. With ID 3 and no
// port the result is ", ID 3 on CAN"; a device on "COM2" that is neither Ethernet nor CAN gives "
// on COM2".
MyAnsiString DrivePlace(const TDevice& Device) {
    const MyAnsiString port = Device.GetStrVar("PortName");
    // The port name counts as well as the interface type, so either of them is enough to show the
    // address.
    if (Device.InterfaceType() == ifEthernet || ansi::SameText(port, "ETH"))
        return ", IP: " + IntToIPStr(Device.DeviceIP());
    if (Device.InterfaceType() == ifCAN || ansi::SameText(port, "CAN"))
        return ", ID " + std::to_string(Device.DeviceMACID()) + " on " + (port.empty() ? MyAnsiString("CAN") : port);
    return port.empty() ? MyAnsiString() : " on " + port;
}

MyAnsiString DriveInMessage(const TDevice& Device, const MyAnsiString& InWindow) {
    // On stderr the device is called by its own name instead of the text meant for a window.
    return MessagesGoToStderr() ? DriveMessageName(Device) : InWindow;
}

MyAnsiString DriveQuestionPrefix(const TDevice& Device) {
    // With a single device there is nothing to tell apart, so the question goes without a prefix.
    return Device.Owner().GetDeviceCount() > 1 ? DriveInMessage(Device, DriveNameAndPlace(Device)) + ": "
                                               : MyAnsiString();
}

MyAnsiString DriveQuestionPrefix(const TDevice* Device) {
    // For questions that may concern no device at all: null gives no prefix.
    return Device ? DriveQuestionPrefix(*Device) : MyAnsiString();
}

} // namespace vo
