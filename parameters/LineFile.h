#pragma once
// TLineFile: an 8-bit text file written line by line, each line ended by
// CR LF, through one buffer that goes to the file in large blocks. A line is
// joined in the buffer from its pieces (texts, and numbers as TNumText), so
// that writing it makes no string of its own. The documents of the parameter
// tree (value lists, UPID lists, the HTML reference) are written with it.
//
// Errors raise Exception with "Cannot open file <name>", "File not found:
// <name>" (appending to a file that does not exist) or "Cannot write file
// <name>" (the stored form of the name). Close writes the rest and
// reports a failure; Abandon, for the way out after an error, writes what it
// can of the ended lines and reports nothing, so that the lines given before
// the error stay in the file and a line cut short by it does not.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/OutputFile.h"

namespace vo {

// A number's text in a small array of its own: a piece of a line.
class TNumText {
public:
    // Decimal, a negative value with a leading "-".
    static TNumText Dec(std::int64_t Value) noexcept;
    // Upper-case hexadecimal digits, zero-padded on the left to at least
    // Digits (at most 16), more when the value needs them: the "%4.4x" rule.
    static TNumText Hex(std::uint64_t Value, int Digits) noexcept;

    operator std::string_view() const noexcept { return {FText, FSize}; }
    std::string Str() const { return {FText, FSize}; }

    // The whole array, for a copy of fixed size (the text is its start).
    static constexpr std::size_t Room = 24;
    const char* Data() const noexcept { return FText; }
    std::size_t Size() const noexcept { return FSize; }

private:
    char FText[Room]{};
    std::size_t FSize = 0;
};

// A number of at most 32 bits as upper-case hexadecimal digits, zero-padded
// on the left to at least Digits (1 to 8), more when the value needs them
// (the "%4.4x" rule): a piece of a line that is written straight into the
// line, without a text of its own.
struct THex32 {
    std::uint32_t Value = 0;
    int Digits = 8;

    // The eight digits of Value, the first in the lowest byte.
    static std::uint64_t Digits8(std::uint32_t Value) noexcept {
        // One nibble a byte, the most significant in the highest byte.
        std::uint64_t x = Value;
        x = (x | (x << 16)) & 0x0000FFFF0000FFFFu;
        x = (x | (x << 8)) & 0x00FF00FF00FF00FFu;
        x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Fu;
        // '0' + nibble, and 7 more from 10 on ('9' + 1 + 7 = 'A').
        x += 0x3030303030303030u + (((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u) * 7;
        if constexpr (std::endian::native == std::endian::little)
            x = __builtin_bswap64(x);
        return x;
    }
    // How many digits the text has.
    std::size_t Size() const noexcept {
        const int significant = (std::bit_width(Value) + 3) / 4; // at most 8
        const int width = Digits < 1 ? 1 : Digits > 8 ? 8
                                                      : Digits;
        return static_cast<std::size_t>(significant > width ? significant : width);
    }
};

class TLineFile {
public:
    TLineFile();
    ~TLineFile() { Abandon(); }
    TLineFile(const TLineFile&) = delete;
    TLineFile& operator=(const TLineFile&) = delete;

    // Creates (empties) the file, or opens it for appending (it must exist);
    // a file still open is abandoned first.
    void Open(const std::filesystem::path& Name, bool Append);
    bool IsOpen() const noexcept { return FFile.IsOpen(); }

    // Pieces of the current line.
    template <class... T>
    void Add(const T&... Pieces) {
        (Put(Pieces), ...);
    }
    // Ends the current line.
    void EndLine() {
        Put("\r\n");
        FLinesEnd = FSize;
        if (FLinesEnd >= BlockSize)
            Flush();
    }
    // One whole line of pieces.
    template <class... T>
    void Line(const T&... Pieces) {
        Add(Pieces...);
        EndLine();
    }

    // Writes the rest and closes the file (also when that fails).
    void Close();
    // Writes what it can of the ended lines and closes the file, raising
    // nothing; a line not ended is dropped.
    void Abandon() noexcept;

private:
    // The buffer goes to the file once it holds this much.
    static constexpr std::size_t BlockSize = 64 * 1024;

    // Pieces are copied in place; the buffer grows only for a line longer
    // than the room left.
    void Put(std::string_view S) {
        if (S.empty()) // an empty view may have no data at all
            return;
        if (S.size() > FCapacity - FSize)
            Grow(S.size());
        std::memcpy(FData.get() + FSize, S.data(), S.size());
        FSize += S.size();
    }
    // A number: its whole array in one copy of fixed size, which needs no
    // call; only its text counts.
    void Put(const TNumText& N) {
        if (TNumText::Room > FCapacity - FSize)
            Grow(TNumText::Room);
        std::memcpy(FData.get() + FSize, N.Data(), TNumText::Room);
        FSize += N.Size();
    }
    // A hexadecimal number: its eight digits in one store of eight bytes,
    // from the first digit the text shows.
    void Put(const THex32& H) {
        if (8 > FCapacity - FSize)
            Grow(8);
        const std::size_t size = H.Size();
        std::uint64_t digits = THex32::Digits8(H.Value);
        if constexpr (std::endian::native == std::endian::little)
            digits >>= 8 * (8 - size);
        else
            digits <<= 8 * (8 - size);
        std::memcpy(FData.get() + FSize, &digits, 8);
        FSize += size;
    }
    void Grow(std::size_t More);
    // Writes the buffer and empties it; false when the write failed.
    bool WriteBuffer() noexcept;
    void Flush();
    [[noreturn]] void Fail(const char* What) const;

    TOutputFile FFile;
    std::filesystem::path FName;
    std::unique_ptr<char[]> FData; // the buffer
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    std::size_t FLinesEnd = 0; // the buffer's ended lines
};

} // namespace vo
