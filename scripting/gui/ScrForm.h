#pragma once
// The script class "Form": a dialog window a script builds at run time.
// Labels, edits, password and IPv4 address fields, buttons, check boxes,
// radio buttons, combo boxes and group boxes are added by name; the values
// are read and written by name (names match without regard to case); the
// window is shown modally ("Execute", inside the script's step) or not, and
// a script may sleep until a button is clicked ("WaitButton"). Its events
// reach the script through the event dispatcher.
//
// Methods (arguments popped in this order; a script pushes them in reverse):
//   0 "Execute"  -> modal result     1 "Show"     2 "Hide"
//   3 "AddLabel"          top, left, caption, parent, name
//   4 "AddEdit"           top, left, text, parent, name
//   5 "AddButton"         top, left, modal result, caption, parent, name
//                         (1: default button, Enter; 2: cancel button, Escape)
//   6 "WaitButton"  -> the clicked button's modal result, 0 when the window
//                      was closed
//   7 "GetStrVal" name -> string      8 "SetStrVal" value, name
//   9 "GetIntVal" name -> integer    10 "SetIntVal" value, name
//  11 "AddGroup"          height, width, top, left, caption, parent, name
//  12 "AddCheck"          top, left, checked, caption, parent, name
//  13 "AddRadio"          top, left, checked, caption, parent, name
//  14 "Enable"            enabled, name
//  15 "SetEditSize" 16 "SetButtonSize" 17 "SetCheckSize" 18 "SetRadioSize"
//                         height, width (of the controls added later)
//  19 "AddCombo"          top, left, parent, name
//  20 "SetComboSize"      height, width
//  21 "AddString"         item, combo name
//  22 "SetOnFormEvent"    event id (0 or less: no events)
//  23 "SetBorderStyle"    "SINGLE" or "DIALOG", any case
//  24 "GetSize"      -> height, width (width on top)   25 "SetSize" height, width
//  26 "GetPosition"  -> top, left (left on top)         27 "SetPosition" top, left
//  28 "Visible"           visible, name
//  29 "AddLabelWithSize"  bold, font size, top, left, caption, parent, name
//  30 "AddIP4AddressEdit" top, left, width, height, parent, name
//  31 "AddPasswordEdit"   top, left, text, parent, name
// The IPv4 field's value is read as an unsigned 32-bit number (the first
// field the most significant byte).
#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

#include "scripting/ScrGuiRules.h"
#include "scripting/ScrWait.h"
#include "storagelib/SL20Cla.h"

class QPushButton;
class QScrollArea;
class QWidget;

namespace vo {

class TEventDispatcher;
class TIP4Edit;

// The kinds of controls a script adds.
enum class TScriptControlKind : uint8_t { sckLabel,
                                          sckEdit,
                                          sckButton,
                                          sckCheck,
                                          sckRadio,
                                          sckCombo,
                                          sckGroup,
                                          sckIP4 };

class TScriptForm : public QDialog {
    Q_OBJECT
public:
    TScriptForm(int AHeight, int AWidth, const MyAnsiString& ACaption, TEventDispatcher& Dispatcher);
    ~TScriptForm() override;

    void Execute(int32_t Id, TContextInterface& Ctx);

    // The control of a name (any case); nil when none.
    QObject* FindControl(const MyAnsiString& Name) const;
    QWidget* FindWidget(const MyAnsiString& Name) const;
    TScriptFormBorder BorderStyle() const noexcept { return FBorder; }
    // The window's client area, on which controls without a group lie (it
    // scrolls vertically when they reach beyond the window).
    QWidget* Client() const noexcept { return FClient; }
    QScrollArea* ScrollArea() const noexcept { return FScroll; }
    bool Waiting() const noexcept { return WaitForButton; }
    int32_t GetOnFormEventId() const noexcept { return OnFormEventId; }

    int DefEditWidth = 121, DefEditHeight = 21;
    int DefButtonWidth = 75, DefButtonHeight = 25;
    int DefCheckWidth = 97, DefCheckHeight = 17;
    int DefRadioWidth = 113, DefRadioHeight = 17;
    int DefComboWidth = 145, DefComboHeight = 21;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    struct TControl {
        MyAnsiString Name;
        TScriptControlKind Kind;
        QPointer<QObject> Obj;
        int32_t ModalResult = 0; // buttons
        TIP4Edit* IP4 = nullptr;
    };
    TControl* Find(const MyAnsiString& Name);
    const TControl* Find(const MyAnsiString& Name) const;
    QWidget* FindParent(const MyAnsiString& Name);
    // Names the new control (a name already held raises the duplicate-name
    // error; the control stays without a name).
    void AddControl(TControl Control, const MyAnsiString& Name);
    void ButtonClick(QPushButton* Button, int32_t ModalResult);
    void FormClose();
    void Fire(TRef<TSLDictionary> Data);
    void WaitButton(TContextInterface& Ctx);
    MyAnsiString GetStrVal(const MyAnsiString& Name);
    void SetStrVal(const MyAnsiString& Value, const MyAnsiString& Name);
    int64_t GetIntVal(const MyAnsiString& Name);
    void SetIntVal(int64_t Value, const MyAnsiString& Name);
    void SetBorderStyle(const MyAnsiString& Style);

    // The client area grows to hold every control.
    void FitClient();

    TEventDispatcher& FDispatcher;
    QScrollArea* FScroll = nullptr;
    QWidget* FClient = nullptr;
    std::vector<TControl> FControls;
    QPointer<QPushButton> LastButton;
    int32_t LastButtonResult = 0;
    MyAnsiString LastButtonName;
    bool WaitForButton = false;
    TScriptWaiter WaitingContext;
    int32_t FWaitResult = 0; // what the ended wait pushes
    int32_t OnFormEventId = 0;
    TScriptFormBorder FBorder = TScriptFormBorder::sfbSizeable;
};

// The native object: its window, freed with it.
class TFormScriptObject {
public:
    TFormScriptObject(int AHeight, int AWidth, const MyAnsiString& ACaption, TEventDispatcher& Dispatcher);
    ~TFormScriptObject();
    TFormScriptObject(const TFormScriptObject&) = delete;
    TFormScriptObject& operator=(const TFormScriptObject&) = delete;
    TScriptForm& Form() const noexcept { return *FForm; }

private:
    QPointer<TScriptForm> FForm;
};

class TFormScriptClass final : public TNativeScriptClass<TFormScriptObject> {
public:
    // Dispatcher nil: the program-wide one.
    explicit TFormScriptClass(TEventDispatcher* Dispatcher = nullptr)
        : TNativeScriptClass("Form"), FDispatcher(Dispatcher) {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TFormScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TFormScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override {
        Obj.Form().Execute(Id, Ctx);
    }

private:
    TEventDispatcher* FDispatcher;
};

TFormScriptClass& FormScriptClass();

} // namespace vo
