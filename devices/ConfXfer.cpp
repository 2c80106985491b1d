#include "devices/ConfXfer.h"

#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "devices/ParInfo.h"
#include "devices/StatSrv.h"
#include "kernel/Debug.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ExeCtrl.h"
#include "kernel/LanguageMan.h"
#include "kernel/LogWnd.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/ReplaceFile.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace vo {

namespace {
// A configuration holds the drive's passwords: its files are their owner's.
[[maybe_unused]] const bool ConfigFilesSecret = (AddSecretFileType(".vkc"), true);
} // namespace

namespace {

TConfigPasswordPrompt& PasswordPrompt() {
    static TConfigPasswordPrompt prompt;
    return prompt;
}
TImportWarningsPrompt& WarningsPrompt() {
    static TImportWarningsPrompt prompt;
    return prompt;
}
TConfigItemSelector& ItemSelector() {
    static TConfigItemSelector selector;
    return selector;
}

MyAnsiString Upper(MyAnsiString S) {
    for (char& c : S)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

MyAnsiString TrimRight(MyAnsiString S) {
    while (!S.empty() && (S.back() == ' ' || S.back() == '\0'))
        S.pop_back();
    return S;
}

MyAnsiString StrOf(TSLObject* O) {
    if (auto* s = dynamic_cast<TSLString*>(O))
        return MyAnsiString(s->GetStringValue());
    if (auto* n = dynamic_cast<TSLNumber*>(O))
        return n->GetStringValue();
    return {};
}

TModalResult Ask(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons, const MyAnsiString& Caption = {}) {
    TPromptRequest r;
    r.Text = Text;
    r.Kind = Kind;
    r.Buttons = Buttons;
    r.Caption = Caption;
    return UserPrompt().Prompt(r);
}

} // namespace

TConfigPasswordPrompt SetConfigPasswordPrompt(TConfigPasswordPrompt Prompt) {
    TConfigPasswordPrompt before = std::move(PasswordPrompt());
    PasswordPrompt() = std::move(Prompt);
    return before;
}

TImportWarningsPrompt SetImportWarningsPrompt(TImportWarningsPrompt Prompt) {
    TImportWarningsPrompt before = std::move(WarningsPrompt());
    WarningsPrompt() = std::move(Prompt);
    return before;
}

TConfigItemSelector SetConfigItemSelector(TConfigItemSelector Selector) {
    TConfigItemSelector before = std::move(ItemSelector());
    ItemSelector() = std::move(Selector);
    return before;
}

TConfigTransfer::TConfigTransfer(TDevice& ADevice)
    : FDevice(ADevice), FExecuteControl(std::make_unique<TExecuteControl>(this)) {
    FExecuteControl->SetOnIdle([this](TExecuteControl& C) { ExecuteWork(C); });
    FExecuteControl->SetOnMessage([this](const MyAnsiString& Msg) { Log(Msg); });
}

TConfigTransfer::~TConfigTransfer() {
    FExecuteControl.reset();
    if (LogWindowId)
        LogWindowManager().HideLogWindow(LogWindowId);
}

void TConfigTransfer::Log(const MyAnsiString& Msg) {
    if (LogWindowId)
        LogWindowManager().PrintMessage(LogWindowId, Msg);
    LogInfo(Msg);
}

void TConfigTransfer::RegisterDataInterface(TDataInterface& AInterface) {
    if (std::find(FInterfaceList.begin(), FInterfaceList.end(), &AInterface) != FInterfaceList.end())
        throw Exception(MyAnsiString(ClassName()) + ".RegisterDataInterface: interface '" + AInterface.Caption() +
                        "' already registered");
    for (int i = 0; i < AInterface.GetTypeCount(); ++i)
        if (GetInterfaceForType(AInterface.GetTypeName(i)))
            throw Exception(MyAnsiString(ClassName()) + ".RegisterDataInterface: type '" + AInterface.GetTypeName(i) +
                            "' already registered");
    FInterfaceList.push_back(&AInterface);
}

void TConfigTransfer::UnregisterDataInterface(TDataInterface& AInterface) {
    FInterfaceList.erase(std::remove(FInterfaceList.begin(), FInterfaceList.end(), &AInterface), FInterfaceList.end());
}

void TConfigTransfer::RegisterServiceInterfaces() {
    for (int k = 0; k < FDevice.GetServiceCount(); ++k) {
        auto* source = dynamic_cast<TDataInterfaceSource*>(&FDevice.GetServiceWithIndex(k));
        TDataInterface* i = source ? source->GetDataInterface() : nullptr;
        if (i && std::find(FInterfaceList.begin(), FInterfaceList.end(), i) == FInterfaceList.end())
            RegisterDataInterface(*i);
    }
}

TDataInterface* TConfigTransfer::GetInterfaceForType(const MyAnsiString& TypeName) const {
    const MyAnsiString wanted = Upper(TypeName);
    for (TDataInterface* i : FInterfaceList)
        for (int t = 0; t < i->GetTypeCount(); ++t)
            if (Upper(i->GetTypeName(t)) == wanted)
                return i;
    return nullptr;
}

bool TConfigTransfer::Start(TExecuteCommand Command, const MyAnsiString& AFileName, bool AllItems) {
    if (FExecuteCommand != ecIdle)
        return false;
    // The last transfer's caller hears of it before the next one begins.
    if (auto r = std::move(FResponseEvent)) {
        FResponseEvent = nullptr;
        r();
    }
    FFileName = AFileName;
    FExecuteCommand = Command;
    LoadAllFlag = AllItems;
    ExecuteState = 0;
    ExecuteIndex = 0;
    if (FExecuteControl->Waiting())
        FExecuteControl->Continue(this);
    return true;
}

bool TConfigTransfer::Save(const MyAnsiString& AFileName, TConfigSaveResponse Done) {
    if (FExecuteCommand != ecIdle)
        return false;
    EndOfLoadFeedback = false;
    FSaved = false;
    FSavedPlace.clear();
    FSaveDone = std::move(Done);
    return Start(ecSave, AFileName, false);
}

bool TConfigTransfer::StartLoad(const MyAnsiString& AFileName, bool AllItems, bool Feedback) {
    if (FExecuteCommand != ecIdle)
        return false;
    FActionSuccess = false;
    // What the caller of the last import asked for ends with it.
    FNameFileAtEnd = false;
    FOnImportEnded = nullptr;
    EndOfLoadFeedback = Feedback;
    return Start(ecLoad, AFileName, AllItems);
}

bool TConfigTransfer::Load(const MyAnsiString& AFileName) { return StartLoad(AFileName, false, false); }

bool TConfigTransfer::LoadAll(const MyAnsiString& AFileName) { return StartLoad(AFileName, true, false); }

bool TConfigTransfer::LoadAllWithFeedback(const MyAnsiString& AFileName, TEndOfLoadResponse RespProc) {
    if (FExecuteCommand != ecIdle)
        return false;
    FOnEndOfLoadFeedback = std::move(RespProc);
    return StartLoad(AFileName, true, true);
}

// One step of an interface: its Execute runs on the control (again while it
// leaves FStatus non-zero); an exception ends the step with a warning.
void TConfigTransfer::RunStep(TExecuteControl& Ctrl, TDataInterface& Interface, int32_t Command, TDataItem* Item) {
    Ctrl.SetCommand(Command);
    Ctrl.SetData(Item);
    const bool importing = FExecuteCommand == ecLoad && Command == 3 && Item;
    const bool exporting = FExecuteCommand == ecSave && Command == 2 && Item;
    Ctrl.SetOnExecute([this, i = &Interface, importing, exporting, Item](TExecuteControl& C) {
        try {
            i->SetCurrentExecCtrl(&C);
            i->Execute(C);
        } catch (const std::exception& e) {
            LogWarning(e.what());
            C.SetStatus(0);
            // An item without its data (a read the drive refused, or that
            // the lost link held back) is no part of a file that claims to
            // be the drive's configuration: the file is not written.
            if (exporting && FExportFailure.empty()) {
                FExportFailure = "the item '" + Item->GetDataName() + "' of the type '" + Item->GetTypeName() +
                    "' could not be read: " + e.what();
                // A drive that answers but refuses this item's data: the
                // user can save the rest without it (from a lost drive
                // nothing more would be saved).
                if (FDevice.DeviceType() == dtOnline)
                    FExportFailure += ". Untick that item in the choice of the data to be exported, and the rest "
                                      "is saved";
            }
            // An item that could not be taken is no success: it goes into
            // the import's log, and the closing message offers it.
            if (importing)
                if (TImportWarnings* w = ImportWarnings(FDevice))
                    w->Add(4, Item->GetTypeName(), 0,
                           "The item '" + Item->GetDataName() + "' of the type '" + Item->GetTypeName() +
                               "' could not be imported: " + e.what());
        }
    });
    Ctrl.Execute(this);
}

bool TConfigTransfer::RunInterfaces(TExecuteControl& Ctrl, int32_t Command) {
    if (ExecuteIndex >= static_cast<int>(FInterfaceList.size())) {
        ExecuteIndex = 0;
        return true;
    }
    RunStep(Ctrl, *FInterfaceList[static_cast<size_t>(ExecuteIndex++)], Command, nullptr);
    return false;
}

bool TConfigTransfer::RunItems(TExecuteControl& Ctrl, int32_t Command) {
    while (ExecuteIndex < static_cast<int>(FDataItemList.size())) {
        TDataItem* item = FDataItemList[static_cast<size_t>(ExecuteIndex++)].get();
        if (FExecuteCommand == ecLoad && TakeServiceAbort())
            continue;
        TDataInterface* i = nullptr;
        try {
            i = GetInterfaceForType(item->GetTypeName());
            if (!i) {
                LogWarning("no data interface found for type with name '" + item->GetTypeName() + "'");
                continue;
            }
        } catch (const std::exception& e) {
            LogWarning(e.what());
            continue;
        }
        RunStep(Ctrl, *i, Command, item);
        return false;
    }
    ExecuteIndex = 0;
    return true;
}

// A service's data interface ends an import through the module service
// (a write the drive refused, an item that failed).
bool TConfigTransfer::TakeServiceAbort() {
    if (auto* m = FDevice.FindService<TModuleService>("ModuleService"); m && m->ImportAborted())
        FImportAborted = true;
    return FImportAborted;
}

bool TConfigTransfer::FirmwareRunning() const {
    auto* s = FDevice.FindService<TStatusService>("StatusService");
    return s && s->GetRunning();
}

void TConfigTransfer::ExecuteWork(TExecuteControl& Ctrl) {
    // A device that waits for the transfer to end before it stops goes on
    // once it has.
    // (A question inside the step may see the drive and the transfer go.)
    struct TStep {
        TConfigTransfer& T;
        std::weak_ptr<bool> Alive;
        explicit TStep(TConfigTransfer& ATransfer) : T(ATransfer), Alive(ATransfer.FAlive) { T.FInStep = true; }
        ~TStep() {
            if (Alive.expired())
                return;
            T.FInStep = false;
            if (T.FExecuteCommand == ecIdle && T.FDevice.Leaving())
                if (auto* m = T.FDevice.FindService<TModuleService>("ModuleService"))
                    m->TransferEnded();
        }
    } step(*this);
    try {
        if (FExecuteCommand == ecIdle) {
            if (auto r = std::move(FResponseEvent)) {
                FResponseEvent = nullptr;
                r();
            }
            if (!Ctrl.Waiting())
                Ctrl.Wait(this);
            ExecuteState = 0;
            ExecuteIndex = 0;
            return;
        }
        if (FExecuteCommand == ecSave) {
            switch (ExecuteState) {
            case 0:
                SaveAbort = false;
                LogWindowId = LogWindowManager().ShowLogWindow("Save", nullptr);
                ExecuteState = 1;
                break;
            case 1:
                if (RunInterfaces(Ctrl, 4))
                    ExecuteState = 2;
                break;
            case 2:
                GetDataItems();
                ExecuteState = SaveAbort ? 5 : 3;
                break;
            case 3:
                if (RunItems(Ctrl, 2))
                    ExecuteState = 4;
                break;
            case 4:
                SaveToFile();
                ExecuteState = 5;
                break;
            default:
                if (RunInterfaces(Ctrl, 7))
                    Finish();
                break;
            }
            return;
        }
        if (ExecuteState != 0)
            CutOffByLeaving();
        switch (ExecuteState) {
        case 0:
            FImportAborted = false;
            FCutOff = false;
            FAbortReason.clear();
            FFileErrorShown = false;
            FStopDeclined = false;
            FLeftOutItems.clear();
            FDataItemList.clear();
            if (auto* m = FDevice.FindService<TModuleService>("ModuleService")) {
                m->BeginImportReport();
            }
            FWasRunning = FirmwareRunning();
            FUserAbort = false;
            LogWindowId = LogWindowManager().ShowLogWindow("Load", [this](int) { FUserAbort = true; });
            ExecuteState = 1;
            CutOffByLeaving();
            break;
        case 1:
            if (RunInterfaces(Ctrl, 4))
                ExecuteState = 2;
            break;
        case 2:
            if (TImportWarnings* w = ImportWarnings(FDevice))
                w->Clear();
            if (FImportAborted) {
                // Cut off before the file was read: nothing of it is taken.
                ExecuteState = 5;
                break;
            }
            LoadFromFile();
            // (Its questions may have let the drive's logout begin.)
            CutOffByLeaving();
            if (StopRequest && !FImportAborted) {
                if (auto* s = FDevice.FindService<TStatusService>("StatusService"))
                    s->StopDevice();
                StopCheck.Reset();
                ExecuteState = 6;
            } else {
                ExecuteState = 3;
            }
            break;
        case 6: {
            // Waits for the stopped firmware; a lost drive or "Abort" in the
            // log window ends the import as aborted. The firmware counts as
            // stopped when a status answer read after the running bit went
            // off still says so: the answer to the stop clears the bit
            // itself, and an unanswered poll clears it too.
            auto* s = FDevice.FindService<TStatusService>("StatusService");
            if (FCutOff) {
                ExecuteState = 3;
            } else if (FUserAbort || FDevice.DeviceType() != dtOnline || !s || !s->GetOnline()) {
                Log("Import aborted while waiting for the firmware to stop");
                FAbortReason = FUserAbort ? "The import was aborted while it waited for the firmware to stop (Abort)."
                                          : "The drive was lost while the import waited for its firmware to stop.";
                FImportAborted = true;
                ExecuteState = 3;
            } else if (StopCheck.Stopped(*s)) {
                ExecuteState = 3;
            }
            break;
        }
        case 3:
            if (RunItems(Ctrl, 5))
                ExecuteState = 4;
            break;
        case 4:
            if (RunItems(Ctrl, 3))
                ExecuteState = 5;
            break;
        default:
            if (RunInterfaces(Ctrl, 7))
                Finish();
            break;
        }
    } catch (const std::exception& e) {
        LogWarning(e.what());
    }
}

namespace {

// A drive as the project tree names it (on stderr as the lines there do).
MyAnsiString DriveCaption(const TDevice& Device) {
    const MyAnsiString caption = Device.GetModelCaption();
    return DriveInMessage(Device, caption.empty() ? Device.DisplayName() : caption);
}

// A message that does not wait for an OK (a script goes on meanwhile).
void Notice(TMsgDlgType Kind, const MyAnsiString& Text) {
    TPromptRequest r;
    r.Text = Text;
    r.Kind = Kind;
    UserPrompt().Notify(r);
}

// The rows of the import log that say a part did not go in, for a message:
// the first ones, and how many more the log holds.
MyAnsiString ProblemRowsText(const std::vector<MyAnsiString>& Problems) {
    constexpr std::size_t Shown = 20;
    MyAnsiString text;
    for (std::size_t k = 0; k < Problems.size() && k < Shown; ++k)
        text += "\r  " + Problems[k];
    if (Problems.size() > Shown)
        text += "\r  ... and " + std::to_string(Problems.size() - Shown) + " more in the import log";
    return text;
}

} // namespace

void TConfigTransfer::CutOffByLeaving() {
    if (FExecuteCommand != ecLoad || !FDevice.Leaving() || FCutOff)
        return;
    FCutOff = true;
    FImportAborted = true;
    if (FAbortReason.empty())
        FAbortReason = "The import was cut off: " + DriveCaption(FDevice) +
            (FDevice.State() == dstGoingOffline ? " was taken offline" : " was logged out") + " while it ran.";
    Log("Import cut off: the drive is logged out");
}

MyAnsiString TConfigTransfer::NotWholeText() const {
    return "The configuration '" + DisplayPath(FFileName) + "' was not imported whole into " + DriveCaption(FDevice);
}

void TConfigTransfer::Finish() {
    const TExecuteCommand was = FExecuteCommand;
    FExecuteCommand = ecIdle;
    ExecuteState = 0;
    ExecuteIndex = 0;
    if (LogWindowId) {
        LogWindowManager().HideLogWindow(LogWindowId);
        LogWindowId = 0;
    }
    if (was != ecLoad) {
        // The export's caller hears whether and where it wrote, on the
        // first idle step.
        if (TConfigSaveResponse done = std::move(FSaveDone)) {
            FSaveDone = nullptr;
            FResponseEvent = [done = std::move(done), outcome = TConfigSaveOutcome{FSaved, FFileName, FSavedPlace}] {
                done(outcome);
            };
        }
        return;
    }
    TakeServiceAbort();
    auto* modules = FDevice.FindService<TModuleService>("ModuleService");
    // What the import changed that the user must hear of: the drive's
    // identity, and a firmware the import stopped (it stays stopped).
    MyAnsiString notes;
    if (modules)
        for (const MyAnsiString& n : modules->ImportNotes())
            notes += "\r" + n;
    if (FWasRunning && FDevice.DeviceType() == dtOnline && !FirmwareRunning())
        notes += MyAnsiString("\r") + FirmwareStoppedNote;
    TImportWarnings* w = ImportWarnings(FDevice);
    if (w && FImportAborted && modules)
        for (const MyAnsiString& part : modules->ImportWrittenParts())
            w->Add(3, "Configuration", 0, "Written into the drive before the import ended: " + part + ".");
    if (w) {
        w->AFileName = FFileName;
        w->SaveWarnings(false);
    }
    // The import log by its path, once it was written with entries.
    const MyAnsiString logLine = w && w->MsgCount() > 0 && w->AFileName != FFileName
        ? "\rImport log: " + DisplayPath(w->AFileName)
        : MyAnsiString();
    // Without a log the items left out are the rows to tell.
    const std::vector<MyAnsiString> problems = w ? w->ProblemLines() : FLeftOutItems;
    // Whether everything of the file went in: no part failed, none was left
    // out or changed against the file (a warning, an error or a value
    // changed to fit the drive in the log).
    const bool complete = !FImportAborted && problems.empty() && FLeftOutItems.empty();
    // Without the import-log window (no windows) the message lists the rows
    // and names the log; a window offers its button.
    const bool logWindow = static_cast<bool>(WarningsPrompt());
    if (FImportAborted) {
        // What failed, when a service said it, what reached the drive
        // before, and where the log is that lists it.
        MyAnsiString text = "Error by configuration download!";
        if (!FAbortReason.empty())
            text += "\r" + FAbortReason;
        if (modules && !modules->ImportAbortReason().empty())
            text += "\r" + modules->ImportAbortReason();
        if (modules && !modules->ImportWrittenParts().empty()) {
            text += "\rWritten into the drive before: ";
            for (std::size_t k = 0; k < modules->ImportWrittenParts().size(); ++k)
                text += (k ? ", " : "") + modules->ImportWrittenParts()[k];
            text += ".";
        }
        text += notes;
        if (!EndOfLoadFeedback && FFileErrorShown) {
            // The reading said what is wrong with the file.
        } else if (!EndOfLoadFeedback) {
            if (w && w->MsgCount() > 0 && logWindow) {
                // (Other imports may have used the log while the question
                // was open: this import's is selected again.)
                if (WarningsPrompt()(text + logLine, LangText("ShowLogFile"), TMsgDlgType::mtError))
                    if (TImportWarnings* log = ImportWarnings(FDevice)) {
                        log->ShowWindow();
                        log->UpdateAll();
                    }
            } else {
                ShowErrorMessage(text + ProblemRowsText(problems) + logLine);
            }
        } else {
            // The caller hears false; the user hears why, without waiting
            // for an OK (a script goes on).
            if (FStopDeclined)
                ShowErrorNotice(StopDeclinedText(FDevice, FFileName));
            else if (!FFileErrorShown)
                ShowErrorNotice(NotWholeText() + ".\r" + text + ProblemRowsText(problems) + logLine);
            if (FOnEndOfLoadFeedback)
                FOnEndOfLoadFeedback(FDevice, false);
        }
        if (auto ended = std::exchange(FOnImportEnded, nullptr))
            ended(true);
        return;
    }
    if (!EndOfLoadFeedback) {
        if ((!w || w->MsgCount() == 0) && FLeftOutItems.empty()) {
            // An import a script started names its file: the script may
            // have started others since.
            const MyAnsiString file = FNameFileAtEnd ? "\r" + DisplayPath(FFileName) : MyAnsiString();
            Ask(LangText("ImportSuccessfully") + file + notes, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK},
                "Information");
        } else if (logWindow && w && w->MsgCount() > 0) {
            // The configuration by its name; the log file (SaveWarnings
            // turned AFileName into its name) where the user finds it.
            const MyAnsiString text = LangTextFmt("ImportSuccessfullyWithWarnings", {NamePart(FFileName)}) + notes + logLine;
            if (WarningsPrompt()(text, LangText("ShowLogFile"), TMsgDlgType::mtInformation))
                if (TImportWarnings* log = ImportWarnings(FDevice)) {
                    log->ShowWindow();
                    log->UpdateAll();
                }
        } else {
            // No button to press: the rows themselves, and the log's path.
            const MyAnsiString head = "The configuration '" + NamePart(FFileName) + "' was imported";
            if (problems.empty())
                Ask(head + "; the import log notes where the drive differs from the file." + notes + logLine,
                    TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, "Information");
            else
                Ask(NotWholeText() + ":" + ProblemRowsText(problems) + notes + logLine, TMsgDlgType::mtWarning,
                    {TMsgDlgBtn::mbOK});
        }
    } else if (!complete) {
        Notice(TMsgDlgType::mtWarning, NotWholeText() + ":" + ProblemRowsText(problems) + notes + logLine);
    }
    if (FOnEndOfLoadFeedback && EndOfLoadFeedback)
        FOnEndOfLoadFeedback(FDevice, complete);
    if (auto ended = std::exchange(FOnImportEnded, nullptr))
        ended(false);
}

// ------------------------------------------------------------------ export

void TConfigTransfer::GetDataItems() {
    // Whatever goes wrong here ends the export with its reason: the step is
    // not run again (it would show the selection again, and again).
    try {
        FExportFailure.clear();
        CollectDataItems();
    } catch (const std::exception& e) {
        FDataItemList.clear();
        SaveAbort = true;
        LogError("couldn't export the configuration (" + MyAnsiString(e.what()) + ")");
        ShowErrorMessage("The configuration could not be exported: " + MyAnsiString(ExplainedText(e)));
    }
}

void TConfigTransfer::CollectDataItems() {
    FDataItemList.clear();
    std::vector<MyAnsiString> names;
    for (TDataInterface* i : FInterfaceList)
        if (std::find(names.begin(), names.end(), i->Caption()) == names.end())
            names.push_back(i->Caption());
    // The selection holds what is there now: an interface left out of the
    // dialog (no data any more) keeps nothing of an earlier export.
    for (TDataInterface* i : FInterfaceList)
        i->ClearImpExpList();
    if (ItemSelector()) {
        if (!ItemSelector()(*this, nullptr)) {
            SaveAbort = true;
            return;
        }
    } else {
        for (TDataInterface* i : FInterfaceList) {
            i->ClearImpExpList();
            for (int k = 0; k < i->GetDataCount(); ++k)
                i->AddToImpExpList("TRUE");
        }
    }
    auto* status = FDevice.FindService<TStatusService>("StatusService");
    const bool online = status && status->GetOnline();
    for (TDataInterface* i : FInterfaceList) {
        if (std::find(names.begin(), names.end(), i->Caption()) == names.end())
            continue;
        const int count = std::min(i->ImpExpCount(), i->GetDataCount());
        for (int k = 0; k < count; ++k) {
            if (!i->GetImpExpDataAt(k))
                continue;
            if (i->Caption() == "Curves") {
                auto* curves = dynamic_cast<TCurveDownloadState*>(FDevice.FindService<TDeviceService>("CurveService"));
                if (curves && k >= curves->GetNumberOfHelpCurves()) {
                    if (online && !curves->GetDownloadDone()) {
                        ShowMessage("The curves in the download window are not downloaded in the drive!\rDownload the "
                                    "curves into the drive before you export the configuration!");
                        SaveAbort = true;
                        return;
                    }
                    if (!online && !curves->AreIDUnique()) {
                        ShowMessage(MyAnsiString("Curve ID must be unique. One or more IDs are used more than once in "
                                                 "the download window!\r") +
                                    "Please give correct IDs or remove not used curves before you export the "
                                    "configuration!");
                        SaveAbort = true;
                        return;
                    }
                }
            } else if (i->Caption() == "Command Table") {
                auto* table =
                    dynamic_cast<TCommandTableSaveCheck*>(FDevice.FindService<TDeviceService>("CommandTableService"));
                if (table && !table->SaveAbortCheck()) {
                    SaveAbort = true;
                    return;
                }
            }
            auto item = std::make_unique<TDataItem>();
            item->CreateDataDict();
            i->GetDataInfo(k, *item);
            FDataItemList.push_back(std::move(item));
        }
    }
}

void TConfigTransfer::SaveToFile() {
    try {
        // Nothing reaches a drive whose link is lost (the actor answers each
        // read B4h itself): its items fail, and their failure says so.
        if (!FExportFailure.empty())
            throw Exception(FExportFailure);
        auto* params = dynamic_cast<TParameterLookup*>(FDevice.FindService<TDeviceService>("ParameterService"));
        if (!params)
            throw Exception("no parameter service");
        // A value the file's header takes that the drive's parameter holds
        // no more (the link lost it) is not guessed: no file is written, and
        // the message says which and why; the service reads it again once
        // the drive answers.
        auto known = [](TConfigParameter* P) {
            if (!P->GetValid())
                throw Exception(ParameterNotValidText, P->NotValidText());
            return P;
        };
        auto need = [&](int32_t UPID) {
            TConfigParameter* p = params->FindConfigParameter(UPID);
            if (!p)
                throw Exception("parameter " + std::to_string(UPID) + " does not exist");
            return known(p);
        };
        auto text = [&](int32_t UPID) {
            TConfigParameter* p = params->FindConfigParameter(UPID);
            return p ? known(p)->GetStrValue() : MyAnsiString();
        };
        TRef<TSLDictionary> file = MakeRef<TSLDictionary>();
        TRef<TSLDictionary> info = MakeRef<TSLDictionary>();
        info->SetStrWithName("Type", "Velkor configuration");
        info->SetIntWithName("Version", 3);
        TRef<TSLArray> trees = MakeRef<TSLArray>();
        if (auto* modules = FDevice.FindService<TModuleService>("ModuleService"))
            for (int m = 0; m < modules->GetModuleCount(); ++m) {
                TRef<TSLDictionary> t = MakeRef<TSLDictionary>();
                t->SetIntWithName("TreeLevel", modules->GetModule(m).FTreeLevel);
                t->SetStrWithName("TreeName", modules->GetModule(m).FName);
                trees->AddObject(t.Get());
            }
        info->SetObjWithName("Trees", trees.Get());
        info->SetStrWithName("DeviceType", need(1020)->GetStrValue());
        info->SetIntWithName("ControllerType", need(8)->GetIntValue());
        info->SetIntWithName("ControllerVersion", need(1)->GetIntValue());
        TRef<TSLDictionary> software = MakeRef<TSLDictionary>();
        const struct {
            const char* Key;
            int32_t Name, Tree;
        } parts[] = {{"OS_Info", 1070, 1300}, {"MC_Info", 1120, 1340}, {"INTF_Info", 1180, 1380}, {"APP_Info", 1240, 1420}};
        for (const auto& part : parts) {
            TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
            if (TConfigParameter* p = params->FindConfigParameter(part.Name))
                d->SetStrWithName("SoftwareName", known(p)->GetStrValue());
            if (TConfigParameter* p = params->FindConfigParameter(part.Tree))
                d->SetStrWithName("TreeName", known(p)->GetStrValue());
            software->SetObjWithName(part.Key, d.Get());
        }
        info->SetObjWithName("Software", software.Get());
        info->SetStrWithName("L1PW", text(3264));
        info->SetStrWithName("L2PW", text(3269));
        info->SetStrWithName("FirmwareRelease", TrimRight(text(1060)));
        file->SetObjWithName("Info", info.Get());
        TRef<TSLArray> items = MakeRef<TSLArray>();
        for (const auto& item : FDataItemList)
            items->AddObject(item->DataDict());
        file->SetObjWithName("Items", items.Get());

        TStorageManager* storage = StorageManager();
        if (!storage)
            throw Exception("no storage manager");
        TSLStorageObject* object = storage->CreateObject(FFileName);
        object->SetData(file.Get());
        object->Write();
        FSaved = true;
        FSavedPlace = object->Place();
        Log("Configuration saved to " + FSavedPlace);
    } catch (const std::exception& e) {
        // The old file stays whole (the write replaces it only when done);
        // the user learns that the new one was not saved, and why.
        LogError("couldn't save file '" + DisplayPath(FFileName) + "' (" + ExplainedText(e) + ")");
        ShowErrorMessage("The configuration could not be saved to '" + DisplayPath(FFileName) + "': " + ExplainedText(e));
    }
}

// ------------------------------------------------------------------ import

void TConfigTransfer::LoadFromFile() {
    TRef<TSLDictionary> file;
    try {
        file = ReadConfigurationFile(FFileName);
    } catch (const std::exception& e) {
        // A file that cannot be read says why and where (the reader's text
        // names the line).
        FImportAborted = true;
        FFileErrorShown = false;
        StopRequest = false;
        FDataItemList.clear();
        const MyAnsiString msg = "Importing aborted: " + MyAnsiString(ExplainedText(e));
        LogError(msg);
        FileError(msg);
        return;
    }
    ReadConfiguration(file.Get());
}

namespace {

// "[notes.vkc, 3] Syntax error: what" → " (line 3: what)"; another text is
// given back in brackets as it is.
MyAnsiString WhereTheReaderStopped(const MyAnsiString& Text) {
    const std::size_t close = Text.find("] ");
    const std::size_t comma = Text.rfind(", ", close);
    if (Text.empty() || Text[0] != '[' || close == MyAnsiString::npos || comma == MyAnsiString::npos)
        return " (" + Text + ")";
    MyAnsiString what = Text.substr(close + 2);
    const MyAnsiString prefix = "Syntax error: ";
    if (what.compare(0, prefix.size(), prefix) == 0)
        what.erase(0, prefix.size());
    return " (line " + Text.substr(comma + 2, close - comma - 2) + ": " + what + ")";
}

} // namespace


MyAnsiString StopDeclinedText(const TDevice& Device, const MyAnsiString& FileName) {
    return "The configuration '" + DisplayPath(FileName) + "' was not imported into " + DriveCaption(Device) +
        ": the firmware of the drive runs and was not stopped. Nothing was written into the drive.";
}

MyAnsiString ConfigTransferBusyText(const TConfigTransfer& Running, const MyAnsiString& Asked) {
    const MyAnsiString what = Running.ExecuteCommand() == ecSave ? "the export to '" : "the import of '";
    return "The configuration of " + DriveCaption(Running.Device()) + " cannot be " + Asked + " now: " + what +
        DisplayPath(Running.FileName()) + "' is still running. Please try again when it has ended.";
}

MyAnsiString StopBeforeImportQuestion(const TDevice& Device, const MyAnsiString& FileName) {
    return "Import of '" + DisplayPath(FileName) + "' into " + DriveCaption(Device) + ":\r" + LangText("StopBeforeDownload");
}

TRef<TSLDictionary> ReadConfigurationFile(const MyAnsiString& Name) {
    TStorageManager* storage = StorageManager();
    if (!storage)
        throw Exception("no storage manager");
    const MyAnsiString notOne = "'" + DisplayPath(Name) + "' is not a configuration file";
    TSLObject* data = nullptr;
    try {
        TSLStorageObject* o = storage->GetObject(Name);
        data = o ? o->GetData() : nullptr;
    } catch (const ESLSyntaxError& e) {
        throw Exception(notOne + WhereTheReaderStopped(e.what()));
    } catch (const std::exception& e) {
        throw Exception("'" + DisplayPath(Name) + "' could not be read (" + ExplainedText(e) + ")");
    }
    if (!data)
        return {};
    auto* file = dynamic_cast<TSLDictionary*>(data);
    if (!file)
        throw Exception(notOne + " (it holds no dictionary)");
    if (file->GetCount() > 0) {
        // A stored dictionary of another kind (a workspace, a settings
        // file): it has no "Info", or an "Info" of another type.
        auto* info = dynamic_cast<TSLDictionary*>(file->FindObjWithName("Info"));
        auto* type = info ? dynamic_cast<TSLString*>(info->FindObjWithName("Type")) : nullptr;
        if (!info)
            throw Exception(notOne + " (it has no \"Info\")");
        if (type && !ansi::SameText(type->GetStringValue(), "Velkor configuration"))
            throw Exception(notOne + " (it is a \"" + MyAnsiString(type->GetStringValue()) + "\")");
    }
    return TRef<TSLDictionary>(file);
}

// What is wrong with the file, told once: the import's closing message
// does not repeat it.
void TConfigTransfer::FileError(const MyAnsiString& Text) {
    FFileErrorShown = true;
    ShowErrorMessage(Text);
}

void TConfigTransfer::ReadConfiguration(TSLDictionary* File) {
    FImportAborted = true;
    FFileErrorShown = false;
    FStopDeclined = false;
    FAbortReason.clear();
    FLeftOutItems.clear();
    StopRequest = false;
    FDataItemList.clear();
    try {
        if (!File || File->GetCount() == 0)
            throw Exception("the file is empty");
        if (LoadFromFileChecked(*File)) {
            FActionSuccess = true;
            FImportAborted = false;
        }
    } catch (const std::exception& e) {
        const MyAnsiString msg = "Importing aborted: '" + DisplayPath(FFileName) + "' (" + ExplainedText(e) + ")";
        LogError(msg);
        FileError(msg);
        FDataItemList.clear();
        FImportAborted = true;
    }
}

TConfigTreeCheck CheckConfigTrees(const std::vector<MyAnsiString>& Sources, const std::vector<MyAnsiString>& Modules,
                                  int Permission) {
    TConfigTreeCheck r;
    for (const MyAnsiString& t : Sources)
        for (const MyAnsiString& m : Modules) {
            bool n = false;
            bool ok = false;
            try {
                ok = AreTreesCompatible(t, m, Permission, n);
            } catch (const std::exception&) {
            }
            if (ok) {
                r.Compatible.push_back(t);
                r.Newer = r.Newer || n;
                break;
            }
        }
    return r;
}

// An item of the file that no interface takes: the rest goes in, and the
// import log and the log say what was left out, so that the import does not
// count as whole.
void TConfigTransfer::LeftOutItem(int Index, TSLDictionary* Info) {
    const MyAnsiString type = Info ? StrOf(Info->FindObjWithName("Type")) : MyAnsiString();
    const MyAnsiString name = Info ? StrOf(Info->FindObjWithName("Name")) : MyAnsiString();
    const MyAnsiString which = "The item " + std::to_string(Index + 1) + (name.empty() ? "" : " '" + name + "'");
    const MyAnsiString why = !Info ? MyAnsiString(" was left out: it has no \"Info\"")
        : type.empty()             ? MyAnsiString(" was left out: it names no \"Type\"")
                                   : " of the type '" + type + "' was left out: this program has no interface for that type";
    if (Info)
        LogWarning("no data interface found for type with name '" + type + "'");
    LogWarning(which + why);
    FLeftOutItems.push_back("Warning: " + (type.empty() ? MyAnsiString("Configuration") : type) + ": " + which + why + ".");
    if (TImportWarnings* w = ImportWarnings(FDevice))
        w->Add(2, type.empty() ? MyAnsiString("Configuration") : type, 0, which + why + ".");
}

bool TConfigTransfer::LoadFromFileChecked(TSLDictionary& File) {
    auto* info = dynamic_cast<TSLDictionary*>(File.FindObjWithName("Info"));
    if (!info)
        throw Exception("File corrupted!");
    auto* params = dynamic_cast<TParameterLookup*>(FDevice.FindService<TDeviceService>("ParameterService"));
    // A text of the drive; nothing where it has no such parameter or the
    // parameter holds no value now (a write of an import that ended half-way
    // got no answer, say): the checks below take that as not known.
    auto text = [&](int32_t UPID) -> std::optional<MyAnsiString> {
        TConfigParameter* p = params ? params->FindConfigParameter(UPID) : nullptr;
        if (!p)
            return MyAnsiString();
        if (!p->GetValid())
            return std::nullopt;
        return p->GetStrValue();
    };
    auto* versionObj = dynamic_cast<TSLNumber*>(info->FindObjWithName("Version"));
    const int64_t version = versionObj ? versionObj->GetLongintValue() : 0;
    const MyAnsiString fileRelease = StrOf(info->FindObjWithName("FirmwareRelease"));
    const std::optional<MyAnsiString> release = text(1060);
    const MyAnsiString driveRelease = release ? TrimRight(*release) : MyAnsiString("(not known)");

    if (version < 3) {
        FileError("Import aborted!\rOld configuration format version!");
        return false;
    }
    if (version > 3) {
        // Beside the fixed text: the file's own format version, and that the
        // release named is the one of the drive the file was made from.
        const MyAnsiString format = "The configuration file has the format version " + std::to_string(version) +
            "; this program reads version 3.";
        FileError(fileRelease.empty()
                      ? "Import aborted!\rUnknown configuration format version!\r" + format
                      : "Import aborted!\rThis configuration was set up with the software version: " + fileRelease +
                          " and cannot be imported.\r" + TModuleService::GetUpdateRequestString() + "\r" + format +
                          " " + fileRelease + " is the software of the drive it was made from.");
        return false;
    }

    const int permission = FDevice.GetUserPermission();
    const bool online = FDevice.DeviceType() == dtOnline;
    if (permission == 3 || permission == 7) {
        const char* key = permission == 3 ? "L1PW" : "L2PW";
        const MyAnsiString stored = StrOf(info->FindObjWithName(key));
        // A password of the drive that is not known counts as another one:
        // the file's password is asked for.
        if (!stored.empty() && online && stored != text(permission == 3 ? 3264 : 3269)) {
            TConfigPasswordQuestion q;
            q.Caption = "Configuration Password";
            q.Info = "The configuration is protected by password!\rPlease give the password or log in as \"Guest\" "
                     "to import it!";
            q.UserName = permission == 3 ? "USER" : "SERVICE";
            MyAnsiString typed;
            if (!PasswordPrompt() || !PasswordPrompt()(q, typed)) {
                FAbortReason = "The configuration password was not given (Cancel).";
                return false;
            }
            if (typed != stored) {
                FileError("Import aborted!\rWrong password!");
                return false;
            }
        }
    }

    auto* items = dynamic_cast<TSLArray*>(File.FindObjWithName("Items"));
    TRef<TSLArray> kept = MakeRef<TSLArray>();
    std::vector<TSLDictionary*> taken;
    if (items)
        for (int k = 0; k < items->GetCount(); ++k) {
            auto* d = dynamic_cast<TSLDictionary*>(items->GetObjAtIndex(k));
            auto* dInfo = d ? dynamic_cast<TSLDictionary*>(d->FindObjWithName("Info")) : nullptr;
            TDataInterface* i = dInfo ? GetInterfaceForType(StrOf(dInfo->FindObjWithName("Type"))) : nullptr;
            if (!i) {
                LeftOutItem(k, dInfo);
                continue;
            }
            if (online && (!(i->ImportPermission() & ipOnline) || permission < i->MinUserPermissionImport()))
                continue;
            if (FDevice.DeviceType() == dtOffline && !(i->ImportPermission() & ipOffline))
                continue;
            taken.push_back(d);
        }

    // Parameter trees of the file against the device's modules.
    auto treeOf = [](TSLDictionary* d) {
        auto* ptd = dynamic_cast<TSLDictionary*>(d->FindObjWithName("ParameterTreeData"));
        if (!ptd)
            if (auto* data = dynamic_cast<TSLDictionary*>(d->FindObjWithName("Data")))
                ptd = dynamic_cast<TSLDictionary*>(data->FindObjWithName("ParameterTreeData"));
        return ptd ? StrOf(ptd->FindObjWithName("TreeName")) : MyAnsiString();
    };
    auto isParameters = [](TSLDictionary* d) {
        auto* dInfo = dynamic_cast<TSLDictionary*>(d->FindObjWithName("Info"));
        return Upper(StrOf(dInfo->FindObjWithName("Type"))) == "PARAMETERS";
    };
    std::vector<MyAnsiString> sources, compatible, modules;
    if (auto* m = FDevice.FindService<TModuleService>("ModuleService"))
        for (int k = 0; k < m->GetModuleCount(); ++k)
            modules.push_back(m->GetModule(k).FName);
    for (TSLDictionary* d : taken)
        if (isParameters(d)) {
            const MyAnsiString t = treeOf(d);
            if (!t.empty() && std::find(sources.begin(), sources.end(), t) == sources.end())
                sources.push_back(t);
        }
    TConfigTreeCheck check = CheckConfigTrees(sources, modules, permission);
    compatible = std::move(check.Compatible);
    const bool newer = check.Newer;
    taken.erase(std::remove_if(taken.begin(), taken.end(),
                               [&](TSLDictionary* d) {
                                   return isParameters(d) && std::find(compatible.begin(), compatible.end(), treeOf(d)) == compatible.end();
                               }),
                taken.end());
    if (!sources.empty()) {
        if (newer &&
            Ask(LangTextFmt(online ? "ImportWarningNewerFirmwareOnline" : "ImportWarningNewerFirmwareOffline",
                            {fileRelease, driveRelease}),
                TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
            FAbortReason = "The import into a drive with older firmware than the file's was declined (No).";
            return false;
        }
        if (compatible.size() != sources.size() || newer) {
            MyAnsiString t = "This configuration was set up with the software version: " + fileRelease + "!\r\r";
            if (compatible.empty())
                t += MyAnsiString("The parameter trees in the source system are not compatible ") +
                    "with those in the destination system!\rThis configuration cannot be imported!\r" +
                    TModuleService::GetUpdateRequestString() + "\r\r";
            else if (compatible.size() != sources.size())
                t += "The parameter trees in the source system are not all compatible with those in the destination "
                     "system!\rOnly the compatible parameter trees can be imported! Continue?\r\r";
            t += "Source system parameter trees: \r";
            for (const auto& s : sources)
                t += "   " + s + "\r";
            t += "\rDestination system parameter trees: \r";
            for (const auto& s : modules)
                t += "   " + s + "\r";
            t += "\rCompatible parameter trees: \r";
            for (const auto& s : compatible)
                t += "   " + s + "\r";
            if (Ask(t, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) != mrOk) {
                FAbortReason = "The import was cancelled at the question on the parameter trees (Cancel).";
                return false;
            }
        }
    }

    for (TSLDictionary* d : taken)
        kept->AddObject(d);
    if (!LoadAllFlag && ItemSelector() && !ItemSelector()(*this, kept.Get())) {
        FAbortReason = "The selection of the items to import was cancelled (Cancel).";
        return false;
    }

    for (int k = 0; k < kept->GetCount(); ++k) {
        auto* d = dynamic_cast<TSLDictionary*>(kept->GetObjAtIndex(k));
        if (!d)
            continue;
        if (isParameters(d) && !StopRequest && FirmwareRunning()) {
            // Asked whoever started the import (a script too): without a
            // window the question takes Cancel, and nothing is written.
            // Yes stops the firmware: Cancel is the default (Return).
            if (AskCautiouslyForDrive(StopBeforeImportQuestion(FDevice, FFileName), TMsgDlgType::mtWarning,
                                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel},
                                      "The configuration '" + DisplayPath(FFileName) + "' was not imported into " +
                                          DriveCaption(FDevice)) != mrYes) {
                FStopDeclined = true;
                FAbortReason = "The firmware of the drive runs and was not stopped (Cancel); nothing was written "
                               "into the drive.";
                return false;
            }
            StopRequest = true;
        }
        auto item = std::make_unique<TDataItem>();
        item->AssignDataDict(d);
        if (TDataInterface* i = GetInterfaceForType(item->GetTypeName()))
            i->SetBackup(false);
        FDataItemList.push_back(std::move(item));
    }
    return true;
}

} // namespace vo
