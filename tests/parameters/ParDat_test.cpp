// Parameter classes in configuration files end to end: the export of the
// sample drive vx41 and its import into its successor vx42 (other limits,
// units, address usages and choices) through the configuration transfer,
// over pseudo-terminals; the import log and its file; the tree data's own
// rules (busy states, stored form).
#include "tests/parameters/ParDatFixture.h"

#include "kernel/CsServices.h"
#include "kernel/ExeCtrl.h"
#include "parameters/PtDir.h"
#include "parameters/PtInt.h"
#include "parameters/PtStr.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace vo {
namespace {

using test::ExpectError;

class ParDatTest : public test::ParDatTestBase {
protected:
    TRef<TSLDictionary> ReadFile(const std::string& Path) {
        TSLStorageObject* o = Storage->GetObject(RealPathToStored(Path));
        return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o->GetData()));
    }
    static TSLDictionary* Tree(TSLDictionary& Item) {
        return dynamic_cast<TSLDictionary*>(Item.GetObjWithName("ParameterTreeData"));
    }
    static TSLNamedCollection* Record(TSLDictionary& Item, std::int64_t UPID) {
        auto* a = dynamic_cast<TSLArray*>(Tree(Item)->GetObjWithName("DataArray"));
        for (int i = 0; i < a->GetCount(); ++i) {
            auto* r = dynamic_cast<TSLNamedCollection*>(a->GetObjAtIndex(i));
            if (r->GetIntWithName("UPID") == UPID)
                return r;
        }
        return nullptr;
    }
    // Imports File into D; false when the transfer did not end.
    bool Import(TDevice& D, const std::string& File) {
        TConfigTransfer& t = Transfer(D);
        t.LoadAll(RealPathToStored(File));
        TParameterService& s = Params(D);
        return RunUntil(
            [&] {
                // The service writes for the import only while it is flagged.
                if (s.State() == TParameterServiceState::stModify)
                    LoadingWhileWriting &= s.LoadingConfiguration();
                LoadingSeen |= s.LoadingConfiguration();
                return t.ExecuteCommand() == ecIdle;
            },
            vo::test::HangLimit);
    }
    bool LoadingWhileWriting = true;
    bool LoadingSeen = false;
};

TEST_F(ParDatTest, ExportWritesOneItemPerClassWithTheStoredTexts) {
    TDevice& d = Vx41();
    const std::string path = Export(d);
    TRef<TSLDictionary> file = ReadFile(path);
    ASSERT_TRUE(file) << Read(path);
    auto* items = dynamic_cast<TSLArray*>(file->GetObjWithName("Items"));
    ASSERT_NE(items, nullptr);

    const std::vector<MyAnsiString> classes = {"Motor", "Monitor", "Drive", "Setup", "Control Panel",
                                               "Inputs and Outputs", "Commissioning"};
    ASSERT_EQ(items->GetCount(), static_cast<int>(classes.size()));
    TSLDictionary* setup = nullptr;
    for (int i = 0; i < items->GetCount(); ++i) {
        auto* item = dynamic_cast<TSLDictionary*>(items->GetObjAtIndex(i));
        auto* info = dynamic_cast<TSLDictionary*>(item->GetObjWithName("Info"));
        EXPECT_EQ(info->GetStrWithName("Type"), "Parameters");
        EXPECT_EQ(info->GetIntWithName("Version"), 2);
        EXPECT_EQ(info->GetStrWithName("Path"), "Configuration");
        EXPECT_EQ(info->GetStrWithName("Name"), classes[static_cast<size_t>(i)]);
        EXPECT_TRUE(Trace.Contains("Get Parameter Data " + classes[static_cast<size_t>(i)]));
        TSLDictionary* tree = Tree(*item);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->GetNameAtIndex(0), "DataArray");
        EXPECT_EQ(tree->GetNameAtIndex(1), "TreeName");
        auto* array = dynamic_cast<TSLArray*>(tree->GetObjWithName("DataArray"));
        ASSERT_GT(array->GetCount(), 0);
        for (int k = 0; k < array->GetCount(); ++k) {
            auto* r = dynamic_cast<TSLRecord*>(array->GetObjAtIndex(k));
            ASSERT_NE(r, nullptr);
            EXPECT_LE(r->GetIntWithName("UPID"), 0xFFFF);
        }
        if (classes[static_cast<size_t>(i)] == "Setup")
            setup = item;
    }
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(Tree(*setup)->GetStrWithName("TreeName"), "VxMotion_Std_V1S2");
    TSLNamedCollection* acc = Record(*setup, 4110);
    ASSERT_NE(acc, nullptr);
    std::vector<MyAnsiString> fields;
    for (int i = 0; i < acc->GetCount(); ++i) fields.push_back(acc->GetNameAtIndex(i));
    EXPECT_EQ(fields, (std::vector<MyAnsiString>{"Attribute", "Caption", "Data", "Default", "Max", "Min", "UPID", "UUID"}));
    EXPECT_EQ(acc->GetStrWithName("Caption"), "Setup\\Acceleration");
    EXPECT_EQ(acc->GetStrWithName("Data"), "150");
    EXPECT_EQ(acc->GetStrWithName("Default"), "50");
    EXPECT_EQ(acc->GetStrWithName("Min"), "0");
    EXPECT_EQ(acc->GetStrWithName("Max"), "200");
    EXPECT_EQ(acc->GetIntWithName("Attribute"), 15);
    EXPECT_EQ(acc->GetIntWithName("UUID"), 0);
    // A UPID value is stored as the master UPID it names (0x0105 -> 256).
    ASSERT_NE(Record(*setup, 4117), nullptr);
    EXPECT_EQ(Record(*setup, 4117)->GetStrWithName("Data"), "256");
    // Radio children hold no value of their own.
    EXPECT_NE(Record(*setup, 4116), nullptr);
    EXPECT_EQ(Record(*setup, 65622), nullptr);
    EXPECT_EQ(ParameterTreeData().State(), TParameterTreeDataState::stReady);
    EXPECT_TRUE(ParameterTreeData().Items().empty());
}

TEST_F(ParDatTest, ImportIntoTheSuccessorFollowsItsLimitsChoicesAndAddressUsage) {
    TDevice& a = Vx41();
    const std::string path = Export(a);
    TDevice& b = Vx42();
    TParameterService& s = Params(b);
    ASSERT_TRUE(Import(b, path));

    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "Change,03E8h, Drive\\Device Name, The import changes the drive's Device Name from 'VX42 axis 1' "
                  "to 'VX41 axis 1'.",
                  "Info,100Eh, Setup\\Acceleration, Maximal value has changed!",
                  "Change,100Eh, Setup\\Acceleration, Parameter value too big! It has been set to the maximal value!",
                  "Info,100Fh, Setup\\Holding Time, Unit changed!",
                  "Warning,1010h, Setup\\Legacy Option, Parameter does not exist in the destination system!",
                  "Info,1012h, Setup\\Brake Time, The parameter is read only in the destination system!",
                  "Warning,1013h, Setup\\Brake Ramp, The parameter is read only in the destination system! The value "
                  "in the source and destination system are different!",
                  "Change,1014h, Setup\\Feedback Source, The selected child in the source system does not exist in the "
                  "destination system! The parameter has been set to default!",
                  "Change,1016h, Setup\\Motion Limits\\Jerk Limit, The parameter exists in the destination system but "
                  "not in the source system. The parameter has been set to default!",
                  // Another tree ID changes what the window shows for the drive: said like its name.
                  "Change,0561h, Inputs and Outputs\\Drive State, The import changes the drive's MC tree ID (Drive "
                  "State) from '1' to '2'. What the window shows for the drive (its IO panel, for one) follows the "
                  "new ID."}));

    // Clipped to 100, the default choice, the UPID value translated (256 ->
    // 0x0107), the new parameter's default; the read-only one untouched.
    EXPECT_EQ(Count42("89 02 0E 10 64 00"), 1u);
    EXPECT_EQ(Count42("89 02 14 10 01 00"), 1u);
    EXPECT_EQ(Count42("89 02 15 10 07 01"), 1u);
    EXPECT_EQ(Count42("89 02 16 10 07 00"), 1u);
    for (const std::string& f : Frames42())
        EXPECT_NE(f.rfind("89 ", 0) == 0 ? f.substr(6, 5) : "", "13 10") << f;
    EXPECT_EQ(s.FindParameter(4110)->GetIntValue(), 100);
    EXPECT_EQ(s.FindParameter(4117)->GetIntValue(), 0x0107);
    // The device name of vx41 came along, and the result message says so.
    EXPECT_EQ(s.FindParameter(1000)->GetStrValue(), "VX41 axis 1");
    bool renameSaid = false;
    for (const MyAnsiString& t : Prompt.Texts())
        renameSaid |= t.find("\rThe import changes the drive's Device Name from 'VX42 axis 1' to 'VX41 axis 1'.") !=
            MyAnsiString::npos;
    EXPECT_TRUE(renameSaid);

    // The writes of a class go in one pass, flagged as a configuration load.
    EXPECT_TRUE(LoadingSeen);
    EXPECT_TRUE(LoadingWhileWriting);
    EXPECT_FALSE(s.LoadingConfiguration());
    EXPECT_TRUE(Trace.Contains("Set Parameter Data Setup"));
    EXPECT_EQ(ParameterTreeData().State(), TParameterTreeDataState::stReady);

    // The automatic log in the user's data folder, named by the clock.
    const std::filesystem::path log = Temp.Path() / "LOG" / "ImpLog_20261212_070809.log";
    ASSERT_TRUE(std::filesystem::exists(log)) << Read(log.string());
    const std::string text = Read(log.string());
    EXPECT_EQ(text.rfind("Date: 12.12.2026\r\nTime: 07:08:09\r\nConfiguration File Name: " + path +
                             "\r\n\r\nType of Message, UPID, Path, Message\r\n\r\nChange,03E8h, Drive\\Device Name, "
                             "The import changes the drive's Device Name from 'VX42 axis 1' to 'VX41 axis 1'.\r\n"
                             "Info,100Eh, Setup\\Acceleration, Maximal value has changed!\r\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(Log.AFileName, RealPathToStored(log));
    bool named = false;
    for (const MyAnsiString& t : Prompt.Texts())
        named |= t.find("ImpLog_20261212_070809.log") != MyAnsiString::npos;
    EXPECT_TRUE(named);
}

TEST_F(ParDatTest, AWriteTheDriveRefusesAbortsTheImport) {
    TDevice& a = Vx41();
    const std::string path = Export(a);
    TDevice& b = Vx42();
    Runner8->Faults().Add("cmd=89 upid=100E status=C8");
    ASSERT_TRUE(Import(b, path));
    TParameterService& s = Params(b);
    EXPECT_FALSE(s.LoadingConfiguration());
    EXPECT_EQ(s.State(), TParameterServiceState::stReady);
    // The rest of the class's pass and the classes after it are not written.
    EXPECT_EQ(Count42("89 02 16 10 07 00"), 0u);
    for (const std::string& f : Frames42())
        EXPECT_NE(f.rfind("89 02 34 12", 0), 0u) << "a class after the refused write: " << f;
    // The message names the refused parameter and the drive's reason.
    MyAnsiString message;
    for (const MyAnsiString& t : Prompt.Texts())
        if (t.rfind("Error by configuration download!", 0) == 0)
            message = t;
    EXPECT_NE(message.find("The drive refused the parameter 'Setup\\Acceleration' (UPID 100Eh): the drive "
                           "does not let this parameter be written (C8h)."),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("written before; the import log lists them"), std::string::npos) << message;
    EXPECT_EQ(ParameterTreeData().State(), TParameterTreeDataState::stReady);

    // The import log: the refusal, and every write the drive took before it
    // (the classes before "Setup" and Setup's parameters before 100Eh).
    const std::vector<std::string> lines = LogLines();
    std::size_t refused = 0, written = 0;
    for (const std::string& l : lines) {
        if (l.rfind("Warning,100Eh, Setup\\Acceleration, The drive refused the value: the drive does not let this "
                    "parameter be written (C8h)",
                    0) == 0)
            ++refused;
        if (l.find("Written into the drive before the import ended") != std::string::npos) {
            ++written;
            EXPECT_EQ(l.find("100Eh"), std::string::npos) << l;
        }
    }
    EXPECT_EQ(refused, 1u);
    EXPECT_GT(written, 0u);
    EXPECT_NE(message.find(std::to_string(written) + " parameters were written before"), std::string::npos) << message;
    std::size_t writes = 0;
    for (const std::string& f : Frames42())
        writes += (f.rfind("89 0", 0) == 0 || f.rfind("16 0", 0) == 0) && f.substr(0, 11) != "89 02 0E 10";
    EXPECT_EQ(writes, written);

    // The views show what the drive holds: the refused value is read again.
    const auto frames = Frames42();
    const auto refusedAt = std::find_if(frames.begin(), frames.end(),
                                        [](const std::string& f) { return f.rfind("89 02 0E 10", 0) == 0; });
    ASSERT_NE(refusedAt, frames.end());
    EXPECT_TRUE(std::any_of(refusedAt, frames.end(), [](const std::string& f) {
        return (f.rfind("88 0", 0) == 0 || f.rfind("15 0", 0) == 0) && f.substr(6, 5) == "0E 10";
    }));
    const std::int64_t onDrive = Runner8->WithDrive([](SimDrive& D) {
        const SimBytes& v = D.FindParameter(0x100E)->ram;
        return std::int64_t(std::uint8_t(v[0]) | std::uint8_t(v[1]) << 8);
    });
    EXPECT_EQ(s.FindParameter(4110)->GetIntValue(), onDrive);
    EXPECT_TRUE(s.ImportWritten().empty() || s.ImportRefused().Node == nullptr);
}

// An import a refusal cuts off: the log tells only what happened. A
// parameter whose write never went has no entry saying it was set to its
// default or brought into its limits; each write the drive took names the
// value it got (one the source lacks, its default). Cut at the third write,
// at the first default, and just after it.
TEST_F(ParDatTest, TheLogOfAnImportCutOffTellsOnlyTheWritesThatWent) {
    TDevice& a = Vx41();
    const std::string path = Export(a);
    TDevice& b = Vx42();
    const auto upidOf = [](const std::string& Line) {
        const std::size_t comma = Line.find(',');
        return static_cast<std::int32_t>(std::stoi(Line.substr(comma + 1, Line.find('h', comma) - comma - 1), nullptr, 16));
    };
    // The whole import first: the order of its writes, and the parameters
    // it sets to their defaults.
    const std::size_t mark = Frames42().size();
    ASSERT_TRUE(Import(b, path));
    std::vector<std::int32_t> order;
    const std::vector<std::string> frames = Frames42();
    for (std::size_t i = mark; i < frames.size(); ++i)
        if (frames[i].rfind("89 ", 0) == 0)
            order.push_back(std::stoi(frames[i].substr(9, 2) + frames[i].substr(6, 2), nullptr, 16));
    std::set<std::int32_t> defaulted;
    for (const std::string& l : LogLines())
        if (l.find("but not in the source system. The parameter has been set to default!") != std::string::npos)
            defaulted.insert(upidOf(l));
    const std::size_t firstDefault =
        std::find_if(order.begin(), order.end(), [&](std::int32_t U) { return defaulted.count(U) > 0; }) - order.begin();
    ASSERT_LT(firstDefault + 1, order.size());

    TParameterService& s = Params(b);
    for (const std::size_t cut : {std::size_t{3}, firstDefault + 1, firstDefault + 2}) {
        SCOPED_TRACE("refused: write " + std::to_string(cut));
        Runner8->Faults().Add("cmd=89 from=" + std::to_string(cut) + " times=1 status=C4");
        ASSERT_TRUE(Import(b, path));
        Runner8->Faults().Clear();
        std::set<std::int32_t> written;
        for (const TParameter* p : s.ImportWritten())
            written.insert(p->UPID());
        // (Texts go with writes of their own, not counted in the cut.)
        EXPECT_TRUE(written.count(order[cut - 2]));
        EXPECT_FALSE(written.count(order[cut - 1]));
        // What the log says each write did to the configuration's value.
        std::map<std::int32_t, std::string> altered;
        for (const std::string& l : LogLines()) {
            if (l.find("It has been set to the maximal value!") != std::string::npos)
                altered[upidOf(l)] = ", its maximal value (the configuration's is above it).";
            if (l.find("It has been set to the minimal value!") != std::string::npos)
                altered[upidOf(l)] = ", its minimal value (the configuration's is below it).";
            if (l.find("does not exist in the destination system! The parameter has been set to default!") !=
                std::string::npos)
                altered[upidOf(l)] = ", its default (the configuration's choice does not exist in it).";
        }
        std::size_t writtenLines = 0, defaults = 0;
        for (const std::string& l : LogLines()) {
            const bool tellsAWrite = l.find("has been set to default!") != std::string::npos ||
                l.find("has been set to the minimal value!") != std::string::npos ||
                l.find("has been set to the maximal value!") != std::string::npos ||
                l.find("The import changes the drive's") != std::string::npos;
            if (tellsAWrite) {
                EXPECT_TRUE(written.count(upidOf(l))) << "a write that never went: " << l;
            }
            if (l.find("Written into the drive before the import ended") == std::string::npos)
                continue;
            ++writtenLines;
            EXPECT_TRUE(written.count(upidOf(l))) << l;
            const TParameter* p = s.FindParameterWithDeviceUPID(upidOf(l));
            ASSERT_NE(p, nullptr) << l;
            // The value each got, as the drive holds it now (read back).
            TValueRec v;
            p->GetScaledValue(v, usSI, "SCALED");
            EXPECT_NE(l.find(": the drive holds " + v.ValueStr + ", "), std::string::npos) << l << " / " << v.ValueStr;
            if (defaulted.count(upidOf(l))) {
                ++defaults;
                EXPECT_NE(l.find(", its default (the configuration has no value for it)."), std::string::npos) << l;
            } else {
                const auto a = altered.find(upidOf(l));
                EXPECT_NE(l.find(a == altered.end() ? ", the configuration's value." : a->second), std::string::npos) << l;
            }
        }
        EXPECT_EQ(writtenLines, written.size());
        EXPECT_EQ(defaults, cut == firstDefault + 2 ? 1u : 0u);
    }
}

// Imports into two drives started at once each go their own way: neither
// meets the other's parameter tree data.
TEST_F(ParDatTest, ImportsStartedAtOnceIntoTwoDrivesBothGoIn) {
    TDevice& a = Vx41();
    TDevice& b = Vx42();
    const std::string fromA = Export(a, "own41.vkc");
    const std::string fromB = Export(b, "own42.vkc");
    Prompt.Clear();
    TConfigTransfer& intoA = Transfer(a);
    TConfigTransfer& intoB = Transfer(b);
    intoA.LoadAll(RealPathToStored(fromA));
    intoB.LoadAll(RealPathToStored(fromB));
    ASSERT_TRUE(Idle(intoA));
    ASSERT_TRUE(Idle(intoB));
    EXPECT_FALSE(intoA.ImportAborted());
    EXPECT_FALSE(intoB.ImportAborted());
    for (const MyAnsiString& t : Prompt.Texts())
        EXPECT_EQ(t.find("is not allowed in this state"), MyAnsiString::npos) << t;
}

// An import of vx41's own export that a write without an answer ends (a
// drive that stalls on 1403h), while the drive answers no read either: the
// import reads back every value it wrote, and each read the link lost
// leaves its node owed a read. The nodes, as the import left them.
struct THalfImport {
    TParameter* Stalled = nullptr;
    std::vector<TParameter*> Written;
};

class ParDatHalfImportTest : public ParDatTest {
protected:
    THalfImport HalfImport(TDevice& D, const std::string& Path) {
        TParameterService& s = Params(D);
        THalfImport h{s.FindParameterWithDeviceUPID(0x1403), {}};
        const int write = Runner->Faults().Add("cmd=89 upid=1403 times=0 drop");
        const int reads = Runner->Faults().Add("cmd=88 times=0 drop");
        const int texts = Runner->Faults().Add("cmd=15 times=0 drop");
        const std::size_t mark = FramesIn().size();
        EXPECT_TRUE(Import(D, Path));
        Runner->Faults().Remove(write);
        Runner->Faults().Remove(reads);
        Runner->Faults().Remove(texts);
        h.Written = s.ImportWritten();
        EXPECT_FALSE(h.Written.empty());
        EXPECT_TRUE(Transfers.back()->ImportAborted());
        // Every value the import wrote, and the one it stalled on, was asked
        // for again (a read the drive did not answer does not end the read
        // back).
        std::set<std::int32_t> read;
        const std::vector<std::string> frames = FramesIn();
        for (std::size_t i = mark; i < frames.size(); ++i)
            if (frames[i].rfind("88 0", 0) == 0 || frames[i].rfind("15 0", 0) == 0)
                read.insert(std::stoi(frames[i].substr(9, 2) + frames[i].substr(6, 2), nullptr, 16));
        std::vector<TParameter*> asked = h.Written;
        asked.push_back(h.Stalled);
        for (TParameter* p : asked) {
            EXPECT_TRUE(read.count(p->UPID())) << p->GetPath() << " was not read back";
            EXPECT_FALSE(p->GetValid()) << p->GetPath();
        }
        std::vector<TParameter*> owed = s.ReadsOwed();
        std::sort(owed.begin(), owed.end());
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(owed, asked);
        return h;
    }
};

TEST_F(ParDatHalfImportTest, WhatTheLinkLostIsReadOnceTheDriveAnswers) {
    TDevice& d = Vx41();
    const std::string path = Export(d);
    TParameterService& s = Params(d);
    const THalfImport h = HalfImport(d, path);
    // Why a node holds no value, told beside "Parameter not valid".
    EXPECT_NE(h.Written.front()->NotValidText().find("; it is read again once the drive answers"), MyAnsiString::npos)
        << h.Written.front()->NotValidText();

    // The drive is silent for a while and answers again: what the link lost
    // is read, no view asking for it.
    const int silence = Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(RunUntil([&] { return d.DeviceType() == dtConnectionLost; }, vo::test::HangLimit));
    Runner->Faults().Remove(silence);
    ASSERT_TRUE(RunUntil([&] { return d.DeviceType() == dtOnline && s.ReadsOwed().empty(); }, vo::test::HangLimit));
    EXPECT_TRUE(h.Stalled->GetValid());
    for (TParameter* p : h.Written)
        EXPECT_TRUE(p->GetValid()) << p->GetPath();
}

// The same import again puts the whole configuration in, the values not
// known included, and ends in success.
TEST_F(ParDatHalfImportTest, TheSameImportAgainRepairsTheDrive) {
    TDevice& d = Vx41();
    const std::string path = Export(d);
    TParameterService& s = Params(d);
    const THalfImport h = HalfImport(d, path);
    // The drive's password is one of the values not known now: the file's
    // password is asked for (and given).
    TRef<TSLDictionary> file = ReadFile(path);
    const MyAnsiString password = dynamic_cast<TSLDictionary*>(file->GetObjWithName("Info"))->GetStrWithName("L1PW");
    ASSERT_FALSE(password.empty());
    int asked = 0;
    SetConfigPasswordPrompt([&](const TConfigPasswordQuestion&, MyAnsiString& P) {
        ++asked;
        P = password;
        return true;
    });
    Prompt.Clear();
    const std::size_t mark = FramesIn().size();
    ASSERT_TRUE(Import(d, path));
    SetConfigPasswordPrompt(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Transfers.back()->ActionSuccess()) << (Prompt.Texts().empty() ? "" : Prompt.Texts().back());
    EXPECT_FALSE(Transfers.back()->ImportAborted());
    for (const MyAnsiString& t : Prompt.Texts())
        EXPECT_EQ(t.find(ParameterNotValidText), MyAnsiString::npos) << t;
    EXPECT_TRUE(h.Stalled->GetValid());
    for (TParameter* p : h.Written)
        EXPECT_TRUE(p->GetValid()) << p->GetPath();
    EXPECT_TRUE(s.ReadsOwed().empty());
    std::size_t writes = 0;
    const std::vector<std::string> frames = FramesIn();
    for (std::size_t i = mark; i < frames.size(); ++i)
        writes += frames[i].rfind("89 02 03 14", 0) == 0;
    EXPECT_EQ(writes, 1u) << "the value it stalled on is written";
}

TEST_F(ParDatTest, TheShippedConfigurationImportsCleanlyIntoTheSampleDrive) {
    TDevice& d = Vx41();
    ASSERT_TRUE(Import(d, std::string(VO_DATA_DIR) + "/Configs/VX41-Drive.vkc"));
    for (const MyAnsiString& t : Prompt.Texts())
        EXPECT_EQ(t.find("Error by configuration download!"), std::string::npos) << t;
    for (const std::string& l : LogLines())
        EXPECT_EQ(l.find("refused"), std::string::npos) << l;
    // The sample is an export of this drive: Motor\Max Current 2.5 A is on
    // the drive and in the tree.
    EXPECT_EQ(Params(d).FindParameter(4096)->GetIntValue(), 2500);
    EXPECT_EQ(Runner->WithDrive([](SimDrive& D) { return D.FindParameter(0x1000)->ram; }), SimHex("C4 09"));
    // Every parameter class of the export is taken (the other items have no
    // service here; the program takes them all).
    for (const MyAnsiString& t : Prompt.Texts())
        EXPECT_EQ(t.find("'Parameters' was left out"), std::string::npos) << t;
}

// A string goes back into the drive byte for byte: the drive's own export
// of a motor name that holds 0x81 and bytes that read as a letter after it
// is imported unchanged and whole. A value that cannot go in as the file
// holds it is not written, the log says why and the import is not whole: a
// string of the file that keeps a letter the drive lacks, one longer than
// the parameter holds (64 though the drive keeps 80).
TEST_F(ParDatTest, AStringGoesInByteForByteOrIsNotWritten) {
    const MyAnsiString held("\x81\xD0\xB6\x78\x40\x81\xC2\x81", 8);
    Attach("vx41.drive");
    Runner->WithDrive([&](SimDrive& D) {
        D.FindParameter(0x1072)->ram = D.FindParameter(0x1072)->rom = SimBytes(held.begin(), held.end());
        D.FindParameter(0x1072)->ram.resize(16);
        D.FindParameter(0x1072)->rom.resize(16);
        return 0;
    });
    TDevice& d = Online("COM7");
    ASSERT_EQ(Params(d).FindParameter(4205)->GetStrValue(), held);
    const std::string path = Export(d);
    auto import = [&](const std::string& File) {
        Log.Clear();
        std::optional<bool> whole;
        Transfer(d).LoadAllWithFeedback(RealPathToStored(File), [&](TDevice&, bool Ok) { whole = Ok; });
        EXPECT_TRUE(RunUntil([&] { return whole.has_value(); }, vo::test::HangLimit));
        return whole.value_or(false);
    };
    auto changes = [&] {
        std::vector<std::string> out;
        for (const std::string& l : LogLines())
            if (l.rfind("Change,", 0) == 0 && l.find("default") == std::string::npos)
                out.push_back(l);
        return out;
    };
    auto written = [&](const std::string& Upid) {
        std::string last;
        for (const std::string& f : FramesIn())
            if (f.rfind("16 02 " + Upid, 0) == 0)
                last = f;
        return last;
    };

    EXPECT_TRUE(import(path));
    EXPECT_EQ(written("72 10"), "16 02 72 10 81 D0 B6 78 40 81 C2 81 00");
    EXPECT_EQ(changes(), std::vector<std::string>{});
    EXPECT_EQ(Params(d).FindParameter(4205)->GetStrValue(), held);

    // The file changed: a letter and a text of 70 characters.
    TRef<TSLDictionary> file = ReadFile(path);
    ASSERT_TRUE(file);
    auto* items = dynamic_cast<TSLArray*>(file->GetObjWithName("Items"));
    TSLNamedCollection* name = nullptr;
    TSLNamedCollection* description = nullptr;
    for (int i = 0; i < items->GetCount(); ++i) {
        auto* item = dynamic_cast<TSLDictionary*>(items->GetObjAtIndex(i));
        name = name ? name : Record(*item, 4205);
        description = description ? description : Record(*item, 8193);
    }
    ASSERT_NE(name, nullptr);
    ASSERT_NE(description, nullptr);
    name->SetObjWithName("Data", MakeRef<TSLString>(Utf8ToCp1252Kept("\xD0\xB6x"), TSLString::TForm::Text).Get());
    description->SetStrWithName("Data", std::string(70, 'd'));
    const std::string changed = (Temp.Path() / "changed.vkc").string();
    TSLStorageObject* out = Storage->CreateObject(RealPathToStored(changed));
    out->SetData(file.Get());
    out->Write();

    const std::size_t before = FramesIn().size();
    EXPECT_FALSE(import(changed));
    for (std::size_t i = before; i < FramesIn().size(); ++i) {
        EXPECT_NE(FramesIn()[i].rfind("16 02 72 10", 0), 0u) << FramesIn()[i];
        EXPECT_NE(FramesIn()[i].rfind("16 02 01 20", 0), 0u) << FramesIn()[i];
    }
    EXPECT_EQ(changes(), std::vector<std::string>{});
    std::vector<std::string> warnings;
    for (const std::string& l : LogLines())
        if (l.rfind("Warning,", 0) == 0)
            warnings.push_back(l);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Warning,1072h, Motor\\Motor Name, " + std::string(UnstorableEntryText), "Warning,2001h, Drive\\Description, " + std::string(TextTooLongText) + " Description keeps 64 characters, the text has 70: nothing was written."}));
    EXPECT_EQ(Params(d).FindParameter(4205)->GetStrValue(), held);
}

// Also an integer whose value is not known (never read, or left unknown by
// a write of an earlier import that got no answer) takes the file's value:
// its limits do not depend on the value, and writing it is what makes it
// known again.
TEST_F(ParDatTest, AnOfflineDestinationTakesEveryValueAlsoOneNotKnown) {
    TDevice& a = Vx41();
    const std::string path = Export(a);
    const std::int64_t holding = Params(a).FindParameter(4111)->GetIntValue();
    TDevice& off = NewDevice("VelkorOffline");
    off.SetStrVar("ConfigFile", RealPathToStored(path));
    ASSERT_TRUE(Start(off));
    ASSERT_EQ(off.State(), dstStarted);
    TParameterService& s = Params(off);
    // A read-only parameter changed offline, an integer never read.
    ASSERT_TRUE(Write(s, 0x0105, "99", "DEC"));
    ASSERT_TRUE(Write(s, 0x100F, "7", "DEC"));
    s.FindParameter(4111)->ClrAttrFlag(AttrValid);
    ASSERT_TRUE(Import(off, path));

    EXPECT_FALSE(Trace.Contains("can't set parameter 'Holding Time'"));
    ASSERT_TRUE(s.FindParameter(4111)->GetValid());
    EXPECT_EQ(s.FindParameter(4111)->GetIntValue(), holding);
    EXPECT_EQ(s.FindParameter(256)->GetIntValue(), 8) << "read only, yet written offline";
    EXPECT_EQ(s.FindParameter(4110)->GetIntValue(), 150);
    EXPECT_EQ(s.FindParameter(4115)->GetIntValue(), 20);
    EXPECT_EQ(s.FindParameter(4117)->GetIntValue(), 0x0105);
    for (const std::string& l : LogLines())
        EXPECT_EQ(l.find("read only"), std::string::npos) << l;
}

TEST_F(ParDatTest, TheTreeDataRefusesWhileBusyAndKeepsItsStoredForm) {
    TDevice& d = Vx41();
    TParameterService& s = Params(d);
    TParameterTreeData data;
    int responses = 0;
    data.GetData(s, *s.FindClassRoot("Setup"), [&](TParameterTreeData&) { ++responses; });
    ExpectError<Exception>([&] { data.GetData(s, *s.FindClassRoot("Setup"), nullptr); },
                           "TParameterTreeData.GetData: wrong state");
    ExpectError<Exception>([&] { data.PutData(s, nullptr); }, "TParameterTreeData.GetData: wrong state");
    ExpectError<Exception>([&] { data.Clear(); }, "TParameterTreeData.Clear: is not allowed in this state");
    ASSERT_TRUE(RunUntil([&] { return responses > 0; }, vo::test::HangLimit));
    EXPECT_EQ(responses, 1);
    EXPECT_FALSE(s.Provider().CurrentClient());

    // A master UPID above 0xFFFF stays in memory but is not stored.
    data.AddParameter(0x10000, "VxMotion_Std_V1S2").Data = "1";
    ExpectError<Exception>([&] { data.AddParameter(1, "VxIntf_Std_V1S1"); }, "Parameter ......");
    TRef<TSLDictionary> dict = MakeRef<TSLDictionary>();
    data.WriteToDict(*dict);
    const size_t count = data.Items().size();
    auto* array = dynamic_cast<TSLArray*>(
        dynamic_cast<TSLDictionary*>(dict->GetObjWithName("ParameterTreeData"))->GetObjWithName("DataArray"));
    EXPECT_EQ(array->GetCount(), static_cast<int>(count) - 1);

    // Read back: the same items; a dictionary without the entry changes nothing.
    TParameterTreeData back;
    back.ReadFromDict(&s, *dict);
    ASSERT_EQ(back.Items().size(), count - 1);
    EXPECT_EQ(back.Items()[0].Caption, data.Items()[0].Caption);
    EXPECT_EQ(back.TreeName(), "VxMotion_Std_V1S2");
    TRef<TSLDictionary> empty = MakeRef<TSLDictionary>();
    EXPECT_ANY_THROW(back.ReadFromDict(&s, *empty));
    EXPECT_EQ(back.Items().size(), count - 1);
}

TEST_F(ParDatTest, TheDataInterfaceOffersTheClassesAndIgnoresOtherCommands) {
    TDevice& d = Vx41();
    TDataInterface* i = Params(d).GetDataInterface();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->Caption(), "Parameters");
    EXPECT_EQ(i->GetTypeName(0), "Parameters");
    ExpectError<Exception>([&] { i->GetTypeName(1); }, "index out of bounds");
    ASSERT_EQ(i->GetDataCount(), 7);
    TDataItem item;
    item.CreateDataDict();
    i->GetDataInfo(1, item);
    EXPECT_EQ(item.GetDataName(), "Monitor");
    EXPECT_EQ(item.GetVersion(), 2);

    // A class the device lacks ends the command at once with its error.
    TExecuteControl ctrl;
    i->SetCurrentExecCtrl(&ctrl);
    item.SetDataName("Nowhere");
    ctrl.SetCommand(2);
    ctrl.SetData(&item);
    ExpectError<Exception>([&] { i->Execute(ctrl); }, "TParameterDataInterface: no parameter class 'Nowhere'");
    EXPECT_EQ(ctrl.Status(), 0);
    EXPECT_FALSE(ctrl.Waiting());
    ctrl.SetCommand(5);
    i->Execute(ctrl);
    EXPECT_EQ(ctrl.Status(), 0);
    EXPECT_FALSE(ctrl.Waiting());
}

// The log file: the header alone without entries, four-digit UPIDs at least.
TEST(ImpWarnLogTest, FileLines) {
    TSLDateTime t;
    t.Local.tm_year = 2026 - 1900;
    t.Local.tm_mon = 0;
    t.Local.tm_mday = 2;
    t.Local.tm_hour = 3;
    t.Local.tm_min = 4;
    t.Local.tm_sec = 5;
    EXPECT_EQ(ImpWarnFileLines(t, "a.vkc", {}),
              (std::vector<MyAnsiString>{"Date: 02.01.2026", "Time: 03:04:05", "Configuration File Name: a.vkc", ""}));
    EXPECT_EQ(ImpWarnFileLines(t, "a.vkc", {{"P\\Q", 0x12, "m1", iwInfo}, {"R", 0x12345, "m2", iwChange}}),
              (std::vector<MyAnsiString>{"Date: 02.01.2026", "Time: 03:04:05", "Configuration File Name: a.vkc", "",
                                         "Type of Message, UPID, Path, Message", "", "Info,0012h, P\\Q, m1",
                                         "Change,12345h, R, m2"}));
    EXPECT_EQ(ImpWarnTypeWord(iwWarning), std::string("Warning,"));
    EXPECT_EQ(ImpWarnImage(iwInfo), 116);
    EXPECT_EQ(ImpWarnImage(iwWarning), 115);
    EXPECT_EQ(ImpWarnImage(iwChange), 117);
    EXPECT_EQ(ImpWarnTypeWord(iwError), std::string("Error,"));
    EXPECT_EQ(ImpWarnImage(iwError), 107);
}

// The rows that make an import not whole: warnings, errors, and the changes
// that put into the drive another value than the file holds. A parameter the
// file lacks set to its default, or a note, changes nothing the file holds.
TEST(ImpWarnLogTest, ValuesChangedToFitTheDriveAreProblems) {
    TImpWarnLog log;
    log.Add(iwInfo, "Motor\\Max Current", 0x1000, "Maximal value has changed!");
    log.Add(iwChange, "Motor\\Max Current", 0x1000, ImpMsgTooBig);
    log.Add(iwChange, "Motion\\Acceleration", 0x1010, ImpMsgTooSmall);
    log.Add(iwChange, "Motor\\Type", 0x1030, ImpMsgNoChild);
    log.Add(iwChange, "Motor\\Brake", 0x1040,
            "The parameter exists in the destination system but not in the source system. The parameter has been set to default!");
    log.Add(iwChange, "Configuration", 0, "Written into the drive before the import ended: Motor.");
    log.Add(iwWarning, "Gizmo", 0, "left out");
    EXPECT_EQ(log.ProblemLines(),
              (std::vector<MyAnsiString>{
                  "Changed: Motor\\Max Current (UPID 1000h): Parameter value too big! It has been set to the maximal value!",
                  "Changed: Motion\\Acceleration (UPID 1010h): Parameter value too small! It has been set to the minimal value!",
                  "Changed: Motor\\Type (UPID 1030h): The selected child in the source system does not exist in the "
                  "destination system! The parameter has been set to default!",
                  "Warning: Gizmo: left out"}));
}

// Two drives' imports at the same time, ending in the same second (the
// clock stands still): each import's log is a file of its own, holding that
// import's lines and no other's, and each message names the file of its
// import. (The parameter tree data serves one import at a time: the import
// that meets it taken fails there, and its log says so.)
TEST_F(ParDatTest, ImportsOfTwoDrivesAtOnceEachHaveTheirOwnLog) {
    TDevice& a = Vx41();
    TDevice& b = Vx42();
    const std::string fromA = Export(a, "from41.vkc");
    const std::string fromB = Export(b, "from42.vkc");
    Prompt.Clear();
    // (The drive with the older firmware asks whether to go on: yes.)
    Prompt.Answer(mrYes);
    TConfigTransfer& intoB = Transfer(b);
    TConfigTransfer& intoA = Transfer(a);
    intoB.LoadAll(RealPathToStored(fromA));
    intoA.LoadAll(RealPathToStored(fromB));
    ASSERT_TRUE(Idle(intoB));
    ASSERT_TRUE(Idle(intoA));
    const std::filesystem::path logs = Temp.Path() / "LOG";
    std::map<std::string, std::string> files; // the configuration a log names: the log
    for (const auto& e : std::filesystem::directory_iterator(logs)) {
        const std::string text = Read(e.path().string());
        for (const std::string& from : {fromA, fromB}) {
            if (text.find("Configuration File Name: " + from + "\r\n") != std::string::npos) {
                EXPECT_TRUE(files.emplace(from, e.path().string()).second) << e.path();
            }
        }
    }
    // The one that ended first has the second's name, the other the same
    // with "_2".
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ((std::set<std::string>{files[fromA], files[fromB]}),
              (std::set<std::string>{(logs / "ImpLog_20261212_070809.log").string(),
                                     (logs / "ImpLog_20261212_070809_2.log").string()}));
    // Each log the lines of its own import: the drive's name changes one
    // way in the one, and never so in the other.
    const std::string intoBLine = "Change,03E8h, Drive\\Device Name, The import changes the drive's Device Name "
                                  "from 'VX42 axis 1' to 'VX41 axis 1'.";
    EXPECT_NE(Read(files[fromA]).find(intoBLine), std::string::npos) << Read(files[fromA]);
    EXPECT_EQ(Read(files[fromB]).find(intoBLine), std::string::npos) << Read(files[fromB]);
    EXPECT_NE(Read(files[fromB]).find("\r\n\r\nType of Message, UPID, Path, Message\r\n\r\n"), std::string::npos)
        << Read(files[fromB]);
    // Each log is named by one message, that of its import.
    for (const std::string& from : {fromA, fromB}) {
        int naming = 0;
        for (const MyAnsiString& t : Prompt.Texts())
            if (t.find("Import log: " + files[from]) != MyAnsiString::npos) {
                ++naming;
                EXPECT_EQ(t.find(NamePart(from == fromA ? fromB : fromA)), MyAnsiString::npos) << t;
            }
        EXPECT_EQ(naming, 1) << from;
    }
}

class ImpWarnSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserDataDir(RealPathToStored(Temp.Path()));
        test::SetFixedClock();
    }
    void TearDown() override {
        SetUserDataDir("");
        SLSetClock(nullptr);
    }
    test::TTempFolder Temp;
    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
};

TEST_F(ImpWarnSaveTest, AutomaticThenChosenFileAndUnwritableFolders) {
    TImpWarnLog log;
    log.AFileName = "drive.vkc";
    log.SaveWarnings(false); // the "LOG" folder is made
    const std::filesystem::path first = Temp.Path() / "LOG" / "ImpLog_20261212_070809.log";
    EXPECT_EQ(test::ReadText(first),
              "Date: 12.12.2026\r\nTime: 07:08:09\r\nConfiguration File Name: drive.vkc\r\n\r\n");
    EXPECT_EQ(log.AFileName, RealPathToStored(first));

    // The user's save names the automatic log; Cancel does nothing.
    log.Add(iwWarning, "P", 1, "m");
    const std::filesystem::path chosen = Temp.Path() / "mine.log";
    Shell.saveDialogAnswer = RealPathToStored(chosen);
    log.SaveWarnings(true);
    ASSERT_EQ(Shell.saveDialogs.size(), 1u);
    EXPECT_EQ(Shell.saveDialogs[0].Filter, "Import warnings(*.log)|*.log");
    EXPECT_NE(test::ReadText(chosen).find("Configuration File Name: " + first.string()),
              std::string::npos);
    Shell.saveDialogAnswer = "";
    log.SaveWarnings(true);
    EXPECT_EQ(log.AFileName, RealPathToStored(chosen));

    // A file that cannot be written is named to the user; the name stays.
    const std::filesystem::path bad = Temp.Path() / "nofolder" / "x.log";
    Shell.saveDialogAnswer = RealPathToStored(bad);
    log.SaveWarnings(true);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_NE(Prompt.Texts()[0].find(bad.string()), MyAnsiString::npos);
    EXPECT_EQ(log.AFileName, RealPathToStored(chosen));
    log.Clear();
    EXPECT_EQ(log.MsgCount(), 0);
    // The log is code page 1252: a configuration named in letters it lacks
    // is named with "?" for them, never with bytes it has no letters for,
    // and by its URI, which tells which file it was: "υψηλό.vkc" beside
    // "ξυλόν.vkc", which has as many such letters.
    const std::filesystem::path greek = Temp.Path() / "\xCF\x85\xCF\x88\xCE\xB7\xCE\xBB\xCF\x8C.vkc";
    log.AFileName = RealPathToStored(greek);
    log.SaveWarnings(false);
    // (The second automatic log of the same second is a file of its own.)
    const std::filesystem::path second = Temp.Path() / "LOG" / "ImpLog_20261212_070809_2.log";
    EXPECT_EQ(log.AFileName, RealPathToStored(second));
    EXPECT_EQ(test::ReadText(first), "Date: 12.12.2026\r\nTime: 07:08:09\r\nConfiguration File Name: drive.vkc\r\n\r\n");
    EXPECT_EQ(test::ReadText(second), "Date: 12.12.2026\r\nTime: 07:08:09\r\nConfiguration File Name: " + (Temp.Path() / "?????.vkc").string() + " (file://" + Temp.Path().string() + "/%CF%85%CF%88%CE%B7%CE%BB%CF%8C.vkc)\r\n\r\n");
}

// Two drives' imports that take turns at the one log (each step selects its
// drive's import): the second import's Clear and entries leave the first's
// alone, and each saves a file of its own with its own lines.
TEST_F(ImpWarnSaveTest, ImportsTakingTurnsKeepTheirOwnEntriesAndFiles) {
    TImpWarnLog log;
    log.Select("VX41 axis 1");
    log.Clear();
    log.AFileName = "a.vkc";
    log.Add(iwWarning, "Motor\\Brake", 0x1040, "from a");
    log.Select("VX42 axis 1");
    log.Clear();
    log.AFileName = "b.vkc";
    log.Add(iwChange, "Motor\\Type", 0x1030, "from b");
    log.Select("VX41 axis 1");
    ASSERT_EQ(log.MsgCount(), 1);
    EXPECT_EQ(log.Items()[0].Msg, "from a");
    log.SaveWarnings(false);
    const MyAnsiString aFile = log.AFileName;
    log.Select("VX42 axis 1");
    ASSERT_EQ(log.MsgCount(), 1);
    log.SaveWarnings(false);
    const MyAnsiString bFile = log.AFileName;
    ASSERT_NE(aFile, bFile);
    const std::string a = test::ReadText(StoredPathToRealPath(aFile));
    const std::string b = test::ReadText(StoredPathToRealPath(bFile));
    EXPECT_NE(a.find("Configuration File Name: a.vkc\r\n"), std::string::npos) << a;
    EXPECT_NE(a.find("Warning,1040h, Motor\\Brake, from a\r\n"), std::string::npos) << a;
    EXPECT_EQ(a.find("from b"), std::string::npos) << a;
    EXPECT_NE(b.find("Configuration File Name: b.vkc\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("Change,1030h, Motor\\Type, from b\r\n"), std::string::npos) << b;
    EXPECT_EQ(b.find("from a"), std::string::npos) << b;
}

} // namespace
} // namespace vo
