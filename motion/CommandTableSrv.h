#pragma once
// The command table: numbered slots 1..N (N at most 255) of the drive's
// table of motion commands, each empty or holding one entry (a name, a
// command of the motion-command catalogue with its parameter values, and
// the number of the entry that follows it). TCommandTable keeps the PC copy
// of the slots: editing (entries, deletion, copy/cut/paste of a
// multi-selection), the 64-byte drive image of an entry, the transfer
// dictionary the reader and writer scripts and configuration files use, and
// the raw-data export blocks. TCommandTableManager holds the record
// definition of one entry.
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "kernel/Object.h"
#include "motion/ControlPanelMan.h"
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <utility>

namespace vo {

class TSLDictionary;
class TSLRecord;
class TCommandTable;
class TDeviceUnit;
class TParameterService;
class TVariableService;

// Largest slot count of a table.
inline constexpr int MaxCommandTableEntries = 255;
// The version ID every stored entry carries.
inline constexpr std::int32_t CommandTableEntryVersionID = 0xA701;
// Bytes of one entry in the drive.
inline constexpr int CommandTableEntryImageSize = 64;
// The type name of an entry record.
inline constexpr const char* CommandTableEntryRecordType = "CommandTableEntry";

class TCommandTableManager : public TObject {
public:
    TCommandTableManager();
    ~TCommandTableManager() override;
    // A fresh entry record: "EntryDefined" false, "EntryVersionID" -1,
    // "Name" empty, the IDs -1, "MotionCmdParArray" nothing, "NextSeqCmdID" -1.
    TRef<TSLRecord> CreateEntryRecord() const;
    const TSLDictionary& TableEntryRecDef() const { return *FTableEntryRecDef; }

    TObject* ModelView() const { return FModelView; }
    void SetModelView(TObject* Value) { FModelView = Value; }

private:
    TObject* FModelView = nullptr; // the window's view factory (set by the GUI)
    TRef<TSLDictionary> FTableEntryRecDef;
};

// The program-wide manager (created on first use).
TCommandTableManager& CommandTableManager();

struct TCommandTableEntry : public TObject {
    explicit TCommandTableEntry(TCommandTable* ATable = nullptr) : FCommandTable(ATable) {}

    // The 32-byte parameter image of the values.
    MyAnsiString ParImage() const;
    // The entry's 64 bytes in the drive (see CommandTableSrv.cpp).
    std::string DriveImage() const;
    // Caption of parameter AParIndex (0-based); empty past the list.
    MyAnsiString GetParCaption(int AParIndex) const;
    // The value by the parameter's default display mode (DEC and HEX; a
    // SCALED value is shown in decimal unless the table has a unit text
    // hook); empty past the list.
    MyAnsiString GetParValueString(int AParIndex) const;
    // "HEX" (any case): 8 hexadecimal digits and "h"; else signed decimal.
    static MyAnsiString GetRawDataValueStr(const MyAnsiString& DispMode, std::int64_t Value);
    // Caption (the short one when Short and not empty), ": " and the value
    // with a check of what it names: a UPID (" (caption)", " No Write
    // Permission!", " Unknown!"), a value scaled by the UPID of another
    // parameter (a boolean adds " (True)"/" (False)"), an entry number
    // (" (name)", " Not Existing!", " Invalid Value!"). Warnflag tells the
    // caller to mark the cell. The display modes are the program-wide ones
    // the table holds; APermission goes to the UPID lookup.
    MyAnsiString GetCmdParDesc(int AParIndex, bool Short, bool& Warnflag, std::uint8_t APermission) const;
    // Caption, then ", short caption: value" per parameter, each value
    // converted by its unit in the program's unit system, with a blank and
    // the unit caption when there is one; "" without command.
    MyAnsiString GetMotionCmdString() const;
    // Master and sub ID as stored (the custom IDs for the custom command).
    std::int32_t MasterID() const;
    std::int32_t SubID() const;
    bool IsCustom() const;

    TCommandTable* FCommandTable;
    bool FCmdExistingOnPC = false;
    bool FSelected = false;
    MyAnsiString FCmdName;
    const TMotionCmd* FMotionCmd = nullptr;
    std::int32_t FCustomMotionCmdMasterID = 0;
    std::int32_t FCustomMotionCmdSubID = 0;
    TMotionCmdParValueList FMotionCmdParValueList;
    std::int32_t FNextSeqCmdID = -1;
};

// One choice of a radio group or an enumeration variable.
struct TCTChoice {
    std::int64_t Value = 0;
    MyAnsiString Caption;
};

// What a device UPID names, as far as a command parameter needs it.
struct TCTUPIDTarget {
    MyAnsiString Caption;
    bool RamWritable = true; // bit 1 of the address usage
    bool IsBoolean = false;
    bool IsVariable = false;
    MyAnsiString ParentCaption{}; // directory or section; empty: none
    // How a value scaled by this UPID is shown: an integer in its display
    // mode (SCALED through its unit), a choice with the caption of the
    // matching one; other kinds as raw data.
    enum class TKind : std::uint8_t { Other,
                                      Integer,
                                      RadioBit,
                                      Radio16,
                                      Radio32,
                                      Enum8,
                                      Enum16 };
    TKind Kind = TKind::Other;
    bool IsUnsigned = false; // integers: the low 32 bits, unsigned
    TDispMode DispMode = TDispMode::DEC;
    std::int32_t UnitUUID = 0;
    // The choices of a radio group or an enumeration (the visible, readable
    // ones of a group).
    std::vector<TCTChoice> Choices{};
};
using TCTUPIDLookup = std::function<std::optional<TCTUPIDTarget>(std::int32_t UPID, std::uint8_t Permission)>;
// What a UPID names among a device's parameters (visible, readable with
// Permission) and then its variables (they and their section readable with
// Permission and 15h); none: nothing. Either service may be missing.
std::optional<TCTUPIDTarget> FindDeviceUPIDTarget(TParameterService* Pars, TVariableService* Vars, std::int32_t UPID,
                                                  std::uint8_t Permission);

enum class TMultiSelectionPurpose { mspCopySelection,
                                    mspCutSelection };

// Reads every parameter of a list back out of a parameter image made by
// CreateMotionCmdParRawDataStr: each at its offset from the first
// parameter's, the base the packing used.
void ReadParValuesFromImage(TMotionCmdParValueList& AList, const MyAnsiString& Image);

class TCommandTable : public TObject {
public:
    // AMaxEntries below 0 (not given) gives 255; above 255 is clamped to 255.
    explicit TCommandTable(int AMaxEntries = -1);
    ~TCommandTable() override;
    TCommandTable(const TCommandTable&) = delete;
    TCommandTable& operator=(const TCommandTable&) = delete;

    // The catalogue whose command-table categories give the commands; its
    // custom command becomes FCustomMotionCmd.
    void SetCatalogue(const TMotionCmdCatalogue* ACatalogue);
    const TMotionCmd* CustomMotionCmd() const { return FCustomMotionCmd; }

    int GetMaxNumOfEntries() const { return FMaxNumOfEntries; }
    // Slot Index (1-based); no range check beyond the usable slots' array.
    TCommandTableEntry& GetCommandTableEntry(int Index) { return *FCommandTableArray.at(static_cast<std::size_t>(Index - 1)); }
    const TCommandTableEntry& GetCommandTableEntry(int Index) const {
        return *FCommandTableArray.at(static_cast<std::size_t>(Index - 1));
    }
    bool GetCmdsExistingOnPC() const;

    // The first command of the command-table categories with both IDs;
    // none: the custom command (nil before a catalogue is set).
    const TMotionCmd* GetCTMotionCmdWithID(std::int32_t MasterID, std::int32_t SubID) const;
    // One value per parameter of Cmd with its default value: the default
    // text converted by the parameter's unit (FindUnit) in SI units; a
    // 16-bit scaled parameter (UUID below 0), or a text that is no number,
    // starts at 0.
    void InitMotionCmdParListForNewCmd(const TMotionCmd* Cmd, TMotionCmdParValueList& List) const;
    void InitDefaultMotionCmd(const TMotionCmd*& AMotionCmd, TMotionCmdParValueList& List) const;
    void InitTableEntry(int AIndex);
    void CopyMotionCommandInfoFromTableEntry(const TCommandTableEntry& AEntry, const TMotionCmd*& AMotionCmd,
                                             TMotionCmdParValueList& List) const;
    void SetTableEntryData(int AIndex, const MyAnsiString& AName, const TMotionCmd* ACmd,
                           const TMotionCmdParValueList& AParValueList, std::int32_t ANextSeqCmdID);
    void SetCustomCmdTableEntryData(int AIndex, const MyAnsiString& AName, std::int32_t AMasterID,
                                    std::int32_t ASubID, const TMotionCmdParValueList& AParValueList,
                                    std::int32_t ANextSeqCmdID);
    void DeleteTableEntry(int AIndex);
    void DeleteAll();

    void BeginMultiSelection();
    void AddToMultiSelection(int AIndex);
    void EndMultiSelectionForDeletion();
    void EndMultiSelectionForCopy();
    void EndMultiSelectionForCut();
    void ClearMultiSelection();
    void PasteMultiSelection(int AIndex);

    // Adds "CommandTableArray": one entry record per usable slot.
    void SaveTableToDict(TSLDictionary& Dict) const;
    // Loads the slots from "CommandTableArray" (nothing without it): entry
    // records, or the dictionaries of configuration files written before.
    void LoadTableFromDict(const TSLDictionary& Dict);

    // The raw-data blocks of every entry, in slot order.
    void WriteRawData(std::ostream& Out) const;
    // Appends them to a text file; file errors raise, naming the file
    // ShownName (empty: FileName).
    void WriteRawDataToFile(const MyAnsiString& FileName, const MyAnsiString& ShownName = {}) const;

    // The parameter or variable a device UPID names (none: not known).
    TCTUPIDLookup FindUPIDTarget;
    // The device unit of a unit UUID (none: not known): scaled values are
    // shown through it in the program's unit system.
    std::function<const TDeviceUnit*(std::int32_t UUID)> FindUnit;
    // The program-wide display modes of UPIDs and raw data ("HEX", "DEC").
    MyAnsiString UPIDDispMode = "HEX";
    MyAnsiString RawDataDispMode = "DEC";

    // Update bracket around every change (the service's provider).
    std::function<void()> OnBeginUpdate;
    std::function<void()> OnEndUpdate;

    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    int SelectedTableEntry() const { return FSelectedTableEntry; }
    void SetSelectedTableEntry(int Value) { FSelectedTableEntry = Value; }
    bool MultiSelectionValid() const { return FMultiSelectionValid; }
    void SetMultiSelectionValid(bool Value) { FMultiSelectionValid = Value; }
    const TMultiSelectionPurpose& MultiSelectionPurpose() const { return FMultiSelectionPurpose; }
    void SetMultiSelectionPurpose(TMultiSelectionPurpose Value) { FMultiSelectionPurpose = std::move(Value); }
    int MultiSelectionNoOfEntries() const { return FMultiSelectionNoOfEntries; }
    void SetMultiSelectionNoOfEntries(int Value) { FMultiSelectionNoOfEntries = Value; }

private:
    class TUpdate;
    void BeginUpdate() const;
    void EndUpdate() const;
    void DeleteEntry(TCommandTableEntry& E);
    void CopyTableEntry(const TCommandTableEntry& From, TCommandTableEntry& To);
    bool ValidSlot(int AIndex) const { return AIndex >= 1 && AIndex <= FMaxNumOfEntries; }

    int FMaxNumOfEntries;
    const TMotionCmdCatalogue* FCatalogue = nullptr;
    const TMotionCmd* FCustomMotionCmd = nullptr;
    std::vector<std::unique_ptr<TCommandTableEntry>> FCommandTableArray;

private:
    bool FModified = false;
    int FSelectedTableEntry = 1;
    bool FMultiSelectionValid = false;
    TMultiSelectionPurpose FMultiSelectionPurpose = TMultiSelectionPurpose::mspCopySelection;
    int FMultiSelectionNoOfEntries = 0;
};

} // namespace vo

// ---------------------------------------------------------------- service

namespace vo {

class TControlPanelService;
class TCTDataInterface;
class TModelItem;
class TModuleService;
class TMxSignal;
class TMxTask;
class TParameterService;
class TScriptTaskInterface;
class TServiceProvider;
class TStatusService;
class TUnitService;
class TVariableService;

enum class TCTWorkState : std::uint8_t { ssDisabled,
                                         ssReady,
                                         ssUpload,
                                         ssDownload };

// The device's command table ("CommandTableService"): the PC copy of the
// table, moved from and into the drive by the archived reader and writer
// scripts.
class TCommandTableService : public TDeviceService,
                             public TDataInterfaceSource,
                             public TCommandTableSaveCheck {
public:
    static constexpr int ModelImageIndex = 40;
    static constexpr const char* ReaderScript = "archive://Archives\\CommandTable\\CommandTableReader.sct";
    static constexpr const char* WriterScript = "archive://Archives\\CommandTable\\CommandTableWriter.sct";

    TCommandTableService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TCommandTableService() override;
    const char* ClassName() const override { return "TCommandTableService"; }

    void StartUp(bool& Wait) override;
    void ShutDown(bool& Wait) override;
    // A table of an online drive changed and not downloaded.
    std::vector<MyAnsiString> UnsavedWork() const override;
    void Kill() override;
    TDataInterface* GetDataInterface() override;

    bool GetReady() const { return WorkState == TCTWorkState::ssReady; }
    TCTWorkState GetWorkState() const { return WorkState; }
    bool GetEnabled() const override { return FServiceStatus != dsDisabled; }
    void Upload(bool Debug);
    void Download(bool Debug, std::function<void()> Resp = {});
    // Whether the last download went through (the table written and saved
    // in the drive's flash); read by its response.
    bool LastDownloadOk() const { return FLastDownloadOk; }
    void DeleteTable();
    bool SaveAbortCheck() override;
    bool GetCmdsExistingOnPC() const override { return FTable && FTable->GetCmdsExistingOnPC(); }
    void WriteRawDataToFile(const MyAnsiString& FileName, const MyAnsiString& ShownName) const override;
    int GetMaxNumOfEntries() const { return FTable ? FTable->GetMaxNumOfEntries() : 0; }

    // The slots (exist once start-up found the module service).
    TCommandTable* Table() const { return FTable.get(); }
    TServiceProvider& Provider() { return *FServiceProvider; }
    TModelItem* Model() const { return FModel; }
    TModuleService* ModuleService() const { return FModuleService; }
    TControlPanelService* ControlPanelService() const { return FControlPanelService; }
    bool Online() const;

    // The table as the scripts exchange it: {"InfoDict": {"Type", "Version"},
    // "DataDict": {"CommandTableArray"}}.
    TRef<TSLDictionary> CreateTransferDict() const;

    // Takes over what the reader script left: a "Command Table" of version 1
    // replaces the slots; another version is refused with a message; any
    // other result changes nothing. The table then counts as unmodified
    // (unless nothing was recognised).
    void ApplyUploadResult(TSLObject* Result);

    TExecuteControl* CurrentExecCtrl = nullptr;
    bool FModified() const { return FTable && FTable->Modified(); }

private:
    friend class TCTDataInterface;
    void Execute();
    void Signal();
    void PrepareScriptTask(const char* Name);
    void ScriptTaskResponse(TScriptTaskInterface& Task);
    // A transfer asked for and not begun ends untried (the drive leaves):
    // a download is told and answered as failed.
    void DropTransferAtLogout();
    // A stop that waited for the transfer ends once nothing runs.
    void EndOfWork();
    void CallResp();
    void CreateTable();

    TModuleService* FModuleService = nullptr;
    TUnitService* FUnitService = nullptr;
    TStatusService* FStatusService = nullptr;
    TParameterService* FParameterService = nullptr;
    TVariableService* FVariableService = nullptr;
    TControlPanelService* FControlPanelService = nullptr;
    std::unique_ptr<TCTDataInterface> DataInterface;
    std::function<void()> FResp;
    std::unique_ptr<TMxTask> WorkTask;
    std::unique_ptr<TMxSignal> WorkSignal;
    TCTWorkState WorkState = TCTWorkState::ssReady;
    bool DebugMode = false;
    std::unique_ptr<TScriptTaskInterface> ScriptTask;
    std::unique_ptr<TServiceProvider> FServiceProvider;
    std::unique_ptr<TCommandTable> FTable;
    bool FTransferRunning = false;
    bool FShutDownRequest = false; // the stop waits for the transfer's end
    bool FLastDownloadOk = false;
    std::shared_ptr<bool> FAlive;
};

class TCTDataInterface : public TDataInterface {
public:
    explicit TCTDataInterface(TCommandTableService& AOwner) : FOwner(AOwner) {}
    const char* ClassName() const override { return "TCTDataInterface"; }
    int GetTypeCount() override { return 1; }
    MyAnsiString GetTypeName(int) override { return "Command Table"; }
    int GetDataCount() override { return 1; }
    void Execute(TExecuteControl& ExecCtrl) override;
    void GetDataInfo(int AIndex, TDataItem& ADataItem) override;

    bool TableToDownloadFound = false;

private:
    TCommandTableService& FOwner;
};

} // namespace vo
