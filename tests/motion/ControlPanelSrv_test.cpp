// The control panel service on the simulated drive: start-up with and
// without its neighbour services and the parameters it needs.
#include "motion/ControlPanelSrv.h"

#include "devices/StatSrv.h"
#include "parameters/varItem.h"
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
    TControlPanelService& Started() {
        Attach("vx41.drive"); // the drive's own clock: its firmware starts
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
        bool wasZero = false;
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
    void TearDown() override {
        if (View.GetConnected()) View.Disconnect();
        ControlPanelTest::TearDown();
    }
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

} // namespace
} // namespace vo::test
