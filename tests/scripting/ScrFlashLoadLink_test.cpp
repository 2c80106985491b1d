// A firmware load over a link that may bring a request to the drive twice
// (the drive on Ethernet behind a UDP relay that copies requests toward the
// drive): the load is called verified only once no copy of one of its erase
// or write requests can come any more. It waits out the copy time after its
// last write (the wait shown in the loader's window) and then reads back; an
// erase request copied 2.5 or 4 s later erases the flash again during that
// wait, and the load fails saying so instead of being reported loaded.
#include "tests/scripting/FlashLoadFixture.h"

#include "comm/ProofWindow.h"
#include "devices/FlashLoad.h"
#include "platform/FileNames.h"
#include "scripting/ScrTaImp.h"

#include <gtest/gtest.h>

namespace vo::test {
namespace {

class FlashLoadLinkTest : public FlashLoadTest {
protected:
    FlashLoadLinkTest() { WithDevice = false; }
    void SetUp() override {
        FlashLoadTest::SetUp();
        if (HasFatalFailure()) return;
        CloseLink();
        OpenLink();
        AttachUdp(SimLoadDrive(SimDataDir() + "/vx41.drive"), nullptr, true);
        Device = &NewDevice();
        ASSERT_TRUE(Start(*Device));
        ASSERT_EQ(Device->State(), dstStarted);
        SetFirmwareRunning(true);
        Mark = FramesIn().size();
    }
    // The drive's time of the first frame it received since Mark whose
    // hexadecimal text starts with Cmd, and of the last one.
    std::pair<int64_t, int64_t> Times(const char* Cmd) const {
        int64_t first = -1, last = -1;
        const auto entries = Runner->Transcript().Entries();
        size_t in = 0;
        for (const auto& e : entries) {
            if (e.direction != SimDirection::In)
                continue;
            if (in++ < Mark || SimToHex(e.frame).rfind(Cmd, 0) != 0)
                continue;
            if (first < 0)
                first = e.timeMs;
            last = e.timeMs;
        }
        return {first, last};
    }
};

// No copy comes: the read back follows the last write after the copy time
// (here shortened), and the load is verified.
TEST_F(FlashLoadLinkTest, TheReadBackWaitsOutTheCopyTime) {
    constexpr int64_t Wait = 1500;
    TScopedTimeOverride copyTime(FlashLoadCopyTime, Wait);
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    EXPECT_EQ(Load("fw.h86", file), Loaded("fw.h86", 40));
    EXPECT_TRUE(Flash(FlashBase, 40) == Pattern(1));
    ASSERT_NE(Loader().LoaderDialog(), nullptr);
    EXPECT_EQ(Loader().LoaderDialog()->Log(),
              (std::vector<MyAnsiString>{"1 flash sector erased.", "40 bytes written.",
                                         "No copy of an erase or a write can reach the drive any more.",
                                         "40 bytes verified."}));
    const int64_t lastWrite = Times("32").second;
    const int64_t firstRead = Times("30").first;
    ASSERT_GE(lastWrite, 0);
    ASSERT_GE(firstRead, 0);
    // The drive's clock and the program's both count whole milliseconds.
    EXPECT_GE(firstRead - lastWrite, Wait - 2) << "read back before the copy time had passed";
}

// Without a window nobody sees the loader's window count the seconds: a
// script's load (FlashLoader.Load asks nothing) says the wait and its length
// on stderr once, as it begins; with a window the window shows it.
TEST_F(FlashLoadLinkTest, WithoutAWindowTheWaitIsSaidOnceOnStderr) {
    TScopedTimeOverride copyTime(FlashLoadCopyTime, 2000);
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    Folder.Write("fw.h86", file);
    const std::string script = "'" + Device->Name() + "' FlashLoader /fl exch def '" +
        RealPathToStored(Folder.Path() / "fw.h86") + "' fl.CheckFile fl.StopFirmware fl.Load fl.GetResult fl.GetMessage";
    // On stderr the drive has its one name there.
    const std::string said = "[Information] Loading fw.h86 into " + DriveMessageName(*Device) +
        ": waiting 2 s before the flash is read back: the link may still bring the drive a copy of an erase or a "
        "write\n";
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "with a window" : "without a window");
        SetFirmwareRunning(true);
        SetNoUserAtScreen(!window);
        testing::internal::CaptureStderr();
        const std::string results = Eval(script);
        const std::string err = testing::internal::GetCapturedStderr();
        SetNoUserAtScreen(false);
        EXPECT_EQ(results, "'' '' 0 ''");
        const std::size_t at = err.find(said);
        if (window) {
            EXPECT_EQ(at, std::string::npos) << err;
        } else {
            EXPECT_NE(at, std::string::npos) << err;
            EXPECT_EQ(err.find(said, at + 1), std::string::npos) << "said once\n"
                                                                 << err;
        }
    }
}

// An erase request copied toward the drive 2.5 or 4 s after its original
// (within the copy time) erases the sector again after it was written: the
// load says so. (Should the copy come before the write, on a machine that
// slow, the write follows it and the load is verified: either way what the
// load says is what the drive holds.)
TEST_F(FlashLoadLinkTest, AnEraseCopiedLateFailsTheLoadSayingTheFlashWasErasedAgain) {
    size_t copies = 0;
    for (const int64_t late : {2500, 4000}) {
        SCOPED_TRACE(late);
        Relay->Add("way=todrive cmd=23 times=1 copy=" + std::to_string(late));
        const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
        const MyAnsiString end = Load("fw.h86", file);
        EXPECT_EQ(Relay->Copies(), ++copies);
        // The drive receives the erase twice (the copy perhaps only after
        // the load ended, were it called done too soon); the write between
        // them or before the copy.
        ASSERT_TRUE(RunUntil([&] { return Commands("23").size() == 2; }, HangLimit));
        std::vector<int64_t> erases;
        const auto entries = Runner->Transcript().Entries();
        size_t in = 0;
        int64_t lastWrite = -1;
        for (const auto& e : entries) {
            if (e.direction != SimDirection::In || in++ < Mark)
                continue;
            const std::string hex = SimToHex(e.frame);
            if (hex.rfind("23 ", 0) == 0)
                erases.push_back(e.timeMs);
            if (hex.rfind("32 ", 0) == 0)
                lastWrite = e.timeMs;
        }
        ASSERT_EQ(erases.size(), 2u);
        if (erases[1] < lastWrite) {
            EXPECT_EQ(end, Loaded("fw.h86", 40));
            EXPECT_TRUE(Flash(FlashBase, 40) == Pattern(1));
        } else {
            EXPECT_NE(end.find("Loading fw.h86 into " + Drive() +
                               " failed: the flash read back at 01000000h differs from line 2 of the file: the flash was "
                               "erased again there after it was written (the network link brought a copy of an "
                               "erase request to the drive late)."),
                      std::string::npos)
                << end;
            EXPECT_NE(end.find("The flash of the drive does not hold the file as it should"), std::string::npos) << end;
            EXPECT_EQ(Flash(FlashBase, 40), MyAnsiString(40, '\xFF')) << "erased by the copy";
        }
        Mark = FramesIn().size();
    }
}

} // namespace
} // namespace vo::test
