// The chart control through its widgets (offscreen): layout in whole
// divisions, value labels, graph painting from sources, panning by mouse and
// by DiagramMove, and slot checks; dense curves drawn as their full
// polyline, values far outside the plot on their side.
#include "curves/gui/Graph10.h"

#include "platform/Exception.h"
#include "tests/support/ExpectError.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"

#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace vo {
namespace {

// Counts pixels of pure red in the diagram as painted.
int RedPixels(TGraphControl& G) {
    QImage Img(G.Diagram->size(), QImage::Format_RGB32);
    Img.fill(Qt::white);
    G.Diagram->render(&Img);
    int N = 0;
    for (int Y = 0; Y < Img.height(); ++Y)
        for (int X = 0; X < Img.width(); ++X)
            N += Img.pixel(X, Y) == qRgb(255, 0, 0);
    return N;
}

void Show(TGraphControl& G, int W, int H) {
    G.resize(W, H);
    G.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&G));
}

// A straight line of points X = 0, 1, 2 ... with Y = X / 2, optionally with
// an invalid first point.
struct TLineSource {
    TGraphObject G;
    int Next = 0;
    bool FirstInvalid = false;
    std::vector<double> Starts;

    TLineSource() {
        G.Color = 0x0000FF;
        G.SetOnSetFirst([this](double X) {
            Starts.push_back(X);
            Next = 0;
        });
        G.SetOnGetValue([this](double& X, double& Y, bool& Valid) {
            Valid = !(FirstInvalid && Next == 0) && Next < 1000;
            X = Next;
            Y = Next / 2.0;
            ++Next;
        });
    }
};

TEST(GraphControl, LayoutCutsThePlotToWholeDivisions) {
    TGraphControl G;
    Show(G, 523, 300);
    const int Margins = G.LeftPanel + G.RightPanel;
    ASSERT_GT(G.LeftPanel, 0);
    EXPECT_EQ(G.GetDivCountX(), (523 - Margins) / 50);
    EXPECT_EQ(G.GraphX, G.GetDivCountX() * 50);
    EXPECT_EQ(G.Diagram->geometry(), QRect(G.LeftPanel, G.TopPanel, G.GraphX + 1, G.GraphY + 1));
    // The plot sits on the bottom margin.
    EXPECT_EQ(G.TopPanel + G.GraphY + 1 + G.BottomPanel, 300);
    EXPECT_EQ(static_cast<int>(G.XLabels.GetList().size()), G.GetDivCountX() + 1);
    EXPECT_EQ(static_cast<int>(G.Y1Labels.GetList().size()), G.GetDivCountY() + 1);

    // Smaller than one division: one division each way.
    Show(G, 10, 10);
    EXPECT_EQ(G.GetDivCountX(), 1);
    EXPECT_EQ(G.GetDivCountY(), 1);
    EXPECT_EQ(G.Diagram->width(), 51);
}

TEST(GraphControl, LabelsShowDivisionValuesClampedTo32Bits) {
    TGraphControl G;
    Show(G, 523, 300);
    G.SetDivValX(6);
    G.SetOfsValX(0.5);
    EXPECT_EQ(G.XLabels.GetList()[0]->text(), "0.50");
    EXPECT_EQ(G.XLabels.GetList()[2]->text(), "12.50");
    G.SetDivValY1(1e12);
    EXPECT_EQ(G.Y1Labels.GetList()[1]->text(), "2147483647.00");
    G.SetLabFormatY2("0");
    G.SetDivValY2(-4);
    EXPECT_EQ(G.Y2Labels.GetList()[1]->text(), "-4");
    // Y1 label 0 lies at the plot's bottom edge, the last at its top.
    const QLabel* Bottom = G.Y1Labels.GetList().front();
    const QLabel* Top = G.Y1Labels.GetList().back();
    EXPECT_GT(Bottom->y(), Top->y());
}

TEST(GraphControl, LongXLabelsAreThinnedNotRunTogether) {
    TGraphControl G;
    Show(G, 760, 300);
    // Short texts: every division has its label.
    G.SetDivValX(6);
    for (const QLabel* L : G.XLabels.GetList()) EXPECT_FALSE(L->isHidden()) << L->text().toStdString();
    // Master positions in the thousands with two decimals: the shown texts
    // keep a gap between them, and the axis still starts labelled.
    G.SetDivValX(583.333333);
    const auto& XL = G.XLabels.GetList();
    ASSERT_FALSE(XL.front()->isHidden());
    int Shown = 0, LastRight = -1000000;
    for (const QLabel* L : XL) {
        if (L->isHidden()) continue;
        ++Shown;
        const int W = L->fontMetrics().horizontalAdvance(L->text());
        const int Left = L->geometry().center().x() - W / 2;
        EXPECT_GT(Left, LastRight) << L->text().toStdString();
        LastRight = Left + W;
    }
    EXPECT_GE(Shown, 2);
    EXPECT_LT(Shown, static_cast<int>(XL.size()));
}

TEST(GraphControl, NoXDigitsRemovesTheLabelsAndKeepsTheMargins) {
    TGraphControl G;
    Show(G, 523, 300);
    const int Bottom = G.BottomPanel;
    G.SetLabDigitsX(0);
    EXPECT_TRUE(G.XLabels.GetList().empty());
    EXPECT_EQ(G.BottomPanel, Bottom);
    G.SetLabDigitsX(4);
    EXPECT_EQ(static_cast<int>(G.XLabels.GetList().size()), G.GetDivCountX() + 1);
    EXPECT_LT(G.XLabels.GetMetrics().Width, G.Y1Labels.GetMetrics().Width);
}

TEST(GraphControl, SlotsOutsideOneToFourRaise) {
    TGraphControl G;
    TGraphObject O;
    test::ExpectError<Exception>([&] { G.SetGraph(5, &O); }, "Index Error");
    test::ExpectError<Exception>([&] { G.SetGraph(0, &O); }, "Index Error");
    G.SetGraph(4, &O);
    EXPECT_EQ(G.GraphObjects[3], &O);
}

TEST(GraphControl, PaintsSourcesFromTheLeftEdge) {
    TGraphControl G;
    Show(G, 523, 300);
    G.SetDivValX(10);
    G.SetDivValY1(10);
    G.SetOfsValX(3);
    TLineSource S;
    G.SetGraph(1, &S.G);
    EXPECT_GT(RedPixels(G), 100);
    ASSERT_FALSE(S.Starts.empty());
    EXPECT_EQ(S.Starts.back(), 3);

    TLineSource Bad;
    Bad.FirstInvalid = true;
    G.SetGraph(1, &Bad.G);
    EXPECT_EQ(RedPixels(G), 0);
}

// Points from a table, X = index.
struct TTableSource {
    TGraphObject G;
    std::vector<double> Ys;
    std::size_t Next = 0;

    TTableSource() {
        G.Color = 0x0000FF;
        G.SetOnSetFirst([this](double) { Next = 0; });
        G.SetOnGetValue([this](double& X, double& Y, bool& Valid) {
            Valid = Next < Ys.size();
            if (Valid) {
                X = static_cast<double>(Next);
                Y = Ys[Next];
            }
            ++Next;
        });
    }
};

QImage Render(TGraphControl& G) {
    QImage Img(G.Diagram->size(), QImage::Format_RGB32);
    Img.fill(Qt::white);
    G.Diagram->render(&Img);
    return Img;
}

// Dense, jagged curves (about 12 points per pixel column, some columns
// visited twice), inside the plot and leaving it at the top and bottom, look
// exactly as their full polylines drawn with the same pen.
TEST(GraphControl, DenseCurvesLookAsTheirFullPolyline) {
    TGraphControl G;
    Show(G, 523, 300);
    G.SetDivValX(600);
    struct Case {
        unsigned Seed;
        double DivValY1, OfsValY1;
    };
    const Case Cases[] = {{7, 20, -100}, {7, 5, -25}, {11, 3, -10}, {12, 3, 5}, {13, 3, -25}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Seed << " " << C.DivValY1 << " " << C.OfsValY1);
        TTableSource S;
        unsigned Seed = C.Seed;
        double Y = 0;
        for (int I = 0; I < 5000; ++I) {
            Seed = Seed * 1103515245u + 12345u;
            Y += static_cast<int>((Seed >> 16) % 61) - 30;
            S.Ys.push_back(Y / 10);
        }
        G.SetDivValY1(C.DivValY1);
        G.SetOfsValY1(C.OfsValY1);
        G.SetGraph(1, nullptr);
        QImage Full = Render(G);
        G.SetGraph(1, &S.G);
        const QImage Chart = Render(G);

        QPolygon Line;
        const int H = Full.height();
        for (std::size_t I = 0; I < S.Ys.size(); ++I) {
            const int X = G.X.ValueToPixel(static_cast<double>(I));
            Line << QPoint(X, H - 1 - G.Y1.ValueToPixel(S.Ys[I]));
            if (X >= G.GraphX)
                break;
        }
        ASSERT_GT(Line.size(), 10 * G.GraphX);
        QPainter P(&Full);
        P.setPen(QPen(QColor(255, 0, 0), 0));
        P.drawPolyline(Line);
        P.end();
        EXPECT_GT(RedPixels(G), G.GraphX);
        int Differ = 0;
        for (int Row = 0; Row < H; ++Row)
            for (int X = 0; X < Full.width(); ++X)
                Differ += Chart.pixel(X, Row) != Full.pixel(X, Row);
        EXPECT_EQ(Differ, 0);
    }
}

// A value far below the plot (held to the 32-bit range) draws its line down
// through the bottom edge, one far above up through the top.
TEST(GraphControl, ValuesFarOutsideLeaveOnTheirSide) {
    TGraphControl G;
    Show(G, 523, 300);
    G.SetDivValX(50); // one per pixel
    G.SetDivValY1(40);
    TTableSource S;
    const double Mid = G.GraphY / 2;
    S.Ys = {Mid, Mid, -1e300, Mid, Mid, 1e300, Mid};
    G.SetGraph(1, &S.G);
    const QImage Img = Render(G);
    const int MidRow = G.Diagram->height() - 1 - static_cast<int>(Mid);
    // Red pixels in columns FromX..ToX between the two rows (inclusive).
    auto RedIn = [&](int FromX, int ToX, int FromRow, int ToRow) {
        int N = 0;
        for (int X = FromX; X <= ToX; ++X)
            for (int Row = FromRow; Row <= ToRow; ++Row)
                N += Img.pixel(X, Row) == qRgb(255, 0, 0);
        return N;
    };
    // Points 1 to 3 run from the middle to the bottom and back, points 4 to
    // 6 to the top.
    EXPECT_EQ(RedIn(1, 3, 1, MidRow - 2), 0);
    EXPECT_GE(RedIn(1, 3, MidRow + 2, G.GraphY - 1), G.GraphY - MidRow - 3);
    EXPECT_GE(RedIn(4, 6, 1, MidRow - 2), MidRow - 2);
    EXPECT_EQ(RedIn(4, 6, MidRow + 2, G.GraphY - 1), 0);
}

TEST(GraphControl, DiagramMovePansAndReportsTheOffsets) {
    TGraphControl G;
    Show(G, 523, 300);
    G.SetDivValX(5); // 0.1 per pixel
    G.SetDivValY1(8); // 0.2 per pixel
    G.SetDivValY2(-4); // -0.1 per pixel
    std::vector<double> Xs, Y1s, Y2s;
    G.SetOnOfsXChange([&](double V) { Xs.push_back(V); });
    G.SetOnOfsY1Change([&](double V) { Y1s.push_back(V); });
    G.SetOnOfsY2Change([&](double V) { Y2s.push_back(V); });
    G.DiagramMove(10, -4);
    ASSERT_EQ(Xs.size(), 1u);
    EXPECT_DOUBLE_EQ(Xs[0], 1.0);
    ASSERT_EQ(Y1s.size(), 1u);
    EXPECT_DOUBLE_EQ(Y1s[0], 0.8);
    ASSERT_EQ(Y2s.size(), 1u);
    EXPECT_DOUBLE_EQ(Y2s[0], -0.4);
    EXPECT_EQ(G.XLabels.GetList()[0]->text(), "1.00");
    // A purely horizontal step reports only X.
    G.DiagramMove(-10, 0);
    EXPECT_EQ(Xs.size(), 2u);
    EXPECT_EQ(Y1s.size(), 1u);
    EXPECT_DOUBLE_EQ(G.X.OfsVal, 0);
}

TEST(GraphControl, DraggingWithTheLeftButtonPans) {
    TGraphControl G;
    Show(G, 523, 300);
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&G));
    G.SetDivValX(5);
    G.SetDivValY1(4);
    std::vector<std::pair<double, double>> Pos;
    G.SetOnShowPos1([&](double X, double Y) { Pos.emplace_back(X, Y); });
    QTest::mousePress(G.Diagram, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(G.Diagram->FixMouse);
    ASSERT_FALSE(Pos.empty());
    EXPECT_EQ(Pos.back(), std::make_pair(0.0, 0.0));
    // Dragging right by 20 and down by 8: the data follows the pointer.
    QTest::mouseMove(G.Diagram, QPoint(120, 108));
    EXPECT_DOUBLE_EQ(G.X.OfsVal, -2.0);
    EXPECT_DOUBLE_EQ(G.Y1.OfsVal, 0.8);
    // The next step is measured from where the pointer now is: put back to
    // where the drag started, or left where it went where the platform
    // cannot move it.
    const QPoint Here = G.Diagram->mapFromGlobal(QCursor::pos());
    QTest::mouseMove(G.Diagram, Here + QPoint(10, 0));
    EXPECT_DOUBLE_EQ(G.X.OfsVal, -3.0);
    EXPECT_DOUBLE_EQ(G.Y1.OfsVal, 0.8);
    QTest::mouseRelease(G.Diagram, Qt::LeftButton, Qt::NoModifier, QPoint(130, 108));
    EXPECT_FALSE(G.Diagram->FixMouse);
    // Released: the value under the pointer.
    const int PlotY = G.Diagram->height() - 108 - 1;
    EXPECT_DOUBLE_EQ(Pos.back().first, 130 * 0.1 - 3.0);
    EXPECT_DOUBLE_EQ(Pos.back().second, PlotY * 0.1 + 0.8);
}

} // namespace
} // namespace vo
