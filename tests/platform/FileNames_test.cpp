// Stored file names (backslashes, any case) to real paths.
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/FolderListings.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vo;
namespace fs = std::filesystem;

namespace {

class StoredPath : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vo_names_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Root = tmpl;
        fs::create_directories(Root / "Archives" / "Config");
        std::ofstream(Root / "Archives" / "Config" / "VendorInfo.stx") << "x";
        fs::create_directories(Root / "LanguageDef");
        std::ofstream(Root / "LanguageDef" / "LanguageDef.csv") << "x";
        std::ofstream(Root / "Gr\xC3\xBC\xC3\x9F"
                             ".txt")
            << "x"; // "Grüß.txt" in UTF-8
    }
    void TearDown() override { fs::remove_all(Root); }
    fs::path Root;
};

TEST_F(StoredPath, ExistingComponentsMatchWithoutRegardToCase) {
    EXPECT_EQ(StoredPathToRealPath("archives\\CONFIG\\vendorinfo.STX", Root),
              Root / "Archives" / "Config" / "VendorInfo.stx");
    EXPECT_EQ(StoredPathToRealPath("LanguageDef/LanguageDef.csv", Root), Root / "LanguageDef" / "LanguageDef.csv");
    // CP1252 name matched against a UTF-8 file name, case folded: "GRÜß.TXT"
    EXPECT_EQ(StoredPathToRealPath("GR\xDC\xDF.TXT", Root), Root / "Gr\xC3\xBC\xC3\x9F.txt");
}

TEST_F(StoredPath, MissingComponentsAreKeptAsGivenForCreation) {
    EXPECT_EQ(StoredPathToRealPath("ARCHIVES\\New\\File.sct", Root), Root / "Archives" / "New" / "File.sct");
    EXPECT_EQ(StoredPathToRealPath("LOG\\ImpLog_1.log", Root), Root / "LOG" / "ImpLog_1.log");
}

TEST_F(StoredPath, DotsDoubleSeparatorsAndAbsoluteNames) {
    EXPECT_EQ(StoredPathToRealPath(".\\archives\\\\config\\..\\CONFIG\\", Root), Root / "Archives" / "Config");
    const std::string abs = "\\" + (Root / "ARCHIVES").relative_path().string();
    EXPECT_EQ(StoredPathToRealPath(abs), Root / "Archives");
}

TEST_F(StoredPath, ExactCaseWinsOverOtherVariants) {
    std::ofstream(Root / "data.TXT") << "a";
    std::ofstream(Root / "DATA.txt") << "b";
    EXPECT_EQ(StoredPathToRealPath("DATA.txt", Root), Root / "DATA.txt");
    EXPECT_EQ(StoredPathToRealPath("data.TXT", Root), Root / "data.TXT");
    EXPECT_EQ(StoredPathToRealPath("Data.Txt", Root), Root / "DATA.txt"); // first in name order
}

// Folder listings are kept between look-ups: a folder that changes after a
// look-up (files added, renamed, removed, the folder replaced) must be
// listed again.
TEST_F(StoredPath, LookupsFollowChangesOfTheFolder) {
    TScopedTimeOverride settle(FolderListingSettleTime(), 50);
    const fs::path dir = Root / "Archives" / "Config";
    // Waits until the folder's last change is old enough for its listing to
    // be kept (the clock decides, nothing else).
    auto settled = [&] {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        auto at = [](const timespec& T) { return std::chrono::seconds(T.tv_sec) + std::chrono::nanoseconds(T.tv_nsec); };
        const auto changed = std::max(at(st.st_mtim), at(st.st_ctim));
        const auto until = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(changed + std::chrono::milliseconds(60)));
        std::this_thread::sleep_until(until);
    };
    settled();
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\NEW.ini", Root), dir / "NEW.ini"); // not there yet
    std::ofstream(dir / "New.Ini") << "x";
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\NEW.ini", Root), dir / "New.Ini");
    settled();
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\NEW.ini", Root), dir / "New.Ini");
    fs::rename(dir / "New.Ini", dir / "neW.iNi");
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\NEW.ini", Root), dir / "neW.iNi");
    settled();
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\NEW.ini", Root), dir / "neW.iNi");
    fs::remove(dir / "neW.iNi");
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\NEW.ini", Root), dir / "NEW.ini");
    settled();
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\NEW.ini", Root), dir / "NEW.ini");
    // Another folder in the same place is listed anew.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "Other.INI") << "x";
    EXPECT_EQ(StoredPathToRealPath("archives\\config\\other.ini", Root), dir / "Other.INI");
}

TEST(StoredPathErrors, DriveLettersNetworkNamesAndEmptyNamesAreRefused) {
    const char* bad[] = {"C:\\Program Files\\x.ini", "d:data.stx", "\\\\server\\share\\a", ""};
    for (const char* name : bad) {
        try {
            StoredPathToRealPath(name, "/tmp");
            ADD_FAILURE() << "accepted: " << name;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("StoredPathToRealPath: "), std::string::npos) << e.what();
        }
    }
}

TEST_F(StoredPath, DisplayPathsAreTheRealOnes) {
    // An absolute stored name shows as the real file, with "/" and the
    // file's own case; relative names and names of other systems only get
    // their separators turned; the text stays CP1252.
    const MyAnsiString stored = RealPathToStored(Root / "ARCHIVES" / "config" / "vendorinfo.stx");
    EXPECT_EQ(stored.find('/'), MyAnsiString::npos);
    EXPECT_EQ(DisplayPath(stored), (Root / "Archives" / "Config" / "VendorInfo.stx").string());
    EXPECT_EQ(DisplayPath(RealPathToStored(Root / "GR\xC3\x9C\xC3\x9F.TXT")), Root.string() + "/Gr\xFC\xDF.txt");
    EXPECT_EQ(DisplayPath(RealPathToStored(Root / "new" / "bogus.vkc")), (Root / "new" / "bogus.vkc").string());
    EXPECT_EQ(DisplayPath("drive.vkc"), "drive.vkc");
    EXPECT_EQ(DisplayPath("LOG\\ImpLog_1.log"), "LOG/ImpLog_1.log");
    EXPECT_EQ(DisplayPath("C:\\data\\a.vkc"), "C:/data/a.vkc");
    EXPECT_EQ(DisplayPath(""), "");
    // A storage's scheme: "file://" names the file after it, an archive's
    // entry is no file and stays as it is.
    EXPECT_EQ(DisplayPath("file://" + stored), (Root / "Archives" / "Config" / "VendorInfo.stx").string());
    EXPECT_EQ(DisplayPath("file://scripts\\x.sct"), "scripts/x.sct");
    EXPECT_EQ(DisplayPath("archive://Archives\\Messages\\MsgReader.sct"), "archive://Archives\\Messages\\MsgReader.sct");
}

// Names outside code page 1252 reach the file system as the user gave them,
// never as another file whose name only looks alike in code page 1252: the
// firmware "прошивка.h86" chosen beside "загрузка.h86" (both eight letters
// that code page 1252 lacks), a log "журнал.txt" beside "данные.txt".
TEST_F(StoredPath, NamesOutsideTheCodePageNameTheirOwnFile) {
    const std::string firmware = "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.h86"; // прошивка
    const std::string other = "\xD0\xB7\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0.h86"; // загрузка
    const std::string journal = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.txt"; // журнал
    const std::string data = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.txt"; // данные
    std::ofstream(Root / other) << "other";
    std::ofstream(Root / data) << "data";
    // The stored forms the program holds: a dialog's choice, a script's text.
    const MyAnsiString chosen = RealPathToStored(Root / firmware);
    EXPECT_EQ(StoredPathToRealPath(chosen), Root / firmware) << "a missing file is created under its own name";
    std::ofstream(Root / firmware) << "firmware";
    EXPECT_EQ(StoredPathToRealPath(chosen), Root / firmware);
    EXPECT_EQ(StoredPathToRealPath(RealPathToStored(Root / journal)), Root / journal);
    EXPECT_EQ(Cp1252ToUtf8(DisplayPath(chosen)), (Root / firmware).string());
    // The forms those names have in code page 1252 alone name no file of theirs.
    EXPECT_EQ(StoredPathToRealPath("????????.h86", Root), Root / "????????.h86");
    EXPECT_EQ(StoredPathToRealPath("??????.TXT", Root), Root / "??????.TXT");
    // Upper and lower case of such letters are different names here, as the
    // file system has them; and К (D0 9A) never stands for Њ (D0 8A), whose
    // bytes differ only where code page 1252's upper case would join them.
    std::ofstream(Root / "\xD0\x8A.txt") << "nje";
    EXPECT_EQ(StoredPathToRealPath(RealPathToStored(fs::path("\xD0\x9A.txt")), Root), Root / "\xD0\x9A.txt");
    EXPECT_EQ(StoredPathToRealPath(RealPathToStored(fs::path("\xD0\x8A.TXT")), Root), Root / "\xD0\x8A.txt");
    // A name on the disk that is no UTF-8 (Latin-1 bytes) is found by its
    // own bytes only, never by the "?" it shows as.
    std::ofstream(Root / "\xE9t\xE9.txt") << "latin1";
    EXPECT_EQ(StoredPathToRealPath("?t?.txt", Root), Root / "?t?.txt");
    EXPECT_EQ(StoredPathToRealPath(RealPathToStored(Root / "\xE9t\xE9.txt")), Root / "\xE9t\xE9.txt");
}

// Every name a folder holds has a stored name of its own, which writes to
// that file and no other: the name made of U+0081, Ð and ¶ (whose code page
// 1252 bytes D0 B6 are ж's UTF-8) beside ж.txt, and a name that is no UTF-8
// beside the name of its "?". Each is found by its listing as the program
// lists a folder, also in another letter case.
TEST_F(StoredPath, EveryNameInAFolderIsWrittenThroughItsOwnStoredName) {
    const std::string names[] = {"\xD0\xB6.txt", "\xC2\x81\xC3\x90\xC2\xB6.txt", "a\xFF.txt", "a?.txt",
                                 "\xC2\x81.txt", "\x81.txt"};
    fs::create_directories(Root / "mix");
    for (const std::string& n : names)
        std::ofstream(Root / "mix" / n) << n;
    std::vector<MyAnsiString> listed;
    for (const auto& entry : fs::directory_iterator(Root / "mix"))
        listed.push_back(RealPathToStored(entry.path()));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "two names listed alike";
    for (const MyAnsiString& stored : listed) {
        const fs::path real = StoredPathToRealPath(stored);
        std::ofstream(real, std::ios::trunc) << "through " << real.filename().string();
    }
    for (const std::string& n : names) {
        std::ifstream in(Root / "mix" / n);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "through " + n) << ::testing::PrintToString(n);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Root / "mix"), fs::directory_iterator()), 6);
    // Found without regard to the case of the letters code page 1252 has.
    EXPECT_EQ(StoredPathToRealPath(RealPathToStored(Root / "MIX" / "A\xFF.TXT")), Root / "mix" / "a\xFF.txt");
    EXPECT_EQ(StoredPathToRealPath(RealPathToStored(Root / "mix" / "\xC2\x81\xC3\xB0\xC2\xB6.TXT")),
              Root / "mix" / "\xC2\x81\xC3\x90\xC2\xB6.txt");
}

// A file named as ASCII that names it exactly, whatever its name holds.
TEST(FileUris, EveryByteBeyondTheSafeOnesIsEscaped) {
    struct TCase {
        std::string Real;
        const char* Uri;
    };
    const TCase cases[] = {
        {"/tmp/plain-name_1.vkc", "file:///tmp/plain-name_1.vkc"},
        {"/tmp/two words/100%.vkc", "file:///tmp/two%20words/100%25.vkc"},
        {"/tmp/\xCF\x85\xCF\x88\xCE\xB7\xCE\xBB\xCF\x8C.vkc", "file:///tmp/%CF%85%CF%88%CE%B7%CE%BB%CF%8C.vkc"},
        {"/tmp/gr\xC3\xBC\xC3\x9F.vkc", "file:///tmp/gr%C3%BC%C3%9F.vkc"},
        {"/tmp/a\xFF.vkc", "file:///tmp/a%FF.vkc"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FileUri(RealPathToStored(fs::path(c.Real))), c.Uri) << c.Real;
}

TEST(StoredPathReverse, RealPathToStored) {
    EXPECT_EQ(RealPathToStored(fs::path("Archives/Config/Gr\xC3\xBC\xC3\x9F.stx")), "Archives\\Config\\Gr\xFC\xDF.stx");
}

TEST(ProposedFileNames, TextsBecomeNamesAFileCanHave) {
    const struct {
        const char* Text;
        const char* Name;
    } cases[] = {
        {"VX-41 Hall 2", "VX-41 Hall 2"},
        {"Axis 1/2: \"Lift\" <A|B>?*", "Axis 1_2_ _Lift_ _A_B___"},
        {"C:\\Data\\", "C__Data_"},
        {"Tab\there\r\n", "Tab_here__"},
        {"Curve. . ", "Curve"},
        {"", "fallback"},
        {" ..", "fallback"},
        {"Gr\xFC\xDF", "Gr\xFC\xDF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameFromText(c.Text, "fallback"), c.Name) << c.Text;
}

TEST(NameParts, StoredNamesSplitAtEitherSlash) {
    const struct {
        const char* Path;
        const char* Folder;
        const char* Name;
        const char* Extension;
    } cases[] = {
        {"archive://Archives\\Lib\\Tools", "archive://Archives\\Lib\\", "Tools", ""},
        {"Archives/Config/Drive.ini", "Archives/Config/", "Drive.ini", ".ini"},
        {"\\a.b\\Archives", "\\a.b\\", "Archives", ""},
        {"a.tar.gz", "", "a.tar.gz", ".gz"},
        {"Folder\\", "Folder\\", "", ""},
        {".profile", "", ".profile", ".profile"},
        {"", "", "", ""},
        {"C:fw.h86", "", "C:fw.h86", ".h86"}, // ":" belongs to the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FolderPart(c.Path), c.Folder);
        EXPECT_EQ(NamePart(c.Path), c.Name);
        EXPECT_EQ(ExtensionPart(c.Path), c.Extension);
        EXPECT_EQ(FolderPart(c.Path) + NamePart(c.Path), c.Path);
    }
    EXPECT_EQ(ChangeExtension("\\a\\Archives.sla", ".tmp"), "\\a\\Archives.tmp");
    EXPECT_EQ(ChangeExtension("\\a.b\\Archives", ".tmp"), "\\a.b\\Archives.tmp");
    EXPECT_EQ(ChangeExtension("a.b/c.d", ""), "a.b/c");
}

TEST(NameParts, TheScriptFormSplitsAtBackslashAndColonOnly) {
    EXPECT_EQ(NamePart("C:fw.h86", ScriptSeparators), "fw.h86");
    EXPECT_EQ(FolderPart("C:fw.h86", ScriptSeparators), "C:");
    EXPECT_EQ(NamePart("a/b.c", ScriptSeparators), "b.c");
    EXPECT_EQ(ExtensionPart("a.d/b", ScriptSeparators), "");
    EXPECT_EQ(FolderPart("/home/anna/fw.h86", ScriptSeparators), "/home/anna/");
    EXPECT_EQ(ChangeExtension("C:\\a.d\\b", ".x", ScriptSeparators), "C:\\a.d\\b.x");
}

} // namespace
