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
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

namespace vo {

namespace {

TMotorWizardDialog* GDialog = nullptr;

QString Lang(const char* KeyWord) { return ToQt(LangText(KeyWord)); }
QString LangColon(const char* KeyWord) { return ToQt(LangText(KeyWord) + ":"); }

// The tab sheets in notebook order and the page numbers each shows.
struct TSheetRow {
    const char* Name;
    std::vector<int> Pages;
};
const TSheetRow SheetTable[] = {
    {"ActuatorSettings", {0}},
    {"MotorCooling", {1}},
    {"CableParameter", {2}},
    {"ExtSensor", {3}},
    {"FFSetup", {4, 15}},
    {"ControlParameter", {5}},
    {"HomingSettings1", {6, 16}},
    {"HomingSettings2", {7}},
    {"HomingSettings3", {8}},
    {"RotMotSettings", {9}},
    {"RotMotCable", {10}},
    {"RotMotTypeAPosFeedBack", {11}},
    {"RotMotTypeBPosFeedBack", {12}},
    {"RotMotHoming2", {13}},
    {"LinearModuleSettings", {14}},
    {"LinRotLinearPartSettings", {17}},
    {"K52ActuatorSettings", {18}},
    {"ControllerSettings", {19}},
    {"DC_Motors", {20}},
};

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

// The input labels of the home modes with their design texts.
const std::pair<const char*, const char*> HomeInputLabels[] = {
    {"HomeMode3Label1", "X4.7"},
    {"HomeMode4Label1", "X4.7"},
    {"HomeMode5Label1", "X4.7"},
    {"HomeMode6Label1", "X4.8"},
    {"HomeMode6Label2", "X4.7"},
    {"HomeMode7Label1", "X4.7"},
    {"HomeMode7Label2", "X4.9"},
    {"HomeMode8Label1", "Z (X12)"},
    {"HomeMode9Label1", "Z (X12)"},
    {"HomeMode10Label1", "X4.8"},
    {"HomeMode10Label2", "Z (X12)"},
    {"HomeMode11Label1", "Z (X12)"},
    {"HomeMode11Label2", "X4.9"},
    {"HomeMode12Label1", "Z (X12)"},
    {"HomeMode13Label1", "Z (X12)"},
    {"HomeMode14Label1", "X4.8"},
    {"HomeMode15Label1", "X4.9"},
    {"HomeMode16Label1", "X4.7"},
};

// Rows of a page: label, control and unit label in a grid.
class TPageGrid {
public:
    explicit TPageGrid(QWidget* Page) : FPage(Page), FGrid(new QGridLayout(Page)) {}
    QLabel* Label(const char* Name, const QString& Text = {}) {
        auto* l = new QLabel(Text, FPage);
        l->setObjectName(Name);
        return l;
    }
    QLineEdit* Edit(const char* Name) {
        auto* e = new QLineEdit(FPage);
        e->setObjectName(Name);
        return e;
    }
    QComboBox* Combo(const char* Name) {
        auto* c = new QComboBox(FPage);
        c->setObjectName(Name);
        c->setEditable(false);
        return c;
    }
    QLabel* Image(const char* Name, int Width, int Height) {
        auto* l = Label(Name);
        l->setFixedSize(Width, Height);
        l->setScaledContents(true);
        l->setProperty("pictureIndex", -1);
        return l;
    }
    // A line of up to three widgets (label, control, unit).
    void Row(QWidget* A, QWidget* B = nullptr, QWidget* Cc = nullptr) {
        if (A)
            FGrid->addWidget(A, FRow, 0);
        if (B)
            FGrid->addWidget(B, FRow, 1);
        if (Cc)
            FGrid->addWidget(Cc, FRow, 2);
        ++FRow;
    }
    void Wide(QWidget* A) { FGrid->addWidget(A, FRow++, 0, 1, 3); }
    // A picture with its markers close beside it, left and right (the one
    // that applies is shown), on a line of its own.
    void Marked(QWidget* Left, QWidget* Picture, QWidget* Right) {
        auto* line = new QWidget(FPage);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(Left);
        h->addWidget(Picture);
        h->addWidget(Right);
        h->addStretch(1);
        Wide(line);
    }
    void LabelEditUnit(const char* LabelName, const char* EditName, const char* UnitName, const QString& Text = {}) {
        Row(Label(LabelName, Text), Edit(EditName), UnitName ? Label(UnitName) : nullptr);
    }
    void LabelCombo(const char* LabelName, const char* ComboName, const QString& Text = {}) {
        Row(Label(LabelName, Text), Combo(ComboName));
    }
    void Finish() { FGrid->setRowStretch(FRow, 1); }
    QWidget* Page() const { return FPage; }

private:
    QWidget* FPage;
    QGridLayout* FGrid;
    int FRow = 0;
};

} // namespace

// ---- Pictures --------------------------------------------------------------

std::filesystem::path& MotWizPictureFolder() {
    static std::filesystem::path folder;
    return folder;
}

std::function<bool(const std::filesystem::path& File, const MyAnsiString& Fragment)>& MotWizHelpOpener() {
    static std::function<bool(const std::filesystem::path&, const MyAnsiString&)> opener =
        [](const std::filesystem::path& File, const MyAnsiString& Fragment) {
            QUrl url = QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(File).string()));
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
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        if (PartList->currentRow() >= 0)
            accept();
    });
    connect(PartList, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    KeepTitleWhole(*this);
}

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
    ScrollBox1->setWidgetResizable(true);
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
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    MyAnsiString dir;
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

    BuildPages();
    BuildBindings();
    FManager.InitPages();
    FManager.SetDialog(this);
}

TMotorWizardDialog::~TMotorWizardDialog() {
    if (FManager.Dialog() == this)
        FManager.SetDialog(nullptr);
    if (GDialog == this)
        GDialog = nullptr;
}

template <class T>
T* TMotorWizardDialog::W(const char* Name) const {
    T* w = findChild<T*>(QString::fromLatin1(Name));
    if (!w)
        throw Exception(std::string("Motor wizard dialog: no control ") + Name);
    return w;
}
QLabel* TMotorWizardDialog::L(const char* Name) const { return W<QLabel>(Name); }
QLineEdit* TMotorWizardDialog::E(const char* Name) const { return W<QLineEdit>(Name); }
QComboBox* TMotorWizardDialog::C(const char* Name) const { return W<QComboBox>(Name); }

QWidget* TMotorWizardDialog::Sheet(int Page) const {
    auto it = FSheetOfPage.find(Page);
    return it == FSheetOfPage.end() ? nullptr : FSheets[static_cast<std::size_t>(it->second)];
}

void TMotorWizardDialog::BuildPages() {
    for (std::size_t s = 0; s < std::size(SheetTable); ++s) {
        auto* page = new QWidget;
        page->setObjectName(SheetTable[s].Name);
        PageControl->addWidget(page);
        FSheets.push_back(page);
        for (int p : SheetTable[s].Pages) FSheetOfPage[p] = static_cast<int>(s);
    }
    auto grid = [&](const char* Sheet) { return TPageGrid(findChild<QWidget*>(Sheet)); };
    auto changeButton = [&](TPageGrid& G, const char* Name) {
        auto* b = new QPushButton(G.Page());
        b->setObjectName(Name);
        connect(b, &QPushButton::clicked, this, [this] { NewMotActExecute(); });
        return b;
    };
    auto fileRow = [&](TPageGrid& G, const char* FileLabel, const char* Button) {
        G.Row(G.Label("", "Actuator Data File:"), G.Label(FileLabel), changeButton(G, Button));
    };

    { // Page 0.
        TPageGrid g = grid("ActuatorSettings");
        fileRow(g, "ADFFileLabel", "ChangeBtn");
        g.LabelCombo("StatorSubTypeLabel", "StatorCbo");
        g.LabelCombo("SliderTypeLabel", "SliderCbo");
        g.Wide(g.Label("SliderInfoTextLabel"));
        g.LabelCombo("SliderDirectionLabel", "SliderDirCbo");
        g.Wide(g.Label("SliderDirectionInfoTextLabel"));
        QLabel* selection = g.Image("ActSelImg", 256, 85);
        g.Wide(selection);
        // The legend words sit on the picture, beside what they name
        // (PlaceSelectLegend): they follow the picture, not the grid.
        for (const char* n : {"ForceAxisLabel", "StrokeAxisLabel", "NotchRegularLabel", "NotchReversedLabel"}) {
            auto* l = new QLabel(selection);
            l->setObjectName(n);
            QFont f = l->font();
            f.setPointSizeF(std::max<qreal>(7, f.pointSizeF() - 1));
            l->setFont(f);
        }
        // The stroke's word interrupts its arrow, as a dimension's does.
        L("StrokeAxisLabel")->setAutoFillBackground(true);
        QPalette white = L("StrokeAxisLabel")->palette();
        white.setColor(QPalette::Window, Qt::white);
        L("StrokeAxisLabel")->setPalette(white);
        g.LabelCombo("TolvarBearingTypeLabel", "TolvarBearingTypeCbo");
        g.LabelEditUnit("TolvarBearingLengthLabel", "TolvarBearingLengthEdit", "TolvarBearingLengthUnit");
        g.LabelEditUnit("TolvarBearingMassLabel", "TolvarBearingMassEdit", "TolvarBearingMassUnit");
        g.Wide(g.Label("BearingInfoText"));
        g.Finish();
    }
    { // Page 1.
        TPageGrid g = grid("MotorCooling");
        g.Wide(g.Label("FlangeLabel"));
        g.LabelCombo("FlangeTypeLabel", "FlangeCbo");
        g.Wide(g.Label("FlangeInfoTextLabel"));
        g.Wide(g.Label("FlangeSelDescriptionLabel"));
        g.Wide(g.Image("FlangeImg", 200, 60));
        g.Finish();
    }
    { // Page 2.
        TPageGrid g = grid("CableParameter");
        for (const char* n : {"1", "2"}) {
            const std::string s = n;
            g.Wide(g.Label(("Cable" + s + "Label").c_str()));
            g.LabelCombo(("Cable" + s + "TypeLabel").c_str(), ("Cable" + s + "Type").c_str());
            g.LabelCombo(("Cable" + s + "SectionLabel").c_str(), ("Cable" + s + "Section").c_str());
            g.LabelEditUnit(("Cable" + s + "LengthLabel").c_str(), ("Cable" + s + "Length").c_str(),
                            ("Cable" + s + "LengthUnit").c_str());
        }
        g.Wide(g.Label("ExtensionCableInfoTextLabel"));
        g.Finish();
    }
    { // Page 3.
        TPageGrid g = grid("ExtSensor");
        g.Wide(g.Label("ExtPosSensorLabel"));
        g.LabelCombo("ExtSensorTypeLabel", "ExtSensorTypeCbo");
        g.LabelCombo("CountDirLabel", "ExtSensorDirCbo");
        g.LabelEditUnit("ExtSensResLabel", "ExtSensorResEdit", "ResUnitLabel");
        g.LabelEditUnit("MinEdgeSepTimeLabel", "MinEdgeSepTimeEdit", "MinEdgeSepTimeUnit", "Minimal Edge Separation:");
        g.Wide(g.Label("ExtSensorInfoTextLabel"));
        g.Row(g.Image("ABEncImg", 200, 60), g.Image("SineCosineImg", 200, 60), g.Image("ABZEncImg", 200, 60));
        g.Finish();
    }
    { // Pages 4 and 15.
        TPageGrid g = grid("FFSetup");
        g.Wide(g.Label("MechLayoutLabel"));
        g.LabelCombo("MovingMotorPartLabel", "MovePartCbo");
        g.LabelEditUnit("OrientationLabel", "OrientationEdit", "OrientationUnit");
        auto* h = new QPushButton(WizOrientationIcon(0), "Horizontal", g.Page());
        h->setObjectName("HorzBtn");
        auto* d = new QPushButton(WizOrientationIcon(-90), "Down", g.Page());
        d->setObjectName("DownBtn");
        auto* u = new QPushButton(WizOrientationIcon(90), "Up", g.Page());
        u->setObjectName("UpBtn");
        g.Row(h, d, u);
        connect(h, &QPushButton::clicked, this, [this] { HorzBtnClick(0); });
        connect(d, &QPushButton::clicked, this, [this] { HorzBtnClick(-std::numbers::pi / 2); });
        connect(u, &QPushButton::clicked, this, [this] { HorzBtnClick(std::numbers::pi / 2); });
        g.Wide(g.Label("MovingMassLabel"));
        g.LabelEditUnit("MotorMassLabel", "MotorMassEdit", "MotorMassUnit");
        g.LabelEditUnit("AddLoadMassLabel", "AddLoadEdit", "AddLoadUnit");
        g.Wide(g.Label("FrictionForcesLabel"));
        g.LabelEditUnit("DryFrictionLabel", "DryFrictionEdit", "DryFrictionUnit");
        g.LabelEditUnit("ViscousFrictionLabel", "ViscousFrictionEdit", "ViscousFrictionUnit");
        g.Wide(g.Label("TenzilForceLabel", "Tenzil (or other additional forces)"));
        g.LabelEditUnit("ConstForceLabel", "ConstForceEdit", "ConstForceUnit");
        g.LabelCombo("ForceDirectionLabel", "ForceDirectionCbo");
        g.Wide(g.Image("FFSetupImg", 200, 200));
        g.Finish();
        E("MotorMassEdit")->setEnabled(false);
    }
    { // Page 5.
        TPageGrid g = grid("ControlParameter");
        g.Wide(g.Label("PIDSettingsLabel"));
        g.LabelEditUnit("P_Gain", "P_GainEdit", "P_GainUnit");
        g.LabelEditUnit("D_Gain", "D_GainEdit", "D_GainUnit");
        g.LabelEditUnit("I_Gain", "I_GainEdit", "I_GainUnit");
        auto* soft = new QPushButton(g.Page());
        soft->setObjectName("SoftBtn");
        auto* stiff = new QPushButton(g.Page());
        stiff->setObjectName("StiffBtn");
        g.Row(soft, g.Label("FF_Soft_Info"));
        g.Row(stiff, g.Label("FF_Stiff_Info"));
        connect(soft, &QPushButton::clicked, this, [this] { PresetClick("P_GainSoft", "D_GainSoft", "I_GainSoft"); });
        connect(stiff, &QPushButton::clicked, this, [this] { PresetClick("P_GainStiff", "D_GainStiff", "I_GainStiff"); });
        NoiseFilterChkBox = new QCheckBox(g.Page());
        NoiseFilterChkBox->setObjectName("NoiseFilterChkBox");
        g.Row(g.Label("NoiseFilterLabel"), NoiseFilterChkBox);
        connect(NoiseFilterChkBox, &QCheckBox::clicked, this, [this] { NoiseFilterChkBoxClick(); });
        g.LabelEditUnit("NoiseDeadBand", "NoiseDeadBandEdit", "NoiseDeadBandUnit");
        g.Wide(g.Label("PIDInfoTextLabel"));
        g.Finish();
    }
    { // Pages 6 and 16.
        TPageGrid g = grid("HomingSettings1");
        g.Wide(g.Label("Homing1InfoTextLabel"));
        g.Wide(g.Label("HomePositionSearchLabel"));
        g.LabelCombo("HomingModeLabel", "HomeModeCbo");
        g.LabelEditUnit("HomingSpeedLabel", "MaxSpeedEdit", "MaxSpeedUnitLabel");
        g.Wide(g.Label("HomingModeInfoTextLabel"));
        HomeModePageControl = new QStackedWidget(g.Page());
        HomeModePageControl->setObjectName("HomeModePageControl");
        for (int m = 0; m <= 16; ++m) {
            auto* p = new QWidget;
            p->setObjectName(QString("HomeMode%1").arg(m));
            auto* v = new QVBoxLayout(p);
            if (m > 0) {
                auto* img = new QLabel(p);
                img->setObjectName(QString("HomeMode%1Img").arg(m));
                img->setFixedSize(HomeModeImgList.Width(), HomeModeImgList.Height());
                img->setProperty("pictureIndex", -1);
                v->addWidget(img);
            }
            for (const auto& [name, text] : HomeInputLabels)
                if (QString(name).startsWith(QString("HomeMode%1Label").arg(m))) {
                    // (The picture names the input where it draws the
                    // switch or pulse.)
                    auto* l = new QLabel(text, p);
                    l->setObjectName(name);
                    l->setVisible(false);
                    v->addWidget(l);
                }
            HomeModePageControl->addWidget(p);
        }
        g.Wide(HomeModePageControl);
        g.Finish();
        DrawHomeModePictures();
    }
    { // Page 7.
        TPageGrid g = grid("HomingSettings2");
        g.Wide(g.Label("Homing2InfoTextLabel"));
        g.Wide(g.Label("PhysicalHomePositionLabel"));
        g.LabelEditUnit("DistanceALabel", "DistanceAEdit", "DistanceAUnitLabel");
        g.LabelEditUnit("DistanceBLabel", "DistanceBEdit", "DistanceBUnitLabel");
        QLabel* home = g.Image("HomePosImgContainer", 200, 60);
        g.Wide(home);
        // The lengths and the letters sit on the dimensions of the picture
        // that they name (PlaceDimensionLabels): on the longer part's line
        // above the motor, on the gaps and the shorter part's line below.
        for (const char* n : {"StatLengthLabel", "SliderLengthLabel", "LeftLabel", "RightLabel"})
            DimensionLabel(home, n);
        g.Finish();
    }
    { // Page 8.
        TPageGrid g = grid("HomingSettings3");
        g.Wide(g.Label("Homing3InfoTextLabel"));
        g.Wide(g.Label("MotorAtHomePosLabel"));
        g.LabelEditUnit("", "HomePosEdit", "HomePosUnitLabel", "Home Position (HP):");
        // Each picture carries its own dimensions, left gap, stator and
        // right gap as it draws them (PlaceDimensionLabels): the distances
        // at the home position, C and D at the initial position.
        QLabel* hp = g.Image("HPRefSysImg", 220, 60);
        g.Marked(g.Label("HPLabelLeft", "HP"), hp, g.Label("HPLabelRight", "HP"));
        for (const char* n : {"Label1", "Label2", "Label3"})
            DimensionLabel(hp, n);
        g.Wide(g.Label("MotorAtInitPosLabel"));
        g.LabelEditUnit("", "InitialPosEdit", "InitialPosUnitLabel", "Initial Position (IP):");
        QLabel* ip = g.Image("IPRefSysImg", 220, 60);
        g.Marked(g.Label("IPLabelLeft", "IP"), ip, g.Label("IPLabelRight", "IP"));
        for (const char* n : {"Label4", "Label5", "Label6"})
            DimensionLabel(ip, n);
        g.Finish();
    }
    { // Page 9.
        TPageGrid g = grid("RotMotSettings");
        fileRow(g, "RotMotADFFileLabel", "ChangeBtn2");
        g.LabelCombo("RotMotTypeLabel", "RotMotCbo");
        g.Finish();
    }
    { // Page 10.
        TPageGrid g = grid("RotMotCable");
        g.Wide(g.Label("CableLabel"));
        g.LabelCombo("CableSection", "CableSectionCbo");
        g.LabelEditUnit("CableLength", "CableLengthEdt", "CableLengthUnit");
        g.Finish();
    }
    { // Page 11.
        TPageGrid g = grid("RotMotTypeAPosFeedBack");
        g.Wide(g.Label("EncoderLabel"));
        g.LabelCombo("SensorTypeLabel", "SensorTypeCbo");
        g.LabelCombo("SensorCountDirectionLabel", "SensorCountDirectionCbo");
        g.LabelEditUnit("SensorCountsPerRevLabel", "SensorCountsPerRevEdt", nullptr);
        g.Row(g.Label("OneIncLabel"), g.Label("EncPosRatioLabel"));
        g.LabelEditUnit("SensorResLabel", "SensorResolutionEdt", "SensorResUnitLabel");
        g.LabelEditUnit("SensorRes2Label", "SensorResolution2Edt", "SensorRes2UnitLabel");
        g.Finish();
    }
    { // Page 12.
        TPageGrid g = grid("RotMotTypeBPosFeedBack");
        g.Wide(g.Label("MotAnglePosRatioLabel"));
        g.LabelCombo("SensorOnX3TypeLabel", "FBOnX3Cbo");
        g.LabelEditUnit("RotMotRevolutionLabel", "FBOnX3PeriodLengthEdt", "FBOnX3PeriodLengthUnitLabel");
        g.LabelCombo("RotMotCountDirLabel", "FBOnX3CountDirectionCbo");
        g.Wide(g.Label("FBOnX12Label"));
        g.LabelCombo("SensorOnX12TypeLabel", "FBOnX12Cbo");
        g.LabelCombo("FBOnX12CountDirLabel", "FBOnX12CountDirCbo");
        g.LabelEditUnit("FBOnX12ResLabel", "FBOnX12ResEdt", "FBOnX12ResUnitLabel");
        g.LabelEditUnit("FBOnX12MinEdgeSepTimeLabel", "FBOnX12MinEdgeSepTimeEdit", "FBOnX12MinEdgeSepTimeUnitLabel",
                        "Minimal Edge Separation:");
        g.Row(g.Image("FBOnX12ABImg", 200, 60), g.Image("FBOnX12SinCosImg", 200, 60), g.Image("FBOnX12ABZImg", 200, 60));
        g.Wide(g.Label("LinRotPowerUpPosResLbl", "Power Up Position Recovery"));
        g.LabelCombo("LinRotPowerUPPosRecModeLbl", "RotPowerUpPosResCbo", "Mode:");
        g.LabelEditUnit("LinRotHomePosLbl", "LinRotHomePosEdt", "LinRotHomePosUnitLabel", "Home Position (HP):");
        g.Finish();
    }
    { // Page 13.
        TPageGrid g = grid("RotMotHoming2");
        g.Wide(g.Label("RotMotHoming3InfoTextLabel"));
        g.Wide(g.Label("RotMotAtHomePosLabel"));
        g.LabelEditUnit("", "RotMotHomePosEdit", "RotMotHomePosUnitLabel", "Home Position (HP):");
        g.Wide(g.Label("RotMotAtInitPosLabel"));
        g.LabelEditUnit("", "RotMotInitialPosEdit", "RotMotInitialPosUnitLabel", "Initial Position (IP):");
        g.Finish();
    }
    { // Page 14.
        TPageGrid g = grid("LinearModuleSettings");
        fileRow(g, "LMADFFileLabel", "LMADFChangeBtn");
        g.LabelCombo("LMGuideUnitLabel", "LMGuideUnitCbo");
        g.LabelCombo("LMStatorLabel", "LMStatorCbo");
        g.LabelCombo("LMSliderLabel", "LMSliderCbo");
        g.LabelCombo("LMCoolingTypeLabel", "LMCoolingTypeCbo");
        g.Finish();
    }
    { // Page 17.
        TPageGrid g = grid("LinRotLinearPartSettings");
        fileRow(g, "LinRotADFFileLabel", "LinRotChangeBtn");
        g.LabelCombo("LinRotStatorSubTypeLabel", "LinRotStatorCbo");
        g.LabelEditUnit("LinRotSliderLengthLabel", "LinRotSliderLengthEdit", "LinRotSliderLengthUnitLabel");
        g.Wide(g.Label("LinRotSliderLengthImageLabel"));
        g.Finish();
    }
    { // Page 18.
        TPageGrid g = grid("K52ActuatorSettings");
        fileRow(g, "K52ADFFileLabel", "K52ChangeBtn");
        g.LabelCombo("K52StatorSubTypeLabel", "K52StatorCbo");
        g.LabelCombo("K52SliderLabel", "K52SliderCbo");
        g.LabelEditUnit("K52SliderLengthLabel", "K52SliderLengthEdit", "K52SliderLengthUnitLabel");
        g.LabelEditUnit("K52SliderMassLabel", "K52SliderMassEdit", "K52SliderMassUnitLabel", "Slider Mass:");
        g.Wide(g.Label("K52SliderLengthImageLabel"));
        g.Finish();
    }
    { // Page 19.
        TPageGrid g = grid("ControllerSettings");
        g.Wide(g.Label("MotorSupplyLbl", "Motor Supply:"));
        g.LabelCombo("MotSupVoltageLbl", "MotorSupplyVoltageCbo", "Voltage:");
        g.Wide(g.Label("", "Regeneration Resistor:"));
        g.LabelCombo("", "RegenerationResistorTypeCbo", "Type:");
        g.LabelEditUnit("RegRes_TurnOn_Name", "RegRes_TurnOn_Edit", "RegRes_TurnOn_UnitLabel");
        g.LabelEditUnit("RegRes_TurnOff_Name", "RegRes_TurnOff_Edit", "RegRes_TurnOff_UnitLabel");
        g.Finish();
    }
    { // Page 20.
        TPageGrid g = grid("DC_Motors");
        g.LabelEditUnit("", "DCM_Res_Edt", "DCM_Res_Unit", "Resistance:");
        g.LabelEditUnit("", "DCM_Ind_Edt", "DCM_Ind_Unit", "Inductance:");
        g.Row(g.Label("", "Back EMF:"), g.Edit("DCM_BEMF_Edt"), g.Combo("DCM_BEMFUnit_Cbo"));
        g.LabelEditUnit("", "DCM_MaxI_Edt", "DCM_MaxI_Unit", "Maximal Current:");
        g.LabelEditUnit("", "DCM_NomI_Edt", "DCM_NomI_Unit", "Nominal Current:");
        g.LabelEditUnit("", "DCM_MotMass_Edt", "DCM_MotMass_Unit", "Motor Mass:");
        g.LabelEditUnit("", "DCM_MaxWindTempEdt", "DCM_MaxWindTemp_Unit", "Max Winding Temp.:");
        g.LabelEditUnit("", "DCM_EnvironmentTempEdt", "DCM_EnvironmentTemp_Unit", "Environment Temp.:");
        g.Row(changeButton(g, "DCMotors_ChangeMotor"));
        g.Finish();
    }
}

void TMotorWizardDialog::BuildBindings() {
    for (const auto& [name, edit] : EditBindings) {
        QLineEdit* e = E(edit);
        FEditBoxList.emplace_back(name, e);
        e->installEventFilter(this);
    }
    for (const auto& [name, combo] : ComboBindings) {
        QComboBox* c = C(combo);
        FComboBoxList.emplace_back(name, c);
        connect(c, &QComboBox::activated, this, [this, c] { ComboBoxChange(c); });
    }
    E("DCM_BEMF_Edt")->installEventFilter(this);
}

bool TMotorWizardDialog::eventFilter(QObject* Watched, QEvent* Event) {
    auto* edit = qobject_cast<QLineEdit*>(Watched);
    if (!edit)
        return QDialog::eventFilter(Watched, Event);
    const bool own = edit->objectName() == "SensorResolution2Edt" || edit->objectName() == "DCM_BEMF_Edt";
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (edit->objectName() == "DCM_BEMF_Edt") {
                DCM_BEMF_EdtExit(); // the focus stays
            } else if (edit->objectName() == "SensorResolution2Edt") {
                SensorResolution2EdtExit();
            } else if (edit->hasFocus()) {
                edit->clearFocus(); // the exit commits
            } else {
                EditBoxExit(edit);
            }
            return true;
        }
    } else if (Event->type() == QEvent::FocusOut && !FInEdit) {
        if (edit->objectName() == "DCM_BEMF_Edt")
            DCM_BEMF_EdtExit();
        else if (own)
            SensorResolution2EdtExit();
        else
            EditBoxExit(edit);
    }
    return QDialog::eventFilter(Watched, Event);
}

// ---- Frame -----------------------------------------------------------------

void TMotorWizardDialog::showEvent(QShowEvent* Event) {
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        if (height() > area.height())
            resize(width(), area.height());
        if (width() > s->geometry().width())
            resize(s->geometry().width(), height());
    }
    BtHelp->setText(Lang("Help"));
    BtBack->setText("< &" + Lang("Back"));
    BtNext->setText("&" + Lang("Next") + " >");
    BtFinish->setText("&" + Lang("Finish"));
    BtCancel->setText(Lang("Cancel"));
    QDialog::showEvent(Event);
    UpdateAll();
    FManager.FInitializing = false;
}

void TMotorWizardDialog::reject() {
    // While the manager stops the drive or writes, the dialog stays until
    // the write has ended (the manager is back in its ready state while the
    // values themselves are on their way).
    if (FBusy || FManager.WorkState() != TWizWorkState::wsReady)
        return;
    QDialog::reject();
}

void TMotorWizardDialog::done(int Result) {
    QDialog::done(Result);
    FBusy = false;
    EnableComponents(true); // FormClose
}

void TMotorWizardDialog::UpdateAll() {
    for (int i = 0; i < FManager.GetPageCount(); ++i)
        if (const TPageHandler& init = FManager.GetWizardPage(i).InitPage)
            init();
    Refresh();
    ScrollHome();
}

void TMotorWizardDialog::Refresh() {
    UpdatePageControl();
    UpdateInfoView();
    UpdateNavigationBtns();
}

void TMotorWizardDialog::ScrollHome() {
    ScrollBox1->verticalScrollBar()->setValue(0);
    ScrollBox1->horizontalScrollBar()->setValue(0);
}

void TMotorWizardDialog::UpdatePageControl() {
    if (FManager.FPageIndex < 0 || FManager.FPageIndex >= FManager.GetPageCount())
        return;
    TWizardPage& page = FManager.GetWizardPage(FManager.FPageIndex);
    if (QWidget* sheet = Sheet(page.FPage))
        PageControl->setCurrentWidget(sheet);
    PageNameCaption->setText(ToQt(WizStepCaption(FManager)));
    BtCancel->setEnabled(page.FCancelEn);
    if (page.UpdateVisibility)
        page.UpdateVisibility();
}

void TMotorWizardDialog::UpdateInfoView() {
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
    auto* images = dynamic_cast<TQtImageList*>(ShellServices().ImageList());
    for (const TWizInfoRow& r : WizInfoRows(FManager)) {
        auto* item = new QTreeWidgetItem(ListView1, QStringList{ToQt(r.Caption), ToQt(r.Value), ToQt(r.Comment)});
        // A cell too narrow for its text (a long comment says why Finish is
        // blocked) shows the whole text as its tooltip.
        for (int c = 0; c < item->columnCount(); ++c)
            item->setToolTip(c, item->text(c));
        item->setData(0, Qt::UserRole, r.Image);
        if (images && r.Image >= 0)
            item->setIcon(0, images->Icon(r.Image));
    }
    ListView1->setUpdatesEnabled(true);
}

void TMotorWizardDialog::UpdateNavigationBtns() {
    const bool pages = FManager.GetPageCount() > 0;
    BtFinish->setEnabled(pages && FManager.GetFinishEnable());
    BtBack->setEnabled(FManager.FPageIndex > 0);
    BtNext->setEnabled(pages && FManager.GetNextEnable());
}

void TMotorWizardDialog::EnableComponents(bool Enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{PageControl, Bevel1, TopPanel, BtCancel, BtNext, BtFinish, BtBack})
        w->setEnabled(Enable);
    if (Enable)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
}

void TMotorWizardDialog::BtNextClick() {
    FManager.SelectNextPage();
    Refresh();
    ScrollHome();
}

void TMotorWizardDialog::BtBackClick() {
    FManager.SelectPreviousPage();
    Refresh();
    ScrollHome();
}

void TMotorWizardDialog::BtHelpClick() {
    // The manual ships beside the program; one in the current folder is
    // taken too.
    std::filesystem::path beside;
    if (TStorageManager* s = StorageManager())
        beside = StoredPathToRealPath(s->GetProgramDir() + MotWizManualStoredName);
    std::filesystem::path manual = beside;
    if (manual.empty() || !std::filesystem::exists(manual))
        manual = MotWizManualFile;
    const auto named = [](const std::filesystem::path& P) {
        return FromQt(QString::fromStdString(std::filesystem::absolute(P).string()));
    };
    if (!std::filesystem::exists(manual)) {
        // Say which file was looked for, so the missing manual can be put there.
        ShowErrorMessage(MyAnsiString("Help File Missing!") + "\n" + named(beside.empty() ? manual : beside));
        return;
    }
    if (!MotWizHelpOpener()(manual, "nameddest=MotorWizard"))
        ShowErrorMessage("The manual " + named(manual) +
                         " could not be opened: no program to show PDF files was found.");
}

void TMotorWizardDialog::NewMotActExecute() {
    TWizTree* tree = FManager.Tree();
    bool changed = false;
    ShowingErrors([&] { changed = tree && FManager.Init(*tree, true); });
    if (changed)
        UpdateAll();
}

void TMotorWizardDialog::BtFinishClick() {
    FManager.BuildChangesList();
    if (FManager.GetChangedWizParCount() > 0) {
        TFinishChkForm form(this);
        form.Init(FManager);
        if (ExecModal(form) != QDialog::Accepted)
            return;
    }
    TWizTree* tree = FManager.Tree();
    if (!tree)
        return;
    if (tree->GetRunning() &&
        MessageDlg(LangText("StopBeforeDownload"), TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) !=
            mrYes)
        return;
    FManager.Finish();
    if (isVisible() && FManager.WorkState() != TWizWorkState::wsReady)
        EnableComponents(false);
}

void TMotorWizardDialog::CloseDialog() {
    if (isVisible())
        accept();
    EnableComponents(true);
}

void TMotorWizardDialog::SetBusy(bool Busy) {
    FBusy = Busy;
    EnableComponents(!Busy);
}

int TMotorWizardDialog::ChoosePart(const std::vector<MyAnsiString>& Captions) {
    TSelPartForm form(this);
    return form.Choose(Captions);
}

// ---- Bound controls --------------------------------------------------------

void TMotorWizardDialog::EditBoxExit(QLineEdit* Edit) {
    for (const auto& [name, e] : FEditBoxList)
        if (e == Edit) {
            EditSetValue(Edit, name);
            return;
        }
}

void TMotorWizardDialog::EditSetValue(QLineEdit* Edit, const MyAnsiString& Name) {
    if (FInEdit)
        return;
    FInEdit = true;
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{FInEdit};
    const MyAnsiString text = FromQt(Edit->text());
    if (TWizardParameter* p = FManager.GetWizParWithName(Name)) {
        auto* d = dynamic_cast<TWizParDouble*>(p);
        try {
            if (d) {
                const double si = WizCheckedParValue(FManager, *d, text);
                d->FRuleValue = si;
                if (!FManager.FInitializing)
                    d->FTreeValue = si;
                Edit->setText(ToQt(WizShowValue(FManager, d->FUUID, d->FRuleValue)));
            }
            FManager.ParameterChange(Name);
            Refresh();
        } catch (const std::exception& e) {
            ShowErrorMessage(e.what());
            if (d)
                Edit->setText(ToQt(WizShowValue(FManager, d->FUUID, d->FRuleValue)));
            Edit->selectAll();
        }
    } else if (auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(Name))) {
        // A text that is no number is refused like a parameter's: message,
        // old value back, selected.
        try {
            v->FValue = WizReadValue(FManager, v->FUUID, text);
            Edit->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
            FManager.ValueChange(Name);
            Refresh();
        } catch (const std::exception& e) {
            ShowErrorMessage(e.what());
            Edit->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
            Edit->selectAll();
        }
    }
}

void TMotorWizardDialog::ComboBoxChange(QComboBox* Combo) {
    const MyAnsiString* name = nullptr;
    for (const auto& [n, c] : FComboBoxList)
        if (c == Combo) {
            name = &n;
            break;
        }
    if (!name)
        return;
    if (Combo->currentIndex() >= 0) {
        try {
            WizChoose(FManager, *name, FromQt(Combo->currentText()));
        } catch (const std::exception& e) {
            ShowErrorMessage(e.what());
        }
    }
    Refresh();
}

// ---- Helpers of the pages --------------------------------------------------

void TMotorWizardDialog::UpdateEditBox(QLineEdit* Edit, QLabel* UnitLabel, const MyAnsiString& Name) {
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
        Edit->clear();
        Edit->setEnabled(false);
    }
}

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
    const QSignalBlocker block(Combo);
    Combo->clear();
    Combo->addItems(ToQt(c.Items));
    Combo->setCurrentIndex(c.Selected);
    Combo->setEnabled(c.Enabled);
}

void TMotorWizardDialog::ChangeImageBitmap(QLabel* Image, int Index, const TWizPictureList& List,
                                           const QStringList& Inputs, bool Initial) {
    Image->setVisible(true);
    Image->clear();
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

void TMotorWizardDialog::PlaceSelectLegend(int Index) {
    const TWizSelectLegend g = WizSelectLegend(ActSelImgList, Index);
    QLabel* img = L("ActSelImg");
    QLabel* force = L("ForceAxisLabel");
    QLabel* stroke = L("StrokeAxisLabel");
    if (!g.Valid)
        return;
    const auto inside = [img](QLabel* W, qreal X, qreal Y) {
        W->adjustSize();
        const int x = std::clamp(static_cast<int>(std::lround(X)), 0, std::max(0, img->width() - W->width()));
        const int y = std::clamp(static_cast<int>(std::lround(Y)), 0, std::max(0, img->height() - W->height()));
        W->move(x, y);
    };
    inside(force, g.Force.x(), g.Force.y());
    inside(stroke, g.Stroke.x() - stroke->sizeHint().width() / 2.0, g.Stroke.y() - stroke->sizeHint().height() / 2.0);
    for (QLabel* n : {L("NotchRegularLabel"), L("NotchReversedLabel")}) {
        // Above the notched end of the stator, beside the cable there (not
        // over it: the cable would cross the word).
        const qreal w = n->sizeHint().width();
        inside(n, g.NotchSide < 0 ? g.CableX + 3 : g.CableX - w - 3, g.Stator.top() - n->sizeHint().height() + 2);
        if (g.NotchSide == 0)
            n->setVisible(false);
    }
}

QLabel* TMotorWizardDialog::DimensionLabel(QLabel* Image, const char* Name) {
    // The label's word interrupts its dimension line, as a drawing's does.
    auto* l = new QLabel(Image);
    l->setObjectName(Name);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPointSizeF(std::max<qreal>(7, f.pointSizeF() - 1));
    l->setFont(f);
    l->setAutoFillBackground(true);
    QPalette white = l->palette();
    white.setColor(QPalette::Window, Qt::white);
    l->setPalette(white);
    return l;
}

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
        const int x = std::clamp(static_cast<int>(std::lround(at.center().x() - w / 2.0)), 0,
                                 std::max(0, image->width() - w));
        const int y = std::clamp(static_cast<int>(std::lround(at.center().y() - h / 2.0)), 0,
                                 std::max(0, image->height() - h));
        label->setGeometry(x, y, w, h);
    }
}

void TMotorWizardDialog::DrawHomeModePictures() {
    for (int m = 1; m <= 16; ++m) {
        QStringList inputs;
        for (int k = 1; k <= 2; ++k) {
            auto* l = findChild<QLabel*>(QString("HomeMode%1Label%2").arg(m).arg(k));
            inputs << (l ? l->text() : QString());
        }
        ChangeImageBitmap(L(QString("HomeMode%1Img").arg(m).toLatin1().constData()), m - 1, HomeModeImgList, inputs);
    }
}

int TMotorWizardDialog::PictureIndex(const QLabel* Image) {
    const QVariant v = Image->property("pictureIndex");
    return v.isValid() ? v.toInt() : -1;
}

void TMotorWizardDialog::SetVisible(std::initializer_list<const char*> Names, bool Visible) {
    for (const char* n : Names) W<QWidget>(n)->setVisible(Visible);
}

void TMotorWizardDialog::SetEnabled(std::initializer_list<const char*> Names, bool Enabled) {
    for (const char* n : Names) W<QWidget>(n)->setEnabled(Enabled);
}

void TMotorWizardDialog::SetFileLabels() {
    const QString file = ToQt(FManager.ADFName() + ".adf");
    const QString change = Lang("Change_Actuator") + " ...";
    for (const char* l : {"ADFFileLabel", "RotMotADFFileLabel", "LMADFFileLabel", "LinRotADFFileLabel", "K52ADFFileLabel"})
        L(l)->setText(file);
    for (const char* b : {"ChangeBtn", "ChangeBtn2", "LinRotChangeBtn", "K52ChangeBtn", "LMADFChangeBtn",
                          "DCMotors_ChangeMotor"})
        W<QPushButton>(b)->setText(change);
}

MyAnsiString TMotorWizardDialog::Shown(const MyAnsiString& Name) const {
    if (auto* v = dynamic_cast<const TWizValDouble*>(FManager.GetWizValWithName(Name)))
        return WizShowValue(FManager, v->FUUID, v->FValue);
    if (auto* p = dynamic_cast<const TWizParDouble*>(FManager.GetWizParWithName(Name)))
        return WizShowValue(FManager, p->FUUID, p->FRuleValue);
    return {};
}

// ---- Page handlers ---------------------------------------------------------

TWizardPageHandlers TMotorWizardDialog::PageHandlers(int Page) {
    auto m = [this](void (TMotorWizardDialog::*F)()) { return TPageHandler([this, F] { (this->*F)(); }); };
    using D = TMotorWizardDialog;
    switch (Page) {
    case 0:
        return {m(&D::InitPageActuatorSettings), m(&D::UpdateVisibilityActuatorSettings),
                [this] { return WizActuatorSettingsFinish(FManager); }};
    case 1: return {m(&D::InitPageMotorCooling), m(&D::UpdateVisibilityMotorCooling), {}};
    case 2: return {m(&D::InitPageCable), m(&D::UpdateVisibilityCable), {}};
    case 3: return {m(&D::InitPageExtSensor), m(&D::UpdateVisibilityExtSensor), {}};
    case 4: return {m(&D::InitPageFFSetup), m(&D::UpdateVisibilityFFSetup), {}};
    case 5: return {m(&D::InitPagePosCtrlSetup), m(&D::UpdateVisibilityPosCtrlSetup), {}};
    case 6: return {m(&D::InitPageHoming1), m(&D::UpdateVisibilityHoming1), {}};
    case 7: return {m(&D::InitPageHoming2), m(&D::UpdateVisibilityHoming2), {}};
    case 8: return {m(&D::InitPageHoming3), m(&D::UpdateVisibilityHoming3), {}};
    case 9: return {m(&D::InitPageRotMotSettings), {}, {}};
    case 10: return {m(&D::InitPageRotMotCable), {}, {}};
    case 11: return {m(&D::InitPageRotMotTypeAPosFB), m(&D::UpdateVisibilityRotMotTypeAPosFB), {}};
    case 12: return {m(&D::InitPageRotMotTypeBPosFB), m(&D::UpdateVisibilityRotMotTypeBPosFB), {}};
    case 13: return {m(&D::InitPageRotMotHoming2), {}, {}};
    case 14:
        return {m(&D::InitPageLinearModuleSettings), m(&D::UpdateVisibilityLinearModuleSettings),
                [this] { return WizLinearModuleFinish(FManager); }};
    case 15: return {m(&D::InitPageFFSetup), m(&D::UpdateVisibilityLMFFSetup), {}};
    case 16:
        return {m(&D::InitPageLinearModuleHoming), m(&D::UpdateVisibilityHoming1),
                [this] { return WizChosen(FManager, "Home_Mode"); }};
    case 17:
        return {m(&D::LinRotInitPageActuatorSettings), m(&D::LinRotUpdateVisibilityActuatorSettings),
                [this] { return WizLinRotFinish(FManager); }};
    case 18:
        return {m(&D::K52InitPageActuatorSettings), m(&D::K52UpdateVisibilityActuatorSettings),
                [this] { return WizK52Finish(FManager); }};
    case 19: return {m(&D::InitPageControllerSettings), m(&D::UpdateVisibilityControllerSettings), [] { return true; }};
    case 20:
        return {m(&D::InitDCMotorSettings), m(&D::UpdateVisibilityDCMotorSettings),
                [this] { return WizDCMotorFinish(FManager); }};
    default: return {};
    }
}

// Page 0.
void TMotorWizardDialog::InitPageActuatorSettings() {
    SetFileLabels();
    L("StatorSubTypeLabel")->setText(LangColon("Stator"));
    L("SliderTypeLabel")->setText(LangColon("Slider"));
    L("SliderInfoTextLabel")->setText(Lang("SliderInfoText"));
    if (TWizardParameter* p = FManager.GetWizParWithName("Slider_Direction"))
        L("SliderDirectionLabel")->setText(ToQt(p->GetCaption() + ":"));
    L("SliderDirectionInfoTextLabel")->setText(Lang("SliderDirectionInfoText"));
    L("ForceAxisLabel")->setText(Lang("Force"));
    L("StrokeAxisLabel")->setText(Lang("Stroke"));
    L("NotchRegularLabel")->setText(Lang("Notch"));
    L("NotchReversedLabel")->setText(Lang("Notch"));
    L("TolvarBearingTypeLabel")->setText(Lang("Bearing"));
    L("TolvarBearingLengthLabel")->setText(Lang("Bearing_Length"));
    L("TolvarBearingMassLabel")->setText(Lang("Bearing_Mass"));
    UpdateComboBox(C("StatorCbo"), "StatorSubType");
    UpdateComboBox(C("SliderCbo"), "Slider");
    UpdateComboBox(C("SliderDirCbo"), "Slider_Direction");
    UpdateComboBox(C("TolvarBearingTypeCbo"), "BearingType");
    UpdateEditBox(E("TolvarBearingLengthEdit"), L("TolvarBearingLengthUnit"), "BearingLength");
    UpdateEditBox(E("TolvarBearingMassEdit"), L("TolvarBearingMassUnit"), "BearingMass");
}

void TMotorWizardDialog::UpdateVisibilityActuatorSettings() {
    QLabel* img = L("ActSelImg");
    img->clear();
    img->setProperty("pictureIndex", -1);
    const TActuatorPageView v = WizActuatorSettings(FManager);
    SetVisible({"SliderTypeLabel", "SliderCbo", "SliderInfoTextLabel"}, v.SliderRow);
    SetVisible({"SliderDirectionLabel", "SliderDirCbo", "SliderDirectionInfoTextLabel"}, v.DirRow);
    if (v.SetNotch) {
        L("NotchRegularLabel")->setVisible(v.Picture && v.NotchRegular);
        L("NotchReversedLabel")->setVisible(v.Picture && !v.NotchRegular);
    }
    if (v.SetAxis)
        SetVisible({"ForceAxisLabel", "StrokeAxisLabel"}, v.Picture);
    if (v.Picture) {
        ChangeImageBitmap(img, v.PictureIndex, ActSelImgList);
        PlaceSelectLegend(v.PictureIndex);
    } else {
        img->setVisible(false);
    }
    L("BearingInfoText")->setVisible(v.Bearing);
    L("BearingInfoText")->setText(v.Bearing ? Lang("BearingInfoText") : QString());
    SetVisible({"TolvarBearingTypeLabel", "TolvarBearingTypeCbo"}, v.Bearing);
    if (v.BearingDetails) {
        UpdateEditBox(E("TolvarBearingLengthEdit"), L("TolvarBearingLengthUnit"), "BearingLength");
        UpdateEditBox(E("TolvarBearingMassEdit"), L("TolvarBearingMassUnit"), "BearingMass");
    }
    SetVisible({"TolvarBearingLengthLabel", "TolvarBearingLengthEdit", "TolvarBearingLengthUnit", "TolvarBearingMassLabel",
                "TolvarBearingMassEdit", "TolvarBearingMassUnit"},
               v.BearingDetails);
}

// Page 9.
void TMotorWizardDialog::InitPageRotMotSettings() {
    SetFileLabels();
    L("RotMotTypeLabel")->setText(LangColon("Actuator_Type"));
    UpdateComboBox(C("RotMotCbo"), "StatorSubType");
}

// Page 14.
void TMotorWizardDialog::InitPageLinearModuleSettings() {
    SetFileLabels();
    L("LMGuideUnitLabel")->setText(LangColon("Guide_Unit"));
    L("LMStatorLabel")->setText(LangColon("Stator"));
    L("LMSliderLabel")->setText(LangColon("Slider"));
    L("LMCoolingTypeLabel")->setText(LangColon("Motor_Cooling"));
    UpdateComboBox(C("LMGuideUnitCbo"), "GuideUnitType");
    UpdateComboBox(C("LMStatorCbo"), "StatorSubType");
    UpdateComboBox(C("LMSliderCbo"), "Slider");
    UpdateComboBox(C("LMCoolingTypeCbo"), "Cooling");
}

void TMotorWizardDialog::UpdateVisibilityLinearModuleSettings() {
    UpdateComboBox(C("LMSliderCbo"), "Slider");
    C("LMSliderCbo")->setEnabled(false); // follows from guide unit and stator
    const TLinearModuleView v = WizLinearModuleSettings(FManager);
    SetVisible({"LMStatorLabel", "LMStatorCbo"}, v.StatorRow);
    SetVisible({"LMSliderLabel", "LMSliderCbo", "LMCoolingTypeLabel", "LMCoolingTypeCbo"}, v.SliderAndCooling);
}

// Page 17.
void TMotorWizardDialog::LinRotInitPageActuatorSettings() {
    SetFileLabels();
    L("LinRotStatorSubTypeLabel")->setText(LangColon("Stator"));
    L("LinRotSliderLengthLabel")->setText(LangColon("MovedPart_Length"));
    UpdateComboBox(C("LinRotStatorCbo"), "StatorSubType");
    UpdateEditBox(E("LinRotSliderLengthEdit"), L("LinRotSliderLengthUnitLabel"), "MovedPart_Length");
    if (auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("MovedPart_Length")))
        L("LinRotSliderLengthImageLabel")->setText(ToQt(WizShowValueWithUnit(FManager, p->FUUID, p->FRuleValue)));
}

void TMotorWizardDialog::LinRotUpdateVisibilityActuatorSettings() { WizLinRotSettings(FManager); }

// Page 18.
void TMotorWizardDialog::K52InitPageActuatorSettings() {
    SetFileLabels();
    L("K52StatorSubTypeLabel")->setText(LangColon("Stator"));
    L("K52SliderLabel")->setText(LangColon("Slider"));
    UpdateComboBox(C("K52StatorCbo"), "StatorSubType");
    UpdateComboBox(C("K52SliderCbo"), "Slider");
    if (WizK52UserSlider(FManager)) {
        L("K52SliderLengthLabel")->setText(LangColon("Slider_Length"));
        L("K52SliderLengthImageLabel")->setText(Lang("Slider_Length"));
        UpdateEditBox(E("K52SliderLengthEdit"), L("K52SliderLengthUnitLabel"), "MovedPart_Length");
        UpdateEditBox(E("K52SliderMassEdit"), L("K52SliderMassUnitLabel"), "MovedPart_Mass");
    }
}

void TMotorWizardDialog::K52UpdateVisibilityActuatorSettings() {
    const bool user = WizK52UserSlider(FManager);
    SetVisible({"K52SliderLengthLabel", "K52SliderLengthEdit", "K52SliderLengthUnitLabel", "K52SliderMassLabel",
                "K52SliderMassEdit", "K52SliderMassUnitLabel"},
               user);
    if (user) {
        L("K52SliderLengthLabel")->setText(LangColon("Slider_Length"));
        L("K52SliderLengthImageLabel")->setText(Lang("Slider_Length"));
        UpdateEditBox(E("K52SliderLengthEdit"), L("K52SliderLengthUnitLabel"), "MovedPart_Length");
        UpdateEditBox(E("K52SliderMassEdit"), L("K52SliderMassUnitLabel"), "MovedPart_Mass");
    }
}

// Page 1.
void TMotorWizardDialog::InitPageMotorCooling() {
    L("FlangeLabel")->setText(Lang("Cooling_Flange"));
    L("FlangeTypeLabel")->setText(LangColon("Type"));
    L("FlangeInfoTextLabel")->setText(Lang("FlangeInfoText"));
    UpdateComboBox(C("FlangeCbo"), "Flange");
    ChangeImageBitmap(L("FlangeImg"), 0, CoolingImgList);
}

void TMotorWizardDialog::UpdateVisibilityMotorCooling() {
    MyAnsiString d;
    if (auto* e = dynamic_cast<TWizParEnum*>(FManager.GetWizParWithName("Flange")))
        d = e->GetChildDescription(e->GetItemIndex(e->FRuleValue));
    L("FlangeSelDescriptionLabel")->setText(d.empty() ? QString() : ToQt(LangText("For_Example") + " " + d));
}

// Page 2.
void TMotorWizardDialog::InitPageCable() {
    L("Cable1Label")->setText(Lang("First_Ext_Cable_Seg"));
    L("Cable2Label")->setText(Lang("Second_Ext_Cable_Seg"));
    for (const char* n : {"Cable1TypeLabel", "Cable2TypeLabel"}) L(n)->setText(LangColon("Type"));
    for (const char* n : {"Cable1SectionLabel", "Cable2SectionLabel"}) L(n)->setText(LangColon("Cross_Section"));
    for (const char* n : {"Cable1LengthLabel", "Cable2LengthLabel"}) L(n)->setText(LangColon("Length"));
    L("ExtensionCableInfoTextLabel")->setText(Lang("ExtensionCableInfoText"));
    UpdateComboBox(C("Cable1Type"), "Cable1_Type");
    UpdateComboBox(C("Cable1Section"), "Cable1_Section");
    UpdateComboBox(C("Cable2Type"), "Cable2_Type");
    UpdateComboBox(C("Cable2Section"), "Cable2_Section");
    UpdateEditBox(E("Cable1Length"), L("Cable1LengthUnit"), "Cable1_Length");
    UpdateEditBox(E("Cable2Length"), L("Cable2LengthUnit"), "Cable2_Length");
}

void TMotorWizardDialog::UpdateVisibilityCable() {
    for (const std::string s : {"1", "2"}) {
        if (!FManager.GetWizParExists("Cable" + s + "_Type"))
            continue;
        const TCableView v = WizCableView(WizEnum(FManager, "Cable" + s + "_Type"));
        W<QWidget>(("Cable" + s + "SectionLabel").c_str())->setVisible(v.Section);
        W<QWidget>(("Cable" + s + "Section").c_str())->setVisible(v.Section);
        for (const char* n : {"LengthLabel", "Length", "LengthUnit"})
            W<QWidget>(("Cable" + s + n).c_str())->setVisible(v.Length);
    }
}

// Page 10.
void TMotorWizardDialog::InitPageRotMotCable() {
    L("CableLabel")->setText(Lang("Motor_Cable"));
    L("CableSection")->setText(LangColon("Cross_Section"));
    L("CableLength")->setText(LangColon("Length"));
    UpdateComboBox(C("CableSectionCbo"), "Cable1_Section");
    UpdateEditBox(E("CableLengthEdt"), L("CableLengthUnit"), "Cable1_Length");
}

// Page 3.
void TMotorWizardDialog::InitPageExtSensor() {
    L("ExtPosSensorLabel")->setText(Lang("Ext_Pos_Sensor"));
    L("ExtSensorTypeLabel")->setText(LangColon("Type"));
    L("CountDirLabel")->setText(LangColon("Count_Direction"));
    L("ExtSensResLabel")->setText(LangColon("Sensor_Resolution"));
    L("ExtSensorInfoTextLabel")->setText(Lang("ExtSensorInfoText"));
    UpdateComboBox(C("ExtSensorTypeCbo"), "ExtSensor_Type");
    UpdateComboBox(C("ExtSensorDirCbo"), "ExtSensor_Direction");
    UpdateEditBox(E("ExtSensorResEdit"), L("ResUnitLabel"), "ExtSensor_Resolution");
    UpdateEditBox(E("MinEdgeSepTimeEdit"), L("MinEdgeSepTimeUnit"), "ExtSensor_MinEdgeSep");
    ChangeImageBitmap(L("ABEncImg"), 0, EncoderImgList);
    ChangeImageBitmap(L("SineCosineImg"), 1, EncoderImgList);
    ChangeImageBitmap(L("ABZEncImg"), 2, EncoderImgList);
}

void TMotorWizardDialog::UpdateVisibilityExtSensor() {
    // The type's rule sets the resolution (and may set the edge separation):
    // the edits show the values now recommended, not the ones of the page's
    // start, which leaving the edit would otherwise write back.
    UpdateEditBox(E("ExtSensorResEdit"), L("ResUnitLabel"), "ExtSensor_Resolution");
    UpdateEditBox(E("MinEdgeSepTimeEdit"), L("MinEdgeSepTimeUnit"), "ExtSensor_MinEdgeSep");
    const TSensorView v = WizSensorView(WizEnum(FManager, "ExtSensor_Type"));
    SetVisible({"ExtSensorDirCbo", "CountDirLabel"}, v.Direction);
    SetVisible({"ExtSensResLabel", "ExtSensorResEdit", "ResUnitLabel"}, v.Resolution);
    SetVisible({"MinEdgeSepTimeLabel", "MinEdgeSepTimeEdit", "MinEdgeSepTimeUnit"}, v.MinEdgeSep);
    L("SineCosineImg")->setVisible(v.SinCosImg);
    L("ABEncImg")->setVisible(v.ABImg);
    L("ABZEncImg")->setVisible(v.ABZImg);
}

// Page 19.
void TMotorWizardDialog::InitPageControllerSettings() {
    UpdateComboBox(C("MotorSupplyVoltageCbo"), "Motor_Power_Supply");
    if (TWizardParameter* p = FManager.GetWizParWithName("RegRes_TurnOn_Voltage"))
        L("RegRes_TurnOn_Name")->setText(ToQt(p->GetCaption()));
    if (TWizardParameter* p = FManager.GetWizParWithName("RegRes_TurnOff_Voltage"))
        L("RegRes_TurnOff_Name")->setText(ToQt(p->GetCaption()));
    UpdateComboBox(C("RegenerationResistorTypeCbo"), "RegRes_Type");
    UpdateEditBox(E("RegRes_TurnOn_Edit"), L("RegRes_TurnOn_UnitLabel"), "RegRes_TurnOn_Voltage");
    UpdateEditBox(E("RegRes_TurnOff_Edit"), L("RegRes_TurnOff_UnitLabel"), "RegRes_TurnOff_Voltage");
}

void TMotorWizardDialog::UpdateVisibilityControllerSettings() {
    bool shown = false;
    if (FManager.GetWizParExists("RegRes_Type"))
        shown = WizEnum(FManager, "RegRes_Type") == 1;
    else
        C("RegenerationResistorTypeCbo")->setVisible(false);
    SetVisible({"RegRes_TurnOn_Name", "RegRes_TurnOn_Edit", "RegRes_TurnOn_UnitLabel", "RegRes_TurnOff_Name",
                "RegRes_TurnOff_Edit", "RegRes_TurnOff_UnitLabel"},
               shown);
}

// Pages 4 and 15.
void TMotorWizardDialog::InitPageFFSetup() {
    L("MechLayoutLabel")->setText(Lang("Mechanical_Layout"));
    L("MovingMotorPartLabel")->setText(LangColon("Moving_Motor_Part"));
    L("OrientationLabel")->setText(Lang("Orientation") + " (-90\u00B0..+90\u00B0):");
    L("MovingMassLabel")->setText(Lang("Moving_Mass"));
    L("MotorMassLabel")->setText(LangColon("Motor_Mass"));
    L("AddLoadMassLabel")->setText(LangColon("Additional_Load_Mass"));
    L("FrictionForcesLabel")->setText(Lang("Friction_Forces"));
    L("DryFrictionLabel")->setText(LangColon("Dry_Friction"));
    if (TWizardParameter* p = FManager.GetWizParWithName("Viscous_Friction"))
        L("ViscousFrictionLabel")->setText(ToQt(p->GetCaption() + ":"));
    L("TenzilForceLabel")->setText(Lang("Tenzil_Force"));
    if (TWizardParameter* p = FManager.GetWizParWithName("Constant_Force"))
        L("ConstForceLabel")->setText(ToQt(p->GetCaption() + ":"));
    if (TWizardParameter* p = FManager.GetWizParWithName("Force_Direction"))
        L("ForceDirectionLabel")->setText(ToQt(p->GetCaption() + ":"));
    UpdateComboBox(C("ForceDirectionCbo"), "Force_Direction");
    UpdateComboBox(C("MovePartCbo"), "Move_Part");
    UpdateValueBox(E("MotorMassEdit"), L("MotorMassUnit"), "TotalMoved_Motor_Mass");
    UpdateEditBox(E("AddLoadEdit"), L("AddLoadUnit"), "Additional_Mass");
    UpdateEditBox(E("OrientationEdit"), L("OrientationUnit"), "Orientation");
    UpdateEditBox(E("ViscousFrictionEdit"), L("ViscousFrictionUnit"), "Viscous_Friction");
    UpdateEditBox(E("DryFrictionEdit"), L("DryFrictionUnit"), "Dry_Friction");
    UpdateEditBox(E("ConstForceEdit"), L("ConstForceUnit"), "Constant_Force");
}

void TMotorWizardDialog::UpdateVisibilityFFSetup() {
    if (auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("TotalMoved_Motor_Mass")))
        E("MotorMassEdit")->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
    // Without a moving part to name, the label keeps its caption (no lone ":").
    const QString part = C("MovePartCbo")->currentText();
    L("MotorMassLabel")->setText(part.isEmpty() ? LangColon("Motor_Mass") : part + ":");
    UpdateEditBox(E("OrientationEdit"), L("OrientationUnit"), "Orientation");
    EnableOrientationButtons();
    ChangeImageBitmap(L("FFSetupImg"),
                      WizFFSetupPicture(4, WizActuatorType(FManager), WizEnum(FManager, "Move_Part") == 0,
                                        WizOrientationClassOf(FManager)),
                      FFSetupImgList);
}

void TMotorWizardDialog::UpdateVisibilityLMFFSetup() {
    if (auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("TotalMoved_Motor_Mass")))
        E("MotorMassEdit")->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
    L("MotorMassLabel")->setText(Lang("Module_Mass") + " (" + Lang("Inclusive") + " " + C("MovePartCbo")->currentText() + "):");
    UpdateEditBox(E("OrientationEdit"), L("OrientationUnit"), "Orientation");
    EnableOrientationButtons();
    ChangeImageBitmap(L("FFSetupImg"),
                      WizFFSetupPicture(15, WizActuatorType(FManager), WizEnum(FManager, "Move_Part") == 0,
                                        WizOrientationClassOf(FManager)),
                      FFSetupImgList);
    SetVisible({"MotorSupplyVoltageCbo", "MotorSupplyLbl", "MotSupVoltageLbl"},
               FManager.GetWizParExists("Motor_Power_Supply"));
}

void TMotorWizardDialog::EnableOrientationButtons() {
    // The buttons set the orientation: without it they have nothing to do.
    const bool has = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("Orientation")) != nullptr;
    SetEnabled({"HorzBtn", "DownBtn", "UpBtn"}, has);
}

void TMotorWizardDialog::HorzBtnClick(double Orientation) {
    if (auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("Orientation"))) {
        p->FRuleValue = Orientation;
        p->FTreeValue = Orientation;
    }
    try {
        FManager.ParameterChange("Orientation");
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
    Refresh();
}

// Page 5.
void TMotorWizardDialog::InitPagePosCtrlSetup() {
    L("PIDSettingsLabel")->setText(Lang("PID_Setting"));
    L("P_Gain")->setText(LangColon("P_Gain"));
    L("D_Gain")->setText(LangColon("D_Gain"));
    L("I_Gain")->setText(LangColon("I_Gain"));
    W<QPushButton>("SoftBtn")->setText(Lang("Set_Default_Soft"));
    W<QPushButton>("StiffBtn")->setText(Lang("Set_Default_Stiff"));
    L("NoiseFilterLabel")->setText(LangColon("Noise_Filter"));
    NoiseFilterChkBox->setText(Lang("EnableNoiseFilter"));
    L("NoiseDeadBand")->setText(Lang("Dead_Band"));
    UpdateEditBox(E("P_GainEdit"), L("P_GainUnit"), "P_Gain_SetA");
    UpdateEditBox(E("D_GainEdit"), L("D_GainUnit"), "D_Gain_SetA");
    UpdateEditBox(E("I_GainEdit"), L("I_GainUnit"), "I_Gain_SetA");
    UpdateEditBox(E("NoiseDeadBandEdit"), L("NoiseDeadBandUnit"), "NoiseDeadBandSetA");
    L("FF_Soft_Info")->setText(ToQt("(P=" + Shown("P_GainSoft") + ", D=" + Shown("D_GainSoft") + ", I=" + Shown("I_GainSoft") + ")"));
    L("FF_Stiff_Info")->setText(ToQt("(P=" + Shown("P_GainStiff") + ", D=" + Shown("D_GainStiff") + ", I=" + Shown("I_GainStiff") + ")"));
    L("PIDInfoTextLabel")->setText(Lang("PID_Info"));
    // A preset acts only when the actuator file has its three values and
    // the gains are there to take them.
    const auto preset = [this](std::initializer_list<const char*> Values) {
        for (const char* n : {"P_Gain_SetA", "D_Gain_SetA", "I_Gain_SetA"})
            if (!dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName(n)))
                return false;
        for (const char* n : Values)
            if (!dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(n)))
                return false;
        return true;
    };
    SetEnabled({"SoftBtn"}, preset({"P_GainSoft", "D_GainSoft", "I_GainSoft"}));
    SetEnabled({"StiffBtn"}, preset({"P_GainStiff", "D_GainStiff", "I_GainStiff"}));
}

void TMotorWizardDialog::PresetClick(const char* P, const char* D, const char* I) {
    const std::pair<const char*, const char*> pairs[] = {{"P_Gain_SetA", P}, {"D_Gain_SetA", D}, {"I_Gain_SetA", I}};
    for (const auto& [gain, preset] : pairs) {
        auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName(gain));
        auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(preset));
        if (p && v) {
            p->FRuleValue = v->FValue;
            p->FTreeValue = v->FValue;
        }
    }
    UpdateAll();
}

void TMotorWizardDialog::NoiseFilterChkBoxClick() {
    auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("NoiseDeadBandSetA"));
    if (p) {
        const double v = NoiseFilterChkBox->isChecked() ? WizNoiseDeadBand(FManager) : 0.0;
        p->FRuleValue = v;
        if (!FManager.FInitializing)
            p->FTreeValue = v;
    }
    UpdateVisibilityPosCtrlSetup();
}

void TMotorWizardDialog::UpdateVisibilityPosCtrlSetup() {
    UpdateEditBox(E("NoiseDeadBandEdit"), L("NoiseDeadBandUnit"), "NoiseDeadBandSetA");
    auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("NoiseDeadBandSetA"));
    const QSignalBlocker block(NoiseFilterChkBox);
    if (!p || !p->FFoundInTree) {
        NoiseFilterChkBox->setEnabled(false);
        NoiseFilterChkBox->setChecked(false);
        SetEnabled({"NoiseFilterLabel", "NoiseDeadBand", "NoiseDeadBandEdit", "NoiseDeadBandUnit"}, false);
    } else {
        const double d = p->FRuleValue;
        if (d < 1e-9) {
            NoiseFilterChkBox->setChecked(false);
            SetEnabled({"NoiseDeadBand", "NoiseDeadBandEdit", "NoiseDeadBandUnit"}, false);
            p->FWarnFlag = false;
            p->FInfoText.clear();
        } else {
            NoiseFilterChkBox->setChecked(true);
            SetEnabled({"NoiseDeadBand", "NoiseDeadBandEdit", "NoiseDeadBandUnit"}, true);
            p->FWarnFlag = d > WizNoiseDeadBandLimit(FManager);
            p->FInfoText = p->FWarnFlag ? LangText("NoiseFilterDeadBandWarning") : MyAnsiString();
        }
        NoiseFilterChkBox->setEnabled(true);
        L("NoiseFilterLabel")->setEnabled(true);
    }
    UpdateInfoView();
}

// Pages 6 and 16.
void TMotorWizardDialog::InitPageHoming1() {
    L("Homing1InfoTextLabel")->setText(Lang("Homing1InfoText"));
    L("HomePositionSearchLabel")->setText(Lang("Home_Position_Search"));
    L("HomingModeLabel")->setText(LangColon("Mode"));
    L("HomingSpeedLabel")->setText(LangColon("Homing_Speed"));
    UpdateComboBox(C("HomeModeCbo"), "Home_Mode");
    UpdateEditBox(E("MaxSpeedEdit"), L("MaxSpeedUnitLabel"), "HomeConf_MaxSpeed");
    TWizTree* tree = FManager.Tree();
    TWizTreePar* id = tree ? tree->FindParameter(1377) : nullptr;
    if (!id)
        return;
    for (const auto& [name, design] : HomeInputLabels) {
        QLabel* l = L(name);
        l->setText(ToQt(WizHomeInputText(name, id->IntValue(), FromQt(l->text()))));
    }
    DrawHomeModePictures();
}

void TMotorWizardDialog::InitPageLinearModuleHoming() {
    L("Homing1InfoTextLabel")->setText(Lang("HomingLinearModuleInfoText"));
    L("HomePositionSearchLabel")->setText(Lang("Home_Position_Search"));
    L("HomingModeLabel")->setText(LangColon("Mode"));
    L("HomingSpeedLabel")->setText(LangColon("Homing_Speed"));
    UpdateComboBox(C("HomeModeCbo"), "Home_Mode");
    UpdateEditBox(E("MaxSpeedEdit"), L("MaxSpeedUnitLabel"), "HomeConf_MaxSpeed");
}

void TMotorWizardDialog::UpdateVisibilityHoming1() {
    const auto m = static_cast<std::int32_t>(WizEnum(FManager, "Home_Mode"));
    MyAnsiString d;
    if (auto* e = dynamic_cast<TWizParEnum*>(FManager.GetWizParWithName("Home_Mode")))
        d = e->GetChildDescription(e->GetItemIndex(e->FRuleValue));
    L("HomingModeInfoTextLabel")->setText(ToQt(d));
    if (m < HomeModePageControl->count()) {
        if (m >= 0)
            HomeModePageControl->setCurrentIndex(m);
        HomeModePageControl->setVisible(true);
    } else {
        HomeModePageControl->setVisible(false);
    }
}

// Page 7.
void TMotorWizardDialog::InitPageHoming2() {
    L("Homing2InfoTextLabel")->setText(Lang("Homing2InfoText"));
    L("PhysicalHomePositionLabel")->setText(Lang("Physical_Home_Position"));
    L("DistanceALabel")->setText(Lang("Distance_A"));
    L("DistanceBLabel")->setText(Lang("Distance_B"));
    UpdateValueBox(E("DistanceAEdit"), L("DistanceAUnitLabel"), "DistanceA");
    UpdateValueBox(E("DistanceBEdit"), L("DistanceBUnitLabel"), "DistanceB");
    if (TWizardParameter* p = FManager.GetWizParWithName("HomeConf_SliderHomePosition"))
        p->FInfoText = LangText("Corresponds_To_A");
}

void TMotorWizardDialog::UpdateVisibilityHoming2() {
    UpdateValueBox(E("DistanceAEdit"), L("DistanceAUnitLabel"), "DistanceA");
    UpdateValueBox(E("DistanceBEdit"), L("DistanceBUnitLabel"), "DistanceB");
    UpdateValueLabel(L("StatLengthLabel"), "Complete_Stator_Length");
    const int type = WizActuatorType(FManager);
    UpdateValueLabel(L("SliderLengthLabel"), type == 2 ? "MovedPart_Length" : "Slider_Length");
    const bool m0 = WizEnum(FManager, "Move_Part") == 0;
    const int picture = WizHomePicture(type, m0, WizNumber(FManager, "BearingLength") > 0);
    ChangeImageBitmap(L("HomePosImgContainer"), picture, Home2ImgList);
    L("LeftLabel")->setText(m0 ? "B" : "A");
    L("RightLabel")->setText(m0 ? "A" : "B");
    const TWizDimensionLegend legend = WizDistancesLegend(Home2ImgList, picture);
    PlaceDimensionLabels(legend, {{L("StatLengthLabel"), legend.StatorLonger ? legend.Longer : legend.Middle}, {L("SliderLengthLabel"), legend.StatorLonger ? legend.Middle : legend.Longer}, {L("LeftLabel"), legend.Left}, {L("RightLabel"), legend.Right}});
}

// Page 8.
void TMotorWizardDialog::InitPageHoming3() {
    L("MotorAtHomePosLabel")->setText(Lang("Motor_At_Home_Position"));
    L("MotorAtInitPosLabel")->setText(Lang("Motor_At_Initial_Position"));
    L("Homing3InfoTextLabel")->setText(Lang("Homing3InfoText"));
    UpdateEditBox(E("InitialPosEdit"), L("InitialPosUnitLabel"), "InitialPosConf_Position");
    UpdateEditBox(E("HomePosEdit"), L("HomePosUnitLabel"), "HomeConf_HomePosition");
}

void TMotorWizardDialog::UpdateVisibilityHoming3() {
    UpdateValueLabel(L("Label2"), "Complete_Stator_Length");
    UpdateValueLabel(L("Label5"), "Complete_Stator_Length");
    const bool m0 = WizEnum(FManager, "Move_Part") == 0;
    const int picture = WizHomePicture(WizActuatorType(FManager), m0, WizNumber(FManager, "BearingLength") > 0);
    ChangeImageBitmap(L("HPRefSysImg"), picture, Home3ImgList);
    ChangeImageBitmap(L("IPRefSysImg"), picture, Home3ImgList, {}, true);
    SetVisible({"HPLabelLeft", "IPLabelLeft"}, !m0);
    SetVisible({"HPLabelRight", "IPLabelRight"}, m0);
    auto distance = [&](const char* Name, const char* Letter) {
        auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(Name));
        if (!v || v->FErrorFlag)
            return QString(Letter);
        return ToQt(WizShowValueWithUnit(FManager, v->FUUID, v->FValue));
    };
    L(m0 ? "Label3" : "Label1")->setText(distance("DistanceA", "A"));
    L(m0 ? "Label1" : "Label3")->setText(distance("DistanceB", "B"));
    L(m0 ? "Label6" : "Label4")->setText("C");
    L(m0 ? "Label4" : "Label6")->setText("D");
    for (const auto& [image, initial, names] :
         {std::tuple{"HPRefSysImg", false, std::array{"Label1", "Label2", "Label3"}},
          std::tuple{"IPRefSysImg", true, std::array{"Label4", "Label5", "Label6"}}}) {
        const TWizDimensionLegend legend = WizRefSysLegend(Home3ImgList, picture, initial);
        PlaceDimensionLabels(legend, {{L(names[0]), legend.Left}, {L(names[1]), legend.Middle}, {L(names[2]), legend.Right}});
    }
}

// Page 13.
void TMotorWizardDialog::InitPageRotMotHoming2() {
    L("RotMotAtHomePosLabel")->setText(Lang("Motor_At_Home_Position"));
    L("RotMotAtInitPosLabel")->setText(Lang("Motor_At_Initial_Position"));
    L("RotMotHoming3InfoTextLabel")->setText(Lang("Homing3InfoText"));
    UpdateEditBox(E("RotMotHomePosEdit"), L("RotMotHomePosUnitLabel"), "HomeConf_HomePosition");
    UpdateEditBox(E("RotMotInitialPosEdit"), L("RotMotInitialPosUnitLabel"), "InitialPosConf_Position");
}

// Page 11.
void TMotorWizardDialog::InitPageRotMotTypeAPosFB() {
    L("EncoderLabel")->setText(Lang("Encoder"));
    L("SensorTypeLabel")->setText(LangColon("Type"));
    L("SensorCountDirectionLabel")->setText(LangColon("Positive_Counting_Direction"));
    L("SensorCountsPerRevLabel")->setText(LangColon("CountsPerRevolution"));
    L("OneIncLabel")->setText(Lang("1_Increment"));
    L("EncPosRatioLabel")->setText(Lang("EncoderPositionRatio"));
    L("SensorResLabel")->setText(Lang("1_Encoder_Increment") + "  =");
    L("SensorRes2Label")->setText(Lang("1_Encoder_Revolution") + "  =");
    UpdateComboBox(C("SensorTypeCbo"), "ExtSensor_Type");
    UpdateComboBox(C("SensorCountDirectionCbo"), "ExtSensor_Direction");
    UpdateEditBox(E("SensorCountsPerRevEdt"), nullptr, "ExtSensor_CountsPerRev");
    UpdateEditBox(E("SensorResolutionEdt"), L("SensorResUnitLabel"), "ExtSensor_Resolution");
    UpdateValueBox(E("SensorResolution2Edt"), L("SensorRes2UnitLabel"), "ExtSensor_Resolution2");
}

void TMotorWizardDialog::UpdateVisibilityRotMotTypeAPosFB() {
    UpdateEditBox(E("SensorCountsPerRevEdt"), nullptr, "ExtSensor_CountsPerRev");
    E("SensorResolution2Edt")->setText(ToQt(Shown("ExtSensor_Resolution2")));
    if (auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("ExtSensor_Resolution")))
        E("SensorResolutionEdt")->setText(ToQt(WizShowValue(FManager, p->FUUID, p->FRuleValue)));
}

void TMotorWizardDialog::SensorResolution2EdtExit() {
    QLineEdit* edit = E("SensorResolution2Edt");
    if (FInEdit)
        return;
    double v = 0;
    bool number = true;
    try {
        v = SLStrToFloat(FromQt(edit->text()));
    } catch (const std::exception&) {
        number = false;
    }
    if (number && v > 0) {
        EditBoxExit(edit);
        return;
    }
    FInEdit = true;
    ShowErrorMessage("Value must be positive!");
    edit->selectAll();
    edit->setFocus();
    FInEdit = false;
}

// Page 12.
void TMotorWizardDialog::InitPageRotMotTypeBPosFB() {
    L("MotAnglePosRatioLabel")->setText(Lang("MotAnglePositionRatio"));
    L("SensorOnX3TypeLabel")->setText(LangColon("BaseOfAngleMeasuring"));
    L("RotMotRevolutionLabel")->setText(Lang("1_Revolution") + "  =");
    L("RotMotCountDirLabel")->setText(LangColon("Positive_Counting_Direction"));
    L("FBOnX12Label")->setText(Lang("ExternalPositionMeasuringSystem"));
    L("SensorOnX12TypeLabel")->setText(LangColon("SensorOnX12"));
    L("FBOnX12CountDirLabel")->setText(LangColon("Count_Direction"));
    L("FBOnX12ResLabel")->setText(LangColon("Sensor_Resolution"));
    UpdateComboBox(C("FBOnX3Cbo"), "MotSen_Type");
    UpdateComboBox(C("FBOnX3CountDirectionCbo"), "MotSen_Count_Direction");
    UpdateComboBox(C("FBOnX12Cbo"), "ExtSensor_Type");
    UpdateComboBox(C("FBOnX12CountDirCbo"), "ExtSensor_Direction");
    UpdateComboBox(C("RotPowerUpPosResCbo"), "PosRec_Mode");
    UpdateValueBox(E("FBOnX3PeriodLengthEdt"), L("FBOnX3PeriodLengthUnitLabel"), "FBOnX3PeriodLength");
    UpdateEditBox(E("FBOnX12ResEdt"), L("FBOnX12ResUnitLabel"), "ExtSensor_Resolution");
    UpdateEditBox(E("FBOnX12MinEdgeSepTimeEdit"), L("FBOnX12MinEdgeSepTimeUnitLabel"), "ExtSensor_MinEdgeSep");
    UpdateEditBox(E("LinRotHomePosEdt"), L("LinRotHomePosUnitLabel"), "HomeConf_HomePosition");
    ChangeImageBitmap(L("FBOnX12ABImg"), 0, EncoderImgList);
    ChangeImageBitmap(L("FBOnX12SinCosImg"), 1, EncoderImgList);
    ChangeImageBitmap(L("FBOnX12ABZImg"), 2, EncoderImgList);
}

void TMotorWizardDialog::UpdateVisibilityRotMotTypeBPosFB() {
    const TSensorView v = WizSensorView(WizEnum(FManager, "ExtSensor_Type"));
    SetVisible({"FBOnX12CountDirCbo", "FBOnX12CountDirLabel"}, v.Direction);
    SetVisible({"FBOnX12ResLabel", "FBOnX12ResEdt", "FBOnX12ResUnitLabel"}, v.Resolution);
    SetVisible({"FBOnX12MinEdgeSepTimeLabel", "FBOnX12MinEdgeSepTimeEdit", "FBOnX12MinEdgeSepTimeUnitLabel"},
               v.MinEdgeSep);
    L("FBOnX12SinCosImg")->setVisible(v.SinCosImg);
    L("FBOnX12ABImg")->setVisible(v.ABImg);
    L("FBOnX12ABZImg")->setVisible(v.ABZImg);
    UpdateValueBox(E("FBOnX3PeriodLengthEdt"), L("FBOnX3PeriodLengthUnitLabel"), "FBOnX3PeriodLength");
    SetVisible({"LinRotHomePosLbl", "LinRotHomePosEdt", "LinRotHomePosUnitLabel", "LinRotPowerUpPosResLbl",
                "LinRotPowerUPPosRecModeLbl"},
               false);
    QComboBox* choice = C("RotPowerUpPosResCbo");
    const bool shown = choice->count() > 1;
    choice->setVisible(shown);
    if (!FManager.GetWizParExists("PosRec_Mode"))
        return;
    SetVisible({"LinRotPowerUpPosResLbl", "LinRotPowerUPPosRecModeLbl"}, shown);
    if (WizEnum(FManager, "PosRec_Mode") == 3) {
        if (shown) {
            SetVisible({"LinRotHomePosLbl", "LinRotHomePosEdt", "LinRotHomePosUnitLabel"}, true);
        } else {
            const QSignalBlocker block(choice);
            choice->setCurrentIndex(0);
        }
    }
}

// Page 20.
void TMotorWizardDialog::InitDCMotorSettings() {
    SetFileLabels();
    UpdateEditBox(E("DCM_Res_Edt"), L("DCM_Res_Unit"), "Coil_Resistance");
    UpdateEditBox(E("DCM_Ind_Edt"), L("DCM_Ind_Unit"), "Coil_Inductivity");
    UpdateComboBox(C("DCM_BEMFUnit_Cbo"), "BEMF_Unit");
    auto* fc = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("Force_Constant"));
    auto* r2 = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("ExtSensor_Resolution2"));
    auto* lin = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("LinBEMFConstant"));
    auto* rot = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("BEMFConstant"));
    const double k60 = 60 * std::numbers::sqrt2;
    if (fc && r2 && lin && rot) {
        lin->FValue = fc->FRuleValue;
        rot->FValue = r2->FValue * fc->FRuleValue / k60;
        const std::int64_t unit = WizEnum(FManager, "BEMF_Unit");
        if (unit == 0) {
            E("DCM_BEMF_Edt")->setText(ToQt(WizFormatDecimals(lin->FValue, 2)));
        } else if (unit == 1) {
            E("DCM_BEMF_Edt")->setText(ToQt(WizFormatDecimals(rot->FValue, 4)));
            if (r2->FValue != 0)
                fc->FRuleValue = k60 * rot->FValue / r2->FValue;
        }
    }
    UpdateEditBox(E("DCM_MaxI_Edt"), L("DCM_MaxI_Unit"), "Maximal_Current");
    UpdateEditBox(E("DCM_NomI_Edt"), L("DCM_NomI_Unit"), "Nominal_Current");
    UpdateEditBox(E("DCM_MotMass_Edt"), L("DCM_MotMass_Unit"), "Motor_Mass");
    UpdateEditBox(E("DCM_MaxWindTempEdt"), L("DCM_MaxWindTemp_Unit"), "TempModelPar_MaxWindingTemp");
    UpdateEditBox(E("DCM_EnvironmentTempEdt"), L("DCM_EnvironmentTemp_Unit"), "TempModelPar_EnvironmentTemp");
}

void TMotorWizardDialog::UpdateVisibilityDCMotorSettings() {
    WizDCMotorErrors(FManager);
    InitDCMotorSettings();
    // The unit of the back EMF is the wizard's own choice: it stays
    // selectable even when the drive has no parameter behind it.
    C("DCM_BEMFUnit_Cbo")->setEnabled(true);
}

void TMotorWizardDialog::DCM_BEMF_EdtExit() {
    if (FInEdit)
        return;
    auto* r2 = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("ExtSensor_Resolution2"));
    auto* lin = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("LinBEMFConstant"));
    auto* rot = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("BEMFConstant"));
    if (!r2 || !lin || !rot)
        return;
    FInEdit = true;
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{FInEdit};
    try {
        const double v = SLStrToFloat(FromQt(E("DCM_BEMF_Edt")->text()));
        if (WizEnum(FManager, "BEMF_Unit") == 0) {
            lin->FValue = v;
            rot->FValue = r2->FValue * v / (60 * std::numbers::sqrt2);
        } else {
            rot->FValue = v;
        }
        FManager.RunProcedure("CalculateDCMotorProperty");
        UpdateAll();
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

TMotorWizardDialog* MotorWizardDialog() noexcept { return GDialog; }

void RunMotorWizard(TMotWizManager& Manager, TDevice& Device) {
    TMotorWizardDialog dialog(Manager);
    GDialog = &dialog;
    Manager.FInitializing = true;
    bool ready = false;
    try {
        ready = Manager.Init(Device, false);
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
    if (ready)
        ExecModal(dialog);
    Manager.FInitializing = false;
    Manager.ReleaseTree();
    GDialog = nullptr;
}

} // namespace vo
