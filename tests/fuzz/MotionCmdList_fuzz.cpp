// Fuzz target of motion-command catalogues: any input is read as a
// catalogue file after a valid one. Bad lines end in the reader's errors;
// what was read keeps its rules: the category lists hold only commands of
// the catalogue (and the custom command), no command has more than six
// parameters, the header layout is one of the two versions, and packing
// any command's values stays inside the requested length.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "motion/ControlPanelMan.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace vo;

constexpr const char* Valid = "FileType;MotionCmdList\r\nFormatVersion;7\r\n\r\n"
                              "Category:A;CP;CT;Seq;M;S;N;P;S;U;O;T;D;M;K;Description:English\r\n"
                              "X;X;X;;1;1;One;Pos;P;5;2;SInt32;0;SCALED;;;;;;;;;;;;en\r\n";

bool Known(const TMotionCmdCatalogue& C, const TMotionCmd* M) {
    if (M == C.CustomMotionCmd()) return true;
    for (const auto& c : C.MotionCmdList())
        if (c.get() == M) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    const TMotionCmdUPIDLookup lookup = [](std::int32_t Upid) -> std::optional<MyAnsiString> {
        if (Upid == 1377) return MyAnsiString("0561h (MC Tree ID)");
        return std::nullopt;
    };
    TMotionCmdCatalogue cat;
    cat.AddCmdsFromText("valid.csv", Valid, lookup);
    try {
        cat.AddCmdsFromText("fuzz.csv", text, lookup);
    } catch (const std::exception&) {
        // The reader's own errors: what was read before stays.
    }
    cat.AddCustomCommand();
    cat.RemoveEmptyCategories();
    if (cat.ActualVersion() != 7 && cat.ActualVersion() != 8) vo::fuzz::Fail("a version without a layout", text);
    if (!cat.GetMotionCmdWithID(1, 1)) vo::fuzz::Fail("the first file's command is lost", text);
    for (int i = 0; i < cat.GetNoOfCPCategories(); ++i)
        for (const TMotionCmd* m : *cat.GetMotionCmdListOfCPCategory(i))
            if (!Known(cat, m) || m == cat.CustomMotionCmd()) vo::fuzz::Fail("a foreign command in a category", text);
    for (int i = 0; i < cat.GetNoOfCTCategories(); ++i)
        for (const TMotionCmd* m : *cat.GetMotionCmdListOfCTCategory(i))
            if (!Known(cat, m)) vo::fuzz::Fail("a foreign command in a table category", text);
    for (const auto& c : cat.MotionCmdList()) {
        if (c->ParCount() > 6) vo::fuzz::Fail("more than six parameters", text);
        TMotionCmdParValueList values;
        for (int i = 0; i < c->ParCount(); ++i) values.emplace_back(&c->Par(i), -1);
        if (TControlPanelManager::CreateMotionCmdParRawDataStr(values, 32).size() != 32)
            vo::fuzz::Fail("packing left its length", text);
        (void)cat.GetHeaderValStr(*c);
        (void)c->GetByteSize();
    }
    return 0;
}
