// The motor wizard dialog's pages as laid out: one tab sheet per group of
// pages, each a grid of labels, edits, choices, pictures and their unit
// labels, named as the page handlers and the bindings find them.
#include "motorwizard/gui/MotWizardView.h"
#include "motorwizard/gui/WizTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <vector>

namespace vo {

namespace {

// The tab sheets in notebook order and the page numbers each shows.
struct TSheetRow {
    // Object name given to the sheet widget. BuildPages finds the sheet again by this same string,
    // so a renamed row needs the same change in the block that fills it.
    const char* Name;
    // Page numbers shown on this sheet. Two numbers mean that two pages share one set of widgets,
    // so the start of each page has to set again what the other may have changed, such as the info
    // text of pages 6 and 16.
    std::vector<int> Pages;
};
// The position of a row becomes the sheet index stored in FSheetOfPage. Pages 15 and 16 sit on
// earlier sheets, so index and page number part after 14: page 15 gives sheet 4, page 16 sheet 6,
// page 17 sheet 15 and page 20 sheet 18. Each page number stands in one row; a second entry would
// overwrite the first.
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

// Rows of a page: label, control and unit label in a grid.
class TPageGrid {
public:
    // The grid layout installs itself on the page, which must not have a layout yet. Page must not
    // be null either: the widgets made below take it as their parent and owner.
    explicit TPageGrid(QWidget* Page) : FPage(Page), FGrid(new QGridLayout(Page)) {}
    // Creates the label but does not place it; the caller hands it to Row, Wide or Marked. An
    // empty name is used for captions that are fixed here and that no handler has to look up.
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
    // The fixed size together with scaled contents stretches whatever bitmap is set to exactly
    // Width by Height, so a bitmap of another ratio is distorted. The property pictureIndex starts
    // at -1, the value the actuator page also sets when it clears its picture.
    QLabel* Image(const char* Name, int Width, int Height) {
        auto* l = Label(Name);
        l->setFixedSize(Width, Height);
        l->setScaledContents(true);
        l->setProperty("pictureIndex", -1);
        return l;
    }
    // A line of up to three widgets (label, control, unit).
    void Row(QWidget* A, QWidget* B = nullptr, QWidget* Cc = nullptr) {
        // A null widget leaves its cell empty without shifting the others, so controls stay in
        // column 1 and units in column 2 even where a row has no unit.
        if (A)
            FGrid->addWidget(A, FRow, 0);
        if (B)
            FGrid->addWidget(B, FRow, 1);
        if (Cc)
            FGrid->addWidget(Cc, FRow, 2);
        // The row number advances whatever was placed, so the next line cannot land in the same
        // cells.
        ++FRow;
    }
    // Spans the three columns, so long texts and pictures do not widen the label column alone.
    void Wide(QWidget* A) { FGrid->addWidget(A, FRow++, 0, 1, 3); }
    // A picture with its markers close beside it, left and right (the one
    // that applies is shown), on a line of its own.
    void Marked(QWidget* Left, QWidget* Picture, QWidget* Right) {
        // Adding the three widgets to the inner layout moves them from the page to this line
        // widget. A recursive search by object name still finds them there.
        auto* line = new QWidget(FPage);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(Left);
        h->addWidget(Picture);
        h->addWidget(Right);
        // The stretch takes the spare width at the right end, which keeps the markers tight
        // against the picture. A hidden marker takes no room in the layout, so the picture moves
        // up to the left edge.
        h->addStretch(1);
        Wide(line);
    }
    void LabelEditUnit(const char* LabelName, const char* EditName, const char* UnitName, const QString& Text = {}) {
        // A null UnitName gives a row without a unit label, as for the counts per revolution on
        // page 11. An empty string would instead create a label without a name.
        Row(Label(LabelName, Text), Edit(EditName), UnitName ? Label(UnitName) : nullptr);
    }
    void LabelCombo(const char* LabelName, const char* ComboName, const QString& Text = {}) {
        Row(Label(LabelName, Text), Combo(ComboName));
    }
    // Gives the spare height to the row after the last one, so the filled rows stay together at
    // the top. Call it after the last Row, Wide or Marked, since FRow must already point past the
    // content.
    void Finish() { FGrid->setRowStretch(FRow, 1); }
    // Parent for widgets the grid has no maker for, such as push buttons and the check box; they
    // still have to be placed with Row or Wide.
    QWidget* Page() const { return FPage; }

private:
    QWidget* FPage;
    QGridLayout* FGrid;
    // Next free row. It belongs to this object, so helpers that add rows must take the grid by
    // reference: a copy would count on its own and the next row would overlap.
    int FRow = 0;
};

} // namespace

// Runs in two steps: first every sheet is created and named, then each block looks up its sheet
// and fills it. It appends to PageControl and FSheets, so it is meant to run once on empty
// containers; otherwise the indexes in FSheetOfPage would no longer match.
void TMotorWizardDialog::BuildPages() {
    for (std::size_t s = 0; s < std::size(SheetTable); ++s) {
        auto* page = new QWidget;
        page->setObjectName(SheetTable[s].Name);
        // Adding the page gives it a parent. Until then findChild on the dialog could not reach
        // it, and the grid lambda below would get null.
        PageControl->addWidget(page);
        FSheets.push_back(page);
        for (int p : SheetTable[s].Pages) FSheetOfPage[p] = static_cast<int>(s);
    }
    auto grid = [&](const char* Sheet) { return TPageGrid(findChild<QWidget*>(Sheet)); };
    // Makes a button without a caption whose click starts NewMotActExecute. The same action serves
    // each data file row and the DC motor page; only the object name differs.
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
            // The picture itself is the parent, not the page. The words are therefore placed in
            // picture coordinates, stay out of the grid and disappear together with the picture
            // when it is hidden.
            auto* l = new QLabel(selection);
            l->setObjectName(n);
            QFont f = l->font();
            // One point smaller than the default but not below 7: 9 points become 8, and 7.5
            // become 7. A font sized in pixels reports -1 here, which also ends at 7.
            f.setPointSizeF(std::max<qreal>(7, f.pointSizeF() - 1));
            l->setFont(f);
        }
        // The stroke's word interrupts its arrow, as a dimension's does.
        L("StrokeAxisLabel")->setAutoFillBackground(true);
        // Auto fill paints with the Window colour, so that role is set to white on a copy of the
        // palette. The label then covers the piece of arrow behind its text.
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
            // The names are composed per cable, giving Cable1Label, Cable1Type, Cable1LengthUnit
            // and so on; UpdateVisibilityCable builds them the same way. The temporary strings
            // live until the end of the statement and the object name is copied, so passing
            // c_str() is fine here.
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
        // This caption is fixed here; the start handler of the page does not set it.
        g.LabelEditUnit("MinEdgeSepTimeLabel", "MinEdgeSepTimeEdit", "MinEdgeSepTimeUnit", "Minimal Edge Separation:");
        g.Wide(g.Label("ExtSensorInfoTextLabel"));
        // The three encoder pictures share one row. UpdateVisibilityExtSensor decides by the
        // sensor type which of them are visible.
        g.Row(g.Image("ABEncImg", 200, 60), g.Image("SineCosineImg", 200, 60), g.Image("ABZEncImg", 200, 60));
        g.Finish();
    }
    { // Pages 4 and 15.
        TPageGrid g = grid("FFSetup");
        g.Wide(g.Label("MechLayoutLabel"));
        g.LabelCombo("MovingMotorPartLabel", "MovePartCbo");
        g.LabelEditUnit("OrientationLabel", "OrientationEdit", "OrientationUnit");
        // The icons take the angle in degrees while the click handler takes radians: Down is -90
        // for the icon and -pi/2, about -1.571, for HorzBtnClick.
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
        // The motor mass is a calculated value that the page only displays, so its edit cannot be
        // changed by the user. It can be looked up by name here because its row was created above.
        E("MotorMassEdit")->setEnabled(false);
    }
    { // Page 5.
        TPageGrid g = grid("ControlParameter");
        g.Wide(g.Label("PIDSettingsLabel"));
        g.LabelEditUnit("P_Gain", "P_GainEdit", "P_GainUnit");
        g.LabelEditUnit("D_Gain", "D_GainEdit", "D_GainUnit");
        g.LabelEditUnit("I_Gain", "I_GainEdit", "I_GainUnit");
        // The preset buttons get their captions at the start of the page, from
        // InitPagePosCtrlSetup, which also enables each one only if its values exist.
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
        // Uses clicked and not toggled: clicked comes from the user's action, whereas the
        // setChecked calls in UpdateVisibilityPosCtrlSetup do not emit it and so cannot write the
        // dead band.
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
        // One sheet per homing mode from 0 to 16, in order, so that the mode number can serve
        // directly as the stack index in UpdateVisibilityHoming1. Sheet 0 has no picture.
        // Inserting or leaving out a sheet would shift every later mode.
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
            // Picks the labels of this mode by their name prefix. The word Label after the number
            // keeps the modes apart: HomeMode1Label does not match a name that begins with
            // HomeMode10Label.
            for (const auto& [name, text] : HomeInputLabels)
                if (QString(name).startsWith(QString("HomeMode%1Label").arg(m))) {
                    // (The picture names the input where it draws the
                    // switch or pulse.)
                    auto* l = new QLabel(text, p);
                    l->setObjectName(name);
                    // The label is not shown, but it keeps the input's text: InitPageHoming1 reads
                    // and replaces it and then draws the pictures again.
                    l->setVisible(false);
                    v->addWidget(l);
                }
            HomeModePageControl->addWidget(p);
        }
        g.Wide(HomeModePageControl);
        g.Finish();
        // Comes after the loop, when the picture labels and the hidden input labels of all modes
        // exist.
        DrawHomeModePictures();
    }
    { // Page 7.
        TPageGrid g = grid("HomingSettings2");
        g.Wide(g.Label("Homing2InfoTextLabel"));
        g.Wide(g.Label("PhysicalHomePositionLabel"));
        g.LabelEditUnit("DistanceALabel", "DistanceAEdit", "DistanceAUnitLabel");
        g.LabelEditUnit("DistanceBLabel", "DistanceBEdit", "DistanceBUnitLabel");
        // The picture is the container of the four dimension labels, so they are created after it.
        // UpdateVisibilityHoming2 fills and places them.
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
        // right gap as it draws them, with the words under the lines
        // (PlaceLabelsUnderDimensions): the distances at the home
        // position, C and D at the initial position.
        QLabel* hp = g.Image("HPRefSysImg", 220, 76);
        // Both markers are created, and UpdateVisibilityHoming3 shows one: the right one if
        // Move_Part is 0, otherwise the left one.
        g.Marked(g.Label("HPLabelLeft", "HP"), hp, g.Label("HPLabelRight", "HP"));
        // Label1 to Label3 are the left, middle and right dimension of this picture, and Label4 to
        // Label6 those of the lower one. UpdateVisibilityHoming3 relies on this order.
        for (const char* n : {"Label1", "Label2", "Label3"})
            DimensionLabel(hp, n);
        g.Wide(g.Label("MotorAtInitPosLabel"));
        g.LabelEditUnit("", "InitialPosEdit", "InitialPosUnitLabel", "Initial Position (IP):");
        QLabel* ip = g.Image("IPRefSysImg", 220, 76);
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
        // Counts per revolution is a plain number, so there is no unit label; the handlers pass
        // null for it too.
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
        g.LabelCombo("FBOnX12CountDirLabel", "FBArF95PievxJcxYbj");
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
        // Despite its name this is a text label: the start of the page writes the moved part's
        // length with its unit into it.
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
        // The names of this row and the next are also used by UpdateVisibilityLMFFSetup, which
        // shows or hides them while another sheet is in front.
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
        // The third column holds a choice instead of a unit label, because the back EMF can be
        // entered in more than one unit. InitDCMotorSettings and DCM_BEMF_EdtExit interpret the
        // edit by this choice.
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

} // namespace vo
