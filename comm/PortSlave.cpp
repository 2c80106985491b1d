/*
 * Decouples the thread that delivers a frame from the task that handles it: Put wraps text and
 * stamp in a message, and each RxStep unpacks at most one and calls the frame event.
 */
#include "comm/PortSlave.h"

#include "comm/PortDrv.h"

namespace vo {

TPortSlave::TPortSlave(TMxScheduler& AScheduler, MyAnsiString ACaption, TFrameEvent OnFrame)
    : FOnFrame(std::move(OnFrame)) {
    RxTask = std::make_unique<TMxTask>(AScheduler, std::move(ACaption));
    // Set before Start, so the first step finds its handler.
    RxTask->SetOnExecute([this](TMxTask& Sender) { RxStep(Sender); });
    RxTask->Start();
}

TPortSlave::~TPortSlave() {
    RxTask.reset();
}

void TPortSlave::Put(const MyAnsiString& Frame, uint64_t Received) {
    TMxMessage* msg = TMxMessage::Create();
    msg->SetText(Frame);
    msg->Stamp = Received != 0 ? Received : LinkStamp();
    RxQueue.PutMessage(msg);
}

void TPortSlave::Stop() {
    // Put does not check for this: later frames still queue up and Pending grows.
    if (RxTask)
        RxTask->Kill();
}

void TPortSlave::RxStep(TMxTask& Sender) {
    if (TMxMessage* msg = RxQueue.GetMessage()) {
        // Text and stamp are copied out first, since the message is freed before the event runs.
        const MyAnsiString frame = msg->GetText();
        const uint64_t received = msg->Stamp;
        TMxMessage::Free(msg);
        FOnFrame(frame, received);
    }
    Sender.WaitFor(RxQueue, MxInfinite);
}

} // namespace vo
