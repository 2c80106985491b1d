/*
 * Supplies the stream code behind the inline look-ahead reads. The base class raises an error for
 * its primitive operations and builds words, integers and strings from them, so a concrete stream
 * gets those helpers by overriding the primitives. The string stream keeps one cursor, shared by
 * reading and writing, over a string in memory. The look-ahead stream holds a chunk of the
 * underlying stream, which meanwhile stands at the chunk's end; GiveBackReadAhead must run before
 * anyone else uses that stream's position.
 */
#include "storagelib/SL20StStrm.h"

#include <cstring>
#include <string>

namespace vo {

TSLByteSet SLByteSet(std::string_view Bytes) {
    TSLByteSet set;
    // The cast matters where char is signed: byte 0xE4 would otherwise turn into a huge index,
    // which the bitset refuses with an exception.
    for (char c : Bytes) set.set(static_cast<uint8_t>(c));
    return set;
}

// ---------------------------------------------------------------- TSLCharStream

void TSLCharStream::Reset(TStreamAccess) { throw EAbstractError(); }
void TSLCharStream::Rewrite() { throw EAbstractError(); }
void TSLCharStream::Close() { throw EAbstractError(); }
int32_t TSLCharStream::StreamPos() { throw EAbstractError(); }
uint8_t TSLCharStream::Read() { throw EAbstractError(); }
void TSLCharStream::Write(uint8_t) { throw EAbstractError(); }
void TSLCharStream::Seek(int32_t) { throw EAbstractError(); }
bool TSLCharStream::Eof() { throw EAbstractError(); }

// Eof is asked before each Read, so reaching the end gives a short count instead of the
// end-of-stream error.
int32_t TSLCharStream::ReadBlock(uint8_t* Buf, int32_t Max) {
    int32_t n = 0;
    while (n < Max && !Eof()) Buf[n++] = Read();
    return n;
}

void TSLCharStream::WriteBlock(const uint8_t* Buf, int32_t Len) {
    for (int32_t i = 0; i < Len; ++i) Write(Buf[i]);
}

uint16_t TSLCharStream::ReadWord() {
    // Two statements fix the order of the reads; inside one expression the compiler could call
    // them either way round. Bytes 0x34 0x12 give 0x1234.
    const uint16_t lo = Read();
    const uint16_t hi = Read();
    return static_cast<uint16_t>(lo | (hi << 8));
}

void TSLCharStream::WriteWord(uint16_t W) {
    const uint8_t b[2] = {static_cast<uint8_t>(W & 0xFF), static_cast<uint8_t>(W >> 8)};
    WriteBlock(b, 2);
}

int64_t TSLCharStream::ReadLongint() {
    uint64_t v = 0;
    // Each byte is widened before the shift, since shifting a promoted int by 32 or more is
    // undefined.
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Read()) << (8 * i);
    return static_cast<int64_t>(v);
}

void TSLCharStream::WriteLongint(int64_t L) {
    uint8_t b[8];
    const auto v = static_cast<uint64_t>(L);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    WriteBlock(b, 8);
}

// The result does not tell whether a terminator or the end stopped the loop. With ';' as
// terminator, "ab;c" gives "ab" and leaves 'c' as the next byte.
MyAnsiString TSLCharStream::ReadString(const TSLByteSet& Term) {
    MyAnsiString s;
    while (!Eof()) {
        const uint8_t c = Read();
        if (Term.test(c)) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

MyAnsiString TSLCharStream::ReadStringWithLength(int32_t Length) {
    MyAnsiString s;
    if (Length <= 0) return s;
    s.resize(static_cast<std::size_t>(Length));
    const int32_t n = ReadBlock(reinterpret_cast<uint8_t*>(s.data()), Length);
    // Cuts the string, sized for the full request, down to the bytes that really arrived.
    s.resize(static_cast<std::size_t>(n));
    return s;
}

void TSLCharStream::WriteString(std::string_view S) {
    WriteBlock(reinterpret_cast<const uint8_t*>(S.data()), static_cast<int32_t>(S.size()));
}

// ---------------------------------------------------------------- TSLStringStream

void TSLStringStream::SetBuffer(MyAnsiString AString) {
    FBuffer = std::move(AString);
    Reset(saRead);
}

MyAnsiString TSLStringStream::TakeBuffer() {
    MyAnsiString s = std::move(FBuffer);
    FBuffer.clear();
    Reset(saRead);
    return s;
}

// Moves the cursor to the first byte and keeps the content, so written bytes can be read back, or
// overwritten from the start without being truncated.
void TSLStringStream::Reset(TStreamAccess Access) {
    FBufPtr = 1;
    FAccess = Access;
}

void TSLStringStream::Rewrite() {
    FBuffer.clear();
    Reset(saWrite);
}

void TSLStringStream::Close() {
    FBuffer.clear();
    Reset(saRead);
}

uint8_t TSLStringStream::Read() {
    if (FAccess == saWrite) throw Exception(std::string(ClassName()) + ".Read: stream not in read mode");
    if (Eof()) throw Exception(std::string(ClassName()) + ".Read: end of stream reached");
    return static_cast<uint8_t>(FBuffer[static_cast<std::size_t>(FBufPtr++ - 1)]);
}

void TSLStringStream::Write(uint8_t Ch) {
    if (FAccess == saRead) throw Exception(std::string(ClassName()) + ".Write: stream not in write mode");
    const auto pos = static_cast<std::size_t>(FBufPtr - 1);
    // At the end the byte is appended, before it the old byte is replaced: 'X' written at position
    // 1 of "abc" gives "aXc".
    if (pos >= FBuffer.size())
        FBuffer.push_back(static_cast<char>(Ch));
    else
        FBuffer[pos] = static_cast<char>(Ch);
    ++FBufPtr;
}

void TSLStringStream::Seek(int32_t N) {
    // N equal to the size is allowed and means the end, where Eof holds and a write appends.
    // Larger values are refused, so no write can leave a gap.
    if (N < 0 || static_cast<std::size_t>(N) > FBuffer.size())
        throw Exception(std::string(ClassName()) + ".Seek: position not in stream range");
    FBufPtr = N + 1;
}

int32_t TSLStringStream::ReadBlock(uint8_t* Buf, int32_t Max) {
    if (Max <= 0) return 0;
    if (FAccess == saWrite) throw Exception(std::string(ClassName()) + ".Read: stream not in read mode");
    const auto pos = static_cast<std::size_t>(FBufPtr - 1);
    const std::size_t left = pos < FBuffer.size() ? FBuffer.size() - pos : 0;
    if (left == 0) return 0;
    const auto n = static_cast<int32_t>(left < static_cast<std::size_t>(Max) ? left : static_cast<std::size_t>(Max));
    std::memcpy(Buf, FBuffer.data() + pos, static_cast<std::size_t>(n));
    FBufPtr += n;
    return n;
}

void TSLStringStream::WriteBlock(const uint8_t* Buf, int32_t Len) {
    if (Len <= 0) return;
    if (FAccess == saRead) throw Exception(std::string(ClassName()) + ".Write: stream not in write mode");
    const auto pos = static_cast<std::size_t>(FBufPtr - 1);
    const auto len = static_cast<std::size_t>(Len);
    if (pos == FBuffer.size()) {
        FBuffer.append(reinterpret_cast<const char*>(Buf), len);
    } else {
        // A block may overwrite the tail and run past it: two bytes at position 3 of a 4-byte
        // buffer grow it to 5 first.
        if (pos + len > FBuffer.size()) FBuffer.resize(pos + len);
        std::memcpy(FBuffer.data() + pos, Buf, len);
    }
    FBufPtr += Len;
}

std::string_view TSLStringStream::TakeRest() {
    const auto pos = static_cast<std::size_t>(FBufPtr - 1);
    if (FAccess == saWrite || pos >= FBuffer.size()) return {};
    // The cursor moves to the end before the view is handed out. With 5 bytes and FBufPtr 3, the
    // view covers the last three and FBufPtr becomes 6.
    FBufPtr = static_cast<int32_t>(FBuffer.size()) + 1;
    return std::string_view(FBuffer).substr(pos);
}

// ---------------------------------------------------------------- TSLLookaheadStream

namespace {
constexpr int32_t LookaheadBlockSize = 16384;
}

TSLLookaheadStream::TSLLookaheadStream(TSLCharStream* Stream) : CharStream(Stream) {}

TSLLookaheadStream::~TSLLookaheadStream() = default;

void TSLLookaheadStream::SetCharStream(TSLCharStream* Value) {
    if (Value != CharStream.Get()) CharStream = Value;
    // Forget does not seek, so bytes read ahead from the former stream are not returned to it;
    // call GiveBackReadAhead first if its position matters.
    Forget();
    LineCount = 1;
    LineFeeds = 0;
}

// The null chunk makes Position ask the underlying stream again. FBuf stays allocated for the next
// Fill.
void TSLLookaheadStream::Forget() noexcept {
    CharIsBuffered = false;
    FChunk = FCur = FEnd = nullptr;
    FChunkPos = 0;
    FInPlace = false;
}

// Replaces the current chunk, so it may run only when FCur has reached FEnd; false means there is
// no stream or no byte left.
bool TSLLookaheadStream::Fill() {
    if (!CharStream || CharStream->Eof()) return false;
    // Taken before TakeRest, which moves the stream to its end; Position counts from this value.
    const int32_t at = CharStream->StreamPos();
    if (const std::string_view rest = CharStream->TakeRest(); !rest.empty()) {
        FChunkPos = at;
        FChunk = FCur = reinterpret_cast<const uint8_t*>(rest.data());
        FEnd = FChunk + rest.size();
        FInPlace = true;
        return true;
    }
    if (!FBuf) FBuf = std::make_unique<uint8_t[]>(LookaheadBlockSize);
    const int32_t pos = CharStream->StreamPos();
    const int32_t n = CharStream->ReadBlock(FBuf.get(), LookaheadBlockSize);
    if (n <= 0) return false;
    FChunkPos = pos;
    FChunk = FCur = FBuf.get();
    FEnd = FChunk + n;
    FInPlace = false;
    return true;
}

// Unlike Fill, this either leaves a byte at FCur or throws, which ReadChar relies on when it
// dereferences FCur.
void TSLLookaheadStream::Refill() {
    if (Fill()) return;
    if (!CharStream) throw Exception(std::string(ClassName()) + ".ReadChar: no stream");
    // The end: the underlying stream raises its own end-of-stream error. A
    // stream that hands out a byte after all is taken at its word.
    const int32_t pos = CharStream->StreamPos();
    const uint8_t b = CharStream->Read();
    if (!FBuf) FBuf = std::make_unique<uint8_t[]>(LookaheadBlockSize);
    FBuf[0] = b;
    FChunkPos = pos;
    FChunk = FCur = FBuf.get();
    FEnd = FChunk + 1;
    FInPlace = false;
}

void TSLLookaheadStream::TooManyUnread() const {
    throw Exception(std::string(ClassName()) + ".UnreadChar: Only one AnsiCharacter can be unread!");
}

void TSLLookaheadStream::GiveBackReadAhead() {
    if (!CharStream) return;
    const bool ahead = FCur != FEnd || CharIsBuffered;
    if (!ahead) {
        if (FInPlace) Forget(); // (no pointer into the stream's bytes is kept)
        return;
    }
    // The stream knows nothing of the offset, so it is taken out again. With a chunk from position
    // 100 and 10 bytes taken, the seek goes to 110, or to 109 when the last byte was given back.
    const int32_t next = Position() - FPositionOffset;
    CharStream->Seek(next);
    Forget();
}

int32_t TSLLookaheadStream::UnderlyingPos() const { return CharStream ? CharStream->StreamPos() : 0; }

} // namespace vo
