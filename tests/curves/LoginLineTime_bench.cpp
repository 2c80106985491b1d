// A login at a real line's answer times, as the program makes it: every
// service of the profile "VelkorOnline" (connection, modules, status,
// loader, units, parameters, variables, oscilloscope, message and error
// logs, control panel, command table, curves) on the simulated drive vx41,
// RS232 on a pseudo-terminal, which takes 22 ms for a 252-byte block and
// 2 ms for a parameter, word or block-of-parameters read, as a 115,200-baud
// line does. Timed from the device's creation to its started services. The
// floor is the time the drive spends answering (the sum of the delays the
// requests met); what the program adds on top is the cost of its hand-overs,
// its matching of answers to requests and whatever waits between requests.
//
// The port pauses 250 ms after its opening, before the login's first
// request, as the program's serial ports do; a second line gives the login
// from its first request on.
//
// The telegrams of a clean login (the requests the drive received until the
// services started) are counted on RS232 and, in a run of their own, on UDP
// (the drive at the same answer times), against the most a login may cost.
//
// VO_LINE_TRACE=1 prints where the time went: the drive's answer time and
// the program's time from an answer to the next request, by the commands on
// both sides, and the idle time before the first request.
#include "curves/CurInit.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCurSrv.h"
#include "devices/LoadSrv.h"
#include "diagnostics/erErrSrv.h"
#include "diagnostics/msMsgSrv.h"
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelSrv.h"
#include "scripting/ScrMan.h"
#include "tests/diagnostics/OsciFixture.h"
#include "tests/support/BenchReport.h"
#include "tests/support/LineTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The pause of a serial port after its opening, as the program has it.
constexpr int64_t ProgramOpenPauseMs = 250;

bool TraceWanted() {
    const char* t = std::getenv("VO_LINE_TRACE");
    return t && *t && *t != '0';
}

// The frames of a run with their times in microseconds, as the simulator
// passed them.
class TLineTrace {
public:
    void Start() { FStartUs = NowUs(); }
    // From Start to the first request.
    double BeforeFirstMs() {
        std::lock_guard lock(FLock);
        return FFrames.empty() ? 0 : (FFrames.front().Us - FStartUs) / 1000;
    }
    void Stop() { FStopUs = NowUs(); }
    void Add(const vo::SimTranscriptEntry& E) {
        if (E.frame.empty() || E.direction == vo::SimDirection::Withheld)
            return;
        std::lock_guard lock(FLock);
        FFrames.push_back({NowUs(), E.direction == vo::SimDirection::In, static_cast<uint8_t>(E.frame[0])});
    }
    // Per pair of commands: the program's time from an answer to the next
    // request, and the time from a request to its answer.
    void Print() {
        std::lock_guard lock(FLock);
        struct TSum {
            int Count = 0;
            double Us = 0;
        };
        std::map<std::pair<int, int>, TSum> program, drive;
        double programUs = 0, driveUs = 0;
        for (size_t i = 1; i < FFrames.size(); ++i) {
            const TFrame& a = FFrames[i - 1];
            const TFrame& b = FFrames[i];
            const double us = b.Us - a.Us;
            if (!a.In && b.In) {
                TSum& s = program[{a.Command, b.Command}];
                ++s.Count;
                s.Us += us;
                programUs += us;
            } else if (a.In && !b.In) {
                TSum& s = drive[{a.Command, b.Command}];
                ++s.Count;
                s.Us += us;
                driveUs += us;
            }
        }
        std::printf("line trace: %zu frames; drive %.1f ms, program between answer and request %.1f ms, "
                    "before the first request %.1f ms, after the last frame %.1f ms\n",
                    FFrames.size(), driveUs / 1000, programUs / 1000,
                    FFrames.empty() ? 0 : (FFrames.front().Us - FStartUs) / 1000,
                    FFrames.empty() ? 0 : (FStopUs - FFrames.back().Us) / 1000);
        // The longest pauses between frames, with the frames around them.
        std::vector<std::pair<double, size_t>> gaps;
        for (size_t i = 1; i < FFrames.size(); ++i)
            gaps.push_back({FFrames[i].Us - FFrames[i - 1].Us, i});
        std::sort(gaps.begin(), gaps.end(), std::greater<>());
        for (size_t k = 0; k < gaps.size() && k < 12; ++k) {
            const TFrame& a = FFrames[gaps[k].second - 1];
            const TFrame& b = FFrames[gaps[k].second];
            std::printf("  pause %8.1f ms at %8.1f ms: %s %02X -> %s %02X\n", gaps[k].first / 1000,
                        (a.Us - FStartUs) / 1000, a.In ? "request" : "answer", a.Command, b.In ? "request" : "answer",
                        b.Command);
        }
        for (const auto& [k, s] : drive)
            std::printf("  drive    %02X -> %02X: %5d x %7.3f ms = %8.1f ms\n", k.first, k.second, s.Count,
                        s.Us / s.Count / 1000, s.Us / 1000);
        for (const auto& [k, s] : program)
            std::printf("  program  %02X -> %02X: %5d x %7.3f ms = %8.1f ms\n", k.first, k.second, s.Count,
                        s.Us / s.Count / 1000, s.Us / 1000);
        std::fflush(stdout);
    }

private:
    static double NowUs() { return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count(); }
    double FStartUs = 0, FStopUs = 0;
    struct TFrame {
        double Us;
        bool In;
        uint8_t Command;
    };
    std::mutex FLock;
    std::vector<TFrame> FFrames;
};

class TLoginBench : public vo::test::ParLoginTestBase {
public:
    void TestBody() override {}
    void Begin() {
        vo::OsciManager().Initialize(vo::test::FullOsciDefaults().Get());
        SetUp();
        vo::SetDeviceManager(Manager.get());
        vo::RegisterScriptClasses(*Storage);
        vo::LoadCurveManager(vo::CurveTypesFile, vo::CurveInfoFile);
        vo::SimDriveDescription d = vo::SimLoadDrive(vo::SimDataDir() + "/vx41.drive");
        vo::test::SetLineTimes(d);
        if (OnUdp)
            AttachUdp(std::move(d));
        else
            Attach(std::move(d));
        // As the program runs unless the debug window's "Enable Debug Mode"
        // is ticked: no trace lines are written.
        Trace.Manager().SetDebugingEnabled(false);
    }
    void End() {
        Runner->Transcript().SetListener(nullptr);
        vo::PurgeAutoReleasePool();
        vo::SetDeviceManager(nullptr);
        TearDown();
    }
    void RegisterServices() override {
        ParLoginTestBase::RegisterServices();
        Manager->RegisterServiceClass("LoaderService", vo::DeviceServiceClass<vo::TLoaderService>());
        Manager->RegisterServiceClass("VariableService", vo::DeviceServiceClass<vo::TVariableService>());
        if (vo::VariableManager().GetClassCount() == 0)
            vo::RegisterVariableClasses(vo::VariableManager());
        Manager->RegisterServiceClass("OsciService", vo::DeviceServiceClass<vo::TOsciService>());
        Manager->RegisterServiceClass("MessagesService", vo::DeviceServiceClass<vo::TMessagesService>());
        Manager->RegisterServiceClass("ErrorsService", vo::DeviceServiceClass<vo::TErrorsService>());
        Manager->RegisterServiceClass("ControlPanelService", vo::DeviceServiceClass<vo::TControlPanelService>());
        Manager->RegisterServiceClass("CommandTableService", vo::DeviceServiceClass<vo::TCommandTableService>());
        Manager->RegisterServiceClass("CurveService", vo::DeviceServiceClass<vo::TCurveService>());
    }
    void TraceFrames(TLineTrace& T) {
        Runner->Transcript().SetListener([&T](const vo::SimTranscriptEntry& E) { T.Add(E); });
    }
    // The drive's answer time of the requests it received from From on.
    double AnswerMs(size_t From) { return vo::test::LineAnswerMs(Runner->Transcript(), From); }
    size_t Received() { return Runner->Transcript().Frames(vo::SimDirection::In).size(); }
    using DeviceTestBase::NewDevice;
    using DeviceTestBase::Start;
    bool OnUdp = false;
    // The port opens as in the program's own (the fixture's is without its
    // pause): it rests before the first request.
    vo::TScopedTimeOverride ProgramOpenDelay{vo::RsDriverOpenDelay, ProgramOpenPauseMs};
};

double LoginOurs = 0, LoginFloor = 0, AfterPauseOurs = 0, AfterPauseFloor = 0;
// The most telegrams a clean login of a run sent (the status poll may add
// one or two), on RS232 and on UDP.
double TelegramsRs232 = 0, TelegramsUdp = 0;
// The most a clean login may cost.
constexpr double MostTelegramsRs232 = 245, MostTelegramsUdp = 300;

void BM_LoginAtLineTimes(benchmark::State& State) {
    vo::test::MeasureBestOf<TLoginBench>(State, LoginOurs, LoginFloor, [](TLoginBench& b, double& Ours, double& Floor) {
        TLineTrace trace;
        b.TraceFrames(trace);
        const size_t from = b.Received();
        const auto t0 = Clock::now();
        trace.Start();
        vo::TDevice& dev = b.NewDevice();
        if (!b.Start(dev) || dev.State() != vo::dstStarted)
            return;
        Ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        trace.Stop();
        Floor = b.AnswerMs(from);
        TelegramsRs232 = std::max(TelegramsRs232, static_cast<double>(b.Received() - from));
        // The same without the port's pause before the first request.
        const double afterPause = Ours - trace.BeforeFirstMs();
        if (AfterPauseOurs <= 0 || afterPause < AfterPauseOurs)
            AfterPauseOurs = afterPause;
        AfterPauseFloor = Floor;
        if (TraceWanted())
            trace.Print();
    });
}
BENCHMARK(BM_LoginAtLineTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class TUdpLoginBench : public TLoginBench {
public:
    TUdpLoginBench() { OnUdp = true; }
};

// The same login with the drive on UDP: its telegrams.
void BM_LoginOnUdpAtLineTimes(benchmark::State& State) {
    double ours = 0, floor = 0;
    vo::test::MeasureBestOf<TUdpLoginBench>(State, ours, floor, [](TUdpLoginBench& b, double& Ours, double& Floor) {
        const size_t from = b.Received();
        const auto t0 = Clock::now();
        vo::TDevice& dev = b.NewDevice();
        if (!b.Start(dev) || dev.State() != vo::dstStarted)
            return;
        Ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        Floor = b.AnswerMs(from);
        TelegramsUdp = std::max(TelegramsUdp, static_cast<double>(b.Received() - from));
    });
    State.counters["telegrams"] = TelegramsUdp;
}
BENCHMARK(BM_LoginOnUdpAtLineTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (!vo::test::RunBenchmarks(argc, argv))
        return 1;
    vo::test::ReportRatio("login at line times", LoginOurs, LoginFloor, "ms", "drive's answer time", "<= 1.2");
    // The login from its first request on, without the pause the port
    // makes after its opening (the part the matching of answers and the
    // hand-overs cost).
    vo::test::ReportRatio("login at line times from its first request", AfterPauseOurs, AfterPauseFloor, "ms",
                          "drive's answer time", "<= 1.2");
    vo::test::ReportRatio("clean login's telegrams, RS232", TelegramsRs232, MostTelegramsRs232, "telegrams",
                          "most allowed", "<= 1");
    vo::test::ReportRatio("clean login's telegrams, UDP", TelegramsUdp, MostTelegramsUdp, "telegrams", "most allowed",
                          "<= 1");
    return 0;
}
