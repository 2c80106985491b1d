/*
 * Keeps the curves of one drive in two lists, an edit list and a download list, and moves the
 * latter to and from the drive with reader and writer scripts. StartUp, Upload and Download just
 * set WorkState and signal; the work task's Execute then lets Work start the matching script, and
 * ScriptResponse sorts the answer to UploadDone or DownloadDone, which set WorkState back to
 * ssReady. WorkState and FTransferRunning together keep a second transfer from starting, and a
 * ShutDown that meets a transfer is finished by its answer. Creating, joining and editing curves
 * run through a modal dialog, during which the drive and this service may go.
 */
#include "curves/ocCurSrv.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <cmath>
#include <fstream>
#include <filesystem>

#include "curves/Curve.h"
#include "curves/WizardFlow.h"
#include "curves/cuDatInt.h"
#include "curves/ocCCrMan.h"
#include "curves/ocObjCnt.h"
#include "curves/ocCntMan.h"
#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "kernel/AnsiText.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ModTree.h"
#include "kernel/MxTLib20.h"
#include "parameters/ParSrv.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

namespace vo {

using enum TCurveWorkState;

namespace {
TCurveCreationDialog* GDialog = nullptr;

// Falls back to Default for a null dictionary, a missing key and an entry that is no number alike,
// so callers can pass CurveInfo() unchecked.
std::int64_t IntOf(TSLDictionary* D, const char* Key, std::int64_t Default) {
    if (!D) return Default;
    auto* n = dynamic_cast<TSLNumber*>(D->FindObjWithName(Key));
    return n ? n->GetLongintValue() : Default;
}

MyAnsiString Ordinal(int k) {
    const char* s = k == 1 ? "st" : k == 2 ? "nd"
        : k == 3                           ? "rd"
                                           : "th";
    return std::to_string(k) + s;
}
} // namespace

// Hands back the dialog set before, so that a caller can put it back later. The pointer is not
// owned here.
TCurveCreationDialog* SetCurveCreationDialog(TCurveCreationDialog* Dialog) {
    TCurveCreationDialog* prev = GDialog;
    GDialog = Dialog;
    return prev;
}

TCurveCreationDialog* CurveCreationDialog() { return GDialog; }

std::vector<std::int32_t> ReadCurveValues(std::string_view Text, const TDeviceUnit& Y, TUnitSystem US) {
    std::vector<std::int32_t> out;
    std::size_t at = 0, lineNo = 0;
    while (at < Text.size()) {
        std::size_t end = Text.find('\n', at);
        // A last line without a line feed ends with the text; at then lies one past the end, which
        // ends the loop.
        if (end == std::string_view::npos) end = Text.size();
        std::string_view line = Text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::int64_t raw = Y.ValStrToInt(MyAnsiString(line), US);
        // The unit's conversion gives 64 bits, so the range is checked before the value is
        // narrowed for the curve.
        if (raw < INT32_MIN || raw > INT32_MAX)
            throw Exception("Value out of range in line " + std::to_string(lineNo) + ": " + MyAnsiString(line));
        out.push_back(static_cast<std::int32_t>(raw));
    }
    return out;
}

TTimeConstant CurveStopTimeout{"CurveService.StopTimeout", 10000};

// ------------------------------------------------------------------ construction

TCurveService::TCurveService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict), WorkSignal(std::make_unique<TMxSignal>()),
      FAlive(std::make_shared<bool>(true)) {
    FMinReadPermission = 3;
    FMinWritePermission = 3;
    // Without a container manager the node gets a null view factory, so the manager has to be
    // installed before the services are made.
    CreateServiceModel(ModelImageIndex, ObjCntManager() ? ObjCntManager()->ModelView() : nullptr);

    FServiceProvider = std::make_unique<TServiceProvider>(this, "Curve Service");
    FServiceProvider->SetOnUpdateDone([](TObject*) {});
    WorkTask = std::make_unique<TMxTask>("CurveService.Create");
    WorkTask->SetOnExecute([this](TMxTask&) { Execute(); });
    WorkTask->Start();
    DataInterface = std::make_unique<TCurveDataInterface>(*this);
    DataInterface->SetCaption("Curves");
    DataInterface->SetImageIndex(ModelImageIndex);
}

TCurveService::~TCurveService() {
    *FAlive = false;
    // The handler is cleared before the abort, so that an answer raised by Abort itself cannot
    // enter ScriptResponse on an object that is being destroyed.
    if (ScriptTask) {
        ScriptTask->OnResponse = nullptr;
        if (ScriptTask->GetRunning()) ScriptTask->Abort();
    }
    // The curves' nodes go before the service's own.
    HelpCurvesList.clear();
    DownloadCurvesList.clear();
    // The task's handler captures this, so the task is ended here, while the signal and the other
    // members it uses still exist.
    WorkTask.reset();
    if (FModel) {
        if (FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        FModel->Release();
    }
}

TDataInterface* TCurveService::GetDataInterface() { return DataInterface.get(); }

TSLDictionary* TCurveService::CurveInfo() const { return FModuleService ? FModuleService->CurveInfo() : nullptr; }

// Without curve information, or without the entry in it, the limit is MaxCurveID.
std::int32_t TCurveService::MaxNumberOfCurves() const {
    return static_cast<std::int32_t>(IntOf(CurveInfo(), "MaxNumberOfCurves", MaxCurveID));
}

bool TCurveService::Online() const { return Owner().DeviceType() == dtOnline; }

// Gives at most one phrase per list; an empty result means nothing would be lost. Two changed
// curves A and B give: the curves "A", "B" of the edit list, made or changed here.
std::vector<MyAnsiString> TCurveService::UnsavedWork() const {
    auto names = [](const std::vector<MyAnsiString>& N) {
        MyAnsiString s;
        for (const MyAnsiString& n : N) s += (s.empty() ? "" : ", ") + ("\"" + n + "\"");
        return s;
    };
    const TDeviceType t = Owner().DeviceType();
    // A lost connection counts as a drive too: the marks in the download list still tell what was
    // last exchanged with it.
    const bool drive = t == dtOnline || t == dtConnectionLost;
    // A curve made here and then downloaded unchanged is in the drive.
    auto inDrive = [&](const TCurve& E) {
        if (!drive) return false;
        for (const auto& c : DownloadCurvesList) {
            // A curve that is to be deleted, was not downloaded or was changed since says nothing
            // about what the drive holds.
            if (c->DeleteRequest() || !c->GetDownloaded() || c->Changed()) continue;
            // The ID is not compared, so a copy sent under another number still counts as being in
            // the drive. The equal point counts also keep the loop below inside both curves' data.
            if (c->GetCurveName() != E.GetCurveName() || c->GetObjType() != E.GetObjType() ||
                c->GetXLength() != E.GetXLength() || c->GetNoOfSetPoints() != E.GetNoOfSetPoints())
                continue;
            bool same = true;
            for (int i = 0; same && i < E.GetNoOfSetPoints(); ++i) same = c->GetDataInt(i) == E.GetDataInt(i);
            if (same) return true;
        }
        return false;
    };
    std::vector<MyAnsiString> out;
    std::vector<MyAnsiString> edited;
    // A curve an import took from a file and nobody changed since is in
    // that file.
    auto inFile = [](const TCurve& C) { return C.FromFile() && !C.Changed(); };
    for (const auto& c : HelpCurvesList)
        if (c->Changed() && !inDrive(*c) && !inFile(*c)) edited.push_back(c->GetCurveName());
    if (!edited.empty())
        out.push_back((edited.size() == 1 ? "the curve " : "the curves ") + names(edited) +
                      " of the edit list, made or changed here");
    // For a device that is no drive the download list is not reported, as nothing could have been
    // downloaded from it.
    if (drive) {
        std::vector<MyAnsiString> pending;
        for (const auto& c : DownloadCurvesList)
            if (!c->DeleteRequest() && (!c->GetDownloaded() || c->Changed()) && !inFile(*c))
                pending.push_back(c->GetCurveName());
        if (!pending.empty())
            out.push_back((pending.size() == 1 ? "the curve " : "the curves ") + names(pending) +
                          " of the download list, not downloaded into the drive");
    }
    return out;
}

// Ends the wait at the end of Execute, so WorkState has to be set before this call for the next
// pass to find it.
void TCurveService::Signal() { WorkSignal->SetReady(true); }

// ------------------------------------------------------------------ start and stop

void TCurveService::StartUp(bool& Wait) {
    // The first call looks up the three services the later calls rely on and moves to dsStarting.
    // One that is missing ends the start with dsError.
    if (FServiceStatus == dsStopped) {
        TDevice& d = Owner();
        // ShutDown takes the node out of the tree, so a restart has to put it back.
        if (FModel && !FModel->Parent()) d.Model().AddChild(*FModel);
        FModuleService = d.FindService<TModuleService>("ModuleService");
        if (!FModuleService) {
            LogError("couldn't start data service: module service does not exist");
            SetServiceStatus(dsError);
            return;
        }
        FUnitService = d.FindService<TUnitService>("UnitService");
        if (!FUnitService) {
            LogError("couldn't start data service: unit service does not exist");
            SetServiceStatus(dsError);
            return;
        }
        FStatusService = d.FindService<TStatusService>("StatusService");
        if (!FStatusService) {
            LogError("couldn't start data service: status service does not exist");
            SetServiceStatus(dsError);
            return;
        }
        FUnits = std::make_unique<TUnitServiceUnits>(*FUnitService);
        FShutDownRequest = false;
        SetServiceStatus(dsStarting);
        return;
    }
    // Later calls carry on from here, and just while the service is starting; in any other status
    // a call changes nothing.
    if (FServiceStatus != dsStarting) return;
    // Nothing waits inside this method: where a needed service is not ready it returns, and the
    // next call looks again.
    if (FModuleService->ServiceStatus() != dsStarted) return;
    // The instances are judged once the status service has started. Before that noInstance stays
    // false, and the check further down returns, so the question is asked again on the next call.
    const bool noInstance = Online() && FStatusService->ServiceStatus() == dsStarted &&
        !FStatusService->GetInstancePresent(0) && !FStatusService->GetInstancePresent(1) &&
        !FStatusService->GetInstancePresent(2);
    if (!FModuleService->IsServiceActive(Name(), true) || noInstance) {
        // ShutDown waits while WorkState is not ssReady, so a disabled service must not keep an
        // open request.
        WorkState = ssReady;
        SetServiceStatus(dsDisabled);
        if (FModel) FModel->Hide();
        return;
    }
    // Without any permission the node is hidden, but the start goes on as usual.
    if (!GetHasReadPermission() && !GetHasWritePermission() && FModel) FModel->Hide();
    if (FUnitService->ServiceStatus() != dsStarted || FStatusService->ServiceStatus() != dsStarted) return;
    // An online drive is started by its first upload: UploadDone sets dsStarted or dsError. The
    // calls in between find WorkState at ssUpload and ask for no second one. A device that is not
    // online, or has the profile named here, starts without reading curves.
    if (Online() && Owner().ProfileName() != "VelkorInstallAndConfigure") {
        Wait = true;
        if (WorkState == ssReady && !FTransferRunning) {
            WorkState = ssUpload;
            Signal();
        }
    } else {
        SetServiceStatus(dsStarted);
    }
}

// Can be called repeatedly until Wait comes back false. While a transfer is open it just leaves
// FShutDownRequest, and ScriptResponse then does the stop; a call after that finds nothing more to
// take down.
void TCurveService::ShutDown(bool& Wait) {
    // A transfer's answer is still due: its script must not find the
    // service gone.
    if (FTransferRunning || WorkState != ssReady) {
        Wait = true;
        FShutDownRequest = true;
        return;
    }
    Wait = false;
    FShutDownRequest = false;
    if (FServiceStatus == dsStarted || FServiceStatus == dsStarting || FServiceStatus == dsDisabled ||
        FServiceStatus == dsError) {
        if (FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
    }
    SetServiceStatus(dsStopped);
}

// Unlike ShutDown this waits for no transfer and leaves the node where it is.
void TCurveService::Kill() { SetServiceStatus(dsStopped); }

// ------------------------------------------------------------------ transfers

void TCurveService::Upload(bool Debug) {
    // A request made during another transfer is dropped, not queued.
    if (WorkState != ssReady || FTransferRunning) return;
    DebugMode = Debug;
    WorkState = ssUpload;
    Signal();
}

// Resp replaces the one of an earlier download even when it is empty. FResp is not cleared after
// use, so an old one left here would be called again and would keep DownloadDone from showing its
// own message.
void TCurveService::Download(bool Debug, TCurveDownloadResponse Resp) {
    // A refused request returns before Resp is stored, so its caller gets no call.
    if (WorkState != ssReady || FTransferRunning) return;
    DebugMode = Debug;
    FResp = std::move(Resp);
    WorkState = ssDownload;
    Signal();
}

void TCurveService::Execute() {
    // The signal is cleared before WorkState is looked at. A Signal() given during Work, as
    // AbortDownload does, then still ends the wait below; cleared after Work it would be lost.
    WorkSignal->SetReady(false);
    // The wait has no limit unless WaitForStoppedFirmware asks for another look in this pass.
    FNextWait = MxInfinite;
    // While a script runs a wake-up does nothing; its end comes through ScriptResponse.
    if (!FTransferRunning) Work();
    WorkTask->WaitFor(*WorkSignal, FNextWait);
}

// A state that is not left is entered again on the next wake-up. StartDownload relies on that
// while it waits for the firmware to stop.
void TCurveService::Work() {
    try {
        switch (WorkState) {
        case ssUpload: StartUpload(); break;
        case ssDownload: StartDownload(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        // A script that could not be started ends the transfer as failed.
        LogError(MyAnsiString(ClassName()) + ".Execute: " + e.what());
        const TCurveWorkState was = WorkState;
        if (was == ssUpload) {
            if (FServiceStatus == dsStarting) SetServiceStatus(dsError);
            // FModelBracket says whether StartUpload got as far as the model manager's
            // BeginUpdate, so that its EndOfUpdate is called once and not without a beginning.
            if (FModelBracket) {
                FModelBracket = false;
                Owner().Owner().ModelManager().EndOfUpdate();
            }
            if (FModel) FModel->Hide();
            FServiceProvider->EndOfUpdate();
        } else if (was == ssDownload) {
            // Back to "no stop under way"; otherwise the next download would take up the polling
            // of this one.
            FStopPolls = -1;
            if (FModuleService) FModuleService->AbortImport();
            FServiceProvider->EndOfUpdate();
            // Ready before the response runs, so that the response may ask for a new transfer.
            WorkState = ssReady;
            CallResp();
            return;
        }
        WorkState = ssReady;
    }
}

// True tells StartDownload to leave now, either because the wait goes on or because the download
// was aborted; false lets it write. FStopPolls is -1 while no stop is under way and otherwise the
// number of looks so far.
bool TCurveService::WaitForStoppedFirmware() {
    // The curve memory is overwritten: a running firmware is stopped first,
    // as the question before the download says. It counts as stopped when
    // a status answer read after the running bit went off still says so
    // (the answer to the stop clears the bit by itself).
    if (FStopPolls < 0) {
        // Nothing has to be stopped when the device is not online or its firmware stands still
        // already.
        if (!Online() || !FStatusService || !FStatusService->GetRunning()) return false;
        // The stop is asked for once; the passes after it find FStopPolls at 0 or more and just
        // look at the status.
        FStatusService->StopDevice();
        FStopPolls = 0;
        FStopCheck.Reset();
    } else if (!Online() || !FStatusService->GetOnline()) {
        // Reset before the abort, as its response and message box belong to a download that is
        // over.
        FStopPolls = -1;
        AbortDownload("Download aborted! The drive does not answer. Nothing was written to the drive.");
        return true;
    } else if (FStopCheck.Stopped(*FStatusService)) {
        FStopPolls = -1;
        return false;
    }
    constexpr std::int64_t Poll = 100; // ms between two looks at the status
    // Looks are counted, not time: with a limit of 10000 ms the abort comes when FStopPolls has
    // reached 100. A Signal() that ends a wait early uses up a look as well.
    if (static_cast<std::int64_t>(FStopPolls) * Poll >= CurveStopTimeout.Milliseconds()) {
        FStopPolls = -1;
        AbortDownload("Download aborted! The firmware of the drive did not stop. Nothing was written to the drive.");
        return true;
    }
    ++FStopPolls;
    // Execute waits this long and then runs StartDownload from its top. The checks and the records
    // are made anew each time, so a change to the list during the wait is sent too.
    FNextWait = Poll;
    return true;
}

// Empties the list without asking for deletions, so the curves in the drive stay there. The two
// update brackets are closed in the reverse order.
void TCurveService::ClearDownloadList() {
    if (DownloadCurvesList.empty()) return;
    FServiceProvider->BeginUpdate();
    TModelManager& models = Owner().Owner().ModelManager();
    models.BeginUpdate();
    for (auto& c : DownloadCurvesList) c->SetDownloaded(false);
    DownloadCurvesList.clear();
    models.EndOfUpdate();
    FServiceProvider->EndOfUpdate();
}

// One task is made on first use and serves every transfer, so it is cleared before a script is
// loaded. Callers push their parameters after this call, in the order the script takes them.
void TCurveService::PrepareScriptTask(const char* Name) {
    TStorageManager* storage = StorageManager();
    if (!storage) throw Exception(MyAnsiString(ClassName()) + ".PrepareScriptTask: no storage manager");
    if (!ScriptTask) ScriptTask = storage->CreateScriptTask();
    ScriptTask->Clear();
    ScriptTask->SetDebug(DebugMode);
    ScriptTask->LoadScript(Name);
    // The task may answer after the service has gone. The handler holds just a weak reference:
    // once the service is destroyed the lock fails or the flag reads false, and this is not
    // touched.
    std::weak_ptr<bool> alive = FAlive;
    ScriptTask->OnResponse = [this, alive](TScriptTaskInterface& T) {
        if (auto a = alive.lock(); a && *a) ScriptResponse(T);
    };
}

// The two update brackets opened here stay open while the script runs; UploadDone closes them, or
// the catch in Work when the script could not be started.
void TCurveService::StartUpload() {
    // The download list is replaced only by a successful upload: the
    // present curves stay until the reader has answered.
    FServiceProvider->BeginUpdate();
    Owner().Owner().ModelManager().BeginUpdate();
    FModelBracket = true;
    PrepareScriptTask(ReaderScript);
    ScriptTask->PushParameter(MakeRef<TSLString>(Owner().Name()).Get());
    TSLDictionary* info = CurveInfo();
    TRef<TSLDictionary> empty;
    if (!info) {
        empty = MakeRef<TSLDictionary>();
        info = empty.Get();
    }
    ScriptTask->PushParameter(info);
    // Set before Start: an answer that came within Start would clear the flag, and setting it
    // afterwards would block all later transfers.
    FTransferRunning = true;
    ScriptTask->Start();
}

// Ends a download whose script has not started, so there is no update bracket to close. The text
// is kept in FDownloadError for a caller that reports the failure itself.
void TCurveService::AbortDownload(const MyAnsiString& Msg) {
    FLastAbort = Msg;
    FDownloadError = Msg;
    // With other drives in the project: which drive's download ended.
    ShowMessage(DriveQuestionPrefix(Owner()) + Msg);
    CallResp();
    WorkState = ssReady;
    Signal();
}

// The checks of IDs and memory come before the firmware is stopped, so a list that cannot be sent
// leaves the drive running. Each failed check ends through AbortDownload and returns.
void TCurveService::StartDownload() {
    FLastAbort.clear();
    FDownloadError.clear();
    TRef<TSLArray> records = MakeRef<TSLArray>();
    std::int64_t requested = 0;
    // A curve that is to be sent needs an ID the drive can hold.
    for (const auto& c : DownloadCurvesList) {
        if (c->DeleteRequest()) continue;
        const std::int32_t id = c->GetID();
        if (id < 1 || id > MaxCurveID) {
            AbortDownload("Download aborted! The curve '" + c->GetCurveName() + "' has the ID " + std::to_string(id) +
                          ", which is outside 1.." + std::to_string(MaxCurveID) +
                          ". Please give correct IDs or remove not used curves.");
            return;
        }
    }
    // Going by ID and not by list position puts the records in rising order, so a list with the
    // IDs 3 and 1 is sent as 1, 3. A second hit for the same ID is the duplicate.
    for (int id = 1; id <= MaxCurveID; ++id) {
        bool taken = false;
        for (const auto& c : DownloadCurvesList) {
            // A curve to be deleted is simply left out of the records. It stays in the list until
            // DownloadDone knows that the write succeeded.
            if (c->DeleteRequest() || c->GetID() != id) continue;
            if (taken) {
                AbortDownload("Download aborted! Curve ID must be unique. The ID " + std::to_string(id) +
                              " is used more than once. Please give correct IDs or remove not used curves.");
                return;
            }
            taken = true;
            TRef<TSLDictionary> rec = MakeRef<TSLDictionary>();
            TRef<TSLDictionary> oi = MakeRef<TSLDictionary>();
            TRef<TSLDictionary> od = MakeRef<TSLDictionary>();
            c->SaveInfoToDict(*oi);
            c->SaveDataToDict(*od);
            rec->SetObjWithName("Info", oi.Get());
            rec->SetObjWithName("Data", od.Get());
            records->AddObject(rec.Get());
            // Summed in 64 bits so that a long list cannot overflow. A curve of 100 points of 4
            // bytes with an offset of 20 asks for 420.
            requested += static_cast<std::int64_t>(c->GetNoOfSetPoints()) * c->GetDataTypeSize() + c->GetDataOffset();
        }
    }
    FMaxDataSize = DefaultMaxDataSize;
    TSLDictionary* info = CurveInfo();
    // Both entries are needed for the drive's own limit: a block size of 1000 and a pointer size
    // of 200 leave 800. With one missing the default stays.
    if (info && info->FindObjWithName("CurvesBlockSize") && info->FindObjWithName("CurveOffsetPtrSize"))
        FMaxDataSize = static_cast<std::int32_t>(IntOf(info, "CurvesBlockSize", 0) - IntOf(info, "CurveOffsetPtrSize", 0));
    if (requested > FMaxDataSize) {
        AbortDownload("Download aborted! Memory size exceded!\rAvailable memory: " + std::to_string(FMaxDataSize) +
                      "\rRequested memory: " + std::to_string(requested) + "\r");
        return;
    }
    // WorkState is still ssDownload while the wait goes on, so this method runs again; after an
    // abort it is ssReady.
    if (WaitForStoppedFirmware()) return;
    PrepareScriptTask(WriterScript);
    ScriptTask->PushParameter(MakeRef<TSLString>(Owner().Name()).Get());
    ScriptTask->PushParameter(records.Get());
    TRef<TSLDictionary> empty;
    if (!info) {
        empty = MakeRef<TSLDictionary>();
        info = empty.Get();
    }
    ScriptTask->PushParameter(info);
    FTransferRunning = true;
    ScriptTask->Start();
    FServiceProvider->BeginUpdate();
}

void TCurveService::CallResp() {
    if (!FResp) return;
    // The copy is called, because a response that starts another download replaces FResp while it
    // runs.
    TCurveDownloadResponse r = FResp;
    r();
}

void TCurveService::ScriptResponse(TScriptTaskInterface& Task) {
    // Cleared first: the response called further down may start the next transfer, which this flag
    // would refuse.
    FTransferRunning = false;
    const bool ok = Task.Result == 0;
    if (!ok) LogError(MyAnsiString(ClassName()) + ": " + Task.GetErrorMsg());
    // WorkState still names the transfer that was started, and so decides whose answer this is.
    if (WorkState == ssUpload)
        UploadDone(ok, Task);
    else if (WorkState == ssDownload)
        DownloadDone(ok, ok ? MyAnsiString() : CurveWriteFailureText(Task.GetErrorMsg()));
    else
        WorkState = ssReady;
    // Comes after the answer was handled, so the stop has the last word even when UploadDone has
    // just set dsStarted.
    if (FShutDownRequest) {
        // The stop waited for this answer: it ends now.
        FShutDownRequest = false;
        WorkState = ssReady;
        if (FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        SetServiceStatus(dsStopped);
    }
}

// Throws for an incomplete record instead of giving null, so that UploadDone gives up the whole
// upload.
std::unique_ptr<TCurve> TCurveService::CurveFromRecord(TSLDictionary& Record) {
    auto* oi = dynamic_cast<TSLDictionary*>(Record.FindObjWithName("Info"));
    auto* od = dynamic_cast<TSLDictionary*>(Record.FindObjWithName("Data"));
    if (!oi || !od) throw Exception(MyAnsiString(ClassName()) + ": a curve record without Info or Data");
    std::unique_ptr<TCurve> c = TCurve::CreateOpen(*oi, *od, &Owner().Owner().ModelManager());
    return c;
}

// Done on each way into the two lists, before the curve is added. The units are null until StartUp
// has made FUnits.
void TCurveService::Adopt(TCurve& Curve) {
    Curve.SetCurveSrv(this);
    Curve.SetUnits(FUnits.get());
}

void TCurveService::UploadDone(bool Success, TScriptTaskInterface& Task) {
    TModelManager& models = Owner().Owner().ModelManager();
    if (Success) {
        // The script is finished, so the service is ready whatever the records turn out to be.
        WorkState = ssReady;
        Signal();
        try {
            // Keeps the result alive while arr and the records taken from it are in use.
            TRef<TSLObject> result = Task.PopResult();
            auto* arr = dynamic_cast<TSLArray*>(result.Get());
            if (!arr) throw Exception(MyAnsiString(ClassName()) + ": the curve reader gave no array of curves");
            // The curves read replace the list: the old ones stop being the
            // drive's before the new ones are made (a record of the reader may
            // share its dictionaries with a curve read before, whose flag
            // must not undo the new one's).
            std::vector<std::unique_ptr<TCurve>> curves;
            // All records are turned into curves before the list is touched, so one bad record
            // leaves the old curves and their marks as they were.
            for (int i = 0; i < arr->GetCount(); ++i) {
                auto* rec = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i));
                if (!rec) throw Exception(MyAnsiString(ClassName()) + ": a curve record is no dictionary");
                std::unique_ptr<TCurve> c = CurveFromRecord(*rec);
                Adopt(*c);
                curves.push_back(std::move(c));
            }
            for (auto& c : DownloadCurvesList) c->SetDownloaded(false);
            for (auto& c : curves) {
                c->SetDownloaded(true);
                c->SetModified(false);
                c->SetChanged(false);
            }
            // The old curves are destroyed here, so a pointer taken from the list before the
            // upload is no longer valid.
            DownloadCurvesList = std::move(curves);
            if (FServiceStatus == dsStarting) SetServiceStatus(dsStarted);
        } catch (const std::exception& e) {
            LogError(e.what());
            // Just a failed first upload ends in dsError. When a started service reads again and
            // fails, it stays started with its old list.
            if (FServiceStatus == dsStarting) {
                SetServiceStatus(dsError);
                if (FModel) FModel->Hide();
            }
        }
    } else {
        WorkState = ssReady;
        if (FServiceStatus == dsStarting) {
            SetServiceStatus(dsError);
            if (FModel) FModel->Hide();
        }
    }
    // Reached on success and on failure alike, which closes the brackets StartUpload opened.
    if (FModelBracket) {
        FModelBracket = false;
        models.EndOfUpdate();
    }
    FServiceProvider->EndOfUpdate();
}

void TCurveService::DownloadDone(bool Success, const MyAnsiString& Error) {
    // A download the user started from the curve list says how it ended
    // when there is more to it than the marks in the list: a failure, and
    // a firmware that the download left stopped. An import's download
    // answers to the import, which says both in its own message.
    const bool ownMessage = !FResp;
    if (Success) {
        // What was sent is now the drive's; a curve to be deleted was not sent and so loses its
        // mark before it is erased.
        for (auto& c : DownloadCurvesList) {
            if (c->DeleteRequest()) {
                c->SetDownloaded(false);
            } else {
                c->SetDownloaded(true);
                c->SetChanged(false);
            }
        }
        // Runs from the back, since erasing moves just the entries behind, which were visited
        // already.
        for (std::size_t i = DownloadCurvesList.size(); i-- > 0;)
            if (DownloadCurvesList[i]->DeleteRequest()) DownloadCurvesList.erase(DownloadCurvesList.begin() + std::ptrdiff_t(i));
        WorkState = ssReady;
        Signal();
    } else {
        // Delete requests and marks are left alone after a failure, so another Download sends the
        // same curves again.
        FDownloadError = Error.empty() ? MyAnsiString("the drive's answer was not understood") : Error;
        if (FModuleService) FModuleService->AbortImport();
        WorkState = ssReady;
    }
    // Closed before a message is shown, as the box may stay open for long.
    FServiceProvider->EndOfUpdate();
    if (ownMessage) {
        // The firmware is called stopped just when the drive answers; without a connection the
        // note is left out.
        const bool stopped = Online() && FStatusService && FStatusService->GetOnline() && !FStatusService->GetRunning();
        const MyAnsiString note = stopped ? MyAnsiString("\r") + FirmwareStoppedNote : MyAnsiString();
        // With other drives in the project: which drive's download ended.
        const MyAnsiString drive = DriveQuestionPrefix(Owner());
        if (!Success)
            ShowErrorMessage(drive + "The curves could not be downloaded into the drive: " + FDownloadError + note);
        else if (stopped)
            ShowMessage(drive + "The curves were downloaded into the drive." + note);
    }
    // Comes last: the response finds the list, FDownloadError and WorkState in their final form.
    CallResp();
}

// With code 17, "CurveWriter: write failed, result 17" becomes "write failed, the drive answered:
// " and the words for 17. A text without such an ending keeps its wording, apart from the prefix.
MyAnsiString CurveWriteFailureText(const MyAnsiString& ScriptError) {
    // The writer script ends its error with "result <decimal code>"; the
    // code becomes the drive's words for it.
    MyAnsiString text = ScriptError;
    const MyAnsiString prefix = "CurveWriter: ";
    if (const std::size_t at = text.find(prefix); at != MyAnsiString::npos)
        text.erase(0, at + prefix.size());
    // The last "result " counts, as the word may occur earlier in the message too.
    const std::size_t r = text.rfind("result ");
    if (r != MyAnsiString::npos) {
        std::size_t end = r + 7;
        int code = 0;
        // Stops as soon as the code reaches 256, so a long row of digits cannot overflow. Such a
        // number fits no result byte and is left in the text as it is.
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && code < 256)
            code = code * 10 + (text[end++] - '0');
        if (end > r + 7 && code < 256)
            text = text.substr(0, r) + "the drive answered: " + ParameterResultText(static_cast<std::uint8_t>(code)) +
                text.substr(end);
    }
    return text;
}

// ------------------------------------------------------------------ lists

TCurve* TCurveService::GetHelpCurveAtIndex(int Index) const {
    // An index outside the list gives null, which the callers below turn into an empty name, the
    // ID 0 or no file.
    return Index >= 0 && Index < static_cast<int>(HelpCurvesList.size()) ? HelpCurvesList[std::size_t(Index)].get()
                                                                         : nullptr;
}

MyAnsiString TCurveService::GetCurveName(bool Help, int Index) {
    const TCurve* c = Help ? GetHelpCurveAtIndex(Index) : GetDownloadCurveAtIndex(Index);
    return c ? c->GetCurveName() : MyAnsiString();
}

// The 0 for a missing curve is no usable ID, as StartDownload accepts 1 to MaxCurveID.
int32_t TCurveService::GetID(bool Help, int Index) {
    const TCurve* c = Help ? GetHelpCurveAtIndex(Index) : GetDownloadCurveAtIndex(Index);
    return c ? c->GetID() : 0;
}

void TCurveService::WriteRawDataToFile(bool Help, int Index, const MyAnsiString& FileName,
                                       const MyAnsiString& ShownName) {
    if (const TCurve* c = Help ? GetHelpCurveAtIndex(Index) : GetDownloadCurveAtIndex(Index))
        c->WriteRawDataToFile(FileName, ShownName);
}

TCurve* TCurveService::GetDownloadCurveAtIndex(int Index) const {
    return Index >= 0 && Index < static_cast<int>(DownloadCurvesList.size())
        ? DownloadCurvesList[std::size_t(Index)].get()
        : nullptr;
}

namespace {
// A negative index, or one at or past the end, appends; index 1 in a list of three puts the curve
// before the second.
void InsertAt(std::vector<std::unique_ptr<TCurve>>& L, std::unique_ptr<TCurve> C, int Index) {
    const auto at = Index < 0 || Index >= static_cast<int>(L.size()) ? L.end() : L.begin() + Index;
    L.insert(at, std::move(C));
}
auto FindIn(std::vector<std::unique_ptr<TCurve>>& L, const TCurve* C) {
    return std::find_if(L.begin(), L.end(), [C](const std::unique_ptr<TCurve>& p) { return p.get() == C; });
}
} // namespace

void TCurveService::InsertEdit(std::unique_ptr<TCurve> Curve, int Index) {
    if (!Curve) return;
    Adopt(*Curve);
    InsertAt(HelpCurvesList, std::move(Curve), Index);
}

void TCurveService::InsertDownload(std::unique_ptr<TCurve> Curve, int Index) {
    if (!Curve) return;
    Adopt(*Curve);
    InsertAt(DownloadCurvesList, std::move(Curve), Index);
}

// ToIndex counts in the list without the curve: from A, B, C, moving A to 1 gives B, A, C, and
// moving it to 2 gives B, C, A. The curve object itself stays in place, so pointers to it remain
// valid.
void TCurveService::ShiftEdit(TCurve* Curve, int ToIndex) {
    auto it = FindIn(HelpCurvesList, Curve);
    if (it == HelpCurvesList.end()) return;
    std::unique_ptr<TCurve> c = std::move(*it);
    HelpCurvesList.erase(it);
    InsertAt(HelpCurvesList, std::move(c), ToIndex);
}

// Destroys the curve, so the caller's pointer is invalid afterwards; a curve that is not in the
// list is ignored.
void TCurveService::RemoveEdit(TCurve* Curve) {
    auto it = FindIn(HelpCurvesList, Curve);
    if (it != HelpCurvesList.end()) HelpCurvesList.erase(it);
}

void TCurveService::RemoveDownload(TCurve* Curve) {
    auto it = FindIn(DownloadCurvesList, Curve);
    if (it == DownloadCurvesList.end()) return;
    // The drive still holds this curve, so it is kept with a delete request and goes with the next
    // successful download. Otherwise it is erased and destroyed at once.
    if ((*it)->GetDownloaded() && Online()) {
        (*it)->SetDeleteRequest(true);
        return;
    }
    DownloadCurvesList.erase(it);
}

// True for an empty list as well. A waiting deletion counts as work still to be downloaded.
bool TCurveService::GetDownloadDone() {
    for (const auto& c : DownloadCurvesList)
        if (!c->GetDownloaded() || c->Changed() || c->DeleteRequest()) return false;
    return true;
}

bool TCurveService::AreIDUnique() {
    // One place more than there are IDs, so that an ID is its own index; place 0 stays unused.
    std::vector<int> seen(MaxCurveID + 1, 0);
    for (const auto& c : DownloadCurvesList) {
        const std::int32_t id = c->GetID();
        // Keeps the index inside seen. An ID out of range is no duplicate here; StartDownload
        // refuses it with its own message.
        if (id < 1 || id > MaxCurveID) continue;
        if (++seen[std::size_t(id)] > 1) return false;
    }
    return true;
}

void TCurveService::AutoNumerateCurves() {
    if (DownloadCurvesList.size() > std::size_t(MaxCurveID)) {
        MessageDlg("Auto Numeration failed! There are currently more than 100 curves in the list, but there are only "
                   "100 different IDs available.",
                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    // The question's loop runs every other task: the drive may go meanwhile,
    // with this service and its curves.
    const TDriveHandle drive(Owner());
    if (AskForDrive("This command will distribute new ID numbers to your curves. Do you want to continue?",
                    TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                    "The curves of " + Owner().DisplayName() + " were not numbered", [&drive] { return drive.Gone(); }) !=
        mrYes)
        return;
    // Numbers follow the list order and leave no gaps: of three curves with the second to be
    // deleted, the first gets 1 and the third gets 2. The check of the list size above keeps them
    // within MaxCurveID.
    std::int32_t id = 1;
    for (auto& c : DownloadCurvesList) {
        if (c->DeleteRequest()) continue;
        c->SetID(id++);
    }
}

// ------------------------------------------------------------------ creation

MyAnsiString TCurveService::CurveNameWithID(std::int32_t ID, const TCurve* Except) const {
    // Within the list the curve is in (a new one goes to the edit list): a
    // curve and its copy in the other list share their ID.
    const bool down = std::any_of(DownloadCurvesList.begin(), DownloadCurvesList.end(),
                                  [Except](const auto& c) { return c.get() == Except; });
    // An empty result means the ID is free. Except is compared by address, so a curve does not
    // clash with itself; a null one is found in neither list, which selects the edit list.
    for (const auto& c : down ? DownloadCurvesList : HelpCurvesList)
        if (c.get() != Except && !c->DeleteRequest() && c->GetID() == ID) return c->GetCurveName();
    return {};
}

bool TCurveService::CurveNameUsed(const MyAnsiString& Name, const TCurve* Except) const {
    const bool down = std::any_of(DownloadCurvesList.begin(), DownloadCurvesList.end(),
                                  [Except](const auto& c) { return c.get() == Except; });
    // Picks the list as CurveNameWithID does; letter case is ignored, so "Ramp" and "ramp" clash.
    for (const auto& c : down ? DownloadCurvesList : HelpCurvesList)
        if (c.get() != Except && !c->DeleteRequest() && ansi::SameText(c->GetCurveName(), Name)) return true;
    return false;
}

// Gives the new curve, which the edit list owns, or null when there is no dialog, the user
// cancels, the drive goes or an error was shown.
TCurve* TCurveService::CreateNew() {
    TCurveCreationDialog* dialog = CurveCreationDialog();
    if (!dialog) return nullptr;
    try {
        TWizardFlow flow;
        flow.SetIsNewCurve(true);
        flow.SetIsJoinCurve(false);
        // The flow lets go of this service's curves, units and information
        // when the drive goes while the dialog is open.
        flow.SetDrive(Owner());
        // Set before the flow proposes an ID and a name: both free ones.
        flow.CurveWithID = [this](std::int32_t ID) { return CurveNameWithID(ID, nullptr); };
        flow.CurveNameUsed = [this](const MyAnsiString& Name) { return CurveNameUsed(Name, nullptr); };
        flow.InitWithCurve(nullptr, FUnits.get(), CurveInfo());
        // After the dialog DriveGone is asked before any member is used, since this service may
        // have been destroyed meanwhile.
        if (dialog->ShowModal(flow) != mrOk || flow.DriveGone()) return nullptr;
        TCurveWizard* wizard = flow.GetActualWizard();
        if (!wizard) return nullptr;
        auto curve = std::make_unique<TCurve>(&Owner().Owner().ModelManager());
        Adopt(*curve);
        curve->SetName(flow.GetCurveName());
        curve->SetCurveName(flow.GetCurveName());
        std::int32_t points = flow.GetNoOfSetPoints();
        std::vector<std::int32_t> fileValues;
        // The generator for files is recognized by this caption alone.
        const bool fromFile = wizard->WizardCaption() == "FromFile...";
        if (fromFile) {
            const MyAnsiString name = flow.AFileName;
            const std::filesystem::path path = StoredPathToRealPath(name);
            // Without a file the curve starts as two points of zero, the smallest number of points
            // a curve can have.
            if (!name.empty() && std::filesystem::exists(path)) {
                // Read as binary, so carriage returns reach ReadCurveValues, which strips them.
                std::ifstream f(path, std::ios::binary);
                if (!f) throw Exception("File: " + name + " could not be opened");
                const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                fileValues = ReadCurveValues(text, CurveUnit(FUnits.get(), flow.GetYDimUUID()),
                                             UnitManager().GetUnitSystem());
                if (fileValues.size() < 2)
                    throw Exception("File: " + name + " holds fewer than two values. A curve needs two at least.");
                // The number of values replaces the number of points chosen in the dialog.
                points = static_cast<std::int32_t>(fileValues.size());
            } else {
                fileValues = {0, 0};
                points = 2;
            }
        }
        // The size of a value is set before the first value is added; without a curve manager it
        // is 4.
        curve->SetDataTypeSize(CurveManager() ? CurveManager()->GetDataTypeSizeOfCurve(flow.GetXYDimCode()) : 4);
        // The file's values are the points; the generator computes none.
        if (fromFile)
            for (std::int32_t v : fileValues) curve->AddNewIntData(v);
        curve->InitCurve(*wizard, flow.GetCurveID(), points, flow.GetXYDimCode(), flow.GetXDimUUID(),
                         flow.GetYDimUUID(), true);
        // Taken before the move, after which curve is null.
        TCurve* result = curve.get();
        HelpCurvesList.push_back(std::move(curve));
        return result;
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
        return nullptr;
    }
}

// Proposes enough points to keep the given resolution, and at least one step per segment. Length
// 100 at 0.5 gives 201; length 10 at 8 with 4 segments would give one step, so the resolution
// becomes 2.5 and the result 5.
std::int32_t TCurveService::JoinProposal(double TotalLength, double Resolution, int Count) {
    double n = Nearest(TotalLength / Resolution);
    if (n < Count) Resolution = TotalLength / Count;
    const double proposal = Nearest(TotalLength / Resolution) + 1;
    // The cap is applied to the double, so a very fine resolution cannot overflow the conversion.
    return static_cast<std::int32_t>(std::min(proposal, 16001.0));
}

// Checks the types, settles the gaps between the segments, lets the user set the properties, and
// then samples the segments one after the other into a new curve. The joined curves themselves are
// not changed.
void TCurveService::JoinEdit(const std::vector<TCurve*>& JoinCurveList) {
    if (JoinCurveList.empty()) return;
    // The questions' and the dialog's loops run every other task: the drive
    // may go meanwhile, with this service and the curves to join.
    const TDriveHandle drive(Owner());
    const auto gone = [&drive] { return drive.Gone(); };
    try {
        const std::int32_t type = JoinCurveList.front()->GetCurveType();
        for (TCurve* c : JoinCurveList)
            if (c->GetCurveType() != type) {
                MessageDlg("Impossible to join curves of different types!", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
                return;
            }
        double resolution = 0, total = 0;
        std::vector<std::int32_t> offsets(JoinCurveList.size(), 0);
        std::int64_t reached = 0;
        for (std::size_t k = 0; k < JoinCurveList.size(); ++k) {
            TCurve& c = *JoinCurveList[k];
            const double r = c.GetCurveResolution(); // "Invalid curve" for fewer than 2 points
            // The finest segment sets the resolution proposed for the whole.
            resolution = k == 0 ? r : std::min(resolution, r);
            total += c.GetXLength();
            if (k == 0) {
                reached = c.GetStartPointInt();
            } else if (c.GetStartPointInt() != reached) {
                const int prev = static_cast<int>(k);
                const TModalResult a =
                    AskForDrive("End point of " + Ordinal(prev) + " segment and start point of " + Ordinal(prev + 1) +
                                    " segment are not the same.\rDo you want to automatically add an offset to segment " +
                                    std::to_string(prev + 1) + " so that they fit together?",
                                TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel},
                                "The curves of " + Owner().DisplayName() + " were not joined", gone);
                // Yes lifts or lowers the segment to the point reached, No keeps offset 0 and with
                // it the step, and any other answer gives up the join.
                if (a == mrYes)
                    offsets[k] = static_cast<std::int32_t>(reached - c.GetStartPointInt());
                else if (a != mrNo)
                    return;
            }
            // The end includes the segment's own offset, so offsets add up. For segments 0 to 100,
            // 0 to 50 and 0 to 30 the offsets are 0, 100 and 150, and the joined curve ends at
            // 180.
            reached = static_cast<std::int64_t>(c.GetEndPointInt()) + offsets[k];
        }
        const std::int32_t proposal = JoinProposal(total, resolution, static_cast<int>(JoinCurveList.size()));
        auto curve = std::make_unique<TCurve>(&Owner().Owner().ModelManager());
        Adopt(*curve);
        // Gives the dialog a curve to start from, with the first segment as pattern and the joined
        // length.
        curve->InitJoinCurve(*JoinCurveList.front(), proposal, total);
        TCurveCreationDialog* dialog = CurveCreationDialog();
        if (!dialog) return;
        TWizardFlow flow;
        flow.SetIsNewCurve(false);
        flow.SetIsJoinCurve(true);
        flow.SetDrive(Owner());
        flow.InitWithCurve(curve.get(), FUnits.get(), CurveInfo());
        if (dialog->ShowModal(flow) != mrOk || flow.DriveGone()) return;
        TCurveWizard* wizard = flow.GetActualWizard();
        if (!wizard) return;
        curve->SetName(flow.GetCurveName());
        curve->SetCurveName(flow.GetCurveName());
        const std::int32_t n = flow.GetNoOfSetPoints();
        curve->InitCurve(*wizard, flow.GetCurveID(), n, flow.GetXYDimCode(), flow.GetXDimUUID(), flow.GetYDimUUID(),
                         true);
        // The samples of the segments are to be the points, so whatever InitCurve put into the
        // array is dropped.
        curve->ClearDataArray();
        std::size_t seg = 0;
        double segStart = 0, segEnd = JoinCurveList[0]->GetXLength();
        // Samples all points but the last. The body runs just for n of 2 or more, so n - 1 is not
        // 0.
        for (std::int32_t k = 0; k + 1 < n; ++k) {
            const double x = total * k / (n - 1);
            // A loop, because a segment shorter than one step may lie wholly between two samples.
            // A sample exactly on a border belongs to the earlier segment: with two segments of 5
            // and n = 5, x = 5 is read from the first, x = 7.5 at 2.5 in the second.
            while (x > segEnd && seg + 1 < JoinCurveList.size()) {
                ++seg;
                segStart = segEnd;
                segEnd += JoinCurveList[seg]->GetXLength();
            }
            curve->AddNewIntData(JoinCurveList[seg]->GetInterpolatedIntValue(x - segStart) + offsets[seg]);
        }
        // The last point is taken from the last segment's end itself, so rounding in x cannot miss
        // it. It brings the number of points to n.
        curve->AddNewIntData(JoinCurveList.back()->GetEndPointInt() + offsets.back());
        curve->SetNoOfSetPoints(n);
        HelpCurvesList.push_back(std::move(curve));
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

void TCurveService::EditCurveProperties(TCurve& Curve) {
    TCurveCreationDialog* dialog = CurveCreationDialog();
    if (!dialog) return;
    try {
        TWizardFlow flow;
        flow.SetIsNewCurve(false);
        flow.SetIsJoinCurve(false);
        flow.SetDrive(Owner());
        // Here the dialog gets the limit from the curve information, where there is one.
        flow.SetCurveIDLimit(MaxNumberOfCurves());
        flow.InitWithCurve(&Curve, FUnits.get(), CurveInfo());
        // The curve is passed as the exception, so its own ID does not count as taken.
        flow.CurveWithID = [this, self = static_cast<const TCurve*>(&Curve)](std::int32_t ID) { return CurveNameWithID(ID, self); };
        if (dialog->ShowModal(flow) != mrOk || flow.DriveGone()) return;
        TCurveWizard* wizard = flow.GetActualWizard();
        if (!wizard) return;
        // The curve is changed in place, and not before the dialog was confirmed.
        Curve.SetName(flow.GetCurveName());
        Curve.SetCurveName(flow.GetCurveName());
        // Worked out before InitCurve, which is given the new generator. Calc is false when the
        // chosen generator is the curve's manual one, so points set by hand are not computed anew.
        const bool calc = wizard->WizardType() != Curve.GetManualWizardType();
        Curve.InitCurve(*wizard, flow.GetCurveID(), flow.GetNoOfSetPoints(), flow.GetXYDimCode(), flow.GetXDimUUID(),
                        flow.GetYDimUUID(), calc);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

} // namespace vo
