// The project window's drive, firmware and user actions in the program
// started for real, with a simulated drive on a pseudo-terminal as COM7:
// reboot and stop with their questions, switching the user, a firmware
// download with Shift, a firmware script and the install settings, export
// and import of a configuration, dropped configuration files, the notice of a
// drive that stops answering, going offline and logging out; F2 on the project tree's captions.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "comm/OvraResults.h"
#include "devices/ComProbe.h"
#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "devices/gui/mdChkFrm.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "kernel/gui/PassWordDialog.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/TreeViewModel.h"
#include "motion/CommandTableSrv.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PtStr.h"
#include "platform/FileNames.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/RefObj.h"
#include "shell/gui/ConnectionLostDlg.h"
#include "shell/gui/NoticeArea.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QApplication>
#include <QLabel>
#include <QTreeView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <fstream>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

// The commands the drive got, by their first byte.
size_t Commands(SimRunner& R, uint8_t Cmd) {
    size_t n = 0;
    for (const SimBytes& f : R.Transcript().Frames(SimDirection::In))
        if (!f.empty() && static_cast<uint8_t>(f[0]) == Cmd)
            ++n;
    return n;
}

// Answers the next password dialog with User and Password (Cancel when
// User is nullptr); Count counts the showings.
void AnswerPassword(const char* User, const char* Password, int& Count) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=, &Count] {
        auto* dlg = qobject_cast<TPasswordDlg*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        ++Count;
        if (!User) {
            QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
            return;
        }
        dlg->UserEdt->setText(User);
        dlg->PasswordEdt->setText(Password);
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
    });
    timer->start();
}

// Takes every item the configuration transfers offer.
class TItemSelectionTaker {
public:
    TItemSelectionTaker() {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto* f = qobject_cast<TModCheckForm*>(QApplication::activeModalWidget())) {
                ++Taken;
                QTest::mouseClick(f->OkButton, Qt::LeftButton);
            }
        });
        FTimer.start();
    }
    int Taken = 0;

private:
    QTimer FTimer;
};


// A scripted prompt under which the test acts while a question is open:
// the program's other tasks run meanwhile, as under a real box.
class THookedPrompt : public test::TScriptedPrompt {
public:
    // Called once, at the next question, before it is answered.
    std::function<void(const TPromptRequest&)> WhileAsked;
    TModalResult Prompt(const TPromptRequest& Request) override {
        if (auto hook = std::exchange(WhileAsked, nullptr))
            hook(Request);
        return TScriptedPrompt::Prompt(Request);
    }
};

// Chooses the menu item of Action as a user does: a click on its menu in
// the window's menu bar, then on the item.
void ChooseFromMenu(QMainWindow& W, QAction* Action) {
    QMenuBar* bar = W.menuBar();
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->actions().contains(Action))
            top = a;
    ASSERT_NE(top, nullptr) << "no menu holds " << Action->text().toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    QMenu* menu = top->menu();
    ASSERT_TRUE(test::WaitFor([&] { return menu->isVisible(); })) << top->text().toStdString();
    ASSERT_TRUE(Action->isEnabled()) << Action->text().toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(Action).center());
}

void Drop(TTreeAppForm& W, const QStringList& Files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : Files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    // Straight to the window: the application passes drops only while a drag
    // of its own is under way.
    QDropEvent e(QPointF(W.width() / 2.0, W.height() / 2.0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(W).event(&e);
}

TEST(DriveActions, OnADriveAtCom7) {
    const test::TTempFolder folder("driveactions");
    const fs::path& root = folder.Path();
    fs::create_directories(root / "files");
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    runner.WithDrive([](SimDrive& d) {
        // An axis label of its own, which a configuration of the drive keeps.
        SimParameter& label = *d.FindParameter(0x2000);
        label.ram = MyAnsiString("Gantry").append(label.size - 6, '\0');
        label.rom = label.ram;
    });
    SimPtyTransport line(runner);
    runner.Start();

    THookedPrompt prompt;
    int exitCode = -1;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm* window = form.Commanders().front();
        TDeviceManager& devices = *DeviceManager();
        std::vector<TOpenDialogRequest> opened;
        MyAnsiString openAnswer;
        form.OnOpenDialog = [&](TOpenDialogRequest& R) {
            opened.push_back(R);
            R.FileName = openAnswer;
            return !openAnswer.empty();
        };
        MyAnsiString saveAnswer;
        form.OnSaveDialog = [&](TSaveDialogRequest& R) {
            R.FileName = saveAnswer;
            return !saveAnswer.empty();
        };
        bool shift = false;
        window->ShiftHeld = [&] { return shift; };
        auto run = [&](A Id) {
            window->UpdateActions();
            EXPECT_TRUE(window->Action(Id)->isEnabled()) << TreeActionDef(Id).Name;
            window->Action(Id)->trigger();
        };

        test::AnswerLoginDialog("COM7", "USER", "user");
        window->Action(A::Login)->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }));
        ASSERT_TRUE(test::WaitFor([&] { return window->GlobalDevice() != nullptr; }));
        TDevice& box = *window->GlobalDevice();
        auto* status = box.FindService<TStatusService>("StatusService");
        ASSERT_NE(status, nullptr);
        ASSERT_TRUE(test::WaitFor([&] { return status->GetOnline(); }));

        // F2 edits the caption of a caption directory only; the edit ends with
        // "end of editing" and the node keeps its caption.
        {
            auto* parameters = box.FindService<TParameterService>("ParameterService");
            ASSERT_NE(parameters, nullptr);
            auto* capDir = dynamic_cast<TCapDirParameter*>(parameters->FindParameter(8195));
            ASSERT_NE(capDir, nullptr);
            TTreeViewWidget& tree = *window->MainTreeView;
            auto pathOf = [](const TModelItem& Item) {
                MyAnsiString path;
                for (const TModelItem* m = &Item; m && m->Parent(); m = m->Parent())
                    path = m->Caption() + (path.empty() ? "" : "\\") + path;
                return "Project:\\\\" + path;
            };
            // The editor open on the current node, if any.
            auto editor = [&] { return qobject_cast<QLineEdit*>(tree.indexWidget(tree.currentIndex())); };
            prompt.Clear();
            window->SetPathStr("Project:\\\\" + box.Model().Caption() + "\\Parameters");
            ASSERT_TRUE(test::WaitFor([&] { return tree.currentIndex().data().toString() == "Parameters"; }));
            tree.setFocus();
            QTest::keyClick(&tree, Qt::Key_F2);
            EXPECT_EQ(editor(), nullptr);
            const MyAnsiString caption = capDir->Model().Caption();
            window->SetPathStr(pathOf(capDir->Model()));
            ASSERT_TRUE(test::WaitFor([&] { return tree.currentIndex().data().toString() == ToQt(caption); }))
                << pathOf(capDir->Model());
            QTest::keyClick(&tree, Qt::Key_F2);
            QLineEdit* edit = editor();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), ToQt(caption));
            edit->setText("Slide");
            QTest::keyClick(edit, Qt::Key_Return);
            ASSERT_TRUE(test::WaitFor([&] { return editor() == nullptr; }));
            EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"end of editing"}));
            EXPECT_EQ(capDir->Model().Caption(), caption);
            EXPECT_EQ(tree.currentIndex().data().toString(), ToQt(caption));
            // Escape ends an edit without a word.
            tree.setFocus();
            QTest::keyClick(&tree, Qt::Key_F2);
            ASSERT_NE(editor(), nullptr);
            QTest::keyClick(editor(), Qt::Key_Escape);
            EXPECT_TRUE(test::WaitFor([&] { return editor() == nullptr; }));
            EXPECT_EQ(prompt.Count(), 1u);
        }

        // Reboot: Cancel sends nothing, Yes sends 22; the drive comes back
        // with its firmware running, as after power-up.
        runner.WithDrive([](SimDrive& d) { d.SetRunning(false); });
        ASSERT_TRUE(test::WaitFor([&] { return !status->GetRunning() && status->GetOnline(); }));
        prompt.Clear();
        prompt.Answer(mrCancel);
        run(A::Reboot);
        // a reboot and a stop name the drive and its port, also with one
        // drive, on a line before the question, which stays whole
        ASSERT_EQ(prompt.Texts(),
                  (std::vector<MyAnsiString>{"VX41 axis 1 on COM7:\rDo you really want to reboot the drive?"}));
        prompt.Answer(mrYes);
        run(A::Reboot);
        ASSERT_TRUE(test::WaitFor([&] { return Commands(runner, 0x22) == 1; }));
        ASSERT_TRUE(test::WaitFor([&] { return status->GetOnline() && status->GetRunning(); }));
        EXPECT_EQ(prompt.Count(), 2u) << "a reboot the drive confirmed is not told in a box";
        // A reboot the drive refuses is told, in the words of the script
        // class's Restart (Drive > Reboot... in the menu).
        runner.WithDrive([](SimDrive& d) { d.SetRunning(false); });
        ASSERT_TRUE(test::WaitFor([&] { return !status->GetRunning() && status->GetOnline(); }));
        runner.Faults().Add("cmd=22 times=1 status=C4");
        prompt.Clear();
        prompt.Answer(mrYes);
        window->UpdateActions();
        ChooseFromMenu(*window, window->Action(A::Reboot));
        ASSERT_TRUE(test::WaitFor([&] { return prompt.Count() == 2; }));
        EXPECT_EQ(prompt.Texts()[1], "VX41 axis 1 on COM7 was not restarted: the drive refused the reset (22h) (" + GetOvraErrorMessage(0xC4) + ").");
        EXPECT_EQ(Commands(runner, 0x22), 2u);
        // Another drive answers once in its place while the question is
        // open (the original answers again after it): the reset could reach
        // the other one, so nothing is sent, and the box says so.
        runner.Faults().Clear();
        ASSERT_TRUE(test::WaitFor([&] { return status->GetOnline() && box.DeviceType() == dtOnline; }));
        {
            const uint64_t changes = status->DriveChangeCount();
            prompt.Clear();
            prompt.WhileAsked = [&](const TPromptRequest&) {
                // The program says that another drive answers; the user
                // answers Retry, and the original drive answers again.
                QTimer retry;
                retry.setInterval(20);
                QObject::connect(&retry, &QTimer::timeout, [] {
                    if (auto* dlg = qobject_cast<TConnectionLostDlg*>(QApplication::activeModalWidget()))
                        QTest::mouseClick(dlg->RetryBtn, Qt::LeftButton);
                });
                retry.start();
                runner.Faults().Add("cmd=03 times=1 swapid");
                EXPECT_TRUE(test::WaitFor([&] {
                    return status->DriveChangeCount() > changes && status->GetOnline() && box.DeviceType() == dtOnline;
                })) << "the original drive answers again";
            };
            prompt.Answer(mrYes);
            window->UpdateActions();
            ChooseFromMenu(*window, window->Action(A::Reboot));
            ASSERT_TRUE(test::WaitFor([&] { return prompt.Count() >= 2; }));
            EXPECT_EQ(prompt.Texts()[1], "VX41 axis 1 on COM7 was not restarted: another drive answered in its place "
                                         "(the drive has changed); nothing was sent to the drive.");
            // Nothing goes at the status service's next steps either.
            const uint64_t answers = status->StatusAnswerCount();
            ASSERT_TRUE(test::WaitFor([&] { return status->StatusAnswerCount() > answers + 2; }));
            EXPECT_EQ(Commands(runner, 0x22), 2u) << "a reset went to the drive";
            EXPECT_EQ(prompt.Count(), 2u);
        }
        runner.WithDrive([](SimDrive& d) { d.SetRunning(true); });
        ASSERT_TRUE(test::WaitFor([&] { return status->GetOnline() && status->GetRunning(); }));

        // Stop: no question while the firmware does not run.
        runner.WithDrive([](SimDrive& d) { d.SetRunning(false); });
        ASSERT_TRUE(test::WaitFor([&] { return !status->GetRunning() && status->GetOnline(); }));
        window->UpdateActions();
        EXPECT_EQ(window->Action(A::Stop)->property("imageIndex").toInt(), 143);
        EXPECT_EQ(window->Action(A::Stop)->icon().cacheKey(), ProgramImage(143).cacheKey());
        prompt.Clear();
        run(A::Stop);
        EXPECT_TRUE(prompt.Texts().empty());
        ASSERT_TRUE(test::WaitFor([&] { return Commands(runner, 0x21) == 1; }));
        // While it runs the user is asked.
        runner.WithDrive([](SimDrive& d) { d.SetRunning(true); });
        ASSERT_TRUE(test::WaitFor([&] { return status->GetRunning(); }));
        window->UpdateActions();
        EXPECT_EQ(window->Action(A::Stop)->property("imageIndex").toInt(), 52);
        EXPECT_EQ(window->Action(A::Stop)->icon().cacheKey(), ProgramImage(52).cacheKey());
        prompt.Answer(mrCancel);
        run(A::Stop);
        EXPECT_EQ(prompt.Texts(),
                  (std::vector<MyAnsiString>{"VX41 axis 1 on COM7:\rDo you really want to stop the firmware?"}));
        prompt.Answer(mrYes);
        run(A::Stop);
        ASSERT_TRUE(test::WaitFor([&] { return Commands(runner, 0x21) == 2; }));

        // Switch user: a password differing in case is refused and asked
        // again; the right one makes the user SERVICE.
        {
            int shown = 0;
            prompt.Clear();
            AnswerPassword("service", "SERVICE", shown);
            QTimer::singleShot(0, [&] {
                test::WaitFor([&] { return shown == 1 && prompt.Count() == 1; }, 5000);
                AnswerPassword("service", "service", shown);
            });
            run(A::SwitchUser);
            EXPECT_EQ(shown, 2);
            EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"Wrong user name or password!"}));
            EXPECT_EQ(box.GetStrVar("UserName"), "SERVICE");
            EXPECT_EQ(box.GetUserPermission(), 7);
            EXPECT_NE(box.Model().Caption().find("(SERVICE)"), MyAnsiString::npos) << box.Model().Caption();
            // A node hidden by design (the units) stays hidden; the others
            // show as the user's permission says.
            auto* units = box.FindService<TDeviceService>("UnitService");
            ASSERT_TRUE(units && units->ModelNode());
            EXPECT_FALSE(units->ModelNode()->GetVisible());
            int shownNodes = 0;
            for (int i = 0; i < box.GetServiceCount(); ++i) {
                TDeviceService& s = box.GetServiceWithIndex(i);
                if (!s.ModelNode())
                    continue;
                EXPECT_EQ(s.ModelNode()->GetVisible(), s.GetNodeVisibleForUser()) << s.Name();
                shownNodes += s.ModelNode()->GetVisible() ? 1 : 0;
            }
            EXPECT_GT(shownNodes, 0);
        }

        // Export, then import of the same file at level 7: Load (with the
        // firmware stopped: no question before the parameters go in).
        runner.WithDrive([](SimDrive& d) { d.SetRunning(false); });
        ASSERT_TRUE(test::WaitFor([&] { return !status->GetRunning() && status->GetOnline(); }));
        TItemSelectionTaker selection;
        {
            saveAnswer = RealPathToStored(root / "files" / "export.vkc");
            run(A::Export);
            ASSERT_TRUE(test::WaitFor([&] { return fs::exists(root / "files" / "export.vkc"); }))
                << selection.Taken << " " << (prompt.Texts().empty() ? "" : prompt.Texts().back());
            EXPECT_EQ(form.Settings().OpenSaveConfigDir, RealPathToStored(root / "files") + "\\");
            EXPECT_EQ(selection.Taken, 1);
            TConfigTransfer& transfer = box.FindService<TModuleService>("ModuleService")->ConfigTransfer();
            // The export ends saying where the file went.
            const MyAnsiString saved = "The configuration was saved to \"" + DisplayPath(saveAnswer) + "\".";
            ASSERT_TRUE(test::WaitFor([&] {
                return transfer.ExecuteCommand() == ecIdle && !prompt.Texts().empty() && prompt.Texts().back() == saved;
            })) << (prompt.Texts().empty() ? "" : prompt.Texts().back());
            prompt.Clear();
            openAnswer = saveAnswer;
            run(A::Import);
            EXPECT_EQ(opened.back().Filter, "Configuration (*.vkc)|*.vkc|All files (*.*)|*.*");
            ASSERT_TRUE(test::WaitFor([&] { return selection.Taken == 2 && transfer.ExecuteCommand() == ecIdle; }));
            EXPECT_TRUE(transfer.ActionSuccess());
            EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{LangText("ImportSuccessfully")}));
            EXPECT_EQ(transfer.FileName(), saveAnswer);

            // As GUEST (level 1) the import takes every item: no selection.
            int shown = 0;
            AnswerPassword("guest", "", shown);
            run(A::SwitchUser);
            ASSERT_EQ(box.GetUserPermission(), 1);
            // The command table is no page of a GUEST: Services, "Command
            // Table" says so instead of stopping at the drive in silence.
            auto* table = box.FindService<TDeviceService>("CommandTableService");
            ASSERT_TRUE(table && table->ModelNode());
            ASSERT_FALSE(table->ModelNode()->GetVisible());
            const MyAnsiString top = "Project:\\\\" + box.Model().Caption();
            ASSERT_TRUE(test::WaitFor([&] { return window->PathStr().rfind(top, 0) == 0; })) << window->PathStr();
            prompt.Clear();
            run(A::ShowCommandTable);
            EXPECT_EQ(prompt.Texts(),
                      (std::vector<MyAnsiString>{"The page Command Table is not available to the user GUEST."}));
            prompt.Clear();
            run(A::ShowParameters);
            EXPECT_TRUE(prompt.Texts().empty());
            EXPECT_EQ(window->PathStr(), top + "\\Parameters");
            prompt.Clear();
            run(A::Import);
            ASSERT_TRUE(test::WaitFor([&] { return !prompt.Texts().empty() && transfer.ExecuteCommand() == ecIdle; }));
            EXPECT_EQ(selection.Taken, 2);
            EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{LangText("ImportSuccessfully")}));
            AnswerPassword("service", "service", shown);
            run(A::SwitchUser);
            ASSERT_EQ(box.GetUserPermission(), 7);

            // While a transfer runs, Export and Import start nothing and say
            // why, before a file is asked for.
            prompt.Clear();
            const MyAnsiString running = saveAnswer;
            ASSERT_TRUE(transfer.Save(running));
            saveAnswer = RealPathToStored(root / "files" / "second.vkc");
            run(A::Export);
            run(A::Import);
            const MyAnsiString busy = "' is still running. Please try again when it has ended.";
            ASSERT_EQ(prompt.Texts().size(), 2u);
            EXPECT_NE(prompt.Texts()[0].find(" cannot be exported now: the export to '" + DisplayPath(running) + busy),
                      MyAnsiString::npos)
                << prompt.Texts()[0];
            EXPECT_NE(prompt.Texts()[1].find(" cannot be imported now: the export to '" + DisplayPath(running) + busy),
                      MyAnsiString::npos)
                << prompt.Texts()[1];
            ASSERT_TRUE(test::WaitFor([&] { return transfer.ExecuteCommand() == ecIdle; }));
            EXPECT_FALSE(fs::exists(root / "files" / "second.vkc"));
            EXPECT_EQ(transfer.FileName(), running);

            // A name in a folder that does not exist: the configuration goes
            // into an archive in the deepest folder that does, the box names
            // the entry of that archive, and only the owner may read it.
            prompt.Clear();
            saveAnswer = RealPathToStored(root / "files" / "nofolder" / "x.vkc");
            run(A::Export);
            const MyAnsiString inArchive = "The configuration was saved to the entry \"x.vkc\" of the archive \"" +
                DisplayPath(RealPathToStored(root / "files" / "nofolder.sla")) + "\".";
            ASSERT_TRUE(test::WaitFor([&] {
                return transfer.ExecuteCommand() == ecIdle && !prompt.Texts().empty() && prompt.Texts().back() == inArchive;
            })) << (prompt.Texts().empty() ? "" : prompt.Texts().back());
            EXPECT_FALSE(fs::exists(root / "files" / "nofolder"));
            EXPECT_EQ(fs::status(root / "files" / "nofolder.sla").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            // The dialogs remember the folder that holds the archive, never
            // the missing one.
            EXPECT_EQ(form.Settings().OpenSaveConfigDir, RealPathToStored(root / "files") + "\\");
            saveAnswer = running;
            openAnswer.clear();
        }

        // "Install Firmware ...": the script sees the four install settings
        // and may change them; a port name changed only in letter case is
        // no change.
        {
            TProgramRegistry& install = InstallConfigRegistry();
            install.SetIntKey("InstallConfig\\InstIPAddress", 0x7F000005);
            install.SetIntKey("InstallConfig\\InstDevMACID", 7);
            install.SetStrKey("InstallConfig\\InstPortName", "COM1");
            install.SetStrKey("InstallConfig\\InstUserName", "USER");
            TShellSettings settings = form.Settings();
            settings.InstallConfigChangedByScript = false;
            form.SetSettings(settings);
            auto script = [&](const char* Name, const std::string& Body) {
                std::ofstream(root / "files" / Name) << "[B\n"
                                                     << Body << "\n]\n";
                openAnswer = RealPathToStored(root / "files" / Name);
                run(A::InstallFirmware);
                EXPECT_EQ(opened.back().Filter, "Script (*.sct)|*.sct");
            };
            script("seen.sct", "/InstUserName InstIPAddress cvs ' ' add InstMACID cvs add ' ' add InstPortName add ' ' "
                               "add InstUserName add def /InstPortName 'com1' def");
            ASSERT_TRUE(test::WaitFor([&] { return install.GetStrKey("InstallConfig\\InstUserName") != "USER"; }));
            EXPECT_EQ(install.GetStrKey("InstallConfig\\InstUserName"), "2130706437 7 COM1 USER");
            EXPECT_EQ(install.GetStrKey("InstallConfig\\InstPortName"), "COM1");
            EXPECT_TRUE(form.Settings().InstallConfigChangedByScript);
            script("port.sct", "/InstPortName 'COM9' def /InstMACID 12 def");
            ASSERT_TRUE(test::WaitFor([&] { return install.GetIntKey("InstallConfig\\InstDevMACID") == 12; }));
            EXPECT_EQ(install.GetStrKey("InstallConfig\\InstPortName"), "COM9");
            // The values are in the script's own dictionary, which "end" at
            // its top refuses to drop: its handler's change goes back.
            script("end.sct", "[B end /InstMACID 20 def] [B pop /InstMACID 21 def] tryexcept");
            ASSERT_TRUE(test::WaitFor([&] { return install.GetIntKey("InstallConfig\\InstDevMACID") == 21; }));
            // A script that fails says so in an error box, with its file.
            prompt.Clear();
            script("fails.sct", "/x 1 def\nnosuchname");
            ASSERT_TRUE(test::WaitFor([&] { return !prompt.Texts().empty(); }));
            const MyAnsiString said = prompt.Texts().back();
            EXPECT_EQ(prompt.Requests().back().Kind, TMsgDlgType::mtError);
            EXPECT_NE(said.find("fails.sct"), MyAnsiString::npos) << said;
            EXPECT_NE(said.find("\"" + (root / "files" / "fails.sct").string() + "\" failed"), MyAnsiString::npos) << said;
            EXPECT_NE(said.find("[fails.sct, 3]"), MyAnsiString::npos) << said; // the line of nosuchname
            EXPECT_NE(said.find("nosuchname"), MyAnsiString::npos) << said;
            openAnswer.clear();
        }

        // One dropped configuration opens offline; two do nothing.
        {
            fs::copy_file(root / "files" / "export.vkc", root / "files" / "drop.Vkc");
            const int before = devices.GetDeviceCount();
            std::vector<MyAnsiString> dropped;
            auto drop = window->OnDropConfiguration;
            window->OnDropConfiguration = [&](const MyAnsiString& F) {
                dropped.push_back(F);
                drop(F);
            };
            Drop(*window, {QString::fromStdString((root / "files" / "drop.Vkc").string()), QString::fromStdString((root / "files" / "export.vkc").string())});
            EXPECT_EQ(devices.GetDeviceCount(), before);
            // The login dialog comes in its offline form: the configuration's
            // user password, OK.
            QTimer::singleShot(0, [] {
                test::WaitFor([] { return DeviceLoginDialog() && DeviceLoginDialog()->isVisible(); }, 5000);
                if (TDeviceLoginDialog* d = DeviceLoginDialog()) {
                    d->UserEdt->setText("USER");
                    d->PasswordEdt->setText("user");
                    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
                }
            });
            Drop(*window, {QString::fromStdString((root / "files" / "drop.Vkc").string())});
            ASSERT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == before + 1 && form.MainTask().State() == stReady; }))
                << dropped.size() << " " << (dropped.empty() ? "" : dropped[0]) << " " << devices.GetDeviceCount() << " " << MainStateText(form.MainTask().State()) << " "
                << (prompt.Texts().empty() ? "" : prompt.Texts().back());
            TDevice& offline = devices.GetDeviceAtIndex(devices.GetDeviceCount() - 1);
            EXPECT_EQ(offline.DeviceType(), dtOffline);
            auto* parameters = offline.FindService<TParameterService>("ParameterService");
            ASSERT_NE(parameters, nullptr);
            ASSERT_NE(parameters->FindParameter(8192), nullptr);
            EXPECT_TRUE(test::WaitFor([&] { return parameters->FindParameter(8192)->GetStrValue() == "Gantry"; }))
                << parameters->FindParameter(8192)->GetStrValue();
        }

        // Back to the drive at COM7.
        window->SetPathStr("Project:\\\\" + box.Model().Caption() + "\\Parameters");
        ASSERT_TRUE(test::WaitFor([&] { return window->GlobalDevice() == &box; })) << box.Model().Caption();

        // A drive that stops answering: the window says so above its views
        // (the views keep the last values the drive gave) until it answers
        // again, naming it with its port (a drive opened from its
        // configuration may bear the same name).
        {
            TNoticeText& notice = *window->LostDriveNoticeText;
            window->UpdateActions();
            EXPECT_TRUE(window->LostDriveNotice->isHidden());
            const int silent = runner.Faults().Add("times=0 drop");
            ASSERT_TRUE(test::WaitFor([&] { return box.DeviceType() == dtConnectionLost; }));
            window->UpdateActions();
            EXPECT_FALSE(window->LostDriveNotice->isHidden());
            EXPECT_EQ(FromQt(notice.text()),
                      "The connection to the drive " + box.Caption() +
                          " on COM7 is lost: the values shown are not current; reads and writes fail until it answers "
                          "again.");
            runner.Faults().Remove(silent);
            ASSERT_TRUE(test::WaitFor([&] { return box.DeviceType() == dtOnline; }));
            window->UpdateActions();
            EXPECT_TRUE(window->LostDriveNotice->isHidden());
        }

        // Go offline: Yes sends 02, the device becomes an offline one.
        {
            prompt.Clear();
            prompt.Answer(mrYes);
            run(A::GoOffline);
            // with an offline drive beside it the question names the drive
            EXPECT_EQ(prompt.Texts(),
                      (std::vector<MyAnsiString>{"VX41 axis 1 on COM7:\rDo you really want to go offline?"}));
            ASSERT_TRUE(test::WaitFor([&] { return Commands(runner, 0x02) >= 1 && box.DeviceType() == dtOffline; }));
        }

        // Logged in again: logout removes the drive and its node; "Software
        // ..." with Shift hands the file to the status service.
        auto loginAgain = [&]() -> TDevice* {
            const int before = devices.GetDeviceCount();
            // The drive gone offline or logged out lets go of its port on the
            // server's thread, a little later; the dialog lists only ports
            // that open when it shows.
            if (!test::WaitFor([] { return ComPortCanOpen("COM7"); }))
                return nullptr;
            test::AnswerLoginDialog("COM7", "USER", "user");
            window->Action(A::Login)->trigger();
            if (!test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == before + 1; }))
                return nullptr;
            TDevice* d = nullptr;
            for (int i = 0; i < devices.GetDeviceCount(); ++i)
                if (devices.GetDeviceAtIndex(i).DeviceType() == dtOnline)
                    d = &devices.GetDeviceAtIndex(i);
            if (!d)
                return nullptr;
            window->SetPathStr("Project:\\\\" + d->Model().Caption() + "\\Parameters");
            if (!test::WaitFor([&] {
                    return window->GlobalDevice() == d && d->State() == dstStarted &&
                        d->FindService<TStatusService>("StatusService")->GetOnline();
                }))
                return nullptr;
            return d;
        };
        {
            TDevice* d = loginAgain();
            ASSERT_NE(d, nullptr);
            TDevice& box = *d;
            // A command table changed here and not downloaded is asked for
            // by name; No keeps the drive logged in.
            {
                auto* ct = box.FindService<TCommandTableService>("CommandTableService");
                ASSERT_NE(ct, nullptr);
                ASSERT_TRUE(test::WaitFor([&] { return ct->GetReady() && ct->Table(); }));
                ct->Table()->InitTableEntry(5);
                const std::size_t logouts = Commands(runner, 0x02);
                // Return on the real box takes No.
                {
                    TQtUserPrompt boxes;
                    const TUserPromptScope real(boxes);
                    QString asked;
                    QTimer look;
                    test::OnBoxShown(look, [&](QMessageBox& Box) {
                        asked = Box.text();
                        QTest::keyClick(&Box, Qt::Key_Return);
                    });
                    look.start();
                    run(A::Logout);
                    EXPECT_TRUE(asked.endsWith("Log out anyway?")) << asked.toStdString();
                    EXPECT_EQ(window->GlobalDevice(), &box);
                    EXPECT_EQ(box.State(), dstStarted);
                    EXPECT_EQ(Commands(runner, 0x02), logouts);
                }
                prompt.Clear();
                prompt.Answer(mrNo);
                run(A::Logout);
                EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"Logging out of " + box.DisplayName() + " on COM7 drops work that exists nowhere else:\n- the command table, changed "
                                                                                                             "and not downloaded\nLog out anyway?"}));
                EXPECT_EQ(prompt.Requests().back().Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
                EXPECT_EQ(window->GlobalDevice(), &box);
                EXPECT_EQ(box.State(), dstStarted);
                EXPECT_EQ(Commands(runner, 0x02), logouts);
                prompt.Answer(mrYes); // the logout below goes on
            }
            // Logout removes the drive and its node.
            {
                const int before = devices.GetDeviceCount();
                const MyAnsiString name = box.Name();
                ASSERT_NE(window->CurrentView(), nullptr);
                run(A::Logout);
                // Its view is taken away at once, not only with the tree.
                EXPECT_EQ(window->CurrentView(), nullptr);
                EXPECT_EQ(window->GlobalDevice(), nullptr);
                ASSERT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == before - 1; }));
                EXPECT_FALSE(devices.DeviceExists(name));
                EXPECT_EQ(devices.ModelManager().Root().GetChildCount(), before - 1);
            }
        }
        // The drive is logged out while the stop question is open (a script
        // does it, inside the question's loop): Yes then stops nothing,
        // reaches no freed service and says why.
        {
            TDevice* d = loginAgain();
            ASSERT_NE(d, nullptr);
            auto* st = d->FindService<TStatusService>("StatusService");
            const MyAnsiString name = d->Name();
            const MyAnsiString label = DriveNameAndPlace(*d);
            runner.WithDrive([](SimDrive& D) { D.SetRunning(true); });
            ASSERT_TRUE(test::WaitFor([&] { return st->GetRunning(); }));
            const int before = devices.GetDeviceCount();
            const std::size_t stops = Commands(runner, 0x21);
            struct TLogoutOnAsk : TUserPrompt {
                std::function<void()> Do;
                std::vector<MyAnsiString> Told;
                TModalResult Prompt(const TPromptRequest&) override {
                    Do();
                    return mrYes;
                }
                void Notify(const TPromptRequest& R) override { Told.push_back(R.Text); }
            } ask;
            int asked = 0;
            ask.Do = [&] {
                if (++asked > 1)
                    return;
                window->Action(A::Logout)->trigger();
                EXPECT_TRUE(test::WaitFor([&] { return devices.GetDeviceCount() == before - 1; }));
            };
            {
                const TUserPromptScope scope(ask);
                run(A::Stop);
            }
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(Commands(runner, 0x21), stops);
            EXPECT_FALSE(devices.DeviceExists(name));
            EXPECT_EQ(ask.Told, std::vector<MyAnsiString>{"The firmware of " + label + " was not stopped: the drive was logged out while the "
                                                                                       "question was open."});
        }
        TDevice* again = loginAgain();
        ASSERT_NE(again, nullptr);
        // "Software ..." with Shift: the file goes to the status service.
        {
            shift = true;
            openAnswer = RealPathToStored(root / "files" / "fw.h86");
            std::ofstream(root / "files" / "fw.h86") << ":00000001FF\n";
            run(A::DownloadSoftware);
            ASSERT_FALSE(opened.empty());
            EXPECT_EQ(opened.back().DefaultExt, "h86");
            EXPECT_EQ(opened.back().Filter.substr(0, 24), "H86 file (*.h86)|*.h86|E");
            // It starts in the firmware folder beside the program.
            EXPECT_EQ(StoredPathToRealPath(opened.back().InitialDir).filename(), "Firmware")
                << opened.back().InitialDir;
            auto* status = again->FindService<TStatusService>("StatusService");
            EXPECT_TRUE(status->SetupRequest());
            EXPECT_EQ(status->SetupFileName(), openAnswer);
            EXPECT_TRUE(status->SetupDebugMode());
            shift = false;
            openAnswer.clear();
            // Opened again (and cancelled): it starts where the last
            // firmware came from.
            run(A::DownloadSoftware);
            EXPECT_EQ(opened.back().InitialDir, FolderPart(RealPathToStored(root / "files" / "fw.h86")));
        }

        // A script ended just before the program closes: its task is freed
        // after the main form, from the autorelease pool.
        std::ofstream(root / "files" / "last.sct") << "[B /InstMACID 13 def ]\n";
        openAnswer = RealPathToStored(root / "files" / "last.sct");
        run(A::InstallFirmware);
        openAnswer.clear();
        ASSERT_TRUE(test::WaitFor([] { return InstallConfigRegistry().GetIntKey("InstallConfig\\InstDevMACID") == 13; }));

        // Closing the program writes the install settings the scripts changed,
        // and logs the drive out first: also while the firmware download
        // started above waits in the script debugger and holds the status
        // service (its drive then is logged out and closed directly).
        TScopedTimeOverride quick(ShutDownLimit, 1000);
        const std::size_t logouts = Commands(runner, 0x02);
        prompt.Answer(mrYes);
        window->close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
        EXPECT_EQ(Commands(runner, 0x02), logouts + 1);
        EXPECT_FALSE(runner.WithDrive([](SimDrive& D) { return D.Owner().has_value(); }));
    }
    const std::string saved = test::ReadText(root / "config" / "Velkor" / "Velkor-Ovra - 4.2" / "ViewConfig.ini");
    EXPECT_NE(saved.find("/InstPortName 'COM9'"), std::string::npos) << saved;
    EXPECT_NE(saved.find("/InstDevMACID 13"), std::string::npos) << saved;
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
