#pragma once
// The values of one parameter class of a drive (the subtree below a class
// directory) on their way between the drive's parameter service and a stored
// dictionary: configuration files (through the data interface "Parameters",
// ParDatIntf.h) and parameter class files (the parameter view's save and
// load of one class).
//
// Export (GetData) lists every valid parameter of the subtree, lets the
// service read again the ones that became invalid and takes for each its
// value, default, minimum and maximum as "SCALED" texts in SI without the
// unit, its unit's UUID and its address usage. An item that cannot be read
// is left out; the user is told once which ones.
//
// Import (PutData) compares each stored value with the destination
// parameter, clips integers to the destination's limits, falls back to
// defaults where a choice no longer exists, sets the destination's
// ROM-writable parameters of the imported class that the source did not
// have to their defaults, writes everything in one modify pass and records
// every difference in the import log (ImpWarn.h). Only parameters of the
// imported class are defaulted: importing one class never touches another.
//
// Stored form: "ParameterTreeData" -> [D /DataArray [A records] /TreeName ''],
// each record with "Attribute", "Caption", "Data", "Default", "Max", "Min",
// "UPID" and "UUID"; items with a master UPID above 0xFFFF are not stored.
// A parameter whose value is a UPID is stored as the master UPID of the
// parameter or variable it names and read back as the device UPID that
// object has on the destination.
//
// The object is a client of the parameter service, so its reads and writes
// take their turn with the views'. GetData and PutData return at once; the
// response comes from a later step on the main scheduler. GUI thread only.
#include "kernel/Object.h"
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vo {

class TParameter;
class TParameterService;
class TServiceClient;
class TSLDictionary;
class TSLNamedCollection;

// One parameter's stored values.
struct TParameterDataItem {
    std::int32_t UPID = 0; // master UPID
    MyAnsiString Caption; // the parameter's path
    MyAnsiString Data;
    MyAnsiString Default;
    MyAnsiString Min; // integers only
    MyAnsiString Max; // integers only
    std::int32_t UUID = 0; // the unit's UUID (integers only)
    std::int32_t Attribute = 0; // address usage in the system it was read from
    // The file's Data kept letters code page 1252 lacks: Data holds "?" for
    // them, and the import refuses the value (TextRefusal).
    bool LettersReplaced = false;
};

enum class TParameterTreeDataState : std::uint8_t { stReady,
                                                    stGet,
                                                    stPut,
                                                    stLoad,
                                                    stSave };

class TParameterTreeData;
using TParameterTreeDataResponse = std::function<void(TParameterTreeData& Sender)>;

class TParameterTreeData : public TObject {
public:
    TParameterTreeData();
    ~TParameterTreeData() override;
    TParameterTreeData(const TParameterTreeData&) = delete;
    TParameterTreeData& operator=(const TParameterTreeData&) = delete;

    static const char* ClassName() { return "TParameterTreeData"; }

    // Removes the items and the tree name; "TParameterTreeData.Clear: is not
    // allowed in this state" while an operation runs.
    void Clear();
    // Starts an export of Root's subtree. "TParameterTreeData.GetData: wrong
    // state" while an operation runs (PutData says the same).
    void GetData(TParameterService& Service, TParameter& Root, TParameterTreeDataResponse Response);
    // Starts an import of the items. AClass: the destination's class
    // directory whose parameters the source lacks are set to their defaults;
    // nullptr: the classes (the nearest class directory, else the level-1
    // directory) of the destination parameters found for the items.
    void PutData(TParameterService& Service, TParameterTreeDataResponse Response, TParameter* AClass = nullptr);

    // Appends an item. A tree name other than the items' raises
    // "Parameter ......" (a class comes from one module tree).
    TParameterDataItem& AddParameter(std::int32_t AUPID, const MyAnsiString& ATreeName);

    // Adds the "ParameterTreeData" entry.
    void WriteToDict(TSLDictionary& Dict);
    // Replaces the items by those of the "ParameterTreeData" entry, UPID
    // values translated for AService (nullptr: the service worked for last).
    // A missing or malformed entry raises before the items are cleared.
    void ReadFromDict(TParameterService* AService, const TSLNamedCollection& Dict);
    // A class file: a dictionary holding only the "ParameterTreeData" entry.
    void SaveToFile(const MyAnsiString& FileName);
    void LoadFromFile(const MyAnsiString& FileName, TParameterService* AService = nullptr);

    TParameterTreeDataState State() const noexcept { return FState; }
    const std::vector<TParameterDataItem>& Items() const noexcept { return FDataList; }
    const MyAnsiString& TreeName() const noexcept { return FTreeName; }
    TParameterService* Service() const noexcept { return FParameterService; }
    // Set while the last operation was cut short by an error (its text).
    const MyAnsiString& LastError() const noexcept { return FLastError; }
    // Items the last export could not read ("<path> (<master UPID>): <reason>").
    const std::vector<MyAnsiString>& Unread() const noexcept { return FUnread; }

    // The service goes away: an operation on it has ended, and it is no
    // longer the one a load translates for.
    void ForgetService(const TParameterService& AService);

    // Marks a class-file transfer of the parameter view; kept, not used here.
    bool UserFlag() const noexcept { return FUserFlag; }
    void SetUserFlag(bool Value) noexcept { FUserFlag = Value; }

private:
    void Work(TServiceClient& Client);
    void ServiceClientNotify();
    void UpdateParameters(TServiceClient& Client);
    void ReadParameterData();
    void WriteParameters(TServiceClient& Client);
    void ReportRefusal();
    // Adds the entries the import collected to the log; CutOff: the import
    // ended part-way, and the entries that tell what a write of a parameter
    // not written would have done are left out.
    void FlushLog(bool CutOff);
    void ReadBack(TServiceClient& Client);
    void Finish();
    void Fail(TServiceClient& Client, const MyAnsiString& Error);
    void CheckReady(const char* Operation);
    // An operation whose service went away meanwhile has ended.
    void RecoverLostService();
    bool InClass(const TParameter& P, const std::vector<TParameter*>& Classes) const;

    TRef<TSLDictionary> FRecDef;
    MyAnsiString FTreeName;
    std::vector<TParameterDataItem> FDataList;
    bool FUserFlag = false;
    TParameterService* FParameterService = nullptr;
    std::unique_ptr<TServiceClient> FServiceClient;
    TParameterTreeDataState FState = TParameterTreeDataState::stReady;
    std::int32_t WorkStep = 0;
    TParameter* WorkRoot = nullptr;
    TParameter* FPutClass = nullptr;
    bool FPrepared = false; // a modify opened, not yet executed
    bool FUpdatePrepared = false;
    TParameterTreeDataResponse RespProc;
    MyAnsiString FLastError;
    std::vector<MyAnsiString> FUnread;
    // The log entries of the import under way, added once its writes have
    // ended (Writes: the parameter whose write the entry tells of; Note:
    // the entry is also a note of the import's result message).
    struct TPendingEntry {
        std::int32_t Type = 0;
        MyAnsiString Path;
        std::int32_t UPID = 0;
        MyAnsiString Msg;
        const TParameter* Writes = nullptr;
        bool Note = false;
    };
    std::vector<TPendingEntry> FPending;
    // What each write of the import put into its parameter, in words
    // ("12.5, the configuration's value").
    std::unordered_map<const TParameter*, MyAnsiString> FWrittenAs;
};

// The program's one instance, made on first use (never freed).
TParameterTreeData& ParameterTreeData();
// The instance when it has been made, else nullptr.
TParameterTreeData* ParameterTreeDataIfMade();

} // namespace vo
