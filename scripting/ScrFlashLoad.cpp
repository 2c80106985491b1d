#include "scripting/ScrFlashLoad.h"

#include "devices/DevMan.h"
#include "devices/QsBasic.h"
#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "scripting/ScrOvra.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/CtxIntf.h"

#include <fstream>
#include <iterator>

namespace vo {

namespace {

TLoaderService& ScriptLoaderService(const MyAnsiString& DeviceName) {
    TDeviceManager* manager = DeviceManager();
    if (!manager) throw Exception("TDeviceManager.GetDevice: device with name '" + DeviceName + "' not found");
    auto* loader = dynamic_cast<TLoaderService*>(&manager->GetService(DeviceName, "LoaderService"));
    if (!loader)
        throw Exception("TDeviceManager.GetService: service with name 'LoaderService' of device '" + DeviceName +
                        "' is no TLoaderService");
    return *loader;
}

} // namespace

TFlashLoaderObject::TFlashLoaderObject(const MyAnsiString& ADeviceName, TBasicOvraService& AOvra,
                                       TLoaderService& ALoader)
    : DeviceName(ADeviceName), Ovra(AOvra), Loader(ALoader) {}

// A run still under way is asked to abort; it frees itself when it has ended.
TFlashLoaderObject::~TFlashLoaderObject() {
    if (Run && Run->Self)
        Run->Client.FAbortRequest = true;
}

MyAnsiString TFlashLoaderObject::CheckFile(const MyAnsiString& AFileName) {
    FileName = AFileName;
    Checked = false;
    Image = THexImage();
    TFlashGeometry geometry;
    if (!FlashGeometryOfType(Ovra.FlashType(), geometry))
        return "the drive reports flash type " + std::to_string(Ovra.FlashType()) + ", whose size and sectors are unknown";
    std::ifstream in(StoredPathToRealPath(AFileName), std::ios::binary);
    if (!in)
        return "the file cannot be opened";
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return "the file cannot be read";
    Flash = TFlashArea();
    Flash.Start = static_cast<uint32_t>(Ovra.FlashBaseAddr());
    Flash.Size = geometry.Size;
    Flash.SectorSize = geometry.SectorSize;
    Flash.DataSize = Ovra.DataFieldSize();
    Flash.AddrIncrement = Ovra.AddrIncrement();
    const std::string why = ReadHexImage(bytes, Flash, Image);
    Checked = why.empty();
    return why;
}

MyAnsiString TFlashLoaderObject::Confirm() {
    if (!Checked) throw Exception("TFlashLoaderScriptClass.Confirm: no checked file to load");
    if (NoUserAtScreen())
        return "nobody can confirm the load: the program runs without windows";
    const MyAnsiString question = "Load the firmware file " + NamePart(FileName) + " into " + Ovra.Owner().DisplayName() +
        "?\n\nThe firmware of the drive is stopped first; then " + std::to_string(Image.Sectors.size()) +
        " flash sector(s) are erased and " + std::to_string(Image.ByteCount) +
        " bytes written and read back. The drive runs no firmware until it is restarted.";
    if (MessageDlg(question, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes)
        return "the load was cancelled";
    return "";
}

TStatusService& TFlashLoaderObject::Status() const {
    auto* status = Ovra.Owner().FindService<TStatusService>("StatusService");
    if (!status)
        throw Exception("TFlashLoaderScriptClass: device '" + DeviceName + "' has no status service");
    return *status;
}

// User values: 0 the first entry, 1 waiting for a status word read after
// the call (the one at hand may be up to a poll old), 2 waiting for the stop
// to take.
void TFlashLoaderObject::StopFirmware(TContextInterface& Ctx) {
    enum : int32_t { FirstEntry,
                     FreshStatus,
                     Stopping };
    TStatusService& status = Status();
    const auto answer = [&](const MyAnsiString& Why) {
        Ctx.SetUserValue(FirstEntry);
        Ctx.PushString(Why);
    };
    const bool reachable = Ovra.Owner().DeviceType() == dtOnline && status.GetOnline();
    int32_t phase = Ctx.GetUserValue();
    if (!reachable)
        return answer("the drive does not answer");
    if (phase == FirstEntry) {
        StopAnswers = status.StatusAnswerCount();
        StopPolls = 0;
        phase = FreshStatus;
    } else if (phase == FreshStatus && status.StatusAnswerCount() > StopAnswers) {
        if (!status.GetRunning())
            return answer("");
        LogInfo("Load: stopping the firmware of " + Ovra.Owner().DisplayName());
        status.StopDevice();
        StopCheck.Reset();
        StopAnswers = status.StatusAnswerCount();
        phase = Stopping;
    } else if (phase == Stopping) {
        if (StopCheck.Stopped(status))
            return answer("");
        if (status.StatusAnswerCount() > StopAnswers + FlashLoaderStopAnswers)
            return answer("the firmware of the drive did not stop");
    }
    if (++StopPolls > 100 * static_cast<int32_t>(FlashLoaderStopAnswers)) {
        // The status is no longer read at all.
        return answer("the drive's status is not read any more");
    }
    Ctx.SetUserValue(phase);
    Ctx.Wait(this, static_cast<int32_t>(FlashLoaderStopPoll.Milliseconds()));
}

void TFlashLoaderObject::StartLoad(TContextInterface& Ctx) {
    if (!Checked) throw Exception("TFlashLoaderScriptClass.Load: no checked file to load");
    if (Run && Run->Self) throw Exception("TFlashLoaderScriptClass.Load: a load is under way");
    auto run = std::make_shared<TFlashLoadRun>();
    if (Status().GetRunning()) {
        // Flash is never erased under a running firmware.
        run->Result = 1;
        run->Message = "the firmware of the drive runs (it must be stopped first)";
        Run = run;
        return;
    }
    run->Job = std::make_unique<TFlashLoadJob>(Image, Flash);
    run->Client.FCaption = "Software Download: " + NamePart(FileName) + " into " + Ovra.Owner().DisplayName();
    TFlashLoadRun* r = run.get();
    run->Client.OnRunEnd = [r](TLoaderClient& C) {
        // The run's own reference goes at the end of this handler: the last
        // one when the script has dropped its object.
        std::shared_ptr<TFlashLoadRun> keep = std::move(r->Self);
        if (r->Job->Succeeded() && !C.RunFailed()) {
            r->Result = 0;
        } else {
            r->Result = 1;
            r->Message = r->Job->FailureText(C);
            r->Erased = r->Job->Erased();
        }
        r->Waiter.Continue(r);
    };
    run->Client.Connect(Loader);
    run->Client.Execute([r](TLoaderClient& C) { r->Job->Step(C); });
    run->Self = run;
    Run = run;
    Ctx.SetUserValue(0);
    run->Waiter.Wait(Ctx, r);
}

// ---------------------------------------------------------------- class

MyAnsiString TFlashLoaderScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"GetFlashType", "GetFlashBase", "CheckFile", "Load",
                                        "GetResult", "GetMessage", "GetByteCount", "GetSectorCount",
                                        "Confirm", "StopFirmware", "Restart", "GetErased"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

std::unique_ptr<TFlashLoaderObject> TFlashLoaderScriptClass::NewObject(TContextInterface& Ctx) {
    const MyAnsiString device = Ctx.PopString();
    TBasicOvraService& ovra = ScriptOvraService(device);
    return std::make_unique<TFlashLoaderObject>(device, ovra, ScriptLoaderService(device));
}

void TFlashLoaderScriptClass::Execute(TFlashLoaderObject& Obj, int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: Ctx.PushLongint(Obj.Ovra.FlashType()); return;
    case 1: Ctx.PushLongint(static_cast<uint32_t>(Obj.Ovra.FlashBaseAddr())); return;
    case 2: Ctx.PushString(Obj.CheckFile(Ctx.PopString())); return;
    case 3:
        // Entered again when the run has ended: nothing more to do then.
        if (Ctx.GetUserValue() != 0) return;
        Obj.StartLoad(Ctx);
        return;
    case 4: Ctx.PushLongint(Obj.Run ? Obj.Run->Result : -1); return;
    case 5: Ctx.PushString(Obj.Run ? Obj.Run->Message : MyAnsiString()); return;
    case 6: Ctx.PushLongint(static_cast<int64_t>(Obj.Image.ByteCount)); return;
    case 7: Ctx.PushLongint(static_cast<int64_t>(Obj.Image.Sectors.size())); return;
    case 8: Ctx.PushString(Obj.Confirm()); return;
    case 9: Obj.StopFirmware(Ctx); return;
    case 10: Obj.Status().ResetDevice(); return;
    case 11: Ctx.PushBoolean(Obj.Run && Obj.Run->Erased); return;
    default: return;
    }
}

TFlashLoaderScriptClass& FlashLoaderScriptClass() {
    static auto* c = new TFlashLoaderScriptClass();
    return *c;
}

} // namespace vo
