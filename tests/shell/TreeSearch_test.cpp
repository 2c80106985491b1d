// Finding parameters and variables of the simulated drive vx41 by UPID and by
// caption: the messages, the paths the window goes to, the hits the dialog
// shows, the cycle between parameters and variables, and the user levels.
#include "kernel/CsServices.h"
#include "parameters/ParSrv.h"
#include "parameters/varService.h"
#include "shell/TreeSearch.h"
#include "tests/parameters/VarServiceFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace vo {
namespace {

// Answers from a script and records what the search said and did.
class TScriptedSearchUI : public TTreeSearchUI {
public:
    std::deque<TSearchAnswer> Answers; // for the hits, in order (then Cancel)
    std::deque<bool> YesNo; // for the questions, in order (then No)
    std::vector<std::string> Log;
    std::vector<TSearchHit> Hits;

    TSearchAnswer ShowHit(const TSearchHit& Hit) override {
        Hits.push_back(Hit);
        Log.push_back("hit " + Hit.Type + " " + Hit.Caption);
        if (Answers.empty())
            return TSearchAnswer::saCancel;
        const TSearchAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    bool AskYesNo(const MyAnsiString& Text) override {
        Log.push_back("ask " + Text);
        if (YesNo.empty())
            return false;
        const bool a = YesNo.front();
        YesNo.pop_front();
        return a;
    }
    void Message(const MyAnsiString& Text) override { Log.push_back("msg " + Text); }
    void GoTo(const MyAnsiString& Path) override { Log.push_back("go " + Path); }
};

class TreeSearchTest : public test::VarServiceTestBase {
protected:
    TTreeSearchContext Context(TDevice& D) {
        TTreeSearchContext c;
        c.Parameters = &Params(D);
        c.Variables = &Vars(D);
        c.ModelCaption = D.GetModelCaption();
        c.Level = D.GetUserPermission();
        return c;
    }
};

TEST_F(TreeSearchTest, ByUPIDMovesToTheHitOrNamesTheMissingUPID) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TTreeSearchContext c = Context(d);
    const MyAnsiString top = "Project:\\\\" + d.GetModelCaption();

    // A UPID nobody has, in both display modes.
    for (const auto& [hex, text] : {std::pair{true, "msg UPID: 0F0Fh not found!"}, {false, "msg UPID: 3855 not found!"}}) {
        TScriptedSearchUI ui;
        c.Hex = hex;
        FindByUPID(c, 0x0F0F, ui);
        EXPECT_EQ(ui.Log, std::vector<std::string>{text});
    }

    // A plain parameter: its directory is shown and it becomes the searched one.
    TParameter* peak = Params(d).FindParameterWithDeviceUPID(4201);
    ASSERT_NE(peak, nullptr);
    TScriptedSearchUI ui;
    FindByUPID(c, 4201, ui);
    ASSERT_EQ(ui.Log.size(), 1u);
    EXPECT_EQ(ui.Log[0], "go " + ParameterSearchPath(*peak, c));
    EXPECT_EQ(ui.Log[0].rfind("go " + top + "\\Parameters\\", 0), 0u) << ui.Log[0];
    EXPECT_NE(ui.Log[0].back(), 'e') << "the directory, not the parameter itself: " << ui.Log[0];
    EXPECT_EQ(Params(d).SearchedParameter(), peak);

    // A radio directory: the path goes into it.
    TParameter* homing = Params(d).FindParameterWithDeviceUPID(8240);
    ASSERT_NE(homing, nullptr);
    const MyAnsiString radioPath = ParameterSearchPath(*homing, c);
    EXPECT_EQ(radioPath.substr(radioPath.size() - 13), "Homing Method");

    // A variable: its section.
    TScriptedSearchUI vui;
    FindByUPID(c, 8305, vui);
    EXPECT_EQ(vui.Log, std::vector<std::string>{"go " + top + "\\Variables\\Motion"});
    EXPECT_EQ(Vars(d).SearchedVariable(), Vars(d).FindVariable("8205"));
}

TEST_F(TreeSearchTest, ACaptionHitShowsItsPathAndARadioChildItsParentsUPID) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TTreeSearchContext c = Context(d);
    TParameter* child = Params(d).FindParameterWithDeviceUPID(8244);
    ASSERT_NE(child, nullptr);

    for (const auto& [hex, upid] : {std::pair{true, "2030h"}, {false, "8240"}}) {
        c.Hex = hex;
        TScriptedSearchUI ui;
        ui.Answers = {TSearchAnswer::saOk};
        FindByCaption(c, "limit switch", ui);
        ASSERT_EQ(ui.Hits.size(), 1u);
        EXPECT_EQ(ui.Hits[0].Type, "Parameter");
        EXPECT_EQ(ui.Hits[0].Caption, "Limit Switch");
        EXPECT_EQ(ui.Hits[0].UPIDText, upid);
        EXPECT_EQ(ui.Hits[0].Path.substr(ui.Hits[0].Path.size() - 14), "Homing Method\\") << ui.Hits[0].Path;
        ASSERT_EQ(ui.Log.size(), 2u);
        EXPECT_EQ(ui.Log[1], "go " + ParameterSearchPath(*child, c));
        EXPECT_EQ(Params(d).SearchedParameter(), child);
    }
}

TEST_F(TreeSearchTest, NextPreviousAndTheCycleBetweenParametersAndVariables) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TTreeSearchContext c = Context(d);

    // No parameter has the caption: Yes goes on to the variables, where
    // "Speed Demand" of Motion is the one hit.
    TScriptedSearchUI ui;
    ui.YesNo = {true};
    ui.Answers.assign(64, TSearchAnswer::saNext);
    FindByCaption(c, "Speed Demand", ui);
    ASSERT_GE(ui.Log.size(), 3u);
    EXPECT_EQ(ui.Log[0], "ask Parameter with name Speed Demand not found! Search for variables?");
    EXPECT_EQ(ui.Log[1], "hit Variable Speed Demand");
    EXPECT_EQ(ui.Hits.back().Path, "Motion");
    EXPECT_EQ(ui.Hits.back().UPIDText, "2011h");
    EXPECT_EQ(ui.Log[2], "ask Variable with name Speed Demand not found! Search for parameters?");
    EXPECT_EQ(ui.Log.size(), 3u);

    // Find Previous goes back to the first hit.
    TScriptedSearchUI back;
    back.YesNo = {true};
    back.Answers = {TSearchAnswer::saNext, TSearchAnswer::saPrevious, TSearchAnswer::saCancel};
    FindByCaption(c, "current", back);
    std::vector<std::string> hits;
    for (const TSearchHit& h : back.Hits) hits.push_back(h.Caption);
    ASSERT_EQ(hits.size(), 3u) << ::testing::PrintToString(back.Log);
    EXPECT_EQ(hits[0], hits[2]);
    EXPECT_NE(hits[0], hits[1]);

    // Started in a variable section: the parameters come only after the
    // variables, and Yes finds the parameter.
    TDirItem& motion = Vars(d).GetDirItem(1);
    c.CurrentData = &motion;
    TScriptedSearchUI fromSection;
    fromSection.YesNo = {true};
    fromSection.Answers = {TSearchAnswer::saOk};
    FindByCaption(c, "Peak Current", fromSection);
    ASSERT_EQ(fromSection.Log.size(), 3u);
    EXPECT_EQ(fromSection.Log[0], "ask Variable with name Peak Current not found! Search for parameters?");
    EXPECT_EQ(fromSection.Log[1], "hit Parameter Peak Current");
    EXPECT_EQ(fromSection.Log[2], "go " + ParameterSearchPath(*Params(d).FindParameterWithDeviceUPID(4201), c));

    // No ends the search.
    TScriptedSearchUI no;
    FindByCaption(c, "nothing like this", no);
    EXPECT_EQ(no.Log, std::vector<std::string>{"ask Variable with name nothing like this not found! Search for parameters?"});
}

TEST_F(TreeSearchTest, UserLevelsDecideWhatIsFound) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn("GUEST", "");
    TTreeSearchContext c = Context(d);
    ASSERT_EQ(c.Level, 1);
    TVarItem* ramp = Vars(d).FindVariable("8220");
    ASSERT_NE(ramp, nullptr);
    EXPECT_TRUE(VariableFindable(*ramp, c));

    TScriptedSearchUI byCaption;
    byCaption.YesNo = {true};
    byCaption.Answers = {TSearchAnswer::saOk};
    FindByCaption(c, "Ramp Value", byCaption);
    ASSERT_EQ(byCaption.Hits.size(), 1u);
    EXPECT_EQ(byCaption.Hits[0].Path, "Motion:Speeds");
    EXPECT_EQ(byCaption.Log.back(), "go " + VariableSearchPath(*ramp, c));

    TScriptedSearchUI byUPID;
    FindByUPID(c, 8220, byUPID);
    EXPECT_EQ(byUPID.Log, std::vector<std::string>{"go " + VariableSearchPath(*ramp, c)});

    // The same variable is not for a USER (read bit 0x01 against 0x40), nor a
    // section-less look: a level without a mask finds nothing.
    c.Level = 3;
    EXPECT_FALSE(VariableFindable(*ramp, c));
    TScriptedSearchUI user;
    FindByUPID(c, 8220, user);
    EXPECT_EQ(user.Log, std::vector<std::string>{"msg UPID: 201Ch not found!"});
    c.Level = 2;
    EXPECT_EQ(SearchMask(2), 0);
    EXPECT_FALSE(ParameterFindable(*Params(d).FindParameterWithDeviceUPID(4201), c));
}

} // namespace
} // namespace vo
