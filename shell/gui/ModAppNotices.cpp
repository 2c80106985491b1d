// The project tree window's notices above the docked views: the one of the
// drives that do not answer, the message lines the user must read and the
// drives' own notices, their place and their colours.
#include "devices/DevMan.h"
#include "kernel/gui/QtText.h"
#include "shell/MainTask.h"
#include "shell/gui/ModApp.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace vo {

namespace {

// The colours of a notice that something is wrong: the window's own, tinted
// towards red, so that it stands out and stays readable in a light palette
// (dark red on pink) and in a dark one (light red on a dark red) alike.
// A notice that needs attention but tells of no fault of a drive (what the
// settings held that was not taken) is tinted towards amber the same way.
void ColourNotice(QWidget& Notice, const QPalette& Window, const QColor& Towards = QColor(200, 0, 0)) {
    const auto tint = [&Towards](const QColor& From, double Share) {
        const auto mix = [&](int A, int B) { return static_cast<int>(A + (B - A) * Share + 0.5); };
        return QColor(mix(From.red(), Towards.red()), mix(From.green(), Towards.green()),
                      mix(From.blue(), Towards.blue()));
    };
    QPalette p = Notice.palette();
    p.setColor(QPalette::Window, tint(Window.color(QPalette::Window), 0.15));
    p.setColor(QPalette::WindowText, tint(Window.color(QPalette::WindowText), 0.6));
    Notice.setPalette(p);
}

const QColor MessageNoticeTint(200, 140, 0);

// The lines of notice text the notices' place shows at once (more scroll),
// and the margin around a notice's text.
constexpr int NoticeLines = 4;
constexpr int NoticeMargin = 4;

// A notice in Box, below those made before it: a label of plain text the
// user may select (and copy a name from), and a button that closes it
// (connected by the caller).
QWidget* NewNotice(QWidget& Box, const QPalette& Window, const QString& Name, QLabel*& Label, QToolButton*& CloseBtn) {
    auto* notice = new QWidget(&Box);
    notice->setObjectName(Name);
    notice->setAutoFillBackground(true);
    ColourNotice(*notice, Window, MessageNoticeTint);
    auto* layout = new QHBoxLayout(notice);
    layout->setContentsMargins(NoticeMargin, NoticeMargin, NoticeMargin, NoticeMargin);
    Label = new QLabel(notice);
    Label->setObjectName(Name + QStringLiteral("Lbl"));
    Label->setTextFormat(Qt::PlainText);
    Label->setWordWrap(true);
    Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CloseBtn = new QToolButton(notice);
    CloseBtn->setObjectName(Name + QStringLiteral("CloseBtn"));
    CloseBtn->setAutoRaise(true);
    CloseBtn->setIcon(notice->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    CloseBtn->setToolTip(QStringLiteral("Close"));
    CloseBtn->setAccessibleName(QStringLiteral("Close"));
    layout->addWidget(Label, 1);
    layout->addWidget(CloseBtn, 0, Qt::AlignTop);
    auto* box = static_cast<QVBoxLayout*>(Box.layout());
    box->insertWidget(box->count() - 1, notice); // above the stretch
    return notice;
}

} // namespace

void TTreeAppForm::CreateNoticeArea(QWidget& Parent) {
    NoticeArea = new QScrollArea(&Parent);
    NoticeArea->setObjectName("NoticeArea");
    NoticeArea->setFrameShape(QFrame::NoFrame);
    NoticeArea->setWidgetResizable(true);
    NoticeArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NoticeArea->setBackgroundRole(QPalette::Window);
    NoticeArea->viewport()->setBackgroundRole(QPalette::Window);
    NoticeBox = new QWidget;
    NoticeBox->setObjectName("NoticeBox");
    auto* layout = new QVBoxLayout(NoticeBox);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ConnectionLostLbl = new QLabel(NoticeBox);
    ConnectionLostLbl->setObjectName("ConnectionLostLbl");
    ConnectionLostLbl->setWordWrap(true);
    ConnectionLostLbl->setMargin(NoticeMargin);
    ConnectionLostLbl->setAutoFillBackground(true);
    ColourNotice(*ConnectionLostLbl, palette());
    ConnectionLostLbl->hide();
    layout->addWidget(ConnectionLostLbl);
    layout->addStretch(1);
    NoticeArea->setWidget(NoticeBox);
    // Its height is measured when it first shows (fonts are read by then).
    NoticeArea->hide();
}

void TTreeAppForm::UpdateNoticeArea(QWidget* Came) {
    if (!NoticeArea)
        return;
    const int height = NoticeLines * ConnectionLostLbl->fontMetrics().lineSpacing() + 2 * NoticeMargin;
    if (NoticeArea->minimumHeight() != height || NoticeArea->maximumHeight() != height)
        NoticeArea->setFixedHeight(height);
    const std::array<QWidget*, 3> notices{ConnectionLostLbl, MessageNotice, DriveNotice};
    const bool any = std::ranges::any_of(notices, [](const QWidget* N) { return N && !N->isHidden(); });
    TDeviceManager* devices = DeviceManager();
    const bool keep = any || (devices && devices->GetDeviceCount() > 0);
    if (NoticeArea->isHidden() == keep)
        NoticeArea->setVisible(keep);
    if (Came)
        // Once the notices are laid out anew: the whole notice, or its first
        // lines when it is taller than the place.
        QTimer::singleShot(0, NoticeArea, [Area = QPointer<QScrollArea>(NoticeArea), Came = QPointer<QWidget>(Came)] {
            if (!Area || !Came || Came->isHidden())
                return;
            if (Came->height() <= Area->viewport()->height())
                Area->ensureWidgetVisible(Came, 0, 0);
            else
                Area->verticalScrollBar()->setValue(Came->mapTo(Area->widget(), QPoint(0, 0)).y());
        });
}

void TTreeAppForm::ColourNotices() {
    if (ConnectionLostLbl)
        ColourNotice(*ConnectionLostLbl, palette());
    if (MessageNotice)
        ColourNotice(*MessageNotice, palette(), MessageNoticeTint);
    if (DriveNotice)
        ColourNotice(*DriveNotice, palette(), MessageNoticeTint);
}

void TTreeAppForm::UpdateConnectionLostNotice() {
    std::vector<MyAnsiString> lost;
    if (TDeviceManager* devices = DeviceManager())
        for (int i = 0; i < devices->GetDeviceCount(); ++i) {
            TDevice& d = devices->GetDeviceAtIndex(i);
            // By name and port or address: two drives may share a name
            // (one imported the other's configuration).
            if (d.DeviceType() == dtConnectionLost)
                lost.push_back(DriveNameAndPlace(d));
        }
    const QString text = ToQt(ConnectionLostNotice(lost));
    if (ConnectionLostLbl->text() != text)
        ConnectionLostLbl->setText(text);
    const bool came = ConnectionLostLbl->isHidden() && !text.isEmpty();
    ConnectionLostLbl->setVisible(!text.isEmpty());
    UpdateNoticeArea(came ? ConnectionLostLbl : nullptr);
}

void TTreeAppForm::ShowMessageLines(const MyAnsiString& Heading, const std::vector<MyAnsiString>& Lines) {
    if (Lines.empty()) {
        if (MessageNotice)
            MessageNotice->hide();
        UpdateNoticeArea();
        return;
    }
    if (!MessageNotice) {
        // Made when first needed: most starts never show it. Below the
        // notice of a drive that does not answer.
        MessageNotice =
            NewNotice(*NoticeBox, palette(), QStringLiteral("MessageNotice"), MessageNoticeLbl, MessageNoticeCloseBtn);
        MessageNotice->hide();
        connect(MessageNoticeCloseBtn, &QToolButton::clicked, this, [this] {
            MessageNotice->hide();
            UpdateNoticeArea();
        });
    }
    QString all = ToQt(Heading);
    for (const MyAnsiString& l : Lines)
        all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + QChar(0x2022) + QChar(' ') + ToQt(l);
    MessageNoticeLbl->setText(all);
    const bool came = MessageNotice->isHidden();
    MessageNotice->show();
    UpdateNoticeArea(came ? MessageNotice : nullptr);
}

void TTreeAppForm::ShowDriveNotice(const MyAnsiString& Drive, const MyAnsiString& Text) {
    auto at = std::find_if(FDriveNotices.begin(), FDriveNotices.end(),
                           [&Drive](const auto& N) { return N.first == Drive; });
    if (Text.empty()) {
        // The drive's notice is taken back (what it told is over).
        if (at != FDriveNotices.end())
            FDriveNotices.erase(at);
    } else if (at != FDriveNotices.end()) {
        at->second = Text;
    } else {
        FDriveNotices.emplace_back(Drive, Text);
    }
    if (!DriveNotice) {
        // Made when first needed: a sound link never shows it.
        DriveNotice =
            NewNotice(*NoticeBox, palette(), QStringLiteral("DriveNotice"), DriveNoticeLbl, DriveNoticeCloseBtn);
        DriveNotice->hide();
        connect(DriveNoticeCloseBtn, &QToolButton::clicked, this, [this] {
            FDriveNotices.clear();
            DriveNotice->hide();
            UpdateNoticeArea();
        });
    }
    UpdateDriveNotice();
}

void TTreeAppForm::UpdateDriveNotice() {
    if (!DriveNotice) {
        UpdateNoticeArea(); // a drive came or went
        return;
    }
    // A drive that is gone takes its notice along.
    TDeviceManager* devices = DeviceManager();
    std::erase_if(FDriveNotices, [devices](const auto& N) { return !devices || !devices->DeviceExists(N.first); });
    QString all;
    for (const auto& n : FDriveNotices)
        all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + ToQt(n.second);
    if (DriveNoticeLbl->text() != all)
        DriveNoticeLbl->setText(all);
    const bool came = DriveNotice->isHidden() && !all.isEmpty();
    DriveNotice->setVisible(!all.isEmpty());
    UpdateNoticeArea(came ? DriveNotice : nullptr);
}

} // namespace vo
