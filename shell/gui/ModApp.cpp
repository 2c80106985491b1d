#include "shell/gui/ModApp.h"

#include "devices/ConfXfer.h"
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "kernel/CsServices.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "kernel/ModView.h"
#include "kernel/TreeView.h"
#include "kernel/UserPrompt.h"
#include "kernel/Debug.h"
#include "kernel/MD5Generator.h"
#include "kernel/gui/PassWordDialog.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/DatTypes.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/UniMan.h"
#include "parameters/varService.h"
#include "platform/FileNames.h"
#include "shell/DriveSelector.h"
#include "shell/MainTask.h"
#include "shell/ShellSettings.h"
#include "shell/StartHooks.h"
#include "shell/TreeSearch.h"
#include "shell/DocSearch.h"
#include "shell/FlashImage.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Sto.h"
#include "parameters/gui/SearchPar.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace vo {

using A = TTreeAction;

// ------------------------------------------------------------------ menu anchor

namespace {

// A hidden entry that only marks where a menu list inserts its items.
// The picture of each action of the window: an index of the shared image
// list for the pictures of this domain, else a standard icon by its
// freedesktop name. The Stop action's picture follows the firmware.
struct TActionPicture {
    TTreeAction Action;
    int Image; // -1: the theme icon
    const char* Theme;
};

constexpr TActionPicture ActionPictures[] = {
    {TTreeAction::Login, imgLogin, nullptr},
    {TTreeAction::CreateOffline, imgDriveOffline, nullptr},
    {TTreeAction::Scanning, imgScan, nullptr},
    {TTreeAction::ETHScanning, imgScan, nullptr},
    {TTreeAction::Logout, -1, "system-log-out"},
    {TTreeAction::SaveWorkSpace, -1, "document-save"},
    {TTreeAction::OpenWorkSpace, -1, "document-open-recent"},
    {TTreeAction::Import, -1, "document-open"},
    {TTreeAction::Export, -1, "document-save-as"},
    {TTreeAction::Print, -1, "document-print"},
    {TTreeAction::InstallFirmware, imgInstallFirmware, nullptr},
    {TTreeAction::NewCommander, -1, "window-new"},
    {TTreeAction::Exit, -1, "application-exit"},
    {TTreeAction::FindUPID, -1, "edit-find"},
    {TTreeAction::FindCaption, -1, "edit-find"},
    {TTreeAction::Reboot, -1, "system-reboot"},
    {TTreeAction::Stop, imgFirmwareStopped, nullptr},
    {TTreeAction::Blink, imgBlink, nullptr},
    {TTreeAction::DownloadSoftware, imgInstallFirmware, nullptr},
    {TTreeAction::DownloadConfiguration, imgConfigurationAll, nullptr},
    {TTreeAction::ExportRawData, -1, "document-save-as"},
    {TTreeAction::MotorWizard, imgMotorWizard, nullptr},
    {TTreeAction::ShowControlPanel, imgControlPanel, nullptr},
    {TTreeAction::ShowParameters, imgParameters, nullptr},
    {TTreeAction::ShowVariables, imgVariables, nullptr},
    {TTreeAction::ShowOscilloscope, imgOscilloscope, nullptr},
    {TTreeAction::ShowMessages, imgMessages, nullptr},
    {TTreeAction::ShowErrors, imgError, nullptr},
    {TTreeAction::ShowCurves, imgCurves, nullptr},
    {TTreeAction::ShowCommandTable, imgCommandTable, nullptr},
    {TTreeAction::ShowCanManager, -1, "preferences-system"},
    {TTreeAction::ObjectInspector, imgObjectInspector, nullptr},
    {TTreeAction::HomePage, -1, "go-home"},
    {TTreeAction::CheckForUpdates, -1, "software-update-available"},
    {TTreeAction::About, -1, "help-about"},
    {TTreeAction::HideTree, -1, "sidebar-show"},
    {TTreeAction::Up, -1, "go-up"},
    {TTreeAction::Toggle, -1, "go-previous"},
    {TTreeAction::GoOffline, -1, "network-offline"},
    {TTreeAction::SwitchUser, -1, "system-users"},
    {TTreeAction::EditCut, -1, "edit-cut"},
    {TTreeAction::EditCopy, -1, "edit-copy"},
    {TTreeAction::EditPaste, -1, "edit-paste"},
    {TTreeAction::EditDelete, -1, "edit-delete"},
};

// The toolbar from the left.
struct TToolBarItem {
    enum TKind { Button,
                 Separator,
                 DriveSelector } Kind;
    TTreeAction Action = TTreeAction::Count;
};
constexpr TToolBarItem ToolBarItems[] = {
    {TToolBarItem::Button, TTreeAction::HideTree},
    {TToolBarItem::Button, TTreeAction::Up},
    {TToolBarItem::Button, TTreeAction::Toggle},
    {TToolBarItem::Separator},
    {TToolBarItem::Button, TTreeAction::Import},
    {TToolBarItem::Button, TTreeAction::Export},
    {TToolBarItem::Button, TTreeAction::Print},
    {TToolBarItem::Separator},
    {TToolBarItem::Button, TTreeAction::InstallFirmware},
    {TToolBarItem::Separator},
    {TToolBarItem::DriveSelector},
    {TToolBarItem::Button, TTreeAction::OpenWorkSpace},
    {TToolBarItem::Button, TTreeAction::SaveWorkSpace},
    {TToolBarItem::Separator},
    {TToolBarItem::Button, TTreeAction::Reboot},
    {TToolBarItem::Button, TTreeAction::Stop},
    {TToolBarItem::Button, TTreeAction::Blink},
    {TToolBarItem::Separator},
    {TToolBarItem::Button, TTreeAction::GoOffline},
    {TToolBarItem::Separator},
    {TToolBarItem::Button, TTreeAction::MotorWizard},
    {TToolBarItem::Separator},
    {TToolBarItem::Button, TTreeAction::ShowControlPanel},
    {TToolBarItem::Button, TTreeAction::ShowParameters},
    {TToolBarItem::Button, TTreeAction::ShowVariables},
    {TToolBarItem::Button, TTreeAction::ShowOscilloscope},
    {TToolBarItem::Button, TTreeAction::ShowMessages},
    {TToolBarItem::Button, TTreeAction::ShowErrors},
    {TToolBarItem::Button, TTreeAction::ShowCurves},
    {TToolBarItem::Button, TTreeAction::ShowCommandTable},
    {TToolBarItem::Separator},
    {TToolBarItem::Button, TTreeAction::ObjectInspector},
    {TToolBarItem::Separator},
};

// Tool tips that differ from the caption.
const char* ActionHint(TTreeAction Action) {
    switch (Action) {
    case TTreeAction::Export: return "Export Configuration";
    default: return nullptr;
    }
}

// The colours of a notice that something is wrong: the window's own, tinted
// towards red, so that it stands out and stays readable in a light palette
// (dark red on pink) and in a dark one (light red on a dark red) alike.
// A notice that needs attention but tells of no fault of a drive (what the
// settings held that was not taken) is tinted towards amber the same way.
void ColourNotice(QWidget& Notice, const QPalette& Window, const QColor& Towards = QColor(200, 0, 0)) {
    const auto tint = [&Towards](const QColor& From, double Share) {
        const auto mix = [&](int A, int B) { return static_cast<int>(A + (B - A) * Share + 0.5); };
        return QColor(mix(From.red(), Towards.red()), mix(From.green(), Towards.green()),
                      mix(From.blue(), Towards.blue()));
    };
    QPalette p = Notice.palette();
    p.setColor(QPalette::Window, tint(Window.color(QPalette::Window), 0.15));
    p.setColor(QPalette::WindowText, tint(Window.color(QPalette::WindowText), 0.6));
    Notice.setPalette(p);
}

const QColor MessageNoticeTint(200, 140, 0);

QAction* ListPlaceholder(QMenu& Menu, const char* Name) {
    QAction* a = Menu.addAction(QString());
    a->setObjectName(Name);
    a->setVisible(false);
    return a;
}

} // namespace

std::function<bool(const MyAnsiString& Url)>& HomePageOpener() {
    static std::function<bool(const MyAnsiString&)> opener = [](const MyAnsiString& Url) {
        return QDesktopServices::openUrl(QUrl(ToQt(Url)));
    };
    return opener;
}

void OpenHomePage(const MyAnsiString& Address) {
    if (Address.empty()) {
        ShowErrorMessage("The vendor information names no home page.");
        return;
    }
    const QUrl url = QUrl::fromUserInput(ToQt(Address));
    if (!url.isValid() || !HomePageOpener()(FromQt(url.toString())))
        ShowErrorMessage("The home page " + Address +
                         " could not be opened: no web browser could be started. Please open it in a browser.");
}

TQtMenuAnchor::~TQtMenuAnchor() {
    for (QAction* a : FActions)
        delete a;
}

void TQtMenuAnchor::MenuListChanged(const TMenuList& List, bool Shown) {
    for (QAction* a : FActions)
        delete a;
    FActions.clear();
    if (!Shown)
        return;
    // Behind the anchor: before the action that follows it.
    const QList<QAction*> all = FMenu.actions();
    const qsizetype at = all.indexOf(&FAnchor);
    QAction* before = (at >= 0 && at + 1 < all.size()) ? all[at + 1] : nullptr;
    for (int i = 0; i < List.Count(); ++i) {
        auto* a = new QAction(ToQt(List.DisplayCaption(i)), &FMenu);
        if (!List.Item(i).Shortcut.empty())
            a->setShortcut(QKeySequence(ToQt(List.Item(i).Shortcut)));
        QObject::connect(a, &QAction::triggered, &FMenu, [&List, i] { List.MenuClick(i); });
        FMenu.insertAction(before, a);
        FActions.push_back(a);
    }
}

// ------------------------------------------------------------------ window

TTreeAppForm::TTreeAppForm(TMenuList& Windows, TMenuList& Views, TMenuList& Languages, TShellSettings& Settings,
                           QWidget* Parent, const std::function<void()>& BeforeFirstText)
    : QMainWindow(Parent), FWindows(Windows), FViews(Views), FLanguages(Languages), FSettings(Settings) {
    setObjectName("TreeAppForm");
    setAcceptDrops(true);
    resize(1000, 700);
    setWindowState(windowState() | Qt::WindowMaximized);

    // Tree on the left, the views on the right, the status bar below them.
    FTree = std::make_unique<TTreeView>();
    auto* main = new QSplitter(Qt::Horizontal, this);
    main->setObjectName("MainPanel");
    LeftPanel = new QWidget(main);
    LeftPanel->setObjectName("LeftPanel");
    auto* leftLayout = new QVBoxLayout(LeftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    MainTreeView = new TTreeViewWidget(*FTree, LeftPanel);
    MainTreeView->setObjectName("MainTreeView");
    MainTreeView->setRootIsDecorated(false);
    MainTreeView->installEventFilter(this);
    // Key presses a view's action took at their shortcut override.
    qApp->installEventFilter(this);
    MainTreeView->setAcceptDrops(true);
    FTreeViewport = MainTreeView->viewport();
    FTreeViewport->installEventFilter(this);
    connect(MainTreeView, &QTreeView::doubleClicked, this, [this] {
        if (FTree->Selected() && FTree->Selected() == FTree->GetFirstNode())
            Execute(A::Login);
    });
    leftLayout->addWidget(MainTreeView);
    auto* right = new QWidget(main);
    right->setObjectName("RightPanel");
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    Panel = new QWidget(right);
    Panel->setObjectName("Panel");
    Panel->setAutoFillBackground(true);
    QPalette white = Panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel->setPalette(white);
    BottomPanel = new QWidget(right);
    BottomPanel->setObjectName("BottomPanel");
    BottomPanel->setFixedHeight(18);
    auto* bottomLayout = new QVBoxLayout(BottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    ConnectionLostLbl = new QLabel(right);
    ConnectionLostLbl->setObjectName("ConnectionLostLbl");
    ConnectionLostLbl->setWordWrap(true);
    ConnectionLostLbl->setMargin(4);
    ConnectionLostLbl->setAutoFillBackground(true);
    ColourNotice(*ConnectionLostLbl, palette());
    ConnectionLostLbl->hide();
    rightLayout->addWidget(ConnectionLostLbl);
    rightLayout->addWidget(Panel, 1);
    rightLayout->addWidget(BottomPanel);
    main->addWidget(LeftPanel);
    main->addWidget(right);
    main->setStretchFactor(1, 1);
    main->setSizes({212, 788});
    setCentralWidget(main);
    // A new caption wider than the tree's pane widens the pane (up to two
    // fifths of the window); the user's own narrower choice scrolls.
    connect(MainTreeView->model(), &QAbstractItemModel::rowsInserted, main, [this, main] {
        QTimer::singleShot(0, main, [this, main] {
            if (!MainTreeView || !LeftPanel)
                return;
            MainTreeView->resizeColumnToContents(0);
            const int wanted = MainTreeView->header()->sectionSize(0) + 2 * MainTreeView->frameWidth() +
                MainTreeView->verticalScrollBar()->sizeHint().width();
            const int left = main->sizes().value(0);
            const int total = main->sizes().value(0) + main->sizes().value(1);
            if (left > 0 && wanted > left && total > 0)
                main->setSizes({std::min(wanted, total * 2 / 5), total - std::min(wanted, total * 2 / 5)});
        });
    });
    FPanelControl = std::make_unique<TQtViewControl>(Panel);
    FBottomControl = std::make_unique<TQtViewControl>(BottomPanel);

    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateTreePopup();
    FTopControl = std::make_unique<TQtViewControl>(ToolBar1);

    // What measures text comes last: at start the fonts are still being
    // read meanwhile (the status bar measures its line at once, the drive
    // selector its entries).
    if (BeforeFirstText)
        BeforeFirstText();
    StatusBar1 = new QStatusBar(BottomPanel);
    StatusBar1->setSizeGripEnabled(false);
    bottomLayout->addWidget(StatusBar1);
    DeviceCbo->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // The device manager's changes refresh the selector.
    if (TDeviceManager* devices = DeviceManager()) {
        FDevManClient = std::make_unique<TServiceClient>();
        FDevManClient->FOnUpdate = [this](TServiceClient&) { DevManUpdate(); };
        FDevManClient->Connect(devices->Provider());
    }
    // The update pass while idle (and before each menu opens).
    FIdle = new QTimer(this);
    FIdle->setInterval(150);
    connect(FIdle, &QTimer::timeout, this, &TTreeAppForm::UpdateActions);
    FIdle->start();
}

TTreeAppForm::~TTreeAppForm() {
    Activate(false);
    HideCurrentEntry();
    if (FDevManClient && FDevManClient->GetConnected())
        FDevManClient->Disconnect();
    FEntryManager.reset();
    qApp->removeEventFilter(this);
    // The tree widget follows FTree: it goes first.
    MainTreeView->removeEventFilter(this);
    FTreeViewport->removeEventFilter(this);
    FTreeViewport = nullptr;
    delete MainTreeView;
    MainTreeView = nullptr;
}

void TTreeAppForm::CreateActions() {
    for (const TTreeActionDef& d : TreeActions()) {
        auto* a = new QAction(d.Caption, this);
        a->setObjectName(d.Name);
        if (*d.Shortcut)
            a->setShortcut(QKeySequence(d.Shortcut));
        a->setProperty("tag", d.Tag);
        const A id = d.Action;
        connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
        FActions[static_cast<std::size_t>(id)] = a;
        TWindowAction& v = FViewActions[static_cast<std::size_t>(id)];
        v.Action = id;
        v.Tag = d.Tag;
        addAction(a); // shortcuts work without a menu
    }
    // The first look-up in the icon theme reads its index files, which takes
    // longer than the rest of the window: the first window shows a blank
    // picture of the same size in the theme's place and looks the names up
    // after its first frame, on this thread (the theme has no locks).
    FThemePicturesLater = !IconThemeRead();
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    for (const TActionPicture& p : ActionPictures)
        if (p.Image >= 0)
            Action(p.Action)->setIcon(ProgramImage(p.Image));
        else if (FThemePicturesLater)
            Action(p.Action)->setIcon(QIcon(blank));
    if (!FThemePicturesLater)
        SetThemePictures();
    for (const TTreeActionDef& d : TreeActions())
        if (const char* hint = ActionHint(d.Action))
            Action(d.Action)->setToolTip(hint);
    for (A id : {A::UPIDDispModeDec, A::UPIDDispModeHex, A::RawDataDispModeDec, A::RawDataDispModeHex,
                 A::ExitWarningShow, A::ExitWarningHide, A::CheckByStart, A::SetMetric, A::SetSI, A::SetEnglish,
                 A::RelParFilterEnabled, A::RelParFilterDisabled})
        Action(id)->setCheckable(true);
    Action(A::Export)->setToolTip("Export Configuration");
    // Edit actions work on the focused field only.
    for (A id : {A::EditCut, A::EditCopy, A::EditPaste, A::EditDelete})
        Action(id)->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

void TTreeAppForm::SetThemePictures() {
    FThemePicturesLater = false;
    for (const TActionPicture& p : ActionPictures)
        if (p.Image < 0)
            Action(p.Action)->setIcon(ThemeIcon(p.Theme));
}

void TTreeAppForm::CreateMenus() {
    auto add = [this](QMenu* M, A id) { M->addAction(Action(id)); };
    FileMenu = menuBar()->addMenu("&File");
    FileMenu->setObjectName("FileMenuItem");
    for (A id : {A::Login, A::CreateOffline, A::Scanning, A::ETHScanning, A::Logout})
        add(FileMenu, id);
    FileMenu->addSeparator();
    for (A id : {A::SaveWorkSpace, A::OpenWorkSpace})
        add(FileMenu, id);
    FileMenu->addSeparator();
    for (A id : {A::Import, A::Export, A::Print})
        add(FileMenu, id);
    FileMenu->addSeparator();
    for (A id : {A::InstallFirmware, A::InstallAndRestore})
        add(FileMenu, id);
    NewMenu = FileMenu->addMenu("New");
    NewMenu->setObjectName("NewMenuItem");
    add(NewMenu, A::NewCommander);
    FileMenu->addSeparator();
    add(FileMenu, A::Exit);

    SearchMenu = menuBar()->addMenu("Search");
    SearchMenu->setObjectName("SearchMenuItem");
    add(SearchMenu, A::FindUPID);
    add(SearchMenu, A::FindCaption);

    DriveMenu = menuBar()->addMenu("&Drive");
    DriveMenu->setObjectName("DriveMenuItem");
    for (A id : {A::Reboot, A::Stop, A::Blink})
        add(DriveMenu, id);
    DownloadMenu = DriveMenu->addMenu("Download");
    add(DownloadMenu, A::DownloadSoftware);
    add(DownloadMenu, A::DownloadConfiguration);
    for (A id : {A::ExportRawData, A::CreateUPIDList, A::SaveImage, A::LoadImage})
        add(DriveMenu, id);
    // The value list saves sit in a hidden submenu.
    QMenu* exportRaw = DriveMenu->addMenu("Export Raw Data");
    exportRaw->setObjectName("ExportRawDataMenu");
    exportRaw->menuAction()->setVisible(false);
    add(exportRaw, A::SaveParameter);
    add(exportRaw, A::SaveParameterChanges);
    DriveMenu->addSeparator();
    add(DriveMenu, A::MotorWizard);

    ServicesMenu = menuBar()->addMenu("&Services");
    ServicesMenu->setObjectName("ServicesMenuItem");
    for (A id : {A::ShowControlPanel, A::ShowParameters, A::ShowVariables, A::ShowOscilloscope, A::ShowMessages,
                 A::ShowErrors, A::ShowCurves, A::ShowCommandTable})
        add(ServicesMenu, id);

    OptionsMenu = menuBar()->addMenu("&Options");
    OptionsMenu->setObjectName("OptionsMenuItem");
    add(OptionsMenu, A::ShowCanManager);
    UnitSystemMenu = OptionsMenu->addMenu("Unit &System");
    UnitSystemMenu->setObjectName("UnitSystemMenuItem");
    for (A id : {A::SetMetric, A::SetSI, A::SetEnglish})
        add(UnitSystemMenu, id);
    UnitSystemMenu->menuAction()->setVisible(false);
    LanguageMenu = OptionsMenu->addMenu("Language");
    LanguageMenu->setObjectName("LanguageMenuItem");
    FLanguageAnchor = std::make_unique<TQtMenuAnchor>(*LanguageMenu, *ListPlaceholder(*LanguageMenu, "LanguageList"));
    UPIDDispModeMenu = OptionsMenu->addMenu("UPID Display Mode");
    UPIDDispModeMenu->setObjectName("UPIDDispModeMenuItem");
    add(UPIDDispModeMenu, A::UPIDDispModeDec);
    add(UPIDDispModeMenu, A::UPIDDispModeHex);
    RawDataDispModeMenu = OptionsMenu->addMenu("Raw Data Display Mode");
    RawDataDispModeMenu->setObjectName("RawDataDispModeMenuItem");
    add(RawDataDispModeMenu, A::RawDataDispModeDec);
    add(RawDataDispModeMenu, A::RawDataDispModeHex);
    RelParFilterMenu = OptionsMenu->addMenu("Relevant Parameter Filter");
    RelParFilterMenu->setObjectName("RelParFilterMenuItem");
    add(RelParFilterMenu, A::RelParFilterEnabled);
    add(RelParFilterMenu, A::RelParFilterDisabled);
    RelParFilterMenu->menuAction()->setVisible(false);
    ExitWarningMenu = OptionsMenu->addMenu("Exit Warning");
    add(ExitWarningMenu, A::ExitWarningShow);
    add(ExitWarningMenu, A::ExitWarningHide);
    connect(ExitWarningMenu, &QMenu::aboutToShow, this, [this] {
        Action(A::ExitWarningShow)->setChecked(FSettings.ExitProgramWarning != 0);
        Action(A::ExitWarningHide)->setChecked(FSettings.ExitProgramWarning == 0);
    });

    WindowMenu = menuBar()->addMenu("&Window");
    WindowMenu->setObjectName("WindowMenuItem");
    FWindowAnchor = std::make_unique<TQtMenuAnchor>(*WindowMenu, *ListPlaceholder(*WindowMenu, "FormList"));
    ToolsMenu = menuBar()->addMenu("&Tools");
    ToolsMenu->setObjectName("ToolsMenuItem");
    FViewAnchor = std::make_unique<TQtMenuAnchor>(*ToolsMenu, *ListPlaceholder(*ToolsMenu, "ViewList"));
    // A menu opened in this window shows the shared entries even when the
    // activation has not reached the window (its menu bar clicked while a
    // script's debugger or the task manager is the active window): the
    // entries were then in no menu at all, and the task manager could not
    // be opened to abort a running script.
    for (QMenu* m : {WindowMenu, ToolsMenu, LanguageMenu})
        connect(m, &QMenu::aboutToShow, this, [this] {
            if (!FClosing)
                HoldMenuLists(true);
        });

    ManualsMenu = menuBar()->addMenu("&Manuals");
    ManualsMenu->setObjectName("DocItem");
    ParamDocMenu = ManualsMenu->addMenu("Parameters and Variables");
    for (const TFirmwareLayer& layer : FirmwareLayers()) {
        const MyAnsiString caption = MyAnsiString(layer.Name) + " Layer";
        connect(ParamDocMenu->addAction(ToQt(caption)), &QAction::triggered, this,
                [this, &layer] { ParameterTreeDoc(layer); });
    }
    ErrorsDocMenu = ManualsMenu->addMenu("Errors");
    for (const TFirmwareLayer& layer : FirmwareLayers())
        if (*layer.DefaultErrorList) {
            const MyAnsiString caption = layer.Bit == 2 ? "MC Layer" : layer.Bit == 4 ? "Intf Layer"
                                                                                      : "Appl Layer";
            connect(ErrorsDocMenu->addAction(ToQt(caption)), &QAction::triggered, this,
                    [this, &layer] { ErrorListDoc(layer); });
        }
    MotionCmdsDoc = ManualsMenu->addAction("Motion Commands");
    connect(MotionCmdsDoc, &QAction::triggered, this, [this] { MotionCmdListDoc(); });
    RelevantDocsMenu = ManualsMenu->addMenu("Relevant Documents");
    RelevantDocs = RelevantDocsMenu->menuAction();
    AllDocsMenu = ManualsMenu->addMenu("All Documents");
    AllDocuments = AllDocsMenu->menuAction();
    RelevantDocs->setEnabled(false);
    connect(ManualsMenu, &QMenu::aboutToShow, this, [this] { FillRelevantDocs(); });
    FillAllDocuments();

    HelpMenu = menuBar()->addMenu("&Help");
    HelpMenu->setObjectName("HelpMenuItem");
    for (A id : {A::ObjectInspector, A::HomePage, A::CheckForUpdates, A::CheckByStart})
        add(HelpMenu, id);
    HelpMenu->addSeparator();
    add(HelpMenu, A::About);
    connect(HelpMenu, &QMenu::aboutToShow, this,
            [this] { Action(A::CheckByStart)->setChecked(FSettings.AutoCheckForUpdates == 1); });

    for (QMenu* m : findChildren<QMenu*>())
        connect(m, &QMenu::aboutToShow, this, &TTreeAppForm::UpdateActions);
}

void TTreeAppForm::CreateToolBar() {
    ToolBar1 = addToolBar("ToolBar1");
    KeepToolBarSeparatorsTidy(*ToolBar1);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    // The pictures are drawn for 16 px (and twice that on dense screens).
    ToolBar1->setIconSize(QSize(16, 16));
    for (const TToolBarItem& i : ToolBarItems) {
        switch (i.Kind) {
        case TToolBarItem::Button: ToolBar1->addAction(Action(i.Action)); break;
        case TToolBarItem::Separator: ToolBar1->addSeparator(); break;
        case TToolBarItem::DriveSelector:
            DeviceCbo = new QComboBox(ToolBar1);
            DeviceCbo->setObjectName("DeviceCbo");
            // At least its design width; wide enough for its longest entry
            // (set with the window's texts).
            DeviceCbo->setMinimumWidth(197);
            ToolBar1->addWidget(DeviceCbo);
            connect(DeviceCbo, &QComboBox::activated, this, &TTreeAppForm::DeviceCboChange);
            break;
        }
    }
}

void TTreeAppForm::CreateTreePopup() {
    TreePopup = new QMenu(this);
    TreePopup->setObjectName("TreePopup");
    for (A id : {A::Login, A::CreateOffline, A::Scanning, A::ETHScanning, A::Logout})
        TreePopup->addAction(Action(id));
    TreePopup->addSeparator();
    TreePopup->addAction(Action(A::Import));
    TreePopup->addAction(Action(A::Export));
    TreePopup->addSeparator();
    TreePopup->addAction(Action(A::InstallFirmware));
    TreePopup->addSeparator();
    TreePopup->addAction(Action(A::SwitchUser));
    connect(TreePopup, &QMenu::aboutToShow, this, &TTreeAppForm::UpdateActions);
    // A right click selects the node under it first (the tree does that on
    // the press), so the commands act on the drive clicked.
    MainTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MainTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        TreePopup->popup(MainTreeView->viewport()->mapToGlobal(Pos));
    });
}

QAction* TTreeAppForm::FocusedViewAction(const QKeySequence& Key) const {
    bool windowHolds = false;
    for (QAction* a : FActions)
        if (a && a->shortcut() == Key)
            windowHolds = true;
    if (!windowHolds)
        return nullptr;
    // From the focused control outwards, up to the window: the actions a
    // control shows (its pop-up menu) and the ones its view made on it.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != this)
        return nullptr;
    for (QWidget* w = focus; w && w != this; w = w->parentWidget()) {
        QList<QAction*> candidates = w->actions();
        candidates += w->findChildren<QAction*>(Qt::FindDirectChildrenOnly);
        for (QAction* a : candidates)
            if (a->shortcuts().contains(Key))
                return a;
    }
    return nullptr;
}

bool TTreeAppForm::event(QEvent* Event) {
    // The shortcut override reaches the window when no control wanted the
    // key for itself (a field's own Copy takes it before). A view's own
    // action wins over the window's command of the same key; the key press
    // that follows is then not delivered again.
    if (Event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const QKeySequence seq(key->keyCombination());
        if (QAction* a = FocusedViewAction(seq)) {
            UpdateActions(); // the view's actions follow its selection now
            FSwallowKey = key->keyCombination();
            FSwallowing = true;
            key->accept();
            if (a->isEnabled())
                ShowingErrors([a] { a->trigger(); });
            return true;
        }
    }
    return QMainWindow::event(Event);
}

bool TTreeAppForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (FSwallowing && (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (Event->type() == QEvent::KeyPress) {
            FSwallowing = false;
            if (key->keyCombination() == FSwallowKey)
                return true;
        }
    }
    // Enter on the project root logs in, as a double click does.
    if (Watched == MainTreeView && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FTree->Selected() &&
            FTree->Selected() == FTree->GetFirstNode()) {
            Execute(A::Login);
            return true;
        }
    }
    // Parameters or variables dropped on a section: the handler decides.
    if (Watched == FTreeViewport && MainTreeView &&
        (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove || Event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(Event);
        if (drop->mimeData() && drop->mimeData()->hasUrls()) {
            drop->acceptProposedAction();
            if (Event->type() == QEvent::Drop) {
                QStringList files;
                for (const QUrl& u : drop->mimeData()->urls())
                    files << u.toLocalFile();
                DropFiles(files);
            }
            return true;
        }
        TTreeNode* node = MainTreeView->Model().NodeOf(MainTreeView->indexAt(drop->position().toPoint()));
        TEntryItem* entry = node ? node->Data() : nullptr;
        const bool isDrop = Event->type() == QEvent::Drop;
        const auto& hook = isDrop ? OnDropOnEntry : OnDragOverEntry;
        if (hook && entry && hook(*drop, entry)) {
            drop->acceptProposedAction();
            if (isDrop)
                MainTreeView->viewport()->update();
        } else {
            drop->ignore();
        }
        return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

MyAnsiString TTreeAppForm::GetCaption() const {
    return FromQt(windowTitle());
}

void TTreeAppForm::SetCaption(const MyAnsiString& ACaption) {
    setWindowTitle(ToQt(ACaption));
}

// ------------------------------------------------------------------ model, entries, views

void TTreeAppForm::AddModel(TModelManager& AModelManager) {
    FEntryManager = std::make_unique<TEntryManager>(AModelManager, *FTree);
    FEntryManager->OnUpdate = [this] { EntryManagerUpdate(); };
    FEntryManager->OnGetStrVar = [this](const MyAnsiString& Name, MyAnsiString& Value) { Value = GetStrVar(Name); };
    FEntryManager->OnEntryFree = [this](TEntryItem& Entry) {
        if (&Entry == FCurrentEntry)
            HideCurrentEntry();
    };
    if (TTreeNode* first = FTree->GetFirstNode()) {
        first->Expand();
        FTree->Select(first);
    }
    EntryManagerUpdate();
}

MyAnsiString TTreeAppForm::PathStr() const {
    return FEntryManager ? FEntryManager->GetPathStr() : MyAnsiString();
}

void TTreeAppForm::SetPathStr(const MyAnsiString& Path) {
    if (!FEntryManager)
        return;
    try {
        FEntryManager->SetPathStr(Path);
    } catch (const std::exception& E) {
        ShowErrorMessage(E.what());
    }
}

void TTreeAppForm::EntryManagerUpdate() {
    TTreeNode* node = FTree->Selected();
    TEntryItem* entry = node ? node->Data() : nullptr;
    if (entry != FCurrentEntry)
        ShowEntry(entry);
}

MyAnsiString TTreeAppForm::GetStrVar(const MyAnsiString& AName) const {
    return FCurrentEntry ? FCurrentEntry->Model().GetStrVar(AName) : MyAnsiString();
}

namespace {

// The search's questions as the window's dialogs.
class TWindowSearchUI : public TTreeSearchUI {
public:
    explicit TWindowSearchUI(TTreeAppForm& AForm) : FForm(AForm) {}
    TSearchAnswer ShowHit(const TSearchHit& Hit) override {
        TSearchNextForm dlg(&FForm);
        dlg.TypeLbl->setText(ToQt(Hit.Type));
        dlg.CaptionLabel->setText(ToQt(Hit.Caption));
        dlg.PathEdit->setText(ToQt(Hit.Path));
        dlg.PathEdit->setToolTip(ToQt(Hit.Path));
        dlg.UpidLabel->setText(ToQt(Hit.UPIDText));
        switch (ExecModal(dlg)) {
        case QDialog::Accepted: return TSearchAnswer::saOk;
        case TSearchNextForm::FindNext: return TSearchAnswer::saNext;
        case TSearchNextForm::FindPrevious: return TSearchAnswer::saPrevious;
        default: return TSearchAnswer::saCancel;
        }
    }
    bool AskYesNo(const MyAnsiString& Text) override {
        return MessageDlg(Text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
    }
    void Message(const MyAnsiString& Text) override { ShowMessage(Text); }
    void GoTo(const MyAnsiString& Path) override { FForm.SetPathStr(Path); }

private:
    TTreeAppForm& FForm;
};

} // namespace

void FillDocumentMenu(QMenu& Root, const std::vector<TDocumentEntry>& Docs,
                      const std::function<void(const MyAnsiString&)>& Click) {
    Root.clear();
    for (const TDocumentEntry& d : Docs) {
        QMenu* m = &Root;
        for (const MyAnsiString& folder : d.Folders) {
            QMenu* sub = nullptr;
            for (QAction* a : m->actions())
                if (a->menu() && a->text() == ToQt(folder))
                    sub = a->menu();
            m = sub ? sub : m->addMenu(ToQt(folder));
        }
        const MyAnsiString caption = d.FileName;
        QObject::connect(m->addAction(ProgramImage(imgDocument), ToQt(caption)), &QAction::triggered, m,
                         [Click, caption] { Click(caption); });
    }
    Root.menuAction()->setEnabled(!Docs.empty());
}

MyAnsiString TTreeAppForm::ManualsDir() const {
    return FSettings.WorkDir + (FSettings.WorkDir.empty() || FSettings.WorkDir.back() == '\\' ? "" : "\\") +
        "DOC\\English";
}

void TTreeAppForm::FillAllDocuments() {
    FillDocumentMenu(*AllDocsMenu, SearchPDFDocuments(ManualsDir(), "*.pdf"),
                     [this](const MyAnsiString& Name) { HelpClick(Name); });
}

void TTreeAppForm::FillRelevantDocs() {
    std::vector<TDocumentEntry> docs;
    std::vector<MyAnsiString> missing;
    TDevice* d = GlobalDevice();
    auto* modules = d && FStatusConnected ? d->FindService<TModuleService>("ModuleService") : nullptr;
    bool listed = false;
    if (modules) {
        listed = modules->GetNumberOfDocuments() > 0;
        for (int i = 0; i < modules->GetNumberOfDocuments(); ++i) {
            const MyAnsiString name = modules->GetDocAtIndex(i);
            const std::filesystem::path file = StoredPathToRealPath(ManualsDir() + "\\" + name);
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                docs.push_back({{}, RealPathToStored(file.filename())});
            else
                missing.push_back(RealPathToStored(file.filename()));
        }
    }
    FillDocumentMenu(*RelevantDocsMenu, docs, [this](const MyAnsiString& Name) { HelpClick(Name); });
    // A document the drive names but that is not installed is shown greyed,
    // so that the submenu never opens empty without saying why.
    for (const MyAnsiString& name : missing)
        RelevantDocsMenu->addAction(ToQt(name + " (not installed)"))->setEnabled(false);
    RelevantDocs->setEnabled(listed);
}

void TTreeAppForm::HelpClick(const MyAnsiString& Caption) {
    const MyAnsiString file = SearchFileWithName(ManualsDir(), Caption);
    if (file.empty())
        ShowErrorMessage("File with name: " + Caption + " not found!");
    else if (!ShellServices().OpenDocument(file))
        ShowErrorMessage("The document " + DisplayPath(file) +
                         " could not be opened: no program is registered to show it. Please open it with a PDF viewer.");
}

void TTreeAppForm::MotionCmdListDoc() {
    TDevice* d = GlobalDevice();
    if (!d || !d->FindService<TParameterService>("ParameterService") || !ShellStartHooks().CreateHtmlMotionCmdListDoc) {
        ShowMessage(LangText("HTML_Not_Available"));
        return;
    }
    const MyAnsiString file = MotionCmdListFile(FSettings.AppDataDir);
    try {
        ShellStartHooks().CreateHtmlMotionCmdListDoc(*d, file);
        OpenWrittenDocument(file);
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

void TTreeAppForm::ErrorListDoc(const TFirmwareLayer& Layer) {
    TDevice* d = GlobalDevice();
    if (!d || !d->FindService<TDeviceService>("ErrorsService") || !ShellStartHooks().CreateHtmlErrorListDoc) {
        ShowMessage(LangText("HTML_Not_Available"));
        return;
    }
    auto* params = d->FindService<TParameterService>("ParameterService");
    MyAnsiString tree;
    try {
        if (TParameter* p = params ? params->FindParameter(Layer.TreeNameUPID) : nullptr)
            tree = p->GetStrValue();
    } catch (const std::exception&) {
        // a name not read yet counts as none
    }
    const std::optional<MyAnsiString> file = ErrorListFile(FSettings.AppDataDir, Layer, params != nullptr, tree);
    if (!file)
        return;
    try {
        ShellStartHooks().CreateHtmlErrorListDoc(*d, *file, Layer.Bit);
        OpenWrittenDocument(*file);
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

void TTreeAppForm::ParameterTreeDoc(const TFirmwareLayer& Layer) {
    TDevice* d = GlobalDevice();
    auto* params = d ? d->FindService<TParameterService>("ParameterService") : nullptr;
    if (!params) {
        ShowMessage(LangText("HTML_Not_Available"));
        return;
    }
    MyAnsiString tree;
    try {
        if (TParameter* p = params->FindParameter(Layer.TreeNameUPID))
            tree = p->GetStrValue();
    } catch (const std::exception&) {
        // a name not read yet counts as none
    }
    try {
        // The writer makes the reference in its own turn and opens it.
        TParameterTreePrint& w = ParameterTreePrint();
        w.FDeviceName = d->Name();
        w.FIncludeRoot = false;
        w.FPermission = ReferencePermission(d->GetUserPermission());
        w.FFileName = StoredPathToRealPath(ReferenceFile(FSettings.AppDataDir, Layer, tree));
        w.FFirmwareLayers = Layer.Bit;
        w.Execute(5, nullptr);
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

void TTreeAppForm::FindExecute(bool ByCaption) {
    TDevice* d = GlobalDevice();
    if (!d)
        return;
    TTreeSearchContext c;
    c.Parameters = d->FindService<TParameterService>("ParameterService");
    c.Variables = d->FindService<TVariableService>("VariableService");
    if (!c.Parameters && !c.Variables)
        return;
    c.ModelCaption = d->GetModelCaption();
    c.Level = d->GetUserPermission();
    c.FilterDisabled = FSettings.RelParFilterMode == "Disabled";
    c.Hex = FSettings.UPIDDispMode == "HEX";
    if (FCurrentEntry)
        c.CurrentData = FCurrentEntry->Model().Data();
    TSearchParForm& dlg = SearchParForm();
    (ByCaption ? dlg.CapTypeChk : dlg.UPIDTypeChk)->setChecked(true);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    TWindowSearchUI ui(*this);
    try {
        if (dlg.CapTypeChk->isChecked())
            FindByCaption(c, dlg.FCaption, ui);
        else
            FindByUPID(c, dlg.FUPID, ui);
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

TDevice* TTreeAppForm::GlobalDevice() const {
    TDeviceManager* devices = DeviceManager();
    if (FDeviceName.empty() || !devices || !devices->DeviceExists(FDeviceName))
        return nullptr;
    return &devices->GetDevice(FDeviceName);
}

void TTreeAppForm::ShowEntry(TEntryItem* Entry) {
    if (FCurrentEntry)
        HideCurrentEntry();
    FCurrentEntry = Entry;
    if (!Entry) {
        DeviceCbo->setCurrentIndex(-1);
        return;
    }
    ShowView(Entry->Selected());
    FDeviceName = GetStrVar("DeviceName");
    TDevice* d = GlobalDevice();
    if (!d) {
        FDeviceName.clear();
        DeviceCbo->setCurrentIndex(-1);
        return;
    }
    DeviceCbo->setCurrentIndex(DeviceCbo->findText(ToQt(d->Model().Caption()), Qt::MatchExactly));
    FStatusConnected = d->FindService<TStatusService>("StatusService") != nullptr;
}

void TTreeAppForm::HideCurrentEntry() {
    if (FCurrentView)
        HideCurrentView();
    FStatusConnected = false;
    FDeviceName.clear();
    FCurrentEntry = nullptr;
}

void TTreeAppForm::ShowView(int Index) {
    if (!FCurrentEntry)
        return;
    if (FCurrentView)
        HideCurrentView();
    FCurrentEntry->SetSelected(Index);
    TApplicationViewFactory* factory = FCurrentEntry->Model().View();
    if (!factory || Index < 0 || Index >= FCurrentEntry->GetContextCount()) {
        Panel->hide();
        return;
    }
    Panel->show();
    FViewDeferred = FDeferView;
    FDeferView = false;
    if (FViewDeferred)
        return;
    TApplicationView& view = factory->CreateView();
    view.Initialize(FCurrentEntry->TakeContext());
    FCurrentView = &view;
    StatusBar1->setVisible(view.StatusBar() == nullptr);
    view.ShowView(FCurrentEntry, FPanelControl.get(), FTopControl.get(), FBottomControl.get(),
                  [this](const MyAnsiString& Name, MyAnsiString& Value) { Value = GetStrVar(Name); });
}

void TTreeAppForm::ShowDeferredView() {
    if (!FViewDeferred)
        return;
    FViewDeferred = false;
    if (FCurrentEntry && !FCurrentView)
        ShowView(FCurrentEntry->Selected());
}

void TTreeAppForm::HideCurrentView() {
    TApplicationView* view = FCurrentView;
    FCurrentView = nullptr;
    if (!view)
        return;
    view->HideView();
    std::unique_ptr<TObject> context = view->Release();
    if (FCurrentEntry)
        FCurrentEntry->SetContext(std::move(context));
    StatusBar1->show();
}

// ------------------------------------------------------------------ drive selector

void TTreeAppForm::DevManUpdate() {
    TDeviceManager* devices = DeviceManager();
    if (!devices || !FEntryManager)
        return;
    const int oldIndex = DeviceCbo->currentIndex();
    const int oldCount = DeviceCbo->count();
    const std::vector<TSelectorEntry> entries = SelectorEntries(*devices);
    FSelecting = true;
    DeviceCbo->clear();
    for (const TSelectorEntry& e : entries)
        DeviceCbo->addItem(ToQt(e.Caption));
    const int index = SelectorIndexAfterUpdate(oldIndex, oldCount, static_cast<int>(entries.size()),
                                               devices->Provider().UpdateRequested() || oldCount != DeviceCbo->count());
    DeviceCbo->setCurrentIndex(index);
    FSelecting = false;
    SetPathStr(SelectorPath(entries, index));
    UpdateDriveNotice();
}

void TTreeAppForm::DeviceCboChange(int Index) {
    if (FSelecting || Index < 0)
        return;
    SetPathStr(SwitchDrivePath(PathStr(), FromQt(DeviceCbo->itemText(Index))));
}

void TTreeAppForm::GoToPage(const char* Suffix) {
    TDevice* d = GlobalDevice();
    if (!d)
        return;
    const MyAnsiString path = "Project:\\\\" + d->Model().Caption() + Suffix;
    SetPathStr(path);
    // A page hidden from the drive's user cannot be reached: the window
    // stops above it, and says why.
    if (PathStr() != path)
        ShowMessage("The page " + MyAnsiString(Suffix + 1) + " is not available to the user " +
                    d->GetStrVar("UserName") + ".");
}

// ------------------------------------------------------------------ actions

TTreeAppState TTreeAppForm::State() const {
    TTreeAppState s;
    s.CanScan = CanScan && CanScan();
    s.UpdateCheckReady = UpdateCheckReady && UpdateCheckReady();
    s.FirstNodeSelected = !FTree->Selected() || FTree->Selected() == FTree->GetFirstNode();
    s.HasPreviousPath = FEntryManager && !FEntryManager->PreviousPath().empty();
    if (TDeviceManager* devices = DeviceManager())
        for (int i = 0; i < devices->GetDeviceCount(); ++i)
            if (devices->GetDeviceAtIndex(i).DeviceType() == dtOnline)
                s.OnlineDeviceExists = true;
    TDevice* d = GlobalDevice();
    if (!d)
        return s;
    s.HasDrive = true;
    s.Connected = FStatusConnected;
    if (auto* status = d->FindService<TStatusService>("StatusService"))
        s.Online = status->GetOnline();
    s.DeviceOnline = d->DeviceType() == dtOnline;
    s.ConnectionLost = d->DeviceType() == dtConnectionLost;
    s.DeviceStarted = d->State() == dstStarted;
    s.Level = d->GetUserPermission();
    auto* modules = d->FindService<TModuleService>("ModuleService");
    for (const char* name : {"ParameterService", "ErrorsService", "ControlPanelService", "VariableService", "CurveService",
                             "CommandTableService", "StatusService", "OsciService", "MessagesService"})
        if (d->FindService<TDeviceService>(name)) {
            s.Services.insert(name);
            if (modules && modules->IsServiceActive(name, true))
                s.ActiveServices.insert(name);
        }
    if (auto* table = dynamic_cast<TCommandTableSaveCheck*>(d->FindService<TDeviceService>("CommandTableService")))
        s.CommandTableEnabled = table->GetEnabled();
    s.PortName = d->GetStrVar("PortName");
    if (auto* parameters = d->FindService<TParameterService>("ParameterService")) {
        try {
            if (TParameter* p = parameters->FindParameter(0x0561))
                s.Upid0561 = p->GetIntValue();
            if (TParameter* p = parameters->FindParameter(0x0CCA))
                s.Upid0CCA = p->GetIntValue() != 0;
        } catch (const std::exception&) {
            // a value not read yet counts as absent
        }
    }
    return s;
}

void TTreeAppForm::UpdateActions() {
    const TTreeAppState s = State();
    UpdateConnectionLostNotice();
    for (const TTreeActionDef& d : TreeActions()) {
        QAction* a = Action(d.Action);
        TWindowAction& v = FViewActions[static_cast<std::size_t>(d.Action)];
        bool handled = false;
        if (FCurrentView && d.Tag != 0) {
            v.Enabled = false;
            FCurrentView->ActionUpdate(&v, handled);
        }
        if (handled) {
            a->setEnabled(v.Enabled);
            continue;
        }
        const TActionRule r = ActionRule(d.Action, s);
        a->setVisible(r.Visible);
        a->setEnabled(d.Built && r.Enabled);
    }
    // The stop action's picture follows the firmware: 52 running, 143 stopped.
    bool running = false;
    if (TDevice* d = GlobalDevice())
        if (auto* status = d->FindService<TStatusService>("StatusService"))
            running = status->GetRunning();
    const int stopImage = running ? imgFirmwareStop : imgFirmwareStopped;
    if (Action(A::Stop)->property("imageIndex").toInt() != stopImage) {
        Action(A::Stop)->setProperty("imageIndex", stopImage);
        Action(A::Stop)->setIcon(ProgramImage(stopImage));
    }
    Action(A::UPIDDispModeDec)->setChecked(FSettings.UPIDDispMode == "DEC");
    Action(A::UPIDDispModeHex)->setChecked(FSettings.UPIDDispMode == "HEX");
    Action(A::RawDataDispModeDec)->setChecked(FSettings.RawDataDispMode == "DEC");
    Action(A::RawDataDispModeHex)->setChecked(FSettings.RawDataDispMode == "HEX");
    const TUnitSystem units = UnitManager().GetUnitSystem();
    Action(A::SetMetric)->setChecked(units == usMetric);
    Action(A::SetSI)->setChecked(units == usSI);
    Action(A::SetEnglish)->setChecked(units == usEnglish);
    Action(A::RelParFilterEnabled)->setChecked(FSettings.RelParFilterMode == "Enabled");
    Action(A::RelParFilterDisabled)->setChecked(FSettings.RelParFilterMode == "Disabled");
}

void TTreeAppForm::UpdateConnectionLostNotice() {
    std::vector<MyAnsiString> lost;
    if (TDeviceManager* devices = DeviceManager())
        for (int i = 0; i < devices->GetDeviceCount(); ++i) {
            TDevice& d = devices->GetDeviceAtIndex(i);
            if (d.DeviceType() == dtConnectionLost)
                lost.push_back(d.DisplayName());
        }
    const QString text = ToQt(ConnectionLostNotice(lost));
    if (ConnectionLostLbl->text() != text)
        ConnectionLostLbl->setText(text);
    ConnectionLostLbl->setVisible(!text.isEmpty());
}

void TTreeAppForm::Execute(A Id) {
    TWindowAction& v = FViewActions[static_cast<std::size_t>(Id)];
    if (FCurrentView && v.Tag != 0) {
        bool handled = false;
        FCurrentView->ActionExecute(&v, handled);
        if (handled)
            return;
    }
    const TTreeActionDef& d = TreeActionDef(Id);
    if (*d.PageSuffix) {
        GoToPage(d.PageSuffix);
        return;
    }
    switch (Id) {
    case A::Login:
        if (OnLogin)
            OnLogin();
        break;
    case A::NewCommander:
        if (OnNewCommander)
            OnNewCommander();
        break;
    case A::CreateOffline:
        if (OnCreateDevice)
            OnCreateDevice(Shift() ? "VelkorCreateOfflineOldRel" : "VelkorCreateOffline");
        break;
    case A::Scanning: ShellServices().StartScanning(); break;
    case A::ETHScanning: ShellServices().StartETHScanning(); break;
    case A::Logout: Logout(); break;
    case A::Reboot:
    case A::Stop:
    case A::Blink:
    case A::GoOffline: AskAndDo(Id); break;
    case A::DownloadSoftware: DownloadFile(true); break;
    case A::DownloadConfiguration: DownloadFile(false); break;
    case A::InstallFirmware: InstallFirmware(); break;
    case A::SwitchUser: SwitchUserDialog(); break;
    case A::Import: ImportConfiguration(); break;
    case A::Export: ExportConfiguration(); break;
    case A::MotorWizard: MotorWizard(); break;
    case A::SaveWorkSpace: SaveWorkSpaceFile(); break;
    case A::OpenWorkSpace: OpenWorkSpaceFile(); break;
    case A::ExportRawData: ExportRawDataFile(); break;
    case A::CreateUPIDList: CreateUPIDListFile(); break;
    case A::SaveParameter: SaveParameterList(true); break;
    case A::SaveParameterChanges: SaveParameterList(false); break;
    case A::FindUPID:
    case A::FindCaption: FindExecute(Id == A::FindCaption); break;
    case A::SaveImage:
    case A::LoadImage: FlashImage(Id == A::SaveImage); break;
    case A::InstallAndRestore: InstallAndRestore(); break;
    case A::CheckForUpdates:
        if (OnCheckForUpdates)
            OnCheckForUpdates();
        break;
    case A::About:
        if (OnAbout)
            OnAbout();
        break;
    case A::Exit: close(); break;
    case A::Up:
        if (FEntryManager)
            FEntryManager->GoBackSelect();
        break;
    case A::Toggle:
        if (FEntryManager && !FEntryManager->PreviousPath().empty())
            SetPathStr(FEntryManager->PreviousPath());
        break;
    case A::HideTree: {
        const bool hide = LeftPanel->isVisible();
        LeftPanel->setVisible(!hide);
        UpdateMenuLanguage(); // its caption says what it does next
        break;
    }
    case A::UPIDDispModeDec: FSettings.UPIDDispMode = "DEC"; break;
    case A::UPIDDispModeHex: FSettings.UPIDDispMode = "HEX"; break;
    case A::RawDataDispModeDec: FSettings.RawDataDispMode = "DEC"; break;
    case A::RawDataDispModeHex: FSettings.RawDataDispMode = "HEX"; break;
    case A::SetMetric: UnitManager().SetUnitSystem(usMetric); break;
    case A::SetSI: UnitManager().SetUnitSystem(usSI); break;
    case A::SetEnglish: UnitManager().SetUnitSystem(usEnglish); break;
    case A::RelParFilterEnabled:
    case A::RelParFilterDisabled: {
        FSettings.RelParFilterMode = Id == A::RelParFilterEnabled ? "Enabled" : "Disabled";
        if (TDeviceManager* devices = DeviceManager())
            for (int i = 0; i < devices->GetDeviceCount(); ++i)
                if (auto* p = devices->GetDeviceAtIndex(i).FindService<TParameterService>("ParameterService"))
                    p->UpdateVisibility();
        break;
    }
    case A::ExitWarningShow: FSettings.ExitProgramWarning = 1; break;
    case A::ExitWarningHide: FSettings.ExitProgramWarning = 0; break;
    case A::CheckByStart: FSettings.AutoCheckForUpdates = FSettings.AutoCheckForUpdates == 0 ? 1 : 0; break;
    case A::HomePage: OpenHomePage(FSettings.CompanyInfoStr("HomePage")); break;
    case A::ShowCanManager:
        for (int i = 0; i < FViews.Count(); ++i)
            if (FViews.Item(i).Caption.find("CAN") != MyAnsiString::npos)
                FViews.MenuClick(i);
        break;
    case A::ObjectInspector: ShowPropertyInspector(); break;
    default: break; // built by the drive, file and search commands
    }
    UpdateActions();
}

// ------------------------------------------------------------------ drive actions

bool TTreeAppForm::Shift() const {
    if (ShiftHeld)
        return ShiftHeld();
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

namespace {

// The shutdown of a drive logged out: its services are gone, the device goes.
void LogoutResponse(TDevice& Device) {
    TDeviceManager* m = DeviceManager();
    if (!m)
        return;
    if (m->DeviceExists(Device.Name()) && &m->GetDevice(Device.Name()) == &Device)
        m->DestroyDevice(Device);
    m->ModelManager().EndOfUpdate();
}

} // namespace

void TTreeAppForm::Logout() {
    TDevice* d = GlobalDevice();
    if (!d)
        return;
    if (!FStatusConnected) {
        if (d->GetUserPermission() == 15)
            LogInfo("Status Client is not connected!");
        return;
    }
    TDeviceManager* m = DeviceManager();
    // Work of the drive that exists nowhere else goes only when the user
    // says so; No keeps the drive logged in.
    if (const MyAnsiString q = LogoutLossQuestion(*d); !q.empty()) {
        const MyAnsiString name = d->Name();
        if (MessageDlg(q, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
            return;
        // The drive may have gone while the question was open.
        d = GlobalDevice();
        if (!d || d->Name() != name || !m || !m->DeviceExists(name) || !FStatusConnected ||
            (d->State() != dstStarted && d->State() != dstError))
            return;
    }
    // The drive's view goes first: the tree, which would take it away, is
    // refreshed only after the drive and its services are gone.
    HideCurrentEntry();
    m->ModelManager().BeginUpdate();
    d->ShutDownServices([](TDevice& D) { LogoutResponse(D); });
}

void TTreeAppForm::DeviceResponse(TDevice& Device) {
    LogoutResponse(Device);
}

void TTreeAppForm::AskAndDo(TTreeAction Id) {
    TDevice* d = GlobalDevice();
    auto* status = d && FStatusConnected ? d->FindService<TStatusService>("StatusService") : nullptr;
    if (!status)
        return;
    // With several drives logged in the question names the one it acts on;
    // a reboot and a stop always do (they end the drive's work).
    TDeviceManager* m = DeviceManager();
    const MyAnsiString label = DriveNameAndPlace(*d);
    const MyAnsiString drive = m && m->GetDeviceCount() > 1 ? label : MyAnsiString();
    auto ask = [&drive](const MyAnsiString& Question, const MyAnsiString& Of) {
        const MyAnsiString text = drive.empty() ? Question + "?" : Question + " " + Of + drive + "?";
        return AskCautiously(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) == mrYes;
    };
    switch (Id) {
    case A::GoOffline:
        if (ask("Do you really want to go offline", "with "))
            status->GoOffline();
        break;
    case A::Reboot:
        if (status->GetOnline() &&
            AskCautiously("Do you really want to reboot the drive " + label + "?", TMsgDlgType::mtWarning,
                          {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) == mrYes)
            status->ResetDevice();
        break;
    case A::Stop:
        if (!status->GetOnline())
            break;
        if (!status->GetRunning() ||
            AskCautiously("Do you really want to stop the firmware of " + label + "?", TMsgDlgType::mtWarning,
                          {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}) == mrYes)
            status->StopDevice();
        break;
    case A::Blink:
        if (status->GetOnline())
            status->BlinkDevice();
        break;
    default: break;
    }
}

void TTreeAppForm::DownloadFile(bool Software) {
    const bool debug = Shift();
    TDevice* d = GlobalDevice();
    auto* status = d ? d->FindService<TStatusService>("StatusService") : nullptr;
    if (!status)
        return;
    TOpenDialogRequest r;
    if (Software) {
        r.Filter = "H86 file (*.h86)|*.h86|E86 file (*.e86)|*.e86|HX2 file (*.hx2)|*.hx2|HX3 file (*.hx3)|*.hx3"
                   "|GR2 file (*.gr2)|*.gr2|GR3 file (*.gr3)|*.gr3";
        r.DefaultExt = "h86";
        // Where the last firmware came from, at first the firmware folder
        // beside the program (not the folder another dialog left).
        r.InitialDir = FFirmwareDir.empty() ? FSettings.WorkDir + "Firmware" : FFirmwareDir;
    } else {
        r.Filter = "GR3 file (*.GR3)|*.GR3";
        r.DefaultExt = "GR3";
        r.InitialDir = FSettings.WorkDir + "Configurations\\GR3";
    }
    if (!ShellServices().OpenDialog(r))
        return;
    if (Software)
        FFirmwareDir = FolderPart(r.FileName);
    status->SetupDevice(r.FileName, debug);
}

void TTreeAppForm::FlashImage(bool Save) {
    const bool debug = Shift();
    TDevice* d = GlobalDevice();
    TStorageManager* storage = StorageManager();
    if (!d || !storage)
        return;
    try {
        if (Save)
            StartSaveImage(*storage, d->Name(), debug);
        else
            StartLoadImage(*storage, FSettings.WorkDir, d->Name(), debug);
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

void TTreeAppForm::InstallAndRestore() {
    TOpenDialogRequest r;
    r.Filter = "Configuration Backup (*.vkb)|*.vkb";
    r.InitialDir = FSettings.WorkDir + "Configurations\\VKB";
    if (!ShellServices().OpenDialog(r))
        return;
    try {
        TStorageManager* storage = StorageManager();
        if (!storage)
            return;
        TSLStorageObject* o = storage->GetObject(r.FileName);
        auto* backup = o ? dynamic_cast<TSLDictionary*>(o->GetData()) : nullptr;
        if (!backup)
            throw std::runtime_error("Configuration backup: no dictionary in " + DisplayPath(r.FileName));
        std::vector<MyAnsiString> found;
        const std::vector<MyAnsiString> names = BackupSoftwareNames(*backup);
        for (const MyAnsiString& n : names)
            for (const MyAnsiString& p : SearchFileLocation(FSettings.WorkDir + "Firmware", n))
                found.push_back(p);
        ShowMessage(std::to_string(names.size()) + " - " + std::to_string(found.size()));
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

void TTreeAppForm::InstallFirmware() {
    const bool debug = Shift();
    TOpenDialogRequest r;
    r.Filter = "Script (*.sct)|*.sct";
    r.InitialDir = FSettings.WorkDir + "Firmware";
    if (!ShellServices().OpenDialog(r))
        return;
    std::error_code ec;
    std::filesystem::current_path(StoredPathToRealPath(r.FileName).parent_path(), ec);
    if (OnRunFirmwareScript)
        OnRunFirmwareScript(r.FileName, debug);
}

void TTreeAppForm::ImportConfiguration() {
    TDevice* d = GlobalDevice();
    auto* modules = d ? d->FindService<TModuleService>("ModuleService") : nullptr;
    if (!modules)
        return;
    TOpenDialogRequest r;
    r.Filter = "Configuration (*.vkc)|*.vkc|All files (*.*)|*.*";
    if (!ShellServices().OpenDialog(r))
        return;
    TConfigTransfer& t = modules->ConfigTransfer();
    t.FFileName = r.FileName;
    FSettings.OpenSaveConfigDir = FolderPart(r.FileName);
    t.FResponseEvent = [] {};
    if (d->GetUserPermission() == 1)
        t.LoadAll();
    else
        t.Load();
}

void TTreeAppForm::ExportConfiguration() {
    TDevice* d = GlobalDevice();
    auto* modules = d ? d->FindService<TModuleService>("ModuleService") : nullptr;
    if (!modules)
        return;
    TSaveDialogRequest r;
    r.Filter = "Configuration (*.vkc)|*.vkc";
    r.DefaultExt = ".vkc";
    // Proposed in the folder of the last configuration, named after the drive
    // as the user knows it (its caption, not the program's internal name).
    r.FileName = ProposedDriveFile(*d, ".vkc");
    if (!ShellServices().SaveDialog(r))
        return;
    TConfigTransfer& t = modules->ConfigTransfer();
    if (t.ExecuteCommand() != ecIdle)
        return;
    t.FFileName = r.FileName;
    // The export ends in its own time: once it has written the file, the user
    // learns where it went (a cancelled or failed one says so itself).
    const std::filesystem::path real = StoredPathToRealPath(r.FileName);
    std::error_code ec;
    const auto before = std::filesystem::last_write_time(real, ec);
    const bool existed = !ec;
    t.FResponseEvent = [real, before, existed, shown = DisplayPath(r.FileName)] {
        std::error_code e;
        const auto now = std::filesystem::last_write_time(real, e);
        if (!e && (!existed || now != before))
            ShowMessage("The configuration was saved to \"" + shown + "\".");
    };
    t.Save();
    FSettings.OpenSaveConfigDir = FolderPart(r.FileName);
}

void TTreeAppForm::SwitchUserDialog() {
    if (!FCurrentEntry || GetStrVar("DeviceName").empty())
        return;
    TDeviceManager* m = DeviceManager();
    const MyAnsiString name = GetStrVar("DeviceName");
    if (!m || !m->DeviceExists(name))
        return;
    TDevice& d = m->GetDevice(name);
    const MyAnsiString oldUser = d.GetStrVar("UserName");
    auto* parameters = d.FindService<TParameterService>("ParameterService");
    if (!parameters)
        return;
    TPasswordDlg dlg(this);
    dlg.setWindowTitle("Switch User");
    // With several drives in the project the box says which one it is for.
    const MyAnsiString forDrive = m->GetDeviceCount() > 1 ? "\nDrive: " + DriveNameAndPlace(d) : MyAnsiString();
    dlg.SetInfoMsg("Please give user name and password to switch!" + forDrive);
    // The password of a level as the drive keeps it: the parameter's text.
    auto drivePassword = [parameters](int32_t Upid, MyAnsiString& Out) {
        TParameter* p = parameters->FindParameter(Upid);
        if (!p)
            return false;
        try {
            TValueRec v;
            p->GetScaledValue(v, UnitManager().GetUnitSystem(), p->GetDisplayModeStr());
            Out = v.ValueStr;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (;;) {
        if (ExecModal(dlg) != QDialog::Accepted)
            return;
        const MyAnsiString user = UpperCaseText(dlg.GetUserName());
        const MyAnsiString password = dlg.GetPassword();
        bool ok = false;
        MyAnsiString expected;
        if (user == "DEVELOPER")
            ok = CompareMD5(MD5Value(password), ShellServices().pswDeveloper());
        else if (user == "SERVICE")
            ok = drivePassword(0x0CC5, expected) && expected == password;
        else if (user == "USER")
            ok = drivePassword(0x0CC0, expected) && expected == password;
        else if (user == "GUEST")
            ok = true;
        if (ok) {
            d.SetStrVar("UserName", user);
            break;
        }
        MessageDlg("Wrong user name or password!", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }
    if (d.GetStrVar("UserName") == oldUser)
        return;
    DevManUpdate();
    parameters->UpdateVisibility();
    if (TParameter* p = parameters->FindParameter(0x03E8)) {
        try {
            m->SetDeviceCaption(d.Name(), p->GetStrValue());
        } catch (const std::exception&) {
            // a caption not read stays as it is
        }
    }
    for (int i = 0; i < d.GetServiceCount(); ++i) {
        TDeviceService& s = d.GetServiceWithIndex(i);
        if (s.FModel)
            s.FModel->SetVisible(s.GetNodeVisibleForUser());
    }
    if (auto* variables = d.FindService<TVariableService>("VariableService")) {
        if (variables->FModel && variables->FModel->GetVisible()) {
            const uint8_t mask = variables->GetPermissionRead();
            for (int i = 0; i < variables->DirCount(); ++i) {
                TDirItem& dir = variables->GetDirItem(i);
                dir.Model().SetVisible((mask & dir.Permission()) != 0);
            }
        }
    }
}

void TTreeAppForm::MotorWizard() {
    TDevice* d = GlobalDevice();
    if (d && ShellStartHooks().MotorWizard)
        ShellStartHooks().MotorWizard(*d);
}

void TTreeAppForm::DropFiles(const QStringList& Files) {
    if (Files.size() == 1) {
        const MyAnsiString file = FromQt(Files.front());
        if (file.size() >= 4 && UpperCaseText(file.substr(file.size() - 4)) == ".VKC" && OnDropConfiguration) {
            try {
                OnDropConfiguration(RealPathToStored(std::filesystem::path(file)));
            } catch (const std::exception& E) {
                ShowErrorMessage(E.what());
            }
        }
    }
    MainTreeView->viewport()->update();
}

void TTreeAppForm::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->mimeData() && Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TTreeAppForm::dropEvent(QDropEvent* Event) {
    if (!Event->mimeData() || !Event->mimeData()->hasUrls())
        return;
    Event->acceptProposedAction();
    QStringList files;
    for (const QUrl& u : Event->mimeData()->urls())
        files << u.toLocalFile();
    DropFiles(files);
}

// ------------------------------------------------------------------ language

void TTreeAppForm::UpdateMenuLanguage() {
    const MyAnsiString lang = FSettings.InfoSysLang;
    for (QAction* a : FLanguageAnchor->Actions()) {
        MyAnsiString caption = FromQt(a->text());
        std::erase(caption, '&');
        // "&1 English": the list's numbering goes before the caption.
        const std::size_t blank = caption.find(' ');
        if (blank != MyAnsiString::npos && blank > 0 && caption[0] >= '0' && caption[0] <= '9')
            caption = caption.substr(blank + 1);
        a->setCheckable(true);
        a->setChecked(caption == lang);
    }
    auto LangOf = [&lang](const char* Key) { return LanguageManager().Get(Key, lang); };
    // The whole window follows the language: every menu and command takes
    // its text in the chosen language, and where the language file has none,
    // its English one (never the text of the language chosen before).
    auto text = [&LangOf](const char* Key, const char* English) {
        const MyAnsiString t = LangOf(Key);
        return t.empty() ? QString::fromLatin1(English) : ToQt(t);
    };
    const struct {
        QMenu* Menu;
        const char* Key;
        const char* English;
    } menus[] = {
        {FileMenu, "MenuCap_File", "&File"},
        {SearchMenu, "MenuCap_Search", "Search"},
        {DriveMenu, "MenuCap_Drive", "&Drive"},
        {DownloadMenu, "MenuCap_Download", "Download"},
        {ServicesMenu, "MenuCap_Services", "&Services"},
        {OptionsMenu, "MenuCap_Options", "&Options"},
        {UnitSystemMenu, "MenuCap_Unit_System", "Unit &System"},
        {RelParFilterMenu, "MenuCap_Relevant_Parameter_Filter", "Relevant Parameter Filter"},
        {ExitWarningMenu, "MenuCap_Exit_Warning", "Exit Warning"},
        {WindowMenu, "MenuCap_Window", "&Window"},
        {ToolsMenu, "MenuCap_Tools", "&Tools"},
        {ManualsMenu, "MenuCap_Manuals", "&Manuals"},
        {ParamDocMenu, "MenuCap_Parameters_And_Variables", "Parameters and Variables"},
        {ErrorsDocMenu, "MenuCap_Error_Lists", "Errors"},
        {RelevantDocsMenu, "MenuCap_RelevantDocs", "Relevant Documents"},
        {AllDocsMenu, "MenuCap_AllDocs", "All Documents"},
        {HelpMenu, "MenuCap_Help", "&Help"},
        {NewMenu, "MenuCap_New", "New"},
        {LanguageMenu, "MenuCap_Language", "Language"},
        {UPIDDispModeMenu, "MenuCap_UPID_Display_Mode", "UPID Display Mode"},
        {RawDataDispModeMenu, "MenuCap_Raw_Data_Display_Mode", "Raw Data Display Mode"},
    };
    for (const auto& m : menus)
        m.Menu->setTitle(text(m.Key, m.English));
    MotionCmdsDoc->setText(text("MenuCap_Motion_Commands", "Motion Commands"));
    // Actions whose caption is a language text take it even when empty.
    for (A id : {A::Login, A::InstallFirmware, A::Logout, A::Exit, A::CreateOffline})
        Action(id)->setText(ToQt(LangOf(TreeActionDef(id).LanguageKey)));
    for (const TTreeActionDef& d : TreeActions()) {
        if (!*d.LanguageKey || d.Action == A::Login || d.Action == A::InstallFirmware || d.Action == A::Logout ||
            d.Action == A::Exit || d.Action == A::CreateOffline)
            continue;
        if (d.Action == A::HideTree && LeftPanel->isHidden())
            Action(d.Action)->setText(text("MenuCap_Show_Tree", "Show Tree"));
        else
            Action(d.Action)->setText(text(d.LanguageKey, d.Caption));
    }
    Action(A::Export)->setToolTip(text("MenuHint_Export", "Export Configuration"));
    Action(A::About)->setText(ToQt(LangOf("MenuCap_About") + " " + FSettings.ProductInfoStr("ProgramName")));
}

// ------------------------------------------------------------------ activation and closing

void TTreeAppForm::Activate(bool Active) {
    if (Active == FActive)
        return;
    if (Active)
        FillAllDocuments();
    // The shared entries are in the menus of the active window only.
    HoldMenuLists(Active);
    FActive = Active;
    if (Active)
        UpdateMenuLanguage();
}

void TTreeAppForm::HoldMenuLists(bool Hold) {
    TMenuList* lists[] = {&FWindows, &FViews, &FLanguages};
    TQtMenuAnchor* anchors[] = {FWindowAnchor.get(), FViewAnchor.get(), FLanguageAnchor.get()};
    for (int i = 0; i < 3; ++i) {
        TMenuAnchor* holder = lists[i]->ActiveMenu();
        if (!Hold) {
            if (holder == anchors[i])
                lists[i]->MenuListRequest(anchors[i], false);
            continue;
        }
        // Taken over, also when the window that held them has not heard of
        // its deactivation yet.
        if (holder == anchors[i])
            continue;
        if (holder)
            lists[i]->MenuListRequest(holder, false);
        lists[i]->MenuListRequest(anchors[i], true);
    }
}

void TTreeAppForm::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::ActivationChange)
        Activate(isActiveWindow());
    // The desktop's colours changed (a dark theme chosen, say).
    if (Event->type() == QEvent::PaletteChange && ConnectionLostLbl)
        ColourNotice(*ConnectionLostLbl, palette());
    if (Event->type() == QEvent::PaletteChange && MessageNotice)
        ColourNotice(*MessageNotice, palette(), MessageNoticeTint);
    if (Event->type() == QEvent::PaletteChange && DriveNotice)
        ColourNotice(*DriveNotice, palette(), MessageNoticeTint);
    QMainWindow::changeEvent(Event);
}

void TTreeAppForm::setVisible(bool Visible) {
    if (Visible && !isVisible()) {
        UpdateMenuLanguage();
        // The drive selector lists the drives open now: a window opened
        // while drives exist hears of none until the next change.
        DevManUpdate();
        UpdateActions();
    }
    QMainWindow::setVisible(Visible);
}

void TTreeAppForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (Event->spontaneous()) {
        UpdateMenuLanguage();
        UpdateActions();
    }
}

void TTreeAppForm::paintEvent(QPaintEvent* Event) {
    QMainWindow::paintEvent(Event);
    FDeferView = false;
    if (FViewDeferred)
        QTimer::singleShot(0, this, [this] { ShowDeferredView(); });
    if (!FPainted) {
        FPainted = true;
        QTimer::singleShot(0, this, [this] {
            if (FThemePicturesLater)
                SetThemePictures();
            if (const std::function<void()> call = std::move(OnFirstFrame)) {
                OnFirstFrame = nullptr;
                call();
            }
        });
    }
}

void TTreeAppForm::closeEvent(QCloseEvent* Event) {
    if (FClosing) {
        Event->accept();
        return;
    }
    TDeviceManager* devices = DeviceManager();
    const bool last = !CommanderCount || CommanderCount() <= 1;
    // The last window ends the program, which logs every drive out: work
    // that exists nowhere else is named first (Yes also stands for the
    // exit warning), No keeps the window and the drives.
    const MyAnsiString loss = last && devices ? ExitLossQuestion(*devices) : MyAnsiString();
    if (!loss.empty()) {
        if (MessageDlg(loss, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
            Event->ignore();
            return;
        }
    } else if (last && devices && devices->GetDeviceCount() > 0 && FSettings.ExitProgramWarning == 1 &&
               MessageDlg("Are you sure you want to close this window?", TMsgDlgType::mtConfirmation,
                          {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
        Event->ignore();
        return;
    }
    if (FClosing) { // closed while the question was open
        Event->accept();
        return;
    }
    Event->accept();
    FClosing = true;
    FIdle->stop();
    Activate(false);
    HideCurrentEntry();
    if (OnAppFormClose)
        OnAppFormClose(*this);
}

namespace {

// A notice above the docked views, below those made before it: a label of
// plain text the user may select (and copy a name from), and a button that
// closes it (connected by the caller).
QWidget* NewNotice(QWidget& Panel, const QPalette& Window, const QString& Name, QLabel*& Label, QToolButton*& CloseBtn) {
    auto* notice = new QWidget(Panel.parentWidget());
    notice->setObjectName(Name);
    notice->setAutoFillBackground(true);
    ColourNotice(*notice, Window, MessageNoticeTint);
    auto* layout = new QHBoxLayout(notice);
    layout->setContentsMargins(4, 4, 4, 4);
    Label = new QLabel(notice);
    Label->setObjectName(Name + QStringLiteral("Lbl"));
    Label->setTextFormat(Qt::PlainText);
    Label->setWordWrap(true);
    Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CloseBtn = new QToolButton(notice);
    CloseBtn->setObjectName(Name + QStringLiteral("CloseBtn"));
    CloseBtn->setAutoRaise(true);
    CloseBtn->setIcon(notice->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    CloseBtn->setToolTip(QStringLiteral("Close"));
    CloseBtn->setAccessibleName(QStringLiteral("Close"));
    layout->addWidget(Label, 1);
    layout->addWidget(CloseBtn, 0, Qt::AlignTop);
    auto* right = static_cast<QVBoxLayout*>(Panel.parentWidget()->layout());
    right->insertWidget(right->indexOf(&Panel), notice);
    return notice;
}

} // namespace

void TTreeAppForm::ShowMessageLines(const MyAnsiString& Heading, const std::vector<MyAnsiString>& Lines) {
    if (Lines.empty()) {
        if (MessageNotice)
            MessageNotice->hide();
        return;
    }
    if (!MessageNotice) {
        // Made when first needed: most starts never show it. Below the
        // notice of a drive that does not answer, above the views.
        MessageNotice =
            NewNotice(*Panel, palette(), QStringLiteral("MessageNotice"), MessageNoticeLbl, MessageNoticeCloseBtn);
        connect(MessageNoticeCloseBtn, &QToolButton::clicked, MessageNotice, &QWidget::hide);
    }
    QString all = ToQt(Heading);
    for (const MyAnsiString& l : Lines)
        all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + QChar(0x2022) + QChar(' ') + ToQt(l);
    MessageNoticeLbl->setText(all);
    MessageNotice->show();
}

void TTreeAppForm::ShowDriveNotice(const MyAnsiString& Drive, const MyAnsiString& Text) {
    auto at = std::find_if(FDriveNotices.begin(), FDriveNotices.end(),
                           [&Drive](const auto& N) { return N.first == Drive; });
    if (at != FDriveNotices.end())
        at->second = Text;
    else
        FDriveNotices.emplace_back(Drive, Text);
    if (!DriveNotice) {
        // Made when first needed: a sound link never shows it.
        DriveNotice = NewNotice(*Panel, palette(), QStringLiteral("DriveNotice"), DriveNoticeLbl, DriveNoticeCloseBtn);
        connect(DriveNoticeCloseBtn, &QToolButton::clicked, this, [this] {
            FDriveNotices.clear();
            DriveNotice->hide();
        });
    }
    UpdateDriveNotice();
}

void TTreeAppForm::UpdateDriveNotice() {
    if (!DriveNotice)
        return;
    // A drive that is gone takes its notice along.
    TDeviceManager* devices = DeviceManager();
    std::erase_if(FDriveNotices, [devices](const auto& N) { return !devices || !devices->DeviceExists(N.first); });
    QString all;
    for (const auto& n : FDriveNotices)
        all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + ToQt(n.second);
    if (DriveNoticeLbl->text() != all)
        DriveNoticeLbl->setText(all);
    DriveNotice->setVisible(!all.isEmpty());
}

} // namespace vo
