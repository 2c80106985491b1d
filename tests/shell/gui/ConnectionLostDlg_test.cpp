// The "Connection Lost" dialog as the status service shows it when a drive
// with another serial number answers on the port of a logged-in one: the
// message with the port, Escape retries (the kept identity raises the dialog
// again at the next answer), "Go Offline" (the default button) takes the
// device offline without a logout.
#include "shell/gui/ConnectionLostDlg.h"

#include "devices/StatSrv.h"
#include "kernel/ModTree.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/Patience.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace vo {
namespace {

using namespace std::chrono_literals;

// The shell of the test with the real dialog in place of a set answer.
class TDialogShell : public test::TestShell {
public:
    TConnectionLostAnswer ShowConnectionLost(const MyAnsiString& AMessage) override {
        connectionLostMessages.push_back(AMessage);
        return ShowConnectionLostDlg(AMessage);
    }
};

struct TSeen {
    QString Title, Text;
    bool WordWrap = false;
    QPushButton* Default = nullptr;
    TConnectionLostDlg* Dialog = nullptr;
};

class ConnectionLostDialogTest : public test::DeviceTestBase {
protected:
    TDialogShell DialogShell;
    TScopedTimeOverride Poll{StatusServicePollInterval, 100};
};

TEST_F(ConnectionLostDialogTest, RetryKeepsTheIdentityGoOfflineLeavesWithoutLogout) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstStarted);
    TStatusService& s = Status(d);

    // The user first presses Escape, then "Go Offline".
    std::deque<std::function<void(TConnectionLostDlg&)>> answers{
        [](TConnectionLostDlg& D) { QTest::keyClick(&D, Qt::Key_Escape); },
        [](TConnectionLostDlg& D) { QTest::mouseClick(D.GoOfflineBtn, Qt::LeftButton); }};
    std::vector<TSeen> seen;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!ConnectionLostDlgExists() || !ConnectionLostDlg().isVisible() || answers.empty())
            return;
        TConnectionLostDlg& dlg = ConnectionLostDlg();
        seen.push_back({dlg.windowTitle(), dlg.MsgLabel->text(), dlg.MsgLabel->wordWrap(),
                        dlg.GoOfflineBtn->isDefault() ? dlg.GoOfflineBtn : dlg.RetryBtn, &dlg});
        auto answer = std::move(answers.front());
        answers.pop_front();
        answer(dlg);
    });
    user.start();

    Runner->Faults().Add("cmd=03 from=2 times=0 swapid");
    ASSERT_TRUE(RunUntil([&] { return s.MainState() == 0 && s.WorkState() == TStatusService::TWorkState::wsReady &&
                                   !Ovra(d).DeviceOnline(); },
                         vo::test::HangLimit));
    ASSERT_EQ(seen.size(), 2u);
    for (const TSeen& v : seen) {
        EXPECT_EQ(v.Title, "Connection Lost");
        EXPECT_EQ(v.Text, "COM7: Device has changed! Please reconnect the original device.");
        EXPECT_TRUE(v.WordWrap);
        EXPECT_EQ(v.Default, seen[0].Dialog->GoOfflineBtn);
        EXPECT_EQ(v.Dialog, seen[0].Dialog); // one dialog for the program
    }
    EXPECT_FALSE(ConnectionLostDlg().isVisible());
    // Gone offline without a logout telegram.
    EXPECT_EQ(CountFrames("02"), 0u);
    EXPECT_EQ(d.Model().ImageIndex(), ImageOffline);
}

TEST(ConnectionLostDialog, ButtonsKeysAndCloseBoxGiveTheirResults) {
    struct Case {
        const char* what;
        std::function<void(TConnectionLostDlg&)> act;
        TConnectionLostAnswer answer;
    };
    const Case cases[] = {
        {"Retry", [](TConnectionLostDlg& D) { QTest::mouseClick(D.RetryBtn, Qt::LeftButton); }, TConnectionLostAnswer::Retry},
        {"Escape", [](TConnectionLostDlg& D) { QTest::keyClick(&D, Qt::Key_Escape); }, TConnectionLostAnswer::Retry},
        {"Enter", [](TConnectionLostDlg& D) { QTest::keyClick(&D, Qt::Key_Return); }, TConnectionLostAnswer::GoOffline},
        {"Go Offline", [](TConnectionLostDlg& D) { QTest::mouseClick(D.GoOfflineBtn, Qt::LeftButton); },
         TConnectionLostAnswer::GoOffline},
        {"close box", [](TConnectionLostDlg& D) { D.close(); }, TConnectionLostAnswer::GoOffline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTimer::singleShot(0, [&] { c.act(ConnectionLostDlg()); });
        QTimer guard; // never hang
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { ConnectionLostDlg().done(-1); });
        guard.start(5000);
        EXPECT_EQ(ShowConnectionLostDlg("IP Address: 127.0.0.1: gone"), c.answer);
        EXPECT_EQ(ConnectionLostDlg().MsgLabel->text(), "IP Address: 127.0.0.1: gone");
    }
}

} // namespace
} // namespace vo
