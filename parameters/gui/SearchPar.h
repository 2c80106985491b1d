#pragma once
// The "Search Parameter/Variable" dialog: asks for a UPID (in the program's
// UPID display mode) or a caption; and the dialog that shows one hit of a
// caption search with "Find Previous" and "Find Next". The project window
// runs the search itself. Both keep their last choice between uses.
#include "platform/AnsiString.h"

#include <QDialog>

#include <cstdint>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vo {

class TSearchParForm : public QDialog {
public:
    explicit TSearchParForm(QWidget* AParent = nullptr);

    std::int32_t UPID() const { return FUPID; }
    void SetUPID(std::int32_t Value) { FUPID = Value; }
    const MyAnsiString& Caption() const { return FCaption; }
    void SetCaption(MyAnsiString Value) { FCaption = std::move(Value); }

    // Closing with OK checks the entry; a refused one keeps the dialog open.
    void done(int Result) override;

    QRadioButton* UPIDTypeChk;
    QRadioButton* CapTypeChk;
    QLabel* SearchTypeLbl;
    QLineEdit* UPIDEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // In: the UPID to show; out: the UPID entered (with "UPID" chosen).
    std::int32_t FUPID = 0;
    // Out: the caption entered (with "Caption" chosen).
    MyAnsiString FCaption;
    void ShowUPID();
    void UPIDTypeChkClick();
    void CapTypeChkClick();
};

// One hit of a caption search: the result is QDialog::Accepted (OK),
// Rejected (Cancel), FindPrevious or FindNext.
class TSearchNextForm : public QDialog {
public:
    enum : int { FindPrevious = 10,
                 FindNext = 11 };
    explicit TSearchNextForm(QWidget* AParent = nullptr);

    QLabel* TypeLbl;
    QLabel* CaptionLabel;
    QLineEdit* PathEdit;
    QLabel* UpidLabel;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn; // "&Find Previous"
    QPushButton* Button1; // "&Find Next"
};

// The program's dialogs, made on first use.
TSearchParForm& SearchParForm();

} // namespace vo
