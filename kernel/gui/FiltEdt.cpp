/*
 * Shows the debug filter rules as a table and lets the user insert, add, edit and delete them. The
 * rules are held by reference and must outlive the editor. Each change goes to the rules first,
 * then Refresh rebuilds the table from them, so that row n shows rule n. Insert, Add and Edit
 * share EditRule, which runs the rule dialog and hands an accepted rule to a callback.
 */
#include "kernel/gui/FiltEdt.h"

#include "kernel/gui/FiltDlg.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

namespace {
// The editor built last, not owned here; null once that one is destroyed.
TFilterEditor* GEditor = nullptr;

} // namespace

TFilterEditor* FilterEditor() noexcept {
    return GEditor;
}

TFilterEditor::TFilterEditor(TFilterRules& Rules, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FRules(Rules) {
    setWindowTitle("Debug Filter");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar;
    KeepToolBarSeparatorsTidy(*bar);
    auto action = [&](const char* Caption, const char* Hint, void (TFilterEditor::*Slot)()) {
        QAction* a = bar->addAction(Caption);
        a->setToolTip(Hint);
        a->setStatusTip(Hint);
        // Slot is captured by value because the connection outlives this constructor.
        connect(a, &QAction::triggered, this, [this, Slot] { (this->*Slot)(); });
        return a;
    };
    AcInsert = action("Insert", "Insert Filter", &TFilterEditor::Insert);
    AcAdd = action("Add", "Add Filter", &TFilterEditor::Add);
    AcEdit = action("Edit", "Edit Filter", &TFilterEditor::Edit);
    AcDelete = action("Delete", "Delete Filter", &TFilterEditor::Delete);
    layout->addWidget(bar);
    ListView = new QTreeWidget;
    ListView->setRootIsDecorated(false);
    ListView->setHeaderLabels({"Description", "Code", "Mask", "Action"});
    ListView->header()->resizeSection(0, 220);
    ListView->installEventFilter(this);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { Edit(); });
    connect(ListView, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    layout->addWidget(ListView);
    RunDialog = [](TFilterDialog& D) { return ExecModal(D) == QDialog::Accepted; };
    resize(460, 260);
    // Needs the list and all four actions to exist, since it ends by enabling or disabling them.
    Refresh();
    GEditor = this;
}

TFilterEditor::~TFilterEditor() {
    // An older editor that goes after a newer one was built must leave the newer one registered.
    if (GEditor == this)
        GEditor = nullptr;
}

void TFilterEditor::Refresh() {
    // Read before clear(), which drops the current item and with it the row to restore.
    const int selected = Selected();
    ListView->clear();
    for (const TDebugFilter& r : FRules.Rules())
        ListView->addTopLevelItem(new QTreeWidgetItem(
            {ToQt(r.FDescription), ToQt(FilterHex(r.FCode)), ToQt(FilterHex(r.FMask)), FilterActionText(r.FAction)}));
    // With row 4 selected and three rules left, min(4, 2) selects row 2. An emptied list gives -1,
    // which Select ignores.
    if (selected >= 0)
        Select(std::min(selected, ListView->topLevelItemCount() - 1));
    UpdateActions();
}

int TFilterEditor::Selected() const {
    QTreeWidgetItem* item = ListView->currentItem();
    return item ? ListView->indexOfTopLevelItem(item) : -1;
}

void TFilterEditor::Select(int Row) {
    if (Row < 0 || Row >= ListView->topLevelItemCount())
        return;
    ListView->setCurrentItem(ListView->topLevelItem(Row));
    ListView->setFocus();
}

// Add is left out because it needs no row and must work on an empty list.
void TFilterEditor::UpdateActions() {
    const bool selected = Selected() >= 0;
    AcInsert->setEnabled(selected);
    AcEdit->setEnabled(selected);
    AcDelete->setEnabled(selected);
}

void TFilterEditor::DenyAllowStatusFilter() {
    FRules.DenyAllowStatusFilter();
    Refresh();
}

void TFilterEditor::EditRule(const std::function<void(TFilterDialog&)>& Fill,
                             const std::function<void(const TDebugFilter&)>& Take) {
    // The dialog is this call's own: a dialog kept as the editor's child
    // would stay behind, hidden, when the editor goes during its loop
    // (ExecModal takes it out of the editor for that time).
    const QPointer<TFilterEditor> alive(this);
    TFilterDialog dialog(this);
    Fill(dialog);
    // The order matters: alive is tested after the dialog has run, because the editor can be
    // destroyed meanwhile and Take would then work on a dead object.
    if (!RunDialog(dialog) || !alive)
        return;
    Take(dialog.Result());
}

void TFilterEditor::Insert() {
    const int row = Selected();
    if (row < 0)
        return;
    EditRule([](TFilterDialog& D) { D.ClearFields(); },
             [this, row](const TDebugFilter& Rule) {
                 FRules.Insert(static_cast<size_t>(row), Rule);
                 Refresh();
                 Select(row);
             });
}

void TFilterEditor::Add() {
    EditRule([](TFilterDialog& D) { D.ClearFields(); },
             [this](const TDebugFilter& Rule) {
                 FRules.Add(Rule);
                 Refresh();
                 // The new row exists only after Refresh; with four rules now in the list, it is
                 // row 3.
                 Select(static_cast<int>(FRules.Count()) - 1);
             });
}

void TFilterEditor::Edit() {
    // Double click and Enter arrive here without passing the toolbar action, so its disabled state
    // doesn't protect against a missing row.
    const int row = Selected();
    if (row < 0)
        return;
    EditRule([this, row](TFilterDialog& D) { D.Fill(FRules.Rule(static_cast<size_t>(row))); },
             [this, row](const TDebugFilter& Rule) {
                 FRules.Replace(static_cast<size_t>(row), Rule);
                 Refresh();
                 Select(row);
             });
}

void TFilterEditor::Delete() {
    const int row = Selected();
    if (row < 0)
        return;
    const long next = FRules.Delete(static_cast<size_t>(row));
    // Without a current item, Refresh reads -1 and skips its own reselection, leaving the choice
    // to the row that Delete returned.
    ListView->setCurrentItem(nullptr);
    Refresh();
    Select(static_cast<int>(next));
}

bool TFilterEditor::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ListView && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Edit();
            // Consumes the key, so the list does not handle Enter as well. Key_Return is the main
            // key, Key_Enter the one on the keypad.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

} // namespace vo
