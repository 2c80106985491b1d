// The control panel service on the simulated drive: start-up with and
// without its neighbour services and the parameters it needs.
#include "motion/ControlPanelSrv.h"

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

// The sample drive has parameter 1377 but none of the control panel's
// variables: the service waits for them until the device gives up, and the
// catalogue is never read.
TEST_F(ControlPanelTest, MissingDriveVariablesKeepItFromStarting) {
    AttachLogs();
    TDevice& d = Online();
    EXPECT_TRUE(Until([&] { return Cp(d).ServiceStatus() != dsStarting && Cp(d).ServiceStatus() != dsStopped; }));
    EXPECT_EQ(Cp(d).ServiceStatus(), dsError);
    EXPECT_EQ(Cp(d).Selection(), nullptr);
    EXPECT_EQ(Cp(d).Catalogue().GetNoOfCTCategories(), 0);
    EXPECT_FALSE(Trace.Contains("Errors service does not exist"));
}

} // namespace
} // namespace vo::test
