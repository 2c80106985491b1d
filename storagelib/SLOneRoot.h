#pragma once
// The one-object rule of stored texts: a file (or a text read as one) holds
// one object, and after it only blanks and "%" comments may follow. A second
// object would be dropped without a word, so it is refused.
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

namespace vo {

class TSLLookaheadStream;
class TSLObject;
class TSLStreamDecoder;

// Reads the rest of S after the object; anything but blanks and comments
// raises ESLSyntaxError "[<file>, <line>] Syntax error: only one root object
// is allowed" (FileName without its folder in the brackets).
void SLRefuseMoreObjects(TSLLookaheadStream& S, const MyAnsiString& FileName);

// Reads the one object of S and refuses anything after it. An object refused
// that way is dropped with its reference cycles broken: one holding a pointer
// back to its own dictionary would otherwise never be freed.
TRef<TSLObject> SLReadRootObject(TSLStreamDecoder& Decoder, TSLLookaheadStream& S, const MyAnsiString& FileName,
                                 bool Debug);

} // namespace vo
