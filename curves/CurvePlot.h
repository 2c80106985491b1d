#pragma once
// A curve as the curve graph window plots it, free of Qt: its set points in
// the current unit system as a chart source, and the fit of the axes and
// their captions to the curve.
#include "curves/GraphCalc.h"
#include "parameters/DatTypes.h"
#include "platform/AnsiString.h"

namespace vo {

class TCurve;
class TDeviceUnit;

// SI value in the unit system US through the unit (its raw steps); without a
// unit the value passes unchanged.
double SIToDisplay(const TDeviceUnit* Unit, TUnitSystem US, double SI);

// The set points of a curve, stepped from the chart's left edge.
class TCurvePlotSource {
public:
    // The curve (null: none) in the unit system US; its units are looked up
    // from its UUIDs.
    void SetCurve(const TCurve* Curve, TUnitSystem US);
    const TCurve* GetCurve() const noexcept { return FCurve; }
    // The curve's X length in display units.
    double XLength() const noexcept { return FXLength; }
    void SetFirst(double X);
    void GetValue(double& X, double& Y, bool& Valid);
    int GetLastX() const { return FStepper.GetLastX(); }

private:
    const TCurve* FCurve = nullptr;
    TUnitSystem FUS = usSI;
    const TDeviceUnit* FYUnit = nullptr;
    double FXLength = 0;
    TCurvePointStepper FStepper;
};

// Axis settings that show the whole curve.
struct TCurveFit {
    TAxisFit Y;
    // X division value (round, from 0); only set when the X division count
    // is not 0.
    double DivValX = 0;
    bool HasDivValX = false;
    // Label formats that show the divisions as round as they are.
    MyAnsiString FormatX = "0.00";
    MyAnsiString FormatY = "0.00";
    MyAnsiString CaptionX;
    MyAnsiString CaptionY;
};
TCurveFit FitCurve(const TCurve& Curve, TUnitSystem US, int DivCountX, int DivCountY);

} // namespace vo
