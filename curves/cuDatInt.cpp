/*
 * Moves the help and download curves between the curve service and the items of a configuration
 * file. Execute is driven by numbered commands: 4 resets the shared state, 2 fills one item, 5
 * offers to empty the help list, 3 reads one item, and 7 ends the run, with a download when
 * download curves came in. CurveIndex, DeleteFlag and DownloadCurveFound carry the state from one
 * command to the next, so 4 has to come first. With a download, command 7 is passed through twice,
 * before and after the transfer.
 */
#include "curves/cuDatInt.h"

#include "curves/Curve.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCurSrv.h"
#include "devices/ModulSrv.h"
#include "kernel/CsServices.h"
#include "kernel/ExeCtrl.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

int TCurveDataInterface::GetDataCount() {
    return FOwner.GetNumberOfHelpCurves() + FOwner.GetNumberOfDownloadCurves();
}

void TCurveDataInterface::GetDataInfo(int AIndex, TDataItem& ADataItem) {
    // One index runs through both lists: with 3 help curves, 0 to 2 are help curves and 4 is
    // download curve 1.
    const int help = FOwner.GetNumberOfHelpCurves();
    TCurve* c = AIndex < help ? FOwner.GetHelpCurveAtIndex(AIndex) : FOwner.GetDownloadCurveAtIndex(AIndex - help);
    // Without a curve the name stays unset, while path, type and version are still filled in.
    if (c) ADataItem.SetDataName(c->GetCurveName());
    ADataItem.SetDataPath("Curves");
    ADataItem.SetTypeName("Curves");
    ADataItem.SetVersion(CurveManager() ? CurveManager()->ActualVersion() : 3);
}

// Writes the next curve and moves CurveIndex past it. Entries for which GetImpExpDataAt gives
// nothing are skipped first, so the index stays a position in the combined list that GetDataInfo
// uses.
void TCurveDataInterface::SaveItem(TDataItem& Item) {
    while (CurveIndex < ImpExpCount() && !GetImpExpDataAt(CurveIndex)) ++CurveIndex;
    const int help = FOwner.GetNumberOfHelpCurves();
    TCurve* c = CurveIndex < help ? FOwner.GetHelpCurveAtIndex(CurveIndex)
                                  : FOwner.GetDownloadCurveAtIndex(CurveIndex - help);
    // Moved on before the checks, so that an item that cannot be filled does not hold up the next
    // call. The curve's own index is CurveIndex - 1 from here on.
    ++CurveIndex;
    if (!c || !Item.DataDict()) return;
    // LoadItem reads this mark back to choose the list, so it has to be set before the curve is
    // written.
    if (CurveIndex - 1 >= help) c->SetDownloaded(true);
    TRef<TSLDictionary> data = MakeRef<TSLDictionary>();
    c->SaveDataToDict(*data);
    Item.DataDict()->SetObjWithName("Data", data.Get());
}

void TCurveDataInterface::LoadItem(TDataItem& Item) {
    TSLDictionary* dict = Item.DataDict();
    if (!dict) return;
    TSLDictionary* info = Item.GetInfoDict();
    auto* data = dynamic_cast<TSLDictionary*>(dict->FindObjWithName("Data"));
    // The cast also gives null when "Data" holds another type, so that raises too, whereas an item
    // with no dictionary at all was passed over above.
    if (!info || !data) throw Exception(MyAnsiString(ClassName()) + ".Execute: curve item without data");
    std::unique_ptr<TCurve> c = TCurve::CreateOpen(*info, *data);
    // As the file holds it: not made or changed here.
    c->SetChanged(false);
    c->SetFromFile(true);
    if (c->GetDownloaded()) {
        // The first download curve of a run empties the old list, later ones are appended: with 5
        // old curves and 2 in the file, 2 remain. The flag also makes command 7 start the
        // download.
        if (!DownloadCurveFound) {
            while (FOwner.GetNumberOfDownloadCurves() > 0) {
                TCurve* old = FOwner.GetDownloadCurveAtIndex(0);
                old->SetDownloaded(false);
                FOwner.DownloadCurvesList.erase(FOwner.DownloadCurvesList.begin());
            }
            DownloadCurveFound = true;
        }
        c->SetDownloaded(false);
        FOwner.InsertDownload(std::move(c), FOwner.GetNumberOfDownloadCurves());
    } else {
        FOwner.InsertEdit(std::move(c), FOwner.GetNumberOfHelpCurves());
    }
}

// The import's download of the curves has ended: a failure ends the import
// with its reason (in the import's message and log), a success is named
// among what reached the drive.
void TCurveDataInterface::ReportDownload() {
    TModuleService* modules = FOwner.ModuleService();
    if (!modules) return;
    // Reached when Download did not bring the service into its download state; the last download
    // error would then belong to some other transfer.
    if (!FDownloadStarted) {
        modules->AbortImport("The curves were not downloaded into the drive: another transfer of the curves was "
                             "running.");
        return;
    }
    const MyAnsiString& error = FOwner.LastDownloadError();
    if (error.empty()) {
        const int n = FOwner.GetNumberOfDownloadCurves();
        modules->AddImportWrittenPart("the curves (" + std::to_string(n) + (n == 1 ? " curve)" : " curves)"));
        return;
    }
    const MyAnsiString text = "The curves could not be downloaded into the drive: " + error;
    modules->AbortImport(text);
    if (TImportWarnings* w = ImportWarnings(FOwner.Owner())) w->Add(4, "Curves", 0, text); // an error row
}

void TCurveDataInterface::Execute(TExecuteControl& ExecCtrl) {
    auto* item = dynamic_cast<TDataItem*>(ExecCtrl.Data());
    switch (ExecCtrl.Command()) {
    case 4:
        FOwner.Provider().BeginUpdate();
        CurveIndex = 0;
        DeleteFlag = true;
        DownloadCurveFound = false;
        ExecCtrl.SetStatus(0);
        return;
    case 2:
        ExecCtrl.SetStatus(0);
        if (item) SaveItem(*item);
        return;
    case 5:
        ExecCtrl.SetStatus(0);
        // Asked at most once per run, before DeleteFlag drops. An empty help list uses up the
        // question too, so curves loaded later in the run are not offered for deletion.
        if (DeleteFlag && FOwner.GetNumberOfHelpCurves() > 0 &&
            MessageDlg("Delete all curves in the help window before add the new curves from file?",
                       TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes)
            FOwner.HelpCurvesList.clear();
        DeleteFlag = false;
        return;
    case 3:
        ExecCtrl.SetStatus(0);
        if (item) LoadItem(*item);
        return;
    case 7:
        if (ExecCtrl.Status() == 0) {
            // (Nothing goes to a drive being logged out.)
            if (DownloadCurveFound && FOwner.Online() && !FOwner.Owner().Leaving()) {
                ExecCtrl.Wait(this);
                // Set before the download starts, so that the continued command 7 takes the second
                // branch below.
                ExecCtrl.SetStatus(1);
                TExecuteControl* ctrl = &ExecCtrl;
                // The callback keeps plain pointers to this object and to the control, so both
                // must outlive the transfer.
                FOwner.Download(false, [this, ctrl] { ctrl->Continue(this); });
                FDownloadStarted = FOwner.GetWorkState() == TCurveWorkState::ssDownload;
                if (!FDownloadStarted) {
                    // A transfer was running: the load ends without a download.
                    ExecCtrl.Continue(this);
                }
                return;
            }
            // Closes the BeginUpdate of command 4. With a download this waits for the second pass,
            // so that the update spans the transfer.
            FOwner.Provider().EndOfUpdate();
        } else if (ExecCtrl.Status() == 1) {
            ExecCtrl.SetStatus(0);
            ReportDownload();
            FOwner.Provider().EndOfUpdate();
        }
        return;
    default: ExecCtrl.SetStatus(0); return;
    }
}

} // namespace vo
