#pragma once
// What work under way says when the program is ended from outside (Ctrl+C,
// a kill): work that would leave a drive half done (a firmware load) keeps
// a note for as long as it runs; the program's end asks each note for its
// sentence (what was done so far, the state the drive is left in) and
// writes them before it ends. GUI thread only.
#include "platform/AnsiString.h"

#include <functional>
#include <vector>

namespace vo {

class TInterruptNote {
public:
    // Text: the sentence as it stands when asked ("" says nothing).
    explicit TInterruptNote(std::function<MyAnsiString()> Text);
    ~TInterruptNote();
    TInterruptNote(const TInterruptNote&) = delete;
    TInterruptNote& operator=(const TInterruptNote&) = delete;

private:
    std::function<MyAnsiString()> FText;
    friend std::vector<MyAnsiString> InterruptNotes();
};

// The sentences of the notes kept now, oldest first, empty ones left out.
std::vector<MyAnsiString> InterruptNotes();

} // namespace vo
