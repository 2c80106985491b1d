#pragma once
// Two simulated drives over pseudo-terminals for exports and imports of
// parameter classes: vx41 behind "COM7" and its successor vx42 behind "COM8";
// an import log, a fixed clock and a temporary user data folder.
#include "devices/ConfXfer.h"
#include "kernel/PrgVars.h"
#include "parameters/ImpWarn.h"
#include "parameters/ParDat.h"
#include "storagelib/SL20PrcFil.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/support/Patience.h"

#include <fstream>
#include <sstream>

namespace vo::test {

// The clock the import logs read: 12.12.2026 07:08:09.
inline void SetFixedClock() {
    SLSetClock([] {
        TSLDateTime t;
        t.Local.tm_year = 2026 - 1900;
        t.Local.tm_mon = 11;
        t.Local.tm_mday = 12;
        t.Local.tm_hour = 7;
        t.Local.tm_min = 8;
        t.Local.tm_sec = 9;
        return t;
    });
}

class ParDatTestBase : public ParLoginTestBase {
protected:
    void SetUp() override {
        ParLoginTestBase::SetUp();
        PrevWarnings = SetImportWarnings(&Log);
        SetUserDataDir(RealPathToStored(Temp.Path()));
        SetFixedClock();
        ASSERT_TRUE(Server->AddPortDriver("COM8", std::make_shared<TRsDriver>(8, 38400)));
    }
    void TearDown() override {
        Transfers.clear();
        SetImportWarnings(PrevWarnings);
        SetUserDataDir("");
        SLSetClock(nullptr);
        ParLoginTestBase::TearDown();
        Line8.reset();
        Runner8.reset();
        ComPortTable::Instance().Unmap("COM8");
    }

    // vx42 behind "COM8".
    void Attach42() {
        Runner8 = std::make_unique<SimRunner>(SimLoadDrive(SimDataDir() + "/vx42.drive"));
        Line8 = std::make_unique<SimPtyTransport>(*Runner8);
        Runner8->Start();
        ComPortTable::Instance().Map("COM8", Line8->SlavePath());
    }
    // A started online device on a port.
    TDevice& Online(const char* Port) {
        TDevice& d = Manager->CreateDevice("BOX" + std::to_string(++DeviceCount), "VelkorOnline");
        d.SetStrVar("PortName", Port);
        d.SetStrVar("UserName", "USER");
        d.SetStrVar("Password", "user");
        d.CreateServices();
        EXPECT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
        return d;
    }
    TDevice& Vx41() {
        Attach("vx41.drive");
        return Online("COM7");
    }
    TDevice& Vx42() {
        Attach42();
        return Online("COM8");
    }

    TConfigTransfer& Transfer(TDevice& D) {
        Transfers.push_back(std::make_unique<TConfigTransfer>(D));
        Transfers.back()->RegisterServiceInterfaces();
        return *Transfers.back();
    }
    bool Idle(TConfigTransfer& T) {
        return RunUntil([&] { return T.ExecuteCommand() == ecIdle; }, vo::test::HangLimit);
    }
    // Exports every class of D into File (a real path).
    std::string Export(TDevice& D, const std::string& Name = "vx41.vkc") {
        const std::string path = (Temp.Path() / Name).string();
        TConfigTransfer& t = Transfer(D);
        t.Save(RealPathToStored(path));
        EXPECT_TRUE(Idle(t));
        return path;
    }
    static std::string Read(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The frames drive 8 received.
    std::vector<std::string> Frames42() const {
        std::vector<std::string> out;
        for (const auto& f : Runner8->Transcript().Frames(SimDirection::In))
            out.push_back(SimToHex(f));
        return out;
    }
    size_t Count42(const std::string& Hex) const {
        size_t n = 0;
        for (const auto& f : Frames42())
            n += f == Hex;
        return n;
    }
    // The entries of the import log as "<type word><UPID text>, <path>, <message>".
    std::vector<std::string> LogLines() const {
        std::vector<std::string> out;
        for (const TImpWarnItem& i : Log.Items())
            out.push_back(ImpWarnTypeWord(i.MsgType) + ImpWarnUPIDText(i.UPID) + ", " + i.Path + ", " + i.Msg);
        return out;
    }

    TImpWarnLog Log;
    TImportWarnings* PrevWarnings = nullptr;
    TTempFolder Temp;
    std::vector<std::unique_ptr<TConfigTransfer>> Transfers;
    std::unique_ptr<SimRunner> Runner8;
    std::unique_ptr<SimPtyTransport> Line8;
};

} // namespace vo::test
