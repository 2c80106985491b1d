#include "scripting/gui/OutLin.h"

#include "kernel/gui/QtText.h"

namespace vo {

void TOutliner::OutlineCollection(TSLCollection* Collection, QTreeWidget* Tree) {
    TreeView = Tree;
    vo::OutlineCollection(Collection, *this);
}

void TOutliner::BeginUpdate() {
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
