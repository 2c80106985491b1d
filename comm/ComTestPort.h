#pragma once
// The serial test tool's port: one serial port the tool opens itself, apart
// from the drive communication. The tool (shell/gui/ComTest) uses it, the
// script ports' serial driver implements it (scripting/ComTestDrv); the
// program installs the factory.
#include "platform/AnsiString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vo {

enum class TComTestParity : std::uint8_t { ctpNone,
                                           ctpEven,
                                           ctpOdd };

struct TComTestSettings {
    MyAnsiString PortName;
    std::uint32_t BaudRate = 57600;
    std::uint8_t StopBits = 0; // the driver's code: 0 one stop bit, 2 two
    TComTestParity Parity = TComTestParity::ctpNone;
};

class TComTestPort {
public:
    using TReceive = std::function<void(const MyAnsiString& Bytes)>;

    virtual ~TComTestPort() = default;
    // Opens the port with 8 data bits and arms the receiver for one byte;
    // an error of the driver raises and leaves the port closed.
    virtual void Open(const TComTestSettings& Settings) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Queues the bytes.
    virtual void Send(const MyAnsiString& Bytes) = 0;
    // The bytes of each trigger of the receiver, on the main scheduler's
    // thread; the receiver is armed again after the call.
    void SetOnReceive(TReceive Handler) { FOnReceive = std::move(Handler); }

protected:
    TReceive FOnReceive;
};

using TComTestPortFactory = std::function<std::unique_ptr<TComTestPort>()>;
// The program's factory; empty while none is installed.
TComTestPortFactory& ComTestPortFactory();

// The names of the communication server's serial ports ("RS"), in their
// order; none without a server.
std::vector<MyAnsiString> ComTestPortNames();

} // namespace vo
