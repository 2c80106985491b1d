// A graph drawn from its bulk source (one stroke per pixel column) covers
// the same pixels, within one pixel, as the same row drawn point by point
// through the callbacks: offscreen, on the view control's real canvas.
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "diagnostics/gui/prtVCtx.h"
#include "diagnostics/prtPlot.h"
#include "tests/support/QtTestApp.h"

namespace vo {
namespace {

constexpr std::uint32_t Red = 0x0000FF; // 0x00BBGGRR

struct Row {
    const char* Name;
    std::vector<float> Values;
};

// Builds four test shapes of N samples each. The fixed seed gives the random walk the same values
// on every run, so a mismatch can be reproduced.
std::vector<Row> Rows(int N) {
    std::vector<Row> r(4);
    r[0].Name = "sine";
    r[1].Name = "square";
    r[2].Name = "spikes";
    r[3].Name = "random walk";
    std::mt19937 gen(7);
    std::normal_distribution<float> step(0, 0.02f);
    float walk = 0;
    for (int i = 0; i < N; ++i) {
        r[0].Values.push_back(std::sin(i * 0.0005f) * 4);
        // Integer division makes blocks of 997 equal samples: 0 to 996 give -3, 997 to 1993 give
        // 3, and so on.
        r[1].Values.push_back((i / 997) % 2 ? 3.0f : -3.0f);
        // Spikes are one sample wide, so a column drawing that skipped samples would lose them.
        // Index 0 divides by both numbers and goes up, because 4099 is tested first.
        r[2].Values.push_back(i % 4099 == 0 ? 4.5f : (i % 5003 == 0 ? -4.5f : 0.1f));
        walk += step(gen);
        r[3].Values.push_back(walk);
    }
    return r;
}

class BulkDrawTest : public ::testing::Test {
protected:
    BulkDrawTest() {
        Doc.CreatePen(0);
        Doc.CreatePen(0);
        Doc.CreateFont("Arial", 300, {});
        // At the 38 pixels per 1000 units set below, 21000 x 10500 units come to 798 x 399 pixels,
        // just inside the 800 x 400 widget.
        Doc.SetWidth(21000);
        Doc.SetHeight(10500);
        Doc.SetLeftBorder(0);
        Doc.SetTopBorder(0);
        Doc.SetRightBorder(0);
        Doc.SetBottomBorder(0);
        Doc.SetHeaderSpace(0);
        Doc.SetFooterSpace(0);
        Box->FWidth = 21000;
        Box->FHeight = 10500;
        Box->GetGrid().ShowYCursor(1, false);
        Box->GetGrid().ShowYCursor(2, false);
        // A grey grid has a green and blue of 192 and so fails the colour test in Draw, which must
        // count pixels of the graph alone.
        Box->SetGridGridPenColor(0xC0C0C0);
        Doc.GetBody().AddFrame(Box);
        Graph.SetColor(Red);
        Graph.SetWidth(0);
        W.resize(800, 400);
        W.SetDocument(&Doc);
        W.Setup(1000, 38);
    }

    // The red pixels of the view.
    std::vector<std::vector<bool>> Draw() {
        // Render lays the document out with the axes and source set since the last drawing; grab
        // then paints the widget into a pixmap, so it need not be shown.
        W.Render();
        const QImage img = W.grab().toImage();
        // Indexed by x first, so px[x] is one whole pixel column.
        std::vector<std::vector<bool>> r(img.width(), std::vector<bool>(img.height()));
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y) {
                const QColor c = img.pixelColor(x, y);
                r[x][y] = c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return r;
    }

    // Pixels of A with no pixel of B within one pixel.
    static int Unmatched(const std::vector<std::vector<bool>>& A, const std::vector<std::vector<bool>>& B) {
        // Works in one direction only: an empty A gives 0 whatever B holds, so callers compare
        // both ways. Sizes are taken from A, so both pictures must have the same size and at least
        // one column.
        int n = 0;
        const int w = static_cast<int>(A.size()), h = static_cast<int>(A[0].size());
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                if (!A[x][y]) continue;
                bool found = false;
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    for (int dy = -1; dy <= 1 && !found; ++dy) {
                        const int u = x + dx, v = y + dy;
                        // The bounds are tested before B is read, as neighbours of an edge pixel
                        // fall outside the picture.
                        found = u >= 0 && u < w && v >= 0 && v < h && B[u][v];
                    }
                n += !found;
            }
        return n;
    }
    static int Count(const std::vector<std::vector<bool>>& A) {
        int n = 0;
        for (const auto& c : A)
            for (bool b : c) n += b;
        return n;
    }

    // The callbacks keep a reference to V, so the row must outlive every drawing made with them.
    void UseCallbacks(const std::vector<float>& V, double X0, double DX) {
        // Empties the bulk source left by the previous view, so that the graph is drawn from the
        // callbacks.
        Graph.SetBulkSource({}, 0, 1);
        Graph.SetOnGetFirst([&V, X0, DX, this](TPLPlotGraph&, double& X, double& Y, bool& Abort) {
            // Each pass over the row starts again at sample 0; without this a second drawing would
            // find Next at the end.
            Next = 0;
            Deliver(V, X0, DX, X, Y, Abort);
        });
        Graph.SetOnGetNext([&V, X0, DX, this](TPLPlotGraph&, double& X, double& Y, bool& Abort) {
            Deliver(V, X0, DX, X, Y, Abort);
        });
    }
    void Deliver(const std::vector<float>& V, double X0, double DX, double& X, double& Y, bool& Abort) {
        // Past the last sample, Abort ends the pass and X and Y stay untouched. An empty row ends
        // here on its first call.
        if (Next >= V.size()) {
            Abort = true;
            return;
        }
        // X is computed from the index, not summed up, so rounding errors do not add up along the
        // row: sample 1000 from -100 in steps of 0.01 lies at -90. It must be read before Next
        // moves on.
        X = X0 + DX * static_cast<double>(Next);
        Y = V[Next++];
    }

    // Members are destroyed in reverse order, so the view W goes before the document it points to.
    // Box must likewise precede Graph, which is created from it.
    TPLDocument Doc;
    TPLRef<TPLPlotBox> Box = MakePL<TPLPlotBox>();
    TPLPlotGraph& Graph = Box->CreateGraph();
    TPLViewControl W;
    std::size_t Next = 0;
};

TEST_F(BulkDrawTest, ColumnsCoverTheRowsOfEveryPointDrawing) {
    constexpr int N = 40000;
    const auto rows = Rows(N);
    Box->GetDefVertAxis().SetRange(-5, 10);
    Box->GetDefVertAxis().SetDivisions(-5, 1);
    // The 40000 samples run from -100 to 299.99. The views therefore hold all of them, about 4000
    // (50 to 90), and about 100 (120 to 121), the last far fewer than the pixel columns.
    struct View {
        const char* Name;
        double Start, Span;
    } views[] = {{"full", -100, 400}, {"10 %", 50, 40}, {"fewer samples than columns", 120, 1}};
    for (const Row& row : rows) {
        for (const View& v : views) {
            SCOPED_TRACE(std::string(row.Name) + ", " + v.Name);
            Box->GetDefHorzAxis().SetRange(v.Start, v.Span);
            Box->GetDefHorzAxis().SetDivisions(v.Start, v.Span / 10);
            // samples 0.01 apart from -100
            UseCallbacks(row.Values, -100, 0.01);
            const auto every = Draw();
            // The callbacks stay installed; the second drawing relies on the bulk source being
            // used in their place.
            Graph.SetBulkSource(row.Values, -100, 0.01);
            const auto bulk = Draw();
            // Guards against two blank pictures, which would match each other perfectly.
            ASSERT_GT(Count(every), 100);
            EXPECT_EQ(Unmatched(every, bulk), 0) << Count(every) << " drawn point by point";
            EXPECT_EQ(Unmatched(bulk, every), 0) << Count(bulk) << " drawn by columns";
        }
    }
}

TEST_F(BulkDrawTest, ValuesThatAreNotFiniteBreakTheLine) {
    // 0 1 nan 1 0 across the width: two strokes, nothing drawn across the gap
    const std::vector<float> v{0, 1, std::nanf(""), 1, 0};
    // The five samples lie at 0 to 4, so the NaN sits at mid-width and the gap runs from 1 to 3,
    // half of the drawn width.
    Box->GetDefHorzAxis().SetRange(0, 4);
    Box->GetDefVertAxis().SetRange(-1, 3);
    Graph.SetBulkSource(v, 0, 1);
    const auto px = Draw();
    const int w = static_cast<int>(px.size());
    const auto columnDrawn = [&](int x) {
        for (bool b : px[x])
            if (b) return true;
        return false;
    };
    // Start values that any drawn column replaces; if nothing is drawn, lo stays above hi and the
    // assertion below fails.
    int lo = w, hi = -1;
    for (int x = 0; x < w; ++x)
        if (columnDrawn(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    ASSERT_LT(lo, hi);
    const int mid = (lo + hi) / 2; // the gap lies around the middle
    // Checks only the middle quarter, well clear of the stroke ends: with lo 0 and hi 800 the gap
    // is about 200 to 600 and columns 300 to 500 are tested.
    for (int x = mid - (hi - lo) / 8; x <= mid + (hi - lo) / 8; ++x) EXPECT_FALSE(columnDrawn(x)) << x;
}

} // namespace
} // namespace vo
