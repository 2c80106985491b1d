/*
 * Keeps one pointer for each login dialog and answers with a built-in stand-by object while that
 * pointer is null. The setters swap the pointer and return the former one, so a caller can put its
 * own object in for a while and then restore what was there.
 */
#include "kernel/LoginPrompts.h"

#include "kernel/UserPrompt.h"

namespace vo {

namespace {

class TNoLoginInfo final : public TLoginInfoWindow {
public:
    void AddString(const MyAnsiString&) override {}
    void SetLastLine(const MyAnsiString&) override {}
};

// Nobody to answer (no window): the question goes to stderr and is answered
// with its second button.
class TCautiousQuestion final : public TLoginQuestionPrompt {
public:
    // YesVisible and NoCaption play no part here: the result is mrNo even for a notice with a
    // single button.
    TModalResult Ask(const TLoginQuestion& Q) override {
        WriteMessageLine("[Confirm] " + Q.Message);
        if (!Q.Details.empty())
            WriteMessageLine(Q.Details);
        return mrNo;
    }
};

TNoLoginInfo NoLoginInfo;
TCautiousQuestion CautiousQuestion;
TLoginInfoWindow* InfoWindow = nullptr;
TLoginQuestionPrompt* QuestionPrompt = nullptr;

} // namespace

TLoginInfoWindow& LoginInfoWindow() {
    return InfoWindow ? *InfoWindow : NoLoginInfo;
}

TLoginQuestionPrompt& LoginQuestionPrompt() {
    return QuestionPrompt ? *QuestionPrompt : CautiousQuestion;
}

TLoginInfoWindow* SetLoginInfoWindow(TLoginInfoWindow* Window) {
    TLoginInfoWindow* prev = InfoWindow;
    InfoWindow = Window;
    return prev;
}

TLoginQuestionPrompt* SetLoginQuestionPrompt(TLoginQuestionPrompt* Prompt) {
    TLoginQuestionPrompt* prev = QuestionPrompt;
    QuestionPrompt = Prompt;
    return prev;
}

} // namespace vo
