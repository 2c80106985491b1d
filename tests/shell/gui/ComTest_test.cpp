// The serial test tool (offscreen) on a pseudo-terminal mapped as COM7, the
// test playing the other end of the line: the port list of the
// communication server, opening and closing, frames sent with their
// checksum, bytes received, a port that does not open, and saving the log.
#include "shell/gui/ComTest.h"

#include "comm/OvraServ.h"
#include "comm/RsDrv.h"
#include "kernel/gui/QtText.h"
#include "platform/ComPorts.h"
#include "platform/FileNames.h"
#include "scripting/ComMan.h"
#include "scripting/ComTestDrv.h"
#include "comm/ComTestPort.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Pty.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"
#include "tests/support/TempFolder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo::test {
namespace {

// The fixture stands on both sides of a serial line: the form opens COM7 through the port table
// and the server's driver list, and the test reads and writes the other end through Line. Each
// step in SetUp prepares what the form will look up, so the form comes last and goes first. COM9
// has a driver but no mapping here, which gives the tests a listed port that fails to open.
class CommTestFormTest : public MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        ComPortTable::Instance().Map("COM7", Line.slavePath());
        Server = std::make_unique<TOvraServer>();
        SetOvraServer(Server.get());
        ASSERT_TRUE(Server->AddPortDriver("COM7", std::make_shared<TRsDriver>(1, 38400)));
        ASSERT_TRUE(Server->AddPortDriver("COM9", std::make_shared<TRsDriver>(2, 38400)));
        // The factory is shared by the whole process, so the old one is kept for TearDown. The new
        // one captures this fixture and must not stay installed after it is gone.
        Saved = ComTestPortFactory();
        ComTestPortFactory() = [this] { return CreateComTestPort(Ports); };
        Form = std::make_unique<TCommTestForm>();
        Form->show();
    }
    void TearDown() override {
        // The form goes while its server, factory and port manager still exist. The global server
        // pointer is cleared before the server is deleted, so it never points at a dead object.
        Form.reset();
        ComTestPortFactory() = Saved;
        SetOvraServer(nullptr);
        Server.reset();
        ComPortTable::Instance().Unmap("COM7");
        MainSchedulerFixture::TearDown();
    }
    QStringList LogLines() const { return Form->Memo->toPlainText().split('\n'); }
    // Runs the event loop until one log line equals the text as a whole, trailing blank included;
    // the parameter hides the pseudo-terminal of the same name.
    bool Logged(const QString& Line) {
        return RunUntil([&] { return LogLines().contains(Line); });
    }

    Pty Line;
    TCommPortManager Ports;
    std::unique_ptr<TOvraServer> Server;
    TComTestPortFactory Saved;
    std::unique_ptr<TCommTestForm> Form;
    TScriptedPromptScope Prompt;
};

TEST_F(CommTestFormTest, FramesGoOutWithTheirChecksumAndAnswersAreLogged) {
    EXPECT_EQ(Form->windowTitle(), "VelRS Test Tool");
    // One entry for each driver that SetUp added; COM7 is current without being chosen.
    ASSERT_EQ(Form->PortCbo->count(), 2);
    EXPECT_EQ(Form->PortCbo->currentText(), "COM7");
    EXPECT_EQ(Form->BaudRateCbo->currentText(), "57600");
    EXPECT_FALSE(Form->DataBitsCbo->isEnabled());
    EXPECT_FALSE(Form->SendBtn->isEnabled());
    EXPECT_FALSE(Form->ClosePortBtn->isEnabled());

    QTest::mouseClick(Form->OpenPortBtn, Qt::LeftButton);
    ASSERT_TRUE(Form->PortOpen()) << (Prompt.Texts().empty() ? "" : Prompt.Texts().back());
    EXPECT_EQ(LogLines().back(), "Port COM7 opened.");
    EXPECT_FALSE(Form->OpenPortBtn->isEnabled());
    EXPECT_TRUE(Form->SendBtn->isEnabled());

    Form->CSType->setCurrentText("Add");
    Form->Edit1->setText("02 10 20 03");
    QTest::keyClick(Form->Edit1, Qt::Key_Return);
    // The checksum leaves out the first and last byte: 0x10 + 0x20 = 0x30. It goes in ahead of the
    // last byte as the two bytes 30 00, which makes six bytes from four. The string needs its
    // explicit length because it holds a zero byte.
    EXPECT_EQ(Line.read(6), std::string("\x02\x10\x20\x30\x00\x03", 6));
    EXPECT_EQ(LogLines().back(), "Tx: 02 10 20 03 CRC: 0x30");

    Line.write("\x06");
    ASSERT_TRUE(Logged("Rx: 06 "));
    // What follows before the next send stays on the line.
    Line.write("\x15\x16");
    ASSERT_TRUE(Logged("Rx: 06 15 16 "));

    // Without a checksum the bytes go as typed.
    Form->CSType->setCurrentText("None");
    // A single digit is a byte too: "2" goes out as 02, while the log keeps the text as it was
    // typed.
    Form->Edit1->setText("a1 2");
    QTest::mouseClick(Form->SendBtn, Qt::LeftButton);
    EXPECT_EQ(Line.read(2), "\xA1\x02");
    EXPECT_EQ(LogLines().back(), "Tx: a1 2");
    Line.write("\x07");
    ASSERT_TRUE(Logged("Rx: 07 "));
    // No bytes: nothing sent, nothing logged.
    const int lines = static_cast<int>(LogLines().size());
    Form->Edit1->setText("  ");
    QTest::mouseClick(Form->SendBtn, Qt::LeftButton);
    EXPECT_EQ(LogLines().size(), lines);

    QTest::mouseClick(Form->ClosePortBtn, Qt::LeftButton);
    EXPECT_FALSE(Form->PortOpen());
    EXPECT_EQ(LogLines().back(), "Port COM7 closed.");
    EXPECT_TRUE(Form->OpenPortBtn->isEnabled());
    EXPECT_FALSE(Form->SendBtn->isEnabled());
    // Any message box during the whole run would have left a text here.
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(CommTestFormTest, APortThatDoesNotOpenShowsTheDriversMessage) {
    Form->PortCbo->setCurrentText("COM9");
    QTest::mouseClick(Form->OpenPortBtn, Qt::LeftButton);
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_NE(Prompt.Texts()[0].find("COM9"), std::string::npos) << Prompt.Texts()[0];
    EXPECT_FALSE(Form->PortOpen());
    EXPECT_TRUE(Form->OpenPortBtn->isEnabled());
    EXPECT_FALSE(Form->SendBtn->isEnabled());
    EXPECT_TRUE(Form->Memo->toPlainText().isEmpty());
}

TEST_F(CommTestFormTest, SaveWritesTheLogsLines) {
    TestShell shell;
    QTest::mouseClick(Form->SaveBtn, Qt::LeftButton);
    EXPECT_TRUE(shell.saveDialogs.empty()) << "an empty log is not saved";
    // Opening and closing the port gives the log exactly two lines to save.
    QTest::mouseClick(Form->OpenPortBtn, Qt::LeftButton);
    QTest::mouseClick(Form->ClosePortBtn, Qt::LeftButton);
    const test::TTempFolder temp("comtest-log");
    const std::filesystem::path file = temp / "log.txt";
    shell.saveDialogAnswer = RealPathToStored(file);
    QTest::mouseClick(Form->SaveBtn, Qt::LeftButton);
    ASSERT_EQ(shell.saveDialogs.size(), 1u);
    EXPECT_EQ(shell.saveDialogs[0].Filter, "VelRS Debug(*.txt)|*.txt");
    // Each line ends in CR LF, the last one included.
    EXPECT_EQ(test::ReadText(file), "Port COM7 opened.\r\nPort COM7 closed.\r\n");
}

} // namespace
} // namespace vo::test
