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
#include <iterator>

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

// The notices stand one below the other: a drive that does not answer, the
// notice of the drive the window works on, the other drives' notices (in
// the order they came), the message lines. Their ranks for the lines of
// their place: the drive worked on first, then the drives that do not
// answer, the other drives, the message lines.
constexpr int LostNoticeOrder = 0;
constexpr int CurrentDriveNoticeOrder = 1;
constexpr int DriveNoticeOrder = 2; // and on, by when they came
constexpr int MessageNoticeOrder = 1 << 20;
constexpr int CurrentDriveNoticeRank = 0;
constexpr int LostNoticeRank = 1;
constexpr int DriveNoticeRank = 2;
constexpr int MessageNoticeRank = 3;

} // namespace

void TTreeAppForm::CreateNoticeArea(QWidget& Parent) {
    NoticeArea = new TNoticeArea(&Parent);
    const TNoticeArea::TNotice lost =
        NoticeArea->AddNotice(QStringLiteral("LostDriveNotice"), LostNoticeRank, false, LostNoticeOrder);
    LostDriveNotice = lost.Row;
    LostDriveNoticeText = lost.Text;
    const TNoticeArea::TNotice message =
        NoticeArea->AddNotice(QStringLiteral("MessageNotice"), MessageNoticeRank, true, MessageNoticeOrder);
    MessageNotice = message.Row;
    MessageNoticeText = message.Text;
    MessageNoticeCloseBtn = message.CloseBtn;
    ColourNotices();
    connect(MessageNoticeCloseBtn, &QToolButton::clicked, this, [this] {
        NoticeArea->HideNotice({MessageNotice, MessageNoticeText, MessageNoticeCloseBtn});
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
    for (const TDriveNotice& n : FDriveNotices)
        ColourNotice(*n.Notice.Row, palette(), MessageNoticeTint);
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
    if (!NoticeArea)
        return;
    if (Text.empty()) {
        // The drive's notice is taken back (what it told is over).
        RemoveDriveNotice(Drive);
        UpdateNoticeArea();
        return;
    }
    auto at = std::find_if(FDriveNotices.begin(), FDriveNotices.end(),
                           [&Drive](const TDriveNotice& N) { return N.Drive == Drive; });
    if (at == FDriveNotices.end()) {
        // A notice of its own: its own scroll bar, its own close button,
        // which takes this drive's notice away and no other's.
        TDriveNotice n{Drive, NoticeArea->AddNotice(QStringLiteral("DriveNotice"), DriveNoticeRank, true, MessageNoticeOrder - 1)};
        n.Notice.Text->SetShowNewestParagraph(true);
        const QString closes = QStringLiteral("Close the notice of ") + ToQt(Drive);
        n.Notice.CloseBtn->setToolTip(closes);
        n.Notice.CloseBtn->setAccessibleName(closes);
        ColourNotice(*n.Notice.Row, palette(), MessageNoticeTint);
        connect(n.Notice.CloseBtn, &QToolButton::clicked, this, [this, Drive] {
            RemoveDriveNotice(Drive);
            UpdateNoticeArea();
        });
        FDriveNotices.push_back(n);
        at = std::prev(FDriveNotices.end());
    }
    const QString text = ToQt(Text);
    if (at->Notice.Text->text() != text || at->Notice.Row->isHidden())
        NoticeArea->SetNoticeText(at->Notice, text);
    UpdateDriveNotice();
}

TNoticeArea::TNotice TTreeAppForm::DriveNoticeOf(const MyAnsiString& Drive) const {
    const auto at = std::find_if(FDriveNotices.begin(), FDriveNotices.end(),
                                 [&Drive](const TDriveNotice& N) { return N.Drive == Drive; });
    return at != FDriveNotices.end() ? at->Notice : TNoticeArea::TNotice{};
}

std::vector<TNoticeArea::TNotice> TTreeAppForm::DriveNotices() const {
    // As UpdateDriveNotice has them stand.
    const TDevice* current = GlobalDevice();
    std::vector<TNoticeArea::TNotice> shown;
    for (const TDriveNotice& n : FDriveNotices)
        if (!n.Notice.Row->isHidden()) {
            if (current && n.Drive == current->Name())
                shown.insert(shown.begin(), n.Notice);
            else
                shown.push_back(n.Notice);
        }
    return shown;
}

void TTreeAppForm::RemoveDriveNotice(const MyAnsiString& Drive) {
    const auto at = std::find_if(FDriveNotices.begin(), FDriveNotices.end(),
                                 [&Drive](const TDriveNotice& N) { return N.Drive == Drive; });
    if (at == FDriveNotices.end())
        return;
    const TNoticeArea::TNotice notice = at->Notice;
    FDriveNotices.erase(at);
    NoticeArea->RemoveNotice(notice);
}

void TTreeAppForm::UpdateDriveNotice() {
    if (!NoticeArea)
        return;
    // A drive that is gone takes its notice along.
    TDeviceManager* devices = DeviceManager();
    std::vector<MyAnsiString> gone;
    for (const TDriveNotice& n : FDriveNotices)
        if (!devices || !devices->DeviceExists(n.Drive))
            gone.push_back(n.Drive);
    for (const MyAnsiString& d : gone)
        RemoveDriveNotice(d);
    // The notice of the drive the window works on comes first and gets its
    // lines first.
    const TDevice* current = GlobalDevice();
    int order = DriveNoticeOrder;
    for (const TDriveNotice& n : FDriveNotices) {
        const bool worked = current && n.Drive == current->Name();
        NoticeArea->SetOrder(n.Notice, worked ? CurrentDriveNoticeOrder : order++,
                             worked ? CurrentDriveNoticeRank : DriveNoticeRank);
    }
    UpdateNoticeArea();
}

} // namespace vo
