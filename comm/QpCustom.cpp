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
    TOvraPattern::Put(Actor, TData{Request, {}, {}}, User);
}

void TCustomPattern::Put(TOvraActor& Actor, const MyAnsiString& Request, TAnswerDataSize AnswerSize, int32_t User) const {
    CheckShortString(ClassName(), "request", Request);
    TOvraPattern::Put(Actor, TData{Request, {}, AnswerSize}, User);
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

bool TCustomPattern::AnswerFits(const MyAnsiString& Request, const MyAnsiString& Answer) {
    // A block read sent as caller's bytes fits as the block pattern's does.
    const auto command = Request.empty() ? 0 : static_cast<uint8_t>(Request[0]);
    if ((command != 0x30 && command != 0x36) || Request.size() < 3)
        return true;
    return TGetBlockPattern::AnswerFits(Request, Answer);
}

} // namespace vo
