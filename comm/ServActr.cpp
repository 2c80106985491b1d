#include "comm/ServActr.h"

#include "comm/QpCustom.h"
#include "comm/QpGetStat.h"
#include "comm/QpRegister.h"

#include "kernel/Debug.h"
#include "platform/Exception.h"

#include <algorithm>
#include <thread>

namespace vo {

namespace {

// A text that can travel as one message parameter: not empty, without TAB or CR.
MyAnsiString ParameterText(MyAnsiString Text) {
    for (char& c : Text)
        if (c == '\t' || c == '\r')
            c = ' ';
    if (Text.empty())
        Text = "error";
    return Text;
}

} // namespace

TServerActor::TServerActor(TMxQueue& ARequestQueue, TOvraDeviceList& AOvraDeviceList, TMxScheduler& AScheduler,
                           TMxTimerQueue* AAnswerTimers)
    : RequestQueue(ARequestQueue), OvraDeviceList(AOvraDeviceList) {
    FTask = AAnswerTimers ? std::make_unique<TMxTask>(AScheduler, "ServerActor.Create", *AAnswerTimers)
                          : std::make_unique<TMxTask>(AScheduler, "ServerActor.Create");
    FTask->SetOnExecute([this](TMxTask& Sender) { Execute(Sender); });
    FTask->Start();
}

TServerActor::~TServerActor() {
    // No further step is scheduled after the kill; a step that runs on the
    // scheduler's thread right now is waited for before anything is touched.
    FTask->Kill();
    if (!FTask->Scheduler().IsSchedulerThread())
        while (FTask->IsActive())
            std::this_thread::yield();
    if (Beside)
        Beside->ReleaseBeside(FInputQueue, false);
    if (CurrentDevice) {
        try {
            if (CurrentService != -1)
                CurrentDevice->ReleaseCurrentService(FInputQueue);
        } catch (...) {
        }
        CurrentService = -1;
        if (CurrentDevice->IsOwner(*FTask))
            CurrentDevice->ReleaseDevice(*FTask);
        CurrentDevice.reset();
    }
    if (MessageReader.GetItem())
        MessageReader.DestroyMessage();
    if (TMxMessage* reply = MessageWriter.GetItem()) {
        MessageWriter.SetItem(nullptr);
        TMxMessage::Free(reply);
    }
    DiscardInputQueue();
    FTask.reset();
}

void TServerActor::Execute(TMxTask&) {
    try {
        switch (FState.load()) {
        case asIdle: StepIdle(); break;
        case asReply: StepReply(); break;
        case asNextRecord: StepNextRecord(); break;
        case asSend: StepSend(); break;
        case asReceive: StepReceive(); break;
        case asRecordDone: StepRecordDone(); break;
        case asBeside: StepBeside(); break;
        default: FState.store(asIdle); break;
        }
    } catch (const std::exception& e) {
        // A step never leaves a record half done: the record ends with the
        // bookkeeping result, the device is released and the actor goes on.
        LogInfo(MyAnsiString(e.what()) + " - " + FTask->Caption());
        const uint8_t s = FState.load();
        if (s == asBeside) {
            EndBeside(false);
            OvraRes = OvraResBookkeeping;
            ReceiveBuffer.clear();
            FState.store(asRecordDone);
        } else if (s == asSend || s == asReceive) {
            OvraRes = OvraResBookkeeping;
            ReceiveBuffer.clear();
            InBarrier = false;
            FState.store(asRecordDone);
        } else if (s == asRecordDone) {
            CurrentService = -1;
            CurrentDevice.reset();
            ++Index;
            FState.store(asNextRecord);
        } else if (s == asNextRecord) {
            try {
                EndWithError(e.what());
            } catch (const std::exception& e2) {
                LogInfo(MyAnsiString(e2.what()) + " - " + FTask->Caption());
                FState.store(asReply);
            }
        } else if (s == asReply) {
            FState.store(asIdle);
        }
    }
}

namespace {

// The rule of a record's pattern id: the pattern class's, or the base's for
// an id no pattern has.
const TAnswerRule* RuleOfPattern(uint8_t Pattern) {
    // A raw frame (the connection service's, the test window's) is ruled
    // as a custom telegram: by its command.
    if (Pattern == OvraRawPatternId)
        return &TCustomPattern::Class();
    static const auto classes = OvraPatternClasses();
    if (Pattern >= 1 && Pattern <= classes.size())
        return classes[Pattern - 1u];
    return &DefaultAnswerRule();
}

} // namespace

bool TServerActor::AnswersSend(const MyAnsiString& Frame) const {
    return Frame.size() >= 2 && !SendBuffer.empty() && Frame[0] == SendBuffer[0] &&
        (!Rule || static_cast<uint8_t>(Frame[1]) == OvraResWaitLonger || Rule->AnswerFits(SendBuffer, Frame));
}

int64_t TServerActor::NowMs() const {
    return FTask->Timer().Queue().NowMs();
}

void TServerActor::StepIdle() {
    TMxMessage* msg = RequestQueue.GetMessage();
    if (!msg) {
        FTask->WaitFor(RequestQueue, MxInfinite);
        return;
    }
    MessageReader.SetItem(msg);
    MessageWriter.CreateMessage();
    MessageWriter.GetItem()->SetReceiverFromSender(*msg);
    ReadRecords();
    MessageReader.DestroyMessage();
    Index = 0;
    Attempt = 1;
    TransferFailed = false;
    Marks.clear();
    Transfer = !Records.empty();
    for (const TRecord& r : Records)
        if (!r.Rule->BlockTransfer() || r.Device != Records[0].Device)
            Transfer = false;
    FState.store(asNextRecord);
}

void TServerActor::ReadRecords() {
    Records.clear();
    ReadFailed = false;
    ReadError.clear();
    try {
        for (;;) {
            const MyAnsiString field = MessageReader.GetCommand();
            const int32_t pattern = field.empty() ? 0 : MsgTextToInt(field);
            TRecord r;
            r.Pattern = static_cast<uint8_t>(pattern & 0xFF);
            if (r.Pattern == 0)
                return;
            r.Device = MsgGetInt(MessageReader);
            r.Frame = MsgGetStr(MessageReader);
            if (r.Frame.empty())
                throw EMessageFormatError("TServerActor.Execute: record without frame");
            r.Rule = RuleOfPattern(r.Pattern);
            Records.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        ReadFailed = true;
        ReadError = e.what();
    }
}

void TServerActor::StepReply() {
    if (MessageReader.GetItem())
        MessageReader.DestroyMessage();
    TMxMessage* reply = MessageWriter.GetItem();
    MessageWriter.SetItem(nullptr);
    FState.store(asIdle);
    if (!reply)
        return;
    if (!RequestQueue.LoggedOn()) {
        TMxMessage::Free(reply);
        return;
    }
    try {
        RequestQueue.SendMessage(reply); // an undeliverable reply goes back to the pool
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString("TServerActor.Reply: ") + e.what());
    }
}

void TServerActor::EndWithError(const MyAnsiString& Text) {
    ReleaseCurrentService();
    ReleaseCurrentDevice();
    ReadFailed = true;
    ReadError = Text;
    Records.resize(std::min(Index, Records.size())); // those not executed are not answered
    Index = Records.size();
    WriteReply();
    FState.store(asReply);
}

void TServerActor::WriteReply() {
    if (!MessageWriter.GetItem())
        return;
    for (const TRecord& r : Records) {
        MessageWriter.PutCommand(MsgIntToText(r.Pattern));
        MsgPutInt(MessageWriter, r.Result);
        if (r.Result <= 0x7F || r.Result == OvraResWithData)
            MsgPutStr(MessageWriter, r.Answer);
    }
    if (ReadFailed) {
        MessageWriter.PutCommand(OvraReplyError);
        MessageWriter.PutParameter(ParameterText(ReadError));
    }
}

void TServerActor::StepNextRecord() {
    if (Index >= Records.size()) {
        EndMessage();
        return;
    }
    const TRecord& r = Records[Index];
    Pattern = r.Pattern;
    Device = r.Device;
    ReceiveBuffer.clear();
    NumberOfTries = 0;
    InBarrier = false;
    Guarded = false;
    if (Transfer && TransferFailed) {
        OvraRes = OvraResTransferEnded;
        FState.store(asRecordDone);
        return;
    }
    if (SendBeside(r))
        return;
    OvraRes = ObtainDevice(Device);
    if (OvraRes != 0) {
        FState.store(asRecordDone);
        return;
    }
    FState.store(asSend); // runs when the task owns the device's semaphore
}

void TServerActor::StepSend() {
    // Whatever is still queued came for the send before (a late or a
    // doubled answer, judged against that send): it must never be taken for
    // this send's answer.
    DiscardInputQueue();
    if (NumberOfTries == 0 && !InBarrier && !FinalBarrier && CurrentDevice) {
        const TRecord& r = Records[Index];
        auto mark = std::find_if(Marks.begin(), Marks.end(), [&](const TDeviceMark& m) { return m.Dev == CurrentDevice; });
        if (mark == Marks.end())
            mark = Marks.insert(Marks.end(), TDeviceMark{CurrentDevice, Device, CurrentDevice->DoubledAnswers()});
        if (CurrentDevice->OutOfStep() && !Guarded && !r.Rule->IsBarrier(r.Frame) && CurrentDevice->BarrierPossible()) {
            // An earlier answer may still come: first the barrier.
            InBarrier = true;
            FBarriers.fetch_add(1);
        } else {
            if (!Guarded && !CurrentDevice->Careful() && !r.Rule->IsBarrier(r.Frame))
                mark->Unguarded = true;
        }
    }
    if (FinalBarrier)
        InBarrier = true;
    if (NumberOfTries == 0) {
        if (InBarrier) {
            SendBuffer = TGetStatusPattern::BarrierFrame();
            Rule = &TGetStatusPattern::Class();
            MaxTries = 1;
        } else {
            SendBuffer = Records[Index].Frame;
            Rule = Records[Index].Rule;
            // A status read to a drive that left one unanswered and has sent
            // nothing since goes once, as a barrier would.
            MaxTries = Rule->IsBarrier(SendBuffer) && CurrentDevice && CurrentDevice->Quiet() ? 1 : ServerActorMaxTries;
        }
        if (CurrentDevice)
            ReceivedAtSend = CurrentDevice->FramesReceived();
        Service = static_cast<uint8_t>(SendBuffer[0]);
    }
    ++NumberOfTries;
    ReceiveBuffer.clear();
    OvraRes = AssignService(Service);
    if (OvraRes != 0) {
        InBarrier = false;
        FState.store(asRecordDone);
        return;
    }
    try {
        OvraRes = SendBufferToCurrentDevice();
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString("TServerActor.Send: ") + e.what());
        OvraRes = OvraResSendFailed;
    }
    if (OvraRes != 0) {
        InBarrier = false;
        if (CurrentDevice)
            CurrentDevice->MarkOutOfStep();
        FState.store(asRecordDone);
        return;
    }
    FState.store(asReceive);
    int64_t wait = ServerActorAnswerTimeout.Milliseconds();
    if (InBarrier && CurrentDevice) {
        // The drive answers in order: the barrier's answer comes after those
        // still owed, each of which may take the time-out; a quiet drive
        // owes nothing that will come.
        const int64_t owed = CurrentDevice->Quiet() ? 0 : CurrentDevice->OwedAnswers() - 1;
        wait *= std::clamp<int64_t>(1 + owed, 1, ServerActorMaxTries);
    }
    DeadlineMs = NowMs() + wait;
    WaitForAnswer(InBarrier ? awBarrier : awAnswer, wait);
}

void TServerActor::StepReceive() {
    ReceiveBufferFromInputQueue();
    if (ReceiveBuffer.empty()) {
        // A wake-up before the deadline (the expiry of a wait that a dropped
        // frame had already renewed) is no time-out: the wait goes on.
        const int64_t left = DeadlineMs - NowMs();
        if (left > 0) {
            WaitForAnswer(InBarrier ? awBarrier : awAnswer, left);
            return;
        }
        MissedAnswer();
        return;
    }
    // An echo without a status byte, a frame of another command (the device
    // routes only this command's frames here, but a port driver may deliver
    // anything) or an answer that does not fit the request (a block of
    // another length: cut, lengthened, or another request's): not this
    // request's answer. It is dropped and the wait goes on.
    if (!AnswersSend(ReceiveBuffer)) {
        if (CurrentDevice)
            CurrentDevice->AnswerDiscarded(ReceiveBuffer, true);
        ReceiveBuffer.clear();
        const int64_t left = DeadlineMs - NowMs();
        if (left > 0) {
            WaitForAnswer(InBarrier ? awBarrier : awAnswer, left);
            return; // stays in asReceive
        }
        MissedAnswer();
        return;
    }
    OvraRes = static_cast<uint8_t>(ReceiveBuffer[1]);
    if (OvraRes == OvraResWaitLonger) {
        // The drive needs longer: wait again, by the third byte in units of a
        // second, or the long default for the 2-byte form. The drive answers
        // in order: its answer ends the wait, nothing later is owed.
        const int64_t wait = ReceiveBuffer.size() > 2
            ? static_cast<uint8_t>(ReceiveBuffer[2]) * ServerActorWaitLongerUnit.Milliseconds()
            : ServerActorWaitLongerDefault.Milliseconds();
        // The status poll may go on beside it (not beside a barrier or a
        // status read, nor through a port driver that makes the answers
        // itself).
        if (CurrentDevice && !InBarrier && !Rule->IsBarrier(SendBuffer) && CurrentDevice->BarrierPossible())
            CurrentDevice->LendForStatus();
        DeadlineMs = NowMs() + wait;
        WaitForAnswer(InBarrier ? awBarrier : awAnswer, wait);
        return; // stays in asReceive
    }
    if (CurrentDevice && CurrentDevice->AnswerTaken(ReceiveBuffer, Rule->IsBarrier(SendBuffer), NumberOfTries - 1) &&
        !InBarrier && !FinalBarrier && !Guarded) {
        // Just like the answer before it: it may be that answer's copy, and
        // this request's own answer still to come. The message closes with
        // a barrier, which shows it.
        for (TDeviceMark& m : Marks)
            if (m.Dev == CurrentDevice)
                m.Suspect = true;
    }
    if (FinalBarrier) {
        // Every answer of the message's requests is in.
        InBarrier = FinalBarrier = false;
        Marks[FinalMark].Checked = true;
        DiscardInputQueue();
        ReleaseCurrentService();
        ReleaseCurrentDevice();
        FState.store(asNextRecord);
        return;
    }
    if (InBarrier) {
        // In step: now the record's own request.
        InBarrier = false;
        Guarded = true;
        NumberOfTries = 0;
        ReleaseCurrentService();
        FState.store(asSend);
        return;
    }
    EndRecord();
}

bool TServerActor::SendBeside(const TRecord& R) {
    if (!R.Rule->IsBarrier(R.Frame))
        return false;
    TOvraDevicePtr dev = OvraDeviceList.DeviceWithIndex(R.Device);
    if (!dev || !dev->AssignBeside(FInputQueue, static_cast<uint8_t>(R.Frame[0])))
        return false;
    DiscardInputQueue();
    Beside = std::move(dev);
    SendBuffer = R.Frame;
    Rule = R.Rule;
    Service = static_cast<uint8_t>(SendBuffer[0]);
    NumberOfTries = 1;
    uint8_t res = 0;
    try {
        res = Beside->OutputBeside(SendBuffer);
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString("TServerActor.Send: ") + e.what());
        res = OvraResSendFailed;
    }
    if (res != 0) {
        // Not sent: it goes the ordinary way.
        EndBeside(true);
        return false;
    }
    FState.store(asBeside);
    const int64_t wait = ServerActorAnswerTimeout.Milliseconds();
    DeadlineMs = NowMs() + wait;
    WaitForAnswer(awAnswer, wait);
    return true;
}

void TServerActor::EndBeside(bool Answered) {
    if (Beside)
        Beside->ReleaseBeside(FInputQueue, Answered);
    Beside.reset();
    // Whatever else came was judged against the beside read.
    while (TMxMessage* msg = FInputQueue.GetMessage())
        TMxMessage::Free(msg);
}

void TServerActor::StepBeside() {
    ReceiveBufferFromInputQueue();
    if (ReceiveBuffer.empty() && DeadlineMs - NowMs() > 0) {
        WaitForAnswer(awAnswer, DeadlineMs - NowMs());
        return;
    }
    if (ReceiveBuffer.empty() || !AnswersSend(ReceiveBuffer) ||
        static_cast<uint8_t>(ReceiveBuffer[1]) == OvraResWaitLonger) {
        // The drive does not read its status out while it works (or not
        // so): the read waits for the device as any request.
        EndBeside(false);
        ReceiveBuffer.clear();
        NumberOfTries = 0;
        OvraRes = ObtainDevice(Device);
        FState.store(OvraRes != 0 ? asRecordDone : asSend);
        return;
    }
    OvraRes = static_cast<uint8_t>(ReceiveBuffer[1]);
    EndBeside(true);
    FState.store(asRecordDone);
}

void TServerActor::MissedAnswer() {
    ReceiveBuffer.clear();
    OvraRes = OvraResNoAnswer;
    // Its answer may still come, after the next request was written.
    if (CurrentDevice)
        CurrentDevice->MarkOutOfStep();
    if (NumberOfTries >= MaxTries) {
        if (CurrentDevice && (InBarrier || Rule->IsBarrier(SendBuffer)))
            CurrentDevice->MarkQuiet(ReceivedAtSend);
        InBarrier = false; // an unanswered barrier ends the record unsent
        if (FinalBarrier) {
            // Nothing more can be known: the reply goes as it is.
            FinalBarrier = false;
            Marks[FinalMark].Checked = true;
            ReleaseCurrentService();
            ReleaseCurrentDevice();
            FState.store(asNextRecord);
            return;
        }
        EndRecord();
    } else {
        ReleaseCurrentService();
        FState.store(asSend);
    }
}

void TServerActor::EndRecord() {
    // On a careful device a copy of this answer may still come: the next
    // request waits for a barrier.
    if (CurrentDevice && CurrentDevice->Careful())
        CurrentDevice->MarkOutOfStep();
    FState.store(asRecordDone);
}

void TServerActor::WaitForAnswer(TAnswerWaitKind Kind, int64_t Ms) {
    FTask->WaitFor(FInputQueue, Ms);
    std::shared_ptr<const TAnswerWaitWatcher> watcher;
    {
        std::lock_guard lock(FWatcherLock);
        watcher = FWatcher;
    }
    if (watcher)
        (*watcher)(Kind);
}

void TServerActor::WatchAnswerWaits(TAnswerWaitWatcher Watcher) {
    std::lock_guard lock(FWatcherLock);
    FWatcher = Watcher ? std::make_shared<const TAnswerWaitWatcher>(std::move(Watcher)) : nullptr;
}

void TServerActor::StepRecordDone() {
    if (FinalBarrier) {
        // The closing barrier could not be sent: the reply goes as it is.
        FinalBarrier = InBarrier = false;
        Marks[FinalMark].Checked = true;
        ReleaseCurrentService();
        ReleaseCurrentDevice();
        FState.store(asNextRecord);
        return;
    }
    TRecord& r = Records[Index];
    r.Result = OvraRes;
    r.Answer = OvraRes <= 0x7F || OvraRes == OvraResWithData ? ReceiveBuffer : MyAnsiString();
    if (Transfer && OvraRes != 0)
        TransferFailed = true;
    DiscardInputQueue(); // judged against this record's request, at its device
    ReleaseCurrentService();
    ReleaseCurrentDevice();
    FRecordsDone.fetch_add(1);
    ++Index;
    FState.store(asNextRecord);
}

void TServerActor::EndMessage() {
    // A message with a record sent while its device was not careful, during
    // which an answer came twice: one of its answers may be a copy.
    bool doubled = false;
    MyAnsiString name;
    for (const TDeviceMark& m : Marks)
        if (m.Unguarded && m.Dev->DoubledAnswers() != m.DoubledAtStart) {
            doubled = true;
            name = m.Dev->DeviceName();
        }
    if (!doubled) {
        // A message of several records sent while the device was not
        // careful, or one whose answer was just like the one before: a copy
        // taken for one of them would show only as the last one's real
        // answer coming on top. The barrier's answer comes after it.
        for (size_t i = 0; i < Marks.size(); ++i)
            if ((Records.size() > 1 || Marks[i].Suspect) && Marks[i].Unguarded && !Marks[i].Checked &&
                !Marks[i].Dev->Careful() && !Marks[i].Dev->Quiet() && Marks[i].Dev->BarrierPossible()) {
                FinalBarrier = true;
                FinalMark = i;
                NumberOfTries = 0;
                ReceiveBuffer.clear();
                OvraRes = ObtainDevice(Marks[i].Device);
                if (OvraRes != 0) {
                    FinalBarrier = false;
                    Marks[i].Checked = true;
                    FState.store(asNextRecord);
                    return;
                }
                FState.store(asSend);
                return;
            }
    }
    if (!doubled) {
        WriteReply();
        FState.store(asReply);
        return;
    }
    const bool repeatable = std::all_of(Records.begin(), Records.end(),
                                        [](const TRecord& r) { return r.Rule->MayRepeat(r.Frame); });
    if (repeatable && Attempt < ServerActorMessageAttempts) {
        // The device is careful now: every request goes out in step.
        ++Attempt;
        LogInfo(name + ": a message met doubled answers and is executed again");
        Index = 0;
        TransferFailed = false;
        for (TDeviceMark& m : Marks) {
            m.DoubledAtStart = m.Dev->DoubledAnswers();
            m.Unguarded = m.Checked = m.Suspect = false;
        }
        FState.store(asNextRecord);
        return;
    }
    LogWarning(name + ": the drive or link doubles answers: " +
               (repeatable ? "a message met them again and again" : "a message that may not be repeated met them"));
    for (TRecord& r : Records) {
        r.Result = OvraResDoubledAnswers;
        r.Answer.clear();
    }
    WriteReply();
    FState.store(asReply);
}

uint8_t TServerActor::ObtainDevice(int32_t AIndex) {
    if (CurrentDevice)
        return OvraResBookkeeping;
    TOvraDevicePtr dev = OvraDeviceList.DeviceWithIndex(AIndex);
    if (!dev)
        return OvraResNoDevice;
    CurrentDevice = std::move(dev);
    CurrentDevice->ObtainDevice(*FTask, MxInfinite);
    return 0;
}

void TServerActor::ReleaseCurrentDevice() {
    if (!CurrentDevice)
        return;
    TOvraDevicePtr dev = std::move(CurrentDevice);
    CurrentDevice.reset();
    if (dev->IsOwner(*FTask))
        dev->ReleaseDevice(*FTask);
}

uint8_t TServerActor::AssignService(uint8_t ServiceId) {
    if (!CurrentDevice)
        return OvraResBookkeeping;
    if (CurrentService != -1)
        return OvraResBookkeeping;
    CurrentDevice->AssignCurrentService(FInputQueue, ServiceId, Rule);
    CurrentService = ServiceId;
    return 0;
}

void TServerActor::ReleaseCurrentService() {
    if (CurrentDevice && CurrentService != -1) {
        CurrentService = -1;
        CurrentDevice->ReleaseCurrentService(FInputQueue);
    }
    CurrentService = -1;
}

uint8_t TServerActor::SendBufferToCurrentDevice() {
    if (!CurrentDevice)
        return OvraResBookkeeping;
    return CurrentDevice->Output(*FTask, SendBuffer);
}

void TServerActor::ReceiveBufferFromInputQueue() {
    ReceiveBuffer.clear();
    if (TMxMessage* msg = FInputQueue.GetMessage()) {
        ReceiveBuffer = msg->GetText();
        TMxMessage::Free(msg);
    }
}

void TServerActor::DiscardInputQueue() {
    while (TMxMessage* msg = FInputQueue.GetMessage()) {
        // A frame that cannot answer the request it came for (a cut or split
        // answer) is no other request's answer either.
        if (CurrentDevice)
            CurrentDevice->AnswerDiscarded(msg->GetText(), !AnswersSend(msg->GetText()));
        TMxMessage::Free(msg);
    }
}

} // namespace vo
