#pragma once
// The script classes "CANComPort" and "ETHComPort": raw access to the CAN bus
// and to drives on Ethernet, below the telegram layer. Both have one method
// table and one wait protocol:
//   0 "Open"         CAN: -> Boolean (every adapter call succeeded)
//   1 "Close"        Ethernet: switches the endpoint off and pauses 300 ms
//   2 "SendData"     data, length, identifier
//                    CAN: one frame of the first length bytes (0 to 8, at
//                    most the data's length) under the extended identifier;
//                    Ethernet: the length is ignored, the identifier is the
//                    drive's IPv4 address (first octet in the top byte), the
//                    data one datagram to it
//   3 "WaitResponse" time-out in ms (0: no limit): until data is received
//   4 "GetExpired"   -> the last wait ended by its time-out
//   5 "GetIdent"     -> CAN: the identifier of the last frame received;
//                       Ethernet: the driver's port index (0)
//   6 "GetDataStr"   -> the bytes of the last frame or datagram received
// Received data is not queued: what arrives while no wait runs only replaces
// the last data. The CAN port receives on the CAN manager's thread, the
// Ethernet port on a thread of its own driver; both triggers reach the waiting
// script through the main scheduler.
#include <cstdint>
#include <memory>

#include "platform/AnsiString.h"
#include "storagelib/SL20Cla.h"

namespace vo {

class TCANComDrv;
class TCANManager;
class TETHDriver;
class TPortWait;

class TCANPortScriptObject {
public:
    explicit TCANPortScriptObject(TCANManager& Manager);
    // Closes the port first: no trigger reaches the object afterwards.
    ~TCANPortScriptObject();
    TCANPortScriptObject(const TCANPortScriptObject&) = delete;
    TCANPortScriptObject& operator=(const TCANPortScriptObject&) = delete;

    void Execute(int32_t Id, TContextInterface& Ctx);
    bool Waiting() const;
    TCANComDrv& Driver() noexcept { return *FCANDriver; }

private:
    std::unique_ptr<TCANComDrv> FCANDriver;
    std::unique_ptr<TPortWait> FWait;
};

class TETHPortScriptObject {
public:
    TETHPortScriptObject();
    // Switches the endpoint off first: no trigger reaches the object
    // afterwards.
    ~TETHPortScriptObject();
    TETHPortScriptObject(const TETHPortScriptObject&) = delete;
    TETHPortScriptObject& operator=(const TETHPortScriptObject&) = delete;

    void Execute(int32_t Id, TContextInterface& Ctx);
    bool Waiting() const;
    TETHDriver& Driver() noexcept { return *FETHDriver; }

private:
    std::unique_ptr<TETHDriver> FETHDriver;
    std::unique_ptr<TPortWait> FWait;
};

class TCANPortScriptClass final : public TNativeScriptClass<TCANPortScriptObject> {
public:
    TCANPortScriptClass() : TNativeScriptClass("CANComPort") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    // "CANComPort: no CAN manager" before the composition made one.
    std::unique_ptr<TCANPortScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TCANPortScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }
};

class TETHPortScriptClass final : public TNativeScriptClass<TETHPortScriptObject> {
public:
    TETHPortScriptClass() : TNativeScriptClass("ETHComPort") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TETHPortScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TETHPortScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }
};

// The program's class objects (they live until the process ends).
TCANPortScriptClass& CANPortScriptClass();
TETHPortScriptClass& ETHPortScriptClass();

} // namespace vo
