#pragma once
// The profile windows: the "New Profile" dialog (TProfileTypeSelectForm, the
// profile service's name question), the "Profile Manager" window with its
// two lists and tool bar, and the "Profile Edit Form". The profile feature is
// not reachable from the program: nothing shows these windows yet.
#include "curves/psProfSrv.h"
#include "devices/DriveHandle.h"

#include <QDialog>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolBar;
class QTreeWidget;

namespace vo {

class TProfileTypeSelectForm : public QDialog, public TProfileTypeSelect {
public:
    explicit TProfileTypeSelectForm(QWidget* Parent = nullptr);
    // Modal; true with OK, Name the entered name.
    bool Execute(MyAnsiString& Name) override;
    MyAnsiString GetProfileName() const;

    QLabel* InfoLbl;
    QLineEdit* NameEdt;
    QComboBox* XAxisCbo;
    QComboBox* YAxisCbo;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* Event) override;
};

class TProfileManagerMainForm : public QWidget {
public:
    explicit TProfileManagerMainForm(QWidget* Parent = nullptr);
    // The service whose profiles the lists show (nil: none). The window keeps
    // it as its drive's handle and the service's name: when the drive is
    // logged out the lists empty, and a window of its own closes and says so.
    void SetService(TProfileService* Service);
    TProfileService* Service() const;
    void Rebuild();

    QLabel* TitleLbl;
    QToolBar* ToolBar;
    QTreeWidget* DownloadList;
    QTreeWidget* SourceList;
    QAction* LoadFromFile;
    QAction* SaveToFile;
    QAction* UploadFromController;
    QAction* DownloadToController;
    QAction* AddNewProfile;
    QAction* RemoveProfile;
    QAction* EditProfile;
    QAction* JoinProfiles;

private:
    void DriveGone();

    TDriveHandle FDrive;
    MyAnsiString FDriveShown; // the drive as the project window shows it
    MyAnsiString FServiceName;
};

class TProfileEditForm : public QWidget {
public:
    explicit TProfileEditForm(QWidget* Parent = nullptr);
    QLabel* TitleLbl;
    QTabWidget* Pages;
};

} // namespace vo
