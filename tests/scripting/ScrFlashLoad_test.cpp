// Drive > Download > "Software ...": the loader script "PackInst\Load.sct"
// run by the status service against the simulated drive vx41 (flash type 3:
// 0x40000 words from 0x01000000 in sectors of 0x1000). A good HEX file ends
// up in the simulator's flash, erased, written and read back, with the end
// message naming the file and the drive; broken files and kinds the program
// cannot load are refused before anything reaches the drive; a refused write
// and a read-back that differs are reported as failures.
#include "scripting/ScrFlashLoad.h"

#include "devices/LoadSrv.h"
#include "devices/StatSrv.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/DeviceFixture.h"

#include <cstdio>

namespace vo::test {
namespace {

constexpr uint32_t FlashBase = 0x01000000;

// ":" + record + its checksum + CR LF.
std::string Rec(const std::string& Body) {
    unsigned sum = 0;
    for (size_t i = 0; i < Body.size(); i += 2) sum += static_cast<unsigned>(std::stoul(Body.substr(i, 2), nullptr, 16));
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return ":" + Body + cs + "\r\n";
}

// A data record of Bytes at the low 16 bits of Address.
std::string Data(uint32_t Address, const std::string& Bytes) {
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

std::string Upper(uint32_t Address) {
    char body[16];
    std::snprintf(body, sizeof body, "02000004%04X", Address >> 16);
    return Rec(body);
}

const std::string End = Rec("00000001");

// 40 bytes of a pattern that starts at Seed.
std::string Pattern(int Seed, size_t Size = 40) {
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
    // Runs the load of the file Name (Text) as "Software ..." does and
    // returns the end message.
    MyAnsiString Load(const std::string& Name, const std::string& Text) {
        Folder.Write(Name, Text);
        Prompt.Clear();
        TStatusService& s = Status(*Device);
        s.SetupDevice(RealPathToStored(Folder.Path() / Name), false);
        const bool ended = RunUntil([&] { return !s.SetupRequest() && Prompt.Count() > 0; }, vo::test::HangLimit);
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
    MyAnsiString Drive() const { return Device->Caption(); }

    TTempFolder Folder;
};

TEST_F(FlashLoadTest, AGoodFileEndsUpInTheFlashErasedWrittenAndVerified) {
    ASSERT_EQ(Drive(), "VX41 axis 1");
    // Old contents in both sectors the file touches: flash takes new bytes
    // only where it is erased.
    Poke(FlashBase, MyAnsiString(8, '\x11'));
    Poke(FlashBase + 0x1000, MyAnsiString(8, '\x22'));
    Poke(FlashBase + 0x2000, MyAnsiString(4, '\x33')); // a sector the file leaves alone
    const std::string a = Pattern(1), b = Pattern(50), c = Pattern(99, 600);
    // c in records of 200 bytes (100 words each).
    const std::string file = Upper(FlashBase) + Data(FlashBase, a) + Data(FlashBase + 20, b) +
        Data(FlashBase + 0x1000, c.substr(0, 200)) + Data(FlashBase + 0x1000 + 100, c.substr(200, 200)) +
        Data(FlashBase + 0x1000 + 200, c.substr(400)) + End;
    const MyAnsiString end = Load("Drive Fw.h86", file);
    EXPECT_EQ(end, "Drive Fw.h86 was loaded into " + Drive() + ": 680 bytes written and verified.");
    EXPECT_TRUE(Flash(FlashBase, 80) == a + b);
    EXPECT_TRUE(Flash(FlashBase + 0x1000, 600) == c);
    EXPECT_EQ(Flash(FlashBase + 0x2000, 4), MyAnsiString(4, '\x33'));
    // Two sectors erased, nothing else.
    std::vector<std::string> erased;
    for (const std::string& f : NewFrames())
        if (f.rfind("23", 0) == 0 || f.rfind("27", 0) == 0) erased.push_back(f);
    EXPECT_EQ(erased, (std::vector<std::string>{"23 00 00 00 01", "23 00 10 00 01"}));
    ASSERT_NE(Loader().LoaderDialog(), nullptr);
    const TLoaderDialog& dlg = *Loader().LoaderDialog();
    EXPECT_EQ(dlg.Caption(), "Software Download: Drive Fw.h86 into " + Drive());
    EXPECT_EQ(dlg.Log(), (std::vector<MyAnsiString>{"2 flash sector(s) erased.", "680 bytes written.", "680 bytes verified."}));
    EXPECT_EQ(dlg.GetProgress(), 100);
    EXPECT_EQ(dlg.GetActionText(), "Loaded and verified");
    EXPECT_EQ(dlg.GetButtonText(), "Close");
    EXPECT_TRUE(Trace.Contains("Load: " + end));
}

TEST_F(FlashLoadTest, BrokenFilesAndOtherKindsAreRefusedBeforeAnythingIsSent) {
    std::string badSum = Data(FlashBase, Pattern(1));
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const struct {
        const char* Name;
        std::string Text;
        const char* Why;
    } cases[] = {
        {"sum.h86", Upper(FlashBase) + badSum + End, "line 2: the checksum is wrong"},
        {"kind.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)) + Rec("0400000500000000") + End,
         "line 3: records of kind 05 cannot be loaded (only data, end and extended address records, kinds 00, 01 "
         "and 04)"},
        {"outside.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)) + Upper(0x01040000) + Data(0x01040000, "ab") + End,
         "line 4: address 01040000h is outside the drive's flash (01000000h to 0103FFFFh)"},
        {"ram.h86", Data(0x100, Pattern(1)) + End,
         "line 1: address 00000100h is outside the drive's flash (01000000h to 0103FFFFh)"},
        {"odd.h86", Upper(FlashBase) + Data(FlashBase, "abc") + End, "line 2: 3 bytes are no whole 2-byte words of the drive"},
        {"cut.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)), "line 3: the file ends before its end record"},
        {"empty.h86", Upper(FlashBase) + End, "the file holds no data"},
    };
    for (const auto& c : cases) {
        Mark = FramesIn().size();
        const MyAnsiString end = Load(c.Name, c.Text);
        EXPECT_EQ(end, c.Name + (" was not loaded into " + Drive() + ": ") + c.Why + ". Nothing was sent to the drive.")
            << c.Name;
        EXPECT_TRUE(NewFrames().empty()) << c.Name;
    }
    EXPECT_EQ(Flash(FlashBase, 40), MyAnsiString(40, '\xFF'));
    EXPECT_EQ(Loader().LoaderDialog(), nullptr) << "the loader never ran";

    // Kinds the program cannot load are refused by their kind.
    for (const char* name : {"fw.gr3", "fw.E86", "fw.hx2"}) {
        Mark = FramesIn().size();
        MyAnsiString ext = name + 2;
        for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Load(name, Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End),
                  name + (" was not loaded into " + Drive() + ": Velkor-Ovra cannot load ") + ext +
                      " files into a drive, only Intel HEX files (.h86). Nothing was sent to the drive.");
        EXPECT_TRUE(NewFrames().empty()) << name;
    }
    EXPECT_EQ(Flash(FlashBase, 40), MyAnsiString(40, '\xFF'));
}

TEST_F(FlashLoadTest, ARefusedWriteAndAFlashThatReadsBackOtherwiseFail) {
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    // The drive refuses the block.
    Runner->Faults().Add("cmd=32 times=1 status=C4");
    MyAnsiString end = Load("fw.h86", file);
    EXPECT_EQ(end, "Loading fw.h86 into " + Drive() + " failed: the drive refused writing line 2 at 01000000h: block write failed (result 196)");
    EXPECT_EQ(Flash(FlashBase, 40), MyAnsiString(40, '\xFF'));
    // The drive says yes but keeps its flash: the read-back finds it.
    Runner->Faults().Add("cmd=32 times=1 status=00 noexec");
    end = Load("fw.h86", file);
    EXPECT_EQ(end, "Loading fw.h86 into " + Drive() + " failed: verify failed: the drive's flash at 01000000h differs from line 2 of the file.");
    // A load after that is whole again.
    end = Load("fw.h86", file);
    EXPECT_EQ(end, "fw.h86 was loaded into " + Drive() + ": 40 bytes written and verified.");
    EXPECT_EQ(Flash(FlashBase, 40), Pattern(1));
}

} // namespace
} // namespace vo::test
