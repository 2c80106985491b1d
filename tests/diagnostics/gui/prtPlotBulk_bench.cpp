// Redraws per second of four channels of a million samples each in a
// 1600 x 900 window, each frame panned by 1 % so that nothing is reused.
// Both plots are drawn the way their users see them redrawn, on shown
// widgets (offscreen platform), 1-pixel cosmetic pens, no antialiasing:
// - ours through the graph window's own path: lay the document out again
//   (Render) and paint the view widget (its paint event draws the plot box
//   per pixel column from its bulk rows);
// - QCustomPlot (2.1, adaptive sampling on, as its users leave it) through
//   its own widget: replot into its paint buffer and refresh the widget.
// Where QCustomPlot is not installed the peer is a naive QPainter polyline
// through every visible point, and the report says so. (The graph window's
// own pen is 40 logical units, two pixels at this scale: BM_BulkWindowPen
// shows what that costs.)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#ifdef VO_HAVE_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

#include "diagnostics/gui/prtVCtx.h"
#include "diagnostics/prtPlot.h"
#include "tests/support/BenchReport.h"

namespace {

using namespace vo;

constexpr int Samples = 1000000;
constexpr int Width = 1600, Height = 900;
constexpr double Dt = 1e-3; // one sample per ms, 1000 s in all

const std::vector<std::vector<float>>& Rows() {
    static const std::vector<std::vector<float>> rows = [] {
        std::vector<std::vector<float>> r(4, std::vector<float>(Samples));
        std::mt19937 gen(3);
        std::normal_distribution<float> step(0, 0.02f);
        float walk = 0;
        for (int i = 0; i < Samples; ++i) {
            r[0][i] = std::sin(i * 0.0005f) * 4;
            r[1][i] = (i / 997) % 2 ? 3.0f : -3.0f;
            r[2][i] = i % 4099 == 0 ? 4.5f : 0.1f;
            walk += step(gen);
            r[3][i] = walk;
        }
        return r;
    }();
    return rows;
}

// The view of the graph window: a document with one plot box of four graphs,
// on a shown view widget. PenWidth in logical units (0: the 1-pixel cosmetic
// pen).
struct PlotView {
    explicit PlotView(int PenWidth) {
        Doc.CreatePen(0);
        Doc.CreatePen(0);
        Doc.CreateFont("Arial", 300, {});
        Doc.SetLeftBorder(0);
        Doc.SetTopBorder(0);
        Doc.SetRightBorder(0);
        Doc.SetBottomBorder(0);
        Doc.SetHeaderSpace(0);
        Doc.SetFooterSpace(0);
        Doc.SetWidth(Width * 1000 / 38);
        Doc.SetHeight(Height * 1000 / 38);
        Box->FWidth = Doc.Width() - 50;
        Box->FHeight = Doc.Height() - 50;
        Box->GetGrid().ShowYCursor(1, false);
        Box->GetGrid().ShowYCursor(2, false);
        Doc.GetBody().AddFrame(Box);
        for (int c = 0; c < 4; ++c) {
            TPLPlotGraph& g = Box->CreateGraph();
            g.SetWidth(PenWidth);
            g.SetColor(0x0000FFu << (c * 4));
            g.SetBulkSource(Rows()[c], 0, Dt);
        }
        Box->GetDefVertAxis().SetRange(-6, 12);
        W.resize(Width, Height);
        W.SetDocument(&Doc);
        W.Setup(1000, 38);
        W.show();
        QCoreApplication::processEvents();
    }
    TPLDocument Doc;
    TPLRef<TPLPlotBox> Box = MakePL<TPLPlotBox>();
    TPLViewControl W;
};

void BulkFrames(benchmark::State& State, double Span, int PenWidth = 0) {
    PlotView v(PenWidth);
    TPLPlotAxis& t = v.Box->GetDefHorzAxis();
    double start = 0;
    for (auto _ : State) {
        t.SetRange(start, Span);
        t.SetDivisions(start, Span / 10);
        // The graph window's redraw (Render, update), its paint at once.
        v.W.Render();
        v.W.repaint();
        start += Span / 100;
        if (start + Span > Samples * Dt) start = 0;
    }
    State.counters["redraws_per_s"] = benchmark::Counter(static_cast<double>(State.iterations()),
                                                         benchmark::Counter::kIsRate);
}

#ifdef VO_HAVE_QCUSTOMPLOT
// QCustomPlot's graphs of the same rows on its own shown widget, adaptive
// sampling on, each frame a replot into its buffer and the widget's refresh.
void PeerFrames(benchmark::State& State, double Span) {
    QCustomPlot plot;
    plot.resize(Width, Height);
    plot.setNotAntialiasedElements(QCP::aeAll);
    QVector<double> keys(Samples);
    for (int i = 0; i < Samples; ++i) keys[i] = i * Dt;
    for (int c = 0; c < 4; ++c) {
        QVector<double> values(Samples);
        const std::vector<float>& row = Rows()[c];
        for (int i = 0; i < Samples; ++i) values[i] = row[i];
        QCPGraph* g = plot.addGraph();
        g->setData(keys, values, true);
        g->setAdaptiveSampling(true);
        QPen pen(QColor::fromRgb(0xFF << (c * 4)));
        pen.setWidth(1);
        pen.setCosmetic(true);
        g->setPen(pen);
    }
    plot.yAxis->setRange(-6, 12);
    plot.show();
    QCoreApplication::processEvents();
    double start = 0;
    for (auto _ : State) {
        plot.xAxis->setRange(start, start + Span);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        start += Span / 100;
        if (start + Span > Samples * Dt) start = 0;
    }
    State.counters["redraws_per_s"] = benchmark::Counter(static_cast<double>(State.iterations()),
                                                         benchmark::Counter::kIsRate);
}
constexpr const char* PeerName = "QCustomPlot 2.1 (adaptive sampling)";
#else
void NaiveFrames(benchmark::State& State, double Span) {
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    QPolygonF line;
    double start = 0;
    for (auto _ : State) {
        image.fill(Qt::white);
        QPainter p(&image);
        const auto first = static_cast<int>(std::max(0.0, std::floor(start / Dt)));
        const auto last = static_cast<int>(std::min<double>(Samples - 1, std::ceil((start + Span) / Dt)));
        for (int c = 0; c < 4; ++c) {
            line.resize(last - first + 1);
            const std::vector<float>& row = Rows()[c];
            for (int i = first; i <= last; ++i)
                line[i - first] = QPointF((i * Dt - start) / Span * Width, (6 - row[i]) / 18 * Height);
            p.setPen(QPen(QColor::fromRgb(0xFF << (c * 4)), 1));
            p.drawPolyline(line);
        }
        p.end();
        start += Span / 100;
        if (start + Span > Samples * Dt) start = 0;
    }
    State.counters["redraws_per_s"] = benchmark::Counter(static_cast<double>(State.iterations()),
                                                         benchmark::Counter::kIsRate);
}
void PeerFrames(benchmark::State& State, double Span) { NaiveFrames(State, Span); }
constexpr const char* PeerName = "naive QPainter polyline (QCustomPlot not installed)";
#endif

void BM_BulkFull(benchmark::State& S) { BulkFrames(S, Samples * Dt * 0.99); }
void BM_BulkZoom10(benchmark::State& S) { BulkFrames(S, Samples * Dt * 0.1); }
void BM_BulkWindowPen(benchmark::State& S) { BulkFrames(S, Samples * Dt * 0.99, 40); }
void BM_PeerFull(benchmark::State& S) { PeerFrames(S, Samples * Dt * 0.99); }
void BM_PeerZoom10(benchmark::State& S) { PeerFrames(S, Samples * Dt * 0.1); }
BENCHMARK(BM_BulkFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkZoom10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkWindowPen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerZoom10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication app(qargc, argv);
    Rows();
    // Goal: at least 60 redraws per second (16.7 ms a frame) and faster than
    // the peer.
    return vo::test::RunWithRatios(
        argc, argv,
        {{"4 x 1 M samples, full view, redraw", "BM_BulkFull", "BM_PeerFull", PeerName, "< 1"},
         {"4 x 1 M samples, 10 % zoom, redraw", "BM_BulkZoom10", "BM_PeerZoom10", PeerName, "< 1"}});
}
