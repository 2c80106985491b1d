/*
 * Writes numbers and bytes as upper-case hexadecimal text and reads typed byte groups back. The
 * two writers take their digits from HexFigures, the reader gets digit values from HexDigitValue
 * and raises on the first group it cannot accept. No state is kept between calls.
 */
#include "kernel/HexBytes.h"

#include "platform/Exception.h"

#include <string>

namespace vo {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

} // namespace

MyAnsiString HexText(std::uint64_t Value, int Digits) {
    // Sixteen digits hold any 64-bit value. They are filled from the end backwards, and the
    // do-while gives 0 its one digit.
    char buf[16];
    std::size_t n = 0;
    do {
        buf[sizeof buf - ++n] = HexFigures[Value & 0x0F];
        Value >>= 4;
    } while (Value != 0);
    MyAnsiString r;
    if (Digits > static_cast<int>(n)) r.assign(static_cast<std::size_t>(Digits) - n, '0');
    r.append(buf + sizeof buf - n, n);
    return r;
}

MyAnsiString HexOfBytes(std::string_view Bytes, std::string_view After) {
    MyAnsiString r;
    r.reserve(Bytes.size() * (2 + After.size()));
    for (const char c : Bytes) {
        // Through unsigned char, so that a byte such as A5 cannot become a negative index where
        // char is signed.
        const auto b = static_cast<unsigned char>(c);
        r += HexFigures[b >> 4];
        r += HexFigures[b & 0x0F];
        r += After;
    }
    return r;
}

MyAnsiString HexBytesOf(const MyAnsiString& S, std::size_t MaxBytes) {
    MyAnsiString result;
    std::size_t at = 0;
    while (at < S.size()) {
        if (IsSeparator(S[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < S.size() && !IsSeparator(S[end])) ++end;
        const MyAnsiString group = S.substr(at, end - at);
        // The group has at least one character, since at stands on a non-separator here, so
        // group[0] is valid.
        if (group.size() > 2 || HexDigitValue(group[0]) < 0 || (group.size() == 2 && HexDigitValue(group[1]) < 0))
            throw EConvertError("'" + group + "' is not a hexadecimal byte (00 to FF)");
        if (result.size() >= MaxBytes)
            throw EConvertError("more than " + std::to_string(MaxBytes) + " bytes");
        result.push_back(static_cast<char>(group.size() == 1 ? HexDigitValue(group[0])
                                                             : HexDigitValue(group[0]) * 16 + HexDigitValue(group[1])));
        at = end;
    }
    return result;
}

} // namespace vo
