#pragma once
// Devices with the curve service on the simulated drive vx41 (or another
// sample drive) over a pseudo-terminal: the script classes installed as the
// program does, the curve manager from the archived files, a scripted
// creation dialog, and helpers that lay curves into the drive's curve memory
// the way the writer script does.
#include "curves/CurInit.h"
#include "curves/Curve.h"
#include "curves/WizardFlow.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCurSrv.h"
#include "devices/DevMan.h"
#include "scripting/ScrMan.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Exe.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/support/Patience.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vo::test {

// Answers the creation dialog from a script that drives the flow.
class TScriptedCurveDialog : public TCurveCreationDialog {
public:
    TScriptedCurveDialog() : Prev(SetCurveCreationDialog(this)) {}
    ~TScriptedCurveDialog() override { SetCurveCreationDialog(Prev); }
    TModalResult ShowModal(TWizardFlow& Flow) override {
        ++Shown;
        return Script ? Script(Flow) : mrCancel;
    }
    std::function<TModalResult(TWizardFlow&)> Script;
    int Shown = 0;

private:
    TCurveCreationDialog* Prev;
};

// Presses Next until the flow closes with OK (at most ten times).
inline TModalResult FinishFlow(TWizardFlow& F) {
    for (int i = 0; i < 10; ++i)
        if (F.Next()) return mrOk;
    return mrCancel;
}

// A curve of the time type with Points raw points (Value(i)), ID and name.
inline std::unique_ptr<TCurve> MakeTimeCurve(int ID, const char* Name, int Points,
                                             const std::function<std::int32_t(int)>& Value) {
    auto c = std::make_unique<TCurve>();
    c->SetName(Name);
    c->SetCurveName(Name);
    c->SetDataOffset(TCurve::InfoBlockSize);
    c->SetObjType(1 * 256 + 3);
    c->SetDataTypeSize(4);
    c->SetXDimUUID(2);
    c->SetYDimUUID(5);
    c->SetWizardType(257);
    c->Info().SetIntWithName("XLength", 1000 * (Points - 1));
    c->SetID(ID);
    for (int i = 0; i < Points; ++i) c->AddNewIntData(Value(i));
    c->SetNoOfSetPoints(Points);
    c->SetWizardParIntValue(0, 1234);
    c->SetWizardParIntValue(6, -5);
    return c;
}

inline constexpr std::uint32_t CurveBase = 0x400000;
inline constexpr int CurveTableBytes = 400;

class CurveServiceTestBase : public ParLoginTestBase {
protected:
    virtual const char* DriveFile() const { return "vx41.drive"; }
    void SetUp() override {
        ParLoginTestBase::SetUp();
        if (HasFatalFailure()) return;
        SetDeviceManager(Manager.get());
        RegisterScriptClasses(*Storage);
        LoadCurveManager(CurveTypesFile, CurveInfoFile);
        Attach(DriveFile());
    }
    void TearDown() override {
        PurgeAutoReleasePool();
        SetDeviceManager(nullptr);
        ParLoginTestBase::TearDown();
    }
    void RegisterServices() override {
        ParLoginTestBase::RegisterServices();
        Manager->RegisterServiceClass("CurveService", DeviceServiceClass<TCurveService>());
    }

    static TCurveService& Curves(TDevice& D) { return *D.FindService<TCurveService>("CurveService"); }

    // A logged-in device whose curve service has settled.
    TDevice& Online() {
        TDevice& d = NewDevice();
        EXPECT_TRUE(Start(d));
        EXPECT_TRUE(Until([&] { return Curves(d).ServiceStatus() != dsStarting && Curves(d).GetReady(); }));
        return d;
    }
    bool Until(const std::function<bool()>& Pred) { return RunUntil(Pred, vo::test::HangLimit); }

    void Poke(std::uint32_t Address, const MyAnsiString& Bytes) {
        Runner->WithDrive([&](SimDrive& d) {
            d.Poke(Address, Bytes);
            return 0;
        });
    }
    MyAnsiString Peek(std::uint32_t Address, std::size_t Count) {
        return Runner->WithDrive([&](SimDrive& d) { return d.Peek(Address, Count); });
    }
    std::size_t CountPrefix(const std::string& Prefix, std::size_t From = 0) const {
        std::size_t n = 0;
        const auto all = FramesIn();
        for (std::size_t i = From; i < all.size(); ++i) n += all[i].rfind(Prefix, 0) == 0;
        return n;
    }

    static std::unique_ptr<TCurve> MakeCurve(int ID, const char* Name, int Points,
                                             const std::function<std::int32_t(int)>& Value) {
        return MakeTimeCurve(ID, Name, Points, Value);
    }

    static std::unique_ptr<TCurve> CopyOf(const TCurve& C) {
        TRef<TSLDictionary> oi = MakeRef<TSLDictionary>();
        TRef<TSLDictionary> od = MakeRef<TSLDictionary>();
        C.SaveInfoToDict(*oi);
        C.SaveDataToDict(*od);
        return TCurve::CreateOpen(*oi, *od);
    }

    // Lays Seeds into the drive's curve memory as the writer does.
    void Seed(const std::vector<const TCurve*>& Seeds) {
        std::string table(CurveTableBytes, '\xFF');
        std::string body;
        for (const TCurve* c : Seeds) {
            const std::uint32_t off = CurveTableBytes + static_cast<std::uint32_t>(body.size());
            for (int k = 0; k < 4; ++k) table[std::size_t(4 * (c->GetID() - 1) + k)] = static_cast<char>(off >> (8 * k));
            const auto info = c->InfoBlock();
            const auto data = c->DataBlock();
            body.append(info.begin(), info.end());
            body.append(data.begin(), data.end());
        }
        Poke(CurveBase, table + body);
    }
};

} // namespace vo::test
