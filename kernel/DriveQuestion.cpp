#include "kernel/DriveQuestion.h"

#include "kernel/MxTLib20.h"

namespace vo {

TModalResult AskCautiouslyForDrive(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                                   const MyAnsiString& Gone) {
    try {
        return AskCautiously(Text, Kind, Buttons);
    } catch (const TMxStepAbandoned&) {
        ShowErrorNotice(Gone);
        throw;
    }
}

} // namespace vo
