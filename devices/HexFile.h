#pragma once
// Reading an Intel HEX file record by record, as the loader test form loads
// it into a drive's flash: data records (00) at their address plus the
// offset of the last extended-address record (04), the end record (01).
// Records start with ":" and end with a carriage return (a single line feed
// may follow), with a line feed alone, or with the end of the file; digits are upper case; each
// record's checksum is verified and its byte count must match. Anything
// else, and a file that ends before its end record, is a format error; the
// reader then says which line and why.
//
// ReadHexImage reads a whole file for a load into a drive's flash and checks
// it before anything is sent. It takes files as common tools write them:
// lower-case digits, extended segment address records (02) and start
// address records (03, 05; they carry no data and are passed over). Every
// data record must lie inside the flash and be made of whole data words, no
// two records may fill the same address, and nothing but blank lines may
// follow the end record.
//
// Addresses are the drive's own: one address per data word of the drive
// (DataSize / AddrIncrement bytes; 2 on a word-addressed drive). A file whose
// addresses count bytes (as objcopy writes them) leaves a gap after every
// record as large as the record's second half; such a file is refused with
// the line where the pattern shows. A file of one record, or of records with
// gaps between them all, shows no such pattern (THexImage::UnitsShown).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vo {

enum THexResult : std::uint8_t { hrData,
                                 hrAddress,
                                 hrEnd,
                                 hrFormatError,
                                 hrStart }; // a start address record (03, 05): no data

// What a reader takes beyond the loader test form's strict records.
struct THexRules {
    bool LowerCase = false; // hexadecimal digits a to f
    bool MoreKinds = false; // records 02 (segment address), 03 and 05 (start address)
};

class THexReader {
public:
    explicit THexReader(std::string Bytes, THexRules Rules = {}) : FBytes(std::move(Bytes)), FRules(Rules) {}

    THexResult Next();
    // The data record's address (with the offset) and bytes.
    std::uint32_t Address() const noexcept { return FAddress; }
    const std::string& Buffer() const noexcept { return FBuffer; }
    // Bytes read so far and the file's size (for the progress).
    std::size_t Count() const noexcept { return FPos; }
    std::size_t Size() const noexcept { return FBytes.size(); }
    // The line of the record read last (1 for the first).
    int Line() const noexcept { return FLine; }
    // After a format error: "line <n>: " and what is wrong.
    const std::string& ErrorText() const noexcept { return FError; }
    // After the end record: "" when only blank lines follow, else
    // "line <n>: " and what follows.
    std::string TrailingText() const;

private:
    THexResult Error(const std::string& What);

    int Digit(char C) const;
    unsigned ByteAt(const std::string& Rec, std::size_t I) const;

    std::string FBytes;
    THexRules FRules;
    std::size_t FPos = 0;
    std::uint32_t FOffset = 0;
    std::uint32_t FAddress = 0;
    std::string FBuffer;
    int FLine = 0;
    bool FLineFeedSeen = false; // the last record ended with a line feed
    std::string FError;
};

// The part of a drive's address space that a HEX file may fill, in the
// drive's address units (one address holds DataSize / AddrIncrement bytes).
struct TFlashArea {
    std::uint32_t Start = 0;
    std::uint32_t Size = 0; // addresses
    std::uint32_t SectorSize = 0; // addresses per erase sector (0: the whole area)
    std::uint32_t DataSize = 2; // bytes per data word
    std::uint32_t AddrIncrement = 1; // addresses per data word
    std::uint32_t BytesPerAddress() const { return AddrIncrement ? DataSize / AddrIncrement : 0; }
    // ", one address per 2-byte word" or ", one address per byte".
    std::string UnitText() const;
};

struct THexRecord {
    std::uint32_t Address = 0; // drive address of the first byte
    std::string Bytes;
    int Line = 0;
};

struct THexImage {
    std::vector<THexRecord> Records; // data records in file order
    std::size_t ByteCount = 0;
    // The first address of every erase sector that a record touches, in
    // ascending order.
    std::vector<std::uint32_t> Sectors;
    // Whether the file shows that it counts the drive's address units: a
    // record follows another without a gap (or the drive has one address per
    // byte). A file of one record, or of records with gaps between them all,
    // cannot show it: its addresses are taken as they stand.
    bool UnitsShown = false;
};

// Reads Bytes whole into Image and checks it against Flash. Returns "" when
// the file can be loaded, else why not (with the line where that is known):
// a format error, data after the end record, a record outside the flash, a
// record that is not made of whole data words, two records that fill the
// same addresses, addresses that count bytes instead of the drive's words,
// a file without data.
std::string ReadHexImage(const std::string& Bytes, const TFlashArea& Flash, THexImage& Image);

} // namespace vo
