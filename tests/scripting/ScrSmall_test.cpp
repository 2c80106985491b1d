// The small script classes run by scripts as tasks: the event dispatcher
// (registration, recording, playing, its errors, an owner that goes), the
// timer on a clock of the test's own, the log file's lines and modes, and
// the print service on a printer that records what it prints.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "scripting/ScrEvtDis.h"
#include "scripting/ScrMan.h"
#include "scripting/ScrUtils.h"
#include "scripting/TckTimer.h"
#include "scripting/prtScript.h"
#include "storagelib/SL20Elm.h"
#include "tests/scripting/PortScriptTest.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Patience.h"
#include "tests/support/TestShell.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

class SmallClassesTest : public PortScriptTest {
protected:
    void SetUp() override {
        PortScriptTest::SetUp();
        Manager->AnnounceScriptClass("EventDispatcher", &Events, 1);
        Manager->AnnounceScriptClass("Timer", &Timers, 1);
        Manager->AnnounceScriptClass("LogFile", &Files, 1);
        Manager->AnnounceScriptClass("PrintService", &Prints, 1);
        Dir = std::filesystem::temp_directory_path() /
            ("vo-scrsmall-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override {
        Purge();
        EXPECT_EQ(Events.ObjectCount(), 0u);
        EXPECT_EQ(Files.ObjectCount(), 0u);
        EXPECT_EQ(Prints.ObjectCount(), 0u);
        std::filesystem::remove_all(Dir);
        PortScriptTest::TearDown();
    }

    // Runs Text with string variables in its global dictionary.
    std::unique_ptr<TScriptTask> RunWith(std::string_view Text, const std::map<std::string, std::string>& Strings) {
        auto task = StartTask(Text);
        auto* global = static_cast<TSLDictionary*>(SLContextImpl(task->GetContext()).DictStack().GetObjAtIndex(0));
        // (As a UTF-8 script gives them: letters code page 1252 lacks kept.)
        for (const auto& [name, value] : Strings)
            global->AddObject(name, MakeRef<TSLString>(value, TSLString::TForm::Text).Get());
        EXPECT_TRUE(Pump.RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
        return task;
    }
    static TRef<TSLDictionary> Dict(std::initializer_list<std::pair<const char*, TRef<TSLObject>>> Entries) {
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        for (const auto& [name, value] : Entries) d->AddObject(name, value.Get());
        return d;
    }
    static TRef<TSLObject> S(const char* Text) { return MakeRef<TSLString>(Text); }
    static TRef<TSLObject> I(int64_t Value) { return MakeRef<TSLLongint>(Value); }
    std::string ReadFile(const std::string& Name) {
        std::ifstream in(Dir / Name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    MyAnsiString Stored(const std::string& Name) { return RealPathToStored(Dir / Name); }

    TEventDispatcher Dispatcher;
    TEventDispatcherScriptClass Events{&Dispatcher};
    int64_t Now = 5000;
    TTimerScriptClass Timers{[this] { return Now; }};
    TLogFileScriptClass Files;
    TFakePrinter Printer;
    TPrintScriptClass Prints{&Printer};
    std::filesystem::path Dir;
};

TEST_F(SmallClassesTest, EventsAreRecordedOnlyWhileRecordingAndPlayedInOrder) {
    int stage = 0;
    GateOpen = [&] {
        switch (stage++) {
        case 0: // stopped: dropped
            Dispatcher.FireEvent(1, Dict({{"Event", S("FormClick")}}).Get());
            break;
        case 1:
            Dispatcher.FireEvent(
                1, Dict({{"Event", S("ButtonClick")}, {"Name", S("OkBtn")}, {"ModalResult", I(1)}}).Get());
            Dispatcher.FireEvent(2, Dict({{"Event", S("FormClose")}}).Get());
            break;
        default: // stopped again: dropped
            Dispatcher.FireEvent(2, Dict({{"Event", S("FormDeactivate")}}).Get());
            break;
        }
        return true;
    };
    auto task = RunTask(
        "EventDispatcher /e exch def "
        "/onClick [B /ev exch def ev /Event get ev /Name get ev /ModalResult get] def "
        "/onClose [B /Event get] def "
        "/onClick e.RegisterEventProcedure /onClose e.RegisterEventProcedure "
        "gate e.StartRecording gate e.StopRecording gate e.Play e.Play "
        "[B e.StartRecording e.StartRecording] [B /Msg get] tryexcept e.StopRecording "
        "[B e.StopRecording] [B /Msg get] tryexcept");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task),
              "1 2 'ButtonClick' 'OkBtn' 1 'FormClose' 'StartRecording must be called in state @'stopped@'' "
              "'StopRecording must be called in state @'recording@''");
    EXPECT_EQ(stage, 3);
}

TEST_F(SmallClassesTest, PlayRefusesDataOtherThanStringsAndIntegers) {
    GateOpen = [&] {
        Dispatcher.FireEvent(1, Dict({{"Event", S("X")}, {"Flag", MakeRef<TSLBoolean>(true)}}).Get());
        return true;
    };
    auto task = RunTask(
        "EventDispatcher /e exch def /p [B pop 'ran'] def /p e.RegisterEventProcedure pop "
        "e.StartRecording gate e.StopRecording 'before' [B e.Play] [B /Msg get] tryexcept");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'before' 'EventDispatcher.Play: illegal type in play list'");
}

TEST_F(SmallClassesTest, AnOwnerThatWentNoLongerReceivesItsEvents) {
    auto task = RunTask("EventDispatcher /e exch def /p e.RegisterEventProcedure e.StartRecording");
    EXPECT_EQ(Results(*task), "1");
    task.reset();
    Purge();
    EXPECT_EQ(Events.ObjectCount(), 0u);
    // The id stays known; the event goes nowhere.
    Dispatcher.FireEvent(1, Dict({{"Event", S("FormClose")}}).Get());
    TRef<TSLDictionary> d = Dict({});
    ExpectError([&] { Dispatcher.FireEvent(0, d.Get()); }, "Invalid event id: 0");
    ExpectError([&] { Dispatcher.FireEvent(2, d.Get()); }, "Invalid event id: 2");
    // Ids are never reused.
    EXPECT_EQ(Dispatcher.RegisterEventProcedure("q", nullptr), 2);
}

TEST_F(SmallClassesTest, TimerExpiresOnlyOnceTheClockIsPastItsEnd) {
    GateOpen = [&] {
        ++Now;
        return true;
    };
    auto task =
        RunTask("Timer /t exch def t.IsExpired 0 t.Start t.IsExpired t.TicksToGo gate t.IsExpired t.TicksToGo "
                "100 t.Start t.TicksToGo t.IsExpired");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "#1 #0 0 #1 -1 100 #0");
}

// Fields are split by character 0 until the script chooses its own delimiter.
TEST_F(SmallClassesTest, LogFileWritesAndReadsLines) {
    using namespace std::string_literals;
    auto task = RunWith(
        "LogFile /f exch def "
        "fn 1 f.Open f.GetDelimiter 'abc' f.WriteString f.WriteDelimiter 7 f.WriteInt f.WriteLine f.WriteLine "
        "0.1 f.WriteReal ';' f.SetDelimiter "
        "f.WriteDelimiter -42 f.WriteInt f.WriteLine f.GetDelimiter f.GetLineEnd f.Close "
        "fn 0 f.Open f.Eof f.ReadLine f.ReadLine f.ReadLine f.Eof f.Close "
        "fn 2 f.Open '|' f.SetLineEnd 'x|yz' f.WriteString f.WriteLine f.Close "
        "LogFile /g exch def fn 0 g.Open 2 g.ReadChars g.ReadLine g.ReadLine '|' g.SetLineEnd g.ReadLine "
        "g.ReadLine g.Eof 100 g.ReadChars g.Close",
        {{"fn", Stored("log.txt")}});
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task),
              "'\0' ';' '\n' #0 'abc\0"
              "7' '' '0.1;-42' #1 'ab' 'c\0"
              "7' '' '0.1;-42\r\nx' 'yz' #1 ''"s);
    EXPECT_EQ(ReadFile("log.txt"), "abc\0"
                                   "7\r\n\r\n0.1;-42\r\nx|yz|"s);
}

TEST_F(SmallClassesTest, LogFileErrorsReachTheScript) {
    std::ofstream(Dir / "empty.txt").close();
    const TErrorCase cases[] = {
        {"fn 3 f.Open", "TLogFileScriptObject.Open: wrong mode 3"},
        {"fn -1 f.Open", "TLogFileScriptObject.Open: wrong mode -1"},
        {"missing 0 f.Open", "missing.txt@' couldn@'t be opened"},
        {"missing 2 f.Open", "missing.txt@' couldn@'t be opened"},
        {"'' f.SetDelimiter", "LogFile.SetDelimiter: the delimiter is missing (empty string)"},
        {"'' f.SetLineEnd", "LogFile.SetLineEnd: the line end is missing (empty string)"},
        {"f.ReadLine", "File not opened"},
        {"'x' f.WriteString", "File not opened"},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Script);
        auto task = RunWith(std::string("LogFile /f exch def [B ") + c.Script + "] [B /Msg get] tryexcept",
                            {{"fn", Stored("x.txt")}, {"missing", Stored("missing.txt")}});
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_NE(Results(*task).find(c.Message), std::string::npos) << Results(*task);
    }
    // An empty file is at its end at once and reads as one empty line.
    auto task = RunWith("LogFile /f exch def fn 0 f.Open f.Eof f.ReadLine f.Eof", {{"fn", Stored("empty.txt")}});
    EXPECT_EQ(Results(*task), "#1 '' #1");
}

TEST_F(SmallClassesTest, LogFileLeftOpenKeepsWhatWasWritten) {
    auto task = RunWith("LogFile /f exch def fn 1 f.Open 'kept' f.WriteString f.WriteLine", {{"fn", Stored("k.txt")}});
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    task.reset();
    Purge();
    EXPECT_EQ(ReadFile("k.txt"), "kept\r\n");
}

// Mode 1 deletes the old file and makes the log anew under its name (an old
// file's other name keeps the old text; no temporary beside it), and each
// line is in the file once its end is written, while the script still runs.
// A line left without its end is written when the run ends.
TEST_F(SmallClassesTest, LogFileIsCreatedAnewAndWrittenLineByLine) {
    std::ofstream(Dir / "run.log", std::ios::binary) << "an old and longer log\r\n";
    std::filesystem::create_hard_link(Dir / "run.log", Dir / "old name.log");
    std::vector<std::string> seen;
    GateOpen = [&] {
        seen.push_back(ReadFile("run.log"));
        return true;
    };
    auto task = RunWith("LogFile /f exch def fn 1 f.Open gate 'one' f.WriteString f.WriteLine gate "
                        "'|' f.SetLineEnd 'two|three' f.WriteString gate 'tail' f.WriteString",
                        {{"fn", Stored("run.log")}});
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(seen, (std::vector<std::string>{"", "one\r\n", "one\r\ntwo|three"}));
    EXPECT_EQ(ReadFile("run.log"), "one\r\ntwo|threetail");
    EXPECT_EQ(ReadFile("old name.log"), "an old and longer log\r\n");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old name.log", "run.log"}));
}

// A log on a disk that is full (this process may make no file larger than
// its first bytes): the failure reaches the script where it happens: at the
// line end that writes, at Close, or, for a line the script left unfinished
// and open (or in a log it dropped), at the end of its run, which then
// fails. Once caught, Close tells it again.
TEST_F(SmallClassesTest, LogFileWritesThatFailAreToldWhereTheyFail) {
    const std::string file = (Dir / "full.log").string();
    const std::string failed = "Runtime error: Disk full while writing to file (";
    const std::string why = "'" + file + "': File too large)";
    struct TCase {
        const char* Name;
        const char* Script;
        uint8_t Result;
        const char* Results; // the operand stack at the end
        std::string Error; // the run's error text (told once), "" after success
    };
    const TCase cases[] = {
        {"at the line end", "'x' f.WriteString 'a' f.WriteLine 'b'", 1, "'a'", failed + "f.WriteLine: " + why},
        {"in a text that ends a line", "'x@n@l' f.WriteString 'b'", 1, "", failed + "f.WriteString: " + why},
        {"caught, then again at Close",
         "[B 'x' f.WriteString f.WriteLine ] [B /Msg get ] tryexcept [B f.Close ] [B /Msg get ] tryexcept", 0,
         "'Disk full while writing to file' 'Disk full while writing to file'", ""},
        {"at Close", "'x' f.WriteString [B f.Close ] [B /Msg get ] tryexcept", 0, "'Disk full while writing to file'",
         ""},
        {"at the end of the run", "'x' f.WriteString 'b'", 1, "'b'", failed + why},
        {"of a log dropped before the end of the run", "'x' f.WriteString /f 0 def 'b'", 1, "'b'", failed + why},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TScriptTask> task;
        {
            TFileSizeLimit disk(0);
            ASSERT_TRUE(disk.Set());
            task = RunWith(std::string("LogFile /f exch def fn 1 f.Open ") + c.Script, {{"fn", Stored("full.log")}});
        }
        EXPECT_EQ(task->Result, c.Result);
        EXPECT_EQ(Results(*task), c.Results);
        EXPECT_EQ(task->GetErrorMsg(), c.Error);
    }
}

// A log opened outside any run (no run's end closes it) whose last line
// cannot be written when the object goes: told as failed work of a script.
TEST_F(SmallClassesTest, LogFileOpenedOutsideARunTellsAFailureWhenItGoes) {
    TestShell shell;
    {
        TFileSizeLimit disk(0);
        ASSERT_TRUE(disk.Set());
        TLogFileScriptObject log;
        log.Open(Stored("full.log"), 1);
        log.Write("the last line, without its end");
    }
    EXPECT_EQ(shell.scriptWorkFailures, 1);
}

// A log's file name outside code page 1252 (a UTF-8 script's text) names
// that file, beside another whose name looks alike in code page 1252; what
// the file holds is code page 1252, where such letters are "?", whole or
// cut from a word.
TEST_F(SmallClassesTest, LogFileNamesOutsideTheCodePageNameTheirOwnFile) {
    const std::string journal = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.txt"; // журнал
    const std::string data = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.txt"; // данные
    std::ofstream(Dir / data, std::ios::binary) << "data\r\n";
    // (A letter cut from the word is whole: one "?" too.)
    auto task = RunWith("LogFile /f exch def fn 1 f.Open word f.WriteString word 0 1 getsubstr f.WriteString "
                        "f.WriteLine f.Close fn 0 f.Open f.ReadLine f.Close",
                        {{"fn", Stored(journal)}, {"word", Utf8ToCp1252Kept("\xD0\xB4\xD0\xB0 ok")}});
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'?? ok?'");
    EXPECT_EQ(ReadFile(journal), "?? ok?\r\n");
    EXPECT_EQ(ReadFile(data), "data\r\n");
}

class TCancellingPrinter : public TFakePrinter {
public:
    bool PrintDialog(const MyAnsiString&) override { return false; }
};

TEST_F(SmallClassesTest, PrintServiceBuildsSectionsAndPrints) {
    auto task = RunTask(
        "PrintService /p exch def "
        "[B 'x' p.AddText] [B /Msg get] tryexcept [B p.BeginPrint] [B /Msg get] tryexcept "
        "p.CreateDoc p.CreateDoc "
        "'Arial' 400 17 p.CreateFont /bi exch def 'Arial' 300 0 p.CreateFont /n exch def bi n "
        "0 p.SetSection bi p.SetFont 1 p.SetHorzAlign 'Head' p.AddText "
        "2 p.SetSection 2 p.SetHorzAlign 'Foot' p.AddText "
        "1 p.SetSection n p.SetFont 1 1 120 [B pop 'line' p.AddWord 1 p.AddTabs 'x' p.AddWord p.AddBreak] for "
        "[B 9 p.SetFont] [B /Msg get] tryexcept "
        "p.BeginPrint p.FinishPrint");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task),
              "'PrintService.AddText: no document' 'PrintService.BeginPrint: no document' #1 #1 0 1 "
              "'PrintService.SetFont: no font with index 9'");
    TPrintScriptObject* obj = Prints.ObjectOf(1);
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->Document(), nullptr);
    TPLDocument& doc = *obj->Document();
    EXPECT_TRUE(doc.GetFont(0).FFont.Styles.Contains(fsBold));
    EXPECT_TRUE(doc.GetFont(0).FFont.Styles.Contains(fsItalic));
    EXPECT_FALSE(doc.GetFont(0).FFont.Styles.Contains(fsUnderline));
    EXPECT_EQ(doc.LeftBorder(), 1000);
    EXPECT_EQ(doc.HeaderSpace(), 500);
    EXPECT_EQ(doc.AutoTabSize(), 400);
    EXPECT_EQ(doc.Header()->HorzAlign(), thaCenter);
    EXPECT_EQ(doc.Footer()->HorzAlign(), thaRight);
    EXPECT_GE(Printer.PrintedPages(), 2);
    EXPECT_EQ(Printer.PrintedPages(), doc.GetPageCount());
    // Header and footer on every page.
    for (int page = 0; page < Printer.PrintedPages(); ++page) {
        const auto texts = Printer.Paper.TextsOnPage(page);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Head"), texts.end()) << page;
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Foot"), texts.end()) << page;
    }
}

// A printout is no window: a letter code page 1252 lacks is printed as
// what code page 1252 gives of it, "?".
TEST_F(SmallClassesTest, PrintServicePrintsWhatCodePage1252GivesOfALetter) {
    auto task = RunTask("PrintService /p exch def p.CreateDoc 'Arial' 300 0 p.CreateFont /n exch def "
                        "1 p.SetSection n p.SetFont '" +
                        KeptLiteral("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xBE\xD0\xB4 1") + "' p.AddText p.BeginPrint p.FinishPrint");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    ASSERT_GE(Printer.PrintedPages(), 1);
    const auto texts = Printer.Paper.TextsOnPage(0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "??????"), texts.end());
}

TEST_F(SmallClassesTest, PrintServiceCancelledSetUpGivesFalse) {
    TCancellingPrinter cancelling;
    TPrintScriptClass prints(&cancelling);
    Manager->AnnounceScriptClass("PrintService2", &prints, 1);
    auto task = RunTask("PrintService2 /p exch def p.CreateDoc [B 'Arial' 300 0 p.CreateFont] [B /Msg get] tryexcept");
    EXPECT_EQ(Results(*task), "#0 'PrintService.CreateFont: no document'");
    task.reset();
    Purge();
}

} // namespace
} // namespace vo::test
