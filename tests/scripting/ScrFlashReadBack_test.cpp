// The read back of a firmware load, over RS232 (a pseudo-terminal) and over
// UDP: records that follow each other are read back in blocks as large as
// the drive's telegrams allow within a loader block (504 bytes in two reads
// of 252 on vx41), not one read per record; and a byte the flash does not
// hold as the file has it is still found wherever it lies in a block, named
// by its address and the line of the file. Over UDP the question before the
// load also says that the load waits before it reads back.
#include "tests/scripting/FlashLoadFixture.h"

#include "devices/FlashLoad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace vo::test {
namespace {

enum TMedium : std::uint8_t { mdPty,
                              mdUdp };

class FlashReadBackTest : public FlashLoadTest, public ::testing::WithParamInterface<TMedium> {
protected:
    FlashReadBackTest() { WithDevice = GetParam() == mdPty; }
    void SetUp() override {
        FlashLoadTest::SetUp();
        if (HasFatalFailure()) return;
        if (GetParam() == mdUdp) {
            CloseLink();
            OpenLink();
            AttachUdp(SimLoadDrive(SimDataDir() + "/vx41.drive"));
            Device = &NewDevice();
            ASSERT_TRUE(Start(*Device));
            ASSERT_EQ(Device->State(), dstStarted);
            SetFirmwareRunning(true);
        }
        // Before the first read back, the byte at Spoil (bytes from the
        // flash base) is made another: a flash cell that did not keep what
        // was written into it.
        Runner->WithProtocol([this](SimProtocol& P) {
            P.AddObserver([this](SimDrive& D, const SimContext&, std::string_view Request) {
                if (Request.empty() || static_cast<uint8_t>(Request[0]) != 0x30 || !Spoil) return;
                const uint32_t word = FlashBase + static_cast<uint32_t>(*Spoil / 2);
                SimBytes bytes = D.Peek(word, 2);
                char& b = bytes[*Spoil % 2];
                b = b == 0 ? 1 : 0; // never 0xFF: not taken for erased flash
                D.Poke(word, bytes);
                Spoil.reset();
            });
            return 0;
        });
    }
    // Sets the byte to spoil at the next read (guarded as the observer is).
    void SpoilAtFirstRead(std::optional<size_t> Offset) {
        Runner->WithProtocol([&](SimProtocol&) {
            Spoil = Offset;
            return 0;
        });
    }
    std::optional<size_t> Spoil; // read and changed under the runner's lock
    // The copy wait over UDP, short: the read back is what is looked at.
    TScopedTimeOverride CopyTime{FlashLoadCopyTime, 200};
};

TEST_P(FlashReadBackTest, TheReadBackReadsInBlocksAndFindsAWrongByteAnywhereInOne) {
    // 30 records of 40 bytes (20 words each), lines 2 to 31, one after the
    // other: 1200 bytes read back as blocks of 504, 504 and 192 bytes.
    std::string file = Upper(FlashBase), bytes;
    for (int i = 0; i < 30; ++i) {
        file += Data(FlashBase + 20 * i, Pattern(i));
        bytes += Pattern(i);
    }
    file += End;
    const std::vector<std::string> reads = {"30 00 00 00 01 FC", "30 7E 00 00 01 FC", "30 FC 00 00 01 FC",
                                            "30 7A 01 00 01 FC", "30 F8 01 00 01 C0"};
    const std::string again = ". The flash of the drive does not hold the file as it should, and its firmware is "
                              "stopped: load the file again before the drive is restarted.";
    const struct {
        const char* Name;
        std::optional<size_t> Wrong; // byte of the file the flash does not hold
        size_t Reads; // reads until the block that holds it
        const char* Why;
    } cases[] = {
        {"no wrong byte", std::nullopt, 5, nullptr},
        {"the first byte of a block", 504, 4, "the flash read back at 010000FCh differs from line 14 of the file"},
        {"a byte in the middle of a block", 760, 4, "the flash read back at 0100017Ch differs from line 21 of the file"},
        {"the last byte of a block", 1007, 4, "the flash read back at 010001F7h differs from line 27 of the file"},
        {"the last byte of the last, partial block", 1199, 5,
         "the flash read back at 01000257h differs from line 31 of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SpoilAtFirstRead(c.Wrong);
        Mark = FramesIn().size();
        const MyAnsiString end = Load("rb.h86", file);
        EXPECT_EQ(Commands("30"), std::vector<std::string>(reads.begin(), reads.begin() + static_cast<long>(c.Reads)));
        if (!c.Why) {
            EXPECT_EQ(end, Loaded("rb.h86", 1200));
            EXPECT_TRUE(Flash(FlashBase, 1200) == bytes);
            continue;
        }
        EXPECT_EQ(end, "Loading rb.h86 into " + Drive() + " failed: " + c.Why + again);
        ASSERT_NE(Loader().LoaderDialog(), nullptr);
        EXPECT_EQ(Loader().LoaderDialog()->Log().back(), std::string(c.Why) + ".");
    }
    // A read of the second block that gets no answer names that block and
    // the lines it holds.
    Runner->Faults().Add("cmd=30 addr=10000FC times=0 drop");
    const MyAnsiString end = Load("rb.h86", file);
    Runner->Faults().Clear();
    EXPECT_NE(end.find(" failed: reading back the block of 504 bytes at 010000FCh (lines 14 to 27 of the file): "),
              std::string::npos)
        << end;
    EXPECT_NE(end.find("The whole file was written but not read back to compare"), std::string::npos) << end;
}

// The question before a load says whether and how long the load will wait
// before its read back, beside what it always says.
TEST_P(FlashReadBackTest, TheQuestionSaysTheWaitOverANetwork) {
    TScopedTimeOverride copyTime(FlashLoadCopyTime, 10000);
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    const MyAnsiString end = Load("fw.h86", file, mrCancel);
    EXPECT_NE(end.find(": the load was cancelled. Nothing was sent to the drive."), std::string::npos) << end;
    ASSERT_FALSE(Prompt.Texts().empty());
    const std::string asked = "Load the firmware file fw.h86 into " + Drive() +
        "?\n\nThe firmware of the drive is stopped first; then 1 flash sector is erased and 40 bytes written and read "
        "back. The drive runs no firmware until it is restarted.";
    const std::string wait = "\n\nThe link to the drive may bring it a request twice, as a network may: the load "
                             "waits 10 s between writing and reading back, until no late copy of an erase or a write "
                             "can reach the drive any more; its window shows the seconds left.";
    const MyAnsiString question = Prompt.Texts()[0];
    EXPECT_EQ(question.substr(0, asked.size()), asked);
    EXPECT_EQ(question.find(wait) != std::string::npos, GetParam() == mdUdp) << question;
}

INSTANTIATE_TEST_SUITE_P(Media, FlashReadBackTest, ::testing::Values(mdPty, mdUdp),
                         [](const ::testing::TestParamInfo<TMedium>& I) { return I.param == mdPty ? "RS232" : "UDP"; });

} // namespace
} // namespace vo::test
