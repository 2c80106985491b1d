#pragma once
// TParameterService: the device service that owns a drive's parameter tree.
//
// It keeps the tree (its root), the master-UPID and device-UPID lists of the
// nodes (decimal UPID text -> node, in load order, duplicates allowed; the
// root stands first in the master list under "_ROOT"), the names of the
// loaded module trees, the class list (the plain directories of level 1), the
// visibility flags, and the node queueing of read and write passes. The
// root's model item hangs under the device's item with the profile's
// "Caption" and "Visible".
//
// GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "comm/AnswerRule.h"
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "parameters/Parameter.h"
#include "storagelib/RefObj.h"
#include <utility>

namespace vo {

class TBasicOvraService;
class TCustomPattern;
class TDirectoryParameter;
struct TModuleItem;
class TModuleService;
class TOvraActor;
class TParameterDataInterface;
class TRootDirParameter;
class TScriptTaskInterface;
class TServiceClient;
class TServiceProvider;
class TSLBlock;
class TStatusService;
class TUnitService;
class TVisibilityController;

enum class TParameterServiceState : std::uint8_t { stReady,
                                                   stUpdate,
                                                   stModify,
                                                   stSave,
                                                   stDefaultPars };

// The service's four telegrams by UPID: write 0x89, read 0x88 (protocol
// generations 0x2x, 0x3x, 0x4x), block read 0x15 and block write 0x16 (0x4x
// only). No pattern is made for another generation.
struct TParameterServiceCollection {
    std::unique_ptr<TCustomPattern> FSetRequest;
    std::unique_ptr<TCustomPattern> FGetRequest;
    std::unique_ptr<TCustomPattern> FReadBlockUPID;
    std::unique_ptr<TCustomPattern> FWriteBlockUPID;

    // The patterns of a protocol version (only its high nibble counts).
    void Create(TBasicOvraService& AOvraService, std::uint8_t AProtocolVersion);
    ~TParameterServiceCollection();
};

enum class TInternalClientState : std::uint8_t { icsIdle,
                                                 icsStart,
                                                 icsNodes,
                                                 icsTrees,
                                                 icsPreload };

// A read or write that failed in a pass outside the login and an import:
// refused by the drive, not sent because the connection is lost, or left
// without an answer (`Unanswered`: no answer, or a send broken off; after a
// write the node's value is unknown and the node invalid until it is read
// again).
struct TParameterFailure {
    TParameter* Node;
    std::uint8_t Result;
    // What the answer held when it was taken but carried no value (its
    // size against the description's: "the drive answered 1 byte, the
    // description says 2"); else empty.
    MyAnsiString Detail = {};
    // A write that held another value (OvraResHeldOther): the drive's bytes
    // of the value its read-back found and of the value written.
    MyAnsiString Held = {};
    MyAnsiString Written = {};
    // And why the server did not send it again ("another writer or the
    // drive itself set it ...").
    MyAnsiString Why = {};
    bool Unanswered() const noexcept;
};
// A write that held another value (OvraResHeldOther) in one sentence: both
// values as the parameter view shows them, why it was not sent again, the
// code: "the drive holds 4444 mA, not the value written (2222 mA); another
// writer or the drive itself set it (...) (BAh)". The view, a script's job,
// the motor wizard and an import tell it in these words.
MyAnsiString HeldOtherFailureText(const TParameterFailure& F);
// Its facts from the reply (Replied: the record was answered by the
// server), for a failure of that result.
void HeldOtherFacts(TParameterFailure& F, TOvraActor& Actor, bool Replied);

// The drive's answer to a parameter read or write in words, as every result
// is worded (GetOvraErrorMessage): what it means, then the code in hex ("the
// drive does not let this parameter be written (C8h)").
MyAnsiString ParameterResultText(std::uint8_t Result);
// The same for a read: a refusal is worded as one of a read ("the drive does
// not let this parameter be read (C8h)").
MyAnsiString ParameterReadResultText(std::uint8_t Result);
// One failed write (Write) or read of a pass in words, naming the parameter:
// "parameter Gain (UPID 1A02h) was not written: <why>", "the drive refused
// the write of parameter ...", "parameter ... could not be read: <why>; its
// value is unknown". A script's job and the parameter view tell a failure
// in these same words.
MyAnsiString ParameterFailureText(const TParameterFailure& F, bool Write);

// The default-parameter script of the drive: (device name, instance mask) ->
// result 0 on success.
inline constexpr const char* DefaultParametersScript = "archive://Archives\\ParameterService\\DefaultParameters.sct";

// The service is also what the device info view reads of the parameters
// (TParameterInfoService) and what a configuration file's header is made of
// (TParameterLookup).
// Configuration files take its classes through its data interface
// "Parameters" (TDataInterfaceSource).
class TParameterService : public TDeviceService,
                          public TParameterInfoService,
                          public TParameterLookup,
                          public TDataInterfaceSource {
public:
    // The provider "Parameter Service", the lists, the root with its model
    // item under the device's item, the visibility controller.
    TParameterService(TDevice& AOwner, TSLDictionary* AProfDict);
    // Destroys the tree.
    ~TParameterService() override;

    const char* ClassName() const override { return "TParameterService"; }

    // FOnLine: the device is online.
    void Initialize() override;
    // dsStopped: finds the connection, module, unit and status services and
    // makes the telegrams (dsStarting), else dsError. dsStarting: once they
    // are all started, the service's own client builds the tree from the
    // module descriptions and reads every node (the login read); the status
    // becomes dsStarted (or dsError when the read fails or is aborted).
    void StartUp(bool& Wait) override;
    // A pass with a telegram out waits for its answer (the drive may carry
    // it out; what it did is then known) before the service stops or goes
    // offline; the rest of the pass is not sent (CutOffPass): nothing goes
    // to the drive after its logout.
    void ShutDown(bool& Wait) override;
    void ChangeToOffline(bool& Wait) override;
    void Kill() override;

    // ------------------------------------------------------------ client protocol
    // Each checks the caller (the provider's current client) and the state.
    void PrepareUpdate(TServiceClient& Client);
    void ExecuteUpdate(TServiceClient& Client);
    void DiscardUpdate(TServiceClient& Client);
    void PrepareModify(TServiceClient& Client);
    void ExecuteModify(TServiceClient& Client);
    void DiscardModify(TServiceClient& Client);
    void PrepareSave(TServiceClient& Client);
    void ExecuteSave(TServiceClient& Client);

    // Telegrams, called by the nodes: one record with Bytes (at most 255)
    // through the matching pattern on the service's actor; AEvent gets the
    // answer. Raises when the drive's protocol has no such telegram. A read
    // of a value of known size gives it (AnswerSize: the data bytes of its
    // answer): the server then takes no answer of another size for it.
    void GetRequest(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent, TAnswerDataSize AnswerSize = {});
    void SetRequest(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent);
    void ReadBlockUPID(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent);
    void WriteBlockUPID(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent);
    // The data bytes of the answer of the actor's current record (read by
    // the pattern of the last request).
    MyAnsiString GetResponse(TOvraActor& Actor) const;
    // Called by a node whose read was answered but carried no value (too
    // short): why, in words naming both sizes; the read's failure and the
    // login's report carry it.
    void AnswerCarriesNoValue(MyAnsiString Why) { FNoValue = std::move(Why); }

    // The nodes whose value the link lost (a read or write of theirs got no
    // answer or could not be sent) and that hold none now, in tree order.
    // The service reads them itself once the drive answers: at each update
    // pass of the status service that finds the drive online, in a pass of
    // its own client.
    std::vector<TParameter*> ReadsOwed();

    // Writes and reads that failed in the last pass (outside the login and a
    // configuration import), in pass order; cleared when a pass starts.
    const std::vector<TParameterFailure>& WriteFailures() const noexcept { return FWriteFailures; }
    const std::vector<TParameterFailure>& ReadFailures() const noexcept { return FReadFailures; }

    // ------------------------------------------------------------ tree building
    // Builds the tree from every module of the module service, initialises the
    // nodes and runs the script queue; ANotification when done.
    void RebuildParameterTree(std::function<void()> ANotification);
    // One module: tree name, units, visibility flags, parameters. An error is
    // shown to the user, naming the description file (AFile) and the place,
    // and ends only this module.
    void LoadTree(TModuleItem& AModule, const MyAnsiString& AFile = {});
    // Hangs the records of "ParameterArray" into the tree by their levels. A
    // record that cannot be taken raises with its place: "ParameterArray,
    // record N ('caption'): " and the reason.
    void LoadParameters(const TSLDictionary& AData);
    // The module description a node was built from (empty: not known).
    MyAnsiString DescriptionOf(const TParameter& ANode) const;
    // The login read: every node queued, the pass started.
    void LoadPreloadParameters();

    // Queues an executable block; ExecuteScripts runs the queue in order and
    // then calls ANotification (at once when it is empty). A block that fails
    // is logged as a warning and the queue goes on.
    void QueueScript(TSLBlock* ABlock);
    void ExecuteScripts(std::function<void()> ANotification);
    int GetScriptQueueCount() const noexcept { return static_cast<int>(FScriptQueue.size()); }

    // ------------------------------------------------------------ look-ups
    // The next (previous) node of the device-UPID list after (before) P whose
    // caption contains AText, in ASCII upper case; from the start (end) when
    // P is nullptr.
    TParameter* FindNextWithCaption(const TParameter* P, const MyAnsiString& AText) const;
    TParameter* FindPreviousWithCaption(const TParameter* P, const MyAnsiString& AText) const;
    // Every class-directory node in master-list order: (caption, node).
    std::vector<std::pair<MyAnsiString, TParameter*>> GetClassList() const;
    // Runs the drive's default-parameter script (online, stReady only).
    void DefaultParameters(std::int32_t ASelInstances, bool ADebug);
    // The task of the default-parameter script (null before the first run).
    TScriptTaskInterface* DefaultParametersTask() const noexcept { return ScriptTask.get(); }
    // Replaces "<UPID>" + five decimal digits in every node's help texts by
    // the device UPID text and caption of the parameter of that master UPID.
    void ReplaceMasterUPID();
    // Tells the communication devices the drive's settings (ParSettings).
    void PublishSettings();

    // ------------------------------------------------------------ node lists
    // One entry of a UPID list.
    struct TListEntry {
        MyAnsiString Key;
        TParameter* Node;
    };
    // Entered by the nodes' constructors.
    void AddToParameterList(const MyAnsiString& Key, TParameter& P);
    void AddToDevParameterList(const MyAnsiString& Key, TParameter& P);
    // Takes every entry of P out of both lists (a node that goes away).
    void ForgetParameter(const TParameter& P);

    int GetParameterCount() const noexcept { return static_cast<int>(FParameterList.size()); }
    const TListEntry& GetParameterEntry(int Index) const { return FParameterList.at(static_cast<std::size_t>(Index)); }
    int GetDevParameterCount() const noexcept { return static_cast<int>(FDevParameterList.size()); }
    const TListEntry& GetDevParameterEntry(int Index) const;

    // The first node listed in the master-UPID list under Key; nullptr when none.
    TParameter* FindParameterWithKey(const MyAnsiString& Key) const;
    // The first node of that master (device) UPID; nullptr when none.
    TParameter* FindParameter(std::int32_t AMasterUPID) const;
    TParameter* FindParameterWithDeviceUPID(std::int32_t AUPID) const;
    TParameterInfo* FindInfoParameter(std::int32_t UPID) override { return FindParameter(UPID); }
    TServiceProvider& InfoProvider() override { return *FServiceProvider; }
    // The parameter of that master UPID as a configuration file reads it;
    // nullptr when the device has none.
    TConfigParameter* FindConfigParameter(std::int32_t UPID) override;
    // The data interface "Parameters" (ParDatIntf.h).
    TDataInterface* GetDataInterface() override;
    // Pre-order walk of all nodes, root excluded.
    void ForEachParameter(const TParameterCallBack& CallBack);

    // Gives every node its position in the master-UPID list and collects the
    // plain directories of level 1 into the class list (after a tree load).
    void IndexParameters();
    int GetClassCount() const noexcept { return static_cast<int>(FClassList.size()); }
    TDirectoryParameter& GetClassRoot(int AIndex) const;
    // The first class directory whose caption equals AName exactly.
    TDirectoryParameter* FindClassRoot(const MyAnsiString& AName) const;

    // Names of the loaded module trees, in load order; a node's record came
    // from the last one added when it was built.
    void AddTree(const MyAnsiString& ATreeName) { FTreeList.push_back(ATreeName); }
    int GetTreeCount() const noexcept { return static_cast<int>(FTreeList.size()); }
    // "" outside the list.
    MyAnsiString GetTreeName(int Index) const;

    // ------------------------------------------------------------ visibility
    // Recomputes the flags until they are stable (at most 20 rounds, else
    // "Visibility update needs to many recursions!"), marks every node's
    // visible attribute and sets the directories' model items for the user
    // level of the device.
    void UpdateVisibility();
    void SetParameterVisibility(TParameter& P);
    void SetVisibilityFlags(TParameter& P);
    // The user mask of the device's user permission: USER 0x03, SERVICE 0x0C,
    // DEVELOPER 0x30, anything else 0x40 (GUEST).
    std::uint8_t UserMask() const;

    // ------------------------------------------------------------ queueing
    // Each first checks that Client is the provider's current client
    // ("TParameterService.<op>: caller isn't the current client"), then the
    // state ("TParameterService.<op>: not allowed in current state").
    // Read pass: queues P unless it is valid or queued already.
    void ParameterUpdate(TParameter& P, TServiceClient& Client);
    // Write pass: queues P unless it is queued already.
    void ParameterModify(TParameter& P, TServiceClient& Client);
    // Any state: P becomes invalid.
    void ParameterInvalidate(TParameter& P, TServiceClient& Client);

    // ------------------------------------------------------------ access
    TRootDirParameter& TreeRoot() const noexcept { return *FTreeRoot; }
    TVisibilityController& VisibilityController() const noexcept { return *FVisibilityController; }
    // The device's "UnitService" (nullptr when it has none).
    TUnitService* UnitService() const;
    TServiceProvider& Provider() const noexcept { return *FServiceProvider; }
    TModelManager& ModelManager() const;
    bool OnLine() const noexcept { return FOnLine; }
    TParameterServiceState State() const noexcept { return FState; }
    void SetState(TParameterServiceState Value) noexcept { FState = Value; }
    const std::vector<TParameter*>& WorkList() const noexcept { return ParameterWorkList; }
    TInternalClientState InternalClientState() const noexcept { return FInternalClientState; }
    TOvraActor* GetActor() const noexcept { return Actor; }
    bool NeedToStop() const noexcept { return FNeedToStop; }
    // True while the service destroys its tree.
    bool Destroying() const noexcept { return FDestroying; }

    TParameter* SearchedParameter() const { return FSearchedParameter; }
    void SetSearchedParameter(TParameter* Value) { FSearchedParameter = Value; }
    bool LoadingConfiguration() const { return FLoadingConfiguration; }
    void SetLoadingConfiguration(bool Value) { FLoadingConfiguration = Value; }
    const std::vector<TParameter*>& ImportWritten() const { return FImportWritten; }
    void SetImportWritten(std::vector<TParameter*> Value) { FImportWritten = std::move(Value); }
    const TParameterFailure& ImportRefused() const { return FImportRefused; }
    void SetImportRefused(TParameterFailure Value) { FImportRefused = std::move(Value); }
    bool TreeChanged() const { return FTreeChanged; }
    void SetTreeChanged(bool Value) { FTreeChanged = Value; }
    bool FlagChanged() const { return FFlagChanged; }
    void SetFlagChanged(bool Value) { FFlagChanged = Value; }
    bool DataChanged() const { return FDataChanged; }
    void SetDataChanged(bool Value) { FDataChanged = Value; }

protected:
    void CheckClient(TServiceClient& Client, const char* Operation) const;
    void CheckState(TParameterServiceState Required, const char* Operation) const;

    void InternalClientExecute(TServiceClient& Client);
    void InternalClientNotify();
    void SendRequest(TCustomPattern* Pattern, const char* Operation, const MyAnsiString& Bytes,
                     std::function<void(TOvraActor&)> AEvent, TAnswerDataSize AnswerSize = {});
    // The work step and the answer of its message: a write's telegram, or
    // the telegrams of up to ReadBatch nodes of a read pass in a row (one
    // message, proven by one window on the server's side).
    void ParameterWorkExecute();
    void ParameterWorkOffline();
    void ParameterWorkResponse(TOvraActor& AActor);
    // What the answer of one node's record leads to.
    enum class TNodeOutcome { Next,
                              Again,
                              Stop };
    TNodeOutcome NodeResponse(TOvraActor& AActor, std::size_t Record);
    // A pass starts afresh: no message in hand, messages of one read again,
    // no login read left untold.
    void ClearBatch();
    void ParameterWorkNotify();
    // The device leaves (or the service has stopped) while a pass runs: the
    // nodes the pass has not sent are not sent; they fail with
    // OvraResLoggedOut (an import ends there, naming the first of them and
    // what was written before), and the pass ends.
    void CutOffPass();
    // Whether a telegram of a pass is out, its answer still due.
    bool PassTelegramOut() const { return !FBatchNodes.empty(); }
    // A pass has ended: a shut down or a change to offline that waited for
    // it goes on.
    void PassEnded();
    // ShutDown's and ChangeToOffline's part: true (and Wait set) while a
    // telegram of a pass is out; a pass that waits for the firmware to stop
    // is cut off.
    bool LeaveAfterThePass(bool& Wait);
    void StatusClientUpdate();
    // An update pass of the status service: with the drive online and nodes
    // owed a read, the owed-read client asks for a turn.
    void DriveAnswers();
    // The owed-read client's turn: a read pass of the owed nodes, then the
    // turn ends.
    void OwedReadExecute(TServiceClient& Client);
    // The visibility pass, then the script queue; ANotification when done.
    void UpdateTree(std::function<void()> ANotification);
    // The login progress of the node about to be read; false: the login was
    // aborted.
    void LoginProgress(TParameter& P);
    void ExecuteNextScript();
    void ScriptTaskFinished();
    // The client protocol's three steps of a pass (update, modify, save).
    void PreparePass(TServiceClient& Client, const char* Operation, TParameterServiceState Pass);
    void ExecutePass(TServiceClient& Client, const char* Operation, TParameterServiceState Pass);
    void DiscardPass(TServiceClient& Client, const char* Operation, TParameterServiceState Pass,
                     std::int32_t QueuedMark);
    void ClearMarks(std::int32_t Mask);
    // Ends the pass without work: marks cleared, list empty, ready.
    void DropWork(std::int32_t Mask);
    // Ready again, and the current client goes on.
    void EndTurn();
    void ContinueCurrentClient();

    std::unique_ptr<TParameterServiceCollection> FParServiceCollection;
    std::unique_ptr<TServiceClient> FInternalClient;
    TInternalClientState FInternalClientState = TInternalClientState::icsIdle;
    bool SetServiceStatusRequest = false;
    bool FNeedToStop = false;
    // ShutDown or ChangeToOffline waits for the answer of the pass's telegram.
    bool FLeaveWaits = false;
    std::unique_ptr<TServiceClient> FStatusClient;
    // Of the status service's provider while the service is started online:
    // its update passes tell when the drive answers (DriveAnswers).
    std::unique_ptr<TServiceClient> FAnswerClient;
    // Of the service's own provider: reads the nodes owed a read.
    std::unique_ptr<TServiceClient> FOwedReadClient;
    bool FOwedReadOut = false; // its read pass runs
    TStatusService* FStatusService = nullptr;
    TModuleService* FModuleService = nullptr;
    TBasicOvraService* FOvraService = nullptr;
    TOvraActor* Actor = nullptr;
    std::unique_ptr<TScriptTaskInterface> FScriptTask;
    std::vector<TRef<TSLBlock>> FScriptQueue;
    std::function<void()> FScriptExecutedNotification;
    std::size_t FScriptExecutionIndex = 0;
    MyAnsiString PreviousTree;
    MyAnsiString ActualTree;
    // The tree index of the node whose tree is in ActualTree (-1: none yet):
    // nodes of one module share it, so their name is looked up only once.
    int FActualTreeIndex = -1;
    MyAnsiString FMemoLine; // the login window's last line
    std::int32_t AParameterIndex = 0;
    std::int32_t ANumberOfErrors = 0;
    bool FLoginFailed = false; // the answer in hand is a failed login read
    MyAnsiString FNoValue; // why the answer in hand carried no value
    std::vector<TParameterFailure> FWriteFailures;
    std::vector<TParameterFailure> FReadFailures;
    std::unique_ptr<TScriptTaskInterface> ScriptTask; // the default-parameter script
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);

    std::vector<TListEntry> FParameterList;
    std::vector<TListEntry> FDevParameterList;
    std::unordered_map<MyAnsiString, std::size_t> FParameterIndex; // key -> first entry
    std::unordered_map<MyAnsiString, std::size_t> FDevParameterIndex;
    std::vector<MyAnsiString> FTreeList;
    // The description files of the trees, and by node the index of its file.
    std::vector<MyAnsiString> FDescriptionFiles;
    std::unordered_map<const TParameter*, std::size_t> FNodeDescription;
    std::vector<TDirectoryParameter*> FClassList;
    bool FOnLine = false;
    std::unique_ptr<TServiceProvider> FServiceProvider;
    // The views FindConfigParameter hands out, one per UPID asked for.
    std::unordered_map<std::int32_t, std::unique_ptr<TConfigParameter>> FConfigParameters;
    TParameterServiceState FState = TParameterServiceState::stReady;
    std::unique_ptr<TVisibilityController> FVisibilityController;
    mutable TUnitService* FUnitService = nullptr;
    std::vector<TParameter*> ParameterWorkList;
    std::int32_t ParameterWorkIndex = 0;
    bool FRequestSent = false; // the node in hand sent a telegram
    TCustomPattern* FRequestPattern = nullptr; // the pattern of the last request
    // Nodes read in one message at most.
    static constexpr std::size_t ReadBatch = 16;
    std::size_t FReadBatch = 1; // of the next message: 1, 2, 4 .. ReadBatch
    // The login's reads answered with too few bytes, told when its pass ends.
    std::vector<MyAnsiString> FLoginUnread;
    bool FBatching = false; // SendRequest adds a record to the message in hand
    // The message in hand: the work list index of each record's node, and
    // each record's pattern.
    std::vector<std::int32_t> FBatchNodes;
    std::vector<TCustomPattern*> FBatchPatterns;
    bool FDestroying = false;
    std::unique_ptr<TParameterDataInterface> FDataInterface;
    // Last: made after the lists, destroyed before them.
    std::unique_ptr<TRootDirParameter> FTreeRoot;

private:
    TParameter* FSearchedParameter = nullptr;
    bool FLoadingConfiguration = false;
    // While a configuration is imported: the parameters the drive took, in
    // pass order, and the one it refused (which ends the import; Node nullptr
    // while none was). The data interface clears them when an import starts.
    std::vector<TParameter*> FImportWritten;
    TParameterFailure FImportRefused{nullptr, 0};
    bool FTreeChanged = false;
    bool FFlagChanged = false;
    bool FDataChanged = false;
};

} // namespace vo
