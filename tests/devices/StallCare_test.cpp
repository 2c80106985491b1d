// What a stall of the drive leaves behind on a clean serial line: the drive
// stalls on one parameter read (10 s, 90 s, 10 minutes) while reads of one
// parameter go on, one after the other (while the drive is shown lost, only
// its status probes go), and then answers everything it owes in order. Its
// late answers are told as late (not as answers gone missing or beyond the
// requests, and no cable is blamed), however many there were; once they are
// drained and answers came in step again, the reads go at the clean pace of
// a serial line (no barrier read after each) instead of being proven one by
// one for good; every value read is the drive's. The drive's time and the
// answer timers are one manual clock, moved only while every frame sent has
// arrived and the drive has written every frame due: one millisecond at a
// time, and during the stall, while nothing can come, on to the next wait's
// end; the status poll (20 ms apart) runs on the real clock.
#include "comm/OvraServ.h"
#include "comm/ServActr.h"
#include "devices/StatSrv.h"

#include "tests/support/DeviceFixture.h"
#include "tests/support/SimServerClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace vo {
namespace {

// How long the drive stalls.
struct TStall {
    const char* Name;
    int64_t Ms;
};

std::ostream& operator<<(std::ostream& os, const TStall& s) { return os << s.Name; }

class StallCareTest : public test::DeviceTestBase, public ::testing::WithParamInterface<TStall> {
protected:
    void SetUp() override {
        DeviceTestBase::SetUp();
        Attach(SimLoadDrive(SimDataDir() + "/vx41.drive"), SimTime);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
        Runner->WithProtocol([](SimProtocol& P) {
            P.SetDefaultDelay(3);
            return 0;
        });
    }
    bool Settled() {
        return Runner->Transcript().Frames(SimDirection::In).size() == FramesSent() &&
            Runner->Transcript().Frames(SimDirection::Out).size() == FramesReceived();
    }
    TOvraDevice& Driver() { return *Server->DeviceList().DeviceWithIndex(Ovra(*Device).PortHandle()); }
    // The drive's notices that tell a fault of the link (the last one).
    MyAnsiString LastNotice() const {
        return Shell.driveNotices.empty() ? MyAnsiString() : Shell.driveNotices.back().second;
    }
    // What a failure names: the link's counts and every notice told so far.
    std::string Told() {
        const TDeviceDriver::TAnswerCounts n = Driver().Counts();
        std::string out = "late " + std::to_string(n.Late) + ", held up " + std::to_string(n.HeldUp) + ", missing " +
            std::to_string(n.Missing) + ", surplus " + std::to_string(n.Surplus) + ", unexplained " +
            std::to_string(n.Unexplained) + "; the notices told:";
        for (const auto& [drive, text] : Shell.driveNotices)
            out += "\n  " + text;
        return out;
    }

    TScopedTimeOverride Poll{StatusServicePollInterval, 20};
    std::shared_ptr<test::SimServerClock> SimTime = std::make_shared<test::SimServerClock>(AnswerTime.Clock);
    TDevice* Device = nullptr;
};

TEST_P(StallCareTest, LateAnswersAreToldLateAndTheCleanPaceComesBack) {
    const int64_t stall = GetParam().Ms;
    constexpr int Reads = 100;
    TOvraActorLease reader(*Client);
    int done = 0;
    bool reading = false;
    std::vector<uint8_t> results;
    std::vector<MyAnsiString> values;
    // The frames the drive had received when each read was answered.
    std::vector<size_t> receivedAt;
    // When each read was sent (the drive's clock).
    std::vector<int64_t> sentAt;
    reader->SetOnResponse([&](TOvraActor& A) {
        A.Reset();
        results.push_back(A.GetResult());
        values.push_back(A.GetResult() == 0 ? Ovra(*Device).GetParWithUPID()->GetResponse(A) : MyAnsiString());
        receivedAt.push_back(Runner->Transcript().Frames(SimDirection::In).size());
        ++done;
        reading = false;
    });
    const auto online = [&] { return Device->DeviceType() == dtOnline; };
    // The next read, while the drive is not shown lost (a read then fails
    // at once, not sent).
    const auto readNext = [&] {
        if (reading || done >= Reads || !online())
            return;
        reading = true;
        sentAt.push_back(SimTime->NowMs());
        reader->Clear();
        Ovra(*Device).GetParWithUPID()->Put(*reader, MyAnsiString("\x00\x00\x10", 3), 0);
        reader->Execute();
    };
    // Runs till every read is answered, moving the clock while the server
    // waits and nothing is under way.
    const auto run = [&](int Until) {
        while (done < Until) {
            readNext();
            const bool ok = RunUntil(
                [&] {
                    return done >= Until || (!reading && online()) ||
                        (Settled() && test::DueWritten(*Runner, *SimTime) &&
                         (!test::ArmedAnswerWaits(*Server, true).empty() || !test::ArmedSettleWaits(*Server).empty()));
                },
                test::HangLimit);
            if (!ok)
                return false;
            if (done >= Until || (!reading && online()))
                continue;
            // One millisecond at a time: the status poll runs on the real
            // clock, and a request it sends meanwhile must meet no jump of
            // the clock before its answer is in. While the drive stalls no
            // answer comes: on to the end of the next wait, up to a little
            // before the drive answers again.
            int64_t step = 1;
            const int64_t next = Runner->NextDueMs();
            if (next != INT64_MAX && next - SimTime->NowMs() > 3000) {
                step = next - SimTime->NowMs() - 3000;
                for (int64_t w : test::ArmedAnswerWaits(*Server, true))
                    step = std::min(step, w);
                for (int64_t w : test::ArmedSettleWaits(*Server))
                    step = std::min(step, w);
                step = std::max<int64_t>(step, 1);
            }
            SimTime->Advance(step);
        }
        return true;
    };
    // The drive's value, read before the stall.
    ASSERT_TRUE(run(1));
    ASSERT_EQ(results[0], 0);
    const MyAnsiString value = values[0];
    Runner->Faults().Add("cmd=88 upid=1000 times=1 delay=" + std::to_string(stall));
    const size_t start = Runner->Transcript().Frames(SimDirection::In).size();
    const size_t stallEntry = Runner->Transcript().Entries().size();
    ASSERT_TRUE(run(Reads)) << "at read " << done;
    // When the drive answered again: its delayed answer.
    int64_t answeredAgain = -1;
    {
        const auto entries = Runner->Transcript().Entries();
        for (size_t i = stallEntry; i < entries.size() && answeredAgain < 0; ++i)
            if (entries[i].direction == SimDirection::Out && entries[i].note.find("delay") != std::string::npos)
                answeredAgain = entries[i].timeMs;
    }
    ASSERT_GE(answeredAgain, 0) << "the drive's delayed answer was not reached";
    // Every value read is the drive's; only reads sent while the drive
    // stalled fail (how many depends on when the status poll, on the real
    // clock, shows the drive lost): every read sent after it answered again
    // succeeds.
    ASSERT_EQ(sentAt.size(), results.size());
    int failed = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i] != 0) {
            ++failed;
            EXPECT_LE(sentAt[i], answeredAgain) << "read " << i << " failed (result " << static_cast<int>(results[i])
                                                << "), sent after the drive answered again at " << answeredAgain;
            continue;
        }
        EXPECT_EQ(SimToHex(values[i]), SimToHex(value)) << "read " << i;
    }
    std::printf("%d reads failed\n", failed);
    // The last 40 reads go at the clean pace: no barrier read among them.
    const auto in = Runner->Transcript().Frames(SimDirection::In);
    size_t barriers = 0, reads = 0;
    for (size_t i = receivedAt[Reads - 41]; i < receivedAt[Reads - 1] && i < in.size(); ++i) {
        const std::string hex = SimToHex(in[i]);
        barriers += hex.rfind("36 ", 0) == 0;
        reads += hex.rfind("88 ", 0) == 0;
    }
    std::printf("the last 40 reads after a stall of %s: %zu parameter reads, %zu barrier reads (from frame %zu)\n",
                GetParam().Name, reads, barriers, start);
    EXPECT_EQ(barriers, 0u) << "every read proven by a barrier: careful for good";
    EXPECT_EQ(reads, 40u);
    EXPECT_FALSE(Driver().Careful());
    // Told as late: nothing went missing, nothing came that no request took.
    const TDeviceDriver::TAnswerCounts n = Driver().Counts();
    EXPECT_GT(n.Late, 0u) << Told();
    EXPECT_EQ(n.Missing, 0u) << Told();
    EXPECT_EQ(n.Unexplained, 0u) << Told();
    // An answer the program counted as gone for a moment (taken by a later
    // status probe's, whose own answer came next) came late after all: the
    // notice is told again without the loss.
    ASSERT_TRUE(RunUntil(
        [&] {
            const MyAnsiString n = LastNotice();
            return n.find(" came late") != MyAnsiString::npos && n.find("went missing") == MyAnsiString::npos;
        },
        test::HangLimit))
        << "the late answers were never told as late alone: " << Told();
    const MyAnsiString notice = LastNotice();
    EXPECT_EQ(notice.rfind(DriveNameAndPlace(*Device) + ": ", 0), 0u) << Told();
    // No answer is counted as gone (a stand-in that may have taken the place
    // of a late one is told as such, with the advice to read again).
    EXPECT_EQ(notice.find("of the drive went missing"), MyAnsiString::npos) << Told();
    EXPECT_EQ(notice.find("no request took"), MyAnsiString::npos) << Told();
    EXPECT_EQ(notice.find("cable"), MyAnsiString::npos) << Told();
    EXPECT_EQ(Driver().DoubledAnswers(), 0u);
    if (HasFailure()) {
        std::printf("the drive's frames from the stall on (its clock, in and out):\n");
        const auto entries = Runner->Transcript().Entries();
        for (size_t i = stallEntry; i < entries.size(); ++i)
            std::printf("%s\n", entries[i].Format().c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, StallCareTest,
                         ::testing::Values(TStall{"10s", 10000}, TStall{"90s", 90000}, TStall{"10min", 600000}),
                         [](const ::testing::TestParamInfo<TStall>& I) { return std::string("Stall") + I.param.Name; });

} // namespace
} // namespace vo
