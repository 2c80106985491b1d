// Case-insensitive search, hashing and comparison of code-page-1252 names.
#include "kernel/AnsiText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace vo {
namespace {

TEST(AnsiTextFind, FindsFirstOccurrenceWithoutRegardToCase) {
    struct Case {
        std::string_view text;
        std::string_view what;
        std::size_t from;
        std::size_t expected;
    };
    constexpr std::size_t none = std::string_view::npos;
    const Case cases[] = {
        {"Hello<br>World", "<BR>", 0, 5},
        {"a<Br>b<bR>c", "<br>", 2, 6}, // from skips the first
        {"<b<BR>", "<BR>", 0, 2}, // first letter matches, rest later
        {"LANGUAGE:English", "language:", 0, 0},
        {"x\xE9t\xE9", "\xC9T\xC9", 0, 1}, // accented letters fold too
        {"\x9A\x9C", "\x8A\x8C", 0, 0}, // š œ against Š Œ
        {"abc", "abcd", 0, none}, // longer than the text
        {"<BR", "<BR>", 0, none}, // cut off at the end
        {"abcabc", "ABC", 4, none}, // nothing after from
        {"abc", "", 1, 1}, // empty: at from
        {"abc", "", 4, none},
        {"", "x", 0, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansi::FindText(c.text, c.what, c.from), c.expected) << c.text << " / " << c.what;
}

TEST(AnsiTextHash, NamesEqualWithoutRegardToCaseShareHashAndKey) {
    const ansi::TextHash hash;
    const ansi::TextEqual equal;
    const std::pair<std::string_view, std::string_view> same[] = {
        {"Object_Inspector", "OBJECT_INSPECTOR"}, {"gr\xFC\xDF", "GR\xDC\xDF"}, {"\xFF", "\x9F"}, {"", ""}};
    for (const auto& [a, b] : same) {
        EXPECT_TRUE(equal(a, b)) << a;
        EXPECT_EQ(hash(a), hash(b)) << a;
    }
    EXPECT_FALSE(equal("abc", "abd"));
    EXPECT_FALSE(equal("abc", "abcd"));

    std::unordered_map<std::string, int, ansi::TextHash, ansi::TextEqual> table;
    table.emplace("Search_Type_Cap", 1);
    table.emplace("search_type_cap", 2); // the first keeps the key
    table.emplace("HTML_Not_Available", 3);
    EXPECT_EQ(table.size(), 2u);
    const std::pair<std::string, int> lookups[] = {
        {"SEARCH_TYPE_CAP", 1}, {"Search_Type_Cap", 1}, {"html_not_available", 3}, {"Search_Type", 0}, {"", 0}};
    for (const auto& [key, expected] : lookups) {
        const auto it = table.find(key);
        EXPECT_EQ(it == table.end() ? 0 : it->second, expected) << key;
    }
}

} // namespace
} // namespace vo
