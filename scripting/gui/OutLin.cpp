/*
 * Shows a script collection in a Qt tree and keeps opened nodes open over a refill. The paths of
 * the open nodes are gathered first, then the tree is filled through the overrides below, and the
 * new nodes are matched by path.
 */
#include "scripting/gui/OutLin.h"

#include "kernel/gui/QtText.h"

namespace vo {

namespace {

// A node's place: the names or indexes (the text before ": ") from the top
// down to it; values change from step to step, places do not.
QStringList PathOf(const QTreeWidgetItem* Item) {
    QStringList path;
    // "Count: 5" below "Items: x" gives {"Items", "Count"}; a text without ": " counts whole.
    for (; Item; Item = Item->parent()) path.prepend(Item->text(0).section(QStringLiteral(": "), 0, 0));
    return path;
}

template <typename F>
void ForEachItem(QTreeWidgetItem* Item, const F& Visit) {
    Visit(Item);
    for (int i = 0; i < Item->childCount(); ++i) ForEachItem(Item->child(i), Visit);
}

} // namespace

void TOutliner::OutlineCollection(TSLCollection* Collection, QTreeWidget* Tree) {
    TreeView = Tree;
    FOpen.clear();
    if (Tree)
        for (int i = 0; i < Tree->topLevelItemCount(); ++i)
            ForEachItem(Tree->topLevelItem(i), [&](QTreeWidgetItem* Item) {
                if (Item->isExpanded()) FOpen.insert(PathOf(Item));
            });
    // The qualifier picks the free function; without it the name would find this member.
    vo::OutlineCollection(Collection, *this);
    if (Tree && !FOpen.empty())
        for (int i = 0; i < Tree->topLevelItemCount(); ++i)
            ForEachItem(Tree->topLevelItem(i), [&](QTreeWidgetItem* Item) {
                if (Item->childCount() > 0 && FOpen.count(PathOf(Item))) Item->setExpanded(true);
            });
}

void TOutliner::BeginUpdate() {
    // TreeView is a QPointer and turns null when the widget is destroyed, hence the test in each
    // override.
    if (TreeView) TreeView->setUpdatesEnabled(false);
}

void TOutliner::EndUpdate() {
    if (TreeView) TreeView->setUpdatesEnabled(true);
}

void TOutliner::Clear() {
    if (TreeView) TreeView->clear();
}

void* TOutliner::AddChild(void* Parent, const MyAnsiString& Text) {
    if (!TreeView) return nullptr;
    auto* item = Parent ? new QTreeWidgetItem(static_cast<QTreeWidgetItem*>(Parent))
                        : new QTreeWidgetItem(TreeView.data());
    item->setText(0, ToQt(Text));
    return item;
}

} // namespace vo
