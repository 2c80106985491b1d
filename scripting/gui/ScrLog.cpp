/*
 * Shows a script's output in a log window and lets the script drive that window by numbered
 * methods. A call arrives in TLogMemoScriptObject::Execute, which pops the arguments from the
 * context, works on the TScrLogForm and pushes the result. The window holds a plain and a rich
 * memo, and FRich picks the one that text, font and colour calls reach. The window can outlive the
 * object: its owner pointer tells closeEvent whether a script object still stands behind it, so
 * Close and the object's destructor both clear that pointer before they let the window go.
 */
#include "scripting/gui/ScrLog.h"

#include "scripting/ScrTaImp.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "scripting/ScrGuiRules.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Exe.h"

namespace vo {

namespace {

// Red sits in the lowest byte, then green, then blue; the top byte is dropped. 0x0000FF gives pure
// red, 0xFF0000 pure blue.
QColor FromColorValue(int32_t Value) {
    const auto v = static_cast<uint32_t>(Value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// The reverse of FromColorValue, with the top byte left zero, so the result is never negative: red
// 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
int32_t ToColorValue(const QColor& Color) {
    return static_cast<int32_t>(static_cast<uint32_t>(Color.red()) | static_cast<uint32_t>(Color.green()) << 8 |
                                static_cast<uint32_t>(Color.blue()) << 16);
}

} // namespace

// ---------------------------------------------------------------- window

TScrLogForm::TScrLogForm() : QWidget(nullptr, Qt::Window) {
    setWindowTitle("Script window");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ProgressPanel = new QFrame(this);
    ProgressPanel->setFixedHeight(57);
    auto* grid = new QVBoxLayout(ProgressPanel);
    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(new QLabel("Action:", ProgressPanel));
    ActionLabel = new QLabel("...", ProgressPanel);
    actionRow->addWidget(ActionLabel, 1);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel("Progress:", ProgressPanel));
    ProgressBar = new QProgressBar(ProgressPanel);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(100);
    progressRow->addWidget(ProgressBar, 1);
    grid->addLayout(actionRow);
    grid->addLayout(progressRow);
    ProgressPanel->hide();
    layout->addWidget(ProgressPanel);

    // Both memos sit in the same layout with the same stretch. A hidden widget takes no room
    // there, so the visible memo fills the window.
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    layout->addWidget(Memo, 1);
    RichMemo = new QTextEdit(this);
    RichMemo->setReadOnly(true);
    RichMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichMemo->hide();
    layout->addWidget(RichMemo, 1);
    // FInsert is the format of rich text still to come. It starts with the memo's font and black,
    // so the font and colour getters have an answer before the script sets anything.
    FInsert.setFont(RichMemo->font());
    FInsert.setForeground(QColor(Qt::black));

    StatusBar = new QStatusBar(this);
    StatusPanel = new QLabel(StatusBar);
    StatusPanel->setMinimumWidth(200);
    StatusBar->addWidget(StatusPanel);
    StatusBar->hide();
    layout->addWidget(StatusBar);

    resize(528, 295);
    // The offset is half of 528 by 295, rounded down, which centres the window. Without a screen
    // it stays where the platform puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(264, 147));
}

TScrLogForm::~TScrLogForm() = default;

QString TScrLogForm::Text() const { return FRich ? RichMemo->toPlainText() : Memo->toPlainText(); }

// Starts a new line for the text. repaint() draws at once instead of queueing, so the line shows
// even while a script keeps the thread away from its event loop.
void TScrLogForm::Log(const MyAnsiString& Text) {
    if (FRich) {
        QTextCursor c(RichMemo->document());
        c.movePosition(QTextCursor::End);
        // An empty document already holds one empty block, and the first text goes into it; a
        // block inserted there would leave a blank first line.
        if (!RichMemo->document()->isEmpty()) c.insertBlock();
        c.insertText(ToQt(Text), FInsert);
        // The local cursor only edits the document; handing it to the memo scrolls the view to the
        // new end.
        RichMemo->setTextCursor(c);
        RichMemo->viewport()->repaint();
    } else {
        Memo->appendPlainText(ToQt(Text));
        Memo->viewport()->repaint();
    }
}

void TScrLogForm::AddToLine(const MyAnsiString& Text) {
    // Appended at the end of the last line; before any line it starts the
    // first one. The text that stands on the line keeps its attributes.
    if (FRich) {
        QTextCursor c(RichMemo->document());
        c.movePosition(QTextCursor::End);
        c.insertText(ToQt(Text), FInsert);
        RichMemo->setTextCursor(c);
        RichMemo->viewport()->repaint();
    } else {
        // Goes through a document cursor because appendPlainText would begin a new paragraph.
        QTextCursor c(Memo->document());
        c.movePosition(QTextCursor::End);
        c.insertText(ToQt(Text));
        Memo->viewport()->repaint();
    }
}

// Empties only the current memo. FInsert is untouched, so a font or colour set earlier still
// applies to rich text logged afterwards.
void TScrLogForm::ClearText() {
    if (FRich)
        RichMemo->clear();
    else
        Memo->clear();
}

// Only switches which memo is shown and addressed. No text is carried over: each memo keeps its
// own content, font and colour, which return when the mode is switched back.
void TScrLogForm::SetUseRichEdit(bool Value) {
    FRich = Value;
    RichMemo->setVisible(Value);
    Memo->setVisible(!Value);
}

QFont TScrLogForm::CurrentFont() const { return FRich ? FInsert.font() : Memo->font(); }

// In rich mode the font affects only text inserted later; in plain mode it changes the whole memo,
// lines already logged included.
void TScrLogForm::SetCurrentFont(const QFont& Font) {
    if (FRich)
        FInsert.setFont(Font);
    else
        Memo->setFont(Font);
}

int32_t TScrLogForm::FontColor() const {
    if (FRich) return ToColorValue(FInsert.foreground().color());
    return ToColorValue(Memo->palette().color(QPalette::Text));
}

void TScrLogForm::SetFontColor(int32_t Color) {
    if (FRich) {
        FInsert.setForeground(FromColorValue(Color));
        return;
    }
    // The palette is copied, changed in one role and set back, so the memo's other colours stay.
    QPalette p = Memo->palette();
    p.setColor(QPalette::Text, FromColorValue(Color));
    Memo->setPalette(p);
}

void TScrLogForm::closeEvent(QCloseEvent* Event) {
    // No script object is left to free the window, so closing does it. deleteLater is needed
    // because the window is still handling its own event here.
    if (!FOwner) {
        Event->accept();
        deleteLater();
        return;
    }
    // The accepted event only hides the window. The object still holds it, and its destructor
    // settles what becomes of it.
    if (AbortScriptOnWindowClose) {
        FOwner->AbortScript();
        Event->accept();
        return;
    }
    Event->ignore();
    MessageDlg("A script is still running, please wait!", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
}

// ---------------------------------------------------------------- object

TLogMemoScriptObject::TLogMemoScriptObject() : MemoForm(new TScrLogForm()) { MemoForm->SetOwner(this); }

// The owner is cleared first, because a window left on screen would otherwise call into a
// destroyed object when the user closes it.
TLogMemoScriptObject::~TLogMemoScriptObject() {
    if (!MemoForm) return;
    MemoForm->SetOwner(nullptr);
    // A window on screen stays when its script ends, so that the user can
    // read what the script logged; closing it frees it. A window never shown
    // goes with its object (unless the script let it remain).
    if (!FRemain && !MemoForm->isVisible())
        MemoForm->deleteLater();
}

// Has no effect until method 23 has stored a context; that method also sets the flag that leads
// closeEvent here.
void TLogMemoScriptObject::AbortScript() {
    if (!FContext) return;
    TScriptTaskInterface* task = FContext->ScriptTask();
    // Also while the script sleeps in a wait: the task ends the run.
    if (task && task->GetRunning()) task->Abort();
}

// The texts a person reads, in the window and on the terminal, keep the
// letters code page 1252 lacks.
void TLogMemoScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    // f is null once method 17 has let the window go. Arguments are still popped and results still
    // pushed then, as 0 or empty text, so the script's stack stays balanced.
    TScrLogForm* f = MemoForm.data();
    auto popInt = [&] { return static_cast<int32_t>(Ctx.PopLongint()); };
    switch (Id) {
    case 0: {
        const MyAnsiString text = Ctx.PopKeptString();
        if (f) f->Log(text);
        // Stands outside the check for f, so the text reaches the console even without a window.
        ScriptConsoleLine(text);
        return;
    }
    case 1:
        if (f) f->ClearText();
        return;
    case 2:
        if (f) f->show();
        return;
    case 3:
        if (f) f->hide();
        return;
    case 4: {
        const MyAnsiString caption = Ctx.PopKeptString();
        if (f) f->setWindowTitle(ToQt(caption));
        return;
    }
    case 5: Ctx.PushString(f ? FromQt(f->windowTitle()) : MyAnsiString()); return;
    case 6: {
        const MyAnsiString name = Ctx.PopString();
        if (!f) return;
        // The change is made on a copy of the current font, so size and style survive a new
        // family.
        QFont font = f->CurrentFont();
        font.setFamily(ToQt(name));
        f->SetCurrentFont(font);
        return;
    }
    case 7: Ctx.PushString(f ? FromQt(f->CurrentFont().family()) : MyAnsiString()); return;
    case 8: {
        const int32_t size = popInt();
        // QFont accepts only point sizes above zero; other values leave the font as it was.
        if (!f || size <= 0) return;
        QFont font = f->CurrentFont();
        font.setPointSize(size);
        f->SetCurrentFont(font);
        return;
    }
    case 9: Ctx.PushLongint(f ? f->CurrentFont().pointSize() : 0); return;
    case 10: {
        const TStyleLetters s = ParseStyleLetters(Ctx.PopString());
        if (!f) return;
        QFont font = f->CurrentFont();
        font.setBold(s.Bold);
        font.setItalic(s.Italic);
        font.setUnderline(s.Underline);
        font.setStrikeOut(s.StrikeOut);
        f->SetCurrentFont(font);
        return;
    }
    case 11: {
        if (!f) {
            Ctx.PushString("");
            return;
        }
        const QFont font = f->CurrentFont();
        Ctx.PushString(StyleLettersText({font.bold(), font.italic(), font.underline(), font.strikeOut()}));
        return;
    }
    case 12: {
        // Height lies on top of the stack. Declarators are evaluated from left to right, so their
        // order here is the pop order.
        const int32_t height = popInt(), width = popInt();
        if (f) f->resize(std::max(0, width), std::max(0, height));
        return;
    }
    case 13:
        // Height goes last and ends on top, as SetSize expects: 528 by 295 pushes 528, then 295,
        // and 295 comes off first as the height.
        Ctx.PushLongint(f ? f->width() : 0);
        Ctx.PushLongint(f ? f->height() : 0);
        return;
    case 14: {
        const int32_t top = popInt(), left = popInt();
        if (f) f->move(left, top);
        return;
    }
    case 15:
        // Left goes first and top last, so the pair can be passed straight back to SetPosition.
        Ctx.PushLongint(f ? f->x() : 0);
        Ctx.PushLongint(f ? f->y() : 0);
        return;
    case 16: FRemain = true; return;
    case 17: // Close
        if (f) {
            // Without an owner closeEvent takes its first branch and schedules the freeing; with
            // one it would abort the script or refuse to close.
            f->SetOwner(nullptr);
            f->close();
        }
        // The window is now waiting to be freed, so later calls and the destructor must not reach
        // it.
        MemoForm = nullptr;
        return;
    case 18: {
        const bool show = Ctx.PopBoolean();
        if (f) f->StatusBar->setVisible(show);
        return;
    }
    case 19: {
        const MyAnsiString text = Ctx.PopKeptString();
        if (f) f->StatusPanel->setText(ToQt(text));
        return;
    }
    case 20: {
        const bool show = Ctx.PopBoolean();
        if (f) f->ProgressPanel->setVisible(show);
        return;
    }
    case 21: {
        const MyAnsiString text = Ctx.PopKeptString();
        if (f) f->ActionLabel->setText(ToQt(text));
        return;
    }
    case 22: {
        const int32_t position = popInt();
        FProgress = position;
        // QProgressBar ignores values outside its range, so 150 is shown as 100 instead of leaving
        // the bar where it stood. FProgress keeps the unclamped number.
        if (f) f->ProgressBar->setValue(std::clamp(position, 0, 100));
        return;
    }
    case 23: {
        const bool abort = Ctx.PopBoolean();
        // The context is kept for AbortScript. For another implementation of the interface the
        // cast gives null and FContext keeps its earlier value.
        if (auto* impl = dynamic_cast<TContextInterfaceImplementation*>(&Ctx)) FContext = impl->Context();
        if (f) f->AbortScriptOnWindowClose = abort;
        return;
    }
    case 24: {
        const MyAnsiString text = Ctx.PopKeptString();
        if (f) f->AddToLine(text);
        ScriptConsoleAppend(text);
        return;
    }
    case 25: {
        const bool rich = Ctx.PopBoolean();
        if (f) f->SetUseRichEdit(rich);
        return;
    }
    case 26: {
        const int32_t color = popInt();
        if (f) f->SetFontColor(color);
        return;
    }
    case 27: Ctx.PushLongint(f ? f->FontColor() : 0); return;
    // An unknown id neither pops nor pushes.
    default: return;
    }
}

// A name's position in the table is the id that Execute switches on, so both must change together.
// The 28 names cover 0 to 27; -1 or 28 gives an empty name.
MyAnsiString TLogMemoScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"Log",
                                        "Clear",
                                        "Show",
                                        "Hide",
                                        "SetCaption",
                                        "GetCaption",
                                        "SetFontName",
                                        "GetFontName",
                                        "SetFontSize",
                                        "GetFontSize",
                                        "SetFontStyle",
                                        "GetFontStyle",
                                        "SetSize",
                                        "GetSize",
                                        "SetPosition",
                                        "GetPosition",
                                        "Remain",
                                        "Close",
                                        "ShowStatusBar",
                                        "SetStatusMsg",
                                        "ShowProgressPanel",
                                        "SetActionText",
                                        "SetProgress",
                                        "AbortScriptOnWindowClose",
                                        "AddToLine",
                                        "SetUseRichEdit",
                                        "SetFontColor",
                                        "GetFontColor"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

// The instance is built on the first call, and later calls return the same one.
TLogMemoScriptClass& LogMemoScriptClass() {
    static TLogMemoScriptClass cls;
    return cls;
}

} // namespace vo
