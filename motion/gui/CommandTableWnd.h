#pragma once
// The command table window of a device's command table service, docked into
// the project tree window: the list of the table's slots, the editor of the
// selected entry (name, command by category and type or by raw master and
// sub ID, up to eight parameter values, the sequenced entry), creating,
// deleting, copying, cutting and pasting entries, upload, download and
// deletion of the whole table, and the printout. The rules and texts are in
// motion/CommandTableEdit.h; the form holds the widgets.
#include "devices/DriveHandle.h"
#include "kernel/ModView.h"
#include "kernel/gui/QtViews.h"
#include "motion/CommandTableEdit.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vo {

class TCommandTableService;
class TDevice;
class TServiceClient;

class TCommandTableViewForm : public TQtApplicationView, public QObject {
public:
    explicit TCommandTableViewForm(TApplicationViewFactory& AOwner);
    ~TCommandTableViewForm() override;

    void Execute(TAppViewAction Action) override;
    // The tree window's open (11), save (12) and print (15) actions.
    void ActionUpdate(TObject* Action, bool& Handled) override;
    void ActionExecute(TObject* Action, bool& Handled) override;

    // Shows a service without a model item (tests; the view does this on show).
    void ShowService(TCommandTableService* Service);
    TCommandTableService* Service() const noexcept { return FCommandTableService; }
    TCommandTableEditor* Editor() const noexcept { return FEditor.get(); }

    void UpdateListView();
    void UpdateEditView();
    void UpdateStatusBar();
    // Enables the actions, shows the modification warning and takes over
    // changed display modes.
    void UpdateActions();
    void Print();

    // The UPID browser (tests put a fake here); -1: cancelled.
    std::function<std::int32_t(TDevice& Device, std::int32_t Init)> GetUPID;
    // Whether the drive's firmware runs (asked for the download question).
    std::function<bool()> FirmwareRunning;
    // The program-wide display modes ("HEX", "DEC").
    std::function<MyAnsiString()> ProgramUPIDDispMode;
    std::function<MyAnsiString()> ProgramRawDataDispMode;

    QToolBar* ToolBar1;
    QToolButton* UploadSpdBtn;
    QToolButton* DownloadSpdBtn;
    QToolButton* ChangeWarnBtn;
    QWidget* EditPanel;
    QLabel* CommandIDLbl;
    QLineEdit* CommandIDEdt;
    QLabel* CommandNameLbl;
    QLineEdit* CommandNameEdt;
    QLabel* CommandCategoryLbl;
    QComboBox* CommandCategoryCbo;
    QLabel* CommandTypeLbl;
    QComboBox* CommandTypeCbo;
    QLabel* CmdHelpIco;
    QLabel* MotionCmdMasterIDLbl;
    QComboBox* MotionCmdMasterIDCbo;
    QLabel* MotionCmdSubIDLbl;
    QComboBox* MotionCmdSubIDCbo;
    std::array<QLabel*, 8> ParLblArray{};
    std::array<QLineEdit*, 8> ParEdtArray{};
    std::array<QLabel*, 8> ParInfoLblArray{};
    QCheckBox* AutoExeSeqCmdChkBox;
    QLabel* NextSeqCmdLbl;
    QLineEdit* NextSeqCmdIDEdt;
    QLabel* NextSeqCmdNameLbl;
    QPushButton* UPIDBrowserBtn;
    QPushButton* ApplyBtn;
    QTreeWidget* ListView = nullptr;
    QMenu* PopupMenu1;
    std::array<QLabel*, 3> StatusPanels{};

    QAction* Upload;
    QAction* Download;
    QAction* DeleteTable;
    QAction* DeleteEntry;
    QAction* CreateEntry;
    QAction* DeleteSelection;
    QAction* CopySelection;
    QAction* CutSelection;
    QAction* PasteSelection;

    // The list role holding a cell's image index (-1: none).
    static constexpr int ImageRole = 0x0101;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildEditPanel();
    void BuildActions();
    void ServiceClientUpdate();
    void SelectTableEntry();
    void LoadEditor(int Slot);
    void FillCategories();
    void InitCommandTypeCboForNewCategory();
    void UpdateParView(int K);
    // The exit check of parameter edit K; false when the input was refused
    // (the message was shown and the edit has the focus again).
    bool CheckParameter(int K);
    bool NextSeqCmdIDExit();
    void CommandNameExit();
    void ApplyToTable();
    void CreateEntryExecute();
    void Selection(int Purpose); // 0 delete, 1 copy, 2 cut
    void PasteExecute();
    void UploadExecute();
    void DownloadExecute();
    void DeleteTableExecute();
    void UPIDBrowserExecute();
    void ShowCommandInspector();
    void ShowServiceInspector();
    std::vector<int> SelectedRows() const;
    bool Connected() const;
    // Connected to the service of the drive Asked (a handle bound before a
    // modal loop: every other task runs inside it; the drive may have been
    // logged out, or the view may show another drive now).
    bool StillShows(const TDriveHandle& Asked) const;
    // StillShows; when not, the user is told that What was not done.
    bool StillShowsOrTell(const TDriveHandle& Asked, const MyAnsiString& What) const;
    // The shown service's drive went: the view lets go of its table (and the
    // inspector of its properties) while they are still there.
    void DriveGone();

    // The shown service, nil once its drive (FDrive) went.
    TCommandTableService* FCommandTableService = nullptr;
    TDriveHandle FDrive;
    std::unique_ptr<TServiceClient> FServiceClient;
    std::unique_ptr<TCommandTableEditor> FEditor;
    bool FMultiSelected = false;
    bool FFilling = false;
    bool FChecking = false;
    // An exit check refused its input since the user last typed: the Apply
    // that follows (the click that moved the focus) applies nothing.
    bool FInputRefused = false;
    QAction* FChangeWarnAct = nullptr; // the tool bar's place of ChangeWarnBtn
    MyAnsiString FUPIDDispMode = "HEX";
    MyAnsiString FRawDataDispMode = "DEC";
};

class TCommandTableViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
