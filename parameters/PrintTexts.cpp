/*
 * Prepares text for printouts by doubling each backslash and by turning the current time into the
 * footer line.
 */
#include "parameters/PrintTexts.h"

#include "storagelib/SL20PrcFil.h"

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

MyAnsiString PrintFooterText() { return SLDateTimeText(SLNow()); }

} // namespace vo
