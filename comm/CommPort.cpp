#include "comm/CommPort.h"

#include "kernel/Debug.h"
#include "platform/ComPorts.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "platform/Exception.h"

#include <algorithm>
#include <string>

namespace vo {

TCommPort::TCommPort() = default;

TCommPort::~TCommPort() {
    try {
        ClosePort();
    } catch (...) {
    }
}

void TCommPort::OpenPort(TThreadManager& ThreadManager) {
    if (IsOpen())
        throw Exception(std::string(ClassName()) + ".OpenPort: port " + FPortName + " is already open");

    {
        std::lock_guard<std::mutex> rl(FReceiverLock);
        Closing = false;
        FNextSize = 1;
        FStopRequest = false;
        FHungUp = false;
        RxBuffer.clear();
    }
    {
        std::lock_guard<std::mutex> l(FLock);
        FStopped = false;
        FEventSet = false;
    }

    // (A port named by its device path is that file: the path as the disk
    // has it.)
    const auto path = ComPortTable::Instance().DevicePath(Cp1252ToFileName(FPortName));
    // (A NUL in the name is shown: the name is no device's.)
    const MyAnsiString shown = NulShown(FPortName);
    if (!path) {
        // A port the mapping left without a device: which entry did.
        if (const auto none = ComPortTable::Instance().WithoutDevice(FPortName))
            throw Exception("Port " + shown + " could not be opened!", Utf8ToCp1252Kept(*none));
        // As the login says it: the name is no port of this machine.
        const MyAnsiString why = ComPortTable::PortNumber(FPortName)
            ? " is unknown: no serial device is mapped to it (see -COMPORTS)"
            : " is unknown: serial ports are named COM1 to COM256";
        throw Exception("Port " + shown + " could not be opened!", "the port " + shown + why);
    }
    try {
        FPort.SetLine({FBaud, FDataBits, FParity, FStopBits});
        FPort.Open(*path, FPortName);
    } catch (const SerialOpenError& e) {
        // Permission, another holder, a missing device: the reason says what
        // to do about it.
        throw Exception("Port " + shown + " could not be opened!", e.what());
    } catch (const SerialNotCharDevice&) {
        throw Exception("TRsPort.OpenPort: port type error");
    } catch (const SerialLineError& e) {
        throw Exception("TRsPort.OpenPort: problem with port settings. Error Code: " + std::to_string(e.Code()));
    } catch (const SerialError&) {
        throw Exception("Port " + shown + " could not be opened!");
    }

    TThreadClient* client;
    try {
        client = ThreadManager.NewThreadClient();
    } catch (...) {
        FPort.Close();
        throw;
    }
    client->SetOnEvent([this](TThreadClient& Sender) { DoReceive(Sender); });
    {
        std::lock_guard<std::mutex> l(FLock);
        ThreadClient = client;
    }
    // The client's event stands for the device's readiness from here on.
    FWaitOnPort = true;
    client->AttachWaitHandle(FPort.Fd());
}

void TCommPort::ClosePort() {
    if (!IsOpen())
        return;
    TThreadClient* client;
    {
        std::lock_guard<std::mutex> l(FLock);
        client = ThreadClient;
        ThreadClient = nullptr;
        FStopped = false;
        FInReception = false;
        FStartDuringReception = false;
    }
    const bool inReception = FReceiverThread.load() == std::this_thread::get_id();
    if (inReception) {
        // Called by the receiver itself: the reception in progress is ours and
        // ends as soon as the receiver returns.
        Closing = true;
        if (client)
            client->Release();
        FPort.Close();
        return;
    }
    if (client) {
        // Waits for a handler call in progress; no further call after this.
        client->SetOnEvent(nullptr);
        client->Release();
    }
    std::lock_guard<std::mutex> rl(FReceiverLock);
    Closing = true;
    FPort.Close();
}

void TCommPort::Receive() {
    FNextSize = 1;
    bool stop = false;
    if (FOnReceive)
        FOnReceive(RxBuffer, FNextSize, stop);
    FStopRequest = stop;
}

void TCommPort::DoReceive(TThreadClient& Sender) {
    std::lock_guard<std::mutex> rl(FReceiverLock);
    if (Closing || !FPort.IsOpen())
        return;
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FStopped)
            throw Exception("internal error in TCommPort.DoReceive");
        FInReception = true;
    }
    FReceiverThread.store(std::this_thread::get_id());
    struct ClearThread {
        std::atomic<std::thread::id>& Id;
        ~ClearThread() { Id.store(std::thread::id()); }
    } clearThread{FReceiverThread};

    bool readAny = false;
    bool failed = false;
    for (;;) {
        // The device does not block: one read of what the receiver asked for
        // returns what has arrived, up to that size, and nothing when the
        // line is empty. No size query first: that would double the calls.
        const std::size_t want = FNextSize == 0 ? 1 : FNextSize;
        std::size_t got = 0;
        try {
            RxBuffer.resize(want);
            got = FPort.Read(RxBuffer.data(), want);
            RxBuffer.resize(got);
        } catch (const SerialError&) {
            RxBuffer.clear();
            failed = true;
            break;
        }
        if (got == 0)
            break;
        readAny = true;
        try {
            Receive();
        } catch (const std::exception& e) {
            FNextSize = 1;
            FStopRequest = false;
            LogError(FPortName + ": receive event failed: " + e.what());
        }
        if (Closing)
            return; // the receiver closed the port
        if (FNextSize == 0)
            FNextSize = 1;
        std::lock_guard<std::mutex> l(FLock);
        if (FStopRequest) {
            FStopRequest = false;
            FStopped = !FStartDuringReception;
        }
        FStartDuringReception = false;
        if (FStopped)
            break;
        // A short read emptied the line; bytes that come after it wake the
        // manager again, so asking once more would only find nothing.
        if (got < want)
            break;
    }

    // Nothing to read although woken: the other end may be gone, and a device
    // that hung up stays readable; stop waiting on it instead of spinning.
    const bool hungUp = failed || (!readAny && FPort.HungUp());
    {
        std::lock_guard<std::mutex> l(FLock);
        FInReception = false;
        FStartDuringReception = false;
        const bool waitOnPort = !FStopped && !hungUp;
        // A Start that raced with a stop is used up; a Start from now on sets
        // the event again. Only a Start sets it: without one there is nothing
        // to reset, and the common wake-up costs no call for it.
        if (FEventSet) {
            Sender.ResetEvent();
            FEventSet = false;
        }
        if (waitOnPort != FWaitOnPort) {
            Sender.AttachWaitHandle(waitOnPort ? FPort.Fd() : -1);
            FWaitOnPort = waitOnPort;
        }
    }
    if (hungUp && !FHungUp) {
        FHungUp = true;
        LogError(FPortName + ": connection lost");
    }
}

void TCommPort::Start() {
    std::lock_guard<std::mutex> l(FLock);
    if (FStopped && ThreadClient) {
        FStopped = false;
        FEventSet = true;
        ThreadClient->SetEvent();
    } else if (FInReception) {
        FStartDuringReception = true;
    }
}

void TCommPort::Send(const MyAnsiString& Data) {
    if (auto* dm = DebugManager(); dm && dm->ExtendedDebugInfo)
        LogInfo("TCommPort.Send: DataLength: " + std::to_string(Data.size()) + " - Time: " + MillisecondsFromStart());
    try {
        FPort.Write(Data);
    } catch (const SerialError&) {
        throw Exception("TRsPort.Send: an error occured!");
    }
}

void TCommPort::SendBuffer(const void* BufPtr, int ByteCount) {
    if (auto* dm = DebugManager(); dm && dm->ExtendedDebugInfo)
        LogInfo("TCommPort.SendBuffer: DataLength: " + std::to_string(ByteCount) +
                " - Time: " + MillisecondsFromStart());
    if (ByteCount < 0 || (ByteCount > 0 && BufPtr == nullptr))
        throw Exception("TRsPort.SendBuffer: an error occured!");
    try {
        FPort.Write(BufPtr, static_cast<std::size_t>(ByteCount));
    } catch (const SerialError&) {
        throw Exception("TRsPort.SendBuffer: an error occured!");
    }
}

void TCommPort::SendBreak(bool Active) {
    try {
        FPort.SetBreak(Active);
    } catch (const SerialError& e) {
        throw Exception(std::string(ClassName()) + ".SendBreak: port " + FPortName + ": " + e.what());
    }
}

} // namespace vo
