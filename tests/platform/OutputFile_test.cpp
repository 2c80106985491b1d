// The descriptor file: what each way of opening leaves of a file's old
// contents, a missing file for appending, lengths of files and of devices.
#include "platform/OutputFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <unistd.h>

namespace vo {
namespace {

// Opens, writes and closes one file through TOutputFile and reads it back with ordinary streams,
// so the class is not checked by its own means. Calls report 0 or an errno value, which the tests
// compare directly. Each test has a file of its own, named by process and test, and TearDown
// removes it; a file that was never made is no error there.
class OutputFileTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(File); }
    std::string Read() const {
        std::ifstream f(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    void Put(std::string_view Text) {
        std::ofstream f(File, std::ios::binary | std::ios::trunc);
        f << Text;
    }
    int Write(TOutputFile& F, std::string_view Text) { return F.Write(Text.data(), Text.size()); }
    std::filesystem::path File = std::filesystem::path(::testing::TempDir()) /
        ("outputfile_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(OutputFileTest, EachModeLeavesTheOldContentsAsItSays) {
    TOutputFile f;
    // Appending needs the file; it is not made.
    EXPECT_EQ(f.Open(File, TOutputFile::omAppendExisting), ENOENT);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(File));
    // Creating makes a missing file and empties an existing one.
    ASSERT_EQ(f.Open(File, TOutputFile::omCreate), 0);
    EXPECT_EQ(Write(f, "first"), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(Read(), "first");

    Put("a longer old text");
    // The old text is longer than the new one on purpose: without emptying, "newonger old text"
    // would be left.
    ASSERT_EQ(f.Open(File, TOutputFile::omCreate), 0);
    EXPECT_EQ(Write(f, "new"), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(Read(), "new");

    ASSERT_EQ(f.Open(File, TOutputFile::omAppendExisting), 0);
    EXPECT_EQ(Write(f, " and more"), 0);
    // Writing nothing succeeds and adds nothing.
    EXPECT_EQ(Write(f, ""), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(f.Close(), 0) << "closing a closed file does nothing";
    EXPECT_EQ(Read(), "new and more");
}

TEST_F(OutputFileTest, FoldersDevicesAndClosedFiles) {
    TOutputFile f;
    // Only a failure is asked for, not a certain error number.
    EXPECT_NE(f.Open(::testing::TempDir(), TOutputFile::omCreate), 0);
    EXPECT_FALSE(f.IsOpen());
    // After the failed opening there is no descriptor, and Write reports that as an error.
    EXPECT_EQ(Write(f, "x"), EBADF);
    if (!std::filesystem::exists("/dev/null") || !std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/null or /dev/full";
    ASSERT_EQ(f.Open("/dev/null", TOutputFile::omCreate), 0);
    EXPECT_EQ(Write(f, "gone"), 0);
    EXPECT_EQ(f.Close(), 0);
    ASSERT_EQ(f.Open("/dev/full", TOutputFile::omAppendExisting), 0);
    // /dev/full refuses each write as a full disk does. The error comes from Write, and the Close
    // after it still returns 0.
    EXPECT_EQ(Write(f, "no room"), ENOSPC);
    EXPECT_EQ(f.Close(), 0);
}

} // namespace
} // namespace vo
