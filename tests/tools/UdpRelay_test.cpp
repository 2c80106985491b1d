// The test support's UDP relay between two sockets on loopback: it passes
// datagrams both ways, copies one N ms later on its clock or after the next
// k, holds one back until after the next, puts a copy a given time ahead of
// a later answer, copies a request of one command toward the drive, and
// holds nothing else back.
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

// The drive's answer time played by the relay (every answer held 5 ms): a
// copy 2 ms ahead of the next answer lands inside that request's wait, with
// time between it and the answer; one further ahead than the answer's time
// goes when that answer came, still ahead of it.
TEST(UdpRelay, PutsACopyAGivenTimeAheadOfALaterAnswer) {
    RelayRig r;
    r.Relay->Add("hold=5 times=0");
    r.Relay->Add("from=1 times=1 copy=2,before=1");
    r.Relay->Add("from=3 times=1 copy=9,before=1");
    r.Ask("q1");
    r.Answer("a1");
    EXPECT_TRUE(r.Arrived(1).empty());
    r.Clock->Advance(5);
    EXPECT_EQ(r.Arrived(1), std::vector<std::string>{"a1"});
    r.Answer("a2"); // due at 10; a1's copy at 8
    EXPECT_TRUE(r.Arrived(2).empty());
    r.Clock->Advance(3);
    EXPECT_EQ(r.Arrived(2), std::vector<std::string>{"a1"});
    r.Clock->Advance(1);
    EXPECT_TRUE(r.Arrived(2).empty());
    r.Clock->Advance(1);
    EXPECT_EQ(r.Arrived(2), std::vector<std::string>{"a2"});
    r.Answer("a3");
    EXPECT_TRUE(r.Arrived(3).empty()); // taken in, held
    r.Clock->Advance(5);
    EXPECT_EQ(r.Arrived(3), std::vector<std::string>{"a3"});
    r.Answer("a4"); // a3's copy 9 ms ahead: when a4 came
    EXPECT_EQ(r.Arrived(4), std::vector<std::string>{"a3"});
    r.Clock->Advance(5);
    EXPECT_EQ(r.Arrived(4), std::vector<std::string>{"a4"});
    EXPECT_EQ(r.Relay->Copies(), 2u);
}

// A request copied toward the drive, chosen by its command byte: it reaches
// the drive again right after the next request; requests of other commands
// are neither counted nor copied.
TEST(UdpRelay, CopiesARequestOfOneCommandTowardTheDrive) {
    RelayRig r;
    r.Relay->Add("way=todrive cmd=11 from=2 times=1 copy,after=1");
    r.Ask("\x11"
          "a"); // the first write: not copied
    r.Ask("\x10"
          "b"); // a read: not counted
    r.Ask("\x11"
          "c"); // the second write
    EXPECT_EQ(r.Relay->Copies(), 0u);
    r.Ask("\x10"
          "d");
    MyAnsiString got;
    uint32_t a = 0;
    uint16_t p = 0;
    ASSERT_TRUE(Eventually([&] { return r.Drive.ReceiveFrom(got, a, p); }));
    EXPECT_EQ(got, "\x11"
                   "c");
    EXPECT_EQ(r.Relay->Copies(), 1u);
    EXPECT_EQ(r.Relay->Received(TRelayWay::ToDrive), 4u);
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
    const TRelayRule timed = TRelayRule::Parse("way=todrive cmd=1F copy=2,before=1");
    EXPECT_TRUE(timed.Before);
    EXPECT_EQ(timed.DelayMs, 2);
    EXPECT_EQ(timed.Command, std::optional<uint8_t>(0x1F));
    for (const char* bad : {"", "copy hold", "copy,after=0", "from=0 copy", "copy=x", "way=up copy", "drop",
                            "copy,before=0", "copy,after=1,before=2", "cmd= copy", "cmd=1G copy", "cmd=123 copy"})
        EXPECT_THROW(TRelayRule::Parse(bad), Exception) << bad;
    EXPECT_THROW(TUdpRelay("10.0.0.1", "127.0.0.1", 1), Exception);
}

} // namespace
} // namespace vo::test
