// The IPv4 input through its fields (offscreen): typed octets, clamping,
// moving on, refused characters.
#include "kernel/gui/TIP4Edit.h"

#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace vo {
namespace {

class IP4EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        Form.resize(200, 60);
        Edit = new TIP4Edit(&Form);
        Edit->SetPosition(10, 10);
        Edit->SetSize(21, 115);
        Form.show();
        // Focus events reach the fields of the active window only.
        Form.activateWindow();
        EXPECT_TRUE(vo::test::WaitForWindowActive(&Form));
        Field(0)->setFocus();
        Field(0)->selectAll();
    }
    QLineEdit* Field(int K) { return Edit->Editor(K); }
    QWidget* Focused() { return Form.focusWidget(); }

    QWidget Form;
    TIP4Edit* Edit = nullptr;
    test::TScriptedPromptScope Prompt;
};

TEST_F(IP4EditTest, TypingAnAddress) {
    QTest::keyClicks(Field(0), "192");
    EXPECT_EQ(Field(0)->text(), "192");
    EXPECT_EQ(Focused(), Field(1)); // three digits move on
    QTest::keyClicks(Field(1), "168.");
    EXPECT_EQ(Focused(), Field(2)); // "." moves on
    QTest::keyClicks(Field(2), "1 ");
    QTest::keyClicks(Field(3), "10");
    EXPECT_EQ(Edit->GetIPValue(), static_cast<int32_t>(0xC0A8010A));
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(IP4EditTest, TypingOverAnAddressReplacesEachOctet) {
    // The address typed as the user reads it, over one already there, after
    // entering the first field by a click, by Shift+Tab or by the left arrow.
    struct Case {
        const char* how;
        std::function<void()> enter;
    };
    const Case cases[] = {
        {"click", [this] { QTest::mouseClick(Field(0), Qt::LeftButton, {}, QPoint(4, 8)); }},
        {"tab", [this] { QTest::keyClick(Field(1), Qt::Key_Tab, Qt::ShiftModifier); }},
        {"left arrow", [this] {
             Field(1)->setCursorPosition(0);
             QTest::keyClick(Field(1), Qt::Key_Left);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        for (const char* typed : {"127.0.0.5", "10.1.22.254", "127.0.0.1"}) {
            SCOPED_TRACE(typed);
            Edit->SetIPValue(static_cast<int32_t>(0xC0A80A07)); // 192.168.10.7
            Field(1)->setFocus();
            c.enter();
            ASSERT_EQ(Focused(), Field(0));
            EXPECT_EQ(Field(0)->selectedText(), "192") << "entering an octet selects it";
            for (const char* p = typed; *p; ++p)
                QTest::keyClicks(Focused(), QString(QChar(*p)));
            EXPECT_EQ(IntToIPStr(Edit->GetIPValue()), typed);
        }
    }
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(IP4EditTest, TypingOverZerosOrAFullOctetAfterHome) {
    // The caret before the octet (Home, or a click before its first digit)
    // and the address typed: each octet begins anew, it is not put in front
    // of the "0" or refused by a full field.
    const struct {
        uint32_t before;
        const char* typed;
    } cases[] = {{0, "127.0.0.92"}, {0, "10.1.22.254"}, {0xC0A80A07, "127.0.0.1"}, {0xC0A80A07, "10.20.1.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Edit->SetIPValue(static_cast<int32_t>(c.before));
        Field(0)->setFocus();
        QTest::keyClick(Field(0), Qt::Key_Home);
        ASSERT_FALSE(Field(0)->hasSelectedText());
        for (const char* p = c.typed; *p; ++p)
            QTest::keyClicks(Focused(), QString(QChar(*p)));
        EXPECT_EQ(IntToIPStr(Edit->GetIPValue()), c.typed);
    }
    // Inside an octet the digit is inserted as usual.
    Edit->SetIPValue(0x0C000000); // 12.0.0.0
    Field(0)->setFocus();
    QTest::keyClick(Field(0), Qt::Key_Home);
    QTest::keyClick(Field(0), Qt::Key_Right);
    QTest::keyClicks(Field(0), "5");
    EXPECT_EQ(Field(0)->text(), "152");
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(IP4EditTest, PastingAnAddress) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A whole address goes into all four fields wherever it is pasted, by
    // Ctrl+V or Shift+Insert; a part fills the fields from the one pasted in.
    const struct {
        int field;
        const char* text;
        QKeyCombination key;
        const char* result;
    } cases[] = {
        {0, "127.0.0.92", Qt::CTRL | Qt::Key_V, "127.0.0.92"},
        {2, " 10.1.22.254\n", Qt::CTRL | Qt::Key_V, "10.1.22.254"},
        {1, "192.168.1.7", Qt::SHIFT | Qt::Key_Insert, "192.168.1.7"},
        {2, "0.92", Qt::CTRL | Qt::Key_V, "1.2.0.92"},
        {3, "7", Qt::CTRL | Qt::Key_V, "1.2.3.7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Edit->SetIPValue(0x01020304); // 1.2.3.4
        clipboard->setText(c.text);
        Field(c.field)->setFocus();
        QTest::keyClick(Field(c.field), c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(IntToIPStr(Edit->GetIPValue()), c.result);
    }
    EXPECT_TRUE(Prompt.Texts().empty());
    // What is no address, or holds an octet above 254, is refused with a
    // word, and the fields stay as they were.
    for (const char* bad : {"localhost", "1.2.3.4.5", "10.0.0.255", "1..2.3", ""}) {
        SCOPED_TRACE(bad);
        Edit->SetIPValue(0x01020304);
        clipboard->setText(bad);
        Field(0)->setFocus();
        QTest::keyClick(Field(0), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(IntToIPStr(Edit->GetIPValue()), "1.2.3.4");
    }
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{"\"localhost\" is no IP address. Please paste an address such as 192.168.0.10.", "\"1.2.3.4.5\" is no IP address. Please paste an address such as 192.168.0.10.", "255 is not a valid entry. Please specify a value between 0 and 254 for this field.", "\"1..2.3\" is no IP address. Please paste an address such as 192.168.0.10.", "\"\" is no IP address. Please paste an address such as 192.168.0.10."}));
}

TEST_F(IP4EditTest, AnOctetAbove254IsRefused) {
    QTest::keyClicks(Field(0), "300");
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"300 is not a valid entry. Please specify a value between 0 and 254 for this field."});
    EXPECT_EQ(Field(0)->text(), "254");
    EXPECT_EQ(Field(0)->selectedText(), "254");
}

TEST_F(IP4EditTest, LettersAreNotTypedAndValuesRoundTrip) {
    QTest::keyClicks(Field(0), "1a");
    EXPECT_EQ(Field(0)->text(), "1");
    Edit->SetIPValue(static_cast<int32_t>(0x0A0000FE));
    EXPECT_EQ(Field(3)->text(), "254");
    EXPECT_EQ(Edit->GetIPValue(), 0x0A0000FE);
    Field(2)->clear();
    EXPECT_THROW(Edit->GetIPValue(), EConvertError);
    Edit->SetVisibility(false);
    EXPECT_FALSE(Edit->Panel()->isVisible());
    EXPECT_FALSE(Edit->Panel()->isEnabled());
}

} // namespace
} // namespace vo
