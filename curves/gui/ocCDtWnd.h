#pragma once
// The curve values window: the set points of one curve in a two-column grid
// ("No.", "Value [<unit>]"), with actions to add, insert and remove points,
// change single values, import them from a text file and export them. Every
// change waits for the window's turn at the curve service's provider.
#include "curves/CurveValues.h"
#include "curves/ocCCrMan.h"
#include "devices/DriveHandle.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTableWidget;
class QTableWidgetItem;
class QToolBar;

namespace vo {

class TBtnRightDlg;
class TServiceClient;
class TServiceProvider;

class TCurveDataViewForm : public QDialog, public TCurveDataView {
public:
    explicit TCurveDataViewForm(QWidget* Parent = nullptr);
    ~TCurveDataViewForm() override;

    // The curve; nullptr once its service is gone (the drive logged out
    // while the window was open: its modal loop runs every other task).
    TCurve* Curve() const override;
    // The curve (the window caption becomes its name); its service's
    // provider serves the changes. When the curve's drive is logged out the
    // window lets go of the curve, closes and says so.
    void SetEditCurve(TCurve* Value) override;
    void ShowModal() override;
    // The provider the changes wait for (null: they run at once).
    void SetProvider(TServiceProvider* Provider);

    void RefreshCurveDataSgr();
    void UpdateActions();
    const TCurveValuesModel& Model() const noexcept { return FModel; }
    TBtnRightDlg& CountDialog() noexcept { return *FCountDlg; }

    // Runs the number dialog (tests answer it without a window).
    std::function<bool(TBtnRightDlg&)> RunCountDialog;

    QTableWidget* CurveDataSgr;
    QToolBar* StandardTlb;
    QAction* AddPointsAct;
    QAction* InsertPointsAct;
    QAction* RemovePointsAct;
    QAction* Import;
    QAction* ExportAct;
    QMenu* PopupMenu1;

protected:
    void done(int Result) override;

private:
    void AskTurn(bool Recorded);
    void ServiceClientExecute();
    void CellChanged(QTableWidgetItem* Item);
    void ExportExecute();
    void DriveGone();
    // Selected rows (top set-point index and count).
    void SelectedRange(int& First, int& Count) const;

    TCurveValuesModel FModel;
    TDriveHandle FDrive; // the curve's drive
    MyAnsiString FDriveShown; // the drive as the project window shows it
    std::unique_ptr<TServiceClient> FServiceClient;
    TServiceProvider* FProvider = nullptr;
    bool FWatching = false; // FServiceClient was connected to FProvider
    bool FFreeAfterLoop = false; // closed by its drive's going: freed after ShowModal's loop
    std::unique_ptr<TBtnRightDlg> FCountDlg;
    bool FFilling = false;
};

// The folder the file dialogs of curve values start in (stored path, ending
// in "\\"): the one last used, else the user's home folder.
MyAnsiString CurveValuesStartFolder();

// Installs the values window as the curve manager's data view factory.
void InstallCurveDataViewFactory(TCurveManager& Manager);

} // namespace vo
