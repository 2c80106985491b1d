// Fuzz target of the motor wizard's picture lists: any text is read as a
// list. Every line that is neither empty, a comment nor a size line is one
// picture whose text is what follows its first ";"; the size stays positive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "motorwizard/WizDialogRules.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    const vo::TWizPictureList list = vo::TWizPictureList::FromText(text, 200, 60);
    if (list.Width() <= 0 || list.Height() <= 0)
        vo::fuzz::Fail("a picture list without a size", text);
    int pictures = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '%' || line.substr(0, 5) == "Size ")
            continue;
        const std::size_t semi = line.find(';');
        const std::string_view expected = semi == std::string_view::npos ? line : line.substr(semi + 1);
        if (list.Text(pictures) != expected)
            vo::fuzz::Fail("a picture's text differs from its line", text);
        ++pictures;
    }
    if (list.Count() != pictures || !list.Text(pictures).empty() || !list.Text(-1).empty())
        vo::fuzz::Fail("the picture count differs from the lines", text);
    return 0;
}
