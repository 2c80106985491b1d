/*
 * Cuts the bytes a client hands over into loader blocks and moves them to or from the drive, one
 * block at a time. Data collects, MoveBlock starts a transfer, and the derived writer or reader
 * reports its end through BlockLoaderReady or BlockLoaderError. FBusyFlag is set from MoveBlock to
 * that report, and Open, Close and Data throw meanwhile. The client's memory is read or filled as
 * answers come in, so it must stay valid until the plug-in is no longer busy.
 */
#include "devices/LoadMem.h"

#include "comm/OvraResults.h"
#include "devices/ExeRdBlk.h"
#include "devices/Exewrblk.h"
#include "devices/QsBasic.h"
#include "kernel/HexBytes.h"
#include "kernel/functions.h"
#include "platform/Exception.h"

#include <algorithm>
#include <string>

namespace vo {

// The word size is a divisor in the address arithmetic, so 0 or a negative value is raised to 1.
TBlockLoaderPlugin::TBlockLoaderPlugin(int32_t ADataWordSize, int32_t AAddrIncrement)
    : DataWordSize(std::max(ADataWordSize, 1)), AddrIncrement(AAddrIncrement) {}

void TBlockLoaderPlugin::Fail(const char* What) const { throw Exception(MyAnsiString(ClassName()) + What); }

void TBlockLoaderPlugin::Respond() {
    if (FRespProc)
        FRespProc(*this);
}

void TBlockLoaderPlugin::Open(TLoaderPluginResponse RespProc) {
    if (FOpenFlag || FBusyFlag)
        Fail(".Open: plugin state error");
    FRespProc = std::move(RespProc);
    FOpenFlag = true;
    FBusyFlag = false;
    // The error flag and its details outlive Close, so the service can still read them after the
    // plug-in closed itself. FConfirmedMark is not cleared by a new opening.
    FErrorFlag = false;
    FErrorMsg.clear();
    FErrorResult = 0;
    FErrorAddress = 0;
    FErrorSize = 0;
    FErrorDone = 0;
    FErrorMayHoldMore = false;
    FlushRequest = false;
    FCurrentCount = 0;
    FCurrentSize = 0;
}

void TBlockLoaderPlugin::Close(bool Abort) {
    if (FBusyFlag)
        Fail(".Close: plugin state error");
    FOpenFlag = false;
    // With nothing left to copy, the answer to the MoveBlock below starts no further block.
    FCurrentSize = 0;
    if (FCurrentCount > 0 && !Abort)
        MoveBlock();
    FCurrentCount = 0;
    Respond();
}

void TBlockLoaderPlugin::MoveBlock() {
    // The confirmed mark now belongs to an earlier block. FBusyFlag goes up before ExecuteBlock,
    // so that an answer arriving from within that call finds the state complete.
    FMarkOfMoving = false;
    FBusyFlag = true;
    FBlockSize = FCurrentCount;
    FCurrentCount = 0;
    ExecuteBlock();
}

void TBlockLoaderPlugin::CopyDataToBlock() {
    const int32_t n = std::min(FCurrentSize, MaxBlockSize - FCurrentCount);
    if (n <= 0)
        return;
    if (FCurrentCount == 0) {
        FBlockAddress = FCurrentAddress;
        SetBlockAddr(FCurrentAddress);
    }
    BlockData(FCurrentPointer, n);
    FCurrentCount += n;
    FCurrentPointer += n;
    FCurrentSize -= n;
    // Addresses advance by whole words: with 2-byte words and an increment of 1, 512 bytes make
    // 256. A client block starting exactly there joins this one.
    FCurrentAddress += n / DataWordSize * AddrIncrement;
}

void TBlockLoaderPlugin::Data(int32_t Address, void* DataPtr, int32_t Size, bool Flush) {
    if (FBusyFlag || !FOpenFlag)
        Fail(".PutData: plugin state error");
    // Collected bytes that the new address does not continue go out first. The new bytes are still
    // noted below, and BlockLoaderReady copies them once that transfer is through.
    if (Address != FCurrentAddress && FCurrentCount > 0)
        MoveBlock();
    FCurrentAddress = Address;
    FCurrentPointer = static_cast<char*>(DataPtr);
    FCurrentSize = std::max(Size, 0);
    FlushRequest = Flush;
    if (!FBusyFlag) {
        CopyDataToBlock();
        if (FCurrentCount >= MaxBlockSize || (Flush && FCurrentCount > 0)) {
            // A full block turns on flushing for the rest as well: 1200 bytes given to an empty
            // block go out as 512, 512 and 176, and then the plug-in closes.
            FlushRequest = true;
            MoveBlock();
        }
    }
    Respond();
}

TBlockLoaderPlugin::TBlockInHand TBlockLoaderPlugin::BlockInHand() const {
    // A block that failed stays the one in hand, with what the drive had
    // confirmed of it: the bytes handed over after it never went.
    if (FErrorFlag)
        return {FErrorAddress, FErrorSize, FErrorDone};
    if (FBusyFlag)
        return {FBlockAddress, FBlockSize, BlockBytesDone()};
    if (FCurrentCount > 0)
        return {FBlockAddress, FCurrentCount, 0};
    return {};
}

// Within one block the mark only grows: after Confirm(128) and Confirm(384) a repeated
// Confirm(128) changes nothing. A Done beyond FBlockSize is cut to it.
void TBlockLoaderPlugin::Confirm(int32_t Done) {
    Done = std::min(Done, FBlockSize);
    if (Done <= 0 || (FMarkOfMoving && Done <= FConfirmedMark.Done))
        return;
    FConfirmedMark = {true, FBlockAddress, Done, 0};
    FMarkOfMoving = true;
}

TLoaderConfirmed TBlockLoaderPlugin::Confirmed() const {
    TLoaderConfirmed c = FConfirmedMark;
    // With 384 of 512 bytes confirmed, Perhaps is 128. If the moving block has no confirmation
    // yet, the mark still tells of an earlier block and Perhaps is the whole 512.
    if (FBusyFlag)
        c.Perhaps = FBlockSize - (FMarkOfMoving ? c.Done : 0);
    return c;
}

void TBlockLoaderPlugin::BlockLoaderReady() {
    FBusyFlag = false;
    CopyDataToBlock();
    if (FCurrentCount >= MaxBlockSize || (FlushRequest && FCurrentCount > 0)) {
        MoveBlock();
        return;
    }
    if (FlushRequest) {
        Close(true);
        return;
    }
    Respond();
}

void TBlockLoaderPlugin::BlockLoaderError(uint8_t Result, const char* Doing, int32_t Done, bool MayHoldMore) {
    FErrorMayHoldMore = MayHoldMore;
    FErrorResult = Result;
    FErrorAddress = FBlockAddress;
    FErrorSize = FBlockSize;
    FErrorDone = Done;
    FErrorMsg = MyAnsiString(Doing) + " the block of " + std::to_string(FBlockSize) + " bytes at " +
        HexText(static_cast<uint32_t>(FBlockAddress), 8) + "h: " + GetOvraErrorMessage(Result);
    // The details are set before Close, because Close responds and the service then looks at them.
    // FBusyFlag must be down by then, or Close would throw. Bytes not yet sent are dropped.
    FBusyFlag = false;
    FErrorFlag = true;
    Close(true);
}

// ------------------------------------------------------------------ writer

TMemoryWriterPlugin::TMemoryWriterPlugin(TBasicOvraService& AOvraService, bool Flash, bool Encrypted)
    : TBlockLoaderPlugin(AOvraService.DataFieldSize(), AOvraService.AddrIncrement()), FOvraService(AOvraService),
      BlockWriter(std::make_unique<TBlockWriter>()), FFlash(Flash), FEncrypted(Encrypted) {
    BlockWriter->SetOnResponse([this](TBlockWriter&) { WriteDone(); });
}

TMemoryWriterPlugin::~TMemoryWriterPlugin() = default;

void TMemoryWriterPlugin::SetBlockAddr(int32_t Address) {
    FBlockStart = Address;
    FBlockBytes.clear();
    FWriteFrom = 0;
    FConfirmed = 0;
    if (FEncrypted)
        BlockWriter->PutEnc(FOvraService, Address);
    else
        BlockWriter->Put(FOvraService, Address, FFlash);
}

void TMemoryWriterPlugin::BlockData(void* DataPtr, int32_t Size) {
    if (Size > 0)
        FBlockBytes.append(static_cast<const char*>(DataPtr), static_cast<size_t>(Size));
    BlockWriter->PutDataBuf(DataPtr, Size);
}

void TMemoryWriterPlugin::ExecuteBlock() { BlockWriter->Execute(); }

void TMemoryWriterPlugin::WriteDone() {
    const uint8_t result = BlockWriter->Result();
    // The telegrams the drive answered with success (all of them, or those
    // before the one that failed).
    Confirm(FWriteFrom + BlockWriter->Written());
    if (result == 0) {
        BlockLoaderReady();
        return;
    }
    const int32_t done = FWriteFrom + BlockWriter->Written();
    const int32_t size = static_cast<int32_t>(FBlockBytes.size());
    // Encrypted bytes are not what the flash holds: nothing to compare with.
    const bool refused = result >= OvraResUnknownParameter && result != OvraResHandshakeFailed;
    if (!FFlash || FEncrypted || !refused || done >= size) {
        BlockLoaderError(result, "writing", done);
        return;
    }
    FRefusal = result;
    FConfirmed = done;
    try {
        if (!ReadBack) {
            ReadBack = std::make_unique<TBlockReader>();
            ReadBack->SetOnResponse([this](TBlockReader&) { ReadBackDone(); });
        }
        // With 128 of 512 bytes done at 1000h, 2-byte words and an increment of 1, this reads 384
        // bytes from 1040h.
        ReadBack->Put(FOvraService, AddressAfter(FBlockStart, done), size - done);
        ReadBack->Execute();
    } catch (const std::exception&) {
        BlockLoaderError(FRefusal, "writing", FConfirmed, true);
    }
}

void TMemoryWriterPlugin::ReadBackDone() {
    if (ReadBack->Result() != 0) {
        // Whether the first send of the refused telegram went in is unknown.
        BlockLoaderError(FRefusal, "writing", FConfirmed, true);
        return;
    }
    const int32_t size = static_cast<int32_t>(FBlockBytes.size());
    const MyAnsiString held = ReadBack->GetData(size - FConfirmed);
    // The bytes the flash holds as the block has them, in whole words.
    int32_t same = 0;
    while (same < static_cast<int32_t>(held.size()) &&
           held[static_cast<size_t>(same)] == FBlockBytes[static_cast<size_t>(FConfirmed + same)])
        ++same;
    const int32_t word = std::max<int32_t>(FOvraService.DataFieldSize(), 1);
    // Addresses count whole words, so a partly equal word is taken as missing: 131 equal bytes
    // with 2-byte words count as 130.
    same -= same % word;
    // The drive's answer shows them in its flash.
    Confirm(FConfirmed + same);
    if (FConfirmed + same >= size) {
        BlockLoaderReady();
        return;
    }
    if (same == 0) {
        // The refused telegram did not go in: the refusal stands.
        BlockLoaderError(FRefusal, "writing", FConfirmed);
        return;
    }
    // What the first send of the refused telegram wrote is there; the rest
    // of the block goes out now.
    FWriteFrom = FConfirmed + same;
    try {
        // The answer comes back to WriteDone, which may read back again. Each round moves
        // FWriteFrom on by at least one word, so the rounds come to an end. With 128 bytes
        // confirmed and 64 found, 320 of 512 go out here.
        BlockWriter->Put(FOvraService, AddressAfter(FBlockStart, FWriteFrom), FFlash);
        BlockWriter->PutDataBuf(FBlockBytes.data() + FWriteFrom, size - FWriteFrom);
        BlockWriter->Execute();
    } catch (const std::exception&) {
        BlockLoaderError(FRefusal, "writing", FWriteFrom);
    }
}

// ------------------------------------------------------------------ reader

TMemoryReaderPlugin::TMemoryReaderPlugin(TBasicOvraService& AOvraService)
    : TBlockLoaderPlugin(AOvraService.DataFieldSize(), AOvraService.AddrIncrement()), FOvraService(AOvraService),
      BlockReader(std::make_unique<TBlockReader>()) {
    BlockReader->SetOnResponse([this](TBlockReader& R) {
        if (R.Result() != 0) {
            BlockLoaderError(R.Result(), "reading");
        } else {
            // The bytes are handed out before BlockLoaderReady, which may start the next block and
            // overwrite FDataPtr and FSize.
            R.GetDataBuf(FDataPtr, FSize);
            BlockLoaderReady();
        }
    });
}

TMemoryReaderPlugin::~TMemoryReaderPlugin() = default;

void TMemoryReaderPlugin::SetBlockAddr(int32_t Address) { FAddress = Address; }

void TMemoryReaderPlugin::BlockData(void* DataPtr, int32_t Size) {
    FSize = Size;
    FDataPtr = DataPtr;
    BlockReader->Put(FOvraService, FAddress, Size);
}

void TMemoryReaderPlugin::ExecuteBlock() { BlockReader->Execute(); }

} // namespace vo
