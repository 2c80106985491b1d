#include "platform/gui/QtMainLoop.h"

namespace vo {

TQtMainLoop::TQtMainLoop(QObject* Parent) : QObject(Parent) {
    FIdle.setInterval(0);
    QObject::connect(&FIdle, &QTimer::timeout, this, [this] { RunIdle(); });
}

TQtMainLoop::~TQtMainLoop() {
    FIdle.stop();
}

void TQtMainLoop::SetIdleHandler(TIdleHandler Handler) {
    FHandler = std::move(Handler);
    if (FHandler)
        FIdle.start(); // look once: work may be ready already
    else
        FIdle.stop();
}

void TQtMainLoop::PostWakeUp() {
    if (FWakeUpQueued.exchange(true))
        return; // one queued wake-up is enough
    QMetaObject::invokeMethod(
        this,
        [this] {
            FWakeUpQueued.store(false);
            if (FInHandler)
                FResumeAfterStep = true; // taken up when the step returns
            else if (FHandler && !Idle().isActive())
                Idle().start();
        },
        Qt::QueuedConnection);
}

QTimer& TQtMainLoop::Idle() {
    return FNested.empty() ? FIdle : *FNested.back();
}

void TQtMainLoop::OpenNestedIdle() {
    FInHandler = false;
    // Qt does not fire a timer again while its timeout is being handled: the
    // modal loop gets an idle timer of its own.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(0);
    QObject::connect(timer.get(), &QTimer::timeout, this, [this] { RunIdle(); });
    if (FHandler)
        timer->start();
    FNested.push_back(std::move(timer));
}

void TQtMainLoop::CloseNestedIdle() {
    if (!FNested.empty())
        FNested.pop_back(); // its timeout is not running: the modal loop has ended
    FInHandler = true;
    // Work may have become ready while the modal loop ran: look again once
    // the outer step has returned.
    FResumeAfterStep = true;
}

void TQtMainLoop::RunIdle() {
    if (FInHandler) {
        // A modal dialog opened from a step runs its own event loop: no
        // other step may run until the step that opened it has returned.
        Idle().stop();
        FResumeAfterStep = true;
        return;
    }
    bool done = true;
    if (FHandler) {
        FIdleCalls.fetch_add(1);
        FInHandler = true;
        try {
            FHandler(done);
        } catch (...) {
            FInHandler = false;
            throw;
        }
        FInHandler = false;
    }
    if (FResumeAfterStep) {
        FResumeAfterStep = false;
        done = false; // wake-ups came while the step ran
    }
    if (done)
        Idle().stop(); // sleep until the next wake-up
    else if (!Idle().isActive())
        Idle().start();
}

} // namespace vo
