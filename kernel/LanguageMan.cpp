/*
 * Loads a table of texts from a ";"-separated file and answers lookups by keyword and language,
 * falling back to English. InitWithFile has Load read the whole file and cut it into lines, which
 * NextField cuts into fields; from the fourth line on, each line becomes one TLanguageObj.
 * FLanguageObjList owns these objects, and FIndex points to them for the lookup by keyword. The
 * free functions at the end fetch the user's language from ShellServices on each call and ask the
 * one shared manager.
 */
#include "kernel/LanguageMan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"

namespace vo {

namespace {

// Stored names use "\" as separator and compare without regard to case.
std::string RealPath(const MyAnsiString& AStoredName) {
    return StoredPathToRealPath(AStoredName).string();
}

// Replaces every occurrence of `what` (letter case ignored when `anyCase`) by
// the text `with()` answers, scanning once from left to right.
template <class With>
MyAnsiString ReplaceAll(const MyAnsiString& s, std::string_view what, bool anyCase, With with) {
    // Replacement text goes straight to the output and is not scanned again, so a replacement
    // containing the searched text cannot loop. The searched text must not be empty, or the
    // position would never advance.
    MyAnsiString out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = anyCase ? ansi::FindText(s, what, pos) : s.find(what, pos);
        if (hit == MyAnsiString::npos) break;
        out.append(s, pos, hit - pos);
        out += with();
        pos = hit + what.size();
    }
    // A hit moves pos past at least one character, so 0 here means that nothing was found.
    if (pos == 0) return s;
    out.append(s, pos, MyAnsiString::npos);
    return out;
}

// Decimal integer, optional sign; anything else raises the conversion error.
int StrToDecimal(const MyAnsiString& s) {
    const auto fail = [&] { return EConvertError("'" + s + "' is not a valid integer value"); };
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size()) throw fail();
    long long value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') throw fail();
        value = value * 10 + (s[i] - '0');
        // Checked after each digit, so value stays far below the range of long long however many
        // digits follow. The bound is one above the largest int to let "-2147483648" through; the
        // check after the sign is applied then rejects "2147483648".
        if (value > 0x80000000LL) throw fail();
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) throw fail();
    return static_cast<int>(value);
}

// Carries a finished message, file name included. It does not derive from std::exception, so
// InitWithFile can tell it from errors that still need the name added.
struct LoadError {
    MyAnsiString text;
};

// Cuts the next field off the front of ALine (the rest stays in ALine) and
// returns it with its escapes replaced.
MyAnsiString NextField(std::string_view& ALine) {
    std::string_view field = ALine;
    const std::size_t sep = ALine.find(';');
    // The last field takes all that is left and empties the line. Further calls then return "",
    // which is how missing columns become empty texts.
    if (sep == std::string_view::npos) {
        ALine = {};
    } else {
        field = ALine.substr(0, sep);
        ALine.remove_prefix(sep + 1);
    }
    MyAnsiString item(field);
    // Every escape below starts with a backslash or "<".
    if (field.find('\\') == std::string_view::npos && field.find('<') == std::string_view::npos) return item;
    item = ReplaceAll(item, "\\c", false, [] { return MyAnsiString(","); });
    item = ReplaceAll(item, "<BR>", true, [] { return MyAnsiString("\r"); });
    // Replaced last, so a product name containing "\c" or "<BR>" would stay as it is. The name is
    // fetched only when the placeholder occurs.
    item = ReplaceAll(item, "<PRGNAME>", true, [] { return ShellServices().GetProductInfoStr("ProgramName"); });
    return item;
}

// Drops the next field (its escapes need no replacing).
void SkipField(std::string_view& ALine) {
    const std::size_t sep = ALine.find(';');
    ALine = sep == std::string_view::npos ? std::string_view() : ALine.substr(sep + 1);
}

// The whole file. After a read error, the complete lines read before it are
// kept and `error` is set to the error's number (else 0).
MyAnsiString ReadWhole(std::ifstream& file, const std::string& path, int& error) {
    MyAnsiString content;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    char chunk[16384];
    // The size is only a hint for the reservation; if it cannot be had, reading goes on without
    // it. The loop tests gcount and not the stream state, because the last, shorter chunk sets the
    // fail bit and yet holds data.
    if (!ec) content.reserve(static_cast<std::size_t>(size));
    while (file.read(chunk, sizeof chunk), file.gcount() > 0) content.append(chunk, static_cast<std::size_t>(file.gcount()));
    error = 0;
    // Reaching the end sets eof and fail but not bad, so only a real read error comes in here.
    if (file.bad()) {
        error = errno ? errno : EIO;
        content.erase(content.rfind('\n') + 1); // npos + 1 == 0: nothing complete
    }
    return content;
}

} // namespace

MyAnsiString GetNextCSVItem(MyAnsiString& ALine) {
    std::string_view rest = ALine;
    MyAnsiString item = NextField(rest);
    // rest is a view into ALine, so ALine may change only after NextField has made its copy. For
    // "a;b", rest has 1 character left and the first 2 are erased.
    ALine.erase(0, ALine.size() - rest.size());
    return item;
}

const TLanguageItem* TLanguageObj::Find(const MyAnsiString& ALanguage) const noexcept {
    for (const auto& item : FDataList)
        if (ansi::SameText(item.LanguageName, ALanguage)) return &item;
    return nullptr;
}

void TLanguageManager::InitWithFile(const MyAnsiString& AFileName) {
    try {
        Load(AFileName);
    } catch (const LoadError& e) {
        ShowErrorMessage(e.text);
    } catch (const std::exception& e) {
        ShowErrorMessage(MyAnsiString(e.what()) + ": " + AFileName);
    }
}

void TLanguageManager::Load(const MyAnsiString& AFileName) {
    const std::string path = RealPath(AFileName);
    std::error_code ec;
    // Opening a directory for reading succeeds on some platforms, so it is refused here with a
    // clear message.
    if (std::filesystem::is_directory(path, ec)) throw LoadError{std::strerror(EISDIR) + (": " + AFileName)};
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        // Saved at once, since building the message could change errno.
        const int err = errno;
        throw LoadError{MyAnsiString(err ? std::strerror(err) : "Cannot open file") + ": " + AFileName};
    }
    const auto wrongFormat = [&] { return LoadError{"Wrong File Format: " + AFileName}; };

    int readError = 0;
    const MyAnsiString content = ReadWhole(file, path, readError);
    file.close();

    // One keyword a line at most: the index and the list grow only once.
    std::size_t lines = 1;
    for (std::size_t at = content.find('\n'); at != MyAnsiString::npos; at = content.find('\n', at + 1)) ++lines;
    // The reservation counts on top of what an earlier load left in the table.
    FIndex.reserve(FIndex.size() + lines);
    FLanguageObjList.reserve(FLanguageObjList.size() + lines);

    std::vector<MyAnsiString> languages;
    std::size_t pos = 0;
    for (int lineNo = 1; pos < content.size(); ++lineNo) {
        std::size_t end = content.find('\n', pos);
        if (end == MyAnsiString::npos) end = content.size();
        // A view into content, which therefore has to stay unchanged until the loop ends.
        std::string_view line(content.data() + pos, end - pos);
        // For a last line without a line feed this lands one past the size, which ends the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNo == 1) {
            const MyAnsiString type = NextField(line);
            const MyAnsiString kind = NextField(line);
            if (!ansi::SameText(type, "FILETYPE") || !ansi::SameText(kind, "LANGUAGEDEFFILE")) throw wrongFormat();
        } else if (lineNo == 2) {
            if (!ansi::SameText(NextField(line), "FORMATVERSION")) throw wrongFormat();
            const MyAnsiString version = NextField(line);
            int value = 0;
            try {
                value = StrToDecimal(version);
            } catch (const Exception& e) {
                throw LoadError{MyAnsiString(e.what()) + ": " + AFileName};
            }
            if (value != 1) throw LoadError{"Incompatible File Format Version: " + AFileName};
        } else if (lineNo == 3) {
            for (;;) {
                const MyAnsiString head = NextField(line);
                // An exhausted line also gives an empty field, so the loop ends without an empty
                // column head too.
                if (head.empty()) break;
                if (ansi::FindText(head, "LANGUAGE:") != MyAnsiString::npos)
                    languages.push_back(head.size() > 9 ? head.substr(9) : MyAnsiString());
            }
        } else {
            auto obj = std::make_unique<TLanguageObj>(NextField(line));
            SkipField(line); // the second column is not used
            obj->Reserve(languages.size());
            // Texts are matched to languages by position. A line with too few columns gives the
            // remaining languages an empty text, which the lookups answer with English.
            for (const auto& language : languages) obj->AddItem({language, NextField(line)});
            // This must come before the move below, which leaves obj null. The stored pointer
            // stays valid, because growing the list moves the unique_ptr and not the object.
            FIndex.emplace(obj->Name(), obj.get()); // the first line of a keyword keeps answering
            FLanguageObjList.push_back(std::move(obj));
        }
    }
    // Raised only now, so that the complete lines read before the error are already in the table.
    if (readError) throw LoadError{MyAnsiString(std::strerror(readError)) + ": " + AFileName};
}

const TLanguageObj* TLanguageManager::Find(const MyAnsiString& AKeyWord) const noexcept {
    const auto it = FIndex.find(AKeyWord);
    return it == FIndex.end() ? nullptr : it->second;
}

MyAnsiString TLanguageManager::Get(const MyAnsiString& AKeyWord, const MyAnsiString& ALanguage) const {
    const TLanguageObj* obj = Find(AKeyWord);
    if (!obj) return {};
    if (const TLanguageItem* item = obj->Find(ALanguage); item && !item->Text.empty()) return item->Text;
    const TLanguageItem* english = obj->Find("English");
    return english ? english->Text : MyAnsiString();
}

MyAnsiString TLanguageManager::GetFmt(const MyAnsiString& AKeyWord, const TFmtArgs& Args,
                                      const MyAnsiString& ALanguage) const {
    const TLanguageObj* obj = Find(AKeyWord);
    if (!obj) return {};
    if (const TLanguageItem* item = obj->Find(ALanguage)) {
        // The formatted text is tested, not the raw one: a text of just "%s" with an empty
        // argument also leads to the English text.
        MyAnsiString text = FormatText(item->Text, Args);
        if (!text.empty()) return text;
    }
    const TLanguageItem* english = obj->Find("English");
    return english ? FormatText(english->Text, Args) : MyAnsiString();
}

namespace {

// The longest part of a text of the file that is the same in every message
// made from it: the text cut at its format specifiers ("%s", "%d", "%1:s").
std::string_view FixedPart(std::string_view Text) {
    std::string_view best;
    bool first = true;
    while (true) {
        std::size_t cut = Text.find('%');
        std::string_view part = Text.substr(0, cut);
        // For "Drive %d not found" the first part is "Drive "; the next begins as "d not found",
        // loses its kind letter and wins as " not found" with 10 characters.
        if (!first) {
            // The rest of the specifier before it: index, width, kind letter.
            std::size_t i = 0;
            while (i < part.size() && (std::isdigit(static_cast<unsigned char>(part[i])) || part[i] == ':' || part[i] == '.' || part[i] == '-'))
                ++i;
            // The one extra character is the kind letter; the minimum covers a text that ends
            // within its specifier.
            part.remove_prefix(std::min(part.size(), i + 1));
        }
        if (part.size() > best.size())
            best = part;
        if (cut == std::string_view::npos)
            return best;
        Text.remove_prefix(cut + 1);
        first = false;
    }
}

} // namespace

bool TLanguageManager::TextIn(const MyAnsiString& Text, const MyAnsiString& ALanguage) const {
    if (ALanguage.empty() || ansi::SameText(ALanguage, "English"))
        return true;
    // Parts this short ("OK", "Information") say nothing of a language.
    constexpr std::size_t Telling = 8;
    for (const auto& obj : FLanguageObjList) {
        const TLanguageItem* item = obj->Find(ALanguage);
        if (!item || item->Text.size() < Telling)
            continue;
        const TLanguageItem* english = obj->Find("English");
        if (english && english->Text == item->Text)
            continue;
        // A long text can still have short fixed parts: "Value: %d mm" has 12 characters, but its
        // longest part "Value: " has 7 and is passed over.
        const std::string_view fixed = FixedPart(item->Text);
        if (fixed.size() >= Telling && Text.find(fixed) != MyAnsiString::npos)
            return true;
    }
    return false;
}

TLanguageManager& LanguageManager() {
    static TLanguageManager instance;
    return instance;
}

MyAnsiString LangText(const MyAnsiString& AKeyWord) {
    return LanguageManager().Get(AKeyWord, ShellServices().InfoSysLang());
}

MyAnsiString LangTextFmt(const MyAnsiString& AKeyWord, const TFmtArgs& Args) {
    return LanguageManager().GetFmt(AKeyWord, Args, ShellServices().InfoSysLang());
}

MyAnsiString LangTextOr(const MyAnsiString& AKeyWord, const MyAnsiString& Fallback) {
    MyAnsiString text = LangText(AKeyWord);
    // Fallback also serves a keyword that is present but has neither a text in the user's language
    // nor an English one.
    return text.empty() ? Fallback : text;
}

bool TextInUserLanguage(const MyAnsiString& Text) {
    return LanguageManager().TextIn(Text, ShellServices().InfoSysLang());
}

} // namespace vo
