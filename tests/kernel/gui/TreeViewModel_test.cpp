// The project model tree shown in a real tree widget (offscreen).
#include "kernel/gui/TreeViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>

#include "../../support/ScriptedPrompt.h"
#include "kernel/ModTree.h"
#include "platform/gui/QtMainLoop.h"
#include "tests/support/Patience.h"

namespace vo {
namespace {

// Builds a small model tree, lets the entry manager carry it into a TTreeView, and checks what a
// TTreeViewWidget shows of it through the widget's Qt item model. Changes to the model reach the
// widget later, by tasks of the main scheduler that run in the Qt event loop, so a test calls
// Settle between a change and the look at its rows. Clicks and expansions go the other way, from
// the widget to the entries and their path. Every test gets a fresh model, entry manager and
// widget; the QApplication is shared by the suite.
int argc = 1;
char arg0[] = "TreeViewModel_test";
char* argv[] = {arg0, nullptr};

class TreeWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { App = new QApplication(argc, argv); }
    static void TearDownTestSuite() {
        delete App;
        App = nullptr;
    }
    void SetUp() override {
        // The scheduler runs on Loop and has to exist before the model, whose refreshes are its
        // tasks.
        MxCreateMainScheduler(Loop);
        auto images = std::make_unique<TQtImageList>();
        // Each image is one plain colour, so a test can tell by a single pixel which index was
        // drawn: 0 is red, 1 green, 2 blue.
        for (const auto color : {Qt::red, Qt::green, Qt::blue}) {
            QPixmap pm(16, 16);
            pm.fill(color);
            images->Add(QIcon(pm));
        }
        model = std::make_unique<TModelManager>(std::move(images));
        model->Root().SetCaption("Project");
        entries = std::make_unique<TEntryManager>(*model, tree);
        // Counts the entry manager's updates, so that a test can prove several changes were
        // handled in one go.
        entries->OnUpdate = [this] { ++updates; };
        widget = std::make_unique<TTreeViewWidget>(tree);
        widget->resize(300, 400);
        widget->show();
        // The first refresh is finished here, so a test starts from an idle tree and counts only
        // its own refreshes.
        Settle();
    }
    void TearDown() override {
        // Taken down against the order of SetUp: the widget and the entry manager work on the tree
        // and the model, so they go first, and the scheduler goes last. The tree and Loop are
        // plain members and outlive this function.
        widget.reset();
        entries.reset();
        model.reset();
        MxFreeMainScheduler();
    }

    // Runs the Qt loop (and with it the main scheduler) until the model has
    // no refresh pending and the scheduler is idle.
    void Settle() {
        QElapsedTimer t;
        t.start();
        // The body runs at least once, so events already posted are handled even if the model
        // looks idle. The time limit turns a model that never comes to rest into failed
        // expectations instead of a hang.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } while ((model->Modifying() || MxScheduler()->TaskCount() > 0) && t.elapsed() < vo::test::HangLimit.count());
        // One more pass for events that the last refresh itself posted.
        QCoreApplication::processEvents();
    }
    // Without a parent the new item goes directly below the root, at the end of its children, so
    // the order of the calls is the order of the rows.
    TModelItem& Node(const char* caption, TModelItem* parent = nullptr) {
        TModelItem& n = TModelItem::Create(*model, nullptr);
        n.SetCaption(caption);
        (parent ? *parent : model->Root()).AddChild(n);
        return n;
    }
    QAbstractItemModel& M() { return *widget->model(); }
    // The root item "Project" is itself a row of the widget. The items a test creates are its
    // children or lie deeper.
    QModelIndex Top() { return M().index(0, 0); }
    QString Text(const QModelIndex& i) { return M().data(i).toString(); }
    // The captions of the rows below an index, as the widget's model gives them.
    QStringList Rows(const QModelIndex& parent) {
        QStringList l;
        // Lists only rows that have been built; the children of a row never opened are missing
        // until it is expanded.
        for (int r = 0; r < M().rowCount(parent); ++r) l << Text(M().index(r, 0, parent));
        return l;
    }
    void Click(const QModelIndex& index) {
        // The row must lie inside opened parents, since visualRect is empty for a row that is not
        // laid out. The position is in viewport coordinates, so the events are sent to the
        // viewport.
        const QPoint pos = widget->visualRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, pos, widget->viewport()->mapToGlobal(pos), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, widget->viewport()->mapToGlobal(pos), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget->viewport(), &press);
        QApplication::sendEvent(widget->viewport(), &release);
        QCoreApplication::processEvents();
    }

    static QApplication* App;
    TQtMainLoop Loop;
    TTreeView tree;
    std::unique_ptr<TModelManager> model;
    std::unique_ptr<TEntryManager> entries;
    std::unique_ptr<TTreeViewWidget> widget;
    int updates = 0;
};
QApplication* TreeWidgetTest::App = nullptr;

TEST_F(TreeWidgetTest, OneBracketOfChangesIsOneRefreshOfTheWidget) {
    TModelItem& a = Node("Drive1");
    TModelItem& b = Node("Drive2");
    Settle();
    ASSERT_EQ(Rows(Top()), (QStringList{"Drive1", "Drive2"}));
    EXPECT_TRUE(widget->isExpanded(Top()));
    // Taken after Settle, so the refreshes for the two new nodes are not counted.
    const auto refreshes = model->RefreshCount();
    updates = 0;
    int changed = 0, resets = 0;
    QObject::connect(&M(), &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&M(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    // Six changes on two items up to EndOfUpdate must give one refresh and one OnUpdate. Drive1
    // gets two captions, and only the last one, "X-Axis (online)", may show.
    model->BeginUpdate();
    a.SetCaption("X-Axis");
    b.SetCaption("Y-Axis");
    a.SetImageIndex(1);
    b.SetImageIndex(2);
    b.SetFlag(mfAllowEdit, true);
    a.SetCaption("X-Axis (online)");
    model->EndOfUpdate();
    Settle();
    EXPECT_EQ(model->RefreshCount(), refreshes + 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Rows(Top()), (QStringList{"X-Axis (online)", "Y-Axis"}));
    // Each node is redrawn for what changed, not rebuilt.
    EXPECT_GE(changed, 2);
    // A reset would throw away the view's expanded rows and selection, so changes have to arrive
    // as dataChanged.
    EXPECT_EQ(resets, 0);
    const QIcon icon = M().data(M().index(1, 0, Top()), Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    // Pixel (8, 8) is in the middle of the 16 by 16 icon. Image index 2, set on the second node,
    // is the blue one.
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_TRUE(M().flags(M().index(1, 0, Top())) & Qt::ItemIsEditable);
    EXPECT_FALSE(M().flags(M().index(0, 0, Top())) & Qt::ItemIsEditable);
}

TEST_F(TreeWidgetTest, ItemsAddedRemovedAndMovedShowInTheWidget) {
    TModelItem& d1 = Node("Drive1");
    TModelItem& d2 = Node("Drive2");
    TModelItem& par = Node("Parameters", &d1);
    Settle();
    const QModelIndex i1 = M().index(0, 0, Top());
    EXPECT_TRUE(M().hasChildren(i1)) << "expand button before the children are built";
    // The row announces children although none are built yet: hasChildren is true while rowCount
    // is 0. The rows are made when it is first expanded.
    EXPECT_EQ(M().rowCount(i1), 0);

    widget->expand(i1); // as the user does
    Settle();
    EXPECT_EQ(Rows(i1), QStringList{"Parameters"});
    // The expansion made in the widget must also arrive in the entry's own flags.
    EXPECT_TRUE(entries->FindEntry(d1)->Flags().Contains(efExpanded));

    model->BeginUpdate();
    // RemoveChild only detaches the item. It stays alive and can be added to another parent within
    // the same bracket.
    d1.RemoveChild(par);
    d2.AddChild(par);
    Node("Osci", &d2);
    Node("Drive3");
    model->EndOfUpdate();
    Settle();
    EXPECT_EQ(Rows(Top()), (QStringList{"Drive1", "Drive2", "Drive3"}));
    EXPECT_EQ(M().rowCount(M().index(0, 0, Top())), 0);
    EXPECT_FALSE(M().hasChildren(M().index(0, 0, Top())));
    // A QModelIndex does not follow its row when rows are added or moved, so it is fetched again
    // after each change of structure.
    const QModelIndex i2 = M().index(1, 0, Top());
    widget->expand(i2);
    Settle();
    EXPECT_EQ(Rows(i2), (QStringList{"Parameters", "Osci"}));

    model->Root().RemoveChild(d1);
    // Once detached, the item is no longer the tree's, so the test gives it up itself.
    d1.Release();
    Settle();
    EXPECT_EQ(Rows(Top()), (QStringList{"Drive2", "Drive3"}));
    // Drive2 has moved up from row 1 to row 0, and its children and its open state must have come
    // along.
    EXPECT_EQ(Rows(M().index(0, 0, Top())), (QStringList{"Parameters", "Osci"}));
    EXPECT_TRUE(widget->isExpanded(M().index(0, 0, Top())));
}

TEST_F(TreeWidgetTest, PermissionsHideAndShowRows) {
    TModelItem& dir = Node("Parameters");
    TModelItem& dev = Node("Factory settings", &dir);
    Node("Motor", &dir);
    // Reading is limited to utDevelop, which leaves the item without a row for the user type in
    // force in this test.
    dev.SetPermission(ptRead, {utDevelop});
    Settle();
    const QModelIndex d = M().index(0, 0, Top());
    widget->expand(d);
    Settle();
    EXPECT_EQ(Rows(d), QStringList{"Motor"});

    dev.SetUserType({utUser, utDevelop});
    dir.Hide();
    dir.Show(); // the parent's children are looked at again
    model->BeginUpdate();
    model->EndOfUpdate();
    Settle();
    // The row comes back in its place in the model, before "Motor", and not at the end.
    EXPECT_EQ(Rows(M().index(0, 0, Top())), (QStringList{"Factory settings", "Motor"}));

    // The item may be read now, yet an explicit Hide still takes its row away. The new sibling
    // added in the same step must appear all the same.
    dev.Hide();
    Node("Encoder", &dir);
    Settle();
    EXPECT_EQ(Rows(M().index(0, 0, Top())), (QStringList{"Motor", "Encoder"}));
}

TEST_F(TreeWidgetTest, ClicksSelectAndPathsFollowBothWays) {
    TModelItem& a = Node("a");
    Node("b", &a);
    Node("c");
    Settle();
    Click(M().index(1, 0, Top()));
    // Without the C++ escapes the path reads Project:\\c: the root's caption, a colon and two
    // backslashes, then the captions below it, joined by single backslashes.
    EXPECT_EQ(entries->GetPathStr(), "Project:\\\\c");
    EXPECT_EQ(entries->CurrentPath(), "Project:\\\\c");

    // Node a was never expanded, so b has no row yet. Setting the path has to build the children
    // of a and open it before b can become the current row.
    entries->SetPathStr("Project:\\\\a\\b");
    Settle();
    const QModelIndex ia = M().index(0, 0, Top());
    EXPECT_TRUE(widget->isExpanded(ia)) << "the path opened its way";
    EXPECT_EQ(widget->currentIndex(), M().index(0, 0, ia));
    EXPECT_EQ(entries->PreviousPath(), "Project:\\\\c");

    // ".." steps back up to the parent, so this path ends at the root. The widget follows at once,
    // without a Settle.
    entries->SetPathStr("Project:\\\\a\\..");
    EXPECT_EQ(widget->currentIndex(), Top());
    EXPECT_EQ(entries->GetPathStr(), "Project:\\\\");

    // The selected row goes away: its parent becomes the selection in both.
    entries->SetPathStr("Project:\\\\a\\b");
    a.DeleteChild(0);
    Settle();
    EXPECT_EQ(entries->GetPathStr(), "Project:\\\\a");
    EXPECT_EQ(widget->currentIndex(), M().index(0, 0, Top()));
}

TEST_F(TreeWidgetTest, TheSelectionComesIntoViewAlsoWhenMadeWhileHidden) {
    // More rows than the widget shows; the last one selected.
    for (int i = 0; i < 60; ++i) Node(("n" + std::to_string(i)).c_str());
    Settle();
    const QModelIndex last = M().index(59, 0, Top());
    auto inView = [this](const QModelIndex& I) { return widget->viewport()->rect().intersects(widget->visualRect(I)); };
    // Fatal on failure: if the last row were in view from the start, the checks below would prove
    // nothing.
    ASSERT_FALSE(inView(last));

    // Shown: at once.
    entries->SetPathStr("Project:\\\\n59");
    Settle();
    EXPECT_TRUE(inView(last));

    // Hidden: when shown again, also after the selection moved once more.
    entries->SetPathStr("Project:\\\\n0");
    Settle();
    widget->hide();
    // Two selections are made while the widget is hidden. Only the second, n58, counts when it is
    // shown again.
    entries->SetPathStr("Project:\\\\n30");
    entries->SetPathStr("Project:\\\\n58");
    Settle();
    widget->show();
    Settle();
    EXPECT_EQ(widget->currentIndex(), M().index(58, 0, Top()));
    EXPECT_TRUE(inView(M().index(58, 0, Top())));
}

TEST_F(TreeWidgetTest, RefusedCollapseAndExpandAreUndoneInTheWidget) {
    TModelItem& a = Node("a");
    Node("b", &a);
    Settle();
    // The widget closes the row first and the refusal opens it again, so both the widget and the
    // tree's own node are checked.
    widget->collapse(Top());
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->isExpanded(Top())) << "the top node stays open";
    EXPECT_TRUE(tree.GetFirstNode()->Expanded());

    const QModelIndex ia = M().index(0, 0, Top());
    model->BeginUpdate(); // while the model changes, unbuilt children stay closed
    // The children of a are not built yet, and they cannot be built inside the bracket, so the
    // widget must close the row again. The same call after EndOfUpdate succeeds.
    widget->expand(ia);
    QCoreApplication::processEvents();
    EXPECT_FALSE(widget->isExpanded(ia));
    model->EndOfUpdate();
    Settle();
    widget->expand(ia);
    Settle();
    EXPECT_TRUE(widget->isExpanded(ia));
    EXPECT_EQ(Rows(ia), QStringList{"b"});
}

TEST_F(TreeWidgetTest, EditingKeepsTheModelCaption) {
    test::TScriptedPromptScope prompt;
    TModelItem& a = Node("Drive1");
    a.SetFlag(mfAllowEdit, true);
    Settle();
    const QModelIndex ia = M().index(0, 0, Top());
    // setData reports success and the entry manager's side answers with a prompt, but the typed
    // text is not taken over: both the row and the item keep "Drive1".
    EXPECT_TRUE(M().setData(ia, QString::fromUtf8("Antrieb Ä")));
    // Fatal on failure, because the next line reads element 0.
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "end of editing");
    EXPECT_EQ(Text(ia), "Drive1");
    EXPECT_EQ(a.Caption(), "Drive1");
}

TEST_F(TreeWidgetTest, CaptionsAreCodePage1252) {
    // The second byte is the telling one: 0x80 is the euro sign in code page 1252 but a control
    // character in Latin-1. The "u" after \xE4 is no hex digit and so ends the escape.
    Node("Geb\xE4ude \x80"); // "Gebäude €" in code page 1252
    Settle();
    EXPECT_EQ(Text(M().index(0, 0, Top())), QString::fromUtf8("Gebäude €"));
}

TEST_F(TreeWidgetTest, TheColumnIsAsWideAsItsWidestRow) {
    // The header is hidden: the rows alone set the column's width, which
    // follows a longer caption and, once it is gone, a shorter one.
    const char* longer = "A drive with a rather long caption on its node";
    Node("Drive1");
    Settle();
    widget->expand(Top());
    Settle();
    const int narrow = widget->columnWidth(0);
    // QTreeView makes sizeHintForColumn protected while its base class has it public, so the call
    // goes through the base type. It is virtual, so the tree's own version still runs.
    EXPECT_EQ(narrow, static_cast<QAbstractItemView&>(*widget).sizeHintForColumn(0));
    TModelItem& wide = Node(longer);
    Settle();
    // Strictly greater, because the row also needs room for its indentation beside the text.
    EXPECT_GT(widget->columnWidth(0), widget->fontMetrics().horizontalAdvance(QString::fromLatin1(longer)));
    EXPECT_EQ(widget->columnWidth(0), static_cast<QAbstractItemView&>(*widget).sizeHintForColumn(0));
    // With the long row gone, the column must shrink back to exactly its former width and not
    // merely stay wide enough.
    model->Root().RemoveChild(wide);
    wide.Release();
    Settle();
    EXPECT_EQ(widget->columnWidth(0), narrow);
}

} // namespace
} // namespace vo
