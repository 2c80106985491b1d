// Oscilloscope items: the service's item list, turns and their misuse, item
// records of configuration files, recording files (.vko) and the CSV export.
#include "tests/diagnostics/OsciFixture.h"

#include "diagnostics/osDatInt.h"
#include "kernel/ExeCtrl.h"
#include "kernel/ModTree.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

namespace vo::test {
namespace {

// Drives the oscilloscope service through its list of items: names, turns, stored records,
// imported recordings and the CSV text. The first test needs just a settings manager; the others
// start with Drive(), which attaches the device, brings it online and hands out its service. Items
// live in that service, so the tests add them by name and read them back by index. Data enters an
// item through a dictionary or its channel setters, and leaves it through RecordingDict, the data
// interface or ExportDataToCSV.
TEST(OsciManagerTest, DefaultSettingsAlwaysHoldBothEntries) {
    TOsciManager m;
    // Captures the manager by reference, so a call after Initialize sees the new settings. It also
    // checks that the entries are dictionaries, which a comparison of names alone would miss.
    auto entries = [&] {
        std::vector<MyAnsiString> out;
        for (int i = 0; i < m.ActiveSettings().GetCount(); ++i) {
            out.push_back(m.ActiveSettings().GetNameAtIndex(i));
            EXPECT_NE(dynamic_cast<TSLDictionary*>(m.ActiveSettings().GetObjAtIndex(i)), nullptr);
        }
        return out;
    };
    EXPECT_EQ(entries(), (std::vector<MyAnsiString>{"GeneralSettings", "DisplaySettings"}));
    // Raised by hand so that the check after Initialize can see it being cleared.
    m.SetDefaultSettingsModifiedByUser(true);
    // A section without stored defaults keeps them; the flag is cleared.
    m.Initialize(OsciDict("[D /Other 1 ]").Get());
    EXPECT_FALSE(m.DefaultSettingsModifiedByUser());
    EXPECT_EQ(entries(), (std::vector<MyAnsiString>{"GeneralSettings", "DisplaySettings"}));
    // Stored defaults are copied; a missing or broken entry is made empty.
    TRef<TSLDictionary> section =
        OsciDict("[D /DefaultSettings [D /GeneralSettings [D /NrOfSamples 250 ] /DisplaySettings 'broken' ] ]");
    // DisplaySettings is text here, not a dictionary. The manager puts a dictionary in its place,
    // while the section handed in keeps its text, as the last check of this test shows.
    m.Initialize(section.Get());
    EXPECT_EQ(entries(), (std::vector<MyAnsiString>{"GeneralSettings", "DisplaySettings"}));
    // Index 0 relies on the order checked one line before. The value 250 must come from the stored
    // section.
    EXPECT_EQ(TGeneralSettings(dynamic_cast<TSLDictionary*>(m.ActiveSettings().GetObjAtIndex(0))).NrOfSamples(), 250);
    // A borrowed pointer into the section, which the reference above keeps alive until the test
    // ends.
    auto* stored = dynamic_cast<TSLDictionary*>(section->GetObjWithName("DefaultSettings"));
    EXPECT_NE(stored, &m.ActiveSettings()) << "a copy, not the section's own dictionary";
    EXPECT_EQ(dynamic_cast<TSLString*>(stored->GetObjWithName("DisplaySettings"))->GetStringValue(), "broken");
}

class OsciItemTest : public OsciTestBase {
protected:
    // The first call attaches the drive and brings it online; later calls in the same test return
    // the service of the same device.
    TOsciService& Drive() {
        if (!Device) {
            AttachManual("vx41.drive");
            Device = &Online();
        }
        return Osc(*Device);
    }
    // Names in list order. Compared with Captions, which walks the children of the tree node, it
    // shows that the list and the tree keep the same items in the same order.
    static std::vector<MyAnsiString> Names(const TOsciService& S) {
        std::vector<MyAnsiString> out;
        for (int i = 0; i < S.GetClientsCount(); ++i) out.push_back(S.GetClient(i).Name());
        return out;
    }
    static std::vector<MyAnsiString> Captions(const TOsciService& S) {
        std::vector<MyAnsiString> out;
        for (int i = 0; i < S.Model()->GetChildCount(); ++i) out.push_back(S.Model()->GetChild(i).Caption());
        return out;
    }
    // Runs a data interface command on a data item.
    static void Run(TOsciService& S, int Command, TDataItem& Item) {
        // The item serves both ways: command 2 fills its dictionary, the loading commands read
        // from it. Errors show as a status other than 0, and EXPECT lets the test go on after one.
        TExecuteControl control(&S);
        control.SetCommand(Command);
        control.SetData(&Item);
        S.GetDataInterface()->Execute(control);
        EXPECT_EQ(control.Status(), 0);
    }

    // Null until Drive() has run. GoogleTest builds a new fixture object for each test, so no
    // device is carried over from one test to the next.
    TDevice* Device = nullptr;
};

TEST_F(OsciItemTest, NamesStayUniqueInTheListAndTheTree) {
    TOsciService& s = Drive();
    // The indexes used below count from this one item that the service starts with.
    ASSERT_EQ(Names(s), std::vector<MyAnsiString>{"Default"});
    // Clears the change flags, so that osiAdded below can come from nothing but the next
    // AddClient.
    s.ProviderUpdateDone();
    s.AddClient("Default", &OsciManager().ActiveSettings(), false);
    EXPECT_EQ(s.ChangeInfo(), osiAdded);
    TOsciClient& trace = s.AddClient("Trace", nullptr, false);
    trace.SetComment("first line\r\nsecond");
    // The first copy becomes "Trace_copy". The second finds that name taken and gets the suffix "
    // (2)", by the same rule as the second "Default".
    s.DuplicateClient(trace);
    s.DuplicateClient(trace);
    EXPECT_EQ(Names(s), (std::vector<MyAnsiString>{"Default", "Default (2)", "Trace", "Trace_copy", "Trace_copy (2)"}));
    EXPECT_EQ(Captions(s), Names(s));
    EXPECT_EQ(s.GetClient(3).Comment(), "first line\r\nsecond");
    // The search ignores case but compares whole names: "Tracer" does not find "Trace" and gives
    // -1.
    EXPECT_EQ(s.GetClientIndex("TRACE_COPY"), 3);
    EXPECT_EQ(s.GetClientIndex("Tracer"), -1);

    // Starts a new round of flags. Renaming and commenting set osiChanged, and the removal adds
    // osiRemoved to it, because flags gather until the next ProviderUpdateDone.
    s.ProviderUpdateDone();
    s.SetClientName("Renamed", 3);
    s.SetClientComment("note", 3);
    EXPECT_EQ(s.ChangeInfo(), osiChanged);
    // Removes "Default (2)", so the items behind it move down by one: "Renamed" goes from index 3
    // to 2, where its comment is read below.
    s.RemoveClientAt(1);
    EXPECT_EQ(s.ChangeInfo(), osiChanged | osiRemoved);
    EXPECT_EQ(Names(s), (std::vector<MyAnsiString>{"Default", "Trace", "Renamed", "Trace_copy (2)"}));
    EXPECT_EQ(Captions(s), Names(s));
    EXPECT_EQ(s.GetClient(2).Comment(), "note");
    // Four items remain, so 4 is the first index past the end.
    ExpectError([&] { s.GetClient(4); }, "TOsciService.GetClient: index out of bounds");
}

TEST_F(OsciItemTest, TurnsRefuseMisuse) {
    TOsciService& s = Drive();
    TOsciClient& item = s.GetClient(0);
    // Items of the service come already connected, hence connecting once more is refused.
    ExpectError([&] { item.Connect(s, false); }, "TOsciClient.Connect: already connected");
    ExpectError([&] { s.ClientRelease(item); }, "TOsciService.ClientRelease: not current client");

    bool ready = false;
    item.SetOnAccessReady([&](TOsciClient&) { ready = true; });
    item.Request();
    // The turn has not been given yet at this point: the request flag is still set, and a second
    // request is refused instead of being queued twice.
    ExpectError([&] { item.Request(); }, "TOsciClient.Request: request already set");
    // The turn arrives later, through the callback. ASSERT stops here if it does not, since the
    // checks below need the item to be the current one.
    ASSERT_TRUE(Until([&] { return ready; }));
    EXPECT_EQ(s.CurrentClient(), &item);
    EXPECT_TRUE(item.HasAccess());
    // Getting the turn uses up the request. Asking again now fails for another reason, being
    // current, and not because of a pending request.
    EXPECT_FALSE(item.RequestFlag());
    ExpectError([&] { item.Request(); }, "TOsciClient.Request: already current client");
    item.Release();
    EXPECT_EQ(s.CurrentClient(), nullptr);
    EXPECT_FALSE(item.HasAccess());

    // The item has to be connected for both Disconnect and Request, so each is tried once more
    // after this.
    item.Disconnect();
    ExpectError([&] { item.Disconnect(); }, "TOsciClient.Disconnect: not connected");
    ExpectError([&] { item.Request(); }, "TOsciClient.Request: not connected");
    // Leaves the item connected, as the test found it.
    item.Connect(s, false);
}

TEST_F(OsciItemTest, RecordsTakeChannelDataByPlaceAndTheDescriptionOnlyOffline) {
    TOsciService& s = Drive();
    // A copy taken before the record is loaded, so it can show afterwards that the online
    // description did not change.
    const TOsciDescription before = s.Description();
    // The data array matches channels by position, so the empty second entry is needed to put 7,
    // 8, 9 on the third channel. Had it been left out, they would land on the second.
    TRef<TSLDictionary> rec =
        OsciDict("[D /Comment 'c' /GeneralSettings [D /NrOfSamples 3 /Channels [A [D /ChannelOn #1 ] [D /ChannelOn "
                 "#1 ] [D /ChannelOn #1 ] ] ] /OsciDescription [D /AddrRes 4 /IncrTime 0.001 /MaxBufSize 100 "
                 "/ChanCount 3 /TrigChanCount 1 ] /ChanDataArray [A [D /DataArray [A 1.0 2.0 3.0 ] ] [D ] "
                 "[D /DataArray [A 7.0 8.0 9.0 ] ] ] ]");
    TOsciClient& item = s.AddClient("Loaded", rec.Get(), true);
    EXPECT_TRUE(item.ValidData());
    EXPECT_EQ(item.Comment(), "c");
    // The drive's four channels count here, not the three that the record describes.
    ASSERT_EQ(item.GetChanCount(), 4);
    EXPECT_EQ(item.GetChannel(0).GetNumberOfValues(), 3);
    EXPECT_EQ(item.GetChannel(0).GetData(2), 3.0);
    EXPECT_EQ(item.GetChannel(1).GetNumberOfValues(), 1) << "an empty entry leaves the channel alone";
    EXPECT_EQ(item.GetChannel(1).GetData(0), 0.0);
    EXPECT_EQ(item.GetChannel(2).GetData(0), 7.0);
    // Online, the drive's own description stands.
    EXPECT_EQ(s.GetNumOfChan(), before.ChanCount);
    EXPECT_EQ(s.GetIncrTime(), before.IncrTime);

    // The same record goes to an offline device next. There the description comes from the record,
    // and the values differ from the defaults: 3 channels for 4, an increment time of 0.001 for
    // 0.0003124.
    TDevice& off = NewDevice("VelkorOffline");
    off.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(off));
    TOsciService& o = Osc(off);
    ASSERT_EQ(o.ServiceStatus(), dsStarted);
    EXPECT_EQ(o.GetNumOfChan(), 4) << "the default description";
    EXPECT_EQ(o.GetIncrTime(), 0.0003124);
    o.AddClient("Loaded", rec.Get(), true);
    EXPECT_EQ(o.GetNumOfChan(), 3);
    EXPECT_EQ(o.GetNumOfTrigChan(), 1);
    EXPECT_EQ(o.GetAddrRes(), 4);
    EXPECT_EQ(o.GetTotBufSize(), 100);
    EXPECT_EQ(o.GetIncrTime(), 0.001);
}

TEST_F(OsciItemTest, ConfigurationItemsRoundTrip) {
    TOsciService& s = Drive();
    TOsciClient& src = s.AddClient("Saved", RecordingSetup(3, "0.0002", 10, "TrigA").Get(), false);
    src.SetComment("two\r\nlines");
    // Channel 0 gets 10, 11, 12 and channel 1 gets 20, 21, 22, so swapped channels or samples
    // would show in the comparison at the end.
    for (int c : {0, 1}) {
        src.GetChannel(c).SetNumberOfValues(3);
        for (int i = 0; i < 3; ++i) src.GetChannel(c).SetData(i, (c + 1) * 10 + i);
    }
    // "Default" and "Saved": the data index follows the item list, which makes index 1 the saved
    // item.
    EXPECT_EQ(s.GetDataInterface()->GetDataCount(), 2);
    TDataItem info;
    info.CreateDataDict();
    s.GetDataInterface()->GetDataInfo(1, info);
    EXPECT_EQ(info.GetDataName(), "Saved");
    EXPECT_EQ(info.GetTypeName(), "Oscilloscope");
    EXPECT_EQ(info.GetDataPath(), "Oscilloscope");
    EXPECT_EQ(info.GetVersion(), 1);

    // Command 2 writes the item's record under "Data" in the dictionary of the data item, which
    // CreateDataDict must have made before.
    Run(s, 2, info);
    auto* data = dynamic_cast<TSLDictionary*>(info.DataDict()->FindObjWithName("Data"));
    ASSERT_NE(data, nullptr);
    std::vector<MyAnsiString> keys;
    for (int i = 0; i < data->GetCount(); ++i) keys.push_back(data->GetNameAtIndex(i));
    EXPECT_EQ(keys, (std::vector<MyAnsiString>{"Comment", "GeneralSettings", "DisplaySettings", "OsciDescription", "ChanDataArray"}));
    // Saved again: one "Data", replaced.
    Run(s, 2, info);
    // The count stays the same after the second run, so "Data" was replaced and not added again.
    EXPECT_EQ(info.DataDict()->GetCount(), 2);

    // Through the file's text notation into a fresh item.
    TRef<TSLObject> text = SLDecodeString(SLEncodeToString(info.DataDict()));
    TDataItem loaded;
    // Works on the dictionary owned by the decoded text object, which stays in scope until the
    // test ends.
    loaded.AssignDataDict(dynamic_cast<TSLDictionary*>(text.Get()));
    loaded.SetDataName("Saved");
    // The three commands run in this order on one data item; the loaded item is looked up after
    // the last of them.
    Run(s, 4, loaded);
    Run(s, 3, loaded);
    Run(s, 7, loaded);
    // "Saved" is still in the list, so the loaded item gets a suffix. GetClientIndex gives -1 for
    // an unknown name, which must not reach GetClient.
    const int at = s.GetClientIndex("Saved (2)");
    ASSERT_GE(at, 0);
    TOsciClient& copy = s.GetClient(at);
    EXPECT_EQ(copy.Comment(), "two\r\nlines");
    EXPECT_TRUE(copy.ValidData());
    EXPECT_EQ(copy.GeneralSettings().NrOfSamples(), 3);
    EXPECT_EQ(copy.GeneralSettings().GetChannelSettings(1).FVarName, "8205");
    EXPECT_EQ(copy.GeneralSettings().GetTriggerSettings(0).FTrigEvent, 16);
    for (int c : {0, 1})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(copy.GetChannel(c).GetData(i), src.GetChannel(c).GetData(i)) << c << i;
    EXPECT_EQ(copy.GetChannel(2).GetNumberOfValues(), 1) << "channels that are off carry nothing";
}

// A channel as the CSV shows it.
void FillChannel(TOsciClient& Item, int C, const char* Dir, const char* Var, const char* Unit,
                 std::vector<int> Values) {
    // The settings supply the captions and the unit for the header, the channel data supplies the
    // numbers below it. The channel is switched on in both.
    TChannelSettings& s = Item.ActGeneralSettings().GetChannelSettings(C);
    s.FChannelOn = true;
    s.FDirCaption = Dir;
    s.FVarCaption = Var;
    s.FVarUnit = Unit;
    TChanData& d = Item.GetChannel(C);
    d.SetChannelOn(true);
    d.SetVarType(osvt::SInt32);
    // With scale 0.5 and offset 0, a value of 2 set here appears as 1 in the CSV, and -1 as -0.5.
    d.SetVarScale(0.5);
    d.SetVarOffset(0);
    d.SetTimePerIndex(0.001);
    d.SetNumberOfValues(static_cast<int>(Values.size()));
    for (std::size_t i = 0; i < Values.size(); ++i) d.SetData(static_cast<int>(i), Values[i]);
}

TEST_F(OsciItemTest, CsvListsTheChannelsThatAreOnWithEmptyFieldsPastTheirData) {
    TOsciService& s = Drive();
    TOsciClient& item = s.AddClient("Csv", nullptr, false);
    // Five samples give five rows. Channel 2 holds just three values, so its field is empty in the
    // last two.
    item.ActGeneralSettings().SetNrOfSamples(5);
    FillChannel(item, 0, "Motion", "Actual Position", "mm", {2, 4, 6, 8, 10});
    FillChannel(item, 2, "Motion", "Actual Current", "", {-1, 3, 1});
    // On in the settings, but no channel of the drive: not listed.
    item.ActGeneralSettings().GetChannelSettings(5).FChannelOn = true;
    // Row i stands at -0.002 + i * 0.001 s, which puts the third row at 0. A channel without a
    // unit gets no brackets in the header.
    item.SetStartTime(-0.002);
    EXPECT_EQ(item.ExportDataToCSV(),
              "Time(s),Motion - Actual Position(mm),Motion - Actual Current\r\n"
              "-0.002,1,-0.5\r\n"
              "-0.001,2,1.5\r\n"
              "0,3,0.5\r\n"
              "0.001,4,\r\n"
              "0.002,5,\r\n");
    // The same variable on two channels: the channel numbers tell them apart.
    FillChannel(item, 3, "Motion", "Actual Current", "", {7});
    const MyAnsiString csv = item.ExportDataToCSV();
    // Compares the header row alone. The number in brackets is the channel index plus one, so
    // indexes 2 and 3 read as 3 and 4; the position column has a caption of its own and stays
    // without a number.
    EXPECT_EQ(csv.substr(0, csv.find('\r')),
              "Time(s),Motion - Actual Position(mm),Motion - Actual Current [channel 3],"
              "Motion - Actual Current [channel 4]");
}

// Channel 0 has a scale of 2.0, channel 2 holds fewer values than NrOfSamples, and channels 1 and
// 3 are empty. A fifth data entry follows, although the settings list four channels.
const char* const RecordingFile = R"([D
  /Info [D /Version 1 /Type 'Oscilloscope data file' ]
  /Comment 'bench run'
  /GeneralSettings [D /NrOfSamples 4 /RecTime 0.0003 /Channels [A
    [D /ChannelOn #1 /VarType 3 /VarScale 2.0 ] [D /ChannelOn #0 ] [D /ChannelOn #1 /VarType 2 ] [D ] ] ]
  /DisplaySettings [D /AxisXInfo [D /DivWidth 0.5 ] ]
  /ChanDataArray [A [D /DataArray [A 2.0 4.0 6.0 8.0 ] ] [D ] [D /DataArray [A 1.0 2.0 ] ] [D ]
    [D /DataArray [A 5.0 ] ] ]
])";

TEST_F(OsciItemTest, RecordingFilesImportAndOthersAreRefused) {
    TOsciService& s = Drive();
    TOsciClient& item = s.AddClient("Imported", nullptr, false);
    TTempFolder dir;
    dir.Write("run.vko", RecordingFile);
    // The file must be written before this, because the storage object is looked up by its path.
    TSLStorageObject* file = Storage->GetObject("file://" + RealPathToStored((dir.Path() / "run.vko").string()));
    ASSERT_NE(file, nullptr);
    item.ImportDataFromFile(*file);
    EXPECT_TRUE(item.ValidData());
    EXPECT_EQ(item.Comment(), "bench run");
    EXPECT_EQ(item.GeneralSettings().NrOfSamples(), 4);
    EXPECT_EQ(item.DisplaySettings().FAxisXDisInfo.FDivWidth, 0.5);
    ASSERT_EQ(item.GetChannel(0).GetNumberOfValues(), 4);
    EXPECT_EQ(item.GetChannel(0).GetData(3), 8.0);
    // The file holds scaled values: 8.0 divided by the scale 2.0 is kept as 4, and GetData
    // multiplies it back.
    EXPECT_EQ(item.GetChannel(0).DataArray.Data()[3], 4) << "raw by the channel's scale";
    EXPECT_EQ(item.GetChannel(2).GetData(1), 2.0);
    EXPECT_EQ(item.GetChannel(1).GetNumberOfValues(), 1);

    // The file written back reads the same.
    TRef<TSLDictionary> again = item.RecordingDict();
    TOsciClient& second = s.AddClient("Second", nullptr, false);
    second.ImportRecordingDict(*again);
    EXPECT_EQ(second.GetChannel(0).GetData(3), 8.0);
    // Comparing the encoded text covers the fields not checked one by one, including their order.
    EXPECT_EQ(SLEncodeToString(second.RecordingDict().Get()), SLEncodeToString(again.Get()));

    const struct {
        const char* Info;
        const char* Error;
    } refused[] = {
        {"[D /Version 1 /Type 'Curve data file' ]", "TOsciClient.ImportDataFromFile: not an oscilloscope data file"},
        {"[D /Version 2 /Type 'Oscilloscope data file' ]",
         "TOsciClient.ImportDataFromFile: file version 2 is not supported"},
        {"'text'", "TOsciClient.ImportDataFromFile: not an oscilloscope data file"},
    };
    for (const auto& r : refused) {
        // Each refused dictionary also carries a new comment. The old one surviving shows that
        // "Info" is judged before anything is taken over.
        TRef<TSLDictionary> d = OsciDict(std::string("[D /Info ") + r.Info + " /Comment 'changed' ]");
        ExpectError([&] { item.ImportRecordingDict(*d); }, r.Error);
        EXPECT_EQ(item.Comment(), "bench run") << r.Info;
    }
    // Without "Info" the file is read as it is.
    item.ImportRecordingDict(*OsciDict("[D /Comment 'plain' ]"));
    EXPECT_EQ(item.Comment(), "plain");
}

TEST_F(OsciItemTest, AnImportedRecordingKeepsNothingOfTheItemsEarlierOne) {
    TOsciService& s = Drive();
    // The drive's own increment time must differ from the 0.0003124 of the file, or the checks
    // below could not tell which of the two was used.
    ASSERT_DOUBLE_EQ(s.GetIncrTime(), 0.0001);
    TOsciClient& item = s.AddClient("Imported", nullptr, false);
    // An earlier recording on three channels, its first sample at 0.25 s.
    for (int c = 0; c < 3; ++c) item.GeneralSettings().GetChannelSettings(c).FChannelOn = true;
    item.SaveActSetInfo();
    // Leftovers on the third channel, which the file does not mention. The import has to switch
    // that channel off in the active settings as well as in its data.
    item.GetChannel(2).SetNumberOfValues(5);
    item.GetChannel(2).SetData(1, 77);
    item.SetStartTime(0.25);
    item.SetValidData(true);
    // A file of a drive with another increment time, two channels, 40 %
    // pretrigger of five samples: two sample periods before the trigger.
    item.ImportRecordingDict(*OsciDict(
        "[D /Info [D /Version 1 /Type 'Oscilloscope data file' ] "
        "/GeneralSettings [D /NrOfSamples 5 /RecTime 0.0012496 /IncrTime 0.0003124 /Pretrigger #1 /PretValue 40 "
        "/Channels [A [D /ChannelOn #1 /DirName '8192' /VarName '8203' /VarType 3 /VarUnit 'mm' ] "
        "[D /ChannelOn #1 /DirName 'Motion' /VarName 'B' /VarType 3 ] ] ] "
        "/ChanDataArray [A [D /DataArray [A 1.0 2.0 3.0 4.0 5.0 ] ] [D /DataArray [A 5.0 4.0 3.0 2.0 1.0 ] ] ] ]"));
    EXPECT_FALSE(item.ActGeneralSettings().GetChannelSettings(2).FChannelOn);
    EXPECT_FALSE(item.GetChannel(2).ChannelOn());
    // The file's RecTime 0.0012496 is four periods of 0.0003124 s, the span of five samples, so
    // one sample takes one increment.
    EXPECT_DOUBLE_EQ(item.GetChannel(0).TimePerIndex(), 0.0003124);
    // 40 % of five samples is two, which puts the first sample at -0.0006248 s. The earlier start
    // of 0.25 s must be gone.
    EXPECT_DOUBLE_EQ(item.StartTime(), -2 * 0.0003124);
    EXPECT_DOUBLE_EQ(item.GetChannel(1).StartTime(), item.StartTime());
    const MyAnsiString csv = item.ExportDataToCSV();
    const std::size_t eol = csv.find("\r\n");
    // The numeric names 8192 and 8203 are shown by the device's captions. The name "B" stays as
    // the file has it, and without a unit it gets no brackets.
    EXPECT_EQ(csv.substr(0, eol), "Time(s),Motion - Actual Current(mm),Motion - B")
        << "two channels, no third from before; the captions of the variables the device has";
    EXPECT_EQ(item.GeneralSettings().GetChannelSettings(0).FVarCaption, "Actual Current");
    EXPECT_EQ(item.GeneralSettings().GetChannelSettings(0).FVarScale, 1.0) << "the recording's own scale";
    // Cuts out the first data row: eol + 2 skips the line break after the header, and the second
    // search finds the end of the row.
    EXPECT_EQ(csv.substr(eol + 2, csv.find("\r\n", eol + 2) - eol - 2), "-0.0006248,1,5");
}

} // namespace
} // namespace vo::test
