/*
 * Runs one drive command per Open. Data starts the request on the plug-in's own actor and returns;
 * ActorResponse later stores the outcome in the caller's record, closes the plug-in and calls the
 * response procedure. The open and busy flags guard this order, and a call out of turn throws.
 */
#include "devices/LoadAct.h"

#include "comm/OvraClnt.h"
#include "devices/QsBasic.h"
#include "platform/Exception.h"

namespace vo {

TOvraCommandPlugin::TOvraCommandPlugin(TBasicOvraService& AOvraService)
    : FOvraService(AOvraService), Actor(&OvraClient()->GetActor()) {
    Actor->SetName("Ovra Command Plugin Actor");
    Actor->SetOnResponse([this](TOvraActor&) { ActorResponse(); });
}

TOvraCommandPlugin::~TOvraCommandPlugin() {
    // Detached before the release, since the handler holds a pointer to this object.
    Actor->SetOnResponse(nullptr);
    Actor->OvraClient().ReleaseActor(*Actor);
}

void TOvraCommandPlugin::Fail(const char* What) const { throw Exception(MyAnsiString(ClassName()) + What); }

void TOvraCommandPlugin::Open(TLoaderPluginResponse RespProc) {
    if (FOpenFlag || FBusyFlag)
        Fail(".Open: plugin state error");
    FRespProc = std::move(RespProc);
    FOpenFlag = true;
    FBusyFlag = false;
    FErrorFlag = false;
    FErrorMsg.clear();
}

void TOvraCommandPlugin::Close(bool Abort) {
    (void)Abort;
    // A running command cannot be cancelled from here, whatever Abort says.
    if (FBusyFlag)
        Fail(".Close: plugin state error");
    FOpenFlag = false;
    if (FRespProc)
        FRespProc(*this);
}

void TOvraCommandPlugin::Data(int32_t Address, void* DataPtr, int32_t Size, bool Flush) {
    (void)Address;
    (void)Size;
    (void)Flush;
    if (FBusyFlag || !FOpenFlag)
        Fail(".PutData: plugin state error");
    // Only the pointer is kept, so the record must stay in place until the response has come.
    FCmdPtr = static_cast<TOvraCommandRecord*>(DataPtr);
    TOvraCommandRecord& c = *FCmdPtr;
    TBasicOvraService& s = FOvraService;
    Actor->Clear();
    switch (c.Command) {
    case ocStopProgram: s.StopProgram()->Put(*Actor, 0); break;
    case ocStartProgram: s.StartProgram()->Put(*Actor, 0); break;
    case ocEraseFlash: s.EraseFlash()->Put(*Actor, c.Address, 0); break;
    case ocReadWord: s.GetMemoryWord()->Put(*Actor, c.Address, 0); break;
    case ocWriteWord: s.SetMemoryWord()->Put(*Actor, c.Address, c.Data, 0); break;
    case ocFlashWord: s.SetFlashWord()->Put(*Actor, c.Address, c.Data, 0); break;
    case ocReadString: s.GetMemoryString()->Put(*Actor, c.Address, c.MaxSize, 0); break;
    case ocWriteString: s.SetMemoryString()->Put(*Actor, c.Address, c.MaxSize, c.Str.substr(0, 255), 0); break;
    default:
        // Returns without becoming busy: no response call follows, the plug-in stays open and
        // OvraRes keeps its old value.
        FErrorFlag = true;
        FErrorMsg = "unknown command";
        return;
    }
    // Set before Execute, so that a response arriving within that call is not overwritten as busy.
    FBusyFlag = true;
    Actor->Execute();
}

void TOvraCommandPlugin::ActorResponse() {
    Actor->Reset();
    TOvraCommandRecord& c = *FCmdPtr;
    // With no result to read, the command counts as failed with a bad reply.
    c.OvraRes = Actor->GetIndex() < Actor->GetCount() ? Actor->GetResult() : OvraResBadReply;
    // After a failure Data and Str keep what they held before.
    if (c.OvraRes == 0) {
        if (c.Command == ocReadWord)
            c.Data = FOvraService.GetMemoryWord()->GetData(*Actor);
        else if (c.Command == ocReadString)
            c.Str = FOvraService.GetMemoryString()->GetData(*Actor);
    }
    // Cleared before the callback, which therefore finds the plug-in closed; the next command
    // needs a new Open.
    FBusyFlag = false;
    FOpenFlag = false;
    if (FRespProc)
        FRespProc(*this);
}

} // namespace vo
