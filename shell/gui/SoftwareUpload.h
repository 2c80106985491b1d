#pragma once
// The update check's windows: the offer of a new version ("Software-Update")
// with its release notes and the start-up check's tick box, and the
// download's progress ("Download Progress") with "Cancel Download".
#include "shell/UpdateCheck.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vo {

class TSoftwareUploadForm : public QDialog {
public:
    explicit TSoftwareUploadForm(QWidget* Parent = nullptr);

    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QCheckBox* CheckBox1; // "Check for updates at program startup"
    QPushButton* Button2; // "No,  thanks": rejects
    QPushButton* Button1; // "Download the new version": accepts
};

class TSWUploadProgressForm : public QDialog {
public:
    explicit TSWUploadProgressForm(QWidget* Parent = nullptr);

    QProgressBar* ProgressBar1;
    QPushButton* Button1; // "Cancel Download"
    // The button or closing the window.
    std::function<void()> OnAbort;

protected:
    void closeEvent(QCloseEvent* Event) override;
};

// The update check's questions as the program's windows: the offer (its
// tick box writes AutoCheck), the shared save dialog, the progress window
// (its Cancel asks Check to stop), message boxes, and the desktop's file
// manager for the downloaded setup program's folder.
class TUpdateForms : public TUpdateUI {
public:
    explicit TUpdateForms(std::int32_t& AutoCheck);
    void SetCheck(TUpdateCheck* Check) { FCheck = Check; }
    bool OfferUpdate(const MyAnsiString& Label, const std::vector<MyAnsiString>& Notes) override;
    std::optional<MyAnsiString> ChooseSetupFile(const MyAnsiString& InitialDir, const MyAnsiString& FileName,
                                                const MyAnsiString& Extension) override;
    void ShowProgress(int Percent) override;
    void HideProgress() override;
    void Message(const MyAnsiString& Text) override;
    bool Confirm(const MyAnsiString& Text) override;
    void OpenFolder(const MyAnsiString& File) override;

    TSoftwareUploadForm Offer;
    TSWUploadProgressForm Progress;

private:
    std::int32_t& FAutoCheck;
    TUpdateCheck* FCheck = nullptr;
};

} // namespace vo
