// The simulator's fault plan: which requests a rule fires on, and how it
// reshapes the drive's answer.
#include "tools/drivesim/SimFaults.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// Sends requests through a SimFaultPlan and compares what comes out in place of the drive's
// answer. Arrive counts a request against the rules and returns those that fire, with the decision
// whether the drive carries it out; Shape then turns the answer, or its absence, into emissions
// with a time, a frame and a kind. ShapeWith runs both steps on a new plan, and ExpectEmissions
// compares the result with Expected entries, whose frames are hex text. Other tests keep one plan
// over many requests to check the counting, or check the text that Parse reads and Describe
// writes.
struct Expected {
    int64_t offset;
    const char* frame;
    SimEmissionKind kind = SimEmissionKind::Answer;
};

// Runs a single request over rs232 through a plan of its own, so the rules' counters start afresh
// with each call. The delay is the drive's processing time; executed, if given, receives the
// plan's decision.
std::vector<SimEmission> ShapeWith(const std::vector<std::string>& rules, std::optional<SimBytes> answer,
                                   int64_t delay = 0, uint8_t cmd = 0x10, bool* executed = nullptr) {
    SimFaultPlan plan;
    for (const auto& r : rules) plan.Add(r);
    auto match = plan.Arrive(cmd, "rs232");
    if (executed) *executed = match.outcome.execute;
    // A request that is not carried out has no answer. Shape can still build a refusal from cmd
    // and the rule's status.
    if (!match.outcome.execute) answer.reset();
    return SimFaultPlan::Shape(match, cmd, answer, delay);
}

void ExpectEmissions(const std::vector<SimEmission>& got, const std::vector<Expected>& want) {
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next case. It
    // also keeps the loop from indexing past the end of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].offsetMs, want[i].offset) << "emission " << i;
        // Converting both sides to hex makes the spacing of the expected text irrelevant and a
        // failure readable.
        EXPECT_EQ(SimToHex(got[i].frame), SimToHex(SimHex(want[i].frame))) << "emission " << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << "emission " << i;
    }
}

// The echoed command, status 00 and two data bytes. An echo rule replaces the first byte, a status
// rule the second.
const SimBytes kAnswer = SimHex("10 00 34 12");

TEST(SimFaults, EachRuleShapesTheAnswer) {
    using K = SimEmissionKind;
    // Rules given together add up: with delay=2500 and waitlonger=2,every=500 the notice leaves at
    // 2500 and the answer at 2500 + 500 = 3000. With every=3000,repeat=2 the notices leave at 0
    // and 3000, the answer at 6000. A status rule cuts the data off unless it says keepdata, and a
    // drop does not hold back an unsolicited frame.
    struct Case {
        std::vector<std::string> rules;
        std::vector<Expected> want;
    } cases[] = {
        {{}, {{0, "10 00 34 12"}}},
        {{"drop"}, {}},
        {{"delay=2500"}, {{2500, "10 00 34 12"}}},
        {{"waitlonger=5,every=1000"}, {{0, "10 01 05", K::WaitLonger}, {1000, "10 00 34 12"}}},
        {{"waitlonger,every=3000,repeat=2"},
         {{0, "10 01", K::WaitLonger}, {3000, "10 01", K::WaitLonger}, {6000, "10 00 34 12"}}},
        {{"duplicate=50"}, {{0, "10 00 34 12"}, {50, "10 00 34 12"}}},
        {{"duplicate,repeat=2"}, {{0, "10 00 34 12"}, {0, "10 00 34 12"}, {0, "10 00 34 12"}}},
        {{"unsolicited=7F0102,after=10"}, {{0, "10 00 34 12"}, {10, "7F 01 02", K::Unsolicited}}},
        {{"unsolicited=7F0102,before"}, {{0, "7F 01 02", K::Unsolicited}, {0, "10 00 34 12"}}},
        {{"truncate=1"}, {{0, "10"}}},
        {{"truncate=3"}, {{0, "10 00 34"}}},
        {{"echo=11"}, {{0, "11 00 34 12"}}},
        {{"status=B3"}, {{0, "10 B3"}}},
        {{"status=EC exec"}, {{0, "10 EC"}}},
        {{"status=A4,keepdata exec"}, {{0, "10 A4 34 12"}}},
        {{"status=C0", "delay=100"}, {{100, "10 C0"}}},
        {{"noexec drop"}, {}},
        {{"noexec delay=5"}, {}}, // nothing was carried out, so nothing to delay
        {{"waitlonger=2,every=500", "delay=2500"},
         {{2500, "10 01 02", K::WaitLonger}, {3000, "10 00 34 12"}}},
        {{"drop", "unsolicited=AA"}, {{0, "AA", K::Unsolicited}}},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& r : c.rules) name += r + "; ";
        SCOPED_TRACE(name);
        ExpectEmissions(ShapeWith(c.rules, kAnswer), c.want);
    }
}

TEST(SimFaults, WireFaultsMarkTheAnswerOnly) {
    auto e = ShapeWith({"badsum", "garbage=00FF", "emptyframe", "bytewise=3", "unsolicited=AA"}, kAnswer);
    // The answer and the unsolicited frame. The wire marks belong to the first alone, which the
    // last two checks confirm on the second.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].wire.corruptChecksum);
    EXPECT_EQ(e[0].wire.garbageBefore, SimHex("00 FF"));
    EXPECT_TRUE(e[0].wire.zeroLengthHeaderBefore);
    EXPECT_TRUE(e[0].wire.byteByByte);
    EXPECT_EQ(e[0].wire.byteGapMs, 3);
    // The note names the wire rules in the order in which they were added.
    EXPECT_EQ(e[0].note, "badsum garbage emptyframe bytewise");
    EXPECT_FALSE(e[1].wire.corruptChecksum);
    EXPECT_FALSE(e[1].wire.byteByByte);
}

TEST(SimFaults, SilentDriveGivesRulesNothingToShape) {
    // Without an answer there is nothing to delay, copy, cut or relabel, so nothing is sent at
    // all.
    ExpectEmissions(ShapeWith({"delay=10", "duplicate", "truncate=1", "echo=FF"}, std::nullopt), {});
    // ... but a refusal still answers with its status.
    ExpectEmissions(ShapeWith({"status=B3"}, std::nullopt), {{0, "10 B3"}});
}

TEST(SimFaults, StatusRulesRefuseTheRequestOthersLetItRun) {
    // Starts as true, so the first check can pass only if the plan's decision has really been
    // written.
    bool executed = true;
    ShapeWith({"status=B3"}, kAnswer, 0, 0x10, &executed);
    EXPECT_FALSE(executed);
    ShapeWith({"status=B3 exec"}, kAnswer, 0, 0x10, &executed);
    EXPECT_TRUE(executed);
    // A drop loses only the answer: the drive has still carried out the request, unless noexec is
    // added.
    ShapeWith({"drop"}, kAnswer, 0, 0x10, &executed);
    EXPECT_TRUE(executed);
    ShapeWith({"drop noexec"}, kAnswer, 0, 0x10, &executed);
    EXPECT_FALSE(executed);
}

TEST(SimFaults, RulesFireOnTheirOccurrencesOfTheirCommand) {
    SimFaultPlan plan;
    // The count runs over requests with command 10 only: the rule fires on the second and third of
    // them and is used up at the fourth. The 11 and 03 in between do not move it.
    int second = plan.Add("cmd=10 from=2 times=2 drop");
    int always = plan.Add("cmd=30 times=0 delay=1");
    int onlyUdp = plan.Add("medium=udp drop");
    std::vector<std::pair<uint8_t, bool>> seq = {{0x10, false}, {0x11, false}, {0x10, true}, {0x03, false}, {0x10, true}, {0x10, false}};
    // All requests come over rs232, so the udp rule, which names no command, cannot fire here and
    // blur the result.
    for (size_t i = 0; i < seq.size(); ++i) {
        auto m = plan.Arrive(seq[i].first, "rs232");
        bool dropped = false;
        for (const auto& r : m.rules) dropped |= r.action == SimFault::Drop;
        EXPECT_EQ(dropped, seq[i].second) << "request " << i;
    }
    EXPECT_EQ(plan.Fired(second), 2u);
    for (int i = 0; i < 5; ++i) plan.Arrive(0x30, "rs232");
    // times=0 sets no limit: all five requests are hit.
    EXPECT_EQ(plan.Fired(always), 5u);
    EXPECT_EQ(plan.Fired(onlyUdp), 0u);
    plan.Arrive(0x10, "udp");
    EXPECT_EQ(plan.Fired(onlyUdp), 1u);
    // A block rule by address counts only the blocks at that address.
    int atBlock = plan.Add("cmd=31 addr=207C times=0 status=C2");
    // Builds a write request with a 4-byte address, low byte first. The braces make a string of
    // single characters, so zero bytes in the address are kept.
    auto write = [](uint32_t Address) {
        return std::string{'\x31', char(Address), char(Address >> 8), char(Address >> 16), char(Address >> 24), 'a', 'b'};
    };
    EXPECT_TRUE(plan.Arrive(0x31, "rs232", write(0x2000)).rules.empty());
    EXPECT_EQ(plan.Arrive(0x31, "rs232", write(0x207C)).rules.size(), 1u);
    EXPECT_TRUE(plan.Arrive(0x31, "rs232", write(0x20F8)).rules.empty());
    EXPECT_EQ(plan.Arrive(0x31, "rs232", write(0x207C)).rules.size(), 1u);
    EXPECT_TRUE(plan.Arrive(0x31, "rs232", std::string("\x31\x7C\x20", 3)).rules.empty()); // too short for an address
    EXPECT_EQ(plan.Fired(atBlock), 2u);
    // Rules are removed by the number Add returned; the two others stay in the plan.
    plan.Remove(atBlock);
    plan.Remove(second);
    EXPECT_EQ(plan.Size(), 2u);
    plan.Clear();
    EXPECT_EQ(plan.Size(), 0u);
}

TEST(SimFaults, TextForm) {
    // The command is hexadecimal with or without 0x, while from, times and the milliseconds are
    // decimal. The time given as every lands in delayMs.
    auto r = SimFaultRule::Parse("cmd=0x30 from=3 times=0 waitlonger=7,every=250,repeat=2");
    ASSERT_TRUE(r.command);
    EXPECT_EQ(*r.command, 0x30);
    EXPECT_EQ(r.from, 3u);
    EXPECT_EQ(r.times, 0u);
    EXPECT_EQ(r.action, SimFault::WaitLonger);
    EXPECT_EQ(r.waitSeconds, 7);
    EXPECT_EQ(r.delayMs, 250);
    EXPECT_EQ(r.repeat, 2u);
    // Describe writes its own uniform form: no 0x, two upper-case digits for a command, so cmd=1
    // comes back as cmd=01.
    EXPECT_EQ(r.Describe(), "cmd=30 from=3 times=0 waitlonger=7,every=250,repeat=2");
    EXPECT_EQ(SimFaultRule::Parse("cmd=1 status=b3,keepdata").Describe(), "cmd=01 status=B3,keepdata");
    EXPECT_EQ(SimFaultRule::Parse("cmd=31 addr=207c status=C2").Describe(), "cmd=31 addr=207C status=C2");
    EXPECT_EQ(SimFaultRule::Parse("unsolicited=05:FF").frame, SimHex("05 FF"));
    // -1 stands for no time given; the notice then has no third byte.
    EXPECT_EQ(SimFaultRule::Parse("waitlonger").waitSeconds, -1);

    // Among the refused texts are a condition without an action, two actions in one rule, numbers
    // too large for their field, and from=0, as occurrences count from 1.
    for (const char* bad : {"", "cmd=10", "drop delay=5", "cmd=1FF drop", "from=0 drop", "delay=abc",
                            "wobble", "unsolicited=", "garbage=XY", "waitlonger=300", "status", "addr=1FFFFFFFF drop"}) {
        EXPECT_THROW(SimFaultRule::Parse(bad), Exception) << bad;
    }
}

// The link's faults: their frames spend time on the link (later answers do
// not wait for it) or wait for later answers.
TEST(SimFaults, LinkFaultsMarkTheirTimeOnTheLink) {
    auto link = [](const std::vector<std::string>& rules, int64_t delay = 0) {
        std::vector<std::pair<int64_t, uint32_t>> out;
        for (const SimEmission& e : ShapeWith(rules, kAnswer, delay))
            out.emplace_back(e.linkMs, e.afterAnswers);
        return out;
    };
    using V = std::vector<std::pair<int64_t, uint32_t>>;
    EXPECT_EQ(link({"duplicate=50"}), (V{{0, 0}, {50, 0}}));
    // The copies leave 5 and 10 ms after the original, and each waits for 3 later answers. The
    // original itself stays at 0 and waits for none.
    EXPECT_EQ(link({"duplicate=5,repeat=2,after=3"}), (V{{0, 0}, {5, 3}, {10, 3}}));
    // The drive's own 4 ms do not count as link time; they show up only in the offset, 4 + 30 =
    // 34, checked further down.
    EXPECT_EQ(link({"linkdelay=30"}, 4), (V{{30, 0}}));
    EXPECT_EQ(link({"linkdelay,after=1"}), (V{{0, 1}}));
    EXPECT_EQ(link({"delay=30"}), (V{{0, 0}})); // the drive's own time
    ExpectEmissions(ShapeWith({"linkdelay=30"}, kAnswer, 4), {{34, "10 00 34 12"}});
    EXPECT_EQ(SimFaultRule::Parse("cmd=10 duplicate=5,after=2").Describe(), "cmd=10 duplicate=5,repeat=1,after=2");
    EXPECT_EQ(SimFaultRule::Parse("linkdelay,after=1").Describe(), "linkdelay=0,after=1");
    EXPECT_EQ(SimFaultRule::Parse("duplicate=60").Describe(), "duplicate=60,repeat=1");
    // before and after share the field afterAnswers, and the flag ahead tells them apart. One rule
    // may therefore not name both.
    const SimFaultRule ahead = SimFaultRule::Parse("cmd=10 duplicate=5,before=2");
    EXPECT_EQ(ahead.afterAnswers, 2u);
    EXPECT_TRUE(ahead.ahead);
    EXPECT_EQ(ahead.Describe(), "cmd=10 duplicate=5,repeat=1,before=2");
    EXPECT_EQ(SimFaultRule::Parse("linkdelay,before=1").Describe(), "linkdelay=0,before=1");
    // Only the copy is marked: the original has afterAnswers 0 and must not be ahead.
    for (const SimEmission& e : ShapeWith({"duplicate,before=1"}, kAnswer, 0))
        EXPECT_EQ(e.ahead, e.afterAnswers == 1);
    // A linkdelay needs a time or a count of answers, otherwise it would change nothing. Counts of
    // 0 and negative times are refused.
    for (const char* bad : {"linkdelay", "duplicate,after=0", "linkdelay=-1", "duplicate=-5", "duplicate,before=0",
                            "duplicate,after=1,before=1"})
        EXPECT_THROW(SimFaultRule::Parse(bad), Exception) << bad;
}

TEST(SimFaults, SwapIdentityMakesAnotherDriveAnswerTheStatus) {
    const SimBytes status = SimHex("03 00 18 80 39 30 01 00 41 10");
    // Without bytes of its own the rule inverts the last six, 39 30 becoming C6 CF. The status
    // word 18 80 before them stays as it is.
    ExpectEmissions(ShapeWith({"swapid"}, status, 0, 0x03), {{0, "03 00 18 80 C6 CF FE FF BE EF"}});
    ExpectEmissions(ShapeWith({"swapid=010002000300"}, status, 0, 0x03), {{0, "03 00 18 80 01 00 02 00 03 00"}});
    ExpectEmissions(ShapeWith({"swapid"}, kAnswer), {{0, "10 00 34 12"}}); // no status answer: untouched
    EXPECT_EQ(SimFaultRule::Parse("cmd=03 from=5 times=0 swapid").Describe(), "cmd=03 from=5 times=0 swapid");
    // The replacement must be the full six bytes.
    EXPECT_THROW(SimFaultRule::Parse("swapid=0102"), Exception);
}

} // namespace
} // namespace vo
