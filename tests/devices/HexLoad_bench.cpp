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

#include <benchmark/benchmark.h>

#include <cstdio>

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

std::string Record(unsigned Address, unsigned Type, const std::string& Data) {
    unsigned sum = static_cast<unsigned>(Data.size()) + (Address >> 8) + (Address & 0xFF) + Type;
    char b[16];
    std::snprintf(b, sizeof b, ":%02X%04X%02X", static_cast<unsigned>(Data.size()), Address & 0xFFFF, Type);
    std::string r = b;
    for (unsigned char c : Data) {
        std::snprintf(b, sizeof b, "%02X", c);
        r += b;
        sum += c;
    }
    std::snprintf(b, sizeof b, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return r + b + "\r\n";
}

// The image as 32-byte records at word addresses, with an extended address
// record at each 64 K boundary.
std::string HexFile(const std::string& Data) {
    std::string hex;
    for (std::size_t i = 0; i < Data.size(); i += 32) {
        const std::uint32_t address = Flash + static_cast<std::uint32_t>(i / 2);
        if (i == 0 || (address & 0xFFFF) == 0) {
            const std::uint32_t upper = address >> 16;
            hex += Record(0, 4, std::string{static_cast<char>(upper >> 8), static_cast<char>(upper & 0xFF)});
        }
        hex += Record(address & 0xFFFF, 0, Data.substr(i, 32));
    }
    return hex + Record(0, 1, "");
}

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
