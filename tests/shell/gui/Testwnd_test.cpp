// The developer test window (offscreen) against the simulated drive vx41
// over a pseudo-terminal: the device lists, a word read, a block read, the
// masked write, a raw telegram, and a drive that does not answer.
#include "shell/gui/Testwnd.h"

#include "kernel/HexBytes.h"
#include "kernel/functions.h"
#include "kernel/gui/QtText.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vo {
namespace {

class TestWindowTest : public test::OnlineDeviceTest {
protected:
    void SetUp() override {
        OnlineDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        Window = std::make_unique<TTestWindow>(*Manager, *Client);
        Window->Beep = [this] { ++Beeps; };
        Window->show();
    }
    void TearDown() override {
        Window.reset();
        OnlineDeviceTest::TearDown();
    }
    QStringList Lines() const { return Window->Memo->toPlainText().split('\n', Qt::SkipEmptyParts); }
    bool LoggedFrom(const QString& Start) {
        return Until([&] {
            const QStringList l = Lines();
            return std::any_of(l.begin(), l.end(), [&](const QString& s) { return s.startsWith(Start); });
        });
    }

    // The frames the drive received since From (a count of FramesIn()).
    std::vector<std::string> FramesSince(std::size_t From) const {
        const std::vector<std::string> all = FramesIn();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(From, all.size())), all.end()};
    }

    test::TScriptedPromptScope Prompt;
    std::unique_ptr<TTestWindow> Window;
    int Beeps = 0;
};

TEST_F(TestWindowTest, WordAndBlockReadsAreLogged) {
    EXPECT_EQ(Window->windowTitle(), "Test Window");
    ASSERT_EQ(Window->BasDevCbo->count(), 1);
    EXPECT_EQ(Window->BasDevCbo->itemText(0).toStdString(), Device->Caption() + " on COM7");
    EXPECT_EQ(Window->CustDevCbo->count(), 1);
    Poke(0x1000, MyAnsiString("\x34\x12", 2));
    Poke(0x2000, test::TestBytes(20, 13, 5));

    QTest::mouseClick(Window->ReadBtn, Qt::LeftButton);
    EXPECT_FALSE(Window->ReadBtn->isEnabled());
    ASSERT_TRUE(LoggedFrom("(read)<-"));
    EXPECT_EQ(Lines(), (QStringList{"(read)->1000", "(read)<-OK, 1234"}));
    EXPECT_EQ(Window->EdResult->text(), "00 OK");
    EXPECT_TRUE(Window->ReadBtn->isEnabled());

    Window->Memo->clear();
    Window->EdBlockAddress->setText("2000");
    Window->EdBlockSize->setText("14"); // 20 bytes
    QTest::mouseClick(Window->BlkReadBtn, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Window->BlkReadBtn->isEnabled(); }));
    EXPECT_EQ(Window->EdBlockResult->text(), "00 OK");
    const MyAnsiString bytes = test::TestBytes(20, 13, 5);
    EXPECT_EQ(Lines(), (QStringList{ToQt(" " + HexOfBytes(bytes.substr(0, 16))), ToQt(" " + HexOfBytes(bytes.substr(16)))}));
    EXPECT_EQ(Beeps, 0);

    // A drive that went offline leaves the lists at the next activation.
    Device->SetDeviceType(dtConnectionLost);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(Window.get(), &activate);
    EXPECT_EQ(Window->BasDevCbo->count(), 0);
    EXPECT_EQ(Window->BlkDevCbo->count(), 0);
    EXPECT_EQ(Window->CustDevCbo->count(), 0);
    Device->SetDeviceType(dtOnline);
    QApplication::sendEvent(Window.get(), &activate);
    EXPECT_EQ(Window->BasDevCbo->count(), 1);
}

TEST_F(TestWindowTest, ModifyAndARawTelegram) {
    QTest::mouseClick(Window->ModifyBtn, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return Window->ModifyBtn->isEnabled(); }));
    EXPECT_FALSE(Frames("13").empty());
    EXPECT_EQ(Window->EdResult->text(), "00 OK");
    EXPECT_EQ(Lines(), QStringList{"(modify)<-OK"});
    Window->Memo->clear();

    Window->EdRequestId->setText("03");
    Window->EdRequest->setText("00");
    QTest::mouseClick(Window->SendBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggedFrom("<<"));
    EXPECT_EQ(Lines().front(), ">>03 00");
    const auto sent = Frames("03");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "03 00"), sent.end());
    // The status answer: among its bytes the serial number and part number.
    EXPECT_TRUE(Lines().back().startsWith("<<")) << Lines().back().toStdString();
    EXPECT_TRUE(Lines().back().contains("39 30 01 00 41 10 ")) << Lines().back().toStdString();

    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(TestWindowTest, ASilentDriveGivesNoAnswerAndABeep) {
    // The device's status poll is held: otherwise the poll, unanswered as
    // well, may find the link lost before the read goes out, and the read
    // would be held back (B4h) instead of unanswered, by the machine's
    // speed alone.
    ASSERT_TRUE(HoldStatusPoll(*Device));
    StopDrive();
    QTest::mouseClick(Window->ReadBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggedFrom("(read)<-"));
    EXPECT_EQ(Lines().back(), "(read)<-ERROR:B2 Time out: No response from drive");
    EXPECT_EQ(Window->EdResult->text(), "B2 Time out: No response from drive");
    EXPECT_EQ(Beeps, 1);
}

TEST_F(TestWindowTest, AFieldThatIsNoHexNumberSendsNothing) {
    // (No status read of the device's poll among the frames counted.)
    ASSERT_TRUE(HoldStatusPoll(*Device));
    const std::size_t before = FramesIn().size();
    Window->EdAddress->setText("10g0");
    QTest::mouseClick(Window->ReadBtn, Qt::LeftButton);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "'10g0' is not a valid integer value");
    EXPECT_TRUE(Window->ReadBtn->isEnabled());
    EXPECT_TRUE(Lines().isEmpty());
    // The read of a good address is the first frame on the wire.
    Window->EdAddress->setText("1000");
    QTest::mouseClick(Window->ReadBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggedFrom("(read)<-"));
    EXPECT_EQ(FramesSince(before), (std::vector<std::string>{"10 00 10 00 00"}));
}

// A byte typed wrong is refused, not guessed: "zz 01" once went out as
// "88 01". Nothing is sent and the message names the group.
TEST_F(TestWindowTest, ARequestWithABadByteSendsNothing) {
    const struct {
        const char* Id;
        const char* Request;
        const char* Message;
    } cases[] = {
        {"88", "zz 01", "'zz' is not a hexadecimal byte (00 to FF)"},
        {"88", "0x12", "'0x12' is not a hexadecimal byte (00 to FF)"},
        {"88", "123", "'123' is not a hexadecimal byte (00 to FF)"},
        {"8g", "01", "'8g' is not a hexadecimal byte (00 to FF)"},
        {"88 01", "", "more than 1 bytes"},
        {"", "01", "the Ovra-ID is empty"},
    };
    // (No status read of the device's poll among the frames counted.)
    ASSERT_TRUE(HoldStatusPoll(*Device));
    const std::size_t before = FramesIn().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Id) + " / " + c.Request);
        Prompt.Clear();
        Window->EdRequestId->setText(c.Id);
        Window->EdRequest->setText(c.Request);
        QTest::mouseClick(Window->SendBtn, Qt::LeftButton);
        ASSERT_EQ(Prompt.Texts().size(), 1u);
        EXPECT_EQ(Prompt.Texts()[0], c.Message);
        EXPECT_TRUE(Lines().isEmpty());
    }
    // A good request after them is the first frame on the wire.
    Prompt.Clear();
    Window->EdRequestId->setText("03");
    Window->EdRequest->setText("00");
    QTest::mouseClick(Window->SendBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggedFrom("<<"));
    EXPECT_TRUE(Prompt.Texts().empty());
    EXPECT_EQ(FramesSince(before), (std::vector<std::string>{"03 00"}));

    // Block data is held to the same rule.
    const std::size_t beforeBlock = FramesIn().size();
    Window->EdBlockAddress->setText("2000");
    Window->EdBlockData->setText("01 zz");
    QTest::mouseClick(Window->BlkWriteBtn, Qt::LeftButton);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "'zz' is not a hexadecimal byte (00 to FF)");
    EXPECT_TRUE(Window->BlkWriteBtn->isEnabled());
    Window->EdBlockData->setText("01 02");
    QTest::mouseClick(Window->BlkWriteBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggedFrom("(block write)<-"));
    // The write and the barrier read at the flash base that proves it.
    const auto blockFrames = FramesSince(beforeBlock);
    ASSERT_EQ(blockFrames.size(), 2u);
    EXPECT_EQ(blockFrames[0], "31 00 20 00 00 01 02");
    EXPECT_EQ(blockFrames[1].rfind("36 00 00 00 01 ", 0), 0u) << blockFrames[1];
    EXPECT_EQ(Peek(0x2000, 2), MyAnsiString("\x01\x02", 2));
}

// A refused request is told in words, with the command it answers.
TEST_F(TestWindowTest, AnErrorAnswerIsToldInWords) {
    Window->EdRequestId->setText("88");
    Window->EdRequest->setText("00 ff ff");
    QTest::mouseClick(Window->SendBtn, Qt::LeftButton);
    ASSERT_TRUE(LoggedFrom("<<"));
    EXPECT_EQ(Lines().front(), ">>88 00 ff ff");
    EXPECT_EQ(Lines().back(), "<<88 C0 the drive does not know the parameter") << Lines().back().toStdString();
    EXPECT_EQ(Beeps, 1);
}

} // namespace
} // namespace vo
