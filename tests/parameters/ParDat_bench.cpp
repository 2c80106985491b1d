// The export and import of a generated parameter class of 2,000 integer
// values over a pseudo-terminal, against the floor measured in the same run
// on the same drive: the same number of bare read (88) and write (89)
// telegrams, sent one by one as raw records through the client and the
// communication server. The export reads the class from the drive's service
// into a dictionary; the import reads the dictionary back and writes every
// value in one pass. Prints the times and the ratios export/88 and
// import/89; the goal is at most 1.5x each.
#include "comm/OvraActr.h"
#include "parameters/ParDat.h"
#include "parameters/PtDir.h"
#include "storagelib/SL20Dic.h"
#include "tests/parameters/BenchDrive.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tools/drivesim/SimDescriptions.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace vo {
namespace {

using test::BenchClock;
using test::MsSince;
constexpr int ParameterCount = 2000;
constexpr int FirstUPID = 0x2000;
const char* const TreeName = "BenchClass_Std_V1S0";

// One class directory "Bench" of 2,000 ROM-writable UInt16 values.
class Bench : public test::TBenchDrive<test::ParLoginTestBase> {
public:
    bool Begin() {
        test::TGeneratedTree tree;
        tree.TreeName = TreeName;
        tree.Count = ParameterCount;
        tree.FirstUPID = FirstUPID;
        tree.DirectoryCaption = [](int) { return std::string("Bench"); };
        AttachGenerated(tree);
        Device = &NewDevice();
        return Start(*Device) && Device->State() == dstStarted;
    }
    void End() { TearDown(); }

    // The class read from the drive's service into Stored.
    double Export() {
        TParameterService& s = Params(*Device);
        TParameterTreeData& data = ParameterTreeData();
        bool done = false;
        const auto t0 = BenchClock::now();
        data.Clear();
        data.GetData(s, *s.FindClassRoot("Bench"), [&](TParameterTreeData&) { done = true; });
        if (!RunUntil([&] { return done; }, std::chrono::seconds(60)))
            return -1;
        Stored = MakeRef<TSLDictionary>();
        data.WriteToDict(*Stored);
        data.Clear();
        const double ms = MsSince(t0);
        return static_cast<int>(data.Items().size()) == 0 ? ms : -1;
    }

    // The stored class written into the drive again.
    double Import() {
        TParameterService& s = Params(*Device);
        TParameterTreeData& data = ParameterTreeData();
        bool done = false;
        const auto t0 = BenchClock::now();
        data.ReadFromDict(&s, *Stored);
        if (static_cast<int>(data.Items().size()) != ParameterCount)
            return -1;
        data.PutData(s, [&](TParameterTreeData&) { done = true; });
        if (!RunUntil([&] { return done; }, std::chrono::seconds(60)))
            return -1;
        data.Clear();
        return MsSince(t0);
    }

    // The same number of telegrams as raw records, one by one.
    double RawRoundTrips(bool Write) {
        return TBenchDrive::RawRoundTrips(*Device, ParameterCount, [Write](int I) {
            const int upid = FirstUPID + I;
            if (!Write)
                return test::ReadFrame(upid);
            return MyAnsiString{'\x89', '\x02', char(upid & 0xFF), char(upid >> 8), char(upid & 0xFF), '\x00'};
        });
    }

    TDevice* Device = nullptr;
    TRef<TSLDictionary> Stored;
};

double GExport = 0, GImport = 0, GRaw88 = 0, GRaw89 = 0;

void BM_ParameterClassExportImport(benchmark::State& State) {
    for (auto _ : State) {
        Bench b;
        if (!b.Begin()) {
            State.SkipWithError("the login failed");
            b.End();
            break;
        }
        GExport = b.Export();
        GImport = b.Import();
        GRaw88 = b.RawRoundTrips(false);
        GRaw89 = b.RawRoundTrips(true);
        b.End();
        if (GExport < 0 || GImport < 0 || GRaw88 < 0 || GRaw89 < 0) {
            State.SkipWithError("a run failed");
            break;
        }
    }
    State.counters["export_ms"] = GExport;
    State.counters["import_ms"] = GImport;
    State.counters["raw88_ms"] = GRaw88;
    State.counters["raw89_ms"] = GRaw89;
}
BENCHMARK(BM_ParameterClassExportImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    if (!vo::test::RunBenchmarks(argc, argv))
        return 1;
    using namespace vo;
    std::printf("%d integer parameters over a pseudo-terminal: export %.1f ms, import %.1f ms; raw 88 round trips "
                "%.1f ms, raw 89 round trips %.1f ms; export/88 %.2f, import/89 %.2f (goal: at most 1.5 each)\n",
                ParameterCount, GExport, GImport, GRaw88, GRaw89, GExport / GRaw88, GImport / GRaw89);
    test::ReportRatio("parameter export", GExport, GRaw88, "ms", "raw 88 round trips", "<= 1.5");
    test::ReportRatio("parameter import", GImport, GRaw89, "ms", "raw 89 round trips", "<= 1.5");
    return 0;
}
