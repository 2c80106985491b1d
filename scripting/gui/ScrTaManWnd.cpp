/*
 * Shows the running script tasks of a manager in a three-column list and aborts the selected one
 * after a warning. The refresh task calls Work, which refills the list and then waits for
 * WorkSignal or the end of UpdateTime. The manager's change listener merely raises that signal, so
 * a created or freed task shows up without waiting out the interval. A row is tied to its task by
 * the ID text in column 0, which the abort handler reads back and looks up in the manager.
 */
#include "scripting/gui/ScrTaManWnd.h"

#include <QScreen>
#include <QShowEvent>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "scripting/ScrGuiRules.h"
#include "scripting/ScrTaImp.h"

namespace vo {

TScrTaManForm::TScrTaManForm(TScriptTaskManager& Manager, QWidget* Parent)
    : QWidget(Parent, Qt::Window), Beep([] { QApplication::beep(); }), FManager(Manager) {
    setWindowTitle("Script task manager");
    auto* layout = new QVBoxLayout(this);
    ScriptTaskList = new QTreeWidget(this);
    ScriptTaskList->setRootIsDecorated(false);
    ScriptTaskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ScriptTaskList->setSelectionMode(QAbstractItemView::SingleSelection);
    ScriptTaskList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ScriptTaskList->setHeaderLabels({"ID", "Name", "State"});
    ScriptTaskList->setColumnWidth(0, 40);
    ScriptTaskList->setColumnWidth(1, 200);
    ScriptTaskList->setColumnWidth(2, 80);
    // "Name" takes what the window leaves to it, so that "State" is never
    // cut off behind a scroll bar (the names are shortened to fit).
    ScriptTaskList->header()->setStretchLastSection(false);
    ScriptTaskList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    ScriptTaskList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(ScriptTaskList, 1);
    auto* panel = new QWidget(this);
    panel->setFixedHeight(41);
    auto* row = new QHBoxLayout(panel);
    row->addStretch(1);
    AbortBitBtn = new QPushButton("Abort task", panel);
    AbortBitBtn->setFixedSize(99, 25);
    row->addWidget(AbortBitBtn);
    layout->addWidget(panel);
    connect(AbortBitBtn, &QPushButton::clicked, this, [this] { AbortBitBtnClick(); });
    // Only a selected task can be aborted: the button says so.
    AbortBitBtn->setEnabled(false);
    AbortBitBtn->setToolTip("Select a running script in the list to abort it");
    connect(ScriptTaskList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateAbortButton(); });
    resize(324, 187);

    // Started after the widgets are built, because Work fills ScriptTaskList and switches
    // AbortBitBtn.
    WorkTask = TMxTask::CreateMain("ScrTaMan.FormCreate");
    WorkTask->SetOnExecute([this](TMxTask&) { Work(); });
    WorkTask->Start();
    // The listener leaves the list alone and raises the signal, so several changes before the next
    // pass lead to one refill.
    FListenerToken = FManager.AddOnChangeListener([this](TScriptTaskManager&) { WorkSignal.SetReady(true); });
}

void TScrTaManForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (FPlaced)
        return;
    // Later showings keep the place to which the user has moved the window.
    FPlaced = true;
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        const QRect frame = frameGeometry();
        // On an area of 1920 by 1040 at the origin the centre is (959, 519); a frame of 324 by 187
        // then starts at (797, 426). The last term makes up for a difference between pos() and the
        // frame's corner.
        move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) + (pos() - frame.topLeft()));
    }
}

TScrTaManForm::~TScrTaManForm() {
    // The listener captures this window and the manager is merely referenced here, so it has to be
    // removed first. The task is released explicitly because WorkSignal, declared after it, would
    // otherwise be destroyed while the task still exists.
    FManager.RemoveOnChangeListener(FListenerToken);
    // The refresh task ends with the window.
    WorkTask.reset();
}

void TScrTaManForm::Work() {
    UpdateScriptTaskList();
    // Lowered before the wait; a signal still raised would end the wait at once.
    WorkSignal.SetReady(false);
    WorkTask->WaitFor(WorkSignal, UpdateTime);
}

// Existing items are reused and just their number is adjusted, so that a refresh does not clear
// the selection. With three items and one row left, the item at index 1 is taken out twice.
void TScrTaManForm::UpdateScriptTaskList() {
    const std::vector<TScriptTaskRow> rows = ScriptTaskRows(FManager);
    const int n = static_cast<int>(rows.size());
    while (ScriptTaskList->topLevelItemCount() > n) delete ScriptTaskList->takeTopLevelItem(n);
    while (ScriptTaskList->topLevelItemCount() < n) new QTreeWidgetItem(ScriptTaskList);
    const QFontMetrics metrics(ScriptTaskList->font());
    // A column 200 pixels wide leaves 188 for the name; a column narrower than 12 gives 0 instead
    // of a negative width.
    const int nameWidth = std::max(0, ScriptTaskList->columnWidth(1) - 12);
    for (int k = 0; k < n; ++k) {
        QTreeWidgetItem* item = ScriptTaskList->topLevelItem(k);
        const TScriptTaskRow& r = rows[static_cast<std::size_t>(k)];
        item->setText(0, QString::number(r.TaskID));
        item->setText(1, metrics.elidedText(ToQt(r.Name), Qt::ElideMiddle, nameWidth));
        item->setToolTip(1, ToQt(r.Name));
        item->setText(2, ToQt(r.State));
    }
    // The selected row may have been among those removed.
    UpdateAbortButton();
}

// Qt keeps the current item apart from the selection, so an item can be current without being
// selected; both are tested.
void TScrTaManForm::UpdateAbortButton() {
    const QTreeWidgetItem* item = ScriptTaskList->currentItem();
    AbortBitBtn->setEnabled(item && item->isSelected());
}

void TScrTaManForm::AbortBitBtnClick() {
    QTreeWidgetItem* item = ScriptTaskList->currentItem();
    if (!item || !item->isSelected()) {
        if (Beep) Beep();
        return;
    }
    // The number is kept rather than a pointer, since the list and the tasks can change while a
    // dialog is open.
    const int32_t id = item->text(0).toInt();
    // Gives null once the manager no longer holds a task with this number.
    auto find = [&]() -> TScriptTask* {
        for (int32_t i = 0; i < FManager.GetCount(); ++i)
            if (FManager.GetTask(i).GetTaskID() == id) return &FManager.GetTask(i);
        return nullptr;
    };
    if (!find()) {
        if (Beep) Beep();
        MessageDlg("Script task " + std::to_string(id) + " has ended already.", TMsgDlgType::mtInformation,
                   {TMsgDlgBtn::mbOK});
        return;
    }
    if (MessageDlg(AbortTaskWarning, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) return;
    // Looked up again: the task may have been freed while the warning was
    // open, and a task that has ended meanwhile is left alone.
    if (TScriptTask* task = find(); task && task->GetRunning()) task->Abort();
}

} // namespace vo
