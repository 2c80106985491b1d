#pragma once
// The curve list window of a device's curve service, docked into the
// project tree window: the "Edit Window" and the "Download Window" lists of
// curves, with actions to create, edit, join, copy, move, delete, number,
// upload and download curves. List changes wait for the window's turn at the
// service's provider (CurveListRows.h).
#include "curves/CurveListRows.h"
#include "kernel/ModView.h"
#include "kernel/gui/QtViews.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace vo {

class TCurveViewForm;
class TServiceClient;
class TStatusService;

class TCurveListViewForm : public TQtApplicationView, public QObject {
public:
    explicit TCurveListViewForm(TApplicationViewFactory& AOwner);
    ~TCurveListViewForm() override;

    void Execute(TAppViewAction Action) override;

    // The service shown (the view does this on show).
    void SetService(TCurveService* Service);
    TCurveService* Service() const noexcept { return FRequests.Service(); }
    TCurveListRequests& Requests() noexcept { return FRequests; }

    void RebuildLists();
    void UpdateActions();
    // Drops the selected rows of Source onto row Row of Target (drag and
    // drop; tests drive it); false when refused.
    bool DropOn(QTreeWidget* Target, QTreeWidget* Source, int Row);

    // The graph window the list shows curves in (none: not shown).
    void SetGraphView(TCurveViewForm* View) { FGraphView = View; }
    // Whether the drive's firmware runs (asked for the download question).
    std::function<bool()> FirmwareRunning;

    QLabel* EditCaption;
    QLabel* DownloadCaption;
    QTreeWidget* HelpCurveView;
    QTreeWidget* DownloadCurveView;
    QToolButton* WarningBtn;
    QAction* WarningAct = nullptr; // the tool bar's place of WarningBtn
    QAction* CreateCurveAct;
    QAction* EditProperties;
    QAction* EditCurveValues;
    QAction* JoinCurves;
    QAction* Delete;
    QAction* UndeleteAct;
    QAction* Upload;
    QAction* Download;
    QAction* AutoNumerate;
    QAction* MoveAllDown;
    QAction* MoveSelDown;
    QAction* MoveSelUp;
    QAction* MoveAllUp;
    QAction* Select;

private:
    void Ask(TCurveListRequest R, std::vector<TCurve*> Curves = {});
    void ServiceClientExecute();
    QTreeWidget* FocusedList() const;
    std::vector<TCurve*> Curves(QTreeWidget* List, bool SelectedOnly) const;
    std::vector<int> SelectedRows(QTreeWidget* List) const;
    void DeleteExecute();
    void UploadExecute();
    void DownloadExecute();
    void ShowCurve(TCurve* Curve);
    void EditValuesExecute();

    TCurveListRequests FRequests;
    std::unique_ptr<TServiceClient> FServiceClient;
    TCurveViewForm* FGraphView = nullptr;
    QTreeWidget* FLastFocused = nullptr;
};

class TCurveListViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
