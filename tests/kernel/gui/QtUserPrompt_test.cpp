// The program's message boxes through the real QMessageBox (offscreen): the
// title and icon of each kind, a title that is not cut, and a box opened from
// a task step of the main scheduler, during which the other tasks run on; a
// dialog's own modal loop in a step is told.
#include "kernel/MxTLib20.h"
#include "kernel/gui/QtUserPrompt.h"
#include "platform/gui/QtMainLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vo {
namespace {

int argc = 1;
char arg0[] = "QtUserPrompt_test";
char* argv[] = {arg0, nullptr};

class QtUserPromptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        App = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    static void TearDownTestSuite() {
        delete App;
        App = nullptr;
    }
    // Calls Act with the box once it is shown (looks every 5 ms until
    // Ready(box) holds); Act presses a button.
    static void WhenShown(const std::function<bool(QMessageBox&)>& Ready, const std::function<void(QMessageBox&)>& Act) {
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, Ready, Act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !Ready(*box))
                return;
            poll->stop();
            poll->deleteLater();
            Act(*box);
        });
        poll->start();
    }
    static QAbstractButton* Button(QMessageBox& Box, const QString& Text) {
        for (QAbstractButton* b : Box.buttons())
            if (b->text() == Text)
                return b;
        return nullptr;
    }
    static QApplication* App;
    TQtUserPrompt Prompt;
};
QApplication* QtUserPromptTest::App = nullptr;

TEST_F(QtUserPromptTest, ABoxWithoutCaptionIsTitledByItsKindAndItsTitleIsNotCut) {
    struct TCase {
        TMsgDlgType Kind;
        const char* Caption;
        const char* Title;
        QMessageBox::Icon Icon;
    } cases[] = {
        {TMsgDlgType::mtWarning, "", "Warning", QMessageBox::Warning},
        {TMsgDlgType::mtError, "", "Error", QMessageBox::Critical},
        {TMsgDlgType::mtInformation, "", "Information", QMessageBox::Information},
        {TMsgDlgType::mtConfirmation, "", "Confirm", QMessageBox::Question},
        {TMsgDlgType::mtInformation, "Velkor-Ovra Configuration Import", "Velkor-Ovra Configuration Import",
         QMessageBox::Information},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        TPromptRequest r;
        r.Text = "x"; // the narrowest box
        r.Caption = c.Caption;
        r.Kind = c.Kind;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int width = 0;
        WhenShown([](QMessageBox&) { return true; },
                  [&](QMessageBox& box) {
                      title = box.windowTitle();
                      icon = box.icon();
                      width = box.width();
                      Button(box, "OK")->click();
                  });
        EXPECT_EQ(Prompt.Prompt(r), mrOk);
        EXPECT_EQ(title, QString(c.Title));
        EXPECT_EQ(icon, c.Icon);
        EXPECT_GT(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 100);
    }
}

// Every box has its most cautious button as the default: Return takes
// Cancel (or No), never Yes, whether the question was asked cautiously on
// purpose or not (a question that drops work names no default of its own).
TEST_F(QtUserPromptTest, ReturnTakesTheCautiousButtonOfEveryQuestion) {
    const struct {
        TMsgDlgButtons Buttons;
        bool AskedCautiously;
        const char* Default;
        TModalResult OnReturn;
    } cases[] = {
        {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}, true, "Cancel", mrCancel},
        {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, true, "&No", mrNo},
        {{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbRetry}, true, "OK", mrOk},
        {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, false, "&No", mrNo},
        {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}, false, "Cancel", mrCancel},
        {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbIgnore}, false, "&Ignore", mrIgnore},
        {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbAbort}, false, "&Abort", mrAbort},
        {{TMsgDlgBtn::mbOK}, false, "OK", mrOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Default) + (c.AskedCautiously ? ", asked cautiously" : ""));
        TPromptRequest r;
        r.Text = "End the program anyway?";
        r.Kind = TMsgDlgType::mtWarning;
        r.Buttons = c.Buttons;
        r.CautiousDefault = c.AskedCautiously;
        QString shownDefault;
        WhenShown([](QMessageBox&) { return true; },
                  [&](QMessageBox& box) {
                      shownDefault = box.defaultButton() ? box.defaultButton()->text() : QString();
                      QTest::keyClick(&box, Qt::Key_Return);
                  });
        EXPECT_EQ(Prompt.Prompt(r), c.OnReturn);
        EXPECT_EQ(shownDefault, QString(c.Default));
    }
}

// The box of a task step: the asking task waits for the answer, the other
// tasks run on inside the box's loop, and the asking step is not entered a
// second time.
TEST_F(QtUserPromptTest, ABoxFromATaskStepLetsTheOtherTasksRun) {
    TQtMainLoop loop;
    MxCreateMainScheduler(loop);
    int ticks = 0, inside = 0, askerSteps = 0;
    bool ticksWhileOpen = false;
    TModalResult answer = mrNone;
    {
        TMxTask ticker("Ticker"), asker("Asker");
        ticker.SetOnExecute([&](TMxTask& t) {
            ++ticks;
            t.Sleep(1);
        });
        asker.SetOnExecute([&](TMxTask& t) {
            ++inside;
            EXPECT_EQ(inside, 1) << "the asking step was entered again";
            if (++askerSteps == 1) {
                const int before = ticks;
                WhenShown([&](QMessageBox&) { return ticks >= before + 10; },
                          [&](QMessageBox& box) {
                              ticksWhileOpen = true;
                              Button(box, "&No")->click();
                          });
                TPromptRequest r;
                r.Text = "Go on?";
                r.Kind = TMsgDlgType::mtConfirmation;
                r.Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
                answer = Prompt.Prompt(r);
            } else {
                t.Terminate();
                QApplication::quit();
            }
            --inside;
        });
        QTimer net; // a hang fails the test instead
        net.setSingleShot(true);
        QObject::connect(&net, &QTimer::timeout, [] { QApplication::exit(2); });
        net.start(30000);
        ticker.Start();
        asker.Start();
        EXPECT_EQ(QApplication::exec(), 0);
        ticker.Kill();
    }
    MxFreeMainScheduler();
    EXPECT_TRUE(ticksWhileOpen);
    EXPECT_EQ(answer, mrNo);
    EXPECT_EQ(askerSteps, 2);
}

// A window freed while a box or a dialog is open over it (the other tasks
// run on inside the box's loop, and one of them frees it: the progress
// window of a work that ended) takes nothing with it: the box answers as
// usual. While the window lives the box is kept in front of it; a dialog
// made as the window's child is its child again once its loop has ended.
TEST_F(QtUserPromptTest, AWindowFreedWhileABoxIsOpenOverItTakesNothingWithIt) {
    enum TFree { fNot,
                 fLater,
                 fAtOnce };
    const struct {
        const char* What;
        bool Box; // a message box, else a dialog made as the window's child
        TFree Free;
    } cases[] = {
        {"box, the window freed by deleteLater", true, fLater},
        {"box, the window deleted at once", true, fAtOnce},
        {"dialog, its window freed by deleteLater", false, fLater},
        {"dialog, its window deleted at once", false, fAtOnce},
        {"dialog, its window stays", false, fNot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TQtMainLoop loop;
        MxCreateMainScheduler(loop);
        QPointer<QWidget> work = new QWidget;
        work->setWindowTitle("Load");
        work->resize(400, 300);
        work->show();
        work->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(work));
        bool keptInFront = false, freedWhileOpen = false, parentAfter = false;
        int answer = -1;
        {
            TMxTask asker("Asker"), closer("Closer");
            asker.SetOnExecute([&](TMxTask& t) {
                if (c.Box) {
                    TPromptRequest r;
                    r.Text = "Parameter not valid";
                    r.Kind = TMsgDlgType::mtError;
                    answer = Prompt.Prompt(r);
                } else {
                    QDialog dialog(work);
                    answer = ExecModal(dialog);
                    parentAfter = dialog.parentWidget() == work.data() && work;
                }
                t.Terminate();
                QApplication::quit();
            });
            closer.SetOnExecute([&](TMxTask& t) {
                auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!open || !open->isVisible()) {
                    t.Sleep(1);
                    return;
                }
                keptInFront = open->windowHandle() && open->windowHandle()->transientParent() == work->windowHandle();
                if (c.Free == fLater)
                    work->deleteLater();
                else if (c.Free == fAtOnce)
                    delete work;
                // Answered once the window is gone (Return, as a user would).
                auto* poll = new QTimer;
                poll->setInterval(5);
                QObject::connect(poll, &QTimer::timeout, [&, poll, open] {
                    if (c.Free != fNot && work)
                        return;
                    poll->stop();
                    poll->deleteLater();
                    freedWhileOpen = !work && open == QApplication::activeModalWidget();
                    if (c.Box)
                        QTest::keyClick(open, Qt::Key_Return);
                    else
                        open->accept();
                });
                poll->start();
                t.Terminate();
            });
            QTimer net; // a hang fails the test instead
            net.setSingleShot(true);
            QObject::connect(&net, &QTimer::timeout, [] { QApplication::exit(2); });
            net.start(30000);
            asker.Start();
            closer.Start();
            EXPECT_EQ(QApplication::exec(), 0);
        }
        MxFreeMainScheduler();
        EXPECT_TRUE(keptInFront);
        EXPECT_EQ(answer, c.Box ? int(mrOk) : int(QDialog::Accepted));
        if (c.Free == fNot) {
            EXPECT_TRUE(parentAfter);
            delete work;
        } else {
            EXPECT_TRUE(freedWhileOpen);
        }
    }
}

// Set by the asking step below after its task was destroyed: no capture of
// its (freed) handler is touched then.
bool GAbandoned = false;

// No dialog waits for an answer nobody takes. A step's question whose task
// is destroyed while it is open (its drive went) closes at once, unanswered,
// and the step unwinds. A window that closes for good takes along the
// dialogs opened over it, and those over them; one over another window
// stays.
TEST_F(QtUserPromptTest, NoDialogWaitsForAnAnswerNobodyTakes) {
    {
        TQtMainLoop loop;
        MxCreateMainScheduler(loop);
        GAbandoned = false;
        bool closedUnanswered = false;
        {
            auto asker = std::make_unique<TMxTask>("Asker");
            TMxTask killer("Killer");
            TQtUserPrompt* prompt = &Prompt;
            asker->SetOnExecute([prompt](TMxTask&) {
                TPromptRequest r;
                r.Text = "Do you really want to stop the firmware?";
                r.Kind = TMsgDlgType::mtConfirmation;
                r.Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
                try {
                    (void)prompt->Prompt(r);
                } catch (const TMxStepAbandoned&) {
                    GAbandoned = true;
                    throw;
                }
            });
            killer.SetOnExecute([&](TMxTask& t) {
                auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!open || !open->isVisible()) {
                    t.Sleep(1);
                    return;
                }
                const QPointer<QMessageBox> box(open);
                asker.reset();
                t.Terminate();
                auto* poll = new QTimer;
                poll->setInterval(5);
                QObject::connect(poll, &QTimer::timeout, [&, poll, box] {
                    if (!GAbandoned)
                        return;
                    poll->stop();
                    poll->deleteLater();
                    closedUnanswered = !box || !box->isVisible();
                    QApplication::quit();
                });
                poll->start();
            });
            QTimer net; // the box staying open fails the test instead
            net.setSingleShot(true);
            QObject::connect(&net, &QTimer::timeout, [] { QApplication::exit(2); });
            net.start(30000);
            asker->Start();
            killer.Start();
            EXPECT_EQ(QApplication::exec(), 0) << "the question of a task that went stayed open";
        }
        MxFreeMainScheduler();
        EXPECT_TRUE(GAbandoned);
        EXPECT_TRUE(closedUnanswered);
    }
    {
        QWidget wizard, other;
        wizard.setWindowTitle("Motor Wizard");
        other.setWindowTitle("Project");
        wizard.show();
        other.show();
        int question = -1, fileDialog = -1, elsewhere = -1, closed = -1;
        bool elsewhereOpen = false;
        // A box over the project window; inside its loop the stop question
        // over the wizard, and over the question its file dialog.
        QDialog box(&other);
        box.setWindowTitle("Error");
        QTimer::singleShot(0, [&] {
            QDialog ask(&wizard);
            ask.setWindowTitle("Confirm");
            QTimer::singleShot(0, [&] {
                QDialog fd;
                fd.setWindowTitle("Change Actuator");
                QTimer::singleShot(0, [&] {
                    closed = CloseDialogsOver(wizard);
                    elsewhereOpen = box.isVisible();
                    box.reject();
                });
                fileDialog = ExecModal(fd, &ask);
            });
            question = ExecModal(ask);
        });
        elsewhere = ExecModal(box);
        EXPECT_EQ(closed, 2);
        EXPECT_TRUE(elsewhereOpen) << "a dialog over another window was closed";
        EXPECT_EQ(question, int(QDialog::Rejected));
        EXPECT_EQ(fileDialog, int(QDialog::Rejected));
        EXPECT_EQ(elsewhere, int(QDialog::Rejected));
    }
}

// A dialog the program ends (what it showed went) while the user has a
// dialog of its own open over it (a colour, a count) takes that one along,
// and every one over that, and no other; the user's own OK ends only the
// dialog they pressed it in.
TEST_F(QtUserPromptTest, ADialogEndedByTheProgramTakesTheDialogsOpenOverIt) {
    QWidget other;
    other.setWindowTitle("Project");
    other.show();
    QDialog settings, elsewhere(&other);
    settings.setWindowTitle("Display Settings");
    elsewhere.setWindowTitle("Error");
    int colour = -1, count = -1, settingsResult = -1, elsewhereResult = -1;
    bool elsewhereOpen = false, settingsOpenAfterOk = false;
    bool stuck = false;
    // The dialogs staying open fail the test instead of hanging it.
    QTimer net;
    net.setSingleShot(true);
    QObject::connect(&net, &QTimer::timeout, [&] {
        stuck = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
    });
    net.start(30000);
    QTimer::singleShot(0, [&] {
        settings.show();
        settings.activateWindow();
        QTimer::singleShot(0, [&] {
            // The user's colour dialog, taken with OK: settings stays.
            QDialog first(&settings);
            QTimer::singleShot(0, [&] {
                first.accept();
                QTimer::singleShot(0, [&] { settingsOpenAfterOk = settings.isVisible(); });
            });
            ExecModal(first);
            QDialog pick(&settings);
            pick.setWindowTitle("Select Color");
            QTimer::singleShot(0, [&] {
                QDialog inner; // opened from the colour dialog, without a parent
                QTimer::singleShot(0, [&] {
                    settings.reject(); // the program ends the settings
                    QTimer::singleShot(0, [&] {
                        elsewhereOpen = elsewhere.isVisible();
                        elsewhere.reject();
                    });
                });
                count = ExecModal(inner, &pick);
            });
            colour = ExecModal(pick);
        });
        settingsResult = ExecModal(settings);
    });
    elsewhereResult = ExecModal(elsewhere);
    EXPECT_FALSE(stuck) << "the dialogs over the settings stayed open";
    EXPECT_TRUE(settingsOpenAfterOk) << "the user's OK in a dialog over it ended the settings";
    EXPECT_EQ(settingsResult, int(QDialog::Rejected));
    EXPECT_EQ(colour, int(QDialog::Rejected)) << "the colour dialog outlived the settings";
    EXPECT_EQ(count, int(QDialog::Rejected));
    EXPECT_TRUE(elsewhereOpen) << "a dialog over another window was closed";
    EXPECT_EQ(elsewhereResult, int(QDialog::Rejected));
}

// A step that runs a dialog's modal loop itself stops every other task: the
// check names its task, once for the loop; through ExecModal nothing is told.
// On the headless pump as on the window's loop.
TEST_F(QtUserPromptTest, AModalLoopInAStepWithoutExecModalIsTold) {
    static std::vector<std::string> told;
    told.clear();
    InstallModalLoopCheck([](const MyAnsiString& Text) { told.push_back(Text); });
    struct TLoopCase {
        const char* What;
        std::function<int(QDialog&)> Run;
        size_t Told;
    };
    const TLoopCase cases[] = {
        {"exec", [](QDialog& D) { return D.exec(); }, 1},
        {"ExecModal", [](QDialog& D) { return ExecModal(D); }, 0},
    };
    for (const bool onQt : {false, true}) {
        for (const TLoopCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (onQt ? " on the Qt loop" : " on the pump"));
            told.clear();
            THeadlessPump pump;
            TQtMainLoop loop;
            MxCreateMainScheduler(onQt ? static_cast<TMainLoop&>(loop) : pump);
            bool done = false;
            {
                TMxTask asker("Asker");
                asker.SetOnExecute([&](TMxTask& t) {
                    QDialog dialog;
                    QTimer::singleShot(30, &dialog, [&] { dialog.accept(); });
                    EXPECT_EQ(c.Run(dialog), QDialog::Accepted);
                    done = true;
                    t.Terminate();
                });
                asker.Start();
                for (int i = 0; i < 2000 && !done; ++i) {
                    if (!onQt)
                        pump.Step();
                    QApplication::processEvents(QEventLoop::AllEvents, 5);
                }
            }
            MxFreeMainScheduler();
            EXPECT_TRUE(done);
            ASSERT_EQ(told.size(), c.Told);
            if (c.Told) {
                EXPECT_NE(told[0].find("task \"Asker\" without ExecModal"), std::string::npos) << told[0];
            }
        }
    }
    InstallModalLoopCheck([](const MyAnsiString& Text) { ADD_FAILURE() << Text; });
}

} // namespace
} // namespace vo
