#pragma once
// What the server must know of a request beyond its bytes: which frame can be
// its answer (TAnswerRule, told by the telegram pattern that built it, and
// TAnswerFit, the request with the size of data its answer brings), and
// whether the drive may be given it again (RequestMayRepeat, by command).
#include "platform/AnsiString.h"

#include <cstdint>

namespace vo {

class TAnswerRule {
public:
    virtual ~TAnswerRule() = default;
    // Whether Answer (the request's echo, a status, data) can be the answer
    // to Request. The base takes every such frame.
    virtual bool AnswerFits(const MyAnsiString& Request, const MyAnsiString& Answer) const;
    // Whether a message of such records is a block transfer: it ends at its
    // first failed record.
    virtual bool BlockTransfer() const;
};

// The rule of requests of no known pattern: the base's.
const TAnswerRule& DefaultAnswerRule();

// Whether Request may reach the drive twice with the effect of once: a read,
// a login, or the write of a value (memory words, blocks and strings, and
// parameters by UPID with the sub-commands RAM and ROM, ROM only, RAM only).
// Commands, flash writes, masked writes and the instance and erase
// sub-commands may not. The one table of it.
bool RequestMayRepeat(const MyAnsiString& Request);

// The flags a request record may carry to the server after the size of its
// answer's data (a third parameter, the size then given as -1 -1 where not
// known): the write's value starts an action on the drive, so that the
// server never writes it again where a copied request may have undone it.
inline constexpr int32_t OvraRecordStartsAction = 1;

// Whether Request is a status read.
bool IsStatusRead(const MyAnsiString& Request);

// The data bytes after the status that a successful answer brings: Min to
// Max, -1 where not known.
struct TAnswerDataSize {
    int32_t Min = -1;
    int32_t Max = -1;
    bool Known() const { return Min >= 0 || Max >= 0; }
};

// What the answer to one request must be: its echo, then a status; with
// status 0 the data the request's pattern asks for (DataMin to DataMax bytes
// after the status, where the caller knows them: -1 for any). A refusal
// (another status) fits with whatever data it has; so does "wait longer".
struct TAnswerFit {
    MyAnsiString Request;
    const TAnswerRule* Rule = nullptr; // nullptr: the base's
    TAnswerDataSize Data;

    bool Fits(const MyAnsiString& Answer) const;
};

} // namespace vo
