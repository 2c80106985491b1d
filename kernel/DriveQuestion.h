#pragma once
// A drive logged out while a dialog or a question of its work was open:
// every other task runs inside the dialog's loop, and a script (or the
// window) may log the drive out meanwhile. What the user asked for is then
// not done, and the user is told so in one wording.
#include "kernel/UserPrompt.h"

#include <functional>

namespace vo {

// "<NotDone>: the drive was logged out while <Open> was open." as an error
// notice that does not wait (NotDone: "The parameters of BOX1 were not
// printed"; Open: "the dialog", "the question", "the UPID browser").
void TellLoggedOut(const MyAnsiString& NotDone, const MyAnsiString& Open = "the dialog");

// One moment, one box: the error notices shown on this thread while a batch
// lives (the windows of one drive that close at its logout, each saying
// so) are shown in one box when the outermost batch ends, each on a line of
// its own and a text told twice once. Nests.
class TErrorNoticeBatch {
public:
    TErrorNoticeBatch();
    ~TErrorNoticeBatch();
    TErrorNoticeBatch(const TErrorNoticeBatch&) = delete;
    TErrorNoticeBatch& operator=(const TErrorNoticeBatch&) = delete;
};

// AskCautiously, asked from a step of work that goes with its drive (a
// service's task): when the asking task was freed while the question was
// open (its drive logged out), NotDone is told (TellLoggedOut, "the
// question") and the step unwinds (TMxStepAbandoned, kernel/MxTLib20.h).
TModalResult AskCautiouslyForDrive(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                                   const MyAnsiString& NotDone);

// A question about work of a drive whose holder watches it (Gone: the
// drive's handle says it went, devices/DriveHandle.h): when the drive went
// while the question was open, mrCancel comes back, whatever the answer, and
// NotDone is told ("the question") unless the user declined (Cancel, No); a
// step of a task that went with the drive unwinds as in
// AskCautiouslyForDrive. Cautious: asked as AskCautiously.
TModalResult AskForDrive(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                         const MyAnsiString& NotDone, const std::function<bool()>& Gone, bool Cautious = false);

} // namespace vo
