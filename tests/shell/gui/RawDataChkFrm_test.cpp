// The raw data export dialog through its tree widget: the entries the
// services give with their state pictures, presses with the mouse, the
// refused collapse, and the answers the export asks for.
#include "shell/gui/RawDataChkFrm.h"

#include "devices/DataIntf.h"
#include "kernel/gui/QtText.h"
#include "tests/support/ProgramPictures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vo {
namespace {

// Stands in for the drive's curves with names a test can set. IDs start at 100 for help curves and
// at 200 for download curves, so the ID in an entry's text tells both the list and the position.
class TFakeCurves : public TCurveDownloadState {
public:
    int GetNumberOfHelpCurves() override { return static_cast<int>(Help.size()); }
    int GetNumberOfDownloadCurves() override { return static_cast<int>(Download.size()); }
    bool GetDownloadDone() override { return true; }
    bool AreIDUnique() override { return true; }
    MyAnsiString GetCurveName(bool H, int I) override { return (H ? Help : Download)[static_cast<std::size_t>(I)]; }
    int32_t GetID(bool H, int I) override { return (H ? 100 : 200) + I; }
    std::vector<MyAnsiString> Help, Download;
};

// Enabled is the one answer a test changes: it decides whether the dialog shows the command table
// entry.
class TFakeCommands : public TCommandTableSaveCheck {
public:
    bool SaveAbortCheck() override { return true; }
    bool GetEnabled() const override { return Enabled; }
    bool GetCmdsExistingOnPC() const override { return true; }
    void WriteRawDataToFile(const MyAnsiString&, const MyAnsiString&) const override {}
    bool Enabled = true;
};

class RawDataCheckFormTest : public ::testing::Test {
protected:
    // The curve lists are filled before the dialog is initialised, since its entries are built
    // from them. One help and two download curves let a test change one download curve and see
    // that the other keeps its state.
    void SetUp() override {
        Curves.Help = {"Sine"};
        Curves.Download = {"Ramp", "Step"};
        // Any non-null service stands for the drive's parameters.
        Form.InitExportRawData(reinterpret_cast<TParameterService*>(&Form), &Curves, &Commands);
        Form.show();
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&Form));
    }
    // Gives -1 when no entry has this text, so a missing entry fails a comparison instead of
    // dereferencing null.
    int State(const char* Text) const {
        QTreeWidgetItem* i = Form.Item(Text);
        return i ? TRawDataCheckForm::ItemState(*i) : -1;
    }
    // visualItemRect is in viewport coordinates, so the click goes to the viewport, not to the
    // tree widget. Scrolling first brings the entry where a click can hit it. A failed assertion
    // leaves only this helper; the test goes on.
    void Press(const char* Text) {
        QTreeWidgetItem* i = Form.Item(Text);
        ASSERT_NE(i, nullptr) << Text;
        Form.TreeView->scrollToItem(i);
        const QRect r = Form.TreeView->visualItemRect(i);
        QTest::mouseClick(Form.TreeView->viewport(), Qt::LeftButton, {}, r.center());
    }

    // The order matters: Pictures is built on Shell, and Form comes last, so it is destroyed
    // before the fakes it was given pointers to.
    test::TestShell Shell;
    test::TProgramPictures Pictures{Shell};
    TFakeCurves Curves;
    TFakeCommands Commands;
    TRawDataCheckForm Form;
};

TEST_F(RawDataCheckFormTest, EntriesAndStartStates) {
    EXPECT_EQ(Form.windowTitle(), "Select the data to be exported.");
    EXPECT_EQ(Form.Button1->text(), "Ok");
    EXPECT_EQ(Form.Button2->text(), "Cancel");
    ASSERT_EQ(Form.TreeView->topLevelItemCount(), 1);
    QTreeWidgetItem* root = Form.TreeView->topLevelItem(0);
    EXPECT_EQ(FromQt(root->text(0)), "Export Raw Data");
    EXPECT_EQ(Form.TreeView->currentItem(), root);
    EXPECT_EQ(State("Export Raw Data"), rsChecked);
    EXPECT_EQ(State("Parameters"), rsChecked);
    // The two parameter entries exclude each other: one is selected while "Parameters" is checked,
    // none when it is not.
    EXPECT_EQ(State("All Parameters"), rsSelected);
    EXPECT_EQ(State("Changed Parameters Only"), rsUnselected);
    EXPECT_EQ(State("Help Curves"), rsUnchecked);
    EXPECT_EQ(State("Sine (ID 100)"), rsUnchecked);
    EXPECT_EQ(State("Download Curves"), rsChecked);
    EXPECT_EQ(State("Ramp (ID 200)"), rsChecked);
    EXPECT_EQ(State("Step (ID 201)"), rsChecked);
    EXPECT_EQ(State("Command Table Entries"), rsChecked);
    EXPECT_FALSE(Form.Item("Parameters")->icon(0).isNull());

    // Fully expanded; collapsing is refused.
    QTreeWidgetItem* curves = Form.Item("Curves");
    EXPECT_TRUE(curves->isExpanded());
    Form.TreeView->collapseItem(curves);
    EXPECT_TRUE(curves->isExpanded());

    // A command table that is not in use has no entry; no curves, no node.
    Commands.Enabled = false;
    Curves.Help.clear();
    Curves.Download.clear();
    // The same form is initialised again and has to drop the entries of the first call.
    Form.InitExportRawData(nullptr, &Curves, &Commands);
    EXPECT_EQ(Form.Item("Command Table Entries"), nullptr);
    EXPECT_EQ(Form.Item("Curves"), nullptr);
    EXPECT_FALSE(Form.GetExportCurves());
    EXPECT_EQ(State("Parameters"), rsNone);
}

TEST_F(RawDataCheckFormTest, PressesWithTheMouse) {
    Press("Parameters");
    EXPECT_EQ(State("Parameters"), rsUnchecked);
    EXPECT_EQ(State("All Parameters"), rsUnselected);
    EXPECT_EQ(State("Changed Parameters Only"), rsUnselected);
    Press("Parameters");
    EXPECT_EQ(State("All Parameters"), rsSelected);
    EXPECT_TRUE(Form.GetExportParametersAll());

    // The export asks by position in the list, not by ID: Step has ID 201, so it is download curve
    // 1, and Ramp at 0 stays checked.
    Press("Sine (ID 100)");
    EXPECT_TRUE(Form.GetExportHelpCurveWithIndex(0));
    Press("Step (ID 201)");
    EXPECT_TRUE(Form.GetExportDownloadCurveWithIndex(0));
    EXPECT_FALSE(Form.GetExportDownloadCurveWithIndex(1));

    // Unchecking every child unchecks the root: the export would end.
    Press("Parameters");
    // Sine and Ramp are checked here and Step is not; a single press still clears the whole
    // branch.
    Press("Curves");
    Press("Command Table Entries");
    EXPECT_EQ(State("Export Raw Data"), rsUnchecked);
    EXPECT_FALSE(Form.GetExportRawData());

    // "Changed Parameters Only" checks "Parameters" and the root.
    Press("Changed Parameters Only");
    EXPECT_EQ(State("Parameters"), rsChecked);
    EXPECT_TRUE(Form.GetExportRawData());
    EXPECT_TRUE(Form.GetExportParameters());
    // Parameters are exported but not all of them, which is how the export learns to take the
    // changed ones only.
    EXPECT_FALSE(Form.GetExportParametersAll());

    QTest::mouseClick(Form.Button1, Qt::LeftButton);
    EXPECT_EQ(Form.result(), QDialog::Accepted);
}

} // namespace
} // namespace vo
