// Downloads from a loopback HTTP server: a whole file under its name (never
// a partial one), progress up to the announced length, an error status, a
// cancelled download leaving no file, and the addresses refused at once.
#include "platform/HttpDownload.h"
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace vo {
namespace {

std::string ReadFile(const fs::path& P) {
    std::ifstream in(P, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls until Pred holds (generous bound).
template <class P>
bool Eventually(P Pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::path(::testing::TempDir()) /
            ("http-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Dir;
    test::THttpTestServer Server;
};

TEST_F(HttpDownloadTest, AWholeFileUnderItsName) {
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    Server.Put("/files/setup.bin", big);
    THttpDownload d;
    d.Start(Server.Url("/files/setup.bin"), Dir / "setup.bin");
    d.Wait();
    ASSERT_EQ(d.State(), THttpState::hsDone) << d.Error();
    EXPECT_EQ(d.Total(), 300000);
    EXPECT_EQ(d.Received(), 300000);
    EXPECT_EQ(ReadFile(Dir / "setup.bin"), big);
    EXPECT_FALSE(fs::exists(Dir / "setup.bin.part"));
    EXPECT_EQ(Server.Requests(), std::vector<std::string>{"GET /files/setup.bin HTTP/1.1"});
}

TEST_F(HttpDownloadTest, ErrorStatusAndRefusedAddresses) {
    THttpDownload d;
    d.Start(Server.Url("/missing.txt"), Dir / "x.txt");
    d.Wait();
    EXPECT_EQ(d.State(), THttpState::hsFailed);
    EXPECT_EQ(d.Error(), "Download failed: 404 Not Found");
    EXPECT_FALSE(fs::exists(Dir / "x.txt"));
    EXPECT_FALSE(fs::exists(Dir / "x.txt.part"));

    for (const char* bad : {"ftp://127.0.0.1/x", "https://127.0.0.1/x", "http://", "http://127.0.0.1:0/x",
                            "http://127.0.0.1:99999/x", "http://a b/x"})
        EXPECT_THROW(d.Start(bad, Dir / "y"), EHttpError) << bad;
    const THttpAddress a = ParseHttpAddress("HTTP://127.0.0.1:8080/a/b.txt#top");
    EXPECT_EQ(a.Host, "127.0.0.1");
    EXPECT_EQ(a.Port, 8080);
    EXPECT_EQ(a.Path, "/a/b.txt");
    EXPECT_EQ(ParseHttpAddress("http://127.0.0.1").Path, "/");
}

TEST_F(HttpDownloadTest, CancelInTheMiddleLeavesNoFile) {
    Server.Put("/big", std::string(100000, 'x'));
    Server.HoldBodies(true);
    THttpDownload d;
    d.Start(Server.Url("/big"), Dir / "big");
    ASSERT_TRUE(Eventually([&] { return d.Received() == 50000; }));
    EXPECT_EQ(d.State(), THttpState::hsRunning);
    d.Cancel();
    d.Wait();
    Server.Release();
    EXPECT_EQ(d.State(), THttpState::hsCancelled);
    EXPECT_FALSE(fs::exists(Dir / "big"));
    EXPECT_FALSE(fs::exists(Dir / "big.part"));

    // Nobody listening: a connection error.
    THttpDownload none;
    none.Start("http://127.0.0.1:1/x", Dir / "n");
    none.Wait();
    EXPECT_EQ(none.State(), THttpState::hsFailed);
    EXPECT_NE(none.Error().find("Cannot connect"), std::string::npos) << none.Error();
}

} // namespace
} // namespace vo
