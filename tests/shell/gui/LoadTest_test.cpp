// The loader test form (offscreen) against the simulated drive vx41 over a
// pseudo-terminal: an Intel HEX file into the drive's flash through the
// device's loader service, the format errors that abort the load, and the
// unit test form's file question.
#include "shell/gui/LoadTest.h"
#include "shell/gui/UniTest.h"

#include "devices/LoadSrv.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace vo {
namespace {

// One record with its checksum: count, address, type, data.
std::string Record(unsigned Address, unsigned Type, const std::string& Data) {
    // The address goes into the sum as its two bytes. Carries above the low byte do no harm, since
    // only the low eight bits of the sum reach the checksum.
    unsigned sum = static_cast<unsigned>(Data.size()) + (Address >> 8) + (Address & 0xFF) + Type;
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(Data.size()), Address & 0xFFFF, Type);
    std::string r = head;
    // The loop variable is unsigned because a negative char would print as FFFFFFAB instead of AB
    // and no longer fit the three-byte buffer.
    for (unsigned char c : Data) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        r += b;
        sum += c;
    }
    char tail[3];
    // The checksum makes all bytes of the record add up to 0 modulo 256. The end record Record(0,
    // 1, "") sums to 1 and so becomes ":00000001FF". The outer mask turns 0x100 into 00 when the
    // sum's low byte is zero.
    std::snprintf(tail, sizeof tail, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return r + tail + "\r\n";
}

// A repeatable pattern in steps of 7: seed 1 gives 01 08 0F, seed 2 gives 02 09 10. The two blocks
// differ at every position, so swapped blocks would fail the comparison.
std::string Bytes(std::size_t N, int Seed) {
    std::string s(N, '\0');
    for (std::size_t i = 0; i < N; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(Seed)) & 0xFF);
    return s;
}

class LoaderTestFormTest : public test::OnlineDeviceTest {
protected:
    void RegisterServices() override {
        DeviceTestBase::RegisterServices();
        // SetUp looks the service up under this same name.
        Manager->RegisterServiceClass("LoaderService", DeviceServiceClass<TLoaderService>());
    }
    void SetUp() override {
        OnlineDeviceTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so Device must not be used
        // before this check.
        if (HasFatalFailure())
            return;
        Loader = Device->FindService<TLoaderService>("LoaderService");
        ASSERT_NE(Loader, nullptr);
        Form = std::make_unique<TLoaderTestForm>(*Manager);
        Form->Beep = [this] { ++Beeps; };
        Form->show();
    }
    void TearDown() override {
        // The form was built on *Manager, so it goes before the base class takes its fixture down.
        Form.reset();
        OnlineDeviceTest::TearDown();
    }
    MyAnsiString File(const std::string& Name, const std::string& Text) {
        Folder.Write(Name, Text);
        return RealPathToStored(Folder.Path() / Name);
    }
    // Loads the file and waits until the run has ended.
    void Load(const MyAnsiString& Name) {
        // Needs a connected form: before BtConnect the load button is disabled and LoaderClient()
        // is null.
        Form->EdFileName->setText(ToQt(Name));
        QTest::mouseClick(Form->BtLoad, Qt::LeftButton);
        // Client and service must both be back at ready before a test reads the log or the flash.
        // A failure here leaves only Load, and the calling test goes on.
        ASSERT_TRUE(Until([&] {
            return Form->LoaderClient()->ClientState() == lcsReady && Loader->WorkState() == TLoaderService::stReady;
        }));
    }
    const std::vector<MyAnsiString>& Log() const { return Loader->LoaderDialog()->Log(); }

    test::TTempFolder Folder;
    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
    TLoaderService* Loader = nullptr;
    std::unique_ptr<TLoaderTestForm> Form;
    int Beeps = 0;
};

// vx41 keeps one 16-bit word per address: 16 bytes fill 8 addresses.
constexpr unsigned Flash = 0x01002000;

TEST_F(LoaderTestFormTest, AHexFileReachesTheDrivesFlash) {
    const std::string a = Bytes(16, 1), b = Bytes(16, 2);
    // The type 4 record sets the upper address half to 0x0100, so offset 0x2000 is Flash and
    // 0x2008 the word after the first block. Its data needs an explicit length because it contains
    // a zero byte.
    const MyAnsiString hex =
        File("image.h86", Record(0, 4, std::string("\x01\x00", 2)) + Record(0x2000, 0, a) + Record(0x2008, 0, b) + Record(0, 1, ""));
    EXPECT_EQ(Form->windowTitle(), "LoaderTestForm");
    EXPECT_EQ(Form->Edit1->text(), "ZEZ1");
    EXPECT_FALSE(Form->BtLoad->isEnabled());

    // Before a connect: a beep, nothing sent.
    Form->EdFileName->setText(ToQt(hex));
    // Called directly, because a mouse click on the disabled button would not reach the handler.
    Form->BtLoadClick();
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Form->LoaderClient(), nullptr);

    Shell.openDialogAnswer = hex;
    // Emptied so that the path checked below can only come from the dialog's answer.
    Form->EdFileName->clear();
    QTest::mouseClick(Form->BtBrowse, Qt::LeftButton);
    ASSERT_EQ(Shell.openDialogs.size(), 1u);
    EXPECT_EQ(Shell.openDialogs[0].Filter, "Hex-File (*.h86)|*.h86|all files (*.*)|*.*");
    EXPECT_EQ(Shell.openDialogs[0].DefaultExt, "h86");
    // The field shows the real path.
    EXPECT_EQ(FromQt(Form->EdFileName->text()), DisplayPath(hex));

    Form->Edit1->setText(ToQt(Device->Name()));
    QTest::mouseClick(Form->BtConnect, Qt::LeftButton);
    EXPECT_FALSE(Form->BtConnect->isEnabled());
    ASSERT_TRUE(Form->BtLoad->isEnabled());
    Load(hex);
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Peek(Flash, 16), a);
    // The address counts words but the length counts bytes, hence 8 further on for 16 bytes.
    EXPECT_EQ(Peek(Flash + 8, 16), b);
    EXPECT_EQ(Log(), std::vector<MyAnsiString>{"file successfully loaded."});
    const TLoaderDialog& dlg = *Loader->LoaderDialog();
    EXPECT_EQ(dlg.Caption(), "Load Hex-File");
    // One line for each of the file's four records.
    EXPECT_EQ(dlg.GetActionText(), "Line Nr. 4");
    EXPECT_GE(dlg.GetProgress(), 99); // the line feed after the end record is not read
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(LoaderTestFormTest, FormatErrorsAbortTheLoad) {
    Form->Edit1->setText(ToQt(Device->Name()));
    QTest::mouseClick(Form->BtConnect, Qt::LeftButton);
    const std::string addr = Record(0, 4, std::string("\x01\x00", 2));
    std::string lower = Record(0x2100, 0, "\xAB\xCD");
    // The first "AB" is the data byte. Only its case changes, so value and checksum stay right and
    // the letter alone must cause the error.
    lower[lower.find("AB")] = 'a';
    std::string badSum = Record(0x2100, 0, "\x12\x34");
    // The third character from the end is the last checksum digit, just before the CR and LF. Here
    // 97 becomes 90; a digit already 0 would become 1, so it always changes.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"no end record", addr + Record(0x2200, 0, "\x12\x34")},
        {"lower-case digit", addr + lower + Record(0, 1, "")},
        {"wrong checksum", addr + badSum + Record(0, 1, "")},
        {"blank between records", addr + " " + Record(0, 1, "")},
        {"two line feeds", addr + "\n" + Record(0, 1, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(File("bad.h86", c.Text));
        ASSERT_FALSE(Log().empty());
        EXPECT_EQ(Log().back(), "format error in hex file.");
        // Offset 0x2100 of the broken records is Flash + 0x100. Both bytes of that word must still
        // read FF.
        EXPECT_EQ(Peek(Flash + 0x100, 2), MyAnsiString(2, '\xFF')) << "nothing of a broken record is written";
    }
    // A missing file: the message, nothing run.
    const MyAnsiString missing = RealPathToStored(Folder.Path() / "none.h86");
    Form->EdFileName->setText(ToQt(missing));
    // No wait follows: the message must be there when the click returns, with the client still
    // ready.
    QTest::mouseClick(Form->BtLoad, Qt::LeftButton);
    EXPECT_EQ(Prompt.Texts().back(), "file with name '" + DisplayPath(missing) + "' doesn't exist");
    EXPECT_EQ(Form->LoaderClient()->ClientState(), lcsReady);
    EXPECT_EQ(Beeps, 0);
}

TEST(UnitTestForm, LoadAsksForAStorageConfigurationFile) {
    test::TestShell shell;
    TUnitTestForm form;
    EXPECT_EQ(form.windowTitle(), "Unit Test");
    EXPECT_EQ(form.EdInpVal->text(), "1.0");
    QTest::mouseClick(form.BtLoad, Qt::LeftButton);
    ASSERT_EQ(shell.openDialogs.size(), 1u);
    EXPECT_EQ(shell.openDialogs[0].Filter, "Storage Configuration File (*.stx)|*.stx");
}

} // namespace
} // namespace vo
