// The file plug-in: lookup of plain and rooted names, reading plain and
// scrambled files, access refusals, creating in existing folders only, and
// writes that never lose the previous file.
#include "storagelib/SL20FileSto.h"

#include "tests/storagelib/SL20StoTestUtil.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <sys/stat.h>

namespace vo {
namespace {

using test::StorageTest;
using test::V;
using test::W;
namespace fs = std::filesystem;

using FileStorageTest = StorageTest;

// The file is stored under prog/UnitService but asked for by its bare name, so the lookup has to
// search folders to find it. The object then carries the complete path with a backslash before the
// file name, not the name the caller gave.
TEST_F(FileStorageTest, ReadsAlongTheClassPathAndNamesTheCompletePath) {
    Put("prog/UnitService/units.stx", "[D /m 1 ]");
    TSLStorageObject* o = Manager->GetObject("file://units.stx");
    EXPECT_EQ(o->GetName(), ProgDir + "UnitService\\units.stx");
    EXPECT_EQ(W(o->GetData()), "[D /m 1 ]");
    EXPECT_EQ(o->GetFormat(), sfASCII);
    auto* f = dynamic_cast<TSLFileStorageObject*>(o);
    ASSERT_NE(f, nullptr);
    // The object's storage ID leads back to the same complete path through the ID manager, so both
    // must be filled from the resolved name.
    EXPECT_EQ(Manager->GetStorageIDManager().GetIDInfo(f->GetStorageID()).Name, o->GetName());
    EXPECT_THROW_MSG(Manager->GetObject("file://none.stx"), Exception,
                     "TFileStoragePlugin error: no object named none.stx found");
}

TEST_F(FileStorageTest, ScrambledFileReadsAndIsWrittenBackPlainUnlessAskedFor) {
    Put("cwd/s.stx", SLScramble("[A 'hidden' ]"));
    // A name without a prefix reaches the file plug-in too and is found in cwd. Read-write access
    // is needed because the same object is written back below.
    TSLStorageObject* o = Manager->GetObject("s.stx", saReadWrite);
    EXPECT_EQ(W(o->GetData()), "[A 'hidden' ]");
    EXPECT_EQ(o->GetFormat(), sfASCII); // the form found only governs the reading
    o->Write();
    EXPECT_EQ(Get("cwd/s.stx"), "[A 'hidden' ] ");
    o->SetFormat(sfEASCII);
    o->Write();
    const std::string bytes = Get("cwd/s.stx");
    EXPECT_EQ(bytes.substr(0, 4), "%SLE");
    EXPECT_EQ(SLUnscramble(bytes), "[A 'hidden' ] ");
    // Reading needs no hint about the form: the file now starts with "%SLE" and still decodes to
    // the same value.
    o->Read();
    EXPECT_EQ(W(o->GetData()), "[A 'hidden' ]");
}

TEST_F(FileStorageTest, AccessIsEnforced) {
    Put("cwd/a.stx", "1");
    TSLStorageObject* r = Manager->GetObject("a.stx");
    EXPECT_THROW_MSG(r->Write(), Exception,
                     "TSLFileStorageObject.Write: storage object '" + (Root / "cwd" / "a.stx").string() +
                         "' was opened as read only");
    // saWrite through GetObject always fails: it reads at once
    EXPECT_THROW(Manager->GetObject("a.stx", saWrite), Exception);
    // A created object is write only and starts with null data and an unknown format, so SetData
    // must come before Write. Its messages use the name as given, 'b.stx', where the object found
    // by GetObject above reports its full path.
    TSLStorageObject* w = Manager->CreateObject("b.stx");
    EXPECT_THROW_MSG(w->Read(), Exception, "TSLFileStorageObject.Read: storage object 'b.stx' was opened as write only");
    EXPECT_EQ(w->GetData(), nullptr);
    EXPECT_EQ(w->GetFormat(), sfUnknown);
    EXPECT_FALSE(Exists("cwd/b.stx")); // nothing touches the disk before Write
    w->SetData(V("[A 1 ]").Get());
    w->Write();
    EXPECT_EQ(Get("cwd/b.stx"), "[A 1 ] ");
}

TEST_F(FileStorageTest, CreatesOnlyWhereTheFolderExists) {
    fs::create_directories(Root / "cwd" / "Sub");
    // The folder is checked when the object is created, not at Write: Sub exists and is accepted,
    // while Missing raises at once. The message shows the name with its backslash turned into a
    // slash.
    EXPECT_TRUE(Manager->CreateObject("file://Sub\\n.stx") != nullptr);
    EXPECT_TRUE(Manager->CreateObject("bare.stx") != nullptr);
    EXPECT_THROW_MSG(Manager->CreateObject("file://Missing\\n.stx"), Exception,
                     "TFileStoragePlugin.CreateObject: Could not create object with name Missing/n.stx");
    // the class path plays no part in creating
    Put("prog/Archives/only.stx", "1");
    TSLStorageObject* o = Manager->CreateObject("file://only.stx");
    o->SetData(V("2").Get());
    o->Write();
    EXPECT_EQ(Get("cwd/only.stx"), "2 ");
    EXPECT_EQ(Get("prog/Archives/only.stx"), "1");
}

TEST_F(FileStorageTest, FailedReadOrWriteKeepsWhatWasThere) {
    Put("cwd/v.stx", "[A 1 ]");
    TSLStorageObject* o = Manager->GetObject("v.stx", saReadWrite);
    // The closing bracket is missing, so decoding fails partway. Read must therefore replace the
    // object's data only after the whole file has decoded.
    Put("cwd/v.stx", "[A 1 ");
    EXPECT_THROW(o->Read(), Exception);
    EXPECT_EQ(W(o->GetData()), "[A 1 ]"); // the data stays as it was
    fs::remove(Root / "cwd" / "v.stx");
    // The error names TSLCryptFile although the file was plain, because plain files are read
    // through that stream as well.
    EXPECT_THROW_EXPLAINED(o->Read(), Exception,
                           "TSLCryptFile error: File '" + (Root / "cwd" / "v.stx").string() + "' couldn't be opened ('" +
                               (Root / "cwd" / "v.stx").string() + "': No such file or directory)");

    Put("cwd/v.stx", "[A 'old' ]");
    // An infinite double makes Write throw, and the file must still hold the old text afterwards.
    o->SetData(MakeRef<TSLDouble>(std::numeric_limits<double>::infinity()).Get());
    EXPECT_THROW(o->Write(), Exception);
    EXPECT_EQ(Get("cwd/v.stx"), "[A 'old' ]");
    // a read-only file cannot be replaced
    o->SetData(V("1").Get());
    ::chmod((Root / "cwd" / "v.stx").c_str(), 0444);
    if (::access((Root / "cwd" / "v.stx").c_str(), W_OK) != 0) { // not when running as root
        EXPECT_THROW_EXPLAINED(o->Write(), Exception,
                               "File couldn't be created ('" + (Root / "cwd" / "v.stx").string() +
                                   "': the file there cannot be replaced: Permission denied)");
        EXPECT_EQ(Get("cwd/v.stx"), "[A 'old' ]");
    }
    ::chmod((Root / "cwd" / "v.stx").c_str(), 0644);
}

} // namespace
} // namespace vo
