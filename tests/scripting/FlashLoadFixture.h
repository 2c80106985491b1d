#pragma once
// A firmware load through "PackInst\Load.sct", run by the status service
// against the simulated drive vx41 (flash type 3: 0x40000 words from
// 0x01000000 in sectors of 0x1000), and HEX files written for it.
#include "scripting/ScrFlashLoad.h"

#include "comm/QpSetBlk.h"
#include "devices/FlashTypes.h"
#include "devices/LoadSrv.h"
#include "devices/QsBasic.h"
#include "devices/StatSrv.h"
#include "scripting/ScrTaImp.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/DeviceFixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vo::test {


inline constexpr uint32_t FlashBase = 0x01000000;

// ":" + record + its checksum + CR LF.
inline std::string Rec(const std::string& Body) {
    unsigned sum = 0;
    for (size_t i = 0; i < Body.size(); i += 2) sum += static_cast<unsigned>(std::stoul(Body.substr(i, 2), nullptr, 16));
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return ":" + Body + cs + "\r\n";
}

// A data record of Bytes at the low 16 bits of Address.
inline std::string Data(uint32_t Address, const std::string& Bytes) {
    char head[16];
    std::snprintf(head, sizeof head, "%02X%04X00", static_cast<unsigned>(Bytes.size()), Address & 0xFFFF);
    std::string body = head;
    for (unsigned char c : Bytes) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        body += b;
    }
    return Rec(body);
}

inline std::string Upper(uint32_t Address) {
    char body[16];
    std::snprintf(body, sizeof body, "02000004%04X", Address >> 16);
    return Rec(body);
}

inline const std::string End = Rec("00000001");

// 40 bytes of a pattern that starts at Seed.
inline std::string Pattern(int Seed, size_t Size = 40) {
    std::string s;
    for (size_t i = 0; i < Size; ++i) s.push_back(static_cast<char>(Seed + i * 7));
    return s;
}

class FlashLoadTest : public ScriptDriveTest {
protected:
    void RegisterServices() override {
        ScriptDriveTest::RegisterServices();
        Manager->RegisterServiceClass("LoaderService", DeviceServiceClass<TLoaderService>());
    }
    void SetUp() override {
        ScriptDriveTest::SetUp();
        if (HasFatalFailure()) return;
        SetFirmwareRunning(true);
    }
    void SetFirmwareRunning(bool Running) {
        Runner->WithDrive([&](SimDrive& d) {
            d.SetRunning(Running);
            return 0;
        });
    }
    bool FirmwareRunning() {
        return Runner->WithDrive([](SimDrive& d) { return d.Running(); });
    }
    // Runs the load of the file Name (Text) as "Software ..." does, the
    // user answering Confirm to the question before the load, and returns
    // the end message.
    MyAnsiString Load(const std::string& Name, const std::string& Text, TModalResult Confirm = mrYes) {
        Folder.Write(Name, Text);
        return LoadAsItIs(Name, Confirm);
    }
    // The same for whatever the folder holds under Name.
    MyAnsiString LoadAsItIs(const std::string& Name, TModalResult Confirm = mrYes) {
        Prompt.Clear();
        Prompt.Answer(Confirm);
        TStatusService& s = Status(*Device);
        // A drive that answered nothing before (a case's fault) is shown lost
        // until the next status poll brings an answer: start from a device
        // that is online again, as a user would.
        EXPECT_TRUE(RunUntil([&] { return Device->DeviceType() == dtOnline && s.GetOnline(); }, vo::test::HangLimit))
            << "the device is not online again";
        s.SetupDevice(RealPathToStored(Folder.Path() / Name), false);
        // A whole firmware goes through the line telegram by telegram: on a
        // saturated machine that alone may take longer than a plain wait.
        const bool ended = RunUntil([&] { return !s.SetupRequest() && Prompt.Count() > 0; }, 4 * vo::test::HangLimit);
        EXPECT_TRUE(ended) << Name;
        if (!ended)
            if (const TLoaderDialog* d = Loader().LoaderDialog())
                for (const auto& l : d->Log()) ADD_FAILURE() << "loader log: " << l;
        const auto texts = Prompt.Texts();
        return texts.empty() ? MyAnsiString() : texts.back();
    }
    MyAnsiString Flash(uint32_t Address, size_t Count) { return Peek(Address, Count); }
    TLoaderService& Loader() { return *Device->FindService<TLoaderService>("LoaderService"); }
    // The drive as the messages name it: as the project tree does.
    // The drive as the load's messages name it: with its port.
    MyAnsiString Drive() const { return DriveNameAndPlace(*Device); }
    // The bytes of a loader block's first write telegram (the drive's
    // largest flash block).
    int32_t FirstTelegram() const { return Ovra(*Device).SetFlashBlock()->GetMaxSize(); }

    // The end message of a good load of Bytes.
    MyAnsiString Loaded(const std::string& Name, size_t Bytes) const {
        return Name + " was loaded into " + Drive() + ": " + std::to_string(Bytes) +
            " bytes written and verified. The firmware of the drive is stopped; the new firmware runs once the drive "
            "restarts. Restart the drive now?";
    }
    // The frames of the load: the stop, erases, writes and reads and the
    // reset (status polls left out).
    std::vector<std::string> Commands(const char* Cmd) const {
        std::vector<std::string> out;
        for (const std::string& f : NewFrames())
            if (f.rfind(Cmd, 0) == 0) out.push_back(f);
        return out;
    }

    TTempFolder Folder;
    // The status is read often: the stop is seen soon.
    TScopedTimeOverride FastPoll{StatusServicePollInterval, 20};
};

} // namespace vo::test
