/*
 * Builds the three profile windows from Qt widgets in code and fills the manager's source list
 * from the profile service. The manager holds no service pointer: SetService stores a drive handle
 * and the service's name, and Service() looks the service up again on each call, giving null once
 * the drive is gone. Rebuild brings the profiles to the screen, after a change of service and
 * after a profile was created. The drive's going calls DriveGone, which empties both lists.
 */
#include "curves/gui/psProfForms.h"

#include "kernel/DriveQuestion.h"

#include "curves/psProfObj.h"
#include "devices/DevMan.h"
#include "kernel/CsServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

// ------------------------------------------------------------------ New Profile

TProfileTypeSelectForm::TProfileTypeSelectForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("New Profile");
    // Masks out the title bar's help button alone; the dialog's other window flags stay as Qt set
    // them.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    InfoLbl = new QLabel("Define Name and Type of new profile:", this);
    layout->addWidget(InfoLbl);
    auto* grid = new QGridLayout;
    NameEdt = new QLineEdit("New Profile", this);
    NameEdt->setObjectName("NameEdt");
    XAxisCbo = new QComboBox(this);
    XAxisCbo->addItem("Time");
    YAxisCbo = new QComboBox(this);
    YAxisCbo->addItem("Position");
    grid->addWidget(new QLabel("Name:", this), 0, 0);
    grid->addWidget(NameEdt, 0, 1);
    grid->addWidget(new QLabel("X-Axis:", this), 1, 0);
    grid->addWidget(XAxisCbo, 1, 1);
    grid->addWidget(new QLabel("Y-Axis:", this), 2, 0);
    grid->addWidget(YAxisCbo, 2, 1);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    // As the default button, OK also answers the Enter key pressed in the name field.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Each show starts from the same defaults, so a dialog used twice does not offer the previous
// entry. The text set here replaces the one from the constructor.
void TProfileTypeSelectForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    NameEdt->setText("NewProfile");
    XAxisCbo->setCurrentIndex(0);
    YAxisCbo->setCurrentIndex(0);
}

MyAnsiString TProfileTypeSelectForm::GetProfileName() const { return FromQt(NameEdt->text()); }

// Name is written only on OK; after Cancel the caller's string is unchanged. The text is taken as
// it stands, so it can be empty.
bool TProfileTypeSelectForm::Execute(MyAnsiString& Name) {
    if (ExecModal(*this) != QDialog::Accepted) return false;
    Name = GetProfileName();
    return true;
}

// ------------------------------------------------------------------ Profile Manager

TProfileManagerMainForm::TProfileManagerMainForm(QWidget* Parent) : QWidget(Parent) {
    auto* layout = new QVBoxLayout(this);
    TitleLbl = new QLabel("Profile Manager", this);
    layout->addWidget(TitleLbl);
    ToolBar = new QToolBar(this);
    KeepToolBarSeparatorsTidy(*ToolBar);
    // The name serves both as the button's label and as the object name by which findChild can
    // reach the action. The tool bar owns the action.
    auto action = [this](const char* Name, const char* Hint) {
        QAction* a = ToolBar->addAction(Name);
        a->setObjectName(Name);
        a->setToolTip(Hint);
        return a;
    };
    LoadFromFile = action("LoadFromFile", "Load Profiles from File");
    SaveToFile = action("SaveToFile", "Save Profiles into File");
    UploadFromController = action("UploadFromController", "Upload Profiles from Controller");
    DownloadToController = action("DownloadToController", "Download Profile to Controller");
    AddNewProfile = action("AddNewProfile", "Add new Profile");
    RemoveProfile = action("RemoveProfile", "Remove Profiles");
    EditProfile = action("EditProfile", "Edit Profile");
    JoinProfiles = action("JoinProfiles", "Join Profiles");
    layout->addWidget(ToolBar);
    // Appends a caption and its tree below what the layout already holds, so the order of the
    // calls is the order on screen.
    auto list = [this, layout](const char* Caption) {
        layout->addWidget(new QLabel(Caption, this));
        auto* t = new QTreeWidget(this);
        t->setHeaderLabels({"Name", "No."});
        t->setRootIsDecorated(false);
        layout->addWidget(t);
        return t;
    };
    DownloadList = list("Download List:");
    SourceList = list("Source Profiles:");
    connect(AddNewProfile, &QAction::triggered, this, [this] {
        TProfileService* service = Service();
        if (!service) return;
        // Opens the pair that EndOfUpdate closes after CreateNew. The local service pointer holds
        // only until CreateNew's dialog runs, hence the check before it is used again.
        service->Provider().BeginUpdate();
        service->CreateNew();
        // The dialog's loop ran every other task: the service may be gone,
        // with its provider.
        if (FDrive.Gone()) return;
        service->Provider().EndOfUpdate();
        Rebuild();
    });
    connect(JoinProfiles, &QAction::triggered, this, [] { ShowMessage("JoinProfilesExe"); });
}

void TProfileManagerMainForm::SetService(TProfileService* Service) {
    if (Service) {
        FDrive.Bind(Service->Owner());
        // Taken while the drive is still there, because DriveGone needs the text when the device
        // can no longer be asked.
        FDriveShown = DriveNameAndPlace(Service->Owner());
        FDrive.SetOnGone([this] { DriveGone(); });
        FServiceName = Service->Name();
    } else {
        FDrive.Clear();
        FServiceName.clear();
    }
    Rebuild();
}

// Null when no drive is bound, when it is gone, or when it has no service of that name; callers
// test for it.
TProfileService* TProfileManagerMainForm::Service() const {
    TDevice* d = FDrive.Device();
    return d ? d->FindService<TProfileService>(FServiceName) : nullptr;
}

void TProfileManagerMainForm::DriveGone() {
    SourceList->clear();
    DownloadList->clear();
    // A manager embedded in another window, or a hidden one, only has its lists emptied. One on
    // screen by itself closes before the user is told why.
    if (isWindow() && isVisible()) {
        close();
        TellLoggedOut("The profile manager of " + FDriveShown + " closes", "it");
    }
}

// Clearing comes before the service check, so that without a service the list ends up empty
// instead of keeping old rows. The number column counts from one: the profile at index 0 shows as
// 1.
void TProfileManagerMainForm::Rebuild() {
    SourceList->clear();
    TProfileService* service = Service();
    if (!service) return;
    for (int i = 0; i < service->GetNumberOfProfiles(); ++i) {
        auto* item = new QTreeWidgetItem(SourceList);
        item->setText(0, ToQt(service->GetProfileAtIndex(i)->GetName()));
        item->setText(1, QString::number(i + 1));
    }
}

// ------------------------------------------------------------------ Profile Edit Form

TProfileEditForm::TProfileEditForm(QWidget* Parent) : QWidget(Parent) {
    auto* layout = new QVBoxLayout(this);
    TitleLbl = new QLabel("Profile Edit Form", this);
    layout->addWidget(TitleLbl);
    Pages = new QTabWidget(this);
    Pages->addTab(new QWidget(Pages), "Settings");
    Pages->addTab(new QWidget(Pages), "Setpoint List");
    layout->addWidget(Pages);
}

} // namespace vo
