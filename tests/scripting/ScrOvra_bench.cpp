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
    test::MeasureBestOf<Bench>(State, GScript, GNative, [](Bench& B, double& Ours, double& Floor) {
        Floor = B.Native();
        Ours = B.Script();
    });
}
BENCHMARK(BM_ScriptBlockRead64K)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    return vo::test::RatioMain(argc, argv, "64 KB block read by script", vo::GScript, vo::GNative, "native",
                               "<= 1.2");
}
