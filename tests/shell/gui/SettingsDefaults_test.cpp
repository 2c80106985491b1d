// Wrong values in the user's view settings outside the main form's own
// section, a misspelt section and a misspelt key below a section (also deep
// inside the oscilloscope's defaults) are shown
// in the project tree window, and what the notice says is used is what the
// program uses: the CAN window shows the settings' default bit rate for a
// bit rate that is no number. The window carries the program's icon named in
// the program configuration. One start per process: the composition lives
// until the process ends.
#include "shell/gui/Main.h"

#include "comm/CANMan.h"
#include "comm/gui/CanManagerView.h"
#include "shell/StartHooks.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/NoticeArea.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

TEST(SettingsDefaults, WrongValuesAreShownAndTheirDefaultsUsed) {
    const test::TTempFolder folder("settingsdefaults");
    test::WriteViewConfig(folder.Path(), {{"/DevMACID 0", "/DevMACID 999999"}, {"/BaudRateSelection 2", "/BaudRateSelection 'fast'"}, {"/OvraMasterMACID 255", "/OvraMasterMACID 'abc'"}, {"/RecTimeDispUnit 'ms'", "/RecTimeDispUnit 'ms' /RecTme 2.0"}, {"/RecTime 1.0", "/RecTime 1.0 ] /GeneralSetings [D"}, {"/Color 11826975", "/Colour 11826975"}, {"  /InstallConfig [D", "  /LoginConfg [D ]\n  /InstallConfig [D"}});
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, folder.Path(), {"-NoAuto"});
    bool afterFirstFrame = false;
    auto after = ShellStartHooks().AfterFirstFrame;
    ShellStartHooks().AfterFirstFrame = [&, after] {
        if (after)
            after();
        afterFirstFrame = true;
    };
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return afterFirstFrame && form.MainTask().State() == stReady; }));
        ASSERT_EQ(form.Commanders().size(), 1u);
        TTreeAppForm& w = *form.Commanders().front();
        ASSERT_TRUE(test::WaitForWindowExposed(&w));
        ASSERT_NE(w.MessageNoticeText, nullptr);
        const std::string notice = w.MessageNoticeText->text().toStdString();
        for (const char* part :
             {"The view settings hold the unknown section 'LoginConfg'",
              "section 'OscilloscopeSettings' holds the unknown key 'GeneralSetings' in 'DefaultSettings'",
              "section 'OscilloscopeSettings' holds the unknown key 'RecTme' in 'DefaultSettings\\GeneralSettings'",
              "section 'OscilloscopeSettings' holds the unknown key 'Colour' in "
              "'DefaultSettings\\DisplaySettings\\DisplayInfoArr\\1'",
              "section 'LoginConfig' the key 'DevMACID' holds '999999', which is outside 0 to 255; 0 is used",
              "the key 'BaudRateSelection' holds 'fast', which is no number; 2 is used",
              "the key 'OvraMasterMACID' holds 'abc', which is no number; 255 is used"})
            EXPECT_NE(notice.find(part), std::string::npos) << part << "\n"
                                                            << notice;
        EXPECT_TRUE(prompt.Texts().empty());

        // The CAN window shows what the notice says: the settings' default.
        ASSERT_NE(CANManager(), nullptr);
        TCanManagerViewForm can(*CANManager());
        can.show();
        ASSERT_TRUE(test::WaitForWindowExposed(&can));
        EXPECT_EQ(can.BaudRateCombo->currentText().toStdString(), "500 kbaud");
        EXPECT_EQ(can.MasterMACIDCombo->currentText().toStdString(), "255");
        can.close();

        // The program's icon (a blue square with rounded corners).
        const QIcon icon = QApplication::windowIcon();
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(64).toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(image.width() / 10, image.height() / 2).name().toStdString(), "#1f4e79");

        w.close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    ShellStartHooks().AfterFirstFrame = after;
    EXPECT_EQ(exitCode, 0);
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
