#include "scripting/ScrParSrv.h"

#include "comm/OvraResults.h"
#include "comm/ServActr.h"
#include "devices/DevMan.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "kernel/MxTLib20.h"
#include "parameters/DatTypes.h"
#include "parameters/ParSrv.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "storagelib/CtxIntf.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vo {

namespace {

using TClientState = TParameterServiceScriptObject::TClientState;
using enum TParameterServiceScriptObject::TClientState;

TDeviceService& ServiceOf(const MyAnsiString& DeviceName, const char* ServiceName) {
    TDeviceManager* m = DeviceManager();
    if (!m) throw Exception("TDeviceManager.GetDevice: device with name '" + DeviceName + "' not found");
    return m->GetService(DeviceName, ServiceName);
}

int32_t PopInt32(TContextInterface& Ctx) { return static_cast<int32_t>(Ctx.PopLongint()); }

// The service client of a script's ParameterService object: the provider's
// current client can be told as one, and by its state.
class TParameterScriptClient final : public TServiceClient {
public:
    explicit TParameterScriptClient(const TParameterServiceScriptObject& AOwner) : Owner(AOwner) {}
    const char* ClassName() const override { return "TParameterScriptClient"; }
    const TParameterServiceScriptObject& Owner;
};

} // namespace

MyAnsiString ScriptParameterTurnHolder(const TServiceProvider& Provider) {
    const auto* client = dynamic_cast<const TParameterScriptClient*>(Provider.CurrentClient());
    if (!client) return {};
    const char* what = nullptr;
    switch (client->Owner.StateHeld()) {
    case stCurrent: what = "its turn taken, no job prepared"; break;
    case stUpdate: what = "PrepareUpdate without ExecuteUpdate or DiscardUpdate"; break;
    case stModify: what = "PrepareModify without ExecuteModify or DiscardModify"; break;
    default: return {};
    }
    return MyAnsiString("a script's ParameterService holds the turn of the parameter service (") + what + ")";
}

// ---------------------------------------------------------------- ParameterService

TParameterServiceScriptObject::TParameterServiceScriptObject()
    : FServiceClient(std::make_unique<TParameterScriptClient>(*this)) {
    FServiceClient->SetOnExecute([this](TServiceClient&) { ServiceClientExecute(); });
    FServiceClient->SetOnNotify([this](TObject*) { ServiceClientNotify(); });
    // The drive goes: the provider is left while the service is still there
    // (a job prepared is discarded), and a script that waits for its turn or
    // its job goes on and is told.
    Drive.SetOnGone([this] {
        const bool waiting = FCurrentContext.Pending();
        try {
            Disconnect();
        } catch (const std::exception& e) {
            LogError(MyAnsiString("TParameterServiceScriptClass.Disconnect: ") + e.what());
        }
        if (waiting)
            FCurrentContext.Continue(this);
    });
}

TParameterService* TParameterServiceScriptObject::Served() const {
    TServiceProvider* provider = FServiceClient->ServiceProvider();
    return provider ? dynamic_cast<TParameterService*>(provider->Data()) : nullptr;
}

TParameterService* TParameterServiceScriptObject::ParameterService(std::string_view Call) const {
    if (!Drive.Bound())
        return nullptr;
    return &Drive.Service<TParameterService>("ParameterService", Call);
}

void TParameterServiceScriptObject::Connect(TDevice& Device, TParameterService& Service) {
    Disconnect();
    // (No turn is asked for: the service's own start-up connects this way.)
    FServiceClient->Connect(Service.Provider());
    Drive.Bind(Device);
    FState = stReady;
}

TParameterServiceScriptObject::~TParameterServiceScriptObject() {
    try {
        Disconnect();
    } catch (const std::exception& e) {
        LogError(MyAnsiString("TParameterServiceScriptClass.Disconnect: ") + e.what());
    }
}

TClientState TParameterServiceScriptObject::State() {
    if (FState != stIdle && !FServiceClient->GetConnected()) {
        // The service went with its device.
        FSelected.reset();
        FState = stIdle;
    }
    return FState;
}

void TParameterServiceScriptObject::Disconnect() {
    // A job left open would keep the service in its update or modify state.
    const TClientState s = State();
    if (TParameterService* service = Served()) {
        if (s == stUpdate) service->DiscardUpdate(*FServiceClient);
        if (s == stModify) service->DiscardModify(*FServiceClient);
    }
    if (FServiceClient->GetConnected()) FServiceClient->Disconnect();
    FSelected.reset();
    FState = stIdle;
}

void TParameterServiceScriptObject::Need(TClientState Required, const char* Name) {
    if (State() != Required) throw Exception(MyAnsiString(Name) + " isn't allowed in this state");
}

void TParameterServiceScriptObject::NeedRunningService(const char* Name) {
    const TParameterService* service = ParameterService(Name);
    const TDeviceServiceStatus status = service ? service->ServiceStatus() : dsStopped;
    if (status != dsStarting && status != dsStarted)
        throw Exception(MyAnsiString(Name) + ": the parameter service of the device is not started");
}

TParameter* TParameterServiceScriptObject::Select(int32_t UPID) {
    const TParameterService* service = ParameterService();
    TParameter* p = service ? service->FindParameter(UPID) : nullptr;
    if (p)
        FSelected = UPID;
    else
        FSelected.reset();
    return p;
}

TParameter& TParameterServiceScriptObject::Selected(const char* Name) const {
    const TParameterService* service = FSelected ? ParameterService(Name) : nullptr;
    TParameter* p = service ? service->FindParameter(*FSelected) : nullptr;
    if (!p) throw Exception(MyAnsiString("select parameter before using ") + Name);
    return *p;
}

// The provider's turn: held for the script, which goes on. A script that no
// longer waits (aborted) gets no turn: the provider is released at once.
void TParameterServiceScriptObject::ServiceClientExecute() {
    switch (FState) {
    case stReqWait:
        if (!FCurrentContext.Live()) {
            FCurrentContext.Continue(this); // drops the aborted run
            FServiceClient->Release();
            FState = stReady;
            return;
        }
        FServiceClient->Wait(static_cast<int32_t>(MxInfinite));
        FState = stCurrent;
        FCurrentContext.Continue(this);
        return;
    case stUpdWait:
    case stModWait:
        // A job that had nothing to send ends by handing the turn back.
        FServiceClient->Wait(static_cast<int32_t>(MxInfinite));
        JobEnded();
        return;
    default: return;
    }
}

void TParameterServiceScriptObject::ServiceClientNotify() {
    if (FState == stUpdWait || FState == stModWait) JobEnded();
}

void TParameterServiceScriptObject::JobEnded() {
    FState = stCurrent;
    // Ended within the execute call itself: the method goes on without a wait.
    if (!FCurrentContext.Pending()) return;
    if (!FCurrentContext.Continue(this)) {
        // Nobody waits for the job any more: its error can only be logged.
        const MyAnsiString error = FinishJob();
        if (!error.empty()) LogError(error);
    }
}

namespace {

// Every read or write of the job that failed, one line each, naming the
// parameter and what went wrong in words; empty when all went through.
MyAnsiString JobFailureText(const TParameterService& Service, bool Modify) {
    MyAnsiString text;
    for (const TParameterFailure& f : Modify ? Service.WriteFailures() : Service.ReadFailures())
        text += (text.empty() ? "" : "\n") + MyAnsiString(Modify ? "ExecuteModify: " : "ExecuteUpdate: ") +
            ParameterFailureText(f, Modify);
    return text;
}

} // namespace

MyAnsiString TParameterServiceScriptObject::FinishJob() {
    const TParameterService* service = Served();
    MyAnsiString failed;
    if (service) {
        // A job that met the logout of its drive is told as every call the
        // logout cut off, naming the drive; any other, failure by failure.
        const auto& failures = FModifyJob ? service->WriteFailures() : service->ReadFailures();
        if (std::any_of(failures.begin(), failures.end(),
                        [](const TParameterFailure& f) { return f.Result == OvraResLoggedOut; }))
            failed = Drive.NotDoneText(FModifyJob ? "ParameterService.ExecuteModify" : "ParameterService.ExecuteUpdate");
        else
            failed = JobFailureText(*service, FModifyJob);
    }
    FModifyJob = false;
    if (FServiceClient->GetConnected() && FServiceClient->RequestPending()) {
        FServiceClient->RequestUpdate();
        FServiceClient->Release();
    }
    FState = FServiceClient->GetConnected() ? stReady : stIdle;
    return failed;
}

MyAnsiString TParameterServiceScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"Connect", "Disconnect", "PrepareUpdate", "ExecuteUpdate",
                                        "DiscardUpdate", "PrepareModify", "ExecuteModify", "DiscardModify",
                                        "SelectParameter", "GetParameterValue", "SetParameterValue",
                                        "UpdateParameter", "GetIntValue", "GetROMValue"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

TDriveCallKind TParameterServiceScriptClass::DriveCallKind(int32_t Id) const {
    return Id == 0 ? TDriveCallKind::Binds : Id == 1 ? TDriveCallKind::Unbinds
                                                     : TDriveCallKind::Checked;
}

std::unique_ptr<TParameterServiceScriptObject> TParameterServiceScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TParameterServiceScriptObject>();
}

void TParameterServiceScriptClass::Prepare(TParameterServiceScriptObject& Obj, TContextInterface& Ctx,
                                           bool Modify) {
    const char* name = Modify ? "PrepareModify" : "PrepareUpdate";
    const auto waitSlice = [&] {
        const int64_t rest = Obj.TurnDeadline() - SteadyMilliseconds();
        Obj.WaitForService(Ctx, static_cast<int32_t>(std::clamp<int64_t>(std::min(rest, ParameterScriptWaitCheck.Milliseconds()), 0, 0x7FFFFFFE)));
    };
    if (Ctx.GetUserValue() == 0) {
        Obj.Need(stReady, name);
        Obj.NeedRunningService(name);
        Obj.ServiceClient()->Request();
        Obj.SetState(stReqWait);
        Obj.SetTurnDeadline(SteadyMilliseconds() + ParameterScriptTurnTimeout.Milliseconds());
        Ctx.SetUserValue(1);
        waitSlice();
        return;
    }
    if (Obj.State() == stReqWait) {
        // A slice of the wait ran out without the turn: wait on while the
        // service runs and the time allows, else withdraw the request.
        const TDeviceServiceStatus status = Obj.ParameterService(name)->ServiceStatus();
        const bool running = status == dsStarting || status == dsStarted;
        if (running && SteadyMilliseconds() < Obj.TurnDeadline()) {
            waitSlice();
            return;
        }
        Ctx.SetUserValue(0);
        Obj.ContinueRun(); // forgets the run, which is not waiting
        Obj.ServiceClient()->Release();
        Obj.SetState(stReady);
        if (!running)
            throw Exception(MyAnsiString(name) + ": the parameter service of the device is not started");
        const int64_t ms = ParameterScriptTurnTimeout.Milliseconds();
        throw Exception(MyAnsiString(name) + ": no turn of the parameter service within " +
                        (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
    }
    Ctx.SetUserValue(0);
    Obj.Need(stCurrent, "Request");
    if (Modify)
        Obj.ParameterService(name)->PrepareModify(*Obj.ServiceClient());
    else
        Obj.ParameterService(name)->PrepareUpdate(*Obj.ServiceClient());
    Obj.SetState(Modify ? stModify : stUpdate);
}

void TParameterServiceScriptClass::ExecuteJob(TParameterServiceScriptObject& Obj, TContextInterface& Ctx,
                                              bool Modify) {
    if (Ctx.GetUserValue() == 0) {
        Obj.Need(Modify ? stModify : stUpdate, Modify ? "ExecuteModify" : "ExecuteUpdate");
        Obj.SetState(Modify ? stModWait : stUpdWait);
        Obj.SetModifyJob(Modify);
        try {
            const char* name = Modify ? "ExecuteModify" : "ExecuteUpdate";
            if (Modify)
                Obj.ParameterService(name)->ExecuteModify(*Obj.ServiceClient());
            else
                Obj.ParameterService(name)->ExecuteUpdate(*Obj.ServiceClient());
        } catch (...) {
            Obj.SetState(Modify ? stModify : stUpdate);
            throw;
        }
        if (Obj.State() != stCurrent) {
            Ctx.SetUserValue(1);
            Obj.WaitForService(Ctx, static_cast<int32_t>(ParameterScriptWaitCheck.Milliseconds()));
            return;
        }
    }
    if (Obj.State() == (Modify ? stModWait : stUpdWait)) {
        // A slice of the wait ran out: every telegram of the job has its own
        // time-out, so the job ends while the service lives.
        Obj.WaitForService(Ctx, static_cast<int32_t>(ParameterScriptWaitCheck.Milliseconds()));
        return;
    }
    Ctx.SetUserValue(0);
    Obj.Need(stCurrent, Modify ? "ExecuteModify" : "ExecuteUpdate");
    const MyAnsiString error = Obj.FinishJob();
    if (!error.empty()) throw Exception(error);
}

void TParameterServiceScriptClass::ExecuteOnDrive(TParameterServiceScriptObject& Obj, int32_t Id,
                                                  TContextInterface& Ctx) {
    switch (Id) {
    case 0: { // Connect
        const MyAnsiString device = Ctx.PopString();
        Obj.Disconnect();
        TDeviceService& found = ServiceOf(device, "ParameterService");
        auto* service = dynamic_cast<TParameterService*>(&found);
        if (!service) throw Exception("TDevice.GetService: service with name 'ParameterService' is no parameter service");
        Obj.Connect(found.Owner(), *service);
        return;
    }
    case 1:
        Obj.Disconnect();
        Obj.Drive.Clear();
        return;
    case 2: Prepare(Obj, Ctx, false); return;
    case 3: ExecuteJob(Obj, Ctx, false); return;
    case 4:
        Obj.Need(stUpdate, "DiscardUpdate");
        Obj.ParameterService("DiscardUpdate")->DiscardUpdate(*Obj.ServiceClient());
        Obj.ServiceClient()->Release();
        Obj.SetState(stReady);
        return;
    case 5: Prepare(Obj, Ctx, true); return;
    case 6: ExecuteJob(Obj, Ctx, true); return;
    case 7:
        Obj.Need(stModify, "DiscardModify");
        Obj.ParameterService("DiscardModify")->DiscardModify(*Obj.ServiceClient());
        Obj.ServiceClient()->Release();
        Obj.SetState(stReady);
        return;
    case 8: {
        const int32_t upid = PopInt32(Ctx);
        if (Obj.State() == stIdle) throw Exception("SelectParameter isn't allowed in this state");
        Obj.Select(upid);
        return;
    }
    case 9: {
        const int32_t upid = PopInt32(Ctx);
        if (Obj.State() == stIdle) throw Exception("GetParameterValue isn't allowed in this state");
        Obj.Select(upid);
        TParameter& p = Obj.Selected("GetParameterValue");
        TValueRec v;
        p.GetScaledValue(v, UnitManager().GetUnitSystem(), p.GetDisplayModeStr());
        Ctx.PushString(v.ValueStr);
        return;
    }
    case 10: {
        // The script's string as it is, letters code page 1252 lacks kept:
        // the parameter decides whether the drive can hold it. The bytes of
        // a string without such letters (a value the drive gave, bytes the
        // script made) stay as they are.
        const TDriveText text = DriveTextOfKept(Ctx.PopKeptString());
        const int32_t upid = PopInt32(Ctx);
        Obj.Need(stModify, "SetParameterValue");
        Obj.Select(upid);
        TParameter& p = Obj.Selected("SetParameterValue");
        // The modify job passes over a parameter the drive cannot write
        // without a word: the script is told here, and the value it holds
        // stays the drive's.
        if (p.UPID() < PseudoUPID && !(p.AddrUsage() & (AddrRomWrite | AddrRamWrite)))
            throw Exception("SetParameterValue: parameter " + p.Caption() + " (UPID " +
                            HexText(static_cast<unsigned>(p.UPID()), 4) + "h) is read only: it cannot be written");
        // A text the drive cannot hold as given is refused whole, with the
        // window's words, and nothing is queued: never cut, never "?".
        if (const MyAnsiString refusal = TextRefusal(p, text); !refusal.empty())
            throw Exception(refusal);
        p.SetScaledValue(text.FBytes, UnitManager().GetUnitSystem(), p.GetDisplayModeStr());
        p.Modify(*Obj.ServiceClient());
        return;
    }
    case 11: {
        const int32_t upid = PopInt32(Ctx);
        Obj.Need(stUpdate, "UpdateParameter");
        Obj.Select(upid);
        TParameter& p = Obj.Selected("UpdateParameter");
        // The service reads only what it holds no valid value of: the value
        // is made invalid first, so that the job reads it fresh.
        p.Invalidate(*Obj.ServiceClient());
        p.Update(*Obj.ServiceClient());
        return;
    }
    case 12: {
        const int32_t upid = PopInt32(Ctx);
        if (Obj.State() == stIdle) throw Exception("GetIntValue isn't allowed in this state");
        Obj.Select(upid);
        Ctx.PushLongint(Obj.Selected("GetIntValue").GetIntValue());
        return;
    }
    case 13: return; // "GetROMValue": kept for the scripts that call it; it reads nothing
    default: return; // ids outside the table do nothing
    }
}

// ---------------------------------------------------------------- UnitService

TUnitScriptObject::TUnitScriptObject() : FServiceClient(std::make_unique<TServiceClient>()) {
    Drive.SetOnGone([this] { Disconnect(); });
}

TUnitScriptObject::~TUnitScriptObject() { Disconnect(); }

void TUnitScriptObject::Connect(TDevice& Device, TUnitService& Service) {
    Disconnect();
    FServiceClient->Connect(Service.Provider());
    Drive.Bind(Device);
}

void TUnitScriptObject::Disconnect() {
    if (FServiceClient->GetConnected()) FServiceClient->Disconnect();
}

const TDeviceUnit* TUnitScriptObject::FindUnit(int32_t Id, const char* Operation) {
    if (!FServiceClient->GetConnected() || !Drive.Device())
        throw Exception(MyAnsiString("UnitService.") + Operation + ": not connected");
    return Drive.Service<TUnitService>("UnitService", MyAnsiString("UnitService.") + Operation).GetUnitWithUUID(Id);
}

const TDeviceUnit& TUnitScriptObject::Unit(int32_t Id, const char* Operation) {
    const TDeviceUnit* u = FindUnit(Id, Operation);
    if (!u) throw Exception(MyAnsiString("UnitService.") + Operation + ": unit " + std::to_string(Id) + " not found");
    return *u;
}

MyAnsiString TUnitScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"Connect", "Disconnect", "GetOffset", "GetScale", "GetBaseUnit",
                                        "GetCaption", "SetOffset", "SetScale", "SetBaseUnit", "SetCaption",
                                        "AssignUnit", "ValueToData", "DataToValue", "GetSize"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

TDriveCallKind TUnitScriptClass::DriveCallKind(int32_t Id) const {
    return Id == 0 ? TDriveCallKind::Binds : Id == 1 ? TDriveCallKind::Unbinds
                                                     : TDriveCallKind::Checked;
}

std::unique_ptr<TUnitScriptObject> TUnitScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TUnitScriptObject>();
}

void TUnitScriptClass::ExecuteOnDrive(TUnitScriptObject& Obj, int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: {
        const MyAnsiString device = Ctx.PopString();
        Obj.Disconnect();
        TDeviceService& found = ServiceOf(device, "UnitService");
        auto* service = dynamic_cast<TUnitService*>(&found);
        if (!service) throw Exception("TDevice.GetService: service with name 'UnitService' is no unit service");
        Obj.Connect(found.Owner(), *service);
        return;
    }
    case 1:
        Obj.Disconnect();
        Obj.Drive.Clear();
        return;
    case 2:
    case 3: {
        const char* op = Id == 2 ? "GetOffset" : "GetScale";
        const int32_t id = PopInt32(Ctx);
        const TUnitSystem us = StrToUnitSystem(Ctx.PopString());
        const TUnitInfo info = Obj.Unit(id, op).GetUnitInfo(us);
        Ctx.PushDouble(Id == 2 ? info.Offset : info.Scale);
        return;
    }
    case 4:
    case 13: Obj.FindUnit(PopInt32(Ctx), Id == 4 ? "GetBaseUnit" : "GetSize"); return;
    case 5: Ctx.PushString(Obj.Unit(PopInt32(Ctx), "GetCaption").Name()); return;
    default: return; // the setters and conversions do nothing
    }
}

// ---------------------------------------------------------------- class objects

TParameterServiceScriptClass& ParameterServiceScriptClass() {
    static auto* c = new TParameterServiceScriptClass();
    return *c;
}

TUnitScriptClass& UnitScriptClass() {
    static auto* c = new TUnitScriptClass();
    return *c;
}

} // namespace vo
