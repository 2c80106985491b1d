#pragma once
// Round divisions for a plot axis, shared by every chart of the program: a
// division width of 1, 1.25, 2, 2.5, 5 or 7.5 times a power of ten, an axis
// start on a whole multiple of it, and the decimals its labels need.

namespace vo {

// The first of p, 1.25p, 2p, 2.5p, 5p, 7.5p (p a power of ten from 1e-15 up)
// that is not below Target; 1e15 when none is.
double NiceDivisionWidth(double Target) noexcept;

// An axis of Divisions round divisions of Width from Start.
struct TNiceAxis {
    double Start = 0;
    double Width = 1;
};

// The narrowest round divisions that show Min..Max in Divisions divisions,
// starting on a multiple of the width; the divisions left over are shared
// below and above the range when Centre is set, else they lie above it.
// False (and Axis unchanged) when the range is not finite, Max is below Min
// or Divisions is not positive. A range of no width is shown as one of its
// value's magnitude around it (of 1 around 0).
bool NiceAxis(double Min, double Max, int Divisions, bool Centre, TNiceAxis& Axis) noexcept;

// The last multiple of Width at or below Value (a hair below a multiple
// counts as that multiple); Value itself when Width is not positive.
double DivisionFloor(double Value, double Width) noexcept;

// Decimals a label needs so that labels Width apart all read differently and
// round: those of the width's leading digit and as many more as its further
// digits need (at most three more).
int DivisionDecimals(double Width) noexcept;

} // namespace vo
