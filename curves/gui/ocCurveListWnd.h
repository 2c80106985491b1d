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
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QToolBar;
class QToolButton;

namespace vo {

class TCurveViewForm;
class TDriveHandle;
class TPropertyList;
class TServiceClient;
class TStatusService;

// One of the two lists: a drag from it carries which list it left, so that
// the window takes drops from its own lists only.
class TCurveListWidget : public QTreeWidget {
public:
    explicit TCurveListWidget(QWidget* Parent);
    // What a drag of the selected rows carries (the caller owns it).
    QMimeData* DragData() const;
    // The list a drag came from, when it is this window's Self or Other.
    static QTreeWidget* SourceOf(const QMimeData* Data, QTreeWidget* Self, QTreeWidget* Other);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& Items) const override;
};

class TCurveListViewForm : public TQtApplicationView, public QObject {
public:
    explicit TCurveListViewForm(TApplicationViewFactory& AOwner);
    ~TCurveListViewForm() override;

    void Execute(TAppViewAction Action) override;
    // The project window's open and save commands (tags 11, 12) are on while
    // the view shows; saving does nothing here.
    void ActionUpdate(TObject* Action, bool& Handled) override;
    void ActionExecute(TObject* Action, bool& Handled) override;

    // The service shown (the view does this on show).
    void SetService(TCurveService* Service);
    TCurveService* Service() const noexcept { return FRequests.Service(); }
    // Connected to the curve service of the drive Asked (a handle bound
    // before a modal loop, inside which every other task runs: the drive may
    // have been logged out, or the window may show another drive now, one
    // logged in again under the same name too).
    bool StillShows(const TDriveHandle& Asked) const;
    // StillShows; when not, the user is told that What was not done.
    bool StillShowsOrTell(const TDriveHandle& Asked, const MyAnsiString& What) const;
    const TCurveListRequests& Requests() const noexcept { return FRequests; }

    void RebuildLists();
    void UpdateActions();
    // Whether Target would take the selected rows of Source dropped on row
    // Row (-1: below the last); dropping them there (false when refused).
    bool DropAccepted(QTreeWidget* Target, QTreeWidget* Source, int Row) const;
    bool DropOn(QTreeWidget* Target, QTreeWidget* Source, int Row);

    // The graph window the list shows curves in (none: not shown).
    void SetGraphView(TCurveViewForm* View) { FGraphView = View; }
    // Whether the drive's firmware runs (asked for the download question).
    std::function<bool()> FirmwareRunning;

    QLabel* EditCaption;
    QLabel* DownloadCaption;
    TCurveListWidget* HelpCurveView;
    TCurveListWidget* DownloadCurveView;
    // The download list's buttons of the upload and download actions.
    QToolButton* UploadBtn;
    QToolButton* DownloadBtn;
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
    QAction* ObjectInspectorAct; // "Show Object Inspector": the service's properties
    QMenu* PopupMenu; // both lists'

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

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
    void InspectService(bool Show);
    // The drive of the shown service went: the lists and the inspector
    // let go of its curves and properties.
    void DriveGone();

    TCurveListRequests FRequests;
    std::unique_ptr<TServiceClient> FServiceClient;
    TCurveViewForm* FGraphView = nullptr;
    QTreeWidget* FLastFocused = nullptr;
    // The list the inspector was given (compared, never read: it may be gone).
    const TPropertyList* FInspected = nullptr;
};

class TCurveListViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
