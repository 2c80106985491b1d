// The server actors against the simulated drive: records, results, retries,
// "wait longer", serialisation per device, and every fault of the simulator's
// fault plan ending its record with that fault's result (FaultCase::Result)
// while the server goes on serving. The fixture owns the time (answer
// time-out 500 ms, wait-longer unit 500 ms, default extension 1500 ms, on
// clocks only the test moves): every time-out here is one the test provokes,
// every delayed answer comes when the test advances the drive's clock.
#include "comm/ServActr.h"

#include "tests/support/LostAnswerExpiry.h"
#include "tests/support/OvraServerFixture.h"
#include "tests/support/Patience.h"
#include "tests/support/ServerAnswerTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vo;
using namespace vo::test;
using namespace std::chrono_literals;

namespace {

const MyAnsiString Word100 = SimHex("10 00 34 12"); // answer to get word 0x100
const MyAnsiString Block101 = SimHex("30 00 78 56"); // answer to get block 0x101, 2 bytes

MyAnsiString GetBlockFrame(uint32_t Address, uint8_t Size) {
    return MyAnsiString("\x30", 1) + SimLE(Address, 4) + MyAnsiString(1, static_cast<char>(Size));
}

// The reply to a read of blocks 0x100 and 0x101 of 2 bytes each: both with
// the drive's bytes.
void ExpectBothBlocks(const TReply& R) {
    ASSERT_EQ(R.Records.size(), 2u);
    EXPECT_EQ(R.Records[0].Result, 0);
    EXPECT_EQ(SimToHex(R.Records[0].Frame), "30 00 34 12");
    EXPECT_EQ(R.Records[1].Result, 0);
    EXPECT_EQ(SimToHex(R.Records[1].Frame), "30 00 78 56");
}

} // namespace

TEST_F(OvraServerTest, PatternZeroEndsTheRecords) {
    TReply r = Gui->Request({{0, Handle, GetWordFrame(0x100)}, {2, Handle, GetWordFrame(0x100)}});
    ASSERT_TRUE(r.Received);
    EXPECT_TRUE(r.Records.empty());
    EXPECT_FALSE(r.Error);
    // An empty message gets an empty reply as well.
    Gui->Send(OvraServerIdent, 0x22, "");
    TMxMessagePtr m = Gui->WaitInfo(0x22);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetSize(), 0);
    EXPECT_EQ(SentToDrive(0x10), 0u);
}

TEST_F(OvraServerTest, UnknownHandleEndsOnlyItsRecord) {
    TReply r = Gui->Request({
        {7, 5, GetWordFrame(0x100)}, // nobody has handle 5
        {8, Handle, MyAnsiString(1, '\0')}, // command code 0: an ordinary code
        {9, Handle, GetWordFrame(0x100)},
    });
    ASSERT_EQ(r.Records.size(), 3u);
    EXPECT_EQ(r.Records[0].Pattern, 7);
    EXPECT_EQ(r.Records[0].Result, OvraResNoDevice);
    EXPECT_FALSE(r.Records[0].HasFrame);
    EXPECT_EQ(r.Records[1].Result, 0xC1); // the drive does not know command 0
    EXPECT_EQ(r.Records[2].Result, 0);
    EXPECT_EQ(r.Records[2].Frame, Word100);
}

TEST_F(OvraServerTest, SilentDriveGivesNoAnswerAfterThreeSends) {
    Runner->Faults().Add("cmd=10 times=0 drop");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x20);
    // Each send waits the whole time-out: a millisecond before it ends the
    // record still waits for its first answer.
    AdvanceWhileWaiting(1, AnswerTimeoutMs, AnswerTimeoutMs - 1);
    ASSERT_TRUE(Eventually([&] { return ArmedWaits() == std::vector<int64_t>{1}; }));
    EXPECT_EQ(SentToDrive(0x10), 1u);
    // A request that comes meanwhile waits for the device.
    Gui->SendRequest({{2, Handle, GetWordFrame(0x101)}}, 0x21);
    AdvanceTime(1);
    ExpireAnswerWait(2);
    ExpireAnswerWait(3);
    TReply r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, OvraResNoAnswer);
    EXPECT_FALSE(r.Records[0].HasFrame);
    // The device is out of step: the waiting request goes behind a barrier,
    // the status read. The drive answers it: it is there, and the request
    // is sent as any other (it ignores this one too).
    ASSERT_TRUE(Eventually([&] { return SentToDrive(0x03) == 1; }));
    ExpireAnswerWait(4);
    ExpireAnswerWait(5);
    ExpireAnswerWait(6);
    r = Gui->WaitReply(0x21);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, OvraResNoAnswer);
    EXPECT_EQ(SentToDrive(0x10), 6u);
    // A drive that answers nothing, the status read included: the barrier
    // goes three times, unanswered, and the record fails without being sent.
    Runner->Faults().Add("cmd=03 times=0 drop");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x23);
    // The barrier waits for the answers still owed (three of them at most),
    // then once more for each further send.
    AdvanceWhileWaiting(2, 3 * AnswerTimeoutMs, 3 * AnswerTimeoutMs, 0x03);
    ExpireAnswerWait(3, 0x03);
    ExpireAnswerWait(4, 0x03);
    r = Gui->WaitReply(0x23);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, OvraResNoAnswer);
    EXPECT_EQ(SentToDrive(0x10), 6u);
    // Quiet now: the next barrier goes once and waits one time-out only.
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x24);
    AdvanceWhileWaiting(5, AnswerTimeoutMs, AnswerTimeoutMs, 0x03);
    EXPECT_EQ(Gui->WaitReply(0x24).Records.at(0).Result, OvraResNoAnswer);
    // The drive answers again: the barrier brings the device back in step.
    Runner->Faults().Clear();
    r = Gui->Request({{2, Handle, GetWordFrame(0x100)}}, 0x25);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(r.Records[0].Frame, Word100);
    EXPECT_EQ(SentToDrive(0x03), 6u);
    EXPECT_EQ(SentToDrive(0x10), 7u);
}

// A watcher is told of every wait as soon as it has begun: the answer to
// the lost send, the answer to the send again, the barrier before the next
// record, the next record's answer; none once it is taken away.
TEST_F(OvraServerTest, TheWaitWatcherIsToldOfEachWaitAsItBegins) {
    struct TTold {
        TAnswerWaitKind Kind;
        bool Armed; // a wait of its length was armed when the watcher was told
    };
    std::mutex lock;
    std::vector<TTold> told;
    Server->WatchAnswerWaits([&](TAnswerWaitKind Kind) {
        const bool armed = AnswerWaitArmed(*Server, AnswerTimeoutMs);
        std::lock_guard hold(lock);
        told.push_back({Kind, armed});
    });
    Runner->Faults().Add("cmd=10 times=1 drop");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}, {4, Handle, GetBlockFrame(0x101, 2)}}, 0x20);
    // Each wait the test ends ends only after the watcher has looked at it.
    const auto toldOf = [&](size_t Waits) {
        return Eventually([&] {
            std::lock_guard hold(lock);
            return told.size() >= Waits;
        });
    };
    ASSERT_TRUE(toldOf(1));
    ExpireAnswerWait(1);
    TReply r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(r.Records[1].Result, 0);
    Server->WatchAnswerWaits(nullptr);
    {
        std::lock_guard hold(lock);
        // The message's closing barrier is not needed: the device is in
        // step, and no answer came twice... but the message has two records
        // sent unguarded, so it closes with a barrier too.
        ASSERT_GE(told.size(), 4u);
        const TAnswerWaitKind kinds[] = {awAnswer, awAnswer, awBarrier, awAnswer};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(told[i].Kind, kinds[i]) << i;
        // The wait the test ended (an answered one may have ended before
        // the watcher looked).
        EXPECT_TRUE(told[0].Armed);
    }
    const size_t before = told.size();
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x21);
    EXPECT_EQ(Gui->WaitReply(0x21).Records.size(), 1u);
    std::lock_guard hold(lock);
    EXPECT_EQ(told.size(), before);
}

TEST_F(OvraServerTest, WaitLongerExtendsTheWaitByItsThirdByte) {
    // "Wait longer, 5 units" at once, the answer 700 ms later: beyond the
    // 500 ms time-out, within 5 x 500 ms. One send.
    Runner->Faults().Add("cmd=10 waitlonger=5,every=700");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x20);
    AdvanceWhileWaiting(1, 5 * 500, 700);
    TReply r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(r.Records[0].Frame, Word100);
    EXPECT_EQ(SentToDrive(0x10), 1u);

    // The 2-byte form waits the default extension (1500 ms here).
    Runner->Faults().Clear();
    Runner->Faults().Add("cmd=10 waitlonger,every=1400");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x21);
    AdvanceWhileWaiting(2, 1500, 1400);
    r = Gui->WaitReply(0x21);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(SentToDrive(0x10), 2u);

    // Each further "wait longer" extends again from its arrival: the answer
    // comes 1500 ms after the first, whose extension ends after 1000 ms.
    Runner->Faults().Clear();
    Runner->Faults().Add("cmd=10 waitlonger=2,every=500,repeat=3");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x22);
    for (int i = 0; i < 3; ++i)
        AdvanceWhileWaiting(3, 2 * 500, 500);
    r = Gui->WaitReply(0x22);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(SentToDrive(0x10), 3u);
}

TEST_F(OvraServerTest, ExpiredExtensionCountsAsAMissedAnswer) {
    // "Wait longer, 1 unit" on every send, the answer long after the three
    // extensions of 100 ms have run out.
    TScopedTimeOverride unit(ServerActorWaitLongerUnit, 100);
    Runner->Faults().Add("cmd=10 times=0 waitlonger=1,every=3000");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x20);
    // The drive answers in order: busy with the first send for 3 s, it says
    // "wait longer" to the others only after that.
    AdvanceWhileWaiting(1, 100, 100);
    ExpireAnswerWait(2);
    ExpireAnswerWait(3);
    TReply r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, OvraResNoAnswer);
    EXPECT_FALSE(r.Records[0].HasFrame);
    EXPECT_EQ(SentToDrive(0x10), 3u);
}

// The transcript's position of the first entry of Direction whose frame
// starts with Prefix (hexadecimal), -1 when none.
int EntryOf(SimRunner& Runner, SimDirection Direction, const std::string& Prefix) {
    const auto entries = Runner.Transcript().Entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (entries[i].direction == Direction && SimToHex(entries[i].frame).rfind(Prefix, 0) == 0)
            return i;
    return -1;
}

TEST_F(OvraServerTest, StatusReadsGoOnDuringAWaitLonger) {
    // The word read is answered "wait longer, 4 units" (2000 ms) at once and
    // its value 1500 ms later. Status reads meanwhile reach the drive and
    // are answered at once, on the clock that stands still; the word read
    // still gets its own answer, sent once.
    Runner->Faults().Add("cmd=10 times=1 waitlonger=4,every=1500");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x20);
    ASSERT_TRUE(vo::test::Eventually([&] { return AnswerWaitArmed(*Server, 4 * 500); }));
    for (uint8_t info = 0x21; info <= 0x23; ++info) {
        const TReply status = Gui->Request({{12, Handle, SimHex("03 00")}}, info);
        ASSERT_EQ(status.Records.size(), 1u);
        EXPECT_EQ(status.Records[0].Result, 0);
        EXPECT_EQ(SimToHex(status.Records[0].Frame).substr(0, 5), "03 00");
    }
    EXPECT_EQ(SentToDrive(0x03), 3u);
    EXPECT_EQ(EntryOf(*Runner, SimDirection::Out, "10 00"), -1) << "the value came before the status reads";
    AdvanceTime(1500);
    const TReply word = Gui->WaitReply(0x20);
    ASSERT_EQ(word.Records.size(), 1u);
    EXPECT_EQ(word.Records[0].Result, 0);
    EXPECT_EQ(word.Records[0].Frame, Word100);
    EXPECT_EQ(SentToDrive(0x10), 1u);

    // Afterwards requests go in order again: a status read behind a slow
    // word read waits for it.
    Runner->Faults().Clear();
    Runner->Faults().Add("cmd=10 times=1 delay=300");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x24);
    ASSERT_TRUE(vo::test::Eventually([&] { return AnswerWaitArmed(*Server, AnswerTimeoutMs); }));
    Gui->SendRequest({{12, Handle, SimHex("03 00")}}, 0x25);
    ASSERT_TRUE(vo::test::Eventually(
        [&] { return Server->DeviceList().DeviceWithIndex(Handle)->DeviceSemaphore().WaitingCount() == 1; }));
    EXPECT_EQ(SentToDrive(0x03), 3u);
    AdvanceTime(300);
    EXPECT_EQ(Gui->WaitReply(0x24).Records.at(0).Frame, Word100);
    EXPECT_EQ(Gui->WaitReply(0x25).Records.at(0).Result, 0);
}

TEST_F(OvraServerTest, AStatusReadLeftUnansweredDuringAWaitLongerWaitsItsTurn) {
    // A drive that does not read its status out while it works: the status
    // read beside the waiting word read goes unanswered, then waits for the
    // device and goes out again once the word read is answered, behind a
    // barrier (its first send's answer may still come; before a login the
    // barrier is a status read too).
    Runner->Faults().Add("cmd=10 times=1 waitlonger=4,every=1500");
    Runner->Faults().Add("cmd=03 times=1 drop");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x20);
    ASSERT_TRUE(vo::test::Eventually([&] { return AnswerWaitArmed(*Server, 4 * 500); }));
    Gui->SendRequest({{12, Handle, SimHex("03 00")}}, 0x21);
    ASSERT_TRUE(vo::test::Eventually([&] { return SentToDrive(0x03) == 1 && AnswerWaitArmed(*Server, AnswerTimeoutMs); }));
    AdvanceTime(AnswerTimeoutMs);
    ASSERT_TRUE(vo::test::Eventually(
        [&] { return Server->DeviceList().DeviceWithIndex(Handle)->DeviceSemaphore().WaitingCount() == 1; }));
    EXPECT_EQ(SentToDrive(0x03), 1u);
    AdvanceTime(1000);
    const TReply word = Gui->WaitReply(0x20);
    ASSERT_EQ(word.Records.size(), 1u);
    EXPECT_EQ(word.Records[0].Frame, Word100);
    const TReply status = Gui->WaitReply(0x21);
    ASSERT_EQ(status.Records.size(), 1u);
    EXPECT_EQ(status.Records[0].Result, 0);
    EXPECT_EQ(SentToDrive(0x03), 3u);
    // Sent again after the word's answer.
    const auto entries = Runner->Transcript().Entries();
    const int answer = EntryOf(*Runner, SimDirection::Out, "10 00");
    ASSERT_GE(answer, 0);
    int after = 0;
    for (int i = answer; i < static_cast<int>(entries.size()); ++i)
        after += entries[i].direction == SimDirection::In && SimToHex(entries[i].frame) == "03 00";
    EXPECT_EQ(after, 2);
}

// Once the drive's logout began, a request that reaches its turn at the
// server is answered "logged out" (BBh) unsent, on either road: a status
// read that would go beside a request waiting for its answer, and a request
// that would wait for the device. The request on the wire gets its answer.
TEST_F(OvraServerTest, OnceTheLogoutBeganARequestAtItsTurnIsNotSent) {
    Runner->Faults().Add("cmd=10 times=1 waitlonger=4,every=1500");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x20);
    ASSERT_TRUE(vo::test::Eventually([&] { return AnswerWaitArmed(*Server, 4 * 500); }));
    const TOvraDevicePtr device = Server->DeviceList().DeviceWithIndex(Handle);
    ASSERT_TRUE(device);
    device->BeginLogout();
    struct TCase {
        const char* Name;
        MyAnsiString Frame;
    };
    const TCase cases[] = {
        {"a status read (beside the wait)", SimHex("03 00")},
        {"a word read (behind it)", GetWordFrame(0x102)},
    };
    uint8_t info = 0x21;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TReply reply = Gui->Request({{12, Handle, c.Frame}}, info++);
        ASSERT_EQ(reply.Records.size(), 1u);
        EXPECT_EQ(reply.Records[0].Result, OvraResLoggedOut);
    }
    AdvanceTime(1500);
    const TReply word = Gui->WaitReply(0x20);
    ASSERT_EQ(word.Records.size(), 1u);
    EXPECT_EQ(word.Records[0].Frame, Word100);
    EXPECT_EQ(SentToDrive(0x03), 0u);
    EXPECT_EQ(SentToDrive(0x10), 1u);
}

// The same, the wait for the withheld answer ended by the tests' expiry of
// lost answers (as in every test on the program's side): it ends the status
// read's wait alone, whose request the drive withheld the answer of, not the
// word read's armed beside it, whose value is on its way; nor does it wait
// for the word read's answer first. (The clock moves by the status read's
// wait alone.)
TEST_F(OvraServerTest, TheExpiryOfLostAnswersEndsOnlyTheWaitOfTheRequestWithheld) {
    TLostAnswerExpiry expiry(AnswerTime, *Server);
    expiry.Watch(*Runner);
    Runner->Faults().Add("cmd=10 times=1 waitlonger=4,every=1000");
    Runner->Faults().Add("cmd=03 times=1 drop");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x20);
    ASSERT_TRUE(vo::test::Eventually([&] { return AnswerWaitArmed(*Server, 4 * 500); }));
    const int64_t armedAt = AnswerTime.Clock.NowMs();
    Gui->SendRequest({{12, Handle, SimHex("03 00")}}, 0x21);
    ASSERT_TRUE(vo::test::Eventually([&] {
        return SentToDrive(0x03) == 1 &&
            Server->DeviceList().DeviceWithIndex(Handle)->DeviceSemaphore().WaitingCount() == 1;
    }));
    EXPECT_EQ(AnswerTime.Clock.NowMs() - armedAt, AnswerTimeoutMs);
    EXPECT_TRUE(AnswerWaitArmed(*Server, 4 * 500 - AnswerTimeoutMs));
    AdvanceTime(1000 - AnswerTimeoutMs);
    const TReply word = Gui->WaitReply(0x20);
    ASSERT_EQ(word.Records.size(), 1u);
    EXPECT_EQ(word.Records[0].Result, 0);
    EXPECT_EQ(word.Records[0].Frame, Word100);
    EXPECT_EQ(SentToDrive(0x10), 1u);
    const TReply status = Gui->WaitReply(0x21);
    ASSERT_EQ(status.Records.size(), 1u);
    EXPECT_EQ(status.Records[0].Result, 0);
    EXPECT_EQ(Server->DeviceList().DeviceWithIndex(Handle)->Counts().Late, 0u);
}

TEST_F(OvraServerTest, TwoActorsOnOneDeviceAreSerialised) {
    Runner->Faults().Add("cmd=10 delay=80"); // the first answer takes 80 ms
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x30);
    Gui->SendRequest({{3, Handle, GetWordFrame(0x101)}}, 0x31);
    // Both actors have the request; only one may talk to the drive.
    ASSERT_TRUE(Eventually([&] { return ArmedWaits().size() == 1 && SentToDrive(0x10) == 1; }));
    ASSERT_TRUE(Eventually([&] { return Server->DeviceList().DeviceWithIndex(Handle)->DeviceSemaphore().WaitingCount() == 1; }));
    EXPECT_EQ(SentToDrive(0x10), 1u);
    AdvanceTime(80);
    TReply a = Gui->WaitReply(0x30);
    TReply b = Gui->WaitReply(0x31);
    ASSERT_EQ(a.Records.size(), 1u);
    ASSERT_EQ(b.Records.size(), 1u);
    EXPECT_EQ(a.Records[0].Frame, Word100);
    EXPECT_EQ(b.Records[0].Frame, SimHex("10 00 78 56"));

    // The second request reached the drive only after the first was answered.
    auto entries = Runner->Transcript().Entries();
    int firstAnswer = -1, secondRequest = -1;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        if (entries[i].direction == SimDirection::Out && entries[i].frame == Word100 && firstAnswer < 0)
            firstAnswer = i;
        if (entries[i].direction == SimDirection::In && entries[i].frame == GetWordFrame(0x101))
            secondRequest = i;
    }
    ASSERT_GE(firstAnswer, 0);
    EXPECT_GT(secondRequest, firstAnswer);
    // Two different actors did the work.
    int busy = 0;
    for (int i = 0; i < TOvraServer::ActorCount; ++i)
        busy += Server->Actor(i).Counts().Records > 0 ? 1 : 0;
    EXPECT_EQ(busy, 2);
}

TEST_F(OvraServerTest, RecordsOfDifferentDevicesRunInterleaved) {
    SimRunner& second = AddDrive();
    auto port2 = std::make_shared<TSimPortDriver>(1, "SIM");
    port2->Connect(0, second);
    ASSERT_TRUE(Server->AddPortDriver("COM2", port2));
    const int32_t h2 = Gui->Open("COM2");
    ASSERT_EQ(h2, 1);

    Runner->Faults().Add("cmd=10 delay=400"); // the first drive is slow
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x30);
    Gui->SendRequest({{2, h2, GetWordFrame(0x100)}}, 0x31);
    // The fast drive's reply comes while the slow one is still being waited for.
    TMxMessagePtr first = Gui->Wait([](const TMxMessage& m) { return m.Info == 0x30 || m.Info == 0x31; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Info, 0x31);
    AdvanceWhileWaiting(1, AnswerTimeoutMs, 400);
    EXPECT_EQ(Gui->WaitReply(0x30).Records.at(0).Frame, Word100);
}

TEST_F(OvraServerTest, StaleFramesInTheInputQueueAreNeverTakenAsTheAnswer) {
    // Frames left over from an earlier record (a doubled or late answer of the
    // same command) sit in every actor's input queue.
    for (int i = 0; i < TOvraServer::ActorCount; ++i) {
        TMxMessage* m = TMxMessage::Create();
        m->SetText(SimHex("10 00 EE EE"));
        Server->Actor(i).PutInput(m);
    }
    TReply r = Gui->Request({{2, Handle, GetWordFrame(0x100)}});
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Frame, Word100);
    EXPECT_EQ(SentToDrive(0x10), 1u);
}

TEST_F(OvraServerTest, DuplicatedAnswerDoesNotAnswerTheNextRecord) {
    // Parameter-read answers carry no address: a doubled answer of the
    // first read must not become the second read's value. The answer and its
    // three copies reach the server together, so the copies are always queued
    // before the second read is sent: the actor must drop them then.
    Runner->Faults().Add("cmd=10 duplicate=0,repeat=3");
    Port->DeliverNextFramesTogether = 4;
    TReply r = Gui->Request({{2, Handle, GetWordFrame(0x100)}, {2, Handle, GetWordFrame(0x101)}});
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0].Frame, Word100);
    EXPECT_EQ(r.Records[1].Frame, SimHex("10 00 78 56"));
}

TEST_F(OvraServerTest, LateAnswersOfARetriedRecordNeverAnswerTheNext) {
    // Every block is answered 600 ms after its request, 100 ms past the
    // time-out: each record is sent twice and takes the first send's answer.
    // The second send's answer, owed and late, comes before the barrier's
    // answer that the next block waits for: it never becomes the next
    // block's bytes, and no guessed wait is needed. Block answers carry no
    // address.
    Runner->Faults().Add("cmd=30 times=0 delay=600");
    Gui->SendRequest({{4, Handle, GetBlockFrame(0x100, 2)}, {4, Handle, GetBlockFrame(0x101, 2)}}, 0x20);
    AdvanceWhileWaiting(1, AnswerTimeoutMs, AnswerTimeoutMs, 0x30); // sent again
    AdvanceWhileWaiting(2, AnswerTimeoutMs, 100, 0x30); // the first send's answer
    // The barrier waits for the answer still owed and its own.
    AdvanceWhileWaiting(1, 2 * AnswerTimeoutMs, 600, 0x03);
    AdvanceWhileWaiting(3, AnswerTimeoutMs, AnswerTimeoutMs, 0x30); // sent again
    AdvanceWhileWaiting(4, AnswerTimeoutMs, 100, 0x30);
    // The message closes with a barrier (its records went out unguarded).
    AdvanceWhileWaiting(2, 2 * AnswerTimeoutMs, 600, 0x03);
    TReply r = Gui->WaitReply(0x20);
    ASSERT_NO_FATAL_FAILURE(ExpectBothBlocks(r));
    EXPECT_EQ(SentToDrive(0x30), 4u);
    TDeviceDriver& dev = *Server->DeviceList().DeviceWithIndex(Handle);
    EXPECT_EQ(dev.DoubledAnswers(), 0u); // late, not doubled
}

TEST_F(OvraServerTest, AStatusReadThatTookAnOwedAnswerLeavesItsOwnOverAsNoCopy) {
    // The first status read is answered 1300 ms late: both its sends go
    // unanswered and stay owed. The next status read goes behind a barrier;
    // a third, waiting for the device, goes beside that barrier and takes
    // the first read's answer (status answers have the same bytes). Once
    // the barrier is answered the second read goes and takes the third's
    // answer, and its own comes after it: late, explained by a send still
    // owed. The link copied nothing: the device must not say that it
    // doubles answers.
    Runner->Faults().Add("cmd=03 times=1 delay=1300");
    TDeviceDriver& dev = *Server->DeviceList().DeviceWithIndex(Handle);
    // Logged in, the barriers read flash (status reads before). From then
    // on the drive takes 3 ms for each answer.
    ASSERT_EQ(Gui->Request({{1, Handle, SimHex("01")}}).Records.at(0).Result, 0);
    Runner->WithProtocol([](SimProtocol& P) {
        P.SetDefaultDelay(3);
        return 0;
    });
    Gui->SendRequest({{12, Handle, SimHex("03 00")}}, 0x20);
    ASSERT_TRUE(vo::test::Eventually([&] { return SentToDrive(0x03) == 1 && AnswerWaitArmed(*Server, AnswerTimeoutMs); }));
    Gui->SendRequest({{12, Handle, SimHex("03 00")}}, 0x21);
    ASSERT_TRUE(vo::test::Eventually([&] { return dev.DeviceSemaphore().WaitingCount() == 1; }));
    Gui->SendRequest({{12, Handle, SimHex("03 00")}}, 0x22);
    ASSERT_TRUE(vo::test::Eventually([&] { return dev.DeviceSemaphore().WaitingCount() == 2; }));
    // The clock moves 1 ms whenever every frame sent arrived, the drive
    // wrote every frame due and every actor waits.
    const auto settled = [&] {
        // (A wait whose time is up but whose actor has not run yet holds
        // the clock too.)
        const std::vector<int64_t> waits = ArmedAnswerWaits(*Server, true);
        const TDeviceDriver::TAnswerCounts c = dev.Counts();
        return Runner->Transcript().Frames(SimDirection::In).size() == c.FramesSent &&
            Runner->Transcript().Frames(SimDirection::Out).size() == c.FramesReceived &&
            DueWritten(*Runner, *SimTime) && !waits.empty() &&
            std::all_of(waits.begin(), waits.end(), [](int64_t W) { return W > 0; });
    };
    std::map<uint8_t, TReply> replies;
    const auto replied = [&] {
        for (uint8_t info = 0x20; info <= 0x22; ++info)
            if (!replies.count(info))
                if (TReply r = Gui->WaitReply(info, 0ms); r.Received)
                    replies[info] = r;
        return replies.size() == 3;
    };
    for (int ms = 0; ms < 3000 && !replied(); ++ms) {
        ASSERT_TRUE(vo::test::Eventually([&] { return replied() || settled(); })) << "at " << ms << " ms";
        if (replies.size() == 3)
            break;
        SimTime->Advance(1);
    }
    ASSERT_EQ(replies.size(), 3u);
    for (auto& [info, r] : replies) {
        ASSERT_EQ(r.Records.size(), 1u);
        if (info > 0x20) {
            EXPECT_EQ(r.Records[0].Result, 0) << int(info);
        }
    }
    // The shift happened: the third read went beside the barrier, and a
    // status answer came late.
    EXPECT_EQ(SentToDrive(0x03), 4u) << Runner->Transcript().Dump();
    EXPECT_GT(dev.Counts().Late, 0u) << Runner->Transcript().Dump();
    EXPECT_EQ(dev.DoubledAnswers(), 0u) << Runner->Transcript().Dump();
}

TEST_F(OvraServerTest, ADoubledBlockAnswerDoesNotShiftTheBlocksAfterIt) {
    // The second block answered twice, back to back; the copy reaches the
    // server only after the third block was sent, just before its answer:
    // it was received before that request went out, so it is not its answer.
    Runner->Faults().Add("cmd=30 from=2 duplicate=0");
    Port->HoldBack(2); // the block answers, the copy, the third block's answer
    Gui->SendRequest({{4, Handle, GetBlockFrame(0x100, 2)}, {4, Handle, GetBlockFrame(0x101, 2)}, {4, Handle, GetBlockFrame(0x100, 2)}},
                     0x20);
    TReply r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 3u);
    EXPECT_EQ(SimToHex(r.Records[0].Frame), "30 00 34 12");
    EXPECT_EQ(SimToHex(r.Records[1].Frame), "30 00 78 56");
    EXPECT_EQ(SimToHex(r.Records[2].Frame), "30 00 34 12");
}

TEST_F(OvraServerTest, ABlockTransferEndsAtItsFirstFailedBlock) {
    // Three blocks of one read; the second fails (refused, or never
    // answered): the third is not sent.
    const std::vector<TRequestRecord> blocks = {
        {4, Handle, GetBlockFrame(0x100, 2)}, {4, Handle, GetBlockFrame(0x101, 2)}, {4, Handle, GetBlockFrame(0x100, 2)}};
    Runner->Faults().Add("cmd=30 from=2 times=1 status=C3");
    TReply r = Gui->Request(blocks);
    ASSERT_EQ(r.Records.size(), 3u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(r.Records[1].Result, 0xC3);
    EXPECT_EQ(r.Records[2].Result, OvraResTransferEnded);
    EXPECT_FALSE(r.Records[2].HasFrame);
    EXPECT_EQ(SentToDrive(0x30), 2u);

    Runner->Faults().Clear();
    Runner->Faults().Add("cmd=30 from=2 times=0 drop");
    Gui->SendRequest(blocks, 0x20);
    for (size_t k = 4; k <= 6; ++k)
        ExpireAnswerWait(k, 0x30);
    r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 3u);
    EXPECT_EQ(r.Records[1].Result, OvraResNoAnswer);
    EXPECT_EQ(r.Records[2].Result, OvraResTransferEnded);
    EXPECT_EQ(SentToDrive(0x30), 6u);
}

TEST_F(OvraServerTest, ABadBlockAnswerIsDroppedAndTheBlockAskedAgain) {
    // A block answer cut, lengthened or split is not the block: the wait
    // goes on, and after the time-out the block is asked again. Such a
    // frame is a surplus answer: the device proves its values from then on,
    // and a window that met one is executed again.
    for (const char* rule : {"cmd=30 times=1 truncate=3", "cmd=30 times=1 append=EEEE", "cmd=30 times=1 split=3"}) {
        SCOPED_TRACE(rule);
        Runner->Faults().Clear();
        Runner->Faults().Add(rule);
        const size_t sent = SentToDrive(0x30);
        TDeviceDriver& dev = *Server->DeviceList().DeviceWithIndex(Handle);
        const uint64_t surplus = dev.Counts().Surplus;
        Gui->SendRequest({{4, Handle, GetBlockFrame(0x101, 2)}}, 0x20);
        ExpireAnswerWait(sent + 1, 0x30);
        TReply r = Gui->WaitReply(0x20);
        ASSERT_EQ(r.Records.size(), 1u);
        EXPECT_EQ(r.Records[0].Result, 0);
        EXPECT_EQ(r.Records[0].Frame, Block101);
        EXPECT_GE(SentToDrive(0x30), sent + 2);
        EXPECT_GE(dev.Counts().Surplus, surplus + 1);
    }
}

TEST_F(OvraServerTest, ADoubledAnswerTakenForTheNextBlockRepeatsTheTransfer) {
    // The first block's answer is doubled 10 ms later; the second block's
    // answer takes 15 ms: the copy comes first, fits, and is taken. The
    // second block's real answer comes before the message's closing
    // barrier's: the transfer is executed again, every block behind a
    // barrier now, and gives the drive's bytes.
    Runner->Faults().Add("cmd=30 times=1 duplicate=10");
    Runner->Faults().Add("cmd=30 from=2 times=1 delay=15");
    Gui->SendRequest({{4, Handle, GetBlockFrame(0x100, 2)}, {4, Handle, GetBlockFrame(0x101, 2)}}, 0x20);
    AdvanceWhileWaiting(2, AnswerTimeoutMs, 10, 0x30); // the copy
    AdvanceWhileWaiting(1, AnswerTimeoutMs, 15, 0x03); // the real answer, then the barrier's
    TReply r = Gui->WaitReply(0x20);
    ASSERT_NO_FATAL_FAILURE(ExpectBothBlocks(r));
    EXPECT_EQ(SentToDrive(0x30), 4u);
    TDeviceDriver& dev = *Server->DeviceList().DeviceWithIndex(Handle);
    EXPECT_EQ(dev.DoubledAnswers(), 1u);
    EXPECT_TRUE(dev.Careful());
}

// A stray frame of the awaited command comes before every answer: each
// execution takes it, and the drive's own answer is one too many. The
// message goes again record by record, each record executed three times in
// all (the whole message's first execution counts), then fails. (The
// device proves every read: it met a doubled answer before.)
TEST_F(OvraServerTest, ARecordUnprovenAgainAndAgainIsExecutedThreeTimes) {
    Runner->Faults().Add("cmd=30 times=1 duplicate=0");
    Port->DeliverNextFramesTogether = 2;
    ASSERT_EQ(Gui->Request({{4, Handle, GetBlockFrame(0x101, 2)}}, 0x21).Records.at(0).Frame, Block101);
    ASSERT_TRUE(Server->DeviceList().DeviceWithIndex(Handle)->Careful());
    Runner->Faults().Clear();
    Runner->Faults().Add("cmd=10 times=0 unsolicited=100099,before");
    TReply r = Gui->Request({{2, Handle, GetWordFrame(0x100)}, {2, Handle, GetWordFrame(0x101)}});
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0].Result, OvraResDoubledAnswers);
    EXPECT_EQ(r.Records[1].Result, OvraResDoubledAnswers);
    EXPECT_FALSE(r.Records[0].HasFrame);
    size_t first = 0, second = 0;
    for (const auto& f : Runner->Transcript().Frames(SimDirection::In)) {
        first += f == GetWordFrame(0x100);
        second += f == GetWordFrame(0x101);
    }
    EXPECT_EQ(first, static_cast<size_t>(ServerActorMessageAttempts));
    EXPECT_EQ(second, static_cast<size_t>(ServerActorMessageAttempts));
}

TEST_F(OvraServerTest, FailedSendEndsTheRecordAndReleasesTheDevice) {
    Port->ThrowOnSend = 1;
    TReply r = Gui->Request({{2, Handle, GetWordFrame(0x100)}, {4, Handle, GetBlockFrame(0x101, 2)}});
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0].Result, OvraResSendFailed);
    EXPECT_FALSE(r.Records[0].HasFrame);
    EXPECT_EQ(r.Records[1].Result, 0);
    EXPECT_EQ(r.Records[1].Frame, Block101);

    Port->FailOnSend = 1;
    r = Gui->Request({{2, Handle, GetWordFrame(0x100)}}, 0x21);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, OvraResSendFailed);

    // Later messages, on any actor, still get the device.
    for (uint8_t info = 0x22; info < 0x26; ++info) {
        r = Gui->Request({{2, Handle, GetWordFrame(0x100)}}, info);
        ASSERT_EQ(r.Records.size(), 1u);
        EXPECT_EQ(r.Records[0].Result, 0);
    }
    EXPECT_EQ(Server->DeviceList().DeviceWithIndex(Handle)->DeviceSemaphore().Owner(), nullptr);
}

// A step of the actor fails after its request went out (here: the wait's
// watcher raises as the wait begins): the record ends with the bookkeeping
// result, and the drive's answer, whether it came before the record ended
// or after, is that send's own: late, neither missing nor an answer no
// request took, and the device is not taken for one on a link that copies
// answers. The next record goes behind a barrier and gets the drive's word.
class AbandonedSendTest : public OvraServerTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(AbandonedSendTest, TheAnswerOfASendTheActorGaveUpIsItsOwn) {
    const int64_t delay = GetParam();
    if (delay > 0)
        Runner->Faults().Add("cmd=11 delay=" + std::to_string(delay));
    std::atomic<int> throws{1};
    Server->WatchAnswerWaits([&](TAnswerWaitKind Kind) {
        if (Kind == awAnswer && throws.fetch_sub(1) == 1)
            throw std::runtime_error("a failure of the actor's own");
    });
    const MyAnsiString write = MyAnsiString("\x11", 1) + SimLE(0x100, 4) + SimLE(0x4321, 2);
    Gui->SendRequest({{2, Handle, write}}, 0x20);
    ASSERT_TRUE(Eventually([&] { return SentToDrive(0x11) == 1 && throws.load() < 1; }));
    const TOvraDevicePtr dev = Server->DeviceList().DeviceWithIndex(Handle);
    ASSERT_TRUE(dev);
    if (delay > 0)
        AdvanceTime(delay);
    // The wait armed before the failure ends by its time.
    AdvanceTime(AnswerTimeoutMs);
    TReply r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, OvraResBookkeeping);
    Server->WatchAnswerWaits(nullptr);
    ASSERT_TRUE(Eventually([&] { return dev->Counts().Late == 1; })) << "the drive's answer was not its send's";
    TDeviceDriver::TAnswerCounts c = dev->Counts();
    EXPECT_EQ(c.Unexplained, 0u);
    EXPECT_EQ(c.Changes, 0u);
    EXPECT_EQ(c.Missing, 0u);
    EXPECT_EQ(c.Abandoned, 1u);
    EXPECT_FALSE(dev->Careful());
    r = Gui->Request({{2, Handle, GetWordFrame(0x100)}}, 0x21);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(SimToHex(r.Records[0].Frame), "10 00 21 43");
    c = dev->Counts();
    EXPECT_EQ(c.Unexplained, 0u);
    EXPECT_EQ(c.Missing, 0u);
    EXPECT_FALSE(dev->Careful());
}

INSTANTIATE_TEST_SUITE_P(AnswerDelays, AbandonedSendTest, ::testing::Values(0, 40));

// A copy of a write's answer that comes after a record's checks began (in
// the pause for copies after the window of one of its check reads, before
// its next check read or the record itself) asks for a redo, which goes
// once the record has ended, never between the record and its checks: the
// record is judged by its own check reads' answers. (A redo put between
// them would leave its own answer, the read's command and status without
// data, where the record looks for a check: a redo's read-back of a word
// would say it "could not be read back ... a copy of an older write of it
// may have set it back", and a write read back would fail with B7h, while
// the drive holds the last value written.)
//
// The order: word 102h := 1, := 2 (a copy of the first undoes the second:
// the redo of a copy of a word write reads 102h back); the device careful,
// its copies 100 ms late; the case's write of 2, its answer copied into its
// window, which goes again, each record in a window of its own with a pause
// for copies after it. A word write's copy asks for that redo: it reads
// 102h back first, then the write reads its word back (one check read
// each); a parameter write of RAM and ROM reads both back (two check reads).
// The link's copy of a word write's answer comes in the pause after the
// window of the case's check read.
struct TChecksGapCase {
    const char* Name;
    const char* Write; // the write read back: word 100h or parameter 1000h := 2
    const char* Check; // the check read the copy follows
};

void PrintTo(const TChecksGapCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class ChecksGapTest : public OvraServerTest, public ::testing::WithParamInterface<TChecksGapCase> {};

TEST_P(ChecksGapTest, ACopyBeforeARecordIsJudgedLeavesItItsOwnChecks) {
    const MyAnsiString written = SimHex(GetParam().Write), check = SimHex(GetParam().Check);
    const uint16_t parameter = 0x1000;
    Runner->WithDrive([&](SimDrive& D) { return D.SetParameter(parameter, 2, SimHex("00 00")); });
    const TOvraDevicePtr dev = Server->DeviceList().DeviceWithIndex(Handle);
    ASSERT_TRUE(dev);
    // Each timed wait of the actor as it began: what for, in which state.
    // (Held by the watcher too: a call of it may outlive the test's body.)
    struct TWait {
        TAnswerWaitKind Kind;
        uint8_t State;
        MyAnsiString Request;
    };
    struct TWaits {
        std::mutex Lock;
        std::vector<TWait> List;
    };
    const auto log = std::make_shared<TWaits>();
    Server->WatchAnswerWaits([log, server = Server.get()](TAnswerWaitKind Kind) {
        for (int i = 0; i < TOvraServer::ActorCount; ++i) {
            TServerActor& a = server->Actor(i);
            if (const uint8_t state = a.State(); state == TServerActor::asReceive || state == TServerActor::asSettle) {
                std::lock_guard hold(log->Lock);
                log->List.push_back({Kind, state, a.AwaitedRequest()});
            }
        }
    });
    // Executes a message to its reply. Each pause for copies passes (the
    // clock moves by it); the pause right after the window of the first
    // check read of `check` proven alone (its answer, its closing barrier)
    // is the gap, and the copy comes in it.
    bool copied = false;
    size_t sentBefore = 0; // requests the drive had when the copy came
    size_t told = 0;
    const auto execute = [&](const std::vector<TRequestRecord>& Records, uint8_t Info) {
        Gui->SendRequest(Records, Info);
        for (const auto until = std::chrono::steady_clock::now() + vo::test::HangLimit;
             std::chrono::steady_clock::now() < until;) {
            if (TMxMessagePtr m = Gui->WaitInfo(Info, 2ms))
                return TGuiSide::Parse(*m);
            const std::vector<int64_t> pauses = ArmedSettleWaits(*Server);
            if (pauses.empty())
                continue;
            bool gap = false;
            {
                std::lock_guard hold(log->Lock);
                const std::vector<TWait>& waits = log->List;
                const size_t n = waits.size();
                if (n == told || waits.back().State != TServerActor::asSettle)
                    continue; // not told of this pause yet, or passed already
                told = n;
                gap = !copied && n >= 3 && waits[n - 2].Kind == awBarrier && waits[n - 3].Kind == awAnswer &&
                    waits[n - 3].Request == check;
            }
            if (gap) {
                copied = true;
                sentBefore = Runner->Transcript().Frames(SimDirection::In).size();
                const TDeviceDriver::TAnswerCounts c = dev->Counts();
                Runner->SendUnsolicited(*Port->Link(0), "inproc", SimHex("11 00"));
                EXPECT_TRUE(Eventually([&] { return dev->Counts().Changes == c.Changes + 1; }));
                // An answer no send explains, outside any window: the redo
                // is due while the record waits to be judged.
                EXPECT_EQ(dev->Counts().WindowedChanges, c.WindowedChanges);
                EXPECT_TRUE(dev->RedoDue());
            }
            AdvanceTime(pauses.front());
        }
        return TReply{};
    };
    const auto wordWrite = [](uint32_t Address, uint16_t Value) {
        return MyAnsiString("\x11", 1) + SimLE(Address, 4) + SimLE(Value, 2);
    };
    // The login tells the drive's widths (what a read-back reads).
    ASSERT_EQ(execute({{1, Handle, MyAnsiString("\x01", 1)}}, 0x30).Records.at(0).Result, 0);
    ASSERT_EQ(execute({{2, Handle, wordWrite(0x102, 1)}}, 0x31).Records.at(0).Result, 0);
    ASSERT_EQ(execute({{2, Handle, wordWrite(0x102, 2)}}, 0x32).Records.at(0).Result, 0);
    Runner->Faults().Add("cmd=10 times=1 duplicate=100");
    ASSERT_EQ(execute({{2, Handle, GetWordFrame(0x101)}}, 0x33).Records.at(0).Result, 0);
    AdvanceTime(100);
    ASSERT_TRUE(Eventually([&] { return dev->Counts().Unexplained == 1; }));
    ASSERT_TRUE(dev->Careful());
    ASSERT_GT(dev->CopyWaitMs(), 0);
    Runner->Faults().Clear();
    Runner->Faults().Add("cmd=" + SimToHex(written.substr(0, 1)) + " times=1 duplicate,before=1");
    const TReply write = execute({{2, Handle, written}}, 0x34);
    ASSERT_TRUE(copied) << "not reached: no pause after a window of " << GetParam().Check << " alone";
    // The redo the copy asked for goes after the record; the status poll's
    // next message would carry it, as this one does.
    const TReply read = execute({{2, Handle, GetWordFrame(0x101)}}, 0x35);

    ASSERT_EQ(write.Records.size(), 1u);
    EXPECT_EQ(write.Records[0].Result, 0) << "the write was judged by another record's answer";
    EXPECT_EQ(write.Records[0].Frame, written.substr(0, 1) + '\0');
    ASSERT_EQ(read.Records.size(), 1u);
    EXPECT_EQ(SimToHex(read.Records[0].Frame), "10 00 78 56");
    // The drive holds the last value written at both places: every
    // read-back finds it, and nothing is told.
    const bool toParameter = written[0] == '\x89';
    const SimBytes held = Runner->WithDrive([&](SimDrive& D) {
        const SimParameter* p = D.FindParameter(parameter);
        return toParameter ? (p ? p->ram + p->rom : SimBytes()) : D.Peek(0x100, 2);
    });
    EXPECT_EQ(SimToHex(held), toParameter ? "02 00 02 00" : "02 00");
    EXPECT_EQ(SimToHex(Runner->WithDrive([](SimDrive& D) { return D.Peek(0x102, 2); })), "02 00");
    uint64_t seen = 0;
    EXPECT_EQ(dev->RedoLines(seen), std::vector<MyAnsiString>{});
    // The write went once, and the copy's doubt was not dropped: 102h was
    // read back after it came.
    size_t writes = 0, readBacks = 0;
    const std::vector<SimBytes> sent = Runner->Transcript().Frames(SimDirection::In);
    for (size_t i = 0; i < sent.size(); ++i) {
        writes += sent[i] == written;
        readBacks += i >= sentBefore && sent[i] == GetWordFrame(0x102);
    }
    EXPECT_EQ(writes, 1u);
    EXPECT_GE(readBacks, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ChecksGapTest,
    ::testing::Values(
        // Word 100h := 2: after the check read of the redo's piece, then
        // after the write's own.
        TChecksGapCase{"AfterTheCheckOfARedosPiece", "11 00 01 00 00 02 00", "10 02 01 00 00"},
        TChecksGapCase{"AfterTheCheckOfAWordWrite", "11 00 01 00 00 02 00", "10 00 01 00 00"},
        // Parameter 1000h := 2, RAM and ROM: between its two check reads,
        // then after both.
        TChecksGapCase{"BetweenTheChecksOfAParameterWrite", "89 02 00 10 02 00", "88 00 00 10"},
        TChecksGapCase{"AfterTheChecksOfAParameterWrite", "89 02 00 10 02 00", "88 01 00 10"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(OvraServerTest, MalformedRequestIsAnsweredWithError) {
    const MyAnsiString good = TGuiSide::RequestBody({{2, Handle, GetWordFrame(0x100)}});
    struct Case {
        MyAnsiString Body;
        size_t Records;
        MyAnsiString Text; // empty: any text
    };
    const std::vector<Case> cases = {
        {"2\t0", 0, ""}, // no frame
        {"2\tXYZ\t1\t10", 0, "'$XYZ' is not a valid integer value"}, // handle
        {"ZZ\t0\t1\t10", 0, "'$ZZ' is not a valid integer value"}, // pattern
        {"2\t0\t2\t10", 0, ""}, // a byte missing
        {"2\t0\t1\t100", 0, ""}, // a byte beyond FF
        {good + "\r3\t0\t0", 1, ""}, // an empty frame
        {good + "\r\r3\t0\t1\t10", 1, ""}, // an empty command field
        {good + "\r2\t0\tQ\r" + good.substr(0), 1, ""}, // records after the bad one are not executed
    };
    uint8_t info = 0x40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Body);
        const size_t before = SentToDrive(0x10);
        Gui->Send(OvraServerIdent, info, c.Body);
        TReply r = Gui->WaitReply(info++);
        ASSERT_TRUE(r.Received);
        EXPECT_TRUE(r.Error);
        EXPECT_FALSE(r.ErrorText.empty());
        if (!c.Text.empty()) {
            EXPECT_EQ(r.ErrorText, c.Text);
        }
        ASSERT_EQ(r.Records.size(), c.Records);
        if (c.Records) {
            EXPECT_EQ(r.Records[0].Frame, Word100);
        }
        EXPECT_EQ(SentToDrive(0x10) - before, c.Records);
    }
    // The server goes on serving.
    TReply r = Gui->Request({{2, Handle, GetWordFrame(0x100)}}, 0x70);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, 0);
}

TEST_F(OvraServerTest, ClosingADeviceWhileItsRecordWaits) {
    Runner->Faults().Add("cmd=10 times=0 drop");
    Gui->SendRequest({{2, Handle, GetWordFrame(0x100)}}, 0x30);
    ASSERT_TRUE(Eventually([&] { return ArmedWaits().size() == 1 && SentToDrive(0x10) == 1; }));
    EXPECT_EQ(Gui->Command({"CloseDevice", "0"}), (std::vector<MyAnsiString>{"CloseDevice", "OK"}));
    ExpireAnswerWait(1);
    TReply r = Gui->WaitReply(0x30);
    ASSERT_EQ(r.Records.size(), 1u);
    EXPECT_EQ(r.Records[0].Result, OvraResNoPortDriver); // the next send finds no port
    // The port is free for the next device.
    Runner->Faults().Clear();
    EXPECT_EQ(Gui->Open("COM1"), 1);
    r = Gui->Request({{2, 1, GetWordFrame(0x100)}, {2, 0, GetWordFrame(0x100)}}, 0x31);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0].Result, 0);
    EXPECT_EQ(r.Records[1].Result, OvraResNoDevice);
}

// ------------------------------------------------------------------ fault plan

namespace {

struct FaultCase {
    const char* Rule = nullptr;
    int Result = 0;
    const char* Frame = nullptr; // expected frame (hex); nullptr: no frame in the reply
    size_t Sends = 0; // get-word sends for the record
    size_t TimeOuts = 0; // sends whose answer the drive withholds: the test lets their waits time out
    // Then, while the record waits for an answer with Armed ms left, the
    // drive's time goes on by Later ms (a delayed answer); 0: no such wait.
    int64_t Armed = 0;
    int64_t Later = 0;
    const char* Unsolicited = nullptr; // a frame the GUI gets with the default info code
    // Something irregular happened: the next record waits for a barrier.
    bool Barrier = false;
    int NextResult = 0; // the next record's
    int64_t BarrierWait = 0; // the barrier's wait, when the test ends it
    size_t BarrierSends = 1; // the barrier's sends the test lets time out
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
    return os << c.Rule;
}

class FaultPlanTest : public OvraServerTest, public ::testing::WithParamInterface<FaultCase> {};

} // namespace

TEST_P(FaultPlanTest, EndsTheRecordWithTheFaultsResultAndServesTheNext) {
    const FaultCase& c = GetParam();
    Runner->Faults().Add(c.Rule);
    const std::vector<TRequestRecord> records = {{2, Handle, GetWordFrame(0x100)}, {4, Handle, GetBlockFrame(0x101, 2)}};
    Gui->SendRequest(records, 0x20);
    for (size_t k = 1; k <= c.TimeOuts; ++k)
        ExpireAnswerWait(k);
    if (c.Armed)
        AdvanceWhileWaiting(c.TimeOuts + 1, c.Armed, c.Later);
    if (c.BarrierWait)
        AdvanceWhileWaiting(1, c.BarrierWait, c.BarrierWait, 0x03);
    for (size_t k = 2; k <= c.BarrierSends; ++k)
        ExpireAnswerWait(k, 0x03); // an unanswered barrier goes again
    TReply r = Gui->WaitReply(0x20);
    ASSERT_EQ(r.Records.size(), 2u);
    EXPECT_EQ(r.Records[0].Pattern, 2);
    EXPECT_EQ(r.Records[0].Result, c.Result);
    EXPECT_EQ(r.Records[0].HasFrame, c.Frame != nullptr);
    if (c.Frame) {
        EXPECT_EQ(SimToHex(r.Records[0].Frame), SimToHex(SimHex(c.Frame)));
    }
    EXPECT_EQ(SentToDrive(0x10), c.Sends);
    if (c.Barrier) {
        // Out of step after the record: the next goes behind a barrier.
        EXPECT_GE(SentToDrive(0x03), 1u);
    }
    // The next record is served normally, or fails: never another's answer.
    EXPECT_EQ(r.Records[1].Result, c.NextResult);
    if (c.NextResult == 0) {
        EXPECT_EQ(r.Records[1].Frame, Block101);
    }
    if (c.Unsolicited) {
        AdvanceTime(5000); // the drive's late frames are due
        TMxMessagePtr frame = Gui->WaitInfo(5);
        ASSERT_TRUE(frame);
        EXPECT_EQ(SimToHex(frame->GetText()), SimToHex(SimHex(c.Unsolicited)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultPlanTest,
    ::testing::Values(
        FaultCase{.Rule = "cmd=10 drop", .Result = 0, .Frame = "10 00 34 12", .Sends = 2, .TimeOuts = 1, .Barrier = true},
        FaultCase{.Rule = "cmd=10 times=0 drop", .Result = 0xB2, .Sends = 3, .TimeOuts = 3, .Barrier = true},
        FaultCase{.Rule = "cmd=10 delay=40", .Result = 0, .Frame = "10 00 34 12", .Sends = 1, .Armed = 500, .Later = 40},
        // Late beyond the time-out: sent again; the first send's answer is
        // taken (the same request), the second's comes before the barrier's.
        FaultCase{.Rule = "cmd=10 times=1 delay=900", .Result = 0, .Frame = "10 00 34 12", .Sends = 2, .TimeOuts = 1, .Armed = 500, .Later = 400, .Barrier = true},
        // Busy for longer than the tries and the barrier's wait for the
        // answers owed: the next record fails too, unsent, instead of
        // taking a late answer.
        FaultCase{.Rule = "cmd=10 times=0 delay=4000", .Result = 0xB2, .Sends = 3, .TimeOuts = 3, .Barrier = true, .NextResult = 0xB2, .BarrierWait = 1500, .BarrierSends = 3},
        FaultCase{.Rule = "cmd=10 waitlonger=3,every=700", .Result = 0, .Frame = "10 00 34 12", .Sends = 1, .Armed = 1500, .Later = 700},
        FaultCase{.Rule = "cmd=10 waitlonger,every=700", .Result = 0, .Frame = "10 00 34 12", .Sends = 1, .Armed = 1500, .Later = 700},
        // An answer sent twice during a message: the copy, byte-equal to the
        // answer taken, is set aside; the device proves every value from now.
        FaultCase{.Rule = "cmd=10 duplicate=0", .Result = 0, .Frame = "10 00 34 12", .Sends = 1, .Barrier = true},
        FaultCase{.Rule = "cmd=10 unsolicited=420001", .Result = 0, .Frame = "10 00 34 12", .Sends = 1, .Unsolicited = "42 00 01"},
        // An unsolicited frame of the awaited command before the answer is
        // taken for it; the real answer that follows is one answer too many
        // before the closing barrier's: the message is read again, and gets
        // the drive's word (the frame is no copy: irregular only).
        FaultCase{.Rule = "cmd=10 unsolicited=100099,before", .Result = 0, .Frame = "10 00 34 12", .Sends = 2, .Barrier = true},
        // A frame too short to be an answer is dropped and the wait goes on.
        FaultCase{.Rule = "cmd=10 truncate=1", .Result = 0, .Frame = "10 00 34 12", .Sends = 2, .TimeOuts = 1},
        FaultCase{.Rule = "cmd=10 times=0 truncate=1", .Result = 0xB2, .Sends = 3, .TimeOuts = 3},
        FaultCase{.Rule = "cmd=10 truncate=3", .Result = 0, .Frame = "10 00 34", .Sends = 1},
        FaultCase{.Rule = "cmd=10 echo=11", .Result = 0, .Frame = "10 00 34 12", .Sends = 2, .TimeOuts = 1, .Unsolicited = "11 00 34 12", .Barrier = true},
        FaultCase{.Rule = "cmd=10 times=0 echo=11", .Result = 0xB2, .Sends = 3, .TimeOuts = 3, .Barrier = true},
        FaultCase{.Rule = "cmd=10 status=B3", .Result = 0xB3, .Sends = 1},
        FaultCase{.Rule = "cmd=10 status=C0", .Result = 0xC0, .Sends = 1},
        FaultCase{.Rule = "cmd=10 status=EC", .Result = 0xEC, .Sends = 1},
        FaultCase{.Rule = "cmd=10 exec status=A3,keepdata", .Result = 0xA3, .Sends = 1},
        FaultCase{.Rule = "cmd=10 exec status=A4,keepdata", .Result = 0xA4, .Frame = "10 A4 34 12", .Sends = 1},
        FaultCase{.Rule = "cmd=10 exec status=05,keepdata", .Result = 0x05, .Frame = "10 05 34 12", .Sends = 1}));
