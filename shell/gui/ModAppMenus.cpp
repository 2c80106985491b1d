// The project tree window's commands as the user reaches them: the actions
// with their pictures, the menus, the toolbar, the tree's popup menu, the
// shared menu lists behind their anchors, and the texts of all of them in
// the chosen language.
#include "kernel/LanguageMan.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/TreeViewModel.h"
#include "shell/ShellSettings.h"
#include "shell/gui/ModApp.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QToolBar>

#include <algorithm>

namespace vo {

using A = TTreeAction;

namespace {

// The picture of each action of the window: an index of the shared image
// list for the pictures of this domain, else a standard icon by its
// freedesktop name. The Stop action's picture follows the firmware.
struct TActionPicture {
    TTreeAction Action;
    // Decides which of the two sources counts: from 0 up it is an image index and Theme is not
    // read.
    int Image; // -1: the theme icon
    // Must be set where Image is -1, because SetThemePictures passes it on without a test; null in
    // the other rows.
    const char* Theme;
};

// An action without a row, such as InstallAndRestore, simply gets no picture. The order of the
// rows has no meaning, as CreateActions and SetThemePictures look the action up by its id.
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
    // Read for buttons alone; Count is the filler for separators and the drive selector, so a
    // Button row has to name its action.
    TTreeAction Action = TTreeAction::Count;
};
// CreateToolBar walks the rows in order, so moving a row moves its button. There must be no second
// DriveSelector row: it would make another combo box and overwrite DeviceCbo, which points to a
// single one.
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
    // Null leaves the tool tip alone, and Qt then derives it from the action's caption.
    default: return nullptr;
    }
}

// A hidden entry that only marks where a menu list inserts its items.
QAction* ListPlaceholder(QMenu& Menu, const char* Name) {
    // The entry is found again by its address, not by its text, so it can stay empty. Being
    // invisible it takes no room, yet it keeps its place in the menu's list of actions.
    QAction* a = Menu.addAction(QString());
    a->setObjectName(Name);
    a->setVisible(false);
    return a;
}

} // namespace

// Deleting an action also takes it out of the menu. The actions have the menu as their parent,
// which would delete them too, so an anchor has to be destroyed before its menu.
TQtMenuAnchor::~TQtMenuAnchor() {
    for (QAction* a : FActions)
        delete a;
}

// Replaces the whole set of entries instead of comparing old and new: the previous ones are
// deleted first, and with Shown false nothing takes their place. A call with an unchanged list
// therefore gives the same menu again, without duplicates.
void TQtMenuAnchor::MenuListChanged(const TMenuList& List, bool Shown) {
    for (QAction* a : FActions)
        delete a;
    FActions.clear();
    if (!Shown)
        return;
    // Behind the anchor: before the action that follows it.
    const QList<QAction*> all = FMenu.actions();
    // The list of actions is taken after the old entries are deleted; otherwise the action behind
    // the anchor could be one of those. With the anchor at index 0 of 3, the entries go before the
    // action at index 1. If the anchor is last or not found, before is null and insertAction
    // appends.
    const qsizetype at = all.indexOf(&FAnchor);
    QAction* before = (at >= 0 && at + 1 < all.size()) ? all[at + 1] : nullptr;
    for (int i = 0; i < List.Count(); ++i) {
        auto* a = new QAction(ToQt(List.DisplayCaption(i)), &FMenu);
        if (!List.Item(i).Shortcut.empty())
            a->setShortcut(QKeySequence(ToQt(List.Item(i).Shortcut)));
        // The lambda keeps a reference to List and the position i, not the item itself. The list
        // has to outlive these actions, and after a change of its items they must be rebuilt here,
        // or a click would run whatever now stands at i.
        QObject::connect(a, &QAction::triggered, &FMenu, [&List, i] { List.MenuClick(i); });
        // Inserting each entry before the same action keeps the order of the list.
        FMenu.insertAction(before, a);
        FActions.push_back(a);
    }
}

// Makes one QAction per entry of TreeActions() and files it under its enum value, where Action(id)
// finds it. The menus, the toolbar and the popup are built from these objects, so this has to run
// before CreateMenus, CreateToolBar and CreateTreePopup. A click or shortcut ends in Execute with
// the action's id.
void TTreeAppForm::CreateActions() {
    for (const TTreeActionDef& d : TreeActions()) {
        auto* a = new QAction(d.Caption, this);
        a->setObjectName(d.Name);
        // An empty string means no shortcut; the pointer itself is read without a test, so a
        // definition must not leave it null.
        if (*d.Shortcut)
            a->setShortcut(QKeySequence(d.Shortcut));
        a->setProperty("tag", d.Tag);
        const A id = d.Action;
        connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
        FActions[static_cast<std::size_t>(id)] = a;
        // A parallel record under the same index, carrying the id and the tag without the Qt
        // object.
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
    // A new QPixmap has undefined content, so it has to be filled before it is shown.
    blank.fill(Qt::transparent);
    for (const TActionPicture& p : ActionPictures)
        if (p.Image >= 0)
            Action(p.Action)->setIcon(ProgramImage(p.Image));
        else if (FThemePicturesLater)
            Action(p.Action)->setIcon(QIcon(blank));
    // With the theme already read, the loop above has left the theme rows without a picture, and
    // they get it here at once. Otherwise they keep the blank one until SetThemePictures is
    // called.
    if (!FThemePicturesLater)
        SetThemePictures();
    for (const TTreeActionDef& d : TreeActions())
        if (const char* hint = ActionHint(d.Action))
            Action(d.Action)->setToolTip(hint);
    // These show a state as well as run a command. Qt flips the mark itself on a click, so the
    // handlers that run when a menu opens set the marks of the exit warning and the update check
    // again from the settings.
    for (A id : {A::UPIDDispModeDec, A::UPIDDispModeHex, A::RawDataDispModeDec, A::RawDataDispModeHex,
                 A::ExitWarningShow, A::ExitWarningHide, A::CheckByStart, A::SetMetric, A::SetSI, A::SetEnglish,
                 A::RelParFilterEnabled, A::RelParFilterDisabled})
        Action(id)->setCheckable(true);
    Action(A::Export)->setToolTip("Export Configuration");
    // Edit actions work on the focused field only.
    for (A id : {A::EditCut, A::EditCopy, A::EditPaste, A::EditDelete})
        Action(id)->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

// Serves both paths: called straight from CreateActions when the theme has been read, or
// afterwards to replace the blank pictures. The flag is cleared first, so the look-up is no longer
// pending.
void TTreeAppForm::SetThemePictures() {
    FThemePicturesLater = false;
    for (const TActionPicture& p : ActionPictures)
        if (p.Image < 0)
            Action(p.Action)->setIcon(ThemeIcon(p.Theme));
}

// Builds the menu bar from the actions made by CreateActions. An action placed in several menus or
// the toolbar is the same object, so its enabled state, check mark and text agree everywhere. The
// titles given here are the English ones; UpdateMenuLanguage replaces most of them and uses the
// menu pointers set here, so it can't run earlier.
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
    // A submenu is hidden through its menu action. The two save actions remain usable by other
    // means, as CreateActions has added them to the window itself.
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
    // The submenu is built in full and then hidden, so UpdateMenuLanguage can set its title
    // without asking whether it is there.
    UnitSystemMenu->menuAction()->setVisible(false);
    LanguageMenu = OptionsMenu->addMenu("Language");
    LanguageMenu->setObjectName("LanguageMenuItem");
    // Starts with the invisible placeholder alone; the languages are added behind it by
    // MenuListChanged. The anchor also lets UpdateMenuLanguage reach just these entries through
    // Actions().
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
    // The marks are read from the settings on each opening, so they are right even if the value
    // was changed elsewhere. Any value but 0 counts as showing the warning.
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
            // While the window is closing it must not take the shared lists again.
            if (!FClosing)
                HoldMenuLists(true);
        });

    ManualsMenu = menuBar()->addMenu("&Manuals");
    ManualsMenu->setObjectName("DocItem");
    ParamDocMenu = ManualsMenu->addMenu("Parameters and Variables");
    // The lambda keeps the address of layer, not a copy, so FirmwareLayers() has to return a list
    // that lives as long as the menu.
    for (const TFirmwareLayer& layer : FirmwareLayers()) {
        const MyAnsiString caption = MyAnsiString(layer.Name) + " Layer";
        connect(ParamDocMenu->addAction(ToQt(caption)), &QAction::triggered, this,
                [this, &layer] { ParameterTreeDoc(layer); });
    }
    ErrorsDocMenu = ManualsMenu->addMenu("Errors");
    // A layer with an empty DefaultErrorList gets no entry, so this submenu can be shorter than
    // the one for parameters. The caption follows the layer's bit: 2 gives "MC Layer", 4 gives
    // "Intf Layer", and the rest "Appl Layer".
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
    // The submenu's own action is kept, because enabling or greying it is what opens or bars the
    // submenu.
    RelevantDocs = RelevantDocsMenu->menuAction();
    AllDocsMenu = ManualsMenu->addMenu("All Documents");
    AllDocuments = AllDocsMenu->menuAction();
    RelevantDocs->setEnabled(false);
    // The filling hangs on the Manuals menu, not on the submenu: a greyed submenu can't be opened,
    // so its own signal would never come to enable it once a drive is connected.
    connect(ManualsMenu, &QMenu::aboutToShow, this, [this] { FillRelevantDocs(); });
    // Needs AllDocsMenu from above. Unlike the relevant documents, this list doesn't depend on the
    // drive, so it is not tied to the opening of the menu.
    FillAllDocuments();

    HelpMenu = menuBar()->addMenu("&Help");
    HelpMenu->setObjectName("HelpMenuItem");
    for (A id : {A::ObjectInspector, A::HomePage, A::CheckForUpdates, A::CheckByStart})
        add(HelpMenu, id);
    HelpMenu->addSeparator();
    add(HelpMenu, A::About);
    // Here the value must be exactly 1 for the mark; 0 and any other number leave it off.
    connect(HelpMenu, &QMenu::aboutToShow, this,
            [this] { Action(A::CheckByStart)->setChecked(FSettings.AutoCheckForUpdates == 1); });

    // Comes last, since findChildren sees just the menus that exist by now, submenus included.
    // Slots run in the order they were connected, so for the Manuals menu the documents are filled
    // in before UpdateActions runs.
    for (QMenu* m : findChildren<QMenu*>())
        connect(m, &QMenu::aboutToShow, this, &TTreeAppForm::UpdateActions);
}

// Turns the rows of ToolBarItems into buttons, separators and the drive selector, using the
// actions of CreateActions. The buttons therefore share picture, state and tool tip with those
// actions and need no updating of their own.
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
            // The activated signal comes from a choice of the user and not from setting the index
            // in code, so refilling or reselecting the box by program doesn't switch the drive.
            connect(DeviceCbo, &QComboBox::activated, this, &TTreeAppForm::DeviceCboChange);
            break;
        }
    }
}

// Needs the actions and MainTreeView. The popup has its own connection to UpdateActions, so the
// commands are brought up to date for the selected node just before they appear.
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
        // A scroll area reports this position in the coordinates of its viewport. Mapping it from
        // the tree widget itself would shift the popup by the frame and a header.
        TreePopup->popup(MainTreeView->viewport()->mapToGlobal(Pos));
    });
}

// Can be called again at any change of language, as it derives each text from the language file or
// the built-in English and not from the one now shown. The exception is the language list, whose
// entries are read back to find the one to mark. Needs the actions, the menus and LeftPanel.
void TTreeAppForm::UpdateMenuLanguage() {
    const MyAnsiString lang = FSettings.InfoSysLang;
    for (QAction* a : FLanguageAnchor->Actions()) {
        MyAnsiString caption = FromQt(a->text());
        // The mnemonic sign is taken out first, as the names compared with lang have none and the
        // digit test below looks at the first character.
        std::erase(caption, '&');
        // "&1 English": the list's numbering goes before the caption.
        const std::size_t blank = caption.find(' ');
        // "&1 English" is "1 English" by now: blank is 1, the first character is a digit, and
        // "English" remains. A name of two words without a number starts with no digit and stays
        // whole.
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
        // An empty result stands for a missing text here, which is why a caption can't be made
        // blank on purpose through this helper.
        const MyAnsiString t = LangOf(Key);
        return t.empty() ? QString::fromLatin1(English) : ToQt(t);
    };
    // The table is built on each call because it holds the menu pointers of this window. The
    // English texts repeat the titles of CreateMenus, including the & that marks the access key,
    // so a change there belongs here too.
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
    // Actions without a language key keep the caption from their definition. The five set above
    // are skipped, or an empty text from the language file would be replaced by the English
    // caption after all.
    for (const TTreeActionDef& d : TreeActions()) {
        if (!*d.LanguageKey || d.Action == A::Login || d.Action == A::InstallFirmware || d.Action == A::Logout ||
            d.Action == A::Exit || d.Action == A::CreateOffline)
            continue;
        // The command reverses itself, so its text depends on the panel. isHidden tells whether
        // the panel was hidden explicitly; isVisible would also be false while the window has not
        // been shown yet.
        if (d.Action == A::HideTree && LeftPanel->isHidden())
            Action(d.Action)->setText(text("MenuCap_Show_Tree", "Show Tree"));
        else
            Action(d.Action)->setText(text(d.LanguageKey, d.Caption));
    }
    // A tool tip set explicitly no longer follows the caption, so it has to be translated
    // separately.
    Action(A::Export)->setToolTip(text("MenuHint_Export", "Export Configuration"));
    // Stands after the loop, so that the loop can't overwrite it with the text lacking the program
    // name. With "About" and a program named "X" the caption is "About X".
    Action(A::About)->setText(ToQt(LangOf("MenuCap_About") + " " + FSettings.ProductInfoStr("ProgramName")));
}

} // namespace vo
