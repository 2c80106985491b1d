#pragma once
// The items window of a device's oscilloscope service, docked into the
// project tree window: the list of the service's items ("Name", "Comment")
// with actions to add, remove, duplicate, rename and comment them, and to
// open an item. Changes run in the window's turn at the service's provider
// (osItemReq.h); the name dialog "Set Oscilloscope Name" asks for a name and
// a comment.
#include <QDialog>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "diagnostics/osItemReq.h"
#include "kernel/ModView.h"
#include "kernel/gui/QtViews.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QTreeWidget;

namespace vo {

class TOsciService;
class TServiceClient;

class TSetNameDlg : public QDialog {
public:
    explicit TSetNameDlg(QWidget* Parent = nullptr);
    // Shows the request; after OK the request holds what the user entered.
    void Fill(const TOsciNameRequest& Request);
    TOsciNameRequest Entered() const;

    QLineEdit* NameEdt;
    QPlainTextEdit* CommentMemo;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
};

class TOsciItemsViewForm : public TQtApplicationView, public QObject {
public:
    explicit TOsciItemsViewForm(TApplicationViewFactory& AOwner);
    ~TOsciItemsViewForm() override;

    void Execute(TAppViewAction Action) override;

    // The list from the service's items.
    void RebuildListView();
    // The names of the selected rows, in list order.
    std::vector<MyAnsiString> SelectedNames() const;
    // Enables the actions by the service, the turn and the selection.
    void UpdateActions();
    TOsciService* Service() const noexcept { return FOsciService; }
    TSetNameDlg& NameDialog() noexcept { return *FNameDlg; }

    // Runs the name dialog (tests answer it without a window).
    std::function<bool(TSetNameDlg&)> RunNameDialog;

    QToolBar* ToolBar1;
    QTreeWidget* ListView;
    QAction* AddItemAct;
    QAction* RemoveItemsAct;
    QAction* CopyItemAct;
    QAction* EditPropertiesAct;
    QAction* SelectAct;
    QAction* ObjectInspectorAct;
    QAction* EditCopyAct; // "&Copy"
    QAction* EditPasteAct; // "&Paste"
    // The picture of every row (role Qt::UserRole + 1 holds its number).
    static constexpr int ItemImage = 16;
    QMenu* PopupMenu1;

private:
    void Ask(void (TOsciItemsRequests::*Record)(const MyAnsiString&));
    void RequestTurn();
    void SelectExecute();
    void ServiceClientUpdate();
    void ServiceClientExecute(TServiceClient& Client);
    bool AskName(TOsciNameRequest& Request);

    TOsciService* FOsciService = nullptr;
    std::unique_ptr<TServiceClient> FServiceClient;
    TOsciItemsRequests FRequests;
    std::unique_ptr<TSetNameDlg> FNameDlg;
};

class TOsciItemsViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
