/*
 * Builds the about box once and fills it anew each time it is shown, so the constructor only
 * creates, lays out and connects the widgets, while texts and pictures come from the settings in
 * the show event. Clicks on the picture, the logo and the home page label arrive through an event
 * filter and lead to the same call as the Home Page button. The release-information window belongs
 * to the caller; this dialog only shows it above itself and closes it together with itself.
 */
#include "shell/gui/AboutBox.h"

#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "platform/FileNames.h"
#include "platform/JpegImage.h"
#include "shell/AboutInfo.h"
#include "shell/ShellSettings.h"
#include "shell/gui/ModApp.h"
#include "shell/gui/VerInfoForm.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vo {

namespace {

// A picture of the program folder's "Pictures", scaled to Width x Height
// keeping its proportions; an empty pixmap when it cannot be read.
QPixmap Picture(const TShellSettings& S, const char* Name, int Width, int Height) {
    try {
        const TRgbImage img = LoadJpegFile(StoredPathToRealPath(S.WorkDir) / "Pictures" / Name);
        // The QImage only borrows the pixels of img. The row length is given because Qt otherwise
        // expects rows padded to 4 bytes: a picture 277 wide has rows of 831 bytes, not 832, and
        // would come out slanted.
        const QImage q(img.Pixels.data(), img.Width, img.Height, img.Width * 3, QImage::Format_RGB888);
        return QPixmap::fromImage(q.copy()).scaled(Width, Height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const EJpegError&) {
        return {};
    }
}

} // namespace

// Both references are kept, not copied, so the settings and the release window must outlive this
// dialog.
TAboutBoxForm::TAboutBoxForm(const TShellSettings& Settings, TVersionInfoForm& VersionInfo, QWidget* Parent)
    : QDialog(Parent), FSettings(Settings), FVersionInfo(VersionInfo) {
    setObjectName("AboutBoxForm");
    setWindowTitle("About ");
    Image1 = new QLabel(this);
    Image1->setFixedSize(277, 193);
    Image1->setCursor(Qt::PointingHandCursor);
    VelkorImage = new QLabel(this);
    VelkorImage->setFixedSize(161, 47);
    VelkorImage->setCursor(Qt::PointingHandCursor);
    ProgramLbl = new QLabel(this);
    QFont bold = ProgramLbl->font();
    bold.setBold(true);
    ProgramLbl->setFont(bold);
    CopyrightLbl = new QLabel(this);
    HomeLbl = new QLabel(this);
    HomeLbl->setStyleSheet("color: blue; text-decoration: underline;");
    HomeLbl->setCursor(Qt::PointingHandCursor);
    ContactsMemo = new QPlainTextEdit(this);
    ContactsMemo->setReadOnly(true);
    ContactsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Button1 = new QPushButton("&OK", this);
    Button2 = new QPushButton("&Home Page", this);
    Button3 = new QPushButton("&Release Info", this);

    auto* texts = new QVBoxLayout;
    texts->addWidget(VelkorImage);
    texts->addWidget(ProgramLbl);
    texts->addWidget(CopyrightLbl);
    texts->addWidget(HomeLbl);
    texts->addWidget(ContactsMemo, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(Memo1);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { CloseBoth(); });
    connect(Button2, &QPushButton::clicked, this, [this] { OpenHome(); });
    connect(Button3, &QPushButton::clicked, this, [this] {
        // The about box is modal: the release information goes above it, and
        // as a modal window of its own it takes the input until it is closed.
        FVersionInfo.setWindowModality(Qt::ApplicationModal);
        KeepInFrontOf(FVersionInfo, this);
        // Shown only after the modality is set, since Qt applies a changed modality when a window
        // is next shown.
        FVersionInfo.show();
        FVersionInfo.raise();
        FVersionInfo.activateWindow();
    });
    // A QLabel has no clicked signal, so the dialog watches the events of these three itself.
    for (QLabel* l : {Image1, VelkorImage, HomeLbl}) l->installEventFilter(this);
}

// Reading the settings here rather than in the constructor lets a dialog that is kept and reopened
// show their present values.
void TAboutBoxForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    const TAboutTexts t = AboutTexts(FSettings);
    ProgramLbl->setText(ToQt(t.Program));
    HomeLbl->setText(ToQt(t.Home));
    VelkorImage->setVisible(t.ShowLogo);
    CopyrightLbl->setText(ToQt(t.Copyright));
    // The lines below are appended, so without this a second showing would list the contacts
    // twice.
    ContactsMemo->clear();
    for (const MyAnsiString& line : t.ContactLines) ContactsMemo->appendPlainText(ToQt(line));
    // The sizes repeat the fixed sizes of the labels in the constructor and must change with them.
    // The proportions are kept: a 400 x 200 picture becomes 277 x 138 and leaves part of the
    // label's height empty.
    Image1->setPixmap(Picture(FSettings, "About.jpg", 277, 193));
    VelkorImage->setPixmap(Picture(FSettings, "Logo.jpg", 161, 47));
    ShowTextFile(*Memo1, AgreementFile(FSettings));
}

void TAboutBoxForm::keyPressEvent(QKeyEvent* Event) {
    // Handled before QDialog sees the key, because its own Escape handling rejects the dialog and
    // would leave the release window open.
    if (Event->key() == Qt::Key_Escape) {
        CloseBoth();
        return;
    }
    QDialog::keyPressEvent(Event);
}

bool TAboutBoxForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease &&
        (Watched == Image1 || Watched == VelkorImage || Watched == HomeLbl)) {
        OpenHome();
        // True ends the handling of the event here; the label does not get the release.
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TAboutBoxForm::CloseBoth() {
    // Closing a window that was never opened does nothing, so no check is needed.
    FVersionInfo.close();
    accept();
}

void TAboutBoxForm::OpenHome() {
    // The address is read from the company information at the click, not taken from the text that
    // HomeLbl shows.
    OpenHomePage(FSettings.CompanyInfoStr("HomePage"));
}

} // namespace vo
