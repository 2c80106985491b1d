// The simulated drive's control panel variables: the control word from its
// masks, the drive state following the control word, and the motion
// commands of the catalogue.
#include "tools/drivesim/SimCtrlPanel.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

std::string Le(int64_t V, int Size) {
    std::string s;
    for (int i = 0; i < Size; ++i, V >>= 8) s += char(V & 0xFF);
    return s;
}

class SimCtrlPanelTest : public ::testing::Test {
protected:
    SimCtrlPanelTest() : drive(SimIdentity{}) {
        // As the VX-41 description starts them.
        for (auto [upid, size, value] : std::initializer_list<std::tuple<uint16_t, int, int64_t>>{
                 {6000, 2, 0x1B}, {6001, 2, 0}, {6002, 2, 0x1B}, {6004, 2, 0}, {6005, 2, 0x417}, {6006, 2, 0x800}, {6007, 4, 0}, {6008, 4, 0}, {6048, 2, 0}, {6049, 2, 0}, {4096, 2, 3000}})
            drive.SetParameter(upid, uint8_t(size), Le(value, size));
        for (uint16_t k = 0; k < 8; ++k) drive.SetParameter(uint16_t(6050 + k), 4, Le(0, 4));
        drive.SetParameter(6100, 32, std::string(32, '\0'));
    }
    int64_t Ram(uint16_t Upid) {
        const SimParameter* p = drive.FindParameter(Upid);
        int64_t v = 0;
        for (size_t i = p->ram.size(); i-- > 0;) v = (v << 8) | uint8_t(p->ram[i]);
        if (p->ram.size() == 4 && (v & 0x80000000)) v -= int64_t(1) << 32;
        return v;
    }
    void Write(uint16_t Upid, int64_t Value) {
        SimParameter* p = drive.FindParameter(Upid);
        p->ram = Le(Value, int(p->ram.size()));
        SimControlPanelAfterWrite(drive, Upid);
    }
    // Sends master/sub with the parameter bytes; the count nibble toggles.
    void Command(int Master, int Sub, const std::string& Pars) {
        std::string bytes = Pars;
        bytes.resize(32, '\0');
        drive.FindParameter(6100)->ram = bytes;
        count = (count + 1) & 0xF;
        Write(6048, (Master << 8) | (Sub << 4) | count);
    }
    int MainState() { return int(Ram(6006) >> 8); }

    SimDrive drive;
    int count = 0;
};

TEST_F(SimCtrlPanelTest, TheControlWordKeepsTheInterfaceBitsAndTheStateFollowsIt) {
    // Touching a copy mask keeps the interface's bits: the drive stays on.
    Write(6004, 0x0001);
    Write(6001, 0x0001);
    EXPECT_EQ(Ram(6000), 0x1B);
    EXPECT_EQ(MainState(), 8);

    const struct {
        const char* Name;
        int64_t Fix;
        int Main;
        int64_t StatusSet, StatusClear;
    } cases[] = {
        {"disable operation", 0x0B, 6, 0x0002, 0x0005},
        {"switch off", 0x1A, 2, 0x0010, 0x0003},
        {"no voltage", 0x19, 1, 0x0040, 0x0013},
        {"enable again", 0x1B, 8, 0x0417, 0x0040},
        {"jog +", 0x11B, 16, 0x2001, 0x0400},
        {"jog ends", 0x1B, 8, 0x0401, 0x2000},
    };
    Write(6001, 0xFFFF);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(6004, c.Fix);
        EXPECT_EQ(Ram(6000), c.Fix);
        EXPECT_EQ(MainState(), c.Main);
        EXPECT_EQ(Ram(6005) & c.StatusSet, c.StatusSet);
        EXPECT_EQ(Ram(6005) & c.StatusClear, 0);
    }
    // Back to the interface's word.
    Write(6001, 0);
    EXPECT_EQ(Ram(6000), 0x1B);
    EXPECT_EQ(MainState(), 8);
}

TEST_F(SimCtrlPanelTest, EveryMotionCommandOfTheCatalogueActs) {
    Command(0x01, 0, Le(5000, 4)); // absolute
    EXPECT_EQ(Ram(6007), 5000);
    EXPECT_EQ(Ram(6008), 5000);
    Command(0x01, 1, Le(-1500, 4)); // increment
    EXPECT_EQ(Ram(6007), 3500);
    Command(0x0A, 1, Le(-200, 2)); // 16-bit scaled move
    EXPECT_EQ(Ram(6007), -200);
    Command(0x02, 0, Le(4096, 2) + Le(1234, 4)); // write parameter RAM
    EXPECT_EQ(Ram(4096), 1234);
    Command(0x02, 1, Le(4096, 2)); // read parameter RAM
    EXPECT_EQ(Ram(6051), 1234);
    Command(0x12, 3, Le(100000, 4)); // velocity move
    EXPECT_NE(Ram(6005) & 0x2000, 0);
    Command(0x04, 0, ""); // stop
    EXPECT_EQ(Ram(6005) & 0x2000, 0);
    EXPECT_NE(Ram(6005) & 0x0400, 0);
    // The same count nibble again is no new command.
    drive.FindParameter(6100)->ram = Le(99, 4) + std::string(28, '\0');
    Write(6048, (0x01 << 8) | (0 << 4) | count);
    EXPECT_EQ(Ram(6007), -200);
    // Homing sets the position to 0 and the homed flag.
    Write(6001, 0xFFFF);
    Write(6004, 0x81B);
    EXPECT_EQ(Ram(6007), 0);
    EXPECT_NE(Ram(6005) & 0x0800, 0);
    // A disabled drive does not move.
    Write(6004, 0x0B);
    Command(0x01, 0, Le(7777, 4));
    EXPECT_EQ(Ram(6007), 0);
}

} // namespace
} // namespace vo
