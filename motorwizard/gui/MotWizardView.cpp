// The motor wizard dialog's frame: the step caption, the page area with
// the info list below it and the buttons; the bound edits and choices, the
// refresh sequence, Finish, and the helpers the page handlers share. The
// pages' controls are made in MotWizPageBuild.cpp, their handlers are in
// MotWizPages.cpp.
#include "motorwizard/gui/MotWizardView.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "kernel/LanguageMan.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/gui/TreeViewModel.h"
#include "motorwizard/FinishCheck.h"
#include "motorwizard/WizDialogRules.h"
#include "motorwizard/WizTree.h"
#include "motorwizard/gui/FinishCheck.h"
#include "motorwizard/gui/WizPictures.h"
#include "motorwizard/gui/WizTexts.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

namespace vo {

namespace {

// Points at the dialog on RunMotorWizard's stack while that function runs and is null otherwise.
// The destructor clears it as well, so an exception that leaves RunMotorWizard cannot leave a
// dangling pointer behind.
TMotorWizardDialog* GDialog = nullptr;

// Table 1: wizard name and edit, in this order.
const std::pair<const char*, const char*> EditBindings[] = {
    {"HomeConf_MaxSpeed", "MaxSpeedEdit"},
    {"DistanceA", "DistanceAEdit"},
    {"DistanceB", "DistanceBEdit"},
    {"InitialPosConf_Position", "InitialPosEdit"},
    {"HomeConf_HomePosition", "HomePosEdit"},
    {"Additional_Mass", "AddLoadEdit"},
    {"Orientation", "OrientationEdit"},
    {"Dry_Friction", "DryFrictionEdit"},
    {"Viscous_Friction", "ViscousFrictionEdit"},
    {"Constant_Force", "ConstForceEdit"},
    {"ExtSensor_Resolution", "ExtSensorResEdit"},
    {"ExtSensor_MinEdgeSep", "MinEdgeSepTimeEdit"},
    {"P_Gain_SetA", "P_GainEdit"},
    {"D_Gain_SetA", "D_GainEdit"},
    {"I_Gain_SetA", "I_GainEdit"},
    {"NoiseDeadBandSetA", "NoiseDeadBandEdit"},
    {"Cable1_Length", "Cable1Length"},
    {"Cable2_Length", "Cable2Length"},
    {"RegRes_TurnOn_Voltage", "RegRes_TurnOn_Edit"},
    {"RegRes_TurnOff_Voltage", "RegRes_TurnOff_Edit"},
    {"BearingLength", "TolvarBearingLengthEdit"},
    {"BearingMass", "TolvarBearingMassEdit"},
    {"Cable1_Length", "CableLengthEdt"},
    {"ExtSensor_CountsPerRev", "SensorCountsPerRevEdt"},
    {"ExtSensor_Resolution", "SensorResolutionEdt"},
    {"ExtSensor_Resolution2", "SensorResolution2Edt"},
    {"FBOnX3PeriodLength", "FBOnX3PeriodLengthEdt"},
    {"ExtSensor_Resolution", "FBOnX12ResEdt"},
    {"ExtSensor_MinEdgeSep", "FBOnX12MinEdgeSepTimeEdit"},
    {"HomeConf_HomePosition", "LinRotHomePosEdt"},
    {"MovedPart_Length", "LinRotSliderLengthEdit"},
    {"MovedPart_Length", "K52SliderLengthEdit"},
    {"MovedPart_Mass", "K52SliderMassEdit"},
    {"InitialPosConf_Position", "RotMotInitialPosEdit"},
    {"HomeConf_HomePosition", "RotMotHomePosEdit"},
    {"Coil_Resistance", "DCM_Res_Edt"},
    {"Coil_Inductivity", "DCM_Ind_Edt"},
    {"Maximal_Current", "DCM_MaxI_Edt"},
    {"Nominal_Current", "DCM_NomI_Edt"},
    {"Motor_Mass", "DCM_MotMass_Edt"},
    {"TempModelPar_MaxWindingTemp", "DCM_MaxWindTempEdt"},
    {"TempModelPar_EnvironmentTemp", "DCM_EnvironmentTempEdt"},
};

// Table 2: wizard name and choice, in this order.
const std::pair<const char*, const char*> ComboBindings[] = {
    {"Slider_Direction", "SliderDirCbo"},
    {"Slider", "SliderCbo"},
    {"StatorSubType", "StatorCbo"},
    {"Flange", "FlangeCbo"},
    {"Home_Mode", "HomeModeCbo"},
    {"Move_Part", "MovePartCbo"},
    {"ExtSensor_Type", "ExtSensorTypeCbo"},
    {"ExtSensor_Direction", "ExtSensorDirCbo"},
    {"Cable1_Type", "Cable1Type"},
    {"Cable1_Section", "Cable1Section"},
    {"Cable2_Type", "Cable2Type"},
    {"Cable2_Section", "Cable2Section"},
    {"Force_Direction", "ForceDirectionCbo"},
    {"RegRes_Type", "RegenerationResistorTypeCbo"},
    {"Motor_Power_Supply", "MotorSupplyVoltageCbo"},
    {"BearingType", "TolvarBearingTypeCbo"},
    {"StatorSubType", "RotMotCbo"},
    {"Cable1_Section", "CableSectionCbo"},
    {"ExtSensor_Type", "SensorTypeCbo"},
    {"ExtSensor_Direction", "SensorCountDirectionCbo"},
    {"MotSen_Type", "FBOnX3Cbo"},
    {"MotSen_Count_Direction", "FBOnX3CountDirectionCbo"},
    {"ExtSensor_Type", "FBOnX12Cbo"},
    {"ExtSensor_Direction", "FBOnX12CountDirCbo"},
    {"StatorSubType", "LinRotStatorCbo"},
    {"PosRec_Mode", "RotPowerUpPosResCbo"},
    {"StatorSubType", "K52StatorCbo"},
    {"Slider", "K52SliderCbo"},
    {"GuideUnitType", "LMGuideUnitCbo"},
    {"StatorSubType", "LMStatorCbo"},
    {"Slider", "LMSliderCbo"},
    {"Cooling", "LMCoolingTypeCbo"},
    {"BEMF_Unit", "DCM_BEMFUnit_Cbo"},
};

} // namespace

// ---- Pictures --------------------------------------------------------------

std::filesystem::path& MotWizPictureFolder() {
    // Handed out by reference so a caller can set another folder. It has to be set before a dialog
    // is constructed, because the constructor reads it once; while it is empty the constructor
    // takes the folder from the program directory.
    static std::filesystem::path folder;
    return folder;
}

// Returns the replaceable function BtHelpClick opens the manual with. A replacement must return
// false when nothing could be opened, as that result brings up the message about the missing PDF
// program.
std::function<bool(const std::filesystem::path& File, const MyAnsiString& Fragment)>& MotWizHelpOpener() {
    static std::function<bool(const std::filesystem::path&, const MyAnsiString&)> opener =
        [](const std::filesystem::path& File, const MyAnsiString& Fragment) {
            // The path is made absolute first: BtHelpClick may pass a bare file name, and a file
            // URL needs the full location.
            QUrl url = QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(File).string()));
            // The fragment is set apart from the path, since fromLocalFile would take a "#" in its
            // argument as part of the file name.
            url.setFragment(ToQt(Fragment));
            return QDesktopServices::openUrl(url);
        };
    return opener;
}

// ---- Part choice -----------------------------------------------------------

TSelPartForm::TSelPartForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("SelPartForm");
    setWindowTitle("Select the part you want to configure.");
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel("Select the part you want to configure.", this));
    PartList = new QListWidget(this);
    PartList->setObjectName("PartList");
    v->addWidget(PartList);
    auto* h = new QHBoxLayout;
    OkBtn = new QPushButton("&OK", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("&Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    h->addStretch();
    h->addWidget(OkBtn);
    h->addWidget(CancelBtn);
    v->addLayout(h);
    // With no current row the click does nothing, so an accepted form has a row for Choose to
    // return.
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        if (PartList->currentRow() >= 0)
            accept();
    });
    // No row check is needed here, because the signal comes for an existing item.
    connect(PartList, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    KeepTitleWhole(*this);
}

// Returns the zero-based position in Captions, or -1 on cancel. Going by position keeps two equal
// captions apart. With an empty list no row is current, OK stays without effect, and the form can
// just be cancelled.
int TSelPartForm::Choose(const std::vector<MyAnsiString>& Captions) {
    PartList->clear();
    PartList->addItems(ToQt(Captions));
    if (!Captions.empty())
        PartList->setCurrentRow(0);
    return ExecModal(*this) == QDialog::Accepted ? PartList->currentRow() : -1;
}

// ---- The dialog ------------------------------------------------------------

TMotorWizardDialog::TMotorWizardDialog(TMotWizManager& Manager, QWidget* Parent)
    : QDialog(Parent), FManager(Manager) {
    setObjectName("MotorWizardDialog");
    setWindowTitle("Motor Wizard");
    setMinimumWidth(680);
    setMaximumWidth(800);
    // Only a starting size: the width is held between the two limits above, and showEvent cuts the
    // height to what the screen offers.
    resize(682, 820);

    auto* main = new QVBoxLayout(this);
    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    auto* top = new QHBoxLayout(TopPanel);
    PageNameCaption = new QLabel(TopPanel);
    PageNameCaption->setObjectName("PageNameCaption");
    QFont f = PageNameCaption->font();
    f.setBold(true);
    PageNameCaption->setFont(f);
    top->addWidget(PageNameCaption);
    main->addWidget(TopPanel);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    static_cast<QFrame*>(Bevel1)->setFrameShape(QFrame::HLine);
    main->addWidget(Bevel1);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    ScrollBox1 = new QScrollArea(splitter);
    ScrollBox1->setObjectName("ScrollBox1");
    // Lets the page stack follow the width and height of the scroll area; scroll bars appear when
    // a page needs more room than there is.
    ScrollBox1->setWidgetResizable(true);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    PageControl = new QStackedWidget;
    PageControl->setObjectName("PageControl");
    ScrollBox1->setWidget(PageControl);
    ListView1 = new QTreeWidget(splitter);
    ListView1->setObjectName("ListView1");
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setMinimumHeight(75);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({Lang("Derived_Settings"), Lang("Value"), Lang("Comment")});
    ListView1->setColumnWidth(0, 200);
    ListView1->setColumnWidth(1, 200);
    splitter->addWidget(ScrollBox1);
    splitter->addWidget(ListView1);
    // The page gets the room first; the info list below keeps a few rows and
    // takes a quarter of what the dialog grows.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({540, 160});
    main->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    auto button = [&](const char* Name, const char* Text) {
        auto* b = new QPushButton(Text, this);
        b->setObjectName(Name);
        // Qt makes push buttons in a dialog auto-default, so Enter could press one of them.
        // Switched off, Enter is left to eventFilter, which uses it to commit an edit.
        b->setAutoDefault(false);
        return b;
    };
    BtHelp = button("BtHelp", "Help");
    BtBack = button("BtBack", "< &Back");
    BtNext = button("BtNext", "&Next >");
    BtFinish = button("BtFinish", "&Finish");
    BtCancel = button("BtCancel", "Cancel");
    bottom->addWidget(BtHelp);
    bottom->addStretch();
    for (QPushButton* b : {BtBack, BtNext, BtFinish, BtCancel}) bottom->addWidget(b);
    main->addLayout(bottom);
    connect(BtHelp, &QPushButton::clicked, this, [this] { BtHelpClick(); });
    connect(BtBack, &QPushButton::clicked, this, [this] { BtBackClick(); });
    connect(BtNext, &QPushButton::clicked, this, [this] { BtNextClick(); });
    connect(BtFinish, &QPushButton::clicked, this, [this] { BtFinishClick(); });
    // reject is virtual, so this connection arrives at the override below and its check for a
    // running write applies to the button too.
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The drive may be logged out while the dialog is open (a script does
    // it inside the dialog's loop): the dialog then closes and says why.

    MyAnsiString dir;
    // A folder set from outside wins. Otherwise the program directory is put before "MotorWizard";
    // without a storage manager dir stays empty and the name stands alone.
    std::filesystem::path pictures = MotWizPictureFolder();
    if (pictures.empty()) {
        if (TStorageManager* s = StorageManager())
            dir = s->GetProgramDir();
        pictures = StoredPathToRealPath(dir + "MotorWizard");
    }
    ActSelImgList = TWizPictureList(pictures, "ActSelImgList", 256, 85);
    FFSetupImgList = TWizPictureList(pictures, "FFSetupImgList", 200, 200);
    Home2ImgList = TWizPictureList(pictures, "Home2ImgList", 200, 60);
    Home3ImgList = TWizPictureList(pictures, "Home3ImgList", 220, 60);
    HomeModeImgList = TWizPictureList(pictures, "HomeModeImgList", 200, 100);
    EncoderImgList = TWizPictureList(pictures, "EncoderImgList", 200, 60);
    CoolingImgList = TWizPictureList(pictures, "CoolingImgList", 200, 60);

    // The order matters: BuildBindings looks up the edits and choices by object name, so
    // BuildPages must have made them. The manager learns of the dialog last, when its controls and
    // bindings are complete.
    BuildPages();
    BuildBindings();
    FManager.InitPages();
    FManager.SetDialog(this);
}

// Each registration is taken back only if it still names this dialog, so the end of one dialog
// does not unregister another that has taken its place.
TMotorWizardDialog::~TMotorWizardDialog() {
    if (FManager.Dialog() == this)
        FManager.SetDialog(nullptr);
    if (GDialog == this)
        GDialog = nullptr;
}

// Short typed lookups by object name; the page helpers and the binding tables work with names
// instead of members.
QLabel* TMotorWizardDialog::L(const char* Name) const { return W<QLabel>(Name); }
QLineEdit* TMotorWizardDialog::E(const char* Name) const { return W<QLineEdit>(Name); }
QComboBox* TMotorWizardDialog::C(const char* Name) const { return W<QComboBox>(Name); }

// Goes from the page's identifier to an index and from there to the widget, so several pages can
// share one sheet. Null means the page has no entry, and UpdatePageControl then leaves the current
// sheet showing.
QWidget* TMotorWizardDialog::Sheet(int Page) const {
    auto it = FSheetOfPage.find(Page);
    return it == FSheetOfPage.end() ? nullptr : FSheets[static_cast<std::size_t>(it->second)];
}

// Resolves both tables once into lists of name and control. A name may occur with several
// controls, as ExtSensor_Resolution does with three edits on different pages. The lookups on a
// commit go from control to name, so each control must stand in its table once.
void TMotorWizardDialog::BuildBindings() {
    for (const auto& [name, edit] : EditBindings) {
        QLineEdit* e = E(edit);
        FEditBoxList.emplace_back(name, e);
        e->installEventFilter(this);
    }
    for (const auto& [name, combo] : ComboBindings) {
        QComboBox* c = C(combo);
        FComboBoxList.emplace_back(name, c);
        // activated is sent for a choice by the user and not when the program sets the index, so
        // refilling a list in UpdateComboBox does not come back as a choice.
        connect(c, &QComboBox::activated, this, [this, c] { ComboBoxChange(c); });
    }
    // This edit is in no table because DCM_BEMF_EdtExit handles its commit; it needs the filter
    // alone to get its Enter and focus events.
    E("DCM_BEMF_Edt")->installEventFilter(this);
}

// Commits an edit on Enter and on loss of focus. Bound edits go through EditBoxExit to the
// parameter or value of their name, while two edits have exit handlers of their own. Anything that
// is not a line edit passes through to QDialog.
bool TMotorWizardDialog::eventFilter(QObject* Watched, QEvent* Event) {
    auto* edit = qobject_cast<QLineEdit*>(Watched);
    if (!edit)
        return QDialog::eventFilter(Watched, Event);
    // SensorResolution2Edt is also in the edit table, so it has to be picked out by name here or
    // its commit would take the general way.
    const bool own = edit->objectName() == "SensorResolution2Edt" || edit->objectName() == "DCM_BEMF_Edt";
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (edit->objectName() == "DCM_BEMF_Edt") {
                // Called directly without clearing the focus, so the user can go on typing in the
                // same edit.
                DCM_BEMF_EdtExit(); // the focus stays
            } else if (edit->objectName() == "SensorResolution2Edt") {
                SensorResolution2EdtExit();
            } else if (edit->hasFocus()) {
                // Clearing the focus sends a FocusOut through this same filter, and the branch
                // below commits. Calling EditBoxExit here as well would commit the text twice.
                edit->clearFocus(); // the exit commits
            } else {
                // An edit without the focus gets no FocusOut, so a key event sent to it has to
                // commit directly.
                EditBoxExit(edit);
            }
            // The key is used up here; passed on, it would reach the dialog, where Enter can press
            // a button.
            return true;
        }
    } else if (Event->type() == QEvent::FocusOut && !FInEdit) {
        // Reached only while no EditSetValue is running. Its error message takes the focus from
        // the edit, and without the FInEdit test that FocusOut would start a second commit of the
        // refused text.
        if (edit->objectName() == "DCM_BEMF_Edt")
            DCM_BEMF_EdtExit();
        else if (own)
            SensorResolution2EdtExit();
        else
            EditBoxExit(edit);
    }
    // The FocusOut still goes on to the edit, which needs it for its own state, such as its
    // cursor.
    return QDialog::eventFilter(Watched, Event);
}

// ---- Frame -----------------------------------------------------------------

void TMotorWizardDialog::showEvent(QShowEvent* Event) {
    // Cuts the starting size to the screen: on a screen with 728 usable pixels of height the 820
    // become 728. The splitter and the scroll area take up the loss.
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        if (height() > area.height())
            resize(width(), area.height());
        if (width() > s->geometry().width())
            resize(s->geometry().width(), height());
    }
    // Closed as soon as its drive is logged out.
    if (TWizTree* tree = FManager.Tree())
        tree->SetOnDeviceGone([this] { ClosedForLostDrive(); });
    // The captions are set at each show, replacing the fixed English ones from the constructor.
    // The "&" before the translated word makes its first letter the shortcut.
    BtHelp->setText(Lang("Help"));
    BtBack->setText("< &" + Lang("Back"));
    BtNext->setText("&" + Lang("Next") + " >");
    BtFinish->setText("&" + Lang("Finish"));
    BtCancel->setText(Lang("Cancel"));
    QDialog::showEvent(Event);
    // The first fill runs while the manager is still marked as initializing, as RunMotorWizard set
    // it. Once the mark is dropped, an edit that is committed changes FTreeValue too and not just
    // FRuleValue.
    UpdateAll();
    FManager.SetInitializing(false);
}

// Qt sends Escape and the window's close button here as well, so disabling the Cancel button alone
// would not hold the dialog open.
void TMotorWizardDialog::reject() {
    // While the manager stops the drive or writes, the dialog stays until
    // the write has ended (the manager is back in its ready state while the
    // values themselves are on their way).
    if (FBusy || FManager.WorkState() != TWizWorkState::wsReady)
        return;
    QDialog::reject();
}

// Tells whether the drive is gone and, if the dialog still shows, closes it and says so. A caller
// that gets true must return at once. The handlers ask on entry and again after each nested event
// loop; a later call finds the dialog hidden and does not repeat the notice.
bool TMotorWizardDialog::ClosedForLostDrive() {
    const TWizTree* tree = FManager.Tree();
    if (!tree || !tree->DeviceGone())
        return false;
    if (isVisible()) {
        const MyAnsiString drive = tree->DriveName();
        // Cleared by hand, because the qualified QDialog::done below passes by this class's own
        // done(), which would otherwise do it. Calling reject() is no way out either: it refuses
        // while the manager is at work.
        FBusy = false;
        // A dialog of the wizard open over it (the check list, the part
        // choice, the stop question, the file dialog of "Change Actuator")
        // goes with it.
        if (FNested)
            FNested->reject();
        // Takes the open dialogs that FNested does not point to, such as a message box. It comes
        // before this dialog's own end so that nothing stays open over a closed window.
        CloseDialogsOver(*this);
        QDialog::done(QDialog::Rejected);
        ShowErrorNotice("The motor wizard" + (drive.empty() ? MyAnsiString() : " of " + drive) +
                        " closes: its drive was logged out while it was open, so nothing more can be read from it or "
                        "written into it.");
    }
    return true;
}

// accept() and reject() both end here. The callback is removed first because it holds this
// dialog's address. The controls are enabled again because BtFinishClick may have left them off
// with the wait cursor.
void TMotorWizardDialog::done(int Result) {
    if (TWizTree* tree = FManager.Tree())
        tree->SetOnDeviceGone(nullptr);
    QDialog::done(Result);
    FBusy = false;
    EnableComponents(true); // FormClose
}

// For the first show and after a change of actuator: every page that has an InitPage handler is
// initialized, not just the one showing, since the data behind all of them may be new. Refresh
// follows so that it works on initialized pages.
void TMotorWizardDialog::UpdateAll() {
    for (int i = 0; i < FManager.GetPageCount(); ++i)
        if (const TPageHandler& init = FManager.GetWizardPage(i).InitPage)
            init();
    Refresh();
    ScrollHome();
}

// Brings the frame in line with the manager after a step or a commit. Unlike UpdateAll it leaves
// the InitPage handlers alone and runs just the current page's UpdateVisibility.
void TMotorWizardDialog::Refresh() {
    UpdatePageControl();
    UpdateInfoView();
    UpdateNavigationBtns();
}

// All pages share one scroll area, so without this a new page would open at the position the last
// one was scrolled to.
void TMotorWizardDialog::ScrollHome() {
    ScrollBox1->verticalScrollBar()->setValue(0);
    ScrollBox1->horizontalScrollBar()->setValue(0);
}

// With no pages, or an index outside the list, the sheet, the caption and the Cancel button stay
// as they are.
void TMotorWizardDialog::UpdatePageControl() {
    if (FManager.PageIndex() < 0 || FManager.PageIndex() >= FManager.GetPageCount())
        return;
    TWizardPage& page = FManager.GetWizardPage(FManager.PageIndex());
    if (QWidget* sheet = Sheet(page.FPage))
        PageControl->setCurrentWidget(sheet);
    PageNameCaption->setText(ToQt(WizStepCaption(FManager)));
    BtCancel->setEnabled(page.FCancelEn);
    if (page.UpdateVisibility)
        page.UpdateVisibility();
}

// Builds the list anew from WizInfoRows each time. Drawing is held back until the last row is in,
// so the empty and half-filled stages do not flicker.
void TMotorWizardDialog::UpdateInfoView() {
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
    // Null when the shell's image list is not a Qt one; the rows then appear without icons.
    auto* images = dynamic_cast<TQtImageList*>(ShellServices().ImageList());
    for (const TWizInfoRow& r : WizInfoRows(FManager)) {
        auto* item = new QTreeWidgetItem(ListView1, QStringList{ToQt(r.Caption), ToQt(r.Value), ToQt(r.Comment)});
        // A cell too narrow for its text (a long comment says why Finish is
        // blocked) shows the whole text as its tooltip.
        for (int c = 0; c < item->columnCount(); ++c)
            item->setToolTip(c, item->text(c));
        // The image number is kept with the row whether or not an icon can be drawn for it, so it
        // can still be read back from the item.
        item->setData(0, Qt::UserRole, r.Image);
        if (images && r.Image >= 0)
            item->setIcon(0, images->Icon(r.Image));
    }
    ListView1->setUpdatesEnabled(true);
}

// Without pages Next and Finish are off whatever the manager says. Back depends on the index
// alone, so it is off at 0 and also at a negative index.
void TMotorWizardDialog::UpdateNavigationBtns() {
    const bool pages = FManager.GetPageCount() > 0;
    BtFinish->setEnabled(pages && FManager.GetFinishEnable());
    BtBack->setEnabled(FManager.PageIndex() > 0);
    BtNext->setEnabled(pages && FManager.GetNextEnable());
}

// Help and the info list are left out and stay usable during a write. Enabling switches the listed
// controls on whatever the current page allows; the limits of the page come back with the next
// Refresh.
void TMotorWizardDialog::EnableComponents(bool Enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{PageControl, Bevel1, TopPanel, BtCancel, BtNext, BtFinish, BtBack})
        w->setEnabled(Enable);
    if (Enable)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
}

void TMotorWizardDialog::BtNextClick() {
    if (ClosedForLostDrive())
        return;
    // The manager alone decides which page comes next; the dialog then shows whatever PageIndex
    // says.
    FManager.SelectNextPage();
    Refresh();
    ScrollHome();
}

// Mirrors BtNextClick. UpdateNavigationBtns keeps the button off on the first page, so there is a
// page to go back to.
void TMotorWizardDialog::BtBackClick() {
    if (ClosedForLostDrive())
        return;
    FManager.SelectPreviousPage();
    Refresh();
    ScrollHome();
}

// Does not ask for the drive, since opening the manual needs nothing from it. The steps are to
// pick the file, report it if it is missing, and pass it to the opener.
void TMotorWizardDialog::BtHelpClick() {
    // The manual ships beside the program; one in the current folder is
    // taken too.
    std::filesystem::path beside;
    if (TStorageManager* s = StorageManager())
        beside = StoredPathToRealPath(s->GetProgramDir() + MotWizManualStoredName);
    std::filesystem::path manual = beside;
    // The name alone is the fallback, and it is resolved against the current folder. It also
    // serves when there is no storage manager and beside has stayed empty.
    if (manual.empty() || !std::filesystem::exists(manual))
        manual = MotWizManualFile;
    // Makes the full path for the messages, so a bare name is shown with the folder it was looked
    // for in.
    const auto named = [](const std::filesystem::path& P) {
        return FileNameFromQt(QString::fromStdString(std::filesystem::absolute(P).string()));
    };
    if (!std::filesystem::exists(manual)) {
        // Say which file was looked for, so the missing manual can be put there.
        ShowErrorMessage(MyAnsiString("Help File Missing!") + "\n" + named(beside.empty() ? manual : beside));
        return;
    }
    // The fragment is the PDF open parameter for a named destination: a viewer that honours it
    // opens the manual at that place, others at the start.
    if (!MotWizHelpOpener()(manual, "nameddest=MotorWizard"))
        ShowErrorMessage("The manual " + named(manual) +
                         " could not be opened: no program to show PDF files was found.");
}

void TMotorWizardDialog::NewMotActExecute() {
    if (ClosedForLostDrive())
        return;
    TWizTree* tree = FManager.Tree();
    bool changed = false;
    // changed starts as false and is set by the result of Init alone. With no tree, or when Init
    // throws, the pages are therefore not filled again.
    ShowingErrors([&] { changed = tree && FManager.Init(*tree, true); });
    // The file dialog's loop ran every other task: the drive may be gone.
    if (ClosedForLostDrive())
        return;
    if (changed)
        UpdateAll();
}

void TMotorWizardDialog::BtFinishClick() {
    if (ClosedForLostDrive())
        return;
    FManager.BuildChangesList();
    // With no changed parameters there is nothing to confirm, so the check list is skipped, but
    // Finish still goes on.
    if (FManager.GetChangedWizParCount() > 0) {
        TFinishChkForm form(this);
        form.Init(FManager);
        // Lets ClosedForLostDrive reject the form if the drive goes while it is open. The form
        // lives on this stack frame, so the pointer must be cleared as soon as ExecModal returns.
        FNested = &form;
        const int chosen = ExecModal(form);
        FNested = nullptr;
        if (chosen != QDialog::Accepted || ClosedForLostDrive())
            return;
    }
    // Fetched after the check list has closed, because its event loop may have changed what the
    // manager holds.
    TWizTree* tree = FManager.Tree();
    if (!tree)
        return;
    // The question comes up only for a running drive. Any answer but Yes returns to the dialog
    // with nothing stopped or written.
    if (tree->GetRunning() &&
        MessageDlg(tree->QuestionPrefix() + LangText("StopBeforeDownload"), TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) !=
            mrYes)
        return;
    // The question ran an event loop of its own, so the drive is checked once more directly before
    // the work starts.
    if (ClosedForLostDrive())
        return;
    FManager.Finish();
    // Finish may return while the work is still going on, or after the dialog has closed. Only a
    // dialog that still shows and waits is locked; SetBusy(false), CloseDialog or done() unlocks
    // it.
    if (isVisible() && FManager.WorkState() != TWizWorkState::wsReady)
        EnableComponents(false);
}

// accept() already unlocks the controls through done(). The call below is for a dialog that is
// hidden, where accept() is not made.
void TMotorWizardDialog::CloseDialog() {
    if (isVisible())
        accept();
    EnableComponents(true);
}

// Both parts are needed: the disabled controls stop the buttons, and FBusy stops reject() when it
// comes from Escape or the window frame.
void TMotorWizardDialog::SetBusy(bool Busy) {
    FBusy = Busy;
    EnableComponents(!Busy);
}

// Returns -1 both when the user cancels and when ClosedForLostDrive rejects the form through
// FNested, so a caller cannot tell the two apart by the result.
int TMotorWizardDialog::ChoosePart(const std::vector<MyAnsiString>& Captions) {
    TSelPartForm form(this);
    FNested = &form;
    const int part = form.Choose(Captions);
    FNested = nullptr;
    return part;
}

// ---- Bound controls --------------------------------------------------------

void TMotorWizardDialog::EditBoxExit(QLineEdit* Edit) {
    // The edit identifies the name, since one name can have several edits. An edit that is not in
    // the list is ignored.
    for (const auto& [name, e] : FEditBoxList)
        if (e == Edit) {
            EditSetValue(Edit, name);
            return;
        }
}

// Stores the text of an edit under its wizard name: a parameter if there is one, otherwise a
// number value. A name that is neither changes nothing. On success the manager hears of the change
// before Refresh, so the page shows what followed from it.
void TMotorWizardDialog::EditSetValue(QLineEdit* Edit, const MyAnsiString& Name) {
    if (FInEdit)
        return;
    FInEdit = true;
    // Resets FInEdit on every way out, exceptions included. If the flag stayed set, this edit and
    // all the others would stop committing.
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{FInEdit};
    const MyAnsiString text = FromQt(Edit->text());
    if (TWizardParameter* p = FManager.GetWizParWithName(Name)) {
        auto* d = dynamic_cast<TWizParDouble*>(p);
        try {
            if (d) {
                // The text is checked before anything is stored, so a refused one throws here and
                // leaves both fields with their old values.
                const double si = WizCheckedParValue(FManager, *d, text);
                d->FRuleValue = si;
                if (!FManager.Initializing())
                    d->FTreeValue = si;
                // Shows the stored value in its standard form in place of what was typed.
                Edit->setText(ToQt(WizShowValue(FManager, d->FUUID, d->FRuleValue)));
            }
            // Also reached for a parameter that is not a TWizParDouble: its text is not stored
            // here, but the change is still reported.
            FManager.ParameterChange(Name);
            Refresh();
        } catch (const std::exception& e) {
            ShowErrorMessage(ExplainedText(e));
            // Shows what FRuleValue holds now: the old value if the text was refused, the new one
            // if a later step such as ParameterChange threw.
            if (d)
                Edit->setText(ToQt(WizShowValue(FManager, d->FUUID, d->FRuleValue)));
            // With the whole text selected, the next key replaces it.
            Edit->selectAll();
        }
    } else if (auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(Name))) {
        // A text that is no number is refused like a parameter's: message,
        // old value back, selected.
        try {
            // WizReadValue throws before the assignment, so FValue keeps its old number and the
            // handler below can show it again.
            v->FValue = WizReadValue(FManager, v->FUUID, text);
            Edit->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
            FManager.ValueChange(Name);
            Refresh();
        } catch (const std::exception& e) {
            ShowErrorMessage(ExplainedText(e));
            Edit->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
            Edit->selectAll();
        }
    }
}

void TMotorWizardDialog::ComboBoxChange(QComboBox* Combo) {
    const MyAnsiString* name = nullptr;
    for (const auto& [n, c] : FComboBoxList)
        if (c == Combo) {
            // Points into the list entry, which the loop variable refers to; a loop variable taken
            // by value would leave the pointer dangling after the loop.
            name = &n;
            break;
        }
    if (!name)
        return;
    // Index -1 means that nothing is chosen, so there is no text to pass on. Refresh still
    // follows, as it does after a refused choice.
    if (Combo->currentIndex() >= 0) {
        try {
            WizChoose(FManager, *name, FromQt(Combo->currentText()));
        } catch (const std::exception& e) {
            ShowErrorMessage(ExplainedText(e));
        }
    }
    Refresh();
}

// ---- Helpers of the pages --------------------------------------------------

void TMotorWizardDialog::UpdateEditBox(QLineEdit* Edit, QLabel* UnitLabel, const MyAnsiString& Name) {
    // An unknown name disables the edit but leaves its old text standing. For a known one the
    // number is filled in first, and the edit takes input only if the parameter was found in the
    // tree.
    TWizardParameter* p = FManager.GetWizParWithName(Name);
    if (!p) {
        Edit->setEnabled(false);
        return;
    }
    if (auto* d = dynamic_cast<TWizParDouble*>(p)) {
        Edit->setText(ToQt(WizShowValue(FManager, d->FUUID, d->FRuleValue)));
        if (UnitLabel)
            UnitLabel->setText(ToQt(WizUnitCaption(FManager, d->FUUID)));
    }
    Edit->setEnabled(p->FFoundInTree);
}

// Handles edits that show a wizard value. An edit outside FEditBoxList is for display, so its
// enabled state is not touched here.
void TMotorWizardDialog::UpdateValueBox(QLineEdit* Edit, QLabel* UnitLabel, const MyAnsiString& Name) {
    // An edit the user types into takes text only while the actuator file
    // has the value behind it.
    const bool typed = std::any_of(FEditBoxList.begin(), FEditBoxList.end(),
                                   [Edit](const auto& Entry) { return Entry.second == Edit; });
    if (auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(Name))) {
        Edit->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
        if (UnitLabel)
            UnitLabel->setText(ToQt(WizUnitCaption(FManager, v->FUUID)));
        if (typed)
            Edit->setEnabled(true);
    } else if (typed && !FManager.GetWizParWithName(Name)) {
        // Neither a value nor a parameter has the name, so an old number is removed as well. If a
        // parameter has it, the edit is left as it is, for UpdateEditBox to handle.
        Edit->clear();
        Edit->setEnabled(false);
    }
}

// Looks for a value first and for a parameter after that, and joins the number and its unit with a
// blank. A name known to neither clears the label; one whose content is not a number leaves the
// text alone.
void TMotorWizardDialog::UpdateValueLabel(QLabel* Label, const MyAnsiString& Name) {
    const TWizardValue* v = FManager.GetWizValWithName(Name);
    if (auto* d = dynamic_cast<const TWizValDouble*>(v)) {
        Label->setText(ToQt(WizShowValue(FManager, d->FUUID, d->FValue) + " " + WizUnitCaption(FManager, d->FUUID)));
        return;
    }
    if (v)
        return;
    const TWizardParameter* p = FManager.GetWizParWithName(Name);
    if (auto* d = dynamic_cast<const TWizParDouble*>(p))
        Label->setText(ToQt(WizShowValue(FManager, d->FUUID, d->FRuleValue) + " " + WizUnitCaption(FManager, d->FUUID)));
    else if (!p)
        Label->clear();
}

void TMotorWizardDialog::UpdateComboBox(QComboBox* Combo, const MyAnsiString& Name) {
    const TWizCombo c = WizComboFor(FManager, Name);
    // Emptying, filling and selecting each change the current index. The blocker keeps these from
    // being announced to connected handlers as if something had been chosen, and ends with the
    // function.
    const QSignalBlocker block(Combo);
    Combo->clear();
    Combo->addItems(ToQt(c.Items));
    Combo->setCurrentIndex(c.Selected);
    Combo->setEnabled(c.Enabled);
}

// Shows picture Index of the list and records the index on the label for PictureIndex. If no
// picture can be made, the label stays visible but empty and records -1, so an earlier index does
// not linger.
void TMotorWizardDialog::ChangeImageBitmap(QLabel* Image, int Index, const TWizPictureList& List,
                                           const QStringList& Inputs, bool Initial) {
    Image->setVisible(true);
    Image->clear();
    // The label's pixel ratio goes along so that the picture can be made for the screen it appears
    // on.
    const QPixmap pix = WizPicture(List, Index, Image->devicePixelRatioF(), Inputs, Initial);
    if (pix.isNull()) {
        Image->setToolTip({});
        Image->setProperty("pictureIndex", -1);
        return;
    }
    Image->setPixmap(pix);
    Image->setToolTip(ToQt(List.Text(Index)));
    Image->setProperty("pictureIndex", Index);
}

// Sets the words of the actuator picture at the places WizSelectLegend gives for it. Without a
// valid legend the labels keep their places.
void TMotorWizardDialog::PlaceSelectLegend(int Index) {
    const TWizSelectLegend g = WizSelectLegend(ActSelImgList, Index);
    QLabel* img = L("ActSelImg");
    QLabel* force = L("ForceAxisLabel");
    QLabel* stroke = L("StrokeAxisLabel");
    if (!g.Valid)
        return;
    // Rounds to whole pixels and keeps the label within the picture: 40 wide in a picture of 256,
    // it starts at 216 at most. The inner max covers a label larger than the picture, as
    // std::clamp needs an upper limit not below the lower one.
    const auto inside = [img](QLabel* W, qreal X, qreal Y) {
        W->adjustSize();
        const int x = std::clamp(static_cast<int>(std::lround(X)), 0, std::max(0, img->width() - W->width()));
        const int y = std::clamp(static_cast<int>(std::lround(Y)), 0, std::max(0, img->height() - W->height()));
        W->move(x, y);
    };
    // The force point is the top left corner of its word, while the stroke point is the centre, so
    // half the word's size is taken off there.
    inside(force, g.Force.x(), g.Force.y());
    inside(stroke, g.Stroke.x() - stroke->sizeHint().width() / 2.0, g.Stroke.y() - stroke->sizeHint().height() / 2.0);
    for (QLabel* n : {L("NotchRegularLabel"), L("NotchReversedLabel")}) {
        // Above the notched end of the stator, beside the cable there (not
        // over it: the cable would cross the word).
        const qreal w = n->sizeHint().width();
        // A negative side puts the word 3 pixels right of the cable, otherwise it ends 3 pixels
        // left of it: with the cable at 100 and a width of 40 it runs from 57 to 97. The last 2
        // pixels of its height reach below the stator's top edge.
        inside(n, g.NotchSide < 0 ? g.CableX + 3 : g.CableX - w - 3, g.Stator.top() - n->sizeHint().height() + 2);
        // Without a notched end both words are hidden. Nothing here shows them again; that is left
        // to the caller.
        if (g.NotchSide == 0)
            n->setVisible(false);
    }
}

// The label is a child of the picture label, so it moves with it, is deleted with it, and is
// placed in its coordinates.
QLabel* TMotorWizardDialog::DimensionLabel(QLabel* Image, const char* Name) {
    // The label's word interrupts its dimension line, as a drawing's does.
    auto* l = new QLabel(Image);
    l->setObjectName(Name);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    // One point smaller than the usual font but not below 7: 9 becomes 8, and 7.5 becomes 7. A
    // font given in pixels reports -1 here and so gets 7 too.
    f.setPointSizeF(std::max<qreal>(7, f.pointSizeF() - 1));
    l->setFont(f);
    // The white ground covers the piece of the line under the word and so makes the gap in it.
    l->setAutoFillBackground(true);
    QPalette white = l->palette();
    white.setColor(QPalette::Window, Qt::white);
    l->setPalette(white);
    return l;
}

// Centres each word on the rectangle of its dimension. The rectangles must be in the coordinates
// of the label's parent, the picture. An empty one hides its word, which a later call with a
// rectangle shows again.
void TMotorWizardDialog::PlaceDimensionLabels(const TWizDimensionLegend& Legend,
                                              std::initializer_list<std::pair<QLabel*, QRectF>> Labels) {
    for (const auto& [label, at] : Labels) {
        // Without a picture the words have nothing to name.
        label->setVisible(Legend.Valid && !at.isEmpty());
        if (!Legend.Valid || at.isEmpty())
            continue;
        const QWidget* image = label->parentWidget();
        const QSize hint = label->sizeHint();
        const int w = hint.width() + 2, h = std::min(hint.height(), image->height());
        // Centred, then kept inside: for a centre at 100 and a width of 30 the word starts at 85,
        // but in a picture 110 wide it starts at 80.
        const int x = std::clamp(static_cast<int>(std::lround(at.center().x() - w / 2.0)), 0,
                                 std::max(0, image->width() - w));
        const int y = std::clamp(static_cast<int>(std::lround(at.center().y() - h / 2.0)), 0,
                                 std::max(0, image->height() - h));
        label->setGeometry(x, y, w, h);
    }
}

// Places the words below their lines instead of on them. Since neighbours could then run into each
// other, the places are collected first, spread out in two sweeps and applied at the end. The
// labels must share one picture, whose width is taken from the first.
void TMotorWizardDialog::PlaceLabelsUnderDimensions(const TWizDimensionLegend& Legend,
                                                    std::initializer_list<std::pair<QLabel*, QRectF>> Labels) {
    struct TPlaced {
        QLabel* Label;
        int X, Y, W, H;
    };
    std::vector<TPlaced> row;
    for (const auto& [label, at] : Labels) {
        label->setVisible(Legend.Valid && !at.isEmpty());
        if (!Legend.Valid || at.isEmpty())
            continue;
        // No white ground: the words stand beside the drawing, not on it.
        label->setAutoFillBackground(false);
        const QWidget* image = label->parentWidget();
        const QSize hint = label->sizeHint();
        const int w = hint.width() + 2, h = std::min(hint.height(), image->height());
        // The span's rectangle is the line +-6 pixels; its ticks reach 4
        // pixels below the line.
        const int y = std::clamp(static_cast<int>(std::ceil(at.center().y() + 5)), 0, std::max(0, image->height() - h));
        // The left edge may still lie outside the picture here; the sweeps below bring it in.
        row.push_back({label, static_cast<int>(std::lround(at.center().x() - w / 2.0)), y, w, h});
    }
    if (row.empty())
        return;
    // Both sweeps compare a word with its direct neighbour, so the entries must stand from left to
    // right whatever order the caller gave.
    std::sort(row.begin(), row.end(), [](const TPlaced& A, const TPlaced& B) { return A.X < B.X; });
    // Words that would touch move apart, and all keep inside the picture.
    const int width = row.front().Label->parentWidget()->width();
    constexpr int Gap = 3;
    // From the left, each word is pushed right until it clears the one before. Two words 40 wide
    // that want to start at -5 and 20 get 0 and 43.
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i].X = std::max(i ? row[i - 1].X + row[i - 1].W + Gap : 0, row[i].X);
    // From the right, each word is pulled back inside. In a picture 80 wide the pair at 0 and 43
    // moves to 40 for the second and -3 for the first. The decrement in the condition lets the
    // unsigned index reach 0 and then stop.
    for (std::size_t i = row.size(); i-- > 0;)
        row[i].X = std::min(i + 1 < row.size() ? row[i + 1].X - Gap - row[i].W : width - row[i].W, row[i].X);
    // Where the words need more width than there is, the left ones are held at 0, and the gap
    // gives way: the -3 becomes 0 and the two words touch.
    for (TPlaced& p : row) p.Label->setGeometry(std::max(0, p.X), p.Y, p.W, p.H);
}

// Redraws all sixteen home mode pictures with the texts of their two input labels. Modes count
// from 1 and pictures from 0, so mode 16 uses picture 15.
void TMotorWizardDialog::DrawHomeModePictures() {
    for (int m = 1; m <= 16; ++m) {
        QStringList inputs;
        for (int k = 1; k <= 2; ++k) {
            auto* l = findChild<QLabel*>(QString("HomeMode%1Label%2").arg(m).arg(k));
            // A missing label adds an empty text, so the second input keeps its position even if
            // the first has no label.
            inputs << (l ? l->text() : QString());
        }
        // The converted name is a temporary that lasts until the end of this statement, long
        // enough for the lookup by L.
        ChangeImageBitmap(L(QString("HomeMode%1Img").arg(m).toLatin1().constData()), m - 1, HomeModeImgList, inputs);
    }
}

// Gives -1 both for a label that has had no picture yet and for one whose last picture could not
// be made.
int TMotorWizardDialog::PictureIndex(const QLabel* Image) {
    const QVariant v = Image->property("pictureIndex");
    return v.isValid() ? v.toInt() : -1;
}

// Each name must belong to a control that BuildPages has made, because the result of the lookup is
// used at once.
void TMotorWizardDialog::SetVisible(std::initializer_list<const char*> Names, bool Visible) {
    for (const char* n : Names) W<QWidget>(n)->setVisible(Visible);
}

void TMotorWizardDialog::SetEnabled(std::initializer_list<const char*> Names, bool Enabled) {
    for (const char* n : Names) W<QWidget>(n)->setEnabled(Enabled);
}

// Writes the same file name and button text to every motor type's page, so they agree whichever
// page is showing.
void TMotorWizardDialog::SetFileLabels() {
    const QString file = ToQt(FManager.ADFName() + ".adf");
    const QString change = Lang("Change_Actuator") + " ...";
    for (const char* l : {"ADFFileLabel", "RotMotADFFileLabel", "LMADFFileLabel", "LinRotADFFileLabel", "K52ADFFileLabel"})
        L(l)->setText(file);
    for (const char* b : {"ChangeBtn", "ChangeBtn2", "LinRotChangeBtn", "K52ChangeBtn", "LMADFChangeBtn",
                          "DCMotors_ChangeMotor"})
        W<QPushButton>(b)->setText(change);
}

// Gives the text an edit would show for the name, without the unit. A value goes before a
// parameter, as in UpdateValueLabel; a name that is neither, or holds no number, gives an empty
// text.
MyAnsiString TMotorWizardDialog::Shown(const MyAnsiString& Name) const {
    if (auto* v = dynamic_cast<const TWizValDouble*>(FManager.GetWizValWithName(Name)))
        return WizShowValue(FManager, v->FUUID, v->FValue);
    if (auto* p = dynamic_cast<const TWizParDouble*>(FManager.GetWizParWithName(Name)))
        return WizShowValue(FManager, p->FUUID, p->FRuleValue);
    return {};
}

// Null outside RunMotorWizard, so callers have to test the result.
TMotorWizardDialog* MotorWizardDialog() noexcept { return GDialog; }

// Runs the wizard for one device from start to end and returns when the dialog has closed. The
// dialog is registered before Init, so that code running during Init can already reach it.
void RunMotorWizard(TMotWizManager& Manager, TDevice& Device) {
    TMotorWizardDialog dialog(Manager);
    GDialog = &dialog;
    Manager.SetInitializing(true);
    bool ready = false;
    try {
        // If Init returns false or throws, ready stays false, the dialog is not shown, and the
        // cleanup below still runs.
        ready = Manager.Init(Device, false);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
    if (ready)
        ExecModal(dialog);
    // showEvent drops the mark for a dialog that was shown; this covers the case where it was not.
    Manager.SetInitializing(false);
    // Comes after the modal loop, since done() still needs the tree to take its callback off. The
    // dialog itself is destroyed afterwards, at the end of the function.
    Manager.ReleaseTree();
    GDialog = nullptr;
}

} // namespace vo
