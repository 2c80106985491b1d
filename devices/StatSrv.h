#pragma once
// The status service of a device ("StatusService"): whether the drive is
// reachable and whether its firmware runs.
//
// It polls the drive's status word every 500 ms with its own actor on its own
// main-scheduler task "StatusService", keeps the answer as a bit word
// (MainState) that views and services read through the getters below, shows
// it as the image of the device's node, notices a drive that stops answering
// (word 1, the device becomes dtConnectionLost until the next good answer) or
// another drive answering in its place (word 2, the connection-lost dialog),
// and carries out the requests to start, stop, reset or blink the drive, to
// set it up from a firmware or setup file (the script "PackInst\Load.sct")
// and to take the device offline. One request is out at a time; a request
// made meanwhile is taken at the next step after the answer.
//
// A start reads the status word first (the device waits for it); a drive
// that does not give it in StatusServiceLoginReads reads fails the service
// (a message names the drive and the reason), which ends the device's start
// in its error state. A poll that gets no answer later in the device's start
// (the drive stopped answering part-way) fails the service the same way, and
// the start ends at once.
//
// While the setup script runs the drive is still polled, and a stop request
// is carried out (the load waits for the stopped firmware before it erases
// anything); start, reset, blink and going offline wait for the script's end,
// and so does a shutdown. A reset the setup script asks for itself (its
// "FlashLoader" Restart, which waits for the answer) goes at once.
//
// A status answer with the result 0xEC ends the handling of that answer, but
// the service is ready again: the polling goes on and a shutdown completes.
// A setup file with an unknown extension is refused once (the request is
// dropped) instead of at every step.
#include "devices/DevMan.h"
#include "platform/AnsiString.h"
#include "platform/Time.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vo {

class TBasicOvraService;
class TModuleService;
class TMxSignal;
class TMxTask;
class TOvraActor;
class TScriptTaskInterface;
class TServiceProvider;

// The poll interval and the idle wait of a service that is not started.
inline TTimeConstant StatusServicePollInterval{"StatusService.PollInterval", 500};
inline TTimeConstant StatusServiceIdleWait{"StatusService.IdleWait", 2000};
// How many status reads a start makes (each with the server's own tries)
// before it gives up on a drive that does not answer them.
inline constexpr int StatusServiceLoginReads = 3;

// Images of the device's node.
inline constexpr int ImageNoConnection = 88;
inline constexpr int ImageOffline = 87;
inline constexpr int ImageStarting = 122;
inline constexpr int ImageRunningWithError = 121;
inline constexpr int ImageRunning = 119;
inline constexpr int ImageStopped = 120;

// The drive as the user chose it, in front of a message about it: "ID 5 on
// CAN: ", "COM1: ", "IP Address: 10.0.0.5: "; without a port its name
// ("BOX1: "), or "The drive: " without either. Without a window, where such
// a message is a line on stderr, the one name the lines there give it
// ("BOX1 on COM1: ", DriveMessageName).
MyAnsiString DrivePrefix(const TDevice& Device);

// How long a drive's link must have sent no answer twice before a doubled
// answer is shown to the user again (the same for each kind of fault below).
inline TTimeConstant StatusServiceDoubledQuietTime{"StatusService.DoubledQuietTime", 60000};

// When a fault that keeps happening is told again: at the first of it, and
// again only after none came for a quiet time, so that a link that goes on
// doubling does not bring the notice back each time the user closes it.
class TDoubledAnswersNotice {
public:
    // Count: the faults so far (it only grows); Now: milliseconds of the
    // status service's clock. True when it is to be told now.
    bool Due(uint64_t Count, int64_t Now, int64_t QuietTime);

private:
    uint64_t FSeen = 0; // the count when it last grew
    int64_t FSeenAt = 0;
};

// What a drive's link (or the drive) did that the user is told of (the
// shell's DriveNotice in a window, a warning in the log and on stderr), each
// kind on its own: a kind met for the first time is told at once, whatever
// was told before; the same kind again only after a quiet time, with the
// count so far. The one place that decides it.
class TLinkFaultNotices {
public:
    struct TCounts {
        uint64_t Doubled = 0; // answers that came twice (copies)
        uint64_t Repeated = 0; // answers of writes or commands no request explains
        uint64_t Missing = 0; // sends unanswered whose answer has not come
        uint64_t Surplus = 0; // whole answers no request took, not late
        uint64_t Late = 0; // answers that came late (a stall, a slow link)
        // Answers taken that an answer gone missing would have fitted too
        // (it may have come late in their place): not told on their own.
        uint64_t StandIns = 0;
    };
    struct TDue {
        bool Doubled = false; // the link doubles answers
        bool Repeated = false; // a write may have been repeated
        bool Irregular = false; // answers missing, beyond the requests or late
        bool Any() const { return Doubled || Repeated || Irregular; }
    };
    // At each report (Now: the service's clock, milliseconds). An answer gone
    // missing may still come late: it is told once the device is in step
    // again (InStep: a barrier's answer came after it) or HoldMs after it
    // was counted. An answer no request took is told a report after it
    // came, unless the link was told to double answers by then (a window may
    // call it a copy only a little later). Final: the last report before
    // the drive is left (a stop, a logout, the program's end): what waits
    // to be told is told now.
    TDue Report(const TCounts& C, int64_t Now, int64_t QuietTime, bool InStep, int64_t HoldMs, bool Final = false);
    bool DoubledTold() const { return FDoubledTold; }
    bool IrregularTold() const { return FIrregularTold; }
    // The counts the irregular notice told last.
    const TCounts& Told() const { return FTold; }

private:
    TDoubledAnswersNotice FDoubled, FMissing, FSurplus, FLate;
    bool FDoubledTold = false;
    bool FIrregularTold = false;
    TDoubledAnswersNotice FRepeated;
    uint64_t FMissingSeen = 0; // told, or taken as told
    uint64_t FMissingGrowth = 0; // every rise past the level told, summed
    int64_t FMissingSince = -1; // counted and not told yet: since when
    uint64_t FSurplusSeen = 0; // at the last report
    bool FSurplusPending = false;
    uint64_t FLateSeen = 0;
    TCounts FTold;
};

// How long an answer gone missing waits to be told while the device is not
// in step again (it may still come late).
inline TTimeConstant StatusServiceMissingHold{"StatusService.MissingHold", 10000};

// The notice's words: which drive, what its link does and what that means
// for the work with it. RepeatedChanges: an answer of a write or a command
// came that no request explains (the link may have repeated the request).
MyAnsiString DoubledAnswersNotice(const TDevice& Device, bool RepeatedChanges = false);
// The notice of answers that went missing (sends unanswered) or came beyond
// the requests (surplus), Missing and Surplus of them so far, and of answers
// that came late (Late); a count of none is left out. Copies: the link
// copies answers too (told by the doubled-answers notice), so that a copy
// may have taken the place of an answer that went missing. StandIns: an
// answer was taken that one gone missing would have fitted too, so that
// the missing one, come late, may have taken its place.
MyAnsiString IrregularAnswersNotice(const TDevice& Device, uint64_t Missing, uint64_t Surplus, uint64_t Late = 0,
                                    bool Copies = false, bool StandIns = false);
// The same with the drive named Named (on stderr: DriveMessageName).
MyAnsiString IrregularAnswersNotice(const MyAnsiString& Named, uint64_t Missing, uint64_t Surplus, uint64_t Late,
                                    bool Copies, bool StandIns);
// The words of a status read the drive answers but whose barrier read it
// leaves unanswered (the result 0xB8), after the login.
MyAnsiString UnconfirmedStatusText(uint8_t Result);
// The notice of what the server did after an answer showed that the link
// may have brought a request to the drive twice (TDeviceDriver::ToldLines:
// what was written again, what cannot be and what the drive holds), and
// of writes that failed as not sent again (Own: each line names its own
// cause, and comes first, without the heading of the others).
MyAnsiString RedoneWritesNotice(const TDevice& Device, const std::vector<MyAnsiString>& Lines,
                                const std::vector<MyAnsiString>& Own = {});
// The same with the drive named Named (on stderr: DriveMessageName).
MyAnsiString RedoneWritesNotice(const MyAnsiString& Named, const std::vector<MyAnsiString>& Lines,
                                const std::vector<MyAnsiString>& Own = {});

class TStatusService : public TDeviceService {
public:
    enum class TWorkState : uint8_t { wsReady,
                                      wsWait,
                                      wsLogin,
                                      wsGoingOffline };

    TStatusService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TStatusService() override;

    const char* ClassName() const override { return "TStatusService"; }

    void StartUp(bool& Wait) override;
    void ShutDown(bool& Wait) override;
    void Kill() override {}

    // Requests.
    void StartDevice();
    void StopDevice();
    // A stop request sent past the service (a script's raw StopProgram) was
    // acknowledged: the firmware counts as stopped until a status answer
    // says otherwise.
    void StopAnswered();
    // Asks for a reset (22h) of the drive; returns the request's number,
    // for ResetEnded once it has ended (answered, held back
    // unsent, or given up for another request asked after it: a start, a
    // stop, a blink or going offline). UnderSetupScript: asked by the setup
    // script itself, which waits for the answer: it goes while the script
    // runs (any other reset waits for the script's end).
    uint64_t ResetDevice(bool UnderSetupScript = false);
    void BlinkDevice();
    void GoOffline();
    // FileName: ".H86", ".E86", ".GR2", ".GR3", ".HX2" or ".HX3" (any case).
    void SetupDevice(const MyAnsiString& FileName, bool ADebugMode);

    // The status bit word.
    int32_t MainState() const { return FMainState; }
    bool GetOnline() const { return (FMainState & 0x8000) != 0; }
    bool GetRunning() const { return (FMainState & 0x4000) != 0; }
    bool GetControllerError() const { return (FMainState & 0x2000) != 0; }
    bool GetControllerStarting() const { return (FMainState & 0x0400) != 0; }
    bool GetInstancePresent(int Index) const;
    bool GetInstanceRunning(int Index) const;
    // Read these two only while GetOnline is false.
    bool GetCommWarning() const { return (FMainState & 0x0001) != 0; }
    bool GetCommError() const { return (FMainState & 0x0002) != 0; }

    // How many status answers came from the drive so far: a word read after
    // a request tells the drive's own view, not one set by an answer to it.
    uint64_t StatusAnswerCount() const { return FStatusAnswers; }
    // How many stop requests (StopDevice) have ended so far, answered or
    // held back unsent, and the result of the last one: what a caller that
    // asked for a stop tells of it.
    uint64_t StopAnswerCount() const { return FStopAnswers; }
    uint8_t LastStopResult() const { return FLastStopResult; }
    // What became of the reset request of that number, once it has ended:
    // the result of its telegram (0: the drive confirmed it), or that it
    // ended without one because another request took its place. None while
    // it is pending (or when it is too old to be kept).
    struct TResetEnd {
        uint8_t Result = 0;
        bool Superseded = false;
    };
    std::optional<TResetEnd> ResetEnded(uint64_t Request) const;
    // How often another drive was found answering in place of the one
    // logged in: a caller tells a change that came and went meanwhile.
    uint64_t DriveChangeCount() const { return FDriveChanges; }

    TWorkState WorkState() const { return FWorkState; }
    // Wakes the poll: an idle service reads the status now instead of at the
    // end of its interval (a request under way is not hurried).
    void Signal();
    // The number of status words read from the drive so far (a status shown
    // after a stop request is the drive's own once two more were read).
    std::uint32_t StatusReadCount() const { return FStatusReadCount; }
    // How many status reads the drive's logout held back so far (from its
    // first moment nothing is sent): the status shown stays the last one
    // read.
    uint64_t StatusReadsHeldBack() const { return FStatusReadsHeldBack; }
    TServiceProvider& Provider() const { return *FProvider; }
    TMxTask& WorkTask() const { return *FWorkTask; }
    bool DeviceInfoValid() const { return FDeviceInfoValid; }
    bool SetupRequest() const { return FSetupRequest; }
    // The setup script has been started and has not ended yet.
    bool SetupRunning() const { return FSetupRunning; }
    // The file and the debug mode of the last SetupDevice.
    const MyAnsiString& SetupFileName() const { return FFileName; }
    bool SetupDebugMode() const { return FDebugMode; }

private:
    void Work(TMxTask& Sender);
    // The step of wsReady with the drive online; false: end without a wait.
    bool WorkReady();
    void ActorResponse(TOvraActor& Actor);
    void StatusAnswer(TOvraActor& Actor, bool& Stop);
    // Another drive's identity in a status answer; false when the answer is
    // not the device's (nobody chose what to do: the device's requests fail
    // until the original drive answers again).
    bool DeviceChanged(uint16_t SerLow, uint16_t SerHigh, uint16_t Part);
    void LoginReadFailed(uint8_t Result);
    MyAnsiString DrivePrefix() const;
    // Final: the last before the drive is left (TLinkFaultNotices::Report).
    void ReportDoubledAnswers(bool Final = false);
    // The notice's words as told: the kinds told so far, with their counts.
    MyAnsiString NoticeText(uint64_t Repeated);
    // Tells the server whether the drive is shown lost (it probes it alone).
    void TellShownLost(bool Lost);
    void DeviceResponse();
    void Setup();
    void ScriptTaskResponse();
    void SetMainState(int32_t Value);
    // The word after the answer of a stop or reset, told to the clients also
    // when it does not change.
    void StateAfterCommand(int32_t Value);
    // A reset not sent yet is given up for another request.
    void DropResetRequest();
    // The reset requests First to Last have ended so.
    void EndResets(uint64_t First, uint64_t Last, TResetEnd End);
    void UpdateImage();

    TBasicOvraService* FOvraService = nullptr;
    TModuleService* FModuleService = nullptr;
    TOvraActor* FOvraActor = nullptr;
    TWorkState FWorkState = TWorkState::wsReady;
    int32_t FMainState = 0;
    int32_t FCommErrorCount = 0;
    uint64_t FStatusAnswers = 0;
    uint64_t FStopAnswers = 0;
    uint64_t FDriveChanges = 0;
    uint8_t FLastStopResult = 0;
    uint64_t FResetsAsked = 0; // reset requests so far
    uint64_t FResetUnassigned = 1; // the first request neither put nor ended
    uint64_t FResetOut = 0; // the first of the requests the telegram out answers (0: none out)
    uint64_t FResetOutLast = 0; // and the last
    struct TResetRange {
        uint64_t First, Last;
        TResetEnd End;
    };
    std::vector<TResetRange> FResetEnds; // the latest ones
    bool FResetUnderScript = false; // the pending reset goes while the setup script runs
    bool FStartRequest = false;
    bool FStopRequest = false;
    bool FResetRequest = false;
    bool FSetupRequest = false;
    bool FSetupRunning = false;
    bool FBlinkDeviceRequest = false;
    bool FGoOfflineRequest = false;
    bool FDeviceInfoValid = false;
    uint16_t FSerNbrLow = 0;
    uint16_t FSerNbrHigh = 0;
    uint16_t FPartNbr = 0;
    bool FSendLogout = false;
    bool FShutDownRequest = false;
    MyAnsiString FFileName;
    bool FDebugMode = false;
    bool FUpdateOpen = false; // the bracket opened before going offline
    bool FAwaitingAnswer = false; // the task waits for the answer without a time limit
    int FLoginReadsFailed = 0; // status reads of this start that got no status word
    // The notices' state below: reported by the work task, and once more by
    // a stop that finds the task waiting for its next poll.
    std::mutex FNoticeMutex;
    TLinkFaultNotices FNotices;
    MyAnsiString FNoticeShown; // the words last shown
    MyAnsiString FNoticeNamed; // the drive as the notice shown named it last
    uint64_t FHeldUpTold = 0; // answers the program took late, told in the log
    uint64_t FRepeatedShown = 0; // the repeated writes the notice shown tells
    // While the drive answers but not the barrier reads (0xB8): why it is
    // shown lost.
    MyAnsiString FUnconfirmed;
    // The redo lines of the device told so far, and the notice of the
    // latest (shown under the other notices in the window).
    uint64_t FRedoLinesSeen = 0;
    MyAnsiString FRedoShown;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true); // for the setup script's answer
    std::uint32_t FStatusReadCount = 0;
    uint64_t FStatusReadsHeldBack = 0;
    std::unique_ptr<TServiceProvider> FProvider;
    std::unique_ptr<TMxSignal> WorkSignal;
    std::unique_ptr<TMxTask> FWorkTask; // last: destroyed first
};

// What became of a reset of Device asked for (TStatusService::ResetDevice),
// in words that name the drive; "" when the drive confirmed it. The one
// wording of the script class "FlashLoader" and of Drive > Reboot.
MyAnsiString ResetFailureText(const TDevice& Device, uint8_t Result, bool Superseded);
// A reset not asked for because another drive answered in Device's place
// since the user or script chose the drive (the reset could reach that one,
// or the drive meant is not there); the same wording.
MyAnsiString ResetDriveChangedText(const TDevice& Device);

// Tells when a stop of the firmware has taken: once a status answer read
// after the running bit went off still says so. The answer to the stop
// clears the bit by itself, and so does an unanswered poll.
class TFirmwareStopCheck {
public:
    void Reset() { FSeen = false; }
    // Call on every look at the status; true once the stop has taken.
    bool Stopped(const TStatusService& Status) {
        if (Status.GetRunning()) {
            FSeen = false;
            return false;
        }
        if (!FSeen) {
            FSeen = true;
            FSeenAt = Status.StatusAnswerCount();
            return false;
        }
        return Status.StatusAnswerCount() > FSeenAt;
    }

private:
    bool FSeen = false; // the running bit went off
    uint64_t FSeenAt = 0; // the status answers read by then
};

} // namespace vo
