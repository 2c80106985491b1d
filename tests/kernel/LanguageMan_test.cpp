/*
 * Feeds small semicolon-separated language files to TLanguageManager and checks what its lookups
 * answer. The fixture writes a text into a temporary folder and loads it; load errors do not throw
 * but appear as messages, which the scripted prompt collects. The test shell supplies the product
 * name and the current language. The last two tests load the installed language file instead, and
 * one of them searches the program's sources for keywords and compares them with that file.
 */
#include "kernel/LanguageMan.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/ScriptedPrompt.h"
#include "../support/TestShell.h"
#include "platform/Exception.h"
#include "tests/support/ExpectError.h"
#include "tests/support/DataDir.h"
#include "tests/support/TempFolder.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

// Writes language files into a private temporary folder.
class LanguageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = Temp.Path();
    }

    std::string Write(const std::string& content, const std::string& name = "LanguageDef.csv") {
        const fs::path p = dir / name;
        // Binary mode keeps the line ends exactly as the test wrote them. The unnamed stream is
        // closed at the end of this statement, so the file is complete before it is loaded.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    // Loads the text; returns the messages shown.
    std::vector<MyAnsiString> Load(const std::string& content) {
        file = Write(content);
        // The manager is the same for the whole test, so a second Load adds to the first table and
        // does not replace it.
        man.InitWithFile(file);
        return prompt.Texts();
    }

    test::TTempFolder Temp{"lang"}; // removed however the test ends
    fs::path dir;
    std::string file;
    // Shell and prompt stand ahead of the manager, so they exist before it is built and are
    // destroyed after it.
    test::TestShell shell;
    test::TScriptedPromptScope prompt;
    TLanguageManager man;
};

// Two languages: English and a second column ("Deutsch") that leaves some
// cells empty, to prove the fallback.
const char* const kTwoLanguages =
    "FILETYPE;LANGUAGEDEFFILE\r\n"
    "FORMATVERSION;1\r\n"
    "Keyword;Remark;LANGUAGE:English;LANGUAGE:Deutsch\r\n"
    "Greeting;x;Hello;Hallo\r\n"
    "OnlyEnglish;x;Only in English;\r\n"
    "ShortLine;x;Short\r\n"
    "Joined;x;one\\ctwo;eins\\Ctwo\r\n"
    "Lines;x;first<br>second<BR>third;\r\n"
    "Product;x;<PRGNAME> and <prgname>;\r\n"
    "Quoted;x;\"a\"  ;\r\n"
    "Greeting;x;Second greeting;Zweiter Gruss\r\n"
    "Count;x;%d files in %s;%d Dateien in %s\r\n"
    "Empty;x;;\r\n"
    "Missing;x;%d left;\r\n";

TEST_F(LanguageFileTest, TextsByKeywordAndLanguageWithoutRegardToCase) {
    EXPECT_TRUE(Load(kTwoLanguages).empty());
    EXPECT_EQ(man.Get("Greeting", "English"), "Hello");
    EXPECT_EQ(man.Get("gREETING", "deutsch"), "Hallo");
    EXPECT_EQ(man.Get("Greeting", "DEUTSCH"), "Hallo") << "the first line of a keyword answers";
    EXPECT_EQ(man.Get("Unknown", "English"), "");
    // Every data line counts, including the second Greeting, although that line never answers a
    // lookup.
    EXPECT_EQ(man.GetCount(), 11);
}

TEST_F(LanguageFileTest, FallsBackToEnglishForMissingLanguageOrEmptyText) {
    Load(kTwoLanguages);
    EXPECT_EQ(man.Get("Greeting", "Francais"), "Hello") << "language without a column";
    EXPECT_EQ(man.Get("OnlyEnglish", "Deutsch"), "Only in English") << "empty cell";
    EXPECT_EQ(man.Get("ShortLine", "Deutsch"), "Short") << "cell past the end of the line";
    // Both cells of this line are empty, so the English fallback has nothing to give either.
    EXPECT_EQ(man.Get("Empty", "Deutsch"), "");
}

TEST_F(LanguageFileTest, WithoutEnglishColumnFallbackIsEmpty) {
    Load("FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nK;C;LANGUAGE:Deutsch\nGreeting;;Hallo\nGap;;\n");
    EXPECT_EQ(man.Get("Greeting", "Deutsch"), "Hallo");
    // The fallback is the English column and not the first one. Without that column a missing text
    // stays empty, even where a German one exists.
    EXPECT_EQ(man.Get("Greeting", "English"), "");
    EXPECT_EQ(man.Get("Greeting", "Francais"), "");
    EXPECT_EQ(man.Get("Gap", "Deutsch"), "");
}

TEST_F(LanguageFileTest, EscapesAreReplacedInEveryField) {
    // Set before loading, so that the name is known whenever the mark in the file is replaced.
    shell.productInfo["ProgramName"] = "Velkor-Ovra";
    Load(kTwoLanguages);
    EXPECT_EQ(man.Get("Joined", "English"), "one,two");
    EXPECT_EQ(man.Get("Joined", "Deutsch"), "eins\\Ctwo") << "an upper-case C is no escape";
    // A line break in a text becomes a lone carriage return, whatever the letter case of the mark.
    EXPECT_EQ(man.Get("Lines", "English"), "first\rsecond\rthird");
    EXPECT_EQ(man.Get("Product", "English"), "Velkor-Ovra and Velkor-Ovra");
    EXPECT_EQ(man.Get("Quoted", "English"), "\"a\"  ") << "no quoting, no trimming";

    // The product name is asked anew for each occurrence.
    const int before = shell.productInfoCalls;
    MyAnsiString line = "<PRGNAME><PrgName>;rest";
    // Returns the first field with its escapes replaced and cuts it, together with its separator,
    // from the line passed in.
    EXPECT_EQ(GetNextCSVItem(line), "Velkor-OvraVelkor-Ovra");
    EXPECT_EQ(shell.productInfoCalls - before, 2);
    EXPECT_EQ(line, "rest");
    // Escapes are taken in order: "\c" first, then "<BR>", then "<PRGNAME>".
    line = "<B\\cR>";
    EXPECT_EQ(GetNextCSVItem(line), "<B,R>");
    EXPECT_EQ(line, "");
    line = ";;x";
    // An empty field takes just its own separator with it; the second one stays and stands for the
    // next empty field.
    EXPECT_EQ(GetNextCSVItem(line), "");
    EXPECT_EQ(line, ";x");
}

TEST_F(LanguageFileTest, KeywordsAndHeadsGetEscapesToo) {
    // The fixed words of the first two lines are compared without regard to letter case, and
    // further fields there are ignored. In the third line "Eng\clish" names the language
    // "Eng,lish".
    Load("filetype;languagedeffile;ignored\nformatversion;1;x\nK;C;LANGUAGE:Eng\\clish\nKey\\cword;;text\n");
    EXPECT_EQ(man.Get("key,word", "eng,lish"), "text");
}

TEST_F(LanguageFileTest, LanguageHeadsEndAtFirstEmptyField) {
    // The second field is empty: no language is declared, every text is "".
    Load("FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nKEY;;LANGUAGE:English\nGreeting;;Hello\n");
    // A head without languages is no format error, so no message is shown. The data line is still
    // read, and its keyword can be found although it has no text.
    EXPECT_TRUE(prompt.Texts().empty());
    EXPECT_EQ(man.Get("Greeting", "English"), "");
    EXPECT_NE(man.Find("Greeting"), nullptr);
}

TEST_F(LanguageFileTest, LanguagesAreNumberedInHeadOrderWhateverTheirPlace) {
    // Texts begin at the third field of a data line, wherever the heads stand. English is the
    // first language and takes the third field, "en"; Deutsch is the second and takes the fourth,
    // "de", although its head stands in the third place.
    Load("FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nLANGUAGE:English;Other;language:Deutsch\nK;skipped;en;de;extra\n");
    EXPECT_EQ(man.Get("K", "English"), "en");
    EXPECT_EQ(man.Get("K", "Deutsch"), "de");
    const TLanguageObj* k = man.Find("k");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->Items().size(), 2u) << "extra fields are ignored";
}

TEST_F(LanguageFileTest, EmptyDataLineYieldsEmptyKeyword) {
    Load("FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nK;C;LANGUAGE:English\n\nA;;a\n");
    EXPECT_EQ(man.GetCount(), 2);
    // A blank line is not skipped: it becomes an item with an empty keyword and keeps its place in
    // the count.
    EXPECT_EQ(man.GetItem(0).Name(), "");
    EXPECT_EQ(man.Get("", "English"), "");
    EXPECT_EQ(man.Get("A", "English"), "a");
}

TEST_F(LanguageFileTest, LastLineWithoutLineEndIsRead) {
    // The last line ends in a lone carriage return. It must not become part of the text, or the
    // lookup would give "b" with a control character behind it.
    Load("FILETYPE;LANGUAGEDEFFILE\r\nFORMATVERSION;1\r\nK;C;LANGUAGE:English\r\nA;;a\r\nB;;b\r");
    EXPECT_EQ(man.GetCount(), 2);
    EXPECT_EQ(man.Get("A", "English"), "a");
    EXPECT_EQ(man.Get("b", "English"), "b");
}

TEST_F(LanguageFileTest, FormattedTextsFallBackWhenFormattedResultIsEmpty) {
    Load(kTwoLanguages);
    EXPECT_EQ(man.GetFmt("Count", {3, "C:\\Data"}, "Deutsch"), "3 Dateien in C:\\Data");
    EXPECT_EQ(man.GetFmt("count", {3, "x"}, "Francais"), "3 files in x");
    // The German cell is empty, so formatting it gives nothing and the English text is formatted
    // with the same arguments.
    EXPECT_EQ(man.GetFmt("Missing", {4}, "Deutsch"), "4 left");
    // An unknown keyword gives an empty text and no error, even though an argument was passed.
    EXPECT_EQ(man.GetFmt("Nothing", {4}, "Deutsch"), "");
    // Arguments that do not fit the format raise an exception instead of falling back: here a text
    // for %d, and below no argument for %s.
    test::ExpectError([&] { man.GetFmt("Count", {"three", "x"}, "English"); }, "Format '%d files in %s' invalid or incompatible with argument");
    EXPECT_THROW(man.GetFmt("Count", {3}, "English"), Exception);
}

// Whether a message is in a language: it holds a text of that language
// (whole, or the fixed parts of a format text) that reads otherwise in
// English. A message box takes its title and buttons from it.
TEST_F(LanguageFileTest, AMessageIsInTheLanguageOfTheTextItHolds) {
    Load("FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nK;C;LANGUAGE:English;LANGUAGE:Deutsch\n"
         "StopIt;x;The firmware runs. Stop it now?;Die Firmware laeuft. Jetzt anhalten?\n"
         "Files;x;%d files were found in %s;%d Dateien wurden in %s gefunden\n"
         "Same;x;Information text;Information text\n"
         "Short;x;OK;Gut\n");
    // The third case matches by the fixed parts " Dateien wurden in " and " gefunden" around the
    // filled-in values. "Information text" reads the same in both languages and proves nothing,
    // and the bare "Gut" is not enough although it is a German text. English and an empty language
    // name hold even for messages the file does not contain, while a language without a column
    // never does.
    const struct {
        const char* Text;
        const char* Language;
        bool In;
    } cases[] = {
        {"Die Firmware laeuft. Jetzt anhalten?", "Deutsch", true},
        {"VX41 on COM1: Die Firmware laeuft. Jetzt anhalten?", "deutsch", true},
        {"3 Dateien wurden in C:\\x gefunden", "Deutsch", true},
        {"Do you really want to stop the firmware of VX41?", "Deutsch", false},
        {"Information text", "Deutsch", false},
        {"Gut", "Deutsch", false},
        {"Do you really want to stop the firmware of VX41?", "English", true},
        {"Die Firmware laeuft. Jetzt anhalten?", "Francais", false},
        {"anything", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(man.TextIn(c.Text, c.Language), c.In) << c.Text << " / " << c.Language;
}

TEST_F(LanguageFileTest, LoadingTwiceKeepsFirstSetAnswering) {
    Load(kTwoLanguages);
    const auto second = Write(
        "FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nK;C;LANGUAGE:English\nGreeting;;Replaced\nNewOne;;New\n",
        "second.csv");
    // The second file adds its lines behind those of the first. The older Greeting is found first
    // and keeps answering, while the new keyword becomes available.
    man.InitWithFile(second);
    EXPECT_EQ(man.Get("Greeting", "English"), "Hello");
    EXPECT_EQ(man.Get("NewOne", "English"), "New");
}

TEST_F(LanguageFileTest, FileWithoutDataLinesIsAnEmptyTableWithoutError) {
    EXPECT_TRUE(Load("FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nK;C;LANGUAGE:English\n").empty());
    EXPECT_EQ(man.GetCount(), 0);
    // An empty file passes without a message, unlike one whose header lines are present but wrong.
    EXPECT_TRUE(Load("").empty());
}

TEST_F(LanguageFileTest, MalformedHeadersShowTheirMessageWithTheFileNameAndLoadNothing) {
    struct Case {
        const char* content;
        const char* message; // followed by ": " + file name
    };
    // The version is converted to a number before it is compared. "2" therefore converts and is
    // called incompatible, while "one" and the empty field fail in the conversion and show its
    // message instead.
    const Case cases[] = {
        {"FILETYPE;OTHERFILE\nFORMATVERSION;1\nK;C;LANGUAGE:English\nA;;a\n", "Wrong File Format"},
        {"FILE;LANGUAGEDEFFILE\nFORMATVERSION;1\nK;C;LANGUAGE:English\nA;;a\n", "Wrong File Format"},
        {"FILETYPE\nFORMATVERSION;1\n", "Wrong File Format"},
        {"FILETYPE;LANGUAGEDEFFILE\nVERSION;1\nK;C;LANGUAGE:English\nA;;a\n", "Wrong File Format"},
        {"FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;2\nK;C;LANGUAGE:English\nA;;a\n",
         "Incompatible File Format Version"},
        {"FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;one\nK;C;LANGUAGE:English\nA;;a\n",
         "'one' is not a valid integer value"},
        {"FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;\n", "'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        // The prompt is shared by all cases, so it is emptied for each one; the fresh manager
        // keeps the item count from carrying over as well.
        prompt.Clear();
        TLanguageManager fresh;
        const auto path = Write(c.content);
        fresh.InitWithFile(path);
        ASSERT_EQ(prompt.Texts().size(), 1u) << c.content;
        EXPECT_EQ(prompt.Texts()[0], std::string(c.message) + ": " + path) << c.content;
        // Some of these files hold a proper data line after the bad header, which must not be
        // loaded.
        EXPECT_EQ(fresh.GetCount(), 0) << c.content;
        EXPECT_EQ(fresh.Get("A", "English"), "");
    }
}

TEST_F(LanguageFileTest, MissingFileShowsOneMessageAndLeavesTableEmpty) {
    const std::string path = (dir / "NoSuchFolder" / "LanguageDef.csv").string();
    man.InitWithFile(path);
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "No such file or directory: " + path);
    EXPECT_EQ(man.GetCount(), 0);
    EXPECT_EQ(man.Get("Greeting", "English"), "");

    prompt.Clear();
    // Here the number of messages is checked but not their wording.
    man.InitWithFile(dir.string());
    ASSERT_EQ(prompt.Texts().size(), 1u) << "a folder is no file";
}

TEST_F(LanguageFileTest, StoredNamesWithBackslashesAreFound) {
    // Both the folder and the file differ in letter case from the name asked for below, so each
    // part of the path has to be matched on its own.
    fs::create_directories(dir / "LanguageDef");
    std::ofstream(dir / "LanguageDef" / "LanguageDef.csv", std::ios::binary)
        << "FILETYPE;LANGUAGEDEFFILE\nFORMATVERSION;1\nK;C;LANGUAGE:English\nA;;a\n";
    // Stored names come from Windows: "\" separates and letter case is ignored.
    man.InitWithFile(dir.string() + "/languagedef\\LANGUAGEDEF.csv");
    EXPECT_TRUE(prompt.Texts().empty());
    EXPECT_EQ(man.Get("A", "English"), "a");
}

TEST_F(LanguageFileTest, ProgramWideLookupUsesTheInformationLanguage) {
    // Fills the program-wide table that LangText reads, not the fixture's own manager.
    LanguageManager().InitWithFile(Write(kTwoLanguages));
    // The language is asked for at each lookup, so changing it takes effect without loading the
    // file again.
    shell.lang = "Deutsch";
    EXPECT_EQ(LangText("Greeting"), "Hallo");
    EXPECT_EQ(LangTextFmt("Count", {2, "x"}), "2 Dateien in x");
    shell.lang = "Francais";
    EXPECT_EQ(LangText("Greeting"), "Hello");
}

// The language file the program installs: well formed, English texts for
// every keyword, no duplicate keyword.
TEST(InstalledLanguageFile, LoadsCleanlyWithEnglishTextForEveryKeyword) {
    test::TestShell shell;
    test::TScriptedPromptScope prompt;
    TLanguageManager man;
    const fs::path file = fs::path(test::DataDir()) / "LanguageDef" / "LanguageDef.csv";
    // Stops the test here if the file is absent, so that the cause is named and not just a load
    // message.
    ASSERT_TRUE(fs::exists(file)) << file;
    man.InitWithFile(file.string());
    // The first message is read only when the check fails, so the index is never used on an empty
    // list.
    ASSERT_TRUE(prompt.Texts().empty()) << prompt.Texts()[0];
    ASSERT_GT(man.GetCount(), 0);
    std::set<MyAnsiString, ansi::TextLess> seen;
    for (int i = 0; i < man.GetCount(); ++i) {
        const TLanguageObj& obj = man.GetItem(i);
        EXPECT_FALSE(obj.Name().empty()) << "line " << i + 4;
        // A second line with the same keyword would never answer a lookup, so its texts would be
        // lost without notice.
        EXPECT_TRUE(seen.insert(obj.Name()).second) << "duplicate keyword " << obj.Name();
        EXPECT_FALSE(man.Get(obj.Name(), "English").empty()) << obj.Name();
    }
    for (const char* key : {"Object_Inspector", "Object_Type", "Description", "ObjectInspectorHelpText",
                            "ObjectDescription", "WhatIsObjectInspector", "ShowObjectInspector",
                            "CloseObjectInspector"})
        EXPECT_FALSE(man.Get(key, "Deutsch").empty()) << key;
    EXPECT_NE(man.Get("ObjectInspectorHelpText", "English").find("Velkor-Ovra"), MyAnsiString::npos);
}

// The keywords the program's code asks for: every string literal of keyword
// shape in the first argument of a lookup (so both keywords of a choice like
// LangText(Online ? "A" : "B") count), the language keys of the window's
// action table and the hint keys of the curve list's rows. Keywords that
// reach a lookup only through a variable filled elsewhere are not found.
std::vector<std::pair<std::string, std::string>> KeywordsInCode(const fs::path& Root) {
    // The word boundary keeps out longer names that merely end in one of these. The raw strings
    // need the "re" delimiter because some patterns contain a bracket followed by a quote, which
    // would end a plain raw string.
    static const std::regex lookup(R"re(\b(LangText|LangTextFmt|LangTextOr|LangOf|LangQt|Lang|LangColon)\()re");
    // Accepts just letters, digits and underscores between the quotes, so a literal holding a
    // sentence is not taken for a keyword.
    static const std::regex literal(R"re("([A-Za-z0-9_]+)")re");
    // A row of the action table has three other strings between its action and the language key,
    // so the key is the fourth string.
    static const std::regex tableKey(R"re(\{A::\w+, "[^"]*", "[^"]*", "[^"]*", "([A-Za-z0-9_]+)")re");
    static const std::regex hintKey(R"re(HintKey = "([A-Za-z0-9_]+)")re");
    std::vector<std::pair<std::string, std::string>> found; // keyword, file
    for (auto it = fs::recursive_directory_iterator(Root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Applies directly below the root only; a folder named tests or build further down is
        // still searched. The iterator must be told not to enter before the loop moves it on.
        if (it->is_directory() && it.depth() == 0 && (name == "tests" || name == "build" || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() != ".cpp" && it->path().extension() != ".h")
            continue;
        // Relative names with the folder in them are what the caller compares with its list of
        // expected files.
        const std::string rel = fs::relative(it->path(), Root).string();
        std::ifstream in(it->path());
        // The whole file is read as one text, so a lookup whose argument stands on the next line
        // is found too.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (std::sregex_iterator m(text.begin(), text.end(), lookup), end; m != end; ++m) {
            // The literals of the first argument itself (up to the "," or
            // ")" that closes it), not those passed on to other calls in it.
            std::string arg;
            int depth = 0;
            // Starts just behind the opening bracket of the lookup, with depth counting the
            // brackets opened since. In LangText(On ? "A" : Pick("B", 1)) the literal "A" lies at
            // depth 0 and is kept, "B" lies at depth 1 and is passed over, and the last bracket,
            // back at depth 0, ends the argument.
            for (std::size_t i = static_cast<std::size_t>(m->position() + m->length()); i < text.size(); ++i) {
                const char c = text[i];
                if (c == '"') {
                    const std::size_t from = i;
                    // Runs over the literal as a whole, so that commas and brackets inside it do
                    // not count. A backslash takes the next character with it, so an escaped quote
                    // does not end the literal.
                    for (++i; i < text.size() && text[i] != '"'; ++i)
                        if (text[i] == '\\')
                            ++i;
                    if (depth == 0)
                        arg += text.substr(from, i + 1 - from) + " ";
                } else if (c == '(') {
                    ++depth;
                } else if (c == ')' || c == ',') {
                    // A comma inside a nested call separates that call's arguments and must not
                    // end the search.
                    if (depth == 0)
                        break;
                    if (c == ')')
                        --depth;
                }
            }
            for (std::sregex_iterator k(arg.begin(), arg.end(), literal); k != end; ++k)
                found.emplace_back((*k)[1].str(), rel);
        }
        // These keys stand in tables and assignments, not in a call, so the two patterns go over
        // the whole text without counting brackets.
        for (const std::regex* r : {&tableKey, &hintKey})
            for (std::sregex_iterator k(text.begin(), text.end(), *r), end; k != end; ++k)
                found.emplace_back((*k)[1].str(), rel);
    }
    return found;
}

// Every keyword has a German text, with the same format arguments as the
// English one (a missing argument would raise when the text is shown), and
// every keyword the program's code asks for is in the file.
TEST(InstalledLanguageFile, EveryKeywordTheProgramUsesHasAGermanText) {
    test::TestShell shell;
    test::TScriptedPromptScope prompt;
    TLanguageManager man;
    const fs::path data = fs::path(test::DataDir());
    man.InitWithFile((data / "LanguageDef" / "LanguageDef.csv").string());
    // Collects the letter behind each percent sign in order, so "%d files in %s" gives "ds". The
    // index steps over that letter too, which makes "%%" one entry and keeps its second sign from
    // starting another. The order matters, because arguments are matched to the text by position.
    auto formats = [](const MyAnsiString& T) {
        std::string f;
        for (std::size_t i = 0; i + 1 < T.size(); ++i)
            if (T[i] == '%')
                f += T[++i];
        return f;
    };
    // Names are gathered and compared once at the end, so a failing run lists every bad keyword
    // and not just the first.
    std::string withoutGerman, otherFormats;
    for (int i = 0; i < man.GetCount(); ++i) {
        const TLanguageObj& obj = man.GetItem(i);
        // Looks at the German cell itself. Get would answer with the English text for an empty
        // cell and hide the gap.
        const TLanguageItem* german = obj.Find("Deutsch");
        if (!german || german->Text.empty())
            withoutGerman += " " + obj.Name();
        else if (formats(german->Text) != formats(man.Get(obj.Name(), "English")))
            otherFormats += " " + obj.Name();
    }
    EXPECT_EQ(withoutGerman, "") << "keywords without a German text";
    EXPECT_EQ(otherFormats, "") << "German texts whose format arguments differ from the English ones";

    // The sources are searched from the folder that holds the data folder, so this test needs the
    // source tree and not only the installed data.
    const std::vector<std::pair<std::string, std::string>> used = KeywordsInCode(data.parent_path());
    std::string unknown;
    // Keeps the files in which at least one keyword was found. A pattern that no longer matches
    // would leave the list of unknown keywords empty and look like success, so the check at the
    // end requires a hit in files of each kind.
    std::set<std::string> files;
    for (const auto& [key, file] : used) {
        files.insert(file);
        if (!man.Find(key))
            unknown += " " + key + " (" + file + ")";
    }
    EXPECT_EQ(unknown, "") << "keywords the program uses that the language file lacks";
    // The scan sees the lookups of every kind: plain, with a fallback, the
    // window's menus and action table, the message boxes, the curve list.
    for (const char* file : {"devices/gui/CmdStart.cpp", "shell/gui/ModAppMenus.cpp", "shell/TreeAppRules.cpp",
                             "kernel/gui/QtUserPrompt.cpp", "kernel/gui/PropEdit.cpp", "curves/CurveListRows.cpp",
                             "motorwizard/gui/MotWizardView.cpp", "devices/ModulSrv.cpp"})
        EXPECT_TRUE(files.count(file)) << file;
}

} // namespace
} // namespace vo
