// The motor wizard dialog's page handlers: for each page, what its start
// sets (texts, choices, values) and what its refresh shows or hides, and
// the pages' own buttons and edits.
#include "motorwizard/gui/MotWizardView.h"
#include "kernel/UserPrompt.h"
#include "motorwizard/WizTree.h"
#include "storagelib/SL20Elm.h"
#include "motorwizard/gui/WizTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

namespace vo {

// ---- Page handlers ---------------------------------------------------------

TWizardPageHandlers TMotorWizardDialog::PageHandlers(int Page) {
    // Binds a member function to this dialog so that it fits the handler type. The handler holds a
    // plain pointer to the dialog and must not be called after the dialog is gone.
    auto m = [this](void (TMotorWizardDialog::*F)()) { return TPageHandler([this, F] { (this->*F)(); }); };
    using D = TMotorWizardDialog;
    // Each entry gives the start handler, the refresh handler and a finish step. Empty braces
    // leave a step without a function, so whoever runs the handlers has to test for an empty one
    // before the call.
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
    // Pages 9, 10 and 13 have no refresh: what they show is set completely at their start and does
    // not depend on a choice made on the page.
    case 9: return {m(&D::InitPageRotMotSettings), {}, {}};
    case 10: return {m(&D::InitPageRotMotCable), {}, {}};
    case 11: return {m(&D::InitPageRotMotTypeAPosFB), m(&D::UpdateVisibilityRotMotTypeAPosFB), {}};
    case 12: return {m(&D::InitPageRotMotTypeBPosFB), m(&D::UpdateVisibilityRotMotTypeBPosFB), {}};
    case 13: return {m(&D::InitPageRotMotHoming2), {}, {}};
    case 14:
        return {m(&D::InitPageLinearModuleSettings), m(&D::UpdateVisibilityLinearModuleSettings),
                [this] { return WizLinearModuleFinish(FManager); }};
    // Uses the same start as page 4, since both pages share the sheet, but a refresh of its own
    // for the module's mass caption and picture.
    case 15: return {m(&D::InitPageFFSetup), m(&D::UpdateVisibilityLMFFSetup), {}};
    case 16:
        // Shares the refresh of page 6 but not its start, and adds a finish step that asks whether
        // Home_Mode has been chosen.
        return {m(&D::InitPageLinearModuleHoming), m(&D::UpdateVisibilityHoming1),
                [this] { return WizChosen(FManager, "Home_Mode"); }};
    case 17:
        return {m(&D::LinRotInitPageActuatorSettings), m(&D::LinRotUpdateVisibilityActuatorSettings),
                [this] { return WizLinRotFinish(FManager); }};
    case 18:
        return {m(&D::K52InitPageActuatorSettings), m(&D::K52UpdateVisibilityActuatorSettings),
                [this] { return WizK52Finish(FManager); }};
    // The finish step accepts the page as it stands; there is no condition on the supply or
    // resistor settings here.
    case 19: return {m(&D::InitPageControllerSettings), m(&D::UpdateVisibilityControllerSettings), [] { return true; }};
    case 20:
        return {m(&D::InitDCMotorSettings), m(&D::UpdateVisibilityDCMotorSettings),
                [this] { return WizDCMotorFinish(FManager); }};
    // An unknown page number gets three empty handlers instead of an error.
    default: return {};
    }
}

// Page 0.
void TMotorWizardDialog::InitPageActuatorSettings() {
    SetFileLabels();
    L("StatorSubTypeLabel")->setText(LangColon("Stator"));
    L("SliderTypeLabel")->setText(LangColon("Slider"));
    L("SliderInfoTextLabel")->setText(Lang("SliderInfoText"));
    // Captions that come from a parameter are set only if the manager has that parameter;
    // otherwise the label keeps the text it had.
    if (TWizardParameter* p = FManager.GetWizParWithName("Slider_Direction"))
        L("SliderDirectionLabel")->setText(ToQt(p->GetCaption() + ":"));
    L("SliderDirectionInfoTextLabel")->setText(Lang("SliderDirectionInfoText"));
    L("ForceAxisLabel")->setText(Lang("Force"));
    // Both notch labels carry the same word. They differ in where they sit on the picture, and the
    // refresh shows at most one of them when it sets them.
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
    // The old picture is removed before the new state is known, so that no picture of an earlier
    // slider remains when the current choice has none.
    img->clear();
    img->setProperty("pictureIndex", -1);
    const TActuatorPageView v = WizActuatorSettings(FManager);
    SetVisible({"SliderTypeLabel", "SliderCbo", "SliderInfoTextLabel"}, v.SliderRow);
    SetVisible({"SliderDirectionLabel", "SliderDirCbo", "SliderDirectionInfoTextLabel"}, v.DirRow);
    // SetNotch and SetAxis say whether this refresh decides about the legend at all. If one is
    // false, the labels concerned keep the visibility they had.
    if (v.SetNotch) {
        // With a picture exactly one of the two words shows, depending on NotchRegular; without a
        // picture both are hidden.
        L("NotchRegularLabel")->setVisible(v.Picture && v.NotchRegular);
        L("NotchReversedLabel")->setVisible(v.Picture && !v.NotchRegular);
    }
    if (v.SetAxis)
        SetVisible({"ForceAxisLabel", "StrokeAxisLabel"}, v.Picture);
    if (v.Picture) {
        ChangeImageBitmap(img, v.PictureIndex, ActSelImgList);
        // The legend is placed for the same picture index that was just set, because the words
        // belong to positions in that picture.
        PlaceSelectLegend(v.PictureIndex);
    } else {
        img->setVisible(false);
    }
    L("BearingInfoText")->setVisible(v.Bearing);
    L("BearingInfoText")->setText(v.Bearing ? Lang("BearingInfoText") : QString());
    SetVisible({"TolvarBearingTypeLabel", "TolvarBearingTypeCbo"}, v.Bearing);
    // The bearing's length and mass are read again before their rows are shown, so the edits hold
    // the present values and not those of the page's start.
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
    // The slider is not chosen here but results from the other choices, so its list is filled
    // again at each refresh and not just at the start.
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
    // Shows the recommended length as text beside the edit. The cast doubles as the existence
    // test: a missing parameter or one of another kind leaves the label alone.
    if (auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("MovedPart_Length")))
        L("LinRotSliderLengthImageLabel")->setText(ToQt(WizShowValueWithUnit(FManager, p->FUUID, p->FRuleValue)));
}

// The page has no rows to show or hide. The refresh just lets the wizard logic work on the
// manager's present choices.
void TMotorWizardDialog::LinRotUpdateVisibilityActuatorSettings() { WizLinRotSettings(FManager); }

// Page 18.
void TMotorWizardDialog::K52InitPageActuatorSettings() {
    SetFileLabels();
    L("K52StatorSubTypeLabel")->setText(LangColon("Stator"));
    L("K52SliderLabel")->setText(LangColon("Slider"));
    UpdateComboBox(C("K52StatorCbo"), "StatorSubType");
    UpdateComboBox(C("K52SliderCbo"), "Slider");
    // Length and mass are filled in only if the selected slider is one whose data the user enters.
    // If it is selected later, the refresh below does the same filling.
    if (WizK52UserSlider(FManager)) {
        L("K52SliderLengthLabel")->setText(LangColon("Slider_Length"));
        L("K52SliderLengthImageLabel")->setText(Lang("Slider_Length"));
        UpdateEditBox(E("K52SliderLengthEdit"), L("K52SliderLengthUnitLabel"), "MovedPart_Length");
        UpdateEditBox(E("K52SliderMassEdit"), L("K52SliderMassUnitLabel"), "MovedPart_Mass");
    }
}

void TMotorWizardDialog::K52UpdateVisibilityActuatorSettings() {
    // Asked again at each refresh, because the answer changes with the slider choice on this very
    // page.
    const bool user = WizK52UserSlider(FManager);
    SetVisible({"K52SliderLengthLabel", "K52SliderLengthEdit", "K52SliderLengthUnitLabel", "K52SliderMassLabel",
                "K52SliderMassEdit", "K52SliderMassUnitLabel"},
               user);
    // Repeats the filling from the page's start: that one was skipped if another slider was
    // selected when the page opened, and the edits would appear without values.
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
    // Without a description the line is emptied; otherwise it reads as the translated "For
    // example" text followed by the description.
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
        // A cable the manager does not know is skipped and its widgets stay as they are; the other
        // cable is still handled.
        if (!FManager.GetWizParExists("Cable" + s + "_Type"))
            continue;
        // The cable's type decides separately whether a cross section and a length make sense, so
        // one can be visible without the other.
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
    // On this page the names without a suffix, CableSection and CableLength, are the captions; the
    // controls are CableSectionCbo and CableLengthEdt. They work on the parameters of cable 1, the
    // same ones as page 2.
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
    // Indexes in the encoder image list: 0 is the AB picture, 1 sine/cosine and 2 ABZ. Page 12
    // uses the same three, so a changed order in the list affects both pages.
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
    // A single view derived from the sensor type drives both the rows and the pictures, so the two
    // cannot contradict each other.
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
    // The two voltage rows start from hidden and appear only if RegRes_Type exists and has the
    // value 1. Without the parameter the type choice is hidden as well, as there is nothing to
    // choose.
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
    // The range is part of the caption and given in degrees, whereas the parameter itself holds
    // radians, as the values passed to HorzBtnClick show.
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
    // The moved motor mass is a calculated value and not a parameter, hence UpdateValueBox here
    // and UpdateEditBox for the entries the user can change.
    UpdateValueBox(E("MotorMassEdit"), L("MotorMassUnit"), "TotalMoved_Motor_Mass");
    UpdateEditBox(E("AddLoadEdit"), L("AddLoadUnit"), "Additional_Mass");
    UpdateEditBox(E("OrientationEdit"), L("OrientationUnit"), "Orientation");
    UpdateEditBox(E("ViscousFrictionEdit"), L("ViscousFrictionUnit"), "Viscous_Friction");
    UpdateEditBox(E("DryFrictionEdit"), L("DryFrictionUnit"), "Dry_Friction");
    UpdateEditBox(E("ConstForceEdit"), L("ConstForceUnit"), "Constant_Force");
}

void TMotorWizardDialog::UpdateVisibilityFFSetup() {
    // The mass is shown again at each refresh from the value's present FValue, since the page's
    // start filled the edit only once.
    if (auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("TotalMoved_Motor_Mass")))
        E("MotorMassEdit")->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
    // Without a moving part to name, the label keeps its caption (no lone ":").
    const QString part = C("MovePartCbo")->currentText();
    L("MotorMassLabel")->setText(part.isEmpty() ? LangColon("Motor_Mass") : part + ":");
    // Also brings an angle set by the Horizontal, Down and Up buttons into the edit.
    UpdateEditBox(E("OrientationEdit"), L("OrientationUnit"), "Orientation");
    EnableOrientationButtons();
    // Four things select the picture: the page number (4 here, 15 for the linear module), the
    // actuator type, whether Move_Part is 0, and the class of the orientation.
    ChangeImageBitmap(L("FFSetupImg"),
                      WizFFSetupPicture(4, WizActuatorType(FManager), WizEnum(FManager, "Move_Part") == 0,
                                        WizOrientationClassOf(FManager)),
                      FFSetupImgList);
}

void TMotorWizardDialog::UpdateVisibilityLMFFSetup() {
    if (auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName("TotalMoved_Motor_Mass")))
        E("MotorMassEdit")->setText(ToQt(WizShowValue(FManager, v->FUUID, v->FValue)));
    // Composes a caption such as "Module mass (inclusive slider):" from two translated words and
    // the moving part selected in the combo box.
    L("MotorMassLabel")->setText(Lang("Module_Mass") + " (" + Lang("Inclusive") + " " + C("MovePartCbo")->currentText() + "):");
    UpdateEditBox(E("OrientationEdit"), L("OrientationUnit"), "Orientation");
    EnableOrientationButtons();
    ChangeImageBitmap(L("FFSetupImg"),
                      WizFFSetupPicture(15, WizActuatorType(FManager), WizEnum(FManager, "Move_Part") == 0,
                                        WizOrientationClassOf(FManager)),
                      FFSetupImgList);
    // These widgets stand on the sheet of page 19. They are shown only if the manager has a motor
    // supply parameter.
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
        // Takes radians. The recommendation and the tree value are both set, so the click counts
        // as the user's decision and the two do not differ afterwards. It has to happen before
        // ParameterChange, which works on the new value.
        p->FRuleValue = Orientation;
        p->FTreeValue = Orientation;
    }
    // A failing dependent calculation is reported but does not stop the handler: the refresh below
    // runs in either case, so the page shows the angle that is now stored.
    try {
        FManager.ParameterChange("Orientation");
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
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
    // Shows the numbers behind each preset next to its button, in the order P, D, I, so the user
    // can compare them with the edits before clicking.
    L("FF_Soft_Info")->setText(ToQt("(P=" + Shown("P_GainSoft") + ", D=" + Shown("D_GainSoft") + ", I=" + Shown("I_GainSoft") + ")"));
    L("FF_Stiff_Info")->setText(ToQt("(P=" + Shown("P_GainStiff") + ", D=" + Shown("D_GainStiff") + ", I=" + Shown("I_GainStiff") + ")"));
    L("PIDInfoTextLabel")->setText(Lang("PID_Info"));
    // A preset acts only when the actuator file has its three values and
    // the gains are there to take them.
    const auto preset = [this](std::initializer_list<const char*> Values) {
        // First the three target gains, then the three preset values: one missing entry on either
        // side is enough to disable the button. PresetClick repeats the tests per pair.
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
    // Pairs each gain of set A with the preset value to copy into it. The caller decides between
    // soft and stiff by the names it passes.
    const std::pair<const char*, const char*> pairs[] = {{"P_Gain_SetA", P}, {"D_Gain_SetA", D}, {"I_Gain_SetA", I}};
    for (const auto& [gain, preset] : pairs) {
        auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName(gain));
        auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(preset));
        if (p && v) {
            // Recommendation and tree value get the same number, as in HorzBtnClick. UpdateAll
            // runs once after the loop, when the gains have been written together, and not after
            // each of them.
            p->FRuleValue = v->FValue;
            p->FTreeValue = v->FValue;
        }
    }
    UpdateAll();
}

void TMotorWizardDialog::NoiseFilterChkBoxClick() {
    auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("NoiseDeadBandSetA"));
    if (p) {
        // Ticking the box stores the default dead band and unticking stores 0. The box has no
        // state of its own in the wizard: the refresh derives the tick from this number again.
        const double v = NoiseFilterChkBox->isChecked() ? WizNoiseDeadBand(FManager) : 0.0;
        p->FRuleValue = v;
        // While the manager is initialising, only the recommendation changes; the tree value is
        // left as it is.
        if (!FManager.Initializing())
            p->FTreeValue = v;
    }
    // Called directly, so that the edit, the enabled state and the warning follow the tick at
    // once.
    UpdateVisibilityPosCtrlSetup();
}

void TMotorWizardDialog::UpdateVisibilityPosCtrlSetup() {
    UpdateEditBox(E("NoiseDeadBandEdit"), L("NoiseDeadBandUnit"), "NoiseDeadBandSetA");
    auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("NoiseDeadBandSetA"));
    // The tick is set below to match the stored value. With the signals blocked this cannot look
    // like an action of the user and write the parameter back.
    const QSignalBlocker block(NoiseFilterChkBox);
    // A drive without this parameter, or with one that was not found in its tree, has no
    // adjustable filter: the box is unticked and the whole row is disabled.
    if (!p || !p->FFoundInTree) {
        NoiseFilterChkBox->setEnabled(false);
        NoiseFilterChkBox->setChecked(false);
        SetEnabled({"NoiseFilterLabel", "NoiseDeadBand", "NoiseDeadBandEdit", "NoiseDeadBandUnit"}, false);
    } else {
        const double d = p->FRuleValue;
        // A dead band of practically zero means the filter is off; the small limit absorbs
        // rounding, so 0 and 1e-12 both count as off. The box itself stays enabled below, so the
        // filter can be switched on again.
        if (d < 1e-9) {
            NoiseFilterChkBox->setChecked(false);
            SetEnabled({"NoiseDeadBand", "NoiseDeadBandEdit", "NoiseDeadBandUnit"}, false);
            // A warning left from an earlier, too large dead band would otherwise remain after the
            // filter has been switched off.
            p->FWarnFlag = false;
            p->FInfoText.clear();
        } else {
            NoiseFilterChkBox->setChecked(true);
            SetEnabled({"NoiseDeadBand", "NoiseDeadBandEdit", "NoiseDeadBandUnit"}, true);
            // The warning starts above the limit; a dead band exactly equal to it is accepted. The
            // info text is set or emptied together with the flag, so both agree.
            p->FWarnFlag = d > WizNoiseDeadBandLimit(FManager);
            p->FInfoText = p->FWarnFlag ? LangText("NoiseFilterDeadBandWarning") : MyAnsiString();
        }
        NoiseFilterChkBox->setEnabled(true);
        L("NoiseFilterLabel")->setEnabled(true);
    }
    // Comes last, because the warning flag and the info text may have changed above.
    UpdateInfoView();
}

// Pages 6 and 16.
void TMotorWizardDialog::InitPageHoming1() {
    // Pages 6 and 16 use the same sheet, so these texts are set at each start: the other page's
    // start may have written its own info text here.
    L("Homing1InfoTextLabel")->setText(Lang("Homing1InfoText"));
    L("HomePositionSearchLabel")->setText(Lang("Home_Position_Search"));
    L("HomingModeLabel")->setText(LangColon("Mode"));
    L("HomingSpeedLabel")->setText(LangColon("Homing_Speed"));
    UpdateComboBox(C("HomeModeCbo"), "Home_Mode");
    UpdateEditBox(E("MaxSpeedEdit"), L("MaxSpeedUnitLabel"), "HomeConf_MaxSpeed");
    TWizTree* tree = FManager.Tree();
    // A manager without a tree counts like a tree without the parameter: in both cases the pointer
    // is null and the function ends below.
    TWizTreePar* id = tree ? tree->FindParameter(1377) : nullptr;
    if (!id || !id->HoldsValue())
        return; // without the drive's tree ID the labels keep their texts
    for (const auto& [name, design] : HomeInputLabels) {
        QLabel* l = L(name);
        // The label's present text goes in as well. At a second visit that is the result of the
        // first one, not the text from the layout.
        l->setText(ToQt(WizHomeInputText(name, id->IntValue(), FromQt(l->text()))));
    }
    // The pictures are drawn again because the input texts have just changed. On the early return
    // above they stay as BuildPages drew them.
    DrawHomeModePictures();
}

void TMotorWizardDialog::InitPageLinearModuleHoming() {
    // Start of page 16 on the sheet of page 6: it puts in the info text for linear modules and
    // leaves the names of the inputs in the pictures unchanged.
    L("Homing1InfoTextLabel")->setText(Lang("HomingLinearModuleInfoText"));
    L("HomePositionSearchLabel")->setText(Lang("Home_Position_Search"));
    L("HomingModeLabel")->setText(LangColon("Mode"));
    L("HomingSpeedLabel")->setText(LangColon("Homing_Speed"));
    UpdateComboBox(C("HomeModeCbo"), "Home_Mode");
    UpdateEditBox(E("MaxSpeedEdit"), L("MaxSpeedUnitLabel"), "HomeConf_MaxSpeed");
}

void TMotorWizardDialog::UpdateVisibilityHoming1() {
    // The mode is used as a stack index below and is therefore narrowed to the integer type the
    // stack works with.
    const auto m = static_cast<std::int32_t>(WizEnum(FManager, "Home_Mode"));
    MyAnsiString d;
    if (auto* e = dynamic_cast<TWizParEnum*>(FManager.GetWizParWithName("Home_Mode")))
        d = e->GetChildDescription(e->GetItemIndex(e->FRuleValue));
    L("HomingModeInfoTextLabel")->setText(ToQt(d));
    // The stack has 17 sheets, 0 to 16. Mode 5 shows sheet 5, mode 17 or higher hides the stack,
    // and a negative mode leaves the sheet that was last in front visible.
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
    // For actuator type 2 the length of the moving part comes from MovedPart_Length, for the
    // others from Slider_Length.
    UpdateValueLabel(L("SliderLengthLabel"), type == 2 ? "MovedPart_Length" : "Slider_Length");
    const bool m0 = WizEnum(FManager, "Move_Part") == 0;
    // The picture depends on the actuator type, on which part moves and on whether there is a
    // bearing, which is taken from a bearing length above 0.
    const int picture = WizHomePicture(type, m0, WizNumber(FManager, "BearingLength") > 0);
    ChangeImageBitmap(L("HomePosImgContainer"), picture, Home2ImgList);
    // The letters change sides with the moving part: if Move_Part is 0, B is at the left and A at
    // the right, otherwise the reverse. Page 8 follows the same rule.
    L("LeftLabel")->setText(m0 ? "B" : "A");
    L("RightLabel")->setText(m0 ? "A" : "B");
    const TWizDimensionLegend legend = WizDistancesLegend(Home2ImgList, picture);
    // The longer part's length goes on the upper line and the shorter one's in the middle below.
    // With the stator longer, its label takes Longer and the slider's takes Middle; otherwise they
    // swap. This comes last, when the picture and the texts are final.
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
    // Label2 and Label5 are the middle dimensions of the two pictures, and both show the stator's
    // length.
    UpdateValueLabel(L("Label2"), "Complete_Stator_Length");
    UpdateValueLabel(L("Label5"), "Complete_Stator_Length");
    const bool m0 = WizEnum(FManager, "Move_Part") == 0;
    const int picture = WizHomePicture(WizActuatorType(FManager), m0, WizNumber(FManager, "BearingLength") > 0);
    ChangeImageBitmap(L("HPRefSysImg"), picture, Home3ImgList);
    // Both pictures use the same index; the last argument selects the drawing for the initial
    // position. The legend below gets the matching flag and must agree with it.
    ChangeImageBitmap(L("IPRefSysImg"), picture, Home3ImgList, {}, true);
    SetVisible({"HPLabelLeft", "IPLabelLeft"}, !m0);
    SetVisible({"HPLabelRight", "IPLabelRight"}, m0);
    // Gives the distance with its unit, or just its letter if the value does not exist or is
    // marked as faulty, so the dimension is never left without a name.
    auto distance = [&](const char* Name, const char* Letter) {
        auto* v = dynamic_cast<TWizValDouble*>(FManager.GetWizValWithName(Name));
        if (!v || v->FErrorFlag)
            return QString(Letter);
        return ToQt(WizShowValueWithUnit(FManager, v->FUUID, v->FValue));
    };
    // The gaps change sides as on page 7: with Move_Part 0, distance A is written at the right
    // under Label3 and B at the left under Label1. C takes the side of A and D the side of B.
    L(m0 ? "Label3" : "Label1")->setText(distance("DistanceA", "A"));
    L(m0 ? "Label1" : "Label3")->setText(distance("DistanceB", "B"));
    L(m0 ? "Label6" : "Label4")->setText("C");
    L(m0 ? "Label4" : "Label6")->setText("D");
    // The names are listed as left, middle and right for each picture, matching the three parts of
    // the legend. The loop follows the text assignments, so the labels are placed with their final
    // content.
    for (const auto& [image, initial, names] :
         {std::tuple{"HPRefSysImg", false, std::array{"Label1", "Label2", "Label3"}},
          std::tuple{"IPRefSysImg", true, std::array{"Label4", "Label5", "Label6"}}}) {
        const TWizDimensionLegend legend = WizRefSysLegend(Home3ImgList, picture, initial);
        PlaceLabelsUnderDimensions(legend,
                                   {{L(names[0]), legend.Left}, {L(names[1]), legend.Middle}, {L(names[2]), legend.Right}});
    }
}

// Page 13.
void TMotorWizardDialog::InitPageRotMotHoming2() {
    L("RotMotAtHomePosLabel")->setText(Lang("Motor_At_Home_Position"));
    L("RotMotAtInitPosLabel")->setText(Lang("Motor_At_Initial_Position"));
    L("RotMotHoming3InfoTextLabel")->setText(Lang("Homing3InfoText"));
    // The same two parameters as on page 8, shown in the widgets of this sheet and without
    // pictures.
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
    // The equals sign makes the row read as an equation: one encoder increment equals the value in
    // the edit beside it. The next row does the same for a full revolution.
    L("SensorResLabel")->setText(Lang("1_Encoder_Increment") + "  =");
    L("SensorRes2Label")->setText(Lang("1_Encoder_Revolution") + "  =");
    UpdateComboBox(C("SensorTypeCbo"), "ExtSensor_Type");
    UpdateComboBox(C("SensorCountDirectionCbo"), "ExtSensor_Direction");
    UpdateEditBox(E("SensorCountsPerRevEdt"), nullptr, "ExtSensor_CountsPerRev");
    UpdateEditBox(E("SensorResolutionEdt"), L("SensorResUnitLabel"), "ExtSensor_Resolution");
    // The distance per revolution is a calculated value, while the resolution per increment above
    // is a parameter; they are therefore filled by different functions.
    UpdateValueBox(E("SensorResolution2Edt"), L("SensorRes2UnitLabel"), "ExtSensor_Resolution2");
}

void TMotorWizardDialog::UpdateVisibilityRotMotTypeAPosFB() {
    // Counts, distance per revolution and distance per increment are shown together, so all three
    // edits are written again at each refresh and stay in step.
    UpdateEditBox(E("SensorCountsPerRevEdt"), nullptr, "ExtSensor_CountsPerRev");
    E("SensorResolution2Edt")->setText(ToQt(Shown("ExtSensor_Resolution2")));
    if (auto* p = dynamic_cast<TWizParDouble*>(FManager.GetWizParWithName("ExtSensor_Resolution")))
        E("SensorResolutionEdt")->setText(ToQt(WizShowValue(FManager, p->FUUID, p->FRuleValue)));
}

void TMotorWizardDialog::SensorResolution2EdtExit() {
    QLineEdit* edit = E("SensorResolution2Edt");
    // The message box below takes the focus from the edit and can trigger this handler again; the
    // flag ends that inner call at once.
    if (FInEdit)
        return;
    double v = 0;
    bool number = true;
    try {
        // Text that is not a number ends in an exception, which is turned into the same refusal as
        // a number that is too small.
        v = SLStrToFloat(FromQt(edit->text()));
    } catch (const std::exception&) {
        number = false;
    }
    // Only a number above 0 reaches the general edit handler: "0.5" passes, while "0", "-1" and
    // "abc" lead to the message.
    if (number && v > 0) {
        EditBoxExit(edit);
        return;
    }
    // The flag covers the message and the return of the focus. The refused text stays in the edit,
    // selected, so the user can type over it.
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
    // The external sensor parameters are the same as on pages 3 and 11; this sheet only has
    // widgets of its own for them.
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
    // The recovery rows are hidden first and shown again below where they apply, so each way out
    // of this function leaves a defined state.
    SetVisible({"LinRotHomePosLbl", "LinRotHomePosEdt", "LinRotHomePosUnitLabel", "LinRotPowerUpPosResLbl",
                "LinRotPowerUPPosRecModeLbl"},
               false);
    QComboBox* choice = C("RotPowerUpPosResCbo");
    // A list with one entry or none offers no choice, so the mode row appears only from two
    // entries on.
    const bool shown = choice->count() > 1;
    choice->setVisible(shown);
    if (!FManager.GetWizParExists("PosRec_Mode"))
        return;
    SetVisible({"LinRotPowerUpPosResLbl", "LinRotPowerUPPosRecModeLbl"}, shown);
    // The home position matters here only for mode 3, and it is shown only if the mode can be
    // chosen at all. With a single entry and mode 3 stored, the list is set to its first entry
    // instead.
    if (WizEnum(FManager, "PosRec_Mode") == 3) {
        if (shown) {
            SetVisible({"LinRotHomePosLbl", "LinRotHomePosEdt", "LinRotHomePosUnitLabel"}, true);
        } else {
            // Blocked so that moving the list to its first entry changes only the display and does
            // not count as a choice by the user.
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
    // Factor between the linear and the rotary constant, about 84.85. With 42.43 for the linear
    // one and 2 for ExtSensor_Resolution2, the rotary one is 2 * 42.43 / 84.85, about 1.
    const double k60 = 60 * std::numbers::sqrt2;
    // The conversion needs all four entries; if one is missing, the back EMF edit keeps its text
    // and the other fields are still filled.
    if (fc && r2 && lin && rot) {
        lin->FValue = fc->FRuleValue;
        rot->FValue = r2->FValue * fc->FRuleValue / k60;
        // The unit selects which constant the edit shows: 0 the linear one with two decimals, 1
        // the rotary one with four. For another value the edit stays as it is.
        const std::int64_t unit = WizEnum(FManager, "BEMF_Unit");
        if (unit == 0) {
            E("DCM_BEMF_Edt")->setText(ToQt(WizFormatDecimals(lin->FValue, 2)));
        } else if (unit == 1) {
            E("DCM_BEMF_Edt")->setText(ToQt(WizFormatDecimals(rot->FValue, 4)));
            // Converts the rotary constant back into the force constant, 84.85 * 1 / 2 giving
            // 42.43 again in the example above. The test avoids a division by zero if no distance
            // per revolution is known.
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
    // Runs before the fields are filled, so they already reflect what this check has set.
    WizDCMotorErrors(FManager);
    // The start handler also serves as the refresh: a changed motor value can affect the others,
    // so all fields are written again, including the back EMF in its present unit.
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
    // Without these three values the input cannot be converted or stored, so it is left alone.
    if (!r2 || !lin || !rot)
        return;
    FInEdit = true;
    // Clears FInEdit when the function is left, by the normal way or by an exception. A plain
    // assignment at the end could be skipped, and the edits would then ignore every later input.
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{FInEdit};
    try {
        // The conversion comes before the first assignment, so text that is not a number ends in
        // the message below and leaves both constants unchanged.
        const double v = SLStrToFloat(FromQt(E("DCM_BEMF_Edt")->text()));
        // With unit 0 the input is the linear constant and the rotary one follows from it: 42.43
        // with a distance of 2 gives about 1. With another unit the input is stored as the rotary
        // constant directly.
        if (WizEnum(FManager, "BEMF_Unit") == 0) {
            lin->FValue = v;
            rot->FValue = r2->FValue * v / (60 * std::numbers::sqrt2);
        } else {
            rot->FValue = v;
        }
        // The dependent motor data are calculated from the constants stored above, and UpdateAll
        // then shows the result. FInEdit is still set during both, so this handler ignores a focus
        // change they may cause.
        FManager.RunProcedure("CalculateDCMotorProperty");
        UpdateAll();
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

} // namespace vo
