// The project tree window's file actions for the drive's data: workspace
// files ("Save Login...", "Open Login..."), the raw data export, the UPID
// list and the hidden parameter value list saves.
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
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

// The drive of that name again after a dialog: every other task runs inside
// a dialog's loop, and may log the drive out (its services go with it). No
// pointer to a drive is kept across a dialog. Nullptr, told with What, when
// the drive or the window (Alive) is gone.
TDevice* DriveAfterDialog(bool Alive, const MyAnsiString& Name, const MyAnsiString& Shown, const MyAnsiString& What) {
    TDeviceManager* m = DeviceManager();
    if (Alive && m && m->DeviceExists(Name))
        return &m->GetDevice(Name);
    ShowErrorNotice(What + " of " + Shown + " was not written: the drive was logged out meanwhile.");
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
    const MyAnsiString name = d->Name(), shown = d->DisplayName();
    const QPointer<TTreeAppForm> alive(this);
    TSaveDialogRequest r;
    r.Filter = "UPID List (*.csv)|*.csv";
    r.DefaultExt = "csv";
    if (!ShellServices().SaveDialog(r) || !(d = DriveAfterDialog(alive, name, shown, "The UPID list")))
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
    const MyAnsiString name = d->Name(), shown = d->DisplayName();
    const QPointer<TTreeAppForm> alive(this);
    TSaveDialogRequest r;
    r.Filter = "Parameters (*.pvl)|*.pvl";
    r.DefaultExt = "pvl";
    if (!ShellServices().SaveDialog(r) || !(d = DriveAfterDialog(alive, name, shown, "The parameter list")))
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
    // drive is looked up again by its name after each.
    const MyAnsiString name = d->Name();
    const MyAnsiString shown = d->DisplayName();
    const QPointer<TTreeAppForm> alive(this);
    const auto again = [&] { return DriveAfterDialog(alive, name, shown, "The raw data file"); };
    const auto parameters = [](TDevice& D) { return D.FindService<TParameterService>("ParameterService"); };
    const auto curves = [](TDevice& D) {
        return dynamic_cast<TCurveDownloadState*>(D.FindService<TDeviceService>("CurveService"));
    };
    const auto commands = [](TDevice& D) {
        return dynamic_cast<TCommandTableSaveCheck*>(D.FindService<TDeviceService>("CommandTableService"));
    };
    TRawDataCheckForm& dialog = RawDataCheckForm();
    dialog.InitExportRawData(parameters(*d), curves(*d), commands(*d));
    if (ExecModal(dialog) != QDialog::Accepted || !dialog.GetExportRawData() || !(d = again()))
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
