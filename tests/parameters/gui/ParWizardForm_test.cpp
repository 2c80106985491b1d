// The parameter view's dialogs through their widgets (offscreen) against the
// simulated drive vx41 over a pseudo-terminal: the parameter wizard's steps
// and writes, the default-parameters dialog and its action's rule, and the
// view's Print into a PDF file.
#include "tests/parameters/gui/ParAppViewFixture.h"

#include "devices/DevMan.h"
#include "kernel/gui/prtQtPrinter.h"
#include "parameters/DefPars.h"
#include "parameters/ParPrt.h"
#include "parameters/Parameter.h"
#include "parameters/VisCtrl.h"
#include "kernel/gui/QtUserPrompt.h"
#include "kernel/gui/QtViews.h"
#include "parameters/gui/DefParsForm.h"
#include "parameters/gui/ParWizardForm.h"
#include "scripting/ScrMan.h"
#include "storagelib/CtxIntf.h"
#include "tests/support/FormPeer.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tools/drivesim/SimDriveFile.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vo {
namespace {

class ParDialogsTest : public test::ParAppViewTestBase {
protected:
    // A click on a check box's or radio button's indicator.
    static void Tick(QAbstractButton* B) { QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(6, B->height() / 2)); }
    TParameterService& Service() { return Params(*Device); }
    TParameter& Par(std::int32_t Upid) { return *Service().FindParameter(Upid); }

    // The captions of the wizard's steps.
    static std::vector<MyAnsiString> Steps(const TParWizard& W) {
        std::vector<MyAnsiString> out;
        for (const auto& s : W.Steps()) out.push_back(s.Entry.Parameter->Caption());
        return out;
    }
    std::vector<std::string> WritesSince(std::size_t From) const {
        std::vector<std::string> out;
        const auto all = FramesIn();
        for (std::size_t i = From; i < all.size(); ++i)
            if (all[i].rfind("89 ", 0) == 0)
                out.push_back(all[i]);
        return out;
    }
    // Runs Act while the dialog D is shown modally by Open.
    template <class D>
    int WhileShown(D& Dialog, const std::function<void()>& Open, const std::function<void()>& Act) {
        bool ran = false;
        QTimer::singleShot(0, &Dialog, [&] {
            ran = true;
            Act();
            if (Dialog.isVisible())
                Dialog.reject();
        });
        Open();
        EXPECT_TRUE(ran);
        return Dialog.result();
    }
    // Sets the drive's value of 1377 and lets the view read it.
    void DriveState(std::uint16_t Value) {
        Runner->WithDrive([&](SimDrive& D) {
            SimParameter* p = D.FindParameter(1377);
            EXPECT_NE(p, nullptr);
            if (p)
                p->ram = p->rom = SimBytes{static_cast<char>(Value & 0xFF), static_cast<char>(Value >> 8)};
            return 0;
        });
        test::TFormPeer::Model(*View()).AnnounceRequest(pvrUpdate);
        ASSERT_TRUE(Wait([&] { return Idle() && Par(1377).GetValid() && Par(1377).GetIntValue() == Value; }));
        View()->UpdateActions();
    }
};

TEST_F(ParDialogsTest, TheWizardIsTheDevelopersAndNeedsAWizardList) {
    Login("DEVELOPER", "velkor-develop");
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs");
    EXPECT_TRUE(v.StartWizard->isVisible());
    for (auto [row, enabled] : {std::pair{"Wizard Start", true}, std::pair{"Step A", true}, std::pair{"Step C", false}}) {
        Select(row);
        v.UpdateActions();
        EXPECT_EQ(v.StartWizard->isEnabled(), enabled) << row;
    }
    // A Boolean row asks its directory.
    ShowDirectory("Inputs and Outputs\\Wizard Start");
    Select("Wizard Enabled");
    View()->UpdateActions();
    EXPECT_TRUE(View()->StartWizard->isEnabled());

    Device->SetStrVar("UserName", "SERVICE");
    EXPECT_FALSE(ShowAgain().StartWizard->isVisible());
}

TEST_F(ParDialogsTest, StepsOfTheWizardListsInTheirOrder) {
    Login("DEVELOPER", "velkor-develop");
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs");
    TParameter& start = *Service().FindParameterWithDeviceUPID(65556);
    ASSERT_EQ(start.Caption(), "Wizard Start");
    TParWizard w;
    w.Init(start, Service(), 0x30, &test::TFormPeer::Model(v));
    w.Start();
    // 4699 does not exist, "Read Only Step" cannot be written, "Hidden Step"
    // is hidden while ShowTuning is off.
    EXPECT_EQ(Steps(w), (std::vector<MyAnsiString>{"Wizard Start", "Step A", "Step B", "Step C"}));
    EXPECT_FALSE(w.BackwardEnabled());
    EXPECT_EQ(w.Steps()[1].Path, "Project:\\\\" + Device->GetModelCaption() + "\\Parameters\\Inputs and Outputs\\Step A");

    w.Forward();
    EXPECT_EQ(Steps(w), (std::vector<MyAnsiString>{"Wizard Start", "Step A", "Step X", "Step Y", "Step B", "Step C"}));
    w.Backward();
    w.Forward();
    EXPECT_EQ(Steps(w), (std::vector<MyAnsiString>{"Wizard Start", "Step A", "Step X", "Step Y", "Step B", "Step C"}))
        << "one copy of X and Y";
    w.Forward();
    w.Forward();
    w.Forward();
    EXPECT_EQ(w.Current()->Caption(), "Step B");
    EXPECT_EQ(Steps(w), (std::vector<MyAnsiString>{"Wizard Start", "Step A", "Step X", "Step Y", "Step B", "Step Mode", "Kind One", "Step C"}));
    // Back to the start and through again: the sub-sequences are expanded anew.
    while (w.BackwardEnabled()) w.Backward();
    EXPECT_EQ(w.Index(), 0);
    while (w.ForwardEnabled()) w.Forward();
    EXPECT_EQ(w.Current()->Caption(), "Step C");
    EXPECT_EQ(Steps(w).size(), 8u);

    // The view shows and selects the step's parameter.
    ASSERT_TRUE(Wait([&] { return View() && Idle() && View()->ListView->currentItem() &&
                               View()->ListView->currentItem()->text(0) == "Step C"; }));

    // With the flag on, the hidden step joins.
    Service().VisibilityController().GetFlag("ShowTuning").SetValue(true);
    w.Start();
    EXPECT_EQ(Steps(w), (std::vector<MyAnsiString>{"Wizard Start", "Step A", "Step B", "Step C", "Hidden Step"}));
    Service().VisibilityController().GetFlag("ShowTuning").SetValue(false);
}

TEST_F(ParDialogsTest, TheFormShowsEachStepAndAppliesItsValue) {
    Login("DEVELOPER", "velkor-develop");
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs");
    Select("Wizard Start");
    v.UpdateActions();
    ASSERT_TRUE(v.StartWizard->isEnabled());
    TParWizardForm& f = ParWizardForm();
    const std::size_t mark = FramesIn().size();

    WhileShown(
        f, [&] { v.StartWizard->trigger(); }, [&] {
        EXPECT_EQ(f.NameEdit->text(), "Wizard Start");
        EXPECT_EQ(f.PathMemo->toPlainText(), "Inputs and Outputs\\Wizard Start");
        EXPECT_FALSE(f.Backward->isEnabled());
        EXPECT_TRUE(f.ValueComboBox->isVisible()) << "a directory shows the list";
        EXPECT_FALSE(f.ValueEdit->isVisible());

        // Step A: an integer written through the view.
        QTest::mouseClick(f.Forward, Qt::LeftButton);
        EXPECT_EQ(f.NameEdit->text(), "Step A");
        EXPECT_TRUE(f.ValueEdit->isVisible());
        EXPECT_EQ(f.ValueEdit->text(), "11");
        f.ValueEdit->setText("89");
        QTest::mouseClick(f.ApplyChanges, Qt::LeftButton);
        ASSERT_TRUE(Wait([&] { return !WritesSince(mark).empty() && Idle(); }));
        EXPECT_EQ(WritesSince(mark), std::vector<std::string>{"89 02 49 12 59"});
        EXPECT_EQ(f.NameEdit->text(), "Step A");

        // A refused value is said and not written.
        Prompt.Clear();
        f.ValueEdit->setText("300");
        QTest::mouseClick(f.ApplyChanges, Qt::LeftButton);
        EXPECT_EQ(Prompt.Texts().size(), 1u);
        Settle(std::chrono::milliseconds(20));
        EXPECT_EQ(WritesSince(mark).size(), 1u);

        // Step X, Y (unit-less values), B, then the enumerator directory.
        for (int i = 0; i < 4; ++i) QTest::mouseClick(f.Forward, Qt::LeftButton);
        EXPECT_EQ(f.NameEdit->text(), "Step Mode");
        EXPECT_TRUE(f.ValueComboBox->isVisible());
        ASSERT_EQ(f.ValueComboBox->count(), 2);
        EXPECT_EQ(f.ValueComboBox->currentText(), "Mode One");
        f.ValueComboBox->setCurrentIndex(1);
        QTest::mouseClick(f.ApplyChanges, Qt::LeftButton);
        ASSERT_TRUE(Wait([&] { return WritesSince(mark).size() == 2 && Idle(); }));
        EXPECT_EQ(WritesSince(mark).back(), "89 02 50 12 02 00");

        // A radio child shows its directory's choices and writes the directory.
        QTest::mouseClick(f.Forward, Qt::LeftButton);
        EXPECT_EQ(f.NameEdit->text(), "Kind One");
        ASSERT_TRUE(f.ValueComboBox->isVisible());
        EXPECT_EQ(f.ValueComboBox->currentText(), "Kind One");
        f.ValueComboBox->setCurrentText("Kind Two");
        QTest::mouseClick(f.ApplyChanges, Qt::LeftButton);
        ASSERT_TRUE(Wait([&] { return WritesSince(mark).size() == 3 && Idle(); }));
        EXPECT_EQ(WritesSince(mark).back(), "89 02 51 12 02 00");

        // An invalid step: "***" and no unit; ">" is off on the last step.
        Par(4683).ClrAttrFlag(AttrValid); // "Step C"
        QTest::mouseClick(f.Forward, Qt::LeftButton);
        EXPECT_EQ(f.NameEdit->text(), "Step C");
        EXPECT_EQ(f.ValueEdit->text(), "***");
        EXPECT_EQ(f.UnitLabel->text(), "");
        EXPECT_FALSE(f.Forward->isEnabled());
        EXPECT_TRUE(f.Backward->isEnabled());
        QTest::mouseClick(f.Button1, Qt::LeftButton); });
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

// The drive is logged out while a dialog of its parameter view is open (a
// script does it, in a task that runs inside the dialog's loop): what the
// dialog then asks for is refused and told, nothing reaches a freed service.
TEST_F(ParDialogsTest, ADriveLoggedOutWhileTheWizardIsOpenClosesIt) {
    Login("DEVELOPER", "velkor-develop");
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs");
    Select("Wizard Start");
    v.UpdateActions();
    ASSERT_TRUE(v.StartWizard->isEnabled());
    TParWizardForm& f = ParWizardForm();
    Prompt.Clear();
    const std::size_t mark = FramesIn().size();
    WhileShown(
        f, [&] { v.StartWizard->trigger(); }, [&] {
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        ASSERT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        model.EndOfUpdate();
        QTest::mouseClick(f.Forward, Qt::LeftButton);
        EXPECT_FALSE(f.isVisible()); });
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The parameter wizard closes: its drive was logged out while it was "
                                                        "open, so its values can no longer be shown or written."});
    EXPECT_TRUE(WritesSince(mark).empty());
}

TEST_F(ParDialogsTest, ADriveLoggedOutWhileTheDefaultDialogIsOpenIsNotDefaulted) {
    SetDeviceManager(Manager.get());
    Login("SERVICE", "service");
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs");
    DriveState(0x0103);
    ASSERT_TRUE(v.DefParsAct->isEnabled());
    TDefParsForm& f = DefParsForm();
    Prompt.Clear();
    const MyAnsiString drive = DriveNameAndPlace(*Device);
    const std::size_t mark = FramesIn().size();
    WhileShown(
        f, [&] { v.DefParsAct->trigger(); }, [&] {
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        ASSERT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        model.EndOfUpdate();
        QTest::mouseClick(f.Button2, Qt::LeftButton); });
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The parameters of " + drive + " were not defaulted: the drive was logged out while the dialog was open."});
    EXPECT_FALSE(Trace.Contains("DefaultParameters on device"));
    const auto frames = FramesIn();
    EXPECT_EQ(std::count(frames.begin() + static_cast<std::ptrdiff_t>(mark), frames.end(), std::string("21")), 0);
}

// Of the sample drives that have the drive state, vx42 allows the
// procedure, so that it can be tried against the simulator.
TEST(DefaultParametersSampleDrives, Vx42AllowsItVx41RefusesIt) {
    for (auto [file, refused] : {std::pair{"vx41.drive", true}, std::pair{"vx42.drive", false}}) {
        const SimDriveDescription d = SimLoadDrive(SimDataDir() + "/" + file);
        const SimParameter* state = d.drive.FindParameter(DriveStateUPID);
        ASSERT_NE(state, nullptr) << file;
        EXPECT_EQ(DefParsStateRefused(static_cast<unsigned char>(state->ram[0])), refused) << file;
    }
}

TEST_F(ParDialogsTest, DefaultParametersByInstanceAndDriveState) {
    // The script talks to the drive through the program's script classes.
    SetDeviceManager(Manager.get());
    RegisterScriptClasses(*Storage);
    Login("SERVICE", "service");
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs");
    v.UpdateActions();
    EXPECT_TRUE(v.DefParsAct->isVisible());
    // vx41 starts in state 2 (its value of 1377 also names the IO layout of
    // the control panel): no default parameters then.
    EXPECT_EQ(Par(1377).GetIntValue(), 2);
    EXPECT_FALSE(v.DefParsAct->isEnabled()) << "state 2";
    // A disabled action says why.
    EXPECT_EQ(v.DefParsAct->toolTip(), "Default Parameters: not available, the drive's state (parameter 0561h) is 2, "
                                       "which refuses it (states 2, 4, 16 and 17)");
    for (auto [state, enabled] : {std::pair{0x0102, false}, std::pair{0x0004, false}, std::pair{0x0010, false},
                                  std::pair{0x0011, false}, std::pair{0x0103, true}, std::pair{0x0000, true}}) {
        DriveState(static_cast<std::uint16_t>(state));
        EXPECT_EQ(v.DefParsAct->isEnabled(), enabled) << state;
    }
    // Not on a drive that is offline.
    Device->SetDeviceType(dtOffline);
    v.UpdateActions();
    EXPECT_FALSE(v.DefParsAct->isEnabled());
    EXPECT_EQ(v.DefParsAct->toolTip(), "Default Parameters: not available, only for a drive that is online");
    Device->SetDeviceType(dtOnline);
    v.UpdateActions();
    EXPECT_TRUE(v.DefParsAct->isEnabled());
    EXPECT_EQ(v.DefParsAct->toolTip(), "Default Parameters");
    // While the view waits for the service.
    test::TFormPeer::Model(v).AnnounceRequest(pvrUpdate);
    v.UpdateActions();
    EXPECT_FALSE(v.DefParsAct->isEnabled());
    EXPECT_EQ(v.DefParsAct->toolTip(), "Default Parameters: not available, a parameter request is under way");
    ASSERT_TRUE(WaitIdle());
    v.UpdateActions();
    ASSERT_TRUE(v.DefParsAct->isEnabled());

    TDefParsForm& f = DefParsForm();
    // The drive's set-up: a maximum current and a motor name of its own, in
    // RAM and ROM, and an interface value that must stay; the firmware runs.
    const auto drive = [&](std::uint16_t Upid) {
        return Runner->WithDrive([&](SimDrive& D) {
            const SimParameter* p = D.FindParameter(Upid);
            return p ? std::make_pair(p->ram, p->rom) : std::make_pair(SimBytes(), SimBytes());
        });
    };
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        SimParameter& name = *D.FindParameter(0x1072);
        name.ram = name.rom = SimBytes("LM-99").append(11, '\0');
        return 0;
    });
    ASSERT_EQ(drive(0x1000).first, SimHex("C4 09")); // 2500 mA, not the factory 3000
    const auto intfBefore = Runner->WithDrive([](SimDrive& D) {
        std::map<std::uint16_t, SimBytes> out;
        for (std::uint16_t u = 0; u < 0xFFFF; ++u)
            if (const SimParameter* p = D.FindParameter(u); p && p->instance == 1)
                out[u] = p->ram;
        return out;
    });
    // Ticking a box under "All Instances" selects "Selected Instances"; OS,
    // MC and APP give the mask 11. The drive has no APP software and the OS
    // keeps no parameters: the MC software is defaulted, after a stop.
    Prompt.Clear();
    const std::size_t mark = FramesIn().size();
    WhileShown(
        f, [&] { v.DefParsAct->trigger(); }, [&] {
        EXPECT_EQ(f.windowTitle(), "Default Parameter Procedure");
        EXPECT_GE(f.width(), TitleBarWidth(f)) << "the title bar cuts the title";
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.AllInstancesRB->isChecked());
        Tick(f.MCSoftwareCB);
        EXPECT_TRUE(f.SelectedInstRB->isChecked());
        Tick(f.OSSoftwareCB);
        Tick(f.AppSoftwareCB);
        EXPECT_EQ(DefParsMask(f.Choice()), 11);
        QTest::mouseClick(f.Button2, Qt::LeftButton); });
    ASSERT_TRUE(Wait([&] { return Trace.Contains("DefaultParameters on device: " + Device->Name() + ", instances 11"); }));
    ASSERT_TRUE(Wait([&] { return !Prompt.Texts().empty(); }));
    EXPECT_EQ(Prompt.Texts().back(),
              "The parameters on the drive have been defaulted. Please log out and log in again in order to see the changes!");
    ASSERT_NE(Service().DefaultParametersTask(), nullptr);
    EXPECT_FALSE(Service().DefaultParametersTask()->GetDebug());
    ASSERT_TRUE(WaitIdle());
    {
        std::vector<std::string> sent;
        const auto all = FramesIn();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (all[i] == "21" || all[i].rfind("89 08", 0) == 0)
                sent.push_back(all[i]);
        EXPECT_EQ(sent, (std::vector<std::string>{"21", "89 08 00"}));
    }
    EXPECT_EQ(drive(0x1000), std::make_pair(SimHex("B8 0B"), SimHex("B8 0B"))); // 3000 mA in RAM and ROM
    EXPECT_EQ(drive(0x1072).first, SimBytes("none").append(12, '\0'));
    EXPECT_EQ(drive(0x7044).first.substr(0, 4), "user") << "the passwords are no factory values";
    EXPECT_FALSE(Runner->WithDrive([](SimDrive& D) { return D.Running(); }));
    const auto intfAfter = Runner->WithDrive([](SimDrive& D) {
        std::map<std::uint16_t, SimBytes> out;
        for (std::uint16_t u = 0; u < 0xFFFF; ++u)
            if (const SimParameter* p = D.FindParameter(u); p && p->instance == 1)
                out[u] = p->ram;
        return out;
    });
    EXPECT_FALSE(intfAfter.empty());
    EXPECT_EQ(intfAfter, intfBefore) << "the interface software was not selected";

    // Only software the drive does not have: an error that says so.
    Prompt.Clear();
    WhileShown(
        f, [&] { v.DefParsAct->trigger(); }, [&] {
        Tick(f.MCSoftwareCB);
        Tick(f.OSSoftwareCB);
        EXPECT_EQ(DefParsMask(f.Choice()), 8);
        QTest::mouseClick(f.Button2, Qt::LeftButton); });
    ASSERT_TRUE(Wait([&] { return !Prompt.Texts().empty(); }));
    EXPECT_NE(Prompt.Texts().back().find("An error occured during the default parameter procedure!"), std::string::npos);
    EXPECT_NE(Prompt.Texts().back().find("none of the selected software instances"), std::string::npos)
        << Prompt.Texts().back();
    ASSERT_TRUE(WaitIdle());

    // No box: nothing. The choice stays from the last use.
    Prompt.Clear();
    WhileShown(
        f, [&] { v.DefParsAct->trigger(); }, [&] {
        EXPECT_TRUE(f.SelectedInstRB->isChecked());
        EXPECT_TRUE(f.AppSoftwareCB->isChecked());
        Tick(f.AppSoftwareCB);
        QTest::mouseClick(f.Button2, Qt::LeftButton); });
    Settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(Prompt.Texts().empty());

    // Cancel: nothing either, and Return takes Cancel (Continue erases the
    // drive's settings). Ctrl on the button passes the debug flag.
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "Cancel");
        const std::size_t before = FramesIn().size();
        WhileShown(
            f, [&] { v.DefParsAct->trigger(); }, [&] {
            Tick(f.AppSoftwareCB);
            EXPECT_TRUE(f.Button1->isDefault());
            if (byReturn)
                QTest::keyClick(&f, Qt::Key_Return);
            else
                QTest::mouseClick(f.Button1, Qt::LeftButton); });
        Settle(std::chrono::milliseconds(50));
        EXPECT_TRUE(Prompt.Texts().empty());
        const auto frames = FramesIn();
        EXPECT_EQ(std::count_if(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end(),
                                [](const std::string& F) { return F == "21" || F.rfind("89 08", 0) == 0; }),
                  0);
    }
    QWidget* button = v.ToolBar1->widgetForAction(v.DefParsAct);
    ASSERT_NE(button, nullptr);
    WhileShown(
        f, [&] { QTest::mouseClick(button, Qt::LeftButton, Qt::ControlModifier); }, [&] {
        Tick(f.AllInstancesRB);
        QTest::mouseClick(f.Button2, Qt::LeftButton); });
    ASSERT_NE(Service().DefaultParametersTask(), nullptr);
    EXPECT_TRUE(Service().DefaultParametersTask()->GetDebug());
}

TEST_F(ParDialogsTest, ThePrintAsksAndWritesAPdf) {
    SetDeviceManager(Manager.get());
    Login();
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs\\Print Sample");
    test::TTempFolder folder;
    const QString pdf = QString::fromStdString((folder.Path() / "params.pdf").string());
    TPLPdfPrinter printer(pdf);
    test::ScopedPrinter use(printer);

    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    v.ActionUpdate(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(print.Enabled);

    Prompt.Clear();
    Prompt.Answer(mrYes);
    handled = false;
    v.ActionExecute(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"Do you want to print the selected parameters directory?"});
    EXPECT_EQ(printer.JobTitle(), "BOX1/Parameters");
    ASSERT_TRUE(Wait([&] {
        return ParameterTreePrint().State() == TTreePrintState::stReady && !ParameterTreePrint().Client().GetConnected() &&
            QFile(pdf).size() > 0;
    }));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));

    // Cancel prints nothing.
    QFile::remove(pdf);
    Prompt.Clear();
    Prompt.Answer(mrCancel);
    v.ActionExecute(&print, handled);
    Settle(std::chrono::milliseconds(50));
    EXPECT_FALSE(QFile::exists(pdf));
}

// The question comes before the print dialog: Cancel there opens no dialog,
// and a cancelled dialog after Yes prints nothing.
TEST_F(ParDialogsTest, ThePrintAsksBeforeItsDialog) {
    SetDeviceManager(Manager.get());
    Login();
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs\\Print Sample");
    struct TAskingPrinter : test::TFakePrinter {
        test::TScriptedPromptScope* Asked = nullptr;
        std::vector<std::size_t> QuestionsAtDialog;
        bool Accept = true;
        bool PrintDialog(const MyAnsiString& ATitle) override {
            TFakePrinter::PrintDialog(ATitle);
            QuestionsAtDialog.push_back(Asked->Texts().size());
            return Accept;
        }
    } printer;
    printer.Asked = &Prompt;
    test::ScopedPrinter use(printer);
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;

    Prompt.Clear();
    Prompt.Answer(mrCancel);
    v.ActionExecute(&print, handled);
    EXPECT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_TRUE(printer.QuestionsAtDialog.empty()) << "no print dialog after Cancel";

    Prompt.Clear();
    Prompt.Answer(mrYes);
    printer.Accept = false;
    v.ActionExecute(&print, handled);
    EXPECT_EQ(printer.QuestionsAtDialog, std::vector<std::size_t>{1u}) << "the dialog after the question";
    Settle(std::chrono::milliseconds(50));
    EXPECT_EQ(printer.Events, std::vector<std::string>{}) << "a cancelled dialog prints nothing";
    EXPECT_EQ(ParameterTreePrint().State(), TTreePrintState::stReady);
}

// The drive is logged out while the print's question is open on the window's
// box (a script does it, inside the box's loop): Yes then prints nothing,
// opens no print dialog, and the user learns why.
TEST_F(ParDialogsTest, ADriveLoggedOutWhileThePrintAsksIsTold) {
    SetDeviceManager(Manager.get());
    Login();
    TParAppViewForm& v = ShowDirectory("Inputs and Outputs\\Print Sample");
    test::TFakePrinter printer;
    test::ScopedPrinter use(printer);
    // The window's boxes; a notice is kept instead of shown.
    struct TBoxes : TQtUserPrompt {
        void Notify(const TPromptRequest& R) override { Told.push_back(R.Text); }
        std::vector<MyAnsiString> Told;
    } boxes;
    const TUserPromptScope scope(boxes);
    const MyAnsiString drive = DriveNameAndPlace(*Device);
    QString asked;
    QTimer look;
    test::OnBoxShown(look, [&](QMessageBox& Box) {
        asked = Box.text();
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        EXPECT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        model.EndOfUpdate();
        // Yes: the button that is not the default (Cancel).
        for (QAbstractButton* b : Box.buttons())
            if (b != Box.defaultButton()) {
                QTest::mouseClick(b, Qt::LeftButton);
                break;
            }
    });
    look.start();
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    v.ActionExecute(&print, handled);
    EXPECT_EQ(asked, "Do you want to print the selected parameters directory?");
    EXPECT_EQ(boxes.Told, std::vector<MyAnsiString>{"The parameters of " + drive + " were not printed: the drive was logged out while the dialog was open."});
    EXPECT_EQ(printer.JobTitle(), "") << "no print dialog";
    Settle(std::chrono::milliseconds(50));
    EXPECT_EQ(printer.Events, std::vector<std::string>{});
    EXPECT_EQ(ParameterTreePrint().State(), TTreePrintState::stReady);
}

} // namespace
} // namespace vo
