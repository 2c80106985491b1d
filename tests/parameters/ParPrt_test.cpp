// The printout "Parameter Configuration" of a directory of the simulated
// drive vx41 on the recording canvas: the info table, one line per
// parameter indented by level, the texts of choices, invalid values and
// hidden rows; and when the writer refuses to start.
#include "parameters/ParPrt.h"

#include "kernel/prtPCtx.h"
#include "parameters/ParSrv.h"
#include "parameters/ParView2.h"
#include "parameters/Parameter.h"
#include "parameters/PtRoot.h"
#include "parameters/UniMan.h"
#include "storagelib/SL20PrcFil.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace vo {
namespace {

class ParPrtTest : public test::ParLoginTestBase {
protected:
    void SetUp() override {
        ParLoginTestBase::SetUp();
        SetDeviceManager(Manager.get());
        UnitManager().SetUnitSystem(usSI);
        // Narrow letters: the info table's labels keep to one line.
        Printer.Paper.Default.CharWidth = 20;
    }

    TDevice& Login(const char* AUser = "USER", const char* APassword = "user") {
        Attach("vx41.drive");
        TDevice& d = NewDevice("VelkorOnline", AUser, APassword);
        EXPECT_TRUE(Start(d));
        d.SetCaption("Axis 1");
        return d;
    }
    TParameter& Dir(TDevice& D, const char* Caption) {
        TParameter* found = nullptr;
        Params(D).ForEachParameter([&](TParameter& P, bool& Stop) {
            if (P.Caption() == Caption && P.IsDirectory()) {
                found = &P;
                Stop = true;
            }
        });
        EXPECT_NE(found, nullptr) << Caption;
        return *found;
    }
    // Prints P in the writer's turn and waits until its client let go.
    bool Print(TParameterTreePrint& W, TDevice& D, TParameter& P) {
        W.SetDeviceName(D.Name());
        if (!W.Execute(1, &P))
            return false;
        EXPECT_EQ(W.State(), TTreePrintState::stPrint);
        return RunUntil([&] { return W.State() == TTreePrintState::stReady && !W.Client().GetConnected(); },
                        vo::test::HangLimit);
    }

    // The printed words of one line: the texts that share the line of
    // the word First (its Y), left to right.
    std::vector<std::string> Line(const std::string& First) const {
        const auto& texts = Printer.Paper.Texts;
        const auto at = std::find_if(texts.begin(), texts.end(), [&](const auto& T) { return T.Str == First; });
        if (at == texts.end())
            return {"<no " + First + ">"};
        std::vector<std::pair<int, std::string>> words;
        for (const auto& t : texts)
            if (t.Page == at->Page && t.Y == at->Y)
                words.emplace_back(t.X, t.Str);
        std::sort(words.begin(), words.end());
        std::vector<std::string> out;
        for (const auto& w : words) out.push_back(w.second);
        return out;
    }
    const test::TRecordingCanvas::Text* Find(const std::string& Word) const {
        for (const auto& t : Printer.Paper.Texts)
            if (t.Str == Word)
                return &t;
        return nullptr;
    }
    bool Bold(const std::string& Word) const {
        const auto* t = Find(Word);
        return t && t->Font.Styles.Contains(fsBold);
    }
    bool Printed(const std::string& Word) const { return Find(Word) != nullptr; }
    // The words of the line that starts with the words of Caption, left to
    // right, each with whether it is bold; empty when no line does.
    std::vector<std::pair<std::string, bool>> LineOf(const std::string& Caption) const {
        std::vector<std::string> lead;
        for (std::size_t at = 0, next; at <= Caption.size(); at = next + 1) {
            next = std::min(Caption.find(' ', at), Caption.size());
            lead.push_back(Caption.substr(at, next - at));
        }
        const auto& texts = Printer.Paper.Texts;
        for (const auto& first : texts) {
            if (first.Str != lead[0])
                continue;
            std::vector<std::tuple<int, std::string, bool>> words;
            for (const auto& t : texts)
                if (t.Page == first.Page && t.Y == first.Y)
                    words.emplace_back(t.X, t.Str, t.Font.Styles.Contains(fsBold));
            std::sort(words.begin(), words.end());
            std::vector<std::pair<std::string, bool>> out;
            for (const auto& [x, w, bold] : words) out.emplace_back(w, bold);
            if (out.size() >= lead.size() &&
                std::equal(lead.begin(), lead.end(), out.begin(), [](const std::string& A, const auto& B) { return A == B.first; }))
                return out;
        }
        return {};
    }

    test::TFakePrinter Printer;
    test::ScopedPrinter UsePrinter{Printer};
};

TEST_F(ParPrtTest, InfoTableAndLinesIndentedByLevel) {
    TDevice& d = Login();
    TParameterTreePrint w;
    ASSERT_TRUE(Print(w, d, Dir(d, "Print Sample")));
    EXPECT_EQ(Printer.PrintedPages(), 1);

    EXPECT_EQ(Line("Parameter"), (std::vector<std::string>{"Parameter", "Configuration"})) << "the header";
    EXPECT_TRUE(Bold("Configuration"));
    EXPECT_EQ(Line("Device"), (std::vector<std::string>{"Device", "Name:", "Axis", "1"}));
    EXPECT_EQ(Line("Type:"), (std::vector<std::string>{"Device", "Type:", "VX-41"})) << "1020 exists";
    const std::vector<std::string> serial = Line("Serial");
    ASSERT_GE(serial.size(), 2u) << "1040 exists";
    EXPECT_EQ(std::vector<std::string>(serial.begin(), serial.begin() + 2), (std::vector<std::string>{"Serial", "Number:"}));
    EXPECT_EQ(Line("Sample").size(), 4u);
    EXPECT_EQ(Line("Name:"), (std::vector<std::string>{"Device", "Name:", "Axis", "1"}));
    const std::vector<std::string> pname = Line("Sample");
    EXPECT_EQ(pname, (std::vector<std::string>{"Parameter", "Name:", "Print", "Sample"}));

    EXPECT_EQ(Line("Pair"), (std::vector<std::string>{"Print", "Pair"}));
    EXPECT_TRUE(Bold("Pair"));
    EXPECT_EQ(Line("First"), (std::vector<std::string>{"First", "Value:", "21"}));
    EXPECT_EQ(Line("Second"), (std::vector<std::string>{"Second", "Value:", "1.5", "A"}));
    EXPECT_FALSE(Bold("First"));

    // One tab before the directory, two before the values: the same step.
    const auto* device = Find("Device");
    const auto* pair = Find("Pair");
    const auto* first = Find("First");
    const auto* second = Find("Second");
    ASSERT_TRUE(device && pair && first && second);
    const int cellSpace = 100 * Printer.Paper.PpiX / 2540; // the table's left cell space
    const int left = device->X - cellSpace;
    const int tab = 400 * Printer.Paper.PpiX / 2540;
    int pairX = -1;
    for (const auto& t : Printer.Paper.Texts)
        if (t.Str == "Print" && t.Y == pair->Y)
            pairX = t.X;
    EXPECT_NEAR(pairX - left, tab, 2);
    EXPECT_NEAR(first->X - left, 2 * tab, 2);
    EXPECT_EQ(second->X, first->X);

    // The footer: date and time, the date as every printout writes it.
    const char sep = SLFormatSettings().DateSeparator;
    bool footer = false;
    for (const auto& t : Printer.Paper.Texts)
        footer |= t.Str.size() == 10 && t.Str[2] == sep && t.Str[5] == sep;
    EXPECT_TRUE(footer);
}

TEST_F(ParPrtTest, ChoicesInvalidValuesAndHiddenRows) {
    TDevice& d = Login();
    TParameterService& s = Params(d);
    // "Step Mode" holds a value of no child; "Step C" is not valid.
    ASSERT_TRUE(Write(s, 4688, "7", "DEC"));
    s.FindParameter(4683)->ClrAttrFlag(AttrValid);
    // A device type that cannot be read does not stop the printout.
    s.FindParameter(1020)->ClrAttrFlag(AttrValid);
    TParameterTreePrint w;
    w.SetPermission(0x03);
    ASSERT_TRUE(Print(w, d, Dir(d, "Inputs and Outputs")));
    EXPECT_EQ(Line("Type:"), (std::vector<std::string>{"Device", "Type:", "not", "valid"}));

    // An enumerator's row, as a radio directory's: the caption in bold
    // without a colon, the value beside it.
    EXPECT_EQ(Line("Mode"), (std::vector<std::string>{"Step", "Mode", "not", "assigned"}));
    EXPECT_TRUE(Bold("Mode"));
    EXPECT_FALSE(Printed("Mode:"));
    EXPECT_FALSE(Bold("assigned")) << "a 16-bit enumerator's value in the normal font";
    EXPECT_EQ(Line("Kind"), (std::vector<std::string>{"Step", "Kind", "Kind", "One"}));
    EXPECT_FALSE(Printed("Two")) << "children print nothing";
    EXPECT_EQ(Line("C:"), (std::vector<std::string>{"Step", "C:", "not", "valid"}));
    EXPECT_EQ(Line("Inputs"), (std::vector<std::string>{"Parameter", "Name:", "Inputs", "and", "Outputs"}));
}

// Every kind of choice row is laid out alike: the caption as a bold
// heading without a colon, then the chosen value, in the normal font but
// for the 8-bit enumerator's, which keeps the heading's font.
TEST_F(ParPrtTest, EnumeratorAndRadioRowsAreHeadingsWithTheirValue) {
    TDevice& d = Login();
    TParameterTreePrint w;
    w.SetPermission(0x03);
    ASSERT_TRUE(Print(w, d, Dir(d, "Drive")));
    const struct {
        const char* Caption;
        bool BoldValue;
    } rows[] = {
        {"Operating Mode", false}, // 16-bit enumerator
        {"Feedback Type", false}, // 32-bit enumerator
        {"Input Filter", true}, // 8-bit enumerator
        {"Homing Method", false}, // 16-bit radio directory
        {"Direction", false}, // 32-bit radio directory
        {"Brake Output", false}, // bit radio directory, valid
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Caption);
        const std::vector<std::pair<std::string, bool>> line = LineOf(r.Caption);
        const std::size_t lead = static_cast<std::size_t>(std::count(r.Caption, r.Caption + std::strlen(r.Caption), ' ')) + 1;
        ASSERT_GT(line.size(), lead) << "a value beside the caption";
        for (std::size_t i = 0; i < line.size(); ++i) {
            EXPECT_NE(line[i].first.back(), ':') << line[i].first;
            EXPECT_EQ(line[i].second, i < lead || r.BoldValue) << line[i].first;
        }
    }
    EXPECT_TRUE(LineOf("Operating Mode:").empty());
}

TEST_F(ParPrtTest, TheRootHasNoParameterNameAndRowsFollowTheUserMask) {
    TDevice& d = Login();
    TParameterTreePrint w;
    ASSERT_TRUE(Print(w, d, Params(d).TreeRoot()));
    const std::vector<std::string> first = Printer.Paper.TextsOnPage(0);
    EXPECT_EQ(std::count(first.begin(), first.end(), "Parameter"), 1) << "the header's word only: no \"Parameter Name:\"";
    EXPECT_GT(Printer.PrintedPages(), 1) << "the whole tree";
    EXPECT_TRUE(Printed("Commissioning"));

    // Guests (0x40) do not read "Encoder Offset" (permission 63).
    test::TFakePrinter guestPaper;
    guestPaper.Paper.Default.CharWidth = 20;
    test::ScopedPrinter useGuest(guestPaper);
    w.SetPermission(0x40);
    ASSERT_TRUE(Print(w, d, Dir(d, "Commissioning")));
    std::vector<std::string> words;
    for (const auto& t : guestPaper.Paper.Texts) words.push_back(t.Str);
    EXPECT_EQ(std::count(words.begin(), words.end(), "Offset:"), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "Travel:"), 1);
}

TEST_F(ParPrtTest, PasswordsArePrintedAsStars) {
    // A printout may go into a file anyone can read: the drive's passwords,
    // which the program has read, never reach the paper.
    TDevice& d = Login("SERVICE", "service");
    TParameterService& s = Params(d);
    ASSERT_TRUE(s.FindParameter(3264) && s.FindParameter(3264)->GetValid());
    ASSERT_EQ(s.FindParameter(3264)->GetStrValue().substr(0, 4), "user");
    ASSERT_TRUE(s.FindParameter(3269)->GetValid());
    TParameterTreePrint w;
    w.SetPermission(ParViewPermission("SERVICE")); // as the parameter view's print action sets it
    ASSERT_TRUE(Print(w, d, Dir(d, "Drive")));
    const std::vector<std::string> user = Line("User");
    ASSERT_GE(user.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(user.begin(), user.begin() + 3),
              (std::vector<std::string>{"User", "Password:", "****"}));
    EXPECT_EQ(Line("Service").back(), "****");
    for (const auto& t : Printer.Paper.Texts)
        EXPECT_TRUE(t.Str.find("user") == std::string::npos && t.Str.find("service") == std::string::npos) << t.Str;
    // Other texts print their values.
    EXPECT_EQ(Line("Label:"), (std::vector<std::string>{"Axis", "Label:", "Axis"}));
}

TEST_F(ParPrtTest, ExecuteRefusesWhilePendingAndWithoutParameterService) {
    TDevice& d = Login();
    TParameterTreePrint w;
    w.SetDeviceName(d.Name());
    TParameter& dir = Dir(d, "Print Sample");
    ASSERT_TRUE(w.Execute(1, &dir));
    EXPECT_FALSE(w.Execute(1, &dir)) << "a printout is pending";
    EXPECT_EQ(w.CurrentAction(), 1);
    ASSERT_TRUE(RunUntil([&] { return w.State() == TTreePrintState::stReady && !w.Client().GetConnected(); },
                         vo::test::HangLimit));
    EXPECT_EQ(Printer.PrintedPages(), 1);

    TParameterTreePrint none;
    none.SetDeviceName("NO SUCH DRIVE");
    EXPECT_FALSE(none.Execute(1, &dir));
    EXPECT_EQ(none.State(), TTreePrintState::stReady);
    EXPECT_FALSE(none.Client().GetConnected());

    // A device without a parameter service.
    TDevice& bare = Manager->CreateDevice("BARE", "VelkorOnline");
    none.SetDeviceName(bare.Name());
    EXPECT_FALSE(none.Execute(1, &dir));
    EXPECT_EQ(none.State(), TTreePrintState::stReady);

    // Another action only takes a turn.
    EXPECT_TRUE(w.Execute(7, nullptr));
    EXPECT_EQ(w.State(), TTreePrintState::stReady);
    EXPECT_TRUE(RunUntil([&] { return !w.Client().GetConnected(); }, vo::test::HangLimit));
    EXPECT_EQ(Printer.PrintedPages(), 1);

    // A printout whose drive goes away before its turn is dropped.
    ASSERT_TRUE(w.Execute(1, &dir));
    Manager->DestroyDevice(d);
    EXPECT_FALSE(w.Client().GetConnected());
    EXPECT_EQ(w.State(), TTreePrintState::stPrint);
    EXPECT_FALSE(w.Execute(1, nullptr)) << "no such drive any more";
    EXPECT_EQ(w.State(), TTreePrintState::stReady);
}

} // namespace
} // namespace vo
