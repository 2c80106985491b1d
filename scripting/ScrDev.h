#pragma once
// The device script classes. "Device" creates a device from a profile, waits
// until its services have started, reads its variables, loads a
// configuration file into it and destroys it again; it works on one device
// at a time. "ModuleService" starts the load of a configuration file into a
// named device without waiting.
//
// Dropping a script object frees only its native object; the device stays.
// A "Device" object keeps its device as a handle of the device entry
// (scripting/ScrDrive.h; an offline configuration is a device too): once
// the device is destroyed (by another script, or logged out by the user)
// the object counts as not assigned, and a method that needs its device
// raises "Device not assigned (<drive> was logged out: Device.<method> was
// not done)" until a device is assigned or created anew; a script that
// waits for the device's start, shut-down or load is told at once.
#include <cstdint>
#include <memory>

#include "devices/DriveHandle.h"
#include "platform/AnsiString.h"
#include "scripting/ScrDrive.h"
#include "scripting/ScrWait.h"
#include "storagelib/SL20Cla.h"
#include <utility>

namespace vo {

class TDevice;
class TDeviceManager;
class TModuleService;

class TDeviceScriptObject {
public:
    TDeviceScriptObject();
    TDeviceScriptObject(const TDeviceScriptObject&) = delete;
    TDeviceScriptObject& operator=(const TDeviceScriptObject&) = delete;

    // The assigned device while the device manager still has it, else nil.
    TDevice* Device() const { return Drive.Device(); }

    // Assigns Value (nil: none).
    void SetDevice(TDevice* Value);
    TDriveHandle Drive;
    const TScriptWaiter& WaitingContext() const { return FWaitingContext; }
    // The run waits for the device (this object is the sender) until
    // ContinueRun lets it go on.
    void WaitForDevice(TContextInterface& Ctx) { FWaitingContext.Wait(Ctx, this); }
    bool ContinueRun() { return FWaitingContext.Continue(this); }
    bool LoadSuccess() const { return FLoadSuccess; }
    void SetLoadSuccess(bool Value) { FLoadSuccess = Value; }
    const std::shared_ptr<TDeviceScriptObject*>& Self() const { return FSelf; }
    void SetSelf(std::shared_ptr<TDeviceScriptObject*> Value) { FSelf = std::move(Value); }

private:
    TScriptWaiter FWaitingContext;
    bool FLoadSuccess = false;
    // Callbacks of the device and its services ask this whether the object
    // still exists.
    std::shared_ptr<TDeviceScriptObject*> FSelf = std::make_shared<TDeviceScriptObject*>(this);
};

// 13 methods: 0 "CreateDevice", 1 "DestroyDevice", 2 "AssignDevice",
// 3 "GetDeviceVar", 4 "GetServiceVar", 5 "GetDeviceCount", 6 "GetDeviceNames",
// 7 "GetPortCount", 8 "GetPortNames", 9 "GetServiceCount",
// 10 "GetServiceNames", 11 "GetPortType", 12 "LoadConfiguration".
class TDeviceScriptClass : public TDriveScriptClass<TDeviceScriptObject> {
public:
    TDeviceScriptClass() : TDriveScriptClass("TDeviceScriptClass", "Device") {}
    MyAnsiString GetMethodName(int32_t Id) override;
    TScriptDriveBinding DriveBinding() const override { return TScriptDriveBinding::BoundByMethod; }
    MyAnsiString BindMethod() const override { return "AssignDevice"; }
    TDriveCallKind DriveCallKind(int32_t Id) const override;
    // The methods that need a device: "Device not assigned".
    MyAnsiString DriveFailureText(int32_t Id) const override;

protected:
    std::unique_ptr<TDeviceScriptObject> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TDeviceScriptObject& Obj) const override { return Obj.Drive; }
    void ExecuteOnDrive(TDeviceScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override;

private:
    void CreateDevice(TDeviceScriptObject& Obj, TContextInterface& Ctx);
    void DestroyDevice(TDeviceScriptObject& Obj, TContextInterface& Ctx);
    void LoadConfiguration(TDeviceScriptObject& Obj, TContextInterface& Ctx);
};

class TModuleServiceScriptObject {
public:
    // The drive of the last call: a call naming it again once it is logged
    // out (and no drive of that name is there) is told so.
    TDriveHandle Drive;
};

// 1 method: 0 "LoadVKCFile" (file name, device name): names its drive at
// each call.
class TModuleServiceScriptClass : public TDriveScriptClass<TModuleServiceScriptObject> {
public:
    TModuleServiceScriptClass() : TDriveScriptClass("TModuleServiceScriptClass", "ModuleService") {}
    MyAnsiString GetMethodName(int32_t Id) override;
    TScriptDriveBinding DriveBinding() const override { return TScriptDriveBinding::NamedPerCall; }
    TDriveCallKind DriveCallKind(int32_t) const override { return TDriveCallKind::Binds; }

protected:
    std::unique_ptr<TModuleServiceScriptObject> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TModuleServiceScriptObject& Obj) const override { return Obj.Drive; }
    void ExecuteOnDrive(TModuleServiceScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override;
};

// The device address of a script's "IPAddress" text: dotted IPv4 (first
// component in the top byte) when it holds a point, else a decimal number
// (its low 32 bits). Bad text raises EConvertError.
int32_t ScriptIPAddress(const MyAnsiString& Text);

TDeviceScriptClass& DeviceScriptClass();
TModuleServiceScriptClass& ModuleServiceScriptClass();

} // namespace vo
