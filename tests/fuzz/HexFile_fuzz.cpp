// Fuzz target of the Intel HEX reader: any bytes end in an end record or a
// format error within as many records as there are bytes, never read past
// the input, and data records hold at most 255 bytes.
#include "shell/HexFile.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using vo::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    vo::THexReader r(std::string(reinterpret_cast<const char*>(Data), Size));
    for (std::size_t n = 0;; ++n) {
        if (n > Size + 1)
            Fail("more records than bytes");
        const vo::THexResult res = r.Next();
        if (r.Count() > r.Size())
            Fail("read past the input");
        if (res == vo::hrData && r.Buffer().size() > 255)
            Fail("a data record above 255 bytes");
        if (res == vo::hrEnd || res == vo::hrFormatError)
            break;
    }
    return 0;
}
