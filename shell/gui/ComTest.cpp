/*
 * A small terminal for trying out a serial line: it opens a port with the chosen settings, sends
 * typed data with an optional checksum and logs both directions in one memo. FPort is held from a
 * successful open until Close Port, and the enabled state of the buttons follows it. Sending sets
 * FNewLine, which makes the next received bytes start a line of their own; later bytes continue
 * that line. Errors while opening or sending are shown as messages and leave the window usable.
 */
#include "shell/gui/ComTest.h"

#include "kernel/HexBytes.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "comm/ComTestPort.h"
#include "shell/SerialFrames.h"
#include "platform/ReplaceFile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

namespace vo {

namespace {

QComboBox* Combo(QWidget* Parent, const QStringList& Items, const QString& Default) {
    auto* c = new QComboBox(Parent);
    c->addItems(Items);
    // indexOf gives -1 for a default that is not among the items; the first item is then selected.
    c->setCurrentIndex(std::max(0, static_cast<int>(Items.indexOf(Default))));
    return c;
}

} // namespace

// Qt::Window makes this a window of its own even when it has a parent; without it the form would
// be drawn inside the parent.
TCommTestForm::TCommTestForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName("CommTestForm");
    setWindowTitle("VelRS Test Tool");
    resize(560, 440);

    auto* portBox = new QGroupBox("Port Settings", this);
    PortCbo = new QComboBox(portBox);
    BaudRateCbo = Combo(portBox, {"4800", "9600", "19200", "38400", "57600", "115200"}, "57600");
    // Shown for information: the box has one value, stays disabled and is not read when the port
    // is opened.
    DataBitsCbo = Combo(portBox, {"8"}, "8");
    DataBitsCbo->setEnabled(false);
    StopBitsCbo = Combo(portBox, {"1", "2"}, "1");
    // OpenPortClick reads the parity by position, so the order of these items matters and their
    // text does not.
    ParityCbo = Combo(portBox, {"None", "Even ", "Odd"}, "None");
    OpenPortBtn = new QPushButton("Open Port", portBox);
    ClosePortBtn = new QPushButton("Close Port", portBox);
    ClosePortBtn->setEnabled(false);
    auto* pg = new QGridLayout(portBox);
    const std::pair<const char*, QComboBox*> rows[] = {
        {"Port Name:", PortCbo}, {"Baud Rate:", BaudRateCbo}, {"Data Bits:", DataBitsCbo}, {"Stop Bits:", StopBitsCbo}, {"Parity:", ParityCbo}};
    int row = 0;
    // Each pair takes one row, and row moves on with the second widget. After the five pairs it is
    // 5, the row the two port buttons then share.
    for (const auto& [caption, combo] : rows) {
        pg->addWidget(new QLabel(caption, portBox), row, 0);
        pg->addWidget(combo, row++, 1);
    }
    pg->addWidget(OpenPortBtn, row, 0);
    pg->addWidget(ClosePortBtn, row, 1);

    auto* csBox = new QGroupBox("Check Sum", this);
    // Here the text counts: SendDataClick hands it to CheckSumTypeOf as it stands, including the
    // space at the end of the last item.
    CSType = Combo(csBox, {"None", "Add", "CRC-CCITT (OLD)", "CRC-CCITT "}, "None");
    CSStartValue = Combo(csBox, {"0x0", "0x1D0F", "0xFFFF"}, "0x0");
    auto* cg = new QGridLayout(csBox);
    cg->addWidget(new QLabel("Type:", csBox), 0, 0);
    cg->addWidget(CSType, 0, 1);
    cg->addWidget(new QLabel("Start Value:", csBox), 1, 0);
    cg->addWidget(CSStartValue, 1, 1);
    cg->setRowStretch(2, 1);

    auto* top = new QWidget(this);
    Edit1 = new QLineEdit(top);
    SendBtn = new QPushButton("Send Data", top);
    SendBtn->setEnabled(false);
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(new QLabel("Data:", top));
    tl->addWidget(Edit1, 1);
    tl->addWidget(SendBtn);

    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Key presses go to the memo that has the focus, so the form has to filter them to see Insert.
    Memo->installEventFilter(this);
    ClearBtn = new QPushButton("Clear", this);
    SaveBtn = new QPushButton("Save", this);

    auto* groups = new QHBoxLayout;
    groups->addWidget(portBox);
    groups->addWidget(csBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ClearBtn);
    buttons->addWidget(SaveBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(top);
    layout->addWidget(Memo, 1);
    layout->addLayout(buttons);

    connect(OpenPortBtn, &QPushButton::clicked, this, [this] { OpenPortClick(); });
    connect(ClosePortBtn, &QPushButton::clicked, this, [this] { ClosePortClick(); });
    connect(SendBtn, &QPushButton::clicked, this, [this] { SendDataClick(); });
    // Enter works even while the Send button is disabled, which is why SendDataClick checks the
    // port itself.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { SendDataClick(); });
    connect(ClearBtn, &QPushButton::clicked, Memo, &QPlainTextEdit::clear);
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveClick(); });
}

// Defined here, where comm/ComTestPort.h makes the port type complete, as deleting the held port
// needs.
TCommTestForm::~TCommTestForm() = default;

// A port can be held without being open. OpenPortClick refuses while one is held, so such a port
// must first be released with Close Port.
bool TCommTestForm::PortOpen() const { return FPort && FPort->IsOpen(); }

// The ports are listed anew at each showing, so one plugged in meanwhile appears; the selection
// goes back to the first, or to none when the list is empty.
void TCommTestForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    PortCbo->clear();
    PortCbo->addItems(ToQt(ComTestPortNames()));
    PortCbo->setCurrentIndex(PortCbo->count() > 0 ? 0 : -1);
}

bool TCommTestForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Insert switches the log between read-only and editable.
    if (Watched == Memo && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Insert) {
        // Only typing is affected: the program can add lines in either state.
        Memo->setReadOnly(!Memo->isReadOnly());
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TCommTestForm::LogLine(const QString& Text) { Memo->appendPlainText(Text); }

void TCommTestForm::OpenPortClick() {
    if (FPort)
        return;
    try {
        TComTestSettings s;
        s.PortName = FromQt(PortCbo->currentText());
        s.BaudRate = static_cast<std::uint32_t>(StrToInt(FromQt(BaudRateCbo->currentText())));
        // Not the number shown: "2" gives 2, but "1" gives 0.
        s.StopBits = StopBitsCbo->currentIndex() == 1 ? 2 : 0;
        s.Parity = ParityCbo->currentIndex() == 1 ? TComTestParity::ctpEven
            : ParityCbo->currentIndex() == 2      ? TComTestParity::ctpOdd
                                                  : TComTestParity::ctpNone;
        // An empty factory means that no driver was installed; calling it unchecked would fail
        // with a less helpful error.
        if (!ComTestPortFactory())
            throw Exception("no serial port driver");
        // Held locally until Open has succeeded. If anything throws, the port is destroyed on the
        // way out and FPort stays empty, so the user can try again.
        std::unique_ptr<TComTestPort> port = ComTestPortFactory()();
        // Set before Open so that bytes arriving at once find their receiver. The handler captures
        // this form, so the port must not outlive it.
        port->SetOnReceive([this](const MyAnsiString& Bytes) { Receive(Bytes); });
        port->Open(s);
        FPort = std::move(port);
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
        return;
    }
    LogLine("Port " + PortCbo->currentText() + " opened.");
    OpenPortBtn->setEnabled(false);
    ClosePortBtn->setEnabled(true);
    SendBtn->setEnabled(true);
}

// One answer can arrive in several pieces. After a send, the first piece starts a line with "Rx: "
// and the next ones are joined to it, so an answer delivered in two pieces still reads as one
// line.
void TCommTestForm::Receive(const MyAnsiString& Bytes) {
    const QString text = ToQt(HexOfBytes(Bytes));
    if (FNewLine) {
        LogLine("Rx: " + text);
        FNewLine = false;
        return;
    }
    // A separate cursor writes at the end of the document without moving the user's own cursor or
    // selection.
    QTextCursor c(Memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
}

void TCommTestForm::ClosePortClick() {
    if (!FPort)
        return;
    // Closed before the log line is written and before the object is released; the buttons then
    // return to their state before opening.
    FPort->Close();
    LogLine("Port " + PortCbo->currentText() + " closed.");
    FPort.reset();
    ClosePortBtn->setEnabled(false);
    SendBtn->setEnabled(false);
    OpenPortBtn->setEnabled(true);
}

void TCommTestForm::SendDataClick() {
    if (!PortOpen())
        return;
    try {
        // The highest start value offered, 0xFFFF or 65535, just fits the 16 bits of the cast; a
        // larger one added to the list would be cut off.
        const TTxFrame f = MakeTxFrame(FromQt(Edit1->text()), CheckSumTypeOf(FromQt(CSType->currentText())),
                                       static_cast<std::uint16_t>(StrToInt(FromQt(CSStartValue->currentText()))));
        // A frame without bytes is neither sent nor logged.
        if (f.Bytes.empty())
            return;
        // Sent first and logged afterwards: if Send throws, no "Tx: " line claims data that did
        // not go out, and FNewLine keeps its value.
        FPort->Send(f.Bytes);
        LogLine("Tx: " + ToQt(f.LogText));
        FNewLine = true;
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
    }
}

void TCommTestForm::SaveClick() {
    // An empty log ends here, before the user is asked for a file name.
    if (Memo->toPlainText().isEmpty())
        return;
    TSaveDialogRequest r;
    r.Filter = "VelRS Debug(*.txt)|*.txt";
    r.DefaultExt = "txt";
    if (!ShellServices().SaveDialog(r))
        return;
    MyAnsiString text;
    const QStringList lines = Memo->toPlainText().split('\n');
    // Every line gets a CR LF, the last one too: a log of "a" and "b" is saved as "a\r\nb\r\n".
    for (const QString& line : lines) text += FromQt(line) + "\r\n";
    // Zero means success and passes silently; any other result is an error code, explained
    // together with the file's name.
    if (const int error = ReplaceFileContent(StoredPathToRealPath(r.FileName), text))
        ShowErrorMessage("the log could not be written: " + DisplayPath(r.FileName) + ": " + FileErrorText(error));
}

} // namespace vo
