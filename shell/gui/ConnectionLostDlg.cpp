/*
 * Runs the modal question that follows a lost connection and turns its modal result into Retry or
 * GoOffline. ShowConnectionLostDlg fetches the single dialog, which is made on first use, and
 * Execute puts in the new text and waits for the answer. Both buttons, the close box and Escape
 * end in done() with one of the two result codes, so a caller gets no third answer.
 */
#include "shell/gui/ConnectionLostDlg.h"

#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vo {

namespace {
TConnectionLostDlg* GDialog = nullptr;
} // namespace

TConnectionLostDlg::TConnectionLostDlg(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Connection Lost");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    MsgLabel = new QLabel(this);
    MsgLabel->setWordWrap(true);
    MsgLabel->setMinimumWidth(320);
    layout->addWidget(MsgLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    GoOfflineBtn = new QPushButton("Go Offline", this);
    RetryBtn = new QPushButton("Retry", this);
    buttons->addWidget(GoOfflineBtn);
    buttons->addWidget(RetryBtn);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    GoOfflineBtn->setDefault(true);
    GoOfflineBtn->setAutoDefault(true);
    RetryBtn->setAutoDefault(false);
    connect(GoOfflineBtn, &QPushButton::clicked, this, [this] { done(ResultGoOffline); });
    connect(RetryBtn, &QPushButton::clicked, this, [this] { done(ResultRetry); });
}

int TConnectionLostDlg::Execute(const MyAnsiString& Message) {
    MsgLabel->setText(ToQt(Message));
    // The dialog is reused, so its size is fitted again to a message that may be longer or shorter
    // than the last one.
    adjustSize();
    GoOfflineBtn->setFocus();
    return ExecModal(*this);
}

void TConnectionLostDlg::reject() {
    // The window's close box: as "Go Offline".
    done(ResultGoOffline);
}

void TConnectionLostDlg::keyPressEvent(QKeyEvent* Event) {
    // Handled before QDialog sees the key: its own Escape handling calls reject(), which here
    // means "Go Offline" and not "Retry".
    if (Event->key() == Qt::Key_Escape) {
        RetryBtn->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}

TConnectionLostDlg& ConnectionLostDlg() {
    if (!GDialog)
        GDialog = new TConnectionLostDlg; // lives as long as the program
    return *GDialog;
}

bool ConnectionLostDlgExists() {
    return GDialog != nullptr;
}

TConnectionLostAnswer ShowConnectionLostDlg(const MyAnsiString& Message) {
    return ConnectionLostDlg().Execute(Message) == TConnectionLostDlg::ResultRetry ? TConnectionLostAnswer::Retry
                                                                                   : TConnectionLostAnswer::GoOffline;
}

} // namespace vo
