// The write journal (comm/WriteJournal) under a download: 2,000 block
// writes of 240 bytes within the copy time, then one surplus answer of a
// block write and the redo over them. The journal's work runs under its
// device's lock on the server's one thread, so a redo holds back every
// drive as long as it takes. Floor: keeping the requests sent (a copy of
// each into a list), the least any journal does. Goal: the whole under 10
// ms; ratio against the floor.
#include "comm/WriteJournal.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using vo::MyAnsiString;
using vo::TWriteJournal;

constexpr int Writes = 2000;
constexpr size_t BlockBytes = 240;

// A block write of a drive of 4-byte addresses and 16-bit words at Address.
MyAnsiString BlockWrite(uint32_t Address, uint8_t Fill) {
    MyAnsiString w(1, '\x31');
    for (int i = 0; i < 4; ++i)
        w += static_cast<char>((Address >> (8 * i)) & 0xFF);
    w += MyAnsiString(BlockBytes, static_cast<char>(Fill));
    return w;
}

// Each write at an address of its own (Overlap: the second thousand writes
// the first thousand's blocks again with other bytes, so that the redo
// names a thousand blocks).
std::vector<MyAnsiString> Download(bool Overlap) {
    std::vector<MyAnsiString> out;
    for (int i = 0; i < Writes; ++i) {
        const int block = Overlap ? i % (Writes / 2) : i;
        out.push_back(BlockWrite(0x10000u + static_cast<uint32_t>(block) * (BlockBytes / 2),
                                 static_cast<uint8_t>(i < Writes / 2 ? 1 : 2)));
    }
    return out;
}

void Journal(benchmark::State& State, bool Overlap) {
    const std::vector<MyAnsiString> writes = Download(Overlap);
    size_t pieces = 0;
    for (auto _ : State) {
        TWriteJournal j;
        j.SetWidths({4, 2, 1, 255});
        int64_t now = 0;
        uint64_t id = 0;
        for (const MyAnsiString& w : writes) {
            j.Sent(++id, w, now);
            j.Resolved(id, TWriteJournal::TOutcome::Done);
            now += 2; // 2,000 writes in 4 s: all within the copy time
        }
        j.ChangeAnswered(MyAnsiString("\x31\x00", 2), now);
        pieces = j.TakeRedo(now).size();
        benchmark::DoNotOptimize(pieces);
    }
    State.counters["pieces"] = static_cast<double>(pieces);
}

void BM_JournalDownloadAndRedo(benchmark::State& State) {
    Journal(State, false);
}
BENCHMARK(BM_JournalDownloadAndRedo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalRewritesAndRedo(benchmark::State& State) {
    Journal(State, true);
}
BENCHMARK(BM_JournalRewritesAndRedo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeepRequestsFloor(benchmark::State& State) {
    const std::vector<MyAnsiString> writes = Download(false);
    for (auto _ : State) {
        std::vector<MyAnsiString> kept;
        for (const MyAnsiString& w : writes)
            kept.push_back(w);
        benchmark::DoNotOptimize(kept.data());
    }
}
BENCHMARK(BM_KeepRequestsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vo::test::RunWithRatios(
        argc, argv,
        {{"2,000 block writes of 240 bytes and a redo", "BM_JournalDownloadAndRedo", "BM_KeepRequestsFloor",
          "keeping the requests", "under 10 ms"},
         {"the same, a thousand blocks written twice", "BM_JournalRewritesAndRedo", "BM_KeepRequestsFloor",
          "keeping the requests", "under 10 ms"}});
}
