/*
 * Lists the sections of a variable service and turns the user's commands into jobs for it. Adding
 * and deleting do not touch the list: they announce a job at the service's provider, and the rows
 * are rebuilt when the service client reports a section change. vaCreate makes that client, vaShow
 * connects it and starts watching the drive, vaHide and DriveGone let go of the service, and
 * vaDestroy frees the client. FVariableService is null while no service is shown, and a rebuild
 * then leaves the list empty.
 */
#include "parameters/gui/varDirectory.h"

#include "devices/DevMan.h"
#include "kernel/DriveQuestion.h"

#include "kernel/CsServices.h"
#include "kernel/ModTree.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "parameters/gui/DlgInput.h"
#include "parameters/gui/RowList.h"
#include "parameters/gui/RowListForm.h"
#include "parameters/varRows.h"
#include "parameters/varService.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

namespace {

// Info tags of the service's section jobs.
constexpr std::int32_t JobDeleteDir = 1;
constexpr std::int32_t JobCreateDir = 2;

} // namespace

TVarDirViewForm::TVarDirViewForm(TApplicationViewFactory& AOwner) : TRowListForm(AOwner) {
    QWidget* panel = PanelWidget();

    AddSectionAct = new QAction("Add Section", panel);
    AddSectionAct->setToolTip("Add Variable Section");
    AddSectionAct->setShortcut(QKeySequence(Qt::Key_Insert));
    AddSectionAct->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DeleteSectionAct = new QAction("Delete Section", panel);
    DeleteSectionAct->setToolTip("Delete Variable Section");
    DeleteSectionAct->setShortcut(QKeySequence(Qt::Key_Delete));
    DeleteSectionAct->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    DeleteSectionAct->setEnabled(false);
    SelectAct = new QAction("Select", panel);
    AddSectionAct->setIcon(ThemeIcon("folder-new"));
    DeleteSectionAct->setIcon(ThemeIcon("edit-delete"));
    ToolBar1->addAction(AddSectionAct);
    ToolBar1->addAction(DeleteSectionAct);
    // The actions belong to the panel too, so Insert and Delete work while the focus is in the
    // list and not just in the toolbar; the shortcut context keeps them from firing elsewhere in
    // the window.
    panel->addAction(AddSectionAct);
    panel->addAction(DeleteSectionAct);

    auto* list = new QTreeWidget(panel);
    SetUpRowList(*list, {"Section", "Attributes"}, {200, 80}, TRowListDrag::None);
    AddList(list);

    PopupMenu1->addAction(AddSectionAct);
    PopupMenu1->addAction(DeleteSectionAct);
    PopupMenu1->addAction(SelectAct);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(NewInspectorAction([this] { SelectionChanged(); }));

    QObject::connect(AddSectionAct, &QAction::triggered, panel, [this] { AddSectionExecute(); });
    QObject::connect(DeleteSectionAct, &QAction::triggered, panel, [this] { DeleteSectionExecute(); });
    QObject::connect(SelectAct, &QAction::triggered, panel, [this] { SelectExecute(); });
    QObject::connect(ListView, &QTreeWidget::itemSelectionChanged, panel, [this] { SelectionChanged(); });
    QObject::connect(ListView, &QTreeWidget::itemDoubleClicked, panel, [this] { SelectExecute(); });
}

TVarDirViewForm::~TVarDirViewForm() {
    // The client's update callback holds a pointer to this view, so it is disconnected before the
    // members go.
    if (FServiceClient)
        FServiceClient->Disconnect();
}

void TVarDirViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate:
        FServiceClient = std::make_unique<TServiceClient>();
        FServiceClient->SetOnUpdate([this](TServiceClient&) { ServiceClientUpdate(); });
        break;
    case vaShow:
        // A tree node without a variable service as its data leaves the view unbound: no drive
        // watched, no client connected.
        FVariableService = Model() ? dynamic_cast<TVariableService*>(Model()->Data()) : nullptr;
        if (!FVariableService)
            break;
        FDrive.Bind(FVariableService->Owner());
        FDrive.SetOnGone([this] { DriveGone(); });
        Inspect(FVariableService, &FVariableService->PropList());
        // The view may be shown again without a vaHide between; the client is then still connected
        // and is not connected twice.
        if (FServiceClient && !FServiceClient->GetConnected())
            FServiceClient->Connect(FVariableService->Provider());
        RebuildListView();
        break;
    case vaHide:
        if (FServiceClient)
            FServiceClient->Disconnect();
        // Set to null before the rebuild, which then empties the list instead of reading the
        // service again.
        FVariableService = nullptr;
        FDrive.Clear();
        RebuildListView();
        Inspect(nullptr, nullptr);
        break;
    case vaDestroy:
        if (FServiceClient)
            FServiceClient->Disconnect();
        FServiceClient.reset();
        break;
    default: break;
    }
}

void TVarDirViewForm::RebuildListView() {
    // Clearing and reselecting would run SelectionChanged on a half-built list; with the signals
    // blocked it runs once, at the end.
    const QSignalBlocker block(ListView);
    // Remembered across the clear to select the same section again. The pointer is only compared
    // with the new rows, never followed, as the section may have been deleted.
    TDirItem* selected = SelectedDir();
    ListView->setUpdatesEnabled(false);
    ListView->clear();
    if (FVariableService)
        for (const TVarDirRow& r : VarDirRows(*FVariableService)) {
            auto* item = new QTreeWidgetItem(ListView, {ToQt(r.Caption), ToQt(r.Attributes)});
            // The item carries a bare pointer to the section, so the rows must be dropped before
            // the sections are; DriveGone does this for a logged-out drive.
            item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(r.Dir)));
            if (r.Dir) item->setIcon(0, ProgramImage(r.Dir->Model().ImageIndex()));
            if (r.Dir == selected)
                ListView->setCurrentItem(item);
        }
    FitRowListColumns(*ListView);
    ListView->setUpdatesEnabled(true);
    SelectionChanged();
}

TDirItem* TVarDirViewForm::SelectedDir() const {
    const QTreeWidgetItem* item = ListView->currentItem();
    // Qt can keep a current item that is no longer selected, for example after a Ctrl click on it.
    // That counts as no section, so Delete does not act on a row that is not highlighted.
    if (!item || !item->isSelected())
        return nullptr;
    return static_cast<TDirItem*>(item->data(0, Qt::UserRole).value<void*>());
}

void TVarDirViewForm::SelectionChanged() {
    TDirItem* dir = SelectedDir();
    DeleteSectionAct->setEnabled(CanDeleteSection(dir));
    SelectAct->setEnabled(dir != nullptr);
    // The actions follow the selection even in a hidden view, but the inspector is left alone
    // then; vaHide empties it explicitly.
    if (!Visible())
        return;
    Inspect(dir, dir ? &dir->PropList() : nullptr);
}

void TVarDirViewForm::ServiceClientUpdate() {
    // Only a change of the sections themselves rebuilds the list; other news from the service
    // leaves rows and selection in peace.
    if (FVariableService && FVariableService->HasChangeInfo(vciDirChange))
        RebuildListView();
}

void TVarDirViewForm::AnnounceJob(std::int32_t Tag, const MyAnsiString& Name) {
    if (!FVariableService)
        return;
    auto job = std::make_unique<TServiceJob>();
    job->FInfoTag = Tag;
    job->FInfoStr = Name;
    // The job is handed over with its ownership. The call does not report whether the section was
    // made or removed; that shows in the list with the next update.
    TServiceJob::Announce(std::move(job), FVariableService->Provider());
}

void TVarDirViewForm::DriveGone() {
    if (FServiceClient)
        FServiceClient->Disconnect();
    FVariableService = nullptr;
    RebuildListView();
    Inspect(nullptr, nullptr);
}

void TVarDirViewForm::AddSectionExecute() {
    if (!FVariableService)
        return;
    // The dialog's loop runs every other task: the drive may go meanwhile;
    // the dialog then closes.
    TDriveHandle asked(FVariableService->Owner());
    // Taken now, because the message is needed when the drive is no longer there to be asked for
    // its name.
    const MyAnsiString shown = DriveNameAndPlace(FVariableService->Owner());
    TInputDialog dialog(ListView->window());
    dialog.setWindowTitle("Create New Variable Section");
    dialog.SetInputString({});
    asked.SetOnGone([&dialog, shown] {
        if (dialog.isVisible())
            dialog.reject();
        TellLoggedOut("No variable section was created in " + shown);
    });
    if (!dialog.Execute())
        return;
    // The dialog is closed, so its callback must not touch it any more; the test below takes over.
    asked.SetOnGone(nullptr);
    // Covers three cases: the drive went, the view was hidden, or it now shows a different drive.
    // The name typed for the first drive must not create a section in another.
    if (asked.Gone() || !FVariableService || &FVariableService->Owner() != asked.Device())
        return;
    const MyAnsiString error = SectionNameError(dialog.InputString());
    if (!error.empty()) {
        ShowErrorMessage(error);
        return;
    }
    AnnounceJob(JobCreateDir, dialog.InputString());
}

void TVarDirViewForm::DeleteSectionExecute() {
    TDirItem* dir = SelectedDir();
    // The selection may be empty here, so the code relies on CanDeleteSection refusing null before
    // the name is read.
    if (CanDeleteSection(dir))
        AnnounceJob(JobDeleteDir, dir->Name());
}

void TVarDirViewForm::SelectExecute() {
    TDirItem* dir = SelectedDir();
    if (!dir || !Entry())
        return;
    TEntryManager& tree = Entry()->Owner();
    // The new path is the tree's present path extended by the section; setting it moves the tree
    // to that section.
    tree.SetPathStr(SectionPath(tree.GetPathStr(), *dir));
}

bool TVarDirViewForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ListView) {
        if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(Event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                SelectExecute();
                return true;
            }
        } else if (Event->type() == QEvent::FocusIn) {
            // The inspector follows the focus: it shows the selected section when the list gains
            // it and is emptied when the list loses it. Both events still go on to the list.
            SelectionChanged();
        } else if (Event->type() == QEvent::FocusOut) {
            if (TPropertyInspector* inspector = PropertyInspector(); inspector && Visible())
                inspector->Clear();
        }
    }
    return QObject::eventFilter(Watched, Event);
}

std::unique_ptr<TApplicationView> TVarDirViewFactory::CreateApplicationView() {
    return std::make_unique<TVarDirViewForm>(*this);
}

} // namespace vo
