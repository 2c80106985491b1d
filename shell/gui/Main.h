#pragma once
// The hidden main form: builds the program's object skeleton at start, holds
// the program-wide settings and shared dialogs, lists the open windows with
// the Window, View and Language menu lists, runs the device-opening task and
// ends the program when the last window is gone. It is never shown.
#include "kernel/ShellServices.h"
#include "shell/MainTask.h"
#include "shell/MenuList.h"
#include "shell/ShellSettings.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTimer;
class QWidget;

namespace vo {

class TAboutBoxForm;
class TUpdateCheck;
class TUpdateForms;
class TVersionInfoForm;

class TAdapterForm;
class TCANLoginForm;
class TConfWizardForm;
class TDebugManager;
class TDeviceLoginDialog;
class TETHLoginForm;
class TScanForm;
class TLoginInfoForm;
class TMxTask;
class TQtImageList;
class TQtMainLoop;
class TStorageManager;
class TTaskQueue;
class TTestWindow;
class TTreeAppForm;

// The program's exit codes besides 0 (every script ran to its end).
// A start script that could not be found or read, or a start that failed.
inline constexpr int ExitStartFailed = 1;
// No display to show windows on.
inline constexpr int ExitNoDisplay = 2;
// Without a window: a script failed while it ran (its error is on stderr).
inline constexpr int ExitScriptFailed = 3;

// True when the command line (without the program) asks for a run without
// window: a switch "-NoForm", in any letter case, with or without a value
// (empty arguments are skipped).
bool NoFormRequested(const std::vector<std::string>& Args);

// True when the command line (without the program) asks for the list of
// switches: "--help", "-help", "-h" or "-?" (any letter case). The program then prints ProgramUsage() and ends with 0,
// without a display and without starting anything.
bool HelpRequested(const std::vector<std::string>& Args);
// The program's switches, one a line, for "--help".
const char* ProgramUsage();

// The folder a file dialog opens in for Dir: Dir itself, or its nearest
// ancestor that exists (a missing folder would be taken for a file name).
std::filesystem::path DialogStartFolder(const std::filesystem::path& Dir);

// How the program was started.
struct TMainFormOptions {
    MyAnsiString WorkDir; // the program folder (stored name, trailing "\")
    std::vector<std::string> Args; // the command line without the program
    std::filesystem::path DataHome; // empty: $XDG_DATA_HOME
    std::filesystem::path ConfigHome; // empty: $XDG_CONFIG_HOME
    // Called once before the program first measures a text: before the
    // first start dialogs, or in the first project tree window before the
    // parts that measure text (e.g. to wait for start-up work of Qt that
    // they need).
    std::function<void()> BeforeFirstWindow;
    // The folder of the release information on the update server ("http://
    // ... /"); empty: the vendor information's "UpdateURL".
    MyAnsiString UpdateURL;
};

class TMainForm : public QObject, public TShellServices, public TMainTaskView {
    Q_OBJECT
public:
    explicit TMainForm(TMainFormOptions Options, QObject* Parent = nullptr);
    ~TMainForm() override;

    // Builds the skeleton. False when the program cannot run (a message was
    // shown; ExitCode() tells the exit code).
    bool FormCreate();
    // Saves the settings that changed; the sections that failed are reported
    // by name.
    void FormClose();
    int ExitCode() const { return FExitCode; }
    bool Closed() const { return FClosed; }

    // Window list.
    void RegisterWindow(TShellWindow& AForm) override;
    void UnregisterWindow(TShellWindow& AForm) override;
    std::vector<MyAnsiString> WindowCaptions() const;
    // A project tree window (without a model view for now).
    // Before the first: the licence (until accepted once) and the user
    // settings (while the language is none of the configured ones).
    void CreateTreeCommander();
    void AddProgramTask(std::function<void()> Call);
    // Runs a script file as a script task with the installation values
    // ("InstIPAddress", "InstMACID", "InstPortName", "InstUserName"); with
    // WriteBackInstall the values the script changed go back into the
    // settings when it ends (a port or user name changed only in letter case
    // stays as it was).
    void ExecuteScript(const MyAnsiString& FileName, bool DebugMode, bool WriteBackInstall = false);
    void ScriptTaskFinish(TSLDictionary& Install);

    // Shell services.
    MyAnsiString InfoSysLang() const override { return FSettings.InfoSysLang; }
    void SetInfoSysLang(const MyAnsiString& Value);
    MyAnsiString GetProductInfoStr(const MyAnsiString& InfoName) const override;
    MyAnsiString GetCompanyInfoStr(const MyAnsiString& InfoName) const override;
    MD5Digest pswDeveloper() const override { return FDeveloperDigest; }
    void SetDeveloperDigest(const MD5Digest& Digest) { FDeveloperDigest = Digest; }
    // The shared image list (kernel/gui/ProgramImages.h), made by FormCreate.
    TImageList* ImageList() const override;
    bool LoginAbortRequest() const override { return FLoginAbortRequest; }
    void SetLoginAbortRequest(bool Value) override { FLoginAbortRequest = Value; }
    void StartScanning() override;
    void StartETHScanning() override;
    void BlinkETH(std::int32_t AIPAddress) override;
    std::uint8_t OvraProgramType() const override;
    TConnectionLostAnswer ShowConnectionLost(const MyAnsiString& AMessage) override;
    void ConnectionChanged(const MyAnsiString& AText, bool Lost) override;
    // In every project tree window's drive notice, and in those opened later;
    // nothing without a window.
    void DriveNotice(const MyAnsiString& ADrive, const MyAnsiString& AText) override;
    void ScriptWorkFailed() override;
    bool OpenDialog(TOpenDialogRequest& Request) override;
    bool SaveDialog(TSaveDialogRequest& Request) override;
    // The colour dialog, preset with the request's colour.
    bool ColorDialog(TColorDialogRequest& Request) override;
    bool OpenDocument(const MyAnsiString& Target) override;
    MyAnsiString UPIDDispMode() const override { return FSettings.UPIDDispMode; }
    void SetUPIDDispMode(const MyAnsiString& Value) override { FSettings.UPIDDispMode = Value; }
    MyAnsiString RawDataDispMode() const override { return FSettings.RawDataDispMode; }
    void SetRawDataDispMode(const MyAnsiString& Value) override { FSettings.RawDataDispMode = Value; }
    MyAnsiString RelParFilterMode() const override { return FSettings.RelParFilterMode; }
    void SetRelParFilterMode(const MyAnsiString& Value) override { FSettings.RelParFilterMode = Value; }

    const TShellSettings& Settings() const { return FSettings; }
    void SetSettings(TShellSettings Value) { FSettings = std::move(Value); }
    // The about box and its release-information window (made on first use).
    TAboutBoxForm& AboutBox();
    TVersionInfoForm& VersionInfo();
    // The update check (Help, "Check For Updates", and at start when the
    // user chose it): CheckForUpdates(true) reports an up-to-date program.
    void CheckForUpdates(bool ByUser);
    bool ReadyForCheckingForUpdates() const;
    TUpdateCheck& UpdateCheck();
    TMainTask& MainTask() { return *FMainTask; }
    TTaskQueue& TaskQueue() { return *FTaskQueue; }
    const TMenuList& WindowMenuList() const { return FWindowMenuList; }
    const TMenuList& ViewMenuList() const { return FViewMenuList; }
    const TMenuList& LanguageMenuList() const { return FLanguageMenuList; }
    TDeviceLoginDialog& LoginDialog();
    TLoginInfoForm& LoginInfoForm();
    bool LoginInfoFormVisible() const { return FLoginInfoFormVisible; }
    int NumberOfCommander() const { return FNumberOfCommander; }
    const std::vector<TTreeAppForm*>& Commanders() const { return FCommanders; }
    // The oscilloscope defaults the user changed (saved at close), or nullptr.
    void SetOsciDefaults(TSLDictionary* Dict);

    // Called when the program should end (default: quits the application).
    std::function<void(int ExitCode)> OnTerminate;
    // Replace the shared file dialogs (tests answer them).
    std::function<bool(TOpenDialogRequest&)> OnOpenDialog;
    std::function<bool(TSaveDialogRequest&)> OnSaveDialog;
    // Replaces the desktop's handler of OpenDocument (tests record it).
    std::function<bool(const MyAnsiString&)> OnOpenDocument;

    // The windows of the CAN scan and the Ethernet discovery, made on first use.
    TScanForm& ScanForm();
    TCANLoginForm& CANLoginForm();
    TETHLoginForm& ETHLoginForm();
    TAdapterForm& AdapterForm();
    TConfWizardForm& ConfWizardForm();

private:
    // TMainTaskView
    void InitLoginDialog() override;
    void ResetLoginDialog() override;
    bool ShowLoginDialog(const MyAnsiString& DeviceCaption, const MyAnsiString& OfflineFile) override;
    TLoginAnswers LoginAnswers() override;
    void PostShowLoginInfo() override;
    void EnableLoginInfoClose() override;
    void CloseLoginInfo() override;
    void CloseMainForm() override;
    void ShowObjectInspector() override;
    void ScanWindowClear() override;
    void ScanWindowAdd(const MyAnsiString& Line) override;
    void ScanWindowShow() override;
    void ScanWindowClose() override;
    int ShowCANLogin(std::vector<TCANDeviceInfo>& Drives) override;
    int UpdateAdapterList() override;
    bool ShowAdapterDialog(TAdapterChoice& Choice) override;
    int ShowETHLogin(std::vector<TETHDeviceInfo>& Drives, bool Rebuild) override;
    void ShowETHLoginWaiting(bool HideLines) override;
    void HideETHLogin() override;
    bool ShowConfWizard(TSLBlock* Init, int32_t Version) override;

    void WindowClose(TTreeAppForm& Window);
    // The line before the notes of what the reading of the settings did not
    // take: it names the file read, so that the user knows what to mend.
    MyAnsiString SettingsNotesHeading() const;
    // Before a dialog shows, BeforeFirstText is called (and cleared).
    bool FirstStartDialogs(std::function<void()>& BeforeFirstText);
    void InitializeLoginDialog(TDeviceLoginDialog& Dialog);
    void CreateStartProgramTasks();
    void CreateViewMenuList();
    void CreateLanguageMenuList();
    void ExecuteAutoStartScript();
    void ExecuteCommandLineScript();
    int ScriptsExpectedToStart() const;
    // FormCreate's steps; they may raise.
    bool FormCreateSteps();
    // A start that cannot go on: each line on stderr (with a window also in
    // one box), Hint after them; the exit code of a failed start. False.
    bool FailStart(const std::vector<MyAnsiString>& Lines, const MyAnsiString& Hint = {});
    // A start script that could not run: a message, or with -NoForm a line
    // on stderr and exit code 1.
    void ReportStartError(const MyAnsiString& Text);
    // Without a window: the error of a script that failed while it ran on
    // stderr and exit code 3 (unless an earlier failure set a code).
    void ReportScriptFailure(const MyAnsiString& Text);
    void ShowInfoForm();

    TMainFormOptions FOptions;
    TShellSettings FSettings;
    MD5Digest FDeveloperDigest{};
    bool FLoginAbortRequest = false;
    bool FMainFormCloseRequest = false;
    bool FLoginInfoFormVisible = false;
    bool FLoginDialogInit = false; // the main task asked for the dialog's set-up
    bool FClosed = false;
    int FExitCode = 0;
    bool FNoForm = false; // -NoForm: no window, nobody to answer a box
    int FNumberOfCommander = 0;
    // The first project tree window is queued or asks the first start's
    // questions: it counts as a window, so the program does not end for
    // want of one meanwhile.
    bool FFirstWindowComing = false;
    MyAnsiString FSelectedEntry; // where the next window opens
    TRef<TSLDictionary> FOsciDefaults;

    std::unique_ptr<TQtImageList> FImageList; // outlives the windows that show it
    std::unique_ptr<TDebugManager> FDebugManager;
    std::unique_ptr<TStorageManager> FStorageManager;
    std::unique_ptr<TQtMainLoop> FLoop;
    bool FOwnScheduler = false;
    std::map<MyAnsiString, TShellWindow*> FWindowList;
    TMenuList FWindowMenuList{true, true};
    TMenuList FViewMenuList;
    TMenuList FLanguageMenuList;
    std::vector<std::function<void()>> FViewActions;
    std::unique_ptr<TTaskQueue> FTaskQueue;
    std::unique_ptr<TMainTask> FMainTask;
    std::unique_ptr<TMxTask> FAutoReleaseTask;
    std::vector<TTreeAppForm*> FCommanders;
    // The drive notices given so far (device name, text; the last of each
    // drive): a project tree window opened later shows those of the drives
    // still there.
    std::vector<std::pair<MyAnsiString, MyAnsiString>> FDriveNotices;
    // What the start did not use of the command line (CheckSwitches' notes):
    // on stderr, and with a window in the first window's message notice.
    std::vector<MyAnsiString> FSwitchNotes;
    std::unique_ptr<TDeviceLoginDialog> FLoginDialog;
    std::unique_ptr<TLoginInfoForm> FLoginInfoForm;
    std::unique_ptr<TScanForm> FScanForm;
    std::unique_ptr<TCANLoginForm> FCANLoginForm;
    std::unique_ptr<TETHLoginForm> FETHLoginForm;
    std::unique_ptr<TAdapterForm> FAdapterForm;
    std::unique_ptr<TConfWizardForm> FConfWizardForm;
    // Help, "&About...": the about box and its release-information window,
    // made on first use.
    std::unique_ptr<TVersionInfoForm> FVersionInfoForm;
    std::unique_ptr<TAboutBoxForm> FAboutBoxForm;
    std::unique_ptr<TUpdateForms> FUpdateForms;
    std::unique_ptr<TUpdateCheck> FUpdateCheck;
    QTimer* FUpdateTimer = nullptr; // the next step of the update check
    void UpdateTaskExecute();
    std::vector<std::unique_ptr<QWidget>> FViewForms;
    // The developer test window: a View menu entry chosen with Shift held.
    std::unique_ptr<TTestWindow> FTestWindow;
    void ShowTestWindow();
};

// The program's main form (nullptr while none exists).
TMainForm* MainForm() noexcept;

// Makes the window behind the View menu's last entry "&Script task manager"
// (filled in by the program's composition; empty: no entry). The entry is
// offered only with extended debug information.
std::function<std::unique_ptr<QWidget>()>& ScriptTaskManagerFormFactory();

} // namespace vo
