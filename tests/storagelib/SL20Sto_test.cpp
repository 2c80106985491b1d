// The storage manager: routing of names by scheme and through the default
// search, the file lookup along the class path, storage ids, contexts and the
// engine hooks, imports, and the name helpers the plug-ins share.
#include "storagelib/SL20Sto.h"
#include "storagelib/SL20Stu.h"

#include "tests/storagelib/SL20StoTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::StorageTest;
using test::V;
using test::W;

// ---------------------------------------------------------------- name helpers

TEST(StorageNames, SplitNameByLevel) {
    struct Case {
        const char* Name;
        int Level;
        const char* Dir;
        const char* Rest;
    };
    const Case cases[] = {
        {"A\\B\\f.stx", 2, "A\\B", "f.stx"},
        {"A\\B\\f.stx", 1, "A", "B\\f.stx"},
        {"A\\B\\f.stx", 0, ".", "A\\B\\f.stx"},
        {"C:\\A\\f.stx", 1, "C:\\A", "f.stx"},
        {"C:\\A\\f.stx", 0, "C:", "A\\f.stx"},
        {"C:\\f.stx", 0, "C:\\", "f.stx"},
        {"\\f.stx", 0, "\\", "f.stx"},
        {"\\tmp\\p\\f.stx", 1, "\\tmp", "p\\f.stx"},
        {"\\tmp\\p\\f.stx", 2, "\\tmp\\p", "f.stx"},
        {"f", 0, ".", "f"},
    };
    for (const auto& c : cases) {
        // Both outputs start with a wrong text, so one that SplitName failed to set would show up.
        MyAnsiString dir = "junk";
        MyAnsiString rest = "junk";
        SplitName(c.Name, c.Level, dir, rest);
        EXPECT_EQ(dir, c.Dir) << c.Name << " " << c.Level;
        EXPECT_EQ(rest, c.Rest) << c.Name << " " << c.Level;
    }
    MyAnsiString d;
    MyAnsiString r;
    // A\f has a single directory, so only levels 0 and 1 are valid.
    EXPECT_THROW_MSG(SplitName("A\\f", 2, d, r), Exception, "DirIndex out of bounds in procedure SplitName");
    EXPECT_THROW_MSG(SplitName("A\\f", -1, d, r), Exception, "DirIndex out of bounds in procedure SplitName");
}

TEST(StorageNames, RootsAndLevels) {
    EXPECT_TRUE(HasRootSlash("\\x"));
    EXPECT_TRUE(HasRootSlash("C:\\x"));
    // A drive letter alone does not make a name rooted; the separator must follow the colon.
    EXPECT_FALSE(HasRootSlash("C:x"));
    EXPECT_FALSE(HasRootSlash("x\\y"));
    EXPECT_EQ(CountDirectories("A\\B\\f"), 2);
    EXPECT_EQ(CountDirectories("\\A\\f"), 1);
    EXPECT_EQ(CountDirectories("C:\\f"), 0);
    EXPECT_EQ(CountDirectories("f"), 0);
}

TEST(StorageNames, AccessAndFormatTexts) {
    EXPECT_EQ(ConvertAccessString("rw"), saReadWrite);
    EXPECT_EQ(ConvertAccessString("r"), saRead);
    EXPECT_EQ(ConvertAccessString("W"), saWrite);
    // The message shows a capital X for the lower-case input, since the text is put in capitals
    // before it is compared. The format names below behave the same way.
    EXPECT_THROW_MSG(ConvertAccessString("x"), Exception, "illegal access attribute 'X'");
    EXPECT_EQ(ConvertFormatString("eascii"), sfEASCII);
    EXPECT_EQ(ConvertFormatString("Ascii"), sfASCII);
    EXPECT_EQ(ConvertFormatString("unknown"), sfUnknown);
    EXPECT_THROW_MSG(ConvertFormatString("text"), Exception, "unknown storage object format 'TEXT'");
}

// ---------------------------------------------------------------- routing

// A plug-in that records what reaches it.
class TRecordingPlugin : public TStoragePluginInterface {
public:
    // Log is shared by the plug-ins of a test, so the order of calls across them can be checked.
    // Has is the answer to both ObjectExists and CanCreate.
    TRecordingPlugin(const char* Scheme, std::vector<std::string>& Log, bool Has)
        : FScheme(Scheme), FLog(Log), FHas(Has) {}
    const char* ClassName() const noexcept override { return "TRecordingPlugin"; }
    bool ObjectExists(const MyAnsiString& Name) override {
        FLog.push_back(FScheme + "exists " + Name);
        return FHas;
    }
    using TStoragePluginInterface::GetObject;
    // Throwing after logging shows which name arrived without a real storage object having to be
    // built.
    TSLStorageObject* GetObject(const MyAnsiString& Name, TStreamAccess, bool) override {
        FLog.push_back(FScheme + "get " + Name);
        throw Exception("got " + Name);
    }
    bool CanCreate(const MyAnsiString& Name) override {
        FLog.push_back(FScheme + "cancreate " + Name);
        return FHas;
    }
    TSLStorageObject* CreateObject(const MyAnsiString& Name) override {
        FLog.push_back(FScheme + "create " + Name);
        throw Exception("created " + Name);
    }
    MyAnsiString GetScheme() const override { return FScheme; }

private:
    std::string FScheme;
    // The vector belongs to the fixture and must outlive the plug-in.
    std::vector<std::string>& FLog;
    bool FHas;
};

// The manager here has only the recording plug-ins a test announces, and its program folder is
// just a name, so routing is checked without real files.
class RoutingTest : public test::ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        M = std::make_unique<TStorageManager>("\\nowhere\\");
    }
    void TearDown() override {
        // The manager owns the plug-ins that refer to Log, so it is destroyed while Log still
        // exists and before the base fixture is torn down.
        M.reset();
        ValueTest::TearDown();
    }
    std::unique_ptr<TStorageManager> M;
    std::vector<std::string> Log;
};

TEST_F(RoutingTest, SchemeGoesToItsPluginOnlyAndIsCaseSensitive) {
    M->AnnounceStoragePlugin(std::make_unique<TRecordingPlugin>("a://", Log, true), true);
    M->AnnounceStoragePlugin(std::make_unique<TRecordingPlugin>("b://", Log, false), true);
    // a name with a scheme: only that plug-in, its answer is final
    EXPECT_THROW_MSG(M->GetObject("b://x\\y"), Exception, "got x\\y");
    // The plug-in is not asked whether it has the object, although it would say no; the request
    // goes straight to it with the scheme cut off.
    EXPECT_EQ(Log, (std::vector<std::string>{"b://get x\\y"}));
    Log.clear();
    EXPECT_FALSE(M->ObjectExists("b://x"));
    EXPECT_EQ(Log, (std::vector<std::string>{"b://exists x"}));
    Log.clear();
    // a scheme in capitals is no scheme: the name is searched as a plain one
    EXPECT_THROW_MSG(M->GetObject("B://x"), Exception, "got B://x");
    EXPECT_EQ(Log, (std::vector<std::string>{"a://exists B://x", "a://get B://x"}));
}

TEST_F(RoutingTest, DefaultSearchAsksInAnnouncementOrder) {
    M->AnnounceStoragePlugin(std::make_unique<TRecordingPlugin>("a://", Log, false), true);
    M->AnnounceStoragePlugin(std::make_unique<TRecordingPlugin>("c://", Log, true), false); // not searched
    M->AnnounceStoragePlugin(std::make_unique<TRecordingPlugin>("b://", Log, true), true);
    EXPECT_THROW_MSG(M->GetObject("n"), Exception, "got n");
    EXPECT_EQ(Log, (std::vector<std::string>{"a://exists n", "b://exists n", "b://get n"}));
    Log.clear();
    EXPECT_THROW_MSG(M->CreateObject("n"), Exception, "created n");
    // Creating follows the same order, with CanCreate in place of ObjectExists.
    EXPECT_EQ(Log, (std::vector<std::string>{"a://cancreate n", "b://cancreate n", "b://create n"}));
    Log.clear();
    // Being left out of the default search does not matter when the scheme is given.
    EXPECT_THROW_MSG(M->CreateObject("c://n"), Exception, "created n");
}

TEST_F(RoutingTest, NothingHoldsTheName) {
    M->AnnounceStoragePlugin(std::make_unique<TRecordingPlugin>("a://", Log, false), true);
    EXPECT_THROW_MSG(M->GetObject("gone.stx"), Exception,
                     "TStorageManager.GetObject: object with name 'gone.stx' not found");
    EXPECT_THROW_MSG(M->CreateObject("gone.stx"), Exception,
                     "TStorageManager.CreateObject: could not create object 'gone.stx'");
    // A missing name is an ordinary answer here, while GetObject and CreateObject raise an error
    // for it.
    EXPECT_FALSE(M->ObjectExists("gone.stx"));
}

TEST_F(RoutingTest, AnnouncementsAndTheirRefusals) {
    // The program folder is on the class path from the start, before anything is announced.
    EXPECT_EQ(M->GetClasspathArray()->GetCount(), 1);
    EXPECT_EQ(M->GetClasspathArray()->GetStrAtIndex(0), "\\nowhere\\");
    EXPECT_EQ(M->GetSystemDict()->GetIdent(), "System");
    EXPECT_EQ(M->GetScriptClassDict()->GetIdent(), "Create");

    TRef<TSLInternalProcedure> proc = MakeRef<TSLInternalProcedure>();
    M->AnnounceSystemProcedure("loadclass", proc.Get());
    // Names are compared without regard to case, so this is a duplicate of loadclass; dictionaries
    // follow the same rule.
    EXPECT_THROW(M->AnnounceSystemProcedure("LoadClass", proc.Get()), Exception);
    TRef<TSLDictionary> lib = test::VAs<TSLDictionary>("[D /a 1 ]");
    M->AnnounceDictionary("Lib", lib.Get());
    EXPECT_THROW(M->AnnounceDictionary("lib", lib.Get()), Exception);

    // With no factory or engine announced, these calls raise an error and do not hand back null.
    EXPECT_THROW_MSG(M->RequireScriptTaskFactory(), Exception,
                     "TStorageManager.CreateScriptTask: no ScriptClassFactory announced");
    EXPECT_THROW_MSG(M->CreateContext(false), Exception, "TStorageManager.CreateContext: no script engine announced");
}

TEST_F(RoutingTest, DecodeAndEncodeStrings) {
    TRef<TSLObject> v = M->DecodeStringToObject("[D /a 1 /b [A 'x' ] ]");
    EXPECT_EQ(W(v), "[D /a 1 /b [A 'x' ] ]");
    // The encoded text keeps a space after its last token, which the texts from W do not show.
    EXPECT_EQ(M->EncodeObjectToString(V("[A 1 'x' ]").Get()), "[A 1 'x' ] ");
    // Blank text holds no object and gives null, whereas the unfinished array below is an error.
    EXPECT_EQ(M->DecodeStringToObject("   ").Get(), nullptr);
    EXPECT_THROW(M->DecodeStringToObject("[A 1 "), Exception);
}

// ---------------------------------------------------------------- storage ids

TEST(StorageIDs, OnePerNameFromOne) {
    TStorageIDManager ids;
    uint16_t id = 0;
    EXPECT_FALSE(ids.NameExist("a", id));
    // A miss sets the id to 65535. A full table also hands that number out as a real id, so
    // callers must go by the boolean result.
    EXPECT_EQ(id, 65535);
    EXPECT_EQ(ids.CreateStorageID("a"), 1);
    EXPECT_EQ(ids.CreateStorageID("b"), 2);
    // A known name gets its old id back and adds no entry, so the count stays at 2.
    EXPECT_EQ(ids.CreateStorageID("a"), 1);
    EXPECT_EQ(ids.GetCount(), 2);
    EXPECT_TRUE(ids.NameExist("b", id));
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(ids.NameExist("B", id)); // exact comparison
    EXPECT_EQ(ids.GetIDInfo(2).Name, "b");
    EXPECT_THROW_MSG(ids.GetIDInfo(3), Exception, "TStorageIDManager.GetIDInfo: ID 3 does not exist");
    // Ids start at 1, so 0 never belongs to a name.
    EXPECT_THROW(ids.GetIDInfo(0), Exception);
}

TEST(StorageIDs, AFullTableHandsOutNoWrappedIds) {
    TStorageIDManager ids;
    // This uses up every 16-bit value except 0, giving the name "1" the id 1 and so on up to
    // 65535.
    for (int i = 1; i <= 65535; ++i) ASSERT_EQ(ids.CreateStorageID(std::to_string(i)), i);
    // The next number, 65536, does not fit in 16 bits. The result is 0, which is no valid id, and
    // counting on would reach ids that already belong to other names.
    EXPECT_EQ(ids.CreateStorageID("one more"), 0);
    // Names already in the table are still found when it is full.
    EXPECT_EQ(ids.CreateStorageID("1"), 1);
}

// ---------------------------------------------------------------- files through the manager

TEST_F(StorageTest, FindFileLooksInTheCurrentFolderThenAlongTheClassPath) {
    // The same name lies in two class path folders. Archives is announced before Packages in the
    // fixture's SetUp, so its copy is found first.
    Put("prog/Archives/x.stx", "1");
    Put("prog/Packages/x.stx", "2");
    Put("prog/Packages/y.stx", "3");
    MyAnsiString complete;
    EXPECT_TRUE(Manager->FindFile("x.stx", complete));
    EXPECT_EQ(complete, ProgDir + "Archives\\x.stx");
    EXPECT_TRUE(Manager->FindFile("y.stx", complete));
    EXPECT_EQ(complete, ProgDir + "Packages\\y.stx");
    // The name was already found elsewhere, yet the new file wins at once: the current folder is
    // looked at again on each call.
    Put("cwd/x.stx", "4");
    EXPECT_TRUE(Manager->FindFile("x.stx", complete));
    EXPECT_EQ(complete, Stored("cwd") + "\\x.stx");
    // letter case of stored names does not matter
    EXPECT_TRUE(Manager->FindFile("Y.STX", complete));
    // rooted: only under exactly that name, which comes back also when missing
    EXPECT_FALSE(Manager->FindFile("\\no\\such.stx", complete));
    EXPECT_EQ(complete, "\\no\\such.stx");
    // A full stored name is found without any help from the class path.
    EXPECT_TRUE(Manager->FindFile(Stored("prog/Packages/y.stx"), complete));
    EXPECT_FALSE(Manager->FindFile("z.stx", complete));
}

TEST_F(StorageTest, ClassPathEntryWithoutTrailingSeparatorReachesNothingBelowIt) {
    Put("prog/Extra/e.stx", "1");
    // Entry and file name are joined as they stand, so this entry leads to a file called
    // Extrae.stx beside the folder. Class path entries therefore have to end in a backslash.
    Manager->AnnounceClasspath(ProgDir + "Extra");
    MyAnsiString complete;
    EXPECT_FALSE(Manager->FindFile("e.stx", complete));
    Manager->AnnounceClasspath(ProgDir + "Extra\\");
    EXPECT_TRUE(Manager->FindFile("e.stx", complete));
}

TEST_F(StorageTest, PlainNameFoundAsFileBeforeArchiveAndSchemesKeepToTheirPlugin) {
    // The plain name Lib\v.stx can mean a file in the folder Lib or an entry of the archive
    // Lib.sla, and both are present here.
    Put("cwd/Lib/v.stx", "'file'");
    Put("cwd/Lib.sla", test::RawArchive({test::E("v.stx", "'archive'")}));
    // The fixture announces the file plug-in before the archive plug-in, which decides the plain
    // name.
    EXPECT_EQ(W(Manager->GetObject("Lib\\v.stx")->GetData()), "'file'");
    EXPECT_EQ(W(Manager->GetObject("archive://Lib\\v.stx")->GetData()), "'archive'");
    // only in the archive: file:// does not reach it
    Put("cwd/Lib.sla", test::RawArchive({test::E("w.stx", "2")}));
    // The file plug-in does not find this name, so the default search goes on to the archive.
    EXPECT_TRUE(Manager->ObjectExists("Lib\\w.stx"));
    EXPECT_FALSE(Manager->ObjectExists("file://Lib\\w.stx"));
    // The messages name files as the user knows them.
    EXPECT_THROW_MSG(Manager->GetObject("file://Lib\\w.stx"), Exception,
                     "TFileStoragePlugin error: no object named Lib/w.stx found");
    EXPECT_THROW_MSG(Manager->GetObject(Stored("cwd/Lib/none.stx")), Exception,
                     "TStorageManager.GetObject: object with name '" + (Root / "cwd/Lib/none.stx").string() +
                         "' not found");
}

// ---------------------------------------------------------------- contexts and the engine

// A context that records the dictionaries it is given.
class TRecordingContext : public test::TTestContext {
    VO_REFOBJ_CLASS(TRecordingContext, test::TTestContext)
public:
    void AddNamedDict(const MyAnsiString& Name, TSLDictionary* Dict) override {
        // Holding a reference keeps the dictionary alive, so its pointer can still be compared
        // after the call.
        Named.emplace_back(Name, TRef<TSLDictionary>(Dict));
    }
    void ImportDict(const MyAnsiString& Name, TSLDictionary* Dict) override {
        Imported.emplace_back(Name, TRef<TSLDictionary>(Dict));
    }
    std::vector<std::pair<MyAnsiString, TRef<TSLDictionary>>> Named;
    std::vector<std::pair<MyAnsiString, TRef<TSLDictionary>>> Imported;
};

class TFakeEngine : public TScriptEngineInterface {
    VO_REFOBJ_CLASS(TFakeEngine, TScriptEngineInterface)
public:
    TSLContext* CreateContextImplementation(bool AutoRelease) override {
        // With AutoRelease false the object starts at count 0, so the receiver has to take the
        // first reference.
        return NewRefObj<TRecordingContext>(AutoRelease);
    }
    TRef<TSLObject> CreateScriptClassFactory(const MyAnsiString& Name, TScriptClass*, int32_t Version) override {
        // Name and version go into one text, so a single comparison covers both.
        Made.push_back(Name + "/" + std::to_string(Version));
        return MakeRef<TSLInternalProcedure>();
    }
    bool GetContextDebug(TSLContext*) override { return Debug; }
    void AddScriptToDebugger(TSLContext*, const MyAnsiString& FileName, uint16_t ID) override {
        Shown.emplace_back(FileName, ID);
    }
    std::vector<std::string> Made;
    bool Debug = false;
    std::vector<std::pair<MyAnsiString, uint16_t>> Shown;
};

TEST_F(StorageTest, ContextsGetSystemCreateAndAGlobalOfTheirOwn) {
    TRef<TFakeEngine> engine = MakeRef<TFakeEngine>();
    Manager->AnnounceScriptEngine(engine.Get());
    EXPECT_EQ(Manager->GetInterpreter(), engine.Get());

    TRef<TSLContext> a = Manager->CreateContext(false);
    EXPECT_EQ(a->GetRefCount(), 1); // ours: created at count 0
    TSLContext* b = Manager->CreateContext(true);
    EXPECT_EQ(b->GetRefCount(), 1); // the pool's
    auto* ra = static_cast<TRecordingContext*>(a.Get());
    auto* rb = static_cast<TRecordingContext*>(b);
    // The dictionaries are recorded in call order, which the checks below rely on: System, Create,
    // then Global.
    ASSERT_EQ(ra->Named.size(), 3u);
    EXPECT_EQ(ra->Named[0].first, "System");
    // System and Create are the manager's own dictionaries, so what is announced there later is
    // visible through the same object in existing contexts.
    EXPECT_EQ(ra->Named[0].second.Get(), Manager->GetSystemDict());
    EXPECT_EQ(ra->Named[1].first, "Create");
    EXPECT_EQ(ra->Named[1].second.Get(), Manager->GetScriptClassDict());
    EXPECT_EQ(ra->Named[2].first, "Global");
    ASSERT_EQ(rb->Named.size(), 3u);
    // Global is made anew for each context, so definitions in one do not leak into another.
    EXPECT_NE(ra->Named[2].second.Get(), rb->Named[2].second.Get());
    EXPECT_EQ(ra->Named[2].second->GetCount(), 0);
}

TEST_F(StorageTest, ScriptClassesAreAnnouncedOncePerName) {
    // The engine builds the class factory, so it has to be announced before any script class.
    EXPECT_THROW_MSG(Manager->AnnounceScriptClass("Archive", nullptr, 1), Exception,
                     "TStorageManager.AnnounceScriptClass: no script engine announced");
    TRef<TFakeEngine> engine = MakeRef<TFakeEngine>();
    Manager->AnnounceScriptEngine(engine.Get());
    Manager->AnnounceScriptClass("ArchiveManager", nullptr, 1);
    EXPECT_TRUE(Manager->ScriptClassExists("archivemanager"));
    EXPECT_FALSE(Manager->ScriptClassExists("Other"));
    EXPECT_THROW_MSG(Manager->AnnounceScriptClass("ARCHIVEMANAGER", nullptr, 2), Exception,
                     "TStorageManager.AnnounceScriptClass: class with name 'ARCHIVEMANAGER' already announced");
    // The refused second announcement did not reach the engine, so the name is checked before a
    // factory is made.
    EXPECT_EQ(engine->Made, (std::vector<std::string>{"ArchiveManager/1"}));
}

TEST_F(StorageTest, ImportTakesAnnouncedDictionariesThenStoredOnes) {
    TRef<TFakeEngine> engine = MakeRef<TFakeEngine>();
    Manager->AnnounceScriptEngine(engine.Get());
    TRef<TRecordingContext> ctx = MakeRef<TRecordingContext>();
    TRef<TSLDictionary> lib = test::VAs<TSLDictionary>("[D /a 1 ]");
    Manager->AnnounceDictionary("Lib", lib.Get());
    Manager->ImportIntoContext("Lib", ctx.Get());
    ASSERT_EQ(ctx->Imported.size(), 1u);
    // The context receives the announced dictionary itself, not a copy.
    EXPECT_EQ(ctx->Imported[0].second.Get(), lib.Get());

    // a stored one under the last part of its name, from a file or an archive
    Put("prog/Archives/Lib.sla", test::RawArchive({test::E("Tools.stx", "[D /x 2 ]")}));
    // Imports are named without an extension: Tools is looked up as Tools.stx, and the dictionary
    // is imported as Tools.
    Manager->ImportIntoContext("archive://Archives\\Lib\\Tools", ctx.Get());
    Put("cwd/Pkg/Util.stx", "[D /y 3 ]");
    // Debugging is switched on only after the archive import, so just the next import should be
    // reported.
    engine->Debug = true;
    Manager->ImportIntoContext("Pkg\\Util", ctx.Get());
    ASSERT_EQ(ctx->Imported.size(), 3u);
    EXPECT_EQ(ctx->Imported[1].first, "Tools");
    EXPECT_EQ(W(ctx->Imported[1].second), "[D /x 2 ]");
    EXPECT_EQ(ctx->Imported[2].first, "Util");
    // in debug mode the debugger is told about the text it came from
    ASSERT_EQ(engine->Shown.size(), 1u);
    // The debugger gets the name as requested plus the extension, while the id stands for the full
    // stored name. That still identifies the file if the current folder changes.
    EXPECT_EQ(engine->Shown[0].first, "Pkg\\Util.stx");
    EXPECT_EQ(Manager->GetStorageIDManager().GetIDInfo(engine->Shown[0].second).Name,
              Stored("cwd") + "\\Pkg\\Util.stx");

    EXPECT_THROW_MSG(Manager->ImportIntoContext("Pkg\\None", ctx.Get()), Exception,
                     "TStorageManager.ImportIntoContext: No storage object with name:Pkg\\None found");
    Put("cwd/Pkg/Arr.stx", "[A 1 ]");
    // The file exists and can be read, but an import needs a dictionary at the top level and this
    // one holds an array.
    EXPECT_THROW(Manager->ImportIntoContext("Pkg\\Arr", ctx.Get()), EInvalidCast);
}

TEST_F(StorageTest, SyntaxErrorsNameTheFileTheyCameFrom) {
    // The dictionary is never closed, so reading the file must fail.
    Put("cwd/bad.stx", "[D a ");
    try {
        Manager->GetObject("bad.stx");
        // Without this the test would pass when no exception is thrown, because the only check is
        // in the handler.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("[bad.stx, 1] Syntax error: ", 0), 0u) << e.what();
    }
}

} // namespace
} // namespace vo
