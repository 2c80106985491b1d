// The object inspector through its widgets (offscreen): rows of a list,
// choices, writing values back, the description and the login option.
#include "kernel/gui/PropEdit.h"

#include "kernel/InspRows.h"
#include "kernel/PropItms.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

namespace vo {
namespace {

// The object whose values the rows show. Of casts by reference, so an object of another type
// raises std::bad_cast instead of being written to as an Axis.
struct Axis : TObject {
    MyAnsiString name = "X";
    std::int32_t poles = 4;
    MyAnsiString mode = "Speed";
    static Axis& Of(TObject* o) { return dynamic_cast<Axis&>(*o); }
};

// An axis list: name, poles, mode (COMBO), and NExtra read-only numbers.
void Fill(TPropertyList& List, int NExtra) {
    // The order of the Add calls is the order of the rows: Name is row 0, Poles 1, Mode 2, and the
    // extra numbers start at 3. The tests address rows by these indexes.
    List.SetObjType("Axis");
    List.AddInfoStringListItem("English", "An axis.<BR>Second line.");
    List.AddInfoStringListItem("Deutsch", "Eine Achse.");
    List.Add<TStringProperty>("Name").Setup([](TObject* o, int) { return Axis::Of(o).name; },
                                            [](TObject* o, int, const MyAnsiString& v) { Axis::Of(o).name = v; }, 0);
    // The setter receives a number, so the typed text is converted first, and text that cannot be
    // converted never changes the axis.
    List.Add<TLongintProperty>("Poles").Setup([](TObject* o, int) { return Axis::Of(o).poles; },
                                              [](TObject* o, int, std::int32_t v) { Axis::Of(o).poles = v; }, 0);
    auto& mode = List.Add<TStringProperty>("Mode");
    mode.Setup([](TObject* o, int) { return Axis::Of(o).mode; },
               [](TObject* o, int, const MyAnsiString& v) { Axis::Of(o).mode = v; }, 0);
    mode.SetViewer("COMBO");
    // The commas separate the choices, which count from 0: Speed is 1 and Force is 2.
    mode.SetComboListStr("Position,Speed,Force");
    // An empty setter makes the row read-only.
    for (int i = 0; i < NExtra; ++i)
        List.Add<TLongintProperty>("Extra" + std::to_string(i)).Setup([](TObject*, int) { return 7; }, {}, i);
}

// A parameter-like object with its own description.
struct OwnDescribed : Axis, TInspectableItem {
    // A member of the object, so the pointer handed out is valid only as long as the object lives.
    TPropertyList own;
    TPropertyList* ItemPropList() override { return &own; }
};

// Gives each test a fresh inspector, an axis and two lists, Short with three rows and Long with
// eight. Members end in reverse order, so the inspector goes first, while the lists, the axis and
// the shell it works with still exist.
class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fill(Short, 0);
        Fill(Long, 5);
        Inspector.resize(420, 480);
    }
    // Asks isHidden rather than isVisible, because a widget in a window that was never shown is
    // not visible even if its row is in use.
    bool RowShown(int K) const { return !Inspector.EditBoxList[static_cast<size_t>(K)].InfoLabel->isHidden(); }

    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
    Axis A;
    TPropertyList Short, Long;
    TPropertyInspector Inspector;
};

// The inspector belongs to the project window it is shown from: a window
// manager keeps it in front of that window (a click in the tree raised a
// maximised window over it), and it opens over it, not at the screen's corner.
TEST_F(InspectorTest, ShowsInFrontOfItsProjectWindow) {
    QMainWindow Project;
    Project.setGeometry(200, 150, 1000, 700);
    Project.show();
    // The window must really be on screen first, since its native handle and position are compared
    // below.
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&Project));
    TPropertyInspector& I = ShowPropertyInspector(&Project);
    // The call shows the fixture's existing inspector and does not create a second one.
    ASSERT_EQ(&I, &Inspector);
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&I));
    EXPECT_TRUE(I.windowFlags().testFlag(Qt::Tool));
    ASSERT_NE(I.windowHandle(), nullptr);
    EXPECT_EQ(I.windowHandle()->transientParent(), Project.windowHandle());
    EXPECT_TRUE(Project.geometry().contains(I.geometry().center()));
    // A few pixels are allowed because halving odd sizes rounds.
    EXPECT_LE((I.geometry().center() - Project.geometry().center()).manhattanLength(), 4);
    // Shown again, it stays where the user put it.
    I.move(260, 190);
    ShowPropertyInspector(&Project);
    EXPECT_EQ(I.pos(), QPoint(260, 190));
    EXPECT_EQ(I.windowHandle()->transientParent(), Project.windowHandle());
    // Project ends with this test body, before the fixture's inspector, so the inspector is hidden
    // first.
    I.hide();
}

TEST_F(InspectorTest, RowsFollowTheList) {
    // The longer list comes first, so that changing to Short must hide rows 3 to 7, which were in
    // use.
    Inspector.EditObjectProperties(&A, &Long);
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(RowShown(k)) << k;
    EXPECT_FALSE(Inspector.EditBoxList[3].Edit->isEnabled()); // read-only
    Inspector.EditObjectProperties(&A, &Short);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(RowShown(k), k < 3) << k;
    EXPECT_EQ(Inspector.ObjTypeEditBox.Edit->text(), "Axis");
    EXPECT_EQ(Inspector.EditBoxList[0].Edit->text(), "X");
    EXPECT_EQ(Inspector.EditBoxList[1].InfoLabel->text(), "Poles");
    // A COMBO row shows its choices in place of the edit field; both widgets exist in the row.
    EXPECT_TRUE(Inspector.EditBoxList[2].Edit->isHidden());
    EXPECT_EQ(Inspector.EditBoxList[2].Combo->currentText(), "Speed");
    EXPECT_EQ(Inspector.InfoBox->toPlainText(), "An axis.\nSecond line.");
    // Lists are told apart by identity: both have the type "Axis", yet only the one shown counts.
    EXPECT_TRUE(Inspector.IsAssignedTo(&Short));
    EXPECT_FALSE(Inspector.IsAssignedTo(&Long));
    EXPECT_FALSE(Inspector.IsAssignedTo(nullptr));

    A.mode = "Torque"; // not among the choices
    Inspector.EditObjectProperties(&A, &Short);
    // An unknown value selects nothing and raises no box, instead of showing a wrong choice such
    // as the first one.
    EXPECT_EQ(Inspector.EditBoxList[2].Combo->currentIndex(), -1);
    EXPECT_TRUE(Prompt.Texts().empty());

    Inspector.Clear();
    EXPECT_FALSE(RowShown(0));
    EXPECT_TRUE(Inspector.InfoBox->isHidden());
    EXPECT_TRUE(Inspector.InfoBox->toPlainText().isEmpty());
    EXPECT_FALSE(Inspector.IsAssignedTo(&Short));
}

TEST_F(InspectorTest, ACaptionIsNotCoveredByItsField) {
    // A warning's "Bit in Warn Word": its caption whole, left of its field,
    // at the window's size; the fields beside short captions keep theirs.
    TPropertyList warning;
    warning.SetObjType("Warning");
    // These getters ignore the object, so the axis can be passed along with the warning's list.
    warning.Add<TStringProperty>("Name").Setup([](TObject*, int) { return MyAnsiString("Overtemperature"); }, {}, 1);
    warning.Add<TStringProperty>("Bit in Warn Word").Setup([](TObject*, int) { return MyAnsiString("3"); }, {}, 2);
    Inspector.show();
    for (TPropertyList* list : {&warning, &Short}) {
        Inspector.EditObjectProperties(&A, list);
        for (int k = 0; k < 10 && RowShown(k); ++k) {
            const auto& row = Inspector.EditBoxList[static_cast<size_t>(k)];
            // Just one of the two widgets is in use in a row, and that is the one whose position
            // counts.
            QWidget* field = row.Edit->isHidden() ? static_cast<QWidget*>(row.Combo) : row.Edit;
            // Measured with the label's own font, so the check does not depend on the fonts
            // installed.
            const int needed = row.InfoLabel->fontMetrics().horizontalAdvance(row.InfoLabel->text());
            SCOPED_TRACE(row.InfoLabel->text().toStdString());
            // Both limits are needed: a label can be wide enough for its text and still lie partly
            // under the field.
            EXPECT_LE(needed, row.InfoLabel->width());
            EXPECT_LE(row.InfoLabel->x() + needed, field->x()) << "the field covers the caption";
            EXPECT_LE(field->x() + field->width(), Inspector.width());
            EXPECT_GE(field->width(), 50);
        }
    }
    // Short was shown last, so this compares its Name and Poles rows.
    EXPECT_EQ(Inspector.EditBoxList[1].Edit->x(), Inspector.EditBoxList[0].Edit->x()) << "one column of fields";
}

TEST_F(InspectorTest, EditedValuesAreWrittenBack) {
    Inspector.show();
    Inspector.EditObjectProperties(&A, &Short);
    QLineEdit* poles = Inspector.EditBoxList[1].Edit;
    poles->setFocus();
    // Selects the old number so that typing replaces it; otherwise "12" would be added to the "4".
    poles->selectAll();
    QTest::keyClicks(poles, "12");
    // Return commits the text to the axis.
    QTest::keyClick(poles, Qt::Key_Return);
    EXPECT_EQ(A.poles, 12);
    poles->selectAll();
    QTest::keyClicks(poles, "many");
    QTest::keyClick(poles, Qt::Key_Return);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"'many' is not a valid integer value"});
    EXPECT_EQ(poles->text(), "12"); // restored
    EXPECT_EQ(A.poles, 12);

    // A choice is written back at once, without Return. Index 2 is Force.
    Inspector.EditBoxList[2].Combo->setCurrentIndex(2);
    EXPECT_EQ(A.mode, "Force");
    EXPECT_EQ(Prompt.Texts().size(), 1u);
}

TEST_F(InspectorTest, DescriptionOfAnItemWithItsOwnList) {
    OwnDescribed p;
    p.own.AddInfoStringListItem("English", "The item's own text.");
    Inspector.EditObjectProperties(&p, &Short);
    // The text of the item's own list takes precedence over that of the list passed in, which
    // still supplies the rows.
    EXPECT_EQ(Inspector.InfoBox->toPlainText(), "The item's own text.");
    // Going back to an object without its own list must bring back the text of Short.
    Inspector.EditObjectProperties(&A, &Short);
    EXPECT_EQ(Inspector.InfoBox->toPlainText(), "An axis.\nSecond line.");
    Shell.lang = "Deutsch"; // the main form then calls UpdateInfoText
    Inspector.UpdateInfoText();
    EXPECT_EQ(Inspector.InfoBox->toPlainText(), "Eine Achse.");
}

TEST_F(InspectorTest, TheCheckBoxEditsTheLoginOption) {
    bool option = false;
    // Both functions refer to the local variable, as the login option would be held outside the
    // inspector.
    ShowInspectorOption() = {[&] { return option; }, [&](bool v) { option = v; }};
    Inspector.show();
    EXPECT_FALSE(Inspector.ShowCheckBox->isChecked());
    QTest::mouseClick(Inspector.ShowCheckBox, Qt::LeftButton);
    EXPECT_TRUE(option);
    // The box reads the option again when the window is shown, so hiding and showing it picks up a
    // change made elsewhere.
    option = false; // changed in the login dialog
    Inspector.hide();
    Inspector.show();
    EXPECT_FALSE(Inspector.ShowCheckBox->isChecked());
    EXPECT_EQ(Inspector.PageControl1->currentWidget(), Inspector.HelpTab);
    // The setting is reached by reference and outlasts this test, so the functions that refer to
    // the local variable are removed before it ends.
    ShowInspectorOption() = {};
}

} // namespace
} // namespace vo
