// Block reader, flash block reader, block writer and device actor against a
// simulated drive (vx41: buffer 255, data size 2, one word per address) over
// a pseudo-terminal: how a range is split into telegrams, how the data is
// taken across record boundaries, error results, misuse, and the device
// actor's job queue.
#include "devices/DevActor.h"
#include "devices/ExeFlashrdblk.h"
#include "devices/ExeRdBlk.h"
#include "devices/Exewrblk.h"

#include "tests/support/DeviceFixture.h"
#include "tests/support/ExpectError.h"
#include "tests/support/SimServerClock.h"
#include "tools/drivesim/SimClock.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::ExpectError;

MyAnsiString Pattern(size_t N, int Seed = 0) { return test::TestBytes(N, 7, Seed); }

class BlockIoTest : public test::OnlineDeviceTest {
protected:
    TBasicOvraService& S() { return Ovra(*Device); }
    template <class R>
    void Run(R& Reader) {
        int responses = 0;
        Reader.SetOnResponse([&](auto&) { ++responses; });
        Reader.Execute();
        ASSERT_TRUE(Until([&] { return responses > 0; }));
        EXPECT_EQ(responses, 1);
    }
};

TEST_F(BlockIoTest, AReadIsSplitIntoBlocksThatFitTheBuffer) {
    const MyAnsiString data = Pattern(600);
    Poke(0x1000, data);
    TBlockReader r;
    r.Put(S(), 0x1000, 600);
    EXPECT_EQ(r.MaxBufferSize(), 252);
    Run(r);
    EXPECT_EQ(r.Result(), 0);
    EXPECT_EQ(Frames("30"), (std::vector<std::string>{"30 00 10 00 00 FC", "30 7E 10 00 00 FC", "30 FC 10 00 00 60"}));
    EXPECT_EQ(r.GetData(250), data.substr(0, 250));
    EXPECT_EQ(r.GetData(300), data.substr(250, 300));
    // The end of the data: only the bytes read, then nothing.
    char buf[100];
    EXPECT_EQ(r.GetDataBuf(buf, 100), 50);
    EXPECT_EQ(MyAnsiString(buf, 50), data.substr(550));
    EXPECT_EQ(r.GetData(10), "");
    // Reset rewinds to the first byte.
    r.Reset();
    EXPECT_EQ(r.GetData(4), data.substr(0, 4));
}

TEST_F(BlockIoTest, DataIsTakenAcrossRecordBoundaries) {
    // Records of 6 and 2 bytes: a reader whose blocks are 6 bytes long.
    const MyAnsiString data = Pattern(8, 3);
    Poke(0x2000, data);
    TBlockReader r;
    r.Put(S(), 0x2000, 6);
    // Add the second record through a second reader's pattern: a range of 8
    // bytes is one record on this drive, so build 6 + 2 by hand.
    S().GetMemoryBlock()->Put(r.Actor(), 0x2003, 2, 0);
    Run(r);
    ASSERT_EQ(r.Result(), 0);
    EXPECT_EQ(r.GetData(4), data.substr(0, 4));
    EXPECT_EQ(r.GetData(4), data.substr(4, 4));
}

TEST_F(BlockIoTest, TheFirstFailingRecordGivesTheResult) {
    Runner->Faults().Add("cmd=30 from=2 times=1 status=B2");
    TBlockReader r;
    r.Put(S(), 0x1000, 600);
    Run(r);
    EXPECT_EQ(r.Result(), 0xB2);
    // A failed read has no data: the blocks around the failed one joined
    // would put every later byte at a wrong offset.
    EXPECT_EQ(r.GetData(600), "");
    char buf[8];
    EXPECT_EQ(r.GetDataBuf(buf, 8), 0);
    r.Reset();
    EXPECT_EQ(r.GetData(4), "");
    // The next read that succeeds has its data again.
    const MyAnsiString data = Pattern(600, 5);
    Poke(0x1000, data);
    r.Put(S(), 0x1000, 600);
    Run(r);
    ASSERT_EQ(r.Result(), 0);
    EXPECT_EQ(r.GetData(600), data);
}

TEST_F(BlockIoTest, TheFlashReaderUsesItsOwnTelegram) {
    TFlashBlockReader r;
    EXPECT_STREQ(r.ClassName(), "TFlashBlockReader");
    EXPECT_EQ(r.Actor().Name(), "Flash Block Reader Actor");
    r.Put(S(), 0x01000000, 8);
    Run(r);
    EXPECT_EQ(r.Result(), 0);
    EXPECT_EQ(Frames("36"), (std::vector<std::string>{"36 00 00 00 01 08"}));
    EXPECT_EQ(r.GetData(8), MyAnsiString(8, '\xFF'));
}

TEST_F(BlockIoTest, MisuseIsRefused) {
    TBlockReader r;
    ExpectError([&] { r.Put(S(), 0x1000, 3); }, "TBlockReader.Put: data word size error");
    ExpectError([&] { r.Execute(); }, "TBlockReader.Execute: not initialized");
    TBlockWriter w;
    ExpectError([&] { w.PutData("ab"); }, "TBlockWriter.PutData: not initialized");
    ExpectError([&] { w.Execute(); }, "TBlockWriter.Execute: not initialized");
    w.Put(S(), 0x1000, false);
    w.PutData("abc");
    ExpectError([&] { w.Execute(); }, "TBlockWriter.PutSendBuffer: data word size error");

    r.Put(S(), 0x1000, 8);
    r.Execute();
    ExpectError([&] { r.Put(S(), 0x1000, 8); }, "TBlockReader.Put: actor is busy");
    ExpectError([&] { r.Clear(); }, "TBlockReader.Clear: actor is busy");
    ExpectError([&] { r.Execute(); }, "TBlockReader.Execute: actor is busy");
    ExpectError([&] { r.Reset(); }, "TBlockReader.Reset: actor is busy");
    ASSERT_TRUE(Until([&] { return !r.IsBusy(); }));

    S().SetDeviceOnline(false);
    ExpectError([&] { r.Put(S(), 0x1000, 8); }, "TBlockReader.Put: device is not online");
    ExpectError([&] { w.Put(S(), 0x1000, true); }, "TBlockWriter.Put: device is not online");
    ExpectError([&] { w.PutEnc(S(), 0x1000); }, "TBlockWriter.Put: device is not online");
    S().SetDeviceOnline(true);
}

TEST_F(BlockIoTest, AWriterPutsFullRecordsAtOnceAndTheRestAtExecute) {
    const MyAnsiString data = Pattern(300, 5);
    TBlockWriter w;
    w.Put(S(), 0x3000, false);
    EXPECT_EQ(w.MaxBufferSize(), 250);
    w.PutData(data.substr(0, 200));
    EXPECT_EQ(w.Actor().Count(), 0);
    w.PutData(data.substr(200));
    EXPECT_EQ(w.Actor().Count(), 1);
    EXPECT_EQ(w.Size(), 300);
    Run(w);
    EXPECT_EQ(w.Actor().Count(), 2);
    EXPECT_EQ(w.Result(), 0);
    EXPECT_EQ(Peek(0x3000, 300), data);
    const auto frames = Frames("31");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].substr(0, 14), "31 7D 30 00 00");
}

TEST_F(BlockIoTest, FlashAndEncryptedFlashWrites) {
    const MyAnsiString data = Pattern(40, 9);
    TBlockWriter w;
    w.Put(S(), 0x01000100, true);
    w.PutData(data);
    Run(w);
    EXPECT_EQ(w.Result(), 0);
    EXPECT_EQ(Frames("32").size(), 1u);
    // Flash that is not erased refuses a second write.
    w.Put(S(), 0x01000100, true);
    w.PutData(data);
    Run(w);
    EXPECT_EQ(w.Result(), 0xC4);
    // A drive whose flash takes new bytes over old ones.
    Runner->WithDrive([](SimDrive& d) {
        d.SetFlashOverwrite(true);
        return 0;
    });
    const MyAnsiString again = Pattern(40, 11);
    w.Put(S(), 0x01000100, true);
    w.PutData(again);
    Run(w);
    EXPECT_EQ(w.Result(), 0);
    EXPECT_EQ(Peek(0x01000100, 40), again);

    w.PutEnc(S(), 0x01000200);
    EXPECT_TRUE(w.Encrypted());
    w.PutData(data);
    Run(w);
    EXPECT_EQ(w.Result(), 0);
    EXPECT_EQ(Frames("37").size(), 1u);
    EXPECT_EQ(Peek(0x01000200, 40), data);
}

// ------------------------------------------------------------ device actor

TEST_F(BlockIoTest, DeviceActorJobsAnswerInOrder) {
    Poke(0x0400, MyAnsiString("\x34\x12", 2));
    TDeviceActor a(2);
    std::vector<std::string> calls;
    a.Write(S(), 0x0402, 0x5678, 11, [&](uint8_t R, int32_t U) {
        calls.push_back("write " + std::to_string(R) + " " + std::to_string(U));
    });
    a.Read(S(), 0x0400, 12, [&](uint8_t R, int32_t D, int32_t U) {
        calls.push_back("read " + std::to_string(R) + " " + std::to_string(D) + " " + std::to_string(U));
    });
    ExpectError([&] { a.Stop(S(), 13, nullptr); }, "TClientJobQueue.GetNewJob: FULL");
    EXPECT_EQ(a.Queue().Count(), 2u);
    ASSERT_TRUE(Until([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"write 0 11", "read 0 4660 12"}));
    EXPECT_EQ(Peek(0x0402, 2), MyAnsiString("\x78\x56", 2));

    // A failing read: its result and Data 0; the queue goes on.
    calls.clear();
    Runner->Faults().Add("cmd=10 status=B2");
    a.Read(S(), 0x0400, 1, [&](uint8_t R, int32_t D, int32_t U) {
        calls.push_back("read " + std::to_string(R) + " " + std::to_string(D) + " " + std::to_string(U));
    });
    a.Read(S(), 0x0400, 2, [&](uint8_t R, int32_t D, int32_t U) {
        calls.push_back("read " + std::to_string(R) + " " + std::to_string(D) + " " + std::to_string(U));
    });
    ASSERT_TRUE(Until([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"read 178 0 1", "read 0 4660 2"}));
    EXPECT_TRUE(a.Queue().Empty());
}

TEST_F(BlockIoTest, DeviceActorSendsEachJobKindsTelegram) {
    TDeviceActor a(8);
    std::vector<int32_t> users;
    auto resp = [&](uint8_t R, int32_t U) {
        EXPECT_EQ(R, 0) << U;
        users.push_back(U);
    };
    a.Stop(S(), 2, resp);
    a.Erase(S(), 0x01001000, 4, resp);
    a.Flash(S(), 0x01001000, 0x0102, 7, resp);
    a.Start(S(), 0x1234, 1, resp);
    a.Stop(S(), 2, resp);
    ASSERT_TRUE(Until([&] { return users.size() == 5; }));
    EXPECT_EQ(users, (std::vector<int32_t>{2, 4, 7, 1, 2}));
    EXPECT_EQ(Frames("20"), (std::vector<std::string>{"20"}));
    EXPECT_EQ(Frames("23"), (std::vector<std::string>{"23 00 10 00 01"}));
    EXPECT_EQ(Peek(0x01001000, 2), MyAnsiString("\x02\x01", 2));
}

// ------------------------------------------------------------ drive faults

// A block read on a drive whose block answers come late, twice or too long,
// over RS232 and over Ethernet: the read gives the drive's bytes or fails,
// never other bytes (an answer too long is dropped and the block asked
// again). The drive's time and the server's answer timers are
// the test's (the drive's answers here come at once but for the delays of
// its fault plan); no status service polls in between.
struct BlockFaultCase {
    const char* Name;
    bool Udp;
    const char* Rule;
    bool Late; // every block answered 2300 ms after its request: the test moves the time
    int Result; // of the read
    // Ethernet: the copy of an answer is a datagram of its own, which may be
    // read only after the next request was written. It then cannot be told
    // from that request's answer but by its length (the next block is
    // shorter): the read may fail, it never gives other bytes.
    bool MayFail = false;
    size_t Copies = 0; // frames the drive sends beyond one answer per request
};

std::ostream& operator<<(std::ostream& os, const BlockFaultCase& c) { return os << c.Name; }

class BlockFaultTest : public test::DeviceTestBase, public ::testing::WithParamInterface<BlockFaultCase> {
protected:
    void RegisterServices() override {
        Manager->RegisterServiceClass("OvraService", DeviceServiceClass<TBasicOvraService>());
        Manager->RegisterServiceClass("ModuleService", DeviceServiceClass<TModuleService>());
    }
    void SetUp() override {
        DeviceTestBase::SetUp();
        SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
        if (GetParam().Udp)
            AttachUdp(std::move(drive), SimTime);
        else
            Attach(std::move(drive), SimTime);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
    }
    bool Until(const std::function<bool()>& Pred) { return RunUntil(Pred, vo::test::HangLimit); }
    // The drive's time and the server's answer timers, at once.
    void Advance(int64_t Ms) {
        ASSERT_TRUE(Until([&] { return test::DueWritten(*Runner, *SimTime); }));
        SimTime->Advance(Ms);
    }
    size_t BlockRequests() const {
        size_t n = 0;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            n += !f.empty() && static_cast<uint8_t>(f[0]) == 0x30;
        return n;
    }
    uint64_t DoubledAnswers() {
        uint64_t n = 0;
        for (const auto& d : Server->DeviceList().Devices())
            n += d->DoubledAnswers();
        return n;
    }

    std::shared_ptr<test::SimServerClock> SimTime = std::make_shared<test::SimServerClock>(AnswerTime.Clock);
    TDevice* Device = nullptr;
};

TEST_P(BlockFaultTest, AReadGivesTheDrivesBytesOrFails) {
    const BlockFaultCase& c = GetParam();
    const MyAnsiString data = Pattern(600, 9);
    Runner->WithDrive([&](SimDrive& d) {
        d.Poke(0x1000, data);
        return 0;
    });
    Runner->Faults().Add(c.Rule);
    const size_t before = BlockRequests();
    TBlockReader r;
    int responses = 0;
    r.SetOnResponse([&](auto&) { ++responses; });
    r.Put(Ovra(*Device), 0x1000, 600);
    r.Execute();
    if (c.Late) {
        // Each of the three blocks: sent, sent again after its time-out, the
        // first send's answer taken. The device is out of step: the next
        // block waits for a barrier (the status read), whose answer the
        // drive sends after the second send's; the last block's barrier
        // closes the message.
        for (size_t block = 0; block < 3; ++block) {
            ASSERT_TRUE(Until([&] { return BlockRequests() >= before + 2 * block + 1 && test::AnswerWaitArmed(*Server, 2000); }));
            Advance(2000);
            ASSERT_TRUE(Until([&] { return BlockRequests() >= before + 2 * block + 2 && test::AnswerWaitArmed(*Server, 2000); }));
            Advance(300);
            ASSERT_TRUE(Until([&] { return test::AnswerWaitArmed(*Server, 4000); }))
                << block << ": " << BlockRequests() - before << " requests, waits "
                << ::testing::PrintToString(test::ArmedAnswerWaits(*Server));
            Advance(2300);
        }
    }
    ASSERT_TRUE(Until([&] { return responses > 0; }));
    if (c.MayFail && r.Result() != 0) {
        EXPECT_EQ(r.Result(), OvraResBadReply);
        EXPECT_EQ(r.GetData(600), "");
    } else {
        EXPECT_EQ(r.Result(), c.Result);
        EXPECT_EQ(r.GetData(600), c.Result == 0 ? data : MyAnsiString());
    }
    if (c.Late) {
        EXPECT_EQ(DoubledAnswers(), 0u); // late answers, none twice
    }

    // The link is in step afterwards: once every answer the drive sent has
    // come in, the next read gets its own bytes. (On Ethernet a copy read
    // only after the next request was written is that request's answer as
    // far as anything in it tells.)
    // The drive has had every request, sent its answers (one each, and the
    // copies), and they all came in.
    const auto settled = [&] {
        const size_t in = Runner->Transcript().Frames(SimDirection::In).size();
        const size_t out = Runner->Transcript().Frames(SimDirection::Out).size();
        return in == FramesSent() && out == in + c.Copies && FramesReceived() == out;
    };
    ASSERT_TRUE(Until(settled)) << FramesSent() << " sent, " << Runner->Transcript().Frames(SimDirection::In).size()
                                << " in, " << Runner->Transcript().Frames(SimDirection::Out).size() << " out, "
                                << FramesReceived() << " received";
    Runner->Faults().Clear();
    const MyAnsiString next = Pattern(600, 77);
    Runner->WithDrive([&](SimDrive& d) {
        d.Poke(0x2000, next);
        return 0;
    });
    responses = 0;
    r.Put(Ovra(*Device), 0x2000, 600);
    r.Execute();
    ASSERT_TRUE(Until([&] { return responses > 0; }));
    EXPECT_EQ(r.Result(), 0);
    EXPECT_EQ(r.GetData(600), next);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BlockFaultTest,
    ::testing::Values(BlockFaultCase{"Rs232Late", false, "cmd=30 times=0 delay=2300", true, 0},
                      BlockFaultCase{"Rs232Doubled", false, "cmd=30 from=2 duplicate", false, 0, false, 1},
                      BlockFaultCase{"Rs232Longer", false, "cmd=30 from=2 times=1 append=EE", false, 0},
                      BlockFaultCase{"UdpLate", true, "cmd=30 times=0 delay=2300", true, 0},
                      BlockFaultCase{"UdpDoubled", true, "cmd=30 from=2 duplicate", false, 0, true, 1},
                      BlockFaultCase{"UdpLonger", true, "cmd=30 from=2 times=1 append=EE", false, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace vo
