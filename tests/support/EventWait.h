#pragma once
// Running the Qt event loop of the calling thread until something observable
// happens, without spinning: between events the thread sleeps in the event
// dispatcher, and a timer wakes it every millisecond to look at the
// condition when nothing else does (a change made by another thread or
// process that posts no event). A loop of `processEvents(AllEvents, N)`
// returns at once when no event is pending, so it kept a core busy for the
// whole wait: most of a test run's processor time, taken from the tests and
// builds beside it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vo::test {

// Processes events until Pred holds; false when it still does not after
// Limit.
inline bool ProcessEventsUntil(const std::function<bool()>& Pred, std::chrono::milliseconds Limit) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!Pred()) {
        if (clock.elapsed() > Limit.count())
            return Pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace vo::test
