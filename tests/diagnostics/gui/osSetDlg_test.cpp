// The oscilloscope settings dialog offscreen through its widgets: fields
// checked when the focus leaves them (increment time 0.1 ms, 101 samples),
// Cancel without checks, the dependent controls, the display colours and
// "Save Color Set"; and, on the simulated drive, the sections, variables and
// events it offers.
#include "diagnostics/gui/osSetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "diagnostics/osOscMan.h"
#include "kernel/gui/QtText.h"
#include "parameters/UniMan.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/diagnostics/OsciFixture.h"
#include "tests/support/EventWait.h"
#include "tests/support/Patience.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"

namespace vo {
namespace {

std::unique_ptr<TBaseUnit> TimeBase() {
    TRef<TSLObject> o = SLDecodeString("[D /Name 'Time' /Caption 'Time' /DisplayUnits [A "
                                       "[D /Name 's' /Offset 0.0 /Scale 1.0 /UnitSystem 'SI' ] "
                                       "[D /Name 'ms' /Offset 0.0 /Scale 0.001 /UnitSystem 'SI' ] "
                                       "[D /Name '' /Offset 0.0 /Scale 0.1 /UnitSystem 'SI' ] ] ]");
    return std::make_unique<TBaseUnit>(*dynamic_cast<TSLDictionary*>(o.Get()));
}

// Processes events until Pred holds (false when only a hang could be
// waiting that long).
bool WaitFor(const std::function<bool()>& Pred) {
    return vo::test::ProcessEventsUntil(Pred, vo::test::HangLimit);
}

class OsciSetDlgTest : public ::testing::Test {
protected:
    OsciSetDlgTest() {
        Dlg.SetTimeBaseUnit(Base.get());
        Dlg.SetFacts({4, 2, 0x31});
        TGeneralSettings& s = Dlg.Settings();
        s.SetIncrTime(0.0001);
        s.SetNrOfSamples(101);
        s.SetRecordingTime(0.02);
        s.SetRecTimeDispUnit("ms");
        s.SetAdvRecTimeUnit("ms");
        s.SetDelTimeDispUnit("s");
        s.SetDelValue(0.1);
        s.SetTrigCond(tcTrigA);
    }
    void Show(bool OsciSet = true, bool DispSet = false) {
        Dlg.ShowPages(OsciSet, DispSet);
        Dlg.show();
        Dlg.activateWindow();
        ASSERT_TRUE(vo::test::WaitForWindowActive(&Dlg));
    }
    template <class T>
    T* Find(const char* Name) {
        T* w = Dlg.findChild<T*>(Name);
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    QLineEdit* Edit(const char* Name) { return Find<QLineEdit>(Name); }
    // Types Text into the field and leaves it with Enter.
    void Enter(const char* Name, const char* Text) {
        QLineEdit* e = Edit(Name);
        for (int i = 0; i < Dlg.Pages()->count(); ++i)
            if (Dlg.Pages()->widget(i)->isAncestorOf(e)) Dlg.Pages()->setCurrentIndex(i);
        e->setFocus();
        QCoreApplication::processEvents();
        e->selectAll();
        QTest::keyClicks(e, Text);
        const bool had = e->hasFocus();
        QTest::keyClick(e, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(had) << Name << " had no focus; " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        EXPECT_FALSE(e->hasFocus() && !Prompt.Count()) << Name << " kept the focus";
    }
    QString Text(const char* Name) { return Edit(Name)->text(); }

    std::unique_ptr<TBaseUnit> Base = TimeBase();
    test::TScriptedPromptScope Prompt;
    TOsciSetView Dlg;
};

TEST_F(OsciSetDlgTest, RecordingTimeAndSamplePeriodFollowEachOther) {
    Show();
    EXPECT_EQ(Text("RecTimeEdt"), "20");
    EXPECT_EQ(Text("SamplePeriodEdt"), "0.2");
    EXPECT_EQ(Find<QComboBox>("RecTimeUnitCbx")->count(), 2) << "unit names that are empty are left out";
    struct Case {
        const char* In;
        const char* Shown;
        const char* Period;
    };
    for (const Case& c : {Case{"25", "30", "0.3"}, Case{"20.5", "20.5", "0.205"}, Case{"1000", "1000", "10"}, Case{"5", "10", "0.1"}}) {
        Enter("RecTimeEdt", c.In);
        EXPECT_EQ(Text("RecTimeEdt"), c.Shown) << c.In;
        EXPECT_EQ(Text("SamplePeriodEdt"), c.Period) << c.In;
    }
    EXPECT_EQ(Prompt.Count(), 0u);
    Enter("RecTimeEdt", "0.5");
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{"Recording time must be greater than 10 ms"}));
    EXPECT_EQ(Text("RecTimeEdt"), "10");
    QCoreApplication::processEvents();
    EXPECT_TRUE(Edit("RecTimeEdt")->hasFocus()) << "the field is selected again";

    Prompt.Clear();
    Enter("SamplePeriodEdt", "0.25");
    EXPECT_EQ(Text("SamplePeriodEdt"), "0.2");
    EXPECT_EQ(Text("RecTimeEdt"), "20");
    Enter("NrOfSamplesEdt", "201");
    EXPECT_EQ(Text("RecTimeEdt"), "40");
    Enter("NrOfSamplesEdt", "1");
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{"The minimal number of samples is 2."}));
    EXPECT_EQ(Text("NrOfSamplesEdt"), "2");
}

// A recorded set opens with the time the drive recorded: 1000 samples of
// 1 ms span 999 ms.
TEST_F(OsciSetDlgTest, ARecordedSetShowsOnePeriodLessThanTheSamples) {
    TGeneralSettings edited;
    edited.SetNrOfSamples(1000);
    edited.SetRecordingTime(1.0);
    ASSERT_TRUE(ActivateSettings(edited, Dlg.Settings(), 0.001));
    Show();
    EXPECT_EQ(Text("RecTimeEdt"), "999");
    EXPECT_EQ(Text("SamplePeriodEdt"), "0.001") << "in seconds, the sample period's unit";
    EXPECT_EQ(Text("NrOfSamplesEdt"), "1000");
    EXPECT_EQ(Prompt.Count(), 0u);
}

TEST_F(OsciSetDlgTest, PretriggerAndDelayAreCheckedAgainstTheDrive) {
    Show();
    auto* pret = Find<QCheckBox>("PretriggerChk");
    EXPECT_TRUE(pret->isEnabled());
    pret->setChecked(true);
    Enter("PretriggerEdt", "101");
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{"Pretrigger value must be between 0 and 100 %"}));
    EXPECT_EQ(Text("PretriggerEdt"), "10");

    Prompt.Clear();
    Find<QCheckBox>("DelayChk")->setChecked(true);
    EXPECT_TRUE(Edit("DelayEdt")->isEnabled());
    Enter("DelayEdt", "5");
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{"Delay value to big! Maximal value: 3.2767 s"}));
    EXPECT_EQ(Text("DelayEdt"), "0.1");
    Dlg.reject();
    Dlg.SetFacts({4, 2, 0x34});
    Show();
    Prompt.Clear();
    Enter("DelayEdt", "5");
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{}));
    EXPECT_EQ(Text("DelayEdt"), "5");
    EXPECT_DOUBLE_EQ(Dlg.Settings().DelValue(), 5);
}

TEST_F(OsciSetDlgTest, CancelSkipsTheCheckAndOkKeepsTheValues) {
    Show();
    QLineEdit* rec = Edit("RecTimeEdt");
    rec->setFocus();
    rec->selectAll();
    QTest::keyClicks(rec, "abc");
    QTest::mouseClick(Find<QPushButton>("CancelBtn"), Qt::LeftButton);
    EXPECT_EQ(Prompt.Count(), 0u);
    EXPECT_EQ(Dlg.result(), QDialog::Rejected);
    EXPECT_DOUBLE_EQ(Dlg.Settings().RecordingTime(), 0.02);

    Show();
    Enter("RecTimeEdt", "25");
    Edit("RecTimeEdt")->setFocus();
    QTest::mouseClick(Find<QPushButton>("OkBtn"), Qt::LeftButton);
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    EXPECT_NEAR(Dlg.Settings().RecordingTime(), 0.03, 1e-12);

    // A wrong value on the way to OK keeps the dialog open.
    Show();
    Edit("RecTimeEdt")->setFocus();
    Edit("RecTimeEdt")->selectAll();
    QTest::keyClicks(Edit("RecTimeEdt"), "x");
    QTest::mouseClick(Find<QPushButton>("OkBtn"), Qt::LeftButton);
    EXPECT_TRUE(Dlg.isVisible());
    EXPECT_EQ(Prompt.Texts().back(), "'x' is not a valid floating point value");
    Dlg.reject();
}

TEST_F(OsciSetDlgTest, ConditionModeAndChannelCountSwitchControls) {
    Dlg.Settings().SetPretrigger(true);
    Show();
    auto* cond = Find<QComboBox>("TrigCondCbx");
    EXPECT_EQ(cond->count(), 5);
    EXPECT_EQ(cond->currentIndex(), 1);
    EXPECT_TRUE(Find<QGroupBox>("TrAGbx")->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>("TrBGbx")->isEnabled());
    auto* pret = Find<QCheckBox>("PretriggerChk");
    EXPECT_TRUE(pret->isChecked());
    cond->setCurrentIndex(0);
    EXPECT_FALSE(pret->isEnabled());
    EXPECT_FALSE(pret->isChecked());
    EXPECT_FALSE(Dlg.Settings().Pretrigger());
    EXPECT_FALSE(Edit("PretriggerEdt")->isEnabled());
    EXPECT_EQ(Edit("PretriggerEdt")->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Window));
    cond->setCurrentIndex(4);
    EXPECT_EQ(Dlg.Settings().TrigCond(), tcTrigAOrB);
    EXPECT_TRUE(Dlg.Settings().GetTriggerSettings(1).FTriggerOn);
    EXPECT_TRUE(pret->isEnabled());

    auto* show = Find<QCheckBox>("ShowResultChk");
    EXPECT_FALSE(show->isEnabled());
    Find<QComboBox>("AcqModeCbx")->setCurrentIndex(1);
    EXPECT_TRUE(show->isEnabled());
    EXPECT_EQ(Dlg.Settings().AcqMode(), amContinuous);

    // Channels from the drive's count on are off.
    EXPECT_TRUE(Find<QGroupBox>("ChanGbx4")->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>("ChanGbx5")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>("ChanChk8")->isChecked());

    // Enter on a check box toggles it; Escape cancels.
    Dlg.Pages()->setCurrentIndex(Dlg.Pages()->indexOf(show->parentWidget()));
    show->setFocus();
    QTest::keyClick(show, Qt::Key_Return);
    EXPECT_TRUE(Dlg.Settings().ShowResult());
    QTest::keyClick(&Dlg, Qt::Key_Escape);
    EXPECT_EQ(Dlg.result(), QDialog::Rejected);

    // One trigger channel: "None" and "A".
    Dlg.SetFacts({4, 1, 0x31});
    Show();
    EXPECT_EQ(cond->count(), 2);
    EXPECT_EQ(cond->itemText(1), "A");
}

TEST_F(OsciSetDlgTest, ColoursLandInTheAxesAndTheDefaults) {
    test::TestShell shell;
    shell.colorAnswers = {0x0000FF, 0x00FF00};
    TDisplaySettings shown;
    shown.GetAxisDisInfoAt(1).FColor = 0x123456;
    Dlg.SetDisplaySettings(shown);
    const TDisplaySettings& d = Dlg.DisplaySettings();
    Show(false, true);
    EXPECT_FALSE(Dlg.Pages()->isTabVisible(0));
    EXPECT_TRUE(Dlg.Pages()->isTabVisible(Dlg.Pages()->indexOf(Find<QWidget>("XAxisGbx")->parentWidget())));
    QTest::mouseClick(Find<QPushButton>("YColorBtn2"), Qt::LeftButton);
    ASSERT_EQ(shell.colorDialogs.size(), 1u);
    EXPECT_EQ(shell.colorDialogs[0].Color, 0x123456u);
    EXPECT_EQ(d.GetAxisDisInfoAt(1).FColor, 0x0000FF);
    EXPECT_EQ(Find<QPushButton>("YColorBtn2")->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    QTest::mouseClick(Find<QPushButton>("XColorBtn"), Qt::LeftButton);
    EXPECT_EQ(d.FAxisXDisInfo.FColor, 0x00FF00);
    QTest::mouseClick(Find<QPushButton>("XColorBtn"), Qt::LeftButton); // cancelled
    EXPECT_EQ(d.FAxisXDisInfo.FColor, 0x00FF00);

    // "Save Color Set" writes into the manager's defaults and tells the program.
    OsciManager().Initialize(test::FullOsciDefaults().Get());
    TSLDictionary* handed = nullptr;
    OsciManager().SetOnDefaultsModified([&](TSLDictionary& D) { handed = &D; });
    QTest::mouseClick(Find<QPushButton>("SaveColorBtn"), Qt::LeftButton);
    OsciManager().SetOnDefaultsModified({});
    EXPECT_TRUE(OsciManager().DefaultSettingsModifiedByUser());
    EXPECT_EQ(handed, &OsciManager().ActiveSettings());
    const TDisplaySettings saved(
        dynamic_cast<TSLDictionary*>(OsciManager().ActiveSettings().FindObjWithName("DisplaySettings")));
    EXPECT_EQ(saved.GetAxisDisInfoAt(1).FColor, 0x0000FF);
    EXPECT_EQ(saved.FAxisXDisInfo.FColor, 0x00FF00);
    OsciManager().Initialize(test::FullOsciDefaults().Get());
}

// The Display page holds its controls at their own height: the dialog is as
// tall as its longest page, and the rest of the page stays below the last
// axis row instead of swelling the "X Axis" group into a blank box.
TEST_F(OsciSetDlgTest, TheDisplayPageHasNoBlankGroup) {
    // First the recording set-up (the taller pages), then the display
    // settings alone, as the graph window uses the dialog.
    Show(true, false);
    Dlg.hide();
    Show(false, true);
    auto* page = Find<QWidget>("XAxisGbx")->parentWidget();
    auto* y8 = Find<QWidget>("YAxisChk8");
    // The dialog fits the Display page: no more than a row's height is left
    // below the last axis.
    ASSERT_TRUE(WaitFor([&] {
        return page->height() - y8->geometry().bottom() < 2 * y8->height();
    })) << "page "
        << page->height() << ", last row ends at " << y8->geometry().bottom();
    auto* x = Find<QWidget>("XAxisGbx");
    EXPECT_LE(x->height(), x->sizeHint().height() + 4) << "shown " << x->height() << ", needs " << x->sizeHint().height();
    // The recording set-up afterwards gets its room again.
    Dlg.hide();
    Show(true, false);
    auto* general = Dlg.Pages()->widget(0);
    ASSERT_TRUE(WaitFor([&] {
        return general->height() >= general->sizeHint().height();
    }));
}

// On the simulated drive: what the variable service offers.
class OsciSetDlgDriveTest : public test::OsciTestBase {
protected:
    void TearDown() override {
        Dlg.reset();
        OsciTestBase::TearDown();
    }
    std::unique_ptr<TBaseUnit> Base = TimeBase();
    test::TScriptedPromptScope Prompt;
    std::unique_ptr<TOsciSetView> Dlg;
};

TEST_F(OsciSetDlgDriveTest, OffersReadableSectionsVariablesAndEvents) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TVariableService& vars = Vars(d);
    // A section of our own with a bit, a VELFLOAT and an IEEE float variable.
    TDirItem& dir = vars.CreateDir("Mine", "Mine", 0xFF, true);
    dir.CreateVar("bit", "Bit Var", "BOOL16", -1, vstUserDefined);
    dir.CreateVar("vel", "Vel Var", "VELFLOAT", -1, vstUserDefined);
    dir.CreateVar("ieee", "IEEE Var", "FLOATIEEE754", -1, vstUserDefined);
    vars.CreateDir("Empty", "Empty", 0xFF, true);
    vars.CreateDir("Hidden", "Hidden", 0x00, true).CreateVar("h", "H", "SINT16", -1, vstUserDefined);

    Dlg = std::make_unique<TOsciSetView>();
    Dlg->SetTimeBaseUnit(Base.get());
    Dlg->SetFacts({4, 2, 0x32});
    Dlg->SetVariableService(&vars);
    TGeneralSettings& s = Dlg->Settings();
    s.SetIncrTime(0.0001);
    s.SetNrOfSamples(101);
    s.SetRecordingTime(0.02);
    s.SetTrigCond(tcTrigA);
    s.GetTriggerSettings(0).FDirName = "Mine";
    s.GetTriggerSettings(0).FVarName = "bit";
    s.GetChannelSettings(0).FDirName = "Mine";
    s.GetChannelSettings(0).FVarName = "IEEE Var_0_0";
    Dlg->ShowPages(true, false);
    Dlg->show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(Dlg.get()));

    auto items = [](QComboBox* Box) {
        std::vector<MyAnsiString> r;
        for (int i = 0; i < Box->count(); ++i) r.push_back(FromQt(Box->itemText(i)));
        return r;
    };
    auto contains = [](const std::vector<MyAnsiString>& L, const char* S) {
        return std::find(L.begin(), L.end(), S) != L.end();
    };
    const TTrigSetView& a = Dlg->TrigView(0);
    const auto sections = items(a.DirCbx);
    EXPECT_TRUE(contains(sections, "Mine"));
    EXPECT_FALSE(contains(sections, "Empty"));
    EXPECT_FALSE(contains(sections, "Hidden"));
    // Triggers: no VELFLOAT, no IEEE float at version 32h; the bit variable
    // disables the level and offers the bit events.
    EXPECT_EQ(items(a.VarCbx), (std::vector<MyAnsiString>{"Bit Var"}));
    EXPECT_FALSE(a.LevelEdt->isEnabled());
    EXPECT_EQ(a.LevelLbl->text(), "");
    EXPECT_EQ(a.EventCbx->count(), 5);
    EXPECT_EQ(a.EventCbx->itemText(3), "True");
    // Channels take all three.
    const TChanSetView& c = Dlg->ChanView(0);
    EXPECT_EQ(items(c.VarCbx), (std::vector<MyAnsiString>{"Bit Var", "Vel Var", "IEEE Var"}));
    EXPECT_EQ(c.VarCbx->currentText(), "IEEE Var");
    EXPECT_EQ(s.GetChannelSettings(0).FVarType, osvt::FloatIEEE754);
    // The boxes are filled when the dialog shows; once its events have run,
    // each is wide enough for its longest entry.
    QCoreApplication::processEvents();
    for (int i = 0; i < 8; ++i) {
        const TChanSetView& v = Dlg->ChanView(i);
        for (QComboBox* Box : {v.DirCbx, v.VarCbx}) {
            QComboBox fit;
            fit.setSizeAdjustPolicy(QComboBox::AdjustToContents);
            for (int k = 0; k < Box->count(); ++k) fit.addItem(Box->itemText(k));
            EXPECT_GE(Box->width(), fit.sizeHint().width()) << FromQt(Box->objectName());
        }
    }

    // A value variable of the drive with a unit: the level is on and
    // labelled with the unit.
    bool found = false;
    for (int i = 0; i < a.DirCbx->count() && !found; ++i) {
        a.DirCbx->setCurrentIndex(i);
        for (int v = 0; v < a.VarCbx->count() && !found; ++v) {
            a.VarCbx->setCurrentIndex(v);
            found = a.LevelEdt->isEnabled() && !s.GetTriggerSettings(0).FVarUnit.Str().empty();
        }
    }
    ASSERT_TRUE(found) << "the sample drive has a value variable with a unit";
    const TTriggerSettings& t = s.GetTriggerSettings(0);
    EXPECT_TRUE(a.LevelEdt->isEnabled());
    EXPECT_EQ(FromQt(a.LevelLbl->text()), "Value [" + t.FVarUnit.Str() + "]");
    EXPECT_EQ(a.EventCbx->count(), 8);
    EXPECT_EQ(t.FTrigEvent, TrigIntEvent[0].Value);
    Dlg->reject();
}

} // namespace
} // namespace vo
