#include "scripting/ScrFlashLoad.h"

#include "devices/DevMan.h"
#include "devices/QsBasic.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "scripting/ScrOvra.h"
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

// The name part of a stored file name.
MyAnsiString NamePart(const MyAnsiString& Stored) {
    const size_t cut = Stored.find_last_of("\\/:");
    return cut == MyAnsiString::npos ? Stored : Stored.substr(cut + 1);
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

MyAnsiString TFlashLoaderObject::CheckFile(const MyAnsiString& AFileName, uint32_t FlashSize, uint32_t SectorSize) {
    FileName = AFileName;
    Checked = false;
    Image = THexImage();
    std::ifstream in(StoredPathToRealPath(AFileName), std::ios::binary);
    if (!in)
        return "the file cannot be opened";
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return "the file cannot be read";
    Flash = TFlashArea();
    Flash.Start = static_cast<uint32_t>(Ovra.FlashBaseAddr());
    Flash.Size = FlashSize;
    Flash.SectorSize = SectorSize;
    Flash.DataSize = Ovra.DataFieldSize();
    Flash.AddrIncrement = Ovra.AddrIncrement();
    const std::string why = ReadHexImage(bytes, Flash, Image);
    Checked = why.empty();
    return why;
}

MyAnsiString TFlashLoaderObject::DriveName() const {
    const MyAnsiString& caption = Ovra.Owner().Caption();
    return caption.empty() ? DeviceName : caption;
}

void TFlashLoaderObject::StartLoad(TContextInterface& Ctx) {
    if (!Checked) throw Exception("TFlashLoaderScriptClass.Load: no checked file to load");
    if (Run && Run->Self) throw Exception("TFlashLoaderScriptClass.Load: a load is under way");
    auto run = std::make_shared<TFlashLoadRun>();
    run->Job = std::make_unique<TFlashLoadJob>(Image, Flash);
    run->Client.FCaption = "Software Download: " + NamePart(FileName) + " into " + DriveName();
    TFlashLoadRun* r = run.get();
    run->Client.OnRunEnd = [r](TLoaderClient& C) {
        // The run's own reference goes at the end of this handler: the last
        // one when the script has dropped its object.
        std::shared_ptr<TFlashLoadRun> keep = std::move(r->Self);
        if (r->Job->Succeeded() && !C.RunFailed()) {
            r->Result = 0;
        } else {
            r->Result = 1;
            if (!r->Job->Failure().empty())
                r->Message = r->Job->Failure();
            else
                r->Message = "the drive refused " + (r->Job->Where().empty() ? "the load" : r->Job->Where()) +
                    (C.RunError().empty() ? "" : ": " + C.RunError());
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
                                        "GetResult", "GetMessage", "GetByteCount", "GetSectorCount"};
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
    case 2: {
        const auto sector = static_cast<uint32_t>(Ctx.PopLongint());
        const auto size = static_cast<uint32_t>(Ctx.PopLongint());
        const MyAnsiString file = Ctx.PopString();
        Ctx.PushString(Obj.CheckFile(file, size, sector));
        return;
    }
    case 3:
        // Entered again when the run has ended: nothing more to do then.
        if (Ctx.GetUserValue() != 0) return;
        Obj.StartLoad(Ctx);
        return;
    case 4: Ctx.PushLongint(Obj.Run ? Obj.Run->Result : -1); return;
    case 5: Ctx.PushString(Obj.Run ? Obj.Run->Message : MyAnsiString()); return;
    case 6: Ctx.PushLongint(static_cast<int64_t>(Obj.Image.ByteCount)); return;
    case 7: Ctx.PushLongint(static_cast<int64_t>(Obj.Image.Sectors.size())); return;
    default: return;
    }
}

TFlashLoaderScriptClass& FlashLoaderScriptClass() {
    static auto* c = new TFlashLoaderScriptClass();
    return *c;
}

} // namespace vo
