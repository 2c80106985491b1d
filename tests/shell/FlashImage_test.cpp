// Saving and loading a flash image run their scripts as script tasks with
// the drive's name and, for saving, the sector's start (a negative 32-bit
// integer) and length; a script that cannot be read raises before anything
// runs.
#include "shell/FlashImage.h"
#include "scripting/ScrTaImp.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

class FlashImageTest : public test::DeviceTestBase {};

TEST_F(FlashImageTest, SaveAndLoadRunTheirScriptsWithTheirParameters) {
    StartSaveImage(*Storage, "BOX1", false);
    EXPECT_TRUE(RunUntil(
        [&] { return Trace.Contains("ExportFlashSectorToFile on device: BOX1, start -1493172224, length 1048576"); },
        vo::test::HangLimit));
    StartLoadImage(*Storage, RealPathToStored(VO_PROGRAM_DIR) + "\\", "BOX1", false);
    EXPECT_TRUE(RunUntil([&] { return Trace.Contains("Reset&Read on device: BOX1"); }, vo::test::HangLimit));
    // Both tasks free themselves once they are through.
    EXPECT_TRUE(RunUntil(
        [] {
            PurgeAutoReleasePool();
            return ScriptTaskManager().GetCount() == 0;
        },
        vo::test::HangLimit));
    EXPECT_ANY_THROW(StartLoadImage(*Storage, RealPathToStored(VO_PROGRAM_DIR) + "\\nowhere\\", "BOX1", false));
}

} // namespace
} // namespace vo
