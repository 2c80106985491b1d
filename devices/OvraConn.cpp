/*
 * Logs a device in to its drive and out again by exchanging messages with a communication server.
 * Two tasks share the job: Work steps through FWorkState, sends a request and sleeps on
 * WorkSignal, while RxAnswer takes the reply, stores its outcome in FWorkResult and wakes Work
 * through Answered. A full login opens the port, sends the login telegram, reads the release
 * information and then checks the user, for USER and SERVICE with a password read from the drive.
 * StartUp, ShutDown and ChangeToOffline only set the first state and the signal; the end shows in
 * the service status.
 */
#include "devices/OvraConn.h"

#include "comm/OvraResults.h"
#include "comm/OvraServ.h"
#include "comm/ServActr.h"
#include "devices/StatSrv.h"
#include "kernel/AnsiText.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/MD5Generator.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"

#include <cstdio>

namespace vo {

namespace {

using enum TOvraWorkState;
using enum TOvraWorkResult;

// Lengths in bytes of the fixed text fields in the answers. Password and release information
// follow the two leading bytes of their frame; the device string follows the flash base address in
// the login answer.
constexpr size_t PasswordSize = 16;
constexpr size_t ReleaseInfoSize = 32;
constexpr size_t DeviceStringSize = 16;

// A failed login as the user is told it: the drive in front (DrivePrefix:
// "BOX2 on COM2: " without a window, "COM2: " or "IP Address: 10.0.0.7: "
// in it, where the text does not name the serial port itself). A text of the
// server that names the port first ("COM7: port not found") gets the drive
// in the port's place on stderr.
MyAnsiString LoginFailureText(const TDevice& Device, MyAnsiString Text) {
    const MyAnsiString port = Device.GetStrVar("PortName");
    const bool serial = !port.empty() && !ansi::SameText(port, "CAN") && !ansi::SameText(port, "ETH");
    // In a window a text that already names the serial port is complete, and a prefix would name
    // the port twice.
    if (!MessagesGoToStderr() && serial && Text.find(port) != MyAnsiString::npos)
        return Text;
    // For port "COM7" this removes 4 + 2 = 6 characters, so "COM7: port not found" becomes "port
    // not found" before the drive's prefix is added.
    if (!port.empty() && Text.starts_with(port + ": "))
        Text.erase(0, port.size() + 2);
    return DrivePrefix(Device) + Text;
}

// Two upper-case digits of the low byte: 0x05 gives "05", and higher bits are masked off.
MyAnsiString Hex2(unsigned Value) {
    return ansi::Fmt("%.2X", Value & 0xFFu);
}

// The bytes up to the first 0x00 byte.
MyAnsiString CutAtZero(const MyAnsiString& S) {
    const size_t z = S.find('\0');
    return z == MyAnsiString::npos ? S : S.substr(0, z);
}

// The reply record of one raw telegram.
struct TRawReply {
    uint8_t Result = 0;
    // Stays empty when the result code is one that ReadRawReply reads no frame for.
    MyAnsiString Frame;
};

// Reads the one reply record of a raw telegram. A reply the server could not
// execute ("ERROR") or that is malformed raises with its text.
TRawReply ReadRawReply(TMessageReader& Reader) {
    // The reader hands out the fields in sequence, so command, result and frame must be read in
    // this order.
    const MyAnsiString command = Reader.GetCommand();
    if (command == OvraReplyError) {
        const MyAnsiString text = Reader.GetParameter();
        throw Exception("Communication server error: " + (text.empty() ? MyAnsiString("no reason given") : text));
    }
    if (command.empty())
        throw Exception("Communication server error: empty reply");
    TRawReply reply;
    const int32_t result = MsgGetInt(Reader);
    // The range is checked before the value is narrowed to a byte: 256 would otherwise turn into
    // 0, which RxAnswer takes as success.
    if (result < 0 || result > 0xFF)
        throw Exception(ansi::Fmt("Communication server error: result %d out of range", result));
    reply.Result = static_cast<uint8_t>(result);
    // Results below 0x80, and 0xA4, are followed by a frame. For other codes no frame is read and
    // the reply carries the result alone.
    if (reply.Result < 0x80 || reply.Result == 0xA4)
        reply.Frame = MsgGetStr(Reader);
    return reply;
}

// Expects the name in upper case, as Work passes it. An empty name is accepted and later treated
// like GUEST.
bool IsLoginUser(const MyAnsiString& User) {
    return User.empty() || User == "GUEST" || User == "USER" || User == "SERVICE" || User == "DEVELOPER";
}

// Checks the facts every later telegram is shaped by.
void CheckFacts(const TOvraLoginFacts& Facts, const char* What) {
    // The release information request has to write an address of this width, and
    // OvraReleaseInfoFrame knows only 3 and 4.
    if (Facts.AddrFieldSize < 3 || Facts.AddrFieldSize > 4)
        throw EOvraLoginAnswer(ansi::Fmt("Invalid %s: address field size %u (3 or 4 expected)!", What, Facts.AddrFieldSize));
    if (Facts.DataFieldSize == 0 || Facts.DataFieldSize > 4)
        throw EOvraLoginAnswer(ansi::Fmt("Invalid %s: data field size %u (1 to 4 expected)!", What, Facts.DataFieldSize));
    // The buffer must hold two bytes and one data field: with a data field of 4 bytes, 6 is the
    // smallest size accepted.
    if (Facts.MaxBufferSize < 2 + Facts.DataFieldSize)
        throw EOvraLoginAnswer(ansi::Fmt("Invalid %s: buffer size %u is too small!", What, Facts.MaxBufferSize));
}

} // namespace

const char* OvraWorkStateText(TOvraWorkState State) {
    // The numeric value of the state is the index, so the order here must follow the order of the
    // enumerators; a state added there needs its name at the same place.
    static const char* const names[] = {"stReady",
                                        "stOpenDevice",
                                        "stWaitForOpen",
                                        "stReadPassword",
                                        "stWaitForPassword",
                                        "stReadReleaseInfo",
                                        "stWaitForReleaseInfo",
                                        "stLoginDevice",
                                        "stWaitForLogin",
                                        "stCloseDevice",
                                        "stWaitForClose",
                                        "stError",
                                        "stChangeToOfflineDevice",
                                        "stWaitForCloseChangeToOfflineDevice",
                                        "stStartScanning",
                                        "stOpenDeviceScanning",
                                        "stWaitForOpenScanning",
                                        "stScanning",
                                        "stWaitForLoginScanning",
                                        "stLogout",
                                        "stWaitForLogout",
                                        "stWaitForCloseOffline"};
    const auto i = static_cast<size_t>(State);
    // A value beyond the table gives "?" instead of reading past its end.
    return i < std::size(names) ? names[i] : "?";
}

bool OvraProtocolAccepted(uint8_t Version) {
    // Single versions are listed, not whole generations: 0x21 is accepted, 0x22 is not, although
    // both have the upper half 0x20.
    switch (Version) {
    case 0x02:
    case 0x20:
    case 0x21:
    case 0x30:
    case 0x31:
    case 0x40:
    case 0x41:
    case 0x42: return true;
    default: return false;
    }
}

uint32_t OvraReleaseInfoAddress(uint8_t ProtocolVersion) {
    // Only the upper four bits choose the address: 0x41 and 0x42 both give 0x40 and so 0x300830.
    // Every version outside 0x3x and 0x4x takes the default.
    switch (ProtocolVersion & 0xF0) {
    case 0x30: return 0xA2001F48;
    case 0x40: return 0x300830;
    default: return 0x200748;
    }
}

// UserName must be in upper case. Two failures are kept apart: an unknown protocol generation
// raises, while a user without a password telegram gives an empty frame, which Work reports as an
// unknown user name.
MyAnsiString OvraPasswordFrame(const MyAnsiString& UserName, uint8_t ProtocolVersion) {
    const unsigned generation = ProtocolVersion & 0xF0;
    if (generation != 0x20 && generation != 0x30 && generation != 0x40)
        throw Exception("0x" + Hex2(ProtocolVersion) + ": unknown protocol version!");
    const bool v4 = generation == 0x40;
    // The lengths 5 and 4 must be given, because the second byte is 0x00 and a plain C string
    // would end after the first.
    if (UserName == "USER")
        return v4 ? MyAnsiString("\x15\x00\x44\x70\x10", 5) : MyAnsiString("\x88\x00\xC0\x0C", 4);
    if (UserName == "SERVICE")
        return v4 ? MyAnsiString("\x15\x00\x48\x70\x10", 5) : MyAnsiString("\x88\x00\xC5\x0C", 4);
    return {};
}

// Gives an empty frame for an address width other than 3 or 4; SendRequest turns that into an
// error result instead of sending it.
MyAnsiString OvraReleaseInfoFrame(uint8_t ProtocolVersion, uint8_t AddrFieldSize) {
    if (AddrFieldSize != 3 && AddrFieldSize != 4)
        return {};
    MyAnsiString frame(1, '\x30');
    // The address takes AddrFieldSize bytes between the two fixed ones, so a width of 3 makes a
    // telegram of 5 bytes.
    FrmPutInt(OvraReleaseInfoAddress(ProtocolVersion), AddrFieldSize, frame);
    frame.push_back('\x20');
    return frame;
}

TOvraLoginFacts OvraDecodeLoginAnswer(const MyAnsiString& Frame) {
    TOvraLoginFacts f;
    try {
        // The position counts from 1 and each read moves it on, so the order of the reads is the
        // layout of the frame. Five single bytes and four two-byte words take it from 3 to 16,
        // where the flash base address begins.
        int i = 3; // after the echo and the result byte
        f.ProtocolVersion = static_cast<uint8_t>(FrmGetInt(Frame, i, 1));
        f.AddrFieldSize = static_cast<uint8_t>(FrmGetInt(Frame, i, 1));
        f.DataFieldSize = static_cast<uint8_t>(FrmGetInt(Frame, i, 1));
        f.AddrIncrement = static_cast<uint8_t>(FrmGetInt(Frame, i, 1));
        f.MaxBufferSize = static_cast<uint8_t>(FrmGetInt(Frame, i, 1));
        f.ProcessorType = static_cast<uint16_t>(FrmGetInt(Frame, i, 2));
        f.DeviceType = static_cast<uint16_t>(FrmGetInt(Frame, i, 2));
        f.DeviceVersion = static_cast<uint16_t>(FrmGetInt(Frame, i, 2));
        f.FlashType = static_cast<uint16_t>(FrmGetInt(Frame, i, 2));
        // The address width must be known before the flash base is read.
        if (f.AddrFieldSize >= 3 && f.AddrFieldSize <= 4) {
            f.FlashBaseAddr = static_cast<int32_t>(FrmGetInt(Frame, i, f.AddrFieldSize));
            // i - 1 turns the position into an offset. With a 3-byte address i is 19 here, the
            // string starts at offset 18 and the frame needs at least 18 + 16 = 34 bytes; a 4-byte
            // address needs 35.
            if (Frame.size() < static_cast<size_t>(i - 1) + DeviceStringSize)
                throw EOvraFrameTooShort("device string missing");
            f.DeviceString = CutAtZero(Frame.substr(static_cast<size_t>(i - 1), DeviceStringSize));
        }
    } catch (const EOvraFrameTooShort&) {
        // A short frame is raised as a login answer error with its actual length, whichever field
        // was missing.
        throw EOvraLoginAnswer(ansi::Fmt("Invalid login answer: frame of %u bytes is too short!",
                                         static_cast<unsigned>(Frame.size())));
    }
    // An address width that was skipped above is refused here, with a message that names the width
    // and not the length of the frame.
    CheckFacts(f, "login answer");
    return f;
}

// Takes the facts from eight hexadecimal digits instead of a drive's answer. "03020140" gives
// address field size 3, data field size 2, address increment 1 and buffer size 64. Characters
// after the eighth are ignored.
TOvraLoginFacts OvraDecodeLoginData(const MyAnsiString& LoginData) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    uint8_t v[4] = {};
    bool ok = LoginData.size() >= 8;
    for (size_t k = 0; ok && k < 4; ++k) {
        const int hi = digit(LoginData[2 * k]);
        const int lo = digit(LoginData[2 * k + 1]);
        // One bad digit ends the loop; the byte computed from it is never used, because the check
        // below raises.
        ok = hi >= 0 && lo >= 0;
        v[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (!ok)
        throw EOvraLoginAnswer("Invalid LoginData '" + LoginData + "': four hexadecimal numbers of two digits expected!");
    TOvraLoginFacts f;
    // The text carries no protocol version, so 0x20 is assumed. Facts that are not set here, such
    // as the flash base address, keep their defaults.
    f.ProtocolVersion = 0x20;
    f.AddrFieldSize = v[0];
    f.DataFieldSize = v[1];
    f.AddrIncrement = v[2];
    f.MaxBufferSize = v[3];
    CheckFacts(f, "LoginData");
    return f;
}

// ------------------------------------------------------------------ service

TOvraConnectionService::TOvraConnectionService(TDevice& ADevice, TSLDictionary* AProfDict)
    : TDeviceService(ADevice, AProfDict) {
    if (FCaption.empty())
        FCaption = "OvraService";
    // The queue is logged on before the tasks start, because RxWork reads from it and Work sends
    // its requests through it.
    RxQueue.LogOn(0);
    FRxTask = std::make_unique<TMxTask>("OvraService.RxTask");
    FRxTask->SetOnExecute([this](TMxTask& Sender) { RxWork(Sender); });
    FWorkTask = std::make_unique<TMxTask>("OvraService.WorkTask");
    FWorkTask->SetOnExecute([this](TMxTask& Sender) { Work(Sender); });
    FRxTask->Start();
    FWorkTask->Start();
}

TOvraConnectionService::~TOvraConnectionService() {
    // The tasks go first: their handlers use this object, its message writer and its queue, which
    // the code below needs for itself.
    FWorkTask.reset();
    FRxTask.reset();
    // The device is going away with the port still open: let the server close
    // it. The reply goes nowhere (info 0 is ignored by every service).
    if (FPortOpenSuccess && RxQueue.LoggedOn()) {
        try {
            MessageWriter.CreateMessage();
            MessageWriter.PutCommand("CloseDevice");
            MsgPutInt(MessageWriter, PortHandle());
            TMxMessage* m = MessageWriter.GetItem();
            // The message is taken out of the writer before it is sent, so that the writer no
            // longer refers to a message that has been handed on.
            MessageWriter.SetItem(nullptr);
            m->SetReceiver(static_cast<uint16_t>(FOvraServerCommId), FOvraServerDomain, 0);
            RxQueue.SendMessage(m);
        } catch (const std::exception& e) {
            // A destructor must not let an exception out, so a failed send is only logged.
            LogInfo(MyAnsiString("OvraService: the port stays open: ") + e.what());
        }
    }
}

void TOvraConnectionService::RefreshDeviceFacts() {
    // These are copies, used until the next start. User name and password are not among them: they
    // are read from the device at each step that needs them.
    FPortName = FOwner->GetStrVar("PortName");
    FDeviceMACID = FOwner->DeviceMACID();
    FDeviceIP = FOwner->DeviceIP();
    FLoginData = FOwner->GetStrVar("LoginData");
}

void TOvraConnectionService::Initialize() {
    RefreshDeviceFacts();
    // The server has two receivers: this one takes OpenDevice and CloseDevice, the data receiver
    // one number below takes the raw telegrams of SendRequest.
    FOvraServerCommId = OvraServerIdent + 1;
    FOvraServerDataId = OvraServerIdent;
    FOvraServerDomain = OvraServerDomain;
}

void TOvraConnectionService::StartUp(bool& Wait) {
    if (FServiceStatus != dsStopped)
        return;
    // The opening code may set the device's port and login data after the
    // services were created.
    RefreshDeviceFacts();
    // Only an online device has a port to open. Any other type is started at once, without a
    // message and without touching Wait.
    if (FOwner->DeviceType() == dtOnline) {
        SetServiceStatus(dsStarting);
        Wait = true;
        SetWorkState(stOpenDevice);
    } else {
        SetServiceStatus(dsStarted);
        SetWorkState(stReady);
    }
    // The signal comes last, so that the work task wakes to the new state.
    WorkSignal.SetReady(true);
}

void TOvraConnectionService::ShutDown(bool& Wait) {
    // Only a started or failed service can be stopped. In any other status, also while a stop is
    // already under way, the call changes nothing and asks for no wait.
    if (FServiceStatus != dsStarted && FServiceStatus != dsError) {
        Wait = false;
        return;
    }
    if (FCloseFailed && FWorkState == stReady) {
        // The port refused to close and that was reported: trying again at
        // every turn of the device would never end.
        SetServiceStatus(dsStopped);
        Wait = false;
        return;
    }
    SetServiceStatus(dsStopping);
    Wait = true;
    // A close after an error that is still under way ends the stop itself.
    if (FWorkState == stReady) {
        SetWorkState(stLogout);
        WorkSignal.SetReady(true);
    }
}

void TOvraConnectionService::Kill() {
    throw Exception("kill not implemented");
}

// Names are compared without regard to case. An unknown name leaves Value and Found as they came
// in.
void TOvraConnectionService::DoGetStrVar(const MyAnsiString& Name, MyAnsiString& Value, bool& Found) {
    if (ansi::SameText(Name, "FlashBaseAddr"))
        Value = std::to_string(FlashBaseAddr());
    else if (ansi::SameText(Name, "OvraVersion"))
        Value = std::to_string(ProtocolVersion());
    else if (ansi::SameText(Name, "MaxBufferSize"))
        Value = std::to_string(MaxBufferSize());
    else if (ansi::SameText(Name, "DeviceType"))
        Value = std::to_string(TOvraService::DeviceType());
    else
        return;
    Found = true;
}

// Logs the drive out and closes the port but keeps the service started. It needs an online device
// and an idle work task; otherwise it returns with Wait false and nothing begun.
void TOvraConnectionService::ChangeToOffline(bool& Wait) {
    Wait = false;
    if (FServiceStatus != dsStarted && FServiceStatus != dsError)
        return;
    if (!DeviceOnline() || FWorkState != stReady)
        return;
    Wait = true;
    SetWorkState(stChangeToOfflineDevice);
    WorkSignal.SetReady(true);
}

void TOvraConnectionService::LogoutBegins() {
    // Reaches the server's device object directly instead of by message. Without a server, with a
    // negative handle or with no device at that index nothing happens.
    TOvraServer* server = OvraServer();
    if (!server || PortHandle() < 0)
        return;
    if (const TOvraDevicePtr device = server->DeviceList().DeviceWithIndex(PortHandle()))
        device->BeginLogout();
}

void TOvraConnectionService::CheckAddService(const MyAnsiString& AName, const TOvraPatternClass& APattern) const {
    TOvraClient* client = OvraClient();
    // Without a client no pattern can be registered, so that case raises the same error.
    if (!client || !client->IsPatternRegistered(APattern))
        throw Exception(MyAnsiString(ClassName()) + ".AddService: pattern " + APattern.ClassName() + " is not registered");
    // Names are the keys of ServiceList and must be unique.
    if (ServiceList.count(AName))
        throw Exception(MyAnsiString(ClassName()) + ".AddService: service " + AName + " already exists");
}

TOvraPattern* TOvraConnectionService::GetService(const MyAnsiString& AName) const {
    // The service stays owned by the list; the caller gets a plain pointer, or nullptr for an
    // unknown name.
    auto it = ServiceList.find(AName);
    return it == ServiceList.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------ messages

bool TOvraConnectionService::SendOpenDevice() {
    // Set before sending, because the receive task may store the answer before the send returns;
    // setting it afterwards would overwrite that answer.
    FWorkResult = wrWait;
    try {
        if (FPortName.empty())
            throw Exception("OpenDevice: the device has no port name");
        MessageWriter.CreateMessage();
        MessageWriter.PutCommand("OpenDevice");
        MessageWriter.PutParameter(FPortName);
        MsgPutInt(MessageWriter, FDeviceMACID);
        MsgPutInt(MessageWriter, FDeviceIP);
        // Gives the server the info number under which RxAnswer accepts unsolicited messages and
        // passes them to DispatchUnsolicited.
        MsgPutInt(MessageWriter, OvraMsgInfo::Unsolicited);
        TMxMessage* m = MessageWriter.GetItem();
        MessageWriter.SetItem(nullptr);
        // The info number identifies the request: RxAnswer chooses its handling by the info of the
        // reply.
        m->SetReceiver(static_cast<uint16_t>(FOvraServerCommId), FOvraServerDomain, OvraMsgInfo::OpenDevice);
        RxQueue.SendMessage(m); // an undeliverable message goes back to the pool
        return true;
    } catch (const std::exception& e) {
        // If the failure came before the message was detached, the writer still holds it and it is
        // freed here. After that point the writer is empty and nothing is freed twice.
        if (TMxMessage* m = MessageWriter.GetItem()) {
            MessageWriter.SetItem(nullptr);
            TMxMessage::Free(m);
        }
        FWorkErrMsg = e.what();
        // Work ignores the return value and goes by this result: not being wrWait, it makes the
        // next step run at once and lead to stError.
        FWorkResult = wrError;
        return false;
    }
}

bool TOvraConnectionService::SendCloseDevice() {
    FWorkResult = wrWait;
    try {
        MessageWriter.CreateMessage();
        MessageWriter.PutCommand("CloseDevice");
        MsgPutInt(MessageWriter, PortHandle());
        TMxMessage* m = MessageWriter.GetItem();
        MessageWriter.SetItem(nullptr);
        m->SetReceiver(static_cast<uint16_t>(FOvraServerCommId), FOvraServerDomain, OvraMsgInfo::CloseDevice);
        RxQueue.SendMessage(m);
        return true;
    } catch (const std::exception& e) {
        FWorkErrMsg = MyAnsiString("CloseDevice: ") + e.what();
        FWorkResult = wrError;
        return false;
    }
}

bool TOvraConnectionService::SendRequest(uint8_t Info, const MyAnsiString& Frame) {
    FWorkResult = wrWait;
    try {
        // The frame builders return an empty frame when they have no telegram; raising here turns
        // that into an ordinary error result.
        if (Frame.empty())
            throw Exception("no telegram for this request");
        MessageWriter.CreateMessage();
        // A raw telegram is addressed by its pattern number as text, followed by the port handle
        // and the frame, and goes to the data receiver.
        MessageWriter.PutCommand(MsgIntToText(OvraRawPatternId));
        MsgPutInt(MessageWriter, PortHandle());
        MsgPutStr(MessageWriter, Frame);
        TMxMessage* m = MessageWriter.GetItem();
        MessageWriter.SetItem(nullptr);
        m->SetReceiver(static_cast<uint16_t>(FOvraServerDataId), FOvraServerDomain, Info);
        RxQueue.SendMessage(m);
        return true;
    } catch (const std::exception& e) {
        FWorkErrMsg = e.what();
        FWorkResult = wrError;
        return false;
    }
}

// ------------------------------------------------------------------ work task

bool TOvraConnectionService::LinkLost() const {
    return FOwner->DriveSilent() || FOwner->DriveChanged();
}

uint8_t TOvraConnectionService::LinkLostResult() const {
    // A changed drive takes precedence when the drive is both silent and changed.
    return FOwner->DriveChanged() ? OvraResDriveChanged : OvraResLinkLost;
}

bool TOvraConnectionService::LoggingOut() const {
    return FOwner->Leaving();
}

void TOvraConnectionService::WaitForAnswer(TMxTask& Sender) {
    WorkSignal.SetReady(false);
    // The wait has no time limit. It ends when an answer arrives or when StartUp, ShutDown or
    // ChangeToOffline sets the signal.
    Sender.WaitFor(WorkSignal, MxInfinite);
}

void TOvraConnectionService::Fail(const MyAnsiString& Text) {
    // For errors found by the work task itself. The caller must return without waiting, so that
    // the next turn runs stError, which sets the status and shows the text.
    FWorkErrMsg = Text;
    SetWorkState(stError);
}

void TOvraConnectionService::UserCheck() {
    const MyAnsiString user = UpperCaseText(FOwner->GetStrVar("UserName"));
    const MyAnsiString port = UpperCaseText(FPortName);
    const MyAnsiString profile = UpperCaseText(FOwner->ProfileName());
    // This test must stay first: on this port and profile a GUEST or USER fails here, whereas the
    // branches below would let a GUEST start.
    if (port == "ETH" && profile == "VELKORINSTALLETH" && user != "DEVELOPER" && user != "SERVICE") {
        Fail("Wrong user name!");
    } else if (user == "DEVELOPER") {
        // The developer's password is compared by its MD5 value with the one the shell holds, so
        // no telegram is sent for it.
        if (CompareMD5(MD5Value(FOwner->GetStrVar("Password")), ShellServices().pswDeveloper())) {
            SetServiceStatus(dsStarted);
            SetWorkState(stReady);
        } else {
            Fail("Wrong password!");
        }
    } else if (user == "GUEST" || user.empty()) {
        SetServiceStatus(dsStarted);
        SetWorkState(stReady);
    } else {
        // What remains needs the password stored in the drive, which the next state requests.
        SetWorkState(stReadPassword);
    }
}

void TOvraConnectionService::StartWithLoginData() {
    try {
        // The facts replace the whole exchange with the drive: no login telegram is sent, and the
        // service is started without the release information and user steps. A malformed text ends
        // in stError, which closes the port again.
        TOvraLoginFacts facts = OvraDecodeLoginData(FLoginData);
        SetLoginFacts(facts);
        SetDeviceOnline(true);
        SetServiceStatus(dsStarted);
        SetWorkState(stReady);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TOvraConnectionService::Work(TMxTask& Sender) {
    // Each call does one step. A case that returns lets the next state run at once; a case that
    // breaks reaches the wait at the end, which sleeps only while a request is unanswered.
    switch (FWorkState) {
    case stReady:
    case stStartScanning:
    case stOpenDeviceScanning:
    case stWaitForOpenScanning:
    case stScanning:
    case stWaitForLoginScanning: WaitForAnswer(Sender); return;

    case stOpenDevice: {
        // Both flags describe the previous session and decide whether an error closes the port, so
        // they are cleared before a new one.
        FPortOpenSuccess = false;
        FCloseFailed = false;
        const MyAnsiString user = UpperCaseText(FOwner->GetStrVar("UserName"));
        // Checked before the port is opened, so that a wrong name needs no close. The message
        // shows the name as entered, not in upper case.
        if (!IsLoginUser(user)) {
            Fail("Unknown user name '" + FOwner->GetStrVar("UserName") + "'!");
            return;
        }
        SendOpenDevice();
        SetWorkState(stWaitForOpen);
        break;
    }
    case stWaitForOpen:
        // The waiting states run at least twice for a sent request: first with wrWait, which leads
        // to the sleep below, then again once an answer has set the result.
        if (FWorkResult == wrSuccess) {
            // From here on any error has to go through stCloseDevice.
            FPortOpenSuccess = true;
            SetWorkState(stLoginDevice);
            return;
        }
        if (FWorkResult != wrWait)
            SetWorkState(stError);
        break;

    case stLoginDevice:
        if (!FLoginData.empty()) {
            StartWithLoginData();
            return;
        }
        SendRequest(OvraMsgInfo::LoginDevice, MyAnsiString(1, '\x01'));
        SetWorkState(stWaitForLogin);
        break;
    case stWaitForLogin:
        switch (FWorkResult) {
        case wrWait: break;
        case wrSuccess: {
            const MyAnsiString port = UpperCaseText(FPortName);
            // On these two ports, and with protocol 0x02, the login ends here without release
            // information or user check. OvraPasswordFrame would raise for 0x02 anyway, since its
            // upper half is 0x00.
            if (port == "OQP1" || port == "OQP2" || ProtocolVersion() == 0x02) {
                SetServiceStatus(dsStarted);
                SetWorkState(stReady);
            } else {
                SetWorkState(stReadReleaseInfo);
            }
            return;
        }
        case wrUnknownProtocol: Fail("0x" + Hex2(ProtocolVersion()) + ": Unknown ovra protocol version!"); return;
        // The receive task has already stored the text; Fail would replace it.
        case wrError: SetWorkState(stError); return;
        }
        break;

    case stReadReleaseInfo:
        SendRequest(OvraMsgInfo::ReadReleaseInfo, OvraReleaseInfoFrame(ProtocolVersion(), AddrFieldSize()));
        SetWorkState(stWaitForReleaseInfo);
        break;
    case stWaitForReleaseInfo:
        // The release information is read before the user check because the text for a refused
        // password read names the firmware.
        if (FWorkResult == wrSuccess) {
            UserCheck();
            return;
        }
        if (FWorkResult != wrWait)
            SetWorkState(stError);
        break;

    case stReadPassword: {
        MyAnsiString frame;
        try {
            frame = OvraPasswordFrame(UpperCaseText(FOwner->GetStrVar("UserName")), ProtocolVersion());
        } catch (const std::exception& e) {
            Fail(e.what());
            return;
        }
        // Normally only USER and SERVICE get here, and both have a frame. The name is read from
        // the device again, though, so one changed since the user check ends here.
        if (frame.empty()) {
            Fail("Unknown user name '" + FOwner->GetStrVar("UserName") + "'!");
            return;
        }
        SendRequest(OvraMsgInfo::ReadPassword, frame);
        SetWorkState(stWaitForPassword);
        break;
    }
    case stWaitForPassword:
        if (FWorkResult == wrSuccess) {
            // The comparison is exact, including case, unlike that of the user name.
            if (FPassword == FOwner->GetStrVar("Password")) {
                SetServiceStatus(dsStarted);
                SetWorkState(stReady);
            } else {
                Fail("Wrong password!");
            }
            return;
        }
        if (FWorkResult != wrWait)
            SetWorkState(stError);
        break;

    case stCloseDevice:
        // Whatever the device's type now: a port that was opened is closed.
        if (FPortOpenSuccess) {
            SendCloseDevice();
            SetWorkState(stWaitForClose);
            break;
        }
        // No port was opened, so the stop is complete without a message.
        SetServiceStatus(dsStopped);
        SetWorkState(stReady);
        return;
    case stWaitForClose:
        if (FWorkResult == wrWait)
            break;
        if (FWorkResult == wrSuccess) {
            // The port is marked closed and the device offline before the status says stopped, so
            // that a new start finds the old session ended.
            FPortOpenSuccess = false;
            FCloseFailed = false;
            SetDeviceOnline(false);
            SetServiceStatus(dsStopped);
            SetWorkState(stReady);
            return;
        }
        // Reported once; the next error does not try to close again.
        FCloseFailed = true;
        SetWorkState(stError);
        return;

    case stError: {
        SetServiceStatus(dsError);
        // Which drive failed: without a window by the name every line on
        // stderr gives it ("BOX2 on COM2: "), in the window by where it is
        // reached ("COM2: ", "IP Address: 10.0.0.7: ").
        const MyAnsiString text = LoginFailureText(*FOwner, FWorkErrMsg);
        LogError(text);
        // A wrong password leaves an open port, so the close follows and takes the status from
        // dsError to dsStopped. A port that never opened, or that refused to close, leaves the
        // service idle in dsError. The state is set before the message is shown, so it does not
        // depend on when the user answers.
        SetWorkState(FPortOpenSuccess && !FCloseFailed ? stCloseDevice : stReady);
        ShowErrorMessage(text);
        return;
    }

    case stChangeToOfflineDevice:
        // The device decides whether a logout telegram is sent; without one only the port is
        // closed. Both ways meet in stWaitForCloseOffline.
        if (FOwner->SendLogout()) {
            SendRequest(OvraMsgInfo::LogoutDevice, MyAnsiString(1, '\x02'));
            SetWorkState(stWaitForCloseChangeToOfflineDevice);
        } else {
            SendCloseDevice();
            SetWorkState(stWaitForCloseOffline);
        }
        break;
    case stWaitForCloseChangeToOfflineDevice:
        if (FWorkResult == wrWait)
            break;
        // The result of the logout is not looked at: the port has to be closed even when the drive
        // refused or did not answer.
        SendCloseDevice();
        SetWorkState(stWaitForCloseOffline);
        break;
    case stWaitForCloseOffline:
        if (FWorkResult == wrWait)
            break;
        // After a failed close the flag stays set, so that the destructor can still ask the server
        // to close the port.
        if (FWorkResult == wrSuccess)
            FPortOpenSuccess = false;
        SetDeviceOnline(false);
        // Also after a failed close the service goes on as started, now without a drive.
        SetServiceStatus(dsStarted);
        SetWorkState(stReady);
        return;

    case stLogout:
        // An online drive gets a logout telegram and then the close, a lost connection only the
        // close. In all other cases there is nothing to end and the service stops at once.
        if (FPortOpenSuccess && FOwner->DeviceType() == dtOnline) {
            if (UpperCaseText(FOwner->GetStrVar("UserName")) == "DEVELOPER")
                LogInfo("Logout Device");
            SendRequest(OvraMsgInfo::LogoutDevice, MyAnsiString(1, '\x02'));
            SetWorkState(stWaitForLogout);
        } else if (FPortOpenSuccess && FOwner->DeviceType() == dtConnectionLost) {
            SendCloseDevice();
            SetWorkState(stWaitForClose);
        } else {
            SetServiceStatus(dsStopped);
            SetWorkState(stReady);
            return;
        }
        break;
    case stWaitForLogout:
        if (FWorkResult == wrWait)
            break;
        // As when going offline, the close follows whatever the logout returned.
        SendCloseDevice();
        SetWorkState(stWaitForClose);
        break;
    }
    // A message is under way: wait for its answer. A message that could not
    // be sent is handled by the next step without waiting.
    if (FWorkResult == wrWait)
        WaitForAnswer(Sender);
}

// ------------------------------------------------------------------ receive task

// The server refuses a port or address that a device of this program
// already holds. When it is another device of ours, the user learns that the
// drive is logged in already, and as which device, not a port's state.
MyAnsiString TOvraConnectionService::AlreadyLoggedIn(const MyAnsiString& ServerText) const {
    TDeviceManager* m = DeviceManager();
    // Only a refusal that says the port is occupied is reworded; other texts of the server pass
    // unchanged.
    if (!m || ServerText.find("is occupied") == MyAnsiString::npos)
        return ServerText;
    for (int i = 0; i < m->GetDeviceCount(); ++i) {
        TDevice& other = m->GetDeviceAtIndex(i);
        // Only another online device on the same port can be the one that holds it.
        if (&other == FOwner || other.DeviceType() != dtOnline ||
            !ansi::SameText(other.GetStrVar("PortName"), FPortName))
            continue;
        MyAnsiString where = "on " + FPortName;
        // Several drives can share the port names ETH and CAN, so there the IP address or the CAN
        // ID must match as well. On a serial port the name alone decides.
        if (ansi::SameText(FPortName, "ETH")) {
            if (other.DeviceIP() != FDeviceIP)
                continue;
            where = "at " + IntToIPStr(FDeviceIP);
        } else if (ansi::SameText(FPortName, "CAN")) {
            if (other.DeviceMACID() != FDeviceMACID)
                continue;
            where = "with CAN ID " + std::to_string(FDeviceMACID);
        }
        const MyAnsiString as = other.GetModelCaption().empty() ? other.Name() : other.GetModelCaption();
        return "The drive " + where + " is already logged in (\"" + as +
            "\")!\rLog that device out before you log in to this drive again.";
    }
    // No device of this program holds the port, so the server's own words are the best
    // explanation.
    return ServerText;
}

void TOvraConnectionService::RxWork(TMxTask& Sender) {
    if (TMxMessage* m = RxQueue.GetMessage()) {
        TMxMessagePtr msg(m);
        try {
            // An exception from one message is logged and the task lives on; otherwise a single
            // malformed reply would end all receiving.
            RxAnswer(*msg);
        } catch (const std::exception& e) {
            MessageReader.SetItem(nullptr);
            LogInfo(MyAnsiString("OvraService.RxTask: ") + e.what());
        }
        // The reader must let go of the message before msg releases it at the end of this block.
        MessageReader.SetItem(nullptr);
    }
    Sender.WaitFor(RxQueue, MxInfinite);
}

void TOvraConnectionService::Answered(TOvraWorkResult Result) {
    // The result is stored before the signal, because the woken work task reads it first.
    FWorkResult = Result;
    WorkSignal.SetReady(true);
}

void TOvraConnectionService::AnswerError(const MyAnsiString& Text) {
    // The text must be in place before Answered wakes the work task, which goes on to show it.
    FWorkErrMsg = Text;
    LogInfo("Error in OvraService.Work");
    Answered(wrError);
}

MyAnsiString TOvraConnectionService::ResultErrorText(uint8_t Result, uint8_t Info) const {
    const MyAnsiString port = UpperCaseText(FPortName);
    const bool PasswordRead = Info == OvraMsgInfo::ReadPassword;
    // The order of these tests matters: requests after the login are handled here, so the two
    // tests for the same results further down see only the login itself.
    if ((Result == OvraResNoAnswer || Result == OvraResUnconfirmed) && Info != OvraMsgInfo::LoginDevice) {
        // The drive answered the login, so it is there and the cable is
        // right: what failed is this one request, and the box names it.
        const bool release = Info == OvraMsgInfo::ReadReleaseInfo;
        const MyAnsiString words = GetOvraErrorMessage(Result);
        MyAnsiString text;
        try {
            text = LangTextFmt(release ? "LoginNoAnswerReleaseInfo" : "LoginNoAnswerPassword", {words});
        } catch (const std::exception&) {
            text.clear();
        }
        // A text that is missing or cannot be formatted falls back to English, so the user always
        // gets a reason.
        if (text.empty())
            text = MyAnsiString("The drive answered the login but not the read of ") +
                (release ? "its release information" : "the user's password") + " (" + words + "). The login was stopped.";
        return text;
    }
    if (Result == OvraResUnconfirmed) {
        // The drive answered the login, so the cable and the port are right;
        // what it left unanswered is the flash read that confirms an answer.
        const MyAnsiString words = GetOvraErrorMessage(Result);
        MyAnsiString text;
        try {
            text = LangTextFmt("LoginUnconfirmed", {words});
        } catch (const std::exception&) {
            text.clear();
        }
        if (text.empty())
            text = "The drive answered the login, but not the read of its flash memory that the program sends after "
                   "each answer to make sure the answer is the drive's own (" +
                words +
                "). The cable and the port are right: the drive does not allow that read, or it stopped answering. "
                "The login was stopped.";
        return text;
    }
    if (Result == OvraResNoAnswer) {
        // Silence at login is worded by the kind of port; any name other than CAN and ETH counts
        // as serial.
        if (port == "CAN")
            return LangTextOr("DeviceTimeOutStrCAN", "No answer from the drive on the CAN bus!");
        if (port == "ETH")
            return LangTextOr("DeviceTimeOutStrETH", "No answer from the drive over Ethernet!");
        return LangTextOr("DeviceTimeOutStrRS", "No answer from the drive on the serial port!");
    }
    if (Result == 0xB3)
        return "Login aborted! Another instance is already logged into this drive!";
    // During a password read this code is reported as firmware the program does not support.
    // FReleaseInfo is already filled, since the release information was read before.
    if (Result == 0xC0 && PasswordRead) {
        const TShellServices& shell = ShellServices();
        const MyAnsiString program = shell.GetProductInfoStr("ProgramName") + " " + shell.GetProductInfoStr("ProgramVersionCaption");
        MyAnsiString text;
        try {
            text = LangTextFmt("IncompatibleFirmware", {program, FReleaseInfo, shell.GetCompanyInfoStr("HomePage")});
        } catch (const std::exception&) {
            text.clear();
        }
        if (text.empty())
            text = program + " does not support the firmware " + FReleaseInfo + " of this drive.";
        return text;
    }
    // Any other code is shown as its number: 0xA5 gives "Device error: A5!". Only on CAN a further
    // hint follows.
    MyAnsiString text = "Device error: " + Hex2(Result) + "!\r";
    if (port == "CAN")
        text += LangText("CANDeviceError");
    return text;
}

void TOvraConnectionService::RxAnswer(TMxMessage& Msg) {
    const uint8_t info = Msg.Info;
    // Unsolicited messages belong to no login step, so they are passed on before the state is
    // looked at.
    if (info == OvraMsgInfo::Unsolicited) {
        DispatchUnsolicited(Msg.GetText());
        return;
    }
    MessageReader.SetItem(&Msg);

    switch (info) {
    case OvraMsgInfo::OpenDevice: {
        // The command itself is not needed, but reading it moves the reader on to the parameters.
        MessageReader.GetCommand();
        const MyAnsiString status = MessageReader.GetParameter();
        const MyAnsiString second = MessageReader.GetParameter();
        if (FWorkState == stWaitForOpen) {
            if (status == "OK") {
                char* end = nullptr;
                const long handle = std::strtol(second.c_str(), &end, 10);
                // The whole text must be a number: "12x" stops at the x and is refused. The empty
                // text needs its own test, since it would pass as handle 0.
                if (second.empty() || *end != '\0') {
                    FWorkErrMsg = "OpenDevice: invalid device handle '" + second + "'";
                    Answered(wrError);
                    return;
                }
                SetPortHandle(static_cast<int32_t>(handle));
                Answered(wrSuccess);
            } else {
                FWorkErrMsg = second.empty() ? MyAnsiString("OpenDevice failed") : AlreadyLoggedIn(second);
                Answered(wrError);
            }
        } else {
            // Nobody waits for this open any more: the work task is woken, but result and handle
            // stay as they are.
            WorkSignal.SetReady(true);
        }
        return;
    }
    case OvraMsgInfo::CloseDevice: {
        // A reply to a close that no state waits for is dropped without waking the work task.
        if (FWorkState != stWaitForClose && FWorkState != stWaitForCloseOffline)
            return;
        MessageReader.GetCommand();
        const MyAnsiString status = MessageReader.GetParameter();
        const MyAnsiString second = MessageReader.GetParameter();
        if (status == "OK") {
            Answered(wrSuccess);
        } else {
            FWorkErrMsg = "CloseDevice: " + (second.empty() ? MyAnsiString("failed") : second);
            Answered(wrError);
        }
        return;
    }
    case OvraMsgInfo::LoginDevice:
    case OvraMsgInfo::LogoutDevice:
    case OvraMsgInfo::ReadPassword:
    case OvraMsgInfo::ReadReleaseInfo: break;
    default: return; // released unread
    }

    // The answer of a raw telegram, taken only in the state that waits for it.
    const TOvraWorkState awaited = info == OvraMsgInfo::LoginDevice ? stWaitForLogin
        : info == OvraMsgInfo::ReadPassword                         ? stWaitForPassword
        : info == OvraMsgInfo::ReadReleaseInfo                      ? stWaitForReleaseInfo
                                                                    : stWaitForLogout;
    // A late reply must not complete a different step, so it is dropped. The logout is awaited in
    // two states, when stopping and when going offline.
    if (FWorkState != awaited && !(info == OvraMsgInfo::LogoutDevice && FWorkState == stWaitForCloseChangeToOfflineDevice))
        return;

    TRawReply reply;
    try {
        reply = ReadRawReply(MessageReader);
    } catch (const std::exception& e) {
        AnswerError(e.what());
        return;
    }

    if (info == OvraMsgInfo::LogoutDevice) {
        // No text is stored, because Work closes the port after the logout whatever the result.
        Answered(reply.Result == 0 ? wrSuccess : wrError);
        return;
    }
    if (reply.Result != 0) {
        AnswerError(ResultErrorText(reply.Result, info));
        return;
    }

    switch (info) {
    case OvraMsgInfo::LoginDevice: {
        TOvraLoginFacts facts;
        try {
            facts = OvraDecodeLoginAnswer(reply.Frame);
        } catch (const std::exception& e) {
            AnswerError(e.what());
            return;
        }
        // The facts are stored even for a version that is then refused, because the error message
        // names the version from them.
        SetLoginFacts(facts);
        Init(facts.ProtocolVersion);
        SetDeviceOnline(true);
        Answered(OvraProtocolAccepted(facts.ProtocolVersion) ? wrSuccess : wrUnknownProtocol);
        return;
    }
    case OvraMsgInfo::ReadPassword:
        // Two leading bytes and 16 of text: a frame under 18 bytes is refused before anything is
        // cut from it.
        if (reply.Frame.size() < 2 + PasswordSize) {
            AnswerError(ansi::Fmt("Invalid password answer: frame of %u bytes is too short!",
                                  static_cast<unsigned>(reply.Frame.size())));
            return;
        }
        FPassword = CutAtZero(reply.Frame.substr(2, PasswordSize));
        Answered(wrSuccess);
        return;
    case OvraMsgInfo::ReadReleaseInfo: {
        // Here the smallest frame is 2 + 32 = 34 bytes.
        if (reply.Frame.size() < 2 + ReleaseInfoSize) {
            AnswerError(ansi::Fmt("Invalid release information: frame of %u bytes is too short!",
                                  static_cast<unsigned>(reply.Frame.size())));
            return;
        }
        MyAnsiString text = CutAtZero(reply.Frame.substr(2, ReleaseInfoSize));
        // Fill bytes at the end are removed, blanks and 0xFF in any mixture. The cast is needed
        // because a signed char holds 0xFF as -1 and would not compare equal.
        while (!text.empty() && (text.back() == ' ' || static_cast<uint8_t>(text.back()) == 0xFF))
            text.pop_back();
        FReleaseInfo = text;
        Answered(wrSuccess);
        return;
    }
    default: return;
    }
}

} // namespace vo
