/*
 * Runs the script methods of a raw CAN port and a raw Ethernet port, each an object that pairs a
 * driver with a TPortWait. SendData forgets earlier triggers and then sends; WaitResponse suspends
 * the script until the driver's trigger or the time-out resumes it, and runs a second time to
 * finish the wait. Received data stays in the driver, where GetIdent and GetDataStr read it. A
 * trigger handled between the send and the wait is remembered, so an early answer ends the wait at
 * once.
 */
#include "scripting/ScrCanEth.h"

#include <array>
#include <cstring>
#include <string>

#include "comm/CANComDriver.h"
#include "comm/CANMan.h"
#include "comm/ETHdrv.h"
#include "platform/Exception.h"
#include "scripting/ComMan.h"

namespace vo {

namespace {

// Indexed by the method identifier, so the order has to match the case labels of both Execute
// methods: 3 is "WaitResponse" in all three places.
const char* const PortMethodNames[] = {"Open", "Close", "SendData", "WaitResponse",
                                       "GetExpired", "GetIdent", "GetDataStr"};

MyAnsiString PortMethodName(int32_t Id) {
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(PortMethodNames))) return {};
    return PortMethodNames[Id];
}

// "WaitResponse": both phases.
void WaitResponse(TPortWait& Wait, TContextInterface& Ctx, const char* Method) {
    // A user value of 1 (time-out) or 2 (trigger) marks the second run. The time-out argument was
    // popped in the first run, so popping again here would take a value that is not this call's.
    // End sets the user value back to 0 for the next call.
    if (Ctx.GetUserValue() != 0) {
        Wait.End(Ctx);
        return;
    }
    const int64_t timeout = Ctx.PopLongint();
    Wait.CheckIdle(Method);
    Wait.Begin(Ctx, timeout);
}

} // namespace

// ---------------------------------------------------------------- CAN

TCANPortScriptObject::TCANPortScriptObject(TCANManager& Manager)
    : FCANDriver(Manager.CreateCANComDrv()), FWait(std::make_unique<TPortWait>("CANComPort.Trigger", this)) {
    // Called on the CAN manager's thread, so it may only post; the script is continued later, on
    // the main scheduler.
    FCANDriver->SetOnTrigger([this](TCANComDrv&) { FWait->Trigger(); });
}

TCANPortScriptObject::~TCANPortScriptObject() {
    // Left to the compiler, FWait, declared last, would be destroyed first, while the driver could
    // still call Trigger on it.
    FCANDriver.reset();
    FWait.reset();
}

bool TCANPortScriptObject::Waiting() const { return FWait->Waiting(); }

void TCANPortScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: // Open
        Ctx.PushBoolean(FCANDriver->Open());
        return;
    case 1: // Close
        FCANDriver->Close();
        return;
    case 2: { // SendData
        // The length is checked before Forget, so a refused call leaves a remembered trigger in
        // place.
        const MyAnsiString data = Ctx.PopString();
        const int64_t length = Ctx.PopLongint();
        const int64_t ident = Ctx.PopLongint();
        // A frame carries 8 bytes at most, and only bytes the script gave.
        if (length < 0 || length > 8 || length > static_cast<int64_t>(data.size()))
            throw Exception("CANComPort.SendData: length " + std::to_string(length) + " not possible for " +
                            std::to_string(data.size()) + " data bytes (0 to 8)");
        // Only what arrives from now on answers this frame.
        FWait->Forget();
        // Bytes beyond the length stay zero: length 3 copies three bytes and leaves five zeros.
        std::array<uint8_t, 8> frame{};
        std::memcpy(frame.data(), data.data(), static_cast<size_t>(length));
        // The cast through uint32_t keeps the low 32 bits: 2147483649 (0x80000001) is passed as
        // -2147483647, the same bit pattern.
        FCANDriver->SendData(static_cast<int32_t>(static_cast<uint32_t>(ident)), static_cast<int32_t>(length),
                             frame.data());
        return;
    }
    case 3: // WaitResponse
        WaitResponse(*FWait, Ctx, "CANComPort.WaitResponse");
        return;
    case 4: // GetExpired
        Ctx.PushBoolean(FWait->Expired());
        return;
    case 5: // GetIdent
        Ctx.PushLongint(FCANDriver->FIdentValue());
        return;
    case 6: // GetDataStr
        Ctx.PushString(FCANDriver->FDataStrValue());
        return;
    default: throw Exception("undefined method identifier in script class");
    }
}

MyAnsiString TCANPortScriptClass::GetMethodName(int32_t Id) { return PortMethodName(Id); }

std::unique_ptr<TCANPortScriptObject> TCANPortScriptClass::NewObject(TContextInterface&) {
    // Looked up for each new object, so the class object can exist before the manager does.
    TCANManager* manager = CANManager();
    if (!manager) throw Exception("CANComPort: no CAN manager");
    return std::make_unique<TCANPortScriptObject>(*manager);
}

TCANPortScriptClass& CANPortScriptClass() {
    static TCANPortScriptClass cls;
    return cls;
}

// ---------------------------------------------------------------- Ethernet

TETHPortScriptObject::TETHPortScriptObject()
    : FETHDriver(std::make_unique<TETHDriver>()), FWait(std::make_unique<TPortWait>("ETHComPort.Trigger", this)) {
    // Every datagram to the script's endpoint is announced (the driver of a
    // script port has no drives bound to it).
    FETHDriver->SetOnTrigger([this](TETHDriver&, const MyAnsiString&, int32_t) { FWait->Trigger(); });
}

TETHPortScriptObject::~TETHPortScriptObject() {
    // The driver's trigger uses FWait, so the driver goes first, against the order in which the
    // members would be destroyed.
    FETHDriver.reset();
    FWait.reset();
}

bool TETHPortScriptObject::Waiting() const { return FWait->Waiting(); }

void TETHPortScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: // Open
        FETHDriver->Open();
        return;
    case 1: // Close
        FETHDriver->Close();
        return;
    case 2: { // SendData
        // All three values have to come off the stack, even the unused length, or the identifier
        // would be read from the wrong place.
        const MyAnsiString data = Ctx.PopString();
        (void)Ctx.PopLongint(); // the length: a datagram is the whole data
        const int64_t ident = Ctx.PopLongint();
        FWait->Forget();
        FETHDriver->Send(static_cast<int32_t>(static_cast<uint32_t>(ident)), data);
        return;
    }
    case 3: // WaitResponse
        WaitResponse(*FWait, Ctx, "ETHComPort.WaitResponse");
        return;
    case 4: // GetExpired
        Ctx.PushBoolean(FWait->Expired());
        return;
    case 5: // GetIdent
        Ctx.PushLongint(FETHDriver->LastPortIndex());
        return;
    case 6: // GetDataStr
        Ctx.PushString(FETHDriver->MessageStr());
        return;
    default: throw Exception("undefined method identifier in script class");
    }
}

MyAnsiString TETHPortScriptClass::GetMethodName(int32_t Id) { return PortMethodName(Id); }

std::unique_ptr<TETHPortScriptObject> TETHPortScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TETHPortScriptObject>();
}

TETHPortScriptClass& ETHPortScriptClass() {
    static TETHPortScriptClass cls;
    return cls;
}

} // namespace vo
