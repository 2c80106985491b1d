#include "scripting/ScrDrive.h"

#include "storagelib/CtxIntf.h"

namespace vo {

MyAnsiString TDriveScriptClassBase::CallName(int32_t Id) { return FScriptName + "." + MethodName(Id); }

void TDriveScriptClassBase::RequireDrive(const TDriveHandle& Drive, int32_t Id, TContextInterface& Ctx,
                                         const MyAnsiString& Note) {
    if (!Drive.Gone())
        return;
    Ctx.SetUserValue(0);
    const MyAnsiString text = DriveLoggedOutText(Drive.DriveName(), CallName(Id), DriveFailureText(Id));
    throw EDriveGone(Note.empty() ? text : text + ". " + Note);
}

} // namespace vo
