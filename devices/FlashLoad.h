#pragma once
// Intel HEX files into a drive's flash through a loader client: the loader
// test form's run (THexLoadJob), record by record as the file is read, and
// the setup load (TFlashLoadJob) of a file checked whole before.
#include "devices/LoadAct.h"
#include "devices/HexFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vo {

class TLoaderClient;

class THexLoadJob {
public:
    explicit THexLoadJob(std::string Bytes) : FReader(std::move(Bytes)) {}

    // One callback of the loader client: selects "WriteFlash" first, then
    // hands over the next data record, finishes at the end record ("file
    // successfully loaded.") or aborts at a format error ("format error in
    // hex file.") or at the client's abort request.
    void Step(TLoaderClient& Client);
    bool Done() const noexcept { return FDone; }

private:
    THexReader FReader;
    std::string FBuffer; // the record handed over last; the plug-in reads it
    int FCounter = 1;
    bool FPluginSelected = false;
    bool FDone = false;
};

} // namespace vo

namespace vo {

// A failed step of a load in words: "the drive refused <Step>: <result
// text>" when the drive answered with an error, "<Step> failed: <result
// text>" when the program or the link gave the result (a time-out, a lost
// link), "<Step> failed: <Otherwise>" when no telegram failed (Result 0).
std::string LoadStepFailure(const std::string& Step, std::uint8_t Result, const std::string& Otherwise);

// A checked HEX image (ReadHexImage) moved into a drive's flash in one run
// of a loader client: the sectors it touches are erased ("OvraCommand"), its
// records written ("WriteFlash", the last one flushed) and read back
// ("ReadMemory") and compared. Each phase shows its action text and
// progress and ends with a log line. A failed erase, a difference read
// back or the user's abort ends the run with Abort and the reason in
// Failure(); a failed block ends the run in the loader service (the
// client's RunFailed()), with Where() naming the step that was under way.
// The firmware must have been stopped before (the drive's status says so).
class TFlashLoadJob {
public:
    TFlashLoadJob(THexImage Image, const TFlashArea& Flash) : FImage(std::move(Image)), FFlash(Flash) {}

    void Step(TLoaderClient& Client);
    bool Done() const noexcept { return FDone; }
    bool Succeeded() const noexcept { return FSucceeded; }
    const std::string& Failure() const noexcept { return FFailure; }
    const std::string& Where() const noexcept { return FWhere; }
    // Whether a sector may have been erased: from then on the flash is no
    // longer what it was.
    bool Erased() const noexcept { return FErased; }
    // Why the run failed, in words, once it has ended.
    std::string FailureText(const TLoaderClient& Client) const;

private:
    enum TPhase : std::uint8_t { phStart,
                                 phErase,
                                 phWrite,
                                 phVerify };
    void Fail(TLoaderClient& Client, const std::string& Why);
    void Progress(TLoaderClient& Client, std::size_t Done, std::size_t Total);
    void StartWrite(TLoaderClient& Client);
    void StartVerify(TLoaderClient& Client);
    bool Erase(TLoaderClient& Client);
    bool Write(TLoaderClient& Client);
    bool Verify(TLoaderClient& Client);

    THexImage FImage;
    TFlashArea FFlash;
    TPhase FPhase = phStart;
    std::size_t FIndex = 0; // sector or record
    std::size_t FOffset = 0; // verify: bytes of the record compared
    std::size_t FBytes = 0; // bytes written or compared
    TOvraCommandRecord FCommand; // the erase under way
    bool FCommandPending = false;
    std::string FRead; // the block being read back
    bool FReadPending = false;
    bool FDone = false;
    bool FSucceeded = false;
    bool FErased = false;
    std::string FFailure;
    std::string FWhere;
};

} // namespace vo
