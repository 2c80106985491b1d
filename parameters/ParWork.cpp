// The parameter service's passes: the client protocol, the work list (one
// node per telegram) and the telegrams by UPID.
#include "comm/OvraClnt.h"
#include "comm/OvraResults.h"
#include "comm/QpCustom.h"
#include "comm/ServActr.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "devices/StatSrv.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/DriveQuestion.h"
#include "kernel/HexBytes.h"
#include "kernel/LanguageMan.h"
#include "kernel/LoginPrompts.h"
#include "kernel/functions.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "parameters/ParSrv.h"
#include "parameters/UniMan.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vo {

bool TParameterFailure::Unanswered() const noexcept { return OvraResUnanswered(Result); }

namespace {

constexpr std::uint8_t ResultUnknownUPID = 0xC0;
// The status word's running bit.
constexpr std::int32_t StatusRunning = 0x4000;

// Why a node whose write may or may not have reached the drive holds no
// value (OvraResWriteUnknown).
MyAnsiString WriteUnknownCause(std::uint8_t Result) {
    return "what its write did is unknown (" + ParameterResultText(Result) +
        "): the drive holds the old value or the new one until it is read again";
}

// Whether a request failed for the link's sake (no answer, or not sent: the
// connection is lost), not by the drive's answer: a value it left unknown is
// read again once the drive answers.
bool LostToTheLink(std::uint8_t Result) {
    return OvraResWriteUnknown(Result) || OvraResNotSent(Result);
}

// What a node whose value the link lost waits for.
constexpr const char* ReadAgainWords = "; it is read again once the drive answers";

} // namespace

// ------------------------------------------------------------------ telegrams

TParameterServiceCollection::~TParameterServiceCollection() = default;

void TParameterServiceCollection::Create(TBasicOvraService& AOvraService, std::uint8_t AProtocolVersion) {
    FSetRequest.reset();
    FGetRequest.reset();
    FReadBlockUPID.reset();
    FWriteBlockUPID.reset();
    const int generation = AProtocolVersion >> 4;
    if (generation < 2 || generation > 4)
        return;
    FSetRequest = std::make_unique<TCustomPattern>(&AOvraService, 0x89);
    FGetRequest = std::make_unique<TCustomPattern>(&AOvraService, 0x88);
    if (generation == 4) {
        FReadBlockUPID = std::make_unique<TCustomPattern>(&AOvraService, 0x15);
        FWriteBlockUPID = std::make_unique<TCustomPattern>(&AOvraService, 0x16);
    }
}

void TParameterService::SendRequest(TCustomPattern* Pattern, const char* Operation, const MyAnsiString& Bytes,
                                    std::function<void(TOvraActor&)> AEvent, TAnswerDataSize AnswerSize) {
    if (!Pattern || !Actor)
        throw Exception(MyAnsiString(ClassName()) + "." + Operation + ": the drive has no such telegram");
    FRequestSent = true;
    FRequestPattern = Pattern;
    if (FBatching && !FBatchPatterns.empty()) {
        // A further record of the read pass's message in hand.
        Pattern->Put(*Actor, Bytes, AnswerSize, 0);
        FBatchPatterns.push_back(Pattern);
        return;
    }
    Actor->Clear();
    Actor->SetOnResponse(std::move(AEvent));
    Pattern->Put(*Actor, Bytes, AnswerSize, 0);
    FBatchPatterns.assign(1, Pattern);
    if (!FBatching)
        Actor->Execute();
}

void TParameterService::ClearBatch() {
    FLoginUnread.clear();
    FBatchNodes.clear();
    FBatchPatterns.clear();
    FReadBatch = 1;
}

void TParameterService::GetRequest(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent,
                                   TAnswerDataSize AnswerSize) {
    SendRequest(FParServiceCollection ? FParServiceCollection->FGetRequest.get() : nullptr, "GetRequest", Bytes,
                std::move(AEvent), AnswerSize);
}

void TParameterService::SetRequest(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent) {
    SendRequest(FParServiceCollection ? FParServiceCollection->FSetRequest.get() : nullptr, "SetRequest", Bytes,
                std::move(AEvent));
}

void TParameterService::ReadBlockUPID(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent) {
    SendRequest(FParServiceCollection ? FParServiceCollection->FReadBlockUPID.get() : nullptr, "ReadBlockUPID", Bytes,
                std::move(AEvent));
}

void TParameterService::WriteBlockUPID(const MyAnsiString& Bytes, std::function<void(TOvraActor&)> AEvent) {
    SendRequest(FParServiceCollection ? FParServiceCollection->FWriteBlockUPID.get() : nullptr, "WriteBlockUPID", Bytes,
                std::move(AEvent));
}

MyAnsiString TParameterService::GetResponse(TOvraActor& AActor) const {
    // The answer is read by the pattern that carried the request.
    if (!FParServiceCollection || !FRequestPattern)
        return {};
    return FRequestPattern->GetResponse(AActor);
}

// ------------------------------------------------------------------ client protocol

// Every pass opens from the ready state, runs and is discarded the same way;
// the passes differ in what they log, whether they keep the work list and
// whether they collect write failures.
void TParameterService::PreparePass(TServiceClient& Client, const char* Operation, TParameterServiceState Pass) {
    CheckClient(Client, Operation);
    CheckState(TParameterServiceState::stReady, Operation);
    if (Pass != TParameterServiceState::stUpdate)
        LogInfo(Operation);
    if (Pass != TParameterServiceState::stSave)
        ParameterWorkList.clear();
    FState = Pass;
}

void TParameterService::ExecutePass(TServiceClient& Client, const char* Operation, TParameterServiceState Pass) {
    CheckClient(Client, Operation);
    CheckState(Pass, Operation);
    if (Pass != TParameterServiceState::stUpdate)
        LogInfo(Operation);
    ParameterWorkIndex = 0;
    ClearBatch();
    if (Pass != TParameterServiceState::stSave) {
        FWriteFailures.clear();
        FReadFailures.clear();
    }
    ParameterWorkExecute();
}

void TParameterService::DiscardPass(TServiceClient& Client, const char* Operation, TParameterServiceState Pass,
                                    std::int32_t QueuedMark) {
    CheckClient(Client, Operation);
    CheckState(Pass, Operation);
    // Discarded nodes are not queued any more.
    DropWork(QueuedMark);
}

void TParameterService::PrepareUpdate(TServiceClient& Client) {
    PreparePass(Client, "PrepareUpdate", TParameterServiceState::stUpdate);
}

void TParameterService::ExecuteUpdate(TServiceClient& Client) {
    ExecutePass(Client, "ExecuteUpdate", TParameterServiceState::stUpdate);
}

void TParameterService::DiscardUpdate(TServiceClient& Client) {
    DiscardPass(Client, "DiscardUpdate", TParameterServiceState::stUpdate, AttrReadQueued);
}

void TParameterService::PrepareModify(TServiceClient& Client) {
    PreparePass(Client, "PrepareModify", TParameterServiceState::stModify);
}

void TParameterService::ExecuteModify(TServiceClient& Client) {
    ExecutePass(Client, "ExecuteModify", TParameterServiceState::stModify);
}

void TParameterService::DiscardModify(TServiceClient& Client) {
    DiscardPass(Client, "DiscardModify", TParameterServiceState::stModify, AttrWriteQueued);
}

void TParameterService::PrepareSave(TServiceClient& Client) {
    PreparePass(Client, "PrepareSave", TParameterServiceState::stSave);
}

void TParameterService::ExecuteSave(TServiceClient& Client) {
    ExecutePass(Client, "ExecuteSave", TParameterServiceState::stSave);
}

void TParameterService::DropWork(std::int32_t Mask) {
    ClearMarks(Mask);
    ParameterWorkList.clear();
    FState = TParameterServiceState::stReady;
}

void TParameterService::EndTurn() {
    FState = TParameterServiceState::stReady;
    ContinueCurrentClient();
    PassEnded();
}

void TParameterService::ClearMarks(std::int32_t Mask) {
    for (TParameter* p : ParameterWorkList) p->ClrAttrFlag(Mask);
}

void TParameterService::ContinueCurrentClient() {
    TServiceClient* client = FServiceProvider->CurrentClient();
    if (client && FServiceProvider->Status() == psWaitClient)
        client->Continue();
}

// ------------------------------------------------------------------ login read

void TParameterService::LoadPreloadParameters() {
    LogInfo("LoadPreloadParameters");
    CheckState(TParameterServiceState::stReady, "LoadPreloadParameters");
    FState = TParameterServiceState::stUpdate;
    ForEachParameter([this](TParameter& P, bool&) {
        if (P.GetAttrFlag(AttrReadQueued))
            return;
        P.SetAttrFlag(AttrReadQueued);
        ParameterWorkList.push_back(&P);
    });
    ParameterWorkIndex = 0;
    ClearBatch();
    PreviousTree.clear();
    ActualTree.clear();
    FActualTreeIndex = -1;
    AParameterIndex = 0;
    ANumberOfErrors = 0;
    FWriteFailures.clear();
    FReadFailures.clear();
    LoginInfoWindow().AddString(" ");
    FMemoLine = " Read parameter values";
    LoginInfoWindow().SetLastLine(FMemoLine);
    ParameterWorkExecute();
}

void TParameterService::LoginProgress(TParameter& P) {
    if (P.TreeIndex() != FActualTreeIndex) {
        FActualTreeIndex = P.TreeIndex();
        ActualTree = P.GetTree();
    }
    if (ActualTree != PreviousTree) {
        AParameterIndex = 0;
        PreviousTree = ActualTree;
        FMemoLine = "Tree name: " + ActualTree;
        LoginInfoWindow().AddString(FMemoLine);
    } else if (AParameterIndex == 15) {
        AParameterIndex = 0;
        FMemoLine += " .";
        LoginInfoWindow().SetLastLine(FMemoLine);
    } else {
        ++AParameterIndex;
    }
}

// ------------------------------------------------------------------ work step

void TParameterService::ParameterWorkExecute() {
    // A drive being logged out or taken offline gets nothing more; nor does
    // one whose service has stopped.
    if (FOnLine && (FOwner->Leaving() || !FOvraService)) {
        CutOffPass();
        return;
    }
    const TDeviceType type = FOwner->DeviceType();
    if (type == dtOffline) {
        ParameterWorkOffline();
        return;
    }
    // A drive whose link is lost gets the pass as well: nothing reaches it
    // (its actor answers every node with the link-lost result), and every
    // node fails as for any other failure.
    if (type != dtOnline && type != dtConnectionLost) {
        // Nothing to read or write on such a device: the pass ends at once.
        ClearMarks(AttrReadQueued | AttrWriteQueued);
        ParameterWorkList.clear();
        ParameterWorkNotify();
        return;
    }
    for (;;) {
        // The read pass's message goes out when full or at the list's end.
        if (!FBatchNodes.empty() &&
            (FBatchNodes.size() >= FReadBatch || ParameterWorkIndex >= static_cast<std::int32_t>(ParameterWorkList.size()))) {
            Actor->Execute();
            return;
        }
        FNeedToStop = false;
        if (FState == TParameterServiceState::stModify && FStatusService &&
            (FStatusService->MainState() & StatusRunning) != 0)
            for (TParameter* p : ParameterWorkList)
                if (p->UPID() < PseudoUPID && !(p->AddrUsage() & AddrLive))
                    FNeedToStop = true;
        if (FNeedToStop) {
            const TModalResult answer =
                AskCautiouslyForDrive(DriveQuestionPrefix(*FOwner) + LangText("StopBeforeDownload"), TMsgDlgType::mtWarning,
                                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel},
                                      "The parameters of " + DriveNameAndPlace(*FOwner) +
                                          " were not written");
            if (answer == mrYes) {
                if (!FStatusClient->GetConnected())
                    FStatusClient->Connect(FStatusService->Provider());
                FStatusService->StopDevice();
                return; // StatusClientUpdate goes on once the drive stopped
            }
            // Nothing is written; whoever asked for the writes learns so.
            for (TParameter* p : ParameterWorkList)
                if (p->UPID() < PseudoUPID && p->GetAttrFlag(AttrWriteQueued)) {
                    p->ClrAttrFlag(AttrWriteQueued);
                    if (!FLoadingConfiguration)
                        FWriteFailures.push_back({p, OvraResWriteCancelled});
                }
            ParameterWorkList.clear();
            FNeedToStop = false;
            EndTurn();
            return;
        }
        if (ParameterWorkList.empty()) {
            EndTurn();
            return;
        }
        if (ParameterWorkIndex >= static_cast<std::int32_t>(ParameterWorkList.size())) {
            ClearMarks(FState == TParameterServiceState::stUpdate ? AttrReadQueued : AttrWriteQueued);
            ParameterWorkList.clear();
            UpdateTree([this] { ParameterWorkNotify(); });
            return;
        }
        TParameter& p = *ParameterWorkList[static_cast<std::size_t>(ParameterWorkIndex)];
        if (FState == TParameterServiceState::stSave) {
            EndTurn();
            return;
        }
        if (p.UPID() >= PseudoUPID) {
            ++ParameterWorkIndex;
            continue;
        }
        const bool reading = FState == TParameterServiceState::stUpdate;
        const std::uint16_t bits = reading ? (AddrRomRead | AddrRamRead) : (AddrRomWrite | AddrRamWrite);
        if (!(p.AddrUsage() & bits)) {
            // The node sends nothing: passed over like a value-less node.
            ++ParameterWorkIndex;
            continue;
        }
        if (reading && FServiceStatus == dsStarting) {
            // The login window's "Abort": the read ends before the next
            // telegram and the service fails.
            if (ShellServices().LoginAbortRequest()) {
                ClearBatch();
                DropWork(AttrReadQueued);
                MessageDlg("Login process aborted by user!", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
                SetServiceStatus(dsError);
                return;
            }
            LoginProgress(p);
        }
        auto response = [this](TOvraActor& A) { ParameterWorkResponse(A); };
        FRequestSent = false;
        if (reading) {
            // Reads of the nodes in a row go in one message.
            FBatching = true;
            try {
                p.RequestUpdate(*Actor, *FOvraService, response);
            } catch (...) {
                FBatching = false;
                throw;
            }
            FBatching = false;
        } else {
            p.RequestModify(*Actor, *FOvraService, response);
        }
        if (FRequestSent) {
            FBatchNodes.push_back(ParameterWorkIndex);
            if (!reading)
                return;
            ++ParameterWorkIndex;
            continue;
        }
        // A node without a telegram of its own (a directory, a child, a text
        // on a drive without text telegrams): no answer will come, the pass
        // goes on with the next node.
        p.ClrAttrFlag(reading ? AttrReadQueued : AttrWriteQueued);
        ++ParameterWorkIndex;
    }
}

void TParameterService::ParameterWorkOffline() {
    for (TParameter* p : ParameterWorkList) {
        if (p->UPID() >= PseudoUPID)
            continue;
        try {
            if (FState == TParameterServiceState::stUpdate) {
                p->SetDefaultValue(UnitManager().GetUnitSystem());
                p->ClrAttrFlag(AttrReadQueued);
                if (p->MasterUPID() == 1000 && p->GetAttrFlag(AttrChanged)) {
                    TValueRec v;
                    p->GetDefaultStr(v, UnitManager().GetUnitSystem(), "SCALED");
                    FOwner->Owner().SetDeviceCaption(FOwner->Name(), v.ValueStr);
                }
            } else if (FState == TParameterServiceState::stModify) {
                if (Actor && FOvraService)
                    p->ProcessModify(*Actor, *FOvraService, 2);
                else
                    p->CopyTempToData();
                p->ClrAttrFlag(AttrWriteQueued);
                if (p->GetAttrFlag(AttrChanged))
                    FFlagChanged = true;
            }
        } catch (const std::exception& e) {
            LogWarning(MyAnsiString(ClassName()) + ": '" + p->Caption() + "': " + e.what());
        }
    }
    ClearMarks(AttrReadQueued | AttrWriteQueued);
    ParameterWorkList.clear();
    FServiceProvider->BeginUpdate();
    FServiceProvider->EndOfUpdate();
    UpdateTree([this] { ParameterWorkNotify(); });
    FState = TParameterServiceState::stReady;
}

void TParameterService::ParameterWorkResponse(TOvraActor& AActor) {
    const std::vector<std::int32_t> nodes = std::exchange(FBatchNodes, {});
    const std::vector<TCustomPattern*> patterns = std::exchange(FBatchPatterns, {});
    // The messages grow while the drive answers all their records; one the
    // drive left a record of unanswered makes the next hold one read again
    // (each record of a message is waited for, a drive that stopped costs a
    // message's records a wait each).
    bool allAnswered = std::cmp_greater_equal(AActor.GetCount(), nodes.size());
    AActor.Reset();
    for (std::size_t k = 0; allAnswered && k < nodes.size(); ++k, AActor.Next())
        allAnswered = !OvraResUnanswered(AActor.GetResult());
    FReadBatch = allAnswered ? std::min(2 * FReadBatch, ReadBatch) : 1;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        ParameterWorkIndex = nodes[k];
        FRequestPattern = k < patterns.size() ? patterns[k] : nullptr;
        const TNodeOutcome outcome = NodeResponse(AActor, k);
        if (outcome == TNodeOutcome::Stop)
            return;
        if (outcome == TNodeOutcome::Again)
            break; // a failed login read: from its node on again
    }
    if (ParameterWorkIndex >= static_cast<std::int32_t>(ParameterWorkList.size())) {
        ParameterWorkList.clear();
        if (!FLoginUnread.empty()) {
            // One box for all the parameters the login read no value of.
            MyAnsiString text = DrivePrefix(*FOwner) + (FLoginUnread.size() == 1 ? MyAnsiString("The login could not read this parameter; its value is unknown:") : MyAnsiString("The login could not read these parameters; their values are unknown:"));
            for (const MyAnsiString& line : std::exchange(FLoginUnread, {}))
                text += "\r\n" + line;
            MessageDlg(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        }
        if (FFlagChanged) {
            UpdateTree([this] {
                ParameterWorkNotify();
                FServiceProvider->BeginUpdate();
                FServiceProvider->EndOfUpdate();
            });
        } else {
            ParameterWorkNotify();
        }
        return;
    }
    ParameterWorkExecute();
}

TParameterService::TNodeOutcome TParameterService::NodeResponse(TOvraActor& AActor, std::size_t Record) {
    // The actor's record of this node (the message's Record-th; a reply
    // without it leaves the actor at its end).
    const bool replied = static_cast<std::size_t>(std::max(AActor.GetCount(), 0)) > Record;
    const auto seek = [&] {
        AActor.Reset();
        for (std::size_t i = 0; replied && i < Record; ++i)
            AActor.Next();
    };
    std::uint8_t result = replied ? (seek(), AActor.GetResult()) : 0xFF;
    FLoginFailed = false;
    if (ParameterWorkIndex >= static_cast<std::int32_t>(ParameterWorkList.size()))
        return TNodeOutcome::Stop; // the pass ended meanwhile
    TParameter& p = *ParameterWorkList[static_cast<std::size_t>(ParameterWorkIndex)];
    // A read the drive answered with too few bytes for the value failed like
    // one it did not answer: the node keeps what it had and the job learns of
    // it.
    bool updated = false;
    if (result == 0 && FState == TParameterServiceState::stUpdate) {
        updated = true;
        FNoValue.clear();
        if (!p.ProcessUpdate(AActor, *FOvraService))
            result = OvraResBadReply;
    }
    if (result != 0) {
        if (FServiceStatus == dsStarting) {
            if (result == ResultUnknownUPID) {
                // The drive does not know a parameter its description lists:
                // the user learns which one and where it was found.
                MyAnsiString text = "UPID = " + HexText(static_cast<unsigned>(p.UPID()), 4) + "h does not exist! (parameter '" + p.Caption() + "'";
                if (const MyAnsiString file = DescriptionOf(p); !file.empty())
                    text += " of the module description '" + DisplayPath(file) + "'";
                text += ")";
                LogWarning(text);
                const TModalResult answer =
                    MessageDlg(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore});
                if (answer != mrIgnore) {
                    DropWork(AttrReadQueued);
                    SetServiceStatus(dsError);
                    return TNodeOutcome::Stop;
                }
            } else {
                FLoginFailed = true;
                // The server has tried an unanswered read already, and one
                // that was not sent will not be either: the login ends now.
                if (OvraResUnanswered(result) || OvraResNotSent(result))
                    ANumberOfErrors = 2;
            }
        } else if (FLoadingConfiguration && FState == TParameterServiceState::stModify) {
            // A refused write ends the import: nothing after it is written.
            // What was written before is on the drive and in the nodes; the
            // views learn of it through the update that ends every pass.
            // A write without an answer may have been carried out: the node's
            // value is no longer known. (A read of the import, the one that
            // fetches what the drive holds after it ended, fails as any read.)
            if (OvraResWriteUnknown(result)) {
                p.ClrAttrFlag(AttrValid);
                p.SetAttrFlag(AttrReadOwed);
                p.SetNotValidCause(WriteUnknownCause(result));
            }
            if (FModuleService)
                FModuleService->AbortImport();
            if (!FImportRefused.Node) {
                FImportRefused = {&p, result};
                HeldOtherFacts(FImportRefused, AActor, replied);
            }
            ClearMarks(AttrReadQueued | AttrWriteQueued);
            ParameterWorkList.clear();
            FFlagChanged = true;
            UpdateTree([this] {
                ParameterWorkNotify();
                FServiceProvider->BeginUpdate();
                FServiceProvider->EndOfUpdate();
            });
            return TNodeOutcome::Stop;
        } else if (FState == TParameterServiceState::stModify) {
            TParameterFailure failure{&p, result};
            HeldOtherFacts(failure, AActor, replied);
            FWriteFailures.push_back(std::move(failure));
        } else if (FState == TParameterServiceState::stUpdate) {
            FReadFailures.push_back({&p, result, result == OvraResBadReply ? FNoValue : MyAnsiString()});
            if (result == OvraResLinkLost || result == OvraResDriveChanged) {
                // What the drive holds now is unknown; the description's
                // default or an old value is no stand-in for it.
                p.ClrAttrFlag(AttrValid);
                FDataChanged = true;
                FFlagChanged = true;
            }
            if (!p.GetValid()) {
                // The link lost the value: it is read once the drive answers
                // again. A refusal is the drive's answer: asking again gives
                // the same.
                const bool again = LostToTheLink(result);
                if (again)
                    p.SetAttrFlag(AttrReadOwed);
                else
                    p.ClrAttrFlag(AttrReadOwed);
                p.SetNotValidCause("its read failed: " + ParameterReadResultText(result) +
                                   (result == OvraResBadReply && !FNoValue.empty() ? ": " + FNoValue : MyAnsiString()) +
                                   (again ? ReadAgainWords : ""));
            }
        }
    }
    if (FState == TParameterServiceState::stSave) {
        EndTurn();
        return TNodeOutcome::Stop;
    }
    seek();
    if (FState == TParameterServiceState::stUpdate) {
        if (!updated)
            p.ProcessUpdate(AActor, *FOvraService);
        if (!FLoginFailed)
            p.ClrAttrFlag(AttrReadQueued);
    } else if (FState == TParameterServiceState::stModify) {
        p.ProcessModify(AActor, *FOvraService, 1);
        p.ClrAttrFlag(AttrWriteQueued);
        if (FLoadingConfiguration && result == 0)
            FImportWritten.push_back(&p);
        if (OvraResWriteUnknown(result)) {
            // The request may have reached the drive and only its answer got
            // lost (or the link broke while it was sent, or doubled answers
            // hid which one was its own): neither the old nor
            // the new value is known any more. The node becomes invalid, so
            // that the next read fetches it.
            p.ClrAttrFlag(AttrValid);
            p.SetAttrFlag(AttrReadOwed);
            p.SetNotValidCause(WriteUnknownCause(result));
            FDataChanged = true;
            FFlagChanged = true;
        }
    }
    if (p.GetValid())
        p.ClrAttrFlag(AttrReadOwed);
    if (p.GetAttrFlag(AttrChanged)) {
        FDataChanged = true;
        FFlagChanged = true;
    }
    if (FLoginFailed) {
        // "<caption> (UPID <hex>h): <why>", and why no value came of an answer.
        const auto failedRead = [&] {
            return p.Caption() + " (UPID " + HexText(static_cast<unsigned>(p.UPID()), 4) + "h): " +
                ParameterReadResultText(result) +
                (result == OvraResBadReply && !FNoValue.empty() ? ": " + FNoValue : MyAnsiString());
        };
        if (++ANumberOfErrors > 2) {
            ANumberOfErrors = 0;
            if (result == OvraResBadReply) {
                // Answered too short each time: that is the drive's answer,
                // not a lost one. The node stays without a value, the user
                // learns which and why, and the login goes on.
                FLoginUnread.push_back(failedRead());
                LogWarning(DrivePrefix(*FOwner) + "The login could not read parameter " + FLoginUnread.back() +
                           "; its value is unknown.");
                FReadFailures.push_back({&p, result, FNoValue});
                p.ClrAttrFlag(AttrValid | AttrReadQueued);
                p.SetNotValidCause("the login could not read it: " + ParameterReadResultText(result) +
                                   (FNoValue.empty() ? MyAnsiString() : ": " + FNoValue));
                FFlagChanged = true;
                ++ParameterWorkIndex;
                return TNodeOutcome::Next;
            }
            DropWork(AttrReadQueued);
            const MyAnsiString text =
                DrivePrefix(*FOwner) + "The login could not read parameter " + failedRead() + "; the drive cannot be used.";
            LogError(text);
            SetServiceStatus(dsError);
            ShowErrorMessage(text);
            return TNodeOutcome::Stop;
        }
        return TNodeOutcome::Again;
    }
    ++ParameterWorkIndex;
    ANumberOfErrors = 0;
    return TNodeOutcome::Next;
}

MyAnsiString ParameterResultText(std::uint8_t Result) {
    // Worded as every result is (the words, the code last); two refusals
    // are put in a parameter's own words.
    switch (Result) {
    case 0xC0: return "the drive has no parameter with this UPID (C0h)";
    case 0xC8: return "the drive does not let this parameter be written (C8h)";
    default: return GetOvraErrorMessage(Result);
    }
}

MyAnsiString ParameterReadResultText(std::uint8_t Result) {
    if (Result == 0xC8)
        return "the drive does not let this parameter be read (C8h)";
    return ParameterResultText(Result);
}

void HeldOtherFacts(TParameterFailure& F, TOvraActor& Actor, bool Replied) {
    if (F.Result != OvraResHeldOther || !Replied)
        return;
    const TServiceRecordHeader h = Actor.GetHeader();
    F.Held = h.Held;
    F.Written = h.Written;
    F.Why = h.Why;
}

MyAnsiString HeldOtherFailureText(const TParameterFailure& F) {
    // One sentence: the two values as the view shows them, the one cause
    // the server found, the code last.
    const TUnitSystem us = UnitManager().GetUnitSystem();
    return HeldOtherText(F.Node->DriveValueText(F.Held, us), F.Node->DriveValueText(F.Written, us)) +
        (F.Why.empty() ? MyAnsiString() : "; " + F.Why) + " (" + HexText(OvraResHeldOther, 2) + "h)";
}

MyAnsiString ParameterFailureText(const TParameterFailure& F, bool Write) {
    const MyAnsiString node =
        "parameter " + F.Node->Caption() + " (UPID " + HexText(static_cast<unsigned>(F.Node->UPID()), 4) + "h)";
    if (!Write)
        return node + " could not be read: " + ParameterReadResultText(F.Result) +
            (F.Detail.empty() ? "" : ": " + F.Detail) + "; its value is unknown";
    const MyAnsiString why = ParameterResultText(F.Result);
    if (F.Unanswered())
        return "no answer from the drive to the write of " + node + ": " + why +
            "; the value is unknown until it is read again";
    if (F.Result == OvraResHeldOther)
        return "the write of " + node + " was not sent again: " + HeldOtherFailureText(F) + "; it is read again";
    if (F.Result == OvraResDoubledAnswers)
        // Answered, but among answers the link doubled: the drive may well
        // hold the value; nothing refused it.
        return "the write of " + node + " could not be confirmed: " + why + "; the value is unknown until it is read again";
    if (OvraResNotSent(F.Result))
        return node + " was not written: " + why;
    return "the drive refused the write of " + node + ": " + why;
}

void TParameterService::ParameterWorkNotify() {
    FState = TParameterServiceState::stReady;
    FServiceProvider->NotifyCurrentClient(this);
    PassEnded();
}

void TParameterService::PassEnded() {
    // The device looks at the service again: its shut down or change to
    // offline goes on.
    if (std::exchange(FLeaveWaits, false))
        SetServiceStatus(FServiceStatus);
}

void TParameterService::CutOffPass() {
    const bool writing = FState == TParameterServiceState::stModify;
    const bool reading = FState == TParameterServiceState::stUpdate;
    bool importCut = false;
    for (std::size_t k = static_cast<std::size_t>(std::max(ParameterWorkIndex, 0)); k < ParameterWorkList.size(); ++k) {
        TParameter& p = *ParameterWorkList[k];
        if (p.UPID() >= PseudoUPID)
            continue;
        if (writing && p.GetAttrFlag(AttrWriteQueued)) {
            if (FLoadingConfiguration) {
                // The import ends at its first write not sent, as at one
                // refused: its message names it and what went before.
                if (!importCut) {
                    importCut = true;
                    if (FModuleService)
                        FModuleService->AbortImport();
                    if (!FImportRefused.Node)
                        FImportRefused = {&p, OvraResLoggedOut};
                }
            } else {
                FWriteFailures.push_back({&p, OvraResLoggedOut});
            }
        } else if (reading && p.GetAttrFlag(AttrReadQueued)) {
            FReadFailures.push_back({&p, OvraResLoggedOut});
        }
    }
    if (!ParameterWorkList.empty())
        LogInfo(FOwner->DisplayName() + ": the drive is logged out; " +
                (writing ? "writes" : reading ? "reads"
                                              : "requests") +
                " of parameters not sent.");
    ClearMarks(AttrReadQueued | AttrWriteQueued);
    ParameterWorkList.clear();
    ParameterWorkIndex = 0;
    ClearBatch();
    FNeedToStop = false;
    if (FStatusClient && FStatusClient->GetConnected())
        FStatusClient->Disconnect();
    if (FState == TParameterServiceState::stSave) {
        EndTurn();
        return;
    }
    if (FFlagChanged || FDataChanged) {
        FServiceProvider->BeginUpdate();
        FServiceProvider->EndOfUpdate();
    }
    ParameterWorkNotify();
}

void TParameterService::StatusClientUpdate() {
    if (!FNeedToStop)
        return;
    if (FStatusService && (FStatusService->MainState() & StatusRunning) != 0)
        return; // not stopped yet
    FNeedToStop = false;
    ParameterWorkExecute();
    if (FStatusClient && FStatusClient->GetConnected() && !FNeedToStop)
        FStatusClient->Disconnect();
}

std::vector<TParameter*> TParameterService::ReadsOwed() {
    std::vector<TParameter*> owed;
    ForEachParameter([&owed](TParameter& P, bool&) {
        if (!P.GetAttrFlag(AttrReadOwed))
            return;
        if (P.GetValid())
            P.ClrAttrFlag(AttrReadOwed); // a value came meanwhile (a write, a view's read)
        else
            owed.push_back(&P);
    });
    return owed;
}

void TParameterService::DriveAnswers() {
    if (FServiceStatus != dsStarted || !FOnLine || !FStatusService || !FStatusService->GetOnline() ||
        FOwner->DeviceType() != dtOnline || FOwedReadClient->RequestPending() || ReadsOwed().empty())
        return;
    FOwedReadClient->Request();
}

void TParameterService::OwedReadExecute(TServiceClient& Client) {
    if (FOwedReadOut) {
        // The pass is over (its notify continued the client).
        FOwedReadOut = false;
        Client.Release();
        return;
    }
    // The drive may have gone again, or the service be busy with a pass that
    // holds over turns: the next update pass of the status service asks
    // again.
    const std::vector<TParameter*> owed = ReadsOwed();
    if (owed.empty() || FServiceStatus != dsStarted || FState != TParameterServiceState::stReady ||
        FOwner->DeviceType() != dtOnline || !FStatusService || !FStatusService->GetOnline()) {
        Client.Release();
        return;
    }
    PrepareUpdate(Client);
    for (TParameter* p : owed)
        p->Update(Client);
    if (ParameterWorkList.empty()) {
        DiscardUpdate(Client);
        Client.Release();
        return;
    }
    FOwedReadOut = true;
    Client.Wait(INT32_MAX);
    ExecuteUpdate(Client);
}

void TParameterService::UpdateTree(std::function<void()> ANotification) {
    try {
        UpdateVisibility();
    } catch (const std::exception& e) {
        LogWarning(MyAnsiString(ClassName()) + ".UpdateTree: " + e.what());
    }
    ExecuteScripts(std::move(ANotification));
}

} // namespace vo
