#pragma once
// The control panel service ("ControlPanelService") of a drive: it owns the
// device's motion-command catalogue, reads the drive's state cyclically
// through variable-service batches (one variable per turn, 20 ms apart),
// changes single bits of the control-word fix and fix-copy masks, switches
// the manual override, forces IO lines and sends motion commands with the
// count-nibble rule. Also the HTML "Motion Command Object Reference
// Documentation" of a catalogue.
#include "devices/DevMan.h"
#include "diagnostics/erErrSrv.h"
#include "motion/ControlPanelMan.h"
#include "motion/ControlPanelSel.h"
#include "platform/AnsiString.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace vo {

class TModuleService;
class TMxSignal;
class TMxTask;
class TParameter;
class TParameterService;
class TServiceClient;
class TServiceProvider;
class TStatusService;
class TUnitService;
class TVarItem;
class TVariableService;

// A variable the control panel reads whose last read the drive refused, and
// the drive's answer (never a read that went unanswered or was not sent: the
// link's notices tell those).
struct TRefusedRead {
    const TVarItem* Var = nullptr;
    std::uint8_t Result = 0;
    bool operator==(const TRefusedRead&) const = default;
};

class TControlPanelService : public TDeviceService {
public:
    TControlPanelService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TControlPanelService() override;
    const char* ClassName() const override { return "TControlPanelService"; }

    enum TControlPanelWorkState {
        ssReady,
        ssStatusUpdate,
        ssReqSetCtrlFix,
        ssSetCtrlFix1,
        ssReqSetCtrlFix2,
        ssSetCtrlFix2,
        ssReqSetCtrlFix3,
        ssSetCtrlFix3,
        ssReqClearCtrlFix,
        ssClearCtrlFix1,
        ssReqClearCtrlFix2,
        ssClearCtrlFix2,
        ssReqClearCtrlFix3,
        ssClearCtrlFix3,
        ssReqSetCtrlFixCopyMask,
        ssSetCtrlFixCopyMask1,
        ssReqSetCtrlFixCopyMask2,
        ssSetCtrlFixCopyMask2,
        ssReqSetCtrlFixCopyMask3,
        ssSetCtrlFixCopyMask3,
        ssReqClearCtrlFixCopyMask,
        ssClearCtrlFixCopyMask1,
        ssReqClearCtrlFixCopyMask2,
        ssClearCtrlFixCopyMask2,
        ssReqCyclicRead,
        ssCyclicRead,
        ssReqSetMotionCmdOverride,
        ssSetMotionCmdOverride,
        ssReqClearMotionCmdOverride,
        ssClearMotionCmdOverride,
        ssReqReadCommand,
        ssReadCommand,
        ssReqSendCommand1,
        ssReadActMotionCmdHeaderBeforeSend,
        ssReqSendCommand2,
        ssSendCommand,
        ssReqReadActMotionCmdHeader,
        ssReadActMotionCmdHeader,
        ssReqSetIOForceMask,
        ssSetIOForceMask,
        ssReqSetIOForceValue,
        ssSetIOForceValue
    };

    enum TPendingReqFlag : int {
        prStatusUpdate,
        prSetCtrlFixFlag,
        prClearCtrlFixFlag,
        prSetCtrlFixCopyMaskFlag,
        prClearCtrlFixCopyMaskFlag,
        prSetMotionCmdOverrideFlag,
        prClearMotionCmdOverrideFlag,
        prReadCommand,
        prSendCommand,
        prSendPredefCommand,
        prSetIOForceMask,
        prSetIOForceValue
    };


    void StartUp(bool& Wait) override;
    void ShutDown(bool& Wait) override;
    void Kill() override;

    // ------------------------------------------------------------ requests
    void SetCtrlFixFlag(int Index);
    void ClearCtrlFixFlag(int Index);
    void SetCtrlFixCopyMaskFlag(int Index);
    void ClearCtrlFixCopyMaskFlag(int Index);
    void SetMotionCmdOverrideFlag();
    void ClearMotionCmdOverrideFlag();
    void ReadMotionCmd();
    void SendMotionCmd();
    void SendPredefMotionCmd();
    void SetIOForceMask(int Index);
    void SetIOForceValue(int Index);

    // ------------------------------------------------------------ immediate
    void SetNewCategoryIndex(int Index);
    void SetNewMotionCmdIndex(int Index);
    void SetNewMotionCmdCountNibble(std::int32_t Value);
    void SetMotionCmdHeaderIntValue(std::int32_t Header);
    void SetMotionCmdParInt64Value(int ParIndex, std::int64_t Value);
    void SetAutoIncCountNibble() { FAutoIncCountNibble = true; }
    void ClearAutoIncCountNibble() { FAutoIncCountNibble = false; }

    // ------------------------------------------------------------ queries
    bool GetCtrlFixCopyMaskRomFlag(int Index) const;
    bool GetCtrlFixCopyMaskRamFlag(int Index) const { return Bit(FActCtrlFixCopyMask, Index); }
    bool GetCtrlFixRamFlag(int Index) const { return Bit(FActCtrlFix, Index); }
    MyAnsiString GetCtrlFlagCaption(int Index) const;
    MyAnsiString GetStatusFlagCaption(int Index) const;
    MyAnsiString GetWarnFlagCaption(int Index) const;
    // The source line of a control-word bit; SourceNotValidText while a
    // parameter the answer depends on holds no value (not valid).
    MyAnsiString GetCtrlSourceString(int Index) const;
    static constexpr const char* SourceNotValidText = "......Parameter not valid";
    const TWarning* GetFirstWarning() const;
    MyAnsiString GetMotionCmdCaption() const { return FSelection ? FSelection->GetMotionCmdCaption() : "Unknown Command Type"; }
    bool GetMotionCmdOverrideFlag() const { return (FRunModeRamValue & 0x10) != 0; }
    // 1 for a kind without a scale or a drive without its parameter; nothing
    // while the parameter holds no value (not valid).
    std::optional<std::int64_t> Get16BitScale(std::int32_t SubstituteUUID) const;
    static std::int32_t Get16BitWorkUUID(std::int32_t SubstituteUUID);
    int GetNumberOfForceIO() const;
    MyAnsiString GetIOForceCaption(int Index) const;
    bool GetIsDigOut(int Index) const;
    bool GetIOForceMaskedOn(int Index) const;
    bool GetIOForceValueOn(int Index) const;
    bool GetIOActualValueOn(int Index) const;
    // -1 (no IO layout) also while parameter 1377 holds no value.
    int GetMCSWTreeID() const;
    // The parameters the panel reads that hold no value now (not valid), in
    // the order it reads them: what its picture cannot show. Empty while
    // every one is known.
    std::vector<const TParameter*> NotValidParameters() const;
    // The variables the drive refuses now, in reading order: while there is
    // one the panel's picture of the drive's state stays unknown ("x").
    std::vector<TRefusedRead> RefusedReads() const;

    // ------------------------------------------------------------ catalogue
    const TMotionCmdCatalogue& Catalogue() const { return FCatalogue; }
    // What was wrong with the catalogue's files at the start, each error
    // naming its file and line; empty when every file was read whole.
    const std::vector<MyAnsiString>& CatalogueErrors() const { return FCatalogueErrors; }
    // The selected command; null before the start.
    const TMotionCmdSelection* Selection() const { return FSelection.get(); }
    void CreateHtmlMotionCmdListDoc(const MyAnsiString& FileName, TUnitService* AUnitService) const;

    // ------------------------------------------------------------ state
    TServiceProvider& Provider() const { return *FServiceProvider; }
    // The service's node in the project tree (null before the start).
    TModelItem* Model() const { return FModel; }
    TControlPanelWorkState WorkState() const { return FWorkState; }
    bool AllVariablesValid() const { return FAllVariablesValid; }
    std::int32_t ActCtrlFixCopyMask() const { return FActCtrlFixCopyMask; }
    std::int32_t ActCtrlFix() const { return FActCtrlFix; }
    std::int32_t ActCtrlWord() const { return FActCtrlWord; }
    std::int32_t ActStatWord() const { return FActStatWord; }
    std::int32_t OPStateWord() const { return FOPStateWord; }
    std::int32_t WarnCodeValue() const { return FWarnCodeValue; }
    std::int32_t RunModeRamValue() const { return FRunModeRamValue; }
    std::int32_t RunModeRomValue() const { return FRunModeRomValue; }
    std::int32_t ActMotionCmdHeader() const { return FActMotionCmdHeader; }
    bool AutoIncCountNibble() const { return FAutoIncCountNibble; }
    int NrOfMotionCmdPars() const { return FNrOfMotionCmdPars; }
    const TError& Error() const { return *FError; }
    const MyAnsiString& ActPosValueString() const { return FActPosValueString; }
    const MyAnsiString& DemPosValueString() const { return FDemPosValueString; }
    const MyAnsiString& ForceFactorValueString() const { return FForceFactorValueString; }
    const MyAnsiString& MotorCurrentString() const { return FMotorCurrentString; }
    const MyAnsiString& LogSupVoltageString() const { return FLogSupVoltageString; }
    const MyAnsiString& MotSupVoltageString() const { return FMotSupVoltageString; }
    // The variables read cyclically, in reading order (null: position 7
    // when the drive has neither force-factor variable).
    const std::vector<TVarItem*>& CyclicReadVarItemList() const { return FCyclicReadVarItemList; }
    int CyclicReadIndex() const { return CyclicReadIndex_; }

private:
    static bool Bit(std::int32_t W, int I) { return I >= 0 && I < 32 && ((W >> I) & 1) != 0; }
    bool FindServices();
    void StartInGuard();
    void FillIOParameterTables();
    void ParameterClientUpdate();
    void StatusClientUpdate();
    void VariableClientExecute(TServiceClient& Client);
    void VariableClientUpdate(TServiceClient& Client);
    void Execute(TMxTask& Sender);
    void Request(TPendingReqFlag Flag, bool WakeTask);
    void Wake();
    void OpenUpdate();
    void CloseUpdate();
    void Finish();
    void UpdateCyclicReadVars();
    std::int64_t DefaultValue(const TMotionCmdPar& Par) const;
    std::int64_t VarInt(const TVarItem* V) const;
    void Write(TVarItem* V, std::int64_t Value);
    MyAnsiString PhysText(const TVarItem* V) const;
    void ForceIO(bool Mask);

    TModuleService* FModuleService = nullptr;
    TUnitService* FUnitService = nullptr;
    TParameterService* FParameterService = nullptr;
    TVariableService* FVariableService = nullptr;
    TStatusService* FStatusService = nullptr;
    TErrorsService* FErrorsService = nullptr;
    TMotionCmdCatalogue FCatalogue;
    std::vector<MyAnsiString> FCatalogueErrors;
    std::unique_ptr<TMotionCmdSelection> FSelection;
    TParameter* FMCSWTreeID = nullptr;
    std::unique_ptr<TServiceClient> FParameterClient, FVariableClient, FStatusClient;
    std::unique_ptr<TMxTask> WorkTask;
    std::unique_ptr<TMxSignal> WorkSignal;
    TControlPanelWorkState FWorkState = ssReady;
    std::uint32_t PendingRequest = 0;
    int ReadyCounter = 0;
    std::array<bool, 16> FCtrlFixCopyMaskRom{};
    std::array<TParameter*, 16> FCtrlFixCopyMaskParArr{};
    std::array<TParameter*, 16> FCtrlIntfCopyMaskParArr{};
    std::array<TParameter*, 20> FMCIOX4ParArr{};
    std::array<TParameter*, 20> FMCIOLogicX4ParArr{};
    TParameter* FRunModePar = nullptr;
    std::array<TParameter*, 4> F16BitScalePar{};
    std::array<MyAnsiString, 16> FCtrlFlagCaptionArr, FStatusFlagCaptionArr;
    std::array<TWarning, 16> FWarningArr;
    TVarItem *FCtrlFixVarItem = nullptr, *FCtrlFixCopyMaskVarItem = nullptr, *FActCtrlVarItem = nullptr;
    TVarItem *FRunModeVar = nullptr, *FOPStateVar = nullptr;
    TVarItem *FPCMotionCmdHeaderVar = nullptr, *FPCMotionCmdParDataStrVar = nullptr, *FActMotionCmdHeaderVar = nullptr;
    std::array<TVarItem*, 8> FActMotionCmdParDataArr{};
    int FNrOfMotionCmdPars = 8;
    std::vector<TVarItem*> FCyclicReadVarItemList;
    int CyclicReadIndex_ = 0;
    bool FAllVariablesValid = false;
    std::int32_t FActCtrlFixCopyMask = 0, FActCtrlFix = 0, FActCtrlWord = 0, FActStatWord = 0, FOPStateWord = 0;
    MyAnsiString FActPosValueString = "xxx", FDemPosValueString = "xxx", FForceFactorValueString = "xxx",
                 FMotorCurrentString = "xxx";
    std::unique_ptr<TError> FError;
    std::int32_t FWarnCodeValue = 0;
    MyAnsiString FLogSupVoltageString = "xxx", FMotSupVoltageString = "xxx";
    int FprCtrlFixCopyMaskFlagToBeSet = 0, FprCtrlFixCopyMaskFlagToBeCleared = 0, FprCtrlFixFlagToBeSet = 0,
        FprCtrlFixFlagToBeCleared = 0;
    int FModifyFlag = 0;
    std::int32_t FActMotionCmdHeader = 0;
    bool FAutoIncCountNibble = false;
    std::int32_t FRunModeRomValue = 0, FRunModeRamValue = 0;
    std::int32_t MCSWTreeIDValue = -1;
    // IO words and their positions in the cyclic list (-1: absent), in the
    // order DigInpForceMask, DigInpForceValue, DigOutForceMask,
    // DigOutForceValue, X4OutMask, IOStateWord, DigInpWord, DigOutWord.
    std::array<std::int32_t, 8> FIOWords{};
    std::array<int, 8> FIOIndex{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<TVarItem*, 8> FIOVars{};
    std::unique_ptr<TServiceProvider> FServiceProvider;
    int SetIOForceMaskIndex = 0, SetIOForceValueIndex = 0;
    bool FUpdateOpen = false;
    bool FTaskStarted = false;
    std::int32_t FCopyMaskRead = 0; // 6001 as read by the copy-mask sequence
};

// The reference document as text (lines ending in CR LF): per command of
// the catalogue (the custom command is not listed) its name, IDs, size and
// description in Language (falling back to "English"), and a table of the
// header and the parameters with offsets, types and increment units.
MyAnsiString MotionCmdListHtml(const TMotionCmdCatalogue& Catalogue, TUnitService* AUnitService,
                               const MyAnsiString& Language);

// Writes MotionCmdListHtml into FileName (a stored name), creating or
// overwriting it; a file that cannot be written raises.
void CreateHtmlMotionCmdListDoc(const TMotionCmdCatalogue& Catalogue, const MyAnsiString& FileName,
                                TUnitService* AUnitService, const MyAnsiString& Language);

} // namespace vo
