// The test support's UDP relay between two sockets on loopback: it passes
// datagrams both ways, copies one N ms later on its clock or after the next
// k, holds one back until after the next, and holds nothing else back.
#include "tests/support/UdpRelay.h"

#include "platform/Exception.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vo::test {
namespace {

struct RelayRig {
    std::shared_ptr<SimManualClock> Clock = std::make_shared<SimManualClock>();
    TUdpSocket Drive, Program;
    std::unique_ptr<TUdpRelay> Relay;
    uint32_t Loopback = 0;
    RelayRig() {
        UdpParseAddress("127.0.0.1", Loopback);
        Drive.Open(Loopback, 0);
        Program.Open(Loopback, 0);
        Relay = std::make_unique<TUdpRelay>("127.0.0.1", "127.0.0.1", Drive.LocalPort(), Clock);
    }
    // A request through the relay to the drive, taken there.
    void Ask(const std::string& Data) {
        Program.SendTo(Loopback, Relay->Port(), Data);
        MyAnsiString got;
        uint32_t a = 0;
        uint16_t p = 0;
        ASSERT_TRUE(Eventually([&] { return Drive.ReceiveFrom(got, a, p); }));
        EXPECT_EQ(got, Data);
        DriveSide = p;
    }
    void Answer(const std::string& Data) { Drive.SendTo(Loopback, DriveSide, Data); }
    // What reached the program once the relay has taken Count answers in
    // and nothing is due.
    std::vector<std::string> Arrived(size_t Answers) {
        EXPECT_TRUE(Eventually([&] {
            return Relay->Received(TRelayWay::FromDrive) >= Answers && Relay->Idle(Clock->NowMs());
        }));
        std::vector<std::string> out;
        MyAnsiString got;
        uint32_t a = 0;
        uint16_t p = 0;
        // Sent means in the socket: the datagrams are there to take.
        const size_t sent = Relay->Sent(TRelayWay::FromDrive);
        EXPECT_TRUE(Eventually([&] {
            if (Program.ReceiveFrom(got, a, p)) {
                out.push_back(got);
                ++Taken;
            }
            return Taken >= sent;
        }));
        return out;
    }
    uint16_t DriveSide = 0;
    size_t Taken = 0;
};

TEST(UdpRelay, CopiesOnItsClockAndAfterLaterDatagramsWithoutHoldingOthers) {
    RelayRig r;
    r.Relay->Add("from=1 times=1 copy=5");
    r.Relay->Add("from=3 times=1 copy,after=2");
    r.Ask("q1");
    r.Answer("a1");
    EXPECT_EQ(r.Arrived(1), std::vector<std::string>{"a1"});
    r.Answer("a2"); // not held behind the copy
    EXPECT_EQ(r.Arrived(2), std::vector<std::string>{"a2"});
    r.Clock->Advance(5);
    EXPECT_EQ(r.Arrived(2), std::vector<std::string>{"a1"});
    // A copy after the next two.
    r.Answer("a3");
    EXPECT_EQ(r.Arrived(3), std::vector<std::string>{"a3"});
    r.Answer("a4");
    EXPECT_EQ(r.Arrived(4), std::vector<std::string>{"a4"});
    r.Answer("a5");
    EXPECT_EQ(r.Arrived(5), (std::vector<std::string>{"a5", "a3"}));
    EXPECT_EQ(r.Relay->Copies(), 2u);
    EXPECT_EQ(r.Relay->Received(TRelayWay::ToDrive), 1u);
}

TEST(UdpRelay, HoldsOneBackUntilAfterTheNext) {
    RelayRig r;
    r.Relay->Add("from=2 hold,after=1");
    r.Ask("q1");
    r.Answer("a1");
    EXPECT_EQ(r.Arrived(1), std::vector<std::string>{"a1"});
    r.Answer("a2");
    EXPECT_TRUE(r.Arrived(2).empty());
    r.Answer("a3");
    EXPECT_EQ(r.Arrived(3), (std::vector<std::string>{"a3", "a2"}));
    EXPECT_EQ(r.Relay->Copies(), 0u);
}

// Right before a later datagram: a copy of an answer, or the answer itself,
// lands inside a later request's wait, ahead of that request's answer.
TEST(UdpRelay, PutsOneRightBeforeALaterDatagram) {
    RelayRig r;
    r.Relay->Add("from=1 copy,before=2");
    r.Relay->Add("from=4 hold,before=1");
    r.Ask("q1");
    r.Answer("a1");
    EXPECT_EQ(r.Arrived(1), std::vector<std::string>{"a1"});
    r.Answer("a2");
    EXPECT_EQ(r.Arrived(2), std::vector<std::string>{"a2"});
    r.Answer("a3");
    EXPECT_EQ(r.Arrived(3), (std::vector<std::string>{"a1", "a3"}));
    r.Answer("a4");
    EXPECT_TRUE(r.Arrived(4).empty());
    r.Answer("a5");
    EXPECT_EQ(r.Arrived(5), (std::vector<std::string>{"a4", "a5"}));
    EXPECT_EQ(r.Relay->Copies(), 1u);
}

TEST(UdpRelay, RulesInTheirTextForm) {
    const TRelayRule r = TRelayRule::Parse("way=todrive from=3 times=0 hold=20,after=2");
    EXPECT_EQ(r.Way, TRelayWay::ToDrive);
    EXPECT_EQ(r.From, 3u);
    EXPECT_EQ(r.Times, 0u);
    EXPECT_FALSE(r.Copy);
    EXPECT_EQ(r.DelayMs, 20);
    EXPECT_EQ(r.After, 2u);
    const TRelayRule ahead = TRelayRule::Parse("copy,before=1");
    EXPECT_TRUE(ahead.Before);
    EXPECT_EQ(ahead.After, 1u);
    for (const char* bad : {"", "copy hold", "copy,after=0", "from=0 copy", "copy=x", "way=up copy", "drop",
                            "copy,before=0", "hold=5,before=1", "copy,after=1,before=2"})
        EXPECT_THROW(TRelayRule::Parse(bad), Exception) << bad;
    EXPECT_THROW(TUdpRelay("10.0.0.1", "127.0.0.1", 1), Exception);
}

} // namespace
} // namespace vo::test
