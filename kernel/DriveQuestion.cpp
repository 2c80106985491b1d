/*
 * Asks questions about a drive's work and tells the user when the drive went away before the
 * answer could be used. The loss shows in two ways: the asking step is abandoned by an exception,
 * which is reported and passed on, or Gone returns true after an answer, which turns the result
 * into mrCancel.
 */
#include "kernel/DriveQuestion.h"

#include "kernel/MxTLib20.h"

namespace vo {

namespace {

// An answer that asks for nothing to be done.
bool Declined(TModalResult Answer) {
    return Answer == mrCancel || Answer == mrNo || Answer == mrNoToAll || Answer == mrAbort || Answer == mrClose ||
        Answer == mrNone;
}

} // namespace

void TellLoggedOut(const MyAnsiString& NotDone, const MyAnsiString& Open) {
    ShowErrorNotice(NotDone + ": the drive was logged out while " + Open + " was open.");
}

TModalResult AskCautiouslyForDrive(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                                   const MyAnsiString& NotDone) {
    try {
        return AskCautiously(Text, Kind, Buttons);
    } catch (const TMxStepAbandoned&) {
        TellLoggedOut(NotDone, "the question");
        // Rethrown so that the step's remaining code, which belongs to the lost drive, does not
        // run.
        throw;
    }
}

TModalResult AskForDrive(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                         const MyAnsiString& NotDone, const std::function<bool()>& Gone, bool Cautious) {
    TModalResult answer = mrCancel;
    try {
        answer = Cautious ? AskCautiously(Text, Kind, Buttons) : MessageDlg(Text, Kind, Buttons);
    } catch (const TMxStepAbandoned&) {
        TellLoggedOut(NotDone, "the question");
        throw;
    }
    // Tested only after the answer, since the drive can go while the box is open. If it went,
    // mrYes is reported and becomes mrCancel, while mrNo becomes mrCancel silently. An empty Gone
    // skips the test.
    if (Gone && Gone()) {
        // The user declined: nothing was asked of the drive, so nothing
        // failed.
        if (!Declined(answer))
            TellLoggedOut(NotDone, "the question");
        return mrCancel;
    }
    return answer;
}

} // namespace vo
