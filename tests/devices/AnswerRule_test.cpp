// The rule that matches a drive's answers to requests (comm/ServActr), case
// by case, through the simulated drive on RS232 and on Ethernet: answers
// sent twice (at once, 1, 5, 20 and 60 ms later, on every answer or once),
// late answers of a drive busy for 7 s, "wait longer", a drive that stalls
// 10 s and goes on, an address the drive ignores, a refused flash block. For
// parameter, word and block reads and for writes: every value is the
// drive's or its read fails, and what reached the drive (the transcript)
// shows that nothing that may not be repeated was.
//
// The drive's time and the server's answer timers are one manual clock; the
// test moves it one millisecond at a time, and only once every frame sent
// has reached the other side, so a loaded machine changes nothing.
#include "comm/QpCustom.h"
#include "comm/QpGetWrd.h"
#include "comm/QpSetBlk.h"
#include "comm/QpSetWrd.h"
#include "comm/ServActr.h"
#include "devices/ExeRdBlk.h"
#include "devices/StatSrv.h"

#include "tests/support/DeviceFixture.h"
#include "tests/support/SimServerClock.h"
#include "tools/drivesim/SimClock.h"

#include <gtest/gtest.h>

#include <map>

namespace vo {
namespace {

enum class TOp {
    Params, // parameter reads by UPID, one message each
    Words, // word reads, one message each
    Blocks, // reads of 600 bytes (blocks of 252, 252, 96), one message each
    WriteWords, // word writes, one message each
    Ignored, // a read at an address the drive ignores, then one elsewhere
    Flash // three flash blocks in one message
};

struct TRuleCase {
    const char* Name;
    const char* Case; // the rule's case at work, as ARCHITECTURE.md names it
    const char* Fault;
    TOp Op;
    bool AllSucceed = false; // no read may fail either
};

std::ostream& operator<<(std::ostream& os, const TRuleCase& c) { return os << c.Name; }

MyAnsiString Le16(int32_t V) { return MyAnsiString{static_cast<char>(V & 0xFF), static_cast<char>((V >> 8) & 0xFF)}; }

class AnswerRuleTest : public test::DeviceTestBase, public ::testing::WithParamInterface<std::tuple<bool, TRuleCase>> {
protected:
    void RegisterServices() override {
        Manager->RegisterServiceClass("OvraService", DeviceServiceClass<TBasicOvraService>());
        Manager->RegisterServiceClass("ModuleService", DeviceServiceClass<TModuleService>());
    }
    void SetUp() override {
        DeviceTestBase::SetUp();
        SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
        if (std::get<0>(GetParam()))
            AttachUdp(std::move(drive), SimTime);
        else
            Attach(std::move(drive), SimTime);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
    }
    TBasicOvraService& S() { return Ovra(*Device); }

    // Every frame sent has reached the other side (copies and withheld
    // answers count as the transcript has them).
    bool Settled() {
        return Runner->Transcript().Frames(SimDirection::In).size() == FramesSent() &&
            Runner->Transcript().Frames(SimDirection::Out).size() == FramesReceived();
    }
    // Runs the main loop until Done, moving the clock 1 ms whenever the
    // server waits for an answer and nothing is under way.
    bool RunClocked(const std::function<bool()>& Done) {
        for (int step = 0; step < 120000; ++step) {
            if (!RunUntil([&] { return Done() || (Settled() && !test::ArmedAnswerWaits(*Server, true).empty()); },
                          test::HangLimit))
                return false;
            if (Done())
                return true;
            SimTime->Advance(1);
        }
        return false;
    }

    // One message of the records Put puts; their results and the answers
    // Get takes from them.
    struct TOutcome {
        std::vector<uint8_t> Results;
        std::vector<MyAnsiString> Values;
    };
    TOutcome Execute(const std::function<void(TOvraActor&)>& Put,
                     const std::function<MyAnsiString(TOvraActor&)>& Get = nullptr) {
        TOvraActorLease actor(*Client);
        actor->Clear();
        bool done = false;
        actor->SetOnResponse([&](TOvraActor&) { done = true; });
        Put(*actor);
        actor->Execute();
        TOutcome out;
        EXPECT_TRUE(RunClocked([&] { return done; })) << "no reply";
        actor->Reset();
        for (int i = 0; i < actor->Count(); ++i, actor->Next()) {
            out.Results.push_back(actor->GetResult());
            out.Values.push_back(actor->GetResult() == 0 && Get ? Get(*actor) : MyAnsiString());
        }
        return out;
    }
    size_t SentOf(const std::string& Hex) {
        size_t n = 0;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            n += SimToHex(f).rfind(Hex, 0) == 0;
        return n;
    }

    std::shared_ptr<test::SimServerClock> SimTime = std::make_shared<test::SimServerClock>(AnswerTime.Clock);
    TDevice* Device = nullptr;
    int Wrong = 0, Failed = 0, Right = 0;
    void Count(bool Ok, const MyAnsiString& Got, const MyAnsiString& Expected, const std::string& What) {
        if (!Ok) {
            ++Failed;
        } else if (Got == Expected) {
            ++Right;
        } else {
            ++Wrong;
            std::printf("%s: %s instead of %s\n", What.c_str(), SimToHex(Got).c_str(), SimToHex(Expected).c_str());
        }
    }
};

TEST_P(AnswerRuleTest, EveryValueIsTheDrivesOrItsReadFails) {
    const TRuleCase& c = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(c.Case) + ": " + c.Fault);
    const std::vector<int32_t> upids = {0x1000, 0x1004, 0x1234};
    const auto readPar = [&](int32_t Upid) {
        return Execute([&](TOvraActor& A) { S().GetParWithUPID()->Put(A, MyAnsiString(1, '\0') + Le16(Upid), 0); },
                       [&](TOvraActor& A) { return S().GetParWithUPID()->GetResponse(A); });
    };
    // The drive's values, read before the fault.
    std::map<int32_t, MyAnsiString> reference;
    if (c.Op == TOp::Params)
        for (int32_t u : upids) {
            TOutcome o = readPar(u);
            ASSERT_EQ(o.Results, std::vector<uint8_t>{0});
            reference[u] = o.Values[0];
        }
    const MyAnsiString block = test::TestBytes(600, 7, 5);
    Runner->WithDrive([&](SimDrive& d) {
        d.Poke(0x1000, block);
        d.Poke(0x2000, block);
        for (int32_t a = 0; a < 8; ++a)
            d.Poke(0x400 + a, Le16(0x1111 * (a + 1)));
        return 0;
    });
    // Rules apart by "; ".
    for (std::string rest = c.Fault; !rest.empty();) {
        const size_t end = rest.find("; ");
        Runner->Faults().Add(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
    }

    switch (c.Op) {
    case TOp::Params:
        for (int pass = 0; pass < 8; ++pass)
            for (int32_t u : upids) {
                TOutcome o = readPar(u);
                Count(o.Results[0] == 0, o.Values[0], reference[u], "UPID " + std::to_string(u));
            }
        break;
    case TOp::Words:
        for (int pass = 0; pass < 4; ++pass)
            for (int32_t a = 0; a < 8; ++a) {
                TOutcome o = Execute([&](TOvraActor& A) { S().GetMemoryWord()->Put(A, 0x400 + a, 0); },
                                     [&](TOvraActor& A) { return Le16(S().GetMemoryWord()->GetData(A)); });
                Count(o.Results[0] == 0, o.Values[0], Le16(0x1111 * (a + 1)), "word " + std::to_string(a));
            }
        break;
    case TOp::Blocks:
        for (int pass = 0; pass < 6; ++pass) {
            TBlockReader r;
            bool done = false;
            r.SetOnResponse([&](auto&) { done = true; });
            r.Put(S(), 0x1000, 600);
            r.Execute();
            ASSERT_TRUE(RunClocked([&] { return done; }));
            Count(r.Result() == 0, r.GetData(600), block, "block read " + std::to_string(pass));
        }
        break;
    case TOp::WriteWords:
        // A write reported done holds its value; a refusal is never
        // reported done.
        for (int32_t a = 0; a < 8; ++a) {
            TOutcome o = Execute([&](TOvraActor& A) { S().SetMemoryWord()->Put(A, 0x400 + a, 0x2000 + a, 0); });
            const MyAnsiString held = Runner->WithDrive([&](SimDrive& d) { return d.Peek(0x400 + a, 2); });
            if (o.Results[0] == 0)
                Count(true, held, Le16(0x2000 + a), "write " + std::to_string(a));
            else
                ++Failed;
        }
        break;
    case TOp::Ignored: {
        for (int pass = 0; pass < 2; ++pass) {
            TBlockReader ignored, other;
            bool done = false;
            ignored.SetOnResponse([&](auto&) { done = true; });
            ignored.Put(S(), 0x2000, 600);
            ignored.Execute();
            ASSERT_TRUE(RunClocked([&] { return done; }));
            EXPECT_EQ(ignored.Result(), OvraResNoAnswer);
            ++Failed;
            done = false;
            other.SetOnResponse([&](auto&) { done = true; });
            other.Put(S(), 0x1000, 600);
            other.Execute();
            ASSERT_TRUE(RunClocked([&] { return done; }));
            // One ignored request is no lost drive: the next read is served.
            Count(other.Result() == 0, other.GetData(600), block, "read after the ignored one");
            EXPECT_EQ(other.Result(), 0);
        }
        break;
    }
    case TOp::Flash: {
        // Three blocks in one message. A flash block reaches the drive once
        // at most, whatever came back.
        const uint32_t base = 0x01000000;
        TOutcome o = Execute([&](TOvraActor& A) {
            for (uint32_t k = 0; k < 3; ++k)
                S().SetFlashBlock()->Put(A, static_cast<int32_t>(base + 50 * k), block.substr(100 * k, 100), 0);
        });
        ASSERT_EQ(o.Results.size(), 3u);
        for (uint32_t k = 0; k < 3; ++k) {
            const std::string address = SimToHex(MyAnsiString{static_cast<char>(0x32)} + SimLE(base + 50 * k, 4));
            EXPECT_LE(SentOf(address), 1u) << "block " << k << " sent again";
            const MyAnsiString held = Runner->WithDrive([&](SimDrive& d) { return d.Peek(base + 50 * k, 100); });
            if (o.Results[k] == 0)
                Count(true, held, block.substr(100 * k, 100), "flash block " + std::to_string(k));
            else
                ++Failed;
        }
        if (std::string(c.Fault).find("status=C4") != std::string::npos) {
            // Refused: the transfer ends there, with the drive's words.
            EXPECT_EQ(o.Results, (std::vector<uint8_t>{0, 0xC4, OvraResTransferEnded}));
        } else if (o.Results[0] != 0) {
            // A message that may not be repeated fails at once.
            EXPECT_EQ(o.Results, (std::vector<uint8_t>(3, OvraResDoubledAnswers)));
        }
        break;
    }
    }
    RecordProperty("right", Right);
    RecordProperty("failed", Failed);
    RecordProperty("wrong", Wrong);
    if ((Wrong > 0 || getenv("VO_RULE_DUMP_ALL")) && getenv("VO_RULE_DUMP"))
        std::printf("%s\n", Runner->Transcript().Dump().c_str());
    EXPECT_EQ(Wrong, 0);
    if (c.AllSucceed) {
        EXPECT_EQ(Failed, 0);
    }
    if (c.Op != TOp::Flash) {
        EXPECT_GT(Right, 0) << "nothing came through";
    }
}

const TRuleCase RuleCases[] = {
    // Careful: after the first answer sent twice, every request goes out
    // behind a barrier; before it, a copy taken shows before the closing
    // barrier's answer (repeat or fail).
    {"ParamsDoubledAtOnce", "Careful", "cmd=88 from=3 times=0 duplicate=0", TOp::Params, true},
    {"ParamsDoubled1ms", "Careful", "cmd=88 from=3 times=0 duplicate=1", TOp::Params, true},
    {"ParamsDoubled5ms", "Careful", "cmd=88 from=3 times=0 duplicate=5", TOp::Params, true},
    {"ParamsDoubled20ms", "Careful", "cmd=88 from=3 times=0 duplicate=20", TOp::Params, true},
    {"ParamsDoubled60ms", "Careful", "cmd=88 from=3 times=0 duplicate=60", TOp::Params, true},
    {"ParamsSparseDoubles", "Careful", "cmd=88 from=5 times=2 duplicate=5", TOp::Params, true},
    {"WordsDoubled1ms", "Careful", "cmd=10 from=2 times=0 duplicate=1", TOp::Words, true},
    {"WritesRefusedDoubled", "Careful", "cmd=11 from=2 times=1 duplicate=1; cmd=11 from=3 times=1 status=C4; cmd=11 from=3 times=1 delay=3", TOp::WriteWords},
    {"WritesDoubled1ms", "Careful", "cmd=11 from=2 times=0 duplicate=1", TOp::WriteWords, true},
    {"BlocksDoubledAtOnce", "Repeat or fail", "cmd=30 from=2 times=0 duplicate=0", TOp::Blocks, true},
    {"BlocksDoubled1ms", "Repeat or fail", "cmd=30 from=2 times=0 duplicate=1", TOp::Blocks, true},
    {"BlocksDoubled60ms", "Repeat or fail", "cmd=30 times=0 duplicate=60", TOp::Blocks, true},
    {"BlocksSparseDouble", "Repeat or fail", "cmd=30 from=4 times=1 duplicate=5", TOp::Blocks, true},
    {"FlashDoubled", "Repeat or fail", "cmd=32 times=0 duplicate=1", TOp::Flash},
    // Out of step: a late answer comes before the barrier's answer.
    {"WordsLate7s", "Out of step", "cmd=10 from=3 times=1 delay=7000", TOp::Words},
    {"BlocksStall10s", "Out of step", "cmd=30 from=2 times=1 delay=10000", TOp::Blocks},
    {"IgnoredAddress", "Out of step", "cmd=30 addr=2000 times=0 drop", TOp::Ignored},
    // Fit: "wait longer" extends the wait; a refusal ends a transfer.
    {"BlocksWaitLonger", "Fit", "cmd=30 from=2 times=1 waitlonger=3,every=2500", TOp::Blocks, true},
    {"FlashRefused", "Fit", "cmd=32 from=2 times=1 status=C4", TOp::Flash},
};

// "Wait longer" with the status service polling: while the drive works on
// the first block of a read (it said "wait longer, 3 s" and answers 2.5 s
// later), the polls reach the drive and are answered, and the read gets its
// own blocks. The poll interval is short on the real clock; the drive's time
// and the answer timers move only when every frame sent has arrived.
class WaitLongerPollTest : public test::DeviceTestBase {
protected:
    void SetUp() override {
        DeviceTestBase::SetUp();
        Attach(SimLoadDrive(SimDataDir() + "/vx41.drive"), SimTime);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
    }
    bool Settled() {
        return Runner->Transcript().Frames(SimDirection::In).size() == FramesSent() &&
            Runner->Transcript().Frames(SimDirection::Out).size() == FramesReceived();
    }
    TScopedTimeOverride Poll{StatusServicePollInterval, 20};
    std::shared_ptr<test::SimServerClock> SimTime = std::make_shared<test::SimServerClock>(AnswerTime.Clock);
    TDevice* Device = nullptr;
};

TEST_F(WaitLongerPollTest, StatusPollsGoOnAndTheReadGetsItsOwnBlocks) {
    const MyAnsiString block = test::TestBytes(600, 7, 5);
    Runner->WithDrive([&](SimDrive& d) {
        d.Poke(0x1000, block);
        return 0;
    });
    Runner->Faults().Add("cmd=30 times=1 waitlonger=3,every=2500");
    TBlockReader r;
    bool done = false;
    r.SetOnResponse([&](auto&) { done = true; });
    r.Put(Ovra(*Device), 0x1000, 600);
    r.Execute();
    // The clock moves 1 ms whenever nothing is under way; between its moves
    // the polls (20 ms apart on the real clock) go out.
    for (int step = 0; step < 20000 && !done; ++step) {
        ASSERT_TRUE(RunUntil([&] { return done || (Settled() && !test::ArmedAnswerWaits(*Server).empty()); },
                             test::HangLimit));
        if (!done) {
            RunUntil([] { return false; }, std::chrono::milliseconds(step % 100 == 0 ? 30 : 0));
            SimTime->Advance(1);
        }
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(r.Result(), 0);
    EXPECT_EQ(r.GetData(600), block);
    // Between the "wait longer" and the block's answer: status reads sent
    // and answered.
    const auto entries = Runner->Transcript().Entries();
    size_t from = entries.size(), to = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string hex = SimToHex(entries[i].frame);
        if (entries[i].direction == SimDirection::Out && hex == "30 01 03")
            from = i;
        if (entries[i].direction == SimDirection::Out && hex.rfind("30 00", 0) == 0 && from < i && to == entries.size())
            to = i;
    }
    ASSERT_LT(from, to);
    int asked = 0, answered = 0;
    for (size_t i = from; i < to; ++i) {
        const std::string hex = SimToHex(entries[i].frame);
        asked += entries[i].direction == SimDirection::In && hex == "03 00";
        answered += entries[i].direction == SimDirection::Out && hex.rfind("03 00", 0) == 0;
    }
    EXPECT_GT(asked, 0);
    // Each answered at once (one asked in the very millisecond of the
    // block's answer is answered right after it).
    EXPECT_GE(answered, asked - 1);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(Device->DeviceType(), dtOnline);
    EXPECT_EQ(Status(*Device).MainState() & 0x8000, 0x8000) << "the drive reads as online";
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerRuleTest, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(RuleCases)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param) ? "Udp" : "Rs232") + std::get<1>(Info.param).Name;
                         });

} // namespace
} // namespace vo
