// The program started for real (the whole composition, the hidden main form,
// its first project tree window) with a simulated drive on a pseudo-terminal
// mapped as COM7: the skeleton, the queued start-up work, an online login
// through the login dialog and a refused one, and the settings at close.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"

#include "devices/DevMan.h"
#include "devices/gui/CmdStart.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "kernel/PrgObjs.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/LoginInfo.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"
#include "motion/CommandTableSrv.h"
#include "motorwizard/MotWizMan.h"
#include "motorwizard/gui/MotWizardView.h"
#include "platform/FileNames.h"
#include "shell/StartHooks.h"
#include "shell/app/Composition.h"
#include "shell/gui/ModApp.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QAction>
#include <QLabel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace vo {
namespace {

bool HasLine(const std::vector<MyAnsiString>& Lines, const MyAnsiString& L) {
    return std::find(Lines.begin(), Lines.end(), L) != Lines.end();
}

// Closes Window with the real message boxes installed, pressing Return on
// the question it asks; the question's text, "" when none was asked.
QString CloseAndPressReturn(QWidget& Window) {
    TQtUserPrompt boxes;
    const TUserPromptScope real(boxes);
    QString asked;
    QTimer look;
    test::OnBoxShown(look, [&](QMessageBox& Box) {
        asked = Box.text();
        QTest::keyClick(&Box, Qt::Key_Return);
    });
    look.start();
    Window.close();
    return asked;
}

TEST(MainFormOnline, StartsLogsInOverCom7AndSavesAtClose) {
    const test::TTempFolder folder("mainform");
    const fs::path& root = folder.Path();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(runner);
    runner.Start();

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    int exitCode = -1;
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());

        // The skeleton.
        for (const char* name : {"DebugManager", "StorageManager", "MainScheduler"})
            EXPECT_TRUE(ObjectRegistryManager().ObjectExists(name)) << name;
        // The motor wizard's manager with its item classes.
        ASSERT_NE(MotWizardManager(), nullptr);
        EXPECT_TRUE(MotWizardManager()->WizParClassExists("ENUM"));
        EXPECT_TRUE(MotWizardManager()->WizValClassExists("DOUBLE"));

        // The queue builds the View menu and opens the window before the
        // device-opening task first checks the window list.
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1; }));
        EXPECT_EQ(form.WindowCaptions(), (std::vector<MyAnsiString>{"Velkor-Ovra"}));
        EXPECT_GE(form.ViewMenuList().Count(), 1);
        EXPECT_EQ(form.LanguageMenuList().Count(), 2);
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady; }));
        EXPECT_EQ(exitCode, -1);
        TTreeAppForm* window = form.Commanders().front();
        EXPECT_TRUE(vo::test::WaitForWindowExposed(window));

        // Online login: Ctrl+L, COM7, USER, "user".
        test::AnswerLoginDialog("COM7", "USER", "user");
        window->Action(TTreeAction::Login)->trigger();
        TDeviceManager& devices = *DeviceManager();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }))
            << MainStateText(form.MainTask().State());
        const std::vector<MyAnsiString> lines = form.LoginInfoForm().Lines();
        EXPECT_TRUE(HasLine(lines, "Login process successfull completed!"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), LangText("WaitLogin"));
        EXPECT_FALSE(form.LoginInfoForm().AbortBtn->isEnabled()) << "nothing is left to abort";
        EXPECT_TRUE(devices.DeviceExists("BOX1"));
        TModelItem& project = devices.ModelManager().Root();
        ASSERT_EQ(project.GetChildCount(), 1);
        EXPECT_EQ(&project.GetChild(0), &devices.GetDevice("BOX1").Model());

        // A second login on the port of the logged-in drive: the dialog
        // names the drive before anything is opened, and is cancelled.
        {
            const std::size_t asked = prompt.Texts().size();
            QTimer::singleShot(0, [&] {
                test::WaitFor([] { return DeviceLoginDialog() && DeviceLoginDialog()->isVisible(); }, 5000);
                TDeviceLoginDialog* d = DeviceLoginDialog();
                ASSERT_NE(d, nullptr);
                d->RS232Radio->click();
                d->CbRSPort->setCurrentIndex(d->CbRSPort->findText("COM7"));
                d->PasswordEdt->setText("wrong");
                QTest::mouseClick(d->OKBtn, Qt::LeftButton);
                EXPECT_TRUE(d->isVisible());
                QTest::mouseClick(d->Button1, Qt::LeftButton);
            });
            window->Action(TTreeAction::Login)->trigger();
            ASSERT_TRUE(test::WaitFor([&] {
                return form.MainTask().State() == stReady && !(DeviceLoginDialog() && DeviceLoginDialog()->isVisible());
            }));
            const TDevice& box1 = devices.GetDevice("BOX1");
            const MyAnsiString holder = box1.DisplayName();
            ASSERT_EQ(prompt.Texts().size(), asked + 1);
            EXPECT_EQ(prompt.Texts()[asked], "COM7 is used by the drive " + holder + ". Log it out or choose another port.");
            EXPECT_EQ(devices.GetDeviceCount(), 1);
            EXPECT_FALSE(devices.DeviceExists("BOX2"));
        }

        // The motor wizard hook of the drive actions: the drive's linear file
        // in the modal dialog; when it closes the wizard lets the drive go.
        {
            MyAnsiString caption;
            QTimer::singleShot(0, [&] {
                test::WaitFor([] { return MotorWizardDialog() && MotorWizardDialog()->isVisible(); }, 5000);
                TMotorWizardDialog* d = MotorWizardDialog();
                ASSERT_NE(d, nullptr);
                caption = FromQt(d->PageNameCaption->text());
                QTest::mouseClick(d->BtCancel, Qt::LeftButton);
            });
            const std::size_t asked = prompt.Texts().size();
            ASSERT_TRUE(ShellStartHooks().MotorWizard);
            ShellStartHooks().MotorWizard(devices.GetDevice("BOX1"));
            for (std::size_t i = asked; i < prompt.Texts().size(); ++i) ADD_FAILURE() << prompt.Texts()[i];
            EXPECT_EQ(caption, "Step 1/9: " + LangText("Actuator_Selection"));
            EXPECT_EQ(MotWizardManager()->Tree(), nullptr);
            EXPECT_EQ(MotorWizardDialog(), nullptr);
        }

        // Window captions are made unique; a freed suffix is given again.
        {
            struct TNamed : TShellWindow {
                MyAnsiString C = "X";
                MyAnsiString GetCaption() const override { return C; }
                void SetCaption(const MyAnsiString& A) override { C = A; }
            } x, x1, x2, again;
            form.RegisterWindow(x);
            form.RegisterWindow(x1);
            form.RegisterWindow(x2);
            EXPECT_EQ(x1.C, "X_1");
            EXPECT_EQ(x2.C, "X_2");
            form.UnregisterWindow(x1);
            form.RegisterWindow(again);
            EXPECT_EQ(again.C, "X_1");
            for (TNamed* w : {&x, &x2, &again})
                form.UnregisterWindow(*w);
            EXPECT_EQ(form.WindowCaptions(), (std::vector<MyAnsiString>{"Velkor-Ovra"}));
            EXPECT_EQ(form.WindowMenuList().Count(), 1);
        }

        // Work that exists nowhere else is named before the end: No keeps
        // the window and the drive logged in.
        {
            TDevice& box = devices.GetDevice("BOX1");
            auto* ct = box.FindService<TCommandTableService>("CommandTableService");
            ASSERT_NE(ct, nullptr);
            ASSERT_TRUE(test::WaitFor([&] { return ct->GetReady() && ct->Table(); }));
            ct->Table()->InitTableEntry(5);
            // Return on the real box takes No: the question's default keeps
            // the work.
            EXPECT_EQ(FromQt(CloseAndPressReturn(*window)).rfind("Ending the program drops work that exists nowhere else:", 0), 0u);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(box.State(), dstStarted);
            const std::size_t asked = prompt.Texts().size();
            prompt.Answer(mrNo);
            window->close();
            ASSERT_EQ(prompt.Texts().size(), asked + 1);
            EXPECT_EQ(prompt.Texts().back(), "Ending the program drops work that exists nowhere else:\n- " + box.DisplayName() + " on COM7: the command table, changed and not downloaded\nEnd the program "
                                                                                                                                 "anyway?");
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(form.NumberOfCommander(), 1);
            EXPECT_EQ(box.State(), dstStarted);
            // Downloaded, it is in the drive: the usual question again.
            ct->Download(false);
            ASSERT_TRUE(test::WaitFor([&] { return ct->GetReady() && !ct->FModified(); }));
        }

        // Closing the last window with a drive open asks first: No keeps
        // it, Yes ends the program. A changed display mode is saved then.
        form.SetUPIDDispMode("DEC");
        EXPECT_EQ(CloseAndPressReturn(*window), "Are you sure you want to close this window?");
        EXPECT_TRUE(window->isVisible());
        const std::size_t asked = prompt.Texts().size();
        prompt.Answer(mrNo);
        window->close();
        ASSERT_EQ(prompt.Texts().size(), asked + 1);
        EXPECT_EQ(prompt.Texts().back(), "Are you sure you want to close this window?");
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(form.NumberOfCommander(), 1);
        prompt.Answer(mrYes);
        window->close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
        EXPECT_EQ(exitCode, 0);
        // The drive was logged out before the end: the logout is the last
        // telegram it got, and it takes another master at once.
        const std::vector<SimBytes> in = runner.Transcript().Frames(SimDirection::In);
        ASSERT_FALSE(in.empty());
        EXPECT_EQ(SimToHex(in.back()), "02");
        EXPECT_FALSE(runner.WithDrive([](SimDrive& D) { return D.Owner().has_value(); }));
    }
    const fs::path saved = root / "config" / "Velkor" / "Velkor-Ovra - 4.2" / "ViewConfig.ini";
    EXPECT_TRUE(fs::exists(saved));
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
