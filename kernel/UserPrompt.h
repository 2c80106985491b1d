#pragma once
// Message boxes and confirmations for the user, without a GUI dependency.
//
// Model code asks the user through the program-wide TUserPrompt. The GUI
// installs its Qt implementation at start-up; headless runs and tests install
// their own (a scripted one answers from a list). Until something is
// installed, a fallback writes the text to the error stream and answers with
// the most cautious of the offered buttons (Cancel, No, Abort, ... before OK,
// Yes).
#include <functional>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <utility>

#include "platform/AnsiString.h"
#include "platform/Exception.h" // (ExplainedText: an error shown with its explanation)

namespace vo {

// Kind of message box (its icon and default caption).
enum class TMsgDlgType : std::uint8_t { mtWarning,
                                        mtError,
                                        mtInformation,
                                        mtConfirmation,
                                        mtCustom };

// Buttons of a message box.
enum class TMsgDlgBtn : std::uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

// A set of buttons.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> l) {
        for (auto b : l) Bits |= Bit(b);
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (Bits & Bit(b)) != 0; }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr TMsgDlgButtons& operator+=(TMsgDlgBtn b) {
        Bits |= Bit(b);
        return *this;
    }
    constexpr bool operator==(const TMsgDlgButtons&) const = default;

private:
    static constexpr std::uint32_t Bit(TMsgDlgBtn b) { return 1u << static_cast<unsigned>(b); }
    std::uint32_t Bits = 0;
};

// The button the user chose; mrNone when the box was closed otherwise.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// The modal result that stands for a button.
TModalResult ModalResultOf(TMsgDlgBtn b);

// The title of a box without a caption of its own: "Warning", "Error",
// "Information", "Confirm"; a custom box the program's name.
MyAnsiString PromptKindCaption(TMsgDlgType Kind);

struct TPromptRequest {
    MyAnsiString Text;
    MyAnsiString Caption; // empty: titled by its kind (PromptKindCaption)
    TMsgDlgType Kind = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons{TMsgDlgBtn::mbOK};
    // Asked through AskCautiously (Yes stops, erases or overwrites on a
    // drive). Every box takes its most cautious button on Return, set or
    // not; the flag tells a prompt that answers for the user which did.
    bool CautiousDefault = false;
};

// The most cautious of Buttons (Cancel, No, No to All, Abort, Close, OK,
// Ignore, Retry, Yes, ...): what a question takes when nobody can answer,
// and the default button of every box (Return takes it: the answer that
// keeps work and state). OK when Buttons is empty.
TMsgDlgBtn CautiousButton(TMsgDlgButtons Buttons);

class TUserPrompt {
public:
    virtual ~TUserPrompt() = default;
    // Shows the message box modally and returns the chosen button.
    virtual TModalResult Prompt(const TPromptRequest& Request) = 0;
    // Shows a message box with an OK button and returns at once: no other
    // part of the program runs before the caller goes on (the GUI shows the
    // box without a modal loop). Prompts that never run the event loop
    // answer it like Prompt.
    virtual void Notify(const TPromptRequest& Request) { (void)Prompt(Request); }
};

// The program-wide prompt; never nil (the fallback when none is installed).
TUserPrompt& UserPrompt();
// Whether the boxes go to stderr now (no prompt installed: a run without
// window), where a message names a drive as the other lines there do.
bool MessagesGoToStderr();
// Installs Prompt (nil restores the fallback) and returns the one before.
// The caller keeps ownership; uninstall it before it is destroyed.
TUserPrompt* SetUserPrompt(TUserPrompt* Prompt);

// Without a window, messages for the user go to stderr, one line each
// (WriteMessageLine writes Line and a line end). What scripts write goes to
// stdout and may leave its last line open for more; the ender set here ends
// such a line first, so that on a terminal every message begins a line of
// its own. Nil (the default) ends nothing.
void SetOpenLineEnder(std::function<void()> Ender);
void WriteMessageLine(const MyAnsiString& Line);

// Convenience calls.
TModalResult MessageDlg(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons);
// MessageDlg for a question whose Yes stops, erases or overwrites (CautiousDefault).
TModalResult AskCautiously(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons);
void ShowMessage(const MyAnsiString& Text); // information, OK
void ShowErrorMessage(const MyAnsiString& Text); // error, OK
// An error box that does not wait for the user (TUserPrompt::Notify).
void ShowErrorNotice(const MyAnsiString& Text);
// An error box, unless one with the same text is open already: false then.
// A failure of a handler that runs at every update pass comes again while
// the first box waits for its answer (the other tasks run on meanwhile),
// and would pile box on box.
bool ShowErrorOnce(const MyAnsiString& Text);

// The text shown for an exception that carries none of its own.
inline constexpr const char* UnexpectedErrorText = "An unexpected error occurred.";

// Runs Op and shows what it throws in an error box instead of letting it go
// on: the way every GUI event handler calls into the model, since no
// exception may leave an event handler. True when Op ended normally.
template <class TOp>
bool ShowingErrors(TOp&& Op) noexcept {
    try {
        try {
            std::forward<TOp>(Op)();
            return true;
        } catch (const std::exception& E) {
            ShowErrorMessage(*E.what() ? MyAnsiString(ExplainedText(E)) : MyAnsiString(UnexpectedErrorText));
        } catch (...) {
            ShowErrorMessage(UnexpectedErrorText);
        }
    } catch (...) {
        // The box itself failed: nothing more can be told.
    }
    return false;
}

// Installs a prompt for the lifetime of a scope (tests).
class TUserPromptScope {
public:
    explicit TUserPromptScope(TUserPrompt& p) : Prev(SetUserPrompt(&p)) {}
    ~TUserPromptScope() { SetUserPrompt(Prev); }
    TUserPromptScope(const TUserPromptScope&) = delete;
    TUserPromptScope& operator=(const TUserPromptScope&) = delete;

private:
    TUserPrompt* Prev;
};

} // namespace vo
