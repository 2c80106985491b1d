/*
 * Collects trace lines through a sink and shows them in a read-only text box. A line reaching the
 * sink leads to one queued call of DrainLines, which takes the waiting lines over on the window's
 * own thread, so the text box is never touched from a tracing thread. The constructor registers
 * the sink with the debug manager and the destructor withdraws it. The manager may be missing, so
 * it is tested before each use. Saving writes what the text box holds at that moment, so cleared
 * lines are not in the file.
 */
#include "devices/gui/Debwnd.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/FiltEdt.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace vo {

TDebugWindow::TDebugWindow(TDebugManager* Manager, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FManager(Manager ? Manager : DebugManager()) {
    setWindowTitle("Debug Window");
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    DebugOutput1 = new QPlainTextEdit("Debug Window");
    DebugOutput1->setReadOnly(true);
    DebugOutput1->setLineWrapMode(QPlainTextEdit::NoWrap);
    DebugOutput1->setFont(QFont("Monospace"));
    layout->addWidget(DebugOutput1, 1);
    auto* panel = new QHBoxLayout;
    auto button = [&](const char* Caption) {
        auto* b = new QPushButton(Caption);
        panel->addWidget(b);
        return b;
    };
    Button1 = button("Clear");
    BreakBtn = button("Break");
    BtFilter = button("Filter...");
    BtSave = button("Save...");
    Button5 = button("Go to Top");
    Button4 = button("Go to Bottom");
    Button7 = button("Show/Hide Status Request");
    CheckBox1 = new QCheckBox("Enable Debug Mode");
    panel->addWidget(CheckBox1);
    layout->addLayout(panel);

    connect(Button1, &QPushButton::clicked, DebugOutput1, &QPlainTextEdit::clear);
    connect(BreakBtn, &QPushButton::clicked, this, [this] {
        // DoBreak returns a callable that may be unset; it is tested first because calling an
        // empty one would fail.
        if (FManager && FManager->DoBreak())
            FManager->DoBreak()();
    });
    connect(BtFilter, &QPushButton::clicked, this, [this] { DenyAllowStatusFilter(); });
    connect(Button7, &QPushButton::clicked, this, [this] { DenyAllowStatusFilter(); });
    connect(BtSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(Button5, &QPushButton::clicked, this, [this] { GoToLine(0); });
    // Blocks count from 0, so with 10 lines the last one is block 9.
    connect(Button4, &QPushButton::clicked, this, [this] { GoToLine(DebugOutput1->blockCount() - 1); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool Checked) {
        if (FManager)
            FManager->SetDebugingEnabled(Checked);
    });
    AskSaveFileName = [this] {
        // Through ExecModal, as every dialog: the other tasks run on, and
        // the dialog is no Qt child of this window while it is open.
        QFileDialog dialog(this, "Save...", QString(), "Debug Text (*.txt)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };

    // Lines come on any thread; one queued call at a time brings them over.
    FSink.SetOnLinesPending([this] {
        // Exchange returns the old value, so only the first of several notifications posts a call:
        // three lines arriving before the drain give one DrainLines. With this as context, Qt
        // drops a call still queued when the window is destroyed.
        if (!FDrainPosted.exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { DrainLines(); }, Qt::QueuedConnection);
    });
    // Comes last, so that the sink's callback and the text box are in place before the first line
    // can arrive.
    if (FManager)
        FManager->SetDebugMemo(&FSink);
}

TDebugWindow::~TDebugWindow() {
    // Another sink may have been set since; only our own is withdrawn, so that the manager keeps
    // no pointer to a destroyed member.
    if (FManager && FManager->DebugMemo() == &FSink)
        FManager->SetDebugMemo(nullptr);
}

void TDebugWindow::DrainLines() {
    // The flag must fall before the sink is emptied. A line arriving in between then posts another
    // call, which at worst finds nothing. In the reverse order such a line could stay waiting
    // until a later one came.
    FDrainPosted.store(false);
    const std::vector<MyAnsiString> lines = FSink.Drain();
    if (lines.empty())
        return;
    QString text;
    for (const MyAnsiString& l : lines) {
        if (!text.isEmpty())
            text += '\n';
        text += ToQt(l);
    }
    // One append for the whole batch, which is cheaper than one per line.
    DebugOutput1->appendPlainText(text);
}

QStringList TDebugWindow::Lines() const {
    return DebugOutput1->toPlainText().split('\n');
}

void TDebugWindow::GoToLine(int Line) {
    QTextBlock block = DebugOutput1->document()->findBlockByNumber(std::max(0, Line));
    QTextCursor cursor(block);
    DebugOutput1->setTextCursor(cursor);
    DebugOutput1->ensureCursorVisible();
}

void TDebugWindow::showEvent(QShowEvent* Event) {
    // The manager's state may have changed while the window was hidden. setChecked does not emit
    // clicked, so this does not write back to the manager.
    CheckBox1->setChecked(FManager && FManager->DebugingEnabled());
    QWidget::showEvent(Event);
}

void TDebugWindow::DenyAllowStatusFilter() {
    if (FManager)
        FManager->DenyAllowStatusFilter();
    // A filter editor that exists is refreshed to show the changed rules.
    if (TFilterEditor* editor = FilterEditor())
        editor->Refresh();
}

void TDebugWindow::Save() {
    const QString name = AskSaveFileName ? AskSaveFileName() : QString();
    if (name.isEmpty())
        return;
    QString file = name;
    // "trace" becomes "trace.txt", while "trace.log" keeps its own suffix.
    if (QFileInfo(file).suffix().isEmpty())
        file += ".txt";
    // The trace is the program's 8-bit text: written as it came, one line per line.
    std::string bytes;
    for (const QString& line : Lines())
        bytes += FromQt(line) + "\n";
    QFile out(file);
    // An existing file is replaced. A write that takes fewer bytes than given counts as a failure,
    // just like a failed open.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        ShowErrorMessage("Cannot write " + FileNameFromQt(file) + ": " +
                         FromQt(out.errorString()));
    }
}

} // namespace vo
