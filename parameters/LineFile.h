#pragma once
// TLineFile: an 8-bit text file written line by line, each line ended by
// CR LF, through one buffer that goes to the file in large blocks. A line is
// joined in the buffer from its pieces (texts, and numbers as TNumText), so
// that writing it makes no string of its own. The documents of the parameter
// tree (value lists, UPID lists, the HTML reference) are written with it.
//
// A created file replaces the old one only when it is closed whole: its
// lines go to a temporary file beside it, which Close puts in place (a kill
// or a full disk leaves the old file as it was). An appended file is written
// in place.
//
// Errors raise Exception with "Cannot open file <name>: <reason>", "File not
// found: <name>" (appending to a file that does not exist) or "Cannot write
// file <name>: <reason>" (the stored form of the name, or the name the
// opener gave to show). Close writes the
// rest and reports a failure; Abandon, for the way out after an error,
// reports nothing: a created file is dropped and the old one stays; of an
// appended file the ended lines stay and a line cut short does not.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/AnsiString.h"
#include "platform/OutputFile.h"
#include "kernel/HexBytes.h"
#include "platform/ReplaceFile.h"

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

// The two hexadecimal digits of every byte value, "00" to "FF".
struct THexPairs {
    char Text[512];
};
constexpr THexPairs MakeHexPairs() noexcept {
    THexPairs t{};
    for (int i = 0; i < 256; ++i) {
        t.Text[2 * i] = HexFigures[i >> 4];
        t.Text[2 * i + 1] = HexFigures[i & 0x0F];
    }
    return t;
}
inline constexpr THexPairs HexPairs = MakeHexPairs();

class TLineFile {
public:
    // Room for a block and a line; a file of a few lines asks for less (the
    // buffer grows when a line needs more).
    explicit TLineFile(std::size_t Room = BlockSize + 4096);
    ~TLineFile() { Abandon(); }
    TLineFile(const TLineFile&) = delete;
    TLineFile& operator=(const TLineFile&) = delete;

    // Creates the file (replacing the old one at Close), or opens it for
    // appending (it must exist); a file still open is abandoned first.
    // Secrecy: whether the file can hold passwords (owner-only). ShownName:
    // the name its errors give (the file the user chose, where Name stands
    // in for it); empty: Name's stored form.
    void Open(const std::filesystem::path& Name, bool Append, TFileSecrecy Secrecy = fsPublic,
              const MyAnsiString& ShownName = {});
    bool IsOpen() const noexcept { return FFile.IsOpen() || FReplace.IsOpen(); }

    // Pieces of the current line: room for all of them is made once, then
    // each is copied in place.
    template <class... T>
    [[gnu::always_inline]] void Add(const T&... Pieces) {
        Append(Piece(Pieces)...);
    }
    // Ends the current line.
    void EndLine() {
        Append(std::string_view("\r\n"));
        Ended();
    }
    // One whole line of pieces.
    template <class... T>
    [[gnu::always_inline]] void Line(const T&... Pieces) {
        Append(Piece(Pieces)..., std::string_view("\r\n"));
        Ended();
    }

    // Writes the rest and closes the file (also when that fails).
    void Close();
    // Writes what it can of the ended lines and closes the file, raising
    // nothing; a line not ended is dropped.
    void Abandon() noexcept;

private:
    // The buffer goes to the file once it holds this much.
    static constexpr std::size_t BlockSize = 256 * 1024;

    // A piece as Append takes it: numbers as they are, texts as views.
    static const TNumText& Piece(const TNumText& N) noexcept { return N; }
    static const THex32& Piece(const THex32& H) noexcept { return H; }
    static std::string_view Piece(std::string_view S) noexcept { return S; }
    static std::string_view Piece(const char* S) noexcept { return S; }
    // A string: its size is known only now, and mostly short.
    struct TShort {
        const char* Data;
        std::size_t Size;
    };
    static TShort Piece(const std::string& S) noexcept { return {S.data(), S.size()}; }

    // The most bytes a piece can take.
    static std::size_t MostSize(std::string_view S) noexcept { return S.size(); }
    static constexpr std::size_t MostSize(const TNumText&) noexcept { return TNumText::Room; }
    static constexpr std::size_t MostSize(const THex32&) noexcept { return 8; }
    static std::size_t MostSize(const TShort& S) noexcept { return S.Size; }

    // Each piece copied at At, which then points past it.
    [[gnu::always_inline]] static char* PutAt(char* At, std::string_view S) noexcept {
        if (!S.empty()) // an empty view may have no data at all
            std::memcpy(At, S.data(), S.size());
        return At + S.size();
    }
    // Up to 32 characters in two overlapping copies of fixed size within
    // the text, which need no call.
    [[gnu::always_inline]] static char* PutAt(char* At, const TShort& S) noexcept {
        const char* from = S.Data;
        const std::size_t size = S.Size;
        if (size - 8 <= 8)
            PutTwo<8>(At, from, size);
        else if (size - 16 <= 16)
            PutTwo<16>(At, from, size);
        else if (size - 4 < 4)
            PutTwo<4>(At, from, size);
        else if (size - 1 < 3) {
            At[0] = from[0];
            At[size / 2] = from[size / 2];
            At[size - 1] = from[size - 1];
        } else if (size > 0) {
            std::memcpy(At, from, size);
        }
        return At + size;
    }
    // Size (N to 2N) characters as the first and the last N of them.
    template <std::size_t N>
    [[gnu::always_inline]] static void PutTwo(char* At, const char* From, std::size_t Size) noexcept {
        char head[N], tail[N];
        std::memcpy(head, From, N);
        std::memcpy(tail, From + Size - N, N);
        std::memcpy(At, head, N);
        std::memcpy(At + Size - N, tail, N);
    }
    // A number: its whole array in one copy of fixed size, which needs no
    // call; only its text counts.
    [[gnu::always_inline]] static char* PutAt(char* At, const TNumText& N) noexcept {
        std::memcpy(At, N.Data(), TNumText::Room);
        return At + N.Size();
    }
    // A hexadecimal number. Four digits of a value that needs no more, and
    // eight digits, come from a table of digit pairs; any other width has
    // its eight digits made in one go and stored from the first digit the
    // text shows.
    [[gnu::always_inline]] static char* PutAt(char* At, const THex32& H) noexcept {
        if (H.Digits == 4 && H.Value <= 0xFFFF) {
            PutPair(At, H.Value >> 8);
            PutPair(At + 2, H.Value);
            return At + 4;
        }
        if (H.Digits == 8) {
            PutPair(At, H.Value >> 24);
            PutPair(At + 2, H.Value >> 16);
            PutPair(At + 4, H.Value >> 8);
            PutPair(At + 6, H.Value);
            return At + 8;
        }
        const std::size_t size = H.Size();
        std::uint64_t digits = THex32::Digits8(H.Value);
        if constexpr (std::endian::native == std::endian::little)
            digits >>= 8 * (8 - size);
        else
            digits <<= 8 * (8 - size);
        std::memcpy(At, &digits, 8);
        return At + size;
    }
    // The two digits of the low byte of Value.
    [[gnu::always_inline]] static void PutPair(char* At, std::uint32_t Value) noexcept {
        std::memcpy(At, &HexPairs.Text[2 * (Value & 0xFF)], 2);
    }
    // The buffer grows only for a line longer than the room left. Positions
    // are kept in a local pointer: the copies into the buffer may change any
    // member as far as the compiler knows.
    template <class... T>
    [[gnu::always_inline]] void Append(const T&... Pieces) {
        const std::size_t most = (MostSize(Pieces) + ...);
        if (most > FCapacity - FSize)
            Grow(most);
        char* at = FData.get() + FSize;
        ((at = PutAt(at, Pieces)), ...);
        FSize = static_cast<std::size_t>(at - FData.get());
    }
    void Ended() {
        FLinesEnd = FSize;
        if (FLinesEnd >= BlockSize)
            Flush();
    }
    void Grow(std::size_t More);
    // Writes the buffer and empties it; 0, or the error of the write.
    int WriteBuffer() noexcept;
    void Flush();
    [[noreturn]] void Fail(const char* What, int Error) const;
    MyAnsiString Shown() const;

    TOutputFile FFile; // appending
    TReplaceFile FReplace; // creating
    std::filesystem::path FName;
    MyAnsiString FShownName; // the file's name in errors (empty: FName's stored form)
    std::unique_ptr<char[]> FData; // the buffer
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    std::size_t FLinesEnd = 0; // the buffer's ended lines
};

} // namespace vo
