#pragma once
// The parameter and unit script classes. "ParameterService" reads and writes
// a drive's parameters by UPID the way the parameter views do: as a client of
// the device's parameter service it waits for its turn at the service's
// provider, prepares an update (read) or a modify (write) job, queues
// parameters, executes the job and releases the provider. Values are text in
// the parameter's display mode and the program-wide unit system, as shown to
// the user. "UnitService" reads scale, offset and caption of a device's units.
//
// "Connect" binds an object to the drive of that name, as a handle
// (scripting/ScrDrive.h); every other call reaches the drive's service
// through it anew. Once the drive is logged out every call but "Connect"
// and "Disconnect" raises "<drive> was logged out: <call> was not done";
// the object leaves the service's provider at once (a job it had prepared
// discarded while the service is still there), and a script that waits for
// its turn or its job is told.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "devices/DriveHandle.h"
#include "platform/AnsiString.h"
#include "platform/Time.h"
#include "scripting/ScrDrive.h"
#include "scripting/ScrWait.h"
#include "storagelib/SL20Cla.h"
#include <utility>

namespace vo {

class TDeviceUnit;
class TParameter;
class TParameterService;
class TServiceClient;
class TServiceProvider;
class TUnitService;

// How long a script waits at most for the parameter service's turn, and how
// often a waiting script looks whether the service still runs (a service
// that failed or stopped gives no turn and ends no job).
inline TTimeConstant ParameterScriptTurnTimeout{"ParameterServiceScript.TurnTimeout", 600000};
inline TTimeConstant ParameterScriptWaitCheck{"ParameterServiceScript.WaitCheck", 1000};

class TParameterServiceScriptObject {
public:
    // The state of the object (one byte).
    enum class TClientState : uint8_t {
        stIdle, // not connected
        stReady, // connected, provider not held
        stReqWait, // waiting for the provider's turn
        stCurrent, // the provider is held for this client
        stUpdate, // an update (read) job is being prepared
        stUpdWait, // the update job runs
        stModify, // a modify (write) job is being prepared
        stModWait // the modify job runs
    };

    TParameterServiceScriptObject();
    // Discards an open job and disconnects.
    ~TParameterServiceScriptObject();
    TParameterServiceScriptObject(const TParameterServiceScriptObject&) = delete;
    TParameterServiceScriptObject& operator=(const TParameterServiceScriptObject&) = delete;

    // Binds the object to the drive of Device, connected to its Service
    // (not yet connected: stIdle).
    void Connect(TDevice& Device, TParameterService& Service);
    // Discards an open job, leaves the provider; stIdle.
    void Disconnect();
    // The state, stIdle once the service has gone (its device destroyed).
    TClientState State();
    // Raises "<Name> isn't allowed in this state" unless in Required.
    void Need(TClientState Required, const char* Name);
    // The parameter of a master UPID becomes the selected one; nil when none.
    TParameter* Select(int32_t UPID);
    // Raises "<Name>: the parameter service of the device is not started"
    // unless the service is starting or started.
    void NeedRunningService(const char* Name);
    // The selected parameter, looked up anew; raises "select parameter
    // before using <Name>" without a selection.
    TParameter& Selected(const char* Name) const;
    // The end of a job: log refused writes, ask for an update pass, release
    // the provider; stReady. Returns the error of writes left without an
    // answer (their values are unknown and invalid now), empty when none;
    // for a job that met the logout of its drive, the drive's text of a
    // call not done ("BOX1 was logged out: ParameterService.ExecuteModify
    // was not done").
    MyAnsiString FinishJob();

    // The drive's parameter service for Call (raises when the drive went);
    // nil when the object is bound to no drive.
    TParameterService* ParameterService(std::string_view Call = "ParameterService") const;
    const std::unique_ptr<TServiceClient>& ServiceClient() const { return FServiceClient; }
    TDriveHandle Drive;
    const TScriptWaiter& CurrentContext() const { return FCurrentContext; }
    // The run waits for the service (this object is the sender) until
    // ContinueRun lets it go on or the time-out (ms) runs out.
    void WaitForService(TContextInterface& Ctx, int32_t Timeout) { FCurrentContext.Wait(Ctx, this, Timeout); }
    bool ContinueRun() { return FCurrentContext.Continue(this); }
    // The state as held, without looking whether the service is still there.
    TClientState StateHeld() const { return FState; }
    void SetState(TClientState Value) { FState = Value; }
    bool ModifyJob() const { return FModifyJob; }
    void SetModifyJob(bool Value) { FModifyJob = Value; }
    int64_t TurnDeadline() const { return FTurnDeadline; }
    void SetTurnDeadline(int64_t Value) { FTurnDeadline = Value; }

private:
    // The service the client is connected to (also while its drive goes,
    // before the service is freed), else nil.
    TParameterService* Served() const;

    std::unique_ptr<TServiceClient> FServiceClient;
    std::optional<int32_t> FSelected; // the master UPID of the selected parameter
    TScriptWaiter FCurrentContext;
    TClientState FState = TClientState::stIdle;
    bool FModifyJob = false; // the job that runs writes
    int64_t FTurnDeadline = 0; // the end of the wait for a turn (steady ms)
    void ServiceClientExecute();
    void ServiceClientNotify();
    void JobEnded();
};

// 13 methods: 0 "Connect", 1 "Disconnect", 2 "PrepareUpdate",
// 3 "ExecuteUpdate", 4 "DiscardUpdate", 5 "PrepareModify", 6 "ExecuteModify",
// 7 "DiscardModify", 8 "SelectParameter", 9 "GetParameterValue",
// 10 "SetParameterValue", 11 "UpdateParameter", 12 "GetIntValue". (No
// "GetROMValue": it could only have done nothing, so a script that calls it
// is told that the object has no such method.)
class TParameterServiceScriptClass : public TDriveScriptClass<TParameterServiceScriptObject> {
public:
    TParameterServiceScriptClass() : TDriveScriptClass("TParameterServiceScriptClass", "ParameterService") {}
    MyAnsiString GetMethodName(int32_t Id) override;
    TScriptDriveBinding DriveBinding() const override { return TScriptDriveBinding::BoundByMethod; }
    MyAnsiString BindMethod() const override { return "Connect"; }
    TDriveCallKind DriveCallKind(int32_t Id) const override;

protected:
    std::unique_ptr<TParameterServiceScriptObject> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TParameterServiceScriptObject& Obj) const override { return Obj.Drive; }
    void ExecuteOnDrive(TParameterServiceScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override;

private:
    void Prepare(TParameterServiceScriptObject& Obj, TContextInterface& Ctx, bool Modify);
    void ExecuteJob(TParameterServiceScriptObject& Obj, TContextInterface& Ctx, bool Modify);
};

class TUnitScriptObject {
public:
    TUnitScriptObject();
    ~TUnitScriptObject();
    TUnitScriptObject(const TUnitScriptObject&) = delete;
    TUnitScriptObject& operator=(const TUnitScriptObject&) = delete;

    // Binds the object to the drive of Device, connected to its Service.
    void Connect(TDevice& Device, TUnitService& Service);
    void Disconnect();
    // The unit of an id; Operation names the method in the errors
    // "UnitService.<Operation>: not connected" and "UnitService.<Operation>:
    // unit <id> not found".
    const TDeviceUnit& Unit(int32_t Id, const char* Operation);
    // The same, nil for an unknown id (no error when connected).
    const TDeviceUnit* FindUnit(int32_t Id, const char* Operation);

    const std::unique_ptr<TServiceClient>& ServiceClient() const { return FServiceClient; }
    TDriveHandle Drive;

private:
    std::unique_ptr<TServiceClient> FServiceClient;
};

// 14 methods: 0 "Connect", 1 "Disconnect", 2 "GetOffset", 3 "GetScale",
// 4 "GetBaseUnit", 5 "GetCaption", 6 "SetOffset", 7 "SetScale",
// 8 "SetBaseUnit", 9 "SetCaption", 10 "AssignUnit", 11 "ValueToData",
// 12 "DataToValue", 13 "GetSize".
class TUnitScriptClass : public TDriveScriptClass<TUnitScriptObject> {
public:
    TUnitScriptClass() : TDriveScriptClass("TUnitScriptClass", "UnitService") {}
    MyAnsiString GetMethodName(int32_t Id) override;
    TScriptDriveBinding DriveBinding() const override { return TScriptDriveBinding::BoundByMethod; }
    MyAnsiString BindMethod() const override { return "Connect"; }
    TDriveCallKind DriveCallKind(int32_t Id) const override;

protected:
    std::unique_ptr<TUnitScriptObject> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TUnitScriptObject& Obj) const override { return Obj.Drive; }
    void ExecuteOnDrive(TUnitScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override;
};

// When a script's "ParameterService" object holds the turn of Provider (a
// job prepared and neither executed nor discarded), what holds it in words:
// "a script's ParameterService holds the turn of the parameter service
// (PrepareUpdate without ExecuteUpdate or DiscardUpdate)". Empty when no such
// object holds it, or its job runs and ends by itself.
MyAnsiString ScriptParameterTurnHolder(const TServiceProvider& Provider);

TParameterServiceScriptClass& ParameterServiceScriptClass();
TUnitScriptClass& UnitScriptClass();

} // namespace vo
