// The widget-free arithmetic of the oscilloscope graph window: axis scaling,
// axis placement, zoom, pan, cursor readouts and the start button; the check
// of a set-up's variables against those of the simulated drive vx41.
#include "diagnostics/osGrfCalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "diagnostics/osDataCh.h"
#include "diagnostics/osSetRules.h"
#include "diagnostics/prtPlot.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "tests/diagnostics/OsciFixture.h"

namespace vo {
namespace {

struct AxisCase {
    double Min, Max;
    double DivWidth, Start, Space;
};

TEST(OsciGraphCalc, SetupYAxisPicksRoundDivisionsAroundTheValues) {
    const AxisCase cases[] = {
        {-3, 7, 1.25, -3.75, 12.5}, // span 10: a tenth added gives 1.1 -> 1.25
        {10, 30, 2.5, 7.5, 25},
        {5, 5, 0.1, 4.5, 1}, // equal values: a span of 1 around them
        {0, 1, 0.125, -0.125, 1.25},
        {-1e-3, 1e-3, 2.5e-4, -1.25e-3, 2.5e-3},
        {0, 9e16, 1e15, 4e16, 1e16}, // beyond the largest candidate
    };
    for (const auto& c : cases) {
        auto box = MakePL<TPLPlotBox>();
        TPLPlotAxis& a = box->CreateAxis();
        SetupYAxis(a, 10, c.Max, c.Min);
        SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max);
        EXPECT_DOUBLE_EQ(a.DivWidth(), c.DivWidth);
        EXPECT_DOUBLE_EQ(a.StartValue(), c.Start);
        EXPECT_DOUBLE_EQ(a.DivOrigin(), c.Start);
        EXPECT_DOUBLE_EQ(a.SpaceValue(), c.Space);
    }
}

TEST(OsciGraphCalc, SetupYAxisLeavesTheAxisForValuesThatAreNotFinite) {
    auto box = MakePL<TPLPlotBox>();
    TPLPlotAxis& a = box->CreateAxis();
    a.SetRange(2, 4);
    SetupYAxis(a, 10, std::numeric_limits<double>::infinity(), 0);
    SetupYAxis(a, 10, 1, std::nan(""));
    EXPECT_EQ(a.StartValue(), 2);
    EXPECT_EQ(a.SpaceValue(), 4);
}

TEST(OsciGraphCalc, NiceDivisionWidthTakesTheFirstStepNotBelowTheTarget) {
    const double cases[][2] = {{1, 1}, {1.1, 1.25}, {1.3, 2}, {2.1, 2.5}, {3, 5}, {5.5, 7.5}, {7.6, 10}, {0.011, 0.0125}, {1e-20, 1e-15}, {1e20, 1e15}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NiceDivisionWidth(c[0]), c[1]) << c[0];
}

// Fit View's time axis: ten round divisions from the last multiple of the
// division at or before the start, reaching past the recording's end.
TEST(OsciGraphCalc, FitTimeAxisTakesRoundDivisionsOverTheRecording) {
    const struct {
        double Start, Span;
        double DivWidth, AxisStart;
    } cases[] = {
        {-0.2, 0.999, 0.1, -0.2}, // 1000 samples of 1 ms, 20 % before the trigger: -0.2 .. 0.8
        {0, 999.9, 100, 0},
        {-100, 999, 100, -100},
        {-5.5, 49.5, 7.5, -7.5}, // divisions of 5 from -10 would end at 40, before the end at 44
        {0.0003, 0.05, 0.0075, 0},
        {12, 1, 0.1, 12},
    };
    for (const auto& c : cases) {
        auto box = MakePL<TPLPlotBox>();
        TPLPlotAxis& a = box->CreateAxis();
        FitTimeAxis(a, c.Start, c.Span);
        SCOPED_TRACE(testing::Message() << c.Start << " + " << c.Span);
        EXPECT_LE(a.StartValue(), c.Start + 1e-12);
        EXPECT_GE(a.StartValue() + a.SpaceValue(), c.Start + c.Span - 1e-12);
        EXPECT_DOUBLE_EQ(a.SpaceValue(), 10 * a.DivWidth());
        EXPECT_DOUBLE_EQ(a.DivOrigin(), a.StartValue());
        if (c.DivWidth > 0) {
            EXPECT_DOUBLE_EQ(a.DivWidth(), c.DivWidth);
            EXPECT_DOUBLE_EQ(a.StartValue(), c.AxisStart);
        }
    }
    auto box = MakePL<TPLPlotBox>();
    TPLPlotAxis& a = box->CreateAxis();
    a.SetRange(2, 4);
    FitTimeAxis(a, 0, 0);
    FitTimeAxis(a, 0, std::nan(""));
    EXPECT_EQ(a.StartValue(), 2) << "no span: the axis stays";
    EXPECT_EQ(a.SpaceValue(), 4);
}

TEST(OsciGraphCalc, CursorTimesToAThousandthOfTheSpan) {
    EXPECT_EQ(CursorTimeText(366.3456, 1000), "366.3");
    EXPECT_EQ(CursorTimeText(0.3663456, 1), "0.366");
    EXPECT_EQ(CursorTimeText(200, 1000), "200");
    EXPECT_EQ(CursorTimeText(-0.26, 0), "-0.3") << "no span: one decimal";
}

TEST(OsciGraphCalc, AdjustAxisPositionPutsTheFirstHalfLeftRoundingUp) {
    for (int n = 0; n <= 8; ++n) {
        auto box = MakePL<TPLPlotBox>();
        std::vector<TPLPlotAxis*> axes;
        for (int i = 0; i < n; ++i) {
            axes.push_back(&box->CreateAxis());
            axes.back()->SetStyle(pasBottom);
        }
        AdjustAxisPosition(axes);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(axes[i]->Style(), i < (n + 1) / 2 ? pasLeft : pasRight) << n << " axes, axis " << i;
    }
}

class ZoomTest : public ::testing::Test {
protected:
    ZoomTest() {
        Time.SetRange(-100, 1000);
        Time.SetDivisions(-100, 100);
        Y1.SetRange(-5, 10);
        Y1.SetDivisions(-5, 1);
        Y2.SetRange(0, 0.5); // divisions of 0.05: a fourfold zoom goes below 0.01
        Y2.SetDivisions(0, 0.05);
    }
    TPLRef<TPLPlotBox> Box = MakePL<TPLPlotBox>();
    TPLPlotAxis& Time = Box->GetDefHorzAxis();
    TPLPlotAxis& Y1 = Box->GetDefVertAxis();
    TPLPlotAxis& Y2 = Box->CreateAxis();
    std::vector<TPLPlotAxis*> Channels{&Y1, &Y2};
    TGrfRect Grid{1000, 500, 11000, 8500}; // 10000 x 8000
};

// Each axis starts where the box's left (bottom) edge lies and its span is
// divided by grid / box size, exactly: no rounding to other divisions; the
// divisions are a tenth of the span and start at the axis' start.
TEST_F(ZoomTest, TheBoxGivesEachAxisItsStartAndSpan) {
    struct Span {
        double Start, Space;
    };
    struct Case {
        const char* What;
        double TimeSpace; // the time axis' span before (from -100)
        TGrfRect Box;
        Span T, A, B; // time axis, Y1, Y2 afterwards
        bool Changed;
    };
    const Case cases[] = {
        {"a box at odd places", 1000, {3370, 1234, 4480, 5678}, {137, 111}, {0.29125, 8.3325}, {0.176375, 0.27775}, true},
        {"the full height: the channels stay", 1000, {3500, 500, 8500, 8500}, {150, 500}, {-5, 15}, {0, 0.5}, true},
        {"a box wider than the grid widens the span", 1000, {-4000, 500, 16000, 8500}, {-600, 2000}, {-5, 15}, {0, 0.5}, true},
        // Y2 would get divisions of 0.005 and stays; Y1 (0.15) zooms; the
        // full width leaves the time span as it was
        {"a tenth of the height", 1000, {1000, 7700, 11000, 8500}, {-100, 1000}, {-5, 1.5}, {0, 0.5}, true},
        // divisions of 0.005 on the time axis: nothing changes
        {"too fine for the time axis", 0.5, {1000, 500, 2000, 8500}, {-100, 0.5}, {-5, 15}, {0, 0.5}, false},
        {"an empty box", 1000, {3000, 4000, 3000, 5000}, {-100, 1000}, {-5, 15}, {0, 0.5}, false},
    };
    for (const Case& c : cases) {
        Time.SetRange(-100, c.TimeSpace);
        Time.SetDivisions(-100, c.TimeSpace / 10);
        Y1.SetRange(-5, 15);
        Y1.SetDivisions(-5, 1.5);
        Y2.SetRange(0, 0.5);
        Y2.SetDivisions(0, 0.05);
        EXPECT_EQ(ExecuteZoom(Time, Channels, Grid, c.Box), c.Changed) << c.What;
        const std::pair<const TPLPlotAxis*, Span> axes[] = {{&Time, c.T}, {&Y1, c.A}, {&Y2, c.B}};
        for (const auto& [axis, want] : axes) {
            const double tolerance = 1e-12 * want.Space;
            EXPECT_NEAR(axis->StartValue(), want.Start, tolerance) << c.What;
            EXPECT_NEAR(axis->SpaceValue(), want.Space, tolerance) << c.What;
            EXPECT_NEAR(axis->DivWidth(), want.Space / 10, tolerance) << c.What;
            EXPECT_NEAR(axis->DivOrigin(), want.Start, tolerance) << c.What;
        }
    }
}

TEST_F(ZoomTest, PanningRightShowsEarlierTimesAndDownLargerValues) {
    PanAxes(Time, Channels, Grid, 1000, 800); // a tenth of the grid each way
    EXPECT_DOUBLE_EQ(Time.StartValue(), -200);
    EXPECT_DOUBLE_EQ(Time.SpaceValue(), 1000);
    EXPECT_DOUBLE_EQ(Y1.StartValue(), -4);
    EXPECT_DOUBLE_EQ(Y2.StartValue(), 0.05);
    PanAxes(Time, Channels, Grid, -1000, -800);
    EXPECT_DOUBLE_EQ(Time.StartValue(), -100);
    EXPECT_DOUBLE_EQ(Y1.StartValue(), -5);
}

// A channel of n samples with values Values, 1 ms apart from T0 (ms).
struct Chan {
    explicit Chan(std::vector<double> Values) {
        C.SetVarType(osvt::FloatIEEE754);
        C.SetNumberOfValues(static_cast<int>(Values.size()));
        for (std::size_t i = 0; i < Values.size(); ++i) {
            const float f = static_cast<float>(Values[i]);
            std::int32_t raw;
            std::memcpy(&raw, &f, 4);
            C.SetData(static_cast<int>(i), raw);
        }
    }
    TChanData C;
};

TEST(OsciGraphCalc, ChannelValueAtInterpolatesBetweenSamples) {
    Chan ch({0, 1, 2, 4, std::nan("")});
    struct {
        double T;
        bool Ok;
        double V;
    } cases[] = {{0, true, 0}, {5, true, 0.5}, {25, true, 3}, {30, true, 4}, {35, false, 0}, {40, false, 0}, {-0.1, false, 0}, {41, false, 0}};
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(ChannelValueAt(ch.C, 0, 10, c.T, v), c.Ok) << c.T;
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(v, c.V) << c.T;
        }
    }
    double v;
    EXPECT_FALSE(ChannelValueAt(ch.C, 0, 0, 0, v)) << "a sample period of 0";
}

TEST(OsciGraphCalc, CursorReadoutsByTheVisibleCursors) {
    Chan ch({0, 1.25, 2.5, 3.75});
    TCursorTimes both{true, true, 10, 20};
    EXPECT_EQ(CursorReadout(ch.C, 0, 10, both, "V", "ms"), " (C1: 1.25 V, C2: 2.5 V, C2 - C1: 1.25 V, T2-T1: 10 ms)");
    EXPECT_EQ(CursorReadout(ch.C, 0, 10, {true, false, 15, 0}, "V", "ms"), " (1.875 V)");
    EXPECT_EQ(CursorReadout(ch.C, 0, 10, {false, true, 0, 30}, "V", "ms"), " (3.75 V)");
    EXPECT_EQ(CursorReadout(ch.C, 0, 10, {false, false, 10, 20}, "V", "ms"), "");
    // the second cursor past the last sample empties the readout
    EXPECT_EQ(CursorReadout(ch.C, 0, 10, {true, true, 10, 31}, "V", "ms"), "");
    EXPECT_EQ(CursorReadout(ch.C, 0, 0, both, "V", "ms"), "");
    // a value without unit stands alone
    EXPECT_EQ(CursorReadout(ch.C, 0, 10, both, "", "ms"), " (C1: 1.25, C2: 2.5, C2 - C1: 1.25, T2-T1: 10 ms)");
    EXPECT_EQ(CursorReadout(ch.C, 0, 10, {true, false, 15, 0}, "", "ms"), " (1.875)");
}

TEST(OsciGraphCalc, StartButtonFollowsTheItemState) {
    struct {
        TClientState State;
        std::int32_t Mode;
        bool Changes;
        const char* Hint;
        int Image;
    } cases[] = {
        {TClientState::csReady, amSingleShot, true, "Start", 66},
        {TClientState::csReady, amContinuous, true, "Start", 66},
        {TClientState::csStart, amSingleShot, true, "Abort", 67},
        {TClientState::csStart, amContinuous, true, "Stop", 68},
        {TClientState::csStop, amContinuous, true, "Abort", 67},
        {TClientState::csAbort, amSingleShot, false, "", 0},
    };
    for (const auto& c : cases) {
        TStartButton b{"", 0};
        EXPECT_EQ(StartButtonFor(c.State, c.Mode, b), c.Changes);
        EXPECT_STREQ(b.Hint, c.Hint);
        EXPECT_EQ(b.Image, c.Image);
    }
}

TEST(OsciGraphCalc, SettingsBoxTexts) {
    EXPECT_EQ(FlattenComment("line 1\r\nline 2\rx\ny"), "line 1  line 2 x y");
    const char* conds[] = {"None", "A", "B", "A and B", "A or B", ""};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(TriggerConditionText(i), conds[i]);
}

// What counts as a change of the variables a set-up names: channels 1 and 2
// and trigger A on vx41's variables (channels 3 and 4 idle, trigger B
// without a section), as the item has them after adding.
using OsciVariablesTest = test::OsciTestBase;

TEST_F(OsciVariablesTest, ChangedAsTheVariableServiceSeesThem) {
    AttachManual("vx41.drive");
    TDevice& d = Online();
    TOsciService& s = Osc(d);
    TVariableService& vars = Vars(d);
    TDirItem& mine = vars.CreateDir("Mine", "Mine", 0xFF, true);
    TVarItem& user = mine.CreateVar("u", "User Var", "SINT16", -1, vstUserDefined);
    user.SetAddress(0x1234);
    TOsciClient& item = s.AddClient("V", test::RecordingSetup(100, "0.05", -1, "TrigA").Get(), false);
    const TGeneralSettings& base = item.GeneralSettings();
    ASSERT_EQ(base.GetChannelSettings(0).FVarCaption, vars.FindDir("8192")->FindVar("8203")->Caption());

    struct TCase {
        const char* What;
        std::function<void(TGeneralSettings&)> Edit;
        bool Changed;
    } cases[] = {
        {"nothing", [](TGeneralSettings&) {}, false},
        {"another caption", [](TGeneralSettings& G) { G.GetChannelSettings(1).FVarCaption += "!"; }, true},
        {"another scale", [](TGeneralSettings& G) { G.GetChannelSettings(0).FVarScale *= 2; }, true},
        {"another UPID", [](TGeneralSettings& G) { G.GetChannelSettings(0).FVarUPID += 1; }, true},
        {"a channel's section gone", [](TGeneralSettings& G) { G.GetChannelSettings(0).FDirName = "Gone"; }, true},
        {"an idle channel's section gone",
         [](TGeneralSettings& G) { G.GetChannelSettings(2).FDirName = "Gone"; }, false},
        {"an idle channel recording again", [](TGeneralSettings& G) { G.GetChannelSettings(2).FChannelOn = true; },
         true},
        {"a trigger's section gone", [](TGeneralSettings& G) { G.GetTriggerSettings(0).FDirName = "Gone"; }, false},
        {"a trigger's variable gone", [](TGeneralSettings& G) { G.GetTriggerSettings(0).FVarName = "Gone"; }, true},
        {"a variable read by UPID at another address",
         [](TGeneralSettings& G) { G.GetChannelSettings(0).FVarRamAddr += 2; }, false},
        {"a variable read by address, moved",
         [&](TGeneralSettings& G) {
             OsciTakeVariable(G.GetChannelSettings(1), mine, user);
             G.GetChannelSettings(1).FVarRamAddr = 0x1236;
         },
         true},
        {"a variable read by address, in place",
         [&](TGeneralSettings& G) { OsciTakeVariable(G.GetChannelSettings(1), mine, user); }, false},
    };
    for (const TCase& c : cases) {
        TGeneralSettings g;
        g.SetProperties(base);
        c.Edit(g);
        EXPECT_EQ(OsciVariablesChanged(g, vars, 4, 2), c.Changed) << c.What;
    }
}

} // namespace
} // namespace vo
