// The executable velkor-ovra run as its own process: batch runs without a
// window (-NoForm) end after their scripts with an exit code that tells
// whether the script could run and whether it ran to its end (a failure is
// written to stderr), a start without display says so, the
// run-with-sim.sh wrapper leaves no simulator behind, and under xvfb-run the
// program starts on a real X server and ends cleanly. The start loads no
// library that only later work needs.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/DataDir.h"
#include "tests/support/HexImages.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace vo {
namespace {

struct TRun {
    int ExitCode = -1; // -1: did not end in time (and was killed)
    std::string Err;
    std::string Out;
    bool GroupGone = false; // no process of its group is left
};

// Starts Args in a process group of its own with Env added to (or, with an
// empty value, removed from) the environment, in the folder Dir; stdout and
// stderr go to Dir's "stdout.txt" and "stderr.txt" (stdout to the
// descriptor StdOut instead where one is given). Returns its pid.
pid_t StartProgram(const std::vector<std::string>& Args,
                   const std::vector<std::pair<std::string, std::string>>& Env, const fs::path& Dir, int StdOut = -1) {
    const fs::path errFile = Dir / "stderr.txt";
    const fs::path outFile = Dir / "stdout.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(Dir.c_str()) != 0)
            ::_exit(126);
        for (const auto& [name, value] : Env)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(StdOut >= 0 ? StdOut : out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    return pid;
}

// Waits for the program StartProgram started in Dir to end, at most the
// hang limit; its stdout and stderr are collected.
TRun WaitForProgram(pid_t pid, const fs::path& Dir) {
    const fs::path errFile = Dir / "stderr.txt";
    const fs::path outFile = Dir / "stdout.txt";
    TRun r;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + vo::test::HangLimit;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A server may take a moment to go after its client ended.
    vo::test::Eventually([&] { return ::kill(-pid, 0) != 0; });
    r.GroupGone = ::kill(-pid, 0) != 0;
    if (!r.GroupGone) {
        std::system(("ps -o pid,args -g " + std::to_string(pid) + " >&2").c_str());
        ::kill(-pid, SIGKILL);
    }
    std::ifstream in(errFile);
    r.Err.assign(std::istreambuf_iterator<char>(in), {});
    std::ifstream out(outFile);
    r.Out.assign(std::istreambuf_iterator<char>(out), {});
    return r;
}

// Runs Args as StartProgram does and waits for its end (WaitForProgram).
TRun RunProgram(const std::vector<std::string>& Args, const std::vector<std::pair<std::string, std::string>>& Env,
                const fs::path& Dir) {
    return WaitForProgram(StartProgram(Args, Env, Dir), Dir);
}

class ProgramProcess : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("vo-mainprocess-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir / "work");
        // The user's folders of the run stay in the test's folder.
        Env = {{"XDG_DATA_HOME", (Dir / "data").string()},
               {"XDG_CONFIG_HOME", (Dir / "config").string()},
               {"QT_QPA_PLATFORM", "offscreen"}};
        // The script creates a folder beside itself: it ran.
        std::ofstream(Dir / "work" / "mark.sct") << "[B\n  'marker' createdir\n]\n";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    fs::path Dir;
    std::vector<std::pair<std::string, std::string>> Env;
    const std::string Program = std::string(VO_PROGRAM_DIR) + "/velkor-ovra";
    const std::string Wrapper = std::string(VO_SOURCE_DIR) + "/tools/run-with-sim.sh";
};

TEST_F(ProgramProcess, WithoutWindowEndsAfterItsScripts) {
    {
        SCOPED_TRACE("a command-line script runs, then the program ends");
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "mark.sct").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / "marker"));
    }
    {
        SCOPED_TRACE("a missing script is named and the exit code tells");
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "nothere.sct").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find("nothere.sct' does not exist"), std::string::npos) << r.Err;
    }
    {
        SCOPED_TRACE("a folder named as the script is named as a folder");
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find("velkor-ovra: The script file '" + (Dir / "work").string() +
                             "' is a folder, not a script file.\n"),
                  std::string::npos)
            << r.Err;
    }
    {
        SCOPED_TRACE("a script that cannot be read");
        std::ofstream(Dir / "work" / "broken.sct") << "[B ( ]\n";
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "broken.sct").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find("broken.sct"), std::string::npos) << r.Err;
    }
    {
        SCOPED_TRACE("-Debug without a window: nobody could step, the script runs without the debugger");
        fs::remove_all(Dir / "work" / "marker");
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-Debug", "-script:" + (Dir / "work" / "mark.sct").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / "marker"));
        EXPECT_NE(r.Err.find("-Debug without a window"), std::string::npos) << r.Err;
    }
    {
        SCOPED_TRACE("no auto-start script beside the program: nothing to wait for");
        const TRun r = RunProgram({Program, "-NoForm"}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
}

// Nobody sees a log window or the debug window of a run without windows:
// what the script writes for the user ("log", a log window's lines) is
// written to stdout, in its order.
TEST_F(ProgramProcess, WithoutWindowTheScriptsLinesGoToStdout) {
    std::ofstream(Dir / "work" / "talk.sct")
        << "[B\n  'first' log\n  LogMemo /m exch def\n  m.Show true m.ShowStatusBar\n  'two' m.Log ' and more' m.AddToLine\n  'three' log\n]\n";
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "talk.sct").string()}, Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "first\ntwo and more\nthree\n") << r.Err;
    // The invisible window's missing features are not told.
    EXPECT_EQ(r.Err.find("This plugin does not support"), std::string::npos) << r.Err;
}

// Without a window what the start did not take from the user's view
// settings (misspelt sections and keys at any level, wrong values in any
// section) is told on stderr, after a line naming the file.
TEST_F(ProgramProcess, WithoutWindowMisspeltSettingsAreToldOnStderr) {
    const fs::path config = Dir / "config" / "Velkor" / "Velkor-Ovra - 4.2";
    fs::create_directories(config);
    std::ifstream in(fs::path(VO_PROGRAM_DIR) / "ViewConfig.ini", std::ios::binary);
    std::string ini{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/UPIDDispMode 'HEX'", "/UPIDDispNode 'HEX'"},
             {"/InstUserName 'USER'", "/InstUserNaie 'USER'"},
             {"/DevMACID 0", "/DevMACID 999999"},
             {"/InterfaceSelection 0", "/InterfaceSelection 'zz'"},
             {"/BaudRateSelection 2", "/BaudRateSelection 'fast'"},
             {"/OvraMasterMACID 255", "/OvraMasterMACID 'abc'"},
             {"/InfoSysLanguage 'English'", "/InfoSysLanguage 'Klingon'"},
             {"/PortName 'COM1'", "/PortName 'COM999'"},
             {"/RecTimeDispUnit 'ms'", "/RecTimeDispUnit 'parsec'"},
             {"/NrOfSamples 100", "/NrOfSamples 0"},
             {"/AxisXInfo [D /Color 0 /DivWidth 0.1", "/AxisXInfo [D /Color 0 /DivWidth 'wide'"},
             {"/GeneralSettings [D", "/GeneralSetings [D /RecTimeDispUnit 'ms' ]\n /GeneralSettings [D"},
             {"  /CANDriverConfig [D", "  /LoginConfg [D ]\n  /CANDriverConfig [D"}}) {
        const std::size_t at = ini.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ini.replace(at, from.size(), to);
    }
    std::ofstream(config / "ViewConfig.ini", std::ios::binary) << ini;
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "mark.sct").string()}, Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    for (const std::string& line :
         {"[Warning] Read from the view settings '" + (config / "ViewConfig.ini").string() + "':\n",
          std::string("[Warning] The view settings' section 'ViewConfig' holds the unknown key 'UPIDDispNode'"),
          std::string("[Warning] The view settings' section 'InstallConfig' holds the unknown key 'InstUserNaie'"),
          std::string("[Warning] The view settings hold the unknown section 'LoginConfg'; it is not read"),
          std::string("[Warning] The view settings' section 'OscilloscopeSettings' holds the unknown key "
                      "'GeneralSetings' in 'DefaultSettings'"),
          std::string("[Warning] In the view settings' section 'LoginConfig' the key 'DevMACID' holds '999999', "
                      "which is outside 0 to 255; 0 is used"),
          std::string("[Warning] In the view settings' section 'CANDriverConfig' the key 'InterfaceSelection' holds "
                      "'zz', which is no number; 0 is used"),
          std::string("the key 'BaudRateSelection' holds 'fast', which is no number; 2 is used"),
          std::string("the key 'OvraMasterMACID' holds 'abc', which is no number; 255 is used"),
          std::string("[Warning] In the view settings' section 'ViewConfig' the key 'InfoSysLanguage' holds 'Klingon', "
                      "which is none of the program's languages 'English', 'Deutsch'"),
          std::string("[Warning] In the view settings' section 'LoginConfig' the key 'PortName' holds 'COM999', which "
                      "is no port of the login dialog (COM1 to COM256, OQP1, OQP2, CAN, ETH); 'COM1' is used"),
          // The time units are the unit catalogue's.
          std::string("[Warning] In the view settings' section 'OscilloscopeSettings' the key 'RecTimeDispUnit' in "
                      "'DefaultSettings\\GeneralSettings' holds 'parsec', which is none of the time units 's', 'ms', "
                      "'us', 'ns', 'min', 'h'; 'ms' is used"),
          std::string("the key 'NrOfSamples' in 'DefaultSettings\\GeneralSettings' holds '0', which is outside 2 to "
                      "65535; 100 is used"),
          std::string("the key 'DivWidth' in 'DefaultSettings\\DisplaySettings\\AxisXInfo' holds 'wide', which is no "
                      "number; 1 is used")})
        EXPECT_NE(r.Err.find(line), std::string::npos) << line << "\n"
                                                       << r.Err;
}

TEST_F(ProgramProcess, StartLoadsNoLibraryItNeedsOnlyLater) {
    // The dynamic loader names every library it initialises: the TLS
    // library comes with the first secure download, not with the start.
    std::vector<std::pair<std::string, std::string>> env = Env;
    env.emplace_back("LD_DEBUG", "libs");
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "mark.sct").string()}, env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    ASSERT_NE(r.Err.find("calling init: "), std::string::npos) << "the loader named no library";
    ASSERT_NE(r.Err.find("libQt6Core.so"), std::string::npos) << r.Err.substr(0, 2000);
    for (const char* later : {"libssl.so", "libcrypto.so"})
        EXPECT_EQ(r.Err.find(later), std::string::npos) << later << " is loaded at start";
}

TEST_F(ProgramProcess, WithoutWindowAScriptThatFailsSaysSoAndTheExitCodeTells) {
    struct TCase {
        const char* File;
        const char* Script;
        const char* Error; // the end of the line on stderr: file, line and message
        const char* Made; // the folder made before the failure, or ""
        const char* NotMade; // the folder after it
    };
    const TCase cases[] = {
        {"idiv.sct", "[B 'm1' createdir 1 0 idiv 'm2' createdir ]",
         "idiv.sct, 1] Runtime error: Division by zero\n", "m1", "m2"},
        {"badproc.sct", "[B /f [P f ] def f 'm3' createdir ]",
         "badproc.sct, 1] Runtime error: TSLProcTokenizer.Init: Invalid Procedure(first object is not of type "
         "TSLArray) (f: TSLProcTokenizer is the program's name for the call of a procedure)\n",
         "", "m3"},
        {"recursion.sct", "[B /f [P [A] f [A]] def f 'm3' createdir ]",
         "recursion.sct, 1] Runtime error: execution stack overflow: more than 100000 frames\n", "", "m3"},
        {"capacity.sct", "[B 2000000000 dict pop 'm4' createdir ]",
         "capacity.sct, 1] Runtime error: TSLDictionary.SetCapacity: capacity (2000000000) out of bounds (dict: "
         "TSLDictionary is the program's name for a dictionary)\n",
         "", "m4"},
        // The error's fixed text, and beside it the user's words: the word,
        // the kinds of the values, the file and the system's reason.
        {"cvs.sct", "[B true cvs 'm5' createdir ]",
         "cvs.sct, 1] Runtime error: Procedure 'TSLCvsProcedure' doesn't work on object with class TSLBoolean (cvs: "
         "the top operand is a boolean, where an integer, a real or a name is needed)\n",
         "", "m5"},
        {"add.sct", "[B 'a' 1 add 'm5' createdir ]",
         "add.sct, 1] Runtime error: Invalid class typecast (add: the top operand is an integer, where a string is "
         "needed)\n",
         "", "m5"},
        {"empty.sct", "[B add 'm5' createdir ]",
         "empty.sct, 1] Runtime error: TSLStack.ObjectAtIndex: no object to fetch at index -2 (add: too few operands: "
         "at least 2 are needed, the operand stack is empty)\n",
         "", "m5"},
        {"log.sct", "[B LogFile /lf exch def '/nonexistent-folder/x.log' 1 lf.Open 'm5' createdir ]",
         "log.sct, 1] Runtime error: File couldn't be created (lf.Open: '/nonexistent-folder/x.log': No such file or "
         "directory)\n",
         "", "m5"},
        {"save.sct", "[B '/nonexistent-folder/x.stx' 1 saveobj 'm5' createdir ]",
         "save.sct, 1] Runtime error: TStorageManager.CreateObject: could not create object "
         "'/nonexistent-folder/x.stx' (saveobj: the folder '/nonexistent-folder' does not exist)\n",
         "", "m5"},
        // What a try block catches is the fixed text alone (the folder made
        // is named by it); the same failure uncaught is reported with both.
        {"caught.sct", "[B [B 1 'x' add ] [B /Msg get ] tryexcept createdir pop\n 1 'x' add 'm5' createdir ]",
         "caught.sct, 2] Runtime error: Invalid class typecast (add: the top operand is a string, where an integer "
         "or a real is needed)\n",
         "Invalid class typecast", "m5"},
        {"exit.sct", "[B 'm6' createdir\n [B exitloop ] [B pop ] tryexcept 'm5' createdir ]",
         "exit.sct, 2] Runtime error: exitloop called without enclosing loop\n", "m6", "m5"},
        // An undefined name is no error a try block catches: its handler
        // does not run (as the user manual says).
        {"undefined.sct", "[B 'm6' createdir\n [B nosuchname ] [B pop 'm5' createdir ] tryexcept 'm5' createdir ]",
         "undefined.sct, 2] Runtime error: object with name 'nosuchname' not found\n", "m6", "m5"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        std::ofstream(Dir / "work" / c.File) << c.Script << "\n";
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / c.File).string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 3) << r.Err;
        EXPECT_NE(r.Err.find(c.Error), std::string::npos) << r.Err;
        if (*c.Made) {
            EXPECT_TRUE(fs::is_directory(Dir / "work" / c.Made));
        }
        EXPECT_FALSE(fs::exists(Dir / "work" / c.NotMade));
    }
}

std::string FileText(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A log is a stream: a run killed after its script wrote 200 lines leaves
// them in the log (an unfinished line after them may be missing), in place
// of an earlier log, and no hidden file beside it.
TEST_F(ProgramProcess, AKilledRunKeepsTheLinesOfItsLog) {
    const fs::path work = Dir / "work";
    std::ofstream(work / "run.log", std::ios::binary) << "the log of an earlier run\r\n";
    std::ofstream(work / "kill.sct") << "[B LogFile /lf exch def 'run.log' 1 lf.Open\n"
                                        "  1 1 200 [B lf.WriteInt lf.WriteLine ] for 'unfinished' lf.WriteString\n"
                                        "  'written' createdir 600000 wait ]\n";
    const pid_t pid = StartProgram({Program, "-NoForm", "-NoAuto", "-script:" + (work / "kill.sct").string()}, Env, Dir);
    const bool written = vo::test::Eventually([&] { return fs::is_directory(work / "written"); });
    ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(written) << FileText(Dir / "stderr.txt");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << FileText(Dir / "stderr.txt");
    std::string lines;
    for (int i = 1; i <= 200; ++i)
        lines += std::to_string(i) + "\r\n";
    const std::string log = FileText(work / "run.log");
    EXPECT_EQ(log.substr(0, lines.size()), lines);
    EXPECT_LE(log.size(), lines.size() + std::string("unfinished").size());
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A log on a disk that fills up (a tmpfs of 64 KiB, mounted in a user and
// mount namespace of the run's own): a line that does not fit, or the
// unfinished last line of a script that ends without Close, is told on
// stderr, and the run ends with exit code 3; the lines before it are in the
// log. A log that fits ends the run with 0.
TEST_F(ProgramProcess, WithoutWindowALogThatDoesNotFitIsToldAndTheRunFails) {
    if (!fs::exists("/usr/bin/unshare") || std::system("/usr/bin/unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespace of the test's own (unshare -rm)";
    const fs::path work = Dir / "work";
    fs::create_directories(work / "disk");
    // 1000 characters; a line and its end take 1002 bytes, 65 of them fit.
    const std::string make = "/line '' def 1 1 100 [B pop line '0123456789' add /line exch def ] for\n";
    struct TCase {
        const char* File;
        const char* Body; // after the log "disk/<File>.log" was opened as lf
        int ExitCode;
        const char* Error; // the end of the line on stderr ("" for none)
        int Lines; // the whole lines the log begins with, at least
    };
    const TCase cases[] = {
        {"lines", "1 1 200 [B pop line lf.WriteString lf.WriteLine ] for lf.Close", 3,
         "lines.sct, 3] Runtime error: Disk full while writing to file (lf.WriteLine: '", 60},
        {"end", "1 1 65 [B pop line lf.WriteString lf.WriteLine ] for line lf.WriteString", 3,
         "[end.sct] Runtime error: Disk full while writing to file ('", 65},
        {"fits", "1 1 10 [B pop line lf.WriteString lf.WriteLine ] for line lf.WriteString", 0, "", 10},
    };
    std::string oneLine;
    for (int i = 0; i < 100; ++i)
        oneLine += "0123456789";
    oneLine += "\r\n";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string script = std::string(c.File) + ".sct";
        const std::string log = std::string(c.File) + ".log";
        std::ofstream(work / script) << "[B LogFile /lf exch def 'disk/" << log << "' 1 lf.Open\n"
                                     << make << c.Body << " ]\n";
        // The log is copied out before the namespace and its disk go.
        const TRun r = RunProgram({"/usr/bin/unshare", "-rm", "sh", "-c",
                                   "mount -t tmpfs -o size=64k tmpfs disk || exit 125; \"$0\" \"$@\"; rc=$?; "
                                   "cp disk/" +
                                       log + " . ; exit $rc",
                                   Program, "-NoForm", "-NoAuto", "-script:" + (work / script).string()},
                                  Env, work);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        if (*c.Error)
            EXPECT_NE(r.Err.find(std::string(c.Error) + (work / "disk" / log).string() +
                                 "': No space left on device)\n"),
                      std::string::npos)
                << r.Err;
        else
            EXPECT_EQ(r.Err.find("Runtime error"), std::string::npos) << r.Err;
        const std::string text = FileText(work / log);
        std::string lines;
        for (int i = 0; i < c.Lines; ++i)
            lines += oneLine;
        EXPECT_EQ(text.substr(0, lines.size()), lines);
        EXPECT_LE(text.size(), 65536u);
    }
}

// Nobody can answer a box in a run without window: the question goes to
// stderr and takes its most cautious answer at once; no display is needed.
TEST_F(ProgramProcess, WithoutWindowABoxNeverWaitsAndNoDisplayIsNeeded) {
    // (A message without buttons has OK.)
    std::ofstream(Dir / "work" / "ask.sct") << "[B 'Overwrite the drive?' 'C' 'YN' msgdlg createdir 'Done' 'I' 'O' msgdlg "
                                               "createdir 'Note' 'W' '' msgdlg 'k' add createdir ]\n";
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "offscreen" : "no display at all");
        std::vector<std::pair<std::string, std::string>> env = Env;
        if (!display)
            env.insert(env.end(), {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        fs::remove_all(Dir / "work" / "N");
        fs::remove_all(Dir / "work" / "O");
        fs::remove_all(Dir / "work" / "Ok");
        const TRun r = RunProgram({Program, "-noform", "-NoAuto", "-script:" + (Dir / "work" / "ask.sct").string()}, env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Err.find("[Confirm] Overwrite the drive?\n"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("[Information] Done\n"), std::string::npos) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / "N")); // the answer No
        EXPECT_TRUE(fs::is_directory(Dir / "work" / "O"));
        EXPECT_NE(r.Err.find("[Warning] Note\n"), std::string::npos) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / "Ok"));
    }
}

// A simulated drive of its own for a run: drivesim on a pseudo-terminal with
// fault rules, ended by its pid.
class TSimulator {
public:
    // Udp: serve the drive on this loopback address (port 20000) instead of a
    // pseudo-terminal. Transcript: the file that gets every frame the drive
    // received and sent.
    // Running: the drive's firmware runs (writes of parameters that are not
    // live then ask to stop it).
    explicit TSimulator(const std::vector<std::string>& Faults, const std::string& DriveFile = "",
                        const std::string& Udp = "", const std::string& Transcript = "", bool Running = true) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        std::vector<std::string> args{std::string(VO_PROGRAM_DIR) + "/tools/drivesim/drivesim"};
        if (Running)
            args.push_back("--running");
        if (Udp.empty())
            args.push_back("--pty");
        else
            args.insert(args.end(), {"--udp", Udp + ":20000"});
        if (Transcript.empty())
            args.push_back("--quiet");
        for (const std::string& f : Faults) args.insert(args.end(), {"--fault", f});
        if (!DriveFile.empty())
            args.insert(args.end(), {"--drive", DriveFile});
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            if (!Transcript.empty()) {
                const int file = ::open(Transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(file, 2);
            }
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Its first line: the pseudo-terminal's path.
        const auto end = std::chrono::steady_clock::now() + vo::test::HangLimit;
        char c = 0;
        while (std::chrono::steady_clock::now() < end && ::read(out[0], &c, 1) == 1 && c != '\n') FPty += c;
        FOut = out[0];
    }
    ~TSimulator() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FOut >= 0)
            ::close(FOut);
    }
    // The pseudo-terminal's path, or "address:port" of a UDP drive.
    const std::string& Pty() const { return FPty; }

private:
    pid_t FPid = -1;
    int FOut = -1;
    std::string FPty;
};

// A program folder of the test's own: the executable copied (it finds its
// data beside itself), the runtime files linked, the module descriptions and
// the motion-command catalogues copied, so that the test can break them.
fs::path OwnProgramFolder(const fs::path& Dir) {
    const fs::path from = VO_PROGRAM_DIR;
    const fs::path to = Dir / "program";
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        if (name == "velkor-ovra")
            fs::copy_file(e.path(), to / name);
        else if (name == "Firmware" || name == "MCData")
            fs::copy(e.path(), to / name, fs::copy_options::recursive);
        else if (name[0] != '.')
            fs::create_symlink(e.path(), to / name);
    }
    return to;
}

void CutFile(const fs::path& File, int Percent) {
    std::string text;
    {
        std::ifstream in(File, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(File, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() * Percent / 100);
}

// Headless runs that meet a drive or a file in trouble end on their own, say
// what went wrong on stderr and tell by their exit code: a login whose first
// status requests get no answer (the retries reach the drive), one whose
// status requests are never answered (the device ends in its error state),
// a motion-command catalogue cut short, a module description cut short. The
// script goes on after the login and names the device's state by a folder.
TEST_F(ProgramProcess, WithoutWindowTroubleIsToldOnStderrAndTheRunEnds) {
    std::ofstream(Dir / "work" / "login.sct")
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  'DeviceStatus' d.GetDeviceVar createdir\n]\n";
    struct TCase {
        const char* Name;
        std::vector<std::string> Faults;
        const char* Broken; // a file of the program folder, cut to a quarter
        const char* State; // the device's state after the login
        std::vector<std::string> Said; // texts stderr holds
    };
    const TCase cases[] = {
        {"status requests dropped three times", {"cmd=03 times=3 drop"}, "", "Started", {}},
        {"no status request answered",
         {"cmd=03 times=0 drop"},
         "",
         "Error",
         {"[Error] BOX1 on COM1: The drive does not answer its status request (Time out: No response from drive)"}},
        {"catalogue cut short",
         {},
         "MCData/MotionCmdList.csv",
         "Started",
         {"[Error] The control panel cannot start", "[Error] The command table cannot start",
          "MCData/MotionCmdList.csv, line 4: the file ends inside this line"}},
        {"module description cut short",
         {},
         "Firmware/VxMotion_Std_V1S2.IN2",
         "Error",
         {"[Error] The module description", "VxMotion_Std_V1S2.IN2' of the module 'VxMotion_Std_V1S2' could not be read"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dir / "program");
        for (const char* state : {"Started", "Error"}) fs::remove_all(Dir / "work" / state);
        const fs::path program = OwnProgramFolder(Dir);
        if (*c.Broken)
            CutFile(program / c.Broken, 25);
        TSimulator sim(c.Faults);
        ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
        const TRun r = RunProgram({(program / "velkor-ovra").string(), "-NoForm", "-NoAuto",
                                   "-COMPORTS:COM1=" + sim.Pty(), "-script:" + (Dir / "work" / "login.sct").string()},
                                  Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / c.State)) << r.Err;
        for (const std::string& text : c.Said)
            EXPECT_NE(r.Err.find(text), std::string::npos) << text << " in:\n"
                                                           << r.Err;
        if (c.Said.empty()) {
            EXPECT_EQ(r.Err.find("[Error]"), std::string::npos) << r.Err;
        }
        EXPECT_TRUE(r.GroupGone);
    }
}

// Without a window the lines on stderr name a drive by one name from the
// start of the run to its end: the program's name for it and where it is
// reached, known before the login, not the drive's own name read at the
// login nor its port alone. One run logs in over a link that copies block
// answers and loses two status answers (notices before and after the name
// was read), has a block write refused and reads blocks; another has a
// parameter the login cannot read (the start's error) and an import that
// asks to stop the firmware (a question); every line that names the drive
// in any way names it alike, once.
TEST_F(ProgramProcess, WithoutWindowStderrNamesADriveByOneName) {
    const std::string ip =
        "127.93." + std::to_string((::getpid() >> 8) & 0xFF) + "." + std::to_string(1 + ::getpid() % 250);
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "UDP" : "RS232");
        const std::string login = udp ? "'PortName' 'ETH' 'IPAddress' '" + ip + "' 'UserName' 'USER' 'Password' 'user' 4"
                                      : std::string("'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3");
        const std::string create = "  Device /d exch def\n  " + login + " 'BOX1' 'VelkorOnline' d.CreateDevice\n";
        std::ofstream(Dir / "work" / "named.sct")
            << "[B\n"
            << create << "  'BOX1' BlockWriter /w exch def\n  8192 '00112233' false w.WriteBlock\n"
            << "  w.GetResult 0 eq [B 'written'] [B 'not written'] ifelse 'I' 'O' msgdlg pop\n"
            << "  'BOX1' BlockReader /r exch def\n"
            << "  3 [B 8192 4 r.ReadBlock r.GetResult 16 cvrs 'I' 'O' msgdlg pop] repeat\n]\n";
        // (A file name of its own: the sample's would name the drive's type.)
        fs::copy_file(fs::path(VO_SOURCE_DIR) / "tests/data/VX41-Mixed.vkc", Dir / "work" / "mixed.vkc",
                      fs::copy_options::overwrite_existing);
        std::ofstream(Dir / "work" / "import.sct")
            << "[B\n"
            << create << "  ModuleService /m exch def 'BOX1' '" << (Dir / "work" / "mixed.vkc").string()
            << "' m.LoadVKCFile\n]\n";
        const std::string name = udp ? "BOX1, IP: " + ip : std::string("BOX1 on COM1");
        struct TRunCase {
            const char* Script;
            std::vector<std::string> Faults;
            std::vector<std::string> Said; // lines that must be there, from their start
        };
        const TRunCase runs[] = {
            {"named.sct",
             {"cmd=31 times=0 status=C2", "cmd=30 times=0 duplicate=0", "cmd=03 from=3 times=2 drop"},
             {"[Information] not written", "[Warning] " + name + ": the link doubles answers: "}},
            {"import.sct",
             {"cmd=88 upid=1000 times=0 status=05"},
             {"[Error] " + name + ": The login could not read parameter Max Current (UPID 1000h)",
              "[Confirm] Import of '" + (Dir / "work" / "mixed.vkc").string() + "' into " + name + ":"}},
        };
        for (const TRunCase& run : runs) {
            SCOPED_TRACE(run.Script);
            TSimulator sim(run.Faults, "", udp ? ip : "");
            ASSERT_FALSE(sim.Pty().empty());
            std::vector<std::string> args{Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / run.Script).string()};
            if (!udp)
                args.push_back("-COMPORTS:COM1=" + sim.Pty());
            const TRun r = RunProgram(args, Env, Dir);
            for (const std::string& said : run.Said)
                EXPECT_TRUE(r.Err.rfind(said, 0) == 0 || r.Err.find("\n" + said) != std::string::npos)
                    << said << " in:\n"
                    << r.Err;
            int named = 0;
            std::istringstream lines(r.Err);
            for (std::string line; std::getline(lines, line);) {
                // Any form of the drive's names: the program's, the drive's
                // own ("VX41 axis 1"), its port or address.
                bool names = false;
                for (const std::string& form : {std::string("BOX1"), std::string("VX41"), std::string("COM1"), ip,
                                                std::string("IP Address")})
                    names = names || line.find(form) != std::string::npos;
                if (!names)
                    continue;
                ++named;
                const std::size_t at = line.find(name);
                ASSERT_NE(at, std::string::npos) << "not by its name: " << line;
                // Apart from that one name, no other form of it.
                const std::string rest = line.substr(0, at) + " " + line.substr(at + name.size());
                for (const std::string& form : {std::string("BOX1"), std::string("VX41"), std::string("COM1"), ip,
                                                std::string("IP Address")})
                    EXPECT_EQ(rest.find(form), std::string::npos) << "named twice or otherwise: " << line;
            }
            EXPECT_GE(named, static_cast<int>(run.Said.size()) - 1) << r.Err;
            EXPECT_TRUE(r.GroupGone);
        }
    }
}

// A switch that names the wrong thing is told as the user's mistake, with
// what he named: a program configuration without its ".ini" is not an
// incomplete installation; a serial port pointed at a missing device is
// named with that device and why it cannot be used.
TEST_F(ProgramProcess, AMistakenSwitchIsNamedAsItWasGiven) {
    {
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-INIFile:VelCmdr"}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find("The program configuration 'VelCmdr' given by -INIFile is not among the program's "
                             "configurations (Archives/Config); did you mean -INIFile:VelCmdr.ini?"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(r.Err.find("installation is incomplete"), std::string::npos) << r.Err;
        EXPECT_TRUE(r.GroupGone);
    }
    {
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-INIFile:Nothing.ini"}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find("The program configuration 'Nothing.ini' given by -INIFile is not among"), std::string::npos)
            << r.Err;
        EXPECT_EQ(r.Err.find("did you mean"), std::string::npos) << r.Err;
    }
    {
        std::ofstream(Dir / "work" / "port.sct")
            << "[B\n  Device /d exch def\n"
               "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
               "  'DeviceStatus' d.GetDeviceVar createdir\n]\n";
        const std::string missing = (Dir / "no-such-tty").string();
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + missing,
                                   "-script:" + (Dir / "work" / "port.sct").string()},
                                  Env, Dir);
        EXPECT_EQ(r.Err.find("port COM1 is unknown"), std::string::npos) << r.Err;
        // The login names the port, its device and why.
        EXPECT_NE(r.Err.find("[Error] BOX1 on COM1: Port COM1 could not be opened! COM1 (" + missing + ") does not exist"),
                  std::string::npos)
            << r.Err;
        // One true message: nothing was sent, so no "does not answer".
        EXPECT_EQ(r.Err.find("does not answer"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("No answer"), std::string::npos) << r.Err;
        EXPECT_TRUE(r.GroupGone);
    }
}

// Every switch mistake is told on stderr with what was given, and the start
// ends at once with the exit code of a failed start: nothing runs, nothing
// waits for a script that never starts, nothing aborts.
TEST_F(ProgramProcess, EveryMistakenSwitchIsToldAndTheStartFails) {
    const std::string mark = (Dir / "work" / "mark.sct").string();
    const std::string missing = (Dir / "work" / "none.vkc").string();
    struct TCase {
        std::vector<std::string> Args;
        std::string Said;
    };
    const TCase cases[] = {
        {{"-script:"}, "The switch -script needs its value after a colon: -script:FILE"},
        {{"-script"}, "The switch -script needs its value after a colon: -script:FILE"},
        {{"-script", mark}, "did you mean -script:" + mark + "?"},
        {{"--script=" + mark}, "The switch '--script=" + mark + "' is unknown; did you mean -script:" + mark + "?"},
        {{"-Foo"}, "The switch '-Foo' is unknown"},
        {{"", "-Foo"}, "The switch '-Foo' is unknown"},
        {{"-VKC:" + missing}, "The configuration file '" + missing + "' given by -VKC does not exist"},
        // A port mapping that maps nothing ($PORT left empty, a colon for the
        // '='): the run would log in on whatever serial device comes first.
        {{"-script:" + mark, "-COMPORTS:COM1="},
         "velkor-ovra: The switch -COMPORTS gives COM1 no device file ('COM1='); give COM1=PATH with the device, or "
         "leave COM1 out\n"},
        {{"-COMPORTS:COM1:/dev/null", "-script:" + mark},
         "velkor-ovra: The switch -COMPORTS holds 'COM1:/dev/null', which is not COMn=PATH with n from 1 to 256 (e.g. "
         "-COMPORTS:COM1=/dev/ttyUSB0); did you mean 'COM1=/dev/null'?\n"},
        {{"-script:" + mark, "-COMPORTS:FOO"}, "velkor-ovra: The switch -COMPORTS holds 'FOO', which is not COMn=PATH"},
        // A mapping left empty, or one whose second entry lost its '=':
        // the script would log in on the machine's serial device.
        {{"-COMPORTS:", "-script:" + mark}, "velkor-ovra: The switch -COMPORTS is given without a value"},
        {{"-COMPORTS:COM1=/dev/null,COM2", "-script:" + mark},
         "velkor-ovra: The switch -COMPORTS holds 'COM2', which is not COMn=PATH"},
        // A word after the path: no device has that name.
        {{"-COMPORTS:COM1=/dev/null extra", "-script:" + mark},
         "velkor-ovra: The switch -COMPORTS gives COM1 '/dev/null extra', which cannot be a device file: it goes on "
         "after a blank ('extra') and no file has the whole name ('/dev/null' alone is one)"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args{Program, "-NoForm", "-NoAuto"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        std::string line;
        for (const std::string& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        fs::remove_all(Dir / "work" / "marker");
        const TRun r = RunProgram(args, Env, Dir);
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find(c.Said), std::string::npos) << c.Said << "\n"
                                                         << r.Err;
        EXPECT_NE(r.Err.find("velkor-ovra: velkor-ovra --help lists the switches."), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("terminate"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(Dir / "work" / "marker")) << "a script ran";
        EXPECT_TRUE(r.GroupGone);
    }
    {
        SCOPED_TRACE("a value not used beside a mistake: both told, the start fails");
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-QP2BAUD:0", "-Foo", "-script:" + mark}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find("velkor-ovra: The switch -QP2BAUD holds '0', which is no baud rate"), std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("velkor-ovra: The switch '-Foo' is unknown"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(Dir / "work" / "marker")) << "a script ran";
    }
    {
        SCOPED_TRACE("without a display the mistake is told before the missing display");
        const TRun r = RunProgram({Program, "-Foo"}, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, Dir);
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_EQ(r.Err, "velkor-ovra: The switch '-Foo' is unknown\nvelkor-ovra: velkor-ovra --help lists the switches.\n");
    }
}

// A switch's value the program does not use is told on stderr and the run
// goes on as if the value were not there: the script runs and the program
// ends with 0; a run given -NoForm with a value runs without window.
TEST_F(ProgramProcess, AValueTheProgramDoesNotUseIsToldAndTheRunGoesOn) {
    const std::string mark = "-script:" + (Dir / "work" / "mark.sct").string();
    struct TCase {
        std::vector<std::string> Args;
        std::string Said;
    };
    const TCase cases[] = {
        {{"-NoForm:yes"}, "velkor-ovra: The switch -NoForm takes no value; ':yes' is left unused and -NoForm counts as given\n"},
        {{"-NoForm", "-Debug:yes"}, "velkor-ovra: The switch -Debug takes no value; ':yes' is left unused"},
        // DEVELOP after a switch: one message, and the run goes on.
        {{"-NoForm", "DEVELOP", "DEVELOP"},
         "velkor-ovra: The argument 'DEVELOP' starts for development only as the first argument; given after "
         "'-NoForm' (2 times) it is left unused and the program starts as usual (give DEVELOP first)\n"},
        {{"-NoForm", "-QP2BAUD:0"}, "velkor-ovra: The switch -QP2BAUD holds '0', which is no baud rate"},
        {{"-NoForm", "-QP2BAUD:3000000000"}, "velkor-ovra: The switch -QP2BAUD holds '3000000000', which is no baud rate"},
        {{"-NoForm", "-QP2BAUD:"}, "velkor-ovra: The switch -QP2BAUD is given without a value (-QP2BAUD:BAUD); the "
                                   "baud rate stays as it would be without it\n"},
        {{"-NoForm", "-COMPORTS:COM1=/dev/null,COM1=/dev/zero"},
         "velkor-ovra: The switch -COMPORTS names COM1 2 times ('COM1=/dev/null', 'COM1=/dev/zero'): the last one "
         "counts, COM1 is '/dev/zero'\n"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args{Program, "-NoAuto", mark};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        std::string line;
        for (const std::string& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        fs::remove_all(Dir / "work" / "marker");
        const TRun r = RunProgram(args, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / "marker")) << "the script did not run\n"
                                                               << r.Err;
        const std::size_t at = r.Err.find(c.Said);
        EXPECT_NE(at, std::string::npos) << c.Said << "\n"
                                         << r.Err;
        EXPECT_EQ(r.Err.find(c.Said, at + 1), std::string::npos) << "told once\n"
                                                                 << r.Err;
        EXPECT_EQ(r.Err.find("--help lists the switches"), std::string::npos) << r.Err;
        EXPECT_TRUE(r.GroupGone);
    }
}

// DEVELOP given again is told as a switch given again is: the first counts
// (the start is for development), the run goes on and ends with 0.
TEST_F(ProgramProcess, DevelopGivenAgainIsToldOnceAndTheRunGoesOn) {
    const TRun r = RunProgram({Program, "DEVELOP", "DEVELOP", "-NoForm", "-NoAuto",
                               "-script:" + (Dir / "work" / "mark.sct").string()},
                              Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(fs::is_directory(Dir / "work" / "marker")) << "the script did not run\n"
                                                           << r.Err;
    const std::string said = "velkor-ovra: The argument 'DEVELOP' is given again after the first argument; only "
                             "the first one counts: it is left unused and the program starts for development\n";
    const std::size_t at = r.Err.find(said);
    EXPECT_NE(at, std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find(said, at + 1), std::string::npos) << "told once\n"
                                                           << r.Err;
    EXPECT_EQ(r.Err.find("neither a switch"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("--help lists the switches"), std::string::npos) << r.Err;
    EXPECT_TRUE(r.GroupGone);
}

// Qt's options that cannot start its window system are told and end the
// start with an exit code, never with an abort; an option of Qt's that takes
// a switch of the program as its value is told.
TEST_F(ProgramProcess, QtOptionsThatCannotStartAreToldWithoutAnAbort) {
    const std::string mark = "-script:" + (Dir / "work" / "mark.sct").string();
    const std::vector<std::pair<std::string, std::string>> noDisplay = {
        {"XDG_DATA_HOME", (Dir / "data").string()},
        {"XDG_CONFIG_HOME", (Dir / "config").string()},
        {"QT_QPA_PLATFORM", ""},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""}};
    struct TCase {
        std::vector<std::string> Args;
        int ExitCode;
        std::vector<std::string> Said;
    };
    const TCase cases[] = {
        {{"-NoForm", "-NoAuto", mark, "-platform"}, 1, {"velkor-ovra: Qt's option -platform needs a value after it (e.g. -platform offscreen)\n"}},
        {{"-NoForm", "-NoAuto", mark, "-platform", "nosuch"}, 2, {"velkor-ovra: Qt: This application failed to start because no Qt platform plugin could be initialized", "velkor-ovra: the window system could not be started with -platform nosuch; give a platform Qt has"}},
        // A display nobody serves (xvfb-run's first is :99, which may be up).
        {{"-NoForm", "-NoAuto", mark, "-display", ":9731"}, 2, {"velkor-ovra: the window system could not be started with -display :9731"}},
        {{"-NoForm", "-NoAuto", mark, "-style", "-Debug"}, 0, {"velkor-ovra: Qt takes '-Debug' as the value of its option -style; the program does not read it as a switch\n"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args{Program};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        std::string line;
        for (const std::string& a : c.Args)
            line += "'" + a + "' ";
        SCOPED_TRACE(line);
        fs::remove_all(Dir / "work" / "marker");
        const TRun r = RunProgram(args, noDisplay, Dir);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        EXPECT_EQ(fs::exists(Dir / "work" / "marker"), c.ExitCode == 0) << "the script ran only when the start did";
        for (const std::string& said : c.Said)
            EXPECT_NE(r.Err.find(said), std::string::npos) << said << "\n"
                                                           << r.Err;
        EXPECT_TRUE(r.GroupGone);
    }
}

// What a command line may hold besides the program's switches starts the
// program as asked: Qt's own options go to Qt (a run given "-platform
// offscreen" needs no display), an empty argument (a shell variable left
// empty) is skipped wherever it stands, and a switch given again is told in
// the words of the duplication message while the first one counts.
TEST_F(ProgramProcess, QtOptionsEmptyArgumentsAndARepeatedSwitchStartAsAsked) {
    const std::string mark = "-script:" + (Dir / "work" / "mark.sct").string();
    std::ofstream(Dir / "work" / "other.sct") << "[B\n  'other' createdir\n]\n";
    const std::string other = "-script:" + (Dir / "work" / "other.sct").string();
    const std::vector<std::pair<std::string, std::string>> noDisplay = {
        {"XDG_DATA_HOME", (Dir / "data").string()},
        {"XDG_CONFIG_HOME", (Dir / "config").string()},
        {"QT_QPA_PLATFORM", ""},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""}};
    struct TCase {
        std::vector<std::string> Args;
        bool WithoutDisplay;
        std::string Said; // on stderr; "" when nothing may be
    };
    const TCase cases[] = {
        {{"-NoForm", "-NoAuto", "", mark}, false, ""},
        {{"", "-NoForm", "-NoAuto", mark}, true, ""},
        {{"-NoForm", "-platform", "offscreen", "-style", "fusion", "-NoAuto", mark}, true, ""},
        {{"-NoForm", "-NoAuto", "-style=fusion", "--reverse", mark}, false, ""},
        {{"-NoForm", "-NoAuto", mark, "-Script:" + (Dir / "work" / "other.sct").string()}, false, "[Error] Error: Command Line Parameter Duplication of '-Script'\n"},
        {{"-NoForm", "-NoAuto", "-noauto", mark}, false, "[Error] Error: Command Line Parameter Duplication of '-noauto'\n"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args{Program};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        std::string line;
        for (const std::string& a : c.Args)
            line += "'" + a + "' ";
        SCOPED_TRACE(line);
        fs::remove_all(Dir / "work" / "marker");
        const TRun r = RunProgram(args, c.WithoutDisplay ? noDisplay : Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / "marker")) << "the script did not run\n"
                                                               << r.Err;
        EXPECT_FALSE(fs::exists(Dir / "work" / "other")) << "the second -script ran";
        if (c.Said.empty()) {
            EXPECT_EQ(r.Err.find("velkor-ovra:"), std::string::npos) << r.Err;
            EXPECT_EQ(r.Err.find("[Error]"), std::string::npos) << r.Err;
        } else
            EXPECT_NE(r.Err.find(c.Said), std::string::npos) << c.Said << "\n"
                                                             << r.Err;
        EXPECT_TRUE(r.GroupGone);
    }
}

// A script's file names reach the file system as the user wrote them and
// its lines are readable in a UTF-8 terminal, whether the script file is
// UTF-8 (a text editor's file) or code page 1252 (one from Windows): it
// opens a file that exists, creates files with LogFile and saveobj under
// the names it gives, and an error naming a file names it readably.
TEST_F(ProgramProcess, WithoutWindowAScriptsNonAsciiNamesAndLinesAreAsWritten) {
    const auto cp1252 = [](std::string Utf8) {
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"\xC3\xA9", "\xE9"}, {"\xC3\xBC", "\xFC"}, {"\xE2\x82\xAC", "\x80"}})
            for (std::size_t at; (at = Utf8.find(from)) != std::string::npos;)
                Utf8.replace(at, from.size(), to);
        return Utf8;
    };
    const std::string script = "[B\n"
                               "  LogFile /r exch def 'lu-\xC3\xBC.txt' 0 r.Open r.ReadLine log r.Close\n"
                               "  LogFile /w exch def 'r\xC3\xA9sum\xC3\xA9.log' 1 w.Open '5 \xE2\x82\xAC' w.WriteString w.Close\n"
                               "  'donn\xC3\xA9"
                               "es.stx' [A 7] saveobj\n"
                               "  'wrote r\xC3\xA9sum\xC3\xA9.log' log\n"
                               "  LogFile /a exch def 'absent-\xC3\xA9.txt' 0 a.Open\n"
                               "]\n";
    struct TCase {
        const char* Name;
        std::string Text;
    };
    for (const TCase& c : {TCase{"UTF-8", script}, TCase{"code page 1252", cp1252(script)}}) {
        SCOPED_TRACE(c.Name);
        const fs::path folder = Dir / "work" / "Skripte-\xC3\xBC";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "lu-\xC3\xBC.txt") << "inside\r\n";
        std::ofstream(folder / "run.sct", std::ios::binary) << c.Text;
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (folder / "run.sct").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 3) << r.Err;
        EXPECT_EQ(r.Out, "inside\nwrote r\xC3\xA9sum\xC3\xA9.log\n") << r.Err;
        EXPECT_TRUE(fs::is_regular_file(folder / "r\xC3\xA9sum\xC3\xA9.log"));
        EXPECT_TRUE(fs::is_regular_file(folder / "donn\xC3\xA9"
                                                 "es.stx"));
        // What the files hold is code page 1252, as the program writes files.
        std::ifstream log(folder / "r\xC3\xA9sum\xC3\xA9.log", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "5 \x80");
        EXPECT_NE(r.Err.find("absent-\xC3\xA9.txt"), std::string::npos) << r.Err;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names.size(), 4u) << "a file under another name";
    }
}

// Names in letters code page 1252 lacks (Cyrillic) name their own files:
// a log "журнал.txt" written and read beside "данные.txt", whose name has as
// many such letters, and a stored object "корт.stx"; the terminal shows them
// as written, and what the log holds is code page 1252 ("?" for them).
TEST_F(ProgramProcess, WithoutWindowAScriptsNamesOutsideTheCodePageNameTheirOwnFiles) {
    const std::string journal = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.txt"; // журнал
    const std::string data = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.txt"; // данные
    const std::string court = "\xD0\xBA\xD0\xBE\xD1\x80\xD1\x82.stx"; // корт
    const fs::path folder = Dir / "work" / "cyr";
    fs::create_directories(folder);
    std::ofstream(folder / data, std::ios::binary) << "data\r\n";
    std::ofstream(folder / "run.sct", std::ios::binary)
        << "[B\n"
           "  LogFile /w exch def '"
        << journal << "' 1 w.Open 'new \xD0\xB6' w.WriteString w.WriteLine w.Close\n"
                      "  LogFile /r exch def '"
        << journal << "' 0 r.Open r.ReadLine log r.Close\n"
                      "  '"
        << court << "' [A 7] saveobj\n"
                    "  'wrote "
        << journal << "' log\n"
                      "]\n";
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (folder / "run.sct").string()}, Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "new ?\nwrote " + journal + "\n") << r.Err;
    EXPECT_EQ(test::ReadText(folder / data), "data\r\n");
    EXPECT_EQ(test::ReadText(folder / journal), "new ?\r\n");
    EXPECT_TRUE(fs::is_regular_file(folder / court));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 4u) << "a file under another name";
}

std::string Replaced(std::string Text, const std::string& From, const std::string& To);

// A loopback address of the test's own for a drive on UDP.
std::string OwnLoopbackAddress() {
    return "127.91." + std::to_string((::getpid() >> 8) & 0xFF) + "." + std::to_string(1 + ::getpid() % 250);
}

// A drive that stops answering part-way through a login (its answers are
// dropped from some request on, or the link ends) makes the run say which
// step failed and why, on stderr, naming the drive; the device ends in its
// error state. Before, a login that broke off in the tree search or the
// parameter reads ended in "Error" without a word.
TEST_F(ProgramProcess, WithoutWindowALoginThatBreaksOffSaysWhichStepFailed) {
    const std::string ip = OwnLoopbackAddress();
    struct TCase {
        const char* Name;
        bool Udp;
        const char* Fault;
        std::vector<std::string> Said; // texts of one line of stderr, in order
        const char* State = "Error"; // the device's state after the login
    };
    const std::string trees = "The search for parameter trees in the drive failed (";
    const std::string reads = "The login could not read parameter ";
    const std::string silent = "Time out: No response from drive";
    const std::vector<TCase> cases = {
        {"parameter reads unanswered, RS232", false, "cmd=88 from=5 times=0 drop", {"[Error] BOX1 on COM1: " + reads, silent + "; the drive cannot be used."}},
        {"parameter reads unanswered, UDP", true, "cmd=88 from=5 times=0 drop", {"[Error] BOX1, IP: " + ip + ": " + reads, silent + "; the drive cannot be used."}},
        {"link ends in the parameter reads, RS232", false, "cmd=88 from=3 hangup", {"[Error] BOX1 on COM1: " + reads, "the telegram could not be sent (8Fh); the drive cannot be used."}},
        // Every answer of a 16-bit parameter one byte short: the parameter
        // has no value, the warning names both sizes, and the login goes on.
        {"parameter answered short, UDP", true, "cmd=88 upid=1000 times=0 truncate=3", {"[Warning] BOX1, IP: " + ip + ": The login could not read this parameter; its value is unknown:", "Max Current (UPID 1000h): the drive's answer does not fit the request (BEh): the drive answered 1 byte, the description says 2"}, "Started"},
        {"tree search unanswered, RS232", false, "cmd=25 from=2 times=0 drop", {"[Error] BOX1 on COM1: " + trees + silent + "); the drive cannot be used."}},
        {"tree search unanswered, UDP", true, "cmd=25 from=2 times=0 drop", {"[Error] BOX1, IP: " + ip + ": " + trees + silent + "); the drive cannot be used."}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char* state : {"Started", "Error"}) fs::remove_all(Dir / "work" / state);
        const std::string login = c.Udp ? "'PortName' 'ETH' 'IPAddress' '" + ip + "' 'UserName' 'USER' 'Password' 'user' 4"
                                        : std::string("'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3");
        std::ofstream(Dir / "work" / "login.sct") << "[B\n  Device /d exch def\n  " << login
                                                  << " 'BOX1' 'VelkorOnline' d.CreateDevice\n"
                                                     "  'DeviceStatus' d.GetDeviceVar createdir\n]\n";
        TSimulator sim({c.Fault}, "", c.Udp ? ip : "");
        ASSERT_FALSE(sim.Pty().empty());
        std::vector<std::string> args{Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "login.sct").string()};
        if (!c.Udp)
            args.push_back("-COMPORTS:COM1=" + sim.Pty());
        const TRun r = RunProgram(args, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / c.State)) << r.Err;
        std::size_t at = r.Err.find(c.Said.front());
        ASSERT_NE(at, std::string::npos) << c.Said.front() << " in:\n"
                                         << r.Err;
        // The texts of an error on its line; a warning's lines follow it.
        const std::string line = c.State == std::string("Error") ? r.Err.substr(at, r.Err.find('\n', at) - at)
                                                                 : r.Err.substr(at);
        for (std::size_t i = 1; i < c.Said.size(); ++i)
            EXPECT_NE(line.find(c.Said[i]), std::string::npos) << c.Said[i] << " in:\n"
                                                               << line;
        EXPECT_TRUE(r.GroupGone);
    }
}

// A module description that is not what its file name says, or broken
// inside, is named with its file (and the place in it) when the login meets
// it: another module's description copied in the motion module's place
// starts nothing; one of another version lists a parameter the drive does
// not know; a parameter record short of a field, or with a field of another
// kind, leaves its tree without the records from there on.
TEST_F(ProgramProcess, WithoutWindowABrokenModuleDescriptionIsNamedWithItsFile) {
    std::ofstream(Dir / "work" / "login.sct")
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  'DeviceStatus' d.GetDeviceVar createdir\n]\n";
    const std::string motion = "Firmware/VxMotion_Std_V1S2.IN2";
    const std::string record = "[A 4096 4096 2 'Max Current' 255 15 '' 'SCALED' '' 1 0 5000 3000 ]";
    struct TCase {
        const char* Name;
        std::string Text; // the description put in the motion module's place
        const char* State;
        std::string Said; // after "FILE'" on stderr
        std::string Before; // in front of "'FILE'"
    };
    const std::string given = test::ReadText(fs::path(VO_SOURCE_DIR) / "data" / motion);
    const std::vector<TCase> cases = {
        {"another module's description", test::ReadText(fs::path(VO_SOURCE_DIR) / "data/Firmware/Interface/VxIntf_Std_V1S1.IN2"),
         "Error", " describes module VxIntf_Std_V1S1, not VxMotion_Std_V1S2: the device is not started on it.",
         "[Error] The module description "},
        {"another version's description", test::ReadText(fs::path(VO_SOURCE_DIR) / "data/Firmware/VxMotion_Std_V1S3.IN2"),
         "Error", ")", "[Confirm] UPID = 0107h does not exist! (parameter 'Velocity Window' of the module description "},
        {"a record short of a field", Replaced(given, record, Replaced(record, " 3000 ]", " ]")), "Started",
         " of the module 'VxMotion_Std_V1S2' is broken: ParameterArray, record 2 ('Max Current'): "
         "TSLArray.ObjectAtIndex: no object to fetch at index 12",
         "[Error] The module description "},
        {"a field of another kind", Replaced(given, record, Replaced(record, " 5000 ", " 'x' ")), "Started",
         " of the module 'VxMotion_Std_V1S2' is broken: ParameterArray, record 2 ('Max Current'): Invalid class typecast",
         "[Error] The module description "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dir / "program");
        for (const char* state : {"Started", "Error"}) fs::remove_all(Dir / "work" / state);
        const fs::path program = OwnProgramFolder(Dir);
        std::ofstream(program / motion, std::ios::binary | std::ios::trunc) << c.Text;
        TSimulator sim({});
        ASSERT_FALSE(sim.Pty().empty());
        const TRun r = RunProgram({(program / "velkor-ovra").string(), "-NoForm", "-NoAuto",
                                   "-COMPORTS:COM1=" + sim.Pty(), "-script:" + (Dir / "work" / "login.sct").string()},
                                  Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(fs::is_directory(Dir / "work" / c.State)) << r.Err;
        const std::string said = c.Before + "'" + (program / motion).string() + "'" + c.Said;
        EXPECT_NE(r.Err.find(said), std::string::npos) << said << " in:\n"
                                                       << r.Err;
        EXPECT_TRUE(r.GroupGone);
    }
}

// Faults of the link reach a headless script as failures, never as success,
// and the simulated drive's transcript shows what reached it: a write the
// drive refuses; a link that ends under a write or a read (the
// pseudo-terminal hangs up, a UDP drive passes no datagram any more). Once
// the link is lost the device says so, stderr tells the change, and jobs
// fail at once without a telegram: the value stays unknown after a read
// instead of turning into the description's default.
TEST_F(ProgramProcess, WithoutWindowFailuresOfTheLinkReachTheScript) {
    const std::string ip = OwnLoopbackAddress();
    struct TCase {
        const char* Name;
        bool Udp;
        const char* Fault;
        bool Read; // the first job: a read, else a write
        std::vector<std::string> Said; // the script's lines on stderr, in order
        std::size_t Writes, Reads; // of the parameter, that reached the drive (the login's read included)
    };
    const std::string refused = "ExecuteModify: the drive refused the write of parameter Digital Outputs (UPID 1234h): "
                                "the drive refused the request (wrong length or contents) (C2h)";
    const std::string notWritten = "ExecuteModify: parameter Digital Outputs (UPID 1234h) was not written: the "
                                   "connection to the drive is lost: nothing was sent (B4h)";
    const std::string notRead = "ExecuteUpdate: parameter Digital Outputs (UPID 1234h) could not be read: the "
                                "connection to the drive is lost: nothing was sent (B4h); its value is unknown";
    auto unanswered = [](const char* Why) {
        return std::string("ExecuteModify: no answer from the drive to the write of parameter Digital Outputs (UPID 1234h): ") +
            Why + "; the value is unknown until it is read again";
    };
    auto unread = [](const char* Why) {
        return std::string("ExecuteUpdate: parameter Digital Outputs (UPID 1234h) could not be read: ") + Why +
            "; its value is unknown";
    };
    const char* broken = "the telegram could not be sent (8Fh)";
    const char* silent = "Time out: No response from drive";
    const std::vector<std::string> lost = {"Connection Lost", notWritten, notRead, "Parameter not valid"};
    auto join = [](std::vector<std::string> A, const std::vector<std::string>& B) {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };
    const std::vector<TCase> cases = {
        {"refused write, RS232", false, "cmd=89 upid=1234 status=C2", false, {refused, "Started", "written", "read", "0000000000000011"}, 2, 2},
        {"refused write, UDP", true, "cmd=89 upid=1234 status=C2", false, {refused, "Started", "written", "read", "0000000000000011"}, 2, 2},
        {"link lost during a write, RS232", false, "cmd=89 upid=1234 hangup", false, join({unanswered(broken)}, lost), 1, 1},
        {"link lost during a write, UDP", true, "cmd=89 upid=1234 hangup", false, join({unanswered(silent)}, lost), 1, 1},
        {"link lost during a read, RS232", false, "cmd=88 upid=1234 from=2 hangup", true,
         join({unread(broken), "Parameter not valid"}, lost), 0, 2},
        {"link lost during a read, UDP", true, "cmd=88 upid=1234 from=2 hangup", true,
         join({unread(silent), "Parameter not valid"}, lost), 0, 2},
        // An answer of the read's command is its answer whatever its size:
        // one too short for the value fails the read (it is not sent again,
        // and no value is made up from it).
        {"short answer to a read, RS232", false, "cmd=88 upid=1234 from=2 truncate=3", true, {unread("the drive's answer does not fit the request (BEh): the drive answered 1 byte, the description says 2"), "Parameter not valid", "Started", "written", "read", "0000000000000011"}, 1, 3},
        {"short answer to a read, UDP", true, "cmd=88 upid=1234 from=2 truncate=3", true, {unread("the drive's answer does not fit the request (BEh): the drive answered 1 byte, the description says 2"), "Parameter not valid", "Started", "written", "read", "0000000000000011"}, 1, 3},
        // (The first part of a split answer is such a short answer.)
        {"split answer to a read, RS232", false, "cmd=88 upid=1234 from=2 split=3", true, {unread("the drive's answer does not fit the request (BEh): the drive answered 1 byte, the description says 2"), "Parameter not valid", "Started", "written", "read", "0000000000000011"}, 1, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool linkLost = c.Name[0] == 'l';
        // The script says every outcome on stderr: a box without window.
        const std::string say = " 'I' 'O' msgdlg pop ", tryOut = " [B /Msg get" + say + "] tryexcept ";
        const std::string login =
            c.Udp ? "'PortName' 'ETH' 'IPAddress' '" + ip + "' 'UserName' 'USER' 'Password' 'user' 4"
                  : std::string("'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3");
        const std::string read =
            "[B p.PrepareUpdate 4660 p.UpdateParameter p.ExecuteUpdate 'read'" + say + "]" + tryOut +
            "[B 4660 p.GetParameterValue" + say + "]" + tryOut + "\n";
        auto write = [&](const char* Value) {
            return "[B p.PrepareModify 4660 '" + std::string(Value) + "' p.SetParameterValue p.ExecuteModify 'written'" +
                say + "]" + tryOut + "\n";
        };
        std::ofstream(Dir / "work" / "link.sct")
            << "[B\n  Device /d exch def\n  " << login << " 'BOX1' 'VelkorOnline' d.CreateDevice\n"
            << "  ParameterService /p exch def 'BOX1' p.Connect\n  " << (c.Read ? read : write("101"))
            << "  " << (linkLost ? 600 : 0)
            << " [B 'DeviceStatus' d.GetDeviceVar 'Connection Lost' ne [B 100 wait] if] repeat\n"
            << "  'DeviceStatus' d.GetDeviceVar" << say << "\n  " << write("11") << "  " << read << "]\n";
        const fs::path transcript = Dir / "transcript.txt";
        TSimulator sim({c.Fault}, "", c.Udp ? ip : "", transcript.string(), false);
        ASSERT_FALSE(sim.Pty().empty());
        std::vector<std::string> args{Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "link.sct").string()};
        if (!c.Udp)
            args.push_back("-COMPORTS:COM1=" + sim.Pty());
        const TRun r = RunProgram(args, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::vector<std::string> said;
        for (std::size_t at = 0; (at = r.Err.find("[Information] ", at)) != std::string::npos;) {
            const std::size_t end = r.Err.find('\n', at);
            said.push_back(r.Err.substr(at + 14, end - at - 14));
            at = end;
        }
        // The rest of a split answer may show that the answer taken was cut:
        // the read is then made again and gives the drive's value.
        const bool split = std::string(c.Name).rfind("split", 0) == 0;
        const std::vector<std::string> readAgain = {"read", "0000000000000000", "Started", "written", "read", "0000000000000011"};
        if (!(split && said == readAgain)) {
            EXPECT_EQ(said, c.Said) << r.Err;
        }
        EXPECT_EQ(r.Err.find("Connection to the drive lost (") != std::string::npos, linkLost) << r.Err;
        // What reached the drive: the parameter's writes and reads.
        const std::string frames = test::ReadText(transcript);
        std::size_t writes = 0, reads = 0;
        for (std::size_t at = 0; (at = frames.find(" -> ", at)) != std::string::npos; at += 4) {
            const std::string f = frames.substr(at + 4, 11);
            writes += f.rfind("89 ", 0) == 0 && f.substr(6) == "34 12";
            reads += f.rfind("88 ", 0) == 0 && f.substr(6) == "34 12";
        }
        EXPECT_EQ(writes, c.Writes);
        EXPECT_EQ(reads, c.Reads + (split && said == readAgain ? 1 : 0));
    }
}

// Bytes that were never letters stay bytes on their way into a string
// parameter, in a run without window: a configuration file whose motor name
// holds 81 D0 B6 78 40 81 C2 81 (an export of a drive that holds them) is
// imported whole and writes those bytes; a script's string of bytes is
// written as it is. The script's own letters (a UTF-8 script), also where
// "pad" fills with one, are refused with a script exception and never reach
// the drive, not even as "?". The simulated drive's transcript shows what it
// got.
TEST_F(ProgramProcess, WithoutWindowAStringParameterGetsBytesAsTheyAre) {
    std::string config = test::ReadText(test::DataDir() + "/Configs/VX41-Drive.vkc");
    const std::string name = "'Motor\\Motor Name' ";
    const std::size_t at = config.find(name + "'none'");
    ASSERT_NE(at, std::string::npos);
    config.replace(at + name.size(), 6, "'@81@D0@B6x@40@81@C2@81'");
    std::ofstream(Dir / "work" / "held.vkc", std::ios::binary) << config;
    const std::string say = " 'I' 'O' msgdlg pop ";
    auto write = [&](const std::string& Value) {
        return "  p.PrepareModify [B 4205 " + Value + " p.SetParameterValue] [B /Msg get" + say +
            "] tryexcept p.ExecuteModify\n";
    };
    std::ofstream(Dir / "work" / "bytes.sct", std::ios::binary)
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  '"
        << (Dir / "work" / "held.vkc").string() << "' d.LoadConfiguration [B 'whole'] [B 'not whole'] ifelse"
        << say << "\n  ParameterService /p exch def 'BOX1' p.Connect\n"
        << write("'@81@D0@B6x'") << write("'\xD0\xB6x'") << write("'ab' 5 '\xD0\xB6' pad") << "]\n";
    const fs::path transcript = Dir / "transcript.txt";
    TSimulator sim({}, "", "", transcript.string(), false);
    ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                               "-script:" + (Dir / "work" / "bytes.sct").string()},
                              Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("[Information] whole\n"), std::string::npos) << r.Err;
    const std::string refused = "[Information] The text holds characters that the drive cannot keep (only those of "
                                "code page 1252): nothing was written.\n";
    const std::size_t first = r.Err.find(refused);
    EXPECT_NE(first, std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(refused, first + 1), std::string::npos) << "both letters' writes are refused: " << r.Err;
    // The motor name's writes, in order (each frame up to the wire's bytes).
    const std::string frames = test::ReadText(transcript);
    std::vector<std::string> writes;
    for (std::size_t at = 0; (at = frames.find(" -> 16 02 72 10", at)) != std::string::npos; at += 4)
        writes.push_back(frames.substr(at + 4, frames.find("  wire:", at) - at - 4));
    EXPECT_EQ(writes, (std::vector<std::string>{"16 02 72 10 81 D0 B6 78 40 81 C2 81 00", "16 02 72 10 81 D0 B6 78 00"}))
        << frames;
}

// Another drive answering in place of the logged-in one (status answers
// with another serial number) in a run without window: nobody can choose
// between going offline and going on, so neither happens. The script's jobs
// to that device fail and say why, instead of writes taken without a
// telegram and reads giving the description's default; stderr tells the
// change beside the dialog's own message. The drive's place is taken, once
// the script has written its first value, on the same address, by one that
// asks for no login and whose status answers carry another drive's
// identity.
TEST_F(ProgramProcess, WithoutWindowAChangedDriveFailsTheScriptsRequests) {
    const std::string ip = OwnLoopbackAddress();
    const std::string why = "the drive has changed (another drive answers in its place): nothing was sent (B9h)";
    const std::string say = " 'I' 'O' msgdlg pop ", tryOut = " [B /Msg get" + say + "] tryexcept ";
    auto writeRead = [&](const char* Value) {
        return "[B p.PrepareModify 4096 '" + std::string(Value) + "' p.SetParameterValue p.ExecuteModify 'W ok'" + say +
            "]" + tryOut + "[B p.PrepareUpdate 4096 p.UpdateParameter p.ExecuteUpdate 4096 p.GetParameterValue" + say + "]" +
            tryOut + "\n";
    };
    std::ofstream(Dir / "work" / "changed.sct")
        << "[B\n  Device /d exch def\n  'PortName' 'ETH' 'IPAddress' '" << ip
        << "' 'UserName' 'USER' 'Password' 'user' 4 'BOX1' 'VelkorOnline' d.CreateDevice\n"
        << "  ParameterService /p exch def 'BOX1' p.Connect\n  " << writeRead("1001") << "  'swap' createdir\n"
        << "  600 [B 'go' directoryexists not [B 100 wait] if] repeat\n"
        << "  'DeviceStatus' d.GetDeviceVar" << say << "\n  " << writeRead("1003") << "  [B 4096 p.GetParameterValue"
        << say << "]" << tryOut << "\n]\n";
    const fs::path first = Dir / "first.txt", second = Dir / "second.txt";
    auto sim = std::make_unique<TSimulator>(std::vector<std::string>{}, "", ip, first.string(), false);
    ASSERT_FALSE(sim->Pty().empty());
    const pid_t pid =
        StartProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "changed.sct").string()}, Env, Dir);
    // The script has written its first value: another drive takes the
    // place, and the script goes on once the program has told the change.
    const bool swapped = test::Eventually([&] { return fs::is_directory(Dir / "work" / "swap"); });
    sim.reset();
    std::string other = test::ReadText(fs::path(VO_SOURCE_DIR) / "data" / "drivesim" / "vx41.drive");
    other.insert(other.find("[identity]\n") + 11, "require_login = false\n");
    std::ofstream(Dir / "other.drive") << other;
    sim = std::make_unique<TSimulator>(std::vector<std::string>{"cmd=03 times=0 swapid"}, (Dir / "other.drive").string(),
                                       ip, second.string(), false);
    const bool told = swapped && test::Eventually([&] {
                          return test::ReadText(Dir / "stderr.txt").find(": Another drive answers in place of the drive logged in") !=
                              std::string::npos;
                      });
    fs::create_directory(Dir / "work" / "go");
    const TRun r = WaitForProgram(pid, Dir);
    ASSERT_TRUE(swapped) << r.Err;
    EXPECT_TRUE(told) << r.Err;
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> said;
    for (std::size_t at = 0; (at = r.Err.find("[Information] ", at)) != std::string::npos;) {
        const std::size_t end = r.Err.find('\n', at);
        said.push_back(r.Err.substr(at + 14, end - at - 14));
        at = end;
    }
    const std::vector<std::string> expected = {
        "W ok",
        "1001",
        "Connection Lost",
        "ExecuteModify: parameter Max Current (UPID 1000h) was not written: " + why,
        "ExecuteUpdate: parameter Max Current (UPID 1000h) could not be read: " + why + "; its value is unknown",
        "Parameter not valid"};
    EXPECT_EQ(said, expected) << r.Err;
    EXPECT_NE(r.Err.find("[Warning] BOX1, IP: " + ip + ": Device has changed! Please reconnect the original device."),
              std::string::npos)
        << r.Err;
    // What reached the drives: the first write and the reads of the login
    // and of the first job; the other drive got status reads alone.
    auto count = [](const fs::path& Transcript, const char* Command) {
        const std::string frames = test::ReadText(Transcript);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = frames.find(" -> ", at)) != std::string::npos; at += 4) {
            const std::string f = frames.substr(at + 4, 11);
            n += f.rfind(Command, 0) == 0 && f.substr(6) == "00 10";
        }
        return n;
    };
    EXPECT_EQ(count(first, "89 "), 1u);
    EXPECT_EQ(count(first, "88 "), 2u);
    EXPECT_EQ(count(second, "89 "), 0u);
    EXPECT_EQ(count(second, "88 "), 0u);
    EXPECT_TRUE(r.GroupGone);
}

std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
    const std::size_t at = Text.find(From);
    EXPECT_NE(at, std::string::npos) << From;
    if (at != std::string::npos)
        Text.replace(at, From.size(), To);
    return Text;
}

// Block transfers through a link in trouble give the drive's bytes or fail,
// never other bytes with result 0, on RS232 and on UDP: a headless script
// writes 756 known bytes (three blocks) and reads them back; the drive's
// block answers are doubled (at once, 1, 5 and 20 ms later, every one or a
// few), cut, lengthened, split or late; a write refused at its second block
// sends no third; a drive that stops under a read fails it. The simulator's
// transcript shows what reached the drive.
TEST_F(ProgramProcess, WithoutWindowBlockTransfersGiveTheDrivesBytesOrFail) {
    const std::string ip =
        "127.92." + std::to_string((::getpid() >> 8) & 0xFF) + "." + std::to_string(1 + ::getpid() % 250);
    std::string hex;
    for (int i = 0; i < 756; ++i) {
        static const char* digits = "0123456789ABCDEF";
        const int b = (i * 37 + i / 7) & 0xFF;
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    enum TOutcome { AllRight,
                    RightOrFailed,
                    Failed };
    struct TCase {
        const char* Name;
        std::vector<std::string> Faults;
        int Reads;
        TOutcome Reading;
        bool Written; // the write succeeds
        int BlocksWritten; // blocks (addresses) of the write that reached the drive
    };
    // The login reads 32 blocks of its own: the faults of block reads begin
    // with the script's reads. The write is four blocks (250 bytes each at
    // most, the second at 207Dh); the transcript shows which of them reached
    // the drive, however often each was sent.
    const std::vector<TCase> common = {
        {"clean", {}, 5, AllRight, true, 4},
        {"every block answer doubled at once", {"cmd=30 times=0 duplicate=0"}, 10, RightOrFailed, true, 4},
        {"doubled 1 ms later", {"cmd=30 times=0 duplicate=1"}, 10, RightOrFailed, true, 4},
        {"doubled 5 ms later", {"cmd=30 times=0 duplicate=5"}, 10, RightOrFailed, true, 4},
        {"doubled 20 ms later", {"cmd=30 times=0 duplicate=20"}, 10, RightOrFailed, true, 4},
        {"a few doubled answers",
         {"cmd=30 from=34 times=1 duplicate=0", "cmd=30 from=38 times=1 duplicate=1", "cmd=30 from=45 times=1 duplicate=5",
          "cmd=30 from=52 times=1 duplicate=20", "cmd=30 from=59 times=1 duplicate=2"},
         10,
         RightOrFailed,
         true,
         4},
        {"a block answer cut", {"cmd=30 from=34 times=1 truncate=100"}, 2, AllRight, true, 4},
        {"a block answer longer", {"cmd=30 from=34 times=1 append=EEEE"}, 2, AllRight, true, 4},
        {"a block answer late", {"cmd=30 from=34 times=1 delay=2500"}, 2, AllRight, true, 4},
        {"the second block of a write refused", {"cmd=31 addr=207D times=0 status=C2"}, 0, AllRight, false, 2},
        {"the drive stops under a read", {"cmd=30 from=34 hangup"}, 1, Failed, true, 4},
    };
    for (const bool udp : {false, true}) {
        for (const TCase& c : common) {
            SCOPED_TRACE(std::string(c.Name) + (udp ? ", UDP" : ", RS232"));
            const std::string login =
                udp ? "'PortName' 'ETH' 'IPAddress' '" + ip + "' 'UserName' 'USER' 'Password' 'user' 4"
                    : std::string("'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3");
            std::ofstream(Dir / "work" / "blocks.sct")
                << "[B\n  Device /d exch def\n  " << login << " 'BOX1' 'VelkorOnline' d.CreateDevice\n"
                << "  'BOX1' BlockWriter /w exch def\n  8192 '" << hex << "' false w.WriteBlock\n"
                << "  w.GetResult 0 eq [B 'written'] [B 'not written'] ifelse 'I' 'O' msgdlg pop\n"
                << "  'BOX1' BlockReader /r exch def\n  " << c.Reads
                << " [B\n    8192 378 r.ReadBlock r.GetResult 0 eq\n"
                << "    [B 756 r.GetHexData '" << hex << "' eq [B 'right'] [B 'wrong'] ifelse]\n"
                << "    [B 'failed ' r.GetResult 16 cvrs add 'h' add] ifelse 'I' 'O' msgdlg pop\n  ] repeat\n]\n";
            const fs::path transcript = Dir / "transcript.txt";
            TSimulator sim(c.Faults, "", udp ? ip : "", transcript.string(), false);
            ASSERT_FALSE(sim.Pty().empty());
            std::vector<std::string> args{Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "blocks.sct").string()};
            if (!udp)
                args.push_back("-COMPORTS:COM1=" + sim.Pty());
            const TRun r = RunProgram(args, Env, Dir);
            EXPECT_EQ(r.ExitCode, 0) << r.Err;
            int right = 0, wrong = 0, failed = 0;
            std::vector<std::string> failures; // the drive's result of each failed read, "B7h"
            bool written = false;
            for (std::size_t at = 0; (at = r.Err.find("[Information] ", at)) != std::string::npos;) {
                const std::size_t end = r.Err.find('\n', at);
                const std::string said = r.Err.substr(at + 14, end - at - 14);
                right += said == "right";
                wrong += said == "wrong";
                if (said.rfind("failed ", 0) == 0) {
                    ++failed;
                    failures.push_back(said.substr(7));
                }
                written = written || said == "written";
                at = end;
            }
            EXPECT_EQ(written, c.Written) << r.Err;
            EXPECT_EQ(wrong, 0) << r.Err;
            EXPECT_EQ(right + failed, c.Reads) << r.Err;
            if (c.Reading == AllRight) {
                EXPECT_EQ(right, c.Reads) << r.Err;
            }
            if (c.Reading == Failed) {
                EXPECT_EQ(failed, c.Reads) << r.Err;
            }
            // A read that failed on a doubling link met copies it could not
            // tell apart, or, on a starved machine, its answer or the
            // barrier's came after the wait: nothing else. The copies are
            // told on stderr by the drive's notice ("... the link doubles
            // answers: N answers so far came twice ..."), at the status
            // service's next poll after the first copy or, at the latest,
            // when the drive is logged out as the program ends.
            for (const std::string& code : failures) {
                if (c.Reading != RightOrFailed)
                    break;
                if (code == "B7h")
                    EXPECT_NE(r.Err.find(": the link doubles answers: "), std::string::npos) << r.Err;
                else
                    EXPECT_TRUE(code == "B2h" || code == "B8h") << code << "\n"
                                                                << r.Err;
            }
            const std::string frames = test::ReadText(transcript);
            // The addresses of set-block frames to the script's range, 2000h
            // to 21FFh (4 bytes, low byte first).
            std::set<std::string> blocks;
            for (std::size_t at = 0; (at = frames.find(" -> 31 ", at)) != std::string::npos; at += 7)
                if (frames.compare(at + 10, 9, "20 00 00 ") == 0 || frames.compare(at + 10, 9, "21 00 00 ") == 0)
                    blocks.insert(frames.substr(at + 7, 11));
            std::string addresses;
            for (const std::string& b : blocks)
                addresses += b + "; ";
            EXPECT_EQ(static_cast<int>(blocks.size()), c.BlocksWritten) << addresses;
        }
    }
}

// The files the program writes on its own keep the drive's passwords out: a
// run logs in with a password, imports a configuration that holds the
// level passwords (an import log is written on its own) and ends (the
// settings are saved). No file it left behind holds a password, nor does
// its stderr.
TEST_F(ProgramProcess, FilesWrittenOnItsOwnHoldNoPassword) {
    const std::string user = "Qz8-pw-4711", service = "Kv3-svc-0815";
    const fs::path given = Dir / "given";
    fs::create_directories(given);
    std::ofstream(given / "secret.drive", std::ios::binary)
        << Replaced(Replaced(test::ReadText(fs::path(VO_SOURCE_DIR) / "data/drivesim/vx41.drive"), "USER    = \"user\"",
                             "USER    = \"" + user + "\""),
                    "SERVICE = \"service\"", "SERVICE = \"" + service + "\"");
    std::ofstream(given / "secret.vkc", std::ios::binary)
        << Replaced(Replaced(test::ReadText(fs::path(VO_SOURCE_DIR) / "tests/data/VX41-Mixed.vkc"), "/L1PW ''",
                             "/L1PW '" + user + "'"),
                    "/L2PW ''", "/L2PW '" + service + "'");
    auto stored = [](const fs::path& P) {
        std::string s = P.string();
        for (char& c : s)
            if (c == '/')
                c = '\\';
        return s;
    };
    std::ofstream(given / "run.sct") << "[B\n  Device /d exch def\n"
                                        "  'PortName' 'COM1' 'UserName' 'USER' 'Password' '" +
            user +
            "' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
            "  '" +
            stored(given / "secret.vkc") + "' d.LoadConfiguration pop\n"
                                           "  '" +
            stored(Dir / "work" / "loaded") + "' createdir\n]\n";
    TSimulator sim({}, (given / "secret.drive").string());
    ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                               "-script:" + (given / "run.sct").string()},
                              Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(fs::is_directory(Dir / "work" / "loaded"));
    std::vector<std::string> written;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(Dir)) {
        if (!e.is_regular_file() || e.path().parent_path() == given)
            continue;
        written.push_back(fs::relative(e.path(), Dir).string());
        const std::string text = test::ReadText(e.path());
        for (const std::string& pw : {user, service})
            EXPECT_EQ(text.find(pw), std::string::npos) << e.path() << " holds a password";
    }
    // The import log was among them.
    std::string list;
    for (const std::string& w : written) list += w + "\n";
    EXPECT_NE(list.find("LOG/ImpLog_"), std::string::npos) << list;
    EXPECT_EQ(r.Err.find(user), std::string::npos) << r.Err;
}

// A script's import tells whether everything of the file went in: true only
// then; otherwise false, the rows of the import log that say what did not
// go in on stderr, and the log named by its path. The log is written
// whatever ended the import, a lost link too (with the parameters written
// before). A write without an answer is told as such, not as a refusal.
TEST_F(ProgramProcess, WithoutWindowAnImportSaysWhatDidNotGoIn) {
    const std::string sample = test::ReadText(fs::path(VO_SOURCE_DIR) / "tests/data/VX41-Mixed.vkc");
    // The sample's first part alone: the parameter class "Motor".
    const std::size_t second = sample.find("    [D\n", sample.find("/Name 'Motor'"));
    ASSERT_NE(second, std::string::npos);
    std::ofstream(Dir / "work" / "motor.vkc") << sample.substr(0, second) << "  ]\n]\n";
    std::ofstream(Dir / "work" / "sample.vkc") << sample;
    // The shipped configuration: an export of the simulated drive.
    std::ofstream(Dir / "work" / "shipped.vkc", std::ios::binary)
        << test::ReadText(fs::path(VO_SOURCE_DIR) / "data/Configs/VX41-Drive.vkc");
    // The same part with a value the parameter cannot take.
    std::ofstream(Dir / "work" / "lots.vkc")
        << Replaced(sample.substr(0, second), "'Motor\\Max Current' '4.000'", "'Motor\\Max Current' 'lots'") << "  ]\n]\n";
    // The same part with a value above the drive's maximum (5 A): it goes in
    // as the maximum, so the file did not go in as it is.
    std::ofstream(Dir / "work" / "high.vkc")
        << Replaced(sample.substr(0, second), "'Motor\\Max Current' '4.000'", "'Motor\\Max Current' '6.000'") << "  ]\n]\n";
    auto script = [&](const char* File) {
        std::ofstream(Dir / "work" / "import.sct")
            << "[B\n  Device /d exch def\n"
               "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
               "  '"
            << (Dir / "work" / File).string()
            << "' d.LoadConfiguration [B 'result: true' ] [B 'result: false' ] ifelse log\n]\n";
    };
    const fs::path logs = Dir / "data" / "Velkor" / "Velkor-Ovra - 4.2" / "LOG";
    auto logText = [&] {
        std::string all;
        if (fs::is_directory(logs))
            for (const fs::directory_entry& e : fs::directory_iterator(logs)) all += test::ReadText(e.path());
        return all;
    };
    const struct {
        const char* Name;
        const char* File;
        std::vector<std::string> Faults;
        bool Whole;
        std::vector<std::string> Said; // on stderr
        std::vector<std::string> Logged; // in the import log
    } cases[] = {
        {"all of it", "motor.vkc", {}, true, {}, {}},
        {"the shipped configuration", "shipped.vkc", {}, true, {}, {}},
        // A warning alone: the value was not set.
        {"a value brought into the drive's limits", "high.vkc", {}, false, {"[Warning] The configuration '", "' was not imported whole into ", "\n  Changed: Motor\\Max Current (UPID 1000h): Parameter value too big! It has been set to the maximal value!", "\nImport log: " + logs.string() + "/ImpLog_"}, {"Change,1000h, Motor\\Max Current, Parameter value too big! It has been set to the maximal value!"}},
        {"a value not set", "lots.vkc", {}, false, {"[Warning] The configuration '", "\n  Warning: Motor\\Max Current (UPID 1000h): can't set parameter 'Max Current': 'lots'", "\nImport log: " + logs.string() + "/ImpLog_"}, {"Warning,1000h, Motor\\Max Current, can't set parameter 'Max Current': 'lots'"}},
        {"variables and a curve not imported", "sample.vkc", {}, false, {"[Warning] The configuration '", "' was not imported whole into ", "\n  Error: Variables: The item 'Variables' of the type 'Variables' could not be imported: ", "\n  Error: Curves: The item 'Cam 1' of the type 'Curves' could not be imported: ", "\n  Warning: Gizmo: The item 5 'Gizmo' of the type 'Gizmo' was left out: this program has no interface for that type.", "\nImport log: " + logs.string() + "/ImpLog_"}, {"Error,0000h, Curves, The item 'Cam 1'", "Warning,0000h, Gizmo, The item 5 'Gizmo' of the type 'Gizmo' was left out"}},
        // The link goes at the 50th parameter telegram.
        {"link lost", "sample.vkc", {"cmd=89 from=50 times=1 hangup"}, false, {"[Error] The configuration '", "The drive did not answer the write of the parameter '", "parameters were written before; the import log lists them.", "\nImport log: " + logs.string() + "/ImpLog_"}, {"Written into the drive before the import ended at a parameter the drive did not answer"}},
        {"no answer to a write", "sample.vkc", {"cmd=89 from=50 times=0 drop"}, false, {"The drive did not answer the write of the parameter '", "Time out: No response from drive", "\nImport log: " + logs.string() + "/ImpLog_"}, {"The drive did not answer the write: Time out: No response from drive. The value may or may not have gone "
                                                                                                                                                                                                                                      "in."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(logs);
        script(c.File);
        TSimulator sim(c.Faults, "", "", "", false);
        ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                                   "-script:" + (Dir / "work" / "import.sct").string()},
                                  Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Out.find(c.Whole ? "result: true" : "result: false"), std::string::npos) << r.Out << r.Err;
        for (const std::string& said : c.Said) EXPECT_NE(r.Err.find(said), std::string::npos) << said << "\n"
                                                                                              << r.Err;
        if (c.Whole) {
            EXPECT_EQ(r.Err.find("not imported"), std::string::npos) << r.Err;
        }
        EXPECT_EQ(r.Err.find("refused"), std::string::npos) << r.Err;
        const std::string log = logText();
        EXPECT_NE(log.find("Configuration File Name: "), std::string::npos) << "no import log was written";
        for (const std::string& row : c.Logged) EXPECT_NE(log.find(row), std::string::npos) << row;
    }
    // ModuleService.LoadVKCFile returns at once: the run waits for the
    // import, whose failure is an error that names the log and ends the run
    // with the code of a failed script, and whose rows are told instead of a
    // button to press.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "LoadVKCFile, no answer to a write" : "LoadVKCFile");
        fs::remove_all(logs);
        std::ofstream(Dir / "work" / "vkc.sct")
            << "[B\n  Device /d exch def\n"
               "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
               "  ModuleService /m exch def 'BOX1' '"
            << (Dir / "work" / "sample.vkc").string() << "' m.LoadVKCFile\n]\n";
        TSimulator sim(fails ? std::vector<std::string>{"cmd=89 from=50 times=0 drop"} : std::vector<std::string>{}, "",
                       "", "", false);
        ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                                   "-script:" + (Dir / "work" / "vkc.sct").string()},
                                  Env, Dir);
        EXPECT_EQ(r.ExitCode, fails ? 3 : 0) << r.Err;
        EXPECT_NE(r.Err.find(fails ? "[Error] Error by configuration download!\nThe drive did not answer the write"
                                   : "[Warning] The configuration '"),
                  std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("\nImport log: " + logs.string() + "/ImpLog_"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("Press"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("[Information]"), std::string::npos) << r.Err;
        EXPECT_NE(logText().find("Configuration File Name: "), std::string::npos) << "no import log was written";
    }
    {
        // The drive's firmware runs: the import's question to stop it is
        // told as a question and takes Cancel; nothing is written.
        SCOPED_TRACE("LoadVKCFile, the firmware runs");
        const fs::path transcript = Dir / "transcript.txt";
        TSimulator sim({}, "", "", transcript.string(), true);
        ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                                   "-script:" + (Dir / "work" / "vkc.sct").string()},
                                  Env, Dir);
        const std::size_t asked = r.Err.find("[Confirm] Import of '");
        EXPECT_NE(asked, std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("Stop it now?\n", asked), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("[Warning] Import of"), std::string::npos) << r.Err;
        EXPECT_EQ(test::ReadText(transcript).find(" -> 89 "), std::string::npos) << "a write reached the drive";
    }
}

// The firmware loader script run without windows: nobody can confirm the
// load, so nothing is sent; the script says why and fails, and the run
// ends with the exit code of a failed script.
TEST_F(ProgramProcess, WithoutWindowAFirmwareLoadThatWasNotMadeFailsTheRun) {
    std::ofstream(Dir / "work" / "fw.h86") << ":020000040100F9\r\n:0400000001020304F2\r\n:00000001FF\r\n";
    std::ofstream(Dir / "work" / "load.sct")
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  /DeviceName 'BOX1' def /DeviceCaption 'BOX1' def\n"
           "  '"
        << (Dir / "work" / "fw.h86").string()
        << "' 'PackInst\\Load.sct' loadobj exec\n  'after' createdir\n]\n";
    const fs::path transcript = Dir / "transcript.txt";
    TSimulator sim({}, "", "", transcript.string(), false);
    ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                               "-script:" + (Dir / "work" / "load.sct").string()},
                              Env, Dir);
    EXPECT_EQ(r.ExitCode, 3) << r.Err;
    EXPECT_NE(r.Err.find("[Error] fw.h86 was not loaded into BOX1: nobody can confirm the load"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(Dir / "work" / "after"));
    // Nothing was erased or written.
    const std::string frames = test::ReadText(transcript);
    EXPECT_EQ(frames.find(" -> 23 "), std::string::npos);
    EXPECT_EQ(frames.find(" -> 32 "), std::string::npos);
}

// The example of the user manual's script chapter named Name: the lines
// between "```Name" and the next "```".
std::string ManualExample(const std::string& Name) {
    std::istringstream manual(test::ReadText(fs::path(VO_SOURCE_DIR) / "data/Doc/English/General/Usermanual.txt"));
    std::string line, text;
    bool inside = false;
    while (std::getline(manual, line)) {
        if (line.rfind("```", 0) == 0) {
            if (inside)
                return text;
            inside = line == "```" + Name;
        } else if (inside) {
            text += line + "\n";
        }
    }
    ADD_FAILURE() << "the manual has no example " << Name;
    return {};
}

// The manual's first script runs as the manual says, headless against a
// simulated drive on COM1: it logs in and writes the firmware id to stdout;
// a read the drive refuses is caught by the script's own tryexcept and told.
// A write that needs the firmware stopped is not made without a window: the
// question takes Cancel, ExecuteModify fails and the script ends with 3.
TEST_F(ProgramProcess, WithoutWindowTheManualsFirstScriptRuns) {
    const std::string first = ManualExample("first-script");
    ASSERT_NE(first.find("[B"), std::string::npos);
    std::ofstream(Dir / "work" / "first.sct") << first;
    std::ofstream(Dir / "work" / "stop.sct")
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  ParameterService /p exch def 'BOX1' p.Connect\n"
           "  p.PrepareModify 6658 '9' p.SetParameterValue p.ExecuteModify 'written' log\n]\n";
    struct TCase {
        const char* Name;
        const char* Script;
        std::vector<std::string> Faults;
        int ExitCode;
        std::string Out; // stdout, whole
        std::string Err; // a text stderr holds
    };
    const TCase cases[] = {
        {"as the manual has it", "first.sct", {}, 0, "Firmware Id: 002Ah\n", ""},
        {"the read refused",
         "first.sct",
         {"cmd=88 upid=1002 from=2 status=C2"},
         0,
         "The read failed: ExecuteUpdate: parameter Firmware Id (UPID 1002h) could not be read: the drive refused "
         "the request (wrong length or contents) (C2h); its value is unknown\n",
         ""},
        {"a write that needs the firmware stopped",
         "stop.sct",
         {},
         3,
         "",
         "stop.sct, 5] Runtime error: ExecuteModify: parameter Gain (UPID 1A02h) was not written"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path transcript = Dir / "transcript.txt";
        TSimulator sim(c.Faults, "", "", transcript.string());
        ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                                   "-script:" + (Dir / "work" / c.Script).string()},
                                  Env, Dir);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        EXPECT_EQ(r.Out, c.Out) << r.Err;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        EXPECT_EQ(test::ReadText(transcript).find("-> 89 02 02 1A"), std::string::npos) << "a write reached the drive";
        // The program's question is told as one, as README says questions
        // are: not as a warning.
        if (std::string(c.Script) == "stop.sct") {
            EXPECT_NE(r.Err.find("[Confirm] The firmware of the drive is running. It must be stopped before these "
                                 "parameters are written. Stop it now?\n"),
                      std::string::npos)
                << r.Err;
            EXPECT_EQ(r.Err.find("[Warning]"), std::string::npos) << r.Err;
        }
    }
}

// The requests the drive received, in order, as a transcript shows them:
// the bytes of each " -> " line, the wire's left out.
std::vector<std::string> RequestsIn(const std::string& Transcript) {
    std::vector<std::string> out;
    std::istringstream in(Transcript);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(" -> ");
        if (at == std::string::npos)
            continue;
        const std::size_t wire = line.find("  wire:", at);
        out.push_back(line.substr(at + 4, wire == std::string::npos ? std::string::npos : wire - at - 4));
    }
    return out;
}

// The number after Before in Text (npos when Text has no Before).
std::size_t NumberAfter(const std::string& Text, const std::string& Before) {
    const std::size_t at = Text.find(Before);
    if (at == std::string::npos)
        return std::string::npos;
    return std::stoul(Text.substr(at + Before.size()));
}

// An import a script started (ModuleService.LoadVKCFile) cut off by the
// drive's logout, the script's own DestroyDevice while the drive holds its
// 20th write: the write in hand is answered, nothing is written after the
// logout, the error says that the import was cut off, how many values went
// and that the rest did not, and the run ends with the code of a failed
// script. Wherever the cut falls (a busy machine moves it), these hold.
TEST_F(ProgramProcess, WithoutWindowAnImportCutOffByALogoutIsToldAndFailsTheRun) {
    std::ofstream(Dir / "work" / "sample.vkc") << test::ReadText(fs::path(VO_SOURCE_DIR) / "tests/data/VX41-Mixed.vkc");
    std::ofstream(Dir / "work" / "cut.sct")
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  ModuleService /m exch def 'BOX1' '"
        << (Dir / "work" / "sample.vkc").string() << "' m.LoadVKCFile\n  1000 wait d.DestroyDevice 'after' log\n]\n";
    const fs::path transcript = Dir / "transcript.txt";
    TSimulator sim({"cmd=89 from=20 times=1 waitlonger=5,every=1000,repeat=4"}, "", "", transcript.string(), false);
    ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                               "-script:" + (Dir / "work" / "cut.sct").string()},
                              Env, Dir);
    EXPECT_EQ(r.ExitCode, 3) << r.Err;
    EXPECT_EQ(r.Out, "after\n") << r.Err;
    EXPECT_NE(r.Err.find("[Error] Error by configuration download!\nThe import was cut off: "), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find(" was logged out while it ran.\n"), std::string::npos) << r.Err;
    // The writes (each answered by the drive), the logout, and no write
    // after it.
    std::size_t writes = 0;
    bool loggedOut = false;
    for (const std::string& f : RequestsIn(test::ReadText(transcript))) {
        if (f == "02") {
            loggedOut = true;
        } else if (f.rfind("89 ", 0) == 0 || f.rfind("16 ", 0) == 0) {
            EXPECT_FALSE(loggedOut) << "written after the logout: " << f;
            writes += !loggedOut;
        }
    }
    EXPECT_TRUE(loggedOut);
    EXPECT_GT(writes, 0u);
    // How many went: the parameters the drive took before the first one not
    // sent; or, cut off between the parameter classes, the classes.
    if (r.Err.find("Written into the drive before: ") == std::string::npos) {
        EXPECT_EQ(NumberAfter(r.Err, "(BBh).\n"), writes) << r.Err;
        EXPECT_NE(r.Err.find(" written before; the import log lists them. Nothing after the unsent parameter was "
                             "written.\n"),
                  std::string::npos)
            << r.Err;
    }
    EXPECT_EQ(r.Err.find("AddressSanitizer"), std::string::npos) << r.Err;
}

// A script's output piped into a reader that has ended ("| head"): the
// script's writes to the drive all go, the run ends as the script does, and
// stderr says once that its lines are no longer written.
TEST_F(ProgramProcess, WithoutWindowAClosedStandardOutputCutsNoDriveWorkShort) {
    auto write = [](const char* Value) {
        return "  p.PrepareModify 4096 '" + std::string(Value) + "' p.SetParameterValue p.ExecuteModify\n";
    };
    std::ofstream(Dir / "work" / "piped.sct")
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  ParameterService /p exch def 'BOX1' p.Connect\n"
           "  'one' log\n"
        << write("2.5") << "  'two' log\n"
        << write("3") << "  'three' log\n"
        << write("3.5") << "]\n";
    const fs::path transcript = Dir / "transcript.txt";
    TSimulator sim({}, "", "", transcript.string(), false);
    ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[0]); // the reader has gone
    const pid_t pid = StartProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                                    "-script:" + (Dir / "work" / "piped.sct").string()},
                                   Env, Dir, pipe[1]);
    ::close(pipe[1]);
    const TRun r = WaitForProgram(pid, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::size_t writes = 0;
    for (const std::string& f : RequestsIn(test::ReadText(transcript))) writes += f.rfind("89 02 00 10 ", 0) == 0;
    EXPECT_EQ(writes, 3u);
    const std::string told = "[Warning] The standard output does not take the script's lines any more (Broken pipe): "
                             "they are not written from here on; the script and its work on the drives go on.\n";
    const std::size_t at = r.Err.find(told);
    EXPECT_NE(at, std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find(told, at + 1), std::string::npos) << "told more than once: " << r.Err;
}

// Ctrl+C while a headless firmware load writes the flash (the drive holds
// its fifth flash write): before the run ends by the signal (130) stderr
// says what the flash holds (the bytes the drive confirmed and the block
// under way) and that it is incomplete, with the firmware stopped.
TEST_F(ProgramProcess, WithoutWindowCtrlCDuringAFirmwareLoadSaysWhatTheFlashHolds) {
    std::string image(131072, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    std::ofstream(Dir / "work" / "fw.h86", std::ios::binary) << test::WordHexFile(0x01000000, image);
    std::ofstream(Dir / "work" / "flash.sct")
        << "[B\n  Device /d exch def\n"
           "  'PortName' 'COM1' 'UserName' 'USER' 'Password' 'user' 3 'BOX1' 'VelkorOnline' d.CreateDevice\n"
           "  'BOX1' FlashLoader /f exch def\n  '"
        << (Dir / "work" / "fw.h86").string() << "' f.CheckFile log f.StopFirmware log f.Load 'loaded' log\n]\n";
    const fs::path transcript = Dir / "transcript.txt";
    TSimulator sim({"cmd=32 from=5 times=1 waitlonger=60,every=1000,repeat=60"}, "", "", transcript.string(), true);
    ASSERT_EQ(sim.Pty().rfind("/dev/pts/", 0), 0u) << sim.Pty();
    const pid_t pid = StartProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM1=" + sim.Pty(),
                                    "-script:" + (Dir / "work" / "flash.sct").string()},
                                   Env, Dir);
    // The flash writes the drive received, the bytes each carries.
    auto flashWrites = [&] {
        std::vector<std::size_t> bytes;
        for (const std::string& f : RequestsIn(test::ReadText(transcript)))
            if (f.rfind("32 ", 0) == 0)
                bytes.push_back((f.size() + 1) / 3 - 5); // the command and the address
        return bytes;
    };
    const bool held = test::Eventually([&] { return flashWrites().size() >= 5; });
    ::kill(pid, SIGINT);
    const TRun r = WaitForProgram(pid, Dir);
    ASSERT_TRUE(held) << "the fifth flash write did not reach the drive\n"
                      << r.Err;
    EXPECT_EQ(r.ExitCode, 130) << r.Err;
    EXPECT_EQ(r.Out.find("loaded"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("velkor-ovra: Ctrl+C (SIGINT) ends the program while work is under way:\n"
                         "[Error] The load of fw.h86 into BOX1 on COM1 was cut short while it wrote the flash: the drive's "
                         "flash is incomplete, it holds the first "),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find(" (the rest was not written), and its firmware is stopped: load the file again before the "
                         "drive is restarted.\n"),
              std::string::npos)
        << r.Err;
    // The drive answered the first four writes; the fifth, held, is in the
    // block under way.
    const std::vector<std::size_t> sent = flashWrites();
    ASSERT_EQ(sent.size(), 5u);
    const std::size_t answered = sent[0] + sent[1] + sent[2] + sent[3];
    const std::size_t holds = NumberAfter(r.Err, "it holds the first ");
    const std::size_t perhaps = NumberAfter(r.Err, " of the file's 131072 bytes and perhaps ");
    ASSERT_NE(holds, std::string::npos) << r.Err;
    ASSERT_NE(perhaps, std::string::npos) << r.Err;
    EXPECT_LE(holds, answered);
    EXPECT_GE(holds + perhaps, answered + sent[4]);
    EXPECT_EQ(holds % 512, 0u) << "whole loader blocks before the one under way";
}

// In a script the program starts, "end" at the top refuses to drop the
// script's own dictionary, which holds the install values: uncaught, the
// run fails with the interpreter's words; caught, the script goes on with
// its own words ("log") and the install values. On the command line's road
// and on the auto-start script's.
TEST_F(ProgramProcess, WithoutWindowEndAtTheTopKeepsTheScriptsDictionary) {
    const fs::path config = Dir / "config" / "Velkor" / "Velkor-Ovra - 4.2";
    fs::create_directories(config);
    std::string ini = test::ReadText(fs::path(VO_PROGRAM_DIR) / "ViewConfig.ini");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"/InstIPAddress 0", "/InstIPAddress 2130706437"},
             {"/InstDevMACID 0", "/InstDevMACID 7"},
             {"/InstPortName 'COM1'", "/InstPortName 'COM5'"},
             {"/InstUserName 'USER'", "/InstUserName 'SERVICE'"}}) {
        const std::size_t at = ini.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ini.replace(at, from.size(), to);
    }
    std::ofstream(config / "ViewConfig.ini", std::ios::binary) << ini;
    {
        SCOPED_TRACE("end at the top, uncaught");
        std::ofstream(Dir / "work" / "end.sct") << "[B 'a' log end 'b' log ]\n";
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "end.sct").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 3) << r.Err;
        EXPECT_EQ(r.Out, "a\n") << r.Err;
        EXPECT_NE(r.Err.find("tried to delete global dictionary"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("not found"), std::string::npos) << r.Err;
    }
    const std::string caught = "[B [B end] [B /Msg get log] tryexcept InstIPAddress cvs log InstMACID cvs log "
                               "InstPortName log InstUserName log ]\n";
    const std::string said = "tried to delete global dictionary\n2130706437\n7\nCOM5\nSERVICE\n";
    {
        SCOPED_TRACE("caught, on the command line's road");
        std::ofstream(Dir / "work" / "caught.sct") << caught;
        const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "caught.sct").string()}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out, said) << r.Err;
    }
    {
        SCOPED_TRACE("caught, the auto-start script beside the program");
        const fs::path program = OwnProgramFolder(Dir);
        std::ofstream(program / "velkor-ovra.sct") << caught;
        const TRun r = RunProgram({(program / "velkor-ovra").string(), "-NoForm"}, Env, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out, said) << r.Err;
    }
}

TEST_F(ProgramProcess, WithoutDisplaySaysSo) {
    for (const std::string& exe : {Program, Wrapper}) {
        SCOPED_TRACE(exe);
        std::vector<std::string> args{exe};
        if (exe == Wrapper)
            args.push_back(VO_PROGRAM_DIR);
        const TRun r = RunProgram(args, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, Dir);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_NE(r.Err.find("no display"), std::string::npos) << r.Err;
        EXPECT_TRUE(r.GroupGone);
    }
}

// The -COMPORTS switch written as --help shows it, a comma-separated list,
// maps every port in it: the manual's first script reaches the drive on
// COM1 named second (COM2 points at a missing device).
TEST_F(ProgramProcess, AMappingWrittenAsTheHelpShowsItMaps) {
    const TRun help = RunProgram({Program, "--help"}, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}}, Dir);
    ASSERT_NE(help.Out.find("-COMPORTS:COMn=PATH,..."), std::string::npos) << help.Out;
    std::ofstream(Dir / "work" / "first.sct") << ManualExample("first-script");
    TSimulator sim({}, "", "", "");
    const std::string missing = (Dir / "no-such-tty").string();
    const TRun r = RunProgram({Program, "-NoForm", "-NoAuto", "-COMPORTS:COM2=" + missing + ",COM1=" + sim.Pty(),
                               "-script:" + (Dir / "work" / "first.sct").string()},
                              Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "Firmware Id: 002Ah\n") << r.Err;
    EXPECT_EQ(r.Err.find("COM1"), std::string::npos) << r.Err;
}

// "--help" lists the switches and ends before anything starts: no display,
// no window, no settings written.
TEST_F(ProgramProcess, HelpListsTheSwitchesWithoutADisplay) {
    for (const char* help : {"--help", "-h", "-HELP", "-?"}) {
        SCOPED_TRACE(help);
        const TRun r = RunProgram({Program, help},
                                  {{"XDG_DATA_HOME", (Dir / "data").string()},
                                   {"XDG_CONFIG_HOME", (Dir / "config").string()},
                                   {"QT_QPA_PLATFORM", ""},
                                   {"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""}},
                                  Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_TRUE(r.Err.empty()) << r.Err;
        for (const char* sw : {"-NoForm", "-NoAuto", "-script:FILE", "-Debug", "-VKC:FILE", "-INIFile:NAME", "-COMPORTS:",
                               "DEVELOP", "--help"})
            EXPECT_NE(r.Out.find(sw), std::string::npos) << sw << "\n"
                                                         << r.Out;
        EXPECT_TRUE(r.GroupGone);
    }
    EXPECT_FALSE(fs::exists(Dir / "data")) << "the help started the program";
    EXPECT_FALSE(fs::exists(Dir / "config")) << "the help started the program";
}

TEST_F(ProgramProcess, WrapperEndsTheSimulatorWithTheProgram) {
    const TRun r = RunProgram({Wrapper, VO_PROGRAM_DIR, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "mark.sct").string()}, Env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("simulated drive (VX-41) on COM1 = /dev/pts/"), std::string::npos) << r.Err;
    EXPECT_TRUE(fs::is_directory(Dir / "work" / "marker"));
    EXPECT_TRUE(r.GroupGone) << "the simulator outlived the program";
}

// DEVELOP starts for development only as the first argument: given later it
// is told on stderr as left unused; the wrapper keeps a first DEVELOP in
// front of the port mapping it adds.
TEST_F(ProgramProcess, DevelopCountsOnlyAsTheFirstArgument) {
    const std::string script = "-script:" + (Dir / "work" / "mark.sct").string();
    const std::string unused = "velkor-ovra: The argument 'DEVELOP' starts for development only as the first argument; "
                               "given after '-NoAuto' it is left unused and the program starts as usual (give DEVELOP first)";
    const TRun later = RunProgram({Program, "-NoForm", "-NoAuto", "DEVELOP", script}, Env, Dir);
    EXPECT_EQ(later.ExitCode, 0) << later.Err;
    EXPECT_NE(later.Err.find(unused), std::string::npos) << later.Err;
    const TRun wrapped = RunProgram({Wrapper, VO_PROGRAM_DIR, "DEVELOP", "-NoForm", "-NoAuto", script}, Env, Dir);
    EXPECT_EQ(wrapped.ExitCode, 0) << wrapped.Err;
    EXPECT_EQ(wrapped.Err.find("left unused"), std::string::npos) << wrapped.Err;
    EXPECT_TRUE(wrapped.GroupGone);
}

TEST_F(ProgramProcess, StartsOnAnXServerUnderXvfb) {
    const std::string xvfb = "/usr/bin/xvfb-run";
    if (!fs::exists(xvfb))
        GTEST_SKIP() << "xvfb-run is not installed";
    // The real platform plug-in (xcb) instead of offscreen.
    auto env = Env;
    env[2] = {"QT_QPA_PLATFORM", ""};
    env.push_back({"DISPLAY", ""});
    // No session bus: nothing may start a bus daemon that outlives the run.
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (Dir / "no-bus").string()});
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back({"LSAN_OPTIONS", std::string(lsan ? lsan : "") + (lsan && *lsan ? ":" : "") + "suppressions=" + VO_SOURCE_DIR + "/tests/support/lsan-system.supp"});
    const TRun r = RunProgram({xvfb, "-a", Wrapper, VO_PROGRAM_DIR, "-NoForm", "-NoAuto", "-script:" + (Dir / "work" / "mark.sct").string()},
                              env, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(fs::is_directory(Dir / "work" / "marker"));
    EXPECT_TRUE(r.GroupGone);
}

} // namespace
} // namespace vo
