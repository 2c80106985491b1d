#include "parameters/LineFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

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
    const std::size_t width = static_cast<std::size_t>(std::clamp(Digits, 1, 16));
    std::size_t needed = width;
    // Mostly the value fits the width; else as many digits as it needs.
    if (width < 16 && (Value >> (4 * width)) != 0)
        while (needed < 16 && (Value >> (4 * needed)) != 0) ++needed;
    TNumText t;
    t.FSize = needed;
    for (std::size_t i = t.FSize; i > 0; --i, Value >>= 4) t.FText[i - 1] = Figures[Value & 0x0F];
    return t;
}

TLineFile::TLineFile(std::size_t Room) : FData(new char[Room]), FCapacity(Room) {}

void TLineFile::Grow(std::size_t More) {
    const std::size_t capacity = std::max(2 * FCapacity, FSize + More);
    std::unique_ptr<char[]> data(new char[capacity]);
    std::memcpy(data.get(), FData.get(), FSize);
    FData = std::move(data);
    FCapacity = capacity;
}

void TLineFile::Open(const std::filesystem::path& Name, bool Append) {
    Abandon();
    FName = Name;
    const int error = FFile.Open(Name, Append ? TOutputFile::omAppendExisting : TOutputFile::omCreate);
    if (error == ENOENT && Append)
        throw Exception("File not found: " + RealPathToStored(Name));
    if (error != 0)
        Fail("Cannot open file ");
}

bool TLineFile::WriteBuffer() noexcept {
    const bool written = FSize == 0 || (FFile.IsOpen() && FFile.Write(FData.get(), FSize) == 0);
    // Not again after a failed write: a part of it may be in the file.
    FSize = 0;
    FLinesEnd = 0;
    return written;
}

void TLineFile::Flush() {
    if (!WriteBuffer())
        Fail("Cannot write file ");
}

void TLineFile::Close() {
    if (!FFile.IsOpen())
        return;
    const bool written = WriteBuffer();
    // A file system may still refuse the data when the file is closed.
    const bool closed = FFile.Close() == 0;
    if (!written || !closed)
        Fail("Cannot write file ");
}

void TLineFile::Abandon() noexcept {
    if (FFile.IsOpen() && FLinesEnd > 0)
        FFile.Write(FData.get(), FLinesEnd);
    FFile.Close();
    FSize = 0;
    FLinesEnd = 0;
}

void TLineFile::Fail(const char* What) const { throw Exception(What + RealPathToStored(FName)); }

} // namespace vo
