// Cost per sample of a recorded channel: filling, converting, min/max,
// export and import, beside the same loops over a plain std::vector<int32_t>
// with a linear conversion (the floor). Goals: fill, convert and min/max
// within twice the floor, and a cost per sample that stays flat from 10 k to
// 1 M samples. Each benchmark reports "per_sample" (seconds per sample).
// Converting is measured per sample (GetData) and by blocks (GetDataRange, a
// block into a buffer, then summed), the latter beside both the fused floor
// loop and the same block loop over the plain vector.
#include "diagnostics/osDataCh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/support/BenchReport.h"

namespace vo {
namespace {

// Shared by the channels and the floor, so both convert with the same numbers: a raw 3500 becomes
// 3.5 - 2.5 = 1.0.
constexpr double Scale = 0.001, Offset = -2.5;

// N is the number of samples in one iteration. The library multiplies it by the iterations and
// divides by the time, and kInvert turns the rate over: 1000 iterations of 10000 samples in 0.01 s
// are 1e9 samples a second, reported as 1e-9 s.
void PerSample(benchmark::State& State, std::int64_t N) {
    State.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(N), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Raw values that depend on the index alone, so repeated runs work on the same data. The 16-bit
// pattern for index 1000 is 37000, above 0x7FFF, so both halves of the range occur. For VelFloat
// bit 15 is set in all samples and I % 7 varies the bits above it: index 8 gives 0x18008. The
// default stays within 32 bits up to index 999999, at 35999963.
std::int32_t Sample(std::int32_t Type, int I) {
    switch (Type) {
    case osvt::SInt16:
        return (I * 37) & 0xFFFF;
    case osvt::VelFloat:
        return 0x8000 | (I & 0x7FFF) | ((I % 7) << 16);
    default:
        return I * 37 - 1000000;
    }
}

void Channel(TChanData& C, std::int32_t Type, int N) {
    C.SetVarType(Type);
    C.SetVarScale(Scale);
    C.SetVarOffset(Offset);
    // The size is set before the loop, since SetData below writes to indices up to N - 1.
    C.SetNumberOfValues(N);
    for (int i = 0; i < N; ++i) C.SetData(i, Sample(Type, i));
}

// Ranges for ArgsProduct, which runs all combinations: range(0) is the size and range(1), where it
// is used, the type. Both also appear in the benchmark's name.
const std::vector<std::int64_t> Sizes = {10000, 100000, 1000000};
const std::vector<std::int64_t> Types = {osvt::SInt32, osvt::SInt16, osvt::VelFloat};

// --- TChanData --------------------------------------------------------------

void BM_ChanFill(benchmark::State& State) {
    const int n = static_cast<int>(State.range(0));
    for (auto _ : State) {
        // Built anew in each iteration, so making room for the samples is part of the measured
        // cost, as it is for the vector in BM_FloorFill.
        TChanData c;
        c.SetNumberOfValues(n);
        for (int i = 0; i < n; ++i) c.SetData(i, Sample(osvt::SInt32, i));
        // Hands the data pointer to something the compiler cannot see through, so that the stores
        // are not dropped as unused.
        benchmark::DoNotOptimize(c.DataArray.Data());
    }
    PerSample(State, n);
}
BENCHMARK(BM_ChanFill)->ArgsProduct({Sizes});

void BM_ChanGetData(benchmark::State& State) {
    const int n = static_cast<int>(State.range(0));
    TChanData c;
    // Filled before the timed loop; only the conversion and the sum are measured.
    Channel(c, static_cast<std::int32_t>(State.range(1)), n);
    for (auto _ : State) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += c.GetData(i);
        benchmark::DoNotOptimize(sum);
    }
    PerSample(State, n);
}
BENCHMARK(BM_ChanGetData)->ArgsProduct({Sizes, Types});

// The same sums over the block conversion, as a plot or an export takes them.
void BM_ChanGetDataRange(benchmark::State& State) {
    const int n = static_cast<int>(State.range(0));
    TChanData c;
    Channel(c, static_cast<std::int32_t>(State.range(1)), n);
    constexpr int block = 1024;
    double values[block];
    for (auto _ : State) {
        double sum = 0;
        for (int first = 0; first < n; first += block) {
            // The last block may be shorter: 10000 samples are nine blocks of 1024 and one of 784.
            // The span is cut to that count, so the call does not reach past the end of the
            // channel.
            const int count = std::min(block, n - first);
            c.GetDataRange(first, std::span<double>(values, static_cast<std::size_t>(count)));
            // The call clobbers every floating-point register: a sum per block
            // keeps the loop's sum in one.
            double part = 0;
            for (int i = 0; i < count; ++i) part += values[i];
            sum += part;
        }
        benchmark::DoNotOptimize(sum);
    }
    PerSample(State, n);
}
BENCHMARK(BM_ChanGetDataRange)->ArgsProduct({Sizes, Types});

void BM_ChanMaxMin(benchmark::State& State) {
    const int n = static_cast<int>(State.range(0));
    TChanData c;
    Channel(c, static_cast<std::int32_t>(State.range(1)), n);
    for (auto _ : State) {
        double max = 0, min = 0;
        c.GetMaxMin(max, min);
        benchmark::DoNotOptimize(max);
        // Both results are kept alive; an unused minimum could otherwise be optimised away
        // together with its work.
        benchmark::DoNotOptimize(min);
    }
    PerSample(State, n);
}
BENCHMARK(BM_ChanMaxMin)->ArgsProduct({Sizes, Types});

void BM_ChanExport(benchmark::State& State) {
    const int n = static_cast<int>(State.range(0));
    TChanData c;
    Channel(c, osvt::SInt32, n);
    for (auto _ : State) {
        // A fresh dictionary for each iteration, so an export does not meet the data of the one
        // before. Creating and releasing it is part of the time.
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        c.ExportData(d.Get());
        benchmark::DoNotOptimize(d.Get());
    }
    PerSample(State, n);
}
// The function reads only the size. The type is passed as well so that the name has the same form
// as those of the other channel benchmarks.
BENCHMARK(BM_ChanExport)->ArgsProduct({Sizes, {osvt::SInt32}})->Unit(benchmark::kMillisecond);

void BM_ChanImport(benchmark::State& State) {
    const int n = static_cast<int>(State.range(0));
    const auto type = static_cast<std::int32_t>(State.range(1));
    TChanData from, to;
    Channel(from, type, n);
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    from.ExportData(d.Get());
    // The target gets the type, scale and offset of the source, so the exported values are turned
    // back under the same conversion.
    to.SetVarType(type);
    to.SetVarScale(Scale);
    to.SetVarOffset(Offset);
    for (auto _ : State) {
        to.ImportData(d.Get());
        benchmark::DoNotOptimize(to.DataArray.Data());
    }
    PerSample(State, n);
}
BENCHMARK(BM_ChanImport)->ArgsProduct({Sizes, Types})->Unit(benchmark::kMillisecond);

// --- The floor: a plain vector and a linear conversion ----------------------

double Linear(std::int32_t Raw) { return static_cast<float>(Raw * Scale + Offset); }

void BM_FloorFill(benchmark::State& State) {
    const int n = static_cast<int>(State.range(0));
    for (auto _ : State) {
        // The constructor sets the elements to zero before the loop fills them, and that cost
        // belongs to the floor too.
        std::vector<std::int32_t> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = Sample(osvt::SInt32, i);
        benchmark::DoNotOptimize(v.data());
    }
    PerSample(State, n);
}
BENCHMARK(BM_FloorFill)->ArgsProduct({Sizes});

// The floor uses the 32-bit samples throughout, so its benchmarks have no type argument and
// compare directly with the SInt32 runs of the channel.
std::vector<std::int32_t> FloorData(int N) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) v[static_cast<std::size_t>(i)] = Sample(osvt::SInt32, i);
    return v;
}

void BM_FloorGetData(benchmark::State& State) {
    const std::vector<std::int32_t> v = FloorData(static_cast<int>(State.range(0)));
    for (auto _ : State) {
        double sum = 0;
        for (const std::int32_t raw : v) sum += Linear(raw);
        benchmark::DoNotOptimize(sum);
    }
    PerSample(State, State.range(0));
}
BENCHMARK(BM_FloorGetData)->ArgsProduct({Sizes});

// The block loop of BM_ChanGetDataRange over the plain vector.
void BM_FloorGetDataRange(benchmark::State& State) {
    const std::vector<std::int32_t> v = FloorData(static_cast<int>(State.range(0)));
    const int n = static_cast<int>(v.size());
    // The same block size as in BM_ChanGetDataRange, so that both walk the data in equal steps.
    constexpr int block = 1024;
    double values[block];
    for (auto _ : State) {
        double sum = 0;
        for (int first = 0; first < n; first += block) {
            const int count = std::min(block, n - first);
            for (int i = 0; i < count; ++i) values[i] = Linear(v[static_cast<std::size_t>(first + i)]);
            benchmark::ClobberMemory();
            double part = 0;
            for (int i = 0; i < count; ++i) part += values[i];
            sum += part;
        }
        benchmark::DoNotOptimize(sum);
    }
    PerSample(State, n);
}
BENCHMARK(BM_FloorGetDataRange)->ArgsProduct({Sizes});

void BM_FloorMaxMin(benchmark::State& State) {
    const std::vector<std::int32_t> v = FloorData(static_cast<int>(State.range(0)));
    for (auto _ : State) {
        // Starts from the first sample, which needs a vector that is not empty; the smallest size
        // is 10000.
        double max = Linear(v[0]), min = max;
        for (const std::int32_t raw : v) {
            const double x = Linear(raw);
            max = std::max(max, x);
            min = std::min(min, x);
        }
        benchmark::DoNotOptimize(max);
        benchmark::DoNotOptimize(min);
    }
    PerSample(State, State.range(0));
}
BENCHMARK(BM_FloorMaxMin)->ArgsProduct({Sizes});

void BM_FloorExport(benchmark::State& State) {
    const std::vector<std::int32_t> v = FloorData(static_cast<int>(State.range(0)));
    for (auto _ : State) {
        std::vector<double> out;
        // Reserved up front, so the floor does not include growing the vector while it is filled.
        out.reserve(v.size());
        for (const std::int32_t raw : v) out.push_back(Linear(raw));
        benchmark::DoNotOptimize(out.data());
    }
    PerSample(State, State.range(0));
}
BENCHMARK(BM_FloorExport)->ArgsProduct({Sizes})->Unit(benchmark::kMillisecond);

void BM_FloorImport(benchmark::State& State) {
    const std::vector<std::int32_t> raw = FloorData(static_cast<int>(State.range(0)));
    std::vector<double> values;
    for (const std::int32_t r : raw) values.push_back(Linear(r));
    // Allocated outside the timed loop; the import floor is the reverse conversion and the store
    // alone.
    std::vector<std::int32_t> back(values.size());
    for (auto _ : State) {
        // Undoes Linear: -1002.5 gives (-1002.5 + 2.5) / 0.001 = -1000000. Linear goes through
        // float, so a value can be slightly off; it is rounded to the nearest integer because the
        // cast alone would cut towards zero.
        for (std::size_t i = 0; i < values.size(); ++i)
            back[i] = static_cast<std::int32_t>(std::nearbyint((values[i] - Offset) / Scale));
        benchmark::DoNotOptimize(back.data());
    }
    PerSample(State, State.range(0));
}
BENCHMARK(BM_FloorImport)->ArgsProduct({Sizes})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    // At a million samples of 32-bit integers: each channel loop beside its floor.
    const std::string at = "/1000000";
    // The names must match the registered ones exactly, with the arguments in the order size,
    // type. BM_ChanFill and the floors have no type, so this part is added only to the channel
    // benchmarks that do.
    const std::string sint32 = "/" + std::to_string(vo::osvt::SInt32);
    return vo::test::RunWithRatios(
        argc, argv,
        {{"channel fill, 1 M samples", "BM_ChanFill" + at, "BM_FloorFill" + at, "plain vector", "<= 2"},
         {"channel conversion, 1 M samples", "BM_ChanGetData" + at + sint32, "BM_FloorGetData" + at, "plain vector", "<= 2"},
         {"channel min/max, 1 M samples", "BM_ChanMaxMin" + at + sint32, "BM_FloorMaxMin" + at, "plain vector", "<= 2"}});
}
