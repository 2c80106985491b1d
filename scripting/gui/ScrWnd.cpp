/*
 * Shows a debugged script run as its model reports it, and passes the user's commands on to the
 * script task. ScrModelChange is the centre: smsClear empties the window, smsAddFile opens a tab,
 * and the later states mark tokens, refill the views and switch the commands on or off. FShown
 * holds the text of each tab by storage id and converts positions: Mark goes from script to
 * editor, ToggleBreak from editor to script. With no model set, commands and refreshes do nothing.
 * The factory at the end creates the windows and deletes those still existing when the application
 * quits.
 */
#include "scripting/gui/ScrWnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kernel/gui/QtText.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "scripting/ScrGuiRules.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Fil.h"
#include "storagelib/SL20Sto.h"

namespace vo {

namespace {

// A static inside the function, so it exists at the first use whatever the initialisation order;
// it is empty until SetSourceReader fills it.
TScrView::TSourceReader& SourceReader() {
    static TScrView::TSourceReader reader;
    return reader;
}

// An installed reader takes precedence over the disk. A standard exception while reading the file
// gives an empty text, so the tab still opens and the debug run goes on.
MyAnsiString ReadSource(const MyAnsiString& Name) {
    if (SourceReader()) return SourceReader()(Name);
    try {
        TRef<TSLCharFile> file = MakeRef<TSLCharFile>();
        file->AssignFile(Name);
        file->Reset(saRead);
        MyAnsiString text;
        const int32_t size = file->GetFilesize();
        // The buffer is sized for the whole file and then cut to what was read: 80 bytes out of
        // 100 leave a text of 80, and a negative count leaves an empty one.
        text.resize(static_cast<std::size_t>(size));
        const int32_t n = file->ReadBlock(reinterpret_cast<uint8_t*>(text.data()), size);
        text.resize(static_cast<std::size_t>(std::max(n, 0)));
        file->Close();
        // As the script was read: a UTF-8 file in code page 1252, so that the
        // positions of its tokens match.
        if (std::optional<MyAnsiString> cp1252 = Utf8FileTextToCp1252(text))
            return std::move(*cp1252);
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

// The order is that of ViewItems, and entry i names the view with tag 2 * i in DbgViewControls.
// RefreshDbgViews relies on the same indices.
const char* const ViewCaptions[] = {"Operand Stack", "Dict Stack", "Exe Stack", "Name Space", "Var View"};

} // namespace

void TScrView::SetSourceReader(TSourceReader Reader) { SourceReader() = std::move(Reader); }

TScrView::TScrView() : QWidget(nullptr, Qt::Window) {
    setWindowTitle("Script Debugger");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto makeAction = [&](const char* Caption, Qt::Key Key) {
        auto* a = new QAction(Caption, this);
        a->setShortcut(Key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setToolTip(Caption);
        // Adding the action to the window itself lets its key work while the popup menu is closed.
        addAction(a);
        return a;
    };
    RunAct = makeAction("Run", Qt::Key_F9);
    StepIntoAct = makeAction("Step Into", Qt::Key_F7);
    StepOverAct = makeAction("Step Over", Qt::Key_F8);
    ToggleBreakAct = makeAction("Toggle Break", Qt::Key_F5);
    // The task is looked up when the action fires, not when it is connected, because the model is
    // set after construction and can change.
    connect(RunAct, &QAction::triggered, this, [this] { Command([](TScriptTask& T) { T.Run(); }); });
    connect(StepIntoAct, &QAction::triggered, this, [this] { Command([](TScriptTask& T) { T.StepInto(); }); });
    connect(StepOverAct, &QAction::triggered, this, [this] { Command([](TScriptTask& T) { T.StepOver(); }); });
    connect(ToggleBreakAct, &QAction::triggered, this, [this] { ToggleBreak(); });

    auto* buttons = new QHBoxLayout;
    for (QAction* a : {RunAct, StepIntoAct, StepOverAct, ToggleBreakAct}) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    ScriptPgCtrl = new QTabWidget(splitter);
    ScriptPgCtrl->setMinimumHeight(60);
    // This panel has no layout: TileDbgViews sets the geometry of its children by hand.
    DbgViews = new QWidget(splitter);
    splitter->addWidget(ScriptPgCtrl);
    splitter->addWidget(DbgViews);
    // The splitter uses these sizes as proportions when its real height differs from their sum.
    splitter->setSizes({194, 340});
    layout->addWidget(splitter, 1);

    auto makeTree = [&] {
        auto* t = new QTreeWidget(DbgViews);
        t->setHeaderHidden(true);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return t;
    };
    OpStkView = makeTree();
    DictStkView = makeTree();
    CallStkView = makeTree();
    NameSpaceView = makeTree();
    VarView = new QTreeWidget(DbgViews);
    VarView->setRootIsDecorated(false);
    VarView->setHeaderLabels({"Name", "Value"});
    VarView->setColumnWidth(0, 100);
    VarView->setColumnWidth(1, 52);
    VarView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QWidget* views[] = {OpStkView, DictStkView, CallStkView, NameSpaceView, VarView};
    // Views get the even tags and the lines between them the odd ones: i = 1 fills tags 2 and 3.
    // The last view has no line after it, so the tags end at 8.
    for (int i = 0; i < 5; ++i) {
        DbgViewControls[static_cast<std::size_t>(2 * i)] = views[i];
        if (i < 4) {
            auto* s = new QFrame(DbgViews);
            s->setFrameShape(QFrame::VLine);
            s->setCursor(Qt::SplitHCursor);
            DbgViewControls[static_cast<std::size_t>(2 * i + 1)] = s;
        }
    }

    auto* status = new QStatusBar(this);
    StatusPanel = new QLabel(status);
    StatusPanel->setMinimumWidth(200);
    status->addWidget(StatusPanel);
    layout->addWidget(status);

    PopupMenu = new QMenu(this);
    QMenu* view = PopupMenu->addMenu("View");
    for (int i = 0; i < 5; ++i) {
        QAction* a = view->addAction(ViewCaptions[i]);
        a->setCheckable(true);
        a->setChecked(i < 2);
        connect(a, &QAction::triggered, this, [this] {
            // ViewMenuHandler: the check mark is toggled by the action itself.
            TileDbgViews();
            // A view that was unchecked has been skipped by earlier refreshes, so it must be
            // filled when it appears.
            RefreshDbgViews();
        });
        ViewItems[static_cast<std::size_t>(i)] = a;
    }
    for (QAction* a : {RunAct, StepIntoAct, StepOverAct, ToggleBreakAct}) PopupMenu->addAction(a);

    // The views follow the panel's own size (the window's resize comes
    // before its layout gives the panel the new size).
    DbgViews->installEventFilter(this);
    resize(782, 586);
    // Half of 782 by 586 is 391 by 293, which puts the middle of the window at the middle of the
    // available area.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(391, 293));
    // The commands stay off until the model reports a state in which the script is waiting for
    // one.
    EnableActions(false);
    TileDbgViews();
}

// The handler is moved out before the call, so it runs once at most and the member is already
// released if the handler touches it.
TScrView::~TScrView() {
    if (OnViewGone) {
        auto gone = std::move(OnViewGone);
        gone();
    }
}

void TScrView::EnableActions(bool Enabled) {
    for (QAction* a : {RunAct, StepIntoAct, StepOverAct, ToggleBreakAct}) a->setEnabled(Enabled);
}

// Reads the check marks, lets the free function of the same name compute the places, and applies
// them by tag. The vo:: prefix is needed because the member hides that function.
void TScrView::TileDbgViews() {
    std::array<bool, 5> checked{};
    for (std::size_t i = 0; i < 5; ++i) checked[i] = ViewItems[i] && ViewItems[i]->isChecked();
    const int width = DbgViews->width();
    const auto places = vo::TileDbgViews(checked, width);
    for (std::size_t tag = 0; tag < places.size(); ++tag) {
        QWidget* w = DbgViewControls[tag];
        if (!w) continue;
        const TDbgViewPlace& p = places[tag];
        w->setVisible(p.Visible);
        w->setEnabled(p.Visible);
        if (!p.Visible) continue;
        // The view that fills the rest reaches the right edge of the panel whatever its computed
        // width: at Left 300 in a panel of 782 it becomes 482 wide. The lower limit of 0 below
        // covers a panel too narrow for its views.
        const int right = p.FillsRest ? width : p.Left + p.Width;
        w->setGeometry(p.Left, 0, std::max(0, right - p.Left), DbgViews->height());
    }
}

void TScrView::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    TileDbgViews();
}

bool TScrView::eventFilter(QObject* Watched, QEvent* Event) {
    // The events are just observed; the base class result lets the panel handle them as well.
    if (Watched == DbgViews && (Event->type() == QEvent::Resize || Event->type() == QEvent::Show)) {
        TileDbgViews();
        RefreshDbgViews();
    }
    return QWidget::eventFilter(Watched, Event);
}

void TScrView::contextMenuEvent(QContextMenuEvent* Event) { PopupMenu->popup(Event->globalPos()); }

// Without a model or context the views keep their last contents. Unchecked views are skipped,
// which saves outlining collections that nobody sees.
void TScrView::RefreshDbgViews() {
    if (!FScrModel || !FScrModel->Context()) return;
    TSLContextImplementation& ctx = *FScrModel->Context();
    if (ViewItems[0]->isChecked()) Outliner.OutlineCollection(&ctx.OperandStack(), OpStkView);
    if (ViewItems[1]->isChecked()) {
        // The top dictionary (where the script's own names are) open at
        // first; the program's own below it stay closed until opened.
        const bool first = DictStkView->topLevelItemCount() == 0;
        Outliner.OutlineCollection(&ctx.DictStack(), DictStkView);
        if (first && DictStkView->topLevelItemCount() > 0) DictStkView->topLevelItem(0)->setExpanded(true);
    }
    if (ViewItems[2]->isChecked()) Outliner.OutlineCollection(&ctx.ExecutionStack(), CallStkView);
    if (ViewItems[3]->isChecked()) Outliner.OutlineCollection(&ctx.NameSpaceDict(), NameSpaceView);
    if (ViewItems[4]->isChecked()) {
        // These are two counters, so the rows are simply rebuilt at each refresh.
        VarView->clear();
        auto* objects = new QTreeWidgetItem(VarView);
        objects->setText(0, "ObjectCount");
        objects->setText(1, QString::number(TRefObjManager::GetObjCount()));
        auto* refs = new QTreeWidgetItem(VarView);
        refs->setText(0, "RefCount");
        refs->setText(1, QString::number(TRefObjManager::GetRefCount()));
    }
}

// AddFile stores the id as a property of the page, which makes the search independent of the order
// of the tabs.
QTextEdit* TScrView::GetEditForID(uint16_t StorageID) const {
    for (int i = 0; i < ScriptPgCtrl->count(); ++i)
        if (ScriptPgCtrl->widget(i)->property("StorageID").toInt() == StorageID)
            return qobject_cast<QTextEdit*>(ScriptPgCtrl->widget(i));
    throw Exception("TScrView.GetEditForID: internal error");
}

// A name that cannot be found stays empty, but the tab is still added: GetEditForID throws for an
// id without a tab, and Mark depends on it.
void TScrView::AddFile(uint16_t StorageID) {
    MyAnsiString name;
    if (TStorageManager* m = StorageManager()) {
        try {
            name = m->GetStorageIDManager().GetIDInfo(StorageID).Name;
        } catch (const std::exception&) {
        }
    }
    auto* edit = new QTextEdit(ScriptPgCtrl);
    edit->setReadOnly(true);
    // Keyboard selection gives the read-only text a caret, whose position ToggleBreak uses.
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    edit->setProperty("StorageID", static_cast<int>(StorageID));
    // The editor shows the text held by FShown rather than the raw source, so that the positions
    // converted later fit what is on screen. An id added again replaces its former entry.
    const TShownScript& shown = FShown[StorageID] = TShownScript(ReadSource(name));
    edit->setPlainText(ToQt(shown.Text()));
    ScriptPgCtrl->addTab(edit, ToQt(NamePart(name)));
}

// Brings the tab to the front, converts the script position to an editor range and applies the
// format that Change fills in.
void TScrView::Mark(uint16_t StorageID, const TTextSelection& Sel,
                    const std::function<void(QTextCharFormat&)>& Change) {
    QTextEdit* edit = GetEditForID(StorageID);
    ScriptPgCtrl->setCurrentWidget(edit);
    const auto it = FShown.find(StorageID);
    const TShownScript::TRange range = it == FShown.end() ? TShownScript::TRange{} : it->second.Range(Sel.Pos, Sel.Len);
    // The character count includes the closing paragraph separator: "abc" counts as 4, so 3 is the
    // last valid position. The clamps below keep to this limit, since Qt ignores a position
    // outside the document.
    const int size = edit->document()->characterCount() - 1;
    QTextCursor c(edit->document());
    c.setPosition(std::clamp(range.Begin, 0, size));
    c.setPosition(std::clamp(range.End, 0, size), QTextCursor::KeepAnchor);
    QTextCharFormat f;
    Change(f);
    // Merging alters just the properties that Change has set. A red breakpoint therefore stays red
    // when it becomes bold as the next token.
    c.mergeCharFormat(f);
    // Without this the token would appear as selected text. Setting the cursor afterwards also
    // scrolls the token into view.
    c.clearSelection();
    edit->setTextCursor(c);
}

// The states reach this window from its model as a sequence: the tabs and FShown built by the
// earlier ones are what the marking states work on.
void TScrView::ScrModelChange(TScrModel& Sender) {
    if (&Sender != FScrModel) throw Exception("TScrView.ScrModelChange: internal error");
    TScrModel& m = Sender;
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    switch (m.State()) {
    case smsClear: {
        // The texts and the tabs are dropped together, because both are addressed by the same
        // storage ids and the next run may assign them anew.
        FShown.clear();
        while (ScriptPgCtrl->count() > 0) {
            QWidget* w = ScriptPgCtrl->widget(0);
            // Qt leaves the page alive when its tab is removed, hence the explicit delete.
            ScriptPgCtrl->removeTab(0);
            delete w;
        }
        EnableActions(false);
        TileDbgViews();
        // In front of the program's windows: the user steps the run here.
        show();
        raise();
        activateWindow();
        StatusPanel->clear();
        MyAnsiString name = m.Context() ? m.Context()->ScriptName() : MyAnsiString();
        setWindowTitle(ToQt("ScriptDebugger - [" + NamePart(name) + "]"));
        return;
    }
    case smsAddFile: AddFile(m.StorageID()); return;
    // While the script is moving, the commands are off; the states that report a halt switch them
    // on again.
    case smsWaitForStep:
    case smsRun: EnableActions(false); return;
    case smsStepDone:
        RefreshDbgViews();
        EnableActions(true);
        return;
    case smsRefreshDbgViews: RefreshDbgViews(); return;
    // The final contents of the views stay readable after the run, but there is nothing left to
    // step.
    case smsRunDone:
        RefreshDbgViews();
        EnableActions(false);
        return;
    case smsWaitForKey:
        RefreshDbgViews();
        EnableActions(true);
        return;
    case smsSelectNextInstruction:
    case smsDeselectNextInstruction:
    case smsDisableNextInstruction: {
        TScriptSelection* sel = m.GetScrSel(m.StorageID());
        if (!sel) return;
        const TTextSelection ni = sel->NISel();
        bool onBreak = false;
        // Breakpoints are compared by start position, which is enough to tell whether the next
        // token carries one.
        for (const TTextSelection& b : sel->BrkSelList()) onBreak = onBreak || b.Pos == ni.Pos;
        Mark(m.StorageID(), ni, [&](QTextCharFormat& f) {
            if (m.State() == smsSelectNextInstruction) {
                f.setFontWeight(QFont::Bold);
            } else if (m.State() == smsDeselectNextInstruction) {
                // Leaving a token restores its colour as well as its weight: red if it holds a
                // breakpoint, black otherwise.
                f.setFontWeight(QFont::Normal);
                f.setForeground(onBreak ? QColor(Qt::red) : QColor(Qt::black));
            } else {
                f.setForeground(grey);
            }
        });
        return;
    }
    case smsDeselectBreak:
    case smsSelectBreak: {
        TScriptSelection* sel = m.GetScrSel(m.StorageID());
        // The index refers to the breakpoint list, so an entry whose mark is being removed must
        // still be in the list when this state arrives.
        if (!sel || m.BrkIndex() < 0 || m.BrkIndex() >= sel->GetBrkCount()) return;
        // A removed breakpoint goes back to grey instead of black when the next-instruction
        // selection carries UserData 2.
        const bool greyed = sel->NISel().UserData == 2;
        Mark(m.StorageID(), sel->GetBrkSel(m.BrkIndex()), [&](QTextCharFormat& f) {
            if (m.State() == smsSelectBreak)
                f.setForeground(QColor(Qt::red));
            else
                f.setForeground(greyed ? grey : QColor(Qt::black));
        });
        return;
    }
    case smsSetStatusLine: StatusPanel->setText(ToQt(m.StatusLine())); return;
    }
}

// The cast gives null when the model has no task or one of another type; the command is then
// ignored.
void TScrView::Command(const std::function<void(TScriptTask&)>& Call) {
    if (!FScrModel) return;
    if (auto* task = dynamic_cast<TScriptTask*>(FScrModel->ScrTask())) Call(*task);
}

void TScrView::ToggleBreak() {
    if (!FScrModel) return;
    auto* edit = qobject_cast<QTextEdit*>(ScriptPgCtrl->currentWidget());
    if (!edit) return;
    const auto id = static_cast<uint16_t>(edit->property("StorageID").toInt());
    try {
        const auto it = FShown.find(id);
        const int caret = edit->textCursor().position();
        // The caret counts characters of the shown text, so it is converted to the script's
        // position first; without an entry in FShown it is passed on unchanged.
        if (!FScrModel->ToggleBreak(id, it == FShown.end() ? caret : it->second.ReaderPos(caret)))
            StatusPanel->setText(NoBreakpointHereText);
    } catch (const std::exception& e) {
        // The exception ends here as a status text, because it must not travel through Qt's event
        // loop.
        StatusPanel->setText(QString::fromLocal8Bit(e.what()));
    }
}

// A finished script is not aborted again. Closing hides the window without destroying it, so a
// later smsClear can show it once more.
void TScrView::closeEvent(QCloseEvent* Event) {
    if (FScrModel && FScrModel->ScrTask() && FScrModel->ScrTask()->GetRunning()) FScrModel->ScrTask()->Abort();
    QWidget::closeEvent(Event);
}

namespace {

// A QPointer turns null when its window is deleted elsewhere, so the deletion at the end does not
// hit a window twice.
std::vector<QPointer<TScrView>>& DebuggerWindows() {
    static std::vector<QPointer<TScrView>> windows;
    return windows;
}

} // namespace

void InstallScriptDebuggerWindows() {
    SetScriptDebuggerViewFactory([]() -> TScriptDebuggerView* {
        auto* view = new TScrView();
        DebuggerWindows().emplace_back(view);
        static bool hooked = false;
        // The quit handler is connected once for all windows. If no application object exists yet,
        // the next window created tries again.
        if (!hooked && qApp) {
            hooked = true;
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
                // The windows have to go while the application object still exists, since widgets
                // cannot outlive it.
                for (QPointer<TScrView>& w : DebuggerWindows()) delete w.data();
                DebuggerWindows().clear();
            });
        }
        return view;
    });
}

} // namespace vo
