#pragma once
// The waits of GUI tests for a window to show or to become active, with the
// limit of every wait for an outcome (HangLimit, Patience.h) instead of
// Qt's own 5 s, which a loaded machine reaches without anything being wrong.
#include "tests/support/Patience.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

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

} // namespace vo::test
