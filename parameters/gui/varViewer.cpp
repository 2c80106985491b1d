/*
 * Shows the variables of one section as a table in which they can be created, edited, read,
 * written and dragged out. FModel holds the rows and the selection and carries out the commands;
 * it reports back through OnRowsChanged, and RowsChanged copies its texts into the items. A single
 * line edit, ValueEditor, lies over the value cell of the selected row, so PlaceValueEditor has to
 * run whenever the row, the vertical scroll position or a column width changes. vaShow fills the
 * view and starts the timer that refreshes the actions; vaHide stops it, saves the widths and
 * hides the model.
 */
#include "parameters/gui/varViewer.h"

#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ModTree.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/PropList.h"
#include "parameters/ParView2.h"
#include "parameters/gui/RowList.h"
#include "parameters/gui/RowListForm.h"
#include "parameters/gui/VarDrag.h"
#include "parameters/varService.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

namespace {

// Tag of the one window action this view answers to, in both ActionUpdate and ActionExecute.
constexpr int PrintTag = 15;

// The list: rows drag as the section's variables (and as UPIDs and captions
// for targets outside the program).
class TVarListWidget : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Not owned; it points at the form's model. Without it no drag starts.
    TVarViewModel* Model = nullptr;

protected:
    // Names the program's own type in place of Qt's item format.
    QStringList mimeTypes() const override { return {"application/x-velkor-upid"}; }
    // Builds the drag from the model's variables rather than the cell texts. Rows without a
    // variable are skipped, and if none is left the null result makes Qt start no drag. The caller
    // takes over the returned object.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& Items) const override {
        if (Items.isEmpty() || !Model)
            return nullptr;
        auto* data = new TVarDragData;
        data->Device = Model->Device();
        QByteArray upids;
        QStringList captions;
        for (QTreeWidgetItem* item : Items) {
            TVarItem* v = Model->Rows().Var(indexOfTopLevelItem(item));
            if (!v)
                continue;
            data->Variables.push_back(v);
            if (!upids.isEmpty())
                upids += '\n';
            upids += QByteArray::number(v->SourceType() == vstUserDefined ? -1 : v->DeviceUPID());
            captions << ToQt(v->Caption());
        }
        if (data->Variables.empty()) {
            delete data;
            return nullptr;
        }
        data->setData("application/x-velkor-upid", upids);
        data->setText(captions.join('\n'));
        return data;
    }
};

// Characters that start an edit when typed on the list: a minus sign, decimal digits and the hex
// letters in either case. Keys without text, such as the arrows, give an empty string and fail the
// length test.
bool IsEditorChar(const QString& Text) {
    if (Text.size() != 1)
        return false;
    const char16_t c = Text[0].unicode();
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

TVarAppViewForm::TVarAppViewForm(TApplicationViewFactory& AOwner) : TRowListForm(AOwner) {
    QWidget* panel = PanelWidget();

    auto action = [panel](const char* Caption, const char* Hint) {
        auto* a = new QAction(Caption, panel);
        a->setToolTip(Hint);
        return a;
    };
    ShowDetailsAct = action("Show Details", "Show Details");
    EditPropertiesAct = action("Edit &Properties", "Edit Properties");
    NewIntMenu = new QMenu(panel);
    for (const char* type : VarNewIntegerTypes) {
        // The 32-bit entries carry their accelerators (Alt+I picks one).
        MyAnsiString caption = MyAnsiString("New ") + type + " Variable";
        // The "&" goes behind the first letter: "SInt32" becomes "New S&Int32 Variable" and
        // "UInt32" becomes "New U&Int32 Variable". Both therefore answer to the same letter, I.
        if (MyAnsiString(type) == "SInt32" || MyAnsiString(type) == "UInt32")
            caption = MyAnsiString("New ") + type[0] + "&" + (type + 1) + " Variable";
        QAction* a = NewIntMenu->addAction(ToQt(caption));
        a->setData(QString(type));
        // Picking a type from the menu creates a variable and also makes that type the one a plain
        // click on the button creates next.
        QObject::connect(a, &QAction::triggered, panel, [this, type] {
            SetIntType(type);
            NewVar(type);
        });
    }
    NewIntBtn = new QToolButton(panel);
    NewIntBtn->setMenu(NewIntMenu);
    // Splits the button: its face creates a variable at once, its arrow opens the menu.
    NewIntBtn->setPopupMode(QToolButton::MenuButtonPopup);
    NewIntBtn->setObjectName("NewIntBtn");
    SetIntType("SInt32");
    QObject::connect(NewIntBtn, &QToolButton::clicked, panel, [this] { NewVar(FIntType); });
    NewBoolAct = action("New &Boolean Variable", "New Bit Variable");
    NewStringAct = action("New &String Variable", "New String Variable");
    NewFloatMenu = new QMenu(panel);
    QAction* velFloat = NewFloatMenu->addAction("New VelFloat32");
    QAction* ieeeFloat = NewFloatMenu->addAction("New Float32");
    NewFloatBtn = new QToolButton(panel);
    NewFloatBtn->setText("New Float32");
    NewFloatBtn->setToolTip("New Float32");
    NewFloatBtn->setMenu(NewFloatMenu);
    NewFloatBtn->setPopupMode(QToolButton::MenuButtonPopup);
    NewUPIDAct = action("UPID", "New with UPID");
    ReadVarAct = action("Read Variable", "Read Variable (Ctrl+R)");
    WriteVarAct = action("Write Variable", "Write Variable (Ctrl+W)");
    ReadAllAct = action("Read All", "Read All Variables");
    CyclicAct = action("Cyclic", "Read All Variables Cyclically");
    CyclicAct->setCheckable(true);
    RemoveAct = action("&Remove", "Remove (Del)");

    ShowDetailsAct->setIcon(ThemeIcon("view-more"));
    EditPropertiesAct->setIcon(ThemeIcon("document-properties"));
    NewIntBtn->setIcon(ProgramImage(imgNewInteger));
    // The integer button names the type it makes next beside its picture.
    NewIntBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    NewBoolAct->setIcon(ProgramImage(imgBoolSet));
    NewStringAct->setIcon(ProgramImage(imgNewString));
    NewFloatBtn->setIcon(ProgramImage(imgNewFloat));
    NewUPIDAct->setIcon(ProgramImage(imgNewWithUPID));
    ReadVarAct->setIcon(ProgramImage(imgReadFromDrive));
    WriteVarAct->setIcon(ProgramImage(imgWriteToDrive));
    ReadAllAct->setIcon(ProgramImage(imgReadAll));
    CyclicAct->setIcon(ThemeIcon("view-refresh"));
    RemoveAct->setIcon(ThemeIcon("list-remove"));
    ToolBar1->addAction(ShowDetailsAct);
    ToolBar1->addSeparator();
    ToolBar1->addAction(EditPropertiesAct);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(NewIntBtn);
    ToolBar1->addAction(NewBoolAct);
    ToolBar1->addAction(NewStringAct);
    ToolBar1->addWidget(NewFloatBtn);
    ToolBar1->addAction(NewUPIDAct);
    ToolBar1->addSeparator();
    ToolBar1->addAction(ReadVarAct);
    ToolBar1->addAction(WriteVarAct);
    ToolBar1->addAction(ReadAllAct);
    ToolBar1->addAction(CyclicAct);
    ToolBar1->addSeparator();
    ToolBar1->addAction(RemoveAct);
    // The button's mouse events are watched because QAction::triggered does not tell whether Ctrl
    // was held. The toolbar may give no such button, hence the null tests here and in the
    // destructor.
    FReadAllBtn = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(ReadAllAct));
    if (FReadAllBtn)
        FReadAllBtn->installEventFilter(this);

    auto* list = new TVarListWidget(panel);
    list->Model = &FModel;
    SetUpRowList(*list, {"Name", "Value", "RawData", "UPID2", "Type", "Scale", "Offset", "Attr"},
                 {160, 100, 80, 90, 80, 80, 80, 50}, TRowListDrag::DragOut);
    list->header()->setSectionsMovable(false);
    AddList(list);

    // A child of the viewport, so it takes the same coordinates as visualItemRect and is clipped
    // at the list's edge.
    ValueEditor = new QLineEdit(ListView->viewport());
    ValueEditor->setObjectName("ValueEditor");
    ValueEditor->hide();

    PopupMenu1->addAction(RemoveAct);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ShowDetailsAct);
    PopupMenu1->addAction(NewInspectorAction([this] { ControlPropertyInspector(); }));

    FActionTimer = NewActionTimer([this] { UpdateActions(); });

    QObject::connect(ShowDetailsAct, &QAction::triggered, panel, [this] { ShowDetailsExecute(); });
    QObject::connect(EditPropertiesAct, &QAction::triggered, panel, [this] { ControlPropertyInspector(); });
    QObject::connect(NewBoolAct, &QAction::triggered, panel, [this] { NewVar("Bool16"); });
    QObject::connect(NewUPIDAct, &QAction::triggered, panel, [this] { NewWithUPIDExecute(); });
    QObject::connect(NewStringAct, &QAction::triggered, panel, [this] { NewVar("String"); });
    // Unlike the integer button, this one does not remember the last menu choice: a plain click
    // creates the IEEE type every time.
    QObject::connect(NewFloatBtn, &QToolButton::clicked, panel, [this] { NewVar("FloatIEEE754"); });
    QObject::connect(velFloat, &QAction::triggered, panel, [this] { NewVar("VelFloat"); });
    QObject::connect(ieeeFloat, &QAction::triggered, panel, [this] { NewVar("FloatIEEE754"); });
    QObject::connect(ReadVarAct, &QAction::triggered, panel, [this] { FModel.ReadVar(); });
    QObject::connect(WriteVarAct, &QAction::triggered, panel, [this] { FModel.WriteVar(); });
    QObject::connect(ReadAllAct, &QAction::triggered, panel, [this] { ReadAllExecute(); });
    QObject::connect(CyclicAct, &QAction::toggled, panel, [this](bool On) { FModel.SetCyclic(On); });
    QObject::connect(RemoveAct, &QAction::triggered, panel, [this] { FModel.Remove(); });
    QObject::connect(ListView, &QTreeWidget::currentItemChanged, panel, [this] { ListViewChange(); });
    QObject::connect(ListView, &QTreeWidget::itemDoubleClicked, panel, [this] {
        ListViewChange();
        PlaceValueEditor();
    });
    // The editor is no part of the item, so it has to be moved by hand when a column is resized,
    // and likewise on scrolling below.
    QObject::connect(ListView->header(), &QHeaderView::sectionResized, panel, [this] { PlaceValueEditor(); });
    QObject::connect(ListView->verticalScrollBar(), &QAbstractSlider::valueChanged, panel, [this] { PlaceValueEditor(); });
    ValueEditor->installEventFilter(this);

    FModel.OnRowsChanged = [this](int Select) { RowsChanged(Select); };
}

TVarAppViewForm::~TVarAppViewForm() {
    // Cut first, so that nothing the model does while it is destroyed reaches RowsChanged.
    FModel.OnRowsChanged = nullptr;
    if (FReadAllBtn)
        FReadAllBtn->removeEventFilter(this);
    // The widgets may still send events while the base class is being destroyed, when this class's
    // eventFilter and members are already gone.
    ListView->removeEventFilter(this);
    ValueEditor->removeEventFilter(this);
}

void TVarAppViewForm::SetIntType(const char* ATypeName) {
    FIntType = ATypeName;
    NewIntBtn->setText(ToQt(MyAnsiString("New ") + ATypeName));
    NewIntBtn->setToolTip(ToQt(MyAnsiString("New ") + ATypeName + " Variable"));
}

void TVarAppViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate: FModel.Create(VariableManager()); break;
    case vaShow: {
        auto* dir = Model() ? dynamic_cast<TDirItem*>(Model()->Data()) : nullptr;
        // A node whose data is no section shows nothing, and the action timer is not started.
        if (!dir)
            break;
        ListView->headerItem()->setText(vcUPID, "UPID");
        Inspect(dir, &dir->PropList());
        FModel.Show(*dir, Model()->GetStrVar("UserName"));
        ApplyColumnWidths();
        // The button follows the model. If this changes its state, the toggled signal calls
        // SetCyclic with the value the model already has.
        CyclicAct->setChecked(FModel.Cyclic());
        UpdateActions();
        FActionTimer->start();
        break;
    }
    case vaHide:
        FActionTimer->stop();
        // Must come before the model is hidden. Widths are saved only with the details shown,
        // because a hidden column reports a size of 0, and that would overwrite the stored width.
        if (FModel.Client().ShowDetails())
            for (int i = 0; i < VarViewColumnCount; ++i) FModel.Client().SetColWidth(i, ListView->header()->sectionSize(i));
        FModel.Hide();
        {
            // Clearing the list would otherwise report a new current item to ListViewChange.
            const QSignalBlocker block(ListView);
            ListView->clear();
        }
        ValueEditor->hide();
        Inspect(nullptr, nullptr);
        break;
    default: break;
    }
}

void TVarAppViewForm::ApplyColumnWidths() {
    const TVariableClient& c = FModel.Client();
    const char* text = c.ShowDetails() ? "Hide Details" : "Show Details";
    ShowDetailsAct->setText(text);
    ShowDetailsAct->setToolTip(text);
    for (int i = 0; i < VarViewColumnCount; ++i) {
        // Without details only the first two columns, Name and Value, stay visible.
        const bool shown = c.ShowDetails() || i < 2;
        ListView->setColumnHidden(i, !shown);
        // A width the settings do not give keeps the design width.
        if (shown && c.GetColWidth(i) > 0)
            ListView->header()->resizeSection(i, c.GetColWidth(i));
    }
    FitRowListColumns(*ListView);
    PlaceValueEditor();
}

void TVarAppViewForm::ShowDetailsExecute() {
    TVariableClient& c = FModel.Client();
    // The widths of the detail columns are kept while those are still visible; once hidden they
    // would read as 0. ApplyColumnWidths sets them again when the details come back.
    if (c.ShowDetails())
        for (int i = 2; i < VarViewColumnCount; ++i) c.SetColWidth(i, ListView->header()->sectionSize(i));
    c.SetShowDetails(!c.ShowDetails());
    ApplyColumnWidths();
}

// Runs on the timer as well as after row and selection changes, because what the model allows can
// change without any event in this view. With no section open it leaves the actions as they are.
void TVarAppViewForm::UpdateActions() {
    if (!FModel.Section())
        return;
    FModel.CheckDisplayModes();
    ReadVarAct->setEnabled(FModel.ReadVarEnabled());
    WriteVarAct->setEnabled(FModel.WriteVarEnabled());
    ReadAllAct->setEnabled(FModel.ReadAllEnabled());
    CyclicAct->setEnabled(FModel.CyclicEnabled());
    RemoveAct->setEnabled(FModel.RemoveEnabled());
    const bool newOk = FModel.NewEnabled();
    NewIntBtn->setEnabled(newOk);
    NewBoolAct->setEnabled(newOk);
    NewStringAct->setEnabled(newOk);
    NewFloatBtn->setEnabled(newOk);
    // Creating by UPID also needs the browser hook, which may not be set.
    NewUPIDAct->setEnabled(newOk && UPIDBrowser());
    EditPropertiesAct->setEnabled(FModel.EditPropertiesEnabled());
}

void TVarAppViewForm::ActionUpdate(TObject* Action, bool& Handled) {
    auto* a = dynamic_cast<TAppViewActionInfo*>(Action);
    // Only the print action is claimed; for others Handled keeps the value it came with.
    if (a && a->Tag == PrintTag) {
        a->Enabled = true;
        Handled = true;
    }
}

void TVarAppViewForm::ActionExecute(TObject* Action, bool& Handled) {
    auto* a = dynamic_cast<TAppViewActionInfo*>(Action);
    if (!a || a->Tag != PrintTag)
        return;
    // Set before printing, so an error, shown as a message below, still counts as handled.
    Handled = true;
    try {
        FModel.Print();
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

// Brings the list in line with the model's rows while reusing the items. Select is the row to make
// current; a negative value, or one past the end, clears the selection.
void TVarAppViewForm::RowsChanged(int Select) {
    const TVarListRows& rows = FModel.Rows();
    FFilling = true;
    // The model asks here for repainting to be held back over the whole update, so the user does
    // not see the steps between.
    const bool bracket = rows.Bracket();
    if (bracket)
        ListView->setUpdatesEnabled(false);
    {
        const QSignalBlocker block(ListView);
        while (ListView->topLevelItemCount() > rows.Count()) delete ListView->takeTopLevelItem(ListView->topLevelItemCount() - 1);
        QList<QTreeWidgetItem*> added;
        // Only the difference in count is made or removed: with 5 items and 7 rows two blank ones
        // are added, with 3 rows the items at index 4 and 3 are deleted. The texts follow in the
        // loop below.
        for (int r = ListView->topLevelItemCount(); r < rows.Count(); ++r) added.append(new QTreeWidgetItem);
        ListView->addTopLevelItems(added);
        bool changed = !added.isEmpty();
        for (int r = 0; r < rows.Count(); ++r) {
            QTreeWidgetItem* item = ListView->topLevelItem(r);
            const TVarRowTexts& t = rows.Texts(r);
            for (int c = 0; c < VarViewColumnCount; ++c) {
                const QString text = ToQt(t[static_cast<std::size_t>(c)]);
                // Only cells whose text differs are written, so a repeated read that brings the
                // same values neither touches the items nor refits the columns.
                if (item->text(c) != text) {
                    item->setText(c, text);
                    changed = true;
                }
            }
        }
        // Values read later may be longer than the ones the columns were
        // fitted to.
        if (changed)
            FitRowListColumns(*ListView);
        QTreeWidgetItem* sel = Select >= 0 ? ListView->topLevelItem(Select) : nullptr;
        if (sel) {
            ListView->setCurrentItem(sel);
            ListView->scrollToItem(sel);
        } else {
            ListView->setCurrentItem(nullptr);
            ListView->clearSelection();
        }
    }
    if (bracket)
        ListView->setUpdatesEnabled(true);
    FFilling = false;
    // Signals were blocked, so ListViewChange did not run; the editor and the actions are brought
    // up to date here instead.
    PlaceValueEditor();
    UpdateActions();
}

void TVarAppViewForm::ListViewChange() {
    if (FFilling || !Visible())
        return;
    // The model must learn the row first, since the three calls below work from its selection.
    // Without a current item the index is -1, which means no row.
    FModel.SetSelected(ListView->indexOfTopLevelItem(ListView->currentItem()));
    PlaceValueEditor();
    ControlPropertyInspector();
    UpdateActions();
}

// Uses the model's selection, not the list's current item, and empties the inspector when no
// variable is selected.
void TVarAppViewForm::ControlPropertyInspector() {
    TVarItem* v = FModel.SelectedVar();
    Inspect(v, v ? &v->PropList() : nullptr);
}

void TVarAppViewForm::PlaceValueEditor() {
    QTreeWidgetItem* item = FModel.Selected() >= 0 ? ListView->topLevelItem(FModel.Selected()) : nullptr;
    if (!item || !FModel.EditorShown()) {
        ValueEditor->hide();
        return;
    }
    const QRect row = ListView->visualItemRect(item);
    // Hides the editor when its row is scrolled wholly out of sight. In a viewport 200 high a row
    // starting at 200 is out, while one 20 high that starts at -10 ends at 9 and keeps its editor.
    if (row.bottom() < 0 || row.top() >= ListView->viewport()->height()) {
        ValueEditor->hide();
        return;
    }
    ValueEditor->setGeometry(ListView->header()->sectionViewportPosition(vcValue), row.top(),
                             ListView->header()->sectionSize(vcValue), row.height());
    // Text being typed stays; a refresh shows the value otherwise.
    if (!ValueEditor->hasFocus())
        ValueEditor->setText(ToQt(FModel.EditorText()));
    ValueEditor->show();
}

void TVarAppViewForm::NewVar(const char* ATypeName) {
    try {
        FModel.NewVar(ATypeName);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

void TVarAppViewForm::NewWithUPIDExecute() {
    TDevice* device = FModel.Device();
    if (!device || !FModel.NewEnabled() || !UPIDBrowser())
        return;
    // The browser's loop runs every other task: the drive (with this
    // section) may be logged out meanwhile, which disconnects the client.
    const TDriveHandle asked(*device);
    const QPointer<TVarAppViewForm> alive(this);
    const std::int32_t upid = UPIDBrowser()(0, *device);
    // A negative result means that nothing was chosen. The test of alive must come before any
    // member is used, as this object may no longer exist.
    if (upid < 0 || !alive)
        return;
    if (asked.Gone()) {
        TellLoggedOut("No variable was created", "the UPID browser");
        return;
    }
    if (!FModel.Client().GetConnected() || !FModel.Device() || FModel.Device() != asked.Device())
        return; // the view shows another drive now
    try {
        FModel.NewWithUPID(upid);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

void TVarAppViewForm::ReadAllExecute() {
    // Ctrl counts if it was down at the mouse click on the button or is down now; triggered may
    // arrive after the key was let go.
    const bool ctrl = FCtrlClick || (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    // Reset, so that a later Read All without the mouse does not inherit the Ctrl of this click.
    FCtrlClick = false;
    FModel.ReadAll(ctrl);
}

void TVarAppViewForm::EditorEnter() {
    // Three outcomes: characters that cannot be stored bring a message, a stored value sends the
    // focus back to the list, and a refused one keeps the focus in the field. In the first and
    // last case the whole text is selected for a new try.
    if (!IsCp1252Representable(ValueEditor->text().toStdString())) {
        // Stored as it stands it would carry "?" in place of those characters
        // (with other drives in the project: which drive's variable it is).
        ShowErrorMessage(DriveQuestionPrefix(FModel.Device()) + UnstorableEntryText);
    } else if (FModel.StoreValue(FromQt(ValueEditor->text()))) {
        ValueEditor->deselect();
        // The focus must leave the editor before PlaceValueEditor runs, which replaces the text
        // with the model's only in a field without focus.
        ListView->setFocus();
        PlaceValueEditor();
        return;
    }
    ValueEditor->setFocus();
    ValueEditor->selectAll();
}

void TVarAppViewForm::EditorEscape() {
    // Puts the model's text back before leaving, so the typed entry is dropped without being
    // stored.
    ValueEditor->setText(ToQt(FModel.EditorText()));
    ListView->setFocus();
}

// True means that the key is used up; false lets the list handle it, as with plain arrow keys.
// With Ctrl, Left, Right and Down do the same as R, W and C.
bool TVarAppViewForm::ListKey(QKeyEvent& Key) {
    const bool ctrl = Key.modifiers() & Qt::ControlModifier;
    if (ctrl) {
        switch (Key.key()) {
        case Qt::Key_Left:
        case Qt::Key_R: FModel.ReadVar(); return true;
        case Qt::Key_Right:
        case Qt::Key_W: FModel.WriteVar(); return true;
        case Qt::Key_Down:
        case Qt::Key_C:
            try {
                FModel.CopyVar();
            } catch (const std::exception& e) {
                ShowErrorMessage(ExplainedText(e));
            }
            return true;
        default: return false;
        }
    }
    if (Key.key() == Qt::Key_Delete) {
        FModel.Remove();
        return true;
    }
    if (Key.key() == Qt::Key_Return || Key.key() == Qt::Key_Enter) {
        ControlPropertyInspector();
        return true;
    }
    // The keys below start an edit, so they count only while the selected row has a visible
    // editor.
    if (!ValueEditor->isVisible())
        return false;
    if (Key.key() == Qt::Key_F2) {
        ValueEditor->setFocus();
        return true;
    }
    if (IsEditorChar(Key.text())) {
        // The typed character replaces the old value. The cursor goes behind it, so that typing 1
        // and then 2 gives 12.
        ValueEditor->setText(Key.text());
        ValueEditor->setFocus();
        ValueEditor->setCursorPosition(1);
        return true;
    }
    return false;
}

bool TVarAppViewForm::eventFilter(QObject* Watched, QEvent* Event) {
    const QEvent::Type type = Event->type();
    if (Watched == FReadAllBtn && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
        // Noted on press and on release, before the button emits its signal. Returning false lets
        // the click go on as usual.
        FCtrlClick = static_cast<QMouseEvent*>(Event)->modifiers() & Qt::ControlModifier;
        return false;
    }
    if (Watched == ListView && type == QEvent::ShortcutOverride) {
        // The list's own keys win over the window's shortcuts (Ctrl+R is the
        // window's raw data export, Ctrl+W its motor wizard, Del its delete).
        auto* key = static_cast<QKeyEvent*>(Event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const int k = key->key();
        // Accepting the override makes Qt deliver the key as a normal key press, which then goes
        // to ListKey: Ctrl+R ends in ReadVar. The keys listed here must match those ListKey
        // handles, or a window shortcut takes them.
        if ((ctrl && (k == Qt::Key_R || k == Qt::Key_W || k == Qt::Key_C || k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Down)) ||
            (!ctrl && k == Qt::Key_Delete)) {
            Event->accept();
            return true;
        }
        return false;
    }
    if (Watched == ListView && type == QEvent::KeyPress)
        return ListKey(*static_cast<QKeyEvent*>(Event));
    if (Watched == ListView && (type == QEvent::FocusIn || type == QEvent::FocusOut)) {
        if (type == QEvent::FocusIn)
            ControlPropertyInspector();
        // Runs on both focus events, so the editor's place and text also follow when the focus
        // moves between the list and the field.
        PlaceValueEditor();
        return false;
    }
    if (Watched == ValueEditor) {
        if (type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(Event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
                EditorEnter();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                EditorEscape();
                return true;
            }
        } else if (type == QEvent::MouseButtonDblClick) {
            // A double click hands the field's text to the model and shows what comes back. The
            // event ends here, so Qt does not select a word as it normally would.
            ValueEditor->setText(ToQt(FModel.ToggleBool(FromQt(ValueEditor->text()))));
            return true;
        } else if (type == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(Event);
            // Escape and Enter are claimed so that they reach the field as key presses, handled
            // above, and do not trigger a shortcut of the window.
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Event->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(Watched, Event);
}

std::unique_ptr<TApplicationView> TVarAppViewFactory::CreateApplicationView() {
    return std::make_unique<TVarAppViewForm>(*this);
}

} // namespace vo
