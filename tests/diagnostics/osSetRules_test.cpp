// The settings dialog's rules without widgets: field checks on a set-up with
// an increment time of 0.1 ms and 101 samples (a minimum recording time of
// 10 ms), the time units of the catalogue, and the offered choices.
#include "diagnostics/osSetRules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "parameters/UniMan.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"

namespace vo {
namespace {

// The scales are in seconds, so a field entry of 20 with unit ms is stored as 20 * 0.001 = 0.02.
// The order of the DisplayUnits array is also the order in which Units.Names() is expected to list
// them.
std::unique_ptr<TBaseUnit> TimeBase() {
    TRef<TSLObject> o = SLDecodeString("[D /Name 'Time' /Caption 'Time' /DisplayUnits [A "
                                       "[D /Name 's' /Offset 0.0 /Scale 1.0 /UnitSystem 'SI' ] "
                                       "[D /Name 'ms' /Offset 0.0 /Scale 0.001 /UnitSystem 'SI' ] "
                                       "[D /Name 'us' /Offset 0.0 /Scale 0.000001 /UnitSystem 'SI' ] ] ]");
    return std::make_unique<TBaseUnit>(*dynamic_cast<TSLDictionary*>(o.Get()));
}

class OsciSetRulesTest : public ::testing::Test {
protected:
    OsciSetRulesTest() {
        // 100 intervals of 0.1 ms give the 10 ms minimum, and 0.02 s makes each test start at a
        // sample period of 0.2 ms, two increments.
        Set.SetIncrTime(0.0001);
        Set.SetNrOfSamples(101);
        Set.SetRecordingTime(0.02);
    }
    // Members are built in declaration order: Units takes the pointer held by Base, and Rules
    // takes Set and Units, so each must stay below what it uses. Rules works on this very Set,
    // which lets a test change Set directly and read the effect through Rules.
    std::unique_ptr<TBaseUnit> Base = TimeBase();
    TOsciTimeUnits Units{Base.get()};
    TGeneralSettings Set;
    TOsciSetRules Rules{Set, Units};
};

// A started multiple of (N - 1) increments counts whole when more than a
// tenth of it is started; a smaller rest stays as entered.
TEST_F(OsciSetRulesTest, RecordingTimeRoundsUpStartedMultiplesAndRefusesLessThanOne) {
    struct Case {
        const char* Text;
        bool Ok;
        const char* Shown;
        const char* Period; // the sample-period field in ms
        const char* Message;
    };
    // In multiples of 10 ms, 25 is 2.5 and becomes 3, 20.5 is 2.05 and stays, and 1001.5 is 100.15
    // and becomes 101. An entry of 5 is half a multiple and is raised to one, while 0.5 is only
    // 0.05 of one and is refused.
    const std::vector<Case> cases = {
        {"25", true, "30", "0.3", ""},
        {"20.5", true, "20.5", "0.205", ""},
        {"1000", true, "1000", "10", ""},
        {"1000.4", true, "1000.4", "10.004", ""},
        {"1001.5", true, "1010", "10.1", ""},
        {"5", true, "10", "0.1", ""},
        {"0.5", false, "10", "0.1", "Recording time must be greater than 10 ms"},
        {"abc", false, "10", "0.1", "'abc' is not a valid floating point value"},
        {"", false, "10", "0.1", "'' is not a valid floating point value"},
    };
    // The rows share one Set and run in order. The two unreadable texts show 10 because that is
    // what the settings already hold, so moving or inserting rows can change the expected values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TOsciFieldResult r = Rules.RecordingTime(c.Text, "ms", 0x34);
        EXPECT_EQ(r.Ok, c.Ok);
        EXPECT_EQ(r.Text, c.Shown);
        EXPECT_EQ(r.Message, c.Message);
        EXPECT_EQ(Rules.RecTimeText("ms"), c.Shown) << "the settings hold what the field shows";
        EXPECT_EQ(Rules.SamplePeriodText("ms"), c.Period);
    }
    // Seconds work the same way.
    EXPECT_TRUE(Rules.RecordingTime("0.025", "s", 0x34).Ok);
    EXPECT_EQ(Rules.RecTimeText("s"), "0.03");
}

TEST_F(OsciSetRulesTest, SamplePeriodAndNumberOfSamplesMoveTheRecordingTime) {
    // 0.25 ms is 2.5 increments, which rounds to the even 2, giving 0.2 ms and a recording time of
    // 100 * 0.2 = 20 ms.
    TOsciFieldResult r = Rules.SamplePeriod("0.25", "ms", 0x34);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Text, "0.2");
    EXPECT_EQ(Rules.RecTimeText("ms"), "20");
    r = Rules.SamplePeriod("0.35", "ms", 0x34); // 3.5 increments: halves to even
    EXPECT_EQ(r.Text, "0.4");
    // Half an increment is below the minimum of one. The entry is refused, yet the settings move
    // to that minimum, so the recording time drops to 10 ms.
    r = Rules.SamplePeriod("0.05", "ms", 0x34);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "The minimal sample period is 0.1 ms");
    EXPECT_EQ(r.Text, "0.1");
    EXPECT_EQ(Rules.RecTimeText("ms"), "10");

    // Back to a sample period of 0.2 ms. Changing the number of samples keeps that period and
    // moves the recording time instead: 200 * 0.2 = 40 ms.
    Set.SetRecordingTime(0.02);
    r = Rules.NrOfSamples("201");
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(Set.NrOfSamples(), 201);
    EXPECT_EQ(Rules.RecTimeText("ms"), "40");
    EXPECT_EQ(Rules.NrOfSamples("201").Text, "201");
    EXPECT_EQ(Rules.RecTimeText("ms"), "40") << "an unchanged number changes nothing";
    // A readable number that is too small is replaced by the minimum of 2, whereas the unreadable
    // 1.5 below leaves the stored number alone.
    r = Rules.NrOfSamples("1");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "The minimal number of samples is 2.");
    EXPECT_EQ(r.Text, "2");
    EXPECT_EQ(Set.NrOfSamples(), 2);
    r = Rules.NrOfSamples("1.5");
    EXPECT_EQ(r.Message, "'1.5' is not a valid integer value");
    EXPECT_EQ(r.Text, "2");
}

TEST_F(OsciSetRulesTest, PretriggerAndDelayHaveTheirLimits) {
    // A known start value shows that a refused entry puts the stored percentage back into the
    // field.
    Set.SetPretValue(10);
    EXPECT_EQ(Rules.Pretrigger("101", 0x34).Message, "Pretrigger value must be between 0 and 100 %");
    EXPECT_EQ(Rules.Pretrigger("-1", 0x34).Text, "10");
    EXPECT_TRUE(Rules.Pretrigger("100", 0x34).Ok);
    EXPECT_EQ(Set.PretValue(), 100);

    Set.SetDelValue(0.1);
    // Version 31h allows 32767 increments: 32767 * 0.1 ms = 3.2767 s. The limit counts increments,
    // not samples, since this set-up samples only every 0.2 ms.
    TOsciFieldResult r = Rules.Delay("5", "s", 0x31);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "Delay value to big! Maximal value: 3.2767 s");
    EXPECT_EQ(r.Text, "0.1");
    r = Rules.Delay("5", "s", 0x34);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(Rules.DelayText("s"), "5");
    EXPECT_EQ(Rules.Delay("-1", "ms", 0x34).Message, "Delay must be positiv!");
    // From the wider field comes 2147483647 * 0.1 ms = 214748.3647 s. An entry as large as 1e300
    // must be refused before it is converted to an integer. The rfind call with position 0 tests
    // only the start of the message.
    EXPECT_EQ(Rules.Delay("1e300", "s", 0x34).Message.rfind("Delay value to big! Maximal value: 214748.3647 s", 0), 0u);
    // 0.12345 ms is 1.2345 increments and is stored as one whole increment.
    EXPECT_TRUE(Rules.Delay("0.12345", "ms", 0x31).Ok);
    EXPECT_EQ(Rules.DelayText("ms"), "0.1");
}

TEST_F(OsciSetRulesTest, NumbersReadAndShowWithAPoint) {
    // At most eight decimals are shown and trailing zeros dropped, which hides binary rounding
    // such as 0.30000000000000004. A tiny negative number must come out as 0, without a minus
    // sign.
    EXPECT_EQ(OsciNumberText(0.1 + 0.2), "0.3");
    EXPECT_EQ(OsciNumberText(1.0 / 3), "0.33333333");
    EXPECT_EQ(OsciNumberText(-0.000000001), "0");
    EXPECT_EQ(OsciNumberText(1234567), "1234567");
    EXPECT_DOUBLE_EQ(OsciReadNumber(" 1.5e3 "), 1500);
    // The C library's strtod would accept inf, nan and 0x10, so the reader has to be stricter than
    // that. 1e999 is well formed but overflows a double.
    for (const char* bad : {"1,5", "inf", "nan", "1e999", "0x10", "1.5.2"})
        EXPECT_THROW(OsciReadNumber(bad), Exception) << bad;
    EXPECT_THROW(OsciReadInteger("99999999999"), Exception);
    EXPECT_EQ(Units.Names(), (std::vector<MyAnsiString>{"s", "ms", "us"}));

    double offset = 0.5;
    // The axis value is changed in place and kept in the base unit. After the unreadable x it
    // still holds 0.02, which is shown again as 20 ms. With an empty unit the number is taken
    // unscaled.
    TOsciFieldResult r = OsciAxisValue(offset, "20", Units, "ms");
    EXPECT_DOUBLE_EQ(offset, 0.02);
    r = OsciAxisValue(offset, "x", Units, "ms");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Text, "20");
    r = OsciAxisValue(offset, "-3", Units, "");
    EXPECT_DOUBLE_EQ(offset, -3);
}

TEST(OsciOfferedChoices, TypesConditionsEventsAndLabels) {
    std::vector<std::int32_t> chan, trig32, trig33;
    // The range runs over type codes on both sides of the offered ones, so a code offered by
    // mistake also fails the test. Type 9 can be recorded but not triggered on, and type 17
    // becomes a trigger type only from version 32h to 33h.
    for (std::int32_t t = 0; t <= 18; ++t) {
        if (OsciChannelTypeOffered(t)) chan.push_back(t);
        if (OsciTriggerTypeOffered(t, 0x32)) trig32.push_back(t);
        if (OsciTriggerTypeOffered(t, 0x33)) trig33.push_back(t);
    }
    EXPECT_EQ(chan, (std::vector<std::int32_t>{1, 2, 3, 4, 7, 9, 10, 11, 12, 17}));
    EXPECT_EQ(trig32, (std::vector<std::int32_t>{1, 2, 3, 4, 7, 10, 11, 12}));
    EXPECT_EQ(trig33, (std::vector<std::int32_t>{1, 2, 3, 4, 7, 10, 11, 12, 17}));
    EXPECT_EQ(OsciTriggerConditions(1), (std::vector<MyAnsiString>{"None", "A"}));
    EXPECT_EQ(OsciTriggerConditions(2), (std::vector<MyAnsiString>{"None", "A", "B", "A and B", "A or B"}));
    EXPECT_EQ(OsciEventKind(osvt::Bool16, 0x31), TOsciEventKind::Bit);
    EXPECT_EQ(OsciEventKind(osvt::FloatIEEE754, 0x32), TOsciEventKind::None);
    EXPECT_EQ(OsciEventKind(osvt::FloatIEEE754, 0x33), TOsciEventKind::Value);
    EXPECT_EQ(OsciEvents(TOsciEventKind::Bit).size(), 5u);
    EXPECT_EQ(OsciEvents(TOsciEventKind::Value).front().Caption, std::string("Rising edge"));
    EXPECT_EQ(OsciLevelCaption("mm"), "Value [mm]");
    EXPECT_EQ(OsciLevelCaption(""), "Value ");
    EXPECT_EQ(OsciVarTypeCode("FloatIEEE754"), osvt::FloatIEEE754);
}

} // namespace
} // namespace vo
