#pragma once
// The one-object rule of stored texts: a file (or a text read as one) holds
// one object, and after it only blanks and "%" comments may follow. A second
// object would be dropped without a word, so it is refused.
#include "platform/AnsiString.h"

namespace vo {

class TSLLookaheadStream;

// Reads the rest of S after the object; anything but blanks and comments
// raises ESLSyntaxError "[<file>, <line>] Syntax error: only one root object
// is allowed" (FileName without its folder in the brackets).
void SLRefuseMoreObjects(TSLLookaheadStream& S, const MyAnsiString& FileName);

} // namespace vo
