// Plot boxes on a recording canvas with fixed metrics: every character 50
// pixels wide, cells 100 high; the context maps one logical unit to one
// pixel, so a label of 8 digits is 400 x 100 and half a font height is 50.
#include "diagnostics/prtPlot.h"

#include "diagnostics/osGrfCalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <tuple>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/PrintFakes.h"

namespace vo {
namespace {

using test::TRecordingCanvas;

class PlotBoxTest : public ::testing::Test {
protected:
    PlotBoxTest() {
        Ctx.SetCanvas(&Canvas);
        Doc.CreatePen(0);
        Doc.CreatePen(0);
        Doc.CreateFont("Arial", 300, {});
        Ctx.SetDocument(&Doc);
        Ctx.Render(); // measures the document's fonts
        Box->FWidth = 10000;
        Box->FHeight = 8000;
    }
    void Layout() { Box->Execute(gaRender, Ctx); }
    // Lays out and draws; returns the calls of the drawing.
    std::vector<std::string> Draw() {
        Layout();
        Canvas.Calls.clear();
        Canvas.Texts.clear();
        Box->Execute(gaDraw, Ctx);
        return Canvas.Calls;
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> r;
        for (const auto& t : Canvas.Texts) r.push_back(t.Str);
        return r;
    }
    TPLPlotAxis& Horz() { return Box->GetDefHorzAxis(); }
    TPLPlotAxis& Vert() { return Box->GetDefVertAxis(); }
    int Count(const std::string& Prefix) const { return static_cast<int>(Canvas.CallsStartingWith(Prefix).size()); }

    TRecordingCanvas Canvas;
    TPLContext Ctx;
    TPLDocument Doc;
    TPLRef<TPLPlotBox> Box = MakePL<TPLPlotBox>();
};

TEST_F(PlotBoxTest, LayoutGivesMarginsOriginsAndVectorsByTheAxes) {
    TPLPlotAxis& right = Box->CreateAxis();
    right.SetStyle(pasRight);
    Layout();
    // Labels 450 (400 + spacing 50) left and right; a bottom axis: 4 x 50 + 50;
    // the side axes ask 150 on top.
    const TPLPlotGrid& g = Box->GetGrid();
    EXPECT_EQ((std::vector<int>{g.Left(), g.Top(), g.Width(), g.Height()}), (std::vector<int>{450, 150, 9100, 7600}));
    EXPECT_EQ(Vert().GetOrigin(), (TPoint{450, 7750}));
    EXPECT_EQ(Vert().GetVector(), (TPoint{0, -7600}));
    EXPECT_EQ(right.GetOrigin(), (TPoint{9550, 7750}));
    EXPECT_EQ(right.GetVector(), (TPoint{0, -7600}));
    EXPECT_EQ(Horz().GetOrigin(), (TPoint{450, 7750}));
    EXPECT_EQ(Horz().GetVector(), (TPoint{9100, 0}));
    EXPECT_EQ(Vert().GetSpacing(), 50);
    EXPECT_EQ(Vert().GetLabelSize(), (TSize{400, 100}));

    // An invisible axis takes no space: the bottom axis' half label is left.
    right.SetVisible(false);
    Layout();
    EXPECT_EQ(g.Width(), 10000 - 450 - 200);

    // A minimum left margin beyond the labels moves the grid and the axis.
    Box->SetLeftAxisSpace(1000);
    Layout();
    EXPECT_EQ(g.Left(), 1000);
    EXPECT_EQ(Vert().GetOrigin().X, 1000);
    EXPECT_EQ(Horz().GetOrigin().X, 1000);
}

// A hidden axis takes no room but still maps values onto the grid: the
// grid's horizontal lines follow the default vertical axis even while no
// channel shows it, and must spread over the grid's whole height.
TEST_F(PlotBoxTest, AHiddenAxisStillMapsOntoTheGrid) {
    Vert().SetVisible(false);
    Vert().SetStartValue(0);
    Vert().SetDivOrigin(0);
    Vert().SetSpaceValue(10);
    Vert().SetDivWidth(1);
    Layout();
    const TPLPlotGrid& g = Box->GetGrid();
    EXPECT_EQ(Vert().GetVector(), (TPoint{0, -g.Height()}));
    EXPECT_EQ(Vert().GetOrigin().Y, g.Top() + g.Height());
    EXPECT_EQ(Vert().PcToLcY(0), g.Top() + g.Height());
    EXPECT_EQ(Vert().PcToLcY(10), g.Top());
    EXPECT_EQ(g.Left(), Horz().GetLabelSize().cx / 2) << "no room for the hidden axis' labels";
}

TEST_F(PlotBoxTest, AxesNumberTheirDivisions) {
    struct Case {
        double Start, Span, DivOrigin, DivWidth;
        double Width;
        int First, Last;
        std::vector<std::string> Labels;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0, 10, 0, 0, 10, 0, 1, {"0", "10"}},
        {-0.5, 2, 0, 0.5, 0.5, -1, 3, {"-0.5", "0", "0.5", "1", "1.5"}},
        // A division a hair beyond an end (the sums' last bits) is on it;
        // one a thousandth of a division beyond is not.
        {0, 2, 1e-10, 1, 1, 0, 2, {"0", "1", "2"}},
        {0, 2, 1e-3, 1, 1, 0, 1, {"0", "1"}},
        {0, 1e5, 0, 25000, 25000, 0, 4, {"0", "25000", "50000", "75000", "100000"}},
        // Labels carry the decimals of the step, whatever the sum's rounding.
        {-0.2, 1, -0.2, 0.1, 0.1, 0, 10, {"-0.2", "-0.1", "0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8"}},
        {1000.5, 1, 1000.5, 0.25, 0.25, 0, 4, {"1000.5", "1000.75", "1001", "1001.25", "1001.5"}},
        // A reversed axis counts from floor to ceil and labels every division.
        {10, -10, 0, 2.5, 2.5, 4, 0, {"0", "2.5", "5", "7.5", "10"}},
        // No span: as if it were 1 wide.
        {5, 0, 0, 0, 1, 5, 5, {"5"}},
        // Far too many divisions: neither grid lines nor labels.
        {0, 1e12, 0, 1, 1, 0, INT_MAX, {}},
        {0, inf, 0, 1, 1, 0, INT_MAX, {}},
    };
    Vert().SetVisible(false);
    Box->GetGrid().ShowYCursor(1, false);
    Box->GetGrid().ShowYCursor(2, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Start) + " " + std::to_string(c.Span));
        Horz().SetRange(c.Start, c.Span);
        Horz().SetDivisions(c.DivOrigin, c.DivWidth);
        Vert().SetRange(0, 1);
        Vert().SetDivisions(0, 0);
        Draw();
        EXPECT_EQ(Horz().DivWidth(), c.Width);
        EXPECT_EQ(Horz().GetFirstDivIndex(), c.First);
        EXPECT_EQ(Horz().GetLastDivIndex(), c.Last);
        EXPECT_EQ(Labels(), c.Labels);
        // Grid lines: one per label on the horizontal axis, 0 and 1 vertically.
        const int vertLines = Count("LineTo") - 4 /* border */ - 2;
        EXPECT_EQ(vertLines, static_cast<int>(c.Labels.size()));
    }
}

// A zoom gives the time axis ten divisions from its start to its end: both
// ends are labelled, whatever the box, however far from 0 the time lies,
// also once the window has kept the axis in seconds and shows it in ms
// again (its division width and start each converted, its span ten
// divisions).
TEST_F(PlotBoxTest, AZoomedTimeAxisLabelsBothItsEnds) {
    Vert().SetVisible(false);
    Box->GetGrid().ShowYCursor(1, false);
    Box->GetGrid().ShowYCursor(2, false);
    const TGrfRect grid{400, 100, 9600, 7700};
    struct TCase {
        double Start, Span;
        TGrfRect Zoom;
        bool Again = false; // zoomed into the view the case before left
    };
    std::vector<TCase> cases = {
        {0, 100, {1411, 200, 5233, 7000}},
        {-20, 100, {3370, 1234, 4480, 5678}},
        {-0.2, 1, {777, 100, 9001, 7700}},
        {1000, 5, {4001, 100, 4999, 7700}},
        {0, 100, {401, 100, 9599, 7700}},
        {-5e-3, 1.5, {2345, 300, 6789, 400}},
        {123.4, 56.7, {999, 100, 1777, 7700}},
        {0, 3600, {5000, 100, 5500, 7700}},
    };
    // And a sweep of boxes over a recording of a second from 0 as a mouse
    // draws them on a screen of 38 pixels a centimetre (a pixel is 1000 /
    // 38 logical units), each zoomed into again and again.
    const auto logical = [&grid](int Pixel) { return grid.Left + static_cast<int>(Pixel * 1000 / 38.0); };
    for (int left = 10; left < 300; left += 23)
        for (const int width : {41, 97, 211, 333}) {
            cases.push_back({0, 1000, {logical(left), 100, logical(left + width), 7700}});
            for (int again = 1; again < 4; ++again)
                cases.push_back({0, 0, {logical(left / again), 100, logical(left / again + width), 7700}, true});
        }
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Start) + " " + std::to_string(c.Span) + " box " + std::to_string(c.Zoom.Left) +
                     (c.Again ? " again" : ""));
        if (!c.Again) {
            Horz().SetRange(c.Start, c.Span);
            Horz().SetDivisions(c.Start, c.Span / 10);
        }
        Vert().SetRange(0, 1);
        Vert().SetDivisions(0, 0.1);
        ASSERT_TRUE(ExecuteZoom(Horz(), {}, grid, c.Zoom));
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(kept ? "kept in seconds" : "zoomed");
            if (kept) {
                constexpr double ms = 1000;
                const double width = Horz().DivWidth() / ms, start = Horz().StartValue() / ms;
                Horz().SetDivWidth(width * ms);
                Horz().SetSpaceValue(10 * Horz().DivWidth());
                Horz().SetStartValue(start * ms);
                Horz().SetDivOrigin(Horz().StartValue());
            }
            Draw();
            EXPECT_EQ(Horz().GetLowDivIndex(), 0);
            EXPECT_EQ(Horz().GetHighDivIndex(), 10);
            const std::vector<std::string> labels = Labels();
            ASSERT_EQ(labels.size(), 11u);
            EXPECT_EQ(labels.front(), std::string(AxisLabel(Horz().StartValue(), Horz().DivWidth())));
            EXPECT_EQ(labels.back(), std::string(AxisLabel(Horz().StartValue() + Horz().SpaceValue(), Horz().DivWidth())));
        }
    }
}

TEST_F(PlotBoxTest, ReversedAxisMapsTheOtherWay) {
    Horz().SetRange(10, -10);
    Layout();
    const TPoint o = Horz().GetOrigin();
    EXPECT_EQ(Horz().PcToLcX(10), o.X);
    EXPECT_EQ(Horz().PcToLcX(0), o.X + Horz().GetVector().X);
    EXPECT_LT(Horz().PcToLcX(7), Horz().PcToLcX(3));
    EXPECT_DOUBLE_EQ(Horz().LcToPcX(o.X + Horz().GetVector().X), 0);
}

TEST_F(PlotBoxTest, MappingRoundsTiesToEvenAndSaturates) {
    // Only the bottom axis: margins of half its label, 200, and a vector of 8192.
    Vert().SetVisible(false);
    Box->FWidth = 8592;
    Horz().SetRange(0, 8192);
    Layout();
    ASSERT_EQ(Horz().GetVector().X, 8192);
    EXPECT_EQ(Horz().PcToLcX(2.5), 202);
    EXPECT_EQ(Horz().PcToLcX(3.5), 204);
    EXPECT_EQ(Horz().PcToLcX(-2.5), 198);
    EXPECT_EQ(Horz().PcToLcX(1e300), INT_MAX);
    EXPECT_EQ(Horz().PcToLcX(-std::numeric_limits<double>::infinity()), INT_MIN);
    EXPECT_EQ(Horz().PcToLcX(std::nan("")), 200);
    EXPECT_DOUBLE_EQ(Horz().LcToPcX(202), 2);
}

TEST(PlotValueString, GeneralFormatWithFourDigits) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {1234, "1234"},
        {12345, "1.235E4"},
        {1e-6, "1E-6"},
        {0.00012346, "0.0001235"},
        {3.14159, "3.142"},
        {100, "100"},
        {-0.001, "-0.001"},
        {99999, "1E5"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(ValueString(v), text) << v;
}

// A division label is rounded to the step it stands in: the decimals the
// step is written with, none for whole steps; too long a text falls back to
// the general format.
TEST(PlotAxisLabel, RoundedToTheGridsStep) {
    const struct {
        double Value, Step;
        const char* Text;
    } cases[] = {
        {-0.1 + 2.7e-17, 0.1, "-0.1"},
        {0.30000000000000004, 0.1, "0.3"},
        {-1e-17, 0.1, "0"},
        {1000.75, 0.25, "1000.75"},
        {12.5, 1.25, "12.5"},
        {0.1001, 0.0999, "0.1001"}, // an odd step shows its own digits
        {3, 50, "3"}, // whole steps never round
        {250, 50, "250"},
        {0.00025, 0.00005, "0.00025"},
        {1e9, 1e8, "1E9"}, // longer than eight characters
        // a narrow span far from 0: the step's leading digit still shows
        {1000.0221, 0.011054, "1000.022"},
        {1000.0332, 0.011054, "1000.033"},
        {-999.98892, 0.011054, "-999.989"},
        {2, 0, "2"},
        {2, std::nan(""), "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(AxisLabel(c.Value, c.Step), c.Text) << c.Value << " step " << c.Step;
}

TEST_F(PlotBoxTest, CursorsAreDrawnInsideTheDivisionsAndOnePast) {
    Horz().SetRange(0, 10);
    Horz().SetDivisions(0, 1);
    Layout();
    TPLPlotGrid& g = Box->GetGrid();
    ASSERT_EQ(Horz().GetFirstDivIndex(), 0);
    ASSERT_EQ(Horz().GetLastDivIndex(), 10);
    g.MoveYCursor(1, Horz().PcToLcX(11));
    g.MoveYCursor(2, Horz().PcToLcX(0) - 1);
    EXPECT_TRUE(g.CursorVisible(g.YCursor1()));
    EXPECT_FALSE(g.CursorVisible(g.YCursor2()));
    Draw();
    EXPECT_EQ(Count("Pen w2 c255 s3 m4"), 1);
    EXPECT_EQ(Count("Pen w2 c16711680"), 0);

    g.MoveYCursor(2, Horz().PcToLcX(5));
    g.ShowYCursor(1, false);
    EXPECT_FALSE(g.CursorVisible(g.YCursor1()));
    g.ShowYCursor(1, true);
    const auto calls = Draw();
    std::vector<std::string> pens;
    for (const auto& c : calls)
        if (c.rfind("Pen w2", 0) == 0) pens.push_back(c);
    EXPECT_EQ(pens, (std::vector<std::string>{"Pen w2 c255 s3 m4", "Pen w2 c16711680 s3 m4"}));
    const std::string x1 = std::to_string(Ctx.LcToDcX(Horz().PcToLcX(11)));
    const std::string bottom = std::to_string(g.Top() + g.Height());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "LineTo " + x1 + "," + bottom), calls.end());
}

class PlotGraphTest : public PlotBoxTest {
protected:
    PlotGraphTest() {
        Horz().SetRange(0, 10);
        Vert().SetRange(0, 10);
        Graph.SetColor(0x123456);
        Graph.SetWidth(0);
    }
    // A graph over Points; the calls from the first callback on.
    std::vector<std::string> DrawPoints(std::vector<std::pair<double, double>> Points, int AbortAt = -1) {
        std::size_t start = 0;
        int next = 0;
        Graph.SetOnGetFirst([&, Points](TPLPlotGraph& G, double& X, double& Y, bool& Abort) {
            EXPECT_EQ(G.CurrentDrawContext(), &Ctx);
            start = Canvas.Calls.size();
            next = 0;
            Abort = AbortAt == 0;
            if (!Abort) std::tie(X, Y) = Points[0];
        });
        Graph.SetOnGetNext([&, Points](TPLPlotGraph& G, double& X, double& Y, bool& Abort) {
            ++next;
            if (next >= static_cast<int>(Points.size()) || next == AbortAt) {
                Abort = true;
                return;
            }
            std::tie(X, Y) = Points[static_cast<std::size_t>(next)];
            if (OnNext) OnNext(G, next);
        });
        Draw();
        EXPECT_EQ(Graph.CurrentDrawContext(), nullptr);
        std::vector<std::string> r;
        for (std::size_t i = start; i < Canvas.Calls.size(); ++i) r.push_back(Canvas.Calls[i]);
        return r;
    }
    std::string Dc(double X, double Y) {
        return std::to_string(Ctx.LcToDcX(Horz().PcToLcX(X))) + "," + std::to_string(Ctx.LcToDcY(Vert().PcToLcY(Y)));
    }
    std::string GridClip() {
        const TPLPlotGrid& g = Box->GetGrid();
        return "Clip " + std::to_string(g.Left()) + "," + std::to_string(g.Top()) + " " +
            std::to_string(g.Left() + g.Width() + 1) + "," + std::to_string(g.Top() + g.Height() + 1);
    }

    TPLPlotGraph& Graph = Box->CreateGraph();
    std::function<void(TPLPlotGraph&, int)> OnNext;
};

TEST_F(PlotGraphTest, JoinsThePointsInsideTheGridClip) {
    const auto calls = DrawPoints({{0, 0}, {5, 5}, {10, 20}});
    const auto& all = Canvas.Calls;
    // The graph runs inside the grid's clip, the last clip before it.
    const auto clipAt = std::find(all.begin(), all.end(), GridClip());
    ASSERT_NE(clipAt, all.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"Pen w0 c1193046 s0 m4", "MoveTo " + Dc(0, 0), "LineTo " + Dc(5, 5), "LineTo " + Dc(10, 20), "Clip 0,0 10001,8001", "NoClip"}));
}

TEST_F(PlotGraphTest, AbortAtTheFirstPointDrawsNothing) {
    const auto calls = DrawPoints({{0, 0}, {5, 5}}, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"Clip 0,0 10001,8001", "NoClip"}));
}

TEST_F(PlotGraphTest, NoDrawModeOnlyMoves) {
    Graph.SetMode(pgmNoDraw);
    const auto calls = DrawPoints({{0, 0}, {5, 5}, {6, 6}});
    EXPECT_EQ(calls, (std::vector<std::string>{"Pen w0 c1193046 s0 m4", "MoveTo " + Dc(0, 0), "MoveTo " + Dc(5, 5), "MoveTo " + Dc(6, 6), "Clip 0,0 10001,8001", "NoClip"}));
}

TEST_F(PlotGraphTest, ColourChangesWhileDrawingTakeEffectAtOnce) {
    OnNext = [](TPLPlotGraph& G, int Index) {
        if (Index == 1) G.SetColor(0x00FF00);
    };
    const auto calls = DrawPoints({{0, 0}, {5, 5}, {6, 6}});
    EXPECT_EQ(calls, (std::vector<std::string>{"Pen w0 c1193046 s0 m4", "MoveTo " + Dc(0, 0), "Pen w0 c65280 s0 m4", "LineTo " + Dc(5, 5), "LineTo " + Dc(6, 6), "Clip 0,0 10001,8001", "NoClip"}));
    // Outside drawing only the value changes.
    const auto before = Canvas.Calls.size();
    Graph.SetColor(0xFF);
    EXPECT_EQ(Canvas.Calls.size(), before);
    EXPECT_EQ(Graph.GetColor(), 0xFFu);
}

TEST_F(PlotGraphTest, InvisibleOrUnboundGraphsAndRemovedGraphsDrawNothing) {
    Graph.SetVisible(false);
    DrawPoints({{0, 0}, {1, 1}});
    EXPECT_EQ(Count("Pen w0 c1193046"), 0);
    Graph.SetVisible(true);
    Graph.SetOnGetNext(nullptr);
    Draw();
    EXPECT_EQ(Count("Pen w0 c1193046"), 0);
    EXPECT_EQ(Box->GetGraphCount(), 1);
    TPLRef<TPLPlotGraph> keep(&Graph);
    Box->DestroyGraph(Graph);
    EXPECT_EQ(Box->GetGraphCount(), 0);
    EXPECT_DOUBLE_EQ(keep->GetMaxX(), 10);
}

} // namespace
} // namespace vo
