#pragma once
// The "UPID Browser": a modal dialog that lets the user pick one UPID of a
// drive from a tree of its parameter directories and variable sections and
// the list of the chosen node's items, or type it. The model of one use is a
// TUPIDBrowserModel (parameters/UPIDBrowse.h), made anew for every GetUPID.
#include <QDialog>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;
class QHBoxLayout;

namespace vo {

class TDevice;
class TTreeViewWidget;
class TUPIDBrowserModel;

class TUPIDBrowserForm : public QDialog {
public:
    explicit TUPIDBrowserForm(QWidget* AParent = nullptr);
    ~TUPIDBrowserForm() override;

    // Shows the browser modally on ADevice at the item of device UPID
    // AInitValue; the chosen UPID when closed with Ok, else -1.
    std::int32_t GetUPID(TDevice& ADevice, std::int32_t AInitValue);

    // The steps around the modal loop: Open makes the model and binds the
    // widgets, Result is the chosen UPID for a result code, Close frees the
    // model (GetUPID does all three).
    void Open(TDevice& ADevice, std::int32_t AInitValue);
    std::int32_t Result(int Code) const;
    void CloseModel();

    TUPIDBrowserModel* Model() const noexcept { return FModel.get(); }

    QWidget* MainPanel;
    QWidget* LeftPanel;
    TTreeViewWidget* MainTreeView = nullptr; // while a model is open
    QTreeWidget* ListView;
    QLineEdit* UPIDEdt;
    QLabel* PathLbl;
    QPushButton* OkBtn;
    QPushButton* Button2; // "Cancel"

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ModelChanged();
    // The drive was logged out while the browser was open: told, and the
    // browser closes with no UPID. True then.
    bool ClosedForLostDrive();
    void OkClick();
    void Button1Click();
    void ListViewChange();

    std::unique_ptr<TUPIDBrowserModel> FModel;
    QHBoxLayout* FLeftLayout;
    int FShownGeneration = -1;
    bool FFilling = false;
};

// The program's browser, made on first use.
TUPIDBrowserForm& UPIDBrowserForm();

} // namespace vo
