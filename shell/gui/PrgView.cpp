/*
 * Copies the object registry into a list of text rows: showEvent calls RefreshObjListView, which
 * drops the old rows and reads the registry from index 0 up. The rows are a snapshot, so later
 * registry changes appear only with the next refresh.
 */
#include "shell/gui/PrgView.h"

#include "kernel/PrgObjs.h"
#include "kernel/gui/QtText.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

TProgramViewer::TProgramViewer(QWidget* Parent) : QWidget(Parent) {
    setObjectName("ProgramViewer");
    setWindowTitle("ProgramViewer");
    PageControl1 = new QTabWidget(this);
    // Made without a parent, since addTab takes it over.
    ObjListView = new QTreeWidget;
    ObjListView->setRootIsDecorated(false);
    ObjListView->setHeaderLabels({"Name", "Type", "Version", "Revision"});
    ObjListView->setColumnWidth(0, 150);
    ObjListView->setColumnWidth(1, 150);
    ObjListView->setColumnWidth(2, 60);
    ObjListView->setColumnWidth(3, 60);
    PageControl1->addTab(ObjListView, "Objects");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
}

void TProgramViewer::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    RefreshObjListView();
}

void TProgramViewer::RefreshObjListView() {
    // Painting is held back while the rows are replaced and must be switched on again at the end.
    ObjListView->setUpdatesEnabled(false);
    ObjListView->clear();
    TObjectRegistryManager& reg = ObjectRegistryManager();
    for (int i = 0; i < reg.GetCount(); ++i) {
        const TObjectRegistryItem& item = reg.GetRegItem(i);
        // Constructing the item with the list as parent appends it and gives the list ownership;
        // clear() deletes it.
        auto* row = new QTreeWidgetItem(ObjListView, {ToQt(item.Name()), ToQt(item.Type()), QString::number(item.Version()), QString::number(item.Revision())});
        row->setTextAlignment(2, Qt::AlignRight);
        row->setTextAlignment(3, Qt::AlignRight);
    }
    ObjListView->setUpdatesEnabled(true);
}

} // namespace vo
