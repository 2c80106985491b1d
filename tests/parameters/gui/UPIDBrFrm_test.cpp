// The UPID browser and the search dialog through their widgets (offscreen)
// against the simulated drive vx41 over a pseudo-terminal: where the browser
// opens, typed UPIDs and their refusals, the rows of parameters, texts and
// variables by user, and its callers (the parameter view's UPID action, the
// variable view's "UPID"); the search dialog's entries by display mode.
#include "kernel/LanguageMan.h"
#include "kernel/TreeView.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/ParView2.h"
#include "parameters/UPIDBrowse.h"
#include "parameters/UniMan.h"
#include "parameters/gui/ParAppView.h"
#include "parameters/gui/SearchPar.h"
#include "parameters/gui/UPIDBrFrm.h"
#include "parameters/gui/varViewer.h"
#include "tests/parameters/VarServiceFixture.h"
#include "tests/parameters/gui/ViewTestWindow.h"
#include "tests/support/FormPeer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/Patience.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace vo {
namespace {

// Exercises two modal dialogs from inside their own event loops: a zero-delay single-shot timer is
// queued first, then a blocking call (GetUPID, an action's trigger or exec) runs it, and results
// are checked after that call returns. The browser tests log in to the simulated drive, which
// gives the device and tree paths the browser needs, and then either call the form directly or
// reach it through the global UPIDBrowser hook that the views use. Values written by a view are
// checked as frames received by the drive, and messages through the scripted prompt. The search
// dialog tests use no drive, only a shell and the language texts.
class UPIDBrowserTest : public test::VarServiceTestBase, protected test::ViewTestWindow {
protected:
    void SetUp() override {
        VarServiceTestBase::SetUp();
        Shell.developerDigest = MD5Value("velkor-develop");
        // Expected texts such as "1A2Bh" and typed values such as "1000h" rely on this mode; a
        // test that wants decimal switches the mode itself.
        Shell.SetUPIDDispMode("HEX");
        Shell.SetRawDataDispMode("HEX");
        ShowWindow();
    }
    // Everything that refers to fixture members or to the device is let go before the base class
    // tears down: the factories are unregistered before VarFactory is destroyed, the hook is
    // cleared because its lambdas capture the test, and the form drops its model while the device
    // behind it still exists.
    void TearDown() override {
        UnbindProject();
        ParameterManager().RegisterViewFactory(nullptr);
        VariableManager().RegisterViewFactories(nullptr, nullptr);
        UPIDBrowser() = nullptr;
        Form.CloseModel();
        VarFactory.reset();
        VarServiceTestBase::TearDown();
        Window.reset();
    }

    // The caption is set before the project is bound, and "BOX1" is the root that TreePath, Open
    // and the window title expectation depend on. The default account is USER; tests that look at
    // SERVICE permissions pass that account. The returned reference holds until the device is
    // destroyed.
    TDevice& Login(const char* AUser = "USER", const char* APassword = "user") {
        Attach("vx41.drive");
        TDevice& d = LoggedIn(AUser, APassword);
        d.SetCaption("BOX1");
        BindProject(Manager->ModelManager(), d);
        return d;
    }

    // Keeps Qt's events running while it waits, so it also works nested inside a modal dialog's
    // loop. When the limit is reached it gives false instead of hanging, so callers check the
    // result.
    bool Wait(const std::function<bool()>& Pred) { return RunUntil(WithQtEvents(Pred), vo::test::HangLimit); }

    // Opens the browser modally; Act runs once it shows its first item, and
    // the dialog is cancelled afterwards unless Act closed it.
    std::int32_t Browse(TDevice& D, std::int32_t Init, const std::function<void()>& Act) {
        bool ran = false;
        // Queued before GetUPID blocks, so it fires inside the dialog's own event loop. The locals
        // captured by reference outlive it because GetUPID does not return before the dialog
        // closes.
        QTimer::singleShot(0, &Form, [&] {
            ran = true;
            if (Wait([&] { return Form.Model() && Form.Model()->Ready() && Form.MainPanel->isVisible(); }))
                Act();
            else
                ADD_FAILURE() << "the browser did not find its first item";
            // A failed ASSERT inside Act returns from Act only, so this line is still reached and
            // GetUPID cannot stay blocked on an open dialog.
            if (Form.isVisible())
                Form.reject();
        });
        const std::int32_t r = Form.GetUPID(D, Init);
        // Without this, a GetUPID that returned before running its loop would skip every
        // expectation in Act unnoticed.
        EXPECT_TRUE(ran);
        return r;
    }

    // Captions in display order, so a comparison with a full list checks order and completeness as
    // well as content. Column 0 holds the caption, 1 the UPID, 2 the type and 3 the access.
    QStringList Rows() const {
        QStringList out;
        for (int i = 0; i < Form.ListView->topLevelItemCount(); ++i) out << Form.ListView->topLevelItem(i)->text(0);
        return out;
    }
    // Gives null when no row has exactly this caption, and the first one when several do. Handing
    // that null to setCurrentItem clears the selection, so a misspelt caption shows up as an empty
    // Current().
    QTreeWidgetItem* Row(const char* ACaption) const {
        const auto found = Form.ListView->findItems(ACaption, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    // An empty string stands for "no row selected"; tests compare with "" to prove that.
    QString Current() const { return Form.ListView->currentItem() ? Form.ListView->currentItem()->text(0) : QString(); }
    // Works only while the browser is open, since the model is gone once GetUPID has returned.
    QString TreePath() const { return ToQt(Form.Model()->Entries().GetPathStr()); }
    // Types into the UPID field and presses Enter.
    void Type(const QString& Text) {
        Form.UPIDEdt->setFocus();
        // Key clicks insert at the cursor, so the old text must go first. With an empty Text no
        // key is sent and Return is pressed on an empty field, which is how the empty input is
        // tested.
        Form.UPIDEdt->clear();
        QTest::keyClicks(Form.UPIDEdt, Text);
        QTest::keyClick(Form.UPIDEdt, Qt::Key_Return);
    }
    // Opens a node of the tree by its path below the device.
    void Open(const MyAnsiString& Path) {
        // Open("Variables\\Motion") selects BOX1:\\Variables\Motion. The events are then processed
        // so that the list can follow the tree before the caller reads its rows.
        Form.Model()->Entries().SetPathStr("BOX1:\\\\" + Path);
        QCoreApplication::processEvents();
    }
    // Gives an empty string when nothing was prompted, so a missing message fails the comparison
    // instead of reading the end of an empty vector.
    MyAnsiString LastMessage() const { return Prompt.Texts().empty() ? MyAnsiString() : Prompt.Texts().back(); }

    TUPIDBrowserForm Form;
    TParAppViewFactory ParFactory;
    // Held by pointer, unlike ParFactory, so that TearDown can destroy it ahead of the base class;
    // ParFactory lives until the fixture itself is destroyed.
    std::unique_ptr<TVarAppViewFactory> VarFactory = std::make_unique<TVarAppViewFactory>();
};

TEST_F(UPIDBrowserTest, OpensOnTheParametersWithoutChoiceAndCancelGivesMinusOne) {
    TDevice& d = Login("SERVICE", "service");
    // The initial UPID 0 selects no row here, yet 0 can be a chosen UPID elsewhere, so a cancelled
    // dialog has to answer with -1 rather than 0.
    const std::int32_t r = Browse(d, 0, [&] {
        EXPECT_EQ(Form.windowTitle(), "UPID Browser, Device: BOX1");
        EXPECT_EQ(TreePath(), "BOX1:\\\\Parameters");
        EXPECT_EQ(Form.ListView->currentItem(), nullptr);
        EXPECT_TRUE(Rows().contains("Commissioning")) << Rows().join(",").toStdString();
        // Every column shows its texts whole, and the window is wide enough
        // to show every column.
        const QHeaderView& header = *Form.ListView->header();
        const QFontMetrics metrics(Form.ListView->font());
        for (int c = 0; c < header.count(); ++c) {
            for (int r = 0; r < Form.ListView->topLevelItemCount(); ++r) {
                const QString text = Form.ListView->topLevelItem(r)->text(c);
                // Strictly greater, so a section exactly as wide as its text, with no room for a
                // margin, fails too.
                EXPECT_GT(header.sectionSize(c), metrics.horizontalAdvance(text)) << text.toStdString();
            }
        }
        EXPECT_LE(header.sectionViewportPosition(3) + header.sectionSize(3), Form.ListView->viewport()->width());
        EXPECT_EQ(Form.PathLbl->text(), "Please select an item with UPID!");
        EXPECT_EQ(Form.UPIDEdt->text(), "");
        EXPECT_FALSE(Form.OkBtn->isEnabled());
        // The tree holds the drive's two branches, copied.
        const TTreeNode* root = Form.Model()->Tree().GetFirstNode();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Text(), "BOX1");
        QTest::mouseClick(Form.Button2, Qt::LeftButton);
    });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Form.Model(), nullptr) << "the model is made anew for every use";
}

TEST_F(UPIDBrowserTest, OpensTheDirectoryOfAParameterOrTheParentOfADirectory) {
    TDevice& d = Login("SERVICE", "service");
    // "Encoder Offset": device UPID 1A2Bh in "Commissioning".
    const std::int32_t r = Browse(d, 0x1A2B, [&] {
        EXPECT_EQ(TreePath(), "BOX1:\\\\Parameters\\Commissioning");
        EXPECT_EQ(Current(), "Encoder Offset");
        EXPECT_EQ(Form.UPIDEdt->text(), "1A2Bh");
        EXPECT_EQ(Form.PathLbl->text(), "Path: Parameters\\Commissioning\\Encoder Offset");
        EXPECT_EQ(Row("Encoder Offset")->text(3), "ROM RW, RAM RW");
        EXPECT_EQ(Row("Encoder Offset")->text(2), "UInt16");
        EXPECT_TRUE(Form.OkBtn->isEnabled());
        QTest::mouseClick(Form.OkBtn, Qt::LeftButton);
    });
    EXPECT_EQ(r, 0x1A2B);

    // "Step Kind" (a radio directory, 4689) opens its parent and is selected.
    Browse(d, 4689, [&] {
        EXPECT_EQ(TreePath(), "BOX1:\\\\Parameters\\Inputs and Outputs");
        EXPECT_EQ(Current(), "Step Kind");
    });
    // A UPID nobody has opens on the parameters.
    Browse(d, 0x7777, [&] {
        EXPECT_EQ(TreePath(), "BOX1:\\\\Parameters");
        // Read inside Act because it belongs to the model, which does not survive the call. It
        // tells an unknown initial UPID apart from a found one, although both uses leave a valid
        // tree path.
        EXPECT_FALSE(Form.Model()->InitUPIDExists());
    });
}

TEST_F(UPIDBrowserTest, TypedUPIDsGoToTheirItemAndRefusalsSayWhy) {
    TDevice& d = Login("SERVICE", "service");
    const std::int32_t r = Browse(d, 0, [&] {
        // Lower case with suffix, bare digits and the $ prefix must all be read as the same
        // hexadecimal number, 1A2Bh = 6699, and the field then shows the one normal form.
        for (const char* text : {"1a2bh", "1A2B", "$1A2B"}) {
            // Going back to the parent directory drops the selection, so each spelling has to find
            // the row by itself and cannot pass on the result of the one before.
            Open("Parameters");
            ASSERT_EQ(Current(), "");
            Type(text);
            EXPECT_EQ(TreePath(), "BOX1:\\\\Parameters\\Commissioning") << text;
            EXPECT_EQ(Current(), "Encoder Offset") << text;
            EXPECT_EQ(Form.UPIDEdt->text(), "1A2Bh") << text;
        }
        // Typing the UPID of the row shown already selects it again.
        Form.ListView->setCurrentItem(Row("Travel"));
        Type("1A2B");
        EXPECT_EQ(Current(), "Encoder Offset");

        // 10000 is hexadecimal here, 65536, one above the highest UPID FFFFh. The empty text and
        // "zz" are not numbers at all, while 7777 is a valid number in range that no item carries.
        // The messages are compared literally, including the two spaces before FFFFh.
        const struct {
            const char* Text;
            const char* Message;
        } refused[] = {
            {"10000", "Value out of range! UPID must be between 0 and  FFFFh!"},
            {"", "Invalid Hexadecimal Value!"},
            {"zz", "Invalid Hexadecimal Value!"},
            {"7777", "UPID does not exist!"},
        };
        for (const auto& c : refused) {
            // Clears the message of the previous case, which would otherwise satisfy LastMessage
            // when a refusal stays silent; two cases in a row expect the same text.
            Prompt.Clear();
            Type(c.Text);
            EXPECT_EQ(LastMessage(), c.Message) << c.Text;
            EXPECT_EQ(Current(), "Encoder Offset") << "the selection stays: " << c.Text;
            // An inactive window has no focus widget as hasFocus sees it, and an offscreen window
            // need not become active, so focus is only demanded when the window is active.
            EXPECT_TRUE(Form.UPIDEdt->hasFocus() || !Form.isActiveWindow());
            // After a refusal the whole field is selected, so the next key typed replaces the
            // refused input.
            EXPECT_EQ(Form.UPIDEdt->selectedText(), Form.UPIDEdt->text()) << c.Text;
        }
        Type("1A2B");
        QTest::mouseClick(Form.OkBtn, Qt::LeftButton);
    });
    EXPECT_EQ(r, 0x1A2B);

    // Same form, new use: the mode is taken up on the next opening, and 6699 is then the typed and
    // shown form of 1A2Bh.
    Shell.SetUPIDDispMode("DEC");
    Browse(d, 0, [&] {
        Prompt.Clear();
        Type("");
        EXPECT_EQ(LastMessage(), "Invalid Decimal Value!");
        Type("6699");
        EXPECT_EQ(Current(), "Encoder Offset");
        EXPECT_EQ(Form.UPIDEdt->text(), "6699");
    });
}

TEST_F(UPIDBrowserTest, RowsOfTextsAndDirectoriesOpenOnDoubleClick) {
    TDevice& d = Login("SERVICE", "service");
    Browse(d, 0, [&] {
        // A double click on a directory row opens it.
        QTreeWidgetItem* io = Row("Inputs and Outputs");
        ASSERT_NE(io, nullptr);
        Form.ListView->setCurrentItem(io);
        // Emitting the signal needs no row geometry. The list shows another directory afterwards,
        // so io is not used again and rows are looked up afresh.
        emit Form.ListView->itemDoubleClicked(io, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(TreePath(), "BOX1:\\\\Parameters\\Inputs and Outputs");
        ASSERT_NE(Row("Short Note"), nullptr) << Rows().join(",").toStdString();
        // A string parameter shows its own UPID and the range of its parts: 0101h to 0103h are
        // three stringlets that follow 0100h.
        EXPECT_EQ(Row("Short Note")->text(1), "0100h (Stringlets 0101h..0103h)");
        EXPECT_EQ(Row("Short Note")->text(2), "String");
        // Enumerator and radio children are no rows of their own; a 16-bit
        // enumerator is.
        EXPECT_NE(Row("Step Mode"), nullptr);
        EXPECT_EQ(Row("Mode One"), nullptr);
        EXPECT_EQ(Row("Kind One"), nullptr);
        Form.ListView->setCurrentItem(Row("Short Note"));
        EXPECT_EQ(Form.UPIDEdt->text(), "0100h");
        EXPECT_EQ(Form.PathLbl->text(), "Path: Parameters\\Inputs and Outputs\\Short Note");
        // No row: no UPID.
        Form.ListView->setCurrentItem(nullptr);
        EXPECT_FALSE(Form.OkBtn->isEnabled());
        EXPECT_EQ(Form.PathLbl->text(), "Please select an item with UPID!");
    });
}

TEST_F(UPIDBrowserTest, VariablesByUserWithoutUserDefinedSections) {
    // SERVICE: mask 0Ch AND 15h = 04h: "Diagnostics" (permission 4) only.
    TDevice& d = Login("SERVICE", "service");
    Browse(d, 0, [&] {
        Open("Variables");
        EXPECT_FALSE(Rows().contains("User Defined")) << Rows().join(",").toStdString();
        Open("Variables\\Diagnostics");
        EXPECT_EQ(Rows(), QStringList({"Service Counter", "Phase Current", "Operating Hours", "Operating Milliseconds"}));
        EXPECT_EQ(Row("Service Counter")->text(1), "2026h");
        EXPECT_EQ(Row("Service Counter")->text(2), "UInt16");
        EXPECT_EQ(Row("Service Counter")->text(3), "RAM R");
        Form.ListView->setCurrentItem(Row("Phase Current"));
        EXPECT_EQ(Form.PathLbl->text(), "Path: Variables\\Diagnostics\\Phase Current");
        Open("Variables\\Motion");
        // 65 is 41h, and 41h AND 04h is 0, whereas permission 4 AND 04h is 4. The section can
        // still be opened, it just has no rows.
        EXPECT_EQ(Rows(), QStringList()) << "permission 65 shares no bit with 04h";
    });
    // A variable's UPID opens its section.
    const std::int32_t r = Browse(d, 8231, [&] {
        EXPECT_EQ(TreePath(), "BOX1:\\\\Variables\\Diagnostics");
        EXPECT_EQ(Current(), "Phase Current");
        QTest::mouseClick(Form.OkBtn, Qt::LeftButton);
    });
    EXPECT_EQ(r, 8231);
}

TEST_F(UPIDBrowserTest, TheParameterViewWritesTheChosenUPID) {
    // Registered before the path is set below, so that the view can be created when the node is
    // selected.
    ParameterManager().RegisterViewFactory(&ParFactory);
    TDevice& d = Login();
    // The hook takes the UPID first and the device second, GetUPID the other way round.
    UPIDBrowser() = [this](std::int32_t AUPID, TDevice& ADevice) { return Form.GetUPID(ADevice, AUPID); };
    TModelManager& model = Manager->ModelManager();
    ASSERT_TRUE(Wait([&] { return !model.Modifying() && !model.Updating(); }));
    Entries->SetPathStr("Project:\\\\" + d.GetModelCaption() + "\\Parameters\\Commissioning");
    // Looked up anew on every call: until the switch is done the host may be missing or show
    // another kind of view, and both give null. The reference v is bound only after the wait has
    // succeeded.
    auto view = [&] { return Host ? dynamic_cast<TParAppViewForm*>(Host->CurrentView()) : nullptr; };
    ASSERT_TRUE(Wait([&] { return view() && view()->ListView->topLevelItemCount() > 0; }));
    TParAppViewForm& v = *view();
    const auto found = v.ListView->findItems("Gain Source", Qt::MatchExactly, 0);
    ASSERT_FALSE(found.isEmpty());
    v.ListView->setCurrentItem(found.first());
    ASSERT_TRUE(v.UPIDBrowserAct->isVisible());

    // The context menu's "Show Object Inspector" shows the selected row.
    v.ObjectInspectorAct->trigger();
    ASSERT_NE(PropertyInspector(), nullptr);
    EXPECT_TRUE(PropertyInspector()->isVisible());
    // 6659 is 1A03h, the UPID of "Gain Source"; the same number appears low byte first as 03 1A in
    // the frame expected below.
    EXPECT_EQ(PropertyInspector()->EditObject(), d.FindService<TParameterService>("ParameterService")->FindParameterWithDeviceUPID(6659));
    PropertyInspector()->hide();

    // Opens on the UPID held (1A02h, "Gain"), takes "Max Current" (1000h).
    bool opened = false;
    QTimer::singleShot(0, &Form, [&] {
        ASSERT_TRUE(Wait([&] { return Form.Model() && Form.Model()->Ready(); }));
        // Only recorded here and checked after trigger returns, so a callback that never ran fails
        // the test as well.
        opened = Current() == "Gain";
        Type("1000h");
        QTest::mouseClick(Form.OkBtn, Qt::LeftButton);
    });
    v.UPIDBrowserAct->trigger();
    EXPECT_TRUE(opened);
    // The write reaches the drive some time after the dialog has closed, hence the wait. The frame
    // names 1A03h as 03 1A and the chosen 1000h as 00 10, and it must arrive exactly once.
    ASSERT_TRUE(Wait([&] { return CountFrames("89 02 03 1A 00 10") == 1; }));

    // Cancel writes nothing.
    const std::size_t frames = FramesIn().size();
    QTimer::singleShot(0, &Form, [&] {
        Wait([&] { return Form.Model() && Form.Model()->Ready(); });
        QTest::mouseClick(Form.Button2, Qt::LeftButton);
    });
    v.UPIDBrowserAct->trigger();
    // The absence of a frame cannot be waited for, so a stray write gets 50 ms to arrive before
    // the frames are examined.
    Settle(std::chrono::milliseconds(50));
    // rfind with position 0 tests for a prefix. Only frames that begin like the write above are
    // ruled out; other traffic may continue.
    for (std::size_t i = frames; i < FramesIn().size(); ++i) EXPECT_NE(FramesIn()[i].rfind("89 ", 0), 0u) << FramesIn()[i];
}

TEST_F(UPIDBrowserTest, TheChosenUPIDIsWrittenAsThatIntegerInEveryDisplayMode) {
    ParameterManager().RegisterViewFactory(&ParFactory);
    TDevice& d = Login();
    TModelManager& model = Manager->ModelManager();
    ASSERT_TRUE(Wait([&] { return !model.Modifying() && !model.Updating(); }));
    Entries->SetPathStr("Project:\\\\" + d.GetModelCaption() + "\\Parameters\\Inputs and Outputs");
    auto view = [&] { return Host ? dynamic_cast<TParAppViewForm*>(Host->CurrentView()) : nullptr; };
    ASSERT_TRUE(Wait([&] { return view() && view()->ListView->topLevelItemCount() > 0; }));
    TParAppViewForm& v = *view();
    std::int32_t offered = -1;
    UPIDBrowser() = [&](std::int32_t AUPID, TDevice&) {
        offered = AUPID;
        return 0x1A2B;
    };
    // 4697 = 1259h, 4698 = 125Ah.
    for (auto [caption, frame] : {std::pair{"Bin Source", "89 02 59 12 2B 1A"}, std::pair{"Scaled Source", "89 02 5A 12 2B 1A"}}) {
        const auto found = v.ListView->findItems(caption, Qt::MatchExactly, 0);
        ASSERT_FALSE(found.isEmpty()) << caption;
        v.ListView->setCurrentItem(found.first());
        ASSERT_TRUE(v.UPIDBrowserAct->isVisible()) << caption;
        v.UPIDBrowserAct->trigger();
        EXPECT_EQ(offered, 0);
        // The init capture is needed because a lambda in C++17 cannot capture a structured
        // binding. Both frames must end in 2B 1A, the integer 1A2Bh low byte first, however the
        // row displays its value.
        ASSERT_TRUE(Wait([&, frame = frame] { return CountFrames(frame) == 1; })) << caption;
        // Back to a value no view offers here, so that the next row's check for 0 proves the hook
        // was called again.
        offered = -1;
        // The finished frame is not the end of the modification; the next row is edited only when
        // no change is open and no request is left.
        ASSERT_TRUE(Wait([&] { return !v.ViewModel().ModifyParameter() && v.ViewModel().Requests().Empty(); }));
    }
    // A cancelled choice (negative) writes nothing; 0 is a UPID.
    UPIDBrowser() = [&](std::int32_t, TDevice&) { return 0; };
    // "Scaled Source" is still selected from the loop's last pass, so the frame carries 5A 12 with
    // the value 00 00.
    v.UPIDBrowserAct->trigger();
    ASSERT_TRUE(Wait([&] { return CountFrames("89 02 5A 12 00 00") == 1; }));
    ASSERT_TRUE(Wait([&] { return !v.ViewModel().ModifyParameter() && v.ViewModel().Requests().Empty(); }));
    UPIDBrowser() = [&](std::int32_t, TDevice&) { return -1; };
    // Called on the model directly, because its return value states at once that nothing was
    // taken, without waiting for traffic that should not come.
    EXPECT_FALSE(test::TFormPeer::Model(v).UPIDBrowserExecute());
}

TEST_F(UPIDBrowserTest, TheVariableViewCreatesTheChosenVariables) {
    VariableManager().RegisterViewFactories(VarFactory.get(), nullptr);
    TDevice& d = Login();
    TModelManager& model = Manager->ModelManager();
    ASSERT_TRUE(Wait([&] { return !model.Modifying() && !model.Updating(); }));
    Entries->SetPathStr("Project:\\\\" + d.Model().Caption() + "\\Variables\\User Defined");
    auto view = [&] { return Host ? dynamic_cast<TVarAppViewForm*>(Host->CurrentView()) : nullptr; };
    ASSERT_TRUE(Wait([&] { return view() && view()->ViewModel().Section(); }));
    TVarAppViewForm& v = *view();
    // The enabled state is computed here, so it has to be asked for again after the hook is
    // installed below.
    v.UpdateActions();
    EXPECT_FALSE(v.NewUPIDAct->isEnabled()) << "no browser installed";
    UPIDBrowser() = [this](std::int32_t AUPID, TDevice& ADevice) { return Form.GetUPID(ADevice, AUPID); };
    v.UpdateActions();
    ASSERT_TRUE(v.NewUPIDAct->isEnabled());

    QTimer::singleShot(0, &Form, [&] {
        ASSERT_TRUE(Wait([&] { return Form.Model() && Form.Model()->Ready(); }));
        Open("Variables\\Motion");
        Form.ListView->setCurrentItem(Row("Target Index"));
        QTest::mouseClick(Form.OkBtn, Qt::LeftButton);
    });
    v.NewUPIDAct->trigger();
    v.ObjectInspectorAct->trigger();
    ASSERT_NE(PropertyInspector(), nullptr);
    EXPECT_TRUE(PropertyInspector()->isVisible());
    PropertyInspector()->hide();
    const TDirItem& section = *v.ViewModel().Section();
    // An ASSERT, because the next lines read item 0 and need it to exist.
    ASSERT_EQ(section.GetCount(), 1);
    EXPECT_EQ(section.GetVarItem(0).Caption(), "Target Index");
    // 8202 is 200Ah: the new variable keeps the UPID of the row chosen in the browser.
    EXPECT_EQ(section.GetVarItem(0).DeviceUPID(), 8202);
}

// The drive is logged out while the browser is open (a script does it, in a
// task that runs inside the browser's loop); then the browser is used. Its
// rows pointed into the freed drive: it closes, says so, and its caller
// writes or creates nothing. Each way of using it is one case; the first
// uses it not at all: it closes when its drive goes, not at the next click.
enum class TBrowserUse { buNothing,
                         buTypedUPID,
                         buOk,
                         buRowClicked,
                         buRowOpened,
                         buTreeNode };

// Runs one test body once per TBrowserUse on the setup of the browser fixture: LogOut removes the
// drive, then Use acts on widgets whose drive is already gone.
class UPIDBrowserLogoutTest : public UPIDBrowserTest, public ::testing::WithParamInterface<TBrowserUse> {
protected:
    // What the user is told, naming the drive.
    static MyAnsiString Told(const MyAnsiString& Drive) {
        return "The UPID browser of " + Drive +
            " closes: its drive was logged out while it was open, so no UPID can be chosen from it.";
    }
    // Logs the drive out as a script does: its services stop, the device goes.
    void LogOut(TDevice& D) {
        // The services stop before the device is destroyed, and both steps lie within one model
        // update. D is a dangling reference afterwards, so anything needed from it, such as its
        // name, must be read first.
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        ASSERT_TRUE(Stop(D));
        Manager->DestroyDevice(D);
        model.EndOfUpdate();
    }
    void Use(TBrowserUse U) {
        QTreeWidget& list = *Form.ListView;
        switch (U) {
        case TBrowserUse::buNothing: break;
        case TBrowserUse::buTypedUPID: Type("1000h"); break;
        case TBrowserUse::buOk: QTest::mouseClick(Form.OkBtn, Qt::LeftButton); break;
        case TBrowserUse::buRowClicked:
            // Real mouse events at the row's rectangle pass through the view's own handling,
            // unlike an emitted signal. Rows 0 and 1 are used, which is why the test waits for
            // more than one row before it logs out.
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.topLevelItem(1)).center());
            break;
        case TBrowserUse::buRowOpened:
            QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.topLevelItem(0)).center());
            break;
        case TBrowserUse::buTreeNode:
            Form.MainTreeView->setFocus();
            // Home moves to the first node, so the tree changes its current node after the drive
            // has gone.
            QTest::keyClick(Form.MainTreeView, Qt::Key_Home);
            break;
        }
    }
};

TEST_P(UPIDBrowserLogoutTest, TheParameterViewsBrowserClosesAndNothingIsWritten) {
    ParameterManager().RegisterViewFactory(&ParFactory);
    TDevice& d = Login();
    // Copied while the device exists, since the expected message names a drive that is destroyed
    // by the time it is compared.
    const MyAnsiString name = d.DisplayName();
    UPIDBrowser() = [this](std::int32_t AUPID, TDevice& ADevice) { return Form.GetUPID(ADevice, AUPID); };
    TModelManager& model = Manager->ModelManager();
    ASSERT_TRUE(Wait([&] { return !model.Modifying() && !model.Updating(); }));
    Entries->SetPathStr("Project:\\\\" + d.GetModelCaption() + "\\Parameters\\Commissioning");
    auto view = [&] { return Host ? dynamic_cast<TParAppViewForm*>(Host->CurrentView()) : nullptr; };
    ASSERT_TRUE(Wait([&] { return view() && view()->ListView->topLevelItemCount() > 0; }));
    TParAppViewForm& v = *view();
    const auto found = v.ListView->findItems("Gain Source", Qt::MatchExactly, 0);
    ASSERT_FALSE(found.isEmpty());
    v.ListView->setCurrentItem(found.first());
    Prompt.Clear();
    const std::size_t frames = FramesIn().size();
    bool used = false;
    QTimer::singleShot(0, &Form, [&] {
        const bool shown = Wait([&] { return Form.Model() && Form.Model()->Ready() && Form.ListView->topLevelItemCount() > 1; });
        EXPECT_TRUE(shown);
        if (shown) {
            LogOut(d);
            Use(GetParam());
            used = true;
            EXPECT_FALSE(Form.isVisible());
        }
        if (Form.isVisible())
            Form.reject();
    });
    // Returns once the browser has closed, with d destroyed on the way. The checks below use the
    // copied name, the form and the prompt, not d.
    v.UPIDBrowserAct->trigger();
    EXPECT_TRUE(used);
    EXPECT_EQ(Form.result(), QDialog::Rejected);
    // The full list is compared, so a second message fails the test just as a missing one does.
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{Told(name)});
    for (std::size_t i = frames; i < FramesIn().size(); ++i) EXPECT_NE(FramesIn()[i].rfind("89 ", 0), 0u) << FramesIn()[i];
}

// The cases are listed by hand: a new value of TBrowserUse runs only when it is added here.
INSTANTIATE_TEST_SUITE_P(EveryUse, UPIDBrowserLogoutTest,
                         ::testing::Values(TBrowserUse::buNothing, TBrowserUse::buTypedUPID, TBrowserUse::buOk, TBrowserUse::buRowClicked,
                                           TBrowserUse::buRowOpened, TBrowserUse::buTreeNode));

// The same from the variable view's "UPID": no variable is created.
TEST_F(UPIDBrowserTest, ADriveLoggedOutWhileTheBrowserIsOpenCreatesNoVariable) {
    VariableManager().RegisterViewFactories(VarFactory.get(), nullptr);
    TDevice& d = Login();
    const MyAnsiString name = d.DisplayName();
    TModelManager& model = Manager->ModelManager();
    ASSERT_TRUE(Wait([&] { return !model.Modifying() && !model.Updating(); }));
    Entries->SetPathStr("Project:\\\\" + d.Model().Caption() + "\\Variables\\User Defined");
    auto view = [&] { return Host ? dynamic_cast<TVarAppViewForm*>(Host->CurrentView()) : nullptr; };
    ASSERT_TRUE(Wait([&] { return view() && view()->ViewModel().Section(); }));
    TVarAppViewForm& v = *view();
    UPIDBrowser() = [this](std::int32_t AUPID, TDevice& ADevice) { return Form.GetUPID(ADevice, AUPID); };
    v.UpdateActions();
    ASSERT_TRUE(v.NewUPIDAct->isEnabled());
    Prompt.Clear();
    QTimer::singleShot(0, &Form, [&] {
        ASSERT_TRUE(Wait([&] { return Form.Model() && Form.Model()->Ready(); }));
        Open("Variables\\Motion");
        Form.ListView->setCurrentItem(Row("Target Index"));
        // Shows that a choice was ready before the logout, so the click on OK below tests the lost
        // drive and not merely a disabled button.
        ASSERT_TRUE(Form.OkBtn->isEnabled());
        model.BeginUpdate();
        ASSERT_TRUE(Stop(d));
        Manager->DestroyDevice(d);
        model.EndOfUpdate();
        QTest::mouseClick(Form.OkBtn, Qt::LeftButton);
        EXPECT_FALSE(Form.isVisible());
        if (Form.isVisible())
            Form.reject();
    });
    v.NewUPIDAct->trigger();
    EXPECT_EQ(Form.result(), QDialog::Rejected);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"The UPID browser of " + name + " closes: its drive was logged out while it was open, so no "
                                                                                        "UPID can be chosen from it."});
}

// ------------------------------------------------------------------ search dialog

class SearchParTest : public ::testing::Test {
protected:
    // The members, Form included, are constructed before this body loads the texts, so the form
    // cannot depend on its constructor alone for its captions.
    SearchParTest() { LanguageManager().InitWithFile(std::string(VO_DATA_DIR) + "/LanguageDef/LanguageDef.csv"); }
    // Shows the dialog modally; Act runs while it is shown.
    int Exec(const std::function<void()>& Act) {
        QTimer::singleShot(0, &Form, [&] {
            Act();
            // -1 is neither Accepted (1) nor Rejected (0), so a dialog that Act failed to close
            // cannot pass for either answer.
            if (Form.isVisible())
                Form.done(-1);
        });
        return Form.exec();
    }
    // Selecting everything first makes the typed text replace the old one. Key lets a test end the
    // input with Escape instead of Return.
    void Type(const QString& Text, int Key = Qt::Key_Return) {
        Form.UPIDEdit->selectAll();
        QTest::keyClicks(Form.UPIDEdit, Text);
        QTest::keyClick(Form.UPIDEdit, Qt::Key(Key));
    }

    // Declared ahead of Form and therefore destroyed after it, so shell and prompt exist for the
    // form's whole life.
    test::TestShell Shell;
    test::TScriptedPromptScope Prompt;
    TSearchParForm Form;
};

TEST_F(SearchParTest, UPIDsByDisplayModeWithRefusalsThatKeepTheDialogOpen) {
    Shell.SetUPIDDispMode("HEX");
    Form.SetUPID(0x0100);
    int r = Exec([&] {
        EXPECT_EQ(Form.SearchTypeLbl->text(), "UPID (HEX)");
        EXPECT_EQ(Form.UPIDEdit->text(), "0100h");
        EXPECT_EQ(Form.UPIDEdit->selectedText(), "0100h");
        Type("1A2Bh");
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(Form.UPID(), 0x1A2B);

    Shell.SetUPIDDispMode("DEC");
    Form.SetUPID(256);
    r = Exec([&] {
        EXPECT_EQ(Form.SearchTypeLbl->text(), "UPID (DEC)");
        EXPECT_EQ(Form.UPIDEdit->text(), "256");
        // 65536 is one above the range. The refusal puts back the last valid text, 256, fully
        // selected, and leaves the dialog open, so OK afterwards accepts 256.
        Type("65536");
        EXPECT_TRUE(Form.isVisible());
        EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"Value out of range! UPID must be between 0 and 65535!"});
        EXPECT_EQ(Form.UPIDEdit->text(), "256");
        EXPECT_EQ(Form.UPIDEdit->selectedText(), "256");
        QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(Form.UPID(), 256);

    // Escape cancels and keeps the UPID.
    r = Exec([&] { Type("77", Qt::Key_Escape); });
    EXPECT_EQ(r, QDialog::Rejected);
    EXPECT_EQ(Form.UPID(), 256);
    // An out-of-range UPID given in shows as 0.
    Form.SetUPID(70000);
    // 70000 exceeds 65535. Nothing closes the dialog in this use, so Exec ends it with -1 and the
    // result is not looked at.
    Exec([&] { EXPECT_EQ(Form.UPIDEdit->text(), "0"); });
}

TEST_F(SearchParTest, CaptionsTakeAnyTextAndTheChoiceStays) {
    Shell.SetUPIDDispMode("HEX");
    Form.SetUPID(0x0100);
    int r = Exec([&] {
        QTest::mouseClick(Form.CapTypeChk, Qt::LeftButton);
        EXPECT_EQ(Form.windowTitle(), ToQt(LangText("Search_Caption_Cap")));
        EXPECT_EQ(Form.SearchTypeLbl->text(), ToQt(LangText("Search_Type_Cap")));
        // The field switches to the caption, still empty at this point, and no longer shows the
        // UPID; "Gain" is then accepted although it is no hexadecimal number.
        EXPECT_EQ(Form.UPIDEdit->text(), "");
        Type("Gain");
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(Form.Caption(), "Gain");
    // If the language text were missing, an empty title could equal an empty expectation and the
    // comparison above would prove nothing.
    EXPECT_FALSE(LangText("Search_Caption_Cap").empty());

    r = Exec([&] {
        EXPECT_TRUE(Form.CapTypeChk->isChecked()) << "the choice stays";
        EXPECT_EQ(Form.CapTypeChk->text(), ToQt(LangText("Search_Caption_Chk")));
        // An empty caption is accepted and replaces "Gain", with no refusal as for an empty UPID
        // in the browser.
        Form.UPIDEdit->clear();
        QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(Form.Caption(), "");

    r = Exec([&] {
        QTest::mouseClick(Form.UPIDTypeChk, Qt::LeftButton);
        EXPECT_EQ(Form.windowTitle(), ToQt(LangText("Search_Caption_UPID")));
        EXPECT_EQ(Form.UPIDEdit->text(), "0100h") << "FUPID stays between uses";
        QTest::keyClick(Form.UPIDEdit, Qt::Key_Return);
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(Form.UPID(), 0x0100);
}

TEST_F(SearchParTest, TheHitDialogAnswersByButton) {
    TSearchNextForm hit;
    hit.PathEdit->setText("Parameters\\Motor");
    // The tooltip follows the text, so a path too long for the field can still be read in full.
    EXPECT_EQ(hit.PathEdit->toolTip(), "Parameters\\Motor");
    for (auto [button, code] : {std::pair{hit.HelpBtn, int(TSearchNextForm::FindPrevious)},
                                std::pair{hit.Button1, int(TSearchNextForm::FindNext)},
                                std::pair{hit.OKBtn, int(QDialog::Accepted)}, std::pair{hit.CancelBtn, int(QDialog::Rejected)}}) {
        // The init capture copies the button out of the structured binding. The same dialog is
        // executed once per button, so each answer must come from that click and not from an
        // earlier result.
        QTimer::singleShot(0, &hit, [b = button] { QTest::mouseClick(b, Qt::LeftButton); });
        EXPECT_EQ(hit.exec(), code) << button->text().toStdString();
    }
}

} // namespace
} // namespace vo
