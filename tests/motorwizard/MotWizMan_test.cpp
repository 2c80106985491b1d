// The motor wizard manager on a drive tree of the test's own: finding and
// checking definition files, building items and pages, starting values, the
// rule engine, the change list and the writing pass's order of turns.
#include <gtest/gtest.h>

#include "motorwizard/FinishCheck.h"
#include "parameters/PtStr.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "tests/motorwizard/WizFakes.h"
#include "tests/support/ExpectError.h"

namespace vo::test {
namespace {

// The smallest content that gives one parameter. Tests that must tell two files apart pair it with
// an empty list, so that a count of 1 or 0 shows which file was read.
const char* const OneEnum = "/MCParameters [A [D /Type 'ENUM' /Name 'Kind' /TreeUPID 4100 "
                            "/ENumDef [A [D /Value 0 /Caption 'A' /OnSelect [A ]] ] ] ]";

// ---- Finding the file -------------------------------------------------------

class FindingTest : public WizardTest {
protected:
    // The text of parameter 6220 is the name the wizard looks for, so these tests search for
    // ABC.adf.
    void SetUp() override {
        WizardTest::SetUp();
        tree.String(6220, "ABC");
    }
};

// The second file shows that a foreign name in another folder is neither taken nor a reason to
// ask.
TEST_F(FindingTest, FileInASubFolderIsFoundWithoutAQuestion) {
    Adf("linear/ABC.adf", OneEnum);
    Adf("zz/other.adf", OneEnum);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(prompt.Texts().empty());
    EXPECT_EQ(man.ADFName(), "ABC");
    EXPECT_TRUE(shell.openDialogs.empty());
}

// The count of 1 proves that the upper file was read, as the one in the sub-folder lists no
// parameters. The name is then reported as the file spells it, not as the drive does.
TEST_F(FindingTest, FileDirectlyInMotorsWinsOverSubFolders) {
    Adf("a/ABC.adf", "/MCParameters [A ]");
    Adf("abc.ADF", OneEnum); // names match without regard to case
    ASSERT_TRUE(Start());
    EXPECT_EQ(man.GetWizParCount(), 1);
    EXPECT_EQ(man.ADFName(), "abc");
}

// The folder b is written first, so the order of creation would give 1 parameter. The expected 0
// comes from a, the first by name.
TEST_F(FindingTest, SubFoldersAreSearchedInNameOrder) {
    Adf("b/ABC.adf", OneEnum);
    Adf("a/ABC.adf", "/MCParameters [A ]");
    ASSERT_TRUE(Start());
    EXPECT_EQ(man.GetWizParCount(), 0);
}

// Without parameter 6220 there is no name to search for, so the start ends with a message before
// any file is looked at.
TEST_F(FindingTest, DriveWithoutTheIdentifierCannotStart) {
    tree.pars.erase(6220);
    EXPECT_FALSE(Start());
    EXPECT_EQ(prompt.Texts(),
              std::vector<MyAnsiString>{"Missing or incompatible software! The motor wizard cannot be started!"});
}

// The question names the missing file, and answering No ends the start without opening the file
// dialog.
TEST_F(FindingTest, MissingFileAsksAndNoEnds) {
    prompt.Answer(mrNo);
    EXPECT_FALSE(Start());
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(prompt.Requests()[0].Kind, TMsgDlgType::mtWarning);
    EXPECT_NE(prompt.Texts()[0].find("file ABC.adf was not found"), std::string::npos);
    EXPECT_TRUE(shell.openDialogs.empty());
}

TEST_F(FindingTest, MissingFileYesOpensTheChoiceOfFiles) {
    // Written outside the Motors folder, to show that a chosen file may lie anywhere.
    const auto chosen = files.Write("elsewhere/Mine.adf", "[D " + AdfHead() + OneEnum + "]");
    prompt.Answer(mrYes);
    shell.openDialogAnswer = chosen.string();
    ASSERT_TRUE(Start());
    ASSERT_EQ(shell.openDialogs.size(), 1u);
    EXPECT_EQ(shell.openDialogs[0].Filter, "Actuator Data Files(*.adf )|*.adf");
    EXPECT_EQ(shell.openDialogs[0].DefaultExt, ".adf");
    // titled by what it does, starting among the actuator files
    EXPECT_EQ(shell.openDialogs[0].Title, "Change Actuator");
    // The folder is passed in the stored notation with a closing backslash, not as the platform's
    // own path.
    EXPECT_EQ(shell.openDialogs[0].InitialDir, RealPathToStored(files.Root() / "Motors") + "\\");
    EXPECT_EQ(man.ADFName(), "Mine");
    // A chosen actuator sets up a new actuator: Finish needs the last page.
    EXPECT_FALSE(man.LastPageVisited());
    EXPECT_FALSE(man.Initializing());
}

// No answer is prepared for the file dialog, which counts as cancelling it; the start then ends
// after one attempt.
TEST_F(FindingTest, CancelledChoiceEnds) {
    prompt.Answer(mrYes);
    EXPECT_FALSE(Start());
    EXPECT_EQ(shell.openDialogs.size(), 1u);
}

// A first run leaves one parameter loaded. Cancelling the choice of parts must not touch it, so
// the old name and count are still there after Init has returned false. Items may therefore be
// replaced only once the new definition is settled.
TEST_F(FindingTest, CompositeFileOffersItsPartsAndCancelKeepsThePreviousRun) {
    Adf("ABC.adf", OneEnum);
    ASSERT_TRUE(Start());
    const auto composite = Adf("kit/Kit.adf", "/CompositeType #1 /PartsArray [A [D /PartCaption 'Left' /ADFName 'L'] "
                                              "[D /PartCaption 'Right' /ADFName 'R'] ]");
    Adf("kit/R.adf", "/MCParameters [A ]");
    shell.openDialogAnswer = composite.string();
    dialog.partChoice = -1;
    EXPECT_FALSE(man.Init(tree, true));
    ASSERT_EQ(dialog.partLists.size(), 1u);
    EXPECT_EQ(dialog.partLists[0], (std::vector<MyAnsiString>{"Left", "Right"}));
    EXPECT_EQ(man.GetWizParCount(), 1);
    EXPECT_EQ(man.ADFName(), "ABC");

    // Index 1 means the second part. R.adf is found beside the composite file, and its empty list
    // gives a count of 0. The file of part L is not needed as long as nobody chooses it.
    dialog.partChoice = 1;
    ASSERT_TRUE(man.Init(tree, true));
    EXPECT_EQ(man.ADFName(), "R");
    EXPECT_EQ(man.GetWizParCount(), 0);
}

// The drive's name may be that of a composite actuator: its parts are
// offered as when the file is chosen, and a composite file that cannot be
// set up says what it is instead of opening an empty wizard.
TEST_F(FindingTest, ACompositeFileFoundByNameOffersItsParts) {
    Adf("kit/ABC.adf", "/CompositeType #1 /PartsArray [A [D /PartCaption 'Left' /ADFName 'L'] ]");
    Adf("kit/L.adf", OneEnum);
    // Even a single part is offered for choice and not taken silently.
    dialog.partChoice = 0;
    ASSERT_TRUE(Start());
    ASSERT_EQ(dialog.partLists.size(), 1u);
    EXPECT_EQ(man.ADFName(), "L");
    EXPECT_EQ(man.GetWizParCount(), 1);
    EXPECT_TRUE(prompt.Texts().empty());
}

// The last case lists a part named ABC, which leads back to the composite file itself. A part must
// be an ordinary definition, so this is refused, and the search cannot go round in circles.
TEST_F(FindingTest, ACompositeFileThatCannotBeSetUpSaysWhatItIs) {
    const struct {
        const char* Name;
        std::string Composite;
        const char* Said;
    } cases[] = {
        {"no parts", "/CompositeType #1", "is the file of a composite actuator, but it lists no parts"},
        {"empty parts", "/CompositeType #1 /PartsArray [A ]", "is the file of a composite actuator, but it lists no parts"},
        {"a composite part", "/CompositeType #1 /PartsArray [A [D /PartCaption 'Inner' /ADFName 'ABC'] ]",
         "is the file of a composite actuator, not of one of its parts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The recorded prompts are cleared for each case, so exactly one message can be expected
        // every time.
        prompt.Clear();
        const auto file = Adf("kit/ABC.adf", c.Composite);
        dialog.partChoice = 0;
        EXPECT_FALSE(Start());
        ASSERT_EQ(prompt.Texts().size(), 1u);
        EXPECT_EQ(prompt.Requests()[0].Kind, TMsgDlgType::mtError);
        EXPECT_NE(prompt.Texts()[0].find(c.Said), std::string::npos) << prompt.Texts()[0];
        // Messages for the user show the path in the platform's own notation with slashes, unlike
        // the stored form with backslashes.
        EXPECT_NE(prompt.Texts()[0].find("/kit/ABC.adf'"), std::string::npos) << "the file by its real path: "
                                                                              << prompt.Texts()[0];
        EXPECT_EQ(prompt.Texts()[0].find('\\'), std::string::npos) << prompt.Texts()[0];
        EXPECT_EQ(man.GetPageCount(), 0);
    }
}

// A file the reader stops in is named with its line; a second object after
// the first is refused, not dropped.
TEST_F(FindingTest, AFileThatIsNotOneDefinitionIsNamedWithItsLine) {
    const struct {
        const char* Name;
        std::string Text;
        const char* Said;
    } cases[] = {
        {"syntax", "[D " + AdfHead() + "\n\n/MCParameters [A { ] ]\n", "[ABC.adf, 4] Syntax error: "},
        {"two objects", "[D " + AdfHead() + OneEnum + "]\n% a comment\n[D " + AdfHead() + "]\n",
         "[ABC.adf, 4] Syntax error: only one root object is allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        files.Write("Motors/ABC.adf", c.Text);
        try {
            // An unreadable file leaves Start as an exception, unlike the refusals above, which
            // show a prompt and return false. The text must hold both the short file name with the
            // line and the folder.
            Start();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Motors"), std::string::npos) << e.what();
        }
    }
    // Comments and blanks after the one object are fine.
    files.Write("Motors/ABC.adf", "[D " + AdfHead() + OneEnum + "]\n% the end\n\n");
    EXPECT_TRUE(Start());
}

// ---- Compatibility ----------------------------------------------------------

struct CompatCase {
    // Also becomes the test's name suffix, so it may contain only letters, digits and underscores
    // and must be unique.
    const char* name;
    // The firmware version as parameters 1370 and 1371 give it. A negative main number stands for
    // a drive without parameter 1370.
    std::int64_t main, sub;
    std::string head;
    std::string message; // "" : accepted
};

class CompatTest : public WizardTest, public ::testing::WithParamInterface<CompatCase> {};

// A refusal must show exactly one error message, return false and build no items; an accepted file
// must start without any prompt.
TEST_P(CompatTest, FirmwareAndFileVersions) {
    const CompatCase& c = GetParam();
    tree.String(6220, "ABC");
    tree.Integer(1370, c.main);
    tree.Integer(1371, c.sub);
    // The parameter was just added with the negative number, so it is taken out again here; 1371
    // stays.
    if (c.main < 0)
        tree.pars.erase(1370);
    Adf("ABC.adf", OneEnum, c.head);
    EXPECT_EQ(Start(), c.message.empty());
    if (c.message.empty()) {
        EXPECT_TRUE(prompt.Texts().empty());
        return;
    }
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], c.message);
    EXPECT_EQ(prompt.Requests()[0].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(man.GetWizParCount(), 0);
}

// The file is checked for its type and version, then for the key of the drive's release.
// Sub-version 2 meets a required 2 but not a required 3. Firmware 3.9 looks for a key of release
// 3, so the one for release 4 does not help it. Main version 6, or none at all, is unknown
// whatever the keys say.
INSTANTIATE_TEST_SUITE_P(
    Versions, CompatTest,
    ::testing::Values(
        CompatCase{"Accepted", 4, 2, AdfHead(21, "/MinMCSubVersionR4 2"), ""},
        CompatCase{"Version20", 4, 2, AdfHead(20),
                   "This actuator definition file is not compatible with this program version."},
        CompatCase{"WrongType", 4, 2, "/Type 'Curve' /Version 21 /MinMCSubVersionR4 1",
                   "This actuator definition file is not compatible with this program version."},
        CompatCase{"OlderSubVersion", 4, 2, AdfHead(21, "/MinMCSubVersionR4 3"),
                   "This actuator definition file needs firmware version 4.3 or newer, the drive has version 4.2."},
        CompatCase{"ReleaseKeyMissing", 3, 9, AdfHead(21, "/MinMCSubVersionR4 1"),
                   "ADF file not compatible with Firmware Release 3.x"},
        CompatCase{"Release5", 5, 0, AdfHead(21, "/MinMCSubVersionR5 0"), ""},
        CompatCase{"UnknownMain", 6, 0, AdfHead(21, "/MinMCSubVersionR4 1"), "Unknown MC Firmware main version!"},
        CompatCase{"NoVersionParameters", -1, 0, AdfHead(), "Unknown MC Firmware main version!"}),
    [](const auto& info) { return info.param.name; });

// ---- Items ------------------------------------------------------------------

class ItemsTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        tree.String(6220, "ABC");
    }
};

// Each property is settled by itself: Len takes default 0.25 and maximum 3.0 from the file but its
// minimum 0.1 from the drive. Free has no drive parameter, so what the file leaves out stays 0.
TEST_F(ItemsTest, DoubleTakesUnitDefaultAndLimitsOfItsParameterUnlessTheFileGivesThem) {
    FakePar& force = tree.Integer(4200, 0);
    force.uuid = 7;
    force.defSI = 1.5;
    force.minSI = -2;
    force.maxSI = 10;
    FakePar& len = tree.Integer(4201, 0);
    len.minSI = 0.1;
    len.maxSI = 9;
    Adf("ABC.adf", "/MCParameters [A [D /Type 'DOUBLE' /Name 'Force' /TreeUPID 4200 ]"
                   "[D /Type 'DOUBLE' /Name 'Len' /TreeUPID 4201 /DefValue 0.25 /MaxValue 3.0 ]"
                   "[D /Type 'DOUBLE' /Name 'Free' /TreeUPID 9999 /MinValue 1.0 ] ]");
    ASSERT_TRUE(Start());
    EXPECT_EQ(D("Force").FUUID, 7);
    EXPECT_EQ(D("Force").FDefaultValue, 1.5);
    EXPECT_EQ(D("Force").FMinValue, -2);
    EXPECT_EQ(D("Force").FMaxValue, 10);
    EXPECT_EQ(D("Force").FCaption, "Par 4200"); // the drive parameter's caption
    EXPECT_EQ(D("Len").FDefaultValue, 0.25);
    EXPECT_EQ(D("Len").FMinValue, 0.1);
    EXPECT_EQ(D("Len").FMaxValue, 3.0);
    EXPECT_EQ(D("Free").FMinValue, 1.0);
    EXPECT_EQ(D("Free").FMaxValue, 0.0);
    EXPECT_EQ(D("Free").FUUID, 0);
    EXPECT_FALSE(D("Free").FFoundInTree);
}

// Two mistakes end in the same cast error: a number item on a string parameter, and a default
// written as the integer 3 where a real number such as 3.0 is needed. The sound first entry makes
// the faulty one entry 2, which checks the counting in the message.
TEST_F(ItemsTest, WrongKindOfDriveParameterOrKeyRaisesOutOfInit) {
    tree.String(4202, "text");
    // The error names the file and the entry, not only the cast.
    const std::string where =
        MyAnsiString((files.Root() / "Motors" / "ABC.adf").string()) + ": \"MCParameters\" entry 2 (\"Bad\"): ";
    Adf("ABC.adf", std::string("/MCParameters [A ") + "[D /Type 'ENUM' /Name 'Kind' /TreeUPID 4100 /ENumDef [A ] ]" + "[D /Type 'DOUBLE' /Name 'Bad' /TreeUPID 4202 ] ]");
    ExpectError([&] { Start(); }, where + "Invalid class typecast");
    Adf("ABC.adf", std::string("/MCParameters [A ") + "[D /Type 'ENUM' /Name 'Kind' /TreeUPID 4100 /ENumDef [A ] ]" + "[D /Type 'DOUBLE' /Name 'Bad' /TreeUPID 9 /DefValue 3 ] ]");
    ExpectError([&] { Start(); }, where + "Invalid class typecast");
    // A very long name is cut in the message.
    const std::string longName(300, 'N');
    // The name is cut after 60 characters and three dots are added, so the 300 letters do not bury
    // the error text.
    Adf("ABC.adf", "/MCParameters [A [D /Type 'DOUBLE' /Name '" + longName + "' /TreeUPID 4202 ] ]");
    ExpectError([&] { Start(); }, MyAnsiString((files.Root() / "Motors" / "ABC.adf").string()) + ": \"MCParameters\" entry 1 (\"" + longName.substr(0, 60) + "...\"): Invalid class typecast");
}

// Entries pair with the radio's children by value, not by position. An entry without a child is
// hidden and stays in the list, so the indexes of the others do not move.
TEST_F(ItemsTest, EnumEntriesAreMatchedAgainstTheRadioChildren) {
    for (auto [upid, kind] : {std::pair{4300, TWizTreeKind::tkRadio16}, {4301, TWizTreeKind::tkRadio32}}) {
        FakePar& r = tree.Add(upid, kind);
        r.defInt = 5;
        r.intValue = 1;
        r.children = {{1, "One"}, {3, "Three"}};
    }
    const std::string defs = "/ENumDef [A [D /Value 1 /OnSelect [A ]] [D /Value 3 /Caption 'Drei' /OnSelect [A ]]"
                             "[D /Value 5 /Caption 'Five' /OnSelect [A ]] ] /DefValueIfNotInTree 2";
    Adf("ABC.adf", "/MCParameters [A [D /Type 'ENUM' /Name 'R16' /TreeUPID 4300 " + defs + "] [D /Type 'ENUM' /Name 'R32' /TreeUPID 4301 " + defs + "] ]");
    ASSERT_TRUE(Start());
    for (const char* n : {"R16", "R32"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(E(n).GetCaptionAt(0), "One"); // from the drive's child
        EXPECT_EQ(E(n).GetCaptionAt(1), "Drei"); // the file's caption stays
        EXPECT_FALSE(E(n).GetHide(1));
        EXPECT_TRUE(E(n).GetHide(2)); // no child of value 5
    }
    // The same file entry gives different defaults: the 16-bit radio takes the file's 2 although
    // its parameter is in the tree, while the 32-bit one takes the drive's 5.
    EXPECT_EQ(E("R16").FDefaultValue, 2);
    EXPECT_EQ(E("R32").FDefaultValue, 5);
}

// The shown text is put together from the caption or keyword and the company's texts: a keyword's
// underscore becomes a blank, the prefix goes in front and the suffix behind. Looking up an index
// by text must compare this finished form, since that is what the user picks.
TEST_F(ItemsTest, EnumQueries) {
    shell.companyInfo["CaptionSuffix"] = " (R)";
    shell.companyInfo["CompanyPrefix"] = "VK ";
    Adf("ABC.adf", "/MCParameters [A [D /Type 'ENUM' /Name 'E' /TreeUPID 9 /DefValueIfNotInTree 2 /ENumDef [A "
                   "[D /Value 2 /Caption 'Two' /CaptionSuffix 0 /OnSelect [A ]]"
                   "[D /Value 3 /CaptionKeyWord 'Motor_Cooling' /ShowWithCompanyPrefix #1 /OnSelect [A ]]"
                   "[D /Value 4 /Caption 'Two (R)' /Hide #1 /OnSelect [A ]] ] ] ]");
    ASSERT_TRUE(Start());
    TWizParEnum& e = E("E");
    EXPECT_EQ(e.FDefaultValue, 2);
    EXPECT_EQ(e.GetShownText(0), "Two (R)");
    EXPECT_EQ(e.GetIndexOf("Two (R)"), 0); // the hidden entry of the same text is skipped
    EXPECT_EQ(e.GetShownText(1), "VK Motor Cooling");
    EXPECT_EQ(e.GetIndexOf("VK Motor Cooling"), 1);
    EXPECT_EQ(e.GetItemIndex(2), 0);
    // The low 32 bits of this number are 2, so a lookup that shortened the value would wrongly
    // find entry 0.
    EXPECT_EQ(e.GetItemIndex(0x100000002LL), -1);
    // An index outside the list gives an empty text or 0 and no exception.
    EXPECT_EQ(e.GetCaptionAt(7), "");
    EXPECT_EQ(e.GetValueAt(7), 0);
}

// ---- Pages and the start ------------------------------------------------------

TEST_F(ItemsTest, PagesFollowTheFileOrderAndNeedTheirParameters) {
    // Page 3 depends on Gone, which is an item but has no drive parameter, and page 4 on a name
    // that is no item at all. Both stay away, so a page needs its parameters in the drive and not
    // just in the file.
    Adf("ABC.adf", "/MCParameters [A [D /Type 'DOUBLE' /Name 'Gone' /TreeUPID 9999 ] ]"
                   "/WizardPages [A [D /PageID 5 /PageInfo [A ]] [D /PageID 0 /PageInfo [A [D /Name 'x']]]"
                   "[D /PageID 3 /VisibleIfParsExisting [A 'Gone'] ] [D /PageID 4 /VisibleIfParsExisting [A 'Nope'] ]"
                   "[D /PageID 5 /PageInfo [A ]] ]");
    ASSERT_TRUE(Start());
    ASSERT_EQ(man.GetPageCount(), 2);
    EXPECT_EQ(man.GetWizardPage(0).FPage, 5);
    EXPECT_EQ(man.GetWizardPage(0).GetPageCaption(), "Position Controller");
    EXPECT_EQ(man.GetWizardPage(1).FPage, 0);
    // Positions count the shown pages, not the file's entries, and GetInfoArray takes such a
    // position: 1 is page 0 with its single info entry.
    EXPECT_EQ(man.GetWizardPage(1).FPagePos, 1);
    EXPECT_EQ(man.GetInfoArray(1)->GetCount(), 1);
    ASSERT_EQ(man.ErrorLines().size(), 1u); // page 5 twice: shown once
    EXPECT_EQ(man.ErrorLines()[0], "page 5 is listed twice; it is shown once");
}

// The actuator's name goes to the drive from the file's name, kept as the
// file names it: a letter the drive lacks stays that letter (the write then
// refuses the text whole, as every road to a parameter does), never "?".
TEST_F(ItemsTest, TheFileNamesLettersTheDriveLacksAreKeptForTheRuleToRefuse) {
    const std::filesystem::path path =
        Adf("\xD0\x9C\xD0\xBE\xD1\x82\xD0\xBE\xD1\x80-1.adf", "/MCParameters [A [D /Type 'STRING' /Name 'ADF_Name' /TreeUPID 9 ] ]"
                                                              "/WizardPages [A [D /PageID 0 /PageInfo [A ]] ]");
    // The definition is read and passed in directly, since parameter 6220 names another file and a
    // search would not find this one.
    TRef<TSLDictionary> dict = man.ReadADFFile(path);
    ASSERT_TRUE(dict);
    man.SetInitializing(true);
    ASSERT_TRUE(man.InitWithDefinition(tree, *dict, RealPathToStored(path.stem()), false));
    const MyAnsiString kept = Utf8ToCp1252Kept("\xD0\x9C\xD0\xBE\xD1\x82\xD0\xBE\xD1\x80-1");
    EXPECT_EQ(S("ADF_Name").FTreeValue, kept);
    EXPECT_EQ(S("ADF_Name").FRuleValue, kept);
    // The kept text can still be recognised as one the drive cannot hold, which a replacement
    // character would hide.
    EXPECT_TRUE(DriveTextOfKept(kept).FLettersLacking);
}

// The page number selects an entry of a fixed table, so a number beyond it must stop the start and
// not read past the end.
TEST_F(ItemsTest, PageNumberOutsideTheTableRaises) {
    Adf("ABC.adf", "/WizardPages [A [D /PageID 21 /PageInfo [A ]] ]");
    EXPECT_THROW(Start(), Exception);
}

// A 0 in parameter 6253 marks a drive on which the wizard has not run yet. Its values are then no
// user's choice, so Plain takes the default 1 for both values. RO keeps the drive's 8 because the
// wizard cannot write it, and the actuator's name is taken from the file.
TEST_F(ItemsTest, NeverExecutedWizardStartsFromDefaultsAndNeedsTheLastPage) {
    tree.Integer(6253, 0);
    tree.Integer(4200, 7).valueSI = 7;
    tree.Integer(4201, 8).valueSI = 8;
    tree.Integer(4202, 9).valueSI = 9;
    Adf("ABC.adf", "/MCParameters [A [D /Type 'ENUM' /Name 'Wizard_Executed' /TreeUPID 6253 /DefValue 1 ]"
                   "[D /Type 'DOUBLE' /Name 'Plain' /TreeUPID 4200 /DefValue 1.0 ]"
                   "[D /Type 'DOUBLE' /Name 'RO' /TreeUPID 4201 /DefValue 1.0 /ReadOnlyPar #1 ]"
                   "[D /Type 'DOUBLE' /Name 'Auto' /TreeUPID 4202 /DefValue 1.0 /AutoDetected #1 ]"
                   "[D /Type 'STRING' /Name 'ADF_Name' /TreeUPID 9 ] ]"
                   "/WizardPages [A [D /PageID 0 /PageInfo [A ]] [D /PageID 1 /PageInfo [A ]] ]");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(man.Initializing());
    EXPECT_EQ(D("Plain").FTreeValue, 1.0);
    EXPECT_EQ(D("Plain").FRuleValue, 1.0);
    EXPECT_EQ(D("RO").FTreeValue, 8.0);
    EXPECT_EQ(D("RO").FRuleValue, 8.0);
    EXPECT_EQ(D("Auto").FTreeValue, 9.0); // online: the drive detected it
    EXPECT_EQ(S("ADF_Name").FTreeValue, "ABC");
    EXPECT_EQ(S("ADF_Name").FRuleValue, "ABC");
    // On such a first run Finish waits until the last of the two pages has been shown, so no page
    // is skipped. Going back afterwards does not lock it again.
    EXPECT_FALSE(man.GetFinishEnable());
    EXPECT_TRUE(man.GetNextEnable());
    man.SelectNextPage();
    EXPECT_FALSE(man.GetNextEnable());
    EXPECT_TRUE(man.GetFinishEnable());
    man.SelectPreviousPage();
    EXPECT_TRUE(man.GetFinishEnable()); // the last page was seen

    // Offline no drive has detected anything, so Auto falls back to the file's default.
    tree.online = false;
    ASSERT_TRUE(Start());
    EXPECT_EQ(D("Auto").FTreeValue, 1.0);
}

// The tree value keeps what the drive has, and the rule value holds the recommendation: 7 against
// 1 for Plain. StartWithTreeValue makes the drive's 8 the recommendation too. An item without a
// drive parameter has its default in place of the drive's value.
TEST_F(ItemsTest, OrdinaryStartKeepsTheDriveValues) {
    tree.Integer(4200, 7).valueSI = 7;
    tree.Integer(4201, 8).valueSI = 8;
    Adf("ABC.adf", "/MCParameters [A [D /Type 'DOUBLE' /Name 'Plain' /TreeUPID 4200 /DefValue 1.0 ]"
                   "[D /Type 'DOUBLE' /Name 'Tree' /TreeUPID 4201 /DefValue 1.0 /StartWithTreeValue #1 ]"
                   "[D /Type 'DOUBLE' /Name 'Absent' /TreeUPID 4999 /DefValue 2.0 ] ]"
                   "/WizardPages [A [D /PageID 0 /PageInfo [A ]] [D /PageID 1 /PageInfo [A ]] ]");
    ASSERT_TRUE(Start());
    EXPECT_EQ(D("Plain").FTreeValue, 7.0);
    EXPECT_EQ(D("Plain").FRuleValue, 1.0);
    EXPECT_EQ(D("Tree").FRuleValue, 8.0);
    EXPECT_EQ(D("Absent").FTreeValue, 2.0);
    EXPECT_TRUE(man.GetFinishEnable()); // an ordinary run may finish on any page
    // A page whose check fails blocks both ways on, Next and Finish, whatever kind of run it is.
    dialog.finishChecks[0] = false;
    EXPECT_FALSE(man.GetFinishEnable());
    EXPECT_FALSE(man.GetNextEnable());
}

// The sub identifier fills the upper 16 bits and the main one the lower: 3 * 65536 + 7 = 196615.
// Both parts come from the drive here, so the tree value is composed as well as the rule value.
TEST_F(ItemsTest, SliderCombinesItsTwoIdentifiers) {
    tree.Add(6254, TWizTreeKind::tkInteger);
    tree.Integer(4400, 3);
    tree.Integer(4401, 7);
    Adf("ABC.adf", "/MCParameters [A [D /Type 'ENUM' /Name 'Slider' /TreeUPID 6254 ]"
                   "[D /Type 'ENUM' /Name 'Slider_SubID' /TreeUPID 4400 /StartWithTreeValue #1 ]"
                   "[D /Type 'ENUM' /Name 'Slider_MainID' /TreeUPID 4401 /StartWithTreeValue #1 ] ]");
    ASSERT_TRUE(Start());
    EXPECT_EQ(E("Slider").FRuleValue, 196615);
    EXPECT_EQ(E("Slider").FTreeValue, 196615);
}

// Identifiers the drive does not hold give no drive value: the slider the drive
// has stays its actual value, so the check list shows the change and "keep
// actual value" really keeps it. A new actuator composes both values alike.
TEST_F(ItemsTest, SliderKeepsTheDrivesValueWhenItsPartsAreNotInTheTree) {
    // The drive holds 3 and 8, the file's defaults give 3 and 7. The difference lies in the lower
    // half alone and must still reach the change list.
    tree.Add(6254, TWizTreeKind::tkInteger).intValue = 0x30008;
    const auto file = Adf("ABC.adf", "/MCParameters [A [D /Type 'ENUM' /Name 'Slider' /TreeUPID 6254 ]"
                                     "[D /Type 'ENUM' /Name 'Slider_SubID' /TreeUPID 0 /DefValueIfNotInTree 3 ]"
                                     "[D /Type 'ENUM' /Name 'Slider_MainID' /TreeUPID 0 /DefValueIfNotInTree 7 ] ]");
    ASSERT_TRUE(Start());
    EXPECT_EQ(E("Slider").FRuleValue, 0x30007);
    EXPECT_EQ(E("Slider").FTreeValue, 0x30008);
    man.BuildChangesList();
    ASSERT_EQ(man.GetChangedWizParCount(), 1);
    EXPECT_EQ(&man.GetChangedWizParAtIndex(0), &E("Slider"));

    // The same file is chosen again through the dialog, so the changed tree value comes from the
    // kind of start and not from other content.
    shell.openDialogAnswer = file.string();
    ASSERT_TRUE(Start(true)); // actuator change: the file's choice
    EXPECT_EQ(E("Slider").FRuleValue, 0x30007);
    EXPECT_EQ(E("Slider").FTreeValue, 0x30007);
}

// With no parts to compose from, the drive's 11 stays and one error line names the absent item;
// the start itself succeeds.
TEST_F(ItemsTest, SliderWithoutItsPartsIsReported) {
    tree.Add(6254, TWizTreeKind::tkInteger).intValue = 11;
    Adf("ABC.adf", "/MCParameters [A [D /Type 'ENUM' /Name 'Slider' /TreeUPID 6254 ] ]");
    ASSERT_TRUE(Start());
    EXPECT_EQ(E("Slider").FTreeValue, 11);
    ASSERT_EQ(man.ErrorLines().size(), 1u);
    EXPECT_NE(man.ErrorLines()[0].find("Slider_MainID"), std::string::npos);
}

// Names are compared without regard to case, and a second registration under a known name neither
// fails nor replaces the first, so "Enum" still gives the enumeration class. A fresh manager knows
// no classes until RegisterWizardClasses has run.
TEST_F(ItemsTest, RegistryKeepsDoubledNamesAndFindsTheFirst) {
    TMotWizManager m;
    EXPECT_FALSE(m.WizParClassExists("ENUM"));
    RegisterWizardClasses(m);
    m.RegisterWizParClass("enum", &WizParClass<TWizParDouble>);
    EXPECT_EQ(m.GetWizParClass("Enum"), &WizParClass<TWizParEnum>);
    EXPECT_EQ(m.GetWizValClass("integer"), &WizValClass<TWizValInteger>);
    // The exact number makes a procedure that is added or lost show up here, so it has to be
    // adjusted together with the registration.
    EXPECT_EQ(m.GetProcedureCount(), 38);
}

} // namespace
} // namespace vo::test
