/*
 * Reads a text file into a memo and puts such a memo in a dialog that loads its text on showing,
 * not on construction.
 */
#include "shell/gui/VerInfoForm.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "shell/AboutInfo.h"
#include "shell/ShellSettings.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vo {

void ShowTextFile(QPlainTextEdit& Memo, const MyAnsiString& FileName) {
    // Emptied first, so a repeated show replaces the text instead of adding to it.
    Memo.clear();
    const TTextFileLines t = ReadTextFileLines(FileName);
    for (const MyAnsiString& line : t.Lines) Memo.appendPlainText(ToQt(line));
    if (!t.Error.empty())
        ShowErrorMessage(t.Error);
}

TVersionInfoForm::TVersionInfoForm(const TShellSettings& Settings, QWidget* Parent)
    : QDialog(Parent), FSettings(Settings) {
    setObjectName("VersionInfoForm");
    setWindowTitle("Release Info");
    setFont(QFont("Tahoma"));
    resize(520, 420);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    // Each line of the file stays one line on screen; long ones are reached by scrolling.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(30);
    Button1 = new QPushButton("&OK", Panel1);
    // The OK button stays centred in its panel.
    auto* centre = new QHBoxLayout(Panel1);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    centre->addWidget(Button1);
    centre->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the memo all extra height, while the button panel stays at 30 pixels.
    layout->addWidget(Memo1, 1);
    layout->addWidget(Panel1);
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);
}

void TVersionInfoForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The path is worked out from the settings at every show, so the settings object must outlive
    // the form.
    ShowTextFile(*Memo1, ReleaseInfoFile(FSettings));
}


} // namespace vo
