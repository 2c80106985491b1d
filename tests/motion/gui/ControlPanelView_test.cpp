// The control panel window offscreen on the simulated drive vx41: the
// panel's states, the control rows and their clicks, the halving buttons,
// the parameter list's three notations, the jog buttons and the IO panel,
// all through the window's widgets.
#include "motion/gui/ControlPanelView.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include "devices/StatSrv.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "motion/ControlPanelSrv.h"
#include "motion/gui/ExpListView.h"
#include "parameters/UniMan.h"
#include "tests/diagnostics/LogFixture.h"
#include "tests/motion/ControlPanelDrive.h"
#include "tests/parameters/gui/ViewTestWindow.h"
#include "tests/support/QtTestApp.h"
#include "tools/drivesim/SimDrive.h"
#include "tests/support/Patience.h"

namespace vo {
namespace {

std::string Str(const QLabel* L) { return L->text().toStdString(); }
// A picture's index when it shows, -1 when hidden.
int Shown(const TPanelImage& I) { return I.Label()->isVisibleTo(I.Label()->parentWidget()) ? I.ImageIndex() : -1; }
bool Visible(const QWidget* W) { return W->isVisibleTo(W->parentWidget()); }

class ControlPanelWindowTest : public test::LogTestBase, protected test::ViewTestWindow {
protected:
    void SetUp() override {
        ControlPanelManager().SetModelView(&Factory);
        LogTestBase::SetUp();
        ShowWindow();
        Window->resize(1300, 800);
        Units = UnitManager().GetUnitSystem();
        UnitManager().SetUnitSystem(usMetric);
    }
    void TearDown() override {
        UnitManager().SetUnitSystem(Units);
        UnbindProject();
        LogTestBase::TearDown();
        ControlPanelManager().SetModelView(nullptr);
        Window.reset();
    }
    void RegisterServices() override {
        if (WithErrors) {
            LogTestBase::RegisterServices();
        } else { // the control panel service does not start without it
            VarServiceTestBase::RegisterServices();
            Manager->RegisterServiceClass("MessagesService", DeviceServiceClass<TMessagesService>());
        }
        Manager->RegisterServiceClass("ControlPanelService", DeviceServiceClass<TControlPanelService>());
    }
    static TControlPanelService& Cp(TDevice& D) {
        return *D.FindService<TControlPanelService>("ControlPanelService");
    }

    // The program folder's vx41 with the control panel, its tree ID Tree;
    // Edit may change the description before the drive is made from it.
    TDevice& Drive(int Tree = 2, const std::function<void(std::string&)>& Edit = {}) {
        ProgramDir = std::make_unique<test::TControlPanelProgramDir>();
        if (Edit) {
            Edit(ProgramDir->Text);
            std::ofstream(ProgramDir->Path / "Firmware" / "VxMotion_Std_V1S2.IN2", std::ios::binary) << ProgramDir->Text;
        }
        SetWorkDir(ProgramDir->Stored());
        SimDriveDescription d = ProgramDir->Drive();
        d.drive.SetParameter(0x0561, 2, std::string(1, char(Tree)) + std::string(1, '\0'));
        Attach(std::move(d));
        TDevice& dev = WithErrors ? Online() : LoggedIn();
        EXPECT_TRUE(Until([&] { return Cp(dev).ServiceStatus() != dsStarting && Cp(dev).ServiceStatus() != dsStopped; }));
        return dev;
    }
    // A started service on a running drive.
    TControlPanelService& Started(int Tree = 2) {
        TDevice& d = Drive(Tree);
        EXPECT_EQ(Cp(d).ServiceStatus(), dsStarted);
        TStatusService& st = Status(d);
        if (!st.GetRunning()) st.StartDevice();
        EXPECT_TRUE(Until([&] { return st.GetRunning(); }));
        return Cp(d);
    }
    TControlPanelForm& Open(TControlPanelService& S) {
        TDevice& d = S.Owner();
        BindProject(Manager->ModelManager(), d);
        S.Model()->SetVisible(true);
        EXPECT_TRUE(Wait([&] { return !Manager->ModelManager().Modifying() && !Manager->ModelManager().Updating(); }));
        Entries->SetPathStr("Project:\\\\" + d.Model().Caption() + "\\" + S.Model()->Caption());
        EXPECT_TRUE(Wait([&] { return View() != nullptr; })) << Entries->GetPathStr();
        return *View();
    }
    // The window with the full picture of a running drive.
    TControlPanelForm& OpenRunning(TControlPanelService& S) {
        TControlPanelForm& w = Open(S);
        EXPECT_TRUE(Wait([&] { return Str(w.OpStateVal) == "Operation Enabled"; })) << Str(w.OpStateVal);
        return w;
    }
    TControlPanelForm* View() const { return Host ? dynamic_cast<TControlPanelForm*>(Host->CurrentView()) : nullptr; }
    bool Wait(const std::function<bool()>& Pred) { return RunUntil(WithQtEvents(Pred), vo::test::HangLimit); }

    std::int64_t Ram(std::uint16_t Upid) {
        return Runner->WithDrive([&](SimDrive& D) -> std::int64_t {
            const SimParameter* p = D.FindParameter(Upid);
            std::uint64_t v = 0;
            if (p)
                for (std::size_t i = p->ram.size(); i-- > 0;) v = (v << 8) | std::uint8_t(p->ram[i]);
            return static_cast<std::int64_t>(v);
        });
    }
    void SetRam(std::uint16_t Upid, std::uint64_t Value) {
        Runner->WithDrive([&](SimDrive& D) {
            SimParameter* p = D.FindParameter(Upid);
            for (std::size_t i = 0; i < p->ram.size(); ++i, Value >>= 8) p->ram[i] = char(Value & 0xFF);
            return 0;
        });
    }
    // Index of the first variable write of Upid the drive received, -1 none.
    int FirstWrite(std::uint16_t Upid) const {
        char upid[8];
        std::snprintf(upid, sizeof upid, "%02X %02X", Upid & 0xFF, Upid >> 8);
        const auto frames = FramesIn();
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].rfind("89 ", 0) == 0 && frames[i].substr(6, 5) == upid) return static_cast<int>(i);
        return -1;
    }
    static void Click(const TPanelImage& I) { QTest::mouseClick(I.Label(), Qt::LeftButton); }
    // Types Text into a box of the selected row and presses Enter. While
    // the scaled box has the focus the other two are hidden: the focus
    // leaves it first.
    static void Enter(TControlPanelForm& W, QLineEdit* Box, const QString& Text) {
        if (!Box->isVisible()) W.CmdListView->setFocus();
        EXPECT_TRUE(Box->isVisible());
        Box->setFocus();
        Box->selectAll();
        QTest::keyClick(Box, Qt::Key_Backspace);
        QTest::keyClicks(Box, Text);
        QTest::keyClick(Box, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    void SelectRow(TControlPanelForm& W, int Row) {
        const QModelIndex idx = W.CmdListModel->index(Row, 0);
        QTest::mouseClick(W.CmdListView->viewport(), Qt::LeftButton, {}, W.CmdListView->visualRect(idx).center());
        QCoreApplication::processEvents();
    }

    TControlPanelViewFactory Factory;
    std::unique_ptr<test::TControlPanelProgramDir> ProgramDir;
    TUnitSystem Units = usSI;
    bool WithErrors = true;
};

TEST_F(ControlPanelWindowTest, PanelStatesFromRunningToSilent) {
    TControlPanelService& s = Started();
    SetRam(6000, 0x0001);
    TControlPanelForm& w = OpenRunning(s);
    EXPECT_EQ(Str(w.ConnectionVal), "Online");
    EXPECT_EQ(Str(w.FirmwareVal), "Running");
    EXPECT_FALSE(Visible(w.Notice));
    EXPECT_EQ(Str(w.CtrlWordVal), "0001h");
    EXPECT_EQ(Str(w.MainStateVal), "08h");
    EXPECT_EQ(Str(w.SubStateVal), "00h");
    EXPECT_EQ(Str(w.MotorStatusVal), "Switched On");
    EXPECT_TRUE(Visible(w.MotorOnImg->Label()));
    EXPECT_EQ(w.CtrlFlagCaption[0]->text().left(16), "0: Switch On....");
    EXPECT_EQ(Str(w.CtrlFlag[0]), "1");
    EXPECT_TRUE(Visible(w.IOPnl));
    EXPECT_EQ(Str(w.IOForceLine[0]->LeftLabel), "X4.11  - Input");

    // warn bits 2, 5 and 9: the lowest one's caption and the hint
    SetRam(6013, (1 << 2) | (1 << 5) | (1 << 9));
    ASSERT_TRUE(Wait([&] { return Str(w.WarnWordVal) == "0224h"; })) << Str(w.WarnWordVal);
    EXPECT_EQ(Str(w.IconText), "Motor Supply Voltage Low\n(more warnings pending)");
    EXPECT_EQ(Shown(*w.WarningImg), ciWarning);
    EXPECT_EQ(Shown(*w.ErrorImg), -1);
    EXPECT_EQ(Str(w.WarnWordVal), "0224h");
    // main state 4: the error icon and the logged error's caption
    SetRam(6006, 0x0400);
    ASSERT_TRUE(Wait([&] { return Shown(*w.ErrorImg) == ciError; }));
    EXPECT_EQ(Shown(*w.WarningImg), -1);
    EXPECT_EQ(Str(w.IconText), s.Error().FErrCaption);
    EXPECT_EQ(Str(w.MotorStatusVal), "Switched Off");
    SetRam(6006, 0x0800);
    SetRam(6013, 0);

    // instance 1 stopped while the firmware runs
    Runner->WithDrive([](SimDrive& D) { return D.Instances()[1].stopped = true; });
    ASSERT_TRUE(Wait([&] { return Str(w.FirmwareVal) == "Running (INTF stopped)"; })) << Str(w.FirmwareVal);
    Runner->WithDrive([](SimDrive& D) { return D.Instances()[1].stopped = false; });

    // the firmware stopped: placeholders, motor off
    Status(s.Owner()).StopDevice();
    ASSERT_TRUE(Wait([&] { return Str(w.FirmwareVal) == "Not Running"; }));
    EXPECT_EQ(Str(w.Notice), "Firmware Stopped!");
    EXPECT_TRUE(Visible(w.Notice));
    EXPECT_EQ(Str(w.MotorStatusVal), "Switched Off");
    EXPECT_EQ(Str(w.CtrlWordVal), "$xxxx");
    EXPECT_EQ(Str(w.MainStateVal), "$xx");
    EXPECT_EQ(Str(w.CtrlFlag[0]), "x");
    EXPECT_FALSE(w.SendBtn->isEnabled());
    // Beside "Online" the grey button says why it is grey.
    EXPECT_EQ(Str(w.ConnectionVal), "Online");
    EXPECT_EQ(w.SendBtn->toolTip(),
              "Commands are sent only while the firmware runs: the firmware of the drive is stopped.");
    EXPECT_FALSE(w.ReadBtn->isEnabled());
    EXPECT_EQ(Str(w.IOForceLine[0]->LeftLabel), "X4.11  - Input");
    EXPECT_EQ(Shown(w.IOForceLine[0]->ForceMask), ciNotForceable);

    // a silent drive
    Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(Wait([&] { return Str(w.ConnectionVal) == "Warning: No Response"; })) << Str(w.ConnectionVal);
    EXPECT_EQ(Str(w.FirmwareVal), "xxx");
    EXPECT_EQ(Str(w.MotorStatusVal), "xxx");
    EXPECT_FALSE(Visible(w.MotorOffImg->Label()));
    EXPECT_TRUE(Visible(w.IOPnl));
    for (int i = 0; i < 9; ++i) {
        const TForceLine& l = *w.IOForceLine[static_cast<std::size_t>(i)];
        EXPECT_EQ(Shown(l.ForceMask), ciNotForceable) << i;
        EXPECT_EQ(Shown(l.ForceValue), ciNotForceable) << i;
        EXPECT_EQ(Shown(l.ActualValue), ciActualUnavailable) << i;
        EXPECT_EQ(l.LeftLabel->text().right(7), " - xxxx") << i;
    }
    EXPECT_FALSE(Visible(w.IOForceLine[9]->LeftLabel));
    Runner->Faults().Clear();
}

// The panel shows the lost connection as soon as the status service knows
// it, like the project tree: not only when its own reads of the drive come
// back. Here they cannot: another client holds the variable service, so the
// panel's next read waits. The values become placeholders at once; the
// drive answering again brings "Online" back.
TEST_F(ControlPanelWindowTest, TheLostConnectionShowsAtOnceLikeInTheTree) {
    TControlPanelService& s = Started();
    TControlPanelForm& w = OpenRunning(s);
    TDevice& d = s.Owner();
    TServiceClient holder;
    bool held = false;
    holder.SetOnExecute([&](TServiceClient& C) {
        held = true;
        C.Wait(0x7FFFFFFF);
    });
    holder.Connect(Vars(d).Provider());
    holder.Request();
    ASSERT_TRUE(Wait([&] { return held; }));
    EXPECT_EQ(Str(w.ConnectionVal), "Online");

    Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(Wait([&] { return d.DeviceType() == dtConnectionLost; }));
    ASSERT_TRUE(Wait([&] { return Str(w.ConnectionVal) == "Warning: No Response"; })) << Str(w.ConnectionVal);
    EXPECT_EQ(d.Model().ImageIndex(), 88) << "the tree shows the same";
    EXPECT_EQ(Str(w.FirmwareVal), "xxx");
    EXPECT_EQ(Str(w.OpStateVal), "xxx");
    EXPECT_EQ(Str(w.ActPosVal), "xxx");
    EXPECT_EQ(Str(w.CtrlWordVal), "$xxxx");
    EXPECT_FALSE(w.SendBtn->isEnabled());
    EXPECT_EQ(w.SendBtn->toolTip(), "Commands are sent only while the drive is online.");
    EXPECT_TRUE(held) << "the panel's own reads were held all the while";

    Runner->Faults().Clear();
    ASSERT_TRUE(Wait([&] { return Str(w.ConnectionVal) == "Online"; })) << Str(w.ConnectionVal);
    EXPECT_EQ(d.DeviceType(), dtOnline);
    EXPECT_EQ(Str(w.OpStateVal), "xxx") << "no value from before the loss";
    holder.Release();
    ASSERT_TRUE(Wait([&] { return Str(w.OpStateVal) == "Operation Enabled"; })) << Str(w.OpStateVal);
}

// The drive is logged out while the window still holds its service (a
// script does it inside a dialog's loop), the object inspector open: hiding
// the window afterwards reads nothing of the freed service.
TEST_F(ControlPanelWindowTest, HidingAfterTheDriveWentReadsNothingOfIt) {
    TControlPanelService& s = Started();
    TPropertyInspector& inspector = ShowPropertyInspector();
    TControlPanelForm& w = OpenRunning(s);
    EXPECT_TRUE(inspector.IsAssignedTo(&s.PropList()));
    TDevice& d = s.Owner();
    // The window stays on, as it does inside a dialog's loop.
    Entries->OnUpdate = {};
    Entries->OnEntryFree = {};
    ASSERT_TRUE(Stop(d));
    Manager->DestroyDevice(d);
    w.HideView();
    inspector.hide();
}

class ControlPanelNotStartedTest : public ControlPanelWindowTest {
protected:
    ControlPanelNotStartedTest() { WithErrors = false; }
};

TEST_F(ControlPanelNotStartedTest, AServiceThatDidNotStartShowsPlaceholders) {
    // Parameter 1584 holds FFFFh: the firmware is not valid.
    TDevice& d = Drive(2, [](std::string& Text) {
        const std::size_t at = Text.find("    [R @Bool [A 5100 ");
        Text.insert(at, "    [R @UInt16 [A 1584 1584 2 'Firmware Check' 85 15 '' 'HEX' '' 0 0 65535 65535 ] ]\n");
    });
    ASSERT_EQ(Cp(d).ServiceStatus(), dsError);
    TControlPanelForm& w = Open(Cp(d));
    ASSERT_TRUE(Wait([&] { return Visible(w.MainPanel); }));
    EXPECT_EQ(Str(w.Notice), "Invalid Firmware");
    EXPECT_TRUE(Visible(w.Notice));
    EXPECT_EQ(Str(w.ConnectionVal), "xxx");
    EXPECT_EQ(Str(w.FirmwareVal), "xxx");
    EXPECT_EQ(Str(w.MotorStatusVal), "xxx");
    EXPECT_EQ(Str(w.CtrlWordVal), "$xxxx");
    EXPECT_EQ(Str(w.StatWordVal), "$xxxx");
    EXPECT_EQ(Str(w.MainStateVal), "$xx");
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Str(w.CtrlFlag[static_cast<std::size_t>(i)]), "x");
        EXPECT_EQ(Str(w.CtrlSource[static_cast<std::size_t>(i)]), "........xxx");
        EXPECT_EQ(Shown(*w.CtrlFixCopyMaskUnChecked[static_cast<std::size_t>(i)]), -1);
    }
    EXPECT_FALSE(Visible(w.IOPnl));
    EXPECT_FALSE(w.CategoryCombo->isEnabled());
    EXPECT_FALSE(w.CmdListView->isEnabled());
    EXPECT_FALSE(w.CountNibbleCombo->isEnabled());
    for (QPushButton* b : w.JogBtn) EXPECT_FALSE(b->isEnabled());
}

TEST_F(ControlPanelWindowTest, ControlRowsImagesClicksAndHalving) {
    TControlPanelService& s = Started();
    SetRam(6000, 0x0000);
    TControlPanelForm& w = OpenRunning(s);
    // "Reserved" (bit 2) and "Safety Volt. Enable" (bit 3) never get images
    for (int bit : {2, 3}) {
        const auto k = static_cast<std::size_t>(bit);
        EXPECT_EQ(Shown(*w.CtrlFixCopyMaskChecked[k]), -1) << bit;
        EXPECT_EQ(Shown(*w.CtrlFixCopyMaskUnChecked[k]), -1) << bit;
    }
    EXPECT_EQ(w.CtrlFlagCaption[3]->styleSheet(), "color: red;") << "Safety Volt. Enable at 0";
    EXPECT_EQ(w.CtrlFlagCaption[4]->styleSheet(), "");
    // bit 4: the unchecked copy mask shows; the lines run from row 0 down
    EXPECT_EQ(Shown(*w.CtrlFixCopyMaskUnChecked[4]), ciUnChecked);
    EXPECT_EQ(Shown(*w.CtrlFixUnChecked[4]), -1);
    EXPECT_TRUE(Visible(w.CtrlLineLeft[0]));
    EXPECT_FALSE(Visible(w.CtrlLineRight[15])) << "no copy mask set yet";

    // a click: the control word's bit is copied into the fix values, then
    // the copy mask is set
    SetRam(6000, 0x0010);
    Click(*w.CtrlFixCopyMaskUnChecked[4]);
    ASSERT_TRUE(Wait([&] { return (Ram(6001) & 0x10) != 0; }));
    ASSERT_TRUE(Wait([&] { return Shown(*w.CtrlFixCopyMaskChecked[4]) == ciChecked; }));
    EXPECT_EQ(Ram(6004) & 0x10, 0x10);
    ASSERT_GE(FirstWrite(6004), 0);
    EXPECT_LT(FirstWrite(6004), FirstWrite(6001));
    EXPECT_EQ(Shown(*w.CtrlFixChecked[4]), ciChecked);
    EXPECT_FALSE(Visible(w.CtrlLineRight[3]));
    EXPECT_TRUE(Visible(w.CtrlLineRight[4]));
    EXPECT_TRUE(Visible(w.CtrlLineRight[15]));
    EXPECT_EQ(Str(w.CtrlSource[4]), "......Manual Override");
    Click(*w.CtrlFixChecked[4]);
    ASSERT_TRUE(Wait([&] { return (Ram(6004) & 0x10) == 0; }));

    // "<<" folds the control panel to its part left of the source column
    // (the bit values still show), the IO panel follows; again unfolds
    const int full = w.ControlPnl->width();
    const auto right = [](const QWidget* W) { return W->x() + W->width(); };
    ASSERT_GE(full, right(w.CtrlSource[0]));
    QTest::mouseClick(w.CtrlHideBtn, Qt::LeftButton);
    const int folded = w.ControlPnl->width();
    EXPECT_LE(folded, w.CtrlSource[0]->x());
    EXPECT_GE(folded, right(w.CtrlFlag[0]));
    EXPECT_EQ(w.IOPnl->width(), folded);
    EXPECT_EQ(w.StatusPnl->x(), folded);
    EXPECT_EQ(w.CtrlHideBtn->text(), ">>");
    EXPECT_EQ(w.CtrlHideBtn->toolTip(), "Show Control Word Flag Source Info");
    QTest::mouseClick(w.CtrlHideBtn, Qt::LeftButton);
    EXPECT_EQ(w.ControlPnl->width(), full);
    EXPECT_EQ(w.IOPnl->width(), full);
    EXPECT_EQ(w.CtrlHideBtn->text(), "<<");
    EXPECT_EQ(w.CtrlHideBtn->toolTip(), "Hide Control Word Flag Source Info");
    // the status panel folds to its status bits, hiding the warn word's
    const int statusFull = w.StatusPnl->width();
    QTest::mouseClick(w.StatusHideBtn, Qt::LeftButton);
    EXPECT_LT(w.StatusPnl->width(), statusFull);
    EXPECT_LE(w.StatusPnl->width(), w.WarnFlagCaption[0]->x());
    EXPECT_GE(w.StatusPnl->width(), right(w.StatFlag[0]));
    EXPECT_GE(w.StatusPnl->width(), right(w.StatWordVal));
    EXPECT_EQ(w.StatusHideBtn->toolTip(), "Show Warn Word and Error Code");
    EXPECT_EQ(w.MonitorPnl->x(), full + w.StatusPnl->width());
    QTest::mouseClick(w.StatusHideBtn, Qt::LeftButton);
    EXPECT_EQ(w.StatusPnl->width(), statusFull);
}

TEST_F(ControlPanelWindowTest, AGuestSeesNoChecksAndCannotForce) {
    ProgramDir = std::make_unique<test::TControlPanelProgramDir>();
    SetWorkDir(ProgramDir->Stored());
    Attach(ProgramDir->Drive());
    TDevice& d = LoggedIn("GUEST", "");
    ASSERT_TRUE(Until([&] { return Cp(d).ServiceStatus() == dsStarted; }));
    ASSERT_EQ(d.GetUserPermission(), 1);
    if (!Status(d).GetRunning()) Status(d).StartDevice();
    TControlPanelForm& w = OpenRunning(Cp(d));
    for (std::size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(Shown(*w.CtrlFixCopyMaskChecked[k]), -1) << k;
        EXPECT_EQ(Shown(*w.CtrlFixCopyMaskUnChecked[k]), -1) << k;
    }
    EXPECT_FALSE(Visible(w.OverrideUnChecked->Label()));
    for (int i = 0; i < 9; ++i) {
        const TForceLine& l = *w.IOForceLine[static_cast<std::size_t>(i)];
        EXPECT_EQ(Shown(l.ForceMask), ciNotForceable) << i;
        EXPECT_EQ(Shown(l.ForceValue), ciNotForceable) << i;
    }
    QTest::mouseClick(w.IOForceLine[0]->ForceMask.Label(), Qt::LeftButton);
    Settle(std::chrono::milliseconds(200));
    EXPECT_EQ(FirstWrite(6062), -1) << "a line that is not forceable ignores clicks";
}

TEST_F(ControlPanelWindowTest, ParameterListEditsInThreeNotations) {
    TControlPanelService& s = Started();
    TControlPanelForm& w = OpenRunning(s);
    const int widths[6] = {50, 35, 150, 90, 90, 102};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(w.CmdListView->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(w.CmdListModel->headerData(5, Qt::Horizontal).toString(), "Int. Value (Hex)");

    // the header row at count nibble 1
    w.CountNibbleCombo->setCurrentIndex(1);
    ASSERT_TRUE(Wait([&] { return w.CmdListModel->item(0, 5) && w.CmdListModel->item(0, 5)->text() == "0111h"; }));
    auto cell = [&](int R, int C) { return w.CmdListModel->item(R, C)->text().toStdString(); };
    EXPECT_EQ(cell(0, 0), "Header");
    EXPECT_EQ(cell(0, 1), "0");
    EXPECT_EQ(cell(0, 2), "011xh: Increment Position");
    EXPECT_EQ(cell(0, 4), "273");
    EXPECT_EQ(w.CmdListModel->rowCount(), 5);
    EXPECT_EQ(cell(1, 0), "1. Par");
    EXPECT_EQ(cell(1, 1), "2");

    // scaled: the unit's own caption only
    SelectRow(w, 1);
    ASSERT_TRUE(w.ScaledEdt->isVisible());
    EXPECT_EQ(w.SelectedRowIndex(), 1);
    Enter(w, w.ScaledEdt, "12.5 mm");
    EXPECT_EQ(s.Selection()->MotionCmdParValueList()[0].FActInt64Value, 125000);
    EXPECT_EQ(cell(1, 3), "12.5 mm");
    EXPECT_EQ(cell(1, 4), "125000");
    Prompt.Clear();
    SelectRow(w, 1);
    Enter(w, w.ScaledEdt, "12.5 cm");
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "Wrong Unit! Unit 'mm' expected, but 'cm' found!");
    EXPECT_EQ(w.ScaledEdt->text(), "12.5 mm") << "the box returns to the row's text";
    EXPECT_EQ(s.Selection()->MotionCmdParValueList()[0].FActInt64Value, 125000);
    // an input error shows the error icon, as in every other window
    EXPECT_EQ(Prompt.Requests()[0].Kind, TMsgDlgType::mtError);
    // a number without its unit is taken in the unit shown
    SelectRow(w, 1);
    Enter(w, w.ScaledEdt, "7.5");
    EXPECT_EQ(Prompt.Count(), 1u) << Prompt.Texts().back();
    EXPECT_EQ(s.Selection()->MotionCmdParValueList()[0].FActInt64Value, 75000);
    ASSERT_TRUE(Wait([&] { return cell(1, 3) == "7.5 mm"; })) << cell(1, 3);
    SelectRow(w, 1);
    Enter(w, w.ScaledEdt, "12.5 mm");
    EXPECT_EQ(s.Selection()->MotionCmdParValueList()[0].FActInt64Value, 125000);

    // Escape restores the box, nothing is sent to the service
    SelectRow(w, 1);
    EXPECT_FALSE(w.DecEdt->isVisible()) << "entering the scaled box hides the others";
    w.CmdListView->setFocus();
    ASSERT_TRUE(w.DecEdt->isVisible());
    w.DecEdt->setFocus();
    EXPECT_FALSE(w.ScaledEdt->isVisible());
    QTest::keyClicks(w.DecEdt, "99");
    QTest::keyClick(w.DecEdt, Qt::Key_Escape);
    EXPECT_EQ(w.DecEdt->text(), "125000");

    // a 16-bit signed parameter in hexadecimal
    const auto* cmds = s.Catalogue().GetMotionCmdListOfCPCategory(0);
    int scaled16 = -1;
    for (std::size_t i = 0; i < cmds->size(); ++i)
        if ((*cmds)[i]->Caption() == "Scaled Move 16") scaled16 = static_cast<int>(i);
    ASSERT_GE(scaled16, 0);
    w.CmdCombo->setCurrentIndex(scaled16);
    ASSERT_TRUE(Wait([&] { return cell(0, 2).find("Scaled Move 16") != std::string::npos; }));
    struct Case {
        const char* Text;
        std::int64_t Value;
        const char* Message;
    };
    const Case cases[] = {
        {"7FFFh", 32767, nullptr},
        {"8000", -32768, nullptr},
        {"10000", -32768, "Value out of Range (16 bit signed integer range)!"},
        {"", -32768, "Invalid in Hex Value!"},
    };
    for (const Case& c : cases) {
        Prompt.Clear();
        SelectRow(w, 1);
        Enter(w, w.HexEdt, c.Text);
        EXPECT_EQ(s.Selection()->MotionCmdParValueList()[0].FActInt64Value, c.Value) << c.Text;
        if (c.Message) {
            ASSERT_EQ(Prompt.Count(), 1u) << c.Text;
            EXPECT_EQ(Prompt.Texts()[0], c.Message);
        } else {
            EXPECT_EQ(Prompt.Count(), 0u) << c.Text;
        }
    }
    EXPECT_EQ(cell(1, 5), "8000h");
    EXPECT_EQ(cell(1, 4), "-32768");

    // the header row edits as an unsigned 16-bit value; a new header finds
    // its command, in another category when need be
    Prompt.Clear();
    SelectRow(w, 0);
    Enter(w, w.DecEdt, "65536");
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], "Value out of Range (16 bit unsigned integer range)!");
    SelectRow(w, 0);
    Enter(w, w.HexEdt, "0215h");
    EXPECT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(s.Selection()->MotionCmdHeader(), 0x0215);
    ASSERT_TRUE(Wait([&] { return cell(0, 2) == "021xh: Read Parameter RAM"; })) << cell(0, 2);
    EXPECT_EQ(w.CategoryCombo->currentIndex(), 1);
    EXPECT_EQ(w.CmdCombo->currentText().toStdString(), "Read Parameter RAM (021xh)");
    EXPECT_EQ(w.CountNibbleCombo->currentText(), "5h");
    EXPECT_EQ(cell(0, 5), "0215h");

    // The help picture beside the command box: the box takes the focus, the
    // inspector shows with the command's properties.
    ASSERT_NE(w.CmdHelpImg, nullptr);
    EXPECT_TRUE(w.CmdHelpImg->Label()->isVisibleTo(w.PanelWidget()));
    EXPECT_EQ(w.CmdHelpImg->Label()->parentWidget(), w.CmdCombo->parentWidget());
    EXPECT_GE(w.CmdHelpImg->Label()->x(), w.CmdCombo->geometry().right());
    // wholly inside its panel, not cut off at its edge
    const QRect help = w.CmdHelpImg->Label()->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), w.InterfacePnl->size()).contains(help))
        << help.x() << "," << help.y() << " " << help.width() << "x" << help.height() << " in "
        << w.InterfacePnl->width() << "x" << w.InterfacePnl->height();
    EXPECT_LE(help.right(), w.CmdListView->geometry().right()) << "beyond the parameter list's edge";
    if (PropertyInspector()) PropertyInspector()->hide();
    w.CategoryCombo->setFocus();
    QTest::mouseClick(w.CmdHelpImg->Label(), Qt::LeftButton);
    ASSERT_NE(PropertyInspector(), nullptr);
    EXPECT_TRUE(PropertyInspector()->isVisible());
    auto* cmd = const_cast<TMotionCmd*>(s.Selection()->MotionCmd());
    ASSERT_NE(cmd, nullptr);
    EXPECT_TRUE(PropertyInspector()->IsAssignedTo(&cmd->PropList()));
    EXPECT_EQ(w.CmdCombo->window()->focusWidget(), w.CmdCombo);
    PropertyInspector()->hide();
}

TEST_F(ControlPanelWindowTest, JogNeedsOverrideAndSendsWithAutoIncrement) {
    TControlPanelService& s = Started();
    TControlPanelForm& w = OpenRunning(s);
    EXPECT_FALSE(w.JogBtn[3]->isEnabled());
    EXPECT_EQ(w.JogBtn[3]->text(), "+10 mm");
    // Grey buttons say why they are grey.
    const QString why = "Tick \"Enable Manual Override\" to send commands and jog.";
    EXPECT_EQ(w.JogBtn[3]->toolTip(), why);
    EXPECT_EQ(w.SendBtn->toolTip(), why);
    Click(*w.OverrideUnChecked);
    ASSERT_TRUE(Wait([&] { return w.JogBtn[3]->isEnabled(); }));
    EXPECT_TRUE(w.SendBtn->isEnabled());
    EXPECT_EQ(w.JogBtn[3]->toolTip(), "Incr. Pos +10mm");
    EXPECT_EQ(w.SendBtn->toolTip(), "");
    EXPECT_EQ(Shown(*w.OverrideChecked), ciChecked);

    // without auto increment the drive's count nibble does not change
    Prompt.Clear();
    QTest::mouseClick(w.JogBtn[3], Qt::LeftButton);
    ASSERT_TRUE(Wait([&] { return Prompt.Count() == 1; }));
    EXPECT_EQ(Prompt.Texts()[0].rfind("Count Nibble not changed !", 0), 0u);
    EXPECT_EQ(FirstWrite(6048), -1);

    Click(*w.AutoIncUnChecked);
    EXPECT_EQ(Shown(*w.AutoIncChecked), ciChecked);
    EXPECT_FALSE(w.CountNibbleCombo->isEnabled());
    QTest::mouseClick(w.JogBtn[3], Qt::LeftButton);
    ASSERT_TRUE(Wait([&] { return Ram(6048) == 0x0111; }));
    EXPECT_EQ(Runner->WithDrive([](SimDrive& D) { return std::string(D.FindParameter(6100)->ram.substr(0, 16)); }),
              std::string("\xA0\x86\x01\x00\x10\x27\x00\x00\xA0\x86\x01\x00\xA0\x86\x01\x00", 16));
    ASSERT_TRUE(Wait([&] { return Str(w.ActPosVal) == "10.00 mm"; })) << Str(w.ActPosVal);
}

TEST_F(ControlPanelWindowTest, IOPanelOfTree16HasAGapAndForcesOutputs) {
    TControlPanelService& s = Started(16);
    TControlPanelForm& w = OpenRunning(s);
    ASSERT_TRUE(Wait([&] { return Visible(w.IOForceLine[11]->LeftLabel); }));
    EXPECT_FALSE(Visible(w.IOForceLine[12]->LeftLabel));
    EXPECT_EQ(w.IOForceLine[5]->LeftLabel->y(), 5 * 15 + 40);
    EXPECT_EQ(w.IOForceLine[6]->LeftLabel->y(), 6 * 15 + 60);
    EXPECT_EQ(Str(w.IOForceLine[7]->LeftLabel), "X14.5  - Output");
    EXPECT_EQ(Shown(w.IOForceLine[7]->ForceMask), ciForceClear);
    QTest::mouseClick(w.IOForceLine[7]->ForceMask.Label(), Qt::LeftButton);
    ASSERT_TRUE(Wait([&] { return Ram(6065) == 0x2; }));
    ASSERT_TRUE(Wait([&] { return Shown(w.IOForceLine[7]->ForceMask) == ciForceSet; }));
    QTest::mouseClick(w.IOForceLine[7]->ForceMask.Label(), Qt::LeftButton);
    ASSERT_TRUE(Wait([&] { return Ram(6065) == 0; }));
}

TEST_F(ControlPanelWindowTest, TheX412LineOfTree4IgnoresClicks) {
    TControlPanelService& s = Started(4);
    TControlPanelForm& w = OpenRunning(s);
    ASSERT_TRUE(Wait([&] { return Visible(w.IOForceLine[9]->LeftLabel); }));
    EXPECT_EQ(Str(w.IOForceLine[0]->LeftLabel).substr(0, 5), "X4.12");
    EXPECT_EQ(Shown(w.IOForceLine[0]->ForceMask), ciNotForceable);
    EXPECT_EQ(Shown(w.IOForceLine[1]->ForceMask), ciForceClear);
    QTest::mouseClick(w.IOForceLine[0]->ForceMask.Label(), Qt::LeftButton);
    QTest::mouseClick(w.IOForceLine[0]->ForceValue.Label(), Qt::LeftButton);
    Settle(std::chrono::milliseconds(200));
    EXPECT_EQ(FirstWrite(6062), -1);
    EXPECT_EQ(FirstWrite(6063), -1);
    EXPECT_EQ(FirstWrite(6065), -1);
}

// Every text of the panel reads fully where it is shown: each label is at
// least as wide as its text (a caption's trailing leader dots may run out of
// their label) and lies inside its panel and, beside the panels above it,
// inside the visible part of the scroll box, without scrolling. One line per
// label that does not.
std::vector<std::string> ClippedTexts(const TControlPanelForm& W) {
    static const QString Leader(47, QChar('.'));
    std::vector<std::string> out;
    const QWidget* vp = W.ScrollBox->viewport();
    for (const QLabel* l : W.MainPanel->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(W.MainPanel) || l->text().isEmpty()) continue;
        QString text = l->text();
        if (text.endsWith(Leader)) text.chop(Leader.size());
        const bool leader = text.size() != l->text().size();
        const int needed = leader ? l->fontMetrics().horizontalAdvance(text) : l->sizeHint().width();
        const QPoint at = l->mapTo(vp, QPoint(0, 0));
        const QRect parent = l->parentWidget()->rect();
        std::string why;
        if (needed > l->width())
            why = "needs " + std::to_string(needed) + " px, has " + std::to_string(l->width());
        else if (!parent.contains(QRect(l->pos(), QSize(needed, l->height()))))
            why = "cut by its panel at " + std::to_string(parent.width());
        else if (at.x() < 0 || at.x() + needed > vp->width())
            why = "right edge " + std::to_string(at.x() + needed) + " beyond the visible " + std::to_string(vp->width());
        if (!why.empty()) out.push_back(text.toStdString() + ": " + why);
    }
    return out;
}

// The window as an engineer has it: a 1400-pixel main window beside a
// project tree of about 260 pixels; the texts are checked in the states
// that show the panel's longest ones.
TEST_F(ControlPanelWindowTest, EveryTextReadsFullyInAnEngineersWindow) {
    TControlPanelService& s = Started();
    Window->resize(1400 - 260, 760);
    TControlPanelForm& w = OpenRunning(s);
    QCoreApplication::processEvents();
    ASSERT_GE(w.ScrollBox->viewport()->width(), 1080);
    EXPECT_EQ(ClippedTexts(w), std::vector<std::string>{}) << "running";
    EXPECT_EQ(Str(w.MotorStatusVal), "Switched On");

    // warnings with the hint line, then the error state
    SetRam(6013, (1 << 2) | (1 << 5) | (1 << 9));
    ASSERT_TRUE(Wait([&] { return Str(w.WarnWordVal) == "0224h"; })) << Str(w.WarnWordVal);
    EXPECT_EQ(ClippedTexts(w), std::vector<std::string>{}) << "warnings";
    SetRam(6006, 0x0400);
    ASSERT_TRUE(Wait([&] { return Shown(*w.ErrorImg) == ciError; }));
    EXPECT_EQ(ClippedTexts(w), std::vector<std::string>{}) << "error";
    SetRam(6006, 0x0800);
    SetRam(6013, 0);

    Runner->WithDrive([](SimDrive& D) { return D.Instances()[1].stopped = true; });
    ASSERT_TRUE(Wait([&] { return Str(w.FirmwareVal) == "Running (INTF stopped)"; })) << Str(w.FirmwareVal);
    EXPECT_EQ(ClippedTexts(w), std::vector<std::string>{}) << "an instance stopped";
    Runner->WithDrive([](SimDrive& D) { return D.Instances()[1].stopped = false; });

    Status(s.Owner()).StopDevice();
    ASSERT_TRUE(Wait([&] { return Str(w.FirmwareVal) == "Not Running"; }));
    EXPECT_EQ(ClippedTexts(w), std::vector<std::string>{}) << "firmware stopped";

    Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(Wait([&] { return Str(w.ConnectionVal) == "Warning: No Response"; })) << Str(w.ConnectionVal);
    EXPECT_EQ(ClippedTexts(w), std::vector<std::string>{}) << "silent drive";
    Runner->Faults().Clear();
}

// A drive's own caption longer than any the panel knows: its warn-word row
// and, once the warning is pending, the icon text widen their columns. So
// wide a caption may need the scroll bar; no panel cuts a text.
TEST_F(ControlPanelWindowTest, ALongWarningCaptionWidensItsColumns) {
    const std::string longCaption = "Motor Supply Voltage Low Since The Last Power Cycle Of The Drive";
    TDevice& d = Drive(2, [&](std::string& Text) {
        const std::size_t at = Text.find("'Motor Supply Voltage Low'");
        ASSERT_NE(at, std::string::npos);
        Text.replace(at + 1, 24, longCaption);
    });
    TStatusService& st = Status(d);
    if (!st.GetRunning()) st.StartDevice();
    ASSERT_TRUE(Until([&] { return st.GetRunning(); }));
    TControlPanelForm& w = OpenRunning(Cp(d));
    QCoreApplication::processEvents();
    const auto cutInPanels = [&w] {
        std::vector<std::string> clipped = ClippedTexts(w);
        std::erase_if(clipped, [](const std::string& S) { return S.find("beyond the visible") != std::string::npos; });
        return clipped;
    };
    EXPECT_EQ(w.WarnFlagCaption[2]->text().left(static_cast<int>(longCaption.size()) + 3),
              QString::fromStdString("2: " + longCaption));
    EXPECT_EQ(cutInPanels(), std::vector<std::string>{}) << "no warning";
    const int before = w.MonitorPnl->width();

    SetRam(6013, 1 << 2);
    ASSERT_TRUE(Wait([&] { return Str(w.IconText) == longCaption; })) << Str(w.IconText);
    EXPECT_GT(w.MonitorPnl->width(), before);
    EXPECT_EQ(w.MainPanel->width(), w.MonitorPnl->x() + w.MonitorPnl->width());
    EXPECT_EQ(cutInPanels(), std::vector<std::string>{}) << "the warning pending";
}

TEST(ExpListView, HeaderEdgeDragRaisesBeginResizeAndEnd) {
    TExpListView list;
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"A", "B", "C"});
    list.setModel(&model);
    for (int c = 0; c < 3; ++c) list.setColumnWidth(c, 60);
    list.resize(300, 100);
    list.show();
    std::vector<std::string> seen;
    auto record = [&](const char* Kind) {
        return [&seen, Kind](TExpListView&, int Column, int Width) {
            seen.push_back(std::string(Kind) + " " + std::to_string(Column) + " " + std::to_string(Width));
        };
    };
    list.OnBeginColumnResize = record("begin");
    list.OnColumnResize = record("track");
    list.OnEndColumnResize = record("end");
    QWidget* vp = list.header()->viewport();
    const int y = vp->height() / 2;
    // a press inside a section is no resize
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(30, y));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(30, y));
    EXPECT_TRUE(seen.empty());
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(119, y));
    EXPECT_EQ(list.ResizingColumn(), 1);
    list.setColumnWidth(1, 80); // what the header's drag does
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(139, y));
    EXPECT_EQ(seen, (std::vector<std::string>{"begin 1 60", "track 1 80", "end 1 80"}));
    EXPECT_EQ(list.FindColumnIndex("C"), 2);
    EXPECT_EQ(list.FindColumnIndex("D"), -1);
    EXPECT_EQ(list.FindColumnWidth(7), -1);
}

} // namespace
} // namespace vo
