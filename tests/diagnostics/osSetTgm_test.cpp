// The oscilloscope's trigger and channel-address telegrams for every variable
// type and both address kinds, and the check that refuses a set-up whose
// values would be cut by their telegram fields.
#include "diagnostics/osSetTgm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "diagnostics/osSetRules.h"

namespace vo {
namespace {

// Bytes are read as unsigned char because a negative char would be widened and print FC as
// FFFFFFFC. Each byte takes two digits, a space and the terminating zero, exactly the four chars
// of b. The last space is removed only when there is one, as pop_back on an empty string is
// undefined.
std::string Hex(const MyAnsiString& Bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : Bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// Trigger A armed on condition A: rising edge, level 5 with scale 0.5 and
// offset 1 (the integer 8, the float 8.0 = 41000000h), UPID 1234h, RAM
// address 123456h, bit 3.
TGeneralSettings& Armed(TGeneralSettings& S, std::int32_t Type, int Size, std::uint8_t Source) {
    // The level is sent as (value - offset) / scale, here (5 - 1) / 0.5 = 8. Every field the
    // telegram tests rely on is overwritten, so a settings object can be armed again, and the
    // returned reference lets the call stand inside another.
    S.SetTrigCond(tcTrigA);
    TTriggerSettings& t = S.GetTriggerSettings(0);
    t.FTriggerOn = true;
    t.FVarName = "V";
    t.FVarType = Type;
    t.FVarSize = Size;
    t.FVarSourceType = Source;
    t.FVarValue = 5.0;
    t.FVarScale = 0.5;
    t.FVarOffset = 1.0;
    t.FVarUPID = 0x1234;
    t.FVarAddress = 0x123456;
    t.FBitValue = 3;
    t.FTrigEvent = teRisingEdge;
    return S;
}

// Multi-byte fields go out low byte first: UPID 1234h as 34 12, the address as 56 34 12 and, in
// the wide form, a further 00. The level follows in the width of the type. By UPID there is one
// expected string, since that form is the same in versions 22h and 34h.
TEST(OsciSetupTelegrams, TriggerOfEveryTypeByUPIDAndByAddress) {
    const struct {
        std::int32_t Type;
        int Size;
        const char* ByUPID;
        const char* ByAddress3; // version 22h
        const char* ByAddress4; // version 34h
    } cases[] = {
        {osvt::SInt16, 2, "81 00 90 34 12 08 00", "80 00 90 04 56 34 12 08 00", "80 00 90 04 56 34 12 00 08 00"},
        {osvt::UInt16, 2, "81 00 90 34 12 08 00", "80 00 90 04 56 34 12 08 00", "80 00 90 04 56 34 12 00 08 00"},
        {osvt::SInt32, 4, "81 00 90 34 12 08 00 00 00", "80 00 90 10 56 34 12 08 00 00 00",
         "80 00 90 10 56 34 12 00 08 00 00 00"},
        {osvt::UInt32, 4, "81 00 90 34 12 08 00 00 00", "80 00 90 10 56 34 12 08 00 00 00",
         "80 00 90 10 56 34 12 00 08 00 00 00"},
        {osvt::SInt48, 6, "81 00 90 34 12 08 00 00 00 00 00", "80 00 90 40 56 34 12 08 00 00 00 00 00",
         "80 00 90 40 56 34 12 00 08 00 00 00 00 00"},
        {osvt::UInt48, 6, "81 00 90 34 12 08 00 00 00 00 00", "80 00 90 40 56 34 12 08 00 00 00 00 00",
         "80 00 90 40 56 34 12 00 08 00 00 00 00 00"},
        // A 16-bit bit field by UPID sends its level like any other type.
        {osvt::Bool16, 2, "81 00 90 34 12 08 00", "80 00 90 01 56 34 12 03", "80 00 90 01 56 34 12 00 03"},
        {osvt::String, 4, "81 00 90 34 12 08 00 00 00", "80 00 90 10 56 34 12 08 00 00 00",
         "80 00 90 10 56 34 12 00 08 00 00 00"},
        {osvt::VelFloat, 4, "81 00 90 34 12 08 00 00 00", "80 00 90 10 56 34 12 08 00 00 00",
         "80 00 90 10 56 34 12 00 08 00 00 00"},
        {osvt::Bool, 1, "81 00 90 34 12", "80 00 90 02 56 34 12 08", "80 00 90 02 56 34 12 00 08"},
        {osvt::SInt8, 1, "81 00 90 34 12 08", "80 00 90 02 56 34 12 08", "80 00 90 02 56 34 12 00 08"},
        {osvt::UInt8, 1, "81 00 90 34 12 08", "80 00 90 02 56 34 12 08", "80 00 90 02 56 34 12 00 08"},
        {osvt::EnumDir16, 2, "81 00 90 34 12 08 00", "80 00 90 04 56 34 12 08 00", "80 00 90 04 56 34 12 00 08 00"},
        {osvt::EnumChild16, 2, "81 00 90 34 12 08 00", "80 00 90 04 56 34 12 08 00",
         "80 00 90 04 56 34 12 00 08 00"},
        {osvt::EnumDir8, 1, "81 00 90 34 12 08", "80 00 90 02 56 34 12 08", "80 00 90 02 56 34 12 00 08"},
        {osvt::EnumChild8, 1, "81 00 90 34 12 08", "80 00 90 02 56 34 12 08", "80 00 90 02 56 34 12 00 08"},
        // A float is sent as one by UPID, and by address from version 33h on.
        {osvt::FloatIEEE754, 4, "81 00 90 34 12 00 00 00 41", "80 00 90 10 56 34 12 08 00 00 00",
         "80 00 90 20 56 34 12 00 00 00 00 41"},
    };
    // Separate objects for the UPID and RAM forms keep the two source types apart. The type code
    // in the trace names the failing row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        TGeneralSettings upid, ram;
        EXPECT_EQ(Hex(OsciTriggerTelegram(Armed(upid, c.Type, c.Size, 0), 0, 0x34)), c.ByUPID);
        EXPECT_EQ(Hex(OsciTriggerTelegram(Armed(upid, c.Type, c.Size, 0), 0, 0x22)), c.ByUPID);
        EXPECT_EQ(Hex(OsciTriggerTelegram(Armed(ram, c.Type, c.Size, 1), 0, 0x22)), c.ByAddress3);
        EXPECT_EQ(Hex(OsciTriggerTelegram(Armed(ram, c.Type, c.Size, 1), 0, 0x34)), c.ByAddress4);
    }
    // A float by address in version 32h is sent as an integer; a negative level
    // in two's complement.
    TGeneralSettings s;
    // Two version steps meet here: 32h already has the 4-byte address but does not yet send a
    // float by address as a float.
    EXPECT_EQ(Hex(OsciTriggerTelegram(Armed(s, osvt::FloatIEEE754, 4, 1), 0, 0x32)), "80 00 90 10 56 34 12 00 08 00 00 00");
    // The value must be set after Armed, which writes 5 each time. (-1 - 1) / 0.5 = -4, which is
    // FFFCh in 16 bits and is sent as FC FF.
    Armed(s, osvt::SInt16, 2, 0).GetTriggerSettings(0).FVarValue = -1.0;
    EXPECT_EQ(Hex(OsciTriggerTelegram(s, 0, 0x34)), "81 00 90 34 12 FC FF");
}

// An unarmed trigger still gets a telegram, with its index and zeros in place of the event and
// UPID, and no level. Being switched on is not enough: the condition must include the trigger and
// its variable must have a name.
TEST(OsciSetupTelegrams, TriggersOutsideTheConditionAreNotArmed) {
    TGeneralSettings s;
    Armed(s, osvt::SInt16, 2, 0);
    // Index 1 is trigger B, which condition A leaves out.
    EXPECT_EQ(Hex(OsciTriggerTelegram(s, 1, 0x34)), "81 01 00 00 00");
    s.SetTrigCond(tcTrigB);
    EXPECT_EQ(Hex(OsciTriggerTelegram(s, 0, 0x34)), "81 00 00 00 00");
    s.SetTrigCond(tcTrigAOrB);
    EXPECT_EQ(Hex(OsciTriggerTelegram(s, 0, 0x34)), "81 00 90 34 12 08 00");
    // Without a variable name the trigger counts as unarmed, although the condition A or B still
    // includes it.
    s.GetTriggerSettings(0).FVarName.clear();
    EXPECT_EQ(Hex(OsciTriggerTelegram(s, 0, 0x34)), "81 00 00 00 00");
}

// The second byte is the channel index as passed in. The default source type selects the UPID
// form. In the address form, 10203h is sent as 03 02 01 00 in version 31h and as three bytes in
// 22h, so the wider address begins no later than 31h.
TEST(OsciSetupTelegrams, ChannelAddresses) {
    TChannelSettings c;
    c.FVarUPID = 0x2071;
    c.FVarRamAddr = 0x10203;
    EXPECT_EQ(Hex(OsciChannelAddrTelegram(c, 2, 0x34)), "42 02 71 20");
    c.FVarSourceType = 1;
    EXPECT_EQ(Hex(OsciChannelAddrTelegram(c, 2, 0x22)), "41 02 03 02 01 00");
    EXPECT_EQ(Hex(OsciChannelAddrTelegram(c, 2, 0x31)), "41 02 03 02 01 00 00");
}

// An activated set-up: 0.1 ms increments, 101 samples of 0.1 ms, trigger A
// on a signed 16-bit variable in mm with scale 0.1, channel 1 on by UPID.
struct TSetup {
    // 100 intervals in 0.01 s give a period of exactly one increment. Source types and offsets
    // keep their defaults, which means addressing by UPID and level limits of plain raw value
    // times scale.
    TSetup() {
        S.SetIncrTime(0.0001);
        S.SetNrOfSamples(101);
        S.SetRecordingTime(0.01);
        S.SetTrigCond(tcTrigA);
        TTriggerSettings& t = S.GetTriggerSettings(0);
        t.FTriggerOn = true;
        t.FVarName = "Position";
        t.FVarType = osvt::SInt16;
        t.FVarSize = 2;
        t.FVarScale = 0.1;
        t.FVarUnit = "mm";
        t.FVarUPID = 0x2071;
        TChannelSettings& c = S.GetChannelSettings(1);
        c.FChannelOn = true;
        c.FVarName = "Speed";
        c.FVarUPID = 0x200B;
    }
    TGeneralSettings S;
};

TEST(OsciSetupTelegrams, ValuesThatDoNotFitTheirFieldsAreRefused) {
    const struct {
        const char* What;
        std::function<void(TGeneralSettings&)> Change;
        const char* Short; // version 22h: 2-byte periods, 3-byte addresses
        const char* Wide; // version 34h
    } cases[] = {
        {"as it is", [](TGeneralSettings&) {}, "", ""},
        {"70000 samples", [](TGeneralSettings& s) { s.SetNrOfSamples(70000); },
         "The maximal number of samples is 65535.", "The maximal number of samples is 65535."},
        {"sample period of 70000 increments",
         [](TGeneralSettings& s) { s.SetRecordingTime(70000 * 0.0001 * 100); },
         "The maximal sample period is 6.5535 s", ""},
        {"65535 increments", [](TGeneralSettings& s) { s.SetRecordingTime(65535 * 0.0001 * 100); }, "", ""},
        {"pretrigger of 40000 samples",
         [](TGeneralSettings& s) {
             // The recording time is set along with the number of samples to keep the period at
             // one increment, so that only the pretrigger can fail. Version 22h allows 32767
             // samples: 81 % of 40000 is 32400 and fits, 82 % is 32800 and does not.
             s.SetNrOfSamples(40000);
             s.SetRecordingTime(0.0001 * 39999);
             s.SetPretrigger(true);
             s.SetPretValue(100);
         },
         "Pretrigger value must be between 0 and 81 %", ""},
        {"delay of 50000 samples",
         [](TGeneralSettings& s) {
             // 5 s is 50000 increments of 0.1 ms, above the 32767 that version 22h can send.
             s.SetDelay(true);
             s.SetDelValue(5.0);
         },
         "Delay value to big! Maximal value: 3.2767 s", ""},
        {"level 4000 mm",
         [](TGeneralSettings& s) { s.GetTriggerSettings(0).FVarValue = 4000; },
         "Trigger A: The trigger level must be between -3276.8 and 3276.7 mm",
         "Trigger A: The trigger level must be between -3276.8 and 3276.7 mm"},
        {"level -3276.8 mm", [](TGeneralSettings& s) { s.GetTriggerSettings(0).FVarValue = -3276.8; }, "", ""},
        {"level of an unsigned variable below 0",
         [](TGeneralSettings& s) {
             // The range follows the type: one unsigned byte at scale 1 gives 0 to 255. An empty
             // unit must leave no space at the end of the message.
             TTriggerSettings& t = s.GetTriggerSettings(0);
             t.FVarType = osvt::UInt8;
             t.FVarSize = 1;
             t.FVarScale = 1;
             t.FVarUnit = "";
             t.FVarValue = -1;
         },
         "Trigger A: The trigger level must be between 0 and 255",
         "Trigger A: The trigger level must be between 0 and 255"},
        {"level of a trigger not armed",
         [](TGeneralSettings& s) {
             // With no trigger condition the level is never sent, so a value that would otherwise
             // be refused does not block the set-up.
             s.SetTrigCond(tcNone);
             s.GetTriggerSettings(0).FVarValue = 4000;
         },
         "", ""},
        {"trigger RAM address past 3 bytes",
         [](TGeneralSettings& s) {
             // 1000000h is one more than three bytes can hold and fits in four, so only version
             // 22h refuses it.
             s.GetTriggerSettings(0).FVarSourceType = 1;
             s.GetTriggerSettings(0).FVarAddress = 0x1000000;
         },
         "Trigger A: the RAM address 1000000h of Position does not fit its telegram field (at most FFFFFFh)", ""},
        {"channel UPID past 2 bytes", [](TGeneralSettings& s) { s.GetChannelSettings(1).FVarUPID = 0x12345; },
         "Channel 2: the UPID 74565 of Speed does not fit its telegram field (at most FFFFh)",
         "Channel 2: the UPID 74565 of Speed does not fit its telegram field (at most FFFFh)"},
        {"UPID of a channel that is off",
         [](TGeneralSettings& s) {
             // A channel that is off is not checked, even with a UPID that does not fit.
             s.GetChannelSettings(1).FVarUPID = 0x12345;
             s.GetChannelSettings(1).FChannelOn = false;
         },
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each row changes a fresh set-up, so no change carries over to the next one.
        TSetup setup;
        c.Change(setup.S);
        EXPECT_EQ(OsciSetupFieldError(setup.S, 0x22, 2, 4), c.Short);
        EXPECT_EQ(OsciSetupFieldError(setup.S, 0x34, 2, 4), c.Wide);
    }
}

// The dialog shows the same limits when a field is left.
TEST(OsciSetupTelegrams, TheDialogRefusesWhatTheFieldsCannotHold) {
    // The steps below build on each other through this one set-up, so their order matters.
    TSetup setup;
    TOsciTimeUnits units;
    TOsciSetRules rules(setup.S, units);
    // Above the maximum the old value of 0.0001 s stays, unlike an entry below the minimum, which
    // moves the setting to the minimum.
    TOsciFieldResult r = rules.SamplePeriod("7", "s", 0x22);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "The maximal sample period is 6.5535 s");
    EXPECT_EQ(r.Text, "0.0001");
    // The same 7 s fits version 34h and is stored, which makes the recording time 700 s.
    EXPECT_TRUE(rules.SamplePeriod("7", "s", 0x34).Ok);
    // The recording time limit is the period limit over all intervals: 100 * 6.5535 s = 655.35 s.
    r = rules.RecordingTime("700", "s", 0x22);
    EXPECT_EQ(r.Message, "The maximal recording time is 655.35 s");
    EXPECT_EQ(r.Text, "700") << "the value the 34h drive took stays";
    // This check takes no version, because the number of samples has the same two-byte limit in
    // both.
    r = rules.NrOfSamples("70000");
    EXPECT_EQ(r.Message, "The maximal number of samples is 65535.");
    EXPECT_EQ(r.Text, "101");
    EXPECT_EQ(setup.S.NrOfSamples(), 101);
    // 40000 samples are needed for the next check; with 101 samples even 100 % would fit.
    EXPECT_TRUE(rules.NrOfSamples("40000").Ok);
    r = rules.Pretrigger("100", 0x22);
    EXPECT_EQ(r.Message, "Pretrigger value must be between 0 and 81 %");
    EXPECT_TRUE(rules.Pretrigger("81", 0x22).Ok);
    EXPECT_TRUE(rules.Pretrigger("100", 0x34).Ok);
    TTriggerSettings& t = setup.S.GetTriggerSettings(0);
    // The refused level leaves the trigger at its default of 0. The upper limit itself, 32767 *
    // 0.1 = 3276.7, is accepted and stored.
    r = rules.Level(t, "4000", 0x34);
    EXPECT_EQ(r.Message, "The trigger level must be between -3276.8 and 3276.7 mm");
    EXPECT_EQ(r.Text, "0");
    EXPECT_TRUE(rules.Level(t, "3276.7", 0x34).Ok);
    EXPECT_DOUBLE_EQ(t.FVarValue, 3276.7);
    // By address this type sends its bit number in place of the level, so 4000 cannot be cut and
    // is accepted.
    t.FVarType = osvt::Bool16; // no level sent by address, any value by UPID
    t.FVarSourceType = 1;
    EXPECT_TRUE(rules.Level(t, "4000", 0x34).Ok);
}

} // namespace
} // namespace vo
