#include "kernel/gui/TIP4Edit.h"

#include "kernel/gui/QtText.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace vo {

namespace {
// The virtual key code the rules know for a Qt key; 0 for keys without one.
int VirtualKey(const QKeyEvent& E) {
    const int k = E.key();
    const bool keypad = E.modifiers() & Qt::KeypadModifier;
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return (keypad ? TIP4EditLogic::VK_NUMPAD0 : TIP4EditLogic::VK_0) + (k - Qt::Key_0);
    switch (k) {
    case Qt::Key_Backspace: return TIP4EditLogic::VK_BACK;
    case Qt::Key_Delete: return TIP4EditLogic::VK_DELETE;
    case Qt::Key_Home: return TIP4EditLogic::VK_HOME;
    case Qt::Key_End: return TIP4EditLogic::VK_END;
    case Qt::Key_Left: return TIP4EditLogic::VK_LEFT;
    case Qt::Key_Right: return TIP4EditLogic::VK_RIGHT;
    case Qt::Key_Space: return TIP4EditLogic::VK_SPACE;
    case Qt::Key_Period: return keypad ? TIP4EditLogic::VK_DECIMAL : TIP4EditLogic::VK_OEM_PERIOD;
    case Qt::Key_Shift: return TIP4EditLogic::VK_SHIFT;
    case Qt::Key_Control: return TIP4EditLogic::VK_CONTROL;
    default: return 0;
    }
}

unsigned ShiftState(const QKeyEvent& E) {
    unsigned s = 0;
    const auto m = E.modifiers();
    if (m & Qt::ShiftModifier)
        s |= TIP4EditLogic::ssShift;
    if (m & Qt::AltModifier)
        s |= TIP4EditLogic::ssAlt;
    if (m & Qt::ControlModifier)
        s |= TIP4EditLogic::ssCtrl;
    return s;
}

} // namespace

TIP4Edit::TIP4Edit(QWidget* Owner) : QObject(Owner) {
    FPanel = new QFrame(Owner);
    FPanel->setAutoFillBackground(true);
    FPanel->setBackgroundRole(QPalette::Base);
    FPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FPanel->resize(15, 21);
    for (int k = 0; k < 4; ++k) {
        auto* e = new QLineEdit(FPanel);
        e->setGeometry(30 * k + 1, 2, 25, 17);
        e->setAlignment(Qt::AlignCenter);
        e->setMaxLength(TIP4EditLogic::MaxLength);
        e->setFrame(false);
        e->setText("0");
        e->setProperty("tag", k);
        e->installEventFilter(this);
        connect(e, &QLineEdit::textEdited, this, [this, k] { Edited(k); });
        FEditor[static_cast<size_t>(k)] = e;
    }
    for (int k = 0; k < 3; ++k) {
        auto* l = new QLabel(".", FPanel);
        l->setGeometry(30 * k + 1 + 25, 2, 5, 17);
        FSeparator[static_cast<size_t>(k)] = l;
    }
}

TIP4Edit::~TIP4Edit() = default;

void TIP4Edit::SetPosition(int ATop, int ALeft) {
    FPanel->move(ALeft, ATop);
}

void TIP4Edit::SetSize(int AHeight, int AWidth) {
    FPanel->resize(AWidth, AHeight);
}

void TIP4Edit::SetVisibility(bool AVisible) {
    FLogic.SetVisibility(AVisible);
    FPanel->setVisible(AVisible);
    FPanel->setEnabled(AVisible);
}

void TIP4Edit::SetIPValue(std::int32_t IPValue) {
    FLogic.SetIPValue(IPValue);
    FromLogic();
}

std::int32_t TIP4Edit::GetIPValue() {
    for (int k = 0; k < 4; ++k)
        FLogic.Editor[static_cast<size_t>(k)].Text = FromQt(FEditor[static_cast<size_t>(k)]->text());
    return FLogic.GetIPValue();
}

int TIP4Edit::IndexOf(QObject* Field) const {
    for (int k = 0; k < 4; ++k)
        if (FEditor[static_cast<size_t>(k)] == Field)
            return k;
    return -1;
}

void TIP4Edit::ToLogic(int Index) {
    QLineEdit* e = FEditor[static_cast<size_t>(Index)];
    TIP4EditLogic::TField& f = FLogic.Editor[static_cast<size_t>(Index)];
    f.Text = FromQt(e->text());
    if (e->hasSelectedText()) {
        f.SelStart = e->selectionStart();
        f.SelLength = static_cast<int>(e->selectedText().size());
    } else {
        f.SelStart = e->cursorPosition();
        f.SelLength = 0;
    }
    FLogic.Focused = Index;
}

void TIP4Edit::FromLogic() {
    FSyncing = true;
    for (int k = 0; k < 4; ++k) {
        QLineEdit* e = FEditor[static_cast<size_t>(k)];
        const TIP4EditLogic::TField& f = FLogic.Editor[static_cast<size_t>(k)];
        const QString text = ToQt(f.Text);
        if (e->text() != text)
            e->setText(text);
        if (f.SelLength > 0)
            e->setSelection(f.SelStart, f.SelLength);
        else
            e->setCursorPosition(f.SelStart);
    }
    FSyncing = false;
}

bool TIP4Edit::eventFilter(QObject* Watched, QEvent* Event) {
    const int index = IndexOf(Watched);
    if (index < 0)
        return QObject::eventFilter(Watched, Event);
    // Entering an octet selects it, so that typing replaces it: by Tab the
    // field does so itself, after a click once the button is released
    // (unless the user dragged a selection of his own).
    if (Event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
        if (!FSyncing && reason != Qt::OtherFocusReason)
            FLogic.AdvancedTo = -1;
        FClickFocused = reason == Qt::MouseFocusReason ? index : -1;
        return false;
    }
    if (Event->type() == QEvent::MouseButtonRelease) {
        QLineEdit* e = FEditor[static_cast<size_t>(index)];
        if (FClickFocused == index && !e->hasSelectedText())
            e->selectAll();
        FClickFocused = -1;
        return false;
    }
    if (Event->type() == QEvent::ContextMenu) {
        // The field's own menu, its Paste taking an address whole.
        QLineEdit* e = FEditor[static_cast<size_t>(index)];
        QMenu* menu = e->createStandardContextMenu();
        for (QAction* a : menu->actions())
            if (a->objectName() == "edit-paste") {
                disconnect(a, &QAction::triggered, nullptr, nullptr);
                connect(a, &QAction::triggered, this, [this, index] { Paste(index); });
            }
        // Shown without a loop of its own: one would let the form go (a
        // script closing it, a device removed) while the menu still runs
        // in it. The menu goes when closed, or with its field.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
        return true;
    }
    if (Event->type() != QEvent::KeyPress)
        return QObject::eventFilter(Watched, Event);
    auto& key = static_cast<QKeyEvent&>(*Event);
    if (key.matches(QKeySequence::Paste)) {
        Paste(index);
        return true;
    }
    const int vk = VirtualKey(key);
    const bool navigation = key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab || key.key() == Qt::Key_Return ||
        key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape;
    if (navigation || (vk == 0 && key.text().isEmpty()))
        return false; // Tab, Enter, Home, ...: the field's and the dialog's own handling
    ToLogic(index);
    const int focused = FLogic.KeyDown(index, vk, ShiftState(key));
    const bool readOnly = FLogic.Editor[static_cast<size_t>(index)].ReadOnly;
    if (focused != index) {
        FromLogic();
        FEditor[static_cast<size_t>(focused)]->setFocus();
        FromLogic(); // the focus change may have moved the selection
        return true; // the key that moved on is used up
    }
    // A digit that begins the octet anew: the field's text is selected, so
    // that the key replaces it.
    const TIP4EditLogic::TField& f = FLogic.Editor[static_cast<size_t>(index)];
    QLineEdit* e = FEditor[static_cast<size_t>(index)];
    if (f.SelLength > 0 && !e->hasSelectedText())
        e->setSelection(f.SelStart, f.SelLength);
    // A key whose character must not be typed; the arrows, Home and End
    // move the caret within the octet (and Shift with them selects).
    const bool caretKey = vk == TIP4EditLogic::VK_LEFT || vk == TIP4EditLogic::VK_RIGHT ||
        vk == TIP4EditLogic::VK_HOME || vk == TIP4EditLogic::VK_END;
    return readOnly && !caretKey;
}

void TIP4Edit::Paste(int Index) {
    for (int k = 0; k < 4; ++k)
        ToLogic(k);
    FLogic.Focused = Index;
    if (!FLogic.Paste(Index, FromQt(QGuiApplication::clipboard()->text())))
        return;
    FromLogic();
    FEditor[static_cast<size_t>(FLogic.Focused)]->setFocus();
    FromLogic();
}

void TIP4Edit::Edited(int Index) {
    if (FSyncing)
        return;
    QLineEdit* e = FEditor[static_cast<size_t>(Index)];
    FLogic.Focused = Index;
    FLogic.Change(Index, FromQt(e->text()), e->cursorPosition());
    FromLogic();
    if (FLogic.Focused != Index) {
        FEditor[static_cast<size_t>(FLogic.Focused)]->setFocus();
        FromLogic();
    }
}

} // namespace vo
