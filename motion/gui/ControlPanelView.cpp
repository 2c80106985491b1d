/*
 * Shows a drive's control panel as five Qt panels: control word, status and warn word, monitoring,
 * IO lines and the motion command editor. The vaShow action binds the form to a
 * TControlPanelService and connects two service clients, whose updates run UpdateView. UpdateView
 * takes one computed TPanelLook, lets Apply put it into the widgets, widens columns that became
 * too narrow and refreshes the parameter list. Clicks and entries go the other way, as calls on
 * the service, and the panel's state is then drawn again from the service. FFilling marks changes
 * the form makes to its own widgets, so that their signals are not taken for user input; FChecking
 * marks a running check of an entry. FControlPanelService is null while nothing is shown, so the
 * handlers test it first.
 */
#include "motion/gui/ControlPanelView.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "devices/DevMan.h"
#include "devices/StatSrv.h"
#include "kernel/CsServices.h"
#include "kernel/ModTree.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/TreeViewModel.h"
#include "motion/ControlPanelSrv.h"
#include "motion/MotionValueEntry.h"
#include "motion/gui/ExpListView.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"

namespace vo {

namespace {
// The jog buttons' own hints, while they can be pressed.
const char* const JogHints[4] = {"Incr. Pos  -10mm", "Incr. Pos -1mm", "Incr. Pos +1mm", "Incr. Pos +10mm"};
} // namespace

namespace {

// The rows of the control, status and IO panels share this grid. Sixteen bit rows run from 24 to
// 24 + 16 * 15 = 264, which leaves the rest of TopHeight for the word values below them.
constexpr int RowH = 15;
constexpr int RowTop = 24;
constexpr int IOWidth = 470;
constexpr int TopHeight = 330;
const char* const Dots = "...............................................";
// The least of the leader dots that show after the longest caption.
const char* const LeastLeader = "....";

// The width a label needs for Text in its own font.
int TextWidth(const QLabel* L, const QString& Text) {
    // The rectangle is far larger than a caption, and no word wrap flag is passed, so the text is
    // measured on its natural lines. The label's own alignment and tab expansion are included to
    // measure it the way it is drawn.
    const int flags = static_cast<int>(L->alignment()) | Qt::TextExpandTabs;
    return L->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), flags, Text).width() + 1;
}

// The widest of Texts in L's font.
int Widest(const QLabel* L, const QStringList& Texts) {
    // An empty list gives 0, so a column without texts takes no width of its own.
    int w = 0;
    for (const QString& t : Texts) w = std::max(w, TextWidth(L, t));
    return w;
}

// A caption without its leader dots.
QString WithoutLeader(const QString& Caption) {
    // Only the complete run of dots that WithDots appends is cut off. A text that has fewer dots,
    // or dots at its start such as "........xxx", comes back unchanged and is measured in full.
    static const QString Leader = QString::fromLatin1(Dots);
    return Caption.endsWith(Leader) ? Caption.chopped(Leader.size()) : Caption;
}

// The picture of an index of the shared image list; the window's own
// picture numbers (from ciChecked on) name pictures of the same list.
QPixmap Picture(int Index) {
    // An index that is none of the window's own numbers passes through as an index of the shared
    // list. Negative indexes do not get here from TPanelImage, which sorts them out before it
    // calls.
    switch (Index) {
    case ciChecked: Index = imgBoolSet; break;
    case ciUnChecked: Index = imgBoolClear; break;
    case ciMotorOn: Index = imgMotorOn; break;
    case ciMotorOff: Index = imgMotorOff; break;
    case ciWarning: Index = imgWarning; break;
    case ciError: Index = imgError; break;
    case ciHelp: Index = imgHelp; break;
    default: break;
    }
    // The device pixel ratio is passed along so that the 16 by 16 picture has enough pixels on a
    // scaled screen.
    return ProgramImage(Index).pixmap(QSize(16, 16), qApp->devicePixelRatio());
}

// The label belongs to Parent, which deletes it; the pointers kept in the form do not own
// anything.
QLabel* Text(QWidget* Parent, const QString& Caption, int X, int Y, int W, int H = RowH) {
    auto* l = new QLabel(Caption, Parent);
    l->setGeometry(X, Y, W, H);
    return l;
}

QLabel* Title(QWidget* Parent, const QString& Caption, int X, int Y, int W) {
    QLabel* l = Text(Parent, Caption, X, Y, W, 18);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QFrame* NewPanel(QWidget* Parent, const char* Name) {
    auto* f = new QFrame(Parent);
    f->setObjectName(Name);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

// A dotted vertical line, one pixel wide.
class TDottedLine : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The base class is not called, so no frame is drawn. A line of row height 15 gets dots at 0,
    // 2, up to 14, which makes eight.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        for (int y = 0; y < height(); y += 2) p.drawPoint(0, y);
    }
};

QFrame* DottedLine(QWidget* Parent, int X, int Y) {
    auto* f = new TDottedLine(Parent);
    f->setGeometry(X, Y, 1, RowH);
    return f;
}

// Apply calls this for nearly every label on each refresh, so a text that did not change is left
// alone.
void SetText(QLabel* L, const MyAnsiString& S) {
    const QString t = ToQt(S);
    if (L->text() != t) L->setText(t);
}

// Bit 3 with the caption "Abc" becomes "3: Abc" followed by the full leader. The label is narrower
// than that text, so the leader is cut at the column's edge and leads the eye to the bit value.
// WithoutLeader undoes this for measuring.
MyAnsiString WithDots(int Bit, const MyAnsiString& Caption) { return std::to_string(Bit) + ": " + Caption + Dots; }

} // namespace

// ------------------------------------------------------------ TPanelImage

TPanelImage::TPanelImage(QWidget* AParent, int AImageIndex) : FLabel(new QLabel(AParent)) {
    // The label is a child of the parent widget and is deleted by it, while this object only
    // watches it. The event filter turns the plain label into something that can be clicked.
    FLabel->resize(16, 16);
    FLabel->installEventFilter(this);
    SetImageIndex(AImageIndex);
}

// The last index is remembered so that a refresh loads a picture only when it changes. A negative
// index is recorded but leaves the old pixmap on the label; its use is to make the next real index
// count as new. The index is also kept as a property of the label, where it can be read from
// outside.
void TPanelImage::SetImageIndex(int Index) {
    if (Index == FImageIndex) return;
    FImageIndex = Index;
    FLabel->setProperty("imageIndex", Index);
    if (Index >= 0) FLabel->setPixmap(Picture(Index));
}

// A click counts when the button is released, with the left button or, if RightClicks is set, the
// right one. In a double click Qt delivers a release before and after the double click event, so
// OnClick runs on both sides of OnDoubleClick and has to bear being repeated. Events without a
// handler go on to the base class.
bool TPanelImage::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FLabel) {
        if (Event->type() == QEvent::MouseButtonRelease && OnClick) {
            const auto b = static_cast<QMouseEvent*>(Event)->button();
            if (b == Qt::LeftButton || (RightClicks && b == Qt::RightButton)) {
                OnClick();
                return true;
            }
        } else if (Event->type() == QEvent::MouseButtonDblClick && OnDoubleClick) {
            OnDoubleClick();
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

// ------------------------------------------------------------ TForceLine

TForceLine::TForceLine(QWidget* AOwner)
    : LeftLabel(new QLabel(AOwner)), ForceMask(AOwner, ciNotForceable), ForceValue(AOwner, ciNotForceable),
      ActualValue(AOwner, ciNotForceable) {}

// The top comes first in the parameters, then the left. With Left = 3 the mask is at 3, the forced
// value at 20, the caption at 41 and the actual value at 136. BuildIOPanel puts its column
// headings at these same positions, so a change here has to be made there too.
void TForceLine::SetBorder(int Top, int Left) {
    ForceMask.Label()->move(Left, Top);
    ForceValue.Label()->move(Left + 17, Top);
    LeftLabel->setGeometry(Left + 38, Top, 92, 16);
    ActualValue.Label()->move(Left + 38 + 95, Top);
}

void TForceLine::SetVisible(bool Value) {
    LeftLabel->setVisible(Value);
    ForceMask.Label()->setVisible(Value);
    ForceValue.Label()->setVisible(Value);
    ActualValue.Label()->setVisible(Value);
}

// Forgets which pictures are shown without touching the labels. After this, the next index of 0 or
// more is loaded again even if it equals the one from the previous show.
void TForceLine::ResetImageIndexes() {
    ForceMask.SetImageIndex(-1);
    ForceValue.SetImageIndex(-1);
    ActualValue.SetImageIndex(-1);
}

// ------------------------------------------------------------ the form

TControlPanelForm::TControlPanelForm(TApplicationViewFactory& AOwner) : TQtApplicationView(AOwner) {
    QWidget* panel = PanelWidget();
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    ScrollBox = new QScrollArea(panel);
    ScrollBox->setObjectName("ScrollBox");
    // The scroll area must not stretch MainPanel, because ArrangePanels computes its size and that
    // size is the scroll range.
    ScrollBox->setWidgetResizable(false);
    layout->addWidget(ScrollBox);
    // Created without a parent; setWidget below hands it to the scroll area, which owns it from
    // then on.
    MainPanel = new QWidget;
    MainPanel->setObjectName("MainPanel");
    // The font is set before the panels are built so that their labels inherit it. The column
    // widths are measured with these label fonts.
    QFont f = MainPanel->font();
    f.setPixelSize(11);
    MainPanel->setFont(f);
    BuildControlPanel();
    BuildStatusPanel();
    BuildMonitorPanel();
    BuildIOPanel();
    BuildInterfacePanel();
    // This has to follow all the Build methods, because measuring and arranging touch labels of
    // each panel. The panel then stays hidden until UpdateView has something to show in it.
    FitColumns(false);
    ScrollBox->setWidget(MainPanel);
    MainPanel->hide();
}

// The update callbacks hold a pointer to this form, so the clients are disconnected before the
// members go. Either client is null if the form was not shown or has already handled vaDestroy.
TControlPanelForm::~TControlPanelForm() {
    for (auto* c : {FServiceClient.get(), FStatusClient.get()})
        if (c && c->GetConnected()) c->Disconnect();
}

// Each bit has a checked and an unchecked picture in the same spot, once for the override mask at
// x = 5 and once for the override value at x = 23. Apply decides which of them are visible. The
// widths and the x positions of the text columns set here are starting values that ArrangePanels
// replaces.
void TControlPanelForm::BuildControlPanel() {
    ControlPnl = NewPanel(MainPanel, "ControlPnl");
    Title(ControlPnl, "Control", 5, 2, 200);
    CtrlHideBtn = new QPushButton("<<", ControlPnl);
    CtrlHideBtn->setObjectName("CtrlHideBtn");
    CtrlHideBtn->setToolTip("Hide Control Word Flag Source Info");
    QObject::connect(CtrlHideBtn, &QPushButton::clicked, ControlPnl, [this] { ToggleControlPanel(); });
    for (int i = 0; i < 16; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int y = RowTop + i * RowH;
        CtrlLineLeft[k] = DottedLine(ControlPnl, 12, y);
        CtrlLineRight[k] = DottedLine(ControlPnl, 30, y);
        CtrlFixCopyMaskChecked[k] = std::make_unique<TPanelImage>(ControlPnl, ciChecked);
        CtrlFixCopyMaskUnChecked[k] = std::make_unique<TPanelImage>(ControlPnl, ciUnChecked);
        CtrlFixChecked[k] = std::make_unique<TPanelImage>(ControlPnl, ciChecked);
        CtrlFixUnChecked[k] = std::make_unique<TPanelImage>(ControlPnl, ciUnChecked);
        for (auto* img : {CtrlFixCopyMaskChecked[k].get(), CtrlFixCopyMaskUnChecked[k].get()})
            img->Label()->move(5, y);
        for (auto* img : {CtrlFixChecked[k].get(), CtrlFixUnChecked[k].get()}) img->Label()->move(23, y);
        // Clicking the unchecked picture sets the flag and clicking the checked one clears it. The
        // handlers do not swap the pictures; that happens when Apply next draws the service's
        // state.
        CtrlFixCopyMaskUnChecked[k]->OnClick = [this, i] {
            if (FControlPanelService) FControlPanelService->SetCtrlFixCopyMaskFlag(i);
        };
        CtrlFixCopyMaskChecked[k]->OnClick = [this, i] {
            if (FControlPanelService) FControlPanelService->ClearCtrlFixCopyMaskFlag(i);
        };
        CtrlFixUnChecked[k]->OnClick = [this, i] {
            if (FControlPanelService) FControlPanelService->SetCtrlFixFlag(i);
        };
        CtrlFixChecked[k]->OnClick = [this, i] {
            if (FControlPanelService) FControlPanelService->ClearCtrlFixFlag(i);
        };
        CtrlFlagCaption[k] = Text(ControlPnl, "", 42, y, 178);
        CtrlFlag[k] = Text(ControlPnl, "x", 222, y, 12);
        CtrlSource[k] = Text(ControlPnl, "........xxx", 236, y, 230);
    }
    // The legend starts below the last bit row, at 264. The left dotted line runs on for 20 pixels
    // to the lower text and the right one for 5 to the upper text, so each column of check boxes
    // is tied to its explanation.
    const int legend = RowTop + 16 * RowH;
    DottedLine(ControlPnl, 12, legend)->resize(1, 20);
    DottedLine(ControlPnl, 30, legend)->resize(1, 5);
    Text(ControlPnl, "Override Value", 36, legend + 1, 180);
    Text(ControlPnl, "Enable Manual Override", 18, legend + 15, 180);
    Text(ControlPnl, "Control Word:", 42, legend + 36, 120);
    CtrlWordVal = Text(ControlPnl, "$xxxx", 170, legend + 36, 60);
    CtrlWordVal->setObjectName("CtrlWordVal");
}

// Status bits take the left half and warn bits the right half. Folding depends on this: the panel
// is only made narrower, and everything from the warn column on falls outside it.
void TControlPanelForm::BuildStatusPanel() {
    StatusPnl = NewPanel(MainPanel, "StatusPnl");
    Title(StatusPnl, "Status", 5, 2, 200);
    StatusHideBtn = new QPushButton("<<", StatusPnl);
    StatusHideBtn->setObjectName("StatusHideBtn");
    StatusHideBtn->setToolTip("Hide Warn Word and Error Code");
    QObject::connect(StatusHideBtn, &QPushButton::clicked, StatusPnl, [this] { ToggleStatusPanel(); });
    for (int i = 0; i < 16; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int y = RowTop + i * RowH;
        StatusFlagCaption[k] = Text(StatusPnl, "", 5, y, 196);
        StatFlag[k] = Text(StatusPnl, "x", 204, y, 12);
        WarnFlagCaption[k] = Text(StatusPnl, "", 240, y, 196);
        WarnFlag[k] = Text(StatusPnl, "x", 440, y, 12);
    }
    // The three word values stand in rows at 270, 285 and 300. The last ends at 315, inside the
    // panel's height of 330.
    const int y = RowTop + 16 * RowH + 6;
    FStatValueCaption[0] = Text(StatusPnl, "Status Word:", 5, y, 120);
    StatWordVal = Text(StatusPnl, "$xxxx", 140, y, 60);
    FStatValueCaption[1] = Text(StatusPnl, "Op. Main State", 5, y + RowH, 120);
    MainStateVal = Text(StatusPnl, "$xx", 140, y + RowH, 60);
    FStatValueCaption[2] = Text(StatusPnl, "Op. Sub State", 5, y + 2 * RowH, 120);
    SubStateVal = Text(StatusPnl, "$xx", 140, y + 2 * RowH, 60);
    FWarnValueCaption[0] = Text(StatusPnl, "Warn Word:", 240, y, 120);
    WarnWordVal = Text(StatusPnl, "$xxxx", 380, y, 60);
    FWarnValueCaption[1] = Text(StatusPnl, "Logged Error Code:", 240, y + RowH, 130);
    ErrorCodeVal = Text(StatusPnl, "$xxxx", 380, y + RowH, 60);
    StatWordVal->setObjectName("StatWordVal");
    MainStateVal->setObjectName("MainStateVal");
    SubStateVal->setObjectName("SubStateVal");
    WarnWordVal->setObjectName("WarnWordVal");
    ErrorCodeVal->setObjectName("ErrorCodeVal");
}

void TControlPanelForm::BuildMonitorPanel() {
    MonitorPnl = NewPanel(MainPanel, "MonitorPnl");
    Title(MonitorPnl, "Monitoring", 5, 2, 200);
    // Captions, values and object names are matched by position alone, across this array, the
    // assignments from values[0] to values[9] and the names array. A row that is inserted or moved
    // has to be changed in all three.
    const char* captions[] = {"Connection Status: ", "Firmware Status: ", "Op. State:", "Actual Position:",
                              "Demand Position:", "Force Factor:", "Motor Current:", "Logic Supply Volt.:",
                              "Motor Supply Volt.:", "Motor Status:"};
    std::array<QLabel*, 10> values{};
    for (int i = 0; i < 10; ++i) {
        const int y = RowTop + 4 + i * 18;
        FMonCaption[static_cast<std::size_t>(i)] = Text(MonitorPnl, captions[i], 5, y, 125);
        // Row 9 is the motor status. Its text starts 20 pixels further right to leave room for the
        // motor picture placed at 132.
        values[static_cast<std::size_t>(i)] = Text(MonitorPnl, "xxx", i == 9 ? 152 : 132, y, i == 9 ? 180 : 200);
    }
    ConnectionVal = values[0];
    FirmwareVal = values[1];
    OpStateVal = values[2];
    ActPosVal = values[3];
    DemPosVal = values[4];
    ForceFactorVal = values[5];
    MotorCurrentVal = values[6];
    LogicVoltVal = values[7];
    MotorVoltVal = values[8];
    MotorStatusVal = values[9];
    const char* names[] = {"ConnectionVal", "FirmwareVal", "OpStateVal", "ActPosVal", "DemPosVal",
                           "ForceFactorVal", "MotorCurrentVal", "LogicVoltVal", "MotorVoltVal", "MotorStatusVal"};
    for (int i = 0; i < 10; ++i) values[static_cast<std::size_t>(i)]->setObjectName(names[i]);
    const int motorY = RowTop + 4 + 9 * 18;
    MotorOnImg = std::make_unique<TPanelImage>(MonitorPnl, ciMotorOn);
    MotorOffImg = std::make_unique<TPanelImage>(MonitorPnl, ciMotorOff);
    MotorOnImg->Label()->move(132, motorY);
    MotorOffImg->Label()->move(132, motorY);
    const int iconY = motorY + 26;
    // Warning and error pictures share one place, since the look has a single icon value and Apply
    // shows at most one of them. The help picture beside them is visible with either.
    WarningImg = std::make_unique<TPanelImage>(MonitorPnl, ciWarning);
    ErrorImg = std::make_unique<TPanelImage>(MonitorPnl, ciError);
    HelpImg = std::make_unique<TPanelImage>(MonitorPnl, ciHelp);
    WarningImg->Label()->move(5, iconY);
    ErrorImg->Label()->move(5, iconY);
    HelpImg->Label()->move(25, iconY);
    IconText = Text(MonitorPnl, "", 47, iconY, 285, 32);
    IconText->setObjectName("IconText");
    IconText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    WarningImg->RightClicks = ErrorImg->RightClicks = true;
    WarningImg->OnClick = [this] { WarningClick(); };
    ErrorImg->OnClick = [this] { ErrorClick(); };
    WarningImg->OnDoubleClick = ErrorImg->OnDoubleClick = [] { ShowPropertyInspector(); };
    // The help picture explains whatever icon is beside it: the error if that one is visible,
    // otherwise the first warning. Filling the inspector comes before bringing it up.
    HelpImg->OnClick = [this] {
        if (ErrorImg->Label()->isVisible())
            ErrorClick();
        else
            WarningClick();
        ShowPropertyInspector();
    };
    Notice = Text(MonitorPnl, "Firmware not running!", 5, iconY + 40, 325, 20);
    Notice->setObjectName("Notice");
    QFont bold = Notice->font();
    bold.setBold(true);
    Notice->setFont(bold);
    Notice->setStyleSheet("color: red;");
}

void TControlPanelForm::BuildInterfacePanel() {
    InterfacePnl = NewPanel(MainPanel, "InterfacePnl");
    Title(InterfacePnl, "Motion Command Interface", 5, 2, 300);
    Text(InterfacePnl, "Command Category:", 5, 27, 120);
    CategoryCombo = new QComboBox(InterfacePnl);
    CategoryCombo->setObjectName("CategoryCombo");
    CategoryCombo->setGeometry(130, 24, 300, 22);
    Text(InterfacePnl, "Command Type:", 5, 54, 120);
    CmdCombo = new QComboBox(InterfacePnl);
    CmdCombo->setObjectName("CmdCombo");
    CmdCombo->setGeometry(130, 51, 389, 22);
    // The command's description: the object inspector with its properties.
    // The picture sits beside the command box, inside the panel like the
    // parameter list below it (which ends at 541).
    CmdHelpImg = std::make_unique<TPanelImage>(InterfacePnl, ciHelp);
    CmdHelpImg->Label()->setObjectName("CmdHelpImg");
    CmdHelpImg->Label()->move(525, 54);
    CmdHelpImg->Label()->setToolTip("Show the description of the motion command");
    CmdHelpImg->OnClick = [this] {
        CmdCombo->setFocus();
        ShowPropertyInspector();
        ShowCommandProperties();
    };
    CmdListView = new TExpListView(InterfacePnl);
    CmdListView->setObjectName("CmdListView");
    // The six columns are addressed by number elsewhere: 3, 4 and 5 are the scaled, decimal and
    // hexadecimal values over which PlaceEditBoxes lays the edit boxes. Their order cannot change
    // without changing that method and the cell array in UpdateCmdListView.
    CmdListModel = new QStandardItemModel(0, 6, CmdListView);
    CmdListModel->setHorizontalHeaderLabels(
        {"Name", "Offs.", "Description", "Scaled Value", "Int. Value (Dec)", "Int. Value (Hex)"});
    CmdListView->setModel(CmdListModel);
    // Grid lines between the cells; the list's smaller type lets the
    // fixed columns hold a command's caption.
    CmdListView->setStyleSheet(
        "QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; padding: 0px; }"
        "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }");
    QFont listFont = CmdListView->font();
    listFont.setPixelSize(10);
    CmdListView->setFont(listFont);
    // The widths add up to 517 of the list's 536 pixels, leaving 19 beside the columns. They are
    // fixed, so the user cannot drag a column away from an edit box lying on it.
    const int widths[6] = {50, 35, 150, 90, 90, 102};
    for (int c = 0; c < 6; ++c) {
        CmdListView->setColumnWidth(c, widths[c]);
        CmdListView->header()->setSectionResizeMode(c, QHeaderView::Fixed);
    }
    CmdListView->setGeometry(5, 80, 536, 150);
    CmdListView->installEventFilter(this);
    // The connection is made after setModel, because setting a model gives the view a new
    // selection model. FFilling keeps a rebuild of the rows from opening the edit boxes.
    QObject::connect(CmdListView->selectionModel(), &QItemSelectionModel::currentRowChanged, CmdListView,
                     [this](const QModelIndex& Current) {
                         if (!FFilling && Current.isValid()) SelectCmdItem(Current.row());
                     });
    // A click on the row that is already current does not change the current row, so this second
    // signal is needed to open its boxes again. On another row both signals arrive, and
    // SelectCmdItem simply does its work twice.
    QObject::connect(CmdListView, &QTreeView::clicked, CmdListView, [this](const QModelIndex& I) {
        if (I.isValid()) SelectCmdItem(I.row());
    });
    // The boxes are children of the viewport, not of the list, so that cell rectangles can be used
    // as their geometry directly. The event filter gives them their enter, exit and key handling.
    for (QLineEdit** box : {&ScaledEdt, &DecEdt, &HexEdt}) {
        *box = new QLineEdit(CmdListView->viewport());
        (*box)->hide();
        (*box)->installEventFilter(this);
        (*box)->setFrame(false);
        (*box)->setStyleSheet("background: palette(highlight); color: palette(highlighted-text);");
    }
    ScaledEdt->setObjectName("ScaledEdt");
    DecEdt->setObjectName("DecEdt");
    HexEdt->setObjectName("HexEdt");

    const int y = 240;
    Text(InterfacePnl, "Count Nibble (Toggle Bits):", 5, y + 3, 170);
    CountNibbleCombo = new QComboBox(InterfacePnl);
    CountNibbleCombo->setObjectName("CountNibbleCombo");
    // The item's index is the nibble's value, from "0h" at 0 to "Fh" at 15. CountNibbleChanged and
    // UpdateCmdListView use the index as that value without converting it.
    for (int i = 0; i < 16; ++i) CountNibbleCombo->addItem(QString::number(i, 16).toUpper() + "h");
    CountNibbleCombo->setGeometry(180, y, 60, 22);
    OverrideLabel = Text(InterfacePnl, "Enable Manual Override:", 5, y + 30, 170);
    OverrideChecked = std::make_unique<TPanelImage>(InterfacePnl, ciChecked);
    OverrideUnChecked = std::make_unique<TPanelImage>(InterfacePnl, ciUnChecked);
    OverrideChecked->Label()->move(180, y + 30);
    OverrideUnChecked->Label()->move(180, y + 30);
    AutoIncLabel = Text(InterfacePnl, "Auto Increment Count Nibble", 5, y + 52, 170);
    AutoIncChecked = std::make_unique<TPanelImage>(InterfacePnl, ciChecked);
    AutoIncUnChecked = std::make_unique<TPanelImage>(InterfacePnl, ciUnChecked);
    AutoIncChecked->Label()->move(180, y + 52);
    AutoIncUnChecked->Label()->move(180, y + 52);
    OverrideUnChecked->OnClick = [this] {
        if (FControlPanelService) FControlPanelService->SetMotionCmdOverrideFlag();
    };
    OverrideChecked->OnClick = [this] {
        if (FControlPanelService) FControlPanelService->ClearMotionCmdOverrideFlag();
    };
    // Unlike the override pictures above, these handlers refresh the view themselves right after
    // changing the setting, without waiting for an update from the service.
    AutoIncUnChecked->OnClick = [this] {
        if (!FControlPanelService) return;
        FControlPanelService->SetAutoIncCountNibble();
        UpdateView();
    };
    AutoIncChecked->OnClick = [this] {
        if (!FControlPanelService) return;
        FControlPanelService->ClearAutoIncCountNibble();
        UpdateView();
    };
    ReadBtn = new QPushButton("Read Command", InterfacePnl);
    ReadBtn->setObjectName("ReadBtn");
    ReadBtn->setGeometry(290, y, 120, 24);
    SendBtn = new QPushButton("Send Command", InterfacePnl);
    SendBtn->setObjectName("SendBtn");
    SendBtn->setGeometry(420, y, 120, 24);
    QObject::connect(ReadBtn, &QPushButton::clicked, ReadBtn, [this] {
        if (FControlPanelService) FControlPanelService->ReadMotionCmd();
    });
    QObject::connect(SendBtn, &QPushButton::clicked, SendBtn, [this] {
        if (FControlPanelService) FControlPanelService->SendMotionCmd();
    });
    const char* jogs[4] = {"-10 mm", "-1 mm", "+1 mm", "+10 mm"};
    for (int i = 0; i < 4; ++i) {
        // The reference stores the new button straight into its array slot. The slot number is
        // what Jog receives, and it also selects the hint, so captions, JogHints and JogCommand
        // must agree on the order.
        auto*& b = JogBtn[static_cast<std::size_t>(i)];
        b = new QPushButton(jogs[i], InterfacePnl);
        b->setObjectName(QString("JogBtn%1").arg(i));
        b->setToolTip(JogHints[i]);
        b->setGeometry(290 + i * 63, y + 34, 59, 24);
        QObject::connect(b, &QPushButton::clicked, b, [this, i] { Jog(i); });
    }
    // The three combo boxes are also set by the form when it follows the service's selection.
    // Without the FFilling test such a change would be sent back to the service as if the user had
    // made it.
    QObject::connect(CategoryCombo, &QComboBox::currentIndexChanged, CategoryCombo, [this](int I) {
        if (!FFilling) CategoryComboChanged(I);
    });
    QObject::connect(CmdCombo, &QComboBox::currentIndexChanged, CmdCombo, [this](int I) {
        if (!FFilling) CmdComboChanged(I);
    });
    QObject::connect(CountNibbleCombo, &QComboBox::currentIndexChanged, CountNibbleCombo, [this](int I) {
        if (!FFilling) CountNibbleChanged(I);
    });
    // The filter lets the form notice when one of these boxes gets the focus, upon which the
    // inspector turns to the selected command.
    for (QWidget* w : {static_cast<QWidget*>(CategoryCombo), static_cast<QWidget*>(CmdCombo),
                       static_cast<QWidget*>(CountNibbleCombo)})
        w->installEventFilter(this);
}

void TControlPanelForm::BuildIOPanel() {
    IOPnl = NewPanel(MainPanel, "IOPnl");
    Title(IOPnl, "IO Panel", 5, 2, 200);
    InputForcePnl = new QWidget(IOPnl);
    InputForcePnl->setObjectName("InputForcePnl");
    // The second 40 is spare height for the trees whose output lines are shifted down by 20. The
    // last line then starts at 19 * 15 + 60 = 345 and still fits into the 380 pixels.
    InputForcePnl->setGeometry(0, 20, IOWidth, 40 + 20 * RowH + 40);
    Text(InputForcePnl, "Enable Manual Override", 3, 0, 200, 13);
    Text(InputForcePnl, "Override Value", 20, 12, 200, 13);
    Text(InputForcePnl, "Actual Value", 136, 24, 120, 13);
    for (int i = 0; i < 20; ++i) {
        auto& line = IOForceLine[static_cast<std::size_t>(i)];
        line = std::make_unique<TForceLine>(InputForcePnl);
        line->LeftLabel->setObjectName(QString("IOLine%1").arg(i));
        line->ForceMask.OnClick = [this, i] { MaskClick(i); };
        line->ForceValue.OnClick = [this, i] { ValueClick(i); };
        line->SetBorder(i * RowH + 40, 3);
        // Lines start hidden; Apply shows those that the look reports as visible.
        line->SetVisible(false);
    }
}

// Tells whether a refresh has put in a text that its label cannot show in full. It covers the
// monitoring panel and the control sources, whose texts change while running; captions are
// measured anew at each show. Empty labels are skipped, which also leaves out the picture labels.
bool TControlPanelForm::AnyTextOutgrown() const {
    const auto outgrown = [](const QLabel* L) { return !L->text().isEmpty() && L->sizeHint().width() > L->width(); };
    return std::ranges::any_of(MonitorPnl->findChildren<QLabel*>(), outgrown) ||
        std::ranges::any_of(CtrlSource, outgrown);
}

// Measures the texts and arranges the panels with the result. With Grow, used during refreshes,
// the columns with changing texts keep at least their former width, so the layout does not jump
// back and forth as values get longer and shorter. Without it, at construction and on show, the
// widths start afresh and may shrink.
void TControlPanelForm::FitColumns(bool Grow) {
    TColumns c;
    const auto texts = [](const auto& Labels) {
        QStringList out;
        for (const QLabel* l : Labels) out << WithoutLeader(l->text());
        return out;
    };
    const QLabel* plain = CtrlFlagCaption[0]; // the panel's own font
    // Caption columns are as wide as the longest caption without its leader plus four dots.
    // Shorter captions show correspondingly more of their leader.
    const int leader = TextWidth(plain, LeastLeader);
    c.CtrlCaption = Widest(plain, texts(CtrlFlagCaption)) + leader;
    c.StatCaption = Widest(plain, texts(StatusFlagCaption)) + leader;
    c.WarnCaption = Widest(plain, texts(WarnFlagCaption)) + leader;
    c.StatValueCaption = Widest(plain, texts(FStatValueCaption));
    c.WarnValueCaption = Widest(plain, texts(FWarnValueCaption));
    c.MonCaption = Widest(plain, texts(FMonCaption));
    // The longest texts the columns show, besides what they show now.
    QStringList sources = {"........xxx", "......No Source Specified", "......Forced by Parameter",
                           "......Manual Override", "......Digital Input X14.20 (inverted)", "......Interface"};
    c.CtrlSource = std::max(Widest(plain, sources), Widest(plain, texts(CtrlSource)));
    QStringList values = {"xxx", "Online", ToQt(OfflineConnectionText(true, false)),
                          ToQt(OfflineConnectionText(false, true)), ToQt(OfflineConnectionText(false, false)),
                          "Starting", "Not Running"};
    for (int i = 0; i < 8; ++i) values << ToQt(RunningFirmwareText(i));
    // The state is passed in the high byte, as in a status value: 8 becomes 0x800. Measuring the
    // texts of states 0 to 20 in advance avoids a new arrangement each time the drive changes
    // state.
    for (int i = 0; i < 21; ++i) values << ToQt(TControlPanelManager::GetOpStateString(i << 8));
    const std::array shownValues{ConnectionVal, FirmwareVal, OpStateVal, ActPosVal, DemPosVal,
                                 ForceFactorVal, MotorCurrentVal, LogicVoltVal, MotorVoltVal};
    c.MonValue = std::max(Widest(plain, values), Widest(plain, texts(shownValues)));
    // The motor status, icon text and notice are measured with their own labels, because their
    // fonts may differ; the notice, for one, is bold.
    c.MotorStatus = Widest(MotorStatusVal, {"xxx", "Switched Off", "Switched On", MotorStatusVal->text()});
    c.IconText = TextWidth(IconText, IconText->text());
    c.Notice = Widest(Notice, {"Firmware not running!", "Invalid Firmware", "Firmware Starting", "Firmware Stopped!", Notice->text()});
    if (Grow) {
        c.CtrlSource = std::max(c.CtrlSource, FColumns.CtrlSource);
        c.MonValue = std::max(c.MonValue, FColumns.MonValue);
        c.MotorStatus = std::max(c.MotorStatus, FColumns.MotorStatus);
        c.IconText = std::max(c.IconText, FColumns.IconText);
        c.Notice = std::max(c.Notice, FColumns.Notice);
    }
    // Nothing has grown, so the arrangement stands. Without Grow the panels are arranged even for
    // equal widths, as the first call has to place them and the fold state or IO texts may have
    // changed.
    if (c == FColumns && Grow) return;
    FColumns = c;
    ArrangePanels();
}

// Turns FColumns and the two fold flags into positions, going from left to right. Each panel
// starts where the one before it ends, so widening or folding one moves all those to its right. It
// measures no columns itself and can be called again at any time, as the fold buttons do.
void TControlPanelForm::ArrangePanels() {
    const TColumns& c = FColumns;
    // Control: images and dotted lines, caption, bit value, source.
    // The IO panel below takes the Control panel's width: folded, too, it
    // is never narrower than its own texts need.
    int ioNeeded = 0;
    for (const QLabel* l : InputForcePnl->findChildren<QLabel*>())
        if (!l->text().isEmpty()) ioNeeded = std::max(ioNeeded, l->x() + l->sizeHint().width() + 4);
    // With a caption width of 180 the bit value is at 42 + 180 + 2 = 224, and the source column
    // starts at 238 or further right if the IO texts need more.
    const int ctrlFlagX = 42 + c.CtrlCaption + 2;
    const int ctrlSourceX = std::max(ctrlFlagX + 14, ioNeeded);
    for (std::size_t k = 0; k < 16; ++k) {
        CtrlFlagCaption[k]->resize(c.CtrlCaption, RowH);
        CtrlFlag[k]->move(ctrlFlagX, CtrlFlag[k]->y());
        CtrlSource[k]->setGeometry(ctrlSourceX, CtrlSource[k]->y(), c.CtrlSource, RowH);
    }
    const int ctrlFull = std::max(ctrlSourceX + c.CtrlSource + 4, CtrlWordVal->x() + CtrlWordVal->width() + 4);
    // Folded, the panel ends exactly where the source column starts. The source labels are not
    // hidden; the panel's edge cuts them off.
    const int cw = FCtrlFolded ? ctrlSourceX : ctrlFull;

    // Status: status bits, then warn bits, the words below each.
    const int statFlagX = 5 + c.StatCaption + 2;
    const int statValueX = 5 + c.StatValueCaption + 10;
    // The warn half starts 24 pixels after the wider of two things: the status bit column or the
    // word values below it. Folding the status panel cuts it 4 pixels before this point.
    const int warnX = std::max(statFlagX + 12, statValueX + StatWordVal->width()) + 24;
    const int warnFlagX = warnX + c.WarnCaption + 2;
    const int warnValueX = warnX + c.WarnValueCaption + 10;
    for (std::size_t k = 0; k < 16; ++k) {
        StatusFlagCaption[k]->resize(c.StatCaption, RowH);
        StatFlag[k]->move(statFlagX, StatFlag[k]->y());
        WarnFlagCaption[k]->setGeometry(warnX, WarnFlagCaption[k]->y(), c.WarnCaption, RowH);
        WarnFlag[k]->move(warnFlagX, WarnFlag[k]->y());
    }
    for (QLabel* l : FStatValueCaption) l->resize(c.StatValueCaption, RowH);
    for (QLabel* l : {StatWordVal, MainStateVal, SubStateVal}) l->move(statValueX, l->y());
    for (QLabel* l : FWarnValueCaption) l->setGeometry(warnX, l->y(), c.WarnValueCaption, RowH);
    for (QLabel* l : {WarnWordVal, ErrorCodeVal}) l->move(warnValueX, l->y());
    const int statusFull = std::max(warnFlagX + 12 + 18, warnValueX + WarnWordVal->width() + 5);
    const int sw = FStatusFolded ? warnX - 4 : statusFull;

    // Monitoring: captions, values (the motor status beside its picture),
    // the icons with their text, the notice.
    const int monValueX = 5 + c.MonCaption + 7;
    for (QLabel* l : FMonCaption) l->resize(c.MonCaption, l->height());
    for (QLabel* l : {ConnectionVal, FirmwareVal, OpStateVal, ActPosVal, DemPosVal, ForceFactorVal, MotorCurrentVal,
                      LogicVoltVal, MotorVoltVal})
        l->setGeometry(monValueX, l->y(), c.MonValue, l->height());
    MotorOnImg->Label()->move(monValueX, MotorOnImg->Label()->y());
    MotorOffImg->Label()->move(monValueX, MotorOffImg->Label()->y());
    MotorStatusVal->setGeometry(monValueX + 20, MotorStatusVal->y(), c.MotorStatus, MotorStatusVal->height());
    // The panel is as wide as the widest of its four kinds of content plus 8. The icon text and
    // notice then get all but 5 pixels of the remainder, at least 3 more than measured, so
    // AnyTextOutgrown does not trip over them right after fitting.
    const int mw = std::max({monValueX + c.MonValue, monValueX + 20 + c.MotorStatus, IconText->x() + c.IconText,
                             Notice->x() + c.Notice}) +
        8;
    IconText->resize(mw - IconText->x() - 5, IconText->height());
    Notice->resize(mw - Notice->x() - 5, Notice->height());

    ControlPnl->setGeometry(0, 0, cw, TopHeight);
    StatusPnl->setGeometry(cw, 0, sw, TopHeight);
    MonitorPnl->setGeometry(cw + sw, 0, mw, TopHeight);
    // Both fold buttons sit 4 pixels from the right edge of their panel, also when it is folded,
    // so they stay in reach for unfolding.
    CtrlHideBtn->setGeometry(cw - 30, 3, 26, 18);
    StatusHideBtn->setGeometry(sw - 30, 3, 26, 18);
    const int ioHeight = 20 + 40 + 20 * RowH + 30;
    // The IO panel takes the width of the Control panel above it, and the command interface starts
    // at the same x, so folding Control shifts the interface left as well.
    IOPnl->setGeometry(0, TopHeight, cw, ioHeight);
    InterfacePnl->setGeometry(cw, TopHeight, 550, 340);
    // The scroll range: the three top panels side by side, the interface
    // below them down to its buttons.
    const int width = std::max(cw + sw + mw, cw + InterfacePnl->width());
    // The IO panel needs 20 + 40 + 300 + 30 = 390 pixels and the interface 340, so the height
    // comes to 330 + 390 + 20 = 740.
    const int height = TopHeight + std::max(ioHeight, InterfacePnl->height()) + 20;
    MainPanel->setMinimumSize(width, height);
    MainPanel->resize(width, height);
}

// Folding only changes the arrangement. The measured widths in FColumns are kept, so unfolding
// restores the same layout.
void TControlPanelForm::ToggleControlPanel() {
    FCtrlFolded = !FCtrlFolded;
    CtrlHideBtn->setText(FCtrlFolded ? ">>" : "<<");
    CtrlHideBtn->setToolTip(FCtrlFolded ? "Show Control Word Flag Source Info" : "Hide Control Word Flag Source Info");
    ArrangePanels();
}

void TControlPanelForm::ToggleStatusPanel() {
    FStatusFolded = !FStatusFolded;
    StatusHideBtn->setText(FStatusFolded ? ">>" : "<<");
    StatusHideBtn->setToolTip(FStatusFolded ? "Show Warn Word and Error Code" : "Hide Warn Word and Error Code");
    ArrangePanels();
}

// ------------------------------------------------------------ view actions

void TControlPanelForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaShow: {
        // The force line pictures are drawn afresh for the service now shown, whatever the
        // previous one left behind.
        for (auto& line : IOForceLine) line->ResetImageIndexes();
        // A model item without data of this type leaves the form unbound. The remaining steps are
        // skipped, and UpdateView does nothing until a later show finds a service.
        FControlPanelService = Model() ? dynamic_cast<TControlPanelService*>(Model()->Data()) : nullptr;
        if (!FControlPanelService) break;
        FDevice = &FControlPanelService->Owner();
        if (TPropertyInspector* inspector = PropertyInspector())
            inspector->EditObjectProperties(FControlPanelService, &FControlPanelService->PropList());
        // The client is created on the first show and reused afterwards; vaHide only disconnects
        // it. The connection test keeps a repeated show from connecting twice.
        if (!FServiceClient) {
            FServiceClient = std::make_unique<TServiceClient>();
            FServiceClient->SetOnUpdate([this](TServiceClient&) { UpdateView(); });
        }
        if (!FServiceClient->GetConnected()) FServiceClient->Connect(FControlPanelService->Provider());
        // The status service is a second source of updates. Whichever of the two reports a change,
        // the whole view is drawn again. A device without this service is shown with the first
        // client alone.
        if (auto* status = FDevice->FindService<TStatusService>("StatusService")) {
            if (!FStatusClient) {
                FStatusClient = std::make_unique<TServiceClient>();
                FStatusClient->SetOnUpdate([this](TServiceClient&) { UpdateView(); });
            }
            if (!FStatusClient->GetConnected()) FStatusClient->Connect(status->Provider());
        }
        {
            // Clearing the box and adding its first item change the current index, which would
            // otherwise reach CategoryComboChanged.
            FFilling = true;
            CategoryCombo->clear();
            const TMotionCmdCatalogue& c = FControlPanelService->Catalogue();
            for (int i = 0; i < c.GetNoOfCPCategories(); ++i) CategoryCombo->addItem(ToQt(c.GetCPCategoryCaption(i)));
            FFilling = false;
        }
        // The order matters: the command index counts within the commands of one category, so that
        // category's commands have to be in the box before the index can be set.
        if (const TMotionCmdSelection* sel = FControlPanelService->Selection()) {
            FFilling = true;
            CategoryCombo->setCurrentIndex(sel->CategoryIndex());
            UpdateCmdCombo(sel->CategoryIndex());
            CmdCombo->setCurrentIndex(sel->MotionCmdIndex());
            FFilling = false;
        }
        HideEditBoxes();
        for (int i = 0; i < 16; ++i) {
            const auto k = static_cast<std::size_t>(i);
            CtrlFlagCaption[k]->setText(ToQt(WithDots(i, FControlPanelService->GetCtrlFlagCaption(i))));
            StatusFlagCaption[k]->setText(ToQt(WithDots(i, FControlPanelService->GetStatusFlagCaption(i))));
            WarnFlagCaption[k]->setText(ToQt(WithDots(i, FControlPanelService->GetWarnFlagCaption(i))));
        }
        // Trees 16 and 17 leave a gap between inputs and outputs.
        const int tree = FControlPanelService->ServiceStatus() == dsStarted ? FControlPanelService->GetMCSWTreeID() : -1;
        if (tree != FIOTree) {
            FIOTree = tree;
            for (int i = 0; i < 20; ++i)
                IOForceLine[static_cast<std::size_t>(i)]->SetBorder(
                    (tree == 16 || tree == 17) && i >= 6 ? i * RowH + 60 : i * RowH + 40, 3);
        }
        // The captions of this service are in place now, so the columns are measured from scratch
        // rather than only grown from those of the service shown before.
        FitColumns(false);
        UpdateView();
        break;
    }
    case vaHide: {
        // The service of a drive logged out is gone with it: nothing of it is read.
        const bool alive = FControlPanelService && FServiceClient && FServiceClient->GetConnected();
        if (FStatusClient && FStatusClient->GetConnected()) FStatusClient->Disconnect();
        if (FServiceClient && FServiceClient->GetConnected()) {
            FServiceClient->Disconnect();
            MainPanel->hide();
        }
        // The inspector is emptied only while it still shows this service's properties; if it has
        // moved on to a warning or another object, that stays. The test of alive comes before
        // PropList is touched, which matters for a service that is gone.
        if (TPropertyInspector* inspector = PropertyInspector();
            inspector && alive && inspector->IsAssignedTo(&FControlPanelService->PropList()))
            inspector->Clear();
        FControlPanelService = nullptr;
        FDevice = nullptr;
        break;
    }
    // The clients are released here already. The destructor then finds null pointers and has
    // nothing left to disconnect.
    case vaDestroy:
        for (auto* c : {FServiceClient.get(), FStatusClient.get()})
            if (c && c->GetConnected()) c->Disconnect();
        FServiceClient.reset();
        FStatusClient.reset();
        break;
    default: break;
    }
}

// Puts a finished look into the widgets. It decides nothing about the drive and does not read the
// service, so rules on what is shown or enabled belong where the look is computed. It can run
// repeatedly with the same look without visible effect.
void TControlPanelForm::Apply(const TPanelLook& L) {
    SetText(ConnectionVal, L.Connection);
    SetText(FirmwareVal, L.Firmware);
    Notice->setVisible(!L.Notice.empty());
    SetText(Notice, L.Notice);
    // 1 shows the motor on, 0 shows it off, and other values leave both pictures hidden.
    MotorOnImg->Label()->setVisible(L.MotorPicture == 1);
    MotorOffImg->Label()->setVisible(L.MotorPicture == 0);
    SetText(MotorStatusVal, L.MotorStatus);
    for (int i = 0; i < 16; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const TCtrlRowLook& r = L.Ctrl[k];
        CtrlFixCopyMaskChecked[k]->Label()->setVisible(r.CopyMaskChecked);
        CtrlFixCopyMaskUnChecked[k]->Label()->setVisible(r.CopyMaskUnChecked);
        CtrlFixChecked[k]->Label()->setVisible(r.FixChecked);
        CtrlFixUnChecked[k]->Label()->setVisible(r.FixUnChecked);
        CtrlLineLeft[k]->setVisible(r.LineLeft);
        CtrlLineRight[k]->setVisible(r.LineRight);
        SetText(CtrlFlag[k], r.Value);
        SetText(CtrlSource[k], r.Source);
        // Flag and caption get their colour together, so comparing the flag's style is enough for
        // both. Setting a style sheet makes Qt style the widget again, which is worth avoiding on
        // each refresh for sixteen rows.
        const QString colour = r.Red ? "color: red;" : "";
        if (CtrlFlag[k]->styleSheet() != colour) {
            CtrlFlag[k]->setStyleSheet(colour);
            CtrlFlagCaption[k]->setStyleSheet(colour);
        }
        SetText(StatFlag[k], L.Stat[k]);
        SetText(WarnFlag[k], L.Warn[k]);
    }
    SetText(CtrlWordVal, L.CtrlWord);
    SetText(StatWordVal, L.StatWord);
    SetText(MainStateVal, L.MainState);
    SetText(SubStateVal, L.SubState);
    SetText(WarnWordVal, L.WarnWord);
    SetText(ErrorCodeVal, L.ErrorCode);
    SetText(OpStateVal, L.OpState);
    SetText(ActPosVal, L.ActPos);
    SetText(DemPosVal, L.DemPos);
    SetText(ForceFactorVal, L.ForceFactor);
    SetText(MotorCurrentVal, L.MotorCurrent);
    SetText(LogicVoltVal, L.LogicVolt);
    SetText(MotorVoltVal, L.MotorVolt);
    ErrorImg->Label()->setVisible(L.Icon == TCpIcon::Error);
    WarningImg->Label()->setVisible(L.Icon == TCpIcon::Warning);
    HelpImg->Label()->setVisible(L.Icon != TCpIcon::None);
    IconText->setVisible(L.Icon != TCpIcon::None);
    MyAnsiString iconText = L.IconText;
    // A carriage return in the text is turned into a line feed, at which the label starts a new
    // line.
    for (char& c : iconText)
        if (c == '\r') c = '\n';
    SetText(IconText, iconText);
    OverrideChecked->Label()->setVisible(L.OverrideVisible && L.OverrideChecked);
    OverrideUnChecked->Label()->setVisible(L.OverrideVisible && !L.OverrideChecked);
    OverrideLabel->setVisible(L.OverrideLabel);
    AutoIncChecked->Label()->setVisible(L.AutoIncVisible && L.AutoIncChecked);
    AutoIncUnChecked->Label()->setVisible(L.AutoIncVisible && !L.AutoIncChecked);
    AutoIncLabel->setVisible(L.AutoIncVisible);
    ReadBtn->setEnabled(L.ReadEnabled);
    SendBtn->setEnabled(L.SendEnabled);
    for (QPushButton* b : JogBtn) b->setEnabled(L.JogEnabled);
    // A grey button says why it is grey.
    SendBtn->setToolTip(ToQt(L.SendOffReason));
    // When sending is possible the reason is empty and the jog buttons get their own hints back;
    // otherwise they show the same reason as the send button.
    for (int i = 0; i < 4; ++i)
        JogBtn[static_cast<std::size_t>(i)]->setToolTip(L.SendOffReason.empty() ? JogHints[i]
                                                                                : ToQt(L.SendOffReason));
    CategoryCombo->setEnabled(L.ChoiceEnabled);
    CmdCombo->setEnabled(L.ChoiceEnabled);
    CmdListView->setEnabled(L.ChoiceEnabled);
    // The count nibble needs both conditions: the choice of commands must be open and the look
    // must allow the nibble to be changed.
    CountNibbleCombo->setEnabled(L.ChoiceEnabled && L.NibbleEnabled);
    IOPnl->setVisible(L.IOPanelVisible);
    for (int i = 0; i < 20; ++i) {
        const TIOLineLook& io = L.IO[static_cast<std::size_t>(i)];
        TForceLine& line = *IOForceLine[static_cast<std::size_t>(i)];
        line.SetVisible(io.Visible);
        // A hidden line keeps its old caption, pictures and forceable marks. They are renewed by
        // the first look that makes it visible again.
        if (!io.Visible) continue;
        SetText(line.LeftLabel, io.Caption);
        line.ForceMask.SetImageIndex(io.MaskImage);
        line.ForceValue.SetImageIndex(io.ValueImage);
        line.ActualValue.SetImageIndex(io.ActualImage);
        // MaskClick and ValueClick read this mark from the label to decide whether a click counts.
        line.ForceMask.Label()->setProperty("forceable", io.Forceable);
        line.ForceValue.Label()->setProperty("forceable", io.Forceable);
    }
}

// The single way to a refresh, used by show, by both clients and by the auto increment pictures.
// The width check has to follow Apply because it looks at the new texts. The parameter list is
// refreshed only once the service has started, and the panel is made visible last, when its
// content is in place.
void TControlPanelForm::UpdateView() {
    if (!FControlPanelService) return;
    const TPanelLook look = PanelLook(*FControlPanelService);
    Apply(look);
    FNotValidTeller.Pictured(*FControlPanelService);
    FRefusedReadTeller.Pictured(*FControlPanelService);
    if (AnyTextOutgrown()) FitColumns(true);
    if (look.Started) UpdateCmdListView();
    MainPanel->show();
}

// ------------------------------------------------------------ the parameter list

bool TControlPanelForm::AnyBoxDroppedDown() const {
    // A box counts as dropped down while its list is visible. UpdateCmdListView then leaves
    // everything as it is, so that a refresh does not change the choice under the user's hand.
    for (const QComboBox* b : {CategoryCombo, CmdCombo, CountNibbleCombo})
        if (b->view() && b->view()->isVisible()) return true;
    return false;
}

// Fills the command box for a category, reusing the items that are there. Going from five commands
// to three rewrites the first three where they differ and removes the other two from the end. A
// category without a list empties the box.
void TControlPanelForm::UpdateCmdCombo(int Category) {
    // The flag is saved and put back, not simply cleared, because some callers have already set it
    // and go on changing boxes after the return.
    const bool filling = FFilling;
    FFilling = true;
    const auto* cmds = FControlPanelService->Catalogue().GetMotionCmdListOfCPCategory(Category);
    const int n = cmds ? static_cast<int>(cmds->size()) : 0;
    for (int i = 0; i < n; ++i) {
        const TMotionCmd& c = *(*cmds)[static_cast<std::size_t>(i)];
        const QString text = ToQt(c.Caption() + " (" + FControlPanelService->Catalogue().GetHeaderValStr(c) + ")");
        if (i < CmdCombo->count()) {
            if (CmdCombo->itemText(i) != text) CmdCombo->setItemText(i, text);
        } else {
            CmdCombo->addItem(text);
        }
    }
    while (CmdCombo->count() > n) CmdCombo->removeItem(CmdCombo->count() - 1);
    FFilling = filling;
}

// Brings the combo boxes and the parameter rows in line with the service's selection. The rows are
// rebuilt only when something in them has changed, since a rebuild closes the edit boxes, and
// refreshes come while the user may be at work in the list.
void TControlPanelForm::UpdateCmdListView() {
    if (AnyBoxDroppedDown()) return;
    const TMotionCmdSelection* sel = FControlPanelService->Selection();
    if (!sel) return;
    FFilling = true;
    if (CategoryCombo->currentIndex() != sel->CategoryIndex()) {
        CategoryCombo->setCurrentIndex(sel->CategoryIndex());
        UpdateCmdCombo(sel->CategoryIndex());
    }
    if (CmdCombo->currentIndex() != sel->MotionCmdIndex()) CmdCombo->setCurrentIndex(sel->MotionCmdIndex());
    // The count nibble is the lowest four bits of the header: 0x0123 selects index 3, shown as
    // "3h".
    CountNibbleCombo->setCurrentIndex(sel->MotionCmdHeader() & 0xF);
    FFilling = false;

    // The rows are computed for the current unit system, so switching units changes the scaled
    // texts and leads to a rebuild although the raw values are the same.
    std::vector<TCmdListRow> rows = CmdListRows(*FControlPanelService, UnitManager().GetUnitSystem());
    // The model's own row count is compared as well, as it can differ from that of the stored
    // rows.
    bool rebuild = rows.size() != FRows.size() || CmdListModel->rowCount() != static_cast<int>(rows.size());
    for (std::size_t i = 0; !rebuild && i < rows.size(); ++i)
        rebuild = rows[i].Description != FRows[i].Description || rows[i].Raw != FRows[i].Raw ||
            rows[i].Scaled != FRows[i].Scaled;
    if (!rebuild) return;
    FRows = std::move(rows);
    // An edit in progress is not overwritten by a refresh.
    if (FChecking) return;
    // The boxes belong to rows that are gone: hiding them checks nothing.
    FSelectedRowIndex = -1;
    HideEditBoxes();
    // Changing the number of rows can move the current row. The flag keeps that from opening the
    // edit boxes on a list that is half filled.
    FFilling = true;
    CmdListModel->setRowCount(static_cast<int>(FRows.size()));
    for (int r = 0; r < static_cast<int>(FRows.size()); ++r) {
        const TCmdListRow& row = FRows[static_cast<std::size_t>(r)];
        const MyAnsiString* cells[6] = {&row.Name, &row.Offset, &row.Description, &row.Scaled, &row.Dec, &row.Hex};
        for (int c = 0; c < 6; ++c) {
            // The model takes over the item and deletes the one it replaces. Items are not
            // editable in place, since values are entered through the three edit boxes.
            auto* item = new QStandardItem(ToQt(*cells[c]));
            item->setEditable(false);
            CmdListModel->setItem(r, c, item);
        }
    }
    FFilling = false;
}

// Hiding the box that has the focus takes the focus from it, which leads through ValEdtExit and
// may check the entry. To avoid the check, the selected row has to be cleared first.
void TControlPanelForm::HideEditBoxes() {
    for (QLineEdit* b : {ScaledEdt, DecEdt, HexEdt}) b->hide();
}

// Lays the boxes for scaled, decimal and hexadecimal over columns 3, 4 and 5 of the selected row.
// The x position comes from the header's viewport coordinates, so horizontal scrolling is taken
// into account.
void TControlPanelForm::PlaceEditBoxes() {
    const QModelIndex idx = CmdListModel->index(FSelectedRowIndex, 3);
    const QRect rowRect = CmdListView->visualRect(idx);
    QLineEdit* boxes[3] = {ScaledEdt, DecEdt, HexEdt};
    for (int c = 0; c < 3; ++c) {
        const int x = CmdListView->header()->sectionViewportPosition(c + 3);
        boxes[c]->setGeometry(x, rowRect.top(), CmdListView->columnWidth(c + 3), rowRect.height());
    }
}

// Opens a row for editing. The row index is set first because placing the boxes and the later
// check depend on it. Giving the scaled box the focus runs ValEdtEnter, which hides the other two
// until the box is left.
void TControlPanelForm::SelectCmdItem(int Row) {
    if (!FControlPanelService || Row < 0 || Row >= static_cast<int>(FRows.size())) return;
    FSelectedRowIndex = Row;
    const TCmdListRow& r = FRows[static_cast<std::size_t>(Row)];
    ScaledEdt->setText(ToQt(r.Scaled));
    DecEdt->setText(ToQt(r.Dec));
    HexEdt->setText(ToQt(r.Hex));
    PlaceEditBoxes();
    for (QLineEdit* b : {ScaledEdt, DecEdt, HexEdt}) b->show();
    ScaledEdt->setFocus();
    ScaledEdt->selectAll();
}

// Puts back the text the row had, chosen by which of the three boxes is passed. Without a valid
// selected row the box stays as it is.
void TControlPanelForm::RestoreBox(QLineEdit* Box) {
    if (FSelectedRowIndex < 0 || FSelectedRowIndex >= static_cast<int>(FRows.size())) return;
    const TCmdListRow& r = FRows[static_cast<std::size_t>(FSelectedRowIndex)];
    Box->setText(ToQt(Box == ScaledEdt ? r.Scaled : Box == DecEdt ? r.Dec
                                                                  : r.Hex));
}

// While one form of the value is being typed the other two would show outdated numbers, so they
// are hidden.
void TControlPanelForm::ValEdtEnter(QLineEdit* Box) {
    Box->setStyleSheet("background: white; color: black;");
    for (QLineEdit* b : {ScaledEdt, DecEdt, HexEdt})
        if (b != Box) b->hide();
}

void TControlPanelForm::ValEdtExit(QLineEdit* Box) {
    Box->setStyleSheet("background: palette(highlight); color: palette(highlighted-text);");
    // The error message takes the focus while the check is still running, which can bring a second
    // exit. It must not start another check.
    if (FChecking) return;
    const bool committed = CheckAndCommit(Box);
    // A text that was unchanged or refused leaves the row open with its three boxes showing again.
    // After a commit this is not done, because UpdateCmdListView has dealt with the list already.
    if (FSelectedRowIndex >= 0 && FSelectedRowIndex < CmdListModel->rowCount() && !committed) {
        PlaceEditBoxes();
        for (QLineEdit* b : {ScaledEdt, DecEdt, HexEdt}) b->show();
    }
}

// Checks the box's text and writes it to the service. The result is true only if a value was
// written; an unchanged text, a missing row and a refused entry all give false.
bool TControlPanelForm::CheckAndCommit(QLineEdit* Box) {
    if (!FControlPanelService || FSelectedRowIndex < 0 || FSelectedRowIndex >= static_cast<int>(FRows.size()))
        return false;
    // A copy, not a reference: a refresh during the message or the write can replace FRows.
    const TCmdListRow row = FRows[static_cast<std::size_t>(FSelectedRowIndex)];
    const MyAnsiString text = FromQt(Box->text());
    // Compared as text against what the row showed, so simply passing through a box writes
    // nothing. This also keeps a rounded scaled text from being converted back into a slightly
    // different raw value.
    if (text == (Box == ScaledEdt ? row.Scaled : Box == DecEdt ? row.Dec
                                                               : row.Hex)) return false; // unchanged
    TValueEntry e;
    const TUnitSystem us = UnitManager().GetUnitSystem();
    if (Box == DecEdt)
        e = CheckDecEntry(row.Type, text);
    else if (Box == HexEdt)
        e = CheckHexEntry(row.Type, text);
    else if (const std::optional<std::int64_t> scale = RowScale(*FControlPanelService, row.UUID))
        e = CheckScaledEntry(row.Type, text, RowUnit(*FControlPanelService, row.UUID), us, *scale);
    else
        e.Message = "A scaled value cannot be taken while the scale of the drive is not known: " +
            NotValidNotice(FControlPanelService->NotValidParameters());
    FChecking = true;
    if (!e.Ok()) {
        ShowErrorMessage(e.Message);
        RestoreBox(Box);
        FChecking = false;
        return false;
    }
    // Row 0 is the command header and the parameters follow it, so row 3 is parameter 2. A new
    // header can mean another command, which is why the inspector is updated in that case.
    if (FSelectedRowIndex == 0) {
        FControlPanelService->SetMotionCmdHeaderIntValue(static_cast<std::int32_t>(*e.Value));
        ShowCommandProperties();
    } else {
        FControlPanelService->SetMotionCmdParInt64Value(FSelectedRowIndex - 1, *e.Value);
    }
    // Both raw forms are written from the checked value, so they agree whichever box was used.
    DecEdt->setText(QString::number(*e.Value));
    HexEdt->setText(ToQt(TControlPanelManager::GetHexString(row.Type, *e.Value)));
    // Cleared before the refresh, since UpdateCmdListView does not touch the list's cells or boxes
    // while the flag is set.
    FChecking = false;
    UpdateCmdListView();
    return true;
}

// Handles the keys and focus changes of the edit boxes, the list and the combo boxes. For the edit
// boxes the focus events are passed on after handling, as the box needs them for its cursor; Enter
// and Escape are consumed.
bool TControlPanelForm::eventFilter(QObject* Watched, QEvent* Event) {
    auto* box = qobject_cast<QLineEdit*>(Watched);
    if (box && (box == ScaledEdt || box == DecEdt || box == HexEdt)) {
        if (Event->type() == QEvent::FocusIn) {
            ValEdtEnter(box);
        } else if (Event->type() == QEvent::FocusOut) {
            ValEdtExit(box);
        } else if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(Event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CmdListView->setFocus(); // leaving the box commits
                return true;
            }
            if (key == Qt::Key_Escape) {
                // With the old text back in the box, leaving it later finds nothing changed and
                // writes nothing. The box keeps the focus.
                RestoreBox(box);
                box->selectAll();
                return true;
            }
        }
        return false;
    }
    // F2 returns to editing from the list, for instance after Enter has moved the focus there. It
    // works only while the scaled box is showing, which means a row is open.
    if (Watched == CmdListView && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F2 && ScaledEdt->isVisible()) {
        ScaledEdt->setFocus();
        ScaledEdt->selectAll();
        return true;
    }
    // The event is not consumed here, so the widget still handles its own focus as usual.
    if (Event->type() == QEvent::FocusIn &&
        (Watched == CmdListView || Watched == CategoryCombo || Watched == CmdCombo || Watched == CountNibbleCombo))
        ShowCommandProperties();
    return QObject::eventFilter(Watched, Event);
}

// ------------------------------------------------------------ other actions

void TControlPanelForm::ShowCommandProperties() {
    // Turns the inspector to the selected command, if there is one. An inspector that already
    // shows this command is left alone, as this runs each time the list or a combo box gets the
    // focus.
    TPropertyInspector* inspector = PropertyInspector();
    if (!inspector || !FControlPanelService || !FControlPanelService->Selection()) return;
    const TMotionCmd* cmd = FControlPanelService->Selection()->MotionCmd();
    if (!cmd) return;
    auto* c = const_cast<TMotionCmd*>(cmd); // the inspector shows, it does not change
    if (!inspector->IsAssignedTo(&c->PropList())) inspector->EditObjectProperties(c, &c->PropList());
}

void TControlPanelForm::CategoryComboChanged(int Index) {
    if (!FControlPanelService || Index < 0) return;
    // The tool tip repeats a long caption that the box may not show in full; shorter ones get
    // none.
    CategoryCombo->setToolTip(CategoryCombo->currentText().size() > 50 ? CategoryCombo->currentText() : QString());
    const TMotionCmdSelection* sel = FControlPanelService->Selection();
    if (sel && Index != sel->CategoryIndex()) {
        // The commands are filled in before the service is told. By the time of the refresh the
        // box and the selection name the same category, so UpdateCmdListView sees no difference
        // and would not fill them itself.
        UpdateCmdCombo(Index);
        FControlPanelService->SetNewCategoryIndex(Index);
        ShowCommandProperties();
        UpdateCmdListView();
    }
}

void TControlPanelForm::CmdComboChanged(int Index) {
    if (!FControlPanelService || Index < 0) return;
    CmdCombo->setToolTip(CmdCombo->currentText().size() > 78 ? CmdCombo->currentText() : QString());
    const TMotionCmdSelection* sel = FControlPanelService->Selection();
    // An index equal to the service's selection is not sent again, so a change that merely repeats
    // the current command has no effect.
    if (sel && Index != sel->MotionCmdIndex()) {
        FControlPanelService->SetNewMotionCmdIndex(Index);
        ShowCommandProperties();
        UpdateCmdListView();
    }
}

void TControlPanelForm::CountNibbleChanged(int Index) {
    if (!FControlPanelService || Index < 0) return;
    const TMotionCmdSelection* sel = FControlPanelService->Selection();
    // Only the low four bits of the header are compared, since the rest of it identifies something
    // other than the nibble.
    if (sel && Index != (sel->MotionCmdHeader() & 0xF)) {
        FControlPanelService->SetNewMotionCmdCountNibble(Index);
        UpdateCmdListView();
    }
}

// Builds the command from the catalogue and the present header, writes header and parameter
// values, and sends only when all are in place. This replaces the command in the editor, so the
// list is refreshed to show what was sent. The buttons are disabled through the look; there is no
// second test here.
void TControlPanelForm::Jog(int Button) {
    if (!FControlPanelService) return;
    const TJogCommand j =
        JogCommand(FControlPanelService->Catalogue(), FControlPanelService->ActMotionCmdHeader(), Button);
    FControlPanelService->SetMotionCmdHeaderIntValue(j.Header);
    for (std::size_t i = 0; i < j.Values.size(); ++i)
        FControlPanelService->SetMotionCmdParInt64Value(static_cast<int>(i), j.Values[i]);
    FControlPanelService->SendPredefMotionCmd();
    UpdateCmdListView();
}

// The line number is passed to the service as it is. A line that Apply has not marked yet has no
// such property, which reads as false, so the click is ignored.
void TControlPanelForm::MaskClick(int Line) {
    const QLabel* l = IOForceLine[static_cast<std::size_t>(Line)]->ForceMask.Label();
    if (FControlPanelService && l->property("forceable").toBool()) FControlPanelService->SetIOForceMask(Line);
}

void TControlPanelForm::ValueClick(int Line) {
    const QLabel* l = IOForceLine[static_cast<std::size_t>(Line)]->ForceValue.Label();
    if (FControlPanelService && l->property("forceable").toBool()) FControlPanelService->SetIOForceValue(Line);
}

void TControlPanelForm::WarningClick() {
    TPropertyInspector* inspector = PropertyInspector();
    if (!inspector || !FControlPanelService) return;
    // Only the first warning is shown; with no warning the inspector keeps what it has.
    if (const TWarning* w = FControlPanelService->GetFirstWarning()) {
        auto* warning = const_cast<TWarning*>(w); // the inspector shows, it does not change
        inspector->EditObjectProperties(warning, &warning->PropList());
    }
}

void TControlPanelForm::ErrorClick() {
    TPropertyInspector* inspector = PropertyInspector();
    if (!inspector || !FControlPanelService) return;
    // Unlike the warning this is a reference, so there is no null case. The cast is needed because
    // the inspector takes an object it could change.
    auto& error = const_cast<TError&>(FControlPanelService->Error());
    inspector->EditObjectProperties(&error, &error.FPropList);
}

// The caller owns the new form, which keeps a reference to this factory as its owner.
std::unique_ptr<TApplicationView> TControlPanelViewFactory::CreateApplicationView() {
    return std::make_unique<TControlPanelForm>(*this);
}

} // namespace vo
