/*
 * Lets a user send single commands to an online device and see the raw answers, on three pages:
 * word commands, block transfers and free telegrams. A press runs through Guarded into Basic,
 * Modify, BlockRead, BlockWrite or Custom, which take the device from their page's list, convert
 * the fields and start a request. The answer arrives later in a callback that writes to the common
 * memo and, on the first two pages, to the result field. Each callback holds a weak reference to
 * FLife and does nothing once the window is gone. Modify and Custom share one actor, so only one
 * of them can be under way at a time.
 */
#include "shell/gui/Testwnd.h"

#include <QEvent>

#include "comm/OvraClnt.h"
#include "comm/OvraResults.h"
#include "comm/QpCustom.h"
#include "comm/QpSetBit.h"
#include "devices/DevActor.h"
#include "devices/DevMan.h"
#include "devices/ExeRdBlk.h"
#include "devices/Exewrblk.h"
#include "devices/QsBasic.h"
#include "kernel/HexBytes.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "kernel/gui/QtText.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace vo {

namespace {

// A hexadecimal field without prefix; anything else is the platform's
// conversion error.
int32_t Hex(const QLineEdit* Field) {
    const MyAnsiString text = FromQt(Field->text()).c_str();
    // An empty field is refused here too, so a press with a blank address or size ends in an error
    // message, not in address 0.
    const bool ok = !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == MyAnsiString::npos;
    if (!ok)
        throw EConvertError("'" + text + "' is not a valid integer value");
    // The "$" prefix makes StrToInt read hexadecimal: "1000" gives 4096.
    return StrToInt("$" + text);
}

// A result byte in two hexadecimal digits and in words ("B2 Time out: No
// response from drive"); the code that the words end with is not repeated.
MyAnsiString ResultText(std::uint8_t Result) {
    if (Result == 0)
        return "00 OK";
    const MyAnsiString words = OvraErrorWords(Result);
    // The general message steps in only for a code without words of its own.
    return HexText(Result, 2) + " " + (words.empty() ? GetOvraErrorMessage(Result) : words);
}

// Puts a caption in column 0 and its edit field in column 1 of Row. Row 0 belongs to the device
// list, so fields start at 1.
QLineEdit* Field(QGridLayout* Grid, QWidget* Page, int Row, const char* Caption, const char* Text = "") {
    Grid->addWidget(new QLabel(Caption, Page), Row, 0);
    auto* e = new QLineEdit(Text, Page);
    Grid->addWidget(e, Row, 1);
    return e;
}

QComboBox* DeviceList(QGridLayout* Grid, QWidget* Page) {
    Grid->addWidget(new QLabel("Device:", Page), 0, 0);
    auto* c = new QComboBox(Page);
    Grid->addWidget(c, 0, 1);
    return c;
}

} // namespace

TTestWindow::TTestWindow(TDeviceManager& Devices, TOvraClient& Client, QWidget* Parent)
    : QWidget(Parent, Qt::Window), Beep([] { QApplication::beep(); }), FDevices(Devices) {
    setObjectName("TestWindow");
    setWindowTitle("Test Window");
    resize(520, 480);
    // The leased actor carries the requests of Modify and Custom; the other commands go through
    // the device actor and the block objects below.
    FActor = std::make_unique<TOvraActorLease>(Client);
    (*FActor)->SetName("Test Window Actor");
    FDeviceActor = std::make_unique<TDeviceActor>(Client, 100);
    FBlockReader = std::make_unique<TBlockReader>(Client);
    FBlockWriter = std::make_unique<TBlockWriter>(Client);

    Notebook = new QTabWidget(this);
    // "Basic"
    auto* basic = new QWidget(Notebook);
    auto* bg = new QGridLayout(basic);
    BasDevCbo = DeviceList(bg, basic);
    // The presets are hexadecimal like all input here, so this address is 4096 in decimal.
    EdAddress = Field(bg, basic, 1, "Address:", "1000");
    EdData = Field(bg, basic, 2, "Data:", "1234");
    EdMask = Field(bg, basic, 3, "Mask:", "1234");
    EdResult = Field(bg, basic, 4, "Result:");
    auto* bb = new QGridLayout;
    int i = 0;
    // The pairs hold the addresses of the button members, so the loop can create each button and
    // store it in one go.
    for (auto [button, caption] : {std::pair{&StartBtn, "Start"}, {&StopBtn, "Stop"}, {&ResetBtn, "Reset"}, {&EraseBtn, "Erase"}, {&ReadBtn, "Read"}, {&WriteBtn, "Write"}, {&FlashBtn, "Flash"}, {&ModifyBtn, "Modify"}}) {
        *button = new QPushButton(caption, basic);
        // Four buttons to a row: Erase (i = 3) ends row 0, Read (i = 4) begins row 1 and Modify (i
        // = 7) ends it.
        bb->addWidget(*button, i / 4, i % 4);
        ++i;
    }
    bg->addLayout(bb, 5, 0, 1, 2);
    Notebook->addTab(basic, "Basic");
    // "Block"
    auto* block = new QWidget(Notebook);
    auto* kg = new QGridLayout(block);
    BlkDevCbo = DeviceList(kg, block);
    EdBlockAddress = Field(kg, block, 1, "Address:");
    EdBlockSize = Field(kg, block, 2, "Size:");
    EdBlockData = Field(kg, block, 3, "Block Data:");
    EdBlockResult = Field(kg, block, 4, "Result:");
    BlkReadBtn = new QPushButton("Read", block);
    BlkWriteBtn = new QPushButton("Write", block);
    BlkFlashBtn = new QPushButton("Flash", block);
    auto* kb = new QHBoxLayout;
    for (QPushButton* b : {BlkReadBtn, BlkWriteBtn, BlkFlashBtn}) kb->addWidget(b);
    kg->addLayout(kb, 5, 0, 1, 2);
    Notebook->addTab(block, "Block");
    // "Custom"
    auto* custom = new QWidget(Notebook);
    auto* cg = new QGridLayout(custom);
    CustDevCbo = DeviceList(cg, custom);
    EdRequestId = Field(cg, custom, 1, "Ovra-ID:", "80");
    cg->addWidget(new QLabel("Request:", custom), 2, 0);
    EdRequest = new QLineEdit(custom);
    cg->addWidget(EdRequest, 2, 1);
    SendBtn = new QPushButton("&Send", custom);
    SendBtn->setDefault(true);
    cg->addWidget(SendBtn, 3, 1);
    Notebook->addTab(custom, "Custom");

    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ClearBtn = new QPushButton("Clear", this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Notebook);
    layout->addWidget(Memo, 1);
    layout->addWidget(ClearBtn);

    // ModifyBtn is left out of this list because Basic has no branch for it; it has its own method
    // and actor.
    for (QPushButton* b : {StartBtn, StopBtn, ResetBtn, EraseBtn, ReadBtn, WriteBtn, FlashBtn})
        connect(b, &QPushButton::clicked, this, [this, b] { Guarded([&] { Basic(b); }); });
    connect(ModifyBtn, &QPushButton::clicked, this, [this] { Guarded([&] { Modify(); }); });
    connect(BlkReadBtn, &QPushButton::clicked, this, [this] { Guarded([&] { BlockRead(); }); });
    connect(BlkWriteBtn, &QPushButton::clicked, this, [this] { Guarded([&] { BlockWrite(false); }); });
    connect(BlkFlashBtn, &QPushButton::clicked, this, [this] { Guarded([&] { BlockWrite(true); }); });
    connect(SendBtn, &QPushButton::clicked, this, [this] { Guarded([&] { Custom(); }); });
    // Enter in the request field sends just as the button does; Custom ignores the call while its
    // actor is busy.
    connect(EdRequest, &QLineEdit::returnPressed, this, [this] { Guarded([&] { Custom(); }); });
    connect(ClearBtn, &QPushButton::clicked, Memo, &QPlainTextEdit::clear);
}

// The members are destroyed after this body, so FLife still exists for a moment while the actors
// go. The flag covers that time, the expired weak pointer the time after it; this is why the
// callbacks test both.
TTestWindow::~TTestWindow() {
    // Answers still on their way find no window.
    *FLife = false;
}

void TTestWindow::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    RefreshDevices();
}

// Devices may have been added, renamed or removed in another window, so the lists are rebuilt
// whenever this one becomes active, not only when it is shown.
bool TTestWindow::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate)
        RefreshDevices();
    return QWidget::event(Event);
}

void TTestWindow::RefreshDevices() {
    for (QComboBox* list : {BasDevCbo, BlkDevCbo, CustDevCbo}) {
        // Taken before clear, which empties the current text. The choice is kept by its displayed
        // text, not by its index, since devices before it may have come or gone.
        const QString kept = list->currentText();
        list->clear();
        for (int i = 0; i < FDevices.GetDeviceCount(); ++i) {
            TDevice& d = FDevices.GetDeviceAtIndex(i);
            // Only online devices are listed. The item shows caption and place, while its data
            // holds the device name that Service looks up.
            if (d.DeviceType() == dtOnline)
                list->addItem(ToQt(d.Caption() + DrivePlace(d)), ToQt(d.Name()));
        }
        const int at = list->findText(kept);
        // An old choice found at 2 stays at 2; one that has gone falls back to the first entry,
        // and an empty list gets -1, which Service refuses.
        list->setCurrentIndex(at >= 1 ? at : (list->count() > 0 ? 0 : -1));
    }
}

// Runs Work at once and turns its exceptions into a message box, since none may pass through Qt's
// signal handling. As Work has ended on return, the callers' lambdas may capture by reference.
void TTestWindow::Guarded(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
}

TBasicOvraService& TTestWindow::Service(QComboBox* List) const {
    // No entry is selected when there is no online device.
    if (List->currentIndex() < 0)
        throw Exception("Index Error");
    // The cast is to a reference, so a service of another type throws std::bad_cast instead of
    // giving a null pointer.
    auto& s = dynamic_cast<TBasicOvraService&>(FDevices.GetService(FromQt(List->currentData().toString()), "OvraService"));
    return s;
}

void TTestWindow::Log(const MyAnsiString& Line) { Memo->appendPlainText(ToQt(Line)); }

void TTestWindow::ShowResult(QLineEdit* Field, std::uint8_t Result) {
    Field->setText(ToQt(ResultText(Result)));
    // setText leaves the cursor at the end, where a long message would show only its tail;
    // position 0 brings the code at its start into view.
    Field->setCursorPosition(0);
    if (Result != 0)
        Beep();
}

// Sends the command that belongs to Button. The fields are converted before a request goes out, so
// a bad one throws to Guarded with nothing sent.
void TTestWindow::Basic(QPushButton* Button) {
    TBasicOvraService& s = Service(BasDevCbo);
    const std::weak_ptr<bool> life = FLife;
    // The button is enabled again by its answer.
    const MyAnsiString what = "(" + MyAnsiString(FromQt(Button->text().toLower()).c_str()) + ")";
    // Shared by the commands that answer with a result only. The memo line takes its name from the
    // caption: Erase logs "(erase)<-OK". Read logs its data as well and so has a callback of its
    // own.
    auto done = [this, life, Button, what](uint8_t Result, int32_t) {
        if (!life.expired() && *life.lock()) {
            Log(what + "<-" + (Result == 0 ? MyAnsiString("OK") : "ERROR:" + ResultText(Result)));
            ShowResult(EdResult, Result);
            Button->setEnabled(true);
        }
    };
    if (Button == StartBtn)
        FDeviceActor->Start(s, Hex(EdAddress), 0, done);
    else if (Button == StopBtn)
        FDeviceActor->Stop(s, 0, done);
    else if (Button == ResetBtn)
        FDeviceActor->Reset(s, 0, done);
    else if (Button == EraseBtn)
        FDeviceActor->Erase(s, Hex(EdAddress), 0, done);
    else if (Button == ReadBtn) {
        // Converted before the log line, so a bad address leaves no "(read)->" entry without a
        // request.
        const int32_t address = Hex(EdAddress);
        Log("(read)->" + FromQt(EdAddress->text()));
        FDeviceActor->Read(s, address, 0, [this, life, Button](uint8_t Result, int32_t Data, int32_t) {
            if (life.expired() || !*life.lock())
                return;
            // The cast keeps the low 16 bits, so a negative value shows as one word: -1 becomes
            // FFFF, not FFFFFFFF.
            Log(Result == 0 ? "(read)<-OK, " + HexText(static_cast<uint16_t>(Data), 4)
                            : "(read)<-ERROR:" + ResultText(Result));
            ShowResult(EdResult, Result);
            Button->setEnabled(true);
        });
    } else if (Button == WriteBtn) {
        const int32_t address = Hex(EdAddress);
        const int32_t data = Hex(EdData);
        Log("(write)->" + FromQt(EdAddress->text()) + ", " + FromQt(EdData->text()));
        FDeviceActor->Write(s, address, data, 0, [this, life, Button](uint8_t Result, int32_t) {
            if (life.expired() || !*life.lock())
                return;
            Log(Result == 0 ? MyAnsiString("(write)<-OK") : "(write)<-ERROR:" + ResultText(Result));
            ShowResult(EdResult, Result);
            Button->setEnabled(true);
        });
    } else if (Button == FlashBtn)
        FDeviceActor->Flash(s, Hex(EdAddress), Hex(EdData), 0, done);
    // Not reached when a field could not be converted: the button then stays enabled and the
    // previous result stays visible.
    EdResult->clear();
    Button->setEnabled(false);
}

void TTestWindow::Modify() {
    TOvraActor& actor = **FActor;
    // The actor may also be busy with a telegram from Custom; the press is then dropped without a
    // message.
    if (actor.IsBusy())
        return;
    TBasicOvraService& s = Service(BasDevCbo);
    // Device and fields are settled before Clear, so a wrong entry throws while the actor is still
    // untouched.
    const int32_t address = Hex(EdAddress), data = Hex(EdData), mask = Hex(EdMask);
    actor.Clear();
    s.MaskMemoryWord()->Put(actor, address, data, mask, 0);
    const std::weak_ptr<bool> life = FLife;
    actor.SetOnResponse([this, life](TOvraActor& A) {
        if (life.expired() || !*life.lock())
            return;
        A.Reset();
        const uint8_t result = A.GetResult();
        Log(result == 0 ? MyAnsiString("(modify)<-OK") : "(modify)<-ERROR:" + ResultText(result));
        ShowResult(EdResult, result);
        ModifyBtn->setEnabled(true);
    });
    EdResult->clear();
    // Switched off before Execute, so the answer's callback is the last to set the button's state.
    ModifyBtn->setEnabled(false);
    actor.Execute();
}

void TTestWindow::BlockRead() {
    if (FBlockReader->IsBusy())
        return;
    TBasicOvraService& s = Service(BlkDevCbo);
    const int32_t address = Hex(EdBlockAddress), size = Hex(EdBlockSize);
    FBlockReader->Clear();
    FBlockReader->Put(s, address, size);
    const std::weak_ptr<bool> life = FLife;
    FBlockReader->SetOnResponse([this, life](TBlockReader& R) {
        if (life.expired() || !*life.lock())
            return;
        ShowResult(EdBlockResult, R.Result());
        if (R.Result() != 0)
            Log("(block read)<-ERROR:" + ResultText(R.Result()));
        if (R.Result() == 0) {
            R.Reset();
            // Fetches up to 16 bytes a turn, one memo line each, until nothing is left: a size of
            // 20 (32 bytes) gives two lines.
            for (MyAnsiString line = R.GetData(16); !line.empty(); line = R.GetData(16)) Log(" " + HexOfBytes(line));
        }
        BlkReadBtn->setEnabled(true);
    });
    FBlockReader->Execute();
    EdBlockData->clear();
    EdBlockResult->clear();
    BlkReadBtn->setEnabled(false);
}

// Serves both Write and Flash; the two differ only in the flag handed to Put.
void TTestWindow::BlockWrite(bool Flash) {
    if (FBlockWriter->IsBusy())
        return;
    TBasicOvraService& s = Service(BlkDevCbo);
    const int32_t address = Hex(EdBlockAddress);
    // A byte that is not hexadecimal sends nothing: no guessed data.
    const MyAnsiString data = HexBytesOf(FromQt(EdBlockData->text()).c_str(), 0xFFFF);
    // An empty data field ends here, before the writer is cleared or anything is sent.
    if (data.empty())
        throw EConvertError("no block data");
    FBlockWriter->Clear();
    FBlockWriter->Put(s, address, Flash);
    FBlockWriter->PutData(data);
    const std::weak_ptr<bool> life = FLife;
    FBlockWriter->SetOnResponse([this, life](TBlockWriter& W) {
        if (life.expired() || !*life.lock())
            return;
        Log(W.Result() == 0 ? MyAnsiString("(block write)<-OK") : "(block write)<-ERROR:" + ResultText(W.Result()));
        ShowResult(EdBlockResult, W.Result());
        // Write and Flash use the same writer, so both buttons are locked together and released
        // together.
        BlkWriteBtn->setEnabled(true);
        BlkFlashBtn->setEnabled(true);
    });
    FBlockWriter->Execute();
    EdBlockResult->clear();
    BlkWriteBtn->setEnabled(false);
    BlkFlashBtn->setEnabled(false);
}

void TTestWindow::Custom() {
    TOvraActor& actor = **FActor;
    // The Send button is never disabled; this test alone keeps a second telegram from starting. It
    // also protects FCustom, which a pending answer still needs.
    if (actor.IsBusy())
        return;
    TBasicOvraService& s = Service(CustDevCbo);
    const MyAnsiString idText = FromQt(EdRequestId->text());
    const MyAnsiString requestText = FromQt(EdRequest->text());
    // The first byte is the telegram's command, the rest its request bytes.
    // A group that is no hexadecimal byte sends nothing ("zz 01" is not
    // "01"), and the Ovra-ID is one byte.
    const MyAnsiString id = HexBytesOf(idText, 1);
    if (id.empty())
        throw EConvertError("the Ovra-ID is empty");
    // With Ovra-ID "80" and request "01 02" this holds the bytes 80 01 02; bytes[0] becomes the
    // command and substr(1) the request bytes 01 02.
    const MyAnsiString bytes = id + HexBytesOf(requestText, 254);
    Log(">>" + idText + " " + requestText);
    // Kept for the answer's error line, because the user may have changed the field by then.
    FCustomId = HexText(static_cast<uint8_t>(bytes[0]), 2);
    // The pattern is a member because the callback decodes the response with it, long after this
    // method has returned.
    FCustom = std::make_unique<TCustomPattern>(&s, static_cast<uint8_t>(bytes[0]));
    actor.Clear();
    FCustom->Put(actor, bytes.substr(1), 0);
    const std::weak_ptr<bool> life = FLife;
    actor.SetOnResponse([this, life](TOvraActor& A) {
        if (life.expired() || !*life.lock())
            return;
        A.Reset();
        const uint8_t result = A.GetResult();
        if (result != 0) {
            Log("<<" + FCustomId + " " + ResultText(result));
            // This page has no result field, so the error sound is made here and not by
            // ShowResult.
            Beep();
        } else {
            Log("<<" + HexOfBytes(FCustom->GetResponse(A)));
        }
    });
    actor.Execute();
}

} // namespace vo
