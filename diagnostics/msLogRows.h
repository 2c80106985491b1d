#pragma once
// What the message and error list windows show and write, free of any
// widget: the texts of a list row, the order of the rows by a column, the
// status text of the operating-hour counter, the words of a failed read, the
// text exports and the rows of the printout.
#include <span>
#include <vector>

#include "platform/AnsiString.h"

namespace vo {

struct TMessage;
struct TError;
class TMessagesService;
class TErrorsService;

using TLogRowTexts = std::vector<MyAnsiString>;

// Message: time (with " (" + calendar time + ")" when known), caption,
// source. Error: time, code ("00A3h"), caption, source.
TLogRowTexts MsgRowTexts(const TMessage& Msg);
TLogRowTexts ErrRowTexts(const TError& Err);

// The column headings of the lists.
TLogRowTexts MsgColumnCaptions();
TLogRowTexts ErrColumnCaptions();

// The sort state of a list: column 0, descending after creation, so that a
// fresh list shows the latest time first.
struct TLogSortState {
    int ColumnToSort = 0;
    bool Ascending = false;
    // A header click: the sort column toggles its direction, another column
    // becomes the sort column, ascending.
    void Click(int Column) noexcept;
    // Negative when A goes before B: the column's texts compared without
    // regard to case, swapped when descending. A missing cell is empty.
    int Compare(const TLogRowTexts& A, const TLogRowTexts& B) const noexcept;
};

// "Actual drive Time : " (messages) or "Actual Drive Time : " (errors)
// before the counter text; empty when the counter text is.
MyAnsiString OperatingHourStatus(const MyAnsiString& Counter, bool ErrorWindow);

// What a window says over its list when the last read of the log failed:
// "Reading the drive's message log failed: " (error log: "error log") and
// why; empty when nothing failed.
MyAnsiString LogReadFailureText(const MyAnsiString& Why, bool ErrorWindow);

// The text exports, lines ended by CR LF. Messages: one line per message in
// the service's order (oldest first), without the calendar time and without
// a heading. Errors: "@Event Time, @Error Code, @Error Message, @Source",
// then one line per error in the service's order (newest first). Entries
// are given in the service's order.
MyAnsiString MessagesExportText(std::span<const TMessage* const> Messages);
MyAnsiString ErrorsExportText(std::span<const TError* const> Errors);

// The printout's heading row and its entries, newest first.
TLogRowTexts MsgPrintHeading();
TLogRowTexts ErrPrintHeading();
std::vector<TLogRowTexts> MsgPrintRows(std::span<const TMessage* const> Messages);
std::vector<TLogRowTexts> ErrPrintRows(std::span<const TError* const> Errors);

// The entries of a service in its order.
std::vector<const TMessage*> EntriesOf(const TMessagesService& Service);
std::vector<const TError*> EntriesOf(const TErrorsService& Service);

} // namespace vo
