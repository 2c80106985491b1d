// A full message ring of 2,047 32-byte entries read twice from the
// simulated drive over a pseudo-terminal (telegrams, the reader script and
// the conversion included), against the floor of bare block-reader reads of
// the same bytes in the same run. Prints both times and the ratio; the goal
// is at most 2 times the floor.
#include "devices/ExeRdBlk.h"
#include "tests/diagnostics/LogFixture.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace vo {
namespace {

using WallClock = std::chrono::steady_clock;
constexpr int Entries = 2047;
constexpr int EntrySize = 32;
constexpr std::uint32_t RingAddress = 0x20000;

double Ms(WallClock::time_point Since) {
    return std::chrono::duration<double, std::milli>(WallClock::now() - Since).count();
}

class Bench : public test::LogTestBase {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        SimDriveDescription d = SimLoadDrive(SimDataDir() + "/vx41.drive");
        // 64 KB of RAM of its own for the ring.
        d.drive.AddRegion("LOG", SimRegionKind::Ram, RingAddress, 0x8000);
        SimLogConfig c = d.logs->Config();
        c.entrySize = EntrySize;
        c.msgAddress = RingAddress;
        c.msgBytes = Entries * EntrySize;
        c.messages.clear();
        for (int i = 0; i < Entries + 5; ++i) {
            SimLogEntry e = Entry(4096, 1, 1000 * static_cast<std::uint64_t>(i + 1), {static_cast<std::int16_t>(i)});
            e.realTime = 1700000000u + static_cast<std::uint32_t>(i);
            c.messages.push_back(e);
        }
        d.logs = std::make_shared<SimLogs>(c);
        Logs = d.logs;
        Clock = std::make_shared<SimManualClock>();
        Attach(std::move(d), Clock);
        Runner->Transcript().SetCapacity(64);
        Device = &Online();
    }
    void End() { TearDown(); }

    // Two reads of the log, in ms; -1 when one fails.
    double Reads() {
        TMessagesService& s = Msg(*Device);
        const auto t0 = WallClock::now();
        for (int k = 0; k < 2; ++k) {
            s.ReadMessages();
            if (!RunUntil([&] { return s.WorkState() == TLogWorkState::ssReady && s.MsgCount() == Entries; },
                          std::chrono::seconds(120)))
                return -1;
        }
        return Ms(t0);
    }

    // The same ring read twice with a bare block reader, in ms.
    double BareReads() {
        TBlockReader reader(*Client);
        bool done = false;
        reader.SetOnResponse([&](TBlockReader&) { done = true; });
        MyAnsiString bytes(Entries * EntrySize, '\0');
        const auto t0 = WallClock::now();
        for (int k = 0; k < 2; ++k) {
            reader.Clear();
            reader.Put(Ovra(*Device), RingAddress, Entries * EntrySize);
            done = false;
            reader.Execute();
            if (!RunUntil([&] { return done; }, std::chrono::seconds(120)) || reader.Result() != 0) return -1;
            reader.Reset();
            reader.GetDataBuf(bytes.data(), Entries * EntrySize);
        }
        return Ms(t0);
    }

    TDevice* Device = nullptr;
};

double GReads = 0, GBare = 0;

void BM_MessageLogFullRingReadTwice(benchmark::State& State) {
    test::MeasureBestOf<Bench>(State, GReads, GBare, [](Bench& B, double& Ours, double& Floor) {
        Ours = B.Reads();
        Floor = B.BareReads();
    });
}
BENCHMARK(BM_MessageLogFullRingReadTwice)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    return vo::test::RatioMain(argc, argv,
                               "two message log reads of " + std::to_string(vo::Entries) + " x " +
                                   std::to_string(vo::EntrySize) + "-byte entries",
                               vo::GReads, vo::GBare, "bare block reads", "<= 2");
}
