// The project tree window's notices above the docked views: the one of the
// drives that do not answer, the message lines the user must read and the
// drives' own notices, their place and their colours.
#include "devices/DevMan.h"
#include "kernel/gui/QtText.h"
#include "shell/MainTask.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/NoticeArea.h"

#include <QColor>
#include <QPalette>
#include <QToolButton>

#include <algorithm>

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
    const QColor back = tint(Window.color(QPalette::Window), 0.15);
    const QColor text = tint(Window.color(QPalette::WindowText), 0.6);
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    Notice.setPalette(p);
}

const QColor MessageNoticeTint(200, 140, 0);

// The ranks of the notices for the lines of their place: the drives' own
// first, then the drives that do not answer, then the message lines.
constexpr int DriveNoticeRank = 0;
constexpr int LostNoticeRank = 1;
constexpr int MessageNoticeRank = 2;

} // namespace

void TTreeAppForm::CreateNoticeArea(QWidget& Parent) {
    NoticeArea = new TNoticeArea(&Parent);
    // One below the other: a drive that does not answer, the drives' own
    // notices, the message lines.
    const TNoticeArea::TNotice lost = NoticeArea->AddNotice(QStringLiteral("LostDriveNotice"), LostNoticeRank, false);
    LostDriveNotice = lost.Row;
    LostDriveNoticeText = lost.Text;
    const TNoticeArea::TNotice drive = NoticeArea->AddNotice(QStringLiteral("DriveNotice"), DriveNoticeRank, true);
    DriveNotice = drive.Row;
    DriveNoticeText = drive.Text;
    DriveNoticeCloseBtn = drive.CloseBtn;
    const TNoticeArea::TNotice message =
        NoticeArea->AddNotice(QStringLiteral("MessageNotice"), MessageNoticeRank, true);
    MessageNotice = message.Row;
    MessageNoticeText = message.Text;
    MessageNoticeCloseBtn = message.CloseBtn;
    ColourNotices();
    connect(MessageNoticeCloseBtn, &QToolButton::clicked, this, [this] {
        NoticeArea->HideNotice({MessageNotice, MessageNoticeText, MessageNoticeCloseBtn});
        UpdateNoticeArea();
    });
    connect(DriveNoticeCloseBtn, &QToolButton::clicked, this, [this] {
        FDriveNotices.clear();
        NoticeArea->HideNotice({DriveNotice, DriveNoticeText, DriveNoticeCloseBtn});
        UpdateNoticeArea();
    });
    // Its height is measured when it first shows (fonts are read by then).
    NoticeArea->hide();
}

void TTreeAppForm::UpdateNoticeArea() {
    if (!NoticeArea)
        return;
    TDeviceManager* devices = DeviceManager();
    const bool keep = NoticeArea->AnyShown() || (devices && devices->GetDeviceCount() > 0);
    if (NoticeArea->isHidden() == keep)
        NoticeArea->setVisible(keep);
    NoticeArea->Arrange();
}

void TTreeAppForm::ColourNotices() {
    if (LostDriveNotice)
        ColourNotice(*LostDriveNotice, palette());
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
    if (LostDriveNoticeText->text() != text || LostDriveNotice->isHidden() != text.isEmpty())
        NoticeArea->SetNoticeText({LostDriveNotice, LostDriveNoticeText, nullptr}, text);
    UpdateNoticeArea();
}

void TTreeAppForm::ShowMessageLines(const MyAnsiString& Heading, const std::vector<MyAnsiString>& Lines) {
    ShowMessageLines({{Heading, Lines}});
}

void TTreeAppForm::ShowMessageLines(const std::vector<std::pair<MyAnsiString, std::vector<MyAnsiString>>>& Groups) {
    QString all;
    for (const auto& [heading, lines] : Groups) {
        if (lines.empty())
            continue;
        all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + ToQt(heading);
        for (const MyAnsiString& l : lines)
            all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + QChar(0x2022) + QChar(' ') + ToQt(l);
    }
    NoticeArea->SetNoticeText({MessageNotice, MessageNoticeText, MessageNoticeCloseBtn}, all);
    UpdateNoticeArea();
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
    // The notice of the drive the window works on comes first, where the
    // place shows it without scrolling.
    const TDevice* current = GlobalDevice();
    std::stable_partition(FDriveNotices.begin(), FDriveNotices.end(),
                          [current](const auto& N) { return current && N.first == current->Name(); });
    QString all;
    for (const auto& n : FDriveNotices)
        all += (all.isEmpty() ? QString() : QStringLiteral("\n")) + ToQt(n.second);
    if (DriveNoticeText->text() != all || DriveNotice->isHidden() != all.isEmpty())
        NoticeArea->SetNoticeText({DriveNotice, DriveNoticeText, DriveNoticeCloseBtn}, all);
    UpdateNoticeArea();
}

} // namespace vo
