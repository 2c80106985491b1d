// "Create Offline..." in the program started for real: the firmware script
// of the program's "Firmware" folder through the configuration wizard to an
// offline device whose parameters hold the chosen firmware's facts; a folder
// without a script; Cancel; with Shift a script chosen in the file dialog,
// refused by its version, or with an application module.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "devices/DevMan.h"
#include "devices/gui/ConfWizForm.h"
#include "kernel/Debug.h"
#include "kernel/gui/LoginInfo.h"
#include "kernel/gui/LoginMsg.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/gui/ParAppView.h"
#include "parameters/DatTypes.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "platform/FileNames.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

// Ends the next showing of the wizard with OK or Cancel.
void AnswerWizard(TMainForm& Form, bool Ok, int& Shown) {
    // The timer lives on the heap because the wizard shows up after this function has returned.
    // Form and Shown are captured by reference, so both must outlive the timer.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&Form, Ok, &Shown, timer] {
        TConfWizardForm& f = Form.ConfWizardForm();
        if (!f.isVisible())
            return;
        // Stopped before the click, so one call answers one showing. Deletion is left to the event
        // loop, since the timer is still running this very handler.
        timer->stop();
        timer->deleteLater();
        // Counted before the click: a caller that sees the new count can't yet rely on the
        // wizard's outcome and must also wait for the main task to be ready.
        ++Shown;
        QTest::mouseClick(Ok ? f.Button2 : f.Button1, Qt::LeftButton);
    });
    timer->start();
}

MyAnsiString Text(TParameterService& S, int32_t Upid) {
    TParameter* p = S.FindParameter(Upid);
    if (!p)
        return "<none>";
    TValueRec v;
    p->GetScaledValue(v, TUnitSystem::usSI, p->GetDisplayModeStr());
    return v.ValueStr;
}

TEST(CreateOffline, FromTheFirmwareScript) {
    const test::TTempFolder temp("createoffline");
    const std::filesystem::path& root = temp.Path();
    fs::create_directories(root / "scripts");
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-NoAuto"});
    {
        // The form has a scope of its own so that it is destroyed before the pool is purged at the
        // end of the test.
        TMainForm form(o);
        form.OnTerminate = [](int) {};
        ASSERT_TRUE(form.FormCreate());
        // Actions are triggered only once the first project window exists and the main task is
        // idle.
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm* window = form.Commanders().front();
        TDeviceManager& devices = *DeviceManager();
        bool shift = false;
        // The window asks this function for the Shift key, so the test switches modes by setting a
        // variable, without key events.
        window->ShiftHeld = [&] { return shift; };
        MyAnsiString chosen;
        std::vector<TOpenDialogRequest> asked;
        // Stands in for the file dialog: it records each request and answers with the chosen path.
        // An empty path counts as a cancelled dialog.
        form.OnOpenDialog = [&](TOpenDialogRequest& R) {
            asked.push_back(R);
            R.FileName = chosen;
            return !chosen.empty();
        };
        // The actions are refreshed first, because their enabled state is checked before the
        // trigger. A failed assertion in here leaves just this lambda, not the test.
        auto create = [&] {
            window->UpdateActions();
            ASSERT_TRUE(window->Action(A::CreateOffline)->isEnabled());
            window->Action(A::CreateOffline)->trigger();
        };
        auto ready = [&] { return test::WaitFor([&] { return form.MainTask().State() == stReady; }); };

        // No firmware script in the program's "Firmware" folder: refused
        // before the wizard.
        {
            // The folder exists but is empty, so what is missing is the script and not the folder.
            fs::create_directories(root / "program" / "Firmware");
            const TShellSettings settings = form.Settings();
            TShellSettings elsewhere = settings;
            elsewhere.WorkDir = RealPathToStored(root / "program") + "\\";
            form.SetSettings(elsewhere);
            prompt.Clear();
            create();
            // The result is kept and asserted after the settings are back, so a failed wait does
            // not leave the form on the empty program folder.
            const bool ended = ready();
            form.SetSettings(settings);
            ASSERT_TRUE(ended);
            EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"Firmware script file missing!"}));
            EXPECT_EQ(devices.GetDeviceCount(), 0);
        }

        // Cancel in the wizard: no device.
        int shown = 0;
        // Armed before the action is triggered, so that something is there to answer the wizard
        // when it shows. The count runs on through the test: each later showing is expected as the
        // next number, 1 here and 5 at the last one.
        AnswerWizard(form, false, shown);
        create();
        ASSERT_TRUE(test::WaitFor([&] { return shown == 1; }));
        ASSERT_TRUE(ready());
        EXPECT_EQ(devices.GetDeviceCount(), 0);

        // OK, then No to the nearest release's description: no device, and
        // the login window says so as the user's choice, not as an error;
        // the question's details name the trees as the user knows them.
        {
            std::vector<MyAnsiString> details, lines;
            QTimer no;
            no.setInterval(10);
            // Plays the user in two stages. While the question is up, its details are noted and No
            // is clicked. After that, once the login window is visible with its close button
            // enabled, the lines are read and the window is closed. Since details must be filled
            // first, a login window seen before the question is left alone.
            QObject::connect(&no, &QTimer::timeout, [&] {
                if (auto* q = qobject_cast<TLoginMsgForm*>(QApplication::activeModalWidget())) {
                    details.push_back(FromQt(q->Label2->text()));
                    QTest::mouseClick(q->Button2, Qt::LeftButton);
                } else if (!details.empty() && form.LoginInfoFormVisible() &&
                           form.LoginInfoForm().CloseBtn->isEnabled()) {
                    lines = form.LoginInfoForm().Lines();
                    form.LoginInfoForm().reject();
                }
            });
            no.start();
            AnswerWizard(form, true, shown);
            create();
            ASSERT_TRUE(test::WaitFor([&] { return shown == 2 && !lines.empty() && ready(); }));
            // Left running, this timer would also say No in the next case, which needs a Yes.
            no.stop();
            EXPECT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == 0; })) << "the declined drive goes";
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "No offline drive was created: you chose not to continue with the compatible module "
                                "descriptions."),
                      lines.end());
            EXPECT_EQ(std::find(lines.begin(), lines.end(), "An error has occurred during the login process!"),
                      lines.end());
            // The tree's name must end right after its version, and no line of the details may end
            // in an underscore.
            EXPECT_NE(details.front().find(" VxOS_Std_V1S0\n"), std::string::npos) << details.front();
            EXPECT_EQ(details.front().find("_\n"), std::string::npos) << details.front();
        }

        // OK: an offline device with the facts of the chosen firmware (the
        // operating system's description is taken by its nearest release:
        // Yes to that question).
        int questions = 0;
        // This timer is not stopped, so it also says Yes if the question comes up in the
        // application module case further down.
        QTimer yes;
        yes.setInterval(10);
        QObject::connect(&yes, &QTimer::timeout, [&questions] {
            if (auto* q = qobject_cast<TLoginMsgForm*>(QApplication::activeModalWidget())) {
                ++questions;
                QTest::mouseClick(q->Button3, Qt::LeftButton);
            }
        });
        yes.start();
        AnswerWizard(form, true, shown);
        create();
        ASSERT_TRUE(test::WaitFor([&] { return shown == 3; }));
        ASSERT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == 1 && form.MainTask().State() == stReady; }))
            << (prompt.Texts().empty() ? "" : prompt.Texts().back());
        TDevice& d = devices.GetDeviceAtIndex(0);
        EXPECT_EQ(d.DeviceType(), dtOffline);
        EXPECT_EQ(d.GetStrVar("ConfigFile"), "CREATEOFFLINE");
        auto* parameters = d.FindService<TParameterService>("ParameterService");
        ASSERT_NE(parameters, nullptr);
        // The parameters may be filled later than the device appears in the list, so the first
        // value is waited for before the others are compared.
        ASSERT_TRUE(test::WaitFor([&] { return Text(*parameters, 1300) != ""; })) << Text(*parameters, 1300);
        EXPECT_EQ(Text(*parameters, 1300), "VxOS_Std_V1S0_R1");
        EXPECT_EQ(Text(*parameters, 1320), "VxOS");
        EXPECT_EQ(Text(*parameters, 1337), "257");
        EXPECT_EQ(Text(*parameters, 1380), "VxIntf_Std_V1S1");
        EXPECT_EQ(Text(*parameters, 1410), "1");
        EXPECT_EQ(Text(*parameters, 1411), "1");
        EXPECT_EQ(Text(*parameters, 1060), "1.2 B17");
        EXPECT_EQ(Text(*parameters, 52), "1");
        EXPECT_EQ(Text(*parameters, 53), "2");
        // The motion tree the script names: its facts, its folders, and the
        // drive named by its type.
        EXPECT_EQ(Text(*parameters, 1340), "VxMotion_Std_V1S2");
        // The version in the tree's name can be checked against the values that follow: V1S2 goes
        // with 1 in parameter 1370 and 2 in 1371.
        EXPECT_EQ(Text(*parameters, 1377), "4097");
        EXPECT_EQ(Text(*parameters, 1370), "1");
        EXPECT_EQ(Text(*parameters, 1371), "2");
        EXPECT_NE(parameters->FindClassRoot("Motor"), nullptr);
        EXPECT_EQ(d.Caption(), "VX-41");

        // In the offline drive, a double click or Enter on a folder of the
        // tree, and Enter on a folder row of the parameter list, stay in the
        // drive (they once jumped to "Project"), also when the drive has no
        // name of its own.
        for (const char* caption : {"VX-41", ""}) {
            SCOPED_TRACE(caption);
            devices.SetDeviceCaption(d.Name(), caption);
            // The path is built from the caption the model reports and not from the one just set,
            // as the second round sets an empty caption and the tree still needs a name for the
            // drive.
            const MyAnsiString drive = "Project:\\\\" + d.Model().Caption();
            TTreeViewWidget& tree = *window->MainTreeView;
            // Sets the path again on each check until the window has taken it and shows a view for
            // it, so a request that did not take effect at once is repeated.
            auto go = [&](const MyAnsiString& Path) {
                return test::WaitFor([&] {
                    if (window->PathStr() != Path)
                        window->SetPathStr(Path);
                    return window->PathStr() == Path && window->CurrentView() != nullptr;
                });
            };
            // The checks after this expect that nothing happens, so there is no condition to wait
            // for. Ten rounds of up to 20 ms each give a late jump the chance to show before the
            // path is compared.
            auto settle = [] {
                for (int i = 0; i < 10; ++i)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            };
            ASSERT_TRUE(go(drive)) << window->PathStr();
            // The list holds the drive itself and then its direct children. The children's names
            // come from the tree node that is current after going to the drive.
            std::vector<MyAnsiString> folders{drive};
            const TTreeNode* node = window->MainTreeView->Model().NodeOf(tree.currentIndex());
            ASSERT_NE(node, nullptr);
            for (int i = 0; i < node->Count(); ++i)
                folders.push_back(drive + "\\" + node->Item(i)->Text());
            for (const MyAnsiString& folder : folders) {
                ASSERT_TRUE(go(folder)) << folder;
                // Measured after the move, since the current row differs for each folder.
                const QRect r = tree.visualRect(tree.currentIndex());
                QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, r.center());
                QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, r.center());
                settle();
                // Checked after the double click and again after Enter, so a failure tells which
                // of the two left the folder.
                EXPECT_EQ(window->PathStr(), folder);
                tree.setFocus();
                QTest::keyClick(&tree, Qt::Key_Return);
                settle();
                EXPECT_EQ(window->PathStr(), folder);
            }
            ASSERT_TRUE(go(drive + "\\Parameters"));
            auto* view = dynamic_cast<TParAppViewForm*>(window->CurrentView());
            ASSERT_NE(view, nullptr);
            QTreeWidgetItem* motor = nullptr;
            // The rows may arrive after the view is there. The wait keeps the row it found in
            // motor, and the exact match skips rows that merely contain the word.
            ASSERT_TRUE(test::WaitFor([&] {
                const QList<QTreeWidgetItem*> rows = view->ListView->findItems("Motor", Qt::MatchExactly);
                motor = rows.isEmpty() ? nullptr : rows.front();
                return motor != nullptr;
            }));
            view->ListView->setCurrentItem(motor);
            view->ListView->setFocus();
            QTest::keyClick(view->ListView, Qt::Key_Return);
            // Enter on a folder row does move, one level down, but the path must still begin with
            // this drive.
            EXPECT_TRUE(test::WaitFor([&] { return window->PathStr() == drive + "\\Parameters\\Motor"; }))
                << window->PathStr();
        }
        devices.SetDeviceCaption(d.Name(), "VX-41");

        // With Shift the script is chosen; its version decides.
        shift = true;
        // Each script fails for a different reason: version 5 is not known, a script without a
        // version counts as old, and version 4 is accepted further down, so the third one is
        // refused for its lack of an /Init part.
        struct TCase {
            const char* Script;
            const char* Refusal; // nullptr: the wizard shows
        } cases[] = {
            {"[D /FirmwareScriptVer 5 /Init [B ] ]",
             "Unknown firmware script version! Create offline function disabled!"},
            {"[D /Init [B ] ]", "Old firmware script version! Create offline function disabled!"},
            {"[D /FirmwareScriptVer 4 ]", "Wrong file type!"},
        };
        int n = 0;
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Script);
            const fs::path file = root / "scripts" / ("fw" + std::to_string(++n) + ".stx");
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete before the program reads it.
            std::ofstream(file) << c.Script << "\n";
            chosen = RealPathToStored(file);
            prompt.Clear();
            create();
            ASSERT_TRUE(ready());
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back().Filter, "Storage object (*.stx)|*.stx");
            // Exactly one message, which is why the prompt is cleared before each case. No answer
            // to the wizard is armed here, as none of these scripts should get that far.
            EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{c.Refusal}));
        }
        // Version 4 is taken: the wizard comes (and is cancelled).
        {
            const fs::path file = root / "scripts" / "fw4.stx";
            // Takes the program's own script and changes nothing but its version, so a refusal
            // could come from the version alone.
            std::ifstream in(StoredPathToRealPath(RealPathToStored(fs::path(VO_PROGRAM_DIR) / "Firmware" / "VxFirmware.stx")));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto at = text.find("/FirmwareScriptVer 3");
            ASSERT_NE(at, std::string::npos);
            // The replaced text is 20 characters long, digit included. The assertion before it
            // stops the test if the program's script no longer says version 3.
            text.replace(at, 20, "/FirmwareScriptVer 4");
            std::ofstream(file) << text;
            chosen = RealPathToStored(file);
            AnswerWizard(form, false, shown);
            create();
            ASSERT_TRUE(test::WaitFor([&] { return shown == 4; }));
            ASSERT_TRUE(ready());
            // The count is still the one device created earlier, as this wizard was cancelled.
            EXPECT_EQ(devices.GetDeviceCount(), 1);
        }
        // An application module: its facts go in; a parameter of the table
        // that the device lacks is skipped and logged.
        {
            const fs::path file = root / "scripts" / "fwappl.stx";
            std::ifstream in(fs::path(VO_PROGRAM_DIR) / "Firmware" / "VxFirmware.stx");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Two edits turn the script into one with an application module: ApplStd is put first
            // in the list, so that OK without a further choice takes it, and its entry is added
            // ahead of ApplNone's. Each edit replaces the first match, and the text put in by the
            // first does not contain what the second looks for.
            for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                     {"/Applications [A 'ApplNone' ]", "/Applications [A 'ApplStd' 'ApplNone' ]"},
                     {"ApplNone [D", "ApplStd [D /Caption 'Standard' /ApplTreeFileName 'VxAppl_' /ApplTreeVersion 1 "
                                     "/ApplTreeSubVersion 0 /ApplTreeBetaInfo '' ]\n    ApplNone [D"}}) {
                const auto at = text.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                text.replace(at, from.size(), to);
            }
            std::ofstream(file) << text;
            chosen = RealPathToStored(file);
            // The sink is local to this block, so the earlier sink and the enabled state are
            // remembered and put back before it goes out of scope.
            TDebugLineSink log;
            TDebugLineSink* memo = DebugManager()->DebugMemo();
            const bool enabled = DebugManager()->DebugingEnabled();
            DebugManager()->SetDebugMemo(&log);
            DebugManager()->SetDebugingEnabled(true);
            AnswerWizard(form, true, shown);
            create();
            ASSERT_TRUE(test::WaitFor([&] { return shown == 5; }));
            ASSERT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == 2 && form.MainTask().State() == stReady; }))
                << (prompt.Texts().empty() ? "" : prompt.Texts().back());
            auto* parameters = devices.GetDeviceAtIndex(1).FindService<TParameterService>("ParameterService");
            ASSERT_NE(parameters, nullptr);
            ASSERT_TRUE(test::WaitFor([&] { return Text(*parameters, 1420) != ""; })) << Text(*parameters, 1420);
            // The name is joined from the script's parts: 'VxAppl_' with version 1 and subversion
            // 0 gives VxAppl_Std_V1S0. The same two numbers stand alone in parameters 1450 and
            // 1451.
            EXPECT_EQ(Text(*parameters, 1420), "VxAppl_Std_V1S0");
            EXPECT_EQ(Text(*parameters, 1440), "VxAppl");
            EXPECT_EQ(Text(*parameters, 1445), "Std");
            EXPECT_EQ(Text(*parameters, 1450), "1");
            EXPECT_EQ(Text(*parameters, 1451), "0");
            EXPECT_EQ(Text(*parameters, 1457), "<none>");
            bool logged = false;
            // The lines are drained while the sink is still installed, and one mention of the
            // skipped parameter among them is enough.
            for (const MyAnsiString& line : log.Drain())
                logged = logged || line.find("no parameter 1457") != MyAnsiString::npos;
            DebugManager()->SetDebugingEnabled(enabled);
            DebugManager()->SetDebugMemo(memo);
            EXPECT_TRUE(logged);
        }
        // No file chosen: nothing.
        chosen.clear();
        prompt.Clear();
        create();
        ASSERT_TRUE(ready());
        // A cancelled file dialog is the user's choice, so the action ends without a message.
        EXPECT_TRUE(prompt.Texts().empty());
    }
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
