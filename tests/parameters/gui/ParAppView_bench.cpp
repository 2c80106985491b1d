// The parameter list view with one directory of 2,000 integer parameters
// (offscreen, through the real list), logged in to a generated drive over a
// pseudo-terminal:
//  - refresh: every value changed between passes, then the view's refresh of
//    the value cells (the list's items and a processed paint); rows per second;
//  - rebuild: the rows again from the directory (every cell and item).
// Goal: a full refresh well under 100 ms, so that the view keeps up with
// repeated reads.
#include "parameters/PtInt.h"
#include "tests/parameters/BenchDrive.h"
#include "tests/parameters/gui/ParAppViewFixture.h"
#include "tests/support/FormPeer.h"
#include "tests/support/QtTestApp.h"
#include "tools/drivesim/SimDescriptions.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>

namespace vo {
namespace {

using test::BenchClock;
using test::MsSince;
constexpr int ParameterCount = 2000;
const char* const TreeName = "BenchTree_Std_V1S0";

// One directory "Values" of 2,000 UInt16 values shown in decimal.
class Bench : public test::TBenchDrive<test::ParAppViewTestBase> {
public:
    bool Begin() {
        test::TGeneratedTree tree;
        tree.TreeName = TreeName;
        tree.Count = ParameterCount;
        tree.DecimalDisplay = true;
        AttachGenerated(tree);
        Login("USER", "user", false);
        TParAppViewForm& v = ShowDirectory("Values");
        return v.ListView->topLevelItemCount() == ParameterCount;
    }
    void End() { TearDown(); }

    // Every value one up, as a read pass would leave them.
    void ChangeValues() {
        Params(*Device).ForEachParameter([](TParameter& P, bool&) {
            if (P.IsInteger()) {
                P.SetIntValue(usSI, (P.GetIntValue() + 1) & 0xFFFF);
                P.CopyTempToData();
            }
        });
    }
    double Refresh() {
        ChangeValues();
        const auto t0 = BenchClock::now();
        test::TFormPeer::Model(*View()).RefreshListView();
        QCoreApplication::processEvents();
        return MsSince(t0);
    }
    double Rebuild() {
        const auto t0 = BenchClock::now();
        test::TFormPeer::Model(*View()).BuildListView();
        QCoreApplication::processEvents();
        return MsSince(t0);
    }
};

// Step timed once per iteration on one logged-in view; the mean in Counter.
// Returns the total in ms (0 when the view did not come up).
double TimeViewSteps(benchmark::State& State, double (Bench::*Step)(), const char* Counter) {
    Bench b;
    if (!b.Begin()) {
        State.SkipWithError("the view did not list the directory");
        b.End();
        return 0;
    }
    double total = 0;
    for (auto _ : State) {
        const double ms = (b.*Step)();
        State.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    State.counters[Counter] = total / static_cast<double>(State.iterations());
    b.End();
    return total;
}

void BM_ParameterViewRefresh(benchmark::State& State) {
    const double total = TimeViewSteps(State, &Bench::Refresh, "refresh_ms");
    if (total > 0)
        State.counters["rows_per_s"] = benchmark::Counter(
            static_cast<double>(ParameterCount) * static_cast<double>(State.iterations()) / (total / 1000.0));
}
BENCHMARK(BM_ParameterViewRefresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_ParameterViewRebuild(benchmark::State& State) { TimeViewSteps(State, &Bench::Rebuild, "rebuild_ms"); }
BENCHMARK(BM_ParameterViewRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The Qt application of the test support, as the tests have it.
    ::testing::InitGoogleTest(&argc, argv);
    vo::test::QtAppEnvironment->SetUp();
    benchmark::RunSpecifiedBenchmarks();
    vo::test::QtAppEnvironment->TearDown();
    benchmark::Shutdown();
    return 0;
}
