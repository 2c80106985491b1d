// The message and error list windows offscreen on the simulated drive: a
// show reads at once and lists the latest entry first, header clicks sort,
// the counter in the status bar, the text exports, the error window's code
// column, the printout, an offline device's window and the inspector.
#include "diagnostics/gui/msMsgWnd.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMenu>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "diagnostics/gui/erErrWnd.h"
#include "kernel/ExeCtrl.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "tests/diagnostics/LogFixture.h"
#include "tests/parameters/gui/ViewTestWindow.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/Patience.h"
#include "tests/support/QtWaits.h"
#include "tests/support/TempFolder.h"

namespace vo {
namespace {

QStringList Column(const QTreeWidget& L, int C) {
    QStringList r;
    for (int i = 0; i < L.topLevelItemCount(); ++i) r << L.topLevelItem(i)->text(C);
    return r;
}


class LogWindowTest : public test::LogTestBase, protected test::ViewTestWindow {
protected:
    void SetUp() override {
        MessagesManager().SetModelView(&MsgFactory);
        ErrorsManager().SetModelView(&ErrFactory);
        LogTestBase::SetUp();
        ShowWindow();
    }
    void TearDown() override {
        UnbindProject();
        LogTestBase::TearDown();
        MessagesManager().SetModelView(nullptr);
        ErrorsManager().SetModelView(nullptr);
        Window.reset();
    }
    // Shows the window of a log service of the online vx41.
    TLogViewForm& Open(TLogService& S, TDevice& D) {
        BindProject(Manager->ModelManager(), D);
        S.Model()->SetVisible(true);
        EXPECT_TRUE(Wait([&] {
            return !Manager->ModelManager().Modifying() && !Manager->ModelManager().Updating();
        }));
        Entries->SetPathStr("Project:\\\\" + D.Model().Caption() + "\\" + S.Model()->Caption());
        EXPECT_TRUE(Wait([&] { return View() != nullptr; })) << Entries->GetPathStr();
        View()->AskSaveFile = [this] { return ExportFile; };
        return *View();
    }
    TLogViewForm* View() const { return Host ? dynamic_cast<TLogViewForm*>(Host->CurrentView()) : nullptr; }
    bool Wait(const std::function<bool()>& Pred) { return RunUntil(WithQtEvents(Pred), vo::test::HangLimit); }

    TMsgViewFactory MsgFactory;
    TErrViewFactory ErrFactory;
    test::TTempFolder Temp{"logwnd-export"};
    std::string ExportFile = (Temp / "export.txt").string();
};

TEST_F(LogWindowTest, MessagesAreReadOnShowLatestFirstAndSortByHeader) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    test::CapturedTrace trace;
    TLogViewForm& w = Open(s, d);
    EXPECT_TRUE(trace.Contains("Read Messages"));
    // the show reads at once
    ASSERT_TRUE(Wait([&] { return w.ListView1->topLevelItemCount() == 4; }));
    EXPECT_EQ(Column(*w.ListView1, 0),
              (QStringList{"000001:02:05.000", "000001:02:04.000", "000001:02:03.004 (01.01.1970 19:12:16)",
                           "000000:00:01.000"}));
    EXPECT_EQ(w.ListView1->topLevelItem(0)->text(1), "Homing done");
    EXPECT_EQ(w.ListView1->topLevelItem(0)->text(2), "Motion Control");
    EXPECT_TRUE(w.ReadAct->isEnabled());
    // No text is cut off (the time with its calendar date is the longest);
    // columns keep at least their designed widths.
    for (int c = 0; c < w.ListView1->columnCount(); ++c) {
        for (int r = 0; r < w.ListView1->topLevelItemCount(); ++r) {
            const QString text = w.ListView1->topLevelItem(r)->text(c);
            EXPECT_LT(w.ListView1->fontMetrics().horizontalAdvance(text), w.ListView1->columnWidth(c))
                << text.toStdString();
        }
        EXPECT_GE(w.ListView1->columnWidth(c), c == 0 ? 120 : 250);
    }

    w.ListView1->header()->sectionClicked(0);
    EXPECT_EQ(Column(*w.ListView1, 0).first(), "000000:00:01.000");
    w.ListView1->header()->sectionClicked(0);
    EXPECT_EQ(Column(*w.ListView1, 0).first(), "000001:02:05.000");

    // the counter shows in the status bar
    ASSERT_TRUE(Wait([&] { return w.StatusPanel1->text() == "Actual drive Time : 000012:34:56"; }))
        << w.StatusPanel1->text().toStdString();

    // the export: oldest first, no heading, no calendar time
    ASSERT_TRUE(w.SaveAct->isEnabled());
    w.SaveAct->trigger();
    EXPECT_EQ(test::ReadText(ExportFile), "000000:00:01.000, Operating System, System started\r\n"
                                          "000001:02:03.004, Motion Control, Value $1234 reached\r\n"
                                          "000001:02:04.000, Motion Control, Following error -3 counts\r\n"
                                          "000001:02:05.000, Motion Control, Homing done\r\n");
    // a file that cannot be made: the message
    std::vector<MyAnsiString> shown;
    w.ShowMessageBox = [&](const MyAnsiString& M) { shown.push_back(M); };
    w.AskSaveFile = [] { return MyAnsiString("/nonexistent-dir/x.txt"); };
    w.SaveAct->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("x.txt"), std::string::npos);
}

TEST_F(LogWindowTest, ErrorsShowTheirCodeAndExportWithAHeading) {
    AttachLogs();
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    TLogViewForm& w = Open(s, d);
    ASSERT_TRUE(w.ErrorWindow());
    EXPECT_EQ(w.ListView1->headerItem()->text(1), "Error Code");
    ASSERT_TRUE(Wait([&] { return w.ListView1->topLevelItemCount() > 0 && s.WorkState() == TLogWorkState::ssReady; }));
    EXPECT_TRUE(w.ReadAct->isEnabled()) << "log version " << s.ServiceVersion();
    for (const QString& code : Column(*w.ListView1, 1)) EXPECT_TRUE(code.endsWith('h')) << code.toStdString();
    w.SaveAct->trigger();
    const std::string text = test::ReadText(ExportFile);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "@Event Time, @Error Code, @Error Message, @Source");
    ASSERT_TRUE(Wait([&] { return w.StatusPanel1->text() == "Actual Drive Time : 000012:34:56"; }))
        << w.StatusPanel1->text().toStdString();
}

// A read the drive leaves unanswered (it answers everything else) is told
// over the list, with the result's words; once the drive answers, the read
// button fills the list and the words go.
TEST_F(LogWindowTest, AFailedReadIsToldOverTheListUntilAReadWorks) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    const int ignored = Runner->Faults().Add(SimFaultRule::Parse("cmd=30 addr=B000 times=0 drop"));
    TLogViewForm& w = Open(s, d);
    EXPECT_FALSE(w.ReadFailureLbl->isVisible()) << "nothing failed yet";
    ASSERT_TRUE(Wait([&] { return w.ReadFailureLbl->isVisible(); }));
    EXPECT_EQ(w.ReadFailureLbl->text(), "Reading the drive's message log failed: Time out: No response from drive");
    EXPECT_EQ(w.ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(d.DeviceType(), dtOnline) << "one ignored request is no lost drive";
    // The words are not cut: the label is as high as its wrapped text.
    EXPECT_GE(w.ReadFailureLbl->height(), w.ReadFailureLbl->heightForWidth(w.ReadFailureLbl->width()));
    EXPECT_LE(w.ReadFailureLbl->geometry().right(), w.ListView1->geometry().right());

    Runner->Faults().Remove(ignored);
    ASSERT_TRUE(w.ReadAct->isEnabled());
    QTest::mouseClick(w.StandardTlb->widgetForAction(w.ReadAct), Qt::LeftButton);
    ASSERT_TRUE(Wait([&] { return w.ListView1->topLevelItemCount() == 4; }));
    EXPECT_FALSE(w.ReadFailureLbl->isVisible());
    EXPECT_EQ(s.ReadFailure(), "");
}

// The error window says it alike, for its own log.
TEST_F(LogWindowTest, TheErrorWindowTellsAFailedReadOfItsLog) {
    AttachLogs();
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    Runner->Faults().Add(SimFaultRule::Parse("cmd=30 times=0 status=C3"));
    TLogViewForm& w = Open(s, d);
    ASSERT_TRUE(Wait([&] { return w.ReadFailureLbl->isVisible(); }));
    EXPECT_EQ(w.ReadFailureLbl->text(), "Reading the drive's error log failed: the address is outside the drive's memory (C3h)");
}

TEST_F(LogWindowTest, TheInspectorLetsGoOfEntriesTheServiceFreed) {
    AttachLogs();
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    TPropertyInspector inspector;
    TLogViewForm& w = Open(s, d);
    ASSERT_TRUE(Wait([&] { return w.ListView1->topLevelItemCount() > 0 && s.WorkState() == TLogWorkState::ssReady; }));
    w.ListView1->setCurrentItem(w.ListView1->topLevelItem(0));
    ASSERT_NE(inspector.PropertyList(), nullptr);
    ASSERT_FALSE(inspector.IsAssignedTo(&s.PropList()));
    // Clearing the view frees the errors: the inspector must not keep one.
    w.ClearAct->trigger();
    ASSERT_TRUE(Wait([&] { return w.ListView1->topLevelItemCount() == 0; }));
    EXPECT_EQ(inspector.PropertyList(), nullptr);
}

TEST_F(LogWindowTest, TheInspectorStaysOnAMessageThatOutlivesARead) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& m = Msg(d);
    TPropertyInspector inspector;
    TLogViewForm& mw = Open(m, d);
    ASSERT_TRUE(Wait([&] { return mw.ListView1->topLevelItemCount() > 0 && m.WorkState() == TLogWorkState::ssReady; }));
    mw.ListView1->setCurrentItem(mw.ListView1->topLevelItem(0));
    const TPropertyList* shown = inspector.PropertyList();
    ASSERT_NE(shown, nullptr);
    mw.ReadAct->trigger();
    ASSERT_TRUE(Wait([&] { return m.WorkState() != TLogWorkState::ssReady; }));
    ASSERT_TRUE(Wait([&] { return m.WorkState() == TLogWorkState::ssReady; }));
    EXPECT_EQ(inspector.PropertyList(), shown);
}

TEST_F(LogWindowTest, TheErrorReadNeedsLogVersion3Or4) {
    AttachLogs("vx20.drive");
    TDevice& d = Online();
    TErrorsService& s = Err(d);
    ASSERT_EQ(s.ServiceVersion(), 2);
    TLogViewForm& w = Open(s, d);
    w.UpdateActions();
    EXPECT_FALSE(w.ReadAct->isEnabled());
}

// The drive is logged out while the print dialog of its messages or errors
// is open (a script does it, inside the dialog's loop): nothing is printed,
// and the user learns why.
class LogWindowLogoutTest : public LogWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogWindowLogoutTest, ADriveLoggedOutWhileThePrintDialogIsOpenIsTold) {
    const bool errorWindow = GetParam();
    AttachLogs();
    TDevice& d = Online();
    const MyAnsiString shown = DriveNameAndPlace(d);
    struct TLoggingOutPrinter : test::TFakePrinter {
        std::function<void()> LogOut;
        bool PrintDialog(const MyAnsiString& ATitle) override {
            TFakePrinter::PrintDialog(ATitle);
            LogOut();
            return true;
        }
    } printer;
    printer.LogOut = [&] {
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        EXPECT_TRUE(Stop(d));
        Manager->DestroyDevice(d);
        model.EndOfUpdate();
    };
    test::ScopedPrinter installed(printer);
    TLogViewForm& w = errorWindow ? Open(Err(d), d) : Open(Msg(d), d);
    Prompt.Clear();
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    w.ActionExecute(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The " + MyAnsiString(errorWindow ? "errors" : "messages") + " of " + shown + " were not printed: the drive was logged out while the "
                                                                                                                                      "dialog was open."});
    EXPECT_EQ(printer.PrintedPages(), 0);
}

INSTANTIATE_TEST_SUITE_P(MessagesAndErrors, LogWindowLogoutTest, ::testing::Bool());

TEST_F(LogWindowTest, ThePrintoutListsTheDeviceTheHeadingAndTheEntriesLatestFirst) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    TLogViewForm& w = Open(s, d);
    ASSERT_TRUE(Wait([&] { return w.ListView1->topLevelItemCount() == 4; }));
    test::TFakePrinter printer;
    test::ScopedPrinter installed(printer);
    printer.Paper.ByFont["Arial"].CharWidth = 20; // about as wide as on paper
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    w.ActionUpdate(&print, handled);
    ASSERT_TRUE(handled && print.Enabled);
    handled = false;
    w.ActionExecute(&print, handled);
    ASSERT_TRUE(handled);
    EXPECT_EQ(printer.PrintedPages(), 1);
    EXPECT_NE(printer.JobTitle().find("/Messages"), std::string::npos) << printer.JobTitle();
    std::vector<std::string> texts;
    for (const auto& t : printer.Paper.Texts) texts.push_back(t.Str);
    const auto at = [&](const std::string& T) {
        return std::find(texts.begin(), texts.end(), T) - texts.begin();
    };
    for (const char* t : {"Messages", "Device Name:", "Device Type:", "VX-41", "Serial Number:", "SN-41-0001",
                          "Event Time", "Message Caption", "Message Source"})
        EXPECT_LT(at(t), static_cast<long>(texts.size())) << t;
    EXPECT_LT(at("Device Type:"), at("Event Time"));
    EXPECT_LT(at("000001:02:05.000"), at("000000:00:01.000")) << "latest first";
    EXPECT_LT(at("Message Source"), at("000001:02:05.000"));
    // The event time with its calendar time breaks at its blanks inside its
    // column instead of running into the message.
    const auto& paper = printer.Paper.Texts;
    const int messageColumn = paper[static_cast<std::size_t>(at("Message Caption"))].X;
    const int charWidth = printer.Paper.ByFont["Arial"].CharWidth;
    for (const char* word : {"000001:02:03.004", "(01.01.1970", "19:12:16)"}) {
        ASSERT_LT(at(word), static_cast<long>(texts.size())) << word;
        const auto& t = paper[static_cast<std::size_t>(at(word))];
        EXPECT_LE(t.X + static_cast<int>(std::strlen(word)) * charWidth, messageColumn) << word;
    }
}

// An offline device's window lists what its configuration brought, offers
// no read and sends nothing; the inspector follows the selected row.
TEST_F(LogWindowTest, AnOfflineWindowShowsTheLoadedEntriesAndTheInspectorFollowsTheSelection) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    // The online list, saved as a configuration does it.
    TDataItem item;
    item.CreateDataDict();
    s.GetDataInterface()->GetDataInfo(0, item);
    TExecuteControl save;
    int steps = 0;
    save.SetCommand(2);
    save.SetData(&item);
    save.SetOnExecute([&](TExecuteControl& C) {
        ++steps;
        s.GetDataInterface()->Execute(C);
    });
    save.Execute(&s);
    ASSERT_TRUE(Wait([&] { return save.WorkState() == wsIdle && steps >= 2; }));

    TDevice& off = NewDevice("VelkorOffline");
    off.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(off));
    TMessagesService& o = Msg(off);
    TExecuteControl load;
    load.SetCommand(3);
    load.SetData(&item);
    o.GetDataInterface()->Execute(load);
    ASSERT_EQ(o.MsgCount(), 4);
    TPropertyInspector inspector;
    const std::size_t frames = LogFrames().size();
    TLogViewForm& w = Open(o, off);
    ASSERT_TRUE(Wait([&] { return w.ListView1->topLevelItemCount() == 4; }));
    EXPECT_EQ(Column(*w.ListView1, 0).first(), "000001:02:05.000");
    EXPECT_FALSE(w.ReadAct->isEnabled());
    EXPECT_EQ(LogFrames().size(), frames);
    EXPECT_EQ(w.ListView1->topLevelItemCount(), 4);
    EXPECT_TRUE(inspector.IsAssignedTo(&o.PropList())) << "the service's properties on show";

    // A selected row shows its message's properties.
    w.ListView1->setCurrentItem(w.ListView1->topLevelItem(0));
    ASSERT_NE(inspector.PropertyList(), nullptr);
    const TMessage* shown = nullptr;
    for (int i = 0; i < o.MsgCount(); ++i)
        if (inspector.IsAssignedTo(&o.MsgAtIndex(i).FPropList)) shown = &o.MsgAtIndex(i);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->FMsgTime, "000001:02:05.000");
    w.ListView1->setCurrentItem(w.ListView1->topLevelItem(3));
    EXPECT_TRUE(inspector.IsAssignedTo(&o.MsgAtIndex(0).FPropList));

    // Real focus changes. Another window becomes the active one (the user
    // clicks into the object inspector to read the entry): the entry stays.
    auto* other = new QLineEdit(Window.get());
    Window->layout()->addWidget(other);
    Window->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(Window.get()));
    w.ListView1->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Wait([&] { return w.ListView1->hasFocus(); }));
    EXPECT_TRUE(inspector.IsAssignedTo(&o.MsgAtIndex(0).FPropList));
    inspector.show();
    inspector.activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(&inspector));
    EXPECT_FALSE(w.ListView1->hasFocus());
    EXPECT_TRUE(inspector.IsAssignedTo(&o.MsgAtIndex(0).FPropList)) << "the entry stays while the inspector is read";
    // Back in the window the list has the focus again and shows its row;
    // the focus moving to another control of the same window clears it.
    Window->activateWindow();
    ASSERT_TRUE(vo::test::WaitForWindowActive(Window.get()));
    ASSERT_TRUE(Wait([&] { return w.ListView1->hasFocus(); }));
    EXPECT_TRUE(inspector.IsAssignedTo(&o.MsgAtIndex(0).FPropList));
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(inspector.PropertyList(), nullptr);
    w.ListView1->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(inspector.IsAssignedTo(&o.MsgAtIndex(0).FPropList));

    // The popup's one item and a double click show the inspector window.
    ASSERT_EQ(w.PopupMenu->actions().size(), 1);
    EXPECT_EQ(w.PopupMenu->actions()[0]->text(), "Show Object Inspector");
    inspector.hide();
    inspector.Clear();
    w.PopupMenu->actions()[0]->trigger();
    EXPECT_TRUE(inspector.isVisible());
    EXPECT_TRUE(inspector.IsAssignedTo(&o.MsgAtIndex(0).FPropList));
    inspector.hide();
    const QRect row = w.ListView1->visualItemRect(w.ListView1->topLevelItem(0));
    QTest::mouseClick(w.ListView1->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(w.ListView1->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(inspector.isVisible());
    EXPECT_TRUE(inspector.IsAssignedTo(&o.MsgAtIndex(o.MsgCount() - 1).FPropList));
    inspector.hide();

    // The loaded entries print and save as an online drive's do: an offline
    // drive is not a drive logged out.
    test::TFakePrinter printer;
    test::ScopedPrinter installed(printer);
    Prompt.Clear();
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    w.ActionExecute(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(printer.PrintedPages(), 1);
    w.UpdateActions();
    ASSERT_TRUE(w.SaveAct->isEnabled());
    w.SaveAct->trigger();
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{});
    EXPECT_TRUE(std::filesystem::exists(ExportFile));
}

} // namespace
} // namespace vo
