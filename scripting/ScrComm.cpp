/*
 * Gives scripts a serial port with numbered byte buffers, which they fill, read, send and receive
 * into. A wait runs in two phases: WaitForChar or WaitForCount starts the TPortWait and arms the
 * driver's receiver on a buffer, then the trigger or the time-out runs the same method again and
 * EndWait stores the received count. Between the phases the driver writes straight into the
 * buffer's memory, so IdleBuffer keeps the other methods away from it. WaitBuf links the phases:
 * it names the buffer being filled, or is null when the wait has none.
 */
#include "scripting/ScrComm.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/Exception.h"
#include "scripting/ComDrv.h"
#include "scripting/ComMan.h"

namespace vo {

namespace {

// The largest int32_t, passed as the size limit when a wait has no buffer whose size could bound
// it.
constexpr int32_t NoLimit = 0x7FFFFFFF;

// Clamps instead of cutting off high bits: 4294967297 becomes 2147483647, where a plain cast would
// give 1. Negative values stay negative, so the size checks in TStrBuf still refuse them.
int32_t ToInt32(int64_t Value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// ---------------------------------------------------------------- TStrBuf

TStrBuf::TStrBuf(int32_t AMaxSize) {
    if (AMaxSize < 0) throw Exception("TStrBuf: negative size " + std::to_string(AMaxSize));
    FBuf.assign(static_cast<size_t>(AMaxSize), '\0');
}

// Shrinking cuts the content: with 8 bytes used, a new size of 5 leaves a count of 5. Growing adds
// zero bytes and keeps the count. The storage may move, so no receiver may be armed on the buffer
// meanwhile.
void TStrBuf::SetMaxSize(int32_t Value) {
    if (Value < 0) throw Exception("TStrBuf: negative size " + std::to_string(Value));
    FBuf.resize(static_cast<size_t>(Value), '\0');
    FCount = std::min(FCount, Value);
}

void TStrBuf::SetCount(int32_t Value) { FCount = std::clamp(Value, 0, GetMaxSize()); }

void TStrBuf::Add(const MyAnsiString& AValue) {
    // Summed in 64 bits so that the addition cannot overflow. On an overrun nothing has been
    // copied yet and the old content stays.
    if (static_cast<int64_t>(FCount) + static_cast<int64_t>(AValue.size()) > GetMaxSize())
        throw Exception("TStrBuf.Add: buffer overrun");
    std::copy(AValue.begin(), AValue.end(), FBuf.begin() + FCount);
    FCount += static_cast<int32_t>(AValue.size());
}

// Start is 1-based. With 5 bytes used, Copy(4, 10) takes min(10, 5 - 4 + 1) = 2 bytes from offset
// 3. A start below 1 counts as 1 without shortening the count, and a start behind the used bytes
// gives an empty string.
MyAnsiString TStrBuf::Copy(int64_t AStart, int64_t ACount) const {
    const int64_t start = std::max<int64_t>(AStart, 1);
    if (start > FCount || ACount <= 0) return {};
    const int64_t n = std::min<int64_t>(ACount, FCount - start + 1);
    return FBuf.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n));
}

// ---------------------------------------------------------------- object

TCommScriptObject::TCommScriptObject(TCommPortManager& Manager)
    : FCommDriver(Manager.CreateCommDriver()), FWait(std::make_unique<TPortWait>("Comm.Trigger", this)) {
    // Fires on the port manager's thread, so it does no more than post to the main scheduler.
    FCommDriver->SetOnTrigger([this](TCommDriver&) { FWait->Trigger(); });
}

TCommScriptObject::~TCommScriptObject() {
    // The driver (and with it the port and its reception) before the wait it
    // triggers, the buffers it may write into last.
    FCommDriver.reset();
    FWait.reset();
}

bool TCommScriptObject::Waiting() const { return FWait->Waiting(); }

TStrBuf& TCommScriptObject::Buffer(int64_t Index) const {
    if (Index < 0 || Index >= static_cast<int64_t>(FBufList.size()))
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return *FBufList[static_cast<size_t>(Index)];
}

// Refuses the buffer only while a wait is filling it: its count is not yet set, and a resize could
// move the memory the driver writes into. Other buffers stay usable during the wait.
TStrBuf& TCommScriptObject::IdleBuffer(int64_t Index, const char* Method) const {
    TStrBuf& buf = Buffer(Index);
    if (&buf == WaitBuf && FWait->Waiting())
        throw Exception(std::string("Comm.") + Method + ": buffer " + std::to_string(Index) +
                        " is being filled by a wait");
    return buf;
}

void TCommScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: { // Open
        const int64_t baud = Ctx.PopLongint();
        const MyAnsiString name = Ctx.PopKeptString(); // (a port, or a device file by its name)
        if (FCommDriver->IsOpen()) throw Exception("port is already open");
        // Checked before the driver is touched, so a refused rate leaves its settings as they
        // were; the upper bound keeps the cast below from losing bits.
        if (baud <= 0 || baud > std::numeric_limits<uint32_t>::max())
            throw Exception("Comm.Open: baud rate " + std::to_string(baud) + " is not valid");
        FCommDriver->SetBaudRate(static_cast<uint32_t>(baud));
        FCommDriver->SetPortIdent(name);
        FCommDriver->Open();
        return;
    }
    case 1: // Close
        if (FCommDriver->IsOpen()) FCommDriver->Close();
        return;
    case 2: { // CreateBuffer
        const int64_t size = Ctx.PopLongint();
        // The script knows a buffer by its position in the list: the first gets 0. No method of
        // Execute removes one, so the numbers stay valid.
        FBufList.push_back(std::make_unique<TStrBuf>(ToInt32(size)));
        Ctx.PushLongint(static_cast<int64_t>(FBufList.size()) - 1);
        return;
    }
    case 3: { // SetBuffer
        const MyAnsiString text = Ctx.PopString();
        TStrBuf& buf = IdleBuffer(Ctx.PopLongint(), "SetBuffer");
        // Checked here although Add checks too: Add would throw only after Clear, and the old
        // content would be lost.
        if (static_cast<int64_t>(text.size()) > buf.GetMaxSize()) throw Exception("TStrBuf.Add: buffer overrun");
        buf.Clear();
        buf.Add(text);
        return;
    }
    case 4: // GetBuffer
        Ctx.PushString(IdleBuffer(Ctx.PopLongint(), "GetBuffer").GetContent());
        return;
    case 5: // ClearBuffer
        IdleBuffer(Ctx.PopLongint(), "ClearBuffer").Clear();
        return;
    case 6: { // AddToBuffer
        const MyAnsiString text = Ctx.PopString();
        IdleBuffer(Ctx.PopLongint(), "AddToBuffer").Add(text);
        return;
    }
    case 7: { // CopyBuffer
        const int64_t count = Ctx.PopLongint();
        const int64_t start = Ctx.PopLongint();
        Ctx.PushString(IdleBuffer(Ctx.PopLongint(), "CopyBuffer").Copy(start, count));
        return;
    }
    case 8: { // ResizeBuffer
        const int64_t size = Ctx.PopLongint();
        IdleBuffer(Ctx.PopLongint(), "ResizeBuffer").SetMaxSize(ToInt32(size));
        return;
    }
    case 9: // BufferCount
        Ctx.PushLongint(IdleBuffer(Ctx.PopLongint(), "BufferCount").GetCount());
        return;
    case 10: { // SendBuffer
        TStrBuf& buf = IdleBuffer(Ctx.PopLongint(), "SendBuffer");
        FCommDriver->SendBuffer(buf.GetBufPtr(), buf.GetCount());
        return;
    }
    case 11: { // SendString
        const MyAnsiString text = Ctx.PopString();
        FCommDriver->SendBuffer(text.data(), static_cast<int32_t>(text.size()));
        return;
    }
    case 12: // WaitForChar
        // User value 0 is the first phase. 1 (time-out) or 2 (trigger) means the script was
        // resumed; its arguments are already popped, so EndWait must not pop them again.
        if (Ctx.GetUserValue() == 0)
            WaitForChar(Ctx);
        else
            EndWait(Ctx);
        return;
    case 13: // WaitForCount
        if (Ctx.GetUserValue() == 0)
            WaitForCount(Ctx);
        else
            EndWait(Ctx);
        return;
    case 14: // WaitForCharSet
        throw Exception("not yet implemented");
    case 15: // GetExpired
        Ctx.PushBoolean(FWait->Expired());
        return;
    default: throw Exception("undefined method identifier in script class");
    }
}

void TCommScriptObject::WaitForChar(TContextInterface& Ctx) {
    const MyAnsiString stop = Ctx.PopString();
    const int64_t timeout = Ctx.PopLongint();
    const int64_t index = Ctx.PopLongint();
    FWait->CheckIdle("Comm.WaitForChar");
    if (stop.empty()) throw Exception("Comm.WaitForChar: the stop character is missing (empty string)");
    // A negative index means a wait without a buffer; an index that is too high throws here,
    // before any wait has begun.
    TStrBuf* buf = index < 0 ? nullptr : &Buffer(index);
    WaitBuf = buf;
    // Triggers fire only while a receiver is armed: one from before is stale.
    FWait->Forget();
    // The wait stands before the receiver is armed: a condition that holds
    // at once ends it through the trigger like any later one.
    FWait->Begin(Ctx, timeout);
    if (buf)
        FCommDriver->WaitForChar(buf->GetBufPtr(), stop[0], buf->GetMaxSize());
    else
        FCommDriver->WaitForChar(nullptr, stop[0], NoLimit);
}

void TCommScriptObject::WaitForCount(TContextInterface& Ctx) {
    const int64_t count = Ctx.PopLongint();
    const int64_t timeout = Ctx.PopLongint();
    const int64_t index = Ctx.PopLongint();
    FWait->CheckIdle("Comm.WaitForCount");
    TStrBuf* buf = index < 0 ? nullptr : &Buffer(index);
    WaitBuf = buf;
    // Begin posts a remembered trigger at once, so an old one would end this wait before a byte
    // was received.
    FWait->Forget();
    FWait->Begin(Ctx, timeout);
    // The count is held within the buffer, so that the wait can still be met: 50 for a buffer of
    // 20 waits for 20, and the driver is not asked to write past the end.
    if (buf)
        FCommDriver->WaitForCharCount(buf->GetBufPtr(), std::clamp<int32_t>(ToInt32(count), 0, buf->GetMaxSize()));
    else
        FCommDriver->WaitForCharCount(nullptr, ToInt32(count));
}

// Second phase of both waits, for either outcome. A time-out keeps what came so far: if 3 of 10
// bytes arrived, the buffer's count becomes 3 and GetExpired returns true.
void TCommScriptObject::EndWait(TContextInterface& Ctx) {
    const bool expired = Ctx.GetUserValue() == 1;
    // Read before ResetReceiver, so the result does not depend on what the reset does to the
    // driver's count.
    const int32_t stored = FCommDriver->GetRxBufCount();
    // After a time-out the port goes on reading and drops what comes; the
    // buffer is no longer written into.
    if (expired) {
        FCommDriver->ResetReceiver();
        // A trigger of the ended wait may still be on its way.
        FWait->Forget();
    }
    if (WaitBuf) WaitBuf->SetCount(stored);
    WaitBuf = nullptr;
    // Ends the wait and sets the user value to 0; without that the next wait method would be taken
    // for a second phase.
    FWait->End(Ctx);
}

// ---------------------------------------------------------------- class

MyAnsiString TCommScriptClass::GetMethodName(int32_t Id) {
    // The position is the method identifier, so the order has to follow the case labels of
    // Execute: 9 is "BufferCount".
    static const char* const names[] = {"Open", "Close", "CreateBuffer", "SetBuffer",
                                        "GetBuffer", "ClearBuffer", "AddToBuffer", "CopyBuffer",
                                        "ResizeBuffer", "BufferCount", "SendBuffer", "SendString",
                                        "WaitForChar", "WaitForCount", "WaitForCharSet", "GetExpired"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

std::unique_ptr<TCommScriptObject> TCommScriptClass::NewObject(TContextInterface&) {
    TCommPortManager* manager = CommPortManager();
    if (!manager) throw Exception("Comm: no serial-port manager");
    return std::make_unique<TCommScriptObject>(*manager);
}

TCommScriptClass& CommScriptClass() {
    static TCommScriptClass cls;
    return cls;
}

} // namespace vo
