#pragma once
// The window "Script task manager": the running script tasks with their
// number, script name and state, refreshed once a second and at once when a
// task is created or freed; "Abort task" aborts the selected task after a
// warning. The refresh task "ScrTaMan.FormCreate" runs on the main scheduler
// and ends with the window.
#include <QWidget>

#include <functional>
#include <memory>

#include "kernel/MxTLib20.h"

class QPushButton;
class QTreeWidget;

namespace vo {

class TScriptTaskManager;

class TScrTaManForm : public QWidget {
    Q_OBJECT
public:
    explicit TScrTaManForm(TScriptTaskManager& Manager, QWidget* Parent = nullptr);
    ~TScrTaManForm() override;

    // Refills the list from the manager's running tasks.
    void UpdateScriptTaskList();
    // The "Abort task" button: enabled only while a task is selected.
    void AbortBitBtnClick();
    void UpdateAbortButton();

    QTreeWidget* ScriptTaskList = nullptr;
    QPushButton* AbortBitBtn = nullptr;
    // The sound for "nothing to abort" (the system's alert sound at first).
    std::function<void()> Beep;
    int32_t UpdateTime = 1000;

protected:
    // The first showing centres the window on its screen.
    void showEvent(QShowEvent* Event) override;

private:
    void Work();
    bool FPlaced = false;

    TScriptTaskManager& FManager;
    std::unique_ptr<TMxTask> WorkTask;
    TMxSignal WorkSignal;
    int32_t FListenerToken = 0;
};

} // namespace vo
