#include "comm/DevDrv.h"

#include "comm/ServActr.h"
#include "kernel/HexBytes.h"
#include "kernel/functions.h"
#include "platform/Exception.h"
#include "platform/Time.h"

#include <algorithm>

namespace vo {

bool IsPasswordUPID(int32_t UPID) {
    return UPID == 0x0CC0 || UPID == 0x0CC5 || UPID == 0x7044 || UPID == 0x7048;
}

namespace {

uint16_t FrameUPID(const MyAnsiString& Frame) {
    return static_cast<uint16_t>(static_cast<uint8_t>(Frame[2]) | static_cast<uint8_t>(Frame[3]) << 8);
}

// A parameter read (88h, or 15h on 4x drives: command, ROM/RAM, UPID) of a
// password: the value bytes of its answer are the password.
bool ReadsPassword(const MyAnsiString& Frame) {
    if (Frame.size() < 4)
        return false;
    const auto command = static_cast<uint8_t>(Frame[0]);
    return (command == 0x88 || command == 0x15) && static_cast<uint8_t>(Frame[1]) <= 1 &&
        IsPasswordUPID(FrameUPID(Frame));
}

// Where the secret bytes of a request begin: after the command of a login
// (01h and the password), after the UPID of a parameter write (89h, or 16h
// on 4x drives) of a password; npos for any other request.
size_t SecretRequestBytes(const MyAnsiString& Frame) {
    if (Frame.empty())
        return MyAnsiString::npos;
    const auto command = static_cast<uint8_t>(Frame[0]);
    if (command == 0x01)
        return 1;
    if ((command == 0x89 || command == 0x16) && Frame.size() > 4 && static_cast<uint8_t>(Frame[1]) <= 2 &&
        IsPasswordUPID(FrameUPID(Frame)))
        return 4;
    return MyAnsiString::npos;
}

} // namespace

TDeviceDriver::TDeviceDriver(std::shared_ptr<TPortDriver> PortDriver, int32_t PortIndex, TMxQueue* MainQueue)
    : FPortIndex(PortIndex), FMainQueue(MainQueue) {
    if (PortDriver) {
        const uint8_t res = PortDriver->Assign(
            PortIndex,
            [this](int32_t Index, const MyAnsiString& Frame, uint64_t Received) { InputEvent(Index, Frame, Received); },
            [](int32_t, uint8_t) {});
        if (res == 0)
            FPortDriver = std::move(PortDriver);
    }
}

TDeviceDriver::~TDeviceDriver() {
    try {
        Detach();
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString(ClassName()) + ".Destroy: " + e.what());
    }
}

uint8_t TDeviceDriver::ModifyOutput(MyAnsiString&, bool& Handled) {
    Handled = false;
    return 0;
}

void TDeviceDriver::ModifyInput(MyAnsiString&, bool&) {}

void TDeviceDriver::Detach() {
    std::shared_ptr<TPortDriver> port;
    {
        std::lock_guard lock(FLock);
        port = std::move(FPortDriver);
        FPortDriver.reset();
    }
    if (!port)
        return;
    // Not under FLock: the port driver holds its own lock while it delivers
    // a frame to InputEvent, which takes FLock.
    port->Assign(FPortIndex, nullptr, nullptr);
    port->Close();
}

void TDeviceDriver::SetDebugHandler(TDebugHandler DebugHandler, const TDebugManager* Gate) {
    std::lock_guard lock(FLock);
    FDebugHandler = std::move(DebugHandler);
    FTraceGate.store(Gate);
    FTraceOn.store(static_cast<bool>(FDebugHandler));
}

void TDeviceDriver::SetDefaultQueue(uint16_t Ident, uint8_t Domain, uint8_t Info) {
    std::lock_guard lock(FLock);
    DefQueueIdent = Ident;
    DefQueueDomain = Domain;
    DefQueueInfo = Info;
    DefaultQueueAssigned = true;
}

void TDeviceDriver::ObtainDevice(TMxTask& Sender, int64_t Timeout) {
    Sender.WaitFor(Semaphore, Timeout);
}

uint8_t TDeviceDriver::ReleaseDevice(TMxTask& Sender) {
    if (!Semaphore.IsOwner(Sender))
        return OvraResNotOwner;
    Semaphore.Release(Sender);
    return 0;
}

void TDeviceDriver::AssignCurrentService(TMxQueue& Queue, uint8_t ServiceId, const TAnswerRule* Rule) {
    std::lock_guard lock(FLock);
    if (FCurrentServiceIdent != -1)
        throw Exception(MyAnsiString(ClassName()) + ".AssignCurrentService: current service is already assigned");
    FCurrentServiceIdent = ServiceId;
    CurrentServiceQueue = &Queue;
    FRule = Rule;
    FWrittenAt = 0;
    FOutstanding = false;
    FLent = false;
}

void TDeviceDriver::LendForStatus() {
    std::lock_guard lock(FLock);
    if (FCurrentServiceIdent != -1)
        FLent = true;
}

bool TDeviceDriver::AssignBeside(TMxQueue& Queue, uint8_t ServiceId) {
    std::lock_guard lock(FLock);
    if (!FLent || FBesideIdent != -1 || FCurrentServiceIdent == ServiceId)
        return false;
    FBesideIdent = ServiceId;
    FBesideQueue = &Queue;
    FBesideWrittenAt = 0;
    FBesideOutstanding = false;
    return true;
}

uint8_t TDeviceDriver::OutputBeside(const MyAnsiString& Msg) {
    std::shared_ptr<TPortDriver> port = PortDriver();
    if (!port)
        return OvraResNoPortDriver;
    return Write(*port, Msg, true);
}

void TDeviceDriver::ReleaseBeside(TMxQueue& Queue, bool Answered) {
    std::lock_guard lock(FLock);
    if (FBesideQueue != &Queue)
        return;
    FBesideIdent = -1;
    FBesideQueue = nullptr;
    FBesideWrittenAt = 0;
    FBesideOutstanding = false;
    if (!Answered)
        ++FIrregular; // its answer may still come
}

bool TDeviceDriver::AnswerTaken(const MyAnsiString& Frame, bool Barrier, int32_t Unanswered) {
    std::lock_guard lock(FLock);
    FOutstanding = false;
    const size_t command = Frame.empty() ? 0 : static_cast<uint8_t>(Frame[0]);
    if (FOwed[command] > 0)
        --FOwed[command];
    FTakenBefore[command] = std::move(FLastTaken[command]);
    FLastTaken[command] = Frame;
    // The drive answers in order: a copy of an answer comes before any
    // other answer, so only an answer just like the one taken last can be a
    // copy taken for this request.
    const bool suspect = !Barrier && Frame == FLastAnswer;
    FLastAnswer = Frame;
    if (suspect) {
        // A drive that is never asked for its status (a gateway that makes
        // its answers itself) keeps the newest ones only.
        if (FSuspects.size() >= 16)
            FSuspects.erase(FSuspects.begin());
        FSuspects.push_back({FLastRequest, FLastRule});
    }
    if (Barrier) {
        FSuspects.clear();
        // The drive answers in order: every answer to a request written
        // before the barrier came before this one (or never comes).
        FOwed.fill(0);
        FOwed[command] = std::max<int32_t>(Unanswered, 0);
        FInStepAt = FIrregularAtRouted;
        FAsked.reset();
        if (FLastCommand >= 0)
            FAsked.set(static_cast<size_t>(FLastCommand));
    }
    return suspect;
}

void TDeviceDriver::AnswerDiscarded(const MyAnsiString& Frame, bool Misfit) {
    std::lock_guard lock(FLock);
    CountSurplus(Frame, Misfit);
}

bool TDeviceDriver::OutOfStep() const {
    std::lock_guard lock(FLock);
    return FIrregular != FInStepAt;
}

bool TDeviceDriver::BarrierPossible() const {
    const std::shared_ptr<TPortDriver> port = PortDriver();
    return port && port->AnswersBarrier();
}

int64_t TDeviceDriver::OwedAnswers() const {
    std::lock_guard lock(FLock);
    int64_t n = 0;
    for (const int32_t k : FOwed)
        n += k;
    return n;
}

void TDeviceDriver::MarkQuiet(uint64_t ReceivedAtSend) {
    // Under the lock that InputEvent counts and clears under: a frame that
    // came since the send, or comes now, leaves the drive not quiet.
    std::lock_guard lock(FLock);
    if (FFramesReceived.load() == ReceivedAtSend)
        FQuiet.store(true);
}

void TDeviceDriver::MarkOutOfStep() {
    std::lock_guard lock(FLock);
    ++FIrregular;
}

void TDeviceDriver::CountSurplus(const MyAnsiString& Frame, bool Misfit) {
    ++FSurplus;
    ++FIrregular;
    // An echo alone, "wait longer": irregular, but no answer twice.
    if (Frame.size() < 2 || static_cast<uint8_t>(Frame[1]) == OvraResWaitLonger)
        return;
    const auto command = static_cast<uint8_t>(Frame[0]);
    // A whole answer to a request whose answer may have been a copy: one of
    // the two came twice, whatever request is awaited now.
    const bool onSuspect = std::any_of(FSuspects.begin(), FSuspects.end(), [&](const TSuspect& s) {
        return static_cast<uint8_t>(s.Request[0]) == command && (!s.Rule || s.Rule->AnswerFits(s.Request, Frame));
    });
    // A cut or split answer: irregular only.
    if (Misfit && !onSuspect)
        return;
    // A fitting one is late while an earlier send of its command is owed an
    // answer (the request awaited now is owed its own, which this is not).
    int32_t& owed = FOwed[command];
    if (owed - (FOutstanding && FLastCommand == command ? 1 : 0) > 0) {
        --owed;
        return;
    }
    // A copy has the bytes of the answer it copies: of the answer taken last,
    // or (taken for the next request) the answer taken last has the bytes of
    // the one before. Anything else (the rest of a split answer, a frame of
    // the drive's own) is irregular only.
    if (!onSuspect && Frame != FLastTaken[command] && FLastTaken[command] != FTakenBefore[command])
        return;
    ++FDoubled;
    FCareful.store(true);
}

bool TDeviceDriver::DoubledReportDue(uint64_t& Count) {
    std::lock_guard lock(FLock);
    Count = FDoubled.load();
    const int64_t now = SteadyMilliseconds();
    if (Count == FDoubledReported || (FDoubledReported != 0 && now - FDoubledReportedAt < 10000))
        return false;
    FDoubledReported = Count;
    FDoubledReportedAt = now;
    return true;
}

void TDeviceDriver::ReleaseCurrentService(TMxQueue& Queue) {
    std::lock_guard lock(FLock);
    if (CurrentServiceQueue != &Queue)
        throw Exception(MyAnsiString(ClassName()) + ".ReleaseCurrentService: wrong current service queue");
    FCurrentServiceIdent = -1;
    CurrentServiceQueue = nullptr;
    FRule = nullptr;
    FWrittenAt = 0;
    FOutstanding = false;
    FLent = false;
}

int32_t TDeviceDriver::CurrentServiceIdent() const {
    std::lock_guard lock(FLock);
    return FCurrentServiceIdent;
}

std::shared_ptr<TPortDriver> TDeviceDriver::PortDriver() const {
    std::lock_guard lock(FLock);
    return FPortDriver;
}

uint8_t TDeviceDriver::Output(TMxTask& Sender, const MyAnsiString& Msg) {
    std::shared_ptr<TPortDriver> port = PortDriver();
    if (!port)
        return OvraResNoPortDriver;
    if (!Semaphore.IsOwner(Sender))
        return OvraResNotOwner;
    return Write(*port, Msg, false);
}

uint8_t TDeviceDriver::Write(TPortDriver& Port, const MyAnsiString& Msg, bool Beside) {
    MyAnsiString frame = Msg;
    bool handled = false;
    const uint8_t modified = ModifyOutput(frame, handled);
    if (handled)
        return modified;
    // Known before the frame goes out: its answer may come back at once.
    if (!Beside)
        FPasswordAnswer.store(ReadsPassword(frame) ? static_cast<uint8_t>(frame[0]) : -1);
    // Frames that arrived but were not read yet are older than this request.
    Port.TakeWaitingFrames(FPortIndex);
    {
        // Taken before the write: whatever is received from here on may be
        // the answer; what was received before cannot be.
        std::lock_guard lock(FLock);
        const uint64_t stamp = LinkStamp();
        const auto command = static_cast<uint8_t>(frame[0]);
        if (Beside) {
            FBesideWrittenAt = stamp;
            FBesideOutstanding = true;
        } else {
            FWrittenAt = stamp;
            FOutstanding = true;
            FLastCommand = command;
            FLastRequest = frame;
            FLastRule = FRule;
        }
        FAsked.set(command);
        ++FOwed[command];
    }
    ++FFramesSent;
    const uint8_t result = Port.Output(FPortIndex, frame);
    Trace(true, frame, Beside ? MyAnsiString::npos : SecretRequestBytes(frame));
    return result;
}

void TDeviceDriver::InputEvent(int32_t PortIndex, const MyAnsiString& Frame, uint64_t Received) {
    if (Received == 0)
        Received = LinkStamp();
    MyAnsiString frame = Frame;
    bool handled = false;
    ModifyInput(frame, handled);
    if (!handled && !frame.empty()) {
        TMxQueue* actorQueue = nullptr;
        TMxMsgAddr def{};
        uint8_t defInfo = 0;
        bool toDefault = false;
        {
            std::lock_guard lock(FLock);
            const int32_t command = static_cast<uint8_t>(frame[0]);
            const bool awaited = FCurrentServiceIdent == command && CurrentServiceQueue;
            if (FBesideIdent == command && FBesideQueue && FBesideOutstanding && Received > FBesideWrittenAt) {
                // The answer to the status read beside a waiting request:
                // one frame, whatever it is (the reader judges it).
                actorQueue = FBesideQueue;
                FBesideOutstanding = false;
                if (FOwed[static_cast<size_t>(command)] > 0)
                    --FOwed[static_cast<size_t>(command)];
            } else if (awaited && FOutstanding && FWrittenAt != 0 && Received > FWrittenAt) {
                actorQueue = CurrentServiceQueue;
                FIrregularAtRouted = FIrregular;
            } else if (awaited || FAsked.test(static_cast<size_t>(command))) {
                // Received before the request went out, after its answer
                // was taken, or after the request's command was released: a
                // late or doubled answer, never a request's answer. One that
                // cannot answer the request written last of its command (a
                // cut or split block) is no answer given twice.
                const bool misfit = command == FLastCommand && FLastRule && !FLastRule->AnswerFits(FLastRequest, frame);
                CountSurplus(frame, misfit);
            } else if (DefaultQueueAssigned && FMainQueue) {
                def = {DefQueueIdent, DefQueueDomain};
                defInfo = DefQueueInfo;
                toDefault = true;
            }
            if (actorQueue) {
                // Under FLock, so that the actor cannot release the code and
                // go away between the test and the hand-over.
                TMxMessage* msg = TMxMessage::Create();
                msg->SetText(frame);
                msg->Stamp = Received;
                actorQueue->PutMessage(msg);
            }
        }
        if (toDefault) {
            TMxMessage* msg = TMxMessage::Create();
            msg->SetText(frame);
            msg->SetReceiver(def.Ident, def.Domain, defInfo);
            try {
                if (FMainQueue->LoggedOn()) {
                    FMainQueue->SendMessage(msg); // an undeliverable message goes back to the pool
                } else {
                    TMxMessage::Free(msg);
                }
            } catch (const std::exception& e) {
                LogInfo(MyAnsiString(ClassName()) + ".Input: " + e.what());
            }
        }
    }
    (void)PortIndex;
    {
        // Counted once it is where it goes: whoever sees the count sees the
        // frame queued or judged.
        std::lock_guard lock(FLock);
        ++FFramesReceived;
        FQuiet.store(false);
    }
    if (!frame.empty()) {
        // The answer to a password read: its echo and status stay readable.
        const bool secret = FPasswordAnswer.load() == static_cast<uint8_t>(frame[0]);
        Trace(false, frame, secret ? 2 : MyAnsiString::npos);
    }
}

void TDeviceDriver::Trace(bool Sent, const MyAnsiString& Frame, size_t HiddenFrom) {
    if (!FTraceOn.load(std::memory_order_relaxed))
        return;
    if (const TDebugManager* gate = FTraceGate.load(std::memory_order_relaxed); gate && !gate->WantsLines())
        return; // the line would go nowhere: no text is made
    TDebugHandler handler;
    std::shared_ptr<TPortDriver> port;
    {
        std::lock_guard lock(FLock);
        if (!FDebugHandler || !FPortDriver)
            return;
        handler = FDebugHandler;
        port = FPortDriver;
    }
    const TPortDriver& Port = *port;
    const uint16_t code = static_cast<uint16_t>((Sent ? 0x100 : 0x200) +
                                                (Frame.empty() ? 0 : static_cast<uint8_t>(Frame[0])));
    try {
        handler(code, DeviceTraceText(MillisecondsFromStart(), Port.PortType(), Port.PortName(), FPortIndex, Sent, Frame, HiddenFrom));
    } catch (...) {
        // Tracing never disturbs the traffic.
    }
}

MyAnsiString DeviceTraceText(const MyAnsiString& Time, const MyAnsiString& PortType, const MyAnsiString& PortName,
                             int32_t PortIndex, bool Sent, const MyAnsiString& Frame, size_t HiddenFrom) {
    MyAnsiString bytes = HexOfBytes(Frame.substr(0, 255));
    // Each byte is two digits and a blank; a hidden byte shows as "**".
    for (size_t i = HiddenFrom; i < bytes.size() / 3; ++i)
        bytes.replace(3 * i, 2, "**");
    const char* dir = Sent ? "OUT: " : "IN: ";
    if (PortType == "ETH")
        return "(" + Time + ") - ETH (" + IntToIPStr(PortIndex) + ") - " + dir + bytes;
    if (PortType == "CAN")
        return "(" + Time + ") - CAN (" + std::to_string(PortIndex) + ") - " + dir + bytes;
    return "(" + Time + ") - " + PortName + " " + dir + bytes;
}

} // namespace vo
