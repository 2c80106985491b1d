/*
 * Turns a script's text into the bytes a drive gets, throwing before any byte is handed on if the
 * conversion lacked a letter, and builds the exception that ends a call on a drive that went.
 */
#include "scripting/ScrDrive.h"

#include "parameters/PtStr.h"
#include "platform/Exception.h"
#include "storagelib/CtxIntf.h"

namespace vo {

MyAnsiString DriveBytesOfScriptText(std::string_view KeptText) {
    TDriveText text = DriveTextOfKept(KeptText);
    if (text.FLettersLacking)
        throw Exception(UnstorableEntryText);
    return std::move(text.FBytes);
}

MyAnsiString PopDriveText(TContextInterface& Ctx) { return DriveBytesOfScriptText(Ctx.PopKeptString()); }

MyAnsiString TDriveScriptClassBase::CallName(int32_t Id) { return FScriptName + "." + MethodName(Id); }

void TDriveScriptClassBase::RequireDrive(const TDriveHandle& Drive, int32_t Id, TContextInterface& Ctx,
                                         const MyAnsiString& Note) {
    if (!Drive.Gone())
        return;
    Ctx.SetUserValue(0);
    const MyAnsiString text = DriveLoggedOutText(Drive.DriveName(), CallName(Id), DriveFailureText(Id));
    // A note follows after a full stop: text "A" and note "B" give "A. B".
    throw EDriveGone(Note.empty() ? text : text + ". " + Note);
}

} // namespace vo
