// Views of selected tree nodes docked into a window (offscreen).
#include "kernel/gui/QtViews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QToolBar>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kernel/gui/TreeViewModel.h"
#include "platform/gui/QtMainLoop.h"
#include "tests/support/Patience.h"
#include "tests/support/QtTestApp.h"

namespace vo {
namespace {

// What an oscilloscope view keeps per node.
struct OsciCtx : TObject {
    QString title;
    int shown = 0;
};

// A concrete Qt view: a label on its panel and a status-bar text.
class OsciView : public TQtApplicationView {
public:
    OsciView(TApplicationViewFactory& f, std::vector<std::string>& log) : TQtApplicationView(f), FLog(log) {
        label = new QLabel(PanelWidget());
        auto* layout = new QVBoxLayout(PanelWidget());
        layout->addWidget(label);
    }
    void Execute(TAppViewAction a) override {
        FLog.push_back(AppViewActionText(a));
        if (a == vaInit && !ViewCtx()) SetViewCtx(std::make_unique<OsciCtx>());
        if (a == vaShow) {
            auto& ctx = dynamic_cast<OsciCtx&>(*ViewCtx());
            ++ctx.shown;
            if (ctx.title.isEmpty()) ctx.title = QString::fromStdString(Model()->Caption());
            label->setText(ctx.title);
            StatusBarWidget()->showMessage(QString::fromStdString(GetStrVar("DeviceName")));
        }
    }
    QLabel* label;

private:
    std::vector<std::string>& FLog;
};

class OsciFactory : public TApplicationViewFactory {
public:
    explicit OsciFactory(std::vector<std::string>& log) : FLog(log) {}
    int made = 0;

protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override {
        ++made;
        return std::make_unique<OsciView>(*this, FLog);
    }

private:
    std::vector<std::string>& FLog;
};

// The project window in small: the tree on the left, the view's panel on the
// right, the view's status bar at the bottom.
class ProjectWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        MxCreateMainScheduler(Loop);
        factory = std::make_unique<OsciFactory>(log);
        model = std::make_unique<TModelManager>(nullptr);
        model->Root().SetCaption("Project");
        for (const char* c : {"Osci X", "Osci Y", "Info"}) {
            TModelItem& n = TModelItem::Create(*model, nullptr);
            n.SetCaption(c);
            if (c[0] == 'O') n.SetView(factory.get());
            model->Root().AddChild(n);
        }
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        entries = std::make_unique<TEntryManager>(*model, tree);
        treeWidget = new TTreeViewWidget(tree, window.get());
        panel = new QWidget(window.get());
        bottom = new QWidget(window.get());
        layout->addWidget(treeWidget);
        layout->addWidget(panel);
        layout->addWidget(bottom);
        panelCtl = std::make_unique<TQtViewControl>(panel);
        bottomCtl = std::make_unique<TQtViewControl>(bottom);
        host = std::make_unique<TApplicationViewHost>(panelCtl.get(), nullptr, bottomCtl.get(),
                                                      [](const MyAnsiString& n, MyAnsiString& v) {
                                                          if (n == "DeviceName") v = "X-Axis";
                                                      });
        entries->OnUpdate = [this] { host->ShowSelected(*entries); };
        entries->OnEntryFree = [this](TEntryItem& e) { host->EntryFreed(e); };
        window->resize(400, 600);
        window->show();
        Settle();
        log.clear();
    }
    void TearDown() override {
        host.reset();
        entries.reset();
        window.reset();
        model.reset();
        factory.reset();
        MxFreeMainScheduler();
    }
    void Settle() {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } while ((model->Modifying() || MxScheduler()->TaskCount() > 0) && t.elapsed() < vo::test::HangLimit.count());
        QCoreApplication::processEvents();
    }
    void SelectRow(int row) {
        const QModelIndex top = treeWidget->model()->index(0, 0);
        treeWidget->setCurrentIndex(treeWidget->model()->index(row, 0, top)); // what a click does
        QCoreApplication::processEvents();
    }
    OsciView* Shown() { return dynamic_cast<OsciView*>(host->CurrentView()); }
    // The window's right-hand side made white, and the first oscilloscope
    // docked with a list in its panel, after one trip home and back.
    QTreeWidget* DockWithAListOnWhite() {
        panel->setAutoFillBackground(true);
        QPalette white = panel->palette();
        white.setColor(QPalette::Window, Qt::white);
        panel->setPalette(white);
        SelectRow(0);
        OsciView* view = Shown();
        if (!view)
            return nullptr;
        auto* list = new QTreeWidget(view->PanelWidget());
        view->PanelWidget()->layout()->addWidget(list);
        SelectRow(2);
        SelectRow(0);
        return list;
    }

    TQtMainLoop Loop;
    std::vector<std::string> log;
    std::unique_ptr<OsciFactory> factory;
    std::unique_ptr<TModelManager> model;
    TTreeView tree;
    std::unique_ptr<QWidget> window;
    TTreeViewWidget* treeWidget = nullptr;
    QWidget* panel = nullptr;
    QWidget* bottom = nullptr;
    std::unique_ptr<TQtViewControl> panelCtl, bottomCtl;
    std::unique_ptr<TEntryManager> entries;
    std::unique_ptr<TApplicationViewHost> host;
};

TEST_F(ProjectWindowTest, SelectedNodesViewIsCreatedDockedPooledAndReused) {
    SelectRow(0);
    OsciView* view = Shown();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(factory->made, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"vaCreate", "vaInit", "vaShow"}));
    EXPECT_EQ(view->PanelWidget()->parentWidget(), panel);
    EXPECT_TRUE(view->PanelWidget()->isVisible());
    EXPECT_EQ(view->StatusBarWidget()->parentWidget(), bottom);
    EXPECT_EQ(view->label->text(), "Osci X");
    EXPECT_EQ(view->StatusBarWidget()->currentMessage(), "X-Axis");
    EXPECT_EQ(panel->layout()->indexOf(view->PanelWidget()), 0) << "docked to fill the panel";

    SelectRow(1);
    EXPECT_EQ(Shown(), view) << "the second oscilloscope reuses the pooled view";
    EXPECT_EQ(factory->made, 1);
    EXPECT_EQ(view->label->text(), "Osci Y");
    EXPECT_TRUE(view->PanelWidget()->isVisible());

    SelectRow(2); // a node without a view
    EXPECT_EQ(host->CurrentView(), nullptr);
    EXPECT_EQ(view->PanelWidget()->parentWidget(), view->Form()) << "back on its own form";
    EXPECT_FALSE(view->PanelWidget()->isVisible());
    EXPECT_EQ(panel->layout()->indexOf(view->PanelWidget()), -1);
    EXPECT_EQ(factory->PoolCount(), 1);

    SelectRow(0);
    EXPECT_EQ(Shown(), view);
    auto& ctx = dynamic_cast<OsciCtx&>(*view->ViewCtx());
    EXPECT_EQ(ctx.title, "Osci X") << "the first node's context came back";
    EXPECT_EQ(ctx.shown, 2);
    EXPECT_EQ(factory->made, 1);
}

TEST_F(ProjectWindowTest, FactoryFreedWhileAViewIsDockedLeavesTheWindowIntact) {
    SelectRow(0);
    ASSERT_NE(Shown(), nullptr);
    QPointer<QWidget> viewPanel = Shown()->PanelWidget();
    host.reset(); // the window lets go of the view first, as it does when it closes
    factory.reset();
    EXPECT_TRUE(viewPanel.isNull()) << "the view's widgets went with it";
    EXPECT_EQ(panel->layout()->count(), 0);
}

// The project window's right-hand side is white. A view's widgets keep the
// palette they got at the first docking however often the view comes and
// goes: the style names the pixmaps it caches (header sections, scroll bars)
// after the palette's identity, and its cache keeps every name it was given,
// so a palette of new identity per switch made every switch keep memory.
TEST_F(ProjectWindowTest, ViewsKeepTheirPaletteAcrossSwitches) {
    QTreeWidget* list = DockWithAListOnWhite();
    ASSERT_NE(list, nullptr);
    list->setHeaderLabels({"Caption", "Value"});
    OsciView* view = Shown();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(list->parentWidget(), view->PanelWidget());
    const qint64 listKey = list->palette().cacheKey();
    const qint64 headerKey = list->header()->palette().cacheKey();
    const qint64 statusKey = view->StatusBarWidget()->palette().cacheKey();
    EXPECT_EQ(list->palette().color(QPalette::Window), QColor(Qt::white)) << "the window's colours reach the view";
    EXPECT_EQ(view->StatusBarWidget()->palette().color(QPalette::Window), bottom->palette().color(QPalette::Window));
    for (int i = 0; i < 5; ++i) {
        SelectRow(i % 2 ? 0 : 1); // the other oscilloscope, or back
        SelectRow(2); // home, out of the window
        EXPECT_EQ(list->palette().cacheKey(), listKey) << i;
        SelectRow(0);
        EXPECT_EQ(list->palette().cacheKey(), listKey) << i;
        EXPECT_EQ(list->header()->palette().cacheKey(), headerKey) << i;
        EXPECT_EQ(view->StatusBarWidget()->palette().cacheKey(), statusKey) << i;
    }
    EXPECT_EQ(list->palette().color(QPalette::Window), QColor(Qt::white));
}

// The desktop's colours change while the program runs (a dark theme chosen,
// say): a view follows them, whether it is docked or waits at home, and
// still keeps the window's white and one palette across switches after.
TEST_F(ProjectWindowTest, ViewsFollowAChangeOfTheDesktopsPalette) {
    const QPalette desktop = QApplication::palette();
    struct TRestore {
        QPalette Palette;
        ~TRestore() { QApplication::setPalette(Palette); }
    } restore{desktop};
    QTreeWidget* list = DockWithAListOnWhite();
    ASSERT_NE(list, nullptr);
    OsciView* view = Shown();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(list->parentWidget(), view->PanelWidget());

    struct TCase {
        const char* Where;
        bool Docked; // changed while the view is docked, else while it is at home
        QColor Base, Text;
    };
    const TCase cases[] = {{"docked", true, QColor("#202124"), QColor("#e8eaed")},
                           {"at home", false, QColor("#fffbe6"), QColor("#3c2f00")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Where);
        SelectRow(c.Docked ? 0 : 2);
        QPalette changed = desktop;
        changed.setColor(QPalette::Base, c.Base);
        changed.setColor(QPalette::Text, c.Text);
        QApplication::setPalette(changed);
        QCoreApplication::processEvents();
        if (!c.Docked) {
            EXPECT_EQ(list->palette().color(QPalette::Base), c.Base) << "at home";
            SelectRow(0);
        }
        ASSERT_EQ(Shown(), view);
        EXPECT_EQ(list->palette().color(QPalette::Base), c.Base);
        EXPECT_EQ(list->palette().color(QPalette::Text), c.Text);
        EXPECT_EQ(list->header()->palette().color(QPalette::Base), c.Base);
        EXPECT_EQ(view->StatusBarWidget()->palette().color(QPalette::Text), c.Text);
        EXPECT_EQ(list->palette().color(QPalette::Window), QColor(Qt::white)) << "the window's white stays";
        const qint64 listKey = list->palette().cacheKey();
        const qint64 headerKey = list->header()->palette().cacheKey();
        for (int i = 0; i < 3; ++i) {
            SelectRow(2);
            SelectRow(0);
            EXPECT_EQ(list->palette().cacheKey(), listKey) << i;
            EXPECT_EQ(list->header()->palette().cacheKey(), headerKey) << i;
        }
    }
}

// The shown items: a letter per button, "|" per separator.
std::string Shown(QToolBar& Bar) {
    std::string s;
    for (QAction* a : Bar.actions())
        if (a->isVisible()) s += a->isSeparator() ? "|" : a->text().toStdString();
    return s;
}

// Tool bars whose buttons come and go (by user level, drive kind) never show
// two separators side by side, nor one at either end.
TEST(ToolBar, SeparatorsOnlyBetweenShownButtons) {
    struct Case {
        const char* Layout; // letters buttons, "|" separators, as added
        const char* Hidden; // the buttons hidden
        const char* Shown;
    };
    const Case cases[] = {
        {"ab|c|d", "", "ab|c|d"},
        {"ab|c|d", "c", "ab|d"}, // an emptied group: one separator left
        {"ab|c|d|", "", "ab|c|d"}, // none at the end
        {"|ab||c", "", "ab|c"}, // none at the start, none doubled
        {"ab|c|d", "ab", "c|d"}, // the first group gone
        {"ab|c|d", "d", "ab|c"}, // the last group gone
        {"ab|c|d", "abcd", ""},
        {"a|b|c|d", "bc", "a|d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Layout + std::string(" without ") + c.Hidden);
        QToolBar bar;
        KeepToolBarSeparatorsTidy(bar);
        std::map<char, QAction*> buttons;
        for (const char* l = c.Layout; *l; ++l)
            if (*l == '|')
                bar.addSeparator();
            else
                buttons[*l] = bar.addAction(QString(QChar(*l)));
        for (const char* h = c.Hidden; *h; ++h) buttons[*h]->setVisible(false);
        EXPECT_EQ(Shown(bar), c.Shown);
        // Shown again, the buttons bring their separators back.
        for (const char* h = c.Hidden; *h; ++h) buttons[*h]->setVisible(true);
        std::string all;
        for (const char* l = c.Layout; *l; ++l)
            if (*l != '|' || (!all.empty() && all.back() != '|')) all += *l;
        if (!all.empty() && all.back() == '|') all.pop_back();
        EXPECT_EQ(Shown(bar), all);
    }
    // A bar tidied after it was filled, and a widget counts as an item.
    QToolBar bar;
    bar.addSeparator();
    bar.addWidget(new QLabel("w"));
    bar.addSeparator();
    bar.addSeparator();
    QAction* x = bar.addAction("x");
    KeepToolBarSeparatorsTidy(bar);
    EXPECT_EQ(Shown(bar), "|x") << "the widget's own action is shown, its text empty";
    x->setVisible(false);
    EXPECT_EQ(Shown(bar), "");
}

} // namespace
} // namespace vo
