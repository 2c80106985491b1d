// The creation dialog's page flow: pages, buttons and captions for a new,
// an edited and a joined curve, the generator rows, the length the generator
// check gets, and the refusals.
#include "curves/WizardFlow.h"

#include "curves/CurInit.h"
#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "kernel/AnsiText.h"
#include "kernel/ModTree.h"
#include "storagelib/SL20Dic.h"
#include "tests/curves/CurveTestUtil.h"
#include "tests/support/ExpectError.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"

#include <map>

namespace vo {
namespace {

using enum TWizardPage;

// Steps TWizardFlow through its pages without any widget and compares the page, captions, rows and
// prompts after each step. A test makes a flow, sets its mode and callbacks, calls InitWithCurve,
// then walks with Next and Back; Next returns true once the flow is finished and false while a
// page remains or a check refuses. The fixture supplies the curve manager, the units and a
// scripted prompt that records messages. Accepted values reach a real TCurve through InitCurve,
// and a second flow can read them back from it.
class WizardFlowTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Models = std::make_unique<TModelManager>();
        InitCurveManager();
    }
    void TearDown() override {
        // Pooled objects are released while the model manager still exists; the base class ends
        // the scheduler last.
        PurgeAutoReleasePool();
        Models.reset();
        MainSchedulerFixture::TearDown();
    }
    // A Proposal of 0 leaves the key out instead of storing 0, so the flow uses its own default of
    // 501.
    TRef<TSLDictionary> Info(int Proposal) {
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        if (Proposal > 0) d->SetIntWithName("ProposalCurveLength", Proposal);
        return d;
    }
    // The page, its caption, the Next caption and whether Back works.
    static std::string State(const TWizardFlow& F) {
        // The number is the enum's own value, so the expected strings also fix the page order: 0
        // type, 1 settings, 2 calculated data, 3 set points.
        return std::to_string(static_cast<int>(F.GetPage())) + " " + F.GetCaption() + " / " + F.GetNextCaption() +
            (F.GetBackEnabled() ? " / back" : "");
    }
    test::TScriptedPromptScope Prompt;
    test::TArchiveStorage Storage;
    test::TSampleUnits Units;
    // Held by pointer so that it is made after the base SetUp and destroyed before the base
    // TearDown; a plain member would outlive both.
    std::unique_ptr<TModelManager> Models;
};

// A new curve is proposed a free ID and a free name: taking the proposals
// never runs into "already used", however many curves exist.
TEST_F(WizardFlowTest, NewCurveIsProposedAFreeIDAndName) {
    TRef<TSLDictionary> info = Info(0);
    // IDs 1, 2 and 4 are taken, so 3 is the lowest free one. "time curve 2" blocks "Time Curve 2"
    // because names are compared without case, which leaves "Time Curve 3".
    const std::map<std::int32_t, MyAnsiString> curves = {{1, "Time Curve"}, {2, "time curve 2"}, {4, "Lift"}};
    TWizardFlow f;
    f.SetIsNewCurve(true);
    // An empty name is the answer for a free ID.
    f.CurveWithID = [&](std::int32_t ID) {
        auto it = curves.find(ID);
        return it == curves.end() ? MyAnsiString() : it->second;
    };
    f.CurveNameUsed = [&](const MyAnsiString& Name) {
        for (const auto& [id, name] : curves)
            if (ansi::SameText(name, Name)) return true;
        return false;
    };
    // The callbacks must be set before this call, since the proposals are already chosen when it
    // returns.
    f.InitWithCurve(nullptr, &Units, info.Get());
    EXPECT_EQ(f.GetCurveID(), 3);
    EXPECT_EQ(f.GetCurveName(), "Time Curve 3");
    EXPECT_FALSE(f.Next());
    // This step leaves the settings page, where name and ID are checked; a taken proposal would
    // show up as a prompt.
    EXPECT_FALSE(f.Next());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Prompt.Texts().empty()) << Prompt.Texts().front();
    // Without other curves: ID 1 and the type's own name.
    TWizardFlow g;
    g.SetIsNewCurve(true);
    g.CurveWithID = [](std::int32_t) { return MyAnsiString(); };
    g.CurveNameUsed = [](const MyAnsiString&) { return false; };
    g.InitWithCurve(nullptr, &Units, info.Get());
    EXPECT_EQ(g.GetCurveID(), 1);
    EXPECT_EQ(g.GetCurveName(), "Time Curve");
}

TEST_F(WizardFlowTest, NewCurveWithAGeneratorAndManually) {
    TRef<TSLDictionary> info = Info(1001);
    TWizardFlow f;
    f.SetIsNewCurve(true);
    f.InitWithCurve(nullptr, &Units, info.Get());
    EXPECT_EQ(State(f), "0 Curve Type Selection / Next >");
    EXPECT_EQ(f.GetCurveTypeIndex(), 0);
    EXPECT_EQ(f.GetXDimCaption(), "Time");
    EXPECT_EQ(f.GetCurveName(), "Time Curve");
    EXPECT_FALSE(f.Next());
    EXPECT_EQ(State(f), "1 Curve Settings / Next > / back");
    // The sine has three parameters: rows 1 to 3 shown, with their units.
    EXPECT_TRUE(f.GetParRow(2).Visible);
    // Rows count from 0: index 2 is the third parameter, index 3 the first unused row.
    EXPECT_FALSE(f.GetParRow(3).Visible);
    EXPECT_EQ(f.GetParRow(0).Caption, "Curve Length:");
    EXPECT_FALSE(f.GetFileControlsVisible());
    EXPECT_FALSE(f.Next());
    EXPECT_EQ(State(f), "2 Calculated Curve Data / Next > / back");
    EXPECT_EQ(f.GetProposalText(), "The proposed number of setpoints is 501.");
    EXPECT_EQ(f.GetNoOfSetPoints(), 501);
    EXPECT_TRUE(f.GetInfoRow(0).Visible);
    EXPECT_FALSE(f.Next());
    EXPECT_EQ(State(f), "3 Number of Setpoints / Finish / back");
    f.Back();
    EXPECT_EQ(State(f), "2 Calculated Curve Data / Next > / back");
    // Goes from page 2 to page 3 again; the Next after it finishes and returns true.
    f.Next();
    EXPECT_TRUE(f.Next());
    EXPECT_EQ(f.GetActualWizard()->WizardCaption(), "Sine");

    // The manual generator finishes on the settings page.
    TWizardFlow m;
    m.SetIsNewCurve(true);
    m.InitWithCurve(nullptr, &Units, info.Get());
    m.Next();
    // The index is the position in the generator list; the caption check below catches a changed
    // order.
    m.SelectWizard(6);
    EXPECT_EQ(m.GetActualWizard()->WizardCaption(), "Manual");
    EXPECT_EQ(State(m), "1 Curve Settings / Finish / back");
    m.Back();
    EXPECT_EQ(State(m), "0 Curve Type Selection / Next >");
}

// The generator check gets "ProposalCurveLength", else 501: a 2 s sine at
// one point per millisecond proposes what that length allows.
TEST_F(WizardFlowTest, TheCheckGetsTheDrivesProposalLength) {
    for (int length : {1001, 0}) {
        TRef<TSLDictionary> info = Info(length);
        TWizardFlow f;
        f.SetIsNewCurve(true);
        f.InitWithCurve(nullptr, &Units, info.Get());
        EXPECT_EQ(f.GetProposalLength(), length ? 1001 : 501);
        f.Next();
        // Row 0 is the curve length. At one point per millisecond 2 s would need 2001 points, more
        // than either limit, so the result is the limit itself: 1001 or 501.
        f.SetParText(0, "2");
        f.Next();
        EXPECT_EQ(f.GetNoOfSetPoints(), length ? 1001 : 501);
    }
}

TEST_F(WizardFlowTest, EditAndJoinStartOnTheSettings) {
    TRef<TSLDictionary> info = Info(1001);
    TWizardFlow n;
    n.SetIsNewCurve(true);
    n.InitWithCurve(nullptr, &Units, info.Get());
    // Differs from the proposed ID, so finding 7 in the edit flow below shows that it was read
    // from the curve.
    n.SetCurveID(7);
    n.Next();
    n.Next();
    // From page 2 the first Next reaches page 3 and returns false, and the second finishes with
    // true.
    ASSERT_TRUE(n.Next() || n.Next());
    TCurve c(Models.get());
    c.SetUnits(&Units);
    c.SetDataTypeSize(4);
    c.SetName("Sine");
    c.InitCurve(*n.GetActualWizard(), n.GetCurveID(), n.GetNoOfSetPoints(), n.GetXYDimCode(), n.GetXDimUUID(),
                n.GetYDimUUID(), true);

    TWizardFlow e;
    e.SetCurveIDLimit(16);
    e.InitWithCurve(&c, &Units, info.Get());
    EXPECT_EQ(State(e), "1 Curve Settings / Next >");
    EXPECT_FALSE(e.GetWizardListEnabled());
    EXPECT_EQ(e.GetCurveIDLabel(), "Curve ID (1..16)");
    EXPECT_EQ(e.GetCurveID(), 7);
    EXPECT_EQ(e.GetCurveName(), "Sine");
    // The parameter texts come back from the curve, equal to those it was created with.
    EXPECT_EQ(e.GetParRow(0).Text, n.GetParRow(0).Text);
    e.Back();
    EXPECT_EQ(e.GetPage(), wpSettings) << "no way back to the type";
    e.Next();
    EXPECT_EQ(e.GetPage(), wpInfo);

    TWizardFlow j;
    j.SetIsJoinCurve(true);
    TCurve joined(Models.get());
    joined.SetUnits(&Units);
    // The 1234 points given here become the proposal.
    joined.InitJoinCurve(c, 1234, 1.0);
    j.InitWithCurve(&joined, &Units, info.Get());
    EXPECT_EQ(State(j), "1 Curve Settings / Next >");
    EXPECT_EQ(j.GetProposalText(), "The proposed number of setpoints is 1234.");
    j.Next();
    // A joined curve skips the calculated data: Next goes from page 1 to 3 and Back from 3 to 1.
    EXPECT_EQ(State(j), "3 Number of Setpoints / Finish / back");
    j.Back();
    EXPECT_EQ(j.GetPage(), wpSettings);
}

TEST_F(WizardFlowTest, RefusalsAndLimits) {
    TWizardFlow f;
    f.SetIsNewCurve(true);
    // No dictionary at all is accepted too.
    f.InitWithCurve(nullptr, &Units, nullptr);
    f.Next();
    f.SelectWizard(5);
    EXPECT_TRUE(f.GetFileControlsVisible());
    EXPECT_FALSE(f.Next());
    EXPECT_EQ(Prompt.Texts().back(), "Choose an existing file or change the wizard type!");
    EXPECT_EQ(f.GetPage(), wpSettings);
    // The setters move a value to the nearest limit instead of refusing it: 1 becomes 2 and 20000
    // becomes 16001.
    f.SetNoOfSetPoints(1);
    EXPECT_EQ(f.GetNoOfSetPoints(), 2);
    f.SetNoOfSetPoints(20000);
    EXPECT_EQ(f.GetNoOfSetPoints(), 16001);
    f.SetCurveID(0);
    EXPECT_EQ(f.GetCurveID(), 1);
    f.SetCurveID(101);
    // The ID stays at 100 from here on, which is why the message in the table below names it.
    EXPECT_EQ(f.GetCurveID(), 100);
    f.SetCurveName("A name longer than twenty-one");
    // Cut after 21 characters.
    EXPECT_EQ(f.GetCurveName(), "A name longer than tw");

    // The settings page is left only with a name and an ID of its own.
    f.SelectWizard(0);
    // UsedBy is what CurveWithID answers, empty for a free ID. The last row has a valid name, so
    // just the ID can be refused.
    const struct {
        const char* Name;
        const char* UsedBy;
        const char* Said;
    } cases[] = {
        {"", "", "Please enter a name for the curve!"},
        {"  ", "", "Please enter a name for the curve!"},
        {"Lift", "Lower", "The curve ID 100 is already used by the curve \"Lower\"! Please choose another ID."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        f.SetCurveName(c.Name);
        f.CurveWithID = [&c](std::int32_t) { return MyAnsiString(c.UsedBy); };
        Prompt.Clear();
        EXPECT_FALSE(f.Next());
        EXPECT_EQ(f.GetPage(), wpSettings);
        ASSERT_EQ(Prompt.Texts().size(), 1u);
        EXPECT_EQ(Prompt.Texts()[0], c.Said);
    }
    // Name "Lift" and ID 100 stay as they were; freeing the ID is enough to let Next through.
    f.CurveWithID = [](std::int32_t) { return MyAnsiString(); };
    Prompt.Clear();
    f.Next();
    EXPECT_EQ(f.GetPage(), wpInfo);
    EXPECT_TRUE(Prompt.Texts().empty());

    TCurve stranger(Models.get());
    stranger.SetObjType(1 * 256 + 3);
    stranger.SetWizardType(99 * 256 + 1);
    TWizardFlow e;
    // This refusal is an exception from InitWithCurve, not a prompt as in Next.
    test::ExpectError<Exception>([&] { e.InitWithCurve(&stranger, &Units, nullptr); },
                                 "Properties missing! The curve was not created by Velkor-Ovra!");
}

} // namespace
} // namespace vo
