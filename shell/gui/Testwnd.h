#pragma once
// The developer test window ("Test Window"): telegrams to an online drive
// below parameters and variables. "Basic": single device commands through a
// device actor and a masked word write through the window's actor; "Block":
// memory block reads and writes; "Custom": a raw telegram typed in
// hexadecimal. Every number typed is hexadecimal without a prefix, bytes are
// groups of one or two hex digits (anything else sends nothing); results
// show as two hexadecimal digits and in words, a non-zero one with a beep,
// and every answer is logged. The main form
// shows it for a View menu entry chosen with Shift held.
#include "platform/AnsiString.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vo {

class TBasicOvraService;
class TBlockReader;
class TBlockWriter;
class TCustomPattern;
class TDeviceActor;
class TDeviceManager;
class TOvraActorLease;
class TOvraClient;

class TTestWindow : public QWidget {
public:
    TTestWindow(TDeviceManager& Devices, TOvraClient& Client, QWidget* Parent = nullptr);
    ~TTestWindow() override;

    QTabWidget* Notebook; // "Basic", "Block", "Custom"
    QPlainTextEdit* Memo;
    QPushButton* ClearBtn;
    // "Basic"
    QComboBox* BasDevCbo;
    QLineEdit* EdAddress; // "1000"
    QLineEdit* EdData; // "1234"
    QLineEdit* EdMask; // "1234"
    QLineEdit* EdResult;
    QPushButton *StartBtn, *StopBtn, *ResetBtn, *EraseBtn, *ReadBtn, *WriteBtn, *FlashBtn, *ModifyBtn;
    // "Block"
    QComboBox* BlkDevCbo;
    QLineEdit* EdBlockAddress;
    QLineEdit* EdBlockSize;
    QLineEdit* EdBlockData;
    QLineEdit* EdBlockResult;
    QPushButton *BlkReadBtn, *BlkWriteBtn, *BlkFlashBtn;
    // "Custom"
    QComboBox* CustDevCbo;
    QLineEdit* EdRequestId; // "80"
    QLineEdit* EdRequest;
    QPushButton* SendBtn; // "&Send"

    // Sounds for a result other than 0 (tests count it).
    std::function<void()> Beep;

    // Refills the three device lists, each keeping its selection.
    void RefreshDevices();

protected:
    void showEvent(QShowEvent* Event) override;
    // Every activation refills the device lists: a drive that went offline
    // meanwhile is gone from them.
    bool event(QEvent* Event) override;

private:
    // The buttons' work; errors raise and are shown by the caller.
    void Basic(QPushButton* Button);
    void Modify();
    void BlockRead();
    void BlockWrite(bool Flash);
    void Custom();
    // Runs Work, showing what it raises.
    void Guarded(const std::function<void()>& Work);
    TBasicOvraService& Service(QComboBox* List) const;
    void Log(const MyAnsiString& Line);
    void ShowResult(QLineEdit* Field, std::uint8_t Result);

    TDeviceManager& FDevices;
    std::unique_ptr<TDeviceActor> FDeviceActor;
    std::unique_ptr<TBlockReader> FBlockReader;
    std::unique_ptr<TBlockWriter> FBlockWriter;
    std::unique_ptr<TOvraActorLease> FActor; // "Test Window Actor"
    std::unique_ptr<TCustomPattern> FCustom; // the raw telegram's pattern
    MyAnsiString FCustomId;
    std::shared_ptr<bool> FLife = std::make_shared<bool>(true);
};

} // namespace vo
