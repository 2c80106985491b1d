#pragma once
// The rules of the script windows that need no GUI: font style letters of
// the log window, the filter text of the file dialog and its form for the
// platform dialog, the border styles of script forms, the arrangement of the
// debugger's views, the script text it shows with the places of its marks,
// and the rows and state texts of the script task manager.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

namespace vo {

class TScriptTaskManager;

// Font styles as letters: "B" bold, "I" italic, "U" underline, "S" strike-out.
struct TStyleLetters {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    friend bool operator==(const TStyleLetters&, const TStyleLetters&) = default;
};
// The styles named in Text, any case, in any order; other characters count
// for nothing.
TStyleLetters ParseStyleLetters(const MyAnsiString& Text);
// The letters of the set styles in the order B, I, U, S ("BU").
MyAnsiString StyleLettersText(const TStyleLetters& Styles);

// The file dialog's filter with one more description and mask pair:
// "desc|mask", joined to what stands with "|".
MyAnsiString AddFilterPair(const MyAnsiString& Filter, const MyAnsiString& Description, const MyAnsiString& Mask);
// A filter "desc|mask|desc|mask" as the platform dialog's entries, each a
// description followed by its masks in parentheses (the masks' ";" become
// blanks); a description that already shows its masks stays as it is.
std::vector<MyAnsiString> FilterEntries(const MyAnsiString& Filter);

// Border styles of a script form ("SetBorderStyle", any case).
enum class TScriptFormBorder : uint8_t { sfbSizeable,
                                         sfbSingle,
                                         sfbDialog };
// The style a text names; false when it names none (nothing changes then).
bool ParseBorderStyle(const MyAnsiString& Text, TScriptFormBorder& Style);

// The place of one of the debugger's views or splitters in the views panel.
struct TDbgViewPlace {
    bool Visible = false;
    int Left = 0;
    int Width = 0;
    bool FillsRest = false; // aligned to the rest of the panel (the last view)
};
// Views (tags 0, 2, 4, 6, 8) and splitters (tags 1, 3, 5, 7) of a panel
// Width wide, side by side in menu order, for the checked views.
std::array<TDbgViewPlace, 9> TileDbgViews(const std::array<bool, 5>& Checked, int Width);

// A script's text as the debugger shows it, and the places of its marks in
// that text. The reader gives a token's position as its byte offset less
// every CR before it and its length in bytes of the file; the window shows
// the text without the CR of each CR LF, while a CR alone (or the first CR
// of CR CR LF) is a line break of its own and takes a place. Marks and the
// caret go through this map, so that a token is marked whole wherever its
// line ends come from. A letter code page 1252 lacks, kept in several bytes
// (platform/Cp1252.h), takes the one place the window gives it.
class TShownScript {
public:
    TShownScript() = default;
    explicit TShownScript(const MyAnsiString& Source);
    // The text shown: CR LF and a CR alone are one line feed each (its
    // places are those of ToQt of it).
    const MyAnsiString& Text() const noexcept { return FText; }
    // The part of Text() that a token (the reader's position and length)
    // covers: [Begin, End), clamped to the text.
    struct TRange {
        int32_t Begin = 0;
        int32_t End = 0;
    };
    TRange Range(int32_t Pos, int32_t Len) const;
    // The reader's position of a place in Text() (the caret's).
    int32_t ReaderPos(int32_t Shown) const;

private:
    MyAnsiString FText;
    std::vector<int32_t> FRawOfReader; // by reader position: the byte offset in the file (no CR)
    std::vector<int32_t> FShownOfRaw; // by byte offset (and the end): the place in FText
    std::vector<int32_t> FReaderOfShown; // by place in FText (and the end): the reader position
};

// The state of a script's context as the task manager shows it.
MyAnsiString ContextStateText(int State);

// One row of the task manager's list: the running tasks in the manager's
// order.
struct TScriptTaskRow {
    int32_t TaskID = 0;
    MyAnsiString Name; // the context's script name as a real path; "-- no context --" without one
    MyAnsiString State; // "-" without a context
};
std::vector<TScriptTaskRow> ScriptTaskRows(const TScriptTaskManager& Manager);

// The warning before a task is aborted.
inline constexpr const char* AbortTaskWarning =
    "WARNING: Terminating a script can cause undesired results including loss of data and program instability. "
    "Are you sure you want to terminate the script?";

} // namespace vo
