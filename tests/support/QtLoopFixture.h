#pragma once
// A fixture on MainSchedulerFixture whose main scheduler runs on the Qt event
// loop as in the program (TQtMainLoop) instead of the headless pump: RunUntil
// processes Qt events, and the scheduler's steps run from the loop's idle
// timer, also inside the modal loop of a dialog a step opened. For tests that
// a dialog keeps the drives polled.
#include "platform/gui/QtMainLoop.h"
#include "tests/support/EventWait.h"
#include "tests/support/QtTestApp.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace vo::test {

template <class Base>
class TOnQtLoop : public Base {
protected:
    TMainLoop& MainLoop() override { return FQtLoop; }
    bool RunLoopUntil(const std::function<bool()>& Pred, std::chrono::milliseconds Timeout) override {
        return ProcessEventsUntil(Pred, Timeout, 5);
    }

    TQtMainLoop FQtLoop;
};

} // namespace vo::test
