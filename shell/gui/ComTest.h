#pragma once
// The serial test tool ("VelRS Test Tool"): a small terminal for one of the
// program's serial ports, opened by the tool itself (comm/ComTestPort).
// Bytes typed in hexadecimal are sent as they are or framed with a checksum
// (shell/SerialFrames); what is sent and received is logged.
#include "platform/AnsiString.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vo {

class TComTestPort;

class TCommTestForm : public QWidget {
public:
    explicit TCommTestForm(QWidget* Parent = nullptr);
    ~TCommTestForm() override;

    QComboBox* PortCbo; // "Port Name:"
    QComboBox* BaudRateCbo;
    QComboBox* DataBitsCbo; // "8", disabled
    QComboBox* StopBitsCbo;
    QComboBox* ParityCbo;
    QPushButton* OpenPortBtn;
    QPushButton* ClosePortBtn;
    QComboBox* CSType; // "Check Sum" "Type:"
    QComboBox* CSStartValue;
    QLineEdit* Edit1; // "Data:"
    QPushButton* SendBtn; // "Send Data"
    QPlainTextEdit* Memo;
    QPushButton* ClearBtn;
    QPushButton* SaveBtn;

    void OpenPortClick();
    void ClosePortClick();
    void SendDataClick();
    void SaveClick();
    bool PortOpen() const;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Receive(const MyAnsiString& Bytes);
    void LogLine(const QString& Text);

    std::unique_ptr<TComTestPort> FPort; // nil while no port is open
    bool FNewLine = true; // the next received bytes start a new log line
};

} // namespace vo
