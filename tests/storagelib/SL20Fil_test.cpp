// Character files and the scrambled stream: buffered reads, seeks and their
// refusals, writing that never destroys the old file first, share locks, the
// cipher's bytes, format detection, ReplaceFile, and whole stored files.
#include "storagelib/SL20Fil.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Enc.h"

#include "tests/storagelib/SLTestUtil.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo {
namespace {

namespace fs = std::filesystem;
using test::V;
using test::ValueTest;

class FileTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        Dir = Temp.Path().string();
    }
    void TearDown() override {
        ValueTest::TearDown();
    }
    std::string Path(const std::string& Name) const { return Dir + "/" + Name; }
    void Put(const std::string& Name, const std::string& Bytes) const {
        std::ofstream(Path(Name), std::ios::binary) << Bytes;
    }
    std::string Get(const std::string& Name) const {
        std::ifstream in(Path(Name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    TRef<TSLCharFile> Open(const std::string& Name, TStreamAccess Access) const {
        TRef<TSLCharFile> f = MakeRef<TSLCharFile>();
        f->AssignFile(Path(Name));
        f->Reset(Access);
        return f;
    }
    // Files in the folder besides the named ones (left-over temporaries).
    int FileCount() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(Dir)) (void)e, ++n;
        return n;
    }
    test::TTempFolder Temp{"sl20fil"}; // removed however the test ends
    std::string Dir;
};

TEST_F(FileTest, ReadsToTheEndAndRefusesToReadPastIt) {
    Put("empty.stx", "");
    TRef<TSLCharFile> e = Open("empty.stx", saRead);
    EXPECT_THROW_MSG(e->Read(), Exception, "TSLCharFile error: tried to read past the end of file");

    Put("ab.stx", "ab");
    TRef<TSLCharFile> f = Open("ab.stx", saRead);
    EXPECT_FALSE(f->Eof());
    EXPECT_EQ(f->Read(), 'a');
    EXPECT_EQ(f->Read(), 'b');
    EXPECT_TRUE(f->Eof());
    EXPECT_THROW_MSG(f->Read(), Exception, "Try to read past the end of the file");
    f->Close();
    EXPECT_THROW_MSG(f->Read(), Exception, "File not opened");

    TRef<TSLCharFile> missing = MakeRef<TSLCharFile>();
    missing->AssignFile(Path("none.stx"));
    // The fixed text; beside it the file with its folder and the reason.
    EXPECT_THROW_EXPLAINED(missing->Reset(saRead), Exception,
                           "TSLCharFile error: File '" + Path("none.stx") + "' couldn't be opened ('" +
                               Path("none.stx") + "': No such file or directory)");
    TRef<TSLCharFile> unnamed = MakeRef<TSLCharFile>();
    EXPECT_THROW_EXPLAINED(unnamed->Reset(saRead), Exception,
                           "TSLCharFile error: File '' couldn't be opened (no file name was given)");
    fs::create_directory(Path("afolder"));
    TRef<TSLCharFile> folder = MakeRef<TSLCharFile>();
    folder->AssignFile(Path("afolder"));
    EXPECT_THROW_EXPLAINED(folder->Reset(saRead), Exception,
                           "TSLCharFile error: File '" + Path("afolder") + "' couldn't be opened ('" +
                               Path("afolder") + "': it is a folder)");
    EXPECT_THROW_MSG(folder->Reset(saRead), Exception, "TSLCharFile error: File '" + Path("afolder") + "' couldn't be opened");
}

TEST_F(FileTest, SeeksInsideAndOutsideTheBufferAndToTheEnd) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
    Put("big.bin", bytes);
    TRef<TSLCharFile> f = Open("big.bin", saRead);
    EXPECT_EQ(f->GetFilesize(), 3000);
    f->Seek(10);
    EXPECT_EQ(f->Read(), static_cast<uint8_t>(bytes[10]));
    f->Seek(500); // inside the buffered block
    EXPECT_EQ(f->Read(), static_cast<uint8_t>(bytes[500]));
    f->Seek(2500); // outside it
    EXPECT_EQ(f->Read(), static_cast<uint8_t>(bytes[2500]));
    EXPECT_EQ(f->StreamPos(), 2501);
    f->Seek(3000);
    EXPECT_TRUE(f->Eof());
    EXPECT_THROW_MSG(f->Seek(3001), Exception, "Try to seek past the end of the file");
    EXPECT_THROW_MSG(f->Seek(-1), Exception, "Try to seek to a position less than zero");
    f->Seek(2999);
    EXPECT_FALSE(f->Eof());
    EXPECT_EQ(f->Read(), static_cast<uint8_t>(bytes[2999]));

    // block reads give the bytes of as many byte reads
    f->Seek(1000);
    std::string block(1500, '\0');
    EXPECT_EQ(f->ReadBlock(reinterpret_cast<uint8_t*>(block.data()), 1500), 1500);
    EXPECT_EQ(block, bytes.substr(1000, 1500));
    EXPECT_EQ(f->ReadBlock(reinterpret_cast<uint8_t*>(block.data()), 1500), 500);
    EXPECT_TRUE(f->Eof());
}

TEST_F(FileTest, ReadWriteFilePatchesInPlace) {
    Put("rw.bin", "0123456789");
    TRef<TSLCharFile> f = Open("rw.bin", saReadWrite);
    f->Seek(4);
    f->WriteString("ab");
    EXPECT_EQ(f->Read(), '6');
    f->Seek(10);
    f->WriteWord(0x4241);
    EXPECT_EQ(f->GetFilesize(), 12);
    f->Seek(0);
    EXPECT_EQ(f->ReadStringWithLength(20), "0123ab6789AB");
    f->Close();
    EXPECT_EQ(Get("rw.bin"), "0123ab6789AB");

    TRef<TSLCharFile> r = Open("rw.bin", saRead);
    EXPECT_THROW(r->Write('x'), Exception);
}

TEST_F(FileTest, RewriteReplacesTheOldFileOnlyWhenClosed) {
    Put("data.stx", "old content");
    ASSERT_EQ(::chmod(Path("data.stx").c_str(), 0640), 0);
    TRef<TSLCharFile> f = MakeRef<TSLCharFile>();
    f->AssignFile(Path("data.stx"));
    f->Rewrite();
    f->WriteString("new");
    EXPECT_EQ(f->GetFilesize(), 3);
    EXPECT_EQ(Get("data.stx"), "old content"); // still whole while the new one is written
    f->Close();
    EXPECT_EQ(Get("data.stx"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(Path("data.stx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the old file's permissions carry over
    EXPECT_EQ(FileCount(), 1);

    // abandoned, or dropped without Close: the old file stays
    f->Rewrite();
    f->WriteString("half");
    f->Abandon();
    EXPECT_EQ(Get("data.stx"), "new");
    {
        TRef<TSLCharFile> g = MakeRef<TSLCharFile>();
        g->AssignFile(Path("data.stx"));
        g->Rewrite();
        g->WriteString("lost");
    }
    EXPECT_EQ(Get("data.stx"), "new");
    EXPECT_EQ(FileCount(), 1);

    // through a symbolic link: the file it points to gets the new content
    fs::create_symlink(Path("data.stx"), Path("link.stx"));
    TRef<TSLCharFile> l = MakeRef<TSLCharFile>();
    l->AssignFile(Path("link.stx"));
    l->Rewrite();
    l->WriteString("via link");
    l->Close();
    EXPECT_TRUE(fs::is_symlink(Path("link.stx")));
    EXPECT_EQ(Get("data.stx"), "via link");
    fs::remove(Path("link.stx"));

    // a new file
    TRef<TSLCharFile> n = MakeRef<TSLCharFile>();
    n->AssignFile(Path("fresh.stx"));
    n->Rewrite();
    n->WriteString("x");
    n->Close();
    EXPECT_EQ(Get("fresh.stx"), "x");
}

// A write that failed (a full disk) leaves the old file whole: Close raises
// the failure again and puts nothing in its place, whether the failure came
// while writing, at Close, or the file is dropped without Close. Appending
// to a file keeps what it held and says so at Close as well.
TEST_F(FileTest, AFailedWriteNeverReplacesTheOldFile) {
    struct TCase {
        const char* Name;
        bool FlushBeforeClose; // the failure comes while writing, not at Close
        bool Close; // Close is called (else the file is dropped)
        bool Append;
    };
    const TCase cases[] = {
        {"failed while writing, then closed", true, true, false},
        {"failed at Close", false, true, false},
        {"failed while writing, dropped", true, false, false},
        {"appending, failed while writing", true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Put("log.txt", "old line\r\n");
        ReplaceFileFaults() = {};
        ReplaceFileFaults().WriteLimit = 4;
        {
            TRef<TSLCharFile> f = MakeRef<TSLCharFile>();
            f->AssignFile(Path("log.txt"));
            if (c.Append) {
                f->Reset(saReadWrite);
                f->Seek(f->GetFilesize());
            } else {
                f->Rewrite();
            }
            f->WriteString("a new line that does not fit\r\n");
            if (c.FlushBeforeClose) {
                if (c.Append) {
                    // An appended file is written directly: make it fail as
                    // a full disk would, by writing to a descriptor that
                    // takes nothing.
                    ::close(f->FileHandle);
                    f->FileHandle = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
                    ASSERT_GE(f->FileHandle, 0);
                }
                EXPECT_THROW_MSG(f->GetFilesize(), Exception, "Disk full while writing to file");
            }
            if (c.Close) {
                EXPECT_THROW_MSG(f->Close(), Exception, "Disk full while writing to file");
                EXPECT_FALSE(f->IsOpen());
            }
        }
        ReplaceFileFaults() = {};
        EXPECT_EQ(Get("log.txt"), "old line\r\n");
        EXPECT_EQ(FileCount(), 1) << "no temporary left behind";
        // The next file written there is whole again.
        TRef<TSLCharFile> g = MakeRef<TSLCharFile>();
        g->AssignFile(Path("log.txt"));
        g->Rewrite();
        g->WriteString("new");
        g->Close();
        EXPECT_EQ(Get("log.txt"), "new");
    }
}

// The same on a disk that is really full: a tmpfs of 64 KiB, mounted in a
// mount namespace of a child process of its own (needs root; skipped where
// it cannot be made). A log of 20000 bytes written anew with 100000 bytes.
TEST_F(FileTest, OnARealFullDiskTheOldFileStaysWhole) {
    const std::string old(20000, 'o');
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", Dir.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        int failures = 0;
        try {
            Put("log.txt", old);
            TRef<TSLCharFile> f = MakeRef<TSLCharFile>();
            f->AssignFile(Path("log.txt"));
            f->Rewrite();
            const std::string text(100000, 'n');
            try {
                f->WriteBlock(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
                failures |= 1; // the write should have failed
            } catch (const Exception& e) {
                if (std::string(e.what()) != "Disk full while writing to file") failures |= 2;
            }
            try {
                f->Close();
                failures |= 4; // Close should raise it again
            } catch (const Exception& e) {
                if (std::string(e.what()) != "Disk full while writing to file") failures |= 8;
            }
            if (Get("log.txt") != old) failures |= 16;
            if (FileCount() != 1) failures |= 32;
        } catch (...) {
            failures |= 64;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no tmpfs could be mounted here (this check needs root and mount namespaces)";
    // 1 no failure, 2 another failure, 4 Close said nothing, 8 another
    // failure from Close, 16 the old file was changed, 32 a file was left.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A log's file is made anew where it is: the old one deleted (another name
// of it keeps its text), nothing beside it, and what Flush wrote is in the
// file while it is open. A pipe of that name is written as it is (there is
// nothing to delete). A write that fails is raised at the Flush and again
// by Close, with what went in before it.
TEST_F(FileTest, RewriteInPlaceWritesWhereTheFileIs) {
    Put("run.log", "the old log");
    fs::create_hard_link(Path("run.log"), Path("old.log"));
    TRef<TSLCharFile> f = MakeRef<TSLCharFile>();
    f->AssignFile(Path("run.log"));
    f->RewriteInPlace();
    EXPECT_EQ(Get("run.log"), "");
    EXPECT_EQ(Get("old.log"), "the old log");
    f->WriteString("line 1\r\n");
    f->Flush();
    EXPECT_EQ(Get("run.log"), "line 1\r\n");
    EXPECT_EQ(FileCount(), 2);
    f->Close();

    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    f->AssignFile(Path("pipe"));
    f->RewriteInPlace();
    struct stat st {};
    ASSERT_EQ(::stat(Path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    f->WriteString("through the pipe");
    f->Flush();
    char got[32] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 16);
    EXPECT_EQ(std::string(got), "through the pipe");
    ::close(reader);
    f->Close();

    // A disk that is full after four bytes.
    f->AssignFile(Path("full.log"));
    f->RewriteInPlace();
    f->WriteString("line 2\r\n");
    std::string raised;
    {
        test::TFileSizeLimit disk(4);
        ASSERT_TRUE(disk.Set());
        try {
            f->Flush();
        } catch (const Exception& e) {
            raised = ExplainedText(e);
        }
    }
    EXPECT_EQ(raised, "Disk full while writing to file ('" + Path("full.log") + "': File too large)");
    EXPECT_THROW_MSG(f->Close(), Exception, "Disk full while writing to file");
    EXPECT_FALSE(f->IsOpen());
    EXPECT_EQ(Get("full.log"), "line");
}

TEST_F(FileTest, RewriteRefusesWhatCannotBeReplaced) {
    for (void (TSLCharFile::*rewrite)() : {&TSLCharFile::Rewrite, &TSLCharFile::RewriteInPlace}) {
        SCOPED_TRACE(rewrite == &TSLCharFile::Rewrite ? "Rewrite" : "RewriteInPlace");
        TRef<TSLCharFile> f = MakeRef<TSLCharFile>();
        // Each refusal is the fixed text; beside it the file and why.
        EXPECT_THROW_MSG((f.Get()->*rewrite)(), Exception, "File couldn't be created");
        EXPECT_THROW_EXPLAINED((f.Get()->*rewrite)(), Exception, "File couldn't be created (no file name was given)");
        f->AssignFile(Path("nofolder/x.stx"));
        EXPECT_THROW_EXPLAINED((f.Get()->*rewrite)(), Exception,
                               "File couldn't be created ('" + Path("nofolder/x.stx") + "': No such file or directory)");
        fs::create_directory(Path("adir"));
        f->AssignFile(Path("adir"));
        EXPECT_THROW_EXPLAINED((f.Get()->*rewrite)(), Exception,
                               "File couldn't be created ('" + Path("adir") + "': a folder of that name exists)");

        Put("open.stx", "in use");
        TRef<TSLCharFile> reader = Open("open.stx", saRead);
        f->AssignFile(Path("open.stx"));
        EXPECT_THROW_EXPLAINED((f.Get()->*rewrite)(), Exception,
                               "File couldn't be created ('" + Path("open.stx") +
                                   "': another program holds the file there open)");
        reader->Close();
        (f.Get()->*rewrite)();
        f->Close();
        EXPECT_EQ(Get("open.stx"), "");

        if (::geteuid() != 0) { // root may write anything
            Put("ro.stx", "keep");
            ASSERT_EQ(::chmod(Path("ro.stx").c_str(), 0444), 0);
            f->AssignFile(Path("ro.stx"));
            EXPECT_THROW_EXPLAINED((f.Get()->*rewrite)(), Exception,
                                   "File couldn't be created ('" + Path("ro.stx") +
                                       "': the file there cannot be replaced: Permission denied)");
            EXPECT_EQ(Get("ro.stx"), "keep");
            (void)::chmod(Path("ro.stx").c_str(), 0644);
        }
        fs::remove_all(Path("adir"));
    }
}

TEST_F(FileTest, OpenFilesDenyOtherWriters) {
    Put("shared.stx", "x");
    TRef<TSLCharFile> r1 = Open("shared.stx", saRead);
    TRef<TSLCharFile> r2 = Open("shared.stx", saRead); // readers share
    TRef<TSLCharFile> w = MakeRef<TSLCharFile>();
    w->AssignFile(Path("shared.stx"));
    EXPECT_THROW(w->Reset(saReadWrite), Exception);
    r1->Close();
    r2->Close();
    w->Reset(saReadWrite);
    TRef<TSLCharFile> r3 = MakeRef<TSLCharFile>();
    r3->AssignFile(Path("shared.stx"));
    EXPECT_THROW(r3->Reset(saRead), Exception);
    EXPECT_GE(r3->FileOpen(Path("shared.stx"), 0x40), 0); // deny-none opens regardless
    EXPECT_TRUE(r3->IsOpen());
    r3->Close();
    EXPECT_LT(r3->FileOpen(Path("shared.stx"), 0x20), 0); // deny-write conflicts with the writer
    EXPECT_LT(r3->FileOpen(Path("missing"), 0), 0);
}

TEST_F(FileTest, FileNameParts) {
    TRef<TSLCharFile> f = MakeRef<TSLCharFile>();
    f->AssignFile("C:\\A\\b.stx");
    EXPECT_EQ(f->FileName(fnpFull), "C:\\A\\b.stx");
    EXPECT_EQ(f->FileName(fnpName), "b.stx");
    EXPECT_EQ(f->FileName(fnpPath), "C:\\A\\");
    EXPECT_EQ(f->FileName(fnpExt), ".stx");
    f->AssignFile("dir.d\\noext");
    EXPECT_EQ(f->FileName(fnpExt), "");
    EXPECT_EQ(f->FileName(fnpPath), "dir.d\\");
}

TEST_F(FileTest, ScrambledStreamHasTheCipherBytes) {
    TRef<TSLCryptFile> f = MakeRef<TSLCryptFile>();
    f->SetRandomSource([] { return uint8_t{0}; });
    f->AssignFile(Path("s.stx"));
    f->Rewrite();
    f->SetCrypt(true);
    f->InitEncrypter();
    f->WriteString("[A 1 ] ");
    f->SetCrypt(false);
    f->Close();
    // "%SLE" plain, then 0 0 0 0 and the text through the Type 1 encryption
    // with the start key 4330
    const unsigned char expected[] = {'%', 'S', 'L', 'E', 0x10, 0xBF, 0x31, 0x70, 0xA9,
                                      0xA5, 0x42, 0x92, 0x4E, 0x37, 0xBC};
    EXPECT_EQ(Get("s.stx"), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    EXPECT_EQ(SLScramble("[A 1 ] ", [] { return uint8_t{0}; }), Get("s.stx"));
    EXPECT_EQ(SLUnscramble(Get("s.stx")), "[A 1 ] ");
}

TEST_F(FileTest, ScrambledStreamRoundTripsWhateverTheRandomBytes) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>((i * 31) & 0xFF));
    for (int round = 0; round < 3; ++round) {
        TRef<TSLCryptFile> w = MakeRef<TSLCryptFile>();
        w->AssignFile(Path("r.stx"));
        w->Rewrite();
        w->SetCrypt(true);
        w->InitEncrypter();
        w->WriteString(text);
        w->SetCrypt(false);
        w->Close();

        TRef<TSLCryptFile> r = MakeRef<TSLCryptFile>();
        r->AssignFile(Path("r.stx"));
        r->Reset(saRead);
        EXPECT_EQ(GetStreamFormat(r.Get()), sfEASCII);
        EXPECT_EQ(r->StreamPos(), 0);
        r->SetCrypt(true);
        r->InitDecryptor();
        // byte reads and block reads decipher alike
        std::string back;
        back.push_back(static_cast<char>(r->Read()));
        back += r->ReadStringWithLength(static_cast<int32_t>(text.size()));
        EXPECT_EQ(back, text);
        EXPECT_TRUE(r->Eof());
    }
}

TEST_F(FileTest, FormatDetection) {
    struct Case {
        std::string Bytes;
        TStorageFormat Format;
    };
    const Case cases[] = {
        {"%SLE....", sfEASCII},
        {"%SLE", sfEASCII},
        {"%SL", sfASCII},
        {"%SLX....", sfASCII},
        {"", sfASCII},
        {"[A ]", sfASCII},
        {"%sle....", sfASCII},
    };
    for (const Case& c : cases) {
        Put("f.stx", c.Bytes);
        TRef<TSLCryptFile> f = MakeRef<TSLCryptFile>();
        f->AssignFile(Path("f.stx"));
        f->Reset(saRead);
        EXPECT_EQ(GetStreamFormat(f.Get()), c.Format) << c.Bytes;
        EXPECT_EQ(f->StreamPos(), 0);
        if (c.Format == sfASCII) {
            f->SetCrypt(true);
            EXPECT_THROW_MSG(f->InitDecryptor(), Exception, "wrong crypt header in stream");
        }
    }
    TRef<TSLStringStream> s = MakeRef<TSLStringStream>();
    s->SetBuffer("xx%SLE");
    s->Seek(2);
    EXPECT_EQ(GetStreamFormat(s.Get()), sfEASCII);
    EXPECT_EQ(s->StreamPos(), 2);
    EXPECT_THROW_MSG(SLUnscramble("%SL"), Exception, "wrong crypt header in stream");
}

TEST_F(FileTest, ReplaceFileKeepsABackup) {
    Put("new.tmp", "new");
    Put("cfg.vkc", "old");
    EXPECT_TRUE(ReplaceFile(Path("new.tmp"), Path("cfg.vkc")));
    EXPECT_EQ(Get("cfg.vkc"), "new");
    EXPECT_EQ(Get("cfg.bak"), "old");
    EXPECT_FALSE(fs::exists(Path("new.tmp")));

    Put("new.tmp", "newer");
    EXPECT_TRUE(ReplaceFile(Path("new.tmp"), Path("cfg.vkc"))); // an old backup is replaced
    EXPECT_EQ(Get("cfg.bak"), "new");

    // no old file: nothing changes
    Put("n2.tmp", "n2");
    EXPECT_FALSE(ReplaceFile(Path("n2.tmp"), Path("absent.vkc")));
    EXPECT_EQ(Get("n2.tmp"), "n2");
    // no new file: the old one is put back
    EXPECT_FALSE(ReplaceFile(Path("gone.tmp"), Path("cfg.vkc")));
    EXPECT_EQ(Get("cfg.vkc"), "newer");
}

// A script a text editor saved as UTF-8 is read as UTF-8, its texts in
// code page 1252; a file in code page 1252, and a data file whatever its
// bytes look like, are read byte by byte.
TEST_F(FileTest, AUtf8ScriptIsReadAsUtf8AndDataAsItsBytes) {
    TRef<TSLStreamDecoder> dec = TSLStreamDecoder::CreateStandard();
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Read;
    };
    const TCase cases[] = {
        {"utf8.sct", "[B 'r\xC3\xA9sum\xC3\xA9.log' 1 ]", "[B 'r\xE9sum\xE9.log' 1 ]"},
        {"bom.sct", "\xEF\xBB\xBF[B '\xE2\x82\xAC' ]", "[B '\x80' ]"},
        {"cp1252.sct", "[B 'r\xE9sum\xE9.log' ]", "[B 'r\xE9sum\xE9.log' ]"},
        {"half.sct", "[B '\xC3\xA9' '\xE9' ]", "[B '\xC3\xA9' '\xE9' ]"},
        // a letter code page 1252 lacks is kept: a file name the script gives
        // names that file (the notation writes the letter as "@" and its
        // kept bytes); the escapes "@81" and "@" before a letter are what
        // they are everywhere: the byte 0x81 and the letter; U+0081 stays
        // itself beside a letter
        {"greek.sct", "[B '\xCE\xA9' ]", "[B '@\x81\xCE\xA9' ]"},
        {"escapes.sct", "[B '\xD0\xB6' '@81' 'a@\xD0\xB6' '\xC2\x81\xD0\xB6' ]",
         "[B '@\x81\xD0\xB6' '@81' 'a@\x81\xD0\xB6' '@\x81\xC2\x81@\x81\xD0\xB6' ]"},
        {"data.stx", "[D /Bytes '\xC3\xA9' ]", "[D /Bytes '\xC3\xA9' ]"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Put(c.Name, c.Bytes);
        TRef<TSLObject> read = SLReadObjectFile(*dec, Path(c.Name), false);
        EXPECT_EQ(SLEncodeToString(read.Get()), SLEncodeToString(SLDecodeString(c.Read).Get()));
    }
    // The letters are characters: 'Жук' holds three.
    Put("count.sct", "[B '\xD0\x96\xD1\x83\xD0\xBA' ]");
    TRef<TSLObject> block = SLReadObjectFile(*dec, Path("count.sct"), false);
    EXPECT_EQ(SLCast<TSLString>(SLCast<TSLBlock>(block.Get())->GetObjAtIndex(0))->CharacterCount(), 3);
    // Its errors name the line as the file has it.
    Put("broken.sct", "[B\r'\xC3\xA9'\r{ ]");
    EXPECT_THROW_MSG(SLReadObjectFile(*dec, Path("broken.sct"), false), ESLSyntaxError,
                     "[, 3] Syntax error: illegal AnsiCharacter '{'");
    Put("second.sct", "[B '\xC3\xA9' ] [B ]");
    EXPECT_THROW(SLReadObjectFile(*dec, Path("second.sct"), false), ESLSyntaxError);
}

TEST_F(FileTest, StoredFilesPlainAndScrambled) {
    TRef<TSLStreamEncoder> enc = MakeRef<TSLStreamEncoder>();
    TRef<TSLStreamDecoder> dec = TSLStreamDecoder::CreateStandard();
    TRef<TSLObject> value = V("[D /Version 3 /Name 'abc' /List [A 1.5 #1 ] ]");
    const std::string name = Path("store.stx");

    SLWriteObjectFile(*enc, name, value.Get(), sfASCII);
    EXPECT_EQ(Get("store.stx"), "[D /Version 3 /Name 'abc' /List [A 1.5 #1 ] ] ");
    TStorageFormat format = sfUnknown;
    TRef<TSLObject> plain = SLReadObjectFile(*dec, name, false, 0, &format);
    EXPECT_EQ(format, sfASCII);
    EXPECT_TRUE(plain->IsEqual(value.Get()));

    SLWriteObjectFile(*enc, name, value.Get(), sfEASCII);
    EXPECT_EQ(Get("store.stx").substr(0, 4), "%SLE");
    TRef<TSLObject> scrambled = SLReadObjectFile(*dec, name, false, 0, &format);
    EXPECT_EQ(format, sfEASCII);
    EXPECT_TRUE(scrambled->IsEqual(value.Get()));

    // an error while encoding leaves the old file as it was
    const std::string before = Get("store.stx");
    TRef<TSLDictionary> bad = MakeRef<TSLDictionary>();
    bad->AddObject("ok", MakeRef<TSLLongint>(1).Get());
    bad->AddObject("not ok", MakeRef<TSLLongint>(2).Get());
    EXPECT_THROW(SLWriteObjectFile(*enc, name, bad.Get(), sfASCII), Exception);
    EXPECT_EQ(Get("store.stx"), before);
    EXPECT_EQ(FileCount(), 1);

    // a syntax error names the file's line
    Put("broken.stx", "[A\r1\r{ ]");
    EXPECT_THROW_MSG(SLReadObjectFile(*dec, Path("broken.stx"), false), ESLSyntaxError,
                     "[, 3] Syntax error: illegal AnsiCharacter '{'");
    // and the same in scrambled form
    Put("broken2.stx", SLScramble("[A\r1\r{ ]"));
    EXPECT_THROW_MSG(SLReadObjectFile(*dec, Path("broken2.stx"), false), ESLSyntaxError,
                     "[, 3] Syntax error: illegal AnsiCharacter '{'");

    // one object a file: blanks and comments may follow it, a second object
    // may not (it would be lost without a word)
    Put("tail.stx", "[A 1 ]\r\n% saved by hand\r\n  \r\n");
    EXPECT_TRUE(SLReadObjectFile(*dec, Path("tail.stx"), false)->IsEqual(SLDecodeString("[A 1 ]").Get()));
    for (const char* text : {"[A 1 ]\r[A 2 ]", "[A 1 ] % one\r2"}) {
        Put("two.stx", text);
        EXPECT_THROW_MSG(SLReadObjectFile(*dec, Path("two.stx"), false), ESLSyntaxError,
                         "[two.stx, 2] Syntax error: only one root object is allowed");
    }
}

} // namespace
} // namespace vo
