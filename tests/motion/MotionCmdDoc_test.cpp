// The HTML motion-command reference of the sample catalogue against its
// golden file, with the device units of the sample drive (UUID 5 in mm).
#include "motion/ControlPanelSrv.h"

#include "devices/DevMan.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/DataDir.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"

#include "tests/support/HtmlCheck.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Checks the HTML made from a motion command catalogue, once written to a file and once as a plain
// string. The fixture builds a device manager from the registry text, makes one device with a unit
// service, loads the two drive units into it and switches the global unit system to metric. Each
// test then hands a catalogue, filled from the data folder or left empty, together with that unit
// service to the generator. What comes out is compared with stored text or searched for fixed
// pieces.
constexpr const char* Registry = R"(
[D /Devices [D /Profiles [D
    /Online [D /DeviceType 'Online' /DevVars [D /UserName 'SERVICE' ]
               /Services [A [D /Name 'UnitService' /Profile 'Services\Units' ] ] ] ] ]
   /Services [D /Units [D /Name 'UnitService' ] ] ]
)";

// The position and velocity units of the sample drive's descriptions.
constexpr const char* DriveUnits = R"(
[D /Units [A
    [D /UUID 5 /UnitName 'Curve Position' /SICaption 'm' /SIScale 0.0000001 /SIOffset 0
       /MetricCaption 'mm' /MetricScale 0.0001 /MetricOffset 0
       /ImperialCaption 'in' /ImperialScale 0.00000393701 /ImperialOffset 0 ]
    [D /UUID 6 /UnitName 'Curve Velocity' /SICaption 'm/s' /SIScale 0.000001 /SIOffset 0
       /MetricCaption 'mm/s' /MetricScale 0.001 /MetricOffset 0
       /ImperialCaption 'in/s' /ImperialScale 0.0000393701 /ImperialOffset 0 ] ] ]
)";


class MotionCmdDocTest : public MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        FRegistry = SLDecodeString(Registry);
        auto* root = dynamic_cast<TSLDictionary*>(FRegistry.Get());
        ASSERT_NE(root, nullptr);
        // The lambda keeps the raw root pointer, which stays valid only while FRegistry holds the
        // decoded tree.
        FManager = std::make_unique<TDeviceManager>(
            DictionaryAtPath(root, "Devices"), [root](const MyAnsiString& Path) { return DictionaryAtPath(root, Path); });
        // The class is registered under the name that the registry text gives the service, and
        // before CreateServices makes it.
        FManager->RegisterServiceClass("UnitService", DeviceServiceClass<TUnitService>());
        FDevice = &FManager->CreateDevice("Drive", "Online");
        FDevice->CreateServices();
        FUnits = SLDecodeString(DriveUnits);
        Units().Init(*dynamic_cast<TSLDictionary*>(FUnits.Get()));
        // The unit system is global to the process, so the old one is kept here and put back in
        // TearDown for the tests that follow.
        FOldSystem = UnitManager().GetUnitSystem();
        UnitManager().SetUnitSystem(usMetric);
        Out = FFolder / "mcdoc.html";
    }
    void TearDown() override {
        UnitManager().SetUnitSystem(FOldSystem);
        FManager.reset();
        MainSchedulerFixture::TearDown();
    }
    TUnitService& Units() { return *FDevice->FindService<TUnitService>("UnitService"); }

    TRef<TSLObject> FRegistry;
    TRef<TSLObject> FUnits;
    std::unique_ptr<TDeviceManager> FManager;
    TDevice* FDevice = nullptr;
    TUnitSystem FOldSystem = usSI;
    test::TTempFolder FFolder{"mcdoc"};
    fs::path Out;
};

TEST_F(MotionCmdDocTest, SampleCatalogueMatchesTheGoldenFile) {
    TScriptedPromptScope prompt;
    TMotionCmdCatalogue cat;
    ASSERT_TRUE(cat.InitCmdList(RealPathToStored(fs::path(DataDir()) / "MCData") + "\\", {},
                                [](std::int32_t) { return std::nullopt; }));
    CreateHtmlMotionCmdListDoc(cat, RealPathToStored(Out), &Units(), "English");
    const std::string text = test::ReadText(Out);
    // The whole text is compared, so a wanted change of the output needs a new golden file too.
    EXPECT_EQ(text, test::ReadText(fs::path(DataDir()) / "test-config" / "MotionCmdReference" / "MotionCmdList.html"));
    // The custom command is not listed.
    EXPECT_EQ(text.find("Custom"), std::string::npos);
    // Comparing with an empty list instead of asking for its size makes a failure print the
    // problems themselves.
    EXPECT_EQ(test::HtmlProblems(text), std::vector<std::string>{});
    // Both formats of the catalogue.
    TMotionCmdCatalogue v8;
    ASSERT_TRUE(v8.InitCmdList(RealPathToStored(fs::path(DataDir()) / "MCData") + "\\", {"MotionCmdListV8.csv"},
                               [](std::int32_t) { return std::nullopt; }));
    EXPECT_EQ(test::HtmlProblems(MotionCmdListHtml(v8, &Units(), "English")), std::vector<std::string>{});
    // The message is built only when the check fails, and then a first text exists, so the index 0
    // is valid.
    EXPECT_TRUE(prompt.Texts().empty()) << prompt.Texts()[0];
}

TEST_F(MotionCmdDocTest, EmptyCatalogueWritesStartAndEndOnly) {
    TMotionCmdCatalogue cat;
    const MyAnsiString text = MotionCmdListHtml(cat, &Units(), "English");
    // Six characters of the tag and two of the line end make the 8 compared here.
    EXPECT_EQ(text.substr(0, 8), "<html>\r\n");
    EXPECT_NE(text.find("<p><h2>Motion Commands:</h2></p>\r\n\r\n</body>\r\n</html>\r\n"), MyAnsiString::npos);
    EXPECT_EQ(text.find("<table"), MyAnsiString::npos);
}

TEST_F(MotionCmdDocTest, UnwritableFileRaises) {
    TMotionCmdCatalogue cat;
    // The folder is not created beforehand, so the file cannot be opened; an exception of whatever
    // type satisfies the test.
    EXPECT_ANY_THROW(CreateHtmlMotionCmdListDoc(cat, RealPathToStored(Out.parent_path() / "no-such-dir-vo" / "x.html"),
                                                &Units(), "English"));
}

} // namespace
} // namespace vo::test
