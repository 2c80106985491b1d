#pragma once
// The program's message boxes on Qt: installed as the user prompt
// (kernel/UserPrompt.h) by the GUI at start-up; and the modal loop of any
// dialog a task step may open (ExecModal).
#include "kernel/UserPrompt.h"

#include <functional>

class QDialog;
class QWidget;

namespace vo {

class TQtUserPrompt : public TUserPrompt {
public:
    // Shows a QMessageBox with the request's kind, caption and buttons, in
    // front of the active window; its most cautious button is the default
    // (CautiousButton). From a task step, the step waits for the answer
    // while every other task runs on (ExecModal).
    TModalResult Prompt(const TPromptRequest& Request) override;
    // The same box with OK, shown without a modal loop; it deletes itself
    // when closed, and stays until then when the window it was shown over
    // goes first. A text whose notice is open still is not shown again.
    void Notify(const TPromptRequest& Request) override;
};

// Runs Dialog's modal loop and returns its result. Opened from a task step
// of the main scheduler, the step's task waits for the answer (TMxModalWait):
// the other tasks run on meanwhile and the asking step is not entered again.
// Raises TMxStepAbandoned when the asking task was destroyed meanwhile.
//
// Since other work runs inside the loop, the window a dialog belongs to may
// be freed meanwhile (the progress window of a work that has ended). The
// dialog is therefore no Qt child of any widget while its loop runs: it only
// belongs to Owner's window (default: its own parent's window) as a
// transient child, which keeps it in front of that window and centred over
// it and goes with the window without taking the dialog along. A dialog made
// as a widget's child is that widget's child again after the loop, when the
// widget still lives.
//
// No dialog waits for an answer nobody takes: one a task step opened closes
// as if cancelled (its loop ends, then TMxStepAbandoned) once that task is
// destroyed; one opened over a window closes when that window closes for
// good (CloseDialogsOver), and one opened over a dialog of ExecModal or
// inside its loop closes when that dialog ends.
int ExecModal(QDialog& Dialog, QWidget* Owner = nullptr);

// Closes, as if cancelled, every dialog whose modal loop runs over Window
// (Owner, else the dialog's parent, else the window active, or the modal
// dialog open, when it was opened) or, opened by the user's action rather
// than a task's step, inside Window's own modal loop; and every one over or
// inside those in turn. A window that closes because what it showed went
// (its drive was logged out) takes along the questions and dialogs it
// opened. Their loops end once control returns to them. The count of
// dialogs closed.
int CloseDialogsOver(const QWidget& Window);

// Watches the GUI thread for a modal loop that a task step runs without
// ExecModal (a dialog's exec(), a static file dialog...): such a loop stops
// every other task, drives go unpolled until it ends. The loop is seen when
// the GUI thread would sleep for events while a step of the main scheduler
// runs and has not parked for its answer. Report gets the text naming the
// task; without one, a debug build stops with that text and a release build
// logs it as an error, once for each task caption. Call on the GUI thread
// after the application object exists; again to replace Report (an empty one
// keeps the report installed before).
using TModalLoopReport = std::function<void(const MyAnsiString& Text)>;
void InstallModalLoopCheck(TModalLoopReport Report = {});

} // namespace vo
