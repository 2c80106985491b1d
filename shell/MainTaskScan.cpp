// The CAN scan and the Ethernet discovery of the device-opening task: finding
// the drives that are not logged in yet, asking their names, and opening one
// online device per drive the user chose.
#include "shell/MainTask.h"

#include "comm/CANdrv.h"
#include "comm/ETHdrv.h"
#include "comm/OvraServ.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/LoginPrompts.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "platform/Exception.h"
#include "platform/UdpSocket.h"

#include <algorithm>

namespace vo {

namespace {

// A scan moves FCANPhase from the probe to the name phase and back to 0. PhaseError is put on
// queued replies by CANError, whatever the phase is.
constexpr uint8_t PhaseProbe = 1;
constexpr uint8_t PhaseName = 2;
constexpr uint8_t PhaseError = 3;

// The high half of each accepted value is 2, 3 or 4, and StepCANScanDeviceName picks the name
// request by it. A version with another high half needs a request there too, or its drive never
// gets asked and the wait for names runs out.
bool AcceptedCANVersion(int32_t V) {
    switch (V) {
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x30:
    case 0x31:
    case 0x40:
    case 0x41:
    case 0x42: return true;
    default: return false;
    }
}

// The key of a drive in the list: the id, two digits at least (so "07" comes
// before "100", which comes before "12").
MyAnsiString CANKey(int32_t Id) {
    MyAnsiString k = std::to_string(Id);
    return k.size() < 2 ? "0" + k : k;
}

// Reads Count bytes, lowest first: 34 12 gives 1234h. The cast to uint8_t keeps a byte of 80h or
// more from being sign-extended. The caller must have checked that D holds At + Count bytes, and
// Count may be 8 at most.
uint64_t LE(const MyAnsiString& D, std::size_t At, std::size_t Count) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < Count; ++i)
        v |= uint64_t(static_cast<uint8_t>(D[At + i])) << (8 * i);
    return v;
}

} // namespace

// ------------------------------------------------------------------ CAN scan

void TMainTask::ScanLine(const MyAnsiString& Line) {
    FView.ScanWindowAdd(Line);
}

// Resets what the scan before left behind, notes which ids are in use and gets the port driver.
// The ids are then probed one per step by StepSendLoginCmd.
void TMainTask::StepCANScanForDevices() {
    NoLoggedCANDevices.clear();
    LoggedCANDevices.clear();
    FProbed.clear();
    {
        std::lock_guard lock(FCANLock);
        FCANInbox.clear();
    }
    FView.ScanWindowClear();
    FView.ScanWindowShow();
    ScanLine("Scanning for connected devices! Please wait!");
    ScanLine("");
    TDeviceManager& m = Devices();
    for (int i = 0; i < m.GetDeviceCount(); ++i) {
        TDevice& d = m.GetDeviceAtIndex(i);
        // These ids are skipped by the probe and left bound by FreeCanPorts, so the scan does not
        // disturb connections that are already there.
        if (d.GetStrVar("PortName") == "CAN")
            LoggedCANDevices.push_back(d.DeviceMACID());
    }
    // Dropped first, so that without a server or a CAN driver the pointer stays nil, which the
    // next step reports as a board not connected.
    FCANPortDriver.reset();
    if (TOvraServer* server = OvraServer()) {
        FCANPortDriver = std::dynamic_pointer_cast<TCANDriver>(server->GetPortDriver("CAN"));
        // Opened here only when no CAN device exists and the port is still closed. A failure is
        // just logged, because the next step checks the connection itself.
        if (FCANPortDriver && LoggedCANDevices.empty() && !FCANPortDriver->PortIsOpen()) {
            try {
                FCANPortDriver->Open(server->Scheduler(), server->ThreadManager());
            } catch (const std::exception& E) {
                LogError(E.what());
            }
        }
    }
    // StepSendLoginCmd counts up before it uses the index, so the first id probed is 0.
    ScanDeviceIndex = -1;
    NumberOfResponses = 0;
    FCANPhase = PhaseProbe;
    SetState(stSendLoginCmd);
}

// Probes one id per call and waits between calls, so the main scheduler stays free. With the
// default times a scan takes at least 255 * 5 + 50 + 100 = 1425 ms; skipped ids wait as well.
void TMainTask::StepSendLoginCmd() {
    // Checked at every id, so an adapter that is unplugged in the middle of the scan ends it too,
    // and the ids bound so far are given back.
    if (!FCANPortDriver || !FCANPortDriver->GetIsConnected()) {
        ScanLine("");
        ScanLine("CANusb board not connected!");
        FreeCanPorts();
        FState = stReady;
        return;
    }
    ++ScanDeviceIndex;
    if (ScanDeviceIndex >= 256) {
        FState = stCANWaitScanDevice;
        Wait(CanProbeSettle.Milliseconds());
        return;
    }
    const int32_t id = ScanDeviceIndex;
    const bool logged = std::find(LoggedCANDevices.begin(), LoggedCANDevices.end(), id) != LoggedCANDevices.end();
    // Assign binds the id to the handlers of this scan, which must not happen to the id of an open
    // drive or to the master's own.
    if (!logged && id != FCANPortDriver->OvraMasterMACID()) {
        const uint8_t res = FCANPortDriver->Assign(
            id, [this](int32_t Index, const MyAnsiString& Msg, uint64_t) { CANInput(Index, Msg); },
            [this](int32_t Index, uint8_t Code) { CANError(Index, Code); });
        if (res == 0) {
            // Only ids that Assign accepted are noted, so FreeCanPorts later unbinds just what
            // this scan has bound.
            FProbed.push_back(id);
            FCANPortDriver->Send(id, MyAnsiString("\x01\x00", 2));
        }
    }
    Wait(id == 255 ? CanProbeLastGap.Milliseconds() : CanProbeGap.Milliseconds());
}

// Decides by the list that TakeCANReplies fills, so the queued replies must have been taken before
// this step runs.
void TMainTask::StepCANWaitScanDevice() {
    if (!NoLoggedCANDevices.empty()) {
        FView.ScanWindowClose();
        ScanDeviceIndex = 0;
        WaitResponseFromDevice = false;
        NumberOfResponses = 0;
        // CANInput marks each reply with the phase at its arrival, so the phase has to change
        // before the first name request is sent.
        FCANPhase = PhaseName;
        FState = stCANScanDeviceName;
        return;
    }
    FreeCanPorts();
    ScanLine("No device found!");
    FState = stReady;
}

// Works in two parts: as long as ScanDeviceIndex is below count, each call sends one request;
// after that the index stays at count and each call only looks at whether the names are complete.
void TMainTask::StepCANScanDeviceName() {
    const int count = static_cast<int>(NoLoggedCANDevices.size());
    if (ScanDeviceIndex < count) {
        const TCANDeviceInfo& d = NoLoggedCANDevices[static_cast<std::size_t>(ScanDeviceIndex)];
        const int high = d.ProtocolVersion >> 4;
        if (high == 2 || high == 3)
            FCANPortDriver->Send(d.MACID, MyAnsiString("\x88\x00\xE8\x03", 4));
        else if (high == 4)
            FCANPortDriver->Send(d.MACID, MyAnsiString("\x15\x00\x70\x70\x20", 5));
        else
            ScanLine("Device with ID: " + std::to_string(d.MACID) + ": unknown protocol version!");
        ++ScanDeviceIndex;
        Wait(CanNameGap.Milliseconds());
        return;
    }
    const int64_t now = MyGetTickCount();
    // Done once, so a wake-up by a name frame does not push the deadline back. FCANWake is set
    // only now; names that come while requests are still going out do not cut the gaps between
    // them short.
    if (!WaitResponseFromDevice) {
        WaitResponseFromDevice = true;
        FNameDeadline = now + CanNameTimeout.Milliseconds();
        FCANWake = true;
    }
    // Every drive has answered: the names are whole once no frame has come
    // for a while, or when the time for names is over.
    if (NumberOfResponses == count) {
        // With the last frame at tick 1000, a settle time of 100 and now 1040, 60 ms are left to
        // wait. A frame at 1050 wakes the step and the 100 ms start again, but the deadline still
        // limits the whole.
        const int64_t quiet = FLastNameFrame + CanNameSettle.Milliseconds() - now;
        if (quiet <= 0 || now >= FNameDeadline) {
            FCANWake = false;
            FState = stCANScanLogin;
            return;
        }
        Wait(std::min(quiet, FNameDeadline - now));
        return;
    }
    // Woken by a name that did not complete the list: wait for the rest.
    if (const int64_t left = FNameDeadline - now; left > 0) {
        Wait(left);
        return;
    }
    // Reached when at least one listed drive has sent no name in time. The scan then ends without
    // the login window, also for the drives that did answer.
    FCANWake = false;
    ScanLine("Time out: No response from devices!");
    ScanLine("");
    // The probed ids are not left bound to this scan.
    FreeCanPorts();
    FState = stReady;
}

void TMainTask::StepCANScanLogin() {
    FCANWake = false;
    // Frames that arrive while the modal window is open are dropped by CANInput from here on.
    FCANPhase = 0;
    ShellServices().SetLoginAbortRequest(false);
    for (TCANDeviceInfo& d : NoLoggedCANDevices) {
        d.Checked = false;
        d.LoginReq = false;
    }
    const int result = FView.ShowCANLogin(NoLoggedCANDevices);
    if (result == mrYes || result == mrYesToAll) {
        // "Login All" takes every drive in the list; "Login Selected" takes those whose check box
        // the window has read back into Checked.
        for (TCANDeviceInfo& d : NoLoggedCANDevices)
            d.LoginReq = result == mrYesToAll || d.Checked;
        NoLoggedCANDevIndex = -1;
        FState = stCANFreePortsBeforeLogin;
    } else {
        FState = stCANFreePorts;
    }
}

void TMainTask::StepCANFreePortsBeforeLogin() {
    FreeCanPorts();
    NoLoggedCANDevIndex = 0;
    FState = stCANScanOpenDevice;
    Wait(CanLoginPause.Milliseconds());
}

// Runs once for each chosen drive and once more to find that none is left. The index stays on the
// drive being opened, so it must be moved on before this state is entered again, or the same drive
// would be opened twice.
void TMainTask::StepCANScanOpenDevice() {
    ShellServices().SetLoginAbortRequest(false);
    while (NoLoggedCANDevIndex < static_cast<int>(NoLoggedCANDevices.size()) &&
           !NoLoggedCANDevices[static_cast<std::size_t>(NoLoggedCANDevIndex)].LoginReq)
        ++NoLoggedCANDevIndex;
    if (NoLoggedCANDevIndex >= static_cast<int>(NoLoggedCANDevices.size())) {
        FState = stReady;
        return;
    }
    const TCANDeviceInfo& info = NoLoggedCANDevices[static_cast<std::size_t>(NoLoggedCANDevIndex)];
    try {
        TDeviceManager& m = Devices();
        FDeviceName = NewDeviceName(m);
        TDevice& d = m.CreateDevice(FDeviceName, "VelkorOnline");
        // The port name and the id set below are what the next scan reads to leave this drive
        // alone.
        d.SetStrVar("PortName", "CAN");
        d.SetStrVar("DeviceType", "Online");
        d.SetStrVar("DefaultCommander", "");
        d.SetStrVar("UserName", UpperCaseText(info.UserID));
        d.SetStrVar("Password", info.Password);
        d.SetInterfaceType(ifCAN);
        d.SetDeviceMACID(info.MACID);
        StartDevice(d, stCANScanWaitDevice, true);
    } catch (const std::exception& E) {
        // One failure ends the chain: the machine goes to stReady and the drives after this one
        // are not opened.
        LogError(E.what());
        FState = stReady;
    }
}

// The order matters: the phase goes to 0 first so that the server thread stops queuing input, then
// the ids are unbound, and the inbox is emptied last to catch what still came in between. A second
// call finds FProbed empty and unbinds nothing more.
void TMainTask::FreeCanPorts() {
    FCANPhase = 0;
    FCANWake = false;
    if (FCANPortDriver) {
        const int32_t master = FCANPortDriver->OvraMasterMACID();
        for (int32_t id : FProbed)
            if (id != master && std::find(LoggedCANDevices.begin(), LoggedCANDevices.end(), id) == LoggedCANDevices.end())
                FCANPortDriver->Assign(id, nullptr, nullptr);
        try {
            FCANPortDriver->Close();
        } catch (const std::exception& E) {
            LogError(E.what());
        }
    }
    FProbed.clear();
    std::lock_guard lock(FCANLock);
    FCANInbox.clear();
}

// Server thread: only queued here, taken on the GUI thread.
void TMainTask::CANInput(int32_t PortIndex, const MyAnsiString& Msg) {
    // Read once, so the test and the mark on the queued reply use the same phase even if the GUI
    // thread changes it meanwhile.
    const uint8_t phase = FCANPhase.load();
    if (phase == 0)
        return;
    {
        std::lock_guard lock(FCANLock);
        FCANInbox.push_back({PortIndex, Msg, phase});
    }
    // Probe replies need no wake-up, since the probing steps run on their own timing. For names
    // the signal is given after the lock is released, so the woken task does not run into it.
    if (phase == PhaseName && FCANWake.load())
        Signal();
}

// Unlike input, an error is queued in every phase and wakes the task at once. The code travels as
// a text of one byte.
void TMainTask::CANError(int32_t PortIndex, uint8_t Code) {
    {
        std::lock_guard lock(FCANLock);
        FCANInbox.push_back({PortIndex, MyAnsiString(1, static_cast<char>(Code)), PhaseError});
    }
    Signal();
}

void TMainTask::TakeCANReplies() {
    std::vector<TCANReply> replies;
    {
        std::lock_guard lock(FCANLock);
        if (FCANInbox.empty())
            return;
        // Swapped out under the lock and worked on without it: the message and the window lines
        // below would otherwise hold up the server thread.
        replies.swap(FCANInbox);
    }
    for (const TCANReply& r : replies) {
        if (r.Phase == PhaseError) {
            ShowMessage(std::to_string(static_cast<uint8_t>(r.Data[0])));
            continue;
        }
        // A drive that another master holds refuses the probe (status B3):
        // it is there, but cannot be logged in to.
        if (r.Phase == PhaseProbe && r.Data.size() >= 2 && static_cast<uint8_t>(r.Data[1]) == 0xB3) {
            // Tested before the length check below because two bytes are enough for a refusal. The
            // drive does not enter the list, so it is neither asked for its name nor offered for
            // login.
            ScanLine("Device with ID: " + std::to_string(r.Id) + ": another instance is logged into this drive!");
            continue;
        }
        // A reply without its third byte carries nothing to take.
        if (r.Data.size() < 3)
            continue;
        if (r.Phase == PhaseProbe) {
            const int32_t version = static_cast<uint8_t>(r.Data[2]);
            if (AcceptedCANVersion(version)) {
                ScanLine("Device with ID: " + std::to_string(r.Id) + " found!");
                const MyAnsiString key = CANKey(r.Id);
                // The search gives both the place that keeps the list sorted and the test for a
                // drive already in it, so a repeated reply adds no second entry.
                auto at = std::lower_bound(NoLoggedCANDevices.begin(), NoLoggedCANDevices.end(), key,
                                           [](const TCANDeviceInfo& D, const MyAnsiString& K) { return CANKey(D.MACID) < K; });
                if (at == NoLoggedCANDevices.end() || CANKey(at->MACID) != key) {
                    TCANDeviceInfo d;
                    d.MACID = r.Id;
                    d.ProtocolVersion = version;
                    NoLoggedCANDevices.insert(at, std::move(d));
                }
            } else {
                ScanLine("Device with ID: " + std::to_string(r.Id) + ": unknown protocol version!");
            }
            NumberOfResponses = 0;
        } else if (r.Phase == PhaseName) {
            auto it = std::find_if(NoLoggedCANDevices.begin(), NoLoggedCANDevices.end(),
                                   [&r](const TCANDeviceInfo& D) { return D.MACID == r.Id; });
            if (it == NoLoggedCANDevices.end())
                continue;
            // The first two bytes are not part of the name; the length check above makes sure that
            // at least one byte follows them. Frames are joined in the order they came.
            it->DeviceName += r.Data.substr(2);
            FLastNameFrame = MyGetTickCount();
            // A name in several frames counts its drive once.
            if (!it->NameAnswered) {
                it->NameAnswered = true;
                ++NumberOfResponses;
            }
        }
    }
}

// ------------------------------------------------------------------ Ethernet discovery

MyAnsiString ETHDiscoveryRequest(uint16_t Group) {
    // The group goes out low byte first: group 0102h gives 05 02 01 00. The last byte stays 0,
    // which tells a discovery from a blink request.
    MyAnsiString r(4, '\0');
    r[0] = 0x05;
    r[1] = static_cast<char>(Group & 0xFF);
    r[2] = static_cast<char>(Group >> 8);
    return r;
}

MyAnsiString ETHBlinkRequest() {
    return MyAnsiString("\x05\xFF\xFF\x01", 4);
}

bool DecodeETHReply(const MyAnsiString& Data, int32_t FromIP, TETHDeviceInfo& Info, bool& Known) {
    Known = true;
    // 37 is the group's end at 5 plus the 32 bytes of the name. Each limit below is the end of its
    // field in the same way: 37 + 6 = 43, 43 + 32 = 75, up to 79 + 16 = 95. A reply of 80 bytes
    // thus gives a device type but no type text.
    if (Data.size() < 37)
        return false;
    if (Data[2] != '0' && Data[2] != '1') {
        Known = false;
        return false;
    }
    TETHDeviceInfo d;
    d.IPAddress = FromIP;
    // Keeps the character's code, not the digit's value: "1" is stored as 49.
    d.ProtocolVersion = static_cast<uint8_t>(Data[2]);
    // A reply alone tells only 0 or 2; UDPRead turns 0 into 1 for the drives this program has
    // open.
    d.LoginState = static_cast<uint8_t>(Data[1]) == 0xB3 ? 2 : 0;
    d.Group = static_cast<uint16_t>(LE(Data, 3, 2));
    d.DeviceName = Data.substr(5, 32);
    if (Data.size() >= 43)
        d.MACID = static_cast<int64_t>(LE(Data, 37, 6));
    if (Data.size() >= 75)
        d.ReleaseInfo = Data.substr(43, 32);
    if (Data.size() >= 77)
        d.DeviceState = static_cast<uint16_t>(LE(Data, 75, 2));
    if (Data.size() >= 79)
        d.DeviceType = static_cast<int32_t>(LE(Data, 77, 2));
    if (Data.size() >= 95)
        d.DeviceTypeStr = Data.substr(79, 16);
    Info = std::move(d);
    return true;
}

TUdpSocket& TMainTask::Endpoint() {
    if (!FIDUdpServer) {
        // The member takes the socket only after it is open and set to broadcast, so an exception
        // on the way leaves none behind and the next call tries again.
        auto s = std::make_unique<TUdpSocket>();
        s->Open();
        s->SetBroadcast(true);
        FIDUdpServer = std::move(s);
    }
    return *FIDUdpServer;
}

uint16_t TMainTask::DiscoveryPort() const {
    return FIDUdpServer ? FIDUdpServer->LocalPort() : 0;
}

void TMainTask::BlinkETH(int32_t AIPAddress) {
    // The blink shares the socket with the discovery. Any answers to it stay unread there until
    // StepSendBroadcast discards them.
    if (FState != stReady)
        return;
    try {
        Endpoint().SendTo(static_cast<uint32_t>(AIPAddress), EthDrivePort(), ETHBlinkRequest());
    } catch (const std::exception& E) {
        LogError(E.what());
    }
}

void TMainTask::StepETHScanForDevices() {
    if (FView.UpdateAdapterList() == 0) {
        FState = stReady;
        ShowErrorMessage("No network interface found!");
        return;
    }
    FView.ScanWindowClear();
    ScanLine("Scanning for connected devices! Please wait!");
    ScanLine("");
    TAdapterChoice choice;
    if (FView.ShowAdapterDialog(choice)) {
        FAdapter = choice;
        FState = stSendBroadcast;
        FView.ScanWindowShow();
    } else {
        FState = stReady;
    }
}

// Also the way in for "Scan Again", which therefore uses the adapter and group chosen before
// without asking again.
void TMainTask::StepSendBroadcast() {
    try {
        NoLoggedETHDevices.clear();
        LoggedETHDevices.clear();
        TDeviceManager& m = Devices();
        for (int i = 0; i < m.GetDeviceCount(); ++i) {
            TDevice& d = m.GetDeviceAtIndex(i);
            // Remembered by address, so that UDPRead can mark the replies of these drives as
            // logged in by this program.
            if (d.GetStrVar("PortName") == "ETH" && d.DeviceType() == dtOnline)
                LoggedETHDevices.push_back(d.DeviceIP());
        }
        TUdpSocket& s = Endpoint();
        // What came after the last discovery is stale.
        MyAnsiString data;
        uint32_t from = 0;
        uint16_t port = 0;
        while (s.ReceiveFrom(data, from, port)) {
        }
        // Without an adapter nothing is sent, yet the wait still follows and the login step then
        // works with an empty list.
        if (FAdapter.Adapter)
            s.SendTo(FAdapter.Adapter->Broadcast, EthDrivePort(),
                     ETHDiscoveryRequest(FAdapter.AllGroups ? 0xFFFF : static_cast<uint16_t>(FAdapter.GroupNumber)));
        FState = stWaitETHScanDevice;
        Wait(EthScanWait.Milliseconds());
    } catch (const std::exception& E) {
        FState = stReady;
        ShowErrorMessage(ExplainedText(E));
    }
}

void TMainTask::StepWaitETHScanDevice() {
    // The replies that came within the wait.
    if (FIDUdpServer) {
        MyAnsiString data;
        uint32_t from = 0;
        uint16_t port = 0;
        // The replies have been collecting in the socket during the wait; they are all taken here,
        // before the scan window closes.
        while (FIDUdpServer->ReceiveFrom(data, from, port))
            UDPRead(data, static_cast<int32_t>(from));
    }
    FView.ScanWindowClose();
    ScanDeviceIndex = 0;
    WaitResponseFromDevice = false;
    FState = stETHScanLogin;
}

void TMainTask::UDPRead(const MyAnsiString& Data, int32_t FromIP) {
    TETHDeviceInfo d;
    bool known = true;
    if (!DecodeETHReply(Data, FromIP, d, known)) {
        if (!known)
            ScanLine("Device with IP: " + IntToIPStr(FromIP) + ": unknown protocol version!");
        return;
    }
    const MyAnsiString key = AdjustIntToIPStr(FromIP);
    // Search and insertion must use the same key text, as the list is kept in its order.
    auto at = std::lower_bound(NoLoggedETHDevices.begin(), NoLoggedETHDevices.end(), key,
                               [](const TETHDeviceInfo& D, const MyAnsiString& K) { return AdjustIntToIPStr(D.IPAddress) < K; });
    if (at != NoLoggedETHDevices.end() && at->IPAddress == FromIP)
        return; // a second reply of one drive
    // State 2 is kept even for an address this program has open, because the drive itself reported
    // it.
    if (d.LoginState != 2 && std::find(LoggedETHDevices.begin(), LoggedETHDevices.end(), FromIP) != LoggedETHDevices.end())
        d.LoginState = 1;
    ScanLine("Device with IP: " + IntToIPStr(FromIP) + " found!");
    NoLoggedETHDevices.insert(at, std::move(d));
}

void TMainTask::StepETHScanLogin() {
    // After a blink the lines stay as the user left them, with check boxes and entries. The flag
    // is cleared at once, so the next entry rebuilds them unless another blink comes first.
    const bool rebuild = !BlinkingFlag;
    BlinkingFlag = false;
    FView.HideETHLogin();
    if (NoLoggedETHDevices.empty() && LoggedETHDevices.empty()) {
        FState = stReady;
        MessageDlg(LangText("NoDeviceScanningETH"), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        return;
    }
    const int result = FView.ShowETHLogin(NoLoggedETHDevices, rebuild);
    switch (result) {
    case mrOk: // "Blink Selected"
        FState = stBlinking;
        FView.ShowETHLoginWaiting(false);
        break;
    case mrRetry: // "Scan Again"
        FState = stSendBroadcast;
        FView.ScanWindowClear();
        FView.ShowETHLoginWaiting(true);
        break;
    case mrYes:
    case mrYesToAll:
        // Possible when drives are open in this program but none replied: the window is shown all
        // the same, with nothing to open.
        if (NoLoggedETHDevices.empty()) {
            FState = stReady;
            break;
        }
        // Both buttons take only drives in state 0, so one that is logged in here or held by
        // another instance is left out even when checked.
        for (TETHDeviceInfo& d : NoLoggedETHDevices)
            d.LoginReq = result == mrYesToAll ? d.LoginState == 0 : (d.Checked && d.LoginState == 0);
        NoLoggedETHDevIndex = 0;
        FState = stETHScanOpenDevice;
        break;
    default: FState = stReady; break;
    }
}

void TMainTask::StepBlinking() {
    BlinkingFlag = false;
    try {
        for (const TETHDeviceInfo& d : NoLoggedETHDevices)
            if (d.Checked) {
                // Set before the request goes out, so the user's lines are kept even if sending
                // fails. With no drive checked it stays false and the login window builds its
                // lines anew.
                BlinkingFlag = true;
                Endpoint().SendTo(static_cast<uint32_t>(d.IPAddress), EthDrivePort(), ETHBlinkRequest());
            }
    } catch (const std::exception& E) {
        LogError(E.what());
    }
    FState = stETHScanLogin;
    Wait(EthScanWait.Milliseconds());
}

// Works like StepCANScanOpenDevice, one drive per entry from NoLoggedETHDevIndex on, but the drive
// is addressed by IP and a failure is shown to the user instead of only logged.
void TMainTask::StepETHScanOpenDevice() {
    ShellServices().SetLoginAbortRequest(false);
    while (NoLoggedETHDevIndex < static_cast<int>(NoLoggedETHDevices.size()) &&
           !NoLoggedETHDevices[static_cast<std::size_t>(NoLoggedETHDevIndex)].LoginReq)
        ++NoLoggedETHDevIndex;
    if (NoLoggedETHDevIndex >= static_cast<int>(NoLoggedETHDevices.size())) {
        FState = stReady;
        return;
    }
    const TETHDeviceInfo& info = NoLoggedETHDevices[static_cast<std::size_t>(NoLoggedETHDevIndex)];
    try {
        TDeviceManager& m = Devices();
        FDeviceName = NewDeviceName(m);
        TDevice& d = m.CreateDevice(FDeviceName, "VelkorOnline");
        d.SetStrVar("PortName", "ETH");
        d.SetStrVar("DeviceType", "Online");
        d.SetStrVar("DefaultCommander", "");
        d.SetStrVar("UserName", UpperCaseText(info.UserID));
        d.SetStrVar("Password", info.Password);
        d.SetInterfaceType(ifEthernet);
        // StepSendBroadcast reads this address back at the next discovery to recognise the drive
        // as open.
        d.SetDeviceIP(info.IPAddress);
        StartDevice(d, stETHScanWaitDevice, true);
    } catch (const std::exception& E) {
        FState = stReady;
        ShowErrorMessage(ExplainedText(E));
    }
}

} // namespace vo
