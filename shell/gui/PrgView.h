#pragma once
// The object list window ("ProgramViewer"): every entry of the program's
// object registry with its name, type, version and revision, listed anew
// each time the window shows. No menu opens it.
#include <QWidget>

class QTabWidget;
class QTreeWidget;

namespace vo {

class TProgramViewer : public QWidget {
public:
    explicit TProgramViewer(QWidget* Parent = nullptr);
    void RefreshObjListView();

    QTabWidget* PageControl1;
    QTreeWidget* ObjListView;

protected:
    void showEvent(QShowEvent* Event) override;
};

} // namespace vo
