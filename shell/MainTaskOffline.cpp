// Offline devices created from firmware scripts: the configuration wizard
// picks the firmware parts, the task opens an offline device on the marker
// "CREATEOFFLINE" and, once it has started, writes the chosen firmware facts
// into its parameters.
#include "shell/MainTask.h"

#include "devices/ConfWiz.h"
#include "devices/ModulSrv.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "parameters/DatTypes.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PtStr.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "shell/ShellSettings.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

#include <algorithm>
#include <filesystem>

namespace vo {

namespace {

// The first firmware script of the folder by name (letter case ignored).
MyAnsiString FirstFirmwareScript(const MyAnsiString& Folder) {
    // With ec given, a folder that is missing or cannot be opened yields an end iterator instead
    // of an exception, so the loop is skipped and the empty result tells the caller that there is
    // no script.
    std::error_code ec;
    const std::filesystem::path dir = StoredPathToRealPath(Folder);
    std::vector<std::pair<MyAnsiString, std::filesystem::path>> found;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (!e.is_regular_file(ec))
            continue;
        const MyAnsiString name = e.path().filename().string();
        // More than four characters are asked for, so substr stays in range and a file named just
        // ".stx" does not count, while "a.stx" does.
        if (name.size() > 4 && UpperCaseText(name.substr(name.size() - 4)) == ".STX")
            found.emplace_back(UpperCaseText(name), e.path());
    }
    if (found.empty())
        return {};
    // Pairs sort by the upper-case name first: "alpha.stx" comes before "Beta.stx", which plain
    // byte order would put the other way round.
    std::sort(found.begin(), found.end());
    return RealPathToStored(found.front().second);
}

// The facts of the wizard, by the parameters that keep them.
struct TModuleUpids {
    // The tables below fill these fields by position, so their order must not change alone: in
    // OSUpids 1332 goes to BetaInfo and 1330 to Main, although 1330 is the lower number.
    int32_t FileName, BaseName, SubName, BetaInfo, TreeID, Main, Sub;
};
constexpr TModuleUpids OSUpids{1300, 1320, 1325, 1332, 1337, 1330, 1331};
constexpr TModuleUpids MCUpids{1340, 1360, 1365, 1372, 1377, 1370, 1371};
constexpr TModuleUpids IntfUpids{1380, 1400, 1405, 1412, 1417, 1410, 1411};
constexpr TModuleUpids ApplUpids{1420, 1440, 1445, 1452, 1457, 1450, 1451};

// The writes into the parameters, done in the service client's turn.
class TCreateOfflineWriter {
public:
    // Keeps references only, so the service and the client must outlive the writer, and its calls
    // belong between PrepareModify and ExecuteModify of that client.
    TCreateOfflineWriter(TParameterService& Service, TServiceClient& Client) : FService(Service), FClient(Client) {}

    // Text in the kept form: set whole, or not at all with the reason kept.
    void Str(int32_t Upid, const MyAnsiString& Text) {
        TParameter* p = Find(Upid);
        if (!p)
            return;
        // Converted once, so the form that is checked is also the form that is written.
        const TDriveText text = DriveTextOfKept(Text);
        if (const MyAnsiString refusal = TextRefusal(*p, text); !refusal.empty()) {
            FRefused.push_back(p->Caption() + " (UPID " + TParameter::UPIDText(p->UPID()) + "): " + refusal);
            return;
        }
        p->SetStrValue(text.FBytes);
        p->Modify(FClient);
    }
    void Int(int32_t Upid, int64_t Value) {
        if (TParameter* p = Find(Upid)) {
            p->SetIntValue(TUnitSystem::usSI, Value);
            p->Modify(FClient);
        }
    }
    std::vector<MyAnsiString>& Refused() { return FRefused; }

private:
    // Str and Int both return quietly on nullptr, so one parameter missing from the tree does not
    // keep the others from being written.
    TParameter* Find(int32_t Upid) {
        TParameter* p = FService.FindParameter(Upid);
        if (!p)
            LogWarning("Create offline: the device has no parameter " + std::to_string(Upid) + "; its value is not set");
        return p;
    }
    TParameterService& FService;
    TServiceClient& FClient;
    std::vector<MyAnsiString> FRefused;
};

// A text of a module's facts as the firmware script gives it (the kept
// form: a letter code page 1252 lacks stays one, for the rule to refuse).
MyAnsiString DictStr(TSLDictionary* D, const char* Name) {
    // A missing dictionary, a missing entry and an entry of another type all end in the same empty
    // text, because dynamic_cast passes nullptr through. The caller cannot tell them apart.
    TSLObject* o = D ? D->FindObjWithName(Name) : nullptr;
    if (auto* s = dynamic_cast<TSLString*>(o))
        return s->GetKeptText();
    return {};
}

int64_t DictInt(TSLDictionary* D, const char* Name) {
    TSLObject* o = D ? D->FindObjWithName(Name) : nullptr;
    if (auto* n = dynamic_cast<TSLNumber*>(o))
        return n->GetLongintValue();
    return 0;
}

} // namespace

std::vector<MyAnsiString> SetCreateOfflineParameters(TParameterService& Service, TServiceClient& Client,
                                                     const TConfWizard& Wizard, const TModuleService* Modules) {
    TCreateOfflineWriter set(Service, Client);
    // Writes the five facts that come from a module's dictionary. The version numbers are not
    // among them; they come from the wizard further down.
    auto module = [&set](TSLDictionary* Info, const TModuleUpids& U) {
        if (!Info)
            return;
        set.Str(U.FileName, DictStr(Info, "FileName"));
        set.Str(U.BaseName, DictStr(Info, "BaseName"));
        set.Str(U.SubName, DictStr(Info, "SubName"));
        set.Str(U.BetaInfo, DictStr(Info, "BetaInfo"));
        set.Int(U.TreeID, DictInt(Info, "TreeID"));
    };
    // Kept in a variable because it also decides below whether the MC versions are written.
    // Without Modules it is nil, so those two stay untouched while the OS, Intf and Appl versions
    // are still set.
    TSLDictionary* mc = Modules ? Modules->MCModuleInfo() : nullptr;
    if (Modules) {
        module(Modules->OSModuleInfo(), OSUpids);
        module(mc, MCUpids);
        module(Modules->IntfModuleInfo(), IntfUpids);
        module(Modules->ApplModuleInfo(), ApplUpids);
    }
    set.Int(OSUpids.Main, Wizard.OSMainVersion());
    set.Int(OSUpids.Sub, Wizard.OSSubVersion());
    if (mc) {
        set.Int(MCUpids.Main, Wizard.MCMainVersion());
        set.Int(MCUpids.Sub, Wizard.MCSubVersion());
    }
    set.Int(IntfUpids.Main, Wizard.IntfMainVersion());
    set.Int(IntfUpids.Sub, Wizard.IntfSubVersion());
    set.Int(ApplUpids.Main, Wizard.ApplMainVersion());
    set.Int(ApplUpids.Sub, Wizard.ApplSubVersion());
    // (The wizard's texts come from a firmware script, which may keep
    // letters code page 1252 lacks.)
    set.Str(1060, std::to_string(Wizard.ReleaseVersion()) + "." + std::to_string(Wizard.ReleaseSubVersion()) + " " + Wizard.ReleaseBuildInfo());
    // The same two numbers also stand in the text of 1060: release 3, sub release 7 and build info
    // "b12" give "3.7 b12" there, 3 in 52 and 7 in 53.
    set.Int(52, Wizard.ReleaseVersion());
    set.Int(53, Wizard.ReleaseSubVersion());
    // One text goes to two parameters and each checks it by its own rule, so a refusal can add one
    // line or two to the result.
    set.Str(1020, Wizard.DeviceType());
    set.Str(1000, Wizard.DeviceType());
    return std::move(set.Refused());
}

// Does the whole creation in one step: find the script, check it, run the wizard, create and start
// the device. Every exception ends in the handler below, which returns the machine to stReady so
// that new requests are accepted again. FDeviceName must already hold the new name, as this step
// makes none.
void TMainTask::StepCreateDeviceOffline(bool OldRel) {
    try {
        const MyAnsiString folder = FSettings.WorkDir + "Firmware";
        MyAnsiString file;
        if (OldRel) {
            // No chooser and an empty answer are treated alike: the user chose nothing, so the
            // step ends without a message.
            file = ChooseFirmwareScript ? ChooseFirmwareScript(folder) : MyAnsiString();
            if (file.empty()) {
                FState = stReady;
                return;
            }
        } else {
            file = FirstFirmwareScript(folder);
            if (file.empty())
                throw Exception("Firmware script file missing!");
        }
        TStorageManager* sm = StorageManager();
        if (!sm)
            throw Exception("TMainTask: no storage manager");
        // root, version and init are plain pointers into this object's data, so the reference has
        // to be held until the wizard is done with them.
        TRef<TSLStorageObject> obj = sm->GetObject(file, saRead);
        obj->Read();
        auto* root = dynamic_cast<TSLDictionary*>(obj->GetData());
        // Data that is no dictionary, a missing entry and an entry that is no number all leave
        // version nil and share one message.
        TSLObject* ver = root ? root->FindObjWithName("FirmwareScriptVer") : nullptr;
        auto* version = dynamic_cast<TSLNumber*>(ver);
        if (!version)
            throw Exception("Old firmware script version! Create offline function disabled!");
        // Versions up to 4 pass and 5 is refused. The number is handed on to the wizard.
        if (version->GetLongintValue() > 4)
            throw Exception("Unknown firmware script version! Create offline function disabled!");
        auto* init = dynamic_cast<TSLBlock*>(root->FindObjWithName("Init"));
        if (!init)
            throw Exception("Wrong file type!");
        // Asked before anything is created, so a cancelled wizard leaves no device to remove.
        if (!FView.ShowConfWizard(init, static_cast<int32_t>(version->GetLongintValue()))) {
            FState = stReady;
            return;
        }
        TDeviceManager& m = Devices();
        TDevice& d = m.CreateDevice(FDeviceName, "VelkorOffline");
        // The variables and the interface type are set before StartDevice, which creates and
        // starts the services that work with them.
        d.SetStrVar("DefaultCommander", "");
        d.SetStrVar("UserName", "USER");
        d.Model().SetCaption(" offline");
        d.SetStrVar("ConfigFile", "CREATEOFFLINE");
        d.SetInterfaceType(ifOffline);
        StartDevice(d, stWaitDevice, true);
    } catch (const std::exception& E) {
        FState = stReady;
        LogError(E.what());
        ShowErrorMessage(ExplainedText(E));
    }
}

// Only prepares the write and returns; the values go in later, when the service provider gives the
// client its turn and the OnExecute handler runs.
void TMainTask::SetParameterForCreateOffline(TDevice& Device) {
    auto* service = Device.FindService<TParameterService>("ParameterService");
    if (!service) {
        LogWarning("Create offline: " + Device.Name() + " has no parameter service");
        return;
    }
    auto* modules = Device.FindService<TModuleService>("ModuleService");
    // The values go in with the client's turn; the client lives until the
    // next creation or the task's end.
    if (FOfflineClient && FOfflineClient->GetConnected())
        FOfflineClient->Disconnect();
    FOfflineClient = std::make_unique<TServiceClient>();
    TServiceClient& client = *FOfflineClient;
    const MyAnsiString deviceName = Device.Name();
    // Shared with the handler so that it outlives this method. The handler may run again; then it
    // only gives the turn back and does not write twice.
    auto done = std::make_shared<bool>(false);
    client.SetOnExecute([done, deviceName, service, modules](TServiceClient& C) {
        if (*done) {
            C.Release();
            return;
        }
        *done = true;
        // The device may be gone by the time the turn comes. service and modules are plain
        // pointers into it, so its name is looked up before either is used.
        TDeviceManager* m = DeviceManager();
        if (!m || !m->DeviceExists(deviceName)) {
            C.Release();
            return;
        }
        C.Wait(MxInfinite);
        service->PrepareModify(C);
        const std::vector<MyAnsiString> refused = SetCreateOfflineParameters(*service, C, ConfWizard(), modules);
        service->ExecuteModify(C);
        // Refused texts do not stop the rest: the modify with all accepted values has already been
        // executed when the message is built.
        if (!refused.empty()) {
            MyAnsiString text = "The offline drive " + DriveNameAndPlace(m->GetDevice(deviceName)) +
                " was made, but the firmware script's texts for these of its parameters were not set:";
            for (const MyAnsiString& r : refused) text += "\n" + r;
            LogWarning(text);
            ShowErrorNotice(text);
        }
    });
    // Reads FOfflineClient anew at each notification instead of capturing a pointer, and continues
    // it only while the provider has this client in turn and waits for it.
    client.SetOnNotify([this](TObject*) {
        TServiceClient* c = FOfflineClient.get();
        TServiceProvider* p = c ? c->ServiceProvider() : nullptr;
        if (p && p->CurrentClient() == c && p->Status() == psWaitClient)
            c->Continue();
    });
    // Both handlers are in place before the client connects and asks for its turn, so no call can
    // find them unset.
    client.Connect(service->Provider());
    client.Request();
}

} // namespace vo
