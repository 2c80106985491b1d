// The rule that matches a drive's answers to requests (comm/ServActr), case
// by case, through the simulated drive on RS232 and on Ethernet: answers
// the link copies (at once, 1, 5, 20 and 60 ms later, landing after later
// answers; on every answer or once; a single copy one or two requests late),
// an answer delivered after the next one, late answers of a drive busy for
// 7 s, "wait longer" with a status read beside it answered late, a drive that
// stalls 10 s and goes on, an address the drive ignores, a refused write
// after a copy, refused writes beside writes whose requests the link copies,
// a refused flash block, two services reading one drive. For
// parameter, word and block reads and for writes: every value is the drive's
// or its read fails, a refused write is never reported done, what reached
// the drive (the transcript) shows that nothing that may not be repeated
// was, and the device says the link doubles answers only where it did.
//
// The drive's time and the server's answer timers are one manual clock; the
// test moves it one millisecond at a time, and only once every frame sent
// has reached the other side and the drive has written every frame due, so
// a loaded machine (or a slow simulator: the SlowSim cases) changes nothing.
#include "comm/OvraDev.h"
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

#include <optional>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <map>
#include <memory>
#include <thread>

namespace vo {
namespace {

enum class TOp {
    Params, // parameter reads by UPID, one message each
    Words, // word reads, one message each
    Blocks, // reads of 600 bytes (blocks of 252, 252, 96), one message each
    WriteWords, // word writes, one message each
    Ignored, // a read at an address the drive ignores, then one elsewhere
    Flash, // three flash blocks in one message
    TwoServices, // a parameter read and a word read of two actors at once, one message each
    StatusBeside, // a block read the drive answers "wait longer", a status read beside it
    CopiedWrites, // writes of one word, each read after it; the link brings write requests to the drive again
    RefusedWrites // writes of a word, each followed by one the drive refuses (outside its memory), then a read
};

struct TRuleCase {
    const char* Name;
    const char* Case; // the rule's case at work, as ARCHITECTURE.md names it
    const char* Fault;
    TOp Op;
    bool AllSucceed = false; // no read may fail either
    bool SlowSim = false; // the simulator's thread stalls 30 ms before each write
    // StatusBeside: the rule added once the drive has said "wait longer" (it
    // then meets the status read beside it).
    const char* Beside = nullptr;
    // Through the UDP relay: its rules (TRelayRule), apart by "; ".
    const char* Relay = nullptr;
    bool Polled = false; // the status service polls the drive (20 ms apart on the real clock)
    bool StartsAction = false; // CopiedWrites: the writes start an action (never written again)
};

std::ostream& operator<<(std::ostream& os, const TRuleCase& c) { return os << c.Name; }

// Whether Fault delivers a frame on a serial line behind a later answer of
// the drive (which answers in DriveMs): a copy that late, one after the K-th
// later answer, an answer delivered late on the link.
bool OvertakesOnSerial(const std::string& Fault, int64_t DriveMs) {
    if (Fault.find("linkdelay") != std::string::npos || Fault.find("after=") != std::string::npos)
        return true;
    for (size_t at = Fault.find("duplicate="); at != std::string::npos; at = Fault.find("duplicate=", at + 1))
        if (std::atoll(Fault.c_str() + at + 10) >= DriveMs)
            return true;
    return false;
}

MyAnsiString Le16(int32_t V) { return MyAnsiString{static_cast<char>(V & 0xFF), static_cast<char>((V >> 8) & 0xFF)}; }

class AnswerRuleTest : public test::DeviceTestBase, public ::testing::WithParamInterface<std::tuple<bool, TRuleCase>> {
protected:
    void RegisterServices() override {
        Manager->RegisterServiceClass("OvraService", DeviceServiceClass<TBasicOvraService>());
        Manager->RegisterServiceClass("ModuleService", DeviceServiceClass<TModuleService>());
        if (std::get<1>(GetParam()).Polled)
            Manager->RegisterServiceClass("StatusService", DeviceServiceClass<TStatusService>());
    }
    TScopedTimeOverride Poll{StatusServicePollInterval, 20};
    void SetUp() override {
        DeviceTestBase::SetUp();
        // RunClocked moves the clock through every wait, a withheld
        // answer's too.
        ExpireLostAnswers = false;
        SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
        if (std::get<1>(GetParam()).Relay)
            AttachUdp(std::move(drive), SimTime, true);
        else if (std::get<0>(GetParam()))
            AttachUdp(std::move(drive), SimTime);
        else
            Attach(std::move(drive), SimTime);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
        // From here the drive takes its time: the clock runs while the
        // server waits for each answer, and a copy N ms late lands after
        // later answers.
        Runner->WithProtocol([](SimProtocol& P) {
            P.SetDefaultDelay(DriveTimeMs);
            return 0;
        });
    }
    TBasicOvraService& S() { return Ovra(*Device); }

    // Every frame sent has reached the other side (copies and withheld
    // answers count as the transcript has them).
    // Through the relay: every datagram it took in went on (or waits for its
    // time), and nothing of it is due.
    bool Settled() {
        const size_t in = Runner->Transcript().Frames(SimDirection::In).size();
        const size_t out = Runner->Transcript().Frames(SimDirection::Out).size();
        if (!Relay)
            return in == FramesSent() && out == FramesReceived();
        return Relay->Idle(SimTime->NowMs()) && Relay->Received(test::TRelayWay::ToDrive) == FramesSent() &&
            in == Relay->Sent(test::TRelayWay::ToDrive) && Relay->Received(test::TRelayWay::FromDrive) == out &&
            FramesReceived() == Relay->Sent(test::TRelayWay::FromDrive);
    }
    // Runs the main loop until Done, moving the clock 1 ms whenever the
    // server waits for an answer and nothing is under way: every frame sent
    // arrived, and the drive has written every frame due by now.
    bool RunClocked(const std::function<bool()>& Done) {
        for (int step = 0; step < 120000; ++step) {
            if (!RunUntil(
                    [&] {
                        return Done() ||
                            (Settled() && test::DueWritten(*Runner, *SimTime) &&
                             !test::ArmedAnswerWaits(*Server, true).empty());
                    },
                    test::HangLimit)) {
                std::printf("HANG at %lld ms: settled=%d due-written=%d in=%zu sent=%llu out=%zu received=%llu\n",
                            static_cast<long long>(SimTime->NowMs()), Settled() ? 1 : 0,
                            test::DueWritten(*Runner, *SimTime) ? 1 : 0,
                            Runner->Transcript().Frames(SimDirection::In).size(), static_cast<unsigned long long>(FramesSent()),
                            Runner->Transcript().Frames(SimDirection::Out).size(),
                            static_cast<unsigned long long>(FramesReceived()));
                for (int i = 0; i < TOvraServer::ActorCount; ++i) {
                    TServerActor& a = Server->Actor(i);
                    std::printf("  actor %d: state %d timer %d left %lld queue %d active %d\n", i, int(a.State()),
                                a.Task().Timer().Pending() ? 1 : 0, static_cast<long long>(a.Task().Timer().Remaining()),
                                int(a.InputQueue().MessageCount()), a.Task().IsActive() ? 1 : 0);
                }
                std::printf("%s\n", Runner->Transcript().Dump().c_str());
                return false;
            }
            if (Done())
                return true;
            SimTime->Advance(1);
        }
        return false;
    }

    // Moves the clock Ms on while nothing waits for an answer (copies the
    // relay holds for a time come meanwhile), in steps of 10 ms, each once
    // every frame sent arrived and the drive wrote every frame due.
    void RunIdle(int64_t Ms) {
        const int64_t until = SimTime->NowMs() + Ms;
        while (SimTime->NowMs() < until) {
            ASSERT_TRUE(RunUntil([&] { return Settled() && test::DueWritten(*Runner, *SimTime); }, test::HangLimit));
            SimTime->Advance(std::min<int64_t>(10, until - SimTime->NowMs()));
        }
        ASSERT_TRUE(RunUntil([&] { return Settled() && test::DueWritten(*Runner, *SimTime); }, test::HangLimit));
    }

    // One message of the records Put puts; their results and the answers
    // Get takes from them.
    struct TOutcome {
        std::vector<uint8_t> Results;
        std::vector<MyAnsiString> Values;
    };
    struct TJob {
        std::function<void(TOvraActor&)> Put;
        std::function<MyAnsiString(TOvraActor&)> Get;
    };
    // Messages of several actors at once (Also: what else to run meanwhile,
    // till it says it is done).
    std::vector<TOutcome> ExecuteAll(const std::vector<TJob>& Jobs, const std::function<bool()>& Also = nullptr) {
        std::vector<std::unique_ptr<TOvraActorLease>> actors;
        size_t done = 0;
        for (const TJob& j : Jobs) {
            actors.push_back(std::make_unique<TOvraActorLease>(*Client));
            TOvraActor& a = **actors.back();
            a.Clear();
            a.SetOnResponse([&](TOvraActor&) { ++done; });
            j.Put(a);
        }
        for (auto& a : actors)
            (*a)->Execute();
        EXPECT_TRUE(RunClocked([&] { return done == Jobs.size() && (!Also || Also()); })) << "no reply";
        std::vector<TOutcome> out(Jobs.size());
        for (size_t k = 0; k < Jobs.size(); ++k) {
            TOvraActor& a = **actors[k];
            a.Reset();
            for (int i = 0; i < a.Count(); ++i, a.Next()) {
                out[k].Results.push_back(a.GetResult());
                out[k].Values.push_back(a.GetResult() == 0 && Jobs[k].Get ? Jobs[k].Get(a) : MyAnsiString());
            }
        }
        return out;
    }
    TOutcome Execute(const std::function<void(TOvraActor&)>& Put,
                     const std::function<MyAnsiString(TOvraActor&)>& Get = nullptr) {
        return ExecuteAll({TJob{Put, Get}})[0];
    }
    // The frames the drive sent since the test's mark.
    size_t SentBack(const std::string& Hex, size_t From) {
        const auto out = Runner->Transcript().Frames(SimDirection::Out);
        size_t n = 0;
        for (size_t i = From; i < out.size(); ++i)
            n += SimToHex(out[i]).rfind(Hex, 0) == 0;
        return n;
    }
    uint64_t DoubledAnswers() {
        uint64_t n = 0;
        for (const auto& d : Server->DeviceList().Devices())
            n += d->DoubledAnswers();
        return n;
    }
    bool Careful() {
        for (const auto& d : Server->DeviceList().Devices())
            if (d->Careful())
                return true;
        return false;
    }
    size_t SentOf(const std::string& Hex) {
        size_t n = 0;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            n += SimToHex(f).rfind(Hex, 0) == 0;
        return n;
    }

    void RunCase();
    static constexpr int64_t DriveTimeMs = 3; // the drive's time for each answer
    // Copies the link sent (the simulator's and the relay's).
    size_t CopiesSent() {
        size_t n = Relay ? Relay->Copies() : 0;
        for (const auto& e : Runner->Transcript().Entries())
            n += e.direction == SimDirection::Out && e.note.find("duplicate") != std::string::npos;
        return n;
    }

    std::shared_ptr<test::SimServerClock> SimTime = std::make_shared<test::SimServerClock>(AnswerTime.Clock);
    TDevice* Device = nullptr;
    // Wrong values, and those of them read while the device was careful
    // already (it had met a copy or a stray answer before the read began:
    // none may be wrong then).
    int Wrong = 0, Failed = 0, Right = 0, WrongWhileCareful = 0;
    bool CarefulBefore = false;
    void Count(bool Ok, const MyAnsiString& Got, const MyAnsiString& Expected, const std::string& What) {
        if (!Ok) {
            ++Failed;
        } else if (Got == Expected) {
            ++Right;
        } else {
            ++Wrong;
            WrongWhileCareful += CarefulBefore ? 1 : 0;
            std::printf("%s: %s instead of %s%s\n", What.c_str(), SimToHex(Got).c_str(), SimToHex(Expected).c_str(),
                        CarefulBefore ? " (careful)" : "");
        }
        CarefulBefore = Careful();
    }
};

// Through a UDP relay that copies and reorders datagrams as a network does
// (the drive itself answers in order).
class RelayRuleTest : public AnswerRuleTest {};

TEST_P(AnswerRuleTest, EveryValueIsTheDrivesOrItsReadFails) { RunCase(); }
TEST_P(RelayRuleTest, EveryValueIsTheDrivesOrItsReadFails) { RunCase(); }

void AnswerRuleTest::RunCase() {
    const TRuleCase& c = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(c.Case) + ": " + c.Fault);
    // The case's time on the drive's clock (what the link cost).
    const int64_t started = SimTime->NowMs();
    const std::vector<int32_t> upids = {0x1000, 0x1004, 0x1234};
    const auto parJob = [&](int32_t Upid) {
        return TJob{[=, this](TOvraActor& A) { S().GetParWithUPID()->Put(A, MyAnsiString(1, '\0') + Le16(Upid), 0); },
                    [this](TOvraActor& A) { return S().GetParWithUPID()->GetResponse(A); }};
    };
    const auto wordJob = [&](int32_t A) {
        return TJob{[=, this](TOvraActor& Actor) { S().GetMemoryWord()->Put(Actor, 0x400 + A, 0); },
                    [this](TOvraActor& Actor) { return Le16(S().GetMemoryWord()->GetData(Actor)); }};
    };
    const TJob statusJob{[this](TOvraActor& A) { S().GetStatus()->Put(A, 0, 0); },
                         [this](TOvraActor& A) {
                             return Le16(S().GetStatus()->GetSerNbrLow(A)) + Le16(S().GetStatus()->GetSerNbrHigh(A)) +
                                 Le16(S().GetStatus()->GetPartNbr(A));
                         }};
    const auto readPar = [&](int32_t Upid) { return ExecuteAll({parJob(Upid)})[0]; };
    // The drive's values, read before the fault.
    std::map<int32_t, MyAnsiString> reference;
    if (c.Op == TOp::Params || c.Op == TOp::TwoServices)
        for (int32_t u : upids) {
            TOutcome o = readPar(u);
            ASSERT_EQ(o.Results, std::vector<uint8_t>{0});
            reference[u] = o.Values[0];
        }
    MyAnsiString identity;
    if (c.Op == TOp::StatusBeside) {
        TOutcome o = ExecuteAll({statusJob})[0];
        ASSERT_EQ(o.Results, std::vector<uint8_t>{0});
        identity = o.Values[0];
    }
    // A busy machine, played: the simulator's thread is held up before each
    // write. Nothing waits for this time; the clock still moves only when
    // the simulator owes nothing due, so the outcome may not change.
    if (c.SlowSim)
        Runner->SetBeforeWrite([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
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
    for (std::string rest = c.Relay ? c.Relay : ""; !rest.empty();) {
        const size_t end = rest.find("; ");
        Relay->Add(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
    }

    switch (c.Op) {
    case TOp::Params:
        for (int pass = 0; pass < 12; ++pass)
            for (int32_t u : upids) {
                TOutcome o = readPar(u);
                Count(o.Results[0] == 0, o.Values[0], reference[u], "UPID " + std::to_string(u));
            }
        break;
    case TOp::Words:
        for (int pass = 0; pass < 4; ++pass)
            for (int32_t a = 0; a < 8; ++a) {
                TOutcome o = ExecuteAll({wordJob(a)})[0];
                Count(o.Results[0] == 0, o.Values[0], Le16(0x1111 * (a + 1)), "word " + std::to_string(a));
            }
        break;
    case TOp::TwoServices:
        // Two actors, each its own message, on the one device at once.
        for (int pass = 0; pass < 4; ++pass)
            for (size_t k = 0; k < upids.size(); ++k) {
                const int32_t a = int32_t(k + 3 * pass) % 8;
                const auto o = ExecuteAll({parJob(upids[k]), wordJob(a)});
                Count(o[0].Results[0] == 0, o[0].Values[0], reference[upids[k]], "UPID " + std::to_string(upids[k]));
                Count(o[1].Results[0] == 0, o[1].Values[0], Le16(0x1111 * (a + 1)), "word " + std::to_string(a));
            }
        break;
    case TOp::StatusBeside:
        for (int pass = 0; pass < 2; ++pass) {
            // The read, and once the drive said "wait longer" a status read
            // beside it (and the rule it meets).
            const size_t mark = Runner->Transcript().Frames(SimDirection::Out).size();
            TBlockReader r;
            bool done = false;
            r.SetOnResponse([&](auto&) { done = true; });
            r.Put(S(), 0x1000, 600);
            r.Execute();
            ASSERT_TRUE(RunClocked([&] { return done || SentBack("30 01", mark) > 0; }));
            TOutcome status;
            if (!done) {
                if (c.Beside)
                    Runner->Faults().Add(c.Beside);
                status = ExecuteAll({statusJob}, [&] { return done; })[0];
            } else {
                status = ExecuteAll({statusJob})[0];
            }
            Count(r.Result() == 0, r.GetData(600), block, "block read " + std::to_string(pass));
            Count(status.Results[0] == 0, status.Values[0], identity, "status read " + std::to_string(pass));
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
        // reported done. A write whose answer could not be proven is read
        // back, not sent again: the drive gets it three times at most.
        for (int32_t a = 0; a < 8; ++a) {
            TOutcome o = Execute([&](TOvraActor& A) { S().SetMemoryWord()->Put(A, 0x400 + a, 0x2000 + a, 0); });
            const MyAnsiString held = Runner->WithDrive([&](SimDrive& d) { return d.Peek(0x400 + a, 2); });
            if (o.Results[0] == 0)
                Count(true, held, Le16(0x2000 + a), "write " + std::to_string(a));
            else
                ++Failed;
            const MyAnsiString request = MyAnsiString(1, '\x11') + SimLE(0x400 + a, 4);
            EXPECT_LE(SentOf(SimToHex(request)), static_cast<size_t>(ServerActorMessageAttempts)) << "write " << a;
        }
        break;
    case TOp::CopiedWrites: {
        // A setting (a parameter of a parameter tree, as the parameter
        // services tell the devices) written again and again: a read after a
        // write gives the value written, and after the copies came it holds
        // the last value reported written: what a copy undid was written
        // again, and only that.
        struct TOneSetting : TDriveSettings {
            std::optional<MyAnsiString> Setting(int32_t, uint16_t Upid) const override {
                return Upid == 0x1000 ? std::optional<MyAnsiString>("Max Current") : std::nullopt;
            }
        };
        InstallDriveSettings(std::make_shared<TOneSetting>());
        struct TUninstall {
            ~TUninstall() { InstallDriveSettings(nullptr); }
        } uninstall;
        const size_t size = Runner->WithDrive([&](SimDrive& d) { return size_t{d.FindParameter(0x1000)->size}; });
        const auto value = [&](int32_t V) {
            MyAnsiString v = Le16(V);
            v.resize(size, '\0');
            return v;
        };
        std::optional<int32_t> last;
        for (int32_t i = 0; i < 8; ++i) {
            TOutcome w = Execute([&](TOvraActor& A) {
                S().SetParWithUPID()->Put(A, MyAnsiString(1, '\0') + Le16(0x1000) + Le16(0x3000 + i), 0);
                if (c.StartsAction) {
                    TServiceRecordHeader h = A.GetHeader();
                    h.StartsAction = true;
                    A.SetHeader(h);
                }
            });
            last = w.Results[0] == 0 ? std::optional<int32_t>(0x3000 + i) : std::nullopt;
            if (!last) {
                ++Failed;
                continue;
            }
            TOutcome r = ExecuteAll({parJob(0x1000)})[0];
            Count(r.Results[0] == 0, r.Values[0], value(*last), "read after write " + std::to_string(i));
        }
        // Reads of a word bring the copies held for later requests (within
        // the copy time), then the time brings those held for it.
        for (int i = 0; i < 4; ++i) {
            TOutcome o = ExecuteAll({wordJob(1)})[0];
            Count(o.Results[0] == 0, o.Values[0], Le16(0x2222), "read of a word");
        }
        RunIdle(ProofCopyHorizonMs - 500);
        TOutcome r = ExecuteAll({parJob(0x1000)})[0];
        ASSERT_TRUE(last) << "the last write failed";
        const MyAnsiString held = Runner->WithDrive([&](SimDrive& d) { return d.FindParameter(0x1000)->rom; });
        uint64_t seen = 0;
        std::vector<MyAnsiString> lines;
        for (const auto& d : Server->DeviceList().Devices())
            for (const MyAnsiString& l : d->RedoLines(seen))
                lines.push_back(l);
        if (c.StartsAction) {
            // Never written again: named by caption and UPID with what the
            // drive holds.
            EXPECT_NE(SimToHex(held), SimToHex(value(*last))) << "a write that starts an action went again";
            const MyAnsiString named = "the write of parameter Max Current (1000h, ROM) that starts an action (89h) "
                                       "may have been executed again by a request the link brought twice; it is not "
                                       "sent again; the drive now holds " +
                RedoValueText(held) + ".";
            EXPECT_NE(std::find(lines.begin(), lines.end(), named), lines.end()) << named;
            break;
        }
        Count(r.Results[0] == 0, r.Values[0], value(*last), "read after the copies");
        EXPECT_EQ(SimToHex(held), SimToHex(value(*last))) << "a write undone";
        for (const MyAnsiString& l : lines)
            EXPECT_NE(l.find("parameter Max Current (1000h, ROM)"), MyAnsiString::npos) << l;
        break;
    }
    case TOp::RefusedWrites: {
        // Beside writes the drive takes, writes outside its memory: each of
        // those ends with the drive's refusal, where the link brought a
        // request of another write to the drive again as well (its answer
        // then comes beside the refusal, and the refusal cannot be proven
        // from the answers alone: the place's read is refused too).
        for (int32_t i = 0; i < 8; ++i) {
            TOutcome w = Execute([&](TOvraActor& A) { S().SetMemoryWord()->Put(A, 0x400, 0x3000 + i, 0); });
            TOutcome refused = Execute([&](TOvraActor& A) { S().SetMemoryWord()->Put(A, 0x200000, 0x3000 + i, 0); });
            EXPECT_EQ(refused.Results[0], 0xC3) << "refused write " << i;
            TOutcome r = ExecuteAll({wordJob(0)})[0];
            if (w.Results[0] == 0)
                Count(r.Results[0] == 0, r.Values[0], Le16(0x3000 + i), "read after write " + std::to_string(i));
            else
                ++Failed;
        }
        break;
    }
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
    // "The link doubles answers" only where the link copied one.
    const bool copied = CopiesSent() > 0;
    const uint64_t doubled = DoubledAnswers();
    RecordProperty("right", Right);
    RecordProperty("failed", Failed);
    RecordProperty("wrong", Wrong);
    RecordProperty("doubled", static_cast<int>(doubled));
    std::printf("RULE %s%s right=%d failed=%d wrong=%d doubled=%llu careful=%d copies=%zu ms=%lld\n",
                Relay ? "" : OverEthernet() ? "Udp"
                                            : "Rs232",
                c.Name, Right, Failed, Wrong,
                static_cast<unsigned long long>(doubled), Careful() ? 1 : 0, CopiesSent(),
                static_cast<long long>(SimTime->NowMs() - started));
    // (A late answer makes the device prove every value from then on, but
    // is not told as doubled.)
    if (!copied) {
        EXPECT_EQ(doubled, 0u) << "doubled answers reported, but the link copied none";
    }
    if ((Wrong > 0 || getenv("VO_RULE_DUMP_ALL")) && getenv("VO_RULE_DUMP"))
        std::printf("%s\n", Runner->Transcript().Dump().c_str());
    // Once a device met a surplus answer it proves every value: none wrong.
    EXPECT_EQ(WrongWhileCareful, 0);
    // On a network link, and on a serial line whose copies come in order
    // (before the drive's next answer), none is wrong either, even at the
    // first copy. A serial line whose copies or answers come after later
    // answers is beyond the model (README, "What the system does not do"):
    // reads taken in order shift until a write, a command, a refusal or a
    // surplus answer shows it.
    if (OverEthernet() || Relay || !OvertakesOnSerial(c.Fault, DriveTimeMs)) {
        EXPECT_EQ(Wrong, 0);
    }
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
    // Every answer copied: at once and 1 or 5 ms later the copies land in
    // the window of their own record and every read goes through; 20 and
    // 60 ms later they land in the windows of later records, whose answers
    // can then be told from them only once such a record's answer was
    // proven before: reads may fail, never give a wrong value.
    {"ParamsDoubledAtOnce", "Careful", "cmd=88 from=3 times=0 duplicate=0", TOp::Params, true},
    {"ParamsDoubled1ms", "Careful", "cmd=88 from=3 times=0 duplicate=1", TOp::Params, true},
    {"ParamsDoubled5ms", "Careful", "cmd=88 from=3 times=0 duplicate=5", TOp::Params, true},
    {"ParamsDoubled20ms", "Careful", "cmd=88 from=3 times=0 duplicate=20", TOp::Params},
    {"ParamsDoubled60ms", "Careful", "cmd=88 from=3 times=0 duplicate=60", TOp::Params},
    {"ParamsSparseDoubles", "Careful", "cmd=88 from=5 times=2 duplicate=5", TOp::Params, true},
    {"WordsDoubled1ms", "Careful", "cmd=10 from=2 times=0 duplicate=1", TOp::Words, true},
    {"WritesRefusedDoubled", "Careful", "cmd=11 from=2 times=1 duplicate=1; cmd=11 from=3 times=1 status=C4; cmd=11 from=3 times=1 delay=3", TOp::WriteWords},
    // Every write's answer comes twice inside its own window: a copied
    // answer cannot be told from the write brought twice; each write is
    // read back and is done where the drive holds its value.
    {"WritesDoubled1ms", "Careful", "cmd=11 from=2 times=0 duplicate=1", TOp::WriteWords, true},
    {"BlocksDoubledAtOnce", "Repeat or fail", "cmd=30 from=2 times=0 duplicate=0", TOp::Blocks, true},
    {"BlocksDoubled1ms", "Repeat or fail", "cmd=30 from=2 times=0 duplicate=1", TOp::Blocks, true},
    // (60 ms late, the copies of the first passes all land in the window of
    // a later one: more than one fault in a window, which no count proves;
    // that read fails, none is wrong.)
    {"BlocksDoubled60ms", "Repeat or fail", "cmd=30 times=0 duplicate=60", TOp::Blocks},
    {"BlocksSparseDouble", "Repeat or fail", "cmd=30 from=4 times=1 duplicate=5", TOp::Blocks, true},
    {"FlashDoubled", "Repeat or fail", "cmd=32 times=0 duplicate=1", TOp::Flash},
    // Out of step: a late answer comes before the barrier's answer.
    {"WordsLate7s", "Out of step", "cmd=10 from=3 times=1 delay=7000", TOp::Words},
    {"BlocksStall10s", "Out of step", "cmd=30 from=2 times=1 delay=10000", TOp::Blocks},
    {"IgnoredAddress", "Out of step", "cmd=30 addr=2000 times=0 drop", TOp::Ignored},
    // Fit: "wait longer" extends the wait; a refusal ends a transfer.
    {"BlocksWaitLonger", "Fit", "cmd=30 from=2 times=1 waitlonger=3,every=2500", TOp::Blocks, true},
    {"FlashRefused", "Fit", "cmd=32 from=2 times=1 status=C4", TOp::Flash},
    // The link's copies land after later answers (nothing holds the drive's
    // next answer back behind a copy).
    {"WordsDoubledAtOnce", "Copies", "cmd=10 from=2 times=0 duplicate=0", TOp::Words},
    {"WordsDoubled5ms", "Copies", "cmd=10 from=2 times=0 duplicate=5", TOp::Words},
    {"WordsDoubled20ms", "Copies", "cmd=10 from=2 times=0 duplicate=20", TOp::Words},
    {"WordsDoubled60ms", "Copies", "cmd=10 from=2 times=0 duplicate=60", TOp::Words},
    {"BlocksDoubled5ms", "Copies", "cmd=30 from=2 times=0 duplicate=5", TOp::Blocks},
    {"BlocksDoubled20ms", "Copies", "cmd=30 from=2 times=0 duplicate=20", TOp::Blocks},
    {"WritesDoubledAtOnce", "Copies", "cmd=11 from=2 times=0 duplicate=0", TOp::WriteWords},
    {"WritesDoubled5ms", "Copies", "cmd=11 from=2 times=0 duplicate=5", TOp::WriteWords},
    {"WritesDoubled20ms", "Copies", "cmd=11 from=2 times=0 duplicate=20", TOp::WriteWords},
    {"WritesDoubled60ms", "Copies", "cmd=11 from=2 times=0 duplicate=60", TOp::WriteWords},
    // A single copy on a link that never doubled before, delivered one or
    // two answers late.
    {"ParamsCopyOneLate", "Single copy", "cmd=88 from=5 times=1 duplicate,after=1", TOp::Params},
    {"ParamsCopyTwoLate", "Single copy", "cmd=88 from=5 times=1 duplicate,after=2", TOp::Params},
    {"WordsCopyOneLate", "Single copy", "cmd=10 from=3 times=1 duplicate,after=1", TOp::Words},
    {"WordsCopyTwoLate", "Single copy", "cmd=10 from=3 times=1 duplicate,after=2", TOp::Words},
    {"BlocksCopyOneLate", "Single copy", "cmd=30 from=2 times=1 duplicate,after=1", TOp::Blocks},
    {"BlocksCopyTwoLate", "Single copy", "cmd=30 from=2 times=1 duplicate,after=2", TOp::Blocks},
    {"WritesCopyOneLate", "Single copy", "cmd=11 from=3 times=1 duplicate,after=1", TOp::WriteWords},
    {"WritesCopyTwoLate", "Single copy", "cmd=11 from=3 times=1 duplicate,after=2", TOp::WriteWords},
    // One answer delivered after the next (reordered on the link).
    {"ParamsReordered", "Reordered", "cmd=88 from=5 times=1 linkdelay,after=1", TOp::Params},
    {"WordsReordered", "Reordered", "cmd=10 from=3 times=1 linkdelay,after=1", TOp::Words},
    {"BlocksReordered", "Reordered", "cmd=30 from=2 times=1 linkdelay,after=1", TOp::Blocks},
    // A refusal after a copy: another write's "11 00" came twice; the refused
    // write is never reported done.
    {"WritesRefusedAfterCopy", "Refusal", "cmd=11 from=2 times=1 duplicate,after=1; cmd=11 from=3 times=1 status=C4", TOp::WriteWords},
    {"WritesRefusedAfterCopy5ms", "Refusal", "cmd=11 from=2 times=1 duplicate=5; cmd=11 from=3 times=1 status=C4", TOp::WriteWords},
    // Two services reading one drive.
    {"TwoServices", "Two services", "", TOp::TwoServices, true},
    {"TwoServicesParamsDoubled1ms", "Two services", "cmd=88 from=3 times=0 duplicate=1", TOp::TwoServices},
    {"TwoServicesWordsDoubled1ms", "Two services", "cmd=10 from=2 times=0 duplicate=1", TOp::TwoServices},
    // The drive's own slowness: a stall of 10 s, a 7 s late answer.
    {"WordsStall10s", "Stall", "cmd=10 from=3 times=1 delay=10000", TOp::Words},
    {"ParamsStall10s", "Stall", "cmd=88 from=5 times=1 delay=10000", TOp::Params},
    {"ParamsLate7s", "Late", "cmd=88 from=5 times=1 delay=7000", TOp::Params},
    {"BlocksLate7s", "Late", "cmd=30 from=2 times=1 delay=7000", TOp::Blocks},
    // A status read beside "wait longer", answered late (after its wait) or
    // within it.
    {"StatusBesideAnsweredLate", "Wait longer", "cmd=30 from=2 times=1 waitlonger=3,every=2500", TOp::StatusBeside,
     false, false, "cmd=03 times=1 delay=2100"},
    {"StatusBesideAnswered500ms", "Wait longer", "cmd=30 from=2 times=1 waitlonger=3,every=2500", TOp::StatusBeside,
     false, false, "cmd=03 times=1 delay=500"},
    // The same with the status service polling the drive: its status answers
    // still owed after a stall or a late answer are no doubles.
    {"WordsStall10sPolled", "Polled", "cmd=10 from=3 times=1 delay=10000", TOp::Words, false, false, nullptr, nullptr,
     true},
    {"WordsLate7sPolled", "Polled", "cmd=10 from=3 times=1 delay=7000", TOp::Words, false, false, nullptr, nullptr, true},
    {"BlocksWaitLongerPolled", "Polled", "cmd=30 from=2 times=1 waitlonger=3,every=2500", TOp::Blocks, true, false,
     nullptr, nullptr, true},
    {"BlocksWaitLongerPolledLateStatus", "Polled", "cmd=30 from=2 times=1 waitlonger=3,every=2500; cmd=03 from=3 times=1 delay=2100",
     TOp::Blocks, false, false, nullptr, nullptr, true},
    {"ParamsDoubled1msPolled", "Polled", "cmd=88 from=3 times=0 duplicate=1", TOp::Params, false, false, nullptr, nullptr,
     true},
    // A slow simulator's thread (30 ms before each write) changes nothing.
    {"ParamsDoubled1msSlowSim", "Slow simulator", "cmd=88 from=3 times=0 duplicate=1", TOp::Params, true, true},
    {"WordsLate7sSlowSim", "Slow simulator", "cmd=10 from=3 times=1 delay=7000", TOp::Words, false, true},
    {"BlocksWaitLongerSlowSim", "Slow simulator", "cmd=30 from=2 times=1 waitlonger=3,every=2500", TOp::Blocks, true, true},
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
    // The clock moves 1 ms whenever nothing is under way (every frame sent
    // arrived, the drive wrote every frame due); every 100 ms of the drive's
    // time, while the read waits, the clock stands until a poll (20 ms apart
    // on the real clock) has gone out, however slowly the machine runs.
    size_t polls = 0;
    const auto pollsSent = [&] {
        size_t n = 0;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            n += !f.empty() && static_cast<uint8_t>(f[0]) == 0x03;
        return n;
    };
    const auto quiet = [&] {
        return done || (Settled() && test::DueWritten(*Runner, *SimTime) && !test::ArmedAnswerWaits(*Server).empty());
    };
    for (int step = 0; step < 20000 && !done; ++step) {
        ASSERT_TRUE(RunUntil(quiet, test::HangLimit));
        if (done)
            break;
        if (step % 100 == 0) {
            ASSERT_TRUE(RunUntil([&] { return done || pollsSent() > polls; }, test::HangLimit)) << "no poll";
            polls = pollsSent();
            if (done)
                break;
            ASSERT_TRUE(RunUntil(quiet, test::HangLimit));
            if (done)
                break;
        }
        SimTime->Advance(1);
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

// A drive that stalls 90 s while a view reads it cyclically (every 500 ms of
// the tests' clock), on RS232 and on UDP: once it is shown lost it gets the
// status probes alone, at most one a second, and no barrier; when it goes on
// and answers everything sent meanwhile, it is back, nothing calls its link
// one that doubles answers, and the view reads the drive's value again. The
// drive's time and the answer timers are one manual clock, moved only while
// every frame sent has arrived and the drive has written every frame due;
// the status poll (20 ms apart) runs on the real clock.
class LostDriveProbeTest : public test::DeviceTestBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DeviceTestBase::SetUp();
        if (GetParam())
            AttachUdp(SimLoadDrive(SimDataDir() + "/vx41.drive"), SimTime);
        else
            Attach(SimLoadDrive(SimDataDir() + "/vx41.drive"), SimTime);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
        // From here every answer takes the drive 3 ms: the clock moves only
        // while the server waits.
        Runner->WithProtocol([](SimProtocol& P) {
            P.SetDefaultDelay(3);
            return 0;
        });
    }
    int64_t owedAnswers() {
        int64_t n = 0;
        for (const auto& d : Server->DeviceList().Devices())
            n += d->OwedAnswers();
        return n;
    }
    bool Settled() {
        return Runner->Transcript().Frames(SimDirection::In).size() == FramesSent() &&
            Runner->Transcript().Frames(SimDirection::Out).size() == FramesReceived();
    }
    uint64_t DoubledAnswers() {
        uint64_t n = 0;
        for (const auto& d : Server->DeviceList().Devices())
            n += d->DoubledAnswers();
        return n;
    }
    TScopedTimeOverride Poll{StatusServicePollInterval, 20};
    std::shared_ptr<test::SimServerClock> SimTime = std::make_shared<test::SimServerClock>(AnswerTime.Clock);
    TDevice* Device = nullptr;
};

TEST_P(LostDriveProbeTest, AStalledDriveGetsOneProbeASecondAndIsNoDoublingLink) {
    const MyAnsiString value("\x34\x12", 2);
    Runner->WithDrive([&](SimDrive& d) {
        d.Poke(0x1000, value);
        return 0;
    });
    // The view: a word read every 500 ms of the clock, its results by time.
    constexpr int64_t ViewEvery = 500;
    TOvraActorLease view(*Client);
    bool reading = false;
    int64_t lastRead = -1000000;
    std::vector<std::pair<int64_t, uint8_t>> results;
    std::vector<MyAnsiString> values;
    view->SetOnResponse([&](TOvraActor& A) {
        A.Reset();
        results.emplace_back(SimTime->NowMs(), A.GetResult());
        values.push_back(A.GetResult() == 0 ? Le16(Ovra(*Device).GetMemoryWord()->GetData(A)) : MyAnsiString());
        reading = false;
    });
    const auto readNow = [&] {
        if (reading || SimTime->NowMs() - lastRead < ViewEvery)
            return;
        reading = true;
        lastRead = SimTime->NowMs();
        view->Clear();
        Ovra(*Device).GetMemoryWord()->Put(*view, 0x1000, 0);
        view->Execute();
    };
    // The next request of any kind stalls the drive 90 s: every later
    // answer waits behind it.
    const int64_t stall = 90000;
    const int64_t start = SimTime->NowMs();
    Runner->Faults().Add(ansi::Fmt("times=1 delay=%lld", static_cast<long long>(stall)));
    int64_t lostAt = -1, backAt = -1;
    size_t sentWhenLost = 0;
    std::vector<MyAnsiString> whileLost;
    while (SimTime->NowMs() < start + stall + 30000) {
        readNow();
        ASSERT_TRUE(RunUntil(
            [&] {
                return Settled() && test::DueWritten(*Runner, *SimTime) &&
                    (!test::ArmedAnswerWaits(*Server, true).empty() || !test::ArmedSettleWaits(*Server).empty());
            },
            test::HangLimit))
            << "at " << SimTime->NowMs() - start << " ms";
        const bool lost = Device->DeviceType() == dtConnectionLost;
        if (lost && lostAt < 0) {
            lostAt = SimTime->NowMs();
            sentWhenLost = Runner->Transcript().Entries().size();
        }
        if (lostAt >= 0 && backAt < 0 && !lost) {
            backAt = SimTime->NowMs();
            // What the drive received from then on till it answered again
            // (a stalled drive answers nothing before).
            const auto entries = Runner->Transcript().Entries();
            for (size_t i = sentWhenLost; i < entries.size() && entries[i].direction != SimDirection::Out; ++i)
                if (entries[i].direction == SimDirection::In)
                    whileLost.push_back(entries[i].frame);
        }
        // On to the next thing due: a wait's end, the drive's next answer,
        // the view's next read.
        int64_t step = ViewEvery;
        for (int64_t w : test::ArmedAnswerWaits(*Server, true))
            step = std::min(step, w);
        for (int64_t w : test::ArmedSettleWaits(*Server))
            step = std::min(step, w);
        if (const int64_t due = Runner->NextDueMs(); due != INT64_MAX && due > SimTime->NowMs())
            step = std::min(step, due - SimTime->NowMs());
        if (!reading)
            step = std::min(step, lastRead + ViewEvery - SimTime->NowMs());
        SimTime->Advance(std::max<int64_t>(step, 1));
    }
    ASSERT_GE(lostAt, 0) << "never shown lost";
    ASSERT_GE(backAt, start + stall) << "never back";
    // Probes alone, a second apart at least (a frame sent at the very
    // moment the drive was seen lost may be one more).
    size_t status = 0;
    std::string sent;
    for (const MyAnsiString& f : whileLost) {
        status += SimToHex(f) == "03 00";
        sent += SimToHex(f) + "; ";
    }
    EXPECT_EQ(status, whileLost.size()) << "only status reads go to a lost drive: " << sent;
    EXPECT_LE(static_cast<int64_t>(whileLost.size()), (backAt - lostAt) / LostDriveProbeSpacingMs + 2);
    EXPECT_GT(whileLost.size(), 10u) << "a lost drive is probed";
    EXPECT_EQ(DoubledAnswers(), 0u);
    EXPECT_FALSE(Trace.Contains("doubles answers"));
    EXPECT_EQ(Device->DeviceType(), dtOnline);
    // The view's reads after the drive is back give its value.
    int after = 0;
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].first > backAt + 5000) {
            ++after;
            EXPECT_EQ(results[i].second, 0) << "at " << results[i].first - start << " ms";
            if (results[i].second == 0) {
                EXPECT_EQ(values[i], value);
            }
        }
    EXPECT_GT(after, 5);
}

// A drive that stalls 20 s on a word read while a view reads two words of
// different values in turn, and then answers everything in order: the
// status poll goes beside the read left unanswered and tells the drive lost
// within 7 s of the stall (not after the read's tries and the next ones');
// a read already at the server when the drive is shown lost is not sent;
// no read ever takes another one's answer (the stalled read's answer comes
// first after the stall); once back, the view reads the drive's values.
TEST_P(LostDriveProbeTest, AStallIsToldWithinSevenSecondsAndNoReadTakesAnOwedAnswer) {
    const std::map<int32_t, MyAnsiString> held{{0x100, MyAnsiString("\x11\x11", 2)}, {0x101, MyAnsiString("\x22\x22", 2)}};
    Runner->WithDrive([&](SimDrive& d) {
        for (const auto& [address, value] : held)
            d.Poke(address, value);
        return 0;
    });
    constexpr int64_t ViewEvery = 500;
    TOvraActorLease view(*Client);
    bool reading = false;
    int64_t lastRead = -1000000;
    int32_t next = 0x100;
    struct TRead {
        int64_t At;
        int32_t Address;
        uint8_t Result;
        MyAnsiString Value;
    };
    std::vector<TRead> reads;
    view->SetOnResponse([&](TOvraActor& A) {
        A.Reset();
        const uint8_t result = A.GetResult();
        const int32_t address = Ovra(*Device).GetMemoryWord()->GetAddress(A);
        reads.push_back({SimTime->NowMs(), address, result,
                         result == 0 ? Le16(Ovra(*Device).GetMemoryWord()->GetData(A)) : MyAnsiString()});
        reading = false;
    });
    const auto readNow = [&] {
        if (reading || SimTime->NowMs() - lastRead < ViewEvery)
            return;
        reading = true;
        lastRead = SimTime->NowMs();
        view->Clear();
        Ovra(*Device).GetMemoryWord()->Put(*view, next, 0);
        next = next == 0x100 ? 0x101 : 0x100;
        view->Execute();
    };
    const auto beside = [&] {
        for (int i = 0; i < TOvraServer::ActorCount; ++i)
            if (Server->Actor(i).State() == TServerActor::asBeside)
                return true;
        return false;
    };
    const int64_t stall = 20000;
    const int64_t start = SimTime->NowMs();
    Runner->Faults().Add(ansi::Fmt("cmd=10 times=1 delay=%lld", static_cast<long long>(stall)));
    int64_t lostAt = -1, backAt = -1;
    bool besideSeen = false;
    // A read that reaches the server while the drive is shown lost, shortly
    // before the drive answers again (an actor that probes is not held
    // back): it must not take the stalled read's answer.
    TOvraActorLease late(*Client);
    late->SetProbesLostLink(true);
    bool lateSent = false, lateDone = false;
    late->SetOnResponse([&](TOvraActor& A) {
        A.Reset();
        reads.push_back({SimTime->NowMs(), 0x101, A.GetResult(),
                         A.GetResult() == 0 ? Le16(Ovra(*Device).GetMemoryWord()->GetData(A)) : MyAnsiString()});
        lateDone = true;
    });
    size_t inWhenLost = 0;
    while (SimTime->NowMs() < start + stall + 20000) {
        readNow();
        if (!lateSent && lostAt >= 0 && SimTime->NowMs() >= start + stall - 1500) {
            lateSent = true;
            late->Clear();
            Ovra(*Device).GetMemoryWord()->Put(*late, 0x101, 0);
            late->Execute();
        }
        const auto lost = [&] { return Device->DeviceType() == dtConnectionLost; };
        ASSERT_TRUE(RunUntil(
            [&] {
                return Settled() && test::DueWritten(*Runner, *SimTime) &&
                    (!test::ArmedAnswerWaits(*Server, true).empty() || !test::ArmedSettleWaits(*Server).empty());
            },
            test::HangLimit))
            << "at " << SimTime->NowMs() - start << " ms";
        if (lostAt < 0 && SimTime->NowMs() < start + stall) {
            // The poll runs on the real clock: the test's clock stands still
            // from the moment the device is lent for a status read (a word
            // read went out after one left unanswered) till the poll's read
            // is beside it (it stays so till the test's clock ends its wait)
            // or its verdict is in. However slowly the poll runs, it cannot
            // miss the lend; a read that went its own way instead never
            // comes beside and fails here.
            const auto in = Runner->Transcript().Frames(SimDirection::In);
            const bool lent = !in.empty() && !in.back().empty() && static_cast<uint8_t>(in.back()[0]) == 0x10 &&
                owedAnswers() > 0;
            if ((lent || besideSeen) && !lost()) {
                ASSERT_TRUE(RunUntil([&] { return lost() || beside(); }, test::HangLimit))
                    << "no status read beside at " << SimTime->NowMs() - start << " ms";
            }
            if (beside())
                besideSeen = true;
        }
        if (lost() && lostAt < 0) {
            lostAt = SimTime->NowMs();
            inWhenLost = Runner->Transcript().Frames(SimDirection::In).size();
        }
        if (lostAt >= 0 && backAt < 0 && !lost())
            backAt = SimTime->NowMs();
        int64_t step = ViewEvery;
        for (int64_t w : test::ArmedAnswerWaits(*Server, true))
            step = std::min(step, w);
        for (int64_t w : test::ArmedSettleWaits(*Server))
            step = std::min(step, w);
        if (const int64_t due = Runner->NextDueMs(); due != INT64_MAX && due > SimTime->NowMs())
            step = std::min(step, due - SimTime->NowMs());
        if (!reading)
            step = std::min(step, lastRead + ViewEvery - SimTime->NowMs());
        SimTime->Advance(std::max<int64_t>(step, 1));
    }
    ASSERT_GE(lostAt, 0) << "never shown lost";
    std::printf("shown lost %lld ms after the stall began\n", static_cast<long long>(lostAt - start));
    EXPECT_LE(lostAt - start, 7000);
    ASSERT_GE(backAt, start + stall) << "never back";
    EXPECT_TRUE(lateSent && lateDone);
    // Till the drive answered a status read again (the program can show it
    // back no sooner: whatever reached the drive before that answer went
    // out went while it was shown lost), only status reads (and barriers
    // after them) reached it. One frame may cross the verdict: the next try
    // of the word read left unanswered, written as the drive was being
    // shown lost (the same read again, so an answer owed for it is its
    // own); the test sees the verdict only after the frame is on its way.
    // The test looks at the program's verdicts between its moves of the
    // clock: the drive's own transcript tells where its answers began.
    size_t inWhenBack = 0;
    {
        const auto entries = Runner->Transcript().Entries();
        size_t in = 0;
        for (const auto& e : entries) {
            if (e.direction == SimDirection::In)
                ++in;
            else if (e.direction == SimDirection::Out && in > inWhenLost && !e.frame.empty() &&
                     static_cast<uint8_t>(e.frame[0]) == 0x03) {
                inWhenBack = in;
                break;
            }
        }
        ASSERT_GT(inWhenBack, 0u) << "the drive never answered a status read after it was shown lost";
    }
    const auto in = Runner->Transcript().Frames(SimDirection::In);
    const auto isWordRead = [](const auto& Frame) { return !Frame.empty() && static_cast<uint8_t>(Frame[0]) == 0x10; };
    std::optional<size_t> lastBefore;
    for (size_t i = 0; i < inWhenLost && i < in.size(); ++i)
        if (isWordRead(in[i]))
            lastBefore = i;
    bool retryCrossed = false;
    for (size_t i = inWhenLost; i < inWhenBack && i < in.size(); ++i) {
        if (!isWordRead(in[i]))
            continue;
        if (!retryCrossed && lastBefore && in[i] == in[*lastBefore]) {
            retryCrossed = true;
            continue;
        }
        ADD_FAILURE() << "a word read went to the lost drive: " << SimToHex(in[i]);
    }
    int after = 0;
    for (const TRead& r : reads) {
        if (r.Result == 0) {
            EXPECT_EQ(SimToHex(r.Value), SimToHex(held.at(r.Address)))
                << "read of " << r.Address << " at " << r.At - start << " ms";
        }
        if (r.At > backAt + 5000) {
            ++after;
            EXPECT_EQ(r.Result, 0) << "at " << r.At - start << " ms";
        }
    }
    EXPECT_GT(after, 5);
    EXPECT_EQ(Device->DeviceType(), dtOnline);
}

INSTANTIATE_TEST_SUITE_P(Links, LostDriveProbeTest, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "Udp" : "Rs232"); });

// Through the relay: copies of the drive's datagrams at several delays, one
// datagram delivered after the next, two services at once.
const TRuleCase RelayCases[] = {
    {"RelayParamsCopy1ms", "Relay", "", TOp::Params, false, false, nullptr, "copy=1 times=0"},
    {"RelayParamsCopy20ms", "Relay", "", TOp::Params, false, false, nullptr, "copy=20 times=0"},
    {"RelayWordsCopy1ms", "Relay", "", TOp::Words, false, false, nullptr, "copy=1 times=0"},
    {"RelayWordsCopy5ms", "Relay", "", TOp::Words, false, false, nullptr, "copy=5 times=0"},
    {"RelayWordsCopy20ms", "Relay", "", TOp::Words, false, false, nullptr, "copy=20 times=0"},
    {"RelayWordsCopy60ms", "Relay", "", TOp::Words, false, false, nullptr, "copy=60 times=0"},
    {"RelayWordsSingleCopy5ms", "Relay", "", TOp::Words, false, false, nullptr, "from=6 times=1 copy=5"},
    {"RelayBlocksCopy5ms", "Relay", "", TOp::Blocks, false, false, nullptr, "copy=5 times=0"},
    {"RelayBlocksCopy20ms", "Relay", "", TOp::Blocks, false, false, nullptr, "copy=20 times=0"},
    {"RelayWritesCopyAtOnce", "Relay", "", TOp::WriteWords, true, false, nullptr, "copy=0 times=0"},
    {"RelayWritesCopy1ms", "Relay", "", TOp::WriteWords, true, false, nullptr, "copy=1 times=0"},
    {"RelayWritesCopy5ms", "Relay", "", TOp::WriteWords, false, false, nullptr, "copy=5 times=0"},
    {"RelayWritesRefusedAfterCopy", "Relay", "cmd=11 from=3 times=1 status=C4", TOp::WriteWords, false, false,
     nullptr, "from=2 times=1 copy,after=1"},
    {"RelayParamsReordered", "Relay", "", TOp::Params, false, false, nullptr, "from=6 times=1 hold,after=1"},
    {"RelayWordsReordered", "Relay", "", TOp::Words, false, false, nullptr, "from=6 times=1 hold,after=1"},
    {"RelayBlocksReordered", "Relay", "", TOp::Blocks, false, false, nullptr, "from=4 times=1 hold,after=1"},
    {"RelayTwoServicesCopy1ms", "Relay", "", TOp::TwoServices, false, false, nullptr, "copy=1 times=0"},
    {"RelayClean", "Relay", "", TOp::Words, true, false, nullptr, ""},
    // Write requests of a setting the link brings to the drive again, K
    // requests later (every one) or seconds later (one): a copy that comes
    // after a later write undoes it; its surplus answer shows it, and the
    // setting is read back and written again before the next window.
    {"RelayWriteCopiesAfter1", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=1"},
    {"RelayWriteCopiesAfter2", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=2"},
    {"RelayWriteCopiesAfter3", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=3"},
    {"RelayWriteCopiesAfter4", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=4"},
    {"RelayWriteCopiesAfter5", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=5"},
    {"RelayWriteCopiesAfter6", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=6"},
    {"RelayWriteCopiesAfter7", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=7"},
    {"RelayWriteCopiesAfter8", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 times=0 copy,after=8"},
    {"RelayRefusedWritesCopiedAtOnce", "Relay", "", TOp::RefusedWrites, false, false, nullptr, "way=todrive cmd=11 times=0 copy"},
    {"RelayRefusedWritesCopiesAfter1", "Relay", "", TOp::RefusedWrites, false, false, nullptr, "way=todrive cmd=11 times=0 copy,after=1"},
    {"RelayRefusedWritesCopiesAfter2", "Relay", "", TOp::RefusedWrites, false, false, nullptr, "way=todrive cmd=11 times=0 copy,after=2"},
    {"RelayWriteCopy1s", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 from=3 times=1 copy=1000"},
    {"RelayWriteCopy5s", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 from=3 times=1 copy=5000"},
    {"RelayWriteCopy9s", "Relay", "", TOp::CopiedWrites, false, false, nullptr, "way=todrive cmd=89 from=3 times=1 copy=9000"},
    // Writes that start an action: never written again, named.
    {"RelayActionWriteCopy1s", "Relay", "", TOp::CopiedWrites, false, false, nullptr,
     "way=todrive cmd=89 from=3 times=1 copy=1000", false, true},
};

INSTANTIATE_TEST_SUITE_P(Relay, RelayRuleTest, ::testing::Combine(::testing::Values(true), ::testing::ValuesIn(RelayCases)),
                         [](const auto& Info) { return std::string(std::get<1>(Info.param).Name); });

INSTANTIATE_TEST_SUITE_P(Cases, AnswerRuleTest, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(RuleCases)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param) ? "Udp" : "Rs232") + std::get<1>(Info.param).Name;
                         });

} // namespace
} // namespace vo
