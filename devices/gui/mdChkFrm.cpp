/*
 * Shows a selection model as a tree of check boxes and leaves the decisions to the model. SetTree
 * mirrors the nodes into tree items and remembers which item stands for which node. A click then
 * goes to the model's Click, and Refresh copies the resulting check marks back. The form keeps
 * plain pointers into the model, so the model and its nodes must stay in place while the form uses
 * them.
 */
#include "devices/gui/mdChkFrm.h"

#include "devices/ConfXfer.h"
#include "devices/ModChk.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

TModCheckForm::TModCheckForm(QWidget* Parent) : QDialog(Parent) {
    TreeView = new QTreeWidget(this);
    TreeView->setHeaderHidden(true);
    TreeView->setItemsExpandable(false);
    TreeView->setRootIsDecorated(false);
    OkButton = new QPushButton("Ok", this);
    CancelButton = new QPushButton("Cancel", this);
    OkButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TreeView);
    layout->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(TreeView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* I, int) { ItemClicked(I); });
    resize(360, 420);
}

void TModCheckForm::SetTree(TModCheckTree& Tree) {
    FTree = &Tree;
    EnabledClick = false;
    TreeView->clear();
    // The map's keys were items that clear() has just deleted, so it has to be emptied with them
    // before Build fills it again.
    FNodes.clear();
    setWindowTitle(ToQt(Tree.Caption()));
    if (Tree.Root())
        Build(nullptr, *Tree.Root());
    TreeView->expandAll();
    if (TreeView->topLevelItemCount() > 0)
        TreeView->scrollToItem(TreeView->topLevelItem(0));
    Refresh();
    EnabledClick = true;
}

void TModCheckForm::Build(QTreeWidgetItem* Parent, TModCheckNode& Node) {
    auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(TreeView);
    item->setText(0, ToQt(Node.Caption));
    if (Node.ImageIndex >= 0)
        item->setIcon(0, ProgramImage(Node.ImageIndex));
    // Leaves out Qt::ItemIsUserCheckable, so Qt does not flip the mark itself; otherwise a click
    // on the box would change the view apart from the model.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    FNodes[item] = &Node;
    for (auto& c : Node.Children)
        Build(item, *c);
}

// Searches by value, since the map is keyed by item for the click path. A node that is not in the
// current tree gives null.
QTreeWidgetItem* TModCheckForm::ItemOf(const TModCheckNode& Node) const {
    for (const auto& [item, node] : FNodes)
        if (node == &Node)
            return item;
    return nullptr;
}

void TModCheckForm::Refresh() {
    for (const auto& [item, node] : FNodes)
        item->setCheckState(0, node->Checked ? Qt::Checked : Qt::Unchecked);
}

void TModCheckForm::ItemClicked(QTreeWidgetItem* Item) {
    auto it = FNodes.find(Item);
    if (!EnabledClick || !FTree || it == FNodes.end())
        return;
    // Blocks a nested click while the model changes and the marks are redrawn. Refresh covers the
    // whole tree, so changes the model makes to other nodes show up too.
    EnabledClick = false;
    FTree->Click(*it->second);
    Refresh();
    EnabledClick = true;
}

// The selector keeps Parent and builds a fresh form for each call, so a non-null Parent must
// outlive the installed selector. Closing the form other than by accepting it yields false.
void InstallModCheckForm(QWidget* Parent) {
    SetConfigItemSelector(MakeModCheckSelector([Parent](TModCheckTree& Tree) {
        TModCheckForm form(Parent);
        form.SetTree(Tree);
        return ExecModal(form) == QDialog::Accepted;
    }));
}

} // namespace vo
