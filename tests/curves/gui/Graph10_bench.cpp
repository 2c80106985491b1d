// Painting a curve of 16001 set points in the chart control (offscreen,
// rendered onto an image: grid, walk of the source, polyline, labels) against
// the floor: the same polyline drawn with a bare QPainter onto an image of
// the same size. Goal: the chart within twice the floor. The chart walks the
// source on every paint (a sine per point here) and draws each pixel
// column's extremes; the floor draws all 16001 precomputed points.
#include <benchmark/benchmark.h>

#include "curves/gui/Graph10.h"
#include "tests/support/BenchReport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <memory>

namespace vo {
namespace {

constexpr int Points = 16001;

double Value(int I) { return std::sin(I * 0.001) * 100; }

struct TChart {
    TChart() {
        Control.resize(900, 500);
        Control.show();
        Source.Setup(Points, Points - 1, Value);
        Object.Color = 255;
        Object.SetOnSetFirst([this](double X) { Source.SetFirst(X); });
        Object.SetOnGetValue([this](double& X, double& Y, bool& V) { Source.GetValue(X, Y, V); });
        Control.SetGraph(1, &Object);
        QApplication::processEvents();
        Control.SetDivValX(double(Points - 1) / Control.GetDivCountX());
        Control.SetDivValY1(220.0 / Control.GetDivCountY());
        Control.SetOfsValY1(-110);
        Image = QImage(Control.Diagram->size(), QImage::Format_RGB32);
    }
    TGraphControl Control;
    TGraphObject Object;
    TCurvePointStepper Source;
    QImage Image;
};

void BM_ChartPaint(benchmark::State& State) {
    TChart C;
    for (auto _ : State) {
        C.Control.Diagram->render(&C.Image);
        benchmark::DoNotOptimize(C.Image.constBits());
    }
}
BENCHMARK(BM_ChartPaint)->Unit(benchmark::kMillisecond);

void BM_BarePolyline(benchmark::State& State) {
    TChart C;
    const QSize Size = C.Image.size();
    QImage Img(Size, QImage::Format_RGB32);
    // The chart's pixels of the same points.
    QPolygon Line(Points);
    for (int I = 0; I < Points; ++I)
        Line.setPoint(I, C.Control.X.ValueToPixel(I), Size.height() - 1 - C.Control.Y1.ValueToPixel(Value(I)));
    for (auto _ : State) {
        Img.fill(Qt::white);
        QPainter P(&Img);
        P.setPen(QPen(QColor(255, 0, 0), 0));
        P.drawPolyline(Line);
        P.end();
        benchmark::DoNotOptimize(Img.constBits());
    }
}
BENCHMARK(BM_BarePolyline)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    // Offscreen unless a platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int QtArgc = 1;
    char Arg0[] = "bench";
    char* QtArgv[] = {Arg0, nullptr};
    QApplication App(QtArgc, QtArgv);
    return vo::test::RunWithRatios(argc, argv,
                                   {{"paint a 16001-point curve", "BM_ChartPaint", "BM_BarePolyline",
                                     "bare QPainter polyline", "<= 2"}});
}
