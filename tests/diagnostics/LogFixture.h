#pragma once
// Devices with the message and error log services on a simulated drive
// whose clock only moves when the test advances it, the drive script classes
// installed (the reader script reads the rings with "BlockReader").
#include "diagnostics/erErrSrv.h"
#include "diagnostics/msMsgSrv.h"
#include "kernel/CsServices.h"
#include "kernel/ExeCtrl.h"
#include "scripting/ScrMan.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/parameters/VarServiceFixture.h"
#include "tools/drivesim/SimClock.h"
#include "tools/drivesim/SimLogs.h"
#include "tests/support/Patience.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vo::test {

inline TRef<TSLDictionary> LogDict(const std::string& Text) {
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o.Get()));
}
inline TRef<TSLArray> LogArray(const std::string& Text) {
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLArray>(dynamic_cast<TSLArray*>(o.Get()));
}

class LogTestBase : public VarServiceTestBase {
protected:
    void SetUp() override {
        VarServiceTestBase::SetUp();
        if (HasFatalFailure()) return;
        SetDeviceManager(Manager.get());
        RegisterScriptClasses(*Storage);
    }
    void TearDown() override {
        PurgeAutoReleasePool();
        SetDeviceManager(nullptr);
        VarServiceTestBase::TearDown();
    }
    void RegisterServices() override {
        if (WithVariables)
            VarServiceTestBase::RegisterServices();
        else
            ParLoginTestBase::RegisterServices();
        Manager->RegisterServiceClass("MessagesService", DeviceServiceClass<TMessagesService>());
        Manager->RegisterServiceClass("ErrorsService", DeviceServiceClass<TErrorsService>());
    }

    // The sample drive File on a manual clock; Edit may change its logs.
    void AttachLogs(const std::string& File = "vx41.drive", const std::function<void(SimLogConfig&)>& Edit = {}) {
        SimDriveDescription d = SimLoadDrive(SimDataDir() + "/" + File);
        if (Edit && d.logs) {
            SimLogConfig c = d.logs->Config();
            Edit(c);
            d.logs = std::make_shared<SimLogs>(c);
        }
        Logs = d.logs;
        Clock = std::make_shared<SimManualClock>();
        Attach(std::move(d), Clock);
    }

    static TMessagesService& Msg(TDevice& D) { return *D.FindService<TMessagesService>("MessagesService"); }
    static TErrorsService& Err(TDevice& D) { return *D.FindService<TErrorsService>("ErrorsService"); }

    // A logged-in device whose log services have settled.
    TDevice& Online() {
        TDevice& d = LoggedIn();
        EXPECT_TRUE(Until([&] {
            return Msg(d).ServiceStatus() != dsStarting && Err(d).ServiceStatus() != dsStarting;
        }));
        return d;
    }

    // The log telegrams and block reads the drive received from From on.
    std::vector<std::string> LogFrames(std::size_t From = 0) const {
        std::vector<std::string> out;
        const auto all = FramesIn();
        for (std::size_t i = From; i < all.size(); ++i)
            if (all[i].rfind("04", 0) == 0 || all[i].rfind("30", 0) == 0) out.push_back(all[i]);
        return out;
    }

    // Reads the log and waits for the end of the cycle.
    bool Read(TLogService& S) {
        const std::size_t before = CountFrames("04 03");
        S.ReadLog();
        return Until([&] { return CountFrames("04 03") >= before + 2 && S.WorkState() == TLogWorkState::ssReady; });
    }

    // Entries of a ring (oldest first) appended on the drive.
    void Append(SimLogRing Ring, const std::vector<SimLogEntry>& Entries) {
        Runner->WithDrive([&](SimDrive& d) {
            for (const auto& e : Entries) Logs->Append(d, Ring, e);
            return 0;
        });
    }
    static SimLogEntry Entry(uint16_t Id, uint32_t Value, uint64_t Ms, std::vector<int16_t> Ext = {}) {
        SimLogEntry e;
        e.id = Id;
        e.value = Value;
        e.timeMs = Ms;
        e.ext = std::move(Ext);
        return e;
    }

    bool Until(const std::function<bool()>& Pred) { return RunUntil(Pred, vo::test::HangLimit); }

    bool WithVariables = true;
    std::shared_ptr<SimManualClock> Clock;
    std::shared_ptr<SimLogs> Logs;
};

} // namespace vo::test
