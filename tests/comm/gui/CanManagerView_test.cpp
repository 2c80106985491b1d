// The window "CANOvra Manager" offscreen, through its real widgets: the
// driver's state and settings before, during and after a connection over the
// virtual bus, a baud rate chosen in the view that applies at the next
// connection, and report lines that reach the memo (in order) only while
// "Enable Debug Mode" is checked.
#include "comm/gui/CanManagerView.h"

#include "comm/CANMan.h"
#include "comm/CANdrv.h"
#include "kernel/MxMLib20.h"
#include "kernel/ThrdMan.h"
#include "platform/CanAdapter.h"
#include "tests/support/EventWait.h"
#include "tests/support/Patience.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace vo {
namespace {

// QApplication takes argc by reference and keeps using argv, so both must outlive it. At namespace
// scope they last until the program ends.
int argc = 1;
char arg0[] = "CanManagerView_test";
char* argv[] = {arg0, nullptr};

// Runs the Qt event loop while it waits, because the form is checked after work done on other
// threads. Returns false if Pred still fails after Ms, so callers wrap it in ASSERT_TRUE.
bool Until(const std::function<bool()>& Pred, int Ms = static_cast<int>(vo::test::HangLimit.count())) {
    return vo::test::ProcessEventsUntil(Pred, std::chrono::milliseconds(Ms), 10);
}

// The suite shares one QApplication, since Qt allows only one at a time, while each test gets its
// own bus, manager, driver, scheduler and form.
class CanManagerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { App = new QApplication(argc, argv); }
    static void TearDownTestSuite() {
        delete App;
        App = nullptr;
    }
    static QApplication* App;
    // The driver is assigned before the form is built, so the form starts with a driver to show.
    // Bus is fetched under the same name that the library mapping uses, which lets the tests look
    // at the node the driver creates.
    void SetUp() override {
        MxEnsureMessaging();
        CanMapLibrary("canusb.dll", "virtual:view-test");
        Bus = TVirtualCanBus::Get("view-test");
        Manager = std::make_unique<TCANManager>();
        SetCANManager(Manager.get());
        Driver = std::make_shared<TCANDriver>();
        Manager->AssignCANDriver(Driver);
        Scheduler = TMxScheduler::CreateThreaded("ViewTest");
        Threads = std::make_unique<TThreadManager>();
        Form = std::make_unique<TCanManagerViewForm>(*Manager);
        Form->show();
    }
    // Order matters: the form goes first because it was built on a reference to the manager. The
    // driver is closed while the scheduler and threads given to Open still exist, and the global
    // manager pointer is cleared before the manager is destroyed.
    void TearDown() override {
        Form.reset();
        Driver->Close();
        Manager->AssignCANDriver(nullptr);
        Driver.reset();
        Threads.reset();
        Scheduler.reset();
        SetCANManager(nullptr);
        Manager.reset();
        CanMapLibrary("canusb.dll", "");
        TVirtualCanBus::Remove("view-test");
    }

    // The driver opens from another thread, as the server does.
    void OpenDriver() {
        // The join waits for Open to return, not for the form to show it, so tests follow this
        // with Until on the status label.
        std::thread([this] { Driver->Open(*Scheduler, *Threads); }).join();
    }
    void CloseDriver() {
        std::thread([this] { Driver->Close(); }).join();
    }
    bool CombosEnabled() const {
        return Form->InterfaceCombo->isEnabled() && Form->BaudRateCombo->isEnabled() &&
            Form->MasterMACIDCombo->isEnabled();
    }
    // Not the negation of CombosEnabled: if only some of the three combos are enabled, both return
    // false, so a partial switch fails either check.
    bool CombosDisabled() const {
        return !Form->InterfaceCombo->isEnabled() && !Form->BaudRateCombo->isEnabled() &&
            !Form->MasterMACIDCombo->isEnabled();
    }
    // Gives -1 while no node is on the bus, which cannot be mistaken for the expected values 4 and
    // 2.
    int32_t ChipPrescaler() const {
        auto nodes = Bus->Nodes();
        return nodes.empty() ? -1 : nodes[0].Timing[0];
    }

    std::shared_ptr<TVirtualCanBus> Bus;
    std::unique_ptr<TCANManager> Manager;
    std::shared_ptr<TCANDriver> Driver;
    std::unique_ptr<TMxScheduler> Scheduler;
    std::unique_ptr<TThreadManager> Threads;
    std::unique_ptr<TCanManagerViewForm> Form;
};

QApplication* CanManagerViewTest::App = nullptr;

TEST_F(CanManagerViewTest, ShowsTheDriversSettingsAndState) {
    EXPECT_EQ(Form->windowTitle(), "CANOvra Manager");
    EXPECT_EQ(Form->BaudRateCombo->count(), 7);
    EXPECT_EQ(Form->BaudRateCombo->currentText(), "500 kbaud");
    EXPECT_EQ(Form->MasterMACIDCombo->count(), 256);
    EXPECT_EQ(Form->MasterMACIDCombo->currentText(), "255");
    EXPECT_EQ(Form->InterfaceCombo->currentText(), "USB-CAN converter");
    EXPECT_EQ(Form->StatusLbl->text(), "Offline");
    EXPECT_TRUE(CombosEnabled());
    EXPECT_FALSE(Form->CheckBox1->isChecked());

    OpenDriver();
    ASSERT_TRUE(Until([&] { return Form->StatusLbl->text() == "Online"; }));
    EXPECT_TRUE(CombosDisabled());

    CloseDriver();
    ASSERT_TRUE(Until([&] { return Form->StatusLbl->text() == "Offline"; }));
    EXPECT_TRUE(CombosEnabled());
    // Without debug mode the memo holds only its first empty line.
    QApplication::processEvents();
    EXPECT_EQ(Form->ReportMemo->toPlainText(), "");
}

TEST_F(CanManagerViewTest, ANewBaudRateAppliesAtTheNextConnection) {
    Form->BaudRateCombo->setFocus();
    Form->BaudRateCombo->setCurrentIndex(4); // "125 kbaud", as the user picks it
    // The choice reaches the driver at once, though it is still offline.
    EXPECT_EQ(Driver->BaudRateSel(), 4);
    // One key press moves the selection from the initial 255 to 254.
    QTest::keyClick(Form->MasterMACIDCombo, Qt::Key_Up);
    EXPECT_EQ(Driver->OvraMasterMACID(), 254);
    OpenDriver();
    ASSERT_TRUE(Until([&] { return Form->StatusLbl->text() == "Online"; }));
    EXPECT_EQ(ChipPrescaler(), 4);
    // The MAC ID sits five bits up in the code: 254 * 32 = 1FC0h, whereas the default 255 gives
    // the 1FE0h seen in the debug mode test.
    EXPECT_EQ(Bus->Nodes()[0].CodeXtd, 0x10001FC0u);

    // A change while connected is kept for the next connection only.
    Driver->SetBaudRateSel(3);
    // The selection is now 3, but the open chip still runs with the prescaler of selection 4.
    EXPECT_EQ(ChipPrescaler(), 4);
    CloseDriver();
    ASSERT_TRUE(Until([&] { return Form->StatusLbl->text() == "Offline"; }));
    // The combo also follows a change made directly on the driver, not just one made in the view.
    EXPECT_EQ(Form->BaudRateCombo->currentText(), "250 kbaud");
    OpenDriver();
    ASSERT_TRUE(Until([&] { return Form->StatusLbl->text() == "Online"; }));
    // Half the prescaler of 125 kbaud gives twice the rate.
    EXPECT_EQ(ChipPrescaler(), 2);
}

TEST_F(CanManagerViewTest, ReportLinesReachTheMemoInOrderOnlyInDebugMode) {
    // Clicks near the left edge at mid height, because a check box reacts only over its indicator
    // and text, not over the full widget width.
    QTest::mouseClick(Form->CheckBox1, Qt::LeftButton, {}, QPoint(5, Form->CheckBox1->height() / 2));
    ASSERT_TRUE(Form->CheckBox1->isChecked());
    EXPECT_TRUE(Manager->DebugingEnabled());
    OpenDriver();
    // Waits for the last line that opening reports, so the lines before it are already in the memo
    // when it is split.
    ASSERT_TRUE(Until([&] { return Form->ReportMemo->toPlainText().contains("CAN: Start chip ok"); }));
    const QStringList lines = Form->ReportMemo->toPlainText().split('\n');
    // The memo's initial empty line plus eight reports.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "CAN: Board initialization ok");
    EXPECT_EQ(lines[6], "CAN: Set acceptance ok (CodeXtd: 10001FE0h, MaskXtd: 1E001FE0h)");
    EXPECT_EQ(lines[8], "CAN: Start chip ok");

    // Lines of a send on another thread follow in order.
    std::thread([this] { Driver->Send(3, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9)); }).join();
    // Nine bytes do not fit one CAN frame of eight, so the send reports two lines: 9 + 2 = 11.
    ASSERT_TRUE(Until([&] { return Form->ReportMemo->toPlainText().split('\n').size() == 11; }));
    const QStringList more = Form->ReportMemo->toPlainText().split('\n');
    // The two identifiers differ only in the lowest bit, which is 1 on the frame that has a
    // successor and 0 on the last.
    EXPECT_EQ(more[9], "CAN: Send Ident 101FE061h , Data: 01 02 03 04 05 06 07 08: ok");
    EXPECT_EQ(more[10], "CAN: Send Ident 101FE060h , Data: 09: ok");

    QTest::mouseClick(Form->CheckBox1, Qt::LeftButton, {}, QPoint(5, Form->CheckBox1->height() / 2));
    EXPECT_FALSE(Manager->DebugingEnabled());
    std::thread([this] { Driver->Send(3, std::string("\x01", 1)); }).join();
    // Gives a wrongly queued line the chance to arrive; without this the count could stay 11
    // merely because no events had run.
    QApplication::processEvents();
    EXPECT_EQ(Form->ReportMemo->toPlainText().split('\n').size(), 11);
}

TEST_F(CanManagerViewTest, WithoutADriverTheCombosAreDisabled) {
    Manager->AssignCANDriver(nullptr);
    // A second form on the same manager, built after the driver was taken away, so it shows the
    // state without a driver from the start.
    TCanManagerViewForm lonely(*Manager);
    lonely.show();
    EXPECT_EQ(lonely.StatusLbl->text(), "No CAN Driver assigned!");
    EXPECT_FALSE(lonely.BaudRateCombo->isEnabled());
    // It shows what a driver starts with.
    EXPECT_EQ(lonely.BaudRateCombo->currentText(), "500 kbaud");
    EXPECT_EQ(lonely.MasterMACIDCombo->currentText(), "255");
    // Restores the assignment made in SetUp while both forms still exist; lonely is destroyed at
    // the end of this scope, before TearDown.
    Manager->AssignCANDriver(Driver);
}

} // namespace
} // namespace vo
