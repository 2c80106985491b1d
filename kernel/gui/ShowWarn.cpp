/*
 * Shows a message with an optional icon and reports which of two buttons closed it through the
 * dialog's result. Layouts place the icon and text, but the buttons are placed by hand in
 * BottomPanel, so resizing and showing both call FormResize. SetKind before SetMessage lets the
 * measured height allow for the width the icon takes.
 */
#include "kernel/gui/ShowWarn.h"

#include "kernel/gui/QtText.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vo {

TShowWarnForm::TShowWarnForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Import Log");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    IconLabel = new QLabel(this);
    IconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    IconLabel->hide();
    MsgLabel = new QLabel(this);
    MsgLabel->setWordWrap(true);
    row->addWidget(IconLabel, 0, Qt::AlignTop);
    row->addWidget(MsgLabel, 1);
    layout->addLayout(row);
    BottomPanel = new QWidget(this);
    // The buttons, 26 high and placed at 7, leave 7 free below.
    BottomPanel->setFixedHeight(40);
    layout->addWidget(BottomPanel);
    CloseBtn = new QPushButton("&OK", BottomPanel);
    ShowBtn = new QPushButton("&Show Details", BottomPanel);
    CloseBtn->resize(100, 26);
    ShowBtn->resize(100, 26);
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(ShowBtn, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    resize(360, 140);
}

// The message's lines ("\r" ends one, as in every message of the program)
// stay lines, and the box grows with them: a long message (what failed, what
// was written before, where the log is) is read whole, not cut at its top.
void TShowWarnForm::SetMessage(const MyAnsiString& Text) {
    QString t = ToQt(Text);
    // The pair goes first; otherwise "\r\n" would end up as two line ends.
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    MsgLabel->setText(t);
    // 160 characters still get the narrow box, 161 the wide one; the height is then measured for
    // that width.
    const int width = t.size() > 160 ? 560 : 360;
    const int height = std::max(140, layout()->totalHeightForWidth(width));
    setMinimumSize(width, height);
    resize(width, height);
}

void TShowWarnForm::SetKind(TMsgDlgType Kind) {
    FKind = Kind;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (Kind) {
    case TMsgDlgType::mtError: icon = QStyle::SP_MessageBoxCritical; break;
    case TMsgDlgType::mtWarning: icon = QStyle::SP_MessageBoxWarning; break;
    case TMsgDlgType::mtConfirmation: icon = QStyle::SP_MessageBoxQuestion; break;
    case TMsgDlgType::mtInformation: break;
    case TMsgDlgType::mtCustom: IconLabel->hide(); return;
    }
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    IconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    // A 32 pixel icon gets a 40 pixel label, 4 free on each side.
    IconLabel->setFixedWidth(size + 8);
    IconLabel->show();
}

void TShowWarnForm::keyPressEvent(QKeyEvent* Event) {
    // Escape asks for the details; Enter is the default button's.
    if (Event->key() == Qt::Key_Escape) {
        // Returns without QDialog's handling, which would reject on Escape and so give the result
        // of OK.
        ShowBtn->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TShowWarnForm::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    FormResize();
}

void TShowWarnForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormResize();
}

void TShowWarnForm::FormResize() {
    // With a panel 340 wide the middle is 170: CloseBtn starts at 68 and ends at 168, ShowBtn
    // starts at 172.
    const int m = BottomPanel->width() / 2;
    CloseBtn->move(m - CloseBtn->width() - 2, 7);
    ShowBtn->move(m + 2, 7);
}

} // namespace vo
