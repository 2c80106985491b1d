// The project tree window's documents: the home page of Help, the Manuals
// menu's documents below the program folder and those the drive names, and
// the references written from the drive's parameters, errors and motion
// commands.
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "kernel/LanguageMan.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "platform/FileNames.h"
#include "shell/ShellSettings.h"
#include "shell/StartHooks.h"
#include "shell/gui/ModApp.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <filesystem>

namespace vo {

// The opener is a static inside the function and is handed out by reference, so assigning to the
// result replaces what OpenHomePage calls from then on. It starts as the desktop's own URL handler
// and returns false when opening failed.
std::function<bool(const MyAnsiString& Url)>& HomePageOpener() {
    static std::function<bool(const MyAnsiString&)> opener = [](const MyAnsiString& Url) {
        return QDesktopServices::openUrl(QUrl(ToQt(Url)));
    };
    return opener;
}

void OpenHomePage(const MyAnsiString& Address) {
    if (Address.empty()) {
        ShowErrorMessage("The vendor information names no home page.");
        return;
    }
    // fromUserInput completes what a user would type, such as a host name without a scheme, which
    // becomes an http address. An address it can't make valid doesn't reach the opener and ends in
    // the same message as a failed start.
    const QUrl url = QUrl::fromUserInput(ToQt(Address));
    if (!url.isValid() || !HomePageOpener()(FromQt(url.toString())))
        ShowErrorMessage("The home page " + Address +
                         " could not be opened: no web browser could be started. Please open it in a browser.");
}

// Rebuilds the menu from nothing, with a chain of submenus for the folders of a document: Folders
// {"A", "B"} with "x.pdf" gives Root > A > B > x.pdf. Click receives the bare file name without
// the folders, so the receiver has to find the file again.
void FillDocumentMenu(QMenu& Root, const std::vector<TDocumentEntry>& Docs,
                      const std::function<void(const MyAnsiString&)>& Click) {
    Root.clear();
    for (const TDocumentEntry& d : Docs) {
        QMenu* m = &Root;
        // Goes down one level per folder and reuses a submenu with the same text, so two documents
        // of one folder share a submenu.
        for (const MyAnsiString& folder : d.Folders) {
            QMenu* sub = nullptr;
            for (QAction* a : m->actions())
                if (a->menu() && a->text() == ToQt(folder))
                    sub = a->menu();
            m = sub ? sub : m->addMenu(ToQt(folder));
        }
        // The lambda takes copies of caption and Click, because d refers into Docs, which may be
        // gone by the time the entry is clicked.
        const MyAnsiString caption = d.FileName;
        QObject::connect(m->addAction(ProgramImage(imgDocument), ToQt(caption)), &QAction::triggered, m,
                         [Click, caption] { Click(caption); });
    }
    Root.menuAction()->setEnabled(!Docs.empty());
}

// Adds the backslash only where WorkDir lacks one: "C:\P" and "C:\P\" both give
// "C:\P\DOC\English". An empty WorkDir gives the relative "DOC\English".
MyAnsiString TTreeAppForm::ManualsDir() const {
    return FSettings.WorkDir + (FSettings.WorkDir.empty() || FSettings.WorkDir.back() == '\\' ? "" : "\\") +
        "DOC\\English";
}

void TTreeAppForm::FillAllDocuments() {
    FillDocumentMenu(*AllDocsMenu, SearchPDFDocuments(ManualsDir(), "*.pdf"),
                     [this](const MyAnsiString& Name) { HelpClick(Name); });
}

// Runs on each opening of the Manuals menu, so the entries follow the drive selected and connected
// at that moment. Without a connected drive both lists stay empty and the submenu is greyed.
void TTreeAppForm::FillRelevantDocs() {
    std::vector<TDocumentEntry> docs;
    std::vector<MyAnsiString> missing;
    TDevice* d = GlobalDevice();
    auto* modules = d && FStatusConnected ? d->FindService<TModuleService>("ModuleService") : nullptr;
    // Tells whether the drive names documents at all, installed or not.
    bool listed = false;
    if (modules) {
        listed = modules->GetNumberOfDocuments() > 0;
        for (int i = 0; i < modules->GetNumberOfDocuments(); ++i) {
            const MyAnsiString name = modules->GetDocAtIndex(i);
            const std::filesystem::path file = StoredPathToRealPath(ManualsDir() + "\\" + name);
            // With the error code, is_regular_file returns false instead of throwing, so a path
            // that can't be read counts as not installed.
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                docs.push_back({{}, RealPathToStored(file.filename())});
            else
                missing.push_back(RealPathToStored(file.filename()));
        }
    }
    // Has to come before the greyed entries are added, since it clears the menu first.
    FillDocumentMenu(*RelevantDocsMenu, docs, [this](const MyAnsiString& Name) { HelpClick(Name); });
    // A document the drive names but that is not installed is shown greyed,
    // so that the submenu never opens empty without saying why.
    for (const MyAnsiString& name : missing)
        RelevantDocsMenu->addAction(ToQt(name + " (not installed)"))->setEnabled(false);
    // Overrides the state FillDocumentMenu has just set. With two documents named and neither
    // installed, docs is empty and the submenu was disabled, but it must open to show the two
    // greyed names.
    RelevantDocs->setEnabled(listed);
}

void TTreeAppForm::HelpClick(const MyAnsiString& Caption) {
    const MyAnsiString file = SearchFileWithName(ManualsDir(), Caption);
    if (file.empty())
        ShowErrorMessage("File with name: " + Caption + " not found!");
    else if (!ShellServices().OpenDocument(file))
        ShowErrorMessage("The document " + DisplayPath(file) +
                         " could not be opened: no program is registered to show it. Please open it with a PDF viewer.");
}

void TTreeAppForm::MotionCmdListDoc() {
    TDevice* d = GlobalDevice();
    if (!d || !d->FindService<TParameterService>("ParameterService") || !ShellStartHooks().CreateHtmlMotionCmdListDoc) {
        ShowMessage(LangText("HTML_Not_Available"));
        return;
    }
    const MyAnsiString file = MotionCmdListFile(FSettings.AppDataDir);
    try {
        ShellStartHooks().CreateHtmlMotionCmdListDoc(*d, file);
        OpenWrittenDocument(file);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

// Needs the errors service and the writer hook; the parameter service is optional and serves only
// to read the layer's tree name for the choice of file.
void TTreeAppForm::ErrorListDoc(const TFirmwareLayer& Layer) {
    TDevice* d = GlobalDevice();
    if (!d || !d->FindService<TDeviceService>("ErrorsService") || !ShellStartHooks().CreateHtmlErrorListDoc) {
        ShowMessage(LangText("HTML_Not_Available"));
        return;
    }
    auto* params = d->FindService<TParameterService>("ParameterService");
    // A name not known now counts as none.
    const MyAnsiString tree = KnownStrValue(params ? params->FindParameter(Layer.TreeNameUPID) : nullptr).value_or("");
    // No file name means there is nothing to write for this layer, and the command ends without a
    // message.
    const std::optional<MyAnsiString> file = ErrorListFile(FSettings.AppDataDir, Layer, params != nullptr, tree);
    if (!file)
        return;
    try {
        ShellStartHooks().CreateHtmlErrorListDoc(*d, *file, Layer.Bit);
        OpenWrittenDocument(*file);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

void TTreeAppForm::ParameterTreeDoc(const TFirmwareLayer& Layer) {
    TDevice* d = GlobalDevice();
    auto* params = d ? d->FindService<TParameterService>("ParameterService") : nullptr;
    if (!params) {
        ShowMessage(LangText("HTML_Not_Available"));
        return;
    }
    // A name not known now counts as none.
    const MyAnsiString tree = KnownStrValue(params->FindParameter(Layer.TreeNameUPID)).value_or("");
    try {
        // The writer makes the reference in its own turn and opens it.
        TParameterTreePrint& w = ParameterTreePrint();
        // The writer is reached by reference, so all settings are made anew before Execute, which
        // then works with this drive, layer and user permission.
        w.SetDeviceName(d->Name());
        w.SetIncludeRoot(false);
        w.SetPermission(ReferencePermission(d->GetUserPermission()));
        w.SetFileName(StoredPathToRealPath(ReferenceFile(FSettings.AppDataDir, Layer, tree)));
        w.SetFirmwareLayers(Layer.Bit);
        w.Execute(5, nullptr);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

} // namespace vo
