#include "kernel/DriveQuestion.h"

#include "kernel/MxTLib20.h"

namespace vo {

void TellLoggedOut(const MyAnsiString& NotDone, const MyAnsiString& Open) {
    ShowErrorNotice(NotDone + ": the drive was logged out while " + Open + " was open.");
}

TModalResult AskCautiouslyForDrive(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                                   const MyAnsiString& NotDone) {
    try {
        return AskCautiously(Text, Kind, Buttons);
    } catch (const TMxStepAbandoned&) {
        TellLoggedOut(NotDone, "the question");
        throw;
    }
}

} // namespace vo
