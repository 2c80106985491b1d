// The oscilloscope graph window offscreen on the simulated drive's service:
// channel rows on the time axis, buttons and axis sides by the settings,
// fit, a dragged zoom box, Shift-pan, cursors and their readouts, a start
// without a channel, a start after the variables changed, the settings
// dialogs, the coloured settings box and the name dialog.
#include "diagnostics/gui/osGrfWnd.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "devices/DevMan.h"
#include "diagnostics/gui/osItemWd.h"
#include "diagnostics/gui/osSetDlg.h"
#include "diagnostics/gui/prtVCtx.h"
#include "diagnostics/osDataCh.h"
#include "diagnostics/prtVCtx.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "diagnostics/osOscMan.h"
#include "kernel/CsServices.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20PrcFil.h"
#include "devices/StatSrv.h"
#include "kernel/gui/PropEdit.h"
#include "tests/diagnostics/OsciFixture.h"
#include "tests/parameters/gui/ViewTestWindow.h"
#include "tests/support/FormPeer.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/Patience.h"
#include "tests/support/TempFolder.h"

namespace vo {
namespace {

class OsciGraphWindowTest : public test::OsciTestBase, protected test::ViewTestWindow {
protected:
    void SetUp() override {
        OsciTestBase::SetUp();
        OsciManager().SetViewFactories(&Factory, nullptr);
        ShowWindow();
    }
    void TearDown() override {
        UnbindProject();
        OsciManager().SetViewFactories(nullptr, nullptr);
        OsciTestBase::TearDown();
        Window.reset();
    }

    // The window of item "G" (channels 1 and 2 recorded) on vx41, shown.
    TOsciGraphView& Open(TRef<TSLDictionary> Setup = test::RecordingSetup(1000, "1.0", -1, "None")) {
        AttachManual("vx41.drive");
        TDevice& d = Online();
        BindProject(Manager->ModelManager(), d);
        Service = &Osc(d);
        Service->Model()->SetVisible(true);
        {
            TServiceProvider& p = Service->Provider();
            p.BeginUpdate();
            Item = &Service->AddClient("G", Setup.Get(), false);
            p.EndOfUpdate();
        }
        Item->SaveActSetInfo();
        Item->DisplaySettings().FAxisXDisInfo.FDispUnit = "ms";
        EXPECT_TRUE(Wait([&] {
            return !Manager->ModelManager().Modifying() && !Manager->ModelManager().Updating();
        }));
        Entries->SetPathStr("Project:\\\\" + d.Model().Caption() + "\\" + Service->Model()->Caption() + "\\G");
        EXPECT_TRUE(Wait([&] { return View() != nullptr; })) << Entries->GetPathStr();
        return *View();
    }
    TOsciGraphView* View() const { return Host ? dynamic_cast<TOsciGraphView*>(Host->CurrentView()) : nullptr; }
    bool Wait(const std::function<bool()>& Pred) { return RunUntil(WithQtEvents(Pred), vo::test::HangLimit); }

    // 1000 samples 1 ms apart from -0.1 s: channel 1 counts 0..999, channel 2
    // is 1.25 per 10 ms.
    void Record(TOsciGraphView& W) {
        for (int c = 0; c < 2; ++c) {
            TChanData& ch = Item->GetChannel(c);
            ch.SetVarType(osvt::SInt32);
            ch.SetVarScale(c == 0 ? 1.0 : 0.125);
            ch.SetVarOffset(0);
            ch.SetVarUnit(TUnitStr(c == 0 ? "A" : "V"));
            ch.SetNumberOfValues(1000);
            ch.SetTimePerIndex(0.001);
            ch.SetStartTime(-0.1);
            for (int i = 0; i < 1000; ++i) ch.SetData(i, i);
        }
        Item->SetStartTime(-0.1);
        Item->SetValidData(true);
        for (int c = 0; c < 8; ++c) W.GetChanDataViews(c).Rebuild();
        W.UpdateDisplayInfo();
    }
    // The pixel of a logical point of the mouse's units.
    QPoint Pixel(TOsciGraphView& W, int X, int Y) {
        TPLFlowBox& body = test::TFormPeer::Document(W).GetBody();
        return {W.ViewControl->GetLogToPxX(X + body.FLeft + W.Plotbox().FLeft),
                W.ViewControl->GetLogToPxY(Y + body.FTop + W.Plotbox().FTop)};
    }
    void Drag(TOsciGraphView& W, QPoint From, QPoint To, Qt::KeyboardModifiers Mods = {}) {
        QTest::mousePress(W.ViewControl, Qt::LeftButton, Mods, From);
        QTest::mouseMove(W.ViewControl, (From + To) / 2);
        QTest::mouseMove(W.ViewControl, To);
        QTest::mouseRelease(W.ViewControl, Qt::LeftButton, Mods, To);
    }

    TOsciGraphViewFactory Factory;
    TOsciService* Service = nullptr;
    TOsciClient* Item = nullptr;
};

TEST_F(OsciGraphWindowTest, ChannelsLieOnTheTimeAxisAndFitToTheRecording) {
    TOsciGraphView& w = Open();
    Record(w);
    const TPLPlotGraph& g = *w.GetChanDataViews(0).Graph();
    ASSERT_EQ(g.BulkValues().size(), 1000u);
    EXPECT_DOUBLE_EQ(g.BulkX0(), -100);
    EXPECT_NEAR(g.BulkX0() + 999 * g.BulkDX(), 899, 1e-9);
    EXPECT_EQ(g.BulkValues()[999], 999.0f);
    // buttons by the active settings: channels 1 and 2 recorded
    EXPECT_TRUE(w.EnableButtonActions[0]->isVisible());
    EXPECT_TRUE(w.EnableButtonsList[1]->isEnabled());
    EXPECT_FALSE(w.EnableButtonActions[2]->isVisible());

    w.FitView();
    const TPLPlotAxis& t = w.Plotbox().GetDefHorzAxis();
    EXPECT_DOUBLE_EQ(t.StartValue(), -100);
    // The recording of the active settings (1000 samples of 1 ms: 999 ms)
    // in ten round divisions: 100 ms each, the grid reading -100 ... 900.
    ASSERT_DOUBLE_EQ(Item->ActGeneralSettings().RecordingTime() * 1000, 999);
    EXPECT_DOUBLE_EQ(t.DivWidth(), 100);
    EXPECT_DOUBLE_EQ(t.SpaceValue(), 1000);
    std::vector<std::string> labels;
    for (int i = t.GetLowDivIndex(); i <= t.GetHighDivIndex(); ++i)
        labels.push_back(AxisLabel(t.DivisionValue(i), t.DivWidth()));
    EXPECT_EQ(labels, (std::vector<std::string>{"-100", "0", "100", "200", "300", "400", "500", "600", "700", "800", "900"}));
    EXPECT_EQ(t.Caption(), "ms");
    // 0..999: a tenth added gives divisions of 125
    EXPECT_DOUBLE_EQ(w.ChannelAxis(0).DivWidth(), 125);
    // the fit is kept in the display settings (seconds)
    EXPECT_DOUBLE_EQ(Item->DisplaySettings().FAxisXDisInfo.FOffset, -0.1);
    EXPECT_DOUBLE_EQ(Item->DisplaySettings().FAxisXDisInfo.FDivWidth, 0.1);
    // a saved display comes back after a redraw from the settings
    w.UpdateDisplayInfo();
    EXPECT_DOUBLE_EQ(t.StartValue(), -100);
    EXPECT_DOUBLE_EQ(w.ChannelAxis(0).DivWidth(), 125);
}

// A recording read out at the login comes with a display made for none: its
// window opens fitted to it, as a fresh recording's does; an item whose
// display was set keeps it when shown again.
TEST_F(OsciGraphWindowTest, ARecordingReadOutAtTheLoginOpensFitted) {
    TOsciGraphView& w = Open();
    Record(w);
    const MyAnsiString item = Entries->GetPathStr();
    const MyAnsiString service = item.substr(0, item.rfind('\\'));
    auto showAgain = [&] {
        Entries->SetPathStr(service);
        EXPECT_TRUE(Wait([&] { return View() == nullptr; }));
        Entries->SetPathStr(item);
        EXPECT_TRUE(Wait([&] { return View() != nullptr; }));
        return View();
    };
    ASSERT_NE(w.Plotbox().GetDefHorzAxis().StartValue(), -100) << "not fitted before";
    ASSERT_NE(w.ChannelAxis(0).DivWidth(), 125);
    // Shown again with its own display: kept.
    TOsciGraphView* v = showAgain();
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v->Plotbox().GetDefHorzAxis().StartValue(), -100);
    // As the login's read-out leaves it: fitted when shown.
    Item->SetFitOnShow(true);
    v = showAgain();
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->Plotbox().GetDefHorzAxis().StartValue(), -100);
    EXPECT_DOUBLE_EQ(v->ChannelAxis(0).DivWidth(), 125);
    EXPECT_FALSE(Item->FitOnShow());
}

// Showing and leaving the window stores back what it shows and nothing
// else: the axes of channels the drive lacks (vx41 has four) keep the
// colours and offsets the item brought, and an unchanged view gives the
// settings it was made from.
TEST_F(OsciGraphWindowTest, OpeningAndLeavingTheWindowChangesNoStoredDisplay) {
    std::string axes;
    for (int c = 0; c < 8; ++c)
        axes += "[D /Color " + std::to_string(0x101010 * (c + 1)) + " /DivWidth 0.5 /Offset " + std::to_string(c + 1) +
            ".0 /DispUnit '' /Visible " + (c % 2 ? "#0" : "#1") + " ] ";
    TRef<TSLDictionary> setup = test::RecordingSetup(1000, "1.0", -1, "None");
    TRef<TSLDictionary> display = test::OsciDict(
        "[D /AxisXInfo [D /Color 255 /DivWidth 0.125 /Offset -0.25 /DispUnit 'ms' /Visible #1 ] /DisplayInfoArr [A " +
        axes + "] ]");
    setup->SetObjWithName("DisplaySettings", display.Get());
    const auto stored = [this] {
        auto d = MakeRef<TSLDictionary>();
        Item->DisplaySettings().SaveDataToDict(*d);
        return std::string(SLEncodeToString(d.Get()));
    };
    Open(setup);
    const std::string before = [&] {
        auto d = MakeRef<TSLDictionary>();
        TDisplaySettings(display.Get()).SaveDataToDict(*d);
        return std::string(SLEncodeToString(d.Get()));
    }();
    EXPECT_EQ(stored(), before) << "shown";
    const MyAnsiString item = Entries->GetPathStr();
    Entries->SetPathStr(item.substr(0, item.rfind('\\')));
    ASSERT_TRUE(Wait([&] { return View() == nullptr; }));
    EXPECT_EQ(stored(), before) << "left";
    EXPECT_EQ(Item->DisplaySettings().GetAxisDisInfoAt(6).FColor, 0x707070);
    EXPECT_EQ(Item->DisplaySettings().GetAxisDisInfoAt(6).FOffset, 7.0);
}

TEST_F(OsciGraphWindowTest, SaveAndRecallDisplayRoundTrip) {
    TOsciGraphView& w = Open();
    for (int c = 0; c < 2; ++c) Item->DisplaySettings().GetAxisDisInfoAt(c).FVisible = true;
    Record(w);
    w.FitView();
    w.UpdateActions();
    EXPECT_FALSE(w.RecallDisplaxAct->isEnabled()) << "nothing saved yet";
    const TPLPlotAxis& t = w.Plotbox().GetDefHorzAxis();
    const double start = t.StartValue(), span = t.SpaceValue(), y = w.ChannelAxis(1).StartValue();
    w.SaveDisplayAct->trigger();
    EXPECT_TRUE(w.RecallDisplaxAct->isEnabled());
    const TGrfRect g = w.GridRect();
    Drag(w, Pixel(w, g.Left + g.Width() / 4, g.Top + g.Height() / 4),
         Pixel(w, g.Left + g.Width() / 2, g.Top + g.Height() / 2));
    ASSERT_NE(t.SpaceValue(), span);
    w.EnableButtonsList[1]->click();
    ASSERT_FALSE(w.ChannelAxis(1).Visible());
    w.RecallDisplaxAct->trigger();
    EXPECT_NEAR(t.StartValue(), start, 1e-9);
    EXPECT_NEAR(t.SpaceValue(), span, 1e-9);
    EXPECT_NEAR(w.ChannelAxis(1).StartValue(), y, 1e-9);
    EXPECT_TRUE(w.ChannelAxis(1).Visible());
}

TEST_F(OsciGraphWindowTest, ImportDrawsARecordingFileAndShowsWhyAnotherFails) {
    TOsciGraphView& w = Open();
    std::vector<MyAnsiString> shown;
    w.ShowMessageBox = [&](const MyAnsiString& M) { shown.push_back(M); };
    const test::TTempFolder temp("osgrf-import");
    const std::filesystem::path& dir = temp.Path();
    {
        std::ofstream(dir / "run.vko") << "[D /Info [D /Version 1 /Type 'Oscilloscope data file' ] /Comment 'bench run' "
                                          "/GeneralSettings [D /NrOfSamples 4 /RecTime 0.0003 /Channels [A "
                                          "[D /ChannelOn #1 /VarType 3 /VarScale 2.0 ] ] ] "
                                          "/ChanDataArray [A [D /DataArray [A 2.0 4.0 6.0 8.0 ] ] ] ]";
        std::ofstream(dir / "bad.vko") << "[D /Info [D /Version 1 /Type 'Curve data file' ] ]";
    }
    Shell.openDialogAnswer = RealPathToStored(dir / "run.vko");
    w.ImportAct->trigger();
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0]);
    EXPECT_TRUE(Item->ValidData());
    ASSERT_EQ(w.GetChanDataViews(0).Graph()->BulkValues().size(), 4u);
    EXPECT_EQ(w.GetChanDataViews(0).Graph()->BulkValues()[3], 8.0f);
    ASSERT_FALSE(Shell.openDialogs.empty());
    EXPECT_EQ(Shell.openDialogs.back().Filter, "Osci data files(*.vko)|*.vko");

    // A file of another drive names variables this one lacks: the lines
    // say what the file names instead of an empty caption.
    {
        std::ofstream(dir / "other.vko")
            << "[D /Info [D /Version 1 /Type 'Oscilloscope data file' ] /GeneralSettings [D /NrOfSamples 2 "
               "/Channels [A [D /ChannelOn #1 /DirName 'Bench' /VarName 'Force' /VarType 3 ] ] ] "
               "/ChanDataArray [A [D /DataArray [A 1.0 2.0 ] ] ] ]";
    }
    Shell.openDialogAnswer = RealPathToStored(dir / "other.vko");
    w.ImportAct->trigger();
    ASSERT_FALSE(w.SettingsLines().empty());
    EXPECT_EQ(w.SettingsLines()[0], "Channel 1: Bench - Force");

    Shell.openDialogAnswer = RealPathToStored(dir / "bad.vko");
    w.ImportAct->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "TOsciClient.ImportDataFromFile: not an oscilloscope data file");
}

TEST_F(OsciGraphWindowTest, ExportWritesTheRecordingAsCsvThroughTheSaveDialog) {
    TOsciGraphView& w = Open();
    Record(w);
    const test::TTempFolder temp("osgrf-export");
    const auto file = temp / "export.csv";
    Shell.saveDialogAnswer = RealPathToStored(file);
    w.UpdateActions();
    ASSERT_TRUE(w.ExportAct->isEnabled());
    w.ExportAct->trigger();
    ASSERT_FALSE(Shell.saveDialogs.empty());
    EXPECT_EQ(Shell.saveDialogs.back().Filter, "Osci data files(*.csv)|*.csv");
    // Proposed: the item's name, in the configuration folder.
    EXPECT_EQ(Shell.saveDialogs.back().FileName, "G.csv");
    EXPECT_TRUE(Shell.saveDialogs.back().ConfigDir);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, Item->ExportDataToCSV());
    EXPECT_GT(text.size(), 1000u);
}

TEST_F(OsciGraphWindowTest, ThreeVisibleAxesTwoLeftOneRight) {
    TOsciGraphView& w = Open();
    Item->ActGeneralSettings().GetChannelSettings(2).FChannelOn = true;
    for (int c = 0; c < 3; ++c) Item->DisplaySettings().GetAxisDisInfoAt(c).FVisible = true;
    Record(w);
    EXPECT_EQ(w.ChannelAxis(0).Style(), pasLeft);
    EXPECT_EQ(w.ChannelAxis(1).Style(), pasLeft);
    EXPECT_EQ(w.ChannelAxis(2).Style(), pasRight);
    // a channel button hides its axis and graph
    w.EnableButtonsList[2]->click();
    EXPECT_FALSE(w.ChannelAxis(2).Visible());
    EXPECT_FALSE(Item->DisplaySettings().GetAxisDisInfoAt(2).FVisible);
    EXPECT_EQ(w.ChannelAxis(1).Style(), pasRight);
}

TEST_F(OsciGraphWindowTest, ADraggedBoxZoomsASmallOneDoesNotAndShiftPans) {
    TOsciGraphView& w = Open();
    Record(w);
    w.FitView();
    const TGrfRect g = w.GridRect();
    const TPLPlotAxis& t = w.Plotbox().GetDefHorzAxis();
    // two pixels wide: nothing
    const QPoint a = Pixel(w, g.Left + g.Width() / 4, g.Top + g.Height() / 4);
    const double rec = t.SpaceValue();
    Drag(w, a, a + QPoint(2, 40));
    EXPECT_DOUBLE_EQ(t.SpaceValue(), rec);
    // the middle half of the width
    Drag(w, a, Pixel(w, g.Left + 3 * g.Width() / 4, g.Top + 3 * g.Height() / 4));
    EXPECT_NEAR(t.SpaceValue(), 500, 10);
    EXPECT_NEAR(t.StartValue(), 150, 10);
    const double start = t.StartValue();
    // Shift-drag to the right shows earlier times
    Drag(w, a, a + QPoint(50, 0), Qt::ShiftModifier);
    EXPECT_LT(t.StartValue(), start - 10);
    EXPECT_NEAR(t.SpaceValue(), 500, 10);
}

// Zoomed into again and again with boxes drawn at odd places, the time axis
// keeps its ten divisions, labelled at both ends.
TEST_F(OsciGraphWindowTest, AZoomedTimeAxisKeepsItsLabelAtBothEnds) {
    TOsciGraphView& w = Open();
    Record(w);
    const TPLPlotAxis& t = w.Plotbox().GetDefHorzAxis();
    // Boxes by thousandths of the grid, each drawn in the view the one
    // before left, from the fitted view on.
    const struct {
        int Left, Right;
    } boxes[] = {{186, 508}, {314, 716}, {342, 903}, {58, 376}, {201, 799}, {17, 983}, {405, 607}, {123, 456}};
    for (int round = 0; round < 2; ++round) {
        w.FitView();
        for (const auto& b : boxes) {
            SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(b.Left) + ".." + std::to_string(b.Right));
            const TGrfRect g = w.GridRect();
            const double span = t.SpaceValue();
            Drag(w, Pixel(w, g.Left + g.Width() * (b.Left + round) / 1000, g.Top + g.Height() / 5),
                 Pixel(w, g.Left + g.Width() * (b.Right + round) / 1000, g.Top + g.Height() * 4 / 5));
            if (t.SpaceValue() == span)
                break; // as fine as a zoom goes
            EXPECT_EQ(t.GetLowDivIndex(), 0) << t.StartValue() << " + " << t.SpaceValue();
            EXPECT_EQ(t.GetHighDivIndex(), 10) << t.StartValue() << " + " << t.SpaceValue();
        }
    }
}

// A zoom box drawn at odd places: each axis starts where the box's edge
// lies, its span divided by grid / box size exactly, ten divisions from its
// start, also when the view is laid anew from the display settings. A
// cursor the zoom leaves outside the view goes off: its box emptied, its
// button up; it stays off when the view comes back to its time.
TEST_F(OsciGraphWindowTest, ZoomTakesTheBoxAsItIsAndCursorsOutsideGoOff) {
    TOsciGraphView& w = Open();
    Record(w);
    // both channels shown
    for (int i = 0; i < 2; ++i) {
        if (!w.EnableButtonsList[static_cast<std::size_t>(i)]->isChecked())
            w.EnableButtonsList[static_cast<std::size_t>(i)]->click();
        ASSERT_TRUE(w.ChannelAxis(i).Visible()) << i;
    }
    w.FitView();
    w.SetCursor1Pos->setText("10");
    QTest::keyClick(w.SetCursor1Pos, Qt::Key_Return);
    TPLPlotGrid& grid = w.Plotbox().GetGrid();
    ASSERT_TRUE(grid.CursorVisible(grid.YCursor1()));
    ASSERT_TRUE(w.Cursor1OnOff->isChecked());

    const TGrfRect g = w.GridRect();
    const TPLPlotAxis& t = w.Plotbox().GetDefHorzAxis();
    struct Before {
        double Start, Space;
    };
    const Before time{t.StartValue(), t.SpaceValue()};
    const Before y[2] = {{w.ChannelAxis(0).StartValue(), w.ChannelAxis(0).SpaceValue()},
                         {w.ChannelAxis(1).StartValue(), w.ChannelAxis(1).SpaceValue()}};
    const QPoint from = Pixel(w, g.Left + g.Width() * 537 / 1000, g.Top + g.Height() * 13 / 100);
    const QPoint to = Pixel(w, g.Left + g.Width() * 549 / 1000, g.Top + g.Height() * 71 / 100);
    Drag(w, from, to);
    // The box in the grid's units, as the window measures the dragged one:
    // its last pixel belongs to it.
    const TPoint a = w.ToLogical(from.x(), from.y()), b = w.ToLogical(to.x() + 1, to.y() + 1);
    const double d = static_cast<double>(g.Width()) / (b.X - a.X), e = static_cast<double>(g.Height()) / (b.Y - a.Y);
    const auto expectAxis = [](const TPLPlotAxis& Axis, double Start, double Space, const char* What) {
        EXPECT_NEAR(Axis.StartValue(), Start, 1e-9 * Space) << What;
        EXPECT_NEAR(Axis.SpaceValue(), Space, 1e-9 * Space) << What;
        EXPECT_NEAR(Axis.DivWidth(), Space / 10, 1e-9 * Space) << What;
        EXPECT_DOUBLE_EQ(Axis.DivOrigin(), Axis.StartValue()) << What;
    };
    ASSERT_LT(t.SpaceValue(), 100) << "zoomed";
    const double timeStart = time.Start + (a.X - g.Left) * time.Space / g.Width(), timeSpace = time.Space / d;
    expectAxis(t, timeStart, timeSpace, "time");
    for (int i = 0; i < 2; ++i)
        expectAxis(w.ChannelAxis(i), y[i].Start + (g.Bottom - b.Y) * y[i].Space / g.Height(), y[i].Space / e,
                   i == 0 ? "channel 1" : "channel 2");
    // laid anew from the display settings: the same axes
    w.UpdateDisplayInfo();
    expectAxis(t, timeStart, timeSpace, "time, laid anew");
    for (int i = 0; i < 2; ++i)
        EXPECT_DOUBLE_EQ(w.ChannelAxis(i).DivOrigin(), w.ChannelAxis(i).StartValue()) << "channel " << i + 1;

    // 10 ms is out of view: the cursor is off
    EXPECT_FALSE(grid.YCursor1().FVisible);
    EXPECT_FALSE(w.Cursor1OnOff->isChecked());
    EXPECT_EQ(w.Cursor1OnOff->toolTip(), "Show Cursor 1");
    EXPECT_EQ(w.SetCursor1Pos->text(), "");
    EXPECT_EQ(w.GetCursorInfo(0), "");
    w.FitView();
    EXPECT_FALSE(grid.YCursor1().FVisible) << "stays off";
    // shown again, it comes back at its time, which the view holds now
    w.Cursor1OnOff->trigger();
    EXPECT_TRUE(grid.CursorVisible(grid.YCursor1()));
    EXPECT_EQ(w.SetCursor1Pos->text(), "10");
    EXPECT_TRUE(w.Cursor1OnOff->isChecked());
    EXPECT_NE(w.GetCursorInfo(0), "");
}

TEST_F(OsciGraphWindowTest, CursorsShowReadoutsAndFollowTheMouseInsideTheGrid) {
    TOsciGraphView& w = Open();
    Record(w);
    w.FitView();
    EXPECT_EQ(w.Cursor1OnOff->toolTip(), "Show Cursor 1");
    w.SetCursor1Pos->setText("10");
    QTest::keyClick(w.SetCursor1Pos, Qt::Key_Return);
    EXPECT_EQ(w.Cursor1OnOff->toolTip(), "Hide Cursor 1");
    w.SetCursor2Pos->setText("20");
    QTest::keyClick(w.SetCursor2Pos, Qt::Key_Return);
    // channel 2 is 0.125 per ms from -100 ms: 13.75 at 10 ms, 15 at 20 ms
    EXPECT_EQ(w.GetCursorInfo(1), " (C1: 13.75 V, C2: 15 V, C2 - C1: 1.25 V, T2-T1: 10 ms)");
    // the second cursor past the last sample empties the readout
    w.SetCursor2Pos->setText("950");
    QTest::keyClick(w.SetCursor2Pos, Qt::Key_Return);
    EXPECT_EQ(w.GetCursorInfo(1), "");

    // not a number: the message, the cursor stays
    std::vector<MyAnsiString> shown;
    w.ShowMessageBox = [&](const MyAnsiString& M) { shown.push_back(M); };
    w.SetCursor2Pos->setText("abc");
    QTest::keyClick(w.SetCursor2Pos, Qt::Key_Return);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("abc"), std::string::npos);

    // grab cursor 1 and drag it past the grid's right edge: it stays at its
    // last inside position
    const TGrfRect g = w.GridRect();
    const int x1 = w.Plotbox().GetGrid().YCursor1().FXPosition;
    const int y = g.Top + g.Height() / 2;
    const QPoint from = Pixel(w, x1, y);
    const QPoint inside = Pixel(w, g.Left + g.Width() / 2, y);
    QTest::mousePress(w.ViewControl, Qt::LeftButton, {}, from);
    QTest::mouseMove(w.ViewControl, inside);
    const int placed = w.Plotbox().GetGrid().YCursor1().FXPosition;
    EXPECT_NEAR(placed, g.Left + g.Width() / 2, 60);
    QTest::mouseMove(w.ViewControl, Pixel(w, g.Right + 2000, y));
    QTest::mouseRelease(w.ViewControl, Qt::LeftButton, {}, Pixel(w, g.Right + 2000, y));
    EXPECT_EQ(w.Plotbox().GetGrid().YCursor1().FXPosition, placed);
}

TEST_F(OsciGraphWindowTest, StartWithoutAChannelSaysSoAndSendsNothing) {
    TOsciGraphView& w = Open();
    TGeneralSettings& g = Item->GeneralSettings();
    for (int c = 0; c < g.GetChanSetCount(); ++c) g.GetChannelSettings(c).FChannelOn = false;
    std::vector<MyAnsiString> shown;
    w.ShowMessageBox = [&](const MyAnsiString& M) { shown.push_back(M); };
    w.StartStopActUpdate();
    ASSERT_TRUE(w.StartStopAct->isEnabled());
    EXPECT_EQ(w.StartStopAct->toolTip(), "Start");
    EXPECT_EQ(w.StartImage, 66);
    const std::size_t frames = OsciFrames().size();
    w.StartStopAct->trigger();
    EXPECT_EQ(shown, (std::vector<MyAnsiString>{"No channel selected!"}));
    EXPECT_EQ(OsciFrames().size(), frames);
    EXPECT_EQ(Item->ClientState(), TClientState::csReady);
}

TEST_F(OsciGraphWindowTest, RecordingDrivesTheStartButtonAndTheStatusAndDrawsTheData) {
    TOsciGraphView& w = Open(test::RecordingSetup(100, "0.05", 10, "TrigA"));
    w.StartStopActUpdate();
    ASSERT_TRUE(w.StartStopAct->isEnabled());
    EXPECT_EQ(w.StartStopAct->toolTip(), "Start");
    std::vector<QString> statuses;
    const auto note = [&] {
        const QString t = w.StatusPanel1->text();
        if (statuses.empty() || statuses.back() != t) statuses.push_back(t);
    };
    w.StartStopAct->trigger();
    EXPECT_EQ(w.StartStopAct->toolTip(), "Abort");
    EXPECT_EQ(w.StartImage, 67);
    ASSERT_TRUE(Wait([&] {
        note();
        return w.StatusPanel1->text() == "Waiting for trigger";
    })) << Item->StatusInfo()
        << " / " << w.StatusPanel1->text().toStdString() << " / " << statuses.size();
    EXPECT_EQ(w.StartStopAct->toolTip(), "Abort");
    // The status says so while the trigger is still being set up: the
    // drive's time moves on once it has started the recording.
    ASSERT_TRUE(Wait([&] {
        note();
        return Runner->WithDrive([](SimDrive& D) {
            const auto& e = D.Events();
            return std::any_of(e.begin(), e.end(), [](const SimEvent& x) { return x.name == "osci-arm"; });
        });
    }));
    Clock->Advance(25);
    ASSERT_TRUE(Wait([&] {
        note();
        return w.StatusPanel1->text() == "Sampling...";
    }));
    Clock->Advance(50);
    ASSERT_TRUE(Wait([&] {
        note();
        return Item->ClientState() == TClientState::csReady && Item->ValidData() &&
            w.StartStopAct->toolTip() == "Start";
    }));
    ASSERT_TRUE(Wait([&] {
        note();
        return w.StatusPanel1->text() == "Ready";
    }));
    EXPECT_EQ(w.StartImage, 66);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Waiting for trigger"), statuses.end());
    EXPECT_EQ(statuses.back(), "Ready");
    // the new data are drawn: rows of the recorded channels, buttons shown
    EXPECT_EQ(w.GetChanDataViews(0).Graph()->BulkValues().size(), 100u);
    EXPECT_EQ(w.GetChanDataViews(1).Graph()->BulkValues().size(), 100u);
    EXPECT_TRUE(w.EnableButtonActions[0]->isVisible());
    EXPECT_TRUE(w.EnableButtonActions[1]->isVisible());
    EXPECT_FALSE(w.EnableButtonActions[2]->isVisible());
    // The item's first recording is fitted into the view: round divisions
    // over the whole recording, whatever the display brought.
    const TPLPlotAxis& t = w.Plotbox().GetDefHorzAxis();
    const double start = Item->StartTime() * 1000, span = Item->ActGeneralSettings().RecordingTime() * 1000;
    EXPECT_LE(t.StartValue(), start + 1e-9);
    EXPECT_GE(t.StartValue() + t.SpaceValue(), start + span - 1e-9);
    EXPECT_DOUBLE_EQ(t.DivWidth(), NiceDivisionWidth(t.DivWidth())) << t.DivWidth();
    EXPECT_DOUBLE_EQ(std::remainder(t.StartValue(), t.DivWidth()), 0) << t.StartValue();

    // A later recording keeps the view the user set.
    w.ZoomTime(2);
    const double zoomedStart = t.StartValue(), zoomedSpan = t.SpaceValue();
    Item->SetDataChanged(false);
    w.StartStopAct->trigger();
    ASSERT_TRUE(Wait([&] { return Item->ClientState() != TClientState::csReady; }));
    ASSERT_TRUE(Wait([&] {
        Clock->Advance(25);
        return Item->ClientState() == TClientState::csReady && w.StartStopAct->toolTip() == "Start";
    }));
    EXPECT_DOUBLE_EQ(t.StartValue(), zoomedStart);
    EXPECT_DOUBLE_EQ(t.SpaceValue(), zoomedSpan);
}

TEST_F(OsciGraphWindowTest, ContinuousModeOffersStop) {
    TOsciGraphView& w = Open(test::RecordingSetup(100, "0.05", -1, "None", "Continuous"));
    w.StartStopActUpdate();
    w.StartStopAct->trigger();
    ASSERT_TRUE(Wait([&] { return w.StartStopAct->toolTip() == "Stop"; }))
        << w.StartStopAct->toolTip().toStdString() << " mode " << Item->ActGeneralSettings().AcqMode() << "/"
        << Item->GeneralSettings().AcqMode() << " state " << static_cast<int>(Item->ClientState());
    EXPECT_EQ(w.StartImage, 68);
    // an abort ends it; the button offers Start again
    Item->Abort();
    ASSERT_TRUE(Wait([&] {
        Clock->Advance(1);
        return Item->ClientState() == TClientState::csReady && w.StartStopAct->toolTip() == "Start";
    })) << static_cast<int>(Item->ClientState())
        << " " << Item->StatusInfo();
}

TEST_F(OsciGraphWindowTest, PrintingTwiceGivesTheSamePageAndKeepsTheScreen) {
    TOsciGraphView& w = Open(test::RecordingSetup(1000, "1.0", -1, "TrigA"));
    Item->DisplaySettings().GetAxisDisInfoAt(0).FColor = 0x0000FF;
    Record(w);
    w.FitView();
    const int width = w.Plotbox().FWidth, height = w.Plotbox().FHeight;
    const TGrfRect grid = w.GridRect();
    test::TFakePrinter printer;
    test::ScopedPrinter installed(printer);
    SLSetClock([] {
        TSLDateTime t;
        t.Local.tm_year = 2026 - 1900;
        t.Local.tm_mon = 11;
        t.Local.tm_mday = 4;
        t.Local.tm_hour = 9;
        t.Local.tm_min = 7;
        return t;
    });
    const auto printout = [&] {
        printer.Paper.Calls.clear();
        printer.Paper.Texts.clear();
        TAppViewActionInfo print;
        print.Tag = 15;
        bool handled = false;
        w.ActionUpdate(&print, handled);
        EXPECT_TRUE(handled && print.Enabled);
        handled = false;
        w.ActionExecute(&print, handled);
        EXPECT_TRUE(handled);
        std::vector<std::string> texts;
        for (const auto& t : printer.Paper.Texts) texts.push_back(t.Str);
        return std::make_pair(texts, printer.Paper.Calls);
    };
    const auto first = printout();
    const auto second = printout();
    EXPECT_EQ(first, second);
    EXPECT_EQ(printer.PrintedPages(), 1);
    EXPECT_NE(printer.JobTitle().find("/Oscilloscopes: G"), std::string::npos) << printer.JobTitle();
    const auto has = [&](const std::string& Prefix) {
        for (const auto& t : first.first)
            if (t.rfind(Prefix, 0) == 0) return true;
        return false;
    };
    SLSetClock(nullptr);
    // "/" is the program's date separator.
    const std::string sep(1, SLFormatSettings().DateSeparator);
    for (const std::string& t : std::vector<std::string>{"Oscilloscope: G", "Recording time: ", "Trigger condition: A", "Trigger A: ",
                                                         "Page 1/1", "Device Name: ", "Channel 1: ", "Date: 04" + sep + "12" + sep + "2026 09:07"})
        EXPECT_TRUE(has(t)) << t;
    // Two columns: the trigger beside the recording, the date above both.
    const auto at = [&](const std::string& Prefix) {
        for (const auto& t : printer.Paper.Texts)
            if (t.Str.rfind(Prefix, 0) == 0) return std::make_pair(t.X, t.Y);
        return std::make_pair(-1, -1);
    };
    const auto date = at("Date: "), recording = at("General Settings:"), trigger = at("Trigger settings:");
    EXPECT_EQ(trigger.second, recording.second);
    EXPECT_GT(trigger.first, recording.first + 1000) << "half the page to the right";
    EXPECT_EQ(date.first, recording.first);
    EXPECT_LT(date.second, recording.second);
    // the channel's name in its colour, the rest in black
    for (const auto& t : printer.Paper.Texts) {
        if (t.Str.rfind("Channel 1: ", 0) == 0) {
            EXPECT_EQ(t.Color, 0x0000FFu);
        }
        if (t.Str.rfind("Recording time: ", 0) == 0 || t.Str.rfind("Trigger condition: ", 0) == 0) {
            EXPECT_EQ(t.Color, 0u) << t.Str;
        }
    }
    // the screen layout is back
    EXPECT_EQ(w.Plotbox().FWidth, width);
    EXPECT_EQ(w.Plotbox().FHeight, height);
    EXPECT_EQ(w.GridRect().Width(), grid.Width());
    EXPECT_EQ(w.GridRect().Left, grid.Left);

    // A plot taller than wide leaves the settings for a second page: each
    // page's footer says which page it is of how many.
    w.Plotbox().FHeight = 2 * w.Plotbox().FWidth;
    const auto tall = printout();
    ASSERT_EQ(printer.PrintedPages(), 2);
    std::vector<std::string> footers;
    for (const std::string& t : tall.first)
        if (t.rfind("Page ", 0) == 0) footers.push_back(t);
    EXPECT_EQ(footers, (std::vector<std::string>{"Page 1/2", "Page 2/2"}));
}

// The comment goes on paper as it stands: a backslash starts no escape and
// each of its lines is a line.
TEST_F(OsciGraphWindowTest, PrintedCommentKeepsBackslashesAndLines) {
    TOsciGraphView& w = Open();
    Record(w);
    Item->SetComment("saved to C:\\new\\test.vko\r\nsecond line\nthird");
    test::TFakePrinter printer;
    test::ScopedPrinter installed(printer);
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    w.ActionExecute(&print, handled);
    ASSERT_TRUE(handled);
    ASSERT_EQ(printer.PrintedPages(), 1);
    // the words after "Comment:", each with the line it stands on
    std::vector<std::pair<std::string, int>> words;
    bool after = false;
    for (const auto& t : printer.Paper.Texts) {
        if (t.Str == "Comment:")
            after = true;
        else if (after && !t.Str.empty() && t.Str != " " && t.Str.rfind("Page ", 0) != 0)
            words.emplace_back(t.Str, t.Y);
    }
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[2].first, "C:\\new\\test.vko");
    EXPECT_EQ(words[0].second, words[2].second);
    EXPECT_EQ(words[3].first, "second");
    EXPECT_GT(words[3].second, words[2].second);
    EXPECT_EQ(words[5].first, "third");
    EXPECT_GT(words[5].second, words[4].second);
}

// Cursors stand at their times, not at rounded texts: a print neither moves
// them nor swaps their boxes, and puts their lines and readouts on paper.
TEST_F(OsciGraphWindowTest, CursorsKeepTheirPlaceAndTimesThroughAPrint) {
    TOsciGraphView& w = Open();
    Record(w);
    w.FitView();
    w.ToggleCursorVisibility(1);
    w.ToggleCursorVisibility(2);
    // never placed before: two and six divisions into the axis (-100 ms, 100 ms a division)
    EXPECT_EQ(w.SetCursor1Pos->text(), "100");
    EXPECT_EQ(w.SetCursor2Pos->text(), "500");
    // dragged to places between round times
    const TGrfRect g = w.GridRect();
    const int y = g.Top + g.Height() / 2;
    TPLPlotGrid& grid = w.Plotbox().GetGrid();
    Drag(w, Pixel(w, grid.YCursor1().FXPosition, y), Pixel(w, g.Left + g.Width() * 37 / 100, y));
    Drag(w, Pixel(w, grid.YCursor2().FXPosition, y), Pixel(w, g.Left + g.Width() * 71 / 100, y));
    const int x1 = grid.YCursor1().FXPosition, x2 = grid.YCursor2().FXPosition;
    ASSERT_TRUE(grid.YCursor1().FVisible && grid.YCursor2().FVisible);
    ASSERT_LT(x1, x2);
    const QString box1 = w.SetCursor1Pos->text(), box2 = w.SetCursor2Pos->text();
    ASSERT_NE(box1, box2);
    const MyAnsiString readout = w.GetCursorInfo(1);
    ASSERT_NE(readout.find(" V, C2: "), std::string::npos) << readout;
    ASSERT_NE(readout.find(" ms)"), std::string::npos) << readout;
    // the box tells the time the cursor stands at (to a thousandth of the span)
    EXPECT_NEAR(w.SetCursor1Pos->text().toDouble(), w.Plotbox().GetDefHorzAxis().LcToPcX(x1), 1.0);

    test::TFakePrinter printer;
    test::ScopedPrinter installed(printer);
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    w.ActionExecute(&print, handled);
    ASSERT_TRUE(handled);
    ASSERT_EQ(printer.PrintedPages(), 1);
    // the readout at the cursors is printed, word by word so that it wraps
    std::string paper;
    for (const auto& t : printer.Paper.Texts) paper += t.Str + " ";
    EXPECT_NE(paper.find(std::string(readout)), std::string::npos) << paper;
    // Both cursor lines are on paper, upright, each in its colour, at the
    // share of the grid it has on the screen.
    const std::vector<std::string>& calls = printer.Paper.Calls;
    const auto xOf = [](const std::string& Call) { return std::stoi(Call.substr(Call.find(' ') + 1)); };
    const std::string dashDot = " s" + std::to_string(static_cast<int>(psDashDot)) + " ";
    std::vector<int> lines;
    std::size_t after = 0;
    for (const std::uint32_t color : {0x0000FFu, 0xFF0000u})
        for (std::size_t i = 0; i + 2 < calls.size(); ++i)
            if (calls[i].rfind("Pen ", 0) == 0 && calls[i].find(" c" + std::to_string(color) + dashDot) != std::string::npos) {
                ASSERT_EQ(calls[i + 1].rfind("MoveTo ", 0), 0u) << calls[i + 1];
                ASSERT_EQ(calls[i + 2].rfind("LineTo ", 0), 0u) << calls[i + 2];
                EXPECT_EQ(xOf(calls[i + 1]), xOf(calls[i + 2]));
                lines.push_back(xOf(calls[i + 1]));
                after = std::max(after, i + 3);
                break;
            }
    ASSERT_EQ(lines.size(), 2u) << "a line for each cursor";
    // the grid's border follows the cursor lines: its top edge gives the grid on paper
    std::size_t border = after;
    while (border + 1 < calls.size() && calls[border].rfind("MoveTo ", 0) != 0) ++border;
    ASSERT_LT(border + 1, calls.size());
    const int left = xOf(calls[border]), width = xOf(calls[border + 1]) - left;
    ASSERT_GT(width, 0);
    for (int c = 0; c < 2; ++c) {
        const double screen = static_cast<double>((c == 0 ? x1 : x2) - g.Left) / g.Width();
        EXPECT_NEAR(static_cast<double>(lines[static_cast<std::size_t>(c)] - left) / width, screen, 0.01) << c;
    }

    EXPECT_EQ(grid.YCursor1().FXPosition, x1);
    EXPECT_EQ(grid.YCursor2().FXPosition, x2);
    EXPECT_TRUE(grid.YCursor1().FVisible && grid.YCursor2().FVisible);
    EXPECT_EQ(w.SetCursor1Pos->text(), box1);
    EXPECT_EQ(w.SetCursor2Pos->text(), box2);
    EXPECT_EQ(w.GetCursorInfo(1), readout);
}

// Each channel in its own colour, its axis in the same; every axis names
// its unit (a value without one names its channel), the time axis too when
// the display names none, and so do the readouts.
TEST_F(OsciGraphWindowTest, ChannelsTakeTheirOwnColoursAndEveryAxisItsUnit) {
    TOsciGraphView& w = Open();
    Item->DisplaySettings() = TDisplaySettings();
    Item->DisplaySettings().FAxisXDisInfo.FDispUnit.clear();
    Item->GeneralSettings().SetRecTimeDispUnit("ms");
    for (int c = 0; c < 2; ++c) Item->DisplaySettings().GetAxisDisInfoAt(c).FVisible = true;
    Record(w);
    Item->ActGeneralSettings().GetChannelSettings(0).FVarUnit = TUnitStr("");
    Item->GetChannel(0).SetVarUnit(TUnitStr(""));
    Item->ActGeneralSettings().GetChannelSettings(1).FVarUnit = TUnitStr("V");
    w.FitView();
    w.UpdateDisplayInfo();
    const TPLPlotGraph& g1 = *w.GetChanDataViews(0).Graph();
    const TPLPlotGraph& g2 = *w.GetChanDataViews(1).Graph();
    ASSERT_TRUE(g1.Visible() && g2.Visible());
    EXPECT_EQ(g1.GetColor(), static_cast<std::uint32_t>(DefaultChannelColor(0)));
    EXPECT_EQ(g2.GetColor(), static_cast<std::uint32_t>(DefaultChannelColor(1)));
    EXPECT_NE(g1.GetColor(), g2.GetColor());
    EXPECT_EQ(w.ChannelAxis(0).Color(), g1.GetColor());
    EXPECT_EQ(w.ChannelAxis(1).Color(), g2.GetColor());
    EXPECT_EQ(w.ChannelAxis(0).Caption(), "Ch1");
    EXPECT_EQ(w.ChannelAxis(1).Caption(), "V");
    EXPECT_EQ(w.Plotbox().GetDefHorzAxis().Caption(), "ms");
    EXPECT_EQ(Item->DisplaySettings().FAxisXDisInfo.FDispUnit, "ms");
    w.SetCursor1Pos->setText("10");
    QTest::keyClick(w.SetCursor1Pos, Qt::Key_Return);
    w.SetCursor2Pos->setText("20");
    QTest::keyClick(w.SetCursor2Pos, Qt::Key_Return);
    EXPECT_EQ(w.GetCursorInfo(0), " (C1: 110, C2: 120, C2 - C1: 10, T2-T1: 10 ms)");
    EXPECT_EQ(w.GetCursorInfo(1), " (C1: 13.75 V, C2: 15 V, C2 - C1: 1.25 V, T2-T1: 10 ms)");
}

// Zoom In and Zoom Out about the middle of the time axis, a double click
// that draws the data again, the service in the object inspector, and a
// start only while the drive answers.
TEST_F(OsciGraphWindowTest, ZoomButtonsDoubleClickInspectorAndOnlineStart) {
    ShowPropertyInspector().Clear();
    TOsciGraphView& w = Open();
    EXPECT_TRUE(PropertyInspector()->IsAssignedTo(&Service->PropList()));
    w.UpdateActions();
    EXPECT_FALSE(w.ZoomInAct->isEnabled()) << "no data yet";
    Record(w);
    w.FitView();
    w.UpdateActions();
    ASSERT_TRUE(w.ZoomInAct->isEnabled());
    EXPECT_EQ(w.ZoomInAct->toolTip(), "Zoom In");
    EXPECT_EQ(w.ZoomOutAct->toolTip(), "Zoom Out");
    const TPLPlotAxis& t = w.Plotbox().GetDefHorzAxis();
    const double start = t.StartValue(), span = t.SpaceValue(), y = w.ChannelAxis(0).SpaceValue();
    w.ZoomInAct->trigger();
    EXPECT_NEAR(t.SpaceValue(), span / 2, span * 1e-3);
    EXPECT_NEAR(t.StartValue(), start + span / 4, span * 1e-3);
    EXPECT_DOUBLE_EQ(w.ChannelAxis(0).SpaceValue(), y) << "the channels keep their scale";
    EXPECT_NEAR(Item->DisplaySettings().FAxisXDisInfo.FDivWidth * 1000, span / 20, span * 1e-3) << "kept";
    w.ZoomOutAct->trigger();
    EXPECT_NEAR(t.SpaceValue(), span, span * 1e-3);
    EXPECT_NEAR(t.StartValue(), start, span * 1e-3);

    // New values in the item: a double click on the view draws them.
    Item->GetChannel(0).SetData(999, 5);
    ASSERT_EQ(w.GetChanDataViews(0).Graph()->BulkValues()[999], 999.0f);
    QTest::mouseDClick(w.ViewControl, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.GetChanDataViews(0).Graph()->BulkValues()[999], 5.0f);

    // The drive stops answering: no start.
    w.StartStopActUpdate();
    EXPECT_TRUE(w.StartStopAct->isEnabled());
    auto* status = Item->OsciService()->Owner().FindService<TStatusService>("StatusService");
    ASSERT_NE(status, nullptr);
    StopDrive();
    ASSERT_TRUE(Wait([&] { return !status->GetOnline(); }));
    w.StartStopActUpdate();
    EXPECT_FALSE(w.StartStopAct->isEnabled());
    PropertyInspector()->hide();
}

// The settings box: a recorded channel's line in its axis colour, an idle
// channel's font grey and italic, the comment on one line in black.
TEST_F(OsciGraphWindowTest, SettingsBoxLinesTakeTheChannelColours) {
    TOsciGraphView& w = Open();
    Item->DisplaySettings().GetAxisDisInfoAt(0).FColor = 0x0000FF;
    Item->DisplaySettings().GetAxisDisInfoAt(1).FColor = 0x00C000;
    Item->SetComment("first\r\nsecond");
    Record(w);
    ASSERT_EQ(w.SettingsLines().size(), 3u);
    EXPECT_EQ(w.SettingsLines()[2], "Comment: first  second");
    test::TRecordingCanvas canvas;
    TPLViewContext ctx;
    ctx.SetCanvas(&canvas);
    ctx.Setup(1000, 38, 0, 0);
    ctx.Resize(w.ViewControl->width(), w.ViewControl->height());
    ctx.SetDocument(&test::TFormPeer::Document(w));
    ctx.Render();
    ctx.Paint();
    const auto colourOf = [&](const std::string& Prefix) -> std::optional<std::uint32_t> {
        for (const auto& t : canvas.Texts)
            if (t.Str.rfind(Prefix, 0) == 0) return t.Color;
        return std::nullopt;
    };
    EXPECT_EQ(colourOf("Channel 1:"), 0x0000FFu);
    EXPECT_EQ(colourOf("Channel 2:"), 0x00C000u);
    EXPECT_EQ(colourOf("Comment:"), 0u);
    EXPECT_EQ(colourOf("first"), 0u);
    EXPECT_FALSE(colourOf("Channel 3:")) << "an idle channel has no line";
    for (const auto& t : canvas.Texts) {
        if (t.Str.rfind("Channel 1:", 0) == 0) {
            EXPECT_FALSE(t.Font.Styles.Contains(fsItalic));
        }
    }
    ctx.SetDocument(nullptr);
    w.Redraw();
}

// "Edit Properties" shows the name dialog in the service's turn; OK renames
// the item and sets its comment.
TEST_F(OsciGraphWindowTest, EditPropertiesRenamesTheItemInTheServicesTurn) {
    TOsciGraphView& w = Open();
    Item->SetComment("one\r\ntwo");
    w.UpdateActions();
    ASSERT_TRUE(w.EditPropertiesAct->isEnabled());
    int shown = 0;
    w.RunNameDialog = [&](TSetNameDlg& D) {
        ++shown;
        EXPECT_EQ(D.NameEdt->text(), "G");
        EXPECT_EQ(D.CommentMemo->toPlainText(), "one\ntwo");
        D.NameEdt->setText("Renamed");
        D.CommentMemo->setPlainText("three");
        return true;
    };
    w.EditPropertiesAct->trigger();
    ASSERT_TRUE(Wait([&] { return Item->Name() == "Renamed"; }));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Item->Comment(), "three");
    EXPECT_EQ(Service->GetClientIndex("Renamed"), Service->GetClientIndex(Item->Name()));
    ASSERT_TRUE(Wait([&] { return w.EditPropertiesAct->isEnabled(); })) << "the turn is given back";

    // Cancel changes nothing.
    w.RunNameDialog = [&](TSetNameDlg&) {
        ++shown;
        return false;
    };
    w.EditPropertiesAct->trigger();
    ASSERT_TRUE(Wait([&] { return shown == 2; }));
    EXPECT_EQ(Item->Name(), "Renamed");
    EXPECT_EQ(Item->Comment(), "three");
}

// The settings buttons open the dialog on its pages; OK takes the settings
// over, Cancel leaves them.
TEST_F(OsciGraphWindowTest, SettingsButtonsOpenTheDialogOnTheirPages) {
    TOsciGraphView& w = Open();
    w.UpdateActions();
    ASSERT_TRUE(w.SettingAct->isEnabled());
    ASSERT_TRUE(w.DisSetAct->isEnabled());
    // The buttons' hints as the design words them.
    EXPECT_EQ(w.SettingAct->toolTip(), "Oscilloscope Settings ");
    EXPECT_EQ(w.DisSetAct->toolTip(), "Display Settings");
    // The buttons keep their letters; their tips name the dialog they open.
    for (QAction* a : {w.SettingAct, w.DisSetAct}) {
        const QWidget* button = w.ToolBar->widgetForAction(a);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(qobject_cast<const QToolButton*>(button)->text(), a == w.SettingAct ? "S" : "D");
        EXPECT_EQ(button->toolTip(), a->toolTip());
    }
    QString title;
    std::vector<bool> visible;
    w.RunSettingsDialog = [&](TOsciSetView& D) {
        title = D.windowTitle();
        visible.clear();
        for (int i = 0; i < D.Pages()->count(); ++i) visible.push_back(D.Pages()->isTabVisible(i));
        D.Settings().SetNrOfSamples(321);
        TDisplaySettings edited = D.DisplaySettings();
        edited.GetAxisDisInfoAt(0).FColor = 0x123456;
        D.SetDisplaySettings(edited);
        return true;
    };
    w.SettingAct->trigger();
    EXPECT_EQ(title, "Oscilloscope Settings");
    EXPECT_EQ(std::count(visible.begin(), visible.end(), true), 3) << "general, trigger, advanced";
    EXPECT_EQ(Item->GeneralSettings().NrOfSamples(), 321);
    EXPECT_NE(Item->DisplaySettings().GetAxisDisInfoAt(0).FColor, 0x123456) << "the display page was not shown";

    w.DisSetAct->trigger();
    EXPECT_EQ(title, "Display Settings");
    EXPECT_EQ(std::count(visible.begin(), visible.end(), true), 1);
    EXPECT_EQ(Item->DisplaySettings().GetAxisDisInfoAt(0).FColor, 0x123456);
    EXPECT_EQ(w.ChannelAxis(0).Color(), 0x123456u);

    w.RunSettingsDialog = [](TOsciSetView& D) {
        D.Settings().SetNrOfSamples(999);
        return false;
    };
    w.SettingAct->trigger();
    EXPECT_EQ(Item->GeneralSettings().NrOfSamples(), 321);
}

// The drive is logged out while a settings dialog is open (a script does it,
// inside the dialog's loop): its Ok then changes nothing, and the user learns
// why instead of seeing the dialog close as if the settings were taken.
TEST_F(OsciGraphWindowTest, ADriveLoggedOutWhileTheSettingsAreOpenIsTold) {
    TOsciGraphView& w = Open();
    w.UpdateActions();
    ASSERT_TRUE(w.SettingAct->isEnabled());
    const MyAnsiString shown = DriveNameAndPlace(*Device);
    Prompt.Clear();
    bool closed = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TOsciSetView*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        EXPECT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        model.EndOfUpdate();
        auto* ok = dialog->findChild<QPushButton*>("OkBtn");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        closed = !dialog->isVisible();
        if (dialog->isVisible())
            dialog->reject();
    });
    w.SettingAct->trigger();
    EXPECT_TRUE(closed);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The oscilloscope settings of " + shown + " were not changed: the drive was logged out while the "
                                                                                                  "dialog was open."});
}

// The drive is logged out while the print dialog is open (a script does it,
// inside the dialog's loop): nothing is printed, and the user learns why.
TEST_F(OsciGraphWindowTest, ADriveLoggedOutWhileThePrintDialogIsOpenIsTold) {
    TOsciGraphView& w = Open();
    Record(w);
    const MyAnsiString shown = DriveNameAndPlace(*Device);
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
        EXPECT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        model.EndOfUpdate();
    };
    test::ScopedPrinter installed(printer);
    Prompt.Clear();
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    w.ActionExecute(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The oscilloscope of " + shown + " was not printed: the drive was logged out while the "
                                                                                         "dialog was open."});
    EXPECT_EQ(printer.PrintedPages(), 0);
}

// A start after the variables of the settings changed asks once; Ignore
// holds until the variable service's next pass, Yes opens the settings.
TEST_F(OsciGraphWindowTest, ChangedVariablesAskOnceBeforeAStart) {
    TOsciGraphView& w = Open(test::RecordingSetup(100, "0.05", -1, "None"));
    TVariableService& vars = Vars(*Device);
    int dialogs = 0;
    w.RunSettingsDialog = [&](TOsciSetView&) {
        ++dialogs;
        return false;
    };
    const auto start = [&] {
        w.StartStopActUpdate();
        EXPECT_EQ(w.StartStopAct->toolTip(), "Start");
        w.StartStopAct->trigger();
        EXPECT_TRUE(Wait([&] { return w.StartStopAct->toolTip() == "Abort"; }))
            << (Prompt.Count() ? Prompt.Texts().back() : MyAnsiString());
        // The recording runs to its end on the drive's clock.
        EXPECT_TRUE(Wait([&] {
            Clock->Advance(5);
            w.StartStopActUpdate();
            return Item->ClientState() == TClientState::csReady && w.StartStopAct->toolTip() == "Start" &&
                Service->CurrentClient() != Item;
        }));
    };
    const MyAnsiString question = "Variables in the oscilloscope settings are changed.\r\nDo you want to change settings?";
    // Nothing changed: no question.
    start();
    EXPECT_EQ(Prompt.Count(), 0u);

    // A channel's variable has another caption now.
    TVarItem* v = vars.FindDir("8192")->FindVar("8205");
    ASSERT_NE(v, nullptr);
    v->SetCaption(v->Caption() + " (new)");
    // One update pass of the variable service, seen through a client of
    // its own.
    TServiceClient probe;
    int passes = 0;
    probe.SetOnUpdate([&](TServiceClient&) { ++passes; });
    probe.Connect(vars.Provider());
    const auto pass = [&] {
        const int before = passes;
        vars.Provider().BeginUpdate();
        vars.Provider().EndOfUpdate();
        EXPECT_TRUE(Wait([&] { return passes > before; }));
    };
    pass();
    Prompt.Answer(mrIgnore);
    start();
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(Prompt.Texts().back(), question);
    start();
    EXPECT_EQ(Prompt.Count(), 1u) << "ignored until the next pass";
    EXPECT_EQ(dialogs, 0);

    // After the variable service's next pass it asks again; Yes opens the
    // settings, and the start goes on.
    pass();
    Prompt.Answer(mrYes);
    start();
    EXPECT_EQ(Prompt.Count(), 2u);
    EXPECT_EQ(dialogs, 1);
    probe.Disconnect();
}

// The drive is logged out while the settings opened by the question before a
// start are shown (a script does it, inside the dialog's loop): the start is
// not made, and the user learns why.
TEST_F(OsciGraphWindowTest, ADriveLoggedOutBeforeAStartAfterTheQuestionIsTold) {
    TOsciGraphView& w = Open(test::RecordingSetup(100, "0.05", -1, "None"));
    TVariableService& vars = Vars(*Device);
    const MyAnsiString shown = DriveNameAndPlace(*Device);
    TVarItem* v = vars.FindDir("8192")->FindVar("8205");
    ASSERT_NE(v, nullptr);
    v->SetCaption(v->Caption() + " (new)");
    TServiceClient probe;
    int passes = 0;
    probe.SetOnUpdate([&](TServiceClient&) { ++passes; });
    probe.Connect(vars.Provider());
    vars.Provider().BeginUpdate();
    vars.Provider().EndOfUpdate();
    ASSERT_TRUE(Wait([&] { return passes > 0; }));
    probe.Disconnect();
    std::size_t frames = 0;
    w.RunSettingsDialog = [&](TOsciSetView&) {
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        EXPECT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        model.EndOfUpdate();
        frames = FramesIn().size();
        return false;
    };
    w.StartStopActUpdate();
    ASSERT_EQ(w.StartStopAct->toolTip(), "Start");
    Prompt.Clear();
    Prompt.Answer(mrYes);
    w.StartStopAct->trigger();
    EXPECT_EQ(Prompt.Texts(), (std::vector<MyAnsiString>{"Variables in the oscilloscope settings are changed.\r\nDo you want to change "
                                                         "settings?",
                                                         "The oscilloscope of " + shown + " was not started: the drive was logged out while the dialog was open."}));
    Settle(std::chrono::milliseconds(20));
    EXPECT_EQ(FramesIn().size(), frames) << "nothing reached the drive";
}

} // namespace
} // namespace vo
