#pragma once
// The arithmetic of the oscilloscope graph window, free of any widget:
// axis scaling (SetupYAxis, FitView's pieces), left/right placement of the
// channel axes, zoom and pan of the axes, the cursor readouts, the start
// button by the item's state, the texts of the settings box and the check of
// a set-up's variables against the drive's before a start.
#include <cstdint>
#include <span>

#include "diagnostics/osOscSrv.h"
#include "kernel/AxisScale.h"
#include "platform/AnsiString.h"

namespace vo {

class TPLPlotAxis;
class TChanData;
class TGeneralSettings;
class TVariableService;

// Scales Axis to D divisions around Min..Max (a tenth of room added).
// Equal values give a span of 1 around them; values that are not finite
// leave the axis alone.
void SetupYAxis(TPLPlotAxis& Axis, int D, double Max, double Min);

// Fits the time axis to a recording of Span from Start (display units): ten
// divisions of a round width (NiceDivisionWidth), the axis starting at the
// last multiple of that width at or before Start and reaching at least to
// the end of the recording, so that the grid reads -0.2, -0.1, 0 ... rather
// than the recording's own odd values. A span that is not a positive finite
// number leaves the axis alone.
void FitTimeAxis(TPLPlotAxis& Axis, double Start, double Span);

// A cursor time as its edit box shows it: to a thousandth of the axis' span
// (at least one decimal), trailing zeros left out.
MyAnsiString CursorTimeText(double Time, double Span);

// The first ceil(n / 2) of the visible axes (in channel order) go left, the
// others right.
void AdjustAxisPosition(std::span<TPLPlotAxis* const> VisibleAxes);

// A rectangle in logical units, right and bottom exclusive.
struct TGrfRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const noexcept { return Right - Left; }
    int Height() const noexcept { return Bottom - Top; }
};

// Narrows the time axis to the box's horizontal extent and, when the box is
// not of the grid's height, each channel axis to its vertical extent (grid
// and box in logical units): the axis starts where the box's left (bottom)
// edge lies, its span is divided by grid / box size exactly, and its ten
// divisions start at its start. An axis whose division would fall below
// 0.01 stays. Returns whether an axis changed.
bool ExecuteZoom(TPLPlotAxis& TimeAxis, std::span<TPLPlotAxis* const> ChannelAxes, const TGrfRect& Grid,
                 const TGrfRect& Box);

// Moves the axes by a mouse distance (logical units): dragging right shows
// earlier times, dragging down larger values.
void PanAxes(TPLPlotAxis& TimeAxis, std::span<TPLPlotAxis* const> ChannelAxes, const TGrfRect& Grid, int Dx, int Dy);

// The physical value of a channel at time T (display units; T0 and Dt the
// channel's start and sample period in the same unit): linear between the
// sample before T and the next, the last sample as it stands. False when T
// lies outside the samples, the period is 0 or the value is not finite.
bool ChannelValueAt(const TChanData& Chan, double T0, double Dt, double T, double& Value);

// The readout after a channel's name in the settings box. Cursor times are
// given only for visible cursors; empty when a needed value is missing. A
// value without unit (a count, a state) stands alone.
struct TCursorTimes {
    bool C1Visible = false, C2Visible = false;
    double T1 = 0, T2 = 0;
};
MyAnsiString CursorReadout(const TChanData& Chan, double T0, double Dt, const TCursorTimes& Cursors,
                           const MyAnsiString& Unit, const MyAnsiString& TimeUnit);

// The start button by the item's state.
struct TStartButton {
    const char* Hint; // "Start", "Stop" or "Abort"
    int Image; // 66, 68, 67
};
// False for csAbort: the button stays as it is.
bool StartButtonFor(TClientState State, std::int32_t AcqMode, TStartButton& Button);

// The comment as one word of the settings box: CR and LF become blanks.
MyAnsiString FlattenComment(const MyAnsiString& Comment);

// Whether the variables a set-up names are no longer those of the variable
// service: the recorded ones of the first ChanCount channels and the first
// TrigCount triggers are checked. A channel whose section is gone counts as
// changed, a trigger's is skipped;
// otherwise the variable must still exist with the same caption, section
// caption, scale, offset, unit, type and device UPID, and, for a variable
// the drive reads by RAM address (user defined), the same address.
bool OsciVariablesChanged(const TGeneralSettings& Settings, TVariableService& Vars, int ChanCount, int TrigCount);

// "None", "A", "B", "A and B", "A or B"; "" for another value.
const char* TriggerConditionText(std::int32_t TrigCond);

} // namespace vo
