// Full cycles of the control panel service on the simulated drive over a
// pseudo-terminal (one variable per turn, 20 ms apart), against the floor
// of as many bare variable round trips with the same 20 ms pauses in the
// same run. Prints both times and the ratio; the goal is at most 1.2.
#include "devices/StatSrv.h"
#include "motion/ControlPanelSrv.h"
#include "kernel/PrgVars.h"
#include "parameters/varItem.h"
#include "tests/motion/ControlPanelDrive.h"
#include "tests/diagnostics/LogFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace vo {
namespace {

using WallClock = std::chrono::steady_clock;
constexpr int Cycles = 3;

double Ms(WallClock::time_point Since) {
    return std::chrono::duration<double, std::milli>(WallClock::now() - Since).count();
}

class Bench : public test::LogTestBase {
public:
    void TestBody() override {}
    void RegisterServices() override {
        test::LogTestBase::RegisterServices();
        Manager->RegisterServiceClass("ControlPanelService", DeviceServiceClass<TControlPanelService>());
    }
    bool Begin() {
        SetUp();
        SetWorkDir(ProgramDir.Stored());
        Attach(ProgramDir.Drive());
        Device = &Online();
        Service = Device->FindService<TControlPanelService>("ControlPanelService");
        TStatusService& st = *Device->FindService<TStatusService>("StatusService");
        if (!st.GetRunning()) st.StartDevice();
        return Service && Until([&] { return Service->ServiceStatus() == dsStarted && st.GetRunning(); });
    }
    void End() {
        if (View.GetConnected()) View.Disconnect();
        TearDown();
    }

    // Cycles full cycles from the start of one, in ms; -1 on failure.
    double ServiceCycles() {
        View.Connect(Service->Provider());
        if (!Until([&] { return Service->CyclicReadIndex() != 0; })) return -1;
        if (!Until([&] { return Service->CyclicReadIndex() == 0; })) return -1;
        const auto t0 = WallClock::now();
        for (int k = 0; k < Cycles; ++k) {
            if (!Until([&] { return Service->CyclicReadIndex() != 0; })) return -1;
            if (!Until([&] { return Service->CyclicReadIndex() == 0; })) return -1;
        }
        const double ms = Ms(t0);
        View.Disconnect();
        return ms;
    }

    // The same reads as bare batches of one variable with 20 ms pauses.
    double BareReads() {
        TVariableService& vs = Vars(*Device);
        const auto t0 = WallClock::now();
        for (int k = 0; k < Cycles; ++k)
            for (TVarItem* v : Service->CyclicReadVarItemList()) {
                if (!v) continue;
                if (!Batch(vs, [&] { v->RequestRead(); })) return -1;
                RunUntil([] { return false; }, std::chrono::milliseconds(20));
            }
        return Ms(t0);
    }

    TDevice* Device = nullptr;
    TControlPanelService* Service = nullptr;
    test::TControlPanelProgramDir ProgramDir;
    TServiceClient View;
};

double GCycles = 0, GBare = 0;

void BM_ControlPanelFullCycles(benchmark::State& State) {
    for (auto _ : State) {
        Bench b;
        const bool ok = b.Begin();
        GCycles = ok ? b.ServiceCycles() : -1;
        GBare = ok ? b.BareReads() : -1;
        b.End();
        if (GCycles < 0 || GBare < 0) {
            State.SkipWithError("a run failed");
            break;
        }
    }
    State.counters["cycles_ms"] = GCycles;
    State.counters["bare_ms"] = GBare;
    State.counters["cycles_to_bare"] = GCycles / GBare;
}
BENCHMARK(BM_ControlPanelFullCycles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("%d full control panel cycles: %.1f ms, bare round trips with 20 ms pauses: %.1f ms "
                "(ratio %.2f; goal <= 1.2)\n",
                vo::Cycles, vo::GCycles, vo::GBare, vo::GCycles / vo::GBare);
    return 0;
}
