#pragma once
// The project tree window: the device manager's model as a tree on the left,
// the view of the selected entry docked on the right, the menus, toolbar and
// drive selector on top. Its commands come from one table (shell/TreeAppRules)
// whose rules run on idle and before a menu opens; the docked view is offered
// each command first.
//
// ModApp.cpp holds the frame (panes, keys, drops, entries and views, the
// drive selector, the update pass, the dispatch of commands, activation and
// closing); ModAppMenus.cpp the actions, menus, toolbar and their texts;
// ModAppNotices.cpp the notices above the views; ModAppDrive.cpp the
// commands on the selected drive; ModAppHelp.cpp the home page and the
// documents; ModAppExport.cpp the workspace and list files.
#include "kernel/ModView.h"
#include "kernel/Object.h"
#include "kernel/ShellServices.h"
#include "shell/MenuList.h"
#include "shell/DocSearch.h"
#include "shell/TreeAppRules.h"
#include "shell/gui/NoticeArea.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace vo {

class TApplicationView;
class TDevice;
class TEntryItem;
class TStatusService;
class TEntryManager;
class TModelManager;
class TQtViewControl;
class TServiceClient;
class TSLArray;
struct TShellSettings;
class TTreeView;
class TTreeViewWidget;

// Opens an address in the desktop's web browser; false when none could be
// started. The program's is QDesktopServices::openUrl; tests put their own.
std::function<bool(const MyAnsiString& Url)>& HomePageOpener();
// Help, Home Page: opens Address (a bare host name as "http://" + it); when
// no browser starts, an error box names the address.
void OpenHomePage(const MyAnsiString& Address);

// Fills Root with the documents, one submenu per folder level (found by
// caption or made); Click gets the file name of the item chosen. Root's item
// is enabled when it lists any.
void FillDocumentMenu(QMenu& Root, const std::vector<TDocumentEntry>& Docs,
                      const std::function<void(const MyAnsiString&)>& Click);

// A command as the docked view sees it: its tag (10-25 for the generic
// commands) and whether the view enables it.
class TWindowAction : public TAppViewActionInfo {
public:
    TTreeAction Action = TTreeAction::Count;
};

// The entries of a menu list behind an anchor action of one menu.
class TQtMenuAnchor : public TMenuAnchor {
public:
    TQtMenuAnchor(QMenu& Menu, QAction& Anchor) : FMenu(Menu), FAnchor(Anchor) {}
    ~TQtMenuAnchor() override;
    void MenuListChanged(const TMenuList& List, bool Shown) override;
    const std::vector<QAction*>& Actions() const { return FActions; }

private:
    QMenu& FMenu;
    QAction& FAnchor;
    std::vector<QAction*> FActions;
};

class TTreeAppForm : public QMainWindow, public TShellWindow {
    Q_OBJECT
public:
    // BeforeFirstText is called once, before the window first measures a
    // text: what needs no font is made before it.
    TTreeAppForm(TMenuList& Windows, TMenuList& Views, TMenuList& Languages, TShellSettings& Settings,
                 QWidget* Parent = nullptr, const std::function<void()>& BeforeFirstText = {});
    ~TTreeAppForm() override;

    MyAnsiString GetCaption() const override;
    void SetCaption(const MyAnsiString& ACaption) override;

    // Binds the tree to the model and selects its first node (once).
    void AddModel(TModelManager& AModelManager);
    // The first view asked for waits for the window's first paint, so the
    // first frame does not wait for it; a later view asked for before that
    // replaces it and shows at once. Called before AddModel.
    void DeferFirstViewToPaint() { FDeferView = true; }
    QAction* Action(TTreeAction A) const { return FActions[static_cast<std::size_t>(A)]; }

    // The selection as a path ("Project:\\BOX1 ...\Parameters"); going to one.
    MyAnsiString PathStr() const;
    void SetPathStr(const MyAnsiString& Path);
    TEntryManager* EntryManager() const { return FEntryManager.get(); }
    TEntryItem* CurrentEntry() const { return FCurrentEntry; }
    TApplicationView* CurrentView() const { return FCurrentView; }
    TDevice* GlobalDevice() const;
    // The string variable of the current entry's model item ("" without one).
    MyAnsiString GetStrVar(const MyAnsiString& AName) const;

    // What the enabling rules see now.
    TTreeAppState State() const;
    // The update pass: the docked view first, then the rule of each command.
    void UpdateActions();
    // The notice above the views: shown while a drive does not answer.
    void UpdateConnectionLostNotice();
    void UpdateMenuLanguage();
    // Lines the user must read that need no answer (what the start found
    // wrong in the settings): the heading and every line, each marked, in
    // the message notice above the views, which stays whatever view is
    // docked (a docked view brings a status bar of its own in place of the
    // window's) until the user closes it. No lines: the notice goes.
    void ShowMessageLines(const MyAnsiString& Heading, const std::vector<MyAnsiString>& Lines);
    // Several headings, each with its lines, one after the other (a heading
    // without lines is left out).
    void ShowMessageLines(const std::vector<std::pair<MyAnsiString, std::vector<MyAnsiString>>>& Groups);
    // A drive's notice (the shell's DriveNotice; Drive is the device's name):
    // a notice of its own above the views, with its own scroll bar and close
    // button (the notice of the drive the window works on first), a later
    // text of a drive in place of its earlier one showing the drive's newest
    // event, until the user closes it or the drive is gone.
    void ShowDriveNotice(const MyAnsiString& Drive, const MyAnsiString& Text);
    // The notice of the drive named Drive (the device's name); all null
    // while none shows.
    TNoticeArea::TNotice DriveNoticeOf(const MyAnsiString& Drive) const;
    // The drives' notices shown, as they stand.
    std::vector<TNoticeArea::TNotice> DriveNotices() const;
    void DevManUpdate();
    // Workspace files, the raw data export, the UPID list and the value
    // list saves (ModAppExport.cpp). The workspace commands stay invisible
    // (so Qt never triggers them); their effects are reached here.
    void SaveWorkSpaceFile();
    void OpenWorkSpaceFile();
    void ExportRawDataFile();
    void CreateUPIDListFile();
    void SaveParameterList(bool All);
    // The file a save of D's data proposes: named after the drive as the
    // user knows it (its caption, else its name) with Extension, in the
    // folder of the last configuration (stored path).
    MyAnsiString ProposedDriveFile(const TDevice& D, const MyAnsiString& Extension) const;

    // The main form's side.
    std::function<void(TTreeAppForm&)> OnAppFormClose;
    std::function<void()> OnLogin;
    // "Create Offline..." (profile "VelkorCreateOffline", with Shift held
    // "VelkorCreateOfflineOldRel").
    std::function<void(const MyAnsiString& ProfileName)> OnCreateDevice;
    // One configuration file dropped on the window.
    std::function<void(const MyAnsiString& FileName)> OnDropConfiguration;
    // "Install Firmware ...": runs the chosen script (debug mode with Shift).
    std::function<void(const MyAnsiString& FileName, bool DebugMode)> OnRunFirmwareScript;
    // Whether Shift is held now (default: the application's modifiers).
    std::function<bool()> ShiftHeld;
    std::function<void()> OnNewCommander;
    // "Open Login...": the "Devices" of a workspace file for the main task.
    std::function<bool(TSLArray* DevArray)> OnOpenWorkSpace;
    std::function<int()> CommanderCount; // open project tree windows
    std::function<bool()> CanScan;
    // Help, "&About...".
    std::function<void()> OnAbout;
    // Help, "Check For Updates", and whether a check may start now.
    std::function<void()> OnCheckForUpdates;
    std::function<bool()> UpdateCheckReady;
    // Called once, just after the window's first frame.
    std::function<void()> OnFirstFrame;
    // Hooks for dropping parameters or variables of a list view on an entry
    // of the tree: OnDragOverEntry is asked on drag-enter and drag-move (true:
    // the entry would take it), OnDropOnEntry on the drop (true: it took it;
    // the tree repaints). Without a hook nothing is accepted.
    std::function<bool(QDropEvent& Event, TEntryItem* Target)> OnDragOverEntry;
    std::function<bool(QDropEvent& Event, TEntryItem* Target)> OnDropOnEntry;

    QMenu* FileMenu;
    QMenu* SearchMenu;
    QMenu* DriveMenu;
    QMenu* DownloadMenu;
    QMenu* ServicesMenu;
    QMenu* OptionsMenu;
    QMenu* LanguageMenu;
    QMenu* UPIDDispModeMenu;
    QMenu* RawDataDispModeMenu;
    QMenu* ExitWarningMenu;
    QMenu* UnitSystemMenu;
    QMenu* RelParFilterMenu;
    QMenu* WindowMenu;
    QMenu* ToolsMenu;
    QMenu* ManualsMenu;
    QMenu* HelpMenu;
    QAction* RelevantDocs;
    QAction* AllDocuments;
    QMenu* RelevantDocsMenu;
    QMenu* AllDocsMenu;
    QMenu* ParamDocMenu; // "Parameters and Variables", one item per layer
    QMenu* ErrorsDocMenu;
    QAction* MotionCmdsDoc;
    QMenu* NewMenu;
    // The tree's popup menu: login, scans, logout, the configuration files,
    // the firmware and "Switch User..." (reached nowhere else).
    QMenu* TreePopup;
    QToolBar* ToolBar1;
    QComboBox* DeviceCbo;
    QWidget* LeftPanel;
    TTreeViewWidget* MainTreeView;
    QWidget* Panel; // parent of the docked views
    // The notices' place above the views: of one height whatever they say
    // (each in whole lines, scrolling inside it), kept while any drive is
    // open, so that a notice that comes or grows never moves the controls
    // of a view that writes to a drive; otherwise there only while it holds
    // a notice.
    TNoticeArea* NoticeArea = nullptr;
    // While a drive does not answer.
    QWidget* LostDriveNotice = nullptr;
    TNoticeText* LostDriveNoticeText = nullptr;
    // While it holds lines of ShowMessageLines: the lines and a button that
    // closes it.
    QWidget* MessageNotice = nullptr;
    TNoticeText* MessageNoticeText = nullptr;
    QToolButton* MessageNoticeCloseBtn = nullptr;
    QWidget* BottomPanel;
    QStatusBar* StatusBar1;

protected:
    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    // The captions and the commands' states brought up to date before the
    // window's layout is made for showing it (so that it is made once), and
    // when the window system shows it again.
    void setVisible(bool Visible) override;
    void showEvent(QShowEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // A key of one of the window's own commands that the focused view also
    // holds an action for goes to the view's action (bool event).
    bool event(QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // The drive's actions.
    void Logout();
    void DeviceResponse(TDevice& Device);
    void AskAndDo(TTreeAction Action);
    // Tells the end of the reboot Request of Device's status service once it
    // has come: an error box where the drive did not confirm it.
    void TellRebootEnd(TDevice& Device, uint64_t Request);
    void DownloadFile(bool Software);
    void InstallFirmware();
    void ImportConfiguration();
    void ExportConfiguration();
    void SwitchUserDialog();
    void MotorWizard();
    // "Find UPID..." and "Find Caption...": the search dialog, then the search.
    void FindExecute(bool ByCaption);
    // Drive, "Save Image..." and "Load Image..." (Shift: debug mode).
    void FlashImage(bool Save);
    // File, "Install and Restore": counts a backup's firmware files found.
    void InstallAndRestore();
    // Manuals: the documents below the program folder's "DOC\English", the
    // drive's relevant ones, a document opened by its file name, and the
    // references the drive's services write.
    MyAnsiString ManualsDir() const;
    void FillAllDocuments();
    void FillRelevantDocs();
    void HelpClick(const MyAnsiString& Caption);
    void MotionCmdListDoc();
    void ErrorListDoc(const TFirmwareLayer& Layer);
    void ParameterTreeDoc(const TFirmwareLayer& Layer);
    bool Shift() const;
    // Files dropped on the window: one configuration file opens offline.
    void DropFiles(const QStringList& Files);
    void CreateActions();
    // The actions' pictures of the icon theme (SetThemePictures after the
    // first frame when the theme has not been read yet).
    void SetThemePictures();
    void CreateMenus();
    void CreateToolBar();
    void CreateTreePopup();
    void Execute(TTreeAction A);
    void Activate(bool Active);
    // Takes the shared Window, Tools and Language entries into this window's
    // menus (Hold) or gives them up.
    void HoldMenuLists(bool Hold);
    void EntryManagerUpdate();
    void ShowEntry(TEntryItem* Entry);
    void HideCurrentEntry();
    void ShowView(int Index);
    void HideCurrentView();
    void ShowDeferredView();
    void DeviceCboChange(int Index);
    void GoToPage(const char* Suffix);
    // The notices (ModAppNotices.cpp). The drives' notices of FDriveNotices,
    // without the drives that are gone, the one of the drive the window
    // works on first.
    void UpdateDriveNotice();
    // Takes the notice of Drive away (its close button, or the drive went).
    void RemoveDriveNotice(const MyAnsiString& Drive);
    // NoticeArea on Parent (its place is the caller's) with its notices,
    // hidden.
    void CreateNoticeArea(QWidget& Parent);
    // NoticeArea shown while a drive is open or a notice shows.
    void UpdateNoticeArea();
    // The notices' colours from the window's palette (after it changed).
    void ColourNotices();

    TMenuList& FWindows;
    TMenuList& FViews;
    TMenuList& FLanguages;
    TShellSettings& FSettings;
    // The folder of the firmware file opened last ("Software ..."); empty
    // until one was.
    MyAnsiString FFirmwareDir;
    std::array<QAction*, static_cast<std::size_t>(TTreeAction::Count)> FActions{};
    // The action of the focused view that holds Key, when one of the
    // window's own commands holds it too; null otherwise.
    QAction* FocusedViewAction(const QKeySequence& Key) const;
    // The key press whose shortcut a view's action took: it is not
    // delivered again.
    QKeyCombination FSwallowKey{};
    bool FSwallowing = false;
    std::array<TWindowAction, static_cast<std::size_t>(TTreeAction::Count)> FViewActions{};
    std::unique_ptr<TQtMenuAnchor> FWindowAnchor;
    std::unique_ptr<TQtMenuAnchor> FViewAnchor;
    std::unique_ptr<TQtMenuAnchor> FLanguageAnchor;
    std::unique_ptr<TTreeView> FTree;
    std::unique_ptr<TEntryManager> FEntryManager;
    std::unique_ptr<TServiceClient> FDevManClient;
    std::unique_ptr<TQtViewControl> FPanelControl;
    std::unique_ptr<TQtViewControl> FTopControl;
    std::unique_ptr<TQtViewControl> FBottomControl;
    QTimer* FIdle;
    QObject* FTreeViewport = nullptr; // watched for drops
    TEntryItem* FCurrentEntry = nullptr;
    TApplicationView* FCurrentView = nullptr;
    MyAnsiString FDeviceName; // the drive of the current entry
    bool FStatusConnected = false;
    bool FActive = false;
    bool FClosing = false;
    bool FSelecting = false; // the selector is being filled
    bool FDeferView = false; // the next view waits for the first paint
    bool FViewDeferred = false; // the current entry's view is waiting
    bool FPainted = false;
    bool FThemePicturesLater = false; // blank until the first frame
    // The drives' notices shown, in the order they came: the device's name
    // and its notice.
    struct TDriveNotice {
        MyAnsiString Drive;
        TNoticeArea::TNotice Notice;
    };
    std::vector<TDriveNotice> FDriveNotices;
};

} // namespace vo
