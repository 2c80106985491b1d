#pragma once
// "Connection Lost": the message (word-wrapped) with the buttons "Go Offline"
// (the default; modal result 2, also the window's close box) and "Retry"
// (modal result 4; also taken by Escape). One instance for the program.
#include "kernel/ShellServices.h"
#include "platform/AnsiString.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vo {

class TConnectionLostDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int ResultGoOffline = 2;
    static constexpr int ResultRetry = 4;

    explicit TConnectionLostDlg(QWidget* Parent = nullptr);

    // Shows Message modally; the modal result (2 or 4).
    int Execute(const MyAnsiString& Message);

    QLabel* MsgLabel;
    QPushButton* GoOfflineBtn;
    QPushButton* RetryBtn;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

// The program's one dialog, made on first use.
TConnectionLostDlg& ConnectionLostDlg();
// Whether it was made yet (a test looks for it without making it).
bool ConnectionLostDlgExists();

// Shows the dialog with Message and gives the user's answer.
TConnectionLostAnswer ShowConnectionLostDlg(const MyAnsiString& Message);

} // namespace vo
