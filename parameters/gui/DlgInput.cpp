/*
 * Passes one line of text in and out through FInputString: showing the dialog copies it into the
 * field, OK copies the field back, and Cancel leaves it as it was.
 */
#include "parameters/gui/DlgInput.h"

#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vo {

TInputDialog::TInputDialog(QWidget* Parent) : QDialog(Parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    EdInpStr = new QLineEdit(this);
    EdInpStr->setObjectName("EdInpStr");
    EdInpStr->setMinimumWidth(260);
    layout->addWidget(EdInpStr);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOK = new QPushButton("OK", this);
    BtnOK->setObjectName("BtnOK");
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton("Cancel", this);
    BtnCancel->setObjectName("BtnCancel");
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);
    // The text is stored before accept() ends the modal loop, so it is ready when Execute returns
    // true.
    connect(BtnOK, &QPushButton::clicked, this, [this] {
        FInputString = FromQt(EdInpStr->text());
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TInputDialog::Execute() { return ExecModal(*this) == QDialog::Accepted; }

// Loads the stored text on showing, so a text typed before Cancel does not reappear; with all of
// it selected, typing replaces it.
void TInputDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    EdInpStr->setText(ToQt(FInputString));
    EdInpStr->selectAll();
    EdInpStr->setFocus();
}

} // namespace vo
