#pragma once
// The modal "Oscilloscope Settings" dialog: the recording set-up of an
// oscilloscope item (pages General, Trigger and Advanced) or its display
// settings (page Display). It edits private copies; every field is checked
// when the user leaves it (not when he leaves it for "Cancel") and writes
// into them, so that Cancel simply drops them. The checks and choices are
// those of osSetRules.h.
#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "diagnostics/osOscSet.h"
#include "diagnostics/osSetRules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace vo {

class TBaseUnit;
class TDirItem;
class TOsciService;
class TUnitService;
class TVarItem;
class TServiceClient;
class TVariableService;

// What the dialog needs to know of the drive's oscilloscope.
struct TOsciSetFacts {
    int ChanCount = 8;
    int TrigChanCount = 2;
    std::int32_t Version = 0x34;
};

// The controls of one trigger condition.
struct TTrigSetView {
    QGroupBox* Group = nullptr;
    QComboBox* DirCbx = nullptr;
    QComboBox* VarCbx = nullptr;
    QComboBox* EventCbx = nullptr;
    QLineEdit* LevelEdt = nullptr;
    QLabel* LevelLbl = nullptr;
    std::vector<TDirItem*> Dirs;
    std::vector<TVarItem*> Vars;
    std::vector<TTrigEvent> Events;
};

// The controls of one channel and its Y axis.
struct TChanSetView {
    QGroupBox* Group = nullptr;
    QCheckBox* Chk = nullptr;
    QComboBox* DirCbx = nullptr;
    QComboBox* VarCbx = nullptr;
    QCheckBox* AxisChk = nullptr;
    QPushButton* ColorBtn = nullptr;
    QLineEdit* OffsetEdt = nullptr;
    QLineEdit* DivWidthEdt = nullptr;
    std::vector<TDirItem*> Dirs;
    std::vector<TVarItem*> Vars;
};

class TOsciSetView : public QDialog {
    Q_OBJECT
public:
    explicit TOsciSetView(QWidget* Parent = nullptr);
    ~TOsciSetView() override;

    // The item's service (facts and variables); the facts may also be given
    // alone (an item without a drive, tests).
    void SetOsciService(TOsciService* AService);
    void SetFacts(const TOsciSetFacts& AFacts) { FFacts = AFacts; }
    // The variables the channel and trigger lists offer; the dialog watches
    // the service and offers none once its drive is logged out while the
    // dialog is open (its loop runs every other task).
    void SetVariableService(TVariableService* AService);
    void SetUnitService(TUnitService* AService) { FUnitSrv = AService; }
    // The base unit "Time" whose display units the time fields offer (the
    // catalogue's by default).
    void SetTimeBaseUnit(const TBaseUnit* AUnit);

    // The private sets: fill them before showing, read them after OK.
    TGeneralSettings& Settings() noexcept { return *FSettings; }
    const TDisplaySettings& DisplaySettings() const noexcept { return FDisplaySettings; }
    void SetDisplaySettings(const TDisplaySettings& Value) { FDisplaySettings.SetProperties(Value); }

    // General, Trigger and Advanced pages with OsciSet, Display with DispSet.
    void ShowPages(bool OsciSet, bool DispSet);

    QTabWidget* Pages() const noexcept { return FPages; }
    const TTrigSetView& TrigView(int Index) const { return FTrig[static_cast<std::size_t>(Index)]; }
    const TChanSetView& ChanView(int Index) const { return FChan[static_cast<std::size_t>(Index)]; }

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildGeneralPage();
    void BuildTriggerPage();
    void BuildDisplayPage();
    void BuildAdvancedPage();
    QLineEdit* AddCheckedEdit(const char* Name, std::function<TOsciFieldResult(const MyAnsiString&)> Check);

    void FormShow();
    void FillUnitBox(QComboBox* Box, const MyAnsiString& Unit);
    MyAnsiString UnitOf(QComboBox* Box) const;
    void UpdateDependentControls();
    void UpdateDisInfo();
    void ShowRecTime();

    void ChannelSectionChange(int Index);
    void ChannelVariableChange(int Index);
    void TriggerConditionChange(int Index, bool ByUser);
    void TriggerSectionChange(int Index);
    void TriggerVariableChange(int Index);
    void TriggerEventChange(int Index);
    void SetTriggerGroupOn(int Index, bool On);
    void ChooseColor(TAxisDisplayInfo& Axis, QPushButton* Button);
    void SaveColorSet();

    // A field left: runs its check and, on an error, shows the message and
    // puts the focus back.
    void LeaveField(QLineEdit* Edit);

    TOsciService* FOsciService = nullptr;
    // The variable service while it lives, else nullptr.
    TVariableService* Variables() const;
    TVariableService* FVariableService = nullptr;
    std::unique_ptr<TServiceClient> FVariableWatch; // disconnected when the service goes
    TUnitService* FUnitSrv = nullptr;
    TOsciSetFacts FFacts;
    const TBaseUnit* FTimeBaseUnit = nullptr;
    bool FTimeBaseGiven = false;
    std::unique_ptr<TGeneralSettings> FSettings;
    TDisplaySettings FDisplaySettings;
    TOsciTimeUnits FUnits;
    TOsciSetRules FRules;
    bool FUpdating = false;
    bool FCheckFailed = false;
    bool FFitToPages = true; // the pages shown changed: the next show sizes the dialog to them

    QTabWidget* FPages = nullptr;
    QWidget* FGeneralPage = nullptr;
    QWidget* FTriggerPage = nullptr;
    QWidget* FDisplayPage = nullptr;
    QWidget* FAdvancedPage = nullptr;
    QLineEdit* RecTimeEdt = nullptr;
    QComboBox* RecTimeUnitCbx = nullptr;
    QComboBox* AcqModeCbx = nullptr;
    QComboBox* TrigCondCbx = nullptr;
    QLineEdit* XOffsetEdt = nullptr;
    QLineEdit* XDivWidthEdt = nullptr;
    QComboBox* XUnitCbx = nullptr;
    QPushButton* XColorBtn = nullptr;
    QCheckBox* PretriggerChk = nullptr;
    QLineEdit* PretriggerEdt = nullptr;
    QCheckBox* DelayChk = nullptr;
    QLineEdit* DelayEdt = nullptr;
    QComboBox* DelayUnitCbx = nullptr;
    QCheckBox* ShowResultChk = nullptr;
    QLineEdit* SamplePeriodEdt = nullptr;
    QComboBox* SamplePeriodUnitCbx = nullptr;
    QLineEdit* NrOfSamplesEdt = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* SaveColorBtn = nullptr;
    std::array<TTrigSetView, 2> FTrig;
    std::array<TChanSetView, 8> FChan;
    std::map<QLineEdit*, std::function<TOsciFieldResult(const MyAnsiString&)>> FChecks;
};

} // namespace vo
