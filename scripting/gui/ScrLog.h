#pragma once
// The script class "LogMemo": a script's own output window, TScrLogForm, with
// a read-only text area (plain, or formatted with colours and fonts), an
// optional status bar and an optional progress panel. The window refuses to
// close while its script object lives, unless the script allowed closing to
// abort it.
//
// Methods (arguments popped in this order; a script pushes them in reverse):
//   0 "Log" text (a new line)    1 "Clear"   2 "Show"   3 "Hide"
//   4 "SetCaption" caption       5 "GetCaption"   -> caption
//   6 "SetFontName" name         7 "GetFontName"  -> name
//   8 "SetFontSize" points       9 "GetFontSize"  -> points
//  10 "SetFontStyle" letters    11 "GetFontStyle" -> letters ("B", "I", "U", "S")
//  12 "SetSize" height, width   13 "GetSize"      -> width, height (height on top)
//  14 "SetPosition" top, left   15 "GetPosition"  -> left, top (top on top)
//  16 "Remain" (the window outlives the object)   17 "Close"
//  18 "ShowStatusBar" flag      19 "SetStatusMsg" text
//  20 "ShowProgressPanel" flag  21 "SetActionText" text   22 "SetProgress" 0..100
//  23 "AbortScriptOnWindowClose" flag
//  24 "AddToLine" text (to the last line; the first line when there is none)
//  25 "SetUseRichEdit" flag     26 "SetFontColor" colour  27 "GetFontColor" -> colour
// Colours are numbers 0xBBGGRR. After "Close" the methods still pop their
// arguments; the getters push "" or 0.
#include <QPointer>
#include <QTextCharFormat>
#include <QWidget>

#include <memory>

#include "storagelib/SL20Cla.h"
#include <utility>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTextEdit;

namespace vo {

class TLogMemoScriptObject;
class TSLContextImplementation;

class TScrLogForm : public QWidget {
    Q_OBJECT
public:
    TScrLogForm();
    ~TScrLogForm() override;

    void Log(const MyAnsiString& Text);
    void AddToLine(const MyAnsiString& Text);
    void ClearText();
    void SetUseRichEdit(bool Value);
    bool UseRichEdit() const noexcept { return FRich; }
    // The visible text area's text.
    QString Text() const;

    // Font of the plain area, or the insertion attributes of the rich one.
    QFont CurrentFont() const;
    void SetCurrentFont(const QFont& Font);
    int32_t FontColor() const;
    void SetFontColor(int32_t Color);

    QFrame* ProgressPanel = nullptr;
    QLabel* ActionLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QTextEdit* RichMemo = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel = nullptr;

    TLogMemoScriptObject* Owner() const { return FOwner; }
    void SetOwner(TLogMemoScriptObject* Value) { FOwner = Value; }
    int32_t Progress() const { return FProgress; }
    void SetProgress(int32_t Value) { FProgress = Value; }
    bool AbortScriptOnWindowClose = false;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    TLogMemoScriptObject* FOwner = nullptr;
    int32_t FProgress = 0;
    bool FRich = false;
    QTextCharFormat FInsert; // what text inserted next into the rich area receives
};

class TLogMemoScriptObject {
public:
    TLogMemoScriptObject();
    // Detaches the window; releases it unless "Remain" was called.
    ~TLogMemoScriptObject();
    TLogMemoScriptObject(const TLogMemoScriptObject&) = delete;
    TLogMemoScriptObject& operator=(const TLogMemoScriptObject&) = delete;

    void Execute(int32_t Id, TContextInterface& Ctx);
    // Ends the script that allowed closing to abort it.
    void AbortScript();

    TScrLogForm* Form() const noexcept { return MemoForm.data(); }

private:
    QPointer<TScrLogForm> MemoForm;
    bool FRemain = false;
    int32_t FProgress = 0;
    // The context that allowed closing to abort it (its instance of this
    // object lives inside it).
    TSLContextImplementation* FContext = nullptr;
};

class TLogMemoScriptClass final : public TNativeScriptClass<TLogMemoScriptObject> {
public:
    TLogMemoScriptClass() : TNativeScriptClass("LogMemo") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TLogMemoScriptObject> NewObject(TContextInterface&) override {
        return std::make_unique<TLogMemoScriptObject>();
    }
    void Execute(TLogMemoScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }
};

TLogMemoScriptClass& LogMemoScriptClass();

} // namespace vo
