// Every window action of the project window that opens a dialog, a form or a
// window for a drive, swept from the action table (shell/TreeAppRules): the
// program is started for real with a simulated drive on a pseudo-terminal,
// the drive is logged in, the action is taken, and while what it opened is
// open (inside the dialog's own loop, for a dialog or a question) the drive
// is logged out, by a script or from another project window. Then what was
// opened is used as the user would: Next, OK, Yes, Apply, Finish, the
// buttons that act, a file chosen in a file dialog. Each must tell the user
// in words that its drive was logged out, send nothing more to the drive,
// leave nothing of the drive open and not crash (the sanitizer build stops
// at a freed drive's memory).
//
// An action may open a dialog from a dialog (a form after a file dialog, a
// question after a question): the case is run again for each level, the
// levels before answered as the user goes on (Yes, OK, a file chosen), the
// drive logged out inside the dialog of that level, until a run finds no
// dialog at the level it looks for. A dialog opened from a dialog never
// hangs the sweep: one the sweep cannot get past is named in the failure.
//
// Every window or dialog a case reaches, at every level, is swept by its
// own buttons and actions, found from its widgets (so that one added later
// is in the sweep), those on every page of its tab widgets too (the page's
// tab clicked first): each pressed while the drive is there, the drive
// logged out inside each level of dialogs it opens in turn, and the dialogs
// those levels open swept by their controls the same way. A dialog still
// open after the dialog or window it was opened from closed is left open,
// and fails.
//
// An action that opens nothing, or is not offered, in the state the sweep
// shows it in, has its reason in NothingOpens; a button that does, in
// ControlOpensNothing. The sweep prints the dialogs it reached, by level.
//
// The pages of the Services menu are windows for a drive too: each page's
// own actions are swept the same way, and so are the window's commands a
// page claims (Print, the edit commands), so that a page, a page's action or
// a window action added later is in the sweep without a line here. A window
// action the sweep leaves out is named in LeftOut with its reason; one that
// is neither swept nor named fails the sweep.
//
// The sweep runs in shares (VO_TEST_SHARDS): one start of the program per
// process, each share a fixed part of the cases by their names.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "curves/Curve.h"
#include "curves/ocCurSrv.h"
#include "devices/DevMan.h"
#include "devices/StatSrv.h"
#include "kernel/CsServices.h"
#include "kernel/MD5Generator.h"
#include "kernel/ModTree.h"
#include "kernel/ModView.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/TreeViewModel.h"
#include "platform/FileNames.h"
#include "scripting/ScrTaImp.h"
#include "shell/MainTask.h"
#include "shell/TreeAppRules.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

// The window actions the sweep leaves out, each with its reason.
const std::map<A, const char*>& LeftOut() {
    static const std::map<A, const char*> table = {
        {A::Login, "logs a drive in: nothing of a drive that is logged in is open"},
        {A::CreateOffline, "makes an offline configuration: nothing of a logged-in drive is open"},
        {A::Scanning, "looks for drives on the CAN bus: for no drive that is logged in"},
        {A::ETHScanning, "looks for drives over Ethernet: for no drive that is logged in"},
        {A::Logout, "logs the drive out itself: its question is the logout's own"},
        {A::SaveWorkSpace, "never shown: the window reaches the workspace files otherwise"},
        {A::OpenWorkSpace, "never shown: the window reaches the workspace files otherwise"},
        {A::InstallFirmware,
         "runs a script the user chooses, for whatever drive it names: the script classes answer for a drive that "
         "went (the script sweep)"},
        {A::InstallAndRestore, "never shown"},
        {A::NewCommander, "a new project window, for no drive"},
        {A::Exit, "ends the program: its question is about every drive"},
        {A::Blink, "only over Ethernet, and it asks nothing: the drive blinks"},
        {A::SaveImage,
         "runs an archived script for the drive by its name and opens nothing itself: the script's objects answer "
         "for a drive that went (the script sweep)"},
        {A::LoadImage,
         "runs an archived script for the drive by its name and opens nothing itself: the script's objects answer "
         "for a drive that went (the script sweep)"},
        {A::Print, "only a page claims it: swept on every page that does"},
        {A::ShowCanManager, "the CAN interfaces' settings, for no drive"},
        {A::SetMetric, "a program setting: opens nothing"},
        {A::SetSI, "a program setting: opens nothing"},
        {A::SetEnglish, "a program setting: opens nothing"},
        {A::UPIDDispModeDec, "a program setting: opens nothing"},
        {A::UPIDDispModeHex, "a program setting: opens nothing"},
        {A::RawDataDispModeDec, "a program setting: opens nothing"},
        {A::RawDataDispModeHex, "a program setting: opens nothing"},
        {A::RelParFilterEnabled, "a program setting: opens nothing"},
        {A::RelParFilterDisabled, "a program setting: opens nothing"},
        {A::ExitWarningShow, "a program setting: opens nothing"},
        {A::ExitWarningHide, "a program setting: opens nothing"},
        {A::ObjectInspector,
         "the one inspector of the program follows the node selected in the tree: when the drive goes, another node "
         "is selected and shown"},
        {A::HomePage, "the maker's home page, for no drive"},
        {A::CheckForUpdates, "the program's update, for no drive"},
        {A::CheckByStart, "a program setting: opens nothing"},
        {A::About, "the program's about box, for no drive"},
        {A::HideTree, "moves in the window: opens nothing"},
        {A::Up, "moves in the window: opens nothing"},
        {A::Toggle, "moves in the window: opens nothing"},
        {A::EditCut, "the focused field's: swept on every page that claims it"},
        {A::EditCopy, "the focused field's: swept on every page that claims it"},
        {A::EditPaste, "the focused field's: swept on every page that claims it"},
        {A::EditDelete, "the focused field's: swept on every page that claims it"},
    };
    return table;
}

// The cases of pages that open nothing, or are not offered, in the state the
// sweep shows them in (the drive logged in as DEVELOPER, its firmware
// running, two curves in the edit list, the first row of every list
// selected): a pattern over the cases' names and the reason. Every such case
// matches one; every pattern matches one such case at least and no case
// that opens something.
const std::vector<std::pair<std::string, const char*>>& NothingOpens() {
    static const std::vector<std::pair<std::string, const char*>> table = {
        {": window's (Cut|Copy|Paste|Delete)$",
         "the focused field's edit command: it changes the field's text or the clipboard"},
        {": (Show )?Object Inspector$",
         "shows the program's one inspector, which follows the selected node (see LeftOut)"},
        {"^page (Control Panel|Curves|Variables): window's Print$", "the page does not claim Print"},
        {"^page Command Table: (Copy|Cut|Paste|PasteSelection|Delete)$",
         "the table's edit commands work on its rows in the window"},
        {"^page Command Table: Create Entry$", "adds a row to the table in the window"},
        {"^page Command Table: Delete (All|Entry)$",
         "offered for a table that holds commands (Delete All) or a row that holds one (Delete Entry): the "
         "drive's table is empty"},
        {"^page Curves: Auto Numerate Curves$", "offered for curves in the download list: it is empty"},
        {"^page Curves: Copy All to Edit Window$", "offered for curves in the download list: it is empty"},
        {"^page Curves: Copy (All|Selected) to Download  ?Window$", "moves curves between the lists in the window"},
        {"^page Curves: Copy Selected to Edit Window$", "moves curves between the lists in the window"},
        {"^page Curves: Upload from Controller$",
         "reads the drive's curves in the service's turn and opens nothing; the script sweep covers a logout under "
         "way"},
        {"^page (Errors|Messages): Read (Errors|Messages)$", "reads the drive's list in the service's turn"},
        {"^page Oscilloscope: (C[0-9]+|Standard ToolBar)$", "shows or hides a channel or the tool bar in the window"},
        {"^page Oscilloscope: Start$",
         "starts a recording with the item's settings, which the sweep's drive holds: it asks nothing"},
        {"^page Oscilloscope: (Export Data|Fit View|Zoom In|Zoom Out|Save Display)$",
         "offered for a recording: the item holds none"},
        {"^page Oscilloscope: Recall Display$", "offered for a recording and a saved display: there are none"},
        {"^page Parameters( > Motor)?: (Ok|Cancel)$", "takes or drops the value typed in the field"},
        {"^page Parameters( > Motor)?: (Show Details|Update)$",
         "shows more columns, or reads the shown parameters again in the service's turn"},
        {"^page Parameters: Wizard$", "opens the wizard of a row with a wizard list: the root's first row has none"},
        {"^page Parameters > Motor: Wizard$", "offered for a row with a wizard: the selected row has none"},
        {"^page Parameters > Motor: Default Parameters$",
         "not offered on this page in the sweep's state (its tooltip says why); on the Parameters page it opens its "
         "dialog, swept there"},
        {"^page Variables( > User Defined)?: (Show Details|Select|Cyclic|Read All|Remove|Delete Section)$",
         "acts on the page's rows at once (reading in the service's turn)"},
        {"^page Variables > User Defined: New [A-Za-z0-9]+( Variable)?$", "adds a variable row in the window"},
        {"^page Variables > User Defined: (Edit Properties|Read Variable|Write Variable)$",
         "offered for a variable row selected: the section holds none when the sweep shows it"},
    };
    return table;
}

// Shares of the sweep: each a process of its own (one start of the program).
constexpr int Shares = 6;

int ShareOf(const std::string& Name) {
    unsigned h = 2166136261u;
    for (unsigned char c : Name)
        h = (h ^ c) * 16777619u;
    return static_cast<int>(h % Shares);
}

const char* MenuName(TTreeMenu M) {
    switch (M) {
    case TTreeMenu::File: return "File >";
    case TTreeMenu::Search: return "Search >";
    case TTreeMenu::Drive: return "Drive >";
    case TTreeMenu::Services: return "Services >";
    case TTreeMenu::Options: return "Options >";
    case TTreeMenu::Help: return "Help >";
    case TTreeMenu::Toolbar: return "tool bar:";
    case TTreeMenu::Popup: return "tree popup:";
    case TTreeMenu::None: break;
    }
    return "key:";
}

std::string Plain(const QString& Text) {
    QString t = Text;
    t.remove('&');
    return t.trimmed().toStdString();
}

// A button or action of a window or dialog, by its text; one on a page of a
// tab widget also by the page's tab (the page is shown before it is
// pressed, as the user clicks the tab first).
struct TControl {
    std::string Tab; // empty: not on a tab's page
    std::string Text;
    std::string Name() const { return (Tab.empty() ? "" : "tab \"" + Tab + "\": ") + "\"" + Text + "\""; }
};

// What a case opened and what came of it.
struct TOutcome {
    std::string Opened; // empty: nothing
    bool Gone = false; // the drive was logged out while it was open
    std::vector<MyAnsiString> DriveNames; // the drive's name and caption
    std::vector<MyAnsiString> Told; // the boxes after the logout
    std::size_t SentAfter = 0; // frames the drive got after it went
    std::vector<std::string> LeftOpen; // what stayed open after it was used
    std::vector<std::string> Levels; // the dialogs opened, one per level, up to the logout
    std::string Stuck; // a dialog before the logout's level the sweep could not go on from
    std::vector<std::string> Pressed; // the buttons and actions used
    std::vector<std::string> Files; // files written after the logout
    // The buttons and actions of each level's window or dialog, found from
    // its widgets when it opened (level -> its controls).
    std::map<int, std::vector<TControl>> ControlsAt;
    bool ControlMissing = false; // a control of the case was not there, or not enabled
};

// One case: a shell action, or an action of a page (a Services action's
// page), or a window command a page claims.
struct TCase {
    std::string Name;
    A Action = A::Count; // the shell action taken (for a page: the command the page claims)
    A Page = A::Count; // the Services action that shows the page, or Count
    MyAnsiString Below; // the node below the page shown (its caption), or empty: the page itself
    std::string PageAction; // the page's own action (its text), or empty
    // Buttons or actions of the windows or dialogs of the levels before the
    // one the run is for (level -> control), each pressed in its level's
    // window or dialog when that opens, before it is gone on with: what
    // a control opens are the next levels.
    std::map<int, TControl> Controls;
};

// A page: the view of a Services action's node, or of the first node below it.
struct TPage {
    A Action = A::Count;
    MyAnsiString Below;
    std::vector<std::string> Actions;
};

class TSweep;

// The user's prompt: records every box; a question asked while a case is
// armed is a dialog of the drive: the drive is logged out inside its loop,
// and the acting answer (Yes, OK) is given.
class TSweepPrompt : public test::TScriptedPrompt {
public:
    TSweep* Sweep = nullptr;
    TModalResult Prompt(const TPromptRequest& Request) override;
    void Notify(const TPromptRequest& Request) override;
};

class TSweep {
public:
    enum TPhase { phIdle,
                  phArmed,
                  phLoggingOut,
                  phUsing };

    TSweep(TMainForm& Form, SimRunner& Runner, TSweepPrompt& Prompt, const fs::path& Root)
        : FForm(Form), FRunner(Runner), FPrompt(Prompt), FRoot(Root) {
        FWatch.setInterval(10);
        QObject::connect(&FWatch, &QTimer::timeout, [this] { Tick(); });
        FWatch.start();
    }

    TTreeAppForm& Window() const { return *FForm.Commanders().front(); }
    TTreeAppForm* Other() const { return FForm.Commanders().size() > 1 ? FForm.Commanders()[1] : nullptr; }
    TDevice* Drive() const {
        TDeviceManager* m = DeviceManager();
        return m && m->GetDeviceCount() > 0 ? &m->GetDeviceAtIndex(0) : nullptr;
    }
    bool Gone() const { return Drive() == nullptr; }
    std::size_t Frames() const { return FRunner.Transcript().Frames(SimDirection::In).size(); }
    TPhase Phase() const { return FPhase; }
    // A box shown (Question: it asks the user something) while a case runs:
    // what it tells from the drive's logout on is the case's. A question the
    // logout itself asks (File > Logout in the other window) is not.
    void Told(const TPromptRequest& Request, bool Question) {
        if (FPhase == phUsing || (FPhase == phLoggingOut && !Question))
            FOutcome.Told.push_back(Request.Text);
    }

    // Logs the drive in as DEVELOPER (every action is offered) and waits
    // until its services have settled; the curves' edit list gets two
    // curves, so that their page's actions have something to act on.
    bool LogIn() {
        FPhase = phIdle;
        test::AnswerLoginDialog("COM7", "DEVELOPER", "develop");
        Window().Action(A::Login)->trigger();
        const bool in = test::WaitFor([&] {
            TDevice* d = Drive();
            auto* status = d ? d->FindService<TStatusService>("StatusService") : nullptr;
            auto* curves = d ? d->FindService<TCurveService>("CurveService") : nullptr;
            return d && d->State() == dstStarted && FForm.MainTask().State() == stReady && status &&
                status->GetOnline() && (!curves || curves->GetReady()) && Window().GlobalDevice() == d;
        });
        if (!in)
            return false;
        if (auto* curves = Drive()->FindService<TCurveService>("CurveService")) {
            for (int i = 0; i < 2; ++i) {
                auto c = std::make_unique<TCurve>(&DeviceManager()->ModelManager());
                const MyAnsiString name = i == 0 ? "Lift" : "Lower";
                c->SetName(name);
                c->SetCurveName(name);
                c->SetDataOffset(TCurve::InfoBlockSize);
                c->SetObjType(1 * 256 + 3);
                c->SetDataTypeSize(4);
                c->SetXDimUUID(2);
                c->SetYDimUUID(5);
                c->SetWizardType(c->GetManualWizardType());
                c->Info().SetIntWithName("XLength", 4000);
                c->SetID(i + 1);
                for (int k = 0; k < 5; ++k)
                    c->AddNewIntData(k * 100 * (i + 1));
                c->SetNoOfSetPoints(5);
                curves->InsertEdit(std::move(c), curves->GetNumberOfHelpCurves());
            }
        }
        return true;
    }
    MyAnsiString DrivePath() const { return "Project:\\\\" + Drive()->Model().Caption(); }

    // The drive logged out and in again: what a run that went through all
    // its dialogs did to it (stopped, offline, rebooted) is undone.
    bool Fresh() {
        FPhase = phIdle;
        FOutcome = {};
        if (!Gone()) {
            LogOut();
            // A drive still there would hold its port: the login would be
            // refused for ever. The case fails instead.
            if (!test::WaitFor([&] { return Gone(); })) {
                std::printf("the drive was not logged out for the next case\n");
                return false;
            }
        }
        FPhase = phIdle;
        return LogIn();
    }

    // The pages of the Services menu and the first node below each, with
    // their actions (texts).
    std::vector<TPage> Pages() {
        std::vector<TPage> out;
        for (const TTreeActionDef& d : TreeActions()) {
            if (!*d.PageSuffix)
                continue;
            TApplicationView* view = ShowPage(d.Action, {});
            TPage page{d.Action, {}, {}};
            if (view)
                for (QAction* a : PageActions(*view))
                    page.Actions.push_back(Plain(a->text()));
            const TModelItem* node = view ? view->Model() : nullptr;
            const MyAnsiString below = node && node->GetChildCount() > 0 ? node->GetChild(0).Caption() : MyAnsiString();
            out.push_back(std::move(page));
            if (below.empty())
                continue;
            TPage child{d.Action, below, {}};
            if (TApplicationView* v = ShowPage(d.Action, below))
                for (QAction* a : PageActions(*v))
                    child.Actions.push_back(Plain(a->text()));
            out.push_back(std::move(child));
        }
        return out;
    }

    // Shows the drive's node, then the page of the Services action Page (and
    // the node Below it, when given); the view (nil when the action is not
    // offered or the node not found).
    TApplicationView* ShowPage(A Page, const MyAnsiString& Below) {
        const TModelItem* driveNode = &Drive()->Model();
        const auto shows = [&](TApplicationView* View) {
            auto* qt = dynamic_cast<TQtApplicationView*>(View);
            return qt && qt->PanelWidget()->isVisible();
        };
        Window().SetPathStr(DrivePath());
        test::WaitFor([&] {
            TApplicationView* v = Window().CurrentView();
            return Window().PathStr() == DrivePath() && (!v || (v->Model() == driveNode && shows(v)));
        });
        Window().UpdateActions();
        QAction* show = Window().Action(Page);
        if (!show->isEnabled())
            return nullptr;
        show->trigger();
        TApplicationView* view = nullptr;
        test::WaitFor([&] {
            view = Window().CurrentView();
            return view && view->Model() && view->Model() != driveNode && shows(view);
        });
        if (!view || view->Model() == driveNode || !shows(view))
            return nullptr;
        if (Below.empty())
            return view;
        const TModelItem* pageNode = view->Model();
        bool there = false;
        for (int i = 0; i < pageNode->GetChildCount(); ++i)
            there = there || pageNode->GetChild(i).Caption() == Below;
        if (!there)
            return nullptr;
        Window().SetPathStr(Window().PathStr() + "\\" + Below);
        test::WaitFor([&] {
            view = Window().CurrentView();
            return view && view->Model() && view->Model()->Parent() == pageNode && shows(view);
        });
        return view && view->Model() && view->Model()->Parent() == pageNode && shows(view) ? view : nullptr;
    }

    static std::vector<QAction*> PageActions(TApplicationView& View) {
        std::vector<QAction*> out;
        std::set<std::string> seen;
        auto* qt = dynamic_cast<TQtApplicationView*>(&View);
        if (!qt)
            return out;
        for (QAction* a : qt->PanelWidget()->findChildren<QAction*>()) {
            if (a->isSeparator() || a->menu() || Plain(a->text()).empty() || !a->isVisible())
                continue;
            if (seen.insert(Plain(a->text())).second)
                out.push_back(a);
        }
        return out;
    }

    // A dialog of the case opened while it is armed: the next level (W: its
    // window or dialog, whose controls are noted; nil for a question or a
    // file dialog the test answers). True when the drive is to be logged
    // out inside it (the level the run is for); the levels before are
    // answered as the user goes on.
    bool Level(const std::string& What, QWidget* W = nullptr) {
        FOutcome.Levels.push_back(What);
        const int level = static_cast<int>(FOutcome.Levels.size());
        if (W)
            FOutcome.ControlsAt[level] = ControlsOf(*W);
        return level == FDepth;
    }

    // Runs one case, logging the drive out inside the dialog of level Depth
    // (1: the first the action opens); the outcome.
    TOutcome Run(const TCase& C, int Depth) {
        FOutcome = {};
        FCase = &C;
        FDepth = Depth;
        FSeen.clear();
        FNested = nullptr;
        FNestedTicks = 0;
        FHoldTicks = 0;
        FOpeners.clear();
        FLastModal = nullptr;
        FCaseWindow = nullptr;
        FPresses.clear();
        if (Gone() && !LogIn()) {
            FOutcome.Opened = "(the drive could not be logged in again)";
            return FOutcome;
        }
        FSaveAnswer = RealPathToStored(FRoot / "files" / ("saved-" + std::to_string(++FCount)));
        QAction* action = nullptr;
        if (C.Page != A::Count) {
            TApplicationView* view = ShowPage(C.Page, C.Below);
            if (!view) {
                // An earlier case changed what the drive shows (deleted the
                // node, say): logged in anew, it shows what it showed first.
                LogOut();
                test::WaitFor([&] { return Gone(); });
                FPhase = phIdle;
                FOutcome = {};
                if (LogIn())
                    view = ShowPage(C.Page, C.Below);
            }
            if (!view) {
                FOutcome.Opened = "(the page does not show)";
                return FOutcome;
            }
            if (C.PageAction.empty()) {
                action = Window().Action(C.Action);
            } else {
                for (QAction* a : PageActions(*view))
                    if (Plain(a->text()) == C.PageAction)
                        action = a;
            }
            if (action && !Enabled(*action, view))
                action = nullptr;
        } else {
            Window().SetPathStr(DrivePath());
            test::WaitFor([&] { return Window().PathStr() == DrivePath(); });
            Window().UpdateActions();
            action = Window().Action(C.Action);
            if (!action->isEnabled())
                action = nullptr;
        }
        if (!action) {
            FOutcome.Opened = "(not offered)";
            return FOutcome;
        }
        const std::set<QWidget*> before = ShownWindows();
        FPrompt.Clear();
        FPhase = phArmed;
        action->trigger();
        // What the action asks in a task's turn (a service's, a script's)
        // comes once that task runs: until every script has ended and no
        // task is ready, it may still come.
        test::WaitFor([&] {
            return FPhase != phArmed ||
                (ScriptTaskManager().GetCountRunning() == 0 && MxScheduler() && MxScheduler()->TaskCount() == 0);
        });
        if (FPhase == phLoggingOut) {
            test::WaitFor([&] { return Gone(); });
            NoteGone();
        }
        // A window of its own, opened without a loop: logged out after. It
        // is a first level (its own dialogs are its actions'); one that
        // comes after the dialogs were gone through is what the action
        // did (a log), closed.
        if (FPhase == phArmed) {
            const bool first = FOutcome.Levels.empty();
            QWidget* window = nullptr;
            for (QWidget* w : ShownWindows())
                if (!before.count(w)) {
                    const std::string what = "window \"" + w->windowTitle().toStdString() + "\"";
                    if (first && !window) {
                        window = w;
                        FCaseWindow = w;
                        if (Level(what, w))
                            FOutcome.Opened = what;
                    }
                    FOpenWindows.push_back(w);
                }
            // The case's button or action of the window: what it opens
            // are the next levels (a dialog's are reached by the watch).
            if (window && C.Controls.count(1) && FOutcome.Opened.empty()) {
                const std::set<QWidget*> shown = ShownWindows();
                FOutcome.ControlMissing = !PressControl(*window, C.Controls.at(1), false);
                test::WaitFor([&] {
                    return FPhase != phArmed ||
                        (ScriptTaskManager().GetCountRunning() == 0 && MxScheduler() &&
                         MxScheduler()->TaskCount() == 0);
                });
                if (FPhase == phLoggingOut) {
                    test::WaitFor([&] { return Gone(); });
                    NoteGone();
                }
                if (FPhase == phArmed)
                    for (QWidget* w : ShownWindows())
                        if (!shown.count(w)) {
                            const std::string what = "window \"" + w->windowTitle().toStdString() + "\"";
                            if (FOutcome.Levels.size() == 1 && Level(what, w))
                                FOutcome.Opened = what;
                            FOpenWindows.push_back(w);
                        }
            }
        }
        if (FPhase == phArmed) {
            if (FOutcome.Opened.empty()) {
                for (QPointer<QWidget> w : FOpenWindows)
                    if (w)
                        w->close();
                FOpenWindows.clear();
            }
            if (!FOpenWindows.empty()) {
                LogOut();
                test::WaitFor([&] { return Gone(); });
                NoteGone();
                for (QPointer<QWidget> w : FOpenWindows)
                    if (w && w->isVisible())
                        UseWindow(*w);
            }
        }
        // What was used may go on by itself for a while (a task's turn):
        // whatever it still sends or tells comes within this.
        test::WaitFor([] { return false; }, 300);
        FPhase = phIdle;
        for (QPointer<QWidget> w : FOpenWindows)
            if (w && w->isVisible()) {
                FOutcome.LeftOpen.push_back("window \"" + w->windowTitle().toStdString() + "\"");
                w->close();
            }
        FOpenWindows.clear();
        // Nothing of the drive stays: a dialog or window the case opened
        // that is still shown now was left open.
        if (FOutcome.Gone)
            for (QWidget* w : ShownWindows())
                if (!before.count(w) && w->isVisible()) {
                    FOutcome.LeftOpen.push_back(std::string(w->metaObject()->className()) + " \"" +
                                                w->windowTitle().toStdString() + "\"");
                    w->close();
                }
        if (FOutcome.Gone) {
            FOutcome.SentAfter = Frames() - FSentAtGone;
            if (fs::exists(StoredPathToRealPath(FSaveAnswer)))
                FOutcome.Files.push_back(DisplayPath(FSaveAnswer));
        }
        FCase = nullptr;
        return FOutcome;
    }

    // The drive goes inside a loop of the dialog or question Opened (a
    // prompt or a file dialog that the test answers stands in with a
    // dialog of its own, so that the other tasks run as they would).
    // False when the program closed the dialog meanwhile (as a Cancel).
    bool LogOutInsideLoop(const std::string& Opened) {
        FOutcome.Opened = Opened;
        QDialog stand;
        stand.setObjectName("SweepStandIn");
        QTimer t;
        t.setInterval(10);
        bool started = false;
        int ticks = 0;
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (!started) {
                started = true;
                LogOut();
            } else if (Gone()) {
                NoteGone();
                stand.accept();
            } else if (++ticks > 6000) {
                // A logout that never ends ends the case with the dialog's
                // name, never the test's time limit.
                FOutcome.LeftOpen.push_back(Opened + ": the drive was not logged out inside it");
                stand.reject();
            }
        });
        t.start();
        return ExecModal(stand) == QDialog::Accepted;
    }

    bool OpenDialog(TOpenDialogRequest& R) {
        const std::string what = "file dialog \"" + R.Title + "\" (" + R.Filter + ")";
        if (FPhase == phArmed && Level(what)) {
            if (!LogOutInsideLoop(what))
                return false;
        } else if (FPhase == phUsing) {
            FOutcome.Pressed.push_back("a file chosen");
        }
        R.FileName = FileFor(R.Filter);
        return !R.FileName.empty();
    }
    bool SaveDialog(TSaveDialogRequest& R) {
        const std::string what = "save dialog \"" + R.Title + "\" (" + R.Filter + ")";
        if (FPhase == phArmed && Level(what)) {
            if (!LogOutInsideLoop(what))
                return false;
        } else if (FPhase == phUsing) {
            FOutcome.Pressed.push_back("a file named");
        }
        R.FileName = FSaveAnswer;
        return true;
    }

private:
    // Logs the drive out: by a script, or with File > Logout in the other
    // project window, case by case in turn.
    void LogOut() {
        TDevice* d = Drive();
        if (!d)
            return;
        FOutcome.DriveNames = {d->Name(), d->DisplayName()};
        FPhase = phLoggingOut;
        if (++FLogouts % 2 == 1 || !Other()) {
            const fs::path script = FRoot / "files" / "logout.sct";
            std::ofstream(script) << "[B Device /d exch def '" << d->Name() << "' d.AssignDevice d.DestroyDevice ]\n";
            FForm.ExecuteScript(RealPathToStored(script), false);
            return;
        }
        TTreeAppForm& other = *Other();
        other.SetPathStr(DrivePath());
        test::WaitFor([&] {
            other.UpdateActions();
            return other.PathStr() == DrivePath() && other.Action(A::Logout)->isEnabled();
        });
        other.Action(A::Logout)->trigger();
    }

    void NoteGone() {
        if (FOutcome.Gone)
            return;
        FOutcome.Gone = true;
        FSentAtGone = Frames();
        FPhase = phUsing;
    }

    // Whether the page's action is offered, with the first row of every
    // list selected (as a user picks something first), else every row.
    bool Enabled(QAction& Action, TApplicationView* View) {
        // What the page offers may wait for what the drive's services read
        // after the login (its messages, its errors): asked until offered,
        // for a while.
        auto ask = [&] {
            return test::WaitFor(
                [&] {
                    Window().UpdateActions();
                    return Action.isEnabled();
                },
                3000);
        };
        auto* qt = dynamic_cast<TQtApplicationView*>(View);
        if (!qt)
            return ask();
        const QList<QAbstractItemView*> lists = qt->PanelWidget()->findChildren<QAbstractItemView*>();
        for (QAbstractItemView* l : lists)
            if (l->isVisible() && l->model() && l->model()->rowCount() > 0) {
                l->setFocus();
                l->setCurrentIndex(l->model()->index(0, 0));
                if (l->selectionModel())
                    l->selectionModel()->select(l->model()->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        if (ask())
            return true;
        for (QAbstractItemView* l : lists)
            if (l->isVisible() && l->model() && l->model()->rowCount() > 0 &&
                l->selectionMode() != QAbstractItemView::SingleSelection) {
                l->setFocus();
                l->selectAll();
            }
        return ask();
    }

    std::set<QWidget*> ShownWindows() const {
        std::set<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() != "SweepStandIn")
                out.insert(w);
        return out;
    }

    // A file for an open dialog's filter: one of data/ with its first
    // extension, else a small one made in the test's folder.
    MyAnsiString FileFor(const MyAnsiString& Filter) {
        const QRegularExpressionMatch m = QRegularExpression("\\*\\.([A-Za-z0-9]+)").match(ToQt(Filter));
        const std::string ext = m.hasMatch() ? m.captured(1).toLower().toStdString() : "txt";
        for (const auto& e : fs::recursive_directory_iterator(VO_DATA_DIR)) {
            std::string x = e.path().extension().string();
            for (char& c : x)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (e.is_regular_file() && x == "." + ext)
                return RealPathToStored(e.path());
        }
        const fs::path made = FRoot / "files" / ("chosen." + ext);
        std::ofstream(made) << "1\n2\n3\n";
        return RealPathToStored(made);
    }

    // The buttons of a dialog that finish what it is for (the levels go on
    // through them).
    static const QRegularExpression& Finishing() {
        static const QRegularExpression finishing(
            "^(ok|next.*|finish|apply|yes|continue|print|save|find|search|start|load|write|create|open)$",
            QRegularExpression::CaseInsensitiveOption);
        return finishing;
    }

    static bool Acting(const QString& Text) {
        static const QRegularExpression no("^(cancel|close|abort|no|help|< ?back|back|browse.*|\\.\\.\\.)$",
                                           QRegularExpression::CaseInsensitiveOption);
        const QString t = QString::fromStdString(Plain(Text));
        return !t.isEmpty() && !no.match(t).hasMatch();
    }

    // Presses the next button of Dialog that acts; false when none is left.
    // Queued: pressed once the caller (the watch's tick) has returned, so
    // that a dialog the button opens runs its loop with the watch going.
    bool PressNext(QWidget& Dialog, bool Queued = false) {
        int& presses = FPresses[&Dialog];
        if (presses >= 8)
            return false;
        std::vector<QAbstractButton*> acting;
        for (QAbstractButton* b : Dialog.findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() && !qobject_cast<QToolButton*>(b) && !b->isCheckable() &&
                Acting(b->text()) && b->window() == &Dialog)
                acting.push_back(b);
        if (acting.empty())
            return false;
        // The buttons that finish what the dialog is for first (OK, Next,
        // Finish, Apply ...), then the others in turn.
        static const QRegularExpression& finishing = Finishing();
        std::stable_partition(acting.begin(), acting.end(), [](QAbstractButton* B) {
            return finishing.match(QString::fromStdString(Plain(B->text()))).hasMatch();
        });
        QAbstractButton* b = acting[static_cast<std::size_t>(presses) % acting.size()];
        ++presses;
        FOutcome.Pressed.push_back(Plain(b->text()));
        if (!Queued) {
            b->click();
            return true;
        }
        FClickPending = true;
        QTimer::singleShot(0, [this, pb = QPointer<QAbstractButton>(b)] {
            FClickPending = false;
            if (pb && pb->isVisible() && pb->isEnabled())
                pb->click();
        });
        return true;
    }

    // The buttons and actions of a window or dialog the user may press, from
    // its widgets (texts, each once): its actions (a tool bar's, a menu's,
    // enabled or not), its push buttons, and the push buttons on every page
    // of its tab widgets that the user can show (by the page's tab), but for
    // those that close it or show the help, and a dialog's buttons that
    // finish it or go back (the levels go on through the first, Finishing).
    static std::vector<TControl> ControlsOf(QWidget& W) {
        static const QRegularExpression closing("^(cancel|close|abort|no|help|exit|quit)$",
                                                QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression back("^(< ?back|back)$", QRegularExpression::CaseInsensitiveOption);
        const bool dialog = qobject_cast<QDialog*>(&W) != nullptr;
        std::vector<TControl> out;
        std::set<std::string> seen;
        const auto add = [&](const std::string& Tab, const QString& Text) {
            const std::string t = Plain(Text);
            const QString q = QString::fromStdString(t);
            if (t.empty() || closing.match(q).hasMatch() ||
                (dialog && (Finishing().match(q).hasMatch() || back.match(q).hasMatch())))
                return;
            const TControl c{Tab, t};
            if (seen.insert(c.Name()).second)
                out.push_back(c);
        };
        const auto pressable = [&W](QAbstractButton* B) {
            auto* tool = qobject_cast<QToolButton*>(B);
            return !B->isCheckable() && B->window() == &W && !(tool && tool->defaultAction());
        };
        for (QAction* a : W.findChildren<QAction*>())
            if (!a->isSeparator() && !a->menu() && a->isVisible())
                add({}, a->text());
        // The buttons on the tabs' pages, shown or not: each by its tab.
        std::set<QAbstractButton*> onTabs;
        for (const TTabPage& p : TabPages(W))
            for (QAbstractButton* b : p.Page->findChildren<QAbstractButton*>()) {
                onTabs.insert(b);
                if (b->isVisibleTo(p.Page) && pressable(b))
                    add(p.Tab, b->text());
            }
        for (QAbstractButton* b : W.findChildren<QAbstractButton*>())
            if (!onTabs.count(b) && b->isVisible() && pressable(b))
                add({}, b->text());
        return out;
    }

    // A page of a tab widget of a window or dialog, with its tab's text.
    struct TTabPage {
        QTabWidget* Tabs;
        int Index;
        QWidget* Page;
        std::string Tab;
    };

    // The pages of the tab widgets of W that the user can show: the tab
    // widget is shown in W, the page's tab is shown and enabled.
    static std::vector<TTabPage> TabPages(QWidget& W) {
        std::vector<TTabPage> out;
        for (QTabWidget* t : W.findChildren<QTabWidget*>())
            if (t->window() == &W && t->isVisible())
                for (int i = 0; i < t->count(); ++i)
                    if (t->isTabVisible(i) && t->isTabEnabled(i) && t->widget(i))
                        out.push_back({t, i, t->widget(i), Plain(t->tabText(i))});
        return out;
    }

    // Presses the button or triggers the action of W named by Control
    // (a button on a tab's page: the tab clicked first); false when W
    // offers none enabled. Queued: as PressNext.
    bool PressControl(QWidget& W, const TControl& Control, bool Queued) {
        QAction* action = nullptr;
        QAbstractButton* button = nullptr;
        if (Control.Tab.empty()) {
            for (QAction* a : W.findChildren<QAction*>())
                if (!a->isSeparator() && !a->menu() && a->isVisible() && Plain(a->text()) == Control.Text &&
                    a->isEnabled())
                    action = a;
            if (!action)
                for (QAbstractButton* b : W.findChildren<QAbstractButton*>())
                    if (b->isVisible() && b->isEnabled() && b->window() == &W && Plain(b->text()) == Control.Text)
                        button = b;
        } else {
            for (const TTabPage& p : TabPages(W)) {
                if (p.Tab != Control.Tab || button)
                    continue;
                for (QAbstractButton* b : p.Page->findChildren<QAbstractButton*>())
                    if (b->isVisibleTo(p.Page) && b->isEnabled() && Plain(b->text()) == Control.Text) {
                        // As the user clicks the tab.
                        const QRect r = p.Tabs->tabBar()->tabRect(p.Index);
                        QTest::mouseClick(p.Tabs->tabBar(), Qt::LeftButton, {}, r.center());
                        if (p.Tabs->currentIndex() != p.Index)
                            p.Tabs->setCurrentIndex(p.Index);
                        button = b;
                        break;
                    }
            }
        }
        if (!action && !button)
            return false;
        FOutcome.Pressed.push_back(Control.Name());
        const auto press = [a = QPointer<QAction>(action), b = QPointer<QAbstractButton>(button)] {
            if (a && a->isEnabled())
                a->trigger();
            else if (b && b->isVisible() && b->isEnabled())
                b->click();
        };
        if (!Queued) {
            press();
            return true;
        }
        FClickPending = true;
        QTimer::singleShot(0, [this, press] {
            FClickPending = false;
            press();
        });
        return true;
    }

    // A window of its own used after its drive went: every action it offers
    // and every button that acts.
    void UseWindow(QWidget& W) {
        QPointer<QWidget> w(&W);
        for (QAction* a : W.findChildren<QAction*>()) {
            if (!w || !w->isVisible())
                return;
            if (a->isSeparator() || a->menu() || !a->isEnabled() || Plain(a->text()).empty())
                continue;
            FOutcome.Pressed.push_back(Plain(a->text()));
            a->trigger();
        }
        while (w && w->isVisible() && PressNext(*w)) {
        }
    }

    // The watch over the dialogs opened by a case (every 10 ms, also inside
    // their loops).
    void Tick() {
        if (FPhase == phLoggingOut && Gone())
            NoteGone();
        QWidget* m = QApplication::activeModalWidget();
        if (!m || m->objectName() == "SweepStandIn" || !FCase) {
            FNested = nullptr;
            return;
        }
        const std::string what = "dialog \"" + m->windowTitle().toStdString() + "\" (" + m->metaObject()->className() + ")";
        const auto closeIt = [m] {
            if (auto* d = qobject_cast<QDialog*>(m))
                d->reject();
            else
                m->close();
        };
        // A dialog the sweep does not get past (its buttons open nothing
        // that ends it, or it came from a loop the watch did not reach)
        // ends the case with its name, never the test's time limit.
        if (m != FNested) {
            // Opened over the dialog active before, or over the window the
            // case opened, while that one is still shown: it goes with it.
            if (const auto known = FOpeners.find(m); known == FOpeners.end() || !known->second.Self) {
                QWidget* over = FLastModal && FLastModal->isVisible() ? FLastModal.data()
                    : FCaseWindow && FCaseWindow->isVisible()         ? FCaseWindow.data()
                                                                      : nullptr;
                FOpeners.insert_or_assign(m, TOpener{m, over, over != nullptr, over ? std::string(over->metaObject()->className()) + " \"" + over->windowTitle().toStdString() + "\"" : std::string()});
            }
            FLastModal = m;
            FNested = m;
            FNestedTicks = 0;
        } else if (++FNestedTicks > 6000) {
            FOutcome.LeftOpen.push_back(what + ": the sweep could not get past it");
            FNestedTicks = 0;
            closeIt();
            return;
        }
        if (FClickPending)
            return;
        if (FPhase == phArmed) {
            if (FSeen.insert(m).second) {
                const bool here = Level(what, m);
                if (here) {
                    FOutcome.Opened = what;
                    LogOut();
                    return;
                }
                // The case's button of this level's dialog: what it opens
                // are the next levels. The dialog waits a while for them
                // before it is gone on with.
                if (const auto c = FCase->Controls.find(static_cast<int>(FOutcome.Levels.size()));
                    c != FCase->Controls.end()) {
                    FOutcome.ControlMissing = !PressControl(*m, c->second, true) || FOutcome.ControlMissing;
                    FHoldTicks = 50;
                    return;
                }
            }
            if (FHoldTicks > 0) {
                --FHoldTicks;
                return;
            }
            // A level before the one the run is for: gone on with. One the
            // sweep cannot go on from (it asks for what the sweep does not
            // enter) ends the levels this case reaches.
            if (!PressNext(*m, true)) {
                FOutcome.Stuck = what;
                closeIt();
            }
            return;
        }
        if (FPhase != phUsing)
            return;
        // A dialog still open after the dialog or window it was opened from
        // closed (its drive went) outlived it: what it does goes nowhere.
        if (const auto o = FOpeners.find(m); o != FOpeners.end() && o->second.Had &&
            (!o->second.Over || !o->second.Over->isVisible())) {
            FOutcome.LeftOpen.push_back(what + ": open after " + o->second.Name + " it was opened from closed");
            FOpeners.erase(o);
            closeIt();
            return;
        }
        if (!PressNext(*m, true) && m->isVisible()) {
            FOutcome.LeftOpen.push_back(what);
            closeIt();
        }
    }

    TMainForm& FForm;
    SimRunner& FRunner;
    TSweepPrompt& FPrompt;
    fs::path FRoot;
    QTimer FWatch;
    TPhase FPhase = phIdle;
    const TCase* FCase = nullptr;
    TOutcome FOutcome;
    std::size_t FSentAtGone = 0;
    int FLogouts = 0;
    int FCount = 0;
    MyAnsiString FSaveAnswer;
    std::map<QWidget*, int> FPresses;
    int FDepth = 1; // the level inside whose dialog the drive is logged out
    std::set<QWidget*> FSeen; // the dialogs counted as levels in this run
    QWidget* FNested = nullptr; // the modal dialog active at the last tick
    int FNestedTicks = 0; // ticks it has been active for
    bool FClickPending = false;
    int FHoldTicks = 0; // ticks the first dialog is left alone after its case's button was pressed
    // The dialog or window each modal dialog of the case was opened over.
    struct TOpener {
        QPointer<QWidget> Self; // the dialog (its address may be taken again once it is freed)
        QPointer<QWidget> Over;
        bool Had = false;
        std::string Name;
    };
    std::map<QWidget*, TOpener> FOpeners;
    QPointer<QWidget> FLastModal; // the modal dialog of the case active last
    QPointer<QWidget> FCaseWindow; // the window the case's action opened
    std::vector<QPointer<QWidget>> FOpenWindows;
};

void TSweepPrompt::Notify(const TPromptRequest& Request) {
    test::TScriptedPrompt::Prompt(Request);
    if (Sweep)
        Sweep->Told(Request, false);
}

TModalResult TSweepPrompt::Prompt(const TPromptRequest& Request) {
    test::TScriptedPrompt::Prompt(Request);
    const bool question = Request.Buttons.Contains(TMsgDlgBtn::mbYes) ||
        (Request.Buttons.Contains(TMsgDlgBtn::mbOK) && Request.Buttons.Contains(TMsgDlgBtn::mbCancel));
    if (Sweep)
        Sweep->Told(Request, question);
    if (!question)
        return mrOk;
    // A box the program closed meanwhile answers as a Cancel.
    if (Sweep && Sweep->Phase() == TSweep::phArmed && Sweep->Level("question \"" + Request.Text + "\"") &&
        !Sweep->LogOutInsideLoop("question \"" + Request.Text + "\""))
        return mrCancel;
    return Request.Buttons.Contains(TMsgDlgBtn::mbYes) ? mrYes : mrOk;
}

// The deepest level of dialogs the sweep looks for.
constexpr int MaxDepth = 5;

// The first level of a case: a shell action opens something (one that does
// not is named in LeftOut); a page's action or command that opens nothing,
// or is not offered, in the state the sweep shows it in has its reason in
// NothingOpens, and one named there opens nothing.
void CheckNothingOpens(const TCase& C, const TOutcome& R) {
    const bool nothing = R.Opened.empty() || R.Opened[0] == '(';
    if (C.Page == A::Count) {
        EXPECT_FALSE(nothing) << C.Name << " " << R.Opened << ": name it in LeftOut with the reason it is left out";
        return;
    }
    const auto& table = NothingOpens();
    const auto why = std::find_if(table.begin(), table.end(), [&](const auto& E) {
        return QRegularExpression(QString::fromStdString(E.first)).match(QString::fromStdString(C.Name)).hasMatch();
    });
    if (nothing) {
        EXPECT_NE(why, table.end()) << C.Name << " " << (R.Opened.empty() ? "opens nothing" : R.Opened)
                                    << ": name it in NothingOpens with the reason, or show it in a state where it opens "
                                       "something";
    } else {
        EXPECT_EQ(why, table.end()) << C.Name << " opens " << R.Opened << ": it is named in NothingOpens ("
                                    << why->second << ")";
    }
}

// What a run that logged the drive out inside a dialog must show.
void CheckOutcome(const std::string& Name, const TOutcome& R) {
    // Nothing of the drive stays open, whether or not the drive went.
    EXPECT_TRUE(R.LeftOpen.empty()) << Name << ": left open: " << (R.LeftOpen.empty() ? "" : R.LeftOpen.front());
    if (R.Opened.empty() || R.Opened[0] == '(')
        return;
    EXPECT_TRUE(R.Gone) << Name << ": the drive was not logged out while " << R.Opened << " was open";
    if (!R.Gone)
        return;
    EXPECT_FALSE(R.Told.empty()) << Name << ": nothing told after the drive went";
    for (const MyAnsiString& t : R.Told) {
        // One wording for work not done because its drive went.
        EXPECT_NE(t.find("was logged out while"), MyAnsiString::npos)
            << Name << ": told without the logout, or in words of its own: " << t;
        // The words name the drive (another may be logged in).
        EXPECT_TRUE(std::any_of(R.DriveNames.begin(), R.DriveNames.end(),
                                [&](const MyAnsiString& N) { return t.find(N) != MyAnsiString::npos; }))
            << Name << ": told without naming the drive: " << t;
    }
    EXPECT_EQ(R.SentAfter, 0u) << Name << ": sent to the drive after it went";
    EXPECT_TRUE(R.Files.empty()) << Name << ": wrote " << (R.Files.empty() ? "" : R.Files.front());
}

// A case's line: what it opened at its level, what was pressed after the
// logout and what the user was told.
std::string Report(const std::string& Name, int Depth, int First, const TOutcome& R) {
    std::ostringstream report;
    report << Name << " (level " << Depth << "): ";
    if (R.ControlMissing)
        report << "(not offered)";
    else if (R.Opened.empty())
        report << (Depth > First ? "opens nothing more" : "opens nothing");
    else
        report << R.Opened;
    if (R.Opened.empty() && !R.Stuck.empty())
        report << " the sweep reaches: it does not go on from " + R.Stuck;
    if (R.Gone) {
        report << "; used:";
        for (const std::string& p : R.Pressed)
            report << " [" << p << "]";
        report << "; told:";
        for (const MyAnsiString& t : R.Told)
            report << " \"" << t << "\"";
    }
    return report.str();
}

// The buttons and actions of a window or dialog that open nothing, or are
// not offered, in the state the sweep shows them in: a pattern over the
// cases' names (the action's case, then the button's text) and the reason.
const std::vector<std::pair<std::string, const char*>>& ControlOpensNothing() {
    static const std::vector<std::pair<std::string, const char*>> table = {
        {"Print > (\\(level [0-9]\\) )?\"Options >>\"$", "shows more of the print dialog's own options"},
        {"^page Curves: Show Curve > \"FitView\"$", "fits the curve into the window"},
        {"^page Curves: Edit Curve Values > \"Remove Points\"$",
         "removes the selected values in the service's turn: it asks nothing"},
        {"\"\\.\\.\\.\" > \\(level [0-9]\\) \"(Show Size|Show Type|Show Date Modified|Show hidden files|New "
         "Folder)\"$",
         "the print-to-file dialog's own view of the folder: it shows more of the list, or adds a folder to it to be "
         "named there"},
        {"\"\\.\\.\\.\" > \\(level [0-9]\\) \"(Rename|Delete)\"$",
         "offered for a file selected in the print-to-file dialog's list: none is (the files are the user's, not "
         "the drive's)"},
        {"\"Color\" > \\(level [0-9]\\) \"(Pick Screen Color|Add to Custom Colors)\"$",
         "the colour dialog's own: picks the colour from the screen, or keeps it among the custom colours"},
        {"^Drive > Motor Wizard\\.\\.\\. > \\(level 2\\) \"(Set All|Clear All)\"$",
         "checks or clears every parameter in the list of changes"},
        {"^page Oscilloscope: [A-Z] > \"Save Color Set\"$",
         "keeps the dialog's colours as the defaults of new recordings: it asks nothing"},
    };
    return table;
}

// A button of what an action opened that opens nothing, or is not offered,
// has its reason in ControlOpensNothing; one named there opens nothing.
void CheckControlOpens(const TCase& C, const TOutcome& R) {
    const bool nothing = R.ControlMissing || R.Opened.empty() || R.Opened[0] == '(';
    const auto& table = ControlOpensNothing();
    const auto why = std::find_if(table.begin(), table.end(), [&](const auto& E) {
        return QRegularExpression(QString::fromStdString(E.first)).match(QString::fromStdString(C.Name)).hasMatch();
    });
    if (nothing) {
        EXPECT_NE(why, table.end()) << C.Name << (R.ControlMissing ? " is not offered" : " opens nothing")
                                    << ": name it in ControlOpensNothing with the reason, or show it in a state where "
                                       "it opens something";
    } else {
        EXPECT_EQ(why, table.end()) << C.Name << " opens " << R.Opened << ": it is named in ControlOpensNothing ("
                                    << why->second << ")";
    }
}

// The dialogs and windows the sweep reached, by level: printed at the end.
struct TReached {
    std::map<std::string, std::map<std::string, std::string>> ByLevel; // level -> what opened -> first case
    void Note(const std::string& Level, const std::string& Case, const TOutcome& R) {
        if (!R.Opened.empty() && R.Opened[0] != '(' && !R.ControlMissing)
            ByLevel[Level].emplace(R.Opened, Case);
    }
    void Print() const {
        std::printf("The dialogs and windows the sweep reached:\n");
        for (const auto& [level, opened] : ByLevel) {
            std::printf("  %s:\n", level.c_str());
            for (const auto& [what, from] : opened)
                std::printf("    %s  <- %s\n", what.c_str(), from.c_str());
        }
        std::fflush(stdout);
    }
};

// Sweeps a case level by level from level First on (1: a shell or page
// action; a control's case: the level after the control's): the drive
// logged out inside the dialog of each level in turn, until a run finds no
// dialog at its level. Then each window or dialog a level opened is swept
// by its own controls: each pressed while the drive is there, its case
// swept the same way from the level after it.
void SweepCase(TSweep& Sweep, TReached& Reached, const TCase& C, int First) {
    SCOPED_TRACE(C.Name);
    // The controls of each level's window or dialog, with what it is.
    std::vector<std::tuple<int, std::string, std::vector<TControl>>> controls;
    for (int depth = First; depth <= MaxDepth; ++depth) {
        std::printf("%s (level %d) ...\n", C.Name.c_str(), depth);
        std::fflush(stdout);
        const TOutcome r = Sweep.Run(C, depth);
        std::printf("%s\n", Report(C.Name, depth, First, r).c_str());
        std::fflush(stdout);
        Reached.Note("level " + std::to_string(depth) +
                         (C.Controls.empty() ? std::string()
                                             : " from a button of level " + std::to_string(C.Controls.rbegin()->first)),
                     C.Name, r);
        if (depth == First)
            (C.Controls.empty() ? CheckNothingOpens : CheckControlOpens)(C, r);
        CheckOutcome(C.Name + " (level " + std::to_string(depth) + ")", r);
        // A level that opens what an earlier one did again (a search
        // that asks, for ever, whether to look in the other list) has
        // no new level after it.
        const bool again = !r.Levels.empty() &&
            std::find(r.Levels.begin(), r.Levels.end() - 1, r.Levels.back()) != r.Levels.end() - 1;
        if (again)
            std::printf("%s: level %d opens what an earlier level opened\n", C.Name.c_str(), depth);
        const bool reached = !r.ControlMissing && !r.Opened.empty() && r.Opened[0] != '(' &&
            static_cast<int>(r.Levels.size()) >= depth;
        if (reached && !again)
            if (const auto at = r.ControlsAt.find(depth); at != r.ControlsAt.end()) {
                std::string names;
                for (const TControl& control : at->second)
                    names += " " + control.Name();
                std::printf("%s (level %d): the controls of %s:%s\n", C.Name.c_str(), depth, r.Opened.c_str(),
                            names.empty() ? " none but those that finish or close it" : names.c_str());
                // A control of the deepest level would open deeper than the
                // sweep looks: that level fails below.
                if (!at->second.empty() && depth < MaxDepth)
                    controls.emplace_back(depth, r.Levels[static_cast<std::size_t>(depth) - 1], at->second);
            }
        if (!reached || !r.Gone || again) {
            if (depth > First) {
                EXPECT_TRUE(Sweep.Fresh()) << C.Name << ": the drive could not be logged in again";
            }
            break;
        }
        EXPECT_LT(depth, MaxDepth) << C.Name << ": dialogs deeper than the sweep looks";
    }
    for (const auto& [level, what, list] : controls)
        for (const TControl& control : list) {
            TCase cc = C;
            cc.Controls[level] = control;
            cc.Name = C.Name + " > " + (level == 1 ? std::string() : "(level " + std::to_string(level) + ") ") +
                control.Name();
            SweepCase(Sweep, Reached, cc, level + 1);
        }
}

class DriveGoneSweep : public ::testing::TestWithParam<int> {};

TEST_P(DriveGoneSweep, EveryWindowOfADriveToldItsDriveWent) {
    // One start of the program per process: unsharded, the first share runs
    // them all.
    static bool started = false;
    const char* total = std::getenv("GTEST_TOTAL_SHARDS");
    const bool sharded = total && std::atoi(total) == Shares;
    if (started) {
        GTEST_SKIP() << "the first share of this process swept every case";
    }
    started = true;
    std::set<int> shares;
    if (sharded) {
        shares.insert(GetParam());
    } else {
        for (int i = 0; i < Shares; ++i)
            shares.insert(i);
    }

    const test::TTempFolder folder("drivegonesweep");
    const fs::path& root = folder.Path();
    fs::create_directories(root / "files");
    fs::create_directories(root / "home");
    // Print dialogs propose files in the user's documents: the test's.
    setenv("HOME", (root / "home").c_str(), 1);
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    runner.WithDrive([](SimDrive& d) {
        // Its firmware runs (a stop asks first), and its tree is one whose
        // UPID list the window offers.
        d.SetRunning(true);
        SimParameter& tree = *d.FindParameter(0x0561);
        tree.ram = MyAnsiString("\x10\x00", 2);
        tree.rom = tree.ram;
    });
    SimPtyTransport line(runner);
    runner.Start();

    TSweepPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    TMainForm form(o);
    form.OnTerminate = [](int) {};
    ASSERT_TRUE(form.FormCreate());
    form.SetDeveloperDigest(MD5Value("develop"));
    ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
    TSweep sweep(form, runner, prompt, root);
    prompt.Sweep = &sweep;
    form.OnOpenDialog = [&](TOpenDialogRequest& R) { return sweep.OpenDialog(R); };
    form.OnSaveDialog = [&](TSaveDialogRequest& R) { return sweep.SaveDialog(R); };
    form.OnOpenDocument = [](const MyAnsiString&) { return true; };
    // The other project window, from which the drive is logged out.
    sweep.Window().Action(A::NewCommander)->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 2; }));
    ASSERT_TRUE(sweep.LogIn());

    // The cases: every window action not left out, every page's actions,
    // and the window's commands each page may claim.
    std::vector<TCase> cases;
    for (const TTreeActionDef& d : TreeActions()) {
        if (LeftOut().count(d.Action) || *d.PageSuffix)
            continue;
        cases.push_back({std::string(MenuName(d.Menu)) + " " + Plain(d.Caption), d.Action, A::Count, {}, {}, {}});
    }
    for (const TPage& page : sweep.Pages()) {
        const std::string pageName =
            Plain(TreeActionDef(page.Action).Caption) + (page.Below.empty() ? "" : " > " + page.Below);
        for (const std::string& a : page.Actions)
            cases.push_back({"page " + pageName + ": " + a, A::Count, page.Action, page.Below, a, {}});
        for (const TTreeActionDef& d : TreeActions())
            if (d.Tag != 0)
                cases.push_back(
                    {"page " + pageName + ": window's " + Plain(d.Caption), d.Action, page.Action, page.Below, {}, {}});
    }

    // A reason for no case is a stale one (a case that matches it and opens
    // something fails by itself).
    for (const auto& [pattern, why] : NothingOpens())
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                                [&, &pattern = pattern](const TCase& C) {
                                    return QRegularExpression(QString::fromStdString(pattern))
                                        .match(QString::fromStdString(C.Name))
                                        .hasMatch();
                                }))
            << "NothingOpens names no case: " << pattern << " (" << why << ")";
    TReached reached;
    for (const TCase& c : cases) {
        if (!shares.count(ShareOf(c.Name)))
            continue;
        SweepCase(sweep, reached, c, 1);
    }
    reached.Print();
    prompt.Sweep = nullptr;
    form.OnOpenDialog = nullptr;
    form.OnSaveDialog = nullptr;
    // The program ends as the user ends it: the drive logged out first.
    int exitCode = -1;
    form.OnTerminate = [&](int Code) { exitCode = Code; };
    if (TTreeAppForm* other = sweep.Other()) {
        other->close();
        EXPECT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1; }));
    }
    sweep.Window().close();
    EXPECT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    runner.Stop();
    PurgeAutoReleasePool();
}

INSTANTIATE_TEST_SUITE_P(Shares, DriveGoneSweep, ::testing::Range(0, Shares));

} // namespace
} // namespace vo
