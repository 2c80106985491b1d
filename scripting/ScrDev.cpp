#include "scripting/ScrDev.h"

#include "comm/OvraServ.h"
#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "kernel/AnsiText.h"
#include "kernel/ModTree.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "parameters/ParSrv.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "scripting/ScrParSrv.h"
#include "storagelib/CtxIntf.h"


namespace vo {

namespace {

TDeviceManager& Devices() {
    TDeviceManager* m = DeviceManager();
    if (!m) throw Exception("TDeviceManager: no device manager");
    return *m;
}

TDevice& Assigned(TDeviceScriptObject& Obj) {
    TDevice* d = Obj.Device();
    if (!d) throw Exception("Device not assigned");
    return *d;
}

TModuleService& ModuleServiceOf(TDevice& Device) {
    auto* m = dynamic_cast<TModuleService*>(&Device.GetService("ModuleService"));
    if (!m) throw Exception("TDevice.GetService: service with name 'ModuleService' is no module service");
    return *m;
}

} // namespace

int32_t ScriptIPAddress(const MyAnsiString& Text) {
    if (Text.find('.') != MyAnsiString::npos) return IPStrToInt(Text);
    return static_cast<int32_t>(static_cast<uint32_t>(StrToInt64(Text) & 0xFFFFFFFF));
}

TDeviceScriptObject::TDeviceScriptObject() {
    // A script that waits for the device goes on when it is destroyed: its
    // start, shut-down or load ends unanswered.
    Drive.SetOnGone([this] { FWaitingContext.Continue(this); });
}

void TDeviceScriptObject::SetDevice(TDevice* Value) {
    if (Value)
        Drive.Bind(*Value, TDriveEnd::Destroyed);
    else
        Drive.Clear();
}

// ---------------------------------------------------------------- Device

MyAnsiString TDeviceScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"CreateDevice", "DestroyDevice", "AssignDevice", "GetDeviceVar",
                                        "GetServiceVar", "GetDeviceCount", "GetDeviceNames", "GetPortCount",
                                        "GetPortNames", "GetServiceCount", "GetServiceNames", "GetPortType",
                                        "LoadConfiguration"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

TDriveCallKind TDeviceScriptClass::DriveCallKind(int32_t Id) const {
    switch (Id) {
    case 0:
    case 2: return TDriveCallKind::Binds;
    case 5:
    case 6:
    case 7:
    case 8:
    case 11: return TDriveCallKind::ManagerWide;
    default: return TDriveCallKind::Checked;
    }
}

MyAnsiString TDeviceScriptClass::DriveFailureText(int32_t Id) const {
    return DriveCallKind(Id) == TDriveCallKind::Checked ? "Device not assigned" : "";
}

std::unique_ptr<TDeviceScriptObject> TDeviceScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TDeviceScriptObject>();
}

void TDeviceScriptClass::ExecuteOnDrive(TDeviceScriptObject& Obj, int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: CreateDevice(Obj, Ctx); return;
    case 1: DestroyDevice(Obj, Ctx); return;
    case 2: Obj.SetDevice(&Devices().GetDevice(Ctx.PopString())); return;
    case 3: {
        TDevice& d = Assigned(Obj);
        // (A device's string variables are names: a port's device file, a
        // configuration file.)
        Ctx.PushKeptString(d.GetStrVar(Ctx.PopString()));
        return;
    }
    case 4: {
        TDevice& d = Assigned(Obj);
        const MyAnsiString var = Ctx.PopString();
        Ctx.PushKeptString(d.GetService(Ctx.PopString()).GetStrVar(var));
        return;
    }
    case 5: Ctx.PushLongint(DeviceManager() ? DeviceManager()->GetDeviceCount() : 0); return;
    case 6: Ctx.PushString(Devices().GetDeviceAtIndex(static_cast<int32_t>(Ctx.PopLongint())).Name()); return;
    case 7: Ctx.PushLongint(OvraServer() ? OvraServer()->GetPortCount() : 0); return;
    case 8: {
        const auto index = static_cast<int32_t>(Ctx.PopLongint());
        Ctx.PushString(OvraServer() ? OvraServer()->GetPortName(index) : MyAnsiString());
        return;
    }
    case 9: Ctx.PushLongint(Assigned(Obj).GetServiceCount()); return;
    case 10: {
        TDevice& d = Assigned(Obj);
        Ctx.PushString(d.GetServiceWithIndex(static_cast<int32_t>(Ctx.PopLongint())).Name());
        return;
    }
    case 11: {
        const MyAnsiString port = Ctx.PopString();
        Ctx.PushString(OvraServer() ? OvraServer()->GetPortType(port) : MyAnsiString());
        return;
    }
    case 12: LoadConfiguration(Obj, Ctx); return;
    default: return;
    }
}

void TDeviceScriptClass::CreateDevice(TDeviceScriptObject& Obj, TContextInterface& Ctx) {
    if (Ctx.GetUserValue() != 0) {
        // The start has ended, or the device went while it started.
        Ctx.SetUserValue(0);
        RequireDrive(Obj.Drive, 0, Ctx);
        return;
    }
    if (Obj.Device()) throw Exception("Device already assigned");
    const MyAnsiString profile = Ctx.PopString();
    const MyAnsiString name = Ctx.PopString();
    TDeviceManager& m = Devices();
    TDevice& d = m.CreateDevice(name, profile);
    // Assigned and registered from here on, also when a later step fails.
    Obj.SetDevice(&d);
    const int64_t pairs = Ctx.PopLongint();
    for (int64_t k = 0; k < pairs; ++k) {
        // A name keeps its letters (a port's device file, a configuration
        // file); the password goes to the drive in the login, code page
        // 1252: one with a letter that lacks is refused before the device
        // starts.
        const MyAnsiString kept = Ctx.PopKeptString();
        const MyAnsiString key = Ctx.PopString();
        const MyAnsiString value = Cp1252SameText(key, "Password") ? DriveBytesOfScriptText(kept) : kept;
        if (key == "DeviceMACID")
            d.SetDeviceMACID(StrToInt(value));
        else if (key == "IPAddress")
            d.SetDeviceIP(ScriptIPAddress(value));
        else
            d.SetStrVar(key, value);
    }
    // The medium as the port names it, as a login from the window sets it:
    // the drive is then named by its address ("..., IP: 10.0.0.7", "..., ID
    // 5 on CAN"), not by the port alone.
    const MyAnsiString port = UpperCaseText(d.GetStrVar("PortName"));
    if (port == "ETH")
        d.SetInterfaceType(ifEthernet);
    else if (port == "CAN")
        d.SetInterfaceType(ifCAN);
    const MyAnsiString baud = d.GetStrVar("BaudRate");
    if (!baud.empty() && OvraServer()) OvraServer()->SetPortBaudRate(d.GetStrVar("PortName"), StrToInt(baud));
    d.CreateServices();
    std::weak_ptr<TDeviceScriptObject*> self = Obj.Self();
    d.StartUpServices([self](TDevice& Device) {
        // A started device joins the project tree (once).
        if (Device.State() == dstStarted && !Device.Model().Parent()) {
            TModelManager& tree = Device.Owner().ModelManager();
            tree.BeginUpdate();
            tree.Root().AddChild(Device.Model());
            tree.EndOfUpdate();
        }
        if (auto o = self.lock()) (*o)->ContinueRun();
    });
    Ctx.SetUserValue(1);
    Obj.WaitForDevice(Ctx);
}

void TDeviceScriptClass::DestroyDevice(TDeviceScriptObject& Obj, TContextInterface& Ctx) {
    if (Ctx.GetUserValue() == 0) {
        TDevice& d = Assigned(Obj);
        std::weak_ptr<TDeviceScriptObject*> self = Obj.Self();
        d.ShutDownServices([self](TDevice&) {
            if (auto o = self.lock()) (*o)->ContinueRun();
        });
        Ctx.SetUserValue(1);
        Obj.WaitForDevice(Ctx);
        return;
    }
    Ctx.SetUserValue(0);
    // The device frees its services (last first), then itself; it leaves the
    // project tree.
    if (TDevice* d = Obj.Device()) Devices().DestroyDevice(*d);
    Obj.SetDevice(nullptr);
}

void TDeviceScriptClass::LoadConfiguration(TDeviceScriptObject& Obj, TContextInterface& Ctx) {
    if (Ctx.GetUserValue() != 0) {
        // The load has ended.
        Ctx.SetUserValue(0);
        Ctx.PushBoolean(Obj.LoadSuccess());
        return;
    }
    TDevice& d = Assigned(Obj);
    const MyAnsiString file = Ctx.PopKeptString();
    Obj.SetLoadSuccess(false);
    // False at once, and the user hears why (without a window on stderr).
    const auto refuse = [&](const char* Why) {
        ShowErrorNotice("The configuration '" + DisplayPath(file) + "' was not imported into " + d.DisplayName() + ": " +
                        Why + ". Nothing was written into the drive.");
        Ctx.PushBoolean(false);
    };
    if (d.State() != dstStarted)
        return refuse("the device has not started");
    TConfigTransfer& transfer = ModuleServiceOf(d).ConfigTransfer();
    // A module service busy with another load or save would ignore the
    // request, and the script would wait for nothing.
    if (transfer.ExecuteCommand() != ecIdle)
        return refuse("another import or export of the drive runs");
    // The import writes through the parameter service: a turn this script
    // holds there would never come free while the script waits here.
    if (auto* params = dynamic_cast<TParameterService*>(d.FindService<TDeviceService>("ParameterService")))
        if (const MyAnsiString holder = ScriptParameterTurnHolder(params->Provider()); !holder.empty())
            throw Exception("LoadConfiguration: " + holder + "; end that job or disconnect it before the load");
    transfer.RegisterServiceInterfaces();
    std::weak_ptr<TDeviceScriptObject*> self = Obj.Self();
    transfer.LoadAllWithFeedback(file, [self](TDevice&, bool Success) {
        if (auto o = self.lock()) {
            (*o)->SetLoadSuccess(Success);
            (*o)->ContinueRun();
        }
    });
    Ctx.SetUserValue(1);
    Obj.WaitForDevice(Ctx);
}

// ---------------------------------------------------------------- ModuleService

MyAnsiString TModuleServiceScriptClass::GetMethodName(int32_t Id) { return Id == 0 ? "LoadVKCFile" : ""; }

std::unique_ptr<TModuleServiceScriptObject> TModuleServiceScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TModuleServiceScriptObject>();
}

void TModuleServiceScriptClass::ExecuteOnDrive(TModuleServiceScriptObject& Obj, int32_t Id, TContextInterface& Ctx) {
    if (Id != 0) return;
    const MyAnsiString file = Ctx.PopKeptString();
    const MyAnsiString device = Ctx.PopString();
    // The drive of the last call named again, logged out, none in its place.
    if (Obj.Drive.Gone() && ansi::SameText(Obj.Drive.DriveName(), device) && !Devices().DeviceExists(device))
        throw EDriveGone(Obj.Drive.NotDoneText(CallName(Id)));
    TDevice& d = Devices().GetDevice(device);
    TModuleService& m = ModuleServiceOf(d);
    Obj.Drive.Bind(d);
    TConfigTransfer& transfer = m.ConfigTransfer();
    transfer.RegisterServiceInterfaces();
    // (A transfer that runs keeps its own file and ignores the request.)
    if (transfer.LoadAll(file)) {
        transfer.NameFileAtEnd();
        transfer.SetOnImportEnded([](bool Failed) {
            // Its message has said why; a run without window also ends with
            // the code of a failed script.
            if (Failed)
                ShellServices().ScriptWorkFailed();
        });
    }
}

// ---------------------------------------------------------------- class objects

TDeviceScriptClass& DeviceScriptClass() {
    static auto* c = new TDeviceScriptClass();
    return *c;
}

TModuleServiceScriptClass& ModuleServiceScriptClass() {
    static auto* c = new TModuleServiceScriptClass();
    return *c;
}

} // namespace vo
