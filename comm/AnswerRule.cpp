#include "comm/AnswerRule.h"

namespace vo {

bool TAnswerRule::AnswerFits(const MyAnsiString&, const MyAnsiString&) const {
    return true;
}

bool TAnswerRule::MayRepeat(const MyAnsiString&) const {
    return false;
}

bool TAnswerRule::BlockTransfer() const {
    return false;
}

bool TAnswerRule::IsBarrier(const MyAnsiString&) const {
    return false;
}

const TAnswerRule& DefaultAnswerRule() {
    static const TAnswerRule rule;
    return rule;
}

} // namespace vo
