#pragma once
// Plot objects of the print-document library: a plot box placed in a
// document like any other box, holding axes with tick labels, a grid with two
// vertical cursor lines and graphs whose points come from callbacks. All
// positions are logical units relative to the box's client area, so the same
// plot is drawn on screen and on paper.
//
//   TPLRef<TPLPlotBox> Box = MakePL<TPLPlotBox>();
//   Box->GetDefHorzAxis().SetRange(0, 10);
//   TPLPlotGraph& G = Box->CreateGraph();
//   G.FOnGetFirst = ...; G.FOnGetNext = ...;
//   Doc.GetBody().AddFrame(Box);
//
// An axis keeps the values the user set; the layout derives its division
// indexes. An axis whose span or division width is 0 counts as 1 wide, one
// that would show more than MaxAxisDivisions divisions draws no grid lines
// and no labels, and mapped positions saturate at the 32-bit range.
#include <cstdint>
#include <functional>
#include <span>

#include "kernel/prtLib10.h"
#include <utility>

namespace vo {

enum TPlotAxisStyle : std::uint8_t { pasLeft,
                                     pasRight,
                                     pasTop,
                                     pasBottom };
enum TPlotGraphMode : std::uint8_t { pgmNormal,
                                     pgmNoDraw };

// More divisions than this on one axis draw neither grid lines nor labels.
inline constexpr int MaxAxisDivisions = 1000;

// The label text of an axis value: general format, 4 significant digits,
// as few exponent digits as needed, "." as decimal separator.
MyAnsiString ValueString(double Value);

// The label of a division line Step apart from its neighbours: Value rounded
// to the decimals the step is written with (at most four significant digits
// of the step; whole numbers are never rounded), without trailing zeros, so
// that a grid of 0.1 reads -0.2, -0.1, 0, 0.1 and one of 0.25 from 1000.5
// reads 1000.5, 1000.75. ValueString's text where that would be longer than
// Digits characters, and for a step that is no positive finite number.
MyAnsiString AxisLabel(double Value, double Step, int Digits = 8);

class TPLPlotBox;

class TPLPlotAxis : public TPLObject {
public:
    explicit TPLPlotAxis(TPLPlotBox& AOwner) : FOwner(&AOwner) {}
    // gaRender: division indexes; gaDraw: labels and caption (visible only).
    void Execute(TGraphicAction Action, TPLContext& Context) override;

    // Data value -> logical position (rounded, ties to even) and back.
    int PcToLcX(double Value) const noexcept;
    int PcToLcY(double Value) const noexcept;
    double LcToPcX(int Value) const noexcept;
    double LcToPcY(int Value) const noexcept;

    // Start value and span (the span may be negative).
    void SetRange(double AStartValue, double ASpaceValue) noexcept {
        FStartValue = AStartValue;
        FSpaceValue = ASpaceValue;
    }
    // A division line at AOrigin and every AWidth from it; 0: the span.
    void SetDivisions(double AOrigin, double AWidth) noexcept {
        FDivOrigin = AOrigin;
        FDivWidth = AWidth;
    }

    TPLPlotBox& Owner() const noexcept { return *FOwner; }
    const TPlotAxisStyle& Style() const { return FStyle; }
    void SetStyle(TPlotAxisStyle Value) { FStyle = std::move(Value); }
    double StartValue() const { return FStartValue; }
    void SetStartValue(double Value) { FStartValue = Value; }
    double SpaceValue() const { return FSpaceValue; }
    void SetSpaceValue(double Value) { FSpaceValue = Value; }
    double DivOrigin() const { return FDivOrigin; }
    void SetDivOrigin(double Value) { FDivOrigin = Value; }
    double DivWidth() const { return FDivWidth; }
    void SetDivWidth(double Value) { FDivWidth = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    int Digits() const { return FDigits; }
    void SetDigits(int Value) { FDigits = Value; }
    const MyAnsiString& Caption() const { return FCaption; }
    void SetCaption(MyAnsiString Value) { FCaption = std::move(Value); }
    int FontIndex() const { return FFontIndex; }
    void SetFontIndex(int Value) { FFontIndex = Value; }
    std::uint32_t Color() const { return FColor; }
    void SetColor(std::uint32_t Value) { FColor = Value; }

    // Results of the layout.
    TPoint GetOrigin() const noexcept { return FOrigin; }
    TPoint GetVector() const noexcept { return FVector; }
    int GetSpacing() const noexcept { return FSpacing; }
    TSize GetLabelSize() const noexcept { return FLabelSize; }
    int GetFirstDivIndex() const noexcept { return FFirstDivIndex; }
    int GetLastDivIndex() const noexcept { return FLastDivIndex; }
    // The division indexes inside the axis, lowest first; none when the axis
    // would show more than MaxAxisDivisions.
    bool HasDivisions() const noexcept { return FDivisionsShown; }
    int GetLowDivIndex() const noexcept;
    int GetHighDivIndex() const noexcept;
    double DivisionValue(int Index) const noexcept { return Index * FDivWidth + FDivOrigin; }

private:
    friend class TPLPlotBox;
    void Measure(TPLContext& Context);
    void SelectFont(TPLContext& Context) const;
    void DrawLabels(TPLContext& Context);
    double Span() const noexcept { return FSpaceValue == 0 ? 1.0 : FSpaceValue; }

    TPLPlotBox* FOwner;
    TPoint FOrigin;
    TPoint FVector;
    int FSpacing = 0;
    TSize FLabelSize;
    int FFirstDivIndex = 0;
    int FLastDivIndex = 0;
    bool FDivisionsShown = false;

private:
    TPlotAxisStyle FStyle = pasLeft;
    double FStartValue = 0;
    double FSpaceValue = 1.0;
    double FDivOrigin = 0;
    double FDivWidth = 0;
    bool FVisible = true;
    int FDigits = 8;
    MyAnsiString FCaption;
    int FFontIndex = 0;
    std::uint32_t FColor = 0;
};

// A vertical cursor line at a logical x of the box's client area.
struct TPLYCursor {
    int FXPosition = 0;
    bool FVisible = true;
    std::uint32_t FColor = 0;
};

class TPLPlotGrid : public TPLObject {
public:
    TPLPlotGrid(TPLPlotAxis& AHorzAxis, TPLPlotAxis& AVertAxis);
    void Execute(TGraphicAction Action, TPLContext& Context) override;

    // True when the cursor is visible and lies between the horizontal axis'
    // start and one division past its last division (or its end, when that
    // lies further).
    bool CursorVisible(const TPLYCursor& Cursor) const noexcept;
    double GetHorzDivOrigin() const noexcept;

    int Left() const { return FLeft; }
    void SetLeft(int Value) { FLeft = Value; }
    int Top() const { return FTop; }
    void SetTop(int Value) { FTop = Value; }
    int Width() const { return FWidth; }
    void SetWidth(int Value) { FWidth = Value; }
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    int HorzDivCount() const { return FHorzDivCount; }
    void SetHorzDivCount(int Value) { FHorzDivCount = Value; }
    int VertDivCount() const { return FVertDivCount; }
    void SetVertDivCount(int Value) { FVertDivCount = Value; }
    const TPLYCursor& YCursor1() const { return FYCursor1; }
    void SetYCursor1(TPLYCursor Value) { FYCursor1 = std::move(Value); }
    const TPLYCursor& YCursor2() const { return FYCursor2; }
    void SetYCursor2(TPLYCursor Value) { FYCursor2 = std::move(Value); }
    const TPenDef& GridPen() const { return FGridPen; }
    void SetGridPen(TPenDef Value) { FGridPen = std::move(Value); }
    const TPenDef& CursorPen() const { return FCursorPen; }
    void SetCursorPen(TPenDef Value) { FCursorPen = std::move(Value); }
    const TPenDef& BorderPen() const { return FBorderPen; }
    void SetBorderPen(TPenDef Value) { FBorderPen = std::move(Value); }
    void SetGridPenColor(std::uint32_t Color) noexcept { FGridPen.Color = Color; }
    void SetBorderPenColor(std::uint32_t Color) noexcept { FBorderPen.Color = Color; }
    // Cursor 1 or 2 (any other index: 2).
    const TPLYCursor& YCursor(int Index) const noexcept { return Index == 1 ? FYCursor1 : FYCursor2; }
    void MoveYCursor(int Index, int XPosition) noexcept { CursorAt(Index).FXPosition = XPosition; }
    void ShowYCursor(int Index, bool Visible) noexcept { CursorAt(Index).FVisible = Visible; }

    TPLPlotAxis& HorzAxis() const noexcept { return *FHorzAxis; }
    TPLPlotAxis& VertAxis() const noexcept { return *FVertAxis; }

private:
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    int FHorzDivCount = 0;
    int FVertDivCount = 0;
    TPLYCursor FYCursor1;
    TPLYCursor FYCursor2;
    TPenDef FGridPen;
    TPenDef FCursorPen;
    TPenDef FBorderPen;
    TPLYCursor& CursorAt(int Index) noexcept { return Index == 1 ? FYCursor1 : FYCursor2; }
    void Draw(TPLContext& Context);
    TPLRef<TPLPlotAxis> FHorzAxis;
    TPLRef<TPLPlotAxis> FVertAxis;
};

class TPLPlotGraph;
// Delivers a point; Abort := true ends the graph.
using TGetPlotValueEvent = std::function<void(TPLPlotGraph& Graph, double& X, double& Y, bool& Abort)>;

class TPLPlotGraph : public TPLObject {
public:
    TPLPlotGraph(TPLPlotBox& AOwner, TPLPlotAxis& AHorzAxis, TPLPlotAxis& AVertAxis);
    void Execute(TGraphicAction Action, TPLContext& Context) override;

    // While the graph is being drawn the canvas pen follows at once.
    void SetColor(std::uint32_t AColor);
    void SetWidth(int AWidth);
    std::uint32_t GetColor() const noexcept { return FColor; }
    int GetWidth() const noexcept { return FWidth; }
    void SetAxes(TPLPlotAxis& AHorzAxis, TPLPlotAxis& AVertAxis);
    TPLPlotAxis& HorzAxis() const noexcept { return *FHorzAxis; }
    TPLPlotAxis& VertAxis() const noexcept { return *FVertAxis; }

    double GetMinX() const noexcept;
    double GetMaxX() const noexcept;
    double GetMinY() const noexcept;
    double GetMaxY() const noexcept;

    TPLPlotBox& Owner() const noexcept { return *FOwner; }
    TPLContext* CurrentDrawContext() const noexcept { return FCurrentDrawContext; }

    // A bulk source beside the callbacks, for long rows: the values at X0,
    // X0 + DX, X0 + 2 DX, ... drawn per device pixel column of the visible
    // range as one vertical stroke from the column's least to its greatest
    // value, joined to its neighbours, so that a drawing costs one pass over
    // the visible values and a few strokes per column. Values that are not
    // finite break the line. The row is not copied: its owner keeps it alive
    // while the graph may draw, or takes it away (an empty row) first. A bulk
    // source takes precedence over the callbacks.
    void SetBulkSource(std::span<const float> Values, double X0, double DX) noexcept {
        FBulk = Values;
        FBulkX0 = X0;
        FBulkDX = DX;
    }
    bool HasBulkSource() const noexcept { return !FBulk.empty(); }
    std::span<const float> BulkValues() const noexcept { return FBulk; }
    double BulkX0() const noexcept { return FBulkX0; }
    double BulkDX() const noexcept { return FBulkDX; }

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    const TGetPlotValueEvent& OnGetFirst() const { return FOnGetFirst; }
    void SetOnGetFirst(TGetPlotValueEvent Value) { FOnGetFirst = std::move(Value); }
    const TGetPlotValueEvent& OnGetNext() const { return FOnGetNext; }
    void SetOnGetNext(TGetPlotValueEvent Value) { FOnGetNext = std::move(Value); }
    const TPlotGraphMode& Mode() const { return FMode; }
    void SetMode(TPlotGraphMode Value) { FMode = std::move(Value); }

protected:
    // Draws the points with the pen set; the point source of this graph is
    // its two callbacks. A graph with another source (one that delivers
    // ready-made pixel columns, say) overrides this and IsReady.
    virtual void DrawCurve(TPLContext& Context);
    virtual bool IsReady() const noexcept { return HasBulkSource() || (FOnGetFirst && FOnGetNext); }
    // The pen of the graph on the context's canvas.
    void ApplyPen(TPLContext& Context) const;
    void MoveToValue(TPLContext& Context, double X, double Y) const;
    void LineToValue(TPLContext& Context, double X, double Y) const;

private:
    bool FVisible = true;
    TGetPlotValueEvent FOnGetFirst;
    TGetPlotValueEvent FOnGetNext;
    TPlotGraphMode FMode = pgmNormal;
    void DrawBulk(TPLContext& Context);
    // Every value of the bulk row as a point (a mapping the columns cannot
    // follow: a step or span that is 0, negative or not finite).
    void DrawBulkPoints(TPLContext& Context);

    TPLPlotBox* FOwner;
    TPLRef<TPLPlotAxis> FHorzAxis;
    TPLRef<TPLPlotAxis> FVertAxis;
    std::span<const float> FBulk;
    double FBulkX0 = 0;
    double FBulkDX = 1;
    int FWidth = 0;
    std::uint32_t FColor = 0;
    TPLContext* FCurrentDrawContext = nullptr;
};

class TPLPlotBox : public TPLClipBox {
public:
    TPLPlotBox();

    void ArrangeItems(TPLContext& Context) override;
    void DrawItems(TPLContext& Context) override;

    TPLPlotAxis& CreateAxis();
    TPLPlotGraph& CreateGraph();
    void DestroyAxis(TPLPlotAxis& AAxis);
    void DestroyGraph(TPLPlotGraph& AGraph);
    void SetGridBorderPenColor(std::uint32_t AColor) noexcept { FGrid->SetBorderPenColor(AColor); }
    void SetGridGridPenColor(std::uint32_t AColor) noexcept { FGrid->SetGridPenColor(AColor); }

    TPLPlotGrid& GetGrid() const noexcept { return *FGrid; }
    TPLPlotAxis& GetDefHorzAxis() const noexcept { return *FDefHorzAxis; }
    TPLPlotAxis& GetDefVertAxis() const noexcept { return *FDefVertAxis; }
    int GetAxisCount() const noexcept { return FAxisList->GetCount(); }
    TPLPlotAxis& GetAxis(int Index) const;
    int GetGraphCount() const noexcept { return FGraphList->GetCount(); }
    TPLPlotGraph& GetGraph(int Index) const;

    int LeftAxisSpace() const { return FLeftAxisSpace; }
    void SetLeftAxisSpace(int Value) { FLeftAxisSpace = Value; }
    int RightAxisSpace() const { return FRightAxisSpace; }
    void SetRightAxisSpace(int Value) { FRightAxisSpace = Value; }

private:
    int FLeftAxisSpace = 0;
    int FRightAxisSpace = 0;
    TPLRef<TPLCollection> FAxisList;
    TPLRef<TPLCollection> FGraphList;
    TPLRef<TPLPlotAxis> FDefHorzAxis;
    TPLRef<TPLPlotAxis> FDefVertAxis;
    TPLRef<TPLPlotGrid> FGrid;
};

} // namespace vo
