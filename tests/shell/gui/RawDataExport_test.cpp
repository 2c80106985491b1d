// The raw data export, the UPID list and the value list saves of the
// project tree window with the drive vx41 on COM7: the selection dialog
// answered through its widgets, the files' headers and blocks, and an export
// that ends before a file is chosen.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/RawDataChkFrm.h"

#include "devices/DevMan.h"
#include "kernel/CsServices.h"
#include "parameters/ParPrt.h"
#include "platform/FileNames.h"
#include "storagelib/RefObj.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;


// Answers the selection dialog once it shows: Presses on the entries with
// those texts, then Ok (or Cancel).
void AnswerSelection(std::vector<MyAnsiString> Presses, bool Ok, bool& Shown) {
    QTimer::singleShot(0, [Presses, Ok, &Shown] {
        test::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        auto* form = dynamic_cast<TRawDataCheckForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        Shown = true;
        for (const MyAnsiString& text : Presses) {
            QTreeWidgetItem* item = form->Item(text);
            if (!item)
                continue;
            form->TreeView->scrollToItem(item);
            QTest::mouseClick(form->TreeView->viewport(), Qt::LeftButton, {}, form->TreeView->visualItemRect(item).center());
        }
        QTest::mouseClick(Ok ? form->Button1 : form->Button2, Qt::LeftButton);
    });
}

TEST(RawDataExport, FilesOfTheWindowsDrive) {
    const test::TTempFolder folder("rawdata");
    const fs::path& root = folder.Path();
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(runner);
    runner.Start();
    test::TScriptedPrompt prompt;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [](int) {};
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& w = *form.Commanders().front();
        TDeviceManager& devices = *DeviceManager();
        MyAnsiString saveAnswer;
        std::vector<TSaveDialogRequest> asked;
        form.OnSaveDialog = [&](TSaveDialogRequest& R) {
            asked.push_back(R);
            R.FileName = saveAnswer;
            return !saveAnswer.empty();
        };
        test::AnswerLoginDialog("COM7", "USER", "user");
        w.Action(A::Login)->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }));
        ASSERT_TRUE(test::WaitFor([&] { return w.GlobalDevice() != nullptr; }));
        w.UpdateActions();
        EXPECT_TRUE(w.Action(A::ExportRawData)->isEnabled());
        EXPECT_TRUE(w.Action(A::SaveParameter)->isEnabled());
        EXPECT_FALSE(w.DriveMenu->findChild<QMenu*>("ExportRawDataMenu")->menuAction()->isVisible());

        // All parameters by default.
        const fs::path all = root / "all.pvl";
        saveAnswer = RealPathToStored(all);
        bool shown = false;
        AnswerSelection({}, true, shown);
        w.Action(A::ExportRawData)->trigger();
        EXPECT_TRUE(shown);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Filter, "Raw Data File (*.pvl)|*.pvl");
        EXPECT_EQ(asked[0].DefaultExt, "pvl");
        // A name is proposed: the drive's, as the configuration export has it.
        const MyAnsiString proposed = asked[0].FileName;
        const MyAnsiString caption = w.GlobalDevice()->Caption();
        ASSERT_FALSE(caption.empty());
        EXPECT_EQ(proposed.substr(proposed.rfind('\\') + 1), caption + ".pvl") << proposed;
        const std::string allText = test::ReadText(all);
        EXPECT_EQ(allText.rfind("@FileType,PVL\r\n@FormatVersion,1\r\n\r\n@StartObject,Parameter\r\n@TreeFileName,", 0), 0u)
            << allText.substr(0, 200);

        // "Changed Parameters Only": fewer lines, same header.
        const fs::path changed = root / "changed.pvl";
        saveAnswer = RealPathToStored(changed);
        AnswerSelection({"Changed Parameters Only"}, true, shown);
        w.Action(A::ExportRawData)->trigger();
        const std::string changedText = test::ReadText(changed);
        EXPECT_EQ(changedText.rfind("@FileType,PVL\r\n@FormatVersion,1\r\n", 0), 0u);
        EXPECT_LT(changedText.size(), allText.size());

        // Every child unchecked: the root is off and no file is asked for.
        asked.clear();
        AnswerSelection({"Parameters", "Curves", "Command Table Entries"}, true, shown);
        w.Action(A::ExportRawData)->trigger();
        EXPECT_TRUE(asked.empty());
        // Cancel ends it too.
        AnswerSelection({}, false, shown);
        w.Action(A::ExportRawData)->trigger();
        EXPECT_TRUE(asked.empty());

        // The UPID list.
        const fs::path upids = root / "upids.csv";
        saveAnswer = RealPathToStored(upids);
        w.CreateUPIDListFile();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Filter, "UPID List (*.csv)|*.csv");
        EXPECT_EQ(test::ReadText(upids).rfind("@FileType,UPID_LIST\r\n@FormatVersion,1\r\n\r\n@StartObject,Parameter\r\n", 0), 0u);

        // The hidden "All Parameters" save makes a whole list file in the
        // writer's turn.
        const fs::path saved = root / "saved.pvl";
        saveAnswer = RealPathToStored(saved);
        w.Action(A::SaveParameter)->trigger();
        ASSERT_TRUE(test::WaitFor([&] {
            return ParameterTreePrint().State() == TTreePrintState::stReady && !ParameterTreePrint().Client().GetConnected();
        }));
        EXPECT_EQ(test::ReadText(saved), allText);
    }
    runner.Stop();
    PurgeAutoReleasePool();
}

} // namespace
} // namespace vo
