// The command table window offscreen through its widgets, on the command
// table service of the simulated drive vx41 over a pseudo-terminal: the list
// of the 100 slots with its images and status texts, the editor's checks of
// typed values, the UPID browser, the sequenced entry, the list's keys and
// the actions with their questions, the printout, and a picture of it.
#include "motion/gui/CommandTableWnd.h"

#include "devices/DevMan.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModView.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelSrv.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/FileNames.h"
#include "tests/diagnostics/LogFixture.h"
#include "tests/motion/ControlPanelDrive.h"
#include "tests/support/PrintFakes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDrive.h"

#include <cstdlib>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vo::test {
namespace {

// Drives the command table window through its real widgets against a simulated drive. Open()
// writes four entries into the drive's memory, logs in, waits until the service has the table, and
// shows the window on that service. The tests then click, type and trigger actions, and look at
// three places: the widgets, the service's table and the frames the drive received. Changes reach
// the list with a later update of the service, so such checks wait through Shown(). The last suite
// destroys the device while a dialog is open and checks that the confirmed work is not done.
constexpr std::uint32_t TableBase = 0x410000; // vx41: 100 slots

// The drive image of an entry with master/sub ID and four 32-bit values.
std::string Image(const std::string& Name, int Master, int Sub, std::initializer_list<std::int32_t> V, int Next = -1) {
    // Next and the command go in low byte first: Next 2 gives 02 00, and -1 gives FF FF. The sub
    // ID sits in the upper half of its byte, so master 1 with sub 1 becomes 10 01.
    std::string s = {'\x01', '\xA7', static_cast<char>(Next & 0xFF), static_cast<char>((Next >> 8) & 0xFF),
                     static_cast<char>((Sub & 0x0F) << 4), static_cast<char>(Master)};
    // The cast to unsigned makes negative values shift as plain bit patterns: -100000 is FFFE7960h
    // and is stored as 60 79 FE FF.
    for (std::int32_t v : V)
        for (int k = 0; k < 4; ++k) s += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
    // Six leading bytes and four values of four bytes make 22; spaces fill up to 38. With 16 bytes
    // of name and 10 closing bytes an entry is 64 bytes long.
    s.resize(38, ' ');
    // Longer names are cut at 16 characters and shorter ones filled with zero bytes, so the name
    // field keeps its size and a full name has no terminator.
    std::string n = Name.substr(0, 16);
    n.resize(16, '\0');
    return s + n + std::string(10, '\xFF');
}

// SetUp prepares only the program's texts; View, Form and Window stay null until a test calls
// Open(), so each test begins with it. View and Form point to the same object, made by Factory,
// and must not be used after TearDown has reset the factory.
class CommandTableWndTest : public LogTestBase {
protected:
    void SetUp() override {
        LogTestBase::SetUp();
        // A fatal failure in the base's SetUp returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        // The language manager is shared by the whole process; the file is read only if an earlier
        // test has not loaded the texts already.
        if (!LanguageManager().Find("UploadTableWarning"))
            LanguageManager().InitWithFile(RealPathToStored(VO_DATA_DIR "/LanguageDef/LanguageDef.csv"));
    }
    void TearDown() override {
        // View is null when a test ended before Open() made it. Hiding comes first, while the
        // window, the factory and the device are all still there.
        if (View) View->HideView();
        Window.reset();
        Factory.reset();
        LogTestBase::TearDown();
    }
    void RegisterServices() override {
        LogTestBase::RegisterServices();
        Manager->RegisterServiceClass("ControlPanelService", DeviceServiceClass<TControlPanelService>());
        Manager->RegisterServiceClass("CommandTableService", DeviceServiceClass<TCommandTableService>());
    }
    static TCommandTableService& Ct(TDevice& D) { return *D.FindService<TCommandTableService>("CommandTableService"); }
    void Poke(int Slot, const std::string& B) {
        Runner->WithDrive([&](SimDrive& d) {
            // Slots count from 1. An entry has 64 bytes but the addresses advance by 32, so one
            // address covers two bytes: slot 2 starts at 410020h and does not overwrite the second
            // half of slot 1.
            d.Poke(TableBase + 32 * static_cast<std::uint32_t>(Slot - 1), B);
            return 0;
        });
    }
    // vx41 with slots 1, 2, 5 and 6 filled; the window shows its service.
    TCommandTableService& Open() {
        ProgramDir = std::make_unique<TControlPanelProgramDir>();
        SetWorkDir(ProgramDir->Stored());
        Attach(ProgramDir->Drive());
        // The entries must be in the drive before the login below, because the service reads the
        // table while it starts.
        Poke(1, Image("First", 1, 1, {1000, 2000, 3000, 4000}, 2));
        // This entry is broken on purpose in two ways: its first value is a UPID the drive does
        // not know, and its successor, slot 9, is empty.
        Poke(2, Image("Poke", 2, 0, {0x4444, 0, 0, 0}, 9));
        Poke(5, Image("Jog A", 1, 1, {100000, 10000, 100000, 100000}));
        Poke(6, Image("Jog B", 1, 1, {-100000, 10000, 100000, 100000}, 5));
        TDevice& d = LoggedIn();
        // The wait ends on any settled status with a ready table, an error included; the check
        // after it tells a started service from a failed one.
        EXPECT_TRUE(Until([&] {
            const auto s = Ct(d).ServiceStatus();
            return s != dsStarting && s != dsStopped && Ct(d).GetReady();
        }));
        TCommandTableService& s = Ct(d);
        EXPECT_EQ(s.ServiceStatus(), dsStarted);
        Factory = std::make_unique<TCommandTableViewFactory>();
        View = &Factory->CreateView();
        Form = dynamic_cast<TCommandTableViewForm*>(View);
        // Both display modes are pinned, so that texts such as "4444h" do not depend on the
        // program's settings.
        Form->ProgramUPIDDispMode = [] { return MyAnsiString("HEX"); };
        Form->ProgramRawDataDispMode = [] { return MyAnsiString("DEC"); };
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        auto* panel = new QWidget(Window.get());
        auto* status = new QWidget(Window.get());
        layout->addWidget(panel, 1);
        layout->addWidget(status);
        PanelCtl = std::make_unique<TQtViewControl>(panel);
        StatusCtl = std::make_unique<TQtViewControl>(status);
        Window->resize(1100, 620);
        Window->show();
        Window->activateWindow();
        // Qt reports a widget as focused only inside the active window, and the tests for keys and
        // focus rely on that.
        EXPECT_TRUE(vo::test::WaitForWindowActive(Window.get()));
        View->ShowView(nullptr, PanelCtl.get(), nullptr, StatusCtl.get(), {});
        Form->ShowService(&s);
        QCoreApplication::processEvents();
        return s;
    }
    // Waits for the service's update pass to reach the window.
    bool Shown(const std::function<bool()>& Pred) {
        // Qt's events are processed before each look at the condition; otherwise queued updates of
        // the widgets might not have run yet.
        return Until([&] {
            QCoreApplication::processEvents();
            return Pred();
        });
    }
    // Row counts from 0, so row 4 is slot 5. The row is scrolled into view first, because a click
    // needs a position inside the viewport.
    void Click(int Row, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QTreeWidget* l = Form->ListView;
        l->scrollToItem(l->topLevelItem(Row));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, Mods, l->visualItemRect(l->topLevelItem(Row)).center());
    }
    QString Cell(int Row, int Col) const { return Form->ListView->topLevelItem(Row)->text(Col); }
    // The cell must carry an explicit -1 for "no image": data that was never set would read as 0
    // here.
    int CellImage(int Row, int Col) const {
        return Form->ListView->topLevelItem(Row)->data(Col, TCommandTableViewForm::ImageRole).toInt();
    }
    QString Status(int Panel) const { return Form->StatusPanels[static_cast<std::size_t>(Panel)]->text(); }
    // Types Text into parameter row K and presses Key there.
    void Type(int K, const QString& Text, Qt::Key Key = Qt::Key_Return) {
        // K counts parameters from 1 and the array from 0. Selecting everything first makes the
        // typed text replace the old one instead of adding to it.
        QLineEdit* e = Form->ParEdtArray[static_cast<std::size_t>(K - 1)];
        e->selectAll();
        QTest::keyClicks(e, Text);
        QTest::keyClick(e, Key);
    }
    QString ParText(int K) const { return Form->ParEdtArray[static_cast<std::size_t>(K - 1)]->text(); }

    TScriptedPromptScope Prompt;
    std::unique_ptr<TControlPanelProgramDir> ProgramDir;
    std::unique_ptr<TCommandTableViewFactory> Factory;
    TApplicationView* View = nullptr;
    TCommandTableViewForm* Form = nullptr;
    std::unique_ptr<QWidget> Window;
    std::unique_ptr<TQtViewControl> PanelCtl;
    std::unique_ptr<TQtViewControl> StatusCtl;
};

TEST_F(CommandTableWndTest, ListShowsEverySlotWithImagesAndStatus) {
    TCommandTableService& s = Open();
    TCommandTable& t = *s.Table();
    EXPECT_FALSE(s.FModified());
    EXPECT_FALSE(Form->ChangeWarnBtn->isVisible()); // as uploaded
    // All parameters of the custom command are passed with the value 0. The IDs 7Fh and 3h match
    // no named command, which gives the text "Unknown Command: 7F3xh" expected below.
    TMotionCmdParValueList raw;
    for (int i = 0; i < t.CustomMotionCmd()->ParCount(); ++i) raw.emplace_back(&t.CustomMotionCmd()->Par(i), 0);
    t.SetCustomCmdTableEntryData(7, "Raw", 0x7F, 3, raw, -1);
    ASSERT_TRUE(Shown([&] { return Cell(6, 1) == "Raw"; }));
    ASSERT_EQ(Form->ListView->topLevelItemCount(), 100);
    const QStringList captions = {"ID", "Name", "Type", "Par 1", "Par 2", "Par 3", "Par 4", "Par 5", "Par 6", "Par 7",
                                  "Par 8", "Sequenced Entry"};
    for (int c = 0; c < captions.size(); ++c) EXPECT_EQ(Form->ListView->headerItem()->text(c), captions[c]);
    // Columns 3 to 10 hold Par 1 to Par 8, so this one is Par 5: it has its caption but is hidden.
    EXPECT_TRUE(Form->ListView->isColumnHidden(7));
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 2), "Increment Position");
    EXPECT_EQ(Cell(0, 11), "2 (Poke)");
    // The unknown UPID and the missing successor in the last column carry the same image, while
    // the plain second value has none.
    EXPECT_EQ(Cell(1, 3), "UPID: 4444h Unknown!");
    EXPECT_EQ(CellImage(1, 3), 115);
    EXPECT_EQ(CellImage(1, 4), -1);
    EXPECT_EQ(Cell(1, 11), "9 (Not existing)");
    EXPECT_EQ(CellImage(1, 11), 115);
    EXPECT_EQ(Cell(4, 11), "None");
    EXPECT_EQ(Cell(5, 11), "5 (Jog A)");
    EXPECT_EQ(Cell(6, 2), "Unknown Command: 7F3xh");
    EXPECT_EQ(Cell(99, 0), "100");
    // An empty slot still has its row and its number, so a row index can always be turned into a
    // slot by adding 1.
    EXPECT_EQ(Cell(99, 1), "");

    EXPECT_EQ(Status(0), "Command Table");
    // A click into the list shows the table's properties in the inspector.
    TPropertyInspector inspector;
    // The first click assigns something to the inspector and Clear() takes it away, so the check
    // can pass only if the second click assigns the table's properties anew.
    Click(3);
    inspector.Clear();
    Click(4);
    EXPECT_TRUE(inspector.IsAssignedTo(&s.PropList()));
    EXPECT_EQ(Status(1), "5/100");
    EXPECT_EQ(Form->CommandIDEdt->text(), "5");
    EXPECT_EQ(Form->CommandNameEdt->text(), "Jog A");
    EXPECT_EQ(Form->CommandTypeCbo->currentText(), "Increment Position");
    // "Increment Position" takes four parameters: the fourth field shows and the fifth does not.
    EXPECT_TRUE(Form->ParEdtArray[3]->isVisible());
    EXPECT_FALSE(Form->ParEdtArray[4]->isVisible());
    EXPECT_FALSE(Form->UPIDBrowserBtn->isVisible());
    Click(5, Qt::ControlModifier);
    EXPECT_EQ(Status(1), "2 selected");
    EXPECT_FALSE(Form->CommandNameEdt->isVisible()); // several rows: no editor
    EXPECT_FALSE(Form->ApplyBtn->isVisible());
    Form->CopySelection->trigger();
    EXPECT_EQ(Status(2), "2 entries ready for copy/paste. Please select beginning of paste range.");

    // The custom command edits by master and sub ID.
    Click(6);
    EXPECT_TRUE(Form->MotionCmdMasterIDCbo->isVisible());
    EXPECT_FALSE(Form->CommandTypeCbo->isVisible());
    // One item for each value of the master ID byte, 00h to FFh.
    EXPECT_EQ(Form->MotionCmdMasterIDCbo->count(), 256);
    EXPECT_EQ(Form->MotionCmdMasterIDCbo->currentText(), "7Fh");
    EXPECT_EQ(Form->MotionCmdSubIDCbo->currentText(), "3h");

    EXPECT_TRUE(Form->Upload->isEnabled());
    EXPECT_TRUE(s.FModified());
    EXPECT_TRUE(Form->ChangeWarnBtn->isVisible());
    EXPECT_EQ(Form->ChangeWarnBtn->text(), "Command Table modified. Please download to drive.");
}

TEST_F(CommandTableWndTest, EditorChecksTypedValuesAndAppliesThroughTheList) {
    TCommandTableService& s = Open();
    TCommandTable& t = *s.Table();
    Click(4);
    // The expected texts are built through the parameter's own unit instead of being written out,
    // so the test holds in whichever unit system is set.
    const TDeviceUnit* unit = DeviceUnits(s)(t.GetCommandTableEntry(5).FMotionCmd->Par(0).FUUID);
    ASSERT_NE(unit, nullptr);
    const TUnitSystem us = UnitManager().GetUnitSystem();
    const MyAnsiString caption = unit->GetUnitCaption(us);
    ASSERT_FALSE(caption.empty());
    EXPECT_EQ(ParText(1).toStdString(), unit->IntToValStr(us, 100000) + " " + caption);

    // Another unit: the message, the old value back, nothing applied.
    Type(1, "5 xx");
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(Prompt.Texts().back(), "Wrong Unit! Unit '" + caption + "' expected, but 'xx' found!");
    EXPECT_EQ(ParText(1).toStdString(), unit->IntToValStr(us, 100000) + " " + caption);
    // The table is checked besides the field, since a restored text alone would not show that the
    // value was left untouched.
    EXPECT_EQ(t.GetCommandTableEntry(5).FMotionCmdParValueList[0].FActInt64Value, 100000);
    // Escape takes back what was typed.
    QLineEdit* e1 = Form->ParEdtArray[0];
    e1->selectAll();
    QTest::keyClicks(e1, "77");
    QTest::keyClick(e1, Qt::Key_Escape);
    EXPECT_EQ(ParText(1).toStdString(), unit->IntToValStr(us, 100000) + " " + caption);
    // Apply with an out-of-range value applies nothing, not even the name.
    Form->CommandNameEdt->setText("Renamed");
    // 3000000000 lies above 2147483647, the largest signed 32-bit value.
    e1->setText(ToQt(unit->IntToValStr(us, 3000000000LL)));
    // QLineEdit clears its modified flag on setText, so the flag is set by hand to make the text
    // count as typed by the user.
    e1->setModified(true);
    QTest::mouseClick(Form->ApplyBtn, Qt::LeftButton);
    EXPECT_EQ(Prompt.Count(), 2u);
    EXPECT_NE(Prompt.Texts().back().find("32 Bit Signed Integer"), std::string::npos);
    QCoreApplication::processEvents();
    EXPECT_TRUE(e1->hasFocus()); // back to the refused field
    EXPECT_EQ(t.GetCommandTableEntry(5).FCmdName, "Jog A");
    // Enter commits the value and the name.
    Form->CommandNameEdt->setText("Jog C");
    Type(1, ToQt(unit->IntToValStr(us, 12500) + " " + caption));
    // The count is still 2, the two refusals from before: the valid value was taken without a
    // message.
    EXPECT_EQ(Prompt.Count(), 2u);
    ASSERT_TRUE(Shown([&] { return t.GetCommandTableEntry(5).FMotionCmdParValueList[0].FActInt64Value == 12500; }));
    EXPECT_EQ(t.GetCommandTableEntry(5).FCmdName, "Jog C");
    ASSERT_TRUE(Shown([&] { return Cell(4, 1) == "Jog C"; }));
    EXPECT_EQ(Cell(4, 3), ToQt("Pos: " + unit->IntToValStr(us, 12500) + " " + caption));
    EXPECT_TRUE(s.FModified());
}

TEST_F(CommandTableWndTest, UPIDBrowserAndSequencedEntry) {
    TCommandTableService& s = Open();
    TCommandTable& t = *s.Table();
    int asked = 0;
    // The hook stands in for the browser dialog. It gets the field's present value as the starting
    // point, and what it returns becomes the new UPID.
    Form->GetUPID = [&](TDevice&, std::int32_t Init) {
        ++asked;
        EXPECT_EQ(Init, 0x4444);
        return 0x1002; // "Firmware Id"
    };
    Click(1); // "Poke": Write Parameter RAM
    ASSERT_TRUE(Form->UPIDBrowserBtn->isVisible());
    EXPECT_EQ(ParText(1), "4444h");
    EXPECT_EQ(Form->ParInfoLblArray[0]->text(), "=> Unknown UPID!");
    Type(2, "77");
    EXPECT_EQ(ParText(2), "77");
    QTest::mouseClick(Form->UPIDBrowserBtn, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ParText(1), "1002h");
    EXPECT_TRUE(Form->ParInfoLblArray[0]->text().startsWith("=> Parameter ...\\"))
        << Form->ParInfoLblArray[0]->text().toStdString();
    EXPECT_EQ(Form->Editor()->MotionCmdParValueList()[1].FActInt64Value, 0); // scaled by the old UPID
    // Sequenced entry 9 names an empty slot: shown with its note.
    EXPECT_TRUE(Form->AutoExeSeqCmdChkBox->isChecked());
    EXPECT_EQ(Form->NextSeqCmdNameLbl->text(), "Entry doesn't exist yet!");
    QLineEdit* seq = Form->NextSeqCmdIDEdt;
    seq->selectAll();
    // 101 is one above the last slot. After the refusal the field shows 9 again, the value it had
    // before.
    QTest::keyClicks(seq, "101");
    QTest::keyClick(seq, Qt::Key_Return);
    EXPECT_EQ(Prompt.Texts().back(), "Value out of range! Allowed range: -1 .. 100.");
    EXPECT_EQ(seq->text(), "9");
    seq->selectAll();
    // 0 is inside the allowed range and is stored as 0, but it names no slot: the box loses its
    // tick and the number field disappears.
    QTest::keyClicks(seq, "0");
    QTest::keyClick(seq, Qt::Key_Return);
    ASSERT_TRUE(Shown([&] { return t.GetCommandTableEntry(2).FNextSeqCmdID == 0 && !seq->isVisible(); }));
    // Enter in the sequence field commits the whole entry, so the UPID chosen in the browser
    // reaches the table together with it.
    EXPECT_EQ(t.GetCommandTableEntry(2).FMotionCmdParValueList[0].FActInt64Value, 0x1002);
    EXPECT_FALSE(Form->AutoExeSeqCmdChkBox->isChecked());
    EXPECT_FALSE(seq->isVisible());

    // Ticking the box on the last slot gives the first.
    Click(99);
    EXPECT_FALSE(Form->CommandNameEdt->isVisible());
    EXPECT_TRUE(Form->CreateEntry->isEnabled());
    QTest::keyClick(Form->ListView, Qt::Key_Return); // creates an entry in the editor only
    EXPECT_TRUE(Form->CommandNameEdt->isVisible());
    EXPECT_EQ(Form->CommandNameEdt->text(), "Unnamed");
    // The new entry lives in the editor alone; the table gets it only with the click on Apply
    // further down.
    EXPECT_FALSE(t.GetCommandTableEntry(100).FCmdExistingOnPC);
    QTest::mouseClick(Form->AutoExeSeqCmdChkBox, Qt::LeftButton);
    EXPECT_EQ(seq->text(), "1");
    EXPECT_EQ(Form->NextSeqCmdNameLbl->text(), "( => First)");
    // A command that forbids a sequenced entry disables the box; -1 applied.
    const int cat = Form->CommandCategoryCbo->findText("Motion");
    ASSERT_GE(cat, 0);
    Form->CommandCategoryCbo->setCurrentIndex(cat);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test emits it to let the window react.
    emit Form->CommandCategoryCbo->activated(cat);
    const int run = Form->CommandTypeCbo->findText("Run Table Entry");
    ASSERT_GE(run, 0);
    Form->CommandTypeCbo->setCurrentIndex(run);
    emit Form->CommandTypeCbo->activated(run);
    EXPECT_FALSE(Form->AutoExeSeqCmdChkBox->isEnabled());
    EXPECT_FALSE(Form->AutoExeSeqCmdChkBox->isChecked());
    QTest::mouseClick(Form->ApplyBtn, Qt::LeftButton);
    ASSERT_TRUE(Shown([&] { return t.GetCommandTableEntry(100).FCmdExistingOnPC; }));
    // The successor 1 ticked earlier is dropped, because the command chosen afterwards does not
    // allow one.
    EXPECT_EQ(t.GetCommandTableEntry(100).FNextSeqCmdID, -1);
    EXPECT_EQ(t.GetCommandTableEntry(100).FMotionCmd->Caption(), "Run Table Entry");
}

TEST_F(CommandTableWndTest, ListKeysAndActionsAskWhatTheyMust) {
    TCommandTableService& s = Open();
    TCommandTable& t = *s.Table();
    // Copy two rows, paste once; the second paste is off.
    Click(4);
    Click(5, Qt::ControlModifier);
    QTest::keyClick(Form->ListView, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(t.MultiSelectionValid());
    // Row 19 is slot 20, so the copied slots 5 and 6 land in 20 and 21, a shift of 15.
    Click(19);
    EXPECT_TRUE(Form->PasteSelection->isEnabled());
    QTest::keyClick(Form->ListView, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(Shown([&] { return Cell(19, 1) == "Jog A" && Cell(20, 1) == "Jog B"; }));
    // Slot 6 named slot 5 as its successor, and slot 5 was copied with it, so the copy names 5 +
    // 15 = 20.
    EXPECT_EQ(Cell(20, 11), "20 (Jog A)"); // the link moves with the block
    Click(30);
    EXPECT_FALSE(Form->PasteSelection->isEnabled());
    // Del on two rows deletes without a question.
    Click(19);
    Click(20, Qt::ControlModifier);
    QTest::keyClick(Form->ListView, Qt::Key_Delete);
    ASSERT_TRUE(Shown([&] { return !t.GetCommandTableEntry(20).FCmdExistingOnPC; }));
    EXPECT_FALSE(t.GetCommandTableEntry(21).FCmdExistingOnPC);
    EXPECT_EQ(Prompt.Count(), 0u);

    // Upload asks first; Cancel sends nothing.
    const std::size_t reads = FramesIn().size();
    // The answer has to be laid ready before the trigger, because the question is asked and
    // answered inside that call.
    Prompt.Answer(mrCancel);
    Form->Upload->trigger();
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(Prompt.Texts().back(), LangText("UploadTableWarning"));
    EXPECT_EQ(Prompt.Requests().back().Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}));
    EXPECT_TRUE(s.GetReady());
    // Download while the firmware runs asks the running text.
    Form->FirmwareRunning = [] { return true; };
    // The text of the download question depends on whether the firmware runs; the hook sets that
    // state without touching the drive.
    Prompt.Answer(mrCancel);
    Form->Download->trigger();
    EXPECT_EQ(Prompt.Texts().back(), LangText("DownloadTableWhileRunningWarning"));
    Form->FirmwareRunning = [] { return false; };
    Prompt.Answer(mrCancel);
    Form->Download->trigger();
    EXPECT_EQ(Prompt.Texts().back(), LangText("DownloadTableWarning"));
    Prompt.Answer(mrCancel);
    Form->DeleteTable->trigger();
    EXPECT_EQ(Prompt.Texts().back(), LangText("DeleteTableQueryOnline"));
    EXPECT_TRUE(t.GetCmdsExistingOnPC());
    EXPECT_EQ(FramesIn().size(), reads);
    // Yes uploads: the drive's table comes back.
    Prompt.Answer(mrYes);
    Form->Upload->trigger();
    // Slot 20 was deleted earlier and the service was ready before, so those two conditions prove
    // little by themselves. The extra frames and the cleared modified flag show that the upload
    // has really taken place.
    ASSERT_TRUE(Shown([&] { return s.GetReady() && t.GetCommandTableEntry(20).FCmdExistingOnPC == false &&
                                FramesIn().size() > reads && !s.FModified(); }));
    EXPECT_TRUE(Shown([&] { return Cell(4, 1) == "Jog A" && Cell(19, 1).isEmpty(); }));
}

TEST_F(CommandTableWndTest, PrintsTheTableAndShowsItself) {
    TCommandTableService& s = Open();
    TFakePrinter printer;
    ScopedPrinter scoped(printer);
    TAppViewActionInfo print;
    // The form recognises its print action by this tag. "handled" is set back to false before the
    // second call, so that each call has to claim the action itself.
    print.Tag = 15;
    bool handled = false;
    Form->ActionUpdate(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(print.Enabled);
    handled = false;
    Form->ActionExecute(&print, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(printer.JobTitle(), "Command Table");
    ASSERT_EQ(printer.PrintedPages(), 1);
    const std::vector<std::string> texts = printer.Paper.TextsOnPage(0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), s.Owner().Caption() + " - Command Table"), texts.end());
    // Values in the program's unit system, with the unit's caption.
    const TDeviceUnit* unit = DeviceUnits(s)(s.Table()->GetCommandTableEntry(5).FMotionCmd->Par(0).FUUID);
    ASSERT_NE(unit, nullptr);
    const TUnitSystem us = UnitManager().GetUnitSystem();
    // The line is put together from the unit as the program would show it; the two leading spaces
    // belong to the printed text.
    const MyAnsiString increment = "  Position Increment: " + unit->IntToValStr(us, 100000) + " " + unit->GetUnitCaption(us);
    EXPECT_NE(std::find(texts.begin(), texts.end(), increment), texts.end()) << increment;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Jog B"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "5 (Jog A)"), texts.end());

    // Pictures of an entry with plain values and of one with a UPID and a
    // sequenced entry: kept in VO_TEST_PICTURES to look at when it names a
    // folder, else in a folder of their own that goes with the test.
    const TTempFolder scratch("CommandTableWnd");
    const char* keep = std::getenv("VO_TEST_PICTURES");
    // An unset variable gives a null pointer and an empty one an empty string; in both cases the
    // pictures go to the scratch folder.
    const QString folder = QString::fromStdString(keep && *keep ? std::string(keep) : scratch.Path().string());
    // Rows 4 and 1 are slots 5 and 2, so the files end in _5 and _2.
    for (int row : {4, 1}) {
        Click(row);
        QCoreApplication::processEvents();
        const QString file = QString("%1/CommandTableWnd_%2.png").arg(folder).arg(row + 1);
        EXPECT_TRUE(Window->grab().save(file)) << file.toStdString();
    }
}

// The drive is logged out while a question of the window, or its print
// dialog, is open (a script does it, inside the dialog's loop): Yes then
// does nothing to a freed service, and the user learns why.
enum class TTableWork { twUpload,
                        twDownload,
                        twDelete,
                        twPrint };

// Runs the one test below once for each kind of work, on the same fixture and the same four
// entries.
class CommandTableLogoutTest : public CommandTableWndTest, public ::testing::WithParamInterface<TTableWork> {};

TEST_P(CommandTableLogoutTest, YesTellsThatNothingWasDone) {
    TCommandTableService& s = Open();
    TDevice& d = s.Owner();
    // The name is copied now, because the device is gone by the time the message is compared.
    const MyAnsiString shown = DriveNameAndPlace(d);
    std::size_t frames = 0; // once the drive is logged out
    // Runs inside the dialog, in the middle of the triggered action. The frames are counted after
    // the device is destroyed, so the traffic of stopping it is not taken for that of the action.
    const auto logOut = [this, &d, &frames] {
        ASSERT_TRUE(Stop(d));
        Manager->DestroyDevice(d);
        frames = FramesIn().size();
    };
    // Logs the drive out inside the question, then answers Yes; notices are kept.
    struct TLoggingOutPrompt : TUserPrompt {
        // The device no longer exists when Yes is returned, so the window has to notice the loss
        // before it uses the service again.
        TModalResult Prompt(const TPromptRequest&) override {
            LogOut();
            return mrYes;
        }
        void Notify(const TPromptRequest& R) override { Told.push_back(R.Text); }
        std::function<void()> LogOut;
        std::vector<MyAnsiString> Told;
    } ask;
    ask.LogOut = logOut;
    struct TLoggingOutPrinter : test::TFakePrinter {
        // Printing asks through the printer's dialog instead of a prompt, so the same logout is
        // placed here; true means that the user confirmed.
        bool PrintDialog(const MyAnsiString& ATitle) override {
            TFakePrinter::PrintDialog(ATitle);
            LogOut();
            return true;
        }
        std::function<void()> LogOut;
    } printer;
    printer.LogOut = logOut;
    const test::ScopedPrinter use(printer);
    // From here the questions go to "ask" and no longer to the fixture's scripted prompt.
    const TUserPromptScope scope(ask);
    const char* what = "";
    switch (GetParam()) {
    case TTableWork::twUpload:
        what = "uploaded";
        Form->Upload->trigger();
        break;
    case TTableWork::twDownload:
        what = "downloaded";
        Form->Download->trigger();
        break;
    case TTableWork::twDelete:
        what = "deleted";
        Form->DeleteTable->trigger();
        break;
    case TTableWork::twPrint: {
        what = "printed";
        TAppViewActionInfo print;
        print.Tag = 15;
        bool handled = false;
        Form->ActionExecute(&print, handled);
        break;
    }
    }
    // Comparing the whole list demands exactly one notice. From this point s and d refer to freed
    // objects, so only the copied name and local values are used.
    EXPECT_EQ(ask.Told, std::vector<MyAnsiString>{"The command table of " + shown + " was not " + what + ": the drive was logged out while the dialog was open."});
    // No events may be recorded, so the confirmed print dialog must not lead to a started job.
    EXPECT_EQ(printer.Events, std::vector<std::string>{});
    // A short wait gives a late request the time to reach the drive before the frames are counted
    // again.
    Settle(std::chrono::milliseconds(20));
    EXPECT_EQ(FramesIn().size(), frames) << "nothing reached the drive";
}

INSTANTIATE_TEST_SUITE_P(EveryWork, CommandTableLogoutTest,
                         ::testing::Values(TTableWork::twUpload, TTableWork::twDownload, TTableWork::twDelete,
                                           TTableWork::twPrint));

} // namespace
} // namespace vo::test
