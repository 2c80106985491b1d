// The control panel service on the simulated drive: start-up with and
// without its neighbour services and the parameters it needs.
#include "motion/ControlPanelSrv.h"

#include "kernel/CsServices.h"
#include "motion/ControlPanelLook.h"
#include "parameters/ParSrv.h"

#include "devices/StatSrv.h"
#include "parameters/UniMan.h"
#include "kernel/ModTree.h"
#include "kernel/PrgVars.h"
#include "parameters/varItem.h"
#include "tests/motion/ControlPanelDrive.h"
#include "tests/support/ScriptedPrompt.h"
#include "tools/drivesim/SimDrive.h"
#include "tests/diagnostics/LogFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vo::test {
namespace {

class ControlPanelTest : public LogTestBase {
protected:
    void RegisterServices() override {
        VarServiceTestBase::RegisterServices();
        Manager->RegisterServiceClass("MessagesService", DeviceServiceClass<TMessagesService>());
        if (WithErrors) Manager->RegisterServiceClass("ErrorsService", DeviceServiceClass<TErrorsService>());
        Manager->RegisterServiceClass("ControlPanelService", DeviceServiceClass<TControlPanelService>());
    }
    bool WithErrors = true;
    static TControlPanelService& Cp(TDevice& D) {
        return *D.FindService<TControlPanelService>("ControlPanelService");
    }
};

class ControlPanelNoErrorsTest : public ControlPanelTest {
protected:
    ControlPanelNoErrorsTest() { WithErrors = false; }
};

TEST_F(ControlPanelNoErrorsTest, StartFailsWithoutErrorsService) {
    AttachLogs();
    TDevice& d = LoggedIn();
    EXPECT_TRUE(Until([&] { return Cp(d).ServiceStatus() != dsStarting && Cp(d).ServiceStatus() != dsStopped; }));
    EXPECT_EQ(Cp(d).ServiceStatus(), dsError);
    EXPECT_TRUE(Trace.Contains("couldn't start Control Panel service: Errors service does not exist"));
}

class ControlPanelOnlineTest : public ControlPanelTest {
protected:
    // The device on the drive of the control panel's program folder, its
    // control panel service settled.
    TDevice& Settled(const std::string& ExtraVariableRows = "", const std::vector<std::string>& DropRows = {},
                     const std::function<void(SimDrive&)>& Edit = {}) {
        ProgramDir = std::make_unique<TControlPanelProgramDir>(ExtraVariableRows, DropRows);
        SetWorkDir(ProgramDir->Stored());
        SimDriveDescription drive = ProgramDir->Drive();
        if (Edit) Edit(drive.drive);
        Attach(std::move(drive)); // the drive's own clock: its firmware starts
        TDevice& d = Online();
        EXPECT_TRUE(Until([&] { return Cp(d).ServiceStatus() != dsStarting && Cp(d).ServiceStatus() != dsStopped; }));
        return d;
    }
    TControlPanelService& Started(const std::string& ExtraVariableRows = "", const std::vector<std::string>& DropRows = {},
                                  const std::function<void(SimDrive&)>& Edit = {}) {
        TDevice& d = Settled(ExtraVariableRows, DropRows, Edit);
        EXPECT_EQ(Cp(d).ServiceStatus(), dsStarted);
        TStatusService& st = *d.FindService<TStatusService>("StatusService");
        if (!st.GetRunning()) st.StartDevice();
        EXPECT_TRUE(Until([&] { return st.GetRunning(); }));
        return Cp(d);
    }
    // Connects a view and waits for Count full cycles.
    bool Cycles(TControlPanelService& S, int Count) {
        if (!View.GetConnected()) View.Connect(S.Provider());
        int seen = 0;
        bool wasZero = true; // a cycle counts once it has started and ended here
        return Until([&] {
            if (S.CyclicReadIndex() != 0)
                wasZero = false;
            else if (!wasZero) {
                wasZero = true;
                if (S.AllVariablesValid()) ++seen;
            }
            return seen >= Count;
        });
    }
    // The drive's RAM value of a variable or parameter (little-endian).
    std::int64_t Ram(std::uint16_t Upid) {
        return Runner->WithDrive([&](SimDrive& D) -> std::int64_t {
            const SimParameter* p = D.FindParameter(Upid);
            std::uint64_t v = 0;
            if (p)
                for (std::size_t i = p->ram.size(); i-- > 0;) v = (v << 8) | std::uint8_t(p->ram[i]);
            return static_cast<std::int64_t>(v);
        });
    }
    std::string RamBytes(std::uint16_t Upid) {
        return Runner->WithDrive([&](SimDrive& D) { return std::string(D.FindParameter(Upid)->ram); });
    }
    void SetRam(std::uint16_t Upid, std::uint64_t Value) {
        Runner->WithDrive([&](SimDrive& D) {
            SimParameter* p = D.FindParameter(Upid);
            for (std::size_t i = 0; i < p->ram.size(); ++i, Value >>= 8) p->ram[i] = char(Value & 0xFF);
            return 0;
        });
    }
    bool Idle(TControlPanelService& S) {
        return Until([&] { return S.WorkState() == TControlPanelService::ssReady || S.WorkState() == TControlPanelService::ssReqCyclicRead || S.WorkState() == TControlPanelService::ssCyclicRead; });
    }
    void TearDown() override {
        if (View.GetConnected()) View.Disconnect();
        ControlPanelTest::TearDown();
    }
    std::unique_ptr<TControlPanelProgramDir> ProgramDir;
    TServiceClient View;
};

TEST_F(ControlPanelOnlineTest, StartsWithTheFirstCommandAndReadsInCycles) {
    TControlPanelService& s = Started();
    ASSERT_NE(s.Selection(), nullptr);
    EXPECT_EQ(s.Selection()->MotionCmd()->Caption(), "Increment Position");
    EXPECT_EQ(s.GetMCSWTreeID(), 2);
    std::vector<std::string> names;
    for (const TVarItem* v : s.CyclicReadVarItemList()) names.push_back(v ? v->GetVarName() : "-");
    EXPECT_EQ(names, (std::vector<std::string>{"6001", "6004", "6000", "6005", "6006", "6007", "6008", "6058", "6010", "6011", "6012", "6013", "6014", "6015", "6020", "6062", "6063", "6065", "6066", "6067", "6068", "6061", "6064"}));
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(TControlPanelManager::GetOpStateString(s.OPStateWord()), "Operation Enabled");
    EXPECT_EQ(s.ForceFactorValueString(), "Motor not homed!");
    EXPECT_EQ(s.RunModeRamValue(), 2);
    EXPECT_EQ(s.GetCtrlFlagCaption(3), "Safety Volt. Enable");
    EXPECT_EQ(s.GetCtrlFlagCaption(2), "Reserved");
    EXPECT_EQ(s.GetNumberOfForceIO(), 9);
    EXPECT_EQ(s.GetIOForceCaption(0), "X4.11 ");
    // The panel's node leads the drive's service nodes.
    TModelItem& drive = s.Owner().Model();
    ASSERT_GT(drive.GetChildCount(), 1);
    EXPECT_EQ(&drive.GetChild(0), s.Model());
}

// The cycle reads one variable per turn, a pause between two reads, and
// updates its views once per cycle; a view that connects again starts a new
// cycle at the first variable.
TEST_F(ControlPanelOnlineTest, OneReadPerTurnAndOneUpdatePerCycle) {
    TControlPanelService& s = Started();
    // The read telegrams of one cycle.
    std::vector<std::string> cycle;
    for (int v : {6001, 6004, 6000, 6005, 6006, 6007, 6008, 6058, 6010, 6011, 6012, 6013, 6014, 6015, 6020, 6062, 6063,
                  6065, 6066, 6067, 6068, 6061, 6064}) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "88 01 %02X %02X", v & 0xFF, v >> 8);
        cycle.push_back(hex);
    }
    // The reads the drive received from Mark on, with their times.
    const auto reads = [&](std::size_t Mark) {
        std::vector<std::pair<std::int64_t, std::string>> out;
        const auto entries = Runner->Transcript().Entries();
        for (std::size_t i = Mark; i < entries.size(); ++i) {
            const std::string f = SimToHex(entries[i].frame);
            if (entries[i].direction == SimDirection::In && f.rfind("88 ", 0) == 0) out.emplace_back(entries[i].timeMs, f);
        }
        return out;
    };

    int updates = 0;
    View.SetOnUpdate([&](TServiceClient&) { ++updates; });
    ASSERT_TRUE(Cycles(s, 1));
    const std::size_t mark = Runner->Transcript().Size();
    updates = 0;
    ASSERT_TRUE(Cycles(s, 2));
    EXPECT_EQ(updates, 2);
    const auto seen = reads(mark);
    std::size_t first = 0;
    while (first < seen.size() && seen[first].second != cycle.front()) ++first;
    ASSERT_GE(seen.size(), first + cycle.size());
    for (std::size_t i = 0; i < cycle.size(); ++i) EXPECT_EQ(seen[first + i].second, cycle[i]) << i;
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].first - seen[i - 1].first, 19) << "reads " << i - 1 << " and " << i << " too close";

    // The view goes in the middle of a cycle: the reads stop; it comes back:
    // the next read is the first of a cycle.
    ASSERT_TRUE(Until([&] { return s.CyclicReadIndex() > 3; }));
    View.Disconnect();
    ASSERT_TRUE(Idle(s));
    Settle(std::chrono::milliseconds(100));
    const std::size_t quiet = Runner->Transcript().Size();
    Settle(std::chrono::milliseconds(100));
    EXPECT_TRUE(reads(quiet).empty());
    EXPECT_EQ(s.CyclicReadIndex(), 0);
    ASSERT_TRUE(Cycles(s, 1));
    const auto again = reads(quiet);
    ASSERT_GE(again.size(), cycle.size());
    EXPECT_EQ(again.front().second, cycle.front());
}

TEST_F(ControlPanelOnlineTest, MasksAndOverride) {
    // Bit 5 is forced by its fix copy mask parameter, bit 6 comes from the
    // interface.
    TControlPanelService& s = Started("", {}, [](SimDrive& D) {
        for (std::uint16_t upid : {5105, 5126}) {
            SimParameter* p = D.FindParameter(upid);
            p->ram[0] = p->rom[0] = 1;
        }
    });
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(s.GetCtrlSourceString(5), "......Forced by Parameter");
    EXPECT_EQ(s.GetCtrlSourceString(6), "......Interface");
    EXPECT_EQ(s.GetCtrlSourceString(16), "......No Source Specified");
    // The interface sets control-word bit 3; the IO line X4.5 drives it
    // (configuration 13h at position 4, inverted) while no mask claims it.
    EXPECT_EQ(s.GetCtrlSourceString(3), "......Digital Input X4.5 (inverted)");
    SetRam(6002, 0x0008);
    SetRam(6001, 0);
    SetRam(6004, 0);
    SetRam(6000, 0x0008);
    // (No status read between the frames compared.)
    ASSERT_TRUE(HoldStatusPoll(s.Owner()));
    const std::size_t mark = FramesIn().size();
    s.SetCtrlFixCopyMaskFlag(3);
    ASSERT_TRUE(Until([&] { return (Ram(6001) & 0x8) != 0; }));
    // One batch reads the copy mask, the fix values and the control word;
    // then the fix values are written, then the copy mask.
    const std::vector<std::string> all = FramesIn();
    std::vector<std::string> frames(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    // The batch of reads closes with the server's barrier (a flash read, its
    // check that no answer came twice), and so may a write whose answer is
    // just like the one before: not one of the panel's frames.
    frames.erase(std::remove_if(frames.begin(), frames.end(), [](const std::string& f) { return f.rfind("36 ", 0) == 0; }),
                 frames.end());
    ASSERT_GE(frames.size(), 5u);
    frames.erase(frames.begin(), frames.end() - 5);
    std::sort(frames.begin(), frames.begin() + 3);
    EXPECT_EQ(frames, (std::vector<std::string>{"88 01 70 17", "88 01 71 17", "88 01 74 17", "89 01 74 17 08 00", "89 01 71 17 08 00"}));
    EXPECT_EQ(Ram(6004) & 0x8, 0x8) << "the control word's bit is copied into the fix values first";
    ASSERT_TRUE(Idle(s));
    EXPECT_TRUE(s.GetCtrlFixCopyMaskRamFlag(3));
    EXPECT_EQ(s.GetCtrlSourceString(3), "......Manual Override");
    EXPECT_EQ(s.GetCtrlSourceString(0), "......No Source Specified");

    // A second request of a kind while a sequence runs: the last bit wins.
    s.SetCtrlFixFlag(5);
    ASSERT_TRUE(Until([&] { return s.WorkState() != TControlPanelService::ssReady && s.WorkState() != TControlPanelService::ssReqCyclicRead && s.WorkState() != TControlPanelService::ssCyclicRead; }));
    s.SetCtrlFixFlag(6);
    s.SetCtrlFixFlag(7);
    ASSERT_TRUE(Until([&] { return (Ram(6004) & 0x80) != 0; }));
    EXPECT_EQ(Ram(6004) & 0xE0, 0xA0);

    s.SetMotionCmdOverrideFlag();
    ASSERT_TRUE(Until([&] { return Ram(6020) == 0x10; }));
    ASSERT_TRUE(Idle(s));
    EXPECT_TRUE(s.GetMotionCmdOverrideFlag());
    s.ClearMotionCmdOverrideFlag();
    ASSERT_TRUE(Until([&] { return Ram(6020) == 2; })); // parameter 5200
}

TEST_F(ControlPanelOnlineTest, SendAndReadBack) {
    TScriptedPromptScope prompt;
    TControlPanelService& s = Started();
    ASSERT_TRUE(Cycles(s, 1));
    // Auto increment off and the drive's count nibble equal: nothing is sent.
    s.SendMotionCmd();
    ASSERT_TRUE(Until([&] { return prompt.Count() == 1; }));
    EXPECT_EQ(prompt.Texts()[0].rfind("Count Nibble not changed !", 0), 0u);
    ASSERT_TRUE(Idle(s));
    EXPECT_EQ(Ram(6048), 0);

    // Jog +10 mm with auto increment: the drive's nibble Fh becomes 0.
    SetRam(6049, 0x011F);
    s.SetAutoIncCountNibble();
    s.SetMotionCmdHeaderIntValue(0x0110);
    const std::int64_t values[] = {100000, 10000, 100000, 100000};
    for (int i = 0; i < 4; ++i) s.SetMotionCmdParInt64Value(i, values[i]);
    const std::int64_t before = Ram(6008);
    s.SendPredefMotionCmd();
    ASSERT_TRUE(Until([&] { return Ram(6048) == 0x0110; }));
    EXPECT_EQ(RamBytes(6100), std::string("\xA0\x86\x01\x00\x10\x27\x00\x00\xA0\x86\x01\x00\xA0\x86\x01\x00", 16) + std::string(16, ' '));
    EXPECT_EQ(Ram(6008), before + 100000);
    ASSERT_TRUE(Idle(s));
    EXPECT_EQ(s.ActMotionCmdHeader(), 0x0110);
    const TUnitSystem system = UnitManager().GetUnitSystem();
    UnitManager().SetUnitSystem(usMetric);
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(s.DemPosValueString(), "10.00 mm");
    UnitManager().SetUnitSystem(system);

    // Reading back a command of another category switches the category.
    SetRam(6049, 0x0215);
    SetRam(6050, 0x1234);
    s.ReadMotionCmd();
    ASSERT_TRUE(Until([&] { return s.ActMotionCmdHeader() == 0x0215; }));
    ASSERT_TRUE(Idle(s));
    EXPECT_EQ(s.Selection()->CategoryIndex(), 1);
    EXPECT_EQ(s.GetMotionCmdCaption(), "021xh: Read Parameter RAM");
    EXPECT_EQ(s.Selection()->MotionCmdParValueList()[0].FActInt64Value, 0x1234);

    SetRam(6049, 0x0990);
    s.ReadMotionCmd();
    ASSERT_TRUE(Until([&] { return s.ActMotionCmdHeader() == 0x0990; }));
    ASSERT_TRUE(Idle(s));
    EXPECT_EQ(s.GetMotionCmdCaption(), "Unknown Command Type");
    EXPECT_EQ(s.Selection()->MotionCmdParValueList().size(), 8u);
}

TEST_F(ControlPanelOnlineTest, ForcingIOLines) {
    TControlPanelService& s = Started();
    ASSERT_TRUE(Cycles(s, 1));
    s.SetIOForceMask(0); // "X4.11 ": bit 8, an input
    ASSERT_TRUE(Until([&] { return Ram(6062) == 0x100; }));
    s.SetIOForceValue(0);
    ASSERT_TRUE(Until([&] { return Ram(6063) == 0x100; }));
    EXPECT_EQ(Ram(6068) & 0x100, 0x100);
    ASSERT_TRUE(Cycles(s, 1));
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_TRUE(s.GetIOForceMaskedOn(0));
    EXPECT_TRUE(s.GetIOActualValueOn(0));
    EXPECT_FALSE(s.GetIsDigOut(0));
    s.SetIOForceMask(0);
    ASSERT_TRUE(Until([&] { return Ram(6062) == 0; }));
}

TEST_F(ControlPanelOnlineTest, WithoutTheTreeIDTheServiceDoesNotStart) {
    TDevice& d = Settled("", {"[A 1377 1377 "});
    EXPECT_EQ(Cp(d).ServiceStatus(), dsError);
    EXPECT_TRUE(Trace.Contains("couldn't start Control Panel service: parameter 1377 does not exist"));
    EXPECT_EQ(Err(d).ServiceStatus(), dsStarted) << "the device's other services run on";
}

// A drive without the output force variables: forcing an output line sends
// nothing (and the cycle goes on without them); an input is still forced.
TEST_F(ControlPanelOnlineTest, ForcingALineWhoseVariableTheDriveLacksSendsNothing) {
    TControlPanelService& s = Started("", {"[A 6065 6065 ", "[A 6066 6066 "});
    const auto writes = [&] {
        std::size_t n = 0;
        for (const std::string& f : FramesIn()) n += f.rfind("89 ", 0) == 0;
        return n;
    };
    SetRam(6067, 0x100); // "X4.11 " is an output
    ASSERT_TRUE(Cycles(s, 2));
    ASSERT_TRUE(s.GetIsDigOut(0));
    const std::size_t before = writes();
    s.SetIOForceMask(0);
    s.SetIOForceValue(0);
    ASSERT_TRUE(Cycles(s, 1));
    ASSERT_TRUE(Idle(s));
    EXPECT_EQ(writes(), before);

    SetRam(6067, 0); // an input again
    ASSERT_TRUE(Cycles(s, 2));
    ASSERT_FALSE(s.GetIsDigOut(0));
    s.SetIOForceMask(0);
    ASSERT_TRUE(Until([&] { return Ram(6062) == 0x100; }));
    EXPECT_EQ(writes(), before + 1);
}

TEST_F(ControlPanelOnlineTest, ReadsOnlyForAViewAndRestsWhileTheFirmwareStops) {
    TControlPanelService& s = Started();
    TVariableService& vs = Vars(s.Owner());
    const int batches = vs.BatchCount();
    RunUntil([] { return false; }, std::chrono::milliseconds(150)); // several 20 ms turns
    EXPECT_EQ(vs.BatchCount(), batches) << "no view, no reads";
    EXPECT_EQ(s.CyclicReadIndex(), 0);
    ASSERT_TRUE(Cycles(s, 1));

    SetRam(6020, 0x10);
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(s.RunModeRamValue(), 0x10);
    TStatusService& st = *s.Owner().FindService<TStatusService>("StatusService");
    st.StopDevice();
    ASSERT_TRUE(Until([&] { return !st.GetRunning(); }));
    ASSERT_TRUE(Until([&] { return s.RunModeRamValue() == s.RunModeRomValue(); }));
    EXPECT_EQ(s.RunModeRomValue(), 2);
    EXPECT_FALSE(s.AllVariablesValid());
    EXPECT_EQ(s.ActCtrlFixCopyMask(), 0) << "the ROM flags";
}

// A drive without 6058 reads its force factor from 7430, shown only while
// the motor is homed (status bit 11).
TEST_F(ControlPanelOnlineTest, ForceFactorFrom7430WhileHomed) {
    TControlPanelService& s =
        Started("    [R @SInt16 [A 7430 7430 2 'Force Factor' 65 1 '' 'DEC' '' 0 -32768 32767 125 ] ]\n", {"[A 6058 "});
    ASSERT_NE(s.CyclicReadVarItemList()[7], nullptr);
    EXPECT_EQ(s.CyclicReadVarItemList()[7]->GetVarName(), "7430");
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(s.ForceFactorValueString(), "Motor not homed!") << "the sample drive starts not homed";
    SetRam(6005, 0x0800);
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(s.ForceFactorValueString().substr(0, 7), "125.00 ") << s.ForceFactorValueString();
}

// A parameter the panel reads that holds no value (a write of an import got
// no answer; a read the link lost): nothing the panel does raises "Parameter
// not valid". What depends on the parameter shows as not valid, the rest as
// before; the panel tells it once, not at every picture; once the parameter
// holds a value again the picture is whole and a later loss is told again.
// A variable the drive refuses to give (status 05 to the read of 1771h)
// leaves the panel's picture of the drive unknown at every turn: the user is
// told which variable and what the drive answered, once, and again only
// after the drive gave it. A read the link lost is no refusal: the link's
// notices tell it.
TEST_F(ControlPanelOnlineTest, AVariableTheDriveRefusesIsNamedOnce) {
    TControlPanelService& s = Started();
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_TRUE(s.RefusedReads().empty());
    TRefusedReadTeller teller;
    EXPECT_FALSE(teller.Pictured(s));
    const TVarItem* copyMask = s.CyclicReadVarItemList().front();
    ASSERT_EQ(copyMask->DeviceUPID(), 0x1771);
    Prompt.Clear();
    const int rule = Runner->Faults().Add("cmd=88 upid=1771 times=0 status=05");
    ASSERT_TRUE(Until([&] { return !s.RefusedReads().empty(); })) << "a read of 1771h refused";
    EXPECT_EQ(s.RefusedReads(), (std::vector<TRefusedRead>{{copyMask, 0x05}}));
    EXPECT_TRUE(Until([&] { return s.CyclicReadIndex() > 1 && !s.AllVariablesValid(); }))
        << "the panel's picture unknown after the refusal";
    EXPECT_TRUE(teller.Pictured(s));
    EXPECT_FALSE(teller.Pictured(s));
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "The drive refuses to give the control panel the variable Fix Copy Mask (UPID 1771h): " + ParameterResultText(0x05) + ".\rThe control panel shows the drive's state as \"x\" and sends no commands "
                                                                                                                                                       "until the drive gives every value it reads; it asks again at every turn.");
    Runner->Faults().Remove(rule);
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_TRUE(s.RefusedReads().empty());
    EXPECT_FALSE(teller.Pictured(s));
    // Two refused: the first named, the other counted.
    const int two = Runner->Faults().Add("cmd=88 times=0 status=C2");
    ASSERT_TRUE(Until([&] { return s.RefusedReads().size() == s.CyclicReadVarItemList().size(); }))
        << "every read of the panel refused";
    Runner->Faults().Remove(two);
    Prompt.Clear();
    EXPECT_TRUE(teller.Pictured(s));
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_NE(Prompt.Texts()[0].find("(UPID 1771h): the drive refused the request (wrong length or contents) (C2h).\r" +
                                     std::to_string(s.CyclicReadVarItemList().size() - 1) +
                                     " more variables of the control panel are refused too."),
              MyAnsiString::npos)
        << Prompt.Texts()[0];
    ASSERT_TRUE(Cycles(s, 1));
    // A read without an answer is not the drive's refusal.
    const int lost = Runner->Faults().Add("cmd=88 upid=1771 times=0 drop");
    ASSERT_TRUE(Until([&] { return copyMask->ReadFailure() != 0; })) << "a read of 1771h unanswered";
    EXPECT_TRUE(s.RefusedReads().empty());
    Runner->Faults().Remove(lost);
}

TEST_F(ControlPanelOnlineTest, AParameterWithoutValueShowsAsNotValidAndIsToldOnce) {
    TControlPanelService& s = Started("", {}, [](SimDrive& D) {
        SimParameter* p = D.FindParameter(5105);
        p->ram[0] = p->rom[0] = 1;
    });
    ASSERT_TRUE(Cycles(s, 1));
    TParameterService& ps = *s.Owner().FindService<TParameterService>("ParameterService");
    const MyAnsiString notValid = TControlPanelService::SourceNotValidText;
    // An update pass of the parameter service, as a read or write brings.
    const auto pass = [&] {
        ps.Provider().BeginUpdate();
        ps.Provider().EndOfUpdate();
        return Until([&] { return !ps.Provider().UpdateRequested() && ps.Provider().Status() == psIdle; });
    };
    // Bit 3 comes from X4.5 (configuration 4152, inverted by 4173), bit 5 is
    // forced by 5105, bit 6 is free.
    ASSERT_EQ(s.GetCtrlSourceString(3), "......Digital Input X4.5 (inverted)");
    ASSERT_EQ(s.GetCtrlSourceString(5), "......Forced by Parameter");
    ASSERT_EQ(s.GetCtrlSourceString(6), "......No Source Specified");
    struct Case {
        std::int32_t Upid;
        std::vector<int> NotValidBits; // bits whose source cannot be told
        std::vector<int> KnownBits; // bits whose source stays as it was
    };
    const Case cases[] = {
        {5100, {0}, {3, 5, 6}}, // the fix copy mask of bit 0
        {5105, {5}, {0, 3, 6}}, // the mask that forces bit 5
        {1377, {0, 3, 6}, {5}}, // the tree ID: which IO lines there are
        {4152, {0, 3, 6}, {5}}, // an IO line's configuration: every free bit asks it
        {4173, {3}, {0, 5, 6}}, // the line's inversion: only the bit it drives
        {5126, {6}, {0, 3, 5}}, // the interface mask of bit 6
        {5200, {}, {0, 3, 5, 6}}, // the run mode in ROM
        {5205, {}, {0, 3, 5, 6}}, // a 16-bit scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Upid);
        TParameter& p = *ps.FindParameter(c.Upid);
        ASSERT_TRUE(p.GetValid());
        const std::array<MyAnsiString, 16> before = [&] {
            std::array<MyAnsiString, 16> a;
            for (int i = 0; i < 16; ++i) a[static_cast<std::size_t>(i)] = s.GetCtrlSourceString(i);
            return a;
        }();
        p.ClrAttrFlag(AttrValid);
        p.SetNotValidCause("what its write did is unknown");
        Prompt.Clear();
        EXPECT_EQ(s.NotValidParameters(), std::vector<const TParameter*>{&p});
        for (int bit : c.NotValidBits) EXPECT_EQ(s.GetCtrlSourceString(bit), notValid) << bit;
        for (int bit : c.KnownBits) EXPECT_EQ(s.GetCtrlSourceString(bit), before[static_cast<std::size_t>(bit)]) << bit;
        if (c.Upid == 5205) {
            EXPECT_EQ(s.Get16BitScale(-1), std::nullopt);
        }
        // The parameter service's update pass reaches the panel (the copy
        // masks and the run mode it keeps), a picture is made: both without
        // a raise, and the panel goes on reading.
        ASSERT_TRUE(pass());
        ASSERT_TRUE(Cycles(s, 1));
        TPanelLook look;
        EXPECT_NO_THROW(look = PanelLook(s));
        for (int bit : c.NotValidBits) EXPECT_EQ(look.Ctrl[static_cast<std::size_t>(bit)].Source, notValid) << bit;
        // Told once, however many pictures follow.
        TNotValidTeller teller;
        EXPECT_TRUE(teller.Pictured(s));
        EXPECT_FALSE(teller.Pictured(s));
        ASSERT_EQ(Prompt.Count(), 1u) << "no box of a handler that raised";
        const MyAnsiString told = Prompt.Texts()[0];
        EXPECT_EQ(told.rfind("Parameter not valid (" + p.NotValidText() + ")", 0), 0u) << told;
        EXPECT_NE(told.find("'" + p.Caption() + "'"), MyAnsiString::npos) << told;

        p.SetAttrFlag(AttrValid);
        ASSERT_TRUE(pass());
        EXPECT_TRUE(s.NotValidParameters().empty());
        EXPECT_FALSE(teller.Pictured(s));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s.GetCtrlSourceString(i), before[static_cast<std::size_t>(i)]) << i;
        p.ClrAttrFlag(AttrValid);
        EXPECT_TRUE(teller.Pictured(s)) << "a new loss is told again";
        p.SetAttrFlag(AttrValid);
        ASSERT_TRUE(pass());
    }
}

} // namespace
} // namespace vo::test
