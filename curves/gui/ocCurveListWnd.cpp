/*
 * Shows the two curve lists of a service, the edit list above the download list, and turns menus,
 * buttons and drops into requests. The rows are a picture of the service's state that RebuildLists
 * draws anew at each service update. List changes are recorded in FRequests, wait for the client's
 * turn at the provider and run in ServiceClientExecute, which then releases the turn. Upload and
 * download go straight to the service, after a question where one is due. UpdateActions derives
 * what is enabled from the service, the focus and the selection.
 */
#include "curves/gui/ocCurveListWnd.h"

#include "curves/Curve.h"
#include "curves/gui/ocCurWnd.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCurSrv.h"
#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "devices/StatSrv.h"
#include "kernel/DriveQuestion.h"
#include "kernel/CsServices.h"
#include "kernel/LanguageMan.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtViews.h"
#include "parameters/UniMan.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

namespace {

// Both values sit in column 0 of a row; CurveOf relies on the first to get from a row to its
// curve.
constexpr int CurveRole = Qt::UserRole;
constexpr int ImageRole = Qt::UserRole + 1;

// The format of a drag from a curve list: the address of the list it left.
constexpr const char* CurveListMime = "application/x-velkor-curve-list";

TCurveListWidget* MakeList(QWidget* Parent) {
    auto* L = new TCurveListWidget(Parent);
    // The order of these captions has to match the order of the texts that Fill puts into a row.
    L->setHeaderLabels({"Name", "ID", "Type", "Setpoint Wizard", "Length", "No. of Setpoints"});
    L->setRootIsDecorated(false);
    L->setSelectionMode(QAbstractItemView::ExtendedSelection);
    L->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The cells only picture the curve; properties and values are changed through the actions, not
    // in place.
    L->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The window decides every drop (its requests change the lists); a drop
    // is a copy to the list, which never removes the dragged rows itself.
    L->setDragEnabled(true);
    L->setAcceptDrops(true);
    L->setDragDropMode(QAbstractItemView::DragDrop);
    L->setDefaultDropAction(Qt::CopyAction);
    return L;
}

void Fill(QTreeWidget* L, const std::vector<TCurveListRow>& Rows) {
    // Clearing the list would otherwise raise itemSelectionChanged, which updates the actions and
    // may switch the graph in the middle of a rebuild. The selection is lost here, so the caller
    // has to update the actions itself.
    const QSignalBlocker Block(L);
    L->clear();
    for (const TCurveListRow& R : Rows) {
        auto* I = new QTreeWidgetItem(
            L, QStringList{ToQt(R.Name), ToQt(R.ID), ToQt(R.Type), ToQt(R.Wizard), ToQt(R.Length), ToQt(R.Points)});
        // The row holds only the address and does not own the curve, so it is good no longer than
        // the curve lives. CurveOf must cast back to exactly TCurve*, the type the void* was made
        // from.
        I->setData(0, CurveRole, QVariant::fromValue(static_cast<void*>(R.Curve)));
        I->setData(0, ImageRole, R.Image);
        I->setIcon(0, ProgramImage(R.Image));
        if (!R.HintKey.empty())
            I->setToolTip(0, ToQt(LangText(R.HintKey)));
    }
    // Every column as wide as its caption and its longest text.
    for (int C = 0; C < L->columnCount(); ++C)
        L->resizeColumnToContents(C);
}

TCurve* CurveOf(const QTreeWidgetItem* I) {
    return I ? static_cast<TCurve*>(I->data(0, CurveRole).value<void*>()) : nullptr;
}

TUnitSystem US() { return UnitManager().GetUnitSystem(); }

} // namespace

TCurveListWidget::TCurveListWidget(QWidget* Parent) : QTreeWidget(Parent) {}

// Gives what a drag of the current selection would carry, without a drag being under way.
QMimeData* TCurveListWidget::DragData() const {
    return mimeData(selectedItems());
}

QMimeData* TCurveListWidget::mimeData(const QList<QTreeWidgetItem*>& Items) const {
    // Only where the rows come from: the window takes the selection itself.
    (void)Items;
    auto* D = new QMimeData;
    // Written as decimal text, which SourceOf reads back as a number.
    D->setData(CurveListMime, QByteArray::number(reinterpret_cast<quintptr>(this)));
    return D;
}

// The number from the drag is only compared with the addresses of the two lists and never turned
// back into a pointer. A drag from the list of another window therefore matches neither and gives
// null, as does text that is no number.
QTreeWidget* TCurveListWidget::SourceOf(const QMimeData* Data, QTreeWidget* Self, QTreeWidget* Other) {
    if (!Data || !Data->hasFormat(CurveListMime))
        return nullptr;
    const quintptr From = Data->data(CurveListMime).toULongLong();
    for (QTreeWidget* L : {Self, Other})
        if (From == reinterpret_cast<quintptr>(L))
            return L;
    return nullptr;
}

// Builds the actions first, then the two halves of the splitter, then the menu, and connects
// everything last. The client exists from the start, so the other methods can use it without a
// null test.
TCurveListViewForm::TCurveListViewForm(TApplicationViewFactory& AOwner)
    : TQtApplicationView(AOwner), FServiceClient(std::make_unique<TServiceClient>()) {
    QWidget* Panel = PanelWidget();
    auto* Layout = new QVBoxLayout(Panel);
    Layout->setContentsMargins(0, 0, 0, 0);
    // The panel is the parent, so the actions live and go with it.
    auto Act = [Panel](const char* Caption) { return new QAction(Caption, Panel); };
    CreateCurveAct = Act("Curv&e");
    EditProperties = Act("Edit Properties");
    EditCurveValues = Act("Edit Curve Values");
    JoinCurves = Act("JoinCurves");
    Delete = Act("Delete");
    Delete->setShortcut(QKeySequence(Qt::Key_Delete));
    UndeleteAct = Act("UnDelete");
    Upload = Act("Upload from Controller");
    Download = Act("Download into Controller");
    AutoNumerate = Act("Auto Numerate Curves");
    MoveAllDown = Act("Copy All to Download  Window");
    MoveSelDown = Act("Copy Selected to Download Window");
    MoveSelUp = Act("Copy Selected to Edit Window");
    MoveAllUp = Act("Copy All to Edit Window");
    Select = Act("Show Curve ");

    auto* Splitter = new QSplitter(Qt::Vertical, Panel);
    auto* EditPanel = new QWidget(Splitter);
    auto* EditLayout = new QVBoxLayout(EditPanel);
    EditLayout->setContentsMargins(0, 0, 0, 0);
    EditCaption = new QLabel("Edit Window", EditPanel);
    auto* EditBar = new QToolBar(EditPanel);
    KeepToolBarSeparatorsTidy(*EditBar);
    EditBar->addActions({CreateCurveAct, EditProperties, EditCurveValues, JoinCurves});
    HelpCurveView = MakeList(EditPanel);
    EditLayout->addWidget(EditCaption);
    EditLayout->addWidget(EditBar);
    EditLayout->addWidget(HelpCurveView);

    auto* DownPanel = new QWidget(Splitter);
    auto* DownLayout = new QVBoxLayout(DownPanel);
    DownLayout->setContentsMargins(0, 0, 0, 0);
    auto* MoveBar = new QToolBar(DownPanel);
    KeepToolBarSeparatorsTidy(*MoveBar);
    MoveBar->addActions({MoveAllDown, MoveSelDown, MoveSelUp, MoveAllUp, Delete});
    DownloadCaption = new QLabel("Download Window", DownPanel);
    auto* DownBar = new QToolBar(DownPanel);
    KeepToolBarSeparatorsTidy(*DownBar);
    // The transfer buttons say "Drive" where their actions say "Controller".
    auto Button = [DownBar](QAction* A, const char* Caption) {
        auto* B = new QToolButton(DownBar);
        B->setText(Caption);
        B->setToolTip(A->toolTip());
        B->setEnabled(A->isEnabled());
        QObject::connect(B, &QToolButton::clicked, A, &QAction::trigger);
        // The button is not made from the action and does not follow it by itself, so state and
        // tool tip are copied at each change. With B as context the connection ends when the
        // button goes.
        QObject::connect(A, &QAction::changed, B, [A, B] {
            B->setEnabled(A->isEnabled());
            B->setToolTip(A->toolTip());
        });
        DownBar->addWidget(B);
        return B;
    };
    UploadBtn = Button(Upload, "Upload from Drive");
    DownloadBtn = Button(Download, "Download into Drive");
    DownBar->addAction(AutoNumerate);
    WarningBtn = new QToolButton(DownBar);
    WarningBtn->setText("Curves have changed! Please download!");
    // A tool bar shows and hides its widgets through their actions.
    WarningAct = DownBar->addWidget(WarningBtn);
    WarningAct->setVisible(false);
    DownloadCurveView = MakeList(DownPanel);
    DownLayout->addWidget(MoveBar);
    DownLayout->addWidget(DownloadCaption);
    DownLayout->addWidget(DownBar);
    DownLayout->addWidget(DownloadCurveView, 1);
    Layout->addWidget(Splitter);

    ObjectInspectorAct = Act("Show Object Inspector");
    PopupMenu = new QMenu(Panel);
    QMenu* NewMenu = PopupMenu->addMenu("&New");
    NewMenu->addAction(CreateCurveAct);
    PopupMenu->addActions({Delete, UndeleteAct});
    PopupMenu->addSeparator();
    PopupMenu->addActions({MoveAllDown, MoveSelDown, MoveSelUp, MoveAllUp, EditProperties, EditCurveValues, Select,
                           ObjectInspectorAct});
    // Worked out afresh just before the menu opens, so that it does not show an older state.
    QObject::connect(PopupMenu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    QObject::connect(ObjectInspectorAct, &QAction::triggered, this, [this] {
        ShowPropertyInspector();
        InspectService(true);
    });
    for (TCurveListWidget* L : {HelpCurveView, DownloadCurveView}) {
        L->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(L, &QWidget::customContextMenuRequested, this, [this, L](const QPoint& At) {
            // Noted before the menu opens, so that the chosen action works on this list when
            // neither list has the focus.
            FLastFocused = L;
            PopupMenu->popup(L->viewport()->mapToGlobal(At));
        });
        // Delete works on the list with the focus; the menu lends it its key.
        L->addAction(Delete);
        // Qt delivers the drag and drop events of an item view to its viewport, so the filter sits
        // there and not on the list itself.
        L->viewport()->installEventFilter(this);
        QObject::connect(L, &QTreeWidget::itemSelectionChanged, this, [this, L] {
            FLastFocused = L;
            UpdateActions();
            // (Rows that go with their drive leave the graph alone: it
            // follows the drive itself, and says so.)
            TCurveViewForm* G = FGraphView ? FGraphView : CurveViewForm();
            // Selecting rows opens no window; it only moves a graph that is already visible. While
            // a removal is pending the graph is left alone, since the selected curves are about to
            // go.
            if (G && G->PanelWidget()->isVisible() && FRequests.Pending() != lrRemoveEdit &&
                FRequests.Pending() != lrRemoveDownload && !FRequests.DriveGone()) {
                // With several rows selected the topmost one is shown; an emptied selection
                // empties the graph.
                const std::vector<TCurve*> Sel = Curves(L, true);
                ShowCurve(Sel.empty() ? nullptr : Sel.front());
            }
        });
        QObject::connect(L, &QTreeWidget::itemDoubleClicked, this,
                         [this](QTreeWidgetItem* I) { ShowCurve(CurveOf(I)); });
    }
    UndeleteAct->setVisible(false);
    // The actions work on the list with the focus: they follow it.
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
        // Old and Now may be null, when the focus comes from or goes to another program, hence the
        // test of W before the comparison.
        const auto IsList = [this](QWidget* W) { return W && (W == HelpCurveView || W == DownloadCurveView); };
        if (IsList(Now))
            FLastFocused = static_cast<QTreeWidget*>(Now);
        if (IsList(Old) || IsList(Now))
            UpdateActions();
    });

    // The client calls back in two cases: an update of the service redraws the lists, and the
    // granted turn carries out the recorded request.
    FServiceClient->SetOnUpdate([this](TServiceClient&) { RebuildLists(); });
    FServiceClient->SetOnExecute([this](TServiceClient&) { ServiceClientExecute(); });
    FRequests.OnDriveGone = [this] { DriveGone(); };
    FRequests.OnCurveGone = [this](TCurve* C) {
        // FGraphView, where set, takes the place of the program-wide graph window. The graph is
        // emptied only if it shows this very curve; another one stays on display.
        TCurveViewForm* G = FGraphView ? FGraphView : CurveViewForm();
        if (G && G->GetCurve() == C)
            G->SetCurve(nullptr);
    };

    QObject::connect(CreateCurveAct, &QAction::triggered, this, [this] { Ask(lrCreateNew); });
    QObject::connect(EditProperties, &QAction::triggered, this, [this] {
        const std::vector<TCurve*> Sel = Curves(FocusedList(), true);
        // Tested here as well as in UpdateActions: a trigger with no row or several rows records
        // nothing.
        if (Sel.size() == 1)
            Ask(lrEditProperties, Sel);
    });
    QObject::connect(EditCurveValues, &QAction::triggered, this, [this] { EditValuesExecute(); });
    QObject::connect(JoinCurves, &QAction::triggered, this, [this] { Ask(lrJoin, Curves(HelpCurveView, true)); });
    QObject::connect(Delete, &QAction::triggered, this, [this] { DeleteExecute(); });
    QObject::connect(UndeleteAct, &QAction::triggered, this, [this] {
        // Selected curves without a delete mark are left out of the request.
        std::vector<TCurve*> Marked;
        for (TCurve* C : Curves(DownloadCurveView, true))
            if (C->DeleteRequest())
                Marked.push_back(C);
        Ask(lrUndelete, Marked);
    });
    QObject::connect(Upload, &QAction::triggered, this, [this] { UploadExecute(); });
    QObject::connect(Download, &QAction::triggered, this, [this] { DownloadExecute(); });
    QObject::connect(AutoNumerate, &QAction::triggered, this, [this] { Ask(lrAutoNumerate); });
    // The four copy actions name their source list themselves and do not depend on the focus. The
    // flag tells selected rows (true) from the whole list (false).
    QObject::connect(MoveAllDown, &QAction::triggered, this,
                     [this] { Ask(lrCopyToDownload, Curves(HelpCurveView, false)); });
    QObject::connect(MoveSelDown, &QAction::triggered, this,
                     [this] { Ask(lrCopyToDownload, Curves(HelpCurveView, true)); });
    QObject::connect(MoveSelUp, &QAction::triggered, this,
                     [this] { Ask(lrCopyToEdit, Curves(DownloadCurveView, true)); });
    QObject::connect(MoveAllUp, &QAction::triggered, this,
                     [this] { Ask(lrCopyToEdit, Curves(DownloadCurveView, false)); });
    QObject::connect(Select, &QAction::triggered, this, [this] {
        const std::vector<TCurve*> Sel = Curves(FocusedList(), true);
        ShowCurve(Sel.empty() ? nullptr : Sel.front());
    });
    UpdateActions();
}

TCurveListViewForm::~TCurveListViewForm() {
    // The listener captures this view, so it has to be withdrawn before the view goes; the manager
    // itself may already be gone.
    if (CurveManager())
        CurveManager()->RemoveDataViewsListener(this);
    FServiceClient->Disconnect();
}

void TCurveListViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaShow:
        // Shown for a tree node: its service (else the one given).
        if (Model())
            SetService(dynamic_cast<TCurveService*>(Model()->Data()));
        // Has to follow SetService, because the inspector is given the service that is current at
        // this moment.
        InspectService(true);
        break;
    case vaHide:
        // The inspector is emptied while the service is still set, since FInspected points into
        // that service's property list.
        InspectService(false);
        SetService(nullptr);
        break;
    case vaDestroy:
        // Disconnected but not freed, as other methods use the client without testing for null. It
        // goes with the view.
        FServiceClient->Disconnect();
        break;
    default:
        break;
    }
}

// Claims the actions with tag 11 or 12 as enabled. ActionExecute below takes only 12 and leaves
// Handled as it was for 11.
void TCurveListViewForm::ActionUpdate(TObject* Action, bool& Handled) {
    if (auto* A = dynamic_cast<TAppViewActionInfo*>(Action); A && (A->Tag == 11 || A->Tag == 12)) {
        A->Enabled = true;
        Handled = true;
    }
}

void TCurveListViewForm::ActionExecute(TObject* Action, bool& Handled) {
    if (auto* A = dynamic_cast<TAppViewActionInfo*>(Action); A && A->Tag == 12)
        Handled = true; // the curves are saved with the configuration
}

void TCurveListViewForm::InspectService(bool Show) {
    TPropertyInspector* Inspector = PropertyInspector();
    TCurveService* S = Service();
    if (!Inspector)
        return;
    // Show without a service falls through to the end: the inspector keeps what it shows and
    // FInspected becomes null.
    if (Show && S) {
        FInspected = &S->PropList();
        Inspector->EditObjectProperties(S, FInspected);
        return;
    }
    // Another view may have put its own object into the inspector meanwhile; it is cleared only
    // while it still shows the list assigned here.
    if (!Show && Inspector->IsAssignedTo(FInspected))
        Inspector->Clear();
    FInspected = nullptr;
}

void TCurveListViewForm::DriveGone() {
    // The inspector shows properties of the drive's service, so it lets go before the rows do.
    InspectService(false);
    // The rows point to the drive's curves.
    RebuildLists();
}

// Leaves the old provider before the new service is taken over, then connects and redraws. A null
// service ends with no connection and empty lists.
void TCurveListViewForm::SetService(TCurveService* Service) {
    if (FServiceClient->GetConnected())
        FServiceClient->Disconnect();
    FRequests.SetService(Service);
    // A value window blocks this window while it is open: the actions say so.
    if (Service && CurveManager())
        CurveManager()->AddDataViewsListener(this, [this] { UpdateActions(); });
    if (Service) {
        FServiceClient->Connect(Service->Provider());
        // A function assigned from outside is kept. This one looks the service up at each call
        // instead of capturing Service, so it stays right after a change of service and answers
        // false when there is none.
        if (!FirmwareRunning) {
            FirmwareRunning = [this] {
                TCurveService* S = FRequests.Service();
                auto* St = S ? S->Owner().FindService<TStatusService>("StatusService") : nullptr;
                return St && St->GetRunning();
            };
        }
    }
    RebuildLists();
}

void TCurveListViewForm::RebuildLists() {
    TCurveService* S = Service();
    std::vector<TCurveListRow> Edit, Down;
    if (S) {
        const bool Online = S->Online();
        for (int I = 0; I < S->GetNumberOfHelpCurves(); ++I)
            Edit.push_back(EditCurveRow(*S->GetHelpCurveAtIndex(I), US()));
        for (int I = 0; I < S->GetNumberOfDownloadCurves(); ++I)
            Down.push_back(DownloadCurveRow(*S->GetDownloadCurveAtIndex(I), Online, US()));
    }
    Fill(HelpCurveView, Edit);
    Fill(DownloadCurveView, Down);
    UpdateActions();
}

// A click on a button or a menu can take the focus from both lists; then the one used last counts,
// and the edit list if none was used yet.
QTreeWidget* TCurveListViewForm::FocusedList() const {
    if (DownloadCurveView->hasFocus())
        return DownloadCurveView;
    if (HelpCurveView->hasFocus())
        return HelpCurveView;
    return FLastFocused ? FLastFocused : HelpCurveView;
}

// The result is in row order, not in the order of clicking. Rows without a curve are dropped, so
// it can be shorter than the selection.
std::vector<TCurve*> TCurveListViewForm::Curves(QTreeWidget* List, bool SelectedOnly) const {
    std::vector<TCurve*> Out;
    for (int I = 0; I < List->topLevelItemCount(); ++I) {
        QTreeWidgetItem* It = List->topLevelItem(I);
        if ((!SelectedOnly || It->isSelected()) && CurveOf(It))
            Out.push_back(CurveOf(It));
    }
    return Out;
}

// Positions in ascending order instead of curves, as a move within the list needs them.
std::vector<int> TCurveListViewForm::SelectedRows(QTreeWidget* List) const {
    std::vector<int> Out;
    for (int I = 0; I < List->topLevelItemCount(); ++I)
        if (List->topLevelItem(I)->isSelected())
            Out.push_back(I);
    return Out;
}

void TCurveListViewForm::UpdateActions() {
    TCurveService* S = Service();
    const bool Started = S && S->ServiceStatus() == dsStarted;
    QTreeWidget* F = FocusedList();
    const std::vector<TCurve*> Sel = Curves(F, true);
    // One selected row is needed, and in the download list it must not be marked for deletion. The
    // size is tested first, so front() is not called on an empty selection.
    const bool OneFocused = Sel.size() == 1 && !(F == DownloadCurveView && Sel.front()->DeleteRequest());
    CreateCurveAct->setEnabled(Started);
    EditProperties->setEnabled(S && OneFocused);
    EditCurveValues->setEnabled(S && OneFocused);
    JoinCurves->setEnabled(S && Curves(HelpCurveView, true).size() >= 2);
    bool DownUnmarked = false, DownMarked = false;
    // Chooses which of the two flags to set for each curve. With one marked and one unmarked curve
    // selected both end up true, and Delete and UnDelete are enabled together.
    for (TCurve* C : Curves(DownloadCurveView, true))
        (C->DeleteRequest() ? DownMarked : DownUnmarked) = true;
    // Delete depends on the list with the focus: any selected row will do in the edit list, while
    // the download list needs at least one that is not marked yet.
    Delete->setEnabled(S && ((F == HelpCurveView && !Sel.empty()) || (F == DownloadCurveView && DownUnmarked)));
    UndeleteAct->setEnabled(S && DownMarked);
    // True only with a service, so the warning code further down may use S without testing it
    // again.
    const bool Transfer = S && FServiceClient->GetConnected() && S->Online() && S->GetReady();
    Upload->setEnabled(Transfer);
    Download->setEnabled(Transfer);
    AutoNumerate->setEnabled(Started && DownloadCurveView->topLevelItemCount() > 0);
    MoveAllDown->setEnabled(S && HelpCurveView->topLevelItemCount() > 0);
    MoveSelDown->setEnabled(S && !Curves(HelpCurveView, true).empty());
    MoveSelUp->setEnabled(S && !Curves(DownloadCurveView, true).empty());
    MoveAllUp->setEnabled(S && DownloadCurveView->topLevelItemCount() > 0);
    // While a value window of one of these curves is open (it takes every
    // click until it closes) nothing here can run: said where it is asked.
    const TCurve* Edited = S && CurveManager() ? CurveManager()->EditedCurve(static_cast<const TObject*>(S)) : nullptr;
    const QString Why =
        Edited ? ToQt("Close the values window of curve \"" + Edited->GetName() + "\" first") : QString();
    // Comes after the enabling above, because it overrules it. Select and the object inspector
    // action are not in this list and keep their state.
    for (QAction* A : {CreateCurveAct, EditProperties, EditCurveValues, JoinCurves, Delete, UndeleteAct, Upload, Download,
                       AutoNumerate, MoveAllDown, MoveSelDown, MoveSelUp, MoveAllUp}) {
        if (Edited)
            A->setEnabled(false);
        // The mark of the shortcut letter is taken out, so "Curv&e" reads "Curve - Close the
        // values window ...". An empty tool tip makes Qt fall back to the action's own text.
        A->setToolTip(Edited ? A->text().remove('&') + " - " + Why : QString());
    }
    // The warning shows while the download list differs from the drive.
    if (Transfer && !S->GetDownloadDone()) {
        WarningBtn->setText(ToQt(LangText("CurvesChanged")));
        WarningAct->setVisible(true);
    } else {
        WarningAct->setVisible(false);
    }
}

// One request at a time: without a connection, or while an earlier request waits, the new one is
// dropped and not queued. The turn is asked for only if Record accepts, so no turn comes up with
// nothing to do.
void TCurveListViewForm::Ask(TCurveListRequest R, std::vector<TCurve*> Curves) {
    if (!FServiceClient->GetConnected() || FServiceClient->RequestPending())
        return;
    if (FRequests.Record(R, std::move(Curves)))
        FServiceClient->Request();
}

void TCurveListViewForm::ServiceClientExecute() {
    // Noted before Execute, since the choice of the selection to clear below must not depend on
    // what Pending says afterwards.
    const TCurveListRequest R = FRequests.Pending();
    try {
        // An exception ends here in a message, so the turn is still released below and does not
        // block later requests.
        FRequests.Execute();
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
    // The selected rows belonged to the removed curves; clearing the selection keeps it from
    // standing for other ones.
    if (R == lrRemoveEdit)
        HelpCurveView->clearSelection();
    if (R == lrRemoveDownload)
        DownloadCurveView->clearSelection();
    // The connection may have ended while the request ran, for instance with the drive, and then
    // there is no turn to give back.
    if (FServiceClient->GetConnected())
        FServiceClient->Release();
}

// Asked at each drag step and again at the drop. A move inside the edit list needs a row under the
// pointer, so with 3 curves Row must be 0 to 2. Copies between the lists ignore Row and need a
// selection in the source. Dragging inside the download list is refused.
bool TCurveListViewForm::DropAccepted(QTreeWidget* Target, QTreeWidget* Source, int Row) const {
    if (!FServiceClient->GetConnected() || FServiceClient->RequestPending() || FRequests.Pending() != lrNone)
        return false;
    if (Target == HelpCurveView && Source == HelpCurveView)
        return Row >= 0 && Row < HelpCurveView->topLevelItemCount();
    if (Target == HelpCurveView && Source == DownloadCurveView)
        return !DownloadCurveView->selectedItems().isEmpty();
    return Target == DownloadCurveView && Source == HelpCurveView && !HelpCurveView->selectedItems().isEmpty();
}

bool TCurveListViewForm::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type T = Event->type();
    // Other events, drag leave among them, go on to the list untouched.
    if (T != QEvent::DragEnter && T != QEvent::DragMove && T != QEvent::Drop)
        return QObject::eventFilter(Watched, Event);
    QTreeWidget* Target = Watched == HelpCurveView->viewport() ? HelpCurveView
        : Watched == DownloadCurveView->viewport()             ? DownloadCurveView
                                                               : nullptr;
    if (!Target)
        return QObject::eventFilter(Watched, Event);
    // In Qt the enter and move events derive from the drop event, so one cast serves all three.
    auto* D = static_cast<QDropEvent*>(Event);
    QTreeWidget* Source = TCurveListWidget::SourceOf(D->mimeData(), HelpCurveView, DownloadCurveView);
    QTreeWidgetItem* Under = Target->itemAt(D->position().toPoint());
    // Empty space below the rows gives -1, which refuses a move within the edit list but not a
    // copy from the other list.
    const int Row = Under ? Target->indexOfTopLevelItem(Under) : -1;
    // Always a copy: the dragged rows stay where they are until the request
    // has changed the service's lists.
    D->setDropAction(Qt::CopyAction);
    // Enter and move only ask whether a drop would be taken; the drop itself also records the
    // request. A source of null, a drag from elsewhere, is ignored.
    if (Source && (T == QEvent::Drop ? DropOn(Target, Source, Row) : DropAccepted(Target, Source, Row)))
        D->accept();
    else
        D->ignore();
    // Keeps the event from the list's own drop handling, which would change the rows behind the
    // service's back.
    return true;
}

bool TCurveListViewForm::DropOn(QTreeWidget* Target, QTreeWidget* Source, int Row) {
    // Has to come first: it also makes sure that the client is connected and no request waits,
    // which the move below relies on when it calls Request itself.
    if (!DropAccepted(Target, Source, Row))
        return false;
    if (Target == HelpCurveView && Source == HelpCurveView) {
        if (Row < 0 || Row >= HelpCurveView->topLevelItemCount())
            return false;
        // A move is recorded by positions and so does not go through Ask. Rows 0 and 2 dropped on
        // row 4 are recorded as {0, 2} with target 4.
        if (!FRequests.RecordMove(SelectedRows(HelpCurveView), Row))
            return false;
        FServiceClient->Request();
        return true;
    }
    // Can be empty although rows are selected, because Curves leaves out rows without a curve.
    const std::vector<TCurve*> Sel = Curves(Source, true);
    if (Sel.empty())
        return false;
    if (Target == HelpCurveView && Source == DownloadCurveView)
        Ask(lrCopyToEdit, Sel);
    else if (Target == DownloadCurveView && Source == HelpCurveView)
        Ask(lrCopyToDownload, Sel);
    else
        return false;
    return true;
}

void TCurveListViewForm::DeleteExecute() {
    QTreeWidget* F = FocusedList();
    // A function, because the selection is needed twice: for the number in the question and again
    // for the request. F stays the list that had the focus at the start.
    const auto selected = [this, F] {
        std::vector<TCurve*> Sel = Curves(F, true);
        // Curves already marked do not count: with three rows selected and one of them marked, the
        // question speaks of two.
        if (F == DownloadCurveView)
            std::erase_if(Sel, [](TCurve* C) { return C->DeleteRequest(); });
        return Sel;
    };
    const std::size_t count = selected().size();
    if (count == 0 || !FServiceClient->GetConnected() || FServiceClient->RequestPending() || !Service())
        return;
    // Handle and name are taken before the question. The handle tells afterwards whether the
    // window still shows the same drive, and the name can be told even when the drive has gone.
    const TDriveHandle drive(Service()->Owner());
    const MyAnsiString shown = DriveNameAndPlace(Service()->Owner());
    if (MessageDlg(DeleteQuestion(static_cast<int>(count)), TMsgDlgType::mtConfirmation,
                   {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
        return;
    // The curves are taken again after the question: every other task ran
    // inside its loop, and the drive (with its curves) may be gone.
    if (!StillShowsOrTell(drive, "The curves of " + shown + " were not deleted") || FServiceClient->RequestPending())
        return;
    Ask(F == HelpCurveView ? lrRemoveEdit : lrRemoveDownload, selected());
}

// Compares the drive itself and not just whether there is a service: if the window turned to
// another drive meanwhile, the answer is false too, and a confirmed question does not hit the
// wrong curves.
bool TCurveListViewForm::StillShows(const TDriveHandle& Asked) const {
    const TCurveService* S = Service();
    return FServiceClient->GetConnected() && S && Asked.Device() == &S->Owner();
}

bool TCurveListViewForm::StillShowsOrTell(const TDriveHandle& Asked, const MyAnsiString& What) const {
    if (StillShows(Asked))
        return true;
    TellLoggedOut(What);
    return false;
}

// The question is asked only when the download list holds curves; with an empty list the upload
// starts at once.
void TCurveListViewForm::UploadExecute() {
    TCurveService* S = Service();
    if (!S)
        return;
    // Read before the question, so that it reflects the keys held at the click and not those held
    // while answering. Ctrl passes Debug as true.
    const bool Debug = QApplication::keyboardModifiers() & Qt::ControlModifier;
    const TDriveHandle drive(S->Owner());
    const MyAnsiString shown = DriveNameAndPlace(S->Owner());
    // Yes deletes the curves of the window: Cancel is the default (Return).
    // The service is looked up again after the question.
    if (S->GetNumberOfDownloadCurves() > 0 &&
        (AskCautiously(UploadQuestionFor(DriveNameAndPlace(S->Owner())), TMsgDlgType::mtWarning,
                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes ||
         !StillShowsOrTell(drive, "The curves of " + shown + " were not uploaded")))
        return;
    // After a question, StillShowsOrTell has confirmed that there is a service and that it belongs
    // to the drive asked about. S may be stale by then and is not used.
    Service()->Upload(Debug);
}

void TCurveListViewForm::DownloadExecute() {
    TCurveService* S = Service();
    if (!S)
        return;
    const bool Debug = QApplication::keyboardModifiers() & Qt::ControlModifier;
    const TDriveHandle drive(S->Owner());
    const MyAnsiString shown = DriveNameAndPlace(S->Owner());
    // Asked every time, unlike the upload. The text depends on whether the firmware runs, and an
    // unset FirmwareRunning counts as not running. The second condition is evaluated only after a
    // Yes, so a cancelled question brings no message about the drive.
    if (AskCautiously(DownloadQuestion(FirmwareRunning && FirmwareRunning(), DriveNameAndPlace(S->Owner())),
                      TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes ||
        !StillShowsOrTell(drive, "The curves of " + shown + " were not downloaded"))
        return;
    Service()->Download(Debug);
}

// A null curve empties the graph and opens nothing.
void TCurveListViewForm::ShowCurve(TCurve* Curve) {
    TCurveViewForm* G = FGraphView ? FGraphView : CurveViewForm();
    if (!G)
        return;
    G->SetCurve(Curve);
    if (!Curve)
        return;
    // Not docked into the project window: the graph shows in its own window.
    if (G->PanelWidget()->parentWidget() == G->Form())
        G->ShowAsWindow(PanelWidget());
    else
        G->FitViewExecute();
}

void TCurveListViewForm::EditValuesExecute() {
    const std::vector<TCurve*> Sel = Curves(FocusedList(), true);
    if (Sel.size() != 1 || !CurveManager())
        return;
    // The curve is handed over before the loop starts, and neither Sel nor V is used after it:
    // while the window is open other tasks run, the rows may be rebuilt and the drive may go.
    if (TCurveDataView* V = CurveManager()->GetCurveDataView(Sel.front())) {
        V->SetEditCurve(Sel.front());
        V->ShowModal();
    }
}

std::unique_ptr<TApplicationView> TCurveListViewFactory::CreateApplicationView() {
    return std::make_unique<TCurveListViewForm>(*this);
}

} // namespace vo
