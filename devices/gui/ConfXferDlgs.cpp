/*
 * Puts the two questions of an import to the user as modal dialogs and registers them as prompts.
 * Both run through ExecModal and reduce the outcome to a bool, true for an accepted dialog.
 */
#include "devices/gui/ConfXferDlgs.h"

#include "kernel/gui/PassWordDialog.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/ShowWarn.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QLineEdit>
#include <QPushButton>

namespace vo {

bool AskConfigPassword(const TConfigPasswordQuestion& Q, MyAnsiString& Password, QWidget* Parent) {
    TPasswordDlg d(Parent);
    d.setWindowTitle(ToQt(Q.Caption));
    d.SetInfoMsg(Q.Info);
    d.UserEdt->setText(ToQt(Q.UserName));
    d.UserEdt->setReadOnly(true);
    if (ExecModal(d) != QDialog::Accepted)
        return false;
    // Reached only after OK; on Cancel the caller's Password stays as it was.
    Password = d.GetPassword();
    return true;
}

bool AskShowImportWarnings(const MyAnsiString& Text, const MyAnsiString& ShowButton, TMsgDlgType Kind,
                           QWidget* Parent) {
    TShowWarnForm d(Parent);
    d.SetKind(Kind);
    d.SetMessage(Text);
    // An empty ShowButton keeps the caption the dialog was built with.
    if (!ShowButton.empty())
        d.ShowBtn->setText(ToQt(ShowButton));
    // The details button gives OK.
    return ExecModal(d) == QDialog::Accepted;
}

void InstallConfigTransferDialogs(QWidget* Parent) {
    // Both lambdas hold the bare Parent pointer, so Parent must outlive the installed prompts.
    SetConfigPasswordPrompt([Parent](const TConfigPasswordQuestion& Q, MyAnsiString& Password) {
        return AskConfigPassword(Q, Password, Parent);
    });
    SetImportWarningsPrompt([Parent](const MyAnsiString& Text, const MyAnsiString& ShowButton, TMsgDlgType Kind) {
        return AskShowImportWarnings(Text, ShowButton, Kind, Parent);
    });
}

} // namespace vo
