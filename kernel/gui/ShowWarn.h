#pragma once
// "Import Log": a message with "&OK" (Enter; result Cancel) and "&Show
// Details" (Escape; result OK: the caller then opens its log), both centred;
// the icon of its kind (an error, a warning, an information) beside it.
#include "kernel/UserPrompt.h"
#include "platform/AnsiString.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vo {

class TShowWarnForm : public QDialog {
    Q_OBJECT
public:
    explicit TShowWarnForm(QWidget* Parent = nullptr);

    void SetMessage(const MyAnsiString& Text);
    // The icon beside the message; none before the first call.
    void SetKind(TMsgDlgType Kind);
    TMsgDlgType Kind() const { return FKind; }

    QLabel* IconLabel;
    QLabel* MsgLabel;
    QWidget* BottomPanel;
    QPushButton* CloseBtn;
    QPushButton* ShowBtn;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FormResize();
    TMsgDlgType FKind = TMsgDlgType::mtCustom;
};

} // namespace vo
