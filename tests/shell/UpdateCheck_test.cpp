// The update check against a loopback HTTP server: the release text's keys,
// the offer of a newer build with its notes, the setup program's download
// with progress up to 100 and the question after it, up-to-date only after
// a user's check, the text file deleted after each evaluation, a 404,
// cancelling the setup download, and an https server that is not trusted.
#include "shell/UpdateCheck.h"

#include "platform/FileNames.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace vo {
namespace {

// Stands in for the user in front of the update dialogs. Each question is answered from a preset
// field and noted as one line in Log, so a test can compare the whole conversation and its order.
// Percentages and notes are kept apart, which leaves Log free of entries whose number depends on
// how the download was cut up.
class TFakeUpdateUI : public TUpdateUI {
public:
    bool Download = true;
    bool Install = true;
    // Left empty, it plays a save dialog that the user cancelled.
    std::optional<MyAnsiString> SetupFile;
    std::vector<std::string> Log;
    std::vector<int> Progress;
    std::vector<MyAnsiString> Notes;
    // Both hooks run inside the callback, so a test can act in the middle of a step of the check.
    std::function<void()> OnProgress;
    std::function<void()> OnOffer;

    bool OfferUpdate(const MyAnsiString& Label, const std::vector<MyAnsiString>& N) override {
        Log.push_back("offer " + Label);
        // Runs before the answer is returned, so whatever the hook changes on the server is in
        // force before the setup program is asked for.
        if (OnOffer)
            OnOffer();
        Notes = N;
        return Download;
    }
    std::optional<MyAnsiString> ChooseSetupFile(const MyAnsiString& Dir, const MyAnsiString& File,
                                                const MyAnsiString& Ext) override {
        Log.push_back("save " + File + " " + Ext);
        (void)Dir;
        return SetupFile;
    }
    void ShowProgress(int Percent) override {
        // Stored before the hook runs, because a hook reads the current percentage from
        // Progress.back().
        Progress.push_back(Percent);
        if (OnProgress)
            OnProgress();
    }
    void HideProgress() override {}
    void Message(const MyAnsiString& Text) override { Log.push_back("msg " + Text); }
    bool Confirm(const MyAnsiString& Text) override {
        Log.push_back("confirm " + Text);
        return Install;
    }
    void OpenFolder(const MyAnsiString& File) override { Log.push_back("open " + File); }
};

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process ID and test name together keep test processes running side by side out of each
        // other's folders.
        Dir = fs::path(::testing::TempDir()) /
            ("update-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process ID can come round again, so leftovers under the same name are cleared before
        // the folder is made.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    // Runs the steps until the check rests (generous bound).
    bool Run(TUpdateCheck& C) {
        // The limit turns a check that never rests into a failed assertion instead of a hanging
        // test run.
        const auto end = std::chrono::steady_clock::now() + vo::test::HangLimit;
        // A negative result from Step() means the check is at rest; any other value only means
        // that it wants to be called again.
        while (C.Step() >= 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Puts a release text of alternating key and value lines on the server. The caller chooses the
    // spelling of the build key, since the tests use both "#buildDate" and "#BUILDDATE". The line
    // after the end mark must not turn up among the notes. Publishing again under the same path
    // changes what the next check finds.
    void Publish(const std::string& BuildKey, int Date) {
        Server.Put("/upd/velkorovra4releaseinfo.txt",
                   "#FileVersion\r\n3\r\n#PROGRAMNAME\r\nVelkor-Ovra 4.3\r\n" + BuildKey + "\r\n" + std::to_string(Date) +
                       "\r\n#DownloadLink\r\n" + Server.Url("/dl/") +
                       "\r\n#DOWNLOADFILE\r\nsetup43.exe\r\n#BEGINOFRELEASEINFO\r\nNew search.\r\nFaster.\r\n"
                       "#ENDOFRELEASEINFO\r\nignored\r\n");
    }
    MyAnsiString Stored(const fs::path& P) const { return RealPathToStored(P); }

    fs::path Dir;
    test::THttpTestServer Server;
};

TEST(ReleaseInfo, KeysAndTheirCases) {
    // The miscased "#fileversion" leaves its field at -1, while "#buildDate" is still recognised.
    // "other" is no key and is passed over. With no end mark, the notes run to the last line.
    const TReleaseInfo r = ParseReleaseInfo(
        {"#fileversion", "7", "#buildDate", "20270101", "#ProgramName", "X", "other", "#BEGINOFRELEASEINFO", "a", "b"});
    EXPECT_EQ(r.FileVersion, -1) << "#FileVersion is matched exactly";
    EXPECT_EQ(r.BuildDate, 20270101);
    EXPECT_EQ(r.ProgramName, "X");
    EXPECT_EQ(r.Notes, (std::vector<MyAnsiString>{"a", "b"}));
    EXPECT_EQ(ParseReleaseInfo({"#FileVersion", "7"}).FileVersion, 7);
    EXPECT_EQ(ParseReleaseInfo({"nothing"}).BuildDate, -1);
    // A missing date gives -1, but a date that is no number throws, so the two cases stay
    // distinguishable.
    EXPECT_ANY_THROW(ParseReleaseInfo({"#BUILDDATE", "soon"}));
}

TEST_F(UpdateCheckTest, ANewerBuildIsOfferedDownloadedAndItsFolderOpened) {
    // 20270101 is later than the 20261211 handed to the checker below, so the published build
    // counts as newer.
    Publish("#buildDate", 20270101);
    std::string setup(200000, 'S');
    Server.Put("/dl/setup43.exe", setup);
    TFakeUpdateUI ui;
    ui.SetupFile = Stored(Dir / "setup43.exe");
    TUpdateCheck c(ui, Stored(Dir), 20261211, Server.Url("/upd/"));
    EXPECT_TRUE(c.Ready());
    c.CheckServerForUpdates();
    // Starting a check takes the object out of the ready state at once, before the first Step().
    EXPECT_FALSE(c.Ready());
    ASSERT_TRUE(Run(c));
    EXPECT_TRUE(c.Ready());
    // Fatal on purpose: the lines below index Log up to entry 3.
    ASSERT_GE(ui.Log.size(), 4u);
    EXPECT_EQ(ui.Log[0], "offer Velkor-Ovra 4.3  is available");
    EXPECT_EQ(ui.Notes, (std::vector<MyAnsiString>{"New search.", "Faster."}));
    EXPECT_EQ(ui.Log[1], "save setup43.exe .exe");
    EXPECT_EQ(ui.Log[2], "confirm Velkor-Ovra 4.3 succesfully downloaded! Do you want to install it?");
    EXPECT_EQ(ui.Log[3], "open " + Stored(Dir / "setup43.exe"));
    ASSERT_FALSE(ui.Progress.empty());
    EXPECT_EQ(ui.Progress.front(), 0);
    EXPECT_EQ(ui.Progress.back(), 100);
    // Sorted rather than strictly rising, so the same percentage may be reported twice, but it
    // never falls back.
    EXPECT_TRUE(std::is_sorted(ui.Progress.begin(), ui.Progress.end()));
    // Binary mode, so that the comparison covers the exact bytes the server sent.
    std::ifstream in(Dir / "setup43.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), setup);
    EXPECT_FALSE(fs::exists(Dir / ReleaseInfoFileName)) << "deleted after the evaluation";
}

TEST_F(UpdateCheckTest, UpToDateOnlyAfterAUsersCheckAndErrors) {
    // The published date equals the program's own 20261211, and an equal date is no newer build.
    // The automatic check therefore stays silent, and only the user's check gets an answer.
    Publish("#BUILDDATE", 20261211);
    TFakeUpdateUI ui;
    TUpdateCheck c(ui, Stored(Dir), 20261211, Server.Url("/upd/"));
    c.CheckServerForUpdates();
    ASSERT_TRUE(Run(c));
    EXPECT_TRUE(ui.Log.empty());
    c.UserCheckServerForUpdates();
    ASSERT_TRUE(Run(c));
    EXPECT_EQ(ui.Log, std::vector<std::string>{"msg Velkor-Ovra is up-to-date!"});
    EXPECT_FALSE(fs::exists(Dir / ReleaseInfoFileName));

    // Declining the offer, then the save dialog cancelled: back to ready.
    Publish("#BUILDDATE", 20270101);
    ui.Log.clear();
    ui.Download = false;
    c.CheckServerForUpdates();
    ASSERT_TRUE(Run(c));
    EXPECT_EQ(ui.Log, std::vector<std::string>{"offer Velkor-Ovra 4.3  is available"});
    ui.Download = true;
    ui.Log.clear();
    c.CheckServerForUpdates();
    ASSERT_TRUE(Run(c));
    // The offer and the save dialog. SetupFile is still empty, so the check ends there with no
    // confirmation.
    EXPECT_EQ(ui.Log.size(), 2u);
    EXPECT_TRUE(c.Ready());

    // No release text on the server.
    ui.Log.clear();
    // Nothing was put under this path, so the server answers 404.
    TUpdateCheck missing(ui, Stored(Dir), 20261211, Server.Url("/none/"));
    missing.UserCheckServerForUpdates();
    ASSERT_TRUE(Run(missing));
    EXPECT_EQ(ui.Log, std::vector<std::string>{"msg Download failed: 404 Not Found"});
    EXPECT_TRUE(missing.Ready());

    // The check at start, which the user did not ask for, fails without a
    // word: no release text, no server listening, no address at all.
    ui.Log.clear();
    // The same object is used after its failure, which also shows that a failed check can be
    // started again.
    missing.CheckServerForUpdates();
    ASSERT_TRUE(Run(missing));
    std::string gone;
    {
        // Lives only to the end of this block. Its address is kept, but by the time it is used
        // nothing listens there.
        test::THttpTestServer closed;
        gone = closed.Url("/upd/");
    }
    TUpdateCheck unreachable(ui, Stored(Dir), 20261211, gone);
    unreachable.CheckServerForUpdates();
    ASSERT_TRUE(Run(unreachable));
    TUpdateCheck nowhere(ui, Stored(Dir), 20261211, "");
    nowhere.CheckServerForUpdates();
    ASSERT_TRUE(Run(nowhere));
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(ui.Log.empty()) << ui.Log.front();
    EXPECT_TRUE(missing.Ready() && unreachable.Ready() && nowhere.Ready());
    // Asked for by the user, the same failure is reported.
    unreachable.UserCheckServerForUpdates();
    ASSERT_TRUE(Run(unreachable));
    // Only the number of messages is checked, not the wording of the connection error.
    EXPECT_EQ(ui.Log.size(), 1u);
}

TEST_F(UpdateCheckTest, CancellingTheSetupDownloadReturnsToReady) {
    Publish("#BUILDDATE", 20270101);
    Server.Put("/dl/setup43.exe", std::string(100000, 'S'));
    TFakeUpdateUI ui;
    ui.SetupFile = Stored(Dir / "setup43.exe");
    TUpdateCheck c(ui, Stored(Dir), 20261211, Server.Url("/upd/"));
    // The info text goes whole; the setup program's body stops halfway.
    ui.OnOffer = [&] { Server.HoldBodies(true); };
    c.CheckServerForUpdates();
    // The abort is requested from within the progress callback, while a step is still running. The
    // held body cannot run on to 100 first, so the download is sure to be unfinished when the
    // abort arrives.
    ui.OnProgress = [&] {
        if (ui.Progress.back() >= 50)
            c.RequestAbort();
    };
    ASSERT_TRUE(Run(c));
    // Released only once the check rests; earlier, the remaining half could arrive and complete
    // the download.
    Server.Release();
    EXPECT_TRUE(c.Ready());
    // Only the last entry is compared, as the offer and the save dialog are logged before it.
    EXPECT_EQ(ui.Log.back(), "msg Downloading aborted by user!");
    // The part already received must not stay behind under the setup program's name.
    EXPECT_FALSE(fs::exists(Dir / "setup43.exe"));
}

TEST_F(UpdateCheckTest, AnUntrustedHttpsServerIsReportedWithItsReason) {
    // The program trusts only the system's store: a server with a
    // certificate of its own is refused, and the engineer is told why.
    test::THttpTestServer secure(test::MakeTestCertificate("DNS:localhost,IP:127.0.0.1"));
    // This date would lead to an offer if the text were read, so a log without one shows that it
    // was not.
    secure.Put("/upd/velkorovra4releaseinfo.txt", "#BUILDDATE\r\n20270101\r\n");
    TFakeUpdateUI ui;
    // The host name matches the certificate's DNS entry, which leaves the missing trust as the
    // only ground for refusal.
    TUpdateCheck c(ui, Stored(Dir), 20261211, secure.Url("/upd/", "localhost"));
    // A user's check is needed here, because a check at start would fail without a message.
    c.UserCheckServerForUpdates();
    ASSERT_TRUE(Run(c));
    EXPECT_TRUE(c.Ready());
    EXPECT_EQ(ui.Log,
              std::vector<std::string>{"msg The certificate of localhost is not trusted: self-signed certificate."});
    // The refusal comes during the TLS handshake, before any HTTP request is sent.
    EXPECT_TRUE(secure.Requests().empty());
    EXPECT_FALSE(fs::exists(Dir / ReleaseInfoFileName));
}

} // namespace
} // namespace vo
