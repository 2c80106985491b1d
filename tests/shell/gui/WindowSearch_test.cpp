// "Find UPID..." and "Find Caption..." of the project window of the program
// started for real, with the simulated drive vx41 on a pseudo-terminal as
// COM7, logged in as USER: the search dialog typed into, the message of a
// missing UPID, the window moving to a hit, and the next-dialog of a caption
// search with the question that leads from the variables to the parameters,
// and a caption search whose drive is logged out while the dialog asks.
// One start per process: the composition lives until the process ends.
#include "devices/DevMan.h"
#include "kernel/CsServices.h"
#include "kernel/gui/QtText.h"
#include "parameters/ParSrv.h"
#include "platform/FileNames.h"
#include "parameters/gui/SearchPar.h"
#include "parameters/varService.h"
#include "shell/TreeSearch.h"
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
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace vo {
namespace {

// Types Text into the search dialog once it shows and presses OK.
void AnswerSearch(const QString& Text) {
    QTimer::singleShot(0, [=] {
        test::WaitFor([] { return dynamic_cast<TSearchParForm*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        auto* d = dynamic_cast<TSearchParForm*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->UPIDEdit->selectAll();
        QTest::keyClicks(d->UPIDEdit, Text);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
}

// Reads the next-dialog once it shows and presses OK (polled: it opens only
// after the search dialog has closed).
void AcceptHit(QString* Caption, QString* Upid, QString* Path) {
    auto* t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [=] {
        auto* d = dynamic_cast<TSearchNextForm*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        t->stop();
        t->deleteLater();
        *Caption = d->CaptionLabel->text();
        *Upid = d->UpidLabel->text();
        *Path = d->PathEdit->text();
        EXPECT_EQ(d->PathEdit->toolTip(), *Path);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    t->start(10);
}

TEST(WindowSearch, UPIDAndCaptionSearchMoveTheWindow) {
    const test::TTempFolder folder("search");
    const fs::path& root = folder.Path();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(runner);
    runner.Start();

    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        int exitCode = -1;
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& w = *form.Commanders().front();
        ASSERT_TRUE(vo::test::WaitForWindowExposed(&w));
        TDeviceManager& devices = *DeviceManager();
        test::AnswerLoginDialog("COM7", "USER", "user");
        w.Action(TTreeAction::Login)->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }));
        TDevice& box = devices.GetDevice("BOX1");
        TParameterService& params = *box.FindService<TParameterService>("ParameterService");
        TVariableService& vars = *box.FindService<TVariableService>("VariableService");
        ASSERT_TRUE(test::WaitFor([&] {
            return vars.ServiceStatus() == dsStarted && box.State() == dstStarted &&
                devices.Provider().Status() == psIdle && !devices.Provider().UpdateRequested() &&
                devices.Provider().UpdateLockCounter() == 0;
        }));
        const MyAnsiString top = "Project:\\\\" + box.Model().Caption();
        ASSERT_TRUE(test::WaitFor([&] { return w.PathStr().rfind(top, 0) == 0; })) << w.PathStr();
        w.UpdateActions();
        EXPECT_TRUE(w.Action(TTreeAction::FindUPID)->isEnabled());
        EXPECT_TRUE(w.Action(TTreeAction::FindCaption)->isEnabled());

        // A UPID the drive lacks.
        prompt.Clear();
        AnswerSearch("0F0F");
        w.Action(TTreeAction::FindUPID)->trigger();
        EXPECT_EQ(prompt.Texts(), std::vector<MyAnsiString>{"UPID: 0F0Fh not found!"});

        // A variable's UPID: the window shows its section.
        AnswerSearch("2071");
        w.Action(TTreeAction::FindUPID)->trigger();
        EXPECT_TRUE(test::WaitFor([&] { return w.PathStr() == top + "\\Variables\\Motion"; })) << w.PathStr();

        // From the section, a parameter's caption: no variable has it, Yes
        // searches the parameters, OK in the next-dialog goes there.
        prompt.Clear();
        prompt.Answer(mrYes);
        QString caption, upid, path;
        AnswerSearch("Limit Switch");
        AcceptHit(&caption, &upid, &path);
        w.Action(TTreeAction::FindCaption)->trigger();
        EXPECT_EQ(prompt.Texts(),
                  std::vector<MyAnsiString>{"Variable with name Limit Switch not found! Search for parameters?"});
        EXPECT_EQ(caption.toStdString(), "Limit Switch");
        EXPECT_EQ(upid.toStdString(), "2030h") << "the radio directory's UPID";
        EXPECT_TRUE(path.endsWith("Homing Method\\")) << path.toStdString();
        TParameter* child = params.FindParameterWithDeviceUPID(8244);
        ASSERT_NE(child, nullptr);
        const MyAnsiString expected = top + "\\Parameters\\" + FromQt(path);
        EXPECT_TRUE(test::WaitFor([&] { return w.PathStr() + "\\" == expected; }))
            << w.PathStr() << " vs " << expected;

        // The MC layer's parameter reference: written under the drive's tree
        // name and opened.
        std::vector<MyAnsiString> opened;
        form.OnOpenDocument = [&](const MyAnsiString& Target) {
            opened.push_back(Target);
            return true;
        };
        TParameter* mcTree = params.FindParameter(0x053C);
        const MyAnsiString tree = mcTree ? mcTree->GetStrValue() : MyAnsiString();
        const MyAnsiString reference = tree.empty() ? "MCTree.htm" : tree + ".htm";
        QAction* mc = nullptr;
        for (QAction* a : w.ParamDocMenu->actions())
            if (a->text() == "MC Layer")
                mc = a;
        ASSERT_NE(mc, nullptr);
        EXPECT_EQ(w.ParamDocMenu->actions().size(), 4);
        prompt.Clear();
        mc->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return !opened.empty(); })) << (prompt.Texts().empty() ? "" : prompt.Texts()[0]);
        const MyAnsiString file = opened[0];
        EXPECT_NE(file.find("RefDoc"), MyAnsiString::npos) << file;
        EXPECT_EQ(file.substr(file.size() - reference.size()), reference) << file;
        EXPECT_TRUE(fs::exists(StoredPathToRealPath(file)) || fs::exists(file.c_str())) << file;
        EXPECT_TRUE(prompt.Texts().empty());

        // Manuals, Motion Commands: the catalogue's reference, written and opened.
        opened.clear();
        w.MotionCmdsDoc->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return !opened.empty(); })) << (prompt.Texts().empty() ? "" : prompt.Texts()[0]);
        EXPECT_EQ(opened[0].substr(opened[0].size() - 18), "\\MotionCmdList.htm") << opened[0];
        EXPECT_NE(opened[0].find("RefDoc"), MyAnsiString::npos) << opened[0];
        std::error_code size_ec;
        EXPECT_GT(fs::file_size(StoredPathToRealPath(opened[0]), size_ec), 100u) << opened[0];
        EXPECT_TRUE(prompt.Texts().empty());

        // Manuals, Relevant Documents: the drive names a document that is not
        // installed; the submenu says so instead of opening empty.
        emit w.ManualsMenu->aboutToShow();
        if (w.RelevantDocsMenu->menuAction()->isEnabled()) {
            ASSERT_FALSE(w.RelevantDocsMenu->actions().isEmpty());
            for (QAction* a : w.RelevantDocsMenu->actions())
                EXPECT_TRUE(a->isEnabled() || a->text().endsWith(" (not installed)")) << a->text().toStdString();
        }
        bool namesMissing = false;
        for (QAction* a : w.RelevantDocsMenu->actions())
            namesMissing = namesMissing || (!a->isEnabled() && a->text().endsWith(" (not installed)"));
        EXPECT_TRUE(namesMissing) << "the sample drive names a reference that is not shipped";

        // All Documents: a manual that no program can show is reported.
        QAction* manual = nullptr;
        std::vector<QMenu*> menus{w.AllDocsMenu};
        while (!menus.empty() && !manual) {
            QMenu* m = menus.back();
            menus.pop_back();
            for (QAction* a : m->actions())
                if (a->menu())
                    menus.push_back(a->menu());
                else if (a->text().endsWith(".pdf"))
                    manual = a;
        }
        ASSERT_NE(manual, nullptr) << "the user manual is shipped next to the program";
        form.OnOpenDocument = [&](const MyAnsiString&) { return false; };
        prompt.Clear();
        manual->trigger();
        ASSERT_EQ(prompt.Texts().size(), 1u);
        EXPECT_EQ(prompt.Texts()[0].rfind("The document ", 0), 0u) << prompt.Texts()[0];
        EXPECT_NE(prompt.Texts()[0].find("could not be opened"), MyAnsiString::npos) << prompt.Texts()[0];
        form.OnOpenDocument = nullptr;

        // File, New, "Velkor-Ovra": another window at the same page, its
        // drive selector listing the open drive and showing it.
        const MyAnsiString here = w.PathStr();
        w.Action(TTreeAction::NewCommander)->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 2; }));
        TTreeAppForm& w2 = *form.Commanders().back();
        ASSERT_NE(&w2, &w);
        EXPECT_EQ(w2.PathStr(), here);
        EXPECT_EQ(w2.DeviceCbo->count(), 1);
        EXPECT_EQ(FromQt(w2.DeviceCbo->currentText()), box.Model().Caption());
        w2.close();
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1; }));

        // The drive is logged out while "Find Caption..." asks (the window's
        // Logout, run inside the dialog's loop): OK then searches nothing,
        // and the user learns why.
        const MyAnsiString shown = DriveNameAndPlace(box);
        prompt.Clear();
        bool loggedOut = false;
        QTimer::singleShot(0, [&] {
            test::WaitFor([] { return dynamic_cast<TSearchParForm*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
            auto* d = dynamic_cast<TSearchParForm*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            w.Action(TTreeAction::Logout)->trigger();
            loggedOut = test::WaitFor([&] { return devices.GetDeviceCount() == 0; });
            d->UPIDEdit->selectAll();
            QTest::keyClicks(d->UPIDEdit, "Limit Switch");
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        });
        w.Action(TTreeAction::FindCaption)->trigger();
        EXPECT_TRUE(loggedOut);
        EXPECT_EQ(prompt.Texts(), std::vector<MyAnsiString>{"Nothing was searched in " + shown + ": the drive was logged out while the dialog was open."});

        w.ExitWarningMenu->actions()[1]->trigger(); // no exit question
        w.close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
