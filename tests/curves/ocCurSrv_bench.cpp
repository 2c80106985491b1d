// Downloading 65,280 bytes of curves with the writer script over a
// pseudo-terminal, next to the same bytes (the offset table and the curves)
// written by the block writer from C++ as bare 31 telegrams through client
// and server, to the same simulated drive in the same run. Prints the best
// time of each over the runs and their ratio; the goal is at most 1.5x.
#include "devices/Exewrblk.h"
#include "tests/curves/CurveServiceFixture.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace vo {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point Since) { return std::chrono::duration<double, std::milli>(Clock::now() - Since).count(); }

class Bench : public test::CurveServiceTestBase {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        Runner->Transcript().SetCapacity(64);
        Device = &Online();
        TCurveService& s = Curves(*Device);
        // 70 + 8000 * 4 and 70 + 8285 * 4 bytes: 65280 together.
        s.InsertDownload(MakeCurve(1, "First", 8000, [](int i) { return i * 3; }), 0);
        s.InsertDownload(MakeCurve(2, "Second", 8285, [](int i) { return -i; }), 1);
    }
    void End() { TearDown(); }

    double Script() {
        TCurveService& s = Curves(*Device);
        for (int i = 0; i < s.GetNumberOfDownloadCurves(); ++i) s.GetDownloadCurveAtIndex(i)->SetModified(true);
        const auto t0 = Clock::now();
        bool done = false;
        s.Download(false, [&] { done = true; });
        if (!RunUntil([&] { return done && s.GetReady(); }, std::chrono::seconds(120)) || !s.GetDownloadDone())
            return -1;
        return Ms(t0);
    }

    double Native() {
        const MyAnsiString bytes = Peek(test::CurveBase, test::CurveTableBytes + 65280);
        const auto t0 = Clock::now();
        TBlockWriter writer;
        bool done = false;
        writer.SetOnResponse([&](TBlockWriter&) { done = true; });
        writer.Put(Ovra(*Device), static_cast<int32_t>(test::CurveBase), false);
        writer.PutData(bytes);
        writer.Execute();
        if (!RunUntil([&] { return done; }, std::chrono::seconds(60)) || writer.Result() != 0) return -1;
        return Ms(t0);
    }

    TDevice* Device = nullptr;
};

double GScript = 0, GNative = 0;

void BM_CurveDownload65280(benchmark::State& State) {
    test::MeasureBestOf<Bench>(State, GScript, GNative, [](Bench& B, double& Ours, double& Floor) {
        Ours = B.Script();
        Floor = B.Native();
    });
}
BENCHMARK(BM_CurveDownload65280)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    return vo::test::RatioMain(argc, argv, "curve download of 65,280 bytes", vo::GScript, vo::GNative,
                               "bare 31 telegrams", "<= 1.5");
}
