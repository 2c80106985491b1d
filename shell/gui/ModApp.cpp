// The project tree window's frame: the tree and view panes, keys and files
// dropped, the model's entries and their docked views, the drive selector,
// the update pass of the commands and their dispatch, activation and
// closing. The rest of the window is in the other ModApp*.cpp files.
#include "shell/gui/ModApp.h"
#include "shell/gui/NoticeArea.h"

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
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/UniMan.h"
#include "platform/FileNames.h"
#include "shell/DriveSelector.h"
#include "shell/MainTask.h"
#include "shell/ShellSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace vo {

using A = TTreeAction;

// ------------------------------------------------------------------ window

TTreeAppForm::TTreeAppForm(TMenuList& Windows, TMenuList& Views, TMenuList& Languages, TShellSettings& Settings,
                           QWidget* Parent, const std::function<void()>& BeforeFirstText)
    : QMainWindow(Parent), FWindows(Windows), FViews(Views), FLanguages(Languages), FSettings(Settings) {
    // Construction order matters: the tree and the panes come first, then actions, menus and tool
    // bar, and last the parts that need a working font. The tree stays empty until AddModel binds
    // an entry manager to it.
    setObjectName("TreeAppForm");
    setAcceptDrops(true);
    resize(1000, 700);
    // Only the maximized flag is added to the state; the size set before it is what the window
    // falls back to when it is restored.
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
    // Drag and drop events of a scroll area arrive at its viewport, while key presses arrive at
    // the view itself, so both need the filter. eventFilter tells them apart by the watched
    // object.
    FTreeViewport->installEventFilter(this);
    // The test looks at the selected node, not at the clicked index: a double click logs in when
    // the selection is the tree's first node and otherwise keeps the tree's normal behaviour.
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
    CreateNoticeArea(*right);
    rightLayout->addWidget(NoticeArea);
    rightLayout->addWidget(Panel, 1);
    rightLayout->addWidget(BottomPanel);
    main->addWidget(LeftPanel);
    main->addWidget(right);
    // Extra width goes to the right pane, since only index 1 has a stretch factor. The start sizes
    // 212 and 788 add up to the 1000 pixels of the unmaximized window.
    main->setStretchFactor(1, 1);
    main->setSizes({212, 788});
    setCentralWidget(main);
    // A new caption wider than the tree's pane widens the pane (up to two
    // fifths of the window); the user's own narrower choice scrolls.
    connect(MainTreeView->model(), &QAbstractItemModel::rowsInserted, main, [this, main] {
        // The measuring waits for the event loop, so that the insertion under way is finished
        // first. The splitter is the timer's context and can outlive the tree widget, which the
        // destructor deletes early and sets to nullptr; hence the check inside.
        QTimer::singleShot(0, main, [this, main] {
            if (!MainTreeView || !LeftPanel)
                return;
            MainTreeView->resizeColumnToContents(0);
            const int wanted = MainTreeView->header()->sectionSize(0) + 2 * MainTreeView->frameWidth() +
                MainTreeView->verticalScrollBar()->sizeHint().width();
            const int left = main->sizes().value(0);
            const int total = main->sizes().value(0) + main->sizes().value(1);
            // A pane of width 0 (collapsed or hidden) is not forced open. With 1000 pixels in
            // total and a pane of 212, a wanted width of 300 gives 300 and 700; a wanted width of
            // 500 is capped at 400 and leaves 600.
            if (left > 0 && wanted > left && total > 0)
                main->setSizes({std::min(wanted, total * 2 / 5), total - std::min(wanted, total * 2 / 5)});
        });
    });
    FPanelControl = std::make_unique<TQtViewControl>(Panel);
    FBottomControl = std::make_unique<TQtViewControl>(BottomPanel);

    // The menus, the tool bar and the tree's pop-up menu follow the actions they offer, and
    // FTopControl wraps ToolBar1, so it has to wait until the tool bar is there.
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
        // The callback is set before connecting, so a change reported straight away finds its
        // handler. Until AddModel has run, DevManUpdate returns without doing anything.
        FDevManClient = std::make_unique<TServiceClient>();
        FDevManClient->SetOnUpdate([this](TServiceClient&) { DevManUpdate(); });
        FDevManClient->Connect(devices->Provider());
    }
    // The update pass while idle (and before each menu opens).
    FIdle = new QTimer(this);
    // The enabled states are polled rather than pushed: a change in a drive shows in the menus and
    // the tool bar at the latest with the next pass, about 150 ms later, unless something calls
    // UpdateActions sooner.
    FIdle->setInterval(150);
    connect(FIdle, &QTimer::timeout, this, &TTreeAppForm::UpdateActions);
    FIdle->start();
}

// The order counts: the shared menu lists are given back first, then the view returns its context
// to the entry while the entry still exists. The device manager is disconnected before the entry
// manager goes, because its callback works on that, and the entry manager goes before the tree it
// fills.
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
    // eventFilter compares the watched object with these pointers, so they are cleared as soon as
    // the filters are off.
    FTreeViewport = nullptr;
    delete MainTreeView;
    MainTreeView = nullptr;
}

// Finds a view's action that competes with a window command for Key. When no window action has the
// key, the result is nullptr and Qt's normal shortcut handling stays in charge. Only the main
// shortcut of a window action is compared, but all shortcuts of a view's action.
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
        // Two sources are searched at each level: actions added to the control and actions that
        // are merely its direct children. The first match wins, so the control nearest to the
        // focus beats the ones around it.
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
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // firing the window's shortcut. That press is the one eventFilter then drops, so the
        // command does not run twice.
        auto* key = static_cast<QKeyEvent*>(Event);
        const QKeySequence seq(key->keyCombination());
        if (QAction* a = FocusedViewAction(seq)) {
            UpdateActions(); // the view's actions follow its selection now
            // The key is noted before the action is triggered, because the action may open a
            // dialog with its own event loop, in which the key press could already arrive.
            FSwallowKey = key->keyCombination();
            FSwallowing = true;
            key->accept();
            // A disabled view action still uses up the key: the window's command of the same key
            // does not run in its place.
            if (a->isEnabled())
                ShowingErrors([a] { a->trigger(); });
            return true;
        }
    }
    return QMainWindow::event(Event);
}

bool TTreeAppForm::eventFilter(QObject* Watched, QEvent* Event) {
    // The filter sits on the application, so it sees the press whichever widget gets it. The first
    // key press after the override ends the waiting, whether it matches or not, but only the
    // matching one is dropped; a key release in between passes and leaves the waiting on.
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
        // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter,
        // so both are tested.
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
        // One cast serves all three events, since Qt derives the drag enter and drag move events
        // from QDropEvent.
        auto* drop = static_cast<QDropEvent*>(Event);
        // Files are accepted anywhere on the tree, whatever entry lies under the pointer. They are
        // acted on only at the drop itself; entering and moving just show that a drop is possible.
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
        // For other data the entry under the pointer counts. Enter and move ask OnDragOverEntry,
        // the drop asks OnDropOnEntry; with no hook set, no entry there or a refusal, the event is
        // ignored.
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
        // True in the refused case as well, so the tree widget's own drag handling does not take
        // over.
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
    // The callbacks are in place before the first node is selected, so that this selection can
    // already show its view. The closing EntryManagerUpdate covers a selection that was not
    // reported; if it was, the entry is unchanged and the call does nothing.
    FEntryManager = std::make_unique<TEntryManager>(AModelManager, *FTree);
    FEntryManager->OnUpdate = [this] { EntryManagerUpdate(); };
    FEntryManager->OnGetStrVar = [this](const MyAnsiString& Name, MyAnsiString& Value) { Value = GetStrVar(Name); };
    // FCurrentEntry is a plain pointer: when the entry it points to is freed, the view has to go
    // and the pointer be cleared first, or later calls would use a dead entry.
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
    // A path that cannot be reached ends in a message here and not in an exception, so callers
    // that care where the window ended up have to compare PathStr() afterwards, as GoToPage does.
    try {
        FEntryManager->SetPathStr(Path);
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
}

void TTreeAppForm::EntryManagerUpdate() {
    // Updates that leave the same entry selected must not rebuild its view, so only a changed
    // pointer leads to ShowEntry. No selection counts as a change to nullptr and clears the
    // display.
    TTreeNode* node = FTree->Selected();
    TEntryItem* entry = node ? node->Data() : nullptr;
    if (entry != FCurrentEntry)
        ShowEntry(entry);
}

MyAnsiString TTreeAppForm::GetStrVar(const MyAnsiString& AName) const {
    return FCurrentEntry ? FCurrentEntry->Model().GetStrVar(AName) : MyAnsiString();
}

// The drive is looked up by name at each call and no pointer is kept, so a drive that was closed
// meanwhile gives nullptr. Callers have to check the result.
TDevice* TTreeAppForm::GlobalDevice() const {
    TDeviceManager* devices = DeviceManager();
    if (FDeviceName.empty() || !devices || !devices->DeviceExists(FDeviceName))
        return nullptr;
    return &devices->GetDevice(FDeviceName);
}

// The old entry is taken down completely before FCurrentEntry changes, because its view hands its
// context back to FCurrentEntry. The drive's name is read after the change, since GetStrVar asks
// the new entry's model.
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
    // findText gives -1 for a caption that is not in the list, which leaves the selector without a
    // choice.
    DeviceCbo->setCurrentIndex(DeviceCbo->findText(ToQt(d->Model().Caption()), Qt::MatchExactly));
    FStatusConnected = d->FindService<TStatusService>("StatusService") != nullptr;
    UpdateDriveNotice(); // the notice of the drive worked on first
}

// The view goes while FCurrentEntry is still set; clearing the entry first would lose the context
// the view returns.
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
    // The chosen view is remembered in the entry even if it cannot be shown. An index outside 0 to
    // GetContextCount() - 1, or an entry without a view factory, then hides the panel.
    FCurrentEntry->SetSelected(Index);
    TApplicationViewFactory* factory = FCurrentEntry->Model().View();
    if (!factory || Index < 0 || Index >= FCurrentEntry->GetContextCount()) {
        Panel->hide();
        return;
    }
    Panel->show();
    UpdateNoticeArea(); // its place kept before a drive's view shows
    // FDeferView works for one call: it moves into FViewDeferred and this call ends without a
    // view. ShowDeferredView later calls ShowView again with the same index, finds FDeferView
    // false and gets the view made.
    FViewDeferred = FDeferView;
    FDeferView = false;
    if (FViewDeferred)
        return;
    TApplicationView& view = factory->CreateView();
    // The context moves out of the entry into the view and comes back in HideCurrentView, so an
    // entry's view state lasts from one showing to the next and has one owner at a time.
    view.Initialize(FCurrentEntry->TakeContext());
    FCurrentView = &view;
    // A view that brings its own status bar replaces the window's; HideCurrentView shows the
    // window's again.
    StatusBar1->setVisible(view.StatusBar() == nullptr);
    view.ShowView(FCurrentEntry, FPanelControl.get(), FTopControl.get(), FBottomControl.get(),
                  [this](const MyAnsiString& Name, MyAnsiString& Value) { Value = GetStrVar(Name); });
}

void TTreeAppForm::ShowDeferredView() {
    if (!FViewDeferred)
        return;
    // The flag is cleared before anything else, so several queued calls make one view. Nothing
    // happens if the entry has gone or a view has been shown in the meantime.
    FViewDeferred = false;
    if (FCurrentEntry && !FCurrentView)
        ShowView(FCurrentEntry->Selected());
}

void TTreeAppForm::HideCurrentView() {
    // FCurrentView is cleared before the view is hidden, so a nested call during HideView finds
    // nothing left to hide. Without a current entry the returned context is simply destroyed.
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
    // Index and count are read before the list is cleared, since the choice of the new index
    // depends on both.
    const int oldIndex = DeviceCbo->currentIndex();
    const int oldCount = DeviceCbo->count();
    const std::vector<TSelectorEntry> entries = SelectorEntries(*devices);
    // Clearing and refilling changes the current index; FSelecting keeps DeviceCboChange from
    // taking that for a choice of the user. The tree is moved once, by the SetPathStr at the end.
    FSelecting = true;
    DeviceCbo->clear();
    for (const TSelectorEntry& e : entries)
        DeviceCbo->addItem(ToQt(e.Caption));
    // The box is already refilled here, so count() is the new number: going from 2 drives to 3
    // makes the last argument true even when no update was requested.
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
    // With the caption "Axis" and a suffix "\Status" the path is "Project:\\Axis\Status". The
    // message below skips the suffix's first character, the separator, and names the page
    // "Status".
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
    // Takes one snapshot for a whole update pass, so that the rules of all actions judge the same
    // situation. Without a current drive it returns early and the drive's fields keep their
    // defaults.
    TTreeAppState s;
    s.CanScan = CanScan && CanScan();
    s.UpdateCheckReady = UpdateCheckReady && UpdateCheckReady();
    // No selection counts as the project root.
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
    // Services holds what the drive offers, ActiveServices the part of it that the module service
    // reports as active. Without a module service the second set stays empty.
    for (const char* name : {"ParameterService", "ErrorsService", "ControlPanelService", "VariableService", "CurveService",
                             "CommandTableService", "StatusService", "OsciService", "MessagesService"})
        if (d->FindService<TDeviceService>(name)) {
            s.Services.insert(name);
            if (modules && modules->IsServiceActive(name, true))
                s.ActiveServices.insert(name);
        }
    // The cast gives nullptr both for a missing service and for one that does not offer this
    // check; CommandTableEnabled then keeps its default.
    if (auto* table = dynamic_cast<TCommandTableSaveCheck*>(d->FindService<TDeviceService>("CommandTableService")))
        s.CommandTableEnabled = table->GetEnabled();
    s.PortName = d->GetStrVar("PortName");
    if (auto* parameters = d->FindService<TParameterService>("ParameterService")) {
        // A value not known now (not read yet, or lost to the link) counts
        // as absent; each on its own.
        if (const std::optional<std::int64_t> v = KnownIntValue(parameters->FindParameter(0x0561)))
            s.Upid0561 = *v;
        // The guest switch is a Boolean (its integer getter raised, and the
        // value counted as absent).
        if (const TParameter* p = parameters->FindParameter(0x0CCA)) {
            // The same parameter may come as a Boolean or as a number. A number counts as true
            // when it is not 0, and an unknown one leaves the field as it was.
            if (p->IsBoolean())
                s.Upid0CCA = KnownBoolValue(p);
            else if (const std::optional<std::int64_t> v = KnownIntValue(p))
                s.Upid0CCA = *v != 0;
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
            // Enabled starts as false, so a view that answers for an action without enabling it
            // leaves it disabled. Once the view has answered, the window's rule is skipped and the
            // action's visibility stays as it was.
            v.Enabled = false;
            FCurrentView->ActionUpdate(&v, handled);
        }
        if (handled) {
            a->setEnabled(v.Enabled);
            continue;
        }
        const TActionRule r = ActionRule(d.Action, s);
        a->setVisible(r.Visible);
        // An action whose definition is not marked as built stays disabled, whatever its rule
        // says.
        a->setEnabled(d.Built && r.Enabled);
    }
    // The stop action's picture follows the firmware: 52 running, 143 stopped.
    bool running = false;
    if (TDevice* d = GlobalDevice())
        if (auto* status = d->FindService<TStatusService>("StatusService"))
            running = status->GetRunning();
    const int stopImage = running ? imgFirmwareStop : imgFirmwareStopped;
    // The picture is changed only when the state did: this pass runs more than six times a second,
    // and setting an icon each time would cause needless repainting.
    if (Action(A::Stop)->property("imageIndex").toInt() != stopImage) {
        Action(A::Stop)->setProperty("imageIndex", stopImage);
        Action(A::Stop)->setIcon(ProgramImage(stopImage));
    }
    // The check marks follow the stored settings and not the last click, so a mode changed
    // elsewhere shows with the next pass. A value that is neither "DEC" nor "HEX" leaves both
    // entries unchecked.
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

void TTreeAppForm::Execute(A Id) {
    // A command goes to the current view first if it has a tag, then to the page jump if its
    // definition names a page, and last to the switch. The first two return early, so the idle
    // timer refreshes the actions after them.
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
        // The mode is stored before the drives are told, so whatever reads it during
        // UpdateVisibility gets the new value. All open drives with a parameter service are
        // refreshed, not just the current one.
        FSettings.RelParFilterMode = Id == A::RelParFilterEnabled ? "Enabled" : "Disabled";
        if (TDeviceManager* devices = DeviceManager())
            for (int i = 0; i < devices->GetDeviceCount(); ++i)
                if (auto* p = devices->GetDeviceAtIndex(i).FindService<TParameterService>("ParameterService"))
                    p->UpdateVisibility();
        break;
    }
    // closeEvent asks its plain closing question only while this setting is exactly 1.
    case A::ExitWarningShow: FSettings.ExitProgramWarning = 1; break;
    case A::ExitWarningHide: FSettings.ExitProgramWarning = 0; break;
    case A::CheckByStart: FSettings.AutoCheckForUpdates = FSettings.AutoCheckForUpdates == 0 ? 1 : 0; break;
    case A::HomePage: OpenHomePage(FSettings.CompanyInfoStr("HomePage")); break;
    case A::ShowCanManager:
        // The entry is found by its caption, in which "CAN" must be in capitals. The loop does not
        // stop at the first match, so each matching entry is opened.
        for (int i = 0; i < FViews.Count(); ++i)
            if (FViews.Item(i).Caption.find("CAN") != MyAnsiString::npos)
                FViews.MenuClick(i);
        break;
    case A::ObjectInspector: ShowPropertyInspector(); break;
    default: break; // built by the drive, file and search commands
    }
    UpdateActions();
}

void TTreeAppForm::DropFiles(const QStringList& Files) {
    // A single file ending in ".vkc" in any letter case is taken ("Axis.vkc" gives ".VKC");
    // several files at once or another ending do nothing. The length test keeps the substr start
    // from wrapping around for names under four characters.
    if (Files.size() == 1) {
        const MyAnsiString file = FileNameFromQt(Files.front());
        if (file.size() >= 4 && UpperCaseText(file.substr(file.size() - 4)) == ".VKC" && OnDropConfiguration) {
            try {
                OnDropConfiguration(RealPathToStored(std::filesystem::path(Files.front().toStdString())));
            } catch (const std::exception& E) {
                ShowErrorMessage(ExplainedText(E));
            }
        }
    }
    MainTreeView->viewport()->update();
}

void TTreeAppForm::dragEnterEvent(QDragEnterEvent* Event) {
    // Covers drops on the window outside the tree; those on the tree are taken by eventFilter.
    // Both ways end in DropFiles.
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

// ------------------------------------------------------------------ activation and closing

void TTreeAppForm::Activate(bool Active) {
    // Activation changes, closing and the destructor all call this, so a repeated call with the
    // same state has to do nothing.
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
    // Both arrays are matched by index, so a list and its anchor must stand at the same place.
    TMenuList* lists[] = {&FWindows, &FViews, &FLanguages};
    TQtMenuAnchor* anchors[] = {FWindowAnchor.get(), FViewAnchor.get(), FLanguageAnchor.get()};
    for (int i = 0; i < 3; ++i) {
        TMenuAnchor* holder = lists[i]->ActiveMenu();
        // Only lists this window still holds are released. If window B became active before A
        // heard of it, B has already replaced A's anchors, and A's late release must not take them
        // from B.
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
    if (Event->type() == QEvent::PaletteChange)
        ColourNotices();
    QMainWindow::changeEvent(Event);
}

void TTreeAppForm::setVisible(bool Visible) {
    // The menus, the drive selector and the action states are brought up to date before the window
    // appears, and only when it goes from hidden to shown.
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
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. They do not pass through setVisible, so the refresh is repeated here.
    if (Event->spontaneous()) {
        UpdateMenuLanguage();
        UpdateActions();
    }
}

void TTreeAppForm::paintEvent(QPaintEvent* Event) {
    QMainWindow::paintEvent(Event);
    // Once the window has painted, views need no more deferring. A waiting one is made through the
    // event loop, because building widgets inside a paint event would disturb the painting.
    FDeferView = false;
    if (FViewDeferred)
        QTimer::singleShot(0, this, [this] { ShowDeferredView(); });
    if (!FPainted) {
        FPainted = true;
        QTimer::singleShot(0, this, [this] {
            if (FThemePicturesLater)
                SetThemePictures();
            // The callback is moved to a local and the member cleared before the call, so it runs
            // once, and it may set OnFirstFrame anew without destroying the function being run. A
            // moved-from std::function has no guaranteed state, hence the explicit nullptr.
            if (const std::function<void()> call = std::move(OnFirstFrame)) {
                OnFirstFrame = nullptr;
                call();
            }
        });
    }
}

void TTreeAppForm::closeEvent(QCloseEvent* Event) {
    // The questions are already settled once FClosing is set, so a second close request goes
    // through without asking again.
    if (FClosing) {
        Event->accept();
        return;
    }
    TDeviceManager* devices = DeviceManager();
    // Without a CommanderCount callback the window counts as the last one. With two windows open
    // neither question is asked.
    const bool last = !CommanderCount || CommanderCount() <= 1;
    // The last window ends the program, which logs every drive out: work
    // that exists nowhere else is named first (Yes also stands for the
    // exit warning), No keeps the window and the drives.
    const MyAnsiString loss = last && devices ? ExitLossQuestion(*devices) : MyAnsiString();
    // At most one question appears. The general exit warning comes only when no work would be
    // lost, at least one drive is open and the setting is 1.
    if (!loss.empty()) {
        if (MessageDlg(loss, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
            Event->ignore();
            return;
        }
    } else if (last && devices && devices->GetDeviceCount() > 0 && FSettings.ExitProgramWarning == 1 &&
               MessageDlg(LangTextOr("CloseWindowQuestion", "Are you sure you want to close this window?"),
                          TMsgDlgType::mtConfirmation,
                          {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
        Event->ignore();
        return;
    }
    // The message box runs its own event loop, so another close request can finish the whole
    // closing before the answer returns here.
    if (FClosing) { // closed while the question was open
        Event->accept();
        return;
    }
    Event->accept();
    // The flag is set before the clean-up, so that a close request arriving during it is simply
    // accepted. The idle timer stops before the view goes, so no timed update pass works on a
    // window being taken apart.
    FClosing = true;
    FIdle->stop();
    Activate(false);
    HideCurrentEntry();
    // The owner is told last, when the menu lists and the view have been given back. It must not
    // delete the window at once: after Exit, control returns to Execute, which still calls
    // UpdateActions.
    if (OnAppFormClose)
        OnAppFormClose(*this);
}

} // namespace vo
