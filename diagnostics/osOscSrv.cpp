/*
 * Runs recordings on a drive's oscilloscope as a state machine. Step acts on FWorkState, mostly by
 * sending a telegram, the reply callbacks or Step itself choose the next state, and Signal wakes
 * the task for the next step. Several items may ask for the drive, but one at a time holds it as
 * FCurrentClient; it gets access, is set up and armed, polled, and its ring buffers are uploaded
 * channel by channel before it is released. At login the same states read back the set-up found in
 * the drive, so that a recording already there can be taken into a new item. Telegrams share one
 * actor, so a new one must wait for the reply to the last.
 */
#include "diagnostics/osOscSrv.h"

#include "comm/OvraActr.h"
#include "comm/OvraClnt.h"
#include "comm/OvraResults.h"
#include "comm/QpCustom.h"
#include "devices/ExeRdBlk.h"
#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "devices/StatSrv.h"
#include "diagnostics/osDatInt.h"
#include "diagnostics/osDef.h"
#include "diagnostics/osOscMan.h"
#include "diagnostics/osSetRules.h"
#include "diagnostics/osSetTgm.h"
#include "diagnostics/scScope.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "kernel/ModTree.h"
#include "kernel/MxTLib20.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "parameters/ParSrv.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/Time.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace vo {

namespace {

using enum TOsciWorkState;

// The poll interval of a running recording.
TTimeConstant OsciPollInterval{"OsciService.PollInterval", 100};

constexpr int ModelImageIndex = 16;
// Results of a refused write that OsciWriteResponse explains in words; other nonzero results are
// shown there as a number.
constexpr std::uint8_t ResTooLarge = 0xA4, ResPretrigger = 0xA5;

// Pos is 1-based and moves past the bytes read, so consecutive calls walk through the fields of a
// reply.
std::int32_t Val(const MyAnsiString& R, int& Pos, int Len) { return StrToVal(R, Pos, Len); }

// An entry already under Key is deleted before the new one is set. The local reference ends with
// the statement, so these helpers rely on the dictionary holding its own.
void PutStr(TSLDictionary& D, std::string_view Key, std::string_view V) {
    if (D.GetNameExists(Key)) D.DelObjWithName(Key);
    D.SetObjWithName(Key, MakeRef<TSLString>(V).Get());
}
void PutInt(TSLDictionary& D, std::string_view Key, std::int64_t V) {
    if (D.GetNameExists(Key)) D.DelObjWithName(Key);
    D.SetObjWithName(Key, MakeRef<TSLLongint>(V).Get());
}
void PutFloat(TSLDictionary& D, std::string_view Key, double V) {
    if (D.GetNameExists(Key)) D.DelObjWithName(Key);
    D.SetObjWithName(Key, MakeRef<TSLDouble>(V).Get());
}
void PutBool(TSLDictionary& D, std::string_view Key, bool V) {
    if (D.GetNameExists(Key)) D.DelObjWithName(Key);
    D.SetObjWithName(Key, MakeRef<TSLBoolean>(V).Get());
}

// The type code of a variable's type name (0 for one without a code).
std::int32_t VarTypeCode(const MyAnsiString& Name) {
    // Names stand in capitals because the lookup converts its argument to capitals first: "SInt16"
    // and "SINT16" both give osvt::SInt16.
    static const struct {
        const char* Name;
        std::int32_t Code;
    } Codes[] = {{"SINT16", osvt::SInt16}, {"UINT16", osvt::UInt16}, {"SINT32", osvt::SInt32}, {"UINT32", osvt::UInt32}, {"SINT48", osvt::SInt48}, {"UINT48", osvt::UInt48}, {"BOOL16", osvt::Bool16}, {"STRING", osvt::String}, {"VELFLOAT", osvt::VelFloat}, {"BOOL", osvt::Bool}, {"SINT8", osvt::SInt8}, {"UINT8", osvt::UInt8}, {"ENUMDIR16", osvt::EnumDir16}, {"ENUMCHILD16", osvt::EnumChild16}, {"ENUMDIR8", osvt::EnumDir8}, {"ENUMCHILD8", osvt::EnumChild8}, {"FLOATIEEE754", osvt::FloatIEEE754}};
    const MyAnsiString upper = Cp1252UpperCase(Name);
    for (const auto& c : Codes)
        if (upper == c.Name) return c.Code;
    return osvt::Unknown;
}

// The variable a channel or trigger names, with its section; nullptr when
// either is missing.
TVarItem* FindVariable(TVariableService* Vars, const MyAnsiString& DirName, const MyAnsiString& VarName,
                       TDirItem*& Dir) {
    // Cleared first so that Dir is defined on every path. It can be set although the result is
    // nullptr, when the section exists but the variable does not; callers therefore test the
    // result and not Dir.
    Dir = nullptr;
    if (!Vars || DirName.empty() || VarName.empty()) return nullptr;
    Dir = Vars->FindDir(DirName);
    return Dir ? Dir->FindVar(VarName) : nullptr;
}

// Refreshes what the drive's variable list knows about a named variable; DirName and VarName stay
// as they are. The address is passed as a member pointer because channels keep it in FVarRamAddr
// and triggers in FVarAddress.
template <class TSettings>
void CopyVariable(TSettings& S, const TDirItem& Dir, const TVarItem& V, std::uint32_t TSettings::*Addr) {
    S.FDirCaption = Dir.Caption();
    S.FVarSourceType = V.SourceType() == vstUserDefined ? 1 : 0;
    S.FVarCaption = V.Caption();
    S.*Addr = V.Address();
    S.FVarUPID = V.DeviceUPID();
    S.FVarScale = V.GetScale();
    S.FVarUnit = TUnitStr(V.GetUnitStr());
    S.FVarType = VarTypeCode(V.VarType());
    S.FBitValue = V.BitAddr();
    S.FVarOffset = V.GetOffset();
    // Keeps the low byte of the size.
    S.FVarSize = V.GetDataSize() & 0xFF;
}

// Names compared without regard to case (code page 1252 letters).
bool SameText(const MyAnsiString& A, const MyAnsiString& B) {
    // One character is one byte in this code page, so texts of different length cannot match.
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (Cp1252UpperCase(static_cast<unsigned char>(A[i])) != Cp1252UpperCase(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

// Gives nullptr for a nil dictionary, a missing key and an entry of another kind, so the result
// can go straight to constructors that take nil as "use the defaults".
TSLDictionary* DictAt(const TSLDictionary* D, std::string_view Key) {
    return D ? dynamic_cast<TSLDictionary*>(D->FindObjWithName(Key)) : nullptr;
}

} // namespace

// ------------------------------------------------------------------ ring

void OsciUnwrapRing(std::string_view Bytes, int VarSize, int N, int First, int Sampled, TChanData& Chan) {
    // Turns a ring of N slots into a series that begins with the oldest sample, which lies in slot
    // First. With N = 5, Sampled = 5 and First = 3, slots 3 and 4 become values 0 and 1, and slots
    // 0 to 2 become values 2 to 4.
    Chan.SetNumberOfValues(Sampled);
    const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
    const std::size_t avail = Bytes.size();
    for (int i = 0; i < N; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(VarSize);
        std::uint32_t v = 0;
        // Puts together at most four bytes, lowest first. Bytes past the end of the buffer count
        // as zero, and there is no sign extension: FF FF of a two-byte variable is handed over as
        // 65535.
        for (int b = 0; b < VarSize && b < 4; ++b)
            if (at + static_cast<std::size_t>(b) < avail) v |= static_cast<std::uint32_t>(p[at + b]) << (8 * b);
        const int j = i >= First ? i - First : Sampled + i - First;
        // With fewer samples than slots the surplus slots were not filled by this recording. With
        // N = 5, Sampled = 3 and First = 0, slots 3 and 4 are skipped.
        if (j >= Sampled) continue;
        Chan.SetData(j, static_cast<std::int32_t>(v));
    }
}

// ------------------------------------------------------------------ decoders

TOsciDescription OsciDecodeDescription(std::string_view R, std::int32_t AddrRes, bool Full, bool* Clamped) {
    // Reply layout: four bytes increment time, two bytes buffer size, then one byte each for the
    // channel and trigger counts.
    TOsciDescription d;
    int pos = 1;
    // Taken as unsigned, so that a value with the top bit set does not become a negative time.
    const auto ns = static_cast<std::uint32_t>(StrToVal(R, pos, 4));
    d.AddrRes = AddrRes;
    // Nanoseconds to seconds: 125000 becomes 0.000125.
    d.IncrTime = static_cast<double>(ns) * 1e-9;
    if (Clamped) *Clamped = false;
    // A short read ends here; buffer size and counts keep the initial values of the structure, so
    // a caller must not take them over.
    if (!Full) return d;
    d.MaxBufSize = StrToVal(R, pos, 2);
    d.ChanCount = StrToVal(R, pos, 1);
    d.TrigChanCount = StrToVal(R, pos, 1);
    // The counts later size bit masks, loops and settings lists, so they are limited here, and
    // Clamped tells the caller to report it.
    if (d.ChanCount > OsciMaxChannels || d.TrigChanCount > OsciMaxTriggers) {
        if (Clamped) *Clamped = true;
        d.ChanCount = std::min(d.ChanCount, OsciMaxChannels);
        d.TrigChanCount = std::min(d.TrigChanCount, OsciMaxTriggers);
    }
    return d;
}

// Two bytes per channel in channel order. The result has Count entries, so callers may index it by
// channel.
std::vector<std::int32_t> OsciDecodeChannelUPIDs(std::string_view R, int Count) {
    std::vector<std::int32_t> out;
    int pos = 1;
    for (int c = 0; c < Count; ++c) out.push_back(StrToVal(R, pos, 2));
    return out;
}

TOsciSamplingMode OsciDecodeSamplingMode(std::string_view R, bool Wide) {
    TOsciSamplingMode m;
    int pos = 1;
    const int w = Wide ? 4 : 2;
    m.SamplePeriods = StrToVal(R, pos, w);
    m.DelayPeriods = StrToVal(R, pos, w);
    // A two-byte delay has to be sign-extended by hand because negative means pretrigger: 0xFFF6
    // is read as 65526 and becomes -10. The four-byte form fills the whole integer and needs no
    // such step.
    if (!Wide) m.DelayPeriods = static_cast<std::int16_t>(m.DelayPeriods);
    return m;
}

// Eight bytes per trigger: flags, one unused byte, a two-byte UPID and a four-byte level.
std::vector<TOsciTriggerReadBack> OsciDecodeTriggers(std::string_view R, int Count) {
    std::vector<TOsciTriggerReadBack> out;
    int pos = 1;
    for (int t = 0; t < Count; ++t) {
        TOsciTriggerReadBack b;
        b.Flags = StrToVal(R, pos, 1);
        // Read and dropped, to move the position on to the UPID.
        StrToVal(R, pos, 1);
        b.UPID = StrToVal(R, pos, 2);
        b.Level = StrToVal(R, pos, 4);
        out.push_back(b);
    }
    return out;
}

// Version 0x34 sends four bytes; the others send two, which are sign-extended so that a negative
// position survives.
std::int32_t OsciDecodeTriggerPos(std::string_view R, std::int32_t Version) {
    int pos = 1;
    if (Version == 0x34) return StrToVal(R, pos, 4);
    return static_cast<std::int16_t>(StrToVal(R, pos, 2));
}

// ------------------------------------------------------------------ service

TOsciService::TOsciService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict), WorkSignal(std::make_unique<TMxSignal>()) {
    // Without a client Actor and BlockReader stay unset. The service can still hold items, while
    // SendRequest and ReadBlockData raise an Exception.
    if (TOvraClient* client = OvraClient()) {
        Actor = &client->GetActor();
        Actor->SetName("Osci Service Actor");
        BlockReader = std::make_unique<TBlockReader>(*client);
        BlockReader->SetOnResponse([this](TBlockReader& R) { BlockReaderResponse(R); });
    }
    // Created here but started in StartUp, once the services its steps use are running.
    WorkTask = std::make_unique<TMxTask>("OscilloscopeService");
    WorkTask->SetOnExecute([this](TMxTask& Sender) { Execute(Sender); });

    CreateServiceModel(ModelImageIndex, OsciManager().ItemView());

    FDataInterface = std::make_unique<TOsciDataInterface>(*this);
    FDataInterface->SetImageIndex(ModelImageIndex);
    FServiceProvider = std::make_unique<TServiceProvider>(this, "Oscilloscope Service");
    FServiceProvider->SetOnUpdateDone([this](TObject*) { ProviderUpdateDone(); });

    // The service's own settings, taken when it is created. The login read-back fills in their
    // "GeneralSettings", and AddReadOutItem builds its item from them.
    TRef<TSLObject> copy = OsciManager().ActiveSettings().CopyRef();
    FSettingsDict = TRef<TSLDictionary>(static_cast<TSLDictionary*>(copy.Get()));
}

TOsciService::~TOsciService() {
    // The task goes first because its callback runs Execute on the members released below.
    WorkTask.reset();
    // A reply still on its way must not reach a service that is gone.
    if (Actor) Actor->SetOnResponse(nullptr);
    if (BlockReader) BlockReader->SetOnResponse(nullptr);
    FCurrentClient = nullptr;
    while (!ClientList.empty()) RemoveClientAt(0);
    // Ends an update left open by an interrupted upload while the provider still exists.
    if (FUploadUpdateOpen) FServiceProvider->EndOfUpdate();
    FDataInterface.reset();
    // The actor was borrowed from the client and goes back to it; it is not deleted here.
    if (Actor) Actor->OvraClient().ReleaseActor(*Actor);
    BlockReader.reset();
    FServiceProvider.reset();
    // The node is detached and its data pointer cleared before the reference is given up, so a
    // node still held elsewhere does not point to a destroyed service.
    if (FModel) {
        if (FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        FModel->SetData(nullptr);
        FModel->Release();
        FModel = nullptr;
    }
}

TDataInterface* TOsciService::GetDataInterface() { return FDataInterface.get(); }

void TOsciService::Signal() { WorkSignal->SetReady(true); }

// ------------------------------------------------------------------ start and stop

void TOsciService::StartUp(bool& Wait) {
    // Meant to be called repeatedly. The first call collects the services and goes to dsStarting;
    // later calls return without a change of status until the services needed have started.
    if (FServiceStatus == dsStopped) {
        TDevice& d = Owner();
        // A service started again hangs its node back in.
        if (FModel && !FModel->Parent()) d.Model().AddChild(*FModel);
        FOvraService = d.FindService<TBasicOvraService>("OvraService");
        FStatusService = d.FindService<TStatusService>("StatusService");
        FVariableService = d.FindService<TVariableService>("VariableService");
        FModuleService = d.FindService<TModuleService>("ModuleService");
        FUnitService = d.FindService<TUnitService>("UnitService");
        FParameterService = d.FindService<TParameterService>("ParameterService");
        if (FOvraService && FStatusService && FVariableService && FModuleService && FUnitService &&
            FParameterService) {
            SetServiceStatus(dsStarting);
        } else {
            LogError("couldn't start oscilloscope service: a required service is missing");
            SetServiceStatus(dsError);
        }
        return;
    }
    if (FServiceStatus != dsStarting) return;
    // A request left from an earlier shutdown would end the first reply of the new start.
    FShutDownRequest = false;
    // The module service comes first, as it decides whether the oscilloscope is active for this
    // device at all.
    if (FModuleService->ServiceStatus() != dsStarted) return;
    if (!FModuleService->IsServiceActive(Name(), true)) {
        FWorkState = stReady;
        SetServiceStatus(dsDisabled);
        if (FModel) FModel->Hide();
        return;
    }
    for (TDeviceService* s : std::initializer_list<TDeviceService*>{FOvraService, FStatusService, FVariableService,
                                                                    FParameterService, FUnitService})
        if (s->ServiceStatus() != dsStarted) return;
    PatchDefaultSettings();
    // The task outlives a stop of the service, so it is started once and reused when the service
    // starts again.
    if (!FTaskStarted) {
        FTaskStarted = true;
        WorkTask->Start();
    }
    // An online device is not ready yet: the reply handlers set the final status after the
    // version, the description and possibly the read-back have arrived.
    if (Owner().DeviceType() == dtOnline) {
        Wait = true;
        // ReadBlockData rounds its sizes up to this unit; 2 stands in when the service reports 0.
        FDataFieldSize = FOvraService->DataFieldSize() ? FOvraService->DataFieldSize() : 2;
        FWorkState = stServiceVersion;
        Signal();
        return;
    }
    // No drive can be asked here, so the default description applies until AddClient takes one
    // from an offline item's dictionary.
    FOsciDescr = DefaultOsciDescription;
    SetServiceStatus(dsStarted);
}

void TOsciService::PatchDefaultSettings() {
    // Lets facts from the module service replace entries of the manager's active settings, from
    // which AddDefaultItem builds its item.
    TSLDictionary* facts = FModuleService->OsciInfo();
    TSLDictionary* gen = DictAt(&OsciManager().ActiveSettings(), "GeneralSettings");
    if (!facts || !gen) return;
    // Replaces an entry and adds none: a fact that is missing, or a key the target lacks, leaves
    // the target as it is. The value is copied, so the facts and the settings do not share an
    // object.
    auto copy = [&](TSLDictionary& Target, const MyAnsiString& From, std::string_view To) {
        TSLObject* v = facts->FindObjWithName(From);
        if (!v || !Target.GetNameExists(To)) return;
        TRef<TSLObject> c = v->CopyRef();
        Target.DelObjWithName(To);
        Target.SetObjWithName(To, c.Get());
    };
    copy(*gen, "NumberOfSampling", "NrOfSamples");
    if (auto* chans = dynamic_cast<TSLArray*>(gen->FindObjWithName("Channels")))
        for (int i = 0; i < chans->GetCount(); ++i)
            if (auto* ch = dynamic_cast<TSLDictionary*>(chans->GetObjAtIndex(i))) {
                // Fact names count from 1 while the array counts from 0: element 0 takes
                // "Ch_1_Dir", "Ch_1_Var" and "Ch_1_On".
                const MyAnsiString p = "Ch_" + std::to_string(i + 1);
                copy(*ch, p + "_Dir", "DirName");
                copy(*ch, p + "_Var", "VarName");
                copy(*ch, p + "_On", "ChannelOn");
            }
    if (auto* trigs = dynamic_cast<TSLArray*>(gen->FindObjWithName("Triggers")))
        for (int i = 0; i < trigs->GetCount(); ++i)
            if (auto* t = dynamic_cast<TSLDictionary*>(trigs->GetObjAtIndex(i))) {
                const MyAnsiString p = "Trig_" + std::to_string(i + 1);
                copy(*t, p + "_Dir", "DirName");
                copy(*t, p + "_Var", "VarName");
            }
}

void TOsciService::ShutDown(bool& Wait) {
    // In the middle of a sequence the service cannot just stop, as a reply may be on its way. The
    // request is noted, and the next reply handler returns to stReady, releases the item and sets
    // dsStopped.
    if (FWorkState != stReady) {
        Wait = true;
        FShutDownRequest = true;
        return;
    }
    Wait = false;
    if (FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
    SetServiceStatus(dsStopped);
}

// Stops without regard to the work state. A read reply that arrives later finds dsStopped in
// OsciReadResponse and only tidies up.
void TOsciService::Kill() { SetServiceStatus(dsStopped); }

// ------------------------------------------------------------------ recording control

void TOsciService::Start() {
    // Flags of an earlier recording would abort this one or make it look triggered. The sequence
    // then runs from stReset through the increment time, sampling mode, sample count, triggers and
    // channels to stEnableTrigger.
    AbortRequest = false;
    FTriggerOccured = false;
    FWorkState = stReset;
    Signal();
}

// Does not break off the recording in progress: it is finished and uploaded, and EndOfUpload then
// does not arm the drive again.
void TOsciService::Stop() { FContinuousMode = false; }

void TOsciService::Abort() {
    // When idle no reply is due that could notice AbortRequest, so the abort step is started
    // directly. Otherwise the next reply handler switches to stAbort.
    if (FWorkState == stReady) {
        FWorkState = stAbort;
        Signal();
    }
    AbortRequest = true;
    FContinuousMode = false;
}

// ------------------------------------------------------------------ arbitration

void TOsciService::ClientConnect(TOsciClient& Client) {
    // The list owns its items (AddClient puts an item in before connecting
    // it): a name another item has is refused, as is an item from elsewhere.
    bool listed = false;
    for (const auto& c : ClientList) {
        if (c.get() == &Client)
            listed = true;
        else if (SameText(c->Name(), Client.Name()))
            throw Exception(MyAnsiString(ClassName()) + ".ClientConnect: already connected");
    }
    if (!listed) throw Exception(MyAnsiString(ClassName()) + ".ClientConnect: item not in the list");
}

// Nothing to undo on this side: RemoveClientAt takes the item out of the list and clears it as the
// current one.
void TOsciService::ClientDisconnect(TOsciClient&) {}

void TOsciService::ClientRequest() {
    // While busy nothing needs doing: the item's request flag stays set and is found in stReady
    // once the current item is released.
    if (FWorkState == stReady) Signal();
}

void TOsciService::ClientRelease(TOsciClient& Client) {
    // Only the holder may hand the drive back. The signal at the end wakes the task, which gives
    // the next waiting item its turn.
    if (FCurrentClient != &Client) throw Exception(MyAnsiString(ClassName()) + ".ClientRelease: not current client");
    Client.ClrAccessSignal();
    FCurrentClient = nullptr;
    Signal();
}

// The guard of steps and replies that need an item. If it was removed meanwhile, the exception
// reaches StepFailed and ends the sequence.
TOsciClient& TOsciService::Item() const {
    if (!FCurrentClient) throw Exception(MyAnsiString(ClassName()) + ".Execute: no current item");
    return *FCurrentClient;
}

// Ends the current item's turn and reports Action to it. Without a current item just an open
// upload update is closed.
void TOsciService::ItemReady(int Action) {
    CloseUploadUpdate();
    TOsciClient* c = FCurrentClient;
    if (!c) return;
    c->SetClientState(TClientState::csReady);
    c->SetStatusInfo("Ready");
    c->NotifyAction(Action);
    // The notification runs foreign code that may already have released the item; a second release
    // would raise an Exception.
    if (FCurrentClient == c) ClientRelease(*c);
}

void TOsciService::CloseUploadUpdate() {
    // The flag pairs BeginUpdate with exactly one EndOfUpdate. It is cleared before the call, so a
    // callback that comes back here does not end the update twice.
    if (!FUploadUpdateOpen) return;
    FUploadUpdateOpen = false;
    FServiceProvider->EndOfUpdate();
}

void TOsciService::AddDefaultItem() {
    if (ClientList.empty()) AddClient("Default", &OsciManager().ActiveSettings(), false);
}

void TOsciService::AddReadOutItem() {
    // Only the login read-back takes a recording into a new item; after a
    // recording the current item takes it.
    if (!ReadDataByLogin || FCurrentClient) return;
    // Added as an import, so that Connect leaves its increment time and buffer size alone.
    TOsciClient& item = AddClient("Read out", FSettingsDict.Get(), true);
    // The item gets the drive without having asked for it, because stCheckDataValidityByLogin
    // gives up when there is no current item to take the data.
    FCurrentClient = &item;
    item.FFitOnShow = true;
    item.SetAccessSignal();
}

// ------------------------------------------------------------------ work step

void TOsciService::Execute(TMxTask& Sender) {
    // Cleared before the step runs: a Signal() raised in the step or by its reply then stays set
    // and brings the next run.
    WorkSignal->SetReady(false);
    // The pause between two status polls. The state moves on here, and the poll itself is sent by
    // the next run, after the interval or an earlier signal.
    if (FWorkState == stWaitBeforePolling) {
        FWorkState = stWaitEndOfSamp;
        Sender.WaitFor(*WorkSignal, OsciPollInterval.Milliseconds());
        return;
    }
    Sender.WaitFor(*WorkSignal, MxInfinite);
    try {
        Step();
    } catch (const std::exception& e) {
        StepFailed(e.what());
    }
}

void TOsciService::StepFailed(const MyAnsiString& Msg) {
    ShowErrorMessage(Msg);
    // Idle must be set before ItemReady, whose release signals the task: the next run then finds
    // stReady and can serve a waiting item.
    FWorkState = stReady;
    ItemReady(OsciNotifyNoData);
    // A failure while starting makes the service unusable; later it ends just the sequence that
    // was running.
    if (FServiceStatus == dsStarting) SetServiceStatus(dsError);
    Signal();
}

void TOsciService::SendRequest(TCustomPattern* Pattern, const MyAnsiString& Data, bool Read) {
    // Pattern is nullptr when the request is made before stServiceVersion has created the telegram
    // collection, or when the drive does not offer this kind of telegram.
    if (!Pattern || !Actor) throw Exception(MyAnsiString(ClassName()) + ".Execute: the drive has no oscilloscope telegrams");
    if (!FOvraService || !FOvraService->DeviceOnline())
        throw Exception(MyAnsiString(ClassName()) + ".Execute: device is not online");
    // Kept because the reply handlers need the same pattern to extract the data from the reply.
    FRequestPattern = Pattern;
    Actor->Clear();
    // Reads carry data that choose the next state, writes mostly just a result, so each has its
    // own handler. It is set before Execute so that the reply finds it.
    if (Read)
        Actor->SetOnResponse([this](TOvraActor& A) { OsciReadResponse(A); });
    else
        Actor->SetOnResponse([this](TOvraActor& A) { OsciWriteResponse(A); });
    Pattern->Put(*Actor, Data, 0);
    Actor->Execute();
}

void TOsciService::GetRequest(const MyAnsiString& Data) {
    SendRequest(FScopeService ? FScopeService->FGetRequest.get() : nullptr, Data, true);
}
void TOsciService::SetRequest(const MyAnsiString& Data) {
    SendRequest(FScopeService ? FScopeService->FSetRequest.get() : nullptr, Data, false);
}
void TOsciService::ActRequest(const MyAnsiString& Data) {
    SendRequest(FScopeService ? FScopeService->FActRequest.get() : nullptr, Data, false);
}

void TOsciService::Step() {
    // The counts are limited again, as they form bit masks and index settings below.
    const int chans = std::min(FOsciDescr.ChanCount, OsciMaxChannels);
    const int trigs = std::min(FOsciDescr.TrigChanCount, OsciMaxTriggers);
    switch (FWorkState) {
    case stReady:
        // The first item in list order with a set request flag wins. SetAccessSignal clears that
        // flag and wakes the item's own task, which then calls Start.
        if (!FCurrentClient)
            for (const auto& c : ClientList)
                if (c->RequestFlag()) {
                    FCurrentClient = c.get();
                    c->SetAccessSignal();
                    break;
                }
        return;
    case stReset: {
        // A value the drive's fields cannot hold would be cut: the recording
        // is refused before anything is sent.
        const MyAnsiString error = OsciSetupFieldError(Item().ActGeneralSettings(), FOsciProtVersion, trigs, chans);
        if (!error.empty()) {
            StepFailed(error);
            return;
        }
        ActRequest(OsciBytes({0x01}));
        return;
    }
    case stServiceVersion:
        // Has to exist before the first GetRequest, which takes its pattern from it.
        FScopeService = std::make_unique<TScopeServiceCollection>(*FOvraService);
        GetRequest(OsciBytes({0x22}));
        return;
    case stReadOsciDescr:
        // Marks the reads that follow as the login read-back. stGetTrigMode and AddReadOutItem
        // behave differently after a recording.
        ReadDataByLogin = true;
        GetRequest(OsciBytes({0x21}));
        return;
    // One mask bit per channel: four channels give (1 << 4) - 1 = 15. The trigger mask below is
    // built the same way.
    case stGetChSampleUPID: GetRequest(OsciBytes({0x42, (1 << chans) - 1})); return;
    case stGetNumOfSamples: GetRequest(OsciBytes({0x03})); return;
    case stGetSamplingMode: GetRequest(OsciBytes({0x02})); return;
    case stGetTrigChUPID: GetRequest(OsciBytes({0x81, (1 << trigs) - 1})); return;
    case stGetTrigMode: GetRequest(OsciBytes({0x01})); return;
    case stCheckDataValidityByLogin: GetRequest(OsciBytes({0x20})); return;
    case stInitDone:
        SetServiceStatus(dsStarted);
        FWorkState = stReady;
        Signal();
        return;
    case stAbort: ActRequest(OsciBytes({0x03})); return;
    case stReadOsciDescrBeforeStart:
        // Called for its check alone: without a current item the sequence stops here.
        Item();
        ReadDataByLogin = false;
        GetRequest(OsciBytes({0x21}));
        return;
    case stSetSampMode: {
        TOsciClient& item = Item();
        // Both fields have the width of the drive's protocol version; a negative delay goes out as
        // its two's complement.
        const int w = OsciPeriodFieldBytes(FOsciProtVersion);
        SetRequest(OsciBytes({0x02}) + OsciLE(static_cast<std::uint32_t>(item.GetSamplePeriods()), w) +
                   OsciLE(static_cast<std::uint32_t>(item.GetDelayPeriods()), w));
        // OsciWriteResponse leaves the set-up states as they are and just signals, so Step itself
        // names the next one.
        FWorkState = stSetNumOfSamp;
        return;
    }
    case stSetNumOfSamp:
        SetRequest(OsciBytes({0x03}) + OsciLE(static_cast<std::uint32_t>(Item().ActGeneralSettings().NrOfSamples()), 2));
        FWorkState = stSetTrigMode;
        return;
    case stSetTrigMode: {
        TOsciClient& item = Item();
        const TGeneralSettings& s = item.ActGeneralSettings();
        // 5 means no trigger, 0 A or B, and 4 the rest: A alone, B alone, and A and B. The
        // read-back tests the same bits, 0x01 for "None" and 0x04 for the AND combination.
        const int cond = s.TrigCond() == tcNone ? 5 : s.TrigCond() == tcTrigAOrB ? 0
                                                                                 : 4;
        FContinuousMode = s.AcqMode() == amContinuous;
        SetRequest(OsciBytes({0x01, cond}));
        PointerIndex = 0;
        // Without a condition the trigger telegrams are left out and the channels come next.
        if (cond == 5) {
            FWorkState = stSetChMode;
        } else {
            FWorkState = stTriggerSetMode;
            item.SetStatusInfo("Waiting for trigger");
        }
        return;
    }
    case stTriggerSetMode:
        // PointerIndex counts from 1 once raised, the telegram from 0. With two triggers the state
        // runs twice, for 0 and 1, before the channels follow.
        ++PointerIndex;
        SetRequest(OsciTriggerTelegram(Item().ActGeneralSettings(), PointerIndex - 1, FOsciProtVersion));
        if (PointerIndex >= trigs) {
            FWorkState = stSetChMode;
            PointerIndex = 0;
        }
        return;
    case stSetChMode: {
        TOsciClient& item = Item();
        ++PointerIndex;
        // Past the last channel no telegram is sent, so no reply would wake the task; the step
        // signals itself.
        if (PointerIndex > chans) {
            PointerIndex = 0;
            FWorkState = stEnableTrigger;
            Signal();
            return;
        }
        const int c = PointerIndex - 1;
        const TChannelSettings& ch = item.ActGeneralSettings().GetChannelSettings(c);
        // A channel without a variable name counts as off. Connect clears the names it cannot
        // find, so an unknown variable is not recorded.
        const bool on = ch.FChannelOn && !ch.FVarName.empty();
        // Channels that are off are sent too, with 0, so that a setting of an earlier recording
        // does not stay active. For an active channel of two bytes the value is (1 << 2) + 0x80 =
        // 0x84.
        SetRequest(OsciBytes({0x40, 1 << c, on ? ((1 << ch.FVarSize) + 0x80) : 0}));
        // An active channel needs its address as a second telegram. PointerIndex stays on it until
        // stSetChMode runs again.
        if (on) FWorkState = stSetChSampleAddr;
        return;
    }
    case stSetChSampleAddr:
        SetRequest(OsciChannelAddrTelegram(Item().ActGeneralSettings().GetChannelSettings(PointerIndex - 1),
                                           PointerIndex - 1, FOsciProtVersion));
        FWorkState = stSetChMode;
        return;
    case stEnableTrigger:
        Item();
        FTriggerOccured = false; // a trigger of the recording before does not count
        ActRequest(OsciBytes({0x00}));
        PointerIndex = 0;
        return;
    case stWaitBeforePolling: return; // handled in Execute
    // Both states ask for the same status; ReadResponseRule judges the answer by the state.
    case stWaitEndOfSamp:
    case stCheckDataValidity:
        Item();
        GetRequest(OsciBytes({0x20}));
        return;
    case stGetSampleFrequency:
        Item();
        GetRequest(OsciBytes({0x26}));
        return;
    case stGetChanStartAddr:
        Item();
        // PointerIndex moves on before sending, so the reply handler stores the address under
        // PointerIndex - 1. Channels that are off are asked as well.
        ++PointerIndex;
        GetRequest(OsciBytes({0x60, PointerIndex - 1}));
        return;
    case stGetFirstValuePos:
        GetRequest(OsciBytes({0x23}));
        // Leaves the index at 0 for the channel loop of stReadData.
        PointerIndex = 0;
        return;
    case stGetTriggerPos:
        GetRequest(OsciBytes({0x24}));
        PointerIndex = 0;
        return;
    case stGetSampledSize:
        GetRequest(OsciBytes({0x25}));
        PointerIndex = 0;
        return;
    case stReadData: {
        TOsciClient& item = Item();
        ++PointerIndex;
        // The last channel is done; neither the drive's count nor the item's channel list may be
        // exceeded.
        if (PointerIndex > std::min(chans, item.GetChanCount())) {
            EndOfUpload();
            return;
        }
        TChanData& ch = item.GetChannel(PointerIndex - 1);
        // An inactive channel has no samples to fetch. The signal brings the step for the next
        // channel.
        if (!ch.ChannelOn()) {
            Signal();
            return;
        }
        char text[40];
        std::snprintf(text, sizeof text, "Read data channel %d", PointerIndex);
        item.SetStatusInfo(text);
        ReadBlockData(ch.BuffStartAddr());
        return;
    }
    }
}

// Versions whose set-up is read back at login. Versions 0x10 to 0x13 and 0x20 start with a default
// item instead, and the remaining ones disable the service.
bool TOsciService::HasReadBack() const {
    const int v = FOsciProtVersion;
    return v == 0x14 || v == 0x15 || v == 0x21 || v == 0x22 || (v >= 0x30 && v <= 0x34);
}

// The versions of HasReadBack without 0x14, 0x21 and 0x30. For these the increment time of the
// recording itself is read before its upload.
bool TOsciService::HasSampleFrequency() const {
    const int v = FOsciProtVersion;
    return v == 0x15 || v == 0x22 || (v >= 0x31 && v <= 0x34);
}

// ------------------------------------------------------------------ replies

void TOsciService::OsciReadResponse(TOvraActor& A) {
    // Completes a pending ShutDown. The reply is not evaluated, but the open update and the
    // current item must be let go first.
    if (FShutDownRequest) {
        FWorkState = stReady;
        CloseUploadUpdate();
        if (FCurrentClient) ClientRelease(*FCurrentClient);
        SetServiceStatus(dsStopped);
        return;
    }
    // The service was stopped while the telegram was on its way; the item still has to learn that
    // no data will come.
    if (FServiceStatus == dsStopped) {
        FWorkState = stReady;
        ItemReady(OsciNotifyNoData);
        Signal();
        return;
    }
    A.Reset();
    const std::uint8_t result = A.GetResult();
    if (result != 0) {
        // Say what could not be done, in words.
        if (FServiceStatus == dsStarting)
            ShowErrorMessage("The oscilloscope service could not start: " +
                             (result == 0xC1 ? MyAnsiString("the drive has no oscilloscope") : GetOvraErrorMessage(result)));
        else
            ShowErrorMessage("The oscilloscope could not read from the drive: " + GetOvraErrorMessage(result));
        FWorkState = stReady;
        ItemReady(OsciNotifyNoData);
        if (FServiceStatus == dsStarting) SetServiceStatus(dsError);
        Signal();
        return;
    }
    try {
        ReadResponseRule(FRequestPattern->GetResponse(A));
    } catch (const std::exception& e) {
        StepFailed(e.what());
        return;
    }
    // Comes after the rule, so the abort replaces whatever state the rule chose. A sequence that
    // has just reached stReady is over and needs no abort.
    if (AbortRequest && FWorkState != stReady) FWorkState = stAbort;
    // Still waiting for the end of sampling: the next poll is delayed. With an abort pending the
    // state is stAbort by now, so the abort does not wait for the interval.
    if (FWorkState == stWaitEndOfSamp) FWorkState = stWaitBeforePolling;
    Signal();
}

// Evaluates a reply and sets the next state; OsciReadResponse signals afterwards.
void TOsciService::ReadResponseRule(const MyAnsiString& R) {
    int pos = 1;
    switch (FWorkState) {
    case stServiceVersion:
        FOsciProtVersion = Val(R, pos, 2);
        FWorkState = stReadOsciDescr;
        return;
    case stReadOsciDescr: {
        ReadDescription(R, true);
        if (FOsciDescr.IncrTime == 0.0) return; // ended like a zero sample frequency
        const int v = FOsciProtVersion;
        // These versions get no read-back: the service is ready at once with a default item.
        if ((v >= 0x10 && v <= 0x13) || v == 0x20) {
            FWorkState = stInitDone;
            AddDefaultItem();
        } else if (HasReadBack()) {
            FWorkState = stGetChSampleUPID;
        } else {
            FWorkState = stReady;
            SetServiceStatus(dsDisabled);
            if (FModel) FModel->Hide();
            LogError("Unknown oscilloscope version (" + HexText(static_cast<unsigned>(v) & 0xFFFF, 2) +
                     ")! The oscilloscope service can not be started!");
        }
        return;
    }
    case stReadOsciDescrBeforeStart:
        // Before a recording just the increment time is refreshed; buffer size and counts keep
        // their login values.
        ReadDescription(R, false);
        if (FOsciDescr.IncrTime == 0.0) return;
        FWorkState = stSetSampMode;
        return;
    case stGetChSampleUPID:
        // If the drive samples nothing that is known here there is no set-up worth taking over,
        // and the default item is used.
        if (ReadBackChannels(R)) {
            FWorkState = stGetNumOfSamples;
        } else {
            FWorkState = stInitDone;
            AddDefaultItem();
        }
        return;
    case stGetNumOfSamples:
        // Must be stored before the sampling mode arrives: ReadBackSamplingMode needs the count
        // for the pretrigger percentage and the recording time.
        PutInt(GeneralDict(), "NrOfSamples", Val(R, pos, 2));
        FWorkState = stGetSamplingMode;
        return;
    case stGetSamplingMode:
        ReadBackSamplingMode(R);
        FWorkState = stGetTrigMode;
        return;
    case stGetTrigMode:
        // Kept beyond this reply, as ReadBackTriggers takes the AND/OR choice from bit 0x04.
        TrigSwitches = static_cast<std::uint8_t>(Val(R, pos, 2));
        if (TrigSwitches & 0x01) {
            PutStr(GeneralDict(), "TrigCond", "None");
            FWorkState = stCheckDataValidityByLogin;
            AddReadOutItem();
        } else {
            // At login the trigger variables are still unknown and are read next. After a
            // recording the item has its own, and the sequence goes on to the status.
            FWorkState = ReadDataByLogin ? stGetTrigChUPID : stCheckDataValidityByLogin;
        }
        return;
    case stGetTrigChUPID:
        ReadBackTriggers(R);
        return;
    case stCheckDataValidityByLogin: {
        const int st = Val(R, pos, 2);
        if (!FCurrentClient) {
            // Nothing can take the recording: the read-back ends here.
            if (FServiceStatus == dsStarting) SetServiceStatus(dsStarted);
            FWorkState = stReady;
            return;
        }
        // Bit 0x08 leads to the upload, by way of the increment time where the version offers it.
        if (st & 0x08) {
            if (HasSampleFrequency()) {
                FWorkState = stGetSampleFrequency;
                FTriggerOccured = true;
            } else {
                PointerIndex = 0;
                FWorkState = stGetChanStartAddr;
                FTriggerOccured = false;
            }
        } else if (!(st & 0x02) || (st & 0x04)) {
            if (FServiceStatus == dsStarting) SetServiceStatus(dsStarted);
            FWorkState = stReady;
            ItemReady(OsciNotifyNoData);
        } else {
            // Bit 0x02 is set and 0x04 is not: the drive is still waiting for its trigger. The
            // recording is followed as if it had been started here, and the service counts as
            // started meanwhile.
            AbortRequest = false;
            FTriggerOccured = false;
            FCurrentClient->SetStatusInfo("Waiting for trigger.....");
            FCurrentClient->SetClientState(TClientState::csStart);
            FWorkState = stWaitEndOfSamp;
            if (FServiceStatus == dsStarting) SetServiceStatus(dsStarted);
        }
        return;
    }
    // A typical run: 0x02 keeps polling, 0x06 shows "Sampling..." and remembers the trigger, 0x01
    // means the end and leads to the validity check.
    case stWaitEndOfSamp: {
        const int st = Val(R, pos, 2);
        // A recording that ended between two polls shows only the held bits.
        if (!(st & 0x02) && (FTriggerOccured || (st & 0x01))) {
            FTriggerOccured = true;
            FWorkState = stCheckDataValidity;
        } else if (st & 0x04) {
            FTriggerOccured = true;
            Item().SetStatusInfo("Sampling...");
        }
        return;
    }
    case stCheckDataValidity: {
        const int st = Val(R, pos, 2);
        // A recording aborted before its trigger fails here, because FTriggerOccured was cleared
        // when it was armed; the item is then told that there is no data.
        if (!(st & 0x02) && (st & 0x01) && FTriggerOccured) {
            if (HasSampleFrequency()) {
                // Takes the login path once more: sample count, sampling mode and trigger mode are
                // read as the drive used them, then the status leads to stGetSampleFrequency,
                // which needs the recording time stored on the way.
                FWorkState = stGetNumOfSamples;
            } else {
                PointerIndex = 0;
                FWorkState = stGetChanStartAddr;
                FTriggerOccured = false;
            }
        } else {
            FWorkState = stReady;
            ItemReady(OsciNotifyNoData);
        }
        return;
    }
    case stGetSampleFrequency: SampleFrequency(R); return;
    case stGetChanStartAddr: {
        const int addr = Val(R, pos, FOsciDescr.AddrRes);
        TOsciClient& item = Item();
        // An answer for a channel the item does not have is dropped, while the loop goes on to the
        // drive's channel count.
        if (PointerIndex >= 1 && PointerIndex <= item.GetChanCount())
            item.GetChannel(PointerIndex - 1).SetBuffStartAddr(addr);
        if (PointerIndex >= FOsciDescr.ChanCount) FWorkState = stGetFirstValuePos;
        return;
    }
    case stGetFirstValuePos:
        FFirstValuePos = Val(R, pos, 2);
        FWorkState = stGetTriggerPos;
        return;
    case stGetTriggerPos: {
        FTriggerPos = OsciDecodeTriggerPos(R, FOsciProtVersion);
        TOsciClient& item = Item();
        // Replaces the planned start time by the real one: with a trigger position of 10 and 0.001
        // s per sample the first sample lies at -0.01 s.
        item.FStartTime = item.GetSampleTime() * -static_cast<double>(FTriggerPos);
        FWorkState = stGetSampledSize;
        return;
    }
    case stGetSampledSize:
        FSampledSize = Val(R, pos, 2);
        // One update spans the upload of all channels; EndOfUpload or a failure closes it.
        if (!FUploadUpdateOpen) {
            FUploadUpdateOpen = true;
            FServiceProvider->BeginUpdate();
        }
        FWorkState = stReadData;
        return;
    default: return;
    }
}

void TOsciService::ReadDescription(const MyAnsiString& R, bool Full) {
    // The raw count bytes, behind four bytes of increment time and two of buffer size. They are
    // read separately because the decoded counts may already be limited and the warning has to
    // name both.
    const std::int32_t reported = static_cast<std::int32_t>(R.size() > 6 ? static_cast<unsigned char>(R[6]) : 0);
    const std::int32_t reportedTrig = static_cast<std::int32_t>(R.size() > 7 ? static_cast<unsigned char>(R[7]) : 0);
    bool clamped = false;
    const TOsciDescription d = OsciDecodeDescription(R, FOvraService ? FOvraService->AddrFieldSize() : 3, Full, &clamped);
    // Copied field by field: after a short read the buffer size and counts in d are not valid and
    // must not replace those from the login.
    FOsciDescr.AddrRes = d.AddrRes;
    FOsciDescr.IncrTime = d.IncrTime;
    if (Full) {
        FOsciDescr.MaxBufSize = d.MaxBufSize;
        FOsciDescr.ChanCount = d.ChanCount;
        FOsciDescr.TrigChanCount = d.TrigChanCount;
        if (clamped)
            LogWarning("Oscilloscope: the drive reports " + std::to_string(reported) + " channels and " +
                       std::to_string(reportedTrig) + " trigger channels; " + std::to_string(d.ChanCount) +
                       " and " + std::to_string(d.TrigChanCount) + " are used");
    }
    if (d.IncrTime == 0.0) {
        // Nothing can be timed with it: ends as a zero sample frequency does.
        MessageDlg("Invalid response from drive! (FOsciDescr.IncrTime = 0)", TMsgDlgType::mtError,
                   TMsgDlgButtons{TMsgDlgBtn::mbOK});
        // Callers test IncrTime for 0 afterwards and return, so that they do not overwrite this
        // state.
        FWorkState = stReady;
        ItemReady(OsciNotifyNoData);
        if (FServiceStatus == dsStarting) SetServiceStatus(dsStarted);
    }
}

TSLDictionary& TOsciService::GeneralDict() const {
    // Adds a missing section, so the read-back has a place to write to. The pointer returned stays
    // valid because the dictionary keeps the new object.
    auto* g = DictAt(FSettingsDict.Get(), "GeneralSettings");
    if (!g) {
        TRef<TSLDictionary> fresh = MakeRef<TSLDictionary>();
        FSettingsDict->SetObjWithName("GeneralSettings", fresh.Get());
        g = fresh.Get();
    }
    return *g;
}

namespace {

// The element Index of an array of dictionaries under Key, added as needed.
TSLDictionary& ElementAt(TSLDictionary& D, std::string_view Key, int Index) {
    // An entry of another kind is replaced by a new array, but an element that is not a dictionary
    // raises an Exception, which ends the read-back through StepFailed.
    auto* arr = dynamic_cast<TSLArray*>(D.FindObjWithName(Key));
    if (!arr) {
        TRef<TSLArray> fresh = MakeRef<TSLArray>();
        if (D.GetNameExists(Key)) D.DelObjWithName(Key);
        D.SetObjWithName(Key, fresh.Get());
        arr = fresh.Get();
    }
    while (arr->GetCount() <= Index) arr->AddObject(MakeRef<TSLDictionary>().Get());
    auto* e = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(Index));
    if (!e) throw Exception("TOsciService: '" + std::string(Key) + "' must hold dictionaries");
    return *e;
}

} // namespace

// Translates the drive's UPIDs into section and variable names. The result is true as soon as one
// UPID belongs to a known variable, or to a parameter while the section "User Defined" exists.
bool TOsciService::ReadBackChannels(const MyAnsiString& R) {
    TSLDictionary& gen = GeneralDict();
    bool any = false;
    const std::vector<std::int32_t> upids = OsciDecodeChannelUPIDs(R, FOsciDescr.ChanCount);
    for (int c = 0; c < FOsciDescr.ChanCount; ++c) {
        const int upid = upids[static_cast<std::size_t>(c)];
        TSLDictionary& e = ElementAt(gen, "Channels", c);
        // 0xFFFF marks a channel without a variable.
        if (upid == 0xFFFF) {
            PutBool(e, "ChannelOn", false);
            continue;
        }
        TVarItem* v = FVariableService->FindVarWithDeviceUPID(upid);
        bool found = v != nullptr;
        if (!v) {
            // A parameter that is not yet in the variable list gets a variable of its own in "User
            // Defined", so that the channel can name it.
            TDirItem* user = FVariableService->FindDir("User Defined");
            if (TParameter* p = FParameterService->FindParameterWithDeviceUPID(upid); p && user) {
                found = true;
                v = user->CreateVarFromPar(*p, vstSystemPointer);
                if (v) v->ClearFlag(vfValid);
            }
        }
        auto* dir = v ? dynamic_cast<TDirItem*>(v->Parent()) : nullptr;
        if (v && dir) {
            PutStr(e, "DirName", dir->Name());
            // The name stored is the master UPID as decimal text; Connect later looks the variable
            // up by it.
            PutStr(e, "VarName", std::to_string(v->MasterUPID()));
            PutBool(e, "ChannelOn", true);
        } else {
            PutBool(e, "ChannelOn", false);
        }
        any = any || found;
    }
    return any;
}

void TOsciService::ReadBackSamplingMode(const MyAnsiString& R) {
    TSLDictionary& gen = GeneralDict();
    const TOsciSamplingMode m = OsciDecodeSamplingMode(R, WidePeriods());
    const std::int32_t g = m.SamplePeriods, h = m.DelayPeriods;
    // Used when the dictionary holds no integer sample count.
    std::int64_t n = 100;
    if (auto* l = dynamic_cast<TSLLongint*>(gen.FindObjWithName("NrOfSamples"))) n = l->GetLongintValue();
    const double incr = FOsciDescr.IncrTime;
    if (h > 0) {
        PutBool(gen, "Delay", true);
        PutBool(gen, "Pretrigger", false);
        // Periods to seconds: an increment of 0.000125 s, 8 increments per sample and 50 periods
        // give 0.05 s.
        PutFloat(gen, "DelValue", incr * g * h);
    } else if (h < 0) {
        PutBool(gen, "Delay", false);
        PutBool(gen, "Pretrigger", true);
        // A negative delay is stored as a percentage of the samples: -20 periods of 200 samples
        // give 10. A count of 0 gives 0 and avoids the division.
        PutInt(gen, "PretValue",
               n != 0 ? static_cast<std::int64_t>(std::nearbyint(-static_cast<double>(h) * 100.0 / static_cast<double>(n)))
                      : 0);
    } else {
        PutBool(gen, "Delay", false);
        PutBool(gen, "Pretrigger", false);
    }
    // N samples span N - 1 periods: 100 samples at 0.001 s last 0.099 s. ActivateSettings counts
    // the same way.
    PutFloat(gen, "RecTime", incr * g * static_cast<double>(n - 1));
}

void TOsciService::ReadBackTriggers(const MyAnsiString& R) {
    TSLDictionary& gen = GeneralDict();
    bool on[2] = {false, false};
    const int count = std::min(FOsciDescr.TrigChanCount, OsciMaxTriggers);
    const std::vector<TOsciTriggerReadBack> read = OsciDecodeTriggers(R, count);
    for (int t = 0; t < count; ++t) {
        const int flags = read[static_cast<std::size_t>(t)].Flags;
        const int upid = read[static_cast<std::size_t>(t)].UPID;
        const std::int32_t raw = read[static_cast<std::size_t>(t)].Level;
        TSLDictionary& e = ElementAt(gen, "Triggers", t);
        TVarItem* v = nullptr;
        // Bit 0x80 of the flags marks a trigger in use; the seven bits below are the event.
        if (upid != 0xFFFF && (flags & 0x80)) {
            v = FVariableService->FindVarWithDeviceUPID(upid);
            if (!v) {
                TDirItem* user = FVariableService->FindDir("User Defined");
                if (TParameter* p = FParameterService->FindParameterWithDeviceUPID(upid); p && user) {
                    v = user->CreateVarFromPar(*p, vstSystemPointer);
                    if (v) v->ClearFlag(vfValid);
                }
            }
        }
        auto* dir = v ? dynamic_cast<TDirItem*>(v->Parent()) : nullptr;
        if (v && dir) {
            const bool isFloat = VarTypeCode(v->VarType()) == osvt::FloatIEEE754;
            // The level arrives as four raw bytes. For a float variable they are its bit pattern,
            // for other types a signed integer.
            const double level = isFloat ? static_cast<double>(std::bit_cast<float>(raw)) : static_cast<double>(raw);
            PutStr(e, "DirName", dir->Name());
            PutStr(e, "VarName", std::to_string(v->MasterUPID()));
            PutBool(e, "TriggerOn", true);
            // Raw to physical units: offset 0, scale 0.1 and raw 250 give 25.
            PutFloat(e, "Level", v->GetOffset() + v->GetScale() * level);
            // 0x7F covers the event bits teFallingEdge to teTrue, whose sum is 127.
            PutInt(e, "TrigEvent", flags & 0x7F);
            on[t] = true;
        } else {
            PutBool(e, "TriggerOn", false);
        }
    }
    if (on[0] || on[1]) {
        // With a single trigger channel the condition can only be A. With two, bit 0x04 of the
        // trigger mode separates AND from OR if both are in use.
        const char* cond = "TrigA";
        if (FOsciDescr.TrigChanCount >= 2) {
            if (on[0] && on[1])
                cond = (TrigSwitches & 0x04) ? "TrigAAndB" : "TrigAOrB";
            else
                cond = on[0] ? "TrigA" : "TrigB";
        }
        PutStr(gen, "TrigCond", cond);
        FWorkState = stCheckDataValidityByLogin;
        AddReadOutItem();
    } else {
        PutStr(gen, "TrigCond", "None");
        // The drive has a trigger whose variable is not known here, so the read-back ends with the
        // default item and takes no recording.
        FWorkState = stInitDone;
        AddDefaultItem();
    }
}

void TOsciService::SampleFrequency(const MyAnsiString& R) {
    int pos = 1;
    // Despite the name this is a time in nanoseconds, scaled like the increment time of the
    // description.
    const double f = static_cast<double>(static_cast<std::uint32_t>(Val(R, pos, 4))) * 1e-9;
    TOsciClient& item = Item();
    if (f != 0.0) {
        const double i0 = FOsciDescr.IncrTime;
        // Swapped in for a moment: SaveActSetInfo asks the service for the increment time, and the
        // recording has to be activated with the one it was made with. The service's own value
        // returns right after.
        FOsciDescr.IncrTime = f;
        double recTime = item.GeneralSettings().RecordingTime();
        // The time read back from the drive takes precedence over the item's setting.
        if (auto* d = dynamic_cast<TSLDouble*>(GeneralDict().FindObjWithName("RecTime"))) recTime = d->GetDoubleValue();
        // The recording time was computed with the old increment time, so it is scaled to keep the
        // increments per sample: 0.1 s with 0.000125 s becomes 0.2 s with 0.00025 s.
        if (i0 != 0.0) item.GeneralSettings().SetRecordingTime(recTime * f / i0);
        item.SaveActSetInfo();
        FOsciDescr.IncrTime = i0;
        PointerIndex = 0;
        FWorkState = stGetChanStartAddr;
        return;
    }
    MessageDlg("Invalid response from drive! (FOsciDescr.IncrTime = 0)", TMsgDlgType::mtError,
               TMsgDlgButtons{TMsgDlgBtn::mbOK});
    FWorkState = stReady;
    ItemReady(OsciNotifyNoData);
    SetServiceStatus(dsStarted);
}

std::int32_t TOsciService::MaxSamplingSize(const MyAnsiString& Response) const {
    // Versions with wide periods send the limit with the refusal. For the others it follows from
    // the buffer: 4096 bytes with channels of 2 and 4 bytes allow 682 samples. With no active
    // channel the result is 0.
    if (WidePeriods() && Response.size() >= 2) {
        int pos = 1;
        return Val(Response, pos, 2);
    }
    int bytes = 0;
    if (FCurrentClient) {
        const TGeneralSettings& s = FCurrentClient->ActGeneralSettings();
        for (int c = 0; c < s.GetChanSetCount() && c < FOsciDescr.ChanCount; ++c)
            if (s.GetChannelSettings(c).FChannelOn) bytes += s.GetChannelSettings(c).FVarSize;
    }
    return bytes > 0 ? FOsciDescr.MaxBufSize / bytes : 0;
}

void TOsciService::OsciWriteResponse(TOvraActor& A) {
    if (FShutDownRequest) {
        FWorkState = stReady;
        CloseUploadUpdate();
        if (FCurrentClient) ClientRelease(*FCurrentClient);
        SetServiceStatus(dsStopped);
        return;
    }
    A.Reset();
    const std::uint8_t result = A.GetResult();
    if (result != 0) {
        // A refused telegram ends the set-up. The switch below treats it like an answered abort,
        // so the item goes on to the validity check without an abort telegram being sent.
        FWorkState = stAbort;
        if (result == ResTooLarge)
            ShowErrorMessage("Error: Sampling size too large. The maximal sampling size is: " +
                             std::to_string(MaxSamplingSize(FRequestPattern->GetResponse(A))));
        else if (result == ResPretrigger)
            ShowErrorMessage("Error: Pretrigger value too large.");
        else
            ShowErrorMessage("Error: Actor result = " + std::to_string(result));
    }
    switch (FWorkState) {
    case stReset: FWorkState = stReadOsciDescrBeforeStart; break;
    case stAbort:
        // Cleared here, or the test below the switch would send the abort again and again.
        AbortRequest = false;
        FWorkState = FCurrentClient ? stCheckDataValidity : stReady;
        break;
    case stEnableTrigger: FWorkState = stWaitEndOfSamp; break;
    default: break;
    }
    // Catches an abort asked for during the set-up telegrams.
    if (AbortRequest && FWorkState != stReady) FWorkState = stAbort;
    Signal();
}

// ------------------------------------------------------------------ upload

void TOsciService::ReadBlockData(std::int32_t Address) {
    if (!FOvraService || !BlockReader) throw Exception(MyAnsiString(ClassName()) + ".ReadBlockData: service not exists");
    const TChanData& ch = Item().GetChannel(PointerIndex - 1);
    const int n = Item().ActGeneralSettings().NrOfSamples();
    std::int32_t size = ch.VarSize() * n;
    // Rounds up to whole data fields: 101 one-byte samples with a field size of 2 are read as 102
    // bytes.
    if (FDataFieldSize > 0 && size % FDataFieldSize) size += FDataFieldSize - size % FDataFieldSize;
    BlockReader->Clear();
    BlockReader->Put(*FOvraService, Address, size);
    BlockReader->Execute();
    LogInfo("BlockReaderSend: " + std::to_string(MyGetTickCount()));
}

void TOsciService::BlockReaderResponse(TBlockReader& Reader) {
    if (FShutDownRequest) {
        FWorkState = stReady;
        CloseUploadUpdate();
        if (FCurrentClient) ClientRelease(*FCurrentClient);
        SetServiceStatus(dsStopped);
        return;
    }
    try {
        if (Reader.Result() != 0)
            throw Exception(MyAnsiString(ClassName()) + ".BlockReader: Result = " + std::to_string(Reader.Result()));
        TOsciClient& item = Item();
        TChanData& ch = item.GetChannel(PointerIndex - 1);
        const int n = item.ActGeneralSettings().NrOfSamples();
        Reader.Reset();
        MyAnsiString bytes(static_cast<std::size_t>(Reader.Size()), '\0');
        // Cut to the bytes actually delivered; OsciUnwrapRing reads the missing ones as zero.
        bytes.resize(static_cast<std::size_t>(Reader.GetDataBuf(bytes.data(), Reader.Size())));
        OsciUnwrapRing(bytes, ch.VarSize(), n, FFirstValuePos, FSampledSize, ch);
        ch.SetStartTime(item.FStartTime);
    } catch (const std::exception& e) {
        StepFailed(e.what());
        return;
    }
    // The state is still stReadData, so the next step turns to the next channel.
    Signal();
}

void TOsciService::EndOfUpload() {
    TOsciClient& item = Item();
    // Both flags are set before the notification, so its receiver already sees the new data as
    // valid.
    item.FValidData = true;
    item.FDataChanged = true;
    const bool again = FContinuousMode && !AbortRequest;
    if (!again) {
        item.SetClientState(TClientState::csReady);
        item.SetStatusInfo("Ready");
    }
    item.NotifyAction(OsciNotifyNewData);
    if (!again) {
        // Idle is set before the release, whose signal lets the next waiting item in. The item may
        // have been released by its own callback, hence the test.
        FWorkState = stReady;
        item.SetStatusInfo("Ready");
        if (FCurrentClient == &item) ClientRelease(item);
    } else {
        // Continuous mode goes back to arming alone; the set-up in the drive is still valid and is
        // not sent again.
        FWorkState = stEnableTrigger;
        item.SetStatusInfo("Waiting for trigger");
        Signal();
    }
    if (FServiceStatus == dsStarting) SetServiceStatus(dsStarted);
    // Closed last; when the provider reports the update as done, ProviderUpdateDone clears the
    // change flags.
    CloseUploadUpdate();
}

void TOsciService::ProviderUpdateDone() {
    FOsciChangeInfoSet = 0;
    for (const auto& c : ClientList) c->FDataChanged = false;
}

// ------------------------------------------------------------------ item list

int TOsciService::GetClientIndex(const MyAnsiString& ClientName) const {
    // Without regard to case, as in ClientConnect, so a name found free here is not refused there.
    for (std::size_t i = 0; i < ClientList.size(); ++i)
        if (SameText(ClientList[i]->Name(), ClientName)) return static_cast<int>(i);
    return -1;
}

TOsciClient& TOsciService::GetClient(int Index) const {
    if (Index < 0 || Index >= GetClientsCount()) throw Exception(MyAnsiString(ClassName()) + ".GetClient: index out of bounds");
    return *ClientList[static_cast<std::size_t>(Index)];
}

TOsciClient& TOsciService::AddClient(const MyAnsiString& ClientName, const TSLDictionary* Dict, bool Import) {
    MyAnsiString name = ClientName;
    // The name is changed if an item already has it, since ClientConnect refuses duplicates.
    ReadjustSettingsName(name, [this](const MyAnsiString& N) { return GetClientIndex(N) >= 0; });
    auto owned = std::make_unique<TOsciClient>(*this);
    TOsciClient& item = *owned;
    item.SetStatusInfo("Ready");
    item.SetName(name);
    if (Dict)
        if (auto* c = dynamic_cast<TSLString*>(Dict->FindObjWithName("Comment"))) item.SetComment(MyAnsiString(c->GetStringValue()));
    item.FGeneralSettings = std::make_unique<TGeneralSettings>(DictAt(Dict, "GeneralSettings"));
    item.FDisplaySettings = std::make_unique<TDisplaySettings>(DictAt(Dict, "DisplaySettings"));
    // An offline device takes the drive's description from the dictionary; an online one keeps
    // what its drive reported. This has to precede AdoptClient, because Connect sizes the channel
    // and trigger lists by these counts.
    if (TSLDictionary* d = DictAt(Dict, "OsciDescription"); d && Owner().DeviceType() == dtOffline) {
        // Accepts integers and floating-point numbers; a missing or other entry leaves the present
        // value in force.
        auto num = [d](std::string_view Key, double Default) {
            TSLObject* o = d->FindObjWithName(Key);
            if (auto* l = dynamic_cast<TSLLongint*>(o)) return static_cast<double>(l->GetLongintValue());
            if (auto* f = dynamic_cast<TSLDouble*>(o)) return f->GetDoubleValue();
            return Default;
        };
        FOsciDescr.AddrRes = static_cast<std::int32_t>(num("AddrRes", FOsciDescr.AddrRes));
        FOsciDescr.IncrTime = num("IncrTime", FOsciDescr.IncrTime);
        FOsciDescr.MaxBufSize = static_cast<std::int32_t>(num("MaxBufSize", FOsciDescr.MaxBufSize));
        FOsciDescr.ChanCount =
            std::clamp(static_cast<std::int32_t>(num("ChanCount", FOsciDescr.ChanCount)), 0, OsciMaxChannels);
        FOsciDescr.TrigChanCount =
            std::clamp(static_cast<std::int32_t>(num("TrigChanCount", FOsciDescr.TrigChanCount)), 0, OsciMaxTriggers);
    }
    AdoptClient(std::move(owned), Import);
    // The planned start, negative with a pretrigger. It needs the set activated by Connect, and an
    // upload later replaces it by the measured one.
    item.FStartTime = item.GetDelayPeriods() * item.GetSampleTime();
    if (auto* arr = Dict ? dynamic_cast<TSLArray*>(Dict->FindObjWithName("ChanDataArray")) : nullptr)
        for (int i = 0; i < arr->GetCount() && i < item.GetChanCount(); ++i) {
            TChanData& ch = item.GetChannel(i);
            ch.SetStartTime(item.FStartTime);
            // The channels exist since Connect; stored data beyond their number is ignored.
            ch.ImportData(dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i)));
        }
    item.FValidData = Import;
    ShowClient(item);
    return item;
}

TOsciClient& TOsciService::DuplicateClient(const TOsciClient& Source) {
    MyAnsiString name = Source.Name() + "_copy";
    ReadjustSettingsName(name, [this](const MyAnsiString& N) { return GetClientIndex(N) >= 0; });
    auto owned = std::make_unique<TOsciClient>(*this);
    TOsciClient& item = *owned;
    item.SetName(name);
    // Replaces the set the constructor took from the service, so the copy starts from plain
    // defaults with 8 channels and 2 triggers to copy into.
    item.FGeneralSettings = std::make_unique<TGeneralSettings>();
    item.FDisplaySettings = std::make_unique<TDisplaySettings>();
    item.SetComment(Source.Comment());
    item.FGeneralSettings->SetProperties(Source.GeneralSettings());
    item.FActGeneralSettings->SetProperties(Source.ActGeneralSettings());
    item.FDisplaySettings->SetProperties(Source.DisplaySettings());
    AdoptClient(std::move(owned), false);
    item.FStartTime = item.GetDelayPeriods() * item.GetSampleTime();
    item.SetStatusInfo("Ready");
    // The data follows after AdoptClient because Connect creates the channels it goes into.
    if (Source.FValidData) {
        item.ImportData(Source);
        item.FValidData = Source.FValidData;
    }
    ShowClient(item);
    return item;
}

TOsciClient& TOsciService::AdoptClient(std::unique_ptr<TOsciClient> Owned, bool Import) {
    TOsciClient& item = *Owned;
    // The item joins the list first, since ClientConnect refuses one that is not in it. If
    // connecting fails it is taken out again, which destroys it.
    ClientList.push_back(std::move(Owned));
    try {
        item.Connect(*this, Import);
    } catch (...) {
        ClientList.pop_back();
        throw;
    }
    return item;
}

void TOsciService::ShowClient(TOsciClient& Item) {
    // The node holds a plain pointer to the item, which RemoveClientAt clears before the item
    // goes.
    Item.FModel = &TModelItem::Create(FModel->Owner(), &Item);
    Item.FModel->SetCaption(Item.Name());
    Item.FModel->SetImageIndex(ModelImageIndex);
    Item.FModel->SetView(OsciManager().ModelView());
    FModel->AddChild(*Item.FModel);
    FOsciChangeInfoSet |= osiAdded;
}

void TOsciService::RemoveClientAt(int Index) {
    TOsciClient& item = GetClient(Index);
    // Removing the item in the middle of its recording leaves the sequence without an owner; its
    // next call of Item() raises an Exception and the service becomes idle.
    if (FCurrentClient == &item) FCurrentClient = nullptr;
    if (item.Connected()) item.Disconnect();
    if (TModelItem* m = std::exchange(item.FModel, nullptr)) {
        if (m->Parent()) m->Parent()->RemoveChild(*m);
        m->SetData(nullptr);
        m->Release();
    }
    // Erasing destroys the item, so it comes after the disconnect and the release of the node.
    ClientList.erase(ClientList.begin() + Index);
    FOsciChangeInfoSet |= osiRemoved;
}

void TOsciService::SetClientName(const MyAnsiString& Name, int Index) {
    TOsciClient& item = GetClient(Index);
    item.SetName(Name);
    if (item.FModel) item.FModel->SetCaption(Name);
    FOsciChangeInfoSet |= osiChanged;
}

void TOsciService::SetClientComment(const MyAnsiString& AComment, int Index) {
    GetClient(Index).SetComment(AComment);
    FOsciChangeInfoSet |= osiChanged;
}

// ------------------------------------------------------------------ items

TOsciClient::TOsciClient(TOsciService& Service)
    : FActGeneralSettings(std::make_unique<TGeneralSettings>()),
      FDisplaySettings(std::make_unique<TDisplaySettings>()),
      AccessSignal(std::make_unique<TMxSignal>()) {
    // Starts from the service's settings; AddClient and DuplicateClient replace them with a set of
    // their own.
    TSLDictionary& dict = Service.SettingsDict();
    auto* gen = dynamic_cast<TSLDictionary*>(dict.GetObjWithName("GeneralSettings"));
    FGeneralSettings = std::make_unique<TGeneralSettings>(gen);
}

// An item without a service, with a channel list of its own; the count is limited to 0 to
// OsciMaxChannels.
TOsciClient::TOsciClient(int ChanCount)
    : FGeneralSettings(std::make_unique<TGeneralSettings>()),
      FActGeneralSettings(std::make_unique<TGeneralSettings>()),
      FDisplaySettings(std::make_unique<TDisplaySettings>()),
      AccessSignal(std::make_unique<TMxSignal>()) {
    for (int c = 0; c < std::clamp(ChanCount, 0, OsciMaxChannels); ++c)
        ChannelLst.push_back(std::make_unique<TChanData>());
}

TOsciClient::~TOsciClient() {
    // The task goes before the signal it may be waiting for.
    ClientTask.reset();
    AccessSignal.reset();
}

void TOsciClient::Connect(TOsciService& Service, bool Import) {
    if (FOsciService) throw Exception(MyAnsiString(ClassName()) + ".Connect: already connected");
    // Throws before FOsciService is set, so a refused item stays unconnected.
    Service.ClientConnect(*this);
    FOsciService = &Service;
    const int chans = std::min(Service.GetNumOfChan(), OsciMaxChannels);
    const int trigs = std::min(Service.GetNumOfTrigChan(), OsciMaxTriggers);
    // An imported item keeps its stored increment time and buffer size here; a new one takes those
    // of the drive, unless the drive's increment time is not positive.
    if (!Import) {
        FGeneralSettings->SetIncrTime(Service.GetIncrTime() > 0 ? Service.GetIncrTime() : FGeneralSettings->IncrTime());
        FGeneralSettings->SetMaxBuffSize(Service.GetTotBufSize());
    }
    // Fills both sets up to the drive's counts so that the indexes below are valid. Longer lists
    // are not shortened.
    for (TGeneralSettings* s : {FGeneralSettings.get(), FActGeneralSettings.get()}) {
        while (s->GetChanSetCount() < chans) s->AddChannelSettings(TChannelSettings());
        while (s->GetTrigSetCount() < trigs) s->AddTriggerSettings(TTriggerSettings());
    }
    TVariableService* vars = Service.VariableService();
    for (int c = 0; c < chans; ++c) {
        TChannelSettings& ch = FGeneralSettings->GetChannelSettings(c);
        ch.FEnabled = true;
        // Address, scale, unit and type come anew from the variable list. A variable that is not
        // found loses its name, which keeps the channel from being recorded.
        if (vars && !ch.FDirName.empty() && !ch.FVarName.empty()) {
            TDirItem* dir = nullptr;
            if (TVarItem* v = FindVariable(vars, ch.FDirName, ch.FVarName, dir))
                CopyVariable(ch, *dir, *v, &TChannelSettings::FVarRamAddr);
            else
                ch.FVarName.clear();
        }
    }
    while (static_cast<int>(ChannelLst.size()) < chans) ChannelLst.push_back(std::make_unique<TChanData>());
    for (int t = 0; t < trigs; ++t) {
        TTriggerSettings& tr = FGeneralSettings->GetTriggerSettings(t);
        if (vars && !tr.FDirName.empty() && !tr.FVarName.empty()) {
            TDirItem* dir = nullptr;
            if (TVarItem* v = FindVariable(vars, tr.FDirName, tr.FVarName, dir))
                CopyVariable(tr, *dir, *v, &TTriggerSettings::FVarAddress);
            else
                tr.FVarName.clear();
        }
    }
    // Must come last, as it writes the refreshed settings into the channels created above.
    SaveActSetInfo();
}

void TOsciClient::Disconnect() {
    if (!FOsciService) throw Exception(MyAnsiString(ClassName()) + ".Disconnect: not connected");
    FOsciService->ClientDisconnect(*this);
    FOsciService = nullptr;
}

bool TOsciClient::HasAccess() const { return AccessSignal && AccessSignal->Ready(); }

void TOsciClient::Request() {
    if (!FOsciService) throw Exception(MyAnsiString(ClassName()) + ".Request: not connected");
    if (FRequestFlag) throw Exception(MyAnsiString(ClassName()) + ".Request: request already set");
    if (FOsciService->CurrentClient() == this)
        throw Exception(MyAnsiString(ClassName()) + ".Request: already current client");
    // Set before the service is told, because the woken task looks for this flag.
    FRequestFlag = true;
    FOsciService->ClientRequest();
}

void TOsciClient::Release() {
    if (FOsciService) FOsciService->ClientRelease(*this);
}

void TOsciClient::Start() {
    // Throws if the item is already waiting or current, before anything of a running recording is
    // changed.
    Request();
    FStatusInfo = "Waiting for oscilloscope service";
    ClientTask = std::make_unique<TMxTask>("OsciClient");
    ClientTask->Start();
    // OsciClientExecute is to run when the access signal comes, either from the service giving the
    // turn or from Abort.
    ClientTask->WaitFor(*AccessSignal, MxInfinite);
    ClientTask->SetOnExecute([this](TMxTask& Sender) { OsciClientExecute(Sender); });
    FClientState = TClientState::csStart;
    // Fixes the settings as edited now; later edits do not reach the recording in progress.
    SaveActSetInfo();
    FValidData = false;
    FDataChanged = false;
}

void TOsciClient::OsciClientExecute(TMxTask& Sender) {
    // Reached when Abort was called while the item was still waiting for its turn.
    if (FClientState == TClientState::csAbort) {
        Sender.Terminate();
        FRequestFlag = false;
        FClientState = TClientState::csReady;
        FStatusInfo = "Ready";
        AccessSignal->SetReady(false);
        // The service may have given the item its turn after the abort:
        // it is handed back, or the service would wait for this item for
        // ever and refuse every later start.
        if (FOsciService && FOsciService->CurrentClient() == this) FOsciService->ClientRelease(*this);
        NotifyAction(OsciNotifyNoData);
        return;
    }
    // The task has done its work after one run; the recording itself goes on in the service's
    // task.
    Sender.Terminate();
    if (FClientState == TClientState::csStart && FOsciService && FOsciService->CurrentClient() == this) {
        FOsciService->Start();
        NotifyAction(OsciNotifyStarted);
    }
}

void TOsciClient::Stop() {
    if (!FOsciService || FOsciService->CurrentClient() != this) return;
    FClientState = TClientState::csStop;
    FOsciService->Stop();
}

void TOsciClient::Abort() {
    // Three cases: the current item aborts in the service, a waiting one wakes its own task
    // through the access signal to withdraw, and an idle one does nothing.
    if (FOsciService && FOsciService->CurrentClient() == this) {
        FOsciService->Abort();
        return;
    }
    if (FRequestFlag) {
        FClientState = TClientState::csAbort;
        AccessSignal->SetReady(true);
    }
}

void TOsciClient::SetAccessSignal() {
    AccessSignal->SetReady(true);
    // The request is fulfilled; a flag left set would give the item another turn after its
    // release.
    FRequestFlag = false;
    AccessReady();
}

void TOsciClient::ClrAccessSignal() { AccessSignal->SetReady(false); }

void TOsciClient::AccessReady() {
    if (FOnAccessReady) FOnAccessReady(*this);
}

void TOsciClient::NotifyAction(int Action) {
    if (FOnNotifyAction) FOnNotifyAction(*this, Action);
}

TChanData& TOsciClient::GetChannel(int Index) const {
    if (Index < 0 || Index >= GetChanCount()) throw Exception(MyAnsiString(ClassName()) + ".GetChannel: index out of bounds");
    return *ChannelLst[static_cast<std::size_t>(Index)];
}

void TOsciClient::CaptionImportedVariables() {
    // Only the captions: scale, unit and type stay those the recording was
    // made with, its values are read with them.
    TVariableService* vars = FOsciService ? FOsciService->VariableService() : nullptr;
    if (!vars) return;
    auto caption = [vars](auto& Settings) { // a channel's or a trigger's
        TDirItem* dir = nullptr;
        // If the variable is not found the captions stay as they are, and the titles fall back to
        // the names where a caption is empty.
        if (TVarItem* v = FindVariable(vars, Settings.FDirName, Settings.FVarName, dir)) {
            Settings.FDirCaption = dir->Caption();
            Settings.FVarCaption = v->Caption();
        }
    };
    for (int c = 0; c < FGeneralSettings->GetChanSetCount(); ++c) caption(FGeneralSettings->GetChannelSettings(c));
    for (int t = 0; t < FGeneralSettings->GetTrigSetCount(); ++t) caption(FGeneralSettings->GetTriggerSettings(t));
}

void TOsciClient::SaveActSetInfo() {
    // An item of no service keeps the increment time of its own settings.
    ActivateWith(FOsciService ? FOsciService->GetIncrTime() : FGeneralSettings->IncrTime());
}

void TOsciClient::ActivateWith(double Incr) {
    // Written as a negation so that NaN is turned away as well as zero and negative values.
    if (!(Incr > 0.0)) return;
    if (!ActivateSettings(*FGeneralSettings, *FActGeneralSettings, Incr)) return;
    const int chans = FOsciService ? FOsciService->GetNumOfChan() : GetChanCount();
    // The smallest of the three counts keeps the index valid in both the settings and the channel
    // list.
    const int n = std::min({chans, GetChanCount(), FActGeneralSettings->GetChanSetCount()});
    for (int c = 0; c < n; ++c) {
        const TChannelSettings& s = FActGeneralSettings->GetChannelSettings(c);
        TChanData& d = *ChannelLst[static_cast<std::size_t>(c)];
        d.SetChannelOn(s.FChannelOn);
        const MyAnsiString dir = OsciDirTitle(s);
        const MyAnsiString var = OsciVarTitle(s);
        d.SetVarCap(!dir.empty() ? dir + ": " + var : var);
        d.SetVarScale(s.FVarScale);
        d.SetVarOffset(s.FVarOffset);
        d.SetVarUnit(s.FVarUnit);
        d.SetVarType(s.FVarType);
        d.SetVarSize(s.FVarSize);
        // Bit number to mask: 5 gives 32. The & 31 keeps the shift within the width of the
        // integer.
        d.SetBitValue(1 << (s.FBitValue & 31));
        // Seconds between two samples: 0.000125 s times 8 increments is 0.001 s.
        d.SetTimePerIndex(Incr * FActGeneralSettings->NrOfIncr());
    }
}

void TOsciClient::ImportData(const TOsciClient& Client) {
    for (int i = 0; i < GetChanCount() && i < Client.GetChanCount(); ++i) {
        // Goes through the stored form, so a copy takes the same path as a recording from a file.
        // Channels beyond the smaller count are left alone.
        TRef<TSLDictionary> tmp = MakeRef<TSLDictionary>();
        Client.GetChannel(i).ExportData(tmp.Get());
        GetChannel(i).ImportData(tmp.Get());
        GetChannel(i).SetStartTime(FStartTime);
    }
    FValidData = Client.FValidData;
}

} // namespace vo
