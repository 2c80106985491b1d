#pragma once
// The "FlashLoader" script class: what the setup script ("PackInst\Load.sct")
// needs to put an Intel HEX file into a drive's flash through the program's
// own loader. Made with a device name (its "OvraService", "StatusService"
// and "LoaderService"). The script checks the file whole against the
// drive's flash ("CheckFile": every record, every address inside the flash,
// whole data words, no address filled twice, addresses in the drive's
// words), asks the user ("Confirm", naming the file and the drive), stops
// the firmware and waits until the drive's status shows it stopped
// ("StopFirmware"), and then loads it ("Load": one run of the loader client
// that erases the sectors the file touches, writes its records with
// "WriteFlash" and reads them back to compare, with the loader's window
// showing progress and log). Nothing is sent before the check and the
// user's yes; nothing is erased while the firmware runs. "Restart" has the
// status service send the reset (22h), also while the setup script runs,
// and waits for the drive's answer: it returns once the drive confirmed it
// and raises, naming the drive, where the reset was not sent (a load under
// way, a drive not logged in, another drive answering in its place since
// the object was made or the firmware was stopped, another request taking
// its place) or the drive refused it or did not answer; after a load that
// failed once it had touched the flash it refuses with the flash state's
// sentence and sends nothing (the drive would start from a flash that holds
// part of a firmware).
//
// The object keeps its drive as a handle (scripting/ScrDrive.h): once the
// drive is logged out every call raises "<drive> was logged out:
// FlashLoader.<method> was not done" and sends nothing; a load under way is
// asked to abort, and the script that waits for it is told, with what the
// flash holds.
#include <cstdint>
#include <memory>

#include "devices/DriveHandle.h"
#include "devices/FlashTypes.h"
#include "devices/HexFile.h"
#include "devices/FlashLoad.h"
#include "devices/LoadSrv.h"
#include "devices/StatSrv.h"
#include "platform/AnsiString.h"
#include "platform/Time.h"
#include "scripting/ScrDrive.h"
#include "scripting/ScrWait.h"
#include "storagelib/SL20Cla.h"

namespace vo {

class TBasicOvraService;

// How often "StopFirmware" looks at the drive's status, and how many status
// answers after the stop may still show the firmware running before the
// drive counts as one that does not stop.
inline TTimeConstant FlashLoaderStopPoll{"FlashLoader.StopPoll", 100};
inline constexpr std::uint64_t FlashLoaderStopAnswers = 8;

struct TFlashLoadRun; // a load under way

class TFlashLoaderObject {
public:
    // On the drive of Device, which has the services named above.
    explicit TFlashLoaderObject(TDevice& Device);
    ~TFlashLoaderObject();
    TFlashLoaderObject(const TFlashLoaderObject&) = delete;
    TFlashLoaderObject& operator=(const TFlashLoaderObject&) = delete;

    // The drive's flash type and flash base, as its login answer gives them.
    int32_t FlashType() const;
    uint32_t FlashBase() const;
    // Reads and checks the file against the drive's flash (by its flash
    // type); "" when it can be loaded, else why not.
    MyAnsiString CheckFile(const MyAnsiString& FileName);
    // Of the checked file: its bytes and the flash sectors it touches.
    int64_t ByteCount() const { return static_cast<int64_t>(FImage.ByteCount); }
    int64_t SectorCount() const { return static_cast<int64_t>(FImage.Sectors.size()); }
    // Asks whether the checked file may be loaded; "" for yes, else why not
    // (also without windows, where nobody can answer). A file whose address
    // units the check could not tell (one record, or gaps between all its
    // records) is said to be so in the question, and so is the wait before
    // the read back over a link that may copy requests.
    MyAnsiString Confirm();
    // Stops a running firmware; pushes "" once the status shows it stopped,
    // else why not (also when the drive's login failed: then nothing was
    // stopped), and once the stop was asked for, what became of it (sent,
    // answered, refused) and the state the drive was left in. Waits
    // (re-entered) while the stop is under way.
    void StopFirmware(TContextInterface& Ctx);
    // Starts the load of the checked file (raises without one); the run's
    // end continues the waiting script. A firmware that runs, or a drive
    // the program is not logged in to, fails the load before anything is
    // sent.
    void StartLoad(TContextInterface& Ctx);
    // Of the last load: -1 not ended yet (or none), 0 loaded and verified, 1
    // failed; why it failed; whether it had begun to erase; what the flash
    // holds after the failure, as a sentence.
    int32_t Result() const;
    MyAnsiString Message() const;
    bool Erased() const;
    MyAnsiString FlashState() const;
    // Has the drive reset and waits (re-entered) for its answer; raises
    // where the drive did not confirm it, in words that name the drive, and
    // sends nothing while the last load failed after it had touched the
    // flash, while a load runs or after another drive answered in its place.
    void Restart(TContextInterface& Ctx);
    // What a script told that the drive went while it waited for the
    // restart learns besides; empty when no restart was under way.
    MyAnsiString RestartCutOffNote() const;
    // What a script told that the drive went while it waited for the load
    // learns besides: what the flash holds (the load's flash state); empty
    // when no load ended so.
    MyAnsiString LoadCutOffNote() const;

    TDriveHandle Drive;

private:
    // The drive's services (the object's call has found its drive there).
    TBasicOvraService& Ovra() const;
    TLoaderService& Loader() const;
    // The drive's status service (raises without one).
    TStatusService& Status() const;
    // "" when the program is logged in to the drive and its loader can
    // reach it; else why nothing can be stopped or loaded.
    MyAnsiString NotLoggedIn() const;
    // What became of the stop asked for, once the drive can no longer be
    // reached: what was sent, and the state the drive was left in.
    MyAnsiString StopCutOff(const TStatusService& Status, const MyAnsiString& Why) const;

    MyAnsiString FFileName; // of the last CheckFile
    THexImage FImage;
    TFlashArea FFlash;
    bool FChecked = false;
    std::shared_ptr<TFlashLoadRun> FRun; // the last load
    TFirmwareStopCheck FStopCheck;
    uint64_t FStopAnswers = 0; // status answers when the stop was asked for
    uint64_t FStopsEnded = 0; // the status service's stops ended by then
    uint64_t FChanges = 0; // the drive changes seen when made, or at StopFirmware's first entry
    int32_t FCutOffPolls = 0; // looks, since the stop was asked for, at a drive cut off
    int32_t FStopPolls = 0;
    uint64_t FResetRequest = 0; // the status service's reset request waited for (0: none)
    int32_t FRestartPolls = 0;
};

// 13 methods: 0 "GetFlashType", 1 "GetFlashBase", 2 "CheckFile" (file name
// -> "" or why the file cannot be loaded), 3 "Load" (waits until the run
// has ended), 4 "GetResult" (0 loaded and verified), 5 "GetMessage" (why
// the load failed), 6 "GetByteCount", 7 "GetSectorCount", 8 "Confirm" (->
// "" or why not), 9 "StopFirmware" (-> "" or why not), 10 "Restart" (waits
// for the drive's answer; raises where the drive was not restarted),
// 11 "GetErased" (whether the failed load had begun to erase),
// 12 "GetFlashState" (what the flash holds after a failed load, a sentence).
class TFlashLoaderScriptClass : public TDriveScriptClass<TFlashLoaderObject> {
public:
    TFlashLoaderScriptClass() : TDriveScriptClass("TFlashLoaderScriptClass", "FlashLoader") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TFlashLoaderObject> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TFlashLoaderObject& Obj) const override { return Obj.Drive; }
    MyAnsiString GoneNote(const TFlashLoaderObject& Obj, int32_t Id) const override;
    void ExecuteOnDrive(TFlashLoaderObject& Obj, int32_t Id, TContextInterface& Ctx) override;
};

TFlashLoaderScriptClass& FlashLoaderScriptClass();

} // namespace vo
