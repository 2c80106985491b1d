// The motor wizard on the simulated drive vx41 over a pseudo-terminal: the
// definition file found by the drive's actuator name, the values read from
// the drive, and the writing pass (stop first, one batch, refusals
// reported).
#include <gtest/gtest.h>

#include <algorithm>

#include "motorwizard/FinishCheck.h"
#include "motorwizard/MotWizMan.h"
#include "comm/ServActr.h"
#include "motorwizard/WizSrvTree.h"
#include "parameters/ParSrv.h"
#include "platform/Cp1252.h"
#include "tests/motorwizard/WizFakes.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

class WizDriveTest : public ParLoginTestBase {
protected:
    void SetUp() override {
        ParLoginTestBase::SetUp();
        LoadLanguageTexts();
        RegisterWizardClasses(man);
        man.SetMotorsFolder(DataPath("Motors"));
        man.SetDialog(&dialog);
    }
    void TearDown() override {
        man.SetDialog(nullptr);
        man.ReleaseTree();
        ParLoginTestBase::TearDown();
    }
    TDevice& Login() {
        Attach("vx41.drive");
        TDevice& d = NewDevice();
        EXPECT_TRUE(Start(d));
        std::string frames;
        for (const auto& f : FramesIn()) frames += f + "\n";
        for (const auto& f : Runner->Transcript().Frames(SimDirection::Out)) frames += "out " + SimToHex(f) + "\n";
        EXPECT_EQ(d.State(), dstStarted) << frames;
        return d;
    }

    FakeDialog dialog;
    TMotWizManager man;
};

TEST_F(WizDriveTest, TheDrivesActuatorNameFindsItsFile) {
    TDevice& d = Login();
    man.SetInitializing(true);
    ASSERT_TRUE(man.Init(d, false));
    EXPECT_TRUE(Prompt.Texts().empty());
    EXPECT_EQ(man.ADFName(), "LM-1205");
    EXPECT_TRUE(man.LastPageVisited()); // an ordinary start may finish on any page
    // The drive keeps its values; the file recommends its own.
    auto& stroke = dynamic_cast<TWizParDouble&>(*man.GetWizParWithName("Maximal_Stroke"));
    EXPECT_DOUBLE_EQ(stroke.FTreeValue, 0.1);
    auto& peak = dynamic_cast<TWizParDouble&>(*man.GetWizParWithName("Peak_Current"));
    EXPECT_DOUBLE_EQ(peak.FTreeValue, 2.0);
    EXPECT_DOUBLE_EQ(peak.FRuleValue, 2.5);
}

// The frames of the writing pass: parameter writes and the stop.
std::vector<std::string> WriteFrames(const std::vector<std::string>& Frames) {
    std::vector<std::string> out;
    for (const std::string& f : Frames)
        if (f.rfind("89 ", 0) == 0 || f == "21")
            out.push_back(f);
    return out;
}

class WizWriteTest : public WizDriveTest {
protected:
    void SetUp() override {
        WizDriveTest::SetUp();
        device = &Login();
        shell.openDialogAnswer = DataPath("Motors/Linear/LM-1205.adf");
        ASSERT_TRUE(man.Init(*device, true));
    }
    TWizParDouble& D(const char* n) { return dynamic_cast<TWizParDouble&>(*man.GetWizParWithName(n)); }
    bool WaitClosed() {
        return RunUntil([&] { return dialog.closed > 0; }, vo::test::HangLimit);
    }

    TestShell shell;
    TDevice* device = nullptr;
};

TEST_F(WizWriteTest, ValuesComeFromTheDriveAndTheFile) {
    EXPECT_EQ(man.ADFName(), "LM-1205");
    EXPECT_EQ(man.GetPageCount(), 9);
    EXPECT_DOUBLE_EQ(D("Hall_Offset").FTreeValue, 30); // read-only: the drive's value
    EXPECT_DOUBLE_EQ(D("Hall_Offset").FRuleValue, 30);
    EXPECT_DOUBLE_EQ(D("Maximal_Stroke").FMaxValue, 0.5);
    // A new actuator's stroke follows from its slider (S 12x150: 150 mm
    // active length less three pole pitches of 12 mm).
    EXPECT_NEAR(D("Maximal_Stroke").FTreeValue, 0.114, 1e-12);
    EXPECT_EQ(D("Maximal_Stroke").FUUID, 2);
    auto& slider = dynamic_cast<TWizParEnum&>(*man.GetWizParWithName("Slider"));
    EXPECT_EQ(slider.FRuleValue, 3 * 65536 + 7);
    EXPECT_FALSE(man.GetWizParWithName("Spare")->FFoundInTree);
    EXPECT_EQ(dynamic_cast<TWizParString&>(*man.GetWizParWithName("Motor_Name")).FTreeValue, "LM-1205");
    auto& kind = dynamic_cast<TWizParEnum&>(*man.GetWizParWithName("Motor_Kind"));
    EXPECT_EQ(kind.GetCaptionAt(0), "Linear Motor"); // the radio child's caption
    EXPECT_TRUE(kind.GetHide(2)); // the drive has no kind 4
}

TEST_F(WizWriteTest, RunningDriveIsStoppedThenOneBatchIsWritten) {
    TScopedTimeOverride slow(MotWizStopTimeout, 30000);
    D("Maximal_Stroke").FTreeValue = 0.1234567; // written as the unit's 123457 steps
    D("Peak_Current").FRuleValue = D("Peak_Current").FTreeValue + 0.0004; // below one step of 1 mA
    D("Hall_Offset").FRuleValue = 45;
    man.BuildChangesList();
    std::vector<MyAnsiString> listed;
    for (int i = 0; i < man.GetChangedWizParCount(); ++i) listed.push_back(man.GetChangedWizParAtIndex(i).FName);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Peak_Current"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Hall_Offset"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Spare"), 0);

    // A drive that refuses the pole pitch (one whose motor data are locked).
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        D.FindParameter(0x1070)->writable = false;
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(*device).GetRunning(); }, vo::test::HangLimit));
    const std::size_t before = FramesIn().size();
    man.Finish();
    ASSERT_TRUE(WaitClosed());
    std::vector<std::string> frames = FramesIn();
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(before));
    const std::vector<std::string> writes = WriteFrames(frames);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), "21");
    // In list order, each once; the read-only (Hall Offset, 106Fh) and the
    // absent parameter (Spare, 10C3h) are not written.
    std::vector<std::string> written;
    for (std::size_t i = 1; i < writes.size(); ++i) written.push_back(writes[i].substr(6, 5));
    const std::vector<std::string> upids = {"6D 18", "6E 18", "68 10", "69 10", "6A 10", "6B 10", "6C 10", "6E 10", "70 10"};
    auto at = written.begin();
    for (const std::string& u : upids) {
        at = std::find(at, written.end(), u);
        ASSERT_NE(at, written.end()) << u << " missing or out of order";
    }
    for (const std::string& u : written) EXPECT_EQ(std::count(written.begin(), written.end(), u), 1) << u;
    EXPECT_EQ(std::count(written.begin(), written.end(), "6F 10"), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), "C3 10"), 0);
    EXPECT_NE(std::find(writes.begin(), writes.end(), "89 02 68 10 41 E2 01 00"), writes.end());
    // Texts go as blocks: the file name in use and the motor name.
    EXPECT_EQ(CountFrames("16 02 4C 18 4C 4D 2D 31 32 30 35 00"), 1u);
    EXPECT_EQ(CountFrames("16 02 72 10 4C 4D 2D 31 32 30 35 00"), 1u);
    // The drive refuses the pole pitch: reported before the dialog closes.
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_NE(Prompt.Texts()[0].find("Pole Pitch"), std::string::npos);
    EXPECT_EQ(man.WorkState(), TWizWorkState::wsReady);
}

TEST_F(WizWriteTest, StopThatIsNeverDoneWritesNothing) {
    TScopedTimeOverride fast(MotWizStopTimeout, 300);
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        D.SetStopIgnored(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(*device).GetRunning(); }, vo::test::HangLimit));
    man.Finish();
    ASSERT_TRUE(RunUntil([&] { return !Prompt.Texts().empty(); }, vo::test::HangLimit));
    EXPECT_NE(Prompt.Texts()[0].find("Nothing was written"), std::string::npos);
    EXPECT_EQ(man.WorkState(), TWizWorkState::wsReady);
    EXPECT_EQ(dialog.closed, 0);
    EXPECT_EQ(dialog.busy.back(), false);
    EXPECT_EQ(CountFrames("21"), 1u);
    for (const std::string& f : FramesIn()) EXPECT_NE(f.rfind("89 ", 0), 0u) << f;
}

// A failed write of the batch is told by what became of it: a lost
// connection and a cancelled stop question sent nothing and are no refusal
// of the drive; only the drive's own answers are.
TEST(WizardWriteFailureText, SaysWhatBecameOfTheWrite) {
    const struct {
        std::uint8_t result;
        const char* text;
    } cases[] = {
        {0xB4, "the connection to the drive is lost: nothing was sent (B4h)"},
        {0xB5, "the firmware runs and was not stopped: nothing was written (B5h)"},
        {0xC2, "the drive refused the request (wrong length or contents) (C2h)"},
        {0xC8, "refused by the drive: the drive does not let this parameter be written (C8h)"},
        {0xB2, "no answer from the drive, the value is unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(WizardWriteFailureText(c.result), c.text) << std::hex << int(c.result);
}

// A write that found another value in the drive (BAh) is no refusal: the
// wizard says it was not sent again, with both values as the parameter view
// shows them and the one cause the server gave, once.
TEST_F(WizWriteTest, AWriteHoldingAnotherValueIsToldAsNoRefusal) {
    TParameter* p = Params(*device).FindParameterWithDeviceUPID(0x1000);
    ASSERT_NE(p, nullptr);
    const MyAnsiString why = "another writer or the drive itself set it";
    const MyAnsiString text = WizardWriteFailureText(
        TParameterFailure{p, OvraResHeldOther, {}, MyAnsiString("\x5C\x11", 2), MyAnsiString("\xAE\x08", 2), why});
    EXPECT_EQ(text.rfind("not sent again: the drive holds ", 0), 0u) << text;
    EXPECT_NE(text.find(", not the value written ("), std::string::npos) << text;
    EXPECT_NE(text.find("; " + why + " (BAh)"), std::string::npos) << text;
    EXPECT_EQ(text.find("115C"), std::string::npos) << "in the view's units: " << text;
    EXPECT_EQ(text.find("refused"), std::string::npos) << text;
    EXPECT_EQ(text.find("the drive holds"), text.rfind("the drive holds")) << text;
}

// The writing pass on the drive: a refusal reaches the user's message in
// those words; a lost connection writes nothing and says so.
TEST_F(WizWriteTest, FailedWritesAreToldByWhatHappened) {
    D("Hall_Offset").FRuleValue = 45;
    Runner->Faults().Add("cmd=89 upid=1070 status=C2");
    // Another drive in the project: the box names the drive written.
    TDevice& other = Manager->CreateDevice("BOX9", "VelkorOnline");
    man.Finish();
    ASSERT_TRUE(WaitClosed());
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    const MyAnsiString refused = Prompt.Texts()[0];
    EXPECT_EQ(refused.rfind(DriveNameAndPlace(*device) + ": These parameters were not written to the drive:", 0), 0u)
        << refused;
    Manager->DestroyDevice(other);
    EXPECT_NE(refused.find("\"Pole Pitch\" (UPID 1070h): the drive refused the request (wrong length or contents) (C2h)"),
              std::string::npos)
        << refused;

    // The connection lost before the pass: nothing is sent, nothing is "refused".
    dialog.closed = 0;
    Prompt.Clear();
    ASSERT_TRUE(man.Init(*device, true));
    Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(RunUntil([&] { return device->DeviceType() == dtConnectionLost; }, vo::test::HangLimit));
    const std::size_t before = FramesIn().size();
    man.Finish();
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "The connection to the drive is lost: nothing was written. Finish the wizard again "
                                 "once the drive answers.");
    EXPECT_EQ(dialog.closed, 0);
    const std::vector<std::string> frames = FramesIn();
    for (std::size_t i = before; i < frames.size(); ++i) EXPECT_NE(frames[i].rfind("89 ", 0), 0u) << frames[i];
}

// The check list shows what the drive holds as the parameter view shows it:
// its motor name's bytes 81 D0 B6 78 are code page 1252's characters
// (U+0081, "Ð", "¶", "x"), never a letter joined from them ("жx"), and Yes
// without a change writes the same bytes back.
TEST_F(WizDriveTest, TheCheckListShowsTheDrivesBytesAsTheParameterViewDoes) {
    Attach("vx41.drive");
    const SimBytes held = SimHex("81 D0 B6 78 00 00 00 00 00 00 00 00 00 00 00 00");
    Runner->WithDrive([&](SimDrive& D) {
        D.FindParameter(0x1072)->ram = D.FindParameter(0x1072)->rom = held;
        return 0;
    });
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    man.SetInitializing(true);
    ASSERT_TRUE(man.Init(d, false));
    auto& name = dynamic_cast<TWizParString&>(*man.GetWizParWithName("Motor_Name"));
    EXPECT_EQ(name.FTreeValue, KeptFormOfBytes(MyAnsiString("\x81\xD0\xB6x", 4)));
    name.FRuleValue = "LM-1205"; // the wizard's recommendation differs
    man.BuildChangesList();
    TFinishCheck check;
    check.Init(man);
    const TFinishCheckRow* row = nullptr;
    std::string listed;
    for (const TFinishCheckRow& r : check.Rows()) {
        listed += std::string(r.Caption) + "=" + std::string(r.ActualValue) + "; ";
        if (r.Caption == "Motor Name")
            row = &r;
    }
    ASSERT_NE(row, nullptr) << listed;
    const MyAnsiString bytes("\x81\xD0\xB6x", 4);
    EXPECT_EQ(row->ActualValue, KeptFormOfBytes(bytes));
    EXPECT_EQ(Cp1252ToUtf8(row->ActualValue), "\u0081\u00D0\u00B6x");
    EXPECT_EQ(row->WizardValue, "LM-1205");
}

} // namespace
} // namespace vo::test
