#pragma once
// The work both log services of a device do alike (the message log
// "MessagesService" and the error log "ErrorsService"): start-up with the
// log telegram 04h (version and entry size, then where the rings are), a
// read cycle on request (the ring's pointer and count, the archived reader
// script "archive://Archives\Messages\MsgReader.sct" run as a script task,
// the pointer again, then the conversion of the entries), the polling of
// the drive's operating-hour counter (variables 6080 and 6081) once a
// second while a view is connected, and the data interface that writes the
// list into configuration files and reads it back for offline devices.
//
// A cycle that fails (a refused or unanswered telegram, a short reply, an
// entry size the ring cannot hold, a failed or missing script) logs an error
// line, tells the views and returns to ssReady; during start-up it puts the
// service into dsError. Why it failed stays for the views (ReadFailure: a
// drive's result in its words and code) until a read ends well. The update
// bracket of the provider is closed only when a cycle opened it.
//
// Everything runs on the main scheduler in the GUI thread.
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace vo {

class TApplicationViewFactory;
class TBasicOvraService;
class TCustomPattern;
class TExecuteControl;
class TModuleService;
class TMxSignal;
class TMxTask;
class TOvraActor;
class TParameterService;
class TScriptTaskInterface;
class TServiceClient;
class TServiceProvider;
class TSLArray;
class TSLDictionary;
class TUnitService;
class TVariableService;

// The work state of a log service. The message and error services name the
// third and fourth state after their log.
enum class TLogWorkState : std::uint8_t {
    ssReady,
    ssReadVerInfo,
    ssRamInfo,
    ssRamContInfoMsg,
    ssReadMsg,
    ssCheckPtrPos,
    ssReqReadTimerVars,
    ssReadTimerVars,
    ssRamContInfoErr = ssRamContInfoMsg,
    ssReadErr = ssReadMsg
};

// PendingRequest flags.
enum TPendingReqFlag : std::uint8_t { prReadMessages = 1,
                                      prClearMessages = 2 };
// What changed in the current update pass (FUpdateRequest); views read it.
enum TUpdateReqFlag : std::uint8_t { urListView = 1,
                                     urOperatingHourCounter = 2 };

inline constexpr const char* MsgReaderScript = "archive://Archives\\Messages\\MsgReader.sct";

// What the two services call things.
struct TLogServiceNames {
    const char* Log; // "messages", "errors": in log lines
    const char* Task; // the work task
    const char* Provider;
    const char* Actor;
    int ImageIndex;
};

class TLogDataIntf;

class TLogService : public TDeviceService, public TDataInterfaceSource {
public:
    TLogService(TDevice& AOwner, TSLDictionary* AProfDict, const TLogServiceNames& Names,
                TApplicationViewFactory* View);
    ~TLogService() override;

    void StartUp(bool& Wait) override;
    void ShutDown(bool& Wait) override;
    void Kill() override;
    TDataInterface* GetDataInterface() override;

    // Asks for a read of the drive's log: ignored unless the device is
    // online; remembered while a cycle runs.
    void ReadLog();

    TServiceProvider& Provider() const { return *FServiceProvider; }
    std::uint8_t UpdateRequest() const { return FUpdateRequest; }
    const MyAnsiString& OperatingHourCounterStr() const { return FOperatingHourCounterStr; }
    // Why the last read of the log (or the start-up's questions about it)
    // failed, for the user: a result in words with its code ("the address is
    // outside the drive's memory (C3h)"), or what else went wrong; empty
    // when the last read ended well or none failed.
    const MyAnsiString& ReadFailure() const { return FReadFailure; }
    TLogWorkState WorkState() const { return WorkState_; }
    std::int32_t ServiceVersion() const { return FServiceVersion; }
    std::int32_t ItemSize() const { return ItemSize_; }
    TModelItem* Model() const { return FModel; }
    TParameterService* ParameterService() const { return FParameterService; }
    TVariableService* VariableService() const { return FVariableService; }

    // The data interface's step (command 2 saves, 3 loads).
    void DataExecute(TExecuteControl& ExecCtrl, TLogDataIntf& Intf);

protected:
    // Looks the required services up; logs its own line and returns false
    // when one is missing.
    virtual bool FindServices() = 0;
    // Called at every turn in dsStarting before anything else.
    virtual void Starting() {}
    // The services to wait for once the module service has started.
    virtual bool ServicesStarted() const = 0;
    // The pattern holder's telegram (nil: the device cannot send it).
    virtual TCustomPattern* Pattern() const = 0;
    virtual void CreatePatterns() {}
    virtual void BuildSources() = 0;
    // Reads the ring of this log out of the replies to 04 02 and 04 03.
    virtual void TakeRamInfo(const MyAnsiString& R, int AddrFieldSize) = 0;
    virtual bool ErrorLog() const = 0;
    // Converts the script's entries (the skip count already known).
    virtual void ConvertEntries(TSLArray& Arr, int Skip) = 0;
    virtual void ClearList() = 0;
    virtual void ExportToDict(TSLDictionary& Dict) const = 0;
    virtual void ImportFromDict(TSLDictionary& Dict) = 0;
    virtual TLogDataIntf& DataIntf() const = 0;

    // "couldn't start <log> service: " + Reason, dsError.
    void Fail(const MyAnsiString& Reason);
    // Opens and closes the provider's update bracket once.
    void OpenUpdate();
    void CloseUpdate();
    void AddUpdate(std::uint8_t Flags) { FUpdateRequest |= Flags; }

    TLogServiceNames Names;
    TBasicOvraService* FOvraService = nullptr;
    TModuleService* FModuleService = nullptr;
    TUnitService* FUnitService = nullptr;
    TParameterService* FParameterService = nullptr;
    TVariableService* FVariableService = nullptr;
    std::int64_t BufStartAddr = 0, BufSize = 0;

private:
    void Execute(TMxTask& Sender);
    void Wake();
    void Arm(TMxTask& Sender);
    void Request(std::uint8_t SubCommand);
    void ActorResponse(TOvraActor& A);
    void TakeReply(const MyAnsiString& R);
    void StartScript();
    void ScriptTaskResponse(TScriptTaskInterface& Task);
    // Ends a cycle that failed: an error line, the views told, ssReady.
    // Words: what the user is told (Why when empty).
    void CycleFailed(const MyAnsiString& Step, const MyAnsiString& Why, const MyAnsiString& Words = {});
    void CycleDone();
    void ContinueExecCtrl();
    void VariableClientExecute(TServiceClient& Client);
    void VariableClientUpdate(TServiceClient& Client);
    void StartVariableClient();

    std::unique_ptr<TServiceProvider> FServiceProvider;
    std::unique_ptr<TMxSignal> WorkSignal;
    TLogWorkState WorkState_ = TLogWorkState::ssReady;
    std::uint8_t PendingRequest = 0;
    std::int32_t FServiceVersion = 0, ItemSize_ = 0;
    std::int32_t PtrToNextItem = 0, NumberOfItems = 0, NewPtrPos = 0;
    std::int64_t BufferSize = 0;
    TRef<TSLDictionary> MessageDict;
    TOvraActor* Actor = nullptr;
    std::unique_ptr<TServiceClient> FVariableClient;
    std::unique_ptr<TScriptTaskInterface> ScriptTask;
    TExecuteControl* CurrentExecCtrl = nullptr;
    MyAnsiString FOperatingHourCounterStr;
    MyAnsiString FReadFailure;
    std::uint8_t FUpdateRequest = 0;
    bool FUpdateOpen = false;
    bool FTaskStarted = false;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    std::unique_ptr<TMxTask> WorkTask; // last: destroyed first
};

// The data interface of a log: one item type, one item.
class TLogDataIntf : public TDataInterface {
public:
    TLogDataIntf(TLogService& AOwner, const char* ATypeName, const char* ADataName, int AImageIndex);
    const char* ClassName() const override { return "TLogDataIntf"; }
    int GetTypeCount() override { return 1; }
    // "index out of bounds" for an index other than 0.
    MyAnsiString GetTypeName(int AIndex) override;
    int GetDataCount() override { return 1; }
    void Execute(TExecuteControl& ExecCtrl) override;
    void GetDataInfo(int AIndex, TDataItem& ADataItem) override;

private:
    TLogService& FOwner;
    const char* FTypeName;
    const char* FDataName;
};

} // namespace vo
