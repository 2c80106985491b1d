#include "parameters/PrintTexts.h"

#include <ctime>

namespace vo {

MyAnsiString PrintText(const MyAnsiString& S) {
    MyAnsiString r;
    r.reserve(S.size());
    for (char c : S) {
        if (c == '\\')
            r += '\\';
        r += c;
    }
    return r;
}

MyAnsiString PrintFooterText() {
    const std::time_t t = std::time(nullptr);
    char buf[32] = "";
    if (const std::tm* tm = std::localtime(&t))
        std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", tm);
    return buf;
}

} // namespace vo
