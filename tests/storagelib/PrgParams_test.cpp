// The command line as switches by name and plain arguments in order.
#include "storagelib/PrgParams.h"

#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

// Each test hands ReadProgramParameters a list of arguments and then looks at what it left in two
// process-wide results, ProgParamArray and ProgParamDict. Plain and Switches flatten those into
// string vectors, so one comparison checks content, count and order together. The next read
// replaces both results, so a test has to do its own read before it compares anything.
std::vector<std::string> Plain() {
    std::vector<std::string> out;
    for (int i = 0; i < ProgParamArray()->GetCount(); ++i) out.push_back(ProgParamArray()->GetStrAtIndex(i));
    return out;
}

// Joins name and value with "=", so a switch without a value shows as "NoLogin=" and a lone "-",
// which has an empty name as well, as "=".
std::vector<std::string> Switches() {
    std::vector<std::string> out;
    TSLDictionary* d = ProgParamDict();
    for (int i = 0; i < d->GetCount(); ++i) out.push_back(d->GetNameAtIndex(i) + "=" + d->GetStrAtIndex(i));
    return out;
}

TEST(ProgramParameters, SwitchesValuesAndPlainArguments) {
    test::TScriptedPromptScope prompt;
    // Only the first colon parts name from value: "-script:C:\\a:b.sct" gives script and
    // C:\\a:b.sct. Without a leading dash a colon parts nothing, so the path stays whole.
    ReadProgramParameters({"DEVELOP", "-QP2BAUD:115200", "-NoLogin", "C:\\Work\\Axis.VKC",
                           "-script:C:\\a:b.sct", "-", "second"});
    EXPECT_EQ(Switches(), (std::vector<std::string>{"QP2BAUD=115200", "NoLogin=", "script=C:\\a:b.sct", "="}));
    EXPECT_EQ(Plain(), (std::vector<std::string>{"DEVELOP", "C:\\Work\\Axis.VKC", "second"}));
    EXPECT_TRUE(ProgParamDict()->NameExists("qp2baud"));
    EXPECT_EQ(ProgParamDict()->GetStrWithName("QP2BAUD"), "115200");
    // A switch without a value is stored with an empty string, so its presence has to be asked
    // with NameExists.
    EXPECT_TRUE(ProgParamDict()->NameExists("NOLOGIN"));
    EXPECT_EQ(ProgParamDict()->GetStrWithName("NoLogin"), "");
    EXPECT_EQ(prompt.Count(), 0u);
}

TEST(ProgramParameters, LoneConfigurationFileIsThePlainArgument) {
    ReadProgramParameters({"Axis.vkc"});
    EXPECT_EQ(ProgParamDict()->GetCount(), 0);
    EXPECT_EQ(Plain(), (std::vector<std::string>{"Axis.vkc"}));
}

TEST(ProgramParameters, DuplicateSwitchIsReportedAndTheFirstKept) {
    test::TScriptedPromptScope prompt;
    // Names collide regardless of letter case, so "-debug:2" meets the stored Debug. Reading goes
    // on after the report: "-NoAuto" still arrives.
    ReadProgramParameters({"-Debug:1", "x", "-debug:2", "-NoAuto"});
    EXPECT_EQ(Switches(), (std::vector<std::string>{"Debug=1", "NoAuto="}));
    EXPECT_EQ(Plain(), (std::vector<std::string>{"x"}));
    ASSERT_EQ(prompt.Count(), 1u);
    // The text quotes the repeated switch as it was typed the second time, without its value.
    EXPECT_EQ(prompt.Texts()[0], "Error: Command Line Parameter Duplication of '-debug'");
}

// An empty argument, as a shell variable left empty gives, is skipped: what
// follows it is read, and it is no plain argument of its own.
TEST(ProgramParameters, EmptyArgumentIsSkippedAndEachCallStartsAfresh) {
    ReadProgramParameters({"", "-NoForm", "a", "", "-Debug", ""});
    EXPECT_EQ(Switches(), (std::vector<std::string>{"NoForm=", "Debug="}));
    EXPECT_EQ(Plain(), (std::vector<std::string>{"a"}));
    TSLArray* before = ProgParamArray();
    // Reading an empty list leaves an array and a dictionary with no entries, not null pointers.
    ReadProgramParameters({});
    EXPECT_NE(ProgParamArray(), nullptr);
    EXPECT_EQ(ProgParamArray()->GetCount(), 0);
    EXPECT_EQ(ProgParamDict()->GetCount(), 0);
    (void)before;
    // main's arguments: the program itself is no argument; UTF-8 becomes code page 1252
    const char* argv[] = {"/opt/velkor/velkor", ("-INIFile:M\xC3\xBC"
                                                 "ller.ini"),
                          "\xE2\x82\xAC"};
    // The count of 3 includes the program path, so two arguments remain. C3 BC becomes the single
    // byte FC, and E2 82 AC the single byte 80.
    ReadProgramParameters(3, argv);
    EXPECT_EQ(ProgParamDict()->GetStrWithName("INIFile"), "M\xFCller.ini");
    EXPECT_EQ(Plain(), (std::vector<std::string>{"\x80"}));
}

} // namespace
} // namespace vo
