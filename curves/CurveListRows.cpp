/*
 * Turns curves into display rows and carries out the list changes a window asks for in two steps.
 * Record and RecordMove accept one request at a time and keep its curves as bare pointers that are
 * not owned here. Execute later takes the request out and performs it on the curve service. That
 * service is looked up through the drive handle and its name at each use, so once the drive has
 * gone nothing waits and nothing can be recorded or run.
 */
#include "curves/CurveListRows.h"

#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCurSrv.h"
#include "kernel/AnsiFormat.h"
#include "kernel/CsServices.h"
#include "parameters/UniSrv.h"
#include "storagelib/SL20Dic.h"

#include <algorithm>

namespace vo {

namespace {

// The length passes through the raw steps of the X unit, so the row shows the value the drive can
// hold and not the exact SI number. Without a unit the plain SI number appears, followed by a
// space and no caption. The row points at the curve and must not be used after it is gone.
TCurveListRow BaseRow(TCurve& C, TUnitSystem US) {
    TCurveListRow R;
    R.Curve = &C;
    R.Name = C.GetName();
    R.ID = std::to_string(C.GetID());
    R.Type = CurveManager() ? CurveManager()->GetCurveTypeCaption(C.GetCurveType()) : MyAnsiString();
    R.Wizard = C.GetWizardCaption();
    const TDeviceUnit* XU = C.Units() ? C.Units()->GetUnitWithUUID(C.GetXDimUUID()) : nullptr;
    if (XU)
        R.Length = XU->IntToValStr(US, XU->ValToInt(usSI, C.GetXLength())) + " " + XU->GetUnitCaption(US);
    else
        R.Length = FloatToStrGeneral(C.GetXLength()) + " ";
    R.Points = std::to_string(C.GetNoOfSetPoints());
    return R;
}

} // namespace

TCurveListRow EditCurveRow(TCurve& Curve, TUnitSystem US) {
    TCurveListRow R = BaseRow(Curve, US);
    R.Image = EditCurveImage;
    return R;
}

// The order of the tests decides which state is shown: a curve that was downloaded, then changed
// and marked for deletion gets CurveDeletedImage, and one that was not downloaded shows as new
// whatever its other flags are.
TCurveListRow DownloadCurveRow(TCurve& Curve, bool Online, TUnitSystem US) {
    TCurveListRow R = BaseRow(Curve, US);
    if (!Online)
        return R;
    if (!Curve.GetDownloaded()) {
        R.Image = CurveNewImage;
        R.HintKey = "CurveNew";
    } else if (Curve.DeleteRequest()) {
        R.Image = CurveDeletedImage;
        R.HintKey = "CurveDeleted";
    } else if (Curve.Changed()) {
        R.Image = CurveChangedImage;
        R.HintKey = "CurveDownloadedChanged";
    } else {
        R.Image = CurveDownloadedImage;
        R.HintKey = "CurveDownloaded";
    }
    return R;
}

MyAnsiString DeleteQuestion(int Selected) {
    return Selected == 1 ? "Delete the selected curve?" : "Delete the selected curves?";
}

const char* const DownloadStopQuestion = "The download process will stop the firmware and delete all the curves "
                                         "actually saved into the drive!\rDo you want to continue anyway?";
const char* const DownloadQuestionText =
    "The download process will delete all the curves actually saved into the drive!\rDo you want to continue anyway?";

MyAnsiString DownloadQuestion(bool FirmwareRunning, const MyAnsiString& Drive) {
    return "Download of the curves into " + Drive + ":\r" + (FirmwareRunning ? DownloadStopQuestion : DownloadQuestionText);
}

const char* const UploadQuestion =
    "The upload process will delete all the curves in the curves window! Do you want to continue anyway?";

MyAnsiString UploadQuestionFor(const MyAnsiString& Drive) {
    return "Upload of the curves from " + Drive + ":\r" + UploadQuestion;
}

// CreateOpen raises when the header's version does not match, so copying can fail. The units are
// handed over separately because CreateOpen takes none, and the downloaded flag is set last so
// that it overrides what the copied header says.
std::unique_ptr<TCurve> CopyCurve(TCurve& Source, bool KeepDownloaded) {
    TRef<TSLDictionary> Info(new TSLDictionary);
    TRef<TSLDictionary> Data(new TSLDictionary);
    Source.SaveInfoToDict(*Info);
    Source.SaveDataToDict(*Data);
    std::unique_ptr<TCurve> C = TCurve::CreateOpen(*Info, *Data);
    C->SetUnits(Source.Units());
    C->SetDownloaded(KeepDownloaded && Source.GetDownloaded());
    return C;
}

void TCurveListRequests::SetService(TCurveService* Service) {
    if (Service) {
        FDrive.Bind(Service->Owner());
        FServiceName = Service->Name();
        // The callback holds this object's address, so the object must stay in place while it is
        // bound. It drops the recorded pointers before OnDriveGone runs, so the listener finds
        // nothing pending.
        FDrive.SetOnGone([this] {
            FRequest = lrNone;
            FCurves.clear();
            FOver.clear();
            FUnder.clear();
            if (OnDriveGone)
                OnDriveGone();
        });
    } else {
        FDrive.Clear();
        FServiceName.clear();
    }
    // A request recorded for the former service is dropped even when the same service is set
    // again, since its pointers may no longer fit.
    FRequest = lrNone;
    FCurves.clear();
    FOver.clear();
    FUnder.clear();
}

TCurveService* TCurveListRequests::Service() const {
    TDevice* d = FDrive.Device();
    return d ? d->FindService<TCurveService>(FServiceName) : nullptr;
}

// A second request is refused rather than queued, so the curves of the waiting one are not
// replaced before Execute has used them.
bool TCurveListRequests::Record(TCurveListRequest R, std::vector<TCurve*> Curves) {
    if (!Service() || FRequest != lrNone || R == lrNone)
        return false;
    FRequest = R;
    FCurves = std::move(Curves);
    return true;
}

bool TCurveListRequests::RecordMove(const std::vector<int>& Selected, int MoveToIndex) {
    TCurveService* S = Service();
    if (!S || FRequest != lrNone)
        return false;
    FOver.clear();
    FUnder.clear();
    // Indexes become pointers now because each later shift changes the indexes. With rows 1, 4 and
    // 6 dropped onto row 3, FOver gets curve 1 and FUnder gets curves 4 and 6; the target row
    // itself counts as FOver.
    for (int I : Selected) {
        TCurve* C = S->GetHelpCurveAtIndex(I);
        if (!C)
            continue;
        (I <= MoveToIndex ? FOver : FUnder).push_back(C);
    }
    FMoveToIndex = MoveToIndex;
    FRequest = lrMoveEdit;
    return true;
}

void TCurveListRequests::Execute() {
    const TCurveListRequest R = FRequest;
    FRequest = lrNone;
    // The curves move to a local list because the callback for a lost drive clears FCurves, which
    // may happen while a dialog of this request is open.
    std::vector<TCurve*> Curves;
    Curves.swap(FCurves);
    TCurveService* S = Service();
    if (!S || R == lrNone)
        return;
    TServiceProvider& P = S->Provider();
    P.BeginUpdate();
    // Questions and the creation dialog run every other task: once the
    // drive went, its service and provider are gone, and this window may be
    // gone with its node: the handle on the stack tells.
    const TDriveHandle drive(S->Owner());
    const auto close = [&] {
        if (!drive.Gone())
            P.EndOfUpdate();
    };
    try {
        switch (R) {
        case lrCreateNew:
            S->CreateNew();
            break;
        case lrJoin:
            S->JoinEdit(Curves);
            break;
        case lrRemoveEdit:
            for (TCurve* C : Curves) {
                // The listener is told before the removal, while the pointer is still good, so
                // that it can let go of the curve.
                if (OnCurveGone)
                    OnCurveGone(C);
                S->RemoveEdit(C);
            }
            break;
        case lrEditProperties:
            if (!Curves.empty() && Curves.front())
                S->EditCurveProperties(*Curves.front());
            break;
        case lrMoveEdit: {
            // For rows 1, 4 and 6 dropped onto row 3, curve 1 is shifted to 3, To becomes 4, then
            // curve 6 and after it curve 4 are shifted to 4. Walking FUnder backwards keeps the
            // list order, since each shift goes to the same index.
            int To = FMoveToIndex;
            for (TCurve* C : FOver)
                S->ShiftEdit(C, To);
            if (!FOver.empty())
                ++To;
            for (auto It = FUnder.rbegin(); It != FUnder.rend(); ++It)
                S->ShiftEdit(*It, To);
            FOver.clear();
            FUnder.clear();
            break;
        }
        case lrAutoNumerate:
            S->AutoNumerateCurves();
            break;
        case lrCopyToDownload:
            // The number of curves is read again for each copy, so the copies line up at the end
            // in the order of the selection.
            for (TCurve* C : Curves)
                S->InsertDownload(CopyCurve(*C, true), S->GetNumberOfDownloadCurves());
            break;
        case lrCopyToEdit:
            for (TCurve* C : Curves)
                S->InsertEdit(CopyCurve(*C, false), S->GetNumberOfHelpCurves());
            break;
        case lrRemoveDownload:
            for (TCurve* C : Curves) {
                if (OnCurveGone)
                    OnCurveGone(C);
                S->RemoveDownload(C);
            }
            break;
        case lrUndelete:
            for (TCurve* C : Curves)
                C->SetDeleteRequest(false);
            break;
        case lrNone:
            break;
        }
    } catch (...) {
        close();
        throw;
    }
    close();
}

} // namespace vo
