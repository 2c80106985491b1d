// The curve creation dialog through its widgets (offscreen), bound to the
// creation flow: page captions, generator rows with units and defaults, the
// information page, the spin limits, the file row, the keys and "Browse...".
#include "curves/gui/Wizard.h"

#include "curves/CurInit.h"
#include "curves/CurWizar.h"
#include "curves/WizardFlow.h"
#include "kernel/ModTree.h"
#include "storagelib/SL20Dic.h"
#include "tests/curves/CurveTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vo {
namespace {

class WizardFormTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Models = std::make_unique<TModelManager>();
        InitCurveManager();
        Info = MakeRef<TSLDictionary>();
        Flow.SetIsNewCurve(true);
        // The flow is initialised before Bind, so the form has a page, rows and limits to show.
        // Info is empty, hence the 501 points proposed later.
        Flow.InitWithCurve(nullptr, &Units, Info.Get());
        Form.Bind(Flow);
        Form.show();
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&Form));
    }
    // The form is a member and outlives Models, so it is hidden before the models go.
    void TearDown() override {
        Form.hide();
        PurgeAutoReleasePool();
        Models.reset();
        MainSchedulerFixture::TearDown();
    }
    // isVisible() is true only while the parents are visible too, so labels on a page that is not
    // current count as 0. Call it with the wanted page in front.
    int Visible(const std::array<QLabel*, 7>& Labels) {
        int N = 0;
        for (QLabel* L : Labels)
            N += L->isVisible();
        return N;
    }

    test::TScriptedPromptScope Prompt;
    test::TestShell Shell;
    test::TArchiveStorage Storage;
    test::TSampleUnits Units;
    std::unique_ptr<TModelManager> Models;
    TRef<TSLDictionary> Info;
    // Declared before Form, so the form bound to it is destroyed first.
    TWizardFlow Flow;
    TWizardForm Form;
};

TEST_F(WizardFormTest, PagesOfANewCalculatedCurve) {
    EXPECT_EQ(Form.windowTitle(), "Curve Type Selection");
    EXPECT_EQ(Form.WizardPgc->currentIndex(), 0);
    EXPECT_FALSE(Form.BackBtn->isEnabled());
    EXPECT_EQ(Form.XDimLbl->text(), "Time");
    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    EXPECT_EQ(Form.windowTitle(), "Curve Settings");
    EXPECT_TRUE(Form.BackBtn->isEnabled());

    // The sine's three parameters: rows 1-3 with unit captions and defaults.
    EXPECT_EQ(Visible(Form.ParLbl), 3);
    for (int K = 0; K < 3; ++K) {
        SCOPED_TRACE(K);
        EXPECT_EQ(Form.ParLbl[K]->text().toStdString(), Flow.GetParRow(K).Caption);
        EXPECT_FALSE(Form.ParUnitLbl[K]->text().isEmpty());
        EXPECT_EQ(Form.ParUnitLbl[K]->text().toStdString(), Flow.GetParRow(K).UnitCaption);
        EXPECT_FALSE(Form.ParEdt[K]->text().isEmpty());
    }
    EXPECT_FALSE(Form.Button1->isVisible());
    EXPECT_EQ(Form.CurveIDEdt->minimum(), 1);
    EXPECT_EQ(Form.CurveIDEdt->maximum(), 100);

    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    EXPECT_EQ(Form.windowTitle(), "Calculated Curve Data");
    EXPECT_EQ(Form.CurveInfoLbl->text(),
              "Based on the Curve Settings Data the wizard has calculated additional curve information:");
    EXPECT_GT(Visible(Form.InfoLbl), 0);
    // The calculated values are for reading; their fields take no input.
    EXPECT_FALSE(Form.InfoEdt[0]->isEnabled());

    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    EXPECT_EQ(Form.windowTitle(), "Number of Setpoints");
    EXPECT_EQ(Form.NoOfSetPointsProposalLbl->text(), "The proposed number of setpoints is 501.");
    EXPECT_EQ(Form.NoOfSetPointsEdt->value(), 501);
    EXPECT_EQ(Form.NoOfSetPointsEdt->minimum(), 2);
    EXPECT_EQ(Form.NoOfSetPointsEdt->maximum(), 16001);
    EXPECT_EQ(Form.NextBtn->text(), "Finish");

    // Back returns to the information page.
    QTest::mouseClick(Form.BackBtn, Qt::LeftButton);
    EXPECT_EQ(Form.windowTitle(), "Calculated Curve Data");
}

TEST_F(WizardFormTest, TypedSettingsReachTheFlow) {
    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    Form.CurveNameEdt->setText("Lift");
    Form.CurveIDEdt->setValue(7);
    Form.ParEdt[0]->setText("2");
    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    // Replaces the proposed number; the flow must end with 300.
    Form.NoOfSetPointsEdt->setValue(300);
    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    // Four clicks on Next finish the dialog: type, settings, calculated data and set points.
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Flow.GetCurveName(), "Lift");
    EXPECT_EQ(Flow.GetCurveID(), 7);
    EXPECT_EQ(Flow.GetNoOfSetPoints(), 300);
    EXPECT_EQ(Flow.GetActualWizard()->WizardCaption(), "Sine");
}

TEST_F(WizardFormTest, FileRowOnlyForFromFileAndBrowseFillsIt) {
    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    // Found by its text, so the test does not depend on the list order; -1 means the entry is
    // missing and stops the test below.
    int FromFile = -1;
    for (int I = 0; I < Form.WizardTypeCbo->count(); ++I)
        if (Form.WizardTypeCbo->itemText(I) == "FromFile...")
            FromFile = I;
    ASSERT_GE(FromFile, 0);
    Form.WizardTypeCbo->setCurrentIndex(FromFile);
    EXPECT_TRUE(Form.Button1->isVisible());
    EXPECT_TRUE(Form.Edit1->isVisible());
    Shell.openDialogAnswer = "C:\\curves\\lift.csv";
    QTest::mouseClick(Form.Button1, Qt::LeftButton);
    ASSERT_EQ(Shell.openDialogs.size(), 1u);
    EXPECT_EQ(Shell.openDialogs[0].Filter, "Curve Values (*.csv)|*.csv");
    EXPECT_EQ(Shell.openDialogs[0].Title, "Import Curve Values");
    // The flow keeps the path with backslashes as the dialog gave it; just the text in Edit1 is
    // converted.
    EXPECT_EQ(Flow.AFileName, "C:\\curves\\lift.csv");
    // Shown with this system's separators.
    EXPECT_EQ(Form.Edit1->text(), "C:/curves/lift.csv");
    Form.WizardTypeCbo->setCurrentIndex(0);
    EXPECT_FALSE(Form.Button1->isVisible());
}

TEST_F(WizardFormTest, EnterMovesTheFocusAndEscCancels) {
    QTest::mouseClick(Form.NextBtn, Qt::LeftButton);
    // A widget has the focus only in an active window, so this comes before setFocus().
    Form.activateWindow();
    Form.CurveNameEdt->setFocus();
    ASSERT_TRUE(Form.CurveNameEdt->hasFocus());
    // In a plain QDialog, Enter can press the default button. Here the focus must move on while
    // the dialog stays open on the same page.
    QTest::keyClick(Form.CurveNameEdt, Qt::Key_Return);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_FALSE(Form.CurveNameEdt->hasFocus());
    EXPECT_EQ(Form.windowTitle(), "Curve Settings");

    // Modal: Esc ends it with cancel.
    Form.hide();
    // ShowModal does not return until the dialog ends, so the key press is queued beforehand and
    // arrives in its event loop.
    QTimer::singleShot(0, &Form, [&] { QTest::keyClick(&Form, Qt::Key_Escape); });
    // If Esc has no effect, this ends the dialog with -1, so the test fails instead of hanging.
    QTimer::singleShot(vo::test::HangLimitMs, &Form, [&] { Form.done(-1); });
    EXPECT_EQ(Form.ShowModal(Flow), mrCancel);
}

} // namespace
} // namespace vo
