#pragma once
// The about box of Help, "&About...": the program's name and version, the
// picture and the logo (JPEG files of the program folder's "Pictures"; a
// missing or damaged file shows none), the copyright, the home page, the
// vendor's contacts and the licence agreement; "&Release Info" opens the
// release-information window beside it, and OK or Escape close both.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vo {

struct TShellSettings;
class TVersionInfoForm;

class TAboutBoxForm : public QDialog {
public:
    TAboutBoxForm(const TShellSettings& Settings, TVersionInfoForm& VersionInfo, QWidget* Parent = nullptr);

    QPlainTextEdit* Memo1; // the licence agreement
    QPushButton* Button1; // "&OK"
    QPushButton* Button2; // "&Home Page"
    QPushButton* Button3; // "&Release Info"
    QLabel* Image1;
    QLabel* VelkorImage;
    QLabel* ProgramLbl;
    QLabel* CopyrightLbl;
    QLabel* HomeLbl;
    QPlainTextEdit* ContactsMemo;

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CloseBoth();
    void OpenHome();

    const TShellSettings& FSettings;
    TVersionInfoForm& FVersionInfo;
};

} // namespace vo
