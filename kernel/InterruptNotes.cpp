/*
 * Keeps a list of pointers to the living notes: the constructor adds the object, the destructor
 * removes it, and InterruptNotes asks each in turn. The list owns nothing, so a note's lifetime
 * alone decides whether it is heard.
 */
#include "kernel/InterruptNotes.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vo {

namespace {

std::vector<TInterruptNote*>& Notes() {
    static std::vector<TInterruptNote*> notes;
    return notes;
}

} // namespace

TInterruptNote::TInterruptNote(std::function<MyAnsiString()> Text) : FText(std::move(Text)) {
    Notes().push_back(this);
}

TInterruptNote::~TInterruptNote() { std::erase(Notes(), this); }

std::vector<MyAnsiString> InterruptNotes() {
    std::vector<MyAnsiString> out;
    for (TInterruptNote* n : Notes()) {
        try {
            // A note built with an empty function counts as silent; calling it would throw.
            if (MyAnsiString text = n->FText ? n->FText() : MyAnsiString(); !text.empty())
                out.push_back(std::move(text));
        } catch (const std::exception&) {
            // A note that cannot be worded says nothing.
        }
    }
    return out;
}

} // namespace vo
