/*
 * Starts the program, serves as its shell for the other parts, and ends it. FormCreate sets up
 * debugging, storage, settings, scheduler and devices in a fixed order and then queues the view
 * menu, the first window and the start scripts. FMainTask carries the later work as states,
 * watches the window and script counts kept here, and is signalled when a window goes. Dialogs are
 * made when first needed and reused, and many requests are answered without one when FNoForm is
 * set. Closing is posted to the event loop, where FormClose writes the settings before the program
 * ends with FExitCode.
 */
#include "shell/gui/Main.h"

#include "devices/ComProbe.h"
#include "shell/gui/AboutBox.h"
#include "shell/UpdateCheck.h"
#include "shell/gui/SoftwareUpload.h"
#include "shell/gui/VerInfoForm.h"

#include "comm/CANMan.h"
#include "comm/OvraClnt.h"
#include "comm/gui/CanManagerView.h"
#include "devices/ConfWiz.h"
#include "devices/DevMan.h"
#include "devices/LoginRows.h"
#include "devices/VelInit.h"
#include "devices/gui/CANLogin.h"
#include "devices/gui/CANScanning.h"
#include "devices/gui/ConfWizForm.h"
#include "devices/gui/ETHLogin.h"
#include "devices/gui/CmdStart.h"
#include "devices/gui/Debwnd.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/LogWnd.h"
#include "kernel/LoginPrompts.h"
#include "kernel/MxMLib20.h"
#include "kernel/PrgObjs.h"
#include "kernel/PrgVars.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/LoginInfo.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/TreeViewModel.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/functions.h"
#include "platform/ComPorts.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "parameters/gui/VarDrop.h"
#include "platform/gui/QtMainLoop.h"
#include "shell/PrgTasks.h"
#include "shell/StartHooks.h"
#include "shell/StartSwitches.h"
#include "comm/ComTestPort.h"
#include "shell/gui/Adapter.h"
#include "shell/gui/ComTest.h"
#include "shell/gui/Testwnd.h"
#include "shell/gui/ConnectionLostDlg.h"
#include "shell/gui/LanguageSel.h"
#include "shell/gui/License.h"
#include "shell/gui/ModApp.h"
#include "storagelib/AutoReleaseTask.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/PrgParams.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Arc.h"
#include "storagelib/SL20ClipSto.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "storagelib/ViewSettingKeys.h"
#include "kernel/MxTLib20.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QIcon>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace vo {

namespace {

// What the user reads of a script run that failed: the script (by the
// path the user knows, not its stored name) and the error, which names the
// file and line of the failing token.
MyAnsiString ScriptFailureText(const MyAnsiString& FileName, const MyAnsiString& Error) {
    return "The script \"" + DisplayPath(FileName) + "\" failed:\n" +
        (Error.empty() ? MyAnsiString("(no message)") : Error);
}

// Set at the start of FormCreateSteps and cleared by the destructor. A callback that can outlive
// the form compares this pointer with its own before it touches a member.
TMainForm* GMainForm = nullptr;

// The developer digest, put together byte by byte at run time.
MD5Digest DeveloperDigest() {
    // Byte i comes from row i / 4 and column i % 4, so byte 6 is taken from row 1, column 2.
    MD5Digest d{};
    const uint8_t parts[4][4] = {{0x02, 0x57, 0x48, 0x3a}, {0xac, 0xa8, 0x11, 0x29}, {0x05, 0x07, 0x44, 0xd8}, {0x16, 0x00, 0x06, 0x27}};
    for (int i = 0; i < 16; ++i)
        d[static_cast<std::size_t>(i)] = parts[i / 4][i % 4];
    return d;
}

// Compares without regard to ASCII letter case. The loop stops where the shorter text ends, and
// the texts are equal only if both end there: "NoFor" against "NoForm" stops at index 5 with an
// "m" left over, which gives false.
bool SameTextAscii(const std::string& A, const char* B) {
    std::size_t i = 0;
    for (; i < A.size() && B[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
            return false;
    return i == A.size() && !B[i];
}

// Gives null both for a switch that was not given and while there is no parameter dictionary yet,
// so it is of use only after ReadProgramParameters.
TSLObject* Switch(const char* Name) {
    TSLDictionary* d = ProgParamDict();
    return d ? d->FindObjWithName(Name) : nullptr;
}

// An empty result stands for an absent switch as well as for one whose value is no string. Callers
// that need to tell these apart ask Switch() for the object itself.
MyAnsiString SwitchValue(const char* Name) {
    if (auto* s = dynamic_cast<TSLString*>(Switch(Name)))
        return MyAnsiString(s->GetStringValue());
    return {};
}

// The installation values a script gets: their keys in the settings and
// their names in the script.
struct TInstallValue {
    MyAnsiString Key;
    const char* Name;
    // Chooses the integer or the string calls of the registry, and with them the script type:
    // TSLLongint going in and any TSLNumber coming back, or TSLString both ways.
    bool Integer;
};
// The one table for both directions: ExecuteScript fills the script's dictionary from it and
// ScriptTaskFinish reads the same names back. A value added here therefore takes part in both.
const std::vector<TInstallValue>& InstallValues() {
    static const std::vector<TInstallValue> values = [] {
        const MyAnsiString section = "InstallConfig\\";
        return std::vector<TInstallValue>{{section + ViewKeys::InstIPAddress.Name, "InstIPAddress", true},
                                          {section + ViewKeys::InstDevMACID.Name, "InstMACID", true},
                                          {section + ViewKeys::InstPortName.Name, "InstPortName", false},
                                          {section + ViewKeys::InstUserName.Name, "InstUserName", false}};
    }();
    return values;
}

// An empty name, a folder and a missing file all give false. The error code overload keeps a path
// that cannot be examined from throwing.
bool StoredFileExists(const MyAnsiString& Name) {
    std::error_code ec;
    return !Name.empty() && std::filesystem::is_regular_file(StoredPathToRealPath(Name), ec);
}

} // namespace

// Works on the raw arguments, since the start needs the answer before ReadProgramParameters has
// filled the dictionary that Switch() looks in.
bool NoFormRequested(const std::vector<std::string>& Args) {
    for (const std::string& a : Args) {
        if (a.empty())
            continue;
        // Compares the text between the dash and a colon, if there is one. In "-NoForm:1" the
        // colon is at 7, so six characters from index 1 are taken, "NoForm"; without a colon the
        // whole rest is compared.
        if (a[0] == '-' && SameTextAscii(a.substr(1, a.find(':') == std::string::npos ? std::string::npos : a.find(':') - 1), "NoForm"))
            return true;
    }
    return false;
}

// The whole argument has to match, in any letter case, so a help switch with something appended to
// it does not count.
bool HelpRequested(const std::vector<std::string>& Args) {
    for (const std::string& a : Args) {
        if (a.empty())
            continue;
        for (const char* h : {"--help", "-help", "-h", "-?"})
            if (SameTextAscii(a, h))
                return true;
    }
    return false;
}

const char* ProgramUsage() {
    return "Usage: velkor-ovra [switches] [FILE.vkc]\n"
           "\n"
           "  -NoForm               no window: run the scripts and end (needs no display)\n"
           "  -NoAuto               do not run the auto-start script velkor-ovra.sct\n"
           "  -script:FILE          run the script FILE after the start\n"
           "  -Debug                run that script in the debugger; extended debug information\n"
           "  -VKC:FILE, FILE.vkc   open the configuration FILE offline\n"
           "  -INIFile:NAME         another program configuration from the archive\n"
           "  -COMPORTS:COMn=PATH,...  map serial ports to device files\n"
           "  -QP2BAUD:BAUD         baud rate of the serial ports (38400; the program configuration's wins)\n"
           "  DEVELOP               (first argument) developer start, no automatic login\n"
           "  --help, -h            print these switches and end\n"
           "  Qt's options (-platform NAME, -style NAME, -display DISPLAY, ...) go to Qt.\n"
           "\n"
           "Exit codes: 0 normal end; 1 a mistaken switch, a start script missing or unreadable,\n"
           "or the start failed; "
           "2 no display; 3 with -NoForm, a script failed.\n";
}

// Null before FormCreate has begun and again once the form is destroyed, so callers have to test
// it.
TMainForm* MainForm() noexcept {
    return GMainForm;
}

// Only stores the options. The real start is left to FormCreate, which can report a failure
// through its result and the exit code.
TMainForm::TMainForm(TMainFormOptions Options, QObject* Parent) : QObject(Parent), FOptions(std::move(Options)) {
    setObjectName("MainForm");
}

TVersionInfoForm& TMainForm::VersionInfo() {
    if (!FVersionInfoForm)
        FVersionInfoForm = std::make_unique<TVersionInfoForm>(FSettings);
    return *FVersionInfoForm;
}

// VersionInfo() is called for the constructor's argument, so the first use of the about box also
// makes the version form.
TAboutBoxForm& TMainForm::AboutBox() {
    if (!FAboutBoxForm)
        FAboutBoxForm = std::make_unique<TAboutBoxForm>(FSettings, VersionInfo());
    return *FAboutBoxForm;
}

// Makes the update forms, the check and its timer together, so wherever FUpdateCheck is set,
// FUpdateTimer is set too. CheckForUpdates and UpdateTaskExecute rely on that.
TUpdateCheck& TMainForm::UpdateCheck() {
    if (!FUpdateCheck) {
        FUpdateForms = std::make_unique<TUpdateForms>(FSettings.AutoCheckForUpdates);
        // The check takes the forms in its constructor and the forms get the check through
        // SetCheck afterwards, which settles their need for each other. An address in the options
        // wins over the one in the company information.
        FUpdateCheck = std::make_unique<TUpdateCheck>(
            *FUpdateForms, FSettings.AppDataDir, FSettings.ProductBuildDate,
            FOptions.UpdateURL.empty() ? FSettings.CompanyInfoStr("UpdateURL") : FOptions.UpdateURL);
        FUpdateForms->SetCheck(FUpdateCheck.get());
        FUpdateTimer = new QTimer(this);
        FUpdateTimer->setSingleShot(true);
        connect(FUpdateTimer, &QTimer::timeout, this, [this] { UpdateTaskExecute(); });
    }
    return *FUpdateCheck;
}

void TMainForm::CheckForUpdates(bool ByUser) {
    TUpdateCheck& c = UpdateCheck();
    if (ByUser)
        c.UserCheckServerForUpdates();
    else
        c.CheckServerForUpdates();
    // The first step runs from the event loop and not inside the caller, which may be a menu
    // handler or the making of the first window.
    FUpdateTimer->start(0);
}

// A check that was never made counts as ready, so that merely asking, as a menu does, does not
// create it.
bool TMainForm::ReadyForCheckingForUpdates() const {
    return FMainTask && FMainTask->State() == stReady && (!FUpdateCheck || FUpdateCheck->Ready());
}

void TMainForm::UpdateTaskExecute() {
    // A step may show a modal window; the timer does not fire again inside it.
    const int wait = FUpdateCheck->Step();
    // Step gives the milliseconds until the next step: 500 runs it half a second later and 0 at
    // the next turn of the event loop. A negative value leaves the timer stopped until
    // CheckForUpdates starts it again.
    if (wait >= 0)
        FUpdateTimer->start(wait);
}

// Takes the form out of the program from the outside in: first the callbacks that lead here, then
// the tasks, then the windows, and at last the global pointers, each cleared only if it still
// points to this form's object.
TMainForm::~TMainForm() {
    if (GMainForm == this)
        GMainForm = nullptr;
    // Log windows (of a configuration transfer, say) may close after this
    // form: they no longer reach its window list.
    LogWindowManager().SetOnRegWnd(nullptr);
    LogWindowManager().SetOnUnregWnd(nullptr);
    // The main task was given this form and callbacks that read its window list, so it goes while
    // those members are still whole.
    FMainTask.reset();
    FTaskQueue.reset();
    FAutoReleaseTask.reset();
    for (TTreeAppForm* c : FCommanders) {
        // Cleared before the delete, because the handler is WindowClose, which erases from
        // FCommanders while this loop walks through it.
        c->OnAppFormClose = nullptr;
        delete c;
    }
    FCommanders.clear();
    if (TShellServices* s = &ShellServices(); s == this)
        SetShellServices(nullptr);
    if (&LoginInfoWindow() == static_cast<TLoginInfoWindow*>(FLoginInfoForm.get()))
        SetLoginInfoWindow(nullptr);
    if (DebugManager() == FDebugManager.get())
        SetDebugManager(nullptr);
    // The device server outlives this form, and its drivers may still trace
    // through the debug manager on their threads: it stays until the process
    // ends.
    if (FDebugManager) {
        static auto* retired = new std::vector<std::unique_ptr<TDebugManager>>;
        retired->push_back(std::move(FDebugManager));
    }
    // The main scheduler lives as long as the process (the devices' tasks and
    // their timers outlive this form and still wake it from the timer
    // thread): its loop stays with it.
    if (FOwnScheduler)
        (void)FLoop.release();
}

// ------------------------------------------------------------------ start

TImageList* TMainForm::ImageList() const {
    return FImageList.get();
}

// False means that the reason has been told and FExitCode set, by FailStart. True means that the
// start tasks are queued; the first window and the scripts come later from that queue.
bool TMainForm::FormCreate() {
    // Nothing the start raises may end the program without a word.
    try {
        return FormCreateSteps();
    } catch (const std::exception& E) {
        return FailStart({MyAnsiString("The program could not be started: ") + E.what()});
    } catch (...) {
        return FailStart({"The program could not be started."});
    }
}

// Writes each line to the log and the terminal and collects them for the box. Lines "A" and "B"
// with hint "H" become "A\rB\r\rH", so the hint stands apart after an empty line. The false it
// returns lets callers write "return FailStart(...)".
bool TMainForm::FailStart(const std::vector<MyAnsiString>& Lines, const MyAnsiString& Hint) {
    // Whoever started the program learns it on the terminal, with or
    // without a window; with one also in a box.
    MyAnsiString box;
    for (const MyAnsiString& line : Lines) {
        LogError(line);
        WriteMessageLine("velkor-ovra: " + line);
        box += (box.empty() ? "" : "\r") + line;
    }
    if (!Hint.empty()) {
        WriteMessageLine("velkor-ovra: " + Hint);
        box += "\r\r" + Hint;
    }
    if (!FNoForm)
        ShowErrorMessage(box);
    FExitCode = ExitStartFailed;
    return false;
}

bool TMainForm::FormCreateSteps() {
    // Set before anything can call back into the form, since listeners installed further down
    // compare against it.
    GMainForm = this;
    FMainFormCloseRequest = false;
    FDeveloperDigest = DeveloperDigest();
    SetShellServices(this);

    // Kernel objects and the registry.
    FDebugManager = std::make_unique<TDebugManager>();
    SetDebugManager(FDebugManager.get());
    ObjectRegistryManager().RegisterObject(FDebugManager.get(), "DebugManager", "DebugManager", 1, 0);
    FDebugManager->Enable(2);
    // From here on log windows enter the same window list as the tree windows, and so count among
    // the windows the main task sees.
    LogWindowManager().SetOnRegWnd([this](TShellWindow& W) { RegisterWindow(W); });
    LogWindowManager().SetOnUnregWnd([this](TShellWindow& W) { UnregisterWindow(W); });
    if (ShellStartHooks().InstallDialogs)
        ShellStartHooks().InstallDialogs();
    // Comes after InstallDialogs so that the prompts for a run without window replace the ones
    // installed there. The raw arguments are used because the parameter dictionary is read only
    // further down.
    if (NoFormRequested(FOptions.Args)) {
        FNoForm = true;
        SetUserPrompt(nullptr); // stderr and the cautious answer
        if (ShellStartHooks().InstallHeadlessPrompts)
            ShellStartHooks().InstallHeadlessPrompts();
    }
    // A mistaken switch starts nothing: a run without window would do
    // something else than asked, or wait for a script that never starts.
    // A value the program does not use is told on stderr; the switch stays
    // as given.
    const TSwitchCheck switches = CheckSwitches(FOptions.Args);
    for (const MyAnsiString& note : switches.Notes) {
        LogWarning(note);
        WriteMessageLine("velkor-ovra: " + note);
    }
    // Kept for the first tree window, which repeats these notes in its message lines after its
    // first frame.
    FSwitchNotes = switches.Notes;
    if (!switches.Mistakes.empty())
        return FailStart(switches.Mistakes, "velkor-ovra --help lists the switches.");

    // Storage manager with the class path and the storage plug-ins.
    FSettings.WorkDir = FOptions.WorkDir;
    SetWorkDir(FSettings.WorkDir);
    InstallIconTheme();
    FImageList = CreateProgramImageList(ProgramPictureFolder(StoredPathToRealPath(FSettings.WorkDir)));
    FStorageManager = std::make_unique<TStorageManager>(FSettings.WorkDir);
    ObjectRegistryManager().RegisterObject(FStorageManager.get(), "StorageManager", "StorageManager", 1, 0);
    // The names are appended as they are, so the stored work folder has to end in a backslash:
    // "X\" gives "X\Archives\".
    for (const char* sub : {"Archives\\", "Packages\\", "PackInst\\", "UnitService\\", "ParTrees\\", "Firmware\\",
                            "Actuators\\"})
        FStorageManager->AnnounceClasspath(FSettings.WorkDir + sub);
    FStorageManager->AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
    FStorageManager->AnnounceStoragePlugin(std::make_unique<TArchiveStoragePlugin>(), true);
    FStorageManager->AnnounceStoragePlugin(std::make_unique<TClipboardStoragePlugin>(), false);
    // The scripting hook is handed the storage manager, so it can run only now, and it has to run
    // before a queued task asks that manager for a script task.
    if (ShellStartHooks().InstallScripting)
        ShellStartHooks().InstallScripting(*FStorageManager);
    if (ShellStartHooks().ListenToScriptTasks)
        ShellStartHooks().ListenToScriptTasks([this] {
            // The script task manager outlives this form: a task freed after
            // it (from the autorelease pool) still tells its listeners.
            if (GMainForm != this)
                return;
            if (FMainTask && FMainTask->State() == stReady)
                FMainTask->Signal();
        });

    // From this line on Switch() and SwitchValue() can answer. Everything above had to work from
    // FOptions.Args.
    ReadProgramParameters(FOptions.Args);
    // Taken now because ExecuteCommandLineScript later changes the current folder to that of its
    // script.
    FSettings.UserDir = RealPathToStored(std::filesystem::current_path()) + "\\";

    // Settings and folders.
    try {
        // Without the switch the usual file name is read, and the last argument tells
        // ReadProgramConfiguration whether the name was asked for on the command line. Its
        // EShellStartError ends the start with its own text, without the general heading that
        // FormCreate puts before other exceptions.
        MyAnsiString ini = SwitchValue("INIFile");
        ReadProgramConfiguration(FSettings, ini.empty() ? MyAnsiString("VelCmdr.ini") : ini, !ini.empty());
    } catch (const EShellStartError& E) {
        return FailStart({E.what()});
    }
    ReadVendorInfo(FSettings);
    // Folders given in the options take the place of the XDG ones, which lets a run keep its data
    // apart from the user's.
    CreateDataFolders(FSettings, FOptions.DataHome.empty() ? XdgDataHome() : FOptions.DataHome,
                      FOptions.ConfigHome.empty() ? XdgConfigHome() : FOptions.ConfigHome);
    SetUserDataDir(FSettings.AppDataDir);
    ReadViewConfig(FSettings);

    // Main scheduler and messaging.
    if (!MxScheduler()) {
        // A scheduler that exists already is used as it stands. Only one made here sets
        // FOwnScheduler, on which the destructor relies to leave the loop alive together with that
        // scheduler.
        FLoop = std::make_unique<TQtMainLoop>();
        MxCreateMainScheduler(*FLoop);
        FOwnScheduler = true;
    }
    InstallModalLoopCheck();
    ObjectRegistryManager().RegisterObject(MxScheduler(), "MainScheduler", "MxScheduler", 1, 0);
    MxEnsureMessaging();

    FWindowMenuList.SetOnMenuClick([](void* Object) {
        // RegisterWindow stored the address as a TShellWindow pointer, so the void pointer has to
        // go back to exactly that type before dynamic_cast may look for the QWidget. Casting it
        // straight to QWidget would give a wrong address where the two bases lie apart.
        if (auto* w = dynamic_cast<QWidget*>(static_cast<TShellWindow*>(Object))) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    });
    FViewMenuList.SetOnMenuClick([this](void* Object) {
        // With Shift held any entry shows the developer test window.
        if (QApplication::keyboardModifiers() & Qt::ShiftModifier) {
            ShowTestWindow();
            return;
        }
        // The entry's object is the address of an element of FViewActions, which
        // CreateViewMenuList keeps from moving.
        if (Object)
            (*static_cast<std::function<void()>*>(Object))();
    });
    FLanguageMenuList.SetOnMenuClick([this](void* Object) {
        for (int i = 0; i < FLanguageMenuList.Count(); ++i)
            if (FLanguageMenuList.Item(i).Object == Object) {
                MyAnsiString name = FLanguageMenuList.Item(i).Caption;
                // The caption may carry the menu's shortcut mark, while the settings know the
                // plain name: "&English" has to become "English" to match.
                std::erase(name, '&');
                SetInfoSysLang(name);
            }
    });
    // Has to exist before CreateStartProgramTasks, which puts its calls into it.
    FTaskQueue = std::make_unique<TTaskQueue>();

    // The composition: serial ports named on the command line first.
    // A port whose entry maps nothing (told at the start) has no device.
    // A port pointed at a device that cannot be opened, or at none, is left
    // out of the port lists: the log says why.
    for (const auto& problem : ApplyComPortMapping(SwitchValue("COMPORTS")))
        LogWarning("-COMPORTS: " + problem.second + "; the port is not offered");
    // The hooks get their values before InitVelkorCommander runs, just as the port mapping above
    // is applied before it.
    VelInitHooks().WorkDir = FSettings.WorkDir;
    VelInitHooks().OscilloscopeSettings = FSettings.OscilloscopeSettings.Get();
    InitVelkorCommander();
    CreateLanguageMenuList();
    TakeViewConfig(FSettings);
    // Without a window the user reads stderr; with one, the first project
    // tree window's message line.
    if (FNoForm && !FSettings.SettingsNotes.empty()) {
        WriteMessageLine("[Warning] " + SettingsNotesHeading());
        for (const MyAnsiString& note : FSettings.SettingsNotes)
            WriteMessageLine("[Warning] " + note);
    }

    FMainTask = std::make_unique<TMainTask>(*this, FSettings);
    FMainTask->NoForm = Switch("NoForm") != nullptr;
    // The main task gets the number of scripts to expect before one can start. ScriptsStarted is
    // then raised as the queued calls run, and the two have to agree for a run without window to
    // end.
    FMainTask->ScriptsExpectedToStart = ScriptsExpectedToStart();
    // The first window is counted while it is still only queued. Otherwise the task would find no
    // window during the start, just as it does after the last one has closed.
    FMainTask->WindowCount = [this] { return FWindowList.size() + (FFirstWindowComing ? 1 : 0); };
    FMainTask->ScriptsRunning = ShellStartHooks().ScriptTasksRunning;
    FMainTask->LoadOfflineConfiguration = ShellStartHooks().LoadOfflineConfiguration;
    // An empty name tells the task that the user cancelled or, without a window, that nobody could
    // choose.
    FMainTask->ChooseFirmwareScript = [this](const MyAnsiString& Folder) {
        TOpenDialogRequest r;
        r.Filter = "Storage object (*.stx)|*.stx";
        r.InitialDir = Folder;
        return OpenDialog(r) ? r.FileName : MyAnsiString();
    };
    FAutoReleaseTask = std::make_unique<TAutoReleaseTask>();
    FAutoReleaseTask->SetPriority(3);
    FAutoReleaseTask->Start();
    CreateStartProgramTasks();

    // The switch wins. Without it a single plain argument is taken as the configuration, provided
    // that it is an existing file with the right ending; with two or more plain arguments none is
    // taken.
    MyAnsiString vkc = SwitchValue("VKC");
    if (vkc.empty()) {
        TSLArray* args = ProgParamArray();
        if (args && args->GetCount() == 1) {
            if (auto* s = dynamic_cast<TSLString*>(args->GetObjAtIndex(0))) {
                const MyAnsiString a(s->GetStringValue());
                // The length test keeps the subtraction from wrapping for short names. "plant.vkc"
                // has 9 characters, so the text from index 5 is compared in capitals with ".VKC".
                if (StoredFileExists(a) && a.size() >= 4 && UpperCaseText(a.substr(a.size() - 4)) == ".VKC")
                    vkc = a;
            }
        }
    }
    FMainTask->VKC_Name = vkc;
    return true;
}

// A script named on the command line and the auto-start script count one each: "-script:a.sct"
// alone gives 2, and "-NoAuto" without a script gives 0. Each counted script needs its matching
// increment of ScriptsStarted.
int TMainForm::ScriptsExpectedToStart() const {
    // As ExecuteCommandLineScript counts them: a switch without a file
    // starts none.
    return (SwitchValue("Script").empty() ? 0 : 1) + (Switch("NoAuto") ? 0 : 1);
}

// The order of the calls is the order of the start. The view menu is filled before the first
// window is handed that list, and the scripts come after the window, the auto-start script before
// the one from the command line.
void TMainForm::CreateStartProgramTasks() {
    AddProgramTask([this] { CreateViewMenuList(); });
    if (!Switch("NoForm")) {
        if (FSettings.ViewInfo && FSettings.ViewInfo->FindObjWithName("Name")) {
            // Set when the window is queued and not when it is made, so that WindowCount already
            // includes it while the earlier task runs.
            FFirstWindowComing = true;
            AddProgramTask([this] { CreateTreeCommander(); });
        }
    }
    if (!Switch("NoAuto"))
        AddProgramTask([this] { ExecuteAutoStartScript(); });
    // Queued without a test, because without a script name the call returns at once and counts
    // nothing, which agrees with ScriptsExpectedToStart.
    AddProgramTask([this] { ExecuteCommandLineScript(); });
}

void TMainForm::AddProgramTask(std::function<void()> Call) {
    FTaskQueue->AddTask(std::move(Call));
}

void TMainForm::CreateViewMenuList() {
    // "-Debug" turns on the extended debug information: the traces say more
    // and the View menu offers the script task manager.
    if (FDebugManager && Switch("Debug"))
        FDebugManager->ExtendedDebugInfo = true;
    // The menu list keeps pointers to the actions: they never move.
    FViewActions.reserve(5);
    // Each tool window is made on first use and kept; it belongs to the
    // project tree window it is opened from: in front of it (also of a
    // maximised one clicked afterwards) and, the first time, centred over it.
    const auto tool = [this](std::function<std::unique_ptr<QWidget>()> Make) {
        // The slot is shared because std::function may copy the action, and every copy has to find
        // the same window. It holds a plain pointer; FViewForms owns the widget.
        auto form = std::make_shared<QWidget*>(nullptr);
        return [this, form, Make = std::move(Make)] {
            if (!*form) {
                FViewForms.push_back(Make());
                *form = FViewForms.back().get();
            }
            ShowOverOwner(**form, OwnerMainWindow());
        };
    };
    // An entry appears only if its tool can work: this one needs a port factory, and the next
    // needs a CAN manager.
    if (ComTestPortFactory()) {
        FViewActions.push_back(tool([] { return std::make_unique<TCommTestForm>(); }));
        FViewMenuList.Add("&VelRS Test Tool", "", &FViewActions.back());
    }
    if (TCANManager* can = CANManager()) {
        FViewActions.push_back(tool([can] { return std::make_unique<TCanManagerViewForm>(*can); }));
        FViewMenuList.Add("&CANOvra Manager", "", &FViewActions.back());
    }
    FViewActions.push_back(tool([this] { return std::make_unique<TDebugWindow>(FDebugManager.get()); }));
    FViewMenuList.Add("&RSOvra Debug Window", "", &FViewActions.back());
    if (ScriptTaskManagerFormFactory() && FDebugManager && FDebugManager->ExtendedDebugInfo) {
        FViewActions.push_back(tool([] { return ScriptTaskManagerFormFactory()(); }));
        FViewMenuList.Add("&Script task manager", "", &FViewActions.back());
    }
}

// Does nothing until both the devices and the client exist, since the window is built on
// references to them. Once made, it is kept and shown again.
void TMainForm::ShowTestWindow() {
    TDeviceManager* devices = DeviceManager();
    TOvraClient* client = OvraClient();
    if (!devices || !client)
        return;
    if (!FTestWindow)
        FTestWindow = std::make_unique<TTestWindow>(*devices, *client);
    ShowOverOwner(*FTestWindow, OwnerMainWindow());
}

// Gives a reference, so that the part which knows the form can assign its maker here. While it is
// empty, the View menu leaves the entry out.
std::function<std::unique_ptr<QWidget>()>& ScriptTaskManagerFormFactory() {
    static std::function<std::unique_ptr<QWidget>()> factory;
    return factory;
}

void TMainForm::CreateLanguageMenuList() {
    for (const MyAnsiString& name : FSettings.InfoSysLanguages())
        FLanguageMenuList.Add(name, "", nullptr);
    // Each entry stands for itself: its index in the list.
    for (int i = 0; i < FLanguageMenuList.Count(); ++i) {
        // Copied out before Delete removes the entry, since Insert still needs the caption. The
        // third entry, i = 2, gets the value 3; adding one keeps the first entry from being null,
        // and the click handler finds the chosen entry by this value.
        const TMenuListItem item = FLanguageMenuList.Item(i);
        FLanguageMenuList.Delete(i);
        FLanguageMenuList.Insert(i, item.Caption, "", reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)));
    }
}

void TMainForm::SetInfoSysLang(const MyAnsiString& Value) {
    FSettings.InfoSysLang = Value;
    // The object inspector and every project tree window show the new
    // language at once; other forms take it when they show next.
    if (TPropertyInspector* inspector = PropertyInspector())
        inspector->UpdateInfoText();
    for (TTreeAppForm* w : FCommanders)
        w->UpdateMenuLanguage();
}

MyAnsiString TMainForm::SettingsNotesHeading() const {
    return "Read from the view settings '" + DisplayPath(FSettings.ViewConfigRead) + "':";
}

void TMainForm::CreateTreeCommander() {
    // The first window alone runs the first-start dialogs, the hook before the first text and the
    // update check. The hook is moved out of the options, so it cannot run a second time for a
    // later window.
    const bool first = FNumberOfCommander == 0 && FCommanders.empty();
    // The program's first text waits for the start-up work of Qt; the first
    // window makes what needs no text before.
    std::function<void()> beforeFirstText = first ? std::exchange(FOptions.BeforeFirstWindow, nullptr) : nullptr;
    if (first && !FirstStartDialogs(beforeFirstText)) {
        // The licence was refused: no window, so the program ends.
        FFirstWindowComing = false;
        // Wakes the main task, which now finds no window and none coming.
        if (FMainTask)
            FMainTask->Signal();
        return;
    }
    auto* w = new TTreeAppForm(FWindowMenuList, FViewMenuList, FLanguageMenuList, FSettings, nullptr, beforeFirstText);
    // Qt must not delete the window on close, because WindowClose does that after it has taken the
    // window out of the lists.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->DeferFirstViewToPaint();
    if (first)
        w->OnFirstFrame = [this, w] {
            // No text is measured before the first frame.
            w->ShowMessageLines({{"Not used of the command line:", FSwitchNotes},
                                 {SettingsNotesHeading(), FSettings.SettingsNotes}});
            if (ShellStartHooks().AfterFirstFrame)
                ShellStartHooks().AfterFirstFrame();
        };
    if (TDeviceManager* devices = DeviceManager()) {
        // A window opened later also gets the notices that came before it. A drive that is gone by
        // now is passed over.
        w->AddModel(devices->ModelManager());
        for (const auto& [drive, text] : FDriveNotices)
            if (devices->DeviceExists(drive))
                w->ShowDriveNotice(drive, text);
    }
    MyAnsiString caption = FSettings.ProductInfoStr("ProgramName");
    if (caption.empty())
        caption = "Velkor-Ovra";
    w->SetCaption(caption);
    w->Action(TTreeAction::NewCommander)->setText(ToQt(caption));
    // The program's icon, for every window that has none of its own.
    if (const std::optional<std::filesystem::path> icon = FSettings.IconFile()) {
        const QIcon image(QString::fromStdString(icon->string()));
        // An icon without fixed sizes may still be able to draw itself, so it counts as unreadable
        // only if it also fails to give a picture.
        if (image.availableSizes().isEmpty() && image.pixmap(32).isNull())
            LogWarning("The program's icon '" + DisplayPath(RealPathToStored(*icon)) + "' could not be read");
        else
            QApplication::setWindowIcon(image);
    }
    // Registered before FFirstWindowComing is cleared: with no other window open the count goes
    // from 1 to 2 and back to 1, and does not touch 0 in between.
    RegisterWindow(*w);
    FFirstWindowComing = false;
    FCommanders.push_back(w);
    w->OnAppFormClose = [this](TTreeAppForm& W) { WindowClose(W); };
    w->OnLogin = [this] { FMainTask->CreateDevice("VelkorOnline"); };
    w->OnOpenWorkSpace = [this](TSLArray* DevArray) { return FMainTask->OpenWorkSpace(DevArray); };
    w->OnCreateDevice = [this](const MyAnsiString& Profile) { FMainTask->CreateDevice(Profile); };
    w->OnDropConfiguration = [this](const MyAnsiString& File) { FMainTask->CreateDeviceDragAndDrop(File); };
    w->OnRunFirmwareScript = [this](const MyAnsiString& File, bool Debug) { ExecuteScript(File, Debug, true); };
    // The new window opens at the entry selected in this one. The path travels in FSelectedEntry,
    // because CreateTreeCommander takes no arguments.
    w->OnNewCommander = [this, w] {
        FSelectedEntry = w->PathStr();
        CreateTreeCommander();
    };
    w->CommanderCount = [this] { return FNumberOfCommander; };
    w->OnAbout = [this] { ExecModal(AboutBox()); };
    w->OnCheckForUpdates = [this] { CheckForUpdates(true); };
    w->UpdateCheckReady = [this] { return ReadyForCheckingForUpdates(); };
    w->CanScan = [this] { return FMainTask && FMainTask->State() == stReady; };
    // Parameter and variable rows dropped on a user-defined variable section.
    w->OnDragOverEntry = [](QDropEvent& E, TEntryItem* T) { return VarDragAccepted(*E.mimeData(), T); };
    w->OnDropOnEntry = [](QDropEvent& E, TEntryItem* T) { return !VarDropOnEntry(*E.mimeData(), T).empty(); };
    ++FNumberOfCommander;
    // Tested after the increment, so that only a sole window starts the opening of the
    // configuration from the command line and a second one does not open it again.
    if (FNumberOfCommander == 1 && !FMainTask->VKC_Name.empty())
        FMainTask->SetState(stOpenDevice);
    w->show();
    w->activateWindow();
    if (!FSelectedEntry.empty()) {
        w->SetPathStr(FSelectedEntry);
        // Cleared once used, so that a window made in another way does not jump to an old entry.
        FSelectedEntry.clear();
    }
    // Once the first window shows: the update check the user chose to run
    // at start ("Check For Updates at Program Startup", the offer's and the
    // first-start dialog's tick boxes). It reports only a newer build.
    if (first && FSettings.AutoCheckForUpdates == 1)
        CheckForUpdates(false);
}

// False means only that the licence was refused. The hook is taken by reference: if it has to run
// here, the caller's copy is emptied and the window does not run it again.
bool TMainForm::FirstStartDialogs(std::function<void()>& BeforeFirstText) {
    const std::vector<MyAnsiString> languages = FSettings.InfoSysLanguages();
    // Asks when languages are configured and the stored one is not among them, as with an empty
    // setting. With a stored "German" in the list there is no question, and an empty list never
    // asks.
    const bool askLanguage =
        !languages.empty() && std::find(languages.begin(), languages.end(), FSettings.InfoSysLang) == languages.end();
    // The hook runs early only if a dialog is about to show text. Otherwise it is left to the
    // window, which first makes what needs no text.
    if ((FSettings.LicenseValue != 1 || askLanguage) && BeforeFirstText)
        std::exchange(BeforeFirstText, nullptr)();
    if (FSettings.LicenseValue != 1) {
        TLicenseForm licence(StoredPathToRealPath(FSettings.WorkDir) / "brask_ag_eula.txt");
        if (ExecModal(licence) != QDialog::Accepted)
            return false;
        // Set only after acceptance; a refusal has returned already and leaves the setting as it
        // was.
        FSettings.LicenseValue = 1;
    }
    if (askLanguage) {
        TLanguageSelForm settings(languages);
        ExecModal(settings); // whatever way it closes, the choice counts
        // Goes through SetInfoSysLang and not straight into the settings, so that a property
        // inspector that already exists changes its language too.
        SetInfoSysLang(settings.Language());
        FSettings.AutoCheckForUpdates = settings.AutoCheckForUpdates() ? 1 : 0;
    }
    return true;
}

// Called by the window as it closes. The window leaves the count, the window list and FCommanders
// first, so that nothing finds it while its deletion is pending.
void TMainForm::WindowClose(TTreeAppForm& Window) {
    FMainFormCloseRequest = true;
    --FNumberOfCommander;
    UnregisterWindow(Window);
    std::erase(FCommanders, &Window);
    // The call comes from inside the window's own close handling, so deleting it at once would
    // pull the object from under running code.
    Window.deleteLater();
}

// Makes the caption unique, since it is the key of FWindowList and the text of the window menu.
// With "Log" taken the next window becomes "Log_1" and then "Log_2"; the search starts at 1 each
// time, so a number that has become free is used again.
void TMainForm::RegisterWindow(TShellWindow& AForm) {
    MyAnsiString caption = AForm.GetCaption();
    if (FWindowList.count(caption)) {
        for (int n = 1;; ++n) {
            const MyAnsiString c = caption + "_" + std::to_string(n);
            if (!FWindowList.count(c)) {
                caption = c;
                break;
            }
        }
        // The window takes the changed caption itself, so that its title and its menu entry agree.
        AForm.SetCaption(caption);
    }
    FWindowList[caption] = &AForm;
    FWindowMenuList.Add(caption, "", &AForm);
}

void TMainForm::UnregisterWindow(TShellWindow& AForm) {
    // Looks for the pointer and not for the caption, which may have changed since the window was
    // registered.
    for (auto it = FWindowList.begin(); it != FWindowList.end(); ++it)
        if (it->second == &AForm) {
            FWindowList.erase(it);
            // Signalled after the erase, so that the main task counts the windows without this one
            // and can notice that the last is gone.
            if (FMainTask)
                FMainTask->Signal();
            // The erase has made the iterator invalid, so the loop must not go on to its
            // increment.
            break;
        }
    FWindowMenuList.RemoveObject(&AForm);
}

std::vector<MyAnsiString> TMainForm::WindowCaptions() const {
    std::vector<MyAnsiString> out;
    for (const auto& [caption, w] : FWindowList)
        out.push_back(caption);
    return out;
}

// ------------------------------------------------------------------ scripts

void TMainForm::ExecuteAutoStartScript() {
    std::error_code ec;
    // The link names the running program file, whatever name or folder it was called by. Its file
    // name with the ending .sct is looked for in the work folder: "velkor-ovra" leads to
    // "velkor-ovra.sct".
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path script = StoredPathToRealPath(FSettings.WorkDir) / exe.filename();
    script.replace_extension(".sct");
    // The first test still sees the error of reading the link, because the second one overwrites
    // ec. Without a program name no script is tried.
    if (!ec && std::filesystem::is_regular_file(script, ec))
        ExecuteScript(RealPathToStored(script), false);
    // Counted also when there is none: a run without window must not wait
    // for a script that will never start.
    ++FMainTask->ScriptsStarted;
}

void TMainForm::ExecuteCommandLineScript() {
    const MyAnsiString name = SwitchValue("script");
    // Not counted here, because ScriptsExpectedToStart does not expect a script without a name
    // either.
    if (name.empty())
        return;
    std::error_code ec;
    // Made absolute before the current folder changes; a relative name would otherwise be looked
    // up from the script's own folder.
    const std::filesystem::path full = std::filesystem::absolute(StoredPathToRealPath(name), ec);
    // Relative file names used by the script are then found beside it, wherever the program was
    // started.
    std::filesystem::current_path(full.parent_path(), ec);
    bool debug = Switch("Debug") != nullptr;
    if (debug && FNoForm) {
        // Nobody could step it: the debugger would wait for ever.
        WriteMessageLine("[Information] -Debug without a window: the script runs without the debugger.");
        debug = false;
    }
    if (std::filesystem::is_regular_file(full, ec))
        ExecuteScript(RealPathToStored(full), debug);
    else if (std::filesystem::is_directory(full, ec))
        ReportStartError("The script file '" + name + "' is a folder, not a script file.");
    else if (std::filesystem::exists(full, ec))
        ReportStartError("The script file '" + name + "' is no file (a device or a pipe), not a script file.");
    else
        ReportStartError("The script file '" + name + "' does not exist.");
    // Counted after a failure as well as after a start, so that a run without window does not wait
    // for a script that never came.
    ++FMainTask->ScriptsStarted;
}

// Serves scripts that are missing and scripts that could not be loaded. With windows the error
// goes into a box and the exit code stays as it is.
void TMainForm::ReportStartError(const MyAnsiString& Text) {
    LogError(Text);
    if (FMainTask && FMainTask->NoForm) {
        // Nobody may be looking at the screen: say it on the terminal and end
        // with a failure code.
        WriteMessageLine("velkor-ovra: " + Text);
        // The first failure decides the exit code; a later one does not replace it. The script
        // failure methods below keep the same rule.
        if (FExitCode == 0)
            FExitCode = ExitStartFailed;
    } else
        ShowErrorMessage(Text);
}

void TMainForm::ReportScriptFailure(const MyAnsiString& Text) {
    // The task has logged the error already.
    WriteMessageLine("velkor-ovra: " + Text);
    if (FExitCode == 0)
        FExitCode = ExitScriptFailed;
}

// Changes only the exit code and prints nothing. It has no effect on a run with windows or after
// an earlier failure.
void TMainForm::ScriptWorkFailed() {
    if (FMainTask && FMainTask->NoForm && FExitCode == 0)
        FExitCode = ExitScriptFailed;
}

// Carries the install values from the ended script back into the registry, but only those that
// changed. The script may have removed a name or given it another type; such an entry is left
// alone.
void TMainForm::ScriptTaskFinish(TSLDictionary& Install) {
    TProgramRegistry& r = InstallConfigRegistry();
    // The keys of the settings and their names in the script.
    for (const auto& k : InstallValues()) {
        TSLObject* o = Install.FindObjWithName(k.Name);
        // The handler stands inside the loop, so a value that cannot be written is logged and the
        // remaining ones still get their turn.
        try {
            if (k.Integer) {
                auto* n = dynamic_cast<TSLNumber*>(o);
                if (!n)
                    continue;
                const auto v = static_cast<int32_t>(n->GetLongintValue());
                // Stays empty when the key cannot be read, since the registry throws then. That
                // decides between adding a new key and setting the present one.
                std::optional<int32_t> old;
                try {
                    old = r.GetIntKey(k.Key);
                } catch (const std::exception&) {
                }
                if (old && *old == v)
                    continue;
                if (old)
                    r.SetIntKey(k.Key, v);
                else
                    r.AddIntKey(k.Key, v);
            } else {
                auto* s = dynamic_cast<TSLString*>(o);
                if (!s)
                    continue;
                const MyAnsiString v(s->GetStringValue());
                std::optional<MyAnsiString> old;
                try {
                    old = r.GetStrKey(k.Key);
                } catch (const std::exception&) {
                }
                // A change of letter case only is no change.
                if (old && UpperCaseText(*old) == UpperCaseText(v))
                    continue;
                if (old)
                    r.SetStrKey(k.Key, v);
                else
                    r.AddStrKey(k.Key, v);
            }
            // Reached only after a value was really written; missing, mistyped and unchanged ones
            // have gone on to the next before this.
            FSettings.InstallConfigChangedByScript = true;
        } catch (const std::exception& E) {
            LogError(E.what());
        }
    }
}

// Loads the script, gives it the install values and starts it as a task, so the script's outcome
// arrives later in OnResponse. Only errors up to the start reach the handler at the end, and until
// the start succeeds the unique_ptr frees the task after an exception.
void TMainForm::ExecuteScript(const MyAnsiString& FileName, bool DebugMode, bool WriteBackInstall) {
    try {
        std::unique_ptr<TScriptTaskInterface> task = FStorageManager->CreateScriptTask();
        task->SetDebug(DebugMode);
        // Read with the tokens' positions, so that an error names its file
        // and line also outside the debugger.
        task->ReadPositions = true;
        task->LoadScript(FileName);
        task->SetDebug(DebugMode);
        // The install values go into the dictionary on top of the script's
        // dictionary stack (its own "Global"), not into one above it: "end"
        // at the top of the script then refuses to drop the script's own
        // dictionary, and the values are read back from there at its end.
        TSLContext* context = task->GetContext();
        auto* top = context ? dynamic_cast<TSLDictionary*>(context->DictStackInterface()->GetObjAtIndex(0)) : nullptr;
        if (!top)
            throw Exception("The script \"" + DisplayPath(FileName) + "\" has no dictionary for the install values.");
        // The reference keeps the dictionary alive through the copy in OnResponse, which still
        // reads it when the script has ended.
        TRef<TSLDictionary> install(top);
        TProgramRegistry& r = InstallConfigRegistry();
        // A key that is missing gives 0, and in strAt an empty text, so the script finds all the
        // names defined even if nothing was installed.
        auto intAt = [&r](const MyAnsiString& Path) -> int64_t {
            try {
                return r.GetIntKey(Path);
            } catch (const std::exception&) {
                return 0;
            }
        };
        auto strAt = [&r](const MyAnsiString& Path) -> MyAnsiString {
            try {
                return r.GetStrKey(Path);
            } catch (const std::exception&) {
                return {};
            }
        };
        for (const auto& k : InstallValues()) {
            if (k.Integer)
                install->SetObjWithName(k.Name, MakeRef<TSLLongint>(intAt(k.Key)).Get());
            else
                install->SetObjWithName(k.Name, MakeRef<TSLString>(strAt(k.Key)).Get());
        }
        const bool reportFailure = FMainTask && FMainTask->NoForm;
        // Nobody watches a run without window: whoever started it learns of a
        // failure from stderr and the exit code. With windows the user sees
        // it in a box that does not hold up the other tasks.
        task->OnResponse = [this, install, reportFailure, WriteBackInstall, FileName](TScriptTaskInterface& Task) {
            // Comes before the result is looked at, so values set by a script that failed or was
            // aborted are written back too.
            if (WriteBackInstall)
                ScriptTaskFinish(*install);
            if (Task.Result == 0)
                return;
            if (Task.Aborted && !reportFailure) {
                // The user asked for it (task manager, debugger, log window):
                // no failure to report.
                LogInfo("The script \"" + DisplayPath(FileName) + "\" was aborted.");
                return;
            }
            if (reportFailure)
                ReportScriptFailure(Task.GetErrorMsg());
            else
                ShowErrorNotice(ScriptFailureText(FileName, Task.GetErrorMsg()));
        };
        // Together with the release below this hands the task over to itself. Keeping it in the
        // unique_ptr as well would delete it twice.
        task->SetAutoFree(true);
        task->Start();
        (void)task.release(); // frees itself when it ends
    } catch (const std::exception& E) {
        ReportStartError(E.what());
    }
}

// ------------------------------------------------------------------ shell services

MyAnsiString TMainForm::GetProductInfoStr(const MyAnsiString& InfoName) const {
    return FSettings.ProductInfoStr(InfoName);
}

MyAnsiString TMainForm::GetCompanyInfoStr(const MyAnsiString& InfoName) const {
    return FSettings.CompanyInfoStr(InfoName);
}

// Ignored unless the main task is idle, so a scan cannot break into a login or another state that
// is under way.
void TMainForm::StartScanning() {
    if (FMainTask && FMainTask->State() == stReady)
        FMainTask->SetState(stCANScanForDevices);
}

void TMainForm::StartETHScanning() {
    if (FMainTask && FMainTask->State() == stReady)
        FMainTask->SetState(stETHScanForDevices);
}

void TMainForm::BlinkETH(std::int32_t AIPAddress) {
    if (FMainTask)
        FMainTask->BlinkETH(AIPAddress);
}

std::uint8_t TMainForm::OvraProgramType() const {
    // The qualified name reaches the free function; without it the method would call itself
    // without end.
    return vo::OvraProgramType();
}

TConnectionLostAnswer TMainForm::ShowConnectionLost(const MyAnsiString& AMessage) {
    if (FNoForm) {
        // Nobody can answer, and nobody chose to go offline (where every
        // read would give a default and every write be taken without a
        // telegram) nor to go on with whatever drive answers now.
        WriteMessageLine("[Warning] " + AMessage);
        return TConnectionLostAnswer::Unanswered;
    }
    return ShowConnectionLostDlg(AMessage);
}

// Speaks only on the terminal of a run without window. With windows this call shows nothing.
void TMainForm::ConnectionChanged(const MyAnsiString& AText, bool Lost) {
    if (!FNoForm)
        return;
    WriteMessageLine((Lost ? "[Warning] " : "[Information] ") + AText);
}

void TMainForm::DriveNotice(const MyAnsiString& ADrive, const MyAnsiString& AText) {
    if (FNoForm)
        return;
    TDeviceManager* devices = DeviceManager();
    // Drops the drive's former notice, and with it the notices of drives that no longer exist, so
    // the list holds at most one per drive. Without a device manager it is emptied.
    std::erase_if(FDriveNotices, [&](const auto& N) {
        return N.first == ADrive || !devices || !devices->DeviceExists(N.first);
    });
    if (!AText.empty()) // an empty text takes the drive's notice back
        FDriveNotices.emplace_back(ADrive, AText);
    // The windows get an empty text as well, which takes the notice off the screen. FDriveNotices
    // serves the windows opened later.
    for (TTreeAppForm* w : FCommanders)
        w->ShowDriveNotice(ADrive, AText);
}

bool TMainForm::OpenDocument(const MyAnsiString& Target) {
    // A handler set from outside takes over completely, before the target is examined.
    if (OnOpenDocument)
        return OnOpenDocument(Target);
    const std::string t = Target;
    // rfind with position 0 can match only at the start, which makes it a test of the prefix.
    if (t.rfind("http://", 0) == 0 || t.rfind("https://", 0) == 0)
        return QDesktopServices::openUrl(QUrl(ToQt(Target)));
    // A stored path, perhaps with a "#fragment" for the document's viewer.
    const std::size_t hash = t.find('#');
    // "manual.pdf#page=4" has its mark at 10: the ten characters before it are the file and
    // "page=4" is the fragment. Without a mark the whole text is the file, since substr takes npos
    // as the length.
    QUrl url = QUrl::fromLocalFile(
        QString::fromStdString(StoredPathToRealPath(MyAnsiString(t.substr(0, hash))).string()));
    if (hash != std::string::npos)
        url.setFragment(ToQt(MyAnsiString(t.substr(hash + 1))));
    return QDesktopServices::openUrl(url);
}

// Climbs from the wanted folder to the nearest one that exists: if only /a exists, /a/b/c goes by
// /a/b to /a. The root is its own parent, which ends the loop there; a relative path may end up
// empty.
std::filesystem::path DialogStartFolder(const std::filesystem::path& Dir) {
    std::filesystem::path at = Dir;
    std::error_code ec;
    while (!at.empty() && !std::filesystem::is_directory(at, ec)) {
        const std::filesystem::path up = at.parent_path();
        if (up == at)
            break;
        at = up;
    }
    return at;
}

// On true Request.FileName holds the choice in stored form; on false the request is unchanged,
// unless a handler set from outside answered.
bool TMainForm::OpenDialog(TOpenDialogRequest& Request) {
    if (OnOpenDialog)
        return OnOpenDialog(Request);
    if (FNoForm)
        return false; // nobody to choose a file
    // The remembered folder depends on the kind of file, and a folder named in the request wins
    // over it.
    MyAnsiString dir = Request.ConfigDir ? FSettings.OpenSaveConfigDir : FSettings.OpenSaveWorkspaceDir;
    if (!Request.InitialDir.empty())
        dir = Request.InitialDir;
    QString filter = ToQt(Request.Filter);
    filter.replace('|', ";;");
    const QStringList parts = filter.split(";;");
    QString qtFilter;
    // The request lists a name and a pattern in turn, while Qt takes the pattern from the brackets
    // in the name, so every second part is used. "Hex-File (*.h86)|*.h86|all files (*.*)|*.*"
    // gives "Hex-File (*.h86);;all files (*.*)". A last part without a partner is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        qtFilter += (qtFilter.isEmpty() ? "" : ";;") + parts[i];
    QFileDialog dialog(nullptr, Request.Title.empty() ? QString("Open") : ToQt(Request.Title),
                       QString::fromStdString(DialogStartFolder(StoredPathToRealPath(dir)).string()), qtFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString file = dialog.selectedFiles().first();
    if (file.isEmpty())
        return false;
    // A file whose name cannot be turned into a stored one gives no value and is treated like a
    // cancelled dialog.
    const std::optional<MyAnsiString> chosen = ChosenFileName(file);
    if (!chosen)
        return false;
    Request.FileName = *chosen;
    return true;
}

bool TMainForm::ColorDialog(TColorDialogRequest& Request) {
    if (FNoForm)
        return false; // nobody to choose a colour
    // 0x00BBGGRR
    const auto part = [&](int Shift) { return static_cast<int>((Request.Color >> Shift) & 0xFF); };
    // Red lies in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The assignment
    // at the end packs the three in the same order.
    QColorDialog dialog(QColor(part(0), part(8), part(16)));
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid())
        return false;
    Request.Color = static_cast<std::uint32_t>(chosen.red()) | static_cast<std::uint32_t>(chosen.green()) << 8 |
        static_cast<std::uint32_t>(chosen.blue()) << 16;
    return true;
}

bool TMainForm::SaveDialog(TSaveDialogRequest& Request) {
    if (OnSaveDialog)
        return OnSaveDialog(Request);
    if (FNoForm)
        return false; // nobody to choose a file
    QString filter = ToQt(Request.Filter);
    filter.replace('|', ";;");
    const QStringList parts = filter.split(";;");
    QString qtFilter;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        qtFilter += (qtFilter.isEmpty() ? "" : ";;") + parts[i];
    // A bare file name is offered in the remembered configuration folder, while a name that brings
    // its own folder stays as it is. That folder is known not to be empty here, so back() may be
    // used.
    MyAnsiString proposed = Request.FileName;
    if (Request.ConfigDir && FolderPart(proposed).empty() && !FSettings.OpenSaveConfigDir.empty()) {
        proposed = FSettings.OpenSaveConfigDir;
        if (proposed.back() != '\\')
            proposed += '\\';
        proposed += Request.FileName;
    }
    const QString start = proposed.empty() ? QString() : QString::fromStdString(StoredPathToRealPath(proposed).string());
    // The dialog asks before overwriting a file.
    QFileDialog dialog(nullptr, Request.Title.empty() ? QString("Save As") : ToQt(Request.Title), start, qtFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt appends this suffix when the user types none. A leading dot is removed first, so "vkc"
    // and ".vkc" mean the same.
    MyAnsiString ext = Request.DefaultExt;
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    dialog.setDefaultSuffix(ToQt(ext));
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const std::optional<MyAnsiString> chosen = ChosenFileName(dialog.selectedFiles().first());
    if (!chosen)
        return false;
    Request.FileName = *chosen;
    // The next configuration dialog starts in this folder. Other kinds of file, and a choice for
    // which no folder is to be remembered, leave the setting alone.
    if (const MyAnsiString folder = RememberedFolder(Request.FileName); Request.ConfigDir && !folder.empty())
        FSettings.OpenSaveConfigDir = folder;
    return true;
}

// Only kept here; FormClose passes it on with the settings it writes.
void TMainForm::SetOsciDefaults(TSLDictionary* Dict) {
    FOsciDefaults = Dict;
}

// ------------------------------------------------------------------ login dialogs

TDeviceLoginDialog& TMainForm::LoginDialog() {
    if (!FLoginDialog) {
        // Made when first needed: a start without login does not pay for it.
        LoginInfoForm();
        FLoginDialog = std::make_unique<TDeviceLoginDialog>();
        // Makes up for an InitLoginDialog call that came before the dialog existed.
        if (FLoginDialogInit)
            InitializeLoginDialog(*FLoginDialog);
    }
    return *FLoginDialog;
}

// Making the form also registers it as the window that receives the login's lines, so it must be
// made before the login has something to say. The destructor takes the registration back.
TLoginInfoForm& TMainForm::LoginInfoForm() {
    if (!FLoginInfoForm) {
        FLoginInfoForm = std::make_unique<TLoginInfoForm>();
        SetLoginInfoWindow(FLoginInfoForm.get());
    }
    return *FLoginInfoForm;
}

// Remembers the request instead of making the dialog. An existing dialog is filled now, and one
// made later is filled by LoginDialog().
void TMainForm::InitLoginDialog() {
    FLoginDialogInit = true;
    if (FLoginDialog)
        InitializeLoginDialog(*FLoginDialog);
}

// The login data come from the program registry and the presets from the login configuration.
// Where a root or an entry is missing, Initialize is given null for that part.
void TMainForm::InitializeLoginDialog(TDeviceLoginDialog& Dialog) {
    TSLDictionary* login = nullptr;
    TSLDictionary* root = ProgramRegistry().GetRegData();
    if (root)
        login = dynamic_cast<TSLDictionary*>(root->FindObjWithName("Login"));
    TSLDictionary* cfgRoot = LoginConfigRegistry().GetRegData();
    auto* config = cfgRoot ? dynamic_cast<TSLDictionary*>(cfgRoot->FindObjWithName("LoginConfig")) : nullptr;
    Dialog.Initialize(login, config);
}

void TMainForm::ResetLoginDialog() {
    LoginDialog().EnableInterfaces();
}

bool TMainForm::ShowLoginDialog(const MyAnsiString& DeviceCaption, const MyAnsiString& OfflineFile) {
    TDeviceLoginDialog& d = LoginDialog();
    d.SetDeviceCaption(DeviceCaption);
    if (!OfflineFile.empty())
        d.PresetOffline(OfflineFile);
    return ExecModal(d) == QDialog::Accepted;
}

// Reads what the dialog holds at this moment, so it is meant to follow an accepted
// ShowLoginDialog.
TLoginAnswers TMainForm::LoginAnswers() {
    TDeviceLoginDialog& d = LoginDialog();
    TLoginAnswers a;
    a.Interface = d.GetInterfaceType();
    a.PortName = d.GetPortName();
    a.UserName = d.UserName();
    a.Password = d.Password();
    a.OfflineFile = d.GetOfflineFileName();
    a.MACID = d.GetDeviceMACID();
    // Asked for Ethernet only, because GetIPAddress can throw on its field's text, and the field
    // is of no concern to the other interfaces.
    if (a.Interface == ifEthernet)
        a.IPAddress = d.GetIPAddress();
    a.ShowObjectInspector = d.GetShowObjInsp();
    return a;
}

void TMainForm::ShowObjectInspector() {
    // After a login: the login dialog's choice shows the inspector.
    TPropertyInspector* inspector = PropertyInspector();
    if (inspector && inspector->isVisible())
        return;
    // Tests the pointer itself, so that a start without login does not make the dialog just to
    // read its tick box.
    if (FLoginDialog && FLoginDialog->GetShowObjInsp())
        ShowPropertyInspector();
}

void TMainForm::PostShowLoginInfo() {
    LoginInfoForm(); // takes the login's lines from now on
    // ShowInfoForm stays in its modal loop until the form closes. Posting it lets the caller
    // return and carry on with the login that the form reports.
    QTimer::singleShot(0, this, [this] { ShowInfoForm(); });
}

void TMainForm::ShowInfoForm() {
    // The modal loop goes on serving posted calls, so a second request can arrive while the form
    // is open. It must not clear the lines or open the form again.
    if (FLoginInfoFormVisible)
        return;
    FLoginInfoFormVisible = true;
    TLoginInfoForm& f = LoginInfoForm();
    f.Memo1->clear();
    f.AddString(LangText("WaitLogin"));
    f.AddString(" ");
    // While the login runs it can only be aborted. EnableLoginInfoClose turns the two buttons
    // round when it has ended.
    f.CloseBtn->setEnabled(false);
    f.AbortBtn->setEnabled(true);
    ExecModal(f);
    FLoginInfoFormVisible = false;
}

void TMainForm::EnableLoginInfoClose() {
    // The login has ended, well or not: nothing is left to abort.
    LoginInfoForm().CloseBtn->setEnabled(true);
    LoginInfoForm().AbortBtn->setEnabled(false);
}

void TMainForm::CloseLoginInfo() {
    // Accepting ends the modal loop in ShowInfoForm, which then clears its flag. A form that was
    // never made is not made here just to be closed.
    if (FLoginInfoForm && FLoginInfoForm->isVisible())
        FLoginInfoForm->accept();
}

// ------------------------------------------------------------------ scan windows

namespace {

// A text field of a drive up to its first zero byte.
QString FieldText(const MyAnsiString& S) {
    // "Drive" followed by zero bytes gives the five characters before the first zero. A field
    // without a zero is taken whole, since find then gives npos.
    return ToQt(S.substr(0, S.find('\0')));
}

} // namespace

// Made on first use and kept, like the four forms below, so rows and entries are still there at
// the next showing.
TScanForm& TMainForm::ScanForm() {
    if (!FScanForm)
        FScanForm = std::make_unique<TScanForm>();
    return *FScanForm;
}

TCANLoginForm& TMainForm::CANLoginForm() {
    if (!FCANLoginForm)
        FCANLoginForm = std::make_unique<TCANLoginForm>();
    return *FCANLoginForm;
}

TETHLoginForm& TMainForm::ETHLoginForm() {
    if (!FETHLoginForm)
        FETHLoginForm = std::make_unique<TETHLoginForm>();
    return *FETHLoginForm;
}

TAdapterForm& TMainForm::AdapterForm() {
    if (!FAdapterForm)
        FAdapterForm = std::make_unique<TAdapterForm>();
    return *FAdapterForm;
}

TConfWizardForm& TMainForm::ConfWizardForm() {
    if (!FConfWizardForm)
        FConfWizardForm = std::make_unique<TConfWizardForm>(ConfWizard());
    return *FConfWizardForm;
}

void TMainForm::ScanWindowClear() {
    ScanForm().ClearLines();
}

void TMainForm::ScanWindowAdd(const MyAnsiString& Line) {
    ScanForm().AddLine(Line);
}

void TMainForm::ScanWindowShow() {
    ScanForm().show();
}

void TMainForm::ScanWindowClose() {
    if (FScanForm)
        FScanForm->close();
}

// Shows one row for each drive and writes the ticks and entries back into Drives. The returned
// result tells the caller whether they count, since they are filled in after a cancel too.
int TMainForm::ShowCANLogin(std::vector<TCANDeviceInfo>& Drives) {
    TCANLoginForm& f = CANLoginForm();
    const int n = static_cast<int>(Drives.size());
    // Rows are added but not removed. With five rows from an earlier scan and three drives now,
    // rows 3 and 4 are only hidden.
    while (f.GetNumOfLines() < n)
        f.AddLine();
    for (int i = 0; i < f.GetNumOfLines(); ++i) {
        f.SetLineVisibility(i, i < n);
        if (i >= n)
            continue;
        TCANLoginLine& l = f.GetLine(i);
        const TCANDeviceInfo& d = Drives[static_cast<std::size_t>(i)];
        l.LoginChk->setChecked(false);
        l.MACIDLbl->setText(QString::number(d.MACID));
        l.DeviceNameLbl->setText(FieldText(d.DeviceName));
    }
    const int result = ExecModal(f);
    for (int i = 0; i < n; ++i) {
        TCANLoginLine& l = f.GetLine(i);
        TCANDeviceInfo& d = Drives[static_cast<std::size_t>(i)];
        d.Checked = l.LoginChk->isChecked();
        d.UserID = FromQt(l.UserIDEdt->text());
        d.Password = FromQt(l.PasswordEdt->text());
    }
    return result;
}

int TMainForm::UpdateAdapterList() {
    TAdapterForm& f = AdapterForm();
    f.UpdateAdapterList();
    return f.GetInterfaceCount();
}

bool TMainForm::ShowAdapterDialog(TAdapterChoice& Choice) {
    TAdapterForm& f = AdapterForm();
    if (ExecModal(f) != QDialog::Accepted)
        return false;
    // If no adapter is selected, the one already in Choice stays.
    if (const TAdapterInfo* a = f.SelectedAdapter())
        Choice.Adapter = *a;
    // Entry 0 of the group selection stands for all groups; the group number is handed over in
    // either case.
    Choice.AllGroups = f.GroupSelActive() == 0;
    Choice.GroupNumber = f.GroupNumber();
    return true;
}

// With Rebuild the rows are made anew from Drives; without it the dialog returns with the rows,
// ticks and entries it had. Either way the answers are written back by position, so Drives must
// keep its order between the calls.
int TMainForm::ShowETHLogin(std::vector<TETHDeviceInfo>& Drives, bool Rebuild) {
    TETHLoginForm& f = ETHLoginForm();
    const int n = static_cast<int>(Drives.size());
    if (Rebuild) {
        while (f.GetNumOfLines() < n)
            f.AddLine();
        for (int i = 0; i < f.GetNumOfLines(); ++i)
            f.SetLineVisibility(i, i < n, ETHRowBackground(i));
        for (int i = 0; i < n; ++i) {
            TETHLoginLine& l = f.GetLine(i);
            const TETHDeviceInfo& d = Drives[static_cast<std::size_t>(i)];
            l.LoginChk->setChecked(false);
            // Login state 0 is ready and 1 is logged in; any other value shows the drive as taken.
            l.SetState(d.LoginState == 0 ? TETHRowState::rsReady
                                         : (d.LoginState == 1 ? TETHRowState::rsLoggedIn : TETHRowState::rsTaken));
            l.IPLbl->setText(ToQt(IntToIPStr(d.IPAddress)));
            l.MACIDLbl->setText(ToQt(IntToMACIDStr(d.MACID)));
            l.GroupLbl->setText(QString::number(d.Group));
            l.DeviceNameLbl->setText(FieldText(d.DeviceName));
            l.DeviceTypeLbl->setText(FieldText(d.DeviceTypeStr));
            l.ReleaseInfoLbl->setText(FieldText(d.ReleaseInfo));
            // A device state of 0 leaves this empty, as unknown. Otherwise bit 0x4000 says that
            // the firmware runs, and bit 0x2000 counts only together with it: 0x4000 is running,
            // 0x6000 running with an error, and 0x2000 alone not running.
            std::optional<TFirmwareState> state;
            if (d.DeviceState != 0)
                state = (d.DeviceState & 0x4000) == 0 ? TFirmwareState::fsNotRunning
                                                      : ((d.DeviceState & 0x2000) ? TFirmwareState::fsRunningWithError
                                                                                  : TFirmwareState::fsRunning);
            l.SetFirmwareState(state);
            l.PasswordEdt->clear();
        }
    }
    const int result = ExecModal(f);
    // The second limit is needed without Rebuild, when no rows were added and there may be fewer
    // of them than drives.
    for (int i = 0; i < n && i < f.GetNumOfLines(); ++i) {
        TETHLoginLine& l = f.GetLine(i);
        TETHDeviceInfo& d = Drives[static_cast<std::size_t>(i)];
        d.Checked = l.LoginChk->isChecked();
        d.UserID = FromQt(l.UserIDEdt->text());
        d.Password = FromQt(l.PasswordEdt->text());
    }
    return result;
}

void TMainForm::HideETHLogin() {
    if (FETHLoginForm)
        FETHLoginForm->hide();
}

// Shown without a modal loop, so the caller goes on while the window is up. Hidden rows keep their
// place and come back with the next rebuild.
void TMainForm::ShowETHLoginWaiting(bool HideLines) {
    TETHLoginForm& f = ETHLoginForm();
    if (HideLines)
        for (int i = 0; i < f.GetNumOfLines(); ++i)
            f.SetLineVisibility(i, false, ETHRowBackground(i));
    f.show();
}

bool TMainForm::ShowConfWizard(TSLBlock* Init, int32_t Version) {
    // The wizard is set up before its form is fetched and refreshed, because the form was built on
    // this same wizard object and shows what it holds.
    ConfWizard().Initialize(Init, Version);
    TConfWizardForm& f = ConfWizardForm();
    f.Refresh();
    return ExecModal(f) == QDialog::Accepted;
}

// ------------------------------------------------------------------ close

void TMainForm::CloseMainForm() {
    if (FClosed)
        return;
    // Posted so that the caller can finish before the program is taken down. Several calls may be
    // waiting at once; the test inside lets only the first one close.
    QTimer::singleShot(0, this, [this] {
        if (FClosed)
            return;
        FormClose();
        if (OnTerminate)
            OnTerminate(FExitCode);
        else
            QCoreApplication::exit(FExitCode);
    });
}

// Collects the values that live in dialogs and writes them with the settings. The flag is set
// first, because an error box at the end can serve further close requests.
void TMainForm::FormClose() {
    FClosed = true;
    TCloseValues v;
    // Without a login dialog there was nothing to choose, so v.Login is left as it was
    // constructed.
    if (FLoginDialog) {
        TLoginConfigValues l;
        l.DevMACID = FLoginDialog->GetDeviceMACID();
        l.PortName = FLoginDialog->SelectedRSPort().empty() ? MyAnsiString("COM1") : FLoginDialog->SelectedRSPort();
        l.UserName = FLoginDialog->UserName().empty() ? MyAnsiString("USER") : FLoginDialog->UserName();
        try {
            // Text that is no address makes this throw. The close must go on, so 0 is stored
            // instead.
            l.IPAddress = FLoginDialog->GetIPAddress();
        } catch (const std::exception&) {
            l.IPAddress = 0;
        }
        l.ShowObjectInspector = FLoginDialog->GetShowObjInsp();
        // The dialog is not asked for the interface name and the group selection here. They are
        // carried over from the stored configuration, so that writing the login values does not
        // lose them.
        TSLDictionary* root = LoginConfigRegistry().GetRegData();
        auto* stored = root ? dynamic_cast<TSLDictionary*>(root->FindObjWithName("LoginConfig")) : nullptr;
        if (stored) {
            if (auto* s = dynamic_cast<TSLString*>(stored->FindObjWithName("InterfaceName")))
                l.InterfaceName = s->GetStringValue();
            if (auto* n = dynamic_cast<TSLNumber*>(stored->FindObjWithName("GroupSelEnabled")))
                l.GroupSelEnabled = static_cast<int32_t>(n->GetLongintValue());
            if (auto* n = dynamic_cast<TSLNumber*>(stored->FindObjWithName("GroupNumber")))
                l.GroupNumber = static_cast<int32_t>(n->GetLongintValue());
        }
        v.Login = l;
    }
    v.OsciDefaults = FOsciDefaults.Get();
    // Failures come back as a list and are shown in one message. They do not stop the close.
    const std::vector<TSettingsWriteFailure> failed = WriteSettingsAtClose(FSettings, v);
    if (!failed.empty())
        ShowErrorMessage(SettingsNotSavedText(FSettings, failed));
}

} // namespace vo
