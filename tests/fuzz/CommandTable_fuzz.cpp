// Fuzz target of command tables read from configurations and drives (entry
// records, or the dictionaries of earlier files): any input read as text
// notation is loaded as a transfer dictionary into a table of 20 slots on a
// small catalogue. Records the table refuses leave
// their slot empty; what loads keeps its rules: a saved table loads back
// into the same drive images, every image is 64 bytes with the version ID
// in front, and the raw export writes 24 lines per entry. No crash, no leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "kernel/UserPrompt.h"
#include "motion/CommandTableSrv.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace vo;

constexpr const char* Catalogue = "FileType;MotionCmdList\r\nFormatVersion;7\r\n\r\n"
                                  "Category:A;CP;CT;Seq;M;S;N;P;S;U;O;T;D;M;K;Description:English\r\n"
                                  "X;X;X;;1;1;One;Pos;P;5;2;SInt32;0;SCALED;;;;;;;;;;;;en\r\n"
                                  "X;X;X;;3;0;Run;Entry;E;-1;2;UInt16;1;DEC;ENTRYID;;;;;;;;;;;en\r\n";

class TSilentPrompt : public TUserPrompt {
public:
    TModalResult Prompt(const TPromptRequest&) override { return mrOk; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    static TSilentPrompt prompt;
    TUserPromptScope scope(prompt);
    static TMotionCmdCatalogue* cat = [] {
        auto* c = new TMotionCmdCatalogue;
        c->AddCmdsFromText("valid.csv", Catalogue, {});
        c->AddCustomCommand();
        c->RemoveEmptyCategories();
        return c;
    }();
    TRef<TSLObject> obj;
    try {
        obj = SLDecodeString(text);
    } catch (const std::exception&) {
        return 0;
    }
    // A text may refer back to its own composites: the cycles are broken when
    // the input is done with.
    struct TBreakCycles {
        TSLObject* Value;
        ~TBreakCycles() { SLBreakReferenceCycles(Value); }
    } breakCycles{obj.Get()};
    auto* dict = dynamic_cast<TSLDictionary*>(obj.Get());
    if (!dict) return 0;
    TCommandTable t(20);
    t.SetCatalogue(cat);
    try {
        t.LoadTableFromDict(*dict);
    } catch (const std::exception&) {
        return 0; // a value of the wrong kind
    }
    int entries = 0;
    for (int i = 1; i <= 20; ++i) {
        const TCommandTableEntry& e = t.GetCommandTableEntry(i);
        if (!e.FCmdExistingOnPC) continue;
        ++entries;
        const std::string img = e.DriveImage();
        if (img.size() != 64 || img.substr(0, 2) != "\x01\xA7") vo::fuzz::Fail("a bad drive image", text);
        bool warn = false;
        for (int p = 0; p < static_cast<int>(e.FMotionCmdParValueList.size()); ++p) (void)e.GetCmdParDesc(p, false, warn, 3);
    }
    TRef<TSLDictionary> saved = MakeRef<TSLDictionary>();
    t.SaveTableToDict(*saved);
    TCommandTable back(20);
    back.SetCatalogue(cat);
    back.LoadTableFromDict(*saved);
    for (int i = 1; i <= 20; ++i)
        if (back.GetCommandTableEntry(i).DriveImage() != t.GetCommandTableEntry(i).DriveImage() ||
            back.GetCommandTableEntry(i).FCmdExistingOnPC != t.GetCommandTableEntry(i).FCmdExistingOnPC)
            vo::fuzz::Fail("a saved table loads back differently", text);
    std::ostringstream out;
    t.WriteRawData(out);
    std::size_t lines = 0;
    for (char c : out.str()) lines += c == '\n';
    if (lines != static_cast<std::size_t>(24 * entries)) vo::fuzz::Fail("export lines per entry", text);
    return 0;
}
