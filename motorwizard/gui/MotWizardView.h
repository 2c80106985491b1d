#pragma once
// The motor wizard dialog (TMotorWizardDialog): the pages of the manager's
// actual page list shown one at a time as numbered steps on a stacked
// widget, edits and choices bound by name to wizard parameters and values,
// every change handed to the rule engine, the info list of derived settings
// and Finish through the check list to the manager's write. Also the part
// choice of composite definition files (TSelPartForm) and the numbered
// pictures of the pages (TWizPictureList, drawn by WizPictures).
//
// The decisions live in motorwizard/WizDialogRules.h; this form applies
// them. GUI thread only. MotWizardView.cpp holds the frame, MotWizPageBuild.cpp
// the pages' controls, MotWizPages.cpp the page handlers.
#include <QDialog>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "motorwizard/MotWizMan.h"
#include "motorwizard/WizDialogRules.h"
#include "motorwizard/gui/WizPictures.h"
#include "platform/AnsiString.h"
#include "platform/Exception.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTreeWidget;

namespace vo {

// The folder of the picture lists (default: "MotorWizard" beside the
// program).
std::filesystem::path& MotWizPictureFolder();
// Opens the user manual at a named destination; false when nothing could
// be started. The program's opens the file URL with the desktop; tests put
// their own.
std::function<bool(const std::filesystem::path& File, const MyAnsiString& Fragment)>& MotWizHelpOpener();
// The manual: beside the program (a stored name below the program's
// folder), else relative to the current folder.
inline constexpr const char* MotWizManualStoredName = "Doc\\English\\General\\Usermanual_Velkor-Ovra_4.pdf";
inline constexpr const char* MotWizManualFile = "Doc/English/General/Usermanual_Velkor-Ovra_4.pdf";

// "Select the part you want to configure.": a list of the parts.
class TSelPartForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelPartForm(QWidget* Parent = nullptr);
    // The index of the chosen caption; -1 for Cancel.
    int Choose(const std::vector<MyAnsiString>& Captions);
    QListWidget* PartList = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

class TMotorWizardDialog : public QDialog, public TMotWizDialog {
    Q_OBJECT
public:
    // FormCreate: builds the page list of Manager and binds to it.
    explicit TMotorWizardDialog(TMotWizManager& Manager, QWidget* Parent = nullptr);
    ~TMotorWizardDialog() override;

    // TMotWizDialog.
    TWizardPageHandlers PageHandlers(int Page) override;
    void UpdateAll() override;
    void CloseDialog() override;
    void SetBusy(bool Busy) override;
    int ChoosePart(const std::vector<MyAnsiString>& Captions) override;

    // The refresh sequence.
    void UpdatePageControl();
    void UpdateInfoView();
    void UpdateNavigationBtns();
    void EnableComponents(bool Enable);

    // The common handlers of the bound controls.
    void EditBoxExit(QLineEdit* Edit);
    void ComboBoxChange(QComboBox* Combo);
    void EditSetValue(QLineEdit* Edit, const MyAnsiString& Name);

    void BtNextClick();
    void BtBackClick();
    void BtFinishClick();
    void BtHelpClick();
    void NewMotActExecute();

    // The binding lists (name, control) in their fixed order.
    const std::vector<std::pair<MyAnsiString, QLineEdit*>>& EditBoxList() const noexcept { return FEditBoxList; }
    const std::vector<std::pair<MyAnsiString, QComboBox*>>& ComboBoxList() const noexcept { return FComboBoxList; }
    // The picture index an image control shows (-1: none).
    static int PictureIndex(const QLabel* Image);

    QLabel* PageNameCaption = nullptr;
    QStackedWidget* PageControl = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton *BtHelp = nullptr, *BtBack = nullptr, *BtNext = nullptr, *BtFinish = nullptr, *BtCancel = nullptr;

    // Cancel and Escape; refused while the manager writes.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void done(int Result) override;

private:
    bool FBusy = false; // Finish has handed the write to the manager
    QPointer<QDialog> FNested; // the check list or the part choice while open
    // The wizard's drive was logged out: closes the dialog and tells why.
    // True then.
    bool ClosedForLostDrive();
    template <class T>
    T* W(const char* Name) const;
    QLabel* L(const char* Name) const;
    QLineEdit* E(const char* Name) const;
    QComboBox* C(const char* Name) const;
    QWidget* Sheet(int Page) const;
    void BuildPages();
    void BuildBindings();
    void Refresh();
    void ScrollHome();

    // Helpers of the pages.
    void UpdateEditBox(QLineEdit* Edit, QLabel* UnitLabel, const MyAnsiString& Name);
    void UpdateValueBox(QLineEdit* Edit, QLabel* UnitLabel, const MyAnsiString& Name);
    void UpdateValueLabel(QLabel* Label, const MyAnsiString& Name);
    void UpdateComboBox(QComboBox* Combo, const MyAnsiString& Name);
    // Picture Index of List into Image (Inputs: the drive inputs a home
    // mode's picture names); the picture's meaning becomes its tool tip.
    void ChangeImageBitmap(QLabel* Image, int Index, const TWizPictureList& List, const QStringList& Inputs = {},
                           bool Initial = false);
    // The sixteen home mode pictures, with the inputs of their labels.
    void DrawHomeModePictures();
    // Places the legend words of the selection page on its picture Index.
    void PlaceSelectLegend(int Index);
    // A label that names a dimension of Image, and the placing of such
    // labels on their dimensions (hidden while the picture has none).
    QLabel* DimensionLabel(QLabel* Image, const char* Name);
    static void PlaceDimensionLabels(const TWizDimensionLegend& Legend,
                                     std::initializer_list<std::pair<QLabel*, QRectF>> Labels);
    // The same for a row of dimensions on one line whose words may be wider
    // than their spans: each word stands under its dimension, clear of the
    // line, its ticks and the other words.
    static void PlaceLabelsUnderDimensions(const TWizDimensionLegend& Legend,
                                           std::initializer_list<std::pair<QLabel*, QRectF>> Labels);
    void SetVisible(std::initializer_list<const char*> Names, bool Visible);
    void SetEnabled(std::initializer_list<const char*> Names, bool Enabled);
    void SetFileLabels();
    MyAnsiString Shown(const MyAnsiString& Name) const;

    // The pages.
    void InitPageActuatorSettings();
    void UpdateVisibilityActuatorSettings();
    void InitPageRotMotSettings();
    void InitPageLinearModuleSettings();
    void UpdateVisibilityLinearModuleSettings();
    void LinRotInitPageActuatorSettings();
    void LinRotUpdateVisibilityActuatorSettings();
    void K52InitPageActuatorSettings();
    void K52UpdateVisibilityActuatorSettings();
    void InitPageMotorCooling();
    void UpdateVisibilityMotorCooling();
    void InitPageCable();
    void UpdateVisibilityCable();
    void InitPageRotMotCable();
    void InitPageExtSensor();
    void UpdateVisibilityExtSensor();
    void InitPageControllerSettings();
    void UpdateVisibilityControllerSettings();
    void InitPageFFSetup();
    void UpdateVisibilityFFSetup();
    void UpdateVisibilityLMFFSetup();
    void EnableOrientationButtons();
    void HorzBtnClick(double Orientation);
    void InitPagePosCtrlSetup();
    void PresetClick(const char* P, const char* D, const char* I);
    void NoiseFilterChkBoxClick();
    void UpdateVisibilityPosCtrlSetup();
    void InitPageHoming1();
    void InitPageLinearModuleHoming();
    void UpdateVisibilityHoming1();
    void InitPageHoming2();
    void UpdateVisibilityHoming2();
    void InitPageHoming3();
    void UpdateVisibilityHoming3();
    void InitPageRotMotHoming2();
    void InitPageRotMotTypeAPosFB();
    void UpdateVisibilityRotMotTypeAPosFB();
    void SensorResolution2EdtExit();
    void InitPageRotMotTypeBPosFB();
    void UpdateVisibilityRotMotTypeBPosFB();
    void InitDCMotorSettings();
    void UpdateVisibilityDCMotorSettings();
    void DCM_BEMF_EdtExit();

    TMotWizManager& FManager;
    std::vector<std::pair<MyAnsiString, QLineEdit*>> FEditBoxList;
    std::vector<std::pair<MyAnsiString, QComboBox*>> FComboBoxList;
    std::vector<QWidget*> FSheets; // by tab sheet
    std::map<int, int> FSheetOfPage; // page number -> tab sheet
    TWizPictureList ActSelImgList, FFSetupImgList, Home2ImgList, Home3ImgList, HomeModeImgList, EncoderImgList,
        CoolingImgList;
    QWidget *TopPanel = nullptr, *Bevel1 = nullptr;
    QStackedWidget* HomeModePageControl = nullptr;
    QCheckBox* NoiseFilterChkBox = nullptr;
    bool FInEdit = false;
};

template <class T>
T* TMotorWizardDialog::W(const char* Name) const {
    T* w = findChild<T*>(QString::fromLatin1(Name));
    if (!w)
        throw Exception(std::string("Motor wizard dialog: no control ") + Name);
    return w;
}

// The dialog while a wizard run shows it (nullptr otherwise).
TMotorWizardDialog* MotorWizardDialog() noexcept;

// "Start Motor Wizard" for Device: prepares Manager's run (an error of the
// preparation shows in a message box) and, when it is ready, shows the
// dialog modally. When the dialog has closed the manager lets go of the
// device, so that logging out or freeing it leaves nothing behind.
void RunMotorWizard(TMotWizManager& Manager, TDevice& Device);

} // namespace vo
