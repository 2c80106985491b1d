#include "comm/QpCustom.h"

#include "comm/QpGetBlk.h"
#include "comm/QpGetStat.h"

namespace vo {

TOvraPatternClass& TCustomPattern::Class() {
    static TQpPatternClass<TCustomPattern> cls("TCustomPattern");
    return cls;
}

void TCustomPattern::Put(TOvraActor& Actor, const MyAnsiString& Request, int32_t User) const {
    CheckShortString(ClassName(), "request", Request);
    TOvraPattern::Put(Actor, TData{Request, {}}, User);
}

void TCustomPattern::Encode(const TData& Data, const TOvraLoginFacts&, MyAnsiString& Frame) {
    Frame += Data.Request;
}

void TCustomPattern::Decode(const MyAnsiString& Frame, const TOvraLoginFacts&, uint8_t& Result, TData& Data) {
    int i = 0;
    const uint8_t res = FrmGetResult(Frame, i);
    if ((res & 0x80) == 0 || res == 0xA4)
        Data.Response = Frame.substr(static_cast<size_t>(i) - 1);
    Result = res;
}

bool TCustomPattern::MayRepeat(const MyAnsiString& Request) {
    if (Request.empty())
        return false;
    switch (static_cast<uint8_t>(Request[0])) {
    case 0x03: // status
    case 0x10: // memory word
    case 0x11:
    case 0x15: // parameters by UPID, as a block
    case 0x16:
    case 0x25: // find info node
    case 0x26: // first empty address
    case 0x30: // memory block
    case 0x31:
    case 0x34: // memory string
    case 0x35:
    case 0x36: // flash block (read)
    case 0x88: // parameter by UPID
    case 0x89: return true;
    default: return false;
    }
}

bool TCustomPattern::AnswerFits(const MyAnsiString& Request, const MyAnsiString& Answer) {
    // A block read sent as caller's bytes fits as the block pattern's does.
    const auto command = Request.empty() ? 0 : static_cast<uint8_t>(Request[0]);
    if ((command != 0x30 && command != 0x36) || Request.size() < 3)
        return true;
    return TGetBlockPattern::AnswerFits(Request, Answer);
}

bool TCustomPattern::IsBarrier(const MyAnsiString& Request) {
    return Request == TGetStatusPattern::BarrierFrame();
}

} // namespace vo
