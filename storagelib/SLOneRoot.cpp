/*
 * Decodes one object, then scans what is left of the same stream from the point where the decoder
 * stopped, discarding the object if the scan fails.
 */
#include "storagelib/SLOneRoot.h"

#include "platform/FileNames.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Scn.h"
#include "storagelib/SL20StStrm.h"

#include <cstdint>
#include <string>

namespace vo {

void SLRefuseMoreObjects(TSLLookaheadStream& S, const MyAnsiString& FileName) {
    for (;;) {
        SLSkipBlanks(S);
        if (S.IsEndOfStream()) return;
        if (S.ReadChar() != '%') break;
        // A comment ends at either CR or LF. For a CR LF pair this loop stops at the CR and leaves
        // the LF to the next round.
        while (!S.IsEndOfStream()) {
            const uint8_t c = S.ReadChar();
            if (c == 13 || c == 10) break;
        }
    }
    throw ESLSyntaxError("[" + NamePart(FileName) + ", " + std::to_string(S.Line()) +
                         "] Syntax error: only one root object is allowed");
}

TRef<TSLObject> SLReadRootObject(TSLStreamDecoder& Decoder, TSLLookaheadStream& S, const MyAnsiString& FileName,
                                 bool Debug) {
    TRef<TSLObject> value = Decoder.ReadSingleObjectRef(&S, Debug);
    try {
        SLRefuseMoreObjects(S, FileName);
    } catch (...) {
        SLBreakReferenceCycles(value.Get());
        throw;
    }
    return value;
}

} // namespace vo
