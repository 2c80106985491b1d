// How a failed step of a firmware load is worded: "refused" only for the
// drive's own answers; a time-out, a lost link or a loader that went away
// say what happened, with the program's result texts.
#include "devices/HexLoad.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(HexLoad, AFailedStepIsWordedByWhatHappened) {
    const std::string step = "writing line 2 at 01000000h";
    const struct {
        std::uint8_t Result;
        const char* Text;
    } cases[] = {
        {0xC4, "the drive refused writing line 2 at 01000000h: the drive's flash memory is not erased (C4h)"},
        {0xC3, "the drive refused writing line 2 at 01000000h: the address is outside the drive's memory (C3h)"},
        {0xB2, "writing line 2 at 01000000h failed: Time out: No response from drive"},
        {0xB4, "writing line 2 at 01000000h failed: the connection to the drive is lost: nothing was sent (B4h)"},
        {0x8F, "writing line 2 at 01000000h failed: the telegram could not be sent (8Fh)"},
        {0xFF, "writing line 2 at 01000000h failed: the handshake with the drive failed (FFh)"},
        {0x00, "writing line 2 at 01000000h failed: the device's loader service went away"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadStepFailure(step, c.Result, "the device's loader service went away"), c.Text)
            << int(c.Result);
}

} // namespace
} // namespace vo
