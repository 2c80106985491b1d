/*
 * Puts a software update to the user through Qt windows: the offer with its notes, the choice of a
 * target file, the download's progress and message boxes. TUpdateForms owns both dialogs and
 * reuses them, so OfferUpdate refills its fields on every call. Answers go back as return values,
 * except for two: the start-up setting is written through a reference, and a wish to cancel
 * travels from the progress window's OnAbort to the check given to SetCheck.
 */
#include "shell/gui/SoftwareUpload.h"

#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vo {

TSoftwareUploadForm::TSoftwareUploadForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("SoftwareUploadForm");
    setWindowTitle("Software-Update");
    resize(480, 360);
    Label1 = new QLabel(this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    CheckBox1 = new QCheckBox("Check for updates at program startup", this);
    Button2 = new QPushButton("No,  thanks", this);
    Button1 = new QPushButton("Download the new version", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckBox1);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TSWUploadProgressForm::TSWUploadProgressForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("SWUploadProgressForm");
    setWindowTitle("Download Progress");
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    Button1 = new QPushButton("Cancel Download", this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // OnAbort is looked up at the press, so it may be set or replaced after construction; calling
    // an empty std::function would throw.
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (OnAbort)
            OnAbort();
    });
}

void TSWUploadProgressForm::closeEvent(QCloseEvent* Event) {
    if (OnAbort)
        OnAbort();
    QDialog::closeEvent(Event);
}

TUpdateForms::TUpdateForms(std::int32_t& AutoCheck) : FAutoCheck(AutoCheck) {
    // FCheck is read when the user cancels, not here, so SetCheck may follow later; until then
    // cancelling does nothing.
    Progress.OnAbort = [this] {
        if (FCheck)
            FCheck->RequestAbort();
    };
}

bool TUpdateForms::OfferUpdate(const MyAnsiString& Label, const std::vector<MyAnsiString>& Notes) {
    Offer.Label1->setText(ToQt(Label));
    Offer.Memo1->clear();
    for (const MyAnsiString& line : Notes) Offer.Memo1->appendPlainText(ToQt(line));
    // Only the value 1 ticks the box; after the dialog the setting is 1 or 0, whatever it held
    // before.
    Offer.CheckBox1->setChecked(FAutoCheck == 1);
    const bool download = ExecModal(Offer) == QDialog::Accepted;
    // Written back for both answers: declining the download still keeps a changed tick.
    FAutoCheck = Offer.CheckBox1->isChecked() ? 1 : 0;
    return download;
}

std::optional<MyAnsiString> TUpdateForms::ChooseSetupFile(const MyAnsiString& InitialDir, const MyAnsiString& FileName,
                                                          const MyAnsiString& Extension) {
    TSaveDialogRequest r;
    // Extension brings its own dot: ".exe" gives "Setup(*.exe)|*.exe".
    r.Filter = "Setup(*" + Extension + ")|*" + Extension;
    r.DefaultExt = Extension;
    r.FileName = InitialDir + "\\" + FileName;
    if (!ShellServices().SaveDialog(r))
        return std::nullopt;
    return r.FileName;
}

void TUpdateForms::ShowProgress(int Percent) {
    Progress.ProgressBar1->setValue(Percent);
    // Called for every step of progress; the window opens with the first one and is not modal.
    if (!Progress.isVisible())
        Progress.show();
}

void TUpdateForms::HideProgress() {
    // Hiding is no abort: the handler is off while the window goes.
    auto abort = std::move(Progress.OnAbort);
    Progress.hide();
    // Put back because the same window serves the next download, which must be cancellable again.
    Progress.OnAbort = std::move(abort);
}

void TUpdateForms::Message(const MyAnsiString& Text) {
    ShowMessage(Text);
}

bool TUpdateForms::Confirm(const MyAnsiString& Text) {
    return MessageDlg(Text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
}

void TUpdateForms::OpenFolder(const MyAnsiString& File) {
    // Cuts at the last backslash: "C:\Temp\setup.exe" opens "C:\Temp"; a name without one is
    // passed on whole.
    const std::size_t at = File.find_last_of('\\');
    ShellServices().OpenDocument(at == MyAnsiString::npos ? File : File.substr(0, at));
}

} // namespace vo
