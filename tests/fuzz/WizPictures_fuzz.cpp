// Fuzz target of the motor wizard's picture lists: any text is read as a
// list. Every line that is neither empty, a comment nor a size line is one
// picture "index;drawing;text": its drawing is what stands between the first
// and the second ";", its text what follows the second; the size stays
// positive.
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
        std::string_view rest;
        if (const std::size_t semi = line.find(';'); semi != std::string_view::npos)
            rest = line.substr(semi + 1);
        const std::size_t second = rest.find(';');
        const std::string_view drawing = rest.substr(0, second);
        const std::string_view expected = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
        if (list.Drawing(pictures) != drawing)
            vo::fuzz::Fail("a picture's drawing differs from its line", text);
        if (list.Text(pictures) != expected)
            vo::fuzz::Fail("a picture's text differs from its line", text);
        ++pictures;
    }
    if (list.Count() != pictures || !list.Text(pictures).empty() || !list.Text(-1).empty())
        vo::fuzz::Fail("the picture count differs from the lines", text);
    return 0;
}
