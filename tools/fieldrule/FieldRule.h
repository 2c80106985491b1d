// The field rule of the code base, read from a header's text: a type whose
// fields are public is a plain record, declared `struct`, all of whose data
// are those fields; a type holding live state is a `class`, whose data
// members are private or protected and are read and changed through members.
// So no `class` has a public `F` field, and no `struct` has a public `F`
// field beside a private or protected data member. Nor does such a type hand
// out one of its fields through a public member that returns a writable
// reference to it (`T& Name() { return FName; }`): that is the public field
// under another name. It offers a const getter, or a verb that says what the
// caller does.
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
    std::string FGetter; // the member returning a writable reference to the
        // field, or empty where the field itself is public
};

// Every public `F` field and every writable-reference getter of a field that
// breaks the rule, in text order of the type's close, then of the line.
std::vector<TFinding> CheckFieldRule(std::string_view HeaderText);

} // namespace fieldrule
