#pragma once
// The device-opening state machine: one main-scheduler task ("MainTask")
// whose step runs one state of MainState. It names a new device, creates it
// from a device profile, lets the device start its services, waits until the
// device has started or failed, adds it to the project tree and reports in
// the login information window. It also ends the program when no window is
// left. Requests are accepted only in stReady, so one opening runs at a time.
//
// The dialogs are the GUI's: the state machine reaches them through
// TMainTaskView (tests give their own). Messages go through the kernel's user
// prompt, the progress lines through the login information window.
#include "devices/DevMan.h"
#include "kernel/MxTLib20.h"
#include "platform/AnsiString.h"
#include "platform/Time.h"
#include "shell/IPUtilities.h"
#include "storagelib/RefObj.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vo {

class TCANDriver;
class TConfWizard;
class TModuleService;
class TParameterService;
class TSLArray;
class TSLBlock;
class TServiceClient;
class TUdpSocket;
struct TShellSettings;

// The waits of the CAN scan, the Ethernet discovery and the CAN login chain
// (tests lower them).
inline TTimeConstant CanProbeGap{"MainTask.CanProbeGap", 5}; // after each probe
inline TTimeConstant CanProbeLastGap{"MainTask.CanProbeLastGap", 50}; // after the probe of id 255
inline TTimeConstant CanProbeSettle{"MainTask.CanProbeSettle", 100}; // after the last probe
inline TTimeConstant CanNameGap{"MainTask.CanNameGap", 25}; // after each name request
inline TTimeConstant CanNameTimeout{"MainTask.CanNameTimeout", 2000}; // for every name to arrive
// Once every drive has answered: how long no further name frame may come
// before the names count as whole (a name may come in several frames).
inline TTimeConstant CanNameSettle{"MainTask.CanNameSettle", 100};
inline TTimeConstant CanLoginPause{"MainTask.CanLoginPause", 500}; // ids freed, before the first login
inline TTimeConstant EthScanWait{"MainTask.EthScanWait", 250}; // replies to a discovery or a blink
// When the program ends, how long it waits at most for its drives to shut
// down; then the connections of drives still busy are logged out and
// closed directly, which may take LogoutLimit more.
inline TTimeConstant ShutDownLimit{"MainTask.ShutDownLimit", 10000};
inline TTimeConstant LogoutLimit{"MainTask.LogoutLimit", 10000};

// A drive that answered the CAN probe.
// Writes the firmware facts the configuration wizard chose (Wizard) and the
// module information of Modules (nil: none) into the parameters of an
// offline drive's Service, in the modify Client prepared in its turn (the
// caller executes it). A parameter the tree lacks is logged and skipped. A
// text a parameter cannot hold as given (letters code page 1252 lacks, a
// NUL, more characters than it keeps) is not set, as on every road a text
// takes to a parameter: one line each tells which and why
// ("Device Type (UPID 03FCh): ..."), in the order they came.
std::vector<MyAnsiString> SetCreateOfflineParameters(TParameterService& Service, TServiceClient& Client,
                                                     const TConfWizard& Wizard, const TModuleService* Modules);

struct TCANDeviceInfo {
    int32_t MACID = 0;
    int32_t ProtocolVersion = 0;
    MyAnsiString DeviceName; // bytes 2 to the end of its name replies, appended
    bool NameAnswered = false;
    bool LoginReq = false;
    // The login line as the user left it.
    bool Checked = false;
    MyAnsiString UserID;
    MyAnsiString Password;
};

// A drive that answered the Ethernet discovery.
struct TETHDeviceInfo {
    int32_t IPAddress = 0;
    int64_t MACID = 0;
    int32_t ProtocolVersion = 0;
    uint16_t Group = 0;
    MyAnsiString DeviceName; // 32 bytes as sent
    MyAnsiString ReleaseInfo; // 32 bytes as sent, or empty
    bool LoginReq = false;
    uint8_t LoginState = 0; // 0 ready, 1 logged in by this program, 2 another instance
    uint16_t DeviceState = 0;
    int32_t DeviceType = 0;
    MyAnsiString DeviceTypeStr; // 16 bytes as sent, or empty
    bool Checked = false;
    MyAnsiString UserID;
    MyAnsiString Password;
};

// The discovery request of a group (0xFFFF: all groups) and the blink request.
MyAnsiString ETHDiscoveryRequest(uint16_t Group);
MyAnsiString ETHBlinkRequest();
// A discovery reply from FromIP: false (Info untouched) for one under 37
// bytes or with a protocol character other than "0" and "1" (Known false).
// The fields after the group are taken only when the reply holds them whole.
bool DecodeETHReply(const MyAnsiString& Data, int32_t FromIP, TETHDeviceInfo& Info, bool& Known);

// The question asked before work that exists nowhere else (curves made
// here, a command table not downloaded; TDevice::UnsavedWork) is dropped:
// by the logout of Device, or by the end of the program with the drives of
// Devices. Empty when nothing would be lost. Yes goes on.
MyAnsiString LogoutLossQuestion(const TDevice& Device);
MyAnsiString ExitLossQuestion(const TDeviceManager& Devices);

// The adapter dialog's answer.
struct TAdapterChoice {
    std::optional<TAdapterInfo> Adapter;
    bool AllGroups = true;
    int32_t GroupNumber = 0;
};

enum TMainState : uint8_t {
    stStartup,
    stReady,
    stOpenDevice,
    stOpenDeviceOffline,
    stOpenDeviceOfflineDragAndDrop,
    stAutoOpenDevice,
    stWaitDevice,
    stShutDown,
    stOpenDeviceWithPar,
    stCANScanForDevices,
    stSendLoginCmd,
    stCANWaitScanDevice,
    stCANScanDeviceName,
    stCANFreePorts,
    stCANScanLogin,
    stCANFreePortsBeforeLogin,
    stCANScanOpenDevice,
    stCANScanWaitDevice,
    stCreateDeviceOfflineOldRel,
    stCreateDeviceOffline,
    stETHScanForDevices,
    stSendBroadcast,
    stWaitETHScanDevice,
    stETHScanDeviceName,
    stETHScanLogin,
    stBlinking,
    stEndBlinking,
    stETHScanOpenDevice,
    stETHScanWaitDevice,
    stWorkSpaceOpenDevice,
    stWorkSpaceWaitDevice,
    // The end of the program, after stShutDown: the wait for the drives to
    // shut down, the logout of the connections of drives still busy, the
    // wait for those logouts.
    stShutDownWait,
    stShutDownLogout,
    stShutDownLogoutWait
};
const char* MainStateText(TMainState State);

// What the device login dialog answered.
struct TLoginAnswers {
    TInterfaceType Interface = ifRS232;
    MyAnsiString PortName;
    MyAnsiString DeviceType = "Online";
    MyAnsiString DefaultCommander;
    MyAnsiString UserName;
    MyAnsiString Password;
    MyAnsiString OfflineFile;
    int32_t MACID = 0;
    int32_t IPAddress = 0;
    bool ShowObjectInspector = false;
};

class TMainTaskView {
public:
    virtual ~TMainTaskView() = default;
    // Once at start: the login dialog with "Login" and "LoginConfig".
    virtual void InitLoginDialog() = 0;
    // The dialog back in its online form.
    virtual void ResetLoginDialog() = 0;
    // Modal; OfflineFile not empty: the offline form showing that file.
    // True when it ends with OK.
    virtual bool ShowLoginDialog(const MyAnsiString& DeviceCaption, const MyAnsiString& OfflineFile) = 0;
    virtual TLoginAnswers LoginAnswers() = 0;
    // Shows the login information window from the message loop (not from
    // the calling step): memo cleared, "WaitLogin", " ".
    virtual void PostShowLoginInfo() = 0;
    virtual void EnableLoginInfoClose() = 0;
    virtual void CloseLoginInfo() = 0;
    // The object inspector when the login dialog asks for it.
    virtual void ShowObjectInspector() {}
    // Ends the program (closes the main form).
    virtual void CloseMainForm() = 0;

    // The scan window (shown without waiting).
    virtual void ScanWindowClear() {}
    virtual void ScanWindowAdd(const MyAnsiString& Line) { (void)Line; }
    virtual void ScanWindowShow() {}
    virtual void ScanWindowClose() {}
    // The CAN login window: one line per drive (check box cleared), shown
    // modally; the lines' check boxes and edits are read back into Drives.
    // The modal result: 6 "Login Selected", 14 "Login All", 3 "Abort".
    virtual int ShowCANLogin(std::vector<TCANDeviceInfo>& Drives) {
        (void)Drives;
        return 3;
    }
    // Rereads the interfaces of the adapter dialog; their number.
    virtual int UpdateAdapterList() { return 0; }
    // The adapter dialog, modal; true with "Continue".
    virtual bool ShowAdapterDialog(TAdapterChoice& Choice) {
        (void)Choice;
        return false;
    }
    // The Ethernet login window: with Rebuild the lines are made from Drives
    // (else they stay as the user left them), shown modally and read back.
    // The modal result: 1 "Blink Selected", 4 "Scan Again", 6, 14, 3.
    virtual int ShowETHLogin(std::vector<TETHDeviceInfo>& Drives, bool Rebuild) {
        (void)Drives;
        (void)Rebuild;
        return 3;
    }
    virtual void HideETHLogin() {}
    // The Ethernet login window shown again at once, without waiting (while
    // the drives blink or the discovery runs again); HideLines hides every
    // line first.
    virtual void ShowETHLoginWaiting(bool HideLines) { (void)HideLines; }
    // The offline configuration wizard on a firmware script's "Init" block;
    // true when it ends with OK (its facts are in ConfWizard()).
    virtual bool ShowConfWizard(TSLBlock* Init, int32_t Version) {
        (void)Init;
        (void)Version;
        return false;
    }
};

class TMainTask {
public:
    // Creates the signal and the task "MainTask" and starts it. The time
    // limits of the end of the program run on Timers (nullptr: the program's
    // timer queue; a test gives one on a clock of its own).
    TMainTask(TMainTaskView& View, TShellSettings& Settings, TMxTimerQueue* Timers = nullptr);
    ~TMainTask();
    TMainTask(const TMainTask&) = delete;
    TMainTask& operator=(const TMainTask&) = delete;

    // Requests (GUI thread).
    // The login dialog is reset in any state; in stReady: "VelkorOnline"
    // shows it and opens the device on OK, "VelkorOffline" asks for a file.
    void CreateDevice(const MyAnsiString& ProfileName);
    void CreateDeviceDragAndDrop(const MyAnsiString& AFileName);
    void CreateDeviceWithPar(const MyAnsiString& AProfileName, const MyAnsiString& APortName);
    // Accepted only in stReady (a workspace opened during another opening
    // would orphan that device).
    bool OpenWorkSpace(TSLArray* DevArray);
    bool CanStartScanning() const { return FState == stReady; }

    TMainState State() const { return FState; }
    // Sets the state and wakes the task.
    void SetState(TMainState Value);
    void Signal() { FSignal.SetReady(true); }

    // "BOX" and the smallest n >= 1 the device manager does not know.
    static MyAnsiString NewDeviceName(const TDeviceManager& Devices);
    // The offline login to a configuration file of format version 3: GUEST
    // with any password, USER with "L1PW", SERVICE with "L2PW" (missing ones
    // count as empty), DEVELOPER by the shell's digest. Raises the refusal
    // ("Wrong password!", "Unknown login ID!", the "Login aborted!" texts).
    static void CheckOfflineLogin(const MyAnsiString& File, const MyAnsiString& User, const MyAnsiString& Password);

    // Inputs from the main form.
    MyAnsiString VKC_Name; // a configuration from the command line
    bool NoForm = false;
    int ScriptsStarted = 0;
    int ScriptsExpectedToStart = 0;
    std::function<std::size_t()> WindowCount;
    std::function<bool()> ScriptsRunning;
    // Loads an offline device's configuration once it has started (the
    // configuration files' loader registers it).
    std::function<void(TDevice&)> LoadOfflineConfiguration;
    // Asks for a firmware script (Shift held at "Create Offline..."); the
    // chosen file's stored name or "" (default: the shell's open dialog).
    std::function<MyAnsiString(const MyAnsiString& InitialDir)> ChooseFirmwareScript;

    // The drives of the last CAN scan and Ethernet discovery (key order).
    const std::vector<TCANDeviceInfo>& CANDevices() const { return NoLoggedCANDevices; }
    const std::vector<TETHDeviceInfo>& ETHDevices() const { return NoLoggedETHDevices; }
    // Sends the blink request to one drive (only in stReady).
    void BlinkETH(int32_t AIPAddress);
    // The UDP port of the discovery's endpoint (0 while there is none).
    uint16_t DiscoveryPort() const;
    // Writes the wizard's facts into a device created offline
    // (SetCreateOfflineParameters); a text not set is told.
    void SetParameterForCreateOffline(TDevice& Device);

    const MyAnsiString& DeviceName() const { return FDeviceName; }
    TMxTask& Task() { return *FTask; }

private:
    void Execute(TMxTask& Sender);
    void Wait(int64_t Ms);
    TDeviceManager& Devices() const;
    TDevice* CurrentDevice() const;

    void StepStartup();
    void StepReady();
    void StepOpenDevice();
    void StepOpenDeviceOffline(bool DragAndDrop);
    void StepAutoOpenDevice();
    void StepOpenDeviceWithPar();
    void StepWaitDevice();
    void StepWorkSpaceOpenDevice();
    void StepNotAvailable();
    // The program ends: every started drive is shut down (logged out and
    // closed; one whose connection is lost only closed), then the main form
    // closes. A drive busy after ShutDownLimit (a service that does not
    // stop) has its connection logged out directly; after LogoutLimit more
    // the program ends all the same. The steps are woken by the drives'
    // changes and by one timer, which measures both limits.
    void EndProgram();
    void StepShutDown();
    void StepShutDownWait();
    void StepShutDownLogout();
    void StepShutDownLogoutWait();
    // Shuts down the drives that are started (or failed); true while a
    // drive has not ended (shutting down, starting, going offline).
    bool ShutDownDrives();
    // The time limit from now on; the timer's end wakes the task.
    void ArmShutDownTimer(int64_t Ms);
    // Waits for the next change of a drive or the timer's end. The step
    // cleared the signal before it looked at the drives.
    void WaitForDrives();
    void EndShutDown(bool AllDown);

    // CAN scan.
    void StepCANScanForDevices();
    void StepSendLoginCmd();
    void StepCANWaitScanDevice();
    void StepCANScanDeviceName();
    void StepCANScanLogin();
    void StepCANFreePortsBeforeLogin();
    void StepCANScanOpenDevice();
    void FreeCanPorts();
    // The server thread's replies, handled on the GUI thread.
    void CANInput(int32_t PortIndex, const MyAnsiString& Msg);
    void CANError(int32_t PortIndex, uint8_t Code);
    void TakeCANReplies();
    void ScanLine(const MyAnsiString& Line);

    // Ethernet discovery.
    void StepETHScanForDevices();
    void StepSendBroadcast();
    void StepWaitETHScanDevice();
    void StepETHScanLogin();
    void StepBlinking();
    void StepETHScanOpenDevice();
    TUdpSocket& Endpoint();
    void UDPRead(const MyAnsiString& Data, int32_t FromIP);

    // Offline creation from firmware scripts.
    void StepCreateDeviceOffline(bool OldRel);
    std::unique_ptr<TServiceClient> FOfflineClient;

    // Creates the services, starts them and enters WaitState.
    void StartDevice(TDevice& Device, TMainState WaitState, bool PostInfo);
    void DeviceResponse(TDevice& Device);
    void DeviceResponseShutDown(TDevice& Device);

    TMainTaskView& FView;
    TShellSettings& FSettings;
    TMainState FState = stStartup;
    TMxSignal FSignal;
    MyAnsiString FDeviceName;
    MyAnsiString FProfileName;
    MyAnsiString FPortName;
    MyAnsiString FFileNameDragAndDrop;
    MyAnsiString FCurrentDevice; // the name of the device being started
    TRef<TSLArray> FDevArray;
    int WorkspaceDevIndex = 0;

    // CAN scan.
    struct TCANReply {
        int32_t Id;
        MyAnsiString Data;
        uint8_t Phase; // 1 probe, 2 name, 3 error (Data[0] the code)
    };
    std::shared_ptr<TCANDriver> FCANPortDriver;
    std::vector<int32_t> LoggedCANDevices;
    std::vector<TCANDeviceInfo> NoLoggedCANDevices; // sorted by key (the id, two digits at least)
    std::vector<int32_t> FProbed; // ids this scan assigned
    int ScanDeviceIndex = -1;
    int NoLoggedCANDevIndex = 0;
    bool WaitResponseFromDevice = false;
    int NumberOfResponses = 0;
    int64_t FNameDeadline = 0;
    int64_t FLastNameFrame = 0; // tick of the last name frame taken
    std::mutex FCANLock; // FCANInbox
    std::vector<TCANReply> FCANInbox;
    std::atomic<uint8_t> FCANPhase{0}; // what replies are now (0: none expected)
    std::atomic<bool> FCANWake{false}; // a reply ends the wait for the names

    // Ethernet discovery.
    std::unique_ptr<TUdpSocket> FIDUdpServer;
    TAdapterChoice FAdapter;
    std::vector<int32_t> LoggedETHDevices;
    std::vector<TETHDeviceInfo> NoLoggedETHDevices; // sorted by address
    int NoLoggedETHDevIndex = 0;
    bool BlinkingFlag = false;

    // The end of the program's one timer (after FSignal, which its end sets)
    // and whether its time is up; the wake-ups of the drives' changes find
    // the task through FAlive (a watch may outlive the task).
    TMxTimer FShutDownTimer;
    std::atomic<bool> FShutDownTimeUp{false};
    std::shared_ptr<TMainTask*> FAlive;

    std::unique_ptr<TMxTask> FTask;
};

} // namespace vo
