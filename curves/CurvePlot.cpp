/*
 * Converts a curve's points and X length from SI to the chosen unit system, for drawing and for
 * fitting the axes. SetCurve prepares the stepper, which fetches points through a callback, so the
 * curve must live until another one or null is set. FitCurve works on its own and keeps no state.
 */
#include "curves/CurvePlot.h"

#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "curves/ocCCrMan.h"
#include "kernel/AxisScale.h"
#include "parameters/UniSrv.h"

#include <cmath>

namespace vo {

namespace {

const TDeviceUnit* UnitOf(const TCurve& C, std::int32_t UUID) {
    return C.Units() ? C.Units()->GetUnitWithUUID(UUID) : nullptr;
}

} // namespace

double SIToDisplay(const TDeviceUnit* Unit, TUnitSystem US, double SI) {
    if (!Unit)
        return SI;
    return Unit->IntToVal(US, Unit->ValToInt(usSI, SI));
}

void TCurvePlotSource::SetCurve(const TCurve* Curve, TUnitSystem US) {
    FCurve = Curve;
    FUS = US;
    if (!Curve) {
        FYUnit = nullptr;
        FXLength = 0;
        FStepper.Setup(0, 0, nullptr);
        return;
    }
    FYUnit = UnitOf(*Curve, Curve->GetYDimUUID());
    FXLength = SIToDisplay(UnitOf(*Curve, Curve->GetXDimUUID()), US, Curve->GetXLength());
    // The callback reads FYUnit, FUS and FCurve through this object when a point is fetched, so
    // the object must not move while the stepper is in use.
    FStepper.Setup(Curve->GetNoOfSetPoints(), FXLength,
                   [this](int I) { return SIToDisplay(FYUnit, FUS, FCurve->GetDataSI(I)); });
}

void TCurvePlotSource::SetFirst(double X) {
    if (FCurve)
        FStepper.SetFirst(X);
}

// Without a curve X, Y and Valid stay as the caller passed them, so the caller has to preset them.
void TCurvePlotSource::GetValue(double& X, double& Y, bool& Valid) {
    if (FCurve)
        FStepper.GetValue(X, Y, Valid);
}

TCurveFit FitCurve(const TCurve& Curve, TUnitSystem US, int DivCountX, int DivCountY) {
    TCurveFit F;
    const TDeviceUnit* XU = UnitOf(Curve, Curve.GetXDimUUID());
    const TDeviceUnit* YU = UnitOf(Curve, Curve.GetYDimUUID());
    // A curve without points is fitted as if its values were all 0.
    double Max = 0;
    double Min = 0;
    if (Curve.GetNoOfSetPoints() > 0)
        Curve.GetMaxMin(Max, Min);
    Max = SIToDisplay(YU, US, Max);
    Min = SIToDisplay(YU, US, Min);
    const double L = SIToDisplay(XU, US, Curve.GetXLength());
    if (DivCountY == 0)
        return F;
    F.Y = FitAxis(Max, Min, DivCountY);
    F.FormatY = LabelFormat(F.Y.DivVal);
    // A length of 10 over 5 divisions asks for a round width near 2; a zero, negative or
    // non-finite length falls back to 1.
    if (DivCountX != 0) {
        // Round divisions from 0 that reach the curve's end.
        F.DivValX = L > 0 && std::isfinite(L) ? NiceDivisionWidth(L / DivCountX) : 1;
        F.HasDivValX = true;
        F.FormatX = LabelFormat(F.DivValX);
    }
    const MyAnsiString XCap = CurveManager() ? CurveManager()->GetCurveXDimCaption(Curve.GetCurveType()) : "";
    const MyAnsiString YCap = CurveManager() ? CurveManager()->GetCurveYDimCaption(Curve.GetCurveType()) : "";
    F.CaptionX = XCap + " [" + (XU ? XU->GetUnitCaption(US) : MyAnsiString()) + "]";
    F.CaptionY = YCap + " [" + (YU ? YU->GetUnitCaption(US) : MyAnsiString()) + "]";
    return F;
}

} // namespace vo
