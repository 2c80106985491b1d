#pragma once
// The release-information window ("Release Info"): the program folder's
// "ReleaseInfo.txt" as it stands, read each time the window shows, and OK.
// Not modal; the about box opens and closes it.
#include "platform/AnsiString.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vo {

struct TShellSettings;

class TVersionInfoForm : public QDialog {
public:
    explicit TVersionInfoForm(const TShellSettings& Settings, QWidget* Parent = nullptr);

    QWidget* Panel1;
    QPushButton* Button1; // "&OK"
    QPlainTextEdit* Memo1;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    const TShellSettings& FSettings;
};

// The release-information and licence texts into a memo; a read error is
// shown as a message after the lines read so far.
void ShowTextFile(QPlainTextEdit& Memo, const MyAnsiString& FileName);

} // namespace vo
