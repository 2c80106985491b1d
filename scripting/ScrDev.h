#pragma once
// The device script classes. "Device" creates a device from a profile, waits
// until its services have started, reads its variables, loads a
// configuration file into it and destroys it again; it works on one device
// at a time. "ModuleService" starts the load of a configuration file into a
// named device without waiting.
//
// Dropping a script object frees only its native object; the device stays.
// A device that went away meanwhile (destroyed by another script or the
// user) counts as not assigned.
#include <cstdint>
#include <memory>

#include "platform/AnsiString.h"
#include "scripting/ScrWait.h"
#include "storagelib/SL20Cla.h"
#include <utility>

namespace vo {

class TDevice;
class TDeviceManager;
class TModuleService;

class TDeviceScriptObject {
public:
    TDeviceScriptObject() = default;
    TDeviceScriptObject(const TDeviceScriptObject&) = delete;
    TDeviceScriptObject& operator=(const TDeviceScriptObject&) = delete;

    // The assigned device while the device manager still has it, else nil
    // (and then forgotten).
    TDevice* Device();

    void SetDevice(TDevice* Value) { FDevice = Value; }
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
    TDevice* FDevice = nullptr; // not owned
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
class TDeviceScriptClass : public TNativeScriptClass<TDeviceScriptObject> {
public:
    TDeviceScriptClass() : TNativeScriptClass("TDeviceScriptClass") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TDeviceScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TDeviceScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override;

private:
    void CreateDevice(TDeviceScriptObject& Obj, TContextInterface& Ctx);
    void DestroyDevice(TDeviceScriptObject& Obj, TContextInterface& Ctx);
    void LoadConfiguration(TDeviceScriptObject& Obj, TContextInterface& Ctx);
};

class TModuleServiceScriptObject {
public:
    TModuleService* ModuleService() const { return FModuleService; }
    void SetModuleService(TModuleService* Value) { FModuleService = Value; }

private:
    TModuleService* FModuleService = nullptr; // the module service of the last call (not owned)
};

// 1 method: 0 "LoadVKCFile" (file name, device name).
class TModuleServiceScriptClass : public TNativeScriptClass<TModuleServiceScriptObject> {
public:
    TModuleServiceScriptClass() : TNativeScriptClass("TModuleServiceScriptClass") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TModuleServiceScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TModuleServiceScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override;
};

// The device address of a script's "IPAddress" text: dotted IPv4 (first
// component in the top byte) when it holds a point, else a decimal number
// (its low 32 bits). Bad text raises EConvertError.
int32_t ScriptIPAddress(const MyAnsiString& Text);

TDeviceScriptClass& DeviceScriptClass();
TModuleServiceScriptClass& ModuleServiceScriptClass();

} // namespace vo
