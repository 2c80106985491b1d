// The parameter view's file commands: the window's "Open" loads a
// parameter class file into the drive, its "Save" saves a class of the
// drive (chosen in a list) into a file, its "Print" prints the view's
// directory.
#include "kernel/ShellServices.h"
#include "kernel/gui/SelDlg.h"
#include "parameters/ParClsFile.h"
#include "parameters/ParDat.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/PtClass.h"
#include "parameters/gui/ParAppView.h"

#include <QApplication>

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

void TParAppViewForm::ActionExecuteFileOpen() {
    TParameterService* service = FModel.Service();
    if (!service)
        return;
    if (ParameterTreeData().UserFlag()) {
        QApplication::beep();
        return;
    }
    TOpenDialogRequest r;
    r.Filter = "Config File|*.*";
    r.ConfigDir = false;
    if (!ShellServices().OpenDialog(r))
        return;
    if (!StartClassFileLoad(*service, r.FileName))
        QApplication::beep();
}

void TParAppViewForm::ActionExecuteFileSave() {
    TParameterService* service = FModel.Service();
    if (!service)
        return;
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
    if (!dlg.Execute() || dlg.ItemIndex() < 0)
        return;
    auto* cls = dynamic_cast<TClassDirParameter*>(classes[static_cast<std::size_t>(dlg.ItemIndex())].second);
    if (!cls)
        return;
    const MyAnsiString ext = ParClassFileExtension(*cls);
    TSaveDialogRequest r;
    r.Filter = ParClassFileFilter(ext);
    r.DefaultExt = ext;
    if (!ShellServices().SaveDialog(r))
        return;
    if (!StartClassFileSave(*service, *cls, r.FileName, [] { QApplication::beep(); }))
        QApplication::beep();
}

} // namespace vo
