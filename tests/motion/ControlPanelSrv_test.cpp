// The control panel service on the simulated drive: start-up with and
// without its neighbour services and the parameters it needs.
#include "motion/ControlPanelSrv.h"

#include "devices/StatSrv.h"
#include "parameters/UniMan.h"
#include "kernel/PrgVars.h"
#include "parameters/varItem.h"
#include "tests/motion/ControlPanelDrive.h"
#include "tests/support/ScriptedPrompt.h"
#include "tools/drivesim/SimDrive.h"
#include "tests/diagnostics/LogFixture.h"

#include <gtest/gtest.h>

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
    TControlPanelService& Started(const std::string& ExtraVariableRows = "") {
        ProgramDir = std::make_unique<TControlPanelProgramDir>(ExtraVariableRows);
        SetWorkDir(ProgramDir->Stored());
        Attach(ProgramDir->Drive()); // the drive's own clock: its firmware starts
        TDevice& d = Online();
        EXPECT_TRUE(Until([&] { return Cp(d).ServiceStatus() != dsStarting && Cp(d).ServiceStatus() != dsStopped; }));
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
    EXPECT_EQ(s.Selection()->FMotionCmd->FCaption, "Increment Position");
    EXPECT_EQ(s.GetMCSWTreeID(), 2);
    std::vector<std::string> names;
    for (const TVarItem* v : s.CyclicReadVarItemList()) names.push_back(v ? v->GetVarName() : "-");
    EXPECT_EQ(names, (std::vector<std::string>{"6001", "6004", "6000", "6005", "6006", "6007", "6008", "-", "6010", "6011", "6012", "6013", "6014", "6015", "6020", "6062", "6063", "6065", "6066", "6067", "6068", "6061", "6064"}));
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(TControlPanelManager::GetOpStateString(s.OPStateWord()), "Operation Enabled");
    EXPECT_EQ(s.RunModeRamValue(), 2);
    EXPECT_EQ(s.GetCtrlFlagCaption(3), "Safety Volt. Enable");
    EXPECT_EQ(s.GetCtrlFlagCaption(2), "Reserved");
    EXPECT_EQ(s.GetNumberOfForceIO(), 9);
    EXPECT_EQ(s.GetIOForceCaption(0), "X4.11 ");
}

TEST_F(ControlPanelOnlineTest, MasksAndOverride) {
    TControlPanelService& s = Started();
    ASSERT_TRUE(Cycles(s, 1));
    // The interface sets control-word bit 3; the IO line X4.5 drives it
    // (configuration 13h at position 4, inverted) while no mask claims it.
    EXPECT_EQ(s.GetCtrlSourceString(3), "......Digital Input X4.5 (inverted)");
    SetRam(6002, 0x0008);
    SetRam(6001, 0);
    SetRam(6004, 0);
    SetRam(6000, 0x0008);
    s.SetCtrlFixCopyMaskFlag(3);
    ASSERT_TRUE(Until([&] { return (Ram(6001) & 0x8) != 0; }));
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
    EXPECT_EQ(s.Selection()->FCategoryIndex, 1);
    EXPECT_EQ(s.GetMotionCmdCaption(), "021xh: Read Parameter RAM");
    EXPECT_EQ(s.Selection()->FMotionCmdParValueList[0].FActInt64Value, 0x1234);

    SetRam(6049, 0x0990);
    s.ReadMotionCmd();
    ASSERT_TRUE(Until([&] { return s.ActMotionCmdHeader() == 0x0990; }));
    ASSERT_TRUE(Idle(s));
    EXPECT_EQ(s.GetMotionCmdCaption(), "Unknown Command Type");
    EXPECT_EQ(s.Selection()->FMotionCmdParValueList.size(), 8u);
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
        Started("    [R @SInt16 [A 7430 7430 2 'Force Factor' 65 1 '' 'DEC' '' 0 -32768 32767 125 ] ]\n");
    ASSERT_NE(s.CyclicReadVarItemList()[7], nullptr);
    EXPECT_EQ(s.CyclicReadVarItemList()[7]->GetVarName(), "7430");
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(s.ForceFactorValueString(), "Motor not homed!");
    SetRam(6005, 0x0800);
    ASSERT_TRUE(Cycles(s, 1));
    EXPECT_EQ(s.ForceFactorValueString().substr(0, 7), "125.00 ") << s.ForceFactorValueString();
}

} // namespace
} // namespace vo::test
