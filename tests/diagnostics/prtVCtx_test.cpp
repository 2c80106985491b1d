// The view context on a recording canvas: scale set-up on a control with and
// without a size, and the white page under the document.
#include "diagnostics/prtVCtx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/PrintFakes.h"

namespace vo {
namespace {

using test::TRecordingCanvas;

class ViewContextTest : public ::testing::Test {
protected:
    ViewContextTest() {
        Ctx.SetCanvas(&Canvas);
        Doc.CreatePen(0);
        Doc.CreateFont("Arial", 300, {});
        Doc.SetWidth(5000);
        Doc.SetHeight(3000);
        Doc.GetBody().AddText("Hello");
    }
    TRecordingCanvas Canvas;
    TPLViewContext Ctx;
    TPLDocument Doc;
};

TEST_F(ViewContextTest, SetupOnAControlWithoutSizeWaitsForTheFirstResize) {
    Ctx.Setup(1000, 125, 0, 200);
    EXPECT_TRUE(Ctx.SetupRequest());
    Ctx.Resize(0, 0);
    EXPECT_TRUE(Ctx.SetupRequest());
    Ctx.Resize(400, 200);
    EXPECT_FALSE(Ctx.SetupRequest());
    // 125 pixels for 1000 logical units: the control shows 3200 x 1600.
    EXPECT_EQ(Ctx.DsToLsX(400), 3200);
    EXPECT_EQ(Ctx.DsToLsY(200), 1600);
    EXPECT_EQ(Ctx.LsToDsX(1000), 125);
    // Growing keeps the scale.
    Ctx.Resize(800, 400);
    EXPECT_EQ(Ctx.DsToLsX(800), 6400);
    EXPECT_EQ(Ctx.LsToDsY(1000), 125);
    // A scale without base never divides by zero.
    Ctx.Setup(0, 40, 400, 200);
    EXPECT_TRUE(Ctx.SetupRequest());
}

TEST_F(ViewContextTest, PaintLaysTheWhitePageUnderTheDocumentsPage) {
    Ctx.Setup(1000, 40, 400, 200);
    Ctx.Paint(); // no document: nothing
    EXPECT_TRUE(Canvas.Calls.empty());
    Ctx.SetDocument(&Doc);
    Ctx.Render();
    Canvas.Calls.clear();
    Ctx.Paint();
    ASSERT_GE(Canvas.Calls.size(), 4u);
    // (5000 + 10) x 40 / 1000 = 200.4 and (3000 + 10) x 0.04 = 120.4 pixels.
    EXPECT_EQ(Canvas.Calls[0], "FillRect 0,0 200,120 c16777215");
    EXPECT_EQ(Canvas.Calls[1], "Pen w1 c16777215 s0 m4");
    EXPECT_EQ(Canvas.Calls[2], "Rectangle 0,0 200,120");
    EXPECT_EQ(Canvas.CallsStartingWith("TextOut").size(), 1u);

    // An offset moves the page and the document alike.
    Ctx.SetLogicalOffset(1000, 500);
    EXPECT_EQ(Ctx.GetLogicalLeft(), 1000);
    EXPECT_EQ(Ctx.GetLogicalTop(), 500);
    Canvas.Calls.clear();
    Canvas.Texts.clear();
    Ctx.Paint();
    EXPECT_EQ(Canvas.Calls[0], "FillRect -40,-20 160,100 c16777215");
    ASSERT_EQ(Canvas.Texts.size(), 1u);
    EXPECT_EQ(Canvas.Texts[0].X, Ctx.LsToDsX(Doc.LeftBorder()) - 40);
}

} // namespace
} // namespace vo
