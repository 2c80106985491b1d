/*
 * Turns log entries into the texts of list rows, exports and printouts, and keeps the sort rule of
 * the lists. The row builders serve both the list and the print functions, so a printed entry
 * reads like a listed one. The functions hold no state; a list's column and direction live in its
 * TLogSortState.
 */
#include "diagnostics/msLogRows.h"

#include "diagnostics/erErrSrv.h"
#include "diagnostics/msMsgSrv.h"
#include "kernel/AnsiText.h"

namespace vo {

TLogRowTexts MsgRowTexts(const TMessage& Msg) {
    MyAnsiString time = Msg.FMsgTime;
    if (!Msg.FMsgRealTime.empty()) time += " (" + Msg.FMsgRealTime + ")";
    return {time, Msg.FMsgCaption, Msg.FSourceCaption};
}

TLogRowTexts ErrRowTexts(const TError& Err) {
    return {Err.FErrTime, TError::CodeText(Err.FErrorCode), Err.FErrCaption, Err.FSourceCaption};
}

TLogRowTexts MsgColumnCaptions() { return {"Event Time", "Message", "Source"}; }
TLogRowTexts ErrColumnCaptions() { return {"Event Time", "Error Code", "Error Message", "Source"}; }

// From the initial state, column 0 descending, a click on column 0 gives ascending, and a
// following click on column 2 gives column 2 ascending.
void TLogSortState::Click(int Column) noexcept {
    if (Column == ColumnToSort) {
        Ascending = !Ascending;
    } else {
        ColumnToSort = Column;
        Ascending = true;
    }
}

int TLogSortState::Compare(const TLogRowTexts& A, const TLogRowTexts& B) const noexcept {
    // The view points into the row and costs no copy. Column 3 exists in an error row but not in a
    // message row of three cells, where it compares as empty text.
    const auto cell = [this](const TLogRowTexts& R) -> std::string_view {
        const auto i = static_cast<std::size_t>(ColumnToSort);
        return ColumnToSort >= 0 && i < R.size() ? std::string_view(R[i]) : std::string_view();
    };
    // Descending swaps the operands, so equal cells give 0 in both directions. Times are compared
    // as text too.
    return Ascending ? ansi::CompareText(cell(A), cell(B)) : ansi::CompareText(cell(B), cell(A));
}

MyAnsiString OperatingHourStatus(const MyAnsiString& Counter, bool ErrorWindow) {
    if (Counter.empty()) return {};
    return (ErrorWindow ? "Actual Drive Time : " : "Actual drive Time : ") + Counter;
}

MyAnsiString LogReadFailureText(const MyAnsiString& Why, bool ErrorWindow) {
    if (Why.empty()) return {};
    return MyAnsiString(ErrorWindow ? "Reading the drive's error log failed: " : "Reading the drive's message log failed: ") +
        Why;
}

MyAnsiString MessagesExportText(std::span<const TMessage* const> Messages) {
    MyAnsiString r;
    for (const TMessage* p : Messages) {
        const TMessage& m = *p;
        r += m.FMsgTime + ", " + m.FSourceCaption + ", " + m.FMsgCaption + "\r\n";
    }
    return r;
}

MyAnsiString ErrorsExportText(std::span<const TError* const> Errors) {
    MyAnsiString r = "@Event Time, @Error Code, @Error Message, @Source\r\n";
    for (const TError* p : Errors) {
        const TError& e = *p;
        r += e.FErrTime + ", " + TError::CodeText(e.FErrorCode) + ", " + e.FErrCaption + ", " + e.FSourceCaption +
            "\r\n";
    }
    return r;
}

TLogRowTexts MsgPrintHeading() { return {"Event Time", "Message Caption", "Message Source"}; }
TLogRowTexts ErrPrintHeading() { return {"Event Time", "Error Code", "Error Message", "Error Source"}; }

std::vector<TLogRowTexts> MsgPrintRows(std::span<const TMessage* const> Messages) {
    std::vector<TLogRowTexts> r;
    // Messages come oldest first, so they are walked backwards to print the newest first; errors
    // already come newest first and keep their order.
    for (auto it = Messages.rbegin(); it != Messages.rend(); ++it) r.push_back(MsgRowTexts(**it));
    return r;
}

std::vector<TLogRowTexts> ErrPrintRows(std::span<const TError* const> Errors) {
    std::vector<TLogRowTexts> r;
    for (const TError* e : Errors) r.push_back(ErrRowTexts(*e));
    return r;
}

std::vector<const TMessage*> EntriesOf(const TMessagesService& Service) {
    std::vector<const TMessage*> r;
    // The pointers refer to the service's own entries and hold only as long as the service keeps
    // those in place.
    for (int i = 0; i < Service.MsgCount(); ++i) r.push_back(&Service.MsgAtIndex(i));
    return r;
}

std::vector<const TError*> EntriesOf(const TErrorsService& Service) {
    std::vector<const TError*> r;
    for (int i = 0; i < Service.ErrCount(); ++i) r.push_back(&Service.ErrAtIndex(i));
    return r;
}

} // namespace vo
