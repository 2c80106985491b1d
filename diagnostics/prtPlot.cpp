/*
 * Draws a plot of axes, grid, cursors and curves into a TPLContext. TPLPlotBox::ArrangeItems has
 * to run before DrawItems: it measures the labels, gives each axis its origin and vector, sets the
 * grid's rectangle and has the axes work out their division indices. Grid lines and graphs are
 * then placed through the axes' mapping, so a changed axis needs arranging again. Curves come
 * either from a pair of handlers that deliver point after point or from an array of evenly spaced
 * floats, which is reduced to strokes per device column where possible.
 */
#include "diagnostics/prtPlot.h"

#include "kernel/AxisScale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vo {

namespace {

// A logical position from a double: rounded to the nearest integer, ties to
// even, saturating at the 32-bit range (values far off the axis, infinities);
// NaN lands on the origin.
int ToLogical(double Offset, int Origin) noexcept {
    if (std::isnan(Offset)) return Origin;
    // The offset is rounded before the origin is added, so a tie falls the same way wherever the
    // axis lies: 2.5 from origin 1 gives 2 + 1 = 3.
    const double r = std::nearbyint(Offset) + static_cast<double>(Origin);
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

int ClampIndex(double v) noexcept {
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

struct TMargins {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
};

} // namespace

// Gives at most four significant digits, in plain notation from 0.00001 to below 10000 and with an
// exponent outside that.
MyAnsiString ValueString(double Value) {
    if (Value == 0 || std::isnan(Value)) return Value == 0 ? "0" : "NAN";
    if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
    // Four significant digits, rounded half away from zero on the decimal
    // expansion, and the decimal exponent of the first one.
    char buf[40];
    // The text has the form d.dddddddddddddddde+xx: further digits start at 2 and the signed
    // exponent at 19. Another precision would move that last offset.
    std::snprintf(buf, sizeof buf, "%.16e", std::fabs(Value));
    std::string digits{buf[0], buf[2], buf[3], buf[4]};
    int exp = std::atoi(buf + 19);
    // The fifth digit decides the rounding, and nines carry to the left. When all four carry, as
    // with 99996, the digits restart as 1000 with the exponent one higher, and the result is 1E5.
    if (buf[5] >= '5') {
        int i = 3;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0)
            ++digits[static_cast<std::size_t>(i)];
        else {
            digits = "1000";
            ++exp;
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = Value < 0 ? "-" : "";
    // The exponent is the one after rounding, so 9999.6 counts as 10000 and becomes 1E4.
    if (exp < 4 && std::fabs(Value) >= 0.00001) {
        // 0.00123 has the digits 123 and the exponent -3, hence two zeros after the point.
        if (exp < 0) {
            out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        } else {
            const std::size_t intDigits = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= intDigits)
                out += digits + std::string(intDigits - digits.size(), '0');
            else
                out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exp);
    }
    return out;
}

// Writes a label with the decimals its step needs, within Digits characters. Where that fails
// ValueString takes over, whose text may be longer than Digits.
MyAnsiString AxisLabel(double Value, double Step, int Digits) {
    const double step = std::fabs(Step);
    if (!std::isfinite(Value) || !std::isfinite(step) || !(step > 0)) return ValueString(Value);
    // The decimals of the step's leading digit, then as many more as its
    // next digits need (up to three).
    const int lead = static_cast<int>(std::floor(std::log10(step)));
    int decimals = DivisionDecimals(step);
    if (decimals > 15) return ValueString(Value);
    // Too long a text drops the step's further digits first: the decimals
    // of its leading digit still tell neighbouring labels apart, which four
    // significant digits do not (1000.01, 1000.02 ... are not all "1000").
    const int fewest = std::max(0, -lead);
    // A step of 0.025 has lead -2, so its labels may shrink to two decimals but not to one; a step
    // of 1 or more may go down to none.
    for (; decimals >= fewest; --decimals) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, Value);
        std::string text = buf;
        // Zeros are stripped only behind a point, or 100 would turn into 1.
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        if (text == "-0") text = "0";
        if (static_cast<int>(text.size()) <= std::max(Digits, 1)) return text;
    }
    return ValueString(Value);
}

// --- TPLPlotAxis -------------------------------------------------------------

int TPLPlotAxis::PcToLcX(double Value) const noexcept {
    // The value's share of the span is laid along the vector: start 0, span 10, vector 200 and
    // origin 50 put the value 5 at 150. A vertical axis has a vector with X = 0, so any value
    // lands on the origin's X.
    return ToLogical((Value - FStartValue) / Span() * FVector.X, FOrigin.X);
}

// ArrangeItems gives a vertical axis a negative Y vector, so with a positive span larger values
// lie further up.
int TPLPlotAxis::PcToLcY(double Value) const noexcept {
    return ToLogical((Value - FStartValue) / Span() * FVector.Y, FOrigin.Y);
}

// The inverse of PcToLcX. An axis without extent in X cannot be inverted and answers with its
// start value.
double TPLPlotAxis::LcToPcX(int Value) const noexcept {
    if (FVector.X == 0) return FStartValue;
    // Subtracting in 64 bits keeps positions near the ends of the int range from overflowing.
    return static_cast<double>(Value - static_cast<long long>(FOrigin.X)) * Span() / FVector.X + FStartValue;
}

double TPLPlotAxis::LcToPcY(int Value) const noexcept {
    if (FVector.Y == 0) return FStartValue;
    return static_cast<double>(Value - static_cast<long long>(FOrigin.Y)) * Span() / FVector.Y + FStartValue;
}

// With a negative span the first index is the higher one, so loops over the divisions use this
// pair to run upwards.
int TPLPlotAxis::GetLowDivIndex() const noexcept { return std::min(FFirstDivIndex, FLastDivIndex); }
int TPLPlotAxis::GetHighDivIndex() const noexcept { return std::max(FFirstDivIndex, FLastDivIndex); }

void TPLPlotAxis::SelectFont(TPLContext& Context) const {
    Context.SetFont(FFontIndex);
    Context.SetTextColor(FColor);
}

// The label size is reckoned as FDigits nines, because ArrangeItems needs it before the divisions
// are known.
void TPLPlotAxis::Measure(TPLContext& Context) {
    SelectFont(Context);
    const TSize nine = Context.GetTextExtent("9");
    FLabelSize = {nine.cx * FDigits, nine.cy};
}

void TPLPlotAxis::Execute(TGraphicAction Action, TPLContext& Context) {
    switch (Action) {
    case gaRender: {
        SelectFont(Context);
        // Without a division width the whole span becomes one division. It is kept in the field
        // because DrawLabels hands it to AxisLabel as the step. For a zero span the local width
        // falls back to 1, which avoids dividing by zero.
        if (FDivWidth == 0) FDivWidth = std::fabs(Span());
        const double width = FDivWidth == 0 ? 1.0 : FDivWidth;
        // The axis' ends counted in divisions from FDivOrigin. Origin 0, start 5, span 30 and
        // width 10 give 0.5 and 3.5, hence the divisions 1 to 3.
        const double a = (FStartValue - FDivOrigin) / width;
        const double b = (FStartValue + FSpaceValue - FDivOrigin) / width;
        // A division on an end of the axis counts, whatever the last bits
        // of the sums say: a zoom's ten divisions from its start end at
        // start + span, which the sums may put a hair inside or outside it
        // (a millionth of a division is far below a pixel).
        constexpr double Hair = 1e-6;
        double first, last;
        if (FSpaceValue >= 0) {
            first = std::ceil(a - Hair);
            last = std::floor(b + Hair);
        } else {
            // A negative span swaps the roundings: start 35 and span -30 give 3.5 and 0.5, hence
            // first 3 and last 1.
            first = std::floor(a + Hair);
            last = std::ceil(b - Hair);
        }
        FFirstDivIndex = ClampIndex(first);
        FLastDivIndex = ClampIndex(last);
        // Judged on the doubles, since the clamped indices no longer show an infinity. The limit
        // keeps a tiny division width from flooding the plot with labels.
        FDivisionsShown = std::isfinite(first) && std::isfinite(last) && std::fabs(last - first) < MaxAxisDivisions;
        break;
    }
    case gaDraw:
        if (FVisible) DrawLabels(Context);
        break;
    default: break;
    }
}

void TPLPlotAxis::DrawLabels(TPLContext& Context) {
    SelectFont(Context);
    if (FDivisionsShown) {
        for (int i = GetLowDivIndex(); i <= GetHighDivIndex(); ++i) {
            double v = DivisionValue(i);
            if (std::fabs(v) < 1e-9) v = 0;
            const MyAnsiString text = AxisLabel(v, FDivWidth, FDigits);
            const TSize s = Context.GetTextExtent(text);
            const int x = PcToLcX(v);
            const int y = PcToLcY(v);
            // Labels stand off the axis by FSpacing and are centred on their division, using the
            // extent of the actual text.
            switch (FStyle) {
            case pasLeft: Context.TextOut(x - FSpacing - s.cx, y - s.cy / 2, text); break;
            case pasRight: Context.TextOut(x + FSpacing, y - s.cy / 2, text); break;
            case pasTop: Context.TextOut(x - s.cx / 2, y - FSpacing - s.cy, text); break;
            case pasBottom: Context.TextOut(x - s.cx / 2, y + FSpacing, text); break;
            }
        }
    }
    if (FCaption.empty()) return;
    const TSize s = Context.GetTextExtent(FCaption);
    const int lw = FLabelSize.cx;
    const int lh = FLabelSize.cy;
    switch (FStyle) {
    case pasLeft:
        // FVector.Y is negative, so origin plus vector is the upper end, and the caption starts
        // one and a half lines above it. A short caption ends where the labels end; one wider than
        // the label column starts at the column's left edge and runs on over the plot.
        Context.TextOut(FOrigin.X - std::min(s.cx, lw) - FSpacing, FOrigin.Y + FVector.Y - (3 * lh) / 2, FCaption);
        break;
    case pasRight:
        // A caption wider than the label column is moved left by the surplus, so that it ends
        // where the column ends.
        Context.TextOut(FOrigin.X + FSpacing - std::max(0, s.cx - lw), FOrigin.Y + FVector.Y - (3 * lh) / 2, FCaption);
        break;
    case pasTop:
        Context.TextOut(FOrigin.X + (FVector.X - s.cx) / 2, FOrigin.Y - FSpacing - lh - s.cy, FCaption);
        break;
    case pasBottom: Context.TextOut(FOrigin.X + (FVector.X - s.cx) / 2, FOrigin.Y + FSpacing + lh, FCaption); break;
    }
}

// --- TPLPlotGrid -------------------------------------------------------------

TPLPlotGrid::TPLPlotGrid(TPLPlotAxis& AHorzAxis, TPLPlotAxis& AVertAxis)
    : FHorzAxis(&AHorzAxis), FVertAxis(&AVertAxis) {
    FGridPen = {0, 0, psDot, pmCopy};
    FCursorPen = {2, 0xF0CAA6, psDashDot, pmCopy};
    FBorderPen = {0, 0, psSolid, pmCopy};
    FYCursor1.FColor = 0x0000FF;
    FYCursor2.FColor = 0xFF0000;
}

// The grid has no gaRender step of its own: its lines use the division indices the axes set in
// theirs.
void TPLPlotGrid::Execute(TGraphicAction Action, TPLContext& Context) {
    if (Action == gaDraw) Draw(Context);
}

double TPLPlotGrid::GetHorzDivOrigin() const noexcept {
    return FHorzDivCount * FHorzAxis->DivWidth() + FHorzAxis->DivOrigin();
}

bool TPLPlotGrid::CursorVisible(const TPLYCursor& Cursor) const noexcept {
    if (!Cursor.FVisible) return false;
    const TPLPlotAxis& a = *FHorzAxis;
    // From the axis' start (a panned axis starts between divisions) to one
    // division past its last one.
    const int p1 = a.PcToLcX(a.StartValue());
    const int p2 = a.PcToLcX(a.DivisionValue(a.GetHighDivIndex() + 1));
    // With a negative span the division past the highest index lies before the start, and p3
    // brings in the other end. Least and greatest of the three serve both directions.
    const int p3 = a.PcToLcX(a.StartValue() + a.SpaceValue());
    return std::min({p1, p2, p3}) <= Cursor.FXPosition && Cursor.FXPosition <= std::max({p1, p2, p3});
}

void TPLPlotGrid::Draw(TPLContext& Context) {
    Context.SetPenDef(FGridPen);
    const TPLPlotAxis& h = *FHorzAxis;
    if (h.HasDivisions())
        for (int i = h.GetLowDivIndex(); i <= h.GetHighDivIndex(); ++i) {
            const int x = h.PcToLcX(h.DivisionValue(i));
            Context.MoveTo(x, FTop);
            Context.LineTo(x, FTop + FHeight);
        }
    const TPLPlotAxis& v = *FVertAxis;
    if (v.HasDivisions())
        for (int i = v.GetLowDivIndex(); i <= v.GetHighDivIndex(); ++i) {
            const int y = v.PcToLcY(v.DivisionValue(i));
            Context.MoveTo(FLeft, y);
            Context.LineTo(FLeft + FWidth, y);
        }
    // FXPosition is a logical position, not an axis value, so drawing does not shift a cursor when
    // the axis is zoomed or panned.
    for (const TPLYCursor* c : {&FYCursor1, &FYCursor2}) {
        if (!CursorVisible(*c)) continue;
        TPenDef pen = FCursorPen;
        pen.Color = c->FColor;
        Context.SetPenDef(pen);
        Context.MoveTo(c->FXPosition, FTop);
        Context.LineTo(c->FXPosition, FTop + FHeight);
    }
    Context.SetPenDef(FBorderPen);
    Context.MoveTo(FLeft, FTop);
    Context.LineTo(FLeft + FWidth, FTop);
    Context.LineTo(FLeft + FWidth, FTop + FHeight);
    Context.LineTo(FLeft, FTop + FHeight);
    Context.LineTo(FLeft, FTop);
}

// --- TPLPlotGraph ------------------------------------------------------------

TPLPlotGraph::TPLPlotGraph(TPLPlotBox& AOwner, TPLPlotAxis& AHorzAxis, TPLPlotAxis& AVertAxis)
    : FOwner(&AOwner), FHorzAxis(&AHorzAxis), FVertAxis(&AVertAxis) {}

void TPLPlotGraph::SetAxes(TPLPlotAxis& AHorzAxis, TPLPlotAxis& AVertAxis) {
    FHorzAxis = TPLRef<TPLPlotAxis>(&AHorzAxis);
    FVertAxis = TPLRef<TPLPlotAxis>(&AVertAxis);
}

void TPLPlotGraph::ApplyPen(TPLContext& Context) const { Context.SetPenDef({FWidth, FColor, psSolid, pmCopy}); }

// The context pointer is set while Execute runs, so a handler can change the colour in the middle
// of a curve. At other times the value waits for the next ApplyPen.
void TPLPlotGraph::SetColor(std::uint32_t AColor) {
    FColor = AColor;
    if (FCurrentDrawContext) ApplyPen(*FCurrentDrawContext);
}

void TPLPlotGraph::SetWidth(int AWidth) {
    FWidth = AWidth;
    if (FCurrentDrawContext) ApplyPen(*FCurrentDrawContext);
}

// These four give the start and end of an axis, not the least and greatest value: with a negative
// span GetMinX is above GetMaxX.
double TPLPlotGraph::GetMinX() const noexcept { return FHorzAxis->StartValue(); }
double TPLPlotGraph::GetMaxX() const noexcept { return FHorzAxis->StartValue() + FHorzAxis->SpaceValue(); }
double TPLPlotGraph::GetMinY() const noexcept { return FVertAxis->StartValue(); }
double TPLPlotGraph::GetMaxY() const noexcept { return FVertAxis->StartValue() + FVertAxis->SpaceValue(); }

void TPLPlotGraph::MoveToValue(TPLContext& Context, double X, double Y) const {
    Context.MoveTo(FHorzAxis->PcToLcX(X), FVertAxis->PcToLcY(Y));
}

void TPLPlotGraph::LineToValue(TPLContext& Context, double X, double Y) const {
    Context.LineTo(FHorzAxis->PcToLcX(X), FVertAxis->PcToLcY(Y));
}

void TPLPlotGraph::Execute(TGraphicAction Action, TPLContext& Context) {
    if (Action != gaDraw || !FVisible || !IsReady()) return;
    FCurrentDrawContext = &Context;
    // The destructor clears the pointer on every way out, an exception from a handler included;
    // otherwise a later SetColor would use a context that may be gone.
    struct Clear {
        TPLContext*& Ref;
        ~Clear() { Ref = nullptr; }
    } clear{FCurrentDrawContext};
    DrawCurve(Context);
}

void TPLPlotGraph::DrawCurve(TPLContext& Context) {
    if (HasBulkSource()) {
        DrawBulk(Context);
        return;
    }
    double x = 0, y = 0;
    bool abort = false;
    FOnGetFirst(*this, x, y, abort);
    if (abort) return;
    ApplyPen(Context);
    MoveToValue(Context, x, y);
    // The loop has no limit of its own: FOnGetNext must set abort at some point, and the values
    // that come with it are not drawn.
    for (;;) {
        FOnGetNext(*this, x, y, abort);
        if (abort) break;
        if (FMode == pgmNormal)
            LineToValue(Context, x, y);
        else
            MoveToValue(Context, x, y);
    }
}

namespace {

// The extremes, ends and breaks of a run of bulk values.
struct TColumnSpan {
    float First = 0, Last = 0, Min = 0, Max = 0;
};

// True when every value is finite; then Span holds their extremes and ends.
bool ScanFinite(const float* V, std::size_t N, TColumnSpan& Span) noexcept {
    // N must be at least 1. Span stays untouched on failure, because comparisons with NaN make the
    // extremes meaningless.
    float mn = V[0], mx = V[0];
    bool bad = false;
    for (std::size_t i = 0; i < N; ++i) {
        const float v = V[i];
        bad |= !(v - v == 0); // NaN and the infinities
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
    }
    if (bad) return false;
    Span = {V[0], V[N - 1], mn, mx};
    return true;
}

} // namespace

void TPLPlotGraph::DrawBulkPoints(TPLContext& Context) {
    ApplyPen(Context);
    // Tells whether the previous sample was finite. With 1, 2, NaN, 4, 5 the line runs from 1 to
    // 2, breaks, and starts again at 4.
    bool down = false;
    for (std::size_t i = 0; i < FBulk.size(); ++i) {
        const float v = FBulk[i];
        if (!std::isfinite(v)) {
            down = false;
            continue;
        }
        const double x = FBulkX0 + FBulkDX * static_cast<double>(i);
        if (down && FMode == pgmNormal)
            LineToValue(Context, x, v);
        else
            MoveToValue(Context, x, v);
        down = true;
    }
}

// Samples falling into the same device column are merged into a vertical stroke from their minimum
// to their maximum, so peaks survive while the number of strokes follows the columns rather than
// the samples.
void TPLPlotGraph::DrawBulk(TPLContext& Context) {
    const TPLPlotAxis& h = *FHorzAxis;
    const TPLPlotAxis& vert = *FVertAxis;
    const double span = h.SpaceValue();
    const long long n = static_cast<long long>(FBulk.size());
    // Device x of sample i: A + B i (the logical and device roundings are
    // left out: they move a stroke by less than a pixel).
    const TPoint num = Context.GetScaleNum(), den = Context.GetScaleDen();
    const double dev = static_cast<double>(num.X) / den.X;
    const double A = (h.GetOrigin().X + (FBulkX0 - h.StartValue()) / span * h.GetVector().X +
                      Context.GetLogicalOffset().X) *
            dev +
        Context.GetDevOffs().X;
    const double B = FBulkDX / span * h.GetVector().X * dev;
    // Merging needs x to rise with the index, and B, the device units per sample, is a divisor
    // below. The negated comparisons catch NaN too. Whatever does not qualify is drawn point by
    // point.
    if (!(span > 0) || !(FBulkDX > 0) || !(B > 0) || !std::isfinite(A) || !std::isfinite(B) ||
        FMode != pgmNormal) {
        DrawBulkPoints(Context);
        return;
    }
    // The samples of the visible range and one beyond each end, so that the
    // line leaves the grid at its edges (the plot box clips it).
    const double lo = std::floor((h.StartValue() - FBulkX0) / FBulkDX) - 1;
    const double hi = std::ceil((h.StartValue() + span - FBulkX0) / FBulkDX) + 1;
    // With FBulkX0 0, FBulkDX 0.5, start 2 and span 5 the range is samples 3 to 15. It is limited
    // to the data while still in doubles, so the casts stay in range; a range that misses the data
    // draws nothing.
    if (hi < 0 || lo > static_cast<double>(n - 1)) return;
    const long long i0 = lo < 0 ? 0 : static_cast<long long>(lo);
    const long long i1 = hi > static_cast<double>(n - 1) ? n - 1 : static_cast<long long>(hi);

    ApplyPen(Context);
    TPLCanvas& canvas = Context.Canvas();
    // Y still passes through the logical position, while X comes straight from column; the strokes
    // therefore go to the canvas in device coordinates.
    const auto devY = [&](float v) { return Context.LcToDcY(vert.PcToLcY(v)); };
    const auto column = [&](long long i) { return std::floor(A + B * static_cast<double>(i)); };
    bool down = false; // the last stroke ended on a finite value next to this one
    const auto stroke = [&](int X, const TColumnSpan& S) {
        const int yf = devY(S.First);
        if (down)
            canvas.LineTo(X, yf);
        else
            canvas.MoveTo(X, yf);
        // The values 3, 9, 1, 5 give a line to 3, a vertical from 1 to 9 and the pen put back at
        // 5, where the next column joins on.
        if (S.Min != S.Max) {
            canvas.MoveTo(X, devY(S.Min));
            canvas.LineTo(X, devY(S.Max));
            canvas.MoveTo(X, devY(S.Last));
        }
        down = true;
    };
    const float* data = FBulk.data();
    long long i = i0;
    while (i <= i1) {
        const double c = column(i);
        // The first sample at or past the next column: A = 0, B = 0.25 and column 2 give ceil(3 /
        // 0.25) = 12, so samples 8 to 11 belong together.
        long long end = static_cast<long long>(std::ceil((c + 1 - A) / B));
        // Rounding may give an end not beyond i. Taking at least one sample keeps the loop moving
        // and ScanFinite's run from being empty.
        if (end <= i) end = i + 1;
        if (end > i1 + 1) end = i1 + 1;
        const int x = static_cast<int>(std::clamp(c, -1e9, 1e9));
        TColumnSpan s;
        if (ScanFinite(data + i, static_cast<std::size_t>(end - i), s)) {
            stroke(x, s);
        } else {
            // runs of finite values, each a stroke; a break lifts the pen
            bool open = false;
            for (long long k = i; k < end; ++k) {
                const float v = data[k];
                if (!std::isfinite(v)) {
                    // The run before the break is drawn now. Clearing down afterwards makes the
                    // next run start with a MoveTo, in this column or a later one.
                    if (open) stroke(x, s);
                    open = false;
                    down = false;
                    continue;
                }
                if (!open) {
                    s = {v, v, v, v};
                    open = true;
                } else {
                    s.Last = v;
                    s.Min = std::min(s.Min, v);
                    s.Max = std::max(s.Max, v);
                }
            }
            // A run that reaches the column's end leaves down set, so the next column connects to
            // it.
            if (open) stroke(x, s);
        }
        i = end;
    }
}

// --- TPLPlotBox --------------------------------------------------------------

TPLPlotBox::TPLPlotBox() : FAxisList(MakePL<TPLCollection>()), FGraphList(MakePL<TPLCollection>()) {
    // The default axes have to exist first, since the grid and CreateGraph refer to them.
    FDefHorzAxis = TPLRef<TPLPlotAxis>(&CreateAxis());
    FDefHorzAxis->FStyle = pasBottom;
    FDefVertAxis = TPLRef<TPLPlotAxis>(&CreateAxis());
    FDefVertAxis->FStyle = pasLeft;
    FGrid = MakePL<TPLPlotGrid>(*FDefHorzAxis, *FDefVertAxis);
    const int x = FDefHorzAxis->PcToLcX(FDefHorzAxis->FDivOrigin);
    FGrid->MoveYCursor(1, x);
    FGrid->MoveYCursor(2, x);
}

TPLPlotAxis& TPLPlotBox::CreateAxis() {
    auto axis = MakePL<TPLPlotAxis>(*this);
    FAxisList->Add(axis);
    return *axis;
}

TPLPlotGraph& TPLPlotBox::CreateGraph() {
    auto graph = MakePL<TPLPlotGraph>(*this, *FDefHorzAxis, *FDefVertAxis);
    FGraphList->Add(graph);
    return *graph;
}

// Graphs on this axis are not moved to another one here; SetAxes does that.
void TPLPlotBox::DestroyAxis(TPLPlotAxis& AAxis) { FAxisList->Remove(&AAxis); }
void TPLPlotBox::DestroyGraph(TPLPlotGraph& AGraph) { FGraphList->Remove(&AGraph); }

TPLPlotAxis& TPLPlotBox::GetAxis(int Index) const { return *static_cast<TPLPlotAxis*>(FAxisList->GetItem(Index)); }
TPLPlotGraph& TPLPlotBox::GetGraph(int Index) const {
    return *static_cast<TPLPlotGraph*>(FGraphList->GetItem(Index));
}

// Passes over the axes twice: first to add up the room needed on each side, then to place the axes
// within the resulting margins. A change to an axis' room in one pass needs the same change in the
// other, or axes and grid drift apart.
void TPLPlotBox::ArrangeItems(TPLContext& Context) {
    const int w = GetClientWidth();
    const int h = GetClientHeight();
    TMargins s;
    // Here b is the least border, for labels that stick out past the grid's corners, while s sums
    // the room of the axes on a side.
    TMargins b{FLeftAxisSpace, FRightAxisSpace, 0, 0};
    for (int i = 0; i < FAxisList->GetCount(); ++i) {
        TPLPlotAxis& a = GetAxis(i);
        a.Measure(Context);
        if (!a.FVisible) continue;
        const int half = Context.GetFont(a.FFontIndex).GetHeight(Context) / 2;
        a.FSpacing = half;
        switch (a.FStyle) {
        case pasLeft:
        case pasRight:
            // The three halves at the top hold the caption that DrawLabels puts above the axis,
            // the half at the bottom the lower part of the lowest label.
            b.Top = std::max(b.Top, 3 * half);
            b.Bottom = std::max(b.Bottom, half);
            (a.FStyle == pasLeft ? s.Left : s.Right) += a.FLabelSize.cx + a.FSpacing;
            break;
        case pasTop:
        case pasBottom:
            // A label centred on an end of the axis sticks out by half its width. Across the axis,
            // four halves make two lines, one for the labels and one for the caption.
            b.Left = std::max(b.Left, a.FLabelSize.cx / 2);
            b.Right = std::max(b.Right, a.FLabelSize.cx / 2);
            (a.FStyle == pasTop ? s.Top : s.Bottom) += 4 * half + a.FSpacing;
            break;
        }
    }
    auto side = [](int S, int B, int& M, int& E) {
        // M is the margin, E the part of it the axes do not fill. S = 30 and B = 40 give M = 40
        // and E = 10; an axis taking 30 then ends at 40, on the grid's edge.
        M = std::max(S, B);
        E = B > S ? B - S : 0;
    };
    TMargins m, e;
    side(s.Left, b.Left, m.Left, e.Left);
    side(s.Right, b.Right, m.Right, e.Right);
    side(s.Top, b.Top, m.Top, e.Top);
    side(s.Bottom, b.Bottom, m.Bottom, e.Bottom);
    // Every axis is placed, so that a hidden one still maps values onto the
    // grid (the grid's lines follow the default axes, shown or not); only a
    // visible one takes room for its labels.
    for (int i = 0; i < FAxisList->GetCount(); ++i) {
        TPLPlotAxis& a = GetAxis(i);
        const bool room = a.FVisible;
        switch (a.FStyle) {
        case pasLeft:
            // The offset grows with each visible axis, so axes on the same side stack inwards in
            // list order.
            if (room) e.Left += a.FLabelSize.cx + a.FSpacing;
            a.FOrigin = {e.Left, h - m.Bottom};
            a.FVector = {0, m.Top + m.Bottom - h};
            break;
        case pasRight:
            if (room) e.Right += a.FLabelSize.cx + a.FSpacing;
            a.FOrigin = {w - e.Right, h - m.Bottom};
            a.FVector = {0, m.Top + m.Bottom - h};
            break;
        case pasTop:
            if (room) e.Top += 2 * a.FLabelSize.cy + a.FSpacing;
            a.FOrigin = {m.Left, e.Top};
            a.FVector = {w - m.Left - m.Right, 0};
            break;
        case pasBottom:
            if (room) e.Bottom += 2 * a.FLabelSize.cy + a.FSpacing;
            a.FOrigin = {m.Left, h - e.Bottom};
            a.FVector = {w - m.Left - m.Right, 0};
            break;
        }
    }
    FGrid->SetLeft(m.Left);
    FGrid->SetTop(m.Top);
    FGrid->SetWidth(w - m.Left - m.Right);
    FGrid->SetHeight(h - m.Top - m.Bottom);
    // Sets the division indices that DrawItems relies on.
    FAxisList->Execute(gaRender, Context);
}

void TPLPlotBox::DrawItems(TPLContext& Context) {
    if (Context.DocumentPtr() && Context.DocumentPtr()->GetPenCount() > 1) Context.SetPen(1);
    // The order decides what lies on top: grid, labels, then curves. Clipping starts after the
    // labels, which lie outside the grid, and cuts off the samples DrawBulk adds beyond its edges.
    FGrid->Execute(gaDraw, Context);
    FAxisList->Execute(gaDraw, Context);
    const TPLPlotGrid& g = *FGrid;
    Context.SetClipRect(g.Left(), g.Top(), g.Left() + g.Width(), g.Top() + g.Height());
    FGraphList->Execute(gaDraw, Context);
    // Left in place, the clip rectangle would also cut what is drawn into this context next.
    Context.CancelClipping();
}

} // namespace vo
