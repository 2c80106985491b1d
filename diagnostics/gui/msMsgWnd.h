#pragma once
// The message list window of a device's message service, docked into the
// project tree window: the log in a report list (latest first, sorted by a
// header click), a read of the drive's log, the text export and the
// operating-hour counter in the status bar; the selected entry's properties
// go to the object inspector. The error list window (erErrWnd) is its twin
// on the same form class. What the lists show and write is in msLogRows.
#include <QObject>

#include <functional>
#include <memory>

#include "devices/DriveHandle.h"
#include "diagnostics/msLogRows.h"
#include "kernel/ModView.h"
#include "kernel/gui/QtViews.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QFocusEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace vo {

class TDevice;
class TLogService;
class TObject;
class TPropertyList;
class TServiceClient;

class TLogViewForm : public TQtApplicationView, public QObject {
public:
    TLogViewForm(TApplicationViewFactory& AOwner, bool AErrorWindow);
    ~TLogViewForm() override;

    void Execute(TAppViewAction Action) override;

    // The update handler of the service's provider.
    void ServiceUpdate();
    void HeaderClicked(int Column);
    void SaveToFile();
    // The shell's print action (tag 15): the list on the current printer.
    void ActionUpdate(TObject* Action, bool& Handled) override;
    void ActionExecute(TObject* Action, bool& Handled) override;
    void Print();
    void UpdateActions();
    TLogSortState SortState() const noexcept { return FSort; }
    bool ErrorWindow() const noexcept { return FErrorWindow; }

    // The file name of the export (empty: cancelled), message boxes.
    std::function<MyAnsiString()> AskSaveFile;
    std::function<void(const MyAnsiString&)> ShowMessageBox;

    QToolBar* StandardTlb;
    QAction* ReadAct;
    QAction* ClearAct;
    QAction* SaveAct;
    // Over the list, shown only while the last read of the log failed: that
    // it failed and why.
    QLabel* ReadFailureLbl;
    QTreeWidget* ListView1;
    QMenu* PopupMenu; // the list's: "Show Object Inspector"
    QAction* ObjectInspectorAct;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;

protected:
    // The list's focus: in with a row selected shows its properties; out to
    // another control of the same window clears them, while a change of the
    // active window (a click into the object inspector) or a popup keeps them.
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    bool FocusMovedWithinWindow(const QFocusEvent& Event) const;

    // The shown log's service, while its drive is there (FDrive).
    TLogService* FService = nullptr;
    TDriveHandle FDrive;
    // The shown log's device while its drive is there, else nullptr.
    TDevice* Drive() const { return FDrive.Device(); }

    // The entries as rows (with their property lists), in the service's order.
    virtual std::vector<TLogRowTexts> RowTexts() const = 0;
    // The printout's heading row and entries (newest first).
    virtual TLogRowTexts PrintHeading() const = 0;
    virtual std::vector<TLogRowTexts> PrintRows() const = 0;
    virtual std::vector<std::pair<TObject*, TPropertyList*>> RowObjects() const = 0;
    virtual MyAnsiString ExportText() const = 0;
    virtual int EntryCount() const = 0;
    virtual bool ReadAllowed() const = 0;
    virtual void Read() = 0;
    virtual void ClearList() = 0;

private:
    void RebuildList();
    void ShowReadFailure();
    void SelectionChanged();
    // Shows the inspector window with the selected row's properties.
    void ShowInspector();
    bool Online() const;
    // The drive shown is still logged in (its log with it): every other task
    // runs inside a dialog's loop and may log it out, freeing both.
    bool DriveAlive() const { return Drive() != nullptr; }
    // The drive went: the window lets go of its log (and the inspector of
    // what it showed of it) while the log is still there.
    void DriveGone();

    bool FErrorWindow;
    std::unique_ptr<TServiceClient> FServiceClient;
    TLogSortState FSort;
};

class TMsgViewForm : public TLogViewForm {
public:
    explicit TMsgViewForm(TApplicationViewFactory& AOwner) : TLogViewForm(AOwner, false) {}

protected:
    std::vector<TLogRowTexts> RowTexts() const override;
    TLogRowTexts PrintHeading() const override { return MsgPrintHeading(); }
    std::vector<TLogRowTexts> PrintRows() const override;
    std::vector<std::pair<TObject*, TPropertyList*>> RowObjects() const override;
    MyAnsiString ExportText() const override;
    int EntryCount() const override;
    bool ReadAllowed() const override;
    void Read() override;
    void ClearList() override;
};

class TMsgViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
