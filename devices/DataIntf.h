#pragma once
// Data interfaces and data items of configuration files (.vkc).
//
// A service contributes to and takes from a configuration through a
// TDataInterface it registers with the configuration transfer: one or more
// item types, the items it can export now (selected through FImpExpList),
// and one Execute step per command of the execute control (FCommand):
//   4 begin, 2 export one item (FData the item), 5 prepare an import of the
//   item, 3 import one item, 7 end.
// An interface that must wait for the drive calls Wait on the control, sets
// FStatus non-zero and calls Continue when the drive has answered.
//
// The services of later layers reach the device layer only through the
// abstract seams below, implemented by those services and found by their
// service names: the parameter service ("ParameterService"), the import
// warnings log, the command table's save check ("CommandTableService") and
// the curve service's download state ("CurveService").
#include "kernel/Object.h"
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

#include <cstdint>
#include <vector>
#include <utility>

namespace vo {

class TDevice;
class TExecuteControl;
class TSLDictionary;

enum TDataInterfacePermissionItem : uint8_t { ipOnline = 1,
                                              ipOffline = 2 };
using TDataInterfacePermission = uint8_t; // a set of the items above

class TDataItem : public TObject {
public:
    TDataItem() = default;
    ~TDataItem() override;
    // A new dictionary with an empty "Info".
    void CreateDataDict();
    // Releases the old dictionary and retains the new one.
    void AssignDataDict(TSLDictionary* ADict);
    TSLDictionary* DataDict() const { return FDataDict.Get(); }
    // Raises "TDataItem.GetInfoDict: no data dictionary".
    TSLDictionary* GetInfoDict() const;
    MyAnsiString GetTypeName() const;
    void SetTypeName(const MyAnsiString& Value);
    int32_t GetVersion() const;
    void SetVersion(int32_t Value); // stored as an unsigned 16-bit value
    MyAnsiString GetDataName() const;
    void SetDataName(const MyAnsiString& Value);
    MyAnsiString GetDataPath() const;
    void SetDataPath(const MyAnsiString& Value);

private:
    TRef<TSLDictionary> FDataDict;
};

class TDataInterface : public TObject {
public:
    ~TDataInterface() override = default;
    virtual const char* ClassName() const { return "TDataInterface"; }
    virtual int GetTypeCount() = 0;
    virtual MyAnsiString GetTypeName(int AIndex) = 0;
    virtual int GetDataCount() = 0;
    virtual void Execute(TExecuteControl& ExecCtrl) = 0;
    virtual void GetDataInfo(int AIndex, TDataItem& ADataItem) = 0;

    bool GetImpExpDataAt(int Index) const;
    void SetImpExpDataAt(int Index, bool Value);
    void ClearImpExpList() { FImpExpList.clear(); }
    void AddToImpExpList(const MyAnsiString& AStr) { FImpExpList.push_back(AStr); }
    int ImpExpCount() const { return static_cast<int>(FImpExpList.size()); }

    bool Backup() const { return FBackup; }
    void SetBackup(bool Value) { FBackup = Value; }
    const std::vector<MyAnsiString>& ImpExpList() const { return FImpExpList; }
    void SetImpExpList(std::vector<MyAnsiString> Value) { FImpExpList = std::move(Value); }
    const MyAnsiString& Caption() const { return FCaption; }
    void SetCaption(MyAnsiString Value) { FCaption = std::move(Value); }
    TExecuteControl* CurrentExecCtrl() const { return FCurrentExecCtrl; }
    void SetCurrentExecCtrl(TExecuteControl* Value) { FCurrentExecCtrl = Value; }
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t Value) { FImageIndex = Value; }
    const TDataInterfacePermission& ImportPermission() const { return FImportPermission; }
    void SetImportPermission(TDataInterfacePermission Value) { FImportPermission = std::move(Value); }
    const TDataInterfacePermission& ExportPermission() const { return FExportPermission; }
    void SetExportPermission(TDataInterfacePermission Value) { FExportPermission = std::move(Value); }
    int32_t MinUserPermissionImport() const { return FMinUserPermissionImport; }
    void SetMinUserPermissionImport(int32_t Value) { FMinUserPermissionImport = Value; }
    int32_t MinUserPermissionExport() const { return FMinUserPermissionExport; }
    void SetMinUserPermissionExport(int32_t Value) { FMinUserPermissionExport = Value; }

private:
    bool FBackup = false;
    std::vector<MyAnsiString> FImpExpList; // "TRUE" / "FALSE" per exportable item
    MyAnsiString FCaption;
    TExecuteControl* FCurrentExecCtrl = nullptr;
    int32_t FImageIndex = 0;
    TDataInterfacePermission FImportPermission = ipOnline | ipOffline;
    TDataInterfacePermission FExportPermission = ipOnline | ipOffline;
    int32_t FMinUserPermissionImport = 1;
    int32_t FMinUserPermissionExport = 1;
};

// ------------------------------------------------------------------ seams

// A device service that contributes to configuration files: its data
// interface (nullptr while it has none). A transfer registers the interfaces
// of a device's services through this (TConfigTransfer::RegisterServiceInterfaces).
class TDataInterfaceSource {
public:
    virtual ~TDataInterfaceSource() = default;
    virtual TDataInterface* GetDataInterface() = 0;
};

// One parameter of the device as the configuration needs it. The getters
// raise "Parameter not valid" while it holds no value: callers ask GetValid
// first.
class TConfigParameter {
public:
    virtual ~TConfigParameter() = default;
    virtual MyAnsiString GetStrValue() = 0;
    virtual int64_t GetIntValue() = 0;
    virtual bool GetValid() { return true; }
    // Why it holds no value, naming the drive and the parameter ("" while it
    // holds one).
    virtual MyAnsiString NotValidText() { return {}; }
};

// The parameter service ("ParameterService"): the parameter with a master
// UPID, or nullptr; never raises.
class TParameterLookup {
public:
    virtual ~TParameterLookup() = default;
    virtual TConfigParameter* FindConfigParameter(int32_t UPID) = 0;
};

// The import warnings log (one per program).
class TImportWarnings {
public:
    virtual ~TImportWarnings() = default;
    // The log keeps the import of each drive apart (two drives may import at
    // the same time): Select makes the import into the drive named Drive the
    // one the other operations act on (its entries and AFileName), keeping
    // the one before. Reach the log through ImportWarnings(Device), which
    // selects; a step selects again after anything that lets other tasks
    // run (a question, a wait). Nothing here.
    virtual void Select(const MyAnsiString& Drive) { (void)Drive; }
    virtual void Clear() = 0;
    // The name recorded in the log; after SaveWarnings the log file's path.
    MyAnsiString AFileName;
    virtual void SaveWarnings(bool ShowMessage) = 0;
    virtual int MsgCount() = 0;
    // One entry of an import: 1 Info, 2 Warning, 3 Change, 4 Error (a part
    // that failed); the parameter's path and UPID. Nothing here.
    virtual void Add(int32_t AMsgType, const MyAnsiString& APath, int32_t AUPID, const MyAnsiString& AMsg) {
        (void)AMsgType, (void)APath, (void)AUPID, (void)AMsg;
    }
    virtual void UpdateAll() = 0;
    // Shows the warnings window (the import's "ShowLogFile" button).
    virtual void ShowWindow() {}
    // The entries that say a part of the import did not go in as the file
    // has it (warnings, errors, values changed to fit the drive), one line
    // each in words ("Warning: <path> (UPID 0A1Fh): <message>"), in the
    // order added. None here.
    virtual std::vector<MyAnsiString> ProblemLines() const { return {}; }
};
// The program's log; a log installed through SetImportWarningsMaker is made
// here when first asked for.
TImportWarnings* ImportWarnings();
// The same with the import into Device selected (TImportWarnings::Select).
TImportWarnings* ImportWarnings(const TDevice& Device);
// Installs Log (and drops a maker not yet called); returns the log before.
TImportWarnings* SetImportWarnings(TImportWarnings* Log);
// Installs a log that is made when it is first asked for (a window that a
// start without an import does not pay for): Maker is called once, by the
// first ImportWarnings(). Drops the log installed before.
using TImportWarningsMaker = TImportWarnings* (*)();
void SetImportWarningsMaker(TImportWarningsMaker Maker);

// The command-table service ("CommandTableService"): true when an export may
// go on (asks the user itself).
class TCommandTableSaveCheck {
public:
    virtual ~TCommandTableSaveCheck() = default;
    virtual bool SaveAbortCheck() = 0;
    // The raw data export: the table is offered (the service is not
    // disabled), some slot holds an entry; the entries'
    // "@StartObject,CommandTableEntry" blocks are appended to the text file
    // FileName (raises on file errors, naming the file ShownName: the one
    // the user chose, where FileName stands in for it).
    virtual bool GetEnabled() const = 0;
    virtual bool GetCmdsExistingOnPC() const = 0;
    virtual void WriteRawDataToFile(const MyAnsiString& FileName, const MyAnsiString& ShownName) const = 0;
};

// The curve service ("CurveService").
class TCurveDownloadState {
public:
    virtual ~TCurveDownloadState() = default;
    virtual int GetNumberOfHelpCurves() = 0;
    virtual int GetNumberOfDownloadCurves() = 0;
    virtual bool GetDownloadDone() = 0;
    virtual bool AreIDUnique() = 0;
    // The raw data export: the name and ID of the help curve (Help) or
    // download curve at Index, and its "@StartObject,Curve" block appended
    // to the file FileName (errors name it ShownName, as the command table's
    // above).
    virtual MyAnsiString GetCurveName(bool Help, int Index) {
        (void)Help, (void)Index;
        return {};
    }
    virtual int32_t GetID(bool Help, int Index) {
        (void)Help, (void)Index;
        return 0;
    }
    virtual void WriteRawDataToFile(bool Help, int Index, const MyAnsiString& FileName, const MyAnsiString& ShownName) {
        (void)Help, (void)Index, (void)FileName, (void)ShownName;
    }
};

} // namespace vo
