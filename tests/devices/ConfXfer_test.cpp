// Configuration export and import through data interfaces: the file's
// "Info" and "Items", the commands the interfaces get, a failed save that
// keeps the previous file, and the import's checks (format version,
// passwords, item filters, unknown types, the closing messages).
#include "devices/ConfXfer.h"

#include "devices/ModChk.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "kernel/ExeCtrl.h"
#include "kernel/LanguageMan.h"
#include "kernel/LogWnd.h"
#include "kernel/MxTLib20.h"
#include "platform/ReplaceFile.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace vo {
namespace {

using namespace std::chrono_literals;

// A parameter whose value may be not known (Valid false): its getters then
// raise as a parameter's do.
class TFakeParameter : public TConfigParameter {
public:
    explicit TFakeParameter(MyAnsiString V) : Value(std::move(V)) {}
    MyAnsiString GetStrValue() override {
        if (!Valid) throw Exception("Parameter not valid", NotValidText());
        return Value;
    }
    int64_t GetIntValue() override { return std::stoll(GetStrValue()); }
    bool GetValid() override { return Valid; }
    MyAnsiString NotValidText() override { return Valid ? MyAnsiString() : "D1: parameter 'P' (UPID 0CC0h): lost"; }
    MyAnsiString Value;
    bool Valid = true;
};

// Registered as "ParameterService": answers FindParameter from a table.
class TFakeParameterService : public TDeviceService, public TParameterLookup {
public:
    using TDeviceService::TDeviceService;
    void StartUp(bool&) override { SetServiceStatus(dsStarted); }
    void ShutDown(bool&) override { SetServiceStatus(dsStopped); }
    void Kill() override {}
    TConfigParameter* FindConfigParameter(int32_t UPID) override {
        auto it = Values.find(UPID);
        return it == Values.end() ? nullptr : &it->second;
    }
    std::map<int32_t, TFakeParameter> Values;
};

// Saving turns the name into the log file's.
class TFakeWarnings : public TImportWarnings {
public:
    void Clear() override { Count = 0; }
    void SaveWarnings(bool) override {
        ++Saved;
        AFileName = "C:\\Logs\\in.log";
    }
    int MsgCount() override { return Count; }
    void Add(int32_t, const MyAnsiString&, int32_t, const MyAnsiString& Msg) override {
        ++Count;
        Added.push_back(Msg);
    }
    std::vector<std::string> Added;
    // With CountProblems every entry is a row that says a part did not go in.
    bool CountProblems = false;
    std::vector<MyAnsiString> ProblemLines() const override {
        return CountProblems ? std::vector<MyAnsiString>(Added.begin(), Added.end()) : std::vector<MyAnsiString>();
    }
    void UpdateAll() override { ++Updated; }
    void ShowWindow() override { ++Shown; }
    int Count = 0;
    int Saved = 0;
    int Updated = 0;
    int Shown = 0;
};

// One item type; records every command (and the item's name).
class TFakeInterface : public TDataInterface {
public:
    TFakeInterface(MyAnsiString AType, std::vector<std::string>& ALog, int ACount = 2)
        : Type(std::move(AType)), Log(ALog), Count(ACount) {
        SetCaption(Type);
    }
    int GetTypeCount() override { return 1; }
    MyAnsiString GetTypeName(int) override { return Type; }
    int GetDataCount() override { return Count; }
    void Execute(TExecuteControl& C) override {
        std::string line = Type + " " + std::to_string(C.Command());
        if (auto* item = dynamic_cast<TDataItem*>(C.Data())) {
            line += " " + item->GetDataName();
            if (C.Command() == 2)
                item->DataDict()->SetStrWithName("Data", "payload of " + item->GetDataName());
        }
        Log.push_back(line);
        C.SetStatus(0);
        if (Hook)
            Hook(C);
    }
    void GetDataInfo(int AIndex, TDataItem& Item) override {
        if (AIndex >= Count || AIndex == ThrowAt)
            throw Exception("index out of bounds");
        Item.SetTypeName(Type);
        Item.SetVersion(1);
        Item.SetDataName(Type + std::to_string(AIndex));
        Item.SetDataPath("");
    }
    MyAnsiString Type;
    std::vector<std::string>& Log;
    int Count;
    int ThrowAt = -1;
    std::function<void(TExecuteControl&)> Hook;
};

class ConfXferTest : public test::DeviceTestBase {
protected:
    void RegisterServices() override {
        DeviceTestBase::RegisterServices();
        Manager->RegisterServiceClass("FakeParameters", DeviceServiceClass<TFakeParameterService>());
    }
    void SetUp() override {
        DeviceTestBase::SetUp();
        PrevWarnings = SetImportWarnings(&Warnings);
    }
    void TearDown() override {
        SetImportWarnings(PrevWarnings);
        SetConfigPasswordPrompt(nullptr);
        Transfer.reset();
        DeviceTestBase::TearDown();
    }
    TDevice& Make(const char* Profile, const char* User) {
        TDevice& d = Manager->CreateDevice("D" + std::to_string(++DeviceCount), Profile);
        d.SetStrVar("UserName", User);
        Equip(d);
        return d;
    }
    // The fake parameter service and a transfer with the interfaces.
    void Equip(TDevice& d) {
        TRef<TSLDictionary> profile = MakeRef<TSLDictionary>();
        profile->AddObject("Name", MakeRef<TSLString>("FakeParameters").Get());
        Params = &dynamic_cast<TFakeParameterService&>(d.CreateService("ParameterService", profile.Get()));
        for (auto [upid, v] : std::vector<std::pair<int32_t, const char*>>{{1020, "VX-41"},
                                                                           {8, "33"},
                                                                           {1, "258"},
                                                                           {1070, "VxOS"},
                                                                           {1300, "VxOS_Std_V1S0"},
                                                                           {3264, "secret"},
                                                                           {1060, "VX41 R1.02   "}})
            Params->Values.emplace(upid, TFakeParameter(v));
        Transfer = std::make_unique<TConfigTransfer>(d);
        for (TFakeInterface* i : Interfaces)
            Transfer->RegisterDataInterface(*i);
    }
    void Wait() {
        ASSERT_TRUE(RunUntil([&] { return Transfer->ExecuteCommand() == ecIdle; }, vo::test::HangLimit));
    }
    std::string Read(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string Write(const std::string& Name, const std::string& Text) {
        Temp.Write(Name, Text);
        return (Temp.Path() / Name).string();
    }

    std::vector<std::string> Commands;
    TFakeInterface Vars{"Variables", Commands};
    TFakeInterface Osci{"Oscilloscope", Commands, 1};
    std::vector<TFakeInterface*> Interfaces{&Vars, &Osci};
    TFakeWarnings Warnings;
    TImportWarnings* PrevWarnings = nullptr;
    TFakeParameterService* Params = nullptr;
    std::unique_ptr<TConfigTransfer> Transfer;
    test::TTempFolder Temp;
};

TEST_F(ConfXferTest, ExportWritesInfoAndItems) {
    Make("VelkorOffline", "USER");
    const std::string path = (Temp.Path() / "out.vkc").string();
    Transfer->Save(RealPathToStored(path));
    Wait();
    EXPECT_EQ(Commands, (std::vector<std::string>{"Variables 4", "Oscilloscope 4", "Variables 2 Variables0", "Variables 2 Variables1", "Oscilloscope 2 Oscilloscope0", "Variables 7", "Oscilloscope 7"}));
    const std::string text = Read(path);
    const std::vector<std::string> keys = {"/Type", "/Version", "/Trees", "/DeviceType", "/ControllerType",
                                           "/ControllerVersion", "/Software", "/L1PW", "/L2PW", "/FirmwareRelease",
                                           "/Items"};
    size_t at = 0;
    for (const auto& k : keys) {
        const size_t p = text.find(k, at);
        ASSERT_NE(p, std::string::npos) << k << "\n"
                                        << text;
        at = p;
    }
    EXPECT_NE(text.find("'Velkor configuration'"), std::string::npos);
    EXPECT_NE(text.find("'VX41 R1.02'"), std::string::npos) << text;
    EXPECT_NE(text.find("'payload of Oscilloscope0'"), std::string::npos);
    EXPECT_NE(text.find("/SoftwareName 'VxOS'"), std::string::npos);
    // Passwords are stored in the file but never logged.
    EXPECT_FALSE(Trace.Contains("secret"));
}

// The selection holds only what the dialog shows: an interface left without
// data (its last curve or user variable deleted) exports nothing, not the
// earlier export's items; with nothing at all to export the user is told.
TEST_F(ConfXferTest, AnExportTakesOnlyWhatTheSelectionShowed) {
    Make("VelkorOffline", "USER");
    std::vector<std::vector<std::string>> shown;
    TConfigItemSelector before = SetConfigItemSelector(MakeModCheckSelector([&](TModCheckTree& Tree) {
        std::vector<std::string> captions;
        for (const auto& n : Tree.Root()->Children)
            captions.push_back(n->Caption);
        shown.push_back(captions);
        return true;
    }));
    const std::string path = (Temp.Path() / "out.vkc").string();
    Transfer->Save(RealPathToStored(path));
    Wait();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"Variables", "Oscilloscope"}));

    // The variables are gone: the next export neither shows nor writes them.
    Vars.Count = 0;
    Commands.clear();
    Transfer->Save(RealPathToStored(path));
    Wait();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (std::vector<std::string>{"Oscilloscope"}));
    EXPECT_EQ(Commands, (std::vector<std::string>{"Variables 4", "Oscilloscope 4", "Oscilloscope 2 Oscilloscope0", "Variables 7", "Oscilloscope 7"}));
    const std::string text = Read(path);
    EXPECT_EQ(text.find("Variables"), std::string::npos) << text;
    EXPECT_EQ(text.find("/Name ''"), std::string::npos) << text;
    EXPECT_TRUE(Prompt.Texts().empty());

    // Nothing left at all: said, no dialog, the file as it was.
    Osci.Count = 0;
    std::vector<TConfigSaveOutcome> outcomes;
    Transfer->Save(RealPathToStored(path), [&](const TConfigSaveOutcome& O) { outcomes.push_back(O); });
    Wait();
    ASSERT_TRUE(RunUntil([&] { return !outcomes.empty(); }, vo::test::HangLimit));
    EXPECT_FALSE(outcomes[0].Written) << "the caller hears that nothing was written";
    EXPECT_EQ(shown.size(), 2u);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0].rfind("There is no data to export", 0), 0u) << Prompt.Texts()[0];
    EXPECT_EQ(Read(path), text);
    SetConfigItemSelector(std::move(before));
}

// An item that cannot be collected after the dialog ends the export with
// its reason; the dialog does not come back.
TEST_F(ConfXferTest, AnExportThatCannotGoOnSaysWhyOnce) {
    Make("VelkorOffline", "USER");
    int shown = 0;
    TConfigItemSelector before = SetConfigItemSelector([&](TConfigTransfer&, TSLArray*) {
        ++shown;
        for (TFakeInterface* i : Interfaces)
            for (int k = 0; k < i->Count; ++k)
                i->AddToImpExpList("TRUE");
        return true;
    });
    Vars.ThrowAt = 1; // the item went between the dialog and the export
    Transfer->Save(RealPathToStored((Temp.Path() / "out.vkc").string()));
    Wait();
    Vars.ThrowAt = -1;
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "The configuration could not be exported: index out of bounds");
    EXPECT_EQ(Commands, (std::vector<std::string>{"Variables 4", "Oscilloscope 4", "Variables 7", "Oscilloscope 7"}));
    EXPECT_FALSE(std::filesystem::exists(Temp.Path() / "out.vkc"));
    SetConfigItemSelector(std::move(before));
}

// A value of the file's header that the drive's parameter holds no more
// (lost to the link) is not guessed: nothing is written, and the message
// names the parameter and why beside "Parameter not valid".
TEST_F(ConfXferTest, AnExportWhoseHeaderValueIsNotKnownWritesNothingAndSaysWhy) {
    for (const int32_t upid : {3264, 1020, 1070}) {
        SCOPED_TRACE(upid);
        Prompt.Clear();
        Make("VelkorOffline", "USER");
        Params->Values.at(upid).Valid = false;
        const std::string path = (Temp.Path() / "out.vkc").string();
        Transfer->Save(RealPathToStored(path));
        Wait();
        ASSERT_EQ(Prompt.Texts().size(), 1u);
        EXPECT_EQ(Prompt.Texts()[0], "The configuration could not be saved to '" + DisplayPath(RealPathToStored(path)) + "': Parameter not valid (D1: parameter 'P' (UPID 0CC0h): lost)");
        EXPECT_FALSE(std::filesystem::exists(path));
        Transfer.reset();
    }
}

TEST_F(ConfXferTest, AFailedSaveKeepsThePreviousFile) {
    Make("VelkorOffline", "USER");
    Params->Values.erase(1020);
    const std::string path = Write("old.vkc", "[D /Info [D /Version 3 ] ]\n");
    Transfer->Save(RealPathToStored(path));
    Wait();
    EXPECT_TRUE(Trace.Contains("couldn't save file '" + DisplayPath(Transfer->FileName()) + "' (parameter 1020 does not exist)"));
    EXPECT_EQ(Read(path), "[D /Info [D /Version 3 ] ]\n");
    EXPECT_EQ(Commands.back(), "Oscilloscope 7");
    ASSERT_EQ(Prompt.Texts().size(), 1u) << "the user is told";
    EXPECT_EQ(Prompt.Texts()[0], "The configuration could not be saved to '" + path + "': parameter 1020 does not exist");
}

// A full disk, or a kill between the write and the rename: the old file stays
// whole, the user is told which file and why; the temporary a kill left is
// removed by the next save, which makes a file only its owner can read (it
// holds the drive's passwords), the temporary on its way too.
TEST_F(ConfXferTest, ASaveOnAFullDiskOrKilledBeforeTheRenameKeepsTheOldFile) {
    Make("VelkorOffline", "USER");
    const std::string old = "[D /Info [D /Version 3 ] ]\n";
    const std::string path = Write("old.vkc", old);
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    const MyAnsiString file = RealPathToStored(path);
    const auto temporaries = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(Temp.Path()))
            if (e.path().filename().string().rfind(".old.vkc.new-", 0) == 0)
                out.push_back(e.path().string());
        return out;
    };

    ReplaceFileFaults().WriteLimit = 100;
    std::vector<TConfigSaveOutcome> outcomes;
    const auto hear = [&](const TConfigSaveOutcome& O) { outcomes.push_back(O); };
    Transfer->Save(file, hear);
    Wait();
    ReplaceFileFaults() = {};
    EXPECT_EQ(Read(path), old);
    EXPECT_TRUE(temporaries().empty());
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_NE(Prompt.Texts()[0].find("could not be saved to '" + path + "'"), std::string::npos);
    EXPECT_NE(Prompt.Texts()[0].find("No space left on device"), std::string::npos) << Prompt.Texts()[0];
    // The caller hears that nothing was written.
    ASSERT_TRUE(RunUntil([&] { return !outcomes.empty(); }, vo::test::HangLimit));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].Written);
    EXPECT_EQ(outcomes[0].FileName, file);

    Prompt.Clear();
    ReplaceFileFaults().StopBeforeRename = true;
    Transfer->Save(file, hear);
    Wait();
    ReplaceFileFaults() = {};
    EXPECT_EQ(Read(path), old);
    const std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 1u) << "what a kill leaves";
    EXPECT_EQ(std::filesystem::status(left[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(Read(left[0]).find("Velkor configuration"), std::string::npos);

    ASSERT_TRUE(RunUntil([&] { return outcomes.size() == 2; }, vo::test::HangLimit));
    Prompt.Clear();
    outcomes.clear();
    ASSERT_TRUE(Transfer->Save(file, hear));
    // While it runs, another transfer starts nothing and says so.
    EXPECT_FALSE(Transfer->Save(file, hear));
    EXPECT_FALSE(Transfer->LoadAll(file));
    EXPECT_EQ(ConfigTransferBusyText(*Transfer, "exported"),
              "The configuration of " + Transfer->Device().GetModelCaption() + " cannot be exported now: the export to '" + path +
                  "' is still running. Please try again when it has ended.");
    Wait();
    EXPECT_TRUE(Prompt.Texts().empty());
    EXPECT_NE(Read(path).find("Velkor configuration"), std::string::npos);
    ASSERT_TRUE(RunUntil([&] { return !outcomes.empty(); }, vo::test::HangLimit));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].Written);
    EXPECT_EQ(outcomes[0].FileName, file);
    EXPECT_TRUE(temporaries().empty()) << "the stale temporary went";
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A name in a folder that does not exist goes, as the storage manager's
// archive plug-in places it, into a new archive in the deepest folder that
// does: the caller hears that place as it is (the entry of that archive),
// and the archive, holding the drive's passwords, is its owner's alone.
TEST_F(ConfXferTest, AnExportToAFolderThatDoesNotExistNamesTheArchiveItWentTo) {
    Make("VelkorOffline", "USER");
    std::vector<TConfigSaveOutcome> outcomes;
    const MyAnsiString file = RealPathToStored((Temp.Path() / "nofolder" / "x.vkc").string());
    ASSERT_TRUE(Transfer->Save(file, [&](const TConfigSaveOutcome& O) { outcomes.push_back(O); }));
    Wait();
    ASSERT_TRUE(RunUntil([&] { return !outcomes.empty(); }, vo::test::HangLimit));
    const std::filesystem::path archive = Temp.Path() / "nofolder.sla";
    EXPECT_TRUE(outcomes[0].Written);
    EXPECT_EQ(outcomes[0].FileName, file);
    EXPECT_EQ(outcomes[0].Place, "the entry \"x.vkc\" of the archive \"" + DisplayPath(RealPathToStored(archive)) + "\"");
    EXPECT_FALSE(std::filesystem::exists(Temp.Path() / "nofolder"));
    EXPECT_NE(Read(archive.string()).find("/L1PW 'secret'"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(archive).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(Prompt.Texts().empty());

    // A file where the folder exists is named as it is.
    outcomes.clear();
    const MyAnsiString plain = RealPathToStored((Temp.Path() / "y.vkc").string());
    ASSERT_TRUE(Transfer->Save(plain, [&](const TConfigSaveOutcome& O) { outcomes.push_back(O); }));
    Wait();
    ASSERT_TRUE(RunUntil([&] { return !outcomes.empty(); }, vo::test::HangLimit));
    EXPECT_EQ(outcomes[0].Place, "\"" + DisplayPath(plain) + "\"");
}

const char* const Items = R"(
  /Items [A
    [D /Info [D /Type 'Variables' /Version 1 /Name 'V0' /Path '' ] /Data 'x' ]
    [D /Info [D /Type 'Oscilloscope' /Version 1 /Name 'O0' /Path '' ] ]
  ]
]
)";

std::string File(int Version, const std::string& Extra = "") {
    return "[D /Info [D /Type 'Velkor configuration' /Version " + std::to_string(Version) +
        " /FirmwareRelease 'VX41 R1.02' " + Extra + " ]" + Items;
}

TEST_F(ConfXferTest, ImportChecksAndCommands) {
    struct TCase {
        const char* Name;
        const char* Profile;
        const char* User;
        int Version;
        std::string Extra;
        std::vector<MyAnsiString> Passwords; // answers of the password question
        bool OsciOnlineOnly;
        std::vector<std::string> Commands;
        MyAnsiString LastMessage;
        int PasswordQuestions;
        bool DrivePasswordKnown = true;
    };
    const std::vector<std::string> all = {"Variables 4", "Oscilloscope 4", "Variables 5 V0", "Oscilloscope 5 O0",
                                          "Variables 3 V0", "Oscilloscope 3 O0", "Variables 7", "Oscilloscope 7"};
    const std::vector<std::string> none = {"Variables 4", "Oscilloscope 4", "Variables 7", "Oscilloscope 7"};
    const std::vector<TCase> cases = {
        {"guest takes all", "VelkorOnline", "GUEST", 3, "/L1PW 'other'", {}, false, all, "The configuration was imported successfully.", 0},
        {"user with the drive's password", "VelkorOnline", "USER", 3, "/L1PW 'secret'", {}, false, all, "The configuration was imported successfully.", 0},
        {"user with a typed password", "VelkorOnline", "USER", 3, "/L1PW 'other'", {"other"}, false, all, "The configuration was imported successfully.", 1},
        // What is wrong with the file is said once, without a second box.
        {"wrong password", "VelkorOnline", "USER", 3, "/L1PW 'other'", {"guess"}, false, none, "Import aborted!\rWrong password!", 1},
        // The drive's password holds no value now (a write of it got no
        // answer): it counts as another one, the file's is asked for.
        {"drive's password not known", "VelkorOnline", "USER", 3, "/L1PW 'secret'", {"secret"}, false, all, "The configuration was imported successfully.", 1, false},
        {"old format", "VelkorOnline", "GUEST", 2, "", {}, false, none, "Import aborted!\rOld configuration format version!", 0},
        // A newer format: the fixed text, then beside it the file's format
        // version and that the release is the one the file was made from.
        {"newer format", "VelkorOnline", "GUEST", 4, "", {}, false, none, "Import aborted!\rThis configuration was set up with the software version: VX41 R1.02 and cannot be "
                                                                          "imported.\r" +
             TModuleService::GetUpdateRequestString() + "\rThe configuration file has the format version 4; this program reads version 3. VX41 R1.02 is the "
                                                        "software of the drive it was made from.",
         0},
        {"offline refuses online-only items", "VelkorOffline", "USER", 3, "/L1PW 'other'", {}, true, {"Variables 4", "Oscilloscope 4", "Variables 5 V0", "Variables 3 V0", "Variables 7", "Oscilloscope 7"}, "The configuration was imported successfully.", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Commands.clear();
        Prompt.Clear();
        Osci.SetImportPermission(c.OsciOnlineOnly ? ipOnline : (ipOnline | ipOffline));
        Make(c.Profile, c.User);
        Params->Values.at(3264).Valid = c.DrivePasswordKnown;
        int asked = 0;
        std::vector<MyAnsiString> answers = c.Passwords;
        SetConfigPasswordPrompt([&](const TConfigPasswordQuestion& Q, MyAnsiString& P) {
            ++asked;
            EXPECT_EQ(Q.Caption, "Configuration Password");
            EXPECT_EQ(Q.UserName, "USER");
            if (answers.empty())
                return false;
            P = answers.front();
            answers.erase(answers.begin());
            return true;
        });
        Transfer->LoadAll(RealPathToStored(Write("in.vkc", File(c.Version, c.Extra))));
        Wait();
        EXPECT_EQ(Commands, c.Commands);
        ASSERT_FALSE(Prompt.Texts().empty());
        EXPECT_EQ(Prompt.Texts().back(), c.LastMessage);
        EXPECT_EQ(asked, c.PasswordQuestions);
        if (c.Version != 3 || c.Passwords == std::vector<MyAnsiString>{"guess"}) {
            EXPECT_EQ(Prompt.Texts().size(), 1u);
        }
        Transfer.reset();
    }
}

// A file that holds no configuration is told once, by its real path, and
// says what is wrong: empty, broken (with its line) or no configuration; it
// is no old format version, and nothing is imported.
TEST_F(ConfXferTest, AFileThatIsNoConfigurationIsToldOnceByItsRealPath) {
    const struct {
        const char* Name;
        std::string Text;
        std::string Reason;
    } cases[] = {
        {"text", "Just some notes, not a configuration.\n",
         " is not a configuration file (line 1: only one root object is allowed)"},
        {"broken in line 2", "[D /Info [D /Version 3 ]\r\n /Items [A { ] ]", " is not a configuration file (line 2: "},
        {"two configurations", "[D /Info [D /Version 3 ] ]\n[D /Info [D /Version 3 ] ]\n",
         " is not a configuration file (line 2: only one root object is allowed)"},
        {"empty", "", " (the file is empty)"},
        {"blank", "\r\n  \r\n", " (the file is empty)"},
        {"empty dictionary", "[D ]", " (the file is empty)"},
        {"other dictionary", "[D /Curves [A ] ]", " is not a configuration file (it has no \"Info\")"},
        {"a workspace", "[D /Info [D /Type 'Velkor workspace' ] ]",
         " is not a configuration file (it is a \"Velkor workspace\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Commands.clear();
        Prompt.Clear();
        Make("VelkorOffline", "GUEST");
        const std::string file = Write("notes.vkc", c.Text);
        Transfer->LoadAll(RealPathToStored(file));
        Wait();
        ASSERT_EQ(Prompt.Texts().size(), 1u) << (Prompt.Texts().empty() ? "" : Prompt.Texts().back());
        EXPECT_EQ(Prompt.Texts()[0].rfind("Importing aborted: '" + file + "'" + c.Reason, 0), 0u)
            << Prompt.Texts()[0];
        EXPECT_EQ(Commands, (std::vector<std::string>{"Variables 4", "Oscilloscope 4", "Variables 7", "Oscilloscope 7"}));
        Transfer.reset();
    }
}

TEST_F(ConfXferTest, FeedbackInsteadOfMessages) {
    TDevice& d = Make("VelkorOffline", "GUEST");
    std::vector<bool> results;
    Transfer->LoadAllWithFeedback(RealPathToStored(Write("in.vkc", File(3))),
                                  [&](TDevice& D, bool Ok) {
                                      EXPECT_EQ(&D, &d);
                                      results.push_back(Ok);
                                  });
    Wait();
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(Prompt.Count(), 0u);
    EXPECT_EQ(Warnings.Saved, 1);
}

TEST_F(ConfXferTest, WarningsOfAnImportAreOfferedUnderTheLogsName) {
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show);
        Make("VelkorOffline", "GUEST");
        Warnings.Shown = Warnings.Updated = 0;
        Vars.Hook = [&](TExecuteControl& C) {
            if (C.Command() == 3)
                ++Warnings.Count;
        };
        std::vector<std::pair<MyAnsiString, MyAnsiString>> asked;
        SetImportWarningsPrompt([&](const MyAnsiString& Text, const MyAnsiString& Button, TMsgDlgType) {
            asked.emplace_back(Text, Button);
            return show;
        });
        Transfer->LoadAll(RealPathToStored(Write("in.vkc", File(3))));
        Wait();
        SetImportWarningsPrompt(nullptr);
        Vars.Hook = nullptr;
        ASSERT_EQ(asked.size(), 1u);
        // The configuration by its name, the log where it is.
        EXPECT_EQ(asked[0].first,
                  LangTextFmt("ImportSuccessfullyWithWarnings", {"in.vkc"}) + "\rImport log: C:/Logs/in.log");
        EXPECT_EQ(asked[0].second, LangText("ShowLogFile"));
        EXPECT_EQ(Warnings.Shown, show ? 1 : 0);
        EXPECT_EQ(Warnings.Updated, show ? 1 : 0);
        Transfer.reset();
    }
}

// An item an interface cannot take (a curve item without data) is no
// success: the import ends with its warning, not "imported successfully".
TEST_F(ConfXferTest, AnItemThatCannotBeTakenIsAWarningNotASuccess) {
    Make("VelkorOffline", "GUEST");
    Osci.Hook = [](TExecuteControl& C) {
        if (C.Command() == 3)
            throw Exception("curve item without data");
    };
    std::vector<MyAnsiString> asked;
    SetImportWarningsPrompt([&](const MyAnsiString& Text, const MyAnsiString&, TMsgDlgType) {
        asked.push_back(Text);
        return false;
    });
    Transfer->LoadAll(RealPathToStored(Write("in.vkc", File(3))));
    Wait();
    SetImportWarningsPrompt(nullptr);
    Osci.Hook = nullptr;
    EXPECT_EQ(Warnings.Added, std::vector<std::string>{"The item 'O0' of the type 'Oscilloscope' could not be "
                                                       "imported: curve item without data"});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind(LangTextFmt("ImportSuccessfullyWithWarnings", {"in.vkc"}), 0), 0u) << asked[0];
    for (const MyAnsiString& t : Prompt.Texts())
        EXPECT_NE(t, LangText("ImportSuccessfully"));
}

TEST_F(ConfXferTest, AnInterfaceGoneDuringTheImportSkipsItsItemsWithAWarning) {
    Make("VelkorOffline", "GUEST");
    // The oscilloscope's service goes away after preparing its item.
    Osci.Hook = [&](TExecuteControl& C) {
        if (C.Command() == 5)
            Transfer->UnregisterDataInterface(Osci);
    };
    Transfer->LoadAll(RealPathToStored(Write("in.vkc", File(3))));
    Wait();
    Osci.Hook = nullptr;
    EXPECT_EQ(Commands, (std::vector<std::string>{"Variables 4", "Oscilloscope 4", "Variables 5 V0", "Oscilloscope 5 O0", "Variables 3 V0", "Variables 7"}));
    EXPECT_TRUE(Trace.Contains("no data interface found for type with name 'Oscilloscope'"));
}

TEST_F(ConfXferTest, DataItemsAndInterfaces) {
    TDataItem item;
    EXPECT_THROW(item.GetInfoDict(), Exception);
    item.CreateDataDict();
    item.SetVersion(-1);
    EXPECT_EQ(item.GetVersion(), 65535);
    item.SetTypeName("Curves");
    EXPECT_EQ(item.GetTypeName(), "Curves");
    Vars.SetImpExpDataAt(2, true);
    EXPECT_EQ(Vars.ImpExpList(), (std::vector<MyAnsiString>{"FALSE", "FALSE", "TRUE"}));
    std::vector<MyAnsiString> list = Vars.ImpExpList();
    list[0] = "true";
    Vars.SetImpExpList(list);
    EXPECT_TRUE(Vars.GetImpExpDataAt(0));
    Make("VelkorOffline", "USER");
    EXPECT_EQ(Transfer->GetInterfaceForType("variables"), &Vars);
    EXPECT_THROW(Transfer->RegisterDataInterface(Vars), Exception);
}

// Imports into a device logged in to the simulated drive vx41 (firmware trees
// VxMotion_Std_V1S2 and VxIntf_Std_V1S1) over a pseudo-terminal: the stop of
// a running firmware before the parameters, the checks of the file's
// parameter trees against the drive's, and the wait for the stop that ends
// on "Abort" or a lost drive. Parameter values and interfaces are fakes.
class ConfImportTest : public ConfXferTest {
protected:
    void SetUp() override {
        ConfXferTest::SetUp();
        Interfaces.insert(Interfaces.begin(), &Pars);
        LogWindowManager().SetWindowFactory([this](TLogWindowEvents& E) {
            Events = &E;
            auto w = std::make_unique<TMemoryLogWindow>();
            Window = w.get();
            return w;
        });
        Attach("vx41.drive");
        Device = &NewDevice();
        Equip(*Device);
        ASSERT_TRUE(Start(*Device));
        ASSERT_EQ(Device->State(), dstStarted);
        Mark = FramesIn().size();
    }
    void TearDown() override {
        ConfXferTest::TearDown();
        LogWindowManager().SetWindowFactory(nullptr);
    }
    void RunFirmware() {
        if (Status(*Device).GetRunning())
            return;
        Status(*Device).StartDevice();
        ASSERT_TRUE(RunUntil([&] { return Status(*Device).GetRunning(); }, vo::test::HangLimit));
    }
    size_t FramesSinceMark(const std::string& Hex) const {
        const auto all = FramesIn();
        return static_cast<size_t>(std::count(all.begin() + static_cast<std::ptrdiff_t>(Mark), all.end(), Hex));
    }
    // The stored name of a file of the given items.
    MyAnsiString ImportFile(const std::vector<std::string>& Items) {
        std::string text = "[D /Info [D /Type 'Velkor configuration' /Version 3 /FirmwareRelease 'VX41 R1.05' "
                           "/L1PW 'secret' ] /Items [A\n";
        for (const auto& i : Items)
            text += "  " + i + "\n";
        return RealPathToStored(Write("drive.vkc", text + "] ]\n"));
    }
    void Import(const std::vector<std::string>& Items) {
        Transfer->LoadAll(ImportFile(Items));
    }
    static std::string Item(const std::string& Type, const std::string& Name, const std::string& Tree = "") {
        std::string s = "[D /Info [D /Type '" + Type + "' /Version 1 /Name '" + Name + "' /Path '' ]";
        if (!Tree.empty())
            s += " /Data [D /ParameterTreeData [D /TreeName '" + Tree + "' ] ]";
        return s + " ]";
    }

    TFakeInterface Pars{"Parameters", Commands};
    TLogWindowEvents* Events = nullptr;
    TMemoryLogWindow* Window = nullptr;
    TDevice* Device = nullptr;
    size_t Mark = 0;
    TScopedTimeOverride Poll{StatusServicePollInterval, 100};
};

std::vector<std::string> Run(const std::string& Command, const std::vector<std::string>& Items) {
    std::vector<std::string> out;
    for (const auto& i : Items)
        out.push_back(i.substr(0, i.find(' ')) + " " + Command + " " + i.substr(i.find(' ') + 1));
    return out;
}

// The commands of an import of the given items ("<type> <name>").
std::vector<std::string> ImportCommands(const std::vector<std::string>& Items) {
    std::vector<std::string> out = {"Parameters 4", "Variables 4", "Oscilloscope 4"};
    for (const auto& c : {"5", "3"})
        for (const auto& r : Run(c, Items))
            out.push_back(r);
    for (const auto& i : {"Parameters 7", "Variables 7", "Oscilloscope 7"})
        out.push_back(i);
    return out;
}

TEST_F(ConfImportTest, ARunningDriveIsStoppedOnceBeforeTheParameters) {
    const std::vector<std::string> items = {Item("Parameters", "P0", "VxMotion_Std_V1S2"), Item("Variables", "V0"),
                                            Item("Parameters", "P1", "VxIntf_Std_V1S1")};
    for (const TModalResult answer : {mrYes, mrCancel}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "Cancel");
        Commands.clear();
        Prompt.Clear();
        RunFirmware();
        Mark = FramesIn().size();
        std::vector<bool> runningAtPrepare;
        Pars.Hook = [&](TExecuteControl& C) {
            if (C.Command() == 5)
                runningAtPrepare.push_back(Status(*Device).GetRunning());
        };
        Prompt.Answer(answer);
        Import(items);
        Wait();
        ASSERT_GE(Prompt.Texts().size(), 2u);
        // The question names the file and the drive as the tree shows it.
        const MyAnsiString question = StopBeforeImportQuestion(*Device, Transfer->FileName());
        EXPECT_EQ(Prompt.Texts()[0], question);
        // Yes stops the firmware: Return takes Cancel.
        EXPECT_TRUE(Prompt.Requests()[0].CautiousDefault);
        EXPECT_EQ(question, "Import of '" + DisplayPath(Transfer->FileName()) + "' into " + Device->GetModelCaption() + ":\r" + LangText("StopBeforeDownload"));
        EXPECT_NE(Device->GetModelCaption().find(" on "), MyAnsiString::npos) << Device->GetModelCaption();
        if (answer == mrYes) {
            // The firmware stays stopped after the import: the message says so.
            EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{question, LangText("ImportSuccessfully") + "\r" + FirmwareStoppedNote}));
            EXPECT_EQ(FramesSinceMark("21"), 1u);
            EXPECT_FALSE(Status(*Device).GetRunning());
            EXPECT_EQ(runningAtPrepare, (std::vector<bool>{false, false}));
            EXPECT_EQ(Commands, ImportCommands({"Parameters P0", "Variables V0", "Parameters P1"}));
        } else {
            // The quoted message, and why beside it.
            EXPECT_EQ(Prompt.Texts().back(), "Error by configuration download!\rThe firmware of the drive runs and "
                                             "was not stopped (Cancel); nothing was written into the drive.");
            EXPECT_EQ(FramesSinceMark("21"), 0u);
            EXPECT_TRUE(Status(*Device).GetRunning());
            EXPECT_EQ(Commands, ImportCommands({}));
        }
    }
}

// The drive is logged out while the question to stop its firmware is open (a
// script does it, inside the question's loop): the import, which its module
// service owns, goes with the drive. Yes then stops and imports nothing, and
// the user learns so instead of nothing at all.
TEST_F(ConfImportTest, ADriveLoggedOutWhileTheStopQuestionIsOpenIsTold) {
    RunFirmware();
    Mark = FramesIn().size();
    // Stands for the window's box: its loop runs the other tasks (the
    // logout among them), then Yes is pressed.
    struct TLogoutBox : TUserPrompt {
        TModalResult Prompt(const TPromptRequest& R) override {
            Texts.push_back(R.Text);
            if (Texts.size() > 1)
                return mrOk;
            TMxModalWait wait;
            LogOut();
            wait.End();
            return mrYes;
        }
        std::function<void()> LogOut;
        std::vector<MyAnsiString> Texts;
    } box;
    box.LogOut = [this] {
        ASSERT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        Device = nullptr;
    };
    const MyAnsiString drive = Device->GetModelCaption();
    const MyAnsiString file = ImportFile({Item("Parameters", "P0", "VxMotion_Std_V1S2"), Item("Variables", "V0")});
    TConfigTransfer& t = Modules(*Device).ConfigTransfer();
    for (TFakeInterface* i : Interfaces)
        t.RegisterDataInterface(*i);
    const TUserPromptScope scope(box);
    t.LoadAll(file);
    ASSERT_TRUE(RunUntil([&] { return box.Texts.size() == 2; }, vo::test::HangLimit));
    EXPECT_EQ(box.Texts[1], "The configuration '" + DisplayPath(file) + "' was not imported into " + drive + ": the drive was logged out while the question was open.");
    EXPECT_EQ(Device, nullptr);
    Settle(std::chrono::milliseconds(50));
    EXPECT_EQ(box.Texts.size(), 2u);
    EXPECT_EQ(FramesSinceMark("21"), 0u) << "the firmware was stopped";
    for (const std::string& c : Commands) EXPECT_EQ(c.find(" 3 "), std::string::npos) << "imported: " << c;
}

// An import with feedback (a script's LoadConfiguration) into a running drive
// asks as well: Cancel (the answer without a window) writes nothing, leaves
// the firmware running, ends false and tells the user why; Yes stops the
// firmware and imports.
TEST_F(ConfImportTest, AnImportWithFeedbackAsksBeforeTheStop) {
    const std::vector<std::string> items = {Item("Parameters", "P0", "VxMotion_Std_V1S2"), Item("Variables", "V0")};
    for (const TModalResult answer : {mrCancel, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "Cancel");
        Commands.clear();
        Prompt.Clear();
        RunFirmware();
        Mark = FramesIn().size();
        Prompt.Answer(answer);
        const MyAnsiString file = ImportFile(items);
        std::vector<bool> results;
        Transfer->LoadAllWithFeedback(file, [&](TDevice&, bool Ok) { results.push_back(Ok); });
        Wait();
        if (answer == mrCancel) {
            EXPECT_EQ(results, std::vector<bool>{false});
            EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{StopBeforeImportQuestion(*Device, file), StopDeclinedText(*Device, file)}));
            EXPECT_NE(StopDeclinedText(*Device, file).find("Nothing was written"), MyAnsiString::npos);
            EXPECT_NE(StopDeclinedText(*Device, file).find("into " + Device->GetModelCaption() + ":"), MyAnsiString::npos);
            EXPECT_EQ(FramesSinceMark("21"), 0u) << "the firmware was stopped";
            EXPECT_TRUE(Status(*Device).GetRunning());
            EXPECT_EQ(Commands, ImportCommands({}));
        } else {
            EXPECT_EQ(results, std::vector<bool>{true});
            EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{StopBeforeImportQuestion(*Device, file)});
            EXPECT_EQ(FramesSinceMark("21"), 1u);
            EXPECT_FALSE(Status(*Device).GetRunning());
            EXPECT_EQ(Commands, ImportCommands({"Parameters P0", "Variables V0"}));
        }
    }
}

TEST_F(ConfImportTest, TheFilesTreesAreCheckedAgainstTheDrives) {
    const MyAnsiString head = "This configuration was set up with the software version: VX41 R1.05!\r\r";
    auto lists = [](const std::vector<MyAnsiString>& Source, const std::vector<MyAnsiString>& Compatible) {
        MyAnsiString t = "Source system parameter trees: \r";
        for (const auto& s : Source)
            t += "   " + s + "\r";
        t += "\rDestination system parameter trees: \r   VxMotion_Std_V1S2\r   VxIntf_Std_V1S1\r";
        t += "\rCompatible parameter trees: \r";
        for (const auto& s : Compatible)
            t += "   " + s + "\r";
        return t;
    };
    const MyAnsiString newer = LangTextFmt("ImportWarningNewerFirmwareOnline", {"VX41 R1.05", "VX41 R1.02"});
    ASSERT_NE(newer.find("VX41 R1.05"), MyAnsiString::npos);
    ASSERT_NE(newer.find("VX41 R1.02"), MyAnsiString::npos);
    const MyAnsiString done = LangText("ImportSuccessfully");
    const MyAnsiString failed = "Error by configuration download!";
    const MyAnsiString notAll = "The parameter trees in the source system are not all compatible with those in the "
                                "destination system!\rOnly the compatible parameter trees can be imported! Continue?\r\r";
    const MyAnsiString none = "The parameter trees in the source system are not compatible with those in the destination "
                              "system!\rThis configuration cannot be imported!\r" +
        TModuleService::GetUpdateRequestString() + "\r\r";
    struct TCase {
        const char* Name;
        std::string Tree0, Tree1;
        std::vector<TModalResult> Answers;
        std::vector<MyAnsiString> Texts;
        std::vector<std::string> Imported;
    };
    const std::vector<TCase> cases = {
        {"same trees: no question", "VxMotion_Std_V1S2", "VxIntf_Std_V1S1", {}, {done}, {"Parameters P0", "Variables V0", "Parameters P1"}},
        {"newer trees, Yes and OK", "VxMotion_Std_V1S5", "VxIntf_Std_V1S3", {mrYes, mrOk}, {newer, head + lists({"VxMotion_Std_V1S5", "VxIntf_Std_V1S3"}, {"VxMotion_Std_V1S5", "VxIntf_Std_V1S3"}), done}, {"Parameters P0", "Variables V0", "Parameters P1"}},
        {"newer trees, No", "VxMotion_Std_V1S5", "VxIntf_Std_V1S3", {mrNo}, {newer, failed + "\rThe import into a drive with older firmware than the file's was declined (No)."}, {}},
        {"newer trees, Cancel at the lists", "VxMotion_Std_V1S5", "VxIntf_Std_V1S1", {mrYes, mrCancel}, {newer, head + lists({"VxMotion_Std_V1S5", "VxIntf_Std_V1S1"}, {"VxMotion_Std_V1S5", "VxIntf_Std_V1S1"}), failed + "\rThe import was cancelled at the question on the parameter trees (Cancel)."}, {}},
        {"another major number", "VxMotion_Std_V2S0", "VxIntf_Std_V1S1", {mrOk}, {head + notAll + lists({"VxMotion_Std_V2S0", "VxIntf_Std_V1S1"}, {"VxIntf_Std_V1S1"}), done}, {"Variables V0", "Parameters P1"}},
        {"no compatible tree", "VxOther_Std_V1S2", "VxOther_Std_V1S2", {mrOk}, {head + none + lists({"VxOther_Std_V1S2"}, {}), done}, {"Variables V0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Commands.clear();
        Prompt.Clear();
        for (TModalResult a : c.Answers)
            Prompt.Answer(a);
        Import({Item("Parameters", "P0", c.Tree0), Item("Variables", "V0"), Item("Parameters", "P1", c.Tree1)});
        Wait();
        EXPECT_EQ(Prompt.Texts(), c.Texts);
        EXPECT_EQ(Commands, ImportCommands(c.Imported));
        EXPECT_EQ(FramesSinceMark("21"), 0u);
    }
}

// A file with an item of a type no interface takes ("Gizmo", and "Curves",
// which no service of this fixture takes): the other items go in; the log,
// the import log and the closing message tell what was left out, and a
// caller with feedback hears false (not everything of the file went in).
TEST_F(ConfImportTest, ItemsOfAnUnknownTypeAreLeftOutAndTold) {
    Warnings.CountProblems = true;
    std::vector<bool> results;
    Transfer->LoadAllWithFeedback(RealPathToStored(std::string(VO_SOURCE_DIR) + "/tests/data/VX41-Mixed.vkc"),
                                  [&](TDevice&, bool Ok) { results.push_back(Ok); });
    Wait();
    EXPECT_EQ(results, std::vector<bool>{false});
    const std::vector<std::string> leftOut = {
        "The item 5 'Gizmo' of the type 'Gizmo' was left out: this program has no interface for that type.",
        "The item 6 'Cam 1' of the type 'Curves' was left out: this program has no interface for that type."};
    EXPECT_EQ(Warnings.Added, leftOut);
    EXPECT_TRUE(Trace.Contains("no data interface found for type with name 'Gizmo'"));
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_NE(Prompt.Texts().back().find("was not imported whole"), MyAnsiString::npos) << Prompt.Texts().back();
    EXPECT_NE(Prompt.Texts().back().find(leftOut[0].substr(0, leftOut[0].size() - 1)), MyAnsiString::npos)
        << Prompt.Texts().back();

    // The items of known types went in all the same.
    EXPECT_EQ(Commands, ImportCommands({"Parameters Motor", "Parameters Inputs and Outputs", "Variables Variables", "Oscilloscope Oscilloscope"}));
    ASSERT_EQ(Transfer->DataItems().size(), 4u);
    auto* trees = dynamic_cast<TSLDictionary*>(Transfer->DataItems()[1]->DataDict()->FindObjWithName("ParameterTreeData"));
    ASSERT_NE(trees, nullptr);
    EXPECT_EQ(trees->GetStrWithName("TreeName"), "VxIntf_Std_V1S1");
}

// An export from a drive that does not answer saves nothing and says why:
// the file would hold empty lists and old values as the drive's. The
// transfer has no check of its own: the actor's gate answers every read
// B4h, so the parameter item fails as a real read fails, and that failure
// keeps the file from being written.
TEST_F(ConfImportTest, AnExportFromADriveThatDoesNotAnswerSavesNothing) {
    Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtConnectionLost; }, vo::test::HangLimit));
    const MyAnsiString gate = "parameter Gain could not be read: B4h: the connection to the drive is lost: nothing was sent";
    Pars.Hook = [&](TExecuteControl& C) {
        if (C.Command() == 2)
            throw Exception(gate);
    };
    Commands.clear();
    Prompt.Clear();
    const std::filesystem::path out = Temp.Path() / "lost.vkc";
    // Chosen in the dialog, every item: leaving one out would save nothing
    // more from a drive that is lost, and the message does not offer it.
    TConfigItemSelector before = SetConfigItemSelector(MakeModCheckSelector([](TModCheckTree&) { return true; }));
    Transfer->Save(RealPathToStored(out.string()));
    Wait();
    SetConfigItemSelector(std::move(before));
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "The configuration could not be saved to '" + out.string() + "': the item 'Parameters0' of the type 'Parameters' could not be read: " + gate);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ConfImportTest, TheWaitForTheStopEndsOnAbortOrALostDrive) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost drive" : "Abort");
        Commands.clear();
        Prompt.Clear();
        RunFirmware();
        Mark = FramesIn().size();
        // The drive answers the stop but goes on running.
        Runner->Faults().Add("cmd=21 times=0 noexec status=00");
        Prompt.Answer(mrYes);
        Import({Item("Parameters", "P0", "VxMotion_Std_V1S2"), Item("Variables", "V0")});
        // The answer to the stop, then a status answer that says running.
        ASSERT_TRUE(RunUntil([&] { return FramesSinceMark("21") == 1 && FramesIn().back() == "03 00"; }, vo::test::HangLimit));
        const uint64_t answers = Status(*Device).StatusAnswerCount();
        ASSERT_TRUE(RunUntil([&] { return Status(*Device).StatusAnswerCount() > answers; }, vo::test::HangLimit));
        ASSERT_EQ(Transfer->ExecuteCommand(), ecLoad);
        ASSERT_NE(Events, nullptr);
        ASSERT_NE(Window, nullptr);
        if (lost)
            Runner->Faults().Add("cmd=03 times=0 drop");
        else
            Events->AbortPressed(*Window);
        Wait();
        EXPECT_EQ(Commands, ImportCommands({}));
        EXPECT_EQ(Prompt.Texts().back(),
                  MyAnsiString("Error by configuration download!\r") +
                      (lost ? "The drive was lost while the import waited for its firmware to stop."
                            : "The import was aborted while it waited for the firmware to stop (Abort)."));
        EXPECT_TRUE(Trace.Contains("Import aborted while waiting for the firmware to stop"));
        if (lost) {
            EXPECT_FALSE(Status(*Device).GetOnline());
            break;
        }
        Runner->Faults().Clear();
    }
}

} // namespace
} // namespace vo
