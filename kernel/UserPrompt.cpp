#include "kernel/UserPrompt.h"

#include "kernel/DriveQuestion.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vo {

TModalResult ModalResultOf(TMsgDlgBtn b) {
    switch (b) {
    case TMsgDlgBtn::mbYes: return mrYes;
    case TMsgDlgBtn::mbNo: return mrNo;
    case TMsgDlgBtn::mbOK: return mrOk;
    case TMsgDlgBtn::mbCancel: return mrCancel;
    case TMsgDlgBtn::mbAbort: return mrAbort;
    case TMsgDlgBtn::mbRetry: return mrRetry;
    case TMsgDlgBtn::mbIgnore: return mrIgnore;
    case TMsgDlgBtn::mbAll: return mrAll;
    case TMsgDlgBtn::mbNoToAll: return mrNoToAll;
    case TMsgDlgBtn::mbYesToAll: return mrYesToAll;
    case TMsgDlgBtn::mbHelp: return mrHelp;
    case TMsgDlgBtn::mbClose: return mrClose;
    }
    return mrNone;
}

TMsgDlgBtn CautiousButton(TMsgDlgButtons Buttons) {
    static constexpr TMsgDlgBtn Order[] = {
        TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbAbort,
        TMsgDlgBtn::mbClose, TMsgDlgBtn::mbOK, TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbRetry,
        TMsgDlgBtn::mbYes, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbAll, TMsgDlgBtn::mbHelp};
    for (auto b : Order)
        if (Buttons.Contains(b)) return b;
    return TMsgDlgBtn::mbOK;
}

namespace {

const char* KindText(TMsgDlgType k) {
    switch (k) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    case TMsgDlgType::mtCustom: break;
    }
    return "Message";
}

// The tag of a box written to stderr: a box that offers a choice (two
// buttons or more, Help aside) asks the user, whatever its icon, and is a
// "[Confirm]"; one with a single button tells by its kind ("[Warning]",
// "[Error]", "[Information]").
const char* StderrTag(const TPromptRequest& r) {
    int choices = 0;
    for (int b = 0; b <= static_cast<int>(TMsgDlgBtn::mbClose); ++b)
        if (static_cast<TMsgDlgBtn>(b) != TMsgDlgBtn::mbHelp && r.Buttons.Contains(static_cast<TMsgDlgBtn>(b)))
            ++choices;
    return KindText(choices > 1 ? TMsgDlgType::mtConfirmation : r.Kind);
}

// Headless fallback: nobody can answer, so take the most cautious button.
class TFallbackPrompt final : public TUserPrompt {
public:
    TModalResult Prompt(const TPromptRequest& r) override {
        WriteMessageLine("[" + MyAnsiString(StderrTag(r)) + "] " + r.Text);
        return r.Buttons.Empty() ? mrNone : ModalResultOf(CautiousButton(r.Buttons));
    }
};

TFallbackPrompt Fallback;
std::atomic<TUserPrompt*> Installed{nullptr};

std::function<void()>& OpenLineEnder() {
    static std::function<void()> ender;
    return ender;
}

} // namespace

void SetOpenLineEnder(std::function<void()> Ender) {
    OpenLineEnder() = std::move(Ender);
}

void WriteMessageLine(const MyAnsiString& Line) {
    if (const std::function<void()>& ender = OpenLineEnder())
        ender();
    // The messages' own line breaks are CRs (or CR LF): on a terminal a bare
    // CR would write the next line over the start of this one.
    MyAnsiString text;
    text.reserve(Line.size());
    for (std::size_t i = 0; i < Line.size(); ++i) {
        if (Line[i] != '\r')
            text += Line[i];
        else if (i + 1 >= Line.size() || Line[i + 1] != '\n')
            text += '\n';
    }
    // The terminal reads UTF-8; the message is code page 1252.
    const std::string shown = Cp1252ToUtf8(text) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
}

MyAnsiString PromptKindCaption(TMsgDlgType Kind) {
    return Kind == TMsgDlgType::mtCustom ? MyAnsiString("Velkor-Ovra") : MyAnsiString(KindText(Kind));
}

TUserPrompt& UserPrompt() {
    TUserPrompt* p = Installed.load(std::memory_order_acquire);
    return p ? *p : Fallback;
}

bool MessagesGoToStderr() { return Installed.load(std::memory_order_acquire) == nullptr; }

TUserPrompt* SetUserPrompt(TUserPrompt* Prompt) {
    return Installed.exchange(Prompt, std::memory_order_acq_rel);
}

TModalResult MessageDlg(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons) {
    TPromptRequest r;
    r.Text = Text;
    r.Kind = Kind;
    r.Buttons = Buttons;
    return UserPrompt().Prompt(r);
}

TModalResult AskCautiously(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons) {
    TPromptRequest r;
    r.Text = Text;
    r.Kind = Kind;
    r.Buttons = Buttons;
    r.CautiousDefault = true;
    return UserPrompt().Prompt(r);
}

void ShowMessage(const MyAnsiString& Text) {
    MessageDlg(Text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
}

void ShowErrorMessage(const MyAnsiString& Text) {
    MessageDlg(Text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

bool ShowErrorOnce(const MyAnsiString& Text) {
    // The texts of the boxes open now (the GUI thread's alone).
    static std::set<MyAnsiString> open;
    if (!open.insert(Text).second)
        return false;
    struct TClosed {
        const MyAnsiString& Text;
        ~TClosed() { open.erase(Text); }
    } closed{Text};
    ShowErrorMessage(Text);
    return true;
}

namespace {

struct TNoticeBatchState {
    int Depth = 0;
    std::vector<MyAnsiString> Texts;
};
thread_local TNoticeBatchState GNoticeBatch;

} // namespace

TErrorNoticeBatch::TErrorNoticeBatch() { ++GNoticeBatch.Depth; }

TErrorNoticeBatch::~TErrorNoticeBatch() {
    if (--GNoticeBatch.Depth > 0)
        return;
    const std::vector<MyAnsiString> texts = std::move(GNoticeBatch.Texts);
    GNoticeBatch.Texts.clear();
    if (texts.empty())
        return;
    MyAnsiString all;
    for (const MyAnsiString& t : texts) {
        if (!all.empty())
            all += "\r";
        all += t;
    }
    try {
        ShowErrorNotice(all);
    } catch (...) {
        // A destructor: the box is lost rather than the unwinding.
    }
}

void ShowErrorNotice(const MyAnsiString& Text) {
    if (GNoticeBatch.Depth > 0) {
        if (std::find(GNoticeBatch.Texts.begin(), GNoticeBatch.Texts.end(), Text) == GNoticeBatch.Texts.end())
            GNoticeBatch.Texts.push_back(Text);
        return;
    }
    TPromptRequest r;
    r.Text = Text;
    r.Kind = TMsgDlgType::mtError;
    UserPrompt().Notify(r);
}

} // namespace vo
