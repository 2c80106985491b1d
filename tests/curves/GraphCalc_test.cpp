#include "curves/GraphCalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace vo {
namespace {

// Metrics of a label set with the given place, a "0" of 10 x 10 pixels per
// digit, so that a Y set with 3 digits needs 2 x 5 + 30 = 40 pixels.
TLabelMetrics Metrics(TPlace Place, int Digits) {
    TLabelMetrics M;
    M.Place = Place;
    M.Digits = Digits;
    M.Update(10 * M.MeasuredDigits(), 10);
    return M;
}

TEST(GraphCalcTest, LabelMetricsByPlace) {
    struct Case {
        TPlace Place;
        int XOffs, YOffs, Width, Height;
    };
    const Case Cases[] = {
        {plLeft, -35, -5, 40, 20},
        {plRight, 5, -5, 40, 20},
        {plTop, -15, -15, 40, 0},
        {plBottom, -15, 5, 40, 30},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Place);
        const TLabelMetrics M = Metrics(C.Place, 3);
        EXPECT_EQ(M.XOffs, C.XOffs);
        EXPECT_EQ(M.YOffs, C.YOffs);
        EXPECT_EQ(M.GetWidth(), C.Width);
        EXPECT_EQ(M.GetHeight(), C.Height);
    }
    // Wide sets are measured with at most 20 digits.
    EXPECT_EQ(Metrics(plLeft, 40).Width, 200);
}

TEST(GraphCalcTest, NoDigitsKeepsTheMetricsComputedBefore) {
    TLabelMetrics M = Metrics(plBottom, 3);
    M.Digits = 0;
    M.Update(0, 0);
    EXPECT_EQ(M.Width, 30);
    EXPECT_EQ(M.GetHeight(), 30);
}

TEST(GraphCalcTest, LayoutTable) {
    struct Case {
        int W, H;
        int DivX, DivY;
        int NumX, NumY, GraphX, GraphY;
        TRect2 Diagram;
    };
    // Margins: left and right 40, top 20 (Y set), bottom 30 (X set).
    const Case Cases[] = {
        // 523 - 80 = 443 -> 8 divisions of 50; spare width right of the plot.
        {523, 300, 50, 40, 8, 6, 400, 240, {40, 29, 401, 241}},
        // Exactly whole divisions.
        {580, 290, 50, 40, 10, 6, 500, 240, {40, 19, 501, 241}},
        // Smaller than one division: one division each way.
        {30, 20, 50, 40, 1, 1, 50, 40, {40, -51, 51, 41}},
    };
    const TLabelMetrics X = Metrics(plBottom, 3);
    const TLabelMetrics Y1 = Metrics(plLeft, 3);
    const TLabelMetrics Y2 = Metrics(plRight, 3);
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.W);
        const TChartLayout L = LayoutChart(C.W, C.H, C.DivX, C.DivY, X, Y1, Y2);
        EXPECT_EQ(L.NumOfDiv, (TPoint2{C.NumX, C.NumY}));
        EXPECT_EQ(L.GraphX, C.GraphX);
        EXPECT_EQ(L.GraphY, C.GraphY);
        EXPECT_EQ(L.Diagram, C.Diagram);
        // The plot sits on the bottom margin.
        EXPECT_EQ(L.TopPanel + L.GraphY + 1 + L.BottomPanel, C.H);
    }
}

TEST(GraphCalcTest, LabelAnchorsAndCaptions) {
    const TLabelMetrics X = Metrics(plBottom, 3);
    const TLabelMetrics Y1 = Metrics(plLeft, 3);
    const TLabelMetrics Y2 = Metrics(plRight, 3);
    const TChartLayout L = LayoutChart(523, 300, 50, 40, X, Y1, Y2);
    EXPECT_EQ(L.XLabelAnchor(8), (TPoint2{440, 269}));
    EXPECT_EQ(L.Y1LabelAnchor(0), (TPoint2{40, 269}));
    EXPECT_EQ(L.Y1LabelAnchor(6), (TPoint2{40, 29}));
    EXPECT_EQ(L.Y2LabelAnchor(6), (TPoint2{440, 29}));
    EXPECT_EQ(LabelPos(X, L.XLabelAnchor(0)), (TPoint2{25, 274}));
    // Y1 caption right-aligned to the label column, or left of a wide caption.
    EXPECT_EQ(CaptionPos(Y1, L.CapY1, 20), (TPoint2{15, 14}));
    EXPECT_EQ(CaptionPos(Y1, L.CapY1, 80), (TPoint2{5, 14}));
    EXPECT_EQ(CaptionPos(Y2, L.CapY2, 20), (TPoint2{445, 14}));
    EXPECT_EQ(CaptionPos(Y2, L.CapY2, 80), (TPoint2{395, 14}));
    EXPECT_EQ(CaptionPos(X, L.CapX, 60), (TPoint2{210, 284}));
}

TEST(GraphCalcTest, LabelValuesAreClampedTo32Bits) {
    struct Case {
        int K;
        double Div, Ofs;
        const char* Text;
    };
    const Case Cases[] = {
        {0, 6, 0, "0.00"},
        {3, 6, 0.5, "18.50"},
        {2, -0.25, -1, "-1.50"},
        {1, 1e12, 0, "2147483647.00"},
        {2, -1e12, 0, "-2147483648.00"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(LabelText(C.K, C.Div, C.Ofs, "0.00"), C.Text) << C.K << " " << C.Div;
}

TEST(GraphCalcTest, PixelMappingRoundsToNearest) {
    TAxisMap A;
    A.DivVal = 6;
    A.PixVal = 6.0 / 50;
    A.OfsVal = -1.2;
    EXPECT_EQ(A.ValueToPixel(-1.2), 0);
    EXPECT_EQ(A.ValueToPixel(4.8), 50);
    EXPECT_EQ(A.ValueToPixel(4.8 + 0.07), 51);
    EXPECT_DOUBLE_EQ(A.PixelToValue(50), 4.8);
    EXPECT_EQ(A.ValueToPixel(1e300), std::numeric_limits<int>::max());
}

TEST(GraphCalcTest, GraphPointsStopAtThePlotEdge) {
    TAxisMap X{1, 0.1, 0};
    TAxisMap Y{1, 0.1, 0};
    int Next = 0;
    int FirstAt = -1;
    TGraphObject G;
    G.SetOnSetFirst([&](double V) { FirstAt = static_cast<int>(V); });
    G.SetOnGetValue([&](double& VX, double& VY, bool& Valid) {
        VX = Next;
        VY = -Next;
        Valid = Next < 100;
        ++Next;
    });
    std::vector<TPoint2> P;
    CollectGraphPoints(G, X, Y, Y, 25, P);
    EXPECT_EQ(FirstAt, 0);
    // x pixels 0, 10, 20, 30: the last point lies past the edge.
    ASSERT_EQ(P.size(), 4u);
    EXPECT_EQ(P[3], (TPoint2{30, -30}));

    // An invalid point repeats the previous pixel and ends the walk.
    Next = 97;
    CollectGraphPoints(G, {1, 0.1, 97}, Y, Y, 1000, P);
    ASSERT_EQ(P.size(), 4u);
    EXPECT_EQ(P[2], P[3]);

    // An invalid first point draws nothing; a disabled source neither.
    Next = 100;
    CollectGraphPoints(G, X, Y, Y, 25, P);
    EXPECT_TRUE(P.empty());
    Next = 0;
    G.Enabled = false;
    CollectGraphPoints(G, X, Y, Y, 25, P);
    EXPECT_TRUE(P.empty());
}

TEST(GraphCalcTest, SecondYUsesTheRightAxis) {
    TGraphObject G;
    G.SecondY = true;
    bool Done = false;
    G.SetOnGetValue([&](double& VX, double& VY, bool& Valid) {
        VX = 0;
        VY = 2;
        Valid = !Done;
        Done = true;
    });
    std::vector<TPoint2> P;
    CollectGraphPoints(G, {1, 0.1, 0}, {1, 1, 0}, {1, 0.5, 0}, 10, P);
    ASSERT_FALSE(P.empty());
    EXPECT_EQ(P[0].Y, 4);
}

TEST(GraphCalcTest, ColumnReductionTable) {
    using P = std::vector<TPoint2>;
    constexpr int Min = std::numeric_limits<int>::min();
    constexpr int Max = std::numeric_limits<int>::max();
    const TRect2 Area{-10, -10, 30, 30}; // -10 .. 19 both ways
    struct Case {
        const char* Name;
        P In;
        P Out;
        TRect2 Area;
    };
    const Case Cases[] = {
        {"empty", {}, {}, Area},
        {"one point", {{3, 4}}, {{3, 4}}, Area},
        {"one point per column stays", {{0, 5}, {1, -2}, {2, 9}}, {{0, 5}, {1, -2}, {2, 9}}, Area},
        // First, lowest and highest as they came, last.
        {"high before low", {{0, 5}, {0, 9}, {0, 7}, {0, -3}, {0, 1}, {1, 0}}, {{0, 5}, {0, 9}, {0, -3}, {0, 1}, {1, 0}}, Area},
        {"low before high", {{0, 5}, {0, -3}, {0, 2}, {0, 9}, {0, 1}}, {{0, 5}, {0, -3}, {0, 9}, {0, 1}}, Area},
        // A point in between adds no pixel to a vertical stroke.
        {"straight run", {{4, 0}, {4, 1}, {4, 2}, {4, 3}}, {{4, 0}, {4, 3}}, Area},
        {"extremes at the ends", {{4, 3}, {4, 1}, {4, 9}, {4, 0}}, {{4, 3}, {4, 9}, {4, 0}}, Area},
        {"flat run", {{2, 7}, {2, 7}, {2, 7}}, {{2, 7}, {2, 7}}, Area},
        // Runs are consecutive points: a curve that comes back to a column
        // keeps both visits.
        {"column visited twice", {{0, 0}, {0, 8}, {0, 1}, {1, 4}, {0, 6}, {0, -6}, {0, 2}}, {{0, 0}, {0, 8}, {0, 1}, {1, 4}, {0, 6}, {0, -6}, {0, 2}}, Area},
        // The area's edges are inside; a run reaching past them stays whole.
        {"run on the edges", {{-10, 19}, {-10, 0}, {-10, -10}, {-10, 3}}, {{-10, 19}, {-10, -10}, {-10, 3}}, Area},
        {"run above", {{0, 0}, {0, 2}, {0, 20}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {1, 2}}, {{0, 0}, {0, 2}, {0, 20}, {0, 1}, {0, 0}, {1, 0}, {1, 2}}, Area},
        {"run below", {{0, 0}, {0, -11}, {0, -3}, {0, 0}}, {{0, 0}, {0, -11}, {0, -3}, {0, 0}}, Area},
        {"column right of the area", {{20, 0}, {20, 1}, {20, 2}}, {{20, 0}, {20, 1}, {20, 2}}, Area},
        // Points held to the 32-bit range lie outside any area.
        {"held to the 32-bit range", {{9, 0}, {9, Min}, {9, 3}, {9, Max}, {9, 1}}, {{9, 0}, {9, Min}, {9, 3}, {9, Max}, {9, 1}}, TRect2{-(1 << 30), -(1 << 30), Max, Max}},
        {"area to the end of the range", {{Max - 1, 0}, {Max - 1, 1}, {Max - 1, 2}}, {{Max - 1, 0}, {Max - 1, 2}}, TRect2{Max - 10, -10, Max, 30}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        P Points = C.In;
        ReduceToPixelColumns(Points, C.Area);
        EXPECT_EQ(Points, C.Out);
    }
}

// A dense walk: every run keeps its column, first and last point and its
// extremes, in order, with at most four points, and nothing else is added.
TEST(GraphCalcTest, ColumnReductionKeepsEveryColumnsExtremes) {
    std::vector<TPoint2> In;
    unsigned Seed = 12345;
    auto Next = [&Seed] {
        Seed = Seed * 1103515245u + 12345u;
        return static_cast<int>((Seed >> 16) % 41) - 20;
    };
    // About seven points a column, now and then a step back.
    int X = 0;
    int Y = 0;
    for (int I = 0; I < 20000; ++I) {
        const int R = Next();
        X += R > 14 ? 1 : R == -20 ? -1
                                   : 0;
        Y += Next();
        In.push_back({X, Y});
    }
    struct TRun {
        int X;
        TPoint2 First, Last;
        int Low, High;
        std::size_t Count;
    };
    auto Runs = [](const std::vector<TPoint2>& Ps) {
        std::vector<TRun> R;
        for (const TPoint2& P : Ps) {
            if (R.empty() || R.back().X != P.X) {
                R.push_back({P.X, P, P, P.Y, P.Y, 1});
                continue;
            }
            TRun& L = R.back();
            L.Last = P;
            L.Low = std::min(L.Low, P.Y);
            L.High = std::max(L.High, P.Y);
            ++L.Count;
        }
        return R;
    };
    std::vector<TPoint2> Out = In;
    // An area of about -1e9 .. 1e9 each way.
    ReduceToPixelColumns(Out, {-(1 << 30), -(1 << 30), std::numeric_limits<int>::max(), std::numeric_limits<int>::max()});
    EXPECT_LT(Out.size(), In.size() / 2);
    const std::vector<TRun> A = Runs(In);
    const std::vector<TRun> B = Runs(Out);
    ASSERT_EQ(A.size(), B.size());
    for (std::size_t I = 0; I < A.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(B[I].X, A[I].X);
        EXPECT_EQ(B[I].First, A[I].First);
        EXPECT_EQ(B[I].Last, A[I].Last);
        EXPECT_EQ(B[I].Low, A[I].Low);
        EXPECT_EQ(B[I].High, A[I].High);
        EXPECT_LE(B[I].Count, std::min<std::size_t>(4, A[I].Count));
    }
    // The kept points are a subsequence of the walk.
    std::size_t J = 0;
    for (const TPoint2& P : In)
        if (J < Out.size() && P == Out[J])
            ++J;
    EXPECT_EQ(J, Out.size());
}

TEST(GraphCalcTest, FitTable) {
    struct Case {
        double Max, Min;
        int C;
        double Div, Ofs;
    };
    const Case Cases[] = {
        // Round divisions (1, 1.25, 2, 2.5, 5, 7.5 times a power of ten)
        // from a multiple of their width, with a twentieth of the range
        // below and above it: 0 .. 100 needs -5 .. 105, which 20s from -20
        // miss.
        {100, 0, 6, 25, -25},
        {106, 6, 6, 20, 0},
        {0, -7.1, 6, 2, -8},
        {100, 5, 6, 20, 0},
        {3, 0, 6, 0.75, -0.75},
        // Room left over is shared below and above.
        {0.5, 0, 10, 0.075, -0.15},
        // Flat curves lie at mid-height.
        {0.5, 0.5, 6, 0.5, -1},
        {0, 0, 6, 1, -3},
        {0, 0, 5, 1, -2},
        {7, 7, 6, 1, 4},
        {-0.5, -0.5, 6, 0.5, -2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Max << " " << C.Min << " " << C.C);
        const TAxisFit F = FitAxis(C.Max, C.Min, C.C);
        EXPECT_NEAR(F.DivVal, C.Div, 1e-12);
        EXPECT_NEAR(F.OfsVal, C.Ofs, 1e-12);
        EXPECT_GT(F.DivVal, 0);
    }
}

TEST(GraphCalcTest, StepperSpansTheLengthAndClampsTheStart) {
    TCurvePointStepper S;
    S.Setup(100, 1000, [](int I) { return I * 2.0; });
    EXPECT_DOUBLE_EQ(S.Spacing(), 1000.0 / 99);
    S.SetFirst(-50);
    EXPECT_EQ(S.GetLastX(), 0);
    S.SetFirst(1e9);
    EXPECT_EQ(S.GetLastX(), 99);
    double X = 0, Y = 0;
    bool Valid = false;
    S.GetValue(X, Y, Valid);
    EXPECT_TRUE(Valid);
    EXPECT_DOUBLE_EQ(X, 1000);
    EXPECT_DOUBLE_EQ(Y, 198);
    S.GetValue(X, Y, Valid);
    EXPECT_FALSE(Valid);

    // One point lies at X 0 whatever the start.
    S.Setup(1, 1000, [](int) { return 3.0; });
    S.SetFirst(500);
    S.GetValue(X, Y, Valid);
    EXPECT_TRUE(Valid);
    EXPECT_EQ(X, 0);
    EXPECT_EQ(Y, 3);

    // No points: the caller's validity stays.
    S.Setup(0, 1000, nullptr);
    Valid = false;
    S.GetValue(X, Y, Valid);
    EXPECT_FALSE(Valid);
}

} // namespace
} // namespace vo
