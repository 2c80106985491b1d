/*
 * Shows a drive's command table as a list of slots and edits the selected one in a panel above it.
 * ShowService ties the window to a service and creates FEditor; from then on the service client's
 * updates refresh list, editor and actions. Typed input passes through the check methods into
 * FEditor and goes on to the table in ApplyToTable. FFilling marks changes made by the code
 * itself, so that widget signals are not taken for user input. Transfers, deletion, printing and
 * the UPID choice run a dialog first and then test that the same drive is still shown.
 */
#include "motion/gui/CommandTableWnd.h"

#include "devices/DevMan.h"
#include "devices/StatSrv.h"
#include "kernel/DriveQuestion.h"
#include "kernel/AnsiText.h"
#include "kernel/CsServices.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/prtPCtx.h"
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelSrv.h"
#include "parameters/UniMan.h"
#include "parameters/gui/RowList.h"
#include "parameters/gui/UPIDBrFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>


namespace vo {

namespace {

// Pictures of the shared image list the window uses: the warning (115),
// download (105), upload (106) and delete all (131).
QIcon Image(int Index) {
    return ProgramImage(Index);
}

// Role under which column 0 of a row keeps its slot number. Slots count from 1 and rows from 0, so
// row 4 holds slot 5.
constexpr int SlotRole = Qt::UserRole;

} // namespace

// The order of construction matters: BuildActions comes first because the tool buttons and the
// popup menu take the icons and actions it creates. UpdateEditView and UpdateActions come last
// because they touch widgets from all the parts. Without a service they leave the editor hidden
// and the transfers disabled.
TCommandTableViewForm::TCommandTableViewForm(TApplicationViewFactory& AOwner)
    : TQtApplicationView(AOwner), FServiceClient(std::make_unique<TServiceClient>()) {
    QWidget* panel = PanelWidget();
    QVBoxLayout* layout = NewPanelLayout(*panel);
    BuildActions();

    ToolBar1 = new QToolBar(panel);
    KeepToolBarSeparatorsTidy(*ToolBar1);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The buttons have captions of their own; they follow their actions'
    // state (UpdateActions) and trigger them.
    auto button = [this](QAction* Act, const char* Caption) {
        auto* b = new QToolButton(ToolBar1);
        b->setText(Caption);
        b->setIcon(Act->icon());
        b->setToolTip(Act->toolTip());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QObject::connect(b, &QToolButton::clicked, Act, &QAction::trigger);
        return b;
    };
    UploadSpdBtn = button(Upload, "Upload from Drive");
    DownloadSpdBtn = button(Download, "Download to Drive");
    ChangeWarnBtn = new QToolButton(ToolBar1);
    ChangeWarnBtn->setIcon(Image(CTWarningImage));
    ChangeWarnBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ChangeWarnBtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar1->addWidget(UploadSpdBtn);
    ToolBar1->addWidget(DownloadSpdBtn);
    // The tool bar shows and hides its widgets through their actions.
    FChangeWarnAct = ToolBar1->addWidget(ChangeWarnBtn);
    FChangeWarnAct->setVisible(false);
    layout->addWidget(ToolBar1);

    // The editor scrolls sideways in a narrow window rather than widening
    // the program's window and squeezing the project tree.
    auto* editScroll = new QScrollArea(panel);
    editScroll->setFrameShape(QFrame::NoFrame);
    editScroll->setWidgetResizable(true);
    editScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EditPanel = new QWidget(editScroll);
    EditPanel->setObjectName("EditPanel");
    EditPanel->setAutoFillBackground(true);
    QPalette pal = EditPanel->palette();
    pal.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0)); // sky blue
    EditPanel->setPalette(pal);
    EditPanel->setFixedHeight(217);
    BuildEditPanel();
    editScroll->setWidget(EditPanel);
    // One scroll bar's height is added to the panel's, so that the horizontal bar can appear
    // without covering the lowest row; vertical scrolling is switched off.
    editScroll->setFixedHeight(217 + editScroll->horizontalScrollBar()->sizeHint().height());
    layout->addWidget(editScroll);

    ListView = new QTreeWidget(panel);
    SetUpRowList(*ListView,
                 {"ID", "Name", "Type", "Par 1", "Par 2", "Par 3", "Par 4", "Par 5", "Par 6", "Par 7", "Par 8",
                  "Sequenced Entry"},
                 {55, 96, 202, 100, 100, 100, 100, 100, 100, 100, 100, 100}, TRowListDrag::None);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // "Par 5" .. "Par 8" are there but not shown.
    for (int c = 7; c <= 10; ++c) ListView->setColumnHidden(c, true);
    // Two filters are needed because Qt delivers key and focus events to the list itself but mouse
    // presses to its viewport.
    ListView->installEventFilter(this);
    ListView->viewport()->installEventFilter(this); // a click into the list
    layout->addWidget(ListView, 1);

    PopupMenu1 = new QMenu(panel);
    PopupMenu1->addActions({DeleteSelection, CopySelection, CutSelection});
    // The menu has an entry of its own here, with a caption that differs from that of
    // PasteSelection. A separate QAction does not follow another one's state, so its trigger is
    // forwarded and its enabled state copied at each change.
    QAction* paste = PopupMenu1->addAction("Paste");
    QObject::connect(paste, &QAction::triggered, PasteSelection, &QAction::trigger);
    QObject::connect(PasteSelection, &QAction::changed, paste, [this, paste] { paste->setEnabled(PasteSelection->isEnabled()); });
    PopupMenu1->addActions({CreateEntry, DeleteTable});
    QAction* inspector = PopupMenu1->addAction("Object Inspector");
    QObject::connect(inspector, &QAction::triggered, this, [] { ShowPropertyInspector(); });
    ConnectRowListMenu(*ListView, *PopupMenu1);

    QStatusBar* bar = StatusBarWidget();
    // The last panel takes the rest of the bar; a minimum width there would
    // widen the program's window.
    const int widths[] = {120, 100, 0};
    for (std::size_t i = 0; i < StatusPanels.size(); ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setMinimumWidth(widths[i]);
        bar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    StatusPanels[0]->setText("Command Table");

    QObject::connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { SelectTableEntry(); });
    // A double click on a filled slot goes to its name, on another one it creates an entry.
    // CreateEntryExecute tests its conditions itself, so the trigger may come in any state.
    QObject::connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*) {
        if (FEditor && FEditor->CmdExistingOnPC() && CommandNameEdt->isVisible())
            CommandNameEdt->setFocus();
        else
            CreateEntry->trigger();
    });

    // Both callbacks belong to the client, which is made once and connected to one service after
    // another. The execute callback does nothing but call Release, as the window has no work of
    // its own to run there.
    FServiceClient->SetOnUpdate([this](TServiceClient&) { ServiceClientUpdate(); });
    FServiceClient->SetOnExecute([](TServiceClient& C) { C.Release(); });
    GetUPID = [](TDevice& D, std::int32_t Init) { return UPIDBrowserForm().GetUPID(D, Init); };
    // The status service is looked up at each call because the window moves from drive to drive.
    // Without a service, or on a device without a status service, the answer is "not running".
    FirmwareRunning = [this] {
        auto* st = FCommandTableService ? FCommandTableService->Owner().FindService<TStatusService>("StatusService")
                                        : nullptr;
        return st && st->GetRunning();
    };
    ProgramUPIDDispMode = [] { return ShellServices().UPIDDispMode(); };
    ProgramRawDataDispMode = [] { return ShellServices().RawDataDispMode(); };
    UpdateEditView();
    UpdateActions();
}

// The update callback captures this, so the link must end before the members it uses are
// destroyed.
TCommandTableViewForm::~TCommandTableViewForm() { FServiceClient->Disconnect(); }

// Creates the actions and ties each to its method. Delete, Copy and Cut share Selection and differ
// only in the number passed: 0, 1 and 2. The panel is the parent of every action and deletes them
// with itself.
void TCommandTableViewForm::BuildActions() {
    QWidget* panel = PanelWidget();
    auto act = [panel](const char* Caption, const char* Hint = nullptr) {
        auto* a = new QAction(Caption, panel);
        if (Hint) a->setToolTip(Hint);
        return a;
    };
    Upload = act("Upload from Controller", "Upload Command Table from Controller");
    Upload->setIcon(Image(106));
    Upload->setData(106);
    Download = act("Download to Controller", "Download Command Table to Controller");
    Download->setIcon(Image(105));
    Download->setData(105);
    DeleteTable = act("Delete All", "Delete all Entries of the Command Table");
    DeleteTable->setIcon(Image(131));
    DeleteTable->setData(131);
    DeleteEntry = act("Delete Entry");
    CreateEntry = act("Create Entry");
    DeleteSelection = act("Delete");
    DeleteSelection->setShortcut(QKeySequence(Qt::Key_Delete));
    CopySelection = act("Copy");
    CopySelection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    CutSelection = act("Cut");
    CutSelection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    PasteSelection = act("PasteSelection");
    PasteSelection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // The list handles the keys itself (eventFilter); the shortcuts only
    // show in the menu.
    for (QAction* a : {DeleteSelection, CopySelection, CutSelection, PasteSelection})
        a->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(Upload, &QAction::triggered, this, [this] { UploadExecute(); });
    QObject::connect(Download, &QAction::triggered, this, [this] { DownloadExecute(); });
    QObject::connect(DeleteTable, &QAction::triggered, this, [this] { DeleteTableExecute(); });
    // Deletes the one slot loaded in the editor, even while several rows are marked;
    // DeleteSelection is the action that takes all marked rows.
    QObject::connect(DeleteEntry, &QAction::triggered, this, [this] {
        if (FCommandTableService && FCommandTableService->Table() && FEditor)
            FCommandTableService->Table()->DeleteTableEntry(FEditor->EditTableEntryIndex());
    });
    QObject::connect(CreateEntry, &QAction::triggered, this, [this] { CreateEntryExecute(); });
    QObject::connect(DeleteSelection, &QAction::triggered, this, [this] { Selection(0); });
    QObject::connect(CopySelection, &QAction::triggered, this, [this] { Selection(1); });
    QObject::connect(CutSelection, &QAction::triggered, this, [this] { Selection(2); });
    QObject::connect(PasteSelection, &QAction::triggered, this, [this] { PasteExecute(); });
}

// Builds every control once, in a grid of nine columns: the command's fields in 0 to 2, parameters
// 1 to 6 in 3 to 5, and parameters 7 and 8 with the sequence controls in 6 to 8. Afterwards
// UpdateEditView only shows, hides and fills them, so the pointers stay valid for the window's
// life.
void TCommandTableViewForm::BuildEditPanel() {
    auto* grid = new QGridLayout(EditPanel);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto label = [this](const char* Text) { return new QLabel(Text, EditPanel); };
    CommandIDLbl = label("Entry ID:");
    CommandIDEdt = new QLineEdit(EditPanel);
    CommandIDEdt->setEnabled(false);
    CommandNameLbl = label("Entry Name:");
    CommandNameEdt = new QLineEdit(EditPanel);
    // This limit counts Qt characters; CommandNameExit cuts to 16 once more after the conversion
    // to MyAnsiString.
    CommandNameEdt->setMaxLength(16);
    CommandCategoryLbl = label("Motion Command Category:");
    CommandCategoryCbo = new QComboBox(EditPanel);
    CommandTypeLbl = label("Motion Command Type:");
    CommandTypeCbo = new QComboBox(EditPanel);
    CommandTypeCbo->setMinimumContentsLength(18);
    CmdHelpIco = new QLabel("?", EditPanel);
    CmdHelpIco->setToolTip("Show the description of the motion command");
    CmdHelpIco->setAlignment(Qt::AlignCenter);
    CmdHelpIco->setFixedSize(18, 18);
    CmdHelpIco->setStyleSheet("QLabel { background: #2858c8; color: white; font-weight: bold; border-radius: 9px; }");
    CmdHelpIco->installEventFilter(this);
    MotionCmdMasterIDLbl = label("Motion Command Master ID:");
    MotionCmdMasterIDCbo = new QComboBox(EditPanel);
    MotionCmdSubIDLbl = label("Sub ID:");
    MotionCmdSubIDCbo = new QComboBox(EditPanel);

    grid->addWidget(CommandIDLbl, 0, 0);
    grid->addWidget(CommandIDEdt, 0, 1);
    grid->addWidget(CommandNameLbl, 1, 0);
    grid->addWidget(CommandNameEdt, 1, 1);
    grid->addWidget(CommandCategoryLbl, 2, 0);
    grid->addWidget(CommandCategoryCbo, 2, 1);
    grid->addWidget(CommandTypeLbl, 3, 0);
    grid->addWidget(CommandTypeCbo, 3, 1);
    grid->addWidget(CmdHelpIco, 3, 2);
    grid->addWidget(MotionCmdMasterIDLbl, 4, 0);
    grid->addWidget(MotionCmdMasterIDCbo, 4, 1);
    grid->addWidget(MotionCmdSubIDLbl, 5, 0);
    grid->addWidget(MotionCmdSubIDCbo, 5, 1);

    for (int k = 0; k < 8; ++k) {
        ParLblArray[static_cast<std::size_t>(k)] = new QLabel(EditPanel);
        ParEdtArray[static_cast<std::size_t>(k)] = new QLineEdit(EditPanel);
        ParEdtArray[static_cast<std::size_t>(k)]->setMinimumWidth(110);
        ParEdtArray[static_cast<std::size_t>(k)]->installEventFilter(this);
        // textEdited comes from typing and not from setText. Putting the old value back after a
        // refusal therefore leaves FInputRefused set, and only new typing clears it.
        QObject::connect(ParEdtArray[static_cast<std::size_t>(k)], &QLineEdit::textEdited, this,
                         [this] { FInputRefused = false; });
        ParInfoLblArray[static_cast<std::size_t>(k)] = new QLabel(EditPanel);
        // Parameters run down the column and continue at the top of the next group: k = 5 lands in
        // row 5, column 3, k = 6 in row 0, column 6, and k = 7 in row 1, column 6.
        const int row = k < 6 ? k : k - 6;
        const int col = k < 6 ? 3 : 6;
        grid->addWidget(ParLblArray[static_cast<std::size_t>(k)], row, col);
        grid->addWidget(ParEdtArray[static_cast<std::size_t>(k)], row, col + 1);
        grid->addWidget(ParInfoLblArray[static_cast<std::size_t>(k)], row, col + 2);
    }
    AutoExeSeqCmdChkBox = new QCheckBox("Auto execute new command on next cycle", EditPanel);
    NextSeqCmdLbl = label("ID of Sequenced Entry:");
    NextSeqCmdIDEdt = new QLineEdit(EditPanel);
    NextSeqCmdIDEdt->setMaximumWidth(60);
    NextSeqCmdIDEdt->installEventFilter(this);
    QObject::connect(NextSeqCmdIDEdt, &QLineEdit::textEdited, this, [this] { FInputRefused = false; });
    NextSeqCmdNameLbl = new QLabel(EditPanel);
    UPIDBrowserBtn = new QPushButton("UPID Browser..", EditPanel);
    ApplyBtn = new QPushButton("Apply", EditPanel);
    grid->addWidget(AutoExeSeqCmdChkBox, 2, 6, 1, 3);
    grid->addWidget(NextSeqCmdLbl, 3, 6);
    grid->addWidget(NextSeqCmdIDEdt, 3, 7);
    grid->addWidget(NextSeqCmdNameLbl, 4, 6, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(UPIDBrowserBtn);
    buttons->addWidget(ApplyBtn);
    buttons->addStretch(1);
    grid->addLayout(buttons, 5, 6, 1, 3);
    // Spare width goes to the two note columns and spare height to the empty row 6, so the fields
    // themselves stay where they are.
    grid->setColumnStretch(5, 1);
    grid->setColumnStretch(8, 1);
    grid->setRowStretch(6, 1);
    // The columns keep their widths whatever command is chosen: the
    // captions and notes of the parameters change with it, the controls
    // beside them must not move.
    const QFontMetrics fm(EditPanel->font());
    grid->setColumnMinimumWidth(3, fm.horizontalAdvance("Position Increment:") + 12);
    grid->setColumnMinimumWidth(6, fm.horizontalAdvance("ID of Sequenced Entry:") + 12);
    grid->setColumnMinimumWidth(5, fm.horizontalAdvance("(32 Bit Unsigned Integer)") + 12);
    // With this policy the width follows the minimum contents length and not the items, so
    // refilling the command list with longer captions does not widen the box.
    for (QComboBox* c : {CommandCategoryCbo, CommandTypeCbo, MotionCmdMasterIDCbo, MotionCmdSubIDCbo})
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CommandCategoryCbo->setMinimumContentsLength(18);
    MotionCmdMasterIDCbo->setMinimumContentsLength(18);
    MotionCmdSubIDCbo->setMinimumContentsLength(18);
    for (QWidget* w : std::initializer_list<QWidget*>{CommandNameEdt, CommandCategoryCbo, CommandTypeCbo,
                                                      MotionCmdMasterIDCbo, MotionCmdSubIDCbo, AutoExeSeqCmdChkBox})
        w->installEventFilter(this);

    // activated is emitted for a choice by the user and not for setCurrentIndex. If the new
    // category also contains the current command, that command stays selected and the fields are
    // left alone; otherwise the refill has picked another command and the panel must be rebuilt.
    QObject::connect(CommandCategoryCbo, &QComboBox::activated, this, [this](int) {
        if (FFilling || !FEditor) return;
        const TMotionCmd* before = FEditor->MotionCmd();
        InitCommandTypeCboForNewCategory();
        if (before != FEditor->MotionCmd()) {
            UpdateEditView();
            ShowCommandInspector();
        }
    });
    QObject::connect(CommandTypeCbo, &QComboBox::activated, this, [this](int Index) {
        if (FFilling || !FEditor || Index < 0) return;
        // The item data is the catalogue's own command object, stored as a plain pointer by
        // InitCommandTypeCboForNewCategory. The box does not own it.
        FEditor->SelectCommand(static_cast<const TMotionCmd*>(CommandTypeCbo->itemData(Index).value<void*>()));
        UpdateEditView();
        ShowCommandInspector();
    });
    QObject::connect(MotionCmdMasterIDCbo, &QComboBox::activated, this, [this](int Index) {
        if (!FFilling && FEditor) FEditor->SetCustomMotionCmdMasterID(Index);
    });
    QObject::connect(MotionCmdSubIDCbo, &QComboBox::activated, this, [this](int Index) {
        if (!FFilling && FEditor) FEditor->SetCustomMotionCmdSubID(Index);
    });
    // clicked is used because setChecked in UpdateEditView would emit toggled but does not emit
    // clicked. The view is rebuilt since the sequence ID and its name appear or vanish with the
    // box.
    QObject::connect(AutoExeSeqCmdChkBox, &QCheckBox::clicked, this, [this](bool Checked) {
        if (FFilling || !FEditor) return;
        FEditor->SeqCheckBoxClicked(Checked);
        UpdateEditView();
    });
    QObject::connect(CommandNameEdt, &QLineEdit::editingFinished, this, [this] { CommandNameExit(); });
    QObject::connect(ApplyBtn, &QPushButton::clicked, this, [this] { ApplyToTable(); });
    QObject::connect(UPIDBrowserBtn, &QPushButton::clicked, this, [this] { UPIDBrowserExecute(); });
}

// ------------------------------------------------------------- view steps

void TCommandTableViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate:
        // The modes must be known before the first vaShow, because ShowService copies them into
        // the editor and the table.
        FUPIDDispMode = ProgramUPIDDispMode();
        FRawDataDispMode = ProgramRawDataDispMode();
        break;
    // A node whose data is not a command table service gives null here, which empties the window
    // just as vaHide does.
    case vaShow: ShowService(Model() ? dynamic_cast<TCommandTableService*>(Model()->Data()) : nullptr); break;
    case vaHide: ShowService(nullptr); break;
    case vaDestroy: FServiceClient->Disconnect(); break;
    default: break;
    }
}

bool TCommandTableViewForm::Connected() const {
    // The client is asked first: once the link is down, the service pointer is not followed any
    // more.
    return FServiceClient->GetConnected() && FCommandTableService && FCommandTableService->Table();
}

// Asked is taken before a dialog opens. Comparing device addresses afterwards also fails when the
// window has meanwhile moved to another connected drive, so an answer given for one drive is not
// carried out on the next.
bool TCommandTableViewForm::StillShows(const TDriveHandle& Asked) const {
    return Connected() && Asked.Device() == &FCommandTableService->Owner();
}

// What is the text for the notice, naming the drive and what was not done. Callers put this test
// last in an "or" chain after the dialog's answer, so a user who cancels gets no notice.
bool TCommandTableViewForm::StillShowsOrTell(const TDriveHandle& Asked, const MyAnsiString& What) const {
    if (StillShows(Asked)) return true;
    TellLoggedOut(What);
    return false;
}

// Called through FDrive when the drive goes. The inspector comes first, because recognising its
// page needs the service's and the command's property lists. Then the link, the pointer and the
// editor are dropped in turn, and the refreshing calls at the end find nothing left to read.
void TCommandTableViewForm::DriveGone() {
    // Told before the drive's services go: its table and properties are
    // still there, and nothing keeps them.
    if (TPropertyInspector* pi = PropertyInspector(); pi && FCommandTableService) {
        if (pi->IsAssignedTo(&FCommandTableService->PropList())) pi->Clear();
        if (FEditor && FEditor->MotionCmd() && pi->IsAssignedTo(&FEditor->MotionCmd()->PropList())) pi->Clear();
    }
    if (FServiceClient->GetConnected()) FServiceClient->Disconnect();
    FCommandTableService = nullptr;
    FEditor.reset();
    // FEditor is already null, so a selection signal raised by emptying the list is ignored in
    // SelectTableEntry.
    ListView->clear();
    UpdateEditView();
    UpdateStatusBar();
    UpdateActions();
}

// Switches the window to Service, or empties it for null. The old service is let go completely
// before the new one is bound; then come the editor, the boxes, the link, the rows and finally the
// selected slot. UpdateEditView and the other refreshes run in both cases.
void TCommandTableViewForm::ShowService(TCommandTableService* Service) {
    // The service of a drive logged out is gone with it: nothing of it is read.
    const bool alive = Connected();
    if (FServiceClient->GetConnected()) FServiceClient->Disconnect();
    // alive had to be read before the disconnect, after which Connected is false. It decides
    // whether the old service's property list may still be touched.
    if (TPropertyInspector* pi = PropertyInspector(); pi && alive && pi->IsAssignedTo(&FCommandTableService->PropList()))
        pi->Clear();
    FCommandTableService = Service;
    if (Service) {
        FDrive.Bind(Service->Owner());
        // From here on a logout ends in DriveGone, which removes the pointers into this drive.
        FDrive.SetOnGone([this] { DriveGone(); });
    } else {
        FDrive.Clear();
    }
    FEditor.reset();
    ListView->clear();
    if (Service && Service->Table()) {
        TCommandTable& table = *Service->Table();
        FEditor = std::make_unique<TCommandTableEditor>(table);
        FEditor->FindUPID = DeviceUPIDInfo(*Service);
        FEditor->FindUnit = DeviceUnits(*Service);
        FEditor->US = UnitManager().GetUnitSystem();
        // List rows are built from the table and edit fields from the editor; both get the same
        // modes so that they show a value alike.
        FEditor->UPIDDispMode = table.UPIDDispMode = FUPIDDispMode;
        FEditor->RawDataDispMode = table.RawDataDispMode = FRawDataDispMode;
        const QSignalBlocker block(MotionCmdMasterIDCbo);
        // Filled for the first service only and kept for later ones. The position in each box is
        // the ID itself, entry 26 reading "1Ah", which lets the handlers pass the index on as the
        // ID.
        if (MotionCmdMasterIDCbo->count() != 256) {
            MotionCmdMasterIDCbo->clear();
            for (int i = 0; i < 256; ++i) MotionCmdMasterIDCbo->addItem(QString::asprintf("%02Xh", i));
        }
        if (MotionCmdSubIDCbo->count() != 16) {
            MotionCmdSubIDCbo->clear();
            for (int i = 0; i < 16; ++i) MotionCmdSubIDCbo->addItem(QString::asprintf("%Xh", i));
        }
        FillCategories();
        CommandNameEdt->clear();
        ShowServiceInspector();
        FServiceClient->Connect(Service->Provider());
        // Combines the user's rights on this device with the editor's initial ones. It has to
        // precede UpdateListView, which reads the editor's permission for each row.
        FEditor->SetPermission(CommandTablePermission(Service->Owner().GetUserPermission(), FEditor->Permission()));
        UpdateListView();
        // Brings the remembered slot into 1 to the table's size: 0 becomes 1, and 300 in a table
        // of 255 becomes 255. The inner max keeps the upper bound at 1 for an empty table, since
        // std::clamp needs a lower bound that is not above the upper one.
        const int slot = std::clamp(table.SelectedTableEntry(), 1, std::max(1, table.GetMaxNumOfEntries()));
        // Marking the row raises a selection signal. FFilling makes SelectTableEntry ignore it,
        // and LoadEditor is called once below instead.
        FFilling = true;
        if (QTreeWidgetItem* item = ListView->topLevelItem(slot - 1)) {
            ListView->setCurrentItem(item);
            item->setSelected(true);
        }
        FFilling = false;
        FMultiSelected = false;
        LoadEditor(slot);
    }
    UpdateEditView();
    UpdateStatusBar();
    UpdateActions();
}

// Runs at each update of the service. The rows are brought up to date first, then the table's
// selected slot is marked and loaded again, so a selection changed elsewhere also reaches the
// editor.
void TCommandTableViewForm::ServiceClientUpdate() {
    if (!FCommandTableService || !FCommandTableService->Table() || !FEditor) return;
    TCommandTable& table = *FCommandTableService->Table();
    UpdateListView();
    const int slot = std::clamp(table.SelectedTableEntry(), 1, std::max(1, table.GetMaxNumOfEntries()));
    FFilling = true;
    if (QTreeWidgetItem* item = ListView->topLevelItem(slot - 1)) {
        // NoUpdate moves the current row without touching the marks that UpdateListView has just
        // restored from a multiple selection. A plain setCurrentItem would reduce them to this one
        // row.
        ListView->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        item->setSelected(true);
    }
    FFilling = false;
    // Counted only now, because the lines above may have added a marked row.
    FMultiSelected = SelectedRows().size() > 1;
    LoadEditor(slot);
    UpdateEditView();
    UpdateStatusBar();
    UpdateActions();
}

// ------------------------------------------------------------- list

void TCommandTableViewForm::UpdateListView() {
    if (!FCommandTableService || !FCommandTableService->Table()) {
        ListView->clear();
        return;
    }
    const TCommandTable& table = *FCommandTableService->Table();
    // Only the difference in rows is added or removed. Existing items are reused, so the current
    // row survives an update.
    const int n = table.GetMaxNumOfEntries();
    // The old state is put back at the end instead of false, so a caller that is itself filling
    // keeps its flag.
    const bool filling = FFilling;
    FFilling = true;
    const QSignalBlocker block(ListView);
    while (ListView->topLevelItemCount() > n) delete ListView->takeTopLevelItem(ListView->topLevelItemCount() - 1);
    while (ListView->topLevelItemCount() < n) new QTreeWidgetItem(ListView);
    const std::uint8_t perm = FEditor ? FEditor->Permission() : 0x03;
    for (int slot = 1; slot <= n; ++slot) {
        QTreeWidgetItem* item = ListView->topLevelItem(slot - 1);
        const TCTListRow row = CommandTableListRow(table, slot, perm);
        item->setData(0, SlotRole, slot);
        for (int c = 0; c < CTListColumns; ++c) {
            const TCTListCell& cell = row[static_cast<std::size_t>(c)];
            item->setText(c, ToQt(cell.Text));
            // Number and icon are also set for a cell without a warning, since a reused item would
            // otherwise keep the mark of its former content.
            item->setData(c, ImageRole, cell.Warning ? CTWarningImage : -1);
            item->setIcon(c, cell.Warning ? Image(CTWarningImage) : QIcon());
        }
        const TCommandTableEntry& e = table.GetCommandTableEntry(slot);
        // Without a valid multiple selection in the table this clears every mark. ShowService and
        // ServiceClientUpdate mark the selected slot again afterwards.
        item->setSelected(table.MultiSelectionValid() && e.FSelected);
    }
    FitRowListColumns(*ListView);
    FFilling = filling;
}

// Gives row numbers from 0 in ascending order, whatever order they were clicked in. Callers add 1
// to get slots.
std::vector<int> TCommandTableViewForm::SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (ListView->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

// Follows a change of selection by the user into the table and the editor. When nothing is marked
// any more, the editor keeps its slot and only the status bar and the actions are refreshed.
void TCommandTableViewForm::SelectTableEntry() {
    if (FFilling || !FEditor || !FCommandTableService) return;
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        UpdateStatusBar();
        UpdateActions();
        return;
    }
    FMultiSelected = rows.size() > 1;
    QTreeWidgetItem* current = ListView->currentItem();
    // Among several marked rows the current one counts if it is marked, otherwise the topmost.
    // With rows 2 to 4 marked and row 4 current, slot 5 is loaded; if the current row was just
    // unmarked, slot 3 is.
    const int row = current && current->isSelected() ? ListView->indexOfTopLevelItem(current) : rows.front();
    FCommandTableService->Table()->SetSelectedTableEntry(row + 1);
    LoadEditor(row + 1);
    UpdateEditView();
    UpdateStatusBar();
    UpdateActions();
}

void TCommandTableViewForm::UpdateStatusBar() {
    // Everything is read anew from list, editor and table, so this may be called after any step.
    // Without a service and an editor the size and the slot count as 0.
    const std::vector<int> rows = SelectedRows();
    const int max = FCommandTableService ? FCommandTableService->GetMaxNumOfEntries() : 0;
    const int row = FEditor ? FEditor->EditTableEntryIndex() : 0;
    StatusPanels[1]->setText(ToQt(SelectionStatusText(static_cast<int>(rows.size()), row, max)));
    StatusPanels[2]->setText(FCommandTableService && FCommandTableService->Table()
                                 ? ToQt(WaitingSelectionText(*FCommandTableService->Table()))
                                 : QString());
}

// ------------------------------------------------------------- editor

void TCommandTableViewForm::FillCategories() {
    const QSignalBlocker block(CommandCategoryCbo);
    CommandCategoryCbo->clear();
    const TControlPanelService* cp = FCommandTableService ? FCommandTableService->ControlPanelService() : nullptr;
    if (!cp) return;
    const TMotionCmdCatalogue& cat = cp->Catalogue();
    // Categories are added in catalogue order, so the position in the box is the category number.
    // InitCommandTypeCboForNewCategory relies on that when it passes currentIndex to the
    // catalogue.
    for (int c = 0; c < cat.GetNoOfCTCategories(); ++c) CommandCategoryCbo->addItem(ToQt(cat.GetCTCategoryCaption(c)), c);
    CommandCategoryCbo->setCurrentIndex(0);
}

// Reads Slot into FEditor and sets the category and command boxes to match. It changes no
// visibility, so callers follow it with UpdateEditView.
void TCommandTableViewForm::LoadEditor(int Slot) {
    if (!FEditor) return;
    FEditor->LoadFromSlot(Slot);
    const TControlPanelService* cp = FCommandTableService->ControlPanelService();
    // The first category that contains the command wins. The box must show it before the command
    // list is refilled, because the refill reads the category from the box.
    int category = 0;
    if (cp && FEditor->MotionCmd()) {
        const TMotionCmdCatalogue& cat = cp->Catalogue();
        for (int c = 0; c < cat.GetNoOfCTCategories(); ++c)
            if (const auto* list = cat.GetMotionCmdListOfCTCategory(c);
                list && std::find(list->begin(), list->end(), FEditor->MotionCmd()) != list->end()) {
                category = c;
                break;
            }
    }
    {
        const QSignalBlocker block(CommandCategoryCbo);
        CommandCategoryCbo->setCurrentIndex(category);
    }
    if (FEditor->MotionCmd()) {
        InitCommandTypeCboForNewCategory();
    } else {
        // An empty slot: the first category's commands, none chosen.
        FEditor->SetMotionCmd(nullptr);
        InitCommandTypeCboForNewCategory();
        // The refill found no matching command and therefore selected the first of the list in the
        // editor. That choice and its parameter values are taken back here, so that an empty slot
        // does not look as if it held a command.
        FEditor->SetMotionCmd(nullptr);
        FEditor->SetMotionCmdParValueList({});
        const QSignalBlocker block(CommandTypeCbo);
        CommandTypeCbo->setCurrentIndex(-1);
    }
}

// Refills the command box from the chosen category and looks for the editor's command in it. If it
// is not there, the first command is selected in FEditor as well, so this call can change the
// edited command. Callers must compare before and after, as the category handler does, or undo it,
// as LoadEditor does.
void TCommandTableViewForm::InitCommandTypeCboForNewCategory() {
    if (!FEditor || !FCommandTableService) return;
    const TControlPanelService* cp = FCommandTableService->ControlPanelService();
    const std::vector<TMotionCmd*>* list =
        cp ? cp->Catalogue().GetMotionCmdListOfCTCategory(CommandCategoryCbo->currentIndex()) : nullptr;
    const QSignalBlocker block(CommandTypeCbo);
    // Without a catalogue or a list n is 0: the box ends up empty and the editor's command stays
    // as it is.
    const int n = list ? static_cast<int>(list->size()) : 0;
    while (CommandTypeCbo->count() > n) CommandTypeCbo->removeItem(CommandTypeCbo->count() - 1);
    int selected = -1;
    for (int i = 0; i < n; ++i) {
        const TMotionCmd* cmd = (*list)[static_cast<std::size_t>(i)];
        // QVariant carries a plain void pointer, hence the cast. The handler of the box turns it
        // back into a const command.
        const QVariant data = QVariant::fromValue(static_cast<void*>(const_cast<TMotionCmd*>(cmd)));
        if (i < CommandTypeCbo->count()) {
            CommandTypeCbo->setItemText(i, ToQt(cmd->Caption()));
            CommandTypeCbo->setItemData(i, data);
        } else {
            CommandTypeCbo->addItem(ToQt(cmd->Caption()), data);
        }
        if (cmd == FEditor->MotionCmd()) selected = i;
    }
    if (selected < 0 && n > 0) {
        selected = 0;
        FEditor->SelectCommand(list->front());
    }
    CommandTypeCbo->setCurrentIndex(selected);
    // For a custom command the two ID boxes take the place of the command box, so they must follow
    // the editor too.
    if (FEditor->IsCustom()) {
        const QSignalBlocker b1(MotionCmdMasterIDCbo);
        const QSignalBlocker b2(MotionCmdSubIDCbo);
        MotionCmdMasterIDCbo->setCurrentIndex(FEditor->CustomMotionCmdMasterID());
        MotionCmdSubIDCbo->setCurrentIndex(FEditor->CustomMotionCmdSubID());
    }
}

void TCommandTableViewForm::UpdateEditView() {
    // The panel appears for a single selected slot whose entry exists and has a command. For
    // several marked rows it is hidden, since its fields could show only one of them.
    const bool editing = FEditor && FEditor->CmdExistingOnPC() && !FMultiSelected && FEditor->MotionCmd();
    const bool custom = editing && FEditor->IsCustom();
    const bool filling = FFilling;
    FFilling = true;
    for (QWidget* w : std::initializer_list<QWidget*>{CommandIDLbl, CommandIDEdt, CommandNameLbl, CommandNameEdt,
                                                      CommandCategoryLbl, CommandCategoryCbo, ApplyBtn})
        w->setVisible(editing);
    MotionCmdMasterIDLbl->setVisible(custom);
    MotionCmdMasterIDCbo->setVisible(custom);
    MotionCmdSubIDLbl->setVisible(custom);
    MotionCmdSubIDCbo->setVisible(custom);
    CommandTypeLbl->setVisible(editing && !custom);
    CommandTypeCbo->setVisible(editing && !custom);
    CmdHelpIco->setVisible(editing && !custom);
    bool upid = false;
    for (int k = 1; k <= 8; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        // k counts parameters from 1 and i indexes the arrays from 0. With three parameters, k = 1
        // to 3 are shown from elements 0 to 2 and the other five are hidden without reading the
        // editor.
        const bool shown = editing && k <= FEditor->ParCount();
        ParLblArray[i]->setVisible(shown);
        ParEdtArray[i]->setVisible(shown);
        ParInfoLblArray[i]->setVisible(shown);
        if (!shown) continue;
        ParLblArray[i]->setText(ToQt(FEditor->Par(k).FCaption + ":"));
        UpdateParView(k);
        // Collected over the shown parameters, so the browser button appears as soon as one of
        // them takes a UPID.
        upid = upid || FEditor->Par(k).FIsUPID;
    }
    UPIDBrowserBtn->setVisible(editing && upid);
    AutoExeSeqCmdChkBox->setVisible(editing);
    if (editing) {
        CommandIDEdt->setText(QString::number(FEditor->EditTableEntryIndex()));
        CommandNameEdt->setText(ToQt(FEditor->CommandName()));
        AutoExeSeqCmdChkBox->setEnabled(!FEditor->SeqEntryForbidden());
        const bool seq = FEditor->SeqEntryShown();
        AutoExeSeqCmdChkBox->setChecked(seq);
        NextSeqCmdLbl->setVisible(seq);
        NextSeqCmdIDEdt->setVisible(seq);
        NextSeqCmdNameLbl->setVisible(seq);
        if (seq) {
            NextSeqCmdIDEdt->setText(QString::number(FEditor->NextSeqCmdID()));
            // The modified flag stands for input by the user. NextSeqCmdIDExit passes over a field
            // without it, so text written by the program is not checked as if it had been typed.
            NextSeqCmdIDEdt->setModified(false);
            NextSeqCmdNameLbl->setText(ToQt(FEditor->SeqEntryNameText()));
        }
    } else {
        NextSeqCmdLbl->setVisible(false);
        NextSeqCmdIDEdt->setVisible(false);
        NextSeqCmdNameLbl->setVisible(false);
    }
    FFilling = filling;
}

// Writes the editor's value of parameter K, counted from 1, over whatever was typed. As the
// modified flag is cleared, CheckParameter then skips the field. This is how Escape and a refused
// input return to the last accepted value.
void TCommandTableViewForm::UpdateParView(int K) {
    const auto i = static_cast<std::size_t>(K - 1);
    ParEdtArray[i]->setText(ToQt(FEditor->ParValueText(K)));
    ParEdtArray[i]->setModified(false);
    ParInfoLblArray[i]->setText(ToQt(FEditor->ParRemark(K)));
}

// Passes a changed field to the editor and returns false only if the editor refuses it. A
// parameter the command does not have, an unchanged field and a call during a running check all
// count as accepted.
bool TCommandTableViewForm::CheckParameter(int K) {
    if (!FEditor || K > FEditor->ParCount() || FChecking) return true;
    QLineEdit* edit = ParEdtArray[static_cast<std::size_t>(K - 1)];
    if (!edit->isModified()) return true;
    // The error message takes the focus away and setFocus moves it again. The flag keeps such
    // focus changes from starting another check inside this one.
    FChecking = true;
    bool ok = true;
    try {
        FEditor->CheckParameter(K, FromQt(edit->text()));
        // All rows are redrawn and not only K, so a text or remark that depends on the changed
        // value follows at once.
        for (int k = 1; k <= FEditor->ParCount(); ++k) UpdateParView(k);
    } catch (const std::exception& e) {
        ok = false;
        // Remembered for ApplyToTable. The field gets its old value back below, so nothing else
        // would show later that the input had failed.
        FInputRefused = true;
        ShowErrorMessage(ExplainedText(e));
        UpdateParView(K);
        edit->setFocus();
    }
    FChecking = false;
    return ok;
}

// Checks the ID of the sequenced entry under the same rules as CheckParameter: true means accepted
// or nothing to check. A hidden field is skipped even if it was edited before.
bool TCommandTableViewForm::NextSeqCmdIDExit() {
    if (!FEditor || !NextSeqCmdIDEdt->isVisible() || !NextSeqCmdIDEdt->isModified() || FChecking) return true;
    FChecking = true;
    bool ok = true;
    // Kept so that a refusal restores the old ID whatever SetSeqEntryText had changed before it
    // raised.
    const std::int32_t before = FEditor->NextSeqCmdID();
    try {
        FEditor->SetSeqEntryText(FromQt(NextSeqCmdIDEdt->text()));
        NextSeqCmdIDEdt->setText(QString::number(FEditor->NextSeqCmdID()));
        NextSeqCmdNameLbl->setText(ToQt(FEditor->SeqEntryNameText()));
    } catch (const std::exception& e) {
        ok = false;
        FInputRefused = true;
        ShowErrorMessage(ExplainedText(e));
        FEditor->SetNextSeqCmdID(before);
        NextSeqCmdIDEdt->setText(QString::number(before));
        NextSeqCmdIDEdt->setFocus();
    }
    NextSeqCmdIDEdt->setModified(false);
    FChecking = false;
    return ok;
}

void TCommandTableViewForm::CommandNameExit() {
    // Called when the field is left and again by ApplyToTable. The second call is needed for
    // Return, which eventFilter consumes before the field can emit editingFinished.
    if (FEditor && !FFilling) FEditor->SetCommandName(FromQt(CommandNameEdt->text()).substr(0, 16));
}

void TCommandTableViewForm::ApplyToTable() {
    if (!FEditor || !FEditor->CmdExistingOnPC()) return;
    // Leaving the field runs its check first; a refused input keeps the
    // focus and nothing is applied.
    CommandNameExit();
    // Stops at the first refused parameter. Those before it are already accepted into the editor,
    // but the table is unchanged.
    for (int k = 1; k <= FEditor->ParCount(); ++k)
        if (!CheckParameter(k)) return;
    if (!NextSeqCmdIDExit()) return;
    // Covers a refusal that came before this call. Typing a bad value and clicking Apply first
    // takes the focus from the field, which refuses the input and restores the old value; the
    // click then finds unmodified fields. Without this flag the old value would be applied as if
    // it were the new one. The flag is used up, so the next Apply goes through.
    if (FInputRefused) {
        FInputRefused = false;
        return;
    }
    // The focus leaves the edit fields before the table changes. Their checks on leaving find
    // nothing modified any more and pass.
    ListView->setFocus();
    FEditor->Apply();
    ShowServiceInspector();
}

void TCommandTableViewForm::CreateEntryExecute() {
    // Works only for one marked row, a live link and a slot without an entry. Any other call
    // returns without effect, so the keys and the double click need no test of their own.
    if (!FEditor || SelectedRows().size() != 1 || !Connected() || FEditor->CmdExistingOnPC()) return;
    FEditor->PrepareNewEntry();
    {
        const QSignalBlocker block(CommandCategoryCbo);
        // Category 0 is only the fallback; the loop moves to the category of the command that
        // PrepareNewEntry has set. This must happen before the refill, which would otherwise miss
        // the command and select the first of the wrong list.
        CommandCategoryCbo->setCurrentIndex(0);
        const TControlPanelService* cp = FCommandTableService->ControlPanelService();
        if (cp)
            for (int c = 0; c < cp->Catalogue().GetNoOfCTCategories(); ++c)
                if (const auto* list = cp->Catalogue().GetMotionCmdListOfCTCategory(c);
                    list && std::find(list->begin(), list->end(), FEditor->MotionCmd()) != list->end()) {
                    CommandCategoryCbo->setCurrentIndex(c);
                    break;
                }
    }
    InitCommandTypeCboForNewCategory();
    UpdateEditView();
    UpdateActions();
    CommandNameEdt->setFocus();
    // With the name selected, the first key typed replaces it.
    CommandNameEdt->selectAll();
}

// Hands the marked rows to the table as a multiple selection and ends it for deletion (0), copying
// (1) or cutting (any other value). Rows 1 and 3 are passed as slots 2 and 4. The rows are
// gathered before the table is touched, because an update of the list rewrites its marks.
void TCommandTableViewForm::Selection(int Purpose) {
    if (!FCommandTableService || !FCommandTableService->Table()) return;
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    TCommandTable& table = *FCommandTableService->Table();
    table.BeginMultiSelection();
    for (int r : rows) table.AddToMultiSelection(r + 1);
    if (Purpose == 0)
        table.EndMultiSelectionForDeletion();
    else if (Purpose == 1)
        table.EndMultiSelectionForCopy();
    else
        table.EndMultiSelectionForCut();
    UpdateStatusBar();
    UpdateActions();
}

void TCommandTableViewForm::PasteExecute() {
    if (!FCommandTableService || !FCommandTableService->Table()) return;
    const std::vector<int> rows = SelectedRows();
    TCommandTable& table = *FCommandTableService->Table();
    // One marked row is required because it names the target slot; with several the target would
    // be ambiguous.
    if (rows.size() != 1 || !table.MultiSelectionValid()) return;
    table.PasteMultiSelection(rows.front() + 1);
    UpdateStatusBar();
    UpdateActions();
}

void TCommandTableViewForm::UploadExecute() {
    if (!FCommandTableService) return;
    // The handle and the name are taken before the question. While it is open the drive may log
    // out, and FCommandTableService may then be null or belong to another drive.
    const TDriveHandle drive(FCommandTableService->Owner());
    const MyAnsiString shown = DriveNameAndPlace(FCommandTableService->Owner());
    // Read before the dialog opens, so it tells whether Ctrl was held when the action was started
    // and not when the question was answered.
    const bool debug = QApplication::keyboardModifiers() & Qt::ControlModifier;
    if (MessageDlg(LangText("UploadTableWarning"), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) !=
            mrYes ||
        !StillShowsOrTell(drive, "The command table of " + shown + " was not uploaded"))
        return;
    // The service pointer can be used here without another test: StillShows has just confirmed it
    // after the dialog.
    FCommandTableService->Upload(debug);
}

void TCommandTableViewForm::DownloadExecute() {
    if (!FCommandTableService) return;
    const TDriveHandle drive(FCommandTableService->Owner());
    const MyAnsiString shown = DriveNameAndPlace(FCommandTableService->Owner());
    const bool debug = QApplication::keyboardModifiers() & Qt::ControlModifier;
    // Asked before the dialog, as it selects the text: a running firmware gets a warning of its
    // own. A missing hook counts as not running.
    const bool running = FirmwareRunning && FirmwareRunning();
    if (MessageDlg(LangText(running ? "DownloadTableWhileRunningWarning" : "DownloadTableWarning"),
                   TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes ||
        !StillShowsOrTell(drive, "The command table of " + shown + " was not downloaded"))
        return;
    FCommandTableService->Download(debug);
}

void TCommandTableViewForm::DeleteTableExecute() {
    if (!FCommandTableService) return;
    const TDriveHandle drive(FCommandTableService->Owner());
    const MyAnsiString shown = DriveNameAndPlace(FCommandTableService->Owner());
    // The question differs between online and offline; the handle taken above guards the answer as
    // it does for the transfers.
    if (MessageDlg(LangText(FCommandTableService->Online() ? "DeleteTableQueryOnline" : "DeleteTableQueryOffline"),
                   TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) != mrYes ||
        !StillShowsOrTell(drive, "The command table of " + shown + " was not deleted"))
        return;
    FCommandTableService->DeleteTable();
}

void TCommandTableViewForm::UPIDBrowserExecute() {
    if (!FEditor || !FCommandTableService || !GetUPID) return;
    const TDriveHandle drive(FCommandTableService->Owner());
    // Counted from 1; 0 means that the command has no UPID parameter, and then no browser opens.
    const int k = FEditor->FirstUPIDRow();
    if (k == 0) return;
    // Keeps the low 32 bits of the stored 64-bit value: 4294967295 is passed as -1, small values
    // unchanged.
    const auto current = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(FEditor->MotionCmdParValueList()[static_cast<std::size_t>(k - 1)].FActInt64Value));
    const std::int32_t upid = GetUPID(FCommandTableService->Owner(), current);
    // The browser's loop ran every other task: the drive may be gone.
    if (upid < 0 || !StillShows(drive) || !FEditor || k > FEditor->ParCount()) return;
    FEditor->SetUPID(k, upid);
    for (int r = 1; r <= FEditor->ParCount(); ++r) UpdateParView(r);
    QLineEdit* edit = ParEdtArray[static_cast<std::size_t>(k - 1)];
    if (edit->isVisible()) edit->setFocus();
}

void TCommandTableViewForm::ShowCommandInspector() {
    TPropertyInspector* pi = PropertyInspector();
    if (!pi || !FEditor || !FEditor->MotionCmd() || !FEditor->CmdExistingOnPC()) return;
    // The inspector works on the catalogue's own command object, which the editor hands out as
    // const; the cast gives access to its property list. A list already on display is not assigned
    // a second time.
    auto* cmd = const_cast<TMotionCmd*>(FEditor->MotionCmd());
    if (!pi->IsAssignedTo(&cmd->PropList())) pi->EditObjectProperties(cmd, &cmd->PropList());
}

void TCommandTableViewForm::ShowServiceInspector() {
    TPropertyInspector* pi = PropertyInspector();
    if (!pi || !FCommandTableService) return;
    // Many focus changes and clicks lead here, so a list that is already shown is left as it is.
    if (!pi->IsAssignedTo(&FCommandTableService->PropList()))
        pi->EditObjectProperties(FCommandTableService, &FCommandTableService->PropList());
}

// ------------------------------------------------------------- actions

void TCommandTableViewForm::UpdateActions() {
    TCommandTableService* s = FCommandTableService;
    const bool connected = Connected();
    const bool ready = s && s->GetReady();
    // Transfers need the live link, an online drive and a service that is ready. Deleting the
    // whole table below needs no online drive, only a ready service and at least one existing
    // entry.
    const bool transfer = connected && s->Online() && ready;
    Upload->setEnabled(transfer);
    Download->setEnabled(transfer);
    UploadSpdBtn->setEnabled(transfer);
    DownloadSpdBtn->setEnabled(transfer);
    DeleteTable->setEnabled(ready && s->GetCmdsExistingOnPC());
    const std::vector<int> rows = SelectedRows();
    // Asks the table and not the editor whether the slot is filled. The range is tested first,
    // because a number below 1 or above the size has no entry to read.
    const bool slotHolds = FEditor && s && s->Table() && FEditor->EditTableEntryIndex() >= 1 &&
        FEditor->EditTableEntryIndex() <= s->GetMaxNumOfEntries() &&
        s->Table()->GetCommandTableEntry(FEditor->EditTableEntryIndex()).FCmdExistingOnPC;
    CreateEntry->setEnabled(rows.size() == 1 && connected && !slotHolds);
    DeleteEntry->setEnabled(connected && slotHolds);
    DeleteSelection->setEnabled(!rows.empty());
    CopySelection->setEnabled(!rows.empty());
    CutSelection->setEnabled(!rows.empty());
    PasteSelection->setEnabled(rows.size() == 1 && s && s->Table() && s->Table()->MultiSelectionValid());
    // The warning is tied to an online drive: offline it stays hidden even after changes.
    if (s && s->Online() && s->FModified()) {
        ChangeWarnBtn->setText(TableModifiedText);
        FChangeWarnAct->setVisible(true);
    } else {
        FChangeWarnAct->setVisible(false);
    }
    // Follow the program-wide display modes.
    const MyAnsiString upid = ProgramUPIDDispMode ? ProgramUPIDDispMode() : FUPIDDispMode;
    const MyAnsiString raw = ProgramRawDataDispMode ? ProgramRawDataDispMode() : FRawDataDispMode;
    // The list and the editor are rebuilt only after a real change, since this method runs after
    // nearly every step. Neither rebuild calls UpdateActions, so there is no recursion.
    if (upid != FUPIDDispMode || raw != FRawDataDispMode) {
        FUPIDDispMode = upid;
        FRawDataDispMode = raw;
        if (FEditor) {
            FEditor->UPIDDispMode = FEditor->Table().UPIDDispMode = upid;
            FEditor->RawDataDispMode = FEditor->Table().RawDataDispMode = raw;
            UpdateListView();
            UpdateEditView();
        }
    }
}

void TCommandTableViewForm::ActionUpdate(TObject* Action, bool& Handled) {
    auto* a = dynamic_cast<TAppViewActionInfo*>(Action);
    if (!a) return;
    // A request about a program action also refreshes the window's own ones, and this is one of
    // the ways a changed display mode gets noticed.
    UpdateActions();
    // Other tags leave Handled as it was, so the decision on them stays with the caller.
    if (a->Tag == 11 || a->Tag == 12 || a->Tag == 15) {
        a->Enabled = true;
        Handled = true;
    }
}

void TCommandTableViewForm::ActionExecute(TObject* Action, bool& Handled) {
    auto* a = dynamic_cast<TAppViewActionInfo*>(Action);
    if (!a) return;
    if (a->Tag == 12) Handled = true; // nothing to save apart from the configuration
    if (a->Tag == 15) {
        Handled = true;
        Print();
    }
}

void TCommandTableViewForm::Print() {
    if (!FCommandTableService || !FCommandTableService->Table()) return;
    const TDriveHandle drive(FCommandTableService->Owner());
    const MyAnsiString shown = DriveNameAndPlace(FCommandTableService->Owner());
    TPLPrinter& printer = Printer();
    // The dialog's loop runs every other task: the drive may be gone after it.
    if (!printer.PrintDialog("Command Table") ||
        !StillShowsOrTell(drive, "The command table of " + shown + " was not printed"))
        return;
    try {
        // Objects are destroyed in reverse order of declaration. The context therefore goes first,
        // even when an exception skips the SetDocument(nullptr) at the end and it still refers to
        // the document.
        TPLRef<TPLDocument> doc = MakePL<TPLDocument>(); // outlives the context
        TPLPrintContext ctx(printer);
        ctx.Setup(100);
        // The page size is read after Setup, which is given the scale for the context, and sets
        // the area the document is laid out in.
        doc->SetWidth(ctx.PageSize().X);
        doc->SetHeight(ctx.PageSize().Y);
        ctx.BeginPrint();
        ctx.SetDocument(doc.get());
        ctx.Render();
        BuildCommandTablePrint(*doc, *FCommandTableService->Table(), FCommandTableService->Owner().Caption(),
                               FEditor ? FEditor->Permission() : 0x03);
        ctx.FinishPrint();
        ctx.SetDocument(nullptr);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

// ------------------------------------------------------------- keys and focus

bool TCommandTableViewForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Returning true consumes the event, false also lets the widget handle it. Focus events are
    // passed on, so the fields keep their normal cursor behaviour.
    const QEvent::Type type = Event->type();
    if (Watched == CmdHelpIco && type == QEvent::MouseButtonPress) {
        CommandTypeCbo->setFocus();
        // The inspector is brought up before its page is chosen, because ShowCommandInspector does
        // nothing while there is none.
        ShowPropertyInspector();
        ShowCommandInspector();
        return true;
    }
    if (Watched == ListView && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        QAction* act = nullptr;
        if (key->key() == Qt::Key_Delete) act = DeleteSelection;
        if (ctrl && key->key() == Qt::Key_C) act = CopySelection;
        if (ctrl && key->key() == Qt::Key_X) act = CutSelection;
        if (ctrl && key->key() == Qt::Key_V) act = PasteSelection;
        if (act) {
            // The enabled state may be out of date when a key arrives, so it is worked out first.
            // The key is consumed even if the action is disabled, which keeps the list from
            // applying its own meaning to it.
            UpdateActions();
            if (act->isEnabled()) act->trigger();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The name field is visible only while an entry is being edited; otherwise Return
            // creates one in the selected slot.
            if (CommandNameEdt->isVisible())
                CommandNameEdt->setFocus();
            else
                CreateEntry->trigger();
            return true;
        }
        if (key->key() == Qt::Key_Escape && FCommandTableService && FCommandTableService->Table()) {
            // Gives up the entries waiting to be pasted; the update of the actions then disables
            // Paste.
            FCommandTableService->Table()->ClearMultiSelection();
            return true;
        }
        // Remaining keys, such as the arrows, go on to the list, which moves the selection with
        // them.
        return false;
    }
    // Entering the list or clicking into it: the table's own properties.
    if (ListView && Watched == ListView->viewport() && type == QEvent::MouseButtonPress) {
        // The list pointer is tested because the edit controls get this filter in BuildEditPanel,
        // before the list is created. The click is passed on, so the row is still selected.
        ShowServiceInspector();
        return false;
    }
    if (type == QEvent::FocusIn) {
        // The inspector follows the focus: name, sequence fields and list belong to the table's
        // service, while the command boxes, ID boxes and parameter fields belong to the command.
        if (Watched == ListView || Watched == CommandNameEdt || Watched == AutoExeSeqCmdChkBox ||
            Watched == NextSeqCmdIDEdt)
            ShowServiceInspector();
        else if (Watched == CommandCategoryCbo || Watched == CommandTypeCbo || Watched == MotionCmdMasterIDCbo ||
                 Watched == MotionCmdSubIDCbo ||
                 std::find(ParEdtArray.begin(), ParEdtArray.end(), Watched) != ParEdtArray.end())
            ShowCommandInspector();
        return false;
    }
    // The position in the array gives the parameter number: element 2 is parameter 3. For any
    // other widget the search yields end(), which the uses below test for.
    const auto par = std::find(ParEdtArray.begin(), ParEdtArray.end(), Watched);
    if (type == QEvent::FocusOut) {
        // The result is not needed here, as a refusing check puts the focus back into the field by
        // itself.
        if (par != ParEdtArray.end()) CheckParameter(static_cast<int>(par - ParEdtArray.begin()) + 1);
        if (Watched == NextSeqCmdIDEdt) NextSeqCmdIDExit();
        return false;
    }
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (par != ParEdtArray.end() && key->key() == Qt::Key_Escape) {
            // Escape takes back what was typed.
            UpdateParView(static_cast<int>(par - ParEdtArray.begin()) + 1);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Holds for every edit control that has this filter, so Return in a combo box or the
            // check box applies the entry as well.
            ApplyToTable();
            return true;
        }
    }
    return false;
}

std::unique_ptr<TApplicationView> TCommandTableViewFactory::CreateApplicationView() {
    // The caller owns the new view; the factory is passed along as its owner reference and must
    // outlive any use the view makes of it.
    return std::make_unique<TCommandTableViewForm>(*this);
}

} // namespace vo
