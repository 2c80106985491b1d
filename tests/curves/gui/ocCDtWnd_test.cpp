// The curve values window through its widgets (offscreen): the grid, value
// changes of a generated curve with the generator question, adding up to the
// point limit, removing, import and export files, stale requests, the number
// dialog, and one window per curve from the curve manager.
#include "curves/gui/ocCDtWnd.h"

#include "curves/CurInit.h"
#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "curves/CurveValues.h"
#include "curves/gui/Cspedit.h"
#include "kernel/CsServices.h"
#include "kernel/ModTree.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "tests/curves/CurveTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"
#include "tests/support/TempFolder.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace vo {
namespace {

// Works the curve values window through its grid and actions and compares the curve's stored
// integers before and after. Manual and Generated build a curve owned by the fixture, and Open
// shows it in a window together with a service provider. Changing actions are recorded as a
// pending request that the scheduler carries out later, so tests trigger an action, wait with
// Settled and then look at the curve. Prompts, file dialogs and the count dialog are answered by
// scripted hooks, some of which take the curve or its service away in the middle of an action.
// Files live in a temporary folder.
class CurveDataViewTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Models = std::make_unique<TModelManager>();
        InitCurveManager();
        Provider = std::make_unique<TServiceProvider>(nullptr, "CurveService");
        Dir = Temp.Path();
    }
    // The order follows the dependencies: the window shows a curve and uses the provider, and the
    // curves were built on Models, so Models goes after all of them.
    void TearDown() override {
        Form.reset();
        Provider.reset();
        Curves.clear();
        PurgeAutoReleasePool();
        Models.reset();
        MainSchedulerFixture::TearDown();
    }
    // The returned pointer belongs to Curves and stays valid until TearDown, even when more curves
    // are added, because the vector holds pointers.
    TCurve* Manual(const std::vector<double>& Values) {
        TCurveWizard* W = CurveManager()->GetWizardWithName("ManualTime");
        // DataCheck gives the generator its parameters, so it comes before InitCurve, which builds
        // the curve from that generator.
        EXPECT_TRUE(W->DataCheck({"1"}, &Units, 20000));
        auto C = std::make_unique<TCurve>(Models.get());
        C->SetUnits(&Units);
        C->SetName("Lift");
        C->InitCurve(*W, 1, static_cast<int>(Values.size()), 1, 2, 5, true);
        // Overwrites the generated points with the wanted ones. The values are in metres and
        // stored as integers: 0.001 becomes 10000.
        C->ReplaceSIData(Values);
        Curves.push_back(std::move(C));
        return Curves.back().get();
    }
    // No values are replaced here, so the curve still counts as calculated and a change has to be
    // confirmed first.
    TCurve* Generated() {
        TCurveWizard* W = CurveManager()->GetWizardWithName("SinPosTime");
        EXPECT_TRUE(W->DataCheck({"0.5", "0.001", "0.021"}, &Units, 1000));
        auto C = std::make_unique<TCurve>(Models.get());
        C->SetUnits(&Units);
        C->InitCurve(*W, 3, 101, 1, 2, 5, true);
        Curves.push_back(std::move(C));
        return Curves.back().get();
    }
    // Form owns the window. A second call destroys the previous one, and references to it end
    // there.
    TCurveDataViewForm& Open(TCurve* C) {
        Form = std::make_unique<TCurveDataViewForm>();
        Form->SetEditCurve(C);
        Form->SetProvider(Provider.get());
        Form->show();
        EXPECT_TRUE(vo::test::WaitForWindowExposed(Form.get()));
        return *Form;
    }
    // Runs the scheduler until no request is pending. Without this wait a test would look at the
    // curve before the action has been carried out.
    bool Settled() {
        return RunUntil([&] { return Form->Model().Pending() == TActionRequest::arNone; });
    }
    MyAnsiString WriteFile(const char* Name, const char* Text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed out.
        std::ofstream(Dir / Name) << Text;
        return RealPathToStored(Dir / Name);
    }
    // Compares the stored integers rather than formatted text, so a change too small to be
    // displayed is noticed as well.
    std::vector<std::int32_t> Raw(const TCurve& C) {
        std::vector<std::int32_t> R;
        for (int I = 0; I < C.GetNoOfSetPoints(); ++I)
            R.push_back(C.GetDataInt(I));
        return R;
    }

    test::TScriptedPromptScope Prompt;
    test::TestShell Shell;
    test::TArchiveStorage Storage;
    test::TSampleUnits Units;
    std::unique_ptr<TModelManager> Models;
    std::unique_ptr<TServiceProvider> Provider;
    std::vector<std::unique_ptr<TCurve>> Curves;
    std::unique_ptr<TCurveDataViewForm> Form;
    test::TTempFolder Temp{"cdt"}; // removed however the test ends
    std::filesystem::path Dir;
};

TEST_F(CurveDataViewTest, GridShowsNumbersAndValuesInTheUnit) {
    TCurveDataViewForm& F = Open(Manual({0.001, 0.002, 0.0035}));
    EXPECT_EQ(F.windowTitle(), "Lift");
    EXPECT_EQ(F.CurveDataSgr->horizontalHeaderItem(0)->text(), "No.");
    EXPECT_EQ(F.CurveDataSgr->horizontalHeaderItem(1)->text(), "Value [m]");
    ASSERT_EQ(F.CurveDataSgr->rowCount(), 3);
    // Grid rows count from 0 and the shown numbers from 1, so row 2 is number 3.
    EXPECT_EQ(F.CurveDataSgr->item(2, 0)->text(), "3");
    EXPECT_EQ(F.CurveDataSgr->item(2, 1)->text(), "0.0035");
}

TEST_F(CurveDataViewTest, ChangingAGeneratedCurveAsksFirst) {
    TCurve* C = Generated();
    TCurveDataViewForm& F = Open(C);
    const std::vector<std::int32_t> Before = Raw(*C);
    const std::int32_t Wizard = C->GetWizardType();

    // The answer is queued before the edit, because the question is asked while the change is
    // being handled.
    Prompt.Answer(mrNo);
    F.CurveDataSgr->item(1, 1)->setText("0.5");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "This curve is calculated with the setpoint generation wizard '" + C->GetWizardCaption() + "'.\rChanging values will delete the wizard infomations. Proceed anyway?");
    EXPECT_EQ(Raw(*C), Before);
    EXPECT_EQ(C->GetWizardType(), Wizard);
    // After No the cell must show the curve's value again, not the typed 0.5.
    EXPECT_EQ(F.CurveDataSgr->item(1, 1)->text().toStdString(), C->GetDataString(1, usSI));

    Prompt.Answer(mrYes);
    F.CurveDataSgr->item(1, 1)->setText("0.5");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(C->GetIsManualType());
    // 0.5 m at 10000 per millimetre is 5000000.
    EXPECT_EQ(C->GetDataInt(1), 5000000);
    EXPECT_EQ(C->GetDataInt(2), Before[2]);

    // Not a number: the conversion message, the curve unchanged.
    const std::size_t Shown = Prompt.Texts().size();
    // The curve is manual by now, so no question comes first, and the message is there as soon as
    // setText returns; no Settled is needed.
    F.CurveDataSgr->item(2, 1)->setText("abc");
    EXPECT_EQ(Prompt.Texts().size(), Shown + 1);
    EXPECT_EQ(C->GetDataInt(2), Before[2]);
    EXPECT_EQ(F.CurveDataSgr->item(2, 1)->text().toStdString(), C->GetDataString(2, usSI));
}

TEST_F(CurveDataViewTest, EveryChangeOfAGeneratedCurveAsksInItsOwnWords) {
    TCurve* C = Generated();
    TCurveDataViewForm& F = Open(C);
    const std::vector<std::int32_t> Before = Raw(*C);
    int Counted = 0;
    // Stands in for the modal count dialog; returning true means it was accepted. Counted must
    // stay 0, since the generator question comes before the count.
    F.RunCountDialog = [&](TBtnRightDlg& D) {
        ++Counted;
        D.ValueSpe->setValue(1);
        return true;
    };
    // The file could be imported, so it is the answer No alone that keeps the curve unchanged.
    Shell.openDialogAnswer = WriteFile("values.csv", "0.1\n0.2\n");
    struct Case {
        const char* Verb;
        std::function<void()> Act;
    };
    // Each row pairs an action with the words that open the question's second line. Inserting and
    // removing need a selected row first.
    const Case Cases[] = {
        {"Adding points", [&] { F.AddPointsAct->trigger(); }},
        {"Inserting points",
         [&] {
             F.CurveDataSgr->selectRow(2);
             F.InsertPointsAct->trigger();
         }},
        {"Removing points",
         [&] {
             F.CurveDataSgr->selectRow(2);
             F.RemovePointsAct->trigger();
         }},
        {"Changing values", [&] { F.CurveDataSgr->item(1, 1)->setText("0.5"); }},
        {"Importing values", [&] { F.Import->trigger(); }},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Verb);
        const std::size_t Shown = Prompt.Texts().size();
        // Because No leaves the curve calculated, one curve serves all five cases; a Yes would
        // make it manual and end the questions.
        Prompt.Answer(mrNo);
        K.Act();
        ASSERT_TRUE(Settled());
        ASSERT_EQ(Prompt.Texts().size(), Shown + 1);
        EXPECT_EQ(Prompt.Texts().back(), "This curve is calculated with the setpoint generation wizard '" + C->GetWizardCaption() + "'.\r" + K.Verb + " will delete the wizard infomations. Proceed anyway?");
        // No keeps the generated curve as it was, and asks for no count.
        EXPECT_FALSE(C->GetIsManualType());
        EXPECT_EQ(Raw(*C), Before);
        EXPECT_EQ(Counted, 0);
    }
}

TEST_F(CurveDataViewTest, AddingStopsAtTheLimit) {
    // One point below the limit of 16001, so a single one can still be added.
    TCurve* C = Manual(std::vector<double>(16000, 0.001));
    TCurveDataViewForm& F = Open(C);
    int Max = -1;
    MyAnsiString Label;
    F.RunCountDialog = [&](TBtnRightDlg& D) {
        Label = FromQt(D.LabelText->text());
        D.ValueSpe->setValue(D.ValueSpe->value());
        // If the dialog accepts its own proposed count, Max becomes 16001 - 16000 = 1; otherwise
        // it is -1 and the check below fails.
        Max = D.CheckValue() ? 16001 - C->GetNoOfSetPoints() : -1;
        // Accepted with 5 although 1 fits; the curve must still stop at 16001.
        D.ValueSpe->setValue(5);
        return true;
    };
    F.AddPointsAct->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Max, 1);
    EXPECT_EQ(Label, "How many points do you wish to add?");
    // 5 asked, 1 allowed.
    EXPECT_EQ(C->GetNoOfSetPoints(), 16001);
    // The added point is the last one, index 16000, and starts at 0.
    EXPECT_EQ(C->GetDataInt(16000), 0);
}

// The curve gone while the user is asked for a count or a file (its drive
// logged out, the window closing): the answer changes nothing and breaks
// nothing.
TEST_F(CurveDataViewTest, AnAnswerForACurveGoneMeanwhileChangesNothing) {
    TCurve* C = Manual({0.001, 0.002});
    TCurveDataViewForm& F = Open(C);
    F.RunCountDialog = [&](TBtnRightDlg& D) {
        // Takes the curve from the window while the dialog is open. The curve itself still lives
        // in Curves, so its point count can be read afterwards.
        F.SetEditCurve(nullptr);
        D.ValueSpe->setValue(3);
        return true;
    };
    F.AddPointsAct->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(C->GetNoOfSetPoints(), 2);
    // Gives the curve back for the second half, which repeats the loss inside the file dialog.
    F.SetEditCurve(C);
    // Three valid values: an import that went ahead would change the count from 2 to 3.
    Shell.openDialogAnswer = WriteFile("values.csv", "0.1\n0.2\n0.3\n");
    Shell.onOpenDialog = [&] { F.SetEditCurve(nullptr); };
    F.Import->trigger();
    ASSERT_TRUE(Settled());
    // The hook is cleared so that it does not take the curve away in a later dialog.
    Shell.onOpenDialog = nullptr;
    EXPECT_EQ(C->GetNoOfSetPoints(), 2);
}

TEST_F(CurveDataViewTest, InsertAndRemoveBySelection) {
    TCurve* C = Manual({0.001, 0.002, 0.003});
    TCurveDataViewForm& F = Open(C);
    F.RunCountDialog = [](TBtnRightDlg& D) {
        D.ValueSpe->setValue(2);
        return true;
    };
    F.CurveDataSgr->selectRow(1);
    EXPECT_TRUE(F.RemovePointsAct->isEnabled());
    F.InsertPointsAct->trigger();
    ASSERT_TRUE(Settled());
    // The two new points are zeros placed before the selected row 1, between 10000 and 20000.
    EXPECT_EQ(Raw(*C), (std::vector<std::int32_t>{10000, 0, 0, 20000, 30000}));

    // Removing four of five would leave one: disabled.
    F.CurveDataSgr->setRangeSelected(QTableWidgetSelectionRange(0, 0, 3, 1), true);
    EXPECT_FALSE(F.RemovePointsAct->isEnabled());
    // setRangeSelected adds to the selection, so the four rows from above have to be cleared
    // first.
    F.CurveDataSgr->clearSelection();
    F.CurveDataSgr->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 1), true);
    ASSERT_TRUE(F.RemovePointsAct->isEnabled());
    F.RemovePointsAct->trigger();
    // Rows 1 and 2 were the inserted zeros, so removing them restores the three original points.
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Raw(*C), (std::vector<std::int32_t>{10000, 20000, 30000}));
}

TEST_F(CurveDataViewTest, ARequestMadeBeforeThePointCountChangedIsDropped) {
    TCurve* C = Manual({0.001, 0.002, 0.003});
    TCurveDataViewForm& F = Open(C);
    int Asked = 0;
    F.RunCountDialog = [&](TBtnRightDlg&) {
        ++Asked;
        return true;
    };
    F.AddPointsAct->trigger();
    // Triggering has just recorded the request; nothing has run yet, which leaves room for the
    // changes below.
    ASSERT_EQ(F.Model().Pending(), TActionRequest::arAddPoints);
    // A second action while the first waits is ignored.
    F.CurveDataSgr->selectRow(0);
    F.RemovePointsAct->trigger();
    EXPECT_EQ(F.Model().Pending(), TActionRequest::arAddPoints);
    // The count goes from 3 to 4 between the request and its execution. The request was made for
    // three points, so it is dropped without opening the count dialog.
    C->AddNewSIData(0.004);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Asked, 0);
    EXPECT_EQ(C->GetNoOfSetPoints(), 4);
}

TEST_F(CurveDataViewTest, ImportReplacesThePoints) {
    TCurve* C = Manual(std::vector<double>(100, 0.001));
    TCurveDataViewForm& F = Open(C);
    struct Case {
        const char* Text;
        std::vector<std::int32_t> After; // empty: unchanged
        // Null means that no prompt is expected. An empty text means that a prompt must appear but
        // its wording is not compared.
        const char* Message;
    };
    // The first row mixes both line endings and replaces all 100 points with three. The other two
    // are refused as a whole, even where the first line is a valid number.
    const Case Cases[] = {
        {"0.1\n0.2\r\n0.3\n", {1000000, 2000000, 3000000}, nullptr},
        {"0.5\n", {}, "The list you want to import has to contain at least two setpoints!"},
        {"0.5\nabc\n", {}, ""},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Text);
        // Taken anew in each round, since the first case changes the curve.
        const std::vector<std::int32_t> Before = Raw(*C);
        Shell.openDialogAnswer = WriteFile("values.csv", K.Text);
        const std::size_t Shown = Prompt.Texts().size();
        F.Import->trigger();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Shell.openDialogs.back().Filter, "Curve Values (*.csv)|*.csv");
        EXPECT_EQ(Shell.openDialogs.back().Title, "Import Curve Values");
        if (K.Message) {
            ASSERT_EQ(Prompt.Texts().size(), Shown + 1);
            if (*K.Message) {
                EXPECT_EQ(Prompt.Texts().back(), K.Message);
            }
            EXPECT_EQ(Raw(*C), Before);
        } else {
            EXPECT_EQ(Raw(*C), K.After);
            EXPECT_EQ(F.CurveDataSgr->rowCount(), 3);
        }
    }
    // A file that cannot be opened: the platform's reason.
    Shell.openDialogAnswer = RealPathToStored(Dir / "missing.csv");
    F.Import->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_NE(Prompt.Texts().back().find("No such file or directory"), std::string::npos) << Prompt.Texts().back();
    // Still the three points of the first case above.
    EXPECT_EQ(C->GetNoOfSetPoints(), 3);
    // Cancelling the file dialog changes nothing.
    Shell.openDialogAnswer = "";
    F.Import->trigger();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(C->GetNoOfSetPoints(), 3);
}

TEST_F(CurveDataViewTest, ExportWritesOneNumberPerLine) {
    // The remembered folder is kept outside the window, so it is emptied first; otherwise a folder
    // used earlier could be proposed instead of the home folder.
    CurveValuesFolder().clear();
    TCurveDataViewForm& F = Open(Manual({0.001, -0.0025, 0}));
    Shell.saveDialogAnswer = RealPathToStored(Dir / "out.csv");
    F.ExportAct->trigger();
    // Checked without Settled: the export opens its dialog directly in the trigger.
    ASSERT_EQ(Shell.saveDialogs.size(), 1u);
    EXPECT_EQ(Shell.saveDialogs[0].Filter, "Curve Data(*.csv)|*.csv");
    // Titled by what it does, proposing the curve's name in the user's own
    // folder (none used yet), not among the configurations.
    EXPECT_EQ(Shell.saveDialogs[0].Title, "Export Curve Values");
    EXPECT_EQ(Shell.saveDialogs[0].FileName,
              RealPathToStored(std::filesystem::path(QDir::homePath().toStdString())) + "\\Lift.csv");
    // Read as binary so that the "\r\n" line ends are compared exactly as written.
    std::ifstream In(Dir / "out.csv", std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    EXPECT_EQ(S.str(), "0.001\r\n-0.0025\r\n0\r\n");
    // The import then starts where the export went.
    Shell.openDialogAnswer = "";
    F.Import->trigger();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(Shell.openDialogs.size(), 1u);
    EXPECT_FALSE(Shell.openDialogs[0].ConfigDir);
    EXPECT_EQ(Shell.openDialogs[0].InitialDir, RealPathToStored(Dir) + "\\");
}

// The curve's service gone while the save dialog was open (its drive
// logged out): nothing is written, and the user is told so.
TEST_F(CurveDataViewTest, ExportOfACurveGoneInsideTheDialogIsTold) {
    TCurveDataViewForm& F = Open(Manual({0.001, 0}));
    Shell.saveDialogAnswer = RealPathToStored(Dir / "gone.csv");
    // Only the service goes away; the curve object still exists in Curves. The loss of the service
    // alone must stop the export.
    Shell.onSaveDialog = [&] { Provider.reset(); };
    F.ExportAct->trigger();
    Shell.onSaveDialog = nullptr;
    EXPECT_FALSE(std::filesystem::exists(Dir / "gone.csv"));
    const std::vector<MyAnsiString> told = Prompt.Texts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The values of the curve Lift were not exported: the curve was deleted, or its drive logged "
                       "out, while the dialog was open.");
}

TEST_F(CurveDataViewTest, NumberDialogChecksItsLimits) {
    TBtnRightDlg D;
    // The limits are 0 to 1, as the two messages below show.
    D.Init(1, 1, 0, "Input number of values", "How many points do you wish to add?");
    EXPECT_EQ(D.windowTitle(), "Input number of values");
    int Finished = 0;
    QObject::connect(&D, &QDialog::finished, [&](int) { ++Finished; });
    D.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&D));
    D.ValueSpe->setFocus();
    D.ValueSpe->selectAll();
    // The spin edit takes a 5 although the limit is 1; the check comes when it loses the focus.
    QTest::keyClicks(D.ValueSpe, "5");
    // Enter in the spin edit closes nothing.
    QTest::keyClick(D.ValueSpe, Qt::Key_Return);
    EXPECT_EQ(Finished, 0);
    EXPECT_TRUE(D.isVisible());
    // Leaving the spin edit: the message and the limit.
    D.CancelBtn->setFocus();
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_EQ(Prompt.Texts().back(), "Value is too large. Max value is 1");
    EXPECT_EQ(D.ValueSpe->value(), 1);
    D.ValueSpe->setValue(-3);
    // Called directly this time, since the focus has already left the spin edit. The value too
    // small is raised to 0.
    EXPECT_FALSE(D.CheckValue());
    EXPECT_EQ(Prompt.Texts().back(), "Value is too small. Min value is 0");
    EXPECT_EQ(D.GetValue(), 0);
}

TEST_F(CurveDataViewTest, OneWindowPerCurve) {
    TCurve* C = Manual({0.001, 0.002});
    InstallCurveDataViewFactory(*CurveManager());
    // The first request creates the window; the second must return the same one.
    TCurveDataView* A = CurveManager()->GetCurveDataView(C);
    TCurveDataView* B = CurveManager()->GetCurveDataView(C);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, B);
    // The test deletes the window itself, and the cast turns the view interface back into the
    // whole form.
    delete dynamic_cast<TCurveDataViewForm*>(A);
    TCurveDataView* N = CurveManager()->GetCurveDataView(C);
    // Just tested for not null: the new window may lie at the address of the deleted one, so
    // comparing it with A would prove nothing.
    EXPECT_NE(N, nullptr);
    delete dynamic_cast<TCurveDataViewForm*>(N);
    // Taken out again before the models are torn down.
    CurveManager()->SetCurveDataViewFactory(nullptr);
}

} // namespace
} // namespace vo
