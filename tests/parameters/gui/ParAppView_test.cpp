// The parameter list view through its widgets (offscreen) against the
// simulated drive over a pseudo-terminal: the rows and their columns by user
// and display mode, value entry by display mode and unit, keys and double
// clicks, refused writes, writes on a lost connection, the stop prompt, rows that never become valid,
// UPID values, the details columns and a drive destroyed under its view.
#include "tests/parameters/gui/ParAppViewFixture.h"

#include "devices/DevMan.h"
#include "kernel/LanguageMan.h"
#include "kernel/MxTLib20.h"
#include "kernel/gui/QtUserPrompt.h"
#include "tests/support/FormPeer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace vo {
namespace {

class ParAppViewTest : public test::ParAppViewTestBase {
protected:
    // Types Text into the value field of the selected row and presses Enter.
    void Enter(const char* ACaption, const QString& Text) {
        Select(ACaption);
        QLineEdit* field = View()->EdValue;
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, Text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Enter, then waits until the frame was sent Count times and the pass ended.
    bool EnterAndWrite(const char* ACaption, const QString& Text, const std::string& Frame, std::size_t Count) {
        Enter(ACaption, Text);
        return Wait([&] { return CountFrames(Frame) == Count && Idle(); });
    }
    void UnansweredWriteIsSaidSoAndReadAgain() {
        Login();
        ShowDirectory();
        // While the box is up, the row shows the value unknown, not the
        // old one behind it.
        struct TSeen : TUserPrompt {
            TModalResult Prompt(const TPromptRequest& R) override {
                Texts.push_back(R.Text);
                Values.push_back(Value());
                return mrOk;
            }
            std::function<QString()> Value;
            std::vector<MyAnsiString> Texts;
            QStringList Values;
        } seen;
        seen.Value = [&] { return Cell("Brake Delay", 1); };
        TUserPromptScope scope(seen);
        const std::size_t reads = CountFrames("88 00 05 1A");
        const int rule = Runner->Faults().Add("cmd=89 upid=1A05 times=3 drop");
        Enter("Brake Delay", "20");
        ASSERT_TRUE(Wait([&] { return !seen.Texts.empty(); }));
        const MyAnsiString message = seen.Texts.back();
        EXPECT_EQ(seen.Values.back(), "***") << "the row while the box is up";
        EXPECT_EQ(Runner->Faults().Fired(rule), 3u);
        EXPECT_NE(message.find("No answer from the drive"), std::string::npos) << message;
        EXPECT_NE(message.find("Brake Delay (UPID 1A05h): Time out: No response from drive"), std::string::npos) << message;
        EXPECT_EQ(message.find("refused"), std::string::npos) << message;
        ASSERT_TRUE(Wait([&] { return CountFrames("88 00 05 1A") > reads && Idle(); }));
        EXPECT_EQ(Cell("Brake Delay", 1), "0020h ") << "the value the drive took";
    }
    // An entry refused before anything is sent: the row, what is typed, the
    // error box's text and what the value field shows afterwards.
    struct TRefusal {
        const char* Row;
        const char* Entry;
        const char* Message;
        const char* Field;
    };
    // Each entry is refused with an error box; the value field shows Field,
    // selected, and keeps the focus for the next try; nothing is written.
    void ExpectRefused(std::initializer_list<TRefusal> Refusals) {
        for (const TRefusal& c : Refusals) {
            SCOPED_TRACE(std::string(c.Row) + " " + c.Entry);
            const std::size_t writes = Writes();
            Prompt.Clear();
            Enter(c.Row, c.Entry);
            EXPECT_EQ(LastMessage(), c.Message);
            ASSERT_FALSE(Prompt.Requests().empty());
            EXPECT_EQ(Prompt.Requests().back().Kind, TMsgDlgType::mtError) << "an input error";
            QLineEdit* field = View()->EdValue;
            EXPECT_EQ(field->text(), c.Field);
            EXPECT_EQ(field->selectedText(), c.Field);
            EXPECT_TRUE(field->hasFocus());
            ASSERT_TRUE(WaitIdle());
            EXPECT_EQ(Writes(), writes);
        }
    }
    std::size_t Writes() const {
        std::size_t n = 0;
        for (const std::string& f : FramesIn()) n += f.rfind("89 ", 0) == 0;
        return n;
    }
    // What the mouse sends for a double click: a click, then the second press.
    static void DoubleClick(TParAppViewForm& V, QPoint At) {
        QTest::mouseClick(V.ListView->viewport(), Qt::LeftButton, {}, At);
        QTest::mouseDClick(V.ListView->viewport(), Qt::LeftButton, {}, At);
    }
    MyAnsiString LastMessage() const { return Prompt.Texts().empty() ? MyAnsiString() : Prompt.Texts().back(); }
};

TEST_F(ParAppViewTest, RowsShowTheColumnsByUserAndUPIDMode) {
    Login("DEVELOPER", "velkor-develop");
    TParAppViewForm& v = ShowDirectory();

    QStringList heads;
    for (int i = 0; i < v.ListView->columnCount(); ++i) heads << v.ListView->headerItem()->text(i);
    EXPECT_EQ(heads, QStringList({"Name", "Value", "Raw Data", "UPID", "Type", "Scale", "Offset", "Min", "Max", "Default", "Attr."}));
    QStringList names;
    for (int i = 0; i < v.ListView->topLevelItemCount(); ++i) names << v.ListView->topLevelItem(i)->text(0);
    EXPECT_EQ(names, QStringList({"Encoder Offset", "Travel", "Gain", "Gain Source", "Phase Window", "Brake Delay", "Axis Tag", "Limits"}));

    EXPECT_EQ(Cell("Encoder Offset", 3), "1A2Bh (1A00h)");
    EXPECT_EQ(Cell("Encoder Offset", 4), "UInt16");
    EXPECT_EQ(Cell("Encoder Offset", 10), "RW (URUW)");
    EXPECT_EQ(Cell("Travel", 10), "RW (GRUW)");
    EXPECT_EQ(Cell("Brake Delay", 1), "0064h ");
    EXPECT_EQ(Cell("Brake Delay", 2), "0064h");
    EXPECT_EQ(Cell("Gain", 7), "-1000 ");
    EXPECT_EQ(Cell("Gain", 8), "1000 ");
    EXPECT_EQ(Cell("Gain", 9), "120 ");
    EXPECT_EQ(Cell("Limits", 1), "");

    // DEC: the UPIDs in decimal after the next action update.
    Shell.SetUPIDDispMode("DEC");
    v.UpdateActions();
    ASSERT_TRUE(Wait([&] { return Cell("Encoder Offset", 3) == "6699 (6656)" && Idle(); }));

    // SERVICE: the device UPID alone; no access classes.
    Shell.SetUPIDDispMode("HEX");
    Device->SetStrVar("UserName", "SERVICE");
    ShowAgain();
    EXPECT_EQ(Cell("Encoder Offset", 3), "1A2Bh");
    EXPECT_EQ(Cell("Encoder Offset", 10), "RW");

    // A guest: rows readable with 0x40 only, each "R" and dimmed; the field stays disabled.
    Device->SetStrVar("UserName", "GUEST");
    ShowAgain();
    EXPECT_EQ(Row("Encoder Offset"), nullptr);
    ASSERT_NE(Row("Travel"), nullptr);
    for (int i = 0; i < View()->ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = View()->ListView->topLevelItem(i);
        if (item->text(0) == "Limits")
            continue;
        EXPECT_EQ(item->text(10), "R") << item->text(0).toStdString();
        EXPECT_EQ(item->foreground(0).color(), QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    }
    Select("Travel");
    EXPECT_FALSE(View()->EdValue->isEnabled());
    EXPECT_EQ(View()->StatusPanel1->text(), "Path:\\\\Commissioning\\Travel");
}

TEST_F(ParAppViewTest, ScaledEntryChecksTheUnitAndTheLimits) {
    UnitManager().SetUnitSystem(usMetric);
    Login();
    ShowDirectory();
    EXPECT_EQ(Cell("Travel", 1), "1 mm");
    EXPECT_EQ(Cell("Travel", 5), "0.001 mm");
    EXPECT_EQ(Cell("Travel", 8), "50 mm");

    ASSERT_TRUE(EnterAndWrite("Travel", "12.5 mm", "89 02 01 1A D4 30", 1));
    EXPECT_TRUE(Wait([&] { return Cell("Travel", 1) == "12.5 mm"; }));
    EXPECT_TRUE(Prompt.Texts().empty());
    ASSERT_TRUE(EnterAndWrite("Travel", "12.5", "89 02 01 1A D4 30", 2));

    // Past a limit the limit itself is put into the field, selected.
    ExpectRefused({{"Travel", "12.5 MM", "Wrong Unit! Unit 'mm' expected, but 'MM' found!", "12.5 mm"},
                   {"Travel", "70", "Value is too big. The maximum is 50 mm", "50 mm"},
                   {"Travel", "1e3", "Wrong Unit! Unit 'mm' expected, but 'e3' found!", "12.5 mm"}});
    // Enter on the offered maximum writes it.
    Enter("Travel", "70");
    ASSERT_EQ(View()->EdValue->text(), "50 mm");
    const std::size_t writes = CountFrames("89 02 01 1A 50 C3");
    QTest::keyClick(View()->EdValue, Qt::Key_Return);
    ASSERT_TRUE(Wait([&] { return CountFrames("89 02 01 1A 50 C3") == writes + 1 && Idle(); }));
    EXPECT_TRUE(Wait([&] { return Cell("Travel", 1) == "50 mm"; }));
}

TEST_F(ParAppViewTest, HexEntryByWidthAndSign) {
    Login();
    ShowDirectory();
    std::size_t n = 0;
    for (const char* text : {"1fh", "1FH", "$1F", "001F"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(EnterAndWrite("Brake Delay", text, "89 02 05 1A 1F 00", ++n));
    }
    EXPECT_EQ(Cell("Brake Delay", 1), "001Fh ");
    EXPECT_TRUE(Prompt.Texts().empty());

    ASSERT_TRUE(EnterAndWrite("Phase Window", "FF", "89 02 04 1A FF", 1));
    EXPECT_EQ(Cell("Phase Window", 1), "FFh ");

    ExpectRefused({{"Brake Delay", "", "Invalid Hexadecimal Value!", "001Fh"},
                   {"Brake Delay", "10000", "Value out of 16 bit integer range!", "001Fh"},
                   {"Brake Delay", "xyz", "'$xyz' is not a valid integer value", "001Fh"},
                   {"Phase Window", "7F", "Value is too big. The maximum is 0Ah", "0Ah"},
                   {"Phase Window", "F5", "Value is too small. The minimum is F6h", "F6h"}});

    // "ASCII" on the 32-bit unsigned type: the characters packed, most significant first.
    ASSERT_TRUE(EnterAndWrite("Axis Tag", "AB", "89 02 07 1A 00 00 42 41", 1));
}

TEST_F(ParAppViewTest, KeysAndDoubleClicks) {
    Login();
    TParAppViewForm& v = ShowDirectory();

    // A character typed in the list starts the entry with it; Escape shows the value again.
    Select("Gain");
    EXPECT_EQ(v.EdValue->text(), "120");
    QTest::keyClick(v.ListView, Qt::Key_5);
    EXPECT_EQ(v.EdValue->text(), "5");
    EXPECT_TRUE(v.EdValue->hasFocus());
    QTest::keyClick(v.EdValue, Qt::Key_Escape);
    EXPECT_EQ(v.EdValue->text(), "120");
    EXPECT_TRUE(v.ListView->hasFocus());

    // A second Enter while the first change is pending is dropped.
    Enter("Gain", "7");
    Enter("Gain", "8");
    ASSERT_TRUE(Wait([&] { return CountFrames("89 02 02 1A 07 00") == 1 && Idle(); }));
    EXPECT_EQ(CountFrames("89 02 02 1A 08 00"), 0u);
    EXPECT_EQ(Cell("Gain", 1), "7 ");

    // Enter on a directory row moves the tree to it.
    Select("Limits");
    QTest::keyClick(v.ListView, Qt::Key_Return);
    EXPECT_EQ(Entries->GetPathStr(), "Project:\\\\" + Device->GetModelCaption() + "\\Parameters\\Commissioning\\Limits");
    ASSERT_TRUE(Wait([&] { return View() && Row("Soft Limit") && Idle(); }));
    EXPECT_EQ(Cell("Soft Limit", 1), "5000 ");
}

TEST_F(ParAppViewTest, RefusedWritesAreReportedAndRunningDrivesStopped) {
    Login();
    ShowDirectory();
    Runner->Faults().Add("cmd=89 upid=1A05 status=C8");
    ASSERT_TRUE(EnterAndWrite("Brake Delay", "20", "89 02 05 1A 20 00", 1));
    ASSERT_TRUE(Wait([&] { return Prompt.Count() > 0; }));
    EXPECT_NE(LastMessage().find("Brake Delay (UPID 1A05h): the drive does not let this parameter be written (C8h)"), std::string::npos) << LastMessage();
    EXPECT_EQ(Cell("Brake Delay", 1), "0064h ");

    // A non-live row while the firmware runs: Yes stops the drive before the write.
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(Wait([&] { return Status(*Device).GetRunning(); }));
    Prompt.Clear();
    Prompt.Answer(mrYes);
    ASSERT_TRUE(EnterAndWrite("Gain", "9", "89 02 02 1A 09 00", 1));
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(Prompt.Texts()[0], LangText("StopBeforeDownload"));
    const std::vector<std::string> frames = FramesIn();
    const auto stop = std::find(frames.begin(), frames.end(), "21");
    const auto write = std::find(frames.begin(), frames.end(), "89 02 02 1A 09 00");
    EXPECT_LT(stop, write);
    EXPECT_EQ(Cell("Gain", 1), "9 ");
}

// With two drives in the project the question before a write into a running
// drive names the drive; while it is up the value field shows what was
// typed, and once it is answered No the value the drive holds.
TEST_F(ParAppViewTest, TheStopQuestionNamesTheDriveAndTheFieldShowsTheTypedValue) {
    Login();
    TParAppViewForm& v = ShowDirectory();
    Manager->CreateDevice("BOX9", "VelkorOnline"); // a second drive of the project
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(Wait([&] { return Status(*Device).GetRunning(); }));
    struct TAsk : TUserPrompt {
        TModalResult Prompt(const TPromptRequest& R) override {
            Texts.push_back(R.Text);
            Fields.push_back(Field->text());
            return mrCancel;
        }
        QLineEdit* Field = nullptr;
        std::vector<MyAnsiString> Texts;
        QStringList Fields;
    } ask;
    ask.Field = v.EdValue;
    TUserPromptScope scope(ask);
    const std::size_t writes = Writes();
    const QString before = (Select("Gain"), v.EdValue->text());
    Enter("Gain", "9");
    ASSERT_TRUE(Wait([&] { return ask.Texts.size() == 1 && Idle(); }));
    EXPECT_EQ(ask.Texts[0], DriveNameAndPlace(*Device) + ": " + LangText("StopBeforeDownload"));
    EXPECT_EQ(ask.Fields[0], "9") << "the field shows what was typed while the question is up";
    EXPECT_EQ(v.EdValue->text(), before);
    EXPECT_EQ(Writes(), writes);
}

// While the connection is lost every way of writing says so and sends
// nothing: a double click on a Boolean row and Enter in the value field go
// to the one lost-link gate, and the write's report names the row and why.
TEST_F(ParAppViewTest, WritesWhileTheConnectionIsLostAreToldAndNotSent) {
    Login();
    TParAppViewForm& v = ShowDirectory("Drive");
    EXPECT_EQ(Cell("Inverted", 1), "False ");
    Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(Wait([&] { return Device->DeviceType() == dtConnectionLost; }));
    const std::size_t writes = Writes();
    // In the words a script's job is told.
    const auto lost = [](const char* Row) {
        return MyAnsiString("Parameter ") + Row + " was not written: the connection to the drive is lost: nothing was sent (B4h)";
    };

    Prompt.Clear();
    Select("Inverted");
    DoubleClick(v, v.ListView->visualItemRect(Row("Inverted")).center());
    ASSERT_TRUE(Wait([&] { return Prompt.Texts().size() == 1 && Idle(); }));
    EXPECT_EQ(LastMessage(), lost("Inverted (UPID 203Ch)"));
    EXPECT_EQ(Prompt.Requests().back().Kind, TMsgDlgType::mtError) << "a failure, not a notice";
    EXPECT_EQ(Cell("Inverted", 1), "False ");

    Prompt.Clear();
    Enter("Axis Label", "Tool");
    ASSERT_TRUE(Wait([&] { return Prompt.Texts().size() == 1 && Idle(); }));
    EXPECT_EQ(LastMessage(), lost("Axis Label (UPID 2000h)"));
    EXPECT_EQ(Prompt.Requests().back().Kind, TMsgDlgType::mtError);
    EXPECT_EQ(v.EdValue->text(), "Axis");

    // Nothing went out: no write, also not once the drive answers again.
    Runner->Faults().Clear();
    ASSERT_TRUE(Wait([&] { return Device->DeviceType() == dtOnline && Idle(); }));
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(Cell("Inverted", 1), "False ");
}

// With two drives in the project the box of a failed write names the drive
// whose write failed, whatever the failure: a write the drive refused, and
// one not sent to a drive that does not answer (B4h).
TEST_F(ParAppViewTest, WithTwoDrivesAFailedWritesBoxNamesTheDrive) {
    Login();
    ShowDirectory("Drive");
    Manager->CreateDevice("BOX9", "VelkorOnline"); // a second drive of the project
    const MyAnsiString drive = DriveNameAndPlace(*Device) + ": ";
    // A text goes by the set telegram or, on a block drive, the block one.
    const int refused = Runner->Faults().Add("cmd=89 upid=2000 times=0 status=C2");
    const int refusedBlock = Runner->Faults().Add("cmd=16 upid=2000 times=0 status=C2");
    Prompt.Clear();
    Enter("Axis Label", "Tool");
    ASSERT_TRUE(Wait([&] { return Prompt.Texts().size() == 1 && Idle(); })) << Prompt.Texts().size();
    EXPECT_EQ(LastMessage(), drive + "The drive refused the write of parameter Axis Label (UPID 2000h): the drive "
                                     "refused the request (wrong length or contents) (C2h)");
    Runner->Faults().Remove(refused);
    Runner->Faults().Remove(refusedBlock);

    Runner->Faults().Add("times=0 drop");
    ASSERT_TRUE(Wait([&] { return Device->DeviceType() == dtConnectionLost; }));
    Prompt.Clear();
    Enter("Axis Label", "Tool");
    ASSERT_TRUE(Wait([&] { return Prompt.Texts().size() == 1 && Idle(); }));
    EXPECT_EQ(LastMessage(), drive + "Parameter Axis Label (UPID 2000h) was not written: the connection to the drive is "
                                     "lost: nothing was sent (B4h)");
    Runner->Faults().Clear();
    ASSERT_TRUE(Wait([&] { return Device->DeviceType() == dtOnline && Idle(); }));

    // A typed value the view refuses before anything is sent names the
    // drive too.
    ShowDirectory();
    const MyAnsiString tooBig = drive + "Value is too big. The maximum is 0.05 m";
    ExpectRefused({{"Travel", "70", tooBig.c_str(), "0.05 m"}});
}

// The question to stop the firmware before a write is up while the drive
// stops answering (the box lets the status poll run): Yes can neither stop
// the drive nor write, and the view says so in the words a script is told,
// instead of waiting for a stop that never comes; the row keeps its value
// and the next entry is told as well.
TEST_F(ParAppViewTest, YesToTheStopQuestionWhileTheDriveIsLostIsTold) {
    Login();
    ShowDirectory();
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(Wait([&] { return Status(*Device).GetRunning(); }));
    // Stands for the window's box: its modal loop runs until the drive is
    // shown lost, then Yes is pressed.
    struct TLosingBox : TUserPrompt {
        TModalResult Prompt(const TPromptRequest& R) override {
            Texts.push_back(R.Text);
            if (Texts.size() > 1)
                return mrOk;
            TMxModalWait wait;
            LostMeanwhile = RunWhileOpen();
            wait.End();
            return mrYes;
        }
        std::function<bool()> RunWhileOpen;
        std::vector<MyAnsiString> Texts;
        bool LostMeanwhile = false;
    } box;
    box.RunWhileOpen = [this] {
        Runner->Faults().Add("times=0 drop");
        // (Yes comes after the status word's change was told.)
        return RunUntil([&] { return Device->DeviceType() == dtConnectionLost && !Status(*Device).Provider().UpdateRequested(); },
                        vo::test::HangLimit);
    };
    TUserPromptScope scope(box);
    const std::size_t writes = Writes(), stops = CountFrames("21");
    const auto lost = [](const char* Row) {
        return MyAnsiString("Parameter ") + Row + " was not written: the connection to the drive is lost: nothing was sent (B4h)";
    };
    Enter("Gain", "9");
    ASSERT_TRUE(Wait([&] { return box.Texts.size() == 2 && Idle(); })) << box.Texts.size() << " boxes";
    EXPECT_TRUE(box.LostMeanwhile);
    EXPECT_EQ(box.Texts[0], LangText("StopBeforeDownload"));
    EXPECT_EQ(box.Texts[1], lost("Gain (UPID 1A02h)"));
    EXPECT_EQ(Cell("Gain", 1), "120 ");
    EXPECT_EQ(View()->EdValue->text(), "120");

    Enter("Brake Delay", "20");
    ASSERT_TRUE(Wait([&] { return box.Texts.size() == 3 && Idle(); }));
    EXPECT_EQ(box.Texts[2], lost("Brake Delay (UPID 1A05h)"));
    EXPECT_EQ(Cell("Brake Delay", 1), "0064h ");

    // Nothing went out, also not once the drive answers again.
    Runner->Faults().Clear();
    ASSERT_TRUE(Wait([&] { return Device->DeviceType() == dtOnline && Idle(); }));
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(CountFrames("21"), stops);
}

// The drive is logged out while the question to stop its firmware before a
// write is open (a script does it, inside the box's loop): the asking pass
// goes with the drive's parameter service. Yes on the window's box then
// stops and writes nothing, and the user learns so.
TEST_F(ParAppViewTest, ADriveLoggedOutWhileTheStopQuestionIsOpenIsTold) {
    Login();
    ShowDirectory();
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(Wait([&] { return Status(*Device).GetRunning(); }));
    // The window's boxes; a notice is kept instead of shown.
    struct TBoxes : TQtUserPrompt {
        void Notify(const TPromptRequest& R) override { Told.push_back(R.Text); }
        std::vector<MyAnsiString> Told;
    } boxes;
    const TUserPromptScope scope(boxes);
    const MyAnsiString drive = DriveNameAndPlace(*Device);
    const std::size_t writes = Writes(), stops = CountFrames("21");
    QString asked;
    QTimer look;
    test::OnBoxShown(look, [&](QMessageBox& Box) {
        asked = Box.text();
        TModelManager& model = Manager->ModelManager();
        model.BeginUpdate();
        EXPECT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        model.EndOfUpdate();
        // Yes: the button that is not the default (Cancel).
        for (QAbstractButton* b : Box.buttons())
            if (b != Box.defaultButton()) {
                QTest::mouseClick(b, Qt::LeftButton);
                break;
            }
    });
    look.start();
    Enter("Gain", "9");
    ASSERT_TRUE(Wait([&] { return !boxes.Told.empty(); }));
    EXPECT_TRUE(asked.contains(ToQt(LangText("StopBeforeDownload")))) << asked.toStdString();
    EXPECT_EQ(boxes.Told, std::vector<MyAnsiString>{"The parameters of " + drive + " were not written: the drive was logged out while the question was open."});
    Settle(std::chrono::milliseconds(50));
    EXPECT_EQ(boxes.Told.size(), 1u);
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(CountFrames("21"), stops);
}

// A write whose answer is lost on every try may have been carried out: the
// user reads "no answer", not "refused", and the row reads the value again
// and shows what the drive holds; over RS232 and over Ethernet.
TEST_F(ParAppViewTest, AnUnansweredWriteIsSaidSoAndReadAgain) {
    UnansweredWriteIsSaidSoAndReadAgain();
}
TEST_F(ParAppViewTest, AnUnansweredWriteOverEthernetIsSaidSoAndReadAgain) {
    Ethernet = true;
    UnansweredWriteIsSaidSoAndReadAgain();
}

TEST_F(ParAppViewTest, RowsThatNeverBecomeValidAreReadThreeMoreRounds) {
    Login();
    TParAppViewForm& v = ShowDirectory();
    EXPECT_EQ(CountFrames("88 00 05 1A"), 1u); // the login read
    Runner->Faults().Add("cmd=88 upid=1A05 times=0 status=C2");
    // Update is taken only while the drive is shown online: a status poll
    // answered late on a busy machine may show it lost for a while.
    ASSERT_TRUE(Wait([&] { return v.ViewModel().ActUpdateEnabled(); }));
    v.ActUpdate->trigger();
    ASSERT_TRUE(Wait([&] { return CountFrames("88 00 05 1A") == 5 && v.ViewModel().UpdateRetries() == 3 && Idle(); }))
        << CountFrames("88 00 05 1A") << " reads, " << v.ViewModel().UpdateRetries() << " retries";
    EXPECT_EQ(Cell("Brake Delay", 1), "***");
    EXPECT_EQ(Cell("Brake Delay", 2), "***");
    EXPECT_EQ(Cell("Gain", 1), "120 ");
    // No further rounds, also after more update passes.
    Device->FindService<TParameterService>("ParameterService")->Provider().BeginUpdate();
    Device->FindService<TParameterService>("ParameterService")->Provider().EndOfUpdate();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(CountFrames("88 00 05 1A"), 5u);
}

TEST_F(ParAppViewTest, UPIDValuesNameTheirParameter) {
    Login();
    TParAppViewForm& v = ShowDirectory();
    EXPECT_EQ(Cell("Gain Source", 1), "1A02h (Gain)");
    ASSERT_TRUE(EnterAndWrite("Gain Source", "0", "89 02 03 1A 00 00", 1));
    EXPECT_EQ(Cell("Gain Source", 1), "0000h ");
    ASSERT_TRUE(EnterAndWrite("Gain Source", "7777", "89 02 03 1A 77 77", 1));
    EXPECT_EQ(Cell("Gain Source", 1), "7777h => unknown!");

    // The browser's choice is written as that UPID, whatever the display mode.
    Select("Gain Source");
    EXPECT_TRUE(v.UPIDBrowserAct->isVisible());
    std::int32_t offered = -1;
    UPIDBrowser() = [&](std::int32_t AUPID, TDevice&) {
        offered = AUPID;
        return 0x1000;
    };
    v.UPIDBrowserAct->trigger();
    ASSERT_TRUE(Wait([&] { return CountFrames("89 02 03 1A 00 10") == 1 && Idle(); }));
    EXPECT_EQ(offered, 0x7777);
    EXPECT_EQ(Cell("Gain Source", 1), "1000h (Max Current)");
    Select("Gain");
    EXPECT_FALSE(v.UPIDBrowserAct->isVisible());

    // Raw data mode HEX -> DEC rebuilds at the next action update.
    EXPECT_EQ(Cell("Brake Delay", 2), "0064h");
    Shell.SetRawDataDispMode("DEC");
    v.UpdateActions();
    ASSERT_TRUE(Wait([&] { return Cell("Brake Delay", 2) == "100" && Idle(); }));
}

TEST_F(ParAppViewTest, BooleanTextAndChoiceRows) {
    Login();
    TParAppViewForm& v = ShowDirectory("Drive");
    EXPECT_EQ(Cell("Inverted", 1), "False ");
    EXPECT_EQ(Cell("Inverted", 9), "False"); // written as the value column writes it
    EXPECT_EQ(Cell("Brake Release", 9), "True");
    EXPECT_EQ(Row("Inverted")->data(0, Qt::UserRole).toInt(), piBoolClear);
    EXPECT_EQ(Row("Brake Release")->data(0, Qt::UserRole).toInt(), piLiveBoolSet);
    EXPECT_EQ(Cell("Axis Label", 8), "64 AnsiCharacters");
    EXPECT_EQ(Cell("Axis Label", 9), "Axis");
    EXPECT_EQ(Cell("Operating Mode", 1), "Position ");
    EXPECT_EQ(Cell("Operating Mode", 9), "Position");
    EXPECT_EQ(Cell("Homing Method", 1), "Index Pulse ");
    EXPECT_EQ(Cell("Homing Method", 9), "Index Pulse");
    EXPECT_EQ(Cell("Homing Method", 3), "2030h");
    // A choice's field shows what its row shows, an enumerator's as a radio
    // directory's, and takes another by its name or its number.
    Select("Operating Mode");
    EXPECT_EQ(v.EdValue->text(), "Position");
    Select("Homing Method");
    EXPECT_EQ(v.EdValue->text(), "Index Pulse");
    EXPECT_TRUE(v.EdValue->isEnabled());
    ASSERT_TRUE(EnterAndWrite("Homing Method", "limit switch", "89 02 30 20 02 00", 1));
    EXPECT_EQ(Cell("Homing Method", 1), "Limit Switch ");
    Select("Homing Method");
    EXPECT_EQ(v.EdValue->text(), "Limit Switch");
    ASSERT_TRUE(EnterAndWrite("Homing Method", "1", "89 02 30 20 01 00", 1));
    EXPECT_EQ(Cell("Homing Method", 1), "Index Pulse ");

    // A double click on a writable Boolean toggles it; the value field keeps out of it.
    Select("Inverted");
    const QRect at = v.ListView->visualItemRect(Row("Inverted"));
    DoubleClick(v, at.center());
    ASSERT_TRUE(Wait([&] { return CountFrames("89 02 3C 20 01 00") == 1 && Idle(); }));
    EXPECT_EQ(Cell("Inverted", 1), "True ");
    EXPECT_EQ(Row("Inverted")->data(0, Qt::UserRole).toInt(), piBoolSet);
    EXPECT_FALSE(v.EdValue->hasFocus());
    EXPECT_TRUE(Prompt.Texts().empty());

    // A text longer than the drive keeps is refused.
    Prompt.Clear();
    Enter("Short Tag", QString(33, 'x'));
    EXPECT_EQ(LastMessage(), std::string(TextTooLongText) + " Short Tag keeps 32 characters, the text has 33: nothing was written.");
    EXPECT_EQ(v.EdValue->text(), "TAG");

    // Characters the drive cannot keep are refused, not sent as "?".
    const auto tagWrites = [&](const char* Prefix) {
        std::size_t n = 0;
        for (const std::string& f : FramesIn()) n += f.rfind(Prefix, 0) == 0;
        return n;
    };
    Prompt.Clear();
    const std::size_t before = tagWrites("16 02 02 20");
    Select("Short Tag");
    v.EdValue->setFocus();
    v.EdValue->setText(QString::fromUtf8("Ta\u0142")); // typed with a keyboard layout that has it
    QTest::keyClick(v.EdValue, Qt::Key_Return);
    EXPECT_EQ(LastMessage(), UnstorableEntryText);
    EXPECT_EQ(v.EdValue->text(), QString::fromUtf8("Ta\u0142"));
    EXPECT_TRUE(v.EdValue->hasFocus());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(tagWrites("16 02 02 20"), before);
    // Those of code page 1252 are written.
    v.EdValue->setText(QString::fromUtf8("T\u20AC"));
    QTest::keyClick(v.EdValue, Qt::Key_Return);
    ASSERT_TRUE(Wait([&] { return tagWrites("16 02 02 20 54 80 00") == 1 && Idle(); }));
    EXPECT_EQ(Cell("Short Tag", 1), QString::fromUtf8("T\u20AC "));

    // A double click on a directory row moves the tree to it.
    const QRect dir = v.ListView->visualItemRect(Row("Homing Method"));
    DoubleClick(v, dir.center());
    EXPECT_EQ(Entries->GetPathStr(), "Project:\\\\" + Device->GetModelCaption() + "\\Parameters\\Drive\\Homing Method");
    ASSERT_TRUE(Wait([&] { return View() && Row("Limit Switch") && Idle(); }));
    // Children with UPIDs of their own show those.
    EXPECT_EQ(Cell("Index Pulse", 3), "2033h");
    EXPECT_EQ(Cell("Limit Switch", 3), "2034h");
    EXPECT_EQ(Cell("Index Pulse", 9), "X");
    EXPECT_EQ(Cell("Limit Switch", 9), "");
    EXPECT_EQ(Row("Index Pulse")->data(0, Qt::UserRole).toInt(), piRadioSet);
    EXPECT_EQ(Row("Limit Switch")->data(0, Qt::UserRole).toInt(), piRadioClear);

    // A radio child with a pseudo-UPID shows its directory's UPID; an
    // enumerator child has no UPID of its own to show.
    TParameterService& s = Params(*Device);
    TParameter* reverse = s.FindParameterWithDeviceUPID(0x2031)->Child();
    ASSERT_NE(reverse, nullptr);
    TParViewRow radio;
    radio.Parameter = reverse;
    View()->ViewModel().SetupListItem(radio);
    EXPECT_EQ(radio.Cells[0], "Reverse");
    EXPECT_EQ(radio.Cells[3], "2031h");
    TParameter* child = s.FindParameterWithDeviceUPID(0x2020)->Child();
    ASSERT_NE(child, nullptr);
    TParViewRow row;
    row.Parameter = child;
    View()->ViewModel().SetupListItem(row);
    EXPECT_EQ(row.Cells[3], "");
    EXPECT_EQ(row.Cells[0], "Off");
}

// A text the drive holds is shown and written as the bytes it is: 0x81
// shows as the character U+0081 (never as a letter joined from the bytes
// after it), Enter on the unchanged field writes the same bytes, a letter
// typed beside them joins them, and only characters the drive cannot keep
// are refused.
TEST_F(ParAppViewTest, AStringTheDriveGaveIsShownAndWrittenByteForByte) {
    const MyAnsiString held("\x81\xD0\xB6\x78\x40\x81\xC2\x81", 8);
    Attach("vx41.drive");
    Runner->WithDrive([&](SimDrive& D) {
        SimParameter* p = D.FindParameter(0x2002);
        p->ram = p->rom = SimBytes(held.begin(), held.end());
        p->ram.resize(32);
        p->rom.resize(32);
        return 0;
    });
    Login("USER", "user", false);
    TParAppViewForm& v = ShowDirectory("Drive");
    // U+0081, Ð, ¶, x, @, U+0081, Â, U+0081: each byte as code page 1252 has it.
    const QString shown = QString::fromUtf8("\xC2\x81\xC3\x90\xC2\xB6x@\xC2\x81\xC3\x82\xC2\x81");
    EXPECT_EQ(Cell("Short Tag", 1), shown + " ");
    Select("Short Tag");
    EXPECT_EQ(v.EdValue->text(), shown);

    const auto writes = [&](const std::string& Frame) {
        std::size_t n = 0;
        for (const std::string& f : FramesIn()) n += f == Frame;
        return n;
    };
    v.EdValue->setFocus();
    QTest::keyClick(v.EdValue, Qt::Key_Return);
    ASSERT_TRUE(Wait([&] { return writes("16 02 02 20 81 D0 B6 78 40 81 C2 81 00") == 1 && Idle(); }));
    EXPECT_TRUE(Prompt.Texts().empty());
    EXPECT_EQ(Params(*Device).FindParameterWithDeviceUPID(0x2002)->GetStrValue(), held);

    Select("Short Tag");
    v.EdValue->setFocus();
    v.EdValue->end(false);
    QTest::keyClicks(v.EdValue, "y");
    QTest::keyClick(v.EdValue, Qt::Key_Return);
    ASSERT_TRUE(Wait([&] { return writes("16 02 02 20 81 D0 B6 78 40 81 C2 81 79 00") == 1 && Idle(); }));
    EXPECT_EQ(Cell("Short Tag", 1), shown + "y ");
    EXPECT_TRUE(Prompt.Texts().empty());

    // A letter the drive lacks, typed beside them, is refused: nothing is sent.
    const std::size_t before = FramesIn().size();
    Select("Short Tag");
    v.EdValue->setFocus();
    v.EdValue->end(false);
    v.EdValue->insert(QString::fromUtf8("\xD0\xB6")); // typed with a keyboard layout that has it
    QTest::keyClick(v.EdValue, Qt::Key_Return);
    EXPECT_EQ(LastMessage(), UnstorableEntryText);
    ASSERT_TRUE(WaitIdle());
    for (std::size_t i = before; i < FramesIn().size(); ++i)
        EXPECT_NE(FramesIn()[i].rfind("16 ", 0), 0u) << FramesIn()[i];
}

// Enter on a Boolean or an enumerator writes what was typed: FALSE never
// sets a Boolean, a number or the name of a choice chooses the enumerator's
// value, and a text the type does not take is refused before anything is
// sent.
TEST_F(ParAppViewTest, EnterOnBooleansAndEnumeratorsWritesWhatWasTyped) {
    Login();
    ShowDirectory("Drive");
    ASSERT_EQ(Cell("Inverted", 1), "False ");
    const std::size_t before = Writes();
    Enter("Inverted", "False");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(CountFrames("89 02 3C 20 01 00"), 0u) << "FALSE must not set it";
    EXPECT_EQ(Cell("Inverted", 1), "False ");
    ASSERT_TRUE(EnterAndWrite("Inverted", "on", "89 02 3C 20 01 00", 1));
    EXPECT_EQ(Cell("Inverted", 1), "True ");
    const std::size_t clears = CountFrames("89 02 3C 20 00 00");
    ASSERT_TRUE(EnterAndWrite("Inverted", "0", "89 02 3C 20 00 00", clears + 1));
    EXPECT_EQ(Cell("Inverted", 1), "False ");

    // The field of a choice shows what its row shows, and takes that text
    // back (in any case of letters) as well as the choice's number.
    ASSERT_EQ(Cell("Operating Mode", 1), "Position ");
    Select("Operating Mode");
    EXPECT_EQ(View()->EdValue->text(), "Position");
    ASSERT_TRUE(EnterAndWrite("Operating Mode", "1", "89 02 20 20 01 00", 1));
    EXPECT_EQ(Cell("Operating Mode", 1), "Off ");
    ASSERT_TRUE(EnterAndWrite("Operating Mode", "velocity", "89 02 20 20 05 00", 1));
    EXPECT_EQ(Cell("Operating Mode", 1), "Velocity ");
    ASSERT_TRUE(EnterAndWrite("Operating Mode", " Off ", "89 02 20 20 01 00", 2));
    Select("Operating Mode");
    EXPECT_EQ(View()->EdValue->text(), "Off");
    EXPECT_TRUE(Prompt.Texts().empty()) << LastMessage();

    ExpectRefused({{"Inverted", "maybe", "Invalid Boolean Value! TRUE or FALSE expected, but 'maybe' found!", "False"},
                   {"Inverted", "", "Invalid Boolean Value! TRUE or FALSE expected, but '' found!", "False"},
                   {"Operating Mode", "Positio",
                    "Invalid choice! 'Off', 'Position', 'Position (profile)' or 'Velocity' expected, but 'Positio' found!",
                    "Off"}});
    EXPECT_GT(Writes(), before);
}

TEST_F(ParAppViewTest, FocusOnAParameterOfAnotherDirectory) {
    Login();
    TParAppViewForm& v = ShowDirectory();
    TParameter* limit = Params(*Device).FindParameterWithDeviceUPID(0x1A06);
    ASSERT_NE(limit, nullptr);
    test::TFormPeer::Model(v).SetParameterFocus(*limit);
    EXPECT_EQ(Entries->GetPathStr(), "Project:\\\\" + Device->GetModelCaption() + "\\Parameters\\Commissioning\\Limits");
    ASSERT_TRUE(Wait([&] { return View() && Row("Soft Limit") && Idle(); }));
    EXPECT_EQ(View()->ListView->currentItem(), Row("Soft Limit"));
    EXPECT_EQ(View()->EdValue->text(), "5000");
    EXPECT_EQ(View()->StatusPanel1->text(), "Path:\\\\Commissioning\\Limits\\Soft Limit");
    EXPECT_EQ(Params(*Device).SearchedParameter(), nullptr);
}

TEST_F(ParAppViewTest, AViewWhoseDriveIsDestroyedLetsGoOfIt) {
    TDevice& d = Login();
    TParAppViewForm& v = ShowDirectory();
    Select("Travel");
    ASSERT_NE(v.ViewModel().SelectedParameter(), nullptr);
    // Logged out as the project window does it: inside one update of the
    // tree, the services shut down, then the drive goes; the tree, refreshed
    // after the update only, still shows the view, whose timer looks at the
    // actions meanwhile.
    TModelManager& model = Manager->ModelManager();
    model.BeginUpdate();
    ASSERT_TRUE(Stop(d));
    ASSERT_EQ(View(), &v);
    Manager->DestroyDevice(d);
    const TParViewModel& m = v.ViewModel();
    EXPECT_TRUE(m.ServiceGone());
    EXPECT_EQ(m.Service(), nullptr);
    EXPECT_EQ(m.Device(), nullptr);
    EXPECT_EQ(m.SelectedParameter(), nullptr);
    EXPECT_FALSE(m.ActUpdateEnabled());
    EXPECT_FALSE(m.DefParsActEnabled());
    v.UpdateActions();
    EXPECT_FALSE(m.ServiceGone());
    EXPECT_EQ(v.ListView->topLevelItemCount(), 0);
    EXPECT_FALSE(v.ActUpdate->isEnabled());
    model.EndOfUpdate();
    EXPECT_TRUE(Wait([&] { return View() == nullptr; }));
}

TEST_F(ParAppViewTest, HidingDetailsKeepsTheUsersWidths) {
    Login();
    TParAppViewForm& v = ShowDirectory();
    QHeaderView* head = v.ListView->header();
    if (!v.ViewModel().Client().ShowDetails())
        v.ActShowParDet->trigger();
    EXPECT_EQ(v.ActShowParDet->text(), "Hide Details");
    for (int i = 2; i < 11; ++i) EXPECT_FALSE(v.ListView->isColumnHidden(i));
    head->resizeSection(3, 77);
    head->resizeSection(10, 91);
    v.ActShowParDet->trigger();
    EXPECT_EQ(v.ActShowParDet->text(), "Show Details");
    for (int i = 2; i < 11; ++i) EXPECT_TRUE(v.ListView->isColumnHidden(i));
    EXPECT_FALSE(v.ListView->isColumnHidden(1));
    v.ActShowParDet->trigger();
    EXPECT_EQ(head->sectionSize(3), 77);
    EXPECT_GE(head->sectionSize(10), 91) << "the last column fills the list";
}

} // namespace
} // namespace vo
