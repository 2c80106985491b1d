// The parameter class registry, its list settings, the parameter client and
// the set-up of the parameter model from the program's archived settings.
#include "parameters/ParMan.h"

#include "parameters/ParInit.h"
#include "parameters/UniMan.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arc.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "tests/parameters/ParTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

using test::ExpectError;

// The cast gives null when Text does not decode to a dictionary, and the callers dereference the
// result, so pass only a "[D ... ]" text. The returned reference is taken before o lets go of its
// own.
TRef<TSLDictionary> Dict(const MyAnsiString& Text) {
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o.Get()));
}

TEST(ParameterRegistry, NamesIgnoreCaseAndAreUnique) {
    TParameterManager m;
    m.RegisterParameterClass(ParameterClass<TDirectoryParameter>(), "Directory");
    m.RegisterParameterClass(ParameterClass<test::TTestIntParameter>(), "String");
    // A different class is offered here, so it is the name alone that clashes: "string" meets
    // "String". The message quotes the name as it was passed, not as it was first registered.
    ExpectError([&] { m.RegisterParameterClass(ParameterClass<TClassDirParameter>(), "string"); },
                "TParameterManager.RegisterParameterClass: parameter class with name string already registered");
    EXPECT_TRUE(m.ParameterClassExists("DIRECTORY"));
    EXPECT_FALSE(m.ParameterClassExists("ClassDir"));
    EXPECT_EQ(m.GetParameterClass("directory"), ParameterClass<TDirectoryParameter>());
    ExpectError([&] { m.GetParameterClass("UInt16"); },
                "TParameterManager.GetParameterClass: parameter class with name UInt16 doesn't exist");
    EXPECT_EQ(m.GetName(ParameterClass<test::TTestIntParameter>()), "String");
    // An unregistered class answers with an empty name, where an unknown name throws. ClassDir's
    // registration was refused above, so this also shows that the refusal left nothing behind.
    EXPECT_EQ(m.GetName(ParameterClass<TClassDirParameter>()), "");
    // a class under two names answers with the one that sorts first
    m.RegisterParameterClass(ParameterClass<TDirectoryParameter>(), "Alias");
    EXPECT_EQ(m.GetName(ParameterClass<TDirectoryParameter>()), "Alias");
}

TEST(ParameterRegistry, ListSettings) {
    const struct {
        const char* Widths;
        int Changed; // widths 0 .. Changed-1 are 100 + index
    } cases[] = {{"", 0}, {"[D /Width 100 ] [D /Width 101 ] [D /Width 102 ]", 3}};
    for (const auto& c : cases) {
        TParameterManager m;
        m.Initialize(*Dict(MyAnsiString("[D /DisplayInfo [D /ShowDetails #1 /WidthsArray [A ") + c.Widths + " ] ] ]"));
        EXPECT_TRUE(m.ShowDetails());
        // With three elements, columns 0 to 2 hold 100, 101 and 102, and the rest keep the default
        // of 50. With an empty array every column stays at 50.
        for (int i = 0; i < ParColumnCount; ++i) EXPECT_EQ(m.GetColWidth(i), i < c.Changed ? 100 + i : 50) << i;
    }
    // twelve elements set all eleven widths; the twelfth is ignored
    MyAnsiString twelve;
    // The widths run from 200 to 211. Column 10 is the last one and gets 210, so 211 finds no
    // column.
    for (int i = 0; i < 12; ++i) twelve += "[D /Width " + std::to_string(200 + i) + " ] ";
    TParameterManager m;
    m.Initialize(*Dict("[D /DisplayInfo [D /ShowDetails #0 /WidthsArray [A " + twelve + "] ] ]"));
    EXPECT_FALSE(m.ShowDetails());
    EXPECT_EQ(m.GetColWidth(10), 210);
    ExpectError([&] { m.GetColWidth(11); }, "TParameterManager.GetColWidth: index out of bounds");

    // without "DisplayInfo" nothing changes; a missing key stops the reading
    TParameterManager partial;
    partial.Initialize(*Dict("[D /Other 1 ]"));
    EXPECT_FALSE(partial.ShowDetails());
    // The second element has no /Width, so the reading throws there. What was read before it is
    // not rolled back: ShowDetails is already true and column 0 is 7, while column 1 keeps 50.
    EXPECT_THROW(partial.Initialize(*Dict("[D /DisplayInfo [D /ShowDetails #1 /WidthsArray [A [D /Width 7 ] [D ] ] ] ]")),
                 Exception);
    EXPECT_TRUE(partial.ShowDetails());
    EXPECT_EQ(partial.GetColWidth(0), 7);
    EXPECT_EQ(partial.GetColWidth(1), 50);

    TParameterClient client;
    EXPECT_EQ(client.GetColWidth(3), 50);
    // The client gets its own copy of the settings. Setting its column 0 to 9 afterwards leaves
    // the manager's at 7.
    client.CopySettings(partial);
    EXPECT_TRUE(client.ShowDetails());
    EXPECT_EQ(client.GetColWidth(0), 7);
    client.SetColWidth(0, 9);
    EXPECT_EQ(client.GetColWidth(0), 9);
    EXPECT_EQ(partial.GetColWidth(0), 7);
    ExpectError([&] { client.SetColWidth(-1, 1); }, "TParameterClient.SetColWidth: index out of bounds");
}

// The program's set-up: the archived settings and units, the classes and the
// unit service.
class ParameterInit : public test::MainSchedulerFixture {
protected:
    void TearDown() override {
        // The pool is drained before the base fixture's own tear-down, so that objects still
        // waiting in it are released while the base's set-up is in place.
        PurgeAutoReleasePool();
        MainSchedulerFixture::TearDown();
    }
};

TEST_F(ParameterInit, FromTheProgramArchive) {
    test::TScriptedPromptScope prompt;
    TStorageManager storage(RealPathToStored(VO_PROGRAM_DIR) + "\\");
    storage.AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
    storage.AnnounceStoragePlugin(std::make_unique<TArchiveStoragePlugin>(), true);
    TRef<TSLStorageObject> o = storage.GetObject("archive://Archives\\Config\\VelCmdr.ini", saRead);
    // The object is read first; GetData then hands out the settings that InitParameters takes as a
    // dictionary.
    o->Read();
    TRef<TSLObject> settings = o->GetData();

    // An empty /Profiles is enough, since no device is created in this test.
    TRef<TSLObject> devices = SLDecodeString("[D /Profiles [D ] ]");
    TDeviceManager deviceManager(dynamic_cast<TSLDictionary*>(devices.Get()));
    TParameterManager parameters;
    TUnitManager units;
    InitParameters(deviceManager, dynamic_cast<TSLDictionary*>(settings.Get()), parameters, units);

    EXPECT_TRUE(prompt.Texts().empty());
    EXPECT_TRUE(deviceManager.ServiceClassExists("UnitService"));
    EXPECT_TRUE(deviceManager.ServiceClassExists("ParameterService"));
    for (const char* type : {"UInt8", "SInt8", "UInt16", "SInt16", "UInt32", "SInt32"})
        EXPECT_TRUE(parameters.ParameterClassExists(type)) << type;
    // ASSERT stops the test here when the unit is missing, because the next line dereferences the
    // same pointer.
    ASSERT_NE(units.GetBaseUnitWithName("Time"), nullptr);
    EXPECT_NE(units.GetBaseUnitWithName("Time")->GetUnitWithName("ns"), nullptr);
    EXPECT_TRUE(parameters.ParameterClassExists("Directory"));
    EXPECT_TRUE(parameters.ParameterClassExists("ClassDir"));
    EXPECT_FALSE(parameters.ShowDetails());
    // Neither 160 nor 100 is the default of 50, so these widths show that the archived settings
    // were read. ShowDetails being false proves less, as that is also its default.
    EXPECT_EQ(parameters.GetColWidth(0), 160);
    EXPECT_EQ(parameters.GetColWidth(1), 100);
    for (int i = 0; i < ParColumnCount; ++i) EXPECT_GT(parameters.GetColWidth(i), 0);
}

// Broken settings leave the defaults (and say so in the log); the classes are
// registered all the same.
TEST_F(ParameterInit, BrokenSettingsKeepTheDefaults) {
    test::TScriptedPromptScope prompt;
    test::CapturedTrace trace;
    TStorageManager storage(RealPathToStored(VO_PROGRAM_DIR) + "\\");
    TRef<TSLObject> devices = SLDecodeString("[D /Profiles [D ] ]");
    TDeviceManager deviceManager(dynamic_cast<TSLDictionary*>(devices.Get()));
    TParameterManager parameters;
    TUnitManager units;
    // ShowDetails is a string where the reader takes #0 or #1, and /WidthsArray is absent.
    // InitParameters expects the display settings below /Parameter, while
    // TParameterManager.Initialize is handed the inner dictionary directly.
    TRef<TSLDictionary> settings = Dict("[D /Parameter [D /DisplayInfo [D /ShowDetails 'yes' ] ] ]");
    InitParameters(deviceManager, settings.Get(), parameters, units);
    // Exactly one text: the settings error goes to the trace alone and does not leave
    // InitParameters as an exception.
    EXPECT_EQ(prompt.Texts().size(), 1u); // no archive plug-in: the units are missing
    EXPECT_EQ(units.GetNumberOfBaseUnits(), 0);
    EXPECT_FALSE(parameters.ShowDetails());
    EXPECT_TRUE(parameters.ParameterClassExists("Directory"));
    EXPECT_TRUE(trace.Contains("InitParameters: settings \"Parameter\""));
}

} // namespace
} // namespace vo
