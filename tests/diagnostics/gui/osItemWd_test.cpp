// The oscilloscope items window offscreen on the simulated drive's service:
// adding through the name dialog, a stale Add, removing around "Default",
// duplicating, editing name and comment, the one-line comments, opening an
// item and the enabling of the actions.
#include "diagnostics/gui/osItemWd.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

#include "devices/StatSrv.h"
#include "kernel/CsServices.h"
#include "kernel/gui/QtText.h"
#include "tests/diagnostics/OsciFixture.h"
#include "tests/parameters/gui/ViewTestWindow.h"
#include "tests/support/QtLoopFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/Patience.h"

namespace vo {
namespace {

// Rows as "name|comment".
QStringList Rows(const QTreeWidget& L) {
    QStringList r;
    for (int i = 0; i < L.topLevelItemCount(); ++i)
        r << L.topLevelItem(i)->text(0) + "|" + L.topLevelItem(i)->text(1);
    return r;
}

class OsciItemsWindowTest : public test::OsciTestBase, protected test::ViewTestWindow {
protected:
    void SetUp() override {
        OsciTestBase::SetUp();
        OsciManager().SetViewFactories(nullptr, &Factory);
        ShowWindow();
    }
    void TearDown() override {
        UnbindProject();
        OsciManager().SetViewFactories(nullptr, nullptr);
        OsciTestBase::TearDown();
        Window.reset();
    }

    // The window of the drive's oscilloscope service, shown.
    // RealDialog: the name dialog runs its own modal loop, as in the program.
    TOsciItemsViewForm& Open(bool RealDialog = false) {
        AttachManual("vx41.drive");
        TDevice& d = Online();
        d.SetCaption("BOX1");
        BindProject(Manager->ModelManager(), d);
        Service = &Osc(d);
        Service->Model()->SetVisible(true);
        EXPECT_TRUE(Wait([&] {
            return !Manager->ModelManager().Modifying() && !Manager->ModelManager().Updating();
        }));
        Path = "Project:\\\\" + d.Model().Caption() + "\\" + Service->Model()->Caption();
        Entries->SetPathStr(Path);
        EXPECT_TRUE(Wait([&] { return View() && Idle(); })) << Entries->GetPathStr();
        if (RealDialog)
            return *View();
        View()->RunNameDialog = [this](TSetNameDlg& D) {
            Shown.push_back(FromQt(D.windowTitle()) + ": " + FromQt(D.NameEdt->text()) + " / " +
                            FromQt(D.CommentMemo->toPlainText()));
            if (!Answer) return false;
            D.NameEdt->setText(ToQt(Answer->Name));
            D.CommentMemo->setPlainText(ToQt(Answer->Comment));
            return true;
        };
        return *View();
    }
    TOsciItemsViewForm* View() const { return Host ? dynamic_cast<TOsciItemsViewForm*>(Host->CurrentView()) : nullptr; }
    bool Idle() const {
        return Service && Service->Provider().Status() == psIdle && !Service->Provider().UpdateRequested() &&
            View() && View()->AddItemAct->isEnabled();
    }
    bool Wait(const std::function<bool()>& Pred) { return RunUntil(WithQtEvents(Pred), vo::test::HangLimit); }
    void Select(const QStringList& Names) {
        QTreeWidget& l = *View()->ListView;
        l.clearSelection();
        for (int i = 0; i < l.topLevelItemCount(); ++i)
            if (Names.contains(l.topLevelItem(i)->text(0))) l.topLevelItem(i)->setSelected(true);
    }
    // Adds an item through the window.
    void AddThroughWindow(const MyAnsiString& Name, const MyAnsiString& Comment = "") {
        Answer = TAnswer{Name, Comment};
        View()->AddItemAct->trigger();
        EXPECT_TRUE(Wait([&] { return Idle() && Service->GetClientIndex(Name) >= 0; })) << Name;
        EXPECT_TRUE(Wait([&] { return Idle(); }));
    }

    struct TAnswer {
        MyAnsiString Name;
        MyAnsiString Comment;
    };
    TOsciItemsViewFactory Factory;
    TOsciService* Service = nullptr;
    MyAnsiString Path;
    std::optional<TAnswer> Answer;
    std::vector<MyAnsiString> Shown;
};

TEST_F(OsciItemsWindowTest, AddShowsTheNameDialogAndTheRowFollows) {
    TOsciItemsViewForm& w = Open();
    const int before = w.ListView->topLevelItemCount();
    EXPECT_EQ(w.ListView->headerItem()->text(0), "Name");
    EXPECT_EQ(w.ListView->headerItem()->text(1), "Comment");
    AddThroughWindow("A", "first line\nsecond line");
    EXPECT_EQ(Shown, (std::vector<MyAnsiString>{"Set Oscilloscope Name: Untitled / "}));
    ASSERT_TRUE(Wait([&] { return w.ListView->topLevelItemCount() == before + 1; }));
    EXPECT_TRUE(Rows(*w.ListView).contains("A|first line second line")) << Rows(*w.ListView).join(", ").toStdString();
    EXPECT_EQ(Service->GetClient(Service->GetClientIndex("A")).Comment(), "first line\r\nsecond line");

    // Cancelled: nothing.
    Answer.reset();
    w.AddItemAct->trigger();
    EXPECT_TRUE(Wait([&] { return Shown.size() == 2 && Idle(); }));
    EXPECT_EQ(w.ListView->topLevelItemCount(), before + 1);

    // Another client added an item before the turn came: Add does nothing.
    Answer = TAnswer{"Late", ""};
    w.AddItemAct->trigger();
    EXPECT_FALSE(w.AddItemAct->isEnabled()) << "a request is pending";
    {
        TServiceProvider& p = Service->Provider();
        p.BeginUpdate();
        Service->AddClient("Other", &OsciManager().ActiveSettings(), false);
        p.EndOfUpdate();
    }
    EXPECT_TRUE(Wait([&] { return Idle() && w.ListView->topLevelItemCount() == before + 2; }));
    EXPECT_EQ(Shown.size(), 2u);
    EXPECT_LT(Service->GetClientIndex("Late"), 0);
}

TEST_F(OsciItemsWindowTest, RemoveKeepsDefaultDuplicateAndEditRename) {
    TOsciItemsViewForm& w = Open();
    if (Service->GetClientIndex("Default") < 0) {
        TServiceProvider& p = Service->Provider();
        p.BeginUpdate();
        Service->AddClient("Default", &OsciManager().ActiveSettings(), false);
        p.EndOfUpdate();
    }
    AddThroughWindow("A", "one\ntwo");
    AddThroughWindow("B");

    // Duplicate A.
    Select({"A"});
    ASSERT_TRUE(w.CopyItemAct->isEnabled());
    w.CopyItemAct->trigger();
    EXPECT_TRUE(Wait([&] { return Idle() && Rows(*w.ListView).contains("A_copy|one two"); }))
        << Rows(*w.ListView).join(", ").toStdString();

    // Edit A: the comment in lines; a new name and comment.
    Select({"A"});
    Answer = TAnswer{"Renamed", "x"};
    w.EditPropertiesAct->trigger();
    EXPECT_TRUE(Wait([&] { return Idle() && Rows(*w.ListView).contains("Renamed|x"); }))
        << Rows(*w.ListView).join(", ").toStdString();
    EXPECT_EQ(Shown.back(), "Set Oscilloscope Name: A / one\ntwo");
    EXPECT_LT(Service->GetClientIndex("A"), 0);

    // Removing Default with two others removes only the others.
    const int count = Service->GetClientsCount();
    Select({"Default", "Renamed", "B"});
    ASSERT_TRUE(w.RemoveItemsAct->isEnabled());
    w.RemoveItemsAct->trigger();
    EXPECT_TRUE(Wait([&] { return Idle() && Service->GetClientsCount() == count - 2; }));
    EXPECT_GE(Service->GetClientIndex("Default"), 0);
    EXPECT_FALSE(Rows(*w.ListView).join(",").contains("B|"));
}

TEST_F(OsciItemsWindowTest, ActionsFollowTheSelectionAndDoubleClickOpensTheItem) {
    TOsciItemsViewForm& w = Open();
    AddThroughWindow("A");
    AddThroughWindow("B");
    Select({});
    EXPECT_TRUE(w.AddItemAct->isEnabled());
    EXPECT_FALSE(w.RemoveItemsAct->isEnabled());
    EXPECT_FALSE(w.CopyItemAct->isEnabled());
    EXPECT_FALSE(w.EditPropertiesAct->isEnabled());
    EXPECT_TRUE(w.SelectAct->isEnabled());
    Select({"A", "B"});
    EXPECT_TRUE(w.RemoveItemsAct->isEnabled());
    EXPECT_FALSE(w.CopyItemAct->isEnabled());
    EXPECT_FALSE(w.EditPropertiesAct->isEnabled());
    Select({"B"});
    EXPECT_TRUE(w.CopyItemAct->isEnabled());
    EXPECT_TRUE(w.EditPropertiesAct->isEnabled());

    // A double click moves the tree to the item.
    EXPECT_TRUE(Wait([&] { return !Manager->ModelManager().Modifying() && !Manager->ModelManager().Updating(); }));
    QTreeWidgetItem* b = w.ListView->findItems("B", Qt::MatchExactly).value(0);
    ASSERT_NE(b, nullptr);
    emit w.ListView->itemDoubleClicked(b, 0);
    EXPECT_TRUE(Wait([&] { return Entries->GetPathStr() == Path + "\\B"; })) << Entries->GetPathStr();
}

// "Set Oscilloscope Name" opens in the service's turn, from a task step: as
// in the program, the main scheduler runs on the window's event loop, and
// while the dialog is open the drive's status goes on being polled.
class OsciNameDialogPollTest : public test::TOnQtLoop<OsciItemsWindowTest> {
protected:
    TScopedTimeOverride Poll{StatusServicePollInterval, 50};
};

TEST_F(OsciNameDialogPollTest, TheDriveIsPolledWhileTheNameDialogIsOpen) {
    TOsciItemsViewForm& w = Open(true);
    const auto polls = [&] { return CountFrames("03 00"); };
    std::optional<size_t> atOpen;
    size_t whileOpen = 0;
    QString title;
    QElapsedTimer open;
    QTimer user; // the user reads the dialog for a while, types a name, OK
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dlg = dynamic_cast<TSetNameDlg*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        if (!atOpen) {
            atOpen = polls();
            title = dlg->windowTitle();
            open.start();
        }
        whileOpen = polls() - *atOpen;
        // (A dialog no poll reaches is given up only at the hang limit.)
        if (whileOpen >= 3 || open.elapsed() > vo::test::HangLimit.count()) {
            dlg->NameEdt->setText("Polled");
            dlg->accept();
        }
    });
    user.start();
    w.AddItemAct->trigger();
    EXPECT_TRUE(Wait([&] { return Idle() && Service->GetClientIndex("Polled") >= 0; }));
    user.stop();
    EXPECT_EQ(title, "Set Oscilloscope Name");
    EXPECT_GE(whileOpen, 3u) << "the drive was not polled while the dialog was open";
}

} // namespace
} // namespace vo
