// The command line checked before the start: every mistake is named as the
// user wrote it, with what was meant where that is plain; a command line the
// program can take has none.
#include "shell/StartSwitches.h"

#include "platform/ComPorts.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace vo {
namespace {

std::string Joined(const std::vector<MyAnsiString>& Lines) {
    std::string out;
    for (const MyAnsiString& l : Lines)
        out += l + "\n";
    return out;
}

TEST(StartSwitches, EachMistakeIsNamedWithWhatWasMeant) {
    const test::TTempFolder folder("startswitches");
    const std::string vkc = (folder.Path() / "axis.vkc").string();
    std::ofstream(vkc) << "x";
    const std::string missing = (folder.Path() / "none.vkc").string();
    struct TCase {
        std::vector<std::string> Args;
        std::vector<std::string> Said; // one mistake each, in this order
    };
    const TCase cases[] = {
        // A value meant for a serial port's switch, given apart from it.
        {{"-COMPORTS", "COM1=/dev/pts/3"},
         {"-COMPORTS needs its value after a colon: -COMPORTS:COMn=PATH,...; did you mean "
          "-COMPORTS:COM1=/dev/pts/3?"}},
        {{"-QP2BAUD:", "57600"}, {"-QP2BAUD needs its value after a colon: -QP2BAUD:BAUD; did you mean -QP2BAUD:57600?"}},
        {{"-NoForm", "-script:"}, {"The switch -script needs its value after a colon: -script:FILE"}},
        {{"-NoForm", "-script"}, {"The switch -script needs its value after a colon: -script:FILE"}},
        {{"-NoForm", "-script", "run.sct"}, {"-script needs its value after a colon: -script:FILE; did you mean -script:run.sct?"}},
        {{"-NoForm", "--script=run.sct"}, {"The switch '--script=run.sct' is unknown; did you mean -script:run.sct?"}},
        {{"-Foo"}, {"The switch '-Foo' is unknown"}},
        {{"-NoFrom"}, {"The switch '-NoFrom' is unknown; did you mean -NoForm?"}},
        // An empty argument is skipped: what follows it is still read.
        {{"-NoAuto", "", "-Foo"}, {"The switch '-Foo' is unknown"}},
        {{"-NoForm", "-VKC:" + missing}, {"The configuration file '" + missing + "' given by -VKC does not exist"}},
        {{"-NoForm", "-VKC:" + vkc},
         {"The configuration file '" + vkc + "' opens in the project tree window, which a run without window (-NoForm) does not have"}},
        {{missing}, {"The configuration file '" + missing + "' does not exist"}},
        {{"develop", vkc}, {"is opened only as the only argument besides the switches; give it as -VKC:" + vkc}},
        {{"-NoAuto", "stray"}, {"The argument 'stray' is neither a switch (-Name or -Name:value) nor a configuration file (.vkc) nor DEVELOP"}},
        {{"-NoAuto", "DEVELOP", "x"}, {"The argument 'x' is neither a switch"}},
        {{"-Foo", "-Bar"}, {"'-Foo' is unknown", "'-Bar' is unknown"}},
        // Without a window a port mapping that maps nothing ends the start:
        // the port would go to whatever device is first, or to none.
        {{"-NoForm", "-COMPORTS:COM1="},
         {"The switch -COMPORTS gives COM1 no device file ('COM1='); give COM1=PATH with the device, or leave COM1 "
          "out"}},
        {{"-COMPORTS:COM1:/dev/null", "-NoForm"},
         {"The switch -COMPORTS holds 'COM1:/dev/null', which is not COMn=PATH with n from 1 to 256 (e.g. "
          "-COMPORTS:COM1=/dev/ttyUSB0); did you mean 'COM1=/dev/null'?"}},
        {{"-noform:yes", "-COMPORTS:FOO"}, {"The switch -COMPORTS holds 'FOO', which is not COMn=PATH"}},
        {{"-NoForm", "-COMPORTS:COM2=/dev/pts/3,COM1= ,COM0=/x"}, {"gives COM1 no device file", "holds 'COM0=/x'"}},
        {{"-NoForm", "-COMPORTS:COM2=/dev/pts/3,COM1:/dev/null"}, {"holds 'COM1:/dev/null'"}},
        {{"-NoForm", "-COMPORTS:COM1=/dev/pts/3,COM1="}, {"gives COM1 no device file"}},
        {{"-NoForm", "-COMPORTS:COM1 /dev/pts/3"}, {"holds 'COM1 /dev/pts/3'"}},
        // One reading of the mapping in every form: a mapping left empty
        // or made of separators maps nothing; a COM name after a ',' is an
        // entry of its own (its '=' forgotten), never a part of the path
        // before; a path that cannot be a device's is named.
        {{"-COMPORTS:", "-NoForm"},
         {"The switch -COMPORTS is given without a value (-COMPORTS:COMn=PATH,...); it maps no port; give COMn=PATH "
          "with the device (e.g. -COMPORTS:COM1=/dev/ttyUSB0), or leave the switch out"}},
        {{"-NoForm", "-COMPORTS"}, {"The switch -COMPORTS is given without a value"}},
        {{"-NoForm", "-COMPORTS:,;"}, {"The switch -COMPORTS is given with no entry (',;'); it maps no port"}},
        {{"-NoForm", "-COMPORTS:COM1=/dev/pts/3,COM2"},
         {"The switch -COMPORTS holds 'COM2', which is not COMn=PATH with n from 1 to 256 (e.g. "
          "-COMPORTS:COM1=/dev/ttyUSB0); give COM2=PATH with the device, or leave COM2 out"}},
        {{"-NoForm", "-COMPORTS:COM1=/dev/pts/3, com2 ,COM3=/dev/pts/4"}, {"holds 'com2', which is not COMn=PATH"}},
        {{"-NoForm", "-COMPORTS:COM1=ttyUSB0"},
         {"The switch -COMPORTS gives COM1 'ttyUSB0', which cannot be a device file: a device path begins with '/' "
          "(e.g. /dev/ttyUSB0); give COM1=PATH with the device's whole path, or leave COM1 out"}},
        {{"-NoForm", "-COMPORTS:COM1=/dev/pts/3 COM2=/dev/pts/4"},
         {"The switch -COMPORTS gives COM1 '/dev/pts/3 COM2=/dev/pts/4', which cannot be a device file: it holds "
          "another entry ('COM2=/dev/pts/4') after a blank: entries are separated by ','"}},
        {{"-NoForm", "-COMPORTS:COM1=/dev/null extra"},
         {"The switch -COMPORTS gives COM1 '/dev/null extra', which cannot be a device file: it goes on after a "
          "blank ('extra') and no file has the whole name ('/dev/null' alone is one); give COM1=PATH with the "
          "device's whole path, or leave COM1 out"}},
    };
    for (const TCase& c : cases) {
        std::string line;
        for (const std::string& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        const std::vector<MyAnsiString> said = SwitchMistakes(c.Args);
        ASSERT_EQ(said.size(), c.Said.size()) << Joined(said);
        for (std::size_t i = 0; i < said.size(); ++i)
            EXPECT_NE(said[i].find(c.Said[i]), std::string::npos) << c.Said[i] << "\n"
                                                                  << Joined(said);
    }
}

TEST(StartSwitches, ACommandLineTheProgramTakesHasNone) {
    const test::TTempFolder folder("startswitches-good");
    const std::string vkc = (folder.Path() / "Axis.VKC").string();
    std::ofstream(vkc) << "x";
    const std::vector<std::vector<std::string>> good = {
        {},
        {"-NoForm", "-NoAuto", "-script:run.sct", "-Debug"},
        {"-noform", "-noauto", "-SCRIPT:run.sct"},
        {"DEVELOP", "-NoAuto", "-Debug"},
        {"-COMPORTS:COM1=/dev/pts/3,COM2=/dev/serial/by-id/a,b", "-NoLogin"},
        {"-COMPORTS:COM7=/dev/pts/4;COM8=/dev/pts/5", "-NoAuto"},
        {"-INIFile:VelCmdr.ini", "-QP2BAUD:57600"},
        {vkc},
        {"-VKC:" + vkc, "-NoAuto"},
        {"", "-NoForm", "-NoAuto", "", "-script:run.sct", ""},
        // Given again: told while the command line is read, the first kept.
        {"-script:a.sct", "-Script:b.sct"},
        {"-NoForm", "-NoForm:yes", "-QP2BAUD:9600", "-QP2BAUD:fast"},
        // Values the program does not use are told, not refused.
        {"-NoForm:yes", "-QP2BAUD:0"},
        {"-COMPORTS:COM1=,COM2:/dev/null,FOO"},
        // DEVELOP given again: the first counts.
        {"DEVELOP", "DEVELOP"},
        {"-NoForm", "DEVELOP", "develop"},
    };
    for (const std::vector<std::string>& args : good) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        EXPECT_EQ(Joined(SwitchMistakes(args)), "") << line;
    }
}

// Every "-Name:value" of a known switch is kept; a value the program does
// not use is told with what the program does instead, and is no mistake.
TEST(StartSwitches, AValueTheProgramDoesNotUseIsToldAndKept) {
    struct TCase {
        std::vector<std::string> Args;
        std::vector<std::string> Told; // one note each, in this order
    };
    const TCase cases[] = {
        {{"-NoForm:yes"}, {"The switch -NoForm takes no value; ':yes' is left unused and -NoForm counts as given"}},
        {{"-noauto:"}, {"The switch -NoAuto takes no value; ':' is left unused and -NoAuto counts as given"}},
        // With a window a port mapping that maps nothing leaves the port it
        // is meant for without a device; the start goes on.
        {{"-COMPORTS:FOO"},
         {"The switch -COMPORTS holds 'FOO', which is not COMn=PATH with n from 1 to 256 (e.g. "
          "-COMPORTS:COM1=/dev/ttyUSB0); it maps no port"}},
        {{"-COMPORTS:COM0=/x"}, {"holds 'COM0=/x', which is not COMn=PATH"}},
        {{"-COMPORTS:COM1=/a,COM257=/b"}, {"holds 'COM257=/b'"}},
        {{"-COMPORTS:COM1="},
         {"The switch -COMPORTS gives COM1 no device file ('COM1='): COM1 has no device in this run (a login on it "
          "fails); give COM1=PATH with the device, or leave COM1 out"}},
        {{"-COMPORTS:COM1:/dev/null"},
         {"The switch -COMPORTS holds 'COM1:/dev/null', which is not COMn=PATH with n from 1 to 256 (e.g. "
          "-COMPORTS:COM1=/dev/ttyUSB0): COM1 has no device in this run (a login on it fails); did you mean "
          "'COM1=/dev/null'?"}},
        {{"-COMPORTS:COM2=/dev/pts/3,COM1= "}, {"gives COM1 no device file"}},
        {{"-QP2BAUD:0"},
         {"The switch -QP2BAUD holds '0', which is no baud rate (a whole number above 0, e.g. -QP2BAUD:57600); the "
          "baud rate stays as it would be without it"}},
        {{"-QP2BAUD:-9600"}, {"-QP2BAUD holds '-9600', which is no baud rate"}},
        {{"-QP2BAUD:fast"}, {"-QP2BAUD holds 'fast', which is no baud rate"}},
        {{"-QP2BAUD:3000000000"}, {"-QP2BAUD holds '3000000000', which is no baud rate"}},
        {{"-Debug:1", "-QP2BAUD:0"}, {"-Debug takes no value", "-QP2BAUD holds '0'"}},
        {{"-QP2BAUD:57600", "-COMPORTS:COM1=/dev/pts/3", "-NoForm"}, {}},
        // DEVELOP counts only as the first argument.
        {{"-NoAuto", "DEVELOP"},
         {"The argument 'DEVELOP' starts for development only as the first argument; given after '-NoAuto' it is left "
          "unused and the program starts as usual (give DEVELOP first)"}},
        {{"", "-NoForm", "develop", "-NoAuto"}, {"The argument 'develop' starts for development only as the first argument; given after '-NoForm'"}},
        {{"develop", "-NoAuto"}, {}},
        // DEVELOP given again: told once, as what the start does.
        {{"DEVELOP", "-NoAuto", "develop"},
         {"The argument 'develop' is given again after the first argument; only the first one counts: it is left "
          "unused and the program starts for development"}},
        {{"DEVELOP", "DEVELOP", "DEVELOP"}, {"given again after the first argument (2 times); only the first one counts"}},
        {{"-NoForm", "DEVELOP", "DEVELOP"},
         {"The argument 'DEVELOP' starts for development only as the first argument; given after '-NoForm' (2 times) "
          "it is left unused and the program starts as usual (give DEVELOP first)"}},
        // The serial ports' switches left empty change nothing (with a
        // window: without one an empty mapping is a mistake).
        {{"-COMPORTS:"}, {"The switch -COMPORTS is given without a value (-COMPORTS:COMn=PATH,...); it maps no port"}},
        {{"-COMPORTS:,"}, {"The switch -COMPORTS is given with no entry (','); it maps no port"}},
        {{"-COMPORTS:COM1=/dev/pts/3,COM2"},
         {"The switch -COMPORTS holds 'COM2', which is not COMn=PATH with n from 1 to 256 (e.g. "
          "-COMPORTS:COM1=/dev/ttyUSB0): COM2 has no device in this run (a login on it fails)"}},
        {{"-COMPORTS:COM3=dev/ttyUSB0"},
         {"The switch -COMPORTS gives COM3 'dev/ttyUSB0', which cannot be a device file: a device path begins with "
          "'/' (e.g. /dev/ttyUSB0): COM3 has no device in this run (a login on it fails)"}},
        {{"-qp2baud", "-NoAuto"},
         {"The switch -QP2BAUD is given without a value (-QP2BAUD:BAUD); the baud rate stays as it would be without it"}},
        {{"-QP2BAUD:"}, {"-QP2BAUD is given without a value"}},
        // A port mapped more than once: the last entry maps it.
        {{"-COMPORTS:COM1=/a,COM1=/b"},
         {"The switch -COMPORTS names COM1 2 times ('COM1=/a', 'COM1=/b'): the last one counts, COM1 is '/b'"}},
        {{"-COMPORTS:COM2=/x;com1=/a;COM2=/y,COM1="},
         {"gives COM1 no device file", "names COM2 2 times ('COM2=/x', 'COM2=/y'): the last one counts, COM2 is '/y'",
          "names COM1 2 times ('com1=/a', 'COM1='): the last one counts, COM1 has no device"}},
    };
    for (const TCase& c : cases) {
        std::string line;
        for (const std::string& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        const TSwitchCheck check = CheckSwitches(c.Args);
        EXPECT_EQ(Joined(check.Mistakes), "");
        ASSERT_EQ(check.Notes.size(), c.Told.size()) << Joined(check.Notes);
        for (std::size_t i = 0; i < check.Notes.size(); ++i)
            EXPECT_NE(check.Notes[i].find(c.Told[i]), std::string::npos) << c.Told[i] << "\n"
                                                                         << Joined(check.Notes);
    }
    // A mistake and a note on one command line: each where it belongs.
    const TSwitchCheck both = CheckSwitches({"-QP2BAUD:0", "-Foo"});
    EXPECT_EQ(both.Mistakes.size(), 1u);
    EXPECT_EQ(both.Notes.size(), 1u);
}

TEST(StartSwitches, BaudRatesAreWholeNumbersAboveZero) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"57600", 57600u},
        {"1", 1u},
        {"2147483647", 2147483647u},
        {"2147483648", std::nullopt},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {"-9600", std::nullopt},
        {"+9600", std::nullopt},
        {"", std::nullopt},
        {"96 00", std::nullopt},
        {"99999999999", std::nullopt},
        {"123456789012345678901234567890", std::nullopt},
        {"fast", std::nullopt},
    };
    for (const auto& [text, rate] : cases)
        EXPECT_EQ(ParseBaudRate(text), rate) << text;
}

// Qt's own options, with the values Qt takes for them, are handed to Qt;
// the program reads the rest, and empty arguments are in neither.
TEST(StartSwitches, QtsOwnOptionsAreQts) {
    struct TCase {
        std::vector<std::string> Args;
        std::vector<std::string> Program;
        std::vector<std::string> Qt;
        bool ChoosesDisplay;
    };
    const TCase cases[] = {
        {{"-NoForm", "-platform", "offscreen", "-script:a.sct"}, {"-NoForm", "-script:a.sct"}, {"-platform", "offscreen"}, true},
        {{"-style", "fusion", "DEVELOP", "-style=windows", "--reverse"}, {"DEVELOP"}, {"-style", "fusion", "-style=windows", "--reverse"}, false},
        {{"-display", ":1", "-geometry", "800x600", "-NoAuto"}, {"-NoAuto"}, {"-display", ":1", "-geometry", "800x600"}, true},
        {{"--platform", "xcb", "-qmljsdebugger=port:1234", "-stylesheet", "a.qss"}, {}, {"--platform", "xcb", "-qmljsdebugger=port:1234", "-stylesheet", "a.qss"}, true},
        // Qt takes the next argument as the value, whatever it is.
        {{"-style", "-NoForm"}, {}, {"-style", "-NoForm"}, false},
        {{"", "-NoForm", "", "-platform", "offscreen", ""}, {"-NoForm"}, {"-platform", "offscreen"}, true},
        // Qt's names are as Qt writes them; another letter case is the program's.
        {{"-Platform", "-Style:x"}, {"-Platform", "-Style:x"}, {}, false},
    };
    for (const TCase& c : cases) {
        std::string line;
        for (const std::string& a : c.Args)
            line += "'" + a + "' ";
        SCOPED_TRACE(line);
        const TCommandLine split = SplitQtOptions(c.Args);
        EXPECT_EQ(split.Program, c.Program);
        EXPECT_EQ(split.Qt, c.Qt);
        EXPECT_EQ(QtOptionsChooseDisplay(split.Qt), c.ChoosesDisplay);
    }
}

// An option of Qt's that needs a value is a mistake when nothing follows
// it; one that takes a switch of the program as its value is told.
TEST(StartSwitches, QtOptionsWithoutTheirValueOrTakingASwitchAreTold) {
    struct TCase {
        std::vector<std::string> Args;
        std::string Mistake;
        std::string Note;
        std::string DisplayOptions;
    };
    const TCase cases[] = {
        {{"-NoForm", "-platform"}, "Qt's option -platform needs a value after it (e.g. -platform offscreen)", "", "-platform"},
        {{"-display"}, "Qt's option -display needs a value after it (e.g. -display :0)", "", "-display"},
        {{"-NoAuto", "--style"}, "Qt's option --style needs a value after it (e.g. --style VALUE)", "", ""},
        {{"-style", "-NoForm", "-NoAuto"}, "", "Qt takes '-NoForm' as the value of its option -style; the program does not read it as a switch", ""},
        {{"-NoForm", "-platform", "nosuch", "-display", ":99"}, "", "", "-platform nosuch -display :99"},
        {{"-style", "fusion", "-platform", "offscreen"}, "", "", "-platform offscreen"},
    };
    for (const TCase& c : cases) {
        std::string line;
        for (const std::string& a : c.Args)
            line += "'" + a + "' ";
        SCOPED_TRACE(line);
        const TCommandLine split = SplitQtOptions(c.Args);
        EXPECT_EQ(Joined(split.QtMistakes), c.Mistake.empty() ? "" : c.Mistake + "\n");
        EXPECT_EQ(Joined(split.QtNotes), c.Note.empty() ? "" : c.Note + "\n");
        EXPECT_EQ(QtDisplayOptionsText(split.Qt), c.DisplayOptions);
    }
}

} // namespace
} // namespace vo
