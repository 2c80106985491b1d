// Layout speed of the print library: a body of 500 pages of words, tabs and
// tables laid out on a canvas with fixed metrics (nothing recorded), in pages
// per second; and drawing all its pages.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/prtLib10.h"
#include "tests/support/PrintFakes.h"

using namespace vo;

namespace {

// The constructor grows the document until the layout reports at least 500 pages. The page count
// is refreshed by a Render, so the loop tests a figure up to 50 chunks old and can overshoot.
struct Bench {
    test::TRecordingCanvas Canvas;
    TPLContext Ctx;
    TPLDocument Doc;
    Bench() {
        Canvas.Recording = false;
        Ctx.SetCanvas(&Canvas);
        Ctx.SetPage({21000, 29700}, {0, 0}, {21000, 29700});
        Ctx.SetView({0, 0}, {4961, 7016});
        Ctx.SetDocument(&Doc);
        Doc.CreatePen(0);
        const int line = Doc.CreatePen(20);
        const int font = Doc.CreateFont("Arial", 400, {});
        const int bold = Doc.CreateFont("Arial", 400, {fsBold});
        Doc.Header()->AddText("Parameter list");
        Doc.Footer()->AddText("Velkor-Ovra");
        for (int chunk = 0; Doc.GetPageCount() < 500; ++chunk) {
            test::AddSampleContent(Doc, font, bold, line, chunk, 40);
            // Each Render lays out the whole body so far; doing it after every chunk would make
            // the setup grow with the square of the length.
            if (chunk % 50 == 49) Ctx.Render();
        }
    }
};

void BM_LayoutPages(benchmark::State& state) {
    Bench b;
    // This untimed layout supplies the page count; the loop then repeats the same work on an
    // unchanged document.
    b.Ctx.Render();
    const int pages = b.Doc.GetPageCount();
    for (auto _ : state) {
        b.Ctx.Render();
        benchmark::DoNotOptimize(b.Doc.GetPageCount());
    }
    state.counters["pages"] = pages;
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutPages)->Unit(benchmark::kMillisecond);

void BM_DrawPages(benchmark::State& state) {
    Bench b;
    // The layout must be done before pages can be selected and drawn, and stays outside the
    // measured time.
    b.Ctx.Render();
    const int pages = b.Doc.GetPageCount();
    for (auto _ : state) {
        for (int p = 0; p < pages; ++p) {
            b.Ctx.SetCurrentPageIndex(p);
            b.Ctx.Draw();
        }
    }
    // One iteration draws all pages once, hence pages times iterations.
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawPages)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
