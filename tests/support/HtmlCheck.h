#pragma once
// HtmlProblems: what makes an HTML text we write ill-formed, without an
// outside validator: a character reference without its ';' or an '&' that
// starts none, an end tag that closes nothing open or closes out of order, an
// element left open at the end. Void elements (meta, br, hr, img, input,
// link) have no end tag, and a paragraph's end tag may be left out; comments
// and declarations are skipped. Each problem names its line.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace vo::test {

inline std::vector<std::string> HtmlProblems(std::string_view Text) {
    std::vector<std::string> problems;
    struct TOpen {
        std::string Name;
        int Line;
    };
    std::vector<TOpen> open;
    int line = 1;
    auto lower = [](std::string_view S) {
        std::string r(S);
        for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return r;
    };
    auto at = [&](int L) { return "line " + std::to_string(L) + ": "; };
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '&') {
            std::size_t j = i + 1;
            bool ok = false;
            if (j < Text.size() && Text[j] == '#') {
                ++j;
                const bool hex = j < Text.size() && (Text[j] == 'x' || Text[j] == 'X');
                if (hex) ++j;
                const std::size_t digits = j;
                while (j < Text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(Text[j])) != 0 : std::isdigit(static_cast<unsigned char>(Text[j])) != 0))
                    ++j;
                ok = j > digits && j < Text.size() && Text[j] == ';';
            } else {
                const std::size_t name = j;
                while (j < Text.size() && std::isalnum(static_cast<unsigned char>(Text[j]))) ++j;
                ok = j > name && j < Text.size() && Text[j] == ';';
            }
            if (!ok)
                problems.push_back(at(line) + "'&' without a whole character reference: " +
                                   std::string(Text.substr(i, 12)));
        } else if (c == '<') {
            if (Text.substr(i, 4) == "<!--") {
                const std::size_t end = Text.find("-->", i);
                const std::size_t stop = end == std::string_view::npos ? Text.size() : end + 3;
                for (std::size_t k = i; k < stop; ++k) line += Text[k] == '\n';
                i = stop - 1;
                continue;
            }
            const std::size_t end = Text.find('>', i);
            if (end == std::string_view::npos) {
                problems.push_back(at(line) + "a tag without its '>'");
                break;
            }
            std::string_view tag = Text.substr(i + 1, end - i - 1);
            const int tagLine = line;
            for (char t : tag) line += t == '\n';
            i = end;
            if (!tag.empty() && (tag[0] == '!' || tag[0] == '?'))
                continue;
            const bool closing = !tag.empty() && tag[0] == '/';
            if (closing) tag.remove_prefix(1);
            std::size_t n = 0;
            while (n < tag.size() && std::isalnum(static_cast<unsigned char>(tag[n]))) ++n;
            const std::string name = lower(tag.substr(0, n));
            if (name.empty()) {
                problems.push_back(at(tagLine) + "'<' that starts no tag");
                continue;
            }
            static const char* const voids[] = {"meta", "br", "hr", "img", "input", "link"};
            bool isVoid = !tag.empty() && tag.back() == '/';
            for (const char* v : voids) isVoid = isVoid || name == v;
            if (isVoid) {
                if (closing)
                    problems.push_back(at(tagLine) + "</" + name + "> closes an element that has no end tag");
                continue;
            }
            // A paragraph's end tag may be left out: an end tag of the element
            // around it, or the end of the text, ends it.
            auto optional = [](const std::string& N) { return N == "p" || N == "li" || N == "option"; };
            if (closing)
                while (!open.empty() && open.back().Name != name && optional(open.back().Name)) open.pop_back();
            if (!closing) {
                open.push_back({name, tagLine});
            } else if (open.empty() || open.back().Name != name) {
                problems.push_back(at(tagLine) + "</" + name + "> closes " +
                                   (open.empty() ? std::string("nothing open")
                                                 : "<" + open.back().Name + "> of line " +
                                            std::to_string(open.back().Line)));
                for (std::size_t k = open.size(); k-- > 0;)
                    if (open[k].Name == name) {
                        open.resize(k);
                        break;
                    }
            } else {
                open.pop_back();
            }
        }
    }
    for (const TOpen& o : open)
        if (o.Name != "p" && o.Name != "li" && o.Name != "option")
            problems.push_back(at(o.Line) + "<" + o.Name + "> is never closed");
    return problems;
}

} // namespace vo::test
