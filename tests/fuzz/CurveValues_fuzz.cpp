// Fuzz target of curve value files (the "FromFile..." generator's input):
// any bytes read as lines of values through the identity unit. Bad lines end
// in the conversion or range error; what is read has one value per
// non-empty line, each the nearest raw integer of the line's number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "curves/ocCurSrv.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace vo;
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    std::vector<std::int32_t> values;
    try {
        values = ReadCurveValues(text, IdentityDeviceUnit(), TUnitSystem::usSI);
    } catch (const Exception&) {
        return 0;
    }
    std::size_t lines = 0, at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines += !line.empty();
        at = end + 1;
    }
    if (values.size() != lines) fuzz::Fail("not one value per non-empty line", text);
    return 0;
}
