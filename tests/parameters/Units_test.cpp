// Units: the base-unit catalogue (the archived Units.stx and test files),
// unit-system names, device units and their conversions in the four systems,
// and the device's unit service.
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"

#include "kernel/CsServices.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arc.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20Sto.h"
#include "tests/parameters/ParTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vo {
namespace {

using test::ExpectError;

// ------------------------------------------------------------------ unit systems

TEST(UnitSystems, NamesAreExactAndCaseSensitive) {
    // The one table is run both ways, so a name has to parse to its system and that system has to
    // print exactly the same text again.
    const struct {
        const char* Text;
        TUnitSystem US;
    } cases[] = {{"SI", usSI}, {"Metric", usMetric}, {"English", usEnglish}, {"Imperial", usImperial}};
    for (const auto& c : cases) {
        EXPECT_EQ(StrToUnitSystem(c.Text), c.US) << c.Text;
        EXPECT_STREQ(UnitSystemToStr(c.US), c.Text);
    }
    // The text differs from the accepted "Metric" only in the case of its first letter; the
    // message quotes it as given, so an empty name still shows as ''.
    ExpectError([] { StrToUnitSystem("metric"); }, "StrToUnitSystem: unit system with ID 'metric' not found");
    ExpectError([] { StrToUnitSystem(""); }, "StrToUnitSystem: unit system with ID '' not found");
    EXPECT_STREQ(DataTypeName(dtVelFloat32), "VELFLOAT");
    EXPECT_STREQ(DataTypeName(dtFloat32), "FLOATIEEE754");
}

// ------------------------------------------------------------------ catalogue

// Stored objects come back autoreleased: the pool is purged after each test.
class UnitCatalogue : public ::testing::Test {
protected:
    void TearDown() override { PurgeAutoReleasePool(); }
};

TEST_F(UnitCatalogue, ArchivedUnitsLoad) {
    test::TScriptedPromptScope prompt;
    TUnitManager units;
    {
        // The manager lives only inside this block, so all checks below run on a catalogue that
        // must stand without it. Initialize is handed nothing but the address, so both plugins
        // have to be announced before the call.
        TStorageManager m(RealPathToStored(VO_PROGRAM_DIR) + "\\");
        m.AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        m.AnnounceStoragePlugin(std::make_unique<TArchiveStoragePlugin>(), true);
        units.Initialize("archive://Archives\\UnitService\\Units.stx");
    }
    // The streamed part is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(prompt.Texts().empty()) << prompt.Texts().front();
    EXPECT_EQ(units.GetUnitSystem(), usSI);
    for (const char* name : {"Length", "Time", "Velocity", "Acceleration", "Force", "Current", "Voltage", "Temperature"})
        EXPECT_NE(units.GetBaseUnitWithName(name), nullptr) << name;

    TBaseUnit* time = units.GetBaseUnitWithName("time");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Name(), "Time");
    TDisplayUnit* ns = time->GetUnitWithName("NS");
    ASSERT_NE(ns, nullptr);
    // The base value is in seconds: 0.000002 s divided by a scale of 1e-9 gives 2000 ns. The
    // lookup above also finds the unit although the case of its name differs.
    EXPECT_NEAR(ns->BaseToSelf(0.000002), 2000.0, 1e-9);
    // every display unit belongs to one of the four systems and converts back
    for (int i = 0; i < units.GetNumberOfBaseUnits(); ++i) {
        const TBaseUnit& b = units.GetBaseUnitAtIndex(i);
        // A base unit without display units would slip through the inner loop with nothing
        // checked, so it ends the test here.
        ASSERT_GT(b.GetCount(), 0) << b.Name();
        for (int k = 0; k < b.GetCount(); ++k) {
            const TDisplayUnit& d = b.GetUnitAtIndex(k);
            // The unit keeps its system as text, and StrToUnitSystem throws on any spelling but
            // the four exact names.
            EXPECT_NO_THROW(StrToUnitSystem(d.UnitSystem())) << b.Name() << " " << d.Name();
            // 12.5 is taken through scale and offset and back; the tolerance allows for the
            // rounding of the two floating-point steps.
            EXPECT_NEAR(d.SelfToBase(d.BaseToSelf(12.5)), 12.5, 1e-9) << b.Name() << " " << d.Name();
        }
    }
    // the temperature is an offset unit: 0 degrees Celsius are 273.15 K
    TDisplayUnit* kelvin = units.GetBaseUnitWithName("Temperature")->GetUnitWithName("K");
    ASSERT_NE(kelvin, nullptr);
    EXPECT_NEAR(kelvin->BaseToSelf(0.0), 273.15, 1e-9);
}

// Time is the second entry of the archived file, as the oscilloscope and the
// curves expect; the order is the file's, whatever the catalogue sorts.
TEST_F(UnitCatalogue, TimeIsTheSecondEntryOfTheFile) {
    TStorageManager m(RealPathToStored(VO_PROGRAM_DIR) + "\\");
    m.AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
    m.AnnounceStoragePlugin(std::make_unique<TArchiveStoragePlugin>(), true);
    // The file is read directly through the storage manager, without a TUnitManager, so the
    // entries are seen in their stored order. Read must come before GetData.
    TRef<TSLStorageObject> o = m.GetObject("archive://Archives\\UnitService\\Units.stx", saRead);
    o->Read();
    auto* d = dynamic_cast<TSLDictionary*>(o->GetData());
    ASSERT_NE(d, nullptr);
    auto* arr = dynamic_cast<TSLArray*>(d->GetObjWithName("BaseUnitsArr"));
    ASSERT_NE(arr, nullptr);
    // Indexes start at 0, so index 1 is the second entry.
    EXPECT_EQ(dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(1))->GetStrWithName("Name"), "Time");
}

TRef<TSLDictionary> Dict(const char* Text) {
    // The returned reference is made while o still holds the decoded object. A text that decodes
    // to something other than a dictionary gives a null reference, and callers dereference the
    // result directly, so pass only "[D ... ]" texts.
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o.Get()));
}

TEST_F(UnitCatalogue, FirstOfANameWinsAndNamesIgnoreCase) {
    test::TScriptedPromptScope prompt;
    TUnitManager units;
    // Three entries leave two base units: the second 'Length' is dropped as a whole, so both the
    // caption 'first' and the unit 'mm' come from the first one. Offsets may be written as 0 or
    // 0.0.
    units.LoadFromDictionary(*Dict(R"([D /BaseUnitsArr [A
        [D /Name 'Length' /Caption 'first' /DisplayUnits [A [D /Name 'mm' /Offset 0 /Scale 0.001 /UnitSystem 'Metric' ] ] ]
        [D /Name 'Length' /Caption 'second' /DisplayUnits [A ] ]
        [D /Name 'Angle' /Caption 'Angle' /DisplayUnits [A [D /Name 'deg' /Offset 0.0 /Scale 0.0174532925199433 /UnitSystem 'SI' ] ] ] ] ])"));
    EXPECT_EQ(units.GetNumberOfBaseUnits(), 2);
    TBaseUnit* length = units.GetBaseUnitWithName("LENGTH");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->Caption(), "first");
    EXPECT_EQ(length->GetUnitWithName("MM")->Scale(), 0.001);
    // A name that is not found gives a null pointer, not an exception, and shows no message.
    EXPECT_EQ(units.GetBaseUnitWithName("Mass"), nullptr);
    EXPECT_EQ(length->GetUnitWithName("cm"), nullptr);
    EXPECT_TRUE(prompt.Texts().empty());
}

// A display unit of scale 0 would divide by zero: it is left out with a
// message naming it; the other units of the file load.
TEST_F(UnitCatalogue, ScaleZeroIsRefusedAtLoad) {
    test::TScriptedPromptScope prompt;
    TUnitManager units;
    // The bad unit stands before 'm', so the load has to carry on within the same list as well as
    // with the next base unit. An empty DisplayUnits list, as for 'Time', is no error.
    units.LoadFromDictionary(*Dict(R"([D /BaseUnitsArr [A
        [D /Name 'Length' /Caption 'Length' /DisplayUnits [A
            [D /Name 'bad' /Offset 0 /Scale 0 /UnitSystem 'SI' ]
            [D /Name 'm' /Offset 0 /Scale 1 /UnitSystem 'SI' ] ] ]
        [D /Name 'Time' /Caption 'Time' /DisplayUnits [A ] ] ] ])"));
    // Exactly one message is expected, and the size is asserted first because the next line
    // indexes the list.
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "TBaseUnit.Create: display unit 'bad' of base unit 'Length' has scale 0 and is left out");
    TBaseUnit* length = units.GetBaseUnitWithName("Length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->GetCount(), 1);
    EXPECT_EQ(length->GetUnitWithName("bad"), nullptr);
    EXPECT_NE(units.GetBaseUnitWithName("Time"), nullptr);
}

// A broken file is reported; what was read before the error stays.
TEST_F(UnitCatalogue, ErrorsAreShownAndEarlierUnitsStay) {
    test::TScriptedPromptScope prompt;
    TStorageManager m(RealPathToStored(VO_PROGRAM_DIR) + "\\");
    m.AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
    TUnitManager units;
    // The folder does not exist. Initialize turns the failure into one shown message; an exception
    // leaving it would fail the test.
    units.Initialize("file://no-such-folder\\Units.stx");
    ASSERT_EQ(prompt.Texts().size(), 1u);

    prompt.Clear();
    // Unlike Initialize, LoadFromDictionary passes the error on to its caller. 'Time' lacks
    // DisplayUnits and is not added, while 'Length', read before it, stays in the catalogue.
    EXPECT_THROW(units.LoadFromDictionary(*Dict(R"([D /BaseUnitsArr [A
        [D /Name 'Length' /Caption 'Length' /DisplayUnits [A ] ]
        [D /Name 'Time' /Caption 'Time' ] ] ])")),
                 Exception);
    EXPECT_NE(units.GetBaseUnitWithName("Length"), nullptr);
    EXPECT_EQ(units.GetBaseUnitWithName("Time"), nullptr);
    // a file without "BaseUnitsArr" adds nothing
    units.LoadFromDictionary(*Dict("[D /Other 1 ]"));
    EXPECT_EQ(units.GetNumberOfBaseUnits(), 1);
}

// ------------------------------------------------------------------ device units

// One "Units" record.
MyAnsiString UnitRecord(int UUID, const char* Name, double SIScale, double SIOffset = 0, double MetricScale = 1,
                        double ImperialScale = 1) {
    char buf[512];
    // The values follow the column order of UnitDef: imperial, metric, SI, each as caption,
    // offset, scale. The offset therefore precedes the scale here, although the parameters take
    // SIScale first. Seventeen significant digits bring every double back unchanged. A text longer
    // than the buffer would be cut, so names must stay short.
    std::snprintf(buf, sizeof buf,
                  "[R @Unit [A %d '%s' 'in' 0.0 %.17g 'mm' 0.0 %.17g '%s-si' %.17g %.17g ] ]", UUID, Name,
                  ImperialScale, MetricScale, Name, SIOffset, SIScale);
    return buf;
}

// Defines the record type Unit with its keys and defaults, and carries a row of its own with UUID
// 0. The "@Unit" rows after it give values only, in this order of keys.
constexpr const char* UnitDef =
    "[R [D:Unit /UUID 0 /UnitName '' /ImperialCaption '' /ImperialOffset 0.0 /ImperialScale 1.0 "
    "/MetricCaption '' /MetricOffset 0.0 /MetricScale 1.0 /SICaption '' /SIOffset 0.0 /SIScale 1.0 ] "
    "[A 0 'def' '' 0.0 1.0 '' 0.0 1.0 '' 0.0 1.0 ] ]";

// A module description dictionary whose "Units" holds the records.
TRef<TSLDictionary> Module(const std::vector<MyAnsiString>& Records) {
    MyAnsiString text = "[D /Units [A ";
    // The definition goes first because the rows refer to its type. It takes index 0 of "Units",
    // so the first record passed in is found at index 1.
    text += UnitDef;
    for (const auto& r : Records) text += " " + r;
    text += " ] ]";
    return Dict(text.c_str());
}

TEST(DeviceUnits, ConversionsByUnitSystem) {
    TRef<TSLDictionary> m = Module({UnitRecord(1, "pos", 0.001, 0, 0.01, 0.0254)});
    auto* units = dynamic_cast<TSLArray*>(m->GetObjWithName("Units"));
    TDeviceUnit u(*dynamic_cast<TSLRecord*>(units->GetObjAtIndex(1)));
    EXPECT_EQ(u.UUID(), 1);
    EXPECT_EQ(u.Name(), "pos");

    // A raw integer becomes raw * scale + offset: 1000 * 0.001 = 1 in SI, and 1.0 / 0.001 gives
    // 1000 again.
    EXPECT_EQ(u.IntToValStr(usSI, 1000), "1");
    EXPECT_EQ(u.ValToInt(usSI, 1.0), 1000);
    EXPECT_EQ(u.ValStrToInt("1", usSI), 1000);
    EXPECT_EQ(u.GetUnitCaption(usSI), "pos-si");
    EXPECT_EQ(u.GetUnitCaption(usMetric), "mm");
    EXPECT_EQ(u.IntToValStr(usMetric, 3), "0.03");
    EXPECT_EQ(u.IntToValStr(usImperial, 1000), "25.4");
    // English is the identity without a caption, whatever the columns hold
    EXPECT_EQ(u.IntToValStr(usEnglish, -1234), "-1234");
    EXPECT_EQ(u.ValToInt(usEnglish, 17.0), 17);
    // The record has no columns for English, so the info must be the neutral one: no caption,
    // scale 1, offset 0.
    const TUnitInfo en = u.GetUnitInfo(usEnglish);
    EXPECT_EQ(en.Caption, "");
    EXPECT_EQ(en.Scale, 1.0);
    EXPECT_EQ(en.Offset, 0.0);
    // Only a point is accepted as decimal separator; the comma raises an error instead of being
    // read as 1.
    EXPECT_THROW(u.ValStrToInt("1,5", usSI), EConvertError);
}

TEST(DeviceUnits, RoundingAndOffsets) {
    TRef<TSLDictionary> m = Module({UnitRecord(1, "one", 1.0), UnitRecord(2, "tenth", 0.1), UnitRecord(3, "temp", 0.5, -273)});
    auto* units = dynamic_cast<TSLArray*>(m->GetObjWithName("Units"));
    TDeviceUnit one(*dynamic_cast<TSLRecord*>(units->GetObjAtIndex(1)));
    TDeviceUnit tenth(*dynamic_cast<TSLRecord*>(units->GetObjAtIndex(2)));
    TDeviceUnit temp(*dynamic_cast<TSLRecord*>(units->GetObjAtIndex(3)));

    // Values exactly halfway go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and the same
    // holds below zero. Others go to the nearest integer, as 2.51 to 3.
    const struct {
        double Val;
        std::int64_t Raw;
    } halves[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.4999, 0}, {2.51, 3}};
    for (const auto& h : halves) EXPECT_EQ(one.ValToInt(usSI, h.Val), h.Raw) << h.Val;
    // In doubles 3 * 0.1 is slightly above 0.3 and 0.3 / 0.1 slightly below 3. The text must not
    // show the error, and the way back must round, since cutting would give 2.
    EXPECT_EQ(tenth.IntToValStr(usSI, 3), "0.3");
    EXPECT_EQ(tenth.ValStrToInt("0.3", usSI), 3);
    // 545 * 0.5 - 273 = -0.5; the other way the offset comes off first: (20 + 273) / 0.5 = 586.
    EXPECT_EQ(temp.IntToValStr(usSI, 545), "-0.5");
    EXPECT_EQ(temp.ValToInt(usSI, 20.0), 586);
    // The result would not fit a 64-bit integer, so the conversion throws instead of returning an
    // overflowed value.
    EXPECT_THROW(one.ValToInt(usSI, 1e300), EConvertError);
}

// A column of scale 0 refuses conversions in its own unit system only.
TEST(DeviceUnits, ScaleZeroRefusesItsSystemOnly) {
    TRef<TSLDictionary> m = Module({UnitRecord(5, "broken", 0.001, 0, 0.0, 1.0)});
    auto* units = dynamic_cast<TSLArray*>(m->GetObjWithName("Units"));
    // Building the unit with a metric scale of 0 succeeds; the refusal comes only with a
    // conversion.
    TDeviceUnit u(*dynamic_cast<TSLRecord*>(units->GetObjAtIndex(1)));
    ExpectError([&] { u.ValToInt(usMetric, 1.0); }, "TDeviceUnit.ValToInt: unit 'broken' has scale 0 in unit system 'Metric'");
    // Turning a raw value into a metric one would only multiply by 0, yet it is refused too, so no
    // unit shows 0 for every raw value.
    ExpectError([&] { u.IntToValStr(usMetric, 1); }, "TDeviceUnit.IntToVal: unit 'broken' has scale 0 in unit system 'Metric'");
    EXPECT_EQ(u.IntToValStr(usSI, 2000), "2");
    EXPECT_EQ(u.ValToInt(usSI, 2.0), 2000);
    EXPECT_EQ(u.ValToInt(usImperial, 7.0), 7);
    // The info still reports the stored scale of 0 without throwing.
    EXPECT_EQ(u.GetUnitInfo(usMetric).Scale, 0.0);
}

TEST(DeviceUnits, IdentityUnit) {
    const TDeviceUnit& id = IdentityDeviceUnit();
    for (TUnitSystem us : {usSI, usMetric, usEnglish, usImperial}) {
        EXPECT_EQ(id.IntToValStr(us, -42), "-42");
        // 41.5 lies halfway and goes to the even 42.
        EXPECT_EQ(id.ValToInt(us, 41.5), 42);
        EXPECT_EQ(id.GetUnitCaption(us), "");
    }
}

// ------------------------------------------------------------------ unit service

class UnitServiceTest : public test::ParameterFixture {};

TEST_F(UnitServiceTest, FirstUnitOfAUUIDWinsAcrossModules) {
    TUnitService& s = Units();
    s.Init(*Module({UnitRecord(7, "first", 0.5), UnitRecord(8, "other", 2.0)}));
    s.Init(*Module({UnitRecord(7, "second", 4.0), UnitRecord(9, "third", 1.0)}));
    s.Init(*Dict("[D /NoUnits 1 ]"));
    // The modules bring six rows, two of them definitions. The second UUID 0 is dropped like the
    // second 7, which leaves 0, 7, 8 and 9; the dictionary without "Units" adds nothing.
    EXPECT_EQ(s.GetNumberOfUnits(), 4); // with the definition rows (UUID 0)
    ASSERT_NE(s.GetUnitWithUUID(7), nullptr);
    EXPECT_EQ(s.GetUnitWithUUID(7)->Name(), "first");
    // 4 * 0.5 = 2 shows that the scale is the first module's as well; the second one's would give
    // 16.
    EXPECT_EQ(s.GetUnitWithUUID(7)->IntToValStr(usSI, 4), "2");
    EXPECT_EQ(s.GetUnitWithUUID(9)->Name(), "third");
    EXPECT_EQ(s.GetUnitWithUUID(1234), nullptr);
}

TEST_F(UnitServiceTest, MissingKeyStopsTheModule) {
    TUnitService& s = Units();
    // A plain dictionary stands in for the record, so its missing keys have no defaults to fall
    // back on. The unit must not be left half read in the service.
    ExpectError([&] { s.Init(*Dict("[D /Units [A [D /UUID 3 /UnitName 'x' ] ] ]")); },
                "TSLDictionary error: no object named ImperialCaption");
    EXPECT_EQ(s.GetUnitWithUUID(3), nullptr);
}

TEST_F(UnitServiceTest, StartAndStopShowTheUnitsNode) {
    TUnitService& s = Units();
    ASSERT_NE(s.Model(), nullptr);
    EXPECT_EQ(s.Model()->Caption(), "Units");
    EXPECT_FALSE(s.Model()->GetVisible());
    // Starts as true so that the false below proves StartUp has set it.
    bool wait = true;
    s.StartUp(wait);
    EXPECT_FALSE(wait);
    EXPECT_EQ(s.ServiceStatus(), dsStarted);
    EXPECT_EQ(s.Model()->Parent(), &Device().Model());
    s.ShutDown(wait);
    EXPECT_EQ(s.ServiceStatus(), dsStopped);
    // ShutDown takes the node out of the device's tree, but the node itself remains with the
    // service.
    EXPECT_EQ(s.Model()->Parent(), nullptr);
    EXPECT_EQ(s.Provider().Name(), "UnitService");
}

} // namespace
} // namespace vo
