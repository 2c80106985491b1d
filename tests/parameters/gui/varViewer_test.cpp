// The variable list view through its widgets (offscreen) against the
// simulated drive over a pseudo-terminal: rows by user and display mode, the
// value editor, new, copy and removed variables, cyclic reading, the CSV
// file of Ctrl+"Read All", printing and the drag data.
#include "comm/ServActr.h"
#include "kernel/ModTree.h"
#include "kernel/ShellServices.h"
#include "kernel/TreeView.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/prtQtPrinter.h"
#include "parameters/ParView2.h"
#include "parameters/gui/VarDrag.h"
#include "parameters/gui/varViewer.h"
#include "tests/parameters/VarServiceFixture.h"
#include "tests/parameters/gui/ViewTestWindow.h"
#include "tests/support/FormPeer.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/QtTestApp.h"
#include "storagelib/SL20Rec.h"
#include "tests/support/Patience.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vo {
namespace {

// Test fixture that joins the simulated drive and its variable service, from the base, to the
// offscreen project window. A test first calls Login, which fills Device, Entries and Host, and
// then ShowSection, which opens a view; the list helpers below work on that view and need both
// calls. After that it acts through keys, clicks or actions, lets Wait handle the Qt events until
// the answer has arrived, and compares cells, prompts and frames.
class VarViewerTest : public test::VarServiceTestBase, protected test::ViewTestWindow {
protected:
    // The base comes first because the lines after it use what it sets up. Both display modes are
    // fixed to HEX so that expected texts such as "2071h" and "0010h" hold; tests of the decimal
    // form switch over themselves. The factory is registered before any entry can be shown.
    void SetUp() override {
        VarServiceTestBase::SetUp();
        Shell.developerDigest = MD5Value("velkor-develop");
        Shell.SetUPIDDispMode("HEX");
        Shell.SetRawDataDispMode("HEX");
        VariableManager().RegisterViewFactories(Factory.get(), nullptr);
        ShowWindow();
    }
    // The order matters. The view host and the entry manager go first, then the registration is
    // withdrawn so that the variable manager keeps no pointer to the factory when it is freed. The
    // window goes last, since the views were shown in its panel area.
    void TearDown() override {
        UnbindProject();
        VariableManager().RegisterViewFactories(nullptr, nullptr);
        // The views' worker tasks go before the scheduler.
        Factory.reset();
        VarServiceTestBase::TearDown();
        Window.reset();
    }

    // Attaches over Ethernet or the serial link, logs in and binds the device to the window, which
    // creates Entries and Host. The caption set here comes back in expected texts such as the job
    // title "BOX1/Variables". Calling it again within one test needs the clean-up done at the end
    // of the failed-write loop.
    TDevice& Login(const char* AUser = "USER", const char* APassword = "user", bool AEthernet = false) {
        if (AEthernet)
            AttachUdp("vx41.drive");
        else
            Attach("vx41.drive");
        TDevice& d = LoggedIn(AUser, APassword);
        d.SetCaption("BOX1");
        BindProject(Manager->ModelManager(), d);
        return d;
    }

    // Opens a section by its path, for example Project:\\<model caption>\Variables\Motion. It
    // first waits until the model is neither being modified nor updated, so that the path is
    // looked up in a finished tree. The second wait asks for a section as well as an idle view,
    // because callers go straight on to the rows.
    TVarAppViewForm& ShowSection(const MyAnsiString& ACaption) {
        TModelManager& model = Manager->ModelManager();
        EXPECT_TRUE(Wait([&] { return !model.Modifying() && !model.Updating(); }));
        Entries->SetPathStr("Project:\\\\" + Device->Model().Caption() + "\\Variables\\" + ACaption);
        EXPECT_TRUE(Wait([&] { return View() && View()->ViewModel().Section() && Idle(); })) << Entries->GetPathStr();
        return *View();
    }
    // Hides the current entry's view and shows the same entry again, so that the rows are built
    // anew, for instance after UserName has changed. The entry is fetched before hiding, while it
    // is still the current one. References to the earlier view should not be used afterwards; take
    // the returned one.
    TVarAppViewForm& ShowAgain() {
        TEntryItem* entry = Host->CurrentEntry();
        Host->HideCurrent();
        Host->ShowEntry(entry);
        EXPECT_TRUE(Wait([&] { return View() && Idle(); }));
        return *View();
    }

    // Null while no project is bound, and also when the current view is of another kind, so wait
    // conditions can poll it at any time.
    TVarAppViewForm* View() const { return Host ? dynamic_cast<TVarAppViewForm*>(Host->CurrentView()) : nullptr; }
    TVarViewModel& M() const { return test::TFormPeer::Model(*View()); }

    // True when nothing is under way at any level: the view model is ready, its client waits for
    // no request, and the service and its provider neither run an update nor have one requested.
    // The requested flags count too, since an update that is queued but not yet started would
    // otherwise pass for idle. Without a view or service the answer is false, so a wait goes on.
    bool Idle() const {
        TVarAppViewForm* v = View();
        if (!v || !v->ViewModel().Service())
            return false;
        const TVarViewModel& m = v->ViewModel();
        const TVariableService& s = *m.Service();
        return m.Status() == TVarViewStatus::stReady && !m.Client().RequestPending() && !s.GetUpdateRunning() &&
            !s.UpdateRequested() && s.Provider().Status() == psIdle && !s.Provider().UpdateRequested();
    }
    // Handles the Qt events before each look at Pred, because the widgets change in this thread
    // and would stand still if it merely slept. A condition that does not come true within
    // HangLimit gives false, which the tests assert on.
    bool Wait(const std::function<bool()>& Pred) {
        return RunUntil(WithQtEvents(Pred), vo::test::HangLimit);
    }
    bool WaitIdle() {
        return Wait([&] { return Idle(); });
    }

    // Looks the list up in the current view at each call, so the helpers built on it stay right
    // after ShowAgain. It needs an open view.
    QTreeWidget& List() const { return *View()->ListView; }
    QStringList Column(int C) const {
        QStringList out;
        for (int i = 0; i < List().topLevelItemCount(); ++i) out << List().topLevelItem(i)->text(C);
        return out;
    }
    // Finds a row by its exact text in the Name column, the first one if several share it. Rows
    // whose caption a test does not know, such as new variables, are reached by index through
    // SelectRow.
    QTreeWidgetItem* Row(const char* ACaption) const {
        const auto found = List().findItems(ACaption, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A missing row gives a text naming it instead of a null access. A comparison then fails with
    // a readable message, and a wait can poll for a row that is yet to come.
    QString Cell(const char* ACaption, int AColumn) const {
        QTreeWidgetItem* r = Row(ACaption);
        return r ? r->text(AColumn) : QString("<no row %1>").arg(ACaption);
    }
    // The list gets the focus so that keys and focus checks start from it and not from the value
    // editor. The ASSERT leaves only this helper when the row is missing; the calling test runs on
    // with the old selection.
    void Select(const char* ACaption) {
        QTreeWidgetItem* r = Row(ACaption);
        ASSERT_NE(r, nullptr) << ACaption;
        List().setFocus();
        List().setCurrentItem(r);
    }
    void SelectRow(int Index) {
        List().setFocus();
        List().setCurrentItem(List().topLevelItem(Index));
    }
    void Key(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) { QTest::keyClick(&List(), Qt::Key(K), Mods); }
    // The button behind a toolbar action. Tests need it to click with Ctrl held, as triggering the
    // action directly carries no key modifier.
    QToolButton* Button(QAction* A) const { return qobject_cast<QToolButton*>(View()->ToolBar1->widgetForAction(A)); }

    // The User Defined section with copies of the drive's variables Upids.
    TDirItem& UserRows(std::initializer_list<std::int32_t> Upids) {
        ShowSection("User Defined");
        for (std::int32_t u : Upids) EXPECT_FALSE(M().NewWithUPID(u).Created.empty()) << u;
        // Waits for exactly as many rows as UPIDs were given, so the section must be empty
        // beforehand. Rows keep the order of the list: {8200, 8202} puts "Axis State" in row 0 and
        // "Target Index" in row 1, which callers rely on.
        EXPECT_TRUE(Wait([&] { return List().topLevelItemCount() == static_cast<int>(Upids.size()) && Idle(); }));
        return *M().Section();
    }
    // Picks the read frames, those starting with 88, out of what the drive received from index
    // From on. From counts all incoming frames and not just reads, so take it from
    // FramesIn().size(). A UPID stands low byte first: 8200 is 2008h and gives "88 01 08 20".
    std::vector<std::string> ReadsSince(std::size_t From) const {
        std::vector<std::string> out;
        const auto all = FramesIn();
        for (std::size_t i = From; i < all.size(); ++i)
            if (all[i].rfind("88 ", 0) == 0)
                out.push_back(all[i]);
        return out;
    }

    std::unique_ptr<TVarAppViewFactory> Factory = std::make_unique<TVarAppViewFactory>();
    TScopedTimeOverride IdleWait{VarViewerIdleWait, 20};
};

// Rows exist before anything has been read, with "---" for value and raw data, while type and
// access are known already. Ctrl+R then reads the selected row alone: 200Ah goes out as "0A 20",
// and the answer 16 appears as 0010h, four hex digits for a UInt16.
TEST_F(VarViewerTest, RowsInvalidUntilReadThenTheDrivesValue) {
    Login();
    TVarAppViewForm& v = ShowSection("Motion");
    QStringList heads;
    for (int i = 0; i < List().columnCount(); ++i) heads << List().headerItem()->text(i);
    EXPECT_EQ(heads, QStringList({"Name", "Value", "RawData", "UPID", "Type", "Scale", "Offset", "Attr"}));
    EXPECT_EQ(List().topLevelItemCount(), 14);
    EXPECT_EQ(Cell("Target Index", 1), "---");
    EXPECT_EQ(Cell("Target Index", 2), "---");
    EXPECT_EQ(Cell("Target Index", 4), "UInt16");
    EXPECT_EQ(Cell("Target Index", 7), "RW");
    EXPECT_EQ(Cell("Axis State", 7), "R");

    // Cleared so that the comparison with a single value frame below sees just what Ctrl+R sends.
    Runner->Transcript().Clear();
    Select("Target Index");
    Key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(Wait([&] { return Cell("Target Index", 1) == "16" && Idle(); }));
    EXPECT_EQ(Cell("Target Index", 2), "0010h");
    EXPECT_EQ(ValueFrames(), std::vector<std::string>{"88 01 0A 20"});
    EXPECT_EQ(Cell("Axis State", 1), "---") << "one row read";
    EXPECT_EQ(List().currentItem(), Row("Target Index")) << "the selection stays";

    // Columns 2 to 7 come and go with the details.
    EXPECT_TRUE(List().isColumnHidden(3));
    v.ShowDetailsAct->trigger();
    EXPECT_FALSE(List().isColumnHidden(3));
    EXPECT_EQ(v.ShowDetailsAct->text(), "Hide Details");

    // No text is cut: each column but the last is as wide as its texts need
    // (its stored width being the least); the last fills the list.
    QHeaderView& header = *List().header();
    for (int c = 0; c < 7; ++c) {
        SCOPED_TRACE(c);
        for (int r = 0; r < List().topLevelItemCount(); ++r)
            EXPECT_GT(header.sectionSize(c), List().fontMetrics().horizontalAdvance(List().topLevelItem(r)->text(c)))
                << List().topLevelItem(r)->text(c).toStdString();
    }
    EXPECT_TRUE(header.stretchLastSection());
}

TEST_F(VarViewerTest, RowsAndAccessByUser) {
    struct Case {
        const char* User;
        const char* Section;
        QStringList Names; // of the first rows, or all when the section is short
        const char* TargetAttr;
    };
    // One login serves all cases; the user is changed through the device's UserName variable, not
    // by logging in again.
    Login("SERVICE", "service");
    for (const Case& c : {Case{"SERVICE", "Diagnostics", {"Service Counter", "Phase Current"}, nullptr},
                          Case{"SERVICE", "Motion", {"Axis State", "Temperature Offset", "Target Index"}, "RW"},
                          Case{"GUEST", "Motion", {"Axis State", "Temperature Offset", "Target Index"}, "R"},
                          Case{"GUEST", "Diagnostics", {}, nullptr}}) {
        SCOPED_TRACE(std::string(c.User) + " " + c.Section);
        Device->SetStrVar("UserName", c.User);
        ShowSection(c.Section);
        // The third case opens the same section as the second and differs in the user alone, so
        // the view is shown anew to have its rows built for that user.
        ShowAgain();
        const QStringList names = Column(0);
        EXPECT_EQ(names.mid(0, static_cast<int>(c.Names.size())), c.Names);
        // With no expected names the comparison above takes zero rows and holds for any list, so
        // emptiness needs its own check.
        if (c.Names.isEmpty()) {
            EXPECT_TRUE(names.isEmpty());
        }
        if (c.TargetAttr) {
            EXPECT_EQ(Cell("Target Index", 7), c.TargetAttr);
        }
        if (QString(c.User) == "GUEST") {
            for (const QString& a : Column(7)) EXPECT_EQ(a, "R");
        }
    }
}

TEST_F(VarViewerTest, UPIDColumnByUserAndMode) {
    Login("DEVELOPER", "velkor-develop");
    TVarAppViewForm& v = ShowSection("Motion");
    EXPECT_EQ(Cell("Actual Position", 3), "2071h (200Dh)");
    EXPECT_EQ(Cell("Axis State", 3), "2008h");
    Shell.SetUPIDDispMode("DEC");
    // A changed display mode reaches the rows through UpdateActions, called here by hand. In
    // figures, 2071h is 8305 and 200Dh is 8205. A changed user, further down, needs the view shown
    // again instead.
    v.UpdateActions();
    EXPECT_EQ(Cell("Actual Position", 3), "8305 (8205)");

    // USER: the device UPID alone.
    Shell.SetUPIDDispMode("HEX");
    Device->SetStrVar("UserName", "USER");
    ShowAgain();
    EXPECT_EQ(Cell("Actual Position", 3), "2071h");
}

TEST_F(VarViewerTest, UPIDColumnForAUser) {
    Login();
    ShowSection("Motion");
    EXPECT_EQ(Cell("Actual Position", 3), "2071h");

    // A user-defined variable shows its address.
    ShowSection("User Defined");
    TVarItem* n = M().NewVar("UInt16");
    ASSERT_NE(n, nullptr);
    // Addresses are hexadecimal texts without a suffix; the UPID column adds the "h" and the word
    // "(Address)".
    n->SetAddrStr("1234");
    n->SetCaption("Mine");
    ASSERT_TRUE(Wait([&] { return Row("Mine") && Idle(); }));
    M().UpdateListView();
    EXPECT_EQ(Cell("Mine", 3), "1234h (Address)");
}

// The unit of "Phase Current" comes from another parameter, the one "Trace Source" points at. A
// raw 200 counted in mA is 200 / 1000 = 0.2 A, and both numbers appear in the cell. "Service
// Counter" shows its bare number for contrast.
TEST_F(VarViewerTest, UPIDScaledValueShowsTheReferencedUnit) {
    Login("SERVICE", "service");
    ShowSection("Diagnostics");
    Select("Phase Current");
    Key(Qt::Key_R, Qt::ControlModifier);
    // "Trace Source" names "Max Current" (mA on the drive, A in SI).
    ASSERT_TRUE(Wait([&] { return Cell("Phase Current", 1) == "200 (= 0.2 A)" && Idle(); })) << Cell("Phase Current", 1).toStdString();
    Select("Service Counter");
    Key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(Wait([&] { return Cell("Service Counter", 1) == "7" && Idle(); }));
}

TEST_F(VarViewerTest, ValueEditorStoresWritesAndRestores) {
    Login();
    TVarAppViewForm& v = ShowSection("Motion");
    Select("Axis State");
    EXPECT_FALSE(v.ValueEditor->isVisible()) << "not writable for USER";
    Select("Target Index");
    ASSERT_TRUE(v.ValueEditor->isVisible());
    // The editor lies over the value cell: its top is that of the row and its left edge that of
    // column 1. Both expected positions are in coordinates of the list's viewport.
    const QRect cell = List().visualItemRect(Row("Target Index"));
    EXPECT_EQ(v.ValueEditor->geometry().top(), cell.top());
    EXPECT_EQ(v.ValueEditor->geometry().left(), List().header()->sectionViewportPosition(1));

    // Typing opens the editor with the character.
    Key(Qt::Key_7);
    EXPECT_EQ(v.ValueEditor->text(), "7");
    EXPECT_TRUE(v.ValueEditor->hasFocus());
    // Escape gives the value back.
    QTest::keyClick(v.ValueEditor, Qt::Key_Escape);
    EXPECT_EQ(v.ValueEditor->text(), "");
    EXPECT_TRUE(List().hasFocus());

    // A text that does not convert: its message, the editor keeps it.
    Runner->Transcript().Clear();
    Key(Qt::Key_A);
    QTest::keyClicks(v.ValueEditor, "x");
    QTest::keyClick(v.ValueEditor, Qt::Key_Return);
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_EQ(Prompt.Texts().back(), "'ax' is not a valid integer value");
    EXPECT_TRUE(v.ValueEditor->hasFocus());
    EXPECT_EQ(v.ValueEditor->selectedText(), "ax");

    // Characters the drive cannot keep are refused before any conversion.
    v.ValueEditor->setText(QString::fromUtf8("7\u0142"));
    QTest::keyClick(v.ValueEditor, Qt::Key_Return);
    EXPECT_EQ(Prompt.Texts().back(), UnstorableEntryText);
    EXPECT_TRUE(v.ValueEditor->hasFocus());
    EXPECT_EQ(v.ValueEditor->selectedText(), QString::fromUtf8("7\u0142"));

    // Enter stores the value; nothing is sent until Write Variable.
    v.ValueEditor->setText("7");
    QTest::keyClick(v.ValueEditor, Qt::Key_Return);
    EXPECT_TRUE(List().hasFocus());
    // Asks the service itself, by the decimal UPID 8202 (200Ah), so the value must have arrived in
    // the variable and not merely in the cell.
    EXPECT_EQ(Device->FindService<TVariableService>("VariableService")->FindVariable("8202")->GetValueStr(), "7");
    EXPECT_EQ(Cell("Target Index", 1), "7");
    // Waiting for idle gives a wrongly started write time to reach the drive. The transcript was
    // cleared before the first bad text, so the empty result covers the two refused entries as
    // well as the stored one.
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(ValueFrames().empty());

    Key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(Wait([&] { return !ValueFrames().empty() && Idle(); }));
    // After 89 01 come the UPID 200Ah as "0A 20" and the value 7 as "07 00", both low byte first.
    // The drive's memory must then hold the same two value bytes.
    EXPECT_EQ(ValueFrames(), std::vector<std::string>{"89 01 0A 20 07 00"});
    EXPECT_EQ(Runner->WithDrive([](SimDrive& D) { return SimToHex(D.FindParameter(0x200A)->ram); }), "07 00");
}

// A write the drive refused, or whose answer was lost on every try (it may
// have been carried out), leaves the value unknown: the user is told which
// ("refused" or "no answer"), and the row is read again and shows what the
// drive holds. Over RS232 and over Ethernet. With another drive in the
// project the box names the drive.
TEST_F(VarViewerTest, AFailedWriteIsToldAndTheValueReadAgain) {
    // For each fault, Said must appear in the message and NotSaid must not. With "drop" and
    // "truncate=1" the write is carried out and just its answer is lost, so the drive ends up
    // holding 7; with "status=C8" it keeps its old value. Taken records that difference.
    const struct {
        bool Udp;
        const char* Fault;
        const char* Said;
        const char* NotSaid;
        bool Taken; // whether the drive holds the value written
        bool Second = false; // another drive in the project
    } cases[] = {
        {false, "drop", "No answer from the drive to the write", "refused", true},
        {true, "drop", "No answer from the drive to the write", "refused", true},
        {true, "truncate=1", "No answer from the drive to the write", "refused", true},
        {false, "status=C8", "The drive refused to write", "No answer", false},
        {false, "status=C8", "The drive refused to write", "No answer", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Udp ? "Ethernet, " : "RS232, ") + c.Fault);
        Login("USER", "user", c.Udp);
        TDevice* second = c.Second ? &Manager->CreateDevice("BOX9", "VelkorOnline") : nullptr;
        TVarAppViewForm& v = ShowSection("Motion");
        Select("Target Index");
        ASSERT_TRUE(v.ValueEditor->isVisible());
        ASSERT_TRUE(WaitIdle());
        // Emptied here so that the count of one at the end of the round stands for this write's
        // message alone.
        Prompt.Clear();
        Key(Qt::Key_7);
        QTest::keyClick(v.ValueEditor, Qt::Key_Return);
        // The earlier reads are counted before the write, so that a higher count later proves a
        // fresh read after the failure.
        const std::size_t reads = CountFrames("88 01 0A 20");
        // The rule hits three writes to 200Ah, so that repeated tries meet the fault too. It names
        // command 89 alone; reads (88) still get through, and the value can be fetched again while
        // the rule is in force.
        const int rule = Runner->Faults().Add(std::string("cmd=89 upid=200A times=3 ") + c.Fault);
        Key(Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(Wait([&] { return Prompt.Count() > 0; }));
        const std::string said = Prompt.Texts().back();
        EXPECT_NE(said.find(c.Said), std::string::npos) << said;
        EXPECT_EQ(said.find(c.NotSaid), std::string::npos) << said;
        EXPECT_NE(said.find("Target Index (UPID 200Ah): "), std::string::npos) << said;
        // The drive named in front when another is in the project.
        EXPECT_EQ(said.rfind(c.Second ? DriveNameAndPlace(*Device) + ": " + c.Said : MyAnsiString(c.Said), 0), 0u)
            << said;
        ASSERT_TRUE(Wait([&] { return CountFrames("88 01 0A 20") > reads && Idle(); }));
        const std::string held = Runner->WithDrive([](SimDrive& D) { return SimToHex(D.FindParameter(0x200A)->ram); });
        // Comparing two truth values checks both directions: "07 00" must be there when Taken is
        // set and must not be there otherwise. The shown cell is held to the same rule below.
        EXPECT_EQ(held == "07 00", c.Taken) << held;
        const QString shown = Cell("Target Index", 1);
        EXPECT_EQ(shown == "7", c.Taken) << shown.toStdString() << ": the drive's value, read again";
        EXPECT_NE(shown, "---");
        EXPECT_EQ(Prompt.Count(), 1u);
        Runner->Faults().Remove(rule);
        // The next round on a fresh drive and link.
        UnbindProject();
        // The devices go after UnbindProject has freed the view host and the entry manager built
        // over their model, and before the link is closed. Device is cleared so that it does not
        // point at a freed object until the next Login sets it.
        if (second)
            Manager->DestroyDevice(*second);
        Manager->DestroyDevice(*Device);
        Device = nullptr;
        CloseLink();
        OpenLink();
    }
}

// A write the program did not send again because the drive held another
// value is told as that, never as a refusal of the drive.
TEST(VarWriteFailureText, EachFailureIsToldUnderWhatHappened) {
    const struct {
        std::uint8_t Result;
        const char* Said;
    } cases[] = {
        {0xC8, "The drive refused to write"},
        {OvraResHeldOther, "The drive holds another value than the one written, and the write was not sent again"},
    };
    for (const auto& c : cases) {
        const MyAnsiString text = VariableWriteFailureText({{nullptr, "Run Mode", 0x17A0, c.Result}});
        SCOPED_TRACE(text);
        EXPECT_EQ(text.rfind(c.Said, 0), 0u);
        EXPECT_NE(text.find("\nRun Mode (UPID 17A0h): " + ParameterResultText(c.Result)), MyAnsiString::npos);
    }
    // Two kinds of failure in one message: the refusals come first although the refused variable B
    // is given second, then a blank line and the group for another value held. A must not appear
    // with B's result text.
    const MyAnsiString both = VariableWriteFailureText({{nullptr, "A", -1, OvraResHeldOther}, {nullptr, "B", -1, 0xC8}});
    EXPECT_EQ(both.rfind("The drive refused to write", 0), 0u);
    EXPECT_NE(both.find("\n\nThe drive holds another value"), MyAnsiString::npos);
    EXPECT_EQ(both.find("\nA: " + ParameterResultText(0xC8)), MyAnsiString::npos);
}

TEST_F(VarViewerTest, DoubleClickTogglesABool16) {
    Login();
    TVarAppViewForm& v = ShowSection("User Defined");
    v.NewBoolAct->trigger();
    ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 1 && Idle(); }));
    SelectRow(0);
    ASSERT_TRUE(v.ValueEditor->isVisible());
    v.ValueEditor->setFocus();
    v.ValueEditor->setText("true");
    QTest::keyClick(v.ValueEditor, Qt::Key_Return);
    TVarItem* b = M().SelectedVar();
    ASSERT_NE(b, nullptr);
    // The typed "true" is stored as "TRUE", which gives the double clicks a known start. Each one
    // flips the variable itself at once, with no Enter: TRUE, FALSE, TRUE. The clicks go to the
    // editor because it covers the value cell of the selected row.
    EXPECT_EQ(b->GetValueStr(), "TRUE");
    QTest::mouseDClick(v.ValueEditor, Qt::LeftButton);
    EXPECT_EQ(v.ValueEditor->text(), "FALSE");
    EXPECT_EQ(b->GetValueStr(), "FALSE");
    QTest::mouseDClick(v.ValueEditor, Qt::LeftButton);
    EXPECT_EQ(b->GetValueStr(), "TRUE");
}

TEST_F(VarViewerTest, NewCopyAndRemove) {
    Login();
    TVarAppViewForm& v = ShowSection("User Defined");
    TDirItem& dir = *M().Section();
    EXPECT_EQ(v.NewIntBtn->text(), "New SInt32");
    EXPECT_FALSE(v.NewUPIDAct->isEnabled()) << "no UPID browser yet";
    QStringList intMenu;
    for (QAction* a : v.NewIntMenu->actions())
        intMenu << a->text();
    // The ampersands are Qt's marks for the shortcut letter in a menu, and text() returns them
    // along with the caption.
    EXPECT_EQ(intMenu, (QStringList{"New SInt8 Variable", "New UInt8 Variable", "New SInt16 Variable", "New UInt16 Variable", "New S&Int32 Variable", "New U&Int32 Variable"}));

    // New variables go in after the selection.
    QTest::mouseClick(v.NewIntBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 1 && Idle(); }));
    v.NewBoolAct->trigger();
    ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 2 && Idle(); }));
    // With row 0 selected, the new UInt16 lands at index 1 and pushes the Bool16 to index 2. The
    // button also takes over the type last chosen from its menu.
    SelectRow(0);
    v.NewIntMenu->actions().at(3)->trigger(); // "New UInt16 Variable"
    ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 3 && Idle(); }));
    EXPECT_EQ(v.NewIntBtn->text(), "New UInt16");
    ASSERT_EQ(dir.GetCount(), 3);
    EXPECT_EQ(dir.GetVarItem(0).VarType(), "SInt32");
    EXPECT_EQ(dir.GetVarItem(1).VarType(), "UInt16");
    EXPECT_EQ(dir.GetVarItem(2).VarType(), "Bool16");
    EXPECT_EQ(List().currentItem(), List().topLevelItem(1)) << "the new one is selected";

    // Copy Var (Ctrl+Down): the next bit, the next word, the next address.
    struct Case {
        int Row;
        const char* Address;
        const char* Copied;
    };
    // Row 2 is the Bool16 and row 1 the UInt16. Bit F is the last of a 16-bit word, so its copy
    // moves two addresses on and starts at bit 0: 2000.F gives 2002.0. Bit 3 just becomes bit 4. A
    // UInt16 takes two addresses, hence 2000 gives 2002. Each round deletes its copy, so the row
    // numbers hold for the next.
    for (const Case& c : {Case{2, "2000.F", "2002.0"}, Case{2, "2000.3", "2000.4"}, Case{1, "2000", "2002"}}) {
        SCOPED_TRACE(c.Address);
        TVarItem& src = *M().Rows().Var(c.Row);
        src.SetAddrStr(c.Address);
        SelectRow(c.Row);
        const int before = dir.GetCount();
        Key(Qt::Key_Down, Qt::ControlModifier);
        ASSERT_TRUE(Wait([&] { return dir.GetCount() == before + 1 && Idle(); }));
        TVarItem* copy = M().SelectedVar();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy, &src);
        EXPECT_EQ(copy->GetAddrStr(), c.Copied);
        EXPECT_EQ(List().currentItem()->text(3), QString(c.Copied) + "h (Address)");
        // The copy stands for another address, so it must not pass off the source's value as one
        // read there.
        EXPECT_FALSE(copy->CheckFlag(vfValid));
        // Back to three rows.
        Key(Qt::Key_Delete);
        ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == before && Idle(); }));
    }

    // Removing the first of three rows selects the new first.
    TVarItem* second = M().Rows().Var(1);
    SelectRow(0);
    v.RemoveAct->trigger();
    ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 2 && Idle(); }));
    // The pointer was taken before the removal, so this shows that the selection moved to the
    // neighbouring variable itself; the index check beside it shows where that variable now
    // stands.
    EXPECT_EQ(M().SelectedVar(), second);
    EXPECT_EQ(List().currentItem(), List().topLevelItem(0));
    // Removing the last row selects the one before it.
    SelectRow(1);
    Key(Qt::Key_Delete);
    ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 1 && Idle(); }));
    EXPECT_EQ(M().SelectedVar(), second);
}

TEST_F(VarViewerTest, NewWithUPIDFromParametersAndSections) {
    Login();
    ShowSection("User Defined");
    TNewWithUPID p = M().NewWithUPID(4096); // "Max Current"
    ASSERT_EQ(p.Created.size(), 1u);
    TNewWithUPID w = M().NewWithUPID(8305); // "Actual Position" by device UPID
    ASSERT_EQ(w.Created.size(), 1u);
    ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 2 && Idle(); }));
    // The two UPIDs are named differently: 4096 (1000h) gets its UPID added to the name, while
    // 8305 (2071h) takes over the caption "Actual Position" unchanged.
    EXPECT_EQ(Column(0), QStringList({"Max Current_(1000h)", "Actual Position"}));
    EXPECT_TRUE(Prompt.Texts().empty());
    TNewWithUPID none = M().NewWithUPID(0x7777);
    EXPECT_TRUE(none.Created.empty());
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_EQ(Prompt.Texts().back(), "UPID: 7777h not found!");
    // 30583 is 7777h, the same unknown UPID as before, so the two messages differ in the display
    // mode alone.
    Shell.SetUPIDDispMode("DEC");
    M().NewWithUPID(30583);
    EXPECT_EQ(Prompt.Texts().back(), "UPID: 30583 not found!");
}

TEST_F(VarViewerTest, CyclicReadingOneRowPerBatchWithAPauseAfterEachPass) {
    Login();
    TScopedTimeOverride pause(VarViewerPassPause, 300);
    UserRows({8200, 8202, 8203});
    TVariableService& s = *M().Service();
    // Taken once the rows are there and the view is idle, so the reads counted from here belong to
    // the cyclic reading. Six of them make two full passes over the three rows.
    const std::size_t mark = FramesIn().size();
    const int batches = s.BatchCount();
    View()->CyclicAct->setChecked(true);
    ASSERT_TRUE(Wait([&] { return ReadsSince(mark).size() >= 6; }));
    const std::vector<std::string> reads = ReadsSince(mark);
    EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 6),
              (std::vector<std::string>{"88 01 08 20", "88 01 0A 20", "88 01 0B 20", "88 01 08 20", "88 01 0A 20", "88 01 0B 20"}));
    // At least six and not exactly six, since further batches may have begun before the loop
    // looked.
    EXPECT_GE(s.BatchCount() - batches, 6) << "one row per batch";

    // Off: the running batch ends, then nothing more is read.
    View()->CyclicAct->setChecked(false);
    ASSERT_TRUE(WaitIdle());
    const std::size_t stopped = ReadsSince(mark).size();
    // The 400 ms outlast the 300 ms pause between passes, so a pass that still started after
    // switching off would show up as an extra read.
    Settle(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadsSince(mark).size(), stopped);
}

TEST_F(VarViewerTest, CyclicPassPausesBeforeStartingAgain) {
    Login();
    // The pause runs from when the third answer is handled, after the drive
    // received the third read: the drive's own times of the reads show it,
    // however late this loop sees them.
    constexpr std::int64_t Pause = 300;
    TScopedTimeOverride pause(VarViewerPassPause, Pause);
    UserRows({8200, 8202, 8203});
    const std::size_t mark = Runner->Transcript().Size();
    // Collects the times at which the drive received its reads. The mark here is an index into the
    // whole transcript, with frames of both directions, unlike the one ReadsSince takes; hence the
    // test for direction.
    const auto readTimes = [&] {
        std::vector<std::int64_t> out;
        const auto entries = Runner->Transcript().Entries();
        for (std::size_t i = mark; i < entries.size(); ++i)
            if (entries[i].direction == SimDirection::In && SimToHex(entries[i].frame).rfind("88 ", 0) == 0)
                out.push_back(entries[i].timeMs);
        return out;
    };
    View()->CyclicAct->setChecked(true);
    ASSERT_TRUE(Wait([&] { return readTimes().size() >= 4; }));
    View()->CyclicAct->setChecked(false);
    ASSERT_TRUE(WaitIdle());
    const std::vector<std::int64_t> times = readTimes();
    ASSERT_GE(times.size(), 4u);
    // (Both clocks count whole milliseconds, each from its own start.)
    EXPECT_GE(times[3] - times[2], Pause - 2) << "the pause after the third row";
}

TEST_F(VarViewerTest, RowsRemovedMidPassWrapTheCyclicIndex) {
    Login();
    UserRows({8200, 8202, 8203});
    TVarAppViewForm& v = *View();
    v.CyclicAct->setChecked(true);
    // Stops the reading with the index at 2, the third row, and checks that it is still there once
    // idle. The removals below depend on this position.
    ASSERT_TRUE(Wait([&] { return M().CycUpdateIndex() == 2; }));
    v.CyclicAct->setChecked(false);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(M().CycUpdateIndex(), 2);
    // Removes the middle row and then the one that moved into its place, leaving two rows and then
    // one. The index is still 2 and so points past the end of the list.
    for (int i = 0; i < 2; ++i) {
        SelectRow(1);
        v.RemoveAct->trigger();
        ASSERT_TRUE(Wait([&] { return List().topLevelItemCount() == 2 - i && Idle(); }));
    }
    const std::size_t mark = FramesIn().size();
    v.CyclicAct->setChecked(true);
    ASSERT_TRUE(Wait([&] { return ReadsSince(mark).size() >= 2; })) << "the reading goes on";
    v.CyclicAct->setChecked(false);
    // Only 8200 is left, so the reading has to wrap to row 0 and go on with that row; both reads
    // carry its UPID, "08 20".
    EXPECT_EQ(ReadsSince(mark)[0], "88 01 08 20");
    EXPECT_EQ(ReadsSince(mark)[1], "88 01 08 20");
    ASSERT_TRUE(WaitIdle());
}

TEST_F(VarViewerTest, CtrlReadAllSavesTheValuesAsCsv) {
    Login();
    test::TTempFolder folder;
    const std::filesystem::path file = folder.Path() / "values.csv";
    TDirItem& dir = UserRows({8200, 8202});
    // The semicolon is also the separator of the file, which is why this caption has to come out
    // in quotes while "Axis State" does not.
    dir.GetVarItem(1).SetCaption("Target;Index");
    M().UpdateListView();

    // Without Ctrl: read only.
    QTest::mouseClick(Button(View()->ReadAllAct), Qt::LeftButton);
    ASSERT_TRUE(Wait([&] { return Cell("Axis State", 1) == "3" && Idle(); }));
    EXPECT_TRUE(Shell.saveDialogs.empty());

    // Cancelled: no file.
    QTest::mouseClick(Button(View()->ReadAllAct), Qt::LeftButton, Qt::ControlModifier);
    // No answer has been set for the save dialog yet, and that counts as cancelling. Waiting for
    // idle as well makes sure that the reading is over before the missing file is checked.
    ASSERT_TRUE(Wait([&] { return Shell.saveDialogs.size() == 1 && Idle(); }));
    EXPECT_EQ(Shell.saveDialogs[0].Filter, "Variable values(*.csv)|*.csv");
    EXPECT_FALSE(std::filesystem::exists(file));

    Shell.saveDialogAnswer = RealPathToStored(file.string());
    QTest::mouseClick(Button(View()->ReadAllAct), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(Wait([&] { return Shell.saveDialogs.size() == 2 && Idle(); }));
    // Opened in binary mode so that the line ends are compared as written, CR and LF.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // UPIDs are written in decimal, 8200 for 2008h, although the display mode is HEX. The raw data
    // has the width of the type: 03h for one byte, 0010h for two.
    EXPECT_EQ(text.str(), "Caption;UPID;Value;RAWData\r\n"
                          "Axis State;8200;3;03h\r\n"
                          "\"Target;Index\";8202;16;0010h\r\n");
}

// The drive is logged out while the print dialog is open (a script does it,
// inside the dialog's loop): nothing is printed, and the user learns why.
TEST_F(VarViewerTest, ADriveLoggedOutWhileThePrintDialogIsOpenIsTold) {
    TDevice& d = Login();
    UserRows({8200, 8202});
    TVarAppViewForm& view = *View();
    // A printer whose dialog logs the drive out before it returns. The base call still records the
    // job title, and the result is true as if the user had accepted, so that the lost drive is the
    // one reason for not printing.
    struct TLoggingOutPrinter : test::TFakePrinter {
        std::function<void()> LogOut;
        bool PrintDialog(const MyAnsiString& ATitle) override {
            TFakePrinter::PrintDialog(ATitle);
            LogOut();
            return true;
        }
    } printer;
    // Destroys the device between BeginUpdate and EndOfUpdate of the model. Once ActionExecute has
    // run, d and Device point at a freed object, so the checks that follow look at the printer and
    // the prompt alone.
    printer.LogOut = [&] {
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        ASSERT_TRUE(Stop(d));
        Manager->DestroyDevice(d);
        model.EndOfUpdate();
    };
    test::ScopedPrinter use(printer);
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    Prompt.Clear();
    view.ActionExecute(&print, handled);
    EXPECT_EQ(printer.JobTitle(), "BOX1/Variables");
    // The message names both the drive and its port although the device no longer exists by then,
    // so these words cannot be read from it after the dialog.
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The variables of BOX1 on COM7 were not printed: the drive was logged out "
                                                        "while the dialog was open."});
    EXPECT_EQ(printer.Events, std::vector<std::string>{});
}

TEST_F(VarViewerTest, PrintsTheListAndDragsItsRows) {
    Login();
    UserRows({8200, 8202});
    TVarAppViewForm& view = *View();
    test::TFakePrinter printer;
    test::ScopedPrinter use(printer);
    TAppViewActionInfo print;
    print.Tag = 15;
    bool handled = false;
    view.ActionUpdate(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(print.Enabled);
    // Reset between the calls, so that the second check speaks for ActionExecute and not for the
    // earlier ActionUpdate.
    handled = false;
    view.ActionExecute(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(printer.JobTitle(), "BOX1/Variables");
    EXPECT_EQ(printer.PrintedPages(), 1);
    std::vector<std::string> words;
    for (const auto& t : printer.Paper.Texts) words.push_back(t.Str);
    // Compares whole printed pieces. The text reaches the paper word by word, which is why "Axis"
    // and "State" are looked up separately.
    auto has = [&](const std::string& W) { return std::find(words.begin(), words.end(), W) != words.end(); };
    for (const char* w : {"Variables", "Device", "Name:", "BOX1", "Directory", "Axis", "State", "2008h", "Target", "200Ah"})
        EXPECT_TRUE(has(w)) << w;
    // The blank rows are blank: no escape reaches the paper.
    for (const std::string& w : words)
        EXPECT_EQ(w.find('\\'), std::string::npos) << w;

    // The same printout into a PDF file.
    test::TTempFolder folder;
    const QString pdf = QString::fromStdString((folder.Path() / "vars.pdf").string());
    TPLPdfPrinter pdfPrinter(pdf);
    test::ScopedPrinter usePdf(pdfPrinter);
    handled = false;
    view.ActionExecute(&print, handled);
    std::ifstream in((folder.Path() / "vars.pdf"), std::ios::binary);
    // Filled with zero bytes first, so a file that is missing or too short fails the comparison
    // with the PDF signature.
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");

    // A dragged row carries the drive and the variable.
    SelectRow(1);
    const QModelIndexList rows{List().model()->index(1, 0)};
    // mimeData hands its object over to the caller, so the unique_ptr frees it; the cast below
    // just looks at the same object.
    std::unique_ptr<QMimeData> data(List().model()->mimeData(rows));
    auto* drag = dynamic_cast<TVarDragData*>(data.get());
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->Device, Device);
    ASSERT_EQ(drag->Variables.size(), 1u);
    EXPECT_EQ(drag->Variables[0], M().Rows().Var(1));
    // Beside the pointers, the row is also carried as plain data: the UPID as decimal text, 8202
    // for 200Ah, and the caption as ordinary text.
    EXPECT_EQ(data->data("application/x-velkor-upid"), QByteArray("8202"));
    EXPECT_EQ(data->text(), "Target Index");
}

} // namespace
} // namespace vo
