#include "comm/ServActr.h"

#include <optional>

#include "comm/QpCustom.h"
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
        CurrentDevice->AwaitStatus(*FTask, false);
        AbandonSend();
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
        case asBeside: StepBeside(); break;
        case asSettle: StepSettle(); break;
        case asProbe: StepProbe(); break;
        default: FState.store(asIdle); break;
        }
    } catch (const std::exception& e) {
        // A step never leaves a record half done: the record (or the values
        // of a window being closed) ends with the bookkeeping result, and
        // the actor goes on.
        LogInfo(MyAnsiString(e.what()) + " - " + FTask->Caption());
        try {
            const uint8_t s = FState.load();
            if (s == asBeside) {
                EndBeside(false);
                OvraRes = OvraResBookkeeping;
                ReceiveBuffer.clear();
                EndRecord();
            } else if (s == asSend || s == asReceive) {
                // A send whose answer was awaited: that answer still comes,
                // and is its send's (never one no request took).
                AbandonSend();
                OvraRes = OvraResBookkeeping;
                ReceiveBuffer.clear();
                if (Phase == TPhase::Closing)
                    FailWindow(OvraResBookkeeping);
                else if (Phase == TPhase::Settling)
                    EndSettling();
                else if (Index < Records.size())
                    EndRecord();
                else
                    FState.store(asNextRecord);
            } else if (s == asNextRecord) {
                EndWithError(e.what());
            } else if (s == asReply) {
                FState.store(asIdle);
            } else if (s == asSettle || s == asProbe) {
                FState.store(asNextRecord);
            }
        } catch (const std::exception& e2) {
            LogInfo(MyAnsiString(e2.what()) + " - " + FTask->Caption());
            EndSegment();
            Index = Records.size();
            FState.store(asReply);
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

bool IsValue(uint8_t Result) {
    return Result <= 0x7F || Result == OvraResWithData;
}

// Ids of the records that change a drive, unique among all actors (the
// device's write journal tells them apart by it).
std::atomic<uint64_t> GWriteIds{0};

// What a record's result tells of the drive's value: taken, refused (the
// drive answered and kept what it held), or not known (no answer, answers
// not proven, or stopped on the program's side after a send went out).
TWriteJournal::TOutcome WriteOutcome(uint8_t Result) {
    if (Result == 0)
        return TWriteJournal::TOutcome::Done;
    if (OvraResWriteUnknown(Result) || OvraResNotSent(Result) || Result == OvraResWaitLonger)
        return TWriteJournal::TOutcome::Unknown;
    return TWriteJournal::TOutcome::Refused;
}

// Whether a record ended with the drive's refusal: an answer came, and
// its result is a status the drive refuses with.
bool DriveRefused(bool Answered, uint8_t Result) {
    return Answered && WriteOutcome(Result) == TWriteJournal::TOutcome::Refused;
}

// What may go to a drive shown lost: the status read that probes it, and
// the login and logout of the connection.
bool MayProbe(const MyAnsiString& Frame) {
    if (Frame.empty())
        return false;
    const auto command = static_cast<uint8_t>(Frame[0]);
    return command == 0x01 || command == 0x02 || IsStatusRead(Frame);
}

} // namespace

bool TServerActor::HeldForLogout(const TOvraDevice& Device, const TRecord& R) {
    const bool logout = !R.Frame.empty() && static_cast<uint8_t>(R.Frame[0]) == 0x02;
    return Device.LoggingOut() && !logout;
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
    TransferFailed = false;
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
            if ((pattern & 0xFF) == 0)
                return;
            // Read in place; a record that cannot be read leaves (below).
            TRecord& r = Records.emplace_back();
            r.Pattern = static_cast<uint8_t>(pattern & 0xFF);
            r.Device = MsgGetInt(MessageReader);
            r.Frame = MsgGetStr(MessageReader);
            if (r.Frame.empty())
                throw EMessageFormatError("TServerActor.Execute: record without frame");
            // The size of the answer's data, where the record tells it.
            if (const MyAnsiString min = MessageReader.GetParameter(); !min.empty()) {
                r.Size.Min = MsgTextToInt(min);
                r.Size.Max = MsgGetInt(MessageReader);
                // Then, where the record says so, its flags: 1, a write
                // whose value starts an action (never written again).
                if (const MyAnsiString flags = MessageReader.GetParameter(); !flags.empty())
                    r.StartsAction = (MsgTextToInt(flags) & OvraRecordStartsAction) != 0;
            }
            r.Rule = RuleOfPattern(r.Pattern);
        }
    } catch (const std::exception& e) {
        if (!Records.empty() && !Records.back().Rule)
            Records.pop_back(); // the one that could not be read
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
    EndSegment();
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
        if (r.Internal)
            continue;
        MessageWriter.PutCommand(MsgIntToText(r.Pattern));
        MsgPutInt(MessageWriter, r.Result);
        if (IsValue(r.Result)) {
            MsgPutStr(MessageWriter, r.Answer);
        } else if (r.Result == OvraResHeldOther) {
            MsgPutStr(MessageWriter, r.Back ? r.Back->HeldData : MyAnsiString());
            MsgPutStr(MessageWriter, r.Back ? r.Back->WrittenData : MyAnsiString());
            MsgPutStr(MessageWriter, r.Back ? r.Back->Why : MyAnsiString());
        }
    }
    if (ReadFailed) {
        MessageWriter.PutCommand(OvraReplyError);
        MessageWriter.PutParameter(ParameterText(ReadError));
    }
}

void TServerActor::StepNextRecord() {
    if (CurrentDevice) {
        // The segment's device is held: its next record, or its end.
        if (Index < SegEnd && !(Transfer && TransferFailed)) {
            // A link that copies: its copies of the last answer pass first.
            if (!Settled && WindowOpen && Index > WindowFirst && CurrentDevice->CopyWaitMs() > 0) {
                Settle(false);
                return;
            }
            Settled = false;
            Phase = TPhase::Record;
            NumberOfTries = 0;
            FState.store(asSend);
            return;
        }
        for (; Index < SegEnd; ++Index) // a transfer ended: the rest is not sent
            Records[Index].Result = OvraResTransferEnded;
        // The window closes with a barrier when it holds an answer to prove.
        if (WindowOpen && (Proof == TProof::Whole || Proof == TProof::InOrder) && WindowNeedsProof()) {
            StartClosing();
            return;
        }
        EndSegment();
    }
    if (Index >= Records.size()) {
        WriteReply();
        FState.store(asReply);
        return;
    }
    // The next segment: the records of one device in a row.
    const TRecord& r = Records[Index];
    SegStart = Index;
    SegEnd = Index + 1;
    while (SegEnd < Records.size() && Records[SegEnd].Device == r.Device)
        ++SegEnd;
    Attempt = 1;
    Settled = false;
    Proof = TProof::Unset;
    Phase = TPhase::Record;
    NumberOfTries = 0;
    ReceiveBuffer.clear();
    if (Transfer && TransferFailed) {
        for (; Index < SegEnd; ++Index)
            Records[Index].Result = OvraResTransferEnded;
        FState.store(asNextRecord);
        return;
    }
    // A drive being logged out: what was queued for it before goes no
    // more (the device is not even waited for).
    if (const TOvraDevicePtr dev = OvraDeviceList.DeviceWithIndex(r.Device);
        dev && std::all_of(Records.begin() + static_cast<std::ptrdiff_t>(SegStart), Records.begin() + static_cast<std::ptrdiff_t>(SegEnd), [&](const TRecord& R) { return HeldForLogout(*dev, R); })) {
        for (; Index < SegEnd; ++Index) {
            Records[Index].Result = OvraResLoggedOut;
            FRecordsDone.fetch_add(1);
        }
        if (Transfer)
            TransferFailed = true;
        FState.store(asNextRecord);
        return;
    }
    const bool statusAlone = SegEnd - SegStart == 1 && IsStatusRead(r.Frame);
    if (statusAlone && SendBeside(r))
        return;
    OvraRes = ObtainDevice(r.Device, statusAlone);
    if (OvraRes != 0) {
        for (; Index < SegEnd; ++Index) {
            Records[Index].Result = OvraRes;
            FRecordsDone.fetch_add(1);
        }
        CurrentDevice.reset();
        FState.store(asNextRecord);
        return;
    }
    FState.store(asSend); // runs when the task owns the device's semaphore
}

void TServerActor::StepSend() {
    if (NumberOfTries == 0 && Phase == TPhase::Record && Index == SegStart && !WindowOpen) {
        // The segment's first send: the device is the task's now, or a
        // status read's wait for it ended because its holder was answered
        // "wait longer" (it goes beside that request).
        CurrentDevice->AwaitStatus(*FTask, false);
        if (!CurrentDevice->IsOwner(*FTask)) {
            CurrentDevice.reset();
            FState.store(asNextRecord);
            return;
        }
    }
    if (Phase == TPhase::Record && NumberOfTries == 0 && HeldForLogout(*CurrentDevice, Records[Index])) {
        // The logout began while the record waited its turn: it does not
        // go; a write sent before and not proven stays unknown.
        OvraRes = Records[Index].Sends == 0 ? OvraResLoggedOut : OvraResNoAnswer;
        ReceiveBuffer.clear();
        EndRecord();
        return;
    }
    if (CurrentDevice->ShownLost() && !ProbeWindow) {
        // A drive shown lost gets its status probes alone: nothing else goes
        // to it (its answer would be one owed long ago), and a window opened
        // before ends unproven.
        if (Phase == TPhase::Opening) {
            // The record itself instead, as a probe or not at all.
            ReleaseCurrentService();
            Phase = TPhase::Record;
            NumberOfTries = 0;
        }
        if (Phase == TPhase::Record && !MayProbe(Records[Index].Frame)) {
            // Not sent, or sent before and left unanswered (a write to read
            // back went out in an execution before).
            OvraRes = NumberOfTries == 0 && Records[Index].Sends == 0 ? OvraResLinkLost : OvraResNoAnswer;
            ReceiveBuffer.clear();
            EndRecord();
            return;
        }
        if (Phase == TPhase::Closing) {
            FailWindow(OvraResUnconfirmed);
            return;
        }
        if (Phase == TPhase::Settling) {
            EndSettling();
            return;
        }
    }
    if (Phase == TPhase::Record && CurrentDevice->ShownLost()) {
        // The probes go one a second at most, without a barrier before
        // them: its answer would come late with the rest, and a drive that
        // stalled long would meet tags sent before. Answered while the
        // drive owes answers, a probe is proven by a barrier after it (its
        // answer may be an older probe's).
        if (Proof == TProof::Unset)
            Proof = !CurrentDevice->BarrierPossible() ? TProof::None
                : CurrentDevice->Careful()            ? TProof::Whole
                                                      : TProof::InOrder;
        if (NumberOfTries == 0 && !WindowOpen)
            ProbeWindow = Proof != TProof::None;
        if (const int64_t due = CurrentDevice->ProbeDueInMs(); due > 0) {
            DeadlineMs = NowMs() + due;
            FState.store(asProbe);
            WaitForAnswer(awAnswer, due);
            return;
        }
    }
    // What a copied request may have undone is read back before the next
    // window; a write to verify reads back first (PrepareRecord; most
    // records need neither, which two flags tell).
    if (NumberOfTries == 0 && Phase == TPhase::Record &&
        (Records[Index].Verify || Records[Index].NameOnly || (!WindowOpen && CurrentDevice->RedoDue())) &&
        !CurrentDevice->ShownLost() && !PrepareRecord())
        return;
    // Whatever is still queued came for the send before (a late or a
    // doubled answer, judged against that send): it must never be taken for
    // this send's answer.
    DiscardInputQueue();
    if (NumberOfTries == 0) {
        if (Phase == TPhase::Record) {
            // A link whose copies come only after later answers: each
            // record in a window of its own, the settling barriers after it
            // (two records of one window would meet each other's copies).
            if (Proof == TProof::Unset)
                Proof = !CurrentDevice->BarrierPossible()   ? TProof::None
                    : !CurrentDevice->Careful()             ? TProof::InOrder
                    : CurrentDevice->SettlingBarriers() > 0 ? TProof::PerRecord
                                                            : TProof::Whole;
            // An earlier answer may still come: first a barrier. A record
            // proven in a window needs none for frames that came before it
            // was written (they cannot be taken for its answer), only for
            // the drive's late answers still owed.
            const bool proven = Proof == TProof::PerRecord || Proof == TProof::Whole;
            if (CurrentDevice->ShownLost())
                Records[Index].Owed = CurrentDevice->OutOfStep(); // a probe: proven after it
            else if (Proof != TProof::None && CurrentDevice->OutOfStep() &&
                     (!proven || CurrentDevice->OwedAnswers() > 0))
                Phase = TPhase::Opening;
        }
        if (Phase != TPhase::Record) {
            // A quiet drive gets one barrier; else a barrier left unanswered
            // goes again, under a new tag.
            MaxTries = CurrentDevice->Quiet() ? 1 : ServerActorMaxTries;
        } else {
            const TRecord& r = Records[Index];
            SendFit = r.Fit();
            SendBuffer = r.Frame;
            // A status read to a drive that left one unanswered and has sent
            // nothing since goes once.
            MaxTries = IsStatusRead(SendBuffer) && CurrentDevice->Quiet() ? 1 : ServerActorMaxTries;
            if (Proof != TProof::None && !WindowOpen) {
                WindowOpen = true;
                WindowFirst = Index;
                Window.Open();
                WindowRefusals.clear();
                WindowLateAt = CurrentDevice->Counts().Late;
                WindowChangesAt = CurrentDevice->ChangeAnswers();
                CurrentDevice->OpenWindow();
            }
            Window.AddRecord(r.Frame, LinkStamp()); // before its first write
            if (RequestChangesDrive(r.Frame)) {
                TRecord& w = Records[Index];
                ++w.Sends;
                if (w.Id == 0)
                    w.Id = GWriteIds.fetch_add(1) + 1;
                if (!w.HasChecks() && !w.Internal)
                    w.ReadBack().Checks = WriteChecks(w.Frame, CurrentDevice->Widths());
            }
        }
        Service = static_cast<uint8_t>(Phase != TPhase::Record ? 0x36 : SendBuffer[0]);
    }
    if (Phase != TPhase::Record) {
        SendBuffer = CurrentDevice->NextBarrier(SendFit, BarrierExclusions());
        Service = static_cast<uint8_t>(SendBuffer[0]);
        FBarriers.fetch_add(1);
    }
    ReceivedAtSend = CurrentDevice->FramesReceived();
    if (NumberOfTries == 0)
        ReceivedAtFirstSend = ReceivedAtSend;
    if (NumberOfTries > 0 && Phase == TPhase::Record)
        Window.SentAgain();
    // Each send of a change: a copy of it may come up to the copy time later.
    if (Phase == TPhase::Record && Records[Index].Id != 0)
        CurrentDevice->WriteSent(Records[Index].Id, SendBuffer, Records[Index].StartsAction);
    else if (Phase == TPhase::Record && !SendBuffer.empty() && static_cast<uint8_t>(SendBuffer[0]) == 0x01)
        CurrentDevice->WriteSent(0, SendBuffer, false); // a login may change values by itself
    ++NumberOfTries;
    ReceiveBuffer.clear();
    OvraRes = AssignService(Service);
    if (OvraRes == 0) {
        try {
            OvraRes = SendBufferToCurrentDevice();
        } catch (const std::exception& e) {
            LogInfo(MyAnsiString("TServerActor.Send: ") + e.what());
            OvraRes = OvraResSendFailed;
        }
        if (OvraRes != 0)
            CurrentDevice->MarkOutOfStep();
    }
    if (OvraRes != 0) {
        if (Phase == TPhase::Closing)
            FailWindow(OvraRes);
        else if (Phase == TPhase::Settling)
            EndSettling();
        else
            EndRecord(); // an opening barrier not sent: neither is the record
        return;
    }
    Awaiting = true;
    // A send that follows one left unanswered: a status read may go beside
    // it, so that a silent drive is told by the status poll within two
    // waits, not after the tries of every request in line before the poll.
    if (!IsStatusRead(SendBuffer) && CurrentDevice->OwedAnswers() > 0 && CurrentDevice->BarrierPossible())
        CurrentDevice->LendForStatus(true);
    FState.store(asReceive);
    int64_t wait = ServerActorAnswerTimeout.Milliseconds();
    if (Phase != TPhase::Record) {
        // The drive answers in order: the barrier's answer comes after those
        // still owed, each of which may take the time-out; a quiet drive
        // owes nothing that will come.
        const int64_t owed = CurrentDevice->Quiet() ? 0 : CurrentDevice->OwedAnswers();
        if (NumberOfTries == 1)
            wait *= std::clamp<int64_t>(1 + owed, 1, ServerActorMaxTries);
    }
    DeadlineMs = NowMs() + wait;
    WaitForAnswer(Phase != TPhase::Record ? awBarrier : awAnswer, wait);
}

void TServerActor::StepReceive() {
    const TAnswerWaitKind kind = Phase != TPhase::Record ? awBarrier : awAnswer;
    ReceiveBufferFromInputQueue();
    if (ReceiveBuffer.empty() || !SendFit.Fits(ReceiveBuffer)) {
        // Nothing yet, or a frame that cannot answer the request (an echo
        // without status, another command, a size the request does not
        // ask for: cut, lengthened, or another request's): dropped, and the
        // wait goes on. A wake-up before the deadline is no time-out.
        if (!ReceiveBuffer.empty())
            CurrentDevice->AnswerDiscarded(ReceiveBuffer, ReceiveStamp);
        ReceiveBuffer.clear();
        const int64_t left = DeadlineMs - NowMs();
        if (left > 0) {
            WaitForAnswer(kind, left);
            return;
        }
        MissedAnswer();
        return;
    }
    OvraRes = static_cast<uint8_t>(ReceiveBuffer[1]);
    if (OvraRes == OvraResWaitLonger) {
        // The drive needs longer: wait again, by the third byte in units of a
        // second, or the long default for the 2-byte form. The status poll
        // may go on beside it (not beside a barrier or a status read, nor
        // through a port driver that makes the answers itself).
        const int64_t wait = TDeviceDriver::WaitLongerMs(ReceiveBuffer);
        CurrentDevice->WaitLongerTaken(ReceiveBuffer);
        if (Phase == TPhase::Record && !IsStatusRead(SendBuffer) && CurrentDevice->BarrierPossible())
            CurrentDevice->LendForStatus();
        DeadlineMs = NowMs() + wait;
        WaitForAnswer(kind, wait);
        return;
    }
    Awaiting = false;
    if (Phase == TPhase::Record) {
        Records[Index].Suspect = CurrentDevice->AnswerTaken(ReceiveBuffer, SendFit, ReceiveStamp);
        Window.Taken(ReceiveBuffer);
        EndRecord();
        return;
    }
    // A barrier's answer: no earlier answer can come any more (a barrier of
    // two reads: once its second one is answered).
    if (!CurrentDevice->BarrierAnswered(ReceiveBuffer, Phase == TPhase::Settling, ReceiveStamp)) {
        // The second read goes as the same send of the barrier: a link that
        // loses every second read still ends the barrier after three.
        ReleaseCurrentService();
        --NumberOfTries;
        FState.store(asSend);
        return;
    }
    ReleaseCurrentService();
    if (WindowOpen) {
        DrainWindow(ReceiveStamp, Phase == TPhase::Closing);
        if (Phase == TPhase::Opening)
            Window.Drained(ReceiveStamp);
    }
    if (Phase == TPhase::Closing) {
        EvaluateWindow();
        return;
    }
    if (Phase == TPhase::Settling) {
        if (--SettleLeft > 0) {
            NumberOfTries = 0;
            FState.store(asSend);
        } else {
            EndSettling();
        }
        return;
    }
    // In step: now the record's own request.
    Phase = TPhase::Record;
    NumberOfTries = 0;
    FState.store(asSend);
}

void TServerActor::MissedAnswer() {
    ReceiveBuffer.clear();
    OvraRes = OvraResNoAnswer;
    // Its answer may still come, after the next request was written.
    Awaiting = false;
    CurrentDevice->SendUnanswered(SendFit);
    ReleaseCurrentService();
    // A status read that met silence twice (nothing at all came from the
    // drive since its first send) goes no third time: the drive is told lost
    // within two waits, as when a request's next send takes a status read
    // beside it, whatever views read it or none.
    if (Phase == TPhase::Record && IsStatusRead(SendBuffer) && NumberOfTries >= 2 &&
        CurrentDevice->FramesReceived() == ReceivedAtFirstSend)
        MaxTries = std::min(MaxTries, NumberOfTries);
    if (NumberOfTries < MaxTries) {
        FState.store(asSend);
        return;
    }
    if (Phase != TPhase::Record || IsStatusRead(SendBuffer))
        CurrentDevice->MarkQuiet(ReceivedAtSend);
    if (Phase == TPhase::Closing)
        FailWindow(OvraResUnconfirmed); // nothing proves the values
    else if (Phase == TPhase::Settling)
        EndSettling(); // the window was proven already
    else
        EndRecord(); // an unanswered opening barrier: the record is not sent
}

void TServerActor::EndRecord() {
    TRecord& r = Records[Index];
    r.Result = OvraRes;
    r.AnswerStamp = ReceiveBuffer.empty() ? 0 : ReceiveStamp;
    r.Answered = !ReceiveBuffer.empty();
    r.Answer = IsValue(OvraRes) ? ReceiveBuffer : MyAnsiString();
    if (Transfer && OvraRes != 0 && !r.Internal)
        TransferFailed = true;
    DiscardInputQueue(); // judged against this record's request, at its device
    ReleaseCurrentService();
    FRecordsDone.fetch_add(1);
    ++Index;
    Phase = TPhase::Record;
    if (WindowOpen && Proof == TProof::PerRecord) {
        // A window of this record alone, closed by a barrier when it took
        // an answer.
        if (WindowNeedsProof()) {
            StartClosing();
            return;
        }
        CloseWindow();
    }
    // Outside a window its outcome is final (a window tells its records'
    // once it is proven).
    if (!WindowOpen)
        ResolveWrites(Index - 1, Index);
    FState.store(asNextRecord);
}

void TServerActor::InsertRecords(size_t At, std::vector<TRecord> Recs) {
    const size_t n = Recs.size();
    Records.insert(Records.begin() + static_cast<std::ptrdiff_t>(At), std::make_move_iterator(Recs.begin()),
                   std::make_move_iterator(Recs.end()));
    if (SegEnd >= At)
        SegEnd += n;
}

void TServerActor::ResolveWrites(size_t From, size_t To) {
    if (!CurrentDevice)
        return;
    for (size_t i = From; i < To && i < Records.size(); ++i) {
        TRecord& r = Records[i];
        if (r.Back && !r.Back->SentOver.empty()) {
            // Sent again by the program over a value another writer may
            // have set: told with both values, once.
            const MyAnsiString line = CurrentDevice->SentOverLine(r.Frame, r.Back->SentOver, r.Result);
            r.Back->SentOver.clear();
            LogWarning(CurrentDevice->DeviceName() + ": " + line);
            CurrentDevice->TellRedo(line, false);
        }
        if (r.Id != 0)
            CurrentDevice->WriteResolved(r.Id, WriteOutcome(r.Result));
        else if (!r.Internal && r.Result == 0 && !r.Frame.empty() && static_cast<uint8_t>(r.Frame[0]) == 0x88)
            // What a parameter read found: a redo tells a value set back
            // from it (TWriteJournal::ValueRead).
            CurrentDevice->ValueRead(r.Frame, r.Answer);
    }
}

bool TServerActor::QueuedWriteOf(uint16_t Upid, uint8_t Area) const {
    for (size_t i = Index + 1; i < Records.size(); ++i) {
        const TRecord& r = Records[i];
        const MyAnsiString& f = r.Frame;
        if (r.Internal || r.Device != Records[Index].Device || f.size() < 4)
            continue;
        const auto c = static_cast<uint8_t>(f[0]), sub = static_cast<uint8_t>(f[1]);
        const auto upid = static_cast<uint16_t>(static_cast<uint8_t>(f[2]) | static_cast<uint8_t>(f[3]) << 8);
        if ((c == 0x89 || c == 0x16) && upid == Upid && (sub == Area || sub == 0x02))
            return true;
    }
    return false;
}

bool TServerActor::PrepareRecord() {
    // Nothing can be proven through the older protocol's gateway: no
    // read-back either.
    if (!CurrentDevice->BarrierPossible())
        return true;
    // An answer came of a change no request explains: what a copied
    // request may have undone is read back before the next window, and
    // written again where the drive lost it (TWriteJournal). Never between
    // a record and the checks read for it: it goes once that record ended.
    if (!WindowOpen && CurrentDevice->RedoDue() && !AfterItsChecksBegan(Index))
        PutRedo();
    const TRecord& r = Records[Index];
    if (r.NameOnly && !r.HasChecks())
        return EndUnsent(0); // a command: named only
    if (!r.Verify)
        return true;
    if (r.ChecksPut == 0) {
        PutChecks();
        return true;
    }
    // Its checks were read, right before it: what they read decides.
    const TCheckReads reads = TakeChecks();
    const TRecord& w = Records[Index];
    if (w.NameOnly)
        return EndNamed(reads);
    if (w.Internal && w.Back && w.Back->Setting)
        return RestoreSetting(reads);
    return JudgeReadBack(reads);
}

void TServerActor::AbandonSend() {
    if (!Awaiting)
        return;
    Awaiting = false;
    if (CurrentDevice)
        CurrentDevice->SendAbandoned(SendFit);
}

bool TServerActor::AfterItsChecksBegan(size_t I) const {
    // A record's checks are internal reads without a piece of their own,
    // right before it.
    for (size_t j = I; j < Records.size(); ++j) {
        const TRecord& r = Records[j];
        if (r.ChecksPut > 0)
            return j - r.ChecksPut < I;
        if (!r.Internal || r.Back)
            return false;
    }
    return false;
}

void TServerActor::PutRedo() {
    std::vector<TRecord> redo;
    for (TWriteJournal::TRedo& r : CurrentDevice->TakeRedo()) {
        TRecord rec;
        rec.Device = Records[Index].Device;
        rec.Rule = &DefaultAnswerRule();
        rec.Internal = true;
        rec.NameOnly = r.Write.empty();
        rec.Frame = !r.Write.empty() ? r.Write
            : !r.Checks.empty()      ? r.Checks.front().Read
                                     : MyAnsiString(1, '\0');
        TRecord::TReadBack& b = rec.ReadBack();
        b.Checks = std::move(r.Checks);
        b.What = std::move(r.What);
        b.Last = std::move(r.Last);
        b.Sent = std::move(r.Sent);
        b.Told = std::move(r.Told);
        b.Setting = !r.Write.empty();
        b.Value = r.Value;
        b.Upid = r.Upid;
        b.Areas = std::move(r.Areas);
        b.CopiesFromMs = r.CopiesFromMs;
        b.Facts = std::move(r.Facts);
        b.Place = std::move(r.Place);
        rec.Verify = rec.HasChecks();
        redo.push_back(std::move(rec));
    }
    if (redo.empty())
        return;
    LogInfo(CurrentDevice->DeviceName() + ": a copied request may have undone writes: " + std::to_string(redo.size()) +
            " read back");
    InsertRecords(Index, std::move(redo));
}

void TServerActor::PutChecks() {
    // Each check a read of its own, right before the record.
    std::vector<TRecord> checks;
    for (const TWriteCheck& c : Records[Index].ReadBack().Checks) {
        TRecord rec;
        rec.Device = Records[Index].Device;
        rec.Rule = &DefaultAnswerRule();
        rec.Size = c.Size;
        rec.Frame = c.Read;
        rec.Internal = true;
        checks.push_back(std::move(rec));
    }
    const size_t n = checks.size();
    InsertRecords(Index, std::move(checks));
    Records[Index + n].ChecksPut = n;
}

TServerActor::TCheckReads TServerActor::TakeChecks() {
    const size_t n = Records[Index].ChecksPut;
    TCheckReads out;
    // Every read of the place refused by the drive (its status, proven):
    // nothing there holds a value.
    out.PlaceRefused = n > 0;
    MyAnsiString held;
    for (size_t k = 0; k < n; ++k) {
        const TRecord& c = Records[Index - n + k];
        out.Data.push_back(c.Answer.size() > 2 ? c.Answer.substr(2) : MyAnsiString());
        out.Stamp = std::min(out.Stamp, c.AnswerStamp);
        out.PlaceRefused = out.PlaceRefused && DriveRefused(c.Answered, c.Result);
        if (out.PlaceRefused)
            out.Refusal = c.Result;
        if (c.Result != 0 || c.Answer.size() <= 2) { // no value read: not known
            out.Known = false;
        } else if (!Records[Index].ReadBack().Checks[k].Holds(c.Answer)) {
            out.Holds = false;
            held = c.Answer;
        } else if (held.empty() || Records[Index].NameOnly) {
            held = c.Answer;
        }
    }
    // The checks leave the records (a window that holds them still proves
    // their answers: the write counts as answered in it).
    Records.erase(Records.begin() + static_cast<std::ptrdiff_t>(Index - n),
                  Records.begin() + static_cast<std::ptrdiff_t>(Index));
    Index -= n;
    SegEnd -= n;
    if (WindowOpen)
        WindowFirst = std::min(WindowFirst, Index);
    TRecord& w = Records[Index];
    w.ChecksPut = 0;
    w.Verify = false;
    // What the drive held: where it differed first (the notice tells it),
    // or what cannot be written again holds.
    if (out.Known && !held.empty() && (w.NameOnly || (!out.Holds && w.ReadBack().Held.empty())))
        w.ReadBack().Held = held.substr(2);
    if (w.Internal && w.Back && !out.Known)
        w.Back->ReadFailed = true;
    out.HeldAnswer = held;
    return out;
}

bool TServerActor::EndUnsent(uint8_t Result) {
    // Nothing goes out for it: its result stands on its checks.
    OvraRes = Result;
    ReceiveBuffer = Result == 0 ? MyAnsiString{Records[Index].Frame[0], '\0'} : MyAnsiString();
    EndRecord();
    return false;
}

bool TServerActor::EndRefused(uint8_t Refusal) {
    OvraRes = Refusal;
    ReceiveBuffer = MyAnsiString{Records[Index].Frame[0], static_cast<char>(Refusal)};
    EndRecord();
    return false;
}

bool TServerActor::EndNamed(const TCheckReads& R) {
    // Told where the drive holds another value than the last written (or
    // what a command left); quiet where it holds that value.
    TRecord& w = Records[Index];
    if (R.Known && R.Holds && !w.Back->Last.empty() && !w.Back->Facts.ReadBetween && w.Back->Facts.SetBy.empty())
        w.Back->What.clear();
    // A write of its place went after the redo was taken (its segment went
    // again after that write, or the write is still open): its checks read
    // that write's value, which the piece's facts know nothing of. That
    // write's own outcome tells of it.
    if (w.Back->Value && CurrentDevice->RedoPlaceWrittenSince(w.Back->Place)) {
        w.Back->What.clear();
        return EndUnsent(0);
    }
    return EndUnsent(R.Known ? 0 : OvraResDoubledAnswers);
}

bool TServerActor::RestoreSetting(const TCheckReads& R) {
    // A setting of a redo: whether it goes again is decided now, for its
    // areas together, with the value its user wrote last
    // (TWriteJournal::Restore). Sent once: a redo's write whose answer
    // could not be proven is not sent again.
    TRecord& w = Records[Index];
    TRecord::TReadBack& b = *w.Back;
    if (!R.Known)
        return EndUnsent(OvraResDoubledAnswers);
    if (w.Sends > 0)
        return EndUnsent(R.Holds ? 0 : OvraResDoubledAnswers);
    std::vector<TWriteJournal::TAreaRead> reads;
    for (size_t i = 0; i < b.Areas.size() && i < R.Data.size(); ++i)
        reads.push_back({b.Areas[i], R.Data[i], QueuedWriteOf(b.Upid, b.Areas[i])});
    TWriteJournal::TRestore step = CurrentDevice->Restore(b.Upid, reads, b.CopiesFromMs);
    b.Restored = std::move(step.Areas);
    if (step.Writes.empty())
        return EndUnsent(0);
    if (step.Writes.size() > 1) {
        // Areas whose last values differ: a write each, the second right
        // after this one (decided, it only goes).
        TRecord second;
        second.Device = w.Device;
        second.Rule = w.Rule;
        second.Internal = true;
        second.Frame = step.Writes[1];
        TRecord::TReadBack& sb = second.ReadBack();
        sb.Setting = true;
        sb.Value = true;
        sb.Upid = b.Upid;
        sb.Checks = WriteChecks(second.Frame, CurrentDevice->Widths());
        const auto area = static_cast<uint8_t>(second.Frame[1]);
        for (auto it = b.Restored.begin(); it != b.Restored.end(); ++it)
            if (it->Area == area) {
                sb.Restored.push_back(*it);
                sb.Areas.push_back(area);
                b.Restored.erase(it);
                break;
            }
        std::vector<TRecord> after;
        after.push_back(std::move(second));
        InsertRecords(Index + 1, std::move(after));
    }
    TRecord& first = Records[Index];
    first.Frame = step.Writes[0];
    first.Back->Checks = WriteChecks(first.Frame, CurrentDevice->Widths());
    return true;
}

bool TServerActor::JudgeReadBack(const TCheckReads& R) {
    TRecord& w = Records[Index];
    if (R.PlaceRefused && !w.Internal) {
        // The drive refuses every read of the write's place: nothing there
        // holds a value, so no write there was taken, whatever answer of
        // the write's command came first (a copied request's "done" may
        // have). The write ends with the drive's refusal: its own where it
        // took one, else the one of the place's read.
        return EndRefused(DriveRefused(w.Answered, w.Result) ? w.Result : R.Refusal);
    }
    // The drive's refusal of the write's command in its window: its own
    // answer, else one no record took.
    const uint8_t refusal = DriveRefused(w.Answered, w.Result) ? w.Result : w.RefusedInWindow;
    const auto refusalTaken = [&] {
        // That refusal was this write's: no other write of its window takes it.
        if (refusal == w.RefusedInWindow)
            for (TRecord& r : Records)
                if (r.RefusedInWindow != 0 && r.Frame[0] == w.Frame[0])
                    r.RefusedInWindow = 0;
    };
    if (R.Known && R.Holds) {
        // A drive that refuses a write keeps what it held, which may be the
        // value written: the refusal stands unless it may be the copied
        // answer of another refused request.
        if (refusal != 0 && !CurrentDevice->RefusalMayBeAnothers(w.Id, w.Frame)) {
            refusalTaken();
            return EndRefused(refusal);
        }
        // The drive holds what it wrote; read in windows already proven, it
        // stands for the reads the surplus answers so far asked of it.
        if (!WindowOpen && w.Id != 0)
            CurrentDevice->WriteReadBack(w.Id, R.Stamp);
        return EndUnsent(0);
    }
    if (!R.Known)
        return EndUnsent(OvraResDoubledAnswers); // what the drive holds is not known
    // Another value: the journal's one decision (TWriteJournal::SendAgain):
    // the drive's refusal in its window stands, a newer write decides, the
    // write goes again only where the device's own writes explain that
    // value, else the drive keeps what it holds and the write fails, told
    // with both values.
    const TWriteJournal::TAgain again = CurrentDevice->SendAgain(w.Id, w.Frame, R.Data, refusal);
    if (again.Step == TWriteJournal::TAgain::TStep::Refused)
        refusalTaken();
    switch (again.Step) {
    case TWriteJournal::TAgain::TStep::Send:
        // As often as it may go, else it fails. What it goes over is told
        // with its outcome.
        if (w.Sends >= ServerActorMessageAttempts)
            return EndUnsent(OvraResDoubledAnswers);
        if (!w.Internal)
            w.ReadBack().SentOver = R.HeldAnswer.size() > 2 ? R.HeldAnswer.substr(2) : R.HeldAnswer;
        return true;
    case TWriteJournal::TAgain::TStep::Superseded: return EndUnsent(0);
    case TWriteJournal::TAgain::TStep::Refused: return EndRefused(refusal);
    case TWriteJournal::TAgain::TStep::Fail: break;
    }
    const MyAnsiString heldValue = R.HeldAnswer.size() > 2 ? R.HeldAnswer.substr(2) : R.HeldAnswer;
    w.ReadBack().HeldData = heldValue;
    w.ReadBack().WrittenData = WrittenData(w.Frame, CurrentDevice->Widths());
    w.ReadBack().Why = again.Why;
    if (!w.Internal) {
        const MyAnsiString line = CurrentDevice->NotSentAgainLine(w.Frame, heldValue, again.Why, again.Acts);
        LogWarning(CurrentDevice->DeviceName() + ": " + line);
        CurrentDevice->TellRedo(line, false);
        // Told once: a redo that reads the same there says nothing more.
        if (w.Id != 0)
            CurrentDevice->WriteHeldOther(w.Id, R.Data);
    }
    return EndUnsent(OvraResHeldOther);
}

void TServerActor::StartClosing() {
    Phase = TPhase::Closing;
    NumberOfTries = 0;
    ReceiveBuffer.clear();
    FState.store(asSend);
}

bool TServerActor::WindowNeedsProof() {
    bool answered = false;
    for (size_t i = WindowFirst; i < Index && i < Records.size(); ++i) {
        const TRecord& r = Records[i];
        // Not after a logout: the drive is no longer the program's.
        if (static_cast<uint8_t>(r.Frame[0]) == 0x02)
            return false;
        if (!r.Answered)
            continue;
        // In order on a serial line that never copied: a read taken with
        // status 0 stands, unless its answer has the bytes of the one taken
        // before it for another request (as a copy in order would look).
        // Every write, command and refusal is proven.
        // A device that met a surplus answer meanwhile proves everything.
        if (Proof == TProof::InOrder && RequestOnlyReads(r.Frame) && r.Result == 0 && !r.Suspect && !r.Owed &&
            !CurrentDevice->Careful())
            continue;
        answered = true;
    }
    return answered;
}

std::vector<int32_t> TServerActor::BarrierExclusions() const {
    std::vector<int32_t> lengths;
    const size_t first = WindowOpen ? WindowFirst : Index;
    for (size_t i = first; i <= Index && i < Records.size(); ++i) {
        const MyAnsiString& f = Records[i].Frame;
        if (f.size() >= 2 && static_cast<uint8_t>(f[0]) == 0x36)
            lengths.push_back(static_cast<uint8_t>(f.back()));
    }
    return lengths;
}

void TServerActor::DrainWindow(uint64_t BarrierStamp, bool Closing) {
    for (auto& f : CurrentDevice->TakeWindowFrames())
        if (!Closing || f.Stamp <= BarrierStamp) {
            Window.Surplus(f.Frame, f.Stamp); // else after the window's end
            // A refusal no record took: the drive's own answer to a write
            // that took a copy in its place, or a copy of a refusal.
            if (f.Frame.size() == 2 && DriveRefused(true, static_cast<uint8_t>(f.Frame[1])))
                WindowRefusals.push_back(f.Frame);
        }
}

void TServerActor::EvaluateWindow() {
    bool proven = Window.Proven();
    // The answer of a change the drive took came while the window was open
    // (a copied request may have changed what its reads read): a window of
    // records that may go again does, after the redo.
    if (proven && !ProbeWindow && CurrentDevice->ChangeAnswers() != WindowChangesAt &&
        std::all_of(Records.begin() + static_cast<std::ptrdiff_t>(WindowFirst),
                    Records.begin() + static_cast<std::ptrdiff_t>(std::min(Index, Records.size())),
                    [](const TRecord& r) { return r.NameOnly || RequestMayRepeat(r.Frame); }))
        proven = false;
    const size_t first = WindowFirst, last = Index;
    // Answers too many, less the late answers of sends still owed (a
    // record that took an owed answer of its own bytes leaves its own over:
    // no copy either).
    const uint64_t late = CurrentDevice->Counts().Late - WindowLateAt;
    // A probe's window meets the answers a drive that stalled owed (its
    // status answers have the same bytes): no copies.
    if (!ProbeWindow)
        CurrentDevice->CopiesMet(Window.Doubled(late));
    CloseWindow();
    Phase = TPhase::Record;
    if (!proven) {
        Unproven(Proof == TProof::Whole || Proof == TProof::InOrder);
        return;
    }
    ResolveWrites(first, last);
    if (CurrentDevice->CopyWaitMs() > 0 || CurrentDevice->SettlingBarriers() > 0) {
        Settle(true);
        return;
    }
    FState.store(asNextRecord);
}

void TServerActor::Settle(bool WithBarriers) {
    // First the wait (copies that come late by time), then the settling
    // barriers (copies that come along with later answers).
    SettleLeft = WithBarriers ? CurrentDevice->SettlingBarriers() : 0;
    const int64_t wait = CurrentDevice->CopyWaitMs();
    DeadlineMs = NowMs() + wait;
    FState.store(asSettle);
    WaitForAnswer(awBarrier, wait);
}

void TServerActor::StepSettle() {
    DiscardInputQueue();
    const int64_t left = DeadlineMs - NowMs();
    if (left > 0) {
        WaitForAnswer(awBarrier, left);
        return;
    }
    if (SettleLeft > 0) {
        Phase = TPhase::Settling;
        NumberOfTries = 0;
        FState.store(asSend);
        return;
    }
    Settled = true;
    FState.store(asNextRecord);
}

void TServerActor::EndSettling() {
    ReleaseCurrentService();
    Phase = TPhase::Record;
    SettleLeft = 0;
    Settled = true;
    FState.store(asNextRecord);
}

void TServerActor::StepProbe() {
    DiscardInputQueue();
    const int64_t left = DeadlineMs - NowMs();
    if (left > 0) {
        WaitForAnswer(awAnswer, left);
        return;
    }
    FState.store(asSend);
}

void TServerActor::FailWindow(uint8_t Result) {
    for (size_t i = WindowFirst; i < Index && i < Records.size(); ++i)
        if (Records[i].Answered) {
            Records[i].Result = Result;
            Records[i].Answer.clear();
            if (Transfer && !Records[i].Internal)
                TransferFailed = true;
        }
    ResolveWrites(WindowFirst, Index);
    CloseWindow();
    ReleaseCurrentService();
    Phase = TPhase::Record;
    FState.store(asNextRecord);
}

void TServerActor::Unproven(bool WholeSegment) {
    const bool repeatable = std::all_of(Records.begin() + static_cast<std::ptrdiff_t>(SegStart),
                                        Records.begin() + static_cast<std::ptrdiff_t>(SegEnd),
                                        [](const TRecord& r) { return r.NameOnly || RequestMayRepeat(r.Frame); });
    const MyAnsiString name = CurrentDevice->DeviceName();
    // A write whose answer could not be proven is read back rather than
    // sent again: where the drive holds what it wrote, it is done (a link
    // that copies every answer into its window would fail it every time).
    // Its own window: no execution of it counts (its sends are bounded).
    if (repeatable) {
        for (size_t i = WindowFirst; i < Index && i < SegEnd; ++i)
            if (Records[i].HasChecks()) {
                TRecord& r = Records[i];
                r.Verify = true;
                r.ChecksPut = 0;
                // A refusal of its command that no record took came in its
                // window: where its read-back shows the drive did not take
                // it, that refusal was its answer.
                r.RefusedInWindow = 0;
                if (!DriveRefused(r.Answered, r.Result))
                    for (const MyAnsiString& f : WindowRefusals)
                        if (f[0] == r.Frame[0])
                            r.RefusedInWindow = static_cast<uint8_t>(f[1]);
            }
        if (!WholeSegment && WindowFirst < Records.size() && Records[WindowFirst].Verify) {
            Index = WindowFirst;
            FState.store(asNextRecord);
            return;
        }
    }
    // A record proven in a window of its own counts its own executions: in
    // a long message, copies met by a few records must not use up the
    // attempts of all the others.
    int32_t& attempt = WholeSegment ? Attempt : Records[WindowFirst].Attempts;
    if (repeatable && attempt < ServerActorMessageAttempts) {
        // Again, each record proven on its own.
        ++attempt;
        FRepeats.fetch_add(1);
        LogInfo(name + ": answers that could not be told apart from copies; read again");
        Proof = TProof::PerRecord;
        if (WholeSegment) {
            // Its records were executed as often as the segment: their own
            // windows count on from there.
            for (size_t i = SegStart; i < SegEnd; ++i)
                Records[i].Attempts = attempt;
            Index = SegStart;
            TransferFailed = false;
        } else {
            Index = WindowFirst;
        }
        FState.store(asNextRecord);
        return;
    }
    LogWarning(name + ": the drive or link doubles answers: " +
               (repeatable ? "answers could not be proven again and again" : "a message that may not be repeated met them"));
    if (repeatable && !WholeSegment) {
        // Only the records of this window fail; the segment goes on.
        for (size_t i = WindowFirst; i < Index && i < SegEnd; ++i) {
            Records[i].Result = OvraResDoubledAnswers;
            Records[i].Answer.clear();
            Records[i].Verify = false;
        }
        ResolveWrites(WindowFirst, std::min(Index, SegEnd));
        if (Transfer && !Records[WindowFirst].Internal)
            TransferFailed = true; // the blocks after it are not sent
        FState.store(asNextRecord);
        return;
    }
    for (size_t i = SegStart; i < SegEnd; ++i) {
        Records[i].Result = OvraResDoubledAnswers;
        Records[i].Answer.clear();
        Records[i].Verify = false;
    }
    ResolveWrites(SegStart, SegEnd);
    Index = SegEnd;
    FState.store(asNextRecord);
}

void TServerActor::CloseWindow() {
    if (WindowOpen && CurrentDevice)
        CurrentDevice->CloseWindow();
    WindowOpen = false;
    ProbeWindow = false;
    Window.Close();
}

void TServerActor::EndRedo() {
    if (!CurrentDevice)
        return;
    const size_t end = std::min(SegEnd, Records.size());
    // Whatever the segment left open is final now.
    ResolveWrites(SegStart, end);
    for (size_t i = SegStart; i < end; ++i) {
        TRecord& r = Records[i];
        if (!r.Internal || !r.Back)
            continue;
        TRecord::TReadBack& b = *r.Back;
        std::vector<MyAnsiString> lines;
        if (!b.Restored.empty()) {
            lines = CurrentDevice->RestoreLines(b.Upid, b.Restored, r.Sends, r.Result);
        } else if (!b.What.empty() || !b.Told.empty()) {
            TRedoOutcome o;
            o.What = b.What;
            o.Told = b.Told;
            o.Held = b.Held;
            o.Last = b.Last;
            o.Sent = b.Sent;
            o.Why = b.Why;
            o.Value = b.Value;
            o.ReadFailed = b.ReadFailed;
            o.Sends = r.Sends;
            o.Result = r.Result;
            o.Facts = b.Facts;
            lines.push_back(RedoLine(o, CurrentDevice->ValueWords(b.Facts.Upid)));
        }
        for (const MyAnsiString& line : lines)
            if (!line.empty()) {
                LogWarning(CurrentDevice->DeviceName() + ": " + line);
                CurrentDevice->TellRedo(line);
            }
        b.What.clear(); // told once
        b.Told.clear();
        b.Restored.clear();
    }
    // The redo's decisions are made: the writes they looked at may go.
    CurrentDevice->RedoEnded();
}

void TServerActor::EndSegment() {
    EndRedo();
    CloseWindow();
    ReleaseCurrentService();
    // What came for the segment after its last answer (a copy right behind
    // it) is its device's surplus, judged now: this actor's next message
    // may be for another device, or come much later.
    DiscardInputQueue();
    ReleaseCurrentDevice();
    Proof = TProof::Unset;
    Phase = TPhase::Record;
}

bool TServerActor::SendBeside(const TRecord& R) {
    if (!IsStatusRead(R.Frame))
        return false;
    TOvraDevicePtr dev = OvraDeviceList.DeviceWithIndex(R.Device);
    BesideUnsent = false;
    if (!dev || !dev->AssignBeside(FInputQueue, static_cast<uint8_t>(R.Frame[0])))
        return false;
    DiscardInputQueue();
    Beside = std::move(dev);
    SendBuffer = R.Frame;
    SendFit = R.Fit();
    Service = static_cast<uint8_t>(SendBuffer[0]);
    NumberOfTries = 1;
    BesideReceivedAtSend = Beside->FramesReceived();
    uint8_t res = 0;
    try {
        res = Beside->OutputBeside(SendBuffer);
    } catch (const std::exception& e) {
        LogInfo(MyAnsiString("TServerActor.Send: ") + e.what());
        res = OvraResSendFailed;
    }
    if (res != 0) {
        // Not sent: it goes the ordinary way.
        BesideUnsent = true;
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
    if (ReceiveBuffer.empty() && Beside && Beside->BesideAfterSilence() &&
        Beside->FramesReceived() == BesideReceivedAtSend) {
        // Beside a request whose send went unanswered, and nothing at all
        // came from the drive while this read waited: the drive is silent.
        // The poll learns it now rather than after the tries of every
        // request in line.
        const TOvraDevicePtr dev = Beside;
        EndBeside(false);
        dev->MarkQuiet(BesideReceivedAtSend);
        Records[Index].Result = OvraResNoAnswer;
        FRecordsDone.fetch_add(1);
        ++Index;
        FState.store(asNextRecord);
        return;
    }
    if (ReceiveBuffer.empty() || !SendFit.Fits(ReceiveBuffer) ||
        static_cast<uint8_t>(ReceiveBuffer[1]) == OvraResWaitLonger) {
        // The drive does not read its status out while it works (or not
        // so): the read waits for the device as any request.
        EndBeside(false);
        ReceiveBuffer.clear();
        NumberOfTries = 0;
        OvraRes = ObtainDevice(Records[Index].Device);
        if (OvraRes != 0) {
            CurrentDevice.reset();
            Records[Index].Result = OvraRes;
            FRecordsDone.fetch_add(1);
            ++Index;
            FState.store(asNextRecord);
            return;
        }
        FState.store(asSend);
        return;
    }
    OvraRes = static_cast<uint8_t>(ReceiveBuffer[1]);
    EndBeside(true);
    Records[Index].Result = OvraRes;
    Records[Index].Answer = IsValue(OvraRes) ? ReceiveBuffer : MyAnsiString();
    FRecordsDone.fetch_add(1);
    ++Index;
    FState.store(asNextRecord);
}

void TServerActor::WaitForAnswer(TAnswerWaitKind Kind, int64_t Ms) {
    // A watcher that sees the wait armed sees what it is for (kept only for
    // a watcher: the program itself never asks).
    std::shared_ptr<const TAnswerWaitWatcher> watcher;
    {
        std::lock_guard lock(FWatcherLock);
        watcher = FWatcher;
        const uint8_t state = FState.load();
        if (watcher && (state == asReceive || state == asBeside))
            FAwaited = SendBuffer;
        else
            FAwaited.clear();
    }
    FTask->WaitFor(FInputQueue, Ms);
    if (watcher)
        (*watcher)(Kind);
}

MyAnsiString TServerActor::AwaitedRequest() const {
    std::lock_guard lock(FWatcherLock);
    return FAwaited;
}

void TServerActor::WatchAnswerWaits(TAnswerWaitWatcher Watcher) {
    std::lock_guard lock(FWatcherLock);
    FWatcher = Watcher ? std::make_shared<const TAnswerWaitWatcher>(std::move(Watcher)) : nullptr;
}

uint8_t TServerActor::ObtainDevice(int32_t AIndex, bool StatusRead) {
    if (CurrentDevice)
        return OvraResBookkeeping;
    TOvraDevicePtr dev = OvraDeviceList.DeviceWithIndex(AIndex);
    if (!dev)
        return OvraResNoDevice;
    CurrentDevice = std::move(dev);
    // Copies are timed on the answer waits' clock (one for every actor).
    CurrentDevice->UseClock([&q = FTask->Timer().Queue()] { return q.NowMs(); });
    CurrentDevice->UseAnswerTime(ServerActorAnswerTimeout.Milliseconds());
    if (!StatusRead) {
        CurrentDevice->ObtainDevice(*FTask, MxInfinite);
        return 0;
    }
    if (BesideUnsent) {
        // Its beside send failed: it waits in line.
        CurrentDevice->AwaitStatus(*FTask, true);
        CurrentDevice->ObtainDevice(*FTask, MxInfinite);
        return 0;
    }
    // Lent since SendBeside found it not lent: no wait; the first send finds
    // the device not the task's and the read goes beside.
    CurrentDevice->AwaitDeviceForStatus(*FTask, static_cast<uint8_t>(Records[Index].Frame[0]));
    return 0;
}

void TServerActor::ReleaseCurrentDevice() {
    if (!CurrentDevice)
        return;
    TOvraDevicePtr dev = std::move(CurrentDevice);
    CurrentDevice.reset();
    dev->AwaitStatus(*FTask, false);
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
    ReceiveStamp = 0;
    if (TMxMessage* msg = FInputQueue.GetMessage()) {
        ReceiveBuffer = msg->GetText();
        ReceiveStamp = msg->Stamp;
        TMxMessage::Free(msg);
    }
}

void TServerActor::DiscardInputQueue() {
    while (TMxMessage* msg = FInputQueue.GetMessage()) {
        if (CurrentDevice)
            CurrentDevice->AnswerDiscarded(msg->GetText(), msg->Stamp);
        TMxMessage::Free(msg);
    }
}

} // namespace vo
