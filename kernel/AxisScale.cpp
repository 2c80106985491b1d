/*
 * Finds round axis divisions by climbing a ladder of widths, narrowest first, until the wanted
 * number of them covers the range. NiceAxis combines the two helpers: NiceDivisionWidth supplies
 * each width to try and DivisionFloor the start at or below the minimum. DivisionDecimals works
 * from a width alone, and no state is shared.
 */
#include "kernel/AxisScale.h"

#include <algorithm>
#include <cmath>

namespace vo {

double NiceDivisionWidth(double Target) noexcept {
    static constexpr double Steps[] = {1.25, 2, 2.5, 5, 7.5};
    for (int e = -15; e <= 15; ++e) {
        const double p = std::pow(10.0, e);
        if (Target <= p)
            return p;
        for (const double s : Steps)
            if (s * p >= Target)
                return s * p;
    }
    return 1e15;
}

double DivisionFloor(double Value, double Width) noexcept {
    if (!(Width > 0) || !std::isfinite(Width))
        return Value;
    // The 1e-9 absorbs rounding: 0.3 / 0.1 comes out just below 3 and would otherwise floor to 2.
    return std::floor(Value / Width + 1e-9) * Width;
}

bool NiceAxis(double Min, double Max, int Divisions, bool Centre, TNiceAxis& Axis) noexcept {
    if (!std::isfinite(Min) || !std::isfinite(Max) || Max < Min || Divisions <= 0)
        return false;
    double span = Max - Min;
    if (span == 0) {
        // A flat range: one of its value's magnitude around it.
        span = Min != 0 ? std::fabs(Min) : 1;
        Min -= span / 2;
        Max += span / 2;
    }
    double w = NiceDivisionWidth(span / Divisions);
    for (int tries = 0; tries < 8; ++tries) {
        const double first = DivisionFloor(Min, w);
        // the end a hair short of Max counts as reaching it
        if (first + Divisions * w >= Max - span * 1e-9) {
            double start = first;
            if (Centre) {
                // 0 to 5.1 in 10 divisions gives width 0.75 and end 7.5, so 3 whole divisions are
                // spare: one goes below, two stay above.
                const double spare = std::floor((first + Divisions * w - Max) / w + 1e-9);
                start -= std::floor(spare / 2) * w;
            }
            Axis = {start, w};
            return true;
        }
        // The hair added pushes the target past the present width, so the next wider step is
        // returned.
        w = NiceDivisionWidth(w * (1 + 1e-9));
    }
    Axis = {Min, span / Divisions};
    return true;
}

int DivisionDecimals(double Width) noexcept {
    const double step = std::fabs(Width);
    if (!std::isfinite(step) || !(step > 0))
        return 0;
    const int lead = static_cast<int>(std::floor(std::log10(step)));
    int decimals = std::max(0, -lead);
    for (int more = 0; more < 3; ++more) {
        const double scaled = step * std::pow(10.0, decimals);
        // 0.25 starts with 1 decimal; 2.5 is not whole but 25 is, which gives 2.
        if (std::fabs(scaled - std::nearbyint(scaled)) <= 1e-6 * scaled)
            break;
        ++decimals;
    }
    return decimals;
}

} // namespace vo
