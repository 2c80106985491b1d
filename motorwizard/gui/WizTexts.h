#pragma once
// Texts of the motor wizard's forms: a language text by its key word (with
// a colon for a field's label), and the home modes' input labels with
// their design texts (the pages make them; the homing page's start words
// them anew).
#include "kernel/LanguageMan.h"
#include "kernel/gui/QtText.h"

#include <QString>

#include <utility>

namespace vo {

inline QString Lang(const char* KeyWord) { return ToQt(LangText(KeyWord)); }
inline QString LangColon(const char* KeyWord) { return ToQt(LangText(KeyWord) + ":"); }

// The input labels of the home modes with their design texts.
inline constexpr const std::pair<const char*, const char*> HomeInputLabels[] = {
    {"HomeMode3Label1", "X4.7"},
    {"HomeMode4Label1", "X4.7"},
    {"HomeMode5Label1", "X4.7"},
    {"HomeMode6Label1", "X4.8"},
    {"HomeMode6Label2", "X4.7"},
    {"HomeMode7Label1", "X4.7"},
    {"HomeMode7Label2", "X4.9"},
    {"HomeMode8Label1", "Z (X12)"},
    {"HomeMode9Label1", "Z (X12)"},
    {"HomeMode10Label1", "X4.8"},
    {"HomeMode10Label2", "Z (X12)"},
    {"HomeMode11Label1", "Z (X12)"},
    {"HomeMode11Label2", "X4.9"},
    {"HomeMode12Label1", "Z (X12)"},
    {"HomeMode13Label1", "Z (X12)"},
    {"HomeMode14Label1", "X4.8"},
    {"HomeMode15Label1", "X4.9"},
    {"HomeMode16Label1", "X4.7"},
};

} // namespace vo
