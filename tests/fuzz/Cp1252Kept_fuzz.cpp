// Fuzz target of code page 1252 with kept characters. Any bytes, read as a
// name on the disk or as UTF-8: the kept string gives the same bytes back
// for the file system (so two names never share a string), the same text
// for the window when they are UTF-8, and for a drive or a file's text what
// code page 1252 gives of them. Any bytes, read as code page 1252: shown and
// read back they are their kept form. A kept character's length stays
// inside the text, and a text equals itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Cp1252.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace vo;
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);

    const MyAnsiString kept = Utf8ToCp1252Kept(bytes);
    if (Cp1252ToFileName(kept) != bytes) fuzz::Fail("Cp1252ToFileName(Utf8ToCp1252Kept(x)) != x", bytes);
    if (WithoutKeptCharacters(kept) != Utf8ToCp1252(bytes))
        fuzz::Fail("WithoutKeptCharacters(Utf8ToCp1252Kept(x)) != Utf8ToCp1252(x)", bytes);
    if (Cp1252ToUtf8(kept) != bytes && Cp1252ToUtf8(kept).find("\xEF\xBF\xBD") == std::string::npos)
        fuzz::Fail("UTF-8 does not come back for the window", bytes);

    if (!HasKeptCharacters(bytes) && Utf8ToCp1252Kept(Cp1252ToUtf8(bytes)) != KeptFormOfBytes(bytes))
        fuzz::Fail("Utf8ToCp1252Kept(Cp1252ToUtf8(x)) != KeptFormOfBytes(x)", bytes);

    for (const std::string_view text : {std::string_view(kept), std::string_view(bytes)}) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (i + KeptCharacterLength(text, i) > text.size()) fuzz::Fail("a kept character past the end", bytes);
        if (!Cp1252SameText(text, text)) fuzz::Fail("a text differs from itself", bytes);
        (void)WithoutKeptCharacters(text);
    }
    return 0;
}
