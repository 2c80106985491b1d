// How a failed step of a firmware load is worded: "refused" only for the
// drive's own answers; a time-out, a lost link or a loader that went away
// say what happened, with the program's result texts (their code last), and
// never as a chain of "failed: ... failed:".
#include "devices/FlashLoad.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(FlashLoad, AFailedStepIsWordedByWhatHappened) {
    const std::string block = "the block of 40 bytes at 01000000h (line 2 of the file)";
    const struct {
        TLoadStep Step;
        std::uint8_t Result;
        const char* Text;
    } cases[] = {
        {lsWrite, 0xC4,
         "the drive refused to write the block of 40 bytes at 01000000h (line 2 of the file): the drive's flash memory "
         "is not erased (C4h)"},
        {lsErase, 0xC3,
         "the drive refused to erase the block of 40 bytes at 01000000h (line 2 of the file): the address is outside "
         "the drive's memory (C3h)"},
        // The words of C2h say the refusal: not said twice.
        {lsWrite, 0xC2,
         "writing the block of 40 bytes at 01000000h (line 2 of the file): the drive refused the request (wrong length "
         "or contents) (C2h)"},
        {lsWrite, 0xB2, "writing the block of 40 bytes at 01000000h (line 2 of the file): Time out: No response from drive"},
        {lsReadBack, 0xB4,
         "reading back the block of 40 bytes at 01000000h (line 2 of the file): the connection to the drive is lost: "
         "nothing was sent (B4h)"},
        {lsWrite, 0x8F, "writing the block of 40 bytes at 01000000h (line 2 of the file): the telegram could not be sent (8Fh)"},
        {lsWrite, 0xFF,
         "writing the block of 40 bytes at 01000000h (line 2 of the file): the handshake with the drive failed (FFh)"},
        {lsWrite, 0x00,
         "writing the block of 40 bytes at 01000000h (line 2 of the file): the device's loader service went away"},
    };
    for (const auto& c : cases) {
        const std::string text = LoadStepFailure(c.Step, block, c.Result, "the device's loader service went away");
        EXPECT_EQ(text, c.Text) << int(c.Result);
        EXPECT_EQ(text.find("failed:"), std::string::npos) << text;
        EXPECT_EQ(text.find("refused"), text.rfind("refused")) << text;
    }
}

TEST(FlashLoad, SectorsAreCountedInWords) {
    EXPECT_EQ(FlashSectorsText(1), "1 flash sector");
    EXPECT_EQ(FlashSectorsText(2), "2 flash sectors");
    EXPECT_EQ(FlashSectorsText(0), "0 flash sectors");
}

} // namespace
} // namespace vo
