#pragma once
// The chart's arithmetic, free of any toolkit: label metrics and their
// placement, the plot layout in whole divisions, the value/pixel mapping of an
// axis, label values, walking a data source into plot pixels
// (TGraphObject), fitting a curve's value range into the divisions, and the
// stepping of a curve's set points as a chart source.
#include "platform/AnsiString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vo {

enum TPlace { plLeft,
              plRight,
              plTop,
              plBottom };

// Size and offsets of one set of value labels. `Digits` 0 or less: the set
// shows no labels and Update keeps the metrics computed before.
struct TLabelMetrics {
    TPlace Place = plBottom;
    int Digits = 8;
    int Width = 0;
    int Height = 0;
    int XOffs = 0;
    int YOffs = 0;
    int XSpace = 0;
    int YSpace = 0;

    // Number of "0" characters whose text width makes a label's width.
    int MeasuredDigits() const;
    // ZerosWidth: text width of MeasuredDigits() zeros; ZeroHeight: text
    // height of "0".
    void Update(int ZerosWidth, int ZeroHeight);
    // Margin the set needs beside (Left/Right) or below (Bottom) the plot.
    int GetWidth() const { return 2 * XSpace + Width; }
    int GetHeight() const;
};

struct TPoint2 {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint2&) const = default;
};

struct TRect2 {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TRect2&) const = default;
};

// The placed plot: margins, divisions, the diagram's rectangle inside the
// control and the anchors of the value labels and captions.
struct TChartLayout {
    int LeftPanel = 0;
    int RightPanel = 0;
    int TopPanel = 0;
    int BottomPanel = 0;
    int GraphX = 0;
    int GraphY = 0;
    TPoint2 NumOfDiv;
    TPoint2 SizeOfDiv;
    TPoint2 SizeOfGraph;
    TRect2 Diagram;
    TPoint2 CapX;
    TPoint2 CapY1;
    TPoint2 CapY2;

    TPoint2 XLabelAnchor(int K) const;
    TPoint2 Y1LabelAnchor(int K) const;
    TPoint2 Y2LabelAnchor(int K) const;
};

// Lays the plot out in a control of Width x Height: margins from the label
// sets, the plot cut to whole divisions (at least one each way) sitting on
// the bottom margin, spare room above and right of it.
TChartLayout LayoutChart(int Width, int Height, int DivPixX, int DivPixY, const TLabelMetrics& X,
                         const TLabelMetrics& Y1, const TLabelMetrics& Y2);

// Top-left corner of a label whose anchor is A.
TPoint2 LabelPos(const TLabelMetrics& M, TPoint2 A);
// Top-left corner of an axis caption CaptionWidth x CaptionHeight anchored at
// A; plTop captions are not placed (returns A).
TPoint2 CaptionPos(const TLabelMetrics& M, TPoint2 A, int CaptionWidth);

// One axis: value per division and per pixel, offset at the plot edge.
struct TAxisMap {
    double DivVal = 1;
    double PixVal = 1.0 / 50;
    double OfsVal = 0;

    // Pixels from the plot edge, rounded to the nearest whole pixel; values
    // far outside the plot are held to the 32-bit range.
    int ValueToPixel(double V) const;
    double PixelToValue(int P) const { return P * PixVal + OfsVal; }
};

// Value of label K of an axis, held to the 32-bit integer range.
double LabelValue(int K, double DivVal, double OfsVal);
MyAnsiString LabelText(int K, double DivVal, double OfsVal, const MyAnsiString& Format);
// The label format for divisions of DivVal: as many decimals as tell them
// apart ("0", "0.0", "0.25" needs "0.00").
MyAnsiString LabelFormat(double DivVal);

// A data source the chart pulls its points from while painting.
class TGraphObject {
public:
    using TSetFirstEvent = std::function<void(double X)>;
    using TGetValueEvent = std::function<void(double& X, double& Y, bool& Valid)>;

    void SetOnSetFirst(TSetFirstEvent E) { FOnSetFirst = std::move(E); }
    void SetOnGetValue(TGetValueEvent E) { FOnGetValue = std::move(E); }
    void SetFirst(double X);
    void GetValue(double& X, double& Y, bool& UseY2, bool& Valid);

    std::uint32_t Color = 0; // 0xBBGGRR; black
    bool SecondY = false;
    bool Enabled = true;

private:
    TSetFirstEvent FOnSetFirst;
    TGetValueEvent FOnGetValue;
};

// Walks Source from the plot's left edge into plot pixels (y upwards): the
// first point, then further points while the last one was valid and left of
// PlotWidth. An invalid point repeats the previous pixel. An invalid first
// point gives no points at all.
void CollectGraphPoints(TGraphObject& Source, const TAxisMap& X, const TAxisMap& Y1,
                        const TAxisMap& Y2, int PlotWidth, std::vector<TPoint2>& Points);

// Thins a polyline of whole pixels for drawing with a solid one-pixel pen:
// each run of consecutive points in one pixel column keeps its first point,
// its lowest and highest point in the order they came, and its last point.
// Inside a column the path only moves up and down, so the same pixels are
// drawn; a dense curve keeps at most four points per column. A run with a
// point outside Area (in the points' own coordinates: X from Left, Y from
// Top, both upwards) stays whole, since the painter clips such strokes and
// may then drop a pixel where the stroke starts.
void ReduceToPixelColumns(std::vector<TPoint2>& Points, const TRect2& Area);

// Division value and offset that fit Min..Max into Divisions divisions: round
// divisions with room of a twentieth of the range below and above it; a flat
// line lies at mid-height.
struct TAxisFit {
    double DivVal = 1;
    double OfsVal = 0;
};
TAxisFit FitAxis(double Max, double Min, int Divisions);

// A curve's set points as a chart source: N points over the X length L.
class TCurvePointStepper {
public:
    // N points, X length L; Value(i) gives point i in display units.
    void Setup(int N, double L, std::function<double(int)> Value);
    double Spacing() const;
    void SetFirst(double X);
    void GetValue(double& X, double& Y, bool& Valid);
    int GetLastX() const { return FLastX; }

private:
    int FN = 0;
    double FL = 0;
    int FLastX = 0;
    std::function<double(int)> FValue;
};

} // namespace vo
