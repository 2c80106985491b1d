// The error log over a pseudo-terminal to the simulated drive: reads that
// replace the list, the text lookup of an error code, the "Errors" item of
// configuration files, and the HTML error reference against its golden
// files.
#include "tests/diagnostics/LogFixture.h"

#include "platform/FileNames.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20PrcFil.h"
#include "tests/support/DataDir.h"
#include "tests/support/ExpectError.h"

#include "tests/support/HtmlCheck.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vo::test {
namespace {

using ErrorLogTest = LogTestBase;

// Runs the error log service against a simulated drive and compares what it lists, looks up,
// exports and prints with fixed texts. Each test calls AttachLogs before Online, since the device
// needs a drive to log in to, and then takes the service from the device with Err. Rows turns the
// service's list into one string per error, made of time, code, error caption and source caption,
// so that whole lists compare at once.
std::vector<std::string> Rows(const TErrorsService& S) {
    std::vector<std::string> out;
    for (int i = 0; i < S.ErrCount(); ++i) {
        const TError& e = S.ErrAtIndex(i);
        out.push_back(e.FErrTime + "|" + e.GetStrVarProp(3) + "|" + e.FErrCaption + "|" + e.FSourceCaption);
    }
    return out;
}


TEST_F(ErrorLogTest, AReadReplacesTheListNewestFirst) {
    AttachLogs();
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    EXPECT_EQ(s.ServiceVersion(), 4);
    // Frames from the login are already recorded; the mark limits the check to those of the read
    // below.
    const std::size_t mark = FramesIn().size();
    ASSERT_TRUE(Read(s));
    const auto frames = LogFrames(mark);
    // Read returns only after two more "04 03" frames, so with the block read of the ring there
    // are at least three.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[1].substr(0, 14), "30 00 B8 00 00") << "the error ring";
    // Codes show as four hexadecimal digits: 00A3h is 163, the code looked up in the next test.
    const std::vector<std::string> want{
        "000002:01:40.000|00E0h|Application Fault|Motion Control",
        "000002:00:00.000 (14.11.2023 22:13:20)|00A3h|Position Lag Always|Motion Control",
    };
    EXPECT_EQ(Rows(s), want);
    ASSERT_TRUE(Read(s));
    EXPECT_EQ(Rows(s), want) << "replaced, not added to";

    // An unknown source is listed with empty texts.
    Append(SimLogRing::Errors, {Entry(77, 5, 7400000)});
    // 77 is the source and 5 the code; 7400000 ms are 7400 s, or 2 h 3 min 20 s. Being the newest
    // entry, it must come out at index 0.
    ASSERT_TRUE(Read(s));
    ASSERT_EQ(s.ErrCount(), 3);
    EXPECT_EQ(Rows(s)[0], "000002:03:20.000|0005h||");
    // With three errors the last valid index is 2, so 3 is the first one refused.
    ExpectError<Exception>([&] { s.ErrAtIndex(3); }, "TErrorsService.ErrAtIndex: Index out of bound.");
    ExpectError<Exception>([&] { s.SourceAtIndex(-1); }, "TErrorsService.SourceAtIndex: Index out of bound.");
    ExpectError<Exception>([&] { s.SourceAtIndex(0).Errors(5); }, "TErrorSource.Messages: Index out of bound.");

    s.ClearErrorsList();
    EXPECT_EQ(s.ErrCount(), 0);
}

TEST_F(ErrorLogTest, InitLooksTheCodeUpInTheFirstDefinition) {
    AttachLogs();
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    TError e;
    s.Init(e, 163, 4096, "");
    EXPECT_EQ(e.FErrCaption, "Position Lag Always") << "the first of two definitions";
    EXPECT_EQ(e.FSourceCaption, "Motion Control");
    EXPECT_EQ(e.GetStrVarProp(3), "00A3h");
    EXPECT_EQ(e.FPropList.ObjType(), "Error");
    EXPECT_EQ(e.FPropList.GetNameAtIndex(0), "Error Code");
    // The property items hold no value of their own here; GetValue is handed the error to read
    // from.
    EXPECT_EQ(e.FPropList.GetItemAtIndex(0).GetValue(&e), "00A3h");
    EXPECT_EQ(e.FPropList.GetItemAtIndex(1).GetValue(&e), "Position Lag Always");
    EXPECT_EQ(e.FPropList.GetInfoStr("English"), "The position lag exceeded its limit.\rCheck 1001h (Position Limit).");
    // The byte FC is u-umlaut in Latin-1. The literal is split after it because a hex escape takes
    // in all hex digits that follow, and the "be" of the next word would become part of it.
    EXPECT_EQ(e.FPropList.GetInfoStr("Deutsch"), "Der Schleppfehler hat seine Grenze \xFC"
                                                 "berschritten.");

    // An unknown source or code: empty texts, no help.
    for (auto [code, source] : {std::pair{163, 4097}, std::pair{99, 4096}}) {
        // The same TError is used again on purpose: captions and help texts left from the
        // successful lookup must be gone.
        s.Init(e, code, source, "t");
        EXPECT_EQ(e.FErrCaption, "") << code;
        // In the second pair the source 4096 is known, yet its caption stays empty too, because
        // the code 99 has no definition.
        EXPECT_EQ(e.FSourceCaption, "") << code;
        EXPECT_EQ(e.FPropList.GetNoOfInfoStr(), 0) << code;
        EXPECT_EQ(e.FErrTime, "t");
        EXPECT_EQ(e.FErrorCode, code);
        EXPECT_EQ(e.FSourceID, source);
    }
    // A definition of another type ends the search.
    s.Init(e, 5, 4096, "");
    EXPECT_EQ(e.FErrCaption, "Homing done");
}

TEST_F(ErrorLogTest, TheErrorsItemRoundTripsIntoAnOfflineDevice) {
    AttachLogs();
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    TDataInterface& intf = *s.GetDataInterface();
    EXPECT_EQ(intf.Caption(), "Errors");
    EXPECT_EQ(intf.ImageIndex(), 107);
    EXPECT_EQ(intf.ImportPermission(), ipOffline);
    TDataItem item;
    item.CreateDataDict();
    intf.GetDataInfo(0, item);
    EXPECT_EQ(item.GetDataName(), "Errors List");
    EXPECT_EQ(item.GetDataPath(), "Errors");
    TExecuteControl control;
    control.SetCommand(2);
    control.SetData(&item);
    // The control only calls back; the interface does the work in this handler, with the control
    // carrying the command and the item.
    control.SetOnExecute([&](TExecuteControl& C) { intf.Execute(C); });
    control.Execute(&s);
    // The work goes on after Execute returns, so the test waits for the idle state and both
    // errors, and then for the "Data" entry in the item.
    ASSERT_TRUE(Until([&] { return control.WorkState() == wsIdle && s.ErrCount() == 2; }));
    ASSERT_TRUE(Until([&] { return item.DataDict()->GetNameExists("Data"); }));
    const std::string text = SLEncodeToString(item.DataDict()->FindObjWithName("Data"));
    EXPECT_NE(text.find("/ErrorCode 163 /SourceID 4096"), std::string::npos) << text;

    // Going through text gives the second item a dictionary that shares no objects with the first,
    // as after saving and reopening a file.
    TRef<TSLObject> back = SLDecodeString(SLEncodeToString(item.DataDict()));
    TDataItem loaded;
    loaded.AssignDataDict(dynamic_cast<TSLDictionary*>(back.Get()));
    TDevice& off = NewDevice("VelkorOffline");
    // The configuration file has to be named before the device starts.
    off.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(off));
    TErrorsService& o = Err(off);
    ASSERT_EQ(o.ServiceStatus(), dsStarted);
    TExecuteControl load;
    load.SetCommand(3);
    load.SetData(&loaded);
    o.GetDataInterface()->Execute(load);
    // Compared without waiting, so the load into the offline device must be complete when Execute
    // returns.
    EXPECT_EQ(Rows(o), Rows(s));
    // Rows leaves out the help text, so it is checked separately; index 1 is the older error,
    // 00A3h.
    EXPECT_EQ(o.ErrAtIndex(1).FPropList.GetInfoStr("English"),
              "The position lag exceeded its limit.\rCheck 1001h (Position Limit).");
}

// Adds the golden files and a temporary folder for the written pages to the log fixture.
class ErrorReferenceTest : public LogTestBase {
protected:
    std::string Golden(const std::string& Name) {
        return test::ReadText(vo::test::DataDir() + "/test-config/ErrorReference/" + Name);
    }
    TTempFolder Temp;
};

TEST_F(ErrorReferenceTest, EachLayerListsItsErrorCodes) {
    AttachLogs();
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    TParameterService& p = Params(d);
    for (int bit : {2, 4, 8}) {
        SCOPED_TRACE(bit);
        const std::string path = (Temp.Path() / ("layer" + std::to_string(bit) + ".html")).string();
        // The service takes the path in the program's stored form, while the test reads the file
        // back by its native path.
        s.CreateHtmlErrorListDoc(RealPathToStored(path), &p, bit);
        EXPECT_EQ(test::ReadText(path), Golden("Layer" + std::to_string(bit) + ".html"));
    }
    // 14 is 2 + 4 + 8, the three layers from the loop combined in one page.
    const std::string all = s.HtmlErrorListDoc(&p, 14);
    EXPECT_EQ(HtmlProblems(all), std::vector<std::string>{});
    EXPECT_EQ(HtmlProblems(s.HtmlErrorListDoc(&p, 0)), std::vector<std::string>{});
    EXPECT_NE(all.find("<td VALIGN=\"TOP\">00AFh</td>"), std::string::npos);
    for (const char* absent : {"00B0h", "00A4h", "Watchdog Reset", "Drive ready", "Reserved Error"})
        EXPECT_EQ(all.find(absent), std::string::npos) << absent;
    for (const char* present : {"Interface Timeout", "Interface Lost", "Last OS Error", "00FFh"})
        EXPECT_NE(all.find(present), std::string::npos) << present;

    // No layer, or no parameter service: the head and the titles only.
    const std::string head = Golden("Head.html");
    // Both calls must give exactly the same text: a missing service counts as nothing to list,
    // even with all three bits set.
    EXPECT_EQ(s.HtmlErrorListDoc(&p, 0), head);
    EXPECT_EQ(s.HtmlErrorListDoc(nullptr, 14), head);

    // A file that cannot be written raises.
    EXPECT_THROW(s.CreateHtmlErrorListDoc(RealPathToStored(Temp.Path() / "missing" / "x.html"), &p, 2), EInOutError);
}

} // namespace
} // namespace vo::test
