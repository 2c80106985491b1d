/*
 * Opens and closes drives on the registered port drivers and answers the command messages that ask
 * for it. A message goes from the command queue through CommandStep to ExecuteCommand, which calls
 * OpenDevice or CloseDevice, and the reply returns to the sender whether the command worked or
 * failed. One lock covers the driver list and the opening and closing of devices, so direct calls
 * from another thread can mix with the command task. The constructor starts the command task last,
 * and the destructor stops the tasks before it takes down devices, ports, queues and the
 * scheduler.
 */
#include "comm/OvraServ.h"

#include "kernel/Debug.h"
#include "kernel/functions.h"
#include "platform/ComPorts.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace vo {

namespace {

// Holds no ownership: the atomic makes reading and setting the pointer whole, but does not keep
// the server alive for whoever read it.
std::atomic<TOvraServer*> GOvraServer{nullptr};

// The sizes are compared first because std::equal reads B as far as A is long. The casts are
// needed because toupper is undefined for a negative char, which a letter beyond ASCII can be.
bool SameName(const MyAnsiString& A, const MyAnsiString& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Why a serial port has no driver. A port the user pointed at a device
// (-COMPORTS) is named with that device and why it cannot be opened: it was
// left out at the start for that reason; one the mapping left without a
// device, with the entry that did.
MyAnsiString UnknownSerialPort(const MyAnsiString& Name, const MyAnsiString& Port) {
    const MyAnsiString unknown = "OvraServer: port " + Name + " is unknown";
    if (const auto none = ComPortTable::Instance().WithoutDevice(Port))
        return "Port " + Port + " could not be opened! " + Utf8ToCp1252Kept(*none);
    // A name without a port number and a number without a mapping both end as mappings.end(), and
    // so get the plain "unknown" text.
    const std::optional<int> number = ComPortTable::PortNumber(Port);
    const auto mappings = ComPortTable::Instance().Mappings();
    const auto mapped = number ? mappings.find(*number) : mappings.end();
    if (mapped == mappings.end())
        return unknown;
    // The device is asked about at the time of the request. When no problem shows any more, the
    // last text says that it failed at the start.
    if (const MyAnsiString why = SerialOpenProblem(mapped->second, Port); !why.empty())
        return "Port " + Port + " could not be opened! " + why;
    return unknown + " (it is " + Utf8ToCp1252Kept(mapped->second) + ", which could not be opened at the start)";
}

// A text that can travel as one message parameter: not empty, without TAB or CR.
MyAnsiString ParameterText(MyAnsiString Text) {
    for (char& c : Text)
        if (c == '\t' || c == '\r')
            c = ' ';
    if (Text.empty())
        Text = "error";
    return Text;
}

// Logs Q on at the well-known node the GUI side addresses.
void LogOnAt(TMxQueue& Q, uint16_t Ident) {
    try {
        Q.LogOnAt(Ident);
    } catch (const Exception&) {
        throw Exception("OvraServer.Create: dispatcher node " + std::to_string(Ident) + " is taken");
    }
}

MyAnsiString OutOfRange(int32_t Index, const MyAnsiString& Port) {
    return "OvraServer: index " + std::to_string(Index) + " at port '" + Port + "' is out of range";
}

MyAnsiString IndexOccupied(int32_t Index, const MyAnsiString& Port) {
    return "OvraServer: index " + std::to_string(Index) + " at port '" + Port + "' is occupied";
}

} // namespace

TOvraServer* OvraServer() noexcept {
    return GOvraServer.load();
}

void SetOvraServer(TOvraServer* Server) noexcept {
    GOvraServer.store(Server);
}

TOvraServer::TOvraServer(TMxTimerQueue* AnswerTimers) {
    MxEnsureMessaging();
    if (TDebugManager* dm = DebugManager())
        dm->Enable(1);
    OvraScheduler = TMxScheduler::CreateThreaded("OvraScheduler");
    FThreadManager = std::make_unique<TThreadManager>();
    FThreadManager->SetThreadName("OvraServer");
    // When this raises, the destructor does not run; the members already built free themselves, in
    // reverse order of declaration. That order also lets the actors go before the queues and the
    // scheduler they refer to, if the second logon fails.
    LogOnAt(Queue, OvraServerIdent);
    for (auto& actor : ServerActor)
        actor = std::make_unique<TServerActor>(Queue, OvraDeviceList, *OvraScheduler, AnswerTimers);
    LogOnAt(FCommandQueue, OvraServerCommandIdent);
    CommandTask = std::make_unique<TMxTask>(*OvraScheduler, "OvraServer.Create");
    CommandTask->SetOnExecute([this](TMxTask& Sender) { CommandStep(Sender); });
    // Last, because a step on the scheduler's thread may call OpenDevice at once and needs
    // everything above.
    CommandTask->Start();
}

TOvraServer::~TOvraServer() {
    // Only the published server takes the pointer back; destroying another instance leaves it
    // alone.
    if (GOvraServer.load() == this)
        GOvraServer.store(nullptr);
    // Tasks first (each waits for a step of its own that is running), so
    // that nothing on the server's thread touches what follows.
    CommandTask.reset();
    for (auto& actor : ServerActor)
        actor.reset();
    if (CmdMsgReader.GetItem())
        CmdMsgReader.DestroyMessage();
    // Devices are detached while their port drivers are still open; the drivers are closed after
    // them.
    for (auto& dev : OvraDeviceList.TakeAll())
        dev->Detach();
    {
        std::lock_guard lock(FLock);
        // Closed explicitly, since whoever got a driver from GetPortDriver can keep it alive
        // beyond the clear().
        for (auto& [name, driver] : PortDriverList)
            driver->Close();
        PortDriverList.clear();
    }
    if (FCommandQueue.LoggedOn())
        FCommandQueue.LogOff();
    if (Queue.LoggedOn())
        Queue.LogOff();
    // Only now, because the drivers were opened with this scheduler and thread manager and had to
    // be closed first.
    OvraScheduler.reset();
    FThreadManager.reset();
}

std::shared_ptr<TPortDriver> TOvraServer::FindDriver(const MyAnsiString& AName) const {
    for (const auto& [name, driver] : PortDriverList)
        if (SameName(name, AName))
            return driver;
    return nullptr;
}

bool TOvraServer::AddPortDriver(const MyAnsiString& AName, std::shared_ptr<TPortDriver> APortDriver) {
    if (!APortDriver)
        return false;
    // The search and the append share one lock, so two threads cannot both register the same name.
    std::lock_guard lock(FLock);
    if (FindDriver(AName))
        return false;
    PortDriverList.emplace_back(AName, std::move(APortDriver));
    return true;
}

int32_t TOvraServer::OpenDevice(const MyAnsiString& AName, int32_t ADeviceMACID, int32_t ADeviceIP, uint16_t AIdent,
                                uint8_t ADomain, uint8_t AInfo) {
    // Held to the end, so that no other opening can take the index between the IsBound check and
    // the binding.
    std::lock_guard lock(FLock);
    try {
        std::shared_ptr<TPortDriver> port;
        int32_t index = 0;
        bool serial = false;
        MyAnsiString portName = AName;
        if (AName == "CAN") {
            port = FindDriver(AName);
            if (!port)
                throw Exception("OvraServer: port " + AName + " is unknown");
            index = ADeviceMACID;
            if (index < 0 || index >= port->PortCount())
                throw Exception(OutOfRange(index, AName));
            if (port->IsBound(index))
                throw Exception(IndexOccupied(index, AName));
        } else if (AName == "ETH") {
            port = FindDriver(AName);
            if (!port)
                throw Exception("OvraServer: port " + AName + " is unknown");
            // The IP address itself is the index, so it is not compared with PortCount.
            index = ADeviceIP;
            if (port->IsBound(index))
                throw Exception("OvraServer: port " + IntToIPStr(index) + " is occupied");
        } else {
            serial = true;
            // This compares the full name, index included. "COM3" and "COM3:0" differ here but
            // both mean index 0; the IsBound check below catches that pair.
            if (OvraDeviceList.DeviceWithName(AName))
                throw Exception("OvraServer: port " + AName + " is occupied");
            const auto colon = AName.find(':');
            if (colon != MyAnsiString::npos) {
                // "COM3:2" gives port "COM3" and index 2; a name without a colon keeps index 0.
                portName = AName.substr(0, colon);
                index = StrToInt(AName.substr(colon + 1));
            }
            port = FindDriver(portName);
            if (!port)
                throw Exception(UnknownSerialPort(AName, portName));
            if (index < 0 || index >= port->PortCount())
                throw Exception(OutOfRange(index, portName));
            if (port->IsBound(index))
                throw Exception(IndexOccupied(index, portName));
        }

        // Remembered so that a failed binding closes the port only if this call opened it; other
        // devices may be using one that was open before.
        const bool wasOpen = port->PortIsOpen();
        if (!wasOpen)
            port->Open(*OvraScheduler, *FThreadManager);
        if (serial) {
            if (!port->PortIsOpen())
                throw Exception("Port " + portName + " could not be opened!");
            port->SetPortName(portName);
        }

        auto device = std::make_shared<TOvraDevice>(AName, port, index, &Queue);
        if (!device->PortDriver()) {
            // The index is bound after all (a binding from outside the
            // server): no device without a port driver.
            device.reset();
            if (!wasOpen)
                port->Close();
            throw Exception(serial ? IndexOccupied(index, portName) : IndexOccupied(index, AName));
        }
        const int32_t handle = OvraDeviceList.AddDevice(device);
        // Frames that nobody asked for go to the node that sent the OpenDevice request, under its
        // info code.
        device->SetDefaultQueue(AIdent, ADomain, AInfo);
        if (TDebugManager* dm = DebugManager()) {
            // The debug manager keeps this function; a weak pointer lets the device go when it is
            // closed, and a later call then does nothing.
            std::weak_ptr<TOvraDevice> weak = device;
            dm->Assign(1, [weak, dm](TDebugHandler Handler) {
                if (auto d = weak.lock())
                    d->SetDebugHandler(std::move(Handler), dm);
            });
        }
        return handle;
    } catch (const std::exception& e) {
        // (The answer travels as one text: the reason beside the message.)
        throw Exception(ExplainedText(e));
    }
}

void TOvraServer::CloseDevice(int32_t AHandle) {
    std::lock_guard lock(FLock);
    // A repeated close finds the slot empty and does nothing. As handles are not reused, it cannot
    // hit a device opened later.
    if (TOvraDevicePtr device = OvraDeviceList.DeleteHandle(AHandle))
        device->Detach(); // an actor that still holds it gets 0x90 from now on
}

int32_t TOvraServer::GetDeviceHandle(const MyAnsiString& AName) const {
    TOvraDevicePtr d = OvraDeviceList.DeviceWithName(AName);
    return d ? d->DeviceHandle() : -1;
}

void TOvraServer::WatchAnswerWaits(const TAnswerWaitWatcher& Watcher) {
    for (auto& actor : ServerActor)
        actor->WatchAnswerWaits(Watcher);
}

int32_t TOvraServer::GetPortCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int32_t>(PortDriverList.size());
}

// The lock is released between calls, so an index can go out of range or, after ClearRSPorts, mean
// another port.
MyAnsiString TOvraServer::GetPortName(int32_t AIndex) const {
    std::lock_guard lock(FLock);
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= PortDriverList.size())
        return {};
    return PortDriverList[static_cast<size_t>(AIndex)].first;
}

MyAnsiString TOvraServer::GetPortType(const MyAnsiString& APortName) const {
    std::lock_guard lock(FLock);
    auto d = FindDriver(APortName);
    return d ? d->PortType() : MyAnsiString();
}

std::shared_ptr<TPortDriver> TOvraServer::GetPortDriver(const MyAnsiString& APortName) const {
    std::lock_guard lock(FLock);
    return FindDriver(APortName);
}

bool TOvraServer::SetPortBaudRate(const MyAnsiString& AName, uint32_t BaudRate) {
    std::lock_guard lock(FLock);
    auto d = FindDriver(AName);
    return d && d->SetBaudRate(BaudRate);
}

void TOvraServer::ClearRSPorts() {
    std::lock_guard lock(FLock);
    // Counting down means that erase shifts only entries already visited. With three drivers i
    // runs 2, 1, 0; an empty list skips the loop, and the unsigned i is never used after wrapping.
    for (size_t i = PortDriverList.size(); i-- > 0;) {
        if (PortDriverList[i].second->PortType() == "RS") {
            // A device still open on it keeps the driver alive until closed.
            PortDriverList.erase(PortDriverList.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void TOvraServer::CommandStep(TMxTask& Sender) {
    TMxMessage* msg = FCommandQueue.GetMessage();
    if (!msg) {
        Sender.WaitFor(FCommandQueue, MxInfinite);
        return;
    }
    CmdMsgReader.SetItem(msg);
    CmdMsgWriter.CreateMessage();
    TMxMessage* reply = CmdMsgWriter.GetItem();
    // Addressed before the command runs, so that an error reply has its receiver too.
    reply->SetReceiverFromSender(*msg);
    try {
        ExecuteCommand(CmdMsgReader, CmdMsgWriter, *msg);
    } catch (const std::exception& e) {
        // The reply could not be written at all: answer a bare error.
        LogInfo(MyAnsiString(e.what()) + " - " + Sender.Caption());
        reply->Clear();
        CmdMsgWriter.PutCommand(OvraReplyError);
        CmdMsgWriter.PutParameter(OvraReplyError);
        CmdMsgWriter.PutParameter(ParameterText(e.what()));
    }
    // Released only here, because ExecuteCommand reads the sender's address from the request.
    CmdMsgReader.DestroyMessage();
    // The writer lets go of the reply before it is sent, as the message then belongs to the queue.
    CmdMsgWriter.SetItem(nullptr);
    // A failed send is only logged, so the step still reaches the wait below and the task goes on
    // serving commands.
    try {
        FCommandQueue.SendMessage(reply); // an undeliverable reply goes back to the pool
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString("OvraServer.Command: ") + e.what());
    }
    Sender.WaitFor(FCommandQueue, MxInfinite);
}

void TOvraServer::ExecuteCommand(TMessageReader& Reader, TMessageWriter& Writer, const TMxMessage& Request) {
    MyAnsiString command;
    MyAnsiString readError;
    try {
        command = Reader.GetCommand();
    } catch (const std::exception& e) {
        readError = e.what();
    }
    // The reply needs a command field even when none could be read; OvraReplyError then stands in
    // it.
    Writer.PutCommand(ParameterText(command.empty() ? MyAnsiString(OvraReplyError) : command));
    if (!readError.empty()) {
        Writer.PutParameter(OvraReplyError);
        Writer.PutParameter(ParameterText(readError));
        return;
    }
    // Each branch does its work before it writes a parameter, so a command that fails leaves only
    // the command field ahead of the error.
    try {
        if (command == "OpenDevice") {
            const MyAnsiString name = Reader.GetParameter();
            // Without this check OpenDevice would take an empty name for a serial port's.
            if (name.empty())
                throw EMessageFormatError("OvraServer.OpenDevice: port name missing");
            // Read in separate statements because the message fixes their order, while C++ leaves
            // the order of evaluating call arguments open.
            const int32_t macId = MsgGetInt(Reader);
            const int32_t ip = MsgGetInt(Reader);
            const int32_t info = MsgGetInt(Reader);
            // Only the low byte of the info code is kept: 0x105 becomes 5.
            const int32_t handle = OpenDevice(name, macId, ip, Request.Sender.Ident, Request.Sender.Domain,
                                              static_cast<uint8_t>(info));
            Writer.PutParameter("OK");
            // Written in decimal, though CloseDevice reads its handle as hexadecimal: handle 16 is
            // answered as "16" and closed with "10".
            Writer.PutParameter(std::to_string(handle));
        } else if (command == "CloseDevice") {
            const int32_t handle = MsgGetInt(Reader);
            CloseDevice(handle);
            Writer.PutParameter("OK");
        } else {
            Writer.PutParameter(OvraReplyError);
            Writer.PutParameter("unknown command");
        }
    } catch (const std::exception& e) {
        Writer.PutParameter(OvraReplyError);
        Writer.PutParameter(ParameterText(e.what()));
    }
}

} // namespace vo
