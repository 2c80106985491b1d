// What the control panel window decides without widgets: the value checks
// of the three notations, the firmware and warning texts, the running test
// and the jog command by the catalogue's header layout.
#include "motion/ControlPanelLook.h"
#include "motion/MotionValueEntry.h"

#include "parameters/DatTypes.h"
#include "parameters/UniSrv.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Dic.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// One row of the entry table. An accepted entry has a Value and an empty Message, a refused one
// has no Value and the text the user gets. Value is 64 bits wide so that 4294967295, the top of
// the UInt32 range, and the negative results of the signed types fit the same field.
struct EntryCase {
    const char* Notation;
    TParType Type;
    const char* Text;
    std::optional<std::int64_t> Value;
    const char* Message;
};

TEST(MotionValueEntry, DecimalAndHexadecimalByType) {
    // A hexadecimal entry is taken as the bit pattern of the type: 8000 as SInt16 has the sign bit
    // set and gives 32768 - 65536 = -32768, while 10000 needs 17 bits and is refused. The closing
    // h may be upper or lower case or left out. Empty and blank texts have a message of their own;
    // a lone h gets past that check and fails in the conversion, so its message quotes a bare $.
    const EntryCase cases[] = {
        {"hex", TParType::SInt16, "7FFFh", 32767, ""},
        {"hex", TParType::SInt16, "8000", -32768, ""},
        {"hex", TParType::SInt16, "  \tFFFFH", -1, ""},
        {"hex", TParType::SInt16, "10000", std::nullopt, "Value out of Range (16 bit signed integer range)!"},
        // wider than the type: out of range, not wrapped to -32768
        {"hex", TParType::SInt16, "18000", std::nullopt, "Value out of Range (16 bit signed integer range)!"},
        {"hex", TParType::SInt16, "", std::nullopt, "Invalid in Hex Value!"},
        {"hex", TParType::SInt16, " \t ", std::nullopt, "Invalid in Hex Value!"},
        {"hex", TParType::SInt16, "h", std::nullopt, "'$' is not a valid integer value"},
        {"hex", TParType::Uint16, "FFFF", 65535, ""},
        {"hex", TParType::Uint16, "10000h", std::nullopt, "Value out of Range (16 bit unsigned integer range)!"},
        {"hex", TParType::SInt32, "80000000", -2147483648LL, ""},
        {"hex", TParType::SInt32, "100000000", std::nullopt, "Value out of Range (32 bit signed integer range)!"},
        {"hex", TParType::UInt32, "FFFFFFFFh", 4294967295LL, ""},
        {"hex", TParType::UInt32, "1G", std::nullopt, "'$1G' is not a valid integer value"},
        {"dec", TParType::SInt16, "-32768", -32768, ""},
        {"dec", TParType::SInt16, "32768", std::nullopt, "Value out of Range (16 bit signed integer range)!"},
        {"dec", TParType::Uint16, "-1", std::nullopt, "Value out of Range (16 bit unsigned integer range)!"},
        {"dec", TParType::UInt32, "4294967296", std::nullopt, "Value out of Range (32 bit unsigned integer range)!"},
        {"dec", TParType::SInt32, "-2147483649", std::nullopt, "Value out of Range (32 bit signed integer range)!"},
        {"dec", TParType::SInt32, "12a", std::nullopt, "'12a' is not a valid integer value"},
    };
    for (const EntryCase& c : cases) {
        // A Notation other than "hex" takes the decimal check.
        const TValueEntry e = std::string(c.Notation) == "hex" ? CheckHexEntry(c.Type, c.Text) : CheckDecEntry(c.Type, c.Text);
        // Value and message are both compared, so a refused entry that still carries a value fails
        // the test, and so does an accepted one with a message.
        EXPECT_EQ(e.Value, c.Value) << c.Notation << " '" << c.Text << "'";
        EXPECT_EQ(e.Message, c.Message) << c.Notation << " '" << c.Text << "'";
    }
}

// A position unit: 0.1 um raw, shown in mm (metric).
TDeviceUnit PositionUnit() {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->SetIntWithName("UUID", 5);
    d->SetStrWithName("UnitName", "Position");
    d->SetStrWithName("SICaption", "m");
    // The three scales describe the same raw step: 1e-7 m, 1e-4 mm and 1e-4 / 25.4 inch. They have
    // to change together, or one raw value would stand for different lengths in the three systems.
    d->SetFloatWithName("SIScale", 1e-7);
    d->SetFloatWithName("SIOffset", 0);
    d->SetStrWithName("MetricCaption", "mm");
    d->SetFloatWithName("MetricScale", 1e-4);
    d->SetFloatWithName("MetricOffset", 0);
    d->SetStrWithName("ImperialCaption", "in");
    d->SetFloatWithName("ImperialScale", 1e-4 / 25.4);
    d->SetFloatWithName("ImperialOffset", 0);
    return TDeviceUnit(*d);
}

TEST(MotionValueEntry, ScaledNeedsTheUnitsOwnCaptionAndDividesByTheScale) {
    const TDeviceUnit mm = PositionUnit();
    // 12.5 / 1e-4 = 125000 raw steps. The last argument is a further divisor of the raw value, 1
    // where the parameter has the unit's own resolution.
    EXPECT_EQ(CheckScaledEntry(TParType::SInt32, "12.5 mm", mm, TUnitSystem::usMetric, 1).Value, 125000);
    EXPECT_EQ(CheckScaledEntry(TParType::SInt32, " \t-12.5mm", mm, TUnitSystem::usMetric, 1).Value, -125000);
    // a 16-bit value scaled by 10: the raw value is truncated
    EXPECT_EQ(CheckScaledEntry(TParType::SInt16, "1.0007 mm", mm, TUnitSystem::usMetric, 10).Value, 1000);
    // The unit is compared by its caption and not converted: cm is refused although it could be
    // expressed in mm.
    const TValueEntry cm = CheckScaledEntry(TParType::SInt32, "12.5 cm", mm, TUnitSystem::usMetric, 1);
    EXPECT_FALSE(cm.Ok());
    EXPECT_EQ(cm.Message, "Wrong Unit! Unit 'mm' expected, but 'cm' found!");
    // a number alone is taken in the shown unit, as the command table and
    // the parameter view take it; blanks after the unit do not count
    EXPECT_EQ(CheckScaledEntry(TParType::SInt32, "12.5", mm, TUnitSystem::usMetric, 1).Value, 125000);
    EXPECT_EQ(CheckScaledEntry(TParType::SInt32, " 12.5 ", mm, TUnitSystem::usMetric, 1).Value, 125000);
    EXPECT_EQ(CheckScaledEntry(TParType::SInt32, "12.5 mm  ", mm, TUnitSystem::usMetric, 1).Value, 125000);
    // The range check applies to the raw value, not to the typed number: 4 / 1e-4 = 40000 is above
    // 32767.
    EXPECT_EQ(CheckScaledEntry(TParType::SInt16, "4 mm", mm, TUnitSystem::usMetric, 1).Message,
              "Value out of Range (16 bit signed integer range)!");
    // The unit is right here, but nothing before it is a number. A text without any number gets
    // this message too, rather than the one about a wrong unit.
    EXPECT_EQ(CheckScaledEntry(TParType::SInt32, "- mm", mm, TUnitSystem::usMetric, 1).Message,
              "'- mm' is not a number!");
    EXPECT_EQ(CheckScaledEntry(TParType::SInt32, "abc", mm, TUnitSystem::usMetric, 1).Message,
              "'abc' is not a number!");
    // without a unit the number stands alone
    EXPECT_EQ(CheckScaledEntry(TParType::Uint16, "273", IdentityDeviceUnit(), TUnitSystem::usMetric, 1).Value, 273);
    // The way back from raw value to text multiplies by both factors: 1000 * 10 * 1e-4 = 1 mm.
    EXPECT_EQ(ScaledValueText(mm, TUnitSystem::usMetric, 1000, 10), "1 mm");
    EXPECT_EQ(ScaledValueText(IdentityDeviceUnit(), TUnitSystem::usMetric, 273, 1), "273");
}

TEST(ControlPanelLook, FirmwareTextsByStoppedInstances) {
    // The index is a set of stopped instances: bit 0 is MC, bit 1 INTF and bit 2 the application.
    // So 5 = 1 + 4 gives "MC, APPL". The application is written APP when it is stopped alone and
    // APPL in the combinations.
    const char* expected[8] = {"Running", "Running (MC stopped)", "Running (INTF stopped)",
                               "Running (MC, INTF stopped)", "Running (APP stopped)", "Running (MC, APPL stopped)",
                               "Running (INTF, APPL stopped)", "Running (MC, INTF, APPL stopped)"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(RunningFirmwareText(i), expected[i]);
}

TEST(ControlPanelLook, ConnectionTextsOfADriveNotOnline) {
    // The first argument takes precedence: when it is true the second makes no difference. The
    // second one decides between a lost connection and a plain offline drive.
    EXPECT_EQ(OfflineConnectionText(true, false), "Warning: No Response");
    EXPECT_EQ(OfflineConnectionText(true, true), "Warning: No Response");
    EXPECT_EQ(OfflineConnectionText(false, true), "Error: Connection lost!");
    EXPECT_EQ(OfflineConnectionText(false, false), "Offline");
}

TEST(ControlPanelLook, RunningForThePanel) {
    struct Case {
        std::optional<std::int64_t> P177, P178;
        bool Instance0, Flag, Running;
    };
    // Instance0 and Flag are opposite in every row, so the result shows which of them was used.
    // The rows 4/0 and 3/6 follow Instance0, the rows 3/5 and 2/9 follow Flag. A missing parameter
    // leads to Flag even when the other one is present, as 4 without P178 shows.
    const Case cases[] = {
        {4, 0, true, false, true},
        {4, 0, false, true, false},
        {3, 6, true, false, true},
        {3, 5, false, true, true},
        {2, 9, false, true, true},
        {2, 9, true, false, false},
        // a drive lacking either parameter: the status service's flag
        {std::nullopt, 9, true, false, false},
        {4, std::nullopt, true, false, false},
        {std::nullopt, std::nullopt, false, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunningForPanel(c.P177, c.P178, c.Instance0, c.Flag), c.Running)
            << c.P177.value_or(-1) << "/" << c.P178.value_or(-1) << " " << c.Instance0 << c.Flag;
}

TEST(ControlPanelLook, WarningTextNamesTheLowestBit) {
    std::array<MyAnsiString, 16> captions;
    // The caption carries its own bit number, so the expected text tells directly which bit was
    // chosen.
    for (int i = 0; i < 16; ++i) captions[static_cast<std::size_t>(i)] = "W" + std::to_string(i);
    EXPECT_EQ(WarningText(0, captions), "");
    EXPECT_EQ(WarningText(1 << 9, captions), "W9");
    // Bits 2, 5 and 9 are set; the lowest one is named and the others are merely announced on a
    // second line, which a carriage return starts.
    EXPECT_EQ(WarningText((1 << 2) | (1 << 5) | (1 << 9), captions), "W2\r(more warnings pending)");
    EXPECT_EQ(WarningText(0x8000 | 0x10000, captions), "W15") << "bits above the word do not count";
}

TEST(ControlPanelLook, JogCommandFollowsTheHeaderLayout) {
    TMotionCmdCatalogue v7;
    v7.AddCmdsFromText("v7.csv",
                       "FileType;MotionCmdList;\nFormatVersion;7;\n\nCategory:Motion;Control Panel;Command "
                       "Table;No Sequence;Master ID;Sub ID;Name;Par1 Caption;Par1 Short;Par1 UUID;Par1 Byte "
                       "Offset;Par1 Type;Par1 Default;Par1 Display;Par1 Kind;Par2 Caption;Par2 Short;Par2 UUID;Par2 "
                       "Byte Offset;Par2 Type;Par2 Default;Par2 Display;Par2 Kind;Description:English\n"
                       "X;X;X;;$01;1;Increment Position;Increment;Pos;5;2;SInt32;0;SCALED;;Velocity;Vel;6;6;SInt32;0;"
                       "SCALED;;;;;;Moves.\n",
                       {});
    ASSERT_EQ(v7.ActualVersion(), 7);
    // The low nibble Ch of the old header is kept and the rest replaced by the command's IDs:
    // 0A1Ch becomes 011Ch.
    TJogCommand j = JogCommand(v7, 0x0A1C, 3);
    EXPECT_EQ(j.Header, 0x011C);
    // the command has two parameters: only those are set
    EXPECT_EQ(j.Values, (std::vector<std::int64_t>{100000, 10000}));
    // The last argument selects step and direction: 0 to 3 stand for -100000, -10000, 10000 and
    // 100000.
    EXPECT_EQ(JogCommand(v7, 0, 0).Values.front(), -100000);
    EXPECT_EQ(JogCommand(v7, 0, 1).Values.front(), -10000);
    EXPECT_EQ(JogCommand(v7, 0, 2).Values.front(), 10000);
    EXPECT_EQ(HeaderParType(v7), TParType::Uint16);

    TMotionCmdCatalogue v8;
    std::string text = "FileType;MotionCmdList;\nFormatVersion;8;\n";
    for (int i = 3; i < 11; ++i) text += "\n";
    text += "Category:Motion;Control Panel;Command Table;No Sequence;Master ID;Sub ID;Name;Description:English\n"
            "X;X;X;;$01;1;Increment Position;;;;;;;Moves.\n";
    v8.AddCmdsFromText("v8.csv", text, {});
    ASSERT_EQ(v8.ActualVersion(), 8);
    // Master ID and sub ID take the two upper bytes and the count the lowest one, so A7h survives
    // while 1203h is replaced by 0101h.
    j = JogCommand(v8, 0x120300A7, 0);
    EXPECT_EQ(j.Header, 0x010100A7);
    // This command line describes no parameters, so there is nothing to set.
    EXPECT_TRUE(j.Values.empty());
    EXPECT_EQ(HeaderParType(v8), TParType::UInt32);
}

} // namespace
} // namespace vo
