// Round divisions for plot axes: the narrowest round width that shows a
// range, a start on a multiple of it, the room left over shared, and the
// decimals the labels need.
#include "kernel/AxisScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vo {
namespace {

TEST(AxisScale, NiceAxisShowsTheRangeOnRoundDivisions) {
    struct Case {
        double Min, Max;
        int Divisions;
        bool Centre;
        double Start, Width;
    };
    const Case Cases[] = {
        // the zoomed labels "437.465, 449.966 ..." become 434, 436 ... 454
        {437.465, 449.966, 10, true, 434, 2},
        // without centring the range starts at the first division
        {437.465, 449.966, 10, false, 436, 2},
        // a start a hair below a multiple counts as that multiple
        {-100.0000000001, 899, 10, false, -100, 100},
        // 20s from -20 miss 105: the next round width
        {-5, 105, 6, false, -25, 25},
        {0.25, 104.75, 6, true, 0, 20},
        // negative ranges and small ones
        {-0.0072, -0.0031, 5, false, -0.008, 0.001},
        // a flat range is shown as its magnitude around it
        {7, 7, 10, true, 3, 0.75},
        {0, 0, 4, true, -0.5, 0.25},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Min << " .. " << C.Max << " in " << C.Divisions);
        TNiceAxis A;
        ASSERT_TRUE(NiceAxis(C.Min, C.Max, C.Divisions, C.Centre, A));
        EXPECT_NEAR(A.Start, C.Start, 1e-9);
        EXPECT_NEAR(A.Width, C.Width, 1e-12);
        EXPECT_LE(A.Start, C.Min + 1e-9);
        EXPECT_GE(A.Start + C.Divisions * A.Width, C.Max - 1e-9);
        EXPECT_NEAR(A.Start / A.Width, std::round(A.Start / A.Width), 1e-6);
    }
}

TEST(AxisScale, NiceAxisRefusesWhatHasNoScale) {
    const double Nan = std::numeric_limits<double>::quiet_NaN();
    const double Inf = std::numeric_limits<double>::infinity();
    TNiceAxis A{3, 4};
    EXPECT_FALSE(NiceAxis(Nan, 1, 10, true, A));
    EXPECT_FALSE(NiceAxis(0, Inf, 10, true, A));
    EXPECT_FALSE(NiceAxis(2, 1, 10, true, A));
    EXPECT_FALSE(NiceAxis(0, 1, 0, true, A));
    EXPECT_EQ(A.Start, 3);
    EXPECT_EQ(A.Width, 4);
}

TEST(AxisScale, DecimalsTellNeighbouringLabelsApart) {
    const struct {
        double Width;
        int Decimals;
    } Cases[] = {{100, 0}, {1, 0}, {2.5, 1}, {0.5, 1}, {0.25, 2}, {0.125, 3}, {0.075, 3}, {0.001, 3}, {7.5e-6, 7}, {0, 0}, {-0.25, 2}};
    for (const auto& C : Cases) EXPECT_EQ(DivisionDecimals(C.Width), C.Decimals) << C.Width;
    EXPECT_DOUBLE_EQ(DivisionFloor(437.465, 2), 436);
    EXPECT_DOUBLE_EQ(DivisionFloor(-0.3, 0.25), -0.5);
    EXPECT_DOUBLE_EQ(DivisionFloor(5, 0), 5);
}

} // namespace
} // namespace vo
