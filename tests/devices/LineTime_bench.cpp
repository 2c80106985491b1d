// Requests at a real line's answer times: the simulated drive (vx41, RS232 on
// a pseudo-terminal) takes 22 ms for a 252-byte block and 2 ms for a
// parameter, word or block-of-parameters read, as a 115,200-baud line does.
// The floor is the time the drive spends answering (the sum of the delays
// the requests met); what the program adds on top is the cost of its
// matching of answers to requests.
// BM_Read756AtLineTimes: a 756-byte read (three blocks), start to start;
// BM_LoginAtLineTimes: a device's start (login and the reads it makes).
#include "devices/ExeRdBlk.h"

#include "tests/support/BenchReport.h"
#include "tests/support/LineTimes.h"
#include "tests/support/DeviceFixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TLineBench : public vo::test::DeviceTestBase {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        vo::SimDriveDescription d = vo::SimLoadDrive(vo::SimDataDir() + "/vx41.drive");
        vo::test::SetLineTimes(d);
        Attach(std::move(d));
    }
    void End() { TearDown(); }
    // The drive's answer time of the requests it received from From on.
    double AnswerMs(size_t From) { return vo::test::LineAnswerMs(Runner->Transcript(), From); }
    size_t Received() { return Runner->Transcript().Frames(vo::SimDirection::In).size(); }
    bool Until(const std::function<bool()>& P) { return RunUntil(P, 60s); }
    using DeviceTestBase::NewDevice;
    using DeviceTestBase::Ovra;
    using DeviceTestBase::Start;
};

double ReadOurs = 0, ReadFloor = 0, LoginOurs = 0, LoginFloor = 0;

void BM_Read756AtLineTimes(benchmark::State& State) {
    vo::test::MeasureBestOf<TLineBench>(State, ReadOurs, ReadFloor, [](TLineBench& b, double& Ours, double& Floor) {
        vo::TDevice& dev = b.NewDevice();
        if (!b.Start(dev))
            return;
        vo::TBlockReader r;
        bool done = false;
        r.SetOnResponse([&](vo::TBlockReader&) { done = true; });
        // Start to start: ten reads, one after the other.
        const size_t from = b.Received();
        const auto t0 = Clock::now();
        for (int i = 0; i < 10; ++i) {
            r.Put(b.Ovra(dev), 0x1000, 756);
            done = false;
            r.Execute();
            if (!b.Until([&] { return done; }) || r.Result() != 0)
                return;
        }
        Ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 10;
        Floor = b.AnswerMs(from) / 10;
    });
}
BENCHMARK(BM_Read756AtLineTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoginAtLineTimes(benchmark::State& State) {
    vo::test::MeasureBestOf<TLineBench>(State, LoginOurs, LoginFloor, [](TLineBench& b, double& Ours, double& Floor) {
        vo::TDevice& dev = b.NewDevice();
        const size_t from = b.Received();
        const auto t0 = Clock::now();
        if (!b.Start(dev))
            return;
        Ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        Floor = b.AnswerMs(from);
    });
}
BENCHMARK(BM_LoginAtLineTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (!vo::test::RunBenchmarks(argc, argv))
        return 1;
    vo::test::ReportRatio("756-byte read at line times", ReadOurs, ReadFloor, "ms", "drive's answer time", "<= 1.2");
    vo::test::ReportRatio("device start at line times", LoginOurs, LoginFloor, "ms", "drive's answer time", "<= 1.2");
    return 0;
}
