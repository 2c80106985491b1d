// Fuzz target of code page 1252 with kept characters: any bytes turn into
// UTF-8 and back into themselves; UTF-8 turns into code page 1252 and back
// into itself (unless it holds U+0081 right before a kept character); what a
// file of code page 1252 gets of a text holds no kept character; a kept
// character's length stays inside the text; a text equals itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Cp1252.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace vo;
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);

    const std::string utf8 = Cp1252ToUtf8(bytes);
    if (Utf8ToCp1252Kept(utf8) != bytes) fuzz::Fail("Utf8ToCp1252Kept(Cp1252ToUtf8(x)) != x", bytes);

    const MyAnsiString kept = Utf8ToCp1252Kept(bytes);
    if (bytes.find('\0') == std::string::npos && bytes.find("\xC2\x81") == std::string::npos) {
        const MyAnsiString probe = Utf8ToCp1252Kept(bytes, '\0'); // '\0' where it is no UTF-8
        if (probe.find('\0') == std::string::npos && Cp1252ToUtf8(probe) != bytes)
            fuzz::Fail("Cp1252ToUtf8(Utf8ToCp1252Kept(x)) != x for UTF-8", bytes);
    }

    const MyAnsiString plain = WithoutKeptCharacters(kept);
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (KeptCharacterLength(plain, i) != 0) fuzz::Fail("a kept character left for a file", bytes);
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (i + KeptCharacterLength(kept, i) > kept.size()) fuzz::Fail("a kept character past the end", bytes);

    if (!Cp1252SameText(bytes, bytes) || !Cp1252SameText(kept, kept)) fuzz::Fail("a text differs from itself", bytes);
    return 0;
}
