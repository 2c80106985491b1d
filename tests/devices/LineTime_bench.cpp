// Requests at a real line's answer times: the simulated drive (vx41, RS232 on
// a pseudo-terminal) takes 22 ms for a 252-byte block and 2 ms for a
// parameter, word or block-of-parameters read, as a 115,200-baud line does.
// The floor is the time the drive spends answering (the sum of the delays
// the requests met); what the program adds on top is the cost of its
// matching of answers to requests.
// BM_Read756AtLineTimes: a 756-byte read (three blocks), start to start;
// BM_LoginAtLineTimes: a device's start (login and the reads it makes).
//
// The same two on a link that copies answers, against the same work on a
// clean link (BM_...OnLink/<case>): one answer copied 5 ms later, or every
// answer copied 5, 20 or 60 ms later (the simulator's duplicate fault, on
// the drive's own line). These runs wait for answers on the program's own
// clock, so that a device's pause for a link's copies lasts as long as in
// the program.
#include "devices/ExeRdBlk.h"

#include "tests/support/BenchReport.h"
#include "tests/support/LineTimes.h"
#include "tests/support/DeviceFixture.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TLineBench : public vo::test::DeviceTestBase {
public:
    void TestBody() override {}
    void Begin() {
        RealAnswerTime = RealTime;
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
    using DeviceTestBase::Runner;
    using DeviceTestBase::Start;
    bool RealTime = false;
};

// A link: the simulator's fault rule, given from the device's start on or
// only after it (the copy of one answer of the work).
struct TLinkCase {
    const char* Name;
    const char* Rule; // empty: clean
    bool FromStart;
    const char* Goal; // against the clean run
};
const TLinkCase LinkCases[] = {
    {"clean link", "", true, "-"},
    {"one answer copied 5 ms later", "duplicate=5", false, "<= 2"},
    {"every answer copied 5 ms later", "times=0 duplicate=5", true, "<= 3"},
    {"every answer copied 20 ms later", "times=0 duplicate=20", true, "<= 3"},
    {"every answer copied 60 ms later", "times=0 duplicate=60", true, "<= 3"},
};
constexpr size_t LinkCaseCount = std::size(LinkCases);
double LinkReadMs[LinkCaseCount] = {}, LinkStartMs[LinkCaseCount] = {};

// On a fresh bench with the real answer clock.
class TLinkBench : public TLineBench {
public:
    TLinkBench() { RealTime = true; }
};

double ReadOurs = 0, ReadFloor = 0, LoginOurs = 0, LoginFloor = 0;

// Ten 756-byte reads, start to start, one after the other: the time of one
// and the drive's answer time of one (left unset when a read failed).
void TenReads(TLineBench& b, vo::TDevice& dev, double& Ours, double& Floor) {
    vo::TBlockReader r;
    bool done = false;
    r.SetOnResponse([&](vo::TBlockReader&) { done = true; });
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
}

void BM_Read756AtLineTimes(benchmark::State& State) {
    vo::test::MeasureBestOf<TLineBench>(State, ReadOurs, ReadFloor, [](TLineBench& b, double& Ours, double& Floor) {
        vo::TDevice& dev = b.NewDevice();
        if (!b.Start(dev))
            return;
        TenReads(b, dev, Ours, Floor);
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

// Ten 756-byte reads, start to start, on a link of LinkCases.
void BM_Read756OnLink(benchmark::State& State) {
    const size_t c = static_cast<size_t>(State.range(0));
    const TLinkCase& link = LinkCases[c];
    State.SetLabel(link.Name);
    double floor = 0;
    vo::test::MeasureBestOf<TLinkBench>(State, LinkReadMs[c], floor, [&](TLinkBench& b, double& Ours, double& Floor) {
        if (*link.Rule && link.FromStart)
            b.Runner->Faults().Add(link.Rule);
        vo::TDevice& dev = b.NewDevice();
        if (!b.Start(dev))
            return;
        if (*link.Rule && !link.FromStart)
            b.Runner->Faults().Add(std::string("cmd=30 ") + link.Rule); // the first read's answer
        TenReads(b, dev, Ours, Floor);
    });
}
BENCHMARK(BM_Read756OnLink)->DenseRange(0, LinkCaseCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A device's start on a link of LinkCases (one copy: of the login's answer).
void BM_LoginOnLink(benchmark::State& State) {
    const size_t c = static_cast<size_t>(State.range(0));
    const TLinkCase& link = LinkCases[c];
    State.SetLabel(link.Name);
    double floor = 0;
    vo::test::MeasureBestOf<TLinkBench>(State, LinkStartMs[c], floor, [&](TLinkBench& b, double& Ours, double& Floor) {
        if (*link.Rule)
            b.Runner->Faults().Add(link.Rule);
        vo::TDevice& dev = b.NewDevice();
        const size_t from = b.Received();
        const auto t0 = Clock::now();
        if (!b.Start(dev) || dev.State() != vo::dstStarted)
            return;
        Ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        Floor = b.AnswerMs(from);
    });
}
BENCHMARK(BM_LoginOnLink)->DenseRange(0, LinkCaseCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (!vo::test::RunBenchmarks(argc, argv))
        return 1;
    vo::test::ReportRatio("756-byte read at line times", ReadOurs, ReadFloor, "ms", "drive's answer time", "<= 1.2");
    vo::test::ReportRatio("device start at line times", LoginOurs, LoginFloor, "ms", "drive's answer time", "<= 1.2");
    // A link that copies, against the clean link (both at line times).
    for (size_t c = 1; c < LinkCaseCount; ++c) {
        const TLinkCase& link = LinkCases[c];
        vo::test::ReportRatio(std::string("756-byte read, ") + link.Name, LinkReadMs[c], LinkReadMs[0], "ms",
                              "clean link", link.Goal);
        vo::test::ReportRatio(std::string("device start, ") + link.Name, LinkStartMs[c], LinkStartMs[0], "ms",
                              "clean link", link.Goal);
    }
    return 0;
}
