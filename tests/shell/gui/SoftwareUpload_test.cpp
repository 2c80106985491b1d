// The update check through its windows against a loopback HTTP server: the
// offer shows the label and notes and its tick box writes the start-up
// setting; "Download the new version" fills the progress bar to 100; the
// question after it opens the setup program's folder (never the program);
// "Cancel Download" stops the download with its message.
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "shell/UpdateCheck.h"
#include "shell/gui/SoftwareUpload.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace vo {
namespace {

class SoftwareUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::path(::testing::TempDir()) /
            ("swupload-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        Server.Put("/upd/velkorovra4releaseinfo.txt",
                   "#PROGRAMNAME\nVelkor-Ovra 4.3\n#BUILDDATE\n20270101\n#DOWNLOADLINK\n" + Server.Url("/dl/") +
                       "\n#DOWNLOADFILE\nsetup43.exe\n#BEGINOFRELEASEINFO\nNew search.\n");
        Server.Put("/dl/setup43.exe", std::string(100000, 'S'));
        Shell.saveDialogAnswer = RealPathToStored(Dir / "setup43.exe");
    }
    void TearDown() override { fs::remove_all(Dir); }
    // Steps the check as the program's timer does until it rests.
    bool Run(TUpdateCheck& C) {
        QElapsedTimer t;
        t.start();
        while (C.Step() >= 0) {
            if (t.elapsed() > vo::test::HangLimit.count())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // Clicks the offer's download button once it shows (polled: it opens in
    // a later step).
    void AcceptOffer(TUpdateForms& F, QString* Label, QString* Notes) {
        auto* t = new QTimer;
        QObject::connect(t, &QTimer::timeout, [&F, Label, Notes, t] {
            if (!F.Offer.isVisible())
                return;
            t->stop();
            t->deleteLater();
            *Label = F.Offer.Label1->text();
            *Notes = F.Offer.Memo1->toPlainText();
            QTest::mouseClick(F.Offer.CheckBox1, Qt::LeftButton);
            QTest::mouseClick(F.Offer.Button1, Qt::LeftButton);
        });
        t->start(5);
    }

    fs::path Dir;
    test::THttpTestServer Server;
    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
};

TEST_F(SoftwareUploadTest, OfferDownloadProgressAndTheFolderOpened) {
    std::int32_t autoCheck = 0;
    TUpdateForms forms(autoCheck);
    TUpdateCheck check(forms, RealPathToStored(Dir), 20261211, Server.Url("/upd/"));
    forms.SetCheck(&check);
    std::vector<int> bar;
    QObject::connect(forms.Progress.ProgressBar1, &QProgressBar::valueChanged, [&](int V) { bar.push_back(V); });
    QString label, notes;
    AcceptOffer(forms, &label, &notes);
    Prompt.Answer(mrYes);
    check.UserCheckServerForUpdates();
    ASSERT_TRUE(Run(check));
    EXPECT_EQ(label.toStdString(), "Velkor-Ovra 4.3  is available");
    EXPECT_EQ(notes.toStdString(), "New search.");
    EXPECT_EQ(autoCheck, 1) << "the tick box sets the start-up check";
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back(), 100);
    EXPECT_FALSE(forms.Progress.isVisible());
    EXPECT_EQ(Prompt.Texts(),
              std::vector<MyAnsiString>{"Velkor-Ovra 4.3 succesfully downloaded! Do you want to install it?"});
    EXPECT_EQ(Shell.openedDocuments, std::vector<MyAnsiString>{RealPathToStored(Dir)});
    ASSERT_EQ(Shell.saveDialogs.size(), 1u);
    EXPECT_EQ(Shell.saveDialogs[0].Filter, "Setup(*.exe)|*.exe");
    EXPECT_TRUE(fs::exists(Dir / "setup43.exe"));
}

TEST_F(SoftwareUploadTest, CancelDownloadStopsIt) {
    std::int32_t autoCheck = 1;
    TUpdateForms forms(autoCheck);
    TUpdateCheck check(forms, RealPathToStored(Dir), 20261211, Server.Url("/upd/"));
    forms.SetCheck(&check);
    QString label, notes;
    AcceptOffer(forms, &label, &notes);
    // The setup program's body stops halfway once the offer is accepted.
    QObject::connect(forms.Offer.Button1, &QPushButton::clicked, [&] { Server.HoldBodies(true); });
    QObject::connect(forms.Progress.ProgressBar1, &QProgressBar::valueChanged, [&](int V) {
        if (V >= 50 && forms.Progress.isVisible())
            QTest::mouseClick(forms.Progress.Button1, Qt::LeftButton);
    });
    check.CheckServerForUpdates();
    ASSERT_TRUE(Run(check));
    Server.Release();
    EXPECT_EQ(autoCheck, 0);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"Downloading aborted by user!"});
    EXPECT_TRUE(check.Ready());
    EXPECT_FALSE(fs::exists(Dir / "setup43.exe"));
    EXPECT_TRUE(Shell.openedDocuments.empty());
}

} // namespace
} // namespace vo
