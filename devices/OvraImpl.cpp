/*
 * Runs one drive operation at a time as an asynchronous exchange over a single actor. An operation
 * calls Begin, lets a pattern object of the connection service write its record into the actor,
 * and ends with Send, which marks the interface busy. The reply enters through the handler set in
 * the constructor: Answer decodes it by the state Send stored, and Finish publishes the result and
 * goes back to idle. Refuse replaces Send when the service has no pattern, and reaches Finish
 * through a task. The factory owns the interfaces and binds them to devices found by name.
 */
#include "devices/OvraImpl.h"

#include "comm/OvraClnt.h"
#include "comm/OvraResults.h"
#include "comm/ServActr.h"
#include "comm/WriteJournal.h"
#include "devices/DevMan.h"
#include "devices/QsBasic.h"
#include "kernel/MxTLib20.h"
#include "kernel/PrgObjs.h"

#include <algorithm>

namespace vo {

namespace {
// Not owned: the object belongs to the static pointer inside InitOvraInterfaceServer.
TOvraInterfaceFactory* GFactory = nullptr;

TOvraClient& Client() {
    TOvraClient* c = OvraClient();
    if (!c)
        throw Exception("OvraInterface: communication client not created");
    return *c;
}
} // namespace

TOvraInterfaceFactory* OvraInterfaceFactory() noexcept {
    return GFactory;
}
void SetOvraInterfaceFactory(TOvraInterfaceFactory* Factory) noexcept {
    GFactory = Factory;
}

// ------------------------------------------------------------------ interface

TOvraInterfaceImplementation::TOvraInterfaceImplementation(TBasicOvraService& AOvraService)
    : FActor(&Client().GetActor()), FOvraService(&AOvraService) {
    // The handler captures this, so it must be removed before the object dies; the destructor does
    // that first.
    FActor->SetOnResponse([this](TOvraActor& Actor) { Answer(Actor); });
}

TOvraInterfaceImplementation::~TOvraInterfaceImplementation() {
    FActor->SetOnResponse({});
    // Asks OvraClient() directly because Client() throws without a client, and an exception
    // leaving a destructor ends the program.
    if (TOvraClient* c = OvraClient())
        c->ReleaseActor(*FActor);
}

// The state stays idle until Send, so an exception from a pattern's Put does not leave the
// interface busy.
TOvraActor& TOvraInterfaceImplementation::Begin(const char* Operation) {
    if (FState != TOvraInterfaceState::stIdle)
        throw Exception(MyAnsiString("OvraInterface.") + Operation + ": interface not ready");
    FActor->Clear();
    return *FActor;
}

// The state is set before Execute because Answer needs it to choose how to decode. If Execute
// throws, the operation counts as not started: the interface is idle again, the exception goes to
// the caller, and neither Error nor OnResponse is touched.
void TOvraInterfaceImplementation::Send(TOvraInterfaceState AState) {
    FState = AState;
    try {
        FActor->Execute();
    } catch (...) {
        FState = TOvraInterfaceState::stIdle;
        FActor->Clear();
        throw;
    }
}

void TOvraInterfaceImplementation::Refuse(TOvraInterfaceState AState) {
    // Marks the interface busy although nothing is sent, so a second operation is rejected until
    // the refusal has been delivered.
    FState = AState;
    // The task is created at the first refusal and started again for later ones.
    if (!FRefusal) {
        FRefusal = TMxTask::CreateMain("OvraInterface.Refused");
        FRefusal->SetOnExecute([this](TMxTask& Sender) {
            // Terminate comes before Finish because the response handler may start another refused
            // operation, which starts this same task again; a later Terminate would hit that new
            // start.
            Sender.Terminate();
            FErrorDetail.clear();
            Finish(OvraResNotSupported);
        });
    }
    FRefusal->Start();
}

// Reads everything it needs out of the actor, clears the actor, and only then reports. Operations
// without a case in the switch deliver just the result byte.
void TOvraInterfaceImplementation::Answer(TOvraActor& Actor) {
    Actor.Reset();
    const uint8_t result = Actor.GetResult();
    FErrorDetail.clear();
    // Only this result carries the two compared values. With a non-empty Why, the text gets "; "
    // and that reason appended.
    if (result == OvraResHeldOther) {
        const TServiceRecordHeader h = Actor.GetHeader();
        FErrorDetail = HeldOtherText(RedoValueText(h.Held), RedoValueText(h.Written)) +
            (h.Why.empty() ? MyAnsiString() : "; " + h.Why);
    }
    TBasicOvraService& s = *FOvraService;
    using enum TOvraInterfaceState;
    switch (FState) {
    case stRead:
        // After an error Data keeps its former value, so Error has to be checked first.
        if (result == 0)
            FData = s.GetMemoryWord()->GetData(Actor);
        break;
    case stLogin:
        if (result == 0) { // a refused login leaves the facts alone
            // Starts from a copy of the current facts, so that whatever the login answer does not
            // report is kept.
            TOvraLoginFacts facts = s.LoginFacts();
            const auto login = s.DeviceLogin()->Get(Actor);
            facts.ProtocolVersion = login.ProtocolVersion;
            facts.DataFieldSize = login.DataFieldSize;
            facts.AddrFieldSize = login.AddrFieldSize;
            facts.AddrIncrement = login.AddrIncrement;
            facts.FlashBaseAddr = login.FlashBaseAddr;
            s.SetLoginFacts(facts);
        }
        break;
    case stGetFirstEmptyAddr:
        if (result == 0)
            FData = s.GetFirstEmptyAddr()->GetData(Actor);
        break;
    // The custom answer keeps the bytes after a drive status too (empty after
    // an error result). A block read by UPID delivers its result only: its
    // callers read DataStr of the read before.
    case stGetParWithUPID: FDataStr = s.GetParWithUPID()->GetResponse(Actor); break;
    case stGetInstanceTreeName: FDataStr = s.GetInstanceTreeName()->GetData(Actor); break;
    default: break;
    }
    // Must precede Finish: the response handler may begin the next operation, which fills this
    // same actor, and clearing afterwards would wipe that record.
    Actor.Clear();
    Finish(result);
}

void TOvraInterfaceImplementation::Finish(uint8_t Result) {
    FError = Result;
    // Idle before the handler runs, so the handler can chain the next operation directly.
    FState = TOvraInterfaceState::stIdle;
    if (FOnResponse)
        FOnResponse(*this);
}

void TOvraInterfaceImplementation::ReadMemory(int32_t AAddress) {
    TOvraActor& a = Begin("ReadMemory");
    // Stored only after Begin has accepted the call, so a call rejected as not ready leaves the
    // pending operation's Address alone.
    FAddress = AAddress;
    FOvraService->GetMemoryWord()->Put(a, AAddress, 0);
    Send(TOvraInterfaceState::stRead);
}

void TOvraInterfaceImplementation::WriteMemory(int32_t AAddress, int32_t AData) {
    TOvraActor& a = Begin("WriteMemory");
    FAddress = AAddress;
    // Data shows the requested value from here on. Answer does not change it for writes, so it
    // remains even when the write fails.
    FData = AData;
    FOvraService->SetMemoryWord()->Put(a, AAddress, AData, 0);
    Send(TOvraInterfaceState::stWrite);
}

void TOvraInterfaceImplementation::WriteFlash(int32_t AAddress, int32_t AData) {
    TOvraActor& a = Begin("WriteFlash");
    FAddress = AAddress;
    FData = AData;
    FOvraService->SetFlashWord()->Put(a, AAddress, AData, 0);
    Send(TOvraInterfaceState::stFlash);
}

void TOvraInterfaceImplementation::StartProgram() {
    // Begin runs as an argument of Put, so its not-ready error is raised before Put is entered.
    FOvraService->StartProgram()->Put(Begin("StartProgram"), 0);
    Send(TOvraInterfaceState::stStart);
}

void TOvraInterfaceImplementation::StopProgram() {
    FOvraService->StopProgram()->Put(Begin("StopProgram"), 0);
    Send(TOvraInterfaceState::stStop);
}

// Shares stStart with StartProgram, since both answers are handled alike. The start address is not
// kept in Address.
void TOvraInterfaceImplementation::OldStartProgram(int32_t AAddress) {
    FOvraService->OldStartProgram()->Put(Begin("OldStartProgram"), AAddress, 0);
    Send(TOvraInterfaceState::stStart);
}

void TOvraInterfaceImplementation::EraseFlash(int32_t AAddress) {
    TOvraActor& a = Begin("EraseFlash");
    FAddress = AAddress;
    FOvraService->EraseFlash()->Put(a, AAddress, 0);
    Send(TOvraInterfaceState::stErase);
}

void TOvraInterfaceImplementation::EraseFlashAll() {
    FOvraService->EraseFlashAll()->Put(Begin("EraseFlashAll"), 0);
    Send(TOvraInterfaceState::stEraseAll);
}

void TOvraInterfaceImplementation::ResetDevice() {
    FOvraService->ResetDevice()->Put(Begin("ResetDevice"), 0);
    Send(TOvraInterfaceState::stReset);
}

void TOvraInterfaceImplementation::RebootDevice(int32_t Option) {
    // Only the low byte of Option is sent: 257 goes out as 1, and -1 as 255.
    FOvraService->RebootDevice()->Put(Begin("RebootDevice"), static_cast<uint8_t>(Option), 0);
    Send(TOvraInterfaceState::stReboot);
}

void TOvraInterfaceImplementation::DeviceLogin(const MyAnsiString& APassword) {
    // The not-ready error names this operation LoginDevice.
    FOvraService->DeviceLogin()->Put(Begin("LoginDevice"), APassword, 0);
    Send(TOvraInterfaceState::stLogin);
}

void TOvraInterfaceImplementation::DeviceLogout() {
    FOvraService->DeviceLogout()->Put(Begin("DeviceLogout"), 0);
    Send(TOvraInterfaceState::stLogout);
}

void TOvraInterfaceImplementation::CopyRamToFlash(int32_t RamStartAddr, int32_t FlashStartAddr, int32_t BlockSize) {
    FOvraService->CopyRamToFlash()->Put(Begin("CopyRamToFlash"), RamStartAddr, FlashStartAddr, BlockSize, 0);
    Send(TOvraInterfaceState::stCopyRamToFlash);
}

// The address found arrives in Data; neither bound of the search is stored in Address.
void TOvraInterfaceImplementation::GetFirstEmptyAddr(int32_t StartAddr, int32_t EndAddr) {
    FOvraService->GetFirstEmptyAddr()->Put(Begin("GetFirstEmptyAddr"), StartAddr, EndAddr, 0);
    Send(TOvraInterfaceState::stGetFirstEmptyAddr);
}

void TOvraInterfaceImplementation::BlinkDevice(const MyAnsiString& AStr) {
    FOvraService->BlinkDevice()->Put(Begin("BlinkDevice"), AStr, 0);
    Send(TOvraInterfaceState::stBlinkDevice);
}

void TOvraInterfaceImplementation::SetParWithUPID(const MyAnsiString& AStr) {
    FOvraService->SetParWithUPID()->Put(Begin("SetParWithUPID"), AStr, 0);
    Send(TOvraInterfaceState::stSetParWithUPID);
}

void TOvraInterfaceImplementation::GetParWithUPID(const MyAnsiString& AStr) {
    FOvraService->GetParWithUPID()->Put(Begin("GetParWithUPID"), AStr, 0);
    Send(TOvraInterfaceState::stGetParWithUPID);
}

void TOvraInterfaceImplementation::SetBlockUPID(const MyAnsiString& AStr) {
    TOvraActor& a = Begin("SetBlockUPID");
    // Checked at each call because a login with another protocol generation can bind or clear this
    // pattern. Begin has already run, so a busy interface raises its error instead of reporting a
    // refusal.
    if (!FOvraService->SetBlockUPID())
        return Refuse(TOvraInterfaceState::stSetBlockUPID);
    FOvraService->SetBlockUPID()->Put(a, AStr, 0);
    Send(TOvraInterfaceState::stSetBlockUPID);
}

void TOvraInterfaceImplementation::GetBlockUPID(const MyAnsiString& AStr) {
    TOvraActor& a = Begin("GetBlockUPID");
    // As in SetBlockUPID, a missing pattern ends in a delivered result, not in an exception.
    if (!FOvraService->GetBlockUPID())
        return Refuse(TOvraInterfaceState::stGetBlockUPID);
    FOvraService->GetBlockUPID()->Put(a, AStr, 0);
    Send(TOvraInterfaceState::stGetBlockUPID);
}

void TOvraInterfaceImplementation::ClearInstancePar(int32_t Instance) {
    FOvraService->ClearInstancePar()->Put(Begin("ClearInstancePar"), Instance, 0);
    Send(TOvraInterfaceState::stClearPar);
}

void TOvraInterfaceImplementation::ClearInstanceAll(int32_t Instance) {
    FOvraService->ClearInstanceAll()->Put(Begin("ClearInstanceAll"), Instance, 0);
    Send(TOvraInterfaceState::stClearAll);
}

void TOvraInterfaceImplementation::SetInstanceDefPar(int32_t Instance) {
    FOvraService->SetInstanceDefPar()->Put(Begin("SetInstanceDefPar"), Instance, 0);
    Send(TOvraInterfaceState::stSetDefPar);
}

void TOvraInterfaceImplementation::GetInstanceTreeName(int32_t Instance) {
    FOvraService->GetInstanceTreeName()->Put(Begin("GetInstanceTreeName"), Instance, 0);
    Send(TOvraInterfaceState::stGetInstanceTreeName);
}

void TOvraInterfaceImplementation::UpdateUPIDList() {
    // The first 0 fills the place where the other instance patterns take the instance number; this
    // operation has none to pass.
    FOvraService->UpdateUPIDList()->Put(Begin("UpdateUPIDList"), 0, 0);
    Send(TOvraInterfaceState::stUpdateUPID);
}

void TOvraInterfaceImplementation::EraseMemory() {
    FOvraService->EraseMemory()->Put(Begin("EraseMemory"), 0);
    Send(TOvraInterfaceState::stEraseMemory);
}

// Reports through Error alone, as does CTSaveRamToFlash.
void TOvraInterfaceImplementation::CurveSaveRamToFlash() {
    FOvraService->CurveSaveRamToFlash()->Put(Begin("CurveSaveRamToFlash"), 0);
    Send(TOvraInterfaceState::stCurveSaveRamToFlash);
}

void TOvraInterfaceImplementation::CTSaveRamToFlash() {
    FOvraService->CTSaveRamToFlash()->Put(Begin("CTSaveRamToFlash"), 0);
    Send(TOvraInterfaceState::stCTSaveRamToFlash);
}

// ------------------------------------------------------------------ factory

TOvraInterfaceFactoryImplementation::TOvraInterfaceFactoryImplementation(TDeviceManager* Manager)
    : FManager(Manager) {}

// Destroys the interfaces not yet released, so references handed out end with the factory.
TOvraInterfaceFactoryImplementation::~TOvraInterfaceFactoryImplementation() = default;

TOvraInterface& TOvraInterfaceFactoryImplementation::CreateOvraInterface(const MyAnsiString& DeviceName) {
    // Looked up at each call, so a factory made without a manager can exist before the program's
    // device manager does.
    TDeviceManager* m = FManager ? FManager : DeviceManager();
    if (!m)
        throw Exception("TOvraInterfaceFactory.CreateOvraInterface: device manager not created");
    TDeviceService& service = m->GetService(DeviceName, "OvraService");
    // The pointer form of the cast yields nullptr for another class, which allows an error naming
    // the device.
    auto* basic = dynamic_cast<TBasicOvraService*>(&service);
    if (!basic)
        throw Exception("TOvraInterfaceFactory.CreateOvraInterface: service OvraService of device " + DeviceName +
                        " is no TBasicOvraService");
    // The list holds pointers, so returned references stay valid when it grows or other entries
    // are erased. Asking twice for one device gives two separate interfaces.
    FInterfaces.push_back(std::make_unique<TOvraInterfaceImplementation>(*basic));
    return *FInterfaces.back();
}

void TOvraInterfaceFactoryImplementation::ReleaseOvraInterface(TOvraInterface& AOvraInterface) {
    auto it = std::find_if(FInterfaces.begin(), FInterfaces.end(),
                           [&](const std::unique_ptr<TOvraInterface>& i) { return i.get() == &AOvraInterface; });
    // Erasing destroys the interface at once, which also gives its actor back; the caller's
    // reference is dead afterwards.
    if (it != FInterfaces.end())
        FInterfaces.erase(it);
}

void InitOvraInterfaceServer() {
    static std::unique_ptr<TOvraInterfaceFactoryImplementation> factory;
    if (factory)
        throw Exception("InitOvraInterfaceServer: the factory exists already");
    // Held locally until registration succeeds: if RegisterObject throws, the new factory is
    // freed, the static pointer stays empty and the call can be repeated. Moving the unique_ptr
    // later does not move the object, so iface stays valid.
    auto f = std::make_unique<TOvraInterfaceFactoryImplementation>();
    TOvraInterfaceFactory* iface = f.get();
    ObjectRegistryManager().RegisterObject<TOvraInterfaceFactory>(iface, "OvraInterfaceFactory", "OvraInterfaceFactory",
                                                                  1, 0);
    factory = std::move(f);
    SetOvraInterfaceFactory(iface);
}

} // namespace vo
