#include "scripting/ScrFlashLoad.h"

#include "comm/OvraResults.h"
#include "comm/ServActr.h"
#include "devices/DevMan.h"
#include "devices/QsBasic.h"
#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "scripting/ScrOvra.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/CtxIntf.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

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

// What the stop's record says: the text of a stop (21h) that went out and
// what its answer was, the state it left the firmware in.
MyAnsiString StopOutcome(std::uint8_t Result) {
    if (Result == 0)
        return "the stop (21h) was sent and the drive confirmed it: its firmware is stopped";
    if (OvraResNotSent(Result))
        return "the stop (21h) was not sent (" + GetOvraErrorMessage(Result) + "): its firmware runs as before";
    if (OvraResUnanswered(Result))
        return "the stop (21h) was sent but not answered (" + GetOvraErrorMessage(Result) +
            "): whether its firmware stopped is not known";
    return "the stop (21h) was sent and the drive refused it (" + GetOvraErrorMessage(Result) + "): its firmware runs";
}

// The bytes of the file Name; Why says why they cannot be had (the file
// and the system's reason), "" when they can.
std::string ReadWholeFile(const MyAnsiString& Name, MyAnsiString& Why) {
    MyAnsiString shown = DisplayPath(Name);
    const auto fail = [&](const std::string& Reason) {
        Why = "the file '" + shown + "' cannot be read: " + Reason;
        return std::string();
    };
    std::filesystem::path path;
    try {
        path = StoredPathToRealPath(Name);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::error_code ec;
    // (A relative name is shown with the folder it is taken from.)
    if (const std::filesystem::path full = std::filesystem::absolute(path, ec); !ec)
        shown = DisplayPath(RealPathToStored(full));
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec) return fail(ec.message());
    if (std::filesystem::is_directory(st)) return fail("it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::error_code(errno, std::generic_category()).message());
    // Read through the stream, which tells a failed read by its state (the
    // buffer's own reads throw instead).
    std::string bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) return fail(std::error_code(errno, std::generic_category()).message());
    Why.clear();
    return bytes;
}

} // namespace

// A load under way: kept alive by itself until the loader service has ended
// the run, even when the script drops its object meanwhile (the run is then
// asked to abort).
struct TFlashLoadRun {
    TDriveHandle Drive; // for the loader's window at the end
    TLoaderClient Client;
    std::unique_ptr<TFlashLoadJob> Job;
    TScriptWaiter Waiter;
    std::shared_ptr<TFlashLoadRun> Self; // set while the run is under way
    int32_t Result = -1; // -1 not ended yet, 0 loaded and verified, 1 failed
    MyAnsiString Message; // why it failed
    bool Erased = false; // the flash was touched
    MyAnsiString FlashState; // what the flash holds after the failure
    bool CutOff = false; // ended because its drive went
};

TFlashLoaderObject::TFlashLoaderObject(TDevice& Device) : Drive(Device) {
    // The drive the object was made for: another one that answers in its
    // place later gets no restart.
    if (const auto* status = Device.FindService<TStatusService>("StatusService"))
        FChanges = status->DriveChangeCount();
    // A load under way is asked to abort: its end (the loader's, or the
    // abort's) continues the waiting script, which is told.
    Drive.SetOnGone([this] {
        if (FRun && FRun->Self)
            FRun->Client.RequestAbort();
    });
}

// A run still under way is asked to abort; it frees itself when it has ended.
TFlashLoaderObject::~TFlashLoaderObject() {
    if (FRun && FRun->Self)
        FRun->Client.RequestAbort();
}

TBasicOvraService& TFlashLoaderObject::Ovra() const { return DriveOvraService(Drive, "FlashLoader"); }
TLoaderService& TFlashLoaderObject::Loader() const {
    return Drive.Service<TLoaderService>("LoaderService", "FlashLoader");
}

int32_t TFlashLoaderObject::FlashType() const { return Ovra().FlashType(); }
uint32_t TFlashLoaderObject::FlashBase() const { return static_cast<uint32_t>(Ovra().FlashBaseAddr()); }
int32_t TFlashLoaderObject::Result() const { return FRun ? FRun->Result : -1; }
MyAnsiString TFlashLoaderObject::Message() const { return FRun ? FRun->Message : MyAnsiString(); }
bool TFlashLoaderObject::Erased() const { return FRun && FRun->Erased; }
MyAnsiString TFlashLoaderObject::FlashState() const { return FRun ? FRun->FlashState : MyAnsiString(); }

MyAnsiString TFlashLoaderObject::CheckFile(const MyAnsiString& AFileName) {
    FFileName = AFileName;
    FChecked = false;
    FImage = THexImage();
    TFlashGeometry geometry;
    const TBasicOvraService& ovra = Ovra();
    if (!FlashGeometryOfType(ovra.FlashType(), geometry))
        return "the drive reports flash type " + std::to_string(ovra.FlashType()) + ", whose size and sectors are unknown";
    MyAnsiString unread;
    const std::string bytes = ReadWholeFile(AFileName, unread);
    if (!unread.empty())
        return unread;
    FFlash = TFlashArea();
    FFlash.Start = static_cast<uint32_t>(ovra.FlashBaseAddr());
    FFlash.Size = geometry.Size;
    FFlash.SectorSize = geometry.SectorSize;
    FFlash.DataSize = ovra.DataFieldSize();
    FFlash.AddrIncrement = ovra.AddrIncrement();
    const std::string why = ReadHexImage(bytes, FFlash, FImage);
    FChecked = why.empty();
    return why;
}

MyAnsiString TFlashLoaderObject::Confirm() {
    if (!FChecked) throw Exception("TFlashLoaderScriptClass.Confirm: no checked file to load");
    if (NoUserAtScreen())
        return "nobody can confirm the load: the program runs without windows";
    TBasicOvraService& ovra = Ovra();
    MyAnsiString question = "Load the firmware file " + NamePart(FFileName) + " into " + DriveNameAndPlace(ovra.Owner()) +
        "?\n\nThe firmware of the drive is stopped first; then " + FlashSectorsText(FImage.Sectors.size()) +
        (FImage.Sectors.size() == 1 ? " is" : " are") + " erased and " + std::to_string(FImage.ByteCount) +
        " bytes written and read back. The drive runs no firmware until it is restarted.";
    // Over a link that may copy requests (a network, or a line that has
    // brought an answer twice) the load stands still between its writes and
    // its read back: said beforehand, with how long.
    if (const std::int64_t wait = FlashLoadCopyWaitMs(ovra); wait > 0)
        question += "\n\nThe link to the drive may bring it a request twice, as a network may: the load waits " +
            std::to_string((wait + 999) / 1000) +
            " s between writing and reading back, until no late copy of an erase or a write can reach the drive any "
            "more; its window shows the seconds left.";
    if (!FImage.UnitsShown)
        question += "\n\nWhether the file counts one address per" + FFlash.UnitText().substr(std::size(", one address per") - 1) +
            " or per byte cannot be told from a file of one record or of records with gaps between them all: "
            "load it only when it was made for the drive's addresses.";
    if (AskCautiously(question, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes)
        return "the load was cancelled";
    return "";
}

TStatusService& TFlashLoaderObject::Status() const {
    auto* status = Drive.Reach("FlashLoader").FindService<TStatusService>("StatusService");
    if (!status)
        throw Exception("TFlashLoaderScriptClass: device '" + Drive.DriveName() + "' has no status service");
    return *status;
}

MyAnsiString TFlashLoaderObject::NotLoggedIn() const {
    // A drive whose login failed has neither the status nor the loader's
    // commands: its firmware was never stopped, and nothing can be loaded.
    const TBasicOvraService& ovra = Ovra();
    if (ovra.Owner().State() == dstStarted && ovra.DeviceOnline() && Loader().FindPlugin("OvraCommand"))
        return {};
    return "the program is not logged in to the drive (its login failed or has ended)";
}

MyAnsiString TFlashLoaderObject::StopCutOff(const TStatusService& Status, const MyAnsiString& Why) const {
    if (Status.StopAnswerCount() <= FStopsEnded)
        // Asked for and not ended (the status service holds back what it
        // would send to a drive it shows lost, and says so when it ends).
        return "the stop (21h) was asked for and had not ended when " + Why +
            ": whether it went out and the firmware stopped is not known; nothing more was sent";
    return StopOutcome(Status.LastStopResult()) + "; then " + Why + ": nothing more was sent";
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
    const TDevice& device = Ovra().Owner();
    int32_t phase = Ctx.GetUserValue();
    if (const MyAnsiString why = NotLoggedIn(); !why.empty())
        return answer(why);
    if (phase == FirstEntry)
        FChanges = status.DriveChangeCount();
    // Another drive answered meanwhile, even once: not the drive the file
    // is for, whether or not the original answers again.
    const bool changed = device.DriveChanged() || status.DriveChangeCount() > FChanges;
    const bool reachable = device.DeviceType() == dtOnline && status.GetOnline();
    if (changed || !reachable) {
        if (phase != Stopping)
            return answer(changed ? "the drive has changed (another drive answers in its place): nothing was sent"
                                  : "the drive does not answer");
        // Once the stop was asked for it may have gone out: said as it
        // ended, with the state it left the firmware in, once it has.
        if (status.StopAnswerCount() > FStopsEnded || ++FCutOffPolls > static_cast<int32_t>(FlashLoaderStopAnswers))
            return answer(StopCutOff(status, changed ? "another drive answered in its place (the drive has changed)" : "the drive stopped answering"));
        Ctx.SetUserValue(phase);
        Ctx.Wait(this, static_cast<int32_t>(FlashLoaderStopPoll.Milliseconds()));
        return;
    }
    if (phase == FirstEntry) {
        FStopAnswers = status.StatusAnswerCount();
        FStopPolls = 0;
        phase = FreshStatus;
    } else if (phase == FreshStatus && status.StatusAnswerCount() > FStopAnswers) {
        if (!status.GetRunning())
            return answer("");
        LogInfo("Load: stopping the firmware of " + device.DisplayName());
        FStopsEnded = status.StopAnswerCount();
        FCutOffPolls = 0;
        status.StopDevice();
        FStopCheck.Reset();
        FStopAnswers = status.StatusAnswerCount();
        phase = Stopping;
    } else if (phase == Stopping) {
        if (FStopCheck.Stopped(status))
            return answer("");
        if (status.StatusAnswerCount() > FStopAnswers + FlashLoaderStopAnswers)
            return answer(status.StopAnswerCount() > FStopsEnded && status.LastStopResult() != 0
                              ? StopOutcome(status.LastStopResult())
                              : MyAnsiString("the firmware of the drive did not stop"));
    }
    if (++FStopPolls > 100 * static_cast<int32_t>(FlashLoaderStopAnswers)) {
        // The status is no longer read at all.
        return answer("the drive's status is not read any more");
    }
    Ctx.SetUserValue(phase);
    Ctx.Wait(this, static_cast<int32_t>(FlashLoaderStopPoll.Milliseconds()));
}

void TFlashLoaderObject::StartLoad(TContextInterface& Ctx) {
    if (!FChecked) throw Exception("TFlashLoaderScriptClass.Load: no checked file to load");
    if (FRun && FRun->Self) throw Exception("TFlashLoaderScriptClass.Load: a load is under way");
    auto run = std::make_shared<TFlashLoadRun>();
    TBasicOvraService& ovra = Ovra();
    run->Drive.Bind(ovra.Owner());
    if (const MyAnsiString why = NotLoggedIn(); !why.empty()) {
        run->Result = 1;
        run->Message = why;
        run->FlashState = "Nothing was sent to the drive.";
        FRun = run;
        return;
    }
    if (Status().GetRunning()) {
        // Flash is never erased under a running firmware.
        run->Result = 1;
        run->Message = "the firmware of the drive runs (it must be stopped first)";
        run->FlashState = "Nothing was sent to the drive.";
        FRun = run;
        return;
    }
    run->Job = std::make_unique<TFlashLoadJob>(FImage, FFlash, FlashLoadCopyWaitMs(ovra), FlashLoadReadBlock(ovra));
    // On stderr the drive has the one name its other lines there use.
    const MyAnsiString into = NamePart(FFileName) + " into " + DriveMessageName(ovra.Owner());
    // What the flash holds if the program is ended while the load runs.
    run->Job->SetTitle("The load of " + into);
    if (NoUserAtScreen()) {
        // No loader window shows the seconds left: the run would stand
        // still without a word.
        run->Job->SetOnCopyWait([into](std::int64_t Ms) {
            WriteMessageLine("[Information] Loading " + into + ": waiting " + std::to_string((Ms + 999) / 1000) +
                             " s before the flash is read back: the link may still bring the drive a copy of an "
                             "erase or a write");
        });
    }
    run->Client.SetCaption("Software Download: " + NamePart(FFileName) + " into " + DriveNameAndPlace(ovra.Owner()));
    TFlashLoadRun* r = run.get();
    run->Client.OnRunEnd = [r](TLoaderClient& C) {
        // The run's own reference goes at the end of this handler: the last
        // one when the script has dropped its object.
        std::shared_ptr<TFlashLoadRun> keep = std::move(r->Self);
        r->CutOff = r->Drive.Gone();
        if (r->Job->Succeeded() && !C.RunFailed()) {
            r->Result = 0;
        } else {
            r->Result = 1;
            r->Message = r->Job->FailureText(C);
            r->Erased = r->Job->Erased();
            r->FlashState = r->Job->FlashStateText(C);
            // A block the loader could not move ended the run in the loader
            // service: its window said only "plugin error" and kept the
            // action of the last record. It says what failed, as the job's
            // own failures do.
            // (Not while the drive goes: its loader may be going too.)
            if (r->Job->Failure().empty())
                if (TDevice* device = r->Drive.Device())
                    if (auto* loader = device->FindService<TLoaderService>("LoaderService"))
                        if (TLoaderDialog* d = loader->LoaderDialog()) {
                            d->SetActionText("Load failed");
                            d->AddLogText(r->Message + ".");
                        }
        }
        r->Waiter.Continue(r);
    };
    run->Client.Connect(Loader());
    run->Client.Execute([r](TLoaderClient& C) { r->Job->Step(C); });
    run->Self = run;
    FRun = run;
    // Delivered again at the end: a run the drive's going ended is told.
    Ctx.SetUserValue(1);
    run->Waiter.Wait(Ctx, r);
}

// User values: 0 the first entry, 1 waiting for the reset's end.
void TFlashLoaderObject::Restart(TContextInterface& Ctx) {
    TStatusService& status = Status();
    const TDevice& device = Ovra().Owner();
    const MyAnsiString drive = DriveNameAndPlace(device);
    const auto refuse = [&](const MyAnsiString& Why) {
        Ctx.SetUserValue(0);
        FResetRequest = 0;
        throw Exception("TFlashLoaderScriptClass.Restart: " + Why);
    };
    if (Ctx.GetUserValue() == 0) {
        const MyAnsiString notSent = drive + " was not restarted; nothing was sent to the drive.";
        if (FRun && FRun->Self)
            refuse("a load is under way. " + notSent);
        // The load failed after it had touched the flash: the drive would
        // start from part of a firmware.
        if (FRun && FRun->Result == 1 && FRun->Erased)
            refuse(FRun->FlashState + " " + notSent);
        if (const MyAnsiString why = NotLoggedIn(); !why.empty())
            refuse(drive + " was not restarted: " + why + "; nothing was sent to the drive.");
        // Another drive answered meanwhile, even once: the reset could
        // reach it, or the drive the firmware was stopped in is not there.
        if (device.DriveChanged() || status.DriveChangeCount() > FChanges)
            refuse(ResetDriveChangedText(device));
        LogInfo("Load: restarting " + device.DisplayName());
        FResetRequest = status.ResetDevice(true);
        FRestartPolls = 0;
        Ctx.SetUserValue(1);
        Ctx.Wait(this, static_cast<int32_t>(FlashLoaderStopPoll.Milliseconds()));
        return;
    }
    if (const std::optional<TStatusService::TResetEnd> end = status.ResetEnded(FResetRequest)) {
        Ctx.SetUserValue(0);
        FResetRequest = 0;
        if (const MyAnsiString why = ResetFailureText(device, end->Result, end->Superseded); !why.empty())
            throw Exception("TFlashLoaderScriptClass.Restart: " + why);
        return;
    }
    // (The reset waits at most for one request before it and for its own
    // answer, each limited by the link's time-outs.)
    if (++FRestartPolls > 100 * static_cast<int32_t>(FlashLoaderStopAnswers))
        refuse("the reset (22h) of " + drive + " was asked for and has not ended: whether it went out and the "
                                               "drive restarts is not known.");
    Ctx.Wait(this, static_cast<int32_t>(FlashLoaderStopPoll.Milliseconds()));
}

MyAnsiString TFlashLoaderObject::RestartCutOffNote() const {
    if (FResetRequest == 0)
        return {};
    return "The reset (22h) had been asked for and had not ended: whether the drive restarts is not known.";
}

MyAnsiString TFlashLoaderObject::LoadCutOffNote() const {
    if (!FRun || FRun->Self || !FRun->CutOff || FRun->Result != 1)
        return {};
    return FRun->FlashState;
}

// ---------------------------------------------------------------- class

MyAnsiString TFlashLoaderScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"GetFlashType", "GetFlashBase", "CheckFile", "Load",
                                        "GetResult", "GetMessage", "GetByteCount", "GetSectorCount",
                                        "Confirm", "StopFirmware", "Restart", "GetErased", "GetFlashState"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

std::unique_ptr<TFlashLoaderObject> TFlashLoaderScriptClass::NewObject(TContextInterface& Ctx) {
    const MyAnsiString device = Ctx.PopString();
    TBasicOvraService& ovra = ScriptOvraService(device);
    ScriptLoaderService(device);
    return std::make_unique<TFlashLoaderObject>(ovra.Owner());
}

MyAnsiString TFlashLoaderScriptClass::GoneNote(const TFlashLoaderObject& Obj, int32_t Id) const {
    return Id == 3 ? Obj.LoadCutOffNote() : Id == 10 ? Obj.RestartCutOffNote()
                                                     : MyAnsiString();
}

void TFlashLoaderScriptClass::ExecuteOnDrive(TFlashLoaderObject& Obj, int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: Ctx.PushLongint(Obj.FlashType()); return;
    case 1: Ctx.PushLongint(Obj.FlashBase()); return;
    // (A file name, and a message that may name it.)
    case 2: Ctx.PushKeptString(Obj.CheckFile(Ctx.PopKeptString())); return;
    case 3:
        // Entered again when the run has ended: nothing more to do then.
        if (Ctx.GetUserValue() != 0) {
            Ctx.SetUserValue(0);
            return;
        }
        Obj.StartLoad(Ctx);
        return;
    case 4: Ctx.PushLongint(Obj.Result()); return;
    case 5: Ctx.PushKeptString(Obj.Message()); return;
    case 6: Ctx.PushLongint(Obj.ByteCount()); return;
    case 7: Ctx.PushLongint(Obj.SectorCount()); return;
    case 8: Ctx.PushString(Obj.Confirm()); return;
    case 9: Obj.StopFirmware(Ctx); return;
    case 10: Obj.Restart(Ctx); return;
    case 11: Ctx.PushBoolean(Obj.Erased()); return;
    case 12: Ctx.PushString(Obj.FlashState()); return;
    default: return;
    }
}

TFlashLoaderScriptClass& FlashLoaderScriptClass() {
    static auto* c = new TFlashLoaderScriptClass();
    return *c;
}

} // namespace vo
