/*
 * Turns plain values into what the script windows display, without touching a window itself. Most
 * functions work from their arguments alone and keep nothing between calls. TShownScript is the
 * exception: its constructor walks the script once and fills the shown text with three position
 * tables, which Range and ReaderPos then only look up, clamping what they are given.
 * ScriptTaskRows reads the live task manager and takes its state words from ContextStateText.
 */
#include "scripting/ScrGuiRules.h"

#include "platform/FileNames.h"

#include "kernel/AnsiText.h"
#include "platform/Cp1252.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Bas.h"

#include <algorithm>

namespace vo {

// Each letter is searched for anywhere in the text, so words work only by their letters:
// "underline" sets Underline and, through its "i", Italic as well.
TStyleLetters ParseStyleLetters(const MyAnsiString& Text) {
    const MyAnsiString upper = Cp1252UpperCase(Text);
    TStyleLetters s;
    s.Bold = upper.find('B') != MyAnsiString::npos;
    s.Italic = upper.find('I') != MyAnsiString::npos;
    s.Underline = upper.find('U') != MyAnsiString::npos;
    s.StrikeOut = upper.find('S') != MyAnsiString::npos;
    return s;
}

// ParseStyleLetters reads the result back to the same styles; no style set gives an empty text.
MyAnsiString StyleLettersText(const TStyleLetters& Styles) {
    MyAnsiString out;
    if (Styles.Bold) out += 'B';
    if (Styles.Italic) out += 'I';
    if (Styles.Underline) out += 'U';
    if (Styles.StrikeOut) out += 'S';
    return out;
}

// Neither Description nor Mask may contain a bar, because FilterEntries splits at each one and the
// later pairs would shift.
MyAnsiString AddFilterPair(const MyAnsiString& Filter, const MyAnsiString& Description, const MyAnsiString& Mask) {
    MyAnsiString out = Filter;
    if (!out.empty()) out += '|';
    return out + Description + "|" + Mask;
}

std::vector<MyAnsiString> FilterEntries(const MyAnsiString& Filter) {
    std::vector<MyAnsiString> parts;
    std::size_t start = 0;
    // Without this return the loop would yield one empty part and so an entry " (*)".
    if (Filter.empty()) return {};
    for (;;) {
        const std::size_t bar = Filter.find('|', start);
        parts.push_back(Filter.substr(start, bar == MyAnsiString::npos ? MyAnsiString::npos : bar - start));
        if (bar == MyAnsiString::npos) break;
        start = bar + 1;
    }
    std::vector<MyAnsiString> entries;
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        const MyAnsiString& description = parts[i];
        // A last description without a mask gets "*". The masks are a copy, so changing the
        // separators leaves parts alone: "Text|*.txt;*.csv" becomes "Text (*.txt *.csv)".
        MyAnsiString masks = i + 1 < parts.size() ? parts[i + 1] : MyAnsiString("*");
        for (char& c : masks)
            if (c == ';') c = ' ';
        if (description.find("(" + masks + ")") != MyAnsiString::npos)
            entries.push_back(description);
        else
            entries.push_back(description + " (" + masks + ")");
    }
    return entries;
}

// "SINGLE" and "DIALOG" are the only names known; sfbSizeable has none, so asking for it returns
// false and leaves Style as it was.
bool ParseBorderStyle(const MyAnsiString& Text, TScriptFormBorder& Style) {
    const MyAnsiString upper = Cp1252UpperCase(Text);
    if (upper == "SINGLE") {
        Style = TScriptFormBorder::sfbSingle;
        return true;
    }
    if (upper == "DIALOG") {
        Style = TScriptFormBorder::sfbDialog;
        return true;
    }
    return false;
}

std::array<TDbgViewPlace, 9> TileDbgViews(const std::array<bool, 5>& Checked, int Width) {
    std::array<TDbgViewPlace, 9> places{};
    int n = 0;
    for (bool c : Checked) n += c ? 1 : 0;
    // Nothing checked leaves all places invisible and keeps the division below from dividing by
    // zero.
    if (n == 0) return places;
    // Whole pixels only; the remainder falls to the last view through FillsRest. Width 100 with
    // three views gives part 33: views at 1, 34 and 67, each 30 wide, with splitters at 31 and 64.
    const int part = Width / n;
    int j = 0;
    for (int i = 0; i < 5; ++i) {
        if (!Checked[static_cast<std::size_t>(i)]) continue;
        const bool last = j == n - 1;
        // View i has tag 2i and the splitter to its right 2i + 1, while j counts only the checked
        // views and sets the position.
        TDbgViewPlace& view = places[static_cast<std::size_t>(2 * i)];
        view.Visible = true;
        view.Left = part * j + 1;
        view.Width = part - 3;
        view.FillsRest = last;
        // The last view has no splitter; this also keeps the index in range, as view 4 would ask
        // for place 9.
        if (n > 1 && !last) {
            TDbgViewPlace& splitter = places[static_cast<std::size_t>(2 * i + 1)];
            splitter.Visible = true;
            splitter.Left = part * (j + 1) - 2;
            splitter.Width = 3;
        }
        ++j;
    }
    return places;
}

// isWaitZero reads the same as isExecuting, so the text cannot be turned back into a state.
MyAnsiString ContextStateText(int State) {
    switch (State) {
    case isIdle: return "Idle";
    case isExecuting: return "Running";
    case isWaiting: return "Waiting";
    case isContinuing: return "Continuing";
    case isBreakpoint: return "Breakpoint";
    case isWaitZero: return "Running";
    case isFinished: return "Finished";
    default: return "Unknown";
    }
}

// For "A", CR, LF, "B" the shown text has 3 places; FShownOfRaw becomes 0, 1, 1, 2, 3,
// FRawOfReader 0, 2, 3, 4 and FReaderOfShown 0, 1, 2, 3.
TShownScript::TShownScript(const MyAnsiString& Source) {
    const auto n = static_cast<int32_t>(Source.size());
    FText.reserve(Source.size());
    FShownOfRaw.resize(static_cast<std::size_t>(n) + 1);
    int32_t crs = 0; // every CR so far (the reader counts them all)
    int32_t shown = 0; // the place in the window's text (UTF-16 units)
    for (int32_t b = 0; b < n;) {
        const char c = Source[static_cast<std::size_t>(b)];
        FShownOfRaw[static_cast<std::size_t>(b)] = shown;
        if (c == '\r') {
            ++crs;
            const bool crlf = b + 1 < n && Source[static_cast<std::size_t>(b) + 1] == '\n';
            if (!crlf) {
                FText += '\n'; // a line break of its own
                // crs already counts this CR, so 1 is added back: the break shares the reader
                // position of the byte that follows it.
                FReaderOfShown.push_back(b - crs + 1);
                ++shown;
            }
            ++b;
            continue;
        }
        // A letter code page 1252 lacks, kept in several bytes, is one
        // character in the window (two UTF-16 units beyond the first plane).
        if (const auto kept = static_cast<int32_t>(KeptCharacterLength(Source, static_cast<std::size_t>(b)))) {
            const int32_t units = kept > 4 ? 2 : 1;
            // The reader counts each of these bytes, so each gets its own reader position, but all
            // lead to the one shown place.
            for (int32_t k = 0; k < kept; ++k) {
                FShownOfRaw[static_cast<std::size_t>(b + k)] = shown;
                FRawOfReader.push_back(b + k);
            }
            FText.append(Source, static_cast<std::size_t>(b), static_cast<std::size_t>(kept));
            for (int32_t u = 0; u < units; ++u)
                FReaderOfShown.push_back(b - crs);
            shown += units;
            b += kept;
            continue;
        }
        FRawOfReader.push_back(b);
        FText += c;
        FReaderOfShown.push_back(b - crs);
        ++shown;
        ++b;
    }
    // The closing entries stand for the end of the text, so a token or caret there can be looked
    // up too.
    FShownOfRaw[static_cast<std::size_t>(n)] = shown;
    FRawOfReader.push_back(n);
    FReaderOfShown.push_back(n - crs);
}

TShownScript::TRange TShownScript::Range(int32_t Pos, int32_t Len) const {
    const auto last = static_cast<int32_t>(FRawOfReader.size()) - 1;
    const int32_t begin = FRawOfReader[static_cast<std::size_t>(std::clamp(Pos, 0, last))];
    // Len counts file bytes, CRs included, so it is added to the raw offset and not to the reader
    // position. The sum is 64 bits wide so that a huge Len is clamped instead of overflowing.
    const int64_t end = std::clamp<int64_t>(int64_t{begin} + std::max(Len, 0), begin, int64_t{FRawOfReader[static_cast<std::size_t>(last)]});
    return {FShownOfRaw[static_cast<std::size_t>(begin)], FShownOfRaw[static_cast<std::size_t>(end)]};
}

// A place before the text gives the first reader position, one behind it the end position.
int32_t TShownScript::ReaderPos(int32_t Shown) const {
    const auto last = static_cast<int32_t>(FReaderOfShown.size()) - 1;
    return FReaderOfShown[static_cast<std::size_t>(std::clamp(Shown, 0, last))];
}

std::vector<TScriptTaskRow> ScriptTaskRows(const TScriptTaskManager& Manager) {
    std::vector<TScriptTaskRow> rows;
    for (int32_t i = 0; i < Manager.GetCount(); ++i) {
        TScriptTask& task = Manager.GetTask(i);
        // Skipped tasks leave no gap, so a row's index is not the manager's index; TaskID ties the
        // row to its task.
        if (!task.GetRunning()) continue;
        TScriptTaskRow row;
        row.TaskID = task.GetTaskID();
        if (TSLContext* ctx = task.GetContext()) {
            row.Name = DisplayPath(ctx->ScriptName());
            row.State = ContextStateText(ctx->GetState());
        } else {
            row.Name = "-- no context --";
            row.State = "-";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace vo
