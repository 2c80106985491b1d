/*
 * Shows a service's oscilloscope items as rows of name and comment, and provides the dialog in
 * which a name and comment are edited. Adding, removing, duplicating and editing do not touch the
 * service directly: the action records a request in FRequests and asks the service client for a
 * turn, and the recorded work runs in the client's execute callback, which then gives the turn
 * back. Changes return through the client's update callback, which refills the list from the
 * service. The create action must precede the show action, since it makes the client that showing
 * connects; hiding undoes the connection and drops the service.
 */
#include "diagnostics/gui/osItemWd.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "devices/DevMan.h"
#include "diagnostics/osOscSrv.h"
#include "kernel/CsServices.h"
#include "kernel/ModTree.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtViews.h"
#include "parameters/gui/RowList.h"

namespace vo {

// --- TSetNameDlg -------------------------------------------------------------

TSetNameDlg::TSetNameDlg(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Set Oscilloscope Name");
    setObjectName("SetNameDlg");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Name:", this), 0, 0);
    NameEdt = new QLineEdit("Untitled", this);
    NameEdt->setObjectName("NameEdt");
    grid->addWidget(NameEdt, 0, 1);
    grid->addWidget(new QLabel("Comment:", this), 1, 0, Qt::AlignTop);
    CommentMemo = new QPlainTextEdit(this);
    CommentMemo->setObjectName("CommentMemo");
    grid->addWidget(CommentMemo, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    CancelBtn = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    grid->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The view keeps one dialog for all its requests, so both fields are overwritten here. The name
// ends up selected and focused, so that typing replaces it at once.
void TSetNameDlg::Fill(const TOsciNameRequest& Request) {
    NameEdt->setText(ToQt(Request.Name));
    QStringList lines;
    for (const MyAnsiString& l : Request.CommentLines) lines << ToQt(l);
    CommentMemo->setPlainText(lines.join('\n'));
    NameEdt->selectAll();
    NameEdt->setFocus();
}

TOsciNameRequest TSetNameDlg::Entered() const {
    TOsciNameRequest r;
    r.Name = FromQt(NameEdt->text());
    const QString text = CommentMemo->toPlainText();
    // Splitting an empty text would still give one empty line, so an empty memo is kept apart and
    // yields no comment lines. Blank lines inside a text survive: "a", an empty line and "b" come
    // back as three entries.
    if (!text.isEmpty())
        for (const QString& l : text.split('\n')) r.CommentLines.push_back(FromQt(l));
    return r;
}

// --- TOsciItemsViewForm ------------------------------------------------------

TOsciItemsViewForm::TOsciItemsViewForm(TApplicationViewFactory& AOwner)
    : TQtApplicationView(AOwner), FNameDlg(std::make_unique<TSetNameDlg>()) {
    // AskName runs the dialog only through this hook, so replacing it answers the dialog without
    // opening a window.
    RunNameDialog = [](TSetNameDlg& D) { return ExecModal(D) == QDialog::Accepted; };
    QWidget* panel = PanelWidget();
    QVBoxLayout* layout = NewPanelLayout(*panel);

    ToolBar1 = new QToolBar(panel);
    KeepToolBarSeparatorsTidy(*ToolBar1);
    AddItemAct = new QAction("Add Item", panel);
    AddItemAct->setToolTip("Add Oscilloscope");
    RemoveItemsAct = new QAction("Remove Item ", panel);
    RemoveItemsAct->setToolTip("Remove Items");
    CopyItemAct = new QAction("Duplicate Item", panel);
    CopyItemAct->setToolTip("Duplicate Item");
    EditPropertiesAct = new QAction("Edit Properties", panel);
    EditPropertiesAct->setToolTip("Edit Properties");
    SelectAct = new QAction("Select ", panel);
    ObjectInspectorAct = new QAction("Object Inspector", panel);
    // The edit category's copy and paste: on the text field with the focus
    // (the tree window's Ctrl+C and Ctrl+V reach it too).
    EditCopyAct = new QAction("&Copy", panel);
    EditPasteAct = new QAction("&Paste", panel);
    for (QAction* a : {EditCopyAct, EditPasteAct}) {
        a->setProperty("category", "Edit");
        panel->addAction(a);
    }
    QObject::connect(EditCopyAct, &QAction::triggered, panel, [] {
        // The cast gives null when nothing has the focus or the focused widget is not a line edit;
        // the action then does nothing.
        if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) edit->copy();
    });
    QObject::connect(EditPasteAct, &QAction::triggered, panel, [] {
        if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) edit->paste();
    });
    for (QAction* a : {AddItemAct, RemoveItemsAct, CopyItemAct, EditPropertiesAct}) ToolBar1->addAction(a);
    layout->addWidget(ToolBar1);

    ListView = new QTreeWidget(panel);
    SetUpRowList(*ListView, {"Name", "Comment"}, {150, 300}, TRowListDrag::None);
    // Several rows may be marked for removal; duplicating and editing are enabled for exactly one.
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(ListView);

    PopupMenu1 = new QMenu(ListView);
    for (QAction* a : {AddItemAct, RemoveItemsAct, CopyItemAct, EditPropertiesAct}) PopupMenu1->addAction(a);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ObjectInspectorAct);
    ConnectRowListMenu(*ListView, *PopupMenu1);

    QObject::connect(AddItemAct, &QAction::triggered, panel, [this] {
        FRequests.Add();
        RequestTurn();
    });
    QObject::connect(RemoveItemsAct, &QAction::triggered, panel, [this] {
        FRequests.Remove(SelectedNames());
        RequestTurn();
    });
    QObject::connect(CopyItemAct, &QAction::triggered, panel, [this] { Ask(&TOsciItemsRequests::Duplicate); });
    QObject::connect(EditPropertiesAct, &QAction::triggered, panel,
                     [this] { Ask(&TOsciItemsRequests::EditProperties); });
    QObject::connect(SelectAct, &QAction::triggered, panel, [this] { SelectExecute(); });
    QObject::connect(ObjectInspectorAct, &QAction::triggered, panel, [this] {
        if (TPropertyInspector* inspector = PropertyInspector()) {
            if (FOsciService) inspector->EditObjectProperties(FOsciService, &FOsciService->PropList());
            inspector->show();
            inspector->raise();
        }
    });
    QObject::connect(ListView, &QTreeWidget::itemSelectionChanged, panel, [this] { UpdateActions(); });
    QObject::connect(ListView, &QTreeWidget::itemDoubleClicked, panel, [this] { SelectExecute(); });
    UpdateActions();
}

TOsciItemsViewForm::~TOsciItemsViewForm() {
    // The client's callbacks hold this view's pointer, so the connection ends before the members
    // go. The client is already gone if the destroy action ran first.
    if (FServiceClient) FServiceClient->Disconnect();
}

void TOsciItemsViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate:
        FServiceClient = std::make_unique<TServiceClient>();
        FServiceClient->SetOnUpdate([this](TServiceClient&) { ServiceClientUpdate(); });
        FServiceClient->SetOnExecute([this](TServiceClient& C) { ServiceClientExecute(C); });
        break;
    case vaShow:
        // Model data of another type gives null here: the list then stays empty and the item
        // commands disabled.
        FOsciService = Model() ? dynamic_cast<TOsciService*>(Model()->Data()) : nullptr;
        FRequests.SetService(FOsciService);
        if (FOsciService) {
            if (TPropertyInspector* inspector = PropertyInspector())
                inspector->EditObjectProperties(FOsciService, &FOsciService->PropList());
            // The check keeps a repeated show from connecting a second time.
            if (FServiceClient && !FServiceClient->GetConnected()) FServiceClient->Connect(FOsciService->Provider());
        }
        RebuildListView();
        break;
    case vaHide:
        // The inspector is emptied only while it still shows this service's properties; it may
        // have been given another object since. This needs FOsciService, so it comes before the
        // pointer is cleared.
        if (TPropertyInspector* inspector = PropertyInspector();
            inspector && FOsciService && inspector->IsAssignedTo(&FOsciService->PropList()))
            inspector->Clear();
        if (FServiceClient && FServiceClient->GetConnected()) FServiceClient->Disconnect();
        FRequests.Cancel();
        FOsciService = nullptr;
        FRequests.SetService(nullptr);
        // With the service pointer already null, this empties the list and disables the item
        // commands.
        RebuildListView();
        break;
    case vaDestroy:
        if (FServiceClient) FServiceClient->Disconnect();
        FServiceClient.reset();
        break;
    default: break;
    }
}

void TOsciItemsViewForm::RebuildListView() {
    // Clearing destroys the rows, so the selection is carried over by name. With "A" and "B"
    // selected and "B" renamed to "C", only "A" is selected afterwards.
    const std::vector<MyAnsiString> selected = SelectedNames();
    {
        // Clearing and reselecting would otherwise run UpdateActions through the selection signal
        // again and again. The block ends with this scope, and one call after it covers the final
        // state.
        const QSignalBlocker block(ListView);
        ListView->setUpdatesEnabled(false);
        ListView->clear();
        if (FOsciService)
            for (const TOsciItemRow& r : OsciItemRows(*FOsciService)) {
                auto* item = new QTreeWidgetItem(ListView, {ToQt(r.Name), ToQt(r.Comment)});
                item->setData(0, Qt::UserRole + 1, ItemImage);
                item->setIcon(0, ProgramImage(ItemImage));
                if (std::find(selected.begin(), selected.end(), r.Name) != selected.end()) item->setSelected(true);
            }
        FitRowListColumns(*ListView);
        ListView->setUpdatesEnabled(true);
    }
    UpdateActions();
}

// Names come in row order, not in the order of clicking, so the front one is the topmost selected
// row.
std::vector<MyAnsiString> TOsciItemsViewForm::SelectedNames() const {
    std::vector<MyAnsiString> names;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (ListView->topLevelItem(i)->isSelected()) names.push_back(FromQt(ListView->topLevelItem(i)->text(0)));
    return names;
}

void TOsciItemsViewForm::UpdateActions() {
    // A pending request also disables the commands, so that a second one isn't recorded before the
    // first has had its turn.
    const bool ready = FOsciService && FOsciService->ServiceStatus() == dsStarted && FServiceClient &&
        FServiceClient->GetConnected() && !FRequests.Pending();
    const std::size_t selected = SelectedNames().size();
    AddItemAct->setEnabled(ready);
    RemoveItemsAct->setEnabled(ready && selected >= 1);
    CopyItemAct->setEnabled(ready && selected == 1);
    EditPropertiesAct->setEnabled(ready && selected == 1);
    // Needs neither a turn nor a connection; SelectExecute itself checks for a selection and a
    // tree entry.
    SelectAct->setEnabled(true);
}

// Records a request that takes a single item name, chosen by the member pointer, for the topmost
// selected row.
void TOsciItemsViewForm::Ask(void (TOsciItemsRequests::*Record)(const MyAnsiString&)) {
    const std::vector<MyAnsiString> names = SelectedNames();
    if (names.empty()) return;
    (FRequests.*Record)(names.front());
    RequestTurn();
}

void TOsciItemsViewForm::RequestTurn() {
    if (!FServiceClient || !FServiceClient->GetConnected()) {
        // Without a connection no turn would come, so the request just recorded is dropped instead
        // of staying pending.
        FRequests.Cancel();
        return;
    }
    // Done before asking, so that the commands are already disabled while the turn is awaited.
    UpdateActions();
    FServiceClient->Request();
}

void TOsciItemsViewForm::ServiceClientUpdate() {
    // One of the three bits is enough for a full refill. Other updates leave the rows alone but
    // may still affect what is enabled, as the service status does.
    if (FOsciService && (FOsciService->ChangeInfo() & (osiAdded | osiRemoved | osiChanged)) != 0)
        RebuildListView();
    else
        UpdateActions();
}

// Request carries the old values in and the entered ones out; on cancel it stays unchanged and
// false is returned.
bool TOsciItemsViewForm::AskName(TOsciNameRequest& Request) {
    FNameDlg->Fill(Request);
    if (!RunNameDialog(*FNameDlg)) return false;
    Request = FNameDlg->Entered();
    return true;
}

void TOsciItemsViewForm::ServiceClientExecute(TServiceClient& Client) {
    // A name dialog opened from here runs modally inside the turn, so the turn is held until the
    // user closes it. Release follows in either case, OK or cancel, and the commands are updated
    // last, when the request has been dealt with.
    FRequests.Execute([this](TOsciNameRequest& R) { return AskName(R); });
    Client.Release();
    UpdateActions();
}

void TOsciItemsViewForm::SelectExecute() {
    const std::vector<MyAnsiString> names = SelectedNames();
    if (names.empty() || !Entry()) return;
    TEntryManager& tree = Entry()->Owner();
    // Opens the item by extending the tree's current path with its name: at path "X\Y" with
    // "Item1" topmost in the selection, the new path is "X\Y\Item1". Further selected rows are
    // ignored.
    tree.SetPathStr(tree.GetPathStr() + "\\" + names.front());
}

std::unique_ptr<TApplicationView> TOsciItemsViewFactory::CreateApplicationView() {
    return std::make_unique<TOsciItemsViewForm>(*this);
}

} // namespace vo
