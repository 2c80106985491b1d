// A script that reads 64 KB of drive memory with "BlockReader" ("ReadBlock",
// then "GetData" into an array), next to the block reader driven from C++
// over the same pseudo-terminal to the same simulated drive in the same run.
// Prints the best time of each over the runs and their ratio; the goal is
// at most 1.2x.
#include "devices/ExeRdBlk.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace vo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t Words = 32768; // 64 KB

double Ms(Clock::time_point Since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - Since).count();
}

class Bench : public test::ScriptDriveTest {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        Runner->Transcript().SetCapacity(64);
    }
    void End() { TearDown(); }

    double Script() {
        const auto t0 = Clock::now();
        auto task = Run("'BOX1' BlockReader /r exch def 0 " + std::to_string(Words) +
                        " r.ReadBlock r.GetData count");
        const double ms = Ms(t0);
        if (task->Result != 0 || Results(*task) != std::to_string(Words)) {
            std::fprintf(stderr, "script failed: %s (%s)\n", task->GetErrorMsg().c_str(),
                         Results(*task).substr(0, 80).c_str());
            return -1;
        }
        return ms;
    }

    double Native() {
        const auto t0 = Clock::now();
        TBlockReader reader;
        bool done = false;
        reader.SetOnResponse([&](TBlockReader&) { done = true; });
        reader.Put(Ovra(*Device), 0, Words * 2);
        reader.Execute();
        if (!RunUntil([&] { return done; }, std::chrono::seconds(30)) || reader.Result() != 0) return -1;
        reader.Reset();
        const MyAnsiString bytes = reader.GetData(reader.Size());
        std::vector<int64_t> words(bytes.size() / 2);
        for (size_t k = 0; k < words.size(); ++k)
            words[k] = static_cast<unsigned char>(bytes[2 * k]) | static_cast<unsigned char>(bytes[2 * k + 1]) << 8;
        benchmark::DoNotOptimize(words.data());
        return Ms(t0);
    }
};

double GScript = 0, GNative = 0;

void BM_ScriptBlockRead64K(benchmark::State& State) {
    for (auto _ : State) {
        Bench b;
        b.Begin();
        const double native = b.Native();
        const double script = b.Script();
        b.End();
        // The best of the runs: the machine's other load only adds.
        if (native >= 0 && (GNative <= 0 || native < GNative)) GNative = native;
        if (script >= 0 && (GScript <= 0 || script < GScript)) GScript = script;
        if (script < 0 || native < 0) {
            State.SkipWithError("a run failed");
            break;
        }
    }
    State.counters["script_ms"] = GScript;
    State.counters["native_ms"] = GNative;
    State.counters["ratio"] = GNative > 0 ? GScript / GNative : 0;
}
BENCHMARK(BM_ScriptBlockRead64K)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using namespace vo;
    std::printf("64 KB over a pseudo-terminal: script %.1f ms, native %.1f ms, script/native %.2f (goal <= 1.2)\n",
                GScript, GNative, GNative > 0 ? GScript / GNative : 0.0);
    test::ReportRatio("64 KB block read by script", GScript, GNative, "ms", "native", "<= 1.2");
    return 0;
}
