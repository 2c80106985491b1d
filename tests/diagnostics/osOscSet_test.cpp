// Oscilloscope settings: reading dictionaries (with their faults), the
// stored form and its key order, copying, display axes and the timing
// derived from a set-up.
#include "diagnostics/osOscSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Enc.h"
#include "tests/support/ScriptedPrompt.h"

namespace vo {
namespace {

// Checks oscilloscope settings as they go from stored text to objects and back, and the timing
// worked out from them. Dict decodes a text into a dictionary, from which the settings objects are
// built; SaveDataToDict writes them back, and the encoded text is compared. ActivateSettings then
// turns an edited set into an active one whose recording time fits whole sample periods. The tests
// share no state, and those that count messages open a scripted prompt before the settings are
// read.
TRef<TSLDictionary> Dict(const std::string& Text) {
    TRef<TSLObject> obj = SLDecodeString(Text);
    return TRef<TSLDictionary>(SLCast<TSLDictionary>(obj.Get()));
}

TEST(GeneralSettings, ReadingDictionaries) {
    const std::string unit40(40, 'u');
    // Messages is the number of prompts that reading must raise, which separates values replaced
    // silently from faults that are reported.
    struct Case {
        const char* Name;
        std::string Text;
        std::size_t Messages;
        std::function<void(const TGeneralSettings&)> Check;
    };
    // Two kinds of bad input are told apart. An unknown mode text or a number out of range is
    // replaced without a message, such as -7 samples by 2 or an increment time of 0 by 1.0. A
    // value of the wrong type, or one too large for its field, raises one message.
    const Case cases[] = {
        {"condition in any case", "[D /TrigCond 'trigaorb' ]", 0,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.TrigCond(), tcTrigAOrB); }},
        {"unknown condition", "[D /TrigCond 'TrigC' ]", 0,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.TrigCond(), tcNone); }},
        {"mode in its exact case", "[D /AcqMode 'Continuous' ]", 0,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.AcqMode(), amContinuous); }},
        {"mode in another case", "[D /AcqMode 'continuous' ]", 0,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.AcqMode(), amSingleShot); }},
        {"no lists", "[D /RecTime 2.5 ]", 0,
         [](const TGeneralSettings& g) {
             // A dictionary without lists gives no channels at all, unlike a set built without a
             // dictionary, which has eight.
             EXPECT_EQ(g.GetChanSetCount(), 0);
             EXPECT_EQ(g.GetTrigSetCount(), 0);
             EXPECT_EQ(g.RecordingTime(), 2.5);
             EXPECT_EQ(g.NrOfSamples(), 100);
             EXPECT_EQ(g.RecTimeDispUnit(), "ms");
         }},
        {"integer where a real belongs", "[D /RecTime 5 /DelValue 2 ]", 0,
         [](const TGeneralSettings& g) {
             EXPECT_EQ(g.RecordingTime(), 5.0);
             EXPECT_EQ(g.DelValue(), 2.0);
         }},
        {"text where a number belongs", "[D /RecTime 2.0 /Delay #1 /NrOfSamples 'x' /Channels [A [D ] ] ]", 1,
         [](const TGeneralSettings& g) {
             // RecTime and Delay were readable, yet both are back at their defaults: one faulty
             // field drops the other plain fields too, and the channel list is not read.
             EXPECT_EQ(g.RecordingTime(), 1.0);
             EXPECT_FALSE(g.Delay());
             EXPECT_EQ(g.NrOfSamples(), 100);
             EXPECT_EQ(g.GetChanSetCount(), 0);
         }},
        {"bad second channel", "[D /RecTime 3.0 /Channels [A [D /VarType 9 ] [D /VarType 'x' ] ] ]", 1,
         [](const TGeneralSettings& g) {
             // A fault inside the list also resets the plain fields, but channels read before the
             // faulty one stay. Here that is the first, with type 9.
             EXPECT_EQ(g.RecordingTime(), 1.0);
             ASSERT_EQ(g.GetChanSetCount(), 1);
             EXPECT_EQ(g.GetChannelSettings(0).FVarType, osvt::VelFloat);
         }},
        {"channel that is no dictionary", "[D /Channels [A 5 ] ]", 1,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.GetChanSetCount(), 0); }},
        {"long unit", "[D /Channels [A [D /VarUnit '" + unit40 + "' ] ] /Triggers [A [D /VarUnit '" + unit40 + "' ] ] ]",
         0,
         [&](const TGeneralSettings& g) {
             // Units keep at most 31 characters; a longer text is cut without a message.
             EXPECT_EQ(g.GetChannelSettings(0).FVarUnit.Str(), unit40.substr(0, 31));
             EXPECT_EQ(g.GetTriggerSettings(0).FVarUnit.Str(), unit40.substr(0, 31));
         }},
        {"one sample", "[D /NrOfSamples 1 ]", 0, [](const TGeneralSettings& g) { EXPECT_EQ(g.NrOfSamples(), 2); }},
        {"negative samples", "[D /NrOfSamples -7 ]", 0,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.NrOfSamples(), 2); }},
        {"samples beyond 32 bits", "[D /NrOfSamples 4294967396 ]", 1,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.NrOfSamples(), 100); }},
        {"zero increment time", "[D /IncrTime 0.0 ]", 0, [](const TGeneralSettings& g) { EXPECT_EQ(g.IncrTime(), 1.0); }},
        {"negative increment time", "[D /IncrTime -0.001 ]", 0,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.IncrTime(), 1.0); }},
        {"RAM address above 31 bits", "[D /Channels [A [D /VarRamAddr 4294967295 /VarUPID -1 ] ] ]", 0,
         [](const TGeneralSettings& g) { EXPECT_EQ(g.GetChannelSettings(0).FVarRamAddr, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Must stand before the settings are built, because the constructor is what raises the
        // messages. A new scope for each case starts the count at zero.
        test::TScriptedPromptScope prompt;
        TRef<TSLDictionary> d = Dict(c.Text);
        const TGeneralSettings g(d.Get());
        // For the samples beyond 32 bits this count is the real check: 4294967396 is 2^32 + 100,
        // so simply dropping the high bits would also give 100, the same as the default.
        EXPECT_EQ(prompt.Count(), c.Messages);
        // An ASSERT inside a check leaves just that lambda, so the remaining cases still run.
        c.Check(g);
    }
}

TEST(GeneralSettings, WithoutDictionaryEightChannelsAndTwoTriggers) {
    const TGeneralSettings g;
    EXPECT_EQ(g.GetChanSetCount(), 8);
    EXPECT_EQ(g.GetTrigSetCount(), 2);
    EXPECT_EQ(g.GetChannelSettings(7).FVarUPID, -1);
    EXPECT_EQ(g.GetChannelSettings(7).FVarType, osvt::SInt16);
    EXPECT_EQ(g.GetTriggerSettings(1).FVarScale, 0.0);
    // Eight channels make 7 the last index. Both lists refuse a bad index with an exception, be it
    // past the end or negative.
    EXPECT_THROW(g.GetChannelSettings(8), Exception);
    EXPECT_THROW(g.GetTriggerSettings(-1), Exception);
}

// A set with every stored field away from its default.
void FillNonDefault(TGeneralSettings& g) {
    // The values differ from the defaults so that a field lost in writing or reading shows up. A
    // field left at its default would read back the same even if it had been skipped.
    g.SetRecordingTime(0.25);
    g.SetRecTimeDispUnit("us");
    g.SetAcqMode(amContinuous);
    g.SetShowResult(true);
    g.SetNrOfSamples(512);
    g.SetIncrTime(0.0003124);
    g.SetPretrigger(true);
    g.SetPretValue(25);
    g.SetDelay(true);
    g.SetDelValue(0.5);
    g.SetDelTimeDispUnit("ms");
    g.SetTrigCond(tcTrigAAndB);
    TChannelSettings c;
    c.FChannelOn = true;
    c.FEnabled = true;
    c.FDirName = "Motion";
    c.FVarName = "Position";
    c.FVarUPID = 0x1234;
    // Above the range of a signed 32-bit number; it must be written as 4294934528 and not as a
    // negative value.
    c.FVarRamAddr = 0xFFFF8000u;
    c.FVarScale = 0.001;
    c.FVarOffset = -2.5;
    c.FVarUnit = "mm";
    c.FVarType = osvt::SInt32;
    c.FBitValue = 3;
    c.FVarSize = 4;
    // Appends to the list instead of replacing an entry, so a caller who wants exactly one channel
    // and one trigger has to pass a set with empty lists.
    g.AddChannelSettings(c);
    TTriggerSettings t;
    t.FTriggerOn = true;
    t.FDirName = "Status";
    t.FVarName = "Ready";
    t.FVarUPID = 77;
    t.FVarAddress = 0x10000;
    t.FVarScale = 1.0;
    t.FVarOffset = 0.5;
    t.FVarUnit = "V";
    t.FVarType = osvt::Bool16;
    // Stored under the key "Level", just as FVarAddress is stored under "VarRamAddr"; the field
    // names and the keys differ for triggers.
    t.FVarValue = 1.5;
    t.FBitValue = 9;
    t.FVarSize = 2;
    t.FTrigEvent = 17;
    g.AddTriggerSettings(t);
}

TEST(GeneralSettings, WrittenAndReadBackKeepsEveryStoredField) {
    // Built from an empty dictionary to get empty lists. The default constructor would bring eight
    // channels and two triggers along.
    TRef<TSLDictionary> empty = Dict("[D ]");
    TGeneralSettings g(empty.Get());
    FillNonDefault(g);
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    g.SaveDataToDict(*d);
    // Fixes the stored form itself: key order, modes as names, flags as #1 and numbers in decimal,
    // so 0x1234 appears as 4660. Reading back alone would not notice a changed key or order.
    EXPECT_EQ(SLEncodeToString(d.Get()),
              "[D /RecTimeDispUnit 'us' /RecTime 0.25 /AcqMode 'Continuous' /ShowResult #1 /NrOfSamples 512 "
              "/Pretrigger #1 /PretValue 25 /Delay #1 /DelValue 0.5 /IncrTime 0.0003124 /DelTimeDispUnit 'ms' "
              "/TrigCond 'TrigAAndB' /Channels [A [D /Enabled #1 /ChannelOn #1 /DirName 'Motion' /VarName 'Position' "
              "/VarRamAddr 4294934528 /VarUPID 4660 /VarScale 0.001 /VarOffset -2.5 /VarUnit 'mm' /VarType 3 "
              "/BitValue 3 /VarSize 4 ] ] /Triggers [A [D /TriggerOn #1 /DirName 'Status' /VarName 'Ready' "
              "/VarRamAddr 65536 /VarUPID 77 /VarScale 1.0 /VarOffset 0.5 /VarUnit 'V' /VarType 7 /BitValue 9 "
              "/TrigEvent 17 /VarSize 2 /Level 1.5 ] ] ] ");

    test::TScriptedPromptScope prompt;
    const TGeneralSettings back(d.Get());
    EXPECT_EQ(prompt.Count(), 0u);
    TRef<TSLDictionary> again = MakeRef<TSLDictionary>();
    back.SaveDataToDict(*again);
    // Writing the set that was read must give the same text again, which covers the fields not
    // compared singly below.
    EXPECT_EQ(SLEncodeToString(again.Get()), SLEncodeToString(d.Get()));
    EXPECT_EQ(back.DelTimeDispUnit(), "ms");
    EXPECT_EQ(back.GetChannelSettings(0).FVarRamAddr, 0xFFFF8000u);
    EXPECT_EQ(back.GetTriggerSettings(0).FVarValue, 1.5);

    // Writing into a dictionary that holds the keys replaces their values.
    TRef<TSLDictionary> reused = Dict("[D /RecTime 'text' /NrOfSamples 3 /Channels 5 /Foreign 1 ]");
    // RecTime and Channels hold values of the wrong type at first, so writing has to replace the
    // objects and not just assign into them. Keys it does not know, like "Foreign", stay.
    back.SaveDataToDict(*reused);
    const TGeneralSettings fromReused(reused.Get());
    EXPECT_EQ(fromReused.RecordingTime(), 0.25);
    EXPECT_EQ(fromReused.NrOfSamples(), 512);
    EXPECT_EQ(fromReused.GetChanSetCount(), 1);
    EXPECT_TRUE(reused->GetNameExists("Foreign"));
}

TEST(GeneralSettings, OutOfTableModesAreNotWritten) {
    TRef<TSLDictionary> empty = Dict("[D ]");
    TGeneralSettings g(empty.Get());
    // Neither 7 nor -1 has a text to be stored under. The key is left out then, and the table of
    // names must not be read out of range.
    g.SetAcqMode(7);
    g.SetTrigCond(-1);
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    g.SaveDataToDict(*d);
    EXPECT_FALSE(d->GetNameExists("AcqMode"));
    EXPECT_FALSE(d->GetNameExists("TrigCond"));
}

TEST(GeneralSettings, CopyingKeepsListLengthsAndIdentity) {
    TGeneralSettings source;
    source.SetRecordingTime(0.125);
    source.SetNrOfIncr(7);
    source.SetAdvRecTimeUnit("us");
    source.SetName("Source");
    source.SetVersion(5);
    source.SetMaxBuffSize(4096);
    // Names by index show which entries were copied and whether they kept their places.
    for (int i = 0; i < 8; ++i) source.GetChannelSettings(i).FVarName = "V" + std::to_string(i);
    source.GetChannelSettings(1).FVarCaption = "Caption";
    source.GetTriggerSettings(1).FVarName = "T1";

    // Shorter lists than the source: four channels against eight and one trigger against two.
    TRef<TSLDictionary> four = Dict("[D /Channels [A [D ] [D ] [D ] [D ] ] /Triggers [A [D ] ] ]");
    TGeneralSettings target(four.Get());
    target.SetName("Target");
    // Copies entries up to the length of the target's own list; the target neither grows nor
    // shrinks.
    target.SetProperties(source);
    EXPECT_EQ(target.GetChanSetCount(), 4);
    EXPECT_EQ(target.GetTrigSetCount(), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(target.GetChannelSettings(i).FVarName, "V" + std::to_string(i));
    // Captions are not among the stored keys, yet a copy from object to object carries them.
    EXPECT_EQ(target.GetChannelSettings(1).FVarCaption, "Caption");
    EXPECT_EQ(target.RecordingTime(), 0.125);
    EXPECT_EQ(target.NrOfIncr(), 7);
    EXPECT_EQ(target.AdvRecTimeUnit(), "us");
    // Name, version and buffer size belong to the set itself. They keep the target's values
    // although the source has others.
    EXPECT_EQ(target.Name(), "Target");
    EXPECT_EQ(target.Version(), 1);
    EXPECT_EQ(target.MaxBuffSize(), 0);

    // The other way round: the four channels land in the first four of eight.
    source.SetProperties(target);
    EXPECT_EQ(source.GetChanSetCount(), 8);
    EXPECT_EQ(source.GetTrigSetCount(), 2);
    // The smaller set has no second trigger, so this one is left as it was.
    EXPECT_EQ(source.GetTriggerSettings(1).FVarName, "T1");
}

TEST(GeneralSettings, ActivationAndTiming) {
    TGeneralSettings edited, active;
    edited.SetNrOfSamples(100);
    edited.SetRecordingTime(0.05);
    // 100 samples span 99 periods: 0.05 s / 99 is about 0.000505 s, or 5.05 increments of 0.0001
    // s. Rounded to 5, that makes 99 * 0.0005 = 0.0495 s.
    ASSERT_TRUE(ActivateSettings(edited, active, 0.0001));
    // The edited set takes over the increment time of the drive but keeps the recording time as
    // the user wrote it; the fitted time goes to the active set.
    EXPECT_EQ(edited.IncrTime(), 0.0001);
    EXPECT_EQ(edited.RecordingTime(), 0.05);
    EXPECT_EQ(active.NrOfIncr(), 5);
    EXPECT_DOUBLE_EQ(active.RecordingTime(), 0.0495) << "100 samples 0.5 ms apart span 99 periods";
    EXPECT_EQ(active.GetSamplePeriods(), 5);
    EXPECT_DOUBLE_EQ(active.GetSampleTime(), 0.0005);
    EXPECT_EQ(active.GetDelayPeriods(), 0);

    struct Case {
        bool Pretrigger;
        bool Delay;
        std::int32_t Periods;
    };
    // With 100 samples 0.5 ms apart, 10 % pretrigger is 10 periods before the trigger, and a delay
    // of 0.01 s is 20 periods after it. Both together give 20 - 10 = 10.
    for (const Case& c : {Case{true, false, -10}, Case{false, true, 20}, Case{true, true, 10}}) {
        edited.SetPretrigger(c.Pretrigger);
        edited.SetPretValue(10);
        edited.SetDelay(c.Delay);
        edited.SetDelValue(0.01);
        ASSERT_TRUE(ActivateSettings(edited, active, 0.0001));
        EXPECT_EQ(active.GetDelayPeriods(), c.Periods);
        EXPECT_DOUBLE_EQ(active.GetStartTime(), c.Periods * 0.0005);
    }
}

// N samples span N - 1 sample periods: the active recording time is the
// nearest whole number of them, never the time as written.
TEST(GeneralSettings, ActivationSpansOnePeriodLessThanTheSamples) {
    // Set is the time as written, Recorded the time that the active set must show, and Periods the
    // increments per sample.
    struct Case {
        std::int32_t Samples;
        double Incr, Set, Recorded;
        std::int32_t Periods;
    };
    // The fourth case shows rounding to the nearest: 1.06 s over 999 periods is about 10.6
    // increments, which becomes 11 and makes the recording longer than asked, 1.0989 s.
    for (const Case& c : {Case{1000, 0.001, 1.0, 0.999, 1}, Case{100, 0.0001, 0.05, 0.0495, 5},
                          Case{101, 0.0001, 0.0205, 0.02, 2}, Case{1000, 0.0001, 1.06, 1.0989, 11},
                          Case{2, 0.0001, 0.001, 0.001, 10}}) {
        TGeneralSettings edited, active;
        edited.SetNrOfSamples(c.Samples);
        edited.SetRecordingTime(c.Set);
        ASSERT_TRUE(ActivateSettings(edited, active, c.Incr));
        EXPECT_EQ(edited.RecordingTime(), c.Set) << "the edited set is never changed";
        EXPECT_EQ(active.NrOfIncr(), c.Periods) << c.Set;
        EXPECT_EQ(active.GetSamplePeriods(), c.Periods) << c.Set;
        // Compared with a tolerance, since the time is a product of floating-point numbers and
        // need not equal the decimal constant bit for bit.
        EXPECT_NEAR(active.RecordingTime(), c.Recorded, 1e-12) << c.Set;
        EXPECT_DOUBLE_EQ(active.GetSampleTime() * (c.Samples - 1), active.RecordingTime());
    }
}

TEST(GeneralSettings, TimingNeverDividesByZero) {
    TGeneralSettings edited, active;
    // Shorter than one increment per sample: one increment per sample.
    edited.SetRecordingTime(0.00001);
    // 0.00001 s over 99 periods is far below one increment and would round to 0. The count is
    // raised to 1, and a negative time ends the same way.
    ASSERT_TRUE(ActivateSettings(edited, active, 0.0001));
    EXPECT_EQ(active.NrOfIncr(), 1);
    EXPECT_DOUBLE_EQ(active.RecordingTime(), 99 * 0.0001);
    edited.SetRecordingTime(-1.0);
    ASSERT_TRUE(ActivateSettings(edited, active, 0.0001));
    EXPECT_EQ(active.NrOfIncr(), 1);

    // No increment time: nothing happens.
    edited.SetRecordingTime(0.5);
    // Marker values that differ from what an activation would write, so the loop can see that
    // neither set was touched.
    edited.SetIncrTime(0.25);
    active.SetRecordingTime(9.0);
    // NaN needs a case of its own: comparisons such as "less than or equal to 0" are false for it,
    // so a plain range check would let it through.
    for (const double bad : {0.0, -1.0, std::nan("")}) {
        EXPECT_FALSE(ActivateSettings(edited, active, bad));
        EXPECT_EQ(edited.IncrTime(), 0.25);
        EXPECT_EQ(active.RecordingTime(), 9.0);
    }

    // One sample is taken as two.
    edited.SetNrOfSamples(1);
    edited.SetRecordingTime(0.001);
    // Two samples span a single period, so 0.001 s is 10 increments of 0.0001 s. Counting the one
    // sample as written would leave zero periods to divide by.
    ASSERT_TRUE(ActivateSettings(edited, active, 0.0001));
    EXPECT_EQ(active.NrOfSamples(), 2);
    EXPECT_EQ(active.NrOfIncr(), 10);
    active.SetNrOfSamples(0);
    // A sample count of 0 must not lead to a division by zero or by -1. The result is the same as
    // for two samples.
    EXPECT_EQ(active.GetSamplePeriods(), 10);

    // A sample time of 0 gives no delay periods.
    active.SetIncrTime(0.0);
    // Pretrigger is switched on so that the delay would have something to count; with a sample
    // time of 0 it still gives 0 periods.
    active.SetPretrigger(true);
    EXPECT_EQ(active.GetSamplePeriods(), 0);
    EXPECT_EQ(active.GetSampleTime(), 0.0);
    EXPECT_EQ(active.GetDelayPeriods(), 0);
}

TEST(TriggerSettings, EventTexts) {
    struct Case {
        std::int32_t Type;
        std::int32_t Event;
        const char* Text;
    };
    // The text depends on type and event together: 12 reads "Greater or equal" for SInt32 but is
    // empty for Bool16. Event 16 is likewise empty for the string, VelFloat and unknown types.
    const Case cases[] = {
        {osvt::Bool16, 17, "Any edge"},
        {osvt::Bool, 64, "True"},
        {osvt::Bool16, 12, ""},
        {osvt::SInt32, 12, "Greater or equal"},
        {osvt::FloatIEEE754, 6, "Less or equal"},
        {osvt::UInt8, 4, "Equal"},
        {osvt::SInt16, 3, ""},
        {osvt::String, 16, ""},
        {osvt::VelFloat, 16, ""},
        {osvt::Unknown, 16, ""},
    };
    for (const Case& c : cases) {
        TTriggerSettings t;
        t.FVarType = c.Type;
        t.FTrigEvent = c.Event;
        EXPECT_EQ(t.GetTrigEventStr(), c.Text) << c.Type << " " << c.Event;
    }
}

TEST(DisplaySettings, ReadingFillsEightAxes) {
    TRef<TSLDictionary> d = Dict(
        "[D /DisplayInfoArr [A [D /Visible #1 /Color 255 /DivWidth 0.5 /Offset 2.0 /DispUnit 'mm' ] [D ] [D ] [D ] [D ] "
        "[D ] [D ] [D /Color 7 ] [D /Color 9 ] ] ]");
    const TDisplaySettings s(d.Get());
    // The dictionary has no "AxisXInfo", so the X axis keeps its defaults.
    EXPECT_EQ(s.FAxisXDisInfo.FDivWidth, 1.0);
    EXPECT_FALSE(s.FAxisXDisInfo.FVisible);
    // Nine entries are stored but eight axes kept. The ninth, with colour 9, is dropped, and index
    // 8 is refused below.
    ASSERT_EQ(s.YAxisCount(), 8);
    EXPECT_TRUE(s.GetAxisDisInfoAt(0).FVisible);
    EXPECT_EQ(s.GetAxisDisInfoAt(0).FColor, 255);
    EXPECT_EQ(s.GetAxisDisInfoAt(0).FDivWidth, 0.5);
    EXPECT_EQ(s.GetAxisDisInfoAt(0).FOffset, 2.0);
    EXPECT_EQ(s.GetAxisDisInfoAt(0).FDispUnit, "mm");
    EXPECT_EQ(s.GetAxisDisInfoAt(7).FColor, 7);
    EXPECT_THROW(s.GetAxisDisInfoAt(8), Exception);

    // The opposite case: a single stored entry, with the other seven axes filled up from the
    // defaults.
    TRef<TSLDictionary> few = Dict("[D /AxisXInfo [D /DispUnit 'ms' ] /DisplayInfoArr [A [D /Color 1 ] ] ]");
    const TDisplaySettings f(few.Get());
    EXPECT_EQ(f.FAxisXDisInfo.FDispUnit, "ms");
    EXPECT_EQ(f.YAxisCount(), 8);
    EXPECT_EQ(f.GetAxisDisInfoAt(0).FColor, 1) << "a stored colour stays";
    EXPECT_EQ(f.GetAxisDisInfoAt(1).FColor, DefaultChannelColor(1)) << "no colour stored: the channel's own";
    // A null dictionary is allowed and gives the full set of axes as well.
    EXPECT_EQ(TDisplaySettings(nullptr).YAxisCount(), 8);
}

// Every channel has a colour of its own until the user picks one, none of
// them black (the grid and the labels' colour) or white (the background).
TEST(DisplaySettings, ChannelsStartInDistinctColours) {
    const TDisplaySettings s;
    std::set<std::int32_t> colours;
    for (int i = 0; i < s.YAxisCount(); ++i) {
        const std::int32_t c = s.GetAxisDisInfoAt(i).FColor;
        EXPECT_EQ(c, DefaultChannelColor(i));
        EXPECT_NE(c, 0) << i;
        EXPECT_NE(c, 0xFFFFFF) << i;
        // The set drops duplicates, so its size of 8 at the end proves that no two axes share a
        // colour.
        colours.insert(c);
    }
    EXPECT_EQ(colours.size(), 8u);
    // A stored 0 has to be told apart from a missing colour, which would bring the channel's
    // default instead.
    TRef<TSLDictionary> black = Dict("[D /DisplayInfoArr [A [D /Color 0 ] ] ]");
    EXPECT_EQ(TDisplaySettings(black.Get()).GetAxisDisInfoAt(0).FColor, 0) << "black chosen stays black";
}

TEST(DisplaySettings, WritingUpdatesTheDictionaryInPlace) {
    // Holds what writing has to cope with: unknown keys at both levels, a colour of the wrong
    // type, and a list that is too short and whose second entry is no dictionary.
    TRef<TSLDictionary> d =
        Dict("[D /Foreign 1 /AxisXInfo [D /Mine 'x' /Color 'red' ] /DisplayInfoArr [A [D /Mine 2 ] 5 ] ]");
    // These pointers are kept to compare identity later: writing must update the existing objects,
    // not put new ones in their place.
    TSLObject* xAxis = d->GetObjWithName("AxisXInfo");
    auto* arr = SLCast<TSLArray>(d->GetObjWithName("DisplayInfoArr"));
    TSLObject* first = arr->GetObjAtIndex(0);

    TDisplaySettings s;
    s.FAxisXDisInfo.FColor = 0x00FF00;
    s.GetAxisDisInfoAt(0).FDispUnit = "V";
    s.GetAxisDisInfoAt(1).FVisible = true;
    s.SaveDataToDict(*d);

    EXPECT_TRUE(d->GetNameExists("Foreign"));
    EXPECT_EQ(d->GetObjWithName("AxisXInfo"), xAxis);
    // "Mine" and "Color" stay at their places, with the text 'red' replaced by 65280, which is
    // 0x00FF00. The keys that were missing follow behind them.
    EXPECT_EQ(SLEncodeToString(xAxis),
              "[D /Mine 'x' /Color 65280 /DivWidth 1.0 /Offset 0.0 /DispUnit '' /Visible #0 ] ");
    EXPECT_EQ(d->GetObjWithName("DisplayInfoArr"), arr);
    // The list grew from two entries to eight, one for each Y axis.
    ASSERT_EQ(arr->GetCount(), 8);
    EXPECT_EQ(arr->GetObjAtIndex(0), first);
    EXPECT_EQ(SLCast<TSLDictionary>(first)->GetIntWithName("Mine"), 2);
    EXPECT_EQ(SLCast<TSLDictionary>(first)->GetStrWithName("DispUnit"), "V");
    // This entry was the number 5 before. It could not be updated in place, so a dictionary has
    // taken its position.
    EXPECT_TRUE(SLCast<TSLDictionary>(arr->GetObjAtIndex(1))->GetBoolWithName("Visible"));

    const TDisplaySettings back(d.Get());
    EXPECT_EQ(back.FAxisXDisInfo.FColor, 0x00FF00);
    EXPECT_EQ(back.GetAxisDisInfoAt(0).FDispUnit, "V");
    EXPECT_TRUE(back.GetAxisDisInfoAt(1).FVisible);
}

TEST(DisplaySettings, CopyingAndAxisDefaults) {
    TDisplaySettings a, b;
    a.FBackGroundColor = 0x123456;
    a.FAxisXDisInfo.FOffset = -1.0;
    // The last axis, to show that the copy runs to the end of the list.
    a.GetAxisDisInfoAt(7).FColor = 99;
    b.SetProperties(a);
    EXPECT_EQ(b.FBackGroundColor, 0x123456);
    EXPECT_EQ(b.FAxisXDisInfo.FOffset, -1.0);
    EXPECT_EQ(b.GetAxisDisInfoAt(7).FColor, 99);

    TAxisDisplayInfo axis;
    axis.FColor = 5;
    // Null leaves the axis as it is; it does not reset it, which is what SetDefault is for.
    axis.SetProperties(nullptr);
    EXPECT_EQ(axis.FColor, 5);
    // Keys that are absent leave their fields alone, so the colour 5 stays while the division
    // width changes.
    TRef<TSLDictionary> partial = Dict("[D /DivWidth 0.2 ]");
    axis.SetPropertiesWithDict(partial.Get());
    EXPECT_EQ(axis.FColor, 5);
    EXPECT_EQ(axis.FDivWidth, 0.2);
    // The width 0.3 is valid and comes before the faulty flag. It must still not be taken, so the
    // values have to be read completely before the first one is assigned.
    TRef<TSLDictionary> wrong = Dict("[D /DivWidth 0.3 /Visible 'yes' ]");
    EXPECT_THROW(axis.SetPropertiesWithDict(wrong.Get()), Exception);
    EXPECT_EQ(axis.FDivWidth, 0.2) << "a refused dictionary changes nothing";
    axis.SetDefault();
    EXPECT_EQ(axis.FColor, 0);
    EXPECT_EQ(axis.FDivWidth, 1.0);
}

} // namespace
} // namespace vo
