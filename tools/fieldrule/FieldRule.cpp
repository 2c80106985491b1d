#include "tools/fieldrule/FieldRule.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>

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

struct TScope {
    bool IsType = false;
    bool IsClass = false;
    bool Public = false;
    std::string Name;
    bool HasHiddenData = false;
    std::vector<TFinding> PublicFields;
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
        if (scope.Public) {
            if (IsFName(field)) scope.PublicFields.push_back({scope.Name, field, at, scope.IsClass});
        } else {
            scope.HasHiddenData = true;
        }
    };
    auto close = [&](TScope& scope) {
        if (!scope.IsType || scope.Name.empty()) return;
        if (scope.IsClass || scope.HasHiddenData) found.insert(found.end(), scope.PublicFields.begin(), scope.PublicFields.end());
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
            }
            stack.push_back(std::move(scope));
            statement.clear();
        } else if (c == '}') {
            if (!stack.empty()) {
                close(stack.back());
                stack.pop_back();
            }
            statement.clear();
        } else if (c == ';') {
            if (!stack.empty() && stack.back().IsType) {
                if (auto field = FieldOf(statement)) note(stack.back(), *field, statementLine);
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
