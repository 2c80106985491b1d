#pragma once
// The program's message boxes on Qt: installed as the user prompt
// (kernel/UserPrompt.h) by the GUI at start-up; and the modal loop of any
// dialog a task step may open (ExecModal).
#include "kernel/UserPrompt.h"

class QDialog;

namespace vo {

class TQtUserPrompt : public TUserPrompt {
public:
    // Shows a QMessageBox with the request's kind, caption and buttons. From
    // a task step, the step waits for the answer while every other task runs
    // on (ExecModal).
    TModalResult Prompt(const TPromptRequest& Request) override;
    // The same box with OK, shown without a modal loop; it deletes itself
    // when closed.
    void Notify(const TPromptRequest& Request) override;
};

// Runs Dialog's modal loop and returns its result. Opened from a task step
// of the main scheduler, the step's task waits for the answer (TMxModalWait):
// the other tasks run on meanwhile and the asking step is not entered again.
// Raises TMxStepAbandoned when the asking task was destroyed meanwhile.
int ExecModal(QDialog& Dialog);

} // namespace vo
