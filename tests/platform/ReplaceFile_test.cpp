// Files replaced whole: the old file stays until the new one is complete
// (failed writes, a kill before the rename, a discarded replacement), the
// permissions of new, kept and secret files, stale temporaries of killed runs,
// symbolic links and devices as targets, files made in several steps, and
// new files that take the first free name of a series.
#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vo {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::path(::testing::TempDir()) / ("ReplaceFile_test-" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Target = Dir / "list.pvl";
    }
    void TearDown() override {
        ReplaceFileFaults() = {};
        fs::remove_all(Dir);
    }
    static std::string Read(const fs::path& P) {
        std::ifstream f(P, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static void Put(const fs::path& P, const std::string& Text) { std::ofstream(P, std::ios::binary) << Text; }
    static fs::perms Mode(const fs::path& P) { return fs::status(P).permissions() & fs::perms::all; }
    // The names in the folder, the target's temporaries among them.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(Dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path Dir;
    fs::path Target;
};

TEST_F(ReplaceFileTest, TheOldFileStaysUntilTheNewOneIsComplete) {
    Put(Target, "old");
    {
        TReplaceFile f;
        ASSERT_EQ(f.Open(Target), 0);
        ASSERT_EQ(f.Write("new", 3), 0);
        EXPECT_EQ(Read(Target), "old") << "nothing in place before the commit";
        EXPECT_EQ(Names().size(), 2u);
        // Destroyed without a commit: discarded.
    }
    EXPECT_EQ(Read(Target), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"list.pvl"});

    // A full disk at the start and on the way: the error, the old file, no
    // temporary.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{2}}) {
        ReplaceFileFaults().WriteLimit = limit;
        EXPECT_EQ(ReplaceFileContent(Target, "newer"), ENOSPC) << limit;
        ReplaceFileFaults() = {};
        EXPECT_EQ(Read(Target), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"list.pvl"});
    }

    ASSERT_EQ(ReplaceFileContent(Target, "new"), 0);
    EXPECT_EQ(Read(Target), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"list.pvl"});
    EXPECT_EQ(FileErrorText(ENOSPC), "No space left on device");
}

// A kill between the write and the rename leaves the temporary; the next
// replacement in the folder removes it, and those of runs that are gone, but
// not those of a live process, nor other files.
TEST_F(ReplaceFileTest, StaleTemporariesGoWhenTheFolderIsNextWritten) {
    Put(Target, "old");
    ReplaceFileFaults().StopBeforeRename = true;
    EXPECT_EQ(ReplaceFileContent(Target, "new"), EINTR);
    ReplaceFileFaults() = {};
    EXPECT_EQ(Read(Target), "old");
    ASSERT_EQ(Names().size(), 2u);

    // A run that is gone: a child that has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string gone = ".other.vkc.new-" + std::to_string(child) + "-3";
    const std::string live = ".other.vkc.new-1-0"; // process 1 never ends
    Put(Dir / gone, "password");
    Put(Dir / live, "x");
    for (const char* keep : {"notes.new-1-2", ".a.new-x-1", ".b.new-12-", "plain.txt"}) Put(Dir / keep, "keep");

    ASSERT_EQ(ReplaceFileContent(Dir / "another.txt", "text"), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{".a.new-x-1", ".b.new-12-", live, "another.txt", "list.pvl", "notes.new-1-2", "plain.txt"}));
    EXPECT_EQ(RemoveStaleReplaceTemps(Dir), 0);
}

// A process killed right before the rename, after the flush: the old file
// is whole, the temporary holds the whole new content, and the next
// replacement in the folder removes it. A child process ends itself there,
// for a replacement and for a file made in steps.
TEST_F(ReplaceFileTest, AKillRightBeforeTheRenameLosesNothing) {
    const struct {
        const char* What;
        void (*Write)(const fs::path& Target);
    } cases[] = {
        {"replacement", [](const fs::path& T) { (void)ReplaceFileContent(T, "new content"); }},
        {"staged", [](const fs::path& T) {
             TStagedFile staged;
             if (staged.Begin(T) == 0) {
                 std::ofstream(staged.Path(), std::ios::binary | std::ios::app) << "new ";
                 std::ofstream(staged.Path(), std::ios::binary | std::ios::app) << "content";
                 (void)staged.Commit();
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Put(Target, "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ReplaceFileFaults().BeforeRename = []() noexcept { ::_exit(0); };
            c.Write(Target);
            ::_exit(1); // no rename was reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "no rename was reached";
        EXPECT_EQ(Read(Target), "old");
        const std::vector<std::string> names = Names();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].rfind(".list.pvl.new-" + std::to_string(child) + "-", 0), 0u) << names[0];
        EXPECT_EQ(Read(Dir / names[0]), "new content");
        ASSERT_EQ(ReplaceFileContent(Target, "next"), 0);
        EXPECT_EQ(Names(), std::vector<std::string>{"list.pvl"});
        EXPECT_EQ(Read(Target), "next");
    }
}

// A replacement while another is open in the same folder leaves the other's
// temporary alone.
TEST_F(ReplaceFileTest, AnOpenReplacementIsNotStale) {
    TReplaceFile first;
    ASSERT_EQ(first.Open(Target), 0);
    ASSERT_EQ(first.Write("one", 3), 0);
    TStagedFile staged;
    ASSERT_EQ(staged.Begin(Dir / "raw.pvl"), 0);
    ASSERT_EQ(ReplaceFileContent(Dir / "second.txt", "two"), 0);
    EXPECT_TRUE(fs::exists(first.TempPath()));
    EXPECT_TRUE(fs::exists(staged.Path()));
    ASSERT_EQ(first.Commit(), 0);
    EXPECT_EQ(Read(Target), "one");
}

TEST_F(ReplaceFileTest, PermissionsOfNewKeptAndSecretFiles) {
    const mode_t mask = ::umask(022);
    // New: 0666 less the umask.
    ASSERT_EQ(ReplaceFileContent(Target, "a"), 0);
    EXPECT_EQ(Mode(Target), fs::perms(0644));
    // Kept: the old file's.
    fs::permissions(Target, fs::perms(0640));
    ASSERT_EQ(ReplaceFileContent(Target, "b"), 0);
    EXPECT_EQ(Mode(Target), fs::perms(0640));
    // Secret: the owner's only, whatever the old file allowed; the temporary
    // too, from its creation on.
    fs::permissions(Target, fs::perms(0664));
    TReplaceFile f;
    ASSERT_EQ(f.Open(Target, fsOwnerOnly), 0);
    EXPECT_EQ(Mode(f.TempPath()), fs::perms(0600));
    ASSERT_EQ(f.Commit(), 0);
    EXPECT_EQ(Mode(Target), fs::perms(0600));
    // A secret kind of file is secret whoever writes it.
    AddSecretFileType(".SecretKind");
    EXPECT_TRUE(IsSecretFileType(Dir / "x.secretkind"));
    EXPECT_FALSE(IsSecretFileType(Dir / "x.txt"));
    ASSERT_EQ(ReplaceFileContent(Dir / "new.secretkind", "pw"), 0);
    EXPECT_EQ(Mode(Dir / "new.secretkind"), fs::perms(0600));
    ::umask(mask);
}

TEST_F(ReplaceFileTest, LinksDevicesFoldersAndReadOnlyTargets) {
    // Through a link the file it points to is replaced; the link stays.
    Put(Dir / "real.txt", "old");
    fs::create_symlink("real.txt", Dir / "link.txt");
    ASSERT_EQ(ReplaceFileContent(Dir / "link.txt", "new"), 0);
    EXPECT_TRUE(fs::is_symlink(Dir / "link.txt"));
    EXPECT_EQ(Read(Dir / "real.txt"), "new");
    // A device is written as it is.
    if (fs::exists("/dev/full")) {
        TReplaceFile f;
        ASSERT_EQ(f.Open("/dev/full"), 0);
        EXPECT_TRUE(f.TempPath().empty());
        EXPECT_EQ(f.Write("x", 1), ENOSPC);
    }
    EXPECT_EQ(ReplaceFileContent("/dev/null", "x"), 0);
    EXPECT_EQ(ReplaceFileContent(Dir, "x"), EISDIR);
    EXPECT_EQ(ReplaceFileContent(Dir / "no" / "such.txt", "x"), ENOENT);
    ReplaceFileFaults().FailOpens = 1;
    EXPECT_EQ(ReplaceFileContent(Target, "x"), EACCES);
    EXPECT_EQ(ReplaceFileContent(Target, "x"), 0) << "one opening failed";
}

// A file made in several steps replaces the old one only at its commit.
TEST_F(ReplaceFileTest, AStagedFileReplacesTheOldOneAtItsCommit) {
    Put(Target, "old");
    {
        TStagedFile staged;
        ASSERT_EQ(staged.Begin(Target, fsOwnerOnly), 0);
        Put(staged.Path(), "part");
        EXPECT_EQ(Read(Target), "old");
        // Not committed: dropped.
    }
    EXPECT_EQ(Read(Target), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"list.pvl"});

    TStagedFile staged;
    ASSERT_EQ(staged.Begin(Target, fsOwnerOnly), 0);
    EXPECT_EQ(Mode(staged.Path()), fs::perms(0600));
    std::ofstream(staged.Path(), std::ios::binary | std::ios::app) << "one,";
    std::ofstream(staged.Path(), std::ios::binary | std::ios::app) << "two";
    ASSERT_EQ(staged.Commit(), 0);
    EXPECT_EQ(Read(Target), "one,two");
    EXPECT_EQ(Mode(Target), fs::perms(0600));
    EXPECT_EQ(Names(), std::vector<std::string>{"list.pvl"});
}

// A new file takes the first name of its series that nothing has, whole,
// and never writes over a file: also when writers want the same names at
// the same time, and on a file system without hard links (the name is then
// taken empty, in one step, and the whole file renamed over it).
TEST_F(ReplaceFileTest, ANewFileTakesTheFirstFreeNameAndWritesOverNothing) {
    const auto name = [&](int N) { return Dir / (N == 0 ? std::string("log.txt") : "log_" + std::to_string(N + 1) + ".txt"); };
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "hard links" : "no hard links");
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        ReplaceFileFaults().NoHardLinks = !links;
        std::ofstream(name(0)) << "older";
        fs::create_directory(name(1)); // a folder of the name is taken too
        fs::path taken;
        ASSERT_EQ(WriteNewFile(name, 5, "first", taken), 0);
        EXPECT_EQ(taken, name(2));
        EXPECT_EQ(Read(name(0)), "older");
        EXPECT_EQ(Read(name(2)), "first");
        ASSERT_EQ(WriteNewFile(name, 5, "second", taken), 0);
        EXPECT_EQ(taken, name(3));
        // Every name taken: nothing written, the error says so.
        EXPECT_EQ(WriteNewFile(name, 4, "third", taken), EEXIST);
        EXPECT_EQ(Read(name(2)), "first");
        EXPECT_EQ(Read(name(3)), "second");
        // No temporary stays behind.
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(Dir))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"log.txt", "log_2.txt", "log_3.txt", "log_4.txt"}));

        // Writers of the same series at the same time: each a file of its
        // own, whole.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        constexpr int Writers = 8;
        std::vector<fs::path> names(Writers);
        std::vector<int> results(Writers, -1);
        {
            std::vector<std::jthread> threads;
            for (int w = 0; w < Writers; ++w)
                threads.emplace_back([&, w] {
                    results[w] = WriteNewFile(name, Writers, "writer " + std::to_string(w), names[w]);
                });
        }
        std::set<fs::path> distinct;
        for (int w = 0; w < Writers; ++w) {
            EXPECT_EQ(results[w], 0) << w;
            EXPECT_EQ(Read(names[w]), "writer " + std::to_string(w));
            distinct.insert(names[w]);
        }
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(Writers));
    }
}

// Whatever has the first name is passed over, never opened: a file that may
// not be written (as the ordinary user sees it), a pipe (which would block
// the writer until a reader came), a link that leads nowhere.
TEST_F(ReplaceFileTest, ANewFilePassesOverAnyThingThatHasTheName) {
    const auto name = [&](int N) { return Dir / (N == 0 ? std::string("log.txt") : "log_" + std::to_string(N + 1) + ".txt"); };
    struct TCase {
        const char* What;
        std::function<void(const fs::path&)> Make;
    } cases[] = {
        {"read-only file",
         [](const fs::path& P) {
             std::ofstream(P) << "older";
             fs::permissions(P, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
        {"pipe", [](const fs::path& P) { ASSERT_EQ(::mkfifo(P.c_str(), 0600), 0); }},
        {"dangling link", [&](const fs::path& P) { fs::create_symlink(Dir / "nowhere", P); }},
    };
    for (const bool links : {true, false})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (links ? ", hard links" : ", no hard links"));
            fs::remove_all(Dir);
            fs::create_directories(Dir);
            ReplaceFileFaults().NoHardLinks = !links;
            c.Make(name(0));
            fs::path taken;
            ASSERT_EQ(WriteNewFile(name, 5, "new", taken), 0);
            EXPECT_EQ(taken, name(1));
            EXPECT_EQ(Read(name(1)), "new");
            EXPECT_FALSE(fs::exists(Dir / "nowhere"));
            // A new file's permissions, not the taken one's.
            EXPECT_NE(fs::status(name(1)).permissions() & fs::perms::owner_write, fs::perms::none);
        }
}

} // namespace
} // namespace vo
