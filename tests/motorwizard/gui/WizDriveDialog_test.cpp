// The motor wizard dialog on the simulated drive vx41 over a pseudo-terminal:
// started as the project window's action does, stepped through, and Finish
// through the check list and the stop question into the drive.
#include "motorwizard/gui/MotWizardView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <optional>

#include "devices/DevMan.h"
#include "kernel/LanguageMan.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"
#include "motorwizard/gui/FinishCheck.h"
#include "parameters/UniMan.h"
#include "tests/motorwizard/WizFakes.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/Patience.h"
#include "tests/support/QtWaits.h"

namespace vo::test {
namespace {

class WizDriveDialogTest : public ParLoginTestBase {
protected:
    void SetUp() override {
        ParLoginTestBase::SetUp();
        LoadLanguageTexts();
        savedSystem = UnitManager().GetUnitSystem();
        UnitManager().SetUnitSystem(usMetric);
        RegisterWizardClasses(man);
        man.SetMotorsFolder(DataPath("Motors"));
        MotWizPictureFolder() = DataPath("MotorWizard");
        Attach("vx41.drive");
        device = &NewDevice();
        ASSERT_TRUE(Start(*device));
        name = DriveNameAndPlace(*device);
    }
    void TearDown() override {
        MotWizPictureFolder().clear();
        UnitManager().SetUnitSystem(savedSystem);
        man.ReleaseTree();
        ParLoginTestBase::TearDown();
    }
    TWizParDouble& D(const char* n) { return dynamic_cast<TWizParDouble&>(*man.GetWizParWithName(n)); }
    // Runs the wizard as the action does; Steps runs inside the modal dialog.
    void Run(std::function<void(TMotorWizardDialog&)> Steps) {
        QTimer::singleShot(0, [&] {
            TMotorWizardDialog* d = MotorWizardDialog();
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->isVisible());
            Steps(*d);
            if (d->isVisible())
                d->reject();
        });
        RunMotorWizard(man, *device);
    }
    std::vector<std::string> FramesSince(std::size_t Mark) {
        const auto frames = FramesIn();
        return {frames.begin() + static_cast<std::ptrdiff_t>(std::min(Mark, frames.size())), frames.end()};
    }
    std::vector<std::string> WritesSince(std::size_t Mark) {
        std::vector<std::string> out;
        const auto frames = FramesIn();
        for (std::size_t i = Mark; i < frames.size(); ++i)
            if (frames[i].rfind("89 ", 0) == 0 || frames[i] == "21")
                out.push_back(frames[i]);
        return out;
    }

    // The words told when the wizard closes for its drive's logout.
    MyAnsiString ClosedText() const {
        return "The motor wizard of " + name + " closes: its drive was logged out while it was open, so nothing more "
                                               "can be read from it or written into it.";
    }

    TMotWizManager man;
    TDevice* device = nullptr;
    MyAnsiString name; // the drive as the project window shows it
    TUnitSystem savedSystem = usSI;
};

TEST_F(WizDriveDialogTest, StepsThroughTheLinearFile) {
    bool ran = false;
    Run([&](TMotorWizardDialog& d) {
        ran = true;
        EXPECT_FALSE(man.Initializing());
        EXPECT_EQ(FromQt(d.PageNameCaption->text()), "Step 1/9: " + LangText("Actuator_Selection"));
        EXPECT_FALSE(d.BtBack->isEnabled());
        EXPECT_TRUE(d.BtNext->isEnabled());
        while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
        EXPECT_EQ(man.PageIndex(), 8);
        EXPECT_EQ(FromQt(d.PageNameCaption->text()), "Step 9/9: " + LangText("Homing_Settings3"));
        EXPECT_TRUE(d.BtBack->isEnabled());
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(man.Tree(), nullptr); // the device is let go when the dialog closes
    EXPECT_TRUE(Stop(*device));
}

TEST_F(WizDriveDialogTest, FinishStopsTheDriveAndWritesTheCheckedValues) {
    Runner->WithDrive([](SimDrive& S) {
        S.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(*device).GetRunning(); }, vo::test::HangLimit));
    std::size_t mark = 0;
    bool closed = false;
    std::vector<std::string> rows;
    Run([&](TMotorWizardDialog& d) {
        D("Maximal_Stroke").FRuleValue = 0.12;
        while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
        ASSERT_TRUE(d.BtFinish->isEnabled());
        // First Finish: the list is cancelled and nothing is written.
        QTimer::singleShot(0, [&] { ModalDialog<TFinishChkForm>()->CancelBtn->click(); });
        mark = FramesIn().size();
        QTest::mouseClick(d.BtFinish, Qt::LeftButton);
        EXPECT_TRUE(WritesSince(mark).empty());
        EXPECT_TRUE(d.isVisible());
        // Second Finish: the list is accepted, the stop question answered
        // Yes; the dialog waits disabled until the write has ended.
        QTimer::singleShot(0, [&] {
            auto* form = ModalDialog<TFinishChkForm>();
            for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i) {
                QTreeWidgetItem* it = form->ListView1->topLevelItem(i);
                rows.push_back(FromQt(it->text(0) + "|" + it->text(1) + "|" + it->text(2) + "|" + it->text(3)));
            }
            form->Button3->click();
        });
        Prompt.Answer(mrYes);
        QTest::mouseClick(d.BtFinish, Qt::LeftButton);
        EXPECT_FALSE(d.BtNext->isEnabled());
        EXPECT_FALSE(d.BtCancel->isEnabled());
        EXPECT_EQ(d.cursor().shape(), Qt::WaitCursor);
        d.reject(); // refused while the write runs
        EXPECT_TRUE(d.isVisible());
        closed = RunUntil([&] { return !d.isVisible(); }, vo::test::HangLimit);
        EXPECT_TRUE(d.BtNext->isEnabled()); // enabled again when it closes
    });
    ASSERT_TRUE(closed);
    ASSERT_GE(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], LangText("StopBeforeDownload"));
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Stroke|1068h|100mm|120mm"), rows.end());
    const auto writes = WritesSince(mark);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), "21");
    // Stroke 0.12 m in steps of 1 um: 120000 = 0x01D4C0.
    EXPECT_NE(std::find(writes.begin(), writes.end(), "89 02 68 10 C0 D4 01 00"), writes.end());
    // The list showed only what differed; every wizard value was written,
    // and the end says how many and that the firmware stays stopped.
    std::size_t values = writes.size() - 1; // the 89h writes, and strings as block writes (16h)
    for (const std::string& f : FramesSince(mark)) values += f.rfind("16 ", 0) == 0;
    EXPECT_LT(rows.size(), values);
    EXPECT_EQ(Prompt.Texts().back(), "The motor wizard wrote " + std::to_string(values) + " values into the drive.\nThe firmware of the drive is stopped. To start it "
                                                                                          "again, reboot the drive (Drive, Reboot...).");
    std::string ram;
    Runner->WithDrive([&](SimDrive& S) {
        ram = SimToHex(S.FindParameter(4200)->ram);
        return 0;
    });
    EXPECT_EQ(ram, "C0 D4 01 00");
    EXPECT_EQ(man.Tree(), nullptr);
}

// With the firmware stopped there is no stop to wait for: Escape (reject)
// while the values go to the drive still leaves the disabled dialog open
// until the write has ended and the manager closes it.
TEST_F(WizDriveDialogTest, CancelIsRefusedWhileTheValuesAreWritten) {
    ASSERT_FALSE(Status(*device).GetRunning());
    bool closed = false;
    Run([&](TMotorWizardDialog& d) {
        D("Maximal_Stroke").FRuleValue = 0.12;
        while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
        QTimer::singleShot(0, [&] { ModalDialog<TFinishChkForm>()->Button3->click(); });
        QTest::mouseClick(d.BtFinish, Qt::LeftButton);
        ASSERT_FALSE(d.BtCancel->isEnabled()); // the write runs
        d.reject();
        EXPECT_TRUE(d.isVisible());
        closed = RunUntil([&] { return !d.isVisible(); }, vo::test::HangLimit);
    });
    ASSERT_TRUE(closed);
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_EQ(Prompt.Texts().back().rfind("The motor wizard wrote ", 0), 0u);
}

// No to the stop question writes nothing and leaves the firmware running;
// so does Return on the real box, whose default is No.
TEST_F(WizDriveDialogTest, StopQuestionAnsweredNoOrByReturnWritesNothing) {
    Runner->WithDrive([](SimDrive& S) {
        S.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(*device).GetRunning(); }, vo::test::HangLimit));
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return on the box" : "No");
        Prompt.Clear();
        TQtUserPrompt boxes;
        std::optional<TUserPromptScope> real;
        QString asked;
        QTimer look;
        if (byReturn) {
            real.emplace(boxes);
            OnBoxShown(look, [&](QMessageBox& Box) {
                asked = Box.text();
                QTest::keyClick(&Box, Qt::Key_Return);
            });
        }
        std::size_t mark = 0;
        Run([&](TMotorWizardDialog& d) {
            D("Maximal_Stroke").FRuleValue = 0.12;
            while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
            QTimer::singleShot(0, [&] { ModalDialog<TFinishChkForm>()->Button3->click(); });
            Prompt.Answer(mrNo);
            if (byReturn)
                look.start();
            mark = FramesIn().size();
            QTest::mouseClick(d.BtFinish, Qt::LeftButton);
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(d.BtFinish->isEnabled());
        });
        if (byReturn)
            EXPECT_EQ(FromQt(asked), LangText("StopBeforeDownload"));
        else
            EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{LangText("StopBeforeDownload")});
        EXPECT_TRUE(WritesSince(mark).empty());
        EXPECT_TRUE(Status(*device).GetRunning());
    }
}

// With a second drive in the project the stop question names the drive the
// wizard writes into, as the parameter view's and the import's do.
TEST_F(WizDriveDialogTest, WithTwoDrivesTheStopQuestionNamesTheDrive) {
    Manager->CreateDevice("BOX9", "VelkorOnline");
    Runner->WithDrive([](SimDrive& S) {
        S.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(*device).GetRunning(); }, vo::test::HangLimit));
    std::size_t mark = 0;
    Run([&](TMotorWizardDialog& d) {
        D("Maximal_Stroke").FRuleValue = 0.12;
        while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
        QTimer::singleShot(0, [&] { ModalDialog<TFinishChkForm>()->Button3->click(); });
        Prompt.Answer(mrNo);
        mark = FramesIn().size();
        QTest::mouseClick(d.BtFinish, Qt::LeftButton);
    });
    const MyAnsiString drive = DriveNameAndPlace(*device);
    EXPECT_NE(drive.find(" on "), MyAnsiString::npos) << drive;
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{drive + ": " + LangText("StopBeforeDownload")});
    EXPECT_TRUE(WritesSince(mark).empty());
}

// The drive is logged out while the wizard is open (a script does it inside
// the dialog's loop): Finish then closes the dialog and says why; nothing
// reads or writes the freed services.
TEST_F(WizDriveDialogTest, ADriveLoggedOutWhileTheWizardIsOpenClosesIt) {
    bool closed = false;
    std::size_t mark = 0;
    Run([&](TMotorWizardDialog& d) {
        D("Maximal_Stroke").FRuleValue = 0.12;
        while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
        mark = FramesIn().size();
        ASSERT_TRUE(Stop(*device));
        Manager->DestroyDevice(*device);
        device = nullptr;
        ASSERT_TRUE(man.Tree()->DeviceGone());
        EXPECT_EQ(man.Tree()->FindParameter(4200), nullptr);
        EXPECT_FALSE(man.Tree()->GetRunning());
        QTest::mouseClick(d.BtFinish, Qt::LeftButton);
        closed = !d.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{ClosedText()});
    EXPECT_TRUE(WritesSince(mark).empty());
    EXPECT_EQ(man.Tree(), nullptr);
}

// "Change Actuator" while the drive is logged out inside the file dialog (a
// script does it while the user looks for the file): the file the user then
// chooses is not checked against a firmware that is gone (no "Unknown MC
// Firmware main version!"): the wizard closes and says why, once.
TEST_F(WizDriveDialogTest, ADriveLoggedOutWhileTheActuatorFileIsChosenClosesTheWizard) {
    struct TLogoutShell : TestShell {
        std::function<void()> WhileOpen;
        bool OpenDialog(TOpenDialogRequest& Request) override {
            if (WhileOpen)
                WhileOpen();
            return TestShell::OpenDialog(Request);
        }
    } shell;
    shell.openDialogAnswer = DataPath("Motors/Rotary/EC-4022.adf");
    std::size_t mark = 0;
    shell.WhileOpen = [&] {
        mark = FramesIn().size();
        ASSERT_TRUE(Stop(*device));
        Manager->DestroyDevice(*device);
        device = nullptr;
        mark = FramesIn().size();
    };
    bool closed = false;
    Run([&](TMotorWizardDialog& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("ChangeBtn"), Qt::LeftButton);
        closed = !d.isVisible();
    });
    EXPECT_EQ(shell.openDialogs.size(), 1u);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{ClosedText()});
    EXPECT_EQ(FramesIn().size(), mark);
    EXPECT_EQ(man.Tree(), nullptr);
}

// The drive is logged out while Finish's check list is open over the wizard
// (a script does it inside the list's loop): the list closes with the

// The drive is logged out while the stop question is open over the wizard
// (a script does it inside the box's loop): the question closes with the
// wizard, unanswered, since nobody is left to take its Yes; the wizard says
// why once, and nothing is written.
TEST_F(WizDriveDialogTest, ADriveLoggedOutWhileTheStopQuestionIsOpenClosesBoth) {
    Runner->WithDrive([](SimDrive& S) {
        S.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(*device).GetRunning(); }, vo::test::HangLimit));
    // Real boxes for the questions; the notices are kept.
    struct TBoxes : TQtUserPrompt {
        std::vector<MyAnsiString> Told;
        void Notify(const TPromptRequest& Request) override { Told.push_back(Request.Text); }
    } boxes;
    const TUserPromptScope real(boxes);
    std::size_t mark = 0;
    bool asked = false, boxClosed = false, closed = false;
    QTimer look;
    OnBoxShown(look, [&](QMessageBox& Box) {
        asked = true;
        ASSERT_TRUE(Stop(*device));
        Manager->DestroyDevice(*device);
        device = nullptr;
        mark = FramesIn().size();
        const QPointer<QMessageBox> open(&Box);
        boxClosed = !open || !open->isVisible();
        QTimer::singleShot(0, [open] {
            // Left open, it is answered Yes as the user would.
            if (open && open->isVisible())
                for (QAbstractButton* b : open->buttons())
                    if (open->buttonRole(b) != QMessageBox::InvalidRole && b->text().contains("Yes"))
                        b->click();
        });
    });
    Run([&](TMotorWizardDialog& d) {
        D("Maximal_Stroke").FRuleValue = 0.12;
        while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
        QTimer::singleShot(0, [&] { ModalDialog<TFinishChkForm>()->Button3->click(); });
        look.start();
        QTest::mouseClick(d.BtFinish, Qt::LeftButton);
        WaitForEvents([&] { return !d.isVisible(); });
        closed = !d.isVisible();
    });
    EXPECT_TRUE(asked);
    EXPECT_TRUE(boxClosed) << "the stop question stayed open after its wizard closed";
    EXPECT_TRUE(closed);
    EXPECT_EQ(boxes.Told, std::vector<MyAnsiString>{ClosedText()});
    EXPECT_TRUE(WritesSince(mark).empty());
    EXPECT_EQ(man.Tree(), nullptr);
}
// wizard, which says why once, and nothing is written.
TEST_F(WizDriveDialogTest, ADriveLoggedOutWhileTheCheckListIsOpenClosesBoth) {
    std::size_t mark = 0;
    bool listClosed = false, closed = false;
    Run([&](TMotorWizardDialog& d) {
        D("Maximal_Stroke").FRuleValue = 0.12;
        while (d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
        QTimer::singleShot(0, [&] {
            TFinishChkForm* list = ModalDialog<TFinishChkForm>();
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(Stop(*device));
            Manager->DestroyDevice(*device);
            device = nullptr;
            mark = FramesIn().size();
            listClosed = !list->isVisible();
            if (list->isVisible())
                list->Button3->click();
        });
        QTest::mouseClick(d.BtFinish, Qt::LeftButton);
        closed = !d.isVisible();
    });
    EXPECT_TRUE(listClosed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{ClosedText()});
    EXPECT_TRUE(WritesSince(mark).empty());
    EXPECT_EQ(man.Tree(), nullptr);
}

TEST_F(WizDriveDialogTest, BrokenDefinitionFileShowsItsErrorAndNoDialog) {
    TempFolder motors;
    motors.Write("Linear/LM-1205.adf", "[D /Type 'Actuator Definition File' /Version ");
    man.SetMotorsFolder(motors.Root());
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = MotorWizardDialog() && MotorWizardDialog()->isVisible();
        if (shown)
            MotorWizardDialog()->reject();
    });
    RunMotorWizard(man, *device);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_FALSE(Prompt.Texts()[0].empty());
    EXPECT_EQ(man.Tree(), nullptr);
    EXPECT_EQ(MotorWizardDialog(), nullptr);
}

TEST_F(WizDriveDialogTest, ChangeToTheRotaryMotorFindsItsEncoderOnTheDrive) {
    TestShell shell;
    shell.openDialogAnswer = DataPath("Motors/Rotary/EC-4022.adf");
    MyAnsiString caption, counts;
    bool found = false;
    Run([&](TMotorWizardDialog& d) {
        QTest::mouseClick(d.findChild<QPushButton*>("ChangeBtn"), Qt::LeftButton);
        caption = FromQt(d.PageNameCaption->text());
        counts = FromQt(d.findChild<QLineEdit*>("SensorCountsPerRevEdt")->text());
        found = man.GetWizParWithName("NoOfPolePairs")->FFoundInTree;
    });
    EXPECT_EQ(caption, "Step 1/4: " + LangText("Actuator_Selection"));
    EXPECT_EQ(counts, "4096");
    EXPECT_TRUE(found);
}


// The sample motor LM-1205 on the sample drive: every page has its values,
// the buttons act, a longer slider gives a longer stroke, and a text that
// is no number is refused with a message.
TEST_F(WizDriveDialogTest, TheSampleMotorFillsEveryPage) {
    std::vector<std::string> sheets;
    Run([&](TMotorWizardDialog& d) {
        auto sheet = [&] { return FromQt(d.PageControl->currentWidget()->objectName()); };
        auto edit = [&](const char* n) { return d.findChild<QLineEdit*>(n); };
        auto label = [&](const char* n) { return FromQt(d.findChild<QLabel*>(n)->text()); };
        auto click = [&](const char* n) { QTest::mouseClick(d.findChild<QPushButton*>(n), Qt::LeftButton); };
        auto type = [&](const char* n, const char* Text) {
            QLineEdit* e = edit(n);
            e->setFocus();
            e->setText(Text);
            QTest::keyClick(e, Qt::Key_Return);
        };
        auto info = [&](const char* Caption) {
            for (int i = 0; i < d.ListView1->topLevelItemCount(); ++i)
                if (d.ListView1->topLevelItem(i)->text(0).trimmed() == Caption)
                    return FromQt(d.ListView1->topLevelItem(i)->text(1));
            return std::string("(no row ") + Caption + ")";
        };
        auto next = [&](const char* Sheet) {
            while (sheet() != Sheet && d.BtNext->isEnabled()) QTest::mouseClick(d.BtNext, Qt::LeftButton);
            sheets.push_back(sheet());
            return sheet() == Sheet;
        };

        // Actuator: the stroke follows the slider.
        ASSERT_EQ(sheet(), "ActuatorSettings");
        EXPECT_EQ(info("Stroke"), "114 mm");
        QComboBox* slider = d.findChild<QComboBox*>("SliderCbo");
        const int longer = slider->findText("S 12x290");
        ASSERT_GE(longer, 0);
        slider->setCurrentIndex(longer);
        emit slider->activated(longer);
        EXPECT_EQ(info("Stroke"), "254 mm");
        EXPECT_DOUBLE_EQ(D("Maximal_Stroke").FTreeValue, 0.254);
        EXPECT_EQ(info("Slider length"), "340 mm");
        // The direction is the drive's: it can be chosen.
        QComboBox* direction = d.findChild<QComboBox*>("SliderDirCbo");
        ASSERT_TRUE(direction->isEnabled());
        const int reversed = direction->findText("Reversed");
        ASSERT_GE(reversed, 0);
        direction->setCurrentIndex(reversed);
        emit direction->activated(reversed);
        EXPECT_EQ(dynamic_cast<TWizParEnum&>(*man.GetWizParWithName("Slider_Direction")).FTreeValue, 1);

        // Load: the moved mass is named, the orientation buttons set it.
        ASSERT_TRUE(next("FFSetup"));
        EXPECT_EQ(label("MotorMassLabel"), "Slider:");
        EXPECT_EQ(FromQt(edit("MotorMassEdit")->text()), "0.28");
        for (const char* e : {"OrientationEdit", "AddLoadEdit", "DryFrictionEdit", "ViscousFrictionEdit", "ConstForceEdit"})
            EXPECT_TRUE(edit(e)->isEnabled()) << e;
        const std::pair<const char*, const char*> buttons[] = {{"UpBtn", "90"}, {"DownBtn", "-90"}, {"HorzBtn", "0"}};
        for (const auto& [button, degrees] : buttons) {
            click(button);
            EXPECT_EQ(FromQt(edit("OrientationEdit")->text()), degrees) << button;
        }
        EXPECT_DOUBLE_EQ(D("Orientation").FTreeValue, 0.0);
        type("AddLoadEdit", "abc");
        ASSERT_FALSE(Prompt.Texts().empty());
        EXPECT_NE(Prompt.Texts().back().find("abc"), std::string::npos) << Prompt.Texts().back();
        EXPECT_EQ(FromQt(edit("AddLoadEdit")->text()), "0");
        type("AddLoadEdit", "2.5");
        EXPECT_DOUBLE_EQ(D("Additional_Mass").FTreeValue, 2.5);

        // Position controller: the presets fill the gains.
        ASSERT_TRUE(next("ControlParameter"));
        EXPECT_EQ(label("FF_Soft_Info"), "(P=10, D=0.03, I=0.2)");
        EXPECT_EQ(label("FF_Stiff_Info"), "(P=40, D=0.08, I=1)");
        click("StiffBtn");
        EXPECT_EQ(FromQt(edit("P_GainEdit")->text()), "40");
        EXPECT_EQ(FromQt(edit("D_GainEdit")->text()), "0.08");
        EXPECT_EQ(FromQt(edit("I_GainEdit")->text()), "1");
        click("SoftBtn");
        EXPECT_EQ(FromQt(edit("P_GainEdit")->text()), "10");
        EXPECT_DOUBLE_EQ(D("I_Gain_SetA").FTreeValue, 0.2);

        // Homing: the distances A and B, refusing a text that is no number.
        ASSERT_TRUE(next("HomingSettings2"));
        ASSERT_TRUE(edit("DistanceAEdit")->isEnabled());
        EXPECT_EQ(FromQt(edit("DistanceAEdit")->text()), "30");
        const std::size_t boxes = Prompt.Texts().size();
        type("DistanceAEdit", "abc");
        ASSERT_EQ(Prompt.Texts().size(), boxes + 1);
        EXPECT_NE(Prompt.Texts().back().find("abc"), std::string::npos) << Prompt.Texts().back();
        EXPECT_EQ(FromQt(edit("DistanceAEdit")->text()), "30");
        type("DistanceAEdit", "20");
        EXPECT_DOUBLE_EQ(D("HomeConf_SliderHomePosition").FRuleValue, 0.02);
        EXPECT_EQ(FromQt(edit("DistanceBEdit")->text()), "190"); // 340 - 130 - 20 mm
        ASSERT_TRUE(next("HomingSettings3"));
        EXPECT_EQ(FromQt(edit("InitialPosEdit")->text()), "10");
        EXPECT_TRUE(d.BtFinish->isEnabled());
    });
    EXPECT_EQ(sheets, (std::vector<std::string>{"FFSetup", "ControlParameter", "HomingSettings2", "HomingSettings3"}));
}

} // namespace
} // namespace vo::test
