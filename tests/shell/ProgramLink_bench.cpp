// The costs of a link as a user meets them: the program itself
// (velkor-ovra -NoForm, its whole stack) runs a script that logs in to the
// simulated drive (the profile "VelkorOnline") and then makes ten 756-byte
// reads (three blocks each) of bytes it wrote before, against the simulator
// as a program of its own
// (drivesim), as tools/link-faults.sh runs them. The drive answers at a
// real line's times (22 ms for a 252-byte block, 2 ms for a parameter, word
// or block-of-parameters read), on RS232 through a pseudo-terminal and on
// UDP at a loopback address of its own.
//
// Cases: the clean line; one answer copied 5 ms later (in the login: its
// first answer; in the reads: the first read's first block, each in a run
// of its own); every answer copied 5, 20 or 60 ms later (the simulator's
// duplicate fault). The login is timed by the script from before the
// device's creation to its return, the reads from the first to the end of
// the tenth (the program's own clock, milliseconds).
//
// The runs go by rounds: each round runs the clean line and then every
// case once, and a case's ratio in a round is against that round's clean
// run (the clean line's against the drive's answer time: the sum of the
// line times of the requests the drive received in that part). Each case
// prints the median of its runs and their spread (lowest to highest), of
// the times, the ratios and the requests the drive received in the login
// and in the reads, of them the barriers (flash reads at the flash base),
// which show where the time goes. A median ratio above its goal is said so
// ("GOAL NOT MET"), and the bench then ends with vo::test::BenchGoalNotMet
// (3; a run that failed: 1). The machine's other load lengthens both sides
// of a ratio, but not alike: say under what load the figures were taken.
//
// VO_BENCH_QUICK=1: three rounds, and of the links that copy every answer
// only the copies 5 ms late. VO_BENCH_RUNS=N: at most N runs a case.
// VO_BENCH_KEEP=1 keeps each run's folder (the script, the program's
// output, the drive's frames, with their times) and names it.
#include "tests/support/BenchReport.h"
#include "tests/support/LineTimes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The longest a run may take before it counts as hung.
constexpr auto RunLimit = std::chrono::minutes(5);
// The address of the reads (RAM, never read by the login) and its words.
constexpr unsigned ReadAddress = 0x1000;
constexpr unsigned ReadWords = 378;
// A RAM word read once between the login and the reads: where the reads
// begin in the drive's frames.
constexpr unsigned MarkAddress = 0xFFF0;

// A child process in a process group of its own; ended by its id.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Stop(); }

    // Starts Args in Dir with Env added; stdin from /dev/null, stdout to
    // OutFile (or, empty, to a pipe the caller reads with FirstLine), stderr
    // to ErrFile.
    bool Start(const std::vector<std::string>& Args, const std::vector<std::pair<std::string, std::string>>& Env,
               const fs::path& Dir, const fs::path& OutFile, const fs::path& ErrFile) {
        int fds[2] = {-1, -1};
        if (OutFile.empty() && ::pipe(fds) != 0)
            return false;
        FPid = ::fork();
        if (FPid < 0)
            return false;
        if (FPid == 0) {
            ::setpgid(0, 0);
            if (::chdir(Dir.c_str()) != 0)
                ::_exit(126);
            for (const auto& [name, value] : Env)
                ::setenv(name.c_str(), value.c_str(), 1);
            const int null = ::open("/dev/null", O_RDWR);
            const int out = OutFile.empty() ? fds[1] : ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (fds[0] >= 0)
                ::close(fds[0]);
            std::vector<char*> argv;
            for (const std::string& a : Args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(FPid, FPid);
        FGroup = FPid;
        if (fds[1] >= 0) {
            ::close(fds[1]);
            FOut = fds[0];
        }
        return true;
    }

    // The first line the child wrote to its pipe (empty: none within 30 s).
    std::string FirstLine() {
        std::string line;
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            pollfd p{FOut, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(FOut, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    // Waits for the end, at most Limit; a child that did not end is killed.
    // Its exit code, or -1.
    int Wait(Clock::duration Limit) {
        const auto end = Clock::now() + Limit;
        int status = 0;
        while (FPid > 0) {
            const pid_t w = ::waitpid(FPid, &status, WNOHANG);
            if (w == FPid) {
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() > end) {
                Stop();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Ends the child's group (SIGTERM, then SIGKILL) and collects it.
    void Stop() {
        if (FOut >= 0) {
            ::close(FOut);
            FOut = -1;
        }
        if (FPid > 0)
            ::kill(-FPid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && FPid > 0; ++i) {
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (FPid > 0) {
            ::kill(-FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
            FPid = -1;
        }
        // What the group left behind (helpers of the child's own).
        if (FGroup > 0) {
            ::kill(-FGroup, SIGKILL);
            FGroup = -1;
        }
    }

private:
    pid_t FPid = -1;
    pid_t FGroup = -1;
    int FOut = -1;
};

enum class TLink { Rs232,
                   Udp };

// A case: the simulator's fault rules of the login's run and of the reads'
// run (the same run where both are the same).
struct TCase {
    const char* Name;
    const char* LoginRule; // empty: clean
    const char* ReadRule;
    bool Quick; // also in a quick run
    int Runs; // the runs of a full bench (a quick one: three)
    const char* Goal; // against the clean line
};
const TCase Cases[] = {
    {"clean line", "", "", true, 7, "-"},
    {"one answer copied 5 ms later", "times=1 duplicate=5", "cmd=30 addr=1000 times=1 duplicate=5", true, 7, "<= 1.2"},
    {"every answer copied 5 ms later", "times=0 duplicate=5", "times=0 duplicate=5", true, 7, "<= 3"},
    // (A login here takes 10 to 40 s: fewer runs.)
    {"every answer copied 20 ms later", "times=0 duplicate=20", "times=0 duplicate=20", false, 3, "<= 3"},
    {"every answer copied 60 ms later", "times=0 duplicate=60", "times=0 duplicate=60", false, 3, "<= 3"},
};

// What one run of the program gave.
struct TRun {
    bool Ok = false;
    std::string Why; // when not Ok
    double LoginMs = 0, ReadMs = 0; // the script's times
    double LoginFloorMs = 0, ReadFloorMs = 0; // the drive's answer times
    size_t LoginRequests = 0, ReadRequests = 0;
    size_t LoginBarriers = 0, ReadBarriers = 0;
};

std::string ReadFile(const fs::path& P) {
    std::ifstream in(P, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The reads' bytes: a pattern (as tools/link-faults.sh writes), so that the
// answers of the blocks differ and a copy cannot pass for the next answer.
std::string PatternHex() {
    std::string hex;
    for (unsigned i = 0; i < 2 * ReadWords; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", (i * 37 + i / 7) & 0xFF);
        hex += b;
    }
    return hex;
}

// The script: the login, then the pattern written and a word read at
// MarkAddress (the reads' start in the drive's frames), then the reads; the
// times in milliseconds on the program's clock ("T login MS", "T reads
// MS"), or "FAILED ...".
std::string Script(TLink Link, const std::string& Ip) {
    std::ostringstream s;
    s << "[B\n"
         "  Timer /t exch def 1000000000 t.Start\n"
         "  Device /d exch def\n"
         "  /t0 1000000000 t.TicksToGo sub def\n"
         "  [B\n"
         "    'PortName' '"
      << (Link == TLink::Rs232 ? "COM1" : "ETH") << "' 'IPAddress' '" << Ip
      << "' 'UserName' 'USER' 'Password' 'user' 4\n"
         "    'BOX1' 'VelkorOnline' d.CreateDevice\n"
         "    /t1 1000000000 t.TicksToGo sub def\n"
         "    'BOX1' BlockWriter /w exch def\n"
         "    'BOX1' BlockReader /r exch def\n"
         "    'BOX1' OvraInterface /o exch def\n"
         "    "
      << ReadAddress << " '" << PatternHex()
      << "' false w.WriteBlock\n"
         "    w.GetResult 0 ne [B 'FAILED write ' w.GetResult cvs add log ] if\n"
         "    "
      << MarkAddress
      << " o.ReadMemory\n"
         "    /t2 1000000000 t.TicksToGo sub def\n"
         "    /failed 0 def\n"
         "    1 1 10 [B pop "
      << ReadAddress << " " << ReadWords
      << " r.ReadBlock r.GetResult 0 ne [B /failed r.GetResult def ] if\n"
         "      r.GetResult 0 eq [B "
      << 2 * ReadWords << " r.GetHexData '"
      << PatternHex()
      << "' ne [B /failed 255 def ] if ] if ] for\n"
         "    /t3 1000000000 t.TicksToGo sub def\n"
         "    failed 0 ne [B 'FAILED read ' failed cvs add log ] if\n"
         "    'T login ' t1 t0 sub cvs add log\n"
         "    'T reads ' t3 t2 sub cvs add log\n"
         "  ] [B /Msg get 'FAILED ' exch add log ] tryexcept\n"
         "  'END' log\n"
         "]\n";
    return s.str();
}

// The drive's frames (drivesim's stderr): the requests of the login (before
// the pattern's write) and of the reads (after the word read at
// MarkAddress), their line times and barriers.
void Tally(const std::string& Frames, TRun& R) {
    std::istringstream in(Frames);
    std::string line;
    enum { Login,
           Between,
           Reads } part = Login;
    char write[32], mark[32];
    std::snprintf(write, sizeof write, " -> 31 %02X %02X 00 00", ReadAddress & 0xFF, (ReadAddress >> 8) & 0xFF);
    std::snprintf(mark, sizeof mark, " -> 10 %02X %02X 00 00", MarkAddress & 0xFF, (MarkAddress >> 8) & 0xFF);
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        if (part == Login && line.find(write) != std::string::npos)
            part = Between;
        if (line.find(mark) != std::string::npos) {
            part = Reads; // (the mark itself counts in neither)
            continue;
        }
        if (part == Between)
            continue;
        const std::string bytes = line.substr(arrow + 4);
        const unsigned cmd = static_cast<unsigned>(std::strtoul(bytes.substr(0, 2).c_str(), nullptr, 16));
        double ms = 0;
        if (const auto it = vo::test::LineTimeDelays().find(static_cast<uint8_t>(cmd));
            it != vo::test::LineTimeDelays().end())
            ms = static_cast<double>(it->second);
        // A barrier: a flash read at the flash base.
        const bool barrier = bytes.rfind("36 00 00 00 01 ", 0) == 0;
        const bool reads = part == Reads;
        (reads ? R.ReadFloorMs : R.LoginFloorMs) += ms;
        ++(reads ? R.ReadRequests : R.LoginRequests);
        (reads ? R.ReadBarriers : R.LoginBarriers) += barrier;
    }
}

// One run: the simulator with Rule, the program with the script.
TRun RunOnce(TLink Link, const std::string& Rule, int Serial) {
    TRun r;
    const fs::path dir = fs::temp_directory_path() /
        ("vo-programlink-" + std::to_string(::getpid()) + "-" + std::to_string(Serial));
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct TRemove {
        fs::path P;
        ~TRemove() {
            if (const char* k = std::getenv("VO_BENCH_KEEP"); k && *k && *k != '0') {
                std::printf("  (run folder %s)\n", P.c_str());
                return;
            }
            std::error_code ec;
            fs::remove_all(P, ec);
        }
    } remove{dir};

    std::vector<std::string> sim{DRIVESIM_EXE, "--drive", std::string(VO_SOURCE_DATA_DIR) + "/drivesim/vx41.drive",
                                 "--running"};
    for (const auto& [cmd, ms] : vo::test::LineTimeDelays()) {
        char d[16];
        std::snprintf(d, sizeof d, "%02X=%lld", cmd, static_cast<long long>(ms));
        sim.insert(sim.end(), {"--delay", d});
    }
    if (!Rule.empty())
        sim.insert(sim.end(), {"--fault", Rule});
    // A loopback address of this run's own.
    const std::string ip = "127." + std::to_string(100 + (::getpid() >> 8) % 150) + "." +
        std::to_string(::getpid() % 250) + "." + std::to_string(2 + Serial % 250);
    if (Link == TLink::Rs232)
        sim.push_back("--pty");
    else
        sim.insert(sim.end(), {"--udp", ip + ":20000"});
    TChild drive;
    if (!drive.Start(sim, {}, dir, {}, dir / "frames.txt")) {
        r.Why = "the simulator did not start";
        return r;
    }
    const std::string endpoint = drive.FirstLine();
    if (endpoint.empty()) {
        r.Why = "the simulator named no endpoint: " + ReadFile(dir / "frames.txt");
        return r;
    }
    std::ofstream(dir / "run.sct") << Script(Link, ip);
    std::vector<std::string> args{std::string(VO_PROGRAM_DIR) + "/velkor-ovra", "-NoForm", "-NoAuto",
                                  "-script:" + (dir / "run.sct").string()};
    if (Link == TLink::Rs232)
        args.push_back("-COMPORTS:COM1=" + endpoint);
    TChild program;
    if (!program.Start(args,
                       {{"XDG_DATA_HOME", (dir / "data").string()},
                        {"XDG_CONFIG_HOME", (dir / "config").string()},
                        {"QT_QPA_PLATFORM", "offscreen"}},
                       dir, dir / "out.txt", dir / "err.txt")) {
        r.Why = "the program did not start";
        return r;
    }
    const int rc = program.Wait(RunLimit);
    drive.Stop();
    const std::string out = ReadFile(dir / "out.txt");
    std::istringstream lines(out);
    std::string line;
    bool login = false, reads = false;
    while (std::getline(lines, line)) {
        if (line.rfind("FAILED", 0) == 0) {
            r.Why = line;
            return r;
        }
        if (line.rfind("T login ", 0) == 0) {
            r.LoginMs = std::atof(line.c_str() + 8);
            login = true;
        }
        if (line.rfind("T reads ", 0) == 0) {
            r.ReadMs = std::atof(line.c_str() + 8);
            reads = true;
        }
    }
    if (rc != 0 || !login || !reads) {
        r.Why = "the program ended with " + std::to_string(rc) + ": " + out + ReadFile(dir / "err.txt").substr(0, 2000);
        return r;
    }
    Tally(ReadFile(dir / "frames.txt"), r);
    r.Ok = true;
    return r;
}

// The median of V (0 when empty) and its spread.
struct TSpread {
    double Median = 0, Low = 0, High = 0;
    size_t Count = 0;
};
TSpread SpreadOf(std::vector<double> V) {
    TSpread s;
    if (V.empty())
        return s;
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    s.Median = n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
    s.Low = V.front();
    s.High = V.back();
    s.Count = n;
    return s;
}

// "2380 (2210 to 2620)": a figure of Digits decimals and its spread.
std::string SpreadText(const TSpread& S, int Digits) {
    char b[96];
    if (S.Low == S.High)
        std::snprintf(b, sizeof b, "%.*f", Digits, S.Median);
    else
        std::snprintf(b, sizeof b, "%.*f (%.*f to %.*f)", Digits, S.Median, Digits, S.Low, Digits, S.High);
    return b;
}

// A case's runs and, per round, its ratios to that round's clean run.
struct TCaseRuns {
    std::vector<TRun> Runs;
    std::vector<double> LoginRatios, ReadRatios;
    template <class TField>
    TSpread Of(TField F) const {
        std::vector<double> v;
        for (const TRun& r : Runs)
            v.push_back(static_cast<double>(F(r)));
        return SpreadOf(v);
    }
};

// The runs of each case on a full bench (VO_BENCH_RUNS=N: N, at most; a
// quick bench: three of the cases marked quick).
int RunsOf(const TCase& K, bool Quick) {
    int runs = Quick ? (K.Quick ? 3 : 0) : K.Runs;
    if (const char* n = std::getenv("VO_BENCH_RUNS"); n && std::atoi(n) > 0)
        runs = std::min(runs, std::atoi(n));
    return runs;
}

} // namespace

int main() {
    const bool quick = vo::test::QuickBench();
    int serial = 0;
    bool failed = false;
    std::vector<std::string> missed; // the goals not met
    for (const TLink link : {TLink::Rs232, TLink::Udp}) {
        const char* linkName = link == TLink::Rs232 ? "RS232" : "UDP";
        std::map<size_t, TCaseRuns> cases;
        int rounds = 0;
        for (const TCase& k : Cases)
            rounds = std::max(rounds, RunsOf(k, quick));
        // By rounds: each round runs the clean line, then every case once,
        // so that a case and the clean run it is compared with see one
        // state of the machine (its load changes from round to round).
        for (int round = 0; round < rounds; ++round) {
            std::optional<TRun> clean;
            for (size_t c = 0; c < std::size(Cases); ++c) {
                const TCase& k = Cases[c];
                if (round >= RunsOf(k, quick))
                    continue;
                TRun a = RunOnce(link, k.LoginRule, ++serial);
                if (!a.Ok)
                    std::printf("%s, %s: a run failed: %s\n", linkName, k.Name, a.Why.c_str());
                // The login's figures from the run with the login's copy,
                // the reads' from one with the reads' copy.
                if (a.Ok && std::string(k.LoginRule) != k.ReadRule) {
                    const TRun b = RunOnce(link, k.ReadRule, ++serial);
                    if (!b.Ok)
                        std::printf("%s, %s: a run failed: %s\n", linkName, k.Name, b.Why.c_str());
                    a.Ok = b.Ok;
                    a.ReadMs = b.ReadMs;
                    a.ReadFloorMs = b.ReadFloorMs;
                    a.ReadRequests = b.ReadRequests;
                    a.ReadBarriers = b.ReadBarriers;
                }
                if (!a.Ok) {
                    failed = true;
                    continue;
                }
                TCaseRuns& runs = cases[c];
                runs.Runs.push_back(a);
                if (c == 0) {
                    clean = a;
                    runs.LoginRatios.push_back(a.LoginMs / a.LoginFloorMs);
                    runs.ReadRatios.push_back(a.ReadMs / a.ReadFloorMs);
                } else if (clean) {
                    runs.LoginRatios.push_back(a.LoginMs / clean->LoginMs);
                    runs.ReadRatios.push_back(a.ReadMs / clean->ReadMs);
                }
                std::printf("%s, %s, run %d: login %.0f ms (%zu requests, %zu barriers), ten reads %.0f ms "
                            "(%zu requests, %zu barriers)\n",
                            linkName, k.Name, round + 1, a.LoginMs, a.LoginRequests, a.LoginBarriers, a.ReadMs,
                            a.ReadRequests, a.ReadBarriers);
                std::fflush(stdout);
            }
        }
        // Each case: the median of its runs and their spread; the ratios
        // are each round's (the clean line's against the drive's answer
        // time, every other case's against that round's clean run).
        const std::string on = std::string(" (program, ") + linkName + ")";
        for (const auto& [c, f] : cases) {
            const TCase& k = Cases[c];
            const TSpread login = f.Of([](const TRun& R) { return R.LoginMs; });
            const TSpread reads = f.Of([](const TRun& R) { return R.ReadMs; });
            const TSpread loginRatio = SpreadOf(f.LoginRatios), readRatio = SpreadOf(f.ReadRatios);
            const char* against = c == 0 ? "the drive's answer time" : "the clean line";
            std::printf("%s, %s, %zu runs, medians (lowest to highest):\n"
                        "  login %s ms, %s times %s; %s requests, %s barriers (drive %s ms)\n"
                        "  ten reads %s ms, %s times %s; %s requests, %s barriers (drive %s ms)\n",
                        linkName, k.Name, f.Runs.size(), SpreadText(login, 0).c_str(),
                        SpreadText(loginRatio, 2).c_str(), against,
                        SpreadText(f.Of([](const TRun& R) { return R.LoginRequests; }), 0).c_str(),
                        SpreadText(f.Of([](const TRun& R) { return R.LoginBarriers; }), 0).c_str(),
                        SpreadText(f.Of([](const TRun& R) { return R.LoginFloorMs; }), 0).c_str(),
                        SpreadText(reads, 0).c_str(), SpreadText(readRatio, 2).c_str(), against,
                        SpreadText(f.Of([](const TRun& R) { return R.ReadRequests; }), 0).c_str(),
                        SpreadText(f.Of([](const TRun& R) { return R.ReadBarriers; }), 0).c_str(),
                        SpreadText(f.Of([](const TRun& R) { return R.ReadFloorMs; }), 0).c_str());
            const std::string loginWork = c == 0 ? "program login at line times" + on
                                                 : std::string("program login, ") + k.Name + on;
            const std::string readWork = c == 0 ? "program's ten 756-byte reads at line times" + on
                                                : std::string("program's ten 756-byte reads, ") + k.Name + on;
            const TSpread loginPeer =
                c == 0 ? f.Of([](const TRun& R) { return R.LoginFloorMs; }) : cases[0].Of([](const TRun& R) {
                    return R.LoginMs;
                });
            const TSpread readPeer =
                c == 0 ? f.Of([](const TRun& R) { return R.ReadFloorMs; }) : cases[0].Of([](const TRun& R) {
                    return R.ReadMs;
                });
            for (const auto& [work, ours, peer, ratio] :
                 {std::tuple{loginWork, login, loginPeer, loginRatio}, std::tuple{readWork, reads, readPeer, readRatio}}) {
                vo::test::ReportRatioSpread(work, ours.Median, peer.Median, "ms", c == 0 ? "drive's answer time" : "clean line",
                                            ratio.Median, ratio.Low, ratio.High, k.Goal);
                // Said plainly: the median against the goal.
                if (!vo::test::GoalMet(ratio.Median, k.Goal)) {
                    char b[512];
                    std::snprintf(b, sizeof b, "%s: %.2f times %s (median of %zu; %.2f to %.2f), goal %s", work.c_str(),
                                  ratio.Median, against, ratio.Count, ratio.Low, ratio.High, k.Goal);
                    missed.push_back(b);
                    std::printf("GOAL NOT MET: %s\n", b);
                }
            }
            std::fflush(stdout);
        }
    }
    if (!missed.empty()) {
        std::printf("\n%zu goals not met (the figures were taken on this machine as it was loaded):\n",
                    missed.size());
        for (const std::string& m : missed)
            std::printf("  %s\n", m.c_str());
    }
    // A failed run fails the bench; a goal not met ends it with
    // vo::test::BenchGoalNotMet, so that whoever runs it is told.
    return failed ? 1 : missed.empty() ? 0
                                       : vo::test::BenchGoalNotMet;
}
