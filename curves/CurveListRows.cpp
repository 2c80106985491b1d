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
    FService = Service;
    FRequest = lrNone;
    FCurves.clear();
    FOver.clear();
    FUnder.clear();
}

bool TCurveListRequests::Record(TCurveListRequest R, std::vector<TCurve*> Curves) {
    if (!FService || FRequest != lrNone || R == lrNone)
        return false;
    FRequest = R;
    FCurves = std::move(Curves);
    return true;
}

bool TCurveListRequests::RecordMove(const std::vector<int>& Selected, int MoveToIndex) {
    if (!FService || FRequest != lrNone)
        return false;
    FOver.clear();
    FUnder.clear();
    for (int I : Selected) {
        TCurve* C = FService->GetHelpCurveAtIndex(I);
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
    std::vector<TCurve*> Curves;
    Curves.swap(FCurves);
    if (!FService || R == lrNone)
        return;
    TServiceProvider& P = FService->Provider();
    P.BeginUpdate();
    try {
        switch (R) {
        case lrCreateNew:
            FService->CreateNew();
            break;
        case lrJoin:
            FService->JoinEdit(Curves);
            break;
        case lrRemoveEdit:
            for (TCurve* C : Curves) {
                if (OnCurveGone)
                    OnCurveGone(C);
                FService->RemoveEdit(C);
            }
            break;
        case lrEditProperties:
            if (!Curves.empty() && Curves.front())
                FService->EditCurveProperties(*Curves.front());
            break;
        case lrMoveEdit: {
            int To = FMoveToIndex;
            for (TCurve* C : FOver)
                FService->ShiftEdit(C, To);
            if (!FOver.empty())
                ++To;
            for (auto It = FUnder.rbegin(); It != FUnder.rend(); ++It)
                FService->ShiftEdit(*It, To);
            FOver.clear();
            FUnder.clear();
            break;
        }
        case lrAutoNumerate:
            FService->AutoNumerateCurves();
            break;
        case lrCopyToDownload:
            for (TCurve* C : Curves)
                FService->InsertDownload(CopyCurve(*C, true), FService->GetNumberOfDownloadCurves());
            break;
        case lrCopyToEdit:
            for (TCurve* C : Curves)
                FService->InsertEdit(CopyCurve(*C, false), FService->GetNumberOfHelpCurves());
            break;
        case lrRemoveDownload:
            for (TCurve* C : Curves) {
                if (OnCurveGone)
                    OnCurveGone(C);
                FService->RemoveDownload(C);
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
        P.EndOfUpdate();
        throw;
    }
    P.EndOfUpdate();
}

} // namespace vo
