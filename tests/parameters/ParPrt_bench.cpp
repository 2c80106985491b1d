// The printout "Parameter Configuration" of a generated tree of 2,000
// parameters (a directory per 50 values, each value with a unit) on the
// recording canvas (nothing recorded), next to laying out the same words,
// tabs and breaks from a prepared list without the tree walk, in the same
// run. Prints both times and their ratio; the goal is at most 1.3x.
#include "devices/DevMan.h"
#include "kernel/MxTLib20.h"
#include "kernel/prtPCtx.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/PrintTexts.h"
#include "parameters/PtDir.h"
#include "parameters/PtGen.h"
#include "parameters/PtRoot.h"
#include "parameters/UniSrv.h"
#include "platform/MainLoop.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Rec.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace vo;

namespace {

// Counts directories as well as values. With a directory at each multiple of 51, that makes 40
// directories and 1,960 values; the last directory, at 1989, holds only 10.
constexpr int TreeSize = 2000;

// A value that needs no drive: it is valid at once and its number follows from its UPID. UPID
// 4001, for example, gives "12003" with the unit "mm", without any unit conversion.
class TBenchInt : public TGenericIntParameter {
public:
    using TGenericIntParameter::TGenericIntParameter;
    bool GetValid() const override { return true; }
    std::int64_t GetIntValue() const override { return UPID() * 3; }
    void GetScaledValue(TValueRec& V, TUnitSystem, const MyAnsiString&) const override {
        V.ValueStr = std::to_string(UPID() * 3);
        V.UnitStr = "mm";
    }
};

// Everything a printout needs, built once and kept outside the measured loops. The order of
// construction matters: scheduler, device manager, device, then the services that refer to the
// device. The destructor goes the other way.
struct TBenchTree {
    TBenchTree() {
        MxCreateMainScheduler(Pump);
        Registry = SLDecodeString("[D /Profiles [D /Online [D /DeviceType 'Online' /DevVars [D /UserName 'SERVICE' ] ] ] ]");
        Manager = std::make_unique<TDeviceManager>(dynamic_cast<TSLDictionary*>(Registry.Get()));
        // The writer is told only the device's name, so the manager that knows the device has to
        // be the global one before a printout starts.
        SetDeviceManager(Manager.get());
        Device = &Manager->CreateDevice("Drive", "Online");
        Device->SetCaption("Bench Drive");
        Units = std::make_unique<TUnitService>(*Device, nullptr);
        Service = std::make_unique<TParameterService>(*Device, nullptr);
        Build();
        // Without recording, the cost of storing the printed texts stays out of both measured
        // times.
        Printer.Paper.Recording = false;
    }
    // The order is spelled out because members are destroyed only after this body, which would be
    // after the scheduler is freed. The services go before the manager that owns their device, and
    // the global pointer is cleared before the manager it points to is deleted.
    ~TBenchTree() {
        Service.reset();
        Units.reset();
        SetDeviceManager(nullptr);
        Manager.reset();
        MxFreeMainScheduler();
    }
    // Two records serve as templates for the whole tree; just the caption, and for values the
    // UPID, is changed before each construction.
    void Build() {
        TRef<TSLObject> dirRec = SLDecodeString(
            "[R [D:Directory /UPID 65535 /Level 1 /Caption 'Class' /Permission 85 /AddrUsage 0 /UseVFlag '' ] [A 65535 1 'Class' 85 0 '' ] ]");
        TRef<TSLObject> intRec = SLDecodeString(
            "[R [D:Int /UPID 0 /Level 2 /Caption 'Value' /Permission 85 /AddrUsage 5 /UseVFlag '' /UUID 1 ] [A 0 2 'Value' 85 5 '' 1 ] ]");
        auto* dir = dynamic_cast<TSLRecord*>(dirRec.Get());
        auto* value = dynamic_cast<TSLRecord*>(intRec.Get());
        Service->AddTree("Bench-1");
        TParameter* at = nullptr;
        for (int i = 0; i < TreeSize; ++i) {
            // Index 0 is a directory, so "at" is set before the first value needs it. Indices 1 to
            // 50 become its values, and 51 starts "Class 1".
            if (i % 51 == 0) {
                dir->SetStrWithName("Caption", "Class " + std::to_string(i / 51));
                at = &Service->TreeRoot().AddChild(std::make_unique<TDirectoryParameter>(*Service, dir));
            } else {
                value->SetIntWithName("UPID", 4000 + i);
                value->SetStrWithName("Caption", "Value number " + std::to_string(i));
                at->AddChild(std::make_unique<TBenchInt>(*Service, value));
            }
        }
        // Indexing comes after the last AddChild, so that it sees the complete tree.
        Service->IndexParameters();
    }

    // Declared first and therefore destroyed last, as the scheduler is created on it.
    THeadlessPump Pump;
    TRef<TSLObject> Registry;
    std::unique_ptr<TDeviceManager> Manager;
    TDevice* Device = nullptr;
    std::unique_ptr<TUnitService> Units;
    std::unique_ptr<TParameterService> Service;
    test::TFakePrinter Printer;
};

// One line of the prepared list: its tabs and its words (bold or not).
struct TLine {
    int Tabs = 0;
    std::vector<std::pair<MyAnsiString, bool>> Words;
};

// Walks the tree once, ahead of the timing, and keeps a line per parameter. The value texts are
// made here too, so LayOut's time contains neither the walk nor the formatting.
std::vector<TLine> Lines(TParameterService& S) {
    std::vector<TLine> out;
    S.TreeRoot().ForEach(
        [&](TParameter& P, bool&) {
            TLine l;
            l.Tabs = P.Level();
            if (P.IsDirectory()) {
                l.Words.emplace_back(P.Caption(), true);
            } else {
                TValueRec v;
                P.GetScaledValue(v, usSI, "SCALED");
                // For index 1 the words are "Value number 1:", "12003" and "mm", all in the normal
                // font.
                l.Words.emplace_back(P.Caption() + ":", false);
                l.Words.emplace_back(v.ValueStr, false);
                l.Words.emplace_back(v.UnitStr, false);
            }
            out.push_back(std::move(l));
        },
        false);
    return out;
}

// The same document as the printout, from the prepared lines.
void LayOut(TPLPrinter& Printer, const std::vector<TLine>& Lines) {
    TPLPrintContext ctx(Printer);
    ctx.Setup(100);
    ctx.BeginPrint();
    TPLDocument doc;
    ctx.SetDocument(&doc);
    doc.SetWidth(ctx.PageSize().X);
    doc.SetHeight(ctx.PageSize().Y);
    doc.SetLeftBorder(2000);
    doc.SetRightBorder(1000);
    doc.SetTopBorder(1500);
    doc.SetBottomBorder(1500);
    doc.SetHeaderSpace(500);
    doc.SetFooterSpace(500);
    doc.SetAutoTabSize(400);
    ctx.Render();
    const int small = doc.CreateFont("Arial", 300, {});
    const int bold = doc.CreateFont("Arial", 300, {fsBold});
    doc.CreatePen(0);
    const int line = doc.CreatePen(25);
    doc.Header()->SetFontIndex(bold);
    doc.Header()->GetBorder().SetSpaces(0, 0, 0, 50);
    doc.Header()->GetBorder().SetLines(0, 0, 0, line);
    doc.Header()->AddText("Parameter Configuration");
    doc.Footer()->SetFontIndex(bold);
    doc.Footer()->GetBorder().SetSpaces(0, 0, 50, 0);
    doc.Footer()->GetBorder().SetLines(0, 0, line, 0);
    TPLFlowBox& body = doc.GetBodyTextBox();
    {
        // The table is confined to this block, so it is finished and gone before the body takes
        // further words.
        auto table = TPLTable::Create(body, 2, 1000);
        table->SetColWidth(0, 3000);
        table->SetColWidth(1, 7000);
        table->SetFontIndex(bold);
        table->GetDefaultBorder().SetLines(0, 0, 0, 0);
        table->GetDefaultBorder().SetSpaces(100, 100, 50, 50);
        table->NextCell().AddText("Device Name:");
        table->NextCell().AddText("Bench Drive");
        table->Finish();
    }
    body.AddBreak();
    // A single space stands for an empty line; two of them separate the table from the first
    // parameter.
    body.AddWord(" ");
    body.AddBreak();
    body.AddWord(" ");
    body.AddBreak();
    for (const TLine& l : Lines) {
        // At a tab size of 400, a directory on level 1 starts 400 in and a value on level 2 starts
        // 800 in.
        body.AddTabs(l.Tabs);
        for (const auto& [word, isBold] : l.Words) {
            body.SetFontIndex(isBold ? bold : small);
            body.AddText(PrintText(word));
        }
        body.AddBreak();
    }
    doc.Footer()->SetHorzAlign(thaCenter);
    doc.Footer()->AddText(PrintFooterText());
    // The printing is finished while doc still exists: doc is declared after ctx and is destroyed
    // before it.
    ctx.FinishPrint();
}

void BM_PrintTree(benchmark::State& state) {
    TBenchTree t;
    // The writer is not handed a printer, so the fake one is made current for the length of this
    // function.
    test::ScopedPrinter use(t.Printer);
    TParameterTreePrint writer;
    writer.SetDeviceName(t.Device->Name());
    for (auto _ : state) writer.PrintParametersOf(*t.Service, t.Service->TreeRoot());
    state.counters["pages"] = t.Printer.PrintedPages();
    state.SetItemsProcessed(state.iterations() * TreeSize);
}
BENCHMARK(BM_PrintTree)->Unit(benchmark::kMillisecond);

void BM_LayOutSameWords(benchmark::State& state) {
    TBenchTree t;
    const std::vector<TLine> lines = Lines(*t.Service);
    // LayOut gets the printer as an argument, so no ScopedPrinter is needed here.
    for (auto _ : state) LayOut(t.Printer, lines);
    state.counters["pages"] = t.Printer.PrintedPages();
    state.SetItemsProcessed(state.iterations() * TreeSize);
}
BENCHMARK(BM_LayOutSameWords)->Unit(benchmark::kMillisecond);

// Both sides in turn, the shortest of Rounds runs each; prints the ratio.
void CompareInOneRun(int Rounds) {
    TBenchTree t;
    test::ScopedPrinter use(t.Printer);
    TParameterTreePrint writer;
    writer.SetDeviceName(t.Device->Name());
    const std::vector<TLine> lines = Lines(*t.Service);
    using clock = std::chrono::steady_clock;
    // Starts above any real time, so the first round replaces both.
    double print = 1e30, layout = 1e30;
    // Alternating the two sides lets a slow spell of the machine fall on both. The minimum then
    // drops disturbed rounds, and the two minima may come from different rounds.
    for (int i = 0; i < Rounds; ++i) {
        auto a = clock::now();
        writer.PrintParametersOf(*t.Service, t.Service->TreeRoot());
        // One reading ends the printout's time and starts the layout's.
        auto b = clock::now();
        LayOut(t.Printer, lines);
        auto c = clock::now();
        print = std::min(print, std::chrono::duration<double, std::milli>(b - a).count());
        layout = std::min(layout, std::chrono::duration<double, std::milli>(c - b).count());
    }
    // A printout of 13 ms against a layout of 10 ms gives 1.30x, just on the goal.
    std::printf("printout of %d parameters: %.2f ms; the same words laid out: %.2f ms; ratio %.2fx (goal <= 1.3x)\n",
                TreeSize, print, layout, print / layout);
    test::ReportRatio("printout of " + std::to_string(TreeSize) + " parameters", print, layout, "ms",
                      "the same words laid out", "<= 1.3");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Not a registered benchmark, so a filter on the command line does not skip it. Its ratio has
    // no influence on the value main returns.
    CompareInOneRun(7);
    return 0;
}
