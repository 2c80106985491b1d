// The project tree window of the program started for real with simulated
// drives on pseudo-terminals mapped as COM7 and COM8: menus and their
// language, login by Ctrl+L, the drive selector, the enabling rules as the
// window applies them, docked views, a second window and closing.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"

#include "devices/DevMan.h"
#include "devices/gui/CmdStart.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "kernel/ModView.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/LoginInfo.h"
#include "kernel/gui/PassWordDialog.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/UniMan.h"
#include "platform/FileNames.h"
#include "shell/StartHooks.h"
#include "shell/app/Composition.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/NoticeArea.h"
#include "storagelib/RefObj.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

std::vector<std::string> Texts(const QList<QAction*>& Actions) {
    std::vector<std::string> out;
    // What the user sees: no hidden entry, no plain separator (a section's
    // title shows).
    for (QAction* a : Actions)
        if (a->isVisible() && !a->text().isEmpty())
            out.push_back(a->text().toStdString());
    return out;
}

std::vector<std::string> MenuTitles(QMainWindow& W) {
    return Texts(W.menuBar()->actions());
}

bool Has(const std::vector<std::string>& List, const std::string& S) {
    return std::find(List.begin(), List.end(), S) != List.end();
}

// A view that claims Print and keeps a counter as its context.
class TCountContext : public TObject {
public:
    int Shown = 0;
};

class TPrintingView : public TQtApplicationView {
public:
    // A list with the view's own Delete, Copy (made on the panel, the keys
    // only shown in a menu) and Paste (on the list), and a field.
    explicit TPrintingView(TApplicationViewFactory& Owner) : TQtApplicationView(Owner) {
        auto* layout = new QVBoxLayout(PanelWidget());
        List = new QListWidget(PanelWidget());
        List->addItem("row");
        Field = new QLineEdit("text", PanelWidget());
        layout->addWidget(List);
        layout->addWidget(Field);
        auto own = [this](const char* Caption, QKeySequence Key, int Index) {
            auto* a = new QAction(Caption, PanelWidget());
            a->setShortcut(Key);
            a->setShortcutContext(Qt::WidgetShortcut);
            QObject::connect(a, &QAction::triggered, [Index] { ++Own[Index]; });
            return a;
        };
        own("Delete", QKeySequence(Qt::Key_Delete), 0);
        own("Copy", QKeySequence(Qt::CTRL | Qt::Key_C), 1);
        QAction* paste = own("Paste", QKeySequence(Qt::CTRL | Qt::Key_V), 2);
        paste->setShortcutContext(Qt::WindowShortcut);
        List->addAction(paste);
    }
    QListWidget* List;
    QLineEdit* Field;
    static inline int Own[3] = {};
    void Execute(TAppViewAction Action) override {
        if (Action == vaInit && !ViewCtx())
            SetViewCtx(std::make_unique<TCountContext>());
        if (Action == vaShow)
            ++static_cast<TCountContext*>(ViewCtx())->Shown;
        TQtApplicationView::Execute(Action);
    }
    void ActionUpdate(TObject* Action, bool& Handled) override {
        auto* a = dynamic_cast<TWindowAction*>(Action);
        if (a && a->Tag == 15) {
            a->Enabled = true;
            Handled = true;
        }
    }
    void ActionExecute(TObject* Action, bool& Handled) override {
        auto* a = dynamic_cast<TWindowAction*>(Action);
        if (a && a->Tag == 15) {
            ++Printed;
            Handled = true;
        }
    }
    static inline int Printed = 0;
};

class TPrintingViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override { return std::make_unique<TPrintingView>(*this); }
};

TEST(ProjectTreeWindow, MenusLoginSelectorRulesViewsAndWindows) {
    const test::TTempFolder temp("modapp");
    const std::filesystem::path& root = temp.Path();
    SimRunner runner1(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line1(runner1);
    runner1.Start();
    SimRunner runner2(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line2(runner2);
    runner2.Start();

    // The start-up update check is on; the server has no release
    // information: the start shows no box.
    test::WriteViewConfig(root, {{"/CheckForUpdates 0", "/CheckForUpdates 1"}});
    test::THttpTestServer updates;

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line1.SlavePath() + ";COM8=" + line2.SlavePath(), "-NoAuto"});
    o.UpdateURL = updates.Url("/upd/");
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& w = *form.Commanders().front();
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(test::WaitFor([&] { return w.isActiveWindow(); }));
        TDeviceManager& devices = *DeviceManager();

        // At start.
        ASSERT_TRUE(test::WaitFor([&] { return !updates.Requests().empty() && form.ReadyForCheckingForUpdates(); }));
        EXPECT_EQ(updates.Requests(), (std::vector<std::string>{"GET /upd/velkorovra4releaseinfo.txt HTTP/1.1"}));
        EXPECT_TRUE(prompt.Texts().empty());
        // Help shows the switch ticked; choosing it turns the check at start off.
        emit w.HelpMenu->aboutToShow();
        EXPECT_TRUE(w.Action(A::CheckByStart)->isChecked());
        w.Action(A::CheckByStart)->trigger();
        EXPECT_EQ(form.Settings().AutoCheckForUpdates, 0);
        emit w.HelpMenu->aboutToShow();
        EXPECT_FALSE(w.Action(A::CheckByStart)->isChecked());
        EXPECT_EQ(w.GetCaption(), "Velkor-Ovra");
        EXPECT_EQ(w.PathStr(), "Project:\\\\");
        // The root's view docks once the window has been painted.
        ASSERT_TRUE(test::WaitFor([&] { return w.CurrentView() != nullptr; }));
        auto* rootView = dynamic_cast<TQtApplicationView*>(w.CurrentView());
        ASSERT_NE(rootView, nullptr);
        EXPECT_TRUE(rootView->PanelWidget()->isVisibleTo(&w));
        // The settings held nothing amiss: no notice above the view.
        EXPECT_TRUE(!w.MessageNotice || !w.MessageNotice->isVisible());
        EXPECT_EQ(rootView->PanelWidget()->parentWidget(), w.Panel);
        // The CAN manager opened from a maximised window: over it, below its
        // menu bar, and its transient child, which a window manager keeps in
        // front of it (also after a click into the window).
        {
            w.showMaximized();
            ASSERT_TRUE(test::WaitFor([&] { return w.isMaximized(); }));
            w.Action(A::ShowCanManager)->trigger();
            QWidget* can = nullptr;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && t->windowTitle() == "CANOvra Manager")
                    can = t;
            ASSERT_NE(can, nullptr);
            // It comes in front, active (its activation is delivered before
            // the window takes it back below).
            ASSERT_TRUE(test::WaitFor([&] { return can->isActiveWindow(); }));
            ASSERT_NE(can->windowHandle(), nullptr);
            EXPECT_EQ(can->windowHandle()->transientParent(), w.windowHandle());
            EXPECT_TRUE(w.geometry().contains(can->geometry().center()));
            EXPECT_GT(can->geometry().top(), w.geometry().top() + w.menuBar()->height());
            can->hide();
            w.showNormal();
            QApplication::setActiveWindow(&w); // the tool window took it
            ASSERT_TRUE(test::WaitFor([&] { return !w.isMaximized() && w.isActiveWindow(); }));
        }
        EXPECT_EQ(MenuTitles(w), (std::vector<std::string>{"&File", "Search", "&Drive", "&Services", "&Options", "&Window", "&Tools", "&Manuals", "&Help"}));
        EXPECT_EQ(w.Action(A::About)->text().toStdString(), LanguageManager().Get("MenuCap_About", "English") + " Velkor-Ovra");
        EXPECT_TRUE(w.Action(A::Exit)->shortcut().isEmpty());
        EXPECT_EQ(w.Action(A::EditCut)->shortcut(), QKeySequence("Ctrl+X"));
        // Every tool button shows a picture and names its command in its tool
        // tip; the drive menu's items carry their pictures too.
        for (QAction* a : w.ToolBar1->actions()) {
            if (!qobject_cast<QToolButton*>(w.ToolBar1->widgetForAction(a))) continue;
            EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
            EXPECT_FALSE(a->toolTip().isEmpty()) << a->objectName().toStdString();
        }
        EXPECT_EQ(w.Action(A::Export)->toolTip(), "Export Configuration");
        EXPECT_FALSE(w.Action(A::Login)->icon().isNull());
        EXPECT_EQ(w.ToolBar1->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The icon theme's pictures (or their symbolic forms) came after the
        // first frame.
        EXPECT_TRUE(w.Action(A::Import)->icon().name().startsWith("document-open"));
        EXPECT_TRUE(w.Action(A::SaveWorkSpace)->icon().name().startsWith("document-save"));

        // The notice of a lost drive takes its colours from the window's
        // palette: a warning's red in a light palette and in a dark one, and
        // it follows a change of the desktop's palette while it runs.
        {
            const QPalette desktop = QApplication::palette();
            const auto lightness = [](const QColor& C) { return C.toHsl().lightness(); };
            const auto reddish = [](const QColor& C) { return C.red() > C.green() && C.red() > C.blue(); };
            struct TCase {
                const char* Name;
                QColor Window, Text;
            };
            for (const TCase& c : {TCase{"light", QColor("#efefef"), QColor("#000000")},
                                   TCase{"dark", QColor("#2b2b2b"), QColor("#f0f0f0")}}) {
                SCOPED_TRACE(c.Name);
                QPalette changed = desktop;
                changed.setColor(QPalette::Window, c.Window);
                changed.setColor(QPalette::WindowText, c.Text);
                QApplication::setPalette(changed);
                QCoreApplication::processEvents();
                const QPalette notice = w.LostDriveNotice->palette();
                const QColor back = notice.color(QPalette::Window), text = notice.color(QPalette::WindowText);
                EXPECT_TRUE(reddish(back)) << back.name().toStdString();
                EXPECT_TRUE(reddish(text)) << text.name().toStdString();
                // As light or dark as the window, the text as the window's text.
                EXPECT_LT(std::abs(lightness(back) - lightness(c.Window)), 40) << back.name().toStdString();
                EXPECT_GT(std::abs(lightness(text) - lightness(back)), 90) << text.name().toStdString();
                EXPECT_EQ(lightness(text) > lightness(back), lightness(c.Text) > lightness(c.Window));
                EXPECT_TRUE(w.LostDriveNotice->autoFillBackground());
                // The text in the notice's colours.
                EXPECT_EQ(w.LostDriveNoticeText->palette().color(QPalette::Text), text);
            }
            QApplication::setPalette(desktop);
            QCoreApplication::processEvents();
        }

        // Help, Home Page: the vendor's address in the browser, or a message
        // that names it when no browser starts.
        {
            std::vector<MyAnsiString> opened;
            bool browser = true;
            const auto before = HomePageOpener();
            HomePageOpener() = [&](const MyAnsiString& Url) {
                opened.push_back(Url);
                return browser;
            };
            const std::size_t asked = prompt.Texts().size();
            w.Action(A::HomePage)->trigger();
            EXPECT_EQ(prompt.Texts().size(), asked);
            browser = false;
            w.Action(A::HomePage)->trigger();
            HomePageOpener() = before;
            EXPECT_EQ(opened, (std::vector<MyAnsiString>{"http://www.velkor.example", "http://www.velkor.example"}));
            ASSERT_EQ(prompt.Texts().size(), asked + 1);
            EXPECT_EQ(prompt.Texts().back(), "The home page www.velkor.example could not be opened: no web browser could "
                                             "be started. Please open it in a browser.");
        }

        // Options, Language, Deutsch: the menus take the German texts.
        ASSERT_EQ(Texts(w.LanguageMenu->actions()), (std::vector<std::string>{"English", "Deutsch"}));
        // The places where the lists insert their items never show.
        for (QMenu* m : {w.WindowMenu, w.ToolsMenu})
            for (const std::string& t : Texts(m->actions()))
                EXPECT_TRUE(t.find("FormList") == std::string::npos && t.find("ViewList") == std::string::npos) << t;
        // Another window in front (a script's debugger, the task manager):
        // the shared entries leave this window's menus, and opening one of
        // them brings them back, activated or not.
        {
            const std::vector<std::string> tools = Texts(w.ToolsMenu->actions());
            QWidget front;
            front.show();
            QApplication::setActiveWindow(&front);
            ASSERT_TRUE(test::WaitFor([&] { return !w.isActiveWindow(); }));
            EXPECT_LT(Texts(w.ToolsMenu->actions()).size(), tools.size());
            emit w.ToolsMenu->aboutToShow();
            EXPECT_EQ(Texts(w.ToolsMenu->actions()), tools);
            front.close();
            QApplication::setActiveWindow(&w);
            ASSERT_TRUE(test::WaitFor([&] { return w.isActiveWindow(); }));
            EXPECT_EQ(Texts(w.ToolsMenu->actions()), tools);
        }
        auto language = [&w](const char* Name) {
            for (QAction* a : w.LanguageMenu->actions())
                if (a->text() == Name)
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        EXPECT_TRUE(language("English")->isChecked());
        // The window's own menus and commands, as the menu bar and the tool
        // bar show them (not the entries of the lists: windows, views,
        // languages, layers, documents).
        auto ownEntries = [&w] {
            std::vector<std::pair<std::string, QString>> out;
            std::function<void(QMenu*)> walk = [&](QMenu* M) {
                for (QAction* a : M->actions()) {
                    if (a->isSeparator() || !a->isVisible())
                        continue;
                    if (a->menu()) {
                        out.emplace_back("menu " + a->text().toStdString(), a->text());
                        // The documents' folders are names of the documents.
                        if (a->menu() != w.AllDocsMenu && a->menu() != w.RelevantDocsMenu)
                            walk(a->menu());
                    } else if (!a->objectName().isEmpty() &&
                               std::any_of(TreeActions().begin(), TreeActions().end(), [a](const TTreeActionDef& D) {
                                   return a->objectName() == D.Name;
                               })) {
                        out.emplace_back(a->objectName().toStdString(), a->text());
                    }
                }
            };
            for (QAction* top : w.menuBar()->actions())
                if (top->menu()) {
                    out.emplace_back("menu " + top->text().toStdString(), top->text());
                    walk(top->menu());
                }
            return out;
        };
        const auto english = ownEntries();
        language("Deutsch")->trigger();
        EXPECT_EQ(form.InfoSysLang(), "Deutsch");
        EXPECT_EQ(w.FileMenu->title().toStdString(), "&Datei");
        EXPECT_TRUE(language("Deutsch")->isChecked());
        EXPECT_FALSE(language("English")->isChecked());
        // No entry stays English where German has a word of its own: every
        // text shown is the German one of the language file.
        std::set<QString> germanTexts;
        for (int i = 0; i < LanguageManager().GetCount(); ++i)
            germanTexts.insert(ToQt(LanguageManager().Get(LanguageManager().GetItem(i).Name(), "Deutsch")));
        const auto German = [](const char* Key) { return ToQt(LanguageManager().Get(Key, "Deutsch")); };
        const auto german = ownEntries();
        ASSERT_EQ(german.size(), english.size());
        for (std::size_t i = 0; i < german.size(); ++i)
            EXPECT_TRUE(germanTexts.count(german[i].second) ||
                        german[i].second.startsWith(German("MenuCap_About") + " ") ||
                        german[i].first == "NewCommanderAct")
                << english[i].first << ": " << german[i].second.toStdString();
        EXPECT_EQ(w.Action(A::Export)->toolTip(), German("MenuHint_Export"));
        language("English")->trigger();
        EXPECT_EQ(w.FileMenu->title().toStdString(), "&File");
        EXPECT_EQ(ownEntries(), english) << "back in English, every text as before";

        // No tool bar of the window (its own and the shown view's) shows two
        // separators side by side or one at an end, whichever buttons the
        // drive and the user hide.
        auto separatorsTidy = [&w] {
            for (QToolBar* bar : w.findChildren<QToolBar*>()) {
                std::string shown;
                for (QAction* a : bar->actions())
                    if (a->isVisible()) shown += a->isSeparator() ? '|' : 'b';
                EXPECT_EQ(shown.find("||"), std::string::npos) << bar->objectName().toStdString() << ": " << shown;
                EXPECT_TRUE(shown.empty() || (shown.front() != '|' && shown.back() != '|'))
                    << bar->objectName().toStdString() << ": " << shown;
            }
        };

        // The root: no drive command.
        w.UpdateActions();
        separatorsTidy();
        for (A a : {A::Logout, A::Reboot, A::Import, A::Export, A::ShowParameters, A::ShowControlPanel, A::FindUPID,
                    A::MotorWizard, A::ObjectInspector, A::Up})
            EXPECT_FALSE(w.Action(a)->isEnabled()) << TreeActionDef(a).Name;
        for (A a : {A::Login, A::NewCommander, A::Exit})
            EXPECT_TRUE(w.Action(a)->isEnabled()) << TreeActionDef(a).Name;
        // Commands of later work stay disabled whatever their rule says.
        for (A a : {A::InstallAndRestore})
            EXPECT_FALSE(w.Action(a)->isEnabled()) << TreeActionDef(a).Name;

        // The tree's popup at the root: the file commands in their groups;
        // "Switch User..." hidden without a drive.
        auto popupTexts = [&w] {
            std::vector<std::string> out;
            for (QAction* a : w.TreePopup->actions())
                if (a->isVisible())
                    out.push_back(a->isSeparator() ? "|" : a->text().toStdString());
            return out;
        };
        // Opens the popup as a right click on the tree's first node does.
        auto openPopup = [&w] {
            const QRect first = w.MainTreeView->visualRect(w.MainTreeView->model()->index(0, 0));
            QContextMenuEvent e(QContextMenuEvent::Mouse, first.center(), w.MainTreeView->viewport()->mapToGlobal(first.center()));
            QApplication::sendEvent(w.MainTreeView->viewport(), &e);
            return test::WaitFor([&w] { return w.TreePopup->isVisible(); });
        };
        ASSERT_TRUE(openPopup());
        EXPECT_EQ(popupTexts(), (std::vector<std::string>{w.Action(A::Login)->text().toStdString(), w.Action(A::CreateOffline)->text().toStdString(), "Scanning (with CANusb)", "Scanning (via Ethernet)", w.Action(A::Logout)->text().toStdString(), "|", "&Import...", "&Export ...", "|", w.Action(A::InstallFirmware)->text().toStdString(), "|"}));
        EXPECT_TRUE(w.Action(A::Login)->isEnabled());
        EXPECT_FALSE(w.Action(A::Logout)->isEnabled());
        EXPECT_FALSE(w.Action(A::Export)->isEnabled());
        w.TreePopup->hide();

        // Ctrl+L on the tree: login on COM7.
        test::AnswerLoginDialog("COM7", "USER", "user");
        w.MainTreeView->setFocus();
        QTest::keyClick(w.MainTreeView, Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }));
        // The caption comes from the drive's name parameter, its port and the user level.
        const MyAnsiString box1 = devices.GetDevice("BOX1").Model().Caption();
        EXPECT_EQ(box1, "VX41 axis 1 on COM7 (USER)");
        // Its control panel service runs, so the selector opens the panel.
        ASSERT_TRUE(test::WaitFor([&] { return w.DeviceCbo->count() == 1 && w.PathStr() == "Project:\\\\" + box1 + "\\Control Panel"; }))
            << w.PathStr() << " / " << w.DeviceCbo->count();
        EXPECT_EQ(w.DeviceCbo->currentText().toStdString(), box1);
        w.UpdateActions();
        separatorsTidy();
        EXPECT_TRUE(w.Action(A::ShowParameters)->isEnabled());
        EXPECT_TRUE(w.Action(A::Up)->isEnabled());
        EXPECT_FALSE(w.Action(A::Blink)->isEnabled()); // COM7, not ETH
        EXPECT_FALSE(w.Action(A::SaveImage)->isVisible()); // USER, not DEVELOPER
        // The login dialog's option showed the object inspector; F1 shows it again.
        ASSERT_NE(PropertyInspector(), nullptr);
        EXPECT_TRUE(PropertyInspector()->isVisible());
        PropertyInspector()->hide();
        EXPECT_TRUE(w.Action(A::ObjectInspector)->isEnabled());
        EXPECT_EQ(w.Action(A::ObjectInspector)->shortcut(), QKeySequence("F1"));
        w.Action(A::ObjectInspector)->trigger();
        EXPECT_TRUE(PropertyInspector()->isVisible());
        PropertyInspector()->hide();

        // On the drive the popup offers "Switch User...", which asks for the
        // user; Cancel keeps the user.
        w.SetPathStr("Project:\\\\" + box1);
        ASSERT_TRUE(openPopup());
        ASSERT_EQ(popupTexts().back(), "Switch User...");
        EXPECT_TRUE(w.Action(A::Logout)->isEnabled());
        EXPECT_TRUE(w.Action(A::Export)->isEnabled());
        {
            bool asked = false;
            QTimer answer;
            answer.setInterval(10);
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto* dlg = qobject_cast<TPasswordDlg*>(QApplication::activeModalWidget());
                if (!dlg || !dlg->isVisible())
                    return;
                answer.stop();
                asked = dlg->windowTitle() == "Switch User";
                QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
            });
            answer.start();
            QAction* sw = w.Action(A::SwitchUser);
            QTest::mouseClick(w.TreePopup, Qt::LeftButton, {}, w.TreePopup->actionGeometry(sw).center());
            EXPECT_TRUE(asked);
            EXPECT_FALSE(w.TreePopup->isVisible());
            EXPECT_EQ(devices.GetDevice("BOX1").GetUserPermission(), 3);
        }

        // Back at the root every drive command is off again.
        w.SetPathStr("Project:\\\\");
        w.UpdateActions();
        EXPECT_EQ(w.DeviceCbo->currentIndex(), -1);
        for (A a : {A::Logout, A::ShowParameters, A::Export, A::GoOffline})
            EXPECT_FALSE(w.Action(a)->isEnabled()) << TreeActionDef(a).Name;

        // A second drive on COM8 is selected at its own page.
        test::AnswerLoginDialog("COM8", "USER", "user");
        w.Action(A::Login)->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 2; }));
        const MyAnsiString box2 = devices.GetDevice("BOX2").Model().Caption();
        ASSERT_TRUE(test::WaitFor([&] { return w.DeviceCbo->count() == 2 && w.PathStr() == "Project:\\\\" + box2 + "\\Control Panel"; }))
            << w.PathStr();
        // Picking BOX1 at a page below BOX2's parameters goes to the same page
        // of BOX1.
        TModelItem& parameters2 = *[&] {
            TModelItem& d = devices.GetDevice("BOX2").Model();
            for (int i = 0; i < d.GetChildCount(); ++i)
                if (d.GetChild(i).Caption() == "Parameters")
                    return &d.GetChild(i);
            return &d;
        }();
        if (parameters2.GetChildCount() > 0) {
            const MyAnsiString page = parameters2.GetChild(0).Caption();
            w.SetPathStr("Project:\\\\" + box2 + "\\Parameters\\" + page);
            ASSERT_EQ(w.PathStr(), "Project:\\\\" + box2 + "\\Parameters\\" + page);
            w.DeviceCbo->setCurrentIndex(0);
            emit w.DeviceCbo->activated(0);
            EXPECT_EQ(w.PathStr(), "Project:\\\\" + box1 + "\\Parameters\\" + page);
        } else
            ADD_FAILURE() << "the parameters of BOX2 have no page";

        // A view docks; it gets its context back on return; Print follows
        // the view's claim.
        TPrintingViewFactory factory;
        TModelManager& model = devices.ModelManager();
        TModelItem& extra = TModelItem::Create(model, nullptr);
        extra.SetCaption("Printing");
        extra.SetView(&factory);
        model.Root().AddChild(extra);
        ASSERT_TRUE(test::WaitFor([&] {
            w.SetPathStr("Project:\\\\Printing");
            return w.PathStr() == "Project:\\\\Printing";
        })) << w.PathStr();
        ASSERT_NE(w.CurrentView(), nullptr);
        auto* shownView = static_cast<TPrintingView*>(w.CurrentView());
        EXPECT_TRUE(shownView->PanelWidget()->isVisibleTo(&w));
        EXPECT_EQ(shownView->PanelWidget()->parentWidget(), w.Panel);
        w.UpdateActions();
        EXPECT_TRUE(w.Action(A::Print)->isEnabled());
        QApplication::setActiveWindow(&w); // the login windows took it
        ASSERT_TRUE(test::WaitFor([&] { return w.isActiveWindow(); }));
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        EXPECT_EQ(TPrintingView::Printed, 1);
        // The focused view's own Delete, Copy and Paste win over the
        // window's Edit keys; in a field the field's own Copy does.
        shownView->List->setFocus();
        shownView->List->setCurrentRow(0);
        QTest::keyClick(shownView->List, Qt::Key_Delete);
        QTest::keyClick(shownView->List, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(shownView->List, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(shownView->List, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(TPrintingView::Own[0], 1);
        EXPECT_EQ(TPrintingView::Own[1], 1);
        EXPECT_EQ(TPrintingView::Own[2], 2);
        shownView->Field->setFocus();
        shownView->Field->selectAll();
        QTest::keyClick(shownView->Field, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(TPrintingView::Own[1], 1);
        EXPECT_EQ(QApplication::clipboard()->text(), "text");
        QTest::keyClick(shownView->Field, Qt::Key_Delete);
        EXPECT_EQ(TPrintingView::Own[0], 1);
        EXPECT_EQ(shownView->Field->text(), "");
        w.SetPathStr("Project:\\\\" + box1);
        EXPECT_EQ(dynamic_cast<TPrintingView*>(w.CurrentView()), nullptr); // the drive's own view
        w.UpdateActions();
        EXPECT_FALSE(w.Action(A::Print)->isEnabled());
        w.SetPathStr("Project:\\\\Printing");
        ASSERT_NE(w.CurrentView(), nullptr);
        EXPECT_EQ(static_cast<TCountContext*>(w.CurrentView()->ViewCtx())->Shown, 2);
        w.SetPathStr("Project:\\\\");
        extra.Release();
        model.Root().RemoveChild(extra);

        // A second window (Ctrl+N) at the current path.
        QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(test::WaitFor([&] { return form.Commanders().size() == 2; }));
        TTreeAppForm& w2 = *form.Commanders().back();
        EXPECT_EQ(w2.GetCaption(), "Velkor-Ovra_1");
        ASSERT_TRUE(test::WaitFor([&] { return w2.CurrentView() != nullptr; }));
        QApplication::setActiveWindow(&w2);
        ASSERT_TRUE(test::WaitFor([&] { return w2.isActiveWindow() && !w.isActiveWindow(); }));
        const std::vector<std::string> list2 = Texts(w2.WindowMenu->actions());
        EXPECT_TRUE(Has(list2, "&1 Velkor-Ovra") && Has(list2, "&2 Velkor-Ovra_1")) << list2.size();
        const std::vector<std::string> list1 = Texts(w.WindowMenu->actions());
        EXPECT_FALSE(Has(list1, "&1 Velkor-Ovra") || Has(list1, "&2 Velkor-Ovra_1"));
        // Closing one window (not the last) asks nothing and frees it.
        const std::size_t asked = prompt.Texts().size();
        QPointer<TTreeAppForm> second(&w2);
        w2.close();
        ASSERT_TRUE(test::WaitFor([&] { return second.isNull(); }));
        EXPECT_EQ(prompt.Texts().size(), asked);
        EXPECT_EQ(form.NumberOfCommander(), 1);
        EXPECT_EQ(form.WindowCaptions(), (std::vector<MyAnsiString>{"Velkor-Ovra"}));

        // The hidden Options submenus: unit system and relevant-parameter
        // filter, each with its check mark.
        EXPECT_FALSE(w.UnitSystemMenu->menuAction()->isVisible());
        EXPECT_FALSE(w.RelParFilterMenu->menuAction()->isVisible());
        ASSERT_EQ(Texts(w.UnitSystemMenu->actions()), (std::vector<std::string>{"M&etric", "SI", "English"}));
        w.UnitSystemMenu->actions()[2]->trigger();
        EXPECT_EQ(UnitManager().GetUnitSystem(), usEnglish);
        EXPECT_TRUE(w.UnitSystemMenu->actions()[2]->isChecked());
        EXPECT_FALSE(w.UnitSystemMenu->actions()[0]->isChecked());
        w.UnitSystemMenu->actions()[0]->trigger();
        EXPECT_EQ(UnitManager().GetUnitSystem(), usMetric);
        EXPECT_TRUE(w.UnitSystemMenu->actions()[0]->isChecked());
        w.RelParFilterMenu->actions()[0]->trigger(); // Enable
        EXPECT_EQ(form.Settings().RelParFilterMode, "Enabled");
        EXPECT_TRUE(w.RelParFilterMenu->actions()[0]->isChecked());
        EXPECT_FALSE(w.RelParFilterMenu->actions()[1]->isChecked());
        w.RelParFilterMenu->actions()[1]->trigger(); // Disable
        EXPECT_EQ(form.Settings().RelParFilterMode, "Disabled");
        EXPECT_TRUE(w.RelParFilterMenu->actions()[1]->isChecked());

        // The last window with drives: No keeps it; with the warning off
        // it closes without a question and the program ends.
        prompt.Answer(mrNo);
        w.close();
        ASSERT_EQ(prompt.Texts().size(), asked + 1);
        EXPECT_EQ(prompt.Texts().back(), "Are you sure you want to close this window?");
        EXPECT_TRUE(w.isVisible());
        w.ExitWarningMenu->actions()[1]->trigger(); // Hide
        EXPECT_EQ(form.Settings().ExitProgramWarning, 0);
        w.close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
        EXPECT_EQ(prompt.Texts().size(), asked + 1);
        EXPECT_EQ(exitCode, 0);
    }
    runner1.Stop();
    runner2.Stop();
    {
        // The switch as the user left it is kept for the next start.
        std::ifstream in(root / "config" / "Velkor" / "Velkor-Ovra - 4.2" / "ViewConfig.ini", std::ios::binary);
        const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(saved.find("/CheckForUpdates 0"), std::string::npos) << saved;
    }
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
