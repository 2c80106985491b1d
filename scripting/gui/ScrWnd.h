#pragma once
// TScrView, the script debugger window ("ScriptDebugger - [name]"): one tab
// per script file with its text (the next token bold, breakpoints red, the
// last token grey once the run has ended), below them the interpreter's
// operand and dictionary stacks (each dictionary with its entries) and, from
// the View menu, its execution stack, name space and object counters, and
// the commands Run (F9), Step Into (F7), Step Over (F8) and
// Toggle Break (F5). Each debugger makes its own window; the window outlives
// its debugger and then ignores commands. Closing it aborts the debugged
// script.
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "scripting/ScrGuiRules.h"
#include "scripting/ScrModel.h"
#include "scripting/gui/OutLin.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTabWidget;
class QTextCharFormat;
class QTextEdit;
class QTreeWidget;
class QToolButton;

namespace vo {

class TScriptTask;

// The status line when "Toggle Break" finds no name at the caret.
inline constexpr const char* NoBreakpointHereText = "No breakpoint here: breakpoints can be set on names only.";

class TScrView : public QWidget, public TScriptDebuggerView {
    Q_OBJECT
public:
    // The text of a script file by its complete stored name (files on disk
    // by default; tests install their own).
    using TSourceReader = std::function<MyAnsiString(const MyAnsiString& Name)>;
    static void SetSourceReader(TSourceReader Reader);

    TScrView();
    ~TScrView() override;

    void SetModel(TScrModel* Model) override { FScrModel = Model; }
    // "TScrView.ScrModelChange: internal error" for a model other than the
    // window's own.
    void ScrModelChange(TScrModel& Sender) override;
    TScrModel* Model() const noexcept { return FScrModel; }

    // Arranges the checked views side by side.
    void TileDbgViews();
    void RefreshDbgViews();

    // The editor of a storage id; "TScrView.GetEditForID: internal error"
    // when no tab shows it.
    QTextEdit* GetEditForID(uint16_t StorageID) const;
    QTabWidget* ScriptPgCtrl = nullptr;
    QWidget* DbgViews = nullptr;
    std::array<QWidget*, 9> DbgViewControls{}; // by tag: views 0, 2, .., 8, splitters 1, 3, .., 7
    QTreeWidget* OpStkView = nullptr;
    QTreeWidget* DictStkView = nullptr;
    QTreeWidget* CallStkView = nullptr;
    QTreeWidget* NameSpaceView = nullptr;
    QTreeWidget* VarView = nullptr;
    QLabel* StatusPanel = nullptr;
    QMenu* PopupMenu = nullptr;
    std::array<QAction*, 5> ViewItems{}; // "Operand Stack" .. "Var View"
    QAction* RunAct = nullptr;
    QAction* StepIntoAct = nullptr;
    QAction* StepOverAct = nullptr;
    QAction* ToggleBreakAct = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    void EnableActions(bool Enabled);
    void AddFile(uint16_t StorageID);
    void Mark(uint16_t StorageID, const TTextSelection& Sel, const std::function<void(QTextCharFormat&)>& Change);
    void Command(const std::function<void(TScriptTask&)>& Call);
    void ToggleBreak();

    std::map<uint16_t, TShownScript> FShown; // the text of each tab and the places of its marks
    bool DbgPanelVisible = true;
    TOutliner Outliner;
    TScrModel* FScrModel = nullptr;
};

// Installs the window factory of the script debugger (every debug run gets
// a window of its own); the windows live until the program ends.
void InstallScriptDebuggerWindows();

} // namespace vo
