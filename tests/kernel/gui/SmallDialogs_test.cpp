// The small dialogs through their real widgets (offscreen, QTest input).
#include "kernel/gui/CkLstDlg.h"
#include "kernel/gui/LoginInfo.h"
#include "kernel/gui/LoginMsg.h"
#include "kernel/gui/PassWordDialog.h"
#include "kernel/gui/SelDlg.h"
#include "kernel/gui/ShowWarn.h"

#include "tests/support/QtWaits.h"
#include "tests/support/TestShell.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace vo {
namespace {

// Drives each dialog with synthetic key and mouse input and checks the result codes, texts, layout
// and visibility that come back. Modal dialogs block in exec, Ask or Prompt, so their input is
// queued on a timer first and runs inside the dialog's own event loop; what it observes there goes
// into local variables that are checked after the call returns. One QApplication serves the whole
// suite. The prompt tests hold no pointer to the message box, so they look for it among the
// application's top-level widgets.
int argc = 1;
// QApplication keeps a reference to argc and uses argv for as long as it lives, so these stand at
// namespace scope and not inside SetUpTestSuite. The name is a writable array because argv takes
// non-const char pointers, and the list ends with nullptr as it does for main.
char arg0[] = "SmallDialogs_test";
char* argv[] = {arg0, nullptr};

class SmallDialogsTest : public ::testing::Test {
protected:
    // Widgets need an existing QApplication and a process may hold only one at a time, hence one
    // per suite and not one per test.
    static void SetUpTestSuite() { App = new QApplication(argc, argv); }
    static void TearDownTestSuite() {
        delete App;
        App = nullptr;
    }
    // Runs Act once the dialog is shown modally; returns exec's result.
    static int ExecWith(QDialog& D, const std::function<void()>& Act) {
        // A zero timer fires only when an event loop runs, which here is the one inside exec
        // below. Queued after exec, it would come too late, as exec does not return until the
        // dialog is closed.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(vo::test::WaitForWindowExposed(&D));
            Act();
        });
        // The result -1 is neither Accepted (1) nor Rejected (0), so a dialog that had to be ended
        // this way fails the comparison in the test. D is the timer's context object: the timer is
        // dropped when the dialog is destroyed.
        QTimer::singleShot(vo::test::HangLimitMs, &D, [&] { D.done(-1); }); // never hang
        return D.exec();
    }
    static QApplication* App;
};
QApplication* SmallDialogsTest::App = nullptr;

TEST_F(SmallDialogsTest, PasswordDialogKeepsTheUserAndEmptiesThePassword) {
    TPasswordDlg d;
    EXPECT_EQ(d.windowTitle(), "Switch User");
    int r = ExecWith(d, [&] {
        QTest::keyClicks(d.UserEdt, "service");
        QTest::keyClicks(d.PasswordEdt, "secret");
        // Return in the password field must accept the dialog without a click on a button.
        QTest::keyClick(d.PasswordEdt, Qt::Key_Return);
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(d.GetUserName(), "service");
    // The password is still readable after the dialog was accepted. It has to be gone only when
    // the same dialog is shown again, which the second run checks.
    EXPECT_EQ(d.GetPassword(), "secret");
    EXPECT_EQ(d.PasswordEdt->echoMode(), QLineEdit::Password);
    r = ExecWith(d, [&] {
        EXPECT_EQ(d.UserEdt->text(), "service");
        EXPECT_EQ(d.PasswordEdt->text(), "");
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(r, QDialog::Rejected);
}

// The request and the drive it is for are shown whole: the box grows to the
// text set after it was made.
TEST_F(SmallDialogsTest, SwitchUserShowsItsWholeText) {
    TPasswordDlg d;
    d.SetInfoMsg("Please give user name and password to switch!\nDrive: VX42 axis 1, IP: 127.0.0.5");
    ExecWith(d, [&] {
        const QLabel& l = *d.InfoMsg;
        // heightForWidth gives the height the wrapped text needs at the label's present width. A
        // lower label would cut off the last lines.
        EXPECT_GE(l.height(), l.heightForWidth(l.width()));
        // The label must be at least as wide as the drive line, or word wrap would break that line
        // in two.
        EXPECT_GE(l.width(), l.fontMetrics().horizontalAdvance("Drive: VX42 axis 1, IP: 127.0.0.5")) << "on one line";
        d.reject();
    });
}

TEST_F(SmallDialogsTest, ImportLogEscapeAsksForTheDetails) {
    TShowWarnForm d;
    EXPECT_EQ(d.windowTitle(), "Import Log");
    // Escape gives Accepted here and Return gives Rejected, the other way round from what a plain
    // QDialog leads one to expect. Callers therefore read Accepted as the wish to see the details,
    // the same answer ShowBtn gives.
    EXPECT_EQ(ExecWith(d, [&] { QTest::keyClick(&d, Qt::Key_Escape); }), QDialog::Accepted);
    EXPECT_EQ(ExecWith(d, [&] { QTest::keyClick(&d, Qt::Key_Return); }), QDialog::Rejected);
    EXPECT_EQ(ExecWith(d, [&] { QTest::mouseClick(d.ShowBtn, Qt::LeftButton); }), QDialog::Accepted);
    // The two buttons stay centred.
    d.resize(500, 160);
    d.show();
    QApplication::processEvents();
    // The buttons meet around the middle with a gap of 4 pixels. With a panel 500 wide, m is 250:
    // CloseBtn ends at 248 and ShowBtn starts at 252.
    const int m = d.BottomPanel->width() / 2;
    EXPECT_EQ(d.CloseBtn->x(), m - d.CloseBtn->width() - 2);
    EXPECT_EQ(d.ShowBtn->x(), m + 2);
    d.hide();

    // A long message keeps its lines and is shown whole.
    TShowWarnForm l;
    // Lines are separated by \r in the message, while a QLabel breaks at \n. The startsWith check
    // below proves that SetMessage converts them.
    MyAnsiString text = "Error by configuration download!\rThe curves could not be downloaded into the drive: "
                        "writing the curve memory failed, the drive answered C3h: the address is not writable.";
    text += "\rWritten into the drive before: the parameter class 'Motor' (54 parameters), the parameter class "
            "'Inputs and Outputs' (18 parameters).";
    text += "\rThe firmware of the drive is stopped. To start it again, reboot the drive (Drive, Reboot...).";
    text += "\rImport log: /home/user/.local/share/Velkor/LOG/ImpLog_20261214_043927.log";
    l.SetKind(TMsgDlgType::mtError);
    l.SetMessage(text);
    EXPECT_TRUE(l.MsgLabel->text().startsWith("Error by configuration download!\nThe curves"));
    // A failed import shows the error icon beside its message.
    EXPECT_FALSE(d.IconLabel->isVisibleTo(&d)) << "no kind, no icon";
    // isVisibleTo tells whether the icon would show if its dialog did, so it can be asked before
    // l.show().
    EXPECT_TRUE(l.IconLabel->isVisibleTo(&l));
    EXPECT_FALSE(l.IconLabel->pixmap().isNull());
    l.show();
    QApplication::processEvents();
    // Measured only after show and processEvents, because the label has its final width only once
    // the layout has run.
    const int need = l.MsgLabel->heightForWidth(l.MsgLabel->width());
    EXPECT_GE(l.MsgLabel->height(), need) << "the message is cut";
    EXPECT_GE(l.BottomPanel->y(), l.MsgLabel->geometry().bottom());
    EXPECT_LE(l.IconLabel->geometry().right(), l.MsgLabel->x());
    l.hide();
}

TEST_F(SmallDialogsTest, PickListNeedsASelectionAndTakesADoubleClick) {
    TSelectListDlg d;
    d.SetItems({"Motor", "Encoder", "Limits"});
    EXPECT_EQ(d.ItemIndex(), -1);
    bool stillOpen = false;
    const int r = ExecWith(d, [&] {
        // With nothing selected, OK must leave the dialog open. The state is noted at once, since
        // the double click further down closes the dialog in any case.
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
        stillOpen = d.isVisible();
        QListWidgetItem* item = d.ListBox->item(1);
        // visualItemRect is in viewport coordinates, so the mouse events go to the viewport and
        // not to the list widget itself.
        const QPoint p = d.ListBox->visualItemRect(item).center();
        QTest::mouseClick(d.ListBox->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(d.ListBox->viewport(), Qt::LeftButton, {}, p);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(d.ItemIndex(), 1);
    EXPECT_EQ(d.Items()[static_cast<size_t>(d.ItemIndex())], "Encoder");
    d.SetItemIndex(-1);
    EXPECT_EQ(ExecWith(d, [&] { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); }), QDialog::Rejected);
}

TEST_F(SmallDialogsTest, LoginInfoAbortRaisesTheFlagPerClick) {
    test::TestShell shell;
    TLoginInfoForm f;
    f.show();
    f.AddString("Search for parameter trees in the drive.");
    f.AddString("Reading 10%");
    // SetLastLine replaces "Reading 10%" and adds nothing, so progress stays on one line and
    // Lines() holds two entries.
    f.SetLastLine("Reading 20%");
    EXPECT_EQ(f.Lines(), (std::vector<MyAnsiString>{"Search for parameter trees in the drive.", "Reading 20%"}));
    int raised = 0;
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(f.AbortBtn, Qt::LeftButton);
        // Each click adds 1 if it raised the flag, and the flag is lowered again before the next.
        // A sum of 2 therefore needs both clicks to raise it, not just the first.
        raised += shell.loginAbort;
        shell.loginAbort = false;
    }
    EXPECT_EQ(raised, 2);
    // Abort only raises the flag and leaves the form open; CloseBtn is what hides it.
    EXPECT_TRUE(f.isVisible());
    QTest::mouseClick(f.CloseBtn, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
}

TEST_F(SmallDialogsTest, LoginQuestionTogglesDetailsAndAnswers) {
    TLoginMsgForm f;
    TLoginQuestion q;
    q.Message = "Continue?";
    q.Details = "Trees:\r A\r";
    bool detailsShown = false;
    QString toggled;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(vo::test::WaitForWindowExposed(&f));
        // The first click opens the details and changes the caption, the second undoes both, and
        // only Button3 ends Ask, with mrYes. The state in between has to be copied out here,
        // because it is gone by the time Ask returns.
        QTest::mouseClick(f.Button4, Qt::LeftButton);
        detailsShown = f.DetailsVisible();
        toggled = f.Button4->text();
        QTest::mouseClick(f.Button4, Qt::LeftButton);
        QTest::mouseClick(f.Button3, Qt::LeftButton);
    });
    EXPECT_EQ(f.Ask(q), mrYes);
    EXPECT_TRUE(detailsShown);
    EXPECT_EQ(toggled, "Hide Details");
    EXPECT_EQ(f.Button4->text(), "Show Details");
    EXPECT_EQ(f.Label2->text(), "Trees:\n A\n");

    // The same form is asked again with a changed question, so Ask has to apply the button
    // settings anew on every call.
    q.YesVisible = false;
    q.NoCaption = "OK";
    bool yesHidden = false;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(vo::test::WaitForWindowExposed(&f));
        yesHidden = f.Button3->isHidden();
        QTest::mouseClick(f.Button2, Qt::LeftButton);
    });
    EXPECT_EQ(f.Ask(q), mrNo);
    EXPECT_TRUE(yesHidden);
    EXPECT_EQ(f.Button2->text(), "OK");
}

TEST_F(SmallDialogsTest, CheckListKeepsItemsAndMarks) {
    TCheckListDialog d;
    d.SetText("Choose");
    d.SetItems({"a", "b"});
    d.SetChecked(1, true);
    EXPECT_EQ(d.Text(), "Choose");
    EXPECT_EQ(d.Count(), 2);
    EXPECT_FALSE(d.Checked(0));
    EXPECT_TRUE(d.Checked(1));
    // An index beyond the two items counts as not checked and raises no error.
    EXPECT_FALSE(d.Checked(5));
    d.Clear();
    EXPECT_EQ(d.Count(), 0);
}

} // namespace
} // namespace vo

#include "kernel/gui/QtUserPrompt.h"

#include <QMessageBox>
#include <QPointer>

namespace vo {
namespace {

// Clicks the button with the text in the message box that is open.
void ClickInMessageBox(const QString& Text) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            for (QAbstractButton* b : box->buttons())
                if (b->text() == Text) {
                    // The click can close the box, so the function returns at once and does not go
                    // on through the lists of widgets and buttons.
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
    // Reached when no visible message box has a button with exactly this text, mnemonic included:
    // "&No" matches, "No" does not.
    ADD_FAILURE() << "no button " << Text.toStdString();
}

TEST_F(SmallDialogsTest, TheQtPromptAnswersWithTheButtonPressed) {
    TQtUserPrompt prompt;
    TPromptRequest r;
    r.Text = "Save the configuration?";
    r.Kind = TMsgDlgType::mtConfirmation;
    r.Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
    QTimer::singleShot(50, [] { ClickInMessageBox("&No"); });
    EXPECT_EQ(prompt.Prompt(r), mrNo);
    QTimer::singleShot(50, [] { ClickInMessageBox("Cancel"); });
    EXPECT_EQ(prompt.Prompt(r), mrCancel);
    // With no buttons requested, the box still offers OK and the answer is mrOk.
    r.Buttons = {};
    QTimer::singleShot(50, [] { ClickInMessageBox("OK"); });
    EXPECT_EQ(prompt.Prompt(r), mrOk);
}

// A notice returns before the user answers (no timer can run meanwhile), and
// its box goes away by itself once closed.
TEST_F(SmallDialogsTest, TheQtNoticeDoesNotWaitForTheUser) {
    TQtUserPrompt prompt;
    TPromptRequest r;
    r.Text = "TChanData.GetData: unknown variable type.";
    r.Kind = TMsgDlgType::mtError;
    bool timerRan = false;
    // This timer is the probe: had Notify run an event loop, it would have fired and set timerRan.
    QTimer::singleShot(0, [&] { timerRan = true; });
    prompt.Notify(r);
    EXPECT_FALSE(timerRan);
    QMessageBox* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
    // Fatal on failure, because the lines below dereference the pointer.
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(shown->text(), QString("TChanData.GetData: unknown variable type."));
    EXPECT_EQ(shown->icon(), QMessageBox::Critical);
    // The QPointer turns null when the box is deleted, which tells a box that is really gone from
    // one that is merely hidden.
    QPointer<QMessageBox> watch(shown);
    // The same notice again while its box is open (a paint or timer that
    // fails each time it comes): no second box. Once closed, it shows again.
    const auto boxes = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) ++n;
        return n;
    };
    prompt.Notify(r);
    prompt.Notify(r);
    EXPECT_EQ(boxes(), 1);
    ClickInMessageBox("OK");
    // The deletion needs the event loop, so the test waits for it before it sends the same notice
    // again.
    EXPECT_TRUE(vo::test::WaitForEvents([&] { return watch.isNull(); }));
    prompt.Notify(r);
    EXPECT_EQ(boxes(), 1);
    ClickInMessageBox("OK");
    EXPECT_TRUE(vo::test::WaitForEvents([&] { return boxes() == 0; }));
}

} // namespace
} // namespace vo
