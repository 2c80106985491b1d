// The login and the read of a generated tree of 2,000 parameters over a
// pseudo-terminal, against floors measured in the same run on the same
// medium:
//  - login floor: the telegrams the login exchanged with the drive (taken from
//    the simulator's transcript), replayed on a bare pseudo-terminal whose
//    other end answers each request at once with the recorded answer;
//  - raw: the same 2,000 read telegrams (88 00 <UPID>) sent one by one as raw
//    records through the client and the communication server to the same
//    simulated drive;
//  - echo: 2,000 frames of the read's size written and answered on a bare
//    pseudo-terminal (write, poll, read; the other end answers at once);
//  - hand-over floors: the login's telegrams and the echo again, each round
//    trip through the program's three thread hand-overs and nothing else
//    (tests/support/HandOverLine.h): what the thread design alone costs on
//    this machine. Printed as information next to the goals.
// The read pass is the service's own: a client invalidates every node and
// reads the tree again, one telegram per node from the previous answer's
// handler. Each round measures every figure; the best of each over the rounds
// counts. Prints the figures and the ratios of the login to its floor and of
// the read pass to the echo; the goal is at most 1.5 for both.
#include "comm/OvraActr.h"
#include "comm/RsDrv.h"
#include "parameters/PtInt.h"
#include "tests/parameters/BenchDrive.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/support/HandOverLine.h"
#include "tests/support/Pty.h"
#include "tools/drivesim/SimDescriptions.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

// One exchange on the wire: the request's bytes and the answer's (empty when
// the drive sent none).
struct TWireExchange {
    std::string Request;
    std::string Answer;
};

// The exchanges of the transcript in order: each request the drive took,
// with the answers it sent before the next one, as RS232 frames.
std::vector<TWireExchange> WireExchanges(const std::vector<SimTranscriptEntry>& Entries) {
    std::vector<TWireExchange> out;
    auto wire = [](const SimTranscriptEntry& E) -> std::string {
        if (!E.wire.empty())
            return E.wire;
        return E.frame.size() <= RsMaxPayload ? RsFrame(E.frame) : std::string();
    };
    for (const SimTranscriptEntry& e : Entries) {
        if (e.direction == SimDirection::In)
            out.push_back({wire(e), {}});
        else if (e.direction == SimDirection::Out && !out.empty())
            out.back().Answer += wire(e);
    }
    return out;
}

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
        // As the program runs unless the debug window's "Enable Debug Mode"
        // is ticked: no trace lines are written.
        Trace.Manager().SetDebugingEnabled(false);
    }
    void End() { TearDown(); }

    // The whole login (module walk, tree, read), in ms; the device in Device,
    // the telegrams it exchanged with the drive in LoginExchanges.
    double Login() {
        SimTranscript& transcript = Runner->Transcript();
        transcript.Clear();
        transcript.SetCapacity(0);
        const auto t0 = BenchClock::now();
        Device = &NewDevice();
        const bool started = Start(*Device) && Device->State() == dstStarted;
        const double ms = MsSince(t0);
        LoginExchanges = WireExchanges(transcript.Entries());
        transcript.SetCapacity(64);
        transcript.Clear();
        return started ? ms : -1;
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
    std::vector<TWireExchange> LoginExchanges;
};

// The bare floor of a list of exchanges: each request written on a pseudo-
// terminal, whose other end answers with the recorded answer as soon as the
// request is complete, and the answer read back; in ms, -1 on a failure.
// With HandOvers each round trip goes through the three thread hand-overs.
double BareReplay(const std::vector<TWireExchange>& Exchanges, bool HandOvers = false) {
    test::Pty pty;
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    std::jthread responder([&](std::stop_token st) {
        char buf[4096];
        size_t pending = 0;
        size_t next = 0;
        while (!st.stop_requested() && next < Exchanges.size()) {
            pollfd p{pty.masterFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t r = ::read(pty.masterFd(), buf, sizeof buf);
            if (r <= 0)
                continue;
            pending += static_cast<size_t>(r);
            for (; next < Exchanges.size() && pending >= Exchanges[next].Request.size(); ++next) {
                pending -= Exchanges[next].Request.size();
                if (!Exchanges[next].Answer.empty())
                    pty.write(Exchanges[next].Answer);
            }
        }
    });
    if (HandOvers) {
        double ms = -1;
        {
            test::THandOverLine line(fd);
            const auto t0 = BenchClock::now();
            bool ok = true;
            for (const TWireExchange& x : Exchanges)
                if (!(ok = line.RoundTrip(x.Request, x.Answer.size())))
                    break;
            if (ok)
                ms = MsSince(t0);
        }
        responder.request_stop();
        ::close(fd);
        return ms;
    }
    char buf[4096];
    const auto t0 = BenchClock::now();
    for (const TWireExchange& x : Exchanges) {
        if (::write(fd, x.Request.data(), x.Request.size()) != static_cast<ssize_t>(x.Request.size())) {
            ::close(fd);
            return -1;
        }
        size_t got = 0;
        while (got < x.Answer.size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                ::close(fd);
                return -1;
            }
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

// The read pass's floor: 2,000 frames of the read's size out and its
// answer's size back.
double BareEcho(bool HandOvers = false) {
    const std::string request("\xA5\x04\x00\x88\x00\x00\x20", 7);
    const std::string answer("\xA5\x04\x00\x88\x00\x00\x20", 7);
    return BareReplay(std::vector<TWireExchange>(ParameterCount, TWireExchange{request, answer}), HandOvers);
}

// The figures of each round. The work and its floors of one round are
// measured one right after the other, so their ratio sees one state of the
// machine; the load of other programs and where the system puts the threads
// change from round to round, so the median of the rounds' ratios counts.
struct TRound {
    double Login, LoginFloor, Read, Raw, Echo;
    int LoginTelegrams;
    double LoginHandOver, EchoHandOver;
};
std::vector<TRound> GRounds;

double Median(std::vector<double> V) {
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}

double MedianOf(double (*Figure)(const TRound&)) {
    std::vector<double> v;
    for (const TRound& r : GRounds)
        v.push_back(Figure(r));
    return Median(v);
}

void BM_ParameterLoginRead(benchmark::State& State) {
    for (auto _ : State) {
        Bench b;
        b.Begin();
        const double login = b.Login();
        const double read = login < 0 ? -1 : b.ReadPass();
        const double raw = read < 0 ? -1 : b.RawRoundTrips();
        const std::vector<TWireExchange> loginExchanges = std::move(b.LoginExchanges);
        b.End();
        // The floors right after the work, on a line of the same kind.
        const double echo = BareEcho();
        const double loginFloor = loginExchanges.empty() ? -1 : BareReplay(loginExchanges);
        const double echoHandOver = BareEcho(true);
        const double loginHandOver = loginExchanges.empty() ? -1 : BareReplay(loginExchanges, true);
        if (login < 0 || read < 0 || raw < 0 || echo < 0 || loginFloor < 0 || echoHandOver < 0 || loginHandOver < 0) {
            State.SkipWithError("a run failed");
            break;
        }
        GRounds.push_back({login, loginFloor, read, raw, echo, static_cast<int>(loginExchanges.size()), loginHandOver,
                           echoHandOver});
    }
    State.counters["login_ms"] = MedianOf([](const TRound& R) { return R.Login; });
    State.counters["login_floor_ms"] = MedianOf([](const TRound& R) { return R.LoginFloor; });
    State.counters["read_ms"] = MedianOf([](const TRound& R) { return R.Read; });
    State.counters["raw_ms"] = MedianOf([](const TRound& R) { return R.Raw; });
    State.counters["echo_ms"] = MedianOf([](const TRound& R) { return R.Echo; });
}
BENCHMARK(BM_ParameterLoginRead)->Unit(benchmark::kMillisecond)->Iterations(test::QuickBench() ? 3 : 7)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    if (!vo::test::RunBenchmarks(argc, argv))
        return 1;
    using namespace vo;
    if (GRounds.empty())
        return 1;
    for (const TRound& r : GRounds)
        std::printf("round: login %.1f ms (%d telegrams, bare %.1f ms, %.2f), read pass %.1f ms, raw 88 round trips "
                    "%.1f ms, bare echo %.1f ms (read %.2f, raw %.2f)\n",
                    r.Login, r.LoginTelegrams, r.LoginFloor, r.Login / r.LoginFloor, r.Read, r.Raw, r.Echo,
                    r.Read / r.Echo, r.Raw / r.Echo);
    const double login = MedianOf([](const TRound& R) { return R.Login; });
    const double loginFloor = MedianOf([](const TRound& R) { return R.LoginFloor; });
    const double read = MedianOf([](const TRound& R) { return R.Read; });
    const double echo = MedianOf([](const TRound& R) { return R.Echo; });
    const double loginRatio = MedianOf([](const TRound& R) { return R.Login / R.LoginFloor; });
    const double readRatio = MedianOf([](const TRound& R) { return R.Read / R.Echo; });
    std::printf("%d parameters over a pseudo-terminal, medians of %zu rounds: login %.1f ms, its telegrams bare "
                "%.1f ms; read pass %.1f ms, bare echo %.1f ms; login/floor %.2f (goal <= 1.5), read/echo %.2f "
                "(goal <= 1.5)\n",
                ParameterCount, GRounds.size(), login, loginFloor, read, echo, loginRatio, readRatio);
    // The comparison lines carry the median ratio; their figures are the
    // medians of the work and the floor.
    auto report = [](const char* Work, double Ours, double Floor, double Ratio, const char* FloorName) {
        std::printf("@ratio|%s|%.1f ms|%.1f ms (%s)|%.2f|<= 1.5\n", Work, Ours, Floor, FloorName, Ratio);
        if (!vo::test::GoalMet(Ratio, "<= 1.5"))
            std::printf("GOAL NOT MET: %s: %.2f times %s (median of %zu rounds), goal <= 1.5\n", Work, Ratio,
                        FloorName, GRounds.size());
    };
    report("2,000-parameter login", login, loginFloor, loginRatio, "its telegrams echoed bare");
    report("2,000-parameter read pass", read, echo, readRatio, "bare echo");
    // What the three thread hand-overs alone cost on this machine, and the
    // work against those floors: information, no goal.
    const double loginHandOver = MedianOf([](const TRound& R) { return R.LoginHandOver; });
    const double echoHandOver = MedianOf([](const TRound& R) { return R.EchoHandOver; });
    auto inform = [](const char* Work, double Ours, double Floor, double Ratio, const char* FloorName) {
        std::printf("@ratio|%s|%.1f ms|%.1f ms (%s)|%.2f|-\n", Work, Ours, Floor, FloorName, Ratio);
    };
    inform("login's telegrams with three thread hand-overs", loginHandOver, loginFloor,
           MedianOf([](const TRound& R) { return R.LoginHandOver / R.LoginFloor; }), "its telegrams echoed bare");
    inform("2,000 echoes with three thread hand-overs", echoHandOver, echo,
           MedianOf([](const TRound& R) { return R.EchoHandOver / R.Echo; }), "bare echo");
    inform("2,000-parameter login (hand-over floor)", login, loginHandOver,
           MedianOf([](const TRound& R) { return R.Login / R.LoginHandOver; }), "its telegrams with three hand-overs");
    inform("2,000-parameter read pass (hand-over floor)", read, echoHandOver,
           MedianOf([](const TRound& R) { return R.Read / R.EchoHandOver; }), "echo with three hand-overs");
    std::fflush(stdout);
    return 0;
}
