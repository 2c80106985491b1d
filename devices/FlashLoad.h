#pragma once
// The firmware load: a HEX image checked whole before (ReadHexImage) moved
// into a drive's flash in one run of a loader client.
#include "devices/HexFile.h"
#include "devices/LoadAct.h"

#include "comm/ProofWindow.h"
#include "platform/Time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vo {

class TBasicOvraService;
class TInterruptNote;
class TLoaderClient;

// How long after its original a copy of a request may still reach the drive
// over a link that copies frames: a load waits that long after its last
// erase or write before it reads the flash back.
inline TTimeConstant FlashLoadCopyTime{"FlashLoad.CopyTime", ProofCopyHorizonMs};

// The bytes read back at a time unless the drive's telegram size is known:
// one loader block.
inline constexpr std::size_t FlashLoadDefaultReadBlock = 512;

// How long a load to the drive of Ovra waits before it reads back: the copy
// time on a link that may copy requests (a network link, or one that
// delivered an answer no request explains), 0 on a serial line.
std::int64_t FlashLoadCopyWaitMs(const TBasicOvraService& Ovra);

// The bytes a load to the drive of Ovra reads back at a time: as many whole
// block-read telegrams of the drive as fit into one loader block (504 bytes
// in two telegrams on a drive of a 255-byte buffer), a loader block where
// the drive's telegram size cannot be had.
std::size_t FlashLoadReadBlock(const TBasicOvraService& Ovra);

// What a step of a load does to the drive's flash.
enum TLoadStep : std::uint8_t { lsErase,
                                lsWrite,
                                lsReadBack };

// A failed step of a load in words, Object being what the step works on
// ("the flash sector at 01000000h"): "the drive refused to write <Object>:
// <result text>" when the drive answered with an error, "writing <Object>:
// <result text>" when the program or the link gave the result (a time-out, a
// lost link) or when the result's words say the refusal already,
// "writing <Object>: <Otherwise>" when no telegram failed (Result 0). The
// result texts carry their code last, as everywhere.
std::string LoadStepFailure(TLoadStep Step, const std::string& Object, std::uint8_t Result,
                            const std::string& Otherwise);

// "1 flash sector", "2 flash sectors".
std::string FlashSectorsText(std::size_t Count);

// The sectors the image touches are erased ("OvraCommand"), its records
// written ("WriteFlash", the last one flushed) and read back ("ReadMemory")
// and compared. The read back takes records that follow each other without
// a gap together, ReadBlock bytes at a time (a record may be split between
// two reads): as few telegrams as the writes, not one read per record. Each phase shows its action text and progress and ends with a
// log line. A failed erase, a difference read back or the user's abort ends
// the run with Abort and the reason in Failure(); a failed block ends the run
// in the loader service (the client's RunFailed()), which names the block.
// The firmware must have been stopped before (the drive's status says so).
// With a copy wait (a link that may copy requests), the read back waits until
// no copy of an erase or a write can come any more (the wait shown with its
// progress): a copy of an erase that came meanwhile shows as flash erased
// again, and the load fails saying so instead of being called verified.
class TFlashLoadJob {
public:
    TFlashLoadJob(THexImage Image, const TFlashArea& Flash, std::int64_t CopyWaitMs = 0,
                  std::size_t ReadBlock = FlashLoadDefaultReadBlock);
    ~TFlashLoadJob();
    TFlashLoadJob(const TFlashLoadJob&) = delete;
    TFlashLoadJob& operator=(const TFlashLoadJob&) = delete;

    // Called once, as the wait before the read back begins, with its
    // length: a run without the loader's window says it there.
    void SetOnCopyWait(std::function<void(std::int64_t Ms)> Handler) { FOnCopyWait = std::move(Handler); }
    // The load as a sentence names it ("The load of fw.h86 into BOX1"); the
    // client's caption where none is given.
    void SetTitle(std::string Title) { FTitle = std::move(Title); }

    void Step(TLoaderClient& Client);
    bool Done() const noexcept { return FDone; }
    bool Succeeded() const noexcept { return FSucceeded; }
    const std::string& Failure() const noexcept { return FFailure; }
    // Whether a sector may have been erased: from then on the flash is no
    // longer what it was.
    bool Erased() const noexcept { return FErased; }
    // Why the run failed, in words, once it has ended: the step and what it
    // worked on (a failed block with the lines of the file it holds) and the
    // result's text.
    std::string FailureText(const TLoaderClient& Client) const;
    // What the drive's flash holds after a failed run, as a sentence: nothing
    // erased; erased (or perhaps erased) without any of the file; the part
    // of the file the drive confirmed written; the whole file, not verified.
    std::string FlashStateText(const TLoaderClient& Client) const;
    // While the run is under way: what the drive's flash holds if the
    // program ends now (Ctrl+C, a kill), as a sentence: the bytes of the
    // file the drive confirmed written, the block that may be in, and that
    // the flash is incomplete. "" once the run has ended. The program's end
    // asks for it (kernel/InterruptNotes.h).
    std::string InterruptedText(const TLoaderClient& Client) const;

private:
    enum TPhase : std::uint8_t { phStart,
                                 phErase,
                                 phWrite,
                                 phCopyWait,
                                 phVerify };
    void Fail(TLoaderClient& Client, const std::string& Why);
    void Progress(TLoaderClient& Client, std::size_t Done, std::size_t Total);
    bool Erase(TLoaderClient& Client);
    bool Write(TLoaderClient& Client);
    bool CopyWait(TLoaderClient& Client);
    bool Verify(TLoaderClient& Client);
    // Compares FRead with the records from FIndex and FOffset on; moves
    // them past it. False when they differ (the run has then failed).
    bool CompareRead(TLoaderClient& Client);
    // The bytes of the next read back from FIndex and FOffset on (records
    // that follow each other, at most FReadBlock bytes) and the line of the
    // last record it reaches into.
    std::size_t NextRead(int& LastLine) const;
    // The block of Size bytes at Address in words: "the block of 512 bytes at
    // 01000000h (lines 2 to 14 of the file)".
    std::string BlockText(std::uint32_t Address, std::size_t Size) const;
    // Bytes of the file, in the order written, before the drive address
    // Address (the image's size when no record holds it).
    std::size_t BytesBefore(std::uint32_t Address) const;
    // While the file is written, and once a run ended in it: the bytes of
    // the file the drive has confirmed, and those of the block under way
    // that may be in too.
    std::pair<std::size_t, std::size_t> WrittenNow(const TLoaderClient& Client) const;

    THexImage FImage;
    TFlashArea FFlash;
    TPhase FPhase = phStart;
    std::size_t FIndex = 0; // sector or record
    std::size_t FOffset = 0; // verify: bytes of the record compared
    std::size_t FReadBlock = FlashLoadDefaultReadBlock; // bytes read back at a time
    std::size_t FBytes = 0; // bytes written or compared
    TOvraCommandRecord FCommand; // the erase under way
    bool FCommandPending = false;
    std::string FRead; // the block being read back
    bool FReadPending = false;
    bool FDone = false;
    bool FSucceeded = false;
    bool FErased = false;
    std::string FFailure;
    std::int64_t FCopyWaitMs = 0;
    std::int64_t FCopyWaitUntil = 0; // on the program's timer clock
    std::function<void(std::int64_t Ms)> FOnCopyWait;
    class TWaker; // continues the client after a while
    std::unique_ptr<TWaker> FWaker;
    std::string FTitle;
    // Kept from the first step on (InterruptedText says nothing once the
    // run has ended).
    std::unique_ptr<TInterruptNote> FInterruptNote;
};

} // namespace vo
