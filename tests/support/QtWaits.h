#pragma once
// The waits of GUI tests for a window to show or to become active, with the
// limit of every wait for an outcome (HangLimit, Patience.h) instead of
// Qt's own 5 s, which a loaded machine reaches without anything being wrong.
#include "tests/support/Patience.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <utility>

namespace vo::test {

// HangLimit in the milliseconds Qt's waits and timers take.
inline constexpr int HangLimitMs = static_cast<int>(HangLimit.count());

inline bool WaitForWindowExposed(QWidget* Window) {
    return QTest::qWaitForWindowExposed(Window, HangLimitMs);
}
inline bool WaitForWindowExposed(QWindow* Window) {
    return QTest::qWaitForWindowExposed(Window, HangLimitMs);
}
inline bool WaitForWindowActive(QWidget* Window) {
    return QTest::qWaitForWindowActive(Window, HangLimitMs);
}
inline bool WaitForWindowActive(QWindow* Window) {
    return QTest::qWaitForWindowActive(Window, HangLimitMs);
}
// Processes events until Pred holds; false only after HangLimit.
inline bool WaitForEvents(const std::function<bool()>& Pred) {
    return QTest::qWaitFor(Pred, HangLimitMs);
}

// The dialog of type T whose modal loop runs now, or null (found as the
// active modal widget: a dialog is no Qt child of the window it was opened
// from while its loop runs).
template <class T>
T* ModalDialog() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

// Look, once started, looks every 5 ms for a message box whose modal loop
// runs and shows: then it stops and Act gets the box (the test answers it
// as the user would, or acts while it is open).
inline void OnBoxShown(QTimer& Look, std::function<void(QMessageBox&)> Act) {
    Look.setInterval(5);
    QObject::connect(&Look, &QTimer::timeout, [&Look, Act = std::move(Act)] {
        auto* box = ModalDialog<QMessageBox>();
        if (!box || !box->isVisible())
            return;
        Look.stop();
        Act(*box);
    });
}

} // namespace vo::test
