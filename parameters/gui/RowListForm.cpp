/*
 * Supplies the common panel of the row list views: a tool bar above one list, an inspector action
 * and a timer. The constructor places the tool bar first, so AddList puts the list below it. The
 * widgets and connections hang on the panel or the list and end with them.
 */
#include "parameters/gui/RowListForm.h"

#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtViews.h"
#include "parameters/gui/RowList.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

namespace {

constexpr int ActionUpdateInterval = 250; // ms

} // namespace

TRowListForm::TRowListForm(TApplicationViewFactory& AOwner)
    : TQtApplicationView(AOwner), FLayout(NewPanelLayout(*PanelWidget())) {
    ToolBar1 = new QToolBar(PanelWidget());
    KeepToolBarSeparatorsTidy(*ToolBar1);
    FLayout->addWidget(ToolBar1);
}

void TRowListForm::AddList(QTreeWidget* List) {
    ListView = List;
    FLayout->addWidget(List);
    PopupMenu1 = new QMenu(List);
    ConnectRowListMenu(*List, *PopupMenu1);
    List->installEventFilter(this);
}

QAction* TRowListForm::NewInspectorAction(std::function<void()> OnShown) {
    ObjectInspectorAct = new QAction("Show Object Inspector", PanelWidget());
    ObjectInspectorAct->setIcon(ProgramImage(imgObjectInspector));
    // The inspector is shown before OnShown runs, so that the callback can fill it.
    QObject::connect(ObjectInspectorAct, &QAction::triggered, PanelWidget(), [OnShown = std::move(OnShown)] {
        ShowPropertyInspector();
        OnShown();
    });
    return ObjectInspectorAct;
}

void TRowListForm::Inspect(TObject* Obj, const TPropertyList* Props) {
    TPropertyInspector* inspector = PropertyInspector();
    // Without an inspector the call does nothing, so callers need not check first.
    if (!inspector)
        return;
    if (Obj && Props)
        inspector->EditObjectProperties(Obj, Props);
    else
        inspector->Clear();
}

QTimer* TRowListForm::NewActionTimer(std::function<void()> Tick) {
    auto* timer = new QTimer(PanelWidget());
    timer->setInterval(ActionUpdateInterval);
    QObject::connect(timer, &QTimer::timeout, PanelWidget(), std::move(Tick));
    // The timer is returned stopped, and the caller decides when it runs.
    return timer;
}

} // namespace vo
