/*
 * Translates request frames into byte-by-byte transfers on a serial line and puts the outcomes
 * together as reply frames. Two states run side by side: FOvraState tells whether a request still
 * awaits its reply, FState which byte the line expects next. Send starts the first transfer,
 * ReceiveByte moves it on, and the Ready and Error methods either start the next transfer or chunk
 * or finish through SendResponse. Both entry points work on the same request, response and block
 * fields, so the driver calls them with FQpLock held.
 */
#include "comm/Qp1Drv.h"

#include "kernel/Debug.h"
#include "platform/Exception.h"

namespace vo {

namespace {

uint8_t Sum(const MyAnsiString& Bytes) {
    uint8_t s = 0;
    for (const char c : Bytes)
        s = static_cast<uint8_t>(s + static_cast<uint8_t>(c));
    return s;
}

MyAnsiString Byte(uint8_t B) {
    return MyAnsiString(1, static_cast<char>(B));
}

} // namespace

// ------------------------------------------------------------------ protocol

MyAnsiString TQp1Protocol::LoginReply() {
    static const char head[] = {0x01, 0x00, 0x20, 0x03, 0x02, 0x02, static_cast<char>(0xFF)};
    // The length is passed explicitly because head contains a zero byte, which would end a plain C
    // string.
    return MyAnsiString(head, sizeof head) + MyAnsiString(10, '\0') + Byte(0x08) + "OVRA 1.0 GateWay";
}

void TQp1Protocol::Reset() {
    FOvraState = tsIdle;
    FState = stIdle;
    Request.clear();
    Response.clear();
    BlockBuffer.clear();
}

uint8_t TQp1Protocol::R(size_t I) const {
    // Absent bytes read as 0, so a short request still fills a whole transfer.
    return I >= 1 && I <= Request.size() ? static_cast<uint8_t>(Request[I - 1]) : 0;
}

void TQp1Protocol::Write(const MyAnsiString& Bytes) {
    if (FOnWrite)
        FOnWrite(Bytes);
}

void TQp1Protocol::SendResponse() {
    // Idle comes before the handler runs, so a request sent from within it does not count as a
    // protocol error.
    FOvraState = tsIdle;
    if (FOnDeliver)
        FOnDeliver(Response);
}

// Delivers an interim reply, the command byte and 0x01. Response itself stays one byte long and
// the request stays busy, so the final reply can still be built on it.
void TQp1Protocol::Qp1RequestExtendedTimeout() {
    if (Response.size() == 1 && FOnDeliver)
        FOnDeliver(Response + Byte(0x01));
}

void TQp1Protocol::Send(const MyAnsiString& Msg) {
    // The request given up here gets no reply. This also happens for an empty message, which then
    // starts nothing.
    if (FOvraState == tsBusy) {
        FOvraState = tsIdle;
        FState = stIdle;
        for (int i = 0; i < 256; ++i)
            Write("U");
        if (FOnWarning)
            FOnWarning("Qp1Driver: protocol state error");
    }
    if (Msg.empty())
        return;
    Request = Msg.substr(0, 255);
    Response = Request.substr(0, 1);
    // Must be set before any transfer: Qp1Ready and Qp1Error drop their result unless a request is
    // busy.
    FOvraState = tsBusy;
    const uint8_t cmd = R(1);
    // The address arrives low byte first: request 10 00 20 01 gives 0x012000, which Qp1Trans sends
    // as 01 20 00.
    auto address = [this] { TxAddr = uint32_t(R(2)) | uint32_t(R(3)) << 8 | uint32_t(R(4)) << 16; };
    // Commands 0x21 and 0x22 take no address or data and send these zeros.
    TxAddr = 0;
    TxDataLo = TxDataHi = 0;
    try {
        switch (cmd) {
        case 0x01:
            Response = LoginReply();
            SendResponse();
            break;
        case 0x10:
            address();
            Qp1Trans(0x00);
            break;
        case 0x11:
        case 0x12:
            address();
            TxDataLo = R(5);
            TxDataHi = R(6);
            if (cmd == 0x12)
                Qp1RequestExtendedTimeout();
            Qp1Trans(cmd == 0x11 ? 0x04 : 0x06);
            break;
        case 0x20:
            address();
            Qp1RequestExtendedTimeout();
            Qp1Trans(0x0C);
            break;
        case 0x21: Qp1Trans(0x09); break;
        case 0x22: Qp1Trans(0xFF); break;
        case 0x23:
            address();
            Qp1RequestExtendedTimeout();
            Qp1Trans(0x08);
            break;
        case 0x30:
            address();
            Qp1RequestExtendedTimeout();
            BlockSize = R(5);
            BlockBuffer.clear();
            // With a count of 0 no transfer starts and the reply goes out at once without data.
            Qp1ReadMemoryBlock();
            break;
        case 0x31:
        case 0x32:
            address();
            Qp1RequestExtendedTimeout();
            // Data follows the command and three address bytes. As Request is cut to 255 bytes, a
            // block has at most 251.
            BlockBuffer = Request.size() > 4 ? Request.substr(4) : MyAnsiString();
            Qp1Trans(cmd == 0x31 ? 0x14 : 0x16);
            break;
        default:
            // Not translated: no reply, and nothing left in flight.
            FOvraState = tsIdle;
            break;
        }
    } catch (...) {
        // Qp1Trans enters stWait1 before it writes, so after a failed write the line state must be
        // reset too, or the next transfer could not start.
        FOvraState = tsIdle;
        FState = stIdle;
        throw;
    }
}

void TQp1Protocol::Qp1Trans(uint8_t F) {
    if (FState != stIdle)
        throw Exception("Qp1Trans: not in idle state");
    MyAnsiString six;
    six += Byte(F);
    six += Byte(static_cast<uint8_t>(TxAddr >> 16));
    six += Byte(static_cast<uint8_t>(TxAddr >> 8));
    six += Byte(static_cast<uint8_t>(TxAddr));
    six += Byte(TxDataHi);
    six += Byte(TxDataLo);
    // The sum wraps at 8 bits and leaves out the ':'. A read at 0x012000 sends 00 01 20 00 00 00,
    // so the drive must answer 0x21.
    CheckSum1 = Sum(six);
    FState = stWait1;
    Write(":" + six);
}

void TQp1Protocol::ReceiveByte(uint8_t B) {
    switch (FState) {
    // Bytes that arrive with no transfer running are dropped.
    case stIdle: break;
    case stWait1:
        if (B == CheckSum1) {
            FState = stWait2;
            Write("!");
        } else {
            FState = stIdle;
            Write("U");
            Qp1Error();
        }
        break;
    case stWait2:
        RxDataHi = B;
        CheckSum2 = B;
        FState = stWait3;
        break;
    case stWait3:
        RxDataLo = B;
        // High and low byte are added modulo 256: 0x12 and 0xF0 give 0x02.
        CheckSum2 = static_cast<uint8_t>(CheckSum2 + B);
        FState = stWait4;
        break;
    case stWait4:
        // Idle must come first: for a block read Qp1Ready starts the next transfer, and Qp1Trans
        // raises in any other state.
        FState = stIdle;
        if (B == CheckSum2)
            Qp1Ready();
        else
            Qp1Error();
        break;
    case stWait5:
        if (B == 0x00) {
            FState = stWait6;
        } else {
            FState = stIdle;
            Qp1Error();
        }
        break;
    case stWait6:
        if (B == CheckSum3) {
            // No state is set here, since Qp1BlockWrite chooses stWait5 for a further chunk or
            // stWait7 for the end.
            Qp1BlockWrite();
        } else {
            FState = stIdle;
            Qp1Error();
        }
        break;
    case stWait7:
        FState = stIdle;
        if (B == 0x00)
            Qp1BlockReady();
        else
            Qp1Error();
        break;
    }
}

void TQp1Protocol::Qp1Ready() {
    if (FOvraState != tsBusy)
        return;
    switch (R(1)) {
    case 0x10:
        // The drive sends the high byte first, the reply carries the low byte first: word 0x1234
        // becomes 10 00 34 12.
        Response += Byte(0x00) + Byte(RxDataLo) + Byte(RxDataHi);
        SendResponse();
        break;
    case 0x11:
    case 0x12:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
        Response += Byte(0x00);
        SendResponse();
        break;
    case 0x30:
        BlockBuffer += Byte(RxDataLo) + Byte(RxDataHi);
        Qp1ReadMemoryBlock();
        break;
    case 0x31:
    case 0x32:
        BlockMaxLen = RxDataLo + 256 * RxDataHi;
        if (BlockMaxLen <= 0) {
            // A drive that takes no bytes at all would never see the end.
            Qp1Error();
            break;
        }
        BlockPointer = 1;
        Qp1BlockWrite();
        break;
    default:
        Response += Byte(0xFF);
        SendResponse();
        break;
    }
}

void TQp1Protocol::Qp1ReadMemoryBlock() {
    // Each finished word leads back here through Qp1Ready. For BlockSize 3, buffer sizes 0 and 2
    // start a transfer and size 4 ends the read.
    if (static_cast<int32_t>(BlockBuffer.size()) < BlockSize) {
        Qp1Trans(0x00);
        // Qp1Trans has already sent the old address, so this one is for the next word; it wraps at
        // 24 bits.
        TxAddr = (TxAddr + 2) & 0xFFFFFF;
        return;
    }
    // The drive is read by words: an odd count reads one byte more than
    // asked, which is not the caller's.
    Response += Byte(0x00) + BlockBuffer.substr(0, static_cast<size_t>(BlockSize));
    SendResponse();
}

void TQp1Protocol::Qp1BlockWrite() {
    // BlockPointer counts from 1. Ten bytes with a BlockMaxLen of 4 go out as 4, 4 and 2, with the
    // pointer at 1, 5 and 9; at 11 nothing is left and 0x99 ends the block.
    const auto left = static_cast<int32_t>(BlockBuffer.size()) - (BlockPointer - 1);
    if (left <= 0) {
        FState = stWait7;
        Write(Byte(0x99));
        return;
    }
    const int32_t n = std::min(left, BlockMaxLen);
    const MyAnsiString chunk = BlockBuffer.substr(static_cast<size_t>(BlockPointer - 1), static_cast<size_t>(n));
    CheckSum3 = Sum(chunk);
    BlockPointer += n;
    FState = stWait5;
    // The length fits its byte because a block never exceeds 251 bytes, even if the drive allows
    // larger chunks.
    Write("!" + Byte(static_cast<uint8_t>(n)) + chunk);
}

void TQp1Protocol::Qp1BlockReady() {
    if (FOvraState != tsBusy)
        return;
    switch (R(1)) {
    case 0x30: Response += Byte(0x00) + BlockBuffer; break;
    case 0x31:
    case 0x32: Response += Byte(0x00); break;
    default: Response += Byte(0xFF); break;
    }
    SendResponse();
}

void TQp1Protocol::Qp1Error() {
    if (FOvraState != tsBusy)
        return;
    // Keeps only the command byte, so the device sees that command with status 0xFF.
    Response = Response.substr(0, 1) + Byte(0xFF);
    SendResponse();
}

// ------------------------------------------------------------------ driver

TQp1Driver::TQp1Driver(int32_t PortNr, uint16_t BaudRate) : TPortDriver(1), FPortNr(PortNr), FBaudRate(BaudRate) {
    SetPortType("OQP");
    FProtocol.SetOnWrite([this](const MyAnsiString& Bytes) {
        // Raising here makes a Send on a closed port fail instead of waiting for an answer.
        if (!CommPort)
            throw Exception("Qp1Driver: port " + SerialPortName() + " is closed");
        CommPort->Send(Bytes);
    });
    FProtocol.SetOnDeliver([this](const MyAnsiString& Frame) {
        if (FRx)
            FRx->Put(Frame);
    });
    FProtocol.SetOnWarning([](const MyAnsiString& Text) { LogWarning(Text); });
}

TQp1Driver::~TQp1Driver() {
    try {
        // An exception leaving a destructor would end the program, so it is logged instead.
        TQp1Driver::Close();
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString(e.what()) + " - TQp1Driver.Destroy");
    }
}

MyAnsiString TQp1Driver::SerialPortName() const {
    return "COM" + std::to_string(FPortNr);
}

void TQp1Driver::Open(TMxScheduler& AScheduler, TThreadManager& AThreadManager) {
    if (PortIsOpen())
        return;
    auto port = std::make_unique<TCommPort>();
    port->SetPortName(SerialPortName());
    port->SetBaud(FBaudRate);
    // Bytes go to the protocol one by one whatever the piece: read as much as
    // the line holds in one call.
    port->SetOnReceive([this](const MyAnsiString& Data, uint8_t& NextSize, bool&) {
        Receive(Data);
        NextSize = 255;
    });
    {
        std::lock_guard lock(FQpLock);
        // The queue is in place before the port can receive. CommPort is set only after opening
        // succeeds, so Send refuses requests until then.
        FRx = std::make_unique<TPortSlave>(AScheduler, "Qp1Driver.Open",
                                           [this](const MyAnsiString& Frame, uint64_t Received) { Input(0, Frame, Received); });
    }
    try {
        port->OpenPort(AThreadManager);
    } catch (const std::exception& e) {
        std::lock_guard lock(FQpLock);
        FRx.reset();
        throw Exception(e.what(), ExplanationOf(e));
    }
    {
        std::lock_guard lock(FQpLock);
        CommPort = std::move(port);
        FProtocol.Reset(); // a fresh line: nothing in flight
    }
    TPortDriver::Open(AScheduler, AThreadManager);
}

void TQp1Driver::Close() {
    std::unique_ptr<TCommPort> port;
    std::unique_ptr<TPortSlave> rx;
    {
        std::lock_guard lock(FQpLock);
        // From here on Send fails at once, while a reception still running can finish.
        port = std::move(CommPort);
    }
    // Outside the lock: closing waits for a reception in progress.
    if (port)
        port->ClosePort();
    {
        std::lock_guard lock(FQpLock);
        // Taken only after the port has closed, so replies from the last reception still find
        // their queue. A second Close finds both pointers null.
        rx = std::move(FRx);
    }
    if (rx)
        rx->Stop();
    rx.reset();
    port.reset();
    TPortDriver::Close();
}

// A result of 0 means only that the translation started; the outcome arrives later as a frame
// through Input.
uint8_t TQp1Driver::Send(int32_t, const MyAnsiString& Msg) {
    std::lock_guard lock(FQpLock);
    if (!CommPort)
        return OvraResSendFailed;
    try {
        FProtocol.Send(Msg);
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString(e.what()) + " - " + SerialPortName());
        return OvraResSendFailed;
    }
    return 0;
}

void TQp1Driver::Receive(const MyAnsiString& Data) {
    std::lock_guard lock(FQpLock);
    for (const char c : Data) {
        // Caught per byte, so one failure does not lose the rest of the data.
        try {
            FProtocol.ReceiveByte(static_cast<uint8_t>(c));
        } catch (const std::exception& e) {
            LogInfo(MyAnsiString(e.what()) + " - " + SerialPortName());
        }
    }
}

} // namespace vo
