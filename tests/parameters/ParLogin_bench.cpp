// The login read of a generated tree of 2,000 parameters over a pseudo-
// terminal, against two floors measured in the same run on the same medium:
//  - raw: the same 2,000 read telegrams (88 00 <UPID>) sent one by one as raw
//    records through the client and the communication server to the same
//    simulated drive;
//  - echo: 2,000 frames of the same size written and answered on a bare
//    pseudo-terminal (write, poll, read; the other end answers at once).
// The read pass is the service's own: a client invalidates every node and
// reads the tree again, one telegram per node from the previous answer's
// handler. Prints the three times and the ratios; the goal is at most 2x the
// echo floor.
#include "comm/OvraActr.h"
#include "parameters/PtInt.h"
#include "tests/parameters/BenchDrive.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/support/Pty.h"
#include "tools/drivesim/SimDescriptions.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vo {
namespace {

using test::BenchClock;
using test::MsSince;
constexpr int ParameterCount = 2000;
constexpr int PerDirectory = 100;
const char* const TreeName = "BenchTree_Std_V1S0";

class Bench : public test::TBenchDrive<test::ParLoginTestBase> {
public:
    // The generated tree: directories of 100 UInt16 values.
    void Begin() {
        test::TGeneratedTree tree;
        tree.TreeName = TreeName;
        tree.Count = ParameterCount;
        tree.PerDirectory = PerDirectory;
        tree.DirectoryCaption = [](int D) { return "Group " + std::to_string(D); };
        AttachGenerated(tree);
    }
    void End() { TearDown(); }

    // The whole login (module walk, tree, read), in ms; the device in Device.
    double Login() {
        const auto t0 = BenchClock::now();
        Device = &NewDevice();
        if (!Start(*Device) || Device->State() != dstStarted)
            return -1;
        return MsSince(t0);
    }

    // Every node invalidated and read again in one pass of the service.
    double ReadPass() {
        TParameterService& s = Params(*Device);
        const auto t0 = BenchClock::now();
        const bool ok = RunPass(
            s,
            [&](TServiceClient& C) {
                s.PrepareUpdate(C);
                s.ForEachParameter([&](TParameter& P, bool&) {
                    P.Invalidate(C);
                    P.Update(C);
                });
            },
            [&](TServiceClient& C) { s.ExecuteUpdate(C); });
        return ok ? MsSince(t0) : -1;
    }

    // The same read telegrams as raw records, one by one.
    double RawRoundTrips() {
        return TBenchDrive::RawRoundTrips(*Device, ParameterCount, [](int I) { return test::ReadFrame(0x2000 + I); });
    }

    TDevice* Device = nullptr;
};

// The bare floor: 2,000 frames of the read's size out and its answer's size
// back on a pseudo-terminal.
double BareEcho() {
    const std::string request("\xA5\x04\x00\x88\x00\x00\x20", 7);
    const std::string answer("\xA5\x04\x00\x88\x00\x00\x20", 7);
    test::Pty pty;
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    std::jthread responder([&](std::stop_token st) {
        char buf[4096];
        size_t pending = 0;
        while (!st.stop_requested()) {
            pollfd p{pty.masterFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t r = ::read(pty.masterFd(), buf, sizeof buf);
            if (r <= 0)
                continue;
            pending += static_cast<size_t>(r);
            for (; pending >= request.size(); pending -= request.size()) pty.write(answer);
        }
    });
    char buf[64];
    const auto t0 = BenchClock::now();
    for (int i = 0; i < ParameterCount; ++i) {
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return -1;
        size_t got = 0;
        while (got < answer.size()) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0)
                got += static_cast<size_t>(r);
        }
    }
    const double ms = MsSince(t0);
    responder.request_stop();
    ::close(fd);
    return ms;
}

double GLogin = 0, GRead = 0, GRaw = 0, GEcho = 0;

void BM_ParameterLoginRead(benchmark::State& State) {
    for (auto _ : State) {
        Bench b;
        b.Begin();
        GLogin = b.Login();
        GRead = b.ReadPass();
        GRaw = b.RawRoundTrips();
        b.End();
        GEcho = BareEcho();
        if (GLogin < 0 || GRead < 0 || GRaw < 0 || GEcho < 0) {
            State.SkipWithError("a run failed");
            break;
        }
    }
    State.counters["read_ms"] = GRead;
    State.counters["raw_ms"] = GRaw;
    State.counters["echo_ms"] = GEcho;
}
BENCHMARK(BM_ParameterLoginRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    if (!vo::test::RunBenchmarks(argc, argv))
        return 1;
    using namespace vo;
    std::printf("%d parameters over a pseudo-terminal: login %.1f ms, read pass %.1f ms; raw 88 round trips %.1f ms; "
                "bare echo %.1f ms; read/echo %.2f, raw/echo %.2f\n",
                ParameterCount, GLogin, GRead, GRaw, GEcho, GRead / GEcho, GRaw / GEcho);
    test::ReportRatio("2,000-parameter read pass", GRead, GEcho, "ms", "bare echo", "<= 1.5");
    return 0;
}
