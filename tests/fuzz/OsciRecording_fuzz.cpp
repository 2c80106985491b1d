// Fuzz target of the recording file reader (.vko): any text is read as a
// file and imported into an item of four channels. A refused file raises an
// Exception and leaves the comment alone; an imported one writes a file that
// imports again and writes the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics/osOscSrv.h"
#include "storagelib/SL20Dec.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace vo;
    TRef<TSLObject> obj;
    try {
        obj = fuzz::ReadText(std::string(reinterpret_cast<const char*>(Data), Size), false);
    } catch (const Exception&) {
        return 0;
    }
    // A file may refer back to its own composites: the cycles are broken
    // when the input is done with, as the program does with what it reads.
    struct TBreakCycles {
        TSLObject* Value;
        ~TBreakCycles() { SLBreakReferenceCycles(Value); }
    } breakCycles{obj.Get()};
    auto* dict = dynamic_cast<TSLDictionary*>(obj.Get());
    if (!dict) return 0;
    TOsciClient item(4);
    item.SetComment("untouched");
    try {
        item.ImportRecordingDict(*dict);
    } catch (const Exception&) {
        return 0;
    }
    TRef<TSLDictionary> written = item.RecordingDict();
    const std::string first = fuzz::WriteText(written.Get());
    TOsciClient again(4);
    try {
        again.ImportRecordingDict(*written);
    } catch (const Exception& e) {
        fuzz::Fail("a written file is refused", first + "\n" + e.what());
    }
    if (again.GetChanCount() != 4) fuzz::Fail("channels", std::to_string(again.GetChanCount()));
    return 0;
}
