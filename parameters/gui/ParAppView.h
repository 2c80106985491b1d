#pragma once
// The parameter list view in the project window: a tool bar with the value
// field, the list of one parameter directory's children and a status bar
// with the selected row's path. The rows, the entry checks and the service
// protocol are TParViewModel's (parameters/ParView2.h); this form shows them
// and passes the user's input on. The program registers one
// TParAppViewFactory at the parameter manager, so every parameter
// directory's tree node opens this view.
#include "parameters/ParView2.h"
#include "parameters/gui/RowListForm.h"

class QLabel;
class QLineEdit;
class QTreeWidgetItem;

namespace vo {

class TDriveHandle;

namespace test {
struct TFormPeer;
}

class TParAppViewForm : public TRowListForm {
public:
    explicit TParAppViewForm(TApplicationViewFactory& AOwner);
    ~TParAppViewForm() override;

    void Execute(TAppViewAction Action) override;
    // The window's open (tag 11) and save (tag 12) commands: a parameter
    // class file loaded into the drive, a class saved to a file
    // (ParAppViewFiles.cpp).
    void ActionUpdate(TObject* Action, bool& Handled) override;
    void ActionExecute(TObject* Action, bool& Handled) override;
    void ActionExecuteFileOpen();
    void ActionExecuteFileSave();

    // What the class library's action update does: display-mode changes
    // rebuild the list, the read action follows the drive and the client.
    // A timer runs it while the view is shown.
    void UpdateActions();
    // The value field and the status bar for the selected row.
    void UpdateValueEdit();

    const TParViewModel& ViewModel() const noexcept { return FModel; }

    QLineEdit* EdValue;
    QLabel* StatusPanel0; // "Parameters"
    QLabel* StatusPanel1; // the selected row's path
    QAction* ActShowParDet;
    QAction* ActEnter;
    QAction* ActCancel;
    QAction* ActUpdate;
    QAction* UPIDBrowserAct;
    QAction* StartWizard;
    QAction* DefParsAct;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    friend struct test::TFormPeer; // tests drive the model behind the widgets
    TParameterService* ServiceAfterDialog(const TDriveHandle& Asked, const MyAnsiString& NotDone) const;
    void RowsChanged(bool Rebuilt);
    // True when a text of the row changed.
    bool FillItem(QTreeWidgetItem& Item, const TParViewRow& Row, bool All);
    void ListViewChange();
    void ControlPropertyInspector();
    void EditSelected();
    void ActEnterExecute();
    void ActCancelExecute();
    void ActShowParDetExecute();
    void ApplyColumnWidths();
    void StartWizardExecute();
    void DefParsActExecute();

    TParViewModel FModel;
    QTimer* FActionTimer;
    QWidget* FDefParsBtn = nullptr; // the tool button of DefParsAct
    bool FCtrlClick = false; // Ctrl was held when it was clicked
    bool FFilling = false;
};

class TDefParsForm;
class TParWizardForm;
// The program's wizard and default-parameters dialogs, made on first use.
TParWizardForm& ParWizardForm();
TDefParsForm& DefParsForm();

class TParAppViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
