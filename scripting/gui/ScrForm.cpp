/*
 * Lets a script build a window control by control, read and set its values and react to the user.
 * Script calls arrive by number in TScriptForm::Execute, which pops the arguments and enters new
 * widgets in FControls, where later calls find them by name. User actions go the other way: Qt's
 * event handlers and the buttons' signal fire events through the dispatcher and end a pending
 * WaitButton. That wait shares WaitForButton, FWaitResult and WaitingContext with the handlers,
 * which store the result before they continue the script.
 */
#include "scripting/gui/ScrForm.h"

#include "scripting/ScrTaImp.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <charconv>
#include <limits>
#include <string>

#include "kernel/AnsiText.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/TIP4Edit.h"
#include "platform/Exception.h"
#include "scripting/ScrEvtDis.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

namespace {

// Keeps the low 32 bits: 4294967297 becomes 1, and 3232235521 becomes -1062731775.
int32_t ToInt32(int64_t Value) { return static_cast<int32_t>(Value); }

// The whole text must be a number in the 32-bit range: "", "12 " and "2147483648" all raise.
// from_chars takes no leading "+", so that is stepped over first. The parse itself is 64-bit,
// which lets the range test see values just outside 32 bits.
int64_t TextToInt(const MyAnsiString& Text) {
    int64_t v = 0;
    const char* b = Text.data();
    const char* e = b + Text.size();
    if (b != e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, v);
    if (b == e || r.ec != std::errc() || r.ptr != e || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        throw EConvertError("'" + Text + "' is not a valid integer value");
    return v;
}

// Starts the data of one event with its "Event" entry; a caller adds further entries before it
// passes the dictionary to Fire.
TRef<TSLDictionary> EventData(const char* Event) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->AddObject("Event", MakeRef<TSLString>(Event).Get());
    return d;
}

} // namespace

// ---------------------------------------------------------------- TScriptForm

TScriptForm::TScriptForm(int AHeight, int AWidth, const MyAnsiString& ACaption, TEventDispatcher& Dispatcher)
    : QDialog(nullptr), FDispatcher(Dispatcher) {
    // Closing must only hide the window: the script object holds it, can show it again and deletes
    // it in its own destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(ToQt(ACaption));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FScroll = new QScrollArea(this);
    FScroll->setFrameShape(QFrame::NoFrame);
    // The client widget follows the width of the scroll area, while the minimum height set by
    // FitClient keeps it from shrinking below its controls. A window lower than that gets the
    // vertical scroll bar.
    FScroll->setWidgetResizable(true);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FClient = new QWidget(FScroll);
    FScroll->setWidget(FClient);
    layout->addWidget(FScroll);
    resize(AWidth, AHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a free area of 1920 x 1080 at the origin the centre is (959, 539), so a window 400
        // wide and 300 high goes to (759, 389).
        move(area.center() - QPoint(AWidth / 2, AHeight / 2));
    }
}

TScriptForm::~TScriptForm() = default;

// An empty name finds nothing, although unnamed controls are in the list. Entries whose widget is
// gone are passed over, so a caller may use Obj of the result without a null test.
TScriptForm::TControl* TScriptForm::Find(const MyAnsiString& Name) {
    if (Name.empty()) return nullptr;
    for (TControl& c : FControls)
        if (c.Obj && ansi::SameText(c.Name, Name)) return &c;
    return nullptr;
}

const TScriptForm::TControl* TScriptForm::Find(const MyAnsiString& Name) const {
    // The search changes nothing, so the const form can borrow the other one.
    return const_cast<TScriptForm*>(this)->Find(Name);
}

QObject* TScriptForm::FindControl(const MyAnsiString& Name) const {
    const TControl* c = Find(Name);
    return c ? c->Obj.data() : nullptr;
}

QWidget* TScriptForm::FindWidget(const MyAnsiString& Name) const {
    const TControl* c = Find(Name);
    if (!c) return nullptr;
    // The address field is reached through its panel, so "Enable" and "Visible" act on the field
    // as a whole.
    if (c->IP4) return c->IP4->Panel();
    return qobject_cast<QWidget*>(c->Obj.data());
}

// Only a group can hold other controls. An empty or unknown name, or one of another kind of
// control, puts the new control on the client area.
QWidget* TScriptForm::FindParent(const MyAnsiString& Name) {
    if (TControl* c = Find(Name))
        if (c->Kind == TScriptControlKind::sckGroup)
            if (auto* w = qobject_cast<QWidget*>(c->Obj.data())) return w;
    return FClient;
}

// Makes the client area just high enough for its lowest control; it must run again whenever a
// control is added, shown or hidden. Controls inside a group do not count by themselves, only the
// group's own frame does.
void TScriptForm::FitClient() {
    int bottom = 0;
    // isHidden is asked, not isVisible, because children of a window not yet shown are all
    // invisible. QRect's bottom is top + height - 1, hence the + 1: top 10 and height 21 need 31
    // pixels.
    for (QWidget* w : FClient->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isHidden()) bottom = std::max(bottom, w->geometry().bottom() + 1);
    FClient->setMinimumHeight(bottom);
}

void TScriptForm::AddControl(TControl Control, const MyAnsiString& Name) {
    // A second control of the same name is still added and shown, but without a name, and the
    // error is raised last. The name goes on meaning the first control. Empty names never clash,
    // since Find does not match them.
    const bool taken = Find(Name) != nullptr;
    if (!taken) Control.Name = Name;
    // Qt leaves a child added to an already visible window hidden until it is shown.
    if (auto* w = qobject_cast<QWidget*>(Control.Obj.data())) w->show();
    FControls.push_back(std::move(Control));
    FitClient();
    if (taken) throw Exception("A component named " + Name + " already exists");
}

void TScriptForm::Fire(TRef<TSLDictionary> Data) {
    // An id of 0 or less means that the script wants no events; the data is then dropped.
    if (OnFormEventId <= 0) return;
    try {
        FDispatcher.FireEvent(OnFormEventId, Data.Get());
    } catch (const std::exception& e) {
        // Inside the window's own event handling: the script is not told.
        ShowErrorNotice(e.what());
    }
}

// The order matters: the button is recorded first, so that a script woken from WaitButton or
// called by the event can already ask for "LastButton". Then the wait ends, then the event fires,
// and a modal window is closed last.
void TScriptForm::ButtonClick(QPushButton* Button, int32_t ModalResult) {
    LastButton = Button;
    LastButtonResult = ModalResult;
    for (const TControl& c : FControls)
        if (c.Obj == Button) LastButtonName = c.Name;
    if (WaitForButton) {
        // The flag is cleared before the script goes on, so a new wait begun from there is not
        // wiped out. FWaitResult must be set by then too, as WaitButton pushes it when it is
        // entered again.
        WaitForButton = false;
        FWaitResult = ModalResult;
        WaitingContext.Continue(this);
    }
    TRef<TSLDictionary> d = EventData("ButtonClick");
    d->AddObject("Name", MakeRef<TSLString>(LastButtonName).Get());
    d->AddObject("ModalResult", MakeRef<TSLLongint>(ModalResult).Get());
    Fire(d);
    // A button with modal result 0 leaves a modal window open. With another result, done ends the
    // loop, and "Execute" gives the script that number.
    if (ModalResult != 0 && isModal()) done(ModalResult);
}

void TScriptForm::FormClose() {
    if (WaitForButton) {
        WaitForButton = false;
        // The wait ends with modal result 0 (no button).
        FWaitResult = 0;
        WaitingContext.Continue(this);
    }
    Fire(EventData("FormClose"));
}

void TScriptForm::closeEvent(QCloseEvent* Event) {
    // The script's wait is ended and the event fired before QDialog handles the closing.
    FormClose();
    QDialog::closeEvent(Event);
}

void TScriptForm::keyPressEvent(QKeyEvent* Event) {
    const int key = Event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Escape looks for a button with modal result 2, Return and Enter for one with 1. A hidden
        // or disabled match is skipped and the search goes on. The click takes the same way as the
        // mouse, through ButtonClick.
        const int32_t wanted = key == Qt::Key_Escape ? 2 : 1;
        for (const TControl& c : FControls) {
            if (c.Kind != TScriptControlKind::sckButton || c.ModalResult != wanted) continue;
            auto* b = qobject_cast<QPushButton*>(c.Obj.data());
            if (b && b->isVisible() && b->isEnabled()) {
                b->click();
                return;
            }
        }
        // No such button: the keys do nothing (the window stays).
        Event->accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TScriptForm::mousePressEvent(QMouseEvent* Event) {
    // Qt hands a mouse press that a child does not accept to its parent, so a press on the empty
    // client area arrives here.
    Fire(EventData("FormClick"));
    QDialog::mousePressEvent(Event);
}

void TScriptForm::changeEvent(QEvent* Event) {
    // The event type is the same for gaining and losing activation; the test of isActiveWindow
    // picks the loss, and isVisible leaves out a window that is being hidden.
    if (Event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        Fire(EventData("FormDeactivate"));
    QDialog::changeEvent(Event);
}

// Entered twice for one wait. The first pass sets the user value to 1 and puts the script to
// sleep; the second finds it set, resets it for the next call and pushes the result. The method
// has no arguments, so nothing is popped on either pass.
void TScriptForm::WaitButton(TContextInterface& Ctx) {
    if (Ctx.GetUserValue() != 0) {
        // The wait has ended.
        Ctx.SetUserValue(0);
        Ctx.PushLongint(FWaitResult);
        return;
    }
    if (NoUserAtScreen()) throw Exception(NoUserText("Form.WaitButton"));
    if (!isVisible()) show();
    WaitForButton = true;
    // 0 stands until a button stores its own result, so a wait that ends without a button gives 0.
    FWaitResult = 0;
    Ctx.SetUserValue(1);
    WaitingContext.Wait(Ctx, this);
}

MyAnsiString TScriptForm::GetStrVal(const MyAnsiString& Name) {
    // Tested before the controls, so a control with exactly this name cannot be read here.
    if (Name == "LastButton") return LastButton ? LastButtonName : MyAnsiString();
    const TControl* c = Find(Name);
    if (!c) return {};
    // (The script's string keeps the letters code page 1252 lacks, a file
    // name typed in an edit with them: TSLString gives a drive "?" for each.)
    switch (c->Kind) {
    case TScriptControlKind::sckEdit: return FileNameFromQt(qobject_cast<QLineEdit*>(c->Obj.data())->text());
    case TScriptControlKind::sckLabel: return FileNameFromQt(qobject_cast<QLabel*>(c->Obj.data())->text());
    case TScriptControlKind::sckButton: return FileNameFromQt(qobject_cast<QPushButton*>(c->Obj.data())->text());
    case TScriptControlKind::sckCombo: {
        auto* combo = qobject_cast<QComboBox*>(c->Obj.data());
        // A combo box without a selection gives an empty text.
        return combo->currentIndex() < 0 ? MyAnsiString() : FileNameFromQt(combo->currentText());
    }
    default: return {};
    }
}

void TScriptForm::SetStrVal(const MyAnsiString& Value, const MyAnsiString& Name) {
    if (Name == "Caption") {
        setWindowTitle(ToQt(Value));
        return;
    }
    const TControl* c = Find(Name);
    if (!c) return;
    switch (c->Kind) {
    case TScriptControlKind::sckEdit: qobject_cast<QLineEdit*>(c->Obj.data())->setText(ToQt(Value)); return;
    case TScriptControlKind::sckLabel: qobject_cast<QLabel*>(c->Obj.data())->setText(ToQt(Value)); return;
    case TScriptControlKind::sckButton: qobject_cast<QPushButton*>(c->Obj.data())->setText(ToQt(Value)); return;
    case TScriptControlKind::sckCombo: {
        auto* combo = qobject_cast<QComboBox*>(c->Obj.data());
        // findText gives -1 when no item matches exactly, and index -1 clears the selection.
        combo->setCurrentIndex(combo->findText(ToQt(Value), Qt::MatchExactly | Qt::MatchCaseSensitive));
        return;
    }
    default: return;
    }
}

// An unknown name or a kind without a number gives -1, and so does a combo box without a
// selection. An edit or label whose text is not an integer raises through TextToInt.
int64_t TScriptForm::GetIntVal(const MyAnsiString& Name) {
    if (Name == "LastButton") return LastButton ? LastButtonResult : 0;
    const TControl* c = Find(Name);
    if (!c) return -1;
    switch (c->Kind) {
    case TScriptControlKind::sckEdit: return TextToInt(FromQt(qobject_cast<QLineEdit*>(c->Obj.data())->text()));
    case TScriptControlKind::sckLabel: return TextToInt(FromQt(qobject_cast<QLabel*>(c->Obj.data())->text()));
    case TScriptControlKind::sckButton: return c->ModalResult;
    case TScriptControlKind::sckCheck: return qobject_cast<QCheckBox*>(c->Obj.data())->isChecked() ? 1 : 0;
    case TScriptControlKind::sckRadio: return qobject_cast<QRadioButton*>(c->Obj.data())->isChecked() ? 1 : 0;
    case TScriptControlKind::sckCombo: return qobject_cast<QComboBox*>(c->Obj.data())->currentIndex();
    // The unsigned cast keeps addresses with the top bit set positive: the bits of -1062731775
    // come out as 3232235521. SetIntVal wraps that number back to the same bits.
    case TScriptControlKind::sckIP4: return static_cast<uint32_t>(c->IP4->GetIPValue());
    default: return -1;
    }
}

// Unknown names are ignored, and so are buttons, whose modal result stays the one given when they
// were added.
void TScriptForm::SetIntVal(int64_t Value, const MyAnsiString& Name) {
    const TControl* c = Find(Name);
    if (!c) return;
    const int32_t v = ToInt32(Value);
    switch (c->Kind) {
    case TScriptControlKind::sckEdit:
        qobject_cast<QLineEdit*>(c->Obj.data())->setText(QString::number(v));
        return;
    case TScriptControlKind::sckLabel: qobject_cast<QLabel*>(c->Obj.data())->setText(QString::number(v)); return;
    case TScriptControlKind::sckCheck: qobject_cast<QCheckBox*>(c->Obj.data())->setChecked(v != 0); return;
    case TScriptControlKind::sckRadio: qobject_cast<QRadioButton*>(c->Obj.data())->setChecked(v != 0); return;
    case TScriptControlKind::sckCombo: {
        auto* combo = qobject_cast<QComboBox*>(c->Obj.data());
        // An index outside the list clears the selection: with 3 items, 0 to 2 select and 3 gives
        // -1.
        combo->setCurrentIndex(v >= 0 && v < combo->count() ? v : -1);
        return;
    }
    case TScriptControlKind::sckIP4: c->IP4->SetIPValue(v); return;
    default: return;
    }
}

void TScriptForm::SetBorderStyle(const MyAnsiString& Style) {
    TScriptFormBorder border;
    // An unknown style changes nothing.
    if (!ParseBorderStyle(Style, border)) return;
    FBorder = border;
    const QSize s = size();
    setFixedSize(s);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (border == TScriptFormBorder::sfbSingle) flags |= Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint;
    // setWindowFlags hides the window, so whether it was visible must be read before and the
    // window shown again after.
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown) show();
}

void TScriptForm::Execute(int32_t Id, TContextInterface& Ctx) {
    // Declarators in one declaration are evaluated from left to right, so the order of the names
    // below is the order in which arguments leave the stack. Swapping two of them swaps the
    // script's arguments.
    auto popInt = [&] { return ToInt32(Ctx.PopLongint()); };
    switch (Id) {
    case 0:
        if (NoUserAtScreen()) throw Exception(NoUserText("Form.Execute"));
        // Returns once the window's modal loop has ended; the number pushed is the modal result.
        Ctx.PushLongint(ExecModal(*this));
        return;
    case 1: show(); return;
    case 2: hide(); return;
    case 3: { // AddLabel
        const int top = popInt(), left = popInt();
        const MyAnsiString caption = Ctx.PopKeptString(), parent = Ctx.PopString(), name = Ctx.PopString();
        auto* label = new QLabel(ToQt(caption), FindParent(parent));
        label->move(left, top);
        label->adjustSize();
        AddControl({{}, TScriptControlKind::sckLabel, label}, name);
        return;
    }
    case 4: // AddEdit
    case 31: { // AddPasswordEdit
        const int top = popInt(), left = popInt();
        const MyAnsiString text = Ctx.PopKeptString(), parent = Ctx.PopString(), name = Ctx.PopString();
        auto* edit = new QLineEdit(FindParent(parent));
        // The default sizes are read when a control is made, so a later size call affects only
        // controls added after it.
        edit->setGeometry(left, top, DefEditWidth, DefEditHeight);
        if (Id == 31) edit->setEchoMode(QLineEdit::Password);
        AddControl({{}, TScriptControlKind::sckEdit, edit}, name);
        edit->setText(ToQt(text));
        return;
    }
    case 5: { // AddButton
        const int top = popInt(), left = popInt(), result = popInt();
        const MyAnsiString caption = Ctx.PopKeptString(), parent = Ctx.PopString(), name = Ctx.PopString();
        auto* button = new QPushButton(ToQt(caption), FindParent(parent));
        button->setGeometry(left, top, DefButtonWidth, DefButtonHeight);
        // QDialog would otherwise let whichever button has the focus become the default one; here
        // only a button with modal result 1 is.
        button->setAutoDefault(false);
        if (result == 1) button->setDefault(true);
        // The lambda keeps its own copies of button and result, as the locals are gone when the
        // click comes.
        connect(button, &QPushButton::clicked, this, [this, button, result] { ButtonClick(button, result); });
        TControl c{{}, TScriptControlKind::sckButton, button};
        c.ModalResult = result;
        AddControl(std::move(c), name);
        return;
    }
    case 6: WaitButton(Ctx); return;
    case 7: Ctx.PushKeptString(GetStrVal(Ctx.PopString())); return;
    case 8: {
        const MyAnsiString value = Ctx.PopKeptString(), name = Ctx.PopString();
        SetStrVal(value, name);
        return;
    }
    case 9: Ctx.PushLongint(GetIntVal(Ctx.PopString())); return;
    case 10: {
        const int64_t value = Ctx.PopLongint();
        SetIntVal(value, Ctx.PopString());
        return;
    }
    case 11: { // AddGroup
        // The size comes off the stack before the position, unlike in the calls for the other
        // controls.
        const int height = popInt(), width = popInt(), top = popInt(), left = popInt();
        const MyAnsiString caption = Ctx.PopKeptString(), parent = Ctx.PopString(), name = Ctx.PopString();
        auto* group = new QGroupBox(ToQt(caption), FindParent(parent));
        group->setGeometry(left, top, width, height);
        AddControl({{}, TScriptControlKind::sckGroup, group}, name);
        return;
    }
    case 12: // AddCheck
    case 13: { // AddRadio
        const int top = popInt(), left = popInt();
        const bool checked = Ctx.PopLongint() != 0;
        const MyAnsiString caption = Ctx.PopKeptString(), parent = Ctx.PopString(), name = Ctx.PopString();
        QWidget* p = FindParent(parent);
        if (Id == 12) {
            auto* box = new QCheckBox(ToQt(caption), p);
            box->setGeometry(left, top, DefCheckWidth, DefCheckHeight);
            box->setChecked(checked);
            AddControl({{}, TScriptControlKind::sckCheck, box}, name);
        } else {
            auto* radio = new QRadioButton(ToQt(caption), p);
            radio->setGeometry(left, top, DefRadioWidth, DefRadioHeight);
            radio->setChecked(checked);
            AddControl({{}, TScriptControlKind::sckRadio, radio}, name);
        }
        return;
    }
    case 14: { // Enable
        const bool enabled = Ctx.PopLongint() != 0;
        // The name is popped inside the condition, so it leaves the stack even when no control has
        // it.
        if (QWidget* w = FindWidget(Ctx.PopString())) w->setEnabled(enabled);
        return;
    }
    case 15:
    case 16:
    case 17:
    case 18:
    case 20: {
        const int height = popInt(), width = popInt();
        // Id - 15 is the row: 15 edit, 16 button, 17 check, 18 radio, 20 combo in row 5. The empty
        // row 4 stands for 19, which adds a combo box and has its own case, so the null pointers
        // are not reached.
        int* target[][2] = {{&DefEditHeight, &DefEditWidth},
                            {&DefButtonHeight, &DefButtonWidth},
                            {&DefCheckHeight, &DefCheckWidth},
                            {&DefRadioHeight, &DefRadioWidth},
                            {nullptr, nullptr},
                            {&DefComboHeight, &DefComboWidth}};
        *target[Id - 15][0] = height;
        *target[Id - 15][1] = width;
        return;
    }
    case 19: { // AddCombo
        const int top = popInt(), left = popInt();
        const MyAnsiString parent = Ctx.PopString(), name = Ctx.PopString();
        auto* combo = new QComboBox(FindParent(parent));
        combo->setEditable(false);
        combo->setGeometry(left, top, DefComboWidth, DefComboHeight);
        AddControl({{}, TScriptControlKind::sckCombo, combo}, name);
        return;
    }
    case 21: { // AddString
        const MyAnsiString item = Ctx.PopKeptString(), name = Ctx.PopString();
        const TControl* c = Find(name);
        if (c && c->Kind == TScriptControlKind::sckCombo) {
            auto* combo = qobject_cast<QComboBox*>(c->Obj.data());
            // In Qt the first item added to an empty combo box becomes the current one; putting
            // the old index back, -1 there, undoes that.
            const int index = combo->currentIndex();
            combo->addItem(ToQt(item));
            // Items are added without a selection (a drop-down list shows none).
            combo->setCurrentIndex(index);
        }
        return;
    }
    case 22: OnFormEventId = popInt(); return;
    case 23: SetBorderStyle(Ctx.PopString()); return;
    case 24: {
        const QRect frame = frameGeometry();
        // The height is pushed first, so the width lies on top of the stack.
        Ctx.PushLongint(frame.height());
        Ctx.PushLongint(frame.width());
        return;
    }
    case 25: {
        const int height = popInt(), width = popInt();
        const QRect frame = frameGeometry();
        // The script gives the outer size, while Qt sets the size without the frame. With a frame
        // of 408 around a width of 400, a wanted 500 becomes 492; a size smaller than the frame
        // ends at 0.
        const int w = std::max(0, width - (frame.width() - this->width()));
        const int h = std::max(0, height - (frame.height() - this->height()));
        // After SetBorderStyle the minimum and maximum size are equal and resize could not change
        // it, so both limits are moved.
        if (FBorder != TScriptFormBorder::sfbSizeable)
            setFixedSize(w, h);
        else
            resize(w, h);
        return;
    }
    case 26: {
        const QRect frame = frameGeometry();
        Ctx.PushLongint(frame.top());
        Ctx.PushLongint(frame.left());
        return;
    }
    case 27: {
        const int top = popInt(), left = popInt();
        // For a window, move places the corner of the frame, which is also what "GetPosition"
        // reports, so a position read can be set again.
        move(left, top);
        return;
    }
    case 28: { // Visible
        const bool visible = Ctx.PopLongint() != 0;
        if (QWidget* w = FindWidget(Ctx.PopString())) w->setVisible(visible);
        // A control shown or hidden can change which one is lowest, and with it the height to
        // scroll.
        FitClient();
        return;
    }
    case 29: { // AddLabelWithSize
        const bool bold = Ctx.PopBoolean();
        const int size = popInt(), top = popInt(), left = popInt();
        const MyAnsiString caption = Ctx.PopKeptString(), parent = Ctx.PopString(), name = Ctx.PopString();
        auto* label = new QLabel(ToQt(caption), FindParent(parent));
        QFont font = label->font();
        // Qt accepts only point sizes above 0; 0 or less keeps the label's usual size.
        if (size > 0) font.setPointSize(size);
        font.setBold(bold);
        label->setFont(font);
        label->move(left, top);
        // The size is fitted after the font is set, because it follows from the font.
        label->adjustSize();
        AddControl({{}, TScriptControlKind::sckLabel, label}, name);
        return;
    }
    case 30: { // AddIP4AddressEdit
        // Position first, then width before height; AddGroup pops its four numbers in another
        // order.
        const int top = popInt(), left = popInt(), width = popInt(), height = popInt();
        const MyAnsiString parent = Ctx.PopString(), name = Ctx.PopString();
        (void)parent; // the field always lies on the window itself
        auto* ip4 = new TIP4Edit(FClient);
        ip4->SetPosition(top, left);
        ip4->SetSize(height, width);
        // The field is entered twice: Obj lets Find notice when it is gone, and IP4 gives typed
        // access to its value and panel.
        TControl c{{}, TScriptControlKind::sckIP4, ip4};
        c.IP4 = ip4;
        AddControl(std::move(c), name);
        return;
    }
    default: return;
    }
}

// ---------------------------------------------------------------- object and class

TFormScriptObject::TFormScriptObject(int AHeight, int AWidth, const MyAnsiString& ACaption,
                                     TEventDispatcher& Dispatcher)
    : FForm(new TScriptForm(AHeight, AWidth, ACaption, Dispatcher)) {}

TFormScriptObject::~TFormScriptObject() {
    // A window shown modally is inside its own loop: it goes once that ends.
    if (FForm && FForm->isModal()) {
        // deleteLater only posts the deletion; reject then ends the modal loop, so the window
        // outlives the calls still running in it.
        FForm->deleteLater();
        FForm->reject();
    } else {
        delete FForm.data();
    }
}

MyAnsiString TFormScriptClass::GetMethodName(int32_t Id) {
    // The position is the method number in TScriptForm::Execute, from 0 "Execute" to 31
    // "AddPasswordEdit"; a new name belongs at the end, or the later numbers shift.
    static const char* const names[] = {"Execute", "Show", "Hide", "AddLabel",
                                        "AddEdit", "AddButton", "WaitButton", "GetStrVal",
                                        "SetStrVal", "GetIntVal", "SetIntVal", "AddGroup",
                                        "AddCheck", "AddRadio", "Enable", "SetEditSize",
                                        "SetButtonSize", "SetCheckSize", "SetRadioSize", "AddCombo",
                                        "SetComboSize", "AddString", "SetOnFormEvent", "SetBorderStyle",
                                        "GetSize", "SetSize", "GetPosition", "SetPosition",
                                        "Visible", "AddLabelWithSize", "AddIP4AddressEdit",
                                        "AddPasswordEdit"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

std::unique_ptr<TFormScriptObject> TFormScriptClass::NewObject(TContextInterface& Ctx) {
    // The height is popped before the width, and the constructor takes them in that order too.
    const int height = ToInt32(Ctx.PopLongint());
    const int width = ToInt32(Ctx.PopLongint());
    const MyAnsiString caption = Ctx.PopKeptString();
    // Without a dispatcher of its own the class uses the shared one from EventDispatcher(). The
    // form keeps a reference, so the dispatcher must outlive it.
    return std::make_unique<TFormScriptObject>(height, width, caption,
                                               FDispatcher ? *FDispatcher : EventDispatcher());
}

TFormScriptClass& FormScriptClass() {
    // Made at the first call and then shared by all callers.
    static TFormScriptClass cls;
    return cls;
}

} // namespace vo
