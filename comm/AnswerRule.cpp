#include "comm/AnswerRule.h"

namespace vo {

bool TAnswerRule::AnswerFits(const MyAnsiString&, const MyAnsiString&) const {
    return true;
}

bool TAnswerRule::BlockTransfer() const {
    return false;
}

const TAnswerRule& DefaultAnswerRule() {
    static const TAnswerRule rule;
    return rule;
}

bool RequestMayRepeat(const MyAnsiString& Request) {
    if (Request.empty())
        return false;
    switch (static_cast<uint8_t>(Request[0])) {
    case 0x01: // login: the drive logs in once more
    case 0x03: // status
    case 0x10: // memory word, read and write
    case 0x11:
    case 0x15: // parameters by UPID as a block, read and write
    case 0x16:
    case 0x25: // find info node
    case 0x26: // first empty flash address
    case 0x30: // memory block, read and write
    case 0x31:
    case 0x34: // memory string, read and write
    case 0x35:
    case 0x36: // flash block (read)
    case 0x88: return true; // parameter by UPID (and the instance's tree name)
    case 0x89: // parameter by UPID: values only, not the instance and erase commands
        return Request.size() >= 2 && static_cast<uint8_t>(Request[1]) <= 0x02;
    default: return false;
    }
}

bool IsStatusRead(const MyAnsiString& Request) {
    return !Request.empty() && static_cast<uint8_t>(Request[0]) == 0x03;
}

bool TAnswerFit::Fits(const MyAnsiString& Answer) const {
    if (Answer.size() < 2 || Request.empty() || Answer[0] != Request[0])
        return false;
    if (static_cast<uint8_t>(Answer[1]) != 0)
        return true; // a refusal, or "wait longer"
    const auto data = static_cast<int64_t>(Answer.size()) - 2;
    if ((Data.Min >= 0 && data < Data.Min) || (Data.Max >= 0 && data > Data.Max))
        return false;
    return (Rule ? *Rule : DefaultAnswerRule()).AnswerFits(Request, Answer);
}

} // namespace vo
