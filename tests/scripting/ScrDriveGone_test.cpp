// Script objects made for a drive that is logged out afterwards.
#include "scripting/ScrOvra.h"

#include "tests/scripting/ScrDriveFixture.h"

namespace vo::test {
namespace {

class DriveGoneScriptTest : public ScriptDriveTest {};

TEST_F(DriveGoneScriptTest, AReadAfterTheDriveWasDestroyed) {
    auto task = Run("'BOX1' OvraInterface /o exch def 256 o.ReadMemory o.GetResult "
                    "Device /d exch def 'BOX1' d.AssignDevice d.DestroyDevice "
                    "[B 256 o.ReadMemory o.GetResult ] [B /Msg get ] tryexcept");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "0 'BOX1 was logged out: OvraInterface.ReadMemory was not done'");
}

} // namespace
} // namespace vo::test
