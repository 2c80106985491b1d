// The view settings: reading the template or the user's file, the defaults
// of missing keys and sections, and writing back section by section.
#include "shell/ShellSettings.h"

#include "parameters/DatTypes.h"
#include "parameters/UniMan.h"
#include "platform/FileNames.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/ViewSettingKeys.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "tests/storagelib/SLTestUtil.h"
#include "tests/support/DataDir.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/storagelib/SLTestUtil.h"
#include "tests/support/TempFolder.h"

#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vo {
namespace {


class ShellSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::path(::testing::TempDir()) / ("shellsettings-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        fs::create_directories(Root / "prog");
        fs::copy_file(fs::path(test::DataDir()) / "ViewConfig.ini", Root / "prog" / "ViewConfig.ini");
        Storage = std::make_unique<TStorageManager>(RealPathToStored(Root / "prog") + "\\");
        Storage->AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        S.WorkDir = RealPathToStored(Root / "prog") + "\\";
        S.ProductInfo = MakeRef<TSLDictionary>();
        S.ProductInfo->SetObjWithName("ProgramName", MakeRef<TSLString>("Velkor-Ovra").Get());
        S.ProductInfo->SetObjWithName("ProgramVersionCaption", MakeRef<TSLString>("4.2").Get());
        UnitManager().SetUnitSystem(usSI);
    }
    void TearDown() override {
        Storage.reset();
        PurgeAutoReleasePool();
        std::error_code ec;
        fs::permissions(UserFile(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Root, ec);
    }

    // One run's start: folders, the five sections, their values.
    void Start() {
        CreateDataFolders(S, Root / "data", Root / "config");
        ReadViewConfig(S);
        TakeViewConfig(S);
    }
    fs::path UserFile() const { return Root / "config" / "Velkor" / "Velkor-Ovra - 4.2" / "ViewConfig.ini"; }
    TSLDictionary* Section(const char* Name) {
        TRef<TSLObject> o = SLDecodeString(test::ReadText(UserFile()));
        Keep = o;
        auto* d = dynamic_cast<TSLDictionary*>(o.Get());
        return d ? dynamic_cast<TSLDictionary*>(d->FindObjWithName(Name)) : nullptr;
    }

    // A start, then a close that writes the ViewConfig and the LoginConfig
    // section (port COM7) under Faults.
    std::vector<TSettingsWriteFailure> CloseWithTwoChangedSections(const TReplaceFileFaults& Faults) {
        Start();
        S.UPIDDispMode = "DEC";
        TCloseValues v;
        TLoginConfigValues login;
        login.PortName = "COM7";
        v.Login = login;
        ReplaceFileFaults() = Faults;
        std::vector<TSettingsWriteFailure> failed = WriteSettingsAtClose(S, v);
        ReplaceFileFaults() = {};
        return failed;
    }

    fs::path Root;
    std::unique_ptr<TStorageManager> Storage;
    TShellSettings S;
    TRef<TSLObject> Keep;
};

TEST_F(ShellSettingsTest, FirstStartCreatesTheFoldersAndWritesNothing) {
    Start();
    const fs::path data = Root / "data" / "Velkor" / "Velkor-Ovra - 4.2";
    for (const char* sub : {"Configurations/VKC", "Configurations/VKW", "DOC/RefDoc"})
        EXPECT_TRUE(fs::is_directory(data / sub)) << sub;
    EXPECT_EQ(S.OpenSaveConfigDir, RealPathToStored(data) + "\\Configurations\\VKC\\");
    EXPECT_EQ(S.InfoSysLang, "English");
    EXPECT_EQ(S.LicenseValue, 1);
    EXPECT_EQ(UnitManager().GetUnitSystem(), usMetric); // no "UnitSystem" stored
    TCloseValues v;
    v.Login = TLoginConfigValues{};
    EXPECT_TRUE(WriteSettingsAtClose(S, v).empty());
    EXPECT_FALSE(fs::exists(UserFile()));
}

TEST_F(ShellSettingsTest, DisplayModeAndOscilloscopeChangesBothSurvive) {
    Start();
    S.UPIDDispMode = "DEC";
    TCloseValues v;
    TRef<TSLObject> osci = SLDecodeString("[D /TimeBase 5 ]");
    v.OsciDefaults = dynamic_cast<TSLDictionary*>(osci.Get());
    ASSERT_TRUE(WriteSettingsAtClose(S, v).empty());

    TShellSettings next;
    next.WorkDir = S.WorkDir;
    next.ProductInfo = S.ProductInfo;
    S = next;
    Start();
    EXPECT_EQ(S.UPIDDispMode, "DEC");
    auto* defaults = dynamic_cast<TSLDictionary*>(S.OscilloscopeSettings->FindObjWithName("DefaultSettings"));
    ASSERT_NE(defaults, nullptr);
    EXPECT_NE(defaults->FindObjWithName("TimeBase"), nullptr);
    // The sections nobody changed are there as the template had them.
    ASSERT_NE(Section("LoginConfig"), nullptr);
    EXPECT_EQ(dynamic_cast<TSLString*>(Section("LoginConfig")->FindObjWithName("PortName"))->GetStringValue(), "COM1");
}

// A folder whose name holds letters code page 1252 lacks is kept: the file
// holds code page 1252 and the notation's form of the letters ("@", 0x81
// and their bytes, never the bare inner bytes), and the next start opens
// the dialogs in that folder again.
TEST_F(ShellSettingsTest, AFolderWithLettersOutsideTheCodePageIsKeptAcrossRuns) {
    const fs::path folder = Root / "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82"; // проект
    fs::create_directories(folder);
    Start();
    S.OpenSaveConfigDir = RealPathToStored(folder) + "\\";
    ASSERT_TRUE(WriteSettingsAtClose(S, {}).empty());
    const std::string text = test::ReadText(UserFile());
    std::string stored = folder.string();
    std::replace(stored.begin(), stored.end(), '/', '\\');
    EXPECT_NE(text.find("/ConfigurationDir '" + test::KeptLiteral(stored) + "\\'"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x81\xD0"), text.find("@\x81\xD0") + 1) << "no letter without its @";
    TShellSettings next;
    next.WorkDir = S.WorkDir;
    next.ProductInfo = S.ProductInfo;
    S = next;
    Start();
    EXPECT_EQ(S.OpenSaveConfigDir, RealPathToStored(folder) + "\\");
    EXPECT_EQ(StoredPathToRealPath(S.OpenSaveConfigDir), folder);
    EXPECT_TRUE(S.SettingsNotes.empty()) << S.SettingsNotes.front();
}

TEST_F(ShellSettingsTest, AReadOnlyFileIsOverwritten) {
    Start();
    S.RawDataDispMode = "DEC";
    ASSERT_TRUE(WriteSettingsAtClose(S, {}).empty());
    fs::permissions(UserFile(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    S.RawDataDispMode = "HEX";
    S.ExitProgramWarning = 0;
    ASSERT_TRUE(WriteSettingsAtClose(S, {}).empty());
    TSLDictionary* v = Section("ViewConfig");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(dynamic_cast<TSLNumber*>(v->FindObjWithName("ExitWarning"))->GetLongintValue(), 0);
}

TEST_F(ShellSettingsTest, AFailingSectionIsNamedAndLaterOnesAreWritten) {
    // The ViewConfig section's file cannot be created.
    const std::vector<TSettingsWriteFailure> failed = CloseWithTwoChangedSections({.FailOpens = 1});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Section, "ViewConfig");
    EXPECT_FALSE(failed[0].Reason.empty());
    ASSERT_NE(Section("LoginConfig"), nullptr);
    EXPECT_EQ(dynamic_cast<TSLString*>(Section("LoginConfig")->FindObjWithName("PortName"))->GetStringValue(), "COM7");
}

// A full disk at the close: the message names the file as the user knows
// it, the reason, and what was not saved.
TEST_F(ShellSettingsTest, AFullDiskIsToldWithTheFileAndTheReason) {
    const std::vector<TSettingsWriteFailure> failed = CloseWithTwoChangedSections({.WriteLimit = 0});
    ASSERT_EQ(failed.size(), 2u);
    const std::string text = SettingsNotSavedText(S, failed);
    EXPECT_EQ(text.rfind("The view settings could not be saved to '" + UserFile().string() + "': ", 0), 0u) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_NE(text.find("Not saved: ViewConfig, LoginConfig"), std::string::npos) << text;
    EXPECT_EQ(text.find('\\'), std::string::npos) << "the stored notation: " << text;
    // Reasons of their own are told each.
    EXPECT_EQ(SettingsNotSavedText(S, {{"ViewConfig", "one"}, {"LoginConfig", "two"}}),
              "The view settings could not be saved to '" + UserFile().string() +
                  "':\r\nViewConfig: one\r\nLoginConfig: two");
}

// A key whose name or value is mangled falls back to its default, and the
// log says which key and what is used instead.
TEST_F(ShellSettingsTest, AMangledKeyIsToldWhenItsDefaultIsUsed) {
    {
        std::ofstream out(Root / "prog" / "ViewConfig.ini", std::ios::trunc);
        out << "[D /ViewConfig [D /InfoSysLanguage 'English' /UPIDDispMod 'DEC' /RawDataDispMode 'Hexa' "
               "/ExitWarning 'yes' /CheckForUpdates 1 ] ]\n";
    }
    vo::test::CapturedTrace trace;
    Start();
    EXPECT_EQ(S.UPIDDispMode, "HEX");
    EXPECT_EQ(S.RawDataDispMode, "HEX");
    EXPECT_EQ(S.ExitProgramWarning, 1);
    EXPECT_EQ(S.AutoCheckForUpdates, 1);
    EXPECT_TRUE(trace.Contains("holds the unknown key 'UPIDDispMod'"));
    EXPECT_TRUE(trace.Contains("'RawDataDispMode' holds 'Hexa', which is none of 'HEX', 'DEC'; 'HEX' is used"));
    EXPECT_TRUE(trace.Contains("'ExitWarning' holds 'yes', which is no number; 1 is used"));
    EXPECT_FALSE(trace.Contains("CheckForUpdates"));
    EXPECT_FALSE(trace.Contains("InfoSysLanguage"));
    // The same lines are kept for the user (stderr without a window, the
    // window's message line with one), not only for the debug log.
    auto noted = [&](const std::string& Part) {
        return std::any_of(S.SettingsNotes.begin(), S.SettingsNotes.end(),
                           [&](const MyAnsiString& N) { return N.find(Part) != MyAnsiString::npos; });
    };
    EXPECT_TRUE(noted("section 'ViewConfig' holds the unknown key 'UPIDDispMod'"));
    EXPECT_TRUE(noted("'RawDataDispMode' holds 'Hexa'"));
    EXPECT_TRUE(noted("'ExitWarning' holds 'yes'"));
    EXPECT_EQ(S.SettingsNotes.size(), 3u);
}

// A new user's settings (the template) hold the CAN driver's own defaults:
// "500 kbaud" and the master MAC-ID 255.
TEST_F(ShellSettingsTest, ANewUsersCanSettingsAreTheDriversDefaults) {
    Start();
    auto* can = dynamic_cast<TSLDictionary*>(CANDriverConfigRegistry().GetRegData()->FindObjWithName("CANDriverConfig"));
    ASSERT_NE(can, nullptr);
    for (const TViewSettingKey& key : ViewKeys::CANDriverConfigKeys) {
        auto* n = dynamic_cast<TSLLongint*>(can->FindObjWithName(key.Name));
        ASSERT_NE(n, nullptr) << key.Name;
        EXPECT_EQ(n->GetLongintValue(), key.DefaultInt) << key.Name;
    }
    EXPECT_EQ(ViewKeys::BaudRateSelection.DefaultInt, 2);
    EXPECT_EQ(ViewKeys::OvraMasterMACID.DefaultInt, 255);
    EXPECT_TRUE(S.SettingsNotes.empty()) << S.SettingsNotes.front();
}

// The switches (1 on, 0 off) take no other number, and a folder that is not
// there is not the dialogs' folder: each is told with what is used instead.
TEST_F(ShellSettingsTest, WrongSwitchesAndMissingFoldersAreTold) {
    const fs::path gone = Root / "gone";
    {
        std::ofstream out(Root / "prog" / "ViewConfig.ini", std::ios::trunc);
        out << "[D /ViewConfig [D /InfoSysLanguage 'English' /CheckForUpdates 7 /LICOK 2 /ExitWarning -1 "
               "/ConfigurationDir '"
            << RealPathToStored(gone / "vkc") << "' /WorkspaceDir '' ] ]\n";
    }
    Start();
    EXPECT_EQ(S.AutoCheckForUpdates, 0);
    EXPECT_EQ(S.LicenseValue, 0);
    EXPECT_EQ(S.ExitProgramWarning, 1);
    EXPECT_EQ(S.OpenSaveConfigDir, S.OfflineConfigDir);
    const std::string head = "In the view settings' section 'ViewConfig' the key ";
    const std::vector<std::string> expected = {
        head + "'CheckForUpdates' holds '7', which is outside 0 to 1; 0 is used",
        head + "'LICOK' holds '2', which is outside 0 to 1; 0 is used",
        head + "'ExitWarning' holds '-1', which is outside 0 to 1; 1 is used",
        head + "'ConfigurationDir' holds '" + (gone / "vkc").string() + "', which is no folder; '" +
            DisplayPath(S.OfflineConfigDir) + "' is used",
        head + "'WorkspaceDir' holds '', which is no folder; '" + DisplayPath(S.OpenSaveWorkspaceDir) + "' is used",
    };
    EXPECT_EQ(std::vector<std::string>(S.SettingsNotes.begin(), S.SettingsNotes.end()), expected);
}

// A misspelt key of any section is told, whichever section holds it.
TEST_F(ShellSettingsTest, AnUnknownKeyOfEverySectionIsTold) {
    {
        std::ofstream out(Root / "prog" / "ViewConfig.ini", std::ios::trunc);
        out << "[D /ViewConfig [D /UPIDDispMode 'HEX' ] /LoginConfig [D /PortName 'COM1' /UserNaime 'USER' ] "
               "/InstallConfig [D /InstUserNaie 'USER' /InstPortName 'COM1' ] /CANDriverConfig [D /BaudRateSelecton 0 ] "
               "/OscilloscopeSettings [D /DefaultSettings [D ] /Defaults [D ] ] ]\n";
    }
    Start();
    std::vector<std::string> keys;
    for (const MyAnsiString& n : S.SettingsNotes)
        keys.push_back(n);
    const std::vector<std::pair<const char*, const char*>> expected = {{"LoginConfig", "UserNaime"},
                                                                       {"InstallConfig", "InstUserNaie"},
                                                                       {"CANDriverConfig", "BaudRateSelecton"},
                                                                       {"OscilloscopeSettings", "Defaults"}};
    ASSERT_EQ(keys.size(), expected.size()) << (keys.empty() ? "" : keys.front());
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i], std::string("The view settings' section '") + expected[i].first + "' holds the unknown key '" + expected[i].second + "'; it is not read (a setting whose key is misspelt keeps its "
                                                                                                                                                "default)");
}

// Outside the main form's section too, a value that is none of its key's
// allowed ones is told and gives way to the key's default in the registry
// the readers take it from; a number written as a text counts (as a
// number), a Boolean counts for the inspector's flag; a misspelt section
// and a misspelt key below a section are told.
TEST_F(ShellSettingsTest, WrongValuesOfEverySectionGiveWayToTheirDefaults) {
    {
        std::ofstream out(Root / "prog" / "ViewConfig.ini", std::ios::trunc);
        out << "[D /ViewConfig [D /UPIDDispMode 'HEX' ] "
               "/LoginConfig [D /DevMACID 999999 /PortName 5 /GroupNumber '12' /ShowObjectInspector #0 ] "
               "/LoginConfg [D ] "
               "/InstallConfig [D /InstDevMACID -1 ] "
               "/CANDriverConfig [D /InterfaceSelection 'zz' /BaudRateSelection 'fast' ] "
               "/OscilloscopeSettings [D /DefaultSettings [D /GeneralSettings [D ] /GeneralSetings [D ] "
               "/DisplaySettings 3 ] ] ]\n";
    }
    Start();
    const std::vector<std::string> expected = {
        "The view settings hold the unknown section 'LoginConfg'; it is not read (the settings of a misspelt "
        "section keep their defaults)",
        "In the view settings' section 'LoginConfig' the key 'DevMACID' holds '999999', which is outside 0 to 255; 0 "
        "is used",
        "In the view settings' section 'LoginConfig' the key 'PortName' holds '5', which is no port of the login "
        "dialog (COM1 to COM256, OQP1, OQP2, CAN, ETH); 'COM1' is used",
        "In the view settings' section 'InstallConfig' the key 'InstDevMACID' holds '-1', which is outside 0 to 255; "
        "0 is used",
        "In the view settings' section 'CANDriverConfig' the key 'InterfaceSelection' holds 'zz', which is no number; "
        "0 is used",
        "In the view settings' section 'CANDriverConfig' the key 'BaudRateSelection' holds 'fast', which is no "
        "number; 2 is used",
        "The view settings' section 'OscilloscopeSettings' holds the unknown key 'GeneralSetings' in "
        "'DefaultSettings'; it is not read (a setting whose key is misspelt keeps its default)",
        "In the view settings' section 'OscilloscopeSettings' the key 'DisplaySettings' in 'DefaultSettings' holds "
        "'3', which is no dictionary; an empty one is used",
    };
    ASSERT_EQ(S.SettingsNotes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(S.SettingsNotes[i], expected[i]);

    // What the readers find.
    auto section = [](TProgramRegistry& R, const char* Name) {
        return dynamic_cast<TSLDictionary*>(R.GetRegData()->FindObjWithName(Name));
    };
    TSLDictionary* login = section(LoginConfigRegistry(), "LoginConfig");
    ASSERT_NE(login, nullptr);
    auto* mac = dynamic_cast<TSLLongint*>(login->FindObjWithName("DevMACID"));
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->GetLongintValue(), 0);
    EXPECT_NE(dynamic_cast<TSLString*>(login->FindObjWithName("PortName")), nullptr);
    auto* group = dynamic_cast<TSLLongint*>(login->FindObjWithName("GroupNumber"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetLongintValue(), 12);
    EXPECT_NE(dynamic_cast<TSLBoolean*>(login->FindObjWithName("ShowObjectInspector")), nullptr);
    TSLDictionary* can = section(CANDriverConfigRegistry(), "CANDriverConfig");
    ASSERT_NE(can, nullptr);
    // The CAN driver's own defaults: "500 kbaud" (index 2) and master
    // MAC-ID 255, for a wrong value as for a missing one.
    const std::pair<const char*, int64_t> canDefaults[] = {
        {"InterfaceSelection", 0}, {"BaudRateSelection", 2}, {"OvraMasterMACID", 255}};
    for (const auto& [key, value] : canDefaults) {
        auto* n = dynamic_cast<TSLLongint*>(can->FindObjWithName(key));
        ASSERT_NE(n, nullptr) << key;
        EXPECT_EQ(n->GetLongintValue(), value) << key;
    }
    TSLDictionary* osci = section(OscilloscopeSettingsRegistry(), "OscilloscopeSettings");
    ASSERT_NE(osci, nullptr);
    auto* defaults = dynamic_cast<TSLDictionary*>(osci->FindObjWithName("DefaultSettings"));
    ASSERT_NE(defaults, nullptr);
    EXPECT_NE(dynamic_cast<TSLDictionary*>(defaults->FindObjWithName("DisplaySettings")), nullptr);
}

// Values the dialogs would not offer: a language the program configuration
// does not name, a port the login dialog does not know, a time unit the unit
// catalogue lacks, too few samples, a division width that is no number. Each
// is told with what the program uses instead, which the readers then find;
// the values the dialogs offer (a time unit in any letter case, a number
// written as a text) are taken without a word.
TEST_F(ShellSettingsTest, AValueNoDialogOffersIsToldWithWhatIsUsed) {
    S.ViewInfo = MakeRef<TSLDictionary>();
    TRef<TSLArray> languages = MakeRef<TSLArray>();
    for (const char* l : {"English", "Deutsch"}) languages->AddObject(MakeRef<TSLString>(l).Get());
    S.ViewInfo->SetObjWithName("InfoSystemLanguages", languages.Get());
    S.TimeUnits = {"s", "ms", "us"};
    const std::string in = "In the view settings' section ";
    struct TKey {
        const char* Section;
        const char* Around; // the file's text with "%" where the value goes
        const char* Path; // where the readers look: section, then keys
    };
    const TKey language{"ViewConfig", "/ViewConfig [D /InfoSysLanguage % ]", "ViewConfig\\InfoSysLanguage"};
    const TKey port{"LoginConfig", "/LoginConfig [D /PortName % ]", "LoginConfig\\PortName"};
    const TKey recUnit{"OscilloscopeSettings",
                       "/OscilloscopeSettings [D /DefaultSettings [D /GeneralSettings [D /RecTimeDispUnit % ] ] ]",
                       "OscilloscopeSettings\\DefaultSettings\\GeneralSettings\\RecTimeDispUnit"};
    const TKey delUnit{"OscilloscopeSettings",
                       "/OscilloscopeSettings [D /DefaultSettings [D /GeneralSettings [D /DelTimeDispUnit % ] ] ]",
                       "OscilloscopeSettings\\DefaultSettings\\GeneralSettings\\DelTimeDispUnit"};
    const TKey samples{"OscilloscopeSettings",
                       "/OscilloscopeSettings [D /DefaultSettings [D /GeneralSettings [D /NrOfSamples % ] ] ]",
                       "OscilloscopeSettings\\DefaultSettings\\GeneralSettings\\NrOfSamples"};
    const TKey instPort{"InstallConfig", "/InstallConfig [D /InstPortName % ]", "InstallConfig\\InstPortName"};
    const TKey recTime{"OscilloscopeSettings",
                       "/OscilloscopeSettings [D /DefaultSettings [D /GeneralSettings [D /RecTime % ] ] ]",
                       "OscilloscopeSettings\\DefaultSettings\\GeneralSettings\\RecTime"};
    const TKey yDivWidth{"OscilloscopeSettings",
                         "/OscilloscopeSettings [D /DefaultSettings [D /DisplaySettings [D /DisplayInfoArr [A [D /DivWidth % ] ] ] ] ]",
                         "OscilloscopeSettings\\DefaultSettings\\DisplaySettings\\DisplayInfoArr\\1\\DivWidth"};
    const TKey divWidth{"OscilloscopeSettings",
                        "/OscilloscopeSettings [D /DefaultSettings [D /DisplaySettings [D /AxisXInfo [D /DivWidth % ] ] ] ]",
                        "OscilloscopeSettings\\DefaultSettings\\DisplaySettings\\AxisXInfo\\DivWidth"};
    struct TCase {
        const TKey* Key;
        const char* Value; // the file's text at the value's place
        const char* Told; // "" when taken as it is
        const char* Used; // the value the readers find ("1r": the real 1)
    };
    const TCase cases[] = {
        {&language, "'Klingon'",
         "'ViewConfig' the key 'InfoSysLanguage' holds 'Klingon', which is none of the program's languages 'English', "
         "'Deutsch'; the language is asked for when the first window opens (until then, and without a window, the "
         "texts are English)",
         "''"},
        {&language, "3", "holds '3', which is none of the program's languages", "''"},
        {&language, "'Deutsch'", "", "'Deutsch'"},
        {&language, "''", "", "''"},
        {&port, "'COM999'",
         "'LoginConfig' the key 'PortName' holds 'COM999', which is no port of the login dialog (COM1 to COM256, "
         "OQP1, OQP2, CAN, ETH); 'COM1' is used",
         "'COM1'"},
        {&port, "'COM0'", "holds 'COM0', which is no port", "'COM1'"},
        {&port, "'COM01'", "holds 'COM01', which is no port", "'COM1'"},
        {&port, "'COM123456789012'", "holds 'COM123456789012', which is no port", "'COM1'"},
        {&port, "'com3'", "holds 'com3', which is no port", "'COM1'"},
        {&port, "'COM256'", "", "'COM256'"},
        {&port, "'ETH'", "", "'ETH'"},
        {&port, "'OQP2'", "", "'OQP2'"},
        {&recUnit, "'parsec'",
         "'OscilloscopeSettings' the key 'RecTimeDispUnit' in 'DefaultSettings\\GeneralSettings' holds 'parsec', "
         "which is none of the time units 's', 'ms', 'us'; 'ms' is used",
         "'ms'"},
        {&recUnit, "'MS'", "", "'MS'"},
        {&delUnit, "'hours'",
         "the key 'DelTimeDispUnit' in 'DefaultSettings\\GeneralSettings' holds 'hours', which is none of the time "
         "units 's', 'ms', 'us'; 's' is used",
         "'s'"},
        {&samples, "0",
         "the key 'NrOfSamples' in 'DefaultSettings\\GeneralSettings' holds '0', which is outside 2 to 65535; 100 is "
         "used",
         "100"},
        {&samples, "65536", "holds '65536', which is outside 2 to 65535", "100"},
        {&samples, "2", "", "2"},
        {&divWidth, "'wide'",
         "the key 'DivWidth' in 'DefaultSettings\\DisplaySettings\\AxisXInfo' holds 'wide', which is no number; 1 is "
         "used",
         "1r"},
        {&divWidth, "'2.5'", "", "2.5r"},
        {&divWidth, "3", "", "3"},
        // A division or a recording of no length: the plot would have no
        // divisions, the recording no samples.
        {&divWidth, "0.0",
         "the key 'DivWidth' in 'DefaultSettings\\DisplaySettings\\AxisXInfo' holds '0', which is not above 0; 1 is used",
         "1r"},
        {&divWidth, "-0.5", "holds '-0.5', which is not above 0; 1 is used", "1r"},
        {&yDivWidth, "0", "the key 'DivWidth' in 'DefaultSettings\\DisplaySettings\\DisplayInfoArr\\1' holds '0', which is not above 0", "1r"},
        {&yDivWidth, "0.001", "", "0.001r"},
        {&recTime, "-5.0",
         "the key 'RecTime' in 'DefaultSettings\\GeneralSettings' holds '-5', which is not above 0; 1 is used", "1r"},
        {&recTime, "0", "holds '0', which is not above 0", "1r"},
        {&recTime, "'soon'", "holds 'soon', which is no number; 1 is used", "1r"},
        {&recTime, "0.25", "", "0.25r"},
        // The port of the installation scripts, as the login dialog's.
        {&instPort, "'COM0'",
         "'InstallConfig' the key 'InstPortName' holds 'COM0', which is no port of the login dialog (COM1 to COM256, "
         "OQP1, OQP2, CAN, ETH); 'COM1' is used",
         "'COM1'"},
        {&instPort, "'COM9'", "", "'COM9'"},
        {&instPort, "'CAN'", "", "'CAN'"},
    };
    for (const TCase& c : cases) {
        const TKey& key = *c.Key;
        SCOPED_TRACE(std::string(key.Path) + " " + c.Value);
        std::string text = key.Around;
        text.replace(text.find('%'), 1, c.Value);
        std::ofstream(Root / "prog" / "ViewConfig.ini", std::ios::trunc) << "[D " << text << " ]\n";
        Start();
        std::vector<std::string> told;
        for (const auto& n : S.SettingsNotes)
            if (n.find(key.Section) != std::string::npos) told.push_back(n);
        if (*c.Told) {
            ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(S.SettingsNotes);
            EXPECT_NE(told[0].find(c.Told), std::string::npos) << told[0];
            EXPECT_EQ(told[0].rfind(in, 0), 0u) << told[0];
        } else {
            EXPECT_EQ(told, std::vector<std::string>{});
        }
        // What the readers find, in the registry of the value's section.
        TProgramRegistry& registry = std::string(key.Section) == "ViewConfig" ? ViewConfigRegistry()
            : std::string(key.Section) == "LoginConfig"                       ? LoginConfigRegistry()
            : std::string(key.Section) == "InstallConfig"                     ? InstallConfigRegistry()
                                                                              : OscilloscopeSettingsRegistry();
        TSLObject* o = registry.GetRegData();
        const std::string path = key.Path;
        for (std::size_t from = 0; o && from <= path.size();) {
            const std::size_t sep = std::min(path.find('\\', from), path.size());
            const std::string part = path.substr(from, sep - from);
            if (auto* a = dynamic_cast<TSLArray*>(o)) // an element, counted from 1
                o = a->GetCount() >= std::stoi(part) ? a->GetObjAtIndex(std::stoi(part) - 1) : nullptr;
            else if (auto* d = dynamic_cast<TSLDictionary*>(o))
                o = d->FindObjWithName(part);
            else
                o = nullptr;
            from = sep + 1;
        }
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(test::W(o), c.Used);
    }
}

// Inside the oscilloscope's defaults every dictionary is checked, down to
// each channel, trigger and axis; the keys a set writes are all known.
TEST_F(ShellSettingsTest, AMisspeltKeyDeepInTheOscilloscopeDefaultsIsTold) {
    {
        std::ofstream out(Root / "prog" / "ViewConfig.ini", std::ios::trunc);
        out << "[D /OscilloscopeSettings [D /DefaultSettings [D "
               "/GeneralSettings [D /RecTimeDispUnit 'ms' /RecTme 2.0 /AcqMode 'SingleShot' /ShowResult #0 "
               "/NrOfSamples 100 /Pretrigger #0 /PretValue 10 /Delay #0 /DelValue 1.0 /IncrTime 1.0 "
               "/DelTimeDispUnit 's' /TrigCond 'None' "
               "/Channels [A [D /Enabled #0 /ChannelOn #1 /DirName 'a' /VarName 'b' /VarRamAddr 0 /VarUPID -1 "
               "/VarScale 1.0 /VarOffset 0.0 /VarUnit '' /VarType 1 /BitValue 0 /VarSize 0 ] [D /VarNme 'c' ] ] "
               "/Triggers [A [D /TriggerOn #0 /DirName '' /VarName '' /VarRamAddr 0 /VarUPID -1 /VarScale 0.0 "
               "/VarOffset 0.0 /VarUnit '' /VarType 0 /BitValue 0 /TrigEvent 0 /VarSize 0 /Level 0.0 ] ] ] "
               "/DisplaySettings [D /AxisXInfo [D /Colr 0 /DivWidth 1.0 ] "
               "/DisplayInfoArr [A [D /Color 1 /DivWidth 1.0 /Offset 0.0 /DispUnit '' /Visible #1 ] [D /Ofset 1.0 ] ] ] "
               "] ] ]\n";
    }
    Start();
    const std::string unknown = "The view settings' section 'OscilloscopeSettings' holds the unknown key ";
    const std::string ignored = "; it is not read (a setting whose key is misspelt keeps its default)";
    const std::vector<std::string> expected = {
        unknown + "'RecTme' in 'DefaultSettings\\GeneralSettings'" + ignored,
        unknown + "'VarNme' in 'DefaultSettings\\GeneralSettings\\Channels\\2'" + ignored,
        unknown + "'Colr' in 'DefaultSettings\\DisplaySettings\\AxisXInfo'" + ignored,
        unknown + "'Ofset' in 'DefaultSettings\\DisplaySettings\\DisplayInfoArr\\2'" + ignored,
    };
    std::vector<std::string> notes;
    for (const auto& n : S.SettingsNotes)
        if (n.find("'OscilloscopeSettings'") != std::string::npos) notes.push_back(n);
    EXPECT_EQ(notes, expected);
}

// The program's icon is named in the program configuration, below the
// program folder or by an absolute path; one that is not there is none.
TEST_F(ShellSettingsTest, TheIconFileIsFoundBelowTheProgramFolder) {
    EXPECT_EQ(S.IconFile(), std::nullopt); // no ViewInfo
    S.ViewInfo = MakeRef<TSLDictionary>();
    EXPECT_EQ(S.IconFile(), std::nullopt); // no IconFile
    fs::create_directories(Root / "prog" / "Pictures");
    std::ofstream(Root / "prog" / "Pictures" / "app.svg") << "<svg/>";
    S.ViewInfo->SetObjWithName("IconFile", MakeRef<TSLString>("Pictures\\app.svg").Get());
    EXPECT_EQ(S.IconFile(), Root / "prog" / "Pictures" / "app.svg");
    S.ViewInfo->DelObjWithName("IconFile");
    S.ViewInfo->SetObjWithName("IconFile", MakeRef<TSLString>(RealPathToStored(Root / "prog" / "Pictures" / "app.svg")).Get());
    EXPECT_EQ(S.IconFile(), Root / "prog" / "Pictures" / "app.svg");
    S.ViewInfo->DelObjWithName("IconFile");
    S.ViewInfo->SetObjWithName("IconFile", MakeRef<TSLString>("Pictures\\none.svg").Get());
    EXPECT_EQ(S.IconFile(), std::nullopt);
}

// A broken settings file is not passed over in silence: the user is told
// which file and where, and the template's settings are used.
TEST_F(ShellSettingsTest, ABrokenSettingsFileIsNamedWithItsLine) {
    fs::create_directories(UserFile().parent_path());
    {
        std::ofstream out(UserFile(), std::ios::binary | std::ios::trunc);
        out << "[D /ViewConfig [D /UPIDDispMode 'DEC'\r\n /RawDataDispMode { ] ]\r\n";
    }
    test::TScriptedPromptScope prompt;
    Start();
    ASSERT_EQ(prompt.Texts().size(), 1u);
    const std::string text = prompt.Texts()[0];
    EXPECT_EQ(prompt.Requests()[0].Kind, TMsgDlgType::mtWarning);
    EXPECT_NE(text.find("The view settings '" + DisplayPath(S.ViewConfigFile()) + "' could not be read"), std::string::npos) << text;
    EXPECT_NE(text.find("ViewConfig.ini, 2] Syntax error"), std::string::npos) << text;
    EXPECT_EQ(S.UPIDDispMode, "HEX") << "the template's";
}

// A settings file that yields none of the sections is not replaced in
// silence: the user is told, and the file is kept beside the new one before
// the close writes it anew.
TEST_F(ShellSettingsTest, AFileWithoutSectionsIsToldAndKept) {
    const struct {
        const char* Name;
        std::string Text;
        const char* Why;
    } cases[] = {
        {"empty", "", "it holds none of the settings sections"},
        {"zeroed", std::string(64, '\0'), "it holds none of the settings sections"},
        {"another kind", "[D /Info [D /Type 'Velkor configuration' /Version 3 ] /Items [A ] ]\r\n",
         "it holds none of the settings sections"},
        {"a syntax error", "[D /ViewConfig [D /UPIDDispMode 'DEC'\r\n /RawDataDispMode { ] ]\r\n", "Syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::create_directories(UserFile().parent_path());
        fs::remove(UserFile().string() + ".broken");
        {
            std::ofstream out(UserFile(), std::ios::binary | std::ios::trunc);
            out << c.Text;
        }
        test::TScriptedPromptScope prompt;
        S = TShellSettings{};
        S.WorkDir = RealPathToStored(Root / "prog") + "\\";
        S.ProductInfo = MakeRef<TSLDictionary>();
        S.ProductInfo->SetObjWithName("ProgramName", MakeRef<TSLString>("Velkor-Ovra").Get());
        S.ProductInfo->SetObjWithName("ProgramVersionCaption", MakeRef<TSLString>("4.2").Get());
        Start();
        ASSERT_EQ(prompt.Texts().size(), 1u);
        const std::string text = prompt.Texts()[0];
        EXPECT_EQ(prompt.Requests()[0].Kind, TMsgDlgType::mtWarning);
        EXPECT_NE(text.find("The view settings '" + DisplayPath(S.ViewConfigFile()) + "' could not be read"), std::string::npos)
            << text;
        EXPECT_NE(text.find(c.Why), std::string::npos) << text;
        EXPECT_NE(text.find("the file is kept as '" + DisplayPath(S.ViewConfigFile()) + ".broken'"), std::string::npos) << text;
        EXPECT_EQ(test::ReadText(UserFile().string() + ".broken"), c.Text);
        // The template's values are used, and the close writes the file anew.
        EXPECT_EQ(S.InfoSysLang, "English");
        S.UPIDDispMode = "DEC";
        ASSERT_TRUE(WriteSettingsAtClose(S, {}).empty());
        ASSERT_NE(Section("ViewConfig"), nullptr);
        ASSERT_NE(Section("LoginConfig"), nullptr);
        EXPECT_EQ(test::ReadText(UserFile().string() + ".broken"), c.Text);
    }
}

TEST_F(ShellSettingsTest, UnknownUnitSystemAndMissingSectionsFallBackWithWarnings) {
    {
        std::ofstream out(Root / "prog" / "ViewConfig.ini", std::ios::trunc);
        out << "[D /ViewConfig [D /UnitSystem 'Imperial-ish' /ConfigurationDir '\\no\\such\\folder\\' ] ]\n";
    }
    vo::test::CapturedTrace trace;
    Start(); // never raises
    EXPECT_EQ(UnitManager().GetUnitSystem(), usMetric);
    EXPECT_TRUE(trace.Contains("Unknown unit system 'Imperial-ish'"));
    EXPECT_TRUE(trace.Contains("no section 'LoginConfig'"));
    EXPECT_EQ(S.OpenSaveConfigDir, S.OfflineConfigDir); // the stored folder is gone
    EXPECT_EQ(S.UPIDDispMode, "HEX");
    TSLDictionary* login = dynamic_cast<TSLDictionary*>(
        LoginConfigRegistry().GetRegData()->FindObjWithName("LoginConfig"));
    ASSERT_NE(login, nullptr);
    EXPECT_NE(login->FindObjWithName("ShowObjectInspector"), nullptr);
}

} // namespace
} // namespace vo
