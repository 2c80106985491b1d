// The change list, the check-list rows and the writing pass's turns on a
// drive tree of the test's own.
#include <gtest/gtest.h>

#include "motorwizard/FinishCheck.h"
#include "parameters/UniMan.h"
#include "tests/motorwizard/WizFakes.h"

namespace vo::test {
namespace {

// Drives the end of a wizard run. BuildChangesList and TFinishCheck decide which values are taken
// over, Finish asks for a turn, and the test then calls the tree's handlers itself in the order in
// which a drive would. The tree's log shows what was sent, and in which order.
class FinishTest : public WizardTest {
protected:
    // Each item stands for one case: Len differs from the drive by less than an increment, RO is
    // read-only, Mode holds a drive value without an entry, Text is a string, Gone has no drive
    // parameter and Hex has a UPID whose hexadecimal form shows letters.
    void SetUp() override {
        WizardTest::SetUp();
        tree.String(6220, "ABC");
        tree.Unit(5, 0.001, "mm", 1);
        FakePar& len = tree.Integer(4200, 100);
        len.uuid = 5;
        len.valueSI = 0.1;
        tree.Integer(4201, 1).valueSI = 1;
        tree.Add(4202, TWizTreeKind::tkRadio16).intValue = 99;
        tree.String(4203, "old");
        tree.Integer(1520, 3).valueSI = 3;
        Adf("ABC.adf", "/MCParameters [A"
                       " [D /Type 'DOUBLE' /Name 'Len' /TreeUPID 4200 /DefValue 0.1004 ]"
                       " [D /Type 'DOUBLE' /Name 'RO' /TreeUPID 4201 /DefValue 2.0 /ReadOnlyPar #1 ]"
                       " [D /Type 'ENUM' /Name 'Mode' /TreeUPID 4202 /DefValue 65538 /ENumDef [A"
                       "   [D /Value 65538 /Caption 'Two' /OnSelect [A ] ] ] ]"
                       " [D /Type 'STRING' /Name 'Text' /TreeUPID 4203 /DefValue 'new' ]"
                       " [D /Type 'DOUBLE' /Name 'Gone' /TreeUPID 4999 /DefValue 5.0 ]"
                       " [D /Type 'DOUBLE' /Name 'Hex' /TreeUPID 1520 /DefValue 4.0 ] ]");
        ASSERT_TRUE(Start());
        // Set after Start, because starting fills the item's values and would overwrite it.
        // Without it RO would not differ from the drive's 1.
        D("RO").FRuleValue = 2.0; // a procedure's recommendation
    }
    // Copies the names in list order, so that tests can compare the order as well as the content.
    std::vector<MyAnsiString> ChangedNames() {
        std::vector<MyAnsiString> out;
        for (int i = 0; i < man.GetChangedWizParCount(); ++i) out.push_back(man.GetChangedWizParAtIndex(i).FName);
        return out;
    }
    // Leaves out the turn, prepare and execute entries and keeps the order of the writes.
    std::vector<MyAnsiString> Writes() {
        std::vector<MyAnsiString> out;
        for (const auto& l : tree.log)
            if (l.rfind("set", 0) == 0 || l.rfind("modify", 0) == 0)
                out.push_back(l);
        return out;
    }
};

// Len differs by 0.1004 - 0.1 = 0.0004, less than its increment of 0.001, and is left out; at
// 0.102 the difference is 0.002 and it is listed first, in file order. RO is listed although it
// will not be written, and Gone is missing because the drive has no such parameter.
TEST_F(FinishTest, ChangeListHoldsWhatDiffersByAtLeastOneDriveIncrement) {
    man.BuildChangesList();
    EXPECT_EQ(ChangedNames(), (std::vector<MyAnsiString>{"RO", "Mode", "Text", "Hex"}));
    D("Len").FRuleValue = 0.102;
    man.BuildChangesList();
    EXPECT_EQ(ChangedNames().front(), "Len");
}

// The pass writes the tree values. No check list was applied here, so Mode, Text and Hex send back
// the drive's own 99, "old" and 3 instead of the recommendations. Len's 0.12345 is rounded to its
// increment and goes out as 0.123.
TEST_F(FinishTest, WritingWithoutStopWritesEveryFoundParameterButTheReadOnlyOne) {
    D("Len").FTreeValue = 0.12345;
    man.Finish();
    // Finish itself writes nothing: it asks for the parameter turn, and the writes follow when
    // that turn is given. The log is cleared here so that the next checks see the pass alone.
    EXPECT_EQ(tree.log.back(), "parameter turn");
    tree.log.clear();
    tree.handlers.ParameterExecute();
    EXPECT_EQ(tree.log.front(), "prepare");
    EXPECT_EQ(tree.log.back(), "execute");
    EXPECT_EQ(Writes(), (std::vector<MyAnsiString>{"set 4200 0.123", "modify 4200", "set 4202 99", "modify 4202", "set 4203 old", "modify 4203", "set 1520 3", "modify 1520"}));
    // The result is reported, and the dialog closed, when the notification after the pass arrives.
    tree.handlers.ParameterNotify();
    EXPECT_EQ(dialog.closed, 1);
    EXPECT_EQ(man.GetPageCount(), 0);
    // The end counts every value written, not only the listed ones, and
    // says how the stopped firmware starts again.
    EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"The motor wizard wrote 4 values into the drive.\nThe firmware of the drive is "
                                                         "stopped. To start it again, reboot the drive (Drive, Reboot...)."}));
}

// A value the drive's parameter holds none of now (the link lost it) is
// listed as not valid whatever the wizard would write, and is written only
// where the user keeps its row ticked (the parameter: true): an unticked
// row writes nothing for it (the default standing in for it is no value of
// the drive's). Nothing of the run asks the value getters of such a
// parameter.
class FinishValueNotKnownTest : public WizardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FinishValueNotKnownTest, ListedAsNotValidAndWrittenOnlyWhenChosen) {
    const bool ticked = GetParam();
    tree.String(6220, "ABC");
    tree.Integer(4201, 3).valueSI = 3;
    tree.Integer(4204, 5).valueSI = 5;
    // Both drive values equal the file's defaults, so a comparison by value alone would list
    // neither item. The lost validity is what puts them on the list.
    tree.pars[4201]->valid = false;
    tree.pars[4204]->valid = false;
    Adf("ABC.adf", "/MCParameters [A"
                   " [D /Type 'DOUBLE' /Name 'Lost' /TreeUPID 4201 /DefValue 3.0 ]"
                   " [D /Type 'DOUBLE' /Name 'Kept' /TreeUPID 4204 /DefValue 5.0 /StartWithTreeValue #1 ] ]");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(D("Lost").FTreeValueKnown);
    // Listed though the wizard's value equals the stand-in.
    man.BuildChangesList();
    ASSERT_EQ(man.GetChangedWizParCount(), 2);
    TFinishCheck check;
    check.Init(man);
    ASSERT_EQ(check.Rows().size(), 2u);
    for (const TFinishCheckRow& r : check.Rows()) EXPECT_EQ(r.ActualValue, "Parameter not valid");
    // Rows start ticked, so the other run needs no call to select them.
    if (!ticked) check.DeselectAll();
    check.Apply();
    man.Finish();
    // Whatever was logged before the pass is dropped, so the comparison covers the writes of this
    // pass.
    tree.log.clear();
    tree.handlers.ParameterExecute();
    std::vector<MyAnsiString> writes;
    for (const auto& l : tree.log)
        if (l.rfind("set", 0) == 0) writes.push_back(l);
    EXPECT_EQ(writes, ticked ? (std::vector<MyAnsiString>{"set 4201 3", "set 4204 5"}) : std::vector<MyAnsiString>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, FinishValueNotKnownTest, ::testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "Ticked" : "Unticked"; });

// The text depends on four inputs: "of" appears when fewer values were written than requested, one
// value takes the singular, a stopped firmware adds the advice to reboot, and offline the values
// are said to go into the offline drive's parameters.
TEST_F(FinishTest, TheEndCountsTheValuesAndNamesTheStoppedFirmware) {
    struct Case {
        int written, requested;
        bool online, stopped;
        const char* text;
    } cases[] = {
        {47, 47, true, true,
         "The motor wizard wrote 47 values into the drive.\nThe firmware of the drive is stopped. To start it again, "
         "reboot the drive (Drive, Reboot...)."},
        {1, 1, true, false, "The motor wizard wrote 1 value into the drive."},
        {45, 47, true, false, "The motor wizard wrote 45 of 47 values into the drive."},
        {12, 12, false, false, "The motor wizard wrote 12 values into the offline drive's parameters."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WizardWriteSummary(c.written, c.requested, c.online, c.stopped), c.text);
}

// A drive that does not answer: Finish says so at once and starts no pass;
// the dialog stays open for a second try.
TEST_F(FinishTest, LostConnectionWritesNothingAndSaysSo) {
    // Offline alone would mean a configuration without a drive, in which writing is allowed. The
    // lost mark is what tells a broken link from that state.
    tree.lost = true;
    tree.online = false;
    man.Finish();
    EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"The connection to the drive is lost: nothing was written. "
                                                         "Finish the wizard again once the drive answers."}));
    // Neither a turn was requested nor the dialog set busy, so nothing has to be undone before the
    // second try.
    EXPECT_TRUE(tree.log.empty());
    EXPECT_TRUE(dialog.busy.empty());
    EXPECT_EQ(dialog.closed, 0);
}

// Many failed writes (a link lost during the pass): the message lists the
// first ones and how many more the log holds, so that it fits the screen;
// the drive is still the online one, not an offline configuration.
TEST_F(FinishTest, ManyFailedWritesAreListedUpToALimit) {
    man.Finish();
    tree.handlers.ParameterExecute();
    // The failures are entered between the pass and its notification, where the final message
    // picks them up. Of the 15, P0 to P11 are listed and the remaining 3 are counted; P11 carries
    // UPID 1021h because 10 + 11 = 21.
    for (int i = 0; i < 15; ++i)
        tree.failed.emplace_back("\"P" + std::to_string(i) + "\" (UPID 10" + std::to_string(10 + i) + "h)",
                                 "the connection to the drive is lost: nothing was sent (B4h)");
    tree.online = false;
    tree.lost = true;
    tree.handlers.ParameterNotify();
    ASSERT_EQ(prompt.Texts().size(), 1u);
    const MyAnsiString text = prompt.Texts()[0];
    EXPECT_NE(text.find("\"P11\" (UPID 1021h): the connection to the drive is lost: nothing was sent (B4h)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\"P12\""), std::string::npos) << text;
    EXPECT_NE(text.find("... and 3 more, listed in the program's log\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" values into the drive."), std::string::npos) << text;
    EXPECT_EQ(text.find("offline"), std::string::npos) << text;
}

// 65538 is 0x10002. A 16-bit radio takes the low half, so 2 is sent. The item keeps the full
// number to tell its entries apart.
TEST_F(FinishTest, EnumOnA16BitRadioWritesItsLowBits) {
    E("Mode").FTreeValue = E("Mode").FRuleValue;
    man.Finish();
    tree.handlers.ParameterExecute();
    // Index 2 is the first write of Mode, after the set and the modify of Len.
    EXPECT_EQ(Writes()[2], "set 4202 2");
}

// Stopping goes through the status turn: wsStop until the turn comes, wsWaitStopResponse once the
// stop is sent, and wsReady when a status update finds the firmware no longer running. The
// parameter turn must not be requested before that, or values would be written into a running
// drive.
TEST_F(FinishTest, RunningFirmwareIsStoppedBeforeAnythingIsWritten) {
    tree.running = true;
    man.Finish();
    EXPECT_EQ(man.WorkState(), TWizWorkState::wsStop);
    tree.handlers.StatusExecute();
    EXPECT_EQ(man.WorkState(), TWizWorkState::wsWaitStopResponse);
    // This update still finds the firmware running, so the wizard keeps waiting and no parameter
    // turn appears in the log.
    tree.handlers.StatusUpdate();
    EXPECT_EQ(tree.log, (std::vector<MyAnsiString>{"status turn", "stop", "status release"}));
    tree.running = false;
    tree.handlers.StatusUpdate();
    EXPECT_EQ(man.WorkState(), TWizWorkState::wsReady);
    EXPECT_EQ(tree.log.back(), "parameter turn");
}

// With a timeout of 0 the first status update that still finds the firmware running ends the wait.
// The status connection is dropped, the busy display is taken back and the dialog stays open, so
// the user can try again.
TEST_F(FinishTest, StopThatNeverComesEndsWithAMessageAndNothingWritten) {
    TScopedTimeOverride fast(MotWizStopTimeout, 0);
    tree.running = true;
    man.Finish();
    tree.handlers.StatusExecute();
    tree.handlers.StatusUpdate();
    EXPECT_EQ(man.WorkState(), TWizWorkState::wsReady);
    EXPECT_EQ(tree.log.back(), "status disconnect");
    EXPECT_EQ(dialog.busy, (std::vector<bool>{true, false}));
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_NE(prompt.Texts()[0].find("Nothing was written"), std::string::npos);
    EXPECT_EQ(dialog.closed, 0);
}

// The parameter is removed after Start, so its item still counts as found and the pass has to
// notice the loss itself. Both failures stay in the requested number, hence 2 of 4, and the dialog
// closes even so.
TEST_F(FinishTest, RefusedValueAndVanishedParameterAreReportedTheRestIsWritten) {
    tree.pars.at(4202)->refuse = true;
    tree.pars.erase(4203);
    man.Finish();
    tree.handlers.ParameterExecute();
    EXPECT_EQ(Writes(), (std::vector<MyAnsiString>{"set 4200 0.1", "modify 4200", "set 1520 3", "modify 1520"}));
    tree.handlers.ParameterNotify();
    ASSERT_EQ(prompt.Texts().size(), 1u);
    const MyAnsiString text = prompt.Texts()[0];
    EXPECT_NE(text.find("Mode: value refused"), std::string::npos);
    EXPECT_NE(text.find("Text: the drive no longer has UPID 4203"), std::string::npos);
    EXPECT_NE(text.find("The motor wizard wrote 2 of 4 values into the drive."), std::string::npos) << text;
    EXPECT_EQ(dialog.closed, 1);
}

// ---- Check-list rows ------------------------------------------------------------

class CheckListTest : public FinishTest {
protected:
    // The unit system is shared by the whole program and decides how values are shown. It is
    // therefore fixed to metric for these tests, and TearDown puts the former one back for the
    // tests that follow.
    void SetUp() override {
        FinishTest::SetUp();
        previous = UnitManager().GetUnitSystem();
        UnitManager().SetUnitSystem(usMetric);
    }
    void TearDown() override { UnitManager().SetUnitSystem(previous); }
    // Throws for an unknown name, so a returned reference always belongs to a real row. It points
    // into rows, so fetch it again after another Init.
    const TFinishCheckRow& Row(const char* name) {
        for (const auto& r : rows.Rows())
            if (r.Par->FName == name)
                return r;
        throw Exception("no row");
    }
    TUnitSystem previous{};
    TFinishCheck rows;
};

// Unit 6 shows metres as millimetres with the factor 0.001, so 0.1 reads "100mm". Mode's 99
// matches no entry and is shown as a raw number, while its recommendation has the caption "Two".
TEST_F(CheckListTest, RowsShowActualAndRecommendedValues) {
    tree.Unit(6, 0.000001, "mm", 0.001);
    // The item took its unit from the drive parameter at Start, so both must be changed.
    tree.pars.at(4200)->uuid = 6;
    D("Len").FUUID = 6;
    D("Len").FTreeValue = 0.1;
    D("Len").FRuleValue = 0.12;
    man.BuildChangesList();
    shell.SetUPIDDispMode("DEC");
    rows.Init(man);
    ASSERT_EQ(rows.GetRowCount(), 5);
    EXPECT_EQ(Row("Len").ActualValue, "100mm");
    EXPECT_EQ(Row("Len").WizardValue, "120mm");
    EXPECT_EQ(Row("Mode").ActualValue, "Raw Data Value: 99");
    EXPECT_EQ(Row("Mode").WizardValue, "Two");
    EXPECT_EQ(Row("Text").ActualValue, "old");
    EXPECT_EQ(Row("Hex").UPIDText, "1520");
    EXPECT_EQ(Row("Hex").Caption, "Par 1520");
    EXPECT_EQ(Row("Hex").Path, "Motor\\Par 1520");
    EXPECT_TRUE(Row("Hex").Checked);

    // The display mode is read while the rows are built, so Init must run again. 1520 is 5 * 256 +
    // 240, hence 05F0h.
    shell.SetUPIDDispMode("HEX");
    rows.Init(man);
    EXPECT_EQ(Row("Hex").UPIDText, "05F0h");
}

// Apply copies the recommendation into the tree value of ticked rows and leaves unticked ones
// alone. The first Apply thus changes nothing, and the same rows can be used for the second.
TEST_F(CheckListTest, ClearAllKeepsActualValuesTickedRowsTakeTheRecommendation) {
    man.BuildChangesList();
    rows.Init(man);
    rows.DeselectAll();
    rows.Apply();
    EXPECT_EQ(S("Text").FTreeValue, "old");
    EXPECT_EQ(E("Mode").FTreeValue, 99);

    rows.SelectAll();
    // Row 0 is RO because Len, below one increment, is not listed.
    rows.GetRow(0).Checked = false; // "RO"
    rows.Apply();
    EXPECT_EQ(S("Text").FTreeValue, "new");
    EXPECT_EQ(E("Mode").FTreeValue, 65538);
    EXPECT_EQ(D("Hex").FTreeValue, 4.0);
    EXPECT_EQ(D("RO").FTreeValue, 1.0);
}

} // namespace
} // namespace vo::test
