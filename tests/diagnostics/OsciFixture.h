#pragma once
// Devices with the oscilloscope service on a simulated drive whose clock
// only moves when the test advances it: recordings take simulated time, the
// service polls on the program's own timer.
#include "diagnostics/osOscMan.h"
#include "diagnostics/osOscSrv.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Exe.h"
#include "tests/parameters/VarServiceFixture.h"
#include "tools/drivesim/SimClock.h"
#include "tools/drivesim/SimOsci.h"
#include "tests/support/Patience.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vo::test {

inline TRef<TSLDictionary> OsciDict(const std::string& Text) {
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o.Get()));
}

// The view settings' oscilloscope section with every default written out, as
// a user's "ViewConfig.ini" holds it once the settings were saved.
inline TRef<TSLDictionary> FullOsciDefaults() {
    TRef<TSLDictionary> gen = MakeRef<TSLDictionary>();
    TGeneralSettings().SaveDataToDict(*gen);
    TRef<TSLDictionary> disp = MakeRef<TSLDictionary>();
    TDisplaySettings().SaveDataToDict(*disp);
    TRef<TSLDictionary> defaults = MakeRef<TSLDictionary>();
    defaults->SetObjWithName("GeneralSettings", gen.Get());
    defaults->SetObjWithName("DisplaySettings", disp.Get());
    TRef<TSLDictionary> section = MakeRef<TSLDictionary>();
    section->SetObjWithName("DefaultSettings", defaults.Get());
    return section;
}

class OsciTestBase : public VarServiceTestBase {
protected:
    void SetUp() override {
        OsciManager().Initialize(FullOsciDefaults().Get());
        VarServiceTestBase::SetUp();
    }
    void RegisterServices() override {
        VarServiceTestBase::RegisterServices();
        Manager->RegisterServiceClass("OsciService", DeviceServiceClass<TOsciService>());
    }

    // The sample drive File on a manual clock; Edit may change its
    // oscilloscope before it starts.
    void AttachManual(const std::string& File, const std::function<void(SimOsciConfig&)>& Edit = {}) {
        SimDriveDescription d = SimLoadDrive(SimDataDir() + "/" + File);
        if (Edit) {
            SimOsciConfig c = d.osci->Config();
            Edit(c);
            d.osci = std::make_shared<SimOscilloscope>(c);
        }
        Osci = d.osci;
        Clock = std::make_shared<SimManualClock>();
        Attach(std::move(d), Clock);
    }

    static TOsciService& Osc(TDevice& D) { return *D.FindService<TOsciService>("OsciService"); }

    // A logged-in device whose oscilloscope service has started (or settled).
    TDevice& Online() {
        TDevice& d = LoggedIn();
        EXPECT_TRUE(RunUntil([&] { return Osc(d).ServiceStatus() != dsStarting; }, vo::test::HangLimit));
        return d;
    }

    // Frames of the oscilloscope telegrams the drive received from From on
    // (with the block reads once From is given).
    std::vector<std::string> OsciFrames(std::size_t From = 0) const {
        std::vector<std::string> out;
        const auto all = FramesIn();
        for (std::size_t i = From; i < all.size(); ++i)
            if (all[i].rfind("84", 0) == 0 || all[i].rfind("85", 0) == 0 || all[i].rfind("86", 0) == 0 ||
                (From > 0 && all[i].rfind("30", 0) == 0))
                out.push_back(all[i]);
        return out;
    }

    bool Until(const std::function<bool()>& Pred) { return RunUntil(Pred, vo::test::HangLimit); }

    std::shared_ptr<SimManualClock> Clock;
    std::shared_ptr<SimOscilloscope> Osci;
};

// An item record: N samples, RecTime, pretrigger percent (negative: none),
// trigger condition, channel 0 "Actual Current" (16 bits), channel 1
// "Actual Position" (32 bits), trigger A rising through 0 on the position.
inline TRef<TSLDictionary> RecordingSetup(int N, const char* RecTime, int Pretrigger, const char* Cond,
                                          const char* AcqMode = "SingleShot") {
    const std::string pret = Pretrigger >= 0
        ? "/Pretrigger #1 /PretValue " + std::to_string(Pretrigger)
        : std::string("/Pretrigger #0");
    return OsciDict("[D /Comment 'set-up' /GeneralSettings [D /NrOfSamples " + std::to_string(N) + " /RecTime " +
                    RecTime + " " + pret + " /TrigCond '" + Cond + "' /AcqMode '" + AcqMode +
                    "' /Channels [A [D /DirName '8192' /VarName '8203' /ChannelOn #1 ] "
                    "[D /DirName '8192' /VarName '8205' /ChannelOn #1 ] [D /ChannelOn #0 ] [D /ChannelOn #0 ] ] "
                    "/Triggers [A [D /DirName '8192' /VarName '8205' /TriggerOn #1 /TrigEvent 16 /Level 0.0 ] "
                    "[D /TriggerOn #0 ] ] ] ]");
}

} // namespace vo::test
