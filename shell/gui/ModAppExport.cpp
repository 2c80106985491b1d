// The project tree window's file actions for the drive's data: workspace
// files ("Save Login...", "Open Login..."), the raw data export, the UPID
// list and the hidden parameter value list saves.
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "platform/FileNames.h"
#include "shell/RawDataTree.h"
#include "shell/ShellSettings.h"
#include "shell/WorkSpace.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/RawDataChkFrm.h"
#include "storagelib/SL20Arr.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QPointer>

#include <exception>

namespace vo {

namespace {

// The writer of the program, set up for the drive D and the file.
TParameterTreePrint& Writer(const TDevice& D, const MyAnsiString& FileName) {
    TParameterTreePrint& w = ParameterTreePrint();
    w.SetDeviceName(D.Name());
    w.SetIncludeRoot(false);
    w.SetFileName(StoredPathToRealPath(FileName));
    return w;
}

// The drive asked about again after a dialog: every other task runs inside
// a dialog's loop, and may log the drive out (its services go with it). Only
// the drive's handle crosses a dialog. Nullptr when the window (Alive) went,
// or, told as "<What> of <Shown> was not written: the drive was logged out
// while the dialog was open.", when the drive went.
TDevice* DriveAfterDialog(bool Alive, const TDriveHandle& Asked, const MyAnsiString& Shown, const MyAnsiString& What) {
    if (!Alive)
        return nullptr;
    if (TDevice* d = Asked.Device())
        return d;
    TellLoggedOut(What + " of " + Shown + " was not written");
    return nullptr;
}

} // namespace

TRawDataCheckForm& RawDataCheckForm() {
    // One dialog for the program, prepared anew by every export.
    static TRawDataCheckForm* form = new TRawDataCheckForm;
    return *form;
}

void TTreeAppForm::SaveWorkSpaceFile() {
    TDeviceManager* devices = DeviceManager();
    if (!devices)
        return;
    TSaveDialogRequest r;
    r.Filter = "Velkor Workspace (*.vkw)|*.vkw";
    r.DefaultExt = ".vkw";
    const QPointer<TTreeAppForm> alive(this); // the dialog's loop runs every other task
    if (!ShellServices().SaveDialog(r) || !alive)
        return;
    FSettings.OpenSaveWorkspaceDir = FolderPart(r.FileName);
    try {
        SaveWorkSpace(r.FileName, *devices);
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
}

void TTreeAppForm::OpenWorkSpaceFile() {
    TOpenDialogRequest r;
    r.Filter = "Velkor Workspace (*.vkw)|*.vkw";
    r.DefaultExt = ".vkw";
    r.ConfigDir = false;
    const QPointer<TTreeAppForm> alive(this);
    if (!ShellServices().OpenDialog(r) || !alive)
        return;
    TRef<TSLArray> list;
    try {
        list = ReadWorkSpace(r.FileName);
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
        return;
    }
    if (OnOpenWorkSpace)
        OnOpenWorkSpace(list.Get());
}

void TTreeAppForm::CreateUPIDListFile() {
    TDevice* d = GlobalDevice();
    if (!d || !d->FindService<TParameterService>("ParameterService"))
        return;
    const TDriveHandle asked(*d);
    const MyAnsiString shown = DriveNameAndPlace(*d);
    const QPointer<TTreeAppForm> alive(this);
    TSaveDialogRequest r;
    r.Filter = "UPID List (*.csv)|*.csv";
    r.DefaultExt = "csv";
    if (!ShellServices().SaveDialog(r) || !(d = DriveAfterDialog(alive, asked, shown, "The UPID list")))
        return;
    auto* parameters = d->FindService<TParameterService>("ParameterService");
    if (!parameters)
        return;
    try {
        TParameterTreePrint& w = Writer(*d, r.FileName);
        w.SetListFileType("UPID_LIST");
        w.CreateUPIDList(*parameters);
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
}

void TTreeAppForm::SaveParameterList(bool All) {
    TDevice* d = GlobalDevice();
    if (!d || !d->FindService<TParameterService>("ParameterService"))
        return;
    const TDriveHandle asked(*d);
    const MyAnsiString shown = DriveNameAndPlace(*d);
    const QPointer<TTreeAppForm> alive(this);
    TSaveDialogRequest r;
    r.Filter = "Parameters (*.pvl)|*.pvl";
    r.DefaultExt = "pvl";
    if (!ShellServices().SaveDialog(r) || !(d = DriveAfterDialog(alive, asked, shown, "The parameter list")))
        return;
    try {
        // The writer makes the file whole, header and values, in its turn.
        TParameterTreePrint& w = Writer(*d, r.FileName);
        w.SetListFileType("PVL");
        w.Execute(All ? 4 : 3, nullptr);
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
}

MyAnsiString TTreeAppForm::ProposedDriveFile(const TDevice& D, const MyAnsiString& Extension) const {
    MyAnsiString dir = FSettings.OpenSaveConfigDir;
    if (!dir.empty() && dir.back() != '\\')
        dir += '\\';
    return dir + FileNameFromText(D.Caption(), D.Name()) + Extension;
}

void TTreeAppForm::ExportRawDataFile() {
    TDevice* d = GlobalDevice();
    if (!d)
        return;
    // Every other task runs inside the dialogs' loops and may log the drive
    // out: no pointer to it or its services is kept across a dialog, the
    // drive is reached again through its handle after each. The choice
    // closes as soon as the drive goes (its entries name the drive's curves).
    TDriveHandle asked(*d);
    const MyAnsiString shown = DriveNameAndPlace(*d);
    const QPointer<TTreeAppForm> alive(this);
    bool told = false;
    const auto again = [&]() -> TDevice* {
        if (told)
            return nullptr;
        return DriveAfterDialog(alive, asked, shown, "The raw data file");
    };
    const auto parameters = [](TDevice& D) { return D.FindService<TParameterService>("ParameterService"); };
    const auto curves = [](TDevice& D) {
        return dynamic_cast<TCurveDownloadState*>(D.FindService<TDeviceService>("CurveService"));
    };
    const auto commands = [](TDevice& D) {
        return dynamic_cast<TCommandTableSaveCheck*>(D.FindService<TDeviceService>("CommandTableService"));
    };
    TRawDataCheckForm& dialog = RawDataCheckForm();
    dialog.InitExportRawData(parameters(*d), curves(*d), commands(*d));
    asked.SetOnGone([&] {
        told = true;
        if (dialog.isVisible())
            dialog.reject();
        TellLoggedOut("The raw data file of " + shown + " was not written");
    });
    const int chosen = ExecModal(dialog);
    asked.SetOnGone(nullptr);
    if (chosen != QDialog::Accepted || !dialog.GetExportRawData() || !(d = again()))
        return;
    TSaveDialogRequest r;
    r.Filter = "Raw Data File (*.pvl)|*.pvl";
    r.DefaultExt = "pvl";
    r.FileName = ProposedDriveFile(*d, ".pvl");
    if (!ShellServices().SaveDialog(r) || !(d = again()))
        return;
    try {
        WriteRawDataFile(r.FileName, dialog.Tree(), parameters(*d), curves(*d), commands(*d));
        ShowMessage("The raw data were saved to \"" + DisplayPath(r.FileName) + "\".");
    } catch (const std::exception& E) {
        // What was written stays in the file.
        ShowErrorMessage(ExplainedText(E));
    }
}

} // namespace vo
