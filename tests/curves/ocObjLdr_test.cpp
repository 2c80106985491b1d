// The object loader: the manager's table lookups, its start-up with a
// missing table, and a loader run through script tasks to its end or error.
#include "curves/ocObjLdr.h"

#include "kernel/Debug.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arc.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/ExpectError.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptTasks.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

// Gives each test its own storage manager that can run scripts and open both archive names and
// plain files, so a table can come from the archive while the reader scripts it names are written
// to a temporary folder by the test itself.
class ObjLoaderTest : public MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Storage = std::make_unique<TStorageManager>(RealPathToStored(VO_PROGRAM_DIR) + "\\");
        SLInstallScriptEngine(*Storage);
        Storage->AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        Storage->AnnounceStoragePlugin(std::make_unique<TArchiveStoragePlugin>(), true);
        InstallScriptTasks(*Storage);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the storage manager goes first, then the pool is purged, and
        // the base fixture is torn down last.
        Storage.reset();
        PurgeAutoReleasePool();
        MainSchedulerFixture::TearDown();
    }
    static TRef<TSLDictionary> Dict(const std::string& Text) {
        TRef<TSLObject> o = SLDecodeString(Text);
        // Text that decodes to something other than a dictionary fails the cast and gives a null
        // reference. The local o holds the decoded object until the returned reference has been
        // made.
        return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(o.Get()));
    }
    // A script file in the temporary folder; its stored name.
    MyAnsiString Script(const std::string& Name, const std::string& Text) {
        Temp.Write(Name, Text);
        return RealPathToStored((Temp.Path() / Name).string());
    }
    std::unique_ptr<TStorageManager> Storage;
    TTempFolder Temp;
    CapturedTrace Trace;
};

TEST_F(ObjLoaderTest, TheArchivedTableAndItsLookups) {
    TObjLoaderManager m;
    m.Initialize(ObjectLoaderManagerInfoFile);
    // Type and device must both match: this pair gives 3, and changing either one gives -1.
    EXPECT_EQ(m.GetActualVer("CurveObject", "FILE"), 3);
    EXPECT_EQ(m.GetActualVer("Profile", "FILE"), -1);
    EXPECT_EQ(m.GetActualVer("CurveObject", "DRIVE"), -1);
    EXPECT_EQ(m.GetDirReaderName(1), "archive://Archives\\ObjectLoader\\DirReader1.sct");
    EXPECT_EQ(m.GetDirReaderName(2), "");

    // Replaces the archived table, so the lookups below see these entries only. The second 'X'
    // entry has no /Ver and must be passed over without an error.
    m.SetTable(Dict("[D /RawLoader [A [D /Type 'X' /Ver [A 1 2 ] /Name 'a' ] [D /Type 'X' /Name 'no versions' ] "
                    "[D /Type 'X' /Ver [A 2 ] /Name 'b' ] [D /Type 'Y' /Ver [A 2 ] /Name 'c' ] ] "
                    "/ObjWriters [A [D /ObjType 'X' /Name 'w1' ] [D /ObjType 'X' /Name 'w2' ] ] ]")
                   .Get());
    // Version 1 is listed only by 'a'. Version 2 is listed by 'a' and 'b', so the later 'b' wins,
    // while 'c' also lists 2 but belongs to 'Y'.
    EXPECT_EQ(m.GetRawLoaderName("X", 1), "a");
    EXPECT_EQ(m.GetRawLoaderName("X", 2), "b") << "the last match";
    EXPECT_EQ(m.GetRawLoaderName("x", 2), "") << "names compare exactly";
    EXPECT_EQ(m.GetRawStlConvName("X", 1), "");
    // Writers follow the opposite rule to raw loaders, so the order of entries in a table matters
    // differently for each.
    EXPECT_EQ(m.GetObjWritersName("X"), "w1") << "the first match";
    EXPECT_EQ(m.GetDirVerReaderName(), "");
}

TEST_F(ObjLoaderTest, AMissingTableIsLoggedAndStartUpGoesOn) {
    InitObjLoaderManager("archive://Archives\\ObjectLoader\\Missing.stx");
    ASSERT_NE(ObjLoaderManager(), nullptr);
    EXPECT_EQ(ObjLoaderManager()->GetActualVer("CurveObject", "FILE"), -1);
    EXPECT_TRUE(Trace.Contains("couldn't read the object loader table"));
    TObjLoaderManager m;
    // Initialize itself throws for the same name, so it is InitObjLoaderManager that turns the
    // failure into a trace line and leaves a manager whose lookups find nothing.
    EXPECT_ANY_THROW(m.Initialize("archive://Archives\\ObjectLoader\\Missing.stx"));
    // A second start-up takes effect over the failed one, and the shared manager ends the test
    // with a working table.
    InitObjLoaderManager();
    EXPECT_EQ(ObjLoaderManager()->GetActualVer("CurveObject", "FILE"), 3);
}

// The drive reports directory version 2, for which the table has no reader:
// the handler sees the error, then the loader is closed.
TEST_F(ObjLoaderTest, AMissingDirectoryReaderEndsTheRead) {
    TObjLoaderManager m;
    // The script drops its two operands and leaves a dictionary with /Version 2, which the loader
    // later reports through GetDirVersion.
    const MyAnsiString ver = Script("ver.sct", "[B pop pop /d 0 cdict def d /Version 2 put d ]");
    m.SetTable(Dict("[D /DirVerReader [D /Name '" + std::string(ver) + "' ] /DirReader [A [D /Ver 1 /Name 'x' ] ] ]")
                   .Get());
    auto loader = m.CreateObjectLoader();
    // State and message are copied inside the handler because closing the loader afterwards resets
    // them to lsReady and an empty text.
    std::vector<std::pair<TObjLdrState, MyAnsiString>> seen;
    loader->OpenDevice(
        "CurveObject", "BOX1", [&](TObjectLoader& L) { seen.emplace_back(L.GetLoadState(), L.GetMsg()); },
        false);
    // The read advances in tasks, so the scheduler has to run until the handler is called. The
    // assertion stops the test before seen[0] could index an empty vector.
    ASSERT_TRUE(RunUntil([&] { return !seen.empty(); }, vo::test::HangLimit));
    EXPECT_EQ(seen[0].first, TObjLdrState::lsError);
    EXPECT_EQ(seen[0].second, "DirReader does not assigned.");
    // The directory version outlives the close, unlike the state and the message.
    EXPECT_EQ(loader->GetDirVersion(), 2);
    EXPECT_EQ(loader->GetLoadState(), TObjLdrState::lsReady);
    EXPECT_EQ(loader->GetMsg(), "");
    ExpectError<Exception>([&] { loader->GetObjInfoAt(0); }, "TObjectLoader.GetObjInfoAt: Index out of bounds.");
}

// A directory read to its end gives the object infos.
TEST_F(ObjLoaderTest, ADirectoryReadGivesTheObjectInfos) {
    TObjLoaderManager m;
    const MyAnsiString ver = Script("ver.sct", "[B pop pop /d 0 cdict def d /Version 1 put d ]");
    // Builds one info dictionary i, adds it to the array a and returns it under /ObjInfoArray, so
    // the loader should hold exactly one info with these three values.
    const MyAnsiString dir = Script("dir.sct", "[B pop pop /i 0 cdict def i /ObjType 'CurveObject' put i /ObjVersion 3 put "
                                               "i /ObjName 'C1' put /a 0 carr def a i add /d 0 cdict def "
                                               "d /ObjInfoArray a put d ]");
    m.SetTable(Dict("[D /DirVerReader [D /Name '" + std::string(ver) + "' ] /DirReader [A [D /Ver 1 /Name '" +
                    std::string(dir) + "' ] ] ]")
                   .Get());
    auto loader = m.CreateObjectLoader();
    // Counts over both requests: the handler given to OpenDevice is called again for
    // GetObjectAtIndex, hence the wait for more than one call below.
    int calls = 0;
    loader->OpenDevice(
        "CurveObject", "BOX1", [&](TObjectLoader&) { ++calls; }, false);
    ASSERT_TRUE(RunUntil([&] { return calls > 0; }, vo::test::HangLimit));
    // After a successful read the loader stays in this state instead of closing, which lets an
    // object be requested next.
    EXPECT_EQ(loader->GetLoadState(), TObjLdrState::lsReadDirDone) << loader->GetMsg();
    ASSERT_EQ(loader->GetObjInfoCount(), 1);
    EXPECT_EQ(loader->GetObjInfoAt(0).FObjType, "CurveObject");
    EXPECT_EQ(loader->GetObjInfoAt(0).FObjVersion, 3);
    EXPECT_EQ(loader->GetObjInfoAt(0).FObjName, "C1");
    // The raw loader the table lacks.
    loader->GetObjectAtIndex(0);
    ASSERT_TRUE(RunUntil([&] { return calls > 1; }, vo::test::HangLimit));
    EXPECT_EQ(loader->GetLoadState(), TObjLdrState::lsReady) << "closed after the error";
}

} // namespace
} // namespace vo::test
