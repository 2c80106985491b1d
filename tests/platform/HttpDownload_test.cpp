// Downloads from a loopback HTTP and HTTPS server: a whole file under its
// name (never a partial one), progress up to the announced length, an error
// status, a cancelled download leaving no file, the addresses refused at
// once, the answer heads read, and the server certificates refused (wrong
// host, wrong address, not trusted) before any request is sent.
#include "platform/HttpDownload.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace vo {
namespace {


// Polls until Pred holds (generous bound).
template <class P>
bool Eventually(P Pred) {
    // The deadline is set once from the steady clock, so a change of the system time can neither
    // stretch nor cut the wait.
    const auto end = std::chrono::steady_clock::now() + vo::test::HangLimit;
    while (!Pred()) {
        // Pred is asked before the clock, so a condition that already holds succeeds without
        // waiting. Past the deadline the false result lets the caller's ASSERT_TRUE end the test
        // instead of hanging.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Gives each test a folder of its own and a plain HTTP server. The server is a member, so it runs
// before SetUp and is still there during TearDown.
class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's folders.
        Dir = fs::path(::testing::TempDir()) /
            ("http-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run with the same process id may have left files here, which would upset the
        // checks that a file does not exist. A missing folder is no error for remove_all.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Dir;
    test::THttpTestServer Server;
};

TEST_F(HttpDownloadTest, AWholeFileUnderItsName) {
    std::string big(300000, '\0');
    // The factor 7 is odd, so the bytes run through all 256 values before they repeat: 3, 10, 17
    // and so on, 255 at i = 36, then 6 at i = 37. Zero bytes and line ends are among them, so a
    // body treated as text would not compare equal.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    Server.Put("/files/setup.bin", big);
    THttpDownload d;
    d.Start(Server.Url("/files/setup.bin"), Dir / "setup.bin");
    // The transfer runs on after Start returns; the result and the file are looked at only once
    // Wait is back.
    d.Wait();
    ASSERT_EQ(d.State(), THttpState::hsDone) << d.Error();
    EXPECT_EQ(d.Total(), 300000);
    EXPECT_EQ(d.Received(), 300000);
    EXPECT_EQ(test::ReadText(Dir / "setup.bin"), big);
    EXPECT_FALSE(fs::exists(Dir / "setup.bin.part"));
    // Compares the whole list, so a second request or a full address in the request line would
    // fail as well.
    EXPECT_EQ(Server.Requests(), std::vector<std::string>{"GET /files/setup.bin HTTP/1.1"});
}

TEST_F(HttpDownloadTest, ErrorStatusAndRefusedAddresses) {
    THttpDownload d;
    // An error status does not make Start throw. It shows after Wait, through State and Error.
    d.Start(Server.Url("/missing.txt"), Dir / "x.txt");
    d.Wait();
    EXPECT_EQ(d.State(), THttpState::hsFailed);
    EXPECT_EQ(d.Error(), "Download failed: 404 Not Found");
    EXPECT_FALSE(fs::exists(Dir / "x.txt"));
    EXPECT_FALSE(fs::exists(Dir / "x.txt.part"));

    // These are refused by Start itself with an exception, before any transfer: another scheme, no
    // host, ports outside 1 to 65535 (0 and 99999), a space in the host, and a scheme that merely
    // begins like https.
    for (const char* bad : {"ftp://127.0.0.1/x", "http://", "https://", "http://127.0.0.1:0/x",
                            "https://127.0.0.1:99999/x", "http://a b/x", "httpss://127.0.0.1/x"})
        EXPECT_THROW(d.Start(bad, Dir / "y"), EHttpError) << bad;
    // The scheme is read without regard to case, and the part from # on is not kept in the path.
    const THttpAddress a = ParseHttpAddress("HTTP://127.0.0.1:8080/a/b.txt#top");
    EXPECT_EQ(a.Host, "127.0.0.1");
    EXPECT_EQ(a.Port, 8080);
    EXPECT_EQ(a.Path, "/a/b.txt");
    EXPECT_FALSE(a.Secure);
    // An address without a path asks for the root.
    EXPECT_EQ(ParseHttpAddress("http://127.0.0.1").Path, "/");
    const THttpAddress s = ParseHttpAddress("HTTPS://updates.example.org/rel/info.txt");
    EXPECT_TRUE(s.Secure);
    // No port is given in the address, so the one usual for https is filled in.
    EXPECT_EQ(s.Port, 443);
    EXPECT_EQ(s.Host, "updates.example.org");
    EXPECT_EQ(s.Path, "/rel/info.txt");
    EXPECT_EQ(ParseHttpAddress("https://h:8443").Port, 8443);
}

TEST(HttpAnswerHead, StatusLengthAndEncoding) {
    struct TCase {
        const char* Head;
        int Status;
        const char* Text;
        // -1 stands for a head that announces no length, which differs from an announced 0.
        std::int64_t Length;
        bool Chunked;
    };
    // Header names and the chunked value match in any case, and blanks around a length are
    // dropped. The word chunked counts only in Transfer-Encoding, not in the Server line. The same
    // length given twice is accepted, and a line without a colon is passed over.
    const TCase cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nServer: x", 200, "200 OK", 12, false},
        {"HTTP/1.0 404 Not Found", 404, "404 Not Found", -1, false},
        {"HTTP/1.1 204", 204, "204", -1, false},
        {"HTTP/1.1 200 OK\r\ncontent-length:  7 \r\nTRANSFER-ENCODING: Chunked", 200, "200 OK", 7, true},
        {"HTTP/1.1 200 OK\r\nServer: chunked-proxy\r\nContent-Length: 0", 200, "200 OK", 0, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5", 200, "200 OK", 5, false},
        {"HTTP/1.1 200 OK\r\nno colon here\r\n", 200, "200 OK", -1, false},
    };
    for (const TCase& c : cases) {
        const THttpAnswerHead h = ParseHttpAnswerHead(c.Head);
        EXPECT_EQ(h.Status, c.Status) << c.Head;
        EXPECT_EQ(h.StatusText, c.Text) << c.Head;
        EXPECT_EQ(h.ContentLength, c.Length) << c.Head;
        EXPECT_EQ(h.Chunked, c.Chunked) << c.Head;
    }
    // A status needs exactly three digits, so 2000 and 20 both fail. A length must be digits
    // alone: empty, signed or trailed by a letter is an error, and so are two lengths that differ
    // (5 and 6). The last value has 20 digits and does not fit in 64 bits, so it must raise the
    // error rather than wrap.
    for (const char* bad : {"", "HTTP/2 200 OK", "HTTP/1.1 2000 OK", "HTTP/1.1 20 OK", "FTP/1.1 200 OK",
                            "HTTP/1.1 200 OK\r\nContent-Length: -5", "HTTP/1.1 200 OK\r\nContent-Length: 5x",
                            "HTTP/1.1 200 OK\r\nContent-Length:", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6",
                            "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999"})
        EXPECT_THROW(ParseHttpAnswerHead(bad), EHttpError) << bad;
}

TEST_F(HttpDownloadTest, CancelInTheMiddleLeavesNoFile) {
    Server.Put("/big", std::string(100000, 'x'));
    // Set before Start, so the body is already held when the request arrives.
    Server.HoldBodies(true);
    THttpDownload d;
    d.Start(Server.Url("/big"), Dir / "big");
    // The held body rests at half of its 100000 bytes. The count therefore stays at 50000, and
    // polling for the exact value cannot miss it.
    ASSERT_TRUE(Eventually([&] { return d.Received() == 50000; }));
    EXPECT_EQ(d.State(), THttpState::hsRunning);
    d.Cancel();
    // Wait has to return while the server still holds the other half, so the cancel itself must
    // end the pending read. Releasing the server first would let the download finish and hide
    // that.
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

// The same downloads over https, from a server with a certificate made for
// the test and trusted through the download's extra certificate.
class HttpsDownloadTest : public HttpDownloadTest {
protected:
    // Names both the host and the address, because a client checks an address against the IP
    // entries and not against the DNS ones.
    test::TTestCertificate Cert = test::MakeTestCertificate("DNS:localhost,IP:127.0.0.1");
    // Declared after Cert, since members are built in order and this server takes the certificate
    // in its constructor.
    test::THttpTestServer Secure{Cert};
};

TEST_F(HttpsDownloadTest, AWholeFileByNameAndByAddress) {
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + 1);
    Secure.Put("/files/setup.bin", big);
    for (const char* host : {"localhost", "127.0.0.1"}) {
        THttpDownload d;
        d.SetExtraTrustedCertificate(Cert.CertificatePem);
        const fs::path target = Dir / (std::string(host) + ".bin");
        d.Start(Secure.Url("/files/setup.bin", host), target);
        d.Wait();
        ASSERT_EQ(d.State(), THttpState::hsDone) << host << ": " << d.Error();
        EXPECT_EQ(d.Total(), 300000);
        EXPECT_EQ(d.Received(), 300000);
        EXPECT_EQ(test::ReadText(target), big) << host;
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
    }
    // The name goes to the server; an address is no name and is not sent.
    EXPECT_EQ(Secure.ServerNames(), (std::vector<std::string>{"localhost", ""}));
    // One request for each of the two hosts, counted before the download below adds another.
    EXPECT_EQ(Secure.Requests().size(), 2u);

    // An error status over https is an error as well.
    THttpDownload d;
    d.SetExtraTrustedCertificate(Cert.CertificatePem);
    d.Start(Secure.Url("/missing.txt", "localhost"), Dir / "x.txt");
    d.Wait();
    EXPECT_EQ(d.State(), THttpState::hsFailed);
    EXPECT_EQ(d.Error(), "Download failed: 404 Not Found");
    EXPECT_FALSE(fs::exists(Dir / "x.txt"));
    EXPECT_FALSE(fs::exists(Dir / "x.txt.part"));

    // Text that holds no certificate is refused at this call, not later during a transfer.
    EXPECT_THROW(d.SetExtraTrustedCertificate("no certificate"), EHttpError);
}

TEST_F(HttpsDownloadTest, ShortAndUnannouncedBodies) {
    struct TCase {
        bool Secure;
        std::int64_t Announced; // -1: no length in the head
        bool Cut; // a secure stream ends without its closing notice
        const char* Error; // "" when the download is whole
    };
    // The body has 6 bytes, so an announced 10 is always short. Without a length only the end of
    // the stream marks the end of the body: a plain close is enough over http, while over https
    // the closing notice must have come, or the body may have been cut.
    const TCase cases[] = {
        {false, 10, false, "The download ended early."},
        {true, 10, false, "The download ended early."},
        {true, 10, true, "The download ended early."},
        {false, -1, false, ""},
        {true, -1, false, ""},
        {true, -1, true, "The download ended early."},
    };
    for (const TCase& c : cases) {
        test::THttpTestServer& server = c.Secure ? Secure : Server;
        server.PutAnnounced("/f", "abcdef", c.Announced);
        // Set in every round, so the value of an earlier case does not carry over to the same
        // server.
        server.CloseWithoutNotice(c.Cut);
        THttpDownload d;
        d.SetExtraTrustedCertificate(Cert.CertificatePem);
        d.Start(server.Url("/f", "localhost"), Dir / "f");
        d.Wait();
        const std::string what = (c.Secure ? "https " : "http ") + std::to_string(c.Announced) + (c.Cut ? " cut" : "");
        EXPECT_EQ(d.Error(), c.Error) << what;
        EXPECT_EQ(d.Total(), c.Announced) << what;
        if (*c.Error) {
            EXPECT_EQ(d.State(), THttpState::hsFailed) << what;
            EXPECT_FALSE(fs::exists(Dir / "f")) << what;
        } else {
            EXPECT_EQ(d.State(), THttpState::hsDone) << what;
            EXPECT_EQ(test::ReadText(Dir / "f"), "abcdef") << what;
            // Later cases use the same target. Left in place, the whole file of the fifth case
            // would fail the sixth, which expects none.
            fs::remove(Dir / "f");
        }
        EXPECT_FALSE(fs::exists(Dir / "f.part")) << what;
    }
}

TEST_F(HttpsDownloadTest, CertificatesThatDoNotFitAreRefused) {
    // Has the right names but is not the server's certificate, so the untrusted case fails for
    // want of trust and not for its name.
    const test::TTestCertificate other = test::MakeTestCertificate("DNS:localhost,IP:127.0.0.1");
    struct TCase {
        const char* Names; // of the server's certificate
        const char* Host; // of the address
        bool Trusted; // the server's certificate is the extra one
        const char* Error;
    };
    // In the third case the server is reached at its address but its certificate has only a DNS
    // entry, which does not vouch for an address.
    const TCase cases[] = {
        {"DNS:update.example.org", "localhost", true, "The certificate of localhost is not trusted: hostname mismatch."},
        {"IP:127.0.0.2", "127.0.0.1", true, "The certificate of 127.0.0.1 is not trusted: IP address mismatch."},
        {"DNS:localhost", "127.0.0.1", true, "The certificate of 127.0.0.1 is not trusted: IP address mismatch."},
        {"DNS:localhost", "localhost", false, "The certificate of localhost is not trusted: self-signed certificate."},
    };
    for (const TCase& c : cases) {
        const test::TTestCertificate cert = test::MakeTestCertificate(c.Names);
        test::THttpTestServer server(cert);
        server.Put("/f", "body");
        THttpDownload d;
        d.SetExtraTrustedCertificate(c.Trusted ? cert.CertificatePem : other.CertificatePem);
        d.Start(server.Url("/f", c.Host), Dir / "f");
        d.Wait();
        EXPECT_EQ(d.State(), THttpState::hsFailed) << c.Names;
        EXPECT_EQ(d.Error(), c.Error) << c.Names;
        // The refusal falls within the handshake, so the server never gets to see the path asked
        // for.
        EXPECT_TRUE(server.Requests().empty()) << "no request before the certificate fits";
        EXPECT_FALSE(fs::exists(Dir / "f"));
        EXPECT_FALSE(fs::exists(Dir / "f.part"));
    }
    // Without the extra certificate the system's store alone decides.
    Secure.Put("/f", "body");
    // The certificate of Secure does name localhost, so the missing trust is the only reason left
    // to refuse it.
    THttpDownload d;
    d.Start(Secure.Url("/f", "localhost"), Dir / "f");
    d.Wait();
    EXPECT_EQ(d.State(), THttpState::hsFailed);
    EXPECT_EQ(d.Error(), "The certificate of localhost is not trusted: self-signed certificate.");
}

TEST_F(HttpsDownloadTest, CancelDuringTheHandshakeAndTheBody) {
    Secure.Put("/big", std::string(100000, 'x'));
    Secure.HoldHandshakes(true);
    THttpDownload shaking;
    shaking.SetExtraTrustedCertificate(Cert.CertificatePem);
    shaking.Start(Secure.Url("/big", "localhost"), Dir / "big");
    // Waits until the server really holds the connection; an earlier cancel might come before the
    // handshake had begun.
    ASSERT_TRUE(Eventually([&] { return Secure.Holding(); }));
    EXPECT_EQ(shaking.State(), THttpState::hsRunning);
    shaking.Cancel();
    shaking.Wait();
    EXPECT_EQ(shaking.State(), THttpState::hsCancelled);
    // A cancel is not reported as a failure, so no error text is set.
    EXPECT_EQ(shaking.Error(), "");
    // Holding is switched off before the release, so that the next connection is not held in its
    // handshake too. The wait below lets the first one go before the second part begins.
    Secure.HoldHandshakes(false);
    Secure.Release();
    ASSERT_TRUE(Eventually([&] { return !Secure.Holding(); }));

    Secure.HoldBodies(true);
    THttpDownload d;
    d.SetExtraTrustedCertificate(Cert.CertificatePem);
    d.Start(Secure.Url("/big", "localhost"), Dir / "big");
    // As over plain http, the count rests at half of the body, here after a finished handshake.
    ASSERT_TRUE(Eventually([&] { return d.Received() == 50000; })) << d.Error();
    EXPECT_EQ(d.State(), THttpState::hsRunning);
    d.Cancel();
    d.Wait();
    Secure.Release();
    EXPECT_EQ(d.State(), THttpState::hsCancelled);
    EXPECT_FALSE(fs::exists(Dir / "big"));
    EXPECT_FALSE(fs::exists(Dir / "big.part"));
}

} // namespace
} // namespace vo
