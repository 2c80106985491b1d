// The login dialog through its widgets (offscreen): the close check, the
// address checks, the serial ports it finds, what the stored settings restore.
#include "devices/gui/CmdStart.h"

#include "comm/OvraServ.h"
#include "devices/ComProbe.h"
#include "devices/LoginDlg.h"
#include "kernel/InspRows.h"
#include "kernel/LanguageMan.h"
#include "kernel/MD5Generator.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/TIP4Edit.h"
#include "platform/ComPorts.h"
#include "platform/FileNames.h"
#include "platform/SerialPort.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/DataDir.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Pty.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vo {
namespace {

class LoginDialogTest : public test::MainSchedulerFixture {
protected:
    // The order matters: the port table, the developer digest and the server are all in place
    // before the dialog is constructed. The old table is kept in Previous for TearDown.
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        MxEnsureMessaging();
        std::filesystem::create_directories(DevDir);
        Previous = SetComProbeTable(&Ports);
        // Makes "secret" the developer password for these tests; what is stored is its MD5 value,
        // not the text.
        Shell.developerDigest = MD5Value("secret");
        Server = std::make_unique<TOvraServer>();
        SetOvraServer(Server.get());
        Dialog = std::make_unique<TDeviceLoginDialog>();
    }
    // Undoes SetUp backwards. The dialog goes while its server is still registered, the global
    // server pointer is cleared before the server is deleted, and the table is put back before the
    // member Ports dies with the fixture.
    void TearDown() override {
        Dialog.reset();
        SetOvraServer(nullptr);
        Server.reset();
        SetComProbeTable(Previous);
        MainSchedulerFixture::TearDown();
    }
    std::vector<QString> ListedPorts() const {
        std::vector<QString> out;
        for (int i = 0; i < Dialog->CbRSPort->count(); ++i)
            out.push_back(Dialog->CbRSPort->itemText(i));
        return out;
    }
    // Clears first, since keyClicks adds to what the field holds and the dialog is reused within a
    // test. An empty Text sends no keys and leaves the field empty.
    void Type(QLineEdit* Edit, const QString& Text) {
        Edit->clear();
        QTest::keyClicks(Edit, Text);
    }
    // Takes the settings as storage text. With nullptr the dialog gets a null dictionary, meaning
    // no stored settings; text that decodes to something other than a dictionary ends up as null
    // too. The local reference holds the decoded object during the call.
    void Initialize(const char* LoginConfig) {
        TRef<TSLObject> config = LoginConfig ? SLDecodeString(LoginConfig) : TRef<TSLObject>();
        Dialog->Initialize(nullptr, dynamic_cast<TSLDictionary*>(config.Get()));
    }

    // Must stay declared above Ports, whose initializer reads it; members are initialized in order
    // of declaration.
    std::string DevDir = ::testing::TempDir() + "/login-dev";
    ComPortTable Ports{DevDir};
    ComPortTable* Previous = nullptr;
    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
    std::unique_ptr<TOvraServer> Server;
    std::unique_ptr<TDeviceLoginDialog> Dialog;
};

TEST_F(LoginDialogTest, TheLoginIDDecidesWhetherTheDialogCloses) {
    // With no stored settings the login is serial, and OK would then stop at "Choose a port." A
    // mapped port lets the login ID be what decides.
    test::Pty com3;
    Ports.Map("COM3", com3.slavePath());
    Initialize(nullptr);
    // IDs match in any letter case: "DEVELOPER" with "wrong" gets as far as the password check,
    // while "Admin" is refused as an ID. "service" and "Guest" get in with an empty password.
    struct TCase {
        const char* Id;
        const char* Password;
        const char* Message; // nullptr: accepted
    } cases[] = {
        {"service", "", nullptr},
        {"Guest", "", nullptr},
        {"DEVELOPER", "wrong", "Wrong password!"},
        {"developer", "secret", nullptr},
        {"Admin", "x", "Unknown login ID!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        // The prompt texts add up over the loop, so without this a case would also see the message
        // of the one before.
        Prompt.Clear();
        Dialog->show();
        Type(Dialog->UserEdt, c.Id);
        Type(Dialog->PasswordEdt, c.Password);
        QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
        if (c.Message) {
            EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{c.Message});
            EXPECT_TRUE(Dialog->isVisible());
            // The field at fault has its whole text selected, so that the next key typed replaces
            // it.
            QLineEdit* selected = std::string(c.Message) == "Wrong password!" ? Dialog->PasswordEdt : Dialog->UserEdt;
            EXPECT_EQ(selected->selectedText(), selected->text());
            // A refused login leaves the dialog open, and show() on a visible dialog does nothing.
            // Hiding it gives the next case a real show.
            Dialog->hide();
        } else {
            EXPECT_TRUE(Prompt.Texts().empty());
            EXPECT_FALSE(Dialog->isVisible());
            EXPECT_EQ(Dialog->result(), QDialog::Accepted);
            // The name comes back as typed: "Guest" keeps its capital although the comparison
            // ignores case.
            EXPECT_EQ(Dialog->UserName(), c.Id);
            EXPECT_EQ(Dialog->Password(), c.Password);
        }
    }
    // Shown again: the password is empty.
    Dialog->show();
    // The last case was refused with "x" in this field, so it is the show that emptied it.
    EXPECT_TRUE(Dialog->PasswordEdt->text().isEmpty());
}

TEST_F(LoginDialogTest, EthernetNeedsAnAddress) {
    Initialize(nullptr);
    Dialog->show();
    QTest::mouseClick(Dialog->ETHRadio, Qt::LeftButton);
    EXPECT_TRUE(Dialog->IP4Edit->Panel()->isVisible());
    EXPECT_FALSE(Dialog->CbRSPort->isVisible());
    EXPECT_TRUE(Dialog->Button2->isEnabled());
    QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
    EXPECT_TRUE(Dialog->isVisible());
    QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
    // One message comes from OK and one from Button2: both run the address check, and the
    // untouched address reads as 0.0.0.0.
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{"Invalid IP address: 0.0.0.0", "Invalid IP address: 0.0.0.0"}));
    // The refused address did not reach the shell.
    EXPECT_TRUE(Shell.blinks.empty());
    // An address typed but not finished is refused by what was typed.
    Prompt.Clear();
    // Goes from the last field to the first, so that field 0 has the focus at the end and typing
    // starts there.
    for (int i = 3; i >= 0; --i) {
        QLineEdit* field = Dialog->IP4Edit->Editor(i);
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
    }
    // The focus widget is asked for again at each key, because a dot moves the focus to the next
    // field. After "127.0.54." the first three fields are filled and the fourth is empty.
    for (const char c : std::string("127.0.54."))
        QTest::keyClick(Dialog->focusWidget(), c);
    ASSERT_EQ(Dialog->IP4Edit->Editor(3)->text(), "");
    QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
    EXPECT_TRUE(Dialog->isVisible());
    QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
    EXPECT_EQ(Prompt.Texts(),
              (std::vector<MyAnsiString>{"Invalid IP address: 127.0.54.", "Invalid IP address: 127.0.54."}));
    EXPECT_TRUE(Shell.blinks.empty());
    // With a complete address Button2 sends one blink request and leaves the dialog open; OK then
    // accepts the same address.
    Dialog->IP4Edit->SetIPValue(0x0A000001);
    QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
    EXPECT_EQ(Shell.blinks, std::vector<int32_t>{0x0A000001});
    EXPECT_TRUE(Dialog->isVisible());
    QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Dialog->GetPortName(), "ETH");
    EXPECT_EQ(Dialog->GetIPAddress(), 0x0A000001);
}

TEST_F(LoginDialogTest, ASerialLoginNeedsAPort) {
    // No serial port at all: the dialog says so before anything is opened.
    Initialize(nullptr);
    Dialog->show();
    EXPECT_TRUE(ListedPorts().empty());
    QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"Choose a port."});
    EXPECT_TRUE(Dialog->isVisible());
    // The refusal comes before any port is registered with the server.
    EXPECT_EQ(Server->GetPortCount(), 0);
}

TEST_F(LoginDialogTest, TheInterfaceCaptionsNeverOverlap) {
    // The application font is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QFont before = QApplication::font();
    for (int points : {8, 12, 18, 26}) {
        SCOPED_TRACE(points);
        QFont f = before;
        f.setPointSize(points);
        QApplication::setFont(f);
        // A new dialog for each size, built after the font is set, so its constructor places the
        // captions with that font. The dialog of the fixture was built with the old one.
        TDeviceLoginDialog d;
        const std::vector<QRadioButton*> row{d.RS232Radio, d.CANRadio, d.ETHRadio, d.OfflineRadio};
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_GE(row[i]->width(), row[i]->sizeHint().width()) << row[i]->text().toStdString();
            EXPECT_LE(row[i]->geometry().right(), d.width()) << row[i]->text().toStdString();
            if (i > 0) {
                // right() is the last pixel inside a rectangle, so neighbours may touch but not
                // share a pixel: right 99 with left 100 passes, left 99 fails.
                EXPECT_LT(row[i - 1]->geometry().right(), row[i]->geometry().left()) << row[i]->text().toStdString();
            }
        }
    }
    QApplication::setFont(before);
}

// In German the labels and the check box are longer than their design
// places: every text shows whole and no field covers a label.
TEST_F(LoginDialogTest, GermanTextsShowWhole) {
    // The language table is shared between tests, so the file is read just when the key is not
    // there yet.
    if (!LanguageManager().Find("Login_Device_MACID"))
        LanguageManager().InitWithFile((std::filesystem::path(test::DataDir()) / "LanguageDef" / "LanguageDef.csv").string());
    // The dialog was already constructed in SetUp; German has to reach it through Initialize and
    // show.
    Shell.lang = "Deutsch";
    Initialize(nullptr);
    // The two interfaces show different fields. Hiding and showing after the click makes the
    // dialog go through a full show with that interface chosen.
    for (QRadioButton* r : {Dialog->CANRadio, Dialog->RS232Radio}) {
        r->click();
        Dialog->hide();
        Dialog->show();
        // Stops here if the German text is not in place, as the widths below would then be
        // measured on other texts.
        ASSERT_EQ(Dialog->DevMACIDLabel->text().toStdString(), LanguageManager().Get("Login_Device_MACID", "Deutsch") + ":");
        const std::vector<QLabel*> labels{Dialog->InterfaceLbl, Dialog->DevMACIDLabel, Dialog->OfflineLabel,
                                          Dialog->Label1, Dialog->PWDLabel};
        for (QLabel* l : labels) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
            // A field counts as beside a label when their vertical spans meet. A label at y 40
            // with height 20 meets a field at y 55 but not one at y 60. Just such a pair must be
            // clear of each other sideways.
            for (QWidget* field : {static_cast<QWidget*>(Dialog->CbRSPort), static_cast<QWidget*>(Dialog->UserEdt),
                                   static_cast<QWidget*>(Dialog->RS232Radio)})
                if (field->y() < l->y() + l->height() && l->y() < field->y() + field->height()) {
                    EXPECT_LT(l->geometry().right(), field->x()) << l->text().toStdString();
                }
        }
        EXPECT_GE(Dialog->ShowObjInspChk->width(), Dialog->ShowObjInspChk->sizeHint().width());
        EXPECT_LE(Dialog->ShowObjInspChk->geometry().right(), Dialog->width());
        EXPECT_LE(Dialog->OfflineRadio->geometry().right(), Dialog->width());
        EXPECT_LE(Dialog->Button1->geometry().right(), Dialog->width());
    }
    Shell.lang = "English";
}

TEST_F(LoginDialogTest, ScanClosesAndAsksTheShell) {
    // The stored port name 'CAN' selects the CAN interface, and 17 is chosen from a list of 256
    // entries.
    Initialize("[D /PortName 'CAN' /DevMACID 17 ]");
    Dialog->show();
    EXPECT_TRUE(Dialog->CANRadio->isChecked());
    EXPECT_TRUE(Dialog->CBDevMACID->isVisible());
    EXPECT_EQ(Dialog->GetDeviceMACID(), 17);
    EXPECT_EQ(Dialog->CBDevMACID->count(), 256);
    EXPECT_FALSE(Dialog->Button2->isEnabled());
    // CancelBtn is the scan button here: the dialog closes as Rejected, and the shell counts one
    // ordinary scan and no Ethernet scan.
    QTest::mouseClick(Dialog->CancelBtn, Qt::LeftButton);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Shell.scans, 1);
    EXPECT_EQ(Shell.ethScans, 0);
}

TEST_F(LoginDialogTest, SerialPortsAreFoundAtEveryShow) {
    test::Pty com3, com5;
    Ports.Map("COM3", com3.slavePath());
    Initialize(nullptr);
    EXPECT_EQ(ListedPorts(), std::vector<QString>{"COM3"});
    // Finding a port also registers it with the server, as type "RS".
    EXPECT_EQ(Server->GetPortType("COM3"), "RS");

    // An adapter plugged in later; COM3 held by another program.
    Ports.Map("COM5", com5.slavePath());
    // Holding COM3 open makes the search at the next show pass over it.
    SerialPort other;
    other.Open(com3.slavePath());
    Dialog->show();
    EXPECT_EQ(ListedPorts(), std::vector<QString>{"COM5"});
    EXPECT_EQ(Server->GetPortType("COM5"), "RS");
    // COM3 has left the list but stays registered with the server, so the count is 2 while one
    // port is offered.
    EXPECT_EQ(Server->GetPortCount(), 2);
    // The search runs on show, so the dialog must be hidden before the freed COM3 can come back.
    Dialog->hide();
    other.Close();
    Dialog->show();
    EXPECT_EQ(ListedPorts(), (std::vector<QString>{"COM3", "COM5"}));
    EXPECT_EQ(Dialog->CbRSPort->currentText(), "COM5"); // the port chosen before stays chosen
    EXPECT_TRUE(Dialog->RS232Radio->isChecked() || !Dialog->CANRadio->isChecked());
    QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Dialog->GetPortName(), "COM5");
}

TEST_F(LoginDialogTest, TheStoredSettingsAreRestored) {
    test::Pty com2, com4;
    Ports.Map("COM2", com2.slavePath());
    Ports.Map("COM4", com4.slavePath());
    // COM9 is not mapped, so the dialog stays serial and takes the first port found, COM2. The
    // flag is compared with its letter case: 'true' leaves the box unchecked, 'TRUE' below checks
    // it.
    Initialize("[D /PortName 'COM9' /UserName 'service' /ShowObjectInspector 'true' /IPAddress 167772162 ]");
    EXPECT_TRUE(Dialog->RS232Radio->isChecked());
    EXPECT_EQ(Dialog->CbRSPort->currentText(), "COM2");
    EXPECT_EQ(Dialog->SelectedRSPort(), "COM2");
    EXPECT_EQ(Dialog->UserEdt->text(), "service");
    EXPECT_FALSE(Dialog->ShowObjInspChk->isChecked());
    EXPECT_EQ(Dialog->GetIPAddress(), 167772162);

    // A second Initialize on the same dialog replaces the earlier choices. The ID 300 does not fit
    // the 256 entries and becomes 0.
    Initialize("[D /PortName 'COM4' /ShowObjectInspector 'TRUE' /DevMACID 300 ]");
    EXPECT_EQ(Dialog->CbRSPort->currentText(), "COM4");
    EXPECT_TRUE(Dialog->ShowObjInspChk->isChecked());
    EXPECT_TRUE(ShowInspectorOption().Get());
    EXPECT_EQ(Dialog->GetDeviceMACID(), 0);

    Initialize("[D /PortName 'ETH' ]");
    EXPECT_TRUE(Dialog->ETHRadio->isChecked());
    EXPECT_EQ(Dialog->GetPortName(), "ETH");
}

TEST_F(LoginDialogTest, OfflineFromAChosenFile) {
    Initialize(nullptr);
    Dialog->show();
    QTest::mouseClick(Dialog->OfflineRadio, Qt::LeftButton);
    EXPECT_TRUE(Dialog->OfflineBtn->isVisible());
    // Set before the click, because the shell gives this answer while the click is being handled.
    Shell.openDialogAnswer = "C:\\Configs\\Axis1.vkc";
    QTest::mouseClick(Dialog->OfflineBtn, Qt::LeftButton);
    ASSERT_EQ(Shell.openDialogs.size(), 1u);
    EXPECT_EQ(Shell.openDialogs[0].Filter, "Configuration file (*.vkc)|*.vkc");
    EXPECT_EQ(Dialog->GetOfflineFileName(), "C:\\Configs\\Axis1.vkc");
    // Offline has no port, so the port name is empty.
    EXPECT_EQ(Dialog->GetPortName(), "");
    // A preset file locks the dialog to it: the interfaces are disabled and the field is
    // read-only, until EnableInterfaces gives the choice back.
    Dialog->PresetOffline("D:\\x.vkc");
    EXPECT_FALSE(Dialog->RS232Radio->isEnabled());
    EXPECT_TRUE(Dialog->OfflineEdit->isReadOnly());
    Dialog->EnableInterfaces();
    EXPECT_TRUE(Dialog->OfflineBtn->isEnabled());
}

// The field shows the file as the user knows it: the real path with this
// system's separators, whatever case the stored name has; the name read back
// is a stored one that opens the same file.
TEST_F(LoginDialogTest, OfflineFileShownByItsRealPath) {
    // The process ID in the directory name keeps runs at the same time apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vo-cmdstart-" + std::to_string(::getpid())) / "Configs";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "Axis1.vkc";
    { std::ofstream(file) << "x"; }
    MyAnsiString stored = RealPathToStored(file);
    const std::size_t at = stored.rfind("Configs\\Axis1");
    ASSERT_NE(at, MyAnsiString::npos);
    // 13 is the length of "Configs\Axis1" (7 + 1 + 5). The new text is as long and differs in case
    // alone, so the stored name no longer matches the spelling on disk.
    stored.replace(at, 13, "CONFIGS\\axis1");
    Initialize(nullptr);
    Dialog->show();
    QTest::mouseClick(Dialog->OfflineRadio, Qt::LeftButton);
    Shell.openDialogAnswer = stored;
    QTest::mouseClick(Dialog->OfflineBtn, Qt::LeftButton);
    EXPECT_EQ(Dialog->OfflineEdit->text().toStdString(), file.string());
    // What is read back has backslashes as separators, and the next check turns it into the real
    // path again.
    EXPECT_EQ(Dialog->GetOfflineFileName().find('/'), MyAnsiString::npos) << Dialog->GetOfflineFileName();
    EXPECT_EQ(StoredPathToRealPath(Dialog->GetOfflineFileName()), file);
    // Typed with this system's separators: the same file.
    Dialog->OfflineEdit->setText(QString::fromStdString(file.string()));
    EXPECT_EQ(StoredPathToRealPath(Dialog->GetOfflineFileName()), file);
    // Preset by the program (a file given at start).
    Dialog->PresetOffline(stored);
    EXPECT_EQ(Dialog->OfflineEdit->text().toStdString(), file.string());
    Dialog->EnableInterfaces();
    // A name in letters code page 1252 lacks, typed beside a file whose name
    // has as many of them: the file typed, shown again as typed.
    const std::filesystem::path cyrillic = dir / "\xD0\xBA\xD0\xBE\xD1\x80\xD1\x82.vkc"; // корт
    { std::ofstream(dir / "\xD0\xBC\xD0\xB0\xD1\x82\xD1\x8C.vkc") << "other"; } // мать
    Dialog->OfflineEdit->setText(QString::fromStdString(cyrillic.string()));
    EXPECT_EQ(StoredPathToRealPath(Dialog->GetOfflineFileName()), cyrillic);
    // Sends the name once round: read from the dialog, preset again, shown as it was typed.
    Dialog->PresetOffline(Dialog->GetOfflineFileName());
    EXPECT_EQ(Dialog->OfflineEdit->text().toStdString(), cyrillic.string());
    std::filesystem::remove_all(dir.parent_path());
}

TEST_F(LoginDialogTest, TheInspectorEditsTheOptionOfTheDialog) {
    Initialize("[D /ShowObjectInspector 'TRUE' ]");
    // The inspector and the dialog work on one shared option, so a click in one changes what the
    // other reports.
    TPropertyInspector inspector;
    inspector.show();
    EXPECT_TRUE(inspector.ShowCheckBox->isChecked());
    QTest::mouseClick(inspector.ShowCheckBox, Qt::LeftButton);
    EXPECT_FALSE(Dialog->GetShowObjInsp());
    Dialog->show();
    QTest::mouseClick(Dialog->ShowObjInspChk, Qt::LeftButton); // changed in the dialog
    // The option is on again, but the open inspector keeps its old mark; it reads the option when
    // it is shown.
    EXPECT_FALSE(inspector.ShowCheckBox->isChecked());
    inspector.hide();
    inspector.show(); // shows the dialog's option again
    EXPECT_TRUE(inspector.ShowCheckBox->isChecked());
}

// Needs no fixture: the rules are a plain function of the interface. No interface chosen counts as
// RS232.
TEST(LoginRules, VisibilityByInterface) {
    EXPECT_EQ(LoginVisibility(std::nullopt), LoginVisibility(ifRS232));
    EXPECT_TRUE(LoginVisibility(ifRS232).Port);
    EXPECT_FALSE(LoginVisibility(ifRS232).ScanEnabled);
    const TLoginVisibility eth = LoginVisibility(ifEthernet);
    EXPECT_TRUE(eth.IPAddress && eth.ScanEnabled && eth.BlinkEnabled && !eth.Port && !eth.MACID);
    EXPECT_TRUE(LoginVisibility(ifOffline).Offline);
}

} // namespace
} // namespace vo
