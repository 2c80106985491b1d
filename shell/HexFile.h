#pragma once
// Reading an Intel HEX file record by record, as the loader test form loads
// it into a drive's flash: data records (00) at their address plus the
// offset of the last extended-address record (04), the end record (01).
// Records start with ":" and end with a carriage return, a single line feed
// may follow; digits are upper case; each record's checksum is verified and
// its byte count must match. Anything else, and a file that ends before its
// end record, is a format error.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vo {

enum THexResult : std::uint8_t { hrData,
                                 hrAddress,
                                 hrEnd,
                                 hrFormatError };

class THexReader {
public:
    explicit THexReader(std::string Bytes) : FBytes(std::move(Bytes)) {}

    THexResult Next();
    // The data record's address (with the offset) and bytes.
    std::uint32_t Address() const noexcept { return FAddress; }
    const std::string& Buffer() const noexcept { return FBuffer; }
    // Bytes read so far and the file's size (for the progress).
    std::size_t Count() const noexcept { return FPos; }
    std::size_t Size() const noexcept { return FBytes.size(); }

private:
    std::string FBytes;
    std::size_t FPos = 0;
    std::uint32_t FOffset = 0;
    std::uint32_t FAddress = 0;
    std::string FBuffer;
};

} // namespace vo
