#pragma once
// Running the calling thread's Qt event loop until something observable
// happens, without keeping a core busy. `processEvents(AllEvents, N)`
// returns at once when no event is pending, so a loop of it alone spins
// for the whole wait and takes the processor time of the tests and builds
// beside it. Here, after a pass that found (almost) nothing to do, the
// thread sleeps a millisecond, as `QTest::qWaitFor` does between its
// passes (it sleeps ten): an event that comes meanwhile waits at most that
// long; a pass that had work to do is followed by the next at once. Each
// pass handles events as the spinning loop did, so what a test sees is
// unchanged.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace vo::test {

// Processes events (at most SliceMs milliseconds a pass) until Pred holds;
// false when it still does not hold after Limit.
inline bool ProcessEventsUntil(const std::function<bool()>& Pred, std::chrono::milliseconds Limit, int SliceMs = 20) {
    QElapsedTimer clock;
    clock.start();
    while (!Pred()) {
        if (clock.elapsed() > Limit.count())
            return Pred();
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, SliceMs);
        if (pass.nsecsElapsed() < 1000000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vo::test
