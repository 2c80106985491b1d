// The parameter service without a drive: the tree from "ParameterArray"
// records, the client protocol's checks, discarding, the pass of a device
// without a connection, and the look-ups on the finished tree.
#include "parameters/ParSrv.h"

#include "kernel/CsServices.h"
#include "kernel/PropList.h"
#include "kernel/ShellServices.h"
#include "parameters/ParInit.h"
#include "parameters/PtInt.h"
#include "storagelib/SL20Dic.h"
#include "tests/parameters/ParTestUtil.h"
#include "tests/support/ExpectError.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <set>

namespace vo {
namespace {

// Checks the parameter service on trees made from short record texts. Dir and Int write the
// records, Load has the service build and index a tree from them, and AsClient runs a test's calls
// while its client is the provider's current one, as the service's protocol checks demand. A pass
// goes from a prepare call over queued nodes to an execute or a discard, and the tests expect
// stReady again afterwards. Defined and Notified carry state between the helpers: type definitions
// already written and notifications received.
class ParameterServiceTest : public test::ParameterFixture {
protected:
    // The program's registry outlives a single test, so a later test in the same run finds the
    // classes already registered. UInt16 stands for the whole set in this check.
    void SetUp() override {
        ParameterFixture::SetUp();
        // The service builds its nodes through the program's registry.
        if (!ParameterManager().ParameterClassExists("UInt16"))
            RegisterParameterClasses(ParameterManager());
    }

    // A module description holding the records.
    static TRef<TSLObject> Module(const MyAnsiString& Records) { return SLDecodeString("[D /ParameterArray " + Records + " ]"); }
    // The first record of a type in a description carries its definition,
    // later ones refer to it.
    MyAnsiString Def(const MyAnsiString& Type, const MyAnsiString& Definition) {
        // insert reports true just for a type not yet in the set. The first Int record thus
        // carries the full definition and the next one starts with "@UInt16", so records must be
        // composed in the order in which they stand in the text.
        return Defined.insert(Type).second ? Definition : "@" + Type;
    }
    // The values follow the order of the definition's keys: Dir(65537, 2, "B") gives the row 65537
    // 2 'B' 85 0 ''.
    MyAnsiString Dir(int Upid, int Level, const char* Caption) {
        return "[R " + Def("Directory", "[D:Directory /UPID 65535 /Level 1 /Caption '' /Permission 85 /AddrUsage 0 /UseVFlag '' ]") + " [A " +
            std::to_string(Upid) + " " + std::to_string(Level) + " '" + Caption + "' 85 0 '' ] ]";
    }
    // Upid is written twice, as master and as device UPID, so both look-ups find the node under
    // one number. Int(300, 2, "C", 42) gives the row 300 300 2 'C' 255 15 '' 0 0 65535 42, with
    // the default last.
    MyAnsiString Int(int Upid, int Level, const char* Caption, int Default = 7, int AddrUsage = 15) {
        return "[R " +
            Def("UInt16", "[D:UInt16 /UPID 0 /DEVICE_UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 /UseVFlag ''"
                          " /UUID 0 /MinValue 0 /MaxValue 65535 /DefValue 0 ]") +
            " [A " +
            std::to_string(Upid) + " " + std::to_string(Upid) + " " + std::to_string(Level) + " '" + Caption + "' 255 " +
            std::to_string(AddrUsage) + " '' 0 0 65535 " + std::to_string(Default) + " ] ]";
    }
    // The records as an array (braces keep their order of evaluation).
    static MyAnsiString Arr(std::initializer_list<MyAnsiString> Records) {
        MyAnsiString out = "[A";
        for (const MyAnsiString& r : Records) out += " " + r;
        return out + " ]";
    }
    void Load(const MyAnsiString& Records) {
        // Records is already composed when this runs, so clearing affects the next description,
        // whose first records must carry their definitions again.
        Defined.clear();
        TRef<TSLObject> m = Module(Records);
        Service().AddTree("T");
        Service().LoadParameters(*dynamic_cast<TSLDictionary*>(m.Get()));
        Service().IndexParameters();
    }

    // Runs Body as the provider's current client.
    void AsClient(const std::function<void(TServiceClient&)>& Body) {
        // Client, flag and Body are captured by reference. This is sound because the function
        // waits for the callback and disconnects the client before its locals go.
        TServiceClient client;
        bool done = false;
        client.SetOnExecute([&](TServiceClient& C) {
            Body(C);
            done = true;
            // A pass started by Body may already have moved the provider on from this client.
            // Releasing is left for bodies that end with the client still current and executing,
            // for example after a discard.
            if (Service().Provider().CurrentClient() == &C && Service().Provider().Status() == psExecClient)
                C.Release();
        });
        client.SetOnNotify([&](TObject*) { ++Notified; });
        client.Connect(Service().Provider());
        client.Request();
        ASSERT_TRUE(RunUntil([&] { return done; }));
        client.Disconnect();
    }

    // Counts over all AsClient calls of one test; a new fixture object per test starts it at 0
    // again.
    int Notified = 0;
    std::set<MyAnsiString> Defined;
};

// The levels run 1, 2, 3, 2, 1. Record 301 climbs from C back to A and becomes the sibling after
// B, and 65538 climbs to the root. The class count of 2 comes from the level-1 directories A and
// R2; B is a directory too but lies deeper.
TEST_F(ParameterServiceTest, LevelsPlaceTheRecords) {
    Load(Arr({Dir(65536, 1, "A"), Dir(65537, 2, "B"), Int(300, 3, "C"), Int(301, 2, "A2"), Dir(65538, 1, "R2")}));
    TParameterService& s = Service();
    TParameter* a = s.FindParameter(65536);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Parent(), &s.TreeRoot());
    EXPECT_EQ(s.FindParameter(65537)->Parent(), a);
    EXPECT_EQ(s.FindParameter(300)->Parent(), s.FindParameter(65537));
    EXPECT_EQ(s.FindParameter(301)->Parent(), a);
    EXPECT_EQ(s.FindParameter(65537)->Next(), s.FindParameter(301));
    EXPECT_EQ(s.FindParameter(65538)->Parent(), &s.TreeRoot());
    EXPECT_EQ(a->Next(), s.FindParameter(65538));
    EXPECT_EQ(s.GetClassCount(), 2);
}

TEST_F(ParameterServiceTest, ARecordAtABadLevelIsRefusedBeforeItIsListed) {
    // With nothing but the root in the tree, a first record fits at level 1 alone: 2 and 300 skip
    // levels and 0 is not below the root.
    for (int level : {2, 0, 300}) {
        SCOPED_TRACE(level);
        // A fresh service per level keeps one refusal from affecting the next, and the emptied set
        // makes Int write its definition again for the new text.
        FService.reset();
        Defined.clear();
        const MyAnsiString records = "[A " + Int(500, level, "X") + " ]";
        TRef<TSLObject> m = Module(records);
        test::ExpectError([&] { Service().LoadParameters(*dynamic_cast<TSLDictionary*>(m.Get())); },
                          "ParameterArray, record 1 ('X'): TParameterService.LoadTree: can't insert parameter 'X' at level " + std::to_string(level));
        // Both look-ups and the count are needed, since a node has an entry in the master list and
        // one in the device list, and a refused node must remain in neither.
        EXPECT_EQ(Service().FindParameter(500), nullptr);
        EXPECT_EQ(Service().FindParameterWithDeviceUPID(500), nullptr);
        EXPECT_EQ(Service().GetParameterCount(), 1) << "only the root";
    }
}

TEST_F(ParameterServiceTest, ProtocolChecksCallerAndState) {
    Load("[A " + Int(300, 1, "C") + " ]");
    TParameterService& s = Service();
    TServiceClient stranger;
    // The stranger never connects, and the service is in no pass yet, so it is the caller that is
    // refused here and not the state.
    test::ExpectError([&] { s.PrepareUpdate(stranger); }, "TParameterService.PrepareUpdate: caller isn't the current client");
    AsClient([&](TServiceClient& C) {
        // An open write pass shuts out both a read pass and a save until it is discarded or
        // executed.
        s.PrepareModify(C);
        test::ExpectError([&] { s.PrepareUpdate(C); }, "TParameterService.PrepareUpdate: not allowed in current state");
        test::ExpectError([&] { s.ExecuteSave(C); }, "TParameterService.ExecuteSave: not allowed in current state");
        TParameter& p = *s.FindParameter(300);
        p.Modify(C);
        p.Modify(C);
        EXPECT_EQ(s.WorkList().size(), 1u) << "queued once";
        // Discarding must clear the queue mark as well as the list: Modify skips a marked node, so
        // a mark left behind would keep the node out of the next pass.
        s.DiscardModify(C);
        EXPECT_FALSE(p.GetAttrFlag(AttrWriteQueued)) << "discarded entries are not marked any more";
        EXPECT_EQ(s.State(), TParameterServiceState::stReady);
        s.PrepareModify(C);
        p.Modify(C);
        EXPECT_EQ(s.WorkList().size(), 1u) << "a discarded node queues again";
        s.DiscardModify(C);

        // The read side has its own mark, AttrReadQueued, and has to be cleaned up in the same
        // way.
        s.PrepareUpdate(C);
        p.Update(C);
        EXPECT_EQ(s.WorkList().size(), 1u);
        s.DiscardUpdate(C);
        EXPECT_FALSE(p.GetAttrFlag(AttrReadQueued));
    });
}

TEST_F(ParameterServiceTest, WithoutConnectionAReadPassTakesTheDefaults) {
    Device().SetDeviceType(dtOffline);
    // The two defaults differ from each other and from Int's own 7, so a value taken from the
    // wrong node would show.
    Load(Arr({Dir(65536, 1, "A"), Int(300, 2, "C", 42), Int(301, 2, "D", 9)}));
    TParameterService& s = Service();
    AsClient([&](TServiceClient& C) {
        s.PrepareUpdate(C);
        s.FindParameter(300)->Update(C);
        s.FindParameter(301)->Update(C);
        s.ExecuteUpdate(C);
    });
    // Nothing waits between AsClient and these checks, so the pass must have ended by the time the
    // body's callback is done.
    EXPECT_EQ(s.FindParameter(300)->GetIntValue(), 42);
    EXPECT_EQ(s.FindParameter(301)->GetIntValue(), 9);
    EXPECT_FALSE(s.FindParameter(300)->GetAttrFlag(AttrReadQueued));
    // One notification is expected for the pass, not one per node, although two nodes were queued.
    EXPECT_EQ(Notified, 1);
    EXPECT_EQ(s.State(), TParameterServiceState::stReady);

    // An empty write pass ends at once.
    AsClient([&](TServiceClient& C) {
        s.PrepareModify(C);
        s.ExecuteModify(C);
        EXPECT_EQ(s.State(), TParameterServiceState::stReady);
    });
}

// Just the end of the pass is checked here: one notification, stReady and a cleared mark. What
// value the node then holds is left open.
TEST_F(ParameterServiceTest, OnAnArchiveDeviceAPassEndsAndNotifies) {
    Device().SetDeviceType(dtArchive);
    Load("[A " + Int(300, 1, "C") + " ]");
    TParameterService& s = Service();
    AsClient([&](TServiceClient& C) {
        s.PrepareUpdate(C);
        s.FindParameter(300)->Update(C);
        s.ExecuteUpdate(C);
    });
    EXPECT_EQ(Notified, 1);
    EXPECT_EQ(s.State(), TParameterServiceState::stReady);
    EXPECT_FALSE(s.FindParameter(300)->GetAttrFlag(AttrReadQueued));
}

TEST_F(ParameterServiceTest, CaptionSearchAndClassList) {
    Load(Arr({Dir(65536, 1, "Limits"), Int(300, 2, "Max Current"), Int(301, 2, "Speed"), Int(302, 2, "max speed")}));
    TParameterService& s = Service();
    // A null start means the first node when searching forward and the last when searching
    // backward. The start node itself is not a hit, case is ignored, and the search ends at the
    // list's end without wrapping round.
    TParameter* first = s.FindNextWithCaption(nullptr, "max");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Caption(), "Max Current");
    TParameter* second = s.FindNextWithCaption(first, "MAX");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Caption(), "max speed");
    EXPECT_EQ(s.FindNextWithCaption(second, "max"), nullptr);
    EXPECT_EQ(s.FindPreviousWithCaption(nullptr, "max"), second);
    EXPECT_EQ(s.FindPreviousWithCaption(second, "max"), first);
    EXPECT_TRUE(s.GetClassList().empty()) << "plain directories are no class directories";
}

TEST_F(ParameterServiceTest, HelpTextsNameTheParametersTheyRefer) {
    Load("[A [R [D:UInt16 /UPID 0 /DEVICE_UPID 0 /Level 1 /Caption '' /Permission 255 /AddrUsage 15 /UseVFlag ''"
         " /UUID 0 /MinValue 0 /MaxValue 9 /DefValue 0 /HelpTextDict [D ] ]"
         " [A 7 7 1 'H' 255 15 '' 0 0 9 0 [D /English 'See <UPID>01234 and <UPID>x1234 and <UPID>04321.' ] ] ]"
         " [R @UInt16 [A 1234 1234 1 'Gain' 255 15 '' 0 0 9 0 [D ] ] ] ]");
    TParameterService& s = Service();
    // Runs after loading and indexing because record 7 refers to 1234, which comes later in the
    // text. Of the three tags, 01234 is read as 1234 and gets the caption, x1234 is no number, and
    // 04321 names no parameter; the last two lose the tag and keep their text.
    s.ReplaceMasterUPID();
    // The number is formatted by UPIDText, so the expectation does not depend on how UPIDs are
    // displayed.
    const MyAnsiString expected = "See " + TParameter::UPIDText(1234) + " (Gain) and x1234 and 04321.";
    EXPECT_EQ(s.FindParameter(7)->PropList()->GetInfoStr("English"), expected);
}

TEST(ParameterResultTexts, TheWordsLeadAndTheCodeComesLast) {
    // Three kinds of result are covered: known codes with the code in brackets, B2h with a text of
    // its own and no code, and 42h as a code without special wording, which falls back to a
    // general sentence.
    const struct {
        std::uint8_t Result;
        const char* Text;
    } cases[] = {
        {0xC0, "the drive has no parameter with this UPID (C0h)"},
        {0xC8, "the drive does not let this parameter be written (C8h)"},
        {0xC9, "the parameter cannot be written while the firmware runs (C9h)"},
        {0x8F, "the telegram could not be sent (8Fh)"},
        {0xB2, "Time out: No response from drive"},
        {0x42, "the drive answered with error 42h"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParameterResultText(c.Result), c.Text);
    // A read refused is worded as a read; other results read as for a write.
    EXPECT_EQ(ParameterReadResultText(0xC8), "the drive does not let this parameter be read (C8h)");
    EXPECT_EQ(ParameterReadResultText(0xC0), ParameterResultText(0xC0));
    EXPECT_EQ(ParameterReadResultText(0xB2), ParameterResultText(0xB2));
}

} // namespace
} // namespace vo
