#pragma once
// The control panel window of a drive's control panel service, docked into
// the project tree window: the control word with its fix and fix-copy masks
// per bit, the status and warn words, the monitored values, the IO lines
// with their force masks, and the motion command interface (category,
// command, header and parameters in three notations, count nibble,
// override, auto increment, Read, Send and the jog buttons). Every action
// is a request to the service; the window redraws in the update passes of
// the service's provider. What it shows is decided in ControlPanelLook.
#include <QObject>

#include <array>
#include <functional>
#include <memory>

#include "kernel/ModView.h"
#include "kernel/gui/QtViews.h"
#include "motion/ControlPanelLook.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStandardItemModel;

namespace vo {

class TControlPanelService;
class TDevice;
class TExpListView;
class TServiceClient;

// A picture of the shared image list (or of the window's own) in a label;
// a left click is its click (a right-button release too where RightClicks).
class TPanelImage : public QObject {
public:
    TPanelImage(QWidget* AParent, int AImageIndex);
    QLabel* Label() const noexcept { return FLabel; }
    int ImageIndex() const noexcept { return FImageIndex; }
    // Redraws only when the index changes (-1 forces the next redraw).
    void SetImageIndex(int Index);
    std::function<void()> OnClick;
    std::function<void()> OnDoubleClick;
    bool RightClicks = false;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QLabel* FLabel;
    int FImageIndex = -2;
};

// One IO line: its caption, the force-mask, force-value and actual-value
// images, placed in one row on the force panel.
class TForceLine {
public:
    explicit TForceLine(QWidget* AOwner);
    // Force mask at Left, force value 1 px right of it, the caption 5 px
    // right of that, the actual value 95 px right of the caption's left.
    void SetBorder(int Top, int Left);
    void SetVisible(bool Value);
    // The three images; -1 forces a redraw of each.
    void ResetImageIndexes();

    QLabel* LeftLabel;
    TPanelImage ForceMask;
    TPanelImage ForceValue;
    TPanelImage ActualValue;
};

class TControlPanelForm : public TQtApplicationView, public QObject {
public:
    explicit TControlPanelForm(TApplicationViewFactory& AOwner);
    ~TControlPanelForm() override;

    void Execute(TAppViewAction Action) override;
    // The update handler of the service client: redraws everything.
    void UpdateView();

    TControlPanelService* Service() const noexcept { return FControlPanelService; }
    // Row of the parameter list being edited (0 the header row), -1 none.
    int SelectedRowIndex() const noexcept { return FSelectedRowIndex; }

    // ---------------------------------------------------------- controls
    QScrollArea* ScrollBox;
    QWidget* MainPanel;
    QFrame* ControlPnl;
    QFrame* StatusPnl;
    QFrame* MonitorPnl;
    QFrame* InterfacePnl;
    QFrame* IOPnl;
    QWidget* InputForcePnl;
    QPushButton* CtrlHideBtn;
    QPushButton* StatusHideBtn;
    std::array<QFrame*, 16> CtrlLineLeft{}, CtrlLineRight{};
    std::array<QLabel*, 16> CtrlFlag{}, CtrlFlagCaption{}, CtrlSource{};
    std::array<std::unique_ptr<TPanelImage>, 16> CtrlFixCopyMaskChecked, CtrlFixCopyMaskUnChecked, CtrlFixChecked,
        CtrlFixUnChecked;
    std::array<QLabel*, 16> StatusFlagCaption{}, StatFlag{}, WarnFlag{}, WarnFlagCaption{};
    QLabel *CtrlWordVal, *StatWordVal, *MainStateVal, *SubStateVal, *WarnWordVal, *ErrorCodeVal;
    QLabel *ConnectionVal, *FirmwareVal, *OpStateVal, *ActPosVal, *DemPosVal, *ForceFactorVal, *MotorCurrentVal,
        *LogicVoltVal, *MotorVoltVal, *MotorStatusVal, *IconText, *Notice;
    std::unique_ptr<TPanelImage> MotorOnImg, MotorOffImg, WarningImg, ErrorImg, HelpImg;
    std::unique_ptr<TPanelImage> CmdHelpImg; // beside the command box
    QComboBox* CategoryCombo;
    QComboBox* CmdCombo;
    QComboBox* CountNibbleCombo;
    TExpListView* CmdListView;
    QStandardItemModel* CmdListModel;
    QLineEdit* ScaledEdt;
    QLineEdit* DecEdt;
    QLineEdit* HexEdt;
    std::unique_ptr<TPanelImage> OverrideChecked, OverrideUnChecked, AutoIncChecked, AutoIncUnChecked;
    QLabel* OverrideLabel;
    QLabel* AutoIncLabel;
    QPushButton* ReadBtn;
    QPushButton* SendBtn;
    std::array<QPushButton*, 4> JogBtn{};
    std::array<std::unique_ptr<TForceLine>, 20> IOForceLine;

    // ---------------------------------------------------------- actions
    void SelectCmdItem(int Row);
    void CategoryComboChanged(int Index);
    void CmdComboChanged(int Index);
    void CountNibbleChanged(int Index);
    void Jog(int Button);
    void MaskClick(int Line);
    void ValueClick(int Line);
    void ToggleControlPanel();
    void ToggleStatusPanel();
    void ShowCommandProperties();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildControlPanel();
    void BuildStatusPanel();
    void BuildMonitorPanel();
    void BuildInterfacePanel();
    void BuildIOPanel();
    // Measures the columns that hold texts (captions, values, sources,
    // icon text and notice) from the texts they show or can show, and
    // places the panels from them when anything changed. Grow keeps the
    // value columns at least as wide as they were (no jumping as values
    // come and go); the captions are always measured anew.
    void FitColumns(bool Grow);
    // True when a shown text is wider than its label.
    bool AnyTextOutgrown() const;
    void ArrangePanels();
    void Apply(const TPanelLook& L);
    void UpdateCmdListView();
    void UpdateCmdCombo(int Category);
    void PlaceEditBoxes();
    void HideEditBoxes();
    void ValEdtEnter(QLineEdit* Box);
    void ValEdtExit(QLineEdit* Box);
    bool CheckAndCommit(QLineEdit* Box);
    void RestoreBox(QLineEdit* Box);
    void WarningClick();
    void ErrorClick();
    bool AnyBoxDroppedDown() const;

    TDevice* FDevice = nullptr;
    TControlPanelService* FControlPanelService = nullptr;
    std::unique_ptr<TServiceClient> FServiceClient;
    // On the status service's provider: the connection and firmware state
    // shows as soon as the status service knows it, not only when the
    // panel's own reads come back (those wait for a drive that is gone).
    std::unique_ptr<TServiceClient> FStatusClient;
    std::vector<TCmdListRow> FRows;
    int FSelectedRowIndex = -1;
    bool FChecking = false;
    bool FFilling = false;
    int FIOTree = -1;
    // Tells once that parameters the picture depends on hold no value.
    TNotValidTeller FNotValidTeller;
    TRefusedReadTeller FRefusedReadTeller;
    // The top panels' widths follow their columns; "<<" folds the Control
    // panel to its part left of the source column, the Status panel to its
    // part left of the warn-word column.
    bool FCtrlFolded = false;
    bool FStatusFolded = false;
    struct TColumns {
        int CtrlCaption = 0, CtrlSource = 0;
        int StatCaption = 0, WarnCaption = 0, StatValueCaption = 0, WarnValueCaption = 0;
        int MonCaption = 0, MonValue = 0, MotorStatus = 0, IconText = 0, Notice = 0;
        bool operator==(const TColumns&) const = default;
    };
    TColumns FColumns;
    std::array<QLabel*, 10> FMonCaption{};
    std::array<QLabel*, 3> FStatValueCaption{}; // "Status Word:", "Op. Main State", "Op. Sub State"
    std::array<QLabel*, 2> FWarnValueCaption{}; // "Warn Word:", "Logged Error Code:"
};

class TControlPanelViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
