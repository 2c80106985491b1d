/*
 * Lays out a login dialog by hand: row panels sit in a scroll area, and the rows and column heads
 * take their left edges from the same ETHLoginLefts table. AddLine creates a row, and its state
 * then decides whether its check box can be ticked, by a click or by typing. Most buttons end the
 * dialog with a result code; the help button only toggles the legend, and the selected login first
 * asks AnyChosen. Qt's parent links own the widgets, while LineList owns just the row objects
 * pointing at them, so those pointers hold only as long as the form.
 */
#include "devices/gui/ETHLogin.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/ProgramImages.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vo {

namespace {
// Sets both palette roles because frames and labels draw their background from Window while line
// edits draw theirs from Base. The QColor made from a QRgb ignores the alpha byte, so a plain
// 0xRRGGBB value comes out opaque. Without the auto fill a child frame or label would let its
// parent's background show through.
void Paint(QWidget* W, uint32_t Color) {
    QPalette p = W->palette();
    const QColor c{static_cast<QRgb>(Color)};
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    W->setPalette(p);
    W->setAutoFillBackground(true);
}
} // namespace

TETHLoginLine::TETHLoginLine(QWidget* Box) {
    Panel = new QFrame(Box);
    Panel->resize(Panel->width(), 26);
    ChkPnl = new QFrame(Panel);
    ChkPnl->setGeometry(3, 3, 20, 20);
    LoginChk = new QCheckBox(ChkPnl);
    LoginChk->move(3, 2);
    // The box's own white face and black mark, plain to see on the state
    // colour around it (it would take the panel's colour otherwise).
    {
        QPalette p = LoginChk->palette();
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::WindowText, Qt::black);
        LoginChk->setPalette(p);
    }
    Image = new QLabel(Panel);
    Image->setGeometry(30, 5, 20, 20);
    // Entry 0 of ETHLoginLefts is the state column, so label i starts at entry i + 1 and ends 5
    // pixels before entry i + 2. IPLbl (i = 0) thus runs from entry 1 to entry 2 less 5, and
    // ReleaseInfoLbl (i = 5) stops short of entry 7, where the user ID begins.
    const std::array<QLabel**, 6> labels = {&IPLbl, &MACIDLbl, &GroupLbl, &DeviceNameLbl, &DeviceTypeLbl,
                                            &ReleaseInfoLbl};
    for (size_t i = 0; i < labels.size(); ++i) {
        *labels[i] = new QLabel(Panel);
        (*labels[i])->setGeometry(ETHLoginLefts[i + 1], 5, ETHLoginLefts[i + 2] - ETHLoginLefts[i + 1] - 5, 16);
        (*labels[i])->setAutoFillBackground(true);
    }
    UserIDEdt = new QLineEdit("USER", Panel);
    UserIDEdt->setGeometry(ETHLoginLefts[7], 3, 100, 21);
    PasswordEdt = new QLineEdit(Panel);
    PasswordEdt->setGeometry(ETHLoginLefts[8], 3, 100, 21);
    PasswordEdt->setEchoMode(QLineEdit::Password);
    // A row the user types a login ID or password into is chosen.
    for (QLineEdit* e : {UserIDEdt, PasswordEdt})
        QObject::connect(e, &QLineEdit::textEdited, LoginChk, [this] {
            // textEdited is emitted for typing but not for setText, so filling the fields from
            // code ticks nothing. The enabled test keeps a row clear whose state forbids a login.
            if (LoginChk->isEnabled())
                LoginChk->setChecked(true);
        });
    // Must come after ChkPnl and LoginChk exist, since it paints the one and enables the other.
    SetState(TETHRowState::rsReady);
}

TETHLoginLine::~TETHLoginLine() = default; // the controls go with the scroll box

// Positions of the controls are relative to Panel, so moving the panel carries them along. The
// loops only restore the vertical offsets and keep the column positions from the constructor.
void TETHLoginLine::SetTopAndWidth(int Top, int Width) {
    Panel->setGeometry(0, Top, Width, 26);
    for (QLabel* l : {IPLbl, MACIDLbl, GroupLbl, DeviceNameLbl, DeviceTypeLbl, ReleaseInfoLbl})
        l->move(l->x(), 5);
    UserIDEdt->move(UserIDEdt->x(), 3);
    PasswordEdt->move(PasswordEdt->x(), 3);
}

// ChkPnl is left out so that it keeps the colour SetState gave it.
void TETHLoginLine::SetVisible(bool Visible, uint32_t Color) {
    Panel->setVisible(Visible);
    for (QWidget* w : std::initializer_list<QWidget*>{Panel, IPLbl, UserIDEdt, PasswordEdt})
        Paint(w, Color);
}

// Asks for the row's own hidden flag. isVisible would also be false while the form itself is not
// on screen, and rows are filled before the form is shown.
bool TETHLoginLine::Visible() const {
    return !Panel->isHidden();
}

void TETHLoginLine::SetState(TETHRowState State) {
    FState = State;
    const TETHRowLook look = ETHRowLook(State);
    Paint(ChkPnl, look.StateColor);
    LoginChk->setEnabled(look.Checkable);
    // Disabling a check box does not clear it in Qt, so a tick made in an earlier state has to be
    // removed here.
    if (!look.Checkable)
        LoginChk->setChecked(false);
}

void TETHLoginLine::SetFirmwareState(std::optional<TFirmwareState> FirmwareState) {
    FImageIndex = FirmwareStateImage(FirmwareState);
    Image->setPixmap(ProgramImage(FImageIndex).pixmap(16, 16));
    // A negative index means there is no picture; hiding the label keeps the column blank for that
    // row.
    Image->setVisible(FImageIndex >= 0);
}

TETHLoginForm::TETHLoginForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Login");
    resize(1040, 360);
    auto* layout = new QVBoxLayout(this);
    TopPnl = new QFrame;
    TopPnl->setFixedHeight(24);
    const char* heads[] = {"State", "IP Address", "MACID", "Group", "Device Name",
                           "Device Type", "Release Info", "User ID", "Password"};
    // The loop is bounded by ETHLoginLefts, not by heads, so a column added to the table needs a
    // caption at the same position here.
    for (size_t i = 0; i < ETHLoginLefts.size(); ++i)
        (new QLabel(heads[i], TopPnl))->move(ETHLoginLefts[i], 4);
    auto* loginHead = new QCheckBox("Login", TopPnl);
    loginHead->hide();
    layout->addWidget(TopPnl);
    FScroll = new QScrollArea;
    MainPnl = new QWidget;
    // The scroll area does not resize its content by default, so the size is set by hand: 1020
    // wide for a form of 1040, with a token height until AddLine extends it.
    MainPnl->resize(width() - 20, 10);
    FScroll->setWidget(MainPnl);
    layout->addWidget(FScroll, 1);

    HelpPanel = new QFrame;
    auto* help = new QVBoxLayout(HelpPanel);
    auto legend = [&](uint32_t Color, const char* Text) {
        auto* row = new QHBoxLayout;
        auto* swatch = new QFrame;
        swatch->setFixedSize(16, 16);
        Paint(swatch, Color);
        row->addWidget(swatch);
        row->addWidget(new QLabel(Text), 1);
        help->addLayout(row);
    };
    legend(ColorGreen, "Controller is ready for Login.");
    legend(ColorGrey, "You are already logged into this controller! ");
    legend(ColorRed, "Another instance is logged into this controller (other user or other interface)! ");
    const std::pair<TFirmwareState, const char*> firmware[] = {
        {TFirmwareState::fsRunning, "Firmware Status: running."},
        {TFirmwareState::fsRunningWithError, "Firmware Status: running; Operation State: Error."},
        {TFirmwareState::fsNotRunning, "Firmware Status: not running!"}};
    for (const auto& [state, text] : firmware) {
        auto* row = new QHBoxLayout;
        auto* picture = new QLabel;
        picture->setFixedSize(16, 16);
        picture->setPixmap(ProgramImage(FirmwareStateImage(state)).pixmap(16, 16));
        picture->setProperty("imageIndex", FirmwareStateImage(state));
        LegendImages.push_back(picture);
        row->addWidget(picture);
        row->addWidget(new QLabel(text), 1);
        help->addLayout(row);
    }
    HelpPanel->hide();
    layout->addWidget(HelpPanel);

    auto* buttons = new QHBoxLayout;
    // A Result of 0 or more makes the button end the dialog with that code. With -1 the button
    // gets no handler here and must be connected separately, as is done below for "Show Help" and
    // "Login Selected".
    auto button = [&](const char* Caption, int Result) {
        auto* b = new QPushButton(Caption);
        buttons->addWidget(b);
        if (Result >= 0)
            connect(b, &QPushButton::clicked, this, [this, Result] { done(Result); });
        return b;
    };
    ScanAgainBtn = button("Scan Again", mrRetry);
    BlinkSelectedBtn = button("Blink Selected", mrOk);
    ShowHelpBtn = button("Show Help", -1);
    LoginAllBtn = button("Login All", mrYesToAll);
    LoginSelectedBtn = button("Login Selected", -1);
    AbortBtn = button("Abort", mrAbort);
    NoChoiceLbl = new QLabel("No drive is chosen: tick the box of each drive to log in to (or type its "
                             "password), or use \"Login All\".");
    NoChoiceLbl->setObjectName("NoChoiceLbl");
    NoChoiceLbl->setStyleSheet("color: #B00000; font-weight: bold;");
    NoChoiceLbl->hide();
    layout->addWidget(NoChoiceLbl);
    connect(LoginSelectedBtn, &QPushButton::clicked, this, [this] { LoginSelectedClick(); });
    connect(ShowHelpBtn, &QPushButton::clicked, this, [this] {
        // Reads the panel's own flag, so the caption and the panel stay in step: the hidden panel
        // is shown and the button then offers to hide it.
        const bool show = HelpPanel->isHidden();
        HelpPanel->setVisible(show);
        ShowHelpBtn->setText(show ? "Hide Help" : "Show Help");
    });
    layout->addLayout(buttons);
}

bool TETHLoginForm::AnyChosen() const {
    // Rows that were hidden are passed over even if their box is still ticked, so a leftover tick
    // cannot count as a choice.
    for (const auto& l : LineList)
        if (l->Visible() && l->LoginChk->isEnabled() && l->LoginChk->isChecked())
            return true;
    return false;
}

void TETHLoginForm::LoginSelectedClick() {
    if (!AnyChosen()) {
        NoChoiceLbl->show();
        return;
    }
    NoChoiceLbl->hide();
    done(mrYes);
}

// Clears the message left from an earlier showing, so a form shown again starts without it.
void TETHLoginForm::showEvent(QShowEvent* Event) {
    NoChoiceLbl->hide();
    QDialog::showEvent(Event);
}

// Drops the row objects while their widgets still exist; the base class destructor deletes the
// widgets afterwards as children of the form.
TETHLoginForm::~TETHLoginForm() {
    LineList.clear();
}

TETHLoginLine& TETHLoginForm::AddLine() {
    // Taken before the push_back, while the line count still equals the index of the new row (0
    // for the first).
    const int top = ETHLineTop(GetNumOfLines());
    LineList.push_back(std::make_unique<TETHLoginLine>(MainPnl));
    LineList.back()->SetTopAndWidth(top, width() - 20);
    // A row chosen answers the message about none.
    connect(LineList.back()->LoginChk, &QCheckBox::toggled, this, [this](bool On) {
        if (On)
            NoChoiceLbl->hide();
    });
    // Grows the content to the bottom edge of the new row, 26 pixels below its top; otherwise the
    // scroll area could not reach it.
    MainPnl->resize(width() - 20, top + 26);
    // The list holds pointers, so this reference stays valid when later rows make the vector
    // reallocate.
    return *LineList.back();
}

} // namespace vo
