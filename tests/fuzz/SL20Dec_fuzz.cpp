// Fuzz target of the text notation reader: any input is read (plain and with
// debug records; as code page 1252 and as the kept form of a UTF-8 script); a value it gives is written, read and written again, and
// both texts must be equal. The standard reader's inline path and a reader
// that takes every token through its scanners agree on every input. No
// crash, no leak, no hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Cp1252.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace vo;
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    // The reader's inline path gives what the scanners give, errors included.
    static TRef<TSLStreamDecoder> plain = fuzz::CreatePlainDecoder();
    fuzz::TObjectCountCheck counts;
    // The input as it stands (code page 1252), and as the text of a UTF-8
    // script in the kept form, whose strings keep their letters.
    const std::string kept = Utf8ToCp1252Kept(text);
    for (const bool keptText : {false, true}) {
        const std::string& input = keptText ? kept : text;
        for (const bool debug : {false, true}) {
            const std::string fast = fuzz::ReadOutcome(fuzz::Decoder(), input, debug, keptText);
            const std::string slow = fuzz::ReadOutcome(*plain, input, debug, keptText);
            if (fast != slow)
                fuzz::Fail("the inline path and the scanners disagree", input + "\n" + fast + "\n" + slow);
        }
        for (const bool debug : {false, true}) {
            TRef<TSLObject> value = fuzz::ReadTextOrNull(input, debug, keptText);
            if (!value)
                break;
            fuzz::CheckFixedPoint(value.Get());
            SLBreakReferenceCycles(value.Get());
        }
    }
    return 0;
}
