// Starting the motor wizard: Init with a generated definition file of 400
// items with rules (300 parameters: numbers, enumerations whose entries
// assign numbers and choose by a selector, texts, switches; 100 values)
// on a small drive tree, against reading the same file as a dictionary
// only. Both run in the same benchmark; the counter "ratio" is Init over
// reading (goal: at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "kernel/UserPrompt.h"
#include "motorwizard/MotWizMan.h"
#include "storagelib/SL20Dic.h"
#include "tests/motorwizard/MiniTree.h"
#include "tests/support/BenchReport.h"

using namespace vo;

namespace {

// Answers at once, so a message from Init cannot hold up the benchmark.
class TSilentPrompt : public TUserPrompt {
public:
    TModalResult Prompt(const TPromptRequest&) override { return mrOk; }
};

// Builds the text of a file that gives Init real work: parameters cycle through four types, 75 of
// each, and refer to one another and to the values by name. All of it follows from the loop index,
// so each run measures the same input.
std::string GeneratedFile() {
    std::string f = "[D /Type 'Actuator Definition File' /Version 21 /MinMCSubVersionR4 1\n/WizardValues [A\n";
    for (int i = 0; i < 100; ++i)
        f += "[D /Type 'DOUBLE' /Name 'V" + std::to_string(i) + "' /Value " + std::to_string(i % 7) +
            ".5 /UUID 1 /Caption 'Value " + std::to_string(i) + "' /OnChange [A [D /Name 'CalculateFFValues' ] ] ]\n";
    f += "]\n/MCParameters [A\n";
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            f += "[D /Type 'DOUBLE' /Name 'D" + n + "' /TreeUPID 1 /DefValue 0.25 /MinValue 0.0 /MaxValue 5.0"
                                                    " /OnChange [A [D /Name 'CalculateStrokeRange' ] ] ]\n";
            break;
        // An enumeration refers to the number just before it. E1 assigns D0 when entry 0 is
        // selected; its selector is V1, whose case 2 sets V2 and case 4 sets D0. Entry 0 has no
        // caption, so Init must also fetch one from the drive's radio children, whose values -1, 0
        // and 1 match the entries.
        case 1:
            f += "[D /Type 'ENUM' /Name 'E" + n + "' /TreeUPID 2 /DefValue 0 /ENumDef [A"
                                                  " [D /Value -1 /Caption 'Minus' /OnSelect [A ] ]"
                                                  " [D /Value 0 /OnSelect [A [D /Name 'D" +
                std::to_string(i - 1) + "' /Value 1.5 ] ]"
                                        "   /OnSelectCaseInt [A [D /CaseVar 'V" +
                std::to_string(i % 100) + "' /CaseArr [A"
                                          "     [D /CaseValue 2 /Name 'V" +
                std::to_string((i + 1) % 100) + "' /Value 3.0 ]"
                                                "     [D /CaseValue 4 /Name 'D" +
                std::to_string(i - 1) + "' /Value 2.0 ] ] ] ] ]"
                                        " [D /Value 1 /Caption 'Plus' /OnSelect [A ] ] ] ]\n";
            break;
        case 2:
            f += "[D /Type 'STRING' /Name 'S" + n + "' /TreeUPID 5 /DefValue 'text " + n + "' ]\n";
            break;
        default:
            f += "[D /Type 'BOOLEAN' /Name 'B" + n + "' /TreeUPID 6 /DefValue #1 /StartWithTreeValue #1 ]\n";
        }
    }
    f += "]\n/WizardPages [A [D /PageID 0 /PageInfo [A [D /Name 'D0' /Visible 'Allways' ] ] ] ] ]\n";
    return f;
}

// Carry the times per iteration out of the benchmark function to main, which reports them after
// all runs.
double GInitMs = 0, GReadMs = 0;

// The library may call this several times with growing iteration counts. Each call builds its own
// file and manager, prints its ratio and overwrites the figures for main.
void BM_InitVersusRead(benchmark::State& state) {
    TSilentPrompt prompt;
    TUserPromptScope scope(prompt);
    // The process number keeps simultaneous runs out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("motwiz-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is first read.
    std::ofstream(folder / "LM.adf", std::ios::binary) << GeneratedFile();
    test::TMiniTree tree;
    TMotWizManager man;
    RegisterWizardClasses(man);
    man.SetMotorsFolder(folder);
    double initSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        // t0 to t1 is the plain reading, t1 to t2 is Init, which finds and reads the same file
        // again by the drive's name "LM". The ratio therefore includes one reading, and only what
        // exceeds 1 is the cost of building the items.
        auto t0 = std::chrono::steady_clock::now();
        TRef<TSLDictionary> dict = man.ReadADFFile(folder / "LM.adf");
        auto t1 = std::chrono::steady_clock::now();
        man.SetInitializing(true);
        if (!man.Init(tree, false))
            state.SkipWithError("Init refused the file");
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(dict.Get());
        readSeconds += std::chrono::duration<double>(t1 - t0).count();
        initSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // The manager lets go of the tree before the function's objects are destroyed.
    man.ReleaseTree();
    std::filesystem::remove_all(folder);
    state.counters["items"] = man.GetWizParCount() + man.GetWizValCount();
    state.counters["ratio"] = readSeconds > 0 ? initSeconds / readSeconds : 0;
    std::printf("Init / read of the file: %.2f (goal <= 3)\n", readSeconds > 0 ? initSeconds / readSeconds : 0);
    // The last (longest) run's figures, per iteration.
    const double n = static_cast<double>(state.iterations());
    GInitMs = n > 0 ? initSeconds * 1000 / n : 0;
    GReadMs = n > 0 ? readSeconds * 1000 / n : 0;
}
BENCHMARK(BM_InitVersusRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

// The benchmark has its own main because the ratio is reported after the runs. If a filter leaves
// the benchmark out, GReadMs stays 0 and nothing is reported. Unknown arguments end the program
// with 1.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (GReadMs > 0)
        test::ReportRatio("motor wizard Init", GInitMs, GReadMs, "ms", "reading the file", "<= 3");
    return 0;
}
