#pragma once
// The loader's memory plug-ins: they collect the client's blocks into loader
// blocks of at most 512 bytes and move each with a block writer or reader.
// Smaller client blocks at consecutive addresses collect into one loader
// block until it is full, the address jumps, or a block comes with Flush; a
// client block that fills a loader block is moved completely (its last
// partial loader block included) and the plug-in then closes itself, to be
// opened again by the service for the next block.
//
// A flash write the drive refuses may be the repetition of a telegram whose
// answer was lost: the first one went in, and a flash cell takes no second
// write. The flash writer then reads the unconfirmed rest of the loader block
// back: where it holds the block's bytes, those count as written and the
// writer goes on with what is still missing; where it does not, the refusal
// fails the block, with the bytes at its start the flash is known to hold.
#include "devices/LoadSrv.h"

#include <algorithm>
#include <memory>

namespace vo {

class TBlockReader;
class TBlockWriter;

enum TBlockLoaderType : uint8_t { bltWriter,
                                  bltReader };

class TBlockLoaderPlugin : public TLoaderPlugin {
public:
    void Open(TLoaderPluginResponse RespProc) override;
    void Close(bool Abort) override;
    void Data(int32_t Address, void* DataPtr, int32_t Size, bool Flush) override;

    virtual TBlockLoaderType BlockLoaderType() const = 0;

    int32_t CurrentCount() const { return FCurrentCount; }
    static constexpr int32_t MaxBlockSize = 512;
    // The loader block in hand (being collected, or moved while BusyFlag):
    // its drive address, its bytes, and how many at its start are known to
    // have gone through (the rest of a block being moved may have gone in
    // or not). Nothing in hand: Size 0.
    struct TBlockInHand {
        int32_t Address = 0;
        int32_t Size = 0;
        int32_t Done = 0;
    };
    TBlockInHand BlockInHand() const;
    // The last block the drive confirmed (Confirm), and the rest of the
    // block under way after it.
    TLoaderConfirmed Confirmed() const override;
    void ResetConfirmed() override { FConfirmedMark = {}; }

protected:
    TBlockLoaderPlugin(int32_t ADataWordSize, int32_t AAddrIncrement);
    virtual void SetBlockAddr(int32_t Address) = 0;
    virtual void BlockData(void* DataPtr, int32_t Size) = 0;
    virtual void ExecuteBlock() = 0;
    // Bytes at the start of the block being moved known to have gone
    // through.
    virtual int32_t BlockBytesDone() const { return 0; }
    // A moved loader block succeeded / failed with the telegram's Result; the
    // failure is told as Doing ("writing") the block: "writing the block of
    // 512 bytes at 01000000h: <the result's text>"; Done bytes at its start
    // went through before the failure; MayHoldMore: more of the block may
    // have gone in though the drive refused (ErrorMayHoldMore).
    void BlockLoaderReady();
    // The one place what the drive confirmed grows: its answers said that
    // the first Done bytes of the block being moved are in it.
    void Confirm(int32_t Done);
    void BlockLoaderError(uint8_t Result, const char* Doing, int32_t Done = 0, bool MayHoldMore = false);
    // The drive address Offset bytes after Address.
    int32_t AddressAfter(int32_t Address, int32_t Offset) const {
        return Address + Offset / DataWordSize * AddrIncrement;
    }

private:
    [[noreturn]] void Fail(const char* What) const;
    void CopyDataToBlock();
    void MoveBlock();
    void Respond();

    int32_t FCurrentAddress = 0;
    int32_t FCurrentSize = 0;
    char* FCurrentPointer = nullptr;
    int32_t FCurrentCount = 0;
    int32_t FBlockAddress = 0; // of the loader block being filled or moved
    int32_t FBlockSize = 0; // bytes of the loader block being moved
    TLoaderConfirmed FConfirmedMark; // without Perhaps
    bool FMarkOfMoving = false; // the mark is of the block being moved
    TLoaderPluginResponse FRespProc;
    bool FlushRequest = false;
    int32_t DataWordSize;
    int32_t AddrIncrement;
};

class TMemoryWriterPlugin : public TBlockLoaderPlugin {
public:
    TMemoryWriterPlugin(TBasicOvraService& AOvraService, bool Flash, bool Encrypted);
    ~TMemoryWriterPlugin() override;
    const char* ClassName() const override { return "TMemoryWriterPlugin"; }
    TBlockLoaderType BlockLoaderType() const override { return bltWriter; }

protected:
    void SetBlockAddr(int32_t Address) override;
    void BlockData(void* DataPtr, int32_t Size) override;
    void ExecuteBlock() override;
    int32_t BlockBytesDone() const override { return std::max(FWriteFrom, FConfirmed); }

private:
    void WriteDone();
    void ReadBackDone();

    TBasicOvraService& FOvraService;
    std::unique_ptr<TBlockWriter> BlockWriter;
    bool FFlash;
    bool FEncrypted;
    // The loader block being moved: its address and bytes; from FWriteFrom
    // on they went out in the last write (before it they are in the flash).
    int32_t FBlockStart = 0;
    MyAnsiString FBlockBytes;
    int32_t FWriteFrom = 0;
    // A refused write whose rest is read back: the refusal, and the bytes
    // of the block known to be in the flash.
    std::unique_ptr<TBlockReader> ReadBack;
    uint8_t FRefusal = 0;
    int32_t FConfirmed = 0;
};

class TMemoryReaderPlugin : public TBlockLoaderPlugin {
public:
    explicit TMemoryReaderPlugin(TBasicOvraService& AOvraService);
    ~TMemoryReaderPlugin() override;
    const char* ClassName() const override { return "TMemoryReaderPlugin"; }
    TBlockLoaderType BlockLoaderType() const override { return bltReader; }

protected:
    void SetBlockAddr(int32_t Address) override;
    void BlockData(void* DataPtr, int32_t Size) override;
    void ExecuteBlock() override;

private:
    TBasicOvraService& FOvraService;
    std::unique_ptr<TBlockReader> BlockReader;
    int32_t FAddress = 0;
    int32_t FSize = 0;
    void* FDataPtr = nullptr;
};

} // namespace vo
