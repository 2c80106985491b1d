/*
 * Shows a device's log in a sortable list and lets the user read it again, save it as text and
 * print it; one form class serves messages and errors, and virtual methods supply the content.
 * Showing the view binds the log service, a drive handle and a service client, whose updates
 * rebuild the rows from RowTexts and RowObjects. The rows hold raw pointers into the service's
 * entries, so hiding the view or losing the drive clears rows and inspector before FService is
 * dropped. The save and print dialogs let other tasks run, so both paths check the drive again
 * afterwards.
 */
#include "diagnostics/gui/msMsgWnd.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "devices/DevMan.h"
#include "diagnostics/msMsgSrv.h"
#include "kernel/DriveQuestion.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/ModTree.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/ShellServices.h"
#include "kernel/prtPCtx.h"
#include "kernel/prtPage.h"
#include "platform/FileNames.h"
#include "storagelib/SL20PrcFil.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PrintTexts.h"
#include "parameters/gui/RowList.h"
#include "platform/ReplaceFile.h"

namespace vo {

namespace {

// The parameters whose values the printout names under the device.
constexpr std::int32_t DeviceTypeUPID = 1020;
constexpr std::int32_t SerialNumberUPID = 1040;

// A list row: its texts, its entry, and the order of the form's sort state.
class TLogRow : public QTreeWidgetItem {
public:
    // The base constructor puts the row into the list, which from then on owns it and deletes it
    // on clear(). ASort, AObj and AProps are borrowed: the form owns the sort state, and the entry
    // with its properties must stay alive as long as the row does.
    TLogRow(QTreeWidget* List, TLogRowTexts ATexts, const TLogSortState* ASort, TObject* AObj, TPropertyList* AProps)
        : QTreeWidgetItem(List), Texts(std::move(ATexts)), Sort(ASort), Obj(AObj), Props(AProps) {
        for (int i = 0; i < static_cast<int>(Texts.size()); ++i) setText(i, ToQt(Texts[static_cast<std::size_t>(i)]));
    }
    // QTreeWidget calls this from sortItems. The column and direction passed there play no part,
    // because the shared sort state decides both. A row of another type compares as not less.
    bool operator<(const QTreeWidgetItem& Other) const override {
        const auto* o = dynamic_cast<const TLogRow*>(&Other);
        return o && Sort->Compare(Texts, o->Texts) < 0;
    }
    TLogRowTexts Texts;
    // Points at the form's own FSort, so a header click changes the order of the existing rows
    // without building them anew.
    const TLogSortState* Sort;
    TObject* Obj;
    TPropertyList* Props;
};

} // namespace

// Builds the widgets and connections for either kind of window; AErrorWindow picks the captions,
// the column widths and the file filter. No service is bound yet, that happens at vaShow.
TLogViewForm::TLogViewForm(TApplicationViewFactory& AOwner, bool AErrorWindow)
    : TQtApplicationView(AOwner), FErrorWindow(AErrorWindow) {
    ShowMessageBox = [](const MyAnsiString& Text) { ShowMessage(Text); };
    // The shell's save dialog (it asks before overwriting); a real path.
    AskSaveFile = [AErrorWindow] {
        TSaveDialogRequest r;
        r.Filter = AErrorWindow ? "Errors(*.txt)|*.txt" : "Messages(*.txt)|*.txt";
        r.DefaultExt = "txt";
        // An empty result stands for a cancelled dialog; SaveToFile then stops without a message.
        if (!ShellServices().SaveDialog(r) || r.FileName.empty()) return MyAnsiString();
        return MyAnsiString(StoredPathToRealPath(r.FileName).string());
    };
    QWidget* panel = PanelWidget();
    QVBoxLayout* layout = NewPanelLayout(*panel);
    StandardTlb = new QToolBar(panel);
    KeepToolBarSeparatorsTidy(*StandardTlb);
    StandardTlb->setObjectName("StandardTlb");
    ReadAct = new QAction(AErrorWindow ? "Read Errors" : "Read Messages", panel);
    ReadAct->setToolTip(ReadAct->text());
    ClearAct = new QAction(AErrorWindow ? "Clear errors view" : "Clear messages view", panel);
    ClearAct->setToolTip(ClearAct->text());
    ClearAct->setVisible(false);
    SaveAct = new QAction(AErrorWindow ? "Save Errors" : "Save Messages", panel);
    SaveAct->setToolTip(SaveAct->text());
    // The tool bar's pictures: read from the drive, clear, save.
    ReadAct->setIcon(ProgramImage(imgReadFromDrive));
    ClearAct->setIcon(ProgramImage(imgClearView));
    SaveAct->setIcon(ProgramImage(imgSave));
    StandardTlb->addAction(ReadAct);
    StandardTlb->addAction(ClearAct);
    StandardTlb->addSeparator();
    StandardTlb->addAction(SaveAct);
    layout->addWidget(StandardTlb);
    ReadFailureLbl = new QLabel(panel);
    ReadFailureLbl->setObjectName("ReadFailureLbl");
    ReadFailureLbl->setWordWrap(true);
    // Plain text keeps a "<" or "&" in a failure text from being taken as markup by the label.
    ReadFailureLbl->setTextFormat(Qt::PlainText);
    ReadFailureLbl->setContentsMargins(4, 2, 4, 2);
    ReadFailureLbl->setStyleSheet("QLabel { color: #a40000; }");
    ReadFailureLbl->hide();
    layout->addWidget(ReadFailureLbl);
    ListView1 = new QTreeWidget(panel);
    ListView1->setObjectName("ListView1");
    const TLogRowTexts captions = AErrorWindow ? ErrColumnCaptions() : MsgColumnCaptions();
    ListView1->setColumnCount(static_cast<int>(captions.size()));
    ListView1->setHeaderLabels(ToQt(captions));
    // Starting widths only, since RebuildList widens a column whose texts need more. The error
    // window has one column more than the message window, 70 wide in second place.
    const std::vector<int> widths = AErrorWindow ? std::vector<int>{120, 70, 250, 250} : std::vector<int>{120, 250, 250};
    for (std::size_t i = 0; i < widths.size(); ++i) ListView1->setColumnWidth(static_cast<int>(i), widths[i]);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->header()->setSectionsClickable(true);
    layout->addWidget(ListView1, 1);
    // Without a status bar the two labels are still created as children of the panel, because
    // ServiceUpdate writes to StatusPanel1 without testing it.
    if (QStatusBar* bar = StatusBarWidget()) {
        StatusPanel0 = new QLabel(AErrorWindow ? "Errors" : "Messages", bar);
        StatusPanel0->setMinimumWidth(120);
        StatusPanel1 = new QLabel(bar);
        bar->addWidget(StatusPanel0);
        bar->addWidget(StatusPanel1, 1);
    } else {
        StatusPanel0 = new QLabel(AErrorWindow ? "Errors" : "Messages", panel);
        StatusPanel1 = new QLabel(panel);
    }
    // The connection is tested again when the action fires: the enabled state dates from the last
    // UpdateActions, and for the error window it does not look at the connection at all.
    QObject::connect(ReadAct, &QAction::triggered, panel, [this] {
        if (FServiceClient && FServiceClient->GetConnected()) Read();
    });
    QObject::connect(ClearAct, &QAction::triggered, panel, [this] {
        if (FServiceClient && FServiceClient->GetConnected()) ClearList();
    });
    QObject::connect(SaveAct, &QAction::triggered, panel, [this] { SaveToFile(); });
    QObject::connect(ListView1->header(), &QHeaderView::sectionClicked, panel,
                     [this](int Column) { HeaderClicked(Column); });
    QObject::connect(ListView1, &QTreeWidget::itemSelectionChanged, panel, [this] { SelectionChanged(); });
    ObjectInspectorAct = new QAction("Show Object Inspector", panel);
    PopupMenu = new QMenu(ListView1);
    PopupMenu->addAction(ObjectInspectorAct);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes in the coordinates of the list's viewport, not of the whole widget with
    // its header, so it is the viewport that maps it to the screen.
    QObject::connect(ListView1, &QWidget::customContextMenuRequested, panel, [this](const QPoint& At) {
        PopupMenu->popup(ListView1->viewport()->mapToGlobal(At));
    });
    QObject::connect(ObjectInspectorAct, &QAction::triggered, panel, [this] { ShowInspector(); });
    QObject::connect(ListView1, &QTreeWidget::itemDoubleClicked, panel, [this] { ShowInspector(); });
    ListView1->installEventFilter(this);
    // Runs inside the base constructor, where ReadAllowed() and EntryCount() are still pure
    // virtual. No drive is bound and FService is null, so the conditions end before either is
    // called; keep those tests first.
    UpdateActions();
}

bool TLogViewForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Only watches: the base filter returns false, so the list handles its focus events as usual.
    // With no row selected the inspector is left alone, as it may be showing the service's own
    // properties.
    if (Watched == ListView1 && (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut) &&
        !ListView1->selectedItems().isEmpty()) {
        if (Event->type() == QEvent::FocusIn)
            SelectionChanged();
        else if (FocusMovedWithinWindow(*static_cast<QFocusEvent*>(Event)))
            if (TPropertyInspector* inspector = PropertyInspector()) inspector->Clear();
    }
    return QObject::eventFilter(Watched, Event);
}

bool TLogViewForm::FocusMovedWithinWindow(const QFocusEvent& Event) const {
    // The window itself stopped being the active one (the user clicked into
    // the object inspector, which shows this very entry, or into another
    // window), or a popup menu opened: the list still has its place, and the
    // inspector keeps the entry.
    if (Event.reason() == Qt::ActiveWindowFocusReason || Event.reason() == Qt::PopupFocusReason) return false;
    // The focus went to another control: only one in the list's own window
    // ends the entry's showing (the new focus is known when the list hears of
    // the loss).
    const QWidget* now = QApplication::focusWidget();
    // With no focus widget at all the list counts as left too, and the entry's showing ends.
    return !now || now->window() == ListView1->window();
}

void TLogViewForm::ShowInspector() {
    // The inspector window is opened first, because the code below hands it its content. Without a
    // selected row it shows the properties of the log service itself.
    ShowPropertyInspector();
    if (ListView1->selectedItems().isEmpty()) {
        if (FService) PropertyInspector()->EditObjectProperties(FService, &FService->PropList());
    } else {
        SelectionChanged();
    }
}

TLogViewForm::~TLogViewForm() {
    // Disconnecting first keeps an update from calling back into a form that is being destroyed.
    // After vaDestroy the client is already null.
    if (FServiceClient) FServiceClient->Disconnect();
}

// The drive is tested before its type, so the type is not read through a null device.
bool TLogViewForm::Online() const { return DriveAlive() && Drive()->DeviceType() == dtOnline; }

void TLogViewForm::DriveGone() {
    // Called before the drive's services go: the log is still there, and the
    // inspector lets go of what it shows of it.
    if (TPropertyInspector* inspector = PropertyInspector(); inspector && FService) {
        // Only what belongs to this log is cleared; if the inspector shows some other object's
        // properties, it keeps them. RowObjects() needs FService, so this has to come before the
        // pointer is reset.
        if (inspector->IsAssignedTo(&FService->PropList())) inspector->Clear();
        for (const auto& [obj, props] : RowObjects())
            if (inspector->IsAssignedTo(props)) inspector->Clear();
    }
    if (FServiceClient && FServiceClient->GetConnected()) FServiceClient->Disconnect();
    ListView1->clear();
    // Reset after the inspector and the rows have let go. The two calls below then find no
    // service: the failure label hides and saving is switched off.
    FService = nullptr;
    ShowReadFailure();
    UpdateActions();
}

void TLogViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaShow:
        // A tree item whose data is not a log service gives nullptr, and the view then stays
        // unbound.
        FService = Model() ? dynamic_cast<TLogService*>(Model()->Data()) : nullptr;
        if (!FService) break;
        if (TPropertyInspector* inspector = PropertyInspector())
            inspector->EditObjectProperties(FService, &FService->PropList());
        // Created at the first showing and kept through later hides; vaDestroy drops it.
        if (!FServiceClient) {
            FServiceClient = std::make_unique<TServiceClient>();
            FServiceClient->SetOnUpdate([this](TServiceClient&) { ServiceUpdate(); });
        }
        // Bound before Online() is asked, since that looks at the device through FDrive.
        FDrive.Bind(FService->Owner());
        FDrive.SetOnGone([this] { DriveGone(); });
        // An online drive is connected and read, and the rows arrive through the client's update
        // callback. Offline nothing is connected, so ServiceUpdate is called directly to list the
        // entries the service already holds.
        if (Online()) {
            if (!FServiceClient->GetConnected()) FServiceClient->Connect(FService->Provider());
            if (!FErrorWindow) LogInfo("Read Messages");
            Read();
        } else {
            ServiceUpdate();
        }
        ShowReadFailure();
        UpdateActions();
        break;
    case vaHide:
        if (FServiceClient && FServiceClient->GetConnected()) {
            FServiceClient->Disconnect();
            ListView1->clear();
        }
        // The log of a drive logged out is gone with it: nothing of it is read.
        if (TPropertyInspector* inspector = PropertyInspector(); inspector && FService && DriveAlive()) {
            if (inspector->IsAssignedTo(&FService->PropList())) inspector->Clear();
            for (const auto& [obj, props] : RowObjects())
                if (inspector->IsAssignedTo(props)) inspector->Clear();
        }
        ListView1->clear();
        // The rows and the inspector were cleared above while the service could still be asked;
        // only now are the service and the drive handle let go.
        FService = nullptr;
        FDrive.Clear();
        ShowReadFailure();
        UpdateActions();
        break;
    case vaDestroy:
        if (FServiceClient) FServiceClient->Disconnect();
        FServiceClient.reset();
        break;
    default: break;
    }
}

// Comes from the client's update callback, or directly from Execute for an offline drive. Online
// the list is rebuilt only when the service flags urListView; offline it is rebuilt at each call.
// The status text, the failure label and the buttons are refreshed either way.
void TLogViewForm::ServiceUpdate() {
    if (!FService) return;
    if ((FService->UpdateRequest() & urListView) != 0 || !Online()) RebuildList();
    StatusPanel1->setText(ToQt(OperatingHourStatus(FService->OperatingHourCounterStr(), FErrorWindow)));
    ShowReadFailure();
    UpdateActions();
}

void TLogViewForm::ShowReadFailure() {
    const MyAnsiString text = FService ? LogReadFailureText(FService->ReadFailure(), FErrorWindow) : MyAnsiString();
    ReadFailureLbl->setText(ToQt(text));
    // A hidden label takes no room in the layout, so the list gets its space back when there is no
    // failure.
    ReadFailureLbl->setVisible(!text.empty());
}

void TLogViewForm::RebuildList() {
    // Blocks the list's own signals until the method returns. Otherwise removing a selected row
    // would call SelectionChanged while the rows are half replaced.
    const QSignalBlocker block(ListView1);
    ListView1->setUpdatesEnabled(false);
    // The inspector may show an entry of the old rows. A read of the error
    // log or a clear frees those entries: the inspector then lets go of it,
    // and keeps showing only an entry the service still holds.
    TPropertyInspector* inspector = PropertyInspector();
    // Used as an address only: the read that caused this rebuild may have freed the entry. It is
    // looked up among the new entries and not dereferenced.
    const TPropertyList* shown = nullptr;
    for (int i = 0; inspector && !shown && i < ListView1->topLevelItemCount(); ++i)
        if (auto* row = dynamic_cast<TLogRow*>(ListView1->topLevelItem(i)); row && inspector->IsAssignedTo(row->Props))
            shown = row->Props;
    ListView1->clear();
    const std::vector<TLogRowTexts> rows = RowTexts();
    // Row i takes its texts from rows[i] and its entry from objects[i] without a bounds check, so
    // both methods must return the same entries in the same order.
    const auto objects = RowObjects();
    for (std::size_t i = 0; i < rows.size(); ++i)
        new TLogRow(ListView1, rows[i], &FSort, objects[i].first, objects[i].second);
    if (shown) {
        // An entry that is still there is assigned to the inspector again, which brings its shown
        // values up to date.
        const auto still = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.second == shown; });
        if (still != objects.end())
            inspector->EditObjectProperties(still->first, still->second);
        else
            inspector->Clear();
    }
    ListView1->sortItems(0, Qt::AscendingOrder); // the order is the sort state's
    // A column is never narrower than its texts: an elided time or message
    // loses what the log is read for. Wider columns stay as they are.
    for (int c = 0; c < ListView1->columnCount(); ++c) {
        // For example, a column 250 wide whose texts need 180 is first shrunk to 180 and then set
        // back to 250, while one whose texts need 400 stays at 400.
        const int width = ListView1->columnWidth(c);
        ListView1->resizeColumnToContents(c);
        ListView1->setColumnWidth(c, std::max(width, ListView1->columnWidth(c)));
    }
    ListView1->setUpdatesEnabled(true);
}

void TLogViewForm::HeaderClicked(int Column) {
    // The rows compare through a pointer to FSort, so changing it and sorting again is enough; no
    // row is rebuilt.
    FSort.Click(Column);
    ListView1->sortItems(0, Qt::AscendingOrder);
}

void TLogViewForm::SelectionChanged() {
    TPropertyInspector* inspector = PropertyInspector();
    if (!inspector) return;
    const QList<QTreeWidgetItem*> sel = ListView1->selectedItems();
    // An empty selection leaves the inspector as it is; clearing it when the focus moves away is
    // left to eventFilter.
    if (sel.isEmpty()) return;
    if (auto* row = dynamic_cast<TLogRow*>(sel.front())) inspector->EditObjectProperties(row->Obj, row->Props);
}

void TLogViewForm::UpdateActions() {
    const bool connected = FServiceClient && FServiceClient->GetConnected();
    // A message read needs the client's connection, an error read an online drive and the
    // service's permission. Saving works offline too, as it needs only a drive that is still there
    // and at least one entry.
    ReadAct->setEnabled(FErrorWindow ? Online() && ReadAllowed() : connected && Online());
    SaveAct->setEnabled(FService && DriveAlive() && EntryCount() > 0);
}

void TLogViewForm::SaveToFile() {
    try {
        // The file dialog's loop runs every other task: the drive may be
        // logged out meanwhile, its log with it; the log is looked at again
        // afterwards.
        TDriveHandle asked;
        MyAnsiString shown;
        // The handle and the drive's name are taken before the dialog opens, because afterwards
        // the service and its owner may be freed and could no longer be asked for the name.
        if (FService) {
            asked.Bind(FService->Owner());
            shown = DriveNameAndPlace(FService->Owner());
        }
        const MyAnsiString file = AskSaveFile ? AskSaveFile() : MyAnsiString();
        if (file.empty()) return;
        // Three cases stop the save: the drive has gone, the view was hidden meanwhile, or it now
        // shows the log of another device. The export text is made only after this test.
        if (asked.Bound() && (asked.Gone() || !FService || &FService->Owner() != asked.Device())) {
            TellLoggedOut("The " + MyAnsiString(FErrorWindow ? "errors" : "messages") + " of " + shown +
                          " were not saved");
            return;
        }
        if (const int error = ReplaceFileContent(std::string(file), ExportText()))
            throw Exception("Cannot write file \"" + file + "\": " + FileErrorText(error));
    } catch (const std::exception& E) {
        ShowMessageBox(E.what());
    }
}

void TLogViewForm::ActionUpdate(TObject* Action, bool& Handled) {
    // Actions with another tag leave Handled untouched, so that some other handler can take them.
    if (auto* a = dynamic_cast<TAppViewActionInfo*>(Action); a && a->Tag == 15) {
        a->Enabled = FService != nullptr;
        Handled = true;
    }
}

void TLogViewForm::ActionExecute(TObject* Action, bool& Handled) {
    if (auto* a = dynamic_cast<TAppViewActionInfo*>(Action); a && a->Tag == 15) {
        // Set before printing, so a cancelled print dialog still counts as handled.
        Handled = true;
        Print();
    }
}

void TLogViewForm::Print() {
    if (!FService) return;
    TPLPrinter& printer = Printer();
    const MyAnsiString kind = FErrorWindow ? "Errors" : "Messages";
    const TDriveHandle asked(FService->Owner());
    const MyAnsiString shown = DriveNameAndPlace(FService->Owner());
    // The dialog's loop runs every other task: the drive (with its log) may
    // be gone after it.
    if (!printer.PrintDialog(FService->Owner().Caption() + "/" + kind)) return;
    // The same test as in SaveToFile: the log must still be shown, and its owner must be the
    // device that was there before the dialog.
    if (!FService || asked.Gone() || &FService->Owner() != asked.Device()) {
        TellLoggedOut("The " + MyAnsiString(FErrorWindow ? "errors" : "messages") + " of " + shown +
                      " were not printed");
        return;
    }
    TPLRef<TPLDocument> doc = MakePL<TPLDocument>(); // outlives the context
    TPLPrintContext ctx(printer);
    ctx.Setup(100);
    doc->SetWidth(ctx.PageSize().X);
    doc->SetHeight(ctx.PageSize().Y);
    ctx.SetDocument(doc.get());
    ctx.BeginPrint();
    ctx.Render();
    SetPrintoutPage(*doc);
    const int regular = doc->CreateFont("Arial", 300, {});
    const int bold = doc->CreateFont("Arial", 300, {fsBold});
    doc->CreatePen(0);
    doc->CreatePen(25);
    doc->Header()->SetVisible(true);
    doc->Header()->GetBorder().SetLines(0, 0, 0, 1);
    doc->Header()->SetFontIndex(bold);
    doc->Header()->AddWord(kind);
    TPLFlowBox& body = doc->GetBody();
    body.SetFontIndex(bold);
    body.AddWord(" ");
    body.AddBreak();
    // The number of widths is also the number of table columns and of cells the row helper fills:
    // four for errors, three for messages.
    const std::vector<int> widths =
        FErrorWindow ? std::vector<int>{3000, 3000, 6000, 5000} : std::vector<int>{3000, 6000, 5000};
    TPLRef<TPLTable> table = TPLTable::Create(body, static_cast<int>(widths.size()), 3000);
    for (std::size_t i = 0; i < widths.size(); ++i) table->SetColWidth(static_cast<int>(i), widths[i]);
    table->GetDefaultBorder().SetSpaces(100, 100, 50, 50);
    table->SetFontIndex(bold);
    // Wrap: the texts break at their blanks where the column is too narrow
    // (an event time with its calendar time, a long message), never cut.
    const auto row = [&](const TLogRowTexts& Cells, bool Wrap = false) {
        // Every row fills the full number of cells. A shorter one, such as the device name with
        // two texts, is padded with empty cells, so that the next row starts in the first column;
        // row({}) gives a blank line.
        for (std::size_t i = 0; i < widths.size(); ++i) {
            TPLTextBox& cell = table->NextCell();
            const MyAnsiString text = i < Cells.size() ? Cells[i] : MyAnsiString();
            if (Wrap)
                cell.AddText(PrintText(text));
            else
                cell.AddWord(text);
        }
    };
    row({"Device Name:", Drive() ? Drive()->Caption() : MyAnsiString()});
    if (const TParameterService* ps = Drive() ? Drive()->FindService<TParameterService>("ParameterService") : nullptr) {
        // A value not read yet does not stop the printout.
        const auto text = [](const TParameter& P) -> MyAnsiString { return KnownStrValue(&P).value_or("not valid"); };
        // A parameter the service does not know gets no row, while one that is known but without a
        // value prints "not valid".
        if (const TParameter* p = ps->FindParameter(DeviceTypeUPID)) row({"Device Type:", text(*p)});
        if (const TParameter* p = ps->FindParameter(SerialNumberUPID)) row({"Serial Number:", text(*p)});
    }
    row({});
    row({});
    row(PrintHeading());
    table->SetFontIndex(regular);
    // The rows come straight from PrintRows, so the sorting chosen by header clicks does not
    // affect the printout.
    for (const TLogRowTexts& r : PrintRows()) row(r, true);
    table->Finish();
    doc->Footer()->SetVisible(true);
    doc->Footer()->GetBorder().SetLines(0, 0, 1, 0);
    doc->Footer()->SetFontIndex(bold);
    doc->Footer()->SetHorzAlign(thaCenter);
    doc->Footer()->AddWord(SLDateTimeText(SLNow()));
    ctx.FinishPrint();
    ctx.SetDocument(nullptr);
}

// --- TMsgViewForm ------------------------------------------------------------

namespace {
// Gives nullptr for no service or for one of another type; the callers turn that into an empty
// result.
const TMessagesService* Messages(TLogService* S) { return dynamic_cast<const TMessagesService*>(S); }
} // namespace

// Entry i must be the one RowObjects() returns at i, since RebuildList joins the two by index.
std::vector<TLogRowTexts> TMsgViewForm::RowTexts() const {
    std::vector<TLogRowTexts> r;
    if (const TMessagesService* s = Messages(FService))
        for (const TMessage* m : EntriesOf(*s)) r.push_back(MsgRowTexts(*m));
    return r;
}

std::vector<TLogRowTexts> TMsgViewForm::PrintRows() const {
    const TMessagesService* s = Messages(FService);
    return s ? MsgPrintRows(EntriesOf(*s)) : std::vector<TLogRowTexts>();
}

std::vector<std::pair<TObject*, TPropertyList*>> TMsgViewForm::RowObjects() const {
    std::vector<std::pair<TObject*, TPropertyList*>> r;
    // The pointers lead into the service's own entries and hold only as long as those do;
    // RebuildList asks anew after each change of the list.
    if (const TMessagesService* s = Messages(FService))
        for (int i = 0; i < s->MsgCount(); ++i) r.emplace_back(&s->MsgAtIndex(i), &s->MsgAtIndex(i).FPropList);
    return r;
}

MyAnsiString TMsgViewForm::ExportText() const {
    const TMessagesService* s = Messages(FService);
    return s ? MessagesExportText(EntriesOf(*s)) : MyAnsiString();
}

int TMsgViewForm::EntryCount() const {
    const TMessagesService* s = Messages(FService);
    // Zero keeps the save button disabled.
    return s ? s->MsgCount() : 0;
}

// Not asked by UpdateActions for this window, which tests the client's connection instead.
bool TMsgViewForm::ReadAllowed() const { return true; }

void TMsgViewForm::Read() {
    // Reading changes the service, so this casts to the non-const type itself instead of using the
    // Messages helper.
    if (auto* s = dynamic_cast<TMessagesService*>(FService)) s->ReadMessages();
}

void TMsgViewForm::ClearList() {
    if (auto* s = dynamic_cast<TMessagesService*>(FService)) s->ClearMessagesList();
}

std::unique_ptr<TApplicationView> TMsgViewFactory::CreateApplicationView() {
    return std::make_unique<TMsgViewForm>(*this);
}

} // namespace vo
