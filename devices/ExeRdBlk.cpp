/*
 * Reads a memory range of any length through one actor. Put splits the range into telegrams,
 * Execute sends them, and ActorResponse checks their results and calls the handler; after that
 * GetDataBuf or GetData hands the bytes out in pieces of the caller's choice. The actor's position
 * and ReadBuffer together are the read position, so successive calls continue where the last one
 * stopped.
 */
#include "devices/ExeRdBlk.h"

#include "comm/OvraClnt.h"
#include "devices/QsBasic.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace vo {

TBlockReader::TBlockReader() : TBlockReader(*OvraClient()) {}

TBlockReader::TBlockReader(TOvraClient& Client) : TBlockReader(Client, "TBlockReader", "Block Reader Actor", false) {}

TBlockReader::TBlockReader(TOvraClient& Client, const char* AClassName, const char* AActorName, bool AFlash)
    : FClassName(AClassName), FFlash(AFlash), FClient(&Client), FActor(&Client.GetActor()) {
    FActor->SetName(AActorName);
    FActor->SetOnResponse([this](TOvraActor&) { ActorResponse(); });
}

TBlockReader::~TBlockReader() {
    // The handler holds this reader, so it goes before the actor is given back.
    FActor->SetOnResponse(nullptr);
    FClient->ReleaseActor(*FActor);
}

void TBlockReader::Fail(const char* What) const { throw Exception(MyAnsiString(FClassName) + What); }

// Needs FOvraService set, which Put does before its first call.
TGetBlockPattern* TBlockReader::Pattern() const {
    return FFlash ? FOvraService->GetFlashMemoryBlock() : FOvraService->GetMemoryBlock();
}

bool TBlockReader::IsBusy() const { return FActor->IsBusy(); }

void TBlockReader::Clear() {
    if (IsBusy())
        Fail(".Clear: actor is busy");
    FActor->Clear();
    FOvraService = nullptr;
    ReadBuffer.clear();
    FSize = 0;
    FResult = 0;
}

void TBlockReader::Put(TBasicOvraService& AOvraService, int32_t AAddress, int32_t ASize) {
    if (IsBusy())
        Fail(".Put: actor is busy");
    // Forgets the earlier service too: if one of the next two checks fails, Execute reports "not
    // initialized" instead of repeating an old read.
    Clear();
    if (!AOvraService.DeviceOnline())
        Fail(".Put: device is not online");
    const int32_t d = AOvraService.DataFieldSize();
    if (d <= 0 || ASize < 0 || ASize % d != 0)
        Fail(".Put: data word size error");
    FOvraService = &AOvraService;
    FAddress = AAddress;
    FSize = ASize;
    TGetBlockPattern* pattern = Pattern();
    if (!pattern)
        Fail(".Put: device is not online");
    FMaxBufferSize = pattern->GetMaxSize();
    if (FMaxBufferSize <= 0 && ASize > 0)
        Fail(".Put: data word size error");
    int32_t address = AAddress;
    // With a field size of 2, an increment of 1 and a block limit of 100, 240 bytes become blocks
    // of 100, 100 and 40, the address moving on by 50 each time. A size of 0 queues nothing.
    for (int32_t left = ASize; left > 0;) {
        const int32_t n = std::min(FMaxBufferSize, left);
        pattern->Put(*FActor, address, static_cast<uint8_t>(n), 0);
        address += n / d * AOvraService.AddrIncrement();
        left -= n;
    }
}

void TBlockReader::Execute() {
    if (IsBusy())
        Fail(".Execute: actor is busy");
    if (!FOvraService)
        Fail(".Execute: not initialized");
    ReadBuffer.clear();
    FResult = 0;
    FActor->Execute();
}

// Back to the first block, so the same answers can be fetched again; FResult stays.
void TBlockReader::Reset() {
    if (IsBusy())
        Fail(".Reset: actor is busy");
    FActor->Reset();
    ReadBuffer.clear();
}

void TBlockReader::ActorResponse() {
    FResult = 0;
    FActor->Reset();
    // Looks through the results up to the first error, which becomes FResult. The rewind after it
    // lets the handler read from the first block.
    while (FActor->GetIndex() < FActor->GetCount()) {
        const uint8_t r = FActor->GetResult();
        if (r != 0) {
            FResult = r;
            break;
        }
        FActor->Next();
    }
    FActor->Reset();
    ReadBuffer.clear();
    if (FOnResponse)
        FOnResponse(*this);
}

int32_t TBlockReader::GetDataBuf(void* Buffer, int32_t Count) {
    auto* out = static_cast<char*>(Buffer);
    int32_t copied = 0;
    // A read that failed in one of its telegrams has no data: the blocks
    // around the failed one would come joined, every later byte at a wrong
    // offset.
    if (FResult != 0)
        return 0;
    while (copied < Count) {
        if (ReadBuffer.empty()) {
            if (!FOvraService || FActor->IsBusy() || FActor->GetIndex() >= FActor->GetCount())
                break;
            // Fetched before Next, which moves the actor off this block.
            ReadBuffer = Pattern()->GetData(*FActor);
            FActor->Next();
            continue;
        }
        const int32_t n = std::min<int32_t>(Count - copied, static_cast<int32_t>(ReadBuffer.size()));
        std::memcpy(out + copied, ReadBuffer.data(), static_cast<size_t>(n));
        // What the caller did not take waits for the next call: of blocks of 100 and 40 bytes, a
        // call for 120 leaves 20 here.
        ReadBuffer.erase(0, static_cast<size_t>(n));
        copied += n;
    }
    return copied;
}

MyAnsiString TBlockReader::GetData(int32_t Count) {
    MyAnsiString s(static_cast<size_t>(std::max(Count, 0)), '\0');
    // Shortened to what was really copied, so a failed read gives an empty string.
    s.resize(static_cast<size_t>(GetDataBuf(s.data(), Count)));
    return s;
}

} // namespace vo
