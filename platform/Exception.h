#pragma once
// The program's general exception class. Errors inside the system are raised as
// this class (or a class derived from it) with a message that starts with the
// raising class's name, a point, the operation and a colon.
//
// The message is the error's fixed text: scripts catch it and compare it, so
// it stays as it is. What a user needs beyond it (the word that failed, the
// kind of value met, the file and the system's reason) travels beside it as
// the explanation, which the places a user reads (report lines, stderr, log
// lines, boxes) print after the message: `ExplainedText`.
#include <memory>
#include <stdexcept>
#include <string>

namespace vo {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
    Exception(const std::string& msg, const std::string& explanation) : std::runtime_error(msg) {
        SetExplanation(explanation);
    }

    // The words beside the message; "" when the message says it all.
    const std::string& Explanation() const noexcept {
        static const std::string none;
        return FExplanation ? *FExplanation : none;
    }
    void SetExplanation(const std::string& Text) {
        FExplanation = Text.empty() ? nullptr : std::make_shared<const std::string>(Text);
    }

private:
    // (Shared, so that copying the exception cannot fail.)
    std::shared_ptr<const std::string> FExplanation;
};

// A message with its explanation beside it, as the user reads it:
// "Invalid class typecast (add: the top operand is a string, where an
// integer or a real is needed)"; the message alone without one.
inline std::string ExplainedText(const std::string& Message, const std::string& Explanation) {
    if (Explanation.empty()) return Message;
    return Message + " (" + Explanation + ")";
}
// The explanation of any exception: a vo::Exception's, else "".
inline std::string ExplanationOf(const std::exception& E) {
    const auto* e = dynamic_cast<const Exception*>(&E);
    return e ? e->Explanation() : std::string();
}
// The same for any exception: a vo::Exception's explanation, else nothing.
inline std::string ExplainedText(const std::exception& E) {
    if (const auto* e = dynamic_cast<const Exception*>(&E)) return ExplainedText(e->what(), e->Explanation());
    return E.what();
}

// A text is not a valid number, or a number does not fit its target
// ("'%s' is not a valid integer value").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A value is not of the class an operation requires ("Invalid class typecast").
class EInvalidCast : public Exception {
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
    using Exception::Exception;
};

// An abstract operation was called.
class EAbstractError : public Exception {
public:
    EAbstractError() : Exception("Abstract Error") {}
};

} // namespace vo
