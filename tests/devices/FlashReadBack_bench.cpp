// A firmware load's read back against its writes: 128 KiB in records of 16
// bytes (as a firmware's HEX file has them) erased, written and read back
// into the flash of the simulated drive vx41 (255-byte buffer), through the
// loader as a load from a script runs it. The read back is timed from its
// first callback to the run's end, the writes from their first callback to
// the first read; the read back's telegrams are the frames the drive
// received meanwhile (the status poll held).
//
// The cases:
// - RS232 at 115,200 baud: the line takes 86.8 us a byte both ways (a
//   16-byte read 3 ms, a 252-byte read or a 250-byte write 23 ms);
// - UDP with the drive taking 2 ms for each block read, flash block write
//   and flash read (the link's own time is small beside it);
// - RS232 and UDP with the drive taking 2 ms a block read and no time for
//   anything else (the times with which one read per record took 37.4 s
//   and 43.7 s). Writes cost the drive nothing there, so that the reads'
//   2 ms alone may exceed half the writes' time: shown, without a goal.
// The read back's goals: at most 1,100 telegrams, and on a line of real
// answer times at most the writes' time and half.
// The wait before the read back on a link that may copy requests is left out
// (its own fixed time, shown in the loader's window): the run is given none.
#include "devices/FlashLoad.h"
#include "devices/LoadSrv.h"

#include "tests/support/BenchReport.h"
#include "tests/support/DeviceFixture.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t Bytes = 128 * 1024;
constexpr std::size_t RecordBytes = 16;
constexpr std::uint32_t FlashBase = 0x01000000;
constexpr std::uint32_t SectorWords = 0x1000;
constexpr double MostReadTelegrams = 1100;

struct TLineCase {
    const char* Name;
    bool Udp;
    std::int64_t LineNsPerByte; // 0: none
    std::int64_t ReadMs; // the drive's time for a block read
    std::int64_t WriteMs; // for a flash block write and a flash read
    const char* TimeGoal; // against the writes
};
const TLineCase LineCases[] = {
    {"RS232 at 115,200 baud", false, 86806, 0, 0, "<= 1.5"},
    {"UDP, the drive taking 2 ms a block", true, 0, 2, 2, "<= 1.5"},
    {"RS232, the drive taking 2 ms a read", false, 0, 2, 0, "-"},
    {"UDP, the drive taking 2 ms a read", true, 0, 2, 0, "-"},
};
constexpr std::size_t LineCaseCount = std::size(LineCases);

struct TFigures {
    double WriteMs = 0, ReadMs = 0, ReadTelegrams = 0;
};
TFigures Best[LineCaseCount];

class TReadBackBench : public vo::test::DeviceTestBase {
public:
    void TestBody() override {}
    void RegisterServices() override {
        DeviceTestBase::RegisterServices();
        Manager->RegisterServiceClass("LoaderService", vo::DeviceServiceClass<vo::TLoaderService>());
    }
    // The drive of Case, logged in, its status poll held.
    bool Begin(const TLineCase& Case) {
        RealAnswerTime = true;
        SetUp();
        vo::SimDriveDescription d = vo::SimLoadDrive(vo::SimDataDir() + "/vx41.drive");
        if (Case.ReadMs > 0)
            d.delays[0x30] = Case.ReadMs;
        if (Case.WriteMs > 0)
            d.delays[0x32] = d.delays[0x36] = Case.WriteMs;
        if (Case.Udp)
            AttachUdp(std::move(d));
        else
            Attach(std::move(d));
        Runner->WithProtocol([&](vo::SimProtocol& p) {
            p.SetLineTime(Case.LineNsPerByte, Case.Udp ? 0 : 3);
            return 0;
        });
        Device = &NewDevice();
        return Start(*Device) && Device->State() == vo::dstStarted && HoldStatusPoll(*Device);
    }
    void End() { TearDown(); }

    // Loads the image; false when the load did not end verified.
    bool Load(const vo::THexImage& Image, TFigures& Out) {
        vo::TFlashArea flash;
        flash.Start = FlashBase;
        flash.Size = 0x40000;
        flash.SectorSize = SectorWords;
        vo::TBasicOvraService& ovra = Ovra(*Device);
        flash.DataSize = static_cast<std::uint32_t>(ovra.DataFieldSize());
        flash.AddrIncrement = static_cast<std::uint32_t>(ovra.AddrIncrement());
        vo::TFlashLoadJob job(Image, flash, 0, vo::FlashLoadReadBlock(ovra));
        vo::TLoaderClient client;
        client.Connect(*Device->FindService<vo::TLoaderService>("LoaderService"));
        Clock::time_point writes{}, reads{};
        std::size_t readFrom = 0;
        client.Execute([&](vo::TLoaderClient& C) {
            job.Step(C);
            const std::string& action = C.ActionText();
            if (writes == Clock::time_point{} && action.rfind("Writing", 0) == 0)
                writes = Clock::now();
            if (reads == Clock::time_point{} && action.rfind("Verifying", 0) == 0) {
                reads = Clock::now();
                readFrom = Received();
            }
        });
        const bool ended = RunUntil([&] { return client.ClientState() == vo::lcsReady; }, 600s);
        const Clock::time_point end = Clock::now();
        client.Disconnect();
        if (!ended || !job.Succeeded())
            return false;
        Out.WriteMs = std::chrono::duration<double, std::milli>(reads - writes).count();
        Out.ReadMs = std::chrono::duration<double, std::milli>(end - reads).count();
        Out.ReadTelegrams = static_cast<double>(Received() - readFrom);
        return true;
    }

private:
    std::size_t Received() { return Runner->Transcript().Frames(vo::SimDirection::In).size(); }
    vo::TDevice* Device = nullptr;
};

// 128 KiB from the flash base in records of 16 bytes, one after the other.
vo::THexImage Image() {
    vo::THexImage image;
    for (std::size_t i = 0; i < Bytes / RecordBytes; ++i) {
        vo::THexRecord r;
        r.Address = FlashBase + static_cast<std::uint32_t>(i * RecordBytes / 2);
        for (std::size_t b = 0; b < RecordBytes; ++b)
            r.Bytes.push_back(static_cast<char>((i * 31 + b * 7 + 3) & 0xFF));
        r.Line = static_cast<int>(i) + 2;
        image.Records.push_back(std::move(r));
    }
    image.ByteCount = Bytes;
    for (std::uint32_t s = 0; s < Bytes / 2; s += SectorWords)
        image.Sectors.push_back(FlashBase + s);
    image.UnitsShown = true;
    return image;
}

void BM_FirmwareReadBack(benchmark::State& State) {
    const std::size_t c = static_cast<std::size_t>(State.range(0));
    const TLineCase& line = LineCases[c];
    State.SetLabel(line.Name);
    const vo::THexImage image = Image();
    for (auto _ : State) {
        TReadBackBench b;
        TFigures f;
        const bool good = b.Begin(line) && b.Load(image, f);
        b.End();
        if (!good) {
            State.SkipWithError("the load did not end verified");
            break;
        }
        TFigures& best = Best[c];
        if (best.ReadMs <= 0 || f.ReadMs < best.ReadMs)
            best.ReadMs = f.ReadMs;
        if (best.WriteMs <= 0 || f.WriteMs < best.WriteMs)
            best.WriteMs = f.WriteMs;
        best.ReadTelegrams = f.ReadTelegrams;
    }
    State.counters["write_ms"] = Best[c].WriteMs;
    State.counters["read_ms"] = Best[c].ReadMs;
    State.counters["read_telegrams"] = Best[c].ReadTelegrams;
}
BENCHMARK(BM_FirmwareReadBack)
    ->DenseRange(0, LineCaseCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(vo::test::QuickBench() ? 1 : 2);

} // namespace

int main(int argc, char** argv) {
    if (!vo::test::RunBenchmarks(argc, argv))
        return 1;
    for (std::size_t c = 0; c < LineCaseCount; ++c) {
        const std::string name = LineCases[c].Name;
        vo::test::ReportRatio("128 KiB firmware read back, " + name, Best[c].ReadMs, Best[c].WriteMs, "ms",
                              "its writes", LineCases[c].TimeGoal);
        vo::test::ReportRatio("128 KiB firmware read back, " + name + ", telegrams", Best[c].ReadTelegrams,
                              MostReadTelegrams, "telegrams", "the most allowed", "<= 1");
    }
    return 0;
}
