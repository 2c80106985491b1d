/*
 * Shows a curve's set points in a table and lets the user add, insert, remove, edit, import and
 * export them. A change is not made by the handler itself: it is recorded in FModel, AskTurn asks
 * the service provider for a turn, and ServiceClientExecute carries it out and refills the table.
 * A curve without a provider is changed at once. Handlers go through Curve(), which gives null
 * once the drive or the provider is gone. FFilling keeps the table's own refills from being read
 * as edits.
 */
#include "curves/gui/ocCDtWnd.h"

#include "curves/Curve.h"
#include "curves/gui/Cspedit.h"
#include "curves/ocCurSrv.h"
#include "devices/DevMan.h"
#include "kernel/CsServices.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "parameters/UniMan.h"
#include "platform/FileNames.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>
#include <QToolBar>

#include <algorithm>
#include <QVBoxLayout>

namespace vo {

namespace {

TUnitSystem US() { return UnitManager().GetUnitSystem(); }

} // namespace

TCurveDataViewForm::TCurveDataViewForm(QWidget* Parent)
    : QDialog(Parent), FServiceClient(std::make_unique<TServiceClient>()),
      FCountDlg(std::make_unique<TBtnRightDlg>()) {
    resize(220, 446);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    StandardTlb = new QToolBar(this);
    KeepToolBarSeparatorsTidy(*StandardTlb);
    AddPointsAct = new QAction("AddPoints", this);
    AddPointsAct->setToolTip("Add Points");
    AddPointsAct->setShortcut(QKeySequence("Ctrl+A"));
    InsertPointsAct = new QAction("InsertPoints", this);
    InsertPointsAct->setToolTip("Insert Points");
    InsertPointsAct->setShortcut(QKeySequence("Ctrl+I"));
    RemovePointsAct = new QAction("Remove Points", this);
    RemovePointsAct->setToolTip("Remove Points");
    RemovePointsAct->setShortcut(QKeySequence(Qt::Key_Delete));
    Import = new QAction("Import", this);
    Import->setToolTip("Import Curve Values");
    ExportAct = new QAction("Export", this);
    ExportAct->setToolTip("Export Curve Values");
    AddPointsAct->setIcon(ThemeIcon("list-add"));
    InsertPointsAct->setIcon(ThemeIcon("insert-object"));
    RemovePointsAct->setIcon(ThemeIcon("list-remove"));
    Import->setIcon(ThemeIcon("document-open"));
    ExportAct->setIcon(ThemeIcon("document-save-as"));
    StandardTlb->addAction(AddPointsAct);
    StandardTlb->addAction(InsertPointsAct);
    StandardTlb->addAction(RemovePointsAct);
    StandardTlb->addSeparator();
    StandardTlb->addAction(Import);
    StandardTlb->addAction(ExportAct);
    // Added to the window as well, so the shortcuts do not depend on the tool bar being shown;
    // Import and Export have none.
    addActions({AddPointsAct, InsertPointsAct, RemovePointsAct});
    Layout->addWidget(StandardTlb);

    CurveDataSgr = new QTableWidget(2, 2, this);
    CurveDataSgr->verticalHeader()->setVisible(false);
    CurveDataSgr->setColumnWidth(0, 40);
    CurveDataSgr->setColumnWidth(1, 92);
    CurveDataSgr->verticalHeader()->setDefaultSectionSize(20);
    CurveDataSgr->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One unbroken block of rows, because SelectedRange reads only the first range.
    CurveDataSgr->setSelectionMode(QAbstractItemView::ContiguousSelection);
    CurveDataSgr->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addActions({AddPointsAct, InsertPointsAct, RemovePointsAct});
    connect(CurveDataSgr, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu1->popup(CurveDataSgr->viewport()->mapToGlobal(P)); });
    Layout->addWidget(CurveDataSgr);
    // Every tool bar button in sight (none behind the overflow arrow); the
    // values take the width the tool bar leaves.
    CurveDataSgr->horizontalHeader()->setStretchLastSection(true);
    // The starting width of 220 grows when needed: a tool bar wanting 250 gives a minimum, and a
    // width, of 254.
    setMinimumWidth(StandardTlb->sizeHint().width() + 4);
    resize(std::max(width(), minimumWidth()), height());

    RunCountDialog = [](TBtnRightDlg& D) { return ExecModal(D) == QDialog::Accepted; };
    FModel.AskCount = [this](int& Count, int Min, int Max, const MyAnsiString& Label) {
        FCountDlg->Init(Count, Max, Min, "Input number of values", Label);
        if (!RunCountDialog(*FCountDlg))
            return false;
        Count = FCountDlg->GetValue();
        return true;
    };
    FModel.AskImportFile = [](MyAnsiString& FileName) {
        TOpenDialogRequest R;
        R.Filter = "Curve Values (*.csv)|*.csv";
        R.Title = "Import Curve Values";
        R.DefaultExt = "csv";
        R.ConfigDir = false;
        R.InitialDir = CurveValuesStartFolder();
        if (!ShellServices().OpenDialog(R))
            return false;
        FileName = R.FileName;
        NoteCurveValuesFile(R.FileName);
        return true;
    };
    FServiceClient->SetOnUpdate([this](TServiceClient&) {
        if (Curve() && Curve()->Changed())
            RefreshCurveDataSgr();
    });
    FServiceClient->SetOnExecute([this](TServiceClient&) { ServiceClientExecute(); });

    // Each change asks for the curve first: it is gone with its drive.
    connect(AddPointsAct, &QAction::triggered, this, [this] {
        if (Curve())
            AskTurn(FModel.RequestAdd());
    });
    connect(InsertPointsAct, &QAction::triggered, this, [this] {
        int First = 0, Count = 0;
        // Zero-based: with rows 3 to 5 marked First is 2, and only First counts for an insert.
        SelectedRange(First, Count);
        if (Curve())
            AskTurn(FModel.RequestInsert(First));
    });
    connect(RemovePointsAct, &QAction::triggered, this, [this] {
        int First = 0, Count = 0;
        SelectedRange(First, Count);
        if (Curve())
            AskTurn(FModel.RequestRemove(First, Count));
    });
    connect(Import, &QAction::triggered, this, [this] {
        if (Curve())
            AskTurn(FModel.RequestImport());
    });
    connect(ExportAct, &QAction::triggered, this, [this] { ExportExecute(); });
    connect(CurveDataSgr, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* I) { CellChanged(I); });
    connect(CurveDataSgr, &QTableWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    RefreshCurveDataSgr();
}

TCurveDataViewForm::~TCurveDataViewForm() {
    // Repeats what done() does, for a window destroyed without having been closed. The client goes
    // first, so that it does not call back into a window being taken apart.
    FServiceClient->Disconnect();
    if (CurveManager())
        CurveManager()->RemoveCurveDataView(this);
}

void TCurveDataViewForm::SetEditCurve(TCurve* Value) {
    FModel.SetCurve(Value);
    setWindowTitle(Value ? ToQt(Value->GetName()) : QString());
    // The cast gives null for a curve without such a service; then no drive is watched and there
    // is no provider, so changes run without a turn.
    auto* S = Value ? dynamic_cast<TCurveService*>(Value->CurveSrv()) : nullptr;
    if (S) {
        FDrive.Bind(S->Owner());
        // Copied now, because the messages about a lost drive need the name when the drive can no
        // longer be asked.
        FDriveShown = DriveNameAndPlace(S->Owner());
        FDrive.SetOnGone([this] { DriveGone(); });
    } else {
        FDrive.Clear();
    }
    SetProvider(S ? &S->Provider() : nullptr);
    // The refill must come last: it reads through Curve(), which depends on the drive and the
    // connection set above.
    RefreshCurveDataSgr();
}

void TCurveDataViewForm::SetProvider(TServiceProvider* Provider) {
    if (FServiceClient->GetConnected())
        FServiceClient->Disconnect();
    FProvider = Provider;
    // Remembers that there was a provider even after the connection ends; that is how Curve() and
    // AskTurn tell a lost provider from none.
    FWatching = Provider != nullptr;
    if (FProvider)
        FServiceClient->Connect(*FProvider);
}

// Gives null when the drive is gone, or when a provider was set and is no longer connected;
// without a provider the model's curve is returned. Ask again after anything that runs a loop,
// since the answer can change.
TCurve* TCurveDataViewForm::Curve() const {
    // The provider's end (with the service and its curves) disconnects the
    // client.
    return FDrive.Gone() || (FWatching && !FServiceClient->GetConnected()) ? nullptr : FModel.Curve();
}

void TCurveDataViewForm::DriveGone() {
    // Read before the model lets go of the curve; the message below still needs it.
    const MyAnsiString name = FModel.Curve() ? FModel.Curve()->GetName() : MyAnsiString();
    FModel.SetCurve(nullptr);
    if (!isVisible())
        return;
    // A window that goes when closed goes only once its loop has ended: a
    // dialog of its own (a file, a number) may still be open inside it.
    if (testAttribute(Qt::WA_DeleteOnClose)) {
        // With the attribute off, done() does not delete the window, so this method can go on to
        // the message; FFreeAfterLoop leaves the deletion to ShowModal.
        setAttribute(Qt::WA_DeleteOnClose, false);
        FFreeAfterLoop = true;
    }
    done(QDialog::Rejected);
    TellLoggedOut("The values window of the curve \"" + name + "\" of " + FDriveShown + " closes", "it");
}

void TCurveDataViewForm::ShowModal() {
    // In front of the window it was asked from, centred over it.
    QWidget* owner = QApplication::activeWindow();
    PlaceOverOwner(*this, owner && owner != this ? owner : OwnerMainWindow());
    // A window the user closes goes with its loop (WA_DeleteOnClose).
    const QPointer<TCurveDataViewForm> self(this);
    ExecModal(*this);
    // The loop may have deleted this window; self is then null and must be tested before
    // FFreeAfterLoop is read.
    if (self && FFreeAfterLoop)
        deleteLater();
}

void TCurveDataViewForm::done(int Result) {
    // accept(), reject() and closing the window end here. FWatching stays set, so once a watched
    // curve's window has closed, Curve() gives null until SetEditCurve binds again.
    FServiceClient->Disconnect();
    FProvider = nullptr;
    // Closed: the other curve windows take their clicks again.
    if (CurveManager())
        CurveManager()->RemoveCurveDataView(this);
    QDialog::done(Result);
}

void TCurveDataViewForm::RefreshCurveDataSgr() {
    FFilling = true;
    TCurve* C = Curve();
    const int N = C ? C->GetNoOfSetPoints() : 0;
    CurveDataSgr->setRowCount(C ? N : 1);
    CurveDataSgr->setHorizontalHeaderLabels({"No.", ToQt(FModel.ValueHeader(US()))});
    for (int R = 0; R < N; ++R) {
        auto* No = new QTableWidgetItem(QString::number(R + 1));
        No->setFlags(Qt::ItemIsEnabled);
        // The table owns the new item and deletes the one it replaces, so a pointer to a cell item
        // does not outlast a refill.
        CurveDataSgr->setItem(R, 0, No);
        CurveDataSgr->setItem(R, 1, new QTableWidgetItem(ToQt(FModel.ValueText(R, US()))));
    }
    FFilling = false;
    UpdateActions();
}

void TCurveDataViewForm::SelectedRange(int& First, int& Count) const {
    const QList<QTableWidgetSelectionRange> Ranges = CurveDataSgr->selectedRanges();
    if (Ranges.isEmpty()) {
        // With nothing marked the current row counts as one marked row; currentRow() is -1 when
        // there is none, which becomes 0.
        First = std::max(CurveDataSgr->currentRow(), 0);
        Count = 1;
        return;
    }
    First = Ranges.front().topRow();
    Count = Ranges.front().rowCount();
}

void TCurveDataViewForm::UpdateActions() {
    const bool Has = Curve() != nullptr;
    int First = 0, Count = 0;
    SelectedRange(First, Count);
    AddPointsAct->setEnabled(Has);
    InsertPointsAct->setEnabled(Has);
    RemovePointsAct->setEnabled(Has && FModel.CanRemove(Count));
    Import->setEnabled(Has);
    ExportAct->setEnabled(Has);
}

// Recorded is the answer of the model's Request methods; false ends the matter here. With a
// connected provider the change waits for its turn, when the client calls ServiceClientExecute; a
// turn already asked for is not asked for twice.
void TCurveDataViewForm::AskTurn(bool Recorded) {
    if (!Recorded)
        return;
    if (!FServiceClient->GetConnected()) {
        // No provider: the change runs at once (not when the provider is
        // gone, and the curve with it).
        if (!FWatching)
            ServiceClientExecute();
        return;
    }
    if (!FServiceClient->RequestPending())
        FServiceClient->Request();
}

void TCurveDataViewForm::ServiceClientExecute() {
    try {
        // FProvider is null for a curve without one. A std::exception is shown here and goes no
        // further, so the turn below is given back after such a failure too.
        FModel.Execute(FProvider, US());
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
    if (FServiceClient->GetConnected() && FServiceClient->RequestPending())
        FServiceClient->Release();
    // Refilled also when nothing changed: a declined edit shows the stored value.
    RefreshCurveDataSgr();
}

void TCurveDataViewForm::CellChanged(QTableWidgetItem* Item) {
    if (FFilling || !Curve() || Item->column() != 1)
        return;
    // Copied because Item may not last: AskTurn can run the change at once and refill the table.
    const int Row = Item->row();
    try {
        AskTurn(FModel.RequestSetValue(Row, FromQt(Item->text()), US()));
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
        // The stored text is put back; without the flag, setText would call this method again.
        FFilling = true;
        Item->setText(ToQt(FModel.ValueText(Row, US())));
        FFilling = false;
    }
}

void TCurveDataViewForm::ExportExecute() {
    if (!Curve())
        return;
    TSaveDialogRequest R;
    R.Filter = "Curve Data(*.csv)|*.csv";
    R.DefaultExt = ".csv";
    R.Title = "Export Curve Values";
    // The curve's name proposed as the file's, without characters a file
    // name cannot hold.
    const MyAnsiString name = Curve()->GetName();
    R.FileName = CurveValuesStartFolder() + FileNameFromText(name, "Curve") + ".csv";
    if (!ShellServices().SaveDialog(R))
        return;
    // The dialog's loop runs every other task: the curve may be gone
    // meanwhile (deleted, or its drive logged out).
    if (FDrive.Gone()) {
        TellLoggedOut("The values of the curve \"" + name + "\" of " + FDriveShown + " were not exported");
        return;
    }
    if (!Curve()) {
        ShowErrorNotice("The values of the curve " + name +
                        " were not exported: the curve was deleted, or its drive logged out, while the dialog was "
                        "open.");
        return;
    }
    NoteCurveValuesFile(R.FileName);
    try {
        FModel.ExportToFile(R.FileName, US());
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
}

MyAnsiString CurveValuesStartFolder() {
    if (!CurveValuesFolder().empty())
        return CurveValuesFolder();
    // Used while no folder is set: the user's home, with the separator ExportExecute relies on
    // when it appends the file name.
    return RealPathToStored(std::filesystem::path(QDir::homePath().toStdString())) + "\\";
}

void InstallCurveDataViewFactory(TCurveManager& Manager) {
    Manager.SetCurveDataViewFactory([](TCurve* Curve) -> TCurveDataView* {
        // The window has no parent, so it is closing, not an owner, that frees it.
        auto* F = new TCurveDataViewForm;
        F->SetEditCurve(Curve);
        // Closed windows go; the manager forgets them as they go.
        F->setAttribute(Qt::WA_DeleteOnClose);
        return F;
    });
}

} // namespace vo
