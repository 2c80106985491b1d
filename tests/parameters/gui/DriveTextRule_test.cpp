// One text, five roads to a drive's text of 16 characters: to the motor
// name a script's SetParameterValue, the parameter view's field (typed,
// Enter), a configuration's import and the motor wizard's writing pass; to
// the device type of a drive created offline the firmware script's facts.
// Each takes the text whole or refuses it with the same words and sends
// nothing; the wire and the drive's value show which.
#include "tests/parameters/gui/ParAppViewFixture.h"

#include "devices/ConfXfer.h"
#include "devices/ConfWiz.h"
#include "kernel/CsServices.h"
#include "kernel/PrgVars.h"
#include "motorwizard/MotWizMan.h"
#include "motorwizard/MotWizParameter.h"
#include "parameters/ImpWarn.h"
#include "parameters/PtStr.h"
#include "platform/Cp1252.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "devices/DevMan.h"
#include "scripting/ScrMan.h"
#include "shell/MainTask.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20PrcFil.h"
#include "storagelib/SL20Sto.h"
#include "tests/motorwizard/WizFakes.h"
#include "tests/storagelib/SLTestUtil.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

#include <QTest>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vo {
namespace {

// The motor name: master UPID 4205, device UPID 1072h, 16 characters.
constexpr std::int32_t MotorNameUPID = 4205;
constexpr const char* MotorNameWrite = "16 02 72 10";
// What the drive holds before each road.
const SimBytes Before = SimHex("6F 6C 64 00 00 00 00 00 00 00 00 00 00 00 00 00");

class DriveTextRuleTest : public test::ParAppViewTestBase {
protected:
    void SetUp() override {
        test::ParAppViewTestBase::SetUp();
        if (HasFatalFailure())
            return;
        test::LoadLanguageTexts();
        SetDeviceManager(Manager.get());
        RegisterScriptClasses(*Storage);
        PrevWarnings = SetImportWarnings(&Log);
        SetUserDataDir(RealPathToStored(Temp.Path()));
    }
    void TearDown() override {
        Transfers.clear();
        SetImportWarnings(PrevWarnings);
        SetUserDataDir("");
        PurgeAutoReleasePool();
        SetDeviceManager(nullptr);
        test::ParAppViewTestBase::TearDown();
    }

    void SetMotorName(const SimBytes& Bytes) {
        Runner->WithDrive([&](SimDrive& D) {
            D.FindParameter(0x1072)->ram = D.FindParameter(0x1072)->rom = Bytes;
            return 0;
        });
    }
    SimBytes MotorName() {
        return Runner->WithDrive([](SimDrive& D) { return D.FindParameter(0x1072)->ram; });
    }
    // The motor name's writes the drive received since Mark.
    std::vector<std::string> MotorNameWrites() const {
        std::vector<std::string> out;
        const std::vector<std::string> all = FramesIn();
        for (std::size_t i = Mark; i < all.size(); ++i)
            if (all[i].rfind(MotorNameWrite, 0) == 0)
                out.push_back(all[i]);
        return out;
    }

    // The script's road: the refusal's words, or "ok".
    std::string ByScript(const std::string& Literal) {
        auto task = std::make_unique<TScriptTask>();
        const std::string text = "[B ParameterService /p exch def 'BOX1' p.Connect p.PrepareModify [B " +
            std::to_string(MotorNameUPID) + " " + Literal +
            " p.SetParameterValue 'ok'] [B /Msg get] tryexcept p.ExecuteModify p.Disconnect ]";
        TRef<TSLObject> block = SLDecodeString(text);
        task->SetScript(SLCast<TSLBlock>(block.Get()));
        task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
        task->Start();
        EXPECT_TRUE(RunUntil(WithQtEvents([&] { return !task->GetRunning(); }), vo::test::HangLimit));
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        TStackInterface& ops = *task->GetContext()->OperandStackInterface();
        EXPECT_EQ(ops.GetCount(), 1);
        const auto* result = ops.GetCount() == 1 ? dynamic_cast<const TSLString*>(ops.GetObjAtIndex(0)) : nullptr;
        return result ? std::string(result->GetStringValue()) : "<no string>";
    }

    // The field's road: the box's words, or "ok" when none came up.
    std::string ByField(const QString& Typed) {
        Prompt.Clear();
        Select("Motor Name");
        QLineEdit* field = View()->EdValue;
        field->setFocus();
        field->setText(Typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(WaitIdle());
        return Prompt.Texts().empty() ? "ok" : std::string(Prompt.Texts().back());
    }

    // The import's road: "ok" when the import was whole, else the import
    // log's words on the motor name.
    std::string ByImport(TSLObject& Value) {
        TRef<TSLDictionary> file = ReadFile(Exported);
        auto* items = file ? dynamic_cast<TSLArray*>(file->GetObjWithName("Items")) : nullptr;
        EXPECT_NE(items, nullptr);
        bool set = false;
        for (int i = 0; items && i < items->GetCount(); ++i)
            if (auto* r = MotorNameRecord(*dynamic_cast<TSLDictionary*>(items->GetObjAtIndex(i)))) {
                r->SetObjWithName("Data", &Value);
                set = true;
            }
        EXPECT_TRUE(set);
        const std::string changed = (Temp.Path() / "changed.vkc").string();
        TSLStorageObject* out = Storage->CreateObject(RealPathToStored(changed));
        out->SetData(file.Get());
        out->Write();

        Log.Clear();
        std::optional<bool> whole;
        Transfers.push_back(std::make_unique<TConfigTransfer>(*Device));
        Transfers.back()->RegisterServiceInterfaces();
        Transfers.back()->LoadAllWithFeedback(RealPathToStored(changed), [&](TDevice&, bool Ok) { whole = Ok; });
        EXPECT_TRUE(Wait([&] { return whole.has_value() && Idle(); }));
        std::string said;
        for (const TImpWarnItem& i : Log.Items())
            if (i.UPID == 0x1072)
                said += (said.empty() ? "" : " | ") + std::string(ImpWarnTypeWord(i.MsgType)) + " " + i.Msg;
        if (whole.value_or(false))
            return said.empty() ? "ok" : "whole, yet: " + said;
        return said.empty() ? "not whole, nothing said of the motor name" : said;
    }

    // The motor wizard's road: its writing pass with the motor name set to
    // the text (as the catalogue's texts build one); "ok" when the pass
    // told no failure of it, else its words.
    std::string ByWizard(const MyAnsiString& KeptText) {
        TMotWizManager man;
        test::FakeDialog dialog;
        RegisterWizardClasses(man);
        man.SetMotorsFolder(DataPath("Motors"));
        man.SetDialog(&dialog);
        Shell.openDialogAnswer = DataPath("Motors/Linear/LM-1205.adf");
        EXPECT_TRUE(man.Init(*Device, true));
        auto* name = dynamic_cast<TWizParString*>(man.GetWizParWithName("Motor_Name"));
        EXPECT_NE(name, nullptr);
        std::string said = "<no wizard>";
        if (name) {
            name->FTreeValue = KeptText;
            name->FTreeValueKnown = true;
            Prompt.Clear();
            man.Finish();
            EXPECT_TRUE(Wait([&] { return dialog.closed > 0 && Idle(); }));
            said = "ok";
            for (const MyAnsiString& t : Prompt.Texts()) {
                const std::size_t at = t.find("\nMotor_Name: ");
                if (at != MyAnsiString::npos)
                    said = std::string(t.substr(at + 13, t.find('\n', at + 1) - at - 13));
            }
        }
        man.SetDialog(nullptr);
        man.ReleaseTree();
        return said;
    }

    // The road of a drive created offline: the firmware script's device
    // type written into its parameters; "ok" when the device type took it,
    // else the words of its refusal.
    std::string ByOffline(const MyAnsiString& KeptText) {
        TParameterService& s = Params(*Offline);
        TConfWizard& wizard = ConfWizard();
        wizard.SetDeviceType(KeptText);
        std::vector<MyAnsiString> refused;
        bool done = false;
        TServiceClient client;
        client.SetOnExecute([&](TServiceClient& C) {
            if (done) {
                C.Release();
                return;
            }
            done = true;
            C.Wait(MxInfinite);
            s.PrepareModify(C);
            refused = SetCreateOfflineParameters(s, C, wizard, nullptr);
            s.ExecuteModify(C);
        });
        client.SetOnNotify([&](TObject*) {
            if (s.Provider().CurrentClient() == &client && s.Provider().Status() == psWaitClient)
                client.Continue();
        });
        client.Connect(s.Provider());
        client.Request();
        EXPECT_TRUE(Wait([&] {
            return done && s.State() == TParameterServiceState::stReady && s.Provider().Status() == psIdle;
        }));
        client.Disconnect();
        wizard.SetDeviceType("");
        const std::string prefix = "Device Type (UPID 03FCh): ";
        for (const MyAnsiString& r : refused)
            if (r.rfind(prefix, 0) == 0)
                return std::string(r.substr(prefix.size()));
        return "ok";
    }
    MyAnsiString OfflineDeviceType() { return Params(*Offline).FindParameter(1020)->GetStrValue(); }

    TRef<TSLDictionary> ReadFile(const std::string& Path) {
        TSLStorageObject* in = Storage->GetObject(RealPathToStored(Path));
        return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(in->GetData()));
    }
    // The motor name's record in a data item of a configuration file.
    static TSLNamedCollection* MotorNameRecord(TSLDictionary& Item) {
        auto* tree = Item.NameExists("ParameterTreeData")
            ? dynamic_cast<TSLNamedCollection*>(Item.GetObjWithName("ParameterTreeData"))
            : nullptr;
        auto* array = tree ? dynamic_cast<TSLArray*>(tree->GetObjWithName("DataArray")) : nullptr;
        for (int i = 0; array && i < array->GetCount(); ++i) {
            auto* r = dynamic_cast<TSLNamedCollection*>(array->GetObjAtIndex(i));
            if (r && r->GetIntWithName("UPID") == MotorNameUPID)
                return r;
        }
        return nullptr;
    }

    std::string Export() {
        const std::string path = (Temp.Path() / "vx41.vkc").string();
        Transfers.push_back(std::make_unique<TConfigTransfer>(*Device));
        Transfers.back()->RegisterServiceInterfaces();
        Transfers.back()->Save(RealPathToStored(path));
        EXPECT_TRUE(RunUntil(WithQtEvents([&] { return Transfers.back()->ExecuteCommand() == ecIdle; }),
                             vo::test::HangLimit));
        return path;
    }

    test::TTempFolder Temp;
    TImpWarnLog Log;
    TImportWarnings* PrevWarnings = nullptr;
    std::vector<std::unique_ptr<TConfigTransfer>> Transfers;
    std::string Exported;
    std::size_t Mark = 0;
    TDevice* Offline = nullptr; // made offline from the export
};

TEST_F(DriveTextRuleTest, EveryRoadWritesATextWholeOrRefusesItAlike) {
    Login();
    Exported = Export();
    ShowDirectory("Motor");
    Offline = &NewDevice("VelkorOffline");
    Offline->SetStrVar("ConfigFile", RealPathToStored(Exported));
    ASSERT_TRUE(Start(*Offline));
    ASSERT_NE(Params(*Offline).FindParameter(1020), nullptr);

    const std::string tooLong =
        std::string(TextTooLongText) + " Motor Name keeps 16 characters, the text has 17: nothing was written.";
    struct TCase {
        const char* Name;
        std::string Script; // the script's literal
        QString Typed; // what the field gets
        std::string Text; // the file's string (UTF-8; letters code page 1252 lacks kept)
        std::string Outcome; // "ok" or the refusal's words
        std::string Wire; // the write the drive gets when taken
    };
    const TCase cases[] = {
        {"fits", "'Motor1'", "Motor1", "Motor1", "ok", "16 02 72 10 4D 6F 74 6F 72 31 00"},
        {"exactly full", "'ABCDEFGHIJKLMNOP'", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", "ok",
         "16 02 72 10 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50"},
        {"one too long", "'ABCDEFGHIJKLMNOPQ'", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", tooLong, ""},
        {"letters", "'" + test::KeptLiteral("Мотор1") + "'", QString::fromUtf8("Мотор1"), "Мотор1",
         UnstorableEntryText, ""},
        {"a NUL inside", "'a' 0 chr add 'b' add", QString("a") + QChar(0) + "b", std::string("a\0b", 3),
         TextWithNulText, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A string of the file as the program writes one: letters kept.
        TRef<TSLString> stored = MakeRef<TSLString>(Utf8ToCp1252Kept(c.Text), TSLString::TForm::Text);
        const MyAnsiString kept = Utf8ToCp1252Kept(c.Text);
        struct TRoad {
            const char* Name;
            std::function<std::string()> Run;
        };
        const TRoad roads[] = {
            {"script", [&] { return ByScript(c.Script); }},
            {"field", [&] { return ByField(c.Typed); }},
            {"import", [&] { return ByImport(*stored); }},
            {"motor wizard", [&] { return ByWizard(kept); }},
            {"created offline", [&] { return ByOffline(kept); }},
        };
        for (const TRoad& road : roads) {
            SCOPED_TRACE(road.Name);
            SetMotorName(Before);
            Mark = FramesIn().size();
            const bool offline = road.Name == std::string("created offline");
            const MyAnsiString typeBefore = OfflineDeviceType();
            const std::string said = road.Run();
            std::string expected =
                c.Outcome == "ok" || road.Name != std::string("import") ? c.Outcome : "Warning, " + c.Outcome;
            if (offline && expected.find("Motor Name") != std::string::npos)
                expected.replace(expected.find("Motor Name"), 10, "Device Type");
            // The window's box names the drive, as the project holds another
            // (the offline one): the same words after the drive's name.
            if (road.Name == std::string("field") && c.Outcome != "ok")
                expected = std::string(DriveQuestionPrefix(*Device)) + expected;
            EXPECT_EQ(said, expected);
            if (offline) {
                // An offline drive sends nothing; its device type holds the
                // text, or what it held.
                EXPECT_EQ(MotorNameWrites(), std::vector<std::string>{});
                EXPECT_EQ(OfflineDeviceType(), c.Outcome == "ok" ? Utf8ToCp1252(c.Text) : typeBefore);
            } else if (c.Outcome == "ok") {
                EXPECT_EQ(MotorNameWrites(), std::vector<std::string>{c.Wire});
                const std::string bytes = Utf8ToCp1252(c.Text);
                EXPECT_EQ(SimToHex(MotorName()).substr(0, bytes.size() * 3 - 1), SimToHex(SimBytes(bytes.begin(), bytes.end())));
            } else {
                EXPECT_EQ(MotorNameWrites(), std::vector<std::string>{});
                EXPECT_EQ(MotorName(), Before);
            }
        }
    }
}

} // namespace
} // namespace vo
