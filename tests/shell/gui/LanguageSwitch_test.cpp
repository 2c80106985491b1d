// Switching the language to German in the program started for real, with a
// simulated drive (its firmware running) on a pseudo-terminal mapped as COM7:
// the object inspector open at the switch follows at once, the window's
// toolbar names its commands in German, the login dialog shown after the
// switch and a question the parameter view asks (a real message box) are
// German. The expected texts come from the program's language file.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"

#include "devices/DevMan.h"
#include "devices/gui/CmdStart.h"
#include "kernel/LanguageMan.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/gui/ParAppView.h"
#include "shell/gui/ModApp.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

QString German(const char* Key) {
    return ToQt(LanguageManager().Get(Key, "Deutsch"));
}

// A command's text as a tool tip shows it: no "&", no "...".
QString TipOf(QString Text) {
    Text.remove("...");
    Text.remove('&');
    return Text.trimmed();
}

TEST(LanguageSwitch, FormsShowGermanAfterTheSwitch) {
    const test::TTempFolder temp("language");
    const std::filesystem::path& root = temp.Path();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(runner);
    runner.WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    runner.Start();

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [](int) {};
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& w = *form.Commanders().front();
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);
        ASSERT_FALSE(German("Object_Inspector").isEmpty());
        ASSERT_NE(German("Object_Inspector"), ToQt(LanguageManager().Get("Object_Inspector", "English")));

        // The object inspector open while the language changes.
        TPropertyInspector& inspector = ShowPropertyInspector();
        ASSERT_TRUE(test::WaitFor([&] { return inspector.isVisible(); }));
        for (QAction* a : w.LanguageMenu->actions())
            if (a->text() == "Deutsch")
                a->trigger();
        ASSERT_EQ(form.InfoSysLang(), "Deutsch");
        EXPECT_EQ(inspector.windowTitle(), German("Object_Inspector"));
        EXPECT_EQ(inspector.Button1->text(), German("CloseObjectInspector"));
        EXPECT_EQ(inspector.ShowCheckBox->text(), German("ShowObjectInspector"));
        EXPECT_EQ(inspector.PageControl1->tabText(1), German("WhatIsObjectInspector"));
        inspector.hide();

        // The toolbar: the commands whose names are language texts.
        for (auto [id, key] : {std::pair{A::InstallFirmware, "MenuCap_Install_Firmware"},
                               std::pair{A::ObjectInspector, "MenuCap_Show_Object_Inspector"}}) {
            QWidget* button = w.ToolBar1->widgetForAction(w.Action(id));
            ASSERT_NE(button, nullptr) << key;
            EXPECT_EQ(button->toolTip(), TipOf(German(key))) << key;
        }
        EXPECT_EQ(w.FileMenu->title(), German("MenuCap_File"));

        // The login dialog shown after the switch (Ctrl+L; then cancelled).
        QStringList labels;
        {
            QTimer look;
            look.setInterval(10);
            QObject::connect(&look, &QTimer::timeout, [&] {
                TDeviceLoginDialog* d = DeviceLoginDialog();
                if (!d || !d->isVisible())
                    return;
                look.stop();
                labels = {d->InterfaceLbl->text(), d->DevMACIDLabel->text(), d->OfflineLabel->text(),
                          d->PWDLabel->text(), d->ShowObjInspChk->text()};
                d->reject();
            });
            look.start();
            w.MainTreeView->setFocus();
            QTest::keyClick(w.MainTreeView, Qt::Key_L, Qt::ControlModifier);
            ASSERT_TRUE(test::WaitFor([&] { return !labels.isEmpty() && form.MainTask().State() == stReady; }));
        }
        EXPECT_EQ(labels, (QStringList{German("Login_Interface") + ":", German("Login_Device_MACID") + ":", German("Login_File_Name") + ":", German("Login_Password") + ":", German("ShowObjectInspector")}));

        // Logged in: a write in the parameter view while the firmware runs
        // asks, in a real message box, whether to stop it first.
        test::AnswerLoginDialog("COM7", "USER", "user");
        w.Action(A::Login)->trigger();
        TDeviceManager& devices = *DeviceManager();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }))
            << (prompt.Texts().empty() ? "" : prompt.Texts().back()) << " / " << form.MainTask().State();
        if (TPropertyInspector* shown = PropertyInspector())
            shown->hide();
        const MyAnsiString motor = "Project:\\\\" + devices.GetDeviceAtIndex(0).Model().Caption() + "\\Parameters\\Motor";
        TParAppViewForm* view = nullptr;
        QTreeWidgetItem* row = nullptr;
        ASSERT_TRUE(test::WaitFor([&] {
            if (w.PathStr() != motor)
                w.SetPathStr(motor);
            view = dynamic_cast<TParAppViewForm*>(w.CurrentView());
            row = nullptr;
            for (int i = 0; view && i < view->ListView->topLevelItemCount(); ++i)
                if (view->ListView->topLevelItem(i)->text(0) == "Max Current")
                    row = view->ListView->topLevelItem(i);
            return row && !row->text(1).isEmpty();
        })) << w.PathStr();
        const QString before = row->text(1);
        view->ListView->setCurrentItem(row);

        TQtUserPrompt boxes;
        TUserPrompt* scripted = SetUserPrompt(&boxes);
        QString title, text;
        QStringList buttons;
        QTimer answer;
        answer.setInterval(10);
        // The next box is read (title, text, buttons) and answered with the
        // button of the text Button, or its default button (without such a
        // button, its escape button).
        const auto answerWith = [&](const QString& Button) {
            title.clear();
            text.clear();
            buttons.clear();
            QObject::disconnect(&answer, nullptr, nullptr, nullptr);
            QObject::connect(&answer, &QTimer::timeout, [&, Button] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                answer.stop();
                title = box->windowTitle();
                text = box->text();
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
                QAbstractButton* chosen = box->escapeButton(); // a box without that button ends too
                for (QAbstractButton* b : box->buttons())
                    if (Button.isEmpty() ? b == box->defaultButton() : b->text() == Button)
                        chosen = b;
                if (chosen)
                    chosen->click();
            });
            answer.start();
        };
        answerWith(German("MsgDlg_Cancel"));
        view->EdValue->setFocus();
        view->EdValue->clear();
        QTest::keyClicks(view->EdValue, "2400");
        QTest::keyClick(view->EdValue, Qt::Key_Return);
        const bool asked = test::WaitFor([&] { return !text.isEmpty(); });
        answer.stop();
        SetUserPrompt(scripted);
        ASSERT_TRUE(asked);
        EXPECT_EQ(text, German("StopBeforeDownload"));
        EXPECT_EQ(title, German("MsgDlg_Warning"));
        EXPECT_EQ(buttons, (QStringList{German("MsgDlg_Yes"), German("MsgDlg_Cancel")}));
        // Cancel: nothing written, the firmware runs on.
        ASSERT_TRUE(test::WaitFor([&] { return row->text(1) == before; }));
        EXPECT_TRUE(runner.WithDrive([](SimDrive& D) { return D.Running(); }));

        // A text the language file does not hold is English, and so is its
        // box: no German title over an English text.
        SetUserPrompt(&boxes);
        answerWith({});
        const TModalResult english = AskCautiously("Do you really want to stop the firmware of " +
                                                       DriveNameAndPlace(devices.GetDeviceAtIndex(0)) + "?",
                                                   TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel});
        SetUserPrompt(scripted);
        EXPECT_EQ(english, mrCancel);
        EXPECT_EQ(title, "Warning");
        EXPECT_EQ(buttons, (QStringList{"&Yes", "Cancel"}));

        // Closing the last window with a drive logged in asks in German,
        // title and buttons too; No keeps the window.
        SetUserPrompt(&boxes);
        answerWith(German("MsgDlg_No"));
        w.close();
        answer.stop();
        SetUserPrompt(scripted);
        ASSERT_FALSE(German("CloseWindowQuestion").isEmpty());
        EXPECT_EQ(text, German("CloseWindowQuestion"));
        EXPECT_EQ(title, German("MsgDlg_Confirm"));
        EXPECT_EQ(buttons, (QStringList{German("MsgDlg_Yes"), German("MsgDlg_No")}));
        EXPECT_TRUE(w.isVisible());
    }
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
