// The loader test's HEX load against the loader's bare "WriteFlash": 256 KB
// into the flash of a simulated drive (vx41, one 16-bit word per address)
// over a pseudo-terminal. BM_HexFileToFlash256K reads an Intel HEX file of
// 32-byte records, one record per loader callback; BM_BareWriteFlash256K
// hands the same bytes to the plug-in in one call. The ratio is what the
// record-by-record reading costs on the same line.
#include "devices/LoadSrv.h"
#include "devices/HexLoad.h"

#include "tests/support/BenchReport.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/HexImages.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t Bytes = 256 * 1024;
constexpr std::uint32_t Flash = 0x01000000;

class TBenchDevice : public vo::test::OnlineDeviceTest {
public:
    void TestBody() override {}
    void RegisterServices() override {
        DeviceTestBase::RegisterServices();
        Manager->RegisterServiceClass("LoaderService", vo::DeviceServiceClass<vo::TLoaderService>());
    }
    void Up() {
        SetUp();
        Runner->WithDrive([](vo::SimDrive& d) {
            d.SetFlashOverwrite(true);
            return 0;
        });
        Loader = Device->FindService<vo::TLoaderService>("LoaderService");
        Client.Connect(*Loader);
    }
    void Down() {
        Client.Disconnect();
        TearDown();
    }
    // Runs the client until its run has ended.
    void Run(vo::TLoaderClient::TLoaderCallback Callback) {
        Client.Execute(std::move(Callback));
        RunUntil([&] { return Client.ClientState() == vo::lcsReady; }, 120s);
    }
    vo::TLoaderService* Loader = nullptr;
    vo::TLoaderClient Client;
};

std::string Image() {
    std::string s(Bytes, '\0');
    for (std::size_t i = 0; i < Bytes; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// The image as a file in the drive's words.
std::string HexFile(const std::string& Data) { return vo::test::WordHexFile(Flash, Data); }

void BM_HexFileToFlash256K(benchmark::State& State) {
    TBenchDevice b;
    b.Up();
    const std::string hex = HexFile(Image());
    for (auto _ : State) {
        vo::THexLoadJob job(hex);
        b.Run([&](vo::TLoaderClient& C) { job.Step(C); });
        if (!job.Done() || b.Client.LogText() != "file successfully loaded.")
            State.SkipWithError("the load did not end well");
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes));
    b.Down();
}
BENCHMARK(BM_HexFileToFlash256K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareWriteFlash256K(benchmark::State& State) {
    TBenchDevice b;
    b.Up();
    std::string image = Image();
    for (auto _ : State) {
        int calls = 0;
        b.Run([&](vo::TLoaderClient& C) {
            if (calls++ == 0) {
                C.SetPlugin("WriteFlash");
                C.PluginData(static_cast<int32_t>(Flash), image.data(), static_cast<int32_t>(Bytes), false);
            } else {
                C.Finish();
            }
        });
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes));
    b.Down();
}
BENCHMARK(BM_BareWriteFlash256K)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return vo::test::RunWithRatios(argc, argv,
                                   {{"256 KB HEX file into flash", "BM_HexFileToFlash256K", "BM_BareWriteFlash256K",
                                     "bare WriteFlash", "<= 1.2"}});
}
