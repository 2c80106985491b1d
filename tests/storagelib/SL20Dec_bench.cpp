// Speed and memory of the text notation on two shapes of text:
// - a generated module description (an array of thousands of parameter
//   records sharing one definition, and of message dictionaries, short
//   reals, as this project's writer writes it): reading (parse and free) and
//   writing it in memory and as a file;
// - a configuration export (thousands of dictionaries of eleven keys each:
//   integers, captions, units, reals written with 17 digits, UUIDs, as other
//   tools write them): reading;
// and, for comparison, the same data as JSON with RapidJSON (DOM parse and
// free, writer) and nlohmann::json. The description is read at about 1, 10
// and 50 MB, so that the cost per megabyte can be compared across sizes. The
// memory a read text holds is measured as the growth of the resident size of
// a fresh child process that reads it (and the same for RapidJSON's DOM).
// Prints MB/s for each, and the ratio table at the end.
//
//   bench_storagelib_SL20Dec_bench [Google Benchmark options]
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20Fil.h"
#include "storagelib/SL20Rec.h"
#include "tests/support/BenchReport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace vo {
namespace {

// The sizes the reading is timed at (MB); the middle one is the usual size
// of a large module description and the one every other figure is for.
constexpr int SizesMB[] = {1, 10, 50};
constexpr int MainSizeMB = 10;

std::string Word(uint32_t& Seed) {
    static const char* const words[] = {"speed", "limit", "current", "position", "error", "window", "gain",
                                        "filter", "time", "motor", "encoder", "offset", "phase", "force"};
    Seed = Seed * 1103515245u + 12345u;
    return words[(Seed >> 16) % 14];
}

// A module description: parameter records and message dictionaries until the
// text reaches TargetBytes.
TRef<TSLObject> MakeModuleDescription(std::size_t TargetBytes) {
    uint32_t seed = 1;
    TRef<TSLDictionary> def = MakeRef<TSLDictionary>();
    def->SetIdent("Par");
    for (const char* f : {"UPID", "Caption", "Unit", "Min", "Max", "Default", "Scale", "Flags", "Type"})
        def->AddObject(f, nullptr);
    TRef<TSLArray> pars = MakeRef<TSLArray>();
    TRef<TSLArray> texts = MakeRef<TSLArray>();
    std::size_t approx = 0;
    for (int i = 0; approx < TargetBytes; ++i) {
        TRef<TSLRecord> r = MakeRef<TSLRecord>(def.Get());
        r->SetIntWithName("UPID", 0x1000 + i);
        r->SetStrWithName("Caption", Word(seed) + " " + Word(seed) + " " + std::to_string(i));
        r->SetStrWithName("Unit", i % 3 ? "mm/s" : "A");
        r->SetIntWithName("Min", -(i % 5000));
        r->SetIntWithName("Max", 100000 + i);
        r->SetFloatWithName("Default", i * 0.125);
        r->SetFloatWithName("Scale", 1.0 / (1 + i % 7));
        TRef<TSLArray> flags = MakeRef<TSLArray>();
        flags->AddObject(MakeRef<TSLBoolean>(i % 2 == 0).Get());
        flags->AddObject(MakeRef<TSLBoolean>(i % 3 == 0).Get());
        r->SetObjWithName("Flags", flags.Get());
        r->SetObjWithName("Type", MakeRef<TSLIdent>(i % 2 ? "UInt16" : "SInt32", false).Get());
        pars->AddObject(r.Get());
        approx += 120;
        if (i % 3 == 0) {
            TRef<TSLDictionary> t = MakeRef<TSLDictionary>();
            t->AddObject("Id", MakeRef<TSLLongint>(i).Get());
            t->AddObject("Level", MakeRef<TSLLongint>(i % 4).Get());
            t->AddObject("Text", MakeRef<TSLString>("The " + Word(seed) + " of the " + Word(seed) + " is out of range ('" + Word(seed) + "')").Get());
            texts->AddObject(t.Get());
            approx += 90;
        }
    }
    TRef<TSLDictionary> info = MakeRef<TSLDictionary>();
    info->AddObject("Type", MakeRef<TSLString>("ModuleDescription").Get());
    info->AddObject("Version", MakeRef<TSLLongint>(3).Get());
    TRef<TSLDictionary> root = MakeRef<TSLDictionary>();
    root->AddObject("Info", info.Get());
    root->AddObject("Parameters", pars.Get());
    root->AddObject("Messages", texts.Get());
    return TRef<TSLObject>(root.Get());
}

void JsonString(std::string& Out, std::string_view S) {
    Out += '"';
    for (char c : S) {
        if (c == '"' || c == '\\') Out += '\\';
        Out += c;
    }
    Out += '"';
}

// The same data as JSON: dictionaries and records as objects.
void ToJson(std::string& Out, TSLObject* Obj) {
    if (!Obj) {
        Out += "null";
    } else if (auto* r = dynamic_cast<TSLRecord*>(Obj)) {
        Out += '{';
        for (int i = 0; i < r->GetCount(); ++i) {
            if (i) Out += ',';
            JsonString(Out, r->GetNameAtIndex(i));
            Out += ':';
            ToJson(Out, r->GetObjAtIndex(i));
        }
        Out += '}';
    } else if (auto* d = dynamic_cast<TSLDictionary*>(Obj)) {
        Out += '{';
        for (int i = 0; i < d->GetCount(); ++i) {
            if (i) Out += ',';
            JsonString(Out, d->NameRefAtIndex(i));
            Out += ':';
            ToJson(Out, d->GetObjAtIndex(i));
        }
        Out += '}';
    } else if (auto* a = dynamic_cast<TSLArray*>(Obj)) {
        Out += '[';
        for (int i = 0; i < a->GetCount(); ++i) {
            if (i) Out += ',';
            ToJson(Out, a->GetObjAtIndex(i));
        }
        Out += ']';
    } else if (auto* l = dynamic_cast<TSLLongint*>(Obj)) {
        Out += std::to_string(l->GetLongintValue());
    } else if (auto* f = dynamic_cast<TSLDouble*>(Obj)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", f->GetDoubleValue());
        Out += buf;
    } else if (auto* s = dynamic_cast<TSLString*>(Obj)) {
        JsonString(Out, s->GetStringValue());
    } else if (auto* b = dynamic_cast<TSLBoolean*>(Obj)) {
        Out += b->GetBooleanValue() ? "true" : "false";
    } else if (auto* id = dynamic_cast<TSLIdent*>(Obj)) {
        JsonString(Out, id->GetIdentValue());
    }
}

struct TData {
    TRef<TSLObject> Value;
    std::string Notation;
    std::string Json;
    std::string FileName;
};

std::map<int, TData>& AllData() {
    static std::map<int, TData> all;
    return all;
}

// The data of a size (MB), made on first use.
TData& Data(int MB = MainSizeMB) {
    std::map<int, TData>& all = AllData();
    auto it = all.find(MB);
    if (it != all.end()) return it->second;
    TData& t = all[MB];
    t.Value = MakeModuleDescription(static_cast<std::size_t>(MB) * 1000 * 1000);
    t.Notation = SLEncodeToString(t.Value.Get());
    ToJson(t.Json, t.Value.Get());
    t.FileName = "/tmp/vo-bench-notation-" + std::to_string(::getpid()) + "-" + std::to_string(MB) + ".IN2";
    SLWriteFileReplacing(t.FileName, t.Notation);
    return t;
}

// ---------------------------------------------------------------- configuration export

// A configuration export of about TargetBytes of notation, and the same
// content as JSON: an information dictionary and an array of item
// dictionaries of eleven keys each, reals written with 17 significant digits
// (514.38900000000001), one item a line.
struct TExport {
    std::string Notation;
    std::string Json;
    std::string FileName;
};

std::string Real17(double V) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", V);
    return buf;
}

std::string Uuid(uint32_t& Seed) {
    static const char hex[] = "0123456789abcdef";
    std::string u;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) u += '-';
        Seed = Seed * 1103515245u + 12345u;
        u += hex[(Seed >> 16) & 15];
    }
    return u;
}

TExport MakeConfigurationExport(std::size_t TargetBytes) {
    TExport e;
    uint32_t seed = 7;
    e.Notation = "[D /Info [D /Type 'ConfigurationExport' /Version 3 ]\r\n/Items [A\r\n";
    e.Json = R"({"Info":{"Type":"ConfigurationExport","Version":3},"Items":[)";
    for (int i = 0; e.Notation.size() < TargetBytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double base = static_cast<double>((seed >> 8) % 1000000) / 1000.0; // 514.389
        const std::string caption = Word(seed) + " " + Word(seed) + " " + std::to_string(i);
        const std::string unit = i % 3 ? "mm/s" : "A";
        const std::string group = Word(seed);
        const std::string uuid = Uuid(seed);
        const std::string reals[] = {Real17(-base), Real17(base * 3.7), Real17(base * 0.1), Real17(base / 7.0),
                                     Real17(1.0 / (3 + i % 11))};
        const int upid = 0x1000 + i, access = i % 4;
        // (Names in the order a configuration export writes them.)
        e.Notation += "  [D /UPID " + std::to_string(upid) + " /Caption '" + caption + "' /Unit '" + unit +
            "' /MinValue " + reals[0] + " /MaxValue " + reals[1] + " /DefaultValue " + reals[2] + " /Value " +
            reals[3] + " /Scale " + reals[4] + " /Access " + std::to_string(access) + " /Group '" + group +
            "' /UUID '" + uuid + "' ]\r\n";
        if (i) e.Json += ',';
        e.Json += R"({"UPID":)" + std::to_string(upid) + R"(,"Caption":")" + caption + R"(","Unit":")" + unit +
            R"(","MinValue":)" + reals[0] + R"(,"MaxValue":)" + reals[1] + R"(,"DefaultValue":)" + reals[2] +
            R"(,"Value":)" + reals[3] + R"(,"Scale":)" + reals[4] + R"(,"Access":)" + std::to_string(access) +
            R"(,"Group":")" + group + R"(","UUID":")" + uuid + R"("})";
    }
    e.Notation += "] ]\r\n";
    e.Json += "]}";
    e.FileName = "/tmp/vo-bench-export-" + std::to_string(::getpid()) + ".IN2";
    SLWriteFileReplacing(e.FileName, e.Notation);
    return e;
}

TExport& Export() {
    static TExport e = MakeConfigurationExport(static_cast<std::size_t>(MainSizeMB) * 1000 * 1000);
    return e;
}

// Reads the value of a text and frees it. The text is lent to the stream and
// taken back, not copied (RapidJSON parses its text in place, too).
struct TLentTextReader {
    TRef<TSLStreamDecoder> Decoder = TSLStreamDecoder::CreateStandard();
    TRef<TSLStringStream> Stream = MakeRef<TSLStringStream>();
    TRef<TSLLookaheadStream> Look = MakeRef<TSLLookaheadStream>(Stream.Get());
    void Read(std::string& Text, bool Debug) {
        Stream->SetBuffer(std::move(Text));
        Look->SetCharStream(Stream.Get());
        TRef<TSLObject> v = Decoder->ReadSingleObjectRef(Look.Get(), Debug);
        benchmark::DoNotOptimize(v.Get());
        v.Reset();
        Text = Stream->TakeBuffer();
    }
};

void ReadNotation(benchmark::State& state, bool Debug) {
    TData& d = Data(static_cast<int>(state.range(0)));
    TLentTextReader reader;
    for (auto _ : state) reader.Read(d.Notation, Debug);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Notation.size()));
}

void BM_NotationRead(benchmark::State& state) { ReadNotation(state, false); }

void BM_NotationReadDebug(benchmark::State& state) { ReadNotation(state, true); }

void BM_NotationReadFile(benchmark::State& state) {
    TData& d = Data();
    TRef<TSLStreamDecoder> decoder = TSLStreamDecoder::CreateStandard();
    for (auto _ : state) {
        TRef<TSLObject> v = SLReadObjectFile(*decoder, d.FileName, false);
        benchmark::DoNotOptimize(v.Get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Notation.size()));
}

void BM_NotationWrite(benchmark::State& state) {
    TData& d = Data();
    TRef<TSLStreamEncoder> encoder = MakeRef<TSLStreamEncoder>();
    TRef<TSLStringStream> stream = MakeRef<TSLStringStream>();
    for (auto _ : state) {
        stream->Rewrite();
        encoder->WriteObject(stream.Get(), d.Value.Get());
        benchmark::DoNotOptimize(stream->GetBuffer().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Notation.size()));
}

void BM_NotationWriteFile(benchmark::State& state) {
    TData& d = Data();
    TRef<TSLStreamEncoder> encoder = MakeRef<TSLStreamEncoder>();
    const std::string name = d.FileName + ".out";
    for (auto _ : state) SLWriteObjectFile(*encoder, name, d.Value.Get(), sfASCII);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Notation.size()));
    ::unlink(name.c_str());
}

void BM_JsonReadRapidJson(benchmark::State& state) {
    TData& d = Data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(d.Json.c_str(), d.Json.size());
        if (doc.HasParseError()) state.SkipWithError("RapidJSON parse error");
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Json.size()));
}

void BM_JsonWriteRapidJson(benchmark::State& state) {
    TData& d = Data();
    rapidjson::Document doc;
    doc.Parse(d.Json.c_str(), d.Json.size());
    // One buffer for all runs, emptied but kept grown, as the notation
    // writer's string stream is.
    rapidjson::StringBuffer out;
    for (auto _ : state) {
        out.Clear();
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        doc.Accept(writer);
        benchmark::DoNotOptimize(out.GetSize());
    }
    // Per byte of the notation text, like the notation writer, so that the
    // two MB/s figures compare the time for the same data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Notation.size()));
}

void BM_JsonReadNlohmann(benchmark::State& state) {
    TData& d = Data();
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(d.Json);
        benchmark::DoNotOptimize(j.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.Json.size()));
}

void BM_ExportRead(benchmark::State& state) {
    TExport& e = Export();
    TLentTextReader reader;
    for (auto _ : state) reader.Read(e.Notation, false);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.Notation.size()));
}

void BM_ExportReadRapidJson(benchmark::State& state) {
    TExport& e = Export();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(e.Json.c_str(), e.Json.size());
        if (doc.HasParseError()) state.SkipWithError("RapidJSON parse error");
        benchmark::DoNotOptimize(doc.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.Json.size()));
}

// The shortest of Rounds reads of a text each way (Notation, and the same
// content as Json with RapidJSON), taken by turns (which one goes first
// alternates): the machine's other load only adds to a time, and load that
// comes and goes meets both reads alike, where two runs of seconds one after
// the other may meet it in one only. In ms: notation, RapidJSON.
std::pair<double, double> ReadBestOf(std::string& Notation, const std::string& Json, int Rounds) {
    using Clock = std::chrono::steady_clock;
    TLentTextReader reader;
    auto notation = [&] {
        const auto start = Clock::now();
        reader.Read(Notation, false);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    auto json = [&] {
        const auto start = Clock::now();
        {
            rapidjson::Document doc;
            doc.Parse(Json.c_str(), Json.size());
            benchmark::DoNotOptimize(doc.IsObject());
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double ours = 1e300, peer = 1e300;
    for (int i = 0; i < Rounds; ++i) {
        if (i % 2 == 0) {
            ours = std::min(ours, notation());
            peer = std::min(peer, json());
        } else {
            peer = std::min(peer, json());
            ours = std::min(ours, notation());
        }
    }
    return {ours, peer};
}

// The rounds of ReadBestOf for a text of MB megabytes: 100 (20 with
// --quick), fewer for a large text, at least 10.
int BestOfRounds(int MB) {
    const int rounds = test::QuickBench() ? 20 : 100;
    return std::max(10, MB > 10 ? rounds * 10 / MB : rounds);
}

// Reads are timed warm (after half a second of reading): the first read of
// a process pays for faulting in its memory, which says nothing of the
// reader (and would be all that is timed at 50 MB on a slow machine).
BENCHMARK(BM_NotationRead)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(2.0)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK(BM_NotationReadDebug)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(MainSizeMB);
BENCHMARK(BM_NotationReadFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NotationWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NotationWriteFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonReadRapidJson)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(2.0)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK(BM_JsonWriteRapidJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonReadNlohmann)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExportRead)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(2.0);
BENCHMARK(BM_ExportReadRapidJson)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(2.0);

// ---------------------------------------------------------------- memory

long ResidentBytes() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// In a fresh process (this program started again with --memory-child): reads
// the file into memory, then reads the value from that text and keeps it;
// prints the growth of the resident size the value caused, in bytes.
int MemoryChild(const char* Kind, const char* FileName) {
    std::ifstream in(FileName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const long before = ResidentBytes();
    long after = 0;
    if (std::strcmp(Kind, "notation") == 0) {
        TRef<TSLObject> v = SLDecodeString(text);
        after = ResidentBytes();
        std::printf("%ld\n", after - before);
        std::fflush(stdout);
        std::_Exit(v ? 0 : 1); // nothing is freed: the figure is what the value holds
    }
    auto* doc = new rapidjson::Document;
    doc->Parse(text.c_str(), text.size());
    after = ResidentBytes();
    std::printf("%ld\n", after - before);
    std::fflush(stdout);
    std::_Exit(doc->HasParseError() ? 1 : 0);
}

// Runs the memory child for Kind on FileName; -1 when that fails.
long MeasureMemory(const char* Self, const char* Kind, const std::string& FileName) {
    const std::string command = std::string(Self) + " --memory-child " + Kind + " " + FileName;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    long bytes = -1;
    if (std::fscanf(p, "%ld", &bytes) != 1) bytes = -1;
    if (::pclose(p) != 0) return -1;
    return bytes;
}

// Keeps the MB/s of every run for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& r : Runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) MBps[r.benchmark_name()] = it->second.value / 1e6;
        }
    }
    std::map<std::string, double> MBps;
};

} // namespace
} // namespace vo

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--memory-child") == 0) return vo::MemoryChild(argv[2], argv[3]);
    // The C library gives memory freed at the top of its heap back to the
    // system, and maps and unmaps large blocks afresh: RapidJSON, whose
    // blocks come and go through it, would then fault its pages in again on
    // every read, and be timed by the machine's page faults on some runs and
    // not on others. The reader's pools keep their memory; for the timing
    // the C library keeps it, too. (The memory figures come from fresh
    // processes, which leave this as it is.)
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20); // (the most it takes)
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vo::TData& d = vo::Data();
    std::printf("notation text: %.1f MB, the same data as JSON: %.1f MB\n", d.Notation.size() / 1e6, d.Json.size() / 1e6);
    vo::TExport& exp = vo::Export();
    std::printf("configuration export: %.1f MB, the same content as JSON: %.1f MB\n", exp.Notation.size() / 1e6,
                exp.Json.size() / 1e6);
    vo::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The MB/s of a benchmark by its name and arguments (without the
    // timing settings Google Benchmark appends).
    auto get = [&](const std::string& name) {
        for (const auto& [k, v] : reporter.MBps)
            if (k.rfind(name + "/min_", 0) == 0) return v;
        return 0.0;
    };
    std::printf("\nMB/s\n");
    for (const auto& [k, v] : reporter.MBps) std::printf("  %-36s %8.1f\n", k.c_str(), v);

    // Times per module description of the main size: the notation per byte of
    // its text, RapidJSON per byte of the same data as JSON.
    const std::string main = std::to_string(vo::MainSizeMB);
    const double readMBps = get("BM_NotationRead/" + main);
    const double rjMBps = get("BM_JsonReadRapidJson/" + main);
    const double nlMBps = get("BM_JsonReadNlohmann");
    const double writeMBps = get("BM_NotationWrite");
    const double rjWriteMBps = get("BM_JsonWriteRapidJson");
    auto ms = [](double Bytes, double MBps) { return MBps > 0 ? Bytes / 1e6 / MBps * 1e3 : 0.0; };
    const double readRunMs = ms(d.Notation.size(), readMBps), rjRunMs = ms(d.Json.size(), rjMBps);
    // The reads of each size that ran, also as the shortest of reads taken
    // by turns: the ratios are of those.
    std::map<int, std::pair<double, double>> best;
    for (const int mb : vo::SizesMB)
        if (get("BM_NotationRead/" + std::to_string(mb)) > 0 && get("BM_JsonReadRapidJson/" + std::to_string(mb)) > 0) {
            vo::TData& data = vo::Data(mb);
            best[mb] = vo::ReadBestOf(data.Notation, data.Json, vo::BestOfRounds(mb));
        }
    const auto [readMs, rjMs] = best.count(vo::MainSizeMB) ? best[vo::MainSizeMB] : std::pair{0.0, 0.0};
    const double nlMs = ms(d.Json.size(), nlMBps);
    const double writeMs = ms(d.Notation.size(), writeMBps), rjWriteMs = ms(d.Notation.size(), rjWriteMBps);

    // Memory of a held description (fresh processes).
    const std::string jsonFile = d.FileName + ".json";
    vo::SLWriteFileReplacing(jsonFile, d.Json);
    const long memNotation = vo::MeasureMemory(argv[0], "notation", d.FileName);
    const long memJson = vo::MeasureMemory(argv[0], "json", jsonFile);
    ::unlink(jsonFile.c_str());

    auto ratio = [](double a, double b) { return b > 0 && a > 0 ? a / b : 0.0; };
    std::printf("\nmodule description of %d MB        this project     RapidJSON      nlohmann    ours/RapidJSON  goal\n",
                vo::MainSizeMB);
    std::printf("  read (parse and free), runs    %10.1f ms %10.1f ms %10.1f ms %12.2fx\n", readRunMs, rjRunMs, nlMs,
                ratio(readRunMs, rjRunMs));
    std::printf("  read, shortest, by turns       %10.1f ms %10.1f ms %13s %12.2fx    <= 1.2x\n", readMs, rjMs, "",
                ratio(readMs, rjMs));
    std::printf("  write                          %10.1f ms %10.1f ms %13s %12.2fx    <= 1x\n", writeMs, rjWriteMs, "",
                ratio(writeMs, rjWriteMs));
    std::printf("  memory held after reading      %10.1f MB %10.1f MB %13s %12.2fx    <= 1.5x\n", memNotation / 1e6,
                memJson / 1e6, "", ratio(static_cast<double>(memNotation), static_cast<double>(memJson)));
    const std::string size = std::to_string(vo::MainSizeMB) + " MB";
    vo::test::ReportRatio("write of a " + size + " description", writeMs, rjWriteMs, "ms", "RapidJSON", "<= 1");
    vo::test::ReportRatio("memory held after reading " + size, memNotation / 1e6, memJson / 1e6, "MB", "RapidJSON",
                          "<= 1.5");
    // Each size: the time to read the same description both ways, and the
    // cost per MB of it (per MB of the notation text for both, so that the
    // two figures compare the same data), with its growth from 1 MB.
    std::printf("\nread by size (parse and free, shortest by turns; per MB of the notation text, the same data for "
                "both)\n");
    double ours1 = 0, rj1 = 0;
    for (const int mb : vo::SizesMB) {
        const std::string n = std::to_string(mb);
        if (!best.count(mb)) continue;
        const double megabytes = vo::Data(mb).Notation.size() / 1e6;
        const auto [oursMs, rjMs] = best[mb];
        if (mb == vo::SizesMB[0]) {
            ours1 = oursMs / megabytes;
            rj1 = rjMs / megabytes;
        }
        std::printf("  %3d MB: this project %8.2f ms, %6.2f ms/MB (x%.2f of 1 MB); RapidJSON %8.2f ms, %6.2f ms/MB "
                    "(x%.2f of 1 MB); %.2fx\n",
                    mb, oursMs, oursMs / megabytes, ratio(oursMs / megabytes, ours1), rjMs, rjMs / megabytes,
                    ratio(rjMs / megabytes, rj1), ratio(oursMs, rjMs));
        if (oursMs > 0 && rjMs > 0)
            vo::test::ReportRatio("read of a " + n + " MB description", oursMs, rjMs, "ms", "RapidJSON", "<= 1.2");
        // Flat: the cost per MB grows with the size no more than RapidJSON's
        // (both meet the same caches and memory).
        if (mb != vo::SizesMB[0] && oursMs > 0 && rjMs > 0)
            vo::test::ReportRatio("read cost per MB at " + n + " MB against 1 MB", ratio(oursMs / megabytes, ours1),
                                  ratio(rjMs / megabytes, rj1), "x", "RapidJSON", "<= 1.2");
    }

    // The configuration export: its dictionaries, the same content for both.
    const double expRunMs = ms(exp.Notation.size(), get("BM_ExportRead"));
    const double expRunRjMs = ms(exp.Json.size(), get("BM_ExportReadRapidJson"));
    const auto [expMs, expRjMs] = expRunMs > 0 && expRunRjMs > 0
        ? vo::ReadBestOf(exp.Notation, exp.Json, vo::BestOfRounds(vo::MainSizeMB))
        : std::pair{0.0, 0.0};
    const std::string expJsonFile = exp.FileName + ".json";
    vo::SLWriteFileReplacing(expJsonFile, exp.Json);
    const long memExp = vo::MeasureMemory(argv[0], "notation", exp.FileName);
    const long memExpJson = vo::MeasureMemory(argv[0], "json", expJsonFile);
    ::unlink(expJsonFile.c_str());
    ::unlink(exp.FileName.c_str());
    std::printf("\nconfiguration export of %.1f MB   this project     RapidJSON    ours/RapidJSON  goal\n",
                exp.Notation.size() / 1e6);
    std::printf("  read (parse and free), runs    %10.1f ms %10.1f ms %12.2fx\n", expRunMs, expRunRjMs,
                ratio(expRunMs, expRunRjMs));
    std::printf("  read, shortest, by turns       %10.1f ms %10.1f ms %12.2fx    <= 1x\n", expMs, expRjMs,
                ratio(expMs, expRjMs));
    std::printf("  memory held after reading      %10.1f MB %10.1f MB %12.2fx    <= 1.5x\n", memExp / 1e6,
                memExpJson / 1e6, ratio(static_cast<double>(memExp), static_cast<double>(memExpJson)));
    if (expMs > 0 && expRjMs > 0)
        vo::test::ReportRatio("read of a " + size + " configuration export", expMs, expRjMs, "ms", "RapidJSON", "<= 1");
    vo::test::ReportRatio("memory held after reading a " + size + " configuration export", memExp / 1e6,
                          memExpJson / 1e6, "MB", "RapidJSON", "<= 1.5");
    for (const auto& [mb, data] : vo::AllData()) ::unlink(data.FileName.c_str());
    benchmark::Shutdown();
    return 0;
}
