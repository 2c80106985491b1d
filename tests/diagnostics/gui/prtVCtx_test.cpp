// The view control offscreen: its scale waits for a size, it paints its
// background, the white page and the plot of the document.
#include "diagnostics/gui/prtVCtx.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include "diagnostics/prtPlot.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"

namespace vo {
namespace {

TEST(ViewControlTest, ScaleWaitsForASizeAndFollowsResizes) {
    TPLViewControl w;
    w.resize(0, 0);
    w.Setup(1000, 125);
    EXPECT_TRUE(w.SetupRequest());
    int resizes = 0;
    w.OnResize = [&] { ++resizes; };
    w.resize(400, 200);
    w.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&w));
    EXPECT_GE(resizes, 1);
    EXPECT_FALSE(w.SetupRequest());
    EXPECT_EQ(w.GetLogicalWidth(), 3200);
    EXPECT_EQ(w.GetLogicalHeight(), 1600);
    EXPECT_EQ(w.GetPxToLogX(4), 32);
    EXPECT_EQ(w.GetLogToPxY(1000), 125);
    w.resize(800, 200);
    QCoreApplication::sendPostedEvents();
    QTest::qWait(0);
    EXPECT_EQ(w.GetLogicalWidth(), 6400);
}

TEST(ViewControlTest, PaintsBackgroundThenThePageThenThePlot) {
    TPLDocument doc;
    doc.CreatePen(0);
    doc.CreatePen(0);
    doc.CreateFont("Arial", 300, {});
    doc.SetWidth(5000);
    doc.SetHeight(4000);
    doc.SetLeftBorder(0);
    doc.SetTopBorder(0);
    doc.SetRightBorder(0);
    doc.SetBottomBorder(0);
    doc.SetHeaderSpace(0);
    doc.SetFooterSpace(0);
    TPLRef<TPLPlotBox> box = MakePL<TPLPlotBox>();
    box->FWidth = 5000;
    box->FHeight = 4000;
    box->GetGrid().ShowYCursor(1, false);
    box->GetGrid().ShowYCursor(2, false);
    doc.GetBody().AddFrame(box);

    TPLViewControl w;
    w.resize(400, 200);
    w.InitBackground(QColor(10, 20, 30));
    w.SetDocument(&doc);
    w.Setup(1000, 40);
    w.Render();
    const QImage img = w.grab().toImage();
    // The page is 5010 x 4010 logical units: 200 x 160 pixels.
    EXPECT_EQ(img.pixelColor(300, 100), QColor(10, 20, 30));
    EXPECT_EQ(img.pixelColor(100, 190), QColor(10, 20, 30));
    EXPECT_EQ(img.pixelColor(199, 5), QColor(Qt::white));
    // The grid's border is drawn in black on it.
    const TPLPlotGrid& g = box->GetGrid();
    const int x = w.GetLogToPxX(g.Left());
    int dark = 0;
    for (int y = 0; y < 160; ++y)
        if (img.pixelColor(x, y).lightness() < 100) ++dark;
    EXPECT_GT(dark, 20);
}

} // namespace
} // namespace vo
