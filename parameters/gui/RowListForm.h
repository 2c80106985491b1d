#pragma once
// The base of the parameter list, variable list and section views: a Qt
// view whose panel holds a tool bar over one list of rows with a context
// menu, the menu's "Show Object Inspector", the inspector following the
// selected row, and a timer for the action updates of the shown view.
#include "kernel/gui/QtViews.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QTimer;
class QToolBar;
class QTreeWidget;
class QVBoxLayout;

namespace vo {

class TObject;
class TPropertyList;

class TRowListForm : public TQtApplicationView, public QObject {
public:
    // The panel's column with the tool bar (empty yet) in it.
    explicit TRowListForm(TApplicationViewFactory& AOwner);

    QToolBar* ToolBar1;
    QTreeWidget* ListView = nullptr;
    QAction* ObjectInspectorAct = nullptr; // "Show Object Inspector" of the context menu
    QMenu* PopupMenu1 = nullptr; // the list's context menu

protected:
    // List becomes the view's list, below the tool bar, with PopupMenu1 as
    // its (still empty) context menu and this form as its event filter.
    void AddList(QTreeWidget* List);
    // ObjectInspectorAct, not in the menu yet: shows the inspector, then
    // OnShown fills it.
    QAction* NewInspectorAction(std::function<void()> OnShown);
    // The inspector, when there is one, shows Obj's properties; it is
    // cleared when either is nullptr.
    static void Inspect(TObject* Obj, const TPropertyList* Props);
    // A timer of the panel calling Tick every 250 ms once started.
    QTimer* NewActionTimer(std::function<void()> Tick);

    QVBoxLayout* PanelLayout() const noexcept { return FLayout; }

private:
    QVBoxLayout* FLayout;
};

} // namespace vo
