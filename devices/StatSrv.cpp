#include "devices/StatSrv.h"

#include "comm/OvraClnt.h"
#include "comm/OvraResults.h"
#include "comm/DevDrv.h"
#include "comm/OvraServ.h"
#include "comm/ProofWindow.h"
#include "comm/ServActr.h"
#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "kernel/AnsiText.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/MxTLib20.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Bas.h"
#include "storagelib/SL20Sto.h"

#include <algorithm>
#include <array>

namespace vo {

namespace {

using enum TStatusService::TWorkState;

constexpr int32_t UserStatus = 0;
constexpr int32_t UserStart = 1;
constexpr int32_t UserStop = 2;
constexpr int32_t UserReset = 3;
constexpr int32_t UserBlink = 5;
// A status answer after which the drive expects nothing of this answer.
constexpr uint8_t ResultEndOfAnswer = 0xEC;

constexpr int32_t BitRunning = 0x4000;
constexpr int32_t BitStarting = 0x0400;
constexpr int32_t StateNoAnswer = 1;
constexpr int32_t StateOtherDrive = 2;

const std::array<const char*, 6> SetupExtensions = {".H86", ".E86", ".GR2", ".GR3", ".HX2", ".HX3"};

} // namespace

TStatusService::TStatusService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict),
      FProvider(std::make_unique<TServiceProvider>(this, "Status Service")),
      WorkSignal(std::make_unique<TMxSignal>()) {
    if (TOvraClient* client = OvraClient()) {
        FOvraActor = &client->GetActor();
        FOvraActor->SetName("Status Service Actor");
        FOvraActor->SetOnResponse([this](TOvraActor& Actor) { ActorResponse(Actor); });
    }
    FWorkTask = std::make_unique<TMxTask>("StatusService");
    FWorkTask->SetOnExecute([this](TMxTask& Sender) { Work(Sender); });
    FWorkTask->Start();
}

TStatusService::~TStatusService() {
    FWorkTask.reset();
    if (FOvraActor) {
        FOvraActor->SetOnResponse(nullptr);
        FOvraActor->OvraClient().ReleaseActor(*FOvraActor);
    }
    if (FUpdateOpen)
        FProvider->EndOfUpdate();
}

bool TStatusService::GetInstancePresent(int Index) const {
    return Index >= 0 && Index <= 2 && (FMainState & (0x08 << Index)) != 0;
}

bool TStatusService::GetInstanceRunning(int Index) const {
    return Index >= 0 && Index <= 2 && (FMainState & (0x01 << Index)) != 0;
}

void TStatusService::Signal() {
    if (FWorkState == wsReady)
        WorkSignal->SetReady(true);
}

void TStatusService::StartDevice() {
    FStartRequest = true;
    FStopRequest = FGoOfflineRequest = FBlinkDeviceRequest = false;
    DropResetRequest();
    Signal();
}

void TStatusService::StopDevice() {
    FStopRequest = true;
    FStartRequest = FGoOfflineRequest = FBlinkDeviceRequest = false;
    DropResetRequest();
    Signal();
}

void TStatusService::StopAnswered() { SetMainState(FMainState & ~BitRunning); }

uint64_t TStatusService::ResetDevice(bool UnderSetupScript) {
    FResetRequest = true;
    FResetUnderScript = FResetUnderScript || UnderSetupScript;
    FStopRequest = FStartRequest = FGoOfflineRequest = FBlinkDeviceRequest = false;
    const uint64_t request = ++FResetsAsked;
    Signal();
    return request;
}

void TStatusService::DropResetRequest() {
    // Whoever waits for a reset not put yet learns that it was given up.
    // (One out ends with its answer.)
    if (FResetsAsked >= FResetUnassigned) {
        EndResets(FResetUnassigned, FResetsAsked, {0, true});
        FResetUnassigned = FResetsAsked + 1;
    }
    FResetRequest = false;
    FResetUnderScript = false;
}

void TStatusService::EndResets(uint64_t First, uint64_t Last, TResetEnd End) {
    FResetEnds.push_back({First, Last, End});
    if (FResetEnds.size() > 64)
        FResetEnds.erase(FResetEnds.begin());
}

std::optional<TStatusService::TResetEnd> TStatusService::ResetEnded(uint64_t Request) const {
    for (const TResetRange& r : FResetEnds)
        if (Request >= r.First && Request <= r.Last)
            return r.End;
    return std::nullopt;
}

void TStatusService::BlinkDevice() {
    FBlinkDeviceRequest = true;
    FStopRequest = FStartRequest = FGoOfflineRequest = false;
    DropResetRequest();
    Signal();
}

void TStatusService::GoOffline() {
    FGoOfflineRequest = true;
    FSendLogout = true;
    FStopRequest = FStartRequest = false;
    DropResetRequest();
    Signal();
}

void TStatusService::SetupDevice(const MyAnsiString& FileName, bool ADebugMode) {
    FFileName = FileName;
    FDebugMode = ADebugMode;
    FSetupRequest = true;
    Signal();
}

// ------------------------------------------------------------------ start and stop

void TStatusService::StartUp(bool& Wait) {
    if (FServiceStatus == dsStopped) {
        FOvraService = Owner().FindService<TBasicOvraService>("OvraService");
        FModuleService = Owner().FindService<TModuleService>("ModuleService");
        if (FOvraService && FModuleService) {
            SetServiceStatus(dsStarting);
        } else {
            LogError("couldn't start status service: a required device service is missing");
            SetServiceStatus(dsError);
        }
        return;
    }
    if (FServiceStatus != dsStarting)
        return;
    FShutDownRequest = false;
    if (FModuleService->ServiceStatus() != dsStarted)
        return;
    if (!FModuleService->IsServiceActive("StatusService", true)) {
        SetServiceStatus(dsDisabled);
        return;
    }
    if (FOvraService->ServiceStatus() != dsStarted)
        return;
    if (FOvraService->DeviceOnline() && FOvraActor) {
        Wait = true;
        FWorkState = wsLogin;
        FLoginReadsFailed = 0;
        TellShownLost(false); // a new start: whatever a former one saw is past
        WorkSignal->SetReady(true);
        return;
    }
    SetServiceStatus(dsStarted);
}

void TStatusService::ShutDown(bool& Wait) {
    if (FWorkState != wsReady || FSetupRunning) {
        Wait = true;
        FShutDownRequest = true;
        return;
    }
    // Copies counted since the last poll are told before the service stops:
    // a script that ends right after them leaves none untold.
    if (FServiceStatus == dsStarted)
        ReportDoubledAnswers(true);
    FWorkState = wsReady;
    SetServiceStatus(dsStopped);
}

// ------------------------------------------------------------------ the work task

void TStatusService::Work(TMxTask& Sender) {
    if (FServiceStatus != dsStarted && FWorkState != wsLogin) {
        WorkSignal->SetReady(false);
        Sender.WaitFor(*WorkSignal, StatusServiceIdleWait.Milliseconds());
        return;
    }
    switch (FWorkState) {
    case wsLogin:
        FOvraActor->Clear();
        FOvraActor->SetProbesLostLink(true);
        FOvraService->GetStatus()->Put(*FOvraActor, 0, UserStatus);
        WorkSignal->SetReady(false);
        Sender.WaitFor(*WorkSignal, MxInfinite);
        FOvraActor->Execute();
        return;
    case wsGoingOffline:
        FWorkState = wsReady;
        WorkSignal->SetReady(false);
        Sender.WaitFor(*WorkSignal, StatusServicePollInterval.Milliseconds());
        return;
    case wsWait:
        // The answer (or the setup script) is still out: it wakes the task.
        WorkSignal->SetReady(false);
        FAwaitingAnswer = true;
        Sender.WaitFor(*WorkSignal, MxInfinite);
        return;
    case wsReady: break;
    }
    FAwaitingAnswer = false;
    if (FShutDownRequest && FSetupRunning) {
        // The setup script ends first; its end wakes the task.
        WorkSignal->SetReady(false);
        Sender.WaitFor(*WorkSignal, MxInfinite);
        return;
    }
    if (FShutDownRequest) {
        ReportDoubledAnswers(true); // what came since the last poll
        // Also for a drive no longer online (gone offline meanwhile): the
        // device waits for this service to stop.
        FWorkState = wsReady;
        SetServiceStatus(dsStopped);
        return;
    }
    if (FOvraService && FOvraService->DeviceOnline()) {
        if (!WorkReady())
            return;
    }
    WorkSignal->SetReady(false);
    Sender.WaitFor(*WorkSignal, StatusServicePollInterval.Milliseconds());
}

bool TStatusService::WorkReady() {
    FOvraActor->Clear();
    TBasicOvraService& ovra = *FOvraService;
    // While the setup script runs, the drive is polled and may be stopped
    // (a load stops the firmware first), but it is not started, reset, made
    // to blink or taken offline under the script: those requests wait for
    // its end.
    const bool free = !FSetupRunning;
    if (FStartRequest && free) {
        if (!GetInstancePresent(0) && !GetInstancePresent(1) && !GetInstancePresent(2) &&
            FModuleService->GetStrVar("ProgramStartAddr").empty()) {
            ShowMessage(LangText("StatusSrv_No_Firmware"));
            LogWarning("There is not executable firmware on the drive!");
            FStartRequest = false;
            return false;
        }
        ovra.StartProgram()->Put(*FOvraActor, UserStart);
        if (!GetRunning())
            SetMainState(FMainState | BitStarting);
    } else if (FStopRequest) {
        ovra.StopProgram()->Put(*FOvraActor, UserStop);
    } else if (FResetRequest && (free || FResetUnderScript)) {
        ovra.ResetDevice()->Put(*FOvraActor, UserReset);
        FResetOut = FResetUnassigned;
        FResetOutLast = FResetsAsked;
        FResetUnassigned = FResetsAsked + 1;
    } else if (FSetupRequest && free) {
        Setup();
        FSetupRunning = true;
        return true;
    } else if (FBlinkDeviceRequest && free) {
        ovra.BlinkDevice()->Put(*FOvraActor, MyAnsiString("\xFF\xFF\x01", 3), UserBlink);
    } else if (FGoOfflineRequest && free) {
        FGoOfflineRequest = false;
        // What waits to be told is told before the drive is left.
        ReportDoubledAnswers(true);
        FWorkState = wsGoingOffline;
        FProvider->BeginUpdate();
        FUpdateOpen = true;
        WorkSignal->SetReady(false);
        FWorkTask->WaitFor(*WorkSignal, MxInfinite);
        try {
            Owner().ChangeToOffline([this](TDevice&) { DeviceResponse(); }, FSendLogout);
        } catch (...) {
            FWorkState = wsReady;
            FUpdateOpen = false;
            FProvider->EndOfUpdate();
            WorkSignal->SetReady(true);
            throw;
        }
        return false;
    } else {
        ovra.GetStatus()->Put(*FOvraActor, 0, UserStatus);
    }
    // Only the status read asks a drive that stopped answering whether it
    // is back; a command to start, stop, reset or blink it is not sent.
    FOvraActor->SetProbesLostLink(!FStartRequest && !FStopRequest && !FResetRequest && !FSetupRequest &&
                                  !FBlinkDeviceRequest);
    FWorkState = wsWait;
    FOvraActor->Execute();
    return true;
}

// ------------------------------------------------------------------ answers

void TStatusService::ActorResponse(TOvraActor& Actor) {
    if (FWorkState == wsLogin) {
        Actor.Reset();
        const uint8_t result = Actor.GetCount() > 0 ? Actor.GetResult() : OvraResBadReply;
        if (result != 0) {
            LoginReadFailed(result);
            return;
        }
        FWorkState = wsReady;
        SetMainState(FOvraService->GetStatus()->GetStatus(Actor));
        SetServiceStatus(dsStarted);
        WorkSignal->SetReady(true);
        return;
    }
    if (FWorkState != wsWait)
        return;
    Actor.Reset();
    for (int i = 0; i < Actor.Count(); ++i, Actor.Next()) {
        bool stop = false;
        switch (Actor.GetUser()) {
        case UserStatus: StatusAnswer(Actor, stop); break;
        case UserStart: FStartRequest = false; break;
        case UserStop:
            FStopRequest = false;
            FLastStopResult = Actor.GetResult();
            ++FStopAnswers;
            StateAfterCommand(FMainState & ~BitRunning);
            break;
        case UserReset:
            if (FResetOut != 0)
                EndResets(FResetOut, FResetOutLast, {Actor.GetResult(), false});
            FResetOut = FResetOutLast = 0;
            // A reset asked for again while this one was out goes once more.
            FResetRequest = FResetsAsked >= FResetUnassigned;
            FResetUnderScript = FResetUnderScript && FResetRequest;
            StateAfterCommand(FMainState & ~BitRunning);
            break;
        case UserBlink: FBlinkDeviceRequest = false; break;
        default: break;
        }
        if (stop)
            break;
    }
    FWorkState = wsReady;
    // A task that waits for this answer (and not for its poll interval) goes on.
    if (FAwaitingAnswer)
        WorkSignal->SetReady(true);
}

void TStatusService::StatusAnswer(TOvraActor& Actor, bool& Stop) {
    const uint8_t result = Actor.GetResult();
    if (result == ResultEndOfAnswer) {
        Stop = true;
        return;
    }
    // Held back because the program logs out of the drive: the drive was
    // not asked, and what it showed last stays until the device goes.
    if (result == OvraResLoggedOut) {
        ++FStatusReadsHeldBack;
        return;
    }
    if (result != 0) {
        SetMainState(StateNoAnswer);
        if (Owner().DeviceType() == dtOnline && Owner().State() == dstStarting && FServiceStatus == dsStarted) {
            // The drive stopped answering while the other services start:
            // the start ends now and says so, instead of every later
            // request of the start waiting out its own silence.
            const MyAnsiString text = DrivePrefix() + "The drive stopped answering during the login (" +
                GetOvraErrorMessage(result) + "); the drive cannot be used.";
            LogError(text);
            SetServiceStatus(dsError);
            ShowErrorMessage(text);
            return;
        }
        if (Owner().DeviceType() == dtOnline && Owner().State() == dstStarted) {
            // A refusal is an answer: the drive is there (logged out by a
            // script, or started again and no longer logged in), and what is
            // sent to it still reaches it.
            // The server holds requests back first: none goes to the silent
            // drive once the device shows it lost.
            const bool silent = OvraResUnanswered(result) || OvraResNotSent(result);
            TellShownLost(silent);
            Owner().ChangeToConnectionLost(nullptr, silent);
            // The drive by its name and its port or address: a program with
            // several drives on stderr tells which one.
            const MyAnsiString what = result == OvraResUnconfirmed
                ? UnconfirmedStatusText(result)
                : "Connection to the drive lost (" + GetOvraErrorMessage(result) +
                    "): reads and writes fail until the drive answers again.";
            const MyAnsiString text = DriveMessageName(Owner()) + ": " + what;
            LogWarning(text);
            ShellServices().ConnectionChanged(text, true);
            if (result == OvraResUnconfirmed) {
                // The window shows the drive lost; the notice says why.
                const std::lock_guard lock(FNoticeMutex);
                FUnconfirmed = DriveNameAndPlace(Owner()) + ": " + what;
                FNoticeShown = NoticeText(FRepeatedShown);
                ShellServices().DriveNotice(Owner().Name(), FNoticeShown);
            }
        }
        return;
    }
    const TGetStatusData d = FOvraService->GetStatus()->Get(Actor);
    ++FStatusReadCount;
    if (!FDeviceInfoValid) {
        FSerNbrLow = d.SerNbrLow;
        FSerNbrHigh = d.SerNbrHigh;
        FPartNbr = d.PartNbr;
        FDeviceInfoValid = true;
    } else if (d.SerNbrLow != FSerNbrLow || d.SerNbrHigh != FSerNbrHigh || d.PartNbr != FPartNbr) {
        if (!DeviceChanged(d.SerNbrLow, d.SerNbrHigh, d.PartNbr))
            return; // the other drive's word is not the device's
    }
    FCommErrorCount = 0;
    ++FStatusAnswers;
    ReportDoubledAnswers();
    if (Owner().DriveChanged() && Owner().DeviceType() != dtConnectionLost) {
        // Marked while the device still started: the original drive is back.
        Owner().EndDriveChanged();
        const MyAnsiString text = DriveMessageName(Owner()) + ": The original drive answers again.";
        LogInfo(text);
        ShellServices().ConnectionChanged(text, false);
    } else if (Owner().DeviceType() == dtConnectionLost) {
        const bool changed = Owner().DriveChanged();
        {
            const std::lock_guard lock(FNoticeMutex);
            if (!FUnconfirmed.empty()) {
                FUnconfirmed.clear();
                FNoticeShown = NoticeText(FRepeatedShown);
                ShellServices().DriveNotice(Owner().Name(), FNoticeShown);
            }
        }
        Owner().ChangeToConnectionRecovered(nullptr);
        TellShownLost(false);
        const MyAnsiString text =
            DriveMessageName(Owner()) + (changed ? ": The original drive answers again." : ": The drive answers again.");
        LogInfo(text);
        ShellServices().ConnectionChanged(text, false);
    }
    SetMainState(d.Status);
}

MyAnsiString ResetFailureText(const TDevice& Device, uint8_t Result, bool Superseded) {
    const MyAnsiString drive = DriveNameAndPlace(Device);
    if (Superseded)
        return drive + " was not restarted: another request to the drive (a start, a stop, a blink or going "
                       "offline) was asked for before the reset (22h) went out, and took its place; nothing was sent.";
    if (Result == 0)
        return {};
    if (OvraResNotSent(Result))
        return drive + " was not restarted: the reset (22h) was not sent (" + GetOvraErrorMessage(Result) + ").";
    if (OvraResUnanswered(Result))
        return drive + ": the reset (22h) was sent but not answered (" + GetOvraErrorMessage(Result) +
            "): whether the drive restarts is not known.";
    return drive + " was not restarted: the drive refused the reset (22h) (" + GetOvraErrorMessage(Result) + ").";
}

MyAnsiString ResetDriveChangedText(const TDevice& Device) {
    return DriveNameAndPlace(Device) + " was not restarted: another drive answered in its place (the drive has "
                                       "changed); nothing was sent to the drive.";
}

MyAnsiString DrivePrefix(const TDevice& Device) {
    // On stderr by the one name the lines there give the drive.
    if (MessagesGoToStderr() && !Device.Name().empty())
        return DriveMessageName(Device) + ": ";
    // A device made by a script names its medium only by its port.
    const MyAnsiString port = Device.GetStrVar("PortName");
    if (Device.InterfaceType() == ifCAN || ansi::SameText(port, "CAN"))
        return ansi::Fmt("ID %d on ", Device.DeviceMACID()) + port + ": ";
    if (Device.InterfaceType() == ifEthernet || ansi::SameText(port, "ETH"))
        return "IP Address: " + IntToIPStr(Device.DeviceIP()) + ": ";
    if (!port.empty())
        return port + ": ";
    // A device without a port yet (made by a script, offline): its name,
    // never a bare ": ".
    const MyAnsiString name = Device.DisplayName();
    return name.empty() ? MyAnsiString("The drive: ") : name + ": ";
}

bool TDoubledAnswersNotice::Due(uint64_t Count, int64_t Now, int64_t QuietTime) {
    if (Count == FSeen)
        return false;
    const bool due = FSeen == 0 || Now - FSeenAt >= QuietTime;
    FSeen = Count;
    FSeenAt = Now;
    return due;
}

TLinkFaultNotices::TDue TLinkFaultNotices::Report(const TCounts& C, int64_t Now, int64_t QuietTime, bool InStep,
                                                  int64_t HoldMs, bool Final) {
    TDue due;
    // Copies and answers of writes that no request explains alike tell a
    // link that doubles answers.
    due.Doubled = FDoubled.Due(C.Doubled + C.Repeated, Now, QuietTime);
    FDoubledTold = FDoubledTold || due.Doubled;
    // An answer of a write no request explains: told when first met, then
    // as a count after a quiet time, as the other kinds are.
    due.Repeated = FRepeated.Due(C.Repeated, Now, QuietTime);
    bool irregular = false;
    if (C.Late > FLateSeen) {
        FLateSeen = C.Late;
        irregular = FLate.Due(C.Late, Now, QuietTime);
    }
    // Missing: a count that shrinks when a late answer comes; what grows
    // past the level told is told once it cannot come late any more. An
    // answer told as gone that came late after all (it was taken for a
    // later request's of the same kind, whose own answer came next) leaves
    // a notice of a loss that did not happen: it is told again at once,
    // as it is now.
    bool corrected = false;
    if (C.Missing < FMissingSeen) {
        corrected = FIrregularTold && C.Missing < FTold.Missing;
        FMissingSeen = C.Missing;
    }
    if (C.Missing > FMissingSeen) {
        if (FMissingSince < 0)
            FMissingSince = Now;
        if (InStep || Final || Now - FMissingSince >= HoldMs) {
            FMissingGrowth += C.Missing - FMissingSeen;
            FMissingSeen = C.Missing;
            FMissingSince = -1;
            irregular = FMissing.Due(FMissingGrowth, Now, QuietTime) || irregular;
        }
    } else {
        FMissingSince = -1;
    }
    // Surplus answers are copies once the link was told to double answers.
    if (FDoubledTold) {
        FSurplus.Due(C.Surplus, Now, QuietTime);
        FSurplusPending = false;
    } else if (FSurplusPending || (Final && C.Surplus > FSurplusSeen)) {
        FSurplusPending = false;
        irregular = FSurplus.Due(C.Surplus, Now, QuietTime) || irregular;
    } else if (C.Surplus > FSurplusSeen) {
        FSurplusPending = true;
    }
    FSurplusSeen = C.Surplus;
    if (irregular || corrected) {
        due.Irregular = true;
        FIrregularTold = true;
        FTold = C;
        FTold.Missing = FMissingSeen;
    }
    return due;
}

MyAnsiString DoubledAnswersNotice(const TDevice& Device, bool RepeatedChanges) {
    // What the program does after such an answer, and no more: it reads back
    // and tells; a setting goes again only where the drive holds the value
    // of an older write of it this program sent.
    const MyAnsiString repeated = RepeatedChanges
        ? " An answer of a write or a command came that no request explains: a copied answer gives one, and so "
          "does a request the link brought to the drive twice, which undoes a later write if it came after it. "
          "The program reads back what it wrote lately and tells what the drive holds; it writes a setting again "
          "only where the drive holds the value of an older write of it that this program sent."
        : "";
    return DriveNameAndPlace(Device) +
        ": the drive or its link sends answers twice. Every value of it is now proven by a barrier read after "
        "its requests, and after each answer the program waits for the copies to pass until " +
        std::to_string(ProofCopyCleanRun) +
        " answers in a row came without one, which makes the work with it slower. Reads that met a copy are "
        "executed again, and writes that met one are read back (done where the drive holds the value written); a "
        "transfer that can neither be repeated nor read back (a command, a flash write) fails with \"" +
        GetOvraErrorMessage(OvraResDoubledAnswers) + "\"." + repeated;
}

namespace {

// What gives an answer of a change that no request explains: no frame tells
// which of the two it was.
constexpr const char* UnexplainedAnswerCauses =
    "a copied answer gives one, and so does a request the link brought to the drive again.";

} // namespace

MyAnsiString RedoneWritesNotice(const TDevice& Device, const std::vector<MyAnsiString>& Lines,
                                const std::vector<MyAnsiString>& Own) {
    return RedoneWritesNotice(DriveNameAndPlace(Device), Lines, Own);
}

MyAnsiString RedoneWritesNotice(const MyAnsiString& Named, const std::vector<MyAnsiString>& Lines,
                                const std::vector<MyAnsiString>& Own) {
    // Each line a sentence of its own.
    const auto sentence = [](MyAnsiString L) {
        if (!L.empty() && L[0] >= 'a' && L[0] <= 'z')
            L[0] = static_cast<char>(L[0] - 'a' + 'A');
        return L;
    };
    // A sentence once: two writes alike (a motion command's header sent
    // twice) or two redos that met the same give the same line.
    std::vector<MyAnsiString> told;
    const auto add = [&](MyAnsiString& Text, const MyAnsiString& L) {
        if (L.empty() || std::find(told.begin(), told.end(), L) != told.end())
            return;
        told.push_back(L);
        Text += " " + sentence(L);
    };
    MyAnsiString text = Named + ":";
    for (const MyAnsiString& l : Own)
        add(text, l);
    if (std::all_of(Lines.begin(), Lines.end(), [](const MyAnsiString& L) { return L.empty(); }))
        return text.size() > Named.size() + 1 ? text : MyAnsiString(); // nothing to tell
    // What was seen is an answer no request explains; which of the two gave
    // it no frame tells.
    text += Own.empty() ? " an" : " An";
    text += MyAnsiString(" answer came that no request explains; ") + UnexplainedAnswerCauses;
    for (const MyAnsiString& l : Lines)
        add(text, l);
    return text;
}

namespace {

MyAnsiString Many(uint64_t N, const char* One, const char* More) {
    return std::to_string(N) + " " + (N == 1 ? One : More);
}

} // namespace

MyAnsiString IrregularAnswersNotice(const TDevice& Device, uint64_t Missing, uint64_t Surplus, uint64_t Late,
                                    bool Copies, bool StandIns) {
    return IrregularAnswersNotice(DriveNameAndPlace(Device), Missing, Surplus, Late, Copies, StandIns);
}

MyAnsiString IrregularAnswersNotice(const MyAnsiString& Named, uint64_t Missing, uint64_t Surplus, uint64_t Late,
                                    bool Copies, bool StandIns) {
    MyAnsiString text = Named + ": ";
    // An answer that went missing, come late in the place of a later one of
    // the same kind: two faults in one window, which no rule tells from the
    // request's own answer. It shows as a stand-in taken and, once the
    // missing one came, as a late answer.
    const MyAnsiString standIn = " An answer that went missing may have come late in the place of a later one of "
                                 "the same kind: values read around then may be wrong and should be read again.";
    // What was seen, not what the program made of it.
    const MyAnsiString late = Many(Late, "answer", "answers") + " of the drive came late (so far), after the program "
                                                                "had given up waiting for " +
        (Late == 1 ? "it." : "them.");
    if (Missing == 0 && Surplus == 0)
        // Every answer that went missing came late, nothing beyond them: a
        // drive that answers in order after a stall gives each request's
        // own answer inside the window that proves it, so no stand-in is
        // left unproven.
        return text + late + " A drive busy with a long task or a link that delays frames does this.";
    // What did not happen is left out.
    if (Missing > 0)
        text += Many(Missing, "answer", "answers") + " of the drive went missing" +
            (Surplus > 0 ? " and " + Many(Surplus, "answer", "answers") + " came that no request took" : "");
    else
        text += Many(Surplus, "answer", "answers") + " of the drive came that no request took";
    text += " (so far).";
    if (Missing > 0 && (Surplus > 0 || Copies))
        // A copy and the loss of the answer it stands for can meet one
        // request, which no rule tells from its own answer.
        text += " A copied answer may have taken the place of one that went missing: values read around then may "
                "be wrong and should be read again.";
    else if (Missing > 0 && StandIns)
        text += standIn;
    else if (Missing > 0)
        // A lost answer whose place an older one of the same kind took is
        // seen by no rule (two faults in one window): that is what may be
        // wrong, not what became of the requests.
        text += " If the link also put an older answer of the same kind in a lost one's place, which no rule can "
                "tell, values read around then may be wrong and should be read again.";
    else
        // Such an answer makes the device prove every message from then on.
        text += " From now on every value of the drive is proven by a barrier read after its requests (slower).";
    if (Late > 0)
        text += " " + late;
    if (Missing + Surplus + Late == 1)
        return text + " A link that loses, delays or copies frames does this.";
    return text +
        " A drive that stalls or a link that loses, delays or copies frames does this; if it goes on, check the "
        "cable, a gateway or the network.";
}

MyAnsiString UnconfirmedStatusText(uint8_t Result) {
    return "The drive answers, but not the read of its flash memory that the program sends after each answer to "
           "make sure the answer is the drive's own (" +
        GetOvraErrorMessage(Result) +
        "). The cable and the port are right: the drive does not allow that read, or it stopped answering. Reads "
        "and writes fail until it answers that read again.";
}

MyAnsiString TStatusService::NoticeText(uint64_t Repeated) {
    FRepeatedShown = Repeated;
    MyAnsiString text = FUnconfirmed;
    if (FNotices.DoubledTold())
        text += (text.empty() ? "" : "\n") + DoubledAnswersNotice(Owner(), Repeated > 0);
    const TLinkFaultNotices::TCounts& t = FNotices.Told();
    const uint64_t surplus = FNotices.DoubledTold() ? 0 : t.Surplus;
    if (FNotices.IrregularTold() && (t.Missing > 0 || surplus > 0 || t.Late > 0))
        text += (text.empty() ? "" : "\n") +
            IrregularAnswersNotice(Owner(), t.Missing, surplus, t.Late, FNotices.DoubledTold(), t.StandIns > 0);
    if (!FRedoShown.empty())
        text += (text.empty() ? "" : "\n") + FRedoShown;
    return text;
}

// Answers that the drive or link sent twice were dropped on the server's
// side, and the messages they may have met were read again or failed; answers
// that went missing, came beyond the requests or came late; a write the link
// may have repeated. Each kind is told when first met (and after a quiet time
// again), in the window and in the log and on stderr alike. Cut or split
// answers and "wait longer" are none of them; answers that came in time but
// that the program, short of processor time, took only after it had given up
// waiting blame no link: they go to the log alone.
void TStatusService::ReportDoubledAnswers(bool Final) {
    const std::lock_guard lock(FNoticeMutex);
    TOvraServer* server = OvraServer();
    if (!server || !FOvraService)
        return;
    const TOvraDevicePtr device = server->DeviceList().DeviceWithIndex(FOvraService->PortHandle());
    if (!device)
        return;
    // What a redo did after a copied request: a new kind of fault, told
    // at once (and kept in the window under the other notices).
    if (const std::vector<TDeviceDriver::TToldLine> lines = device->ToldLines(FRedoLinesSeen); !lines.empty()) {
        std::vector<MyAnsiString> redone, own;
        for (const TDeviceDriver::TToldLine& l : lines)
            (l.Unexplained ? redone : own).push_back(l.Text);
        FRedoShown = RedoneWritesNotice(Owner(), redone, own);
        const MyAnsiString told = RedoneWritesNotice(DriveMessageName(Owner()), redone, own);
        LogWarning(told);
        WriteMessageLine("[Warning] " + told);
        FNoticeShown = NoticeText(FRepeatedShown);
        ShellServices().DriveNotice(Owner().Name(), FNoticeShown);
    }
    const TDeviceDriver::TAnswerCounts counts = device->Counts();
    TLinkFaultNotices::TCounts c;
    // A change's answer that came inside a proof window is counted there as
    // an answer too many and here as one no request explains: one answer.
    c.Doubled = counts.Doubled - std::min(counts.Doubled, counts.WindowedChanges);
    c.Repeated = counts.Changes;
    c.Missing = counts.Missing;
    c.Surplus = counts.Unexplained;
    c.Late = counts.Late - std::min(counts.Late, counts.HeldUp + counts.Abandoned);
    c.StandIns = counts.StandIns;
    const int64_t now = FWorkTask->Timer().Queue().NowMs();
    const TLinkFaultNotices::TDue due = FNotices.Report(c, now, StatusServiceDoubledQuietTime.Milliseconds(),
                                                        !device->OutOfStep(), StatusServiceMissingHold.Milliseconds(),
                                                        Final);
    // The lines on stderr and in the log name the drive alike from the
    // start to the end of the run; the notice shown names it as the window
    // does.
    const MyAnsiString named = DriveMessageName(Owner());
    const auto warn = [](const MyAnsiString& Text) {
        LogWarning(Text);
        WriteMessageLine("[Warning] " + Text);
    };
    if (counts.HeldUp > FHeldUpTold) {
        FHeldUpTold = counts.HeldUp;
        LogInfo(named + ": " + std::to_string(counts.HeldUp) +
                (counts.HeldUp == 1 ? " answer of the drive" : " answers of the drive") +
                " came in time, but the program, short of processor time, took them only after it had given up "
                "waiting (so far): their requests went again.");
    }
    const MyAnsiString shownName = DriveNameAndPlace(Owner());
    if (!FNoticeShown.empty() && shownName != FNoticeNamed && !due.Any()) {
        // The drive's name was read since (the first faults came during the
        // login), or an import renamed it: the notice says it.
        FNoticeNamed = shownName;
        FNoticeShown = NoticeText(c.Repeated);
        ShellServices().DriveNotice(Owner().Name(), FNoticeShown);
    }
    if (!due.Any())
        return;
    FNoticeNamed = shownName;
    FNoticeShown = NoticeText(c.Repeated);
    ShellServices().DriveNotice(Owner().Name(), FNoticeShown);
    const MyAnsiString repeated = Many(c.Repeated, "answer of a write or a command", "answers of writes or commands") +
        " came that no request explains (so far): " + UnexplainedAnswerCauses;
    if (due.Doubled) {
        const uint64_t count = c.Doubled + c.Repeated;
        warn(named + ": the link doubles answers: " + std::to_string(count) + (count == 1 ? " answer" : " answers") +
             " so far came twice or too many; every value of the drive is now proven by a barrier read after its "
             "requests (slower): a read that meets a copy goes again, a write is read back." +
             (c.Repeated > 0 ? " " + repeated : MyAnsiString()));
    } else if (due.Repeated) {
        warn(named + ": " + repeated + " Check the values written lately.");
    }
    if (due.Irregular) {
        const TLinkFaultNotices::TCounts& t = FNotices.Told();
        warn(IrregularAnswersNotice(named, t.Missing, FNotices.DoubledTold() ? 0 : t.Surplus, t.Late,
                                    FNotices.DoubledTold(), t.StandIns > 0));
    }
}

void TStatusService::TellShownLost(bool Lost) {
    TOvraServer* server = OvraServer();
    if (!server || !FOvraService)
        return;
    if (const TOvraDevicePtr device = server->DeviceList().DeviceWithIndex(FOvraService->PortHandle()))
        device->SetShownLost(Lost);
}

MyAnsiString TStatusService::DrivePrefix() const {
    return vo::DrivePrefix(Owner());
}

// The first status read of a start got no status word. The drive may still
// be busy after its own start: it is asked again a few times. A drive that
// never answers cannot be used: the service fails with a message naming the
// drive and the reason, and the device's start ends in its error state
// instead of going on with every request held up by the unanswered polls.
void TStatusService::LoginReadFailed(uint8_t Result) {
    SetMainState(StateNoAnswer);
    if (++FLoginReadsFailed < StatusServiceLoginReads) {
        WorkSignal->SetReady(true); // the next read, still in wsLogin
        return;
    }
    FLoginReadsFailed = 0;
    FWorkState = wsReady;
    const MyAnsiString text = DrivePrefix() + "The drive does not answer its status request (" +
        GetOvraErrorMessage(Result) + "); the drive cannot be used.";
    LogError(text);
    SetServiceStatus(dsError);
    ShowErrorMessage(text);
}

bool TStatusService::DeviceChanged(uint16_t SerLow, uint16_t SerHigh, uint16_t Part) {
    if (Owner().DriveChanged()) {
        // Told already; still not the original drive. A device marked while
        // it started is shown lost once it has started.
        if (Owner().DeviceType() == dtOnline)
            Owner().ChangeToDriveChanged();
        return false;
    }
    LogInfo(ansi::Fmt("%u %u %u", unsigned(SerLow), unsigned(SerHigh), unsigned(Part)));
    ++FDriveChanges;
    SetMainState(StateOtherDrive);
    const TConnectionLostAnswer answer =
        ShellServices().ShowConnectionLost(DrivePrefix() + "Device has changed! Please reconnect the original device.");
    if (answer == TConnectionLostAnswer::Unanswered) {
        // Nobody chose (a run without window): going offline would answer
        // every read with a default and take every write without a
        // telegram, and going on would send them to another drive. The
        // device's requests fail as those to a lost drive do, saying why,
        // until the original drive answers again.
        Owner().ChangeToDriveChanged();
        TellShownLost(false);
        const MyAnsiString text = DriveMessageName(Owner()) +
            ansi::Fmt(": Another drive answers in place of the drive logged in (serial number %u %u, part number "
                      "%u): reads and writes fail until the original drive answers again.",
                      unsigned(SerLow), unsigned(SerHigh), unsigned(Part));
        LogWarning(text);
        ShellServices().ConnectionChanged(text, true);
        return false;
    }
    if (answer != TConnectionLostAnswer::Retry) {
        FGoOfflineRequest = true;
        FSendLogout = false;
    }
    return true;
}

void TStatusService::DeviceResponse() {
    SetMainState(0);
    FWorkState = wsReady;
    if (FUpdateOpen) {
        FUpdateOpen = false;
        FProvider->EndOfUpdate();
    }
    WorkSignal->SetReady(true);
}

// ------------------------------------------------------------------ setup

void TStatusService::Setup() {
    const size_t dot = FFileName.rfind('.');
    const MyAnsiString ext = UpperCaseText(dot == MyAnsiString::npos ? MyAnsiString() : FFileName.substr(dot));
    bool known = false;
    for (const char* e : SetupExtensions)
        known = known || ext == e;
    if (!known) {
        // Refused once: the request is dropped, the polling goes on.
        FSetupRequest = false;
        throw Exception(MyAnsiString(ClassName()) + ".Setup: unknown file extension " + ext);
    }
    TStorageManager* manager = StorageManager();
    if (!manager) {
        FSetupRequest = false;
        throw Exception(MyAnsiString(ClassName()) + ".Setup: no storage manager");
    }
    try {
        std::unique_ptr<TScriptTaskInterface> task = manager->CreateScriptTask();
        task->SetDebug(FDebugMode);
        // The script may outlive the service: it answers only a living one.
        std::weak_ptr<bool> alive = FAlive;
        task->OnResponse = [this, alive](TScriptTaskInterface&) {
            if (!alive.expired())
                ScriptTaskResponse();
        };
        task->LoadScript("PackInst\\Load.sct");
        auto* globals = dynamic_cast<TSLDictionary*>(task->GetContext()->DictStackInterface()->GetObjAtIndex(0));
        if (globals && !globals->GetNameExists("DeviceName"))
            globals->SetObjWithName("DeviceName", MakeRef<TSLString>(Owner().Name()).Get());
        // The drive as the user tells it from others (two may carry one name
        // after an import: its port or address too), for the script's
        // messages.
        const MyAnsiString caption = DriveNameAndPlace(Owner());
        if (globals && !globals->GetNameExists("DeviceCaption"))
            globals->SetObjWithName("DeviceCaption", MakeRef<TSLString>(caption).Get());
        task->PushParameter(MakeRef<TSLString>(FFileName, TSLString::TForm::Text).Get()); // a file name
        task->SetAutoFree(true);
        task->Start();
        ReleaseToAutoFree(std::move(task));
    } catch (...) {
        FSetupRequest = false;
        throw;
    }
}

void TStatusService::ScriptTaskResponse() {
    FSetupRequest = false;
    FSetupRunning = false;
    // A request may be out meanwhile: its answer readies the service.
    Signal();
}

// ------------------------------------------------------------------ state and image

void TStatusService::SetMainState(int32_t Value) {
    if (Value == FMainState)
        return;
    FProvider->BeginUpdate();
    FMainState = Value;
    UpdateImage();
    FProvider->EndOfUpdate();
}

void TStatusService::StateAfterCommand(int32_t Value) {
    if (Value != FMainState) {
        SetMainState(Value);
        return;
    }
    // The word stays (the drive is shown lost and the command was not sent,
    // or the firmware did not run): whoever waits for the command's end (a
    // write that asked to stop the firmware first) learns of it all the same.
    FProvider->BeginUpdate();
    FProvider->EndOfUpdate();
}

void TStatusService::UpdateImage() {
    int image;
    if (FMainState == StateNoAnswer || FMainState == StateOtherDrive || Owner().DeviceType() == dtConnectionLost)
        image = ImageNoConnection;
    else if (!GetOnline())
        image = ImageOffline;
    else if (GetControllerStarting())
        image = ImageStarting;
    else if (GetRunning() && GetControllerError())
        image = ImageRunningWithError;
    else if (GetRunning())
        image = ImageRunning;
    else
        image = ImageStopped;
    TModelItem& node = Owner().Model();
    if (node.ImageIndex() != image)
        node.SetImageIndex(image);
}

} // namespace vo
