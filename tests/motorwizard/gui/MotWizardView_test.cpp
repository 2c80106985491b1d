// The motor wizard dialog through its widgets (offscreen) on a fake drive:
// the frame (steps, buttons, binding lists, info list), the edits with
// their range check and unit systems, the choices, and the pages' rules.
#include "kernel/gui/QtViews.h"
#include "motorwizard/gui/MotWizardView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <fstream>
#include <iterator>
#include <set>

#include "kernel/gui/QtText.h"
#include "motorwizard/gui/FinishCheck.h"
#include "motorwizard/gui/WizPictures.h"
#include "tests/motorwizard/WizDialogFixture.h"
#include "tests/support/DataDir.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"

namespace vo::test {
namespace {

// Fixture that works the wizard dialog the way a user would and compares widgets with the values
// behind them. Open builds the dialog on the inherited manager, loads a definition built from its
// arguments and shows it. Choose and Type then drive combo boxes and edits found by object name,
// and Info reads the info list back for comparison. The picture folder and the dialog are set up
// and dropped around each test, so a test starts without a dialog and calls Open, or builds one
// itself when it needs another order.
class DialogTest : public DialogRulesTest {
protected:
    void SetUp() override {
        // The base goes first here and last in TearDown, so what it provides is there for the
        // whole life of the dialog.
        DialogRulesTest::SetUp();
        // The folder is reached through a reference and outlives a single test, which is why
        // TearDown clears it again.
        MotWizPictureFolder() = DataDir() + "/MotorWizard";
    }
    void TearDown() override {
        // The dialog was built on man, so it must be gone before the base fixture takes its own
        // state down.
        dlg.reset();
        MotWizPictureFolder().clear();
        DialogRulesTest::TearDown();
    }
    // Creates the dialog, loads the linear file and shows it.
    void Open(const std::string& More = "", int ActuatorType = 0, const std::string& Pages = LinearPages,
              const std::string& MoreValues = "") {
        // The dialog exists before the file is loaded, and show() comes last because it ends the
        // initialising phase: after Open, Initializing() is false, while a test that loads without
        // showing still sees true.
        dlg = std::make_unique<TMotorWizardDialog>(man);
        Load(More, ActuatorType, Pages, MoreValues);
        dlg->show();
    }
    // Finds a descendant of the dialog by object name and widget class; both must match. A wrong
    // name is reported with the name itself, so a renamed widget is quick to trace.
    template <class T>
    T* W(const char* Name) {
        T* w = dlg->findChild<T*>(Name);
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    QLineEdit* Ed(const char* n) { return W<QLineEdit>(n); }
    QComboBox* Cb(const char* n) { return W<QComboBox>(n); }
    QLabel* Lb(const char* n) { return W<QLabel>(n); }
    // Whether Image shows picture Index of the list File, drawn with Inputs.
    static bool Shows(QLabel* Image, const char* File, int Index, const QStringList& Inputs = {}) {
        // The expected picture is drawn afresh by the same function at the label's own pixel
        // ratio, since otherwise the pixel sizes would differ on a scaled screen. The null check
        // matters: a picture that cannot be drawn would otherwise equal the empty pixmap of a
        // label that shows nothing.
        const TWizPictureList list(DataDir() + "/MotorWizard", File, 1, 1);
        const QPixmap want = WizPicture(list, Index, Image->devicePixelRatioF(), Inputs);
        return !want.isNull() && Image->pixmap().toImage() == want.toImage() &&
            Image->toolTip() == ToQt(list.Text(Index));
    }
    // Chooses the item of Text as the user does.
    void Choose(const char* Combo, const char* Text) {
        QComboBox* c = Cb(Combo);
        // findText gives -1 for an unknown text, and setCurrentIndex(-1) would silently clear the
        // selection, so the helper stops here. The assertion leaves only this helper; the calling
        // test goes on.
        const int i = c->findText(Text);
        ASSERT_GE(i, 0) << Combo << " " << Text;
        c->setCurrentIndex(i);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is emitted by hand to reach what the dialog ties to a user's choice.
        emit c->activated(i);
    }
    // Types Text into the edit and presses Enter.
    void Type(const char* Edit, const char* Text) {
        QLineEdit* e = Ed(Edit);
        e->selectAll();
        e->setText(Text);
        // Setting the text only fills the edit; the Enter key is what commits it and starts the
        // number and range checks.
        QTest::keyClick(e, Qt::Key_Return);
    }
    // Reads the info list into a map from the row's name (column 0) to the number kept in its user
    // role and the comment in column 2. Of two rows with the same name the later one wins. Looking
    // up a missing name with [] yields {0, ""}, so a test that must prove a row exists uses count.
    std::map<std::string, std::pair<int, std::string>> Info() {
        std::map<std::string, std::pair<int, std::string>> m;
        for (int i = 0; i < dlg->ListView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = dlg->ListView1->topLevelItem(i);
            m[FromQt(it->text(0))] = {it->data(0, Qt::UserRole).toInt(), FromQt(it->text(2))};
        }
        return m;
    }
    // The order matters: the slider box appears only after a stator is chosen and the direction
    // box only after a slider. With all three chosen the first page lets Next through.
    void ChooseLinearMotor() {
        Choose("StatorCbo", "ST 200");
        Choose("SliderCbo", "SL 215");
        Choose("SliderDirCbo", "Regular");
    }
    // The object name of the page on show, which tells the pages apart without relying on their
    // captions.
    QString Sheet() { return dlg->PageControl->currentWidget()->objectName(); }

    // Reset in TearDown, and by tests that need a second dialog on the same manager.
    std::unique_ptr<TMotorWizardDialog> dlg;
};

// Walks the nine steps with the mouse, then checks the lists that bind value names to widgets.
TEST_F(DialogTest, StepsButtonsAndBindingLists) {
    Open();
    // The page has the room; the info list below it keeps a few rows.
    ASSERT_TRUE(vo::test::WaitForWindowExposed(dlg.get()));
    // Sizes are real only once the window is exposed and laid out, hence the wait before.
    EXPECT_GT(dlg->ScrollBox1->height(), 2 * dlg->ListView1->height());
    EXPECT_GE(dlg->ListView1->height(), 75);
    EXPECT_FALSE(man.Initializing());
    EXPECT_EQ(FromQt(dlg->PageNameCaption->text()), "Step 1/9: Actuator Selection");
    EXPECT_EQ(dlg->BtBack->text(), "< &Back");
    EXPECT_EQ(dlg->BtNext->text(), "&Next >");
    EXPECT_EQ(dlg->BtFinish->text(), "&Finish");
    EXPECT_EQ(Sheet(), "ActuatorSettings");
    EXPECT_FALSE(dlg->BtBack->isEnabled());
    EXPECT_FALSE(dlg->BtNext->isEnabled()); // nothing chosen: the page's check fails
    EXPECT_FALSE(dlg->BtFinish->isEnabled());
    ChooseLinearMotor();
    EXPECT_TRUE(dlg->BtNext->isEnabled());
    QTest::mouseClick(dlg->BtNext, Qt::LeftButton);
    EXPECT_EQ(FromQt(dlg->PageNameCaption->text()), "Step 2/9: Motor Cooling");
    EXPECT_EQ(Sheet(), "MotorCooling");
    EXPECT_TRUE(dlg->BtBack->isEnabled());
    // More clicks than needed: from index 1 seven clicks reach the last page, index 8, and the
    // other three land on a disabled Next and must change nothing.
    for (int i = 0; i < 10; ++i) QTest::mouseClick(dlg->BtNext, Qt::LeftButton);
    EXPECT_EQ(man.PageIndex(), 8);
    EXPECT_EQ(Sheet(), "HomingSettings3");
    EXPECT_FALSE(dlg->BtNext->isEnabled());
    QTest::mouseClick(dlg->BtBack, Qt::LeftButton);
    EXPECT_EQ(Sheet(), "HomingSettings2");

    // Each entry pairs a value's name with its widget. The counts together with a few fixed
    // positions at the front, inside and at the end reveal a binding that was dropped, added or
    // moved.
    ASSERT_EQ(dlg->EditBoxList().size(), 42u);
    ASSERT_EQ(dlg->ComboBoxList().size(), 33u);
    EXPECT_EQ(dlg->EditBoxList().front().first, "HomeConf_MaxSpeed");
    EXPECT_EQ(dlg->EditBoxList().front().second->objectName(), "MaxSpeedEdit");
    EXPECT_EQ(dlg->EditBoxList()[27].second->objectName(), "FBOnX12ResEdt");
    EXPECT_EQ(dlg->EditBoxList().back().second->objectName(), "DCM_EnvironmentTempEdt");
    EXPECT_EQ(dlg->ComboBoxList()[2].second->objectName(), "StatorCbo");
    EXPECT_EQ(dlg->ComboBoxList().back().first, "BEMF_Unit");
    // A box the user could type into would accept texts that match no entry of the definition, so
    // every bound box must be a pure choice.
    for (const auto& [name, combo] : dlg->ComboBoxList()) EXPECT_FALSE(combo->isEditable()) << name;
}

// The dialog's handlers take any widget, so they have to look it up in the binding lists and leave
// a stranger alone.
TEST_F(DialogTest, UnboundControlsDoNothing) {
    Open();
    QLineEdit* mass = Ed("MotorMassEdit"); // shown, not bound
    mass->setText("abc");
    // The handler is called directly: a bound edit holding "abc" would raise a message, an unbound
    // one must stay silent.
    dlg->EditBoxExit(mass);
    EXPECT_EQ(prompt.Count(), 0u);
    QComboBox stray(dlg.get());
    stray.addItem("x");
    stray.setCurrentIndex(0);
    // The list is emptied so that a refresh would be visible as new rows.
    dlg->ListView1->clear();
    dlg->ComboBoxChange(&stray);
    EXPECT_EQ(dlg->ListView1->topLevelItemCount(), 0); // not even a refresh
    // A bound choice without selection changes nothing but refreshes.
    const std::int64_t before = E("StatorSubType").FRuleValue;
    // Index -1 means no selection. The rule value must not take over the -1, yet the list, still
    // empty from above, has to fill again.
    Cb("StatorCbo")->setCurrentIndex(-1);
    dlg->ComboBoxChange(Cb("StatorCbo"));
    EXPECT_EQ(E("StatorSubType").FRuleValue, before);
    EXPECT_GT(dlg->ListView1->topLevelItemCount(), 0);
}

// The first page unfolds step by step: stator, then slider, then direction. The info list shows
// the mark 107 with "Please select!" for the open choices, and the mark turns to -1 once a choice
// is made.
TEST_F(DialogTest, ActuatorPageHidesWhatIsNotChosenYet) {
    Open();
    EXPECT_TRUE(Cb("SliderCbo")->isHidden());
    EXPECT_TRUE(Cb("SliderDirCbo")->isHidden());
    auto info = Info();
    ASSERT_EQ(info.count("Stator name"), 1u);
    EXPECT_EQ(info["Stator name"].first, 107);
    EXPECT_EQ(info["Stator name"].second, "Please select!");
    EXPECT_EQ(info["Slider name"].first, 107);

    Choose("StatorCbo", "ST 300");
    EXPECT_DOUBLE_EQ(V("Complete_Stator_Length").FValue, 0.3); // the choice ran its rules
    EXPECT_EQ(Info()["Stator length"].first, -1);
    EXPECT_FALSE(Cb("SliderCbo")->isHidden());
    EXPECT_TRUE(Cb("SliderDirCbo")->isHidden());
    EXPECT_EQ(Info()["Stator name"].first, -1);
    EXPECT_EQ(E("StatorSubType").FTreeValue, 2); // after showing the drive value follows
    Choose("SliderCbo", "SL 215");
    Choose("SliderDirCbo", "Regular");
    // For actuator type 0 the picture follows the direction: index 0 for regular and index 1 for
    // reversed, and just one of the two notch words is shown with it.
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("ActSelImg")), 0);
    EXPECT_FALSE(Lb("ActSelImg")->isHidden());
    EXPECT_FALSE(Lb("NotchRegularLabel")->isHidden());
    EXPECT_TRUE(Lb("NotchReversedLabel")->isHidden());
    // The legend words lie on the picture, wholly inside it; the notch's
    // word at the end of the slider that carries the notch (left for the
    // regular direction, right for the reversed one).
    QLabel* pic = Lb("ActSelImg");
    for (const char* n : {"ForceAxisLabel", "StrokeAxisLabel", "NotchRegularLabel"}) {
        QLabel* l = Lb(n);
        // The words are children of the picture, so their geometry is in the picture's own
        // coordinates and can be compared directly with its rectangle and with the legend.
        EXPECT_EQ(l->parentWidget(), pic) << n;
        EXPECT_FALSE(l->text().isEmpty()) << n;
        EXPECT_TRUE(pic->rect().contains(l->geometry())) << n;
    }
    const int regularX = Lb("NotchRegularLabel")->geometry().center().x();
    EXPECT_LT(regularX, pic->width() / 2);
    // The notch is the stator's (its text says so), and the word stands over
    // the stator, at its notched end.
    EXPECT_EQ(Lb("SliderDirectionInfoTextLabel")->text(), "The notch marks the cable end of the stator.");
    const TWizPictureList selection(DataDir() + "/MotorWizard", "ActSelImgList", 1, 1);
    // Index 0 is the regular direction, already chosen above; only the second pass has to choose.
    // Each pass measures the word that belongs to its picture, since the other one is hidden.
    for (int index : {0, 1}) {
        const TWizSelectLegend legend = WizSelectLegend(selection, index);
        QLabel* word = Lb(index == 0 ? "NotchRegularLabel" : "NotchReversedLabel");
        if (index == 1)
            Choose("SliderDirCbo", "Reversed");
        SCOPED_TRACE(index);
        EXPECT_GE(word->geometry().center().x(), legend.Stator.left());
        EXPECT_LE(word->geometry().center().x(), legend.Stator.right());
        // The word may reach at most 3 pixels below the stator's top edge, which still counts as
        // standing above it.
        EXPECT_LE(word->geometry().bottom(), legend.Stator.top() + 3) << "above the stator";
        // Nearer to the notch than half the stator's length means the word is at the notched end.
        // For a stator 100 pixels long, its centre must be less than 50 pixels from the notch.
        EXPECT_EQ(std::abs(word->geometry().center().x() - legend.Notch.x()) < legend.Stator.width() / 2, true);
        // The word lies entirely to one side of the cable's line, either starting to the right of
        // it or ending to the left.
        EXPECT_TRUE(word->x() > legend.CableX || word->geometry().right() < legend.CableX) << "the cable crosses the word";
    }
    Choose("SliderDirCbo", "Regular");
    // From top to bottom the picture has the force axis word, the notch word and the stroke axis
    // word.
    EXPECT_LT(Lb("ForceAxisLabel")->y(), Lb("NotchRegularLabel")->y());
    EXPECT_GT(Lb("StrokeAxisLabel")->y(), Lb("NotchRegularLabel")->y());
    Choose("SliderDirCbo", "Reversed");
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("ActSelImg")), 1);
    EXPECT_TRUE(Lb("NotchRegularLabel")->isHidden());
    EXPECT_FALSE(Lb("NotchReversedLabel")->isHidden());
    EXPECT_GT(Lb("NotchReversedLabel")->geometry().center().x(), pic->width() / 2);
    EXPECT_TRUE(pic->rect().contains(Lb("NotchReversedLabel")->geometry()));
    EXPECT_TRUE(Cb("TolvarBearingTypeCbo")->isHidden()); // type 0 has no bearing
}

// With a bearing the slider must cover the stator and the bearing length on both sides. The page's
// check refuses Next when it does not, although the typed number itself is within its range.
TEST_F(DialogTest, ShortSliderBlocksNext) {
    Open("", 1);
    ChooseLinearMotor();
    // With actuator type 1 the picture tells whether there is a bearing length: index 3 for none,
    // index 2 as soon as one is entered.
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("ActSelImg")), 3); // no bearing length
    EXPECT_TRUE(dlg->BtNext->isEnabled());
    EXPECT_FALSE(Cb("TolvarBearingTypeCbo")->isHidden());
    Choose("TolvarBearingTypeCbo", "Bearing");
    ASSERT_FALSE(Ed("TolvarBearingLengthEdit")->isHidden());
    Type("TolvarBearingLengthEdit", "10"); // 200 mm + 2 x 10 mm > 215 mm
    // The edit works in millimetres and the stored value in metres, so "10" becomes 0.01.
    EXPECT_DOUBLE_EQ(D("BearingLength").FRuleValue, 0.01);
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("ActSelImg")), 2);
    EXPECT_EQ(Info()["Slider name"].second, LangText("SliderTooShort"));
    EXPECT_FALSE(dlg->BtNext->isEnabled());
    // The limit itself is allowed: 200 mm + 2 x 7.5 mm is exactly 215 mm, the slider's length, so
    // Next opens again.
    Type("TolvarBearingLengthEdit", "7.5");
    EXPECT_TRUE(dlg->BtNext->isEnabled());
}

// Follows one edit through the accepted limits, a value above the range, a text that is no number
// and a change of unit system. A refused entry leaves the stored value alone and puts the last
// good text back, selected for overtyping.
TEST_F(DialogTest, EditsCheckRangeNumbersAndUnitSystem) {
    Open("", 1);
    ChooseLinearMotor();
    Choose("TolvarBearingTypeCbo", "Bearing");
    // Both ends of the range are valid: 500 mm is stored as 0.5 and, further down, 0 as 0. As the
    // dialog is shown, the drive's value follows the rule value at once.
    Type("TolvarBearingLengthEdit", "500");
    EXPECT_DOUBLE_EQ(D("BearingLength").FRuleValue, 0.5);
    EXPECT_DOUBLE_EQ(D("BearingLength").FTreeValue, 0.5);
    Type("TolvarBearingLengthEdit", "0");
    EXPECT_DOUBLE_EQ(D("BearingLength").FRuleValue, 0);
    // Just above the maximum. The message names the limits in the unit on display, and the edit
    // returns to the 0 committed before.
    Type("TolvarBearingLengthEdit", "500.001");
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "Value out of range! Value must be between 0 mm and 500 mm");
    EXPECT_EQ(Ed("TolvarBearingLengthEdit")->text(), "0");
    EXPECT_EQ(Ed("TolvarBearingLengthEdit")->selectedText(), "0");
    // A text that cannot be read as a number has a message of its own, which quotes what was
    // typed.
    Type("TolvarBearingLengthEdit", "abc");
    ASSERT_EQ(prompt.Count(), 2u);
    EXPECT_NE(prompt.Texts()[1].find("abc"), std::string::npos) << prompt.Texts()[1];
    EXPECT_EQ(Ed("TolvarBearingLengthEdit")->selectedText(), "0");
    EXPECT_DOUBLE_EQ(D("BearingLength").FRuleValue, 0);

    // The unit system belongs to the unit manager, not to the dialog, so UpdateAll has to redraw
    // the units and numbers. In inches 0.25 is 0.25 x 0.0254 = 0.00635 m.
    UnitManager().SetUnitSystem(usImperial);
    dlg->UpdateAll();
    EXPECT_EQ(Lb("TolvarBearingLengthUnit")->text(), "in");
    Type("TolvarBearingLengthEdit", "0.25");
    EXPECT_NEAR(D("BearingLength").FRuleValue, 0.00635, 1e-12);
    EXPECT_EQ(Ed("TolvarBearingLengthEdit")->text(), "0.25");

    // A wizard value's edit that is given no number is refused the same way.
    man.SetPageIndex(7);
    // Setting the index only moves the manager; the dialog shows the new page after UpdateAll.
    dlg->UpdateAll();
    Type("DistanceAEdit", "x1");
    ASSERT_EQ(prompt.Count(), 3u);
    EXPECT_DOUBLE_EQ(V("DistanceA").FValue, 0.01);
    // Back to metric, so that the "12" below means millimetres and is stored as 0.012.
    UnitManager().SetUnitSystem(usMetric);
    dlg->UpdateAll();
    Type("DistanceAEdit", "12");
    EXPECT_DOUBLE_EQ(V("DistanceA").FValue, 0.012);
}

TEST_F(DialogTest, ChoiceWhileInitialisingSetsOnlyTheRecommendation) {
    // Open is not used because its show() would end the initialising phase this test is about.
    // UpdateAll fills the boxes in its place, so that there is something to choose.
    dlg = std::make_unique<TMotorWizardDialog>(man);
    Load();
    ASSERT_TRUE(man.Initializing());
    dlg->UpdateAll();
    Choose("StatorCbo", "ST 200");
    EXPECT_EQ(E("StatorSubType").FRuleValue, 1);
    EXPECT_EQ(E("StatorSubType").FTreeValue, 0); // the drive's value stays
}

// Which rows the info list has depends on the state of the values: some stay out of the list until
// another value makes them relevant.
TEST_F(DialogTest, InfoListRows) {
    Open();
    T("Motor_Name").FErrorFlag = false;
    dlg->UpdateInfoView();
    auto info = Info();
    EXPECT_EQ(info.count("Spare"), 0u);
    EXPECT_EQ(info.count("Cable length"), 0u);
    // The caption's leading spaces are part of the row's text and hence of the key.
    EXPECT_EQ(info.count("      MAXIMAL STROKE"), 1u);
    EXPECT_EQ(info.count("Motor name"), 1u);
    // With cable type 1 the cable length matters, so its row must appear after the next update.
    E("Cable1_Type").FRuleValue = 1;
    // The warning flag alone, with no change of the value, turns the row's mark to 115.
    D("NoiseDeadBandSetA").FWarnFlag = true;
    dlg->UpdateInfoView();
    info = Info();
    EXPECT_EQ(info.count("Cable length"), 1u);
    EXPECT_EQ(info["Dead band"].first, 115);
}

// A comment wider than its column (the reason Finish is blocked, say) is cut
// off on screen; its cell's tooltip holds the whole text.
TEST_F(DialogTest, InfoListCellsCarryTheirWholeTextAsTooltip) {
    Open();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(dlg.get()));
    const std::string why = "Homing against the positive mechanical stop: the initial position must be less "
                            "than the home position!";
    T("Motor_Name").FErrorFlag = false; // the row is shown without an error
    T("Motor_Name").FInfoText = why;
    dlg->UpdateInfoView();
    // Starts as null so that a missing row fails the check after the loop instead of being read.
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < dlg->ListView1->topLevelItemCount(); ++i)
        if (dlg->ListView1->topLevelItem(i)->text(0) == "Motor name")
            row = dlg->ListView1->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    const QFontMetrics metrics(dlg->ListView1->font());
    // Precondition of the test: only if the text is wider than its column does the tooltip carry
    // something the screen does not show.
    ASSERT_GT(metrics.horizontalAdvance(row->text(2)), dlg->ListView1->columnWidth(2)); // cut off on screen
    EXPECT_EQ(FromQt(row->toolTip(2)), why);
    EXPECT_EQ(row->toolTip(0), row->text(0));
    EXPECT_EQ(row->toolTip(1), row->text(1));
}

// Goes through the cable, sensor and cooling pages; each hides the fields that the chosen type has
// no use for.
TEST_F(DialogTest, CableAndSensorPagesShowWhatTheTypeNeeds) {
    Open();
    man.SetPageIndex(2);
    dlg->UpdateAll();
    EXPECT_EQ(Sheet(), "CableParameter");
    struct Case {
        const char* type;
        bool section, length;
    };
    // The custom type needs cross-section and length, the standard type only the length, and
    // "None" neither. The type box itself stays visible, or the choice could not be taken back.
    for (const Case c : {Case{"Custom", true, true}, {"Standard", false, true}, {"None", false, false}}) {
        Choose("Cable1Type", c.type);
        EXPECT_EQ(!Cb("Cable1Section")->isHidden(), c.section) << c.type;
        EXPECT_EQ(!Ed("Cable1Length")->isHidden(), c.length) << c.type;
        EXPECT_FALSE(Cb("Cable1Type")->isHidden());
    }
    EXPECT_FALSE(Cb("Cable2Type")->isEnabled()); // the file has no second segment
    EXPECT_EQ(Cb("Cable2Type")->count(), 0);

    man.SetPageIndex(3);
    dlg->UpdateAll();
    // The two sensor types are opposites here: "Pulse" has an edge separation time but no
    // direction, "AB" has a direction but no separation time.
    Choose("ExtSensorTypeCbo", "Pulse");
    EXPECT_TRUE(Cb("ExtSensorDirCbo")->isHidden());
    EXPECT_FALSE(Ed("MinEdgeSepTimeEdit")->isHidden());
    Choose("ExtSensorTypeCbo", "AB");
    EXPECT_FALSE(Cb("ExtSensorDirCbo")->isHidden());
    EXPECT_TRUE(Ed("MinEdgeSepTimeEdit")->isHidden());
    EXPECT_FALSE(Lb("ABEncImg")->isHidden());
    EXPECT_TRUE(Lb("SineCosineImg")->isHidden());

    // A rule that sets the resolution with the type (a sin/cos sensor gets
    // its period): the edit shows the new value at once, so that leaving it
    // cannot write the old number back.
    Choose("ExtSensorTypeCbo", "AB");
    // The old text is kept to prove that the edit really changed with the type.
    const QString before = Ed("ExtSensorResEdit")->text();
    // The test writes the value itself, in the place of a rule, and the choice that follows has to
    // bring it into the edit.
    D("ExtSensor_Resolution").FRuleValue = 2.5e-4;
    Choose("ExtSensorTypeCbo", "SinCos");
    EXPECT_NE(Ed("ExtSensorResEdit")->text(), before);
    EXPECT_EQ(FromQt(Ed("ExtSensorResEdit")->text()), WizShowValue(man, D("ExtSensor_Resolution").FUUID, 2.5e-4));
    // Enter without typing must be harmless: the shown text, read back, has to give 2.5e-4 again,
    // so the edit must not round away digits that matter.
    QTest::keyClick(Ed("ExtSensorResEdit"), Qt::Key_Return); // commits what it shows
    EXPECT_DOUBLE_EQ(D("ExtSensor_Resolution").FRuleValue, 2.5e-4);

    man.SetPageIndex(1);
    dlg->UpdateAll();
    Choose("FlangeCbo", "Flange A");
    // The text under the box comes from the chosen entry, and an entry without one must clear what
    // the previous entry left.
    EXPECT_EQ(Lb("FlangeSelDescriptionLabel")->text(), "For example: a 10 mm plate");
    Choose("FlangeCbo", "None");
    EXPECT_EQ(Lb("FlangeSelDescriptionLabel")->text(), "");
    EXPECT_TRUE(Shows(Lb("FlangeImg"), "CoolingImgList", 0)) << "the cooling page shows the stator on its flange";
}

// The picture of the load page depends on the mounting angle: index 20 for straight down, 21 for
// between down and horizontal, 22 for horizontal, 23 for between horizontal and up, 24 for
// straight up.
TEST_F(DialogTest, LoadPagePictureAndOrientationButtons) {
    Open("", 2);
    man.SetPageIndex(4);
    dlg->UpdateAll();
    EXPECT_EQ(Sheet(), "FFSetup");
    Choose("MovePartCbo", "Stator");
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("FFSetupImg")), 22);
    EXPECT_TRUE(Shows(Lb("FFSetupImg"), "FFSetupImgList", 22));
    for (const char* b : {"HorzBtn", "DownBtn", "UpBtn"})
        EXPECT_FALSE(W<QPushButton>(b)->icon().isNull()) << b;
    // The label in front of the mass names the part that moves, so it follows the choice made
    // above.
    EXPECT_EQ(Lb("MotorMassLabel")->text(), "Stator:");
    // The button stores the angle in radians, pi / 2, in the rule value and the drive's value,
    // while the edit shows it as 90 degrees.
    QTest::mouseClick(W<QPushButton>("UpBtn"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(D("Orientation").FRuleValue, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(D("Orientation").FTreeValue, std::numbers::pi / 2);
    EXPECT_EQ(Ed("OrientationEdit")->text(), "90");
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("FFSetupImg")), 24);
    QTest::mouseClick(W<QPushButton>("DownBtn"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(D("Orientation").FRuleValue, -std::numbers::pi / 2);
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("FFSetupImg")), 20);
    // A tenth of a degree off horizontal already leaves picture 22 for the slanted one, and 89.9
    // below is likewise not yet straight up. The exact angles have pictures of their own.
    Type("OrientationEdit", "-0.1");
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("FFSetupImg")), 21);
    Type("OrientationEdit", "89.9");
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("FFSetupImg")), 23);
    EXPECT_TRUE(Shows(Lb("FFSetupImg"), "FFSetupImgList", 23));
}

// The gains get a maximum of 1.0 on purpose, so that the presets, which are larger, show that they
// bypass the range check of the edits.
TEST_F(DialogTest, ControllerPresetsAndNoiseFilter) {
    Open("[D /Type 'DOUBLE' /Name 'P_Gain_SetA' /TreeUPID 4323 /MaxValue 1.0 ]"
         "[D /Type 'DOUBLE' /Name 'D_Gain_SetA' /TreeUPID 4324 /MaxValue 1.0 ]"
         "[D /Type 'DOUBLE' /Name 'I_Gain_SetA' /TreeUPID 4325 /MaxValue 1.0 ]");
    man.SetPageIndex(5);
    dlg->UpdateAll();
    // The numbers of the soft preset appear beside its button, so the user sees them before
    // choosing.
    EXPECT_EQ(Lb("FF_Soft_Info")->text(), "(P=1.5, D=2.5, I=3.5)");
    QTest::mouseClick(W<QPushButton>("StiffBtn"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(D("P_Gain_SetA").FRuleValue, 10); // above the maximum: presets are not checked
    EXPECT_DOUBLE_EQ(D("I_Gain_SetA").FTreeValue, 30);
    EXPECT_EQ(Ed("D_GainEdit")->text(), "20");

    auto* box = W<QCheckBox>("NoiseFilterChkBox");
    // The filter has no flag of its own: a dead band of 0 means off, so the box is unticked and
    // the edit locked.
    D("NoiseDeadBandSetA").FRuleValue = 0;
    dlg->UpdateAll();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(Ed("NoiseDeadBandEdit")->isEnabled());
    E("ExtSensor_Type").FRuleValue = 1;
    D("ExtSensor_Resolution").FRuleValue = 1e-6;
    // Ticking the box proposes 1.5 times the sensor's resolution: 1.5 x 1e-6 m = 1.5e-6 m, shown
    // as 1.5 in micrometres.
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_NEAR(D("NoiseDeadBandSetA").FRuleValue, 1.5e-6, 1e-18);
    EXPECT_EQ(Ed("NoiseDeadBandEdit")->text(), "1.5");
    EXPECT_FALSE(D("NoiseDeadBandSetA").FWarnFlag);
    // Values over five times the resolution are accepted but raise a warning. With 1 um, 5.5 warns
    // and exactly 5 does not.
    Type("NoiseDeadBandEdit", "5.5"); // above 5 x 1 um
    EXPECT_TRUE(D("NoiseDeadBandSetA").FWarnFlag);
    EXPECT_EQ(Info()["Dead band"].first, 115);
    EXPECT_EQ(Info()["Dead band"].second, LangText("NoiseFilterDeadBandWarning"));
    Type("NoiseDeadBandEdit", "5");
    EXPECT_FALSE(D("NoiseDeadBandSetA").FWarnFlag);
    // Unticking writes 0, which is the same state the test began with.
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_DOUBLE_EQ(D("NoiseDeadBandSetA").FRuleValue, 0);
}

// Covers the three homing pages, above all that labels and pictures agree with each other and with
// the drive.
TEST_F(DialogTest, HomingPages) {
    // The labels of the home inputs depend on this drive value. With 16 they read as checked here;
    // with 3, in a later test, they keep the dialog's own texts.
    tree.Integer(1377, 16);
    // Two modes are defined: 8, which has a page in the stacked widget, and 17, which has none.
    // For the second the whole widget has to disappear instead of showing the page of another
    // mode.
    Open("[D /Type 'ENUM' /Name 'Home_Mode' /TreeUPID 4326 /DefValue 8" +
         EnumDef(Entry(8, "Index", "/Description 'Homing on the index'") + Entry(17, "Other")) + "]");
    man.SetPageIndex(6);
    dlg->UpdateAll();
    EXPECT_EQ(Sheet(), "HomingSettings1");
    EXPECT_EQ(Lb("HomeMode8Label1")->text(), "Z(X13)");
    EXPECT_EQ(Lb("HomeMode7Label2")->text(), "X14.4/X14.16");
    auto* modes = W<QStackedWidget>("HomeModePageControl");
    EXPECT_EQ(modes->currentWidget()->objectName(), "HomeMode8");
    EXPECT_FALSE(modes->isHidden());
    // The picture index is the mode less one: 7 for mode 8, and 6 for mode 7 below.
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("HomeMode8Img")), 7);
    // The pictures name the inputs of this drive's firmware.
    EXPECT_TRUE(Shows(Lb("HomeMode8Img"), "HomeModeImgList", 7, {"Z(X13)", ""}));
    // Mode 7's picture carries two input names, while mode 8 has one and leaves the second empty.
    EXPECT_TRUE(Shows(Lb("HomeMode7Img"), "HomeModeImgList", 6, {"X14.2/X14.3", "X14.4/X14.16"}));
    EXPECT_EQ(Lb("HomingModeInfoTextLabel")->text(), "Homing on the index");
    Choose("HomeModeCbo", "Other");
    EXPECT_TRUE(modes->isHidden());

    man.SetPageIndex(7);
    // The type is changed directly in the values, which saves loading a second file. As on the
    // selection page, type 1 gives picture 3 without a bearing length and picture 2 with one.
    I("Actuator_Type").FValue = 1;
    D("BearingLength").FRuleValue = 0;
    dlg->UpdateAll();
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("HomePosImgContainer")), 3);
    D("BearingLength").FRuleValue = 0.005;
    dlg->UpdateAll();
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("HomePosImgContainer")), 2);
    EXPECT_TRUE(Shows(Lb("HomePosImgContainer"), "Home2ImgList", 2));
    EXPECT_EQ(Lb("StatLengthLabel")->text(), "200 mm");
    EXPECT_EQ(Lb("LeftLabel")->text(), "B");
    // Each label lies on the dimension it names: the stator's length on the
    // stator's line (not under the letter B), the slider's on the slider's,
    // B and A on the gaps; the words stand whole on the picture.
    {
        const TWizPictureList home2(DataDir() + "/MotorWizard", "Home2ImgList", 1, 1);
        const TWizDimensionLegend legend = WizDistancesLegend(home2, 2);
        ASSERT_TRUE(legend.Valid);
        // As the slider is the longer part here, the legend's middle dimension is the stator's and
        // its long one the slider's. The pairs below rely on this.
        EXPECT_FALSE(legend.StatorLonger);
        QLabel* pic = Lb("HomePosImgContainer");
        for (const auto& [name, at] : {std::pair{"StatLengthLabel", legend.Middle}, std::pair{"SliderLengthLabel", legend.Longer},
                                       std::pair{"LeftLabel", legend.Left}, std::pair{"RightLabel", legend.Right}}) {
            SCOPED_TRACE(name);
            QLabel* l = Lb(name);
            EXPECT_EQ(l->parentWidget(), pic);
            EXPECT_FALSE(l->isHidden());
            EXPECT_TRUE(pic->rect().contains(l->geometry()));
            // A label narrower than its text would cut the word, even if it lay in the right
            // place.
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()));
            EXPECT_NEAR(l->geometry().center().x(), at.center().x(), 2);
            // Across, the word may be 2 pixels off its dimension's centre; up and down, half its
            // own height and one pixel more, so it may sit on the line or right beside it.
            EXPECT_NEAR(l->geometry().center().y(), at.center().y(), l->height() / 2 + 1);
        }
    }

    man.SetPageIndex(8);
    // A distance in error has no length worth showing, so its letter appears instead: A is in
    // error and shows "A", while B is in order and shows 20 mm.
    V("DistanceA").FErrorFlag = true;
    dlg->UpdateAll();
    EXPECT_EQ(Lb("Label3")->text(), "A");
    EXPECT_EQ(Lb("Label1")->text(), "20 mm");
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("HPRefSysImg")), 2);
    // A and B lie under the home position's picture, C and D under the
    // initial position's, left and right as the pictures have them.
    EXPECT_EQ(Lb("Label6")->text(), "C");
    EXPECT_EQ(Lb("Label4")->text(), "D");
    // Positions are measured next, and the layout of a freshly shown page is done only when
    // pending events have run.
    QCoreApplication::processEvents(); // the page laid out
    // The labels and pictures may have different parents, so positions are mapped to the dialog to
    // be comparable.
    const auto top = [&](const char* N) { return Lb(N)->mapTo(dlg.get(), QPoint(0, 0)).y(); };
    const auto left = [&](const char* N) { return Lb(N)->mapTo(dlg.get(), QPoint(0, 0)).x(); };
    for (const char* n : {"Label1", "Label2", "Label3"}) {
        EXPECT_GT(top(n), top("HPRefSysImg")) << n;
        EXPECT_LT(top(n), top("IPRefSysImg")) << n;
    }
    for (const char* n : {"Label4", "Label5", "Label6"})
        EXPECT_GT(top(n), top("IPRefSysImg")) << n;
    EXPECT_LT(left("Label1"), left("Label2"));
    EXPECT_LT(left("Label2"), left("Label3"));
    EXPECT_LT(left("Label4"), left("Label6"));
    // The "HP" and "IP" markers stand close beside their pictures, on their
    // lines: the one shown for the orientation within a few pixels.
    for (const auto& [picture, marks] : {std::pair{"HPRefSysImg", std::array{"HPLabelLeft", "HPLabelRight"}},
                                         std::pair{"IPRefSysImg", std::array{"IPLabelLeft", "IPLabelRight"}}}) {
        const QRect img(Lb(picture)->mapTo(dlg.get(), QPoint(0, 0)), Lb(picture)->size());
        // Counts the markers on show. Each picture has one for the left and one for the right, and
        // exactly one of them must be visible.
        int shown = 0;
        for (const char* m : marks) {
            QLabel* l = Lb(m);
            // The hidden marker is skipped, as its place means nothing.
            if (!l->isVisibleTo(dlg.get()))
                continue;
            ++shown;
            const QRect at(l->mapTo(dlg.get(), QPoint(0, 0)), l->size());
            // The marker may stand on either side, so the smaller of the two distances counts:
            // right edge to the picture's left edge, or left edge to the picture's right edge.
            EXPECT_LT(std::min(std::abs(at.right() - img.left()), std::abs(at.left() - img.right())), 12) << m;
            EXPECT_GE(at.center().y(), img.top()) << m;
            EXPECT_LE(at.center().y(), img.bottom()) << m;
        }
        EXPECT_EQ(shown, 1) << picture;
    }
    // The home position's picture and the initial position's differ: the
    // moving part stands elsewhere, and each picture's words lie on its own
    // gaps and stator.
    const TWizPictureList home3(DataDir() + "/MotorWizard", "Home3ImgList", 1, 1);
    EXPECT_NE(Lb("HPRefSysImg")->pixmap().toImage(), Lb("IPRefSysImg")->pixmap().toImage());
    // The words stand under their lines, clear of the lines' ticks and of
    // each other, so that every dimension is seen whole, also a gap
    // narrower than its length's word ("40 mm" under a gap of 40 mm).
    V("DistanceA").FErrorFlag = false;
    // With both errors cleared the labels show lengths instead of single letters, the widest words
    // they have to fit.
    V("DistanceB").FErrorFlag = false;
    dlg->UpdateAll();
    QCoreApplication::processEvents();
    for (const auto& [initial, names] : {std::pair{false, std::array{"Label1", "Label2", "Label3"}},
                                         std::pair{true, std::array{"Label4", "Label5", "Label6"}}}) {
        // The flag selects the picture: false for the home position with labels 1 to 3, true for
        // the initial position with labels 4 to 6.
        const TWizDimensionLegend legend = WizRefSysLegend(home3, 2, initial);
        ASSERT_TRUE(legend.Valid);
        const QRectF at[] = {legend.Left, legend.Middle, legend.Right};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[static_cast<std::size_t>(i)]);
            QLabel* l = Lb(names[static_cast<std::size_t>(i)]);
            EXPECT_FALSE(l->isHidden());
            // Half the word's width is allowed, at least 2 pixels, because a word wider than its
            // gap may have to move aside for its neighbour. A word 40 pixels wide may be up to 20
            // off the gap's centre.
            EXPECT_NEAR(l->geometry().center().x(), at[i].center().x(), std::max(2.0, l->width() / 2.0));
            EXPECT_GE(l->geometry().top(), at[i].center().y() + 5) << "under the line and its ticks";
            EXPECT_TRUE(l->parentWidget()->rect().contains(l->geometry()));
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()));
            // Each word is compared with the one to its left, so the first has nothing to compare
            // with. No overlap and rising left edges together keep the order of the dimensions.
            if (i > 0) {
                EXPECT_FALSE(l->geometry().intersects(Lb(names[static_cast<std::size_t>(i - 1)])->geometry()));
                EXPECT_GT(l->geometry().left(), Lb(names[static_cast<std::size_t>(i - 1)])->geometry().left());
            }
        }
    }
    EXPECT_NE(Lb("Label1")->text(), "B") << "the lengths are shown";
    // The gap on the left is not equally wide in the two pictures; equal widths would mean that
    // both use the same legend.
    EXPECT_NE(WizRefSysLegend(home3, 2, false).Left.width(), WizRefSysLegend(home3, 2, true).Left.width());
}

TEST_F(DialogTest, HomeInputsKeepTheDesignTextsOnOtherTrees) {
    // Any drive value without input names of its own must leave the label texts as designed, and
    // the picture then has to use those same texts.
    tree.Integer(1377, 3);
    Open();
    man.SetPageIndex(6);
    dlg->UpdateAll();
    EXPECT_EQ(Lb("HomeMode8Label1")->text(), "Z (X12)");
    EXPECT_TRUE(Shows(Lb("HomeMode8Img"), "HomeModeImgList", 7, {"Z (X12)", ""}));
}

// Every picture of every list draws at its list's size, with twice the
// pixels for a screen of pixel ratio 2, and no two pictures of a list look
// alike; a home mode's picture names the inputs it is given.
TEST(WizPictures, EveryPictureDrawsAtItsSizeAndDiffersFromTheOthers) {
    for (const char* name :
         {"ActSelImgList", "FFSetupImgList", "Home2ImgList", "Home3ImgList", "HomeModeImgList", "EncoderImgList",
          "CoolingImgList"}) {
        SCOPED_TRACE(name);
        // The lists are read straight from the data folder, so these picture tests need neither a
        // dialog nor the fixture.
        const TWizPictureList list(DataDir() + "/MotorWizard", name, 1, 1);
        ASSERT_GT(list.Count(), 0);
        const QSize size(list.Width(), list.Height());
        std::vector<QImage> seen;
        for (int i = 0; i < list.Count(); ++i) {
            const QPixmap one = WizPicture(list, i, 1, {"X4.7", "X4.9"});
            const QPixmap two = WizPicture(list, i, 2, {"X4.7", "X4.9"});
            ASSERT_FALSE(one.isNull()) << i;
            EXPECT_EQ(one.size(), size) << i;
            EXPECT_EQ(two.size(), size * 2) << i;
            // At ratio 2 the pixmap has twice the pixels each way but must still report the list's
            // size in device-independent units, or it would appear twice as large on screen.
            EXPECT_EQ(two.deviceIndependentSize().toSize(), size) << i;
            const QImage image = one.toImage();
            // Counts the pixels that are not white. More than a fiftieth of the area must be
            // drawn; a picture of 100 x 100 would need over 200 such pixels.
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    drawn += image.pixel(x, y) != qRgb(255, 255, 255);
            EXPECT_GT(drawn, size.width() * size.height() / 50) << i << " is (nearly) empty";
            // Compares with all earlier pictures of the list, so that every pair is covered once.
            for (std::size_t j = 0; j < seen.size(); ++j)
                EXPECT_NE(image, seen[j]) << "pictures " << j << " and " << i << " look alike";
            seen.push_back(image);
        }
        // Indexes run from 0 to Count() - 1. One past the end and -1 must both give a null pixmap.
        EXPECT_TRUE(WizPicture(list, list.Count(), 1).isNull());
        EXPECT_TRUE(WizPicture(list, -1, 1).isNull());
    }
    const TWizPictureList modes(DataDir() + "/MotorWizard", "HomeModeImgList", 1, 1);
    // The same picture with another input name has to come out different, which proves that the
    // name is really drawn.
    EXPECT_NE(WizPicture(modes, 2, 1, {"X4.7"}).toImage(), WizPicture(modes, 2, 1, {"X14.2/X14.3"}).toImage());
}

// The selection pictures draw the notch on the stator, at the end its
// direction names, in the outline's colour.
TEST(WizPictures, TheNotchIsOnTheStator) {
    const TWizPictureList list(DataDir() + "/MotorWizard", "ActSelImgList", 1, 1);
    int notched = 0;
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        const TWizSelectLegend l = WizSelectLegend(list, i);
        ASSERT_TRUE(l.Valid);
        // Side 0 stands for a picture without a notch; a negative side is the left end of the
        // stator and a positive one the right.
        if (l.NotchSide == 0)
            continue;
        ++notched;
        EXPECT_TRUE(l.Stator.contains(l.Notch));
        EXPECT_EQ(l.Notch.x() < l.Stator.center().x(), l.NotchSide < 0);
        const QImage image = WizPicture(list, i, 1).toImage();
        // Reads the drawn pixel at the place the legend gives, which ties the legend's geometry to
        // the picture itself.
        EXPECT_EQ(image.pixel(l.Notch.toPoint()), qRgb(0x37, 0x47, 0x4F));
    }
    // Without this count the test would also pass if every picture were skipped.
    EXPECT_EQ(notched, 8);
}

// Three clicks on Help meet three situations: no manual, a manual that opens, and a manual that
// nothing can show. Each has to end differently.
TEST_F(DialogTest, HelpNeedsTheManual) {
    Open();
    std::vector<std::string> opened;
    auto saved = MotWizHelpOpener();
    // The recorder takes the place of the real opener, so no viewer starts. It refers to the local
    // list, so the saved opener has to be put back before the test ends.
    MotWizHelpOpener() = [&](const std::filesystem::path& F, const MyAnsiString& Fragment) {
        opened.push_back(F.string() + "#" + Fragment);
        return true;
    };
    TempFolder cwd;
    const auto before = std::filesystem::current_path();
    // The dialog looks for the manual relative to the current folder, so an empty temporary folder
    // makes it missing and writing a file there makes it available.
    std::filesystem::current_path(cwd.Root());
    QTest::mouseClick(dlg->BtHelp, Qt::LeftButton);
    // Missing: the box names the file looked for.
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0].substr(0, prompt.Texts()[0].find('\n')), "Help File Missing!");
    EXPECT_NE(prompt.Texts()[0].find("Usermanual_Velkor-Ovra_4.pdf"), std::string::npos);
    cwd.Write(MotWizManualFile, "%PDF");
    QTest::mouseClick(dlg->BtHelp, Qt::LeftButton);
    // There, but nothing shows it: said so, not "missing".
    MotWizHelpOpener() = [&](const std::filesystem::path&, const MyAnsiString&) { return false; };
    QTest::mouseClick(dlg->BtHelp, Qt::LeftButton);
    // The current folder is left before the temporary one is removed at the end of the test, and
    // both it and the opener are restored ahead of the checks below.
    std::filesystem::current_path(before);
    MotWizHelpOpener() = saved;
    ASSERT_EQ(prompt.Texts().size(), 2u);
    EXPECT_NE(prompt.Texts()[1].find("could not be opened: no program to show PDF files"), std::string::npos)
        << prompt.Texts()[1];
    // Only the second click is recorded: the first found no file to open, and the third went to
    // the opener that returns false.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(MotWizManualFile) + "#nameddest=MotorWizard");
    // The manual the program ships: a PDF with the wizard's destination.
    std::ifstream shipped(DataDir() + "/Doc/English/General/Usermanual_Velkor-Ovra_4.pdf", std::ios::binary);
    // Reads the whole file in binary mode so that no byte is changed; the search with rfind from
    // position 0 then checks only the very start.
    const std::string pdf((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/Dests"), std::string::npos);
    EXPECT_NE(pdf.find("(MotorWizard) ["), std::string::npos);
}

// Finish opens a list of the pending changes, and cancelling that list must leave both the drive
// and the wizard as they were.
TEST_F(DialogTest, CheckListCancelWritesNothing) {
    Open();
    ChooseLinearMotor();
    // The rule value and the drive's value must differ, or there would be no row for this
    // parameter.
    D("Maximal_Stroke").FRuleValue = 0.12;
    D("Maximal_Stroke").FTreeValue = 0.1;
    bool listed = false;
    // The click on Finish does not return while the check list is open, so the code that works the
    // list is queued beforehand and runs in the list's own event loop.
    QTimer::singleShot(0, [&] {
        auto* form = ModalDialog<TFinishChkForm>();
        ASSERT_NE(form, nullptr);
        for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = form->ListView1->topLevelItem(i);
            // 4306 is 10D2 in hexadecimal, the form shown in column 1. Column 2 holds the drive's
            // value and column 3 the new one, and the row starts out ticked.
            if (it->text(0) == "Par 4306") {
                listed = true;
                EXPECT_EQ(it->text(2), "100mm");
                EXPECT_EQ(it->text(3), "120mm");
                EXPECT_EQ(it->text(1), "10D2h");
                EXPECT_EQ(it->checkState(0), Qt::Checked);
            }
        }
        // Closes the list, which is what lets the click on Finish below return.
        form->CancelBtn->click();
    });
    QTest::mouseClick(dlg->BtFinish, Qt::LeftButton);
    // The checks on the row run only if it is found, so the test has to prove that it was.
    EXPECT_TRUE(listed);
    EXPECT_DOUBLE_EQ(D("Maximal_Stroke").FTreeValue, 0.1);
    EXPECT_EQ(tree.log.size(), 0u);
    EXPECT_TRUE(dlg->BtNext->isEnabled());
}

// While the drive is running, a download asks for a stop first, and the answer No must end it
// before anything is written.
TEST_F(DialogTest, StopQuestionAnsweredNoWritesNothing) {
    Open();
    ChooseLinearMotor();
    tree.running = true;
    D("Maximal_Stroke").FRuleValue = 0.12;
    QTimer::singleShot(0, [&] {
        auto* form = ModalDialog<TFinishChkForm>();
        ASSERT_NE(form, nullptr);
        // Unticking the rows first makes each keep its drive value; the list is then accepted, so
        // the test gets as far as the question.
        form->DeselectAllBtn->click();
        form->Button3->click();
    });
    // The answer is laid ready before the click, since the question comes up while the click is
    // still being handled.
    prompt.Answer(mrNo);
    QTest::mouseClick(dlg->BtFinish, Qt::LeftButton);
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Texts()[0], LangText("StopBeforeDownload"));
    EXPECT_DOUBLE_EQ(D("Maximal_Stroke").FTreeValue, 0); // unticked: keeps the actual value
    EXPECT_EQ(tree.log.size(), 0u);
}

// A composite file only lists parts, so the user has to pick one. The test first cancels that
// choice and then makes it.
TEST_F(DialogTest, ChangeActuatorOfACompositeFile) {
    Adf("Kit/A.adf", LinearFile());
    // The second part has actuator type 2, so the type read after the choice tells which part was
    // loaded.
    Adf("Kit/B.adf", LinearFile("", 2));
    Adf("Kit/KIT.adf", "/CompositeType #1 /PartsArray [A [D /PartCaption 'Axis A' /ADFName 'A' ] "
                       "[D /PartCaption 'Axis B' /ADFName 'B' ] ]");
    Open();
    ChooseLinearMotor();
    // The answer the fake shell gives when the dialog asks for a file.
    shell.openDialogAnswer = (files.Root() / "Motors" / "Kit" / "KIT.adf").string();
    int seen = 0;
    QTimer::singleShot(0, [&] {
        auto* form = ModalDialog<TSelPartForm>();
        ASSERT_NE(form, nullptr);
        seen = form->PartList->count();
        EXPECT_EQ(form->windowTitle(), "Select the part you want to configure.");
        // The window must be wide enough for its whole title, not only for the list inside.
        EXPECT_GE(form->width(), TitleBarWidth(*form)) << "the title bar cuts the title";
        EXPECT_EQ(form->OkBtn->text(), "&OK");
        EXPECT_EQ(form->CancelBtn->text(), "&Cancel");
        form->CancelBtn->click();
    });
    QTest::mouseClick(W<QPushButton>("ChangeBtn"), Qt::LeftButton);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(Cb("StatorCbo")->currentText(), "ST 200"); // the pages stay
    QTimer::singleShot(0, [&] {
        auto* form = ModalDialog<TSelPartForm>();
        ASSERT_NE(form, nullptr);
        // Rows count from 0, so row 1 is the second part, "Axis B", which loads B.adf.
        form->PartList->setCurrentRow(1);
        form->OkBtn->click();
    });
    QTest::mouseClick(W<QPushButton>("ChangeBtn"), Qt::LeftButton);
    EXPECT_EQ(I("Actuator_Type").FValue, 2);
    EXPECT_EQ(Cb("StatorCbo")->currentIndex(), -1); // a new actuator starts from its defaults
    EXPECT_EQ(Lb("ADFFileLabel")->text(), "B.adf");
}

// "Change Actuator ..." with a file that is no actuator definition: the
// reason shows in an error box, the dialog and the actuator in use stay.
TEST_F(DialogTest, ChangeActuatorWithABrokenFileTellsAndKeepsTheActuator) {
    struct Case {
        const char* Name;
        std::string Body;
    };
    const std::vector<Case> cases = {
        {"two dictionaries", "[D /A 1 ] [D /B 2 ]"},
        {"cut off", "[D /Type 'Actuator Definition File' /Version #21 /Params [A "},
        {"no dictionary", "12 34"},
        {"empty", ""},
        {"composite with a broken part list", ""},
    };
    Open();
    ChooseLinearMotor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::path file;
        // The last case is recognised by the start of its name and written as a composite file, so
        // its empty body is not used and its name must keep this start.
        if (std::string(c.Name).starts_with("composite"))
            file = Adf("Broken/KIT.adf", "/CompositeType #1 /PartsArray [A 1 2 ]");
        else
            file = files.Write("Motors/Broken/X.adf", c.Body);
        shell.openDialogAnswer = file.string();
        // Cleared for every case, so that the count of one below belongs to this file alone.
        prompt.Clear();
        QTest::mouseClick(W<QPushButton>("ChangeBtn"), Qt::LeftButton);
        ASSERT_EQ(prompt.Texts().size(), 1u);
        EXPECT_NE(prompt.Texts()[0], "");
        EXPECT_EQ(prompt.Requests()[0].Kind, TMsgDlgType::mtError);
        EXPECT_TRUE(dlg->isVisible());
        // The old choice is still there and the label does not name the refused file, so nothing
        // was taken over before the error was found.
        EXPECT_EQ(Cb("StatorCbo")->currentText(), "ST 200");
        EXPECT_NE(Lb("ADFFileLabel")->text(), "X.adf");
    }
}

// Builds the page list of a definition with two pages by their numbers, both without page
// information. The second page is there so that Next has somewhere to go, as it is disabled on the
// last page.
std::string Page(int A, int B = 1) {
    return "/WizardPages [A [D /PageID " + std::to_string(A) + " /PageInfo [A ] ] [D /PageID " + std::to_string(B) +
        " /PageInfo [A ] ] ]";
}

// The back EMF shown on this page comes from the force constant, and a constant of 0 has to block
// the page.
TEST_F(DialogTest, DCMotorPageShowsTheBackEmfAndNeedsPositiveNumbers) {
    for (int u = 4331; u <= 4335; ++u) tree.Integer(u, 0);
    Open("[D /Type 'DOUBLE' /Name 'Coil_Resistance' /TreeUPID 4331 /DefValue 2.0 ]"
         "[D /Type 'DOUBLE' /Name 'Coil_Inductivity' /TreeUPID 4332 /DefValue 0.001 ]"
         "[D /Type 'DOUBLE' /Name 'Maximal_Current' /TreeUPID 4333 /DefValue 5.0 ]"
         "[D /Type 'DOUBLE' /Name 'Nominal_Current' /TreeUPID 4334 /DefValue 2.0 ]"
         "[D /Type 'DOUBLE' /Name 'Motor_Mass' /TreeUPID 4335 /DefValue 1.0 ]"
         "[D /Type 'ENUM' /Name 'BEMF_Unit' /TreeUPID 0 /DefValueIfNotInTree 0" +
             EnumDef(Entry(0, "V/(m/s)") + Entry(1, "V/krpm")) + "]",
         11, Page(20),
         "[D /Type 'DOUBLE' /Name 'ExtSensor_Resolution2' /Value 0.005 ]"
         "[D /Type 'DOUBLE' /Name 'LinBEMFConstant' /Value 0.0 ] [D /Type 'DOUBLE' /Name 'BEMFConstant' /Value 0.0 ]");
    // Marks the last page as visited without going there; Finish is expected to be enabled below
    // while the dialog still stands on its first page.
    man.SetLastPageVisited(true);
    // The drive values start at 0, so the positive defaults are copied in to let the page pass its
    // check.
    for (const char* n : {"Coil_Resistance", "Coil_Inductivity", "Maximal_Current", "Nominal_Current", "Motor_Mass"})
        D(n).FRuleValue = D(n).FDefaultValue;
    D("Force_Constant").FRuleValue = 12.3456;
    dlg->UpdateAll();
    EXPECT_EQ(Sheet(), "DC_Motors");
    // Shown with two decimals, while the value behind it keeps all digits, as the next check
    // proves.
    EXPECT_EQ(Ed("DCM_BEMF_Edt")->text(), "12.35");
    // The derived constant is resolution x force constant / (60 x sqrt 2): 0.005 x 12.3456 / 84.85
    // is about 7.27e-4.
    EXPECT_NEAR(V("BEMFConstant").FValue, 0.005 * 12.3456 / (60 * std::numbers::sqrt2), 1e-15);
    EXPECT_EQ(Ed("DCM_Res_Edt")->text(), "2"); // no unit on the drive: SI
    EXPECT_TRUE(dlg->BtNext->isEnabled());
    // Any error flag would keep Finish disabled, so both lists are searched first and a failure
    // names the culprit.
    for (int i = 0; i < man.GetWizParCount(); ++i)
        EXPECT_FALSE(man.GetWizParAtIndex(i).FErrorFlag) << man.GetWizParAtIndex(i).FName;
    for (int i = 0; i < man.GetWizValCount(); ++i)
        EXPECT_FALSE(man.GetWizValAtIndex(i).FErrorFlag) << man.GetWizValNameAtIndex(i);
    EXPECT_TRUE(dlg->BtFinish->isEnabled());
    EXPECT_TRUE(Cb("DCM_BEMFUnit_Cbo")->isEnabled());

    D("Force_Constant").FRuleValue = 0;
    dlg->UpdateAll();
    // The error marks the constant itself and the value derived from it, but not the unrelated
    // resistance.
    EXPECT_TRUE(D("Force_Constant").FErrorFlag);
    EXPECT_TRUE(V("BEMFConstant").FErrorFlag);
    EXPECT_FALSE(D("Coil_Resistance").FErrorFlag);
    EXPECT_FALSE(dlg->BtNext->isEnabled());
    EXPECT_FALSE(dlg->BtFinish->isEnabled());
}

// This edit has a rule of its own, stricter than a range: the number must be above 0. Negative,
// zero and unreadable entries all get the same message.
TEST_F(DialogTest, EncoderRevolutionMustBePositive) {
    tree.Integer(4331, 0);
    Open("[D /Type 'DOUBLE' /Name 'ExtSensor_CountsPerRev' /TreeUPID 4331 /DefValue 1000.0 ]", 6, Page(11),
         "[D /Type 'DOUBLE' /Name 'ExtSensor_Resolution2' /Value 0.005 /UUID 2 ]");
    EXPECT_EQ(Sheet(), "RotMotTypeAPosFeedBack");
    EXPECT_EQ(Ed("SensorResolution2Edt")->text(), "5");
    for (const char* bad : {"-1", "0", "abc"}) {
        prompt.Clear();
        Type("SensorResolution2Edt", bad);
        EXPECT_EQ(prompt.Texts(), std::vector<MyAnsiString>{"Value must be positive!"}) << bad;
        // Unlike the range-checked edits, the refused text stays in the edit, selected, and only
        // the stored value keeps its old number.
        EXPECT_EQ(Ed("SensorResolution2Edt")->selectedText(), bad);
        EXPECT_DOUBLE_EQ(V("ExtSensor_Resolution2").FValue, 0.005);
    }
    Type("SensorResolution2Edt", "4");
    EXPECT_DOUBLE_EQ(V("ExtSensor_Resolution2").FValue, 0.004);
}

// A choice with a single entry is none, so the box is hidden together with its label and the home
// position edit, though the entry is still selected.
TEST_F(DialogTest, PositionRecoveryWithOneChoiceStaysHidden) {
    tree.Integer(4331, 0);
    const std::string home = "[D /Type 'DOUBLE' /Name 'HomeConf_HomePosition' /TreeUPID 4331 ]";
    Open(home + "[D /Type 'ENUM' /Name 'PosRec_Mode' /TreeUPID 0 /DefValueIfNotInTree 3" + EnumDef(Entry(3, "Homing")) +
             "]",
         6, Page(12));
    EXPECT_EQ(Sheet(), "RotMotTypeBPosFeedBack");
    EXPECT_TRUE(Cb("RotPowerUpPosResCbo")->isHidden());
    EXPECT_EQ(Cb("RotPowerUpPosResCbo")->currentIndex(), 0);
    EXPECT_TRUE(Ed("LinRotHomePosEdt")->isHidden());
    EXPECT_TRUE(Lb("LinRotPowerUpPosResLbl")->isHidden());
    E("ExtSensor_Type").FRuleValue = 7;
    // Refreshes the page after the sensor type was changed directly. With this type the count
    // direction is hidden, while separation time and resolution are shown.
    dlg->UpdatePageControl();
    EXPECT_TRUE(Cb("FBOnX12CountDirCbo")->isHidden());
    EXPECT_FALSE(Ed("FBOnX12MinEdgeSepTimeEdit")->isHidden());
    EXPECT_FALSE(Ed("FBOnX12ResEdt")->isHidden());

    // Open builds the new dialog before the assignment would drop the old one, so the old one is
    // removed first and never shares the manager with its successor.
    dlg.reset();
    Open(home + "[D /Type 'ENUM' /Name 'PosRec_Mode' /TreeUPID 0 /DefValueIfNotInTree 3" +
             EnumDef(Entry(0, "Keep") + Entry(3, "Homing")) + "]",
         6, Page(12));
    EXPECT_FALSE(Cb("RotPowerUpPosResCbo")->isHidden());
    EXPECT_FALSE(Ed("LinRotHomePosEdt")->isHidden());
    EXPECT_FALSE(Lb("LinRotPowerUpPosResLbl")->isHidden());
}

// A slider from the list brings its data along, while the user's own slider has to be described,
// and the page blocks Next until length and mass are given.
TEST_F(DialogTest, K52SliderOfItsOwnAsksLengthAndMass) {
    // The unit identifiers make the edits work in display units. "100" is then 100 mm or 0.1,
    // inside 0.01 to 1.0; taken as plain metres it would be refused.
    tree.Integer(4331, 0).uuid = 2;
    tree.Integer(4332, 0).uuid = 3;
    Open("[D /Type 'DOUBLE' /Name 'MovedPart_Length' /TreeUPID 4331 /MinValue 0.01 /MaxValue 1.0 ]"
         "[D /Type 'DOUBLE' /Name 'MovedPart_Mass' /TreeUPID 4332 /MinValue 0.1 /MaxValue 10.0 ]",
         8, Page(18));
    EXPECT_EQ(Sheet(), "K52ActuatorSettings");
    Choose("K52StatorCbo", "ST 200");
    Choose("K52SliderCbo", "SL 215");
    EXPECT_TRUE(Ed("K52SliderLengthEdit")->isHidden());
    EXPECT_TRUE(Ed("K52SliderMassEdit")->isHidden());
    EXPECT_TRUE(dlg->BtNext->isEnabled());
    Choose("K52SliderCbo", "User slider");
    EXPECT_FALSE(Ed("K52SliderLengthEdit")->isHidden());
    EXPECT_FALSE(Ed("K52SliderMassEdit")->isHidden());
    // Both values are still 0 here, below their minimums of 0.01 and 0.1.
    EXPECT_FALSE(dlg->BtNext->isEnabled());
    Type("K52SliderLengthEdit", "100");
    Type("K52SliderMassEdit", "500");
    EXPECT_TRUE(dlg->BtNext->isEnabled());
    EXPECT_EQ(Lb("K52ADFFileLabel")->text(), "LIN.adf");
}

// On a linear module the slider follows from the other choices, so its box informs the user but
// can never be operated.
TEST_F(DialogTest, LinearModuleSliderIsOnlyShown) {
    Open("[D /Type 'ENUM' /Name 'GuideUnitType' /TreeUPID 0 /DefValueIfNotInTree -1" +
             EnumDef(Entry(1, "GU 40", "/Description 'Guide unit 40 mm'")) +
             "][D /Type 'ENUM' /Name 'Cooling' /TreeUPID 0 /DefValueIfNotInTree -1" +
             EnumDef(Entry(0, "Natural") + Entry(1, "Fan")) + "]",
         0, Page(14), "[D /Type 'STRING' /Name 'GuideUnit_Name' /Value 'GU' ]");
    EXPECT_EQ(Sheet(), "LinearModuleSettings");
    EXPECT_TRUE(Cb("LMStatorCbo")->isHidden());
    EXPECT_FALSE(dlg->BtNext->isEnabled());
    Choose("LMGuideUnitCbo", "GU 40");
    EXPECT_FALSE(Cb("LMStatorCbo")->isHidden());
    // The description of the chosen entry is passed on to the text value, where the info list can
    // show it.
    EXPECT_EQ(T("GuideUnit_Name").FInfoText, "Guide unit 40 mm");
    Choose("LMStatorCbo", "ST 200");
    EXPECT_FALSE(Cb("LMSliderCbo")->isHidden());
    EXPECT_FALSE(Cb("LMSliderCbo")->isEnabled());
    // The test sets the slider in place of the rules, and the next choice refreshes the page so
    // that the box shows it.
    E("Slider").FRuleValue = 7; // the rules choose it
    Choose("LMCoolingTypeCbo", "Fan");
    EXPECT_FALSE(Cb("LMSliderCbo")->isEnabled());
    EXPECT_EQ(Cb("LMSliderCbo")->currentText(), "SL 215");
    EXPECT_TRUE(dlg->BtNext->isEnabled());
}

// Works the check list form directly, without the dialog's Finish button, to see its rows, its
// number format and what accepting it does.
TEST_F(DialogTest, CheckListRowsAndClearAll) {
    FakePar& mode = tree.Add(1520, TWizTreeKind::tkRadio16);
    mode.children = {{1, "Mode A"}, {2, "Mode B"}};
    // 99 is neither of the two known settings, so the row cannot give a name and has to fall back
    // on the raw number.
    mode.intValue = 99;
    Open("[D /Type 'ENUM' /Name 'Mode' /TreeUPID 1520 /DefValue 1" + EnumDef(Entry(1, "A") + Entry(2, "B")) + "]");
    E("Mode").FRuleValue = 2;
    E("Mode").FTreeValue = 99;
    D("Maximal_Stroke").FRuleValue = 0.12;
    D("Maximal_Stroke").FTreeValue = 0.1;
    // The form only displays the manager's list of changes, so that list must be built before
    // Init; Finish is not there to do it.
    man.BuildChangesList();
    TFinishChkForm form(dlg.get());
    form.Init(man);
    EXPECT_EQ(form.windowTitle(), ToQt(LangText("ChangeCheckCaption")));
    EXPECT_EQ(form.NotSelectedChkBox->text(), ToQt("=  " + LangText("Keep_Actual_Value")));
    std::map<std::string, std::vector<std::string>> rows;
    for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = form.ListView1->topLevelItem(i);
        // Column 0 is the key, so position 0 in a row's vector is column 1. The number 1520, for
        // example, stands there as 05F0h.
        for (int c = 1; c < 5; ++c) rows[FromQt(it->text(0))].push_back(FromQt(it->text(c)));
    }
    EXPECT_EQ(rows["Par 1520"], (std::vector<std::string>{"05F0h", "Raw Data Value: 99", "B", "Motor\\Par 1520"}));
    EXPECT_EQ(rows["Par 4306"][1], "100mm");
    EXPECT_EQ(rows["Par 4306"][2], "120mm");
    // Every entry of the columns before the path is read in full.
    const QFontMetrics metrics(form.ListView1->font());
    for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i)
        for (int c = 1; c < 4; ++c) {
            const QString text = form.ListView1->topLevelItem(i)->text(c);
            EXPECT_GT(form.ListView1->columnWidth(c), metrics.horizontalAdvance(text)) << FromQt(text);
        }
    // The display mode is shared beyond this form, so it is set back to hexadecimal right after
    // the check. In decimal the numbers have no trailing h.
    ShellServices().SetUPIDDispMode("DEC");
    form.Init(man);
    EXPECT_EQ(form.ListView1->topLevelItem(0)->text(1).toStdString().find('h'), std::string::npos);
    ShellServices().SetUPIDDispMode("HEX");
    QTest::mouseClick(form.DeselectAllBtn, Qt::LeftButton);
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(E("Mode").FTreeValue, 99); // every row keeps its actual value
    EXPECT_DOUBLE_EQ(D("Maximal_Stroke").FTreeValue, 0.1);
    // Init starts the form anew with every row ticked, and accepting now copies the rule values
    // into the drive values.
    form.Init(man);
    QTest::mouseClick(form.Button3, Qt::LeftButton); // all ticked again
    EXPECT_EQ(E("Mode").FTreeValue, 2);
    EXPECT_DOUBLE_EQ(D("Maximal_Stroke").FTreeValue, 0.12);
}

// Every sample definition file opens in the dialog and shows each of its
// pages; the linear-rotary motor's homing pages come last.
TEST_F(DialogTest, EverySampleFileShowsItsPages) {
    // A file together with the object names of its pages, in the order in which they must appear.
    struct Case {
        const char* file;
        std::vector<const char*> sheets;
    };
    const Case cases[] = {
        {"Rotary/EC-4022", {"RotMotSettings", "RotMotTypeAPosFeedBack", "HomingSettings1", "RotMotHoming2"}},
        {"Rotary/EC-3016B", {"RotMotSettings", "RotMotCable", "RotMotTypeBPosFeedBack", "HomingSettings1", "RotMotHoming2"}},
        {"DC/DC-2232", {"DC_Motors", "RotMotTypeAPosFeedBack", "RotMotHoming2"}},
        {"K52/K52-1040", {"K52ActuatorSettings", "HomingSettings2", "HomingSettings3"}},
        {"Module/LMG-40", {"LinearModuleSettings", "FFSetup", "HomingSettings1"}},
        {"LinRot/LR-2010", {"LinRotLinearPartSettings", "RotMotTypeBPosFeedBack", "ControlParameter", "HomingSettings1", "RotMotHoming2"}},
    };
    dlg = std::make_unique<TMotorWizardDialog>(man);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = DataDir() + "/Motors/" + c.file + ".adf";
        TRef<TSLDictionary> dict = man.ReadADFFile(path);
        // The previous file's show() ended the initialising phase, so it is started again for
        // every file, and the dialog is hidden at the end of each round.
        man.SetInitializing(true);
        ASSERT_TRUE(man.InitWithDefinition(tree, *dict, path.stem().string(), true));
        dlg->show();
        EXPECT_TRUE(man.ErrorLines().empty()) << (man.ErrorLines().empty() ? "" : man.ErrorLines()[0]);
        // Stops the test on a wrong page count, since the loop below uses the page number as an
        // index into the expected names.
        ASSERT_EQ(man.GetPageCount(), static_cast<int>(c.sheets.size()));
        for (int i = 0; i < man.GetPageCount(); ++i) {
            // Jumps to the page through the manager instead of clicking Next, because nothing has
            // been chosen and the checks of the pages could hold Next back.
            man.SetPageIndex(i);
            dlg->UpdateAll();
            EXPECT_EQ(Sheet(), c.sheets[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(FromQt(dlg->PageNameCaption->text()).rfind("Step " + std::to_string(i + 1) + "/", 0), 0u);
        }
        dlg->hide();
    }
}

// A definition without orientation, gains, presets and distances: what
// has nothing behind it cannot be used, and no label is left as a lone
// colon.
TEST_F(DialogTest, ControlsWithNothingBehindThemAreOff) {
    tree.Integer(4204, 0);
    // A file with just one parameter and one value, but with all the usual pages, so most controls
    // find nothing to bind to.
    Adf("LIN.adf", "/WizardValues [A [D /Type 'INTEGER' /Name 'Actuator_Type' /Value 0 ] ] "
                   "/MCParameters [A [D /Type 'ENUM' /Name 'Cooling' /TreeUPID 4204 /DefValue 0" +
            EnumDef(Entry(0, "Natural")) + "] ]" + LinearPages);
    dlg = std::make_unique<TMotorWizardDialog>(man);
    ASSERT_TRUE(Start());
    dlg->show();
    // Records the pages that came up. The checks below run only on certain pages, and the last
    // line proves that those pages were reached.
    std::set<QString> seen;
    for (int i = 0; i < man.GetPageCount(); ++i) {
        man.SetPageIndex(i);
        dlg->UpdateAll();
        seen.insert(Sheet());
        if (Sheet() == "FFSetup") {
            EXPECT_NE(Lb("MotorMassLabel")->text(), ":");
            for (const char* b : {"HorzBtn", "DownBtn", "UpBtn"})
                EXPECT_FALSE(W<QPushButton>(b)->isEnabled()) << b;
        } else if (Sheet() == "ControlParameter") {
            EXPECT_FALSE(W<QPushButton>("SoftBtn")->isEnabled());
            EXPECT_FALSE(W<QPushButton>("StiffBtn")->isEnabled());
        } else if (Sheet() == "HomingSettings1") {
            EXPECT_FALSE(Ed("DistanceAEdit")->isEnabled());
            EXPECT_EQ(Ed("DistanceAEdit")->text(), "");
        }
    }
    EXPECT_TRUE(seen.count("FFSetup") && seen.count("ControlParameter") && seen.count("HomingSettings1"));
}

// The voltages apply only to an external resistor, so edits and labels come and go with the type,
// in both directions.
TEST_F(DialogTest, RegenerationVoltagesFollowTheResistorType) {
    tree.Integer(4331, 0);
    tree.Integer(4332, 0);
    Open("[D /Type 'ENUM' /Name 'RegRes_Type' /TreeUPID 0 /DefValueIfNotInTree 0" +
             EnumDef(Entry(0, "Internal") + Entry(1, "External")) +
             "][D /Type 'DOUBLE' /Name 'RegRes_TurnOn_Voltage' /Caption 'Turn-on voltage' /TreeUPID 4331 ]"
             "[D /Type 'DOUBLE' /Name 'RegRes_TurnOff_Voltage' /Caption 'Turn-off voltage' /TreeUPID 4332 ]",
         0, Page(19));
    EXPECT_EQ(Sheet(), "ControllerSettings");
    EXPECT_EQ(Lb("RegRes_TurnOn_Name")->text(), "Turn-on voltage");
    EXPECT_TRUE(Ed("RegRes_TurnOn_Edit")->isHidden());
    EXPECT_TRUE(Lb("RegRes_TurnOff_Name")->isHidden());
    EXPECT_TRUE(dlg->BtNext->isEnabled()); // the page's check always passes
    Choose("RegenerationResistorTypeCbo", "External");
    EXPECT_FALSE(Ed("RegRes_TurnOn_Edit")->isHidden());
    EXPECT_FALSE(Ed("RegRes_TurnOff_Edit")->isHidden());
    Choose("RegenerationResistorTypeCbo", "Internal");
    EXPECT_TRUE(Ed("RegRes_TurnOn_Edit")->isHidden());
}

// Checks two sample files for texts and pictures that depend on the actuator type, reusing one
// dialog for both.
TEST_F(DialogTest, LinearRotaryAndModuleSampleFiles) {
    dlg = std::make_unique<TMotorWizardDialog>(man);
    // Same steps as in the fixture's Open, but with a shipped file: read it, start initialising,
    // load it, then show the dialog.
    auto open = [&](const char* File) {
        const std::filesystem::path path = DataDir() + "/Motors/" + File + ".adf";
        TRef<TSLDictionary> dict = man.ReadADFFile(path);
        man.SetInitializing(true);
        ASSERT_TRUE(man.InitWithDefinition(tree, *dict, path.stem().string(), true));
        dlg->show();
    };
    Double(4329, 2);
    open("LinRot/LR-2010");
    EXPECT_EQ(Sheet(), "LinRotLinearPartSettings");
    EXPECT_EQ(Lb("LinRotSliderLengthImageLabel")->text(), "100 mm");
    EXPECT_EQ(Lb("LinRotSliderLengthUnitLabel")->text(), "mm");
    EXPECT_TRUE(dlg->BtNext->isEnabled());
    Type("LinRotSliderLengthEdit", "40"); // refused: below 50 mm
    EXPECT_EQ(prompt.Texts().back(), "Value out of range! Value must be between 50 mm and 500 mm");
    // Written past the edit, which would refuse it. The page must notice by itself that 40 mm is
    // below the minimum of 50 mm and lock Next.
    D("MovedPart_Length").FRuleValue = 0.04; // as a rule may leave it
    dlg->UpdateAll();
    EXPECT_FALSE(dlg->BtNext->isEnabled());
    EXPECT_EQ(Info()["Par 4329"].second, LangText("Please_Set")); // the drive parameter's caption
    dlg->hide();

    open("Module/LMG-40");
    man.SetPageIndex(1);
    dlg->UpdateAll();
    EXPECT_EQ(Sheet(), "FFSetup");
    // On a module the label names the whole moving unit, where a plain motor shows only the chosen
    // part.
    EXPECT_EQ(Lb("MotorMassLabel")->text(), "Module Mass (incl. Carriage):");
    EXPECT_EQ(TMotorWizardDialog::PictureIndex(Lb("FFSetupImg")), 2);
    EXPECT_TRUE(Cb("MotorSupplyVoltageCbo")->isHidden()); // the file has no supply choice
    man.SetPageIndex(2);
    dlg->UpdateAll();
    EXPECT_EQ(Lb("Homing1InfoTextLabel")->text(), ToQt(LangText("HomingLinearModuleInfoText")));
    EXPECT_FALSE(dlg->BtFinish->isEnabled()); // no home mode chosen
    Choose("HomeModeCbo", "Negative stop");
    // The text comes from the description of the chosen mode in the file and has to appear as soon
    // as the choice is made.
    EXPECT_EQ(Lb("HomingModeInfoTextLabel")->text(), "Homing against the negative mechanical stop");
}

} // namespace
} // namespace vo::test
