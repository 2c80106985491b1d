// What the program writes to a drive by itself after a link copied a frame,
// end to end: scripts ("OvraInterface") on a device logged in to the
// simulated drive vx41, on Ethernet behind a UDP relay that copies a chosen
// request or answer, or on a pseudo-terminal where the drive stalls an
// answer. The program may write again only a parameter of a tree whose
// value an older write's copy provably brought back; a command header run
// twice, a variable the drive set itself, a parameter the drive's defaults
// command set, a value another writer put there and the script's newest
// value are never written over.
//
// Every write request that reached the drive is judged against what the
// script had written to that place when it came: a value that is not the
// script's last one there (or a write of a place the script never wrote,
// or wrote last by a command that set it) is a stale write. The link's own
// request copies are stale writes too and are counted apart; the program
// may add none.
//
// The drive's time, the relay's and the server's answer timers are one
// manual clock, moved 1 ms at a time and only once every frame sent has
// arrived, the drive and the relay have written every frame due and the
// program's own threads all wait (its main loop has nothing to do, no
// actor runs or is about to): a loaded machine changes nothing. Each case
// checks first that the order of events it means came about (its copies
// and held requests landed where it means them to, its faults fired); one
// that did not fails as "not reached", never with a finding.
#include "comm/DevDrv.h"
#include "comm/OvraDev.h"
#include "comm/OvraServ.h"
#include "comm/ProofWindow.h"
#include "devices/DevMan.h"
#include "parameters/ParInit.h"
#include "parameters/ParMan.h"
#include "parameters/ParSettings.h"
#include "parameters/ParSrv.h"
#include "parameters/UniSrv.h"
#include "scripting/ScrMan.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/SimServerClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vo::test {
namespace {

// Little-endian bytes of V as the script's "@XX" escapes.
std::string Esc(uint64_t V, int Size) {
    std::string s;
    char buf[4];
    for (int i = 0; i < Size; ++i, V >>= 8) {
        std::snprintf(buf, sizeof buf, "@%02X", static_cast<unsigned>(V & 0xFF));
        s += buf;
    }
    return s;
}

// Hexadecimal text of little-endian bytes, as the transcript shows them.
std::string Hex(uint64_t V, int Size) { return SimToHex(SimLE(static_cast<uint32_t>(V), Size)); }

// One script the test runs to its end, and what its user writes in it.
struct TStep {
    std::string Script; // after "'BOX1' OvraInterface /o exch def"
    // The places it writes ("P<upid>", "W<address>") and the value bytes
    // (hexadecimal text); "" where the drive sets the value itself (the
    // defaults command): no write of that place is the user's then.
    std::map<std::string, std::string> Writes;
    std::string Relay; // a relay rule added before the step
    std::string Fault; // a rule of the simulated drive added before the step
    std::function<void(SimDrive&)> Before; // another writer, before the step
    // Another writer inside the step's write's window: right after the
    // drive took the step's first write, before its next request.
    std::function<void(SimDrive&)> Inside;
    // The script fails, its message holding this (else it succeeds).
    std::string Fails;
    int64_t IdleBefore = 0; // ms the clock moves on before the step, nothing under way
    std::string Beside; // a script run at the same time (another window of the device)
};

TStep MakeStep(std::string Script, std::map<std::string, std::string> Writes) {
    TStep s;
    s.Script = std::move(Script);
    s.Writes = std::move(Writes);
    return s;
}

// A parameter write by UPID (sub-command 02: RAM and ROM, 01: RAM only).
TStep Par(uint16_t Upid, uint64_t Value, int Size, int Sub = 2) {
    return MakeStep("'" + Esc(Sub, 1) + Esc(Upid, 2) + Esc(Value, Size) + "' o.SetParWithUPID o.GetResult",
                    {{"P" + std::to_string(Upid), Hex(Value, Size)}});
}
// The same through the parameter service's modify job (the parameter
// view's and a script's road to a setting), the value as text (Shown, as
// the view shows Value).
TStep ParJob(uint16_t Upid, const std::string& Shown, uint64_t Value, int Size) {
    return MakeStep("ParameterService /p exch def 'BOX1' p.Connect p.PrepareModify " + std::to_string(Upid) + " '" +
                        Shown + "' p.SetParameterValue p.ExecuteModify p.Disconnect",
                    {{"P" + std::to_string(Upid), Hex(Value, Size)}});
}
// A parameter read by UPID (RAM), as a view reads it.
TStep ParRead(uint16_t Upid) { return MakeStep("'" + Esc(1, 1) + Esc(Upid, 2) + "' o.GetParWithUPID o.GetResult", {}); }
// A word write.
TStep Word(uint32_t Address, uint16_t Value) {
    return MakeStep(std::to_string(Address) + " " + std::to_string(Value) + " o.WriteMemory o.GetResult",
                    {{"W" + std::to_string(Address), Hex(Value, 2)}});
}
// A word read elsewhere: a window of the device, nothing written.
TStep Read() { return MakeStep("258 o.ReadMemory o.GetResult", {}); }
TStep With(TStep S, std::string Relay, std::string Fault = "") {
    S.Relay = std::move(Relay);
    S.Fault = std::move(Fault);
    return S;
}

// The drive's control panel variables (decimal UPIDs) and parameters.
constexpr uint16_t kHeader = 6048, kCommandPars = 6100, kRunMode = 6020, kActualPosition = 6007;
constexpr uint16_t kMaxCurrent = 0x1000, kSecond = 0x1001, kAcceleration = 0x100E;

// Motion command parameters: a relative move of 1000, and "write parameter
// RAM" of the run mode := 5 (the drive then sets it itself).
TStep MoveBy1000() { return Par(kCommandPars, 1000, 4, 1); }
TStep RunModeBy5() { return Par(kCommandPars, kRunMode | (uint64_t(5) << 16), 6, 1); }

// The device has the parameter service, which tells the devices the
// drive's settings (the parameters of its trees, not the variables) as it
// does in the program.
class RedoRuleTest : public DeviceTestBase {
public:
    void RegisterServices() override {
        Manager->RegisterServiceClass("OvraService", DeviceServiceClass<TBasicOvraService>());
        Manager->RegisterServiceClass("ModuleService", DeviceServiceClass<TModuleService>());
        Manager->RegisterServiceClass("StatusService", DeviceServiceClass<TStatusService>());
        Manager->RegisterServiceClass("UnitService", DeviceServiceClass<TUnitService>());
        Manager->RegisterServiceClass("ParameterService", DeviceServiceClass<TParameterService>());
        if (!ParameterManager().ParameterClassExists("UInt16"))
            RegisterParameterClasses(ParameterManager());
    }
    void SetUp() override {
        DeviceTestBase::SetUp();
        // The test moves the clock through every wait, a withheld answer's
        // too.
        ExpireLostAnswers = false;
        SetDeviceManager(Manager.get());
        RegisterScriptClasses(*Storage);
        InstallDriveSettings(ParameterTreeSettings());
    }
    void TearDown() override {
        PurgeAutoReleasePool();
        InstallDriveSettings(nullptr);
        SetDeviceManager(nullptr);
        DeviceTestBase::TearDown();
    }
    // The drive on UDP behind the relay, or on the pseudo-terminal; logged
    // in, then answering each request in 3 ms.
    void Open(bool OverRelay) {
        SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
        if (OverRelay)
            AttachUdp(std::move(drive), SimTime, true);
        else
            Attach(std::move(drive), SimTime);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
        // The parameter service told the devices the drive's settings.
        ASSERT_TRUE(RunUntil(
            [&] { return ParameterTreeSettings()->Setting(Ovra(*Device).PortHandle(), kMaxCurrent).has_value(); },
            HangLimit));
        // The status service (the parameter service starts on its
        // facts) polls no more: the drive's frames are the scripts'.
        ASSERT_TRUE(HoldStatusPoll(*Device));
        ASSERT_FALSE(ParameterTreeSettings()->Setting(Ovra(*Device).PortHandle(), kRunMode));
        Runner->WithProtocol([](SimProtocol& P) {
            P.SetDefaultDelay(3);
            return 0;
        });
        Mark = Runner->Transcript().Frames(SimDirection::In).size();
    }

    bool Settled() {
        const size_t in = Runner->Transcript().Frames(SimDirection::In).size();
        const size_t out = Runner->Transcript().Frames(SimDirection::Out).size();
        if (!Relay)
            return in == FramesSent() && out == FramesReceived();
        return Relay->Idle(SimTime->NowMs()) && Relay->Received(TRelayWay::ToDrive) == FramesSent() &&
            in == Relay->Sent(TRelayWay::ToDrive) && Relay->Received(TRelayWay::FromDrive) == out &&
            FramesReceived() == Relay->Sent(TRelayWay::FromDrive);
    }
    bool Quiet() { return Settled() && DueWritten(*Runner, *SimTime); }
    // The program's own threads all wait: its main loop has nothing ready
    // (what was, ran first), no actor of the server runs or is about to
    // run (each waits for a request, a device, or an answer whose wait is
    // armed), and no script of the step runs or is about to run (each
    // waits for its request's answer, or has ended): a request a script is
    // about to make is made before the clock moves.
    bool ProgramWaits() {
        if (Pump.RunPending(1000) > 1)
            return false;
        for (int i = 0; i < TOvraServer::ActorCount; ++i) {
            TServerActor& a = Server->Actor(i);
            if (a.Task().IsActive() || a.Task().IsReady() || a.InputQueue().MessageCount() != 0)
                return false;
        }
        for (TScriptTask* s : Scripts)
            if (s->Task().IsActive() || s->Task().IsReady())
                return false;
        return true;
    }
    // Nothing under way: the clock may move.
    bool AtRest() { return Quiet() && ProgramWaits() && Quiet(); }
    // Runs the main loop until Done, moving the clock 1 ms whenever the
    // server waits for an answer and nothing is under way.
    bool RunClocked(const std::function<bool()>& Done) {
        for (int step = 0; step < 200000; ++step) {
            if (!RunUntil([&] { return Done() || (!ArmedAnswerWaits(*Server, true).empty() && AtRest()); },
                          HangLimit)) {
                std::printf("HANG at %lld ms\n%s\n", static_cast<long long>(SimTime->NowMs()),
                            Runner->Transcript().Dump().c_str());
                return false;
            }
            if (Done())
                return true;
            SimTime->Advance(1);
        }
        return false;
    }
    // Moves the clock Ms on in steps of 10 ms while nothing is under way,
    // stopping at the moment a frame the relay or the drive holds is due
    // (it comes meanwhile, at its time).
    void RunIdle(int64_t Ms) {
        const int64_t until = SimTime->NowMs() + Ms;
        while (SimTime->NowMs() < until) {
            ASSERT_TRUE(RunUntil([&] { return AtRest(); }, HangLimit)) << "nothing came to rest";
            const int64_t now = SimTime->NowMs();
            int64_t step = std::min<int64_t>(10, until - now);
            for (const int64_t due : {Relay ? Relay->NextDueMs() : INT64_MAX, Runner->NextDueMs()})
                if (due > now)
                    step = std::min(step, due - now);
            SimTime->Advance(step);
        }
        ASSERT_TRUE(RunUntil([&] { return AtRest(); }, HangLimit)) << "nothing came to rest";
    }

    // Runs S to its end; the frames the drive receives from here on belong
    // to it (until the next step).
    void Run(const TStep& S) {
        if (!S.Relay.empty())
            for (const std::string& rule : Split(S.Relay))
                RelayRules.emplace_back(rule, Relay->Add(rule));
        if (!S.Fault.empty())
            for (const std::string& rule : Split(S.Fault))
                FaultRules.emplace_back(rule, Runner->Faults().Add(rule));
        if (S.Before)
            Runner->WithDrive([&](SimDrive& D) {
                S.Before(D);
                return 0;
            });
        if (S.Inside) {
            // (0: waiting for the write, 1: it came, 2: done.)
            auto state = std::make_shared<int>(0);
            Insiders.push_back(state);
            Runner->WithProtocol([state, inside = S.Inside](SimProtocol& P) {
                P.AddObserver([state, inside](SimDrive& D, const SimContext&, std::string_view Request) {
                    const auto c = Request.empty() ? 0 : static_cast<uint8_t>(Request[0]);
                    if (*state == 1) {
                        inside(D);
                        *state = 2;
                    } else if (*state == 0 && (c == 0x11 || c == 0x31 || c == 0x89)) {
                        *state = 1;
                    }
                });
                return 0;
            });
        }
        if (S.IdleBefore > 0) {
            ASSERT_NO_FATAL_FAILURE(RunIdle(S.IdleBefore));
        }
        Steps.push_back({Runner->Transcript().Frames(SimDirection::In).size(), S.Writes});
        auto start = [&](const std::string& Script) {
            auto task = std::make_unique<TScriptTask>();
            TRef<TSLObject> block = SLDecodeString("[B 'BOX1' OvraInterface /o exch def " + Script + " ]");
            task->SetScript(SLCast<TSLBlock>(block.Get()));
            task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
            task->Start();
            return task;
        };
        auto task = start(S.Script);
        auto beside = S.Beside.empty() ? nullptr : start(S.Beside);
        Scripts = {task.get()};
        if (beside)
            Scripts.push_back(beside.get());
        struct TForget {
            std::vector<TScriptTask*>& Of;
            ~TForget() { Of.clear(); }
        } forget{Scripts};
        ASSERT_TRUE(RunClocked([&] { return !task->GetRunning() && (!beside || !beside->GetRunning()); })) << S.Script;
        if (S.Fails.empty()) {
            ASSERT_EQ(task->Result, 0) << S.Script << ": " << task->GetErrorMsg();
        } else {
            EXPECT_NE(task->Result, 0) << S.Script;
            EXPECT_NE(std::string(task->GetErrorMsg()).find(S.Fails), std::string::npos)
                << S.Script << ": " << task->GetErrorMsg();
        }
        if (beside) {
            ASSERT_EQ(beside->Result, 0) << S.Beside << ": " << beside->GetErrorMsg();
        }
    }
    // Runs the steps, then lets the copy time pass twice, each time with a
    // read after it (the device's next window, where it does what a copy
    // left to do).
    void RunAll(const std::vector<TStep>& Steps) {
        for (const TStep& s : Steps) {
            ASSERT_NO_FATAL_FAILURE(Run(s));
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(RunIdle(ProofCopyHorizonMs + 500));
            ASSERT_NO_FATAL_FAILURE(Run(Read()));
        }
    }

    // The write requests the drive received that are not the script's last
    // value of their place when they came, as "frame (step n)".
    std::vector<std::string> StaleWrites() const {
        std::vector<std::string> stale;
        const auto in = Runner->Transcript().Frames(SimDirection::In);
        std::map<std::string, std::string> last;
        size_t step = 0;
        for (size_t i = Steps.empty() ? in.size() : Steps[0].From; i < in.size(); ++i) {
            for (; step < Steps.size() && Steps[step].From <= i; ++step)
                for (const auto& [place, value] : Steps[step].Writes)
                    last[place] = value;
            const SimBytes& f = in[i];
            std::string place, value;
            const auto cmd = static_cast<uint8_t>(f[0]);
            if ((cmd == 0x89 || cmd == 0x16) && f.size() > 4 && static_cast<uint8_t>(f[1]) <= 2) {
                place = "P" + std::to_string(SimGetLE(f, 2, 2));
                value = SimToHex(f.substr(4));
            } else if (cmd == 0x11 && f.size() == 7) {
                place = "W" + std::to_string(SimGetLE(f, 1, 4));
                value = SimToHex(f.substr(5));
            } else {
                continue;
            }
            const auto at = last.find(place);
            if (at == last.end() || at->second.empty() || at->second != value)
                stale.push_back(SimToHex(f) + " (step " + std::to_string(step) + ")");
        }
        return stale;
    }
    // The frames the drive received, in hexadecimal.
    std::vector<std::string> FramesIn() const {
        std::vector<std::string> out;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            out.push_back(SimToHex(f));
        return out;
    }
    size_t CountIn(const std::string& Hex) const {
        size_t n = 0;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            n += SimToHex(f) == Hex;
        return n;
    }
    // Parameter writes of Upid with these value bytes, to RAM, ROM or both.
    size_t CountWrites(uint16_t Upid, const std::string& ValueHex) const {
        size_t n = 0;
        for (const auto& f : Runner->Transcript().Frames(SimDirection::In))
            n += f.size() > 4 && static_cast<uint8_t>(f[0]) == 0x89 && static_cast<uint8_t>(f[1]) <= 2 &&
                SimGetLE(f, 2, 2) == Upid && SimToHex(f.substr(4)) == ValueHex;
        return n;
    }
    int64_t Ram(uint16_t Upid, bool Rom = false) {
        return Runner->WithDrive([&](SimDrive& D) {
            const SimParameter* p = D.FindParameter(Upid);
            const SimBytes& b = Rom ? p->rom : p->ram;
            int64_t v = 0;
            for (size_t i = std::min<size_t>(b.size(), 4); i-- > 0;)
                v = (v << 8) | static_cast<uint8_t>(b[i]);
            return v;
        });
    }
    MyAnsiString Peek(uint32_t Address, size_t Count) {
        return Runner->WithDrive([&](SimDrive& D) { return D.Peek(Address, Count); });
    }
    std::vector<std::string> RedoLines() const {
        std::vector<std::string> out;
        uint64_t seen = 0;
        for (const auto& d : Server->DeviceList().Devices())
            for (const MyAnsiString& l : d->RedoLines(seen))
                out.push_back(l);
        return out;
    }
    // The request copies the relay made (none on the serial line).
    size_t RequestCopies() const { return Relay ? Relay->Copies() : 0; }

    // What of the order a case means did not come about (empty: all did):
    // every rule of the relay and of the drive fired, every other writer
    // inside a window wrote there, and for each pair of frames (hex) the
    // first reached the drive, at its last arrival, after the second's
    // first arrival.
    std::string NotReached(const std::vector<std::pair<std::string, std::string>>& LandsAfter) const {
        std::string missing;
        for (const auto& [rule, id] : RelayRules)
            if (Relay->Fired(id) == 0)
                missing += "\n  the relay's rule '" + rule + "' never fired";
        for (const auto& [rule, id] : FaultRules)
            if (Runner->Faults().Fired(id) == 0)
                missing += "\n  the drive's rule '" + rule + "' never fired";
        for (const auto& state : Insiders)
            if (*state != 2)
                missing += "\n  the other writer never wrote inside the window";
        const auto in = Runner->Transcript().Frames(SimDirection::In);
        for (const auto& [late, earlier] : LandsAfter) {
            std::optional<size_t> first, last;
            for (size_t i = Steps.empty() ? 0 : Steps[0].From; i < in.size(); ++i) {
                if (!first && SimToHex(in[i]) == earlier)
                    first = i;
                if (SimToHex(in[i]) == late)
                    last = i;
            }
            if (!first || !last || *last < *first)
                missing += "\n  " + late + " did not reach the drive after " + earlier;
        }
        return missing;
    }
    static std::vector<std::string> Split(const std::string& Rules) {
        std::vector<std::string> out;
        size_t from = 0;
        for (size_t at; (at = Rules.find(';', from)) != std::string::npos; from = at + 1)
            out.push_back(Rules.substr(from, at - from));
        out.push_back(Rules.substr(from));
        return out;
    }
    static std::string Lines(const std::vector<std::string>& L) {
        std::string s;
        for (const auto& l : L)
            s += "\n  " + l;
        return s;
    }

    std::shared_ptr<SimServerClock> SimTime = std::make_shared<SimServerClock>(AnswerTime.Clock);
    TDevice* Device = nullptr;
    size_t Mark = 0;
    // The scripts of the step under way.
    std::vector<TScriptTask*> Scripts;
    std::vector<std::pair<std::string, size_t>> RelayRules;
    std::vector<std::pair<std::string, int>> FaultRules;
    std::vector<std::shared_ptr<int>> Insiders;
    struct TStepMark {
        size_t From;
        std::map<std::string, std::string> Writes;
    };
    std::vector<TStepMark> Steps;
};

// One case: the link (relay or serial line), the steps, and what the drive
// must hold after them.
struct TRedoCase {
    const char* Name;
    bool Serial; // on the pseudo-terminal, else behind the relay
    std::function<std::vector<TStep>()> Steps;
    std::function<void(RedoRuleTest&)> Check;
    // Stale writes the link itself brings (request copies of older writes,
    // and requests it held back until after a later write).
    size_t LinkStale = 0;
    size_t LinkHeld = 0;
    // The order the case means: each pair's first frame (hex) reaches the
    // drive after the second (NotReached).
    std::vector<std::pair<std::string, std::string>> LandsAfter = {};
    // Where the link's copies land is known only after the run: Check
    // counts the stale writes.
    bool StaleCheckedByCase = false;
};
std::ostream& operator<<(std::ostream& os, const TRedoCase& c) { return os << c.Name; }

class RedoRuleCases : public RedoRuleTest, public ::testing::WithParamInterface<TRedoCase> {};

TEST_P(RedoRuleCases, TheProgramWritesNothingStale) {
    const TRedoCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(!c.Serial));
    ASSERT_NO_FATAL_FAILURE(RunAll(c.Steps()));
    const std::string missing = NotReached(c.LandsAfter);
    ASSERT_TRUE(missing.empty()) << "not reached:" << missing << "\nthe drive's frames:\n"
                                 << Runner->Transcript().Dump();
    if (c.LinkStale > 0) {
        EXPECT_EQ(RequestCopies(), c.LinkStale);
    }
    if (!c.StaleCheckedByCase) {
        const auto stale = StaleWrites();
        EXPECT_EQ(stale.size(), c.LinkStale + c.LinkHeld) << Lines(stale);
    }
    c.Check(*this);
    if (HasFailure() || std::getenv("REDO_DUMP"))
        std::printf("the drive's frames:\n%s\nthe redo's lines:%s\n", Runner->Transcript().Dump().c_str(),
                    Lines(RedoLines()).c_str());
}

int64_t Word100h(RedoRuleTest& T) {
    return SimGetLE(T.Peek(0x100, 2), 0, 2);
}

// The run mode written 1, then 2; a motion command makes the drive set it
// to 5 itself; then the header's write meets the fault (Relay, Fault).
std::vector<TStep> RunModeSetByTheDrive(const char* Relay, const char* Fault = "") {
    return {Par(kRunMode, 1, 2, 1), Par(kRunMode, 2, 2, 1), RunModeBy5(), With(Par(kHeader, 0x0201, 2, 1), Relay, Fault)};
}
void RunModeIsTheDrives(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kRunMode), 5) << "the drive's own value";
    EXPECT_EQ(T.CountWrites(kRunMode, "02 00"), 1u) << "2 written over the drive's 5";
    // No copy of the script's requests brings 5: none is blamed for it.
    for (const std::string& l : T.RedoLines())
        EXPECT_EQ(l.find("Run Mode"), std::string::npos) << l;
}

std::vector<std::string> LinesNaming(RedoRuleTest& T, const std::string& Place);
// The drive holds the script's newest Run Mode, and no line blames a copy
// for an older one.
void RunModeNewestNotBlamed(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kRunMode), 2);
    EXPECT_EQ(LinesNaming(T, "older write"), std::vector<std::string>{});
    EXPECT_EQ(LinesNaming(T, "Run Mode"), std::vector<std::string>{});
}

// Ten passes of Run Mode := 1, := 2 and a read of it, the first step
// with the link's rule (Relay) or the drive's (Fault).
std::vector<TStep> RunModeTenPasses(const char* Relay, const char* Fault) {
    std::vector<TStep> s;
    for (int pass = 0; pass < 10; ++pass) {
        s.push_back(Par(kRunMode, 1, 2, 1));
        s.push_back(Par(kRunMode, 2, 2, 1));
        s.push_back(ParRead(kRunMode));
    }
    s.front().Relay = Relay;
    s.front().Fault = Fault;
    return s;
}

// The redo's lines that name Place (its caption or address).
std::vector<std::string> LinesNaming(RedoRuleTest& T, const std::string& Place) {
    std::vector<std::string> named;
    for (const std::string& l : T.RedoLines())
        if (l.find(Place) != std::string::npos)
            named.push_back(l);
    return named;
}

// The script writes Acceleration 122, the defaults command sets it back to
// its default 50; then another write meets the fault.
std::vector<TStep> DefaultsThen(std::vector<TStep> More) {
    std::vector<TStep> s = {Par(kAcceleration, 122, 2),
                            MakeStep("0 o.SetInstanceDefPar o.GetResult", {{"P" + std::to_string(kAcceleration), ""}})};
    s.insert(s.end(), More.begin(), More.end());
    return s;
}
void DefaultsStay(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kAcceleration), 50);
    EXPECT_EQ(T.Ram(kAcceleration, true), 50);
    EXPECT_EQ(T.CountWrites(kAcceleration, "7A 00"), 1u) << "122 written back";
}

void DefaultsCommandNamedWithTheSetting(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kAcceleration), 122) << "the copy's value";
    EXPECT_EQ(T.CountWrites(kAcceleration, "7A 00"), 2u) << "122 written by the program again";
    const std::vector<std::string> named = LinesNaming(T, "Acceleration");
    ASSERT_EQ(named.size(), 1u) << RedoRuleTest::Lines(T.RedoLines());
    EXPECT_NE(named[0].find("(100Eh, ROM and RAM): the drive holds 122"), std::string::npos) << named[0];
    EXPECT_NE(named[0].find("the defaults command of instance 0 (89h 8h) went to the drive after that write"),
              std::string::npos)
        << named[0];
    EXPECT_EQ(LinesNaming(T, "may have been executed again"), std::vector<std::string>{});
}

// The script writes Mine; another writer then changes it (Other) before a
// word write elsewhere whose answer the link copies (Rule).
std::vector<TStep> OtherWriter(TStep Mine, std::function<void(SimDrive&)> Other, const char* Rule) {
    TStep next = With(Word(0x102, 1), Rule);
    next.Before = std::move(Other);
    return {std::move(Mine), next};
}
void PokeWord(SimDrive& D) { D.Poke(0x100, SimLE(4444, 2)); }
void SetSecond(SimDrive& D) { D.FindParameter(kSecond)->ram = SimLE(4444, 4); }
void WordIsTheOthers(RedoRuleTest& T) {
    EXPECT_EQ(Word100h(T), 4444);
    EXPECT_EQ(T.CountIn("11 00 01 00 00 AE 08"), 1u) << "the older value written again";
}
void ParameterIsTheOthers(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kSecond), 4444);
    EXPECT_EQ(T.CountWrites(kSecond, "AE 08 00 00"), 1u) << "the older value written again";
}

// The script writes Mine after First; another writer sets Other's value
// right after the drive took Mine, and a copy of First's answer lands in
// Mine's wait (the simulated drive's copy ahead of its 2nd later answer):
// Mine is read back, holds the other writer's value, and is never written
// again over it; the line names what the drive holds, and so does the
// script's error (Told: the values the drive holds and the one written).
std::vector<TStep> OtherWriterInsideTheWindow(TStep First, TStep Mine, std::function<void(SimDrive&)> Other,
                                              const char* Command, std::string Told) {
    First.Fault = std::string("cmd=") + Command + " from=1 times=1 duplicate=1,before=2";
    Mine.Inside = std::move(Other);
    if (const size_t result = Mine.Script.rfind(" o.GetResult"); result != std::string::npos)
        Mine.Script = Mine.Script.substr(0, result) + " o.GetData";
    Mine.Fails = std::move(Told);
    return {std::move(First), std::move(Mine)};
}
bool Told(RedoRuleTest& T, const std::string& Place, const std::string& Held) {
    for (const std::string& l : T.RedoLines())
        if (l.find(Place) != std::string::npos && l.find(Held) != std::string::npos &&
            l.find("not sent again") != std::string::npos)
            return true;
    return false;
}

// The script writes 150 and then 250 to a place; the link holds the
// first request 3 s (or loses its first answer and copies the request 3 s
// later): the program's second send is answered, and the first request
// reaches the drive after the script's 250. Its answer, late for the
// first send, puts the 250 in doubt as a copy's does: read back and told,
// a setting written again.
std::vector<TStep> HeldWrite(TStep First, TStep Then, const char* Command, bool LostAnswerCopied) {
    if (LostAnswerCopied) {
        First.Fault = std::string("cmd=") + Command + " times=1 drop";
        First.Relay = std::string("way=todrive cmd=") + Command + " times=1 copy=3000";
    } else {
        First.Relay = std::string("way=todrive cmd=") + Command + " times=1 hold=3000";
    }
    return {std::move(First), std::move(Then)};
}
// The first write's request (held, or copied) reaches the drive after the
// second write.
const std::vector<std::pair<std::string, std::string>> kWordHeldLands{{"11 00 01 00 00 96 00", "11 00 01 00 00 FA 00"}};
const std::vector<std::pair<std::string, std::string>> kSettingHeldLands{{"89 02 00 10 96 00", "89 02 00 10 FA 00"}};
void MaxCurrentRestored(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kMaxCurrent), 250);
    EXPECT_EQ(T.Ram(kMaxCurrent, true), 250);
    EXPECT_GE(T.CountWrites(kMaxCurrent, "FA 00"), 2u) << "250 not written again";
    EXPECT_FALSE(T.RedoLines().empty()) << "not told";
}
void WordHeldIsTold(RedoRuleTest& T) {
    EXPECT_EQ(Word100h(T), 150) << "the held request's value";
    EXPECT_EQ(T.CountIn("11 00 01 00 00 FA 00"), 1u) << "a memory word written again";
    bool told = false;
    for (const std::string& l : T.RedoLines())
        told = told || l.find("word 100h") != std::string::npos;
    EXPECT_TRUE(told) << "not told";
}

// Restored whole: both areas by one write (the script's and the redo's).
void MaxCurrentRestoredWhole(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kMaxCurrent), 2000);
    EXPECT_EQ(T.Ram(kMaxCurrent, true), 2000);
    EXPECT_EQ(T.CountIn("89 02 00 10 D0 07"), 2u) << "not written again, or not both areas at once";
    EXPECT_FALSE(T.RedoLines().empty()) << "not told";
}

// One modify job (the parameter view's road: one message) writes Position
// Limit := 7 and Acceleration := 123, which the drive refuses (C4h); the
// link copies the first write's answer into the refused write's window,
// right ahead of its answer (the refused write's read-back shows it). The
// job fails with the drive's refusal of Acceleration.
TStep RefusedAfterAWrite() {
    TStep s = MakeStep("ParameterService /p exch def 'BOX1' p.Connect p.PrepareModify " + std::to_string(kSecond) +
                           " '0.000007' p.SetParameterValue " + std::to_string(kAcceleration) +
                           " '123' p.SetParameterValue p.ExecuteModify p.Disconnect",
                       {{"P" + std::to_string(kSecond), Hex(7, 4)}, {"P" + std::to_string(kAcceleration), Hex(123, 2)}});
    s = With(std::move(s), "cmd=89 times=1 copy,before=2", "cmd=89 upid=100E times=0 status=C4");
    s.Fails = "the drive refused the write of parameter Acceleration (UPID 100Eh)";
    return s;
}
const std::vector<std::pair<std::string, std::string>> kRefusedReadBack{{"88 00 0E 10", "89 02 0E 10 7B 00"}};

// Many writes of Max Current (values that differ from the one before and
// return at times), the last 2500.
std::vector<TStep> ManyWrites(const char* Rule) {
    std::vector<TStep> s;
    for (int i = 0; i < 24; ++i)
        s.push_back(Par(kMaxCurrent, 150 + 100 * ((i * 7) % 11), 2));
    s.push_back(Par(kMaxCurrent, 2500, 2));
    s.front().Relay = Rule;
    return s;
}
void NewestHeld(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kMaxCurrent), 2500);
    EXPECT_EQ(T.Ram(kMaxCurrent, true), 2500);
}

// The drive answers writes and word reads in 1.9 s; the script writes
// First, waits 1 s, writes Then, and 4.8 s later reads word 102h; the link
// brings First's request to the drive again CopyMs after it went: behind
// the read in the drive's queue (9,990 ms), or at other points of the
// queue. The copy's answer comes as late as the queue ahead of it makes it.
std::vector<TStep> CopyBehindTheQueue(TStep First, TStep Then, const char* Command, int CopyMs) {
    First = With(std::move(First), std::string("way=todrive cmd=") + Command + " times=1 copy=" + std::to_string(CopyMs),
                 std::string("cmd=") + Command + " times=0 delay=1900;cmd=10 times=0 delay=1900");
    Then.IdleBefore = 1000;
    TStep read = Read();
    read.IdleBefore = 4800;
    return {std::move(First), std::move(Then), read};
}
const std::vector<std::pair<std::string, std::string>> kSettingCopyLands{{"89 02 00 10 E8 03", "89 02 00 10 D0 07"}};
const std::vector<std::pair<std::string, std::string>> kWordCopyLands{{"11 00 01 00 00 E8 03", "11 00 01 00 00 D0 07"}};
void WordCopyIsTold(RedoRuleTest& T) {
    EXPECT_EQ(Word100h(T), 1000) << "the copy's value";
    EXPECT_EQ(T.CountIn("11 00 01 00 00 D0 07"), 1u) << "a memory word written again";
    EXPECT_EQ(LinesNaming(T, "word 100h").size(), 1u) << RedoRuleTest::Lines(T.RedoLines());
}

// Max Current := 450, := 550; another writer sets 450 right after the
// drive took 550, and 550's answer comes twice: the write is read back,
// holds 450 (the value of the script's older write, or another writer's:
// no read tells them apart), and goes again; the notice says so, with the
// place and both values.
std::vector<TStep> OlderValueFromAnotherWriter(TStep First, TStep Mine) {
    Mine.Fault = "cmd=89 upid=1000 times=1 otherwriter=1000:C201;cmd=89 upid=1000 times=1 duplicate=0";
    return {std::move(First), std::move(Mine)};
}
void WrittenOverIsTold(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kMaxCurrent), 550);
    EXPECT_EQ(T.Ram(kMaxCurrent, true), 550);
    EXPECT_EQ(T.CountWrites(kMaxCurrent, "26 02"), 2u) << "550 not sent again";
    const std::vector<std::string> named = LinesNaming(T, "Max Current");
    ASSERT_EQ(named.size(), 1u) << RedoRuleTest::Lines(T.RedoLines());
    EXPECT_NE(named[0].find(" held 0.45 A, the value of an older write of it"), std::string::npos) << named[0];
    EXPECT_NE(named[0].find("written again: 0.55 A. If another writer had set 0.45 A, its value was written over."),
              std::string::npos)
        << named[0];
}

// Acceleration := 150, which the drive holds and refuses (C4h), on a link
// that copies answers: the answer of a write before it is copied into its
// wait (Before: ahead of that later answer), so that it is read back; the
// write ends with the refusal, though the drive holds the value written.
std::vector<TStep> RefusedWhereHeld(bool Serial, int Before) {
    TStep first = Par(kSecond, 7, 4);
    const std::string before = "before=" + std::to_string(Before);
    if (Serial)
        first.Fault = "cmd=89 times=1 duplicate=1," + before;
    else
        first.Relay = "cmd=89 times=1 copy," + before;
    TStep s = Par(kAcceleration, 150, 2);
    s.Script = s.Script.substr(0, s.Script.rfind(" o.GetResult")) + " o.GetData";
    s.Fault = "cmd=89 upid=100E times=0 status=C4";
    s.Fails = "Ovra error: 196 occurs!";
    return {first, s};
}
void RefusedAndHeld(RedoRuleTest& T) {
    EXPECT_EQ(T.Ram(kAcceleration), 150);
    EXPECT_EQ(T.CountWrites(kAcceleration, "96 00"), 1u) << "the refused write sent again";
}

const TRedoCase kCases[] = {
    // The motion command header written twice (a relative move of 1000
    // each); the link brings the first request to the drive again after
    // the second: the drive runs command 1 a third time (the link's fault),
    // and the program never writes the second header again, which would
    // move the axis once more.
    {"HeaderRunAgainByTheLink", false, [] { return std::vector<TStep>{MoveBy1000(), With(Par(kHeader, 0x0111, 2, 1), "way=todrive cmd=89 times=1 copy,after=2"),
                                                                      Par(kHeader, 0x0112, 2, 1)}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kActualPosition), 3000) << "two moves, and the one the link ran again";
         EXPECT_EQ(T.CountWrites(kHeader, "12 01"), 1u) << "the second header went again"; }, 1, 0, {{"89 01 A0 17 11 01", "89 01 A0 17 12 01"}}},
    // The same, the script asking for the second header's outcome: it fails
    // (BAh), and its words say that the move may have run and what the
    // drive holds now, so that the script does not simply write it again.
    {"HeaderSetBackInItsWindowSaysTheMoveMayHaveRun", false, [] {
         TStep second = Par(kHeader, 0x0112, 2, 1);
         second.Script = second.Script.substr(0, second.Script.rfind(" o.GetResult")) + " o.GetData";
         second.Fails = "Ovra error: 186 occurs! (the drive holds 111h, not the value written (112h); it is a "
                        "variable, whose write may start an action on the drive, and that action may have run";
         return std::vector<TStep>{MoveBy1000(), With(Par(kHeader, 0x0111, 2, 1), "way=todrive cmd=89 times=1 copy,after=2"),
                                   second}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kActualPosition), 3000) << "two moves, and the one the link ran again";
         EXPECT_EQ(T.CountWrites(kHeader, "12 01"), 1u) << "the second header went again";
         const std::vector<std::string> named = LinesNaming(T, "PC Motion Command Header");
         ASSERT_EQ(named.size(), 1u) << RedoRuleTest::Lines(T.RedoLines());
         EXPECT_NE(named[0].find("check what the drive did before writing it again"), std::string::npos) << named[0]; }, 1, 0, {{"89 01 A0 17 11 01", "89 01 A0 17 12 01"}}},
    // The same with the copy 50 ms later, after the second header's window
    // closed: the answer no send explains, told; nothing written.
    {"HeaderRunAgainAfterItsWindow", false, [] { return std::vector<TStep>{MoveBy1000(), With(Par(kHeader, 0x0111, 2, 1), "way=todrive cmd=89 times=1 copy=50"),
                                                                           Par(kHeader, 0x0112, 2, 1)}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kActualPosition), 3000) << "two moves, and the one the link ran again";
         EXPECT_EQ(T.CountWrites(kHeader, "12 01"), 1u) << "the second header went again"; }, 1, 0, {{"89 01 A0 17 11 01", "89 01 A0 17 12 01"}}},
    // A variable the copy of an older write set back (the run mode 1 over
    // 2): told, never written again.
    {"VariableSetBackByACopyIsTold", false, [] { return std::vector<TStep>{With(Par(kRunMode, 1, 2, 1), "way=todrive cmd=89 times=1 copy=50"),
                                                                           Par(kRunMode, 2, 2, 1)}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kRunMode), 1) << "the copy's value";
         EXPECT_EQ(T.CountWrites(kRunMode, "02 00"), 1u) << "the variable written again";
         EXPECT_FALSE(T.RedoLines().empty()) << "not told"; }, 1, 0, {{"89 01 84 17 01 00", "89 01 84 17 02 00"}}},
    // One answer of a write copied (no request copied): the program never
    // writes 2 over the run mode the drive set to 5 itself.
    {"RunModeHeaderAnswerCopied5msLater", false, [] { return RunModeSetByTheDrive("cmd=89 times=1 copy=5"); },
     RunModeIsTheDrives},
    {"RunModeHeaderAnswerCopiedAfterTheNext", false, [] { return RunModeSetByTheDrive("times=1 copy,after=1"); },
     RunModeIsTheDrives},
    {"RunModeEveryAnswerCopied1msLater", false, [] { return RunModeSetByTheDrive("times=0 copy=1"); },
     RunModeIsTheDrives},
    // A parameter of a tree that a copy of its older request set back: the
    // program writes the script's last value again (the one place it
    // writes by itself), RAM and ROM.
    {"TreeParameterSetBackIsRestored", false, [] { return std::vector<TStep>{With(Par(kMaxCurrent, 1000, 2), "way=todrive cmd=89 times=1 copy,after=2"),
                                                                             Par(kMaxCurrent, 2000, 2)}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kMaxCurrent), 2000);
         EXPECT_EQ(T.Ram(kMaxCurrent, true), 2000);
         EXPECT_GE(T.CountWrites(kMaxCurrent, "D0 07"), 2u) << "not written again";
         EXPECT_EQ(T.CountIn("89 00 00 10 D0 07") + T.CountIn("89 01 00 10 D0 07"), 0u) << "one area alone"; }, 1, 0, {{"89 02 00 10 E8 03", "89 02 00 10 D0 07"}}},
    // The same with the copy 50 ms later, after the later write's window:
    // the redo writes it again.
    {"TreeParameterSetBackAfterItsWindowIsRestored", false, [] { return std::vector<TStep>{With(Par(kMaxCurrent, 1000, 2), "way=todrive cmd=89 times=1 copy=50"),
                                                                                           Par(kMaxCurrent, 2000, 2)}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kMaxCurrent), 2000);
         EXPECT_EQ(T.Ram(kMaxCurrent, true), 2000);
         EXPECT_GE(T.CountWrites(kMaxCurrent, "D0 07"), 2u) << "not written again";
         EXPECT_EQ(T.CountIn("89 00 00 10 D0 07") + T.CountIn("89 01 00 10 D0 07"), 0u) << "one area alone"; }, 1, 0, {{"89 02 00 10 E8 03", "89 02 00 10 D0 07"}}},
    // The copy came between the script's writes; the next write is held
    // on the link while another window of the device runs: the check of
    // what the copy undid meets that write open and waits for its outcome
    // (the drive then holds the newest value): the older one never goes.
    {"TreeParameterCheckedWhileItsNextWriteIsOpen", false, [] {
         TStep next = With(Par(kMaxCurrent, 3000, 2), "way=todrive cmd=89 times=1 hold=300");
         next.IdleBefore = 100;
         next.Beside = "258 o.ReadMemory o.GetResult";
         return std::vector<TStep>{With(Par(kMaxCurrent, 1000, 2), "way=todrive cmd=89 times=1 copy=50"),
                                   Par(kMaxCurrent, 2000, 2), next}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kMaxCurrent), 3000);
         EXPECT_EQ(T.Ram(kMaxCurrent, true), 3000); }, 1, 0, {{"89 02 00 10 E8 03", "89 02 00 10 D0 07"}}},
    // The defaults command set Acceleration back to 50 after the script
    // wrote 122; a harmless copy of another write follows: 122 is never
    // written back.
    {"DefaultsThenAnAnswerCopied", false,
     [] { return DefaultsThen({With(Par(kSecond, 7, 4), "cmd=89 times=1 copy=5")}); }, DefaultsStay},
    // The script wrote the default 50 itself before 122: the drive holds
    // the value of an older write of the script's again, but the defaults
    // command, not a copy, put it there.
    {"DefaultsBringBackAnOlderWrite", false,
     [] {
         std::vector<TStep> s = DefaultsThen({With(Par(kSecond, 7, 4), "cmd=89 times=1 copy=5")});
         s.insert(s.begin(), Par(kAcceleration, 50, 2));
         return s;
     },
     DefaultsStay},
    {"DefaultsThenARequestCopied", false, [] { return DefaultsThen({With(Par(kSecond, 7, 4), "way=todrive cmd=89 times=1 copy,after=2"), Par(kSecond, 8, 4)}); }, [](RedoRuleTest& T) {
         DefaultsStay(T);
         EXPECT_EQ(T.Ram(kSecond), 8) << "the copy's undoing restored"; }, 1, 0, {{"89 02 01 10 07 00 00 00", "89 02 01 10 08 00 00 00"}}},
    // A copy of the script's "Acceleration := 122" reaches the drive after
    // the defaults command set it to 50 and a view read 50: the drive holds
    // 122 again. Nothing is written (the defaults command changed values by
    // itself), and the notice names Acceleration with both values and the
    // defaults command between.
    {"DefaultsThenACopyOfTheOlderWriteIsNamed", false, [] {
         std::vector<TStep> s = DefaultsThen({ParRead(kAcceleration)});
         s.front() = With(s.front(), "way=todrive cmd=89 times=1 copy,after=5");
         return s; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kAcceleration), 122) << "the copy's value";
         EXPECT_EQ(T.CountWrites(kAcceleration, "7A 00"), 2u) << "122 written by the program again";
         // RAM, which the read found 50, and ROM, which nothing read: each
         // with what is known of it.
         const std::vector<std::string> named = LinesNaming(T, "Acceleration");
         ASSERT_EQ(named.size(), 2u) << "Acceleration named once per area:" << RedoRuleTest::Lines(T.RedoLines());
         const std::string& rom = named[0].find("ROM") != std::string::npos ? named[0] : named[1];
         const std::string& ram = &rom == &named[0] ? named[1] : named[0];
         EXPECT_NE(ram.find("(100Eh, RAM): the drive holds 122"), std::string::npos) << ram;
         EXPECT_NE(ram.find("a read after that write found 50 (the defaults command of instance 0"), std::string::npos)
             << ram;
         EXPECT_NE(rom.find("(100Eh, ROM): the drive holds 122"), std::string::npos) << rom;
         EXPECT_NE(rom.find("the defaults command of instance 0 (89h 8h) went to the drive after that write"),
                   std::string::npos)
             << rom; }, 1, 0, {{"89 02 0E 10 7A 00", "88 01 0E 10"}}},
    // Without a read between, the defaults command is what sets another
    // value: Acceleration is named with the value it holds and that
    // command; the copied write's answer ("89 00") is no answer of the
    // defaults command ("89 00 00"), which is not named as run again. The
    // copy lands right after the command, or later.
    {"DefaultsThenACopyOfTheOlderWriteNothingRead", false, [] {
         std::vector<TStep> s = DefaultsThen({});
         s.front() = With(s.front(), "way=todrive cmd=89 times=1 copy,after=3");
         return s; }, DefaultsCommandNamedWithTheSetting, 1, 0, {{"89 02 0E 10 7A 00", "89 08 00"}}},
    {"DefaultsThenALateCopyOfTheOlderWriteNothingRead", false, [] {
         std::vector<TStep> s = DefaultsThen({Read(), Read(), Read()});
         s.front() = With(s.front(), "way=todrive cmd=89 times=1 copy,after=7");
         return s; }, DefaultsCommandNamedWithTheSetting, 1, 0, {{"89 02 0E 10 7A 00", "89 08 00"}}},
    // The copy lands before a view reads Acceleration: the read finds 122.
    {"DefaultsThenACopyOfTheOlderWriteBeforeARead", false, [] {
         std::vector<TStep> s = DefaultsThen({ParRead(kAcceleration)});
         s.front() = With(s.front(), "way=todrive cmd=89 times=1 copy,after=3");
         return s; }, DefaultsCommandNamedWithTheSetting, 1, 0, {{"89 02 0E 10 7A 00", "89 08 00"}}},
    // After a motion command set the run mode to 5 and a read found 5, a
    // copy of the script's "Run Mode := 2" sets it back: named with both
    // values and the request between (the header); nothing else blamed.
    {"RunModeSetBackAfterAMotionCommandIsNamed", false, [] { return std::vector<TStep>{Par(kRunMode, 1, 2, 1),
                                                                                       With(Par(kRunMode, 2, 2, 1), "way=todrive cmd=89 times=1 copy,after=7"),
                                                                                       RunModeBy5(), Par(kHeader, 0x0201, 2, 1), ParRead(kRunMode)}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kRunMode), 2) << "the copy's value";
         EXPECT_EQ(T.CountWrites(kRunMode, "02 00"), 2u) << "the variable written again by the program";
         const std::vector<std::string> named = LinesNaming(T, "Run Mode");
         ASSERT_EQ(named.size(), 1u) << RedoRuleTest::Lines(T.RedoLines());
         EXPECT_NE(named[0].find("the drive holds 2h, the value this program wrote last, though a read after that "
                                 "write found 5h (a write of variable PC Motion Command Header"),
                   std::string::npos)
             << named[0];
         EXPECT_EQ(LinesNaming(T, "PC Motion Command"), named) << "only Run Mode is blamed"; }, 0, 0, {{"89 01 84 17 02 00", "88 01 84 17"}}},
    // A copy of "Max Current := 1000" sets it back after the script wrote a
    // memory word and then 2000: not written again (the word's write may
    // have changed values by itself), and the notice names that write.
    {"SettingSetBackAfterAWordWriteNamesTheWordWrite", false, [] { return std::vector<TStep>{With(Par(kMaxCurrent, 1000, 2), "way=todrive cmd=89 times=1 copy=50"),
                                                                                             Word(0x102, 1), Par(kMaxCurrent, 2000, 2)}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kMaxCurrent), 1000) << "the copy's value";
         EXPECT_EQ(T.CountWrites(kMaxCurrent, "D0 07"), 1u) << "2000 written again";
         const std::vector<std::string> named = LinesNaming(T, "Max Current");
         ASSERT_FALSE(named.empty()) << RedoRuleTest::Lines(T.RedoLines());
         for (const std::string& l : named) {
             EXPECT_NE(l.find("a write of word 102h went to the drive since that write"), std::string::npos) << l;
             EXPECT_EQ(l.find("a request that may change values by itself"), std::string::npos) << l;
         } }, 1, 0, {{"89 02 00 10 E8 03", "89 02 00 10 D0 07"}}},
    // Another writer's value (a word, a parameter) is never overwritten with
    // the script's older one.
    {"OtherWritersWordAnswerCopied5msLater", false,
     [] { return OtherWriter(Word(0x100, 2222), PokeWord, "times=1 copy=5"); }, WordIsTheOthers},
    {"OtherWritersWordAnswerCopiedAheadOfTheNext", false,
     [] { return OtherWriter(Word(0x100, 2222), PokeWord, "times=1 copy,before=1"); }, WordIsTheOthers},
    {"OtherWritersParameterAnswerCopied5msLater", false,
     [] { return OtherWriter(Par(kSecond, 2222, 4), SetSecond, "times=1 copy=5"); }, ParameterIsTheOthers},
    {"OtherWritersParameterAnswerCopiedAheadOfTheNext", false,
     [] { return OtherWriter(Par(kSecond, 2222, 4), SetSecond, "times=1 copy,before=1"); }, ParameterIsTheOthers},
    // (The script wrote the setting twice: the copy of either write would
    // undo the later one, and the other writer's value is neither.)
    {"OtherWritersSettingAfterTwoWrites", false,
     [] {
         std::vector<TStep> s = OtherWriter(Par(kSecond, 2222, 4), SetSecond, "cmd=89 times=1 copy=5");
         s.insert(s.begin(), Par(kSecond, 1111, 4));
         s.back() = With(Par(kMaxCurrent, 1500, 2), "cmd=89 times=1 copy=5");
         s.back().Before = SetSecond;
         return s;
     },
     ParameterIsTheOthers},
    // Another writer inside the window of the script's write, and a copied
    // answer in its wait: a word, and a setting (written before by the
    // script: still not its value), are never sent again over it.
    {"OtherWriterInsideTheWordsWindow", false,
     [] {
         return OtherWriterInsideTheWindow(Word(0x102, 1), Word(0x100, 2222), PokeWord, "11",
                                           "Ovra error: 186 occurs! (the drive holds 115Ch, not the value "
                                           "written (8AEh); a memory word, block or string is never written again "
                                           "by the program itself)");
     },
     [](RedoRuleTest& T) {
         EXPECT_EQ(Word100h(T), 4444);
         EXPECT_EQ(T.CountIn("11 00 01 00 00 AE 08"), 1u) << "2222 written again over 4444";
         EXPECT_TRUE(Told(T, "word 100h", "115Ch")) << RedoRuleTest::Lines(T.RedoLines());
     }},
    {"OtherWriterInsideTheSettingsWindow", false,
     [] {
         return OtherWriterInsideTheWindow(Par(kSecond, 1111, 4), Par(kSecond, 2222, 4), SetSecond, "89",
                                           "Ovra error: 186 occurs! (the drive holds 115Ch, not the value "
                                           "written (8AEh); another writer or the drive itself set it: no write "
                                           "of this program within the copy time wrote that value)");
     },
     [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kSecond), 4444);
         EXPECT_EQ(T.CountWrites(kSecond, "AE 08 00 00"), 1u) << "2222 written again over 4444";
         // In the notice as the parameter view shows the values; once, with
         // its one cause (the redo of the same answer says nothing more).
         EXPECT_TRUE(Told(T, "1001h", "0.004444 m, not the value written (0.002222 m)"))
             << RedoRuleTest::Lines(T.RedoLines());
         EXPECT_EQ(LinesNaming(T, "1001h").size(), 1u) << RedoRuleTest::Lines(T.RedoLines());
     }},
    {"OtherWriterInsideTheSettingsWindowOfAModifyJob", false,
     [] {
         return OtherWriterInsideTheWindow(Par(kSecond, 1111, 4), ParJob(kSecond, "0.002222", 2222, 4), SetSecond, "89",
                                           "ExecuteModify: the write of parameter Position Limit (UPID 1001h) was "
                                           "not sent again: the drive holds 0.004444 m, not the value written "
                                           "(0.002222 m); another writer or the drive itself set it: no write of "
                                           "this program within the copy time wrote that value (BAh); it is read "
                                           "again");
     },
     [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kSecond), 4444);
         EXPECT_EQ(T.CountWrites(kSecond, "AE 08 00 00"), 1u) << "2222 written again over 4444";
     }},
    // A write request held 3 s, and a lost first answer with the request
    // copied 3 s later: a word (told, never written again) and a setting
    // (written again).
    {"WordRequestHeld3s", false, [] { return HeldWrite(Word(0x100, 150), Word(0x100, 250), "11", false); },
     WordHeldIsTold, 0, 1, kWordHeldLands},
    {"SettingRequestHeld3s", false,
     [] { return HeldWrite(Par(kMaxCurrent, 150, 2), Par(kMaxCurrent, 250, 2), "89", false); }, MaxCurrentRestored, 0,
     1, kSettingHeldLands},
    {"WordAnswerLostRequestCopied3sLater", false,
     [] { return HeldWrite(Word(0x100, 150), Word(0x100, 250), "11", true); }, WordHeldIsTold, 1, 0,
     kWordHeldLands},
    {"SettingAnswerLostRequestCopied3sLater", false,
     [] { return HeldWrite(Par(kMaxCurrent, 150, 2), Par(kMaxCurrent, 250, 2), "89", true); }, MaxCurrentRestored,
     1, 0, kSettingHeldLands},
    // A copy that reaches the drive at the very end of the copy time
    // (9,999 ms after its original): the drive answers it only after
    // 1,990 ms and the program takes that answer 990 ms late (the relay
    // holds it: to the program its own lag and a slow link look the same),
    // or the drive first answers it "wait longer" 5 s: the writes it may
    // have undone are still found, and the setting is restored.
    {"SettingCopiedAtTheEndOfTheCopyTimeAnsweredLateTakenLate", false, [] {
         TStep later = With(Par(kMaxCurrent, 2000, 2), "way=fromdrive cmd=89 from=2 times=1 hold=990",
                            "cmd=89 upid=1000 from=2 times=1 delay=1990");
         return std::vector<TStep>{With(Par(kMaxCurrent, 1000, 2), "way=todrive cmd=89 times=1 copy=9999"), later};
     },
     MaxCurrentRestoredWhole,
     1,
     0,
     {{"89 02 00 10 E8 03", "89 02 00 10 D0 07"}}},
    {"SettingCopiedAtTheEndOfTheCopyTimeAnsweredWaitLonger", false, [] {
         TStep later = With(Par(kMaxCurrent, 2000, 2), "", "cmd=89 upid=1000 from=2 times=1 waitlonger=5,every=4500");
         return std::vector<TStep>{With(Par(kMaxCurrent, 1000, 2), "way=todrive cmd=89 times=1 copy=9999"), later};
     },
     MaxCurrentRestoredWhole,
     1,
     0,
     {{"89 02 00 10 E8 03", "89 02 00 10 D0 07"}}},
    // A parameter write the drive refuses (C4h) on a link that copies every
    // answer 1 ms later (the copy lands in the write's window): the write
    // ends with that refusal, never sent again, whether or not the value
    // the drive keeps is an older one of the script's.
    {"RefusedSettingOnACopyingLink", false, [] { return std::vector<TStep>{RefusedAfterAWrite()}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kAcceleration), 150);
         EXPECT_EQ(T.Ram(kAcceleration, true), 150);
         EXPECT_EQ(T.CountWrites(kAcceleration, "7B 00"), 1u) << "the refused write sent again";
         EXPECT_EQ(T.Ram(kSecond), 7); }, 0, 0, kRefusedReadBack},
    {"RefusedSettingAfterItsOlderValueOnACopyingLink", false, [] { return std::vector<TStep>{Par(kAcceleration, 122, 2), RefusedAfterAWrite()}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kAcceleration), 122);
         EXPECT_EQ(T.Ram(kAcceleration, true), 122);
         EXPECT_EQ(T.CountWrites(kAcceleration, "7B 00"), 1u) << "the refused write sent again";
         EXPECT_EQ(T.Ram(kSecond), 7); }, 0, 0, kRefusedReadBack},
    // A copy that waits behind the drive's queue: Max Current and word
    // 100h, the copy behind the read (9,990 ms), during the second write's
    // answer (3,000 ms) and while the drive idles (6,000 ms).
    {"SettingCopyBehindASlowRead", false, [] { return CopyBehindTheQueue(Par(kMaxCurrent, 1000, 2), Par(kMaxCurrent, 2000, 2), "89", 9990); }, MaxCurrentRestoredWhole, 1, 0, kSettingCopyLands},
    {"SettingCopyBehindTheNextWrite", false, [] { return CopyBehindTheQueue(Par(kMaxCurrent, 1000, 2), Par(kMaxCurrent, 2000, 2), "89", 3000); }, MaxCurrentRestoredWhole, 1, 0, kSettingCopyLands},
    {"SettingCopyOnAnIdleDrive", false, [] { return CopyBehindTheQueue(Par(kMaxCurrent, 1000, 2), Par(kMaxCurrent, 2000, 2), "89", 6000); }, MaxCurrentRestoredWhole, 1, 0, kSettingCopyLands},
    {"WordCopyBehindASlowRead", false, [] { return CopyBehindTheQueue(Word(0x100, 1000), Word(0x100, 2000), "11", 9990); }, WordCopyIsTold, 1, 0, kWordCopyLands},
    // Sent again by the program over the value of an older write of it,
    // which another writer set: told, on both links and both roads.
    {"SentAgainOverAnotherWritersValueIsTold", false, [] { return OlderValueFromAnotherWriter(Par(kMaxCurrent, 450, 2), Par(kMaxCurrent, 550, 2)); }, WrittenOverIsTold},
    {"SentAgainOverAnotherWritersValueIsToldSerial", true, [] { return OlderValueFromAnotherWriter(Par(kMaxCurrent, 450, 2), Par(kMaxCurrent, 550, 2)); }, WrittenOverIsTold},
    {"SentAgainOverAnotherWritersValueIsToldModifyJob", false, [] { return OlderValueFromAnotherWriter(Par(kMaxCurrent, 450, 2), ParJob(kMaxCurrent, "0.55", 550, 2)); }, WrittenOverIsTold},
    // A refusal stays a refusal where the drive holds the value written.
    {"RefusedWhereTheDriveHoldsTheValue1", false, [] { return RefusedWhereHeld(false, 1); }, RefusedAndHeld},
    {"RefusedWhereTheDriveHoldsTheValue2", false, [] { return RefusedWhereHeld(false, 2); }, RefusedAndHeld},
    {"RefusedWhereTheDriveHoldsTheValue3", false, [] { return RefusedWhereHeld(false, 3); }, RefusedAndHeld},
    {"RefusedWhereTheDriveHoldsTheValueSerial1", true, [] { return RefusedWhereHeld(true, 1); }, RefusedAndHeld},
    {"RefusedWhereTheDriveHoldsTheValueSerial2", true, [] { return RefusedWhereHeld(true, 2); }, RefusedAndHeld},
    {"RefusedWhereTheDriveHoldsTheValueSerial3", true, [] { return RefusedWhereHeld(true, 3); }, RefusedAndHeld},
    // A link that only copies answers: ten passes of Run Mode := 1, := 2 and
    // a read of it. No request was brought twice, and every read gives the
    // newest value: no line says the drive holds an older one.
    {"RunModeTenPassesEveryAnswerCopied", false, [] {
         std::vector<TStep> s;
         for (int pass = 0; pass < 10; ++pass) {
             s.push_back(Par(kRunMode, 1, 2, 1));
             s.push_back(Par(kRunMode, 2, 2, 1));
             s.push_back(ParRead(kRunMode));
         }
         s.front().Relay = "times=0 copy=1";
         return s; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kRunMode), 2);
         EXPECT_EQ(LinesNaming(T, "older write"), std::vector<std::string>{}); }},
    {"RunModeTenPassesEveryAnswerCopied5msLater", false, [] {
         std::vector<TStep> s;
         for (int pass = 0; pass < 10; ++pass) {
             s.push_back(Par(kRunMode, 1, 2, 1));
             s.push_back(Par(kRunMode, 2, 2, 1));
             s.push_back(ParRead(kRunMode));
         }
         s.front().Relay = "times=0 copy=5";
         return s; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kRunMode), 2);
         EXPECT_EQ(LinesNaming(T, "older write"), std::vector<std::string>{}); }},
    {"RunModeTenPassesEveryAnswerCopiedSerial", true, [] {
         std::vector<TStep> s;
         for (int pass = 0; pass < 10; ++pass) {
             s.push_back(Par(kRunMode, 1, 2, 1));
             s.push_back(Par(kRunMode, 2, 2, 1));
             s.push_back(ParRead(kRunMode));
         }
         s.front().Fault = "times=0 duplicate=1";
         return s; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kRunMode), 2);
         EXPECT_EQ(LinesNaming(T, "older write"), std::vector<std::string>{}); }},
    // Only the writes' answers copied, 10 and 20 ms later: a copy lands
    // among the next pass's requests, after the script's next write of Run
    // Mode went. Every read gives the newest value: no line says the drive
    // holds, or may have been set back to, an older one.
    {"RunModeTenPassesWriteAnswersCopied10msLater", false, [] { return RunModeTenPasses("cmd=89 times=0 copy=10", ""); }, RunModeNewestNotBlamed},
    {"RunModeTenPassesWriteAnswersCopied20msLater", false, [] { return RunModeTenPasses("cmd=89 times=0 copy=20", ""); }, RunModeNewestNotBlamed},
    {"RunModeTenPassesWriteAnswersCopied10msLaterSerial", true, [] { return RunModeTenPasses("", "cmd=89 times=0 duplicate=10"); }, RunModeNewestNotBlamed},
    {"RunModeTenPassesWriteAnswersCopied20msLaterSerial", true, [] { return RunModeTenPasses("", "cmd=89 times=0 duplicate=20"); }, RunModeNewestNotBlamed},
    // The script's newest write is never overwritten by an older one.
    {"ManyWritesEveryAnswerCopied1msLater", false, [] { return ManyWrites("times=0 copy=1"); }, NewestHeld},
    {"ManyWritesEveryAnswerCopied5msLater", false, [] { return ManyWrites("times=0 copy=5"); }, NewestHeld},
    // The defaults command after the script wrote Run Mode: it sets the
    // parameters, not the variable (the drive keeps 2). A later write's
    // answer comes twice: Run Mode, read back holding the value written
    // last, is not named as set back after that command.
    {"RunModeAfterTheDefaultsCommandIsNotNamed", false, [] { return std::vector<TStep>{Par(kRunMode, 1, 2, 1), Par(kRunMode, 2, 2, 1),
                                                                                       MakeStep("0 o.SetInstanceDefPar o.GetResult", {{"P" + std::to_string(kAcceleration), ""}}),
                                                                                       With(Par(kSecond, 7, 4), "cmd=89 times=1 copy=5")}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kRunMode), 2);
         EXPECT_EQ(LinesNaming(T, "Run Mode"), std::vector<std::string>{}); }},
    // An answer of the script's "Run Mode := 2" comes again 300 ms later,
    // while nothing is under way: the next write's message first reads Run
    // Mode back (it holds 2), then writes 1, whose answer the link copies
    // into its window, so that the message goes again, its read-back too,
    // after the drive took 1. That read shows the script's newest value:
    // no line says the drive holds an older one.
    {"RunModeReadBackAgainAfterTheNextWrite", false, [] {
         TStep next = With(Par(kRunMode, 1, 2, 1), "cmd=89 times=1 copy=1");
         next.IdleBefore = 400;
         return std::vector<TStep>{Par(kRunMode, 1, 2, 1), With(Par(kRunMode, 2, 2, 1), "cmd=89 times=1 copy=300"), next}; }, [](RedoRuleTest& T) {
         EXPECT_EQ(T.Ram(kRunMode), 1);
         EXPECT_GE(T.CountIn("88 01 84 17"), 2u) << "Run Mode not read back";
         EXPECT_EQ(LinesNaming(T, "Run Mode"), std::vector<std::string>{}); }},
    // On RS232 the drive stalls the header's answer 3 s (the program sends
    // it again meanwhile; both answers come late): a late answer of a send
    // still owed starts no redo, and no line says the link brought a
    // request again.
    {"SerialHeaderAnswerStalled", true, [] { return RunModeSetByTheDrive("", "cmd=89 upid=17A0 times=1 delay=3000"); }, [](RedoRuleTest& T) {
         RunModeIsTheDrives(T);
         EXPECT_EQ(T.RedoLines(), std::vector<std::string>{}); }},
};

INSTANTIATE_TEST_SUITE_P(Links, RedoRuleCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TRedoCase>& I) { return std::string(I.param.Name); });

// The run mode written 1, then 2; a motion command makes the drive set it
// to 5 itself (its parameters, then its header); the link brings the
// script's "Run Mode := 2" to the drive once more, After requests later:
// before the header (the drive then holds its own 5), or after it, with or
// without a read of Run Mode between, and before or after the word reads
// that follow. Where the copy landed after the header the drive holds 2
// again, and Run Mode is named with that value and the motion command
// between (with the 5 a read found, where one did); nothing else of the
// command is blamed. Where it landed before, no copy is blamed for the 5.
std::vector<TStep> RunModeCopiedAcrossAMotionCommand(int After, bool ReadBetween) {
    TStep header = Par(kHeader, 0x0201, 2, 1);
    header.Writes["P" + std::to_string(kRunMode)] = ""; // the drive sets it
    std::vector<TStep> s = {Par(kRunMode, 1, 2, 1),
                            With(Par(kRunMode, 2, 2, 1), "way=todrive cmd=89 times=1 copy,after=" + std::to_string(After)),
                            RunModeBy5(), header};
    if (ReadBetween)
        s.push_back(ParRead(kRunMode));
    s.push_back(Read());
    s.push_back(Read());
    return s;
}
void RunModeCopyJudged(RedoRuleTest& T) {
    const std::vector<std::string> in = T.FramesIn();
    std::optional<size_t> header, copy;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& f = in[i];
        if (!header && f == "89 01 A0 17 01 02")
            header = i;
        if (f == "89 01 84 17 02 00")
            copy = i;
    }
    ASSERT_TRUE(header && copy);
    EXPECT_EQ(T.RequestCopies(), 1u);
    // The link's copy is a stale write where it came after the header.
    EXPECT_EQ(T.StaleWrites().size(), *copy < *header ? 0u : 1u) << RedoRuleTest::Lines(T.StaleWrites());
    const std::vector<std::string> named = LinesNaming(T, "Run Mode");
    if (*copy < *header) {
        EXPECT_EQ(T.Ram(kRunMode), 5) << "the drive's own value";
        EXPECT_EQ(named, std::vector<std::string>{});
        return;
    }
    EXPECT_EQ(T.Ram(kRunMode), 2) << "the copy's value";
    EXPECT_EQ(T.CountWrites(kRunMode, "02 00"), 2u) << "the variable written again by the program";
    ASSERT_EQ(named.size(), 1u) << RedoRuleTest::Lines(T.RedoLines());
    EXPECT_NE(named[0].find("(1784h, RAM): the drive holds 2h, the value this program wrote last, though "),
              std::string::npos)
        << named[0];
    const bool read = named[0].find("a read after that write found 5h (a write of variable") != std::string::npos;
    const bool command = named[0].find("(17A0h, RAM) went to the drive after that write and may set it by itself "
                                       "(to a value not read)") != std::string::npos;
    EXPECT_TRUE(read || command) << named[0];
    EXPECT_NE(named[0].find("17A0h"), std::string::npos) << "the motion command between: " << named[0];
    EXPECT_EQ(LinesNaming(T, "17D4h"), std::vector<std::string>{}) << "the command's parameters blamed";
    EXPECT_EQ(LinesNaming(T, "may have been executed again"), std::vector<std::string>{});
}
std::vector<TRedoCase> RunModeCopySweep() {
    static std::vector<std::string> names;
    std::vector<TRedoCase> cases;
    // Each copy within the copy time: from right after its original to
    // the last request of the steps.
    const auto last = [](bool Read) { return Read ? 11 : 9; };
    for (const bool read : {false, true})
        for (int after = 1; after <= last(read); ++after)
            names.push_back(std::string(read ? "ReadBetween" : "NothingRead") + "CopyAfter" + std::to_string(after));
    size_t n = 0;
    for (const bool read : {false, true})
        for (int after = 1; after <= last(read); ++after)
            cases.push_back({names[n++].c_str(), false, [after, read] { return RunModeCopiedAcrossAMotionCommand(after, read); }, RunModeCopyJudged, 0, 0, {}, true});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(RunModeCopiedAcrossAMotionCommand, RedoRuleCases, ::testing::ValuesIn(RunModeCopySweep()),
                         [](const ::testing::TestParamInfo<TRedoCase>& I) { return std::string(I.param.Name); });

} // namespace
} // namespace vo::test
