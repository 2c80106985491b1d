/*
 * Writes text files through one growing buffer, either in place when appending (FFile) or by way
 * of a replacement (FReplace). Open chooses between the two, lines gather in the buffer until
 * Flush passes them on, and Close or Abandon ends the file. FSize counts all bytes in the buffer,
 * FLinesEnd those up to the last line end. The number texts that lines are joined from are made
 * here too.
 */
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
    // The longest value, -9223372036854775808, takes 20 of the 24 characters, so the array has
    // room for every Value.
    t.FSize = static_cast<std::size_t>(std::to_chars(t.FText, t.FText + sizeof t.FText, Value).ptr - t.FText);
    return t;
}

TNumText TNumText::Hex(std::uint64_t Value, int Digits) noexcept {
    const std::size_t width = static_cast<std::size_t>(std::clamp(Digits, 1, 16));
    // Digits 4 with Value 0x12345 gives 5, as 0x12345 >> 16 is still 1. The tests against 16 keep
    // the shift below 64 bits, beyond which it is undefined.
    std::size_t needed = width;
    // Mostly the value fits the width; else as many digits as it needs.
    if (width < 16 && (Value >> (4 * width)) != 0)
        while (needed < 16 && (Value >> (4 * needed)) != 0) ++needed;
    TNumText t;
    t.FSize = needed;
    for (std::size_t i = t.FSize; i > 0; --i, Value >>= 4) t.FText[i - 1] = HexFigures[Value & 0x0F];
    return t;
}

TLineFile::TLineFile(std::size_t Room) : FData(new char[Room]), FCapacity(Room) {}

void TLineFile::Grow(std::size_t More) {
    // With 100 bytes of capacity, 90 used and 150 more wanted, 240 wins over the doubled 200.
    const std::size_t capacity = std::max(2 * FCapacity, FSize + More);
    std::unique_ptr<char[]> data(new char[capacity]);
    std::memcpy(data.get(), FData.get(), FSize);
    FData = std::move(data);
    FCapacity = capacity;
}

void TLineFile::Open(const std::filesystem::path& Name, bool Append, TFileSecrecy Secrecy,
                     const MyAnsiString& ShownName) {
    Abandon();
    FName = Name;
    FShownName = ShownName;
    const int error = Append ? FFile.Open(Name, TOutputFile::omAppendExisting) : FReplace.Open(Name, Secrecy);
    if (error == ENOENT && Append)
        throw Exception("File not found: " + Shown());
    if (error != 0)
        Fail("Cannot open file ", error);
}

int TLineFile::WriteBuffer() noexcept {
    int error = 0;
    if (FSize > 0) {
        if (FReplace.IsOpen())
            error = FReplace.Write(FData.get(), FSize);
        else if (FFile.IsOpen())
            error = FFile.Write(FData.get(), FSize);
        else
            error = EBADF;
    }
    // Not again after a failed write: a part of it may be in the file.
    FSize = 0;
    // Reset together with FSize, so that a later Abandon does not write these lines a second time.
    FLinesEnd = 0;
    return error;
}

void TLineFile::Flush() {
    if (const int error = WriteBuffer())
        Fail("Cannot write file ", error);
}

void TLineFile::Close() {
    if (!IsOpen())
        return;
    int error = WriteBuffer();
    if (FReplace.IsOpen()) {
        if (error != 0)
            FReplace.Discard();
        else
            error = FReplace.Commit();
    } else {
        // A file system may still refuse the data when the file is closed.
        const int closing = FFile.Close();
        // An earlier write error is the one told, not the one from closing.
        if (error == 0)
            error = closing;
    }
    if (error != 0)
        Fail("Cannot write file ", error);
}

void TLineFile::Abandon() noexcept {
    FReplace.Discard();
    // The result is ignored, since the destructor comes through here as well and nothing may be
    // thrown.
    if (FFile.IsOpen() && FLinesEnd > 0)
        FFile.Write(FData.get(), FLinesEnd);
    FFile.Close();
    FSize = 0;
    FLinesEnd = 0;
}

MyAnsiString TLineFile::Shown() const {
    return FShownName.empty() ? RealPathToStored(FName) : FShownName;
}

void TLineFile::Fail(const char* What, int Error) const {
    throw Exception(What + Shown() + ": " + FileErrorText(Error));
}

} // namespace vo
