/*
 * Runs the opening of drives and the ending of the program as a state machine. Requests are
 * accepted in stReady, leave their data in members, set a state and raise the signal; Execute then
 * carries out one step per call. An opening step creates a device, fills in its variables and
 * starts its services, and StepWaitDevice follows it until it is started or in error and goes on
 * to the next entry of a chain. The end passes through a shutdown and, if that takes too long, a
 * forced logout, each with its own time limit.
 */
#include "shell/MainTask.h"

#include "devices/ConfXfer.h"
#include "devices/DevWatch.h"
#include "devices/ModulSrv.h"
#include "devices/VelInit.h"
#include "kernel/AnsiFormat.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/LoginPrompts.h"
#include "kernel/MD5Generator.h"
#include "kernel/ModTree.h"
#include "kernel/CsServices.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/UdpSocket.h"
#include "shell/ShellSettings.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

#include <filesystem>

namespace vo {

namespace {

// Indexed by the value of TMainState, so the order must follow the enumeration exactly and a new
// state needs its name at the same place. MainStateText tests against the last entry before it
// indexes.
const char* const StateNames[] = {"stStartup",
                                  "stReady",
                                  "stOpenDevice",
                                  "stOpenDeviceOffline",
                                  "stOpenDeviceOfflineDragAndDrop",
                                  "stAutoOpenDevice",
                                  "stWaitDevice",
                                  "stShutDown",
                                  "stOpenDeviceWithPar",
                                  "stCANScanForDevices",
                                  "stSendLoginCmd",
                                  "stCANWaitScanDevice",
                                  "stCANScanDeviceName",
                                  "stCANFreePorts",
                                  "stCANScanLogin",
                                  "stCANFreePortsBeforeLogin",
                                  "stCANScanOpenDevice",
                                  "stCANScanWaitDevice",
                                  "stCreateDeviceOfflineOldRel",
                                  "stCreateDeviceOffline",
                                  "stETHScanForDevices",
                                  "stSendBroadcast",
                                  "stWaitETHScanDevice",
                                  "stETHScanDeviceName",
                                  "stETHScanLogin",
                                  "stBlinking",
                                  "stEndBlinking",
                                  "stETHScanOpenDevice",
                                  "stETHScanWaitDevice",
                                  "stWorkSpaceOpenDevice",
                                  "stWorkSpaceWaitDevice",
                                  "stShutDownWait",
                                  "stShutDownLogout",
                                  "stShutDownLogoutWait"};

// A number is given in its text form. A null dictionary, a missing entry and one of another type
// give an empty string, so the caller cannot tell these cases apart.
MyAnsiString StrEntry(TSLDictionary* D, const char* Name) {
    if (!D)
        return {};
    TSLObject* o = D->FindObjWithName(Name);
    if (auto* s = dynamic_cast<TSLString*>(o))
        return MyAnsiString(s->GetStringValue());
    if (auto* n = dynamic_cast<TSLNumber*>(o))
        return n->GetStringValue();
    return {};
}

// Takes numbers only: an entry that holds the text "3" counts as absent, just as a null dictionary
// does.
std::optional<int64_t> IntEntry(TSLDictionary* D, const char* Name) {
    TSLObject* o = D ? D->FindObjWithName(Name) : nullptr;
    if (auto* n = dynamic_cast<TSLNumber*>(o))
        return n->GetLongintValue();
    return std::nullopt;
}

// A file name as typed or dropped (real or stored form) in the stored form.
MyAnsiString StoredFileName(const MyAnsiString& Name) {
    if (Name.empty())
        return Name;
    // The round trip through the real path brings both forms to one. If the conversion throws, the
    // caller goes on with the name as it was given.
    try {
        return RealPathToStored(StoredPathToRealPath(Name));
    } catch (const std::exception&) {
        return Name;
    }
}

bool StoredFileExists(const MyAnsiString& Name) {
    std::error_code ec;
    return !Name.empty() && std::filesystem::is_regular_file(StoredPathToRealPath(Name), ec);
}

// Frees a created device again unless the opening went on with it.
class TDeviceGuard {
public:
    TDeviceGuard(TDeviceManager& M, TDevice& D) : FM(M), FD(&D) {}
    ~TDeviceGuard() {
        if (FD && FM.DeviceExists(FD->Name()))
            FM.DestroyDevice(*FD);
    }
    // Called once the device is set up, just before StartDevice. From then on the waiting step
    // deals with the device, through its started or its error state.
    void Release() { FD = nullptr; }

private:
    TDeviceManager& FM;
    TDevice* FD;
};

} // namespace

const char* MainStateText(TMainState State) {
    return State <= stShutDownLogoutWait ? StateNames[State] : "Unknown";
}

TMainTask::TMainTask(TMainTaskView& View, TShellSettings& Settings, TMxTimerQueue* Timers)
    : FView(View), FSettings(Settings), FShutDownTimer(Timers), FAlive(std::make_shared<TMainTask*>(this)) {
    // The flag is set before the signal; the other way round, the woken step could still find it
    // false and go back to waiting without a further expiration to wake it.
    FShutDownTimer.SetOnExpiration([this] {
        FShutDownTimeUp = true;
        Signal();
    });
    FTask = TMxTask::CreateMain("MainTask");
    FTask->SetOnExecute([this](TMxTask& Sender) { Execute(Sender); });
    FTask->Start();
}

TMainTask::~TMainTask() {
    *FAlive = nullptr;
    // The watch and the timer both call Signal on this object, so both are ended while the task
    // still exists. StopAndWait also lets a running expiration finish before the members go.
    CancelDeviceWatch(this);
    FShutDownTimer.StopAndWait();
    if (FCANPhase.load() != 0 || !FProbed.empty())
        FreeCanPorts();
    FTask.reset();
}


// Gives the question to put before a logout, or an empty string if the drive has no unsaved work
// and no question is needed. It only builds the text; asking and logging out are up to the caller.
MyAnsiString LogoutLossQuestion(const TDevice& Device) {
    const std::vector<MyAnsiString> work = Device.UnsavedWork();
    if (work.empty())
        return {};
    MyAnsiString q = "Logging out of " + DriveNameAndPlace(Device) + " drops work that exists nowhere else:";
    for (const MyAnsiString& w : work) q += "\n- " + w;
    return q + "\nLog out anyway?";
}

namespace {

// One line "\n- <drive> <place>: <work>" for each piece of unsaved work: two
// drives of one name read apart by their ports.
MyAnsiString UnsavedWorkLines(const TDeviceManager& Devices) {
    MyAnsiString lines;
    for (int i = 0; i < Devices.GetDeviceCount(); ++i) {
        const TDevice& d = Devices.GetDeviceAtIndex(i);
        for (const MyAnsiString& w : d.UnsavedWork()) lines += "\n- " + DriveNameAndPlace(d) + ": " + w;
    }
    return lines;
}

// Whether a device imports or exports a configuration: a run without window
// that started it (a script's ModuleService.LoadVKCFile returns at once)
// ends only after it.
bool ConfigTransferRunning(const TDeviceManager& Devices) {
    for (int i = 0; i < Devices.GetDeviceCount(); ++i)
        if (auto* m = Devices.GetDeviceAtIndex(i).FindService<TModuleService>("ModuleService"); m && m->TransferRunning())
            return true;
    return false;
}

// How often a run without window that waits for a transfer looks again.
constexpr std::int32_t TransferEndPoll = 100;

} // namespace

MyAnsiString ExitLossQuestion(const TDeviceManager& Devices) {
    const MyAnsiString lines = UnsavedWorkLines(Devices);
    if (lines.empty())
        return {};
    return "Ending the program drops work that exists nowhere else:" + lines + "\nEnd the program anyway?";
}

// Throws instead of returning null, and the opening steps rely on that: their catch blocks return
// to stReady. The shutdown steps ask DeviceManager() directly, because for them a missing manager
// means that there is nothing to shut down.
TDeviceManager& TMainTask::Devices() const {
    TDeviceManager* m = DeviceManager();
    if (!m)
        throw Exception("TMainTask: no device manager");
    return *m;
}

// The device being opened is kept by name and looked up anew each time, so one that was destroyed
// in the meantime gives nullptr and not a stale pointer. An empty name means that no opening is
// waiting.
TDevice* TMainTask::CurrentDevice() const {
    TDeviceManager* m = DeviceManager();
    if (!m || FCurrentDevice.empty() || !m->DeviceExists(FCurrentDevice))
        return nullptr;
    return &m->GetDevice(FCurrentDevice);
}

MyAnsiString TMainTask::NewDeviceName(const TDeviceManager& Devices) {
    // Takes the lowest free number: with BOX1 and BOX3 present the result is BOX2. The name is not
    // reserved, so two calls without a device created in between give the same one.
    for (int n = 1;; ++n) {
        MyAnsiString name = "BOX" + std::to_string(n);
        if (!Devices.DeviceExists(name))
            return name;
    }
}

void TMainTask::SetState(TMainState Value) {
    FState = Value;
    Signal();
}

void TMainTask::Wait(int64_t Ms) {
    // Drops a signal left over from before. A step that must not miss what happens while it looks
    // around clears the signal itself first and calls WaitFor directly, as the shutdown steps do.
    FSignal.SetReady(false);
    FTask->WaitFor(FSignal, Ms);
}

// ------------------------------------------------------------------ requests

void TMainTask::CreateDevice(const MyAnsiString& ProfileName) {
    FView.ResetLoginDialog();
    if (FState != stReady)
        return;
    FDeviceName = NewDeviceName(Devices());
    FProfileName = ProfileName;
    const MyAnsiString p = UpperCaseText(ProfileName);
    if (p == "VELKORONLINE") {
        // If the dialog returns false the state stays stReady, and the signal below only lets
        // StepReady run once more.
        if (FView.ShowLoginDialog(FDeviceName, {}))
            FState = stOpenDevice;
    } else if (p == "VELKOROFFLINE") {
        FState = stOpenDeviceOffline;
    } else if (p == "VELKORCREATEOFFLINEOLDREL") {
        FState = stCreateDeviceOfflineOldRel;
    } else if (p == "VELKORCREATEOFFLINE") {
        FState = stCreateDeviceOffline;
    } else {
        return;
    }
    Signal();
}

void TMainTask::CreateDeviceDragAndDrop(const MyAnsiString& AFileName) {
    FFileNameDragAndDrop = AFileName;
    if (FState != stReady)
        return;
    FDeviceName = NewDeviceName(Devices());
    if (FView.ShowLoginDialog(FDeviceName, AFileName)) {
        FProfileName = "VELKOROFFLINE";
        FState = stOpenDeviceOfflineDragAndDrop;
        Signal();
    }
}

void TMainTask::CreateDeviceWithPar(const MyAnsiString& AProfileName, const MyAnsiString& APortName) {
    FPortName = APortName;
    FProfileName = AProfileName;
    if (FState != stReady)
        return;
    FDeviceName = NewDeviceName(Devices());
    SetState(stOpenDeviceWithPar);
}

bool TMainTask::OpenWorkSpace(TSLArray* DevArray) {
    if (FState != stReady || !DevArray)
        return false;
    FDevArray = DevArray;
    // The chain begins at entry 0, and StepWaitDevice raises the index after each drive. Array and
    // index are set before the state, since the opening step reads them. The result true means
    // only that the chain has begun, not that a drive is logged in.
    WorkspaceDevIndex = 0;
    SetState(stWorkSpaceOpenDevice);
    return true;
}

// ------------------------------------------------------------------ steps

void TMainTask::Execute(TMxTask&) {
    TakeCANReplies();
    switch (FState) {
    case stStartup: StepStartup(); break;
    case stReady: StepReady(); break;
    case stShutDown: StepShutDown(); break;
    case stShutDownWait: StepShutDownWait(); break;
    case stShutDownLogout: StepShutDownLogout(); break;
    case stShutDownLogoutWait: StepShutDownLogoutWait(); break;
    case stOpenDevice: StepOpenDevice(); break;
    case stOpenDeviceOffline: StepOpenDeviceOffline(false); break;
    case stOpenDeviceOfflineDragAndDrop: StepOpenDeviceOffline(true); break;
    case stAutoOpenDevice: StepAutoOpenDevice(); break;
    case stOpenDeviceWithPar: StepOpenDeviceWithPar(); break;
    // One step serves the four waiting states. It tells by the state which list, if there is one,
    // holds the next drive to open.
    case stWaitDevice:
    case stCANScanWaitDevice:
    case stETHScanWaitDevice:
    case stWorkSpaceWaitDevice: StepWaitDevice(); break;
    case stWorkSpaceOpenDevice: StepWorkSpaceOpenDevice(); break;
    case stCANScanForDevices: StepCANScanForDevices(); break;
    case stSendLoginCmd: StepSendLoginCmd(); break;
    case stCANWaitScanDevice: StepCANWaitScanDevice(); break;
    case stCANScanDeviceName: StepCANScanDeviceName(); break;
    case stCANScanLogin: StepCANScanLogin(); break;
    case stCANFreePorts:
        FreeCanPorts();
        FState = stReady;
        break;
    case stCANFreePortsBeforeLogin: StepCANFreePortsBeforeLogin(); break;
    case stCANScanOpenDevice: StepCANScanOpenDevice(); break;
    case stETHScanForDevices: StepETHScanForDevices(); break;
    case stSendBroadcast: StepSendBroadcast(); break;
    case stWaitETHScanDevice: StepWaitETHScanDevice(); break;
    case stETHScanLogin: StepETHScanLogin(); break;
    case stBlinking: StepBlinking(); break;
    case stETHScanOpenDevice: StepETHScanOpenDevice(); break;
    case stCreateDeviceOffline: StepCreateDeviceOffline(false); break;
    case stCreateDeviceOfflineOldRel: StepCreateDeviceOffline(true); break;
    default: StepNotAvailable(); break;
    }
}

void TMainTask::StepStartup() {
    FView.InitLoginDialog();
    if (OvraProgramType() == 1) {
        LogInfo("Started as DEVELOP");
        FState = stReady;
        return;
    }
    // The entry may be a boolean or a number, and a number other than 0 counts as yes. Without
    // settings, without the entry or with one of another type, nothing is opened by itself.
    TSLDictionary* auto_ = FSettings.AutoLogin.Get();
    TSLObject* o = auto_ ? auto_->FindObjWithName("Auto") : nullptr;
    bool autoOpen = false;
    if (auto* b = dynamic_cast<TSLBoolean*>(o))
        autoOpen = b->GetBooleanValue();
    else if (auto* n = dynamic_cast<TSLNumber*>(o))
        autoOpen = n->GetLongintValue() != 0;
    FState = autoOpen ? stAutoOpenDevice : stReady;
}

void TMainTask::StepReady() {
    if (NoForm) {
        const bool running = ScriptsRunning && ScriptsRunning();
        // Both conditions are needed: with 2 scripts expected and 1 started, none may be running
        // at the moment, yet the second is still to come.
        if (ScriptsExpectedToStart == ScriptsStarted && !running) {
            if (TDeviceManager* m = DeviceManager(); m && ConfigTransferRunning(*m)) {
                // Looks again after a fixed time, so that the end of the transfer is noticed even
                // if it raises no signal here.
                Wait(TransferEndPoll);
                return;
            }
            EndProgram();
            return;
        }
    } else if (!WindowCount || WindowCount() == 0) {
        EndProgram();
        return;
    }
    Wait(MxInfinite);
}

void TMainTask::EndProgram() {
    // A run without window has nobody to ask: it says what it drops.
    if (NoForm)
        if (TDeviceManager* m = DeviceManager())
            if (const MyAnsiString lines = UnsavedWorkLines(*m); !lines.empty())
                MessageDlg("The program ends and drops work that exists nowhere else:" + lines, TMsgDlgType::mtWarning,
                           {TMsgDlgBtn::mbOK});
    FState = stShutDown;
    // The next step begins the shutdowns.
}

void TMainTask::StepShutDown() {
    // A drive left logged in refuses every other master until it is reset:
    // each started drive is logged out and closed before the program ends.
    ArmShutDownTimer(ShutDownLimit.Milliseconds());
    FState = stShutDownWait;
    // (the next step shuts down what is started)
}

void TMainTask::StepShutDownWait() {
    FSignal.SetReady(false);
    // The drives are looked at before the time, so if the last one is gone just as the time runs
    // out, the end still counts as complete.
    if (!ShutDownDrives()) {
        EndShutDown(true);
        return;
    }
    if (FShutDownTimeUp) {
        FState = stShutDownLogout;
        return;
    }
    WaitForDrives();
}

void TMainTask::StepShutDownLogout() {
    // A service still busy (a script held in the debugger, say) keeps its
    // drive from stopping: the connections are logged out and closed all
    // the same.
    ArmShutDownTimer(LogoutLimit.Milliseconds());
    FState = stShutDownLogoutWait;
    TDeviceManager* m = DeviceManager();
    if (!m)
        return;
    for (int i = 0; i < m->GetDeviceCount(); ++i) {
        TDevice& d = m->GetDeviceAtIndex(i);
        if (!d.ServiceExists("OvraService"))
            continue;
        TDeviceService& c = d.GetService("OvraService");
        if (c.ServiceStatus() != dsStarted && c.ServiceStatus() != dsError)
            continue;
        LogWarning("The drive " + d.Name() + " is logged out before its services have stopped.");
        // ShutDown takes the variable, but its value is not looked at: the next step finds out by
        // the status of the service whether the logout is still running.
        bool wait = false;
        try {
            c.ShutDown(wait);
        } catch (const std::exception& e) {
            // One drive that fails must not keep the others from being logged out, hence the try
            // inside the loop.
            LogError(MyAnsiString("The drive ") + d.Name() + " could not be logged out: " + e.what());
        }
    }
}

void TMainTask::StepShutDownLogoutWait() {
    FSignal.SetReady(false);
    // Drives that end now are done; a connection still logging out is
    // waited for until the time is up.
    bool loggingOut = false;
    // Read before ShutDownDrives runs, because that call may change or remove the drives it goes
    // over.
    if (TDeviceManager* m = DeviceManager())
        for (int i = 0; i < m->GetDeviceCount(); ++i) {
            TDevice& d = m->GetDeviceAtIndex(i);
            loggingOut |= d.ServiceExists("OvraService") && d.GetService("OvraService").ServiceStatus() == dsStopping;
        }
    const bool pending = ShutDownDrives();
    // Waits on only while a logout is really running. A drive that is still stopping but whose
    // connection is already closed makes pending true and loggingOut false, and the program then
    // ends at once; its services have had their time in stShutDownWait.
    if (pending && loggingOut && !FShutDownTimeUp) {
        WaitForDrives();
        return;
    }
    EndShutDown(!pending);
}

// Tells whether there is still a drive to wait for. It runs again on each pass, and a drive that
// is already stopping is then only counted.
bool TMainTask::ShutDownDrives() {
    TDeviceManager* m = DeviceManager();
    if (!m)
        return false;
    bool pending = false;
    std::vector<MyAnsiString> names;
    // The names are copied first, because a shutdown may destroy its device before the call
    // returns and so shift the indices. The test with DeviceExists in the loop below is there for
    // the same reason.
    for (int i = 0; i < m->GetDeviceCount(); ++i) names.push_back(m->GetDeviceAtIndex(i).Name());
    for (const MyAnsiString& name : names) {
        if (!m->DeviceExists(name))
            continue;
        TDevice& d = m->GetDevice(name);
        switch (d.State()) {
        case dstStarted:
        case dstError:
            // Both updates stay open while the services stop and are closed by
            // DeviceResponseShutDown once the device is destroyed. Begin and end have to balance,
            // so a new way out of this branch needs its own closing calls.
            m->ModelManager().BeginUpdate();
            m->Provider().BeginUpdate();
            try {
                d.ShutDownServices([this](TDevice& D) {
                    DeviceResponseShutDown(D);
                    Signal();
                });
                pending = true;
            } catch (const std::exception& e) {
                // After a failure the updates are closed here in place of the response. The flag
                // pending is not set, so a drive that cannot be shut down does not by itself make
                // the program wait.
                m->ModelManager().EndOfUpdate();
                m->Provider().EndOfUpdate();
                LogError(MyAnsiString("The drive ") + name + " could not be shut down: " + e.what());
            }
            break;
        case dstStarting: // its start ends first, then it is shut down
        case dstStopping:
        case dstGoingOffline: pending = true; break;
        default: break;
        }
    }
    return pending;
}

void TMainTask::ArmShutDownTimer(int64_t Ms) {
    // Stopped before the flag is cleared: an expiration of the earlier limit that is just running
    // could otherwise set the flag again, and the new limit would seem over before it began.
    FShutDownTimer.StopAndWait();
    FShutDownTimeUp = false;
    FShutDownTimer.Initialize(Ms, false, true);
}

void TMainTask::WaitForDrives() {
    // The watch may call after the task has been destroyed. The weak pointer then fails to lock,
    // or the pointer it leads to is null since the destructor cleared it; in both cases nothing is
    // signalled.
    WatchNextDeviceChange(this, [alive = std::weak_ptr<TMainTask*>(FAlive)] {
        if (const auto task = alive.lock(); task && *task)
            (*task)->Signal();
    });
    // The signal was cleared before the drives were looked at: a change or
    // the timer's end since then is not missed.
    FTask->WaitFor(FSignal, MxInfinite);
}

void TMainTask::EndShutDown(bool AllDown) {
    // As everywhere else: an expiration running on the timer thread (it only
    // sets a flag and the task's signal) has returned before the task ends.
    FShutDownTimer.StopAndWait();
    CancelDeviceWatch(this);
    if (!AllDown)
        LogWarning("The program ends before every drive has shut down.");
    FState = stReady;
    FView.CloseMainForm();
    // Without this wait StepReady would run next, and with no window left it would start the
    // shutdown all over again.
    Wait(MxInfinite);
}

void TMainTask::StartDevice(TDevice& Device, TMainState WaitState, bool PostInfo) {
    Device.CreateServices();
    // Name and state are set before the services start, because DeviceResponse compares the name
    // and may be called while StartUpServices is still running. An answer that came before the
    // name was set would be dropped.
    FCurrentDevice = Device.Name();
    FState = WaitState;
    Device.StartUpServices([this](TDevice& D) { DeviceResponse(D); });
    if (PostInfo)
        FView.PostShowLoginInfo();
}

void TMainTask::DeviceResponse(TDevice& Device) {
    // Answers of drives opened earlier are ignored here, so they do not disturb the wait for the
    // current one.
    if (Device.Name() == FCurrentDevice)
        Signal();
}

void TMainTask::DeviceResponseShutDown(TDevice& Device) {
    // The state is left alone: a chained opening has moved on already.
    TDeviceManager& m = Devices();
    // The same name is not enough: another device may carry it by now, so the address is compared
    // too. The updates closed here are the ones opened just before the shutdown, and the removal
    // falls inside them.
    if (m.DeviceExists(Device.Name()) && &m.GetDevice(Device.Name()) == &Device) {
        m.DestroyDevice(Device);
        m.ModelManager().EndOfUpdate();
        m.Provider().EndOfUpdate();
    }
}

void TMainTask::CheckOfflineLogin(const MyAnsiString& File, const MyAnsiString& User, const MyAnsiString& Password) {
    // A file that holds no configuration (a text file, another kind of
    // stored file) says so and where, and an empty one that it is empty:
    // neither is an old configuration.
    TRef<TSLDictionary> root;
    try {
        root = ReadConfigurationFile(File);
    } catch (const std::exception& E) {
        throw Exception("Login aborted!\r " + MyAnsiString(E.what()));
    }
    if (!root || root->GetCount() == 0)
        throw Exception("Login aborted!\r The configuration file '" + File + "' is empty!");
    auto* info = dynamic_cast<TSLDictionary*>(root->FindObjWithName("Info"));
    const MyAnsiString release = StrEntry(info, "FirmwareRelease");
    // Without an Info dictionary, or with a Version that is no number, the version is 0, so such a
    // file is refused below as an old one.
    const int64_t version = IntEntry(info, "Version").value_or(0);
    if (version < 3)
        throw Exception("Login aborted!\r Old configuration format version! This configuration cannot be opened!");
    // Only version 3 is accepted. Version 2 has ended above as old; version 4 gets here and is
    // refused with the release named in the file, or as unknown if the file names none.
    if (version > 3) {
        if (!release.empty())
            throw Exception("Login aborted!\rThis configuration was set up with the software version: " + release +
                            " and cannot be opened.\rPlease update " +
                            ShellServices().GetProductInfoStr("ProgramName") + " available from " +
                            ShellServices().GetCompanyInfoStr("HomePage") + ".");
        throw Exception("Login aborted!\r Unknown configuration format version! This configuration cannot be opened!");
    }
    // The login name is compared without regard to case, the password exactly as typed. GUEST
    // needs none, USER and SERVICE are compared with entries of the file, and DEVELOPER with a
    // digest that the shell supplies.
    const MyAnsiString user = UpperCaseText(User);
    bool ok = false;
    if (user == "GUEST")
        ok = true;
    else if (user == "USER")
        ok = Password == StrEntry(info, "L1PW");
    else if (user == "SERVICE")
        ok = Password == StrEntry(info, "L2PW");
    else if (user == "DEVELOPER")
        ok = CompareMD5(MD5Value(Password), ShellServices().pswDeveloper());
    else
        throw Exception("Unknown login ID!");
    if (!ok)
        throw Exception("Wrong password!");
}

void TMainTask::StepOpenDevice() {
    try {
        ShellServices().SetLoginAbortRequest(false);
        FView.ResetLoginDialog();
        // With a file in VKC_Name the dialog is shown here, under a fresh device name; otherwise
        // CreateDevice has shown it before it set this state.
        if (!VKC_Name.empty()) {
            FDeviceName = NewDeviceName(Devices());
            if (!FView.ShowLoginDialog(FDeviceName, VKC_Name)) {
                // Cleared so that the next opening does not bring up the same file again.
                VKC_Name.clear();
                FState = stReady;
                return;
            }
        }
        const TLoginAnswers a = FView.LoginAnswers();
        TDeviceManager& m = Devices();
        if (a.Interface == ifOffline) {
            MyAnsiString file = StoredFileName(VKC_Name);
            if (file.empty()) {
                file = StoredFileName(a.OfflineFile);
                if (!StoredFileExists(file))
                    throw Exception(LangTextFmt("Login_File_Not_Found", {TFmtArg(DisplayPath(file))}));
            }
            TDevice& d = m.CreateDevice(FDeviceName, "VelkorOffline");
            TDeviceGuard guard(m, d);
            d.SetStrVar("DefaultCommander", a.DefaultCommander);
            d.SetStrVar("ConfigFile", file);
            d.SetStrVar("UserName", UpperCaseText(a.UserName));
            d.SetStrVar("Password", a.Password);
            d.SetInterfaceType(ifOffline);
            // Runs while the guard still holds the device: a wrong password or a refused file
            // throws, and the device just created is destroyed again.
            CheckOfflineLogin(file, a.UserName, a.Password);
            VKC_Name.clear();
            guard.Release();
            StartDevice(d, stWaitDevice, true);
            return;
        }
        if (a.Interface == ifCAN) {
            // This search has to come before CreateDevice, so that the new device is not among
            // those compared. The same ID on a device with another port is no conflict.
            for (int i = 0; i < m.GetDeviceCount(); ++i) {
                TDevice& other = m.GetDeviceAtIndex(i);
                if (other.GetStrVar("PortName") == "CAN" && other.DeviceMACID() == a.MACID) {
                    FState = stReady;
                    MessageDlg("You are already logged in a device with CAN ID = " + std::to_string(a.MACID) + "!",
                               TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
                    return;
                }
            }
        }
        TDevice& d = m.CreateDevice(FDeviceName, "VelkorOnline");
        TDeviceGuard guard(m, d);
        d.SetStrVar("PortName", a.PortName);
        d.SetStrVar("DeviceType", a.DeviceType);
        d.SetStrVar("DefaultCommander", a.DefaultCommander);
        d.SetStrVar("UserName", UpperCaseText(a.UserName));
        d.SetStrVar("Password", a.Password);
        d.SetInterfaceType(a.Interface);
        d.SetDeviceMACID(a.MACID);
        d.SetDeviceIP(a.IPAddress);
        guard.Release();
        StartDevice(d, stWaitDevice, true);
    } catch (const std::exception& E) {
        // Without the return to stReady the same opening would be tried again with the next step.
        FState = stReady;
        VKC_Name.clear();
        LogError(E.what());
        ShowErrorMessage(ExplainedText(E));
    }
}

void TMainTask::StepOpenDeviceOffline(bool DragAndDrop) {
    try {
        MyAnsiString file = StoredFileName(FFileNameDragAndDrop);
        if (!DragAndDrop) {
            TOpenDialogRequest r;
            r.Filter = "Configuration file (*.vkc)|*.vkc";
            r.DefaultExt = "vkc";
            if (!ShellServices().OpenDialog(r)) {
                // A cancelled dialog ends the step before a device exists, so nothing has to be
                // undone.
                FState = stReady;
                return;
            }
            file = StoredFileName(r.FileName);
        }
        const TLoginAnswers a = FView.LoginAnswers();
        TDeviceManager& m = Devices();
        TDevice& d = m.CreateDevice(FDeviceName, "VelkorOffline");
        TDeviceGuard guard(m, d);
        d.SetStrVar("DefaultCommander", a.DefaultCommander);
        d.SetStrVar("UserName", "USER");
        d.Model().SetCaption(FDeviceName + " offline");
        d.SetStrVar("ConfigFile", file);
        d.SetInterfaceType(ifOffline);
        guard.Release();
        StartDevice(d, stWaitDevice, true);
    } catch (const std::exception& E) {
        LogError(E.what());
        FState = stReady;
    }
}

void TMainTask::StepAutoOpenDevice() {
    try {
        TDeviceManager& m = Devices();
        // The settings may be missing: StrEntry then gives an empty profile, and the tests below
        // leave port and password unset.
        TSLDictionary* auto_ = FSettings.AutoLogin.Get();
        TDevice& d = m.CreateDevice("Box1", StrEntry(auto_, "Profile"));
        TDeviceGuard guard(m, d);
        if (auto_ && auto_->FindObjWithName("ComPort"))
            d.SetStrVar("PortName", StrEntry(auto_, "ComPort"));
        d.SetStrVar("UserName", "USER");
        // A drive that asks the user level for a password gets the stored one.
        if (auto_ && auto_->FindObjWithName("Password"))
            d.SetStrVar("Password", StrEntry(auto_, "Password"));
        // The port is read back from the device, so the caption follows what the device holds and
        // not the settings. COM3 gives "Box1 on COM3", an empty port "Box1 offline".
        const MyAnsiString port = d.GetStrVar("PortName");
        d.Model().SetCaption(port.empty() ? MyAnsiString("Box1 offline") : "Box1 on " + port);
        guard.Release();
        StartDevice(d, stWaitDevice, false);
    } catch (const std::exception& E) {
        LogError(E.what());
        FState = stReady;
    }
}

void TMainTask::StepOpenDeviceWithPar() {
    try {
        TDeviceManager& m = Devices();
        TDevice& d = m.CreateDevice(FDeviceName, FProfileName);
        TDeviceGuard guard(m, d);
        d.SetStrVar("PortName", FPortName);
        d.SetStrVar("UserName", "USER");
        guard.Release();
        StartDevice(d, stWaitDevice, false);
    } catch (const std::exception& E) {
        LogError(E.what());
        FState = stReady;
    }
}

void TMainTask::StepWorkSpaceOpenDevice() {
    ShellServices().SetLoginAbortRequest(false);
    try {
        auto* entry = FDevArray ? dynamic_cast<TSLDictionary*>(FDevArray->GetObjAtIndex(WorkspaceDevIndex)) : nullptr;
        // The exception ends the whole chain: the catch below returns to stReady, and the later
        // entries are not opened.
        if (!entry)
            throw Exception("TMainTask: workspace entry " + std::to_string(WorkspaceDevIndex) + " is no dictionary");
        TDeviceManager& m = Devices();
        TDevice& d = m.CreateDevice(NewDeviceName(m), "VelkorOnline");
        TDeviceGuard guard(m, d);
        const MyAnsiString port = StrEntry(entry, "PortName");
        d.SetStrVar("PortName", port);
        d.SetStrVar("DeviceType", "Online");
        d.SetStrVar("DefaultCommander", "");
        d.SetStrVar("UserName", StrEntry(entry, "UserName"));
        d.SetStrVar("Password", StrEntry(entry, "Password"));
        const MyAnsiString p = UpperCaseText(port);
        if (p == "ETH") {
            d.SetInterfaceType(ifEthernet);
            // A missing address becomes 0. The cast keeps the lower 32 bits, so 3232235786 is
            // passed on as -1062731510 with the same bit pattern.
            d.SetDeviceIP(static_cast<int32_t>(IntEntry(entry, "IPAddress").value_or(0)));
        } else if (p == "CAN") {
            d.SetInterfaceType(ifCAN);
            d.SetDeviceMACID(static_cast<int32_t>(IntEntry(entry, "DevMACID").value_or(0)));
        } else {
            // A port that is neither ETH nor CAN counts as a serial one, an empty port too.
            d.SetInterfaceType(ifRS232);
        }
        guard.Release();
        StartDevice(d, stWorkSpaceWaitDevice, true);
    } catch (const std::exception& E) {
        FState = stReady;
        ShowErrorMessage(ExplainedText(E));
    }
}

void TMainTask::StepWaitDevice() {
    // Kept because FState changes further down, while the later decisions, those in the catch
    // included, go by the state the step was entered with.
    const TMainState waitState = FState;
    try {
        TDevice* d = CurrentDevice();
        if (!d) {
            FState = stReady;
            return;
        }
        TDeviceManager& m = Devices();
        bool moreEntries = false;
        // Looks one entry ahead: with 3 entries, index 1 gives 2 < 3 and the chain goes on, index
        // 2 gives 3 < 3 and it ends. In stWaitDevice there is no list and the flag stays false.
        if (waitState == stWorkSpaceWaitDevice)
            moreEntries = FDevArray && WorkspaceDevIndex + 1 < FDevArray->GetCount();
        else if (waitState == stCANScanWaitDevice)
            moreEntries = NoLoggedCANDevIndex + 1 < static_cast<int>(NoLoggedCANDevices.size());
        else if (waitState == stETHScanWaitDevice)
            moreEntries = NoLoggedETHDevIndex + 1 < static_cast<int>(NoLoggedETHDevices.size());
        // The next entry of a chained login.
        auto next = [&] {
            // Raises the index and selects the step that opens the drive there. Called only if
            // moreEntries is true, so the raised index stays inside the list.
            switch (waitState) {
            case stWorkSpaceWaitDevice:
                ++WorkspaceDevIndex;
                FState = stWorkSpaceOpenDevice;
                break;
            case stCANScanWaitDevice:
                ++NoLoggedCANDevIndex;
                FState = stCANScanOpenDevice;
                break;
            case stETHScanWaitDevice:
                ++NoLoggedETHDevIndex;
                FState = stETHScanOpenDevice;
                break;
            default: FState = stReady; break;
            }
        };
        if (d->State() == dstStarted) {
            m.ModelManager().BeginUpdate();
            m.Provider().BeginUpdate();
            // Closes the updates when the branch is left, by return or by an exception from the
            // loading below. No shutdown response follows a successful start, so nothing else
            // would close them.
            struct TBrackets {
                TDeviceManager& M;
                ~TBrackets() {
                    M.ModelManager().EndOfUpdate();
                    M.Provider().EndOfUpdate();
                }
            } brackets{m};
            if (d->DeviceType() == dtOffline) {
                // The text CREATEOFFLINE in place of a file name marks a drive that has no file to
                // load; it gets its parameters set instead.
                const bool created = UpperCaseText(d->GetStrVar("ConfigFile")) == "CREATEOFFLINE";
                if (created && waitState == stWaitDevice)
                    SetParameterForCreateOffline(*d);
                else if (!created && LoadOfflineConfiguration)
                    LoadOfflineConfiguration(*d);
            }
            // The state is chosen before the drive joins the tree. If something below throws, the
            // catch overrides it with stReady and the chain ends.
            if (moreEntries)
                next();
            else
                FState = stReady;
            m.ModelManager().Root().AddChild(d->Model());
            m.UpdateRequest = true;
            FCurrentDevice.clear();
            LoginInfoWindow().AddString(" ");
            LoginInfoWindow().AddString("Login process successfull completed!");
            if (waitState != stCANScanWaitDevice)
                FView.EnableLoginInfoClose();
            FView.CloseLoginInfo();
            FView.ShowObjectInspector();
            return;
        }
        if (d->State() == dstError) {
            // Unlike in the started branch, these updates stay open when the step returns:
            // DeviceResponseShutDown closes them after it has destroyed the device.
            m.ModelManager().BeginUpdate();
            m.Provider().BeginUpdate();
            FCurrentDevice.clear();
            // No to the compatible descriptions is the user's choice, no
            // error: he is told what did not happen and why.
            auto* modules = d->FindService<TModuleService>("ModuleService");
            // Both answers are read before the shutdown begins, because its response destroys the
            // device and the texts below still need them.
            const bool declined = modules && modules->DeclinedByUser();
            const bool created = UpperCaseText(d->GetStrVar("ConfigFile")) == "CREATEOFFLINE";
            d->ShutDownServices([this](TDevice& D) { DeviceResponseShutDown(D); });
            LoginInfoWindow().AddString(" ");
            if (!declined)
                LoginInfoWindow().AddString("An error has occurred during the login process!");
            else if (created)
                LoginInfoWindow().AddString("No offline drive was created: you chose not to continue with the "
                                            "compatible module descriptions.");
            else
                LoginInfoWindow().AddString("Not logged in: you chose not to continue with the compatible module "
                                            "descriptions.");
            if (waitState == stCANScanWaitDevice)
                LoginInfoWindow().AddString(" ");
            FView.EnableLoginInfoClose();
            // An Ethernet chain ends at a failed drive; the others go on
            // unless the user pressed Abort.
            if (moreEntries && waitState != stETHScanWaitDevice && !ShellServices().LoginAbortRequest()) {
                next();
                if (waitState == stWorkSpaceWaitDevice)
                    FView.CloseLoginInfo();
            } else {
                FState = stReady;
            }
            return;
        }
        // The drive has not come to a result yet. DeviceResponse wakes the task when there is an
        // answer, and this step then looks at the state of the drive anew.
        Wait(MxInfinite);
    } catch (const std::exception& E) {
        FState = stReady;
        if (waitState == stWaitDevice || waitState == stCANScanWaitDevice)
            LogError(E.what());
        else
            ShowErrorMessage(ExplainedText(E));
    }
}

void TMainTask::StepNotAvailable() {
    LogWarning(MyAnsiString("TMainTask: the state ") + MainStateText(FState) + " is not available in this build");
    // Going back to stReady keeps the task usable; left as it is, the state would bring the same
    // warning with each step.
    FState = stReady;
}

} // namespace vo
