#pragma once
// The oscilloscope of a device ("OsciService") and its items.
//
// TOsciService drives the drive's software oscilloscope with its own get,
// set and act telegrams, one at a time, from the state machine of its work
// task "OscilloscopeService": at login it identifies the oscilloscope and,
// for newer versions, reads back the set-up stored in the drive and a
// recording still held there; for the current item it writes the set-up,
// arms the drive, polls its state every 100 ms, reads the ring positions and
// uploads each recorded channel with the block reader, oldest sample first;
// in continuous mode it re-arms after every upload until stopped.
//
// TOsciClient is one named recording set-up with its last recording. Items
// take turns: a requesting item waits (task "OsciClient") until the service
// makes it current; it stays current until it is released.
//
// Devices that are not online exchange no telegrams and use a fixed default
// description. Everything runs on the main scheduler in the GUI thread.
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "kernel/Object.h"
#include "diagnostics/osDataCh.h"
#include "diagnostics/osOscSet.h"
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string_view>
#include <vector>
#include <utility>

namespace vo {

class TBasicOvraService;
class TBlockReader;
class TCustomPattern;
class TModelItem;
class TModuleService;
class TMxSignal;
class TMxTask;
class TOsciDataInterface;
class TOsciService;
class TOvraActor;
class TParameterService;
struct TScopeServiceCollection;
class TServiceProvider;
class TSLDictionary;
class TSLStorageObject;
class TStatusService;
class TUnitService;
class TVariableService;

// The drive's oscilloscope facts.
struct TOsciDescription {
    std::int32_t AddrRes = 3; // bytes of a drive address
    double IncrTime = 0.0003124; // seconds
    std::int32_t MaxBufSize = 4096; // bytes
    std::int32_t ChanCount = 4;
    std::int32_t TrigChanCount = 2;
};
// The description of devices that are not online.
inline constexpr TOsciDescription DefaultOsciDescription{};
// Largest counts an item can hold.
inline constexpr std::int32_t OsciMaxChannels = 8, OsciMaxTriggers = 2;

enum class TOsciWorkState : std::uint8_t {
    stReady,
    stReset,
    stServiceVersion,
    stReadOsciDescr,
    stGetChSampleUPID,
    stGetNumOfSamples,
    stGetSamplingMode,
    stGetTrigChUPID,
    stGetTrigMode,
    stCheckDataValidityByLogin,
    stInitDone,
    stAbort,
    stSetSampMode,
    stSetNumOfSamp,
    stSetTrigMode,
    stTriggerSetMode,
    stSetChMode,
    stSetChSampleAddr,
    stEnableTrigger,
    stGetSampleFrequency,
    stReadOsciDescrBeforeStart,
    stCheckDataValidity,
    stGetChanStartAddr,
    stGetFirstValuePos,
    stGetTriggerPos,
    stGetSampledSize,
    stWaitBeforePolling,
    stWaitEndOfSamp,
    stReadData
};

enum TOsciChangeInfo : std::uint8_t { osiAdded = 1,
                                      osiRemoved = 2,
                                      osiChanged = 4 };

enum class TClientState : std::uint8_t { csReady,
                                         csStart,
                                         csStop,
                                         csAbort };

// Notify actions of an item.
inline constexpr int OsciNotifyStarted = 0, OsciNotifyNoData = 1, OsciNotifyNewData = 2;

// Stores the raw samples of one channel's ring into Chan, oldest first: the
// ring holds N samples of VarSize bytes (little-endian) from Bytes; entry i
// goes to i - First when i >= First, else to Sampled + i - First; entries
// that land at or beyond Sampled are dropped. Chan ends with Sampled values.
// Positions that do not fit (a First beyond Sampled) raise the array's index
// error.
void OsciUnwrapRing(std::string_view Bytes, int VarSize, int N, int First, int Sampled, TChanData& Chan);

// Decoders of the drive's replies (reply data after the result byte). Data
// too short raise an Exception.
// G [21h]: increment time (ns, as seconds), buffer size, channel and trigger
// counts; Full false takes the increment time only. Counts above the limits
// are clamped and Clamped tells so.
TOsciDescription OsciDecodeDescription(std::string_view R, std::int32_t AddrRes, bool Full, bool* Clamped = nullptr);
// G [42h, ...]: Count device UPIDs.
std::vector<std::int32_t> OsciDecodeChannelUPIDs(std::string_view R, int Count);
// G [02h]: sample periods and (signed) delay periods, 4 bytes each when
// Wide, else 2.
struct TOsciSamplingMode {
    std::int32_t SamplePeriods = 0;
    std::int32_t DelayPeriods = 0;
};
TOsciSamplingMode OsciDecodeSamplingMode(std::string_view R, bool Wide);
// G [81h, ...]: per trigger flags (bit 7 armed, event), device UPID, level.
struct TOsciTriggerReadBack {
    std::int32_t Flags = 0;
    std::int32_t UPID = 0xFFFF;
    std::int32_t Level = 0;
};
std::vector<TOsciTriggerReadBack> OsciDecodeTriggers(std::string_view R, int Count);
// G [24h]: 4 bytes signed on version 34h, else 2 bytes read as signed.
std::int32_t OsciDecodeTriggerPos(std::string_view R, std::int32_t Version);

class TOsciClient : public TObject {
public:
    using TNotifyAction = std::function<void(TOsciClient& Sender, int Action)>;

    // Edited settings from the service's "GeneralSettings" (raises the
    // dictionary's missing-name error without one); not connected.
    explicit TOsciClient(TOsciService& Service);
    // An item of no service (a recording file opened on its own) with
    // ChanCount channels and default settings.
    explicit TOsciClient(int ChanCount);
    ~TOsciClient() override;
    TOsciClient(const TOsciClient&) = delete;
    TOsciClient& operator=(const TOsciClient&) = delete;

    static const char* ClassName() { return "TOsciClient"; }

    void Connect(TOsciService& Service, bool Import);
    void Disconnect();
    bool Connected() const { return FOsciService != nullptr; }

    void Request();
    void Release();
    void Start();
    void Stop();
    void Abort();

    // Activates the edited settings for the service's increment time and
    // refreshes the channels (nothing while the increment time is 0).
    void SaveActSetInfo();

    int GetChanCount() const { return static_cast<int>(ChannelLst.size()); }
    // Raises "TOsciClient.GetChannel: index out of bounds".
    TChanData& GetChannel(int Index) const;
    void SetComment(const MyAnsiString& Value) { FComment = Value; }

    std::int32_t GetSamplePeriods() const { return FActGeneralSettings->GetSamplePeriods(); }
    double GetSampleTime() const { return FActGeneralSettings->GetSampleTime(); }
    std::int32_t GetDelayPeriods() const { return FActGeneralSettings->GetDelayPeriods(); }

    // Copies another item's recorded data (channels by index).
    void ImportData(const TOsciClient& Client);
    // The recording file (".vko") through a storage object.
    void ExportDataToFile(TSLStorageObject& SLObj) const;
    void ImportDataFromFile(TSLStorageObject& SLObj);
    // The item's recording file dictionary, and reading one.
    TRef<TSLDictionary> RecordingDict() const;
    void ImportRecordingDict(const TSLDictionary& Dict);
    // The CSV export: 8-bit text, lines ending in CR LF.
    MyAnsiString ExportDataToCSV() const;
    void ExportDataToCSVFile(std::ostream& TextFile) const;

    // The hand-over with the service.
    void SetAccessSignal();
    void ClrAccessSignal();
    virtual void AccessReady();

    const MyAnsiString& Name() const { return FName; }
    void SetName(const MyAnsiString& Value) { FName = Value; }
    const MyAnsiString& Comment() const { return FComment; }
    const MyAnsiString& StatusInfo() const { return FStatusInfo; }
    void SetStatusInfo(const MyAnsiString& Value) { FStatusInfo = Value; }
    TGeneralSettings& GeneralSettings() const { return *FGeneralSettings; }
    TGeneralSettings& ActGeneralSettings() const { return *FActGeneralSettings; }
    TDisplaySettings& DisplaySettings() const { return *FDisplaySettings; }
    TOsciService* OsciService() const { return FOsciService; }
    TClientState ClientState() const { return FClientState; }
    void SetClientState(TClientState Value) { FClientState = Value; }
    bool RequestFlag() const { return FRequestFlag; }
    bool HasAccess() const;
    // Calls the notify handler.
    void NotifyAction(int Action);

    double StartTime() const { return FStartTime; }
    void SetStartTime(double Value) { FStartTime = Value; }
    bool ValidData() const { return FValidData; }
    void SetValidData(bool Value) { FValidData = Value; }
    bool DataChanged() const { return FDataChanged; }
    void SetDataChanged(bool Value) { FDataChanged = Value; }
    bool FitOnShow() const { return FFitOnShow; }
    void SetFitOnShow(bool Value) { FFitOnShow = Value; }
    const TNotifyAction& OnNotifyAction() const { return FOnNotifyAction; }
    void SetOnNotifyAction(TNotifyAction Value) { FOnNotifyAction = std::move(Value); }
    TModelItem* Model() const { return FModel; }
    void SetModel(TModelItem* Value) { FModel = Value; }
    const std::function<void(TOsciClient& Sender)>& OnAccessReady() const { return FOnAccessReady; }
    void SetOnAccessReady(std::function<void(TOsciClient& Sender)> Value) { FOnAccessReady = std::move(Value); }

private:
    double FStartTime = 0.0;
    bool FValidData = false;
    bool FDataChanged = false;
    // The item's display was made for no recording (the login's read-out):
    // the graph window fits it to the data when it first shows them.
    bool FFitOnShow = false;
    TNotifyAction FOnNotifyAction;
    TModelItem* FModel = nullptr; // the item's node under the service's node

private:
    std::function<void(TOsciClient& Sender)> FOnAccessReady;
    friend class TOsciService;
    void OsciClientExecute(TMxTask& Sender);
    // Activates the edited settings for the increment time Incr (seconds).
    void ActivateWith(double Incr);
    // Gives the channels and triggers of imported settings the captions of
    // the variables they name, where the device has them.
    void CaptionImportedVariables();

    MyAnsiString FName;
    std::unique_ptr<TGeneralSettings> FGeneralSettings;
    std::unique_ptr<TGeneralSettings> FActGeneralSettings;
    std::unique_ptr<TDisplaySettings> FDisplaySettings;
    MyAnsiString FStatusInfo;
    MyAnsiString FComment;
    std::vector<std::unique_ptr<TChanData>> ChannelLst;
    TOsciService* FOsciService = nullptr;
    bool FRequestFlag = false;
    TClientState FClientState = TClientState::csReady;
    std::unique_ptr<TMxSignal> AccessSignal;
    std::unique_ptr<TMxTask> ClientTask;
};

class TOsciService : public TDeviceService, public TDataInterfaceSource {
public:
    TOsciService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TOsciService() override;

    const char* ClassName() const override { return "TOsciService"; }

    void StartUp(bool& Wait) override;
    void ShutDown(bool& Wait) override;
    void Kill() override;
    TDataInterface* GetDataInterface() override;

    // Recording control (the current item).
    void Start();
    void Stop();
    void Abort();

    // Item arbitration.
    void ClientConnect(TOsciClient& Client);
    void ClientDisconnect(TOsciClient& Client);
    void ClientRequest();
    void ClientRelease(TOsciClient& Client);

    // Item list.
    TOsciClient& AddClient(const MyAnsiString& ClientName, const TSLDictionary* Dict, bool Import);
    TOsciClient& DuplicateClient(const TOsciClient& OsciClient);
    void RemoveClientAt(int Index);
    void SetClientName(const MyAnsiString& Name, int Index);
    void SetClientComment(const MyAnsiString& AComment, int Index);
    int GetClientsCount() const { return static_cast<int>(ClientList.size()); }
    int GetClientIndex(const MyAnsiString& ClientName) const;
    // Raises "TOsciService.GetClient: index out of bounds".
    TOsciClient& GetClient(int Index) const;
    TOsciClient* CurrentClient() const { return FCurrentClient; }

    // Description.
    double GetIncrTime() const { return FOsciDescr.IncrTime; }
    std::int32_t GetAddrRes() const { return FOsciDescr.AddrRes; }
    std::int32_t GetTotBufSize() const { return FOsciDescr.MaxBufSize; }
    std::int32_t GetNumOfChan() const { return FOsciDescr.ChanCount; }
    std::int32_t GetNumOfTrigChan() const { return FOsciDescr.TrigChanCount; }
    const TOsciDescription& Description() const { return FOsciDescr; }
    void SetDescription(const TOsciDescription& Value) { FOsciDescr = Value; }

    // End of every update pass of the provider.
    void ProviderUpdateDone();

    TOsciWorkState WorkState() const { return FWorkState; }
    std::int32_t OsciProtVersion() const { return FOsciProtVersion; }
    bool ContinuousMode() const { return FContinuousMode; }
    std::uint8_t ChangeInfo() const { return FOsciChangeInfoSet; }
    TSLDictionary& SettingsDict() const { return *FSettingsDict; }
    TServiceProvider& Provider() const { return *FServiceProvider; }
    TVariableService* VariableService() const { return FVariableService; }
    TModelItem* Model() const { return FModel; }
    TBlockReader& Reader() const { return *BlockReader; }

private:
    // Takes a new item into the list and connects it; nothing is kept when
    // the connection fails.
    TOsciClient& AdoptClient(std::unique_ptr<TOsciClient> Owned, bool Import);
    // Gives an item its node below the service's node.
    void ShowClient(TOsciClient& Item);
    void Execute(TMxTask& Sender);
    void Step();
    void StepFailed(const MyAnsiString& Msg);
    void Signal();
    void SetWorkState(TOsciWorkState Value) { FWorkState = Value; }

    void SendRequest(TCustomPattern* Pattern, const MyAnsiString& Data, bool Read);
    void GetRequest(const MyAnsiString& Data);
    void SetRequest(const MyAnsiString& Data);
    void ActRequest(const MyAnsiString& Data);
    void OsciReadResponse(TOvraActor& Actor);
    void OsciWriteResponse(TOvraActor& Actor);
    void ReadResponseRule(const MyAnsiString& R);
    void ReadBlockData(std::int32_t Address);
    void BlockReaderResponse(TBlockReader& Reader);
    void EndOfUpload();

    // Ends the recording of the current item without new data.
    void ItemReady(int Action = OsciNotifyNoData);
    void CloseUploadUpdate();
    TOsciClient& Item() const;
    void AddDefaultItem();
    void AddReadOutItem();
    void PatchDefaultSettings();

    // Read-back at login.
    void ReadDescription(const MyAnsiString& R, bool Full);
    bool ReadBackChannels(const MyAnsiString& R);
    void ReadBackSamplingMode(const MyAnsiString& R);
    void ReadBackTriggers(const MyAnsiString& R);
    void SampleFrequency(const MyAnsiString& R);
    TSLDictionary& GeneralDict() const;

    // Set-up telegrams.
    bool WidePeriods() const { return FOsciProtVersion >= 0x32 && FOsciProtVersion <= 0x34; }
    bool HasReadBack() const;
    bool HasSampleFrequency() const;
    std::int32_t MaxSamplingSize(const MyAnsiString& Response) const;

    TBasicOvraService* FOvraService = nullptr;
    TStatusService* FStatusService = nullptr;
    TVariableService* FVariableService = nullptr;
    TModuleService* FModuleService = nullptr;
    TUnitService* FUnitService = nullptr;
    TParameterService* FParameterService = nullptr;
    std::unique_ptr<TScopeServiceCollection> FScopeService;
    TOvraActor* Actor = nullptr;
    TCustomPattern* FRequestPattern = nullptr;
    std::unique_ptr<TBlockReader> BlockReader;
    std::vector<std::unique_ptr<TOsciClient>> ClientList;
    TOsciClient* FCurrentClient = nullptr;
    TOsciWorkState FWorkState = TOsciWorkState::stReady;
    std::int32_t FOsciProtVersion = 0;
    TOsciDescription FOsciDescr = DefaultOsciDescription;
    bool ReadDataByLogin = false;
    std::uint8_t TrigSwitches = 0;
    std::uint8_t PointerIndex = 0;
    bool FTriggerOccured = false;
    std::int32_t FFirstValuePos = 0, FTriggerPos = 0, FSampledSize = 0;
    bool AbortRequest = false;
    bool FContinuousMode = false;
    bool FShutDownRequest = false;
    bool FUploadUpdateOpen = false;
    bool FTaskStarted = false;
    std::int32_t FDataFieldSize = 2;
    TRef<TSLDictionary> FSettingsDict;
    std::unique_ptr<TOsciDataInterface> FDataInterface;
    std::uint8_t FOsciChangeInfoSet = 0;
    std::unique_ptr<TServiceProvider> FServiceProvider;
    std::unique_ptr<TMxSignal> WorkSignal;
    std::unique_ptr<TMxTask> WorkTask; // last: destroyed first
};

} // namespace vo
