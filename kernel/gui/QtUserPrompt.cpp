#include "kernel/gui/QtUserPrompt.h"

#include "kernel/MxTLib20.h"
#include "kernel/gui/QtText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace vo {

namespace {

// Icon, caption and text of a request.
void SetUpBox(QMessageBox& Box, const TPromptRequest& Request) {
    switch (Request.Kind) {
    case TMsgDlgType::mtWarning: Box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: Box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: Box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: Box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
    }
    // A box without a caption of its own is titled by its kind.
    const QString title = !Request.Caption.empty() ? ToQt(Request.Caption) : ToQt(PromptKindCaption(Request.Kind));
    Box.setWindowTitle(title);
    Box.setText(ToQt(Request.Text).replace('\r', '\n'));
    // A short text makes a narrow box whose title bar cuts the title: make
    // room for the title beside the window buttons.
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) + 160;
    if (auto* grid = qobject_cast<QGridLayout*>(Box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

TModalResult TQtUserPrompt::Prompt(const TPromptRequest& Request) {
    QMessageBox box(QApplication::activeWindow());
    SetUpBox(box, Request);
    static const std::pair<TMsgDlgBtn, const char*> names[] = {
        {TMsgDlgBtn::mbYes, "&Yes"}, {TMsgDlgBtn::mbNo, "&No"}, {TMsgDlgBtn::mbOK, "OK"}, {TMsgDlgBtn::mbCancel, "Cancel"}, {TMsgDlgBtn::mbAbort, "&Abort"}, {TMsgDlgBtn::mbRetry, "&Retry"}, {TMsgDlgBtn::mbIgnore, "&Ignore"}, {TMsgDlgBtn::mbAll, "&All"}, {TMsgDlgBtn::mbNoToAll, "N&o to All"}, {TMsgDlgBtn::mbYesToAll, "Yes to &All"}, {TMsgDlgBtn::mbHelp, "&Help"}, {TMsgDlgBtn::mbClose, "&Close"}};
    std::map<QAbstractButton*, TModalResult> results;
    const TMsgDlgButtons buttons = Request.Buttons.Empty() ? TMsgDlgButtons{TMsgDlgBtn::mbOK} : Request.Buttons;
    for (const auto& [b, text] : names)
        if (buttons.Contains(b)) {
            QPushButton* button = box.addButton(text, QMessageBox::ActionRole);
            results[button] = ModalResultOf(b);
            if (b == TMsgDlgBtn::mbCancel || b == TMsgDlgBtn::mbNo)
                box.setEscapeButton(button);
        }
    ExecModal(box);
    auto it = results.find(box.clickedButton());
    return it == results.end() ? mrCancel : it->second;
}

void TQtUserPrompt::Notify(const TPromptRequest& Request) {
    auto* box = new QMessageBox(QApplication::activeWindow()); // deletes itself when closed
    box->setAttribute(Qt::WA_DeleteOnClose);
    SetUpBox(*box, Request);
    box->addButton("OK", QMessageBox::AcceptRole);
    box->setModal(false);
    box->show();
}

int ExecModal(QDialog& Dialog) {
    TMxModalWait wait;
    const int result = Dialog.exec();
    wait.End();
    return result;
}

} // namespace vo
