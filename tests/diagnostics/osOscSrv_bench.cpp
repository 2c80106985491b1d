// The upload of a full 64 KB oscilloscope buffer (4 channels × 8,191 two-byte
// samples) from the simulated drive over a pseudo-terminal, against the
// floor of bare block-reader reads of the same four channel rings in the same
// run. Prints both times and the ratio; the goal is an upload at most 1.2
// times the floor.
#include "devices/ExeRdBlk.h"
#include "tests/diagnostics/OsciFixture.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace vo {
namespace {

using WallClock = std::chrono::steady_clock;
constexpr int Samples = 8191;
constexpr int Channels = 4;

double Ms(WallClock::time_point Since) {
    return std::chrono::duration<double, std::milli>(WallClock::now() - Since).count();
}

class Bench : public test::OsciTestBase {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        SimDriveDescription d = SimLoadDrive(SimDataDir() + "/vx41.drive");
        // 64 KB of RAM of its own for the rings.
        d.drive.AddRegion("OSCI", SimRegionKind::Ram, 0x20000, 0x8000);
        SimOsciConfig c = d.osci->Config();
        c.bufferBytes = 0xFFFF;
        c.bufferAddress = 0x20000;
        d.osci = std::make_shared<SimOscilloscope>(c);
        Osci = d.osci;
        Clock = std::make_shared<SimManualClock>();
        Attach(std::move(d), Clock);
        Runner->Transcript().SetCapacity(64);
        Device = &Online();
        std::string chans;
        for (int i = 0; i < Channels; ++i) chans += "[D /DirName '8192' /VarName '8203' /ChannelOn #1 ] ";
        Item = &Osc(*Device).AddClient(
            "Full",
            test::OsciDict("[D /GeneralSettings [D /NrOfSamples " + std::to_string(Samples) +
                           " /RecTime 0.819 /TrigCond 'None' /Channels [A " + chans + "] ] ]")
                .Get(),
            false);
    }
    void End() { TearDown(); }

    // One recording; the time from the first channel's read to the end of
    // the upload, in ms.
    double Upload() {
        int notified = -1;
        Item->SetOnNotifyAction([&](TOsciClient&, int A) { notified = A; });
        // The transcript keeps only its last frames: the start of the
        // recording is looked for among them, there is no earlier one.
        Item->Start();
        if (!RunUntil(
                [&] {
                    const auto f = OsciFrames();
                    return std::find(f.begin(), f.end(), "86 00") != f.end();
                },
                std::chrono::seconds(10)))
            return -1;
        Clock->Advance(1000);
        WallClock::time_point t0{};
        bool reading = false;
        if (!RunUntil(
                [&] {
                    if (!reading && Item->StatusInfo() == "Read data channel 1") {
                        reading = true;
                        t0 = WallClock::now();
                    }
                    return notified == 2;
                },
                std::chrono::seconds(60)))
            return -1;
        const double ms = Ms(t0);
        if (Item->GetChannel(Channels - 1).GetNumberOfValues() != Samples) return -1;
        return ms;
    }

    // The same rings read with a bare block reader, one run per channel, in ms.
    double BareReads() {
        TBlockReader reader(*Client);
        bool done = false;
        reader.SetOnResponse([&](TBlockReader&) { done = true; });
        MyAnsiString bytes(Samples * 2, '\0');
        const auto t0 = WallClock::now();
        for (int c = 0; c < Channels; ++c) {
            reader.Clear();
            reader.Put(Ovra(*Device), Item->GetChannel(c).BuffStartAddr(), Samples * 2);
            done = false;
            reader.Execute();
            if (!RunUntil([&] { return done; }, std::chrono::seconds(60)) || reader.Result() != 0) return -1;
            reader.Reset();
            reader.GetDataBuf(bytes.data(), Samples * 2);
        }
        return Ms(t0);
    }

    TDevice* Device = nullptr;
    TOsciClient* Item = nullptr;
};

double GUpload = 0, GBare = 0;

void BM_OsciFullBufferUpload(benchmark::State& State) {
    test::MeasureBestOf<Bench>(State, GUpload, GBare, [](Bench& B, double& Ours, double& Floor) {
        Ours = B.Upload();
        Floor = B.BareReads();
    });
}
BENCHMARK(BM_OsciFullBufferUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    return vo::test::RatioMain(argc, argv,
                               "oscilloscope upload of " + std::to_string(vo::Channels) + " x " +
                                   std::to_string(vo::Samples) + " samples",
                               vo::GUpload, vo::GBare, "bare block reads", "<= 1.2");
}
