// The script class "Form" through its real widgets: waiting for a button
// (clicks, Enter, Escape, a title-bar close), the modal "Execute", the values
// read and written by name, and the window's events recorded and played by
// the script's event dispatcher.
#include "scripting/gui/ScrForm.h"
#include "scripting/ScrTaImp.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "kernel/gui/TIP4Edit.h"
#include "scripting/ScrEvtDis.h"
#include "tests/scripting/gui/GuiScriptTest.h"
#include "tests/support/QtWaits.h"

namespace vo::test {
namespace {

// Runs small scripts against real windows and compares what they leave on the stack, and how the
// widgets look, with fixed expectations. Both script classes are announced with one shared
// dispatcher, so a procedure registered through "EventDispatcher" can receive the events of a
// form. Where a script waits for input, the test hands RunTask a callback that plays the user. It
// is called again and again, also before the form exists, so it first checks that the form is
// there, waiting or modal, and visible. Results then gives the stack as text, bottom first.
class FormScriptTest : public GuiScriptTest {
protected:
    void SetUp() override {
        GuiScriptTest::SetUp();
        Manager->AnnounceScriptClass("Form", &Forms, 1);
        Manager->AnnounceScriptClass("EventDispatcher", &Events, 1);
    }
    void TearDown() override {
        // The base class goes first: the count is taken after its teardown, so a form object that
        // outlives its script shows up here.
        GuiScriptTest::TearDown();
        EXPECT_EQ(Forms.ObjectCount(), 0u);
    }
    // Handles count from 1 in the order the scripts create forms. Until the script has run its
    // "Form" there is no object, and callbacks rely on the nullptr they get then.
    TScriptForm* Form(int32_t Handle = 1) {
        TFormScriptObject* obj = Forms.ObjectOf(Handle);
        return obj ? &obj->Form() : nullptr;
    }
    // Dereferences Form() unchecked, so call it only once the form exists. A control that is no
    // push button comes back as nullptr.
    QPushButton* Button(const char* Name) { return qobject_cast<QPushButton*>(Form()->FindControl(Name)); }

    // Declared before the two script classes because they are given its address: it is built
    // before them and destroyed after them.
    TEventDispatcher Dispatcher;
    TFormScriptClass Forms{&Dispatcher};
    TEventDispatcherScriptClass Events{&Dispatcher};
};

// Common start of several scripts: leaves the form in f. The number after each caption is the
// result its button gives, so OK gives 1, Cancel 2 and Other 7.
constexpr const char* Buttons =
    "'Test' 300 200 Form /f exch def "
    "'OkBtn' '' 'OK' 1 10 10 f.AddButton 'CancelBtn' '' 'Cancel' 2 10 100 f.AddButton "
    "'Other' '' 'Other' 7 40 10 f.AddButton ";

// Without windows (-NoForm) nobody can press a button: the methods that
// wait for one fail at once with the reason instead of waiting for ever.
TEST_F(FormScriptTest, WithoutWindowsNothingWaitsForAButton) {
    SetNoUserAtScreen(true);
    // In "[B body] [B handler] tryexcept" the handler puts the error's Msg on the stack. Both
    // refusals thus become plain results and the task itself still ends with Result 0.
    auto task = RunTask(std::string(Buttons) + "[B f.WaitButton] [B /Msg get] tryexcept "
                                               "[B f.Execute] [B /Msg get] tryexcept");
    // Turned back by hand, as the TearDown of this class does not do it.
    SetNoUserAtScreen(false);
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'Form.WaitButton: nobody can answer: the program runs without windows' "
                              "'Form.Execute: nobody can answer: the program runs without windows'");
    EXPECT_FALSE(Form()->Waiting());
}

// Four waits, each ended in another way: the click on Other gives 7, Enter 1, Escape 2 and the
// title-bar close 0. LastButton is '' and 0 before the first wait. At the end it still names
// CancelBtn with 2, because the close gives a result without counting as a button.
TEST_F(FormScriptTest, WaitButtonGivesTheClickedButtonsResult) {
    int stage = 0;
    auto task = RunTask(std::string(Buttons) +
                            "'LastButton' f.GetStrVal 'LastButton' f.GetIntVal "
                            "f.WaitButton f.WaitButton f.WaitButton f.WaitButton "
                            "'LastButton' f.GetStrVal 'LastButton' f.GetIntVal",
                        [&] {
                            TScriptForm* f = Form();
                            // Returning before stage is raised matters: a call that finds no
                            // waiting form must not use up one of the four actions.
                            if (!f || !f->Waiting() || !f->isVisible()) return;
                            switch (stage++) {
                            case 0: QTest::mouseClick(Button("Other"), Qt::LeftButton); break;
                            case 1: QTest::keyClick(f, Qt::Key_Return); break;
                            case 2: QTest::keyClick(f, Qt::Key_Escape); break;
                            default: f->close(); break;
                            }
                        });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'' 0 7 1 2 0 'CancelBtn' 2");
    // One action for each wait: more would mean that some input did not end its wait.
    EXPECT_EQ(stage, 4);
}

TEST_F(FormScriptTest, ExecuteShowsTheWindowModallyUntilAButtonCloses) {
    // Another script keeps stepping whenever the scheduler runs.
    int otherSteps = 0;
    // The word "gate" asks this each time its script steps. Always false, it keeps that script
    // waiting while the counter shows that it is being stepped.
    GateOpen = [&] {
        ++otherSteps;
        return false;
    };
    auto other = StartTask("gate");
    // Makes sure the other script is really being stepped before the modal window opens.
    ASSERT_TRUE(RunUntil([&] { return otherSteps > 0; }));
    int clicks = 0;
    // Stays -1 if the callback never sees the window modal, so the last check on it fails then
    // too.
    int stepsWhileModal = -1;
    auto task = RunTask(std::string(Buttons) + "f.Execute f.Execute", [&] {
        TScriptForm* f = Form();
        if (!f || !f->isModal() || !f->isVisible()) return;
        if (clicks == 0) {
            // The modal window waits inside the script's step: the other
            // scripts go on stepping while it is open.
            const int before = otherSteps;
            WaitForEvents([&] { return otherSteps > before; });
            stepsWhileModal = otherSteps - before;
        }
        ++clicks;
        // The first Execute ends with Other (7), the second with OkBtn (1), hence "7 1". The
        // second run also shows that the same form can be opened again.
        QTest::mouseClick(Button(clicks == 1 ? "Other" : "OkBtn"), Qt::LeftButton);
    });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "7 1");
    EXPECT_FALSE(Form()->isVisible());
    EXPECT_GT(stepsWhileModal, 0);
    // This script never ends by itself, and its gate counts into a local variable, so it has to be
    // finished before the test returns.
    other->Abort();
    ASSERT_TRUE(RunUntil([&] { return !other->GetRunning(); }));
}

// Names are matched without regard to case, also when a new control is refused as a duplicate. An
// unknown name is no error: reading gives -1 or '', writing does nothing.
TEST_F(FormScriptTest, ValuesAreReadAndWrittenByName) {
    // Each script runs after a line that creates the form f. The combo case reads -1 with nothing
    // selected, then 1 for 'two', the second entry counted from 0. Writing 'three', which is not
    // in the list, clears the selection, so -1 and '' follow. A radio button set to 7 reads back
    // as 1. The address 3232235527 is above the signed 32-bit range and must not come back
    // negative.
    const TStackCase cases[] = {
        {"'Lbl' '' 'Hello' 5 5 f.AddLabel 'lbl' f.GetStrVal 'Lbl' 42 f.SetIntVal 'LBL' f.GetIntVal", "'Hello' 42"},
        {"'Ed' '' 'abc' 5 5 f.AddEdit 'ed' f.GetStrVal 'Ed' 'x1' f.SetStrVal 'Ed' f.GetStrVal "
         "[B 'Ed' f.GetIntVal] [B /Msg get] tryexcept",
         "'abc' 'x1' '@'x1@' is not a valid integer value'"},
        {"'Pw' '' 'secret' 5 5 f.AddPasswordEdit 'Pw' f.GetStrVal", "'secret'"},
        {"'Cb' '' 10 10 f.AddCombo 'Cb' 'one' f.AddString 'Cb' 'two' f.AddString 'Cb' f.GetIntVal "
         "'Cb' 'two' f.SetStrVal 'Cb' f.GetIntVal 'Cb' f.GetStrVal 'Cb' 'three' f.SetStrVal 'Cb' f.GetIntVal "
         "'Cb' f.GetStrVal 'Cb' 0 f.SetIntVal 'Cb' f.GetStrVal",
         "-1 1 'two' -1 '' 'one'"},
        {"'Ck' '' 'Check' 1 5 5 f.AddCheck 'Rd' '' 'Radio' 0 30 5 f.AddRadio 'Ck' f.GetIntVal 'Rd' f.GetIntVal "
         "'Ck' 0 f.SetIntVal 'Rd' 7 f.SetIntVal 'Ck' f.GetIntVal 'Rd' f.GetIntVal",
         "1 0 0 1"},
        {"'LastButton' f.GetStrVal 'LastButton' f.GetIntVal 'nothing' f.GetIntVal 'nothing' f.GetStrVal "
         "'nothing' 'x' f.SetStrVal 'nothing' 1 f.SetIntVal",
         "'' 0 -1 ''"},
        {"'Ip' '' 22 100 5 5 f.AddIP4AddressEdit 'Ip' 3232235527 f.SetIntVal 'ip' f.GetIntVal 'Ip' f.GetStrVal",
         "3232235527 ''"},
        {"'OkBtn' '' 'OK' 6 5 5 f.AddButton 'OkBtn' f.GetIntVal 'OkBtn' f.GetStrVal "
         "[B 'okbtn' '' 'Again' 1 5 5 f.AddButton] [B /Msg get] tryexcept",
         "6 'OK' 'A component named okbtn already exists'"},
        {"'Grp' '' 'Group' 10 10 100 200 f.AddGroup 'InGrp' 'grp' 'In' 20 5 f.AddLabel 'InGrp' f.GetStrVal "
         "'Caption' 'New caption' f.SetStrVal",
         "'In'"},
        // Width and left end up on top.
        {"240 320 f.SetSize f.GetSize 70 50 f.SetPosition f.GetPosition", "320 240 50 70"},
        {"'Big' '' 'Title' 5 5 14 true f.AddLabelWithSize 'Big' f.GetStrVal", "'Title'"},
    };
    for (const TStackCase& c : cases) {
        SCOPED_TRACE(c.Script);
        auto task = RunTask(std::string("'T' 300 200 Form /f exch def ") + c.Script);
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), c.Stack);
        // Lets the form of this case go before the next case builds its own.
        task.reset();
        Purge();
        Settle();
    }
}

// Letters code page 1252 lacks, as a UTF-8 script writes them: the window
// shows them, and what is typed into an edit reaches the script with them,
// one character each (a drive or a file's text would get "?" for each).
TEST_F(FormScriptTest, LettersOutsideTheCodePageAreShownAndTyped) {
    bool typed = false;
    auto task = RunTask("'" + KeptLiteral("Окно") + "' 300 200 Form /f exch def 'Lbl' '' '" + KeptLiteral("Привод") +
                            "' 5 5 f.AddLabel 'Ed' '' '' 30 5 f.AddEdit 'OkBtn' '' 'OK' 1 60 5 f.AddButton "
                            "f.WaitButton 'Ed' f.GetStrVal dup length 'Lbl' f.GetStrVal length",
                        [&] {
                            TScriptForm* f = Form();
                            // Without typed, a further call before the script has taken the click
                            // would type the file name a second time.
                            if (!f || !f->Waiting() || !f->isVisible() || typed) return;
                            EXPECT_EQ(f->windowTitle(), QString::fromUtf8("Окно"));
                            EXPECT_EQ(qobject_cast<QLabel*>(f->FindControl("Lbl"))->text(), QString::fromUtf8("Привод"));
                            auto* edit = qobject_cast<QLineEdit*>(f->FindControl("Ed"));
                            // (Keys with the letters as their text: QTest's own
                            // table has only ASCII keys.)
                            for (const QChar ch : QString::fromUtf8("журнал.txt"))
                                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                            QTest::mouseClick(Button("OkBtn"), Qt::LeftButton);
                            typed = true;
                        });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    // The button's 1, the typed text, then its length: 6 letters and ".txt" make 10. The label's
    // word has 6. Counted in UTF-8 bytes the lengths would be 16 and 12.
    EXPECT_EQ(Results(*task), "1 K'журнал.txt' 10 6");
}

TEST_F(FormScriptTest, ControlsSitWhereTheScriptPutsThem) {
    // SetEditSize stands between the edits on purpose: 'In' was added before it and keeps the
    // default size, 'Big' comes after it and takes 60 by 150.
    auto task = RunTask(
        "'T' 300 200 Form /f exch def 'Grp' '' 'Group' 10 10 100 200 f.AddGroup 'In' 'Grp' 'Text' 20 5 f.AddEdit "
        "'Out' 'NoSuchParent' 'Text' 40 6 f.AddEdit 60 150 f.SetEditSize 'Big' '' '' 70 6 f.AddEdit "
        "'Ip' 'Grp' 22 100 5 5 f.AddIP4AddressEdit 'Cb' '' 90 8 f.AddCombo 'Cb' 0 f.Enable 'Out' 0 f.Visible "
        "'dialog' f.SetBorderStyle");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    TScriptForm* f = Form();
    QWidget* in = f->FindWidget("In");
    EXPECT_EQ(in->parentWidget(), f->FindWidget("Grp"));
    // The position is relative to the group, not to the window.
    EXPECT_EQ(in->geometry(), QRect(20, 5, 121, 21));
    // A parent name that no control has puts the control on the window's client area.
    EXPECT_EQ(f->FindWidget("Out")->parentWidget(), f->Client());
    // The form is never shown here, so isVisible() would be false for every control. isVisibleTo
    // tells whether this one was hidden itself.
    EXPECT_FALSE(f->FindWidget("Out")->isVisibleTo(f));
    EXPECT_EQ(f->FindWidget("Big")->size(), QSize(60, 150));
    // The address field lies on the window itself, whatever parent is named.
    EXPECT_EQ(f->FindWidget("Ip")->parentWidget(), f->Client());
    EXPECT_FALSE(f->FindWidget("Cb")->isEnabled());
    EXPECT_EQ(f->BorderStyle(), TScriptFormBorder::sfbDialog);
    // Equal limits mean that the user cannot resize a window with the dialog border.
    EXPECT_EQ(f->minimumSize(), f->maximumSize());
}

TEST_F(FormScriptTest, ControlsBeyondTheWindowBringAVerticalScrollBar) {
    auto task = RunTask("'T' 300 200 Form /f exch def 'Near' '' 'x' 10 10 f.AddEdit f.Show");
    TScriptForm* f = Form();
    // Before the window is on screen no scroll bar is visible, and the next check would pass
    // without proving anything.
    ASSERT_TRUE(vo::test::WaitForWindowExposed(f));
    EXPECT_FALSE(f->ScrollArea()->verticalScrollBar()->isVisible());
    // The first task is released only after this run has returned, so the second form gets handle
    // 2.
    task = RunTask("'T' 300 200 Form /f exch def 'Far' '' 'x' 10 700 f.AddEdit f.Show");
    TScriptForm* far = Form(2);
    ASSERT_TRUE(vo::test::WaitForWindowExposed(far));
    // Gives the layout a chance to bring up the scroll bar before it is looked at.
    QCoreApplication::processEvents();
    EXPECT_TRUE(far->ScrollArea()->verticalScrollBar()->isVisible());
}

TEST_F(FormScriptTest, ClicksOnTheWindowReachTheScript) {
    // The handler leaves only the event's name. Nothing reaches it during the recording: "e.Play"
    // runs it once for each recorded event, in the order they came.
    auto task = RunTask(
        "EventDispatcher /e exch def /onEvt [B /Event get] def /onEvt e.RegisterEventProcedure /id exch def "
        "'T' 300 200 Form /f exch def 'OkBtn' '' 'OK' 1 10 10 f.AddButton id f.SetOnFormEvent "
        "e.StartRecording f.WaitButton pop e.StopRecording e.Play",
        [&] {
            TScriptForm* f = Form();
            if (f && f->Waiting() && f->isVisible()) {
                // The point lies on the bare client area, away from the button. This click must
                // come first, since the one on the button ends the wait and with it the recording.
                QTest::mouseClick(f->Client(), Qt::LeftButton, {}, QPoint(150, 150));
                QTest::mouseClick(Button("OkBtn"), Qt::LeftButton);
            }
        });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'FormClick' 'ButtonClick'");
}

TEST_F(FormScriptTest, ButtonClicksReachTheScriptThroughItsDispatcher) {
    int clicks = 0;
    // The first WaitButton runs before StartRecording, the second after it. The lone "id" leaves
    // the procedure's number, 1, at the bottom of the stack; the handler then adds the event, the
    // button's name and its result.
    auto task = RunTask(
        "EventDispatcher /e exch def "
        "/onEvt [B /ev exch def ev /Event get ev /Name get ev /ModalResult get] def "
        "/onEvt e.RegisterEventProcedure /id exch def id "
        "'T' 300 200 Form /f exch def 'OkBtn' '' 'OK' 1 10 10 f.AddButton id f.SetOnFormEvent "
        "f.WaitButton pop e.StartRecording f.WaitButton pop e.StopRecording e.Play",
        [&] {
            TScriptForm* f = Form();
            if (f && f->Waiting() && f->isVisible()) {
                ++clicks;
                QTest::mouseClick(Button("OkBtn"), Qt::LeftButton);
            }
        });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    // The first click came while the dispatcher was stopped: dropped.
    EXPECT_EQ(Results(*task), "1 'ButtonClick' 'OkBtn' 1");
    // Two clicks but one event in the results: this rules out that the first click simply never
    // happened.
    EXPECT_EQ(clicks, 2);
}

} // namespace
} // namespace vo::test
