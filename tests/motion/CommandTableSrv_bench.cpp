// Downloading a table of 255 slots (16,320 bytes) with the writer script
// over a pseudo-terminal, next to the same bytes written by the block writer
// from C++ as bare 31 telegrams through client and server, to the same
// simulated drive in the same run. Prints the best time of each over the
// runs and their ratio; the goal is at most 1.5x.
#include "devices/Exewrblk.h"
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelSrv.h"
#include "tests/diagnostics/LogFixture.h"
#include "tests/motion/ControlPanelDrive.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t TableBase = 0x410000;
constexpr int Slots = 255;
constexpr std::size_t TableBytes = 64 * Slots;

double Ms(Clock::time_point Since) { return std::chrono::duration<double, std::milli>(Clock::now() - Since).count(); }

// Replaces the text after Key up to the line end.
void SetValue(std::string& Text, const std::string& Key, const std::string& Value) {
    const std::size_t at = Text.find(Key) + Key.size();
    Text.replace(at, Text.find('\n', at) - at, Value);
}

class Bench : public test::LogTestBase {
public:
    void TestBody() override {}
    void RegisterServices() override {
        test::LogTestBase::RegisterServices();
        Manager->RegisterServiceClass("ControlPanelService", DeviceServiceClass<TControlPanelService>());
        Manager->RegisterServiceClass("CommandTableService", DeviceServiceClass<TCommandTableService>());
    }
    void Begin() {
        SetUp();
        // The description gives 255 slots; the drive's table area holds them.
        SetValue(ProgramDir.Text, "/NumOfCmdTabEntries ", std::to_string(Slots));
        std::ofstream(ProgramDir.Path / "Firmware" / "VxMotion_Std_V1S2.IN2", std::ios::binary) << ProgramDir.Text;
        SetWorkDir(ProgramDir.Stored());
        std::ifstream in(SimDataDir() + "/vx41.drive", std::ios::binary);
        std::stringstream drive;
        drive << in.rdbuf();
        std::string text = drive.str();
        const std::size_t region = text.find("[region CMDTABLE]");
        text.replace(text.find("0xC80", region), 5, "0x1FE0");
        SimDriveDescription d = SimParseDrive(text, "vx41.drive");
        for (const auto& list : {SimReadDescribedParameters(ProgramDir.Text), SimReadDescribedVariables(ProgramDir.Text)})
            for (const SimDescribedParameter& p : list)
                if (!d.drive.FindParameter(p.upid)) d.drive.SetParameter(p.upid, p.size, SimDescribedValue(p));
        d.drive.SetParameter(0x0561, 2, std::string("\x02\x00", 2));
        Attach(std::move(d));
        Runner->Transcript().SetCapacity(64);
        Device = &LoggedIn();
        Service = Device->FindService<TCommandTableService>("CommandTableService");
        if (!Service || !Until([&] { return Service->ServiceStatus() == dsStarted && Service->GetReady(); })) {
            Service = nullptr;
            return;
        }
        // A table with an entry in every slot.
        TCommandTable& t = *Service->Table();
        for (int i = 1; i <= t.GetMaxNumOfEntries(); ++i) t.InitTableEntry(i);
    }
    void End() { TearDown(); }

    double Script() {
        if (!Service || Service->GetMaxNumOfEntries() != Slots) return -1;
        Service->Table()->SetModified(true);
        const auto t0 = Clock::now();
        bool done = false;
        Service->Download(false, [&] { done = true; });
        if (!RunUntil([&] { return done && Service->GetReady(); }, std::chrono::seconds(120)) ||
            Service->ModuleService()->ImportAborted())
            return -1;
        return Ms(t0);
    }

    double Native() {
        if (!Service) return -1;
        const MyAnsiString bytes = Runner->WithDrive([&](SimDrive& s) { return s.Peek(TableBase, TableBytes); });
        const auto t0 = Clock::now();
        TBlockWriter writer;
        bool done = false;
        writer.SetOnResponse([&](TBlockWriter&) { done = true; });
        writer.Put(Ovra(*Device), static_cast<int32_t>(TableBase), false);
        writer.PutData(bytes);
        writer.Execute();
        if (!RunUntil([&] { return done; }, std::chrono::seconds(60)) || writer.Result() != 0) return -1;
        return Ms(t0);
    }

    test::TControlPanelProgramDir ProgramDir;
    TDevice* Device = nullptr;
    TCommandTableService* Service = nullptr;
};

double GScript = 0, GNative = 0;

void BM_CommandTableDownload255(benchmark::State& State) {
    test::MeasureBestOf<Bench>(State, GScript, GNative, [](Bench& B, double& Ours, double& Floor) {
        Ours = B.Script();
        Floor = B.Native();
    });
}
BENCHMARK(BM_CommandTableDownload255)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    return vo::test::RatioMain(argc, argv, "command table download of 255 slots (16,320 bytes)", vo::GScript,
                               vo::GNative, "bare 31 telegrams", "<= 1.5");
}
