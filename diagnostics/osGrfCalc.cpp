/*
 * Computes what the oscilloscope's graph shows: axis ranges, zoom and pan, cursor values and their
 * texts, the start button, and whether the recorded variables still match the settings. The axis
 * functions write straight into the axes passed in and keep no state here, so a zoom or pan builds
 * on the range the last call left. Pixels become values through the ratio of an axis's span to the
 * grid's size. Cursor texts take their numbers from ChannelValueAt, and a visible cursor outside
 * the samples empties the text.
 */
#include "diagnostics/osGrfCalc.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "diagnostics/osDataCh.h"
#include "diagnostics/osOscSet.h"
#include "diagnostics/osSetRules.h"
#include "diagnostics/prtPlot.h"
#include "kernel/AnsiFormat.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"

namespace vo {

namespace {

// Divisions finer than this are refused by a zoom.
constexpr double MinZoomDivision = 0.01;

// Ten divisions of Width from Start.
void SetAxis(TPLPlotAxis& Axis, double Start, double Width) {
    Axis.SetStartValue(Start);
    Axis.SetDivOrigin(Start);
    Axis.SetSpaceValue(10 * Width);
    Axis.SetDivWidth(Width);
}

// Narrows Axis by Factor (its span divided by it) to start at Start, on ten
// divisions from there; false, and the axis as it was, when a division
// would fall below a zoom's least.
bool ZoomAxis(TPLPlotAxis& Axis, double Start, double Factor) {
    const double span = Axis.SpaceValue() / Factor;
    // All checks come before the first setter, which is what keeps a refused axis whole. The
    // negated comparison also refuses NaN. A span of 1 narrowed by 20 would give divisions of
    // 0.005 and is refused.
    if (!std::isfinite(Start) || !std::isfinite(span) || !(span / 10 >= MinZoomDivision)) return false;
    Axis.SetStartValue(Start);
    Axis.SetDivOrigin(Start);
    Axis.SetSpaceValue(span);
    Axis.SetDivWidth(span / 10);
    return true;
}

MyAnsiString Num(double Value) { return FormatFloat("0.###", Value); }

MyAnsiString WithUnit(double Value, const MyAnsiString& Unit) {
    return Unit.empty() ? Num(Value) : Num(Value) + " " + Unit;
}

} // namespace

void SetupYAxis(TPLPlotAxis& Axis, int D, double Max, double Min) {
    if (!std::isfinite(Max) || !std::isfinite(Min) || D <= 0) return;
    const double span = Max - Min;
    // A flat signal has no span to divide, so it gets a range of 1 centred on its value: at 3 with
    // D = 8 the axis runs from 2.5 to 3.5 in steps of 0.125.
    if (span == 0) {
        Axis.SetSpaceValue(1);
        Axis.SetDivWidth(1.0 / D);
        Axis.SetDivOrigin(Min - 0.5);
        Axis.SetStartValue(Axis.DivOrigin());
        return;
    }
    const double w = NiceDivisionWidth(1.1 * span / 10);
    Axis.SetDivWidth(w);
    Axis.SetSpaceValue(w * D);
    // The middle of the signal is rounded to a whole multiple of w, so the divisions fall on
    // multiples of w. With Min 0, Max 8, D 10 and a w of 1, the origin is 4 - 5 = -1 and the axis
    // ends at 9. D / 2 is an integer division, so an odd D puts the extra division above the
    // middle.
    Axis.SetDivOrigin(w * (std::nearbyint((Min + span / 2) / w) - D / 2));
    Axis.SetStartValue(Axis.DivOrigin());
}

void FitTimeAxis(TPLPlotAxis& Axis, double Start, double Span) {
    // The negated test and the finite checks leave the axis untouched for an unusable span, as
    // does a failing NiceAxis below.
    if (!std::isfinite(Start) || !std::isfinite(Span) || !(Span > 0)) return;
    TNiceAxis n;
    if (!NiceAxis(Start, Start + Span, 10, false, n)) return;
    SetAxis(Axis, n.Start, n.Width);
}

MyAnsiString CursorTimeText(double Time, double Span) {
    int decimals = 1;
    // Enough decimals to tell a thousandth of the span apart: a span of 5 gives 0.005, whose
    // negated logarithm 2.3 rounds up to 3. A span of 5000 would need none and is raised to 1; a
    // zero or non-finite span also gets 1.
    if (std::isfinite(Span) && std::fabs(Span) > 0)
        decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(std::fabs(Span) / 1000))), 1, 12);
    return FormatFloat("0." + std::string(static_cast<std::size_t>(decimals), '#'), Time);
}

void AdjustAxisPosition(std::span<TPLPlotAxis* const> VisibleAxes) {
    // With an odd number the extra axis goes left: of three, the first two.
    const std::size_t left = (VisibleAxes.size() + 1) / 2;
    for (std::size_t i = 0; i < VisibleAxes.size(); ++i) VisibleAxes[i]->SetStyle(i < left ? pasLeft : pasRight);
}

bool ExecuteZoom(TPLPlotAxis& TimeAxis, std::span<TPLPlotAxis* const> ChannelAxes, const TGrfRect& Grid,
                 const TGrfRect& Box) {
    const int bw = Box.Width(), bh = Box.Height();
    if (bw <= 0 || bh <= 0 || Grid.Width() <= 0 || Grid.Height() <= 0) return false;
    // A box 100 pixels wide, 100 pixels into a grid of 400, gives a factor of 4; a time axis from
    // 0 to 8 then starts at 2 and spans 2.
    const double d = static_cast<double>(Grid.Width()) / bw;
    bool changed = ZoomAxis(TimeAxis,
                            TimeAxis.StartValue() +
                                static_cast<double>(Box.Left - Grid.Left) * TimeAxis.SpaceValue() / Grid.Width(),
                            d);
    const double e = static_cast<double>(Grid.Height()) / bh;
    // A box of full height leaves the channel axes alone. ZoomAxis would otherwise put them on ten
    // divisions from a new origin even at a factor of 1.
    if (e != 1)
        for (TPLPlotAxis* a : ChannelAxes)
            changed |= ZoomAxis(
                *a, a->StartValue() + static_cast<double>(Grid.Bottom - Box.Bottom) * a->SpaceValue() / Grid.Height(), e);
    // Each axis accepts or refuses for itself, so true means that at least one was narrowed, not
    // that all were.
    return changed;
}

void PanAxes(TPLPlotAxis& TimeAxis, std::span<TPLPlotAxis* const> ChannelAxes, const TGrfRect& Grid, int Dx, int Dy) {
    // The start moves against the drag, so the curve follows it: 40 pixels to the right on a grid
    // of 400 with a span of 10 lower the start by 1. Span, division width and division origin stay
    // as they are.
    if (Grid.Width() > 0) TimeAxis.SetStartValue(TimeAxis.StartValue() - static_cast<double>(Dx) / Grid.Width() * TimeAxis.SpaceValue());
    // The sign is the opposite of the time axis's, since pixel rows count downwards while values
    // grow upwards.
    if (Grid.Height() > 0)
        for (TPLPlotAxis* a : ChannelAxes) a->SetStartValue(a->StartValue() + static_cast<double>(Dy) / Grid.Height() * a->SpaceValue());
}

bool ChannelValueAt(const TChanData& Chan, double T0, double Dt, double T, double& Value) {
    const int n = Chan.GetNumberOfValues();
    if (!(Dt != 0) || !std::isfinite(Dt) || !std::isfinite(T) || n <= 0) return false;
    const double pos = (T - T0) / Dt;
    // Written so that a NaN position, as from a NaN T0, fails too. The range must be settled
    // before the cast, which is undefined for a double that does not fit an int.
    if (!(pos >= 0) || pos > n - 1) return false;
    const int i = static_cast<int>(pos);
    double v = Chan.GetData(i);
    // Linear between neighbours: position 1.5 gives the mean of samples 1 and 2. The last sample
    // has no right neighbour and is taken as it is.
    if (pos > i && i < n - 1) v += (Chan.GetData(i + 1) - v) * (pos - i);
    // Catches non-finite samples and an overflow in the interpolation; Value is written only on
    // success.
    if (!std::isfinite(v)) return false;
    Value = v;
    return true;
}

MyAnsiString CursorReadout(const TChanData& Chan, double T0, double Dt, const TCursorTimes& Cursors,
                           const MyAnsiString& Unit, const MyAnsiString& TimeUnit) {
    double a = 0, b = 0;
    if (Cursors.C1Visible && Cursors.C2Visible) {
        // With both cursors shown, one without a value empties the whole readout, as the
        // difference needs both.
        if (!ChannelValueAt(Chan, T0, Dt, Cursors.T1, a) || !ChannelValueAt(Chan, T0, Dt, Cursors.T2, b)) return {};
        return " (C1: " + WithUnit(a, Unit) + ", C2: " + WithUnit(b, Unit) + ", C2 - C1: " + WithUnit(b - a, Unit) +
            ", T2-T1: " + WithUnit(Cursors.T2 - Cursors.T1, TimeUnit) + ")";
    }
    if (!Cursors.C1Visible && !Cursors.C2Visible) return {};
    if (!ChannelValueAt(Chan, T0, Dt, Cursors.C1Visible ? Cursors.T1 : Cursors.T2, a)) return {};
    return " (" + WithUnit(a, Unit) + ")";
}

// Button is written only when the result is true; in csAbort the caller's button stays as it was.
bool StartButtonFor(TClientState State, std::int32_t AcqMode, TStartButton& Button) {
    switch (State) {
    case TClientState::csReady: Button = {"Start", 66}; return true;
    case TClientState::csStart:
        Button = AcqMode == amContinuous ? TStartButton{"Stop", 68} : TStartButton{"Abort", 67};
        return true;
    case TClientState::csStop: Button = {"Abort", 67}; return true;
    case TClientState::csAbort: return false;
    }
    return false;
}

MyAnsiString FlattenComment(const MyAnsiString& Comment) {
    MyAnsiString r = Comment;
    // Characters are replaced one for one, so the length is kept and a CR LF pair becomes two
    // blanks.
    for (char& c : r)
        if (c == '\r' || c == '\n') c = ' ';
    return r;
}

const char* TriggerConditionText(std::int32_t TrigCond) {
    switch (TrigCond) {
    case tcNone: return "None";
    case tcTrigA: return "A";
    case tcTrigB: return "B";
    case tcTrigAAndB: return "A and B";
    case tcTrigAOrB: return "A or B";
    default: return "";
    }
}

namespace {

// Whether V in Dir is still what the settings S recorded of it.
template <class TSettings>
bool SameVariable(const TSettings& S, std::uint32_t Address, const TDirItem& Dir, const TVarItem& V) {
    // Variables read by UPID keep no address in a set-up made by the dialog.
    const bool byAddress = V.SourceType() == vstUserDefined;
    // Scale and offset are compared exactly, so the slightest difference counts as a change. The
    // variable's type is first mapped to the oscilloscope's code, the form the settings keep.
    return S.FDirCaption == Dir.Caption() && S.FVarCaption == V.Caption() && S.FVarScale == V.GetScale() &&
        S.FVarOffset == V.GetOffset() && S.FVarUnit == TUnitStr(V.GetUnitStr()) &&
        S.FVarType == OsciVarTypeCode(V.VarType()) && S.FVarUPID == V.DeviceUPID() &&
        (!byAddress || Address == V.Address());
}

} // namespace

bool OsciVariablesChanged(const TGeneralSettings& Settings, TVariableService& Vars, int ChanCount, int TrigCount) {
    // The smaller of the two counts bounds the loop, so no index goes beyond the stored sections.
    for (int i = 0; i < std::min(ChanCount, Settings.GetChanSetCount()); ++i) {
        const TChannelSettings& c = Settings.GetChannelSettings(i);
        // A channel that records nothing cannot have changed (its empty
        // section would otherwise ask at every start).
        if (!c.FChannelOn) continue;
        const TDirItem* dir = Vars.FindDir(c.FDirName);
        if (!dir) return true;
        const TVarItem* v = dir->FindVar(c.FVarName);
        if (!v || !SameVariable(c, c.FVarRamAddr, *dir, *v)) return true;
    }
    for (int i = 0; i < std::min(TrigCount, Settings.GetTrigSetCount()); ++i) {
        const TTriggerSettings& t = Settings.GetTriggerSettings(i);
        const TDirItem* dir = Vars.FindDir(t.FDirName);
        // Unlike a channel, a trigger whose directory is not found is passed over; within a found
        // directory a missing variable does count as a change.
        if (!dir) continue;
        const TVarItem* v = dir->FindVar(t.FVarName);
        if (!v || !SameVariable(t, t.FVarAddress, *dir, *v)) return true;
    }
    return false;
}

} // namespace vo
