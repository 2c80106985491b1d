#include "tools/fieldrule/FieldRule.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <set>

namespace fieldrule {
namespace {

// The text with comments, string and character literals blanked out (line
// breaks kept, so that positions still give lines).
std::string Blank(std::string_view s) {
    std::string out(s);
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') out[i++] = ' ';
        } else if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            out[i++] = ' ';
            out[i++] = ' ';
            while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
                if (s[i] != '\n') out[i] = ' ';
                ++i;
            }
            for (int k = 0; k < 2 && i < n; ++k) out[i++] = ' ';
        } else if (s[i] == '"' || s[i] == '\'') {
            // A digit separator (1'000) is no literal.
            if (s[i] == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1]))) {
                ++i;
                continue;
            }
            const char q = s[i++];
            while (i < n && s[i] != q && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n) out[i++] = ' ';
                out[i++] = ' ';
            }
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// A statement with the arguments of templates taken out, so that
// `std::function<void()> FOnChange` reads as a field.
std::string WithoutTemplateArgs(const std::string& st) {
    std::string out;
    int depth = 0;
    for (char c : st) {
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

// A member function that may hand out a field: public, without parameters,
// returning a reference to a non-const type, and whose whole body is
// `return X;`. Whether X is a field of the type is known at the type's close.
struct TGetterCandidate {
    std::string Getter;
    std::string Returned;
    int Line = 0;
};

struct TScope {
    bool IsType = false;
    bool IsClass = false;
    bool Public = false;
    std::string Name;
    bool HasHiddenData = false;
    std::vector<TFinding> PublicFields;
    std::set<std::string> Fields; // data members held by value
    std::set<std::string> References; // reference members
    std::vector<TGetterCandidate> Getters;
    // A member function's body: where it opens, and the getter its
    // declaration names, if it returns a writable reference.
    bool IsBody = false;
    std::size_t BodyOpen = 0;
    std::string Getter;
    int GetterLine = 0;
};

// Statements at a type's scope that declare no field.
bool DeclaresNoField(const std::string& st) {
    static const std::regex lead(R"(^\s*(using|typedef|friend|static|enum|template|class|struct|union|virtual|explicit|operator)\b)");
    return std::regex_search(st, lead);
}

// The field a statement declares, if it is a data member.
std::optional<std::string> FieldOf(const std::string& statement) {
    const std::string st = WithoutTemplateArgs(statement);
    if (DeclaresNoField(st)) return std::nullopt;
    const auto eq = st.find('=');
    const std::string head = st.substr(0, eq);
    if (head.find('(') != std::string::npos) return std::nullopt;
    static const std::regex name(R"(\b([A-Za-z_]\w*)\s*(\[[^\]]*\]\s*)*(:\s*\d+\s*)?$)");
    std::smatch m;
    if (!std::regex_search(head, m, name)) return std::nullopt;
    return m[1].str();
}

bool IsFName(const std::string& name) {
    return name.size() > 1 && name[0] == 'F' && std::isupper(static_cast<unsigned char>(name[1]));
}

// The reference member a statement declares, if it declares one: what it
// refers to is not the object's own state.
std::optional<std::string> ReferenceOf(const std::string& statement) {
    const std::string st = WithoutTemplateArgs(statement);
    static const std::regex name(R"(\b([A-Za-z_]\w*)\s*(\[[^\]]*\]\s*)*$)");
    const std::string head = st.substr(0, st.find('='));
    if (head.find('(') != std::string::npos) return std::nullopt;
    std::smatch m;
    if (!std::regex_search(head, m, name)) return std::nullopt;
    const std::size_t last = head.find_last_not_of(" \t\n", static_cast<std::size_t>(m.position(1)) - (m.position(1) > 0 ? 1 : 0));
    if (m.position(1) == 0 || last == std::string::npos || head[last] != '&') return std::nullopt;
    return m[1].str();
}

// The name of a member function whose declaration (the text before its body)
// returns a reference to a non-const type and takes no parameters, if the
// declaration is one. `const T&`, `T const&` and `T&&` are no such return;
// nor is an override: what it returns is its interface's promise (the
// canvas a printer lends to the drawing), not a field the type shows.
std::optional<std::string> WritableReferenceGetter(const std::string& declaration) {
    const std::string st = WithoutTemplateArgs(declaration);
    static const std::regex shape(R"((?:^|[\s\]])((?:[A-Za-z_][\w:]*\s+)*[A-Za-z_][\w:]*)\s*&\s*([A-Za-z_]\w*)\s*\(\s*(?:void\s*)?\)\s*((?:const|noexcept|override|final|\s)*)$)");
    static const std::regex overrides(R"(\b(override|final)\b)");
    static const std::regex constWord(R"(\b(const|static)\b)");
    std::smatch m;
    if (!std::regex_search(st, m, shape)) return std::nullopt;
    const std::string type = m[1].str();
    if (std::regex_search(type, constWord)) return std::nullopt;
    if (const std::string tail = m[3].str(); std::regex_search(tail, overrides)) return std::nullopt;
    return m[2].str();
}

// The name a body returns, if the body is only `return X;` (also
// `return this->X;` and `return (X);`).
std::optional<std::string> ReturnedName(const std::string& body) {
    static const std::regex only(R"(^\s*return\s*\(?\s*(?:this\s*->\s*)?([A-Za-z_]\w*)\s*\)?\s*;\s*$)");
    std::smatch m;
    if (!std::regex_match(body, m, only)) return std::nullopt;
    return m[1].str();
}

} // namespace

std::vector<TFinding> CheckFieldRule(std::string_view HeaderText) {
    const std::string s = Blank(HeaderText);
    std::vector<TFinding> found;
    std::vector<TScope> stack;
    std::string statement;
    int line = 1;
    int statementLine = 1;
    static const std::regex typeHead(R"(\b(class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)?\s*(?:final\s*)?(?::[^{;]*)?$)");
    // Qt's `signals:` are public, its `slots` keep the access they follow.
    static const std::regex access(R"(\b(public|private|protected|signals|Q_SIGNALS)(\s+(slots|Q_SLOTS))?\s*$)");
    auto note = [&](TScope& scope, const std::string& field, int at) {
        scope.Fields.insert(field);
        if (scope.Public) {
            if (IsFName(field)) scope.PublicFields.push_back({scope.Name, field, at, scope.IsClass, {}});
        } else {
            scope.HasHiddenData = true;
        }
    };
    auto note_reference = [&](TScope& scope, const std::string& statement) {
        if (auto reference = ReferenceOf(statement)) scope.References.insert(*reference);
    };
    auto close = [&](TScope& scope) {
        if (!scope.IsType || scope.Name.empty()) return;
        if (!scope.IsClass && !scope.HasHiddenData) return;
        std::vector<TFinding> mine = scope.PublicFields;
        for (const auto& g : scope.Getters) {
            // A field of this type, or an `F` name it does not declare (a
            // base's field); never a reference member.
            const bool field = !scope.References.count(g.Returned) && (scope.Fields.count(g.Returned) || IsFName(g.Returned));
            if (field) mine.push_back({scope.Name, g.Returned, g.Line, scope.IsClass, g.Getter});
        }
        std::stable_sort(mine.begin(), mine.end(), [](const TFinding& a, const TFinding& b) { return a.FLine < b.FLine; });
        found.insert(found.end(), mine.begin(), mine.end());
    };
    // A statement's line is the line of its first visible character.
    auto begin = [&] {
        if (std::all_of(statement.begin(), statement.end(), [](char k) { return std::isspace(static_cast<unsigned char>(k)); }))
            statementLine = line;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n') ++line;
        if (c == '{') {
            std::smatch m;
            const std::string head = WithoutTemplateArgs(statement);
            TScope scope;
            if (std::regex_search(head, m, typeHead) && head.find("enum") == std::string::npos) {
                scope.IsType = true;
                scope.IsClass = m[1] == "class";
                scope.Public = !scope.IsClass;
                scope.Name = m[2].str();
            } else if (!stack.empty() && stack.back().IsType && head.find('(') == std::string::npos) {
                // A field with a brace initialiser: `int FCount{0};`.
                if (auto field = FieldOf(statement)) note(stack.back(), *field, statementLine);
            } else if (!stack.empty() && stack.back().IsType) {
                scope.IsBody = true;
                scope.BodyOpen = i + 1;
                if (stack.back().Public) {
                    if (auto getter = WritableReferenceGetter(statement)) {
                        scope.Getter = *getter;
                        scope.GetterLine = statementLine;
                    }
                }
            }
            stack.push_back(std::move(scope));
            statement.clear();
        } else if (c == '}') {
            if (!stack.empty()) {
                TScope& top = stack.back();
                close(top);
                if (top.IsBody && !top.Getter.empty() && stack.size() > 1) {
                    if (auto returned = ReturnedName(s.substr(top.BodyOpen, i - top.BodyOpen)))
                        stack[stack.size() - 2].Getters.push_back({top.Getter, *returned, top.GetterLine});
                }
                stack.pop_back();
            }
            statement.clear();
        } else if (c == ';') {
            if (!stack.empty() && stack.back().IsType) {
                if (auto field = FieldOf(statement)) note(stack.back(), *field, statementLine);
                note_reference(stack.back(), statement);
            }
            statement.clear();
        } else if (c == ':' && !stack.empty() && stack.back().IsType && !(i + 1 < s.size() && s[i + 1] == ':') && !(i > 0 && s[i - 1] == ':')) {
            std::smatch m;
            if (std::regex_search(statement, m, access)) {
                stack.back().Public = m[1] != "private" && m[1] != "protected";
                statement.clear();
                continue;
            }
            begin();
            statement += c;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) begin();
            statement += c;
        }
    }
    return found;
}

} // namespace fieldrule
