// The IPv4 input through its fields (offscreen): typed octets, clamping,
// moving on, refused characters.
#include "kernel/gui/TIP4Edit.h"

#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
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

// Home and End go to the start and to the end of the address from any
// field. An address typed after Home in a middle field is that address,
// whatever the first octet held, not an overflow of the last field ("511 is
// not a valid entry").
TEST_F(IP4EditTest, HomeAndEndGoToTheStartAndTheEndOfTheAddress) {
    const struct {
        int field; // clicked before Home
        uint32_t before;
        const char* typed;
    } cases[] = {{2, 0, "127.0.51.10"}, {1, 0xC0A80A07, "127.0.51.10"}, {3, 0x0A010203, "10.20.1.5"}, {0, 0, "127.0.0.92"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Edit->SetIPValue(static_cast<int32_t>(c.before));
        QTest::mouseClick(Field(c.field), Qt::LeftButton, {}, QPoint(4, 8));
        ASSERT_EQ(Focused(), Field(c.field));
        QTest::keyClick(Field(c.field), Qt::Key_Home);
        ASSERT_EQ(Focused(), Field(0));
        for (const char* p = c.typed; *p; ++p)
            QTest::keyClicks(Focused(), QString(QChar(*p)));
        EXPECT_EQ(IntToIPStr(Edit->GetIPValue()), c.typed);
    }
    EXPECT_TRUE(Prompt.Texts().empty());

    // End: the last field, the caret after its digits.
    Edit->SetIPValue(0x0102032D); // 1.2.3.45
    Field(1)->setFocus();
    QTest::keyClick(Field(1), Qt::Key_End);
    ASSERT_EQ(Focused(), Field(3));
    EXPECT_FALSE(Field(3)->hasSelectedText());
    QTest::keyClick(Field(3), Qt::Key_Backspace);
    EXPECT_EQ(IntToIPStr(Edit->GetIPValue()), "1.2.3.4");
    // With Shift they select inside the field, as in any field.
    Edit->SetIPValue(0x01027B04); // 1.2.123.4
    Field(2)->setFocus();
    Field(2)->setCursorPosition(2);
    QTest::keyClick(Field(2), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), Field(2));
    EXPECT_EQ(Field(2)->selectedText(), "12");
    EXPECT_EQ(Field(2)->text(), "123");
}

// The fields' menu runs no loop of its own: the form may go while the menu
// is open (a script closes its form, a drive's window goes), the menu with
// it, and nothing runs on in what is gone.
TEST_F(IP4EditTest, TheFormMayGoWhileAFieldsMenuIsOpen) {
    QPointer<QWidget> form = new QWidget;
    form->resize(200, 60);
    auto* edit = new TIP4Edit(form);
    edit->SetSize(21, 115);
    form->show();
    ASSERT_TRUE(test::WaitForWindowExposed(form));
    QPointer<QWidget> menu;
    QTimer::singleShot(50, [&] {
        menu = QApplication::activePopupWidget();
        delete form;
    });
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(5, 5), edit->Editor(1)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit->Editor(1), &open);
    ASSERT_TRUE(test::WaitForEvents([&] { return !form; }));
    EXPECT_TRUE(test::WaitForEvents([&] { return !menu && !QApplication::activePopupWidget(); }));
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
