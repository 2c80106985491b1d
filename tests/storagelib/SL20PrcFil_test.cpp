// File, folder, time, dialog and storage built-ins, run by scripts in a
// temporary folder; and the complete System dictionary.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "SL20PrcFilTestUtil.h"
#include "platform/Cp1252.h"
#include "platform/ReplaceFile.h"
#include "storagelib/SL20Cla.h"
#include "tests/support/FileWatch.h"
#include "tests/support/NulNames.h"
#include "tests/support/ScriptedPrompt.h"

namespace vo::test {
namespace {

using FileProcTest = FileScriptTest;

// One row of a table of cases: a script and the operand stack it must leave. The loops that use it
// run each row on its own, so a row may push several values but can't rely on variables or
// operands of the row before.
struct TCase {
    const char* Script;
    // The stack as text, bottom first, with one space between values: strings stand in quotes and
    // booleans are #1 and #0. A script that pushes 'b.stx' over 1 reads "1 'b.stx'".
    const char* Stack;
};

// Each step works on what the step before left on disk, so the order of the calls matters: a
// failure early on makes the later answers wrong as well.
TEST_F(FileProcTest, AScriptCreatesWritesReadsRenamesListsAndDeletesFilesAndFolders) {
    // The second createdir answers #0 because the folder is already there, while forcedirectories
    // makes the missing level "sub" and then "deep" in one call.
    EXPECT_EQ(Run("'data' createdir 'data' createdir 'data\\sub\\deep' forcedirectories 'data' directoryexists"),
              "#1 #0 #1 #1");
    EXPECT_TRUE(fs::is_directory(Root / "cwd/data/sub/deep"));

    // Three words are run but two values remain: saveobj takes the name and the object and pushes
    // nothing, so #1 comes from fileexist and the dictionary from loadobj.
    EXPECT_EQ(Run("'data\\a.stx' [D /n 1 /s 'x'] saveobj 'data\\a.stx' fileexist 'data\\a.stx' loadobj"),
              "#1 [D /n 1 /s 'x' ]");
    // The file holds the object as script text, with the string still in its quotes.
    EXPECT_NE(Get("data/a.stx").find("'x'"), std::string::npos);

    EXPECT_EQ(Run("'data\\a.stx' 'data\\b.stx' renamefile 'data\\a.stx' fileexist 'data\\b.stx' fileexist"),
              "#1 #0 #1");
    // The array is duplicated so that its count can stay below the name taken from its first
    // entry. The folder data\sub doesn't match the mask, hence a count of 1.
    EXPECT_EQ(Run("'data\\*.stx' 0 getdircontents dup count exch 0 get /Name get"), "1 'b.stx'");
    // The first delete works and the second finds nothing. removedir then refuses because data
    // still holds sub: it doesn't empty a folder for the caller.
    EXPECT_EQ(Run("'data\\b.stx' deletefile 'data\\b.stx' deletefile 'data' removedir"), "#1 #0 #0");
    // Removal goes from the inside out, as each folder has to be empty when its turn comes.
    EXPECT_EQ(Run("'data\\sub\\deep' removedir 'data\\sub' removedir 'data' removedir 'data' directoryexists"),
              "#1 #1 #1 #0");
    EXPECT_FALSE(fs::exists(Root / "cwd/data"));
}

TEST_F(FileProcTest, NamesAreMatchedWithoutRegardToCaseAndBackslashesSeparate) {
    // The mixed case on disk matters: on a file system that tells case apart, the spellings used
    // by the scripts below open nothing unless the lookup compares names without case.
    Put("Data/File.TXT", "[A 1 2]");
    EXPECT_EQ(Run("'DATA\\file.txt' fileexist 'data\\FILE.txt' loadobj 'data' directoryexists"), "#1 [A 1 2 ] #1");
    const MyAnsiString abs = Stored("Data/File.TXT");
    EXPECT_EQ(Run("'" + abs + "' fileexist"), "#1");
    // A name the path mapping refuses names nothing.
    EXPECT_EQ(Run("'C:\\x' fileexist 'C:\\x' createdir 'C:\\x' filegetattr '' directoryexists"), "#0 #0 -1 #0");
}

// A folder's names as a script lists them: each is a string of its own that
// names its file and no other, its letters code page 1252 lacks kept (one
// character each); the name made of U+0081, Ð and ¶ (whose bytes D0 B6 are
// ж's UTF-8) is never ж. What saveobj writes through each listed name goes
// to that file, and the file holds code page 1252 and the writer's form of
// the letters ("@", 0x81 and the bytes kept), which loadobj reads back.
TEST_F(FileProcTest, ListedNamesNameTheirOwnFilesAndKeepTheirLetters) {
    // These two bytes are one letter in UTF-8 but two letters, Ð and ¶, when read as code page
    // 1252. The next name ends in just those two letters, which makes the pair easy to mix up.
    const std::string zhe = "\xD0\xB6.txt";
    const std::string lookalike = "\xC2\x81\xC3\x90\xC2\xB6.txt";
    // A lone FF byte is not valid UTF-8, so this name can't be read as text at all. It must still
    // be listed in a form that leads back to this very file.
    const std::string latin1 = "a\xFF.txt";
    Put(zhe, "");
    Put(lookalike, "");
    Put(latin1, "");
    // A question mark is an ordinary character in a file name here. If a listing replaced what it
    // can't show by "?", the name with the FF byte would come out as this one, and its write would
    // land in this file.
    Put("a?.txt", "");
    // For each entry the block takes the name and duplicates it, so saveobj finds the name as
    // target and the same name as object: every file ends up holding its own name. The count, 4,
    // stays on the stack below.
    EXPECT_EQ(Run("'*.txt' 0 getdircontents dup count exch [B /Name get dup saveobj ] forall"), "4");
    // The quotes and the space at the end belong to the written form. The name's one letter is
    // stored as the mark and two bytes, and ".txt" follows unchanged.
    EXPECT_EQ(Get(zhe), "'@\x81\xD0\xB6.txt' ");
    // Here the mark covers just the first character. Ð and ¶ exist in code page 1252 and are
    // written as their plain bytes D0 B6, so the two files differ although both contain D0 B6.
    EXPECT_EQ(Get(lookalike), "'@\x81\xC2\x81\xD0\xB6.txt' ");
    EXPECT_EQ(Get(latin1), "'a@\x81\xED\xB3\xBF.txt' ");
    EXPECT_EQ(Get("a?.txt"), "'a?.txt' ");
    // The lengths count characters, not bytes: 1 + 4 for the single letter with ".txt", 3 + 4 for
    // the lookalike, and 1 + 1 + 4 for the name with the FF byte.
    EXPECT_EQ(Run("'" + test::KeptLiteral(zhe) + "' loadobj length '" + test::KeptLiteral(lookalike) +
                  "' loadobj length '" + test::KeptLiteral(latin1) + "' loadobj length"),
              "5 7 6");
    EXPECT_EQ(Run("'" + test::KeptLiteral(lookalike) + "' loadobj '" + test::KeptLiteral(zhe) + "' loadobj eq"),
              "#0");
    // The name parts keep the letters too.
    EXPECT_EQ(Run("'" + test::KeptLiteral("\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0/\xD1\x84.txt") +
                  "' dup extfilename length exch extfilepath length"),
              "5 6");
    // Bytes that look like a letter stay bytes in the file, and come back so.
    EXPECT_EQ(Run("'b.stx' [D /n '" + test::KeptLiteral("\xD0\xB6") + "' /b '@81@D0@B6' ] saveobj "
                                                                      "'b.stx' loadobj dup /n get length exch /b get length"),
              "1 3");
    // The two values differ by the leading "@" alone: with it the bytes that follow are one
    // letter, without it they are three characters. Dropping it on writing would turn the letter
    // into three bytes at the next load.
    EXPECT_EQ(Get("b.stx"), "[D /n '@\x81\xD0\xB6' /b '\x81\xD0\xB6' ] ");
}

TEST_F(FileProcTest, FileAttributes) {
    Put("plain.txt", "abc");
    Put("ro.txt", "abc");
    // A leading dot is what makes a file count as hidden.
    Put(".hidden", "");
    fs::create_directories(Root / "cwd/dir");
    // Without the owner's write permission the file must be reported as read-only.
    fs::permissions(Root / "cwd/ro.txt", fs::perms::owner_read | fs::perms::group_read);
    // The answers are sums of bits: 32 for a file, 16 for a folder, 33 = 32 + 1 for the read-only
    // file and 34 = 32 + 2 for the hidden one. -1 can't be such a sum, so it is free to mean that
    // nothing has that name.
    EXPECT_EQ(Run("'plain.txt' filegetattr 'dir' filegetattr 'ro.txt' filegetattr '.hidden' filegetattr "
                  "'missing' filegetattr"),
              "32 16 33 34 -1");
}

// The first half checks the fields of an entry, with a write time set by hand; the second half
// checks which entries a mask and an attribute value let through.
TEST_F(FileProcTest, DirectoryContentsFilterByAttributesAndPackTheLastWriteTime) {
    Put("list/b.txt", "12345");
    Put("list/A.txt", "abc");
    Put("list/.hidden", "");
    fs::create_directories(Root / "cwd/list/sub");
    // tm counts years from 1900 and months from 0, so 121 and 5 stand for June 2021.
    std::tm when{};
    when.tm_year = 121;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 10;
    when.tm_min = 20;
    when.tm_sec = 30;
    // -1 leaves it to mktime to find out whether daylight saving time applies, so the hour stays
    // 10 in any time zone the test runs in.
    when.tm_isdst = -1;
    const time_t t = std::mktime(&when);
    const struct utimbuf times { t, t };
    ASSERT_EQ(::utime((Root / "cwd/list/A.txt").c_str(), &times), 0);
    // The packed form has the year since 1980 from bit 25, the month from bit 21, the day from bit
    // 16, the hour from bit 11, the minute from bit 5, and the seconds halved: 30 is stored as 15.
    // The sum is 1389318799. An odd second can't be kept.
    const int64_t dos = (int64_t{2021 - 1980} << 25) | (6 << 21) | (15 << 16) | (10 << 11) | (20 << 5) | 15;

    // With the attribute value 0 plain files are listed, while the hidden file and the folder sub
    // are left out.
    Run("'list\\*' 0 getdircontents");
    auto* arr = SLCast<TSLArray>(Ctx->OperandStack().GetObjAtIndex(0));
    // A wrong count stops the test here, because the lines below take the entries by index.
    ASSERT_EQ(arr->GetCount(), 2);
    EXPECT_EQ(W(arr->GetObjAtIndex(0)), "[D /Attr 32 /Name 'A.txt' /Size 3 /Time " + std::to_string(dos) + " ]");
    auto* b = SLCast<TSLDictionary>(arr->GetObjAtIndex(1));
    EXPECT_EQ(b->GetStrWithName("Name"), "b.txt");
    EXPECT_EQ(b->GetIntWithName("Size"), 5);

    // Collects the Name of each entry into the array r, in the order of the listing, and returns
    // that array as text. add puts the name into r itself and leaves nothing on the stack, which
    // is why a final r is all that shows.
    const auto names = [&](const std::string& Script) {
        Run("/r [A] def " + Script + " [B /Name get r exch add] forall r");
        return Stack();
    };
    // 16 adds folders to the plain files and doesn't replace them. The two entries "." and ".."
    // count as folders and match "*".
    EXPECT_EQ(names("'list\\*' 16 getdircontents"), "[A '.' '..' 'A.txt' 'b.txt' 'sub' ]");
    // 18 = 16 + 2 lets hidden files in too. The mask "*.*" also matches sub, which has no dot.
    EXPECT_EQ(names("'list\\*.*' 18 getdircontents"), "[A '.' '..' '.hidden' 'A.txt' 'b.txt' 'sub' ]");
    // "?" stands for exactly one character, and the mask ignores case, so ".TXT" finds ".txt".
    EXPECT_EQ(names("'list\\?.TXT' 16 getdircontents"), "[A 'A.txt' 'b.txt' ]");
    EXPECT_EQ(names("'list\\s*' 16 getdircontents"), "[A 'sub' ]");
    // The mask fits sub, but without the 16 a folder is not listed.
    EXPECT_EQ(names("'list\\s*' 0 getdircontents"), "[A ]");
    // No match, a folder that doesn't exist and a mask with an empty name part each give an empty
    // array, not an error, so a script can loop over the answer without a check.
    EXPECT_EQ(Run("'list\\*.none' 16 getdircontents 'nosuch\\*' 16 getdircontents 'list\\' 16 getdircontents"),
              "[A ] [A ] [A ]");
    // Relative to the current folder.
    EXPECT_EQ(names("'list' chdir '*.txt' 0 getdircontents"), "[A 'A.txt' 'b.txt' ]");
}

TEST_F(FileProcTest, CurrentDirectory) {
    fs::create_directories(Root / "cwd/Sub");
    // The stored name of the folder with nothing after it ends in a backslash, and the words
    // answer without one, so the last character is cut off. getdir takes a number first and gives
    // the same folder for 0.
    EXPECT_EQ(Run("getcurrentdir 0 getdir"), "'" + Stored("").substr(0, Stored("").size() - 1) + "' '" + Stored("").substr(0, Stored("").size() - 1) + "'");
    // The script writes "sub" and gets "Sub" back: the answer has the spelling on disk.
    EXPECT_EQ(Run("'sub' chdir getcurrentdir"), "'" + Stored("Sub") + "'");
    // The words change the current folder of the whole process, not a setting of the script. The
    // relative names in the rest of the test depend on it.
    EXPECT_EQ(fs::current_path(), Root / "cwd/Sub");
    // setcurrentdir tells failure by #0 and leaves the folder as it was, so ".." still starts from
    // Sub and leads back to the first folder.
    EXPECT_EQ(Run("'nosuch' setcurrentdir '..' setcurrentdir getcurrentdir"),
              "#0 #1 '" + Stored("").substr(0, Stored("").size() - 1) + "'");
    // chdir differs from setcurrentdir in that a failure is an error that ends the script. A
    // missing folder and a name that can't be used have different messages.
    EXPECT_EQ(RunError("'nosuch' chdir"), "File not found");
    EXPECT_EQ(RunError("'C:\\x' chdir"), "Invalid filename");
    Put("file", "");
    // The path leads through a plain file, which counts as an invalid name and not as a missing
    // one.
    EXPECT_EQ(RunError("'file\\x' chdir"), "Invalid filename");
}

TEST_F(FileProcTest, FileSearchTriesTheNameThenEachFolderOfTheList) {
    Put("p2/x.cfg", "1");
    Put("here.cfg", "1");
    fs::create_directories(Root / "cwd/p1/x.cfg"); // a folder is not a file
    // The cases in turn: the folder p1\x.cfg is passed over for the file in p2; empty entries
    // don't end the search, and a backslash after p2 isn't doubled; nothing found gives an empty
    // string; a name that exists as given is returned without looking at the list; an empty list
    // finds nothing more.
    const TCase cases[] = {
        {"'x.cfg' 'p1;p2' filesearch", "'p2\\x.cfg'"},
        {"'x.cfg' ';;p2\\' filesearch", "'p2\\x.cfg'"},
        {"'x.cfg' 'p1' filesearch", "''"},
        {"'here.cfg' 'p2' filesearch", "'here.cfg'"},
        {"'x.cfg' '' filesearch", "''"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Run(c.Script), c.Stack);
    }
}

TEST_F(FileProcTest, RenameNeverReplacesAnExistingFileAndDeleteLeavesFolders) {
    Put("a.txt", "A");
    Put("b.txt", "B");
    fs::create_directories(Root / "cwd/d");
    // In turn: the target exists, the source is missing, deletefile is given a folder, and a
    // folder is renamed to a free name. Just the last one succeeds.
    EXPECT_EQ(Run("'a.txt' 'b.txt' renamefile 'missing' 'c.txt' renamefile 'd' deletefile 'd' 'e' renamefile"),
              "#0 #0 #0 #1");
    // Both contents are checked because a plain POSIX rename would replace the target without a
    // word and still report success.
    EXPECT_EQ(Get("a.txt"), "A");
    EXPECT_EQ(Get("b.txt"), "B");
    EXPECT_TRUE(fs::is_directory(Root / "cwd/e"));
    // A target in another folder moves the file there.
    EXPECT_EQ(Run("'a.txt' 'e\\a.txt' renamefile 'e\\a.txt' fileexist"), "#1 #1");
}

TEST_F(FileProcTest, FileNameParts) {
    // These words work on the text alone, so the files needn't exist and even drive letters are
    // fine. The path ends after the last backslash or colon. The extension starts at the last dot
    // behind that point: "C:\a.d\b" has none, "a.tar.gz" has ".gz", and ".profile" is all
    // extension.
    const TCase cases[] = {
        {"'C:\\a\\b.txt' extfileext 'C:\\a\\b.txt' extfilename 'C:\\a\\b.txt' extfilepath",
         "'.txt' 'b.txt' 'C:\\a\\'"},
        {"'C:\\a\\b.txt' '.bak' chfileext", "'C:\\a\\b.bak'"},
        {"'C:\\a.d\\b' extfileext 'C:\\a.d\\b' '.x' chfileext", "'' 'C:\\a.d\\b.x'"},
        {"'C:b.txt' extfilepath 'C:b.txt' extfilename", "'C:' 'b.txt'"},
        {"'a.tar.gz' extfileext 'a.tar.gz' '' chfileext", "'.gz' 'a.tar'"},
        {"'name' extfilepath 'name' extfilename 'dir\\' extfilename", "'' 'name' ''"},
        {"'.profile' extfileext", "'.profile'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Run(c.Script), c.Stack);
    }
}

TEST_F(FileProcTest, DateAndTimeFollowTheFormatSettings) {
    // The words must read the time through this clock, or the expected texts would hold for one
    // moment only. The fixture takes the clock away again after the test.
    SLSetClock([] { return FixedTime(); });
    // "mm" means the month unless an hour comes right before it: "hh mm" gives "14 07", "mm" alone
    // "03". "/" is replaced by the date separator, a dot. An am/pm marker switches to the 12-hour
    // count, so 14 becomes 2, and its own case is kept. Quoted text and unknown letters such as
    // "x" pass through unchanged.
    const TCase cases[] = {
        {"date time", "'05.03.2024' '14:07:09'"},
        {"'yyyy-mm-dd hh:nn:ss.zzz' datetime", "'2024-03-05 14:07:09.045'"},
        {"'d/m/yy' datetime", "'5.3.24'"},
        {"'dddd, mmmm d' datetime 'ddd mmm' datetime", "'Tuesday, March 5' 'Tue Mar'"},
        {"'h:mm am/pm' datetime 'hh:mm AM/PM' datetime 'h a/p' datetime", "'2:07 pm' '02:07 PM' '2 p'"},
        {"'hh mm' datetime 'mm' datetime", "'14 07' '03'"}, // minutes right after an hour
        {"'@'at@' hh' datetime '\"hh\" h' datetime", "'at 14' 'hh 14'"},
        {"'c' datetime 'ddddd' datetime 't' datetime 'tt' datetime",
         "'05.03.2024 14:07:09' '05.03.2024' '14:07' '14:07:09'"},
        {"'YYYY/MM/DD z' datetime 'x' datetime '' datetime", "'2024.03.05 45' 'x' ''"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Run(c.Script), c.Stack);
    }
    // The one text of printouts, logs and exports: the same date as "c".
    EXPECT_EQ(SLDateTimeText(FixedTime()), "05.03.2024 14:07");
    EXPECT_EQ(SLDateTimeText(FixedTime(), true), "05.03.2024 14:07:09");
    // The result of Run has quotes around it: substr(1, 19) skips the first and takes the 10
    // characters of the date, a space and the 8 of the time.
    EXPECT_EQ(SLDateText(FixedTime()) + " " + SLTimeText(FixedTime(), true), Run("'c' datetime").substr(1, 19));
}

TEST_F(FileProcTest, MsgDlgAsksTheUserAndPushesTheLetterOfTheAnswer) {
    TScriptedPromptScope prompt;
    // The answer is put in place before the script runs, since msgdlg needs it while the script is
    // still running.
    prompt.Answer(mrNo);
    // The button letters may be in lower case, but the pushed answer is in upper case.
    EXPECT_EQ(Run("'abc' 'I' 'yn' msgdlg"), "'N'");
    ASSERT_EQ(prompt.Count(), 1u);
    const TPromptRequest r = prompt.Requests()[0];
    EXPECT_EQ(r.Text, "abc");
    EXPECT_EQ(r.Kind, TMsgDlgType::mtInformation);
    EXPECT_EQ(r.Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    // The box is read by a person: letters code page 1252 lacks are shown
    // as the script wrote them.
    prompt.Clear();
    prompt.Answer(mrOk);
    EXPECT_EQ(Run("'" + test::KeptLiteral("Привод") + "' 'I' 'o' msgdlg"), "'O'");
    // The request carries the text in the program's own encoding. Turning it into UTF-8 must give
    // back the letters exactly, with no replacement characters.
    EXPECT_EQ(Cp1252ToUtf8(prompt.Requests().at(0).Text), "Привод");

    prompt.Clear();
    // The answers are used up in this order, one for each of the six dialogs the next script
    // opens.
    for (TModalResult answer : {mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes}) prompt.Answer(answer);
    // The buttons are read letter by letter, so "ARI" asks for three of them. Of the type the
    // first letter decides, so "Confirm" is the same as "C".
    EXPECT_EQ(Run("'m' 'W' 'OC' msgdlg 'm' 'E' 'ARI' msgdlg 'm' 'C' 'a' msgdlg 'm' 'C' 'r' msgdlg "
                  "'m' 'Confirm' 'i' msgdlg 'm' 'I' 'Y' msgdlg"),
              "'O' 'C' 'A' 'R' 'I' 'Y'");
    const auto requests = prompt.Requests();
    EXPECT_EQ(requests[0].Kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(requests[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}));
    EXPECT_EQ(requests[1].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(requests[1].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore}));
    EXPECT_EQ(requests[2].Kind, TMsgDlgType::mtConfirmation);

    // No buttons: a message with OK, as the box shows it.
    prompt.Clear();
    prompt.Answer(mrOk);
    EXPECT_EQ(Run("'m' 'I' '' msgdlg"), "'O'");
    // The set of buttons asked for is never empty: an empty string becomes OK, so that the box can
    // be closed with a button.
    EXPECT_EQ(prompt.Requests().at(0).Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbOK}));

    // Refused buttons and types show no dialog.
    prompt.Clear();
    EXPECT_EQ(RunError("'m' 'I' 'X' msgdlg"), "illegal button AnsiChar");
    // One bad letter refuses the whole string, although "y" alone would be a valid button.
    EXPECT_EQ(RunError("'m' 'I' 'yx' msgdlg"), "illegal button AnsiChar");
    EXPECT_EQ(RunError("'m' 'Q' 'o' msgdlg"), "illegal dialog type AnsiChar");
    EXPECT_EQ(RunError("'m' 'i' 'o' msgdlg"), "illegal dialog type AnsiChar"); // the type is case-sensitive
    EXPECT_EQ(RunError("'m' '' 'o' msgdlg"), "illegal dialog type AnsiChar");
    // The operands are checked before anything is shown, so none of the five errors above has
    // reached the user.
    EXPECT_EQ(prompt.Count(), 0u);
    EXPECT_EQ(Stack(), ""); // all three operands were taken
    // A dialog closed without one of the buttons.
    prompt.Answer(mrClose);
    // A result that belongs to no button letter can't be pushed as an answer, so it is an error
    // and not an empty string.
    EXPECT_EQ(RunError("'m' 'I' 'o' msgdlg"), "illegal msgdlg result");
    EXPECT_EQ(RunError("'m' 5 'o' msgdlg"), "Invalid class typecast (msgdlg: the second operand is an integer, where a string is needed)");
}

TEST_F(FileProcTest, BeepSoundsThroughTheProgramsHandler) {
    int beeps = 0;
    // The handler holds a reference to the local counter, so it has to be removed before the test
    // returns.
    SLSetBeepHandler([&beeps] { ++beeps; });
    // beep takes no operand and pushes none: the 1 stays as it was.
    EXPECT_EQ(Run("1 beep beep"), "1");
    SLSetBeepHandler(nullptr);
    // Without a handler the word still runs and does nothing, so the count below stays at 2.
    EXPECT_EQ(Run("beep"), "");
    EXPECT_EQ(beeps, 2);
}

TEST_F(FileProcTest, StoredObjectsAreLoadedAndSaved) {
    // The real number comes back as 2.5r, the form in which the stack shows reals; the integer 1
    // beside it has no such suffix. Nested arrays and booleans survive the trip through the file.
    EXPECT_EQ(Run("'obj.stx' [D /a [A 1 2.5 'x'] /b #1] saveobj 'obj.stx' loadobj"), "[D /a [A 1 2.5r 'x' ] /b #1 ]");
    EXPECT_EQ(Run("'obj.stx' loadobj 'obj.stx' loadobj eq"), "#1");
    EXPECT_EQ(Run("'file://obj.stx' loadobj /b get"), "#1");
    // Saving replaces.
    EXPECT_EQ(Run("'obj.stx' 42 saveobj 'obj.stx' loadobj"), "42");

    // The access letters may be in either case. What is pushed is the storage object itself, not
    // its contents as with loadobj.
    Start("'obj.stx' 'rW' loadstoobj");
    RunToEnd();
    auto* sto = SLCast<TSLStorageObject>(Ctx->OperandStack().GetObjAtIndex(0));
    EXPECT_EQ(W(sto->GetData()), "42");
    // The message shows "X" for the "x" in the script, as the letters are turned to upper case
    // before they are checked.
    EXPECT_EQ(RunError("'obj.stx' 'x' loadstoobj"), "illegal access attribute 'X'");
    EXPECT_EQ(RunError("'nosuch.stx' loadobj"), "TStorageManager.GetObject: object with name 'nosuch.stx' not found (loadobj: TStorageManager is the program's name for the storage of named objects)");
    // An archive entry through its name.
    EXPECT_EQ(Run("'archive://arc\\e.stx' [A 7] saveobj 'archive://arc\\e.stx' loadobj"), "[A 7 ]");
    // The part before the backslash names the archive, which gets the extension .sla, and the rest
    // names the entry in it. Saving the first entry creates the archive file.
    EXPECT_TRUE(Exists("arc.sla"));
}

// A name that holds a NUL names no file: the system would end it at the
// NUL and act on the file before it. Every file word refuses it as it
// refuses a name it cannot use (false, -1, nothing found, its error),
// naming the name with the NUL shown, and touches nothing.
TEST_F(FileProcTest, ANameHoldingANulActsOnNoFile) {
    // Each of these is what a name would reach if it were cut at its NUL, so a word that passes
    // the name on unchecked finds something to damage.
    Put("victim.txt", "[D /a 1 ]");
    Put("keep.cfg", "[D /k 2 ]");
    Put("old.txt", "x");
    Put("obj.stx", "[D /x 5 ]");
    fs::create_directories(Root / "cwd" / "emptydir");
    const auto before = FolderState(Root / "cwd");
    // The watch starts after the files are in place, so that making them isn't reported as an
    // event of the first case.
    TFileWatch watch(Root / "cwd");
    // Builds the script literal of a name made of Before, a NUL and After. With ".bak" behind it,
    // the full name never matches a file that exists.
    const auto n = [](const char* Before, const char* After = ".bak") { return NulNameLiteral(Before, After); };
    const std::string shown = "the name 'obj.stx<NUL>.bak' holds a NUL character (00h), where the system's file names end)";
    const struct {
        std::string Script;
        std::string Outcome; // the stack, or "error: " and the message
    } cases[] = {
        {n("victim.txt") + " deletefile", "#0"},
        {n("emptydir") + " removedir", "#0"},
        {n("old.txt") + " 'new.txt' renamefile", "#0"},
        {"'old.txt' " + n("new.txt") + " renamefile", "#0"},
        {n("victim.txt") + " fileexist", "#0"},
        {n("emptydir") + " directoryexists", "#0"},
        {n("victim.txt") + " filegetattr", "-1"},
        {n("newdir") + " createdir", "#0"},
        {n("newdir", "\\deep") + " forcedirectories", "#0"},
        {n("emptydir") + " setcurrentdir", "#0"},
        {n("victim.txt") + " '' filesearch 'x' " + n("emptydir") + " filesearch", "'' ''"},
        {n("emptydir", "\\*.*") + " 16 getdircontents", "[A ]"},
        {n("emptydir") + " chdir",
         "error: Invalid filename (chdir: the name 'emptydir<NUL>.bak' holds a NUL character (00h), where the system's "
         "file names end)"},
        {n("obj.stx") + " loadobj",
         "error: TStorageManager.GetObject: object with name 'obj.stx<NUL>.bak' not found (loadobj: " + shown},
        {n("obj.stx") + " 'R' loadstoobj",
         "error: TStorageManager.GetObject: object with name 'obj.stx<NUL>.bak' not found (loadstoobj: " + shown},
        {n("file://obj.stx") + " loadobj",
         "error: TStorageManager.GetObject: object with name 'file://obj.stx<NUL>.bak' not found (loadobj: the name "
         "'file://obj.stx<NUL>.bak' holds a NUL character (00h), where the system's file names end)"},
        {n("keep.cfg") + " [D /a 1 ] saveobj",
         "error: TStorageManager.CreateObject: could not create object 'keep.cfg<NUL>.bak' (saveobj: the name "
         "'keep.cfg<NUL>.bak' holds a NUL character (00h), where the system's file names end)"},
        {n("obj", "") + " import",
         "error: TStorageManager.ImportIntoContext: No storage object with name:obj<NUL> found (import: the name 'obj<NUL>' "
         "holds a NUL character (00h), where the system's file names end)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Script);
        // The script may end with a stack or with an error, and both are turned into one text, so
        // a case that fails in the wrong way shows its message in the comparison.
        Start(c.Script);
        std::string outcome;
        try {
            RunToEnd();
            outcome = Stack();
        } catch (const Exception& e) {
            outcome = "error: " + ExplainedText(e);
        }
        EXPECT_EQ(outcome, c.Outcome);
        // Taking the events after each case ties them to the script that caused them. A write that
        // is undone again would escape the comparison of states at the end, but not this one.
        EXPECT_EQ(watch.Take(), std::vector<std::string>{});
    }
    EXPECT_EQ(FolderState(Root / "cwd"), before);
}

// Every built-in of the System dictionary and every method of the storage
// script classes, given names that hold a NUL where it takes operands (any
// list of up to three names and integers): none opens, reads, writes,
// makes, removes or moves the file or folder the part before the NUL names,
// and none answers otherwise because that file exists (a look that opens
// nothing, such as fileexist, shows only in the answer). A word added later
// is in the sweep.
TEST_F(FileProcTest, NoBuiltInActsOnTheFileBeforeANul) {
    // The sweep also runs msgdlg, whose dialogs must go to the test and not wait for a person.
    TScriptedPromptScope prompt;
    // The outcomes of two rounds are compared below, so the words that tell the time must answer
    // the same in both.
    SLSetClock([] { return FixedTime(); });
    const fs::path cwd = Root / "cwd";
    std::vector<std::string> words;
    // The dictionary also holds true and false, which are values and not procedures; the cast
    // leaves them out.
    TSLDictionary& system = *Manager->GetSystemDict();
    for (int i = 0; i < system.GetCount(); ++i)
        if (dynamic_cast<TSLInternalProcedure*>(system.GetObjAtIndex(i)))
            words.push_back(system.GetNameAtIndex(i));
    // Guards against a sweep that passes because it found next to nothing to run.
    ASSERT_GT(words.size(), 100u);
    TSLDictionary& classes = *Manager->GetScriptClassDict();
    for (int i = 0; i < classes.GetCount(); ++i) {
        auto* factory = dynamic_cast<TSLScriptClassFactory*>(classes.GetObjAtIndex(i));
        ASSERT_NE(factory, nullptr);
        // Methods are read by index until the name comes back empty. For each one the script text
        // makes an object, stores it as o and calls the method on it, so the operands written in
        // front are left on the stack for the method.
        for (int m = 0; !factory->ScriptClass()->GetMethodName(m).empty(); ++m)
            words.push_back(std::string(classes.GetNameAtIndex(i)) + " /o exch def o." +
                            std::string(factory->ScriptClass()->GetMethodName(m)));
    }
    // The victims: a file holding an object, an empty folder, and a name
    // nothing has (what a word would make).
    const auto plant = [&] {
        Put("f", "[D /a 1 ]");
        fs::create_directories(cwd / "d");
    };
    // Runs one script and gives its stack, or its error, as text, so that two runs can be compared
    // whichever way they end.
    const auto outcome = [&](const std::string& Script) {
        Start(Script);
        try {
            RunToEnd();
            return Stack();
        } catch (const Exception& e) {
            return "error: " + ExplainedText(e);
        }
    };
    // A file, a folder and a name nothing has, each relative, then the file and the folder by
    // their absolute names, since a word may treat the two kinds of name differently.
    for (const std::string& victim : {std::string("f"), std::string("d"), std::string("n"),
                                      std::string(Stored("f")), std::string(Stored("d"))}) {
        const std::string name = NulNameLiteral(victim, ".x");
        std::vector<std::pair<std::string, std::string>> runs; // script, outcome with the victims there
        plant();
        const auto before = FolderState(cwd);
        // Planting comes first, then the snapshot, then the watch: in another order the planting
        // itself would be seen as a change.
        TFileWatch watch(cwd);
        for (const std::string& word : words)
            for (const std::string& operands : NulNameOperandLists(name)) {
                const std::string script = operands + " " + word;
                // The outcome is kept with its script, for the second round without the victims.
                runs.emplace_back(script, outcome(script));
                const std::vector<std::string> events = watch.Take();
                EXPECT_TRUE(events.empty()) << script << ": " << ::testing::PrintToString(events);
                // After an event the folder is rebuilt, so that one faulty word doesn't make the
                // words after it fail as well.
                if (!events.empty()) {
                    fs::remove_all(cwd);
                    fs::create_directories(cwd);
                    plant();
                    // Rebuilding causes events of its own, which are thrown away here so that the
                    // next script isn't blamed for them.
                    watch.Take();
                }
            }
        EXPECT_EQ(FolderState(cwd), before) << victim;
        // The same without the victims: the same answers.
        fs::remove_all(cwd / "f");
        fs::remove_all(cwd / "d");
        // (objtoint answers with a new number each time: no look at a file.)
        for (const auto& [script, there] : runs)
            if (!script.ends_with(" objtoint")) {
                // A word that cuts the name at the NUL answers differently now: fileexist, for
                // example, would give #1 with the file there and #0 without it. Equal answers show
                // that the file was not looked at.
                EXPECT_EQ(outcome(script), there) << script;
            }
        plant();
    }
}

// (A relative name is told as the file it is, with its folder.)
TEST_F(FileProcTest, AFileThatCannotBeWrittenIsNamedWithTheReason) {
    fs::create_directories(Root / "cwd" / "adir");
    // Hides the struct of the same name above, because these cases need a size and a message built
    // at run time.
    struct TCase {
        const char* Script;
        std::size_t DiskRoom; // bytes the disk takes
        std::string Msg;
    } cases[] = {
        {"'full.stx' [A 1 2 3] saveobj", 4,
         "Disk full while writing to file (saveobj: '" + (Root / "cwd" / "full.stx").string() +
             "': No space left on device)"},
        {"'adir' 1 saveobj", SIZE_MAX,
         "File couldn't be created (saveobj: '" + (Root / "cwd" / "adir").string() + "': a folder of that name exists)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        // The limit makes writing fail after that many bytes, as on a full disk: 4 is too few for
        // the array, while SIZE_MAX sets no real limit.
        ReplaceFileFaults().WriteLimit = c.DiskRoom;
        EXPECT_EQ(RunError(c.Script), c.Msg);
        // The setting is shared by the whole program, so it is cleared after each case; left in
        // place, it would make later saves fail.
        ReplaceFileFaults() = {};
    }
    // A save that fails halfway leaves no partial file under the target name.
    EXPECT_FALSE(Exists("full.stx"));
}

// A script task with a debugger that records what it is shown.
class TRecordingDebugger : public TScriptDebuggerInterface {
public:
    // Apart from AddScript the methods do nothing and answer null or empty values, so the record
    // below is the one thing a test can learn from this class.
    TSLContext* GetContext() override { return nullptr; }
    void SetContext(TSLContext*) override {}
    TScriptTaskInterface* GetScriptTask() override { return nullptr; }
    void SetScriptTask(TScriptTaskInterface*) override {}
    MyAnsiString GetStatusLine() override { return {}; }
    void SetStatusLine(const MyAnsiString&) override {}
    void Clear() override {}
    // Keeps every call in order and without merging, so a script shown twice appears twice.
    void AddScript(const MyAnsiString& FileName, uint16_t ID) override { Scripts.emplace_back(FileName, ID); }
    void RefreshDbgViews() override {}
    void Run() override {}
    void RunDone() override {}
    void StepDone() override {}
    void SelectNextInstruction(uint16_t, int32_t, int32_t) override {}
    void DeselectNextInstruction() override {}
    void WaitForKey() override {}
    void WaitForStep() override {}
    std::vector<std::pair<MyAnsiString, uint16_t>> Scripts;
};

// The least a script task has to be for the debugger to be told about scripts: it says that it is
// running in debug mode and hands out its own recorder. The rest does nothing.
class TDebuggedTask : public TScriptTaskInterface {
public:
    TSLBlock* GetScript() override { return nullptr; }
    void SetScript(TSLBlock*) override {}
    TSLContext* GetContext() override { return nullptr; }
    void SetContext(TSLContext*) override {}
    // The task is a local variable of the test, so it must not ask to be freed by others.
    bool GetAutoFree() override { return false; }
    void SetAutoFree(bool) override {}
    bool GetDebug() override { return true; }
    void SetDebug(bool) override {}
    MyAnsiString GetErrorMsg() override { return {}; }
    bool GetRunning() override { return true; }
    int32_t GetTaskID() override { return 1; }
    // Points to a member, so the debugger lives exactly as long as the task.
    TScriptDebuggerInterface* GetScriptDebugger() override { return &Debugger; }
    void Clear() override {}
    void PushParameter(TSLObject*) override {}
    TRef<TSLObject> PopResult() override { return nullptr; }
    void LoadScript(const MyAnsiString&) override {}
    void Start() override {}
    void Abort() override {}
    void Continue(void*) override {}
    TRecordingDebugger Debugger;
};

TEST_F(FileProcTest, UnderTheDebuggerLoadedScriptsAreShownToIt) {
    Put("lib.sct", "[B 1 2 add]");
    TDebuggedTask task;
    // The context gets the debug flag and the task between Start, which makes it ready, and
    // RunToEnd: set later, they would miss the loads.
    const auto debugged = [&](std::string_view Script) {
        Start(Script, true);
        Ctx->SetDebug(true);
        Ctx->SetScriptTask(&task);
        RunToEnd();
    };
    debugged("'lib.sct' loadobj pop 'lib.sct' 'r' loadstoobj pop");
    uint16_t id = 0;
    // The file may be registered under its full stored name or under the name in the script, and
    // either will do. The call also fills in the ID that the records are compared with.
    ASSERT_TRUE(Manager->GetStorageIDManager().NameExist(RealPathToStored(Root / "cwd/lib.sct"), id) ||
                Manager->GetStorageIDManager().NameExist("lib.sct", id));
    ASSERT_EQ(task.Debugger.Scripts.size(), 2u);
    // The debugger gets the name as the script wrote it, and both ways of loading report the same
    // ID for the same file.
    EXPECT_EQ(task.Debugger.Scripts[0], (std::pair<MyAnsiString, uint16_t>{"lib.sct", id}));
    EXPECT_EQ(task.Debugger.Scripts[1], (std::pair<MyAnsiString, uint16_t>{"lib.sct", id}));
    // Without the debugger nothing is shown.
    Run("'lib.sct' loadobj pop");
    // The count is unchanged, so the load without the debugger has added nothing.
    EXPECT_EQ(task.Debugger.Scripts.size(), 2u);
}

// ---------------------------------------------------------------- the System dictionary

using SystemDictionaryTest = ScriptTest;

// Uses the plain script fixture: the dictionary must be complete without the storage set-up of the
// file tests.
TEST_F(SystemDictionaryTest, HoldsAll128BuiltInsInTheirFixedOrderThenTrueAndFalse) {
    // Pairs of script name and class name, where the row number is the index in the dictionary.
    // The order isn't quite alphabetical, as "begin" stands before "beep" and "log2" before
    // "log10", so sorting the table would break the test.
    static const std::pair<const char*, const char*> expected[] = {
        {"abort", "TSLAbortProcedure"},
        {"abs", "TSLAbsProcedure"},
        {"add", "TSLAddProcedure"},
        {"and", "TSLAndProcedure"},
        {"assign", "TSLAssignProcedure"},
        {"atan", "TSLAtanProcedure"},
        {"begin", "TSLBeginProcedure"},
        {"beep", "TSLBeepProcedure"},
        {"carr", "TSLCreateArrayProcedure"},
        {"case", "TSLCaseProcedure"},
        {"ceil", "TSLCeilProcedure"},
        {"cdict", "TSLCreateDictProcedure"},
        {"chdir", "TSLChDirProcedure"},
        {"chfileext", "TSLChFileExtProcedure"},
        {"chki", "TSLChkiProcedure"},
        {"chkr", "TSLChkrProcedure"},
        {"cnamespace", "TSLCreateNamespaceProcedure"},
        {"chr", "TSLChrProcedure"},
        {"cos", "TSLCosProcedure"},
        {"count", "TSLCountProcedure"},
        {"createdir", "TSLCreateDirProcedure"},
        {"crec", "TSLCreateRecordProcedure"},
        {"currentdict", "TSLCurrentdictProcedure"},
        {"cvi", "TSLCviProcedure"},
        {"cvn", "TSLCvnProcedure"},
        {"cvr", "TSLCvrProcedure"},
        {"cvri", "TSLCvriProcedure"},
        {"cvrli", "TSLCvrliProcedure"},
        {"cvrls", "TSLCvrlsProcedure"},
        {"cvrs", "TSLCvrsProcedure"},
        {"cvs", "TSLCvsProcedure"},
        {"date", "TSLDateProcedure"},
        {"datetime", "TSLDateTimeProcedure"},
        {"def", "TSLDefProcedure"},
        {"del", "TSLDelProcedure"},
        {"deletefile", "TSLDeleteFileProcedure"},
        {"dict", "TSLDictProcedure"},
        {"directoryexists", "TSLDirectoryExistsProcedure"},
        {"div", "TSLDivProcedure"},
        {"dup", "TSLDupProcedure"},
        {"end", "TSLEndProcedure"},
        {"eq", "TSLEqProcedure"},
        {"exch", "TSLExchProcedure"},
        {"exec", "TSLExecProcedure"},
        {"exitblock", "TSLExitBlockProcedure"},
        {"exitloop", "TSLExitLoopProcedure"},
        {"exitproc", "TSLExitProcProcedure"},
        {"exp", "TSLExpProcedure"},
        {"extfileext", "TSLExtFileExtProcedure"},
        {"extfilename", "TSLExtFileNameProcedure"},
        {"extfilepath", "TSLExtFilePathProcedure"},
        {"fileexist", "TSLFileExistProcedure"},
        {"filegetattr", "TSLFileGetAttrProcedure"},
        {"filesearch", "TSLFileSearchProcedure"},
        {"floor", "TSLFloorProcedure"},
        {"for", "TSLForProcedure"},
        {"forall", "TSLForallProcedure"},
        {"forcedirectories", "TSLForceDirectoriesProcedure"},
        {"ge", "TSLGeProcedure"},
        {"get", "TSLGetProcedure"},
        {"getcurrentdir", "TSLGetCurrentDirProcedure"},
        {"getdir", "TSLGetDirProcedure"},
        {"getdircontents", "TSLGetDirContentsProcedure"},
        {"getident", "TSLGetCompositeIdentProcedure"},
        {"getrectype", "TSLGetRecordTypeProcedure"},
        {"getsubarr", "TSLGetSubArrProcedure"},
        {"getsubstr", "TSLGetSubStrProcedure"},
        {"gknown", "TSLGKnownProcedure"},
        {"gt", "TSLGtProcedure"},
        {"idiv", "TSLIDivProcedure"},
        {"if", "TSLIfProcedure"},
        {"ifelse", "TSLIfElseProcedure"},
        {"import", "TSLImportProcedure"},
        {"index", "TSLIndexProcedure"},
        {"ins", "TSLInsertProcedure"},
        {"inttoobj", "TSLIntToObjProcedure"},
        {"known", "TSLKnownProcedure"},
        {"loadobj", "TSLLoadObjProcedure"},
        {"loadstoobj", "TSLLoadStoObjProcedure"},
        {"le", "TSLLeProcedure"},
        {"length", "TSLLengthProcedure"},
        {"ln", "TSLLnProcedure"},
        {"log2", "TSLLog2Procedure"},
        {"log10", "TSLLog10Procedure"},
        {"logx", "TSLLogXProcedure"},
        {"loop", "TSLLoopProcedure"},
        {"lt", "TSLLtProcedure"},
        {"mod", "TSLModProcedure"},
        {"msgdlg", "TSLMsgDlgProcedure"},
        {"mul", "TSLMulProcedure"},
        {"ne", "TSLNeProcedure"},
        {"neg", "TSLNegProcedure"},
        {"nknown", "TSLNKnownProcedure"},
        {"not", "TSLNotProcedure"},
        {"objtoint", "TSLObjToIntProcedure"},
        {"or", "TSLOrProcedure"},
        {"ord", "TSLOrdProcedure"},
        {"pad", "TSLPadProcedure"},
        {"padr", "TSLPadrProcedure"},
        {"pop", "TSLPopProcedure"},
        {"power", "TSLPowerProcedure"},
        {"put", "TSLPutProcedure"},
        {"puts", "TSLPutsProcedure"},
        {"putsubarr", "TSLPutSubArrProcedure"},
        {"putsubstr", "TSLPutSubStrProcedure"},
        {"raise", "TSLRaiseProcedure"},
        {"raisese", "TSLRaiseSEProcedure"},
        {"removedir", "TSLRemoveDirProcedure"},
        {"renamefile", "TSLRenameFileProcedure"},
        {"repeat", "TSLRepeatProcedure"},
        {"round", "TSLRoundProcedure"},
        {"saveobj", "TSLSaveObjProcedure"},
        {"search", "TSLSearchProcedure"},
        {"setcurrentdir", "TSLSetCurrentDirProcedure"},
        {"shl", "TSLShlProcedure"},
        {"shr", "TSLShrProcedure"},
        {"sin", "TSLSinProcedure"},
        {"sqrt", "TSLSqrtProcedure"},
        {"sub", "TSLSubProcedure"},
        {"test", "TSLTestProcedure"},
        {"time", "TSLTimeProcedure"},
        {"trunc", "TSLTruncProcedure"},
        {"tryexcept", "TSLTryExceptProcedure"},
        {"tryfinally", "TSLTryFinallyProcedure"},
        {"undef", "TSLUndefProcedure"},
        {"uppercase", "TSLUppercaseProcedure"},
        {"wait", "TSLWaitProcedure"},
        {"xor", "TSLXorProcedure"},
    };
    // The loop below counts to 128, so a row lost or added by mistake has to show at compile time.
    static_assert(std::size(expected) == 128);
    static const char* const polymorphic[] = {"abs", "add", "and", "case", "ceil", "count", "cvi", "cvr",
                                              "cvs", "del", "div", "exec", "floor", "get", "mul", "neg",
                                              "not", "or", "put", "round", "sqrt", "sub", "trunc", "xor"};

    TSLDictionary& sys = *Manager->GetSystemDict();
    // 128 procedures and the two boolean values. A different count stops the test before entries
    // are taken by index.
    ASSERT_EQ(sys.GetCount(), 130);
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(sys.GetNameAtIndex(i), expected[i].first);
        // The separate list of names must keep the same order as the dictionary, index by index.
        EXPECT_EQ(SLSystemProcedureNames()[static_cast<std::size_t>(i)], expected[i].first);
        TSLObject* proc = sys.GetObjAtIndex(i);
        EXPECT_STREQ(proc->ClassName(), expected[i].second);
        EXPECT_TRUE(proc->GetExecutable());
        // The names are compared as text through string_view, since comparing the pointers would
        // test addresses. The check works both ways: a listed name must have the polymorphic base
        // class, and any other name must not.
        const bool poly = std::find_if(std::begin(polymorphic), std::end(polymorphic), [&](const char* n) {
                              return std::string_view(n) == expected[i].first;
                          }) != std::end(polymorphic);
        EXPECT_EQ(proc->InheritsFrom(TSLPolymorphProcedure::ClassInfo), poly);
    }
    for (const char* cmp : {"lt", "le", "gt", "ge"})
        EXPECT_TRUE(sys.FindObjWithName(cmp)->InheritsFrom(TSLCompare::ClassInfo)) << cmp;
    // The two values follow directly after the last procedure, at index 127.
    EXPECT_EQ(sys.GetNameAtIndex(128), "true");
    EXPECT_EQ(sys.GetNameAtIndex(129), "false");
    EXPECT_TRUE(SLCast<TSLBoolean>(sys.GetObjAtIndex(128))->GetBooleanValue());
    EXPECT_FALSE(SLCast<TSLBoolean>(sys.GetObjAtIndex(129))->GetBooleanValue());
    // Every name has its own procedure object; names compare without regard to case.
    EXPECT_EQ(Run("10 3 IDIV 2 3 Power"), "3 8");
}

} // namespace
} // namespace vo::test
