#include "parameters/LineFile.h"

#include <algorithm>
#include <charconv>

#include "platform/Exception.h"
#include "platform/FileNames.h"

namespace vo {

TNumText TNumText::Dec(std::int64_t Value) noexcept {
    TNumText t;
    t.FSize = static_cast<std::size_t>(std::to_chars(t.FText, t.FText + sizeof t.FText, Value).ptr - t.FText);
    return t;
}

TNumText TNumText::Hex(std::uint64_t Value, int Digits) noexcept {
    static constexpr char Figures[] = "0123456789ABCDEF";
    char reversed[16];
    std::size_t n = 0;
    do {
        reversed[n++] = Figures[Value & 0x0F];
        Value >>= 4;
    } while (Value != 0);
    TNumText t;
    const std::size_t width = static_cast<std::size_t>(std::clamp(Digits, 0, 16));
    for (; t.FSize + n < width; ++t.FSize) t.FText[t.FSize] = '0';
    while (n > 0) t.FText[t.FSize++] = reversed[--n];
    return t;
}

void TLineFile::Open(const std::filesystem::path& Name, bool Append) {
    Abandon();
    FName = Name;
    FFile.reset(std::fopen(Name.c_str(), Append ? "ab" : "wb"));
    if (!FFile)
        Fail("Cannot open file ");
    // The blocks go to the file as they are, without another copy.
    std::setvbuf(FFile.get(), nullptr, _IONBF, 0);
    FBuffer.reserve(BlockSize + 4096);
}

bool TLineFile::WriteBuffer() noexcept {
    const bool written = FBuffer.empty() || (FFile && std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile.get()) == FBuffer.size());
    // Not again after a failed write: a part of it may be in the file.
    FBuffer.clear();
    FLinesEnd = 0;
    return written;
}

void TLineFile::Flush() {
    if (!WriteBuffer())
        Fail("Cannot write file ");
}

void TLineFile::Close() {
    if (!FFile)
        return;
    const bool written = WriteBuffer();
    // A file system may still refuse the data when the file is closed.
    const bool closed = std::fclose(FFile.release()) == 0;
    if (!written || !closed)
        Fail("Cannot write file ");
}

void TLineFile::Abandon() noexcept {
    if (FFile && FLinesEnd > 0)
        std::fwrite(FBuffer.data(), 1, FLinesEnd, FFile.get());
    FFile.reset();
    FBuffer.clear();
    FLinesEnd = 0;
}

void TLineFile::Fail(const char* What) const { throw Exception(What + RealPathToStored(FName)); }

} // namespace vo
