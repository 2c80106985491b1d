#pragma once
// The comparison lines of the benchmarks. Every benchmark that measures its
// work against a peer (another program or library doing the same work) or a
// floor (the bare medium or loop underneath) prints one line per comparison:
//
//   @ratio|<work>|<ours>|<peer or floor>|<ratio>|<goal>
//
// beside its own details; `tools/dev.sh bench` collects these lines into one
// table. VO_BENCH_QUICK=1 (`tools/dev.sh bench --quick`) asks for shorter
// runs: benchmarks that repeat their work may do it fewer times.
//
// Header only; RunWithRatios needs Google Benchmark.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
#define VO_BENCH_REPORT_HAS_GBENCH 1
#endif

namespace vo::test {

inline bool QuickBench() {
    const char* q = std::getenv("VO_BENCH_QUICK");
    return q && *q && *q != '0';
}

// A figure with its unit: "1311.7 ms", "38.2 us", "0.945 ms".
inline std::string BenchFigure(double Value, const char* Unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, Value >= 10 || Value <= -10 ? "%.1f %s" : "%.3g %s", Value, Unit);
    return buf;
}

// Whether Ratio, as printed (two decimals), meets Goal ("<= 1.5", "< 1";
// any other goal, such as "-", sets none).
inline bool GoalMet(double Ratio, const std::string& Goal) {
    const bool orEqual = Goal.rfind("<=", 0) == 0;
    if (!orEqual && Goal.rfind('<', 0) != 0)
        return true;
    char* end = nullptr;
    const char* bound = Goal.c_str() + (orEqual ? 2 : 1);
    const double limit = std::strtod(bound, &end);
    if (end == bound)
        return true;
    const double shown = std::round(Ratio * 100) / 100;
    return orEqual ? shown <= limit : shown < limit;
}

// One comparison line; the ratio is Ours / Peer (0 when Peer is not positive).
inline void ReportRatio(const std::string& Work, double Ours, double Peer, const char* Unit, const std::string& PeerName,
                        const std::string& Goal) {
    const double ratio = Peer > 0 ? Ours / Peer : 0;
    std::printf("@ratio|%s|%s|%s (%s)|%.2f|%s\n", Work.c_str(), BenchFigure(Ours, Unit).c_str(),
                BenchFigure(Peer, Unit).c_str(), PeerName.c_str(), ratio, Goal.c_str());
    if (!GoalMet(ratio, Goal))
        std::printf("GOAL NOT MET: %s: %.2f times %s, goal %s\n", Work.c_str(), ratio, PeerName.c_str(), Goal.c_str());
    std::fflush(stdout);
}

// The exit code of a benchmark whose runs all went well but that did not
// meet a goal it names (tools/dev.sh bench tells it apart from a failure).
inline constexpr int BenchGoalNotMet = 3;

// A comparison line whose ratio is the median of several runs' ratios,
// with their spread: the ratio cell reads "3.61 (3.40-3.95)" (a reader
// that takes its number gets the median).
inline void ReportRatioSpread(const std::string& Work, double Ours, double Peer, const char* Unit,
                              const std::string& PeerName, double Ratio, double Low, double High,
                              const std::string& Goal) {
    std::printf("@ratio|%s|%s|%s (%s)|%.2f (%.2f-%.2f)|%s\n", Work.c_str(), BenchFigure(Ours, Unit).c_str(),
                BenchFigure(Peer, Unit).c_str(), PeerName.c_str(), Ratio, Low, High, Goal.c_str());
    std::fflush(stdout);
}

#ifdef VO_BENCH_REPORT_HAS_GBENCH

// One comparison per iteration on a fresh TBench (Begin, Measure(bench,
// ours, floor), End). Keeps the smallest of each figure, since the machine's
// other load only adds; a negative figure is a failed run and ends the
// benchmark with an error.
template <class TBench, class TMeasure>
void MeasureBestOf(benchmark::State& State, double& Ours, double& Floor, TMeasure Measure) {
    for (auto _ : State) {
        TBench b;
        b.Begin();
        double ours = -1, floor = -1;
        Measure(b, ours, floor);
        b.End();
        if (ours < 0 || floor < 0) {
            State.SkipWithError("a run failed");
            break;
        }
        if (Ours <= 0 || ours < Ours)
            Ours = ours;
        if (Floor <= 0 || floor < Floor)
            Floor = floor;
    }
    State.counters["ours_ms"] = Ours;
    State.counters["floor_ms"] = Floor;
    State.counters["ratio"] = Floor > 0 ? Ours / Floor : 0;
}

// Runs the registered benchmarks; false when the command line holds an
// argument Google Benchmark does not know (it has said so).
inline bool RunBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// The main of a benchmark of one comparison (figures in ms): runs the
// registered benchmarks, then prints the comparison line.
inline int RatioMain(int argc, char** argv, const std::string& Work, const double& Ours, const double& Floor,
                     const std::string& FloorName, const std::string& Goal) {
    if (!RunBenchmarks(argc, argv))
        return 1;
    std::printf("%s: %.1f ms, %s: %.1f ms (ratio %.2f; goal %s)\n", Work.c_str(), Ours, FloorName.c_str(), Floor,
                Floor > 0 ? Ours / Floor : 0.0, Goal.c_str());
    ReportRatio(Work, Ours, Floor, "ms", FloorName, Goal);
    return 0;
}

// A pair of Google benchmarks to compare: by real time per iteration, or by a
// counter of each (e.g. "median_us") when Counter is given.
struct TBenchPair {
    TBenchPair(std::string AWork, std::string AOurs, std::string APeer, std::string APeerName, std::string AGoal,
               std::string ACounter = {})
        : Work(std::move(AWork)), Ours(std::move(AOurs)), Peer(std::move(APeer)), PeerName(std::move(APeerName)),
          Goal(std::move(AGoal)), Counter(std::move(ACounter)) {}
    std::string Work;
    std::string Ours; // benchmark name as reported ("BM_X" or "BM_X/64")
    std::string Peer;
    std::string PeerName; // "bare pty echo", "floor", "Lua 5.4"
    std::string Goal; // "<= 1.3"
    std::string Counter; // empty: real time per iteration
};

namespace detail {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Without colour: the comparison lines start their lines.
    TRatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& Runs) override {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& r : Runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            TFigures& f = Figures[r.benchmark_name()];
            f.RealTime = r.GetAdjustedRealTime();
            f.Unit = benchmark::GetTimeUnitString(r.time_unit);
            for (const auto& [name, counter] : r.counters)
                f.Counters[name] = counter.value;
        }
    }
    struct TFigures {
        double RealTime = 0;
        const char* Unit = "";
        std::map<std::string, double> Counters;
    };
    std::map<std::string, TFigures> Figures;
};

} // namespace detail

// Runs the registered benchmarks (in quick mode with a short minimum time
// where a benchmark sets none), then prints each pair's comparison line.
inline int RunWithRatios(int argc, char** argv, const std::vector<TBenchPair>& Pairs) {
    std::vector<char*> args(argv, argv + argc);
    std::string quick = "--benchmark_min_time=0.05";
    if (QuickBench())
        args.insert(args.begin() + 1, quick.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    detail::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A name as given, or with the run's suffixes ("BM_X/real_time").
    auto find = [&](const std::string& Name) {
        auto it = reporter.Figures.find(Name);
        if (it == reporter.Figures.end())
            for (it = reporter.Figures.begin(); it != reporter.Figures.end(); ++it)
                if (it->first.rfind(Name + "/", 0) == 0)
                    break;
        return it;
    };
    for (const TBenchPair& p : Pairs) {
        const auto a = find(p.Ours);
        const auto b = find(p.Peer);
        if (a == reporter.Figures.end() || b == reporter.Figures.end())
            continue; // filtered out or failed
        if (p.Counter.empty()) {
            ReportRatio(p.Work, a->second.RealTime, b->second.RealTime, a->second.Unit, p.PeerName, p.Goal);
        } else {
            const auto ca = a->second.Counters.find(p.Counter);
            const auto cb = b->second.Counters.find(p.Counter);
            // "median_us" is a figure in "us"; other counters name themselves.
            const std::size_t cut = p.Counter.rfind('_');
            const std::string unit = cut == std::string::npos ? p.Counter : p.Counter.substr(cut + 1);
            if (ca != a->second.Counters.end() && cb != b->second.Counters.end())
                ReportRatio(p.Work, ca->second, cb->second, unit.c_str(), p.PeerName, p.Goal);
        }
    }
    return 0;
}

#endif

} // namespace vo::test
