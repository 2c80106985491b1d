#include "kernel/HexBytes.h"

#include "platform/Exception.h"

#include <string>

namespace vo {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

} // namespace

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
        if (group.size() > 2 || HexDigit(group[0]) < 0 || (group.size() == 2 && HexDigit(group[1]) < 0))
            throw EConvertError("'" + group + "' is not a hexadecimal byte (00 to FF)");
        if (result.size() >= MaxBytes)
            throw EConvertError("more than " + std::to_string(MaxBytes) + " bytes");
        result.push_back(static_cast<char>(group.size() == 1 ? HexDigit(group[0])
                                                             : HexDigit(group[0]) * 16 + HexDigit(group[1])));
        at = end;
    }
    return result;
}

} // namespace vo
