#include "comm/ServActr.h"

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
        case asLateAnswers: StepLateAnswers(); break;
        case asSettle: StepSettle(); break;
        default: FState.store(asIdle); break;
        }
    } catch (const std::exception& e) {
        // A step never leaves a record half done: the record ends with the
        // bookkeeping result, the device is released and the actor goes on.
        LogInfo(MyAnsiString(e.what()) + " - " + FTask->Caption());
        const uint8_t s = FState.load();
        if (s == asLateAnswers) {
            FState.store(asRecordDone); // the record's result stands
        } else if (s == asSettle) {
            ReleaseCurrentService();
            ReleaseCurrentDevice();
            ++Index;
            FState.store(asNextRecord);
        } else if (s == asSend || s == asReceive) {
            OvraRes = OvraResBookkeeping;
            ReceiveBuffer.clear();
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

bool AnswerFitsRequest(const MyAnsiString& Request, const MyAnsiString& Answer) {
    if (Request.empty() || Answer.size() < 2)
        return true;
    if (IsBlockReadCommand(static_cast<uint8_t>(Request[0])) && Answer[1] == 0)
        return Answer.size() == 2 + static_cast<size_t>(static_cast<uint8_t>(Request.back()));
    return true;
}

namespace {

// Whether Frame can be the answer to Request: the request's command with a
// status, fitting it (AnswerFitsRequest).
bool AnswersRequest(const MyAnsiString& Request, const MyAnsiString& Frame) {
    return Frame.size() >= 2 && !Request.empty() && Frame[0] == Request[0] && AnswerFitsRequest(Request, Frame);
}

} // namespace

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
    Transfer = !Records.empty();
    for (const TRecord& r : Records)
        if (!IsBlockCommand(static_cast<uint8_t>(r.Frame[0])) || r.Device != Records[0].Device)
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
        WriteReply();
        FState.store(asReply);
        return;
    }
    const TRecord& r = Records[Index];
    Pattern = r.Pattern;
    Device = r.Device;
    SendBuffer = r.Frame;
    Service = static_cast<uint8_t>(SendBuffer[0]);
    ReceiveBuffer.clear();
    NumberOfTries = 0;
    AnswersSeen = 0;
    if (Transfer && Index == 0) {
        TransferFailed = false;
        LongestAnswerMs = 0;
    }
    if (Transfer && TransferFailed) {
        OvraRes = OvraResTransferEnded;
        FState.store(asRecordDone);
        return;
    }
    OvraRes = ObtainDevice(Device);
    if (OvraRes != 0) {
        FState.store(asRecordDone);
        return;
    }
    FState.store(asSend); // runs when the task owns the device's semaphore
}

void TServerActor::StepSend() {
    if (NumberOfTries == 0 && CurrentDevice) {
        SurplusAtRecord = CurrentDevice->SurplusAnswers();
        ReceivedAtRecord = CurrentDevice->FramesReceived();
        // While the drive is silent a record is sent once: a drive that
        // answers again answers it, one that does not costs one time-out and
        // gives "no answer", whether the record was asked for before the
        // silence was found or after. A drive that dropped only the request
        // before (an address it ignores) answers this one: one unanswered
        // request is no lost drive.
        MaxTries = CurrentDevice->SilentSince() != 0 ? 1 : ServerActorMaxTries;
        if (Transfer && Index == 0)
            ConflictsAtStart = CurrentDevice->ConflictingAnswers();
    }
    ++NumberOfTries;
    // Whatever is still queued came before this send was written (a late or
    // a doubled answer): it must never be taken for its answer.
    DiscardInputQueue();
    ReceiveBuffer.clear();
    OvraRes = AssignService(Service);
    if (OvraRes != 0) {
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
        FState.store(asRecordDone);
        return;
    }
    FState.store(asReceive);
    SentAtMs = NowMs();
    DeadlineMs = SentAtMs + ServerActorAnswerTimeout.Milliseconds();
    WaitForAnswer(awAnswer, ServerActorAnswerTimeout.Milliseconds());
}

void TServerActor::StepReceive() {
    ReceiveBufferFromInputQueue();
    if (ReceiveBuffer.empty()) {
        // A wake-up before the deadline (the expiry of a wait that a dropped
        // frame had already renewed) is no time-out: the wait goes on.
        const int64_t left = DeadlineMs - NowMs();
        if (left > 0) {
            WaitForAnswer(awAnswer, left);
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
    if (!AnswersRequest(SendBuffer, ReceiveBuffer)) {
        if (CurrentDevice)
            CurrentDevice->AnswerDiscarded(ReceiveBuffer, true);
        ReceiveBuffer.clear();
        const int64_t left = DeadlineMs - NowMs();
        if (left > 0) {
            WaitForAnswer(awAnswer, left);
            return; // stays in asReceive
        }
        MissedAnswer();
        return;
    }
    OvraRes = static_cast<uint8_t>(ReceiveBuffer[1]);
    if (OvraRes == OvraResWaitLonger) {
        // The drive needs longer: wait again, by the third byte in units of a
        // second, or the long default for the 2-byte form.
        const int64_t wait = ReceiveBuffer.size() > 2
            ? static_cast<uint8_t>(ReceiveBuffer[2]) * ServerActorWaitLongerUnit.Milliseconds()
            : ServerActorWaitLongerDefault.Milliseconds();
        DeadlineMs = NowMs() + wait;
        WaitForAnswer(awAnswer, wait);
        return; // stays in asReceive
    }
    ++AnswersSeen;
    if (CurrentDevice)
        CurrentDevice->AnswerTaken(ReceiveBuffer);
    LongestAnswerMs = std::max(LongestAnswerMs, NowMs() - SentAtMs);
    EndRecord();
}

void TServerActor::MissedAnswer() {
    ReceiveBuffer.clear();
    OvraRes = OvraResNoAnswer;
    if (NumberOfTries >= MaxTries) {
        EndRecord();
    } else {
        ReleaseCurrentService();
        FState.store(asSend);
    }
}

void TServerActor::EndRecord() {
    // Answers of this record's sends already thrown away (received before a
    // send or not fitting) are owed no more.
    const uint64_t thrown = CurrentDevice ? CurrentDevice->SurplusAnswers() - SurplusAtRecord : 0;
    if (CurrentDevice && OvraRes == OvraResNoAnswer && NumberOfTries >= MaxTries)
        CurrentDevice->MarkSilent(ReceivedAtRecord);
    AnswersOwed = NumberOfTries - AnswersSeen - static_cast<int32_t>(std::min<uint64_t>(thrown, NumberOfTries));
    // Also a drive that sent nothing at all meanwhile may only be busy: its
    // answers may still come (a drive busy for longer than the tries), and
    // they must not be taken for the next request's.
    if (AnswersOwed <= 0) {
        FState.store(asRecordDone);
        return;
    }
    // Sent more often than answered: the answers still owed may come now,
    // and nothing in them tells them from the answer to the next request of
    // this command. Keep the command and drop them as they come.
    CurrentDevice->AwaitLateAnswers();
    FState.store(asLateAnswers);
    WaitForAnswer(awLateAnswers, ServerActorLateAnswerWait.Milliseconds());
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

void TServerActor::StepLateAnswers() {
    TMxMessage* msg = FInputQueue.GetMessage();
    if (!msg) {
        FState.store(asRecordDone); // none came in time: taken as lost
        return;
    }
    const MyAnsiString frame = msg->GetText();
    TMxMessage::Free(msg);
    FLateDropped.fetch_add(1);
    if (!(frame.size() > 1 && static_cast<uint8_t>(frame[1]) == OvraResWaitLonger))
        --AnswersOwed;
    if (AnswersOwed <= 0) {
        FState.store(asRecordDone);
        return;
    }
    WaitForAnswer(awLateAnswers, ServerActorLateAnswerWait.Milliseconds());
}

void TServerActor::StepRecordDone() {
    TRecord& r = Records[Index];
    r.Result = OvraRes;
    r.Answer = OvraRes <= 0x7F || OvraRes == OvraResWithData ? ReceiveBuffer : MyAnsiString();
    if (Transfer && OvraRes != 0)
        TransferFailed = true;
    if (Transfer && !TransferFailed && CurrentDevice) {
        const bool last = Index + 1 == Records.size();
        const bool doubling = CurrentDevice->SurplusWithin(ServerActorDoubledMemory.Milliseconds());
        if (last || doubling) {
            // Settle with the device held.
            int64_t settle = std::max(ServerActorSettleFloor.Milliseconds(), 2 * LongestAnswerMs);
            if (doubling)
                settle = std::max(settle, ServerActorDoubledSettle.Milliseconds());
            FState.store(asSettle);
            if (settle > 0)
                FTask->WaitFor(FInputQueue, settle);
            return;
        }
    }
    ReleaseCurrentService();
    ReleaseCurrentDevice();
    FRecordsDone.fetch_add(1);
    ++Index;
    FState.store(asNextRecord);
}

void TServerActor::StepSettle() {
    // The settle's wait ended (nothing is routed here any more: frames of
    // the command count at the device).
    DiscardInputQueue();
    EndSettle();
}

void TServerActor::EndSettle() {
    const bool conflicts = CurrentDevice && CurrentDevice->ConflictingAnswers() != ConflictsAtStart;
    const MyAnsiString name = CurrentDevice ? CurrentDevice->DeviceName() : MyAnsiString();
    ReleaseCurrentService();
    ReleaseCurrentDevice();
    FRecordsDone.fetch_add(1);
    if (!conflicts) {
        ++Index;
        FState.store(asNextRecord);
        return;
    }
    if (Attempt < ServerActorTransferAttempts) {
        // An answer taken for one of its requests may have been another
        // request's: the whole transfer again.
        ++Attempt;
        LogInfo(name + ": a block transfer met doubled answers and is executed again");
        Index = 0;
        FState.store(asNextRecord);
        return;
    }
    LogWarning(name + ": the drive or link doubles answers: a block transfer failed " +
               std::to_string(ServerActorTransferAttempts) + " times");
    for (TRecord& r : Records) {
        r.Result = OvraResDoubledAnswers;
        r.Answer.clear();
    }
    Index = Records.size();
    FState.store(asNextRecord);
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
    CurrentDevice->AssignCurrentService(FInputQueue, ServiceId);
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
            CurrentDevice->AnswerDiscarded(msg->GetText(), !AnswersRequest(SendBuffer, msg->GetText()));
        TMxMessage::Free(msg);
    }
}

} // namespace vo
