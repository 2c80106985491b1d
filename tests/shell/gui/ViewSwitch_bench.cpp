// Memory a switch of the project window's right-hand view keeps. The program
// is started for real (offscreen) against a simulated drive on a
// pseudo-terminal, logged in, with a continuous recording of the oscilloscope
// running; the window then goes round one page of every kind of view the
// drive has (parameters, variables, the recording's graph, messages, errors,
// control panel, command table, curves ...), each switch painted before the
// next. The heap in use (the allocator's count, after the autorelease pool
// was purged) is read after a warm-up and after 200, 1,000 and 3,000
// switches: what each stretch kept per switch shows whether the memory
// levels off or keeps growing.
//
// The same round is run again with every view's palette renewed on each
// switch, as docking did before a docked widget kept its colours: the
// style's pixmap cache, whose names carry the palette's identity, is then
// given new names on every switch and keeps them (Qt 6.4). That run is the
// peer of the comparison line.
#include "devices/DevMan.h"
#include "diagnostics/osOscSrv.h"
#include "kernel/ModTree.h"
#include "kernel/gui/QtViews.h"
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/BenchReport.h"
#include "tests/support/ProgramStart.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPalette>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vo {
namespace {

} // namespace
} // namespace vo

// The address sanitizer's count of the bytes in use, when its allocator
// stands in for malloc's (its mallinfo2 answers zero).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace vo {
namespace {

// The heap in use, every thread's arenas, once the pool's objects are gone.
double HeapInUse() {
    PurgeAutoReleasePool();
    if (__sanitizer_get_current_allocated_bytes)
        return static_cast<double>(__sanitizer_get_current_allocated_bytes());
    return static_cast<double>(mallinfo2().uordblks);
}

// A continuous recording of two channels without trigger.
const char* const Recording =
    "[D /Comment 'bench' /GeneralSettings [D /NrOfSamples 200 /RecTime 0.02 /Pretrigger #0 /TrigCond 'None' "
    "/AcqMode 'Continuous' /Channels [A [D /DirName '8192' /VarName '8203' /ChannelOn #1 ] "
    "[D /DirName '8192' /VarName '8205' /ChannelOn #1 ] [D /ChannelOn #0 ] [D /ChannelOn #0 ] ] "
    "/Triggers [A [D /TriggerOn #0 ] [D /TriggerOn #0 ] ] ] ]";

class TProgram {
public:
    bool Start() {
        FRoot = fs::temp_directory_path() / ("vo-viewswitch-" + std::to_string(::getpid()));
        fs::remove_all(FRoot);
        FRunner = std::make_unique<SimRunner>(SimLoadDrive(SimDataDir() + "/vx41.drive"));
        // The simulator's record of frames would grow with every telegram.
        FRunner->Transcript().SetCapacity(64);
        FLine = std::make_unique<SimPtyTransport>(*FRunner);
        FRunner->Start();
        FForm = std::make_unique<TMainForm>(
            test::ProgramStart(FPrompt, FRoot, {"-COMPORTS:COM7=" + FLine->SlavePath(), "-NoAuto"}));
        FForm->OnTerminate = [this](int Code) { FExitCode = Code; };
        if (!FForm->FormCreate())
            return Fail("the program did not start");
        if (!test::WaitFor([&] { return FForm->NumberOfCommander() == 1 && FForm->MainTask().State() == stReady; }))
            return Fail("no project window");
        FWindow = FForm->Commanders().front();
        test::AnswerLoginDialog("COM7", "USER", "user");
        FWindow->Action(TTreeAction::Login)->trigger();
        TDeviceManager& devices = *DeviceManager();
        if (!test::WaitFor([&] { return FForm->MainTask().State() == stReady && devices.GetDeviceCount() == 1; }))
            return Fail("the login failed");
        TDevice& box = devices.GetDevice("BOX1");
        MyAnsiString recording;
        if (auto* osci = box.FindService<TOsciService>("OsciService")) {
            TRef<TSLObject> setup = SLDecodeString(Recording);
            TOsciClient& item = osci->AddClient("Recording", dynamic_cast<TSLDictionary*>(setup.Get()), false);
            item.Start();
            recording = item.Name();
            FRecording = &item;
        }
        // One page of each kind; the recording's for the oscilloscope items.
        std::vector<const TApplicationViewFactory*> kinds;
        const std::function<void(const TModelItem&, const MyAnsiString&)> walk = [&](const TModelItem& Item,
                                                                                     const MyAnsiString& Path) {
            for (int i = 0; i < Item.GetChildCount(); ++i) {
                const TModelItem& c = Item.GetChild(i);
                const MyAnsiString path = Path + "\\" + c.Caption();
                const bool isRecording = !recording.empty() && c.Caption() == recording;
                const auto kind = std::find(kinds.begin(), kinds.end(), c.View());
                if (c.View() && (kind == kinds.end() || isRecording)) {
                    if (kind == kinds.end()) {
                        kinds.push_back(c.View());
                        FPages.push_back(path);
                    } else {
                        FPages[kind - kinds.begin()] = path;
                    }
                }
                walk(c, path);
            }
        };
        walk(box.Model(), "Project:\\\\" + box.Model().Caption());
        for (const MyAnsiString& p : FPages)
            std::printf("page: %s\n", p.c_str());
        return !FPages.empty() || Fail("the drive has no page");
    }

    // Shows the next page and lets the window paint it. Renew: the docked
    // view's palette is reset to its parent's afterwards, so that the next
    // docking gives it a palette of new identity again.
    void Next(bool Renew) {
        FWindow->SetPathStr(FPages[FNext++ % FPages.size()]);
        if (Renew)
            if (auto* view = dynamic_cast<TQtApplicationView*>(FWindow->CurrentView()))
                view->PanelWidget()->setPalette(QPalette());
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (FRecording) {
            const bool sampling = FRecording->StatusInfo() == "Sampling...";
            FRecordings += sampling && !FSampling;
            FSampling = sampling;
        }
    }

    void End() {
        if (FForm && FWindow && FExitCode < 0) {
            FPrompt.DefaultAnswer = mrYes;
            FWindow->close();
            test::WaitFor([&] { return FExitCode >= 0; });
        }
        FForm.reset();
        if (FRunner)
            FRunner->Stop();
        PurgeAutoReleasePool();
        std::error_code ec;
        fs::remove_all(FRoot, ec);
    }

    std::size_t PageCount() const { return FPages.size(); }
    // The recording's status and how often it was seen sampling anew.
    MyAnsiString RecordingStatus() const {
        return FRecording ? FRecording->StatusInfo() + ", " + std::to_string(FRecordings) + " recordings" : "none";
    }
    const std::string& Error() const { return FError; }

private:
    bool Fail(const char* Why) {
        FError = Why;
        return false;
    }

    fs::path FRoot;
    std::unique_ptr<SimRunner> FRunner;
    std::unique_ptr<SimPtyTransport> FLine;
    test::TScriptedPrompt FPrompt;
    std::unique_ptr<TMainForm> FForm;
    TTreeAppForm* FWindow = nullptr;
    TOsciClient* FRecording = nullptr;
    int FRecordings = 0; // times it was seen sampling anew
    bool FSampling = false;
    int FExitCode = -1;
    std::vector<MyAnsiString> FPages;
    std::size_t FNext = 0;
    std::string FError;
};

TProgram* GProgram = nullptr;
// Bytes kept per switch, by run ("kept" or "renewed") and stretch end.
std::map<std::string, std::map<int, double>> GKept;

// Switches from the previous stretch's end up to Upto; each iteration one
// switch (its time measured). A warm-up of a few rounds comes first in each run.
void BM_ViewSwitch(benchmark::State& State, bool Renew, int From, int Upto) {
    if (!GProgram || !GProgram->Error().empty()) {
        State.SkipWithError(GProgram ? GProgram->Error().c_str() : "no program");
        return;
    }
    if (From == 0)
        for (std::size_t i = 0; i < 5 * GProgram->PageCount() + 50; ++i)
            GProgram->Next(Renew);
    const double before = HeapInUse();
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        GProgram->Next(Renew);
        State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double kept = (HeapInUse() - before) / static_cast<double>(Upto - From);
    State.counters["kept_B_per_switch"] = kept;
    GKept[Renew ? "renewed" : "kept"][Upto] = kept;
}

void Register(bool Renew) {
    const std::vector<int> ends = test::QuickBench() ? std::vector<int>{200, 1000} : std::vector<int>{200, 1000, 3000};
    int from = 0;
    for (int upto : ends) {
        const std::string name = std::string("BM_ViewSwitch/") + (Renew ? "palette_renewed" : "palette_kept") +
            "/switches_" + std::to_string(from + 1) + "_" + std::to_string(upto);
        benchmark::RegisterBenchmark(name.c_str(), BM_ViewSwitch, Renew, from, upto)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(upto - from);
        from = upto;
    }
}

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    vo::TProgram program;
    vo::GProgram = &program;
    if (!program.Start())
        std::fprintf(stderr, "ViewSwitch_bench: %s\n", program.Error().c_str());
    // The run with the views' palettes kept first: the other leaves names in
    // Qt's cache for good.
    vo::Register(false);
    vo::Register(true);
    const bool ok = vo::test::RunBenchmarks(argc, argv);
    std::printf("recording: %s\n", program.RecordingStatus().c_str());
    program.End();
    vo::GProgram = nullptr;
    if (!ok)
        return 1;
    const auto& kept = vo::GKept["kept"];
    const auto& renewed = vo::GKept["renewed"];
    for (const auto& [upto, bytes] : kept)
        std::printf("kept per switch up to switch %d: %.1f B (palette renewed per switch: %.1f B)\n", upto, bytes,
                    renewed.count(upto) ? renewed.at(upto) : 0.0);
    if (!kept.empty() && !renewed.empty()) {
        const int last = kept.rbegin()->first;
        vo::test::ReportRatio("heap kept per view switch, up to switch " + std::to_string(last), kept.rbegin()->second,
                              renewed.rbegin()->second, "B", "palette renewed per switch", "<= 0.1");
    }
    return 0;
}
