// The field rule of the code base, read from a header's text: a type whose
// fields are public is a plain record, declared `struct`, all of whose data
// are those fields; a type holding live state is a `class`, whose data
// members are private or protected and are read and changed through members.
// So no `class` has a public `F` field, and no `struct` has a public `F`
// field beside a private or protected data member.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fieldrule {

struct TFinding {
    std::string FType; // the type's name as declared
    std::string FField; // the public field
    int FLine = 0; // 1-based line of the field
    bool FInClass = false; // declared `class` (else a `struct` with private data)
};

// Every public `F` field of the text that breaks the rule, in text order.
std::vector<TFinding> CheckFieldRule(std::string_view HeaderText);

} // namespace fieldrule
