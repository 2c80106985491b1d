#pragma once
// What the server must know of a request beyond its bytes, told by the
// telegram pattern that built it (TOvraPatternClass derives from this): which
// frame can be its answer, whether the drive may be given it again, and
// whether its answer can be told from every other request's.
#include "platform/AnsiString.h"

namespace vo {

class TAnswerRule {
public:
    virtual ~TAnswerRule() = default;
    // Whether Answer (the request's echo, a status, data) can be the answer
    // to Request. The base takes every such frame.
    virtual bool AnswerFits(const MyAnsiString& Request, const MyAnsiString& Answer) const;
    // Whether Request may reach the drive twice with the effect of once: a
    // read, or the write of a value. Commands and flash writes may not (the
    // base).
    virtual bool MayRepeat(const MyAnsiString& Request) const;
    // Whether a message of such records is a block transfer: it ends at its
    // first failed record.
    virtual bool BlockTransfer() const;
    // Whether Request is the barrier request (the status read): once its
    // answer is in, a drive that answers in order owes no earlier answer.
    virtual bool IsBarrier(const MyAnsiString& Request) const;
};

// The rule of requests of no known pattern: the base's.
const TAnswerRule& DefaultAnswerRule();

} // namespace vo
