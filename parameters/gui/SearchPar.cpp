/*
 * Holds the two search dialogs: one takes a UPID or a caption, the other shows a hit and offers to
 * go on. In the first, the buttons and the Return and Escape keys all end in done, which checks
 * the input before it lets the dialog close. FUPID and FCaption keep the last accepted entries,
 * and showing the form in UPID mode writes FUPID back into the field. The second dialog reports
 * the chosen direction through its result code.
 */
#include "parameters/gui/SearchPar.h"

#include "kernel/LanguageMan.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "parameters/UPIDBrowse.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vo {

namespace {

// Asked anew on each use, so a changed display mode takes effect at the next show, click or check.
// Any setting other than "HEX" counts as decimal.
bool HexMode() {
    return ShellServices().UPIDDispMode() == "HEX";
}

} // namespace

TSearchParForm::TSearchParForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName("SearchParForm");
    setWindowTitle("Search Parameter/Variable");
    auto* layout = new QVBoxLayout(this);
    auto* with = new QHBoxLayout;
    with->addWidget(new QLabel("Search with:", this));
    UPIDTypeChk = new QRadioButton("UPID", this);
    CapTypeChk = new QRadioButton("Caption", this);
    UPIDTypeChk->setChecked(true);
    with->addWidget(UPIDTypeChk);
    with->addWidget(CapTypeChk);
    with->addStretch(1);
    layout->addLayout(with);
    SearchTypeLbl = new QLabel("UPID (HEX)", this);
    layout->addWidget(SearchTypeLbl);
    UPIDEdit = new QLineEdit(this);
    UPIDEdit->setObjectName("UPIDEdit");
    layout->addWidget(UPIDEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton("OK", this);
    CancelBtn = new QPushButton("Cancel", this);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked signal comes from the user and not from setChecked, so the default choice above
    // runs no handler.
    connect(UPIDTypeChk, &QRadioButton::clicked, this, [this] { UPIDTypeChkClick(); });
    connect(CapTypeChk, &QRadioButton::clicked, this, [this] { CapTypeChkClick(); });
    UPIDEdit->installEventFilter(this);
}

void TSearchParForm::ShowUPID() {
    const bool hex = HexMode();
    SearchTypeLbl->setText(hex ? "UPID (HEX)" : "UPID (DEC)");
    UPIDEdit->setText(ToQt(SearchUPIDText(FUPID, hex)));
}

void TSearchParForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A UPID has to fit 16 bits: 65535 is kept, while 65536 or -1 becomes 0 before it is shown.
    if (FUPID < 0 || FUPID > 0xFFFF)
        FUPID = 0;
    if (UPIDTypeChk->isChecked())
        ShowUPID();
    else
        SearchTypeLbl->setText(ToQt(LangText("Search_Type_Cap")));
    CapTypeChk->setText(ToQt(LangText("Search_Caption_Chk")));
    UPIDEdit->selectAll();
    UPIDEdit->setFocus();
}

void TSearchParForm::UPIDTypeChkClick() {
    setWindowTitle(ToQt(LangText("Search_Caption_UPID")));
    // Switching back drops what was typed as a caption and shows the last accepted UPID.
    ShowUPID();
}

void TSearchParForm::CapTypeChkClick() {
    setWindowTitle(ToQt(LangText("Search_Caption_Cap")));
    SearchTypeLbl->setText(ToQt(LangText("Search_Type_Cap")));
    UPIDEdit->clear();
}

bool TSearchParForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == UPIDEdit && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            // The key is consumed here. Passed on, it could also reach the dialog's own Return
            // handling and accept a second time.
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

// QDialog's accept and reject both come through done, which makes this the single place for
// checking. A cancelled dialog skips the check and leaves both stored entries unchanged.
void TSearchParForm::done(int Result) {
    if (Result != QDialog::Accepted) {
        QDialog::done(Result);
        return;
    }
    if (CapTypeChk->isChecked()) {
        // A caption is stored as typed, even when empty.
        FCaption = FromQt(UPIDEdit->text());
        QDialog::done(Result);
        return;
    }
    const bool hex = HexMode();
    const TUPIDEntry e = ParseSearchUPID(FromQt(UPIDEdit->text()), hex);
    if (e.Accepted) {
        FUPID = e.Value;
        QDialog::done(Result);
        return;
    }
    // Returning without QDialog::done keeps the dialog open. FUPID was not changed, so the field
    // goes back to the last accepted number, selected for retyping.
    ShowErrorMessage(e.Message);
    UPIDEdit->setText(ToQt(SearchUPIDText(FUPID, hex)));
    UPIDEdit->selectAll();
    UPIDEdit->setFocus();
}

// Shows one search hit. Each of the four buttons closes the dialog, and the caller learns from the
// result whether to search backwards, search onwards, accept or cancel.
TSearchNextForm::TSearchNextForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName("SearchNextForm");
    setWindowTitle("Dialog");
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(frame);
    TypeLbl = new QLabel(frame);
    CaptionLabel = new QLabel(frame);
    PathEdit = new QLineEdit(frame);
    PathEdit->setReadOnly(true);
    UpidLabel = new QLabel(frame);
    grid->addWidget(new QLabel("Type:", frame), 0, 0);
    grid->addWidget(TypeLbl, 0, 1);
    grid->addWidget(new QLabel("Caption:", frame), 1, 0);
    grid->addWidget(CaptionLabel, 1, 1);
    grid->addWidget(new QLabel("Path:", frame), 2, 0);
    grid->addWidget(PathEdit, 2, 1);
    grid->addWidget(new QLabel("UPID:", frame), 3, 0);
    grid->addWidget(UpidLabel, 3, 1);
    layout->addWidget(frame);
    auto* buttons = new QHBoxLayout;
    HelpBtn = new QPushButton("&Find Previous", this);
    Button1 = new QPushButton("&Find Next", this);
    OKBtn = new QPushButton("OK", this);
    CancelBtn = new QPushButton("Cancel", this);
    OKBtn->setDefault(true);
    for (QPushButton* b : {HelpBtn, Button1, OKBtn, CancelBtn}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { done(FindPrevious); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(FindNext); });
    // The tool tip follows the text, so a path longer than the field can still be read in full.
    connect(PathEdit, &QLineEdit::textChanged, PathEdit, [this](const QString& T) { PathEdit->setToolTip(T); });
}

// The form is made on the first call and not deleted here, so the last UPID, caption and search
// type carry over to the next search. As it is held by pointer, no static destructor touches a
// widget after the application object has gone.
TSearchParForm& SearchParForm() {
    static TSearchParForm* form = new TSearchParForm;
    return *form;
}

} // namespace vo
