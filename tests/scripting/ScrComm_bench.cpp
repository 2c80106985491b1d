// Round trips of a "Comm" script over a pseudo-terminal whose other end
// echoes every byte: 16 bytes out ("SendBuffer"), the 16 echoed bytes in
// ("WaitForCount" 16), 1000 times per run; next to the same round trips done
// bare on the same line (write 16 bytes, poll and read until 16 came back).
// Goal: the script's round trips take at most twice as long as the bare ones.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "kernel/MxTLib20.h"
#include "platform/ComPorts.h"
#include "platform/MainLoop.h"
#include "platform/SerialPort.h"
#include "scripting/ComMan.h"
#include "scripting/ScrComm.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/Pty.h"
#include "tests/support/BenchReport.h"

using namespace vo;

namespace {

// Measures what the script layer adds to a serial round trip. The same payload goes to an echo
// thread on a pseudo-terminal, once from a script task and once through SerialPort with poll, and
// main has the two times reported as a ratio. Both benchmarks count Rounds items per iteration, so
// their figures compare directly. The script side needs scheduler, engine, script class and port
// manager in place before its task starts; TEnvironment provides them and takes them down again.
constexpr int Rounds = 1000;
// Its length, 16, also stands as a literal in the script's CreateBuffer and WaitForCount, so the
// three have to change together.
const std::string Payload = "0123456789ABCDEF";

// The other end of the line: sends back whatever comes.
class TEcho {
public:
    TEcho()
        : FThread([this](std::stop_token Stop) {
              char buf[256];
              while (!Stop.stop_requested()) {
                  pollfd p{FLine.masterFd(), POLLIN, 0};
                  // A time-out or an interrupted poll only leads back to the stop test, so a
                  // requested stop is seen within about 20 ms even on a silent line.
                  if (::poll(&p, 1, 20) <= 0) continue;
                  const ssize_t n = ::read(FLine.masterFd(), buf, sizeof buf);
                  if (n > 0) FLine.write(std::string_view(buf, static_cast<size_t>(n)));
              }
          }) {}
    const std::string& SlavePath() const { return FLine.slavePath(); }

private:
    // Constructed before the thread, which polls it from the start.
    test::Pty FLine;
    std::jthread FThread; // after the line: stops before it closes
};

struct TEnvironment {
    TEnvironment() {
        MxCreateMainScheduler(Pump);
        Manager = std::make_unique<TStorageManager>("C:\\prog\\");
        SLInstallScriptEngine(*Manager);
        Manager->AnnounceScriptClass("Comm", &Comm, 1);
        SetCommPortManager(&Ports);
        ComPortTable::Instance().Map("COM7", Echo.SlavePath());
    }
    // The script engine goes first and the pool is emptied, so script objects are gone while the
    // class, the port manager and the scheduler they use still exist.
    ~TEnvironment() {
        ComPortTable::Instance().Unmap("COM7");
        Manager.reset();
        PurgeAutoReleasePool();
        SetCommPortManager(nullptr);
        MxFreeMainScheduler();
    }
    THeadlessPump Pump;
    TEcho Echo;
    TCommPortManager Ports;
    TCommScriptClass Comm;
    std::unique_ptr<TStorageManager> Manager;
};

void BM_CommScriptRoundTrips(benchmark::State& State) {
    TEnvironment env;
    TScriptTaskManager tasks;
    TScriptTask task(nullptr, &tasks);
    // Decoded once, outside the timed loop. SendBuffer and WaitForCount share buffer b, so from
    // the second round on the script sends the bytes echoed in the round before.
    TRef<TSLObject> block = SLDecodeString("[B Comm /c exch def 'COM7' 115200 c.Open 16 c.CreateBuffer /b exch def "
                                           "b '" +
                                           Payload + "' c.SetBuffer " + std::to_string(Rounds) +
                                           " [B b c.SendBuffer b 5000 16 c.WaitForCount c.GetExpired "
                                           "[B 'round trip timed out' raisese] if ] repeat c.Close ]");
    task.SetScript(SLCast<TSLBlock>(block.Get()));
    for (auto _ : State) {
        // A fresh context per iteration, so c and b are defined anew. Creating it and opening and
        // closing the port count in the time, spread over 1000 rounds.
        task.SetContext(TRef<TSLContext>(env.Manager->CreateContext(false)).Get());
        task.Start();
        env.Pump.RunUntil([&] { return !task.GetRunning(); }, std::chrono::minutes(2));
        if (task.Result != 0) State.SkipWithError(task.GetErrorMsg().c_str());
    }
    State.SetItemsProcessed(State.iterations() * Rounds);
}
// Real time, because most of a round trip is spent waiting for another thread, which CPU time
// would leave out.
BENCHMARK(BM_CommScriptRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePtyEchoRoundTrips(benchmark::State& State) {
    TEcho echo;
    SerialPort port;
    port.SetLine({115200, 8, 0, 0});
    port.Open(echo.SlavePath(), "COM7");
    char buf[64];
    for (auto _ : State) {
        for (int i = 0; i < Rounds; ++i) {
            port.Write(Payload);
            size_t got = 0;
            // The echo may come back in pieces, for example 10 bytes and then 6, so reading goes
            // on until the whole payload is there.
            while (got < Payload.size()) {
                pollfd p{port.Fd(), POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0) {
                    State.SkipWithError("echo timed out");
                    return;
                }
                got += port.Read(buf, sizeof buf);
            }
        }
    }
    State.SetItemsProcessed(State.iterations() * Rounds);
}
BENCHMARK(BM_BarePtyEchoRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The benchmarks are named by strings here, so renaming one of the functions means changing
    // this entry too.
    return vo::test::RunWithRatios(argc, argv,
                                   {{"script \"Comm\" round trips", "BM_CommScriptRoundTrips", "BM_BarePtyEchoRoundTrips",
                                     "bare pty echo", "<= 2"}});
}
