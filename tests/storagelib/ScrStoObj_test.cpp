// The storage script classes: scripts open, create, read and write stored
// objects through "StorageObjectManager" and edit archive files through
// "ArchiveManager", in a temporary folder.
#include "SL20PrcFilTestUtil.h"

namespace vo::test {
namespace {

// Adds one helper to the file script tests. Run and RunError each start a new context, but the
// pool is emptied only when Drop is called, so a test chooses whether objects of one run are still
// there in the next.
class StorageScriptClassTest : public FileScriptTest {
protected:
    // Ends the script's run and lets go of everything it held.
    void Drop() {
        // The context goes first, because it holds the script's globals and through them the
        // instances. The purge then frees what only the pool still keeps. A script's "def" can
        // keep an archive open until this has run.
        Ctx.Reset();
        PurgeAutoReleasePool();
    }
};

TEST_F(StorageScriptClassTest, MethodTablesEndAtTheFirstEmptyName) {
    const char* som[] = {"GetObject", "CreateObject", "ObjectExists", "SetData", "GetData",
                         "SetFormat", "GetFormat", "GetName", "Read", "Write"};
    // A method's position in the table is its index, so a new method shifts the ones behind it and
    // this list has to follow.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(StorageObjectManagerScriptClass().GetMethodName(i), som[i]);
    EXPECT_EQ(StorageObjectManagerScriptClass().GetMethodName(10), "");
    const char* am[] = {"GetArchive", "GetIndexOfName", "GetNameAtIndex", "GetFormatAtIndex",
                        "GetDataAtIndex", "GetCount", "AddEntry", "RemoveEntryWithName",
                        "RemoveEntryAtIndex", "Clear", "Write", "AddLink"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ArchiveManagerScriptClass().GetMethodName(i), am[i]);
    EXPECT_EQ(ArchiveManagerScriptClass().GetMethodName(12), "");
    EXPECT_TRUE(Manager->ScriptClassExists("StorageObjectManager"));
    EXPECT_TRUE(Manager->ScriptClassExists("ArchiveManager"));
    // "count" on the class gives the number of names before the empty one, here the same 10 and 12
    // as above.
    EXPECT_EQ(Run("StorageObjectManager count ArchiveManager count"), "10 12");
}

TEST_F(StorageScriptClassTest, AScriptCreatesWritesAndReadsStoredObjects) {
    // CreateObject and GetObject return a handle, counted from 0 within the instance: i is 0 and j
    // is 1. A new object's format is 'unknown' and reads back as 'ascii' once it was written.
    // SetData and Write leave nothing on the stack, so the seven results are i, its format, the
    // two ObjectExists answers, j, its data and its format.
    EXPECT_EQ(Run("StorageObjectManager /m exch def "
                  "'new.stx' m.CreateObject /i exch def i "
                  "i m.GetFormat "
                  "i [D /a 1 /b [A 2 3]] m.SetData i m.Write "
                  "'new.stx' m.ObjectExists 'nosuch.stx' m.ObjectExists "
                  "'new.stx' 'rw' m.GetObject /j exch def j "
                  "j m.GetData j m.GetFormat"),
              "0 'unknown' #1 #0 1 [D /a 1 /b [A 2 3 ] ] 'ascii'");
    EXPECT_NE(Get("new.stx").find("/b"), std::string::npos);
    // Every handle taken on the way was given back.
    EXPECT_EQ(SLObjectHandles().Count(), 0u);
    // This run has a new instance whose only object is the file just written. The access letter is
    // accepted in upper case, and GetName takes the handle that GetObject left on the stack.
    EXPECT_EQ(Run("StorageObjectManager /m exch def 'new.stx' 'R' m.GetObject m.GetName"),
              "'" + Stored("new.stx") + "'");
}

TEST_F(StorageScriptClassTest, SetDataAndGetDataPassTheObjectsThemselves) {
    Put("o.stx", "[D /a 1]");
    // The key /y is put into d after SetData and /z into what GetData returned, yet all three
    // results show both. The first result was pushed before /z was added. It shows /z because the
    // stack is turned into text only at the end of the run.
    EXPECT_EQ(Run("StorageObjectManager /m exch def 'o.stx' 'rw' m.GetObject pop "
                  "/d [D /x 1] def 0 d m.SetData d /y 2 put 0 m.GetData "
                  "0 m.GetData /z 3 put 0 m.GetData d"),
              "[D /x 1 /y 2 /z 3 ] [D /x 1 /y 2 /z 3 ] [D /x 1 /y 2 /z 3 ]"); // one object throughout
    EXPECT_EQ(SLObjectHandles().Count(), 0u);
    // A storage object without data gives nil.
    EXPECT_EQ(Run("StorageObjectManager /m exch def 'fresh.stx' m.CreateObject m.GetData"), "@0");
    // The data is written only on Write.
    EXPECT_EQ(Get("o.stx"), "[D /a 1]");
}

TEST_F(StorageScriptClassTest, ScrambledFilesReadBackAsPlainFormat) {
    // The format name is taken in any case and given back in lower case: 'eAscii' becomes
    // 'eascii'.
    EXPECT_EQ(Run("StorageObjectManager /m exch def 'sec.stx' m.CreateObject pop "
                  "0 'eAscii' m.SetFormat 0 [A 'secret'] m.SetData 0 m.Write 0 m.GetFormat"),
              "'eascii'");
    EXPECT_EQ(Get("sec.stx").substr(0, 4), "%SLE");
    EXPECT_EQ(Get("sec.stx").find("secret"), std::string::npos);
    // The reading instance reports 'ascii' although the file is scrambled. A script that wants the
    // file scrambled again has to call SetFormat before its next Write.
    EXPECT_EQ(Run("StorageObjectManager /m exch def 'sec.stx' 'r' m.GetObject pop 0 m.Read 0 m.GetFormat 0 m.GetData"),
              "'ascii' [A 'secret' ]");
}

TEST_F(StorageScriptClassTest, StorageErrorsReachTheScriptUnchanged) {
    const std::string prefix = "StorageObjectManager /m exch def ";
    Put("o.stx", "1");
    struct TFail {
        const char* Script;
        const char* Message;
    } failures[] = {
        {"'o.stx' 'x' m.GetObject", "illegal access attribute 'X'"},
        {"'nosuch.stx' 'r' m.GetObject", "TStorageManager.GetObject: object with name 'nosuch.stx' not found (m.GetObject: TStorageManager is the program's name for the storage of named objects)"},
        {"5 m.GetData", "TSLArray.ObjectAtIndex: no object to fetch at index 5 (m.GetData: TSLArray is the program's name for an array)"},
        {"0 [A] m.SetData", "TSLArray.ObjectAtIndex: no object to fetch at index 0 (m.SetData: TSLArray is the program's name for an array)"},
        {"'o.stx' 'r' m.GetObject 'bad' m.SetFormat", "unknown storage object format 'BAD'"},
        {"'clipboard://cb.data' m.CreateObject 'eascii' m.SetFormat",
         "TSLClipboardStorageObject.SetFormat: format sfEASCII is currently not supported (m.SetFormat: TSLClipboardStorageObject is the program's name for the clipboard)"},
        {"'o.stx' m.GetData", "Invalid class typecast (m.GetData: the top operand is a string, where an integer is needed)"},
    };
    for (const TFail& f : failures) {
        SCOPED_TRACE(f.Script);
        EXPECT_EQ(RunError(prefix + f.Script), f.Message);
        // A failed step gives its handle back too.
        Drop();
        EXPECT_EQ(SLObjectHandles().Count(), 0u);
    }
    // A try block catches them.
    EXPECT_EQ(Run(prefix + "[B 'o.stx' 'q' m.GetObject] [B /Msg get] tryexcept"), "'illegal access attribute @'Q@''");
}

TEST_F(StorageScriptClassTest, AScriptEditsArchivesThroughTwoInstancesSharingOneArchive) {
    // Both instances work on one archive in memory, so b sees the entries a has added without a
    // Write, even though b asked for 'r'. AddEntry returns the new index (0, then 1), b counts 2
    // entries, and an unknown name has the index -1.
    EXPECT_EQ(Run("ArchiveManager /a exch def ArchiveManager /b exch def "
                  "'arc.sla' 'rw' a.GetArchive /x exch def 'arc.sla' 'r' b.GetArchive /y exch def "
                  "x 'e1.stx' 'ascii' [D /v 1] a.AddEntry x 'e2.stx' 'EASCII' 42 a.AddEntry "
                  "y b.GetCount y 'e2.stx' b.GetIndexOfName y 'none' b.GetIndexOfName "
                  "y 0 b.GetNameAtIndex y 1 b.GetFormatAtIndex y 0 b.GetDataAtIndex"),
              "0 1 2 1 -1 'e1.stx' 'eascii' [D /v 1 ]");
    EXPECT_FALSE(Exists("arc.sla")); // nothing reaches the disk before Write
    Drop();
    EXPECT_EQ(ArchiveManager().GetCount(), 0); // the instances let their archive go

    // The same names can be added again because the unwritten archive went with its instances.
    // Were it still held, AddEntry would refuse 'e1.stx' as a duplicate.
    EXPECT_EQ(Run("ArchiveManager /a exch def 'arc.sla' 'rw' a.GetArchive /x exch def "
                  "x 'e1.stx' 'ascii' [D /v 1] a.AddEntry pop x 'e2.stx' 'eascii' 42 a.AddEntry pop x a.Write"),
              "");
    EXPECT_EQ(SLObjectHandles().Count(), 0u);
    // Without this the next GetArchive could share the archive still in memory, and the file would
    // not be tested.
    Drop();
    ASSERT_TRUE(Exists("arc.sla"));
    EXPECT_EQ(Get("arc.sla").find("42"), std::string::npos); // the scrambled entry
    // Read back from the file: the scrambled entry keeps its format.
    EXPECT_EQ(Run("ArchiveManager /a exch def 'arc.sla' 'r' a.GetArchive /x exch def "
                  "x a.GetCount x 0 a.GetFormatAtIndex x 1 a.GetFormatAtIndex x 1 a.GetDataAtIndex "
                  "'archive://arc\\e1.stx' loadobj"),
              "2 'ascii' 'eascii' 42 [D /v 1 ]");
}

TEST_F(StorageScriptClassTest, EntriesAreRemovedClearedAndRefusedTwice) {
    // Opens the archive and adds three entries, with each returned index popped so that only a
    // case's own results stay on the stack. It needs an archive without these names, or the first
    // AddEntry fails.
    const std::string open = "ArchiveManager /a exch def 'arc.sla' 'rw' a.GetArchive /x exch def "
                             "x 'e1' 'ascii' 1 a.AddEntry pop x 'e2' 'ascii' 2 a.AddEntry pop x 'e3' 'ascii' 3 "
                             "a.AddEntry pop ";
    // Later entries move up after a removal. Without e2 the list is e1, e3, so index 1 is 'e3';
    // removing index 0 makes 'e3' the first, and Clear leaves 0.
    EXPECT_EQ(Run(open + "x 'e2' a.RemoveEntryWithName x a.GetCount x 1 a.GetNameAtIndex "
                         "x 0 a.RemoveEntryAtIndex x 0 a.GetNameAtIndex x a.Clear x a.GetCount"),
              "2 'e3' 'e3' 0");
    Drop();
    EXPECT_EQ(RunError(open + "x 'e1' 'ascii' 9 a.AddEntry"),
              "TSLDictionary.AddObject: object with name 'e1' already exists (a.AddEntry: TSLDictionary is the program's name for a dictionary)");
    EXPECT_EQ(Stack(), ""); // the operands were taken
    // There is deliberately no Drop before this run. Nothing was written to disk, so the count of
    // 3 can come only from the archive still held in memory, and the value 1 shows that the
    // refused 9 did not replace it.
    EXPECT_EQ(Run("ArchiveManager /a exch def 'arc.sla' 'rw' a.GetArchive /x exch def x a.GetCount x 0 a.GetDataAtIndex"),
              "3 1"); // unchanged, still the first entry's data
    Drop();
    struct TFail {
        const char* Script;
        const char* Message;
    } failures[] = {
        {"x -1 a.GetNameAtIndex", "TSLDictionary.GetNameAtIndex: index (-1) out of bounds (3) (a.GetNameAtIndex: TSLDictionary is the program's name for a dictionary)"},
        {"x 3 a.GetDataAtIndex", "TSLDictionary.GetObjAtIndex: index (3) out of bounds (3) (a.GetDataAtIndex: TSLDictionary is the program's name for a dictionary)"},
        {"x 'none' a.RemoveEntryWithName", "TSLDictionary.RemoveObject: object with name 'none' not found (a.RemoveEntryWithName: TSLDictionary is the program's name for a dictionary)"},
        {"1 a.GetCount", "TSLArray.ObjectAtIndex: no object to fetch at index 1 (a.GetCount: TSLArray is the program's name for an array)"},
        {"x 'e4' 'bad' 4 a.AddEntry", "unknown storage object format 'BAD'"},
        {"'' 'rw' a.GetArchive", "Tried to open archive with empty filename"},
        {"'arc.sla' 'z' a.GetArchive", "illegal access attribute 'Z'"},
    };
    for (const TFail& f : failures) {
        SCOPED_TRACE(f.Script);
        EXPECT_EQ(RunError(open + f.Script), f.Message);
        // Must come before the next case, whose opening steps add e1 to e3 again and would meet
        // the old ones.
        Drop();
        EXPECT_EQ(SLObjectHandles().Count(), 0u);
    }
}

TEST_F(StorageScriptClassTest, ALinkEntryTakesItsTextFromTheFileBesideTheArchiveAtEveryWrite) {
    // A link's file lies in the folder named like the archive without its extension: "arc" for
    // arc.sla.
    Put("arc/link.stx", "[A 5 6]");
    // AddLink takes a name and a format but no data, and returns the index 0. The text is fetched
    // from the file during Write.
    EXPECT_EQ(Run("ArchiveManager /a exch def 'arc.sla' 'rw' a.GetArchive /x exch def "
                  "x 'link.stx' 'ascii' a.AddLink x a.Write"),
              "0");
    Drop();
    EXPECT_EQ(Run("'archive://arc\\link.stx' loadobj"), "[A 5 6 ]");
    Drop();
    // The file now differs from the entry, so the load at the end tells which of the two the
    // second Write used.
    Put("arc/link.stx", "[A 7]");
    EXPECT_EQ(Run("ArchiveManager /a exch def 'arc.sla' 'rw' a.GetArchive /x exch def "
                  "x 'link.stx' a.GetIndexOfName x 'new.stx' 'ascii' 1 a.AddEntry x a.Write"),
              "0 1");
    Drop();
    // The entry read from the file is an ordinary entry now, written as it was read.
    EXPECT_EQ(Run("'archive://arc\\link.stx' loadobj"), "[A 5 6 ]");
}

TEST_F(StorageScriptClassTest, TheStorageObjectsOfAnInstanceLiveAsLongAsTheInstance) {
    Put("o.stx", "[A 1]");
    // The pops remove only the handle numbers; the objects stay in the instance. Opening 'o.stx'
    // twice makes two entries in its array, not one shared entry.
    Start("StorageObjectManager /m exch def 'o.stx' 'r' m.GetObject pop 'o.stx' 'r' m.GetObject pop "
          "ArchiveManager /a exch def 'arc.sla' 'rw' a.GetArchive pop");
    RunToEnd();
    // Empties the pool while the context lives, so that the counts below include only what the
    // script's globals m and a keep alive.
    PurgeAutoReleasePool();
    EXPECT_EQ(ArchiveManager().GetCount(), 1);
    EXPECT_EQ(StorageObjectManagerScriptClass().ObjectCount(), 1u);
    // The cast is unchecked and relies on the script having defined m as an instance. Its handle
    // leads to the native object behind it.
    auto* m = static_cast<TSLClass*>(Global("m"));
    TStorageObjectManagerScriptObject* obj = StorageObjectManagerScriptClass().ObjectOf(m->ScrObjHandle());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->StoObjArr->GetCount(), 2);
    Drop();
    EXPECT_EQ(StorageObjectManagerScriptClass().ObjectCount(), 0u);
    EXPECT_EQ(ArchiveManagerScriptClass().ObjectCount(), 0u);
    EXPECT_EQ(ArchiveManager().GetCount(), 0);
}

} // namespace
} // namespace vo::test
