// The parameter view's file commands: the window's "Open" loads a
// parameter class file into the drive, its "Save" saves a class of the
// drive (chosen in a list) into a file, its "Print" prints the view's
// directory.
#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ShellServices.h"
#include "kernel/gui/SelDlg.h"
#include "parameters/ParClsFile.h"
#include "parameters/ParDat.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/PtClass.h"
#include "parameters/gui/ParAppView.h"

#include <QApplication>
#include <QPointer>

namespace vo {

namespace {

constexpr int FileOpenTag = 11;
constexpr int FileSaveTag = 12;
constexpr int FilePrintTag = 15;

} // namespace

void TParAppViewForm::ActionUpdate(TObject* Action, bool& Handled) {
    auto* a = dynamic_cast<TAppViewActionInfo*>(Action);
    if (a && (a->Tag == FileOpenTag || a->Tag == FileSaveTag)) {
        a->Enabled = FModel.Service() != nullptr;
        Handled = true;
    } else if (a && a->Tag == FilePrintTag) {
        a->Enabled = FModel.Directory() != nullptr;
        Handled = true;
    }
}

void TParAppViewForm::ActionExecute(TObject* Action, bool& Handled) {
    auto* a = dynamic_cast<TAppViewActionInfo*>(Action);
    if (!a || (a->Tag != FileOpenTag && a->Tag != FileSaveTag && a->Tag != FilePrintTag))
        return;
    Handled = true;
    if (a->Tag == FilePrintTag) {
        FModel.ActionExecuteFilePrint(ParameterTreePrint());
        return;
    }
    if (a->Tag == FileOpenTag)
        ActionExecuteFileOpen();
    else
        ActionExecuteFileSave();
}

// The view's service again after a dialog, when it still shows the drive
// Asked was bound to: every other task runs inside a dialog's loop and may
// log the drive out, so no pointer to it is kept across one. A drive that
// went is told (NotDone, TellLoggedOut).
TParameterService* TParAppViewForm::ServiceAfterDialog(const TDriveHandle& Asked, const MyAnsiString& NotDone) const {
    TDevice* d = Asked.Device();
    if (!d) {
        TellLoggedOut(NotDone);
        return nullptr;
    }
    TParameterService* service = FModel.Service();
    return service && FModel.Device() == d ? service : nullptr;
}

void TParAppViewForm::ActionExecuteFileOpen() {
    TParameterService* service = FModel.Service();
    if (!service || !FModel.Device())
        return;
    const TDriveHandle asked(*FModel.Device());
    const MyAnsiString notDone = "No parameter class was loaded into " + DriveNameAndPlace(*FModel.Device());
    const QPointer<TParAppViewForm> alive(this);
    if (ParameterTreeData().UserFlag()) {
        QApplication::beep();
        return;
    }
    TOpenDialogRequest r;
    r.Filter = "Config File|*.*";
    r.ConfigDir = false;
    if (!ShellServices().OpenDialog(r) || !alive || !(service = ServiceAfterDialog(asked, notDone)))
        return;
    if (!StartClassFileLoad(*service, r.FileName))
        QApplication::beep();
}

void TParAppViewForm::ActionExecuteFileSave() {
    TParameterService* service = FModel.Service();
    if (!service || !FModel.Device())
        return;
    const TDriveHandle asked(*FModel.Device());
    const MyAnsiString notDone = "No parameter class of " + DriveNameAndPlace(*FModel.Device()) + " was saved";
    const QPointer<TParAppViewForm> alive(this);
    if (ParameterTreeData().UserFlag()) {
        QApplication::beep();
        return;
    }
    const auto classes = service->GetClassList();
    std::vector<MyAnsiString> captions;
    for (const auto& c : classes) captions.push_back(c.first);
    TSelectListDlg dlg(Form());
    dlg.setWindowTitle("Save Parameter Class");
    dlg.SetItems(captions);
    if (!dlg.Execute() || dlg.ItemIndex() < 0 || !alive || !(service = ServiceAfterDialog(asked, notDone)))
        return;
    // The class is found again by its caption, in the service as it is now.
    const MyAnsiString chosen = captions[static_cast<std::size_t>(dlg.ItemIndex())];
    const auto classOf = [&chosen](TParameterService& S) -> TClassDirParameter* {
        for (const auto& c : S.GetClassList())
            if (c.first == chosen)
                return dynamic_cast<TClassDirParameter*>(c.second);
        return nullptr;
    };
    TClassDirParameter* cls = classOf(*service);
    if (!cls)
        return;
    const MyAnsiString ext = ParClassFileExtension(*cls);
    TSaveDialogRequest r;
    r.Filter = ParClassFileFilter(ext);
    r.DefaultExt = ext;
    if (!ShellServices().SaveDialog(r) || !alive || !(service = ServiceAfterDialog(asked, notDone)) || !(cls = classOf(*service)))
        return;
    if (!StartClassFileSave(*service, *cls, r.FileName, [] { QApplication::beep(); }))
        QApplication::beep();
}

} // namespace vo
