// The first start: the licence agreement until it was accepted once, then
// the user settings while the stored language is none of the configured
// ones; both answers are saved when the program ends. The dialogs
// themselves: OK follows the tick box, one choice per configured language,
// and the choice counts however the settings dialog is closed. The start-up
// update check ticked there runs once the first window shows, against a
// loopback HTTP server that publishes a newer build: the offer appears.
#include "shell/gui/Main.h"

#include "kernel/UserPrompt.h"
#include "platform/FileNames.h"
#include "shell/StartHooks.h"
#include "shell/app/Composition.h"
#include "shell/gui/LanguageSel.h"
#include "shell/gui/License.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/SoftwareUpload.h"
#include "storagelib/RefObj.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace vo {
namespace {

// A click on the button's indicator (a radio button or tick box reacts to
// its indicator and text only, not to the rest of its row).
void ClickButton(QWidget* W) {
    QTest::mouseClick(W, Qt::LeftButton, {}, QPoint(6, W->height() / 2));
}


TEST(FirstStartDialogs, LicenceOkFollowsTheTickBoxAndShowsTheFile) {
    const test::TTempFolder temp("eula");
    const fs::path file = temp / "eula.txt";
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        if (present)
            std::ofstream(file) << "Terms\r\nof use\n";
        TLicenseForm f(file);
        f.show();
        EXPECT_EQ(f.windowTitle(), "License Agrement");
        EXPECT_FALSE(f.Button1->isEnabled());
        EXPECT_EQ(f.RichEdit1->toPlainText(), present ? "Terms\nof use\n" : "");
        ClickButton(f.CheckBox1);
        EXPECT_TRUE(f.Button1->isEnabled());
        ClickButton(f.CheckBox1);
        EXPECT_FALSE(f.Button1->isEnabled());
        f.close();
    }
}

TEST(FirstStartDialogs, SettingsOfferEachLanguageAndKeepTheChoiceOnClose) {
    // Names are code-page 1252 bytes, shown as Unicode.
    TLanguageSelForm f({"English", "Deutsch", "Fran\xe7"
                                              "ais"});
    f.show();
    EXPECT_TRUE(f.LanguageRadio[0]->isChecked());
    EXPECT_EQ(f.LanguageRadio[2]->text(), QString::fromUtf8("Fran\xc3\xa7"
                                                            "ais"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.LanguageRadio[i]->isVisible(), i < 3) << i;
    ClickButton(f.LanguageRadio[2]);
    ClickButton(f.AutomaticSearchForUpdatesChk);
    f.close(); // the title bar's close button
    EXPECT_EQ(f.LanguageIndex(), 2);
    EXPECT_EQ(f.Language(), "Fran\xe7"
                            "ais");
    EXPECT_TRUE(f.AutoCheckForUpdates());
}

TEST(FirstStartDialogs, FirstStartAsksAndSavesTheAnswers) {
    const test::TTempFolder temp("firststart");
    const std::filesystem::path& root = temp.Path();
    // Settings of a user who has not accepted the licence yet and whose
    // language is none of the configured ones.
    const fs::path config = root / "config" / "Velkor" / "Velkor-Ovra - 4.2";
    fs::create_directories(config);
    std::string ini = test::ReadText(fs::path(VO_PROGRAM_DIR) / "ViewConfig.ini");
    for (auto [from, to] : {std::pair<std::string, std::string>{"/LICOK 1", "/LICOK 0"},
                            {"/InfoSysLanguage 'English'", "/InfoSysLanguage 'Klingon'"}}) {
        const std::size_t at = ini.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ini.replace(at, from.size(), to);
    }
    std::ofstream(config / "ViewConfig.ini", std::ios::binary) << ini;

    test::THttpTestServer server;
    server.Put("/upd/velkorovra4releaseinfo.txt",
               "#PROGRAMNAME\nVelkor-Ovra 4.3\n#BUILDDATE\n20991231\n#BEGINOFRELEASEINFO\nFaster login.\n");
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-NoAuto"});
    o.UpdateURL = server.Url("/upd/");
    // The program's first text (the dialogs' here) waits for the start-up
    // work of Qt: the hook comes once, before the first dialog.
    std::vector<std::string> seen;
    int hooked = 0;
    o.BeforeFirstWindow = [&] {
        ++hooked;
        seen.push_back("fonts");
    };

    // Answers the two dialogs as they come.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* l = qobject_cast<TLicenseForm*>(modal)) {
            if (!seen.empty() && seen.back() == "licence")
                return;
            seen.push_back("licence");
            EXPECT_FALSE(l->Button1->isEnabled());
            ClickButton(l->CheckBox1);
            QTest::mouseClick(l->Button1, Qt::LeftButton);
        } else if (auto* s = qobject_cast<TLanguageSelForm*>(modal)) {
            if (!seen.empty() && seen.back() == "settings")
                return;
            seen.push_back("settings");
            EXPECT_TRUE(s->LanguageRadio[1]->isVisible());
            EXPECT_FALSE(s->LanguageRadio[2]->isVisible());
            ClickButton(s->LanguageRadio[1]);
            ClickButton(s->AutomaticSearchForUpdatesChk);
            s->close();
        } else if (auto* u = dynamic_cast<TSoftwareUploadForm*>(modal)) {
            if (!seen.empty() && seen.back().starts_with("offer"))
                return;
            seen.push_back("offer " + u->Label1->text().toStdString() + ": " + u->Memo1->toPlainText().toStdString());
            EXPECT_TRUE(u->CheckBox1->isChecked());
            QTest::mouseClick(u->Button2, Qt::LeftButton);
        }
    });
    answer.start();
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1; }));
        ASSERT_TRUE(test::WaitFor([&] { return seen.size() == 4 && form.ReadyForCheckingForUpdates(); }));
        EXPECT_EQ(seen, (std::vector<std::string>{"fonts", "licence", "settings", "offer Velkor-Ovra 4.3  is available: Faster login."}));
        EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /upd/velkorovra4releaseinfo.txt HTTP/1.1"}));
        EXPECT_EQ(hooked, 1);
        EXPECT_EQ(form.Settings().LicenseValue, 1);
        EXPECT_EQ(form.InfoSysLang(), "Deutsch");
        EXPECT_EQ(form.Commanders().front()->FileMenu->title().toStdString(), "&Datei");
        form.Commanders().front()->close(); // no drive: no question
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
        EXPECT_TRUE(prompt.Texts().empty());
    }
    answer.stop();
    const std::string saved = test::ReadText(config / "ViewConfig.ini");
    EXPECT_NE(saved.find("/LICOK 1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("/InfoSysLanguage 'Deutsch'"), std::string::npos) << saved;
    EXPECT_NE(saved.find("/CheckForUpdates 1"), std::string::npos) << saved;
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
