// The dialog's rules without a GUI: values shown and read back in the unit
// systems, the edit's range check, the step caption, the info rows, the
// error cascades of the actuator pages and the picture indexes.
#include <gtest/gtest.h>

#include "kernel/LanguageMan.h"
#include "platform/Exception.h"
#include "tests/motorwizard/WizDialogFixture.h"
#include "tests/support/ExpectError.h"

namespace vo::test {
namespace {

using Rules = DialogRulesTest;

// Showing and reading go through the same raw increments, so both are rounded to what the drive
// can hold, and the choice of system changes the text but not the stored SI value.
TEST_F(Rules, ValuesAreShownAndReadInTheUnitSystem) {
    Load();
    struct Case {
        TUnitSystem us;
        std::int32_t uuid;
        double si;
        const char* shown;
        const char* unit;
    };
    // 0.1234567 m is 123456.7 increments, rounded to 123457: 123.457 in mm and 0.123457 in SI.
    // Unit 77 has no scale to round with, so its digits stay as they are.
    const Case cases[] = {
        {usMetric, 2, 0.1234567, "123.457", "mm"}, // quantised to 1 um
        {usSI, 2, 0.1234567, "0.123457", "si"},
        {usImperial, 2, 0.0254, "1", "in"},
        {usMetric, 3, 1.5, "1500", "g"},
        {usMetric, 77, 0.1234567, "0.1234567", ""}, // the device lacks the unit: SI, no caption
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        UnitManager().SetUnitSystem(c.us);
        EXPECT_EQ(WizShowValue(man, c.uuid, c.si), c.shown);
        EXPECT_EQ(WizUnitCaption(man, c.uuid), c.unit);
        // The space belongs to the caption: without a unit the text must not end in a blank.
        EXPECT_EQ(WizShowValueWithUnit(man, c.uuid, c.si), std::string(c.shown) + (*c.unit ? " " : "") + c.unit);
    }
    UnitManager().SetUnitSystem(usImperial);
    EXPECT_NEAR(WizReadValue(man, 2, "2"), 0.0508, 1e-12);
    UnitManager().SetUnitSystem(usMetric);
    // 12.3456 mm is 12345.6 increments and becomes 12346, hence 0.012346 m rather than the number
    // typed. Without a unit, as in the next line, the input is taken as SI and not rounded.
    EXPECT_NEAR(WizReadValue(man, 2, "12.3456"), 0.012346, 1e-12);
    EXPECT_NEAR(WizReadValue(man, 77, "0.25"), 0.25, 1e-15);
    EXPECT_THROW(WizReadValue(man, 2, "abc"), Exception);
}

// The input is rounded to whole increments before it is compared, and both limits belong to the
// range.
TEST_F(Rules, EditAcceptsTheLimitsAndRefusesOneStepBeyond) {
    Load();
    const auto& bearing = D("BearingLength"); // 0 .. 0.5 m, shown in mm with 1 um steps
    struct Case {
        const char* text;
        double si; // < 0: refused
    };
    // 500.001 mm is 500001 increments, one too many, and -0.001 is one too few. -0.0004 mm rounds
    // to 0 and passes, and 250.0004 gives exactly 0.25 m. A negative si can stand for a refusal
    // because no accepted value is below 0.
    const Case cases[] = {{"0", 0}, {"500", 0.5}, {"250.0004", 0.25}, {"500.001", -1}, {"-0.001", -1}, {"-0.0004", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.si < 0)
            ExpectError<Exception>([&] { WizCheckedParValue(man, bearing, c.text); },
                                   "Value out of range! Value must be between 0 mm and 500 mm");
        else
            EXPECT_NEAR(WizCheckedParValue(man, bearing, c.text), c.si, 1e-12);
    }
    EXPECT_THROW(WizCheckedParValue(man, bearing, "abc"), Exception);
    // Without the unit the limits are SI and so is the input.
    D("Spare").FMaxValue = 2;
    // The maximum itself is accepted, and the message then names the limits without a caption.
    EXPECT_DOUBLE_EQ(WizCheckedParValue(man, D("Spare"), "2"), 2);
    ExpectError<Exception>([&] { WizCheckedParValue(man, D("Spare"), "2.5"); },
                           "Value out of range! Value must be between 0 and 2");
}

// The page index counts from 0 and the caption from 1, so index 2 reads 3/9; the 9 is the number
// of pages in the file.
TEST_F(Rules, StepCaptionNamesTheActualPage) {
    Load();
    EXPECT_EQ(WizStepCaption(man), LangText("Step") + " 1/9: " + LangText("Actuator_Selection"));
    man.SetPageIndex(2);
    EXPECT_EQ(WizStepCaption(man), LangText("Step") + " 3/9: " + LangText("Extension_Cables"));
}

TEST_F(Rules, InfoRowsFollowModesFlagsAndChoices) {
    Load();
    // Looked up by caption, a row that is absent shows as count 0, so the order of the rows is not
    // tested. Each call collects them afresh, which is needed after flags or values change.
    auto rows = [&] {
        std::map<std::string, TWizInfoRow> m;
        for (const TWizInfoRow& r : WizInfoRows(man)) m[r.Caption] = r;
        return m;
    };
    // Cleared by hand so that the first round starts from known flags, whatever loading left in
    // them.
    T("Slider_Name").FErrorFlag = false;
    V("Slider_Length").FErrorFlag = false;
    T("Motor_Name").FErrorFlag = false;
    auto r = rows();
    EXPECT_EQ(r.count("Slider length"), 0u); // only on error
    ASSERT_EQ(r.count("Motor name"), 1u); // not on error
    EXPECT_EQ(r.count("Spare"), 0u); // not in the drive's tree
    EXPECT_EQ(r.count("Cable length"), 0u); // Cable1_Type is 0, not 1
    // Three blanks per tab, so /Tabs 2 indents by six. The indent is part of the caption and hence
    // of the key.
    ASSERT_EQ(r.count("      MAXIMAL STROKE"), 1u); // capitals after two tabs
    EXPECT_EQ(r["      MAXIMAL STROKE"].Value, "100 mm");
    EXPECT_EQ(r["Stator length"].Value, "200 mm");
    EXPECT_EQ(r["Stator name"].Value, "ST");
    // -1 stands for no mark, neither error nor warning.
    EXPECT_EQ(r["Stator name"].Image, -1);

    // The second round turns the conditions over: the row shown on error appears with its comment,
    // the one shown without error goes, and Cable1_Type now matches the /VisEnuParValue that the
    // cable length waits for.
    V("Slider_Length").FErrorFlag = true;
    V("Slider_Length").FInfoText = "too short";
    T("Motor_Name").FErrorFlag = true;
    E("Cable1_Type").FRuleValue = 1;
    D("NoiseDeadBandSetA").FWarnFlag = true;
    D("NoiseDeadBandSetA").FRuleValue = 3e-6;
    E("Slider_Direction").FRuleValue = 1;
    r = rows();
    ASSERT_EQ(r.count("Slider length"), 1u);
    EXPECT_EQ(r["Slider length"].Image, WizErrorImage);
    EXPECT_EQ(r["Slider length"].Comment, "too short");
    EXPECT_EQ(r.count("Motor name"), 0u);
    EXPECT_EQ(r["Cable length"].Value, "1000 mm");
    EXPECT_EQ(r["Dead band"].Image, WizWarnImage);
    EXPECT_EQ(r["Dead band"].Value, "3 um");
    // For an enum the row shows the caption of the chosen entry, not its number.
    EXPECT_EQ(r["Direction"].Value, "Reversed");
    // The warning flag is still set from above, so both apply at once.
    D("NoiseDeadBandSetA").FErrorFlag = true;
    EXPECT_EQ(rows()["Dead band"].Image, WizErrorImage); // the error wins
}

// The choices build on one another: stator, then slider, then the lengths checked against each
// other. Whatever lies behind a missing choice is in error, but the request to select stands just
// at the first one missing.
TEST_F(Rules, LinearMotorPageCascade) {
    Load("", 1);
    // No stator: everything behind it is in error, the slider rows hidden.
    TActuatorPageView v = WizActuatorSettings(man);
    EXPECT_FALSE(v.SliderRow);
    EXPECT_FALSE(v.Picture);
    EXPECT_TRUE(T("Stator_Name").FErrorFlag);
    EXPECT_EQ(T("Stator_Name").FInfoText, LangText("Please_select"));
    EXPECT_TRUE(T("Slider_Name").FErrorFlag);
    EXPECT_EQ(T("Slider_Name").FInfoText, "");
    EXPECT_TRUE(D("Maximal_Stroke").FErrorFlag);
    EXPECT_TRUE(V("Complete_Stator_Length").FErrorFlag);
    EXPECT_FALSE(WizActuatorSettingsFinish(man));

    // With the stator chosen, the request moves on to the slider. The direction row still waits,
    // because there is no slider yet whose direction could be set.
    E("StatorSubType").FRuleValue = 1;
    v = WizActuatorSettings(man);
    EXPECT_TRUE(v.SliderRow);
    EXPECT_FALSE(v.DirRow);
    EXPECT_FALSE(T("Stator_Name").FErrorFlag);
    EXPECT_EQ(T("Slider_Name").FInfoText, LangText("Please_select"));

    E("Slider").FRuleValue = 7;
    E("Slider_Direction").FRuleValue = 0;
    struct Case {
        int type;
        double bearing;
        std::int64_t dir;
        int picture;
        bool tooShort;
    };
    // With 15 mm between slider and stator, a bearing of 7 mm passes and one of 10 mm does not:
    // doubled they are 14 and 20 mm, on either side of the difference. For type 1 the picture
    // depends on whether there is a bearing length, for types 0, 7, 9 and 10 on the direction.
    // Type 5 has no picture, index -1, and still lets the page finish.
    const Case cases[] = {
        {0, 0, 0, 0, false},
        {0, 0, 1, 1, false},
        {7, 0, 1, 1, false},
        {1, 0, 0, 3, false},
        {1, 0.01, 0, 2, true},
        {1, 0.007, 0, 2, false},
        {2, 0, 1, 4, false},
        {9, 0, 0, 7, false},
        {9, 0, 1, 8, false},
        {10, 0, 0, 5, false},
        {10, 0, 1, 6, false},
        {5, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        // Type and direction in one number: 901 is type 9 with direction 1.
        SCOPED_TRACE(c.type * 100 + c.dir);
        // The cases share one loaded wizard, so the case after the short slider also shows that
        // its flags and text are taken back.
        I("Actuator_Type").FValue = c.type;
        D("BearingLength").FRuleValue = c.bearing;
        E("Slider_Direction").FRuleValue = c.dir;
        v = WizActuatorSettings(man);
        EXPECT_TRUE(v.Picture);
        EXPECT_EQ(v.PictureIndex, c.picture);
        EXPECT_EQ(T("Slider_Name").FErrorFlag, c.tooShort);
        EXPECT_EQ(T("Slider_Name").FInfoText, c.tooShort ? LangText("SliderTooShort") : "");
        // The stroke is flagged along with the slider, since it is the same shortage that is
        // reported.
        EXPECT_EQ(D("Shortened_Stroke").FErrorFlag, c.tooShort);
        EXPECT_EQ(WizActuatorSettingsFinish(man), !c.tooShort);
        // For these types the view sets both labels, and the notch is on its regular side when the
        // direction is 0.
        if (c.type == 0 || c.type == 1 || c.type == 7) {
            EXPECT_TRUE(v.SetNotch && v.SetAxis && v.NotchRegular == (c.dir == 0));
        }
        if (c.type == 2) {
            EXPECT_FALSE(v.SetNotch || v.SetAxis); // the labels keep their state
        }
    }
    // Bearing length 0 with a stator longer than the slider: no error, yet
    // the page cannot be left.
    I("Actuator_Type").FValue = 1;
    D("BearingLength").FRuleValue = 0;
    // 300 mm of stator against a slider of 215 mm. The settings raise no slider error while the
    // bearing length is 0, so the refusal has to come from the finish check itself.
    V("Complete_Stator_Length").FValue = 0.3;
    v = WizActuatorSettings(man);
    EXPECT_EQ(v.PictureIndex, 3);
    EXPECT_FALSE(T("Slider_Name").FErrorFlag);
    EXPECT_FALSE(WizActuatorSettingsFinish(man));
    // The bearing rows: type 1 and a bearing parameter on the drive.
    EXPECT_TRUE(v.Bearing);
    // The rows for length and mass wait for a bearing type other than none; the type row alone is
    // shown before that.
    EXPECT_FALSE(v.BearingDetails);
    E("BearingType").FRuleValue = 1;
    EXPECT_TRUE(WizActuatorSettings(man).BearingDetails);
    // BearingType is still 1 here, so it is the actuator type that hides the rows.
    I("Actuator_Type").FValue = 0;
    EXPECT_FALSE(WizActuatorSettings(man).Bearing);
}

// The upper half of the slider value tells a catalogue slider from one of the user's own, and the
// latter can be finished only when its length and mass reach their minimum.
TEST_F(Rules, K52SliderOfItsOwnNeedsLengthAndMass) {
    Load("[D /Type 'DOUBLE' /Name 'MovedPart_Length' /TreeUPID 4321 /MinValue 0.01 /MaxValue 1.0 ]"
         "[D /Type 'DOUBLE' /Name 'MovedPart_Mass' /TreeUPID 4322 /MinValue 0.1 /MaxValue 10.0 ]");
    EXPECT_FALSE(WizK52Finish(man));
    E("StatorSubType").FRuleValue = 1;
    // 65543 is well formed but is not in the slider's list of entries, which holds 7 and -65529.
    E("Slider").FRuleValue = 1 * 65536 + 7; // sub identifier 1: a catalogue slider
    EXPECT_FALSE(WizK52Finish(man)); // no entry of that value: nothing chosen
    E("Slider").FRuleValue = 7;
    EXPECT_FALSE(WizK52UserSlider(man));
    EXPECT_TRUE(WizK52Finish(man));
    E("Slider").FRuleValue = -65529; // sub identifier 0xFFFF
    EXPECT_TRUE(WizK52UserSlider(man));
    EXPECT_FALSE(WizK52Finish(man));
    // Exactly the two /MinValue numbers: the minimum itself is enough.
    D("MovedPart_Length").FRuleValue = 0.01;
    D("MovedPart_Mass").FRuleValue = 0.1;
    EXPECT_TRUE(WizK52Finish(man));
    // The linear-rotary page asks for the moved part's length.
    D("MovedPart_Length").FRuleValue = 0.005;
    // 0.005 is below the minimum of 0.01 and counts as not set. The settings call writes the flags
    // and the text, so it is repeated after the value changes.
    WizLinRotSettings(man);
    EXPECT_TRUE(D("MovedPart_Length").FErrorFlag);
    EXPECT_EQ(D("MovedPart_Length").FInfoText, LangText("Please_Set"));
    EXPECT_TRUE(D("Maximal_Stroke").FErrorFlag);
    EXPECT_FALSE(WizLinRotFinish(man));
    D("MovedPart_Length").FRuleValue = 0.01;
    WizLinRotSettings(man);
    EXPECT_FALSE(D("MovedPart_Length").FErrorFlag);
    EXPECT_EQ(D("MovedPart_Length").FInfoText, "");
    EXPECT_TRUE(WizLinRotFinish(man));
}

// Checks the index rules as pure functions, without a loaded file; the lists further below have to
// keep their pictures in the order these numbers give.
TEST_F(Rules, PictureTables) {
    struct Angle {
        double deg;
        int cls;
    };
    // The five classes run upwards: 0 for -90 degrees and below, 1 up to the horizontal, 2 for
    // exactly 0, 3 up to the vertical, 4 for 90 and above.
    for (const Angle a : {Angle{90, 4}, {89.9, 3}, {0, 2}, {-0.1, 1}, {-90, 0}, {120, 4}, {-120, 0}})
        EXPECT_EQ(WizOrientationClass(a.deg), a.cls) << a.deg;
    struct FF {
        int page, type;
        bool m0;
        int cls, picture;
    };
    // On page 4 a type has a block of ten: the first five for m0, one per angle class, then five
    // without it. The blocks start at 0 for types 0 and 7, 10 for type 1, 25 for 10, 35 for 9 and
    // 45 for 8, so type 8 without m0 in class 4 is 45 + 5 + 4 = 54. Type 2 has five pictures from
    // 20 on, whatever m0 is. Page 15 uses 0 to 9 even for types that page 4 has no picture for.
    const FF ff[] = {{4, 0, true, 2, 2}, {4, 7, false, 4, 9}, {4, 1, true, 0, 10}, {4, 1, false, 4, 19}, {4, 2, false, 2, 22}, {4, 2, true, 0, 20}, {4, 10, false, 1, 31}, {4, 9, true, 3, 38}, {4, 8, false, 4, 54}, {4, 3, true, 2, -1}, {15, 3, false, 2, 7}, {15, -1, true, 0, 0}};
    for (const FF& c : ff)
        EXPECT_EQ(WizFFSetupPicture(c.page, c.type, c.m0, c.cls), c.picture) << c.page << " " << c.type;
    struct Home {
        int type;
        bool m0, bearing;
        int picture;
    };
    // Type 1 takes four pictures, one per combination of moving part and bearing. Type 2 has a
    // single one, and types 0, 7, 8, 9 and 10 differ by the moving part alone. An unknown type
    // gives -1.
    const Home home[] = {{0, true, false, 0}, {7, false, false, 1}, {1, true, true, 2}, {1, true, false, 3}, {1, false, true, 4}, {1, false, false, 5}, {2, false, true, 6}, {10, true, false, 7}, {10, false, false, 8}, {9, true, false, 9}, {9, false, false, 10}, {8, true, false, 11}, {8, false, false, 12}, {4, true, false, -1}};
    for (const Home& c : home) EXPECT_EQ(WizHomePicture(c.type, c.m0, c.bearing), c.picture) << c.type;
}

TEST_F(Rules, OrientationClassComesFromTheMetricUnit) {
    Load();
    const double deg = std::numbers::pi / 180;
    struct Case {
        double si;
        int cls;
    };
    // The angle is held in radians and classed after rounding to 0.001 degree. That lets 90 * deg
    // hit the vertical exactly in spite of floating point, and it turns 0.0004 degrees into 0.
    for (const Case c : {Case{90 * deg, 4}, {89.9 * deg, 3}, {0.0, 2}, {-0.1 * deg, 1}, {-90 * deg, 0}, {0.0004 * deg, 2}}) { // below one raw step: horizontal
        D("Orientation").FRuleValue = c.si;
        EXPECT_EQ(WizOrientationClassOf(man), c.cls) << c.si;
    }
}

TEST_F(Rules, SensorCableAndNoiseFilterRules) {
    struct S {
        std::int64_t t;
        bool dir, res, edge, ab, sc, abz;
    };
    // Type 7 asks for the edge separation and has no direction. Type 5 matches none of the three
    // pictures but keeps both direction and resolution, so an unfamiliar type can still be set up.
    for (const S c : {S{0, false, false, false, false, false, false}, {1, true, true, false, true, false, false}, {2, true, true, false, false, true, false}, {4, true, true, false, false, false, true}, {7, false, true, true, false, false, false}, {5, true, true, false, false, false, false}}) {
        const TSensorView v = WizSensorView(c.t);
        EXPECT_EQ(v.Direction, c.dir) << c.t;
        EXPECT_EQ(v.Resolution, c.res) << c.t;
        EXPECT_EQ(v.MinEdgeSep, c.edge) << c.t;
        EXPECT_EQ(v.ABImg, c.ab) << c.t;
        EXPECT_EQ(v.SinCosImg, c.sc) << c.t;
        EXPECT_EQ(v.ABZImg, c.abz) << c.t;
    }
    // Type 0 needs nothing, type 1 both section and length, type 2 the length alone.
    EXPECT_FALSE(WizCableView(0).Section || WizCableView(0).Length);
    EXPECT_TRUE(WizCableView(1).Section && WizCableView(1).Length);
    EXPECT_TRUE(!WizCableView(2).Section && WizCableView(2).Length);

    Load();
    struct N {
        std::int64_t t;
        double r, band, limit;
    };
    // Types 1 and 4 scale with the resolution, 1.5 times for the band and 5 times for the limit: 2
    // um gives 3 and 10 um. Type 2 divides instead, by 500 and 100: 20 um gives 0.04 and 0.2 um.
    // Type 0 gives 2 and 10 um, not the 1.5 and 5 um that the factors would make of its
    // resolution.
    for (const N c : {N{1, 1e-6, 1.5e-6, 5e-6}, {2, 20e-6, 0.04e-6, 0.2e-6}, {0, 1e-6, 2e-6, 10e-6}, {4, 2e-6, 3e-6, 10e-6}}) {
        E("ExtSensor_Type").FRuleValue = c.t;
        D("ExtSensor_Resolution").FRuleValue = c.r;
        EXPECT_NEAR(WizNoiseDeadBand(man), c.band, 1e-15) << c.t;
        EXPECT_NEAR(WizNoiseDeadBandLimit(man), c.limit, 1e-15) << c.t;
    }
}

TEST_F(Rules, HomeInputsFollowTheFirmwareTree) {
    EXPECT_EQ(WizHomeInputText("HomeMode8Label1", 16, "Z (X12)"), "Z(X13)");
    // The blank before the bracket tells the sources apart: the third argument comes back
    // unchanged for tree 3, whereas trees 2 and 16 get a text of their own, written without it.
    EXPECT_EQ(WizHomeInputText("HomeMode8Label1", 3, "Z (X12)"), "Z (X12)");
    EXPECT_EQ(WizHomeInputText("HomeMode8Label1", 2, "Z (X12)"), "Z(X12)");
    EXPECT_EQ(WizHomeInputText("HomeMode7Label2", 17, "X4.9"), "X14.4/X14.16");
    EXPECT_EQ(WizHomeInputText("HomeMode6Label1", 33, "X4.8"), "X4.8");
}

TEST_F(Rules, NumbersOfTheBackEmfEdit) {
    EXPECT_EQ(WizFormatDecimals(12.3456, 2), "12.35");
    EXPECT_EQ(WizFormatDecimals(10, 2), "10");
    EXPECT_EQ(WizFormatDecimals(0.1, 4), "0.1");
    // Trailing zeros are dropped, and so is the sign of a value that rounds to nothing: "-0.00"
    // must not appear as "-0".
    EXPECT_EQ(WizFormatDecimals(-0.0001, 2), "0");
    EXPECT_EQ(WizFormatDecimals(1.23456, 4), "1.2346");
}

TEST(WizPictureList, ReadsSizeDrawingsAndTexts) {
    // Comment, blank and size lines are not pictures, and both line endings are accepted. A
    // picture line is cut at its first two semicolons into index, drawing and text. The line
    // "plain" has none and still counts as a third picture, with both parts empty.
    const TWizPictureList l =
        TWizPictureList::FromText("% pictures\r\nSize 256 85\r\n0;encoder signals=ab;first\r\n\r\n1;x;a;b\nplain\n", 10, 10);
    EXPECT_EQ(l.Width(), 256);
    EXPECT_EQ(l.Height(), 85);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Drawing(0), "encoder signals=ab");
    EXPECT_EQ(l.Text(0), "first");
    EXPECT_EQ(l.Text(1), "a;b"); // the text may hold semicolons
    EXPECT_EQ(l.Drawing(2), "");
    EXPECT_EQ(l.Text(2), "");
    // An index outside the list, above or below, gives an empty text, so the -1 of the picture
    // rules can be passed on as it is.
    EXPECT_EQ(l.Text(3), "");
    EXPECT_EQ(l.Drawing(-1), "");
    const TWizPictureList bad = TWizPictureList::FromText("Size -1 5\nSize 7\n", 200, 60);
    EXPECT_EQ(bad.Width(), 200); // a size line without two positive numbers is passed over
    EXPECT_EQ(bad.Count(), 0);

    // The first word is the kind if it has no equals sign. The others are cut at their first one,
    // so "bad" keeps "x=y", and a bare word becomes a key. Repeated blanks are passed over.
    const TWizDrawing d = WizParseDrawing("actuator view=load  act=linear angle=-90 marked bad=x=y");
    EXPECT_EQ(d.Kind, "actuator");
    EXPECT_EQ(d.Get("act"), "linear");
    EXPECT_EQ(d.Number("angle"), -90);
    EXPECT_EQ(d.Number("act", 7), 7); // not a number
    EXPECT_EQ(d.Number("missing", 3), 3);
    EXPECT_TRUE(d.Keys.count("marked"));
    EXPECT_EQ(d.Get("bad"), "x=y");
    EXPECT_EQ(WizParseDrawing("angle=5").Kind, ""); // keys only

    // The lists of the program: the sizes and counts the pages need, and
    // every picture a drawing the dialog knows, told apart by its keys.
    struct File {
        const char* name;
        int width, height, count;
        const char* kind;
    };
    // The counts match the index rules: 9 for the actuator pictures 0 to 8, 55 for the load page
    // up to 54, 13 for the homing pages up to 12.
    for (const File f : {File{"ActSelImgList", 256, 85, 9, "actuator"}, {"FFSetupImgList", 200, 200, 55, "actuator"}, {"Home2ImgList", 200, 60, 13, "actuator"}, {"Home3ImgList", 220, 76, 13, "actuator"}, {"HomeModeImgList", 200, 100, 16, "homemode"}, {"EncoderImgList", 200, 60, 3, "encoder"}}) {
        SCOPED_TRACE(f.name);
        // The fallback size of 1 by 1 is not one that the list should have, so a size line that
        // was not read shows in the next checks.
        const TWizPictureList l2(DataDir() + "/MotorWizard", f.name, 1, 1);
        EXPECT_EQ(l2.Width(), f.width);
        EXPECT_EQ(l2.Height(), f.height);
        ASSERT_EQ(l2.Count(), f.count);
        for (int i = 0; i < l2.Count(); ++i) {
            EXPECT_EQ(WizParseDrawing(l2.Drawing(i)).Kind, f.kind) << i;
            EXPECT_FALSE(l2.Text(i).empty()) << i;
        }
    }
    // A list that cannot be found is empty and does not throw.
    EXPECT_EQ(TWizPictureList(DataDir() + "/MotorWizard", "Missing", 5, 6).Count(), 0);
}

// The load page's pictures follow the index rule: the drawing of each
// index is the actuator type, moving part and angle class the rule gives it.
TEST(WizPictureList, LoadPicturesAreTheIndexRulesActuatorAngleAndMovingPart) {
    const TWizPictureList l(DataDir() + "/MotorWizard", "FFSetupImgList", 1, 1);
    const std::pair<int, const char*> types[] = {{0, "linear"}, {7, "linear"}, {1, "bearing"}, {2, "module"}, {10, "linrot"}, {9, "type9"}, {8, "flat"}};
    // Indexed by the orientation class, so class 2 is the horizontal.
    const int angles[] = {-90, -45, 0, 45, 90};
    for (const auto& [type, act] : types)
        for (const bool m0 : {true, false})
            for (int c = 0; c < 5; ++c) {
                const int i = WizFFSetupPicture(4, type, m0, c);
                SCOPED_TRACE(i);
                const TWizDrawing d = WizParseDrawing(l.Drawing(i));
                EXPECT_EQ(d.Get("act"), act);
                // The fallback of 1 is none of the five angles, so a drawing without the key fails
                // even where 0 is expected.
                EXPECT_EQ(d.Number("angle", 1), angles[c]);
                // Type 2 shares its five pictures between both moving parts, so its drawings
                // cannot be held to one of them.
                if (type != 2) {
                    EXPECT_EQ(d.Get("moving"), m0 ? "slider" : "stator");
                }
            }
    // A fixed index, independent of the rule under test: 20 + 2 is type 2 lying horizontally. If
    // rule and list were shifted together, the loop above would not notice.
    EXPECT_EQ(WizParseDrawing(l.Drawing(22)).Get("act"), "module");
    EXPECT_EQ(WizParseDrawing(l.Drawing(22)).Number("angle", 1), 0);
    // Homing pages 7 and 8: the same actuator, moving part and bearing.
    const TWizPictureList h2(DataDir() + "/MotorWizard", "Home2ImgList", 1, 1);
    const TWizPictureList h3(DataDir() + "/MotorWizard", "Home3ImgList", 1, 1);
    for (const auto& [type, act] : types)
        for (const bool m0 : {true, false})
            for (const bool bearing : {true, false}) {
                // The bearing counts for type 1 alone; for the others both rounds arrive at the
                // same index. One index serves both homing lists, so their pictures must be in the
                // same order.
                const int i = WizHomePicture(type, m0, bearing);
                SCOPED_TRACE(i);
                const TWizDrawing a = WizParseDrawing(h2.Drawing(i)), b = WizParseDrawing(h3.Drawing(i));
                EXPECT_EQ(a.Get("act"), act);
                EXPECT_EQ(b.Get("act"), act);
                if (type != 2) {
                    EXPECT_EQ(a.Get("moving"), m0 ? "slider" : "stator");
                }
                if (type == 1) {
                    EXPECT_EQ(a.Get("bearing"), bearing ? "yes" : "no");
                }
            }
}

} // namespace
} // namespace vo::test
