/*
 * Lends fixed-size segments from a locked free list to byte buffers and reads those buffers
 * through a forward cursor. A buffer draws a segment whenever its size stands at a multiple of the
 * segment size, and Clear hands the whole chain back in one step. Only the pool and its creation
 * are locked; buffers and cursors rely on their caller for that. The pool must exist before the
 * first byte is added, and a cursor must not be used on after its buffer was cleared, since the
 * segments can be reused at once.
 */
#include "kernel/MxBLib20.h"

#include <algorithm>
#include <cstring>

#include "kernel/Debug.h"
#include "kernel/HexBytes.h"

namespace vo {

namespace {
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// fully constructed pool.
std::atomic<TMxBufferSegmentPool*> GlobalPool{nullptr};
std::mutex CreateLock;

TMxBufferSegmentPool& Pool(const char* Operation) {
    TMxBufferSegmentPool* p = GlobalPool.load(std::memory_order_acquire);
    if (!p) throw Exception(std::string(Operation) + ": buffer segment pool not created");
    return *p;
}
} // namespace

// ---------------------------------------------------------------- pool

TMxBufferSegmentPool::~TMxBufferSegmentPool() = default;

TMxBufferSegment* TMxBufferSegmentPool::GetBufferSegment() {
    std::lock_guard lock(ProtectStruct);
    // The segment returned last is handed out first; the heap is used only when the free list is
    // empty.
    if (TMxBufferSegment* s = FreeSegments) {
        FreeSegments = s->Next;
        s->Next = nullptr;
        --FCountFreeSegments;
        return s;
    }
    // The vector holds pointers, so its growth does not move the segments and the addresses held
    // by buffers stay valid.
    FAllSegments.push_back(std::make_unique<TMxBufferSegment>());
    ++FCountTotalSegments;
    return FAllSegments.back().get();
}

void TMxBufferSegmentPool::PutBufferSegment(TMxBufferSegment*& Segment) {
    if (!Segment) return;
    std::lock_guard lock(ProtectStruct);
    // Overwrites Next, so the segment must already be out of its buffer's chain.
    Segment->Next = FreeSegments;
    FreeSegments = Segment;
    ++FCountFreeSegments;
    Segment = nullptr;
}

void TMxBufferSegmentPool::PutBufferSegments(TMxBufferSegment* First, TMxBufferSegment* Last, int Count) {
    if (!First) return;
    std::lock_guard lock(ProtectStruct);
    // Splices the chain in without walking it, which keeps the lock short. Count is taken as
    // given: a wrong one would leave FCountFreeSegments off for good.
    Last->Next = FreeSegments;
    FreeSegments = First;
    FCountFreeSegments += Count;
}

int TMxBufferSegmentPool::CountTotalSegments() const {
    std::lock_guard lock(ProtectStruct);
    return FCountTotalSegments;
}

int TMxBufferSegmentPool::CountFreeSegments() const {
    std::lock_guard lock(ProtectStruct);
    return FCountFreeSegments;
}

TMxBufferSegmentPool* BufferSegmentPool() { return GlobalPool.load(std::memory_order_acquire); }

void MxCreateBufferSegmentPool() {
    // Makes the test and the store one step, so two threads cannot both create a pool.
    std::lock_guard lock(CreateLock);
    if (GlobalPool.load()) throw Exception("MxCreateBufferSegmentPool: pool already exists");
    // Program-wide: lives until the process ends, so that no buffer ever
    // outlives it during shutdown.
    GlobalPool.store(new TMxBufferSegmentPool, std::memory_order_release);
}

// ---------------------------------------------------------------- buffer

void TMxBuffer::AddByte(std::uint8_t B) {
    // Index 0 means that the buffer is empty or its last segment is full: at size 128 a new
    // segment is linked, at 129 the byte goes to index 1.
    const int index = FSize % TMxBufferSegment::SegmentSize;
    if (index == 0) {
        // Fetched before any link changes, so a missing pool leaves the buffer as it was.
        TMxBufferSegment* s = Pool("TMxBuffer.AddByte").GetBufferSegment();
        if (!Tail)
            Head = s;
        else
            Tail->Next = s;
        Tail = s;
    }
    Tail->FData[index] = B;
    ++FSize;
}

// Fills the open segment first, then new ones: 300 bytes added at size 100 are copied as 28, 128,
// 128 and 16. A Length of 0 does nothing and takes no segment.
void TMxBuffer::AddData(const void* Data, std::size_t Length) {
    const auto* p = static_cast<const std::uint8_t*>(Data);
    while (Length > 0) {
        int index = FSize % TMxBufferSegment::SegmentSize;
        if (index == 0) {
            TMxBufferSegment* s = Pool("TMxBuffer.AddData").GetBufferSegment();
            if (!Tail)
                Head = s;
            else
                Tail->Next = s;
            Tail = s;
        }
        std::size_t n = std::min<std::size_t>(Length, std::size_t(TMxBufferSegment::SegmentSize - index));
        std::memcpy(Tail->FData + index, p, n);
        FSize += static_cast<int>(n);
        p += n;
        Length -= n;
    }
}

void TMxBuffer::Clear() {
    // An empty buffer does not touch the pool, so it can be cleared or destroyed even where no
    // pool was created.
    if (Head) {
        int count = 0;
        // Ends at Tail because GetBufferSegment hands segments out with Next cleared.
        for (TMxBufferSegment* s = Head; s; s = s->Next) ++count;
        // Segments exist only when the pool does.
        BufferSegmentPool()->PutBufferSegments(Head, Tail, count);
    }
    Head = Tail = nullptr;
    FSize = 0;
}

MyAnsiString TMxBuffer::GetText() const {
    MyAnsiString r;
    r.resize(static_cast<std::size_t>(FSize));
    std::size_t pos = 0;
    for (const TMxBufferSegment* s = Head; s && pos < r.size(); s = s->Next) {
        // Full segments give 128 bytes and the last one the rest: a size of 300 is copied as 128,
        // 128 and 44.
        std::size_t n = std::min<std::size_t>(r.size() - pos, TMxBufferSegment::SegmentSize);
        std::memcpy(r.data() + pos, s->FData, n);
        pos += n;
    }
    return r;
}

// ---------------------------------------------------------------- pointer

void TMxBufferPointer::AssignBuffer(const TMxBuffer* Buffer) {
    FBuffer = Buffer;
    FPosition = 0;
    // The segment is looked up on the first read only, so a buffer that is still empty here may be
    // filled before reading starts.
    SegmentValid = false;
    Segment = nullptr;
}

bool TMxBufferPointer::EndOfBuffer() const {
    if (!FBuffer) throw Exception("TMxBufferPointer.EndOfBuffer: Invalid Buffer");
    return FPosition >= FBuffer->FSize;
}

// Callers must have checked that the position lies before the end. Segment goes stale only at a
// multiple of the segment size, so the wanted one is the head or the direct successor of the one
// last used.
void TMxBufferPointer::ValidateSegment() {
    if (SegmentValid) return;
    Segment = FPosition == 0 ? FBuffer->Head : Segment->Next;
    SegmentValid = true;
}

std::uint8_t TMxBufferPointer::GetByte() {
    if (!FBuffer) throw Exception("TMxBufferPointer.GetByte: Invalid Buffer");
    if (FPosition >= FBuffer->FSize) {
        for (const TMxBufferSegment* s = FBuffer->Head; s; s = s->Next) {
            const bool last = s == FBuffer->Tail;
            // Subtracting 1 before the division keeps a full last segment at 128 instead of 0:
            // size 256 gives 256 - 128 = 128, size 300 gives 300 - 256 = 44.
            const int n = last ? FBuffer->FSize - (FBuffer->FSize - 1) / TMxBufferSegment::SegmentSize * TMxBufferSegment::SegmentSize
                               : TMxBufferSegment::SegmentSize;
            for (int i = 0; i < n; ++i) {
                const char line[3] = {HexFigures[s->FData[i] >> 4], HexFigures[s->FData[i] & 15], 0};
                LogInfo(line);
            }
            if (last) break;
        }
        throw Exception("TMxBufferPointer.GetByte: Read at End of Buffer");
    }
    ValidateSegment();
    return Segment->FData[FPosition % TMxBufferSegment::SegmentSize];
}

void TMxBufferPointer::Increment() {
    if (!FBuffer) throw Exception("TMxBufferPointer.Increment: Invalid Buffer");
    if (FPosition >= FBuffer->FSize) return;
    ValidateSegment();
    ++FPosition;
    // Only marks the segment stale; the next one may not exist if the buffer ends exactly at this
    // border.
    if (FPosition % TMxBufferSegment::SegmentSize == 0) SegmentValid = false;
}

std::string_view TMxBufferPointer::Run() {
    if (!FBuffer) throw Exception("TMxBufferPointer.Run: Invalid Buffer");
    if (FPosition >= FBuffer->FSize) return {};
    ValidateSegment();
    const int at = FPosition % TMxBufferSegment::SegmentSize;
    // Limited by the segment and by the content: at position 100 of 110 the run has 10 bytes, not
    // 28. The view points into the segment itself and is good only until the buffer is cleared.
    const int n = std::min(TMxBufferSegment::SegmentSize - at, FBuffer->FSize - FPosition);
    return {reinterpret_cast<const char*>(Segment->FData + at), static_cast<std::size_t>(n)};
}

void TMxBufferPointer::Skip(int Count) {
    // The early return matters for 0: at position 128 with the second segment already looked up,
    // the test below would mark it stale and the next read would go one segment too far.
    if (Count <= 0) return;
    // Count may reach the segment border but not cross it: from 100, 28 gives 128 and a fresh
    // lookup, while 30 would give 130 and keep the old segment.
    FPosition += Count;
    if (FPosition % TMxBufferSegment::SegmentSize == 0) SegmentValid = false;
}

} // namespace vo
