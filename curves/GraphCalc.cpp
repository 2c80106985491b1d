/*
 * Works out a chart's pixel geometry and turns a data source into plot points.
 * TLabelMetrics::Update has to run before LayoutChart, because the margins come from the label
 * metrics, and the anchors of the finished layout then go through LabelPos and CaptionPos. For a
 * curve, CollectGraphPoints pulls values through TGraphObject's callbacks, a role
 * TCurvePointStepper can fill, and maps them with TAxisMap; ReduceToPixelColumns can then thin the
 * result. FitAxis supplies the division value and offset that such a map and LabelValue work with.
 */
#include "curves/GraphCalc.h"

#include "kernel/AnsiFormat.h"
#include "kernel/AxisScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vo {

namespace {

// Nearest whole number, halves to even, held to the 32-bit range.
int RoundToInt(double V) {
    // NaN would pass both range tests below, and casting it to int is undefined.
    if (std::isnan(V))
        return 0;
    const double R = std::nearbyint(V);
    // The limits are tested before the cast because converting a double outside the int range is
    // undefined.
    if (R <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (R >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(R);
}

} // namespace

int TLabelMetrics::MeasuredDigits() const { return std::min(Digits, 20); }

// Derives the gaps and the offsets from an anchor to the label's top-left corner. With a width of
// 40 and a height of 12 both gaps are 6, so a plLeft label starts 46 pixels left of its anchor and
// 6 above it, which centres it on its grid line.
void TLabelMetrics::Update(int ZerosWidth, int ZeroHeight) {
    if (Digits <= 0)
        return;
    Width = ZerosWidth;
    Height = ZeroHeight;
    XSpace = Height / 2;
    YSpace = Height / 2;
    switch (Place) {
    case plLeft:
        XOffs = -Width - XSpace;
        YOffs = -YSpace;
        break;
    case plRight:
        XOffs = XSpace;
        YOffs = -YSpace;
        break;
    case plTop:
        XOffs = -(Width / 2);
        YOffs = -Height - YSpace;
        break;
    case plBottom:
        XOffs = -(Width / 2);
        YOffs = YSpace;
        break;
    }
}

// The margin also holds the axis caption that CaptionPos places. For a height of 12, plBottom
// gives 36: a gap of 6, the label, the caption and another gap of 6. Beside the plot it gives 24,
// since the caption starts 18 above the anchor.
int TLabelMetrics::GetHeight() const {
    switch (Place) {
    case plLeft:
    case plRight:
        return Height + Height / 2 + YSpace;
    case plBottom:
        return 2 * Height + 2 * YSpace;
    case plTop:
        break;
    }
    return 0;
}

TPoint2 TChartLayout::XLabelAnchor(int K) const {
    return {LeftPanel + K * SizeOfDiv.X, TopPanel + GraphY};
}

// K counts upwards from the lower edge while pixel Y grows downwards, hence the subtraction: label
// 0 lies on the bottom line, label NumOfDiv.Y on the top one.
TPoint2 TChartLayout::Y1LabelAnchor(int K) const {
    return {LeftPanel, TopPanel + (NumOfDiv.Y - K) * SizeOfDiv.Y};
}

TPoint2 TChartLayout::Y2LabelAnchor(int K) const {
    return {LeftPanel + GraphX, TopPanel + (NumOfDiv.Y - K) * SizeOfDiv.Y};
}

// Example: 400 x 300 with divisions of 50, side margins of 52, top 24 and bottom 36 leaves 296 x
// 240, cut to 5 x 4 divisions or 250 x 200. The top margin then becomes 300 - 201 - 36 = 63.
TChartLayout LayoutChart(int Width, int Height, int DivPixX, int DivPixY, const TLabelMetrics& X,
                         const TLabelMetrics& Y1, const TLabelMetrics& Y2) {
    TChartLayout L;
    L.LeftPanel = Y1.GetWidth();
    L.RightPanel = Y2.GetWidth();
    L.TopPanel = Y1.GetHeight();
    L.BottomPanel = X.GetHeight();
    // A control smaller than its margins still gets one division each way, so the plot may reach
    // past the control and TopPanel may turn negative.
    L.GraphX = std::max(Width - L.LeftPanel - L.RightPanel, DivPixX);
    L.GraphY = std::max(Height - L.TopPanel - L.BottomPanel, DivPixY);
    // The plot in whole divisions; a zero division size gives no divisions.
    L.SizeOfDiv = {DivPixX, DivPixY};
    L.NumOfDiv = {DivPixX > 0 ? L.GraphX / DivPixX : 0, DivPixY > 0 ? L.GraphY / DivPixY : 0};
    L.SizeOfGraph = {L.NumOfDiv.X * DivPixX, L.NumOfDiv.Y * DivPixY};
    L.GraphX = L.SizeOfGraph.X;
    L.GraphY = L.SizeOfGraph.Y;
    // Must follow the cut of GraphY. The extra pixel is the closing grid line: 4 divisions of 50
    // cover rows 0 to 200.
    L.TopPanel = Height - (L.GraphY + 1) - L.BottomPanel;
    L.Diagram = {L.LeftPanel, L.TopPanel, L.GraphX + 1, L.GraphY + 1};
    L.CapX = {L.LeftPanel + L.GraphX / 2, L.TopPanel + L.GraphY};
    L.CapY1 = {L.LeftPanel, L.TopPanel};
    L.CapY2 = {L.LeftPanel + L.GraphX, L.TopPanel};
    return L;
}

TPoint2 LabelPos(const TLabelMetrics& M, TPoint2 A) { return {A.X + M.XOffs, A.Y + M.YOffs}; }

// A caption no wider than the labels stays beside the plot; a wider one keeps the labels' outer
// edge and grows over the plot. With A.X 52, label width 40 and XSpace 6, a plLeft caption of 30
// starts at 16, one of 60 at 6.
TPoint2 CaptionPos(const TLabelMetrics& M, TPoint2 A, int CaptionWidth) {
    const int AboveTop = A.Y - M.Height / 2 - M.Height;
    switch (M.Place) {
    case plLeft:
        if (M.Width >= CaptionWidth)
            return {A.X - M.XSpace - CaptionWidth, AboveTop};
        return {A.X - M.XSpace - M.Width, AboveTop};
    case plRight:
        if (CaptionWidth > M.Width)
            return {A.X + M.XSpace + M.Width - CaptionWidth, AboveTop};
        return {A.X + M.XSpace, AboveTop};
    case plBottom:
        return {A.X - CaptionWidth / 2, A.Y + M.YSpace + M.Height};
    case plTop:
        break;
    }
    return A;
}

int TAxisMap::ValueToPixel(double V) const {
    if (PixVal == 0)
        return 0;
    return RoundToInt((V - OfsVal) / PixVal);
}

// For K = 3, DivVal 0.1 and OfsVal -0.3 the sum is about 5.6e-17, below the limit of 1e-10, and
// becomes 0.
double LabelValue(int K, double DivVal, double OfsVal) {
    const double V = K * DivVal + OfsVal;
    // A sum that misses 0 by rounding is 0 (not "-0.00").
    if (std::isnan(V) || std::fabs(V) < std::fabs(DivVal) * 1e-9)
        return 0;
    return std::clamp(V, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
}

MyAnsiString LabelText(int K, double DivVal, double OfsVal, const MyAnsiString& Format) {
    return FormatFloat(Format, LabelValue(K, DivVal, OfsVal));
}

MyAnsiString LabelFormat(double DivVal) {
    const int Decimals = std::min(DivisionDecimals(DivVal), 15);
    return Decimals > 0 ? "0." + MyAnsiString(static_cast<std::size_t>(Decimals), '0') : MyAnsiString("0");
}

void TGraphObject::SetFirst(double X) {
    if (FOnSetFirst)
        FOnSetFirst(X);
}

// A disabled source or one without a handler leaves X and Y untouched and reports an invalid
// point.
void TGraphObject::GetValue(double& X, double& Y, bool& UseY2, bool& Valid) {
    Valid = false;
    if (Enabled && FOnGetValue)
        FOnGetValue(X, Y, Valid);
    UseY2 = SecondY;
}

void CollectGraphPoints(TGraphObject& Source, const TAxisMap& X, const TAxisMap& Y1,
                        const TAxisMap& Y2, int PlotWidth, std::vector<TPoint2>& Points) {
    Points.clear();
    TPoint2 P;
    auto Fetch = [&]() {
        double VX = 0;
        double VY = 0;
        bool UseY2 = false;
        bool Valid = false;
        Source.GetValue(VX, VY, UseY2, Valid);
        if (Valid)
            P = {X.ValueToPixel(VX), (UseY2 ? Y2 : Y1).ValueToPixel(VY)};
        return Valid;
    };
    Source.SetFirst(X.OfsVal);
    if (!Fetch())
        return;
    Points.push_back(P);
    // Ends at an invalid point or at one on or past PlotWidth, which is still stored so that the
    // line reaches the edge. The source must therefore advance or run out.
    while (P.X < PlotWidth) {
        const bool Valid = Fetch();
        Points.push_back(P);
        if (!Valid)
            break;
    }
}

void ReduceToPixelColumns(std::vector<TPoint2>& Points, const TRect2& Area) {
    // 64 bits: the area's far edges may lie beyond the 32-bit range.
    const std::int64_t Left = Area.Left;
    const std::int64_t Right = Left + Area.Width;
    const std::int64_t Bottom = Area.Top;
    const std::int64_t Top = Bottom + Area.Height;
    auto Inside = [&](const TPoint2& P) { return P.X >= Left && P.X < Right && P.Y >= Bottom && P.Y < Top; };
    // Written in place: the kept points of a run go to indices no later than
    // their own, and the runs after it are read at later indices still.
    const std::size_t N = Points.size();
    std::size_t Out = 0;
    std::size_t First = 0;
    while (First < N) {
        const int Column = Points[First].X;
        bool Whole = !Inside(Points[First]);
        std::size_t Low = First;
        std::size_t High = First;
        std::size_t End = First + 1;
        for (; End < N && Points[End].X == Column; ++End) {
            if (Points[End].Y < Points[Low].Y)
                Low = End;
            if (Points[End].Y > Points[High].Y)
                High = End;
        }
        // The run shares one X, so if its lowest and highest points are inside, those between are
        // too.
        Whole = Whole || !Inside(Points[Low]) || !Inside(Points[High]);
        if (Whole) {
            for (std::size_t K = First; K < End; ++K)
                Points[Out++] = Points[K];
        } else {
            const std::size_t Last = End - 1;
            const std::size_t Kept[] = {First, std::min(Low, High), std::max(Low, High), Last};
            // The kept indices ascend, so duplicates are neighbours and one comparison drops them.
            // N is no valid index, so the first point is always written.
            std::size_t Previous = N;
            for (const std::size_t K : Kept) {
                if (K == Previous)
                    continue;
                Points[Out++] = Points[K];
                Previous = K;
            }
        }
        First = End;
    }
    Points.resize(Out);
}

TAxisFit FitAxis(double Max, double Min, int Divisions) {
    TAxisFit F;
    const double C = Divisions;
    const double D = Max - Min;
    if (Divisions <= 0)
        return F;
    if (D > 0) {
        // A twentieth of the range's room below and above it, on round
        // divisions, the room left over shared.
        TNiceAxis N;
        // If no round axis is found, the defaults of 1 per division and offset 0 stay.
        if (NiceAxis(Min - D * 5 / 100, Max + D * 5 / 100, Divisions, true, N)) {
            F.DivVal = N.Width;
            F.OfsVal = N.Start;
        }
    } else {
        // A flat line at v lies at mid-height; a small negative v takes |v|
        // per division (a negative division value would turn the axis over).
        const double V = Max;
        const double A = std::fabs(V);
        // With 4 divisions, v = 5 gives an axis from 3 to 7, and v = 0.2 one from -0.2 to 0.6.
        if (A >= 1 || V == 0) {
            F.DivVal = 1;
            F.OfsVal = std::trunc(V - C / 2);
        } else {
            F.DivVal = A;
            F.OfsVal = V - A * C / 2;
        }
    }
    return F;
}

void TCurvePointStepper::Setup(int N, double L, std::function<double(int)> Value) {
    FN = N;
    FL = L;
    FValue = std::move(Value);
    FLastX = 0;
}

// N points have N - 1 gaps: 5 points over a length of 10 lie 2.5 apart.
double TCurvePointStepper::Spacing() const { return FN > 1 ? FL / (FN - 1) : 0; }

void TCurvePointStepper::SetFirst(double X) {
    if (FN <= 0)
        return;
    const double S = Spacing();
    // One point (or no length) has no spacing: it lies at X 0.
    if (S <= 0 || std::isnan(X / S)) {
        FLastX = 0;
        return;
    }
    const double Q = X / S;
    // Starts at the nearest point, not the one before X: at spacing 2.5, X = 7 gives 2.8 and so
    // point 3. The limit is applied before the cast, so a huge quotient cannot overflow.
    if (Q < 0)
        FLastX = 0;
    else
        FLastX = static_cast<int>(std::min<double>(std::nearbyint(Q), FN - 1));
}

// With no points Valid is left as passed in, so the caller must clear it first, as
// TGraphObject::GetValue does. After the last point FLastX stays at FN until SetFirst or Setup
// moves it back.
void TCurvePointStepper::GetValue(double& X, double& Y, bool& Valid) {
    if (FN <= 0)
        return;
    if (FLastX < FN) {
        Valid = true;
        X = FLastX * Spacing();
        Y = FValue ? FValue(FLastX) : 0;
        ++FLastX;
    } else {
        Valid = false;
    }
}

} // namespace vo
