// The parameter value list and the HTML reference of a generated tree of
// 2,000 parameters (a directory per 50 values, each ROM-writable with a
// unit), each next to writing its own output bytes with one buffered write,
// in the same run. Prints the times and both ratios (also as comparison
// lines for `tools/dev.sh bench`); the goal is at most 3x.
#include "devices/DevMan.h"
#include "kernel/MxTLib20.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/PtDir.h"
#include "parameters/PtGen.h"
#include "parameters/PtRoot.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/MainLoop.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Rec.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

using namespace vo;

namespace {

constexpr int TreeSize = 2000;

class TBenchInt : public TGenericIntParameter {
public:
    using TGenericIntParameter::TGenericIntParameter;
    bool GetValid() const override { return true; }
    std::int64_t GetIntValue() const override { return UPID() * 3; }
    std::int64_t GetDefaultValue() const override { return 0; }
    void GetScaledValue(TValueRec& V, TUnitSystem, const MyAnsiString&) const override { Text(V, UPID() * 3); }
    void GetMinValueStr(TValueRec& V, TUnitSystem, const MyAnsiString&) const override { Text(V, -1000); }
    void GetMaxValueStr(TValueRec& V, TUnitSystem, const MyAnsiString&) const override { Text(V, 100000); }
    void GetDefaultStr(TValueRec& V, TUnitSystem, const MyAnsiString&) const override { Text(V, 0); }

private:
    static void Text(TValueRec& V, std::int64_t X) {
        V.ValueStr = std::to_string(X);
        V.UnitStr = "mm";
    }
};

struct TBenchTree {
    TBenchTree() {
        MxCreateMainScheduler(Pump);
        Registry = SLDecodeString("[D /Profiles [D /Online [D /DeviceType 'Online' /DevVars [D /UserName 'SERVICE' ] ] ] ]");
        Manager = std::make_unique<TDeviceManager>(dynamic_cast<TSLDictionary*>(Registry.Get()));
        SetDeviceManager(Manager.get());
        Device = &Manager->CreateDevice("Drive", "Online");
        Units = std::make_unique<TUnitService>(*Device, nullptr);
        Service = std::make_unique<TParameterService>(*Device, nullptr);
        Build();
        File = std::filesystem::temp_directory_path() / ("parlist-bench-" + std::to_string(::getpid()));
        FloorFile = File;
        FloorFile += "-floor";
    }
    ~TBenchTree() {
        std::filesystem::remove(File);
        std::filesystem::remove(FloorFile);
        Service.reset();
        Units.reset();
        SetDeviceManager(nullptr);
        Manager.reset();
        MxFreeMainScheduler();
    }
    void Build() {
        TRef<TSLObject> dirRec = SLDecodeString(
            "[R [D:Directory /UPID 65535 /Level 1 /Caption 'Class' /Permission 85 /AddrUsage 0 /UseVFlag '' ] [A 65535 1 'Class' 85 0 '' ] ]");
        TRef<TSLObject> intRec = SLDecodeString(
            "[R [D:Int /UPID 0 /Level 2 /Caption 'Value' /Permission 85 /AddrUsage 13 /UseVFlag '' /UUID 1 ] [A 0 2 'Value' 85 13 '' 1 ] ]");
        TRef<TSLObject> nameRec = SLDecodeString("[R [D:String /UPID 1300 /Level 2 /Caption 'Tree Name' /Permission 85 /AddrUsage 5 "
                                                 "/UseVFlag '' /DefValue '' /MaxSize 16 ] [A 1300 2 'Tree Name' 85 5 '' '' 16 ] ]");
        auto* dir = dynamic_cast<TSLRecord*>(dirRec.Get());
        auto* value = dynamic_cast<TSLRecord*>(intRec.Get());
        Service->AddTree("Bench-1");
        TParameter* at = nullptr;
        for (int i = 0; i < TreeSize; ++i) {
            if (i % 51 == 0) {
                dir->SetStrWithName("Caption", "Class " + std::to_string(i / 51));
                at = &Service->TreeRoot().AddChild(std::make_unique<TDirectoryParameter>(*Service, dir));
            } else {
                value->SetIntWithName("UPID", 2000 + i); // clear of the name parameter 1300
                value->SetStrWithName("Caption", "Value number " + std::to_string(i));
                at->AddChild(std::make_unique<TBenchInt>(*Service, value));
            }
        }
        TParameter& name = at->AddChild(std::make_unique<TStringParameter>(*Service, dynamic_cast<TSLRecord*>(nameRec.Get())));
        name.SetStrValue("BenchOS");
        name.CopyTempToData();
        Service->IndexParameters();
    }
    void ValueList() {
        TParameterTreePrint::CreateListFile(File, "PVL");
        Writer.SetFileName(File);
        Writer.SaveParametersOf(*Service, 2);
    }
    void Reference() {
        Writer.SetServices(Service.get(), nullptr);
        Writer.SetPermission(0x40 | 0x03 | 0x0C | 0x30);
        Writer.SetFirmwareLayers(1);
        Writer.SetFileName(File);
        Writer.CreateHtmlTreeDoc();
    }
    std::string Bytes() const {
        std::ifstream f(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The floor: the same bytes in one buffered write. To a file of its own:
    // emptying a file whose last contents are still going to the disk waits
    // for them, and each side should wait only for its own.
    void WriteBytes(const std::string& B) const {
        std::ofstream f(FloorFile, std::ios::binary | std::ios::trunc);
        f.write(B.data(), static_cast<std::streamsize>(B.size()));
    }

    THeadlessPump Pump;
    TRef<TSLObject> Registry;
    std::unique_ptr<TDeviceManager> Manager;
    TDevice* Device = nullptr;
    std::unique_ptr<TUnitService> Units;
    std::unique_ptr<TParameterService> Service;
    TParameterTreePrint Writer;
    std::filesystem::path File;
    std::filesystem::path FloorFile;
};

void BM_ValueList(benchmark::State& state) {
    TBenchTree t;
    for (auto _ : state) t.ValueList();
    state.counters["bytes"] = static_cast<double>(t.Bytes().size());
}
BENCHMARK(BM_ValueList)->Unit(benchmark::kMillisecond);

void BM_Reference(benchmark::State& state) {
    TBenchTree t;
    for (auto _ : state) t.Reference();
    state.counters["bytes"] = static_cast<double>(t.Bytes().size());
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);

// Each writer and its floor in turn, the shortest of Rounds runs each.
void CompareInOneRun(int Rounds) {
    TBenchTree t;
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point A, clock::time_point B) { return std::chrono::duration<double, std::milli>(B - A).count(); };
    struct TSide {
        const char* Name;
        void (TBenchTree::*Make)();
    } sides[] = {{"value list", &TBenchTree::ValueList}, {"HTML reference", &TBenchTree::Reference}};
    for (const TSide& s : sides) {
        (t.*s.Make)();
        const std::string bytes = t.Bytes();
        double ours = 1e30, floor = 1e30;
        for (int i = 0; i < Rounds; ++i) {
            auto a = clock::now();
            (t.*s.Make)();
            auto b = clock::now();
            t.WriteBytes(bytes);
            auto c = clock::now();
            ours = std::min(ours, ms(a, b));
            floor = std::min(floor, ms(b, c));
        }
        std::printf("%s of %d parameters (%zu bytes): %.2f ms; one buffered write of its bytes: %.2f ms; ratio %.2fx "
                    "(goal <= 3x)\n",
                    s.Name, TreeSize, bytes.size(), ours, floor, ours / floor);
        test::ReportRatio(std::string(s.Name) + " of " + std::to_string(TreeSize) + " parameters", ours, floor, "ms",
                          "one buffered write of its bytes", "<= 3");
    }
}

} // namespace

int main(int argc, char** argv) {
    UnitManager().SetUnitSystem(usSI);
    if (!test::RunBenchmarks(argc, argv))
        return 1;
    // The floor of the value list is a fraction of a millisecond: enough
    // rounds that the shortest of each is not a busy moment of the machine.
    CompareInOneRun(test::QuickBench() ? 9 : 31);
    return 0;
}
