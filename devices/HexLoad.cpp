#include "devices/HexLoad.h"

#include "comm/OvraResults.h"
#include "devices/LoadSrv.h"
#include "kernel/functions.h"

#include <algorithm>
#include <cstdio>

namespace vo {

void THexLoadJob::Step(TLoaderClient& Client) {
    if (FDone)
        return;
    if (Client.FAbortRequest) {
        FDone = true;
        Client.AddLogText("file loading aborted by user.");
        Client.Abort();
        return;
    }
    if (!FPluginSelected) {
        Client.SetPlugin("WriteFlash");
        FPluginSelected = true;
    }
    THexResult r;
    do {
        r = FReader.Next();
        Client.SetActionText("Line Nr. " + std::to_string(FCounter));
        ++FCounter;
        // An empty file is read through at once.
        const std::size_t size = FReader.Size();
        Client.SetProgress(size == 0 ? 100 : static_cast<int32_t>(FReader.Count() * 100 / size));
    } while (r == hrAddress);
    switch (r) {
    case hrData:
        FBuffer = FReader.Buffer();
        Client.PluginData(static_cast<int32_t>(FReader.Address()), FBuffer.data(),
                          static_cast<int32_t>(FBuffer.size()), false);
        break;
    case hrEnd:
        FDone = true;
        Client.AddLogText("file successfully loaded.");
        Client.Finish();
        break;
    default:
        FDone = true;
        Client.AddLogText("format error in hex file.");
        Client.Abort();
        break;
    }
}

} // namespace vo

// ------------------------------------------------------------------ flash load

namespace vo {

namespace {

std::string HexAddr(std::uint32_t A) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(A));
    return std::string(buf) + "h";
}

// A block read back and compared at a time: one loader block.
constexpr std::size_t VerifyBlock = 512;

// The drive's own answers to requests it cannot carry out; below them lie
// the program's results (no answer, a lost link, ...).
constexpr std::uint8_t FirstDriveRefusal = 0xC0;
constexpr std::uint8_t HandshakeFailed = 0xFF;

} // namespace

std::string LoadStepFailure(const std::string& Step, std::uint8_t Result, const std::string& Otherwise) {
    if (Result == 0)
        return Step + " failed: " + Otherwise;
    const std::string text = GetOvraErrorMessage(Result);
    if (Result >= FirstDriveRefusal && Result != HandshakeFailed)
        return "the drive refused " + Step + ": " + text;
    return Step + " failed: " + text;
}

std::string TFlashLoadJob::FailureText(const TLoaderClient& Client) const {
    if (!FFailure.empty())
        return FFailure;
    const std::string step = FWhere.empty() ? std::string("the load") : FWhere;
    const std::string why = Client.RunError().empty() ? std::string("the loader stopped") : Client.RunError();
    return LoadStepFailure(step, Client.RunResult(), why);
}

void TFlashLoadJob::Fail(TLoaderClient& Client, const std::string& Why) {
    FDone = true;
    FFailure = Why;
    Client.SetActionText("Load failed");
    Client.AddLogText(Why + ".");
    Client.Abort();
}

void TFlashLoadJob::Progress(TLoaderClient& Client, std::size_t Done, std::size_t Total) {
    Client.SetProgress(Total == 0 ? 100 : static_cast<int32_t>(Done * 100 / Total));
}

void TFlashLoadJob::Step(TLoaderClient& Client) {
    if (FDone)
        return;
    if (Client.FAbortRequest) {
        Fail(Client, "the load was aborted by the user");
        return;
    }
    if (FPhase == phStart) {
        Client.SetPlugin("OvraCommand");
        FPhase = phErase;
        FIndex = 0;
    }
    if (FPhase == phErase && Erase(Client))
        return;
    if (FPhase == phWrite && Write(Client))
        return;
    if (FPhase == phVerify)
        Verify(Client);
}

// One sector per callback; the answer to the last one is looked at first.
bool TFlashLoadJob::Erase(TLoaderClient& Client) {
    if (FCommandPending) {
        FCommandPending = false;
        // A sector the drive refused to erase is as it was; after any other
        // answer it may be erased.
        if (FCommand.OvraRes < FirstDriveRefusal || FCommand.OvraRes == HandshakeFailed)
            FErased = true;
        if (FCommand.OvraRes != 0) {
            Fail(Client, LoadStepFailure("erasing the flash sector at " + HexAddr(FImage.Sectors[FIndex]), FCommand.OvraRes, "no answer"));
            return true;
        }
        ++FIndex;
    }
    if (FIndex < FImage.Sectors.size()) {
        FCommand = TOvraCommandRecord();
        FCommand.Command = ocEraseFlash;
        FCommand.Address = static_cast<int32_t>(FImage.Sectors[FIndex]);
        FWhere = "erasing the flash sector at " + HexAddr(FImage.Sectors[FIndex]);
        Client.SetActionText("Erasing sector " + std::to_string(FIndex + 1) + " of " +
                             std::to_string(FImage.Sectors.size()));
        Progress(Client, FIndex, FImage.Sectors.size());
        FCommandPending = true;
        Client.PluginData(0, &FCommand, static_cast<int32_t>(sizeof FCommand), false);
        return true;
    }
    Client.AddLogText(std::to_string(FImage.Sectors.size()) + " flash sector(s) erased.");
    Client.SetPlugin("WriteFlash");
    FPhase = phWrite;
    FIndex = 0;
    FBytes = 0;
    return false;
}

// One record per callback; the last one flushes what the plug-in holds.
bool TFlashLoadJob::Write(TLoaderClient& Client) {
    if (FIndex < FImage.Records.size()) {
        THexRecord& rec = FImage.Records[FIndex];
        FWhere = "writing line " + std::to_string(rec.Line) + " at " + HexAddr(rec.Address);
        Client.SetActionText("Writing line " + std::to_string(rec.Line));
        Progress(Client, FBytes, FImage.ByteCount);
        FBytes += rec.Bytes.size();
        ++FIndex;
        Client.PluginData(static_cast<int32_t>(rec.Address), rec.Bytes.data(), static_cast<int32_t>(rec.Bytes.size()),
                          FIndex == FImage.Records.size());
        return true;
    }
    Client.AddLogText(std::to_string(FImage.ByteCount) + " bytes written.");
    Client.SetPlugin("ReadMemory");
    FPhase = phVerify;
    FIndex = 0;
    FOffset = 0;
    FBytes = 0;
    return false;
}

// One block read per callback; the block read last is compared first.
bool TFlashLoadJob::Verify(TLoaderClient& Client) {
    const std::uint32_t perAddress = FFlash.BytesPerAddress();
    if (FReadPending) {
        FReadPending = false;
        const THexRecord& rec = FImage.Records[FIndex];
        const std::string want = rec.Bytes.substr(FOffset, FRead.size());
        if (FRead != want) {
            std::size_t i = 0;
            while (i < want.size() && FRead[i] == want[i]) ++i;
            const auto at = static_cast<std::uint32_t>(rec.Address + (FOffset + i) / perAddress);
            Fail(Client, "verify failed: the drive's flash at " + HexAddr(at) + " differs from line " + std::to_string(rec.Line) + " of the file");
            return true;
        }
        FOffset += FRead.size();
        FBytes += FRead.size();
        if (FOffset >= rec.Bytes.size()) {
            ++FIndex;
            FOffset = 0;
        }
    }
    if (FIndex < FImage.Records.size()) {
        const THexRecord& rec = FImage.Records[FIndex];
        const std::size_t n = std::min(VerifyBlock, rec.Bytes.size() - FOffset);
        const auto address = static_cast<std::uint32_t>(rec.Address + FOffset / perAddress);
        FWhere = "reading back line " + std::to_string(rec.Line) + " at " + HexAddr(address);
        Client.SetActionText("Verifying line " + std::to_string(rec.Line));
        Progress(Client, FBytes, FImage.ByteCount);
        FRead.assign(n, '\0');
        FReadPending = true;
        Client.PluginData(static_cast<int32_t>(address), FRead.data(), static_cast<int32_t>(n), true);
        return true;
    }
    Client.SetProgress(100);
    Client.SetActionText("Loaded and verified");
    Client.AddLogText(std::to_string(FImage.ByteCount) + " bytes verified.");
    FDone = true;
    FSucceeded = true;
    FWhere.clear();
    Client.Finish();
    return true;
}

} // namespace vo
