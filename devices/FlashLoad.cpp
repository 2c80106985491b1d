#include "devices/FlashLoad.h"

#include "comm/OvraResults.h"
#include "comm/OvraServ.h"
#include "comm/QpGetBlk.h"
#include "comm/ServActr.h"
#include "devices/ConfXfer.h"
#include "devices/LoadMem.h"
#include "devices/LoadSrv.h"
#include "devices/QsBasic.h"
#include "kernel/HexBytes.h"
#include "kernel/InterruptNotes.h"
#include "kernel/MxTLib20.h"
#include "kernel/functions.h"

#include <algorithm>
#include <utility>
#include <string_view>

namespace vo {

std::int64_t FlashLoadCopyWaitMs(const TBasicOvraService& Ovra) {
    TOvraServer* server = OvraServer();
    if (!server)
        return 0;
    const TOvraDevicePtr device = server->DeviceList().DeviceWithIndex(Ovra.PortHandle());
    return device && device->MayCopy() ? FlashLoadCopyTime.Milliseconds() : 0;
}

std::size_t FlashLoadReadBlock(const TBasicOvraService& Ovra) {
    constexpr auto loaderBlock = static_cast<std::size_t>(TBlockLoaderPlugin::MaxBlockSize);
    std::int32_t telegram = 0;
    try {
        if (const TGetBlockPattern* read = Ovra.GetMemoryBlock())
            telegram = read->GetMaxSize();
    } catch (const std::exception&) {
        // Not logged in: the load fails before it reads anything.
    }
    if (telegram <= 0 || static_cast<std::size_t>(telegram) >= loaderBlock)
        return loaderBlock;
    return loaderBlock / static_cast<std::size_t>(telegram) * static_cast<std::size_t>(telegram);
}

// A task of the main scheduler that continues a waiting loader client after
// a while (the client's callback then looks at the time and its abort).
class TFlashLoadJob::TWaker {
public:
    TWaker() : FTask("FlashLoad.CopyWait") {
        FTask.SetOnExecute([this](TMxTask& Sender) { Step(Sender); });
        FTask.Start();
    }
    void Arm(TLoaderClient& Client, std::int64_t Ms) {
        FClient = &Client;
        FMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(Ms, 1, 250));
        FArmed = true;
        FSignal.SetReady(true);
    }

private:
    void Step(TMxTask& Sender) {
        if (FSleeping) {
            FSleeping = false;
            if (FClient && FClient->ClientState() == lcsCurWait)
                FClient->Continue();
        }
        if (FArmed) {
            FArmed = false;
            FSleeping = true;
            Sender.Sleep(FMs);
            return;
        }
        FSignal.SetReady(false);
        Sender.WaitFor(FSignal, MxInfinite);
    }

    TMxSignal FSignal;
    TMxTask FTask; // after the signal: goes first
    TLoaderClient* FClient = nullptr;
    std::int32_t FMs = 0;
    bool FArmed = false;
    bool FSleeping = false;
};

TFlashLoadJob::TFlashLoadJob(THexImage Image, const TFlashArea& Flash, std::int64_t CopyWaitMs, std::size_t ReadBlock)
    : FImage(std::move(Image)), FFlash(Flash), FReadBlock(ReadBlock), FCopyWaitMs(CopyWaitMs) {
    // Whole data words at a time, at least one.
    const std::size_t word = std::max<std::size_t>(FFlash.DataSize, 1);
    FReadBlock = std::max(FReadBlock - FReadBlock % word, word);
}

TFlashLoadJob::~TFlashLoadJob() = default;

namespace {

std::string HexAddr(std::uint32_t A) { return HexText(A, 8) + "h"; }

// The drive's own answers to requests it cannot carry out; below them lie
// the program's results (no answer, a lost link, ...).
constexpr std::uint8_t FirstDriveRefusal = 0xC0;
constexpr std::uint8_t HandshakeFailed = 0xFF;

} // namespace

std::string LoadStepFailure(TLoadStep Step, const std::string& Object, std::uint8_t Result,
                            const std::string& Otherwise) {
    static const char* const doing[] = {"erasing ", "writing ", "reading back "};
    static const char* const refused[] = {"the drive refused to erase ", "the drive refused to write ",
                                          "the drive refused to read back "};
    if (Result == 0)
        return doing[Step] + Object + ": " + Otherwise;
    const std::string text = GetOvraErrorMessage(Result);
    // A refusal whose words say so already is not said twice ("the drive
    // refused to write ...: the drive refused the request").
    const bool saysRefused = text.rfind("the drive refused", 0) == 0;
    if (Result >= FirstDriveRefusal && Result != HandshakeFailed && !saysRefused)
        return refused[Step] + Object + ": " + text;
    return doing[Step] + Object + ": " + text;
}

std::string FlashSectorsText(std::size_t Count) {
    return std::to_string(Count) + (Count == 1 ? " flash sector" : " flash sectors");
}

std::string TFlashLoadJob::BlockText(std::uint32_t Address, std::size_t Size) const {
    const std::uint32_t per = std::max<std::uint32_t>(FFlash.BytesPerAddress(), 1);
    const std::uint64_t end = std::uint64_t(Address) + Size / per;
    int first = 0, last = 0;
    for (const THexRecord& r : FImage.Records) {
        if (r.Address >= end || std::uint64_t(r.Address) + r.Bytes.size() / per <= Address)
            continue;
        first = first == 0 ? r.Line : std::min(first, r.Line);
        last = std::max(last, r.Line);
    }
    std::string text = "the block of " + std::to_string(Size) + " bytes at " + HexAddr(Address);
    if (first == 0)
        return text;
    if (first == last)
        return text + " (line " + std::to_string(first) + " of the file)";
    return text + " (lines " + std::to_string(first) + " to " + std::to_string(last) + " of the file)";
}

std::size_t TFlashLoadJob::BytesBefore(std::uint32_t Address) const {
    const std::uint32_t per = std::max<std::uint32_t>(FFlash.BytesPerAddress(), 1);
    std::size_t before = 0;
    for (const THexRecord& r : FImage.Records) {
        if (Address >= r.Address && Address < std::uint64_t(r.Address) + r.Bytes.size() / per)
            return before + (Address - r.Address) * per;
        before += r.Bytes.size();
    }
    return FImage.ByteCount;
}

std::string TFlashLoadJob::FailureText(const TLoaderClient& Client) const {
    if (!FFailure.empty())
        return FFailure;
    const std::string why = Client.RunError().empty() ? std::string("the loader stopped") : Client.RunError();
    const TLoadStep step = FPhase == phVerify || FPhase == phCopyWait ? lsReadBack
        : FPhase == phWrite                                           ? lsWrite
                                                                      : lsErase;
    if (Client.RunBlockSize() > 0)
        return LoadStepFailure(step, BlockText(static_cast<std::uint32_t>(Client.RunBlockAddress()), static_cast<std::size_t>(Client.RunBlockSize())),
                               Client.RunResult(), why);
    return LoadStepFailure(step, step == lsErase ? std::string("the flash") : std::string("the file"),
                           Client.RunResult(), why);
}

std::string TFlashLoadJob::FlashStateText(const TLoaderClient& Client) const {
    const std::string again = "its firmware is stopped: load the file again before the drive is restarted.";
    // The first request of the load was not sent (the drive changed, the
    // link was lost): the drive is as the program left it.
    if (!FErased && FPhase == phErase && FIndex == 0 && OvraResNotSent(static_cast<std::uint8_t>(FCommand.OvraRes)))
        return "Nothing was sent to the drive.";
    if (!FErased)
        return std::string("Nothing was erased. ") + FirmwareStoppedNote;
    if (FPhase == phErase)
        return "No part of the file was written, but the flash of the drive may be erased where the file goes, and " +
            again;
    if (FPhase == phVerify || FPhase == phCopyWait) {
        if (FFailure.empty())
            return "The whole file was written but not read back to compare, and " + again;
        return "The flash of the drive does not hold the file as it should, and " + again;
    }
    if (Client.RunBlockSize() <= 0) {
        // Ended between blocks (an abort, the drive's logout): the bytes
        // the drive had confirmed, and those of a block still under way,
        // which may have gone in too.
        const auto [written, perhaps] = WrittenNow(Client);
        const std::string more = perhaps > 0 ? " and perhaps up to " + std::to_string(perhaps) + " more" : "";
        if (written == 0)
            return "The flash of the drive holds none of the file" +
                (perhaps > 0 ? " but perhaps up to its first " + std::to_string(perhaps) + " bytes" : std::string()) +
                " (it is erased where the file goes), and " + again;
        return "The flash of the drive holds the first " + std::to_string(written) + " of the file's " +
            std::to_string(FImage.ByteCount) + " bytes" + more + ", and " + again;
    }
    // A block goes out in several telegrams: those the drive confirmed before
    // the one that failed are in the flash. A telegram the drive refused is
    // not, unless it was sent again after its answer was lost and could not
    // be read back; one without an answer may be, and so may the rest of the
    // block. One the program did not send (the drive changed, the link was
    // lost) is not either.
    const std::uint8_t result = Client.RunResult();
    const bool refused =
        ((result >= FirstDriveRefusal && result != HandshakeFailed) || OvraResNotSent(result)) &&
        !Client.RunBlockMayHoldMore();
    const std::size_t done = static_cast<std::size_t>(std::max<std::int32_t>(Client.RunBlockDone(), 0));
    const std::size_t written = BytesBefore(static_cast<std::uint32_t>(Client.RunBlockAddress())) + done;
    const std::string perhaps = refused ? "" : done > 0 ? " and perhaps more of the block that failed"
                                                        : " and perhaps the block that failed";
    if (written == 0)
        return std::string("The flash of the drive holds none of the file") +
            (refused ? "" : " but perhaps the block that failed") + " (it is erased where the file goes), and " + again;
    return "The flash of the drive holds the first " + std::to_string(written) + " of the file's " +
        std::to_string(FImage.ByteCount) + " bytes" + perhaps + ", and " + again;
}

std::pair<std::size_t, std::size_t> TFlashLoadJob::WrittenNow(const TLoaderClient& Client) const {
    // What the drive confirmed: the bytes of the file up to the end of what
    // it confirmed of the last block, and the rest of a block under way,
    // which may be in too. Bytes only handed to the loader never count:
    // the loader may stop before it moves them (the drive's logout).
    const TLoaderService* service = Client.LoaderService();
    const TLoaderPlugin* plugin =
        service && service->CurrentClient() == &Client ? service->CurrentPlugin() : nullptr;
    const TLoaderConfirmed confirmed = plugin ? plugin->Confirmed() : Client.RunConfirmed();
    std::size_t written = 0;
    if (confirmed.Any)
        written = std::min(BytesBefore(static_cast<std::uint32_t>(confirmed.Address)) +
                               static_cast<std::size_t>(std::max<std::int32_t>(confirmed.Done, 0)),
                           FImage.ByteCount);
    const auto perhaps = static_cast<std::size_t>(std::max<std::int32_t>(confirmed.Perhaps, 0));
    return {written, std::min(perhaps, FImage.ByteCount - written)};
}

std::string TFlashLoadJob::InterruptedText(const TLoaderClient& Client) const {
    // (Once the run has ended, whether well or not, its own message says
    // what the flash holds.)
    if (Client.ClientState() != lcsCurrent && Client.ClientState() != lcsCurWait)
        return {};
    const std::string title = FTitle.empty() ? std::string("The load (") + Client.Caption() + ")" : FTitle;
    const std::string again = ", and its firmware is stopped: load the file again before the drive is restarted.";
    switch (FPhase) {
    case phStart:
        return {};
    case phErase:
        return title + " was cut short while it erased the flash: no part of the file was written, and the flash "
                       "of the drive may be erased where the file goes" +
            again;
    case phWrite: {
        const auto [written, perhaps] = WrittenNow(Client);
        return title + " was cut short while it wrote the flash: the drive's flash is incomplete, it holds the first " +
            std::to_string(written) + " of the file's " + std::to_string(FImage.ByteCount) + " bytes" +
            (perhaps > 0 ? " and perhaps " + std::to_string(perhaps) + " more of the block under way" : std::string()) +
            " (the rest was not written)" + again;
    }
    case phCopyWait:
        return title + " was cut short while it waited to read the flash back: the whole file was written but not "
                       "compared" +
            again;
    case phVerify:
        return title + " was cut short while it read the flash back: the whole file was written but not compared" +
            again;
    }
    return {};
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
    if (Client.AbortRequested()) {
        Fail(Client, "the load was aborted by the user");
        return;
    }
    if (FPhase == phStart) {
        // From the first request on, a program ended from outside says what
        // the flash holds.
        FInterruptNote = std::make_unique<TInterruptNote>([this, &Client] { return MyAnsiString(InterruptedText(Client)); });
        Client.SetPlugin("OvraCommand");
        FPhase = phErase;
        FIndex = 0;
    }
    if (FPhase == phErase && Erase(Client))
        return;
    if (FPhase == phWrite && Write(Client))
        return;
    if (FPhase == phCopyWait && CopyWait(Client))
        return;
    if (FPhase == phVerify)
        Verify(Client);
}

// One sector per callback; the answer to the last one is looked at first.
bool TFlashLoadJob::Erase(TLoaderClient& Client) {
    if (FCommandPending) {
        FCommandPending = false;
        // A sector the drive refused to erase is as it was, and so is one
        // whose request the program did not send; after any other answer it
        // may be erased.
        if ((FCommand.OvraRes < FirstDriveRefusal || FCommand.OvraRes == HandshakeFailed) &&
            !OvraResNotSent(static_cast<std::uint8_t>(FCommand.OvraRes)))
            FErased = true;
        if (FCommand.OvraRes != 0) {
            Fail(Client, LoadStepFailure(lsErase, "the flash sector at " + HexAddr(FImage.Sectors[FIndex]), FCommand.OvraRes, "no answer"));
            return true;
        }
        ++FIndex;
    }
    if (FIndex < FImage.Sectors.size()) {
        FCommand = TOvraCommandRecord();
        FCommand.Command = ocEraseFlash;
        FCommand.Address = static_cast<int32_t>(FImage.Sectors[FIndex]);
        Client.SetActionText("Erasing sector " + std::to_string(FIndex + 1) + " of " +
                             std::to_string(FImage.Sectors.size()));
        Progress(Client, FIndex, FImage.Sectors.size());
        FCommandPending = true;
        Client.PluginData(0, &FCommand, static_cast<int32_t>(sizeof FCommand), false);
        return true;
    }
    Client.AddLogText(FlashSectorsText(FImage.Sectors.size()) + " erased.");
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
    if (FCopyWaitMs > 0) {
        // Every erase and write has been answered: a copy of one of them can
        // come until the copy time has passed since.
        FPhase = phCopyWait;
        FCopyWaitUntil = MxTimerQueue().NowMs() + FCopyWaitMs;
        if (FOnCopyWait)
            FOnCopyWait(FCopyWaitMs);
    }
    return false;
}

// A link that may copy requests: the read back waits until no copy of an
// erase or a write can come any more, so that what it reads stays.
bool TFlashLoadJob::CopyWait(TLoaderClient& Client) {
    const std::int64_t left = FCopyWaitUntil - MxTimerQueue().NowMs();
    if (left <= 0) {
        Client.AddLogText("No copy of an erase or a write can reach the drive any more.");
        FPhase = phVerify;
        return false;
    }
    Client.SetActionText("Waiting " + std::to_string((left + 999) / 1000) +
                         " s: the network link may still bring a copy of an erase or a write to the drive");
    Client.SetProgress(static_cast<int32_t>((FCopyWaitMs - left) * 100 / FCopyWaitMs));
    if (!FWaker)
        FWaker = std::make_unique<TWaker>();
    FWaker->Arm(Client, left);
    Client.Wait();
    return true;
}

bool TFlashLoadJob::CompareRead(TLoaderClient& Client) {
    const std::uint32_t perAddress = FFlash.BytesPerAddress();
    std::size_t done = 0; // bytes of FRead compared
    while (done < FRead.size() && FIndex < FImage.Records.size()) {
        const THexRecord& rec = FImage.Records[FIndex];
        const std::size_t n = std::min(FRead.size() - done, rec.Bytes.size() - FOffset);
        std::size_t i = 0;
        while (i < n && FRead[done + i] == rec.Bytes[FOffset + i]) ++i;
        if (i < n) {
            const auto at = static_cast<std::uint32_t>(rec.Address + (FOffset + i) / perAddress);
            std::string why = "the flash read back at " + HexAddr(at) + " differs from line " + std::to_string(rec.Line) + " of the file";
            // Erased where the file was written: on a link that copies
            // requests, a copy of an erase came after the writes.
            if (FCopyWaitMs > 0 && std::string_view(FRead).substr(done + i, n - i).find_first_not_of('\xFF') == std::string_view::npos)
                why += ": the flash was erased again there after it was written (the network link brought a copy of an "
                       "erase request to the drive late)";
            Fail(Client, why);
            return false;
        }
        done += n;
        FOffset += n;
        FBytes += n;
        if (FOffset >= rec.Bytes.size()) {
            ++FIndex;
            FOffset = 0;
        }
    }
    return true;
}

std::size_t TFlashLoadJob::NextRead(int& LastLine) const {
    const std::uint32_t perAddress = std::max<std::uint32_t>(FFlash.BytesPerAddress(), 1);
    std::size_t bytes = 0;
    std::size_t offset = FOffset;
    for (std::size_t i = FIndex; i < FImage.Records.size(); ++i) {
        const THexRecord& rec = FImage.Records[i];
        bytes += std::min(FReadBlock - bytes, rec.Bytes.size() - offset);
        LastLine = rec.Line;
        // A full read, or a gap before the next record: the read ends here.
        if (bytes >= FReadBlock || i + 1 >= FImage.Records.size() ||
            std::uint64_t(rec.Address) + rec.Bytes.size() / perAddress != FImage.Records[i + 1].Address)
            break;
        offset = 0;
    }
    return bytes;
}

// One read per callback; the bytes read last are compared first.
bool TFlashLoadJob::Verify(TLoaderClient& Client) {
    if (FReadPending) {
        FReadPending = false;
        if (!CompareRead(Client))
            return true;
    }
    if (FIndex < FImage.Records.size()) {
        const THexRecord& rec = FImage.Records[FIndex];
        int lastLine = rec.Line;
        const std::size_t n = NextRead(lastLine);
        const auto address = static_cast<std::uint32_t>(rec.Address + FOffset / std::max<std::uint32_t>(FFlash.BytesPerAddress(), 1));
        Client.SetActionText(lastLine == rec.Line ? "Verifying line " + std::to_string(rec.Line)
                                                  : "Verifying lines " + std::to_string(rec.Line) + " to " + std::to_string(lastLine));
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
    Client.Finish();
    return true;
}

} // namespace vo
