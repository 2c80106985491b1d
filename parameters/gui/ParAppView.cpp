/*
 * Connects a parameter view model to Qt widgets: a list of rows, an edit field for the selected
 * value and toolbar actions. Execute drives the life cycle: vaShow fills the model from a
 * directory node, vaHide stores column widths and releases it. In between, user input goes to
 * FModel, whose callbacks refresh the widgets or move the tree. A timer, started by vaShow and
 * stopped by vaHide, keeps the actions' states current and notices a drive that has gone. FFilling
 * tells selection changes made by the code from those of the user.
 */
#include "parameters/gui/ParAppView.h"

#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ModTree.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "platform/Cp1252.h"
#include "parameters/ParMan.h"
#include "parameters/Parameter.h"
#include "parameters/ParSrv.h"
#include "parameters/PtGen.h"
#include "parameters/DefPars.h"
#include "parameters/gui/DefParsForm.h"
#include "parameters/gui/ParWizardForm.h"
#include "parameters/gui/RowList.h"
#include "parameters/gui/RowListForm.h"
#include "parameters/gui/VarDrag.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>


namespace vo {

namespace {

// The list: rows with a value of their own can be dragged onto a variable
// section of the project tree (and elsewhere as their UPID and caption).
class TParListWidget : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Borrowed from the form, which sets it right after construction; until then mimeData returns
    // null.
    TParViewModel* Model = nullptr;

protected:
    QStringList mimeTypes() const override { return {"application/x-velkor-upid"}; }
    // Describes the dragged row twice: pointers to device and parameter for targets that know
    // TVarDragData, and the UPID as decimal text plus the caption for others. Only the first item
    // counts. Its index in the list serves as index into Model->Rows(), so both must have the same
    // order. With a null result Qt starts no drag.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& Items) const override {
        if (Items.isEmpty() || !Model || !Model->Service())
            return nullptr;
        const int row = indexOfTopLevelItem(Items.first());
        if (row < 0 || row >= static_cast<int>(Model->Rows().size()))
            return nullptr;
        TParameter* p = Model->Rows()[static_cast<std::size_t>(row)].Parameter;
        auto* data = new TVarDragData;
        data->Device = &p->Owner().Owner();
        data->Parameters.push_back(p);
        data->setData("application/x-velkor-upid", QByteArray::number(p->UPID()));
        data->setText(ToQt(p->Caption()));
        return data;
    }
};

// Pictures of the row images (Boolean and radio clear/set, their live
// forms, a live parameter, a directory's node picture) from the shared
// image list.
QIcon RowIcon(int Index) {
    // A negative index gives an empty icon, which also removes the picture a row had before.
    return Index < 0 ? QIcon() : ProgramImage(Index);
}

} // namespace

TParAppViewForm::TParAppViewForm(TApplicationViewFactory& AOwner) : TRowListForm(AOwner) {
    QWidget* panel = PanelWidget();

    ActShowParDet = new QAction("Show Details", panel);
    ActShowParDet->setToolTip("Show Details");
    EdValue = new QLineEdit(panel);
    EdValue->setObjectName("EdValue");
    EdValue->setFixedWidth(337);
    UPIDBrowserAct = new QAction("UPID Browser...", panel);
    UPIDBrowserAct->setToolTip("Show UPID Browser");
    UPIDBrowserAct->setVisible(false);
    ActEnter = new QAction("Ok", panel);
    ActEnter->setToolTip("Ok");
    ActCancel = new QAction("Cancel", panel);
    ActCancel->setToolTip("Cancel");
    ActUpdate = new QAction("Update", panel);
    ActUpdate->setToolTip("Read the values again");
    StartWizard = new QAction("Wizard", panel);
    StartWizard->setVisible(false);
    DefParsAct = new QAction("Default Parameters", panel);
    DefParsAct->setToolTip("Default Parameters");
    ActShowParDet->setIcon(ThemeIcon("view-more"));
    UPIDBrowserAct->setIcon(ThemeIcon("edit-find"));
    ActEnter->setIcon(ThemeIcon("object-select"));
    ActCancel->setIcon(ThemeIcon("window-close"));
    ActUpdate->setIcon(ProgramImage(imgReadAll));
    StartWizard->setIcon(ProgramImage(imgMotorWizard));
    DefParsAct->setIcon(ThemeIcon("document-revert"));
    ToolBar1->addAction(ActShowParDet);
    ToolBar1->addWidget(EdValue);
    ToolBar1->addAction(UPIDBrowserAct);
    ToolBar1->addAction(ActEnter);
    ToolBar1->addAction(ActCancel);
    ToolBar1->addAction(ActUpdate);
    ToolBar1->addSeparator();
    ToolBar1->addAction(StartWizard);
    ToolBar1->addSeparator();
    ToolBar1->addAction(DefParsAct);
    // The toolbar makes the button when the action is added. Its mouse events are watched because
    // the action's triggered signal does not carry the state of the Ctrl key.
    FDefParsBtn = ToolBar1->widgetForAction(DefParsAct);
    if (FDefParsBtn)
        FDefParsBtn->installEventFilter(this);

    auto* list = new TParListWidget(panel);
    list->Model = &FModel;
    QStringList heads;
    for (const char* c : ParViewColumnCaptions()) heads << c;
    SetUpRowList(*list, heads, {160, 100}, TRowListDrag::DragOut);
    AddList(list);

    PopupMenu1->addAction(ActShowParDet);
    PopupMenu1->addAction(NewInspectorAction([this] { ControlPropertyInspector(); }));
    PopupMenu1->addAction(UPIDBrowserAct);

    StatusPanel0 = new QLabel("Parameters");
    StatusPanel0->setFixedWidth(100);
    StatusPanel1 = new QLabel;
    StatusBarWidget()->addWidget(StatusPanel0);
    StatusBarWidget()->addWidget(StatusPanel1, 1);

    FActionTimer = NewActionTimer([this] { UpdateActions(); });

    QObject::connect(ActShowParDet, &QAction::triggered, panel, [this] { ActShowParDetExecute(); });
    QObject::connect(ActEnter, &QAction::triggered, panel, [this] { ActEnterExecute(); });
    QObject::connect(ActCancel, &QAction::triggered, panel, [this] { ActCancelExecute(); });
    // The action's enabled state is only as fresh as the last timer tick, so the model is asked
    // again at the click.
    QObject::connect(ActUpdate, &QAction::triggered, panel, [this] {
        if (FModel.ActUpdateEnabled())
            FModel.AnnounceRequest(pvrUpdate);
    });
    QObject::connect(UPIDBrowserAct, &QAction::triggered, panel, [this] { FModel.UPIDBrowserExecute(); });
    QObject::connect(StartWizard, &QAction::triggered, panel, [this] { StartWizardExecute(); });
    QObject::connect(DefParsAct, &QAction::triggered, panel, [this] { DefParsActExecute(); });
    QObject::connect(ListView, &QTreeWidget::currentItemChanged, panel, [this] { ListViewChange(); });
    QObject::connect(ListView, &QTreeWidget::itemDoubleClicked, panel, [this] { EditSelected(); });
    EdValue->installEventFilter(this);
    StatusPanel1->installEventFilter(this);

    // Set last, when the widgets that the callbacks use exist.
    FModel.OnRowsChanged = [this](bool Rebuilt) { RowsChanged(Rebuilt); };
    FModel.OnValueEdit = [this] { UpdateValueEdit(); };
    FModel.OnNavigate = [this](const MyAnsiString& Path) {
        if (Entry())
            Entry()->Owner().SetPathStr(Path);
    };
}

// The callbacks capture this form. Clearing them first keeps FModel from calling into a form that
// is being destroyed.
TParAppViewForm::~TParAppViewForm() {
    FModel.OnRowsChanged = nullptr;
    FModel.OnValueEdit = nullptr;
    FModel.OnNavigate = nullptr;
}

void TParAppViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate: FModel.Create(ParameterManager()); break;
    case vaShow: {
        // Without a node, or with data of another type, the cast gives null: nothing is shown and
        // the timer is not started.
        auto* dir = Model() ? dynamic_cast<TGenericDirParameter*>(Model()->Data()) : nullptr;
        if (!dir)
            break;
        const MyAnsiString user = Model()->GetStrVar("UserName");
        StartWizard->setVisible(false);
        FModel.Show(*dir, user);
        // The wizard is the developer's.
        StartWizard->setVisible(FModel.Developer());
        Inspect(dir, dir->PropList());
        ListView->hide();
        ListView->show();
        ApplyColumnWidths();
        UpdateValueEdit();
        FActionTimer->start();
        break;
    }
    case vaHide:
        // The timer stops first, so no tick finds the view half released. Widths are stored only
        // with the details shown: otherwise the columns from index 2 on are hidden, and Qt reports
        // size 0 for a hidden section, which would overwrite their stored widths.
        FActionTimer->stop();
        if (FModel.Client().ShowDetails())
            for (int i = 0; i < ParViewColumnCount; ++i) FModel.Client().SetColWidth(i, ListView->header()->sectionSize(i));
        FModel.Hide();
        Inspect(nullptr, nullptr);
        UpdateValueEdit();
        break;
    default: break;
    }
}

// Brings the columns in line with the client's settings. Columns 0 and 1 are shown in either mode,
// the others only with details. A column is unhidden before it gets its width; the stored width of
// a hidden one stays in the client until details are shown again.
void TParAppViewForm::ApplyColumnWidths() {
    const TParameterClient& c = FModel.Client();
    ActShowParDet->setText(c.ShowDetails() ? "Hide Details" : "Show Details");
    ActShowParDet->setToolTip(ActShowParDet->text());
    for (int i = 0; i < ParViewColumnCount; ++i) {
        const bool shown = c.ShowDetails() || i < 2;
        ListView->setColumnHidden(i, !shown);
        if (shown)
            ListView->header()->resizeSection(i, c.GetColWidth(i));
    }
    FitRowListColumns(*ListView);
}

void TParAppViewForm::ActShowParDetExecute() {
    TParameterClient& c = FModel.Client();
    if (c.ShowDetails()) {
        // The detail columns' widths have to be read while they are still visible, before
        // ApplyColumnWidths hides them.
        for (int i = 2; i < ParViewColumnCount; ++i) c.SetColWidth(i, ListView->header()->sectionSize(i));
        c.SetShowDetails(false);
    } else {
        c.SetShowDetails(true);
    }
    ApplyColumnWidths();
}

void TParAppViewForm::UpdateActions() {
    // The drive was destroyed before the tree took this view away: the view
    // lets go of it at once.
    if (FModel.ServiceGone())
        FModel.Hide();
    FModel.CheckDisplayModes();
    ActUpdate->setEnabled(FModel.ActUpdateEnabled());
    StartWizard->setEnabled(FModel.WizardStart() != nullptr);
    const bool defPars = FModel.DefParsActEnabled();
    DefParsAct->setEnabled(defPars);
    // A disabled action says why.
    const QString tip = defPars ? QString("Default Parameters") : "Default Parameters: not available, " + ToQt(FModel.DefParsActDisabledReason());
    if (DefParsAct->toolTip() != tip)
        DefParsAct->setToolTip(tip);
}

// Asks the model for the start parameter again, as it may have gone since the timer enabled the
// action. The wizard is one shared object, so Init has to set it up for this drive before each
// run.
void TParAppViewForm::StartWizardExecute() {
    TParameter* start = FModel.WizardStart();
    if (!start || !FModel.Service())
        return;
    TParWizardForm& wizard = ParWizardForm();
    wizard.Init(*start, *FModel.Service(), FModel.Permission(), &FModel);
    ExecModal(wizard);
}

void TParAppViewForm::DefParsActExecute() {
    // Ctrl counts if it was held at the mouse click, as noted by eventFilter, or is held now. The
    // note is cleared at once, before any return, so that it cannot carry over to a later start.
    const bool ctrl = FCtrlClick || (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    FCtrlClick = false;
    const std::optional<std::int64_t> state = FModel.DriveState();
    if (!FModel.Service() || !FModel.Device() || !state)
        return;
    // No pointer to the drive is kept across the dialog's loop: every other
    // task runs inside it, and a script may log the drive out (its service
    // goes) or the view may show another drive meanwhile. The drive is
    // reached again through its handle.
    const TDriveHandle asked(*FModel.Device());
    // Fetched now because the message below is needed just when the drive can no longer be asked
    // for its name.
    const MyAnsiString drive = DriveNameAndPlace(*FModel.Device());
    TDefParsForm& dialog = DefParsForm();
    // Set before each run, in both directions, because the shared dialog still has the state of
    // its last use.
    dialog.AllInstancesOnly(DefParsAllInstancesOnly(*state));
    // The view itself may be destroyed inside the modal loop. The QPointer then becomes null, and
    // no member may be touched after that.
    const QPointer<TParAppViewForm> alive(this);
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    if (!alive)
        return;
    // Tested before the model: the timer may already have made the view let go of the lost drive,
    // and the next check would then return without telling the user.
    if (asked.Gone()) {
        TellLoggedOut("The parameters of " + drive + " were not defaulted");
        return;
    }
    if (!FModel.Service() || !FModel.Device() || FModel.Device() != asked.Device())
        return; // the view shows another drive now
    // A mask of 0 sends no request.
    const std::int32_t mask = DefParsMask(dialog.Choice());
    if (mask != 0)
        FModel.Service()->DefaultParameters(mask, ctrl);
}

// Builds the list anew when told to or when the number of rows differs; otherwise it updates the
// existing items in place. The count test protects the second way: with 5 items and 6 rows,
// topLevelItem(5) would be null and is dereferenced there. FFilling is set meanwhile so that
// ListViewChange does not take these changes for the user's.
void TParAppViewForm::RowsChanged(bool Rebuilt) {
    const auto& rows = FModel.Rows();
    FFilling = true;
    if (Rebuilt || ListView->topLevelItemCount() != static_cast<int>(rows.size())) {
        ListView->setUpdatesEnabled(false);
        {
            // clear() and setCurrentItem would otherwise report a new current item for each step
            // of the rebuild.
            const QSignalBlocker block(ListView);
            ListView->clear();
            QList<QTreeWidgetItem*> items;
            items.reserve(static_cast<int>(rows.size()));
            for (const TParViewRow& r : rows) {
                auto* item = new QTreeWidgetItem;
                FillItem(*item, r, true);
                items.append(item);
            }
            ListView->addTopLevelItems(items);
            FitRowListColumns(*ListView);
            // The model keeps the selection as a row number, so it survives the deletion of the
            // items; a negative number selects nothing.
            if (FModel.Selected() >= 0)
                ListView->setCurrentItem(ListView->topLevelItem(FModel.Selected()));
        }
        ListView->setUpdatesEnabled(true);
        FFilling = false;
        // ListViewChange did not run for the restored selection, so the field is refreshed here.
        UpdateValueEdit();
        return;
    }
    bool changed = false;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        changed = FillItem(*ListView->topLevelItem(i), rows[static_cast<std::size_t>(i)], false) || changed;
    // A value read later may be longer than the one its column was fitted to.
    if (changed)
        FitRowListColumns(*ListView);
    FFilling = false;
}

// With All, fills a new item completely and returns true. Without it, compares columns 1 and 2 and
// the picture and writes only what differs. The result then tells whether a text changed, which is
// what makes the caller fit the columns again; a new picture alone returns false.
bool TParAppViewForm::FillItem(QTreeWidgetItem& Item, const TParViewRow& Row, bool All) {
    if (All) {
        for (int c = 0; c < ParViewColumnCount; ++c) Item.setText(c, ToQt(Row.Cells[static_cast<std::size_t>(c)]));
        if (Row.Dimmed)
            Item.setForeground(0, QApplication::palette().brush(QPalette::Disabled, QPalette::Text));
        Item.setIcon(0, RowIcon(Row.Image));
        // Draggable are rows that are no directory and have a UPID from 1 to 65534; 0 and 65535
        // are refused. The directory test comes first, so Parameter is not read for directory
        // rows.
        const bool drag = !Row.Directory && Row.Parameter->UPID() >= 1 && Row.Parameter->UPID() <= 0xFFFE;
        Item.setFlags(drag ? Item.flags() | Qt::ItemIsDragEnabled : Item.flags() & ~Qt::ItemIsDragEnabled);
        // The picture's number is kept beside the icon so that later passes can compare numbers
        // and leave an unchanged icon alone.
        Item.setData(0, Qt::UserRole, Row.Image);
        return true;
    }
    bool changed = false;
    for (int c : {1, 2}) {
        const QString text = ToQt(Row.Cells[static_cast<std::size_t>(c)]);
        if (Item.text(c) != text) {
            Item.setText(c, text);
            changed = true;
        }
    }
    if (Item.data(0, Qt::UserRole).toInt() != Row.Image) {
        Item.setData(0, Qt::UserRole, Row.Image);
        Item.setIcon(0, RowIcon(Row.Image));
    }
    return changed;
}

// The model gets the selection first, because the edit field and the inspector are both filled
// from it. Without a current item the index is -1.
void TParAppViewForm::ListViewChange() {
    if (FFilling || !Visible())
        return;
    FModel.SetSelected(ListView->indexOfTopLevelItem(ListView->currentItem()));
    UpdateValueEdit();
    ControlPropertyInspector();
}

void TParAppViewForm::ControlPropertyInspector() {
    TParameter* p = FModel.SelectedParameter();
    Inspect(p, p ? p->PropList() : nullptr);
}

// Overwrites the field with the model's text, so anything typed but not entered is lost.
// ActCancelExecute relies on this to undo an edit.
void TParAppViewForm::UpdateValueEdit() {
    const TParValueEdit e = FModel.ValueEdit();
    EdValue->setText(ToQt(e.Text));
    EdValue->setEnabled(e.Enabled);
    StatusPanel1->setText(ToQt(e.StatusPath));
    UPIDBrowserAct->setVisible(e.BrowserVisible);
}

// The model decides how the selected parameter is edited; only eaFocusField asks for the edit
// field, with its text selected so that typing replaces it.
void TParAppViewForm::EditSelected() {
    if (FModel.EditSelectedParameterValue() == TParEditAction::eaFocusField) {
        EdValue->setFocus();
        EdValue->selectAll();
    }
}

void TParAppViewForm::ActEnterExecute() {
    // The model decides what the drive can hold: it gets the letters as typed.
    const TParFieldReply reply = FModel.ActEnterExecute(Utf8ToCp1252Kept(EdValue->text().toStdString()));
    // SelectAll keeps the user in the field, with the reply's text selected for another try.
    // Otherwise the field is loaded from the model again and the focus returns to the list, where
    // keys can select or edit the next row.
    if (reply.SelectAll) {
        EdValue->setText(ToQt(reply.Text));
        EdValue->setFocus();
        EdValue->selectAll();
        return;
    }
    UpdateValueEdit();
    ListView->setFocus();
}

void TParAppViewForm::ActCancelExecute() {
    UpdateValueEdit();
    ListView->setFocus();
}

// Serves several watched widgets, told apart by Watched. True ends the handling of an event here;
// false passes it on to the widget.
bool TParAppViewForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (Watched == EdValue) {
            if (enter) {
                ActEnter->trigger();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                ActCancel->trigger();
                return true;
            }
        } else if (Watched == ListView) {
            if (enter) {
                EditSelected();
                return true;
            }
            const QString text = key->text();
            // A printable key in the list starts an edit that replaces the value: 7 puts "7" into
            // the field with the cursor behind it, so a following 5 gives "75". Arrow keys have no
            // text and Tab has code 9, so they stay with the list, as does each key while the
            // field is disabled.
            if (EdValue->isEnabled() && text.size() == 1 && text[0].unicode() >= 32 && !(key->modifiers() & Qt::ControlModifier)) {
                EdValue->setText(text);
                EdValue->setFocus();
                EdValue->setCursorPosition(1);
                return true;
            }
        }
    } else if (Watched == FDefParsBtn && (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonRelease)) {
        // Only notes the key, then lets the button work as usual. The filter sees the release
        // before the button does, so the note is up to date when the action is triggered; the
        // state at the release replaces that of the press.
        FCtrlClick = static_cast<QMouseEvent*>(Event)->modifiers() & Qt::ControlModifier;
        return false;
    } else if (Event->type() == QEvent::MouseButtonDblClick && Watched == StatusPanel1) {
        QApplication::clipboard()->setText(StatusPanel1->text());
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

// Made at the first call and not deleted here, so all callers share one wizard. As a widget it
// needs the QApplication to exist by then.
TParWizardForm& ParWizardForm() {
    static TParWizardForm* form = new TParWizardForm;
    return *form;
}

// Shared in the same way, which is how the controls keep the last choice from one use to the next,
// whichever view opens the dialog.
TDefParsForm& DefParsForm() {
    static TDefParsForm* form = new TDefParsForm;
    return *form;
}

std::unique_ptr<TApplicationView> TParAppViewFactory::CreateApplicationView() {
    return std::make_unique<TParAppViewForm>(*this);
}

} // namespace vo
