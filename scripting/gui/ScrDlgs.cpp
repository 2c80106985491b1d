/*
 * Lets a script preset, show and read a file dialog. The setters only store texts; ExecuteDialog
 * hands them to the Qt dialog on each call, runs it modally and stores the chosen name where
 * "GetFileName" finds it.
 */
#include "scripting/gui/ScrDlgs.h"

#include "scripting/ScrTaImp.h"

#include <QFileDialog>

#include <filesystem>

#include "kernel/gui/QtText.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "scripting/ScrGuiRules.h"
#include "kernel/gui/QtUserPrompt.h"

namespace vo {

TFileDlgScriptObject::TFileDlgScriptObject(int Type) : FType(Type), FDialog(new QFileDialog()) {
    // The program's own dialog, not the desktop's.
    FDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    FDialog->setAcceptMode(Type == 0 ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    FDialog->setFileMode(Type == 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
}

TFileDlgScriptObject::~TFileDlgScriptObject() {
    // A visible dialog may still be inside its modal loop, so its deletion is only posted and
    // reject ends the loop. A hidden one is deleted at once; delete on a null pointer does
    // nothing.
    if (FDialog && FDialog->isVisible()) {
        FDialog->deleteLater();
        FDialog->reject();
    } else {
        delete FDialog.data();
    }
}

bool TFileDlgScriptObject::ExecuteDialog() {
    QFileDialog& d = *FDialog;
    d.setWindowTitle(ToQt(FTitle));
    QStringList filters;
    for (const MyAnsiString& e : FilterEntries(FFilter)) filters << ToQt(e);
    d.setNameFilters(filters);
    MyAnsiString ext = FDefExt;
    // ".txt" and "txt" both give the suffix "txt".
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    d.setDefaultSuffix(ToQt(ext));
    if (!FFileName.empty()) {
        const std::filesystem::path real = StoredPathToRealPath(FFileName);
        // A bare name such as "a.txt" has no parent path and leaves the dialog's directory as it
        // was.
        if (real.has_parent_path()) d.setDirectory(QString::fromStdString(real.parent_path().string()));
        d.selectFile(QString::fromStdString(real.filename().string()));
    }
    // Cancelling returns before FFileName is written, so a preset name survives it.
    if (ExecModal(d) != QDialog::Accepted) return false;
    const QStringList chosen = d.selectedFiles();
    if (chosen.isEmpty()) return false;
    const std::optional<MyAnsiString> name = ChosenFileName(chosen.front());
    if (!name) return false;
    FFileName = *name;
    return true;
}

void TFileDlgScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0:
        if (NoUserAtScreen()) throw Exception(NoUserText("FileDialog.Execute"));
        Ctx.PushLongint(ExecuteDialog() ? 1 : 0);
        return;
    case 1:
        FFilter.clear();
        FDefExt.clear();
        FFileName.clear();
        return;
    // File names, and the texts a person reads in the dialog: letters code
    // page 1252 lacks are kept.
    case 2: FFileName = Ctx.PopKeptString(); return;
    case 3: Ctx.PushKeptString(FFileName); return;
    case 4: {
        // The two pops are separate statements because the order in which function arguments are
        // evaluated is not fixed; as arguments, description and mask could change places.
        const MyAnsiString description = Ctx.PopKeptString();
        const MyAnsiString mask = Ctx.PopKeptString();
        FFilter = AddFilterPair(FFilter, description, mask);
        return;
    }
    case 5: FDefExt = Ctx.PopKeptString(); return;
    case 6: FTitle = Ctx.PopKeptString(); return;
    default: return;
    }
}

MyAnsiString TFileDlgScriptClass::GetMethodName(int32_t Id) {
    // The position in this table is the method number that Execute switches on, so both must
    // change together.
    static const char* const names[] = {"Execute", "Clear", "SetFileName", "GetFileName",
                                        "AddFilter", "SetDefExt", "SetTitle"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

std::unique_ptr<TFileDlgScriptObject> TFileDlgScriptClass::NewObject(TContextInterface& Ctx) {
    const int64_t type = Ctx.PopLongint();
    // The test is on the full 64-bit value, before the cast; 4294967296 is refused and does not
    // become type 0.
    if (type != 0 && type != 1) throw Exception("invalid FileDialog type");
    return std::make_unique<TFileDlgScriptObject>(static_cast<int>(type));
}

TFileDlgScriptClass& FileDlgScriptClass() {
    static TFileDlgScriptClass cls;
    return cls;
}

} // namespace vo
